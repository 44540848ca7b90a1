// A title trimmed and given chapters in the movie edit dialog, then encoded as the disc build
// encodes it (the program's title encoder): ffprobe reads the trimmed length from the MPEG-2
// video it wrote.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/movie/editor/tests/movie_edit_dialog_support.h"
#include "app/movie/timeline/title_encoder.h"
#include "app/movie/timeline/utils.h"

namespace {

using namespace movieedit_test;

constexpr int64_t kSecond = 10'000'000;

std::string Capture(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

bool HaveFfprobe() { return std::system("ffprobe -version >/dev/null 2>&1") == 0; }

class EditEncodeTest : public EditDialogFixture {};

TEST_F(EditEncodeTest, TrimmedTitleWithChaptersEncodesToItsTrimmedLength)
{
    if (!HaveFfprobe()) {
        if (std::getenv("CI")) FAIL() << "ffprobe is needed";
        GTEST_SKIP() << "ffprobe is missing";
    }
    const fs::path movie = Movie("encode.avi", 10);
    REQUIRE_MOVIE(movie);
    ASSERT_NO_FATAL_FAILURE(Open(movie));

    // Trim to 2 s .. 7 s and set chapters at 3.5 s and 5 s, all through the dialog.
    SeekTo(2 * kSecond);
    EXPECT_TRUE(BoxesDuring([&] { Click(dlg_.m_btnTrimStart); }).empty());
    for (int64_t t : {35 * kSecond / 10, 5 * kSecond}) {
        SeekTo(t);
        EXPECT_TRUE(BoxesDuring([&] { Click(dlg_.m_btnChapter); }).empty());
    }
    SeekTo(7 * kSecond);
    EXPECT_TRUE(BoxesDuring([&] { Click(dlg_.m_btnTrimEnd); }).empty());
    ASSERT_EQ(title_->GetChapterCount(), 3);
    EXPECT_EQ(title_->GetChapter(0)->m_chapterTime, 2 * kSecond);
    const MovieEditValues& edit = title_->GetFirstPage()->m_edit;
    ASSERT_EQ(edit.inPoint, 2 * kSecond);
    ASSERT_EQ(edit.outPoint, 7 * kSecond);
    EXPECT_EQ(title_->GetFirstPage()->m_streams.videoNeedsEncode, 1) << "a trimmed title is encoded";
    dlg_.SetMovie(nullptr, FALSE);

    // The disc build's video encode of the title.
    InstallTitleEncoder();
    const fs::path video = dir_ / "title.m2v";
    const int encoded = CDVDChapterMenu::s_pTitleEncoder->EncodeTimelineVideo(title_, edit.fieldOrder,
                                                                              edit.displayMode, W(video), nullptr);
    CDVDChapterMenu::s_pTitleEncoder->ReleaseTitle(title_);
    CUtils::SetOptionsSource(nullptr);
    ASSERT_EQ(encoded, 1);
    ASSERT_TRUE(fs::exists(video));

    const std::string frames =
        Capture("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames,codec_name,"
                "width,height -of csv=p=0 '" + video.string() + "'");
    int count = 0, width = 0, height = 0;
    char codec[32] = {};
    ASSERT_EQ(std::sscanf(frames.c_str(), "%31[^,],%d,%d,%d", codec, &width, &height, &count), 4) << frames;
    EXPECT_STREQ(codec, "mpeg2video");
    EXPECT_EQ(width, 720);
    EXPECT_EQ(height, 480);
    // 5 s of NTSC video: 150 frames at 30000/1001, give or take one.
    const double seconds = count * 1001.0 / 30000.0;
    EXPECT_NEAR(seconds, 5.0, 0.07) << count << " frames";
}

}  // namespace

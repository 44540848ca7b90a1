// Title media judged by ffprobe: plain shows' stills and background audio (copied or encoded
// by its format and the options), a movie show made by the slide-show movie maker and split
// into its streams, and a music entry's still and song.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "app/model/tests/title_media_support.h"

namespace {

using namespace slidetest;

// Work gives native paths for the tests' own file access, while the model is handed the same
// folder through W and answers with backslash paths.
class TitleMediaTest : public ModelFolderTest {
protected:
    std::string Work(const char* name) { return (dir_ / "work" / name).string(); }
    static std::string Bytes(const std::string& path) {
        // A file that cannot be opened reads as an empty string, so a missing output still differs
        // from the music it should equal.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(TitleMediaTest, PlainShowStillsAndBackgroundAudio) {
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const CString picture = Picture("p.bmp", 320, 240, 0x00406080);
    const std::string mp2 = (dir_ / "music.mp2").string(), ac3 = (dir_ / "music.ac3").string(),
                      ps = (dir_ / "music.mpg").string();
    ASSERT_TRUE(Shell("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=3 -ar 48000 -ac 2 -c:a mp2 "
                    "-b:a 192k -f mp2 '" + mp2 + "'"));
    ASSERT_TRUE(Shell("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=3 -ar 48000 -ac 2 -c:a ac3 "
                    "-b:a 192k -f ac3 '" + ac3 + "'"));
    // The stream is copied, not encoded again, so what the show splits out of the program stream
    // can be compared with the mp2 file byte for byte.
    ASSERT_TRUE(Shell("ffmpeg -loglevel error -y -i '" + mp2 + "' -c:a copy -f vob '" + ps + "'"));
    // COPY and SPLIT must leave the audio encoder uncalled and keep the bytes; ENCODE must call
    // it.
    enum How { COPY, ENCODE, SPLIT };
    struct Row {
        const char* name;
        std::string music;
        int mpeg, slideTime;
        How how;
        // The extension follows the MPEG option and not the contents: the copied AC-3 file is
        // named .mp2 as well.
        const char* file;
    } rows[] = {
        {"MPEG audio over the slides", mp2, 1, 0, COPY, "SLIDE_BGM01.mp2"},
        {"MPEG audio with a slide time", mp2, 1, 5, ENCODE, "SLIDE_BGM01.mp2"},
        {"MPEG audio without the MPEG option", mp2, 0, 0, ENCODE, "SLIDE_BGM01.pcm"},
        {"AC-3 over the slides", ac3, 1, 0, COPY, "SLIDE_BGM01.mp2"},
        {"AC-3 without the MPEG option", ac3, 0, 0, ENCODE, "SLIDE_BGM01.pcm"},
        {"a program stream over the slides", ps, 1, 0, SPLIT, "SLIDE_BGM01.mp2"},
    };
    bool stillsChecked = false;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Made anew for each row, so its call list holds that row's calls alone, and none is in
        // scope for the build after the loop.
        InstalledEncoders installed;
        manager_->SetUseMpegAudio(r.mpeg);
        CDVDSlide* show = manager_->GetTitleRoot()->AddSlideShow();
        ASSERT_NE(show, nullptr);
        ASSERT_EQ(show->AddSlide(picture.GetString()), 0);
        ASSERT_EQ(show->AddSlide(picture.GetString()), 1);
        show->MusicOn = 1;
        ASSERT_EQ(show->SetBGMFile(CString(fs::path(r.music).wstring().c_str())), 1);
        show->SetUseMpegAudio(r.mpeg);
        show->SlideTime = r.slideTime;
        // The numbering pass has to come before the build, because the output names carry the
        // show's number, as in SLIDE01_00.
        manager_->Validate(0);
        ASSERT_EQ(show->BuildMedia(W(dir_ / "work"), nullptr), 1);
        // Looks for the show's audio by name; other encoder calls of the row do not count.
        const bool encoded = std::find(installed.encoders.calls.begin(), installed.encoders.calls.end(),
                                       "show audio") != installed.encoders.calls.end();
        EXPECT_EQ(encoded, r.how == ENCODE);
        EXPECT_EQ(show->PreparedMusicFile, W(dir_ / "work") + L"\\" + CString(fs::path(r.file).wstring().c_str()));
        if (r.how == COPY) {
            EXPECT_EQ(Bytes(Work(r.file)), Bytes(r.music));
        } else if (r.how == SPLIT) {
            EXPECT_EQ(Bytes(Work(r.file)), Bytes(mp2));  // the audio stream alone, as it was muxed
        } else if (r.mpeg) {
            EXPECT_EQ(Probe(Work(r.file), false), "mp2");
        } else {
            // Three seconds of 48 kHz stereo at 16 bits are 576,000 bytes, while the 192 kbit/s
            // source has about 72,000, so the limit lies well between the two.
            EXPECT_GT(fs::file_size(Work(r.file)), 100000u);  // LPCM, not a copy of the small file
        }
        // The slides are the same in all rows, so the first row's stills are enough.
        if (!stillsChecked) {
            stillsChecked = true;
            for (const char* still : {"SLIDE01_00.m2v", "SLIDE01_01.m2v"})
                EXPECT_EQ(Probe(Work(still), true), "mpeg2video,720,480") << still;
            CDIB rendered;
            ASSERT_TRUE(rendered.Load(CString(fs::path(Work("SLIDE01_00.bmp")).wstring().c_str())));
            // The page is rendered at 640 by 480, a 4:3 picture in square pixels, and becomes 720
            // by 480 only in the encoded still.
            EXPECT_EQ(rendered.GetWidth(), 640);
            EXPECT_EQ(rendered.GetHeight(), 480);
            EXPECT_EQ(show->GetSlide(1)->GetPreparedStill(), W(dir_ / "work") + L"\\SLIDE01_01.m2v");
        }
        // With the show gone the next one is number 1 again and writes the same names; emptying
        // the folder keeps a leftover file from passing for its output.
        dynamic_cast<CDVDMenu*>(show->GetParent())->RemoveButton(show);
        for (const auto& e : fs::directory_iterator(dir_ / "work")) fs::remove(e.path());
    }
    // Without an encoder the build fails, as does a show without music that cannot render.
    CDVDSlide* show = manager_->GetTitleRoot()->AddSlideShow();
    ASSERT_EQ(show->AddSlide(picture.GetString()), 0);
    manager_->Validate(0);
    EXPECT_EQ(show->BuildMedia(W(dir_ / "work"), nullptr), 0);
}

TEST_F(TitleMediaTest, MovieShowIsMadeAndSplitIntoItsStreams) {
    REQUIRE_TOOLS("ffprobe");
    const CString picture = Picture("p.bmp", 320, 240, 0x00406080);
    const CString music = Wave("music.wav", 3);
    // The file exists but holds plain text, so the failure comes from reading it and not from a
    // missing path.
    std::ofstream(dir_ / "broken.mp3") << "not music at all";
    struct Row {
        const char* name;
        CString music;
        int result;
    } rows[] = {
        {"with music", music, 1},
        {"music the maker cannot read", W(dir_ / "broken.mp3"), 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CDVDSlide* show = manager_->GetTitleRoot()->AddSlideShow();
        ASSERT_NE(show, nullptr);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(show->AddSlide(picture.GetString()), i);
        ASSERT_TRUE(show->SetMovieSlideShow(TRUE));
        show->SlideTime = 1;
        show->MusicOn = 1;
        // The path goes straight into the field instead of through SetBGMFile, so setting the
        // music cannot turn the broken file away before the build.
        show->m_music.m_strPath = r.music;
        manager_->Validate(0);
        EXPECT_EQ(show->BuildMedia(W(dir_ / "work"), nullptr), r.result);
        if (r.result) {
            // Names hold the title number in two digits; one zero in front is enough, as the row
            // that gets here has the first show.
            const std::string prefix = "0" + std::to_string(show->GetNumber());
            EXPECT_EQ(Probe(Work(("MOVIE_VIDEO" + prefix + ".m2v").c_str()), true), "mpeg2video,720,480");
            EXPECT_EQ(Probe(Work(("MOVIE_AUDIO" + prefix + ".mp2").c_str()), false), "mp2");
            EXPECT_TRUE(fs::exists(Native(show->m_strChapterInfoFile)));
            // rfind from position 0 can match at the start alone, so npos means the name does not
            // begin with "Chapter".
            EXPECT_EQ(fs::path(Native(show->m_strChapterInfoFile)).filename().string().rfind("Chapter", 0), std::string::npos);
            CPrivateProfile script;
            ASSERT_EQ(show->WriteScript(&script), 1);
            const CString section = CString(L"Title") + std::to_wstring(show->GetNumber()).c_str();
            // Three slides of one second at 30 frames a second start at frames 0, 30 and 60.
            EXPECT_EQ(Get(script, section, L"ChapterFrame"), CString(L"0,30,60"));
            EXPECT_EQ(Get(script, section, L"Video"), show->m_strMovieVideoFile);
        }
    }
}

TEST_F(TitleMediaTest, MusicEntryStillAndSong) {
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    InstalledEncoders installed;
    // With the option on, the WAV song has to come out as MPEG audio, hence the .mp2 name below.
    manager_->SetUseMpegAudio(TRUE);
    const CString song = Wave("song.wav", 2);
    CDVDMusicMenu* music = manager_->GetTitleRoot()->AddMusicMenu();
    ASSERT_NE(music, nullptr);
    CDVDMusicEntry* entry = music->AddMusicEntry(song.GetString());
    ASSERT_NE(entry, nullptr);
    // Numbers the title and its song as well as checking them; both numbers appear in
    // MUSICENTRY01_01.
    ASSERT_EQ(manager_->Validate(1), 0);
    ASSERT_EQ(manager_->BuildMedia(W(dir_ / "work"), nullptr), 1);
    EXPECT_EQ(Probe(Work("MUSICENTRY01_01.m2v"), true), "mpeg2video,720,480");
    EXPECT_EQ(Probe(Work("MUSICENTRY01_01.mp2"), false), "mp2");
    EXPECT_EQ(entry->m_strAudioFile, W(dir_ / "work") + L"\\MUSICENTRY01_01.mp2");
    // The music menu's own page is a still menu.
    EXPECT_EQ(Probe(Work(("MENU0" + std::to_string(music->GetNumber()) + ".m2v").c_str()), true),
              "mpeg2video,720,480");
}

}  // namespace

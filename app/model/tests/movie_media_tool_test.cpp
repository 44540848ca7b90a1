// Movie titles' media decisions on ffmpeg-made sources, judged by ffprobe: what is split,
// copied, converted or encoded, and the names of the outputs.
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "app/model/tests/movie_support.h"

namespace {

using namespace movietest;

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class MovieMediaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        StartCom();
        src_ = fs::temp_directory_path() / ("model_movie_media_" + std::to_string(::getpid()));
        fs::remove_all(src_);
        fs::create_directories(src_);
        made_ = Have("ffmpeg") && Have("ffprobe");
    }
    // A source made by ffmpeg when first asked for.
    static fs::path Src(const std::string& name) {
        const std::string movie =
            "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 3 "
            "-target ntsc-dvd -aspect 4:3 -ac 2 ";
        const std::string music = "-f lavfi -i sine=frequency=660:sample_rate=48000 -t 2 -ac 2 -b:a 192k -c:a ";
        // Phone and camera movies: H.264 (ffmpeg's own MPEG-4 Part 2 without libx264) with AAC.
        static const bool x264 = std::system("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx264") == 0;
        auto disc = [](const char* squeeze) {
            return std::string("-f lavfi -i color=c=black:s=720x480:r=30000/1001:d=2 -an -vf "
                               "\"geq=lum='if(lt(hypot((X-360)/") + squeeze + ",Y-240),150),235,16)':cb=128:cr=128\"";
        };
        auto phone = [](const char* picture) {
            return std::string("-f lavfi -i testsrc=size=") + picture +
                   " -f lavfi -i sine=frequency=500:sample_rate=44100 -t 2 -ac 2 -c:a aac " +
                   (x264 ? "-c:v libx264 -preset ultrafast -pix_fmt yuv420p" : "-c:v mpeg4");
        };
        const std::pair<const char*, std::string> sources[] = {
            {"mp2.mpg", movie + "-c:a mp2 -b:a 192k"},
            {"ac3.mpg", movie},
            {"video.m2v", "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -t 2 -target ntsc-dvd -aspect 4:3 -an "
                          "-f mpeg2video"},
            {"silent.avi", "-f lavfi -i testsrc=size=320x240:rate=25 -t 2 -an -c:v mpeg4"},
            {"music.ac3", music + "ac3"},
            {"music.mp2", music + "mp2"},
            {"phone.mp4", phone("1280x720:rate=30")},
            {"camera.mov", phone("640x480:rate=30000/1001")},
            {"clip.mkv", phone("854x480:rate=25")},
            {"still.png", "-f lavfi -i testsrc=size=320x240:rate=1 -frames:v 1"},
            // A white disc, round as shown, on black: in a 4:3 and in a 16:9 DVD movie.
            {"disc43.mpg", disc("1.125") + " -target ntsc-dvd -aspect 4:3"},
            {"disc169.mpg", disc("0.84375") + " -target ntsc-dvd -aspect 16:9"},
            // Interlaced DVD movies, one of each field order.
            {"top.mpg", disc("1.125") + " -target ntsc-dvd -flags +ilme+ildct -top 1"},
            {"bottom.mpg", disc("1.125") + " -target ntsc-dvd -flags +ilme+ildct -top 0"},
            // The same in Matroska, whose header keeps the order, and an interlaced MP4, whose
            // container says nothing of it.
            {"top.mkv", disc("1.125") + " -c:v mpeg2video -flags +ilme+ildct -top 1"},
            {"bottom.mkv", disc("1.125") + " -c:v mpeg2video -flags +ilme+ildct -top 0"},
            {"interlaced.mp4", disc("1.125") + " -c:v " + (x264 ? "libx264 -pix_fmt yuv420p" : "mpeg4") +
                                   " -flags +ilme+ildct -top 0"},
        };
        const fs::path path = src_ / name;
        for (const auto& [file, arguments] : sources) {
            if (name == file && !fs::exists(path)) {
                EXPECT_TRUE(Ffmpeg(arguments, path)) << name;
            }
        }
        return path;
    }
    static void TearDownTestSuite() {
        if (!getenv("KEEP")) fs::remove_all(src_);
    }
    void SetUp() override {
        if (!made_) {
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "ffmpeg/ffprobe missing";
            GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
        }
        work_ = src_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(work_);
        settings_ = modeltest::Settings(CTVStandard::NTSC, W(work_));
        manager_ = modeltest::FreshManager(&owner_, settings_);
        manager_->m_strProjectFolder = W(work_);
        CDVDChapterMenu::s_pTitleEncoder = &encoders_;
        CDVDMenu::s_pEncoder = &encoders_;
    }
    void TearDown() override {
        CDVDChapterMenu::s_pTitleEncoder = nullptr;
        CDVDMenu::s_pEncoder = nullptr;
        CDVDItemManager::DestroyInstance();
    }
    CDVDChapterMenu* Title(CDVDCommonMenu* menu, const char* source) {
        CDVDChapterMenu* title = menu->AddMovieTitle(W(Src(source)), TRUE, nullptr, nullptr);
        EXPECT_NE(title, nullptr) << source;
        return title;
    }
    std::string Out(const char* name) const { return (work_ / name).string(); }

    static inline fs::path src_;
    static inline bool made_ = false;
    fs::path work_;
    modeltest::RecordingOwner owner_;  // hears the missing-movie messages instead of a box
    CProjectSettings settings_;
    CDVDItemManager* manager_ = nullptr;
    FfmpegEncoders encoders_;
};

TEST_F(MovieMediaTest, DecisionsByStreamsOptionsAndEdits) {
    struct Output {
        const char* name;
        const char* probe;  // ffprobe's "codec[,width,height]"; "copy" when the bytes equal the source's
    };
    struct Row {
        const char* name;
        const char* source;
        bool mpegAudio;
        bool trimmed;
        const char* music;  // own music replacing the movie's sound
        std::vector<std::string> calls;
        std::vector<Output> outputs;
        std::vector<const char*> absent;
        const char* audioOutput;  // the recorded audio path's file name ("" for none)
        bool sync;
        int64_t pastEnd = 0;       // the range's end this far past the source's own length
        bool reencodeAll = false;  // the project's option to re-encode every movie
        std::vector<int> progress = {};  // the upper bar's positions, when checked
        bool checkProgress = false;
    };
    const Row rows[] = {
        {"a compliant program stream is only split", "mp2.mpg", true, false, nullptr, {},
         {{"MOVIE_VIDEO01.m2v", "mpeg2video,720,480"}, {"MOVIE_AUDIO01.mp2", "mp2"}, {"Movie01.inf", nullptr}},
         {}, "MOVIE_AUDIO01.mp2", true},
        {"MPEG audio off: LPCM from the movie file, the video split alone", "mp2.mpg", false, false, nullptr,
         {"convert mp2.mpg pcm"},
         {{"MOVIE_VIDEO01.m2v", "mpeg2video,720,480"}, {"MOVIE_AUDIO01.pcm", nullptr}, {"Movie01.inf", nullptr}},
         {"MOVIE_AUDIO01.mp2"}, "MOVIE_AUDIO01.pcm", true},
        {"a trimmed source is encoded whole, without a sync file", "mp2.mpg", true, true, nullptr,
         {"reencode 720x480", "audio movie mp2"},
         {{"MOVIE_VIDEO01.m2v", "mpeg2video,720,480"}, {"MOVIE_AUDIO01.mp2", "mp2"}}, {"Movie01.inf"},
         "MOVIE_AUDIO01.mp2", false},
        {"a range reaching past the source's end keeps it whole: only split", "mp2.mpg", true, false, nullptr, {},
         {{"MOVIE_VIDEO01.m2v", "mpeg2video,720,480"}, {"MOVIE_AUDIO01.mp2", "mp2"}, {"Movie01.inf", nullptr}},
         {}, "MOVIE_AUDIO01.mp2", true, 140000},
        {"the re-encode-all option encodes a compliant source whole", "mp2.mpg", true, false, nullptr,
         {"reencode 720x480", "audio movie mp2"},
         {{"MOVIE_VIDEO01.m2v", "mpeg2video,720,480"}, {"MOVIE_AUDIO01.mp2", "mp2"}}, {"Movie01.inf"},
         "MOVIE_AUDIO01.mp2", false, 0, true},
        {"a phone's H.264 MP4 with AAC sound is converted whole, as an AVI is", "phone.mp4", true, false, nullptr,
         {"video 1 1", "audio movie mp2"},
         {{"MOVIE_VIDEO01.m2v", "mpeg2video,720,480"}, {"MOVIE_AUDIO01.mp2", "mp2"}}, {"Movie01.inf"},
         "MOVIE_AUDIO01.mp2", false},
        // (A new movie title fits its movie whole into the picture: display setting 1.)
        {"an AVI without sound has no audio", "silent.avi", true, false, nullptr, {"video 1 1"},
         {{"MOVIE_VIDEO01.m2v", "mpeg2video,720,480"}}, {"MOVIE_AUDIO01.mp2", "Movie01.inf"}, "", false},
        {"an elementary stream is copied, the bar then full", "video.m2v", true, false, nullptr, {},
         {{"MOVIE_VIDEO01.m2v", "copy"}}, {"Movie01.inf", "MOVIE_AUDIO01.mp2"}, "", false, 0, false, {100}, true},
        {"a kept AC-3 soundtrack stays AC-3", "ac3.mpg", true, false, nullptr, {},
         {{"MOVIE_VIDEO01.m2v", "mpeg2video,720,480"}, {"MOVIE_AUDIO01.ac3", "ac3"}}, {"MOVIE_AUDIO01.mp2"},
         "MOVIE_AUDIO01.ac3", true},
        {"own AC-3 music is copied with MPEG audio off", "mp2.mpg", false, false, "music.ac3", {},
         {{"MOVIE_AUDIO01.ac3", "copy"}, {"MOVIE_VIDEO01.m2v", "mpeg2video,720,480"}, {"Movie01.inf", nullptr}},
         {"MOVIE_AUDIO01.pcm"}, "MOVIE_AUDIO01.ac3", true},
        {"own MPEG music is copied with MPEG audio on", "ac3.mpg", true, false, "music.mp2", {},
         {{"MOVIE_AUDIO01.mp2", "copy"}, {"MOVIE_VIDEO01.m2v", "mpeg2video,720,480"}}, {"MOVIE_AUDIO01.ac3"},
         "MOVIE_AUDIO01.mp2", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove_all(work_);
        fs::create_directories(work_);
        manager_ = modeltest::FreshManager(&owner_, settings_);
        manager_->SetUseMpegAudio(r.mpegAudio);
        manager_->m_bReencodeAll = r.reencodeAll;
        encoders_.calls.clear();
        CDVDChapterMenu* title = Title(manager_->GetTitleRoot(), r.source);
        ASSERT_NE(title, nullptr);
        if (r.trimmed) {
            title->m_edit.inPoint = 10000000;
            title->UpdateSourceState();
        }
        if (r.pastEnd) {
            title->m_edit.outPoint = title->m_edit.duration + r.pastEnd;
            title->UpdateSourceState();
        }
        if (r.music) {
            ASSERT_EQ(title->SetMusicFile(W(Src(r.music))), 1);
            title->m_bOwnAudio = 1;
            title->UpdateSourceState();
        }
        manager_->Validate(0);
        struct Bar : IMediaProgress {
            void SetStatusText(const CString&) override {}
            void SetSubStatusText(const CString&) override {}
            BOOL SetSubProgress(int) override { return TRUE; }
            BOOL SetProgress(int percent) override {
                shown.push_back(percent);
                return TRUE;
            }
            std::vector<int> shown;
        } bar;
        ASSERT_EQ(title->BuildMedia(W(work_), &bar), 1);
        if (r.checkProgress) {
            EXPECT_EQ(bar.shown, r.progress);
        }
        EXPECT_EQ(encoders_.calls, r.calls);
        // What the title says of its video is what the build did.
        bool encoded = false;
        for (const std::string& call : encoders_.calls)
            encoded = encoded || call.rfind("video ", 0) == 0 || call.rfind("reencode ", 0) == 0;
        EXPECT_EQ(title->ReencodesVideo(), encoded ? 1 : 0);
        for (const Output& o : r.outputs) {
            SCOPED_TRACE(o.name);
            ASSERT_TRUE(fs::exists(work_ / o.name));
            if (!o.probe) continue;
            if (std::string(o.probe) == "copy") {
                const char* original = r.music && fs::path(o.name).extension() != ".m2v" ? r.music : r.source;
                EXPECT_EQ(Bytes(work_ / o.name), Bytes(Src(original)));
            } else {
                EXPECT_EQ(Probe(Out(o.name)), o.probe);
            }
        }
        for (const char* name : r.absent) EXPECT_FALSE(fs::exists(work_ / name)) << name;
        EXPECT_EQ(fs::path(Native(title->m_strAudioOutput)).filename().string(), r.audioOutput);
        EXPECT_EQ(!title->m_strSyncFile.IsEmpty(), r.sync);
        EXPECT_EQ(title->m_strVideoOutput, W(work_) + L"\\MOVIE_VIDEO01.m2v");
    }
}

// A file becomes a movie title by its movie extension, or, of any other kind but pictures and
// sounds, when the media detector decodes a video of more than one frame in it.
TEST_F(MovieMediaTest, MovieSourcesByExtensionOrDecodedVideo) {
    { std::ofstream(src_ / "notes.mp4") << "no movie here"; }
    const struct {
        fs::path path;
        BOOL movie;
    } cases[] = {
        {Src("phone.mp4"), TRUE},     {Src("camera.mov"), TRUE},        {Src("clip.mkv"), TRUE},
        {Src("mp2.mpg"), TRUE},       {src_ / "missing.mpg", TRUE},     {src_ / "missing.mp4", FALSE},
        {src_ / "notes.mp4", FALSE},  {Src("music.mp2"), FALSE},        {Src("still.png"), FALSE},
        {src_ / "noextension", FALSE},
    };
    for (const auto& c : cases) EXPECT_EQ(IsMovieSource(W(c.path)), c.movie) << c.path;
    EXPECT_FALSE(IsMovieSource(nullptr));
    // A title of a phone's movie: its video may not go onto the disc as it is.
    CDVDChapterMenu* title = Title(manager_->GetTitleRoot(), "phone.mp4");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->m_streams.videoCompliant, 0);
    EXPECT_EQ(title->UpdateSourceState(), 1);
    EXPECT_EQ(title->m_edit.videoWidth, 1280);
    EXPECT_NEAR(static_cast<double>(title->m_edit.duration) / 10000000, 2.0, 0.1);
}

TEST_F(MovieMediaTest, ChapterTitleIsNamedByItsMenuNumber) {
    manager_->SetUseMpegAudio(TRUE);
    CDVDMenu* sub = manager_->GetTitleRoot()->AddSubMenu();
    ASSERT_NE(sub, nullptr);
    CDVDChapterMenu* title = Title(static_cast<CDVDCommonMenu*>(sub), "mp2.mpg");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(title->AddChapter(0, 0), nullptr);
    ASSERT_NE(title->AddChapter(15000000, title->FindChapterInsertIndex(15000000)), nullptr);
    manager_->Validate(0);
    ASSERT_EQ(title->GetKind(), DVDITEM_MOVIE_CHAPTERS);
    ASSERT_EQ(title->GetNumber(), 3);
    ASSERT_EQ(title->GetChapter(1)->GetTitleNumber(), 1);
    ASSERT_EQ(title->BuildMedia(W(work_), nullptr), 1);
    EXPECT_EQ(Probe(Out("CHAPTERMOVIE_VIDEO03.m2v")), "mpeg2video,720,480");
    EXPECT_EQ(Probe(Out("CHAPTERMOVIE_AUDIO03.mp2")), "mp2");
    EXPECT_TRUE(fs::exists(work_ / "ChapterMovie03.inf"));
    EXPECT_EQ(Probe(Out("MENU03.m2v")), "mpeg2video,720,480") << "the chapter menu's still";
    // The chapter's frame grab is a work file of the title and goes with it.
    const std::vector<CString> files = title->GetWorkFiles();
    ASSERT_FALSE(files.empty());
    EXPECT_TRUE(fs::exists(Native(files.back())));
    sub->RemoveButton(title);
    EXPECT_FALSE(fs::exists(Native(files.back())));
}

TEST_F(MovieMediaTest, FirstFailedStepFailsTheBuild) {
    manager_->SetUseMpegAudio(TRUE);
    // Own music that is gone when it is copied: splitting the video would follow, but the copy
    // failed already.
    const fs::path music = work_ / "song.mp2";
    fs::copy_file(Src("music.mp2"), music);
    CDVDChapterMenu* title = Title(manager_->GetTitleRoot(), "ac3.mpg");
    ASSERT_NE(title, nullptr);
    ASSERT_EQ(title->SetMusicFile(W(music)), 1);
    title->m_bOwnAudio = 1;
    title->UpdateSourceState();
    fs::remove(music);
    manager_->Validate(0);
    EXPECT_EQ(title->BuildMedia(W(work_), nullptr), 0);
    EXPECT_FALSE(fs::exists(work_ / "MOVIE_VIDEO01.m2v"));
    // A failing encoder fails it too.
    CDVDChapterMenu* avi = Title(manager_->GetTitleRoot(), "silent.avi");
    manager_->Validate(0);
    encoders_.result = 0;
    EXPECT_EQ(avi->BuildMedia(W(work_), nullptr), 0);
    EXPECT_EQ(encoders_.calls, (std::vector<std::string>{"video 1 1"}));
}

}  // namespace

namespace {

TEST_F(MovieMediaTest, OpeningMovieIsCheckedSavedAndLoaded) {
    ASSERT_EQ(manager_->SetOpeningMovie(W(Src("mp2.mpg"))), 1);
    // A file that is no movie leaves the opening movie in place.
    EXPECT_EQ(manager_->SetOpeningMovie(W(Src("music.mp2"))), 0);
    ASSERT_NE(manager_->GetOpeningMovie(), nullptr);
    EXPECT_EQ(manager_->GetOpeningMovie()->GetMovieFilePath(), W(Src("mp2.mpg")));
    manager_->m_bOpeningMovieEnabled = TRUE;
    EXPECT_EQ(manager_->Validate(1), 4) << "the opening movie is the only title";
    manager_->m_bOpeningMovieEnabled = FALSE;
    EXPECT_EQ(manager_->Validate(1), 3);
    manager_->m_bOpeningMovieEnabled = TRUE;
    ASSERT_NE(Title(manager_->GetTitleRoot(), "ac3.mpg"), nullptr);
    EXPECT_EQ(manager_->Validate(1), 0);
    EXPECT_EQ(manager_->GetOpeningMovie()->GetNumber(), 1);
    const CString file = W(work_ / "opening.dfp");
    ASSERT_EQ(manager_->SaveProjectFile(file, nullptr, nullptr), 1);

    manager_ = modeltest::FreshManager(&owner_, settings_);
    ASSERT_EQ(manager_->OpenProjectFile(file, nullptr, nullptr), 1);
    ASSERT_NE(manager_->GetOpeningMovie(), nullptr);
    EXPECT_EQ(manager_->GetOpeningMovie()->GetMovieFilePath(), W(Src("mp2.mpg")));
    EXPECT_EQ(manager_->GetOpeningMovie()->m_streams.videoCompliant, 1);
    EXPECT_TRUE(manager_->m_bOpeningMovieEnabled);
    auto* title = dynamic_cast<CDVDChapterMenu*>(manager_->GetTitleRoot()->GetButton(0));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->m_streams.audio.kind, MEDIA_STREAM_AC3);
    EXPECT_GT(manager_->RecalcTotalSize(), 0);
}

}  // namespace

namespace {

TEST_F(MovieMediaTest, ThumbnailsAreFramesOfTheMovie) {
    CDVDChapterMenu* title = Title(manager_->GetTitleRoot(), "mp2.mpg");
    ASSERT_NE(title, nullptr);
    title->m_itemImageTime = 10000000;
    ASSERT_EQ(title->UpdateThumbnailFile(1), 1);
    const std::string first = Native(title->m_strThumbnailFile);
    EXPECT_EQ(Probe(first), "bmp,720,480");
    EXPECT_EQ(fs::path(first).parent_path(), work_);
    EXPECT_EQ(title->m_bThumbnailMade, 1);
    // A new grab replaces the older file.
    ASSERT_EQ(title->UpdateThumbnailFile(1), 1);
    EXPECT_NE(Native(title->m_strThumbnailFile), first);
    EXPECT_FALSE(fs::exists(first));
    // Without force a title that has chapters keeps its picture.
    ASSERT_NE(title->AddChapter(0, 0), nullptr);
    const CString kept = title->m_strThumbnailFile;
    EXPECT_EQ(title->UpdateThumbnailFile(0), 1);
    EXPECT_EQ(title->m_strThumbnailFile, kept);
    // The first chapter shows the title's picture.
    EXPECT_TRUE(title->GetChapter(0)->m_picture.IsValid());
}

}  // namespace

namespace {

// How round the white disc of a picture is when a 4:3 box shows the picture (as a menu
// button frames it): the disc's width over its height there, 1 when round.
double RoundnessInFourThree(const CDIB& picture) {
    const int w = picture.GetWidth(), h = picture.GetHeight();
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            BYTE b = 0, g = 0, r = 0;
            picture.GetPixel(x, y, &b, &g, &r);
            if (g > 160) {
                left = std::min(left, x);
                right = std::max(right, x + 1);
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
            }
        }
    if (right <= left || bottom <= top) return 0;
    return (static_cast<double>(right - left) / w) / (static_cast<double>(bottom - top) / h) * 4.0 / 3.0;
}

// A movie title's button picture and its thumbnail show the movie in its shape: a 16:9
// movie's frame gets bars above and below it, and a round disc stays round in both shapes.
TEST_F(MovieMediaTest, ButtonPicturesShowTheMovieInItsShape) {
    for (const char* source : {"disc43.mpg", "disc169.mpg"}) {
        SCOPED_TRACE(source);
        CDVDChapterMenu* title = Title(manager_->GetTitleRoot(), source);
        ASSERT_NE(title, nullptr);
        EXPECT_NEAR(RoundnessInFourThree(title->CDVDButton::m_picture), 1.0, 0.06);
        title->m_itemImageTime = 10000000;
        ASSERT_EQ(title->UpdateThumbnailFile(1), 1);
        CDIB thumbnail;
        ASSERT_TRUE(thumbnail.Load(title->m_strThumbnailFile));
        EXPECT_NEAR(RoundnessInFourThree(thumbnail), 1.0, 0.06);
        BYTE b = 0, g = 0, r = 0;
        thumbnail.GetPixel(thumbnail.GetWidth() / 2, 2, &b, &g, &r);
        EXPECT_LT(g, 40) << "black at the picture's edge";
    }
}

// A movie's field order is taken from what the movie states (an MPEG movie's picture headers,
// Matroska's header, an H.264 stream of frames only), without the seconds of decoding (and
// their progress) that measure it in a movie that states nothing.
TEST_F(MovieMediaTest, StatedFieldOrderIsReadWithoutDecoding) {
    static const bool x264 = std::system("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx264") == 0;
    struct Case {
        const char* source;
        int fieldOrder;  // 0 top field first, 1 bottom field first; -1 as measured
        bool decoded;
    };
    for (const Case& c : {Case{"top.mpg", 0, false}, Case{"bottom.mpg", 1, false}, Case{"disc43.mpg", 0, false},
                          Case{"top.mkv", 0, false}, Case{"bottom.mkv", 1, false}, Case{"phone.mp4", 0, !x264},
                          Case{"interlaced.mp4", -1, true}}) {
        SCOPED_TRACE(c.source);
        int reports = 0;
        CDVDChapterMenu* title = manager_->GetTitleRoot()->AddMovieTitle(
            W(Src(c.source)), FALSE, [](int, void* user) { ++*static_cast<int*>(user); return 0; }, &reports);
        ASSERT_NE(title, nullptr);
        if (c.fieldOrder >= 0) {
            EXPECT_EQ(title->m_edit.fieldOrder, c.fieldOrder);
        }
        if (c.decoded) {
            EXPECT_GT(reports, 0) << "a movie stating no order is measured";
        } else {
            EXPECT_EQ(reports, 0) << "no decoding pass";
        }
    }
}

// The secret title kept in a project file of its own: the main project names the file, opening
// the main project reads the secret tree from it, and saving again gives the same bytes.
TEST_F(MovieMediaTest, SecretTitleFromItsOwnFileSurvivesSaveLoadSave) {
    Title(manager_->GetTitleRoot(), "mp2.mpg");
    const fs::path secretFile = work_ / "secret.dfp";
    ASSERT_EQ(manager_->SaveProjectFile(W(secretFile), nullptr, nullptr), 1);

    manager_ = modeltest::FreshManager(&owner_, settings_);
    manager_->m_strProjectFolder = W(work_);
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    for (int i = 0; i < 8; ++i) {  // two pages of sub-menus
        CDVDMenu* sub = root->AddSubMenu();
        ASSERT_NE(sub, nullptr);
        CString name;
        name.Format(L"Sub %d", i + 1);
        sub->SetName(name, FALSE, 1);
    }
    Title(root, "ac3.mpg");
    manager_->SetSecretTitle(TRUE);
    const WORD keys[16] = {'8', '2', '4', '6', '8', '8'};
    manager_->SetSecretCommand(keys);
    manager_->SetSecretProjectPath(W(secretFile));
    const fs::path first = work_ / "one.dfp", second = work_ / "two.dfp";
    ASSERT_EQ(manager_->SaveProjectFile(W(first), nullptr, nullptr), 1);

    manager_ = modeltest::FreshManager(&owner_, settings_);
    ASSERT_EQ(manager_->OpenProjectFile(W(first), nullptr, nullptr), 1);
    ASSERT_NE(manager_->GetSecretRoot(), nullptr);
    EXPECT_TRUE(manager_->IsSecretTitleActive());
    EXPECT_EQ(manager_->GetSecretKeyLength(), 6);
    ASSERT_EQ(manager_->GetSecretRoot()->GetButtonCount(), 1);
    auto* secretTitle = dynamic_cast<CDVDChapterMenu*>(manager_->GetSecretRoot()->GetButton(0));
    ASSERT_NE(secretTitle, nullptr);
    EXPECT_EQ(secretTitle->GetMovieFilePath(), W(Src("mp2.mpg")));
    EXPECT_EQ(manager_->GetSecretProjectPath(), W(secretFile));
    ASSERT_EQ(manager_->SaveProjectFile(W(second), nullptr, nullptr), 1);
    EXPECT_FALSE(Bytes(first).empty());
    EXPECT_EQ(Bytes(first), Bytes(second));
}

}  // namespace

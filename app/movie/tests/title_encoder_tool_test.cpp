// Movie titles built for a disc through the program's title encoder: a trimmed title fading in
// and a silent movie with its own music, in an NTSC project with Layer II audio and a PAL
// project with LPCM. ffprobe judges the streams (MPEG-2 of the TV system's size, the trimmed
// length, the audio of the chosen kind); the authoring library writes the disc folder and
// lsdvd lists its titles.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/base/private_profile.h"
#include "app/frame/sys_settings.h"
#include "app/model/titles.h"
#include "app/movie/project/model_owner_window.h"
#include "app/movie/tests/tool_test_support.h"
#include "app/movie/tests/work_folder_guard.h"
#include "app/movie/timeline/basetimeline.h"
#include "app/movie/timeline/menu_encoder.h"
#include "app/movie/timeline/moviedat.h"
#include "app/movie/timeline/title_encoder.h"
#include "app/resources/model_ids.h"
#include "components/comserver/vlmediadet.h"
#include "platform/com/com.h"
#include "platform/kernel/path.h"
#include "vtsauthor/vtsauthor.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kSecond = 10000000;

CString Win(const std::string& p) { return CString(plat::ToWindowsPath(p).c_str()); }

using movietool::Output;
using movietool::QuietOwner;
using movietool::Root;
using movietool::Shell;
using movietool::WorkFolderGuard;

bool HaveTools() { return movietool::NeedTools({"ffmpeg", "ffprobe", "lsdvd"}); }

std::string Probe(const std::string& path, const std::string& entries) {
    std::string s = Output("ffprobe -v error -show_entries " + entries + " -of csv=p=0 '" + path + "'");
    while (!s.empty() && (s.back() == '\n' || s.back() == ',')) s.pop_back();
    return s;
}

int FrameCount(const std::string& video) {
    return std::atoi(Probe(video, "stream=nb_read_frames -count_frames").c_str());
}

double Seconds(const std::string& audio) { return std::atof(Probe(audio, "format=duration").c_str()); }

// The mean luma of frame `n` of a video file.
double MeanLuma(const std::string& video, int n) {
    const std::string out = Output("ffmpeg -v info -nostats -i '" + video + "' -vf 'select=eq(n\\," + std::to_string(n) +
                                   "),signalstats,metadata=print:key=lavfi.signalstats.YAVG' -frames:v 1 -f null - 2>&1");
    const size_t at = out.find("YAVG=");
    return at == std::string::npos ? -1 : std::atof(out.c_str() + at + 5);
}

// The length lsdvd gives a title ("Title: 01, Length: 00:00:02.002"), in seconds; -1 when
// the title is not listed.
double TitleLength(const std::string& listing, int title) {
    char key[32];
    std::snprintf(key, sizeof key, "Title: %02d, Length: ", title);
    const size_t at = listing.find(key);
    int h = 0, m = 0;
    double s = 0;
    if (at == std::string::npos || std::sscanf(listing.c_str() + at + std::strlen(key), "%d:%d:%lf", &h, &m, &s) != 3)
        return -1;
    return h * 3600 + m * 60 + s;
}

int KeepAuthoring(int, int, int, int, LONG_PTR, const wchar_t*) { return 1; }

struct TvCase {
    const char* name;
    int tvSystem;
    BOOL mpegAudio;
    // ffmpeg arguments of the trimmed title's 4-second source.
    const char* source;
    const char* sourceFile;
    const char* size;        // "720,480"
    double frameRate;
    const char* lsdvdFormat;  // the TV system lsdvd names
    const char* lsdvdAudio;   // the audio format lsdvd names
};

class TitleEncoderTest : public ::testing::TestWithParam<TvCase> {
protected:
    static void SetUpTestSuite() {
        CoInitialize(nullptr);
        plat::RegisterComClass(CLSID_VlMediaDet, CreateVlMediaDet);
    }
};

// Title 1: the 4-second source trimmed to 1..3 s with a fade in; title 2: a silent 3-second
// movie with 5 s of own music. Both are built by the model's media preparation through the
// installed encoders, then authored.
TEST_P(TitleEncoderTest, TrimmedFadingTitleAndOwnMusicAreEncodedAndAuthored) {
    const TvCase& c = GetParam();
    if (!HaveTools()) GTEST_SKIP() << "ffmpeg, ffprobe or lsdvd missing";
    const std::string root = Root() + "/title_encoder_" + std::to_string(c.tvSystem);
    fs::remove_all(root);
    fs::create_directories(root + "/work");
    fs::create_directories(root + "/project");
    const std::string trimmedSource = root + "/" + c.sourceFile, silent = root + "/silent.mkv",
                      music = root + "/music.wav";
    ASSERT_TRUE(Shell(std::string("ffmpeg -v error -y ") + c.source + " -t 4 '" + trimmedSource + "'"));
    ASSERT_TRUE(Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -c:v ffv1 '" + silent +
                      "'"));
    ASSERT_TRUE(Shell("ffmpeg -v error -y -f lavfi -i sine=frequency=880:sample_rate=48000:duration=5 -ac 2 '" +
                      music + "'"));

    CSysSettings* settings = CSysSettings::GetInstance();
    WorkFolderGuard workFolder(root + "/work", CTVStandard::FromCode(c.tvSystem));
    InstallMenuEncoder();
    InstallTitleEncoder();
    QuietOwner owner;
    CMovieDat editorDat;  // the editing windows' edit object of title 1, with its fade
    // The project made as the program makes it: its settings read once from the user's.
    CDVDItemManager::DestroyInstance();
    CDVDItemManager* manager = CDVDItemManager::GetInstance(&owner, ReadProjectSettings());
    manager->m_strProjectFolder = Win(root + "/project");
    manager->SetUseMpegAudio(c.mpegAudio);

    CDVDCommonMenu* top = manager->GetTitleRoot();
    CDVDChapterMenu* trimmed = top->AddMovieTitle(Win(trimmedSource), TRUE, nullptr, nullptr);
    ASSERT_NE(trimmed, nullptr);
    trimmed->m_edit.inPoint = 1 * kSecond;
    trimmed->m_edit.outPoint = 3 * kSecond;
    trimmed->UpdateSourceState();
    editorDat.SetSourceFile(Win(trimmedSource));
    editorDat.m_bFadeIn = 1;
    trimmed->m_pMovieDat = &editorDat;
    CDVDChapterMenu* withMusic = top->AddMovieTitle(Win(silent), TRUE, nullptr, nullptr);
    ASSERT_NE(withMusic, nullptr);
    ASSERT_EQ(withMusic->SetMusicFile(Win(music)), 1);
    withMusic->m_bOwnAudio = 1;
    withMusic->UpdateSourceState();

    manager->Validate(0);
    const CString work = settings->GetAuthorWorkFolder(TRUE);
    ASSERT_EQ(manager->BuildMedia(work, nullptr), 1);
    // The project's trim reached the editing windows' object, which keeps its fade; the
    // object the encoder made for title 2 went with the build.
    EXPECT_EQ(trimmed->m_pMovieDat, &editorDat);
    EXPECT_EQ(editorDat.m_inPoint, 1 * kSecond);
    EXPECT_EQ(editorDat.m_outPoint, 3 * kSecond);
    EXPECT_EQ(withMusic->m_pMovieDat, nullptr);

    const std::string size = c.size;
    struct Expect {
        CDVDChapterMenu* title;
        double seconds;
    };
    for (const Expect& e : {Expect{trimmed, 2.0}, Expect{withMusic, 3.0}}) {
        const std::string video = plat::ToNativePath(std::wstring(e.title->m_strVideoOutput.GetString()));
        const std::string audio = plat::ToNativePath(std::wstring(e.title->m_strAudioOutput.GetString()));
        SCOPED_TRACE(video);
        EXPECT_TRUE(e.title->m_strSyncFile.IsEmpty()) << "nothing was split out of the sources";
        EXPECT_EQ(Probe(video, "stream=codec_name,width,height"), "mpeg2video," + size);
        EXPECT_NEAR(FrameCount(video), e.seconds * c.frameRate, 3);
        ASSERT_FALSE(audio.empty()) << "title 2's sound is its own music";
        if (c.mpegAudio) {
            EXPECT_EQ(fs::path(audio).extension(), ".mp2");
            EXPECT_EQ(Probe(audio, "stream=codec_name,sample_rate"), "mp2,48000");
            EXPECT_NEAR(Seconds(audio), e.seconds, 0.15);
        } else {
            // LPCM: 48 kHz, 16-bit stereo, 192,000 bytes a second.
            EXPECT_EQ(fs::path(audio).extension(), ".pcm");
            EXPECT_NEAR(double(fs::file_size(audio)) / 192000.0, e.seconds, 0.15);
        }
    }
    // The fade in: the first frame is black, the last the movie's picture (without the fade
    // the first frame would show the picture too).
    const std::string fading = plat::ToNativePath(std::wstring(trimmed->m_strVideoOutput.GetString()));
    const double first = MeanLuma(fading, 0), last = MeanLuma(fading, int(2 * c.frameRate) - 2);
    ASSERT_GE(first, 0);
    ASSERT_GE(last, 0);
    EXPECT_LT(first, 20) << first << " / " << last;
    EXPECT_GT(last, first + 10) << first << " / " << last;

    CPrivateProfile script;
    ASSERT_EQ(manager->WriteProjectSection(&script, work + L"\\"), 1);
    const CString scriptPath = work + L"\\AuthoringScript.ini";
    ASSERT_TRUE(script.Save(scriptPath));
    ASSERT_EQ(AuthoringDVDFiles(scriptPath, KeepAuthoring, 0), DVD_ERR_NONE);
    const std::string prod = root + "/project/DVD";
    ASSERT_TRUE(fs::exists(prod + "/VIDEO_TS/VIDEO_TS.IFO"));
    const std::string listing = Output("lsdvd -x '" + prod + "' 2>&1");
    EXPECT_NEAR(TitleLength(listing, 1), 2.0, 0.15) << listing;
    EXPECT_NEAR(TitleLength(listing, 2), 3.0, 0.15) << listing;
    EXPECT_NE(listing.find(std::string("Format: ") + c.lsdvdFormat), std::string::npos) << listing;
    const size_t audio = listing.find("Audio: 1, Language:");
    ASSERT_NE(audio, std::string::npos) << listing;
    EXPECT_NE(listing.find(std::string("Format: ") + c.lsdvdAudio, audio), std::string::npos) << listing;

    trimmed->m_pMovieDat = nullptr;
    CDVDMenu::s_pEncoder = nullptr;
    CDVDChapterMenu::s_pTitleEncoder = nullptr;
    CUtils::SetOptionsSource(nullptr);
    CDVDItemManager::DestroyInstance();
    settings->m_tvStandard = CTVStandard::NTSC;
    if (!std::getenv("KEEP")) fs::remove_all(root);
}

// ---- the shape of the pictures ----------------------------------------------------------------

// A white circle on grey, 2 s at 29.97 frames per second, round as shown: its size in pixels
// and the shape of its pixels, in a file of the given kind.
std::string CircleClip(const std::string& path, int width, int height, const std::string& sar,
                       const std::string& codec) {
    const std::string stretch = sar == "1" ? "1" : "(" + sar + ")";
    return "ffmpeg -v error -y -f lavfi -i color=c=gray:size=" + std::to_string(width) + "x" + std::to_string(height) +
           ":rate=30000/1001:duration=2 -vf \"geq=lum='if(lt(hypot((X-W/2)*" + stretch +
           ",Y-H/2),H/3),235,128)':cb=128:cr=128,setsar=" + sar + "\" " + codec + " '" + path + "'";
}

struct Picture {
    int width = 0, height = 0;
    double sar = 0;                           // the stream's sample aspect ratio
    std::string dar;                          // ffprobe's display aspect ratio, "16:9"
    int top = -1, bottom = -1;                // rows that are not the black border
    int circleWidth = 0, circleHeight = 0;    // the white circle's extent in samples
    double CircleShape() const { return circleHeight ? circleWidth * sar / circleHeight : 0; }
};

// Frame 30 of an MPEG-2 video, as ffprobe and ffmpeg's decoder see it.
Picture Measure(const std::string& video, const std::string& gray) {
    Picture p;
    const std::string info =
        Probe(video, "stream=width,height,sample_aspect_ratio,display_aspect_ratio");  // 720,480,32:27,16:9
    int sarN = 0, sarD = 1;
    char dar[16] = {};
    if (std::sscanf(info.c_str(), "%d,%d,%d:%d,%15s", &p.width, &p.height, &sarN, &sarD, dar) != 5) return p;
    p.sar = double(sarN) / sarD;
    p.dar = dar;
    if (!Shell("ffmpeg -v error -y -i '" + video + "' -vf 'select=eq(n\\,30)' -frames:v 1 -f rawvideo -pix_fmt gray '" +
               gray + "'"))
        return p;
    std::ifstream in(gray, std::ios::binary);
    std::vector<unsigned char> y((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (y.size() != size_t(p.width) * p.height) return p;
    int left = p.width, right = -1, top = p.height, bottom = -1;
    for (int r = 0; r < p.height; ++r) {
        int grey = 0;
        for (int c = 0; c < p.width; ++c) {
            const unsigned char v = y[size_t(r) * p.width + c];
            if (v > 60) ++grey;
            if (v > 190) {
                left = std::min(left, c), right = std::max(right, c);
                top = std::min(top, r), bottom = std::max(bottom, r);
            }
        }
        // A row of the picture (not of a border) is grey across most of its width.
        if (grey > p.width / 2) {
            if (p.top < 0) p.top = r;
            p.bottom = r;
        }
    }
    p.circleWidth = right - left + 1;
    p.circleHeight = bottom - top + 1;
    return p;
}

// Movies of 16:9 pictures (720 x 480 with wide pixels, lossless and as a DVD program stream,
// trimmed so it is encoded again and whole so it goes over as it is, and 1280 x 720 with
// square ones) and a 4:3 one go through
// the model's media preparation and the program's title encoder. The full-width disc picture
// takes the movie's shape (ffprobe reads 16:9 or 4:3), the 352-wide one is 4:3 with a 16:9
// movie letterboxed in it, and in every frame the circle stays round; lsdvd reads the titles'
// aspect ratios from the authored disc.
TEST(TitleEncoderShape, SixteenByNineMoviesStaySixteenByNine) {
    if (!HaveTools()) GTEST_SKIP() << "ffmpeg, ffprobe or lsdvd missing";
    CoInitialize(nullptr);
    plat::RegisterComClass(CLSID_VlMediaDet, CreateVlMediaDet);
    const std::string root = Root() + "/title_shape";
    fs::remove_all(root);
    fs::create_directories(root + "/media");
    struct Movie {
        const char* file;
        int width, height;
        const char* sar;
        const char* codec;
        bool trimmed;
        const char* dar;  // the disc picture's
        bool letterbox;
    };
    const struct Project {
        int quality;  // 1: 720 x 480, 3: 352 x 480
        std::vector<Movie> movies;
    } projects[] = {
        {1,
         {{"wide.mkv", 720, 480, "32/27", "-c:v ffv1", false, "16:9", false},
          {"wide.mpg", 720, 480, "32/27", "-target ntsc-dvd -aspect 16:9", true, "16:9", false},
          {"wide.mpg", 720, 480, "32/27", "-target ntsc-dvd -aspect 16:9", false, "16:9", false},
          {"square.avi", 1280, 720, "1", "-c:v mpeg4 -q:v 2", false, "16:9", false},
          {"narrow.mkv", 720, 480, "8/9", "-c:v ffv1", false, "4:3", false}}},
        {3, {{"wide.mkv", 720, 480, "32/27", "-c:v ffv1", false, "4:3", true}}},
    };
    int run = 0;
    for (const Project& project : projects) {
        const std::string base = root + "/quality" + std::to_string(project.quality);
        fs::create_directories(base + "/work");
        fs::create_directories(base + "/project");
        WorkFolderGuard workFolder(base + "/work", CTVStandard::NTSC);
        InstallMenuEncoder();
        InstallTitleEncoder();
        QuietOwner owner;
        CDVDItemManager::DestroyInstance();
        CDVDItemManager* manager = CDVDItemManager::GetInstance(&owner, ReadProjectSettings());
        manager->m_strProjectFolder = Win(base + "/project");
        manager->m_nVideoQuality = project.quality;
        std::vector<CDVDChapterMenu*> titles;
        for (const Movie& m : project.movies) {
            const std::string source = root + "/media/" + m.file;
            if (!fs::exists(source)) {
                ASSERT_TRUE(Shell(CircleClip(source, m.width, m.height, m.sar, m.codec))) << m.file;
            }
            CDVDChapterMenu* title = manager->GetTitleRoot()->AddMovieTitle(Win(source), TRUE, nullptr, nullptr);
            ASSERT_NE(title, nullptr) << m.file;
            if (m.trimmed) {
                title->m_edit.inPoint = kSecond / 2;
                title->m_edit.outPoint = 2 * kSecond;
                title->UpdateSourceState();
            }
            titles.push_back(title);
        }
        manager->Validate(0);
        const CString work = CSysSettings::GetInstance()->GetAuthorWorkFolder(TRUE);
        ASSERT_EQ(manager->BuildMedia(work, nullptr), 1);
        for (size_t i = 0; i < titles.size(); ++i) {
            const Movie& m = project.movies[i];
            SCOPED_TRACE(std::string(m.file) + " at quality " + std::to_string(project.quality));
            const Picture p = Measure(plat::ToNativePath(std::wstring(titles[i]->m_strVideoOutput.GetString())),
                                      root + "/frame" + std::to_string(++run) + ".gray");
            EXPECT_EQ(p.dar, m.dar);
            EXPECT_NEAR(p.CircleShape(), 1.0, 0.04) << p.circleWidth << " x " << p.circleHeight << " samples";
            if (m.letterbox) {
                // 16:9 in 4:3: three quarters of the lines, the rest black above and below.
                EXPECT_NEAR(p.bottom - p.top + 1, p.height * 3 / 4, 4) << p.top << ".." << p.bottom;
                EXPECT_NEAR(p.top, p.height / 8, 4);
            } else {
                EXPECT_LE(p.top, 1);
                EXPECT_GE(p.bottom, p.height - 2);
            }
        }
        CPrivateProfile script;
        ASSERT_EQ(manager->WriteProjectSection(&script, work + L"\\"), 1);
        const CString scriptPath = work + L"\\AuthoringScript.ini";
        ASSERT_TRUE(script.Save(scriptPath));
        ASSERT_EQ(AuthoringDVDFiles(scriptPath, KeepAuthoring, 0), DVD_ERR_NONE);
        std::string listing = Output("lsdvd -v '" + base + "/project/DVD' 2>&1");
        for (size_t i = 0; i < titles.size(); ++i) {
            char head[32];
            std::snprintf(head, sizeof head, "Title: %02d,", int(i + 1));
            const size_t at = listing.find(head);
            ASSERT_NE(at, std::string::npos) << listing;
            const std::string aspect = std::string("Aspect ratio: ") + (project.movies[i].dar[0] == '1' ? "16/9" : "4/3");
            EXPECT_EQ(listing.find("Aspect ratio: ", at), listing.find(aspect, at)) << listing.substr(at, 300);
        }
        CDVDMenu::s_pEncoder = nullptr;
        CDVDChapterMenu::s_pTitleEncoder = nullptr;
        CUtils::SetOptionsSource(nullptr);
        CDVDItemManager::DestroyInstance();
    }
    if (!std::getenv("KEEP")) fs::remove_all(root);
}

// ---- the sound beside the video --------------------------------------------------------------

// The writer dialog's side of a build: the status lines in order, and each move of the upper
// bar put to `onProgress` with the status line it moves under.
struct StepProgress : IMediaProgress {
    std::vector<std::wstring> statuses;
    std::function<BOOL(const std::wstring&, int)> onProgress;
    void SetStatusText(const CString& text) override { statuses.push_back(text.GetString()); }
    void SetSubStatusText(const CString&) override {}
    BOOL SetSubProgress(int) override { return TRUE; }
    BOOL SetProgress(int percent) override {
        return onProgress && !statuses.empty() ? onProgress(statuses.back(), percent) : TRUE;
    }
};

// The title encoder as it ran before the sound had a thread of its own: after the video.
class CSoundAfterVideo : public CTitleEncoder {
public:
    AudioJob PrepareTimelineAudio(CDVDChapterMenu*, const CString&, int) override { return {}; }
    AudioJob PrepareAudioFile(const CString&, const CString&, int) override { return {}; }
};

// Polls until `done` holds, for at most two minutes.
bool WaitUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An AVI movie with sound, as a camera or an editor leaves it, in an NTSC project with LPCM
// and with Layer II: its sound is encoded while its video is (the sound's file fills before
// the video's first progress step returns), the status lines still come video first, and
// both streams are byte for byte those of a build that encodes the sound after the video. A
// cancel while both run leaves no sound file, as the build never reached the sound before;
// a sound that cannot be written still fails the build after the whole video.
TEST(TitleEncoderSound, EncodedBesideTheVideo) {
    if (!HaveTools()) GTEST_SKIP() << "ffmpeg, ffprobe or lsdvd missing";
    CoInitialize(nullptr);
    plat::RegisterComClass(CLSID_VlMediaDet, CreateVlMediaDet);
    const std::string root = Root() + "/title_sound";
    fs::remove_all(root);
    fs::create_directories(root + "/work");
    const std::string movie = root + "/movie.avi";
    ASSERT_TRUE(Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=720x480:rate=30000/1001:duration=3 -f lavfi -i "
                      "sine=frequency=440:sample_rate=48000:duration=3 -c:v mpeg4 -q:v 3 -c:a pcm_s16le -ac 2 '" +
                      movie + "'"));
    WorkFolderGuard workFolder(root + "/work", CTVStandard::NTSC);
    InstallMenuEncoder();
    InstallTitleEncoder();
    ITitleEncoder* beside = CDVDChapterMenu::s_pTitleEncoder;
    CSoundAfterVideo after;
    QuietOwner owner;
    auto text = [](UINT id) {
        CString t;
        t.LoadString(id);
        return std::wstring(t.GetString());
    };
    const std::wstring videoStep = text(IDS_MODEL_CONVERTING_VIDEO), soundStep = text(IDS_MODEL_CONVERTING_AUDIO);
    ASSERT_FALSE(videoStep.empty());

    for (const BOOL mpegAudio : {FALSE, TRUE}) {
        SCOPED_TRACE(mpegAudio ? "Layer II" : "LPCM");
        CDVDItemManager::DestroyInstance();
        CDVDItemManager* manager = CDVDItemManager::GetInstance(&owner, ReadProjectSettings());
        manager->SetUseMpegAudio(mpegAudio);
        CDVDChapterMenu* title = manager->GetTitleRoot()->AddMovieTitle(Win(movie), TRUE, nullptr, nullptr);
        ASSERT_NE(title, nullptr);
        manager->Validate(0);
        const CString work = CSysSettings::GetInstance()->GetAuthorWorkFolder(TRUE);
        const std::string workDir = plat::ToNativePath(std::wstring(work.GetString()));
        const std::string sound = workDir + (mpegAudio ? "/MOVIE_AUDIO01.mp2" : "/MOVIE_AUDIO01.pcm");
        const std::string video = workDir + "/MOVIE_VIDEO01.m2v";
        auto soundWritten = [&] { return fs::exists(sound) && fs::file_size(sound) > 0; };

        // The reference: the sound after the video.
        CDVDChapterMenu::s_pTitleEncoder = &after;
        StepProgress reference;
        ASSERT_EQ(manager->BuildMedia(work, &reference), 1);
        const std::string referenceVideo = Bytes(video), referenceSound = Bytes(sound);
        ASSERT_FALSE(referenceSound.empty());
        fs::remove(video);
        fs::remove(sound);

        // Beside it.
        CDVDChapterMenu::s_pTitleEncoder = beside;
        StepProgress both;
        bool writtenMeanwhile = false, asked = false;
        both.onProgress = [&](const std::wstring& status, int) {
            if (status == videoStep && !asked) {
                asked = true;
                writtenMeanwhile = WaitUntil(soundWritten);
            }
            return TRUE;
        };
        ASSERT_EQ(manager->BuildMedia(work, &both), 1);
        EXPECT_TRUE(writtenMeanwhile) << "the sound was not encoded while the video was";
        EXPECT_EQ(both.statuses, reference.statuses);
        const auto videoAt = std::find(both.statuses.begin(), both.statuses.end(), videoStep);
        const auto soundAt = std::find(both.statuses.begin(), both.statuses.end(), soundStep);
        EXPECT_LT(videoAt, soundAt);
        EXPECT_NE(soundAt, both.statuses.end());
        EXPECT_TRUE(Bytes(video) == referenceVideo) << "the video's bytes changed";
        EXPECT_TRUE(Bytes(sound) == referenceSound) << "the sound's bytes changed";
        fs::remove(video);
        fs::remove(sound);

        // Cancelled while both run: no sound file stays behind.
        StepProgress cancelled;
        bool bothRan = false;
        cancelled.onProgress = [&](const std::wstring& status, int) {
            if (status != videoStep) return TRUE;
            bothRan = WaitUntil(soundWritten);
            return FALSE;
        };
        EXPECT_EQ(manager->BuildMedia(work, &cancelled), 0);
        EXPECT_TRUE(bothRan);
        EXPECT_FALSE(fs::exists(sound));
        EXPECT_EQ(std::count(cancelled.statuses.begin(), cancelled.statuses.end(), soundStep), 0);

        // A sound that cannot be written: the video is whole, the build fails at the sound.
        fs::create_directories(sound);
        StepProgress failed;
        EXPECT_EQ(manager->BuildMedia(work, &failed), 0);
        EXPECT_TRUE(Bytes(video) == referenceVideo) << "the video was not finished";
        ASSERT_FALSE(failed.statuses.empty());
        EXPECT_EQ(failed.statuses.back(), soundStep);
        fs::remove_all(sound);
        fs::remove(video);
    }

    CDVDMenu::s_pEncoder = nullptr;
    CDVDChapterMenu::s_pTitleEncoder = nullptr;
    CUtils::SetOptionsSource(nullptr);
    CDVDItemManager::DestroyInstance();
    if (!std::getenv("KEEP")) fs::remove_all(root);
}

// ---- chapters ---------------------------------------------------------------------------------

// Where lsdvd puts the chapters of a title: the start of each (the sum of the lengths of the
// chapters before it) in NTSC pictures, rounded to the nearest.
std::vector<int> ChapterStarts(const std::string& listing, int title) {
    char head[32];
    std::snprintf(head, sizeof head, "Title: %02d,", title);
    size_t at = listing.find(head);
    std::vector<int> starts;
    if (at == std::string::npos) return starts;
    const size_t end = listing.find("Title: ", at + 1);
    double start = 0;
    while ((at = listing.find("Chapter: ", at)) != std::string::npos && at < end) {
        int number = 0, h = 0, m = 0;
        double s = 0;
        if (std::sscanf(listing.c_str() + at, "Chapter: %d, Length: %d:%d:%lf", &number, &h, &m, &s) != 4) break;
        starts.push_back(static_cast<int>(std::lround(start * 30000.0 / 1001.0)));
        start += h * 3600 + m * 60 + s;
        ++at;
    }
    return starts;
}

// Chapters set in the movie editor at the pictures its time read-out names, 0:00:02:00 and
// 0:00:04:00 of a 16:9 MP4 movie the program encodes, 0:00:00:20 and 0:00:01:10 of a
// DVD-compliant MPEG-2 movie that goes over as it is, and read back from the disc by lsdvd.
// A chapter starts where its cell does: at the group of pictures of the first I picture shown
// at or after the chosen picture. The program's encoder makes groups of 18 pictures for NTSC
// (N 18, M 3: from the second group on, two B pictures shown before each I picture), so a
// chapter starts at most 15 pictures after the chosen one, or 2 before it; the compliant movie
// keeps its own groups of 12 pictures without B pictures, so its chapters start at the
// 24th and 48th picture. (lsdvd's times carry up to one picture of rounding per chapter.)
TEST(TitleEncoderChapters, ChaptersStartWithinAGroupOfPicturesOfTheChosenPicture) {
    if (!HaveTools()) GTEST_SKIP() << "ffmpeg, ffprobe or lsdvd missing";
    CoInitialize(nullptr);
    plat::RegisterComClass(CLSID_VlMediaDet, CreateVlMediaDet);
    const std::string root = Root() + "/title_chapters";
    fs::remove_all(root);
    fs::create_directories(root + "/work");
    fs::create_directories(root + "/project");
    const std::string wide = root + "/wide.mp4", compliant = root + "/compliant.mpg";
    ASSERT_TRUE(Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30000/1001:duration=8 -f lavfi -i "
                      "sine=frequency=440:sample_rate=48000:duration=8 -c:v libx264 -pix_fmt yuv420p -c:a aac '" +
                      wide + "'"));
    ASSERT_TRUE(Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=4 -f lavfi -i "
                      "sine=frequency=440:sample_rate=48000:duration=4 -target ntsc-dvd -aspect 4:3 -g 12 -bf 0 -ac 2 "
                      "-c:a mp2 -b:a 192k '" +
                      compliant + "'"));
    WorkFolderGuard workFolder(root + "/work", CTVStandard::NTSC);
    InstallMenuEncoder();
    InstallTitleEncoder();
    QuietOwner owner;
    CDVDItemManager::DestroyInstance();
    CDVDItemManager* manager = CDVDItemManager::GetInstance(&owner, ReadProjectSettings());
    manager->m_strProjectFolder = Win(root + "/project");
    manager->SetUseMpegAudio(TRUE);

    struct Movie {
        std::string path;
        std::vector<int> chosen;  // the pictures the chapters after the first are set at
        bool encoded;
        int before, after;        // how far a chapter may start before and after its picture
        CDVDChapterMenu* title = nullptr;
    } movies[] = {{wide, {60, 120}, true, 2, 15}, {compliant, {20, 40}, false, 0, 11}};
    for (Movie& m : movies) {
        m.title = manager->GetTitleRoot()->AddMovieTitle(Win(m.path), TRUE, nullptr, nullptr);
        ASSERT_NE(m.title, nullptr) << m.path;
        ASSERT_NE(m.title->AddChapter(0, 0), nullptr);
        for (int picture : m.chosen) {
            // The editor's position of an NTSC picture, 1001/30000 s each.
            const int64_t t = (picture * 1001LL * 10000000LL + 15000) / 30000;
            ASSERT_NE(m.title->AddChapter(t, m.title->FindChapterInsertIndex(t)), nullptr) << picture;
        }
    }
    manager->Validate(0);
    const CString work = CSysSettings::GetInstance()->GetAuthorWorkFolder(TRUE);
    ASSERT_EQ(manager->BuildMedia(work, nullptr), 1);
    EXPECT_TRUE(movies[0].title->m_strSyncFile.IsEmpty()) << "the MP4 movie is encoded";
    EXPECT_FALSE(movies[1].title->m_strSyncFile.IsEmpty()) << "the compliant movie is only split";
    CPrivateProfile script;
    ASSERT_EQ(manager->WriteProjectSection(&script, work + L"\\"), 1);
    const CString scriptPath = work + L"\\AuthoringScript.ini";
    ASSERT_TRUE(script.Save(scriptPath));
    ASSERT_EQ(AuthoringDVDFiles(scriptPath, KeepAuthoring, 0), DVD_ERR_NONE);

    const std::string listing = Output("lsdvd -c '" + root + "/project/DVD' 2>&1");
    for (const Movie& m : movies) {
        SCOPED_TRACE(m.path);
        // A chapter carries the number of its title.
        const std::vector<int> starts = ChapterStarts(listing, m.title->GetChapter(0)->GetNumber());
        ASSERT_EQ(starts.size(), m.chosen.size() + 1) << listing;
        EXPECT_EQ(starts[0], 0);
        for (size_t i = 0; i < m.chosen.size(); ++i) {
            const int slack = static_cast<int>(i) + 1;
            EXPECT_GE(starts[i + 1], m.chosen[i] - m.before - slack) << listing;
            EXPECT_LE(starts[i + 1], m.chosen[i] + m.after + slack) << listing;
            if (!m.encoded) {
                EXPECT_NEAR(starts[i + 1], (m.chosen[i] + 11) / 12 * 12, slack) << listing;
            }
        }
    }

    CDVDMenu::s_pEncoder = nullptr;
    CDVDChapterMenu::s_pTitleEncoder = nullptr;
    CUtils::SetOptionsSource(nullptr);
    CDVDItemManager::DestroyInstance();
    if (!std::getenv("KEEP")) fs::remove_all(root);
}

// NTSC: a DVD-compliant program stream, re-encoded because it is trimmed, Layer II audio.
// PAL: a lossless 320 x 240 file that is no DVD stream, always encoded, LPCM audio.
INSTANTIATE_TEST_SUITE_P(
    TvSystems, TitleEncoderTest,
    ::testing::Values(
        TvCase{"NtscLayerII", 0, TRUE,
               "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i sine=frequency=440:sample_rate=48000 "
               "-target ntsc-dvd -aspect 4:3 -ac 2 -c:a mp2 -b:a 192k",
               "compliant.mpg", "720,480", 30000.0 / 1001, "NTSC", "mpeg1"},
        TvCase{"PalLpcm", 1, FALSE,
               "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -c:v ffv1 "
               "-c:a pcm_s16le -ac 2",
               "lossless.mkv", "720,576", 25.0, "PAL", "lpcm"}),
    [](const ::testing::TestParamInfo<TvCase>& info) { return std::string(info.param.name); });

}  // namespace

// Audio items on files made by ffmpeg: the authoring library's classification, the bit-rate
// tables, the disc-size estimate, the volume limit and the audio-only preview graph.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/model/tests/recording_owner.h"
#include "app/model/titles.h"
#include "platform/com/com.h"
#include "platform/media/streams.h"

namespace fs = std::filesystem;

namespace {

bool Have(const char* tool) { return std::system((std::string(tool) + " -version >/dev/null 2>&1").c_str()) == 0; }

class MusicTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CoInitialize(nullptr);
        dir_ = fs::temp_directory_path() / ("model_music_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        made_ = Have("ffmpeg");
    }
    static void TearDownTestSuite() {
        if (!getenv("KEEP")) fs::remove_all(dir_);
    }
    void SetUp() override {
        if (!made_) {
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "ffmpeg missing";
            GTEST_SKIP() << "ffmpeg is not installed";
        }
        manager_ = modeltest::FreshManager(nullptr);
    }
    void TearDown() override { CDVDItemManager::DestroyInstance(); }
    // The file of that name, made by ffmpeg when first asked for (each test program run makes
    // only what its tests use).
    static CString File(const char* name) {
        // name, ffmpeg input and output options.
        static const char* const kFiles[][2] = {
            {"tone.mp2", "-f lavfi -i sine=f=440:r=48000:d=60 -ac 2 -c:a mp2 -b:a 192k"},
            {"tone.ac3", "-f lavfi -i sine=f=440:r=48000:d=10 -ac 2 -c:a ac3 -b:a 192k"},
            {"tone.wav", "-f lavfi -i sine=f=440:r=48000:d=3 -c:a pcm_s16le"},
            {"long.mp2", "-f lavfi -i sine=f=440:r=48000:d=310 -ac 1 -c:a mp2 -b:a 64k"},
            {"silent.mpg", "-f lavfi -i testsrc=s=352x240:r=30000/1001:d=2 -an -c:v mpeg2video -f vob"},
            {"movie.mpg",
             "-f lavfi -i testsrc=s=352x240:r=30000/1001:d=2 -f lavfi -i sine=r=48000:d=2 -c:v mpeg2video "
             "-c:a mp2 -b:a 192k -f vob"},
            {"video.m2v", "-f lavfi -i testsrc=s=352x240:r=30000/1001:d=1 -c:v mpeg2video -f mpeg2video"},
        };
        const fs::path path = dir_ / name;
        for (const auto& f : kFiles) {
            if (!fs::exists(path) && std::string(f[0]) == name) {
                const std::string command =
                    "ffmpeg -loglevel error -y " + std::string(f[1]) + " '" + path.string() + "'";
                EXPECT_EQ(std::system(command.c_str()), 0) << command;
            }
        }
        if (std::string(name) == "notes.txt" && !fs::exists(path)) {
            std::FILE* text = std::fopen(path.c_str(), "w");
            std::fputs("not a sound", text);
            std::fclose(text);
        }
        return CString(path.wstring().c_str());
    }
    // ((s × r + 7) / 8 + P − 1) / P × 2048 in floating point, truncated.
    static int64_t Packs(double s, double r, double p) {
        return static_cast<int64_t>(((s * r + 7) * 0.125 + p - 1) / p * 2048);
    }

    static inline fs::path dir_;
    static inline bool made_ = false;
    CDVDItemManager* manager_ = nullptr;
};

TEST_F(MusicTest, ProbeClassifiesFilesAndReadsBitRates) {
    struct Row {
        const char* file;
        int answer, probed, format, compliant, needsEncode;
        double bitRate;
        double seconds;  // the media detector's length; < 0: not read
    };
    const Row rows[] = {
        {"tone.mp2", 1, 1, MUSICFORMAT_MPEG_AUDIO, 1, 0, 192000, 60},
        // AC-3 at 192 kbit/s has frame-size code 20; half of it indexes the A/52 table.
        {"tone.ac3", 1, 1, MUSICFORMAT_AC3, 1, 0, 192000, 10},
        {"tone.wav", 1, 1, MUSICFORMAT_OTHER, 0, 1, 0, 3},
        // The probe succeeds, but the first stream is video: no length.
        {"silent.mpg", 0, 1, MUSICFORMAT_NO_AUDIO, 0, 1, 0, -1},
        {"video.m2v", 0, 0, MUSICFORMAT_OTHER, 0, 0, 0, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        CMusic music;
        EXPECT_EQ(music.SetFile(File(r.file)), r.answer);
        EXPECT_EQ(music.Probed, r.probed);
        EXPECT_EQ(music.Format, r.format);
        EXPECT_EQ(music.Compliant, r.compliant);
        EXPECT_EQ(music.NeedsEncode, r.needsEncode);
        EXPECT_EQ(music.BitRate, r.bitRate);
        if (r.seconds >= 0) EXPECT_NEAR(music.GetDuration() / 1e7, r.seconds, 0.1);
        else EXPECT_EQ(music.GetDuration(), 0);
        EXPECT_EQ(music.GetFilePath(), File(r.file));
    }
    CMusic ac3;
    ASSERT_EQ(ac3.SetFile(File("tone.ac3")), 1);
    EXPECT_EQ(ac3.StreamInfo.ac3.frmsizecod, 20);
}

TEST_F(MusicTest, MissingOrUnmeasuredFileKeepsTheEarlierProbe) {
    CMusic music;
    ASSERT_EQ(music.SetFile(File("tone.mp2")), 1);
    const int64_t estimate = music.EstimateDiscSize(), duration = music.GetDuration();
    ASSERT_GT(estimate, 0);
    // A missing file is accepted, unprobed: only the path changes.
    EXPECT_EQ(music.SetFile(File("gone.mp2")), 1);
    EXPECT_EQ(music.GetFilePath(), File("gone.mp2"));
    EXPECT_EQ(music.Probed, 1);
    EXPECT_EQ(music.Format, MUSICFORMAT_MPEG_AUDIO);
    EXPECT_EQ(music.GetDuration(), duration);
    EXPECT_EQ(music.EstimateDiscSize(), estimate);
    // A file whose first stream is video is probed but not measured: the length stays.
    EXPECT_EQ(music.SetFile(File("silent.mpg")), 0);
    EXPECT_EQ(music.Format, MUSICFORMAT_NO_AUDIO);
    EXPECT_EQ(music.GetDuration(), duration);
    // A file the library cannot read as audio estimates nothing, the length still kept.
    EXPECT_EQ(music.SetFile(File("video.m2v")), 0);
    EXPECT_EQ(music.Probed, 0);
    EXPECT_EQ(music.EstimateDiscSize(), 0);
    EXPECT_EQ(music.GetDuration(), duration);
}

TEST_F(MusicTest, EstimateFollowsEncodeFlagAndProjectAudioOption) {
    CMusic mp2, ac3, wav;
    ASSERT_EQ(mp2.SetFile(File("tone.mp2")), 1);
    ASSERT_EQ(ac3.SetFile(File("tone.ac3")), 1);
    ASSERT_EQ(wav.SetFile(File("tone.wav")), 1);
    manager_->SetUseMpegAudio(TRUE);
    EXPECT_EQ(mp2.EstimateDiscSize(), Packs(60, 192000, 2017));
    EXPECT_EQ(ac3.EstimateDiscSize(), Packs(10, 192000, 2013));
    EXPECT_EQ(wav.EstimateDiscSize(), Packs(3, 256000, 2017));
    // A play length overrides the file's length.
    mp2.PlayLength = 20;
    EXPECT_EQ(mp2.EstimateDiscSize(), Packs(20, 192000, 2017));
    mp2.PlayLength = 0;
    // MPEG audio off: everything becomes LPCM.
    mp2.SetUseMpegAudio(0);
    EXPECT_EQ(mp2.NeedsEncode, 1);
    manager_->SetUseMpegAudio(FALSE);
    EXPECT_EQ(mp2.EstimateDiscSize(), Packs(60, 1536000, 2010));
    EXPECT_EQ(ac3.EstimateDiscSize(), Packs(10, 1536000, 2010));
    // Back on: a compliant file is kept, a non-compliant one stays re-encoded.
    mp2.SetUseMpegAudio(1);
    wav.SetUseMpegAudio(1);
    EXPECT_EQ(mp2.NeedsEncode, 0);
    EXPECT_EQ(wav.NeedsEncode, 1);
}

TEST_F(MusicTest, BitRateTables) {
    struct Row {
        unsigned code;
        int mpeg, ac3;
    };
    const Row rows[] = {{0, 32000, 32000}, {1, 32000, 32000},   {4, 64000, 48000},
                        {14, 384000, 112000}, {15, 0, 112000}, {37, 0, 640000}, {38, 0, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(CMusic::MpegAudioBitRate(r.code), r.mpeg);
        EXPECT_EQ(CMusic::Ac3BitRate(r.code), r.ac3);
    }
}

TEST_F(MusicTest, VolumeLimit) {
    struct Row {
        int level;
        bool stored;
    };
    const Row rows[] = {{0, true}, {70000, true}, {655535, true}, {655536, false}, {700000, false}, {-1, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.level);
        CMusic music;
        music.Volume = 5;
        music.SetVolume(r.level);
        EXPECT_EQ(music.Volume, r.stored ? r.level : 5);
    }
    CMusic::s_savedSpeakerVolume = 1234;
    CMusic fresh;
    EXPECT_EQ(fresh.Volume, 1234);
    CMusic::s_savedSpeakerVolume = 0xFFFF;
}

TEST_F(MusicTest, CopyFromTakesPathLengthAndVolumeAndProbes) {
    CMusic source;
    source.SetFile(File("tone.ac3"));
    source.PlayLength = 7;
    source.Volume = 99;
    CMusic copy;
    EXPECT_EQ(copy.CopyFrom(source), 1);
    EXPECT_EQ(copy.GetFilePath(), File("tone.ac3"));
    EXPECT_EQ(copy.PlayLength, 7);
    EXPECT_EQ(copy.Volume, 99);
    EXPECT_EQ(copy.Format, MUSICFORMAT_AC3);
    EXPECT_EQ(copy.Probed, 1);
}

// Filters of the preview graph by name.
bool HasFilter(IGraphBuilder* graph, const wchar_t* name) {
    IBaseFilter* f = nullptr;
    if (FAILED(graph->FindFilterByName(name, &f)) || !f) return false;
    f->Release();
    return true;
}

TEST_F(MusicTest, PreviewGraphKeepsOnlyTheAudio) {
    CMusic movie;
    movie.SetFile(File("movie.mpg"));
    ASSERT_EQ(movie.OpenGraph(), 1);
    EXPECT_FALSE(HasFilter(movie.GetGraph(), L"Video Renderer"));
    EXPECT_TRUE(HasFilter(movie.GetGraph(), L"Default DirectSound Device"));
    movie.ReleaseGraph();
    EXPECT_EQ(movie.GetGraph(), nullptr);

    CMusic tone;
    tone.SetFile(File("tone.wav"));
    ASSERT_EQ(tone.OpenGraph(), 1);
    EXPECT_TRUE(HasFilter(tone.GetGraph(), L"Default DirectSound Device"));

    // A file no graph can play: 0, and the user's choice stays.
    CMusic text;
    text.m_strPath = File("notes.txt");
    EXPECT_EQ(text.OpenGraph(), 0);
    EXPECT_EQ(text.GetGraph(), nullptr);
    EXPECT_EQ(text.GetFilePath(), File("notes.txt"));
}

TEST_F(MusicTest, PlayLengthSetsTheStopBeyondThirtyTwoBits) {
    CMusic music;
    ASSERT_EQ(music.SetFile(File("long.mp2")), 1);
    ASSERT_EQ(music.OpenGraph(), 1);
    IMediaSeeking* seeking = nullptr;
    ASSERT_TRUE(SUCCEEDED(music.GetGraph()->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking))));
    LONGLONG stop = 0;
    // Without a play length the whole file plays.
    music.SetNotifyWindow(reinterpret_cast<HWND>(1));
    seeking->GetStopPosition(&stop);
    EXPECT_NEAR(stop / 1e7, 310, 0.2);
    music.PlayLength = 300;
    music.SetNotifyWindow(reinterpret_cast<HWND>(1));
    seeking->GetStopPosition(&stop);
    EXPECT_EQ(stop, 3000000000LL);
    // Seek, position and the rewinding stop.
    music.Seek(50000000);
    EXPECT_EQ(music.GetPosition(), 50000000);
    music.Stop();
    EXPECT_EQ(music.GetPosition(), 0);
    music.SetNotifyWindow(nullptr);
    seeking->Release();
}

}  // namespace

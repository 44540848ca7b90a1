// Checks the media probe and the demultiplexer against program streams made by ffmpeg, and
// their results against ffprobe and ffmpeg's own stream copy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "vtsauthor/media/demultiplex.h"
#include "vtsauthor/vtsauthor.h"
#include "vtsauthor/tests/tool_support.h"

using vtstest::RunCommand;
using vtstest::ReadAll;

namespace {

std::string Dir() { return std::getenv("DVDSUITE_TEST_ROOT"); }
std::string PathOf(const std::string& name) { return Dir() + "/" + name; }
std::wstring WPathOf(const std::string& name) { return plat::Utf8ToWide(PathOf(name)); }

// Makes a two-second program stream from ffmpeg's test sources.
void MakeStream(const std::string& name, const std::string& videoSize, const std::string& rate,
                int sampleRate, const std::string& options) {
    std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=" + videoSize +
                      ":rate=" + rate + " -f lavfi -i sine=frequency=440:sample_rate=" +
                      std::to_string(sampleRate) + " -t 2 " + options + " '" + PathOf(name) + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

struct Fixture {
    const char* name;
    const char* size;
    const char* rate;
    int sampleRate;
    const char* options;
    int audioKind;      // 0 none
    const char* copyFormat;  // ffmpeg format for the audio stream copy, or null
};

const Fixture kFixtures[] = {
    {"ntsc_ac3.mpg", "720x480", "30000/1001", 48000, "-target ntsc-dvd -aspect 16:9", MEDIA_STREAM_AC3, "ac3"},
    {"pal_mp2.mpg", "720x576", "25", 48000, "-target pal-dvd -c:a mp2 -b:a 224k -ac 2 -aspect 4:3", MEDIA_STREAM_MPEG_AUDIO, "mp2"},
    {"ntsc_lpcm.mpg", "720x480", "30000/1001", 48000, "-target ntsc-dvd -c:a pcm_dvd -aspect 4:3", MEDIA_STREAM_LPCM, nullptr},
    {"ntsc_vcd.mpg", "352x240", "30000/1001", 44100, "-target ntsc-vcd", MEDIA_STREAM_MPEG_AUDIO, "mp2"},
    {"video_only.mpg", "720x480", "30000/1001", 48000, "-target ntsc-dvd -an -aspect 4:3", 0, nullptr},
};

std::string Probe(const std::string& file, const std::string& stream, const std::string& entries) {
    return RunCommand("ffprobe -v error -select_streams " + stream + " -show_entries stream=" + entries +
               " -of default=noprint_wrappers=1:nokey=1 '" + PathOf(file) + "'");
}

class ProgramStreams : public ::testing::TestWithParam<Fixture> {};

TEST_P(ProgramStreams, ProbeMatchesFfprobe) {
    const Fixture& f = GetParam();
    MakeStream(f.name, f.size, f.rate, f.sampleRate, f.options);
    auto path = WPathOf(f.name);
    EXPECT_EQ(GetDVDFileType(path.c_str()), DVD_FILE_PROGRAM_STREAM);
    int videos = -1, audios = -1;
    GetDVDFileStreamCount(path.c_str(), &videos, &audios);
    EXPECT_EQ(videos, 1);
    EXPECT_EQ(audios, f.audioKind ? 1 : 0);

    MEDIA_STREAM_INFO v;
    ASSERT_EQ(GetDVDFileStreamInfo(path.c_str(), 1, 0, &v), 1);
    std::istringstream dims(Probe(f.name, "v:0", "width,height"));
    int width = 0, height = 0;
    dims >> width >> height;
    EXPECT_EQ(v.kind, MEDIA_STREAM_MPEG_VIDEO);
    EXPECT_EQ(v.video.width, width);
    EXPECT_EQ(v.video.height, height);
    const bool vcd = std::strstr(f.options, "vcd") != nullptr;
    EXPECT_EQ(v.video.mpegVersion, vcd ? 1 : 2);
    EXPECT_EQ(v.video.frameRate, std::strcmp(f.rate, "25") == 0 ? 3 : 4);
    if (!vcd) {
        std::string dar = Probe(f.name, "v:0", "display_aspect_ratio");
        EXPECT_EQ(v.video.aspect, dar.find("16:9") != std::string::npos ? 3 : 2) << dar;
        const int pal = std::strcmp(f.rate, "25") == 0;
        EXPECT_EQ(CheckDVDFileStreamInfo(&v, pal, 2), 1);
        EXPECT_EQ(CheckDVDFileStreamInfo(&v, 1 - pal, 2), 0);
    } else {
        EXPECT_EQ(CheckDVDFileStreamInfo(&v, 0, 2), 0);
    }

    if (!f.audioKind) return;
    MEDIA_STREAM_INFO a;
    ASSERT_EQ(GetDVDFileStreamInfo(path.c_str(), 0, 0, &a), 1);
    EXPECT_EQ(a.kind, f.audioKind);
    std::istringstream audio(Probe(f.name, "a:0", "sample_rate,channels,bit_rate"));
    int sampleRate = 0, channels = 0;
    long bitRate = 0;
    audio >> sampleRate >> channels >> bitRate;
    if (a.kind == MEDIA_STREAM_MPEG_AUDIO) {
        static const int kRates[] = {44100, 48000, 32000};
        EXPECT_EQ(a.audio.layer, 2);
        EXPECT_EQ(kRates[a.audio.samplingIndex], sampleRate);
        EXPECT_EQ(a.audio.mode == 3 ? 1 : 2, channels);
        static const int kLayer2[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
        EXPECT_EQ(kLayer2[a.audio.bitrateIndex] * 1000, bitRate);
        EXPECT_EQ(CheckDVDFileStreamInfo(&a, 0, 2), sampleRate == 48000 ? 1 : 0);
    } else if (a.kind == MEDIA_STREAM_AC3) {
        EXPECT_EQ(a.ac3.fscod, 0);
        static const int kAc3[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
        EXPECT_EQ(kAc3[a.ac3.frmsizecod / 2] * 1000, bitRate);
        EXPECT_EQ(a.ac3.acmod, channels == 2 ? 2 : a.ac3.acmod);
        EXPECT_EQ(CheckDVDFileStreamInfo(&a, 0, 2), 1);
    } else {
        EXPECT_EQ(CheckDVDFileStreamInfo(&a, 0, 2), 0);
    }
}

TEST_P(ProgramStreams, DemultiplexMatchesStreamCopy) {
    const Fixture& f = GetParam();
    MakeStream(f.name, f.size, f.rate, f.sampleRate, f.options);
    auto path = WPathOf(f.name);
    auto videoOut = WPathOf(std::string(f.name) + ".m2v");
    auto audioOut = WPathOf(std::string(f.name) + ".aud");
    auto timing = WPathOf(std::string(f.name) + ".inf");
    std::vector<int> percents;
    auto progress = [](int percent, void* user) {
        static_cast<std::vector<int>*>(user)->push_back(percent);
        return 1;
    };
    ASSERT_EQ(DemultiplexFile(path.c_str(), videoOut.c_str(), f.audioKind ? audioOut.c_str() : nullptr,
                              0, 0, timing.c_str(), progress, &percents),
              1);
    ASSERT_FALSE(percents.empty());
    EXPECT_GE(percents.back(), 99);  // the end code after the last packet is not counted
    for (size_t i = 1; i < percents.size(); ++i) EXPECT_LT(percents[i - 1], percents[i]);

    std::string copy = PathOf(std::string(f.name) + ".copy.m2v");
    std::string cmd = "ffmpeg -loglevel error -y -i '" + PathOf(f.name) + "' -map 0:v:0 -c copy -f " +
                      (std::strstr(f.options, "vcd") ? "mpeg1video" : "mpeg2video") + " '" + copy + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(ReadAll(plat::WideToUtf8(videoOut)), ReadAll(copy)) << "video differs";
    if (f.copyFormat) {
        std::string acopy = PathOf(std::string(f.name) + ".copy.aud");
        cmd = "ffmpeg -loglevel error -y -i '" + PathOf(f.name) + "' -map 0:a:0 -c copy -f " +
              f.copyFormat + " '" + acopy + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_EQ(ReadAll(plat::WideToUtf8(audioOut)), ReadAll(acopy)) << "audio differs";
    }

    // Every timing entry carries a presentation time that ffprobe reports for a frame.
    auto t = ReadAll(plat::WideToUtf8(timing));
    ASSERT_GE(t.size(), 16u + 12u + 8u);
    ASSERT_EQ((t.size() - 16 - 8) % 12, 0u);
    std::set<long long> framePts;
    std::istringstream frames(RunCommand("ffprobe -v error -select_streams v:0 -show_entries frame=pts "
                                  "-of default=noprint_wrappers=1:nokey=1 '" + PathOf(f.name) + "'"));
    for (long long p; frames >> p;) framePts.insert(p);
    auto readDouble = [&](size_t at) {
        double d;
        std::memcpy(&d, t.data() + at, 8);
        return d;
    };
    double minimum = 1e300;
    int lastNumber = 0, entries = 0;
    size_t at = 16;
    for (;; at += 12) {
        int32_t number;
        std::memcpy(&number, t.data() + at, 4);
        double stamp = readDouble(at + 4);
        if (number == -1) {
            EXPECT_EQ(stamp, -1.0);
            break;
        }
        ++entries;
        EXPECT_GT(number, lastNumber);
        lastNumber = number;
        EXPECT_EQ(std::fmod(stamp, 300.0), 0.0);
        EXPECT_TRUE(framePts.count(static_cast<long long>(stamp / 300))) << stamp / 300;
        minimum = std::min(minimum, stamp);
    }
    // MPEG-1 packets yield no time stamps, so a system stream gets no entries.
    const bool mpeg1 = std::strstr(f.options, "vcd") != nullptr;
    if (mpeg1) {
        EXPECT_EQ(entries, 0);
        EXPECT_EQ(readDouble(0), vts::kTimingNone);
        return;
    }
    EXPECT_GE(entries, 10);
    EXPECT_EQ(readDouble(0), minimum);
    const double audioMin = readDouble(at + 12);
    if (f.audioKind)
        EXPECT_EQ(readDouble(8), audioMin);
    else
        EXPECT_EQ(audioMin, vts::kTimingNone);
}

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }

INSTANTIATE_TEST_SUITE_P(Ffmpeg, ProgramStreams, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             return n.substr(0, n.find('.'));
                         });

TEST(Demultiplex, CancelAtHalfLeavesNoFiles) {
    MakeStream("cancel.mpg", "720x480", "30000/1001", 48000, "-target ntsc-dvd");
    auto path = WPathOf("cancel.mpg");
    auto v = WPathOf("cancel.m2v"), a = WPathOf("cancel.ac3"), t = WPathOf("cancel.inf");
    auto stopAtHalf = [](int percent, void*) { return percent >= 50 ? 0 : 1; };
    EXPECT_EQ(DemultiplexFile(path.c_str(), v.c_str(), a.c_str(), 0, 0, t.c_str(), stopAtHalf, nullptr), 0);
    for (const auto& p : {v, a, t}) EXPECT_NE(std::fopen(plat::WideToUtf8(p).c_str(), "rb") != nullptr, true);
}

TEST(Demultiplex, AudioOnlyWithTiming) {
    MakeStream("audio_only.mpg", "720x480", "30000/1001", 48000, "-target ntsc-dvd");
    auto path = WPathOf("audio_only.mpg");
    auto a = WPathOf("audio_only.ac3"), t = WPathOf("audio_only.inf");
    ASSERT_EQ(DemultiplexFile(path.c_str(), nullptr, a.c_str(), 0, 0, t.c_str(), nullptr, nullptr), 1);
    auto bytes = ReadAll(plat::WideToUtf8(t));
    ASSERT_EQ(bytes.size(), 16u + 12u + 8u);
    double v0, a0, tail;
    std::memcpy(&v0, bytes.data(), 8);
    std::memcpy(&a0, bytes.data() + 8, 8);
    std::memcpy(&tail, bytes.data() + 28, 8);
    EXPECT_EQ(v0, vts::kTimingNone);
    EXPECT_NE(a0, vts::kTimingNone);
    EXPECT_EQ(a0, tail);
}

TEST(Demultiplex, RefusesBadArguments) {
    MakeStream("args.mpg", "720x480", "30000/1001", 48000, "-target ntsc-dvd");
    auto path = WPathOf("args.mpg");
    auto v = WPathOf("args.m2v");
    EXPECT_EQ(DemultiplexFile(path.c_str(), nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(DemultiplexFile(path.c_str(), v.c_str(), nullptr, 1, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(DemultiplexFile(path.c_str(), v.c_str(), nullptr, -1, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(std::fopen(plat::WideToUtf8(v).c_str(), "rb"), nullptr) << "nothing written";
}

}  // namespace

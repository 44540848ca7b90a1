// The audio engine's streams judged by ffprobe and ffmpeg: format, rate, channels and bit
// rate as declared, every frame's CRC checked, and the decoded sound close to the source.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "encoder/api/media_grab.h"
#include "encoder/api/mpegencoder.h"
#include "encoder/tests/audio_support.h"
#include "encoder/tests/video_support.h"

using namespace enctest;
using namespace mpegenc;

namespace {

struct Case {
    const char* name;
    int layer, mode, model, bitrateIndex, rate;
    const char* codec;
    int kbps;
    double minSnr;
    bool crcCheck;  // ffmpeg checks a fixed 256 bits in Layer I, too many for joint stereo
};

class AudioTool : public ::testing::TestWithParam<Case> {};

// SNR in dB of the decoded PCM against the source, after lining the two up.
double Snr(const std::vector<int16_t>& src, const std::vector<unsigned char>& dec, int channels) {
    const size_t n = std::min(src.size(), dec.size() / 2);
    auto at = [&](size_t i) { return static_cast<int16_t>(dec[2 * i] | (dec[2 * i + 1] << 8)); };
    double best = -1e9;
    for (int delay = 0; delay <= 1200; ++delay) {
        double s = 0, e = 0;
        for (size_t i = 4800; i + channels * delay + 4800 < n; ++i) {
            const double a = src[i], b = at(i + channels * delay);
            s += a * a;
            e += (a - b) * (a - b);
        }
        if (e > 0) best = std::max(best, 10 * std::log10(s / e));
        else if (s > 0) return 200;
    }
    return best;
}

TEST_P(AudioTool, FfmpegReadsAndDecodesWithoutError) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
    const Case& c = GetParam();
    MpegAudioParam p = AudioPreset(c.rate == 48000 ? 2 : 10);
    p.layer = c.layer;
    p.mode = c.mode;
    p.psychoacoustic_model = c.model;
    p.bitrate_index = c.bitrateIndex;
    p.sample_rate = c.rate;
    const int channels = c.mode == 3 ? 1 : 2;
    PcmSource src;
    src.channels = channels;
    src.samples = MusicSignal(c.rate, 3.0);
    if (channels == 1)  // the left channel alone
        for (size_t i = 0; i < src.samples.size() / 2; ++i) src.samples[i] = src.samples[2 * i];
    src.samples.resize(src.samples.size() / 2 * channels);
    const auto out = TestDir() / (std::string("tool_") + c.name + ".mp2");
    EngineContext context;
    ASSERT_EQ(EncodeAudio(context, p, src, out), 1);

    std::string text;
    ASSERT_EQ(RunCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate "
                         "-of default=nw=1 " + out.string(), &text), 0) << text;
    EXPECT_NE(text.find(std::string("codec_name=") + c.codec), std::string::npos) << text;
    EXPECT_NE(text.find("sample_rate=" + std::to_string(c.rate)), std::string::npos) << text;
    EXPECT_NE(text.find("channels=" + std::to_string(channels)), std::string::npos) << text;
    EXPECT_NE(text.find("bit_rate=" + std::to_string(c.kbps * 1000)), std::string::npos) << text;

    const std::string detect = c.crcCheck ? "crccheck+explode" : "explode";
    EXPECT_EQ(RunCommand("ffmpeg -v error -err_detect " + detect + " -i " + out.string() + " -f null -", &text), 0)
        << text;
    EXPECT_EQ(text, "");

    const auto pcm = TestDir() / (std::string("tool_") + c.name + ".raw");
    const std::string ac = " -f s16le -ac " + std::to_string(channels) + " ";
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -i " + out.string() + ac + pcm.string(), &text), 0) << text;
    const double snr = Snr(src.samples, ReadAll(pcm), channels);
    RecordProperty("snr_db", std::to_string(snr));
    std::printf("%s: SNR %.2f dB\n", c.name, snr);
    EXPECT_GT(snr, c.minSnr);

    // For the record: twolame at the same settings (psychoacoustic model included), through
    // the same decoder.
    if (c.layer == 2 && HaveTool("twolame")) {
        const auto src16 = TestDir() / (std::string("src_") + c.name + ".raw");
        WriteAll(src16, std::vector<unsigned char>(reinterpret_cast<const unsigned char*>(src.samples.data()),
                                                   reinterpret_cast<const unsigned char*>(src.samples.data() + src.samples.size())));
        const auto tl = TestDir() / (std::string("twolame_") + c.name + ".mp2");
        const std::string mode = c.mode == 1 ? "j" : c.mode == 3 ? "m" : "s";
        if (RunCommand("twolame -r -s " + std::to_string(c.rate) + " -N " + std::to_string(channels) + " -m " + mode +
                       " -P " + std::to_string(c.model) + " -b " + std::to_string(c.kbps) + " " + src16.string() + " " + tl.string()) == 0 &&
            RunCommand("ffmpeg -v error -y -i " + tl.string() + ac + pcm.string()) == 0)
            std::printf("%s: twolame SNR %.2f dB\n", c.name, Snr(src.samples, ReadAll(pcm), channels));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, AudioTool,
    ::testing::Values(Case{"l2_48k_256", 2, 0, 2, 12, 48000, "mp2", 256, 15, true},
                      Case{"l2_44k_224", 2, 0, 2, 11, 44100, "mp2", 224, 15, true},
                      Case{"l2_32k_joint_96", 2, 1, 2, 6, 32000, "mp2", 96, 3, true},
                      Case{"l2_48k_model1_192", 2, 0, 1, 10, 48000, "mp2", 192, 10, true},
                      Case{"l1_48k_384", 1, 0, 2, 12, 48000, "mp1", 384, 15, true},
                      Case{"l1_44k_joint_192", 1, 1, 1, 6, 44100, "mp1", 192, 3, false},
                      // One channel: 128 kbit/s at 48 kHz and 64 kbit/s at 44.1 kHz take the 27-subband
                      // table, 48 kbit/s at 32 kHz the 12-subband one.
                      Case{"l2_48k_mono_128", 2, 3, 2, 8, 48000, "mp2", 128, 15, true},
                      Case{"l2_44k_mono_64", 2, 3, 2, 4, 44100, "mp2", 64, 8, true},
                      Case{"l2_32k_mono_model1_48", 2, 3, 1, 2, 32000, "mp2", 48, 3, true},
                      Case{"l1_32k_mono_128", 1, 3, 2, 4, 32000, "mp1", 128, 10, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A one-channel file through the encoder class and the real grab stage, which hands the
// engine stereo: the stream (48 kHz, resampled from the file's 44.1 kHz, and 44.1 kHz) holds
// the file's sound in both channels.
TEST(AudioClassTool, OneChannelFileThroughTheGrabStage) {
    for (const char* t : {"ffmpeg", "ffprobe"})
        if (!HaveTool(t)) GTEST_SKIP() << t << " missing";
    SetMediaGrabFactory(nullptr);
    std::vector<int16_t> mono = MusicSignal(44100, 2.0);
    for (size_t i = 0; i < mono.size() / 2; ++i) mono[i] = mono[2 * i];  // the left channel alone
    mono.resize(mono.size() / 2);
    const auto raw = TestDir() / "class_mono.s16", wav = TestDir() / "class_mono.wav";
    WriteAll(raw, std::vector<unsigned char>(reinterpret_cast<const unsigned char*>(mono.data()),
                                             reinterpret_cast<const unsigned char*>(mono.data() + mono.size())));
    std::string text;
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -f s16le -ar 44100 -ac 1 -i " + raw.string() + " " + wav.string(), &text), 0)
        << text;
    struct Case {
        tag_AUDIO_FORMAT format;
        int rate, kbps;
    } cases[] = {{AUDIO_FORMAT_48000, 48000, 256}, {AUDIO_FORMAT_44100, 44100, 224}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const auto out = TestDir() / ("class_mono_" + std::to_string(c.rate) + ".mp2");
        {
            CMpegAudioEncoder enc(c.format);
            ASSERT_EQ(enc.Encode(WPath(wav).c_str(), WPath(out).c_str(), nullptr, nullptr), ENCODE_ERR_NONE)
                << std::hex << enc.GetDirectShowErr();
        }
        ASSERT_EQ(RunCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate "
                             "-of default=nw=1 " + out.string(), &text), 0) << text;
        EXPECT_NE(text.find("codec_name=mp2"), std::string::npos) << text;
        EXPECT_NE(text.find("sample_rate=" + std::to_string(c.rate)), std::string::npos) << text;
        EXPECT_NE(text.find("channels=2"), std::string::npos) << text;
        EXPECT_NE(text.find("bit_rate=" + std::to_string(c.kbps * 1000)), std::string::npos) << text;
        EXPECT_EQ(RunCommand("ffmpeg -v error -err_detect crccheck+explode -i " + out.string() + " -f null -", &text), 0)
            << text;
        // The decoded stream against ffmpeg's own conversion of the file to stereo at the
        // stream's rate (both channels of it carry the one channel).
        const auto ref = TestDir() / "class_mono_ref.s16", dec = TestDir() / "class_mono_dec.s16";
        ASSERT_EQ(RunCommand("ffmpeg -v error -y -i " + wav.string() + " -f s16le -ac 2 -ar " + std::to_string(c.rate) +
                             " " + ref.string(), &text), 0) << text;
        ASSERT_EQ(RunCommand("ffmpeg -v error -y -i " + out.string() + " -f s16le -ac 2 " + dec.string(), &text), 0)
            << text;
        const auto refBytes = ReadAll(ref);
        std::vector<int16_t> source(refBytes.size() / 2);
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = static_cast<int16_t>(refBytes[2 * i] | (refBytes[2 * i + 1] << 8));
        const double snr = Snr(source, ReadAll(dec), 2);
        std::printf("one-channel file at %d Hz: SNR %.2f dB\n", c.rate, snr);
        EXPECT_GT(snr, 20);
    }
}

}  // namespace

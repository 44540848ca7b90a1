// The MPEG-1 audio engine: tables, filterbank, model 2, frame layout, padding, scale factor
// selection, CRC, quantisation, failures and the run through CMpegAudioEncoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "encoder/api/media_grab.h"
#include "encoder/api/mpegencoder.h"
#include "encoder/audio/audio_analysis.h"
#include "encoder/audio/audio_engine.h"
#include "encoder/audio/audio_tables.h"
#include "encoder/common/cpu.h"
#include "encoder/common/engine_state.h"
#include "encoder/tests/audio_support.h"
#include "encoder/tests/engine_support.h"

using namespace enctest;
using namespace mpegenc;
using namespace mpegenc::audio;

namespace {

// Walks the stream by computing each frame's size from its own header, without searching for sync
// words. A wrong size or padding bit therefore misaligns the frames after it, and the callers'
// header and size checks catch that. A last frame that is cut short is returned at its real
// length.
std::vector<std::vector<unsigned char>> SplitFrames(const std::vector<unsigned char>& s) {
    std::vector<std::vector<unsigned char>> frames;
    size_t pos = 0;
    while (pos + 4 <= s.size()) {
        const int layer = 4 - ((s[pos + 1] >> 1) & 3);
        const int kbps = bitrate_kbps(layer, s[pos + 2] >> 4);
        const int rate = (s[pos + 2] >> 2 & 3) == 0 ? 44100 : (s[pos + 2] >> 2 & 3) == 1 ? 48000 : 32000;
        const int pad = (s[pos + 2] >> 1) & 1;
        const size_t size = layer == 1 ? (12 * kbps * 1000 / rate + pad) * 4 : 144 * kbps * 1000 / rate + pad;
        frames.emplace_back(s.begin() + pos, s.begin() + std::min(s.size(), pos + size));
        pos += size;
    }
    return frames;
}

TEST(AudioTables, ScaleFactorsAllocationAndWindow) {
    EXPECT_DOUBLE_EQ(scale_factors()[0], 2.0);
    EXPECT_NEAR(scale_factors()[3], 1.0, 1e-15);
    // Index 63 lies past 62, the index that scale_factor_index gives for silence, and holds a tiny
    // non-zero value.
    EXPECT_EQ(scale_factors()[63], 1e-20);
    EXPECT_EQ(kAnalysisWindow[0], 0.0);
    EXPECT_EQ(kAnalysisWindow[1], -0.000000477);
    EXPECT_EQ(kAnalysisWindow[256], 0.035780907);
    EXPECT_EQ(kAnalysisWindow[320], 0.003134727);
    EXPECT_EQ(kAnalysisWindow[511], 0.000000477);
    // The bound is the value at entry 256, so this makes the centre of the window its largest
    // magnitude.
    for (int i = 0; i < 512; ++i) EXPECT_LE(std::fabs(kAnalysisWindow[i]), 0.035780907);
    struct { int kbps, channels, rate, table, sblimit; } cases[] = {
        {256, 2, 48000, 0, 27}, {224, 2, 44100, 1, 30}, {96, 2, 48000, 2, 8},  {80, 2, 48000, 2, 8},  {112, 2, 48000, 0, 27},
        {128, 1, 44100, 1, 30}, {64, 1, 44100, 0, 27}, {96, 1, 32000, 1, 30},  {96, 2, 32000, 3, 12}, {64, 2, 44100, 2, 8},
    };
    // The table follows the rate per channel. At 48 kHz, 112 kbps over two channels is 56 each and
    // takes table 0, while 96 over two is 48 each and takes table 2. The same 48 each at 32 kHz
    // takes table 3.
    for (auto c : cases) {
        SCOPED_TRACE(c.kbps);
        EXPECT_EQ(choose_alloc_table(c.kbps, c.channels, c.rate), c.table);
        EXPECT_EQ(alloc_table(c.table).sblimit, c.sblimit);
    }
    EXPECT_EQ(bitrate_kbps(2, 12), 256);
    EXPECT_EQ(bitrate_kbps(1, 14), 448);
    // The two bounds place power below the step count but not below half of it. For 3 steps this
    // leaves 2 as the only whole number.
    for (int c = 0; c < 17; ++c) {
        EXPECT_DOUBLE_EQ(kQuantClass[c].b, kQuantClass[c].a - 1);
        EXPECT_LT(kQuantClass[c].power, kQuantClass[c].steps);
        EXPECT_GE(2 * kQuantClass[c].power, kQuantClass[c].steps);
    }
}

TEST(AudioAnalysis, FilterbankSilenceAndSine) {
    AudioAnalysisPtr a = make_audio_analysis();
    ASSERT_TRUE(a);
    int16_t zero[32] = {};
    double out[32];
    // Twenty blocks are 640 samples, more than the 512 of the window, so the history has been
    // replaced completely by the last step. The zeros must be exact.
    for (int i = 0; i < 20; ++i) analysis_step(*a, 0, zero, out);
    for (double v : out) EXPECT_EQ(v, 0.0);
    reset_audio_analysis(*a);
    double peak[32] = {};
    for (int blk = 0; blk < 60; ++blk) {
        int16_t x[32];
        // The phase runs on through blk * 32 + i, so the blocks join into one continuous tone. At
        // 48 kHz each subband is 750 Hz wide, which puts 1000 Hz into subband 1.
        for (int i = 0; i < 32; ++i) x[i] = static_cast<int16_t>(32767 * std::sin(2 * M_PI * 1000 * (blk * 32 + i) / 48000.0));
        analysis_step(*a, 1, x, out);
        for (int sb = 0; sb < 32; ++sb) peak[sb] = std::max(peak[sb], std::fabs(out[sb]));
    }
    EXPECT_EQ(std::max_element(peak, peak + 32) - peak, 1);
    EXPECT_GT(peak[1], 0.5);
}

// The AVX2 and SSE2 forms of the filterbank and of model 2's spectrum give the same values
// bit for bit (the stream must not depend on the processor): subband samples and SMRs of
// loud noise that reaches every subband and both channels' histories.
TEST(AudioAnalysis, VectorFormsAgree) {
    if (detect_vector_level() < kVectorAvx2) GTEST_SKIP() << "no AVX2 on this processor";
    std::vector<double> results[2];
    // The level doubles as the index into results, so the two constants must be 0 and 1.
    for (int level : {kVectorSse2, kVectorAvx2}) {
        set_vector_level(level);
        AudioAnalysisPtr a = make_audio_analysis();
        ASSERT_TRUE(a);
        // The seed restarts for each level, so both forms see identical samples.
        uint32_t seed = 7;
        std::vector<int16_t> frame(1152);
        for (int f = 0; f < 4; ++f)
            for (int ch = 0; ch < 2; ++ch) {
                for (int16_t& v : frame) {
                    seed = seed * 1664525u + 1013904223u;
                    v = static_cast<int16_t>(seed >> 16);
                }
                // 36 blocks of 32 samples make up the 1152 of the frame that model 2 then analyses
                // whole.
                for (int blk = 0; blk < 36; ++blk) {
                    double out[32];
                    analysis_step(*a, ch, frame.data() + 32 * blk, out);
                    results[level].insert(results[level].end(), out, out + 32);
                }
                double smr[32];
                model2_smr(*a, frame.data(), ch, 2, 48000, smr);
                results[level].insert(results[level].end(), smr, smr + 32);
            }
    }
    // The level is process-wide state as far as this test is concerned, so the detected one is put
    // back for the tests that follow.
    set_vector_level(detect_vector_level());
    // Equal sizes must be asserted first, since memcmp reads both arrays over the length of the
    // first. It compares bits, so even 0.0 against -0.0 would fail.
    ASSERT_EQ(results[0].size(), results[1].size());
    EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(double)), 0);
    // Guards against an empty agreement in which both forms return nothing but zeros.
    EXPECT_NE(results[0], std::vector<double>(results[0].size(), 0.0));
}

TEST(AudioAnalysis, Model2ThresholdAnchorsAndLoudness) {
    struct { int rate; double line0; } anchors[] = {{32000, 1.016e10}, {44100, 4.884e8}, {48000, 2.476e8}};
    for (auto a : anchors) {
        // The anchors span two orders of magnitude, so the ratio is compared, within one percent,
        // and not the difference.
        EXPECT_NEAR(model2_abs_threshold(a.rate, 0) / a.line0, 1.0, 0.01);
        double lo = 1e300;
        for (int k = 0; k < 513; ++k) lo = std::min(lo, model2_abs_threshold(a.rate, k));
        EXPECT_NEAR(lo, 4855, 15);
        if (a.rate != 32000) {
            EXPECT_DOUBLE_EQ(model2_abs_threshold(a.rate, 512), 6.0777e13);
        }
    }
    // A loud tone in subband 2 needs far more SNR there than in silent high subbands.
    AudioAnalysisPtr a = make_audio_analysis();
    ASSERT_TRUE(a);
    std::vector<int16_t> tone(1152);
    // Subband 2 covers 1500 to 2250 Hz at 48 kHz, so 1900 Hz lies well inside it.
    for (int i = 0; i < 1152; ++i) tone[i] = static_cast<int16_t>(20000 * std::sin(2 * M_PI * 1900 * i / 48000.0));
    double smr[32];
    // The same frame goes in three times so that the model's history holds the tone too. Each call
    // overwrites smr, and only the last result is checked.
    for (int f = 0; f < 3; ++f) model2_smr(*a, tone.data(), 0, 2, 48000, smr);
    EXPECT_GT(smr[2], 10);
    EXPECT_LT(smr[25], 0);
}

TEST(AudioAnalysis, Model1TablesAtKnownEntries) {
    // Entry 0 is empty; the last entry sits on the top band boundary. Layer II rows are the
    // standard's printed ones (at 32 kHz entries 117 and 121 at lines 360 and 392); Layer I rows
    // take the Layer II row at twice the line.
    struct Row {
        // One expected table entry: its index, its spectral line, the position in bark and the
        // threshold in quiet in dB.
        int entry, line;
        double bark, quiet;
    };
    struct {
        int layer, rate;
        size_t entries, bounds;
        int top;
        Row rows[4];
        int bound3;
    } cases[] = {
        {2, 48000, 127, 27, 432, {{1, 1, 0.463, 42.10}, {49, 50, 14.111, -1.88}, {60, 72, 16.287, -4.97}, {97, 200, 22.113, 8.33}}, 5},
        {2, 44100, 131, 27, 464, {{1, 1, 0.425, 45.05}, {49, 50, 13.577, -0.96}, {73, 100, 17.680, -2.06}, {97, 200, 21.677, 6.15}}, 5},
        {2, 32000, 133, 25, 480, {{1, 1, 0.309, 58.23}, {117, 360, 22.941, 16.54}, {121, 392, 23.272, 23.01}, {132, 480, 23.923, 51.04}}, 10},
        {1, 48000, 103, 25, 216, {{1, 1, 0.925, 24.17}, {49, 50, 18.166, -0.51}, {60, 72, 20.300, 2.86}, {102, 216, 24.597, 68.00}}, 4},
        {1, 44100, 107, 25, 232, {{1, 1, 0.850, 25.87}, {49, 50, 17.680, -2.06}, {73, 100, 21.677, 6.15}, {106, 232, 24.574, 68.00}}, 5},
        {1, 32000, 103, 24, 240, {{1, 1, 0.617, 33.44}, {49, 50, 15.841, -4.82}, {93, 180, 22.941, 16.54}, {97, 200, 23.345, 24.90}}, 6},
    };
    for (const auto& c : cases) {
        // Packs layer and rate into one number for the failure message: Layer II at 48 kHz shows
        // as 248000.
        SCOPED_TRACE(c.layer * 100000 + c.rate);
        const auto t = model1_frequency_table(c.layer, c.rate);
        ASSERT_EQ(t.size(), c.entries);
        EXPECT_EQ(t[0].line, 0);
        for (const Row& r : c.rows) {
            SCOPED_TRACE(r.entry);
            EXPECT_EQ(t[r.entry].line, r.line);
            EXPECT_DOUBLE_EQ(t[r.entry].bark, r.bark);
            EXPECT_DOUBLE_EQ(t[r.entry].threshold, r.quiet);
        }
        EXPECT_EQ(t[48].line, 48);
        EXPECT_EQ(t.back().line, c.top);
        // Starts at 2 because entry 0 is a placeholder and entry 1 has no real predecessor.
        for (size_t e = 2; e < t.size(); ++e) {
            EXPECT_GT(t[e].line, t[e - 1].line) << e;
            EXPECT_GT(t[e].bark, t[e - 1].bark) << e;
        }
        const auto b = model1_band_bounds(c.layer, c.rate);
        ASSERT_EQ(b.size(), c.bounds);
        EXPECT_EQ(b.front(), 1);
        EXPECT_EQ(b[3], c.bound3);
        EXPECT_EQ(b.back(), c.top);
        for (size_t i = 1; i < b.size(); ++i) {
            EXPECT_GT(b[i], b[i - 1]);
            // Each boundary has to be found among the table's lines. The search skips the
            // placeholder at entry 0.
            EXPECT_TRUE(std::any_of(t.begin() + 1, t.end(), [&](const Model1Entry& x) { return x.line == b[i]; }))
                << "boundary " << b[i] << " is an entry";
        }
    }
    // The threshold in quiet is capped at 68 dB at the top of the 44.1 and 48 kHz tables.
    EXPECT_EQ(model1_frequency_table(2, 44100)[120].threshold, 68.0);
    // Spot checks close to the top, where the loop above tests only order and membership.
    EXPECT_EQ(model1_band_bounds(2, 44100)[24], 264);
    EXPECT_EQ(model1_band_bounds(2, 48000)[25], 328);
}

TEST(AudioAnalysis, Model1TonePeaksInItsSubbandAndSilenceIsMasked) {
    AudioAnalysisPtr a = make_audio_analysis();
    ASSERT_TRUE(a);
    std::vector<int16_t> tone(1152), silence(1152, 0);
    // 1000 Hz completes exactly 24 cycles in 1152 samples at 48 kHz, so repeating the buffer below
    // continues the tone without a jump.
    for (int i = 0; i < 1152; ++i) tone[i] = static_cast<int16_t>(20000 * std::sin(2 * M_PI * 1000 * i / 48000.0));
    double maxScale[2][32], smr[2][32];
    for (int sb = 0; sb < 32; ++sb) {
        // The scale factors are made up by hand and must fit the signal: 1.0 in the tone's subband
        // and the smallest usable factor elsewhere, and throughout the silent channel.
        maxScale[0][sb] = sb == 1 ? 1.0 : scale_factors()[62];
        maxScale[1][sb] = scale_factors()[62];
    }
    const int16_t* pcm[2] = {tone.data(), silence.data()};
    for (int f = 0; f < 3; ++f) model1_smr(*a, pcm, maxScale, 2, 2, 48000, 128, 27, smr);
    int best = 0;
    // Only the 27 subbands passed as the limit are compared.
    for (int sb = 0; sb < 27; ++sb)
        if (smr[0][sb] > smr[0][best]) best = sb;
    EXPECT_EQ(best, 1);
    EXPECT_GT(smr[0][1], 30);
    EXPECT_LT(smr[0][20], 0);
    for (int sb = 0; sb < 27; ++sb) EXPECT_LT(smr[1][sb], 0) << sb;
    // Layer I at 44.1 kHz runs its 512-point analysis on the same tone.
    reset_audio_analysis(*a);
    // At 44.1 kHz a subband is about 689 Hz wide, so 1000 Hz still falls into subband 1 and row 0
    // of maxScale fits unchanged. The analysis was reset so that no history of the 48 kHz run
    // leaks in.
    std::vector<int16_t> l1(448);
    for (int i = 0; i < 448; ++i) l1[i] = static_cast<int16_t>(20000 * std::sin(2 * M_PI * 1000 * i / 44100.0));
    const int16_t* pcm1[1] = {l1.data()};
    for (int f = 0; f < 3; ++f) model1_smr(*a, pcm1, maxScale, 1, 1, 44100, 192, 32, smr);
    EXPECT_GT(smr[0][1], 20);
    EXPECT_LT(smr[0][30], 0);
}

TEST(AudioEngine, ScaleFactorIndexScfsiCrcAndQuantiser) {
    // A lower index means a larger factor. Silence takes the last index, 62, and a value above the
    // largest factor is held at index 0.
    EXPECT_EQ(scale_factor_index(0.0), 62);
    EXPECT_EQ(scale_factor_index(2.0), 0);
    EXPECT_EQ(scale_factor_index(1.0), 3);
    EXPECT_EQ(scale_factor_index(5.0), 0);
    struct { int in[3]; int scfsi; int out[3]; } cases[] = {
        {{10, 62, 62}, 3, {10, 62, 62}},  // loud then silent: pattern 122
        {{10, 10, 10}, 2, {10, 10, 10}},  // 111
        {{10, 30, 50}, 0, {10, 30, 50}},  // 123
        {{10, 11, 11}, 2, {10, 10, 10}},  // 111 from classes 1, 2
        {{10, 12, 30}, 1, {10, 10, 30}},  // 113
        {{12, 10, 30}, 2, {10, 10, 10}},  // 222
        {{12, 11, 10}, 2, {10, 10, 10}},  // 333
        {{10, 12, 11}, 2, {10, 10, 10}},  // 444
    };
    // choose_scfsi rewrites the three indices in place, so it gets a copy. Where an index changes
    // in these cases it goes down, to a larger factor: {10, 12, 30} becomes {10, 10, 30}, and a
    // quieter part is covered by its louder neighbour's factor.
    for (auto& c : cases) {
        int idx[3] = {c.in[0], c.in[1], c.in[2]};
        EXPECT_EQ(choose_scfsi(idx), c.scfsi) << c.in[0] << " " << c.in[1] << " " << c.in[2];
        EXPECT_EQ(idx[0], c.out[0]);
        EXPECT_EQ(idx[1], c.out[1]);
        EXPECT_EQ(idx[2], c.out[2]);
    }
    unsigned crc = 0xFFFF;  // the check value of this CRC over "123456789"
    // The running value is carried in crc from call to call, eight bits at a time.
    for (const char* s = "123456789"; *s; ++s) crc_update(static_cast<unsigned char>(*s), 8, &crc);
    EXPECT_EQ(crc, 0xAEE7u);
    // Quantiser: extremes and zero of the 3-step and 65,535-step classes.
    EXPECT_EQ(quantise_layer2(-0.999, 0), 0u);
    // Zero falls on the middle code, (steps - 1) / 2: 1 of 3 steps and 32767 of 65,535. The top
    // code is steps - 1, so the all-ones code 65535 stays unused.
    EXPECT_EQ(quantise_layer2(0.0, 0), 1u);
    EXPECT_EQ(quantise_layer2(0.999, 0), 2u);
    EXPECT_EQ(quantise_layer2(0.0, 16), 32767u);
    EXPECT_EQ(quantise_layer2(0.99999, 16), 65534u);
}

class AudioRun : public ::testing::Test {
protected:
    // Held by the fixture so that it lives as long as the test, including the engine_error_code()
    // calls after a run.
    BoundEngine engine_;
    // Every run in a test writes to this same path, so a result has to be read before the next run
    // starts.
    std::filesystem::path out = TestDir() / "engine.mp2";
};

TEST_F(AudioRun, PresetFramesHeadersAndPadding) {
    struct { int preset; unsigned frames; size_t size; unsigned char b2; } cases[] = {
        {2, 48000, 768, 0xC4}, {10, 44100, 731, 0xB0}};
    for (auto c : cases) {
        SCOPED_TRACE(c.preset);
        PcmSource src;
        src.samples = MusicSignal(c.frames, 1.0);
        ASSERT_EQ(EncodeAudio(TestContext(), AudioPreset(c.preset), src, out), 1);
        auto frames = SplitFrames(ReadAll(out));
        // Rounds up, since a partial last frame is still written whole: 48000 samples give 42
        // frames and 44100 give 39.
        EXPECT_EQ(frames.size(), (c.frames + 1151) / 1152);
        std::vector<int> pads;
        for (auto& f : frames) {
            ASSERT_GE(f.size(), 4u);
            EXPECT_EQ(f[0], 0xFF);
            EXPECT_EQ(f[1], 0xFC);
            // The mask removes the padding bit, which varies from frame to frame. What remains is
            // the bitrate index and the sample rate: 0xC4 is index 12 at 48 kHz.
            EXPECT_EQ(f[2] & 0xFD, c.b2);
            EXPECT_EQ(f[3], 0x00);
            pads.push_back((f[2] >> 1) & 1);
            EXPECT_EQ(f.size(), c.size + pads.back());
        }
        // At 224 kbps and 44.1 kHz a frame is 144 * 224000 / 44100 = 731 3/7 bytes. Three frames
        // in seven therefore carry an extra byte, and the list shows that cycle twice. At 48 kHz
        // the size is exactly 768 and no frame is padded.
        if (c.preset == 10)
            EXPECT_EQ(std::vector<int>(pads.begin(), pads.begin() + 14),
                      (std::vector<int>{0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0}));
        else
            EXPECT_EQ(std::count(pads.begin(), pads.end(), 1), 0);
        // Progress: whole percents only, each once, ending at 100.
        EXPECT_LE(src.percents.size(), 101u);
        EXPECT_EQ(src.percents.back(), 100);
        for (size_t i = 1; i < src.percents.size(); ++i) EXPECT_NE(src.percents[i], src.percents[i - 1]);
    }
}

TEST_F(AudioRun, LengthsSilenceAndFailures) {
    struct { unsigned frames; size_t expectFrames; } lengths[] = {{1000, 1}, {1152, 1}, {1153, 2}};
    for (auto l : lengths) {
        PcmSource src;
        // The samples are interleaved stereo, hence two values per frame.
        src.samples.assign(l.frames * 2, 0);
        ASSERT_EQ(EncodeAudio(TestContext(), AudioPreset(2), src, out), 1);
        auto frames = SplitFrames(ReadAll(out));
        EXPECT_EQ(frames.size(), l.expectFrames);
        for (auto& f : frames) EXPECT_EQ(f.size(), 768u);
    }
    // Bad sample rate: code 16 and an empty file.
    PcmSource src;
    src.samples.assign(4000, 100);
    MpegAudioParam p = AudioPreset(2);
    p.sample_rate = 22050;
    // The earlier runs left data in this file, so an empty result shows that the failing run also
    // cleared it.
    EXPECT_EQ(EncodeAudio(TestContext(), p, src, out), 0);
    EXPECT_EQ(engine_error_code(), kAudioBadRate);
    EXPECT_EQ(ReadAll(out).size(), 0u);
    // A pull that fails halfway keeps the frames already written, the last one completed
    // with silence.
    src.samples = MusicSignal(48000, 1.0);
    // Stops at sample frame 24000 of 48000. That is 20.83 encoded frames, so the 21st is the one
    // filled up.
    src.failAt = 24000;
    EXPECT_EQ(EncodeAudio(TestContext(), AudioPreset(2), src, out), 0);
    EXPECT_EQ(engine_error_code(), kAudioPullFailed);
    EXPECT_EQ(ReadAll(out).size(), 21u * 768);
    // A failing first pull.
    src.failAt = 0;
    EXPECT_EQ(EncodeAudio(TestContext(), AudioPreset(2), src, out), 0);
    EXPECT_EQ(engine_error_code(), kAudioPullFailed);
    // An output that cannot be created.
    src.failAt = ~0u;
    // A valid preset and a working source leave the path as the sole cause of failure. The range
    // end is inclusive, hence frameCount() - 1.
    MpegAudioParam q = AudioPreset(2);
    EXPECT_EQ(mpeg_audio_encode(TestContext(), &q, L"/nonexistent/dir/x.mp2", 0, src.frameCount() - 1,
                                PcmSource::Pull, nullptr, &src),
              0);
    EXPECT_EQ(engine_error_code(), kEngineCannotCreate);
}

TEST_F(AudioRun, CancelStopsAfterTheFrameIsRead) {
    PcmSource src;
    src.samples = MusicSignal(48000, 1.0);
    // One buffer holds exactly one encoded frame.
    src.bufferFrames = 1152;
    MpegAudioParam p = AudioPreset(2);
    // Progress reports are the way in for the cancel: it is requested during the run, from the
    // first report of 10 percent onwards.
    auto cancel = [](const wchar_t*, int percent, void*) {
        if (percent >= 10) engine_set_cancel();
    };
    EXPECT_EQ(mpeg_audio_encode(TestContext(), &p, WPath(out).c_str(), 0, src.frameCount() - 1, PcmSource::Pull,
                                cancel, &src),
              0);
    EXPECT_EQ(engine_error_code(), kEngineCancelled);
    // A complete run would give 42 frames, so a smaller file shows that encoding stopped early.
    EXPECT_LT(ReadAll(out).size(), 42u * 768);
}

// The encoder class runs the engine through its grab stage.
struct PcmGrab : CMediaGrab {
    // Static because the factory creates the grabber without arguments. The test fills it before
    // encoding starts.
    static inline std::vector<int16_t> pcm;
    size_t next = 0;
    HRESULT StartAudio(IAMTimeline*, int, int, int) override { next = 0; return S_OK; }
    HRESULT GetAudioLength(IAMTimeline*, int, LONGLONG* n) override {
        *n = static_cast<LONGLONG>(pcm.size() / 2);
        return S_OK;
    }
    HRESULT GetSample(BYTE* buffer, long* bytes) override {
        *bytes = 4096;
        // A null buffer only asks for the size: 4096 bytes, or 1024 stereo frames. This does not
        // divide a 1152-sample frame evenly, so the encoder has to join buffers.
        if (!buffer) return S_OK;
        // The end of the data is signalled by E_ABORT. Before that, a short last buffer reports
        // its real byte count.
        if (next >= pcm.size()) return E_ABORT;
        const size_t n = std::min<size_t>(2048, pcm.size() - next);
        std::memcpy(buffer, pcm.data() + next, n * 2);
        *bytes = static_cast<long>(n * 2);
        next += n;
        return S_OK;
    }
    void Stop() override {}
};

TEST_F(AudioRun, EncoderClassRunsThroughTheGrabStage) {
    PcmGrab::pcm = MusicSignal(48000, 0.5);
    // The factory is global, so it is set back to null below, once the encoder has been destroyed
    // at the end of the inner block.
    SetMediaGrabFactory([]() -> CMediaGrab* { return new PcmGrab(); });
    {
        CMpegAudioEncoder enc(AUDIO_FORMAT_48000);
        // The timeline is a dummy non-null pointer that PcmGrab ignores. It must not be
        // dereferenced.
        EXPECT_EQ(enc.Encode(reinterpret_cast<IAMTimeline*>(1), WPath(out).c_str(), nullptr, nullptr), ENCODE_ERR_NONE);
    }
    SetMediaGrabFactory(nullptr);
    const auto frames = SplitFrames(ReadAll(out));
    // Half a second is 24000 sample frames, or 20.83 encoded frames, rounded up to 21.
    EXPECT_EQ(frames.size(), 21u);
    for (auto& f : frames) EXPECT_EQ(f.size(), 768u);
}

}  // namespace

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "encoder/api/encoder_access.h"
#include "encoder/api/engine.h"
#include "encoder/api/media_grab.h"
#include "encoder/api/mpegencoder.h"
#include "encoder/api/still_vcd.h"
#include "encoder/common/engine_state.h"
#include "encoder/tests/test_files.h"

using namespace mpegenc;
using enctest::ReadAll;
using enctest::TestDir;
using enctest::WPath;
using Bytes = std::vector<unsigned char>;

namespace {

// A scripted grab stage: what it answers and what it was asked.
struct FakeScript {
    HRESULT build = S_OK, startVideo = S_OK, startAudio = S_OK, frameCount = S_OK, audioLength = S_OK;
    LONGLONG frames = 10, samples = 0;
    long sampleBytes = 0;         // size of one frame or slot; 0: width x height x 4 of the start
    std::vector<Bytes> buffers;   // PCM buffers handed out in turn; then the stage stops
    // Recorded.
    int audioTrack = -1, width = 0, height = 0, dispWidth = 0, dispHeight = 0, stretch = -1,
        deinterlace = -1, sampleRate = 0, stops = 0, restarts = 0, released = 0;
    double frameRate = 0;
};
FakeScript g_script;
IAMTimeline* const kTimeline = reinterpret_cast<IAMTimeline*>(0x1000);

class FakeGrab : public CMediaGrab {
public:
    HRESULT BuildFileTimeline(const wchar_t*, int audioTrack, IAMTimeline** t) override {
        g_script.audioTrack = audioTrack;
        *t = SUCCEEDED(g_script.build) ? kTimeline : nullptr;
        return g_script.build;
    }
    void ReleaseFileTimeline(IAMTimeline*) override { g_script.released++; }
    HRESULT StartVideo(IAMTimeline*, int w, int h, int dw, int dh, int stretch, int deint,
                       double rate) override {
        g_script.width = w; g_script.height = h; g_script.dispWidth = dw; g_script.dispHeight = dh;
        g_script.stretch = stretch; g_script.deinterlace = deint; g_script.frameRate = rate;
        return g_script.startVideo;
    }
    HRESULT StartAudio(IAMTimeline*, int rate, int, int) override {
        g_script.sampleRate = rate;
        next_ = 0;
        return g_script.startAudio;
    }
    HRESULT GetFrameCount(IAMTimeline*, double, LONGLONG* n) override {
        *n = g_script.frames;
        return g_script.frameCount;
    }
    HRESULT GetAudioLength(IAMTimeline*, int, LONGLONG* n) override {
        *n = g_script.samples;
        return g_script.audioLength;
    }
    HRESULT GetSample(BYTE* buffer, long* bytes) override {
        if (!buffer) {
            *bytes = g_script.sampleBytes ? g_script.sampleBytes : g_script.width * g_script.height * 4;
            return S_OK;
        }
        if (next_ >= g_script.buffers.size()) return E_ABORT;  // stopped
        const Bytes& b = g_script.buffers[next_++];
        std::memcpy(buffer, b.data(), b.size());
        *bytes = static_cast<long>(b.size());
        return S_OK;
    }
    HRESULT Restart() override { g_script.restarts++; next_ = 0; return S_OK; }
    void Stop() override { g_script.stops++; }
    long Delivered() const override { return static_cast<long>(next_); }

private:
    size_t next_ = 0;
};

class EncoderRun : public ::testing::Test {
protected:
    void SetUp() override {
        g_script = FakeScript{};
        SetMediaGrabFactory([]() -> CMediaGrab* { return new FakeGrab(); });
    }
    void TearDown() override { SetMediaGrabFactory(nullptr); }
    std::wstring Out(const char* name) { return WPath(TestDir() / name); }
};

}  // namespace

TEST(EncoderClasses, VideoDefaultsFollowThePreset) {
    struct { int format, w, h; double rate; int vbv, tff, aspect, gopN; } cases[] = {
        {0, 720, 480, 6e6, 112, 0, 2, 18}, {1, 720, 576, 6e6, 112, 0, 2, 15},
        {2, 704, 480, 6e6, 112, 0, 2, 18}, {3, 704, 576, 6e6, 112, 0, 2, 15},
        {4, 352, 480, 6e6, 112, 0, 2, 18}, {5, 352, 576, 6e6, 112, 0, 2, 15},
        {6, 352, 480, 6e6, 112, 0, 2, 18}, {7, 352, 576, 6e6, 112, 0, 2, 15},
        {8, 352, 240, 6e6, 112, 0, 2, 18}, {9, 352, 288, 6e6, 112, 0, 2, 15},
        {10, 480, 480, 2.52e6, 112, 1, 2, 15}, {11, 480, 576, 2.52e6, 112, 1, 2, 15},
        {12, 352, 240, 1.15e6, 20, 0, 12, 18}, {13, 352, 288, 1.15e6, 20, 0, 8, 18},
        // No preset: the allocation values, which are the Video CD 525-line ones.
        {14, 352, 240, 1.15e6, 20, 0, 12, 18}, {-1, 352, 240, 1.15e6, 20, 0, 12, 18},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.format);
        CMpegVideoEncoder enc(static_cast<tag_VIDEO_FORMAT>(c.format));
        EXPECT_EQ(enc.GetWidth(), c.w);
        EXPECT_EQ(enc.GetHeight(), c.h);
        EXPECT_EQ(enc.GetDispWidth(), c.w);
        EXPECT_EQ(enc.GetDispHeight(), c.h);
        EXPECT_EQ(enc.GetBitRate(), c.rate);
        EXPECT_EQ(enc.GetVBVBufferSize(), c.vbv);
        EXPECT_EQ(enc.GetFieldOrder(), c.tff);
        EXPECT_EQ(enc.GetAspectRatio(), c.aspect);
        int n = 0, m = 0;
        enc.GetGopStruct(&n, &m);
        EXPECT_EQ(n, c.gopN);
        EXPECT_EQ(m, 3);
        EXPECT_EQ(enc.GetRateMode(), RATE_MODE_CBR);
        EXPECT_EQ(enc.GetVideoQuality(), 1);
        EXPECT_EQ(enc.GetStretchMode(), STRECTH_MODE_FILL);
        EXPECT_EQ(enc.GetDeinterlace(), 0);
        EXPECT_EQ(enc.GetAntiFlicker(), 0);
        EXPECT_EQ(enc.GetPulldown(), PULL_DOWN_NONE);
        EXPECT_EQ(enc.GetDirectShowErr(), S_OK);
    }
    CMpegVideoEncoder enc(VIDEO_FORMAT_720x480);
    enc.SetGopStruct(12, 4);
    int n = 0, m = 0;
    enc.GetGopStruct(&n, &m);
    EXPECT_EQ(n, 12);
    EXPECT_EQ(m, 4);
    CMpegStillEncoder still(STILL_FORMAT_VCD_525);
    EXPECT_EQ(still.GetAntiFlicker(), 0);
    EXPECT_EQ(still.GetStretchMode(), STRECTH_MODE_FILL);
}

TEST(EncoderClasses, EngineCodesMapToEncodeErrors) {
    const int expected[] = {4, 4, 1, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4};
    for (int code = 0; code < 18; ++code) EXPECT_EQ(encode_err_from_engine(code), expected[code]) << code;
    EXPECT_EQ(encode_err_from_engine(kEngineNotAvailable), 4);
    EXPECT_EQ(encode_err_from_engine(-1), 4);
}

TEST_F(EncoderRun, VideoRunCopiesSettingsIntoTheBlock) {
    // The grab stage's display area: the 4:3 shape over the picture's lines for MPEG-2, the
    // display size for MPEG-1.
    struct { int format, pulldown, fieldOrder, frameRateCode, tff, areaWidth; } cases[] = {
        {0, 1, 1, 1, 1, 640}, {0, 0, 1, 4, 1, 640}, {2, 2, 0, 1, 0, 640}, {1, 1, 1, 3, 1, 768},
        {4, 0, 0, 4, 0, 640}, {7, 1, 0, 3, 0, 768}, {8, 0, 1, 4, 0, 320}, {8, 1, 1, 1, 0, 320},
        {10, 3, 1, 4, 1, 640}, {12, 1, 0, 4, 0, 352}, {13, 0, 0, 3, 0, 352}, {14, 1, 0, 4, 0, 352},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.format * 10 + c.pulldown);
        CMpegVideoEncoder enc(static_cast<tag_VIDEO_FORMAT>(c.format));
        enc.SetPulldown(static_cast<tag_PULL_DOWN>(c.pulldown));
        enc.SetFieldOrder(static_cast<tag_FIELD_ORDER>(c.fieldOrder));
        EXPECT_EQ(enc.Encode(kTimeline, Out("v.m2v").c_str(), nullptr, nullptr), ENCODE_ERR_ENGINE);
        const MpegVideoParam& p = *video_engine_params(*EncoderAccess::Context(enc));
        EXPECT_EQ(p.frame_rate_code, c.frameRateCode);
        EXPECT_DOUBLE_EQ(g_script.frameRate, p.frame_rate);
        EXPECT_EQ(p.top_field_first, c.tff);
        EXPECT_EQ(p.pulldown, 0);  // the setting picks the frame rate only
        EXPECT_EQ(g_script.dispWidth, c.areaWidth);
        EXPECT_EQ(g_script.dispHeight, enc.GetDispHeight());
        EXPECT_EQ(g_script.width, enc.GetWidth());
        EXPECT_EQ(g_script.stretch, 3);
    }

    g_script.stops = 0;
    struct { int mode, cbr, twoPass, vbvFfff; } modes[] = {
        {0, 1, 0, 0}, {1, 1, 1, 0}, {2, 0, 0, 1}, {3, 0, 1, 1}, {7, 1, 0, 1} /* preset values stay */};
    for (auto m : modes) {
        SCOPED_TRACE(m.mode);
        CMpegVideoEncoder enc(VIDEO_FORMAT_720x576);
        enc.SetRateMode(static_cast<tag_RATE_MODE>(m.mode));
        enc.SetWidth(704);
        enc.SetHeight(576);
        enc.SetDispWidth(700);
        enc.SetDispHeight(570);
        enc.SetBitRate(5e6);
        enc.SetVBVBufferSize(100);
        enc.SetAspectRatio(ASPECT_RATIO_16_9);
        enc.SetAntiFlicker(1);
        enc.SetDeinterlace(1);
        enc.SetStretchMode(STRECTH_MODE_FIT);
        enc.SetVideoQuality(VIDEO_QUALITY_NEAR);
        enc.SetGopStruct(12, 3);
        EXPECT_EQ(enc.Encode(kTimeline, Out("v.m2v").c_str(), nullptr, nullptr), ENCODE_ERR_ENGINE);
        const MpegVideoParam& p = *video_engine_params(*EncoderAccess::Context(enc));
        EXPECT_EQ(p.constant_bit_rate, m.cbr);
        EXPECT_EQ(p.two_pass, m.twoPass);
        EXPECT_EQ(p.vbv_delay_ffff, m.vbvFfff);
        EXPECT_EQ(p.horizontal_size, 704);
        EXPECT_EQ(p.vertical_size, 576);
        EXPECT_EQ(p.display_horizontal_size, 700);
        EXPECT_EQ(p.display_vertical_size, 570);
        EXPECT_EQ(p.bit_rate, 5e6);
        EXPECT_EQ(p.min_bit_rate, 3e6);
        EXPECT_EQ(p.vbv_buffer_size, 100);
        EXPECT_EQ(p.aspect_ratio_information, 3);
        EXPECT_EQ(p.prefilter, 1);
        EXPECT_EQ(p.gop_n, 12);
        EXPECT_EQ(p.gop_m, 3);
        EXPECT_EQ(p.bidirectional_search, 0);
        // Forced search: 40 x 32 per frame, the motion table derived again for M = 3.
        // (With M = 4 the P range of 128 lines needs a vertical f_code above Main level's 5,
        // and the engine refuses the block before loading it.)
        EXPECT_EQ(p.search_mode, 4);
        EXPECT_EQ(p.halfpel_search, 1);
        EXPECT_EQ(p.motion[0][kForwardSearchX], 120);
        EXPECT_EQ(p.motion[0][kForwardHorFCode], 5);
        EXPECT_EQ(p.motion[0][kForwardSearchY], 96);
        EXPECT_EQ(p.motion[0][kForwardVertFCode], 5);
        EXPECT_EQ(p.motion[2][kBackwardSearchX], 40);
        EXPECT_EQ(g_script.deinterlace, 1);
        EXPECT_EQ(g_script.stretch, 2);
        EXPECT_EQ(g_script.stops, 1);
        g_script.stops = 0;
    }
}

// The area the source is placed in follows the picture's aspect ratio and the source's
// pixel shape: a 16:9 DVD picture's wide pixels fill a 16:9 picture exactly.
TEST(EncoderClasses, PlacementAreaByAspectRatioAndSourcePixels) {
    const struct {
        tag_VIDEO_FORMAT format;
        tag_ASPECT_RATIO aspect;
        int pixelWidth, pixelHeight;
        int width, height;
    } cases[] = {
        {VIDEO_FORMAT_720x480, ASPECT_RATIO_4_3, 1, 1, 640, 480},
        {VIDEO_FORMAT_720x480, ASPECT_RATIO_16_9, 1, 1, 853, 480},
        {VIDEO_FORMAT_720x480, ASPECT_RATIO_16_9, 32, 27, 720, 480},
        {VIDEO_FORMAT_720x480, ASPECT_RATIO_4_3, 8, 9, 720, 480},
        {VIDEO_FORMAT_720x576, ASPECT_RATIO_16_9, 64, 45, 720, 576},
        {VIDEO_FORMAT_720x480, ASPECT_RATIO_SQUARE, 1, 1, 720, 480},
        {VIDEO_FORMAT_720x480, ASPECT_RATIO_221_1, 1, 1, 1061, 480},
        {VIDEO_FORMAT_352x480, ASPECT_RATIO_4_3, 1, 1, 640, 480},
        {VIDEO_FORMAT_352x480, ASPECT_RATIO_SQUARE, 1, 1, 704, 480},
        {VIDEO_FORMAT_VCD_352x240, static_cast<tag_ASPECT_RATIO>(12), 1, 1, 352, 240},
        {VIDEO_FORMAT_720x480, ASPECT_RATIO_4_3, 0, 5, 640, 480},  // no shape: square
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.aspect) + "/" + std::to_string(c.pixelWidth));
        CMpegVideoEncoder enc(c.format);
        enc.SetAspectRatio(c.aspect);
        enc.SetSourcePixelAspect(c.pixelWidth, c.pixelHeight);
        int width = 0, height = 0;
        enc.GetPlacementArea(&width, &height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

TEST_F(EncoderRun, VideoGrabFailures) {
    struct { HRESULT start, count; long sampleBytes; tag_ENCODE_ERR result; HRESULT dsErr; int stops; } cases[] = {
        {VFW_E_NOT_FOUND, S_OK, 0, ENCODE_ERR_NO_VIDEO, VFW_E_NOT_FOUND, 0},
        {E_FAIL, S_OK, 0, ENCODE_ERR_DIRECTSHOW, E_FAIL, 0},
        {S_OK, E_OUTOFMEMORY, 0, ENCODE_ERR_DIRECTSHOW, E_OUTOFMEMORY, 1},
        // A frame smaller than the coded picture would be overrun by the engine.
        {S_OK, S_OK, 1000, ENCODE_ERR_DIRECTSHOW, E_UNEXPECTED, 1},
    };
    for (auto c : cases) {
        g_script = FakeScript{};
        g_script.startVideo = c.start;
        g_script.frameCount = c.count;
        g_script.sampleBytes = c.sampleBytes;
        CMpegVideoEncoder enc(VIDEO_FORMAT_720x480);
        EXPECT_EQ(enc.Encode(kTimeline, Out("v.m2v").c_str(), nullptr, nullptr), c.result);
        EXPECT_EQ(enc.GetDirectShowErr(), c.dsErr);
        EXPECT_EQ(g_script.stops, c.stops);
    }
    g_script = FakeScript{};
    CMpegVideoEncoder enc(VIDEO_FORMAT_720x480);
    EXPECT_EQ(enc.Encode(static_cast<IAMTimeline*>(nullptr), Out("v.m2v").c_str(), nullptr, nullptr),
              ENCODE_ERR_DIRECTSHOW);
    g_script.build = E_FAIL;
    EXPECT_EQ(enc.Encode(L"missing.avi", Out("v.m2v").c_str(), nullptr, nullptr), ENCODE_ERR_DIRECTSHOW);
    EXPECT_EQ(enc.GetDirectShowErr(), E_FAIL);
    g_script.build = S_OK;
    EXPECT_EQ(enc.Encode(L"some.avi", Out("v.m2v").c_str(), nullptr, nullptr), ENCODE_ERR_ENGINE);
    EXPECT_EQ(g_script.audioTrack, 0);
    EXPECT_EQ(g_script.released, 1);
}

TEST(EncoderClasses, UnreadableSourceRunsReportDirectShowError) {
    // The media detector cannot open the file: its failure is the DirectShow error.
    CMpegVideoEncoder video(VIDEO_FORMAT_720x480);
    EXPECT_EQ(video.Encode(L"in.avi", L"out.m2v", nullptr, nullptr), ENCODE_ERR_DIRECTSHOW);
    EXPECT_TRUE(FAILED(video.GetDirectShowErr()));
    CMpegAudioEncoder audio(AUDIO_FORMAT_48000);
    EXPECT_EQ(audio.Encode(L"in.avi", L"out.mp2", nullptr, nullptr), ENCODE_ERR_DIRECTSHOW);
    CPcmAudioEncoder pcm;
    EXPECT_EQ(pcm.Encode(L"in.avi", L"out.pcm", nullptr, nullptr), ENCODE_ERR_DIRECTSHOW);
    // A failed still run deletes its output; formats without an encoding report an engine error.
    auto out = TestDir() / "still.mpg";
    enctest::WriteAll(out, {1, 2, 3});
    CMpegStillEncoder still(STILL_FORMAT_SVCD_625);
    EXPECT_EQ(still.Encode(L"in.jpg", WPath(out).c_str()), ENCODE_ERR_DIRECTSHOW);
    EXPECT_TRUE(FAILED(still.GetDirectShowErr()));
    EXPECT_FALSE(std::filesystem::exists(out));
    enctest::WriteAll(out, {1, 2, 3});
    CMpegStillEncoder vcd(STILL_FORMAT_VCD_525);
    EXPECT_EQ(vcd.Encode(L"in.jpg", WPath(out).c_str()), ENCODE_ERR_DIRECTSHOW);
    EXPECT_FALSE(std::filesystem::exists(out));
    CMpegStillEncoder none(STILL_FORMAT_1);
    EXPECT_EQ(none.Encode(L"in.jpg", WPath(out).c_str()), ENCODE_ERR_ENGINE);
}

TEST_F(EncoderRun, ProgressForwardingSetsTheCancelFlag) {
    static std::vector<int> seen;
    static int answer;
    seen.clear();
    auto callback = [](int percent, void* user) -> int {
        EXPECT_EQ(user, &seen);
        seen.push_back(percent);
        return answer;
    };
    CMpegVideoEncoder enc(VIDEO_FORMAT_720x480);
    // The engine reports 0 before it asks for the first frame, which the stage cannot give.
    enc.Encode(kTimeline, Out("v.m2v").c_str(), callback, &seen);
    EXPECT_EQ(seen, (std::vector<int>{0}));
    seen.clear();
    // The flag is the encoder's own: read on its context.
    {
        ContextScope bind(EncoderAccess::Context(enc));
        engine_clear_run_state();
        answer = 1;
        enc.ProgressFunc(L"", 30);
        EXPECT_FALSE(engine_cancel_requested());
        answer = 0;
        enc.ProgressFunc(L"", 40);
        EXPECT_TRUE(engine_cancel_requested());
        EXPECT_EQ(seen, (std::vector<int>{30, 40}));

        // The next run starts clear; a null callback is never called.
        enc.Encode(kTimeline, Out("v.m2v").c_str(), nullptr, nullptr);
        EXPECT_FALSE(engine_cancel_requested());
        enc.ProgressFunc(L"", 50);
        EXPECT_FALSE(engine_cancel_requested());
    }

    CMpegSystemMuliplexer mux(SYSTEM_FORMAT_DVD);
    mux.Multiplex(L"v.m2v", L"a.mp2", Out("out.mpg").c_str(), callback, &seen);
    mux.ProgressFunc(L"", 60);
    EXPECT_EQ(EncoderAccess::Context(mux)->cancel.load(), 1);
    EXPECT_EQ(EncoderAccess::Context(enc)->cancel.load(), 0);  // the other encoder's stays down
    EXPECT_EQ(seen.back(), 60);
}

TEST_F(EncoderRun, AudioRun) {
    struct { int format, rate, track; } formats[] = {{0, 48000, 0}, {1, 44100, 1}, {2, 44100, 1}, {9, 44100, 0}};
    for (auto f : formats) {
        SCOPED_TRACE(f.format);
        g_script = FakeScript{};
        g_script.samples = 48000;
        g_script.sampleBytes = 4096;
        CMpegAudioEncoder enc(static_cast<tag_AUDIO_FORMAT>(f.format));
        EXPECT_EQ(enc.Encode(L"in.avi", Out("a.mp2").c_str(), nullptr, nullptr), ENCODE_ERR_ENGINE);
        EXPECT_EQ(g_script.audioTrack, f.track);
        EXPECT_EQ(g_script.sampleRate, f.rate);
        EXPECT_EQ(audio_engine_params(*EncoderAccess::Context(enc))->sample_rate, f.rate);
        EXPECT_EQ(g_script.stops, 1);
    }
    struct { HRESULT start, length; LONGLONG samples; tag_ENCODE_ERR result; } cases[] = {
        {VFW_E_NOT_FOUND, S_OK, 100, ENCODE_ERR_NO_AUDIO},
        {E_FAIL, S_OK, 100, ENCODE_ERR_DIRECTSHOW},
        {S_OK, E_FAIL, 100, ENCODE_ERR_DIRECTSHOW},
        {S_OK, S_OK, 0, ENCODE_ERR_NO_AUDIO},
    };
    for (auto c : cases) {
        g_script = FakeScript{};
        g_script.startAudio = c.start;
        g_script.audioLength = c.length;
        g_script.samples = c.samples;
        g_script.sampleBytes = 4096;
        CMpegAudioEncoder enc(AUDIO_FORMAT_48000);
        EXPECT_EQ(enc.Encode(kTimeline, Out("a.mp2").c_str(), nullptr, nullptr), c.result);
    }
}

TEST_F(EncoderRun, PcmWritesBigEndianSamplesAndReportsProgress) {
    // Four buffers of 250 sample frames: 1000 in all.
    for (int b = 0; b < 4; ++b) {
        Bytes buf(1000);
        for (int i = 0; i < 1000; ++i) buf[i] = static_cast<unsigned char>(b * 16 + i);
        g_script.buffers.push_back(buf);
    }
    g_script.samples = 1000;
    g_script.sampleBytes = 1000;
    static std::vector<int> seen;
    seen.clear();
    auto progress = [](int percent, void*) { seen.push_back(percent); return 1; };
    CPcmAudioEncoder pcm;
    auto out = TestDir() / "out.pcm";
    ASSERT_EQ(pcm.Encode(kTimeline, WPath(out).c_str(), progress, nullptr), ENCODE_ERR_NONE);
    EXPECT_EQ(g_script.sampleRate, 48000);
    EXPECT_EQ(seen, (std::vector<int>{0, 25, 50, 75}));
    Bytes got = ReadAll(out);
    ASSERT_EQ(got.size(), 4000u);
    for (int b = 0; b < 4; ++b)
        for (int i = 0; i < 1000; i += 2) {
            ASSERT_EQ(got[b * 1000 + i], g_script.buffers[b][i + 1]);
            ASSERT_EQ(got[b * 1000 + i + 1], g_script.buffers[b][i]);
        }

    // Cancelled at 50 %: two buffers written, result 1.
    auto cancelAtHalf = [](int percent, void*) { return percent < 50 ? 1 : 0; };
    EXPECT_EQ(pcm.Encode(kTimeline, WPath(out).c_str(), cancelAtHalf, nullptr), ENCODE_ERR_CANCELLED);
    EXPECT_EQ(ReadAll(out).size(), 2000u);

    // A source shorter than announced ends the run instead of waiting for ever; what was
    // written stays and the result says the source failed.
    g_script.samples = 5000;
    EXPECT_EQ(pcm.Encode(kTimeline, WPath(out).c_str(), nullptr, nullptr), ENCODE_ERR_DIRECTSHOW);
    EXPECT_EQ(pcm.GetDirectShowErr(), E_ABORT);
    EXPECT_EQ(ReadAll(out).size(), 4000u);

    g_script.audioLength = VFW_E_NOT_FOUND;
    EXPECT_EQ(pcm.Encode(kTimeline, WPath(out).c_str(), nullptr, nullptr), ENCODE_ERR_NO_AUDIO);
    g_script.audioLength = S_OK;
    g_script.startAudio = VFW_E_NOT_FOUND;
    EXPECT_EQ(pcm.Encode(kTimeline, WPath(out).c_str(), nullptr, nullptr), ENCODE_ERR_DIRECTSHOW);
    g_script.startAudio = S_OK;
    EXPECT_EQ(pcm.Encode(kTimeline, WPath(TestDir() / "no-dir" / "x.pcm").c_str(), nullptr, nullptr),
              ENCODE_ERR_FILE);
}

TEST(EncoderClasses, MultiplexerPresetAndEndCodeFlag) {
    struct { int format, sectorSize, muxType; } cases[] = {{0, 2048, 4}, {1, 2324, 3}, {2, 2324, 1}, {5, 2324, 1}};
    for (auto c : cases) {
        CMpegSystemMuliplexer mux(static_cast<tag_SYSTEM_FORMAT>(c.format));
        EXPECT_EQ(mux.GetWritePEndcode(), 1);
        mux.SetWritePEndcode(5);
        EXPECT_EQ(mux.Multiplex(L"v.m2v", L"a.mp2", L"out.mpg", nullptr, nullptr), ENCODE_ERR_FILE);  // v.m2v does not exist
        const EngineContext& context = *EncoderAccess::Context(mux);
        EXPECT_EQ(mux_engine_params(context)->writeEndCode, 1);
        EXPECT_EQ(mux_engine_params(context)->sectorSize, c.sectorSize);
        EXPECT_EQ(mux_engine_params(context)->muxType, c.muxType);
        mux.SetWritePEndcode(0);
        EXPECT_EQ(mux.GetWritePEndcode(), 0);
        mux.Multiplex(L"v.m2v", nullptr, L"out.mpg", nullptr, nullptr);
        EXPECT_EQ(mux_engine_params(context)->writeEndCode, 0);
    }
    CMpegSystemMuliplexer mux(SYSTEM_FORMAT_DVD);
    EXPECT_EQ(mux.Multiplex(L"v.m2v", L"a.mp2", nullptr, nullptr, nullptr), ENCODE_ERR_ENGINE);
    EXPECT_EQ(mpeg_engine_error(*EncoderAccess::Context(mux)), 16);
}

TEST(VcdStill, AssemblesSectorZeroAndRenumbersClocks) {
    auto makeMux = [](const char* name, int sectors, unsigned char tag) {
        Bytes data(size_t(sectors) * kVcdSectorSize + 100);  // a partial sector at the end is dropped
        for (int s = 0; s < sectors; ++s) {
            unsigned char* p = data.data() + size_t(s) * kVcdSectorSize;
            p[0] = 0; p[1] = 0; p[2] = 1; p[3] = 0xBA;
            std::memset(p + 4, 0x77, 5);
            p[9] = tag;
            p[10] = static_cast<unsigned char>(s);
        }
        auto path = TestDir() / name;
        enctest::WriteAll(path, data);
        return WPath(path);
    };
    auto normal = makeMux("normal.mpg", 3, 'N');
    auto high = makeMux("high.mpg", 4, 'H');
    auto out = TestDir() / "vcd_still.mpg";
    ASSERT_EQ(vcd_assemble_still(normal.c_str(), high.c_str(), WPath(out).c_str()), 0);
    Bytes got = ReadAll(out);
    // 1 + (nN - 2) + (nH - 1) + 1 sectors.
    ASSERT_EQ(got.size(), size_t(1 + 1 + 3 + 1) * kVcdSectorSize);
    const unsigned char head[] = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B,
                                  0x91, 0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80, 0x1B, 0x91, 0x00,
                                  0xE2, 0xFF, 0xE1, 0xE0, 0x2E, 0xE2, 0xE0, 0x25, 0x00, 0x00, 0x01,
                                  0xBE, 0x08, 0xF0, 0x0F};
    EXPECT_EQ(std::memcmp(got.data(), head, sizeof head), 0);
    for (int i = sizeof head; i < kVcdSectorSize; ++i) ASSERT_EQ(got[i], 0xFF) << i;
    const struct { unsigned char tag, index; } order[] = {{'N', 1}, {'H', 1}, {'H', 2}, {'H', 3}, {'N', 2}};
    for (int k = 1; k <= 5; ++k) {
        const unsigned char* s = got.data() + size_t(k) * kVcdSectorSize;
        EXPECT_EQ(s[9], order[k - 1].tag) << k;
        EXPECT_EQ(s[10], order[k - 1].index) << k;
        unsigned char scr[5];
        vcd_write_pack_scr(scr, 1200 * k);
        EXPECT_EQ(std::memcmp(s + 4, scr, 5), 0) << k;
        // Decode the 33-bit reference back from the pack header.
        const uint64_t v = (uint64_t((s[4] >> 1) & 7) << 30) | (uint64_t(s[5]) << 22) |
                           (uint64_t(s[6] >> 1) << 15) | (uint64_t(s[7]) << 7) | (s[8] >> 1);
        EXPECT_EQ(v, 1200u * k);
    }
    // Too short a normal stream, or a missing one, is a file error.
    auto tiny = makeMux("tiny.mpg", 1, 'T');
    EXPECT_EQ(vcd_assemble_still(tiny.c_str(), high.c_str(), WPath(out).c_str()), ENCODE_ERR_FILE);
    EXPECT_EQ(vcd_assemble_still(L"/no/such.mpg", high.c_str(), WPath(out).c_str()), ENCODE_ERR_FILE);
}

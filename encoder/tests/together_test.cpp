// Encoder objects in one process keep their runs apart: two threads each run a whole encode
// (video, audio, multiplex) at the same time, with different formats, rate modes and thread
// counts, and every stream equals the one the same encode gives alone; an encoder that is
// cancelled stops without touching the other's run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "encoder/api/encoder_access.h"
#include "encoder/api/media_grab.h"
#include "encoder/api/mpegencoder.h"
#include "encoder/common/cpu.h"
#include "encoder/tests/test_files.h"
#include "encoder/video/video_engine.h"

using namespace mpegenc;
using namespace enctest;

namespace {

using Bytes = std::vector<unsigned char>;

// A clip: moving pictures and a tone over noise, both made from its seed. An encoder is
// handed the clip itself as its timeline; the scripted grab stage below reads it from there.
struct Clip {
    int frames;
    int samples;  // stereo sample frames at the rate the encoder asks for
    uint32_t seed;
};

IAMTimeline* TimelineOf(const Clip& clip) { return reinterpret_cast<IAMTimeline*>(const_cast<Clip*>(&clip)); }

class ClipGrab : public CMediaGrab {
public:
    static CMediaGrab* Make() { return new ClipGrab(); }

    HRESULT StartVideo(IAMTimeline* timeline, int width, int height, int, int, int, int, double) override {
        clip_ = reinterpret_cast<const Clip*>(timeline);
        width_ = width;
        height_ = height;
        audio_ = false;
        next_ = 0;
        return S_OK;
    }
    HRESULT StartAudio(IAMTimeline* timeline, int, int, int) override {
        clip_ = reinterpret_cast<const Clip*>(timeline);
        audio_ = true;
        next_ = 0;
        return S_OK;
    }
    HRESULT GetFrameCount(IAMTimeline*, double, LONGLONG* frames) override {
        *frames = clip_->frames;
        return S_OK;
    }
    HRESULT GetAudioLength(IAMTimeline*, int, LONGLONG* samples) override {
        *samples = clip_->samples;
        return S_OK;
    }
    HRESULT GetSample(BYTE* buffer, long* bytes) override {
        if (audio_) return Sound(buffer, bytes);
        *bytes = static_cast<long>(width_) * height_ * 4;
        if (!buffer) return S_OK;
        if (next_ >= clip_->frames) return E_ABORT;
        Picture(buffer, static_cast<int>(next_++));
        return S_OK;
    }
    HRESULT Restart() override {
        next_ = 0;
        return S_OK;
    }
    void Stop() override {}
    long Delivered() const override { return static_cast<long>(next_); }
    bool EndOfStream() const override { return false; }

private:
    static constexpr int kSlotFrames = 1152;

    // BGRx rows, bottom first: gradients, a box moving with the frame number, noise.
    void Picture(BYTE* out, int frame) const {
        uint32_t seed = clip_->seed * 2654435761u + static_cast<uint32_t>(frame) * 40503u;
        for (int y = 0; y < height_; ++y) {
            BYTE* row = out + static_cast<size_t>(height_ - 1 - y) * width_ * 4;
            for (int x = 0; x < width_; ++x) {
                seed = seed * 1103515245u + 12345u;
                const int noise = static_cast<int>((seed >> 16) & 15) - 8;
                int r = (x * 255) / width_ + noise, g = (y * 255) / height_, b = (x + y + 5 * frame) & 255;
                const int bx = 20 + 6 * frame, by = 16 + 3 * frame;
                if (x >= bx && x < bx + 48 && y >= by && y < by + 40) {
                    r = 240;
                    g = static_cast<int>(clip_->seed & 255);
                    b = 40;
                }
                row[4 * x] = static_cast<BYTE>(b);
                row[4 * x + 1] = static_cast<BYTE>(g);
                row[4 * x + 2] = static_cast<BYTE>(std::clamp(r, 0, 255));
                row[4 * x + 3] = 0;
            }
        }
    }

    // Stereo 16-bit PCM in slots of 1,152 sample frames.
    HRESULT Sound(BYTE* out, long* bytes) {
        if (!out) {
            *bytes = kSlotFrames * 4;
            return S_OK;
        }
        if (next_ >= clip_->samples) return E_ABORT;
        const int n = static_cast<int>(std::min<long long>(kSlotFrames, clip_->samples - next_));
        uint32_t seed = clip_->seed + static_cast<uint32_t>(next_);
        for (int i = 0; i < n; ++i) {
            const double t = static_cast<double>(next_ + i) / 48000.0;
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>(seed >> 20) - 2048;
            const int left = static_cast<int>(9000 * std::sin(2 * M_PI * (300 + clip_->seed % 500) * t)) + noise;
            const int right = static_cast<int>(7000 * std::sin(2 * M_PI * 660 * t)) - noise;
            for (int ch = 0; ch < 2; ++ch) {
                const auto v = static_cast<uint16_t>(static_cast<int16_t>(ch ? right : left));
                out[4 * i + 2 * ch] = static_cast<BYTE>(v & 0xFF);
                out[4 * i + 2 * ch + 1] = static_cast<BYTE>(v >> 8);
            }
        }
        next_ += n;
        *bytes = n * 4;
        return S_OK;
    }

    const Clip* clip_ = nullptr;
    int width_ = 0, height_ = 0;
    bool audio_ = false;
    long long next_ = 0;
};

// One whole encode: its formats, the video engine's threads and the clip.
struct Job {
    const char* name;
    tag_VIDEO_FORMAT video;
    tag_RATE_MODE rate;
    int threads;
    tag_AUDIO_FORMAT audio;
    tag_SYSTEM_FORMAT system;
    Clip clip;
};

struct Streams {
    tag_ENCODE_ERR video = ENCODE_ERR_ENGINE, audio = ENCODE_ERR_ENGINE, mux = ENCODE_ERR_ENGINE;
    Bytes es, mp2, mpg;
};

// The video encoder's progress callback, with its user value.
struct Watch {
    int (*hook)(int percent, void* user) = nullptr;
    void* user = nullptr;
};

// The video, the audio and the multiplex of a job in turn. With `stages`, the threads that
// share it start each stage together, so that their runs of one engine overlap.
Streams EncodeJob(const Job& job, const std::filesystem::path& dir, const Watch& watch = {},
                  std::barrier<>* stages = nullptr) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto es = dir / "video.m2v", mp2 = dir / "audio.mp2", mpg = dir / "out.mpg";
    Streams s;
    auto stop = [&] {
        if (stages) stages->arrive_and_drop();
        return s;
    };
    CMpegVideoEncoder video(job.video);
    video.SetRateMode(job.rate);
    video_engine_set_threads(*EncoderAccess::Context(video), job.threads);
    s.video = video.Encode(TimelineOf(job.clip), WPath(es).c_str(), watch.hook, watch.user);
    s.es = ReadAll(es);
    if (s.video != ENCODE_ERR_NONE) return stop();
    if (stages) stages->arrive_and_wait();
    CMpegAudioEncoder audio(job.audio);
    s.audio = audio.Encode(TimelineOf(job.clip), WPath(mp2).c_str(), nullptr, nullptr);
    s.mp2 = ReadAll(mp2);
    if (s.audio != ENCODE_ERR_NONE) return stop();
    if (stages) stages->arrive_and_wait();
    CMpegSystemMuliplexer mux(job.system);
    s.mux = mux.Multiplex(WPath(es).c_str(), WPath(mp2).c_str(), WPath(mpg).c_str(), nullptr, nullptr);
    s.mpg = ReadAll(mpg);
    return s;
}

void ExpectSame(const Streams& together, const Streams& alone, const char* name) {
    SCOPED_TRACE(name);
    for (const Streams* s : {&alone, &together}) {
        EXPECT_EQ(s->video, ENCODE_ERR_NONE);
        EXPECT_EQ(s->audio, ENCODE_ERR_NONE);
        EXPECT_EQ(s->mux, ENCODE_ERR_NONE);
    }
    ASSERT_FALSE(alone.es.empty());
    ASSERT_FALSE(alone.mp2.empty());
    ASSERT_FALSE(alone.mpg.empty());
    EXPECT_TRUE(together.es == alone.es) << "video stream differs";
    EXPECT_TRUE(together.mp2 == alone.mp2) << "audio stream differs";
    EXPECT_TRUE(together.mpg == alone.mpg) << "multiplexed stream differs";
}

// Waits until `flag` is set, at most 30 s; false when it never was.
bool WaitFor(const std::atomic<bool>& flag) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class Together : public ::testing::Test {
protected:
    void SetUp() override { SetMediaGrabFactory(ClipGrab::Make); }
    void TearDown() override {
        SetMediaGrabFactory(nullptr);
        set_kernel_set_code(0);
    }
    static std::filesystem::path Dir(const std::string& name) { return TestDir() / "together" / name; }
};

// MPEG-2 NTSC against MPEG-1 PAL (other colour matrix, quantisers, frame rate, audio rate and
// multiplex), a two-pass variable-rate run against a constant-rate one, and two runs of one
// format on several threads each; in the portable kernel set and in the processor's own.
TEST_F(Together, TwoEncodersAtOnceGiveTheBytesOfEachAlone) {
    const Job ntsc{"mpeg2_ntsc", VIDEO_FORMAT_352x240_MPEG2, RATE_MODE_CBR, 4, AUDIO_FORMAT_48000,
                   SYSTEM_FORMAT_DVD, {24, 48000, 1}};
    const Job pal{"mpeg1_pal", VIDEO_FORMAT_VCD_352x288, RATE_MODE_CBR, 1, AUDIO_FORMAT_44100, SYSTEM_FORMAT_VCD,
                  {20, 44100, 2}};
    const Job twoPass{"mpeg2_pal_two_pass", VIDEO_FORMAT_352x288_MPEG2, RATE_MODE_VBR_2PASS, 2,
                      AUDIO_FORMAT_44100_2, SYSTEM_FORMAT_SVCD, {18, 40000, 3}};
    const Job ntsc2{"mpeg2_ntsc_other_clip", VIDEO_FORMAT_352x240_MPEG2, RATE_MODE_VBR, 3, AUDIO_FORMAT_48000,
                    SYSTEM_FORMAT_DVD, {22, 30000, 4}};
    const struct {
        const Job* a;
        const Job* b;
    } pairs[] = {{&ntsc, &pal}, {&twoPass, &ntsc}, {&ntsc, &ntsc2}};
    const int processorSet = kernel_set_from_features(detect_cpu_features());
    for (int set : {0, processorSet}) {
        set_kernel_set_code(set);
        for (const auto& pair : pairs) {
            SCOPED_TRACE(testing::Message() << pair.a->name << " with " << pair.b->name << ", kernel set " << set);
            const std::string tag = std::to_string(set) + "_" + pair.a->name + "_" + pair.b->name;
            const Streams aloneA = EncodeJob(*pair.a, Dir(tag + "/alone_a"));
            const Streams aloneB = EncodeJob(*pair.b, Dir(tag + "/alone_b"));
            Streams togetherA, togetherB;
            std::barrier<> stages(2);
            std::thread first([&] { togetherA = EncodeJob(*pair.a, Dir(tag + "/together_a"), {}, &stages); });
            std::thread second([&] { togetherB = EncodeJob(*pair.b, Dir(tag + "/together_b"), {}, &stages); });
            first.join();
            second.join();
            ExpectSame(togetherA, aloneA, pair.a->name);
            ExpectSame(togetherB, aloneB, pair.b->name);
        }
    }
}

// The first encoder is cancelled halfway through its video while the second is in the middle
// of its own (held at its second progress report until the cancel has happened): the first
// reports the cancel, the second runs to the end with the bytes it gives alone.
TEST_F(Together, CancellingOneEncoderLeavesTheOtherIntact) {
    const Job cancelled{"cancelled", VIDEO_FORMAT_352x240_MPEG2, RATE_MODE_CBR, 4, AUDIO_FORMAT_48000,
                        SYSTEM_FORMAT_DVD, {30, 48000, 5}};
    const Job kept{"kept", VIDEO_FORMAT_VCD_352x288, RATE_MODE_CBR, 2, AUDIO_FORMAT_44100, SYSTEM_FORMAT_VCD,
                   {24, 44100, 6}};
    const Streams alone = EncodeJob(kept, Dir("cancel/alone"));

    struct Shared {
        std::atomic<bool> keptStarted{false}, cancelSent{false}, waitedTooLong{false};
        std::atomic<int> keptReports{0};
    } shared;
    // Stops at its first report after the start (picture 10 of 30), once the other has begun.
    const Watch stopper{[](int percent, void* user) -> int {
                            auto* s = static_cast<Shared*>(user);
                            if (percent == 0) return 1;
                            if (!WaitFor(s->keptStarted)) s->waitedTooLong = true;
                            s->cancelSent = true;
                            return 0;
                        },
                        &shared};
    const Watch holder{[](int, void* user) -> int {
                           auto* s = static_cast<Shared*>(user);
                           s->keptStarted = true;
                           if (++s->keptReports == 2 && !WaitFor(s->cancelSent)) s->waitedTooLong = true;
                           return 1;
                       },
                       &shared};
    Streams stopped, together;
    std::thread first([&] { stopped = EncodeJob(cancelled, Dir("cancel/stopped"), stopper); });
    std::thread second([&] { together = EncodeJob(kept, Dir("cancel/kept"), holder); });
    first.join();
    second.join();
    EXPECT_FALSE(shared.waitedTooLong.load());
    EXPECT_TRUE(shared.cancelSent.load());
    EXPECT_GE(shared.keptReports.load(), 2);
    EXPECT_EQ(stopped.video, ENCODE_ERR_CANCELLED);
    ExpectSame(together, alone, kept.name);
}

}  // namespace

// The grab stage on ffmpeg-made clips: frames placed as the stretch modes say and matching
// ffmpeg's own decode after the same scaling, sound matching ffmpeg's resample to 48 kHz, the
// LPCM encoder's output as ffmpeg reads it, a whole video encoder run from a file, two whole
// encodes from files at once, and the field-order checker against clips of known field order
// and ffmpeg's idet filter.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "encoder/api/field_order.h"
#include "encoder/api/media_grab.h"
#include "encoder/api/mpegencoder.h"
#include "encoder/common/cpu.h"
#include "encoder/source/frame_scale.h"
#include "encoder/source/grab_policy.h"
#include "encoder/tests/test_files.h"
#include "encoder/tests/video_support.h"
#include "platform/kernel/path.h"
#include "platform/media/qedit.h"

using namespace enctest;
using namespace mpegenc;
namespace fs = std::filesystem;

namespace {

fs::path ClipDir() {
    fs::path d = TestDir() / "source_clips";
    fs::create_directories(d);
    return d;
}

// Makes a clip once per test program with the given ffmpeg arguments.
fs::path Clip(const std::string& name, const std::string& args) {
    const fs::path p = ClipDir() / name;
    if (!fs::exists(p)) {
        std::string out;
        const int rc = RunCommand("ffmpeg -y -v error " + args + " " + p.string(), &out);
        EXPECT_EQ(rc, 0) << out;
    }
    return p;
}

fs::path Mpeg2Clip() {
    return Clip("mpeg2_43.mpg",
                "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i sine=frequency=440:sample_rate=44100 "
                "-t 1 -c:v mpeg2video -q:v 2 -aspect 4:3 -c:a mp2 -b:a 192k -ac 2");
}
fs::path DvClip() {
    return Clip("dv_169.avi",
                "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i sine=frequency=1000:sample_rate=48000 "
                "-t 1 -c:v dvvideo -pix_fmt yuv411p -aspect 16:9 -c:a pcm_s16le -ac 2");
}
fs::path H264Clip() {
    return Clip("h264_720p.mp4",
                "-f lavfi -i testsrc2=size=1280x720:rate=30000/1001 -f lavfi -i sine=frequency=660:sample_rate=44100 "
                "-t 1 -c:v libx264 -crf 16 -pix_fmt yuv420p -c:a aac -b:a 192k -ac 2");
}

std::vector<uint8_t> ReadFile(const fs::path& p) { return ReadAll(p); }

// ffmpeg's decode of the clip's video at its own size: 32-bit BGRx rows, bottom row first.
std::vector<uint8_t> FfmpegFrames(const fs::path& clip, const std::string& tag) {
    const fs::path raw = ClipDir() / (tag + ".bgr0");
    std::string out;
    EXPECT_EQ(RunCommand("ffmpeg -y -v error -i " + clip.string() + " -frames:v 20 -vf vflip -pix_fmt bgr0 -f rawvideo " +
                         raw.string(), &out), 0) << out;
    return ReadFile(raw);
}

// ffmpeg's resample of the clip's sound to 48 kHz 16-bit stereo, as 16-bit values.
std::vector<int16_t> FfmpegPcm(const fs::path& clip, const std::string& inputArgs = "") {
    const fs::path raw = ClipDir() / (clip.filename().string() + ".s16");
    std::string out;
    EXPECT_EQ(RunCommand("ffmpeg -y -v error " + inputArgs + " -i " + clip.string() +
                         " -f s16le -ar 48000 -ac 2 " + raw.string(), &out), 0) << out;
    auto bytes = ReadFile(raw);
    std::vector<int16_t> v(bytes.size() / 2);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return v;
}

// Signal-to-difference ratio in dB of `got` against `ref` at the best small lag.
double MatchDb(const std::vector<int16_t>& ref, const std::vector<int16_t>& got) {
    double best = -1e9;
    for (int lag = -64; lag <= 64; lag += 2) {  // whole stereo frames
        double sig = 0, diff = 0;
        const size_t n = std::min(ref.size(), got.size());
        for (size_t i = 4800; i + 4800 < n; ++i) {  // away from the resampler's edges
            const long j = static_cast<long>(i) + lag;
            if (j < 0 || j >= static_cast<long>(got.size())) continue;
            sig += static_cast<double>(ref[i]) * ref[i];
            const double d = static_cast<double>(ref[i]) - got[static_cast<size_t>(j)];
            diff += d * d;
        }
        if (sig > 0) best = std::max(best, 10 * std::log10(sig / std::max(diff, 1.0)));
    }
    return best;
}

class SourceTool : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* t : {"ffmpeg", "ffprobe"})
            if (!HaveTool(t)) GTEST_SKIP() << t << " missing";
        SetMediaGrabFactory(nullptr);
    }
};

}  // namespace

TEST_F(SourceTool, FramesArePlacedAndMatchFfmpegAfterTheSameScaling) {
    struct Case {
        const char* what;
        fs::path clip;
        int srcW, srcH, dstW, dstH, dispW, dispH, mode;
    } cases[] = {
        {"MPEG-2 4:3, same size: copied", Mpeg2Clip(), 720, 480, 720, 480, 720, 540, 3},
        {"DV 16:9 into 352 x 240, whole onto whole", DvClip(), 720, 480, 352, 240, 352, 240, 0},
        {"H.264 1280 x 720 fitted into 4:3", H264Clip(), 1280, 720, 720, 480, 720, 540, 2},
        {"H.264 1280 x 720 filling 4:3", H264Clip(), 1280, 720, 720, 480, 720, 540, 3},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto ref = FfmpegFrames(c.clip, "ref" + std::to_string(n++));
        const size_t srcFrame = static_cast<size_t>(c.srcW) * c.srcH * 4;
        ASSERT_GE(ref.size(), srcFrame * 20);

        CMediaGrab grab;
        IAMTimeline* tl = nullptr;
        ASSERT_EQ(grab.BuildFileTimeline(c.clip.wstring().c_str(), 0, &tl), S_OK);
        ASSERT_EQ(grab.StartVideo(tl, c.dstW, c.dstH, c.dispW, c.dispH, c.mode, 0, 30000.0 / 1001), S_OK);
        LONGLONG frames = 0;
        ASSERT_EQ(grab.GetFrameCount(tl, 30000.0 / 1001, &frames), S_OK);
        EXPECT_NEAR(static_cast<double>(frames), 30, 1);
        long size = 0;
        grab.GetSample(nullptr, &size);
        ASSERT_EQ(size, c.dstW * c.dstH * 4);

        FrameRect sr, dr;
        ASSERT_TRUE(compute_stretch_rects(c.mode, c.srcW, c.srcH, c.dstW, c.dstH, c.dispW, c.dispH, &sr, &dr));
        if (c.mode == 2) {
            EXPECT_TRUE(dr.top == 60 && dr.bottom == 420 && dr.left == 0 && dr.right == 720);
        }
        if (c.mode == 3 && c.srcW == 1280) {
            EXPECT_TRUE(sr.left == 160 && sr.right == 1120);
        }

        std::vector<uint8_t> got(static_cast<size_t>(size));
        for (int k = 0; k < 20; ++k) {
            std::fill(got.begin(), got.end(), 0);
            long bytes = 0;
            ASSERT_EQ(grab.GetSample(got.data(), &bytes), S_OK) << "frame " << k;
            if (k % 9 != 0) continue;
            std::vector<uint8_t> expected(got.size(), 0);
            const uint8_t* src = ref.data() + srcFrame * k;
            if (c.srcW == c.dstW && c.srcH == c.dstH)
                std::copy(src, src + srcFrame, expected.begin());
            else
                stretch_kernel_for(kernel_set_code())(src, sr, c.srcW * 4, expected.data(), dr, c.dstW * 4);
            double sum = 0;
            long count = 0, outsideLit = 0;
            for (int y = 0; y < c.dstH; ++y)
                for (int x = 0; x < c.dstW; ++x) {
                    const size_t at = (static_cast<size_t>(y) * c.dstW + x) * 4;
                    const bool inside = x >= dr.left && x < dr.right && y >= dr.top && y < dr.bottom;
                    for (int ch = 0; ch < 3; ++ch) {
                        if (!inside) {
                            outsideLit += got[at + ch] != 0;
                            continue;
                        }
                        sum += std::abs(int(got[at + ch]) - int(expected[at + ch]));
                        ++count;
                    }
                }
            EXPECT_EQ(outsideLit, 0) << "frame " << k << ": the borders stay black";
            EXPECT_LT(sum / count, 2.0) << "frame " << k << ": mean difference from ffmpeg";
        }
        grab.Stop();
        grab.ReleaseFileTimeline(tl);
    }
}

TEST_F(SourceTool, SoundMatchesFfmpegResampledTo48k) {
    for (const fs::path& clip : {Mpeg2Clip(), DvClip(), H264Clip()}) {
        SCOPED_TRACE(clip.filename().string());
        const auto ref = FfmpegPcm(clip);
        CMediaGrab grab;
        IAMTimeline* tl = nullptr;
        ASSERT_EQ(grab.BuildFileTimeline(clip.wstring().c_str(), 0, &tl), S_OK);
        ASSERT_EQ(grab.StartAudio(tl, 48000, 16, 2), S_OK);
        LONGLONG length = 0;
        ASSERT_EQ(grab.GetAudioLength(tl, 48000, &length), S_OK);
        EXPECT_NEAR(static_cast<double>(length), 48000, 4800);  // the stream's length, snapped to the group's frames
        long slot = 0;
        grab.GetSample(nullptr, &slot);
        EXPECT_EQ(slot, 192000);
        std::vector<uint8_t> buf(static_cast<size_t>(slot));
        std::vector<int16_t> got;
        long bytes = 0;
        HRESULT hr;
        while ((hr = grab.GetSample(buf.data(), &bytes)) == S_OK)
            for (long i = 0; i + 1 < bytes; i += 2) got.push_back(static_cast<int16_t>(buf[i] | buf[i + 1] << 8));
        EXPECT_EQ(hr, GRAB_E_END_OF_STREAM) << "the run ends at the end of the stream";
        EXPECT_GE(static_cast<LONGLONG>(got.size() / 2), length - 4800);
        EXPECT_GT(MatchDb(ref, got), 30.0);
        grab.Stop();
        grab.ReleaseFileTimeline(tl);
    }
}

TEST_F(SourceTool, LpcmEncoderOutputReadsAsBigEndian48k) {
    const fs::path clip = H264Clip();
    const fs::path out = ClipDir() / "lpcm.pcm";
    struct Progress {
        std::vector<int> seen;
        static int Cb(int p, void* u) {
            static_cast<Progress*>(u)->seen.push_back(p);
            return 1;
        }
    } progress;
    CPcmAudioEncoder enc;
    ASSERT_EQ(enc.Encode(clip.wstring().c_str(), out.wstring().c_str(), &Progress::Cb, &progress), ENCODE_ERR_NONE);
    EXPECT_GE(fs::file_size(out), 192000u * 95 / 100);
    EXPECT_EQ(std::set<int>(progress.seen.begin(), progress.seen.end()).size(), progress.seen.size());
    for (int p : progress.seen) EXPECT_LT(p, 100);
    // ffmpeg reads the file as raw big-endian 48 kHz stereo and finds ffmpeg's own resample.
    const auto ref = FfmpegPcm(clip);
    const auto got = FfmpegPcm(out, "-f s16be -ar 48000 -ac 2");
    EXPECT_GT(MatchDb(ref, got), 30.0);
}

TEST_F(SourceTool, VideoEncoderRunsFromAFile) {
    // The two-pass run starts the grab stage again for its second pass.
    for (tag_RATE_MODE mode : {RATE_MODE_CBR, RATE_MODE_VBR_2PASS}) {
        SCOPED_TRACE(mode);
        const fs::path out = ClipDir() / "dv.m2v";
        CMpegVideoEncoder enc(VIDEO_FORMAT_720x480);
        enc.SetRateMode(mode);
        ASSERT_EQ(enc.Encode(DvClip().wstring().c_str(), out.wstring().c_str(), nullptr, nullptr), ENCODE_ERR_NONE)
            << std::hex << enc.GetDirectShowErr();
        std::string text;
        ASSERT_EQ(RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                             "stream=width,height,nb_read_frames -of csv=p=0 " + out.string(), &text), 0) << text;
        int w = 0, h = 0, frames = 0;
        ASSERT_EQ(std::sscanf(text.c_str(), "%d,%d,%d", &w, &h, &frames), 3) << text;
        EXPECT_EQ(w, 720);
        EXPECT_EQ(h, 480);
        EXPECT_NEAR(frames, 30, 1);
    }
}

TEST_F(SourceTool, FieldOrderAgreesWithKnownClipsAndIdet) {
    for (int top : {1, 0}) {
        SCOPED_TRACE(top ? "top field first" : "bottom field first");
        const std::string name = top ? "tff.mpg" : "bff.mpg";
        const fs::path clip = Clip(name, std::string("-f lavfi -i testsrc2=size=720x480:rate=60000/1001 -t 2 ") +
                                             "-vf tinterlace=mode=" + (top ? "interleave_top" : "interleave_bottom") +
                                             " -c:v mpeg2video -q:v 2 -flags +ilme+ildct -top " +
                                             std::to_string(top));
        std::string idet;
        ASSERT_EQ(RunCommand("ffmpeg -v info -nostats -i " + clip.string() + " -vf idet -f null -", &idet), 0);
        const size_t at = idet.find("Multi frame detection:");
        ASSERT_NE(at, std::string::npos) << idet;
        int tff = 0, bff = 0;
        ASSERT_EQ(std::sscanf(idet.c_str() + at, "Multi frame detection: TFF: %d BFF: %d", &tff, &bff), 2);
        EXPECT_EQ(tff > bff, top == 1) << idet.substr(at, 120);

        // The reports come on the thread that runs the check (a program's progress window
        // draws in them while that thread waits for the graph).
        struct Progress {
            int last = -1, calls = 0, elsewhere = 0;
            std::thread::id caller = std::this_thread::get_id();
            static int Cb(int p, void* u) {
                auto* s = static_cast<Progress*>(u);
                s->last = p;
                ++s->calls;
                if (std::this_thread::get_id() != s->caller) ++s->elsewhere;
                return 1;
            }
        } progress;
        CFieldOrderChecker checker;
        checker.m_topfieldFirst = 1 - top;
        ASSERT_EQ(checker.CheckFieldorder(clip.wstring().c_str(), &Progress::Cb, &progress), 0);
        EXPECT_EQ(checker.IsTopfieldFirst(), top);
        EXPECT_EQ(checker.IsTopfieldFirst() == 1, tff > bff);
        EXPECT_EQ(progress.last, 100);
        EXPECT_GT(progress.calls, 1);
        EXPECT_EQ(progress.elsewhere, 0) << "reports from another thread";
    }
}

TEST_F(SourceTool, StillPictureIsAShortVideoSource) {
    const fs::path pic = Clip("still.jpg", "-f lavfi -i testsrc2=size=640x480 -frames:v 1");
    const auto ref = FfmpegFrames(pic, "still");
    ASSERT_EQ(ref.size(), 640u * 480 * 4);
    CMediaGrab grab;
    IAMTimeline* tl = nullptr;
    ASSERT_EQ(grab.BuildFileTimeline(pic.wstring().c_str(), 0, &tl), S_OK);
    ASSERT_EQ(grab.StartVideo(tl, 640, 480, 640, 480, 3, 0, 30000.0 / 1001), S_OK);
    LONGLONG frames = 0;
    ASSERT_EQ(grab.GetFrameCount(tl, 30000.0 / 1001, &frames), S_OK);
    EXPECT_GE(frames, 1);
    EXPECT_LE(frames, 3);
    std::vector<uint8_t> got(ref.size());
    long bytes = 0;
    ASSERT_EQ(grab.GetSample(got.data(), &bytes), S_OK);
    double sum = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (i % 4 != 3) sum += std::abs(int(got[i]) - int(ref[i]));
    EXPECT_LT(sum / (got.size() * 3 / 4), 2.0);
    grab.Stop();
    grab.ReleaseFileTimeline(tl);
}

// A still is one frame at every encoding rate, so that it is coded as a single I picture.
TEST_F(SourceTool, StillPictureIsOneFrameAtEveryEncodingRate) {
    const fs::path pic = Clip("one.bmp", "-f lavfi -i color=c=red:size=320x240 -frames:v 1");
    for (double rate : {24000.0 / 1001, 25.0, 30000.0 / 1001, 30.0}) {
        SCOPED_TRACE(rate);
        CMediaGrab grab;
        IAMTimeline* tl = nullptr;
        ASSERT_EQ(grab.BuildFileTimeline(pic.wstring().c_str(), 0, &tl), S_OK);
        ASSERT_EQ(grab.StartVideo(tl, 320, 240, 320, 240, 3, 0, rate), S_OK);
        LONGLONG frames = 0;
        EXPECT_EQ(grab.GetFrameCount(tl, rate, &frames), S_OK);
        EXPECT_EQ(frames, 1);
        std::vector<uint8_t> got(320u * 240 * 4);
        long bytes = 0;
        EXPECT_EQ(grab.GetSample(got.data(), &bytes), S_OK);
        grab.Stop();
        grab.ReleaseFileTimeline(tl);
    }
}

TEST_F(SourceTool, AudioTrackFlagGivesASilentGroupToAFileWithoutSound) {
    const fs::path clip = Clip("mute.mpg", "-f lavfi -i testsrc2=size=352x240:rate=25 -t 1 -c:v mpeg2video -an");
    CMediaGrab grab;
    IAMTimeline* tl = nullptr;
    ASSERT_EQ(grab.BuildFileTimeline(clip.wstring().c_str(), 0, &tl), S_OK);
    EXPECT_EQ(grab.StartAudio(tl, 48000, 16, 2), VFW_E_NOT_FOUND);
    grab.ReleaseFileTimeline(tl);

    ASSERT_EQ(grab.BuildFileTimeline(clip.wstring().c_str(), 1, &tl), S_OK);
    ASSERT_EQ(grab.StartAudio(tl, 48000, 16, 2), S_OK);
    LONGLONG length = 0;
    ASSERT_EQ(grab.GetAudioLength(tl, 48000, &length), S_OK);
    EXPECT_NEAR(static_cast<double>(length), 48000, 4800);
    std::vector<uint8_t> buf(192000);
    long bytes = 0, total = 0, loud = 0;
    while (grab.GetSample(buf.data(), &bytes) == S_OK) {
        total += bytes;
        for (long i = 0; i < bytes; ++i) loud += buf[i] != 0;
    }
    EXPECT_GE(total / 4, length - 4800);
    EXPECT_EQ(loud, 0) << "silence";
    grab.Stop();
    grab.ReleaseFileTimeline(tl);
}

TEST_F(SourceTool, DebugGraphFilesGoOnlyToTheConfiguredFolder) {
    // The settings file lives beside the running program.
    const fs::path ini = plat::ToNativePath(std::wstring_view(GrabSettingsPath()));
    ASSERT_EQ(ini.parent_path(), fs::canonical("/proc/self/exe").parent_path());
    ASSERT_FALSE(fs::exists(ini)) << "a settings file beside the test program would change every test";
    const fs::path folder = ClipDir() / "graphs";
    fs::create_directories(folder);
    {
        std::ofstream(ini) << "[dbg]\r\ngrfpath=" << folder.string() << "\r\n";
        CMediaGrab grab;
        fs::remove(ini);
        IAMTimeline* tl = nullptr;
        ASSERT_EQ(grab.BuildFileTimeline(Mpeg2Clip().wstring().c_str(), 0, &tl), S_OK);
        ASSERT_EQ(grab.StartVideo(tl, 720, 480, 720, 540, 3, 0, 30000.0 / 1001), S_OK);
        ASSERT_EQ(grab.StartAudio(tl, 48000, 16, 2), S_OK);
        grab.Stop();
        grab.ReleaseFileTimeline(tl);
    }
    EXPECT_TRUE(fs::exists(folder / "QNTEnc_Video.grf"));
    EXPECT_TRUE(fs::exists(folder / "QNTEnc_Audio.grf"));
    // Without a folder nothing is written anywhere.
    CMediaGrab plain;
    EXPECT_FALSE(plain.SaveGraph(reinterpret_cast<IGraphBuilder*>(0x1), L"QNTEnc_Video.grf"));
}

TEST_F(SourceTool, SecondVideoGroupIsRenderedAndStopFreesAFullRing) {
    const fs::path small = Mpeg2Clip(), large = H264Clip();
    CMediaGrab grab;
    IAMTimeline* tl = nullptr;
    ASSERT_EQ(grab.BuildFileTimeline(small.wstring().c_str(), 0, &tl), S_OK);
    // A second video group showing the 1280 x 720 clip.
    IAMTimelineObj *groupObj = nullptr, *trackObj = nullptr, *sourceObj = nullptr;
    IAMTimelineGroup* group = nullptr;
    IAMTimelineComp* comp = nullptr;
    IAMTimelineTrack* track = nullptr;
    IAMTimelineSrc* source = nullptr;
    ASSERT_EQ(tl->CreateEmptyNode(&groupObj, TIMELINE_MAJOR_TYPE_GROUP), S_OK);
    ASSERT_EQ(groupObj->QueryInterface(IID_IAMTimelineGroup, reinterpret_cast<void**>(&group)), S_OK);
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = MEDIASUBTYPE_RGB24;
    mt.formattype = FORMAT_VideoInfo;
    VIDEOINFOHEADER vih{};
    vih.bmiHeader.biSize = 40;
    vih.bmiHeader.biWidth = 1280;
    vih.bmiHeader.biHeight = 720;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = 24;
    mt.cbFormat = sizeof(vih);
    mt.pbFormat = reinterpret_cast<BYTE*>(&vih);
    ASSERT_EQ(group->SetMediaType(&mt), S_OK);
    ASSERT_EQ(tl->AddGroup(groupObj), S_OK);
    ASSERT_EQ(tl->CreateEmptyNode(&trackObj, TIMELINE_MAJOR_TYPE_TRACK), S_OK);
    ASSERT_EQ(groupObj->QueryInterface(IID_IAMTimelineComp, reinterpret_cast<void**>(&comp)), S_OK);
    ASSERT_EQ(comp->VTrackInsBefore(trackObj, -1), S_OK);
    ASSERT_EQ(tl->CreateEmptyNode(&sourceObj, TIMELINE_MAJOR_TYPE_SOURCE), S_OK);
    ASSERT_EQ(sourceObj->SetStartStop(0, 10000000), S_OK);
    ASSERT_EQ(sourceObj->QueryInterface(IID_IAMTimelineSrc, reinterpret_cast<void**>(&source)), S_OK);
    ASSERT_EQ(source->SetMediaTimes(0, 10000000), S_OK);
    BSTR name = SysAllocString(large.wstring().c_str());
    ASSERT_EQ(source->SetMediaName(name), S_OK);
    SysFreeString(name);
    ASSERT_EQ(trackObj->QueryInterface(IID_IAMTimelineTrack, reinterpret_cast<void**>(&track)), S_OK);
    ASSERT_EQ(track->SrcAdd(sourceObj), S_OK);
    for (IUnknown* u : std::initializer_list<IUnknown*>{source, track, comp, group, sourceObj, trackObj, groupObj})
        u->Release();

    ASSERT_EQ(grab.StartVideo(tl, 720, 480, 720, 540, 0, 0, 30000.0 / 1001), S_OK);
    EXPECT_EQ(grab.SourceRect().right, 1280) << "the frames are those of the last video group";
    EXPECT_EQ(grab.SourceRect().bottom, 720);
    std::vector<uint8_t> frame(720 * 480 * 4);
    long bytes = 0;
    ASSERT_EQ(grab.GetSample(frame.data(), &bytes), S_OK);
    // The decoder fills the ring and waits for a free slot (given the time to get there; the
    // test holds whether or not it did); Stop releases it at once, not after the producer's
    // ten-minute wait limit, which would outlast the test's own time-out.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    grab.Stop();
    EXPECT_EQ(grab.GetSample(frame.data(), &bytes), E_ABORT);
    grab.ReleaseFileTimeline(tl);
}

// Two whole encodes from files at the same time, each through its own grab stage: a DV clip
// to DVD (MPEG-2, 48 kHz sound, the DVD multiplex) and an MPEG-2 clip to Video CD (MPEG-1,
// 44.1 kHz, the Video CD multiplex). Every stream equals the one the same encode gives alone,
// and ffprobe reads each multiplexed stream as the format it is.
TEST_F(SourceTool, TwoFileEncodesAtOnceGiveTheBytesOfEachAlone) {
    struct Job {
        const char* name;
        fs::path clip;
        tag_VIDEO_FORMAT video;
        tag_AUDIO_FORMAT audio;
        tag_SYSTEM_FORMAT system;
        const char* videoCodec;  // what ffprobe names the multiplexed stream's video
    } jobs[2] = {
        {"dvd", DvClip(), VIDEO_FORMAT_720x480, AUDIO_FORMAT_48000, SYSTEM_FORMAT_DVD, "mpeg2video"},
        {"vcd", Mpeg2Clip(), VIDEO_FORMAT_VCD_352x240, AUDIO_FORMAT_44100, SYSTEM_FORMAT_VCD, "mpeg1video"},
    };
    struct Streams {
        tag_ENCODE_ERR result[3] = {ENCODE_ERR_ENGINE, ENCODE_ERR_ENGINE, ENCODE_ERR_ENGINE};
        std::vector<uint8_t> bytes[3];
    };
    auto encode = [](const Job& job, const fs::path& dir) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path files[3] = {dir / "video.m2v", dir / "audio.mp2", dir / "out.mpg"};
        Streams s;
        CMpegVideoEncoder video(job.video);
        s.result[0] = video.Encode(job.clip.wstring().c_str(), files[0].wstring().c_str(), nullptr, nullptr);
        CMpegAudioEncoder audio(job.audio);
        s.result[1] = audio.Encode(job.clip.wstring().c_str(), files[1].wstring().c_str(), nullptr, nullptr);
        CMpegSystemMuliplexer mux(job.system);
        s.result[2] = mux.Multiplex(files[0].wstring().c_str(), files[1].wstring().c_str(),
                                    files[2].wstring().c_str(), nullptr, nullptr);
        for (int k = 0; k < 3; ++k) s.bytes[k] = ReadFile(files[k]);
        return s;
    };
    Streams alone[2], together[2];
    for (int j = 0; j < 2; ++j) alone[j] = encode(jobs[j], ClipDir() / "together" / jobs[j].name / "alone");
    std::thread first([&] { together[0] = encode(jobs[0], ClipDir() / "together" / jobs[0].name / "at_once"); });
    std::thread second([&] { together[1] = encode(jobs[1], ClipDir() / "together" / jobs[1].name / "at_once"); });
    first.join();
    second.join();
    for (int j = 0; j < 2; ++j) {
        SCOPED_TRACE(jobs[j].name);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(alone[j].result[k], ENCODE_ERR_NONE);
            EXPECT_EQ(together[j].result[k], ENCODE_ERR_NONE);
            EXPECT_FALSE(alone[j].bytes[k].empty());
            EXPECT_TRUE(together[j].bytes[k] == alone[j].bytes[k]);
        }
        std::string text;
        const fs::path out = ClipDir() / "together" / jobs[j].name / "at_once" / "out.mpg";
        ASSERT_EQ(RunCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + out.string(), &text), 0)
            << text;
        EXPECT_NE(text.find(jobs[j].videoCodec), std::string::npos) << text;
        EXPECT_NE(text.find("mp2"), std::string::npos) << text;
    }
}

// The media detector over files made by ffmpeg, judged by ffprobe and by ffmpeg's own decoded
// frames: stream counts, types, lengths and frame rates, the grab's edge cases, AVI files
// handed to the system's detector, Plyx files read through the container reader (in a host
// process beside the test codec plug-in), and grabs of two processes serialised.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pixel/stretch.h"
#include "components/comserver/tests/test_pictures.h"
#include "components/comserver/tests/vgm2_writer.h"
#include "components/comserver/vlmediadet.h"
#include "platform/com/atl.h"
#include "platform/kernel/module.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"
#include "platform/media/media_internal.h"
#include "platform/registry/registry.h"
#include "testing/server_call.h"

extern char** environ;

namespace {

std::string Run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

bool HaveTool(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// "key=value" lines of ffprobe's default writer for the given entries.
std::map<std::string, std::string> Probe(const std::string& file, const std::string& what) {
    std::map<std::string, std::string> values;
    const std::string text = Run("ffprobe -v error " + what + " -of default=noprint_wrappers=1 '" + file + "'");
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        const size_t eq = line.find('=');
        if (eq != std::string::npos && !values.count(line.substr(0, eq))) values[line.substr(0, eq)] = line.substr(eq + 1);
        at = end + 1;
    }
    return values;
}

double Rational(const std::string& text) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return std::atof(text.c_str());
    const double den = std::atof(text.c_str() + slash + 1);
    return den ? std::atof(text.c_str()) / den : 0.0;
}

HRESULT CallServer(const char* name) { return testing_support::CallServerExport(COMSERVER_PATH, name); }

class VlMediaDetFilesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const bool ci = std::getenv("CI") && std::string(std::getenv("CI")) == "true";
        haveTools_ = HaveTool("ffmpeg") && HaveTool("ffprobe");
        if (!haveTools_) {
            if (ci) FAIL() << "ffmpeg and ffprobe are needed";
            return;
        }
        dir_ = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/vlmediadet";
        std::filesystem::create_directories(dir_);
        const std::string ff = "ffmpeg -v error -y ";
        const struct {
            const char* name;
            std::string args;
        } files[] = {
            // Four encoder threads, whatever the machine: the last picture then carries no
            // time stamp and the file's length (the audio's end) falls inside that picture,
            // where a grab past the end must still get no frame.
            {"program.mpg",
             "-f lavfi -i testsrc=size=320x240:rate=25:duration=4 -f lavfi -i sine=frequency=440:sample_rate=48000:"
             "duration=4 -c:v mpeg2video -threads:v 4 -q:v 2 -g 12 -c:a mp2 -b:a 192k -f vob"},
            {"audio.mp2", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 -c:a mp2"},
            {"clip.avi",
             "-f lavfi -i testsrc=size=160x120:rate=25:duration=3 -f lavfi -i sine=sample_rate=44100:duration=3 "
             "-c:v mpeg4 -q:v 3 -c:a pcm_s16le"},
            {"long.mkv", "-f lavfi -i testsrc=size=64x48:rate=10:duration=90.5 -c:v mpeg4 -q:v 5"},
            // One key frame in 40 s of a small box moving on a plain ground: a few bytes a frame,
            // so a grab's bound stops it a few seconds in.
            {"onekey.mp4",
             "-f lavfi -i color=c=navy:size=320x240:rate=25:duration=40 -f lavfi -i color=c=white:size=16x16:rate=25:"
             "duration=40 -filter_complex \"[0][1]overlay=x='mod(n*3\\,300)':y=100\" -c:v libx264 -preset veryfast -bf 0 "
             "-g 100000 -keyint_min 100000 -sc_threshold 0 -crf 30 -pix_fmt yuv420p -threads 1"},
            // H.264 with B-frames (pictures decoded ahead of their time) and a key frame every 24.
            {"forward.mp4",
             "-f lavfi -i testsrc=size=320x240:rate=25:duration=4 -c:v libx264 -preset veryfast -bf 2 -g 24 "
             "-keyint_min 24 -sc_threshold 0 -pix_fmt yuv420p -threads 1"},
            {"ntsc.mpg",
             "-f lavfi -i testsrc=size=352x240:rate=30000/1001:duration=2 -c:v mpeg2video -q:v 3 -f vob"},
            // Interlaced and anamorphic: what MPEG splitters describe with a VIDEOINFOHEADER2. The
            // detector's facts come from the decoded type behind its grabber all the same.
            {"interlaced.mpg",
             "-f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=2 -c:v mpeg2video -flags +ilme+ildct "
             "-top 1 -aspect 16:9 -q:v 3 -f vob"},
        };
        for (const auto& f : files) {
            const std::string cmd = ff + f.args + " '" + dir_ + "/" + f.name + "'";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        }
    }
    void SetUp() override {
        if (!haveTools_) GTEST_SKIP() << "ffmpeg or ffprobe missing";
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(CallServer("DllRegisterServer"), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_VlMediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IVlMediaDet,
                                   reinterpret_cast<void**>(&det_)),
                  S_OK);
    }
    void TearDown() override {
        det_.Release();
        if (haveTools_) CoUninitialize();
    }
    static std::string Path(const char* name) { return dir_ + "/" + name; }
    HRESULT Open(IVlMediaDet* det, const std::string& path) {
        std::wstring wide(path.begin(), path.end());
        CComBSTR name(wide.c_str());
        return det->put_Filename(name);
    }
    GUID StreamType(long stream) {
        GUID type = GUID_NULL;
        EXPECT_EQ(det_->put_CurrentStream(stream), S_OK);
        EXPECT_EQ(det_->get_StreamType(reinterpret_cast<unsigned char*>(&type)), S_OK);
        return type;
    }
    // A grab through the detector: the header and the picture.
    // A fresh detector on the file, whose first grab is past the end, has no frame to give.
    void ExpectFreshGrabPastTheEndFails(const std::string& path) {
        CComPtr<IVlMediaDet> fresh;
        ASSERT_EQ(CoCreateInstance(CLSID_VlMediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IVlMediaDet,
                                   reinterpret_cast<void**>(&fresh)),
                  S_OK);
        ASSERT_EQ(Open(fresh, path), S_OK);
        std::vector<uint8_t> none(7096, 0xA5);
        long size = 7096;
        EXPECT_EQ(fresh->GetBitmapBits(1000.0, &size, none.data(), 56, 42), E_FAIL);
    }

    std::vector<uint8_t> Grab(IVlMediaDet* det, double time, long width, long height) {
        long size = 0;
        EXPECT_EQ(det->GetBitmapBits(time, &size, nullptr, width, height), S_OK);
        std::vector<uint8_t> out(static_cast<size_t>(std::max(size, 0L)));
        HRESULT hr = det->GetBitmapBits(time, &size, out.data(), width, height);
        EXPECT_EQ(hr, S_OK);
        if (FAILED(hr)) out.clear();
        return out;
    }
    static BITMAPINFOHEADER Header(const std::vector<uint8_t>& grab) {
        BITMAPINFOHEADER h{};
        if (grab.size() >= sizeof(h)) std::memcpy(&h, grab.data(), sizeof(h));
        return h;
    }
    // ffmpeg's decode of video frame `index` (counted from 0) as bottom-up 24-bit rows.
    static std::vector<uint8_t> FfmpegFrame(const std::string& file, int index, int width, int height) {
        const std::string raw = dir_ + "/frame.raw";
        char cmd[1024];
        std::snprintf(cmd, sizeof(cmd),
                      "ffmpeg -v error -y -i '%s' -vf 'select=eq(n\\,%d)' -frames:v 1 -f rawvideo -pix_fmt bgr24 '%s'",
                      file.c_str(), index, raw.c_str());
        EXPECT_EQ(std::system(cmd), 0);
        const std::vector<uint8_t> topDown = ReadFile(raw);
        const size_t stride = Stride24(width);
        std::vector<uint8_t> out(stride * height);
        if (topDown.size() != size_t(width) * height * 3) return {};
        for (int y = 0; y < height; ++y)
            std::memcpy(out.data() + (height - 1 - y) * stride, topDown.data() + size_t(y) * width * 3,
                        size_t(width) * 3);
        return out;
    }
    static double MeanDifference(const uint8_t* a, const uint8_t* b, size_t n) {
        double sum = 0;
        for (size_t i = 0; i < n; ++i) sum += std::abs(int(a[i]) - int(b[i]));
        return n ? sum / n : 255.0;
    }

    static bool haveTools_;
    static std::string dir_;
    CComPtr<IVlMediaDet> det_;
};
bool VlMediaDetFilesTest::haveTools_ = false;
std::string VlMediaDetFilesTest::dir_;

TEST_F(VlMediaDetFilesTest, StreamFactsEqualFfprobe) {
    const struct {
        const char* name;
        long streams;
        bool video;
    } files[] = {{"program.mpg", 2, true}, {"audio.mp2", 1, false}, {"long.mkv", 1, true}, {"ntsc.mpg", 1, true},
                 {"interlaced.mpg", 1, true}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = Path(f.name);
        ASSERT_EQ(Open(det_, path), S_OK);
        long streams = 0;
        ASSERT_EQ(det_->get_OutputStreams(&streams), S_OK);
        EXPECT_EQ(streams, f.streams);
        const auto format = Probe(path, "-show_entries format=duration");
        double length = 0;
        ASSERT_EQ(det_->get_StreamLength(&length), S_OK);
        // Whole milliseconds of the container's length.
        EXPECT_NEAR(length, std::floor(std::atof(format.at("duration").c_str()) * 1000.0 + 1e-6) / 1000.0, 1e-9);
        EXPECT_EQ(StreamType(0), f.video ? MEDIATYPE_Video : MEDIATYPE_Audio);
        if (streams == 2) {
            EXPECT_EQ(StreamType(1), MEDIATYPE_Audio);
        }
        double rate = -1;
        ASSERT_EQ(det_->get_FrameRate(&rate), S_OK);
        if (!f.video) {
            EXPECT_EQ(rate, 0.0);
            continue;
        }
        const auto video = Probe(path, "-select_streams v:0 -show_entries stream=width,height,avg_frame_rate");
        EXPECT_NEAR(rate, Rational(video.at("avg_frame_rate")), 1e-3);
        ASSERT_EQ(det_->put_CurrentStream(0), S_OK);
        AM_MEDIA_TYPE type{};
        ASSERT_EQ(det_->get_StreamMediaType(reinterpret_cast<unsigned char*>(&type)), S_OK);
        ASSERT_EQ(type.formattype, FORMAT_VideoInfo);
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
        EXPECT_EQ(vih->bmiHeader.biWidth, std::atoi(video.at("width").c_str()));
        EXPECT_EQ(vih->bmiHeader.biHeight, std::atoi(video.at("height").c_str()));
        EXPECT_EQ(type.subtype, MEDIASUBTYPE_RGB24);
        FreeMediaType(type);
    }
    // The 90.5-second clip keeps its half second.
    ASSERT_EQ(Open(det_, Path("long.mkv")), S_OK);
    double length = 0;
    ASSERT_EQ(det_->get_StreamLength(&length), S_OK);
    EXPECT_DOUBLE_EQ(length, 90.5);
}

TEST_F(VlMediaDetFilesTest, StreamSelectionAndSizeQueries) {
    ASSERT_EQ(Open(det_, Path("program.mpg")), S_OK);
    EXPECT_EQ(det_->put_CurrentStream(2), E_FAIL);
    EXPECT_EQ(det_->put_CurrentStream(-1), E_FAIL);
    EXPECT_EQ(det_->put_CurrentStream(1), S_OK);
    GUID type{};
    EXPECT_EQ(det_->get_StreamType(nullptr), E_POINTER);
    EXPECT_EQ(det_->get_StreamType(reinterpret_cast<unsigned char*>(&type)), S_OK);
    EXPECT_EQ(type, MEDIATYPE_Audio);
    const struct {
        long width, height;
        HRESULT hr;
        long size;
    } queries[] = {{56, 42, S_OK, 7096}, {57, 42, S_OK, 7264}, {0, 42, E_FAIL, -1}, {56, 0, E_FAIL, -1},
                   {-3, 42, E_FAIL, -1}};
    for (const auto& q : queries) {
        long size = -1;
        EXPECT_EQ(det_->GetBitmapBits(0.0, &size, nullptr, q.width, q.height), q.hr) << q.width;
        EXPECT_EQ(size, q.size) << q.width;
    }
    EXPECT_EQ(det_->GetBitmapBits(0.0, nullptr, nullptr, 56, 42), E_FAIL);
    // A buffer named smaller than the picture is not written.
    std::vector<uint8_t> small(100, 0xA5);
    long size = 100;
    EXPECT_EQ(det_->GetBitmapBits(0.0, &size, small.data(), 56, 42), E_FAIL);
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](uint8_t b) { return b == 0xA5; }));
    CComPtr<ISampleGrabber> grabber;
    EXPECT_EQ(det_->GetSampleGrabber(&grabber), S_OK);
    EXPECT_NE(grabber, nullptr);

    // Packed 4:2:2: rows of (w + w mod 4) × 2 bytes; only the source size can be grabbed.
    GUID yuy2 = MEDIASUBTYPE_YUY2;
    ASSERT_EQ(det_->SetSubtype(reinterpret_cast<unsigned char*>(&yuy2)), S_OK);
    ASSERT_EQ(Open(det_, Path("program.mpg")), S_OK);
    EXPECT_EQ(det_->GetBitmapBits(0.0, &size, nullptr, 7, 5), S_OK);
    EXPECT_EQ(size, 20 * 5 + 40);
    std::vector<uint8_t> other(size, 0xA5);
    EXPECT_EQ(det_->GetBitmapBits(1.0, &size, other.data(), 7, 5), E_FAIL);
    EXPECT_TRUE(std::all_of(other.begin(), other.end(), [](uint8_t b) { return b == 0xA5; }));
    const std::vector<uint8_t> whole = Grab(det_, 1.0, 320, 240);
    ASSERT_EQ(whole.size(), 40u + 320 * 240 * 2);
    EXPECT_EQ(Header(whole).biWidth, 320);
    EXPECT_EQ(Header(whole).biCompression, DWORD(0x32595559));
}

TEST_F(VlMediaDetFilesTest, AudioOnlyFile) {
    ASSERT_EQ(Open(det_, Path("audio.mp2")), S_OK);
    EXPECT_EQ(StreamType(0), MEDIATYPE_Audio);
    EXPECT_EQ(det_->put_CurrentStream(1), E_FAIL);
    AM_MEDIA_TYPE type{};
    ASSERT_EQ(det_->get_StreamMediaType(reinterpret_cast<unsigned char*>(&type)), S_OK);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_PCM);
    FreeMediaType(type);
    long size = 0;
    std::vector<uint8_t> buffer(7096);
    size = 7096;
    EXPECT_EQ(det_->GetBitmapBits(0.0, &size, buffer.data(), 56, 42), E_FAIL);
}

TEST_F(VlMediaDetFilesTest, GrabsMatchFfmpegAndTheScaler) {
    const std::string path = Path("program.mpg");
    ASSERT_EQ(Open(det_, path), S_OK);
    // Times count from the file's start; the video's frames begin a little after it (the
    // audio comes first). A grab gives the frame shown at its time: frame k from its own
    // start until the next frame's.
    const double offset = std::atof(Probe(path, "-select_streams v:0 -show_entries stream=start_time").at("start_time").c_str()) -
                          std::atof(Probe(path, "-show_entries format=start_time").at("start_time").c_str());
    for (int k : {25, 62, 10}) {
        const double start = offset + k * 0.04, time = start + 0.002;
        SCOPED_TRACE(k);
        const std::vector<uint8_t> full = Grab(det_, time, 320, 240);
        ASSERT_EQ(full.size(), 40u + 320 * 240 * 3);
        const BITMAPINFOHEADER h = Header(full);
        EXPECT_EQ(h.biWidth, 320);
        EXPECT_EQ(h.biHeight, 240);
        EXPECT_EQ(h.biBitCount, 24);
        // ffmpeg's decode of that frame matches; its neighbours clearly do not.
        const std::vector<uint8_t> reference = FfmpegFrame(path, k, 320, 240);
        ASSERT_EQ(reference.size(), full.size() - 40);
        const double right = MeanDifference(full.data() + 40, reference.data(), reference.size());
        EXPECT_LT(right, 0.25);
        for (int neighbour : {k - 1, k + 1}) {
            const std::vector<uint8_t> other = FfmpegFrame(path, neighbour, 320, 240);
            ASSERT_EQ(other.size(), reference.size());
            EXPECT_GT(MeanDifference(full.data() + 40, other.data(), other.size()), right + 0.4) << neighbour;
        }

        // A thumbnail is the scaler's stretch of the same frame.
        const std::vector<uint8_t> thumb = Grab(det_, time, 56, 42);
        ASSERT_EQ(thumb.size(), 7096u);
        const BITMAPINFOHEADER t = Header(thumb);
        EXPECT_EQ(t.biWidth, 56);
        EXPECT_EQ(t.biHeight, 42);
        EXPECT_EQ(t.biBitCount, 24);
        EXPECT_EQ(t.biSizeImage, 7056u);
        std::vector<uint8_t> expected(7056);
        SelectBlitRoutines();
        pixel::CPixelConverter scaler;
        size_t bytes = 0;
        const RECT rect{0, 0, 56, 42};
        ASSERT_EQ(scaler.Place(full.data() + 40, 24, 320, 240, nullptr, expected.data(), SIZE{56, 42}, &rect, 0, &bytes),
                  0);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), thumb.begin() + 40));
    }
    // Key-frame seeking lands on a key frame at or before the time: a picture still comes.
    ASSERT_EQ(det_->SetKeyFrameSeeking(TRUE), S_OK);
    const std::vector<uint8_t> keyed = Grab(det_, 1.3, 56, 42);
    EXPECT_EQ(keyed.size(), 7096u);
    // Past the end no new frame comes: the last one held is given again.
    EXPECT_EQ(Grab(det_, 1000.0, 56, 42), keyed);

    // A fresh detector that never received a frame has nothing to give.
    ExpectFreshGrabPastTheEndFails(path);
}

// Grabs going forward continue from the pictures the decoder already holds, when the key frame
// before their time is one the decoder has taken; going back, or past the next key frame,
// they seek. Each grab is still the frame shown at its time.
TEST_F(VlMediaDetFilesTest, GrabsGoingForwardThenBackGiveEachItsFrame) {
    const std::string path = Path("forward.mp4");
    ASSERT_EQ(Open(det_, path), S_OK);
    const double offset = std::atof(Probe(path, "-select_streams v:0 -show_entries stream=start_time").at("start_time").c_str()) -
                          std::atof(Probe(path, "-show_entries format=start_time").at("start_time").c_str());
    // Small steps within a run, over a key frame, to the frame just after the last, a jump
    // into a later run, then back into runs already passed, and forward again.
    for (int k : {3, 4, 6, 11, 23, 26, 27, 70, 71, 40, 12, 2, 5, 90}) {
        SCOPED_TRACE(k);
        const std::vector<uint8_t> grab = Grab(det_, offset + k * 0.04 + 0.002, 320, 240);
        ASSERT_EQ(grab.size(), 40u + 320 * 240 * 3);
        const std::vector<uint8_t> reference = FfmpegFrame(path, k, 320, 240);
        ASSERT_EQ(reference.size(), grab.size() - 40);
        const double right = MeanDifference(grab.data() + 40, reference.data(), reference.size());
        EXPECT_LT(right, 0.25);
        for (int neighbour : {k - 1, k + 1}) {
            const std::vector<uint8_t> other = FfmpegFrame(path, neighbour, 320, 240);
            ASSERT_EQ(other.size(), reference.size());
            EXPECT_GT(MeanDifference(grab.data() + 40, other.data(), other.size()), right + 0.4) << neighbour;
        }
    }
}

// Grabs past what a grab may decode after the one key frame all stop at the same picture: the
// detector gives the one it holds again, and it is the picture a fresh detector decodes there.
// A grab that goes on from a picture within the bound stops further on.
TEST_F(VlMediaDetFilesTest, GrabsStoppedByTheBoundAtOnePictureGiveThatPicture) {
    const std::string path = Path("onekey.mp4");
    auto grab = [&](IVlMediaDet* det, double time, HRESULT want) {
        std::vector<uint8_t> out(40 + 160 * 120 * 3);
        long size = static_cast<long>(out.size());
        EXPECT_EQ(det->GetBitmapBits(time, &size, out.data(), 160, 120), want) << time;
        return out;
    };
    ASSERT_EQ(Open(det_, path), S_OK);
    const std::vector<uint8_t> landing = grab(det_, 20.0, VFW_S_ESTIMATED);
    EXPECT_EQ(grab(det_, 30.0, VFW_S_ESTIMATED), landing);
    EXPECT_EQ(grab(det_, 25.0, VFW_S_ESTIMATED), landing);
    // Within the bound a grab reaches its own frame; past it again, the same picture.
    const std::vector<uint8_t> early = grab(det_, 1.0 + 0.002, S_OK);
    {
        // The file's frames are 320 x 240: the detector's picture is the stretch of frame 25.
        std::vector<uint8_t> scaled(early.size() - 40);
        const std::vector<uint8_t> full = FfmpegFrame(path, 25, 320, 240);
        ASSERT_FALSE(full.empty());
        SelectBlitRoutines();
        pixel::CPixelConverter scaler;
        size_t bytes = 0;
        const RECT rect{0, 0, 160, 120};
        ASSERT_EQ(scaler.Place(full.data(), 24, 320, 240, nullptr, scaled.data(), SIZE{160, 120}, &rect, 0, &bytes), 0);
        EXPECT_LT(MeanDifference(early.data() + 40, scaled.data(), scaled.size()), 0.5);
    }
    EXPECT_NE(early, landing);
    // Past the bound again, the grab goes on from the early picture the decoder holds: it
    // stops later than a seek from the key frame would, still short of its time.
    const std::vector<uint8_t> later = grab(det_, 35.0, VFW_S_ESTIMATED);
    EXPECT_NE(later, landing);
    EXPECT_NE(later, early);
    CComPtr<IVlMediaDet> fresh;
    ASSERT_EQ(CoCreateInstance(CLSID_VlMediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IVlMediaDet,
                               reinterpret_cast<void**>(&fresh)),
              S_OK);
    ASSERT_EQ(Open(fresh, path), S_OK);
    EXPECT_EQ(grab(fresh, 30.0, VFW_S_ESTIMATED), landing);
}

namespace {

// A pass-through filter for compressed MPEG-2 video that, while g_late is set, holds the
// first packet after each start or seek for a while (less when the stream is flushed or
// stopped): the picture of a grab reaches the grabber late, as on a machine too loaded to
// decode in time.
const GUID CLSID_LatePacketFilter = {0x4C0E9A51, 0x7B2D, 0x4F3A, {0x8E, 0x61, 0x2D, 0x95, 0xC4, 0x0B, 0x7A, 0x13}};
constexpr auto kLateBy = std::chrono::milliseconds(1500);
std::atomic<bool> g_late{false};
std::atomic<int> g_lateHeld{0};

class CLatePacketFilter : public CTransformFilter {
public:
    CLatePacketFilter() : CTransformFilter(L"Late Packets", nullptr, CLSID_LatePacketFilter) {}
    HRESULT CheckInputType(const CMediaType* mt) override {
        return mt->majortype == MEDIATYPE_Video && mt->subtype == MEDIASUBTYPE_MPEG2_VIDEO ? S_OK
                                                                                            : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
        return *in == *out ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int i, CMediaType* mt) override {
        if (i < 0) return E_INVALIDARG;
        if (i > 0) return VFW_S_NO_MORE_ITEMS;
        *mt = m_pInput->CurrentMediaType();
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override {
        ALLOCATOR_PROPERTIES want = *req, got{}, upstream{};
        if (IMemAllocator* in = m_pInput->PeekAllocator()) in->GetProperties(&upstream);
        want.cBuffers = 2;
        want.cbBuffer = std::max<long>(upstream.cbBuffer, 1 << 20);
        want.cbAlign = 1;
        return alloc->SetProperties(&want, &got);
    }
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
        BYTE *s = nullptr, *d = nullptr;
        in->GetPointer(&s);
        out->GetPointer(&d);
        const long n = in->GetActualDataLength();
        if (n > out->GetSize()) return VFW_E_BUFFER_OVERFLOW;
        std::memcpy(d, s, n);
        out->SetActualDataLength(n);
        return S_OK;
    }
    HRESULT Receive(IMediaSample* sample) override {
        {
            std::unique_lock<std::mutex> l(m_);
            const bool first = first_;
            first_ = false;
            if (first && g_late) {
                ++g_lateHeld;
                cv_.wait_for(l, kLateBy, [&] { return interrupted_; });
                if (interrupted_) return S_FALSE;
            }
        }
        return CTransformFilter::Receive(sample);
    }
    HRESULT StartStreaming() override {
        Restart();
        return S_OK;
    }
    HRESULT BeginFlush() override {
        Interrupt();
        return CTransformFilter::BeginFlush();
    }
    HRESULT EndFlush() override {
        Restart();
        return CTransformFilter::EndFlush();
    }
    HRESULT Stop() override {
        Interrupt();
        return CTransformFilter::Stop();
    }

private:
    void Interrupt() {
        std::lock_guard<std::mutex> l(m_);
        interrupted_ = true;
        cv_.notify_all();
    }
    void Restart() {
        std::lock_guard<std::mutex> l(m_);
        interrupted_ = false;
        first_ = true;
    }
    std::mutex m_;
    std::condition_variable cv_;
    bool first_ = true;
    bool interrupted_ = false;
};

HRESULT CreateLatePacketFilter(REFIID riid, void** ppv) { return plat::media::HandOut(new CLatePacketFilter(), riid, ppv); }

// Puts the late-packet filter ahead of every decoder for as long as it lives.
class LatePacketsInGraphs {
public:
    LatePacketsInGraphs() {
        cookie_ = plat::RegisterComClass(CLSID_LatePacketFilter, CreateLatePacketFilter);
        CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                         reinterpret_cast<void**>(&mapper_));
        if (!mapper_) return;
        const REGPINTYPES types[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO}};
        const REGFILTERPINS pins[] = {{const_cast<LPWSTR>(L"In"), FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, types},
                                      {const_cast<LPWSTR>(L"Out"), FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, types}};
        REGFILTER2 rf2{};
        rf2.dwVersion = 1;
        rf2.dwMerit = MERIT_PREFERRED + 0x2000;
        rf2.cPins = 2;
        rf2.rgPins = pins;
        registered_ = mapper_->RegisterFilter(CLSID_LatePacketFilter, L"Late Packets", nullptr,
                                              &CLSID_LegacyAmFilterCategory, nullptr, &rf2) == S_OK;
    }
    ~LatePacketsInGraphs() {
        if (mapper_) {
            mapper_->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, CLSID_LatePacketFilter);
            mapper_->Release();
        }
        if (cookie_) CoRevokeClassObject(cookie_);
    }
    bool Ready() const { return cookie_ && registered_; }

private:
    DWORD cookie_ = 0;
    IFilterMapper2* mapper_ = nullptr;
    bool registered_ = false;
};

}  // namespace

// However late a grab's picture comes, the grab waits for it and gives it, never the frame of
// an earlier grab; a picture that comes after its grab never stands in for a later one.
TEST_F(VlMediaDetFilesTest, AGrabGivesItsOwnFrameHoweverLateItComes) {
    const std::string path = Path("program.mpg");
    ASSERT_EQ(Open(det_, path), S_OK);
    const std::vector<uint8_t> early = Grab(det_, 0.5, 56, 42), later = Grab(det_, 2.5, 56, 42);
    ASSERT_EQ(early.size(), 7096u);
    ASSERT_NE(early, later);

    LatePacketsInGraphs late;
    ASSERT_TRUE(late.Ready());
    CComPtr<IVlMediaDet> slow;
    ASSERT_EQ(CoCreateInstance(CLSID_VlMediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IVlMediaDet,
                               reinterpret_cast<void**>(&slow)),
              S_OK);
    ASSERT_EQ(Open(slow, path), S_OK);
    g_late = false;
    EXPECT_EQ(Grab(slow, 0.5, 56, 42), early);
    // From here every grab's picture comes late.
    g_late = true;
    const int heldBefore = g_lateHeld.load();
    EXPECT_EQ(Grab(slow, 2.5, 56, 42), later);
    // Past the end no picture comes at all: the last grab's is given again.
    EXPECT_EQ(Grab(slow, 1000.0, 56, 42), later);
    EXPECT_EQ(Grab(slow, 0.5, 56, 42), early);
    g_late = false;
    // The pictures did come through the late filter.
    EXPECT_GE(g_lateHeld.load() - heldBefore, 2);

    // A fresh detector whose first grab is past the end has nothing to give, late or not.
    g_late = true;
    ExpectFreshGrabPastTheEndFails(path);
    g_late = false;
}

TEST_F(VlMediaDetFilesTest, AviFilesGoToTheSystemDetector) {
    const std::string path = Path("clip.avi");
    ASSERT_EQ(Open(det_, path), S_OK);
    CComPtr<IMediaDet> system;
    ASSERT_EQ(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet,
                               reinterpret_cast<void**>(&system)),
              S_OK);
    std::wstring wide(path.begin(), path.end());
    CComBSTR name(wide.c_str());
    ASSERT_EQ(system->put_Filename(name), S_OK);
    long ours = 0, theirs = 0;
    ASSERT_EQ(det_->get_OutputStreams(&ours), S_OK);
    ASSERT_EQ(system->get_OutputStreams(&theirs), S_OK);
    EXPECT_EQ(ours, theirs);
    // The system detector's own answers, errors included.
    EXPECT_EQ(det_->put_CurrentStream(5), system->put_CurrentStream(5));
    double a = 0, b = 0;
    ASSERT_EQ(det_->put_CurrentStream(0), S_OK);
    ASSERT_EQ(system->put_CurrentStream(0), S_OK);
    EXPECT_EQ(det_->get_StreamLength(&a), system->get_StreamLength(&b));
    EXPECT_EQ(a, b);
    EXPECT_EQ(det_->get_FrameRate(&a), system->get_FrameRate(&b));
    EXPECT_EQ(a, b);
    CComPtr<ISampleGrabber> grabber;
    EXPECT_EQ(det_->GetSampleGrabber(&grabber), S_OK);

    // At the source size the system detector's picture comes back unchanged; a thumbnail is
    // the scaler's stretch of it.
    const std::vector<uint8_t> full = Grab(det_, 1.0, 160, 120);
    long size = 0;
    ASSERT_EQ(system->GetBitmapBits(1.0, &size, nullptr, 160, 120), S_OK);
    std::vector<uint8_t> reference(size);
    ASSERT_EQ(system->GetBitmapBits(1.0, &size, reinterpret_cast<char*>(reference.data()), 160, 120), S_OK);
    EXPECT_EQ(full, reference);
    const std::vector<uint8_t> thumb = Grab(det_, 1.0, 56, 42);
    ASSERT_EQ(thumb.size(), 7096u);
    std::vector<uint8_t> expected(7056);
    SelectBlitRoutines();
    pixel::CPixelConverter scaler;
    size_t bytes = 0;
    const RECT rect{0, 0, 56, 42};
    ASSERT_EQ(scaler.Place(reference.data() + 40, 24, 160, 120, nullptr, expected.data(), SIZE{56, 42}, &rect, 0, &bytes),
              0);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), thumb.begin() + 40));
    EXPECT_EQ(Header(thumb).biWidth, 56);
}

// A child process running the host program; its exit code once it ends.
class Child {
public:
    explicit Child(const std::vector<std::string>& args) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~Child() {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Running() {
        if (pid_ <= 0 || done_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            done_ = true;
            code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return !done_;
    }
    // Waits at most `ms`; the exit code, or -2 when still running.
    int Wait(int ms) {
        for (int i = 0; i < ms / 10 && Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Running() ? -2 : code_;
    }

private:
    pid_t pid_ = -1;
    bool done_ = false;
    int code_ = -1;
};

TEST_F(VlMediaDetFilesTest, GrabsOfTwoProcessesAreSerialised) {
    const std::string path = Path("program.mpg");
    const std::string out1 = dir_ + "/host1.bin", out2 = dir_ + "/host2.bin";
    // While this process holds the lock, a host's grab waits.
    HANDLE lock = CreateMutexA(nullptr, FALSE, "VlMediaDet");
    ASSERT_NE(lock, nullptr);
    ASSERT_EQ(WaitForSingleObject(lock, 1000), WAIT_OBJECT_0);
    std::filesystem::remove(out1);
    {
        Child held({VLMEDIADET_HOST, path, "1.0", "56", "42", out1});
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_TRUE(held.Running());
        EXPECT_FALSE(std::filesystem::exists(out1));
        ReleaseMutex(lock);
        EXPECT_EQ(held.Wait(30000), 0);
    }
    EXPECT_EQ(ReadFile(out1).size(), 7096u);
    CloseHandle(lock);
    // Two hosts at once both get their pictures, the same ones.
    Child first({VLMEDIADET_HOST, path, "2.0", "56", "42", out1});
    Child second({VLMEDIADET_HOST, path, "2.0", "56", "42", out2});
    EXPECT_EQ(first.Wait(30000), 0);
    EXPECT_EQ(second.Wait(30000), 0);
    EXPECT_EQ(ReadFile(out1), ReadFile(out2));
}

TEST_F(VlMediaDetFilesTest, PlyxFilesComeFromThePlugIn) {
    // The host program lies beside the test codec plug-in: that folder is the host folder.
    vgm2::Movie movie;
    movie.frames = 60;
    movie.indexed = {0, 8, 40};
    const std::string file = dir_ + "/movie.vgm";
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(
        reinterpret_cast<const char*>(vgm2::MakeMovie(movie).data()), static_cast<std::streamsize>(vgm2::MakeMovie(movie).size()));
    const std::string out = dir_ + "/plyx.bin";
    const struct {
        const char* time;
        uint32_t frame;
    } grabs[] = {{"0.2", 5}, {"0.0", 0}, {"1.9999", 49}};
    for (const auto& g : grabs) {
        SCOPED_TRACE(g.time);
        std::filesystem::remove(out);
        Child host({VLMEDIADET_HOST, file, g.time, "32", "8", out});
        ASSERT_EQ(host.Wait(30000), 0);
        const std::vector<uint8_t> grab = ReadFile(out);
        ASSERT_EQ(grab.size(), 40u + 32 * 8 * 3);
        const BITMAPINFOHEADER h = Header(grab);
        EXPECT_EQ(h.biWidth, 32);
        EXPECT_EQ(h.biHeight, 8);
        EXPECT_EQ(h.biBitCount, 24);
        EXPECT_EQ(h.biSizeImage, 32u * 8 * 3);
        const std::vector<uint8_t> picture = ucftest::RgbPicture(32, 8, g.frame);
        EXPECT_TRUE(std::equal(picture.begin(), picture.end(), grab.begin() + 40));
    }
    // Another size: the scaler's stretch of the plug-in's picture.
    std::filesystem::remove(out);
    Child host({VLMEDIADET_HOST, file, "0.2", "16", "4", out});
    ASSERT_EQ(host.Wait(30000), 0);
    const std::vector<uint8_t> grab = ReadFile(out);
    ASSERT_EQ(grab.size(), 40u + 48 * 4);
    const std::vector<uint8_t> picture = ucftest::RgbPicture(32, 8, 5);
    std::vector<uint8_t> expected(48 * 4);
    SelectBlitRoutines();
    pixel::CPixelConverter scaler;
    size_t bytes = 0;
    const RECT rect{0, 0, 16, 4};
    ASSERT_EQ(scaler.Place(picture.data(), 24, 32, 8, nullptr, expected.data(), SIZE{16, 4}, &rect, 0, &bytes), 0);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), grab.begin() + 40));
}

}  // namespace

namespace {

std::mutex g_debugLock;
std::vector<std::wstring> g_debugLines;
void CollectDebug(const std::wstring& text) {
    std::lock_guard<std::mutex> lock(g_debugLock);
    g_debugLines.push_back(text);
}

// Counts the graphs it is given and the filters each held when it came.
struct GraphCounter : IVlMediaDetGraphCallback {
    HRESULT OnGraph(IGraphBuilder* graph) override {
        ++graphs;
        CComPtr<IEnumFilters> filters;
        graph->EnumFilters(&filters);
        IBaseFilter* f = nullptr;
        while (filters && filters->Next(1, &f, nullptr) == S_OK) {
            ++filtersSeen;
            f->Release();
        }
        return S_OK;
    }
    int graphs = 0;
    int filtersSeen = 0;
};

void SetDebugLevel(const DWORD* level) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Q.N.T\\Debug", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    if (level) RegSetValueExW(key, L"VlSceneDet", 0, REG_DWORD, reinterpret_cast<const BYTE*>(level), sizeof(*level));
    else RegDeleteValueW(key, L"VlSceneDet");
    RegCloseKey(key);
}

}  // namespace

TEST_F(VlMediaDetFilesTest, DebugOutputAndTheCallersGraphCallback) {
    plat::DebugOutputSink previous = plat::SetDebugOutputSink(CollectDebug);
    const struct {
        const char* file;
        DWORD level;  // 0: value absent
        int graphs;
        std::vector<std::wstring> lines;  // each the start of one line, in order
    } cases[] = {
        {"program.mpg", 0, 2, {}},
        {"program.mpg", 1, 2, {L"put_Filename: ", L"GetBitmapBits: 1.000000 0x", L"GetBitmapBits: 1.000000 Plyx[0]\n"}},
        {"clip.avi", 2, 1,
         {L"put_Filename: ", L"Use MediaDet\n", L"GetBitmapBits: 1.000000 0x", L"Before MediaDet::GetBitmapBits\n",
          L"After MediaDet::GetBitmapBits\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + std::to_string(c.level));
        SetDebugLevel(c.level ? &c.level : nullptr);
        CComPtr<IVlMediaDet> det;
        ASSERT_EQ(CoCreateInstance(CLSID_VlMediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IVlMediaDet,
                                   reinterpret_cast<void**>(&det)),
                  S_OK);
        GraphCounter counter;
        ASSERT_EQ(det->SetCallback(reinterpret_cast<unsigned char*>(static_cast<IVlMediaDetGraphCallback*>(&counter))),
                  S_OK);
        {
            std::lock_guard<std::mutex> lock(g_debugLock);
            g_debugLines.clear();
        }
        ASSERT_EQ(Open(det, Path(c.file)), S_OK);
        std::vector<uint8_t> picture(7096);
        long size = 7096;
        EXPECT_EQ(det->GetBitmapBits(1.0, &size, picture.data(), 56, 42), S_OK);
        // The probe graph and the frame graph (none of its own when delegating), each given
        // before any filter was added.
        EXPECT_EQ(counter.graphs, c.graphs);
        EXPECT_EQ(counter.filtersSeen, 0);
        std::lock_guard<std::mutex> lock(g_debugLock);
        ASSERT_EQ(g_debugLines.size(), c.lines.size());
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(g_debugLines[i].rfind(c.lines[i], 0), 0u) << std::wstring(g_debugLines[i]);
        const std::string path = Path(c.file);
        if (!c.lines.empty()) {
            EXPECT_EQ(g_debugLines[0], L"put_Filename: " + std::wstring(path.begin(), path.end()) + L"\n");
        }
    }
    SetDebugLevel(nullptr);
    plat::SetDebugOutputSink(previous);
}

// Whole encoder runs through CMpegVideoEncoder on ffmpeg's testsrc2 frames fed by a scripted
// grab stage; the streams are judged by ffprobe, mplex and dvdauthor.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "encoder/api/encoder_access.h"
#include "encoder/api/mpegencoder.h"
#include "encoder/common/engine_state.h"
#include "encoder/video/video_engine.h"
#include "testing/scripted/raw_grab.h"
#include "encoder/tests/test_files.h"
#include "encoder/tests/video_support.h"

using namespace enctest;

namespace {

// Renders testsrc2 clips to raw files with ffmpeg, encodes them through CMpegVideoEncoder and
// checks the results with external tools or against another encoded stream. SetUp installs
// RawFileGrab::Make, so frames come from whatever raw_source() describes; MakeFrames must
// therefore succeed before an encode. raw_source() is shared state that TearDown leaves alone, as
// it resets only the grab factory. The timeline is a made-up non-null address that is passed on
// and not dereferenced here.
IAMTimeline* const kTimeline = reinterpret_cast<IAMTimeline*>(0x1000);

// ffprobe's answer for the first video stream, as key=value lines.
std::map<std::string, std::string> ProbeStream(const std::filesystem::path& f) {
    std::string text;
    RunCommand("ffprobe -v error -select_streams v:0 -show_entries "
               "stream=codec_name,width,height,r_frame_rate,display_aspect_ratio -of default=nw=1 " + f.string(),
               &text);
    std::map<std::string, std::string> m;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        // Splits at the first '=' and skips lines without one. Callers index the map with [],
        // which gives an empty string for a missing key, so a failed probe shows up as a failed
        // comparison.
        if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

// Picture types in display order, one letter each.
std::string PictureTypes(const std::filesystem::path& f) {
    std::string text;
    RunCommand("ffprobe -v error -select_streams v:0 -show_entries frame=pict_type -of csv=p=0 " + f.string(), &text);
    std::string types;
    // Filtering drops line ends and separators, so that index i in the result is picture i.
    for (char c : text)
        if (c == 'I' || c == 'P' || c == 'B') types += c;
    return types;
}

// rate and fps state the same frame rate twice, as ffmpeg's text and as the divisor in
// AverageRate, and must agree. The size must likewise match format, since the encoder object is
// constructed from format alone.
struct Clip {
    const char* name;
    tag_VIDEO_FORMAT format;
    int width, height;
    const char* rate;   // ffmpeg frame rate
    double fps;
    int frames;
};

class EncoderTool : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here returns before the factory is installed and keeps the test body from
        // running; TearDown still runs.
        for (const char* t : {"ffmpeg", "ffprobe"})
            if (!HaveTool(t)) GTEST_SKIP() << t << " missing";
        SetMediaGrabFactory(RawFileGrab::Make);
    }
    void TearDown() override { SetMediaGrabFactory(nullptr); }

    // Raw frames of testsrc2 at the clip's size, bottom row first.
    bool MakeFrames(const Clip& c) {
        const auto raw = TestDir() / (std::string(c.name) + ".raw");
        std::ostringstream cmd;
        // The raw file has no headers or padding: a 720x480 frame takes 720 * 480 * 4 = 1382400
        // bytes. The planar test relies on this when it reads whole frames back.
        cmd << "ffmpeg -v error -y -f lavfi -i testsrc2=size=" << c.width << "x" << c.height << ":rate=" << c.rate
            << " -frames:v " << c.frames << " -vf vflip -pix_fmt bgr0 -f rawvideo " << raw.string();
        std::string text;
        // A fatal ASSERT needs a void function, so the failure is recorded here and callers stop
        // on the false result.
        if (RunCommand(cmd.str(), &text) != 0) {
            ADD_FAILURE() << text;
            return false;
        }
        raw_source() = RawSource{raw.string(), c.width, c.height, c.frames};
        return true;
    }

    // Encodes the clip MakeFrames set up last; ext keeps several runs of one clip in separate
    // files. The path is returned even if the encode failed, because the checks here are
    // non-fatal.
    std::filesystem::path Run(const Clip& c, tag_RATE_MODE mode, double bitRate, const char* ext) {
        auto out = TestDir() / (std::string(c.name) + ext);
        CMpegVideoEncoder enc(c.format);
        enc.SetRateMode(mode);
        enc.SetBitRate(bitRate);
        // Starting at -1 lets a first report of 0 pass, and leaves the final check for 100 failing
        // if progress is never called.
        int last = -1;
        // The callback captures nothing, so it converts to a plain function pointer; the last
        // percentage travels through user. Repeated values are accepted, falling ones are not.
        auto progress = [](int percent, void* user) -> int {
            int* l = static_cast<int*>(user);
            EXPECT_GE(percent, *l);
            *l = percent;
            return 1;
        };
        EXPECT_EQ(enc.Encode(kTimeline, WPath(out).c_str(), progress, &last), ENCODE_ERR_NONE)
            << "engine error " << mpegenc::mpeg_engine_error(*mpegenc::EncoderAccess::Context(enc));
        EXPECT_EQ(last, 100);
        return out;
    }

    // Counts the whole file, headers included, over the playing time: 60 frames at 30000/1001 last
    // 2.002 s, so 8 Mbit/s comes to about 2002000 bytes.
    static double AverageRate(const std::filesystem::path& f, const Clip& c) {
        return static_cast<double>(std::filesystem::file_size(f)) * 8.0 / (c.frames / c.fps);
    }
};

// 60 pictures make three GOPs of 18 and 6 more, and the 48 of kPal three of 15 and 3 more, so both
// clips end inside a GOP.
const Clip kNtsc{"ntsc", VIDEO_FORMAT_720x480, 720, 480, "30000/1001", 30000.0 / 1001, 60};
const Clip kPal{"pal", VIDEO_FORMAT_720x576, 720, 576, "25", 25.0, 48};

TEST_F(EncoderTool, DvdStreamsHaveTheFormatGopAndRate) {
    struct Case { Clip clip; tag_RATE_MODE mode; const char* ext; int gop; } cases[] = {
        {kNtsc, RATE_MODE_CBR, "_cbr.m2v", 18},
        {kNtsc, RATE_MODE_VBR_2PASS, "_vbr.m2v", 18},
        {kPal, RATE_MODE_CBR, "_cbr.m2v", 15},
        {kPal, RATE_MODE_VBR_2PASS, "_vbr.m2v", 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.clip.name) + c.ext);
        ASSERT_TRUE(MakeFrames(c.clip));
        const auto out = Run(c.clip, c.mode, 8000000, c.ext);
        auto s = ProbeStream(out);
        EXPECT_EQ(s["codec_name"], "mpeg2video");
        EXPECT_EQ(s["width"], "720");
        EXPECT_EQ(s["height"], std::to_string(c.clip.height));
        // The std::string operand makes this a text comparison instead of a pointer comparison.
        EXPECT_EQ(s["r_frame_rate"], c.clip.rate == std::string("25") ? "25/1" : "30000/1001");
        EXPECT_EQ(s["display_aspect_ratio"], "4:3");
        const std::string types = PictureTypes(out);
        EXPECT_EQ(types.size(), static_cast<size_t>(c.clip.frames));
        // Display order: an I picture every N, a P picture every M between them (the last
        // pictures of a clip end on a P picture, so they are left out).
        int n = 0, m = 0;
        CMpegVideoEncoder(c.clip.format).GetGopStruct(&n, &m);
        // Both values are divisors in the loop below, so a zero has to stop the test here.
        ASSERT_GT(n, 0);
        ASSERT_GT(m, 0);
        EXPECT_EQ(n, c.gop);
        // If n is 18 and m is 3, picture 18 must be I, 21 P, 22 and 23 B, and a 60-frame clip is
        // checked up to picture 56. The size bound keeps the index valid when the count check
        // above has already failed.
        for (int i = 0; i + m < c.clip.frames && i < static_cast<int>(types.size()); ++i) {
            const char want = i % n == 0 ? 'I' : (i % n) % m == 0 ? 'P' : 'B';
            EXPECT_EQ(types[i], want) << "picture " << i << " of " << types;
        }
        const double rate = AverageRate(out, c.clip);
        EXPECT_NEAR(rate, 8000000.0, 0.05 * 8000000.0);
        std::string text;
        // The explode flag makes the decoder treat damage as an error, and the log must also be
        // empty, since ffmpeg can log errors and still exit with 0.
        EXPECT_EQ(RunCommand("ffmpeg -v error -err_detect explode -i " + out.string() + " -f null -", &text), 0) << text;
        EXPECT_EQ(text, "");
    }
}

// A caller that sets planar input and gives the encoder a grab stage of its own with planar
// frames (as the encoder benchmark does) gets the stream of the BGRx frames those planes were
// converted from: the encoder keeps the caller's setting rather than read the planes as BGRx.
TEST_F(EncoderTool, CallersPlanarFramesCodeAsTheirBgrxFrames) {
    const Clip clip{"planar", VIDEO_FORMAT_720x480, 720, 480, "30000/1001", 30000.0 / 1001, 12};
    ASSERT_TRUE(MakeFrames(clip));
    const auto bgrx = TestDir() / "planar_bgrx.m2v";
    int matrixCode = 0;
    {
        CMpegVideoEncoder enc(clip.format);
        enc.SetRateMode(RATE_MODE_CBR);
        enc.SetBitRate(8000000);
        ASSERT_EQ(enc.Encode(kTimeline, WPath(bgrx).c_str(), nullptr, nullptr), ENCODE_ERR_NONE);
        // Read while enc is alive; only the matrix code leaves this scope. The planes must be
        // converted with the matrix this run used, or the two streams could not be expected to
        // match.
        const mpegenc::MpegVideoParam* loaded = mpegenc::video_engine_params(*mpegenc::EncoderAccess::Context(enc));
        ASSERT_NE(loaded, nullptr);
        matrixCode = loaded->matrix_coefficients;
    }

    const auto yuv = TestDir() / "planar.yuv";
    {
        std::FILE* in = std::fopen(raw_source().path.c_str(), "rb");
        std::FILE* out = std::fopen(yuv.c_str(), "wb");
        ASSERT_TRUE(in && out);
        // The kernels are called directly below, outside an encoder run, so the test installs them
        // itself.
        mpegenc::install_input_kernels();
        const mpegenc::ColourMatrix matrix = mpegenc::load_colour_matrix(matrixCode);
        const int w = clip.width, h = clip.height;
        const size_t area = static_cast<size_t>(w) * h;
        // Chroma is converted at full size and then halved both ways: for 720x480, cb and cr hold
        // 345600 samples each and sub 86400.
        std::vector<uint8_t> rgb(area * 4), y(area), cb(area), cr(area), sub(area / 4);
        for (int f = 0; f < clip.frames; ++f) {
            ASSERT_EQ(std::fread(rgb.data(), 1, rgb.size(), in), rgb.size());
            // The engine reads a BGRx buffer from its last row in memory, as this one.
            mpegenc::convert_to_ycbcr(matrix, rgb.data() + (area - w) * 4, y.data(), cb.data(), cr.data(), 4 * w, w,
                                      w, h);
            std::fwrite(y.data(), 1, area, out);
            for (uint8_t* plane : {cb.data(), cr.data()}) {
                mpegenc::decimate_2x2(plane, sub.data(), w, w / 2, h / 2);
                std::fwrite(sub.data(), 1, sub.size(), out);
            }
        }
        std::fclose(in);
        // Closing flushes buffered writes, so a late write error surfaces here, before the encoder
        // reads the file.
        ASSERT_EQ(std::fclose(out), 0);
    }
    raw_source() = RawSource{yuv.string(), clip.width, clip.height, clip.frames, true};
    const auto out = TestDir() / "planar_yuv.m2v";
    // Matching the BGRx stream at both thread counts also shows that the thread count does not
    // change the output.
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        CMpegVideoEncoder enc(clip.format);
        enc.SetRateMode(RATE_MODE_CBR);
        enc.SetBitRate(8000000);
        mpegenc::EngineContext& context = *mpegenc::EncoderAccess::Context(enc);
        mpegenc::video_engine_set_threads(context, threads);
        ASSERT_EQ(mpegenc::video_engine_set_planar_input(context, true), 1);
        ASSERT_EQ(enc.Encode(kTimeline, WPath(out).c_str(), nullptr, nullptr), ENCODE_ERR_NONE);
        EXPECT_TRUE(mpegenc::video_engine_planar_input(context)) << "the caller's setting is kept";
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both streams in full.
        EXPECT_TRUE(ReadAll(out) == ReadAll(bgrx));
    }
}

TEST_F(EncoderTool, DvdStreamsMultiplexAndAuthor) {
    for (const char* t : {"mplex", "dvdauthor"})
        if (!HaveTool(t)) GTEST_SKIP() << t << " missing";
    for (const Clip& c : {kNtsc, kPal}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(MakeFrames(c));
        const auto es = Run(c, RATE_MODE_CBR, 8000000, "_mux.m2v");
        const auto mpg = TestDir() / (std::string(c.name) + ".mpg");
        std::string text;
        EXPECT_EQ(RunCommand("mplex -v 1 -f 8 -o " + mpg.string() + " " + es.string(), &text), 0) << text;
        // The log is searched as well, so a reported error fails the test even if mplex exits with
        // 0.
        EXPECT_EQ(text.find("**ERROR"), std::string::npos) << text;
        ASSERT_TRUE(std::filesystem::exists(mpg));
        const auto dvd = TestDir() / (std::string(c.name) + "_dvd");
        // dvdauthor adds a titleset to an existing directory, so leftovers from an earlier run
        // would shift the VTS_01 name checked below.
        std::filesystem::remove_all(dvd);
        const std::string fmt = c.height == 480 ? "ntsc" : "pal";
        EXPECT_EQ(RunCommand("VIDEO_FORMAT=" + fmt + " dvdauthor -o " + dvd.string() + " -t " + mpg.string(), &text),
                  0) << text;
        EXPECT_EQ(text.find("ERR:"), std::string::npos) << text;
        // The table of contents is written in a second call because it describes the titlesets
        // already in the directory.
        EXPECT_EQ(RunCommand("VIDEO_FORMAT=" + fmt + " dvdauthor -o " + dvd.string() + " -T", &text), 0) << text;
        EXPECT_TRUE(std::filesystem::exists(dvd / "VIDEO_TS" / "VTS_01_1.VOB"));
        EXPECT_TRUE(std::filesystem::exists(dvd / "VIDEO_TS" / "VIDEO_TS.IFO"));
    }
}

TEST_F(EncoderTool, VideoCdStreamIsMpeg1AtItsRate) {
    const Clip vcd{"vcd", VIDEO_FORMAT_VCD_352x240, 352, 240, "30000/1001", 30000.0 / 1001, 60};
    ASSERT_TRUE(MakeFrames(vcd));
    const auto out = Run(vcd, RATE_MODE_CBR, 1150000, ".m1v");
    auto s = ProbeStream(out);
    EXPECT_EQ(s["codec_name"], "mpeg1video");
    EXPECT_EQ(s["width"], "352");
    EXPECT_EQ(s["height"], "240");
    EXPECT_EQ(s["r_frame_rate"], "30000/1001");
    EXPECT_EQ(PictureTypes(out).size(), 60u);
    EXPECT_NEAR(AverageRate(out, vcd), 1150000.0, 0.05 * 1150000.0);
    // Without mplex the test still counts for the checks above, so this part is left out instead
    // of skipping the whole test.
    if (HaveTool("mplex")) {
        std::string text;
        const auto mpg = TestDir() / "vcd.mpg";
        EXPECT_EQ(RunCommand("mplex -v 1 -f 1 -o " + mpg.string() + " " + out.string(), &text), 0) << text;
        EXPECT_EQ(text.find("**ERROR"), std::string::npos) << text;
    }
}

// A progress callback that answers 0 stops the run as cancelled.
TEST_F(EncoderTool, CancelFromProgressStopsTheRun) {
    ASSERT_TRUE(MakeFrames(kPal));
    CMpegVideoEncoder enc(VIDEO_FORMAT_720x576);
    auto out = TestDir() / "cancel.m2v";
    // Relies on some report reaching 20 or more; otherwise the run would finish normally and the
    // result would not be the cancel code.
    auto stop = [](int percent, void*) -> int { return percent < 20 ? 1 : 0; };
    EXPECT_EQ(enc.Encode(kTimeline, WPath(out).c_str(), stop, nullptr), ENCODE_ERR_CANCELLED);
}

}  // namespace

// CDIB against outside tools: BMP fixtures of every depth and a JPEG made by ImageMagick,
// saved BMP files read by identify, and a video frame compared with ffmpeg's decode of it.
#include "app/pictures/dib/dib.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "components/comserver/vlmediadet.h"
#include "platform/com/com.h"
#include "platform/imaging/gdiplus.h"
#include "platform/kernel/module.h"
#include "testing/server_call.h"
#include "testing/test_support.h"

namespace {

// getenv returns null for an unset variable, so that is tested before the string is built. The
// match is exact: "1" or "True" does not count as CI.
bool OnCi() { return std::getenv("CI") && std::string(std::getenv("CI")) == "true"; }
// The shell's `command -v` exits with 0 when it finds the tool, and its output is thrown away.
bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }
// DVDSUITE_TEST_ROOT has to be set before the tests run, because a std::string cannot be built
// from a null pointer.
std::string Root() { return std::getenv("DVDSUITE_TEST_ROOT"); }
// Widens char by char without decoding, so paths are expected to be plain ASCII.
std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }


// A file that cannot be opened gives an empty vector instead of an error, which is why callers
// check the size before they index into the result.
std::vector<unsigned char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ImageMagick's own convert (the one on the PATH may be a wrapper).
std::string Magick() { return Have("magick") ? "magick" : "/usr/bin/convert"; }

// A macro and not a function, because FAIL and GTEST_SKIP return from the function they stand in,
// which must be the test body itself. A missing tool fails the test on CI and skips it elsewhere.
#define NEED(tool)                                                      \
    do {                                                                \
        if (!Have(tool)) {                                              \
            if (OnCi()) FAIL() << tool << " is needed";                 \
            GTEST_SKIP() << tool << " missing";                         \
        }                                                               \
    } while (0)

// A 7 × 5 picture of 35 different colours (more than a 4-bit palette, few enough for an 8-bit
// one), written as a binary PPM: rows top-down, bytes red, green, blue.
constexpr int kW = 7, kH = 5;
// The factors keep every channel within a byte over the 7 × 5 picture: red runs from 5 to 245,
// green from 3 to 243, blue from 255 down to 255 - 120 - 120 = 15. Red alone identifies the column
// and green the row, so a swapped or shifted pixel shows up.
void Colour(int x, int y, unsigned char rgb[3]) {
    rgb[0] = static_cast<unsigned char>(x * 40 + 5);
    rgb[1] = static_cast<unsigned char>(y * 60 + 3);
    rgb[2] = static_cast<unsigned char>(255 - x * 20 - y * 30);
}
// The stream closes when the function returns, so the whole file is on disk before a tool is
// started on the path.
std::string WritePpm() {
    const std::string path = Root() + "/fixture.ppm";
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << kW << " " << kH << "\n255\n";
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            unsigned char rgb[3];
            Colour(x, y, rgb);
            out.write(reinterpret_cast<const char*>(rgb), 3);
        }
    return path;
}

// Checks the loaded pixels against two references: ImageMagick's reading of the same file and,
// where the depth loses nothing, the formula in Colour.
TEST(DibToolTest, ImageMagickBmpOfEveryDepthLoads) {
    NEED("identify");
    const std::string ppm = WritePpm();
    struct Case {
        const char* name;
        const char* args;  // between input and output
        const char* format;
        int bits;
        int shift;  // 3 when the depth keeps 5 bits a channel
    };
    const Case cases[] = {
        {"p8.bmp", "-type Palette -compress None", "bmp3", 8, 0},
        {"p16.bmp", "-define bmp:subtype=RGB555", "bmp", 16, 3},
        {"p24.bmp", "-type TrueColor", "bmp3", 24, 0},
        {"p32.bmp", "-alpha set -define bmp:subtype=ARGB8888", "bmp", 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Root() + "/" + c.name;
        const std::string cmd = Magick() + " '" + ppm + "' " + c.args + " " + c.format + ":'" + path + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const auto file = ReadAll(path);
        ASSERT_GE(file.size(), 30u);
        // Bytes 28 and 29 of a BMP hold the bit count: 14 bytes of file header plus 14 into the
        // info header. Checking it here tells a converter that chose another depth from a loader
        // that failed.
        ASSERT_EQ(file[28], c.bits) << "ImageMagick wrote another depth";
        CDIB d;
        ASSERT_TRUE(d.Load(W(path).c_str()));
        ASSERT_EQ(d.GetWidth(), kW);
        ASSERT_EQ(d.GetHeight(), kH);
        // ImageMagick's own reading of the file; 5-bit levels come back as level × 255 ÷ 31
        // there and as level × 8 here.
        const std::string raw = Root() + "/decoded.rgb";
        // Without alpha, the 32-bit case also decodes to three bytes a pixel, so one expected size
        // of 7 × 5 × 3 = 105 bytes serves every case.
        ASSERT_EQ(std::system((Magick() + " '" + path + "' -alpha off -depth 8 rgb:'" + raw + "'").c_str()), 0);
        const auto ref = ReadAll(raw);
        ASSERT_EQ(ref.size(), size_t(kW) * kH * 3);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                unsigned char rgb[3];
                Colour(x, y, rgb);
                BYTE bgr[3];
                // CDIB counts rows from the bottom, so the fixture's top row 0 is row 4 here. The
                // channels come out blue first, hence the 2 - ch below.
                d.GetPixel(x, kH - 1 - y, &bgr[0], &bgr[1], &bgr[2]);
                for (int ch = 0; ch < 3; ++ch) {
                    const int theirs = ref[(y * kW + x) * 3 + ch], ours = bgr[2 - ch];
                    // Turns the tool's 8-bit value back into its 5-bit level, rounding, and then
                    // scales it by 8. Level 16 is read by the tool as 132: (132 × 31 + 127) ÷ 255
                    // = 16, and 16 << 3 = 128.
                    const int expected = c.shift ? ((theirs * 31 + 127) / 255) << 3 : theirs;
                    ASSERT_EQ(ours, expected) << x << "," << y << " channel " << ch;
                    if (!c.shift) {
                        ASSERT_EQ(ours, rgb[ch]) << x << "," << y << " channel " << ch;
                    }
                }
            }
    }
}

TEST(DibToolTest, SavedBmpFilesAreReadByIdentify) {
    NEED("identify");
    CDIB d;
    // The colour has red in the low byte: 0x80, 0x40, 0x20 is red 128, green 64, blue 32. A width
    // of 5 makes a 24-bit row 15 bytes long, so the file needs a padding byte per row.
    d.CreateFilled(5, 3, 0x00204080);
    struct Case {
        const char* name;
        bool wide;
        const char* depth;
    };
    for (const Case& c : {Case{"s32.bmp", true, "8"}, Case{"s24.bmp", false, "8"}}) {
        const std::string path = Root() + "/" + c.name;
        ASSERT_TRUE(c.wide ? d.SaveBMP(W(path).c_str()) : d.SaveBMP24(W(path).c_str()));
        const std::string info = CommandOutput("identify -format '%m %w %h %z' '" + path + "' 2>&1");
        // BMP3: the Windows format with the 40-byte header.
        EXPECT_EQ(info, std::string("BMP3 5 3 ") + c.depth) << c.name;
        // Its colour read back by ImageMagick.
        const std::string px = CommandOutput(Magick() + " '" + path + "' -alpha off -format '%[pixel:p{4,2}]' info:- 2>&1");
        // The pixel asked for, 4,2, is the last of the last row, where a wrong row length would
        // show. Both spellings are accepted because the tool may still report an alpha channel.
        EXPECT_TRUE(px == "srgb(128,64,32)" || px == "srgba(128,64,32,1)") << c.name << ": " << px;
    }
}

TEST(DibToolTest, JpegMatchesImageMagicksDecode) {
    NEED("identify");
    const std::string ppm = WritePpm();
    const std::string jpg = Root() + "/photo.JPG";
    const std::string big = Root() + "/big.ppm";
    // A larger picture with smooth and sharp parts.
    ASSERT_EQ(std::system((Magick() + " -size 64x48 gradient:red-blue -fill white -draw 'rectangle 10,10 30,20' '" +
                           big + "'").c_str()),
              0);
    // The jpeg: prefix sets the output format, whatever the file name's extension looks like.
    ASSERT_EQ(std::system((Magick() + " '" + big + "' -quality 90 jpeg:'" + jpg + "'").c_str()), 0);
    const std::string decoded = Root() + "/decoded.rgb";
    ASSERT_EQ(std::system((Magick() + " '" + jpg + "' -depth 8 rgb:'" + decoded + "'").c_str()), 0);
    const auto ref = ReadAll(decoded);
    ASSERT_EQ(ref.size(), 64u * 48 * 3);
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    // GDI+ has to be started before any of its objects is used, and the token is what the shutdown
    // at the end needs.
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    CDIB d;
    ASSERT_TRUE(d.LoadImageOrFrame(W(jpg).c_str(), 0));
    ASSERT_EQ(d.GetWidth(), 64);
    ASSERT_EQ(d.GetHeight(), 48);
    // Keeps the largest difference of any channel. JPEG decoders may round differently, so two
    // levels are allowed where the BMP tests ask for equality.
    int worst = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            BYTE b, g, r;
            d.GetPixel(x, 47 - y, &b, &g, &r);
            const unsigned char* p = &ref[(y * 64 + x) * 3];
            worst = std::max({worst, std::abs(r - p[0]), std::abs(g - p[1]), std::abs(b - p[2])});
        }
    EXPECT_LE(worst, 2);
    Gdiplus::GdiplusShutdown(token);
}

#ifdef COMSERVER_PATH
HRESULT CallServer(const char* name) { return testing_support::CallServerExport(COMSERVER_PATH, name); }

TEST(DibToolTest, VideoFrameMatchesFfmpeg) {
    NEED("ffmpeg");
    NEED("ffprobe");
    const std::string clip = Root() + "/clip.mpg";
    // Three seconds at 25 frames a second make 75 frames, so frames 30 and 31, both used below,
    // lie well inside the clip.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=3 -c:v mpeg2video "
                           "-q:v 2 -g 12 -f vob '" + clip + "'").c_str()),
              0);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_EQ(CallServer("DllRegisterServer"), S_OK);
    // The frame shown at 1.2 s after the video's own start.
    const double start = std::atof(CommandOutput("ffprobe -v error -select_streams v:0 -show_entries stream=start_time -of "
                                       "default=nw=1:nk=1 '" + clip + "'").c_str()) -
                         std::atof(CommandOutput("ffprobe -v error -show_entries format=start_time -of default=nw=1:nk=1 '" +
                                       clip + "'").c_str());
    const int frame = 30;
    CDIB d;
    // Frame 30 covers 1.20 to 1.24 s; the extra 2 ms puts the request inside it, so rounding
    // cannot slip back to frame 29.
    ASSERT_TRUE(d.LoadImageOrFrame(W(clip).c_str(), start + frame * 0.04 + 0.002));
    ASSERT_EQ(d.GetWidth(), 320);
    ASSERT_EQ(d.GetHeight(), 240);
    // Picks a frame by its index, counted from 0, instead of by time. The backslash keeps the
    // filter parser from taking the comma as the end of the filter.
    auto reference = [&](int index) {
        const std::string raw = Root() + "/frame.raw";
        const std::string cmd = "ffmpeg -v error -y -i '" + clip + "' -vf 'select=eq(n\\," + std::to_string(index) +
                                ")' -frames:v 1 -f rawvideo -pix_fmt bgr24 '" + raw + "'";
        // EXPECT and not ASSERT, since ASSERT returns without a value and this lambda returns a
        // vector.
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return ReadAll(raw);
    };
    // Mean absolute difference per channel. A reference of the wrong size counts as 255, the
    // largest difference possible, so a failed decode cannot pass as a match.
    auto difference = [&](const std::vector<unsigned char>& ref) {
        if (ref.size() != 320u * 240 * 3) return 255.0;
        double sum = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                for (int c = 0; c < 3; ++c)
                    sum += std::abs(int(d.GetBits()[((239 - y) * 320 + x) * 4 + c]) - int(ref[(y * 320 + x) * 3 + c]));
        return sum / (320.0 * 240 * 3);
    };
    const double right = difference(reference(frame));
    EXPECT_LT(right, 0.5);
    // The next frame has to be clearly worse; otherwise a match could just mean that neighbouring
    // frames look alike.
    EXPECT_GT(difference(reference(frame + 1)), right + 0.4);
    CallServer("DllUnregisterServer");
    CoUninitialize();
}
#endif

}  // namespace

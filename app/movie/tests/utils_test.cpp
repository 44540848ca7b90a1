// The encoding wrappers' settings and failure paths, and the media helpers: quality levels
// per TV system, sized formats, stretch mapping, results, GUID text, random numbers, MPEG
// audio frame arithmetic and scans of hand-made headers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/movie/timeline/utils.h"
#include "platform/kernel/path.h"

namespace fs = std::filesystem;

namespace {

// DVDSUITE_TEST_ROOT must be set before these tests run, because the pointer from getenv goes
// straight into a std::string, which cannot be built from null.
std::string Root() { return std::getenv("DVDSUITE_TEST_ROOT"); }

// Replaces the encode options for one scope. SetOptionsSource hands back the source it displaces,
// and the destructor reinstalls it, so one test's settings do not reach the next.
struct OptionsGuard {
    explicit OptionsGuard(EncodeOptions o) {
        // The lambda holds its own copy of the options, so the source stays usable after the
        // constructor's parameter is gone.
        old = CUtils::SetOptionsSource([o] { return o; });
    }
    ~OptionsGuard() { CUtils::SetOptionsSource(old); }
    CUtils::OptionsSource old;
};

// The tables below use tv 0 for the 480-line formats and 1 for the 576-line ones.
EncodeOptions Opt(int tv, int level, int flag = 0) {
    EncodeOptions o;
    o.tvStandard = CTVStandard::FromCode(tv);
    o.qualityLevel = level;
    o.qualityFlag = flag;
    return o;
}

// Checks the full table of levels 0 to 7 under both TV codes. The TV system changes only the
// expected format; mode and rate depend on the level alone.
TEST(CUtilsSettings, QualityLevelsPerTvSystem) {
    struct Row {
        int level;
        tag_RATE_MODE mode;
        double rate;
        tag_VIDEO_FORMAT ntsc, pal;
    };
    const Row rows[] = {
        {0, RATE_MODE_CBR, 8000000, VIDEO_FORMAT_720x480, VIDEO_FORMAT_720x576},
        {1, RATE_MODE_CBR, 6000000, VIDEO_FORMAT_720x480, VIDEO_FORMAT_720x576},
        {2, RATE_MODE_CBR, 4000000, VIDEO_FORMAT_720x480, VIDEO_FORMAT_720x576},
        {3, RATE_MODE_CBR, 3000000, VIDEO_FORMAT_352x480, VIDEO_FORMAT_352x576},
        {4, RATE_MODE_VBR_2PASS, 6000000, VIDEO_FORMAT_720x480, VIDEO_FORMAT_720x576},
        {5, RATE_MODE_VBR_2PASS, 4000000, VIDEO_FORMAT_720x480, VIDEO_FORMAT_720x576},
        {6, RATE_MODE_VBR_2PASS, 3000000, VIDEO_FORMAT_720x480, VIDEO_FORMAT_720x576},
        {7, RATE_MODE_VBR_2PASS, 2000000, VIDEO_FORMAT_352x480, VIDEO_FORMAT_352x576},
    };
    for (const Row& r : rows) {
        for (int tv : {0, 1}) {
            // The flag alternates with the level, so level 4 runs with 0 and level 5 with 1, and
            // the check on q shows that it comes through unchanged. The guard lives inside the
            // inner loop, so each combination puts the former source back before the next installs
            // its own.
            OptionsGuard g(Opt(tv, r.level, r.level % 2));
            tag_VIDEO_FORMAT f;
            tag_RATE_MODE m;
            double rate = 0;
            tag_VIDEO_QUALITY q;
            CUtils::GetVideoEncodeSettings(&f, &m, &rate, &q);
            EXPECT_EQ(f, tv ? r.pal : r.ntsc) << r.level << "/" << tv;
            EXPECT_EQ(m, r.mode) << r.level;
            EXPECT_EQ(rate, r.rate) << r.level;
            EXPECT_EQ(q, r.level % 2) << r.level;
        }
    }
}

// A 720-wide request yields the level's own format, which can be narrower: level 7 under tv 0
// turns 720x480 into VIDEO_FORMAT_352x480. Asking for 352x480 outright gives the separate _2 value
// instead. A size that belongs to the other TV system, such as 720x480 under tv 1, is refused.
TEST(CUtilsSettings, SizedFormats) {
    struct Row {
        int tv, level, w, h;
        BOOL ok;
        tag_VIDEO_FORMAT format;
    };
    const Row rows[] = {
        {0, 1, 720, 480, TRUE, VIDEO_FORMAT_720x480},   {0, 1, 704, 480, TRUE, VIDEO_FORMAT_704x480},
        {0, 1, 352, 480, TRUE, VIDEO_FORMAT_352x480_2}, {0, 1, 352, 240, TRUE, VIDEO_FORMAT_352x240_MPEG2},
        {0, 1, 640, 480, FALSE, VIDEO_FORMAT_720x480},  {0, 3, 352, 480, TRUE, VIDEO_FORMAT_352x480_2},
        {0, 7, 720, 480, TRUE, VIDEO_FORMAT_352x480},   {1, 3, 720, 576, TRUE, VIDEO_FORMAT_352x576},
        {1, 4, 720, 576, TRUE, VIDEO_FORMAT_720x576},   {1, 0, 704, 576, TRUE, VIDEO_FORMAT_704x576},
        {1, 2, 352, 576, TRUE, VIDEO_FORMAT_352x576_2}, {1, 2, 352, 288, TRUE, VIDEO_FORMAT_352x288_MPEG2},
        {1, 1, 720, 480, FALSE, VIDEO_FORMAT_720x480},  {1, 7, 352, 576, TRUE, VIDEO_FORMAT_352x576_2},
    };
    for (const Row& r : rows) {
        OptionsGuard g(Opt(r.tv, r.level));
        // No row expects this starting value, so a call that returned TRUE without setting the
        // format would be noticed.
        tag_VIDEO_FORMAT f = VIDEO_FORMAT_VCD_352x240;
        EXPECT_EQ(CUtils::GetSizedVideoFormat(r.w, r.h, &f), r.ok) << r.tv << " " << r.level << " " << r.w << "x" << r.h;
        // In the FALSE rows the format column is only a filler and is not compared.
        if (r.ok) {
            EXPECT_EQ(f, r.format) << r.tv << " " << r.level << " " << r.w << "x" << r.h;
        }
    }
}

TEST(CUtilsSettings, StretchMappingAndResults) {
    EXPECT_EQ(CUtils::MapStretchType(0), STRECTH_MODE_CENTER);
    EXPECT_EQ(CUtils::MapStretchType(1), STRECTH_MODE_FIT);
    EXPECT_EQ(CUtils::MapStretchType(2), STRECTH_MODE_FILL);
    EXPECT_EQ(CUtils::MapStretchType(3), STRECTH_MODE_STRETCH);
    // Of the codes 0 to 7, two count as success, 0 and 7; 1 to 6 must all be failures.
    for (int code = 0; code <= 7; ++code)
        EXPECT_EQ(CUtils::IsEncodeSuccess(static_cast<tag_ENCODE_ERR>(code)), code == 0 || code == 7) << code;
}

// A file the test can watch: missing sources and null timelines must leave it, the sized
// wrappers remove it first.
std::wstring OldOutput(const std::string& name) {
    const std::string path = Root() + "/" + name;
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before its path is returned.
    std::ofstream(path) << "old";
    return plat::ToWindowsPath(path);
}

bool Exists(const std::wstring& p) { return fs::exists(plat::ToNativePath(p)); }

// The ten calls share one output file, and its presence is checked once after them. The first five
// are given a source that does not exist, the other five a null timeline.
TEST(CUtilsWrappers, MissingSourceOrNullTimelineKeepsTheOldOutput) {
    OptionsGuard g(Opt(0, 1));
    const std::wstring missing = plat::ToWindowsPath(Root() + "/no_such_source.avi");
    const std::wstring out = OldOutput("kept.out");
    EXPECT_FALSE(CUtils::EncodeMpegVideo(missing.c_str(), out.c_str(), nullptr, nullptr));
    EXPECT_FALSE(CUtils::EncodeMpegVideoEx(missing.c_str(), 0, 0, out.c_str(), nullptr, nullptr));
    EXPECT_FALSE(CUtils::EncodePcmAudioFile(missing.c_str(), out.c_str(), nullptr, nullptr));
    EXPECT_FALSE(CUtils::EncodeMpegAudioFile(missing.c_str(), out.c_str(), nullptr, nullptr));
    EXPECT_FALSE(CUtils::EncodeAudioFile(missing.c_str(), out.c_str(), nullptr, nullptr));
    EXPECT_FALSE(CUtils::EncodeTimelineVideo(nullptr, out.c_str(), nullptr, nullptr));
    EXPECT_FALSE(CUtils::EncodeTimelineVideoEx(nullptr, 0, 0, out.c_str(), nullptr, nullptr));
    EXPECT_FALSE(CUtils::EncodePcmAudio(nullptr, out.c_str(), nullptr, nullptr));
    EXPECT_FALSE(CUtils::EncodeMpegAudio(nullptr, out.c_str(), nullptr, nullptr));
    EXPECT_FALSE(CUtils::EncodeAudio(nullptr, out.c_str(), nullptr, nullptr));
    EXPECT_TRUE(Exists(out));

    // The sized wrappers delete the old output before anything else.
    EXPECT_FALSE(CUtils::EncodeTimelineVideoSized(nullptr, 0, 0, 720, 480, out.c_str(), nullptr, nullptr));
    EXPECT_FALSE(Exists(out));
    // The call before removed the first file, so this case needs a fresh one to show a deletion.
    const std::wstring out2 = OldOutput("sized.out");
    // 640 × 480 has no format at level 1 under NTSC: nothing is encoded and no file is left.
    EXPECT_FALSE(CUtils::EncodeMpegVideoSized(missing.c_str(), 0, 0, 640, 480, out2.c_str(), nullptr, nullptr));
    EXPECT_FALSE(Exists(out2));
}

TEST(CUtilsText, GuidRoundTripAndMissingBrace) {
    const GUID effect{0x5936964D, 0x50EC, 0x44BB, {0x9D, 0x6F, 0xAF, 0x64, 0xDA, 0x9F, 0x83, 0x84}};
    GUID g{};
    ASSERT_EQ(CUtils::StringToGuid(L"{5936964d-50ec-44bb-9d6f-af64da9f8384}", &g), S_OK);
    EXPECT_TRUE(CUtils::IsEqualGuid(g, effect));
    // Room for 38 characters, which are 36 digits and hyphens plus two braces, and the terminating
    // null. The returned length leaves the null out.
    wchar_t text[39];
    EXPECT_EQ(CUtils::GuidToString(effect, text), 38);
    EXPECT_EQ(std::wstring(text), L"{5936964D-50EC-44BB-9D6F-AF64DA9F8384}");

    // Filling g with a known value first makes the two failures distinguishable: without the
    // closing brace g comes back all zero, without the opening one it keeps this value.
    g = effect;
    EXPECT_EQ(CUtils::StringToGuid(L"{5936964D-50EC-44BB-9D6F-AF64DA9F8384", &g), E_FAIL);
    EXPECT_TRUE(CUtils::IsEqualGuid(g, GUID{}));
    g = effect;
    EXPECT_EQ(CUtils::StringToGuid(L"5936964D-50EC-44BB-9D6F-AF64DA9F8384}", &g), E_FAIL);
    EXPECT_TRUE(CUtils::IsEqualGuid(g, effect));  // no opening brace: untouched

    struct {
        char c;
        int v;
    } digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', 0}, {'-', 0}};
    // Characters that are not hex digits give 0, the same as '0', so the result alone cannot tell
    // a caller that the input was bad.
    for (auto& d : digits) EXPECT_EQ(CUtils::HexDigitValue(d.c), d.v) << d.c;
}

TEST(CUtilsText, AnsiRoundTripAndRandomRanges) {
    char ansi[32];
    wchar_t wide[32];
    // The count includes the terminating null: five letters and one more make 6, in both
    // directions.
    EXPECT_EQ(CUtils::WideToAnsi(ansi, L"Movie", sizeof ansi), 6);
    EXPECT_EQ(CUtils::AnsiToWide(wide, ansi, 32), 6);
    EXPECT_EQ(std::wstring(wide), L"Movie");
    // An empty range answers its one value instead of dividing by zero.
    EXPECT_EQ(CUtils::RandomInt(7, 7), 7);
    // The integer range excludes its upper bound, so 255 must not appear, while the real range may
    // reach its end; the small margin allows for floating-point rounding.
    for (int i = 0; i < 200; ++i) {
        const int r = CUtils::RandomInt(0, 255);
        EXPECT_GE(r, 0);
        EXPECT_LT(r, 255);
        const double d = CUtils::RandomReal(1.0, 2.0);
        EXPECT_GE(d, 1.0);
        EXPECT_LE(d, 2.0 + 1e-9);
    }
}

TEST(CUtilsMp3, FrameLengthsAndSideInfo) {
    // Lengths are whole bytes, rounded down before padding: 144 * 128000 / 44100 is 417.96, so
    // 417, or 418 with the pad. Layer 3 at version 200 uses 72 in place of 144: 72 * 160000 /
    // 24000 = 480. Layer 2 at version 250 and a sample rate of 0 both give 0.
    struct Row {
        int v, layer;
        DWORD kbps, rate, pad, bytes;
    } rows[] = {
        {100, 3, 128, 44100, 0, 417}, {100, 3, 128, 44100, 1, 418}, {200, 2, 160, 24000, 0, 960},
        {200, 3, 160, 24000, 0, 480}, {100, 1, 384, 48000, 0, 384}, {100, 2, 256, 48000, 0, 768},
        {250, 3, 64, 8000, 0, 576},   {250, 2, 64, 8000, 0, 0},     {100, 2, 128, 0, 0, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CUtils::GetMp3FrameLength(r.v, r.layer, r.kbps, r.rate, r.pad), r.bytes) << r.v << " L" << r.layer;
    // A second argument of 0 adds two bytes for the checksum, and a third of 3 means mono. So 100
    // gives 32 in stereo, and 17 + 2 = 19 for mono with checksum. The unknown version 300 has no
    // side info of its own, which leaves just the 2.
    EXPECT_EQ(CUtils::GetMp3SideInfoSize(100, 1, 0), 32);
    EXPECT_EQ(CUtils::GetMp3SideInfoSize(100, 0, 3), 19);
    EXPECT_EQ(CUtils::GetMp3SideInfoSize(200, 1, 3), 9);
    EXPECT_EQ(CUtils::GetMp3SideInfoSize(250, 0, 1), 19);
    EXPECT_EQ(CUtils::GetMp3SideInfoSize(300, 0, 1), 2);
}

std::wstring WriteBytes(const std::string& name, const std::vector<unsigned char>& bytes) {
    const std::string path = Root() + "/" + name;
    // Binary mode keeps the bytes exactly as given. An empty vector still creates the file, with
    // length zero, which the empty.mp3 case relies on.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return plat::ToWindowsPath(path);
}

// `count` MPEG-1 Layer II frames of 256 kbit/s at 48 kHz (768 bytes each).
std::vector<unsigned char> Layer2Frames(int count) {
    std::vector<unsigned char> out;
    for (int i = 0; i < count; ++i) {
        std::vector<unsigned char> frame(768, 0);
        // The third byte carries the bitrate index in its high four bits (12, here 256 kbit/s) and
        // the sample rate index in the next two (1, here 48 kHz). The bad headers further down
        // vary these same fields.
        frame[0] = 0xFF, frame[1] = 0xFD, frame[2] = 0xC4, frame[3] = 0x04;
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

TEST(CUtilsMp3, ScansOfMadeHeaders) {
    int version = 0, layer = 0;
    DWORD avg = 1, peak = 1, rate = 1, ms = 1;
    // 125 frames of 24 ms: 3 s.
    std::vector<unsigned char> frames = Layer2Frames(125);
    // A frame holds 1152 samples, and 1152 / 48000 is 24 ms, so 125 frames last 3000 ms.
    const std::wstring good = WriteBytes("l2.mp2", frames);
    ASSERT_TRUE(CUtils::ScanMp3File(good.c_str(), &version, &layer, &avg, &peak, &rate, &ms));
    EXPECT_EQ(version, 100);
    EXPECT_EQ(layer, 2);
    EXPECT_EQ(avg, 256000u);
    EXPECT_EQ(peak, 256000u);
    EXPECT_EQ(rate, 48000u);
    EXPECT_NEAR(double(ms), 3000.0, 1.0);

    // A leading tag of zeros is skipped up to the first sync.
    std::vector<unsigned char> tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Ten frames follow the 20 bytes of tag, and 10 * 24 ms gives the 240 expected below.
    tagged.insert(tagged.end(), frames.begin(), frames.begin() + 768 * 10);
    const std::wstring withTag = WriteBytes("tagged.mp2", tagged);
    ASSERT_TRUE(CUtils::ScanMp3File(withTag.c_str(), &version, &layer, &avg, &peak, &rate, &ms));
    EXPECT_NEAR(double(ms), 240.0, 1.0);

    // Each input but the empty one and the lone tag is a single header with one field spoiled:
    // bitrate index 15, bitrate index 0, the reserved version or sample rate index 3. The scan
    // must refuse them all.
    struct Bad {
        const char* name;
        std::vector<unsigned char> bytes;
    } bad[] = {
        {"only_tag.mp3", {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"index15.mp3", {0xFF, 0xFD, 0xF4, 0x04, 0, 0, 0, 0}},
        {"free_format.mp3", {0xFF, 0xFD, 0x04, 0x04, 0, 0, 0, 0}},
        {"reserved_version.mp3", {0xFF, 0xED, 0xC4, 0x04, 0, 0, 0, 0}},
        {"rate_index3.mp3", {0xFF, 0xFD, 0xCC, 0x04, 0, 0, 0, 0}},
        {"empty.mp3", {}},
    };
    for (const Bad& b : bad) {
        const std::wstring path = WriteBytes(b.name, b.bytes);
        EXPECT_FALSE(CUtils::ScanMp3File(path.c_str(), &version, &layer, &avg, &peak, &rate, &ms)) << b.name;
    }
    // A null path and a file that cannot be found must also end in FALSE.
    EXPECT_FALSE(CUtils::ScanMp3File(nullptr, &version, &layer, &avg, &peak, &rate, &ms));
    EXPECT_FALSE(CUtils::ScanMp3File(L"C:\\no\\such.mp3", &version, &layer, &avg, &peak, &rate, &ms));
}

}  // namespace

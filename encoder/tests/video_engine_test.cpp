// The video engine without outside tools: GOP layout and coding order, the end of input,
// cancelling, failures and their codes, the header fields and the kernels' fixed results.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include <cstring>
#include <filesystem>
#include <functional>

#include <signal.h>
#include <sys/resource.h>

#include "encoder/common/cpu.h"
#include "encoder/common/engine_state.h"
#include "encoder/tests/engine_support.h"
#include "testing/processor_mask.h"
#include "encoder/tests/test_files.h"
#include "encoder/tests/video_support.h"
#include "encoder/video/kernels_avx512.h"
#include "encoder/video/kernels_input.h"

using namespace mpegenc;
using namespace enctest;

namespace {

struct Result {
    int ok;
    int error;
    std::vector<unsigned char> bytes;
    StreamWalk walk;
};

std::vector<int> g_progress;
void RecordProgress(const wchar_t*, int pct, void*) { g_progress.push_back(pct); }

Result EncodeWith(MpegVideoParam block, SyntheticSource& src, int64_t announced, const char* name = "e.m2v") {
    src.width = block.horizontal_size;
    src.height = block.vertical_size;
    auto out = TestDir() / name;
    std::filesystem::remove(out);
    g_progress.clear();
    Result r;
    r.ok = mpeg_video_encode(TestContext(), &block, WPath(out).c_str(), 0, announced - 1, SyntheticSource::Pull,
                             RecordProgress, &src);
    r.error = engine_error_code();
    r.bytes = ReadAll(out);
    r.walk = Walk(r.bytes);
    return r;
}

Result Encode(MpegVideoParam block, int frames, int64_t announced = -1) {
    SyntheticSource src;
    src.frames = frames;
    return EncodeWith(block, src, announced < 0 ? frames : announced);
}

std::vector<int> Trs(const StreamWalk& w) {
    std::vector<int> v;
    for (auto& p : w.pictures) v.push_back(p.temporal_reference);
    return v;
}
std::string Types(const StreamWalk& w) {
    std::string s;
    for (auto& p : w.pictures) s += " IPB"[p.type];
    return s;
}

class VideoEngine : public ::testing::Test {
protected:
    void SetUp() override { set_kernel_set_code(0); }
    BoundEngine engine_;
};

TEST_F(VideoEngine, CodingOrderAndTemporalReferences) {
    struct Case { int n, m, frames; const char* types; std::vector<int> trs; } cases[] = {
        {15, 3, 10, "IPBBPBBPBB", {0, 3, 1, 2, 6, 4, 5, 9, 7, 8}},
        {15, 3, 9, "IPBBPBBPB", {0, 3, 1, 2, 6, 4, 5, 8, 7}},
        {4, 1, 6, "IPPPIP", {0, 1, 2, 3, 0, 1}},
        {6, 2, 9, "IPBPBIBPB", {0, 2, 1, 4, 3, 1, 0, 3, 2}},  // first GOP: 5 pictures
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "N" << c.n << " M" << c.m << " n" << c.frames);
        Result r = Encode(SmallBlock(true, 64, 48, c.n, c.m), c.frames);
        ASSERT_EQ(r.ok, 1) << r.error;
        EXPECT_EQ(Types(r.walk), c.types);
        EXPECT_EQ(Trs(r.walk), c.trs);
        EXPECT_EQ(r.walk.codes.front(), 0x1B3u);
        EXPECT_EQ(r.walk.codes.back(), 0x1B7u);
    }
}

TEST_F(VideoEngine, SecondGopRepeatsTheSequenceHeaderAndIsOpen) {
    Result r = Encode(SmallBlock(true, 64, 48, 15, 3), 40);
    ASSERT_EQ(r.ok, 1);
    std::vector<size_t> gops;
    for (size_t i = 0; i < r.walk.codes.size(); ++i)
        if (r.walk.codes[i] == 0x1B8) gops.push_back(i);
    ASSERT_EQ(gops.size(), 3u);
    // Pictures before the second GOP header: 13; the GOP holds 15.
    int pictures = 0;
    for (size_t i = 0; i < gops[1]; ++i) pictures += r.walk.codes[i] == 0x100;
    EXPECT_EQ(pictures, 13);
    // Sequence header, its two extensions, then the GOP header.
    EXPECT_EQ(r.walk.codes[gops[1] - 3], 0x1B3u);
    const auto closedBit = [&](size_t k) { return (r.bytes[r.walk.offsets[gops[k]] + 7] >> 6) & 1; };
    EXPECT_EQ(closedBit(0), 1);
    EXPECT_EQ(closedBit(1), 0);
    std::vector<int> trs = Trs(r.walk);
    EXPECT_EQ(std::vector<int>(trs.begin() + 13, trs.begin() + 16), (std::vector<int>{2, 0, 1}));
}

TEST_F(VideoEngine, SourceEndingEarlyGivesACompleteShorterStream) {
    // 57 of 100 frames: the P picture of display 57 (coding index 55) cannot be fetched;
    // the 55 pictures before it make the stream and the run still succeeds, with the pull's
    // error code left set.
    Result r = Encode(SmallBlock(true, 64, 48, 15, 3), 57, 100);
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.error, 11);
    EXPECT_EQ(r.walk.codes.back(), 0x1B7u);
    EXPECT_EQ(r.walk.pictures.size(), 55u);
    // With 58 frames the failing fetch is the I picture of display 60 (GOP 4 opens at 58):
    // the GOP header is written before it, then the stream ends.
    Result g = Encode(SmallBlock(true, 64, 48, 15, 3), 58, 100);
    EXPECT_EQ(g.ok, 1);
    ASSERT_GE(g.walk.codes.size(), 3u);
    EXPECT_EQ(g.walk.codes[g.walk.codes.size() - 2], 0x1B8u);
    EXPECT_EQ(g.walk.codes.back(), 0x1B7u);
    // In two passes the GOP that opens on the missing I picture has its record from the
    // first pass, so the second ends the same way.
    MpegVideoParam two = SmallBlock(true, 64, 48, 15, 3);
    two.two_pass = 1;
    Result t = Encode(two, 58, 100);
    EXPECT_EQ(t.ok, 1) << t.error;
    EXPECT_EQ(t.walk.pictures.size(), g.walk.pictures.size());
    EXPECT_EQ(t.walk.codes.back(), 0x1B7u);
}

TEST_F(VideoEngine, FailuresReportTheirCodes) {
    // No first frame.
    Result r = Encode(SmallBlock(true, 64, 48, 15, 3), 0, 10);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.error, 11);
    // Cancelling before the first picture: the stream keeps its headers only.
    SyntheticSource src;
    src.frames = 10;
    MpegVideoParam b = SmallBlock(true, 64, 48, 15, 3);
    src.width = 64;
    src.height = 48;
    auto cancelAt = [](const wchar_t*, int pct, void*) {
        if (pct == 0) engine_set_cancel();
    };
    auto out = TestDir() / "c.m2v";
    EXPECT_EQ(mpeg_video_encode(TestContext(), &b, WPath(out).c_str(), 0, 9, SyntheticSource::Pull, cancelAt, &src), 0);
    EXPECT_EQ(engine_error_code(), 2);
    StreamWalk w = Walk(ReadAll(out));
    EXPECT_TRUE(w.pictures.empty());
    EXPECT_NE(w.codes.back(), 0x1B7u);
    // A full disk is a file error, not success: a file size limit makes the writes fail.
    {
        SyntheticSource s2;
        s2.frames = 30;
        s2.width = 352;
        s2.height = 240;
        MpegVideoParam big = SmallBlock(true, 352, 240, 15, 3);
        auto full = TestDir() / "full.m2v";
        struct rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit lim = old;
        lim.rlim_cur = 4096;
        auto oldHandler = signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &lim);
        video_engine_set_fixed_quant(TestContext(), 2);
        const int ok =
            mpeg_video_encode(TestContext(), &big, WPath(full).c_str(), 0, 29, SyntheticSource::Pull, nullptr, &s2);
        const int code = engine_error_code();
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldHandler);
        video_engine_set_fixed_quant(TestContext(), 0);
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(code, 8);
        EXPECT_EQ(encode_err_from_engine(code), 3);
    }
    // An output that cannot be created.
    EXPECT_EQ(
        mpeg_video_encode(TestContext(), &b, L"/nonexistent-dir/x.m2v", 0, 9, SyntheticSource::Pull, nullptr, &src),
        0);
    EXPECT_EQ(engine_error_code(), 4);
    // Nothing announced.
    EXPECT_EQ(mpeg_video_encode(TestContext(), &b, WPath(out).c_str(), 5, 4, SyntheticSource::Pull, nullptr, &src), 0);
    EXPECT_EQ(engine_error_code(), 11);
}

TEST_F(VideoEngine, QuantiserMatrixFiles) {
    auto good = TestDir() / "m.txt";
    {
        std::string text;
        for (int i = 0; i < 64; ++i) text += std::to_string(16 + i) + (i % 8 == 7 ? "\n" : " ");
        WriteAll(good, std::vector<unsigned char>(text.begin(), text.end()));
    }
    auto bad = TestDir() / "bad.txt";
    WriteAll(bad, {'1', '6', ' ', '0', '\n'});
    struct Case { std::string intra, nonIntra; int ok, error; } cases[] = {
        {"", "", 1, 0}, {good.string(), "mpeg default", 1, 0}, {"", good.string(), 1, 0},
        {bad.string(), "", 0, 13}, {"", (TestDir() / "missing.txt").string(), 0, 13},
    };
    for (const Case& c : cases) {
        MpegVideoParam b = SmallBlock(true, 64, 48, 1, 1);
        std::strcpy(b.intra_matrix_file, c.intra.c_str());
        std::strcpy(b.non_intra_matrix_file, c.nonIntra.c_str());
        Result r = Encode(b, 2);
        EXPECT_EQ(r.ok, c.ok) << c.intra << "|" << c.nonIntra;
        EXPECT_EQ(r.error, c.error);
        if (!r.ok) continue;
        // Sequence header: 8 bytes of fields, then the load flags and matrices.
        const size_t o = r.walk.offsets[0] + 11;
        const int loadIntra = (r.bytes[o] >> 1) & 1;
        EXPECT_EQ(loadIntra, c.intra.empty() ? 0 : 1);
        if (c.intra.empty() && c.nonIntra.empty()) {
            EXPECT_EQ(r.bytes[o] & 1, 1);  // built-in non-intra matrix sent
        }
        if (c.nonIntra == "mpeg default") {
            EXPECT_EQ(r.bytes[o + 64] & 1, 0);  // after the 64 intra values
        }
    }
}

TEST_F(VideoEngine, TwoPassRunUsesAUniqueTemporaryFileAndRemovesIt) {
    // A temporary folder of this test's own, so that other test processes' files do not
    // show up in the listing.
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string keepTmp = oldTmp ? oldTmp : "";
    const std::filesystem::path ownTmp = std::filesystem::path(std::getenv("DVDSUITE_TEST_ROOT")) / "tmp";
    std::filesystem::create_directories(ownTmp);
    setenv("TMPDIR", ownTmp.c_str(), 1);
    struct RestoreTmp {
        std::string value;
        bool had;
        ~RestoreTmp() {
            if (had)
                setenv("TMPDIR", value.c_str(), 1);
            else
                unsetenv("TMPDIR");
        }
    } restore{keepTmp, oldTmp != nullptr};
    auto listTemp = []() {
        std::vector<std::string> v;
        for (auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
            if (e.path().filename().string().rfind("tmp_s", 0) == 0) v.push_back(e.path().string());
        return v;
    };
    ASSERT_EQ(std::filesystem::temp_directory_path(), ownTmp);
    const auto before = listTemp();
    MpegVideoParam b = SmallBlock(true, 64, 48, 6, 3);
    Result one = Encode(b, 14);
    b.two_pass = 1;
    SyntheticSource src;
    src.frames = 14;
    Result two = EncodeWith(b, src, 14, "two.m2v");
    ASSERT_EQ(two.ok, 1) << two.error;
    // The second pass shares the bits out by what the first measured: the same pictures in
    // the same order, coded differently.
    const StreamWalk w1 = Walk(one.bytes), w2 = Walk(two.bytes);
    ASSERT_EQ(w2.pictures.size(), w1.pictures.size());
    for (size_t i = 0; i < w1.pictures.size(); ++i) EXPECT_EQ(w2.pictures[i].type, w1.pictures[i].type);
    EXPECT_EQ(src.pulls, 28);  // each pass pulls every frame once, from the first
    EXPECT_EQ(src.asked[14], 0u);
    EXPECT_EQ(listTemp(), before);
    EXPECT_FALSE(std::filesystem::exists("tmp_s"));
    // Progress of two passes: halves, the second from 50.
    EXPECT_EQ(g_progress, (std::vector<int>{0, 35, 50, 85, 100}));
}

TEST_F(VideoEngine, SinglePictureIsProgressiveAndTheBlockIsRestored) {
    MpegVideoParam b = SmallBlock(true, 64, 48, 15, 3);
    b.progressive_sequence = 0;
    b.progressive_frame = 0;
    b.top_field_first = 1;
    for (int t = 0; t < 3; ++t) b.frame_pred_frame_dct[t] = 0;
    Result r = Encode(b, 1);
    ASSERT_EQ(r.ok, 1);
    // progressive_sequence is bit 3 of the sequence extension's second byte.
    size_t ext = 0;
    for (size_t i = 0; i < r.walk.codes.size(); ++i)
        if (r.walk.codes[i] == 0x1B5) { ext = r.walk.offsets[i]; break; }
    EXPECT_EQ((r.bytes[ext + 5] >> 3) & 1, 1);
    EXPECT_EQ(video_engine_params(TestContext())->progressive_sequence, 0);
    EXPECT_EQ(video_engine_params(TestContext())->progressive_frame, 0);
}

TEST_F(VideoEngine, ParameterChecks) {
    struct Case { const char* what; void (*change)(MpegVideoParam*); int ok; } cases[] = {
        {"defaults", [](MpegVideoParam*) {}, 1},
        {"odd width", [](MpegVideoParam* b) { b->horizontal_size = 63; }, 0},
        {"too wide", [](MpegVideoParam* b) { b->horizontal_size = 1922; }, 0},
        {"N not multiple of M", [](MpegVideoParam* b) { b->gop_n = 7; }, 0},
        {"M 17", [](MpegVideoParam* b) { b->gop_m = 17; }, 0},
        {"aspect 5 in MPEG-2", [](MpegVideoParam* b) { b->aspect_ratio_information = 5; }, 0},
        {"matrix 3", [](MpegVideoParam* b) { b->matrix_coefficients = 3; }, 0},
        {"Main level 800 wide", [](MpegVideoParam* b) { b->horizontal_size = 800; }, 0},
        {"profile 2", [](MpegVideoParam* b) { b->profile = 2; }, 0},
        {"Simple with B", [](MpegVideoParam* b) { b->profile = 5; }, 0},
        {"Main with precision 3", [](MpegVideoParam* b) { b->intra_dc_precision = 3; }, 0},
        {"High with precision 3", [](MpegVideoParam* b) { b->intra_dc_precision = 3; b->profile = 1; }, 1},
        {"bit rate above level", [](MpegVideoParam* b) { b->bit_rate = 16e6; }, 0},
        {"interlaced frame in progressive sequence", [](MpegVideoParam* b) { b->progressive_sequence = 1; b->progressive_frame = 0; }, 0},
        {"search beyond f_code", [](MpegVideoParam* b) { b->motion[0][kForwardSearchX] = 4 << b->motion[0][kForwardHorFCode]; }, 0},
    };
    for (const Case& c : cases) {
        MpegVideoParam b = SmallBlock(true, 64, 48, 15, 3);
        c.change(&b);
        EXPECT_EQ(check_video_params(&b), c.ok) << c.what;
    }
    // MPEG-1 with variable rate drops the constrained flag rather than failing.
    MpegVideoParam m1 = SmallBlock(false, 64, 48, 15, 3);
    m1.constant_bit_rate = 0;
    m1.constrained_parameters_flag = 1;
    EXPECT_EQ(check_video_params(&m1), 1);
    EXPECT_EQ(m1.constrained_parameters_flag, 0);
    m1.alternate_scan[1] = 1;
    EXPECT_EQ(check_video_params(&m1), 0);
}

TEST_F(VideoEngine, HeaderFieldsAndCodes) {
    MpegVideoParam b = SmallBlock(true, 64, 48, 15, 3);
    load_video_params(&b);
    VideoEngineState& e = video_engine();
    e.p.frame_rate = 25;
    e.p.pulldown = 0;
    EXPECT_EQ(frame_to_time_code(90000), (1u << 19) | (1u << 12));
    e.p.frame_rate = 30000.0 / 1001.0;
    e.p.pulldown = 2;
    EXPECT_EQ(frame_to_time_code(4), (1u << 12) | 5u);
    EXPECT_EQ(quantiser_scale_code(26, 1), 16);
    EXPECT_EQ(quantiser_scale_code(27, 1), 17);
    EXPECT_EQ(quantiser_scale_code(91, 1), 29);
    EXPECT_EQ(quantiser_scale_code(8, 1), 8);
    EXPECT_EQ(quantiser_scale_code(9, 1), 8);
    EXPECT_EQ(quantiser_scale_code(112, 1), 31);
    EXPECT_EQ(quantiser_scale_code(30, 0), 15);
    EXPECT_EQ(kDefaultIntraMatrix[31], 40);
}

// Puts bits through the engine's writer into a memory stream and returns them as text.
std::string BitsOf(void (*fn)()) {
    VideoEngineState& e = video_engine();
    auto path = TestDir() / "bits.bin";
    bitwriter_open(&e.bw, WPath(path).c_str());
    const double start = bitwriter_bit_count(&e.bw);
    fn();
    const int n = static_cast<int>(bitwriter_bit_count(&e.bw) - start);
    bitwriter_align(&e.bw);
    bitwriter_close(&e.bw);
    auto bytes = ReadAll(path);
    std::string s;
    for (int i = 0; i < n; ++i) s += ((bytes[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
    return s;
}

TEST_F(VideoEngine, VariableLengthCodes) {
    MpegVideoParam b = SmallBlock(true, 64, 48, 15, 3);
    load_video_params(&b);
    EXPECT_EQ(BitsOf([] { put_address_increment(34); }), "00000001000" "1");
    EXPECT_EQ(BitsOf([] { put_address_increment(66); }), "00000001000" "00000011000");
    EXPECT_EQ(BitsOf([] { put_address_increment(67); }), "0000000100000000001000" "1");
    // delta 20 with f_code 1 folds to -12: code 12 "0000010000", sign 1.
    EXPECT_EQ(BitsOf([] { put_motion_vector(20, 1); }), "0000010000" "1");
    // delta -17 with f_code 2: motion_code -9, residual 0.
    EXPECT_EQ(BitsOf([] { put_motion_vector(-17, 2); }), "000001010" "1" "0");
    EXPECT_EQ(BitsOf([] { put_coded_block_pattern(60); }), "111");
    EXPECT_EQ(BitsOf([] { put_coded_block_pattern(0); }), "000000001");
    EXPECT_EQ(BitsOf([] { put_macroblock_type(kPictureP, kMbForward | kMbPattern | kMbQuant); }), "00010");
    EXPECT_EQ(BitsOf([] { put_macroblock_type(kPictureB, kMbBackward); }), "010");
    // MPEG-1 escape of level -200 with run 0: 000001, run, 0x80, 0x38; then end of block.
    video_engine().p.mpeg2 = 0;
    video_engine().alternate_scan = 0;
    EXPECT_EQ(BitsOf([] {
                  int16_t block[64] = {};
                  block[0] = -200;
                  put_inter_block(block);
              }),
              "000001" "000000" "10000000" "00111000" "10");
    video_engine().p.mpeg2 = 1;
    // First coefficient +-1 with run 0 uses "1s"; table one ends a block with 0110.
    EXPECT_EQ(BitsOf([] {
                  int16_t block[64] = {};
                  block[0] = -1;
                  block[1] = 1;
                  put_inter_block(block);
              }),
              "11" "110" "10");
    EXPECT_EQ(BitsOf([] {
                  VideoEngineState& e = video_engine();
                  e.intra_vlc_format = 1;
                  e.dc_pred[0] = 0;
                  int16_t block[64] = {};
                  block[0] = 5;     // size 3: "101" then 101
                  block[8] = 2;     // zigzag position 2, run 1: no code for (1, 2) in table one? "00110"
                  put_intra_block(0, block);
                  e.intra_vlc_format = 0;
              }),
              "101" "101" "00110" "0" "0110");
}

// Blocks for the coders' word and buffer test: levels at the edges of the code tables
// (40/41 at runs 0-1, 5/6 beyond), escaped ones up to the range's ends, runs up to 63.
std::vector<std::array<int16_t, 64>> g_codeBlocks;

void CodeBlocks() {
    VideoEngineState& e = video_engine();
    for (int mpeg2 = 1; mpeg2 >= 0; --mpeg2)
        for (int variant = 0; variant < 4; ++variant) {
            e.p.mpeg2 = mpeg2;
            e.intra_vlc_format = variant & 1;
            e.alternate_scan = variant >> 1;
            e.dc_pred[0] = e.dc_pred[1] = e.dc_pred[2] = 0;
            for (size_t i = 0; i < g_codeBlocks.size(); ++i) {
                std::array<int16_t, 64> block = g_codeBlocks[i];
                if (!mpeg2)
                    for (int16_t& v : block) v = static_cast<int16_t>(std::clamp<int>(v, -255, 255));
                put_inter_block(block.data());
                block[0] = static_cast<int16_t>(std::clamp<int>(block[0], -255, 255));
                if (!mpeg2) block[0] = static_cast<int16_t>(std::abs(block[0]) % 256);
                put_intra_block(static_cast<int>(i % 3), block.data());
            }
        }
    e.p.mpeg2 = 1;
    e.intra_vlc_format = 0;
    e.alternate_scan = 0;
}

std::string BitString(const std::vector<unsigned char>& bytes, size_t from, size_t n) {
    std::string s(n, '0');
    for (size_t i = 0; i < n; ++i)
        if ((bytes[(from + i) / 8] >> (7 - (from + i) % 8)) & 1) s[i] = '1';
    return s;
}

// The block coders build the writer's word in locals and put each filled word into the
// writer's buffer themselves while the buffer keeps room, settling the bit count at the end:
// a set of blocks codes to the same bits from each of the 64 places in the word, and across
// the buffer's megabyte flush, whether the coefficients come through the scan table or the
// reordering kernel.
TEST_F(VideoEngine, BlockCodesAreTheSameAtEveryWordPlaceAndAcrossTheFlush) {
    MpegVideoParam b = SmallBlock(true, 64, 48, 15, 3);
    load_video_params(&b);
    const int16_t edges[] = {1, -1, 2, 5, 6, -6, 17, 18, 19, 40, -40, 41, -41, 127, 128, -128, -129, 255, -255, 2047, -2047, -2048};
    uint32_t seed = 3;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    g_codeBlocks.clear();
    for (int k = 0; k < 60; ++k) {
        std::array<int16_t, 64> block{};
        const uint32_t density = 1 + next(64);
        for (int i = 0; i < 64; ++i)
            if (next(64) < density)
                block[i] = next(3) ? static_cast<int16_t>(static_cast<int>(next(11)) - 5)
                                   : edges[next(sizeof(edges) / sizeof(edges[0]))];
        g_codeBlocks.push_back(block);
    }
    std::array<int16_t, 64> last{};
    last[63] = -3;  // a run of 63
    g_codeBlocks.push_back(last);
    g_codeBlocks.push_back(std::array<int16_t, 64>{});
    // The coefficients are read in scan order through the scan table, and where the processor
    // has it, from a copy the reordering kernel made: both give the same bits.
    std::vector<ScanBlockFunc> scans{nullptr};
    if (detect_vector_level() >= kVectorAvx512 && avx512::Available()) scans.push_back(avx512::ScanBlock);
    const ScanBlockFunc installed = scan_block;
    scan_block = nullptr;
    const std::string whole = BitsOf(CodeBlocks);
    ASSERT_GT(whole.size(), 20000u);
    for (ScanBlockFunc scan : scans) {
        SCOPED_TRACE(scan ? "reordering kernel" : "scan table");
        scan_block = scan;
        EXPECT_EQ(BitsOf(CodeBlocks), whole);
        static int s_lead;
        for (s_lead = 1; s_lead < 64; ++s_lead) {
            const std::string got = BitsOf([] {
                BitWriter* w = &video_engine().bw;
                bitwriter_put_bits(w, 0x5A5A5A5A, s_lead > 32 ? 32 : s_lead);
                if (s_lead > 32) bitwriter_put_bits(w, 0x3C3C3C3C, s_lead - 32);
                CodeBlocks();
            });
            ASSERT_EQ(got.size(), whole.size() + s_lead);
            EXPECT_EQ(got.substr(s_lead), whole) << "from bit " << s_lead;
        }
        // Past a megabyte: the buffer goes out once in between.
        VideoEngineState& e = video_engine();
        auto path = TestDir() / "flush.bin";
        ASSERT_EQ(bitwriter_open(&e.bw, WPath(path).c_str()), 1);
        const size_t times = 8 * 1200000 / whole.size() + 1;
        bitwriter_put_bits(&e.bw, 5, 3);
        for (size_t t = 0; t < times; ++t) CodeBlocks();
        bitwriter_align(&e.bw);
        bitwriter_close(&e.bw);
        const auto bytes = ReadAll(path);
        ASSERT_EQ(bytes.size(), (3 + times * whole.size() + 7) / 8);
        for (size_t t = 0; t < times; ++t) ASSERT_EQ(BitString(bytes, 3 + t * whole.size(), whole.size()), whole) << t;
    }
    scan_block = installed;
    g_codeBlocks.clear();
}

// Coefficient blocks at the edge of the legal range (-2048..2047): the rotation step's
// products exceed 32 bits there. Every kernel set gives the portable transform's values,
// and the outputs stay in the reconstruction range.
TEST_F(VideoEngine, InverseTransformAtTheEdgeOfTheRange) {
    install_transform_kernels();
    const std::function<int(int)> patterns[] = {
        [](int) { return 2047; },
        [](int) { return -2048; },
        [](int i) { return i % 2 ? 2047 : -2048; },
        [](int i) { return (i / 8 + i) % 2 ? -2048 : 2047; },
        [](int i) { return i % 8 == 1 || i % 8 == 7 ? 2047 : (i % 8 == 3 || i % 8 == 5 ? -2048 : 0); },
        [](int i) { return i % 8 == 1 || i % 8 == 5 ? -2048 : (i % 8 == 3 || i % 8 == 7 ? 2047 : 0); },
    };
    for (size_t p = 0; p < std::size(patterns); ++p) {
        int16_t a[64], b[64];
        for (int i = 0; i < 64; ++i) a[i] = b[i] = static_cast<int16_t>(patterns[p](i));
        inverse_dct_portable(a);
        inverse_dct(b);
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(a[i], b[i]) << "pattern " << p << " at " << i;
            ASSERT_GE(a[i], -256);
            ASSERT_LE(a[i], 255);
        }
    }
}

TEST_F(VideoEngine, TransformKernels) {
    install_transform_kernels();
    int16_t b[64];
    std::fill(b, b + 64, 10);
    forward_dct(b);
    EXPECT_EQ(b[0], 80);
    for (int i = 1; i < 64; ++i) EXPECT_EQ(b[i], 0) << i;
    inverse_dct(b);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(b[i], 10);
    for (int dc : {2047, -2048}) {
        std::fill(b, b + 64, 0);
        b[0] = static_cast<int16_t>(dc);
        inverse_dct(b);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(b[i], dc > 0 ? 255 : -256);
    }
    // A round trip of a textured block stays within one.
    int16_t src[64], t[64];
    for (int i = 0; i < 64; ++i) src[i] = t[i] = static_cast<int16_t>((i * 37) % 200 - 100);
    forward_dct(t);
    inverse_dct(t);
    for (int i = 0; i < 64; ++i) EXPECT_LE(std::abs(t[i] - src[i]), 1);
    uint8_t pred[64], dst[64];
    int16_t blk[64];
    std::fill(pred, pred + 64, 250);
    std::fill(blk, blk + 64, 10);
    add_prediction(pred, dst, 8, blk);
    EXPECT_EQ(dst[0], 255);
    std::fill(pred, pred + 64, 5);
    std::fill(blk, blk + 64, -10);
    add_prediction(pred, dst, 8, blk);
    EXPECT_EQ(dst[63], 0);
}

// The pair transforms of every set and vector level against the portable transforms of each
// block alone. Forward: prediction errors at the ends of their range (-255..255), patterns
// whose products sum to the extremes, random blocks. Inverse: coefficients at the ends of
// theirs (-2048..2047), dense and sparse. Two different blocks go in every call, so that a
// mix-up of the two blocks' halves or a lost rounding shows.
TEST_F(VideoEngine, TransformPairsMatchThePortableTransforms) {
    uint32_t seed = 777;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    const std::function<int(int)> patterns[] = {
        [](int) { return 255; },
        [](int) { return -255; },
        [](int i) { return i % 2 ? 255 : -255; },
        [](int i) { return (i / 8 + i) % 2 ? -255 : 255; },
        [](int i) { return i / 8 < 4 ? 255 : -255; },
        [](int i) { return i % 8 < 4 ? -255 : 255; },
        [](int i) { return (i % 8 == 0 || i % 8 == 7) ? 255 : (i % 8 == 3 || i % 8 == 4 ? -255 : 0); },
        [](int) { return 0; },
    };
    std::vector<std::array<int16_t, 64>> blocks;
    for (const auto& p : patterns) {
        std::array<int16_t, 64> b;
        for (int i = 0; i < 64; ++i) b[i] = static_cast<int16_t>(p(i));
        blocks.push_back(b);
    }
    for (int t = 0; t < 40; ++t) {
        std::array<int16_t, 64> b;
        for (int i = 0; i < 64; ++i) {
            const int v = t % 4 == 0 ? (next() % 2 ? 255 : -255) : static_cast<int>(next() % 511) - 255;
            b[i] = static_cast<int16_t>(t % 4 == 1 ? v / 16 : v);
        }
        blocks.push_back(b);
    }
    struct Level {
        int set, vector;
    };
    std::vector<Level> levels = {{0, kVectorSse2}, {5, kVectorSse2}};
    if (detect_vector_level() >= kVectorAvx2) levels.push_back({5, kVectorAvx2});
    for (const Level& l : levels) {
        set_kernel_set_code(l.set);
        set_vector_level(l.vector);
        install_transform_kernels();
        for (size_t a = 0; a < blocks.size(); ++a) {
            const size_t b = (a * 7 + 3) % blocks.size();
            int16_t pair[128], want[2][64];
            std::copy(blocks[a].begin(), blocks[a].end(), pair);
            std::copy(blocks[b].begin(), blocks[b].end(), pair + 64);
            std::copy(blocks[a].begin(), blocks[a].end(), want[0]);
            std::copy(blocks[b].begin(), blocks[b].end(), want[1]);
            forward_dct_portable(want[0]);
            forward_dct_portable(want[1]);
            forward_dct_pair(pair);
            SCOPED_TRACE(testing::Message() << "set " << l.set << " vector " << l.vector << " blocks " << a << "," << b);
            EXPECT_TRUE(std::equal(want[0], want[0] + 64, pair));
            EXPECT_TRUE(std::equal(want[1], want[1] + 64, pair + 64));
        }
        for (int trial = 0; trial < 200; ++trial) {
            int16_t pair[128], want[128];
            for (int i = 0; i < 128; ++i) {
                const int v = trial < 8 ? ((trial + i / 64) & 1 ? 2047 : -2048) * ((trial & 2) && (i & 1) ? -1 : 1)
                                        : static_cast<int>(next() % 4096) - 2048;
                const bool keep = trial < 8 || trial % 3 == 0 || next() % 8 == 0;
                pair[i] = want[i] = static_cast<int16_t>(keep ? v >> (trial % 5) : 0);
            }
            inverse_dct_portable(want);
            inverse_dct_portable(want + 64);
            inverse_dct_pair(pair);
            ASSERT_TRUE(std::equal(want, want + 128, pair)) << "set " << l.set << " vector " << l.vector << " trial "
                                                             << trial;
        }
    }
    set_vector_level(detect_vector_level());
    set_kernel_set_code(0);
}

TEST_F(VideoEngine, PredictionAndInputKernels) {
    install_prediction_kernels();
    install_activity_kernel();
    uint8_t ref[4 * 4] = {10, 20, 0, 0, 30, 40, 0, 0};
    uint8_t dst[4 * 4] = {};
    predict_block(ref, dst, 4, 1, 1, 1, 1, -1, -1, 0);
    EXPECT_EQ(dst[5], 25);
    uint8_t r2[64], d2[64];
    std::fill(r2, r2 + 64, 101);
    std::fill(d2, d2 + 64, 100);
    predict_block(r2, d2, 8, 8, 8, 0, 0, 0, 0, 1);
    EXPECT_EQ(d2[0], 101);
    uint8_t v[64];
    std::fill(v, v + 64, 77);
    EXPECT_EQ(block_variance(v, 8), 0u);
    for (int i = 0; i < 64; ++i) v[i] = i < 32 ? 0 : 255;
    EXPECT_EQ(block_variance(v, 8), 32512u);

    // The line blend writes every row, the last one included.
    const uint8_t rows[3] = {10, 20, 31};
    uint8_t out[3] = {0, 0, 0};
    prefilter_blend(rows, out, 1, 3);
    EXPECT_EQ(out[0], 15);
    EXPECT_EQ(out[1], 26);
    EXPECT_EQ(out[2], 31);

    // Colour conversion (row 5) and the decimation forms by kernel set.
    const ColourMatrix matrix = load_colour_matrix(5);
    for (int set : {0, 5}) {
        set_kernel_set_code(set);
        install_input_kernels();
        const uint8_t px[2][4] = {{255, 0, 0, 0}, {255, 255, 255, 0}};  // blue, white (BGRx)
        uint8_t y[2], cb[2], cr[2];
        convert_to_ycbcr(matrix, px[0], y, cb, cr, 4, 1, 1, 1);
        convert_to_ycbcr(matrix, px[1], y + 1, cb + 1, cr + 1, 4, 1, 1, 1);
        EXPECT_EQ(y[0], 41);
        EXPECT_EQ(cb[0], 255);
        EXPECT_EQ(cr[0], 107);
        EXPECT_EQ(y[1], 234);
        const uint8_t sq[4] = {1, 0, 0, 0};
        uint8_t m = 9;
        decimate_2x2(sq, &m, 2, 1, 1);
        EXPECT_EQ(m, set == 5 ? 1 : 0);
        uint8_t flat[24 * 4], f1[24 * 4];
        std::fill(flat, flat + 96, 90);
        prefilter_level1(flat, f1, 24, 4);
        EXPECT_EQ(std::count(f1, f1 + 96, 90), 96);
    }
    set_kernel_set_code(0);
}

// The fused conversion and decimation gives the bytes of the conversion followed by the
// decimation of kernel set 5 over the same rows: random pictures with saturating colours, of
// widths below, at and past the vector steps (16 and 32 pixels) and wider than the pieces the
// form without AVX2 converts at a time, with source strides that are odd or longer than a row
// and destination strides longer than the planes' rows, at each vector level.
TEST_F(VideoEngine, FusedConversionGivesTheBytesOfConversionThenDecimation) {
    uint32_t seed = 777;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    struct Size {
        int w, h, strideExtra;
    } sizes[] = {{2, 2, 0},  {16, 2, 0},  {30, 4, 3},  {32, 6, 0},   {46, 2, 1},
                 {48, 4, 5}, {64, 8, 65}, {350, 6, 3}, {720, 8, 0}, {722, 4, 7},
                 {2100, 2, 3}};
    const ColourMatrix matrices[] = {load_colour_matrix(1), load_colour_matrix(5), load_colour_matrix(7)};
    for (const Size& z : sizes) {
        const int srcStride = 4 * z.w + z.strideExtra, yStride = z.w + 5, cStride = z.w / 2 + 3;
        std::vector<uint8_t> rgb(static_cast<size_t>(srcStride) * z.h);
        for (auto& c : rgb) c = static_cast<uint8_t>(next());
        // Saturated primaries and their mixtures push Cb and Cr to both ends of their range.
        for (int i = 0; i < z.w * z.h; i += 2) {
            uint8_t* px = rgb.data() + static_cast<size_t>(i / z.w) * srcStride + 4 * (i % z.w);
            const uint32_t pick = next() % 8;
            for (int ch = 0; ch < 3; ++ch) px[ch] = (pick >> ch) & 1 ? 255 : 0;
        }
        const uint8_t* bottom = rgb.data() + static_cast<size_t>(z.h - 1) * srcStride;
        for (int level : {kVectorSse2, kVectorAvx2, kVectorAvx512}) {
            if (level > detect_vector_level()) continue;
            set_kernel_set_code(5);
            set_vector_level(level);
            install_input_kernels();
            ASSERT_NE(convert_decimate_ycbcr, nullptr);
            for (const ColourMatrix& m : matrices) {
                SCOPED_TRACE(testing::Message() << z.w << "x" << z.h << " stride " << srcStride << " level " << level);
                // Bytes outside the picture's rows are marked and must stay as they are.
                std::vector<uint8_t> y(static_cast<size_t>(yStride) * z.h, 0xA5), cb(y.size()), cr(y.size()), dec[2];
                convert_to_ycbcr(m, bottom, y.data(), cb.data(), cr.data(), srcStride, yStride, z.w, z.h);
                for (int c = 0; c < 2; ++c) {
                    dec[c].assign(static_cast<size_t>(cStride) * z.h / 2, 0xA5);
                    for (int i = 0; i < z.h / 2; ++i)
                        decimate_2x2((c ? cr : cb).data() + 2 * i * yStride, dec[c].data() + i * cStride, yStride,
                                     z.w / 2, 1);
                }
                std::vector<uint8_t> fy(y.size(), 0xA5), fcb(dec[0].size(), 0xA5), fcr(dec[1].size(), 0xA5);
                convert_decimate_ycbcr(m, bottom, fy.data(), fcb.data(), fcr.data(), srcStride, yStride, cStride,
                                       z.w, z.h);
                EXPECT_TRUE(fy == y);
                EXPECT_TRUE(fcb == dec[0]);
                EXPECT_TRUE(fcr == dec[1]);
            }
        }
    }
    set_vector_level(detect_vector_level());
    set_kernel_set_code(0);
    install_input_kernels();
    EXPECT_EQ(convert_decimate_ycbcr, nullptr);
}

TEST_F(VideoEngine, QuantisationKernels) {
    MpegVideoParam b = SmallBlock(true, 64, 48, 15, 3);
    load_video_params(&b);
    install_quant_kernels();
    uint8_t w16[64];
    std::fill(w16, w16 + 64, 16);
    uint16_t wn16[64], rn[64];
    std::fill(wn16, wn16 + 64, 16);
    std::fill(rn, rn + 64, 4096);
    int16_t blk[64] = {};
    blk[0] = 100;
    quant_intra(blk, blk, 0, w16, 2);
    EXPECT_EQ(blk[0], 13);
    blk[0] = 100;
    quant_intra(blk, blk, 3, w16, 2);
    EXPECT_EQ(blk[0], 100);
    // A level of 300: MPEG-2 keeps it and reports the overflow, MPEG-1 limits it to 255.
    std::fill(blk, blk + 64, 0);
    blk[1] = 300 * 2;  // 16 * 600 / 32 = 300 at W 16, qs 2
    EXPECT_EQ(quant_intra(blk, blk, 0, w16, 2), 0);
    EXPECT_EQ(blk[1], 300);
    video_engine().p.mpeg2 = 0;
    blk[1] = 600;
    EXPECT_EQ(quant_intra(blk, blk, 0, w16, 2), 0);
    EXPECT_EQ(blk[1], 255);
    // MPEG-1 reconstruction: intra -1 -> -1 (odd), non-intra 1 -> 3.
    std::fill(blk, blk + 64, 0);
    blk[1] = -1;
    iquant_intra(blk, blk, 0, w16, 2);
    EXPECT_EQ(blk[1], -1);
    std::fill(blk, blk + 64, 0);
    blk[5] = 1;
    iquant_non_intra(blk, blk, w16, 2);
    EXPECT_EQ(blk[5], 3);
    video_engine().p.mpeg2 = 1;
    // MPEG-2 mismatch control: DC level 1 alone gives an even sum, so coefficient 63 becomes 1.
    std::fill(blk, blk + 64, 0);
    blk[0] = 1;
    iquant_intra(blk, blk, 0, w16, 2);
    EXPECT_EQ(blk[0], 8);
    EXPECT_EQ(blk[63], 1);
    std::fill(blk, blk + 64, 0);
    blk[2] = 2000;
    iquant_intra(blk, blk, 0, w16, 31);
    EXPECT_EQ(blk[2], 2047);
    // Small coefficients give an uncoded non-intra block.
    for (int i = 0; i < 64; ++i) blk[i] = static_cast<int16_t>(i % 2 ? 1 : -1);
    EXPECT_EQ(quant_non_intra(blk, blk, wn16, rn, 2), 0);
}

// The SSE2 set (code 5) against the portable set on random and extreme blocks: the exact
// kernels agree bit for bit, the reciprocal quantisers within one level, and the converter's
// luminance follows its pre-scaled weights.
// The AVX2 quantisers and MPEG-2 reconstructions (intra and non-intra) against the SSE2
// forms (and the reconstructions against the portable ones) on a table of blocks: the ends of
// the coefficient and level ranges, alternating signs, small values around the dead zone,
// random blocks; at the smallest and largest scales, every DC precision and with matrices of
// varied weights, for both limits.
TEST_F(VideoEngine, VectorQuantisersMatchTheirSse2Forms) {
    if (detect_vector_level() < kVectorAvx2) GTEST_SKIP() << "no AVX2 on this processor";
    MpegVideoParam b = SmallBlock(true, 64, 48, 15, 3);
    load_video_params(&b);
    VideoEngineState& e = video_engine();
    for (int i = 0; i < 64; ++i) {
        e.non_intra_matrix[i] = static_cast<uint8_t>(i == 5 ? 255 : i == 9 ? 1 : 8 + (i * 37) % 90);
        e.intra_matrix[i] = static_cast<uint8_t>(i == 0 ? 8 : i == 3 ? 255 : i == 17 ? 1 : 8 + (i * 53) % 80);
    }
    uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    const std::function<int(int)> patterns[] = {
        [](int) { return 2047; },
        [](int) { return -2048; },
        [](int i) { return i % 2 ? 2047 : -2048; },
        [](int) { return 0; },
        [](int i) { return i % 3 - 1; },
        [](int i) { return (i * 5) % 7 - 3; },
    };
    std::vector<std::array<int16_t, 64>> blocks;
    for (const auto& p : patterns) {
        std::array<int16_t, 64> blk;
        for (int i = 0; i < 64; ++i) blk[i] = static_cast<int16_t>(p(i));
        blocks.push_back(blk);
    }
    for (int t = 0; t < 30; ++t) {
        std::array<int16_t, 64> blk;
        for (int i = 0; i < 64; ++i)
            blk[i] = static_cast<int16_t>(t % 2 ? static_cast<int>(next() % 4096) - 2048 : static_cast<int>(next() % 81) - 40);
        blocks.push_back(blk);
    }
    for (int mpeg2 : {1, 0}) {
        e.p.mpeg2 = mpeg2;
        for (int qs : {1, 2, 5, 31, 62, 112})
            for (size_t k = 0; k < blocks.size(); ++k) {
                int16_t q[3][64], r[3][64], qi[3][64], ri[3][64];
                int any[3], ok[3];
                const int p = static_cast<int>(k % 4);
                const int sets[3] = {0, 5, 5}, levels[3] = {kVectorSse2, kVectorSse2, kVectorAvx2};
                for (int v = 0; v < 3; ++v) {
                    set_kernel_set_code(sets[v]);
                    set_vector_level(levels[v]);
                    install_quant_kernels();
                    uint16_t wn16[64], rn[64];
                    std::fill(wn16, wn16 + 64, 16);
                    std::fill(rn, rn + 64, 4096);
                    any[v] = quant_non_intra(blocks[k].data(), q[v], wn16, rn, qs);
                    // Levels of the stream's range go through the reconstruction.
                    int16_t levelsIn[64];
                    for (int i = 0; i < 64; ++i) levelsIn[i] = static_cast<int16_t>(std::clamp<int>(blocks[k][i], -2047, 2047));
                    iquant_non_intra_mpeg2(levelsIn, r[v], e.non_intra_matrix, qs);
                    // Intra: a large DC in some blocks, the DC level's whole range.
                    int16_t intraIn[64];
                    std::copy(blocks[k].begin(), blocks[k].end(), intraIn);
                    if (k % 3 == 0) intraIn[0] = static_cast<int16_t>(k % 2 ? 2040 : -2040);
                    ok[v] = quant_intra(intraIn, qi[v], p, e.intra_matrix, qs);
                    levelsIn[0] = static_cast<int16_t>(k % 3 == 0 ? (1 << (8 + p)) - 1 : std::abs(levelsIn[0]) % 256);
                    iquant_intra_mpeg2(levelsIn, ri[v], p, e.intra_matrix, qs);
                }
                SCOPED_TRACE(testing::Message() << "mpeg2 " << mpeg2 << " scale " << qs << " block " << k);
                EXPECT_EQ(any[1], any[2]);
                EXPECT_TRUE(std::equal(q[1], q[1] + 64, q[2]));
                EXPECT_TRUE(std::equal(r[0], r[0] + 64, r[2]));
                EXPECT_TRUE(std::equal(r[1], r[1] + 64, r[2]));
                EXPECT_EQ(ok[1], ok[2]);
                EXPECT_TRUE(std::equal(qi[1], qi[1] + 64, qi[2]));
                EXPECT_TRUE(std::equal(ri[0], ri[0] + 64, ri[2]));
                EXPECT_TRUE(std::equal(ri[1], ri[1] + 64, ri[2]));
            }
    }
    e.p.mpeg2 = 1;
    set_vector_level(detect_vector_level());
    set_kernel_set_code(0);
}

// What each kernel set's quantisers compute, written out plainly.
namespace quantref {

int Sign(int v) { return (v > 0) - (v < 0); }

int IntraDc(int d, int p) { return d >= 0 ? (d + (4 >> p)) >> (3 - p) : -(((4 >> p) - d) >> (3 - p)); }

// Exact forms: intra levels 16·|c| / (Wi·qs) rounded half up, non-intra ones truncated.
int ExactIntra(const int16_t* c, int16_t* l, int p, const uint8_t* wi, int qs, bool mpeg2) {
    int ok = 1;
    l[0] = static_cast<int16_t>(IntraDc(c[0], p));
    for (int i = 1; i < 64; ++i) {
        int level = (32 * std::abs(c[i]) + wi[i] * qs) / (2 * wi[i] * qs);
        if (level > 255) ok = 0, level = mpeg2 ? std::min(level, 2047) : 255;
        l[i] = static_cast<int16_t>(Sign(c[i]) * level);
    }
    return ok;
}
int ExactNonIntra(const int16_t* c, int16_t* l, const uint8_t* wn, int qs, int max) {
    int any = 0;
    for (int i = 0; i < 64; ++i) {
        const int level = std::min(32 * std::abs(c[i]) / (2 * wn[i] * qs), max);
        l[i] = static_cast<int16_t>(Sign(c[i]) * level);
        any |= level;
    }
    return any != 0;
}
// Sets 1, 2 and 4: the fixed-point path at scales of 3 and more, the exact form where it gives up.
int FixedPointNonIntra(const int16_t* c, int16_t* l, const uint8_t* wn, const uint16_t* rn, int qs, int max) {
    if (qs < 3) return ExactNonIntra(c, l, wn, qs, max);
    int16_t out[64];
    int any = 0;
    const uint32_t q = 65536u / qs;
    for (int i = 0; i < 64; ++i) {
        const uint32_t a = static_cast<uint32_t>(std::abs(c[i]));
        const uint32_t n = 32 * a + wn[i] / 2;
        if (wn[i] <= 2 || a > 1023 || n >= 32768) return ExactNonIntra(c, l, wn, qs, max);
        const uint32_t q1 = n * (rn[i] + 1u) >> 16, q2 = q1 * (q + 1) >> 16;
        const int level = static_cast<int>(q2 >> 1);
        if (level > max) return ExactNonIntra(c, l, wn, qs, max);
        out[i] = static_cast<int16_t>(Sign(c[i]) * level);
        any |= level;
    }
    std::copy(out, out + 64, l);
    return any != 0;
}
// Sets 3 and 5: single-precision reciprocals 16 / (W·qs).
float Recip(int w, int qs) { return static_cast<float>(16.0L / (static_cast<long double>(w) * qs)); }
int RecipIntra(const int16_t* c, int16_t* l, int p, const uint8_t* wi, int qs, bool mpeg2) {
    int ok = 1;
    l[0] = static_cast<int16_t>(IntraDc(c[0], p));
    for (int i = 1; i < 64; ++i) {
        const float scaled = static_cast<float>(std::abs(c[i])) * Recip(wi[i], qs);
        int level = static_cast<int>(scaled + 0.5f);
        if (level > 255) ok = 0;
        level = std::min(level, mpeg2 ? 2047 : 255);
        l[i] = static_cast<int16_t>(Sign(c[i]) * level);
    }
    return ok;
}
int RecipNonIntra(const int16_t* c, int16_t* l, const uint8_t* wn, int qs, int max) {
    int any = 0;
    for (int i = 0; i < 64; ++i) {
        const int level = std::clamp(static_cast<int>(static_cast<float>(c[i]) * Recip(wn[i], qs)), -max, max);
        l[i] = static_cast<int16_t>(level);
        any |= level;
    }
    return any != 0;
}
// Reconstruction, the same in every set.
int Odd(int v) { return v != 0 && (v & 1) == 0 ? v - Sign(v) : v; }
void Iquant(const int16_t* l, int16_t* c, bool intra, bool mpeg2, int p, const uint8_t* w, int qs) {
    int sum = 0;
    for (int i = 0; i < 64; ++i) {
        int v;
        if (intra && i == 0)
            v = l[0] * (1 << (3 - p));
        else if (intra)
            v = l[i] * w[i] * qs / 16;
        else
            v = (2 * l[i] + Sign(l[i])) * w[i] * qs / 32;
        if (!mpeg2 && !(intra && i == 0)) v = Odd(v);
        if (!(intra && i == 0)) v = std::clamp(v, -2048, 2047);
        c[i] = static_cast<int16_t>(v);
        sum += v;
    }
    if (mpeg2 && (sum & 1) == 0) c[63] = static_cast<int16_t>(c[63] ^ 1);
}

}  // namespace quantref

// Every kernel set (and set 5 with SSE2 alone and with AVX2) quantises as its own arithmetic
// says: the portable set exactly; sets 1, 2 and 4 by the fixed-point non-intra path where it
// holds (scales of 3 and more, no weight of 1 or 2, coefficients up to 1023) and exactly
// elsewhere; sets 3 and 5 through single-precision reciprocals; and all of them reconstruct
// exactly as the portable forms. Blocks: the ends of the range, values around the dead zone
// and random ones, under the default matrices, varied ones and ones with weights of 1 and 2,
// for MPEG-1 and MPEG-2. The fixed-point and reciprocal forms must each differ from the exact
// one somewhere here, or the table would not tell the sets apart.
TEST_F(VideoEngine, EachKernelSetQuantisesByItsOwnArithmetic) {
    MpegVideoParam b = SmallBlock(true, 64, 48, 15, 3);
    load_video_params(&b);
    ASSERT_EQ(load_quant_matrices(), 1);
    VideoEngineState& e = video_engine();
    uint8_t matrices[3][2][64];
    for (int i = 0; i < 64; ++i) {
        matrices[0][0][i] = e.intra_matrix[i];
        matrices[0][1][i] = e.non_intra_matrix[i];
        matrices[1][0][i] = static_cast<uint8_t>(i == 0 ? 8 : 3 + (i * 53) % 120);
        matrices[1][1][i] = static_cast<uint8_t>(3 + (i * 37) % 90);
        matrices[2][0][i] = static_cast<uint8_t>(i == 17 ? 1 : i == 3 ? 255 : 8 + (i * 29) % 60);
        matrices[2][1][i] = static_cast<uint8_t>(i == 9 ? 1 : i == 5 ? 2 : 16 + i % 7);
    }
    uint32_t seed = 4711;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    std::vector<std::array<int16_t, 64>> blocks;
    const std::function<int(int)> patterns[] = {
        [](int i) { return i % 2 ? 1023 : -1023; }, [](int i) { return i % 2 ? 1024 : -1024; },
        [](int i) { return i % 2 ? 2047 : -2048; }, [](int i) { return (i * 5) % 7 - 3; },
        [](int) { return 0; },                      [](int i) { return i == 40 ? -2048 : i % 9; },
    };
    for (const auto& f : patterns) {
        std::array<int16_t, 64> blk;
        for (int i = 0; i < 64; ++i) blk[i] = static_cast<int16_t>(f(i));
        blocks.push_back(blk);
    }
    for (int t = 0; t < 60; ++t) {
        const int range = t % 3 == 0 ? 1023 : t % 3 == 1 ? 200 : 40;
        std::array<int16_t, 64> blk;
        for (int i = 0; i < 64; ++i) blk[i] = static_cast<int16_t>(static_cast<int>(next() % (2 * range + 1)) - range);
        blocks.push_back(blk);
    }
    struct Form {
        int set, vector;
    };
    std::vector<Form> forms = {{0, kVectorSse2}, {1, kVectorSse2}, {2, kVectorSse2}, {3, kVectorSse2},
                               {4, kVectorSse2}, {5, kVectorSse2}, {6, kVectorSse2}};
    if (detect_vector_level() >= kVectorAvx2) forms.push_back({5, kVectorAvx2});
    int fixedPointDiffers = 0, reciprocalDiffers = 0;
    for (int mpeg2 : {1, 0}) {
        const int max = mpeg2 ? 2047 : 255;
        for (const auto& m : matrices) {
            std::copy(m[0], m[0] + 64, e.intra_matrix);
            std::copy(m[1], m[1] + 64, e.non_intra_matrix);
            for (int i = 0; i < 64; ++i) {
                e.non_intra16[i] = m[1][i];
                e.non_intra_recip[i] = static_cast<uint16_t>(std::min(65536 / m[1][i], 65535));
            }
            e.p.mpeg2 = mpeg2;
            for (const Form& f : forms) {
                set_kernel_set_code(f.set);
                set_vector_level(f.vector);
                install_quant_kernels();
                const int set = effective_kernel_set(f.set);
                for (int qs : {1, 2, 3, 4, 7, 16, 31, 62, 112})
                    for (size_t k = 0; k < blocks.size(); ++k) {
                        SCOPED_TRACE(testing::Message() << "mpeg2 " << mpeg2 << " set " << f.set << " vector "
                                                        << f.vector << " scale " << qs << " block " << k);
                        const int16_t* c = blocks[k].data();
                        const int p = static_cast<int>(k % 4);
                        int16_t got[64], want[64], exact[64];
                        // Intra.
                        const int ok = quant_intra(c, got, p, e.intra_matrix, qs);
                        const bool recip = set == 3 || set == 5;
                        const int wantOk = recip ? quantref::RecipIntra(c, want, p, e.intra_matrix, qs, mpeg2)
                                                 : quantref::ExactIntra(c, want, p, e.intra_matrix, qs, mpeg2);
                        EXPECT_EQ(ok, wantOk);
                        ASSERT_TRUE(std::equal(want, want + 64, got)) << "intra";
                        quantref::ExactIntra(c, exact, p, e.intra_matrix, qs, mpeg2);
                        if (recip && !std::equal(want, want + 64, exact)) ++reciprocalDiffers;
                        // Non-intra.
                        const int any = quant_non_intra(c, got, e.non_intra16, e.non_intra_recip, qs);
                        int wantAny;
                        if (recip)
                            wantAny = quantref::RecipNonIntra(c, want, e.non_intra_matrix, qs, max);
                        else if (set == 1 || set == 2 || set == 4)
                            wantAny = quantref::FixedPointNonIntra(c, want, e.non_intra_matrix, e.non_intra_recip, qs, max);
                        else
                            wantAny = quantref::ExactNonIntra(c, want, e.non_intra_matrix, qs, max);
                        EXPECT_EQ(any, wantAny);
                        ASSERT_TRUE(std::equal(want, want + 64, got)) << "non-intra";
                        quantref::ExactNonIntra(c, exact, e.non_intra_matrix, qs, max);
                        if (!std::equal(want, want + 64, exact)) ++(recip ? reciprocalDiffers : fixedPointDiffers);
                        // Reconstruction of levels of the stream's range.
                        int16_t levels[64];
                        for (int i = 0; i < 64; ++i) levels[i] = static_cast<int16_t>(std::clamp<int>(c[i], -max, max));
                        levels[0] = static_cast<int16_t>(std::abs(levels[0]) % (1 << (8 + p)));
                        iquant_intra(levels, got, p, e.intra_matrix, qs);
                        quantref::Iquant(levels, want, true, mpeg2, p, e.intra_matrix, qs);
                        ASSERT_TRUE(std::equal(want, want + 64, got)) << "intra reconstruction";
                        iquant_non_intra(levels, got, e.non_intra_matrix, qs);
                        quantref::Iquant(levels, want, false, mpeg2, p, e.non_intra_matrix, qs);
                        ASSERT_TRUE(std::equal(want, want + 64, got)) << "non-intra reconstruction";
                    }
            }
        }
    }
    EXPECT_GT(fixedPointDiffers, 0);
    EXPECT_GT(reciprocalDiffers, 0);
    e.p.mpeg2 = 1;
    set_vector_level(detect_vector_level());
    set_kernel_set_code(0);
}

TEST_F(VideoEngine, VectorKernelSetMatchesThePortableSet) {
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    constexpr int S = 40;  // plane stride
    std::vector<std::vector<uint8_t>> planes;
    for (int k = 0; k < 6; ++k) {
        std::vector<uint8_t> p(S * S);
        for (int i = 0; i < S * S; ++i)
            p[i] = k == 0 ? 0 : k == 1 ? 255 : k == 2 ? ((i + i / S) % 2 ? 255 : 0) : static_cast<uint8_t>(next());
        planes.push_back(p);
    }
    auto install = [](int set) {
        set_kernel_set_code(set);
        install_transform_kernels();
        install_prediction_kernels();
        install_activity_kernel();
    };
    // The portable set, then set 5 with SSE2 alone and with the AVX2 forms where the
    // processor has them.
    auto installForm = [&](int k) {
        set_vector_level(k == 1 ? kVectorSse2 : kVectorAvx2);
        install(k ? 5 : 0);
    };
    for (size_t a = 0; a < planes.size(); ++a)
        for (size_t b = 0; b < planes.size(); ++b) {
            const uint8_t* src = planes[a].data() + 3 * S + 5;
            const uint8_t* prd = planes[b].data() + 2 * S + 1;
            int16_t block[3][64], dct[3][64], add[3][64];
            uint8_t out[3][S * S], pred[3][S * S];
            // The predicted plane after every prediction (a later one may write over an earlier).
            std::vector<uint8_t> seen[3];
            int sums[3][5];
            unsigned var[3];
            for (int k = 0; k < 3; ++k) {
                installForm(k);
                sub_prediction(prd, src, S, block[k]);
                std::copy(block[k], block[k] + 64, dct[k]);
                forward_dct(dct[k]);
                for (int i = 0; i < 64; ++i)
                    add[k][i] = static_cast<int16_t>(i % 9 == 0 ? (i % 2 ? 32767 : -32768) : static_cast<int>(next() % 512) - 256);
                std::fill(out[k], out[k] + S * S, 7);
                add_prediction(prd, out[k], S, add[k]);
                field_sums(src, prd, S, &sums[k][0], &sums[k][1], &sums[k][2], &sums[k][3], &sums[k][4]);
                var[k] = block_variance(src, S);
                std::copy(planes[a].begin(), planes[a].end(), pred[k]);
                auto keep = [&] { seen[k].insert(seen[k].end(), pred[k], pred[k] + S * S); };
                for (int v = 0; v < 4; ++v)
                    for (int avg = 0; avg < 2; ++avg) {
                        predict_block(planes[b].data(), pred[k], S, 16, 16, 0, 0, 2 + (v & 1), 4 + (v >> 1), avg);
                        keep();
                        predict_block(planes[b].data(), pred[k], S, 8, 8, 20, 16, 5 + (v & 1), -3 + 2 * (v >> 1), avg);
                        keep();
                        // Field predictions: 16 x 8 and the chroma's 8 x 4, every other row.
                        predict_block(planes[b].data(), pred[k], 2 * S, 16, 8, 17, 1, 1 + (v & 1), 2 * (v >> 1), avg);
                        keep();
                        predict_block(planes[b].data() + S, pred[k] + S, 2 * S, 8, 4, 3, 12, 3 - (v & 1), 1 + (v >> 1), avg);
                        keep();
                        // Rows not a multiple of four (or two) fall back to the row-by-row form.
                        predict_block(planes[b].data(), pred[k], S, 8, 6, 30, 2, v & 1, v >> 1, avg);
                        keep();
                        predict_block(planes[b].data(), pred[k], S, 16, 5, 21, 30, v & 1, v >> 1, avg);
                        keep();
                    }
            }
            for (int k = 1; k < 3; ++k) {
                SCOPED_TRACE(testing::Message() << "planes " << a << "," << b << " form " << k);
                EXPECT_TRUE(std::equal(block[0], block[0] + 64, block[k]));
                EXPECT_TRUE(std::equal(dct[0], dct[0] + 64, dct[k]));
                EXPECT_TRUE(std::equal(sums[0], sums[0] + 5, sums[k]));
                EXPECT_EQ(var[0], var[k]);
                EXPECT_TRUE(seen[0] == seen[k]);
            }
            // Every form added its own random blocks: check each against the definition.
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < 64; ++i) {
                    const int want = std::clamp(prd[(i / 8) * S + i % 8] + add[k][i], 0, 255);
                    ASSERT_EQ(out[k][(i / 8) * S + i % 8], want) << k << " " << i;
                }
        }
    set_vector_level(detect_vector_level());
    // Inverse transforms of dequantised blocks, dense, sparse and at the extremes.
    for (int trial = 0; trial < 400; ++trial) {
        int16_t coef[2][64];
        for (int i = 0; i < 64; ++i) {
            const int v = trial < 4 ? (trial & 1 ? 2047 : -2048) * ((trial & 2) && (i & 1) ? -1 : 1)
                                    : static_cast<int>(next() % 4096) - 2048;
            const bool keep = trial < 4 || trial % 3 == 0 || next() % 8 == 0;
            coef[0][i] = coef[1][i] = static_cast<int16_t>(keep ? v >> (trial % 5) : 0);
        }
        install(0);
        inverse_dct(coef[0]);
        install(5);
        inverse_dct(coef[1]);
        ASSERT_TRUE(std::equal(coef[0], coef[0] + 64, coef[1])) << trial;
    }
    // Prediction widths other than 16 and 8 write nothing in the vector form.
    install(5);
    uint8_t ref[S * S], dst[S * S];
    std::fill(ref, ref + S * S, 50);
    std::fill(dst, dst + S * S, 9);
    predict_block(ref, dst, S, 12, 4, 0, 0, 0, 0, 0);
    fill_block_128(dst, 12, 4, S);
    EXPECT_EQ(std::count(dst, dst + S * S, 9), S * S);
    fill_block_128(dst, 16, 16, S);
    fill_block_128(dst + 16 * S + 16, 8, 8, S);
    EXPECT_EQ(std::count(dst, dst + S * S, 128), 16 * 16 + 8 * 8);

    // Input conversion: Cb and Cr as the portable form, Y from the pre-scaled weights
    // (matrix 4 here), in set 5 with SSE2 alone and with AVX2 (two 16-pixel steps, an 8-pixel
    // step and single pixels per row); pure black, white and primaries among the pixels. The
    // decimation is the byte-average form of set 3.
    constexpr int CW = 45, CH = 3;
    std::vector<uint8_t> rgb(CW * CH * 4);
    for (auto& c : rgb) c = static_cast<uint8_t>(next());
    for (int i = 0; i < CW * CH; i += 3) {
        const uint32_t pick = next() % 6;
        for (int ch = 0; ch < 3; ++ch)
            rgb[4 * i + ch] = pick < 2 ? (pick ? 255 : 0) : (ch == static_cast<int>(pick % 3) ? 255 : pick > 4 ? 255 : 0);
    }
    const ColourMatrix matrix = load_colour_matrix(4);
    uint8_t y[3][CW * CH], cb[3][CW * CH], cr[3][CW * CH], dec[3][CW / 2];
    for (int k = 0; k < 3; ++k) {
        set_kernel_set_code(k ? 5 : 3);
        set_vector_level(k == 1 ? kVectorSse2 : kVectorAvx2);
        install_input_kernels();
        convert_to_ycbcr(matrix, rgb.data() + (CH - 1) * CW * 4, y[k], cb[k], cr[k], CW * 4, CW, CW, CH);
        decimate_2x2(rgb.data(), dec[k], CW * 2, CW / 2, 1);
    }
    set_vector_level(detect_vector_level());
    for (int k = 1; k < 3; ++k) {
        EXPECT_TRUE(std::equal(cb[0], cb[0] + CW * CH, cb[k])) << k;
        EXPECT_TRUE(std::equal(cr[0], cr[0] + CW * CH, cr[k])) << k;
        EXPECT_TRUE(std::equal(dec[0], dec[0] + CW / 2, dec[k])) << k;
        EXPECT_TRUE(std::equal(y[1], y[1] + CW * CH, y[k])) << k;
    }
    // The prefilters are exact in both sets, edges included (widths below, at and past one
    // vector step of 16 and of 32, one to three rows).
    for (const auto& [pw, ph] : {std::pair{5, 1}, {17, 2}, {18, 3}, {37, 3}, {33, 2}, {34, 3}, {70, 3}}) {
        std::vector<uint8_t> smooth[2][2];
        for (int set : {0, 5}) {
            const int k = set == 5;
            set_kernel_set_code(set);
            install_input_kernels();
            for (int level = 0; level < 2; ++level) {
                smooth[k][level].assign(static_cast<size_t>(pw * ph), 0);
                (level ? prefilter_level2 : prefilter_level1)(rgb.data(), smooth[k][level].data(), pw, ph);
            }
        }
        EXPECT_EQ(smooth[0][0], smooth[1][0]) << pw << "x" << ph;
        EXPECT_EQ(smooth[0][1], smooth[1][1]) << pw << "x" << ph;
    }
    for (int i = 0; i < CH; ++i)
        for (int j = 0; j < CW; ++j) {
            const uint8_t* px = rgb.data() + ((CH - 1 - i) * CW + j) * 4;
            EXPECT_EQ(y[1][i * CW + j], (8409 * px[2] + 16538 * px[1] + 3083 * px[0] + 540672) >> 15);
        }

    // Quantisers: the reciprocal forms stay within one level of the exact ones and agree on
    // uncoded blocks and on the overflow result.
    MpegVideoParam blockParams = SmallBlock(true, 64, 48, 15, 3);
    load_video_params(&blockParams);
    ASSERT_EQ(load_quant_matrices(), 1);
    const VideoEngineState& e = video_engine();
    for (int trial = 0; trial < 200; ++trial) {
        int16_t c[64], n[2][64], t[2][64];
        const int range = trial % 2 ? 2000 : 60, qs = 1 + trial % 40;
        for (auto& v : c) v = static_cast<int16_t>(static_cast<int>(next() % (2 * range + 1)) - range);
        int coded[2], fits[2];
        for (int k = 0; k < 2; ++k) {
            set_kernel_set_code(k ? 5 : 0);
            install_quant_kernels();
            std::copy(c, c + 64, n[k]);
            coded[k] = quant_non_intra(n[k], n[k], e.non_intra16, e.non_intra_recip, qs);
            std::copy(c, c + 64, t[k]);
            fits[k] = quant_intra(t[k], t[k], 0, e.intra_matrix, qs);
        }
        SCOPED_TRACE(trial);
        EXPECT_EQ(t[0][0], t[1][0]);
        for (int i = 0; i < 64; ++i) {
            EXPECT_LE(std::abs(n[0][i] - n[1][i]), 1) << i;
            EXPECT_LE(std::abs(t[0][i] - t[1][i]), 1) << i;
        }
        if (!coded[0]) {
            EXPECT_EQ(coded[1], 0);
        }
        EXPECT_EQ(fits[0], fits[1]);
        // MPEG-2 reconstruction is exact in both sets, also for the largest levels.
        int16_t levels[64], r[2][2][64];
        for (int i = 0; i < 64; ++i)
            levels[i] = static_cast<int16_t>(trial % 5 == 0 ? (i % 2 ? 2047 : -2047) : static_cast<int>(next() % 401) - 200);
        for (int k = 0; k < 2; ++k) {
            set_kernel_set_code(k ? 5 : 0);
            install_quant_kernels();
            std::copy(levels, levels + 64, r[k][0]);
            iquant_intra(r[k][0], r[k][0], trial % 4, e.intra_matrix, 1 + trial % 112);
            std::copy(levels, levels + 64, r[k][1]);
            iquant_non_intra(r[k][1], r[k][1], e.non_intra_matrix, 1 + trial % 112);
        }
        EXPECT_TRUE(std::equal(r[0][0], r[0][0] + 64, r[1][0]));
        EXPECT_TRUE(std::equal(r[0][1], r[0][1] + 64, r[1][1]));
    }
    set_kernel_set_code(0);
}

}  // namespace

namespace {

// The worker threads and the wider vector forms change nothing in the stream: a clip with
// motion (a moving box over noise, every search mode of the presets) codes to the same bytes
// on one, two and eight threads, and in kernel set 5 with and without the AVX2 forms. The
// portable set and set 5 are each compared with themselves: set 5 quantises through
// single-precision reciprocals by design and so codes other levels. With threads the frames
// are read ahead: a two-pass run starts reading again for its second pass, and a source that
// ends before the announced count ends the stream at the same picture. Two threads on two
// cores beside a source that decodes on its own thread code without a pool, the frames read
// ahead all the same. The reader also measures the rate control's activities of the frames it
// filters, which the picture step then takes (and measures itself where the prefilter level
// changed): one thread, which has no reader, gives the bytes they must match.
TEST_F(VideoEngine, StreamIsTheSameOnEveryThreadCountAndVectorLevel) {
    struct Case {
        const char* name;
        MpegVideoParam block;
        int missing = 0;  // frames announced beyond the source's end
    } cases[] = {
        {"mpeg2_pyramid", SmallBlock(true, 352, 240, 12, 3)},
        {"mpeg2_interlaced", SmallBlock(true, 352, 240, 12, 3, 2)},
        {"mpeg1_spiral", SmallBlock(false, 352, 240, 12, 3)},
        {"mpeg2_blend_prefilter", SmallBlock(true, 352, 240, 12, 3)},
        {"mpeg2_low_rate_prefilter", SmallBlock(true, 352, 240, 12, 3)},
        {"mpeg2_two_pass", SmallBlock(true, 352, 240, 12, 3)},
        {"mpeg2_short_source", SmallBlock(true, 352, 240, 12, 3), 9},
        {"mpeg2_pulldown_one_b", SmallBlock(true, 352, 240, 12, 2, 2)},
        // GOPs as long as the anchor distance: the next anchor's frame lies beyond the ring's
        // span from the past anchor, so its estimation waits for the current picture's.
        {"mpeg2_short_gop", SmallBlock(true, 352, 240, 3, 3)},
        // A picture smaller than its planes: the reader pads the full-size chroma before
        // decimating it instead of taking the fused pass.
        {"mpeg2_padded", SmallBlock(true, 346, 234, 12, 3)},
    };
    cases[2].block.search_mode = 0;
    mpeg_video_derive_motion(&cases[2].block);
    cases[3].block.prefilter = 1;
    // A rate this low drives the quantisers up and the rate control's smoothing prefilter on.
    cases[4].block.bit_rate = 150000;
    cases[5].block.two_pass = 1;
    cases[7].block.pulldown = 2;
    for (auto& c : cases) {
        for (int set : {0, 5}) {
            std::vector<unsigned char> reference;
            for (int level : {kVectorSse2, kVectorAvx2, kVectorAvx512})
                for (int threads : {1, 2, 8, -2}) {  // -2: two on two cores beside a decoding source
                    if ((set == 0 && level != kVectorSse2) || level > detect_vector_level()) continue;
                    // The AVX-512 forms are of the input conversion and the block layer's reordering,
                    // which every thread count uses alike.
                    if (level == kVectorAvx512 && threads != 1 && threads != -2) continue;
                    SCOPED_TRACE(testing::Message() << c.name << " set " << set << " level " << level << " threads "
                                                    << threads);
                    set_kernel_set_code(set);
                    set_vector_level(level);
                    ProcessorMask twoCores(threads < 0 ? 2 : 0);
                    video_engine_set_source_threads(TestContext(), threads < 0 ? 1 : 0);
                    video_engine_set_threads(TestContext(), std::abs(threads));
                    // The low-rate clip runs long enough for the prefilter to be on while
                    // later frames are read.
                    const int frames = &c == &cases[4] ? 45 : 14;
                    Result r = Encode(c.block, frames, frames + c.missing);
                    ASSERT_EQ(r.ok, 1) << r.error;
                    if (c.missing)
                        ASSERT_GE(r.walk.pictures.size(), static_cast<size_t>(frames - 2));
                    else
                        ASSERT_EQ(r.walk.pictures.size(), static_cast<size_t>(frames));
                    if (&c == &cases[4]) {
                        EXPECT_GT(rate_prefilter_level(), 0);
                    }
                    if (reference.empty())
                        reference = r.bytes;
                    else
                        EXPECT_TRUE(r.bytes == reference);
                }
        }
    }
    set_vector_level(detect_vector_level());
    video_engine_set_threads(TestContext(), 0);
    video_engine_set_source_threads(TestContext(), 0);
}

// Planar input: a source's BGRx pictures put through the engine's own conversion (the
// colour matrix of the run, then the 2 x 2 chroma decimation) and handed over as planar
// 4:2:0 code to the stream of the BGRx pictures themselves, on one and on eight threads (the
// frame reader then takes them), with the prefilter on and off, in both kernel sets; a
// planar picture that differs is coded differently, so the planes are really read.
TEST_F(VideoEngine, PlanarInputCodesAsTheConvertedPictures) {
    struct Planar : SyntheticSource {
        std::vector<uint8_t> planes;
        bool disturb = false;
        static int PullPlanar(unsigned frame, unsigned* stride, unsigned char** data, void* user) {
            auto* s = static_cast<Planar*>(user);
            if (Pull(frame, stride, data, user) != 0) return 1;
            const int w = s->width, h = s->height;
            const size_t area = static_cast<size_t>(w) * h;
            std::vector<uint8_t> cb(area), cr(area);
            s->planes.assign(area * 4, 0);
            convert_to_ycbcr(video_engine().colour, *data + (area - w) * 4, s->planes.data(), cb.data(), cr.data(),
                             4 * w, w, w, h);
            decimate_2x2(cb.data(), s->planes.data() + area, w, w / 2, h / 2);
            decimate_2x2(cr.data(), s->planes.data() + area + area / 4, w, w / 2, h / 2);
            if (s->disturb && frame == 5) s->planes[area + area / 4 + 100] ^= 0x40;
            *data = s->planes.data();
            return 0;
        }
    };
    for (int set : {0, 5})
        for (int prefilter : {0, 1})
            for (int threads : {1, 8}) {
                SCOPED_TRACE(testing::Message() << "set " << set << " prefilter " << prefilter << " threads "
                                                << threads);
                set_kernel_set_code(set);
                video_engine_set_threads(TestContext(), threads);
                MpegVideoParam b = SmallBlock(true, 352, 240, 12, 3);
                b.prefilter = prefilter;
                const Result rgb = Encode(b, 14);
                ASSERT_EQ(rgb.ok, 1) << rgb.error;
                Planar src;
                src.frames = 14;
                src.width = b.horizontal_size;
                src.height = b.vertical_size;
                ASSERT_EQ(video_engine_set_planar_input(TestContext(), true), 1);
                auto out = TestDir() / "planar.m2v";
                const int ok =
                    mpeg_video_encode(TestContext(), &b, WPath(out).c_str(), 0, 13, Planar::PullPlanar, nullptr, &src);
                std::vector<unsigned char> planar = ReadAll(out);
                src.disturb = true;
                const int okDisturbed =
                    mpeg_video_encode(TestContext(), &b, WPath(out).c_str(), 0, 13, Planar::PullPlanar, nullptr, &src);
                video_engine_set_planar_input(TestContext(), false);
                ASSERT_EQ(ok, 1) << engine_error_code();
                ASSERT_EQ(okDisturbed, 1) << engine_error_code();
                EXPECT_TRUE(planar == rgb.bytes);
                EXPECT_FALSE(ReadAll(out) == rgb.bytes);
            }
    video_engine_set_threads(TestContext(), 0);
}

// The pool a run gets: the caller's thread alone on two cores beside a source that decodes
// on a thread of its own; otherwise the threads asked for, less the reader's two where all of
// them would outnumber the cores.
TEST(VideoEnginePool, ThreadsForTheRunsCoresAndSource) {
    struct Case {
        int threads, cores, source, pool;
    };
    const Case cases[] = {
        {1, 8, 0, 1}, {1, 2, 1, 1}, {2, 2, 0, 2}, {2, 2, 1, 1}, {4, 2, 1, 1}, {2, 1, 1, 1},
        {2, 8, 1, 2}, {4, 8, 1, 4}, {3, 3, 0, 2}, {8, 8, 0, 6}, {8, 8, 1, 6}, {16, 8, 1, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(video_engine_pool_threads(c.threads, c.cores, c.source), c.pool)
            << c.threads << " threads, " << c.cores << " cores, source " << c.source;
}

// Cancelling while the threads estimate motion stops the run as cancelled: the flag is set
// while the fifth frame is pulled, so that picture's estimation sees it.
// A cancel while pictures are estimated ahead (up to two B pictures beside an anchor's
// coding) ends the run with the cancel's code and no sequence end, at any of several frames.
TEST_F(VideoEngine, CancelDuringThreadedMotionEstimation) {
    video_engine_set_threads(TestContext(), 8);
    struct Source : SyntheticSource {
        unsigned cancelAt = 4;
        static int PullAndCancel(unsigned frame, unsigned* stride, unsigned char** data, void* user) {
            if (frame == static_cast<Source*>(user)->cancelAt) engine_set_cancel();
            return Pull(frame, stride, data, user);
        }
    };
    for (unsigned cancelAt : {2u, 4u, 7u, 9u}) {
        SCOPED_TRACE(cancelAt);
        Source src;
        src.cancelAt = cancelAt;
        src.frames = 12;
        src.width = 352;
        src.height = 240;
        MpegVideoParam b = SmallBlock(true, 352, 240, 12, 3);
        auto out = TestDir() / "cancel_threads.m2v";
        EXPECT_EQ(mpeg_video_encode(TestContext(), &b, WPath(out).c_str(), 0, 11, Source::PullAndCancel, nullptr, &src),
                  0);
        EXPECT_EQ(engine_error_code(), 2);
        StreamWalk w = Walk(ReadAll(out));
        EXPECT_LT(w.pictures.size(), cancelAt + 1);
        EXPECT_NE(w.codes.back(), 0x1B7u);
    }
    video_engine_set_threads(TestContext(), 0);
}

TEST_F(VideoEngine, PulldownSetsFieldFlagsByDisplayNumber) {
    MpegVideoParam b = SmallBlock(true, 64, 48, 15, 3, 2);
    b.pulldown = 2;
    Result r = Encode(b, 8);
    ASSERT_EQ(r.ok, 1) << r.error;
    static const int kTff[4] = {1, 0, 0, 1}, kRff[4] = {1, 0, 1, 0};
    int seen = 0, tr = -1;
    for (size_t i = 0; i < r.walk.codes.size(); ++i) {
        const size_t o = r.walk.offsets[i];
        if (r.walk.codes[i] == 0x100) tr = (r.bytes[o + 4] << 2) | (r.bytes[o + 5] >> 6);
        if (r.walk.codes[i] != 0x1B5 || (r.bytes[o + 4] >> 4) != 8 || tr < 0) continue;
        SCOPED_TRACE(tr);
        const int flags = r.bytes[o + 7];
        EXPECT_EQ(flags >> 7, kTff[tr % 4]);
        EXPECT_EQ((flags >> 1) & 1, kRff[tr % 4]);
        EXPECT_EQ(r.bytes[o + 8] >> 7, kRff[tr % 4]);  // progressive_frame follows repeat_first_field
        ++seen;
    }
    EXPECT_EQ(seen, 8);
    // The sequence header announces 29.97 frames/s.
    EXPECT_EQ(r.bytes[r.walk.offsets[0] + 7] & 15, 4);
}

}  // namespace

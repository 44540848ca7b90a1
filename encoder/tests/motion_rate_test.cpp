// Motion search kernels, searches and macroblock decisions; the rate control's set-up,
// budgets, quantiser rules, stuffing, prefilter level and two-pass allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "encoder/common/cpu.h"
#include "encoder/common/engine_state.h"
#include "encoder/tests/engine_support.h"
#include "encoder/tests/test_files.h"
#include "encoder/tests/video_support.h"
#include "encoder/video/kernels_avx2.h"
#include "encoder/video/video_engine.h"
#include "encoder/video/video_rate.h"

using namespace mpegenc;
using namespace enctest;

namespace {

constexpr int W = 128, H = 96;

// A smooth picture the hierarchical searches can follow, shifted by (dx, dy).
std::vector<uint8_t> Smooth(int dx, int dy) {
    std::vector<uint8_t> p(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double u = x - dx, v = y - dy;
            p[y * W + x] = static_cast<uint8_t>(128 + 60 * std::sin(u / 9.0) * std::cos(v / 7.0) + 40 * std::sin((u + v) / 13.0));
        }
    return p;
}

std::vector<uint8_t> Noise(uint32_t seed, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return v;
}

int Pred(const uint8_t* r, int stride, int h, int v, int i, int j) {
    const uint8_t* p = r + i * stride + j;
    if (!h && !v) return p[0];
    if (h && !v) return (p[0] + p[1] + 1) >> 1;
    if (!h && v) return (p[0] + p[stride] + 1) >> 1;
    return (p[0] + p[1] + p[stride] + p[stride + 1] + 2) >> 2;
}

class MotionRate : public ::testing::Test {
protected:
    void SetUp() override {
        set_kernel_set_code(0);
        VideoEngineState& e = video_engine();
        saved_ = e.p;
        e.p = SmallBlock(true, W, H, 12, 3);
        e.width = W;
        e.height = H;
        e.mb_width = W / 16;
        e.mb_height = H / 16;
        e.passes = 1;
        e.pass = 0;
        e.count = 100;
        mbs_.assign(e.mb_width * e.mb_height, MacroblockRecord{});
        e.mbs = mbs_.data();
        install_block_sad_kernels();
        install_motion_kernels();
        install_activity_kernel();
        install_input_kernels();
        ASSERT_EQ(bitwriter_open(&e.bw, nullptr), 1);
    }
    void TearDown() override {
        VideoEngineState& e = video_engine();
        bitwriter_close(&e.bw);
        e.mbs = nullptr;
        e.ring = nullptr;
        e.ring_slots = 0;
        e.p = saved_;
        e.passes = 1;
    }
    BoundEngine engine_;
    std::vector<MacroblockRecord> mbs_;
    MpegVideoParam saved_{};
};

TEST_F(MotionRate, CostKernelsMatchTheirDefinitions) {
    const auto ref = Noise(7, 40 * 40), cur = Noise(9, 40 * 40);
    const int stride = 40;
    for (int h = 0; h < 2; ++h)
        for (int v = 0; v < 2; ++v) {
            int sad = 0, sse = 0, bid = 0;
            for (int i = 0; i < 16; ++i)
                for (int j = 0; j < 16; ++j) {
                    const int p = Pred(ref.data(), stride, h, v, i, j), c = cur[i * stride + j];
                    sad += std::abs(p - c);
                    sse += (p - c) * (p - c);
                    const int q = Pred(ref.data() + 3 * stride + 5, stride, 1 - h, v, i, j);
                    const int m = ((p + q + 1) >> 1) - c;
                    bid += m * m;
                }
            EXPECT_EQ(sad_halfpel(ref.data(), cur.data(), stride, h, v, 16, 1 << 30), sad);
            EXPECT_GE(sad_halfpel(ref.data(), cur.data(), stride, h, v, 16, 1), 1);
            EXPECT_EQ(sse_halfpel(ref.data(), cur.data(), stride, h, v, 16), sse);
            EXPECT_EQ(sse_bidir(ref.data(), ref.data() + 3 * stride + 5, cur.data(), stride, h, v, 1 - h, v, 16), bid);
        }
    // Identical blocks cost nothing and are static; a flat block has no intra cost.
    EXPECT_EQ(sad_16(ref.data(), ref.data(), stride, 16), 0);
    EXPECT_EQ(sad_8(ref.data(), ref.data(), stride, 8), 0);
    EXPECT_EQ(zero_motion_test(ref.data(), ref.data(), stride, 16), 1);
    std::vector<uint8_t> flat(16 * 16, 77);
    EXPECT_EQ(intra_cost(flat.data(), 16, 16), 0);
    flat[0] = 93;  // one sample 16 above a mean of 77.0625
    EXPECT_EQ(intra_cost(flat.data(), 16, 16), 255);
    // The static test: 40 samples off by 4 are too many, 39 are not; differences of 3 never count.
    for (int n : {39, 40}) {
        std::vector<uint8_t> a(256, 100), b(256, 100);
        for (int i = 0; i < 256; ++i) b[i] = static_cast<uint8_t>(i < n ? 104 : 97);
        EXPECT_EQ(zero_motion_test(a.data(), b.data(), 16, 16), n < 40 ? 1 : 0) << n;
    }
    // Five 4-wide SADs along a row.
    uint8_t r4[4 * 8], c4[4 * 8] = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j) {
            r4[i * 8 + j] = static_cast<uint8_t>(j);
            if (j < 4) c4[i * 8 + j] = static_cast<uint8_t>(j);
        }
    int out[5];
    sad_4_five(r4, c4, 8, 4, out);
    EXPECT_EQ(std::vector<int>(out, out + 5), (std::vector<int>{0, 16, 32, 48, 64}));
}

// The SSE2 set (code 5): the exact cost kernels agree with the portable set; the half-sample
// costs follow their byte-average forms: sad_halfpel lowers the horizontal average of the
// block's odd rows, sse_halfpel that of the upper row, and sse_bidir builds every sample as
// avg(max(avg(A, B) - 1, 0), avg(C, D)). Both vector levels of set 5 (SSE2 alone, and with
// the AVX2 forms where this processor has them) are held to the same results.
TEST_F(MotionRate, VectorKernelSetCosts) {
    for (int level : {kVectorSse2, kVectorAvx2}) {
        set_vector_level(level);
        SCOPED_TRACE(testing::Message() << "vector level " << vector_level());
        constexpr int S = 40;
        auto avg = [](int a, int b) { return (a + b + 1) >> 1; };
        auto lowered = [&](int a, int b) { return avg(std::max(a - 1, 0), b); };
        std::vector<std::vector<uint8_t>> planes = {std::vector<uint8_t>(S * S, 0), std::vector<uint8_t>(S * S, 255),
                                                    Noise(3, S * S), Noise(4, S * S), Noise(5, S * S)};
        // Zeros over a row of ones: the diagonal samples the byte averages get wrong.
        planes.push_back(std::vector<uint8_t>(S * S, 0));
        for (int j = 0; j < S; ++j) planes.back()[5 * S + j] = 1;
        for (size_t a = 0; a < planes.size(); ++a)
            for (size_t b = 0; b < planes.size(); ++b) {
                SCOPED_TRACE(testing::Message() << a << "," << b);
                const uint8_t* ref = planes[a].data() + 4 * S + 3;
                const uint8_t* bwd = planes[b].data() + 2 * S + 7;
                const uint8_t* cur = planes[b].data() + S + 1;
                int exact[2][7], five[2][5], eight[2][9], sixteen[2][16];
                for (int k = 0; k < 2; ++k) {
                    set_kernel_set_code(k ? 5 : 0);
                    install_block_sad_kernels();
                    install_motion_kernels();
                    exact[k][0] = sad_16(ref, cur, S, 16);
                    exact[k][1] = sad_8(ref, cur, S, 8);
                    exact[k][2] = zero_motion_test(ref, cur, S, 16);
                    exact[k][3] = zero_motion_test(ref, cur, S, 8);
                    exact[k][4] = intra_cost(cur, S, 16);
                    exact[k][5] = sse_halfpel(ref, cur, S, 1, 0, 16) + sse_halfpel(ref, cur, S, 0, 1, 16);
                    exact[k][6] = sad_halfpel(ref, cur, S, 0, 1, 16, 1 << 30) + sad_halfpel(ref, cur, S, 1, 0, 16, 1 << 30);
                    sad_4_five(ref, cur, S, 4, five[k]);
                    eight[k][8] = sad_4_eight(ref, cur, S, eight[k]);
                    sad_4_sixteen(ref, cur, S, sixteen[k]);
                    // The nine half-sample positions around ref in one call, each as sad_halfpel.
                    int nine[9];
                    sad_halfpel_nine(ref, cur, S, nine);
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            EXPECT_EQ(nine[3 * (dy + 1) + dx + 1], sad_halfpel(ref - (dy < 0 ? S : 0) - (dx < 0 ? 1 : 0), cur, S,
                                                                             dx != 0, dy != 0, 16, 1 << 30))
                                << k << " " << dx << " " << dy;
                    int nine16[9], nine8[9];
                    sad_16_nine(ref, cur, S, nine16);
                    sad_8_nine(ref, cur, S, nine8);
                    for (int d = 0; d < 9; ++d) {
                        const uint8_t* at = ref + (d / 3 - 1) * S + d % 3 - 1;
                        EXPECT_EQ(nine16[d], sad_16(at, cur, S, 16)) << k << " " << d;
                        EXPECT_EQ(nine8[d], sad_8(at, cur, S, 8)) << k << " " << d;
                    }
                }
                EXPECT_TRUE(std::equal(exact[0], exact[0] + 7, exact[1]));
                EXPECT_TRUE(std::equal(five[0], five[0] + 5, five[1]));
                EXPECT_TRUE(std::equal(eight[0], eight[0] + 9, eight[1]));
                EXPECT_TRUE(std::equal(five[0], five[0] + 5, eight[0]));
                EXPECT_EQ(eight[0][8], *std::min_element(eight[0], eight[0] + 8));
                EXPECT_TRUE(std::equal(sixteen[0], sixteen[0] + 16, sixteen[1]));
                EXPECT_TRUE(std::equal(eight[0], eight[0] + 8, sixteen[0]));
                for (int p = 8; p < 16; ++p) {
                    int want = 0;
                    for (int i = 0; i < 4; ++i)
                        for (int j = 0; j < 4; ++j) want += std::abs(ref[i * S + p + j] - cur[i * S + j]);
                    EXPECT_EQ(sixteen[0][p], want) << p;
                }
                // set 5 is installed now
                int sad = 0, sse = 0;
                for (int i = 0; i < 16; ++i)
                    for (int j = 0; j < 16; ++j) {
                        const uint8_t* r = ref + i * S + j;
                        const int hu = avg(r[0], r[1]), hl = avg(r[S], r[S + 1]);
                        const int c = cur[i * S + j];
                        sad += std::abs((i % 2 ? lowered(hu, hl) : lowered(hl, hu)) - c);
                        sse += (lowered(hu, hl) - c) * (lowered(hu, hl) - c);
                    }
                EXPECT_EQ(sad_halfpel(ref, cur, S, 1, 1, 16, 1), sad);
                EXPECT_EQ(sse_halfpel(ref, cur, S, 1, 1, 16), sse);
                for (int hv = 0; hv < 16; ++hv) {
                    const int hf = hv & 1, vf = (hv >> 1) & 1, hb = (hv >> 2) & 1, vb = hv >> 3;
                    int bid = 0;
                    for (int i = 0; i < 16; ++i)
                        for (int j = 0; j < 16; ++j) {
                            auto sample = [&](const uint8_t* r, int h, int v) {
                                r += i * S + j;
                                return lowered(avg(r[0], r[h]), avg(r[v * S], r[v * S + h]));
                            };
                            const int d = avg(sample(ref, hf, vf), sample(bwd, hb, vb)) - cur[i * S + j];
                            bid += d * d;
                        }
                    EXPECT_EQ(sse_bidir(ref, bwd, cur, S, hf, vf, hb, vb, 16), bid) << hv;
                }
            }
    }
    set_vector_level(detect_vector_level());
    set_kernel_set_code(0);
}

TEST_F(MotionRate, EverySearchFindsAShiftedBlock) {
    const auto ref = Smooth(0, 0), cur = Smooth(5, -3);
    // The macroblock at (48, 32) of the current picture came from (43, 35) of the reference.
    const int x0 = 48, y0 = 32;
    for (auto search : {search_spiral, search_cross, search_alternating, search_diagonal}) {
        int x = -1, y = -1;
        search(ref.data(), cur.data() + y0 * W + x0, W, x0, y0, 12, 12, 16, W, H, 1, &x, &y);
        EXPECT_EQ(x, 43);
        EXPECT_EQ(y, 35);
    }
    // The spiral at the top-left corner skips positions left of and above the picture and
    // never leaves the window.
    const auto far = Smooth(-7, -9);
    int x = -1, y = -1;
    search_spiral(ref.data(), far.data(), W, 0, 0, 20, 20, 16, W, H, 1, &x, &y);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 9);
    search_spiral(ref.data(), far.data(), W, 0, 0, 4, 4, 16, W, H, 1, &x, &y);
    EXPECT_LE(x, 4);
    EXPECT_LE(y, 4);
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
}

TEST_F(MotionRate, PyramidSearchUsesTheDecimatedPictures) {
    VideoEngineState& e = video_engine();
    std::vector<std::vector<uint8_t>> planes;
    RingSlot slots[2] = {};
    const std::vector<uint8_t> pics[2] = {Smooth(0, 0), Smooth(-6, 4)};
    for (int s = 0; s < 2; ++s) {
        planes.push_back(pics[s]);
        planes.emplace_back(W * H / 4);
        planes.emplace_back(W * H / 16);
        decimate_2x2(planes[3 * s].data(), planes[3 * s + 1].data(), W, W / 2, H / 2);
        decimate_2x2(planes[3 * s + 1].data(), planes[3 * s + 2].data(), W / 2, W / 4, H / 4);
        slots[s].plane[0] = planes[3 * s].data();
        slots[s].plane[3] = planes[3 * s + 1].data();
        slots[s].plane[4] = planes[3 * s + 2].data();
    }
    e.ring = slots;
    e.ring_slots = 2;
    e.ring_first = 0;
    e.display = 1;
    e.prev_anchor = 0;
    e.latest_anchor = 1;
    for (int k = 0; k < e.mb_width * e.mb_height; ++k) e.mbs[k] = MacroblockRecord{};
    const int x0 = 64, y0 = 48;
    int x = -1, y = -1;
    search_pyramid(pics[0].data(), pics[1].data() + y0 * W + x0, W, x0, y0, 16, 16, 16, W, H, 1, &x, &y);
    EXPECT_EQ(x, 70);
    EXPECT_EQ(y, 44);
    // Neighbours agreeing on a vector centre the window on it.
    const int k = (y0 / 16) * e.mb_width + x0 / 16;
    for (int n : {k - e.mb_width, k - e.mb_width + 1, k - 1}) {
        e.mbs[n].forward[0] = 12;
        e.mbs[n].forward[1] = -8;
    }
    search_pyramid(pics[0].data(), pics[1].data() + y0 * W + x0, W, x0, y0, 16, 16, 16, W, H, 1, &x, &y);
    EXPECT_EQ(x, 70);
    EXPECT_EQ(y, 44);
}

// The quarter level of the pyramid search: the plain form (through the portable and the
// SSE2 kernels) and the AVX2 form give the three positions of the lowest (cost, row, column),
// cost = (SAD << 16) + squared distance, on planes of random samples, of extremes only
// (0 and 255: the largest SADs) and of one value (every SAD equal, so the distances and the
// visiting order decide), in windows of every width up to 64 columns, those ending at the
// plane's last column and row included (the plane is exactly as large as its samples, so a
// read past it shows in a sanitized build). Windows wider than 64 columns, taller than 64
// rows or too far from the block are left to the plain form.
TEST_F(MotionRate, QuarterLevelFormsKeepTheThreeLowestCosts) {
    constexpr int QW = 84, QH = 70;
    std::vector<std::vector<uint8_t>> planes = {Noise(11, QW * QH), Noise(12, QW * QH), std::vector<uint8_t>(QW * QH, 128)};
    planes.push_back(Noise(13, QW * QH));
    for (auto& b : planes.back()) b = b & 1 ? 255 : 0;
    planes.push_back(std::vector<uint8_t>(QW * QH, 255));
    // A smooth plane with two exact copies of the block: equal costs apart from the distance.
    planes.push_back(std::vector<uint8_t>(QW * QH));
    for (int y = 0; y < QH; ++y)
        for (int x = 0; x < QW; ++x) planes.back()[y * QW + x] = static_cast<uint8_t>(128 + 50 * std::sin(x / 5.0 + y / 7.0));
    // The block is the one at (curX, curY) of plane `cur`, or at the centre (cx, cy) when curX < 0.
    struct Case {
        int ref, cur, left, right, top, bottom, cx, cy, curX = -1, curY = -1;
    };
    std::vector<Case> cases = {
        {0, 1, 0, QW - 4, 0, 20, 40, 10},        // 81 columns: the plain form's
        {0, 1, 10, 73, 0, QH - 4, 40, 30},       // 64 columns, 67 rows: the plain form's
        {0, 1, 10, 73, 2, 65, 40, 30},           // 64 x 64
        {2, 1, 17, 17, 9, 9, 17, 9},             // one position
        {2, 0, 17, 18, 9, 9, 17, 9},             // two
        {2, 0, 60, QW - 4, 50, QH - 4, 70, 60},  // at the last column and row, every SAD equal
        {3, 4, 58, QW - 4, 40, QH - 4, 66, 55},  // extremes at the corner
        {4, 3, 0, 15, 0, 15, 8, 8},              // 16 columns
        {4, 3, 0, 16, 0, 3, 8, 1},               // 17
        {0, 1, 1, 64, 30, 33, 0, 40},            // 64 columns, off to the side
        // Squared distances up to 255^2 + 22^2 = 65509 (the AVX2 form's), then 65554 (not).
        {0, 1, 0, 10, 0, 5, 255, 22, 20, 20},
        {0, 1, 0, 10, 0, 5, 255, 23, 20, 20},
        // Copies of the block at (30, 20) and (50, 20), at equal distance from the centre
        // (40, 10): equal costs, the left one first.
        {5, 5, 25, 55, 18, 25, 40, 10},
    };
    {
        std::vector<uint8_t>& p = planes[5];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                for (const int at : {20 * QW + 30, 20 * QW + 50, 10 * QW + 40}) p[at + i * QW + j] = static_cast<uint8_t>(7 * i + j);
    }
    uint32_t seed = 5;
    auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
    };
    for (int k = 0; k < 400; ++k) {
        const int cols = 1 + next(64), rows = 1 + next(40);
        const int left = k % 5 == 0 ? QW - 3 - cols : next(QW - 3 - cols + 1);
        const int top = k % 7 == 0 ? QH - 3 - rows : next(QH - 3 - rows + 1);
        cases.push_back({next(6), next(6), left, left + cols - 1, top, top + rows - 1, next(QW - 3), next(QH - 3)});
    }
    const bool avx2 = detect_vector_level() >= kVectorAvx2;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "planes " << c.ref << "," << c.cur << " window " << c.left << "-" << c.right
                                        << " x " << c.top << "-" << c.bottom << " centre " << c.cx << "," << c.cy);
        const int curAt = c.curX < 0 ? c.cy * QW + c.cx : c.curY * QW + c.curX;
        const QuarterWindow w{planes[c.ref].data(), planes[c.cur].data() + curAt, QW, c.left, c.right,
                              c.top, c.bottom, c.cx, c.cy};
        // The definition: every position's (cost, row, column), the three lowest.
        std::vector<std::array<long long, 3>> all;
        for (int y = c.top; y <= c.bottom; ++y)
            for (int x = c.left; x <= c.right; ++x) {
                long long sad = 0;
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j) sad += std::abs(planes[c.ref][(y + i) * QW + x + j] - w.cur[i * QW + j]);
                all.push_back({(sad << 16) + (x - c.cx) * (x - c.cx) + (y - c.cy) * (y - c.cy), y, x});
            }
        std::sort(all.begin(), all.end());
        const int n = static_cast<int>(all.size());
        auto expectBest = [&](const int cand[3][2], const char* form) {
            for (int b = 0; b < 3; ++b) {
                const int wantX = b < n ? static_cast<int>(all[b][2]) : 0, wantY = b < n ? static_cast<int>(all[b][1]) : 0;
                EXPECT_EQ(cand[b][0], wantX) << form << " " << b;
                EXPECT_EQ(cand[b][1], wantY) << form << " " << b;
            }
        };
        for (int level : {-1, static_cast<int>(kVectorSse2), static_cast<int>(kVectorAvx2)}) {
            if (level >= 0) set_vector_level(level);
            set_kernel_set_code(level < 0 ? 0 : 5);
            install_block_sad_kernels();
            int cand[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
            EXPECT_EQ(quarter_best_plain(w, cand), n);
            expectBest(cand, "plain");
            int slot[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
            EXPECT_EQ(quarter_best(w, slot), n);
            expectBest(slot, "installed");
        }
        if (avx2) {
            int cand[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
            const int fx = std::max(std::abs(c.left - c.cx), std::abs(c.right - c.cx));
            const int fy = std::max(std::abs(c.top - c.cy), std::abs(c.bottom - c.cy));
            const bool takes = c.right - c.left < 64 && c.bottom - c.top < 64 && fx * fx + fy * fy < 65536;
            EXPECT_EQ(avx2::QuarterBest(w.ref, w.cur, QW, c.left, c.right, c.top, c.bottom, c.cx, c.cy, cand), takes);
            if (takes) expectBest(cand, "avx2");
        }
    }
    set_vector_level(detect_vector_level());
    set_kernel_set_code(0);
    install_block_sad_kernels();
}

TEST_F(MotionRate, MacroblockDecisions) {
    VideoEngineState& e = video_engine();
    e.p.search_mode = 0;
    e.p.halfpel_search = 1;
    install_motion_kernels();
    const auto still = Smooth(0, 0), moved = Smooth(3, 2);
    const auto noise = Noise(3, W * H);
    MotionPlanes pl{still.data(), still.data(), still.data(), still.data(), still.data(), 8, 8, 8, 8};
    MacroblockRecord mb{};
    e.picture_type = kPictureI;
    estimate_macroblock(pl, 32, 32, &mb);
    EXPECT_EQ(mb.mb_type, kMbIntra);
    // P: a static block keeps the zero vector without motion compensation.
    e.picture_type = kPictureP;
    estimate_macroblock(pl, 32, 32, &mb);
    EXPECT_EQ(mb.mb_type, 0);
    EXPECT_EQ(mb.forward[0], 0);
    EXPECT_EQ(mb.forward[1], 0);
    // A moved block predicts forward with the shift in half samples.
    pl.current = moved.data();
    estimate_macroblock(pl, 32, 32, &mb);
    EXPECT_EQ(mb.mb_type, kMbForward);
    EXPECT_EQ(mb.forward[0], -6);
    EXPECT_EQ(mb.forward[1], -4);
    // Noise against a smooth reference is coded intra.
    pl.current = noise.data();
    estimate_macroblock(pl, 32, 32, &mb);
    EXPECT_EQ(mb.mb_type, kMbIntra);
    // B, one-direction search: two pictures after the past anchor and one before the future
    // anchor search backward only; the forward vector points at position (0, 0).
    e.picture_type = kPictureB;
    e.p.bidirectional_search = 0;
    e.prev_anchor = 10;
    e.display = 12;
    e.latest_anchor = 13;
    pl.current = moved.data();
    pl.future_source = pl.future_reference = moved.data();
    estimate_macroblock(pl, 32, 32, &mb);
    EXPECT_EQ(mb.mb_type, kMbBackward);
    EXPECT_EQ(mb.forward[0], -64);
    EXPECT_EQ(mb.forward[1], -64);
    EXPECT_EQ(mb.backward[0], 0);
    // With df = db the forward search runs alone.
    e.display = 11;
    e.latest_anchor = 12;
    estimate_macroblock(pl, 32, 32, &mb);
    EXPECT_EQ(mb.mb_type, kMbForward);
    EXPECT_EQ(mb.backward[0], -64);
    // Both searches: forward wins a tie.
    e.p.bidirectional_search = 1;
    pl.future_source = pl.future_reference = still.data();
    pl.current = still.data();
    estimate_macroblock(pl, 32, 32, &mb);
    EXPECT_EQ(mb.mb_type, kMbForward);
}

TEST_F(MotionRate, SequenceAndGopSetUp) {
    VideoEngineState& e = video_engine();
    RateControlState& s = rate_state();
    e.p.bit_rate = 6000000;
    e.p.frame_rate = 30000.0 / 1001;
    e.p.reaction = e.p.complexity_i = e.p.complexity_p = e.p.complexity_b = 0;
    e.p.fullness_i = e.p.fullness_p = e.p.fullness_b = 0;
    ASSERT_EQ(rate_init_sequence(), 1);
    EXPECT_EQ(s.r, 400400);
    EXPECT_EQ(s.Xi, 8347826);
    EXPECT_EQ(s.Xp, 3130435);
    EXPECT_EQ(s.Xb, 2191304);
    EXPECT_EQ(s.di, 12916);
    EXPECT_EQ(s.dp, 12916);
    EXPECT_EQ(s.db, 18083);
    e.p.frame_rate = 25;
    e.p.constant_bit_rate = 1;
    rate_init_sequence();
    rate_init_gop(4, 10);
    EXPECT_EQ(s.R, 3600000);
    // Constant rate: a surplus goes to the next I picture, a deficit stays in the budget.
    s.R = 5000;
    rate_init_gop(4, 10);
    EXPECT_EQ(s.extra, 5000);
    EXPECT_EQ(s.R, 3600000);
    s.R = -5000;
    rate_init_gop(4, 10);
    EXPECT_EQ(s.extra, 0);
    EXPECT_EQ(s.R, 3595000);
}

TEST_F(MotionRate, MacroblockQuantiserRules) {
    VideoEngineState& e = video_engine();
    RateControlState& s = rate_state();
    e.q_scale_type = 0;
    s.r = 31;
    s.Tmb = 0;
    s.avg_act = 400;
    s.S0 = bitwriter_bit_count(&e.bw);
    e.mbs[0].activity = 400;  // average activity: no modulation
    struct Case { double d; int last, want; } cases[] = {{20, 42, 42}, {3, 8, 6}, {35, 20, 62}, {-5, 30, 2}, {15, 22, 30}};
    for (const Case& c : cases) {
        s.d = c.d;
        s.q_last = c.last;
        EXPECT_EQ(rate_macroblock_quant(0), c.want) << c.d;
    }
    // Non-linear: the fullness is limited to 112 first, so a flat block gets less.
    e.q_scale_type = 1;
    s.d = 150;
    EXPECT_EQ(rate_macroblock_quant(0), 112);
    e.mbs[0].activity = 1;
    EXPECT_LT(rate_macroblock_quant(0), 112);
    // A computed 9 is quantised with the table entry 8; the prefilter statistics take the 9.
    e.mbs[0].activity = 400;
    s.d = 9;
    s.qstat_sum = s.qstat_count = 0;
    EXPECT_EQ(rate_macroblock_quant(0), 8);
    EXPECT_EQ(s.qstat_sum, 18);
    EXPECT_EQ(s.qstat_count, 2);
}

TEST_F(MotionRate, SmallConstantRatePictureIsStuffed) {
    VideoEngineState& e = video_engine();
    RateControlState& s = rate_state();
    e.p.constant_bit_rate = 1;
    e.picture_type = kPictureP;
    s.S0 = 0;
    s.T = 10000;
    s.min_bits = 13000;
    for (int i = 0; i < 10000 / 16; ++i) bitwriter_put_bits(&e.bw, 0xA5A5, 16);
    rate_update_picture();
    EXPECT_EQ(bitwriter_bit_count(&e.bw), 13008);
    EXPECT_EQ(s.S0, 13008);
}

TEST_F(MotionRate, PrefilterLevelFollowsTheAverageQuantiser) {
    RateControlState& s = rate_state();
    struct Case { int from; int avg; int to; } cases[] = {{0, 9, 1}, {0, 8, 0}, {1, 11, 1}, {1, 13, 2}, {1, 6, 0}, {2, 10, 1}, {2, 11, 2}};
    video_engine().picture_type = kPictureP;
    s.R = 1e6;
    for (const Case& c : cases) {
        s.prefilter_level = c.from;
        s.qstat_sum = 4 * c.avg;
        s.qstat_count = 4;
        rate_init_picture(nullptr);
        EXPECT_EQ(s.prefilter_level, c.to) << c.from << " " << c.avg;
        EXPECT_EQ(s.qstat_count, 0);
    }
    // With the fixed-quantiser seam the coded quantisers are not the rate control's: the
    // input stays unfiltered.
    video_engine_set_fixed_quant(TestContext(), 8);
    s.prefilter_level = 0;
    s.qstat_sum = 4 * 20;
    s.qstat_count = 4;
    rate_init_picture(nullptr);
    video_engine_set_fixed_quant(TestContext(), 0);
    EXPECT_EQ(s.prefilter_level, 0);
    EXPECT_EQ(s.qstat_count, 0);
}

// A two-pass clip of one GOP has all GOP means equal: the allocation must not divide by zero.
TEST_F(MotionRate, TwoPassClipOfOneGop) {
    MpegVideoParam b = SmallBlock(true, 176, 128, 15, 3);
    b.two_pass = 1;
    b.constant_bit_rate = 0;
    b.vbv_delay_ffff = 1;
    SyntheticSource src;
    src.width = 176;
    src.height = 128;
    src.frames = 10;
    const auto out = TestDir() / "onegop.m2v";
    ASSERT_EQ(mpeg_video_encode(TestContext(), &b, WPath(out).c_str(), 0, 9, SyntheticSource::Pull, nullptr, &src), 1);
    const RateControlState& s = rate_state();
    EXPECT_EQ(s.gop_count, 1);
    EXPECT_EQ(s.slope_num, 0);
    EXPECT_TRUE(std::isfinite(s.R));
    const double bits = 8.0 * std::filesystem::file_size(out);
    const double budget = b.bit_rate * 10 / b.frame_rate;
    EXPECT_GT(bits, 0.5 * budget);
    EXPECT_LT(bits, 1.5 * budget);
}

// The first constant-rate picture waits until 7/8 of the buffer is full, less the time of
// the headers before it.
TEST_F(MotionRate, FirstPictureVbvDelay) {
    MpegVideoParam b = SmallBlock(true, 176, 128, 6, 3);
    b.constant_bit_rate = 1;
    b.vbv_delay_ffff = 0;
    SyntheticSource src;
    src.width = 176;
    src.height = 128;
    src.frames = 8;
    const auto out = TestDir() / "vbv.m2v";
    ASSERT_EQ(mpeg_video_encode(TestContext(), &b, WPath(out).c_str(), 0, 7, SyntheticSource::Pull, nullptr, &src), 1);
    const auto bytes = ReadAll(out);
    const StreamWalk w = Walk(bytes);
    size_t at = 0;
    for (size_t i = 0; i < w.codes.size(); ++i)
        if (w.codes[i] == 0x100) { at = w.offsets[i]; break; }
    ASSERT_GT(at, 0u);
    const int vbv = ((bytes[at + 5] & 7) << 13) | (bytes[at + 6] << 5) | (bytes[at + 7] >> 3);
    const double want = std::floor(b.vbv_buffer_size * 114688.0 / 8) * 90000.0 / b.bit_rate - at * 8 * 90000.0 / b.bit_rate;
    EXPECT_NEAR(vbv, want, 1.0);
}

}  // namespace

// Placement rectangles of the stretch modes, the stretch kernels and the deinterlacer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "encoder/source/frame_scale.h"

using namespace mpegenc;

namespace {

struct Rect4 {
    int l, t, r, b;
};

bool Same(const FrameRect& a, const Rect4& b) {
    return a.left == b.l && a.top == b.t && a.right == b.r && a.bottom == b.b;
}

std::vector<uint8_t> Frame(int w, int h, uint8_t fill = 0) { return std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, fill); }

uint8_t* Px(std::vector<uint8_t>& f, int w, int x, int y) { return f.data() + (static_cast<size_t>(y) * w + x) * 4; }

}  // namespace

TEST(StretchPlacement, ModesGiveTheirRectangles) {
    struct Case {
        const char* name;
        int mode, srcW, srcH, dstW, dstH, dispW, dispH;
        Rect4 src, dst;
    } cases[] = {
        {"whole onto whole", 0, 1280, 720, 720, 480, 720, 540, {0, 0, 1280, 720}, {0, 0, 720, 480}},
        {"one to one crops a larger source", 1, 1920, 1080, 720, 480, 720, 480, {600, 300, 1320, 780}, {0, 0, 720, 480}},
        {"one to one borders a smaller source", 1, 352, 240, 720, 480, 720, 480, {0, 0, 352, 240}, {184, 120, 536, 360}},
        {"fit 16:9 into 4:3 gives bands above and below", 2, 1280, 720, 720, 480, 720, 540, {0, 0, 1280, 720}, {0, 60, 720, 420}},
        {"fit 4:3 into 16:9 gives bands left and right", 2, 640, 480, 720, 480, 960, 540, {0, 0, 640, 480}, {90, 0, 630, 480}},
        {"fill 16:9 into 4:3 crops the sides", 3, 1280, 720, 720, 480, 720, 540, {160, 0, 1120, 720}, {0, 0, 720, 480}},
        {"fill 4:3 into 16:9 crops top and bottom", 3, 640, 480, 720, 480, 960, 540, {0, 60, 640, 420}, {0, 0, 720, 480}},
        // A 16:9 source in the whole-pixel area of a 16:9 picture (853.33 given as 853): fitted
        // whole, with no line left black; filled, it loses the 1280th column as the area's shape asks.
        {"fit 16:9 into a rounded 16:9 area", 2, 1280, 720, 720, 480, 853, 480, {0, 0, 1280, 720}, {0, 0, 720, 480}},
        {"fill 16:9 into a rounded 16:9 area", 3, 1280, 720, 720, 480, 853, 480, {0, 0, 1279, 720}, {0, 0, 720, 480}},
        {"fill a slightly taller source crops a row", 3, 1920, 1082, 720, 480, 853, 480, {0, 1, 1920, 1081},
         {0, 0, 720, 480}},
        {"fit a slightly wider source still borders it", 2, 1332, 720, 720, 480, 853, 480, {0, 0, 1332, 720},
         {0, 9, 720, 470}},
    };
    for (const Case& c : cases) {
        FrameRect s, d;
        ASSERT_TRUE(compute_stretch_rects(c.mode, c.srcW, c.srcH, c.dstW, c.dstH, c.dispW, c.dispH, &s, &d)) << c.name;
        EXPECT_TRUE(Same(s, c.src)) << c.name << ": source " << s.left << "," << s.top << "," << s.right << "," << s.bottom;
        EXPECT_TRUE(Same(d, c.dst)) << c.name << ": destination " << d.left << "," << d.top << "," << d.right << ","
                                    << d.bottom;
    }
    FrameRect s{1, 2, 3, 4}, d{5, 6, 7, 8};
    EXPECT_FALSE(compute_stretch_rects(4, 720, 480, 720, 480, 720, 480, &s, &d));
    EXPECT_TRUE(Same(s, {1, 2, 3, 4}) && Same(d, {5, 6, 7, 8}));
}

TEST(StretchKernel, DoublingRepeatsEdgesAndInterpolatesInside) {
    // 4 x 3 source of distinct pixels into 8 x 6: ex = ey = 2.
    const int sw = 4, sh = 3, dw = 8, dh = 6;
    auto src = Frame(sw, sh);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
            uint8_t* p = Px(src, sw, x, y);
            p[0] = static_cast<uint8_t>(10 + 40 * x);
            p[1] = static_cast<uint8_t>(20 + 60 * y);
            p[2] = static_cast<uint8_t>(7 * x + 11 * y);
            p[3] = static_cast<uint8_t>(200 + x + 10 * y);
        }
    auto dst = Frame(dw, dh, 0xEE);
    stretch_reference(src.data(), {0, 0, sw, sh}, sw * 4, dst.data(), {0, 0, dw, dh}, dw * 4);

    // Top band corners: whole copies of the corner pixels, fourth byte included.
    for (int x : {0, 1}) EXPECT_EQ(0, std::memcmp(Px(dst, dw, x, 0), Px(src, sw, 0, 0), 4));
    for (int x : {6, 7}) EXPECT_EQ(0, std::memcmp(Px(dst, dw, x, 5), Px(src, sw, 3, 2), 4));
    // Top band interior: horizontal only. stepX = 0x8000, X of column 2 = 0x8000: k = 0,
    // fx = 0x8000.
    const uint8_t* a = Px(src, sw, 0, 0);
    const uint8_t* b = Px(src, sw, 1, 0);
    EXPECT_EQ(Px(dst, dw, 2, 0)[0], (a[0] * (65535u - 0x8000) + b[0] * 0x8000u) >> 16);
    EXPECT_EQ(Px(dst, dw, 2, 0)[3], 0xEE) << "the fourth byte of an interpolated pixel is not written";
    // Left band of an interior row: vertical only, column 0. Row 2: Y = 0x8000.
    const uint8_t* up = Px(src, sw, 0, 0);
    const uint8_t* down = Px(src, sw, 0, 1);
    EXPECT_EQ(Px(dst, dw, 0, 2)[1], (up[1] * (65535u - 0x8000) + down[1] * 0x8000u) >> 16);
    // Interior: 11-bit bilinear. Column 4: X = 0x18000 (k 1, wx 1024); row 2: Y = 0x8000
    // (r 0, wy 1024).
    const uint32_t wx = 1024, wy = 1024;
    const uint8_t *p00 = Px(src, sw, 1, 0), *p01 = Px(src, sw, 2, 0), *p10 = Px(src, sw, 1, 1), *p11 = Px(src, sw, 2, 1);
    for (int c = 0; c < 3; ++c) {
        const uint32_t v = (p00[c] * (2047 - wx) * (2047 - wy) + p01[c] * wx * (2047 - wy) + p10[c] * (2047 - wx) * wy +
                            p11[c] * wx * wy) >> 22;
        EXPECT_EQ(Px(dst, dw, 4, 2)[c], v) << "channel " << c;
    }
}

TEST(StretchKernel, WritesOnlyItsRectangleAndFullScaleGives254) {
    const int sw = 40, sh = 30, dw = 64, dh = 48;
    auto src = Frame(sw, sh, 255);
    for (StretchFunc f : {stretch_reference, stretch_vector}) {
        auto dst = Frame(dw, dh, 0x11);
        const FrameRect dr{8, 6, 56, 42};
        f(src.data(), {0, 0, sw, sh}, sw * 4, dst.data(), dr, dw * 4);
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) {
                const bool inside = x >= dr.left && x < dr.right && y >= dr.top && y < dr.bottom;
                if (!inside) {
                    ASSERT_EQ(Px(dst, dw, x, y)[0], 0x11) << x << "," << y;
                }
            }
        // The weights sum to one less than full scale, so interpolated white is 254.
        EXPECT_EQ(Px(dst, dw, 30, 20)[0], 254);
        EXPECT_EQ(Px(dst, dw, 8, 6)[0], 255) << "an edge copy keeps the value";
    }
}

TEST(StretchKernel, VectorFormStaysWithinRoundingOfTheReference) {
    std::mt19937 rng(7);
    const int sw = 1280 / 8, sh = 720 / 8, dw = 720 / 8, dh = 480 / 8;
    auto src = Frame(sw, sh);
    for (auto& v : src) v = static_cast<uint8_t>(rng());
    for (const FrameRect& sr : {FrameRect{0, 0, sw, sh}, FrameRect{10, 5, 100, 60}}) {
        auto ref = Frame(dw, dh), vec = Frame(dw, dh);
        stretch_reference(src.data(), sr, sw * 4, ref.data(), {0, 0, dw, dh}, dw * 4);
        stretch_vector(src.data(), sr, sw * 4, vec.data(), {0, 0, dw, dh}, dw * 4);
        for (size_t i = 0; i < ref.size(); ++i) {
            if (i % 4 == 3) continue;
            ASSERT_LE(std::abs(ref[i] - vec[i]), 2) << "byte " << i;
        }
    }
    EXPECT_EQ(stretch_kernel_for(0), stretch_reference);
    EXPECT_EQ(stretch_kernel_for(9), stretch_reference);
    EXPECT_EQ(stretch_kernel_for(5), stretch_vector);
}

TEST(Deinterlacer, ReplacesCombedOddRowsOnly) {
    const int w = 3, rows = 8, stride = w * 4;
    auto run = [&](auto rowValue) {
        auto f = Frame(w, rows);
        for (int y = 0; y < rows; ++y)
            for (int i = 0; i < stride; ++i) f[static_cast<size_t>(y) * stride + i] = static_cast<uint8_t>(rowValue(y));
        deinterlace_reference(f.data(), stride, rows);
        std::vector<int> out;
        for (int y = 0; y < rows; ++y) out.push_back(f[static_cast<size_t>(y) * stride + 5]);
        return out;
    };
    // A flat frame: every measure is 0.
    EXPECT_EQ(run([](int) { return 77; }), std::vector<int>(rows, 77));
    // Alternate rows that differ strongly: the odd rows become the mean of their even neighbours;
    // the last odd row has only the row above it.
    EXPECT_EQ(run([](int y) { return y % 2 ? 200 : 100 + y; }),
              (std::vector<int>{100, 101, 102, 103, 104, 105, 106, 106}));
    // A straight edge between two flat areas is not a comb.
    EXPECT_EQ(run([](int y) { return y < 4 ? 0 : 255; }), (std::vector<int>{0, 0, 0, 0, 255, 255, 255, 255}));
    // A gentle ramp stays.
    EXPECT_EQ(run([](int y) { return 10 * y; }), (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70}));
}

TEST(Deinterlacer, InPlaceResultEqualsMeasuringTheUntouchedFrame) {
    std::mt19937 rng(3);
    for (int rows : {2, 7, 48}) {
        const int stride = 16;
        std::vector<uint8_t> f(static_cast<size_t>(stride) * rows);
        for (auto& v : f) v = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 128 + (rng() & 15));
        const std::vector<uint8_t> orig = f;
        auto v = [&](int j, int c) {
            if (j < 0) j = 1;
            if (j >= rows) j = rows - 2;
            return static_cast<int>(orig[static_cast<size_t>(j) * stride + c]);
        };
        auto m = [&](int j, int c) {
            if (j >= rows) return 0;
            const int d = v(j - 1, c) - v(j + 1, c);
            return 10 * ((v(j + 1, c) - v(j, c)) * (v(j - 1, c) - v(j, c)) - ((d * d * 625) >> 12));
        };
        std::vector<uint8_t> expected = orig;
        for (int c = 0; c < stride; ++c)
            for (int j = 2; j <= rows; j += 2)
                if (m(j - 2, c) + 2 * m(j - 1, c) + m(j, c) > 2916)
                    expected[static_cast<size_t>(j - 1) * stride + c] = static_cast<uint8_t>((v(j, c) + v(j - 2, c)) >> 1);
        deinterlace_reference(f.data(), stride, rows);
        EXPECT_EQ(f, expected) << rows << " rows";
        EXPECT_NE(expected, orig) << "the frame has combs to remove";
    }
}

// Bilinear stretching, placement into a rectangle, row copiers and the picture converters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "pixel/cpu.h"
#include "pixel/stretch.h"

using namespace pixel;

namespace {

// A 32-bit picture whose four bytes of pixel (x, memory row y) all hold v(x, y).
std::vector<uint8_t> Pic(int w, int h, const std::vector<int>& values) {
    // The bytes start at zero, so pixels beyond the end of a short value list stay 0. A list
    // longer than w * h would write past the vector.
    std::vector<uint8_t> p(size_t(w) * h * 4);
    for (size_t i = 0; i < values.size(); ++i) std::memset(&p[i * 4], values[i], 4);
    return p;
}

// Takes one channel of each pixel in memory order; byte picks which of the four, so 3 reads the
// last byte of every pixel.
std::vector<int> Values(const std::vector<uint8_t>& p, int byte = 0) {
    std::vector<int> out;
    for (size_t i = byte; i < p.size(); i += 4) out.push_back(p[i]);
    return out;
}

void Stretch(StretchFn fn, const std::vector<uint8_t>& src, int sw, int sh, std::vector<uint8_t>& dst, int dw,
             int dh) {
    // The 0xCD filler makes a pixel that the stretcher skipped show up in the comparison. Rows are
    // tightly packed, so both strides are simply width * 4.
    dst.assign(size_t(dw) * dh * 4, 0xCD);
    fn(src.data(), RECT{0, 0, sw, sh}, sw * 4, dst.data(), RECT{0, 0, dw, dh}, dw * 4);
}

TEST(BilinearStretch, ReferenceBytesForSmallPictures) {
    struct Case {
        const char* what;
        int sw, sh;
        std::vector<int> src;
        int dw, dh;
        // Expected values in memory order. Corners map to corners: 3x3 to 2x2 picks 10, 30, 210
        // and 230, and each but the last pixel comes out one lower, giving 9, 29, 209, 230. In 2x2
        // to 3x3 the centre is the mean of 0, 100, 200 and 40, which is 85, stored as 84; a 0
        // stays 0.
        std::vector<int> out;
    } cases[] = {
        {"same size: 255 becomes 254 but in the last pixel", 3, 2, {255, 255, 255, 255, 255, 255}, 3, 2,
         {254, 254, 254, 254, 254, 255}},
        {"3x3 to 2x2", 3, 3, {10, 20, 30, 110, 120, 130, 210, 220, 230}, 2, 2, {9, 29, 209, 230}},
        {"2x2 to 3x3", 2, 2, {0, 100, 200, 40}, 3, 3, {0, 49, 99, 99, 84, 69, 199, 119, 40}},
        {"width 1 takes the first column", 3, 2, {10, 20, 30, 40, 50, 60}, 1, 2, {9, 40}},
        {"one source pixel everywhere", 1, 1, {200}, 3, 2, {199, 199, 199, 199, 199, 200}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> dst;
        Stretch(StretchBilinear, Pic(c.sw, c.sh, c.src), c.sw, c.sh, dst, c.dw, c.dh);
        EXPECT_EQ(Values(dst), c.out) << c.what;
        // Byte 3 is compared too, which shows that the stretcher blends the fourth byte like a
        // colour channel instead of clearing or skipping it.
        EXPECT_EQ(Values(dst, 3), c.out) << c.what << ": all four bytes alike";
    }
}

TEST(BilinearStretch, VectorStretchersStayWithinTwoLevelsAndInsideTheirRectangles) {
    // A fixed seed gives the same random pictures on every run, so a failing byte index can be
    // reproduced.
    std::mt19937 rng(3);
    // Source width and height, then target width and height: shrinking, enlarging, equal size, a
    // target one column wide and a source one column wide. The last two have no second column to
    // step to on one side.
    const int sizes[][4] = {{16, 8, 7, 5}, {7, 5, 16, 8}, {16, 8, 16, 8}, {9, 9, 1, 4}, {1, 3, 5, 5}};
    for (const auto& s : sizes) {
        std::vector<uint8_t> src(size_t(s[0]) * s[1] * 4);
        for (auto& b : src) b = static_cast<uint8_t>(rng());
        std::vector<uint8_t> want;
        Stretch(StretchBilinear, src, s[0], s[1], want, s[2], s[3]);
        // Level 0 must match StretchBilinear byte for byte; the higher levels may round
        // differently by up to 2.
        for (int level = 0; level <= 5; ++level) {
            std::vector<uint8_t> got;
            Stretch(StretcherForLevel(level), src, s[0], s[1], got, s[2], s[3]);
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_LE(std::abs(got[i] - want[i]), level == 0 ? 0 : 2) << "level " << level << " byte " << i;
        }
    }
    // Level 5's SSE2 stretcher computes exactly the 16-bit lane arithmetic of levels 3 and 4.
    for (const auto& s : sizes) {
        // The generator carries on from the first loop, so these pictures differ from the ones
        // above. The comparison here is exact, with no tolerance.
        std::vector<uint8_t> src(size_t(s[0]) * s[1] * 4);
        for (auto& b : src) b = static_cast<uint8_t>(rng());
        std::vector<uint8_t> lanes, sse2;
        Stretch(StretchWeights16, src, s[0], s[1], lanes, s[2], s[3]);
        Stretch(StretcherForLevel(5), src, s[0], s[1], sse2, s[2], s[3]);
        EXPECT_EQ(sse2, lanes) << s[0] << "x" << s[1] << " -> " << s[2] << "x" << s[3];
    }
    // A sub-rectangle of a larger picture: nothing outside the target rectangle is written, and
    // only the source rectangle is read (its neighbours are 0, the rectangle 200).
    std::vector<uint8_t> src(10 * 10 * 4, 0);
    for (int y = 2; y < 6; ++y)
        for (int x = 3; x < 7; ++x) std::memset(&src[(y * 10 + x) * 4], 200, 4);
    for (int level : {0, 2, 5}) {
        std::vector<uint8_t> dst(12 * 12 * 4, 0xCD);
        // Strides are those of the whole pictures, 10 * 4 = 40 and 12 * 4 = 48, not of the
        // rectangles. This function takes rectangle rows as memory rows from the top, unlike the
        // bottom-up rectangles of StretchIntoRect.
        StretcherForLevel(level)(src.data(), RECT{3, 2, 7, 6}, 40, dst.data(), RECT{2, 3, 9, 11}, 48);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                const uint8_t v = dst[(y * 12 + x) * 4];
                const bool inside = x >= 2 && x < 9 && y >= 3 && y < 11;
                if (inside) {
                    // The lower bound is what detects reads outside the source rectangle: a
                    // neighbour of 0 blended in at 2% would already pull 200 down to 196.
                    EXPECT_GE(v, 198) << level;
                } else {
                    EXPECT_EQ(v, 0xCD) << level;
                }
            }
    }
}

TEST(StretchIntoRect, BorderColourOutsideTheRectangleBottomUp) {
    const auto src = Pic(2, 2, {100, 100, 100, 100});
    // Size 4x3 with the picture going into just two pixels, so ten pixels have to receive the
    // border colour.
    std::vector<uint8_t> dst(4 * 3 * 4, 0xCD);
    // Rectangle {1, 1, 3, 2}: memory row H − bottom = 1, columns 1 and 2.
    ASSERT_EQ(StretchIntoRect(src.data(), dst.data(), 2, 2, SIZE{4, 3}, RECT{1, 1, 3, 2}, 0, 0x000000FF), 0);
    for (int row = 0; row < 3; ++row)
        for (int x = 0; x < 4; ++x) {
            const uint8_t* p = &dst[(row * 4 + x) * 4];
            if (row == 1 && (x == 1 || x == 2)) {
                // The picture holds nothing above 100, so a 255 in byte 2 could come from the
                // border colour alone.
                EXPECT_NE(p[2], 255) << row << "," << x;
            } else {
                // The colour argument has red in its low byte, while the picture stores blue
                // first. 0x000000FF therefore lands as 0, 0, 255, 0.
                EXPECT_EQ(p[0], 0) << row << "," << x;
                EXPECT_EQ(p[1], 0);
                EXPECT_EQ(p[2], 255) << "red goes to byte 2";
                EXPECT_EQ(p[3], 0);
            }
        }
    // The rectangle over the whole destination writes no border.
    std::vector<uint8_t> full(4 * 3 * 4, 0xCD);
    ASSERT_EQ(StretchIntoRect(src.data(), full.data(), 2, 2, SIZE{4, 3}, RECT{0, 0, 4, 3}, 0, 0x000000FF), 0);
    // A limit of 100 rules out both the border's 255 and the untouched filler 0xCD, which is 205,
    // so every pixel must have come from the picture.
    for (size_t i = 0; i < full.size(); i += 4) EXPECT_LE(full[i + 2], 100) << i;
}

TEST(StretchIntoRect, RefusesBadRectanglesAndPicturesWritingNothing) {
    const auto src = Pic(2, 2, {1, 2, 3, 4});
    struct Case {
        const char* what;
        // False passes a null pointer for that picture, with sizes and rectangle left valid.
        bool source, destination;
        int sw, sh;
        SIZE size;
        RECT rect;
    } cases[] = {
        {"empty rectangle", true, true, 2, 2, {4, 3}, {1, 1, 1, 2}},
        {"inverted rectangle", true, true, 2, 2, {4, 3}, {3, 1, 1, 2}},
        {"right past the destination", true, true, 2, 2, {4, 3}, {1, 1, 5, 2}},
        {"bottom past the destination", true, true, 2, 2, {4, 3}, {0, 0, 4, 4}},
        {"negative left", true, true, 2, 2, {4, 3}, {-1, 0, 2, 2}},
        {"no source", false, true, 2, 2, {4, 3}, {0, 0, 4, 3}},
        {"no destination", true, false, 2, 2, {4, 3}, {0, 0, 4, 3}},
        {"zero source width", true, true, 0, 2, {4, 3}, {0, 0, 4, 3}},
        {"zero destination size", true, true, 2, 2, {0, 3}, {0, 0, 0, 3}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> dst(4 * 3 * 4, 0xCD);
        EXPECT_EQ(StretchIntoRect(c.source ? src.data() : nullptr, c.destination ? dst.data() : nullptr, c.sw, c.sh,
                                  c.size, c.rect, 0, 0),
                  1)
            << c.what;
        // A refusal returns 1, and the 48 bytes of the 4x3 picture must still hold the filler, so
        // the checks have to come before the border is painted.
        EXPECT_EQ(dst, std::vector<uint8_t>(48, 0xCD)) << c.what;
    }
}

TEST(BlitRoutines, SelectedByLevelAndCopiersAgree) {
    for (int level = 0; level <= 5; ++level) {
        // The override has to be set before SelectBlitRoutines, because the selection reads the
        // level at that moment; CurrentStretcher and CurrentRowCopier then return what was
        // selected.
        SetProcessorLevelOverride(level);
        SelectBlitRoutines();
        EXPECT_EQ(CurrentStretcher(), StretcherForLevel(level));
        EXPECT_EQ(CurrentRowCopier(), RowCopierForLevel(level));
    }
    // The selection is shared by the whole process. Without this step and the reselection after
    // it, level 5 from the last turn of the loop would carry over into later tests.
    SetProcessorLevelOverride(-1);
    SelectBlitRoutines();
    std::vector<uint8_t> src(600);
    // 13 is odd, so the bytes repeat only after 256 steps and neighbours differ. A copy shifted by
    // a few bytes cannot match by chance.
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 13);
    for (int level : {0, 1, 5}) {
        // The target offsets vary its alignment while the source stays at + 7, so a copier may not
        // rely on aligned addresses.
        for (size_t offset : {0, 1, 3, 17}) {
            // Lengths lie on both sides of 16, 64 and 128, where block loops hand over to their
            // tails, and 0 must write nothing. The largest case reads up to byte 507 of 600 and
            // writes up to 517 of 664.
            for (size_t n : {0, 3, 15, 16, 63, 127, 128, 129, 300, 500}) {
                std::vector<uint8_t> dst(600 + 64, 0xCD);
                RowCopierForLevel(level)(dst.data() + offset, src.data() + 7, n);
                ASSERT_EQ(0, std::memcmp(dst.data() + offset, src.data() + 7, n)) << level << " " << offset << " " << n;
                // Filler before and after the copied range shows a copier that rounds its start
                // down or its length up to a whole block.
                for (size_t i = 0; i < offset; ++i) ASSERT_EQ(dst[i], 0xCD);
                for (size_t i = offset + n; i < dst.size(); ++i) ASSERT_EQ(dst[i], 0xCD) << level << " " << n;
            }
        }
    }
}

// ---- Picture converters ------------------------------------------------------------------------

TEST(PictureConverters, KnownPixelsThroughEachConversion) {
    // 32-bit: a white pair and a red, blue pair.
    const uint8_t rgb32[16] = {255, 255, 255, 0, 255, 255, 255, 0, 0, 0, 255, 0, 255, 0, 0, 0};
    uint8_t yuy2[8];
    // Output is Y, U, Y, V for each two pixels. Red and blue keep their own Y, 76 and 29, but
    // share one U and V averaged over the pair, 169 and 181. The last argument is the processor
    // level.
    Rgb32ToYuy2(rgb32, 16, yuy2, 8, 4, 1, false, 0);
    EXPECT_EQ(std::vector<int>(yuy2, yuy2 + 8), (std::vector<int>{254, 128, 254, 128, 76, 169, 29, 181}));
    Rgb32ToYuy2(rgb32, 16, yuy2, 8, 4, 1, false, 5);
    // These weights add up to 65617, slightly over 65536, so white gives 255 * 65617 / 65536 =
    // 255.3, cut to 255, where level 0 gives 254.
    EXPECT_EQ(yuy2[0], 255) << "vector Y weights 19595, 38551, 7471";
    EXPECT_EQ(yuy2[4], 76);

    // The first array has U and V at 0 rather than the neutral 128, so it does not convert to
    // black. Green becomes about (0.344 + 0.714) * 128 = 135, while red and blue fall below zero
    // and are clamped to 0.
    const uint8_t black[4] = {0, 0, 0, 0}, white[4] = {254, 128, 254, 128};
    uint8_t out32[8];
    Yuy2ToRgb32(black, 4, out32, 8, 2, 1, false, 0);
    EXPECT_EQ(std::vector<int>(out32, out32 + 8), (std::vector<int>{0, 137, 0, 0, 0, 137, 0, 0}));
    Yuy2ToRgb32(black, 4, out32, 8, 2, 1, false, 4);
    // Level 4 gives 135 where level 0 gives 137; the expected bytes depend on the level, so keep
    // the two apart when changing either path.
    EXPECT_EQ(out32[1], 135);
    uint8_t out24[8] = {};
    Yuy2ToRgb24(black, 4, out24, 8, 2, 1, false);
    // Two 24-bit pixels fill 6 bytes of the 8-byte row; the two padding bytes are left out of the
    // comparison.
    EXPECT_EQ(std::vector<int>(out24, out24 + 6), (std::vector<int>{0, 135, 0, 0, 135, 0}));
    Yuy2ToRgb24(white, 4, out24, 8, 2, 1, false);
    EXPECT_EQ(std::vector<int>(out24, out24 + 6), (std::vector<int>(6, 254)));

    const uint8_t rgb24White[8] = {255, 255, 255, 255, 255, 255, 0, 0};
    Rgb24ToYuy2(rgb24White, 8, yuy2, 4, 2, 1, false);
    // The 24-bit route turns white into 255, not the 254 of the level 0 route from 32 bits.
    EXPECT_EQ(std::vector<int>(yuy2, yuy2 + 4), (std::vector<int>{255, 128, 255, 128}));

    // Red through the V, U, Y picture and back.
    const uint8_t red24[4] = {0, 0, 255, 0};
    uint8_t vuy[4] = {}, back[4] = {};
    RgbToVuy24(red24, 4, 24, vuy, 4, 1, 1, false);
    // Bytes are stored as V, U, Y, so red's luminance 76 comes last.
    EXPECT_EQ(std::vector<int>(vuy, vuy + 3), (std::vector<int>{255, 84, 76}));
    Vuy24ToRgb(vuy, 4, back, 4, 24, 1, 1, false);
    // The round trip is lossy: red returns as 254 with 2 in green, because V, U and Y were each
    // rounded to a byte.
    EXPECT_EQ(std::vector<int>(back, back + 3), (std::vector<int>{0, 2, 254}));
}

TEST(PictureConverters, RowsFlipAndOddWidthsPairWithThemselves) {
    // 3 × 2 pictures, 24-bit rows padded to 12 bytes.
    uint8_t src24[24] = {};
    // Row 0 holds pixels 1, 2, 3 and row 1 holds 11, 12, 13, so the first output byte tells which
    // row was written first.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int k = 0; k < 3; ++k) src24[y * 12 + x * 3 + k] = uint8_t(10 * y + x + 1);
    uint8_t p32[24], again[24] = {};
    Rgb24ToRgb32(src24, 12, p32, 12, 3, 2, true);
    EXPECT_EQ(p32[0], 11) << "row 1 comes first when flipped";
    EXPECT_EQ(p32[3], 0);
    // The second flip undoes the first, so the picture must come back in its original row order.
    Rgb32ToRgb24(p32, 12, again, 12, 3, 2, true);
    // All 24 bytes are compared, padding included; both arrays start with zero padding, so the
    // converter must leave nothing else there.
    EXPECT_EQ(std::memcmp(again, src24, 24), 0);

    const uint8_t odd[12] = {0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0};  // black, black, white
    uint8_t yuy2[8] = {};
    Rgb32ToYuy2(odd, 12, yuy2, 8, 3, 1, false, 5);
    EXPECT_EQ(yuy2[4], 254) << "the odd last pixel by the scalar code";
    // Three pixels still need two Y, U, Y, V groups. The last white pixel fills both Y places of
    // the second group, and its colour is not mixed with the black one before it.
    EXPECT_EQ(yuy2[6], 254) << "paired with itself";
    EXPECT_EQ(yuy2[5], 128);
}

TEST(PixelConverterObject, PlacesPicturesAndReportsSizes) {
    CPixelConverter conv;
    size_t bytes = 0;
    // With no pictures and a 0x0 source the call is a size query: it succeeds and stores just the
    // byte count the destination needs.
    EXPECT_EQ(conv.Place(nullptr, 24, 0, 0, nullptr, nullptr, SIZE{5, 3}, nullptr, 0, &bytes), 0);
    EXPECT_EQ(bytes, 16u * 3) << "24-bit rows padded to 16 bytes";
    EXPECT_EQ(conv.Place(nullptr, 32, 0, 0, nullptr, nullptr, SIZE{5, 3}, nullptr, 0, &bytes), 0);
    EXPECT_EQ(bytes, 60u);

    // Same size: exact row copies into the rectangle, border colour around.
    const auto src = Pic(2, 2, {10, 20, 30, 40});
    std::vector<uint8_t> dst(4 * 4 * 4, 0xCD);
    const RECT rect{1, 0, 3, 2};  // bottom-up: memory rows 2 and 3
    ASSERT_EQ(conv.Place(src.data(), 32, 2, 2, nullptr, dst.data(), SIZE{4, 4}, &rect, 0x00010203, nullptr), 0);
    const std::vector<int> b = Values(dst, 0);
    // Equal sizes skip the stretcher, so 10 stays 10 instead of becoming 9. The colour 0x00010203
    // has blue in its third byte, hence 1 in byte 0 of the border.
    EXPECT_EQ(b, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 10, 20, 1, 1, 30, 40, 1}));
    EXPECT_EQ(dst[2], 3) << "border byte 2 is the colour's red";

    // A 24-bit picture stretched from a source rectangle.
    std::vector<uint8_t> src24(size_t(Stride24(3)) * 3, 200), dst24(size_t(Stride24(5)) * 4, 0xCD);
    // Here the source rectangle is a part of the picture, and the null destination rectangle
    // stands for the whole 5x4 target.
    const RECT part{0, 0, 2, 2};
    ASSERT_EQ(conv.Place(src24.data(), 24, 3, 3, &part, dst24.data(), SIZE{5, 4}, nullptr, 0, &bytes), 0);
    EXPECT_EQ(bytes, dst24.size());
    // A row has 5 * 3 = 15 picture bytes; the padding up to the stride is not checked.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 15; ++x) EXPECT_GE(dst24[y * Stride24(5) + x], 198);

    // Bad rectangles and pictures are refused with nothing written.
    struct Bad {
        const char* what;
        RECT source, destination;
        int bits;
    } bad[] = {
        {"source rectangle past the source", {0, 0, 3, 2}, {0, 0, 4, 4}, 32},
        {"empty destination rectangle", {0, 0, 2, 2}, {1, 1, 1, 3}, 32},
        {"destination rectangle outside", {0, 0, 2, 2}, {2, 2, 5, 4}, 32},
        {"16 bits", {0, 0, 2, 2}, {0, 0, 4, 4}, 16},
    };
    for (const Bad& c : bad) {
        std::vector<uint8_t> d(64, 0xCD);
        // The 16-bit entry has valid rectangles, so its refusal can come from the depth alone.
        EXPECT_EQ(conv.Place(src.data(), c.bits, 2, 2, &c.source, d.data(), SIZE{4, 4}, &c.destination, 0, nullptr),
                  1)
            << c.what;
        EXPECT_EQ(d, std::vector<uint8_t>(64, 0xCD)) << c.what;
    }
    // A null source is an error once a source size and a destination are given, unlike in the size
    // queries at the top.
    EXPECT_EQ(conv.Place(nullptr, 32, 2, 2, nullptr, dst.data(), SIZE{4, 4}, nullptr, 0, nullptr), 1);
}

}  // namespace

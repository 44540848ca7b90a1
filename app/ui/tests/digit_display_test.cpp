// Digit glyph rows: values split into glyphs, time codes laid out, and rows drawn on the
// three backgrounds.
#include <gtest/gtest.h>

#include <vector>

#include "app/ui/digit_display.h"
#include "app/ui/tests/ui_test_support.h"

namespace {

// Checks how numbers and time codes become lists of glyph indices, and how those lists look once
// drawn. The first two tests compare the lists through Items, which copies them into vectors that
// gtest can compare and print. The drawing tests work in a memory bitmap: DrawGlyph makes
// reference cells on a plain fill, and blocks of the DrawNumber or DrawTimeCode output must equal
// them pixel for pixel. Reference and output need the same background colour, because it shows
// through parts of a glyph.
std::vector<int> Items(const CGlyphArray& a)
{
    std::vector<int> v;
    for (INT_PTR i = 0; i < a.GetSize(); ++i)
        v.push_back(a[i]);
    return v;
}

TEST(DigitDisplay, ValuesBecomeDigitGlyphs)
{
    struct Case {
        int value, count;
        BOOL ok;
        std::vector<int> glyphs;
    };
    const int b = ShowTimeDraw::kBlankGlyph;
    // A count of 0 means as many digits as the value needs, a short count keeps the low digits
    // (1234 in 2 gives 3, 4), and 6 or more is refused. 70000 - 65536 = 4464, padded to 0, 4, 4,
    // 6, 4. 50000 survives, so the wrapped value is not read as signed, yet -5 gives blanks and
    // does not wrap.
    const Case cases[] = {
        {7, 3, TRUE, {0, 0, 7}},
        {1234, 2, TRUE, {3, 4}},
        {70000, 5, TRUE, {0, 4, 4, 6, 4}},  // taken modulo 65536
        {65535, 5, TRUE, {6, 5, 5, 3, 5}},
        {50000, 5, TRUE, {5, 0, 0, 0, 0}},
        {-5, 3, TRUE, {b, b, b}},
        {1234, 0, TRUE, {1, 2, 3, 4}},
        {0, 0, TRUE, {0}},
        {12, 6, FALSE, {}},
        {12, 9, FALSE, {}},
    };
    CDrawDigitalNumber digits(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << "/" << c.count);
        CGlyphArray glyphs;
        glyphs.Add(99);  // emptied first
        EXPECT_EQ(digits.BuildDigits(glyphs, c.value, c.count), c.ok);
        if (c.ok) {
            EXPECT_EQ(Items(glyphs), c.glyphs);
        }
    }
    // SplitDigits appends to what the list holds.
    CGlyphArray kept;
    kept.Add(5);
    EXPECT_TRUE(SplitDigits(42, kept, 3));
    EXPECT_EQ(Items(kept), (std::vector<int>{5, 0, 4, 2}));
}

TEST(DigitDisplay, TimeCodeLayoutWithAndWithoutFrames)
{
    CDrawDigitalNumber digits(0);
    CGlyphArray glyphs, offsets, slots;
    const int s = ShowTimeDraw::kSeparatorGlyph;
    // The three lists run in parallel, one entry per glyph. The gap of 2 stands at the second
    // digit of each pair and the slot width of 11 at each separator; the frame value 12 is ignored
    // while the last argument is FALSE.
    ASSERT_TRUE(digits.BuildTimeCode(glyphs, offsets, slots, 2, 11, 1, 2, 3, 12, FALSE));
    EXPECT_EQ(Items(glyphs), (std::vector<int>{0, 1, s, 0, 2, s, 0, 3}));
    EXPECT_EQ(Items(offsets), (std::vector<int>{0, 2, 0, 0, 2, 0, 0, 2}));
    EXPECT_EQ(Items(slots), (std::vector<int>{0, 0, 11, 0, 0, 11, 0, 0}));
    ASSERT_TRUE(digits.BuildTimeCode(glyphs, offsets, slots, 2, 11, 1, 2, 3, 12, TRUE));
    EXPECT_EQ(Items(glyphs), (std::vector<int>{0, 1, s, 0, 2, s, 0, 3, s, 1, 2}));
    // Index 10 is the second frame digit and index 8 the separator before the frames. The lists
    // are refilled on each call, not appended to.
    EXPECT_EQ(offsets[10], 2);
    EXPECT_EQ(slots[8], 11);
    // Values show modulo 100; a negative one as two blanks.
    ASSERT_TRUE(digits.BuildTimeCode(glyphs, offsets, slots, 0, 0, 123, -1, 0, 0, FALSE));
    const int b = digits.m_nBlankGlyph;
    EXPECT_EQ(Items(glyphs), (std::vector<int>{2, 3, s, b, b, s, 0, 0}));
}

class DigitDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        HDC screen = GetDC(nullptr);
        bitmap = CreateCompatibleBitmap(screen, 300, 60);
        ReleaseDC(nullptr, screen);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bitmap);
        // Magenta marks pixels that no drawing has touched.
        Fill(0x00FF00FF);
    }
    void TearDown() override
    {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    void Fill(COLORREF color)
    {
        RECT all{0, 0, 300, 60};
        HBRUSH brush = CreateSolidBrush(color);
        FillRect(dc, &all, brush);
        DeleteObject(brush);
    }
    // The pixels of a w x h block at (x, y).
    std::vector<COLORREF> Block(int x, int y, int w, int h)
    {
        // Pixels are taken row by row, so two blocks are equal only if they agree at every
        // position.
        std::vector<COLORREF> v;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                v.push_back(GetPixel(dc, x + i, y + j));
        return v;
    }
    // FromHandle wraps the DC without owning it; TearDown still deletes the handle.
    CDC* Dc() { return CDC::FromHandle(dc); }

    HBITMAP bitmap = nullptr;
    HDC dc = nullptr;
    HGDIOBJ old = nullptr;
};

TEST_F(DigitDrawing, NumberCellsMatchTheirGlyphsOnEachBackground)
{
    CDrawDigitalNumber digits(0);
    // The blocks read below assume 10 x 18 cells, so another size ends the test here.
    ASSERT_EQ(digits.GetCellWidth(), 10);
    ASSERT_EQ(digits.GetCellHeight(), 18);
    // The reference: glyph 7 alone on the colour background.
    Fill(0x202020);
    ASSERT_TRUE(digits.DrawGlyph(Dc(), 0, 0, 7));
    auto seven = Block(0, 0, 10, 18);
    // The comma operator runs left to right: refill, draw, then read the block. Without the refill
    // the 7 would remain behind the see-through parts of the 0.
    auto zero = (Fill(0x202020), digits.DrawGlyph(Dc(), 0, 0, 0), Block(0, 0, 10, 18));
    // If the two references were alike, the comparisons below could not tell the digits apart.
    EXPECT_NE(seven, zero);

    Fill(0x00FF00FF);
    digits.m_nBackgroundMode = CDrawDigitalNumber::BACKGROUND_COLOR;
    digits.m_crBackground = 0x202020;
    // The value 7 in three digits gives 0, 0, 7. Cells start at 5, then 5 + 10 + 3 = 18, then 31.
    ASSERT_TRUE(digits.DrawNumber(Dc(), 5, 5, 45, 23, 3, 7, 3));
    EXPECT_EQ(Block(5, 5, 10, 18), zero);
    EXPECT_EQ(Block(18, 5, 10, 18), zero);  // spacing 3 before each further digit
    EXPECT_EQ(Block(31, 5, 10, 18), seven);
    // Right and bottom are exclusive, so (44, 22) is the last pixel inside the rectangle ending at
    // 45, 23.
    EXPECT_EQ(GetPixel(dc, 44, 22), 0x202020u);  // the rectangle is filled
    EXPECT_EQ(GetPixel(dc, 46, 22), 0x00FF00FFu);

    // No background: the target shows through the glyphs' green pixels.
    Fill(0x00FF00FF);
    digits.m_nBackgroundMode = CDrawDigitalNumber::BACKGROUND_NONE;
    ASSERT_TRUE(digits.DrawNumber(Dc(), 0, 0, 40, 18, 0, 8, 1));
    bool through = false;
    for (COLORREF c : Block(0, 0, 10, 18))
        through |= c == 0x00FF00FFu;
    EXPECT_TRUE(through);

    // A bitmap background needs its bitmap.
    digits.m_nBackgroundMode = CDrawDigitalNumber::BACKGROUND_BITMAP;
    // Bitmap mode fails until a bitmap id is set, and the same call then succeeds. A null DC and a
    // count of 7 digits are refused too.
    EXPECT_FALSE(digits.DrawNumber(Dc(), 0, 0, 40, 18, 0, 8, 1));
    digits.m_nBackgroundBitmap = 15509;
    EXPECT_TRUE(digits.DrawNumber(Dc(), 0, 0, 40, 18, 0, 8, 1));
    EXPECT_FALSE(digits.DrawNumber(nullptr, 0, 0, 40, 18, 0, 8, 1));
    EXPECT_FALSE(digits.DrawNumber(Dc(), 0, 0, 40, 18, 0, 8, 7));
}

TEST_F(DigitDrawing, SeparatorIsCentredInItsSlot)
{
    CDrawDigitalNumber digits(0);
    digits.m_nBackgroundMode = CDrawDigitalNumber::BACKGROUND_COLOR;
    digits.m_crBackground = 0x202020;
    Fill(0x202020);
    digits.DrawGlyph(Dc(), 0, 0, ShowTimeDraw::kSeparatorGlyph);
    auto separator = Block(0, 0, 10, 18);
    Fill(0x202020);
    digits.DrawGlyph(Dc(), 0, 0, 1);
    auto one = Block(0, 0, 10, 18);
    Fill(0x202020);
    digits.DrawGlyph(Dc(), 0, 0, 2);
    auto two = Block(0, 0, 10, 18);

    Fill(0x00FF00FF);
    // 01:02:03 with gap 2 and slots of 11: 0 at 0, 1 at 12, separator at 22, 0 at 33...
    ASSERT_TRUE(digits.DrawTimeCode(Dc(), 0, 0, 200, 18, 2, 11, 1, 2, 3, 0, FALSE));
    EXPECT_EQ(Block(12, 0, 10, 18), one);
    EXPECT_EQ(Block(22, 0, 10, 18), separator);  // 11 / 2 - 10 / 2 = 0
    // The separator's slot runs from 22 to 33; the next pair has its 0 at 33 and its 2 at 33 + 10
    // + 2 = 45. Advancing by the glyph's own width of 10 would put the 2 at 44.
    EXPECT_EQ(Block(45, 0, 10, 18), two);

    // The larger strip and its cells.
    CDrawDigitalNumber big(1), small(7);
    // The constructor argument selects the glyph strip, and the cell size follows from it: 0 gave
    // 10 x 18 above.
    EXPECT_EQ(big.GetCellWidth(), 18);
    EXPECT_EQ(big.GetCellHeight(), 31);
    EXPECT_EQ(small.GetCellWidth(), 8);
    EXPECT_EQ(small.GetCellHeight(), 15);
}

}  // namespace

// Counters and time codes drawn with digit glyphs from bitmap strips: ShowTimeDraw holds a
// strip and draws rows of its glyphs, SplitDigits turns a value into digit glyphs, and
// CDrawDigitalNumber picks one of three strip sizes and draws numbers and hh:mm:ss:ff time
// codes on a bare, coloured or bitmap background. Windows make one while they paint.
#pragma once

#include "platform/gui/afx/afxwin.h"

// A row of glyph numbers, x offsets or slot widths.
typedef CArray<int, int> CGlyphArray;

class ShowTimeDraw {
public:
    // Glyph numbers of the strips.
    static constexpr int kSeparatorGlyph = 11;
    static constexpr int kBlankGlyph = 13;

    ShowTimeDraw() = default;
    virtual ~ShowTimeDraw() = default;

    // Builds the glyph list from a strip bitmap of equal cells; green is transparent.
    BOOL LoadStrip(UINT bitmapId, int cellWidth, int cellHeight);
    BOOL DrawGlyph(CDC* dc, int x, int y, int glyph);
    // Draws the glyphs from x: an x offset moves a glyph right before it is drawn, a slot
    // width centres it in a slot of that width (both lists may be shorter or empty).
    BOOL DrawGlyphRow(CDC* dc, int x, int y, const CGlyphArray& glyphs, const CGlyphArray& offsets,
                      const CGlyphArray& slots);

    int GetCellWidth() const { return m_nCellWidth; }
    int GetCellHeight() const { return m_nCellHeight; }

protected:
    CImageList m_imageList;
    int m_nCellWidth = 0;
    int m_nCellHeight = 0;
};

// Appends the digits of `value` (taken modulo 65536) to `glyphs`: the last `count` digits
// with leading zeros for a count of 1 to 5, all digits for a count of 0 or less; FALSE for a
// count above 5.
BOOL SplitDigits(int value, CGlyphArray& glyphs, int count);

class CDrawDigitalNumber : public ShowTimeDraw {
public:
    enum { BACKGROUND_NONE = 0, BACKGROUND_COLOR = 1, BACKGROUND_BITMAP = 2 };

    // Size kind 0: 10 x 18 cells (15757); 1: 18 x 31 (15758); any other: 8 x 15 (15759).
    explicit CDrawDigitalNumber(int sizeKind);

    BOOL BuildDigits(CGlyphArray& glyphs, int value, int count);
    BOOL DrawGlyphs(CDC* dc, int left, int top, int right, int bottom, const CGlyphArray& glyphs,
                    const CGlyphArray& offsets, const CGlyphArray& slots);
    BOOL DrawNumber(CDC* dc, int left, int top, int right, int bottom, int spacing, int value, int count);
    BOOL DrawTimeCode(CDC* dc, int left, int top, int right, int bottom, int digitGap, int separatorSlot, int hours,
                      int minutes, int seconds, int frames, BOOL withFrames);
    // The glyphs, x offsets and slot widths of a time code.
    BOOL BuildTimeCode(CGlyphArray& glyphs, CGlyphArray& offsets, CGlyphArray& slots, int digitGap,
                       int separatorSlot, int hours, int minutes, int seconds, int frames, BOOL withFrames);

    int m_nSizeKind;
    int m_nBlankGlyph = kBlankGlyph;
    int m_nBackgroundMode = BACKGROUND_NONE;
    COLORREF m_crBackground = 0;
    UINT m_nBackgroundBitmap = 0;
};

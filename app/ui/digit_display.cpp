/*
 * Values become lists of glyph numbers, and the glyphs are painted side by side from an image-list
 * strip. A number or a time code passes through BuildDigits, which blanks negative values and
 * leaves the rest to SplitDigits; glyphs, x offsets and slot widths then travel as parallel lists
 * to DrawGlyphs. That method prepares the chosen background and lets DrawGlyphRow place the cells.
 * A strip must be loaded before anything is drawn, which the CDrawDigitalNumber constructor does,
 * and the background fields are read at each draw.
 */
#include "app/ui/digit_display.h"

#include <cstdint>
#include <cstdio>

#include "app/ui/ui_util.h"

// ---- ShowTimeDraw -----------------------------------------------------------------------

BOOL ShowTimeDraw::LoadStrip(UINT bitmapId, int cellWidth, int cellHeight)
{
    m_nCellWidth = cellWidth;
    m_nCellHeight = cellHeight;
    // The previous list is released first, so the same object can load another strip.
    m_imageList.DeleteImageList();
    // The image list takes its cell height from the bitmap; cellHeight is only kept for
    // GetCellHeight.
    return m_imageList.Create(bitmapId, cellWidth, 1, RGB(0, 0xFF, 0));
}

BOOL ShowTimeDraw::DrawGlyph(CDC* dc, int x, int y, int glyph)
{
    if (!dc || !dc->GetSafeHdc())
        return FALSE;
    return m_imageList.Draw(dc, glyph, POINT{x, y}, ILD_NORMAL);
}

BOOL ShowTimeDraw::DrawGlyphRow(CDC* dc, int x, int y, const CGlyphArray& glyphs, const CGlyphArray& offsets,
                                const CGlyphArray& slots)
{
    if (!dc || !dc->GetSafeHdc())
        return FALSE;
    for (INT_PTR i = 0; i < glyphs.GetSize(); ++i) {
        int advance = m_nCellWidth;
        // An offset stays in x, so it also moves the glyphs that follow. With 10-pixel cells,
        // offsets 0 and 2 put two glyphs at 0 and 12.
        if (i < offsets.GetSize())
            x += offsets[i];
        int left = x;
        if (i < slots.GetSize() && slots[i] != 0) {
            // With a slot of 6, a cell of 10 and x at 20, the glyph starts at 20 + 3 - 5 = 18 and
            // the next one at 26. A slot narrower than the cell thus overlaps both neighbours.
            left = x + slots[i] / 2 - m_nCellWidth / 2;
            advance = slots[i];
        }
        // A glyph that fails to draw does not stop the row; the result only tells that there was a
        // device context.
        DrawGlyph(dc, left, y, glyphs[i]);
        x += advance;
    }
    return TRUE;
}

// ---- SplitDigits ------------------------------------------------------------------------

BOOL SplitDigits(int value, CGlyphArray& glyphs, int count)
{
    // Only the low 16 bits count: 70000 becomes 4464 and -1 would become 65535, which is why
    // BuildDigits handles negative values itself.
    uint32_t v = static_cast<uint16_t>(value);
    if (count <= 0) {
        char text[16];
        std::snprintf(text, sizeof(text), "%d", static_cast<int>(v));
        for (const char* p = text; *p; ++p)
            glyphs.Add(*p - '0');
        return TRUE;
    }
    // The divisor is kept in 16 bits: it runs out before a sixth digit.
    uint16_t divisor = 1;
    for (int i = 1; i < count; ++i)
        divisor = static_cast<uint16_t>(divisor * 10);
    // Cuts off the digits above the wanted ones. For 12345 and a count of 3 the divisor is 100, so
    // v becomes 12345 % 1000 = 345 and the loop yields 3, 4, 5.
    v %= 10u * divisor;
    for (int i = 0; i < count; ++i) {
        // Glyphs appended before this return stay in the list, so the caller has to discard it on
        // FALSE.
        if (divisor == 0)
            return FALSE;
        glyphs.Add(static_cast<int>(v / divisor));
        v %= divisor;
        divisor = static_cast<uint16_t>(divisor / 10);
    }
    return TRUE;
}

// ---- CDrawDigitalNumber -----------------------------------------------------------------

CDrawDigitalNumber::CDrawDigitalNumber(int sizeKind) : m_nSizeKind(sizeKind)
{
    switch (sizeKind) {
        case 0: LoadStrip(15757, 10, 18); break;
        case 1: LoadStrip(15758, 18, 31); break;
        default: LoadStrip(15759, 8, 15); break;
    }
}

BOOL CDrawDigitalNumber::BuildDigits(CGlyphArray& glyphs, int value, int count)
{
    glyphs.RemoveAll();
    // A negative value stands for "nothing to show": blanks keep the width of the field. With a
    // count of 0 or less the list stays empty.
    if (value < 0) {
        for (int i = 0; i < count; ++i)
            glyphs.Add(m_nBlankGlyph);
        return TRUE;
    }
    return SplitDigits(value, glyphs, count);
}

BOOL CDrawDigitalNumber::DrawGlyphs(CDC* dc, int left, int top, int right, int bottom, const CGlyphArray& glyphs,
                                    const CGlyphArray& offsets, const CGlyphArray& slots)
{
    if (!dc || !dc->GetSafeHdc())
        return FALSE;
    int width = right - left;
    int height = bottom - top;
    switch (m_nBackgroundMode) {
        // Background and digits are put together in memory at 0, 0 and copied in one step, so the
        // window never shows the background without its digits.
        case BACKGROUND_COLOR: {
            DrawCompatibleBitmap memory;
            if (width <= 0 || height <= 0 || !memory.Begin(dc, width, height))
                return FALSE;
            RECT all{0, 0, width, height};
            HBRUSH brush = ::CreateSolidBrush(m_crBackground);
            ::FillRect(memory.m_dc.GetSafeHdc(), &all, brush);
            ::DeleteObject(brush);
            if (!DrawGlyphRow(&memory.m_dc, 0, 0, glyphs, offsets, slots))
                return FALSE;
            return ::BitBlt(dc->GetSafeHdc(), left, top, width, height, memory.m_dc.GetSafeHdc(), 0, 0, SRCCOPY);
        }
        // The digits are drawn onto the loaded bitmap itself, so it is loaded afresh for each
        // call; a kept one would still carry the previous digits.
        case BACKGROUND_BITMAP: {
            CBitmap background;
            if (!m_nBackgroundBitmap || !background.LoadBitmap(m_nBackgroundBitmap))
                return FALSE;
            DrawCompatibleBitmap memory;
            if (!memory.Begin(dc, &background))
                return FALSE;
            BOOL ok = DrawGlyphRow(&memory.m_dc, 0, 0, glyphs, offsets, slots);
            if (ok)
                ok = ::BitBlt(dc->GetSafeHdc(), left, top, width, height, memory.m_dc.GetSafeHdc(), 0, 0, SRCCOPY);
            memory.End();
            return ok;
        }
        // Without a background only left and top matter; the glyphs are not limited to right and
        // bottom.
        default:
            return DrawGlyphRow(dc, left, top, glyphs, offsets, slots);
    }
}

BOOL CDrawDigitalNumber::DrawNumber(CDC* dc, int left, int top, int right, int bottom, int spacing, int value,
                                    int count)
{
    if (!dc || !dc->GetSafeHdc())
        return FALSE;
    CGlyphArray glyphs, offsets, slots;
    if (!BuildDigits(glyphs, value, count))
        return FALSE;
    // Spacing goes between digits, not before the first. Slots stay empty, so each glyph advances
    // by the full cell width.
    for (INT_PTR i = 0; i < glyphs.GetSize(); ++i)
        offsets.Add(i == 0 ? 0 : spacing);
    return DrawGlyphs(dc, left, top, right, bottom, glyphs, offsets, slots);
}

BOOL CDrawDigitalNumber::BuildTimeCode(CGlyphArray& glyphs, CGlyphArray& offsets, CGlyphArray& slots, int digitGap,
                                       int separatorSlot, int hours, int minutes, int seconds, int frames,
                                       BOOL withFrames)
{
    glyphs.RemoveAll();
    offsets.RemoveAll();
    slots.RemoveAll();
    const int values[4] = {hours, minutes, seconds, frames};
    int parts = withFrames ? 4 : 3;
    for (int p = 0; p < parts; ++p) {
        if (p > 0) {
            glyphs.Add(kSeparatorGlyph);
            offsets.Add(0);
            // A separatorSlot of 0 gives the separator a full cell, because DrawGlyphRow reads 0
            // as "no slot".
            slots.Add(separatorSlot);
        }
        CGlyphArray pair;
        // Each part takes exactly two glyphs: 7 gives 0 and 7, 123 gives 2 and 3, and -1 gives two
        // blanks.
        if (!BuildDigits(pair, values[p], 2))
            return FALSE;
        for (INT_PTR i = 0; i < pair.GetSize(); ++i) {
            glyphs.Add(pair[i]);
            // The gap belongs to the second digit of a pair only. Each glyph adds one entry to all
            // three lists, which keeps their indexes aligned.
            offsets.Add(i == 1 ? digitGap : 0);
            slots.Add(0);
        }
    }
    return TRUE;
}

BOOL CDrawDigitalNumber::DrawTimeCode(CDC* dc, int left, int top, int right, int bottom, int digitGap,
                                      int separatorSlot, int hours, int minutes, int seconds, int frames,
                                      BOOL withFrames)
{
    if (!dc || !dc->GetSafeHdc())
        return FALSE;
    CGlyphArray glyphs, offsets, slots;
    if (!BuildTimeCode(glyphs, offsets, slots, digitGap, separatorSlot, hours, minutes, seconds, frames, withFrames))
        return FALSE;
    return DrawGlyphs(dc, left, top, right, bottom, glyphs, offsets, slots);
}

// The capture window's painting (see capture_drawing.h).
#include "app/capture/capture_drawing.h"

#include <cstdlib>

#include "app/ui/digit_display.h"
#include "app/ui/skin_sheet.h"

namespace capdraw {

bool FitFontHeight(CFont* dialogFont, const std::function<bool(CFont&)>& fits, CFont& out) {
    LOGFONTW lf{};
    if (!dialogFont || !dialogFont->GetLogFont(&lf)) return false;
    const int sign = lf.lfHeight < 0 ? -1 : 1;
    for (int height = std::abs(lf.lfHeight); height >= 6; --height) {
        lf.lfHeight = sign * height;
        CFont candidate;
        if (!candidate.CreateFontIndirect(&lf)) return false;
        if (fits(candidate)) {
            out.DeleteObject();
            out.Attach(candidate.Detach());
            return true;
        }
    }
    return false;
}

DiskFigures ComputeDiskFigures(uint64_t totalBytes, uint64_t freeBytes)
{
    DiskFigures disk;
    // A drive of no size (or a failed query) has no figures: nothing to divide by.
    if (totalBytes == 0 || freeBytes > totalBytes)
        return disk;
    disk.known = true;
    disk.freeHundredths = static_cast<int64_t>(static_cast<double>(freeBytes) / 1073741824.0 * 100.0);
    const double used = static_cast<double>(totalBytes - freeBytes);
    disk.usedEighths = static_cast<int64_t>(used / (static_cast<double>(totalBytes) * 0.125) + 0.5);
    disk.recordableSeconds = static_cast<int64_t>(freeBytes / 3500000u);
    return disk;
}

TimeFields ElapsedTimeCode(int64_t milliseconds, int tvSystem)
{
    TimeFields t;
    if (milliseconds < 0)
        milliseconds = 0;
    const int64_t remainder = milliseconds % 1000;
    const int64_t whole = (milliseconds - remainder) / 1000;
    t.seconds = static_cast<int>(whole % 60);
    t.minutes = static_cast<int>((whole / 60) % 60);
    t.hours = static_cast<int>((whole / 3600) % 24);
    const double frameLength = tvSystem == 0 ? 33.333333333333336 : 40.0;
    t.frames = static_cast<int>(static_cast<double>(remainder) / frameLength);
    return t;
}

TimeFields RecordableTimeCode(int64_t seconds)
{
    TimeFields t;
    if (seconds < 0)
        seconds = 0;
    t.hours = static_cast<int>(seconds / 3600);
    t.minutes = static_cast<int>((seconds % 3600) / 60);
    t.seconds = static_cast<int>(seconds % 60);
    return t;
}

GlyphRow FreeSpaceGlyphs(const DiskFigures& disk)
{
    GlyphRow row;
    row.offsets = {0, 5, 5, 0, 0, 5};
    row.slots = {0, 0, 0, 11, 0, 0};
    if (!disk.known || disk.freeHundredths < 0) {
        row.glyphs = {kBlankGlyph, kBlankGlyph, kBlankGlyph, kPointGlyph, kBlankGlyph, kBlankGlyph};
        return row;
    }
    const int64_t f = disk.freeHundredths;
    // Three integer digits: a drive of 1000 GB or more shows its last three.
    row.glyphs = {static_cast<int>((f / 10000) % 10), static_cast<int>((f % 10000) / 1000),
                  static_cast<int>((f % 1000) / 100), kPointGlyph, static_cast<int>((f % 100) / 10),
                  static_cast<int>(f % 10)};
    return row;
}

GlyphRow RecordingDateGlyphs(const CaptureDateTime& date)
{
    GlyphRow row;
    const bool blank = date.tm_year == 0;
    auto digits = [&](int value, int count) {
        int divisor = 1;
        for (int i = 1; i < count; ++i)
            divisor *= 10;
        for (int i = 0; i < count; ++i, divisor /= 10)
            row.glyphs.push_back(blank ? kBlankGlyph : (value / divisor) % 10);
    };
    auto mark = [&](int glyph) { row.glyphs.push_back(blank ? kBlankGlyph : glyph); };
    digits(date.tm_year + 1900, 4);
    mark(kSlashGlyph);
    digits(date.tm_mon + 1, 2);
    mark(kSlashGlyph);
    digits(date.tm_mday, 2);
    digits(date.tm_hour, 2);
    mark(kColonGlyph);
    digits(date.tm_min, 2);
    mark(kColonGlyph);
    digits(date.tm_sec, 2);
    for (int i = 0; i < static_cast<int>(row.glyphs.size()); ++i) {
        int offset = 3, slot = 0;
        switch (i) {
        case 0: case 5: case 8: case 13: case 16: offset = 0; break;
        case 4: case 7: offset = 0; slot = 16; break;
        case 10: offset = 8; break;
        case 12: case 15: offset = 0; slot = 9; break;
        default: break;
        }
        row.offsets.push_back(offset);
        row.slots.push_back(slot);
    }
    return row;
}

}  // namespace capdraw

namespace {

CGlyphArray ToArray(const std::vector<int>& values)
{
    CGlyphArray array;
    for (int v : values)
        array.Add(v);
    return array;
}

// A drawer as the capture window sets it up: 13 glyphs on a background bitmap.
void SetUpDrawer(CDrawDigitalNumber& drawer, UINT background)
{
    drawer.m_nBlankGlyph = capdraw::kBlankGlyph;
    drawer.m_nBackgroundMode = CDrawDigitalNumber::BACKGROUND_BITMAP;
    drawer.m_nBackgroundBitmap = background;
}

// A bitmap's first column repeated across a band.
void RepeatFirstColumn(CDC* dc, UINT id, int left, int top, int right, int height)
{
    CBitmap bitmap;
    if (!bitmap.LoadBitmap(id))
        return;
    CDC memory;
    memory.CreateCompatibleDC(dc);
    CBitmap* old = memory.SelectObject(&bitmap);
    for (int x = left; x < right; ++x)
        dc->StretchBlt(x, top, 1, height, &memory, 0, 0, 1, height, SRCCOPY);
    memory.SelectObject(old);
}

void CopyBitmap(CDC* dc, UINT id, int x, int y, int width, int height)
{
    CBitmap bitmap;
    if (!bitmap.LoadBitmap(id))
        return;
    CDC memory;
    memory.CreateCompatibleDC(dc);
    CBitmap* old = memory.SelectObject(&bitmap);
    dc->BitBlt(x, y, width, height, &memory, 0, 0, SRCCOPY);
    memory.SelectObject(old);
}

void ThreePart(CDC* dc, const RECT& rect, UINT first, UINT middle, UINT last, BOOL horizontal)
{
    CBitmap a, b, c;
    if (!a.LoadBitmap(first) || !b.LoadBitmap(middle) || !c.LoadBitmap(last))
        return;
    DrawThreePartBitmap(dc, &rect, static_cast<HBITMAP>(a.GetSafeHandle()), static_cast<HBITMAP>(b.GetSafeHandle()),
                        static_cast<HBITMAP>(c.GetSafeHandle()), horizontal, FALSE);
}

}  // namespace

void CCaptureDrawing::PaintBackground(CDC* dc, const CRect& client, const CRect* update)
{
    if (!dc || !dc->GetSafeHdc())
        return;
    dc->FillSolidRect(update ? *update : client, kBackground);
    const int w = client.Width();
    const int h = client.Height();
    RepeatFirstColumn(dc, 15719, 0, h - 45, w, 45);
    RepeatFirstColumn(dc, 15750, 0, 0, w, 695);
    RepeatFirstColumn(dc, 15756, 0, 0, 713, 40);
    const struct {
        int x;
        COLORREF colour;
    } lines[] = {{713, 0x007C959C}, {714, 0x00526267}, {715, 0x00F6FDFF}};
    for (const auto& line : lines) {
        CPen pen(PS_SOLID, 1, line.colour);
        CPen* old = dc->SelectObject(&pen);
        dc->MoveTo(line.x, 0);
        dc->LineTo(line.x, 694);
        dc->SelectObject(old);
    }
    ThreePart(dc, CRect(729, 14, 1003, 693), 28160, 15761, 15760, FALSE);
    ThreePart(dc, CRect(2, 544, 386, 692), 15773, 15774, 15775, TRUE);
    ThreePart(dc, CRect(386, 544, 688, 691), 15776, 15776, 15777, TRUE);
    CopyBitmap(dc, 15894, 187, 594, 165, 10);
    CopyBitmap(dc, 15895, 266, 615, 22, 13);
    CopyBitmap(dc, 15896, 188, 639, 131, 10);
    CopyBitmap(dc, 15897, 385, 594, 114, 9);
    CMenwrDrawTools tools;
    const CRect frame(19, 43, 690, 538);
    tools.DrawVideoFrame(dc, &frame);
    DrawDiskInfo(dc);
    DrawTimeCode(dc);
}

void CCaptureDrawing::DrawTimeCode(CDC* dc)
{
    CDrawDigitalNumber drawer(1);
    SetUpDrawer(drawer, 15783);
    drawer.DrawTimeCode(dc, 386, 612, 626, 643, 8, 21, m_time.hours, m_time.minutes, m_time.seconds, m_time.frames,
                        TRUE);
}

void CCaptureDrawing::DrawDiskInfo(CDC* dc)
{
    CDrawDigitalNumber free(0);
    SetUpDrawer(free, 15786);
    const capdraw::GlyphRow row = capdraw::FreeSpaceGlyphs(m_disk);
    free.DrawGlyphs(dc, 187, 611, 264, 629, ToArray(row.glyphs), ToArray(row.offsets), ToArray(row.slots));
    DrawDiskGauge(dc);
    CDrawDigitalNumber recordable(0);
    SetUpDrawer(recordable, 15785);
    if (m_disk.known) {
        const capdraw::TimeFields t = capdraw::RecordableTimeCode(m_disk.recordableSeconds);
        recordable.DrawTimeCode(dc, 187, 653, 320, 671, 5, 11, t.hours, t.minutes, t.seconds, 0, TRUE);
    } else {
        // Blank digits with the colons of a time code.
        recordable.DrawTimeCode(dc, 187, 653, 320, 671, 5, 11, -1, -1, -1, -1, TRUE);
    }
}

void CCaptureDrawing::DrawDiskGauge(CDC* dc)
{
    if (!m_disk.known)
        return;
    const int eighths = static_cast<int>(std::min<int64_t>(std::max<int64_t>(m_disk.usedEighths, 0), 8));
    CopyBitmap(dc, 28206 + eighths, 81, 594, 92, 73);
}

void CCaptureDrawing::DrawRecordingDate(CDC* dc)
{
    CDrawDigitalNumber drawer(2);
    SetUpDrawer(drawer, 15787);
    const capdraw::GlyphRow row = capdraw::RecordingDateGlyphs(m_date);
    drawer.DrawGlyphs(dc, 386, 654, 580, 669, ToArray(row.glyphs), ToArray(row.offsets), ToArray(row.slots));
}

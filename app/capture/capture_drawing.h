// What the capture window paints itself: the skinned background with its bars and labels,
// the picture frame, the time code, the disk figures (free space, gauge, recordable time)
// and the DV recording date, all figures drawn as digit glyphs.
//
// The figures are worked out by plain functions (tested as tables); CCaptureDrawing keeps
// the values on show and paints them at the window's fixed places (client pixels of the
// 1014 x 739 window).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "app/capture/capture_types.h"
#include "platform/gui/afx/afxwin.h"

namespace capdraw {

// Takes the face of `dialogFont` at the largest height, from its own down to 6, for which
// `fits` says the text fits, into `out`. False (and `out` untouched) when none fits or no
// font can be made. Free fonts that stand in for the dialog's face run taller or wider than
// it, so labels sized for that face pick the height at which their text shows whole.
bool FitFontHeight(CFont* dialogFont, const std::function<bool(CFont&)>& fits, CFont& out);

// Glyphs of the capture window's digit strips beside the digits 0 to 9.
constexpr int kPointGlyph = 10;
constexpr int kColonGlyph = 11;
constexpr int kSlashGlyph = 12;
constexpr int kBlankGlyph = -1;
constexpr int kGlyphCount = 13;

// A row of glyphs with the drawer's two per-glyph spacing lists (x offset, slot width).
struct GlyphRow {
    std::vector<int> glyphs;
    std::vector<int> offsets;
    std::vector<int> slots;
};

struct TimeFields {
    int hours = 0, minutes = 0, seconds = 0, frames = 0;
    bool operator==(const TimeFields&) const = default;
};

// The figures the disk query gives; `known` is false when the query failed or reported a
// drive of no size, and the figures are then drawn blank.
struct DiskFigures {
    bool known = false;
    int64_t freeHundredths = 0;  // free space in hundredths of a gigabyte
    int64_t usedEighths = 0;     // used part rounded to eighths, 0 to 8
    int64_t recordableSeconds = 0;
};

// Free and total bytes of the capture drive to the shown figures (3,500,000 bytes a second).
DiskFigures ComputeDiskFigures(uint64_t totalBytes, uint64_t freeBytes);
// Milliseconds since a recording started to the elapsed time code (hours wrap at 24; the
// frame from the remainder at 30 frames a second for TV system 0, else 25).
TimeFields ElapsedTimeCode(int64_t milliseconds, int tvSystem);
// Recordable seconds as hours, minutes and seconds.
TimeFields RecordableTimeCode(int64_t seconds);
// Three integer digits, the point and two decimals; blank glyphs for unknown figures.
GlyphRow FreeSpaceGlyphs(const DiskFigures& disk);
// yyyy/mm/dd hh:mm:ss with its spacing; every glyph blank when the year field is 0.
GlyphRow RecordingDateGlyphs(const CaptureDateTime& date);

}  // namespace capdraw

class CCaptureDrawing {
public:
    // The window's size and the x where the panels begin.
    static constexpr int kWidth = 1014;
    static constexpr int kHeight = 739;
    static constexpr int kPanelLeft = 713;
    static constexpr COLORREF kBackground = RGB(255, 251, 204);

    void SetTimeCode(const capdraw::TimeFields& time) { m_time = time; }
    const capdraw::TimeFields& GetTimeCode() const { return m_time; }
    void SetDisk(const capdraw::DiskFigures& disk) { m_disk = disk; }
    const capdraw::DiskFigures& GetDisk() const { return m_disk; }
    void SetRecordingDate(const CaptureDateTime& date) { m_date = date; }

    // The whole background with the disk figures and the time code (WM_ERASEBKGND).
    void PaintBackground(CDC* dc, const CRect& client, const CRect* update = nullptr);
    void DrawTimeCode(CDC* dc);
    void DrawDiskInfo(CDC* dc);
    void DrawDiskGauge(CDC* dc);
    void DrawRecordingDate(CDC* dc);

private:
    capdraw::TimeFields m_time;
    capdraw::DiskFigures m_disk;
    CaptureDateTime m_date{};
};

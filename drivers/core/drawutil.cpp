// The drawing helpers of windowutil.h.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "drivers/core/windowutil.h"

namespace drvcore {

namespace {

// The caller's format with `value` at its first %d (or %i, %u) and %% as a percent sign;
// every other character, other conversions included, is copied as it stands, so a format
// can never read an argument that is not there.
std::string FormatNumber(LPCSTR format, int value) {
    std::string out;
    bool placed = false;
    for (const char* p = format ? format : ""; *p; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else if (!placed && p[0] == '%' && (p[1] == 'd' || p[1] == 'i' || p[1] == 'u')) {
            out += std::to_string(value);
            placed = true;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

void FillSolid(HDC dc, const RECT& rect, COLORREF colour) {
    if (rect.left >= rect.right || rect.top >= rect.bottom) return;
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// An ellipse filled with one colour, without an outline.
void SolidEllipse(HDC dc, const RECT& box, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    // With the null pen the brush leaves the box's last row and column: the box grows by one.
    Ellipse(dc, box.left, box.top, box.right + 1, box.bottom + 1);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
}

// A point far along the radial of a percent of the disc, from twelve o'clock clockwise.
POINT Radial(const RECT& box, double percent) {
    const double angle = (90.0 - 3.6 * percent) * 3.14159265358979323846 / 180.0;
    const double cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
    const double far = 4.0 * std::max(box.right - box.left, box.bottom - box.top) + 16.0;
    return POINT{LONG(std::lround(cx + far * std::cos(angle))), LONG(std::lround(cy - far * std::sin(angle)))};
}

// The disc's slice from `from` to `to` percent, a quarter (25 percent) at a time, so no
// single slice is wider than a right angle.
void Slice(HDC dc, const RECT& box, double from, double to, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    for (double quarter = 0; quarter < 100; quarter += 25) {
        const double a = std::max(from, quarter), b = std::min(to, quarter + 25);
        if (b - a < 0.01) continue;  // equal radials would fill the whole disc
        // Pie runs counter-clockwise: from the slice's end back to its start.
        const POINT end = Radial(box, b), start = Radial(box, a);
        Pie(dc, box.left, box.top, box.right + 1, box.bottom + 1, end.x, end.y, start.x, start.y);
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
}

// A concentric ellipse of `percent` of the disc's size.
RECT Inner(const RECT& box, int percent) {
    const int w = box.right - box.left, h = box.bottom - box.top;
    const int iw = w * percent / 100, ih = h * percent / 100;
    const int l = box.left + (w - iw) / 2, t = box.top + (h - ih) / 2;
    return RECT{l, t, l + iw, t + ih};
}

}  // namespace

BOOL GetChildRect(HWND window, RECT* rect) {
    if (!rect || !GetWindowRect(window, rect)) return FALSE;
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(rect), 2);
    rect->right -= rect->left;
    rect->bottom -= rect->top;
    return TRUE;
}

void DrawLine(HDC dc, int x1, int y1, int x2, int y2, int style, int width, COLORREF colour) {
    HPEN pen = CreatePen(style, width, colour);
    if (!pen) return;
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
    SelectObject(dc, old);
    DeleteObject(pen);
}

BOOL BlitBitmap(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, DWORD rop, HBITMAP bitmap) {
    if (!bitmap) return FALSE;
    HDC memory = CreateCompatibleDC(dc);
    if (!memory) return FALSE;
    HGDIOBJ old = SelectObject(memory, bitmap);
    const BOOL ok = BitBlt(dc, x, y, width, height, memory, sourceX, sourceY, rop);
    SelectObject(memory, old);
    DeleteDC(memory);
    return ok;
}

void DrawTextProgressBar(HWND control, LPCSTR format, int percent) {
    HDC dc = GetDC(control);
    if (!dc) return;
    percent = std::clamp(percent, 0, 100);
    RECT rc{};
    GetClientRect(control, &rc);
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    FrameRect(dc, &rc, black);
    RECT inner{rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
    const int split = inner.left + (inner.right - inner.left) * percent / 100;
    const RECT done{inner.left, inner.top, split, inner.bottom};
    const RECT rest{split, inner.top, inner.right, inner.bottom};

    const std::string text = FormatNumber(format, percent);
    HGDIOBJ oldFont = nullptr;
    if (HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0))) oldFont = SelectObject(dc, font);
    SIZE extent{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    const int x = inner.left + ((inner.right - inner.left) - extent.cx) / 2;
    const int y = inner.top + ((inner.bottom - inner.top) - extent.cy) / 2;
    const COLORREF oldText = SetTextColor(dc, RGB(255, 255, 255));
    const COLORREF oldBack = GetBkColor(dc);
    // The text once over each part, clipped to it, each with its own background.
    const struct {
        const RECT* part;
        COLORREF colour;
    } parts[] = {{&done, kProgressDoneColour}, {&rest, kProgressRestColour}};
    for (const auto& p : parts) {
        if (p.part->left >= p.part->right) continue;
        SetBkColor(dc, p.colour);
        ExtTextOutA(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, p.part, text.c_str(), static_cast<UINT>(text.size()), nullptr);
    }
    SetBkColor(dc, oldBack);
    SetTextColor(dc, oldText);
    if (oldFont) SelectObject(dc, oldFont);
    ReleaseDC(control, dc);
}

void DrawPanel(HDC dc, const RECT* rect, COLORREF colour) {
    if (!rect) return;
    const RECT& r = *rect;
    FillSolid(dc, r, colour);
    const COLORREF dark = RGB(64, 64, 64), light = RGB(255, 255, 255);
    FillSolid(dc, RECT{r.left, r.top, r.right, std::min(r.top + 2, r.bottom)}, dark);
    FillSolid(dc, RECT{r.left, r.top, std::min(r.left + 2, r.right), r.bottom}, dark);
    FillSolid(dc, RECT{r.left, std::max(r.bottom - 2, r.top), r.right, r.bottom}, light);
    FillSolid(dc, RECT{std::max(r.right - 2, r.left), r.top, r.right, r.bottom}, light);
}

void InvertFrame(HDC dc, const RECT* rect, int width) {
    if (!rect || width <= 0) return;
    const RECT& r = *rect;
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return;
    if (2 * width >= w || 2 * width >= h) {
        PatBlt(dc, r.left, r.top, w, h, DSTINVERT);
        return;
    }
    // Top and bottom full width; left and right between them, so no pixel is inverted twice.
    PatBlt(dc, r.left, r.top, w, width, DSTINVERT);
    PatBlt(dc, r.left, r.bottom - width, w, width, DSTINVERT);
    PatBlt(dc, r.left, r.top + width, width, h - 2 * width, DSTINVERT);
    PatBlt(dc, r.right - width, r.top + width, width, h - 2 * width, DSTINVERT);
}

void DrawUsageDisc(HDC dc, const RECT* rect, int usedPercent, int newPercent, LPCSTR leftText, LPCSTR rightText,
                   BOOL withTexts) {
    if (!rect || rect->right - rect->left < 8 || rect->bottom - rect->top < 8) return;
    const int shadow = std::max(3, static_cast<int>(std::min(rect->right - rect->left, rect->bottom - rect->top) / 25));
    const RECT disc{rect->left, rect->top, rect->right - shadow, rect->bottom - shadow};
    const RECT shade{disc.left + shadow, disc.top + shadow, disc.right + shadow, disc.bottom + shadow};
    const int used = std::max(usedPercent, 0), added = std::max(newPercent, 0);
    SolidEllipse(dc, shade, kDiscShadowColour);
    const COLORREF base = used >= 100 ? kDiscUsedColour : used + added < 100 ? kDiscFreeColour : kDiscNewColour;
    SolidEllipse(dc, disc, base);
    if (used < 100) {
        Slice(dc, disc, 0, used, kDiscUsedColour);
        Slice(dc, disc, used, std::min(used + added, 100), kDiscNewColour);
    }
    SolidEllipse(dc, Inner(disc, 40), kDiscRingColour);
    SolidEllipse(dc, Inner(disc, 20), kDiscHoleColour);
    if (!withTexts) return;
    const COLORREF oldText = SetTextColor(dc, RGB(255, 255, 255));
    const COLORREF oldBack = SetBkColor(dc, kDiscTextBackColour);
    const int oldMode = SetBkMode(dc, OPAQUE);
    const struct {
        LPCSTR text;
        bool right;
    } texts[] = {{leftText, false}, {rightText, true}};
    for (const auto& t : texts) {
        if (!t.text || !*t.text) continue;
        const int n = static_cast<int>(std::strlen(t.text));
        SIZE extent{};
        GetTextExtentPoint32A(dc, t.text, n, &extent);
        const int x = t.right ? rect->right - extent.cx : rect->left;
        TextOutA(dc, x, rect->bottom - extent.cy, t.text, n);
    }
    SetBkMode(dc, oldMode);
    SetBkColor(dc, oldBack);
    SetTextColor(dc, oldText);
}

BOOL IsLoadableBitmapFile(LPCSTR path) {
    if (!path || !*path) return FALSE;
    HANDLE bitmap = LoadImageA(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    if (!bitmap) return FALSE;
    DeleteObject(static_cast<HGDIOBJ>(bitmap));
    return TRUE;
}

}  // namespace drvcore

/*
 * Wraps Win32 drawing, dialogs, registry, file, resource and shell calls in helpers that check
 * their pointers and report failure through the return value. Drawing helpers create their GDI
 * objects, select them, draw, then put the old ones back before deleting their own. Path helpers
 * split a path, join the pieces as std::wstring and hand the result out through one length check,
 * so their output buffers must hold MAX_PATH characters. The colour dialog, the font dialog and
 * the typeface list keep their state in file-level variables, which last between calls and are
 * reachable through getters, without any locking.
 */
#include "app/base/tool.h"

#include <cmath>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

#include "platform/base/codepage.h"
#include "platform/base/crtstring.h"
#include "platform/gui/shell/shlobj.h"
#include "platform/gui/user/winuser.h"
#include "platform/kernel/crtfile.h"
#include "platform/kernel/drivetable.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/module.h"
#include "platform/kernel/system.h"
#include "platform/resources/resources.h"

namespace Ferrin {

namespace {

// Hues are in radians. The two constants are cut at the same digit, so kTwoPi is twice kPi and the
// six sectors of HSVToColor line up with a full turn.
constexpr double kTwoPi = 6.2831853071794;
constexpr double kPi = 3.1415926535897;
// The header GetBitmapHeader fills: a BITMAPINFOHEADER and one colour entry.
constexpr size_t kHeaderBytes = 44;
// The debug drawing switch: on from the start, never changed.
const bool g_debugDraw = true;

// The colour dialog reads and writes this array, so custom colours mixed in one PickColor call are
// offered again in the next.
COLORREF g_customColors[16] = {};
LOGFONTW g_pickedFont = {};
// Kept between calls, so fields that PickFont doesn't reset, such as the text colour, carry over
// to the next dialog.
CHOOSEFONTW g_chooseFont = {};
// Filled once by GetTrueTypeFaceNames and then served as a cache.
CStringArray g_faceNames;

int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
// Fractions are cut, so 254.9 gives 254. The range is tested before the cast because converting a
// double that doesn't fit an int is undefined.
int Clamp255(double v) { return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int>(v)); }

// A DC compatible with the screen holding `bitmap`; undone by the destructor.
class BitmapDC {
public:
    // GDI lets a bitmap be selected into only one DC at a time, so the bitmap must not be held by
    // another DC while this object lives.
    explicit BitmapDC(HBITMAP bitmap) : dc_(CreateCompatibleDC(nullptr)) {
        if (dc_) old_ = SelectObject(dc_, bitmap);
    }
    // The old bitmap goes back first, which frees the caller's bitmap for other DCs and for
    // DeleteObject. The bitmap itself stays the caller's.
    ~BitmapDC() {
        if (dc_) {
            SelectObject(dc_, old_);
            DeleteDC(dc_);
        }
    }
    HDC get() const { return dc_; }

private:
    HDC dc_;
    HGDIOBJ old_ = nullptr;
};

// Gives 0 x 0 when the handle can't be queried, which callers can use as a failure test. The
// height is made positive whatever its sign.
SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP info{};
    if (!GetObjectW(bitmap, sizeof(info), &info)) return SIZE{0, 0};
    return SIZE{info.bmWidth, std::abs(info.bmHeight)};
}

// FillRect leaves out the right column and the bottom row, so a fill from 0 to 2 covers pixels 0
// and 1.
BOOL FillSolid(HDC dc, int left, int top, int right, int bottom, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    RECT r{left, top, right, bottom};
    const int ok = FillRect(dc, &r, brush);
    DeleteObject(brush);
    return ok != 0;
}

// Draws straight on the screen, outside any window's painting, so the text lasts only until
// something repaints that spot.
BOOL DebugDraw(const CString& text, int x, int y) {
    if (!g_debugDraw) return FALSE;
    HDC screen = GetDC(nullptr);
    if (!screen) return FALSE;
    const BOOL ok = TextOutW(screen, x, y, text.GetString(), text.GetLength());
    ReleaseDC(nullptr, screen);
    return ok;
}

// Splits into parts that join back to the path: C:\a\b.txt gives "C:", "\a\", "b" and ".txt". A
// null or overlong path returns false and leaves the outputs alone. The length test also
// guarantees that each part fits its local array.
bool SplitPath(LPCWSTR path, std::wstring& drive, std::wstring& dir, std::wstring& name, std::wstring& ext) {
    if (!path || std::wcslen(path) >= MAX_PATH) return false;
    wchar_t d[MAX_PATH], f[MAX_PATH], n[MAX_PATH], e[MAX_PATH];
    _wsplitpath(path, d, f, n, e);
    drive = d;
    dir = f;
    name = n;
    ext = e;
    return true;
}

// The single exit for path results. At most MAX_PATH - 1 characters pass, which leaves room for
// the terminator. On failure the buffer is untouched, so callers that edit a path in place keep
// the old one.
BOOL CopyOut(const std::wstring& text, LPWSTR buffer) {
    if (text.size() >= MAX_PATH) return FALSE;
    std::wcscpy(buffer, text.c_str());
    return TRUE;
}

std::wstring ProgramFile() {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A return of MAX_PATH means the path was cut short, so it is treated like a failure and gives
    // an empty string.
    return n && n < MAX_PATH ? std::wstring(path) : std::wstring();
}

// Called by EnumFontFamiliesExW for each font. It returns 1 in every case because 0 would end the
// enumeration. lParam carries the list to fill.
int CALLBACK CollectTrueTypeFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD fontType, LPARAM lParam) {
    auto* names = reinterpret_cast<CStringArray*>(lParam);
    // EnumFontFamiliesExW passes the larger ENUMLOGFONTEXW behind the LOGFONTW pointer, and the
    // full name exists only there.
    const auto* full = reinterpret_cast<const ENUMLOGFONTEXW*>(font);
    if (!(fontType & TRUETYPE_FONTTYPE) || !full->elfFullName[0]) return 1;
    // The same face is reported once per character set, so names already in the list are skipped.
    for (INT_PTR i = 0; i < names->GetSize(); ++i)
        if (names->GetAt(i) == full->elfFullName) return 1;
    names->Add(CString(full->elfFullName));
    return 1;
}

// Id 0, a missing string and an empty string all lead to the fallback. A loaded string is used as
// a printf format, so it must take the same arguments as the fallback.
CString FormatFromTable(UINT id, const wchar_t* fallback) {
    CString format;
    if (!id || !format.LoadString(id) || format.IsEmpty()) format = fallback;
    return format;
}

}  // namespace

// ---- Drawing ----------------------------------------------------------------------------------

BOOL CTool::DrawMaskedBitmap(HDC dc, HBITMAP bitmap, const RECT* dest, HBITMAP mask) {
    if (!dc || !bitmap || !dest) return FALSE;
    const int w = dest->right - dest->left, h = dest->bottom - dest->top;
    // Two passes make the transparency. AND with the mask keeps the background where the mask is
    // white and clears it where it is black. OR then adds the picture, which has to be black
    // wherever the background should stay.
    if (mask) {
        BitmapDC maskDC(mask);
        BitBlt(dc, dest->left, dest->top, w, h, maskDC.get(), 0, 0, SRCAND);
        BitmapDC source(bitmap);
        return BitBlt(dc, dest->left, dest->top, w, h, source.get(), 0, 0, SRCPAINT);
    }
    BitmapDC source(bitmap);
    return BitBlt(dc, dest->left, dest->top, w, h, source.get(), 0, 0, SRCCOPY);
}

// The icon is stretched to the size of rect. The bitmap must not be selected into another DC
// during the call.
BOOL CTool::DrawIconToBitmap(HBITMAP bitmap, HICON icon, const RECT* rect) {
    if (!bitmap || !icon || !rect) return FALSE;
    BitmapDC target(bitmap);
    return DrawIconEx(target.get(), rect->left, rect->top, icon, rect->right - rect->left, rect->bottom - rect->top, 0,
                      nullptr, DI_NORMAL);
}

BOOL CTool::DrawLine(HDC dc, int x1, int y1, int x2, int y2, COLORREF color, int width, int penStyle) {
    if (!dc) return FALSE;
    HPEN pen = CreatePen(penStyle, width, color);
    HGDIOBJ old = SelectObject(dc, pen);
    // LineTo stops one pixel short of the end point, so x2, y2 itself isn't drawn by a one-pixel
    // pen. The DC's current position is left changed.
    MoveToEx(dc, x1, y1, nullptr);
    const BOOL ok = LineTo(dc, x2, y2);
    SelectObject(dc, old);
    DeleteObject(pen);
    return ok;
}

BOOL CTool::Draw3DFrame(HDC dc, const RECT* rect, int rings, COLORREF light, COLORREF dark, int kind) {
    if (!dc || !rect) return FALSE;
    const LONG L = rect->left, T = rect->top, R = rect->right, B = rect->bottom;
    for (int i = 0; i < rings; ++i) {
        // Kind 1 swaps the colours in the inner rings, kind 2 in the outer ones, and other kinds
        // never swap. With four rings and kind 1, rings 0 and 1 have light at the top left, and
        // rings 2 and 3 have dark there. With an odd count the middle ring goes with the inner
        // half.
        bool swap = false;
        if (kind == 1) swap = i >= rings / 2;
        else if (kind == 2) swap = i < rings / 2;
        HPEN first = CreatePen(PS_SOLID, 1, swap ? dark : light);
        HPEN second = CreatePen(PS_SOLID, 1, swap ? light : dark);
        HGDIOBJ old = SelectObject(dc, first);
        // Starts at the bottom left, goes up and then right. The -1 is needed because the
        // rectangle's right and bottom lie just outside it.
        MoveToEx(dc, L + i, B - 1 - i, nullptr);
        LineTo(dc, L + i, T + i);
        LineTo(dc, R - 1 - i, T + i);
        // Changing the pen keeps the current position, so the second colour goes on from the top
        // right corner.
        SelectObject(dc, second);
        LineTo(dc, R - 1 - i, B - 1 - i);
        LineTo(dc, L + 1, B - 1 - i);
        SelectObject(dc, old);
        DeleteObject(first);
        DeleteObject(second);
    }
    return TRUE;
}

// Cuts the bitmap into nine pieces: the corners keep their size, edges stretch one way and the
// centre both ways. With 10 x 10 corners on a 100 x 50 target the centre becomes 80 x 30. Target
// and bitmap should each be larger than two corners, or the middle extents reach zero or below.
BOOL CTool::DrawStretchedFrame(HDC dc, HBITMAP bitmap, const RECT* dest, SIZE corner, const SIZE* bitmapSize) {
    if (!dc || !bitmap || !dest) return FALSE;
    // A size passed by the caller is taken as it is and saves querying the bitmap.
    const SIZE size = bitmapSize ? *bitmapSize : BitmapSize(bitmap);
    const int w = size.cx, h = size.cy, cx = corner.cx, cy = corner.cy;
    const LONG L = dest->left, T = dest->top, R = dest->right, B = dest->bottom;
    BitmapDC src(bitmap);
    HDC s = src.get();
    // Corners, unscaled.
    BitBlt(dc, L, T, cx, cy, s, 0, 0, SRCCOPY);
    BitBlt(dc, R - cx, T, cx, cy, s, w - cx, 0, SRCCOPY);
    BitBlt(dc, L, B - cy, cx, cy, s, 0, h - cy, SRCCOPY);
    BitBlt(dc, R - cx, B - cy, cx, cy, s, w - cx, h - cy, SRCCOPY);
    // Left and right edges, top and bottom edges, then the centre.
    StretchBlt(dc, L, T + cy, cx, B - T - 2 * cy, s, 0, cy, cx, h - 2 * cy, SRCCOPY);
    StretchBlt(dc, R - cx, T + cy, cx, B - T - 2 * cy, s, w - cx, cy, cx, h - 2 * cy, SRCCOPY);
    StretchBlt(dc, L + cx, T, R - L - 2 * cx, cy, s, cx, 0, w - 2 * cx, cy, SRCCOPY);
    StretchBlt(dc, L + cx, B - cy, R - L - 2 * cx, cy, s, cx, h - cy, w - 2 * cx, cy, SRCCOPY);
    return StretchBlt(dc, L + cx, T + cy, R - L - 2 * cx, B - T - 2 * cy, s, cx, cy, w - 2 * cx, h - 2 * cy, SRCCOPY);
}

BOOL CTool::DrawBitmapFrame(HDC dc, const RECT* rect, int border, HBITMAP bitmap) {
    if (!dc || !rect || !bitmap) return FALSE;
    const SIZE size = BitmapSize(bitmap);
    const int w = size.cx, h = size.cy, b = border;
    // Leaves at least one pixel between the borders, so the steps sx and sy are positive. With a
    // step of zero the loops below would never end.
    if (b <= 0 || 2 * b >= w || 2 * b >= h) return FALSE;
    const int sx = w - 2 * b, sy = h - 2 * b;
    const LONG L = rect->left, T = rect->top, R = rect->right, B = rect->bottom;
    BitmapDC src(bitmap);
    HDC s = src.get();
    // A 30 x 30 bitmap with border 10 repeats a 10 pixel strip. The strips start at the
    // rectangle's own corner, so they also cover the corner squares.
    for (LONG x = L; x < R; x += sx) {
        BitBlt(dc, x, T, sx, b, s, b, 0, SRCCOPY);
        BitBlt(dc, x, B - b, sx, b, s, b, h - b, SRCCOPY);
    }
    for (LONG y = T; y < B; y += sy) {
        BitBlt(dc, L, y, b, sy, s, 0, b, SRCCOPY);
        BitBlt(dc, R - b, y, b, sy, s, w - b, b, SRCCOPY);
    }
    // The corners must come last, to paint over the strip pieces lying in their place.
    BitBlt(dc, L, T, b, b, s, 0, 0, SRCCOPY);
    BitBlt(dc, R - b, T, b, b, s, w - b, 0, SRCCOPY);
    BitBlt(dc, L, B - b, b, b, s, 0, h - b, SRCCOPY);
    BitBlt(dc, R - b, B - b, b, b, s, w - b, h - b, SRCCOPY);
    return TRUE;
}

BOOL CTool::TileBitmap(HDC dc, const RECT* rect, HBITMAP bitmap, BOOL across, BOOL down, BOOL restrict) {
    if (!dc || !rect || !bitmap) return FALSE;
    const SIZE size = BitmapSize(bitmap);
    if (size.cx <= 0 || size.cy <= 0) return FALSE;
    HRGN saved = nullptr;
    if (restrict) {
        saved = CreateRectRgn(0, 0, 0, 0);
        // Only 1 means that the DC had a clip region. Otherwise saved becomes null, and selecting
        // null at the end removes the clipping again.
        if (GetClipRgn(dc, saved) != 1) {
            DeleteObject(saved);
            saved = nullptr;
        }
        HRGN clip = CreateRectRgnIndirect(rect);
        // SelectClipRgn works with a copy, so the region can be deleted at once.
        SelectClipRgn(dc, clip);
        DeleteObject(clip);
    }
    BitmapDC src(bitmap);
    // Both loops test after drawing, so at least one tile appears even in an empty rectangle. For
    // a 100 wide rectangle and a 40 wide tile, columns start at 0, 40 and 80. The last tile is
    // drawn whole, and only restrict cuts it at the edge.
    for (LONG y = rect->top;; y += size.cy) {
        for (LONG x = rect->left;; x += size.cx) {
            BitBlt(dc, x, y, size.cx, size.cy, src.get(), 0, 0, SRCCOPY);
            if (!across || x + size.cx >= rect->right) break;
        }
        if (!down || y + size.cy >= rect->bottom) break;
    }
    if (restrict) {
        // Puts the caller's clip region back, or none if there was none.
        SelectClipRgn(dc, saved);
        if (saved) DeleteObject(saved);
    }
    return TRUE;
}

BOOL CTool::DrawRectangle(HDC dc, const RECT* rect, COLORREF color, int penWidth, int penStyle) {
    if (!dc || !rect) return FALSE;
    HPEN pen = CreatePen(penStyle, penWidth, color);
    // The pen width selects the mode: above zero gives an outline with a hollow inside, zero or
    // less a rectangle filled with the same colour. The hollow brush is a stock object and needs
    // no deletion.
    HBRUSH solid = penWidth > 0 ? nullptr : CreateSolidBrush(color);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, solid ? static_cast<HGDIOBJ>(solid) : GetStockObject(HOLLOW_BRUSH));
    const BOOL ok = Rectangle(dc, rect->left, rect->top, rect->right, rect->bottom);
    // Both objects are deselected before deletion, since GDI doesn't delete a pen or brush that a
    // DC still holds.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    if (solid) DeleteObject(solid);
    return ok;
}

// Cuts rect at the left and right of bound and writes the cut values back to the caller. Top and
// bottom only decide whether there is anything to draw. Without bound the rectangle bounds itself,
// so nothing is cut.
BOOL CTool::DrawBoundedRect(HDC dc, RECT* rect, const RECT* bound, COLORREF color, BOOL fill) {
    if (!dc || !rect) return FALSE;
    const RECT b = bound ? *bound : *rect;
    // Rectangles that merely touch count as outside, because right and bottom are exclusive.
    if (rect->right <= b.left || rect->left >= b.right || rect->bottom <= b.top || rect->top >= b.bottom)
        return FALSE;
    // Noted before rect is overwritten, as the frame below has to know which sides were cut.
    const bool cutLeft = rect->left < b.left;
    const bool cutRight = rect->right > b.right;
    if (cutLeft) rect->left = b.left;
    if (cutRight) rect->right = b.right;
    if (rect->left >= rect->right || rect->top >= rect->bottom) return FALSE;
    if (fill) return FillSolid(dc, rect->left, rect->top, rect->right, rect->bottom, color);
    const LONG L = rect->left, T = rect->top, R = rect->right, B = rect->bottom;
    // The frame is 2 pixels thick and leaves out a cut side, so it looks as if it goes on past the
    // bound. A rect from 10 to 100 with a bound from 0 to 60 ends at 60 without a right edge.
    FillSolid(dc, L, T, R, T + 2, color);
    if (!cutRight) FillSolid(dc, R - 2, T, R, B, color);
    FillSolid(dc, L, B - 2, R, B, color);
    if (!cutLeft) FillSolid(dc, L, T, L + 2, B, color);
    return TRUE;
}

BOOL CTool::DebugDrawText(LPCWSTR label, double value, int x, int y) {
    CString text;
    // The spaces at the end paint over leftovers of a slightly longer earlier text, as a fresh DC
    // draws text on an opaque background.
    text.Format(L" %s  %f  ", label ? label : L"", value);
    return DebugDraw(text, x, y);
}

BOOL CTool::DebugDrawUInt(UINT value, int x, int y) {
    CString text;
    text.Format(L"  %u  ", value);
    return DebugDraw(text, x, y);
}

BOOL CTool::DebugDrawDouble(double value, int x, int y) {
    CString text;
    text.Format(L"  %f  ", value);
    return DebugDraw(text, x, y);
}

// Goes through the double version, so 5 shows as 5.000000.
BOOL CTool::DebugDrawInt(int value, int x, int y) { return DebugDrawDouble(static_cast<double>(value), x, y); }

BOOL CTool::GetBitmapHeader(HBITMAP bitmap, BITMAPINFO* info) {
    if (!bitmap || !info) return FALSE;
    // The clearing matters: a bit count of zero together with null bits makes GetDIBits fill in
    // only the header. If that call fails, width and height stay zero while TRUE is still
    // returned, so callers have to check the size.
    std::memset(info, 0, kHeaderBytes);
    info->bmiHeader.biSize = 40;
    HDC screen = GetDC(nullptr);
    GetDIBits(screen, bitmap, 0, 0, nullptr, info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    return TRUE;
}

// On success the caller owns the DC and must select *old back before deleting it. On failure *old
// isn't written.
HDC CTool::SelectBitmapIntoDC(HBITMAP bitmap, HGDIOBJ* old, BITMAPINFO* header) {
    if (!bitmap || !old) return nullptr;
    BITMAPINFO info;
    GetBitmapHeader(bitmap, &info);
    // Catches a bitmap whose header couldn't be read, since its size is then still zero.
    if (info.bmiHeader.biWidth <= 0 || info.bmiHeader.biHeight <= 0) return nullptr;
    if (header) std::memcpy(header, &info, kHeaderBytes);
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return nullptr;
    *old = SelectObject(dc, bitmap);
    return dc;
}

// ---- Colour and geometry ------------------------------------------------------------------------

COLORREF CTool::ScaleColor(COLORREF color, double red, double green, double blue) {
    // Each product is cut to a whole number and limited: 200 * 1.5 = 300 becomes 255, and 101 *
    // 0.5 = 50.5 becomes 50.
    return RGB(Clamp255(GetRValue(color) * red), Clamp255(GetGValue(color) * green), Clamp255(GetBValue(color) * blue));
}

COLORREF CTool::MakeColor(int red, int green, int blue) { return RGB(Clamp255(red), Clamp255(green), Clamp255(blue)); }

COLORREF CTool::HSVToColor(double hue, double saturation, double value) {
    const double s = saturation < 0 ? 0 : (saturation > 1 ? 1 : saturation);
    const double v = value < 0 ? 0 : (value > 1 ? 1 : value);
    const auto make = [](double r, double g, double b) {
        return MakeColor(static_cast<int>(r * 255), static_cast<int>(g * 255), static_cast<int>(b * 255));
    };
    // Without saturation the hue has no effect, so the result is a grey.
    if (s == 0) return make(v, v, v);
    // Adding one turn brings hues down to minus one turn into range.
    if (hue < 0) hue += kTwoPi;
    // k is the sixth of the circle and f the position within it. Hue pi/2 with full saturation and
    // value gives 1.5, so k = 1 and f = 0.5. Then p = 0 and q = 0.5, and case 1 returns (127, 255,
    // 0).
    int k = hue >= kTwoPi ? 0 : static_cast<int>(hue / kPi * 3);
    const double f = hue / (kPi / 3) - k;
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (k) {
        case 0: return make(v, t, p);
        case 1: return make(q, v, p);
        case 2: return make(p, v, t);
        case 3: return make(p, q, v);
        case 4: return make(t, p, v);
        default: return make(v, p, q);
    }
}

COLORREF CTool::PickColor(HWND owner, COLORREF initial, BOOL* chosen) {
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof(cc);
    cc.hwndOwner = owner;
    cc.rgbResult = initial;
    cc.lpCustColors = g_customColors;
    // Makes the dialog start at rgbResult, which holds the initial colour.
    cc.Flags = CC_RGBINIT;
    const BOOL picked = ChooseColorW(&cc);
    // Tells a cancelled dialog from one where the initial colour was confirmed, since both return
    // the same colour.
    if (chosen) *chosen = picked;
    return picked ? cc.rgbResult : initial;
}

COLORREF CTool::GetWindowPixel(HWND wnd, int x, int y) {
    if (!wnd) return 0;
    HDC dc = GetDC(wnd);
    if (!dc) return 0;
    const COLORREF pixel = GetPixel(dc, x, y);
    ReleaseDC(wnd, dc);
    return pixel & 0x00FFFFFF;
}

// Unlike the Win32 PtInRect, the right and bottom edges belong to the rectangle: x = 10 lies
// inside 0 to 10.
BOOL CTool::PtInRectInclusive(const RECT* rect, POINT point) {
    if (!rect) return FALSE;
    return rect->left <= point.x && point.x <= rect->right && rect->top <= point.y && point.y <= rect->bottom;
}

BOOL CTool::RectsOverlap(const RECT* a, const RECT* b) {
    if (!a || !b) return FALSE;
    // Sharing an edge is enough: 0 to 10 and 10 to 20 overlap.
    return a->right >= b->left && b->right >= a->left && a->bottom >= b->top && b->bottom >= a->top;
}

BOOL CTool::InflateRectNormalized(RECT* rect, int dx, int dy) {
    if (!rect) return FALSE;
    rect->left -= dx;
    rect->top -= dy;
    rect->right += dx;
    rect->bottom += dy;
    // A negative dx can push the sides past each other. 0 to 10 with dx = -8 becomes 8 to 2, which
    // is swapped to 2 to 8.
    if (rect->left > rect->right) std::swap(rect->left, rect->right);
    if (rect->top > rect->bottom) std::swap(rect->top, rect->bottom);
    return TRUE;
}

// Centres a box of the given proportions in source, shrinking it if needed but never enlarging it.
// A 200 x 50 box in a 100 x 100 source becomes 100 x 25, placed at 0, 37 to 100, 62.
BOOL CTool::FitRect(const RECT* source, RECT* result, int width, int height) {
    if (!source || !result) return FALSE;
    // A size that isn't positive has no proportions to keep, so the whole source is the answer.
    if (width <= 0 || height <= 0) {
        *result = *source;
        return TRUE;
    }
    const int W = source->right - source->left, H = source->bottom - source->top;
    int w = width, h = height;
    if (W < w) {
        h = W * h / w;
        w = W;
    }
    // Works on the size already reduced above, so both limits hold. Integer division may have made
    // h zero, and the test keeps it from being a divisor.
    if (H < h && h != 0) {
        w = H * w / h;
        h = H;
    }
    // The source size was taken earlier and each side is read before it is overwritten, so source
    // and result may be the same rectangle.
    result->left = (source->left + source->right - w) / 2;
    result->top = (source->top + source->bottom - h) / 2;
    result->right = result->left + w;
    result->bottom = result->top + h;
    return TRUE;
}

int CTool::RoundToInt(double x) {
    const double t = std::trunc(x);
    const double away = x < 0 ? t - 1 : t + 1;
    // The strict comparison sends exact halves towards zero: 2.6 gives 3, but 2.5 gives 2 and -2.5
    // gives -2.
    return std::fabs(away - x) < std::fabs(x - t) ? static_cast<int>(away) : static_cast<int>(t);
}

// ---- Text, numbers and fonts --------------------------------------------------------------------

int CTool::CountChars(LPCWSTR text) {
    if (!text) return 0;
    int count = 0;
    // The steps are CharNextW's, so the count may be lower than wcslen when it treats several code
    // units as one character.
    for (LPCWSTR p = text; *p; p = CharNextW(p)) ++count;
    return count;
}

// Shows as many decimals as the value needs, up to the limit.
BOOL CTool::SetDlgItemDouble(HWND dialog, int id, double value, int decimals) {
    if (!dialog) return FALSE;
    CString text;
    int k = 0;
    if (decimals > 0) {
        // Multiplies by ten until no fraction is left. 1.25 with a limit of 4 runs through 12.5 to
        // 125, so k = 2 and the text is 1.25.
        for (double v = value; k < decimals && v != std::trunc(v); v *= 10) ++k;
    }
    if (k == 0) {
        text.Format(L"%d", static_cast<int>(value));
    } else {
        CString format;
        // The doubled percent sign survives as one, so k = 2 builds the format %.2f.
        format.Format(L"%%.%df", k);
        text.Format(format.GetString(), value);
    }
    return SetDlgItemTextW(dialog, id, text.GetString());
}

double CTool::GetDlgItemDouble(HWND dialog, int id) {
    if (!dialog) return 0.0;
    wchar_t text[256] = {};
    // An empty field and a failed read both give 0.0, which looks the same as a typed zero.
    if (!GetDlgItemTextW(dialog, id, text, 256) || !text[0]) return 0.0;
    return std::wcstod(text, nullptr);
}

BOOL CTool::IsDigitChar(WCHAR c) { return c >= L'0' && c <= L'9'; }

BOOL CTool::IsHexChar(WCHAR c) { return IsDigitChar(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'); }

// Returns -1 for anything but a hex digit. ParseHex passes in only characters it has already
// tested.
int CTool::HexDigitValue(WCHAR c) {
    if (IsDigitChar(c)) return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// Reads the last run of hex digits and ignores what surrounds it: "0x1Fh" gives 1F, which is 31.
// No digits give 0, and of more than eight only the last eight count.
DWORD CTool::ParseHex(LPCWSTR text) {
    if (!text) return 0;
    const size_t length = std::wcslen(text);
    size_t end = length;
    while (end > 0 && !IsHexChar(text[end - 1])) --end;
    size_t start = end;
    while (start > 0 && IsHexChar(text[start - 1])) --start;
    DWORD value = 0;
    for (size_t i = start; i < end; ++i) value = (value << 4) | static_cast<DWORD>(HexDigitValue(text[i]));
    return value;
}

// Needs 32 hex digits in the grouping 8-4-4 and eight pairs. Other characters are skipped, so
// braces and dashes may be present or absent. Text after the last digit is ignored, and guid is
// written only once all the groups are complete.
BOOL CTool::ParseGuid(LPCWSTR text, GUID* guid) {
    if (!text || !guid) return FALSE;
    static const int kGroups[11] = {8, 4, 4, 2, 2, 2, 2, 2, 2, 2, 2};
    DWORD values[11] = {};
    int group = 0;
    std::wstring digits;
    for (LPCWSTR p = text; *p && group < 11; ++p) {
        if (!IsHexChar(*p)) continue;
        digits += *p;
        // A full group is converted and the collector emptied, so each ParseHex call sees exactly
        // one group.
        if (static_cast<int>(digits.size()) == kGroups[group]) {
            values[group++] = ParseHex(digits.c_str());
            digits.clear();
        }
    }
    if (group < 11) return FALSE;
    guid->Data1 = values[0];
    guid->Data2 = static_cast<WORD>(values[1]);
    guid->Data3 = static_cast<WORD>(values[2]);
    for (int i = 0; i < 8; ++i) guid->Data4[i] = static_cast<BYTE>(values[3 + i]);
    return TRUE;
}

// *owned must be null or come from new[]. A null text just frees the string.
LPWSTR CTool::ReplaceString(LPWSTR* owned, LPCWSTR text) {
    if (!owned) return nullptr;
    // The old string is gone before text is copied, so text must not point into it. The pointer is
    // cleared in between, so it doesn't dangle if the allocation throws.
    delete[] *owned;
    *owned = nullptr;
    if (text) {
        const size_t length = std::wcslen(text);
        *owned = new wchar_t[length + 1];
        std::wmemcpy(*owned, text, length + 1);
    }
    return *owned;
}

// The buffer must have room for one more character. An empty string also receives the character.
BOOL CTool::EnsureTrailingChar(LPWSTR text, WCHAR c) {
    if (!text) return FALSE;
    const size_t length = std::wcslen(text);
    if (length == 0 || text[length - 1] != c) {
        text[length] = c;
        text[length + 1] = 0;
    }
    return TRUE;
}

int CTool::PointsToHeight(int points) {
    HDC screen = GetDC(nullptr);
    if (!screen) return 0;
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // A negative height asks the font mapper for character height rather than cell height. 12
    // points at 96 dpi give 16, so the result is -16.
    return -RoundToInt(dpi * static_cast<double>(points) / 72.0);
}

int CTool::HeightToPoints(int height) {
    HDC screen = GetDC(nullptr);
    if (!screen) return 0;
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    if (!dpi) return 0;
    // The inverse of PointsToHeight: -16 at 96 dpi gives 12. A positive cell height comes out
    // negative.
    return -RoundToInt(height * 72.0 / dpi);
}

BOOL CTool::PickFont(HWND owner) {
    g_chooseFont.lStructSize = sizeof(g_chooseFont);
    g_chooseFont.hwndOwner = owner;
    // The dialog writes the choice straight into g_pickedFont, where GetPickedFont finds it.
    g_chooseFont.lpLogFont = &g_pickedFont;
    g_chooseFont.Flags = CF_SCREENFONTS | CF_EFFECTS;
    g_chooseFont.nFontType = SCREEN_FONTTYPE;
    g_chooseFont.lpfnHook = nullptr;
    g_chooseFont.lpTemplateName = nullptr;
    return ChooseFontW(&g_chooseFont);
}

// Points at the shared structure, so the contents change with a later PickFont.
LOGFONTW* CTool::GetPickedFont() { return &g_pickedFont; }

int CTool::GetTrueTypeFaceNames() {
    // A filled list is returned as it is, so fonts installed later don't appear. An empty one is
    // collected again on the next call.
    if (g_faceNames.GetSize() > 0) return static_cast<int>(g_faceNames.GetSize());
    g_faceNames.RemoveAll();
    HDC screen = GetDC(nullptr);
    if (!screen) return 0;
    LOGFONTW all{};
    // This character set with an empty face name asks for all the faces in all the character sets.
    all.lfCharSet = DEFAULT_CHARSET;
    EnumFontFamiliesExW(screen, &all, CollectTrueTypeFace, reinterpret_cast<LPARAM>(&g_faceNames), 0);
    ReleaseDC(nullptr, screen);
    return static_cast<int>(g_faceNames.GetSize());
}

// Empty until GetTrueTypeFaceNames has run.
const CStringArray& CTool::GetFaceNameCache() { return g_faceNames; }

COLORREF* CTool::GetCustomColors() { return g_customColors; }

// ---- Paths, folders and registry -----------------------------------------------------------------

BOOL CTool::GetSpecialFolder(LPWSTR buffer, int csidl) {
    if (!buffer) return FALSE;
    // A failed lookup shows as an empty string, not in the return value, so callers have to check
    // the text. The FALSE asks Windows not to create a missing folder.
    if (!SHGetSpecialFolderPathW(nullptr, buffer, csidl, FALSE)) buffer[0] = 0;
    return TRUE;
}

BOOL CTool::GetFileNamePart(LPCWSTR path, LPWSTR buffer) {
    if (!path || !buffer) return FALSE;
    std::wstring drive, dir, name, ext;
    if (!SplitPath(path, drive, dir, name, ext)) return FALSE;
    return CopyOut(name + ext, buffer);
}

BOOL CTool::GetProgramFolder(LPWSTR buffer) {
    if (!buffer) return FALSE;
    std::wstring drive, dir, name, ext;
    const std::wstring program = ProgramFile();
    if (program.empty() || !SplitPath(program.c_str(), drive, dir, name, ext)) return FALSE;
    std::wstring folder = drive + dir;
    // The result ends in a backslash, which GetProgramFilePath and GetProgramIniPath rely on when
    // they append a name.
    if (folder.empty() || folder.back() != L'\\') folder += L'\\';
    return CopyOut(folder, buffer);
}

BOOL CTool::GetProgramFilePath(LPCWSTR name, LPWSTR buffer) {
    if (!name || !buffer) return FALSE;
    wchar_t folder[MAX_PATH];
    if (!GetProgramFolder(folder)) return FALSE;
    return CopyOut(std::wstring(folder) + name, buffer);
}

BOOL CTool::GetTempFilePath(LPCWSTR name, LPWSTR buffer) {
    if (!name || !buffer) return FALSE;
    wchar_t folder[MAX_PATH] = {};
    const DWORD n = GetTempPathW(MAX_PATH, folder);
    // When the buffer is too small, GetTempPathW returns the size it needs, so n >= MAX_PATH means
    // that the folder wasn't filled in.
    if (!n || n >= MAX_PATH || !folder[0]) return FALSE;
    std::wstring path(folder);
    if (path.back() != L'\\') path += L'\\';
    return CopyOut(path + name, buffer);
}

BOOL CTool::GetProgramIniPath(LPWSTR buffer, LPCWSTR name, LPCWSTR extension) {
    if (!buffer) return FALSE;
    wchar_t folder[MAX_PATH];
    if (!GetProgramFolder(folder)) return FALSE;
    std::wstring base;
    // Without a name the program's own is used, so app.exe leads to app.ini in its folder.
    if (name) {
        base = name;
    } else {
        std::wstring drive, dir, ext;
        if (!SplitPath(ProgramFile().c_str(), drive, dir, base, ext)) return FALSE;
    }
    // The dot is added here, so the extension must come without one.
    return CopyOut(std::wstring(folder) + base + L"." + (extension ? extension : L"ini"), buffer);
}

// Rewrites path in place until no file has that name. If a.txt exists, infix "(" and suffix ")"
// give a(0).txt, then a(1).txt. The name is only tested, not reserved.
BOOL CTool::MakeUniquePath(LPWSTR path, LPCWSTR infix, LPCWSTR suffix) {
    if (!path) return FALSE;
    if (!FileExists(path)) return TRUE;
    std::wstring drive, dir, base, ext;
    if (!SplitPath(path, drive, dir, base, ext)) return FALSE;
    // Counters are tried in order; the bound only stops a folder that holds every name.
    for (int counter = 0; counter < 1000000; ++counter) {
        std::wstring name = base;
        if (infix) name += infix;
        name += std::to_wstring(counter);
        // The suffix closes what the infix opened, so it is ignored without one.
        if (infix && suffix) name += suffix;
        const std::wstring candidate = drive + dir + name + ext;
        // Later counters never make the name shorter, so there is no point in going on.
        if (candidate.size() >= MAX_PATH) return FALSE;
        if (!FileExists(candidate.c_str())) return CopyOut(candidate, path);
    }
    return FALSE;
}

BOOL CTool::ChangeExtension(LPWSTR path, LPCWSTR extension) {
    if (!path || !extension) return FALSE;
    // Accepts both "txt" and ".txt".
    if (*extension == L'.') ++extension;
    std::wstring drive, dir, base, ext;
    if (!SplitPath(path, drive, dir, base, ext)) return FALSE;
    // The split extension carries its dot, which is dropped for the comparison.
    const std::wstring present = ext.empty() ? ext : ext.substr(1);
    // Case doesn't count, so A.TXT keeps its spelling when "txt" is asked for.
    if (_wcsicmp(present.c_str(), extension) == 0) return TRUE;
    return CopyOut(drive + dir + base + L"." + extension, path);
}

BOOL CTool::RegReadBinary(void* buffer, DWORD size, LPCWSTR valueName, LPCWSTR keyPath, HKEY root) {
    if (!buffer || !keyPath || !root) return FALSE;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
    DWORD bytes = size;
    // A value larger than size fails instead of being cut. A smaller one succeeds and leaves the
    // rest of the buffer as it was.
    const LONG result = RegQueryValueExW(key, valueName, nullptr, nullptr, static_cast<BYTE*>(buffer), &bytes);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

BOOL CTool::RegReadDword(DWORD* value, LPCWSTR valueName, LPCWSTR keyPath, HKEY root) {
    if (!value || !keyPath || !root) return FALSE;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
    // Read into a local first, so *value stays unchanged if the read fails or the value has
    // another type.
    DWORD type = 0, data = 0, bytes = sizeof(data);
    const LONG result = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&data), &bytes);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_DWORD) return FALSE;
    *value = data;
    return TRUE;
}

BOOL CTool::RegWriteString(LPCWSTR text, LPCWSTR valueName, LPCWSTR keyPath, HKEY root) {
    if (!text || !keyPath || !root) return FALSE;
    HKEY key = nullptr;
    // Opens the key, or creates it if it doesn't exist.
    if (RegCreateKeyExW(root, keyPath, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return FALSE;
    // The size is in bytes and includes the terminator, as REG_SZ expects: "ab" takes 6 bytes with
    // 2-byte characters.
    const DWORD bytes = static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t));
    const LONG result = RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

BOOL CTool::RegWriteDword(DWORD value, LPCWSTR valueName, LPCWSTR keyPath, HKEY root) {
    if (!keyPath || !root) return FALSE;
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, keyPath, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return FALSE;
    const LONG result = RegSetValueExW(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

// ---- Windows, files, resources and versions --------------------------------------------------------

BOOL CTool::CenterWindowOn(HWND wnd, HWND reference) {
    if (!wnd) return FALSE;
    RECT window{}, ref{};
    GetWindowRect(wnd, &window);
    // Without a reference window the desktop is used.
    GetWindowRect(reference ? reference : GetDesktopWindow(), &ref);
    const int w = window.right - window.left, h = window.bottom - window.top;
    int left = ref.left + ((ref.right - ref.left) - w) / 2;
    int top = ref.top + ((ref.bottom - ref.top) - h) / 2;
    const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    // Right and bottom are corrected before left and top, so a window larger than the screen keeps
    // its top left corner visible.
    if (left + w > screenW) left = screenW - w;
    if (top + h > screenH) top = screenH - h;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    return SetWindowPos(wnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CTool::RedrawWindowTree(HWND wnd) {
    if (!wnd) return FALSE;
    InvalidateRect(wnd, nullptr, TRUE);
    // Paints at once instead of waiting for the message loop, so a parent is painted before its
    // children.
    UpdateWindow(wnd);
    for (HWND child = GetWindow(wnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        RedrawWindowTree(child);
    return TRUE;
}

BOOL CTool::RemoveCaption(HWND wnd) {
    if (!wnd) return FALSE;
    const LONG style = GetWindowLongW(wnd, GWL_STYLE);
    SetWindowLongW(wnd, GWL_STYLE, style & ~WS_CAPTION);
    // Windows caches the frame, so the new style takes effect only with SWP_FRAMECHANGED. Position
    // and size are ignored because of the other flags.
    SetWindowPos(wnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

BOOL CTool::FileExists(LPCWSTR path) {
    if (!path || !*path) return FALSE;
    const DWORD attributes = GetFileAttributesW(path);
    // A directory of that name doesn't count as a file.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL CTool::DirectoryExists(LPCWSTR path) {
    if (!path || !*path) return FALSE;
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL CTool::IsFileInUse(LPCWSTR path) {
    if (!FileExists(path)) return FALSE;
    // Asks for write access without sharing, which fails as long as another handle has the file
    // open for reading or writing. Other refusals, such as a read-only file, also count as in use,
    // while a missing file doesn't.
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return TRUE;
    CloseHandle(file);
    return FALSE;
}

DWORD CTool::GetFileSizeLow(LPCWSTR path) {
    if (!path) return 0;
    // Access 0 is enough to query the size and doesn't need read permission on the contents.
    HANDLE file = CreateFileW(path, 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    const DWORD low = GetFileSize(file, nullptr);
    CloseHandle(file);
    // Only the low 32 bits are returned, so a file of 5 GB reports 1 GB. GetFileSize64 gives the
    // full size.
    return low == INVALID_FILE_SIZE ? 0 : low;
}

double CTool::GetFileSize64(LPCWSTR path) {
    if (!path) return 0.0;
    HANDLE file = CreateFileW(path, 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0.0;
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    CloseHandle(file);
    // The high part counts units of 2^32 bytes: high 1 and low 1073741824 make 5368709120. A
    // double holds such sums exactly up to 2^53.
    return static_cast<double>(high) * 4294967296.0 + static_cast<double>(low);
}

double CTool::GetDiskFreeBytes(LPCWSTR folder, BOOL* ok) {
    // Cleared first, so any early return reports failure. This is how a full disk differs from a
    // failed query, as both return 0.
    if (ok) *ok = FALSE;
    if (!folder) return 0.0;
    ULARGE_INTEGER available{}, total{}, free{};
    if (!GetDiskFreeSpaceExW(folder, &available, &total, &free)) return 0.0;
    if (ok) *ok = TRUE;
    // Free space of the whole volume, which may be more than the caller's quota allows.
    return static_cast<double>(free.QuadPart);
}

BOOL CTool::SetFileTimes(LPCWSTR path, FILETIME time) {
    if (!FileExists(path)) return FALSE;
    HANDLE file = CreateFileW(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    // Creation, last access and last write all receive the same time.
    const BOOL ok = SetFileTime(file, &time, &time, &time);
    CloseHandle(file);
    return ok;
}

BOOL CTool::ExtractResourceToFile(LPCWSTR target, HMODULE module, LPCWSTR name, LPCWSTR type) {
    if (!target || !name || !type) return FALSE;
    HRSRC found = FindResourceW(module, name, type);
    if (!found) return FALSE;
    HGLOBAL loaded = LoadResource(module, found);
    const DWORD size = SizeofResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    // Tested before the file is opened, because CREATE_ALWAYS would empty an existing target even
    // when there is nothing to write.
    if (!data) return FALSE;
    HANDLE file = CreateFileW(target, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, data, size, &written, nullptr);
    CloseHandle(file);
    // A short write counts as failure too, but the incomplete file stays on disk.
    return ok && written == size;
}

BOOL CTool::LoadTextResource(CStringA& text, HMODULE module, LPCWSTR name, LPCWSTR type) {
    // Emptied first, so no old text remains after a failure.
    text.Empty();
    if (!name || !type) return FALSE;
    HRSRC found = FindResourceW(module, name, type);
    if (!found) return FALSE;
    HGLOBAL loaded = LoadResource(module, found);
    const DWORD size = SizeofResource(module, found);
    const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (!data) return FALSE;
    // Resource data has no terminator of its own, so the length has to be passed.
    text.SetString(data, static_cast<int>(size));
    return TRUE;
}

BOOL CTool::GetProductVersion(LPCWSTR path, LPWSTR buffer) {
    if (!path || !buffer) return FALSE;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (!size) return FALSE;
    std::string block(size, '\0');
    if (!GetFileVersionInfoW(path, 0, size, block.data())) return FALSE;
    WORD* translation = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
        !translation || length < 4)
        return FALSE;
    CString key;
    // The version strings are filed under language and code page as hex digits: 0x0409 and 0x04b0
    // give 040904b0. Only the first pair in the file is tried.
    key.Format(L"\\StringFileInfo\\%04x%04x\\ProductVersion", translation[0], translation[1]);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(block.data(), key.GetString(), reinterpret_cast<void**>(&value), &length) || !value)
        return FALSE;
    // The value points into block, so it must be copied before block is destroyed.
    return CopyOut(value, buffer);
}

BOOL CTool::ResolveShortcut(LPCWSTR link, LPWSTR buffer) {
    if (!link || !buffer || !FileExists(link)) return FALSE;
    // CoInitialize also succeeds when COM is already running on this thread, and each success
    // needs its own CoUninitialize. If it fails because the thread uses another mode, COM is still
    // usable, so the work goes on without the closing call.
    const bool comStarted = SUCCEEDED(CoInitialize(nullptr));
    BOOL resolved = FALSE;
    IShellLinkW* shellLink = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&shellLink))) &&
        shellLink) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) && file) {
            // Reads the target stored in the link without searching for it, so the path may name
            // something that no longer exists.
            if (SUCCEEDED(file->Load(link, 0)) &&
                SUCCEEDED(shellLink->GetPath(buffer, MAX_PATH, nullptr, SLGP_UNCPRIORITY)))
                resolved = TRUE;
            file->Release();
        }
        // Both interfaces are released before COM is shut down.
        shellLink->Release();
    }
    if (comStarted) CoUninitialize();
    return resolved;
}

BOOL CTool::SetPowerOffActive(BOOL active, BOOL* old) {
    if (!old) return FALSE;
    // The old setting is read first so that the caller can restore it. If it can't be read,
    // nothing is changed.
    if (!SystemParametersInfoW(SPI_GETPOWEROFFACTIVE, 0, old, 0)) return FALSE;
    return SystemParametersInfoW(SPI_SETPOWEROFFACTIVE, active ? TRUE : FALSE, nullptr, 0);
}

BOOL CTool::IsWindowsNT() {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    return GetVersionExW(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// ---- Formatting -----------------------------------------------------------------------------------

BOOL CTool::FormatFileSize(double bytes, LPWSTR buffer) {
    if (!buffer) return FALSE;
    static const wchar_t* const kUnits[] = {L"KB", L"MB", L"GB"};
    int unit = -1;
    for (int i = 0; i < 3; ++i) {
        // Takes the first unit whose next power of 1024 is above the size. 1572864 bytes is not
        // below 1024^2 but is below 1024^3, so the unit is MB and the value 1.5. Sizes under 1 KB
        // still use KB, and from 1024^4 on no unit fits and the call fails.
        if (std::pow(1024.0, i + 2) > bytes) {
            unit = i;
            break;
        }
    }
    if (unit < 0) return FALSE;
    const double v = bytes / std::pow(1024.0, unit + 1);
    CString text;
    // A fraction under a tenth is dropped, so 2.05 KB shows as 2KB, while 1.5 MB shows as 1.5MB.
    if (std::fabs(v - std::trunc(v)) >= 0.1)
        text.Format(L"%.1f%s", v, kUnits[unit]);
    else
        text.Format(L"%d%s", static_cast<int>(v), kUnits[unit]);
    std::wcscpy(buffer, text.GetString());
    return TRUE;
}

BOOL CTool::FormatTime(CString& text, DWORD milliseconds, double frameRate, UINT idHundredths, UINT idSeconds,
                       UINT idFrames) {
    // 3723500 ms gives 1 hour with 123500 left, of which 3500 belong to the seconds, so there are
    // 2 minutes and 3.5 seconds.
    const DWORD hours = milliseconds / 3600000;
    const DWORD withinHour = milliseconds % 3600000;
    const DWORD secondsMs = withinHour % 60000;
    const DWORD minutes = (withinHour - secondsMs) / 60000;
    const double seconds = secondsMs / 1000.0;
    const double whole = std::trunc(seconds);
    // The sign of frameRate selects the last field: negative for hundredths, positive for frames,
    // zero for none. For 3.5 seconds, hundredths give 50 and 25 frames per second give 12, as 12.5
    // rounds towards zero.
    if (frameRate < 0) {
        const CString format = FormatFromTable(idHundredths, L"%d:%02d:%02d.%02d");
        text.Format(format.GetString(), static_cast<int>(hours), static_cast<int>(minutes), static_cast<int>(whole),
                    static_cast<int>(std::trunc((seconds - whole) * 100)));
    } else if (frameRate > 0) {
        const CString format = FormatFromTable(idFrames, L"%d:%02d:%02d.%02d");
        text.Format(format.GetString(), static_cast<int>(hours), static_cast<int>(minutes), static_cast<int>(whole),
                    RoundToInt(frameRate * (seconds - whole)));
    } else {
        // Without a last field the seconds are rounded rather than cut, with halves going down:
        // 3.6 gives 4 and 3.5 gives 3.
        const CString format = FormatFromTable(idSeconds, L"%d:%02d:%02d");
        text.Format(format.GetString(), static_cast<int>(hours), static_cast<int>(minutes), RoundToInt(seconds));
    }
    return TRUE;
}

}  // namespace Ferrin

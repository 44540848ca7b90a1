#include "app/ui/ui_tool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cwchar>

#include "app/base/tool.h"
#include "platform/base/codepage.h"
#include "platform/base/crtstring.h"
#include "platform/base/wintime.h"
#include "platform/gui/shell/shlobj.h"
#include "platform/kernel/crtfile.h"
#include "platform/kernel/drivetable.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/module.h"
#include "platform/kernel/sync.h"

int CTool::s_debugText = 1;
COLORREF CTool::s_customColors[16] = {};
CHOOSEFONTW CTool::s_chooseFont = {};
LOGFONTW CTool::s_logFont = {};
CStringArray CTool::s_fontNames;
DWORD CTool::s_lastTick = 0;

namespace {

void DrawDebugText(const CString& text, int x, int y)
{
    HDC screen = ::GetDC(nullptr);
    if (!screen)
        return;
    ::TextOutW(screen, x, y, text, text.GetLength());
    ::ReleaseDC(nullptr, screen);
}

// A memory DC compatible with the screen, for reading bitmaps.
struct ScreenDC {
    HDC dc = ::GetDC(nullptr);
    ~ScreenDC()
    {
        if (dc)
            ::ReleaseDC(nullptr, dc);
    }
};

BOOL BitmapSize(HBITMAP bitmap, int* width, int* height)
{
    BITMAP bm{};
    if (!bitmap || ::GetObjectW(bitmap, sizeof(bm), &bm) == 0)
        return FALSE;
    *width = bm.bmWidth;
    *height = bm.bmHeight;
    return bm.bmWidth > 0 && bm.bmHeight > 0;
}

void SplitPath(const WCHAR* path, WCHAR* drive, WCHAR* dir, WCHAR* name, WCHAR* ext)
{
    _wsplitpath(path, drive, dir, name, ext);
}

}  // namespace

// ---- drawing and windows ------------------------------------------------------------------

void CTool::DebugText(const WCHAR* label, double value, int x, int y)
{
    if (!s_debugText)
        return;
    CString text;
    text.Format(L" %s  %f  ", label ? label : L"", value);
    DrawDebugText(text, x, y);
}

void CTool::DebugUInt(const WCHAR*, unsigned value, int x, int y)
{
    if (!s_debugText)
        return;
    CString text;
    text.Format(L"  %u  ", value);
    DrawDebugText(text, x, y);
}

void CTool::DebugDouble(const WCHAR*, double value, int x, int y)
{
    if (!s_debugText)
        return;
    CString text;
    text.Format(L"  %f  ", value);
    DrawDebugText(text, x, y);
}

void CTool::DebugInt(const WCHAR* label, int value, int x, int y)
{
    DebugDouble(label, static_cast<double>(value), x, y);
}

BOOL CTool::BlitBitmap(HDC target, HBITMAP bitmap, const RECT* rect)
{
    if (!target || !bitmap || !rect)
        return FALSE;
    HDC mem = ::CreateCompatibleDC(target);
    if (!mem)
        return FALSE;
    HGDIOBJ old = ::SelectObject(mem, bitmap);
    BOOL ok = ::BitBlt(target, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, mem, 0, 0,
                       SRCCOPY);
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
    return ok;
}

BOOL CTool::DrawIconIntoBitmap(HBITMAP bitmap, HICON icon, const RECT* rect)
{
    if (!bitmap || !icon || !rect)
        return FALSE;
    HGDIOBJ old = nullptr;
    HDC mem = SelectBitmapIntoDC(bitmap, &old, nullptr);
    if (!mem)
        return FALSE;
    BOOL ok = ::DrawIconEx(mem, rect->left, rect->top, icon, rect->right - rect->left, rect->bottom - rect->top, 0,
                           nullptr, DI_NORMAL);
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
    return ok;
}

void CTool::DrawLine(CDC* dc, int x1, int y1, int x2, int y2, COLORREF color, int width, int penStyle)
{
    if (!dc || !dc->GetSafeHdc())
        return;
    CPen pen(penStyle, width, color);
    CPen* old = dc->SelectObject(&pen);
    dc->MoveTo(x1, y1);
    dc->LineTo(x2, y2);
    dc->SelectObject(old);
}

void CTool::DrawBevel(CDC* dc, const RECT* rect, int depth, COLORREF first, COLORREF second, int mode)
{
    if (!dc || !dc->GetSafeHdc() || !rect)
        return;
    CPen firstPen(PS_SOLID, 1, first), secondPen(PS_SOLID, 1, second);
    CPen* old = dc->SelectObject(&firstPen);
    for (int i = 0; i < depth; ++i) {
        RECT r = {rect->left + i, rect->top + i, rect->right - i, rect->bottom - i};
        if (r.right - r.left < 1 || r.bottom - r.top < 1)
            break;
        bool swap = (mode == 1 && i >= depth / 2) || (mode == 2 && i < depth / 2);
        CPen* leftTop = swap ? &secondPen : &firstPen;
        CPen* rightBottom = swap ? &firstPen : &secondPen;
        dc->SelectObject(leftTop);
        dc->MoveTo(r.left, r.bottom - 1);
        dc->LineTo(r.left, r.top);
        dc->LineTo(r.right, r.top);
        dc->SelectObject(rightBottom);
        dc->MoveTo(r.right - 1, r.top + 1);
        dc->LineTo(r.right - 1, r.bottom - 1);
        dc->LineTo(r.left, r.bottom - 1);
    }
    dc->SelectObject(old);
}

BOOL CTool::DrawRectangle(CDC* dc, const RECT* rect, COLORREF color, int width)
{
    if (!dc || !dc->GetSafeHdc() || !rect)
        return FALSE;
    CPen pen(PS_SOLID, width, color);
    CBrush brush(color);
    CPen* oldPen = dc->SelectObject(&pen);
    CGdiObject* oldBrush = width == 0 ? dc->SelectObject(&brush) : dc->SelectStockObject(NULL_BRUSH);
    BOOL ok = dc->Rectangle(rect);
    dc->SelectObject(oldPen);
    if (oldBrush)
        dc->SelectObject(oldBrush);
    return ok;
}

void CTool::DrawLimitedFrame(CDC* dc, RECT* frame, const RECT* limit, COLORREF color, BOOL fill)
{
    if (!dc || !dc->GetSafeHdc() || !frame)
        return;
    RECT bounds = limit ? *limit : *frame;
    bool cutLeft = frame->left < bounds.left;
    bool cutRight = frame->right > bounds.right;
    if (cutLeft)
        frame->left = bounds.left;
    if (cutRight)
        frame->right = bounds.right;
    if (frame->right <= frame->left || frame->bottom <= frame->top)
        return;
    const RECT& f = *frame;
    if (fill) {
        dc->FillSolidRect(&f, color);
        return;
    }
    // A 2-pixel outline: top and bottom always, each vertical side only where it was not cut.
    dc->FillSolidRect(f.left, f.top, f.right - f.left, 2, color);
    dc->FillSolidRect(f.left, f.bottom - 2, f.right - f.left, 2, color);
    if (!cutLeft)
        dc->FillSolidRect(f.left, f.top, 2, f.bottom - f.top, color);
    if (!cutRight)
        dc->FillSolidRect(f.right - 2, f.top, 2, f.bottom - f.top, color);
}

void CTool::TileBitmap(CDC* dc, const RECT* rect, HBITMAP bitmap, BOOL across, BOOL down)
{
    if (!dc || !dc->GetSafeHdc() || !rect || !bitmap)
        return;
    BITMAP bm{};
    if (::GetObjectW(bitmap, sizeof(bm), &bm) == 0 || bm.bmWidth <= 0 || bm.bmHeight <= 0)
        return;
    const int bw = bm.bmWidth, bh = bm.bmHeight;
    HDC mem = ::CreateCompatibleDC(dc->GetSafeHdc());
    if (!mem)
        return;
    HGDIOBJ old = ::SelectObject(mem, bitmap);
    int saved = dc->SaveDC();
    dc->IntersectClipRect(rect);
    const int cols = across ? std::max(1, (static_cast<int>(rect->right - rect->left) + bw - 1) / bw) : 1;
    const int rows = down ? std::max(1, (static_cast<int>(rect->bottom - rect->top) + bh - 1) / bh) : 1;
    // Many tiles (a progress bar's narrow strip, a page background) are laid out once in a
    // 32-bit work bitmap by doubling what is already there, and go to the DC in one copy:
    // one copy per tile costs a full blit each time. A 32-bit copy of the tile is exact, so
    // the DC sees the same pixels; a monochrome tile, whose colours come from the target
    // DC's text and background colours, is copied tile by tile as before.
    HDC work = nullptr;
    HBITMAP workBitmap = nullptr;
    if (cols * rows > 2 && bm.bmBitsPixel != 1) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = cols * bw;
        bi.bmiHeader.biHeight = -rows * bh;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        workBitmap = ::CreateDIBSection(dc->GetSafeHdc(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        work = workBitmap ? ::CreateCompatibleDC(dc->GetSafeHdc()) : nullptr;
    }
    if (work) {
        const int width = cols * bw, height = rows * bh;
        HGDIOBJ workOld = ::SelectObject(work, workBitmap);
        ::BitBlt(work, 0, 0, bw, bh, mem, 0, 0, SRCCOPY);
        for (int done = bw; done < width; done *= 2)
            ::BitBlt(work, done, 0, std::min(done, width - done), bh, work, 0, 0, SRCCOPY);
        for (int done = bh; done < height; done *= 2)
            ::BitBlt(work, 0, done, width, std::min(done, height - done), work, 0, 0, SRCCOPY);
        ::BitBlt(dc->GetSafeHdc(), rect->left, rect->top, width, height, work, 0, 0, SRCCOPY);
        ::SelectObject(work, workOld);
        ::DeleteDC(work);
    } else {
        int y = rect->top;
        do {
            int x = rect->left;
            do {
                ::BitBlt(dc->GetSafeHdc(), x, y, bw, bh, mem, 0, 0, SRCCOPY);
                x += bw;
            } while (across && x < rect->right);
            y += bh;
        } while (down && y < rect->bottom);
    }
    if (workBitmap)
        ::DeleteObject(workBitmap);
    dc->RestoreDC(saved);
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
}

void CTool::DrawFrameFromBitmap(CDC* dc, const RECT* rect, int n, HBITMAP bitmap)
{
    if (!dc || !dc->GetSafeHdc() || !rect || !bitmap || n < 0)
        return;
    int bw = 0, bh = 0;
    if (!BitmapSize(bitmap, &bw, &bh) || bw <= 2 * n || bh <= 2 * n)
        return;
    HDC target = dc->GetSafeHdc();
    HDC mem = ::CreateCompatibleDC(target);
    if (!mem)
        return;
    HGDIOBJ old = ::SelectObject(mem, bitmap);
    const RECT& r = *rect;
    int stripW = bw - 2 * n, stripH = bh - 2 * n;
    int saved = ::SaveDC(target);
    // Edge strips first, each confined to the space between its corners.
    ::IntersectClipRect(target, r.left + n, r.top, r.right - n, r.bottom);
    for (int x = r.left + n; x < r.right - n; x += stripW) {
        ::BitBlt(target, x, r.top, stripW, n, mem, n, 0, SRCCOPY);
        ::BitBlt(target, x, r.bottom - n, stripW, n, mem, n, bh - n, SRCCOPY);
    }
    ::RestoreDC(target, saved);
    saved = ::SaveDC(target);
    ::IntersectClipRect(target, r.left, r.top + n, r.right, r.bottom - n);
    for (int y = r.top + n; y < r.bottom - n; y += stripH) {
        ::BitBlt(target, r.left, y, n, stripH, mem, 0, n, SRCCOPY);
        ::BitBlt(target, r.right - n, y, n, stripH, mem, bw - n, n, SRCCOPY);
    }
    ::RestoreDC(target, saved);
    ::BitBlt(target, r.left, r.top, n, n, mem, 0, 0, SRCCOPY);
    ::BitBlt(target, r.right - n, r.top, n, n, mem, bw - n, 0, SRCCOPY);
    ::BitBlt(target, r.left, r.bottom - n, n, n, mem, 0, bh - n, SRCCOPY);
    ::BitBlt(target, r.right - n, r.bottom - n, n, n, mem, bw - n, bh - n, SRCCOPY);
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
}

COLORREF CTool::GetPixelColor(HWND window, int x, int y)
{
    HDC dc = ::GetDC(window);
    if (!dc)
        return 0;
    COLORREF color = ::GetPixel(dc, x, y);
    ::ReleaseDC(window, dc);
    return color & 0xFFFFFF;
}

BOOL CTool::GetBitmapHeader(HBITMAP bitmap, BITMAPINFO* info)
{
    if (!bitmap || !info)
        return FALSE;
    memset(info, 0, sizeof(BITMAPINFOHEADER) + sizeof(RGBQUAD));
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    ScreenDC screen;
    if (!screen.dc)
        return FALSE;
    return ::GetDIBits(screen.dc, bitmap, 0, 0, nullptr, info, DIB_RGB_COLORS) != 0;
}

HDC CTool::SelectBitmapIntoDC(HBITMAP bitmap, HGDIOBJ* old, BITMAPINFOHEADER* copy)
{
    int w = 0, h = 0;
    if (!BitmapSize(bitmap, &w, &h))
        return nullptr;
    ScreenDC screen;
    HDC mem = ::CreateCompatibleDC(screen.dc);
    if (!mem)
        return nullptr;
    HGDIOBJ previous = ::SelectObject(mem, bitmap);
    if (old)
        *old = previous;
    if (copy) {
        BITMAPINFO info;
        if (GetBitmapHeader(bitmap, &info))
            *copy = info.bmiHeader;
    }
    return mem;
}

BOOL CTool::CenterWindow(HWND window, HWND over)
{
    if (!window)
        return FALSE;
    RECT r{}, o{};
    if (!::GetWindowRect(window, &r))
        return FALSE;
    if (!::GetWindowRect(over ? over : ::GetDesktopWindow(), &o))
        return FALSE;
    int w = r.right - r.left, h = r.bottom - r.top;
    POINT topLeft = {(o.left + o.right) / 2 - w / 2, (o.top + o.bottom) / 2 - h / 2};
    HWND parent = ::GetParent(window);
    if (parent && (::GetWindowLongW(window, GWL_STYLE) & WS_CHILD))
        ::ScreenToClient(parent, &topLeft);
    return ::SetWindowPos(window, nullptr, topLeft.x, topLeft.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CTool::RedrawWindowTree(HWND window)
{
    if (!window)
        return;
    ::InvalidateRect(window, nullptr, FALSE);
    ::UpdateWindow(window);
    for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        RedrawWindowTree(child);
}

void CTool::RemoveCaption(HWND window)
{
    if (!window)
        return;
    LONG style = ::GetWindowLongW(window, GWL_STYLE);
    ::SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(style & 0xFF3FFFFF));
    ::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                   SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(window, nullptr, TRUE);
    ::UpdateWindow(window);
}

// ---- geometry, colours and fonts ------------------------------------------------------------

BOOL CTool::PtInRectInclusive(const RECT* rect, const POINT* point)
{
    if (!rect || !point)
        return FALSE;
    return point->x >= rect->left && point->x <= rect->right && point->y >= rect->top && point->y <= rect->bottom;
}

RECT* CTool::InflateNormalize(RECT* rect, int dx, int dy)
{
    return Ferrin::CTool::InflateRectNormalized(rect, dx, dy) ? rect : nullptr;
}

BOOL CTool::FitRect(const RECT* area, RECT* out, int width, int height)
{
    return Ferrin::CTool::FitRect(area, out, width, height);
}

int CTool::Round(double value)
{
    double whole = std::floor(value);
    double frac = value - whole;
    if (frac > 0.5)
        return static_cast<int>(whole + 1);
    if (frac < 0.5)
        return static_cast<int>(whole);
    // Exactly half way: the neighbour closer to zero.
    return static_cast<int>(value > 0 ? whole : whole + 1);
}

COLORREF CTool::ScaleColor(COLORREF color, double kRed, double kGreen, double kBlue)
{
    auto scale = [](int channel, double k) {
        double v = channel * k;
        if (v < 0)
            v = 0;
        if (v > 255)
            v = 255;
        return static_cast<int>(v);
    };
    return RGB(scale(GetRValue(color), kRed), scale(GetGValue(color), kGreen), scale(GetBValue(color), kBlue));
}

COLORREF CTool::MakeColor(int red, int green, int blue)
{
    auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    return RGB(clamp(red), clamp(green), clamp(blue));
}

COLORREF CTool::ChooseColorDialog(HWND owner, COLORREF initial, BOOL* chosen)
{
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof(cc);
    cc.hwndOwner = owner;
    cc.rgbResult = initial;
    cc.lpCustColors = s_customColors;
    cc.Flags = CC_RGBINIT;
    BOOL ok = ::ChooseColorW(&cc);
    if (chosen)
        *chosen = ok ? TRUE : FALSE;
    return ok ? cc.rgbResult : initial;
}

BOOL CTool::ChooseFontDialog(HWND owner)
{
    s_chooseFont.lStructSize = sizeof(s_chooseFont);
    s_chooseFont.hwndOwner = owner;
    s_chooseFont.lpLogFont = &s_logFont;
    s_chooseFont.Flags = CF_SCREENFONTS | CF_EFFECTS | CF_INITTOLOGFONTSTRUCT;
    return ::ChooseFontW(&s_chooseFont);
}

int CTool::PointsToHeight(int points)
{
    ScreenDC screen;
    if (!screen.dc)
        return 0;
    return -Round(points * ::GetDeviceCaps(screen.dc, LOGPIXELSY) / 72.0);
}

int CTool::HeightToPoints(int height)
{
    ScreenDC screen;
    if (!screen.dc)
        return 0;
    int dpi = ::GetDeviceCaps(screen.dc, LOGPIXELSY);
    if (dpi == 0)
        return 0;
    return -Round(height * 72.0 / dpi);
}

namespace {
int AddFontName(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM)
{
    const auto* full = reinterpret_cast<const ENUMLOGFONTEXW*>(font);
    CString name = full->elfFullName[0] ? full->elfFullName : font->lfFaceName;
    for (INT_PTR i = 0; i < CTool::s_fontNames.GetSize(); ++i)
        if (CTool::s_fontNames[i] == name)
            return 1;
    CTool::s_fontNames.Add(name);
    return 1;
}
}  // namespace

int CTool::GetFontNames()
{
    if (s_fontNames.GetSize() == 0) {
        ScreenDC screen;
        if (!screen.dc)
            return 0;
        LOGFONTW lf{};
        lf.lfCharSet = DEFAULT_CHARSET;
        ::EnumFontFamiliesExW(screen.dc, &lf, AddFontName, 0, 0);
    }
    return static_cast<int>(s_fontNames.GetSize());
}

// ---- numbers, time and text ------------------------------------------------------------------

BOOL CTool::SetDlgItemDouble(HWND dialog, int id, double value, int maxDecimals)
{
    CString text;
    if (maxDecimals <= 0) {
        text.Format(L"%d", static_cast<int>(value));
    } else {
        int decimals = 0;
        double v = value;
        while (decimals < maxDecimals && v != std::trunc(v)) {
            v *= 10;
            ++decimals;
        }
        if (decimals == 0) {
            text.Format(L"%d", static_cast<int>(value));
        } else {
            CString format;
            format.Format(L"%%.%df", decimals);
            text.Format(format.GetString(), value);
        }
    }
    return ::SetDlgItemTextW(dialog, id, text);
}

double CTool::GetDlgItemDouble(HWND dialog, int id)
{
    WCHAR text[256] = {};
    if (::GetDlgItemTextW(dialog, id, text, 256) == 0 && !::GetDlgItem(dialog, id))
        return 0;
    return _wtof(text);
}

BOOL CTool::FormatTime(CString* out, UINT ms, double frameRate, UINT idHundredths, UINT idSeconds, UINT idFrames)
{
    if (!out)
        return FALSE;
    auto load = [](UINT id, const WCHAR* fallback) {
        CString text;
        if (id == 0 || !text.LoadString(id) || text.IsEmpty())
            text = fallback;
        return text;
    };
    CString hundredths = load(idHundredths, L"%d:%02d:%02d.%02d");
    CString secondsFormat = load(idSeconds, L"%d:%02d:%02d");
    CString frames = load(idFrames, L"%d:%02d:%02d.%02d");
    UINT hours = ms / 3600000;
    UINT minutes = (ms - hours * 3600000 - ms % 60000) / 60000;
    double seconds = (ms % 3600000 % 60000) / 1000.0;
    int whole = static_cast<int>(seconds);
    double frac = seconds - whole;
    if (frameRate < 0)
        out->Format(hundredths.GetString(), static_cast<int>(hours), static_cast<int>(minutes), whole,
                    Round(frac * 100));
    else if (frameRate > 0)
        out->Format(frames.GetString(), static_cast<int>(hours), static_cast<int>(minutes), whole,
                    Round(frac * frameRate));
    else
        out->Format(secondsFormat.GetString(), static_cast<int>(hours), static_cast<int>(minutes), Round(seconds));
    return TRUE;
}

BOOL CTool::ClampNumberText(CString* text, int minimum, int maximum)
{
    if (!text)
        return FALSE;
    int value = _wtoi(*text);
    if (value > minimum && value <= maximum)
        return TRUE;
    text->Format(L"%d", value <= minimum ? minimum : maximum);
    return FALSE;
}

int CTool::CountChars(const WCHAR* text)
{
    if (!text)
        return 0;
    int count = 0;
    for (const WCHAR* p = text; *p; p = ::CharNextW(p))
        ++count;
    return count;
}

int CTool::HexDigitValue(WCHAR c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

BOOL CTool::IsDecDigit(WCHAR c) { return c >= L'0' && c <= L'9'; }

BOOL CTool::IsHexDigit(WCHAR c) { return HexDigitValue(c) >= 0; }

int CTool::ParseHex(const WCHAR* text)
{
    if (!text)
        return 0;
    int end = static_cast<int>(wcslen(text));
    while (end > 0 && !IsHexDigit(text[end - 1]))
        --end;
    int start = end;
    while (start > 0 && IsHexDigit(text[start - 1]))
        --start;
    unsigned value = 0;
    for (int i = start; i < end; ++i)
        value = value * 16 + static_cast<unsigned>(HexDigitValue(text[i]));
    return static_cast<int>(value);
}

BOOL CTool::ParseGuidText(const WCHAR* text, GUID* guid)
{
    if (!text || !guid)
        return FALSE;
    const WCHAR* p = text;
    auto field = [&p](int digits) {
        WCHAR buffer[9] = {};
        int n = 0;
        while (n < digits && *p) {
            if (IsHexDigit(*p))
                buffer[n++] = *p;
            ++p;
        }
        return static_cast<unsigned>(ParseHex(buffer));
    };
    guid->Data1 = field(8);
    guid->Data2 = static_cast<WORD>(field(4));
    guid->Data3 = static_cast<WORD>(field(4));
    for (BYTE& b : guid->Data4)
        b = static_cast<BYTE>(field(2));
    return TRUE;
}

WCHAR* CTool::ReplaceString(WCHAR** holder, const WCHAR* text)
{
    if (!holder)
        return nullptr;
    free(*holder);
    *holder = nullptr;
    if (text) {
        size_t n = wcslen(text) + 1;
        *holder = static_cast<WCHAR*>(malloc(n * sizeof(WCHAR)));
        if (*holder)
            wmemcpy(*holder, text, n);
    }
    return *holder;
}

int CTool::WideToAnsi(char* out, const WCHAR* text, int size)
{
    if (!text)
        return 0;
    return ::WideCharToMultiByte(CP_ACP, 0, text, -1, out, size, "-", nullptr);
}

int CTool::AnsiToWide(WCHAR* out, const char* text, int size)
{
    if (!text)
        return 0;
    return ::MultiByteToWideChar(CP_ACP, 0, text, -1, out, size);
}

namespace {
const char kEsc = 0x1B;

bool IsSjisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
}  // namespace

BOOL CTool::JisToSjis(const char* in, CStringA* out)
{
    if (!in || !out)
        return FALSE;
    std::string result;
    bool doubleByte = false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
    while (*p) {
        if (p[0] == kEsc && p[1] == '$' && (p[2] == 'B' || p[2] == '@')) {
            doubleByte = true;
            p += 3;
            continue;
        }
        if (p[0] == kEsc && p[1] == '(' && (p[2] == 'B' || p[2] == 'J' || p[2] == 'H')) {
            doubleByte = false;
            p += 3;
            continue;
        }
        if (doubleByte && p[0] >= 0x21 && p[0] <= 0x7E && p[1] >= 0x21 && p[1] <= 0x7E) {
            unsigned sjis = _mbcjistojms((p[0] << 8) | p[1]);
            result += static_cast<char>(sjis >> 8);
            result += static_cast<char>(sjis & 0xFF);
            p += 2;
            continue;
        }
        if (*p == '\n' && (result.empty() || result.back() != '\r'))
            result += '\r';
        result += static_cast<char>(*p++);
    }
    *out = result.c_str();
    return TRUE;
}

BOOL CTool::SjisToJis(const char* in, CStringA* out)
{
    if (!in || !out)
        return FALSE;
    std::string result;
    bool doubleByte = false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
    while (*p) {
        unsigned jis = IsSjisLead(p[0]) && p[1] ? _mbcjmstojis((p[0] << 8) | p[1]) : 0;
        if (jis) {
            if (!doubleByte) {
                result += "\x1B$B";
                doubleByte = true;
            }
            result += static_cast<char>(jis >> 8);
            result += static_cast<char>(jis & 0xFF);
            p += 2;
            continue;
        }
        if (doubleByte) {
            result += "\x1B(B";
            doubleByte = false;
        }
        result += static_cast<char>(*p++);
    }
    if (doubleByte)
        result += "\x1B(B";
    *out = result.c_str();
    return TRUE;
}

DWORD CTool::UniqueTickCount()
{
    DWORD tick = ::GetTickCount();
    // The tick count moves on within milliseconds; the bound only guards a stopped clock.
    for (int tries = 0; tick == s_lastTick && tries < 1000; ++tries) {
        ::Sleep(1);
        tick = ::GetTickCount();
    }
    s_lastTick = tick;
    return tick;
}

DWORD CTool::SetFlag(DWORD value, DWORD flag, BOOL set)
{
    if (set)
        return flag == 0 ? 0 : value | flag;
    return value & ~flag;
}

int CTool::MediaUsagePercent(int medium, DWORD kilobytes)
{
    double capacity = 0;
    switch (medium) {
    case 0: capacity = 4198; break;
    case 1: capacity = 700; break;
    case 2: capacity = 650; break;
    case 3: capacity = 8192; break;
    default: return 0;
    }
    int percent = static_cast<int>((kilobytes / 1024.0 + 0.5) / capacity * 100 + 0.5);
    if (percent < 1 && kilobytes != 0)
        percent = 1;
    return percent;
}

// ---- paths, files and registry ----------------------------------------------------------------

BOOL CTool::GetSpecialFolderPath(WCHAR* out, int csidl)
{
    if (!out)
        return FALSE;
    if (!::SHGetSpecialFolderPathW(nullptr, out, csidl, FALSE))
        out[0] = 0;
    return TRUE;
}

BOOL CTool::GetFileNamePart(const WCHAR* path, WCHAR* out)
{
    if (!path || !out)
        return FALSE;
    WCHAR name[_MAX_FNAME], ext[_MAX_EXT];
    SplitPath(path, nullptr, nullptr, name, ext);
    wcscpy(out, name);
    wcscat(out, ext);
    return TRUE;
}

BOOL CTool::GetModuleFolder(WCHAR* out)
{
    if (!out)
        return FALSE;
    WCHAR path[MAX_PATH] = {};
    if (::GetModuleFileNameW(nullptr, path, MAX_PATH) == 0)
        return FALSE;
    WCHAR drive[_MAX_DRIVE], dir[_MAX_DIR];
    SplitPath(path, drive, dir, nullptr, nullptr);
    wcscpy(out, drive);
    wcscat(out, dir);
    size_t n = wcslen(out);
    if (n == 0 || out[n - 1] != L'\\')
        wcscat(out, L"\\");
    return TRUE;
}

BOOL CTool::GetModuleFolderFile(const WCHAR* name, WCHAR* out)
{
    if (!name || !out || !GetModuleFolder(out))
        return FALSE;
    wcscat(out, name[0] == L'\\' ? name + 1 : name);
    return TRUE;
}

BOOL CTool::GetModuleIniPath(WCHAR* out, const WCHAR* name)
{
    if (!out)
        return FALSE;
    WCHAR path[MAX_PATH] = {};
    if (::GetModuleFileNameW(nullptr, path, MAX_PATH) == 0)
        return FALSE;
    WCHAR drive[_MAX_DRIVE], dir[_MAX_DIR], base[_MAX_FNAME];
    SplitPath(path, drive, dir, base, nullptr);
    _wmakepath(out, drive, dir, name ? name : base, L"ini");
    return TRUE;
}

BOOL CTool::GetTempFilePath(const WCHAR* name, WCHAR* out)
{
    if (!name || !out)
        return FALSE;
    WCHAR temp[MAX_PATH] = {};
    DWORD n = ::GetTempPathW(MAX_PATH, temp);
    if (n == 0)
        return FALSE;
    while (n > 0 && (temp[n - 1] == L'\\' || temp[n - 1] == L'/'))
        temp[--n] = 0;
    wcscpy(out, temp);
    wcscat(out, L"\\");
    wcscat(out, name[0] == L'\\' ? name + 1 : name);
    return TRUE;
}

BOOL CTool::FileExists(const WCHAR* path)
{
    if (!path || !*path)
        return FALSE;
    DWORD attributes = ::GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL CTool::MakeUniqueFileName(WCHAR* path)
{
    if (!path)
        return FALSE;
    if (!FileExists(path))
        return TRUE;
    WCHAR drive[_MAX_DRIVE], dir[_MAX_DIR], name[_MAX_FNAME], ext[_MAX_EXT];
    SplitPath(path, drive, dir, name, ext);
    WCHAR candidate[MAX_PATH];
    for (int counter = 0; counter < 0x7FFFFFFF; ++counter) {
        CString numbered;
        numbered.Format(L"%s%d", name, counter);
        _wmakepath(candidate, drive, dir, numbered, ext);
        if (!FileExists(candidate)) {
            wcscpy(path, candidate);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CTool::ChangeExtension(WCHAR* path, const WCHAR* extension)
{
    if (!path || !extension)
        return FALSE;
    if (extension[0] == L'.')
        ++extension;
    WCHAR drive[_MAX_DRIVE], dir[_MAX_DIR], name[_MAX_FNAME], ext[_MAX_EXT];
    SplitPath(path, drive, dir, name, ext);
    const WCHAR* oldExt = ext[0] == L'.' ? ext + 1 : ext;
    if (_wcsicmp(oldExt, extension) == 0)
        return TRUE;
    _wmakepath(path, drive, dir, name, extension);
    return TRUE;
}

double CTool::GetFreeDiskSpace(const WCHAR* folder, BOOL* ok)
{
    ULARGE_INTEGER available{}, total{}, totalFree{};
    BOOL good = folder && ::GetDiskFreeSpaceExW(folder, &available, &total, &totalFree);
    if (ok)
        *ok = good;
    return good ? static_cast<double>(totalFree.QuadPart) : 0.0;
}

const WCHAR* CTool::CheckFreeSpace(const WCHAR* folder, double needed)
{
    BOOL ok = FALSE;
    double free = GetFreeDiskSpace(folder, &ok);
    if (!ok || free < 0.0001 || free < needed)
        return nullptr;
    return folder;
}

namespace {
void TrimmedCopy(const WCHAR* path, WCHAR* out)
{
    wcsncpy(out, path, MAX_PATH - 1);
    out[MAX_PATH - 1] = 0;
    size_t n = wcslen(out);
    if (n > 0 && (out[n - 1] == L'\\' || out[n - 1] == L'/'))
        out[n - 1] = 0;
}
}  // namespace

BOOL CTool::PathsEqual(const WCHAR* a, const WCHAR* b)
{
    if (!a || !b)
        return FALSE;
    WCHAR ca[MAX_PATH], cb[MAX_PATH];
    TrimmedCopy(a, ca);
    TrimmedCopy(b, cb);
    return _wcsicmp(ca, cb) == 0;
}

BOOL CTool::PathStartsWith(const WCHAR* prefix, const WCHAR* path)
{
    if (!prefix || !path)
        return FALSE;
    size_t n = wcslen(prefix);
    if (n >= MAX_PATH || wcslen(path) < n)
        return FALSE;
    WCHAR head[MAX_PATH];
    wcsncpy(head, path, n);
    head[n] = 0;
    return PathsEqual(prefix, head);
}

BOOL CTool::IsPathLengthValid(const WCHAR* path)
{
    return path && wcslen(path) <= 256;
}

BOOL CTool::LocalSystemTimeToFileTime(const SYSTEMTIME* local, FILETIME* out)
{
    if (!local || !out)
        return FALSE;
    FILETIME localTime{};
    if (!::SystemTimeToFileTime(local, &localTime))
        return FALSE;
    return ::LocalFileTimeToFileTime(&localTime, out);
}

BOOL CTool::RegReadString(WCHAR* buffer, DWORD bytes, const WCHAR* valueName, const WCHAR* subkey, HKEY root)
{
    if (!buffer || !subkey)
        return FALSE;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return FALSE;
    DWORD size = bytes;
    LONG rc = ::RegQueryValueExW(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    ::RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

BOOL CTool::RegWriteString(const WCHAR* text, const WCHAR* valueName, const WCHAR* subkey, HKEY root)
{
    if (!text || !subkey)
        return FALSE;
    HKEY key = nullptr;
    if (::RegCreateKeyExW(root, subkey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return FALSE;
    // The whole text with its terminator, in this platform's wide characters.
    DWORD bytes = static_cast<DWORD>((wcslen(text) + 1) * sizeof(WCHAR));
    LONG rc = ::RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
    ::RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

BOOL CTool::RegReadDword(DWORD* out, const WCHAR* valueName, const WCHAR* subkey, HKEY root)
{
    if (!out || !subkey)
        return FALSE;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return FALSE;
    DWORD type = 0, size = sizeof(DWORD), value = 0;
    LONG rc = ::RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    ::RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_DWORD)
        return FALSE;
    *out = value;
    return TRUE;
}

BOOL CTool::RegReadInt(int* out, const WCHAR* valueName, const WCHAR* subkey, HKEY root)
{
    DWORD value = 0;
    if (!out || !RegReadDword(&value, valueName, subkey, root))
        return FALSE;
    *out = static_cast<int>(value);
    return TRUE;
}

BOOL CTool::RegWriteDword(DWORD value, const WCHAR* valueName, const WCHAR* subkey, HKEY root)
{
    if (!subkey)
        return FALSE;
    HKEY key = nullptr;
    if (::RegCreateKeyExW(root, subkey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return FALSE;
    LONG rc = ::RegSetValueExW(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    ::RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

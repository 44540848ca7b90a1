// The animation control (clips play as still frames) and the IP-address control.
#include <algorithm>
#include <array>
#include <cwctype>

#include "platform/gui/comctl/comctl_internal.h"
#include "platform/gui/comctl/uxtheme.h"
#include "platform/resources/resources.h"

namespace plat::gui::comctl {
namespace {

// ---- Animation ----------------------------------------------------------------------------

// A clip is a bitmap resource or file: a strip of square frames (or one frame). A clip
// that exists only as a video resource shows a turning disc, one still per frame step.
struct AnimData {
    // Owned by this state: Close deletes it, and it stays null for the drawn disc and when no clip
    // is open.
    HBITMAP strip = nullptr;
    // Zero means no clip is open; ACM_PLAY then returns FALSE and PaintAnim stops after the
    // background.
    int frames = 0;
    int frameW = 0, frameH = 0;
    bool drawn = false;  // no bitmap: the built-in disc frames
    int frame = 0;
    // Both ends are inclusive. ACM_PLAY clamps them so that 0 <= from <= to <= frames - 1.
    int from = 0, to = -1;
    // Passes left to play, counted down at the end of each pass; -1 loops until ACM_STOP.
    int repeat = 0;
    bool playing = false;
};

constexpr UINT_PTR kFrameTimer = 0x414E;
constexpr int kDiscFrames = 8;

// AnimData has no destructor, so the bitmap must be deleted before the fields are reset. The reset
// also clears playing, which makes the WM_TIMER handler ignore later ticks.
void Close(AnimData& d) {
    if (d.strip) DeleteObject(d.strip);
    d = AnimData{};
}

// Loads a clip in order of preference: bitmap file, bitmap resource, then the drawn disc if only
// an "AVI" resource exists. The old clip is closed first, so it is gone even when this returns
// false. A null name just unloads and counts as success.
bool Open(HWND h, AnimData& d, HINSTANCE inst, LPCWSTR name) {
    Close(d);
    if (!name) return true;
    HBITMAP bm = nullptr;
    // An integer resource id is not a string pointer and can't be read as a path, so the file
    // attempt is limited to real strings.
    if (!IS_INTRESOURCE(name)) bm = static_cast<HBITMAP>(LoadImageW(nullptr, name, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    if (!bm) bm = static_cast<HBITMAP>(LoadImageW(inst, name, IMAGE_BITMAP, 0, 0, 0));
    if (bm) {
        BITMAP info{};
        GetObjectW(bm, sizeof(info), &info);
        d.strip = bm;
        d.frameH = info.bmHeight;
        // Frames are square only when the width is a larger whole multiple of the height. A 128x32
        // bitmap gives four 32x32 frames, while 100x32 is kept as one frame 100 wide.
        d.frameW = info.bmWidth > info.bmHeight && info.bmWidth % info.bmHeight == 0 ? info.bmHeight : info.bmWidth;
        d.frames = std::max(1, static_cast<int>(info.bmWidth / std::max(1, d.frameW)));
    } else if (FindResourceW(inst, name, L"AVI")) {
        d.drawn = true;
        d.frames = kDiscFrames;
        d.frameW = d.frameH = 32;
    } else {
        return false;
    }
    InvalidateRect(h, nullptr, TRUE);
    // Must come after the frame count is set, because ACM_PLAY refuses a clip with no frames. The
    // arguments mean loop forever, from frame 0 to the last.
    if (Style(h) & ACS_AUTOPLAY) SendMessageW(h, ACM_PLAY, static_cast<WPARAM>(-1), MAKELONG(0, 0xFFFF));
    return true;
}

void PaintAnim(HWND h, AnimData& d, HDC dc) {
    RECT rc = FillStaticBackground(h, dc);
    if (!d.frames) return;
    int x = 0, y = 0;
    if (Style(h) & ACS_CENTER) {
        x = (rc.right - d.frameW) / 2;
        y = (rc.bottom - d.frameH) / 2;
    }
    if (d.strip) {
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, d.strip);
        // Frames lie side by side, so the source offset is the frame index times the width: frame
        // 3 of a 32-pixel strip starts at x = 96.
        BitBlt(dc, x, y, d.frameW, d.frameH, mem, d.frame * d.frameW, 0, SRCCOPY);
        // The strip must be deselected before the DC goes away, since it is kept for the next
        // paint and Close deletes it later.
        SelectObject(mem, old);
        DeleteDC(mem);
        return;
    }
    // A disc with a light sector that turns one eighth per frame.
    RECT disc{x + 2, y + 2, x + d.frameW - 2, y + d.frameH - 2};
    HBRUSH face = CreateSolidBrush(RGB(192, 192, 208));
    HGDIOBJ ob = SelectObject(dc, face);
    Ellipse(dc, disc.left, disc.top, disc.right, disc.bottom);
    HBRUSH light = CreateSolidBrush(RGB(250, 250, 255));
    SelectObject(dc, light);
    // Points on a circle of radius 14 in 45-degree steps, with 10 standing for 14 * cos 45. That
    // fits the 32-pixel frame, whose disc spans 2 to 30. Since y grows downwards, the sector
    // starts at the right and turns counter-clockwise.
    static const int kDx[kDiscFrames] = {14, 10, 0, -10, -14, -10, 0, 10};
    static const int kDy[kDiscFrames] = {0, -10, -14, -10, 0, 10, 14, 10};
    int cx = (disc.left + disc.right) / 2, cy = (disc.top + disc.bottom) / 2;
    // The sector lies between two neighbouring points, and the modulo joins the last to the first:
    // frame 7 uses points 7 and 0.
    int f = d.frame % kDiscFrames, g = (f + 1) % kDiscFrames;
    POINT sector[3] = {{cx, cy}, {cx + kDx[f], cy + kDy[f]}, {cx + kDx[g], cy + kDy[g]}};
    Polygon(dc, sector, 3);
    // System colour brushes belong to the system, so this one is not deleted with the other two.
    HBRUSH hole = GetSysColorBrush(COLOR_BTNFACE);
    SelectObject(dc, hole);
    Ellipse(dc, cx - 4, cy - 4, cx + 4, cy + 4);
    // Puts the original brush back first, because a brush still selected into a DC must not be
    // deleted.
    SelectObject(dc, ob);
    DeleteObject(face);
    DeleteObject(light);
}

// ---- IP address -------------------------------------------------------------------------

struct IpData {
    // One number per field, leftmost first; -1 marks a blank field, which is distinct from 0.
    std::array<int, 4> value{-1, -1, -1, -1};
    std::array<int, 4> low{0, 0, 0, 0}, high{255, 255, 255, 255};
    int field = 0;
    bool focus = false;
    // Set by WM_SETFONT and never deleted here, so it stays the caller's. Null falls back to the
    // default GUI font.
    HFONT font = nullptr;
};

// Tells the parent about a field and then stores the result. The parent may rewrite iValue during
// the notification, so the value is read back from nm and clamped to the field's range. With a
// range of 10 to 200, a typed 5 becomes 10. A blank field stays blank whatever the parent writes.
void FieldChanged(HWND h, IpData& d, int field) {
    NMIPADDRESS nm{};
    nm.iField = field;
    nm.iValue = d.value[static_cast<size_t>(field)];
    Notify(h, IPN_FIELDCHANGED, &nm.hdr);
    int v = d.value[static_cast<size_t>(field)];
    if (v >= 0) d.value[static_cast<size_t>(field)] = std::clamp(nm.iValue, d.low[static_cast<size_t>(field)], d.high[static_cast<size_t>(field)]);
}

void Changed(HWND h) { detail::NotifyParent(h, EN_CHANGE); }

// Moves to another field, clamping the target to 0 to 3. Moving left from field 0 or right from
// field 3 therefore does nothing and sends no notification.
void MoveField(HWND h, IpData& d, int to) {
    to = std::clamp(to, 0, 3);
    if (to == d.field) return;
    // Runs before d.field changes, so the notification and the clamping apply to the field being
    // left.
    FieldChanged(h, d, d.field);
    d.field = to;
    InvalidateRect(h, nullptr, TRUE);
}

void PaintIp(HWND h, IpData& d, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    FillRect(dc, &rc, GetSysColorBrush(IsWindowEnabled(h) ? COLOR_WINDOW : COLOR_BTNFACE));
    detail::Draw3dRect(dc, rc, true);
    HGDIOBJ old = SelectObject(dc, d.font ? d.font : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    int w = (rc.right - 4) / 4;
    for (int i = 0; i < 4; ++i) {
        // Each quarter holds a text box and a 6-pixel gap for the dot. In a client area 164 wide,
        // w is 40: field 0 spans 2 to 36, its dot 36 to 42, and field 1 starts at 42.
        RECT fr{2 + i * w, 2, 2 + (i + 1) * w - 6, rc.bottom - 2};
        std::wstring text = d.value[static_cast<size_t>(i)] >= 0 ? std::to_wstring(d.value[static_cast<size_t>(i)]) : L"";
        bool current = d.focus && i == d.field;
        if (current && !text.empty()) {
            RECT sel = fr;
            int tw = TextWidth(dc, text);
            // The highlight covers the centred text plus one pixel on each side. For text 18 wide
            // in a box from 2 to 36, it runs from 9 to 29.
            sel.left = (fr.left + fr.right - tw) / 2 - 1;
            sel.right = sel.left + tw + 2;
            InflateRect(&sel, 0, -1);
            FillRect(dc, &sel, GetSysColorBrush(COLOR_HIGHLIGHT));
        }
        SetTextColor(dc, GetSysColor(current && !text.empty() ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        DrawCellText(dc, text, fr, DT_CENTER);
        if (i < 3) {
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            RECT dot{fr.right, 2, fr.right + 6, rc.bottom - 2};
            DrawCellText(dc, L".", dot, DT_CENTER);
        }
    }
    SelectObject(dc, old);
}

}  // namespace

LRESULT AnimateProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // The bitmap has to be released here, ahead of StateLifetime, while the state can still be
    // reached.
    if (message == WM_NCDESTROY)
        if (auto* d = StateOf<AnimData>(h)) Close(*d);
    if (StateLifetime<AnimData>(h, message, result)) return result;
    auto* dp = StateOf<AnimData>(h);
    if (!dp) return DefWindowProcW(h, message, wParam, lParam);
    AnimData& d = *dp;
    switch (message) {
        case ACM_OPENW: {
            HINSTANCE inst = wParam ? reinterpret_cast<HINSTANCE>(wParam)
                                    : reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(h, GWLP_HINSTANCE));
            return Open(h, d, inst, reinterpret_cast<LPCWSTR>(lParam));
        }
        case ACM_PLAY: {
            if (!d.frames) return FALSE;
            // The cast through short turns 0xFFFF into -1, the endless count.
            d.repeat = static_cast<int>(static_cast<short>(LOWORD(wParam)));
            d.from = std::clamp<int>(LOWORD(lParam), 0, d.frames - 1);
            // An end of 0xFFFF means the last frame. With 8 frames, a start of 2 and this end play
            // frames 2 to 7.
            d.to = HIWORD(lParam) == 0xFFFF ? d.frames - 1 : std::clamp<int>(HIWORD(lParam), d.from, d.frames - 1);
            d.frame = d.from;
            d.playing = true;
            // Setting a timer with the same window and id replaces the old one, so playing again
            // restarts the interval without adding a second timer.
            SetTimer(h, kFrameTimer, 100, nullptr);
            detail::NotifyParent(h, ACN_START);
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case ACM_STOP:
            // ACN_STOP goes out only if the clip was playing, so repeated stops notify the parent
            // once.
            if (d.playing) {
                d.playing = false;
                KillTimer(h, kFrameTimer);
                detail::NotifyParent(h, ACN_STOP);
            }
            return TRUE;
        case ACM_ISPLAYING: return d.playing;
        case WM_TIMER:
            // KillTimer does not remove a WM_TIMER already in the queue, so playing is checked as
            // well.
            if (wParam == kFrameTimer && d.playing) {
                if (d.frame < d.to) {
                    ++d.frame;
                } else if (d.repeat == -1 || --d.repeat > 0) {
                    d.frame = d.from;
                } else {
                    // Sent as a message so that the natural end takes the same path as a requested
                    // stop, including ACN_STOP.
                    SendMessageW(h, ACM_STOP, 0, 0);
                }
                InvalidateRect(h, nullptr, TRUE);
            }
            return 0;
        // PaintAnim fills the background itself, so a separate erase would only add flicker.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: return PaintWith(h, [&](HDC dc) { PaintAnim(h, d, dc); });
        default: break;
    }
    return DefWindowProcW(h, message, wParam, lParam);
}

LRESULT IpAddressProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (StateLifetime<IpData>(h, message, result)) return result;
    auto* dp = StateOf<IpData>(h);
    if (!dp) return DefWindowProcW(h, message, wParam, lParam);
    IpData& d = *dp;
    switch (message) {
        case IPM_CLEARADDRESS:
            d.value.fill(-1);
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case IPM_SETADDRESS: {
            DWORD a = static_cast<DWORD>(lParam);
            // The first field is the top byte: 0xC0A80105 gives 192, 168, 1, 5. The values are
            // stored without range clamping or a notification.
            d.value = {static_cast<int>(FIRST_IPADDRESS(a)), static_cast<int>(SECOND_IPADDRESS(a)),
                       static_cast<int>(THIRD_IPADDRESS(a)), static_cast<int>(FOURTH_IPADDRESS(a))};
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case IPM_GETADDRESS: {
            DWORD a = 0;
            int filled = 0;
            for (int i = 0; i < 4; ++i) {
                int v = d.value[static_cast<size_t>(i)];
                if (v >= 0) ++filled;
                // Blank fields go into the address as 0 but are not counted. With 192, 168, blank,
                // 5 the result is 0xC0A80005 and the return value is 3.
                a = (a << 8) | static_cast<DWORD>(std::max(0, v));
            }
            if (lParam) *reinterpret_cast<DWORD*>(lParam) = a;
            return filled;
        }
        case IPM_SETRANGE: {
            int f = static_cast<int>(wParam);
            if (f < 0 || f > 3) return FALSE;
            // The low byte is the minimum and the high byte the maximum. The current value is not
            // adjusted now; FieldChanged applies the range later.
            d.low[static_cast<size_t>(f)] = LOBYTE(LOWORD(lParam));
            d.high[static_cast<size_t>(f)] = HIBYTE(LOWORD(lParam));
            return TRUE;
        }
        case IPM_SETFOCUS:
            d.field = std::clamp(static_cast<int>(wParam), 0, 3);
            SetFocus(h);
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case IPM_ISBLANK:
            return std::all_of(d.value.begin(), d.value.end(), [](int v) { return v < 0; });
        case WM_SETFONT: d.font = reinterpret_cast<HFONT>(wParam); return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(d.font);
        // Without these codes, a dialog would use the arrow keys to move between controls.
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETFOCUS:
            d.focus = true;
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_KILLFOCUS:
            d.focus = false;
            // The current field has not been left through MoveField, so its notification and
            // clamping happen here.
            FieldChanged(h, d, d.field);
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_LBUTTONDOWN: {
            RECT rc;
            GetClientRect(h, &rc);
            // Uses the same quarter width as PaintIp, with at least 1 to avoid dividing by zero.
            // With w at 40, a click at x = 90 gives 88 / 40 = field 2.
            int w = std::max(1, static_cast<int>((rc.right - 4) / 4));
            SetFocus(h);
            MoveField(h, d, (GET_X_LPARAM(lParam) - 2) / w);
            return 0;
        }
        case WM_KEYDOWN:
            switch (wParam) {
                case VK_LEFT: MoveField(h, d, d.field - 1); return 0;
                case VK_RIGHT: MoveField(h, d, d.field + 1); return 0;
                case VK_HOME: MoveField(h, d, 0); return 0;
                case VK_END: MoveField(h, d, 3); return 0;
                case VK_DELETE:
                    d.value[static_cast<size_t>(d.field)] = -1;
                    Changed(h);
                    InvalidateRect(h, nullptr, TRUE);
                    return 0;
                default: break;
            }
            break;
        case WM_CHAR: {
            wchar_t c = static_cast<wchar_t>(wParam);
            // This reference stays bound to the field that was current when the key arrived, even
            // after MoveField changes d.field.
            int& v = d.value[static_cast<size_t>(d.field)];
            if (c >= L'0' && c <= L'9') {
                int next = (v < 0 ? 0 : v) * 10 + (c - L'0');
                // The digit no longer fits, so it starts the next field and replaces what was
                // there: 25 followed by 6 would be 256, so 6 goes into the next field. In the last
                // field the digit is dropped.
                if (v >= 100 || next > 255) {
                    if (d.field < 3) {
                        MoveField(h, d, d.field + 1);
                        d.value[static_cast<size_t>(d.field)] = c - L'0';
                    }
                } else {
                    v = next;
                    // From 26 up, another digit would give at least 260, so the field is complete
                    // and the caret moves on. 25 waits, because 250 to 255 are still possible. The
                    // value is stored first so that the parent is told the finished number.
                    if (v >= 26 && d.field < 3) MoveField(h, d, d.field + 1);
                }
                Changed(h);
                InvalidateRect(h, nullptr, TRUE);
            } else if (c == L'.' || c == L' ') {
                // A separator on a blank field is ignored, so a dot typed just after an automatic
                // move does not skip a field.
                if (v >= 0) MoveField(h, d, d.field + 1);
            } else if (c == L'\b') {
                // Removes the last digit: 192 becomes 19, then 1, then blank. One more backspace
                // goes to the previous field without changing its number.
                if (v >= 10) v /= 10;
                else if (v >= 0) v = -1;
                else MoveField(h, d, d.field - 1);
                Changed(h);
                InvalidateRect(h, nullptr, TRUE);
            }
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: return PaintWith(h, [&](HDC dc) { PaintIp(h, d, dc); });
        default: break;
    }
    return DefWindowProcW(h, message, wParam, lParam);
}

}  // namespace plat::gui::comctl

// ---- Visual styles ---------------------------------------------------------------------------

namespace {
constexpr wchar_t kNoThemeProp[] = L"DvdSuite.NoVisualStyle";
// One fixed non-null value serves all windows. It points to no object, so it may be compared but
// never dereferenced.
HTHEME const kTheTheme = reinterpret_cast<HTHEME>(static_cast<uintptr_t>(0x7E3E));
}  // namespace

HRESULT SetWindowTheme(HWND hwnd, LPCWSTR subAppName, LPCWSTR subIdList) {
    if (!IsWindow(hwnd)) return E_INVALIDARG;
    // Only two non-null empty strings turn the style off; any other pair, including two nulls,
    // turns it back on.
    const bool off = subAppName && !*subAppName && subIdList && !*subIdList;
    // The stored value must be non-zero, since GetPropW returns null for a missing property and
    // GetWindowTheme relies on that difference.
    if (off) SetPropW(hwnd, kNoThemeProp, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(1)));
    else RemovePropW(hwnd, kNoThemeProp);
    InvalidateRect(hwnd, nullptr, TRUE);
    return S_OK;
}

// Returns null for an invalid window or one marked by SetWindowTheme, and the shared handle
// otherwise.
HTHEME GetWindowTheme(HWND hwnd) {
    if (!IsWindow(hwnd) || GetPropW(hwnd, kNoThemeProp)) return nullptr;
    return kTheTheme;
}

// The trackbar (slider) and the progress bar.
#include <algorithm>
#include <vector>

#include "platform/gui/comctl/comctl_internal.h"

namespace plat::gui::comctl {
namespace {

// ---- Trackbar ---------------------------------------------------------------------------

struct TrackData {
    // The proc clamps pos into min..max whenever the position or the range is set. These defaults
    // hold until the owner sends range messages.
    int min = 0, max = 100, pos = 0;
    int selStart = 0, selEnd = 0;
    // The defaults match what TBM_SETRANGE works out: a page is a fifth of the range, so 0..100
    // gives 20.
    int page = 20, line = 1;
    int ticFreq = 1;
    // Explicitly set ticks, kept sorted. The two end ticks and the automatic ones are worked out
    // when needed and not stored here.
    std::vector<int> tics;
    int thumbLength = 0;  // 0: from the window size
    bool focus = false;
    bool dragging = false;
    // Distance along the axis from the thumb's centre to where it was grabbed. Subtracting it
    // while dragging keeps the thumb from jumping to the pointer.
    int dragOffset = 0;
    // -1 means idle. Zero cannot serve for that because it is a valid scroll code, TB_LINEUP.
    int repeatCode = -1;  // page code repeated while the button is held on the channel
    POINT repeatPt{};
};

constexpr UINT_PTR kRepeatTimer = 0x5442;
constexpr int kThumbWidth = 11;

bool Vertical(HWND h) { return (Style(h) & TBS_VERT) != 0; }

// Size of the thumb across the slider axis. A stored length counts only together with
// TBS_FIXEDLENGTH; otherwise the window decides, so a horizontal bar 20 high gives 12 and one 30
// high gives the cap of 21.
int ThumbLength(HWND h, const TrackData& d) {
    RECT rc;
    GetClientRect(h, &rc);
    int across = Vertical(h) ? rc.right : rc.bottom;
    if (d.thumbLength > 0 && (Style(h) & TBS_FIXEDLENGTH)) return d.thumbLength;
    return std::clamp(across - 8, 8, 21);
}

// Channel rectangle; along the slider axis it spans the positions' range.
RECT Channel(HWND h, const TrackData& d) {
    RECT rc;
    GetClientRect(h, &rc);
    DWORD style = Style(h);
    int len = ThumbLength(h, d);
    // Ticks on the leading side need room before the thumb: 4 for the longest tick, plus the 2
    // added below as the gap. With TBS_TOP the thumb starts at 6, and its ticks run from 4 towards
    // 0.
    int before = (style & (TBS_TOP | TBS_BOTH)) && !(style & TBS_NOTICKS) ? 4 : 0;
    int start = before + 2;
    int mid = start + len / 2;
    // Half a thumb plus 3 at both ends, so the thumb stays inside the window at the minimum and
    // maximum. It comes to 8, so a client width of 216 gives a channel from 8 to 208.
    int margin = kThumbWidth / 2 + 3;
    if (Vertical(h)) return RECT{mid - 2, rc.top + margin, mid + 2, rc.bottom - margin};
    return RECT{rc.left + margin, mid - 2, rc.right - margin, mid + 2};
}

// Maps a position linearly onto the channel. With a channel from 8 to 208 and a range of 0..100,
// position 25 lands on pixel 58.
int PosToPixel(HWND h, const TrackData& d, int pos) {
    RECT ch = Channel(h, d);
    int a = Vertical(h) ? ch.top : ch.left, b = Vertical(h) ? ch.bottom : ch.right;
    // An empty range would divide by zero below, so everything sits at the channel's start.
    if (d.max <= d.min) return a;
    // The product is taken in 64 bits because a wide range times the channel length can exceed an
    // int.
    return a + static_cast<int>(static_cast<long long>(pos - d.min) * (b - a) / (d.max - d.min));
}

// Inverse of PosToPixel, rounding to the nearest position by adding half the channel length before
// dividing. With the channel at 8..208 and a range of 0..100, pixel 59 gives (51 * 100 + 100) /
// 200 = 26. Pixels beyond the channel clamp to the ends, so a drag may leave the window.
int PixelToPos(HWND h, const TrackData& d, int px) {
    RECT ch = Channel(h, d);
    int a = Vertical(h) ? ch.top : ch.left, b = Vertical(h) ? ch.bottom : ch.right;
    if (b <= a) return d.min;
    long long v = d.min + (static_cast<long long>(px - a) * (d.max - d.min) + (b - a) / 2) / (b - a);
    return std::clamp(static_cast<int>(v), d.min, d.max);
}

// The thumb is centred on the pixel of the current position. Far edges are computed as near edge
// plus full size, so odd sizes lose nothing to the halving: a width of 11 runs from c - 5 to c +
// 6.
RECT Thumb(HWND h, const TrackData& d) {
    RECT ch = Channel(h, d);
    int len = ThumbLength(h, d);
    int c = PosToPixel(h, d, d.pos);
    if (Vertical(h)) {
        int mid = (ch.left + ch.right) / 2;
        return RECT{mid - len / 2, c - kThumbWidth / 2, mid - len / 2 + len, c - kThumbWidth / 2 + kThumbWidth};
    }
    int mid = (ch.top + ch.bottom) / 2;
    return RECT{c - kThumbWidth / 2, mid - len / 2, c - kThumbWidth / 2 + kThumbWidth, mid - len / 2 + len};
}

// Tells the parent about a change through the ordinary scroll messages, with the control's handle
// in lParam. The position travels in the high word for the two thumb codes, which leaves it 16
// bits; for other codes that word is 0 and the parent has to ask with TBM_GETPOS.
void SendScroll(HWND h, UINT code, int pos) {
    HWND parent = GetParent(h);
    if (!parent) return;
    WPARAM wp = MAKEWPARAM(code, (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) ? pos : 0);
    SendMessageW(parent, Vertical(h) ? WM_VSCROLL : WM_HSCROLL, wp, reinterpret_cast<LPARAM>(h));
}

// Moves the thumb without telling the parent; callers pair it with SendScroll. An unchanged
// position skips the repaint.
void SetPos(HWND h, TrackData& d, int pos) {
    pos = std::clamp(pos, d.min, d.max);
    if (pos == d.pos) return;
    d.pos = pos;
    InvalidateRect(h, nullptr, TRUE);
}

// Common path for keys and channel paging. The parent is notified after the move, so TBM_GETPOS
// already returns the new position, and it is notified even when the thumb was already at the end.
void Step(HWND h, TrackData& d, UINT code) {
    switch (code) {
        case TB_LINEUP: SetPos(h, d, d.pos - d.line); break;
        case TB_LINEDOWN: SetPos(h, d, d.pos + d.line); break;
        case TB_PAGEUP: SetPos(h, d, d.pos - d.page); break;
        case TB_PAGEDOWN: SetPos(h, d, d.pos + d.page); break;
        case TB_TOP: SetPos(h, d, d.min); break;
        case TB_BOTTOM: SetPos(h, d, d.max); break;
        default: break;
    }
    SendScroll(h, code, d.pos);
}

// Draws from back to front: background, channel, selection, ticks, thumb, focus frame. The thumb
// has to come after the channel and selection, because it lies over them.
void PaintTrack(HWND h, TrackData& d, HDC dc) {
    RECT rc = FillStaticBackground(h, dc);
    DWORD style = Style(h);
    RECT ch = Channel(h, d);
    RECT well = ch;
    // The drawn groove is longer than the channel used for mapping, reaching half a thumb past
    // both end positions so that the thumb still lies over it there.
    if (Vertical(h)) InflateRect(&well, 0, kThumbWidth / 2);
    else InflateRect(&well, kThumbWidth / 2, 0);
    FillRect(dc, &well, GetSysColorBrush(COLOR_WINDOW));
    detail::Draw3dRect(dc, well, true);
    if ((style & TBS_ENABLESELRANGE) && d.selEnd > d.selStart) {
        int a = PosToPixel(h, d, d.selStart), b = PosToPixel(h, d, d.selEnd);
        // Inset by one pixel across the axis so the highlight leaves the groove's edge visible.
        RECT sel = Vertical(h) ? RECT{well.left + 1, a, well.right - 1, b} : RECT{a, well.top + 1, b, well.bottom - 1};
        FillRect(dc, &sel, GetSysColorBrush(COLOR_HIGHLIGHT));
    }
    RECT th = Thumb(h, d);
    if (!(style & TBS_NOTICKS)) {
        HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNTEXT));
        HGDIOBJ old = SelectObject(dc, pen);
        std::vector<int> marks = {d.min, d.max};
        // The ends are already in the list, so automatic marks lie strictly between them: a range
        // of 0..10 with frequency 3 adds 3, 6 and 9. The test for a positive frequency keeps the
        // loop from running forever.
        if (style & TBS_AUTOTICKS)
            for (int v = d.min + d.ticFreq; d.ticFreq > 0 && v < d.max; v += d.ticFreq) marks.push_back(v);
        for (int v : d.tics) marks.push_back(v);
        for (int v : marks) {
            // Explicit ticks were checked against the range at the time they were set. The range
            // may have shrunk since, so stale ones are skipped here.
            if (v < d.min || v > d.max) continue;
            int p = PosToPixel(h, d, v);
            // Trailing means below or to the right, and is the default side. TBS_TOP moves the
            // ticks to the leading side, and TBS_BOTH draws both. The leading test must agree with
            // the one in Channel that reserves the room.
            bool lead = style & (TBS_TOP | TBS_BOTH), trail = !(style & TBS_TOP) || (style & TBS_BOTH);
            int len = (v == d.min || v == d.max) ? 4 : 3;
            if (Vertical(h)) {
                if (trail) { MoveToEx(dc, th.right + 2, p, nullptr); LineTo(dc, th.right + 2 + len, p); }
                if (lead) { MoveToEx(dc, th.left - 2, p, nullptr); LineTo(dc, th.left - 2 - len, p); }
            } else {
                if (trail) { MoveToEx(dc, p, th.bottom + 2, nullptr); LineTo(dc, p, th.bottom + 2 + len); }
                if (lead) { MoveToEx(dc, p, th.top - 2, nullptr); LineTo(dc, p, th.top - 2 - len); }
            }
        }
        // The pen must be out of the device context before it is deleted, as GDI does not delete a
        // selected pen.
        SelectObject(dc, old);
        DeleteObject(pen);
    }
    if (!(style & TBS_NOTHUMB)) {
        FillRect(dc, &th, GetSysColorBrush(d.dragging ? COLOR_3DLIGHT : COLOR_BTNFACE));
        detail::Draw3dRect(dc, th, false);
    }
    if (d.focus) {
        RECT fr = rc;
        InflateRect(&fr, -1, -1);
        FocusRect(dc, fr);
    }
}

// ---- Progress bar -----------------------------------------------------------------------

struct ProgressData {
    // The step is used by PBM_STEPIT alone; pos is clamped to lo..hi by the proc.
    int lo = 0, hi = 100, pos = 0, step = 10;
    // CLR_DEFAULT stands for the system colour, looked up at paint time so that a change of scheme
    // is picked up.
    COLORREF bar = CLR_DEFAULT, bk = CLR_DEFAULT;
};

void PaintProgress(HWND h, ProgressData& d, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    HBRUSH bk = d.bk == CLR_DEFAULT ? nullptr : CreateSolidBrush(d.bk);
    FillRect(dc, &rc, bk ? bk : GetSysColorBrush(COLOR_BTNFACE));
    // A brush made here is deleted here. The system brush used as fallback belongs to the system
    // and is left alone.
    if (bk) DeleteObject(bk);
    detail::Draw3dRect(dc, rc, true);
    RECT in = rc;
    InflateRect(&in, -2, -2);
    bool vertical = Style(h) & PBS_VERTICAL;
    int span = vertical ? in.bottom - in.top : in.right - in.left;
    // Filled length in pixels, 0 for an empty range. With 0..100, position 25 and a span of 200 it
    // is 50.
    int filled = d.hi > d.lo ? static_cast<int>(static_cast<long long>(d.pos - d.lo) * span / (d.hi - d.lo)) : 0;
    COLORREF color = d.bar == CLR_DEFAULT ? GetSysColor(COLOR_HIGHLIGHT) : d.bar;
    HBRUSH b = CreateSolidBrush(color);
    if (Style(h) & PBS_SMOOTH) {
        RECT f = vertical ? RECT{in.left, in.bottom - filled, in.right, in.bottom} : RECT{in.left, in.top, in.left + filled, in.bottom};
        FillRect(dc, &f, b);
    } else {
        // Blocks about two-thirds as long as the bar is thick, with a gap of 2.
        int thick = vertical ? in.right - in.left : in.bottom - in.top;
        int block = std::max(3, thick * 2 / 3);
        // A block is drawn whole as soon as the filled length reaches past its start. With a
        // thickness of 15 a block is 10 long and the pitch 12, so a filled length of 50 gives
        // blocks at 0, 12, 24, 36 and 48, the last ending at 58. Only the end of the span cuts a
        // block short.
        for (int at = 0; at < filled; at += block + 2) {
            int len = std::min(block, span - at);
            if (len <= 0) break;
            RECT f = vertical ? RECT{in.left, in.bottom - at - len, in.right, in.bottom - at}
                              : RECT{in.left + at, in.top, in.left + at + len, in.bottom};
            FillRect(dc, &f, b);
        }
    }
    DeleteObject(b);
}

}  // namespace

// Window procedure of the trackbar. Changes made by message, such as TBM_SETPOS, do not notify the
// parent; keyboard and mouse input does, through SendScroll.
LRESULT TrackbarProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (StateLifetime<TrackData>(h, message, result)) return result;
    auto* dp = StateOf<TrackData>(h);
    // Messages may arrive while no state is attached to the window, and these get default
    // handling.
    if (!dp) return DefWindowProcW(h, message, wParam, lParam);
    TrackData& d = *dp;
    // For messages whose wParam is the redraw flag: with 0 the state changes but the window is not
    // invalidated, so the owner can batch several changes.
    auto redraw = [&](WPARAM r) {
        if (r) InvalidateRect(h, nullptr, TRUE);
    };
    switch (message) {
        case TBM_GETPOS: return d.pos;
        case TBM_SETPOS:
            d.pos = std::clamp(static_cast<int>(lParam), d.min, d.max);
            redraw(wParam);
            return 0;
        case TBM_GETRANGEMIN: return d.min;
        case TBM_GETRANGEMAX: return d.max;
        case TBM_SETRANGE:
            // Both ends are packed as signed 16-bit values, hence the casts through short; without
            // them -10 would arrive as 65526. Wider ranges go through TBM_SETRANGEMIN and
            // TBM_SETRANGEMAX.
            d.min = static_cast<short>(LOWORD(lParam));
            d.max = static_cast<short>(HIWORD(lParam));
            if (d.max < d.min) std::swap(d.min, d.max);
            d.pos = std::clamp(d.pos, d.min, d.max);
            // Replaces a page size set earlier, so an owner wanting its own must send
            // TBM_SETPAGESIZE after this message. The two single-ended range messages leave the
            // page as it is.
            d.page = std::max(1, (d.max - d.min) / 5);
            redraw(wParam);
            return 0;
        case TBM_SETRANGEMIN:
            d.min = static_cast<int>(lParam);
            // The upper bound is raised to min if needed, because std::clamp requires ordered
            // bounds. This lets an owner set min before max, with the range briefly reversed.
            d.pos = std::clamp(d.pos, d.min, std::max(d.min, d.max));
            redraw(wParam);
            return 0;
        case TBM_SETRANGEMAX:
            d.max = static_cast<int>(lParam);
            d.pos = std::clamp(d.pos, std::min(d.min, d.max), d.max);
            redraw(wParam);
            return 0;
        case TBM_SETTIC:
            if (static_cast<int>(lParam) < d.min || static_cast<int>(lParam) > d.max) return FALSE;
            d.tics.push_back(static_cast<int>(lParam));
            // Sorting makes the index of TBM_GETTIC follow ascending positions, not the order of
            // insertion.
            std::sort(d.tics.begin(), d.tics.end());
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        case TBM_GETTIC: return wParam < d.tics.size() ? d.tics[wParam] : -1;
        case TBM_CLEARTICS: d.tics.clear(); redraw(wParam); return 0;
        case TBM_GETNUMTICS: {
            if (Style(h) & TBS_NOTICKS) return 0;
            int n = 2 + static_cast<int>(d.tics.size());
            // Counts the same marks that PaintTrack generates. The -1 leaves out one falling on
            // the maximum: 0..9 with frequency 3 gives 8 / 3 = 2, for 3 and 6.
            if ((Style(h) & TBS_AUTOTICKS) && d.ticFreq > 0) n += std::max(0, (d.max - d.min - 1) / d.ticFreq);
            return n;
        }
        case TBM_SETTICFREQ: d.ticFreq = std::max(1, static_cast<int>(wParam)); InvalidateRect(h, nullptr, TRUE); return 0;
        case TBM_SETSEL:
            d.selStart = static_cast<short>(LOWORD(lParam));
            d.selEnd = static_cast<short>(HIWORD(lParam));
            redraw(wParam);
            return 0;
        case TBM_SETSELSTART: d.selStart = static_cast<int>(lParam); redraw(wParam); return 0;
        case TBM_SETSELEND: d.selEnd = static_cast<int>(lParam); redraw(wParam); return 0;
        case TBM_GETSELSTART: return d.selStart;
        case TBM_GETSELEND: return d.selEnd;
        case TBM_CLEARSEL: d.selStart = d.selEnd = 0; redraw(wParam); return 0;
        case TBM_SETPAGESIZE: {
            int old = d.page;
            d.page = static_cast<int>(lParam);
            return old;
        }
        case TBM_GETPAGESIZE: return d.page;
        case TBM_SETLINESIZE: {
            int old = d.line;
            d.line = static_cast<int>(lParam);
            return old;
        }
        case TBM_GETLINESIZE: return d.line;
        case TBM_GETTHUMBRECT:
            if (lParam) *reinterpret_cast<RECT*>(lParam) = Thumb(h, d);
            return 0;
        case TBM_GETCHANNELRECT:
            if (lParam) {
                // Reported along the horizontal axis for both orientations, as the real
                // control does.
                RECT ch = Channel(h, d);
                if (Vertical(h)) ch = RECT{ch.top, ch.left, ch.bottom, ch.right};
                *reinterpret_cast<RECT*>(lParam) = ch;
            }
            return 0;
        case TBM_SETTHUMBLENGTH: d.thumbLength = static_cast<int>(wParam); InvalidateRect(h, nullptr, TRUE); return 0;
        case TBM_GETTHUMBLENGTH: return ThumbLength(h, d);
        // Without this a dialog would use the arrow keys to move between controls, and they would
        // not reach WM_KEYDOWN.
        case WM_GETDLGCODE: return DLGC_WANTARROWS;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            d.focus = message == WM_SETFOCUS;
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        // Painting fills the background itself, so erasing first would just cause flicker.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: return PaintWith(h, [&](HDC dc) { PaintTrack(h, d, dc); });
        case WM_KEYDOWN: {
            UINT code;
            switch (wParam) {
                case VK_LEFT: case VK_UP: code = TB_LINEUP; break;
                case VK_RIGHT: case VK_DOWN: code = TB_LINEDOWN; break;
                case VK_PRIOR: code = TB_PAGEUP; break;
                case VK_NEXT: code = TB_PAGEDOWN; break;
                case VK_HOME: code = TB_TOP; break;
                case VK_END: code = TB_BOTTOM; break;
                default: return DefWindowProcW(h, message, wParam, lParam);
            }
            Step(h, d, code);
            return 0;
        }
        // Closes the run of scroll codes begun by the key press, so the parent can tell when the
        // user has finished.
        case WM_KEYUP:
            switch (wParam) {
                case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN:
                case VK_PRIOR: case VK_NEXT: case VK_HOME: case VK_END:
                    SendScroll(h, TB_ENDTRACK, d.pos);
                    return 0;
                default: break;
            }
            break;
        case WM_LBUTTONDOWN: {
            SetFocus(h);
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            RECT th = Thumb(h, d);
            // Capture keeps mouse messages coming when the pointer leaves the window, so the drag
            // or paging gets its button-up.
            SetCapture(h);
            if (PtInRect(&th, pt)) {
                d.dragging = true;
                int c = PosToPixel(h, d, d.pos);
                d.dragOffset = (Vertical(h) ? pt.y : pt.x) - c;
                InvalidateRect(h, nullptr, TRUE);
            } else {
                int at = Vertical(h) ? pt.y : pt.x;
                // The direction is fixed at the press. The first page step happens at once, and
                // the timer repeats it every 200 ms.
                d.repeatCode = at < PosToPixel(h, d, d.pos) ? TB_PAGEUP : TB_PAGEDOWN;
                d.repeatPt = pt;
                Step(h, d, static_cast<UINT>(d.repeatCode));
                SetTimer(h, kRepeatTimer, 200, nullptr);
            }
            return 0;
        }
        case WM_TIMER:
            // The check on repeatCode ignores a timer message still queued after paging ended.
            if (wParam == kRepeatTimer && d.repeatCode >= 0) {
                int at = Vertical(h) ? d.repeatPt.y : d.repeatPt.x;
                int thumb = PosToPixel(h, d, d.pos);
                // Paging stops once the thumb reaches the point held.
                if ((d.repeatCode == TB_PAGEUP && at < thumb - kThumbWidth / 2) ||
                    (d.repeatCode == TB_PAGEDOWN && at > thumb + kThumbWidth / 2))
                    Step(h, d, static_cast<UINT>(d.repeatCode));
                return 0;
            }
            break;
        case WM_MOUSEMOVE:
            if (d.dragging) {
                POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                int pos = PixelToPos(h, d, (Vertical(h) ? pt.y : pt.x) - d.dragOffset);
                if (pos != d.pos) {
                    SetPos(h, d, pos);
                    SendScroll(h, TB_THUMBTRACK, d.pos);
                }
            } else if (d.repeatCode >= 0) {
                // The timer keeps running while the button is held, so moving the pointer further
                // along lets paging resume after the thumb had caught up.
                d.repeatPt = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            }
            return 0;
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED: {
            // The flags are copied and cleared before ReleaseCapture, which sends
            // WM_CAPTURECHANGED back into this same case. That nested call then finds nothing
            // active, and the parent gets its closing notifications once. Losing capture to
            // another window ends the drag the same way.
            bool wasDragging = d.dragging, wasPaging = d.repeatCode >= 0;
            d.dragging = false;
            d.repeatCode = -1;
            KillTimer(h, kRepeatTimer);
            if (message == WM_LBUTTONUP && GetCapture() == h) ReleaseCapture();
            if (wasDragging) {
                InvalidateRect(h, nullptr, TRUE);
                SendScroll(h, TB_THUMBPOSITION, d.pos);
            }
            if (wasDragging || wasPaging) SendScroll(h, TB_ENDTRACK, d.pos);
            return 0;
        }
        default: break;
    }
    return DefWindowProcW(h, message, wParam, lParam);
}

// Window procedure of the progress bar. It takes no input and sends the parent no notifications;
// the owner drives it by messages.
LRESULT ProgressProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (StateLifetime<ProgressData>(h, message, result)) return result;
    auto* dp = StateOf<ProgressData>(h);
    if (!dp) return DefWindowProcW(h, message, wParam, lParam);
    ProgressData& d = *dp;
    // Clamps, repaints only on a real change and returns the previous position, which is the reply
    // to PBM_SETPOS and PBM_DELTAPOS.
    auto set = [&](int pos) {
        int old = d.pos;
        d.pos = std::clamp(pos, d.lo, std::max(d.lo, d.hi));
        if (d.pos != old) InvalidateRect(h, nullptr, TRUE);
        return old;
    };
    switch (message) {
        case PBM_SETRANGE:
        case PBM_SETRANGE32: {
            // The old range is packed into two 16-bit halves, so wider limits are truncated in the
            // reply; PBM_GETRANGE gives them in full.
            LRESULT old = MAKELONG(d.lo, d.hi);
            if (message == PBM_SETRANGE) {
                // The packed form is read as unsigned, 0 to 65535. Negative limits need
                // PBM_SETRANGE32.
                d.lo = LOWORD(lParam);
                d.hi = HIWORD(lParam);
            } else {
                d.lo = static_cast<int>(wParam);
                d.hi = static_cast<int>(lParam);
            }
            d.pos = std::clamp(d.pos, d.lo, std::max(d.lo, d.hi));
            InvalidateRect(h, nullptr, TRUE);
            return old;
        }
        case PBM_GETRANGE:
            if (lParam) *reinterpret_cast<PBRANGE*>(lParam) = PBRANGE{d.lo, d.hi};
            return wParam ? d.lo : d.hi;
        case PBM_SETPOS: return set(static_cast<int>(wParam));
        case PBM_GETPOS: return d.pos;
        case PBM_DELTAPOS: return set(d.pos + static_cast<int>(wParam));
        case PBM_SETSTEP: {
            int old = d.step;
            d.step = static_cast<int>(wParam);
            return old;
        }
        case PBM_STEPIT: {
            int old = d.pos;
            int next = d.pos + d.step;
            // Past the end the bar starts over from the beginning.
            if (d.hi > d.lo && next > d.hi) next = d.lo + (next - d.lo) % (d.hi - d.lo);
            set(next);
            return old;
        }
        case PBM_SETBARCOLOR: {
            COLORREF old = d.bar;
            d.bar = static_cast<COLORREF>(lParam);
            InvalidateRect(h, nullptr, TRUE);
            return old;
        }
        case PBM_SETBKCOLOR: {
            COLORREF old = d.bk;
            d.bk = static_cast<COLORREF>(lParam);
            InvalidateRect(h, nullptr, TRUE);
            return old;
        }
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: return PaintWith(h, [&](HDC dc) { PaintProgress(h, d, dc); });
        default: break;
    }
    return DefWindowProcW(h, message, wParam, lParam);
}

}  // namespace plat::gui::comctl

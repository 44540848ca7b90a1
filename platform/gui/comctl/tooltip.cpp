// Tool tips: tools are rectangles of windows (or whole windows); mouse messages relayed
// to the tip (TTM_RELAYEVENT, or by subclassing with TTF_SUBCLASS) show the tool's text
// after the initial delay, below the cursor, until the pointer leaves, a button is
// pressed or the automatic pop delay passes.
#include <algorithm>
#include <vector>

#include "platform/gui/comctl/comctl_internal.h"
#include "platform/gui/user/accessible.h"
#include "platform/resources/resources.h"

namespace plat::gui::comctl {
namespace {

// Implements the tip window: a list of tools, the choice of the tool under the pointer, and the
// timed showing and hiding of its text. Mouse messages reach Relay through TTM_RELAYEVENT, sent by
// the owner or by RelaySubclass; Relay stores the tool's index in TipData::current and starts the
// show timer. WM_TIMER then calls Show, which fetches the text, sizes and places the window and
// starts the pop timer, or Hide, which stops both timers and hides it. Since current is an index
// into tools, code that removes a tool must adjust it.
struct Tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    RECT rect{};
    HINSTANCE hinst = nullptr;
    std::wstring text;
    // True when the text is asked for with TTN_GETDISPINFOW each time it is needed; text and
    // textId are then empty and 0.
    bool callback = false;
    // String resource id in hinst, or 0; a nonzero id is loaded on each use instead of being
    // copied into text.
    UINT textId = 0;
    LPARAM lParam = 0;
};

struct TipData {
    std::vector<Tool> tools;
    bool active = true;
    int current = -1;   // tool under the pointer
    bool shown = false;
    // The text Show resolved. WM_PAINT draws this copy, so painting sends no text request to the
    // owner.
    std::wstring shownText;
    // Milliseconds. reshow replaces initial when the pointer passes to another tool while a tip is
    // still visible.
    UINT initial = 500, autopop = 5000, reshow = 100;
    // Wrapping width of the text in pixels; 0 or less means a single line.
    int maxWidth = -1;
    HFONT font = nullptr;
};

constexpr UINT_PTR kShowTimer = 1, kPopTimer = 2;
// Window properties on a subclassed window: the tip to relay to and the window procedure that was
// replaced. RelaySubclass has no other state.
const wchar_t kRelayProp[] = L"PlatToolTipRelay";
const wchar_t kRelayOldProp[] = L"PlatToolTipRelayOld";

bool SameTool(const Tool& t, HWND hwnd, UINT_PTR id) { return t.hwnd == hwnd && t.id == id; }

// A tool is identified by its window and id together. A null ti gives -1, so callers may read ti
// once the result is 0 or more.
int FindTool(const TipData& d, const TTTOOLINFOW* ti) {
    if (!ti) return -1;
    for (size_t i = 0; i < d.tools.size(); ++i)
        if (SameTool(d.tools[i], ti->hwnd, ti->uId)) return static_cast<int>(i);
    return -1;
}

// Clears the old source first, so at most one of callback, textId and text is in use afterwards. A
// resource id of 7 passed as a pointer gives textId 7 and an empty text; a null pointer leaves a
// tool without text, which Show does not display.
void SetToolText(Tool& t, const TTTOOLINFOW* ti) {
    t.callback = ti->lpszText == LPSTR_TEXTCALLBACKW;
    t.textId = 0;
    t.text.clear();
    if (t.callback || !ti->lpszText) return;
    if (IS_INTRESOURCE(ti->lpszText)) t.textId = static_cast<UINT>(reinterpret_cast<UINT_PTR>(ti->lpszText));
    else t.text = ti->lpszText;
}

// The window (client coordinates) a tool belongs to and whether the point is on it.
bool PointOnTool(const Tool& t, HWND hwnd, POINT pt) {
    // With TTF_IDISHWND the id is itself the window handle, and the tool covers that window's
    // client area; its rect is not looked at.
    if (t.flags & TTF_IDISHWND) {
        HWND tw = reinterpret_cast<HWND>(t.id);
        if (tw != hwnd) return false;
        RECT rc;
        GetClientRect(tw, &rc);
        return PtInRect(&rc, pt);
    }
    // PtInRect leaves out the right and bottom edges: a tool of 0,0,10,10 contains 9,9 but not
    // 10,10.
    return t.hwnd == hwnd && PtInRect(&t.rect, pt);
}

std::wstring ToolText(HWND tip, TipData& d, Tool& t) {
    if (t.textId) {
        // The zeroed buffer turns a failed load into an empty text; a longer string is cut to 511
        // characters.
        wchar_t buf[512] = {};
        LoadStringW(t.hinst, t.textId, buf, 512);
        return buf;
    }
    if (!t.callback) return t.text;
    NMTTDISPINFOW di{};
    di.hdr.hwndFrom = tip;
    di.hdr.idFrom = t.id;
    di.hdr.code = TTN_GETDISPINFOW;
    di.uFlags = t.flags;
    di.lParam = t.lParam;
    // Starts out at the structure's own buffer, so the owner can either write into szText or point
    // lpszText elsewhere.
    di.lpszText = di.szText;
    // For a whole-window tool the parent of that window is asked, not the tool's hwnd, which
    // serves only when there is no parent.
    HWND target = (t.flags & TTF_IDISHWND) ? GetParent(reinterpret_cast<HWND>(t.id)) : t.hwnd;
    if (!target) target = t.hwnd;
    SendMessageW(target, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&di));
    // The owner may answer with a resource id in lpszText. This must be tested before the pointer
    // is read as a string.
    if (di.hinst && IS_INTRESOURCE(di.lpszText)) {
        wchar_t buf[512] = {};
        LoadStringW(di.hinst, static_cast<UINT>(reinterpret_cast<UINT_PTR>(di.lpszText)), buf, 512);
        return buf;
    }
    (void)d;
    return di.lpszText ? std::wstring(di.lpszText) : std::wstring();
}

// A tool that is a whole window lends that window its text as the name an accessibility
// tool reads (a bitmap button has no text of its own). A text asked for by callback is
// not known until the tip shows, so it names nothing.
void PublishName(const Tool& t, bool present) {
    if (!(t.flags & TTF_IDISHWND)) return;
    std::wstring text;
    if (present && t.textId) {
        wchar_t buf[512] = {};
        LoadStringW(t.hinst, t.textId, buf, 512);
        text = buf;
    } else if (present && !t.callback) {
        text = t.text;
    }
    // An empty text is passed on too: it takes back a name published earlier when the tool is
    // removed or its text becomes a callback.
    SetWindowToolTipName(reinterpret_cast<HWND>(t.id), text);
}

void Hide(HWND tip, TipData& d) {
    // Both timers stop even when nothing is shown, which cancels a tip still waiting for its
    // initial delay.
    KillTimer(tip, kShowTimer);
    KillTimer(tip, kPopTimer);
    if (!d.shown) return;
    // Cleared before the notification below, so a nested Hide returns early and TTN_POP is not
    // sent twice.
    d.shown = false;
    ShowWindow(tip, SW_HIDE);
    // Needs current to still name the tool that was shown, so Relay and TTM_DELTOOLW change
    // current only after calling Hide.
    if (d.current >= 0 && d.current < static_cast<int>(d.tools.size())) {
        NMHDR hdr{tip, d.tools[static_cast<size_t>(d.current)].id, TTN_POP};
        HWND target = d.tools[static_cast<size_t>(d.current)].hwnd;
        if (target) SendMessageW(target, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
    }
}

void Show(HWND tip, TipData& d) {
    // SetTimer repeats until killed, so the show timer is stopped here to fire once per tool.
    KillTimer(tip, kShowTimer);
    if (d.current < 0 || d.current >= static_cast<int>(d.tools.size()) || !d.active) return;
    Tool& t = d.tools[static_cast<size_t>(d.current)];
    std::wstring text = ToolText(tip, d, t);
    if (text.empty()) return;
    d.shownText = text;
    HDC dc = GetDC(tip);
    // WM_PAINT must select the same font, or the text would not fit the size measured here.
    HGDIOBJ old = SelectObject(dc, d.font ? d.font : GetStockObject(DEFAULT_GUI_FONT));
    // DT_CALCRECT draws nothing and rewrites tr to the size needed. Without a maximum width, 10000
    // merely leaves room for the single line.
    RECT tr{0, 0, d.maxWidth > 0 ? d.maxWidth : 10000, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &tr,
              DT_CALCRECT | DT_NOPREFIX | (d.maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE));
    SelectObject(dc, old);
    ReleaseDC(tip, dc);
    POINT pt;
    GetCursorPos(&pt);
    // Room for the margins WM_PAINT leaves, 4 pixels at each side and 3 above and below: a text of
    // 60 by 13 gives a window of 68 by 19.
    int w = tr.right + 8, hgt = tr.bottom + 6;
    int x = pt.x, y = pt.y + 20;
    // Centres the tip 2 pixels under the tool instead of following the cursor. For a tool from 100
    // to 200 across with its bottom at 30 and a tip 68 wide, the centre is 150, so x is 116 and y
    // is 32, taking client and screen origins as equal.
    if (t.flags & TTF_CENTERTIP) {
        RECT r = t.rect;
        HWND tw = (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.hwnd;
        if (t.flags & TTF_IDISHWND) GetClientRect(tw, &r);
        POINT c{(r.left + r.right) / 2, r.bottom};
        ClientToScreen(tw, &c);
        x = c.x - w / 2;
        y = c.y + 2;
    }
    SIZE desk = GetDesktopSize();
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires; a tip
    // wider than the desktop starts at the left edge.
    x = std::clamp(x, 0, std::max(0, static_cast<int>(desk.cx) - w));
    // Flips the tip above the cursor when it would pass the bottom. With the cursor at 590, a
    // height of 19 and a desktop of 600, 610 + 19 is too low, so y becomes 569.
    if (y + hgt > desk.cy) y = pt.y - hgt - 2;
    NMHDR hdr{tip, t.id, TTN_SHOW};
    if (t.hwnd) SendMessageW(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&hdr));
    // SWP_NOACTIVATE leaves activation and keyboard focus where they are.
    SetWindowPos(tip, HWND_TOPMOST, x, y, w, hgt, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    InvalidateRect(tip, nullptr, TRUE);
    d.shown = true;
    SetTimer(tip, kPopTimer, d.autopop, nullptr);
}

void Relay(HWND tip, TipData& d, const MSG* m) {
    if (!m || !d.active) return;
    switch (m->message) {
        case WM_MOUSEMOVE: {
            POINT pt{GET_X_LPARAM(m->lParam), GET_Y_LPARAM(m->lParam)};
            int found = -1;
            // The loop does not stop at a match, so where tools overlap the one added last wins.
            for (size_t i = 0; i < d.tools.size(); ++i)
                if (PointOnTool(d.tools[i], m->hwnd, pt)) found = static_cast<int>(i);
            if (found >= 0) {
                // The window says when the pointer leaves it.
                TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE, m->hwnd, 0};
                // A tracking request covers one leave only, so moves over a tool keep renewing it.
                TrackMouseEvent(&tme);
            }
            // Moving within one tool neither restarts the delay nor brings back a tip that a click
            // or the pop timer has hidden.
            if (found == d.current) return;
            // Read before Hide clears it. With the default delays the next tip comes after 100 ms
            // if one was visible, otherwise after 500 ms.
            bool wasShown = d.shown;
            Hide(tip, d);
            d.current = found;
            if (found >= 0) SetTimer(tip, kShowTimer, wasShown ? d.reshow : d.initial, nullptr);
            return;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MOUSELEAVE:
            Hide(tip, d);
            // Forgetting the tool lets a return of the pointer start the delay again. After a
            // button press current stays, so the tip remains hidden while the pointer is on the
            // same tool.
            if (m->message == WM_MOUSELEAVE) d.current = -1;
            return;
        default: return;
    }
}

// Lets the tip see mouse messages first, then passes each message on to the replaced procedure.
// The IsWindow test covers a tip destroyed before the window it was attached to.
LRESULT RelaySubclass(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    auto tip = reinterpret_cast<HWND>(GetPropW(h, kRelayProp));
    auto old = reinterpret_cast<WNDPROC>(GetPropW(h, kRelayOldProp));
    if (tip && IsWindow(tip) && ((message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || message == WM_MOUSELEAVE)) {
        MSG m{h, message, wParam, lParam, 0, {}};
        SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
    }
    // WM_NCDESTROY is the last message a window gets. The properties go and the old procedure
    // returns, while the local copy of old still receives this message.
    if (message == WM_NCDESTROY) {
        RemovePropW(h, kRelayProp);
        RemovePropW(h, kRelayOldProp);
        if (old) SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
    }
    return old ? CallWindowProcW(old, h, message, wParam, lParam) : DefWindowProcW(h, message, wParam, lParam);
}

void Subclass(HWND tip, HWND target) {
    // The property also marks a window as subclassed. Subclassing it twice would store
    // RelaySubclass as its own predecessor and make the forwarding call endless.
    if (!target || GetPropW(target, kRelayProp)) return;
    SetPropW(target, kRelayProp, tip);
    auto old = SetWindowLongPtrW(target, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RelaySubclass));
    SetPropW(target, kRelayOldProp, reinterpret_cast<HANDLE>(old));
}

// Copies everything but the text, which TTM_GETTOOLINFOW handles itself because it depends on the
// caller's buffer.
void FillInfo(const Tool& t, TTTOOLINFOW* ti) {
    ti->uFlags = t.flags;
    ti->hwnd = t.hwnd;
    ti->uId = t.id;
    ti->rect = t.rect;
    ti->hinst = t.hinst;
    ti->lParam = t.lParam;
}

}  // namespace

LRESULT ToolTipProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (StateLifetime<TipData>(h, message, result)) return result;
    auto* dp = StateOf<TipData>(h);
    if (!dp) return DefWindowProcW(h, message, wParam, lParam);
    TipData& d = *dp;
    switch (message) {
        case WM_CREATE:
            SetWindowLongW(h, GWL_EXSTYLE, GetWindowLongW(h, GWL_EXSTYLE) | WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
            return 0;
        case WM_DESTROY:
            // Takes back the published names while the tool list still exists.
            for (const Tool& t : d.tools) PublishName(t, false);
            return 0;
        case TTM_ADDTOOLW: {
            auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lParam);
            if (!ti) return FALSE;
            Tool t;
            t.flags = ti->uFlags;
            t.hwnd = ti->hwnd;
            t.id = ti->uId;
            t.rect = ti->rect;
            t.hinst = ti->hinst;
            t.lParam = ti->lParam;
            SetToolText(t, ti);
            int at = FindTool(d, ti);
            // Adding a known window and id replaces the entry in place, so the index in current
            // keeps its meaning.
            if (at >= 0) d.tools[static_cast<size_t>(at)] = t;
            else d.tools.push_back(t);
            PublishName(t, true);
            if (t.flags & TTF_SUBCLASS) Subclass(h, (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.hwnd);
            return TRUE;
        }
        case TTM_DELTOOLW: {
            int at = FindTool(d, reinterpret_cast<const TTTOOLINFOW*>(lParam));
            if (at < 0) return 0;
            // Hide runs while current still names the tool, as its notification needs. Erasing
            // moves later tools down by one: deleting tool 1 while current is 3 makes it 2.
            if (at == d.current) Hide(h, d), d.current = -1;
            else if (at < d.current) --d.current;
            PublishName(d.tools[static_cast<size_t>(at)], false);
            d.tools.erase(d.tools.begin() + at);
            return 0;
        }
        case TTM_NEWTOOLRECTW: {
            auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lParam);
            int at = FindTool(d, ti);
            if (at >= 0) d.tools[static_cast<size_t>(at)].rect = ti->rect;
            return 0;
        }
        case TTM_UPDATETIPTEXTW: {
            auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lParam);
            int at = FindTool(d, ti);
            if (at < 0) return 0;
            SetToolText(d.tools[static_cast<size_t>(at)], ti);
            PublishName(d.tools[static_cast<size_t>(at)], true);
            if (d.shown && at == d.current) {
                d.shownText = ToolText(h, d, d.tools[static_cast<size_t>(at)]);
                InvalidateRect(h, nullptr, TRUE);
            }
            return 0;
        }
        case TTM_GETTOOLINFOW:
        case TTM_SETTOOLINFOW: {
            auto* ti = reinterpret_cast<TTTOOLINFOW*>(lParam);
            int at = FindTool(d, ti);
            if (at < 0) return FALSE;
            Tool& t = d.tools[static_cast<size_t>(at)];
            if (message == TTM_GETTOOLINFOW) {
                FillInfo(t, ti);
                if (ti->lpszText && ti->lpszText != LPSTR_TEXTCALLBACKW && !t.callback) CopyText(t.text, ti->lpszText, 80);
            } else {
                // The window and id stay as they are, being the key FindTool has just matched.
                t.flags = ti->uFlags;
                t.rect = ti->rect;
                t.hinst = ti->hinst;
                t.lParam = ti->lParam;
                SetToolText(t, ti);
                PublishName(t, true);
            }
            return TRUE;
        }
        case TTM_GETTEXTW: {
            auto* ti = reinterpret_cast<TTTOOLINFOW*>(lParam);
            int at = FindTool(d, ti);
            if (at < 0 || !ti->lpszText) return 0;
            // Unlike TTM_GETTOOLINFOW, this also resolves resource and callback texts. A wParam of
            // 0 means a limit of 80 characters.
            CopyText(ToolText(h, d, d.tools[static_cast<size_t>(at)]), ti->lpszText, wParam ? static_cast<int>(wParam) : 80);
            return 0;
        }
        case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(d.tools.size());
        case TTM_ACTIVATE:
            d.active = wParam != 0;
            if (!d.active) Hide(h, d);
            return 0;
        case TTM_RELAYEVENT: Relay(h, d, reinterpret_cast<const MSG*>(lParam)); return 0;
        case TTM_SETDELAYTIME: {
            // Only the low word counts, read as signed: 0xFFFF becomes -1, which restores the
            // default delays.
            int ms = static_cast<int>(static_cast<short>(LOWORD(lParam)));
            switch (wParam) {
                // Derives the three delays from one value: 500 gives 500 to show, 5000 until it
                // pops and 100 to reshow, the same as the defaults.
                case TTDT_AUTOMATIC:
                    d.initial = ms < 0 ? 500 : ms;
                    d.autopop = ms < 0 ? 5000 : ms * 10;
                    d.reshow = ms < 0 ? 100 : ms / 5;
                    break;
                case TTDT_INITIAL: d.initial = ms < 0 ? 500 : ms; break;
                case TTDT_AUTOPOP: d.autopop = ms < 0 ? 5000 : ms; break;
                case TTDT_RESHOW: d.reshow = ms < 0 ? 100 : ms; break;
                default: break;
            }
            return 0;
        }
        case TTM_GETDELAYTIME:
            return wParam == TTDT_AUTOPOP ? d.autopop : wParam == TTDT_RESHOW ? d.reshow : d.initial;
        case TTM_SETMAXTIPWIDTH: {
            int old = d.maxWidth;
            d.maxWidth = static_cast<int>(lParam);
            return old;
        }
        case TTM_GETMAXTIPWIDTH: return d.maxWidth;
        case TTM_POP: Hide(h, d); return 0;
        case TTM_POPUP:
            // With no tool under the pointer, an explicit popup shows the first tool.
            if (d.current < 0 && !d.tools.empty()) d.current = 0;
            Show(h, d);
            return 0;
        case TTM_UPDATE: InvalidateRect(h, nullptr, TRUE); return 0;
        case WM_TIMER:
            if (wParam == kShowTimer) Show(h, d);
            else if (wParam == kPopTimer) Hide(h, d);
            return 0;
        case WM_SETFONT: d.font = reinterpret_cast<HFONT>(wParam); return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(d.font);
        // Lets mouse input pass to the window beneath, so the tip does not take the pointer from
        // its own tool.
        case WM_NCHITTEST: return HTTRANSPARENT;
        case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
        // Reports the background as done, because WM_PAINT fills the whole client area.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            RECT rc;
            GetClientRect(h, &rc);
            FillRect(dc, &rc, GetSysColorBrush(COLOR_INFOBK));
            HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_INFOTEXT));
            FrameRect(dc, &rc, frame);
            DeleteObject(frame);
            HGDIOBJ old = SelectObject(dc, d.font ? d.font : GetStockObject(DEFAULT_GUI_FONT));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
            RECT tr{4, 3, rc.right - 4, rc.bottom - 3};
            DrawTextW(dc, d.shownText.c_str(), static_cast<int>(d.shownText.size()), &tr,
                      DT_NOPREFIX | (d.maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE));
            SelectObject(dc, old);
            EndPaint(h, &ps);
            return 0;
        }
        default: break;
    }
    return DefWindowProcW(h, message, wParam, lParam);
}

}  // namespace plat::gui::comctl

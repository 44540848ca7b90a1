// The Edit control: single- and multi-line text, selection, caret, the in-process
// clipboard, limits, margins and the EN_* notifications.
//
// EN_UPDATE and EN_CHANGE follow a change made by the user or by EM_REPLACESEL; WM_SETTEXT
// sends them for a single-line edit only, as the system's edit control does. A multi-line
// edit breaks lines only at line ends (no word wrap).
#include <algorithm>
#include <cwctype>
#include <mutex>

#include "platform/gui/mfc/ctrl_internal.h"

namespace plat::gui {
namespace {
// Guards g_clip. The string has internal linkage and is reached only through the two functions
// below, so taking the lock in both is enough for calls from several threads.
std::mutex g_clipLock;
std::wstring g_clip;
}  // namespace
void SetClipboardText(const std::wstring& text) {
    std::lock_guard lock(g_clipLock);
    g_clip = text;
}
std::wstring GetClipboardText() {
    // The return value is copied while the lock is held, so a caller keeps its own string and a
    // later SetClipboardText cannot change it.
    std::lock_guard lock(g_clipLock);
    return g_clip;
}
}  // namespace plat::gui

namespace plat::gui::detail {
namespace {

// Per-window state, created in WM_NCCREATE and deleted in WM_NCDESTROY. Positions are indexes into
// `text`, counting both characters of a "\r\n"; code that shortens `text` must also bring anchor
// and caret back within its length.
struct EditData {
    std::wstring text;
    // The anchor is the fixed end of the selection and the caret the moving one. Either may be the
    // larger; equal values mean no selection. Use SelStart and SelEnd where order matters.
    size_t anchor = 0, caret = 0;
    // Greatest text length that Replace will produce by inserting. Creation text and WM_SETTEXT
    // are not cut to it, so `text` can already be longer.
    size_t limit = 32767;
    bool modified = false;
    bool focus = false;
    bool dragging = false;
    // Null selects DEFAULT_GUI_FONT, both for measuring in Metrics and for drawing in Paint; the
    // two must agree or the caret and highlight drift from the text.
    HFONT font = nullptr;
    int leftMargin = 1, rightMargin = 1;
    // Pixels by which the text is shifted left. In a multi-line edit one value serves all lines.
    int scrollX = 0;
    int firstLine = 0;
    wchar_t password = L'*';
    // A single undo level holding the whole previous text. It is meaningful only while canUndo is
    // true.
    std::wstring undoText;
    size_t undoCaret = 0;
    bool canUndo = false;
};

// The pointer lives in the window's extra bytes at offset 0, so the window class must reserve room
// for a pointer there. It is null before WM_NCCREATE and after WM_NCDESTROY.
EditData* Data(HWND h) { return reinterpret_cast<EditData*>(GetWindowLongPtrW(h, 0)); }
DWORD Style(HWND h) { return static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)); }
bool Multi(HWND h) { return (Style(h) & ES_MULTILINE) != 0; }

size_t SelStart(const EditData& d) { return std::min(d.anchor, d.caret); }
size_t SelEnd(const EditData& d) { return std::max(d.anchor, d.caret); }

// Line starts: a line ends at "\r\n" or "\n".
std::vector<size_t> LineStarts(const std::wstring& t) {
    // Position 0 is a start even for empty text, so the result is never empty, which LineOf and
    // the indexing by line rely on. "ab\r\ncd" gives {0, 4}; a trailing "\n" adds a last, empty
    // line.
    std::vector<size_t> starts{0};
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i] == L'\n') starts.push_back(i + 1);
    return starts;
}
// Returns the end of the line without its line break. For "ab\r\ncd" from 0 the "\n" is at 3, and
// stepping over the "\r" gives 2.
size_t LineEnd(const std::wstring& t, size_t start) {
    size_t e = t.find(L'\n', start);
    if (e == std::wstring::npos) return t.size();
    // The e > start test keeps the look-back inside this line; with "\n" as its first character,
    // t[e - 1] would belong to the line before or lie ahead of the text.
    if (e > start && t[e - 1] == L'\r') --e;
    return e;
}
size_t LineOf(const std::vector<size_t>& starts, size_t pos) {
    auto it = std::upper_bound(starts.begin(), starts.end(), pos);
    return static_cast<size_t>(it - starts.begin()) - 1;
}

// A memory DC with the control's font selected, for measuring text outside painting. It owns the
// DC, so pass it by reference: a copy would delete the same DC twice.
struct Metrics {
    HDC dc;
    HGDIOBJ old;
    int lineHeight;
    explicit Metrics(HWND h) {
        dc = CreateCompatibleDC(nullptr);
        auto* d = Data(h);
        old = SelectObject(dc, d && d->font ? d->font : GetStockObject(DEFAULT_GUI_FONT));
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        // The fallback keeps the height positive, because EnsureVisible and CharFromPoint divide
        // by it.
        lineHeight = tm.tmHeight > 0 ? tm.tmHeight : 13;
    }
    ~Metrics() {
        // The old font goes back first, so that the control's font is no longer selected into a DC
        // when the DC is deleted.
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    int Width(const std::wstring& s) {
        if (s.empty()) return 0;
        SIZE size{};
        GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &size);
        return size.cx;
    }
};

// Gives the text as drawn. A masked string has the same length as the real one, so indexes into
// either can be used for the other; the measuring code depends on that.
std::wstring Shown(HWND h, const std::wstring& s) {
    if (Style(h) & ES_PASSWORD) return std::wstring(s.size(), Data(h)->password ? Data(h)->password : L'*');
    return s;
}

// The area inside the margins, in client coordinates. Painting, hit testing and scrolling all
// start from it, so a change here moves them together.
RECT TextArea(HWND h) {
    auto* d = Data(h);
    RECT rc;
    GetClientRect(h, &rc);
    rc.left += d->leftMargin;
    rc.right -= d->rightMargin;
    if (!Multi(h)) {
        Metrics m(h);
        int top = (rc.bottom - m.lineHeight) / 2;
        // Centres the line but holds the top between 0 and 1. With a line height of 13, a client
        // height of 20 gives 3, cut to 1, and a height of 10 gives -1, raised to 0.
        rc.top = std::max(0, std::min(top, 1));
    } else {
        rc.top += 1;
    }
    return rc;
}

// X of a position within its line, before scrolling.
int XOf(HWND h, Metrics& m, size_t pos) {
    auto* d = Data(h);
    auto starts = LineStarts(d->text);
    size_t line = Multi(h) ? LineOf(starts, pos) : 0;
    size_t start = Multi(h) ? starts[line] : 0;
    // Measures the whole run up to pos in one call instead of adding up single characters, as
    // TextOutW also draws it as one run.
    return m.Width(Shown(h, d->text.substr(start, pos - start)));
}

int AlignOffset(HWND h, Metrics& m) {
    if (Multi(h)) return 0;
    // The low two style bits hold the alignment: ES_LEFT is 0, ES_CENTER 1 and ES_RIGHT 2.
    DWORD s = Style(h) & 3;
    if (s == ES_LEFT) return 0;
    RECT a = TextArea(h);
    int w = m.Width(Shown(h, Data(h)->text));
    int room = (a.right - a.left) - w;
    // Text that fills or overflows the area starts at the left edge, and scrollX alone then moves
    // it. With 100 pixels of area and 40 of text, centring gives 30 and right alignment 60.
    if (room <= 0) return 0;
    return s == ES_CENTER ? room / 2 : room;
}

// Scrolls just enough to show the caret. Call it after text and caret are both up to date, since
// it measures the text up to the caret.
void EnsureVisible(HWND h) {
    auto* d = Data(h);
    Metrics m(h);
    RECT a = TextArea(h);
    int width = a.right - a.left;
    int x = XOf(h, m, d->caret);
    // Jumps a quarter of the width further than needed, so that typing at the edge does not scroll
    // on each character. Width 100, caret x 150 and scrollX 0 give 76, which puts the caret at 74.
    if (x - d->scrollX > width - 1) d->scrollX = x - width + 1 + width / 4;
    if (x < d->scrollX) d->scrollX = std::max(0, x - width / 4);
    if (Multi(h)) {
        auto starts = LineStarts(d->text);
        int line = static_cast<int>(LineOf(starts, d->caret));
        // At least one line counts as visible, even in a control lower than a line; otherwise the
        // caret's line could never satisfy the test below.
        int visible = std::max(1, static_cast<int>((a.bottom - a.top) / m.lineHeight));
        if (line < d->firstLine) d->firstLine = line;
        if (line >= d->firstLine + visible) d->firstLine = line - visible + 1;
    }
}

size_t CharFromPoint(HWND h, int px, int py) {
    auto* d = Data(h);
    Metrics m(h);
    RECT a = TextArea(h);
    auto starts = LineStarts(d->text);
    size_t line = 0;
    if (Multi(h)) {
        int l = d->firstLine + (py - a.top) / m.lineHeight;
        // Points below the last line map to the last line and points above the first to the first,
        // which a drag outside the window needs.
        line = static_cast<size_t>(std::clamp(l, 0, static_cast<int>(starts.size()) - 1));
    }
    size_t start = starts[line], end = LineEnd(d->text, start);
    int x = px - a.left + d->scrollX - AlignOffset(h, m);
    std::wstring shown = Shown(h, d->text.substr(start, end - start));
    int prev = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        int w = m.Width(shown.substr(0, i + 1));
        // A character's midpoint decides the side. With two characters ending at 8 and 16, x = 3
        // is under 4 and gives the first position, while x = 5 is under 12 and gives the second.
        if (x < (prev + w) / 2) return start + i;
        prev = w;
    }
    // Past the last character the result is the end of the visible line, so a click does not land
    // between "\r" and "\n".
    return end;
}

void Notify(HWND h, UINT code) { NotifyParent(h, code); }

// Replaces the selection. `user` marks typing and editing keys (limits, filters and the
// read-only style apply); notifications follow every replacement made through here.
bool Replace(HWND h, std::wstring str, bool user) {
    auto* d = Data(h);
    DWORD style = Style(h);
    // Of the checks here only this one depends on `user`; the line cut, case conversion and limit
    // below apply to EM_REPLACESEL as well.
    if (user && (style & ES_READONLY)) {
        MessageBeep(0);
        return false;
    }
    if (!Multi(h)) {
        // A single-line edit takes only what comes before the first line break; the rest of a
        // pasted text is dropped.
        size_t nl = str.find_first_of(L"\r\n");
        if (nl != std::wstring::npos) str.resize(nl);
    }
    if (style & ES_UPPERCASE) std::transform(str.begin(), str.end(), str.begin(), [](wchar_t c) { return std::towupper(c); });
    if (style & ES_LOWERCASE) std::transform(str.begin(), str.end(), str.begin(), [](wchar_t c) { return std::towlower(c); });
    size_t s = SelStart(*d), e = SelEnd(*d);
    // The selection's length counts as free because it is about to go. Limit 10, text 8 and
    // selection 3 leave 5 characters, so room is 5. The comparison comes first because the sizes
    // are unsigned: text over the limit gives 0, not a huge number.
    size_t room = d->limit > d->text.size() - (e - s) ? d->limit - (d->text.size() - (e - s)) : 0;
    if (str.size() > room) {
        str.resize(room);
        Notify(h, EN_MAXTEXT);
        // With nothing left to insert and nothing selected the text stays as it is, so undo state
        // and modified flag are left alone. With a selection the deletion still goes ahead.
        if (str.empty() && s == e) return false;
    }
    // Must run before the text changes. Each replacement overwrites the one saved state, so typing
    // is undone one character at a time.
    d->undoText = d->text;
    d->undoCaret = d->caret;
    d->canUndo = true;
    d->text.replace(s, e - s, str);
    d->anchor = d->caret = s + str.size();
    d->modified = true;
    // Keeps the window's own text equal to d->text. EditProc has no WM_GETTEXT case, so
    // DefWindowProcW answers that message from this copy. Calling it directly also avoids the
    // WM_SETTEXT case, which would reset the caret and undo.
    DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(d->text.c_str()));
    EnsureVisible(h);
    InvalidateRect(h, nullptr, TRUE);
    Notify(h, EN_UPDATE);
    // The parent may destroy the window while handling EN_UPDATE, which also frees `d`. Hence the
    // check, and no use of `d` after the first of these two calls.
    if (IsWindow(h)) Notify(h, EN_CHANGE);
    return true;
}

// With `extend` the anchor stays and the selection grows or shrinks; without it the anchor follows
// and the selection is dropped. Positions past the end are cut to the text length.
void MoveCaret(HWND h, size_t pos, bool extend) {
    auto* d = Data(h);
    d->caret = std::min(pos, d->text.size());
    if (!extend) d->anchor = d->caret;
    EnsureVisible(h);
    InvalidateRect(h, nullptr, TRUE);
}

void Copy(HWND h) {
    auto* d = Data(h);
    // Masked text is kept off the clipboard.
    if (Style(h) & ES_PASSWORD) return;
    size_t s = SelStart(*d), e = SelEnd(*d);
    // An empty selection leaves the earlier clipboard contents in place.
    if (s != e) SetClipboardText(d->text.substr(s, e - s));
}

// Draws each line in the normal colours, then the selected part over it, then the caret. The whole
// client area is filled first, which is why WM_ERASEBKGND can return 1 without erasing.
void Paint(HWND h, HDC dc) {
    auto* d = Data(h);
    DWORD style = Style(h);
    RECT rc;
    GetClientRect(h, &rc);
    bool enabled = IsWindowEnabled(h) != FALSE;
    UINT colorMsg = (!enabled || (style & ES_READONLY)) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
    HGDIOBJ oldFont = SelectObject(dc, d->font ? d->font : GetStockObject(DEFAULT_GUI_FONT));
    HBRUSH bg = ControlColor(h, dc, colorMsg);
    FillRect(dc, &rc, bg ? bg : GetSysColorBrush(COLOR_WINDOW));
    if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    // Read back after ControlColor and the disabled case have had their chance to set it. The loop
    // restores it for each line, because drawing a selection leaves the highlight colour in the
    // DC.
    COLORREF textColor = GetTextColor(dc);
    SetBkMode(dc, TRANSPARENT);
    Metrics m(h);
    RECT a = TextArea(h);
    // Keeps scrolled text out of the side margins. SelectClipRgn works on a copy of the region, so
    // the handle still has to be deleted at the end.
    HRGN clip = CreateRectRgn(a.left, a.top, a.right, rc.bottom);
    SelectClipRgn(dc, clip);
    auto starts = LineStarts(d->text);
    size_t s = SelStart(*d), e = SelEnd(*d);
    bool showSel = s != e && (d->focus || (style & ES_NOHIDESEL));
    int align = AlignOffset(h, m);
    int y = a.top;
    for (size_t line = Multi(h) ? static_cast<size_t>(d->firstLine) : 0; line < starts.size(); ++line) {
        if (y >= rc.bottom) break;
        size_t ls = starts[line], le = LineEnd(d->text, ls);
        std::wstring shown = Shown(h, d->text.substr(ls, le - ls));
        int x0 = a.left - d->scrollX + align;
        SetTextColor(dc, textColor);
        TextOutW(dc, x0, y, shown.c_str(), static_cast<int>(shown.size()));
        if (showSel) {
            size_t a0 = std::clamp(s, ls, le), a1 = std::clamp(e, ls, le);
            // The second condition catches lines where only the line break is selected, such as an
            // empty line within a selection. They have no characters to highlight but still get
            // the space-wide mark added below.
            if (a0 < a1 || (e > le && s <= le && Multi(h) && line + 1 < starts.size())) {
                int xa = x0 + m.Width(shown.substr(0, a0 - ls));
                int xb = x0 + m.Width(shown.substr(0, a1 - ls));
                if (a1 == le && e > le) xb += m.Width(L" ");
                RECT hl{xa, y, xb, y + m.lineHeight};
                FillRect(dc, &hl, GetSysColorBrush(COLOR_HIGHLIGHT));
                SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
                std::wstring part = shown.substr(a0 - ls, a1 - a0);
                TextOutW(dc, xa, y, part.c_str(), static_cast<int>(part.size()));
            }
        }
        if (d->focus && enabled) {
            size_t cl = Multi(h) ? LineOf(starts, d->caret) : 0;
            if (cl == line) {
                int cx = x0 + m.Width(shown.substr(0, d->caret - ls));
                RECT caret{cx, y, cx + 1, y + m.lineHeight};
                FillRect(dc, &caret, GetSysColorBrush(COLOR_WINDOWTEXT));
            }
        }
        if (!Multi(h)) break;
        y += m.lineHeight;
    }
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
    SelectObject(dc, oldFont);
}

// Every character above 0x7F counts as part of a word, so a double-click does not stop at
// non-ASCII punctuation.
bool IsWordChar(wchar_t c) { return std::iswalnum(c) || c == L'_' || c > 0x7F; }

}  // namespace

LRESULT EditProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        CallCreationHook(h);
        auto* nd = new EditData();
        SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(nd));
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        if (cs && cs->lpszName) nd->text = cs->lpszName;
        // The style is taken from the creation data here; the same line-break rule is applied
        // again in WM_SETTEXT and Replace.
        if (!(cs && (cs->style & ES_MULTILINE))) {
            size_t nl = nd->text.find_first_of(L"\r\n");
            if (nl != std::wstring::npos) nd->text.resize(nl);
        }
        return DefWindowProcW(h, message, wParam, lParam);
    }
    auto* d = Data(h);
    // Messages can arrive before WM_NCCREATE and after WM_NCDESTROY, when there is no state; they
    // get default handling.
    if (!d) return DefWindowProcW(h, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        delete d;
        // Clears the slot so that a later message finds null instead of the freed state.
        SetWindowLongPtrW(h, 0, 0);
        return DefWindowProcW(h, message, wParam, lParam);
    }
    DWORD style = Style(h);
    bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    switch (message) {
        case WM_GETDLGCODE: {
            LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
            auto* msg = reinterpret_cast<MSG*>(lParam);
            // Enter is claimed only for a multi-line edit with ES_WANTRETURN; otherwise the dialog
            // keeps it for its default button. The message pointer can be null when the caller
            // asks in general.
            if (Multi(h) && msg && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && (style & ES_WANTRETURN))
                code |= DLGC_WANTALLKEYS;
            return code;
        }
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            Paint(h, dc);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_SETFONT: return SetControlFont(h, d->font, wParam, lParam);
        case WM_GETFONT: return reinterpret_cast<LRESULT>(d->font);
        case WM_SETTEXT: {
            std::wstring t = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
            if (!Multi(h)) {
                size_t nl = t.find_first_of(L"\r\n");
                if (nl != std::wstring::npos) t.resize(nl);
            }
            d->text = t;
            // Old positions and the saved undo text have no meaning for the new contents, so
            // caret, scrolling, modified flag and undo all start afresh.
            d->anchor = d->caret = 0;
            d->scrollX = 0;
            d->firstLine = 0;
            d->modified = false;
            d->canUndo = false;
            DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(d->text.c_str()));
            InvalidateRect(h, nullptr, TRUE);
            if (!Multi(h)) {
                Notify(h, EN_UPDATE);
                if (IsWindow(h)) Notify(h, EN_CHANGE);
            }
            return TRUE;
        }
        case WM_SETFOCUS:
            d->focus = true;
            InvalidateRect(h, nullptr, TRUE);
            Notify(h, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            d->focus = false;
            InvalidateRect(h, nullptr, TRUE);
            Notify(h, EN_KILLFOCUS);
            return 0;
        case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
        case WM_LBUTTONDOWN: {
            if (GetFocus() != h) SetFocus(h);
            size_t pos = CharFromPoint(h, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            MoveCaret(h, pos, shift);
            d->dragging = true;
            // Capture keeps mouse moves coming when the pointer leaves the window, so the
            // selection can still be extended there.
            SetCapture(h);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (d->dragging) MoveCaret(h, CharFromPoint(h, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)), true);
            return 0;
        case WM_LBUTTONUP:
            if (d->dragging) {
                // Cleared before ReleaseCapture, which itself sends WM_CAPTURECHANGED to this
                // window. That case also ends the drag if another window takes the capture.
                d->dragging = false;
                if (GetCapture() == h) ReleaseCapture();
            }
            return 0;
        case WM_CAPTURECHANGED: d->dragging = false; return 0;
        case WM_LBUTTONDBLCLK: {
            size_t pos = CharFromPoint(h, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            size_t a = pos, b = pos;
            while (a > 0 && IsWordChar(d->text[a - 1])) --a;
            while (b < d->text.size() && IsWordChar(d->text[b])) ++b;
            // Sets the anchor directly and lets MoveCaret extend to the word's end. In "foo bar" a
            // double-click at 5 selects 4 to 7; with no word character on either side the
            // selection is empty.
            d->anchor = a;
            MoveCaret(h, b, true);
            return 0;
        }
        case WM_KEYDOWN: {
            auto starts = LineStarts(d->text);
            size_t line = Multi(h) ? LineOf(starts, d->caret) : 0;
            size_t ls = starts[line], le = LineEnd(d->text, ls);
            switch (wParam) {
                case VK_LEFT:
                    // Without Shift, an existing selection collapses to its near end and the caret
                    // does not step further.
                    if (!shift && d->anchor != d->caret) MoveCaret(h, SelStart(*d), false);
                    else if (d->caret > 0) {
                        size_t p = d->caret - 1;
                        // Crosses "\r\n" in one step, so the caret does not stop inside it. In
                        // "ab\r\ncd", Left from 4 goes first to 3 and then to 2.
                        if (p > 0 && d->text[p] == L'\n' && d->text[p - 1] == L'\r') --p;
                        MoveCaret(h, p, shift);
                    }
                    return 0;
                case VK_RIGHT:
                    if (!shift && d->anchor != d->caret) MoveCaret(h, SelEnd(*d), false);
                    else if (d->caret < d->text.size()) {
                        size_t p = d->caret + 1;
                        if (d->text[d->caret] == L'\r' && p < d->text.size() && d->text[p] == L'\n') ++p;
                        MoveCaret(h, p, shift);
                    }
                    return 0;
                case VK_HOME: MoveCaret(h, ctrl ? 0 : ls, shift); return 0;
                case VK_END: MoveCaret(h, ctrl ? d->text.size() : le, shift); return 0;
                case VK_UP:
                case VK_DOWN: {
                    if (!Multi(h)) return 0;
                    // The column is a character count, not a pixel position, and is taken from the
                    // caret each time. From column 10 through a 3-character line the caret goes to
                    // column 3 and stays there on the next line.
                    size_t col = d->caret - ls;
                    if (wParam == VK_UP && line == 0) return 0;
                    if (wParam == VK_DOWN && line + 1 >= starts.size()) return 0;
                    size_t nl = wParam == VK_UP ? line - 1 : line + 1;
                    size_t ns = starts[nl], ne = LineEnd(d->text, ns);
                    MoveCaret(h, std::min(ns + col, ne), shift);
                    return 0;
                }
                case VK_DELETE:
                    if (shift) {
                        SendMessageW(h, WM_CUT, 0, 0);
                    } else {
                        // With no selection, the next character is selected first, or both halves
                        // of a "\r\n", so that Replace does the deletion along with undo and
                        // notifications.
                        if (d->anchor == d->caret && d->caret < d->text.size()) {
                            size_t n = (d->text[d->caret] == L'\r' && d->caret + 1 < d->text.size() &&
                                        d->text[d->caret + 1] == L'\n') ? 2 : 1;
                            d->anchor = d->caret + n;
                        }
                        if (d->anchor != d->caret) Replace(h, L"", true);
                    }
                    return 0;
                case VK_BACK:
                    if (d->anchor == d->caret && d->caret > 0) {
                        // Mirrors Delete: a "\r\n" before the caret goes as one unit, so no lone
                        // "\r" is left in the text.
                        size_t n = (d->caret >= 2 && d->text[d->caret - 1] == L'\n' && d->text[d->caret - 2] == L'\r')
                                       ? 2 : 1;
                        d->anchor = d->caret - n;
                    }
                    if (d->anchor != d->caret) Replace(h, L"", true);
                    return 0;
                case VK_RETURN:
                    if (Multi(h)) Replace(h, L"\r\n", true);
                    return 0;
                case VK_INSERT:
                    if (ctrl) SendMessageW(h, WM_COPY, 0, 0);
                    else if (shift) SendMessageW(h, WM_PASTE, 0, 0);
                    return 0;
                default: break;
            }
            if (ctrl) {
                switch (wParam) {
                    case 'A': d->anchor = 0; MoveCaret(h, d->text.size(), true); return 0;
                    case 'C': SendMessageW(h, WM_COPY, 0, 0); return 0;
                    case 'X': SendMessageW(h, WM_CUT, 0, 0); return 0;
                    case 'V': SendMessageW(h, WM_PASTE, 0, 0); return 0;
                    case 'Z': SendMessageW(h, WM_UNDO, 0, 0); return 0;
                    default: break;
                }
            }
            return 0;
        }
        case WM_CHAR: {
            wchar_t ch = static_cast<wchar_t>(wParam);
            // Editing keys act on WM_KEYDOWN; the characters they also make are dropped.
            if (ch < 0x20 && !(ch == L'\t' && Multi(h) && ctrl)) return 0;
            if (ch == 0x7F) return 0;
            // The digit filter acts on typed characters; pasted text goes straight to Replace.
            if ((style & ES_NUMBER) && !std::iswdigit(ch)) {
                MessageBeep(0);
                return 0;
            }
            Replace(h, std::wstring(1, ch), true);
            return 0;
        }
        case WM_CUT:
            if (style & ES_READONLY) return 0;
            Copy(h);
            if (d->anchor != d->caret) Replace(h, L"", true);
            return 0;
        case WM_COPY: Copy(h); return 0;
        case WM_PASTE: {
            std::wstring clip = GetClipboardText();
            if (!clip.empty()) Replace(h, clip, true);
            return 0;
        }
        case WM_CLEAR:
            if (d->anchor != d->caret) Replace(h, L"", true);
            return 0;
        case EM_CANUNDO: return d->canUndo;
        case WM_UNDO:
        case EM_UNDO: {
            if (!d->canUndo) return FALSE;
            std::wstring t = d->undoText;
            size_t c = d->undoCaret;
            // Swaps the current and saved states and leaves canUndo set, so a second undo acts as
            // redo. After typing "c" behind "ab", undo shows "ab" and the next one "abc" again.
            d->undoText = d->text;
            d->undoCaret = d->caret;
            d->text = t;
            d->anchor = d->caret = std::min(c, t.size());
            DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(d->text.c_str()));
            EnsureVisible(h);
            InvalidateRect(h, nullptr, TRUE);
            Notify(h, EN_UPDATE);
            if (IsWindow(h)) Notify(h, EN_CHANGE);
            return TRUE;
        }
        case EM_EMPTYUNDOBUFFER: d->canUndo = false; return 0;
        case EM_GETSEL: {
            DWORD s = static_cast<DWORD>(SelStart(*d)), e = static_cast<DWORD>(SelEnd(*d));
            if (wParam) *reinterpret_cast<DWORD*>(wParam) = s;
            if (lParam) *reinterpret_cast<DWORD*>(lParam) = e;
            // The packed result has 16 bits for each position, so larger ones return -1. The two
            // pointers receive the full values either way.
            return (s > 0xFFFF || e > 0xFFFF) ? -1 : MAKELONG(s, e);
        }
        case EM_SETSEL: {
            // Going through int lets -1 be recognised whether or not the caller widened it to 64
            // bits.
            long s = static_cast<long>(static_cast<int>(wParam)), e = static_cast<long>(static_cast<int>(lParam));
            size_t n = d->text.size();
            if (s < 0) {
                // A negative start drops the selection and leaves the caret where it is.
                d->anchor = d->caret;
            } else {
                size_t ss = std::min(static_cast<size_t>(s), n);
                size_t ee = e < 0 ? n : std::min(static_cast<size_t>(e), n);
                // Start and end are not sorted: 5 and 2 put the anchor at 5 and the caret at 2,
                // while EM_GETSEL reports 2 and 5. A negative end means the end of the text.
                d->anchor = ss;
                d->caret = ee;
            }
            EnsureVisible(h);
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        }
        case EM_REPLACESEL: {
            std::wstring t = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
            bool can = d->canUndo;
            Replace(h, t, false);
            if (!wParam) d->canUndo = can && false;
            return 0;
        }
        case EM_LIMITTEXT:
            // Zero asks for the largest limit. Text already longer than the new limit is not cut.
            d->limit = wParam ? static_cast<size_t>(wParam) : 0x7FFFFFFE;
            return 0;
        case EM_GETLIMITTEXT: return static_cast<LRESULT>(d->limit);
        case EM_GETMODIFY: return d->modified;
        case EM_SETMODIFY: d->modified = wParam != 0; return 0;
        case EM_SETREADONLY:
            // The read-only state lives only in the window style, which Replace and Paint read
            // afresh each time.
            SetWindowLongW(h, GWL_STYLE, static_cast<LONG>(wParam ? (style | ES_READONLY) : (style & ~ES_READONLY)));
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        case EM_SETPASSWORDCHAR:
            d->password = static_cast<wchar_t>(wParam);
            // A zero character turns masking off by clearing the style bit that Shown and Copy
            // test.
            SetWindowLongW(h, GWL_STYLE, static_cast<LONG>(wParam ? (style | ES_PASSWORD) : (style & ~ES_PASSWORD)));
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case EM_GETPASSWORDCHAR: return (style & ES_PASSWORD) ? d->password : 0;
        case EM_SETMARGINS: {
            int def = 2;
            // The flags in wParam choose which margins change; the low word is the left one and
            // the high word the right. EC_USEFONTINFO stands for 2 pixels here.
            if (wParam & EC_LEFTMARGIN) d->leftMargin = LOWORD(lParam) == EC_USEFONTINFO ? def : LOWORD(lParam);
            if (wParam & EC_RIGHTMARGIN) d->rightMargin = HIWORD(lParam) == EC_USEFONTINFO ? def : HIWORD(lParam);
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        }
        case EM_GETMARGINS: return MAKELONG(d->leftMargin, d->rightMargin);
        case EM_GETRECT:
            if (lParam) *reinterpret_cast<LPRECT>(lParam) = TextArea(h);
            return 0;
        case EM_GETLINECOUNT: return Multi(h) ? static_cast<LRESULT>(LineStarts(d->text).size()) : 1;
        case EM_GETFIRSTVISIBLELINE: return Multi(h) ? d->firstLine : 0;
        case EM_LINEINDEX: {
            auto starts = LineStarts(d->text);
            int line = static_cast<int>(wParam);
            // -1 asks for the line holding the caret; other lines outside the text return -1.
            if (line == -1) line = static_cast<int>(LineOf(starts, d->caret));
            if (line < 0 || static_cast<size_t>(line) >= starts.size()) return -1;
            return static_cast<LRESULT>(starts[static_cast<size_t>(line)]);
        }
        case EM_LINEFROMCHAR: {
            auto starts = LineStarts(d->text);
            size_t pos = static_cast<int>(wParam) == -1 ? d->caret : std::min(static_cast<size_t>(wParam), d->text.size());
            return static_cast<LRESULT>(LineOf(starts, pos));
        }
        case EM_LINELENGTH: {
            auto starts = LineStarts(d->text);
            if (static_cast<int>(wParam) == -1) {
                size_t l = LineOf(starts, d->caret);
                return static_cast<LRESULT>(LineEnd(d->text, starts[l]) - starts[l]);
            }
            // wParam is a character position, not a line number, and the length returned leaves
            // out the line break.
            size_t pos = std::min(static_cast<size_t>(wParam), d->text.size());
            size_t l = LineOf(starts, pos);
            return static_cast<LRESULT>(LineEnd(d->text, starts[l]) - starts[l]);
        }
        case EM_GETLINE: {
            auto starts = LineStarts(d->text);
            if (wParam >= starts.size() || !lParam) return 0;
            auto* buf = reinterpret_cast<LPWSTR>(lParam);
            // The caller passes the buffer's capacity in its first WORD, so it must be read before
            // the copy overwrites it. No terminating null is written; the caller goes by the
            // returned count.
            WORD max = *reinterpret_cast<WORD*>(buf);
            size_t ls = starts[wParam], le = LineEnd(d->text, ls);
            size_t n = std::min<size_t>(le - ls, max);
            std::copy_n(d->text.data() + ls, n, buf);
            return static_cast<LRESULT>(n);
        }
        case EM_LINESCROLL:
            if (Multi(h)) {
                int lines = static_cast<int>(LineStarts(d->text).size());
                // The last line may be scrolled up to the top of the area, but no further. The
                // caret does not move.
                d->firstLine = std::clamp(d->firstLine + static_cast<int>(lParam), 0, std::max(lines - 1, 0));
                InvalidateRect(h, nullptr, TRUE);
            }
            return TRUE;
        case EM_SCROLLCARET: EnsureVisible(h); InvalidateRect(h, nullptr, TRUE); return TRUE;
        case EM_POSFROMCHAR: {
            // The position just past the last character is valid and gives the place where the
            // caret stands at the end of the text.
            if (wParam > d->text.size()) return -1;
            Metrics m(h);
            RECT a = TextArea(h);
            auto starts = LineStarts(d->text);
            // Counted from the first visible line, so positions scrolled off the top give a
            // negative y. Callers must read both halves of the result as signed 16-bit values.
            int line = Multi(h) ? static_cast<int>(LineOf(starts, wParam)) - d->firstLine : 0;
            int x = a.left - d->scrollX + AlignOffset(h, m) + XOf(h, m, wParam);
            int y = a.top + line * m.lineHeight;
            return MAKELONG(x, y);
        }
        case EM_CHARFROMPOS: {
            size_t pos = CharFromPoint(h, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            auto starts = LineStarts(d->text);
            // The low word holds the character position and the high word its line; each keeps
            // only its low 16 bits.
            return MAKELONG(pos, LineOf(starts, pos));
        }
        default: break;
    }
    return DefWindowProcW(h, message, wParam, lParam);
}

}  // namespace plat::gui::detail

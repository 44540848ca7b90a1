// Helpers shared by the common controls, and their class registration.
#include <algorithm>
#include <cwctype>
#include <mutex>

#include "platform/base/wintime.h"
#include "platform/gui/comctl/comctl_internal.h"
#include "platform/kernel/module.h"

namespace plat::gui::comctl {

// Gives the common controls their shared helpers for notifying the parent, drawing text, boxes and
// scroll bars, editing labels and building drag images, and registers the control classes. The
// label editor subclasses an Edit window and keeps its state in a window property, which ties that
// state's life to the window. Scroll bar drawing, pressing and dragging all work from one thumb
// calculation, and horizontal bars pass through the vertical code with x and y exchanged.
// Registration runs once per process through a shared once_flag, whether it is triggered by static
// initialisation or by an explicit call.
LRESULT Notify(HWND control, UINT code, NMHDR* hdr) {
    hdr->hwndFrom = control;
    hdr->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
    hdr->code = code;
    HWND parent = GetParent(control);
    // Without a parent the answer is 0, which callers such as ChangeWidth in the header control
    // read as no objection.
    if (!parent) return 0;
    // The parent gets the address of the NMHDR and casts it to the full structure, so the NMHDR
    // must be the first member of whatever the caller passes.
    return SendMessageW(parent, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
}

// Measures with the font currently selected into dc, so callers select theirs first. The zeroed
// SIZE makes a failed measurement come out as 0.
int TextWidth(HDC dc, const std::wstring& text) {
    SIZE sz{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &sz);
    return sz.cx;
}

void CopyText(const std::wstring& text, LPWSTR out, int max) {
    if (!out || max <= 0) return;
    // max counts the terminator, so one place is held back: "hello" with max 4 is stored as "hel"
    // plus the zero.
    size_t n = std::min(text.size(), static_cast<size_t>(max - 1));
    text.copy(out, n);
    out[n] = 0;
}

// DT_VCENTER works only together with DT_SINGLELINE, and DT_NOPREFIX keeps an ampersand in the
// text from becoming an underline. Font and colours come from the caller's dc.
void DrawCellText(HDC dc, const std::wstring& text, RECT rc, UINT align) {
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc,
              align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

// DrawFocusRect draws by XOR, so a second call with the same rectangle erases the first.
void FocusRect(HDC dc, const RECT& rc) { DrawFocusRect(dc, &rc); }

void DrawCheckBox(HDC dc, const RECT& rc, bool checked) {
    // The box is at most 13 pixels and shrinks to fit, then is centred. In a 20 by 30 cell at the
    // origin it covers x 3 to 16 and y 8 to 21.
    int size = std::min<int>(13, std::min(rc.right - rc.left, rc.bottom - rc.top));
    RECT box{rc.left + (rc.right - rc.left - size) / 2, rc.top + (rc.bottom - rc.top - size) / 2, 0, 0};
    box.right = box.left + size;
    box.bottom = box.top + size;
    FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
    HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
    FrameRect(dc, &box, frame);
    DeleteObject(frame);
    if (checked) {
        HPEN pen = CreatePen(PS_SOLID, 2, GetSysColor(COLOR_WINDOWTEXT));
        HGDIOBJ old = SelectObject(dc, pen);
        // The tick is two strokes placed relative to the box. For the box at 3,8 with size 13 it
        // runs from 6,14 down to 8,17 and up to 13,11.
        MoveToEx(dc, box.left + 3, box.top + size / 2, nullptr);
        LineTo(dc, box.left + size / 2 - 1, box.bottom - 4);
        LineTo(dc, box.right - 3, box.top + 3);
        // A pen must not be deleted while it is selected into a dc, so the old one goes back
        // first.
        SelectObject(dc, old);
        DeleteObject(pen);
    }
}

bool TypeAhead::Add(wchar_t c) {
    DWORD now = GetTickCount();
    // The pause is counted from the last accepted character. After more than 1000 ms the old
    // prefix is dropped before the new character is judged, so a space typed then counts as a
    // leading one and is refused.
    if (now - last > 1000) prefix.clear();
    // Control characters never search; a space only inside a name being typed.
    if (c < L' ' || (c == L' ' && prefix.empty())) return false;
    last = now;
    prefix += c;
    return true;
}

// Compares one wchar_t at a time after lowercasing. An empty prefix matches every text.
bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (towlower(static_cast<wint_t>(text[i])) != towlower(static_cast<wint_t>(prefix[i]))) return false;
    return true;
}

// The high bit of GetKeyState means the key is down, as of the input message being handled rather
// than at this instant.
bool ShiftHeld() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }
bool ControlHeld() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }

// ---- Label editing ---------------------------------------------------------------------------

namespace {
// State of one label edit, allocated by CreateLabelEdit and freed by LabelEditProc on
// WM_NCDESTROY.
struct LabelEdit {
    WNDPROC old = nullptr;
    HWND owner = nullptr;
    void (*done)(HWND, bool) = nullptr;
    bool finished = false;
};
const wchar_t kLabelProp[] = L"PlatLabelEdit";

void Finish(HWND edit, bool commit) {
    auto* le = reinterpret_cast<LabelEdit*>(GetPropW(edit, kLabelProp));
    if (!le || le->finished) return;
    // Set before the callback runs: done may take the focus away or destroy the edit, and the
    // WM_KILLFOCUS that follows would otherwise report a second result.
    le->finished = true;
    le->done(le->owner, commit);
}

LRESULT LabelEditProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* le = reinterpret_cast<LabelEdit*>(GetPropW(h, kLabelProp));
    WNDPROC old = le ? le->old : DefWindowProcW;
    switch (message) {
        // Claims all keys so that a dialog does not use Enter and Escape for its own default and
        // cancel buttons.
        case WM_GETDLGCODE: return DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_HASSETSEL;
        case WM_KEYDOWN:
            if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
                Finish(h, wParam == VK_RETURN);
                return 0;
            }
            break;
        case WM_CHAR:
            // The key press has already been handled in WM_KEYDOWN. The character that follows it
            // is swallowed because a single-line edit would beep at it.
            if (wParam == L'\r' || wParam == 0x1B) return 0;
            break;
        case WM_KILLFOCUS: {
            // The edit control deals with the focus loss first, since done may destroy the window.
            // Losing the focus counts as a commit.
            LRESULT r = CallWindowProcW(old, h, message, wParam, lParam);
            Finish(h, true);
            return r;
        }
        // This is the last message a window receives, so the state can go here. The original
        // procedure is called through the local copy of the pointer, and le must not be touched
        // after the delete.
        case WM_NCDESTROY: {
            LRESULT r = CallWindowProcW(old, h, message, wParam, lParam);
            RemovePropW(h, kLabelProp);
            delete le;
            return r;
        }
        default: break;
    }
    return CallWindowProcW(old, h, message, wParam, lParam);
}
}  // namespace

// The edit is created without WS_VISIBLE, so showing it and giving it the focus is up to the
// caller. The callback receives the owner and true for commit or false for cancel.
HWND CreateLabelEdit(HWND owner, const RECT& rc, const std::wstring& text, HFONT font, void (*done)(HWND, bool)) {
    HWND edit = CreateWindowExW(0, L"Edit", text.c_str(), WS_CHILD | WS_BORDER | ES_AUTOHSCROLL, rc.left, rc.top,
                                rc.right - rc.left, rc.bottom - rc.top, owner, nullptr, nullptr, nullptr);
    if (!edit) return nullptr;
    auto* le = new LabelEdit();
    le->owner = owner;
    le->done = done;
    // The property has to be in place before the procedure is swapped, because LabelEditProc looks
    // its state up there for each message.
    SetPropW(edit, kLabelProp, le);
    le->old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LabelEditProc)));
    SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // Selects the whole text, so that typing replaces the old name.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    return edit;
}

RECT FillClient(HWND h, HDC dc, COLORREF color) {
    RECT rc;
    GetClientRect(h, &rc);
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
    return rc;
}

RECT FillStaticBackground(HWND h, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    HBRUSH bg = detail::ControlColor(h, dc, WM_CTLCOLORSTATIC);
    // A null brush from ControlColor falls back to the button face colour. Neither brush is
    // created here, so neither is deleted.
    FillRect(dc, &rc, bg ? bg : GetSysColorBrush(COLOR_BTNFACE));
    return rc;
}

RECT VScrollRect(HWND h, int top) {
    RECT rc;
    GetClientRect(h, &rc);
    return RECT{rc.right - kScrollBarWidth, top, rc.right, rc.bottom};
}

namespace {
// The thumb's span along the track (between the two arrow boxes).
void ThumbSpan(const RECT& bar, const VScroll& s, int& start, int& length) {
    // Each arrow box takes at most a third of the bar, which leaves a short bar some track.
    // DrawBar, VScrollPress and VScrollDrag repeat this formula, and all four must agree or clicks
    // will miss what is drawn.
    int arrow = std::min<int>(kScrollBarWidth, (bar.bottom - bar.top) / 3);
    int track = std::max(1, static_cast<int>(bar.bottom - bar.top) - 2 * arrow);
    // The thumb is to the track as the page is to the total, but at least 8 pixels. With a bar 200
    // high, arrows of 16, total 100 and page 25, the track is 168 and the thumb 42.
    length = std::max(8, track * s.page / std::max(1, s.total));
    length = std::min(length, track);
    int range = std::max(1, s.total - s.page);
    // Continuing that example, the range is 75 and position 30 puts the thumb at 16 + 126 * 30 /
    // 75 = 66.
    start = bar.top + arrow + (track - length) * std::clamp(s.pos, 0, range) / range;
}

// A horizontal bar is handled as the vertical one with x and y exchanged.
RECT Swap(const RECT& r) { return RECT{r.top, r.left, r.bottom, r.right}; }
POINT Swap(POINT p) { return POINT{p.y, p.x}; }

// Draws a bar whose track runs along y of `bar`; `horizontal` draws it with x and y
// exchanged (the arrows then point left and right).
void DrawBar(HDC dc, const RECT& bar, const VScroll& s, bool horizontal) {
    // For a horizontal bar the caller has already exchanged the axes, so all geometry below is
    // vertical and this turns each rectangle back to screen coordinates just before drawing.
    auto out = [&](const RECT& r) { return horizontal ? Swap(r) : r; };
    RECT whole = out(bar);
    FillRect(dc, &whole, GetSysColorBrush(COLOR_SCROLLBAR));
    int arrow = std::min<int>(kScrollBarWidth, (bar.bottom - bar.top) / 3);
    RECT up{bar.left, bar.top, bar.right, bar.top + arrow}, down{bar.left, bar.bottom - arrow, bar.right, bar.bottom};
    for (int i = 0; i < 2; ++i) {
        RECT b = out(i == 0 ? up : down);
        FillRect(dc, &b, GetSysColorBrush(COLOR_BTNFACE));
        detail::Draw3dRect(dc, b, false);
        int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
        POINT tri[3];
        if (!horizontal && i == 0) {
            tri[0] = {cx - 4, cy + 2}; tri[1] = {cx + 4, cy + 2}; tri[2] = {cx, cy - 2};
        } else if (!horizontal) {
            tri[0] = {cx - 4, cy - 2}; tri[1] = {cx + 4, cy - 2}; tri[2] = {cx, cy + 2};
        } else if (i == 0) {
            tri[0] = {cx + 2, cy - 4}; tri[1] = {cx + 2, cy + 4}; tri[2] = {cx - 2, cy};
        } else {
            tri[0] = {cx - 2, cy - 4}; tri[1] = {cx - 2, cy + 4}; tri[2] = {cx + 2, cy};
        }
        HBRUSH ink = CreateSolidBrush(GetSysColor(COLOR_BTNTEXT));
        HGDIOBJ ob = SelectObject(dc, ink);
        // The null pen leaves the triangle without an outline, so only the brush colours it.
        HGDIOBJ op = SelectObject(dc, GetStockObject(NULL_PEN));
        Polygon(dc, tri, 3);
        SelectObject(dc, ob);
        SelectObject(dc, op);
        DeleteObject(ink);
    }
    int start = 0, length = 0;
    ThumbSpan(bar, s, start, length);
    RECT thumb = out(RECT{bar.left, start, bar.right, start + length});
    FillRect(dc, &thumb, GetSysColorBrush(COLOR_BTNFACE));
    detail::Draw3dRect(dc, thumb, false);
}
}  // namespace

void DrawVScroll(HDC dc, const RECT& bar, const VScroll& s) { DrawBar(dc, bar, s, false); }
void DrawHScroll(HDC dc, const RECT& bar, const VScroll& s) { DrawBar(dc, Swap(bar), s, true); }

// Returns the position the press asks for, or -1 if the bar is hidden or missed. It does not store
// that position. Only a press on the thumb changes s, starting a drag and leaving the position as
// it was.
int VScrollPress(const RECT& bar, VScroll& s, POINT pt) {
    if (!s.Shown() || !PtInRect(&bar, pt)) return -1;
    int arrow = std::min<int>(kScrollBarWidth, (bar.bottom - bar.top) / 3);
    int range = std::max(0, s.total - s.page);
    int line = std::max(1, s.line);
    if (pt.y < bar.top + arrow) return std::max(0, s.pos - line);
    if (pt.y >= bar.bottom - arrow) return std::min(range, s.pos + line);
    int start = 0, length = 0;
    ThumbSpan(bar, s, start, length);
    if (pt.y < start) return std::max(0, s.pos - s.page);
    if (pt.y >= start + length) return std::min(range, s.pos + s.page);
    s.dragging = true;
    // Remembers where on the thumb it was grabbed, so the thumb does not jump to the pointer on
    // the first move.
    s.dragOffset = pt.y - start;
    return s.pos;
}

int VScrollDrag(const RECT& bar, const VScroll& s, POINT pt) {
    int arrow = std::min<int>(kScrollBarWidth, (bar.bottom - bar.top) / 3);
    int start = 0, length = 0;
    ThumbSpan(bar, s, start, length);
    int track = std::max(1, static_cast<int>(bar.bottom - bar.top) - 2 * arrow - length);
    int range = std::max(0, s.total - s.page);
    int at = pt.y - s.dragOffset - (bar.top + arrow);
    // Inverts ThumbSpan, adding half the track to round to nearest. In the example there, a thumb
    // dragged to 66 gives at = 50 and (50 * 75 + 63) / 126 = 30, where plain division would give
    // 29.
    return std::clamp((at * range + track / 2) / track, 0, range);
}

int HScrollPress(const RECT& bar, VScroll& s, POINT pt) { return VScrollPress(Swap(bar), s, Swap(pt)); }
int HScrollDrag(const RECT& bar, const VScroll& s, POINT pt) { return VScrollDrag(Swap(bar), s, Swap(pt)); }

// Returns a new image list holding one picture, which the caller must destroy, or null for an
// empty size.
HIMAGELIST MakeDragImage(HIMAGELIST images, int image, const std::wstring& text, HFONT font, int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen dc, because a fresh memory dc holds a monochrome bitmap and would yield
    // a bitmap without colour.
    HBITMAP bm = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    HGDIOBJ oldBm = SelectObject(dc, bm);
    RECT rc{0, 0, width, height};
    // Magenta is the key colour: whatever still shows it at the end becomes transparent in
    // ImageList_AddMasked.
    HBRUSH key = CreateSolidBrush(RGB(255, 0, 255));
    FillRect(dc, &rc, key);
    DeleteObject(key);
    int x = 0, cx = 0, cy = 0;
    if (images && image >= 0 && ImageList_GetIconSize(images, &cx, &cy)) {
        ImageList_Draw(images, image, dc, 0, (height - cy) / 2, ILD_TRANSPARENT);
        x = cx + 2;
    }
    if (!text.empty()) {
        // The label as a selected item shows it (anti-aliased text needs a solid ground).
        HGDIOBJ oldFont = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
        RECT tr{x, 0, width, height};
        FillRect(dc, &tr, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        tr.left += 2;
        DrawCellText(dc, text, tr);
        SelectObject(dc, oldFont);
    }
    // The bitmap must be out of the dc before the image list can read it.
    SelectObject(dc, oldBm);
    DeleteDC(dc);
    HIMAGELIST il = ImageList_Create(width, height, ILC_COLOR32 | ILC_MASK, 1, 0);
    ImageList_AddMasked(il, bm, RGB(255, 0, 255));
    DeleteObject(bm);
    return il;
}

}  // namespace plat::gui::comctl

namespace {
void RegisterAll() {
    using namespace plat::gui::comctl;
    // The classes stay registered for the process and point at this library's window
    // procedures: pin the library, so a FreeLibrary of whatever loaded it cannot unmap them.
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&RegisterAll), &self);
    plat::gui::RegisterStandardControls();
    struct Cls {
        const wchar_t* name;
        WNDPROC proc;
        UINT style;
    };
    // Only classes with CS_DBLCLKS receive double-click messages, which HeaderProc needs for its
    // dividers.
    const Cls classes[] = {
        {WC_HEADERW, HeaderProc, CS_DBLCLKS},
        {WC_LISTVIEWW, ListViewProc, CS_DBLCLKS},
        {WC_TREEVIEWW, TreeViewProc, CS_DBLCLKS},
        {TRACKBAR_CLASSW, TrackbarProc, 0},
        {PROGRESS_CLASSW, ProgressProc, 0},
        {TOOLTIPS_CLASSW, ToolTipProc, CS_SAVEBITS},
        {ANIMATE_CLASSW, AnimateProc, 0},
        {WC_IPADDRESSW, IpAddressProc, 0},
        {L"#32768", PopupMenuProc, CS_SAVEBITS | CS_DROPSHADOW},
    };
    for (const auto& c : classes) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        // CS_GLOBALCLASS lets every module in the process create these windows by name, not just
        // the one that registered them.
        wc.style = c.style | CS_GLOBALCLASS;
        wc.lpfnWndProc = c.proc;
        wc.cbWndExtra = sizeof(void*);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = c.name;
        RegisterClassExW(&wc);
    }
}
std::once_flag g_registered;
}  // namespace

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) {
    // Only the structure size is checked. The requested class flags are not consulted, as the
    // first call registers the whole table.
    if (!icc || icc->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
    std::call_once(g_registered, RegisterAll);
    return TRUE;
}

void InitCommonControls() { std::call_once(g_registered, RegisterAll); }

namespace {
// Dialog templates may name the classes without the program calling the initialiser.
struct AutoRegister {
    // Runs during static initialisation, so a later explicit call finds the work done and does not
    // register again.
    AutoRegister() { InitCommonControls(); }
} g_autoRegister;
}  // namespace

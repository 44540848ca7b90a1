// Button, Static and ScrollBar controls, and the scroll values of windows.
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/gui/mfc/ctrl_internal.h"

namespace plat::gui::detail {
namespace {

// Window procedures and painters for three child control classes, followed by a store for the
// scroll values that windows keep under SB_HORZ and SB_VERT. Each control's state is a heap struct
// whose pointer sits at offset 0 of the window's extra bytes, so the window class must reserve
// room for a pointer there. A procedure first runs CreateOrDestroy, then changes the struct,
// invalidates the window and reports to the parent by message; drawing happens later, when
// WM_PAINT reads the struct again. SetScrollInfo and GetScrollInfo send SB_CTL requests to the
// control itself and serve other bars from a map guarded by a mutex.
template <class T>
T* Data(HWND h) {
    return reinterpret_cast<T*>(GetWindowLongPtrW(h, 0));
}

// Ties the life of the state struct to the window: allocated on WM_NCCREATE, deleted on
// WM_NCDESTROY. The result tells the caller whether state exists. It is false for messages that
// arrive before WM_NCCREATE and from WM_NCDESTROY on, and the procedures then go straight to
// DefWindowProcW without touching the struct.
template <class T>
bool CreateOrDestroy(HWND h, UINT message) {
    if (message == WM_NCCREATE) {
        CallCreationHook(h);
        SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(new T()));
    } else if (message == WM_NCDESTROY) {
        delete Data<T>(h);
        // Clearing the slot makes the final Data call return null, so neither this message nor a
        // later one can reach the deleted struct.
        SetWindowLongPtrW(h, 0, 0);
    }
    return Data<T>(h) != nullptr;
}

DWORD Style(HWND h) { return static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)); }

// The coordinates are read as signed values because a captured mouse can report positions left of
// or above the client area, which are negative.
bool Inside(HWND h, LPARAM lParam) {
    RECT rc;
    GetClientRect(h, &rc);
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    return PtInRect(&rc, p) != FALSE;
}

// ---- Button -----------------------------------------------------------------------------

struct ButtonData {
    HFONT font = nullptr;
    UINT check = BST_UNCHECKED;
    // True while the button is drawn pressed. During a mouse press it follows whether the pointer
    // is inside, so it can be false while captured is still true.
    bool pushed = false;
    bool focus = false;
    // Set from mouse down until release, loss of capture or loss of focus. It tells a mouse press
    // apart from one made with the space bar, which sets only pushed.
    bool captured = false;
    HANDLE image = nullptr;
};

// The button type is a number in the low bits, not a set of flags, so it has to be masked out and
// compared as a whole.
bool IsPush(DWORD style) {
    DWORD t = style & BS_TYPEMASK;
    return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON || t == BS_USERBUTTON || t == BS_PUSHBOX;
}

// Clears the other automatic radio buttons in the group of h. A group runs from a child with
// WS_GROUP up to, but not including, the next child with WS_GROUP, in z-order. With children A
// (WS_GROUP), B, C (WS_GROUP), D and h = B, at is 1, first drops to 0 and last stops at 2, so only
// A is cleared.
void UncheckGroupSiblings(HWND h) {
    HWND parent = GetParent(h);
    if (!parent) return;
    // The children are copied to a list first so that the group can be searched both backwards and
    // forwards from h.
    std::vector<HWND> all;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) all.push_back(c);
    size_t at = 0;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == h) at = i;
    // If h itself carries WS_GROUP the backward search stops at once and h is the first member of
    // its group. Without a marked child before it, the group reaches back to the first child.
    size_t first = at;
    while (first > 0 && !(Style(all[first]) & WS_GROUP)) --first;
    size_t last = at + 1;
    while (last < all.size() && !(Style(all[last]) & WS_GROUP)) ++last;
    for (size_t i = first; i < last; ++i) {
        if (i == at) continue;
        // The low style bits mean different things in other window classes, so a matching type
        // value alone does not prove that this is a radio button. The dialog code confirms it
        // before a button message is sent.
        if ((Style(all[i]) & BS_TYPEMASK) == BS_AUTORADIOBUTTON &&
            SendMessageW(all[i], WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)
            SendMessageW(all[i], BM_SETCHECK, BST_UNCHECKED, 0);
    }
}

// Shared end of mouse, space bar and BM_CLICK activation. The automatic types update their check
// state through BM_SETCHECK first, so the parent already sees the new state, and a radio group
// with its siblings cleared, when BN_CLICKED arrives. The notification comes last because the
// parent may destroy the button while handling it; d is not used after that.
void ButtonClicked(HWND h) {
    auto* d = Data<ButtonData>(h);
    if (!d) return;
    switch (Style(h) & BS_TYPEMASK) {
        case BS_AUTOCHECKBOX: SendMessageW(h, BM_SETCHECK, d->check ? BST_UNCHECKED : BST_CHECKED, 0); break;
        // Cycles through the three states: unchecked (0), checked (1), indeterminate (2), then
        // back to 0.
        case BS_AUTO3STATE: SendMessageW(h, BM_SETCHECK, (d->check + 1) % 3, 0); break;
        case BS_AUTORADIOBUTTON:
            SendMessageW(h, BM_SETCHECK, BST_CHECKED, 0);
            UncheckGroupSiblings(h);
            break;
        default: break;
    }
    NotifyParent(h, BN_CLICKED);
}

// Draws the whole button from its state, in one of four ways: owner-drawn, push-like, group box,
// or a check or radio mark with text. Each path that selects a font puts the old one back before
// it returns, since the device context belongs to the caller.
void PaintButton(HWND h, HDC dc) {
    auto* d = Data<ButtonData>(h);
    DWORD style = Style(h);
    DWORD type = style & BS_TYPEMASK;
    RECT rc;
    GetClientRect(h, &rc);
    bool enabled = IsWindowEnabled(h) != FALSE;
    // The parent does all the drawing here. The struct lives on this stack frame, which is enough
    // because SendMessageW returns only after the parent has handled it.
    if (type == BS_OWNERDRAW) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = (d->pushed ? ODS_SELECTED : 0) | (d->focus ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
        dis.hwndItem = h;
        dis.hDC = dc;
        dis.rcItem = rc;
        HWND parent = GetParent(h);
        if (parent) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        return;
    }
    HGDIOBJ oldFont = SelectObject(dc, d->font ? d->font : GetStockObject(DEFAULT_GUI_FONT));
    std::wstring text = WindowText(h);
    // BS_PUSHLIKE gives check boxes and radio buttons the look of a push button while they keep
    // their check state.
    bool pushLike = IsPush(style) || (style & BS_PUSHLIKE);
    if (pushLike && type != BS_GROUPBOX) {
        ControlColor(h, dc, WM_CTLCOLORBTN);
        // Set after ControlColor so that the enabled or greyed system colour wins over a text
        // colour chosen there.
        SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
        RECT r = rc;
        // The black frame of the default button takes one pixel on each side, so the 3D edge and
        // the contents move inwards by the same amount.
        if (type == BS_DEFPUSHBUTTON) {
            FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            InflateRect(&r, -1, -1);
        }
        // A push-like check box or radio button stays down for as long as it is checked, while a
        // real push button is down only while pressed.
        bool down = d->pushed || (!IsPush(style) && d->check == BST_CHECKED);
        Draw3dRect(dc, r, down);
        RECT t = r;
        // Moving the contents one pixel right and down makes them appear to sink with the edge.
        if (down) OffsetRect(&t, 1, 1);
        SetBkMode(dc, TRANSPARENT);
        if ((style & BS_BITMAP) && d->image) {
            BITMAP bm{};
            GetObjectW(d->image, sizeof(bm), &bm);
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ ob = SelectObject(mem, d->image);
            // Centres the bitmap without scaling. In an area 40 wide, a bitmap 16 wide starts 12
            // from the left; one larger than the area gets a negative offset and sticks out
            // equally on both sides.
            BitBlt(dc, t.left + (t.right - t.left - bm.bmWidth) / 2, t.top + (t.bottom - t.top - bm.bmHeight) / 2,
                   bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
            // The borrowed bitmap must be out of the memory context before that context is
            // deleted, because a bitmap can be selected into only one context at a time.
            SelectObject(mem, ob);
            DeleteDC(mem);
        } else {
            UINT fmt = DT_CENTER | DT_VCENTER | (style & BS_MULTILINE ? DT_WORDBREAK : DT_SINGLELINE);
            DrawTextW(dc, text.c_str(), -1, &t, fmt);
        }
        if (d->focus) {
            RECT f = r;
            InflateRect(&f, -3, -3);
            DrawFocusRect(dc, &f);
        }
        SelectObject(dc, oldFont);
        return;
    }
    HBRUSH bg = ControlColor(h, dc, WM_CTLCOLORSTATIC);
    if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    SetBkMode(dc, TRANSPARENT);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    if (type == BS_GROUPBOX) {
        RECT frame = rc;
        // The frame starts half a text line down, so its top edge runs through the middle of the
        // label.
        frame.top += tm.tmHeight / 2;
        HBRUSH shadow = GetSysColorBrush(COLOR_BTNSHADOW);
        HBRUSH light = GetSysColorBrush(COLOR_BTNHIGHLIGHT);
        // The etched line is two rectangles, a shadow and a highlight shifted by one pixel. Each
        // is cut short by a pixel at right and bottom so that the shifted one still fits in the
        // client area. The interior is not filled, so whatever lies inside the box is left alone.
        RECT outer = frame;
        outer.right -= 1;
        outer.bottom -= 1;
        FrameRect(dc, &outer, shadow);
        RECT inner = frame;
        OffsetRect(&inner, 1, 1);
        inner.right -= 1;
        inner.bottom -= 1;
        FrameRect(dc, &inner, light);
        if (!text.empty()) {
            RECT calc{0, 0, 0, 0};
            DrawTextW(dc, text.c_str(), -1, &calc, DT_SINGLELINE | DT_CALCRECT);
            // The label background interrupts the frame with two pixels to spare on each side of
            // the text. For text 50 wide it spans 6 to 60 from the left edge, and the text itself
            // runs from 8 to 58.
            RECT label{rc.left + 6, rc.top, rc.left + 10 + calc.right, rc.top + tm.tmHeight};
            FillRect(dc, &label, bg ? bg : GetSysColorBrush(COLOR_BTNFACE));
            label.left += 2;
            DrawTextW(dc, text.c_str(), -1, &label, DT_SINGLELINE | DT_LEFT | DT_TOP);
        }
        SelectObject(dc, oldFont);
        return;
    }
    // WM_ERASEBKGND is answered without erasing, so the background has to be filled here, with the
    // system face colour when ControlColor supplies no brush.
    FillRect(dc, &rc, bg ? bg : GetSysColorBrush(COLOR_BTNFACE));
    const int box = 13;
    bool leftText = (style & BS_LEFTTEXT) != 0;
    int bx = leftText ? rc.right - box : rc.left;
    // Centres the 13-pixel mark vertically: in a control 20 high it starts at row 3.
    int by = rc.top + (rc.bottom - rc.top - box) / 2;
    RECT b{bx, by, bx + box, by + box};
    bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
    HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ op = SelectObject(dc, dark);
    // A pressed or disabled mark is filled with the face colour instead of the window colour,
    // which is the visible feedback while the mouse is held down.
    HBRUSH fill = GetSysColorBrush(enabled && !d->pushed ? COLOR_WINDOW : COLOR_BTNFACE);
    HGDIOBJ ob = SelectObject(dc, fill);
    if (radio) {
        Ellipse(dc, b.left, b.top, b.right, b.bottom);
        if (d->check) {
            HBRUSH dot = GetSysColorBrush(COLOR_WINDOWTEXT);
            SelectObject(dc, dot);
            // Without a pen the dot has no outline in the shadow colour. The original pen and
            // brush were saved in op and ob and are restored after both branches.
            SelectObject(dc, GetStockObject(NULL_PEN));
            Ellipse(dc, b.left + 4, b.top + 4, b.right - 3, b.bottom - 3);
        }
    } else {
        Rectangle(dc, b.left, b.top, b.right, b.bottom);
        if (d->check == BST_INDETERMINATE) {
            RECT in = b;
            InflateRect(&in, -2, -2);
            FillRect(dc, &in, GetSysColorBrush(COLOR_BTNSHADOW));
        } else if (d->check) {
            HPEN mark = CreatePen(PS_SOLID, 2, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
            SelectObject(dc, mark);
            MoveToEx(dc, b.left + 3, b.top + 6, nullptr);
            LineTo(dc, b.left + 5, b.top + 9);
            LineTo(dc, b.left + 10, b.top + 3);
            // A pen that is still selected into a device context cannot be deleted, so the
            // previous one is selected back first.
            SelectObject(dc, dark);
            DeleteObject(mark);
        }
    }
    SelectObject(dc, ob);
    SelectObject(dc, op);
    // Only pens made with CreatePen are deleted in this function. Brushes from GetSysColorBrush
    // belong to the system and must not be.
    DeleteObject(dark);
    RECT t = rc;
    // Leaves a gap of four pixels between mark and text. In a control 100 wide, the text starts at
    // 17 with the mark on the left, or ends at 83 with BS_LEFTTEXT.
    if (leftText) t.right = bx - 4;
    else t.left = bx + box + 4;
    UINT fmt = (style & BS_MULTILINE) ? DT_WORDBREAK : (DT_SINGLELINE | DT_VCENTER);
    RECT calc = t;
    DrawTextW(dc, text.c_str(), -1, &t, fmt);
    if (d->focus && !text.empty()) {
        // DT_CALCRECT measures without drawing and overwrites the rectangle it is given, which is
        // why a copy is used. An empty text gets no focus rectangle.
        DrawTextW(dc, text.c_str(), -1, &calc, fmt | DT_CALCRECT);
        int hgt = calc.bottom - calc.top;
        RECT f{calc.left - 1, rc.top + (rc.bottom - rc.top - hgt) / 2 - 1, calc.right + 1,
               rc.top + (rc.bottom - rc.top - hgt) / 2 + hgt + 1};
        DrawFocusRect(dc, &f);
    }
    SelectObject(dc, oldFont);
}

// ---- Static -----------------------------------------------------------------------------

struct StaticData {
    HFONT font = nullptr;
    HANDLE image = nullptr;
};

// Draws a static control according to its type value. The owner-drawn, rectangle, frame and etched
// types return early, so they never reach the text, the bitmap or the SS_SUNKEN edge at the end.
void PaintStatic(HWND h, HDC dc) {
    auto* d = Data<StaticData>(h);
    DWORD style = Style(h);
    DWORD type = style & SS_TYPEMASK;
    RECT rc;
    GetClientRect(h, &rc);
    if (type == SS_OWNERDRAW) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_STATIC;
        dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = IsWindowEnabled(h) ? 0 : ODS_DISABLED;
        dis.hwndItem = h;
        dis.hDC = dc;
        dis.rcItem = rc;
        if (HWND parent = GetParent(h)) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        return;
    }
    HBRUSH bg = ControlColor(h, dc, WM_CTLCOLORSTATIC);
    switch (type) {
        case SS_BLACKRECT: FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOWFRAME)); return;
        case SS_GRAYRECT: FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNSHADOW)); return;
        case SS_WHITERECT: FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNHIGHLIGHT)); return;
        case SS_BLACKFRAME: FrameRect(dc, &rc, GetSysColorBrush(COLOR_WINDOWFRAME)); return;
        case SS_GRAYFRAME: FrameRect(dc, &rc, GetSysColorBrush(COLOR_BTNSHADOW)); return;
        case SS_WHITEFRAME: FrameRect(dc, &rc, GetSysColorBrush(COLOR_BTNHIGHLIGHT)); return;
        case SS_ETCHEDHORZ: {
            // An etched line is a 3D rectangle two pixels thick, so that just its dark and light
            // edges remain. It lies along the top of the control, whatever the control's height.
            RECT a{rc.left, rc.top, rc.right, rc.top + 2};
            Draw3dRect(dc, a, true);
            return;
        }
        case SS_ETCHEDVERT: {
            RECT a{rc.left, rc.top, rc.left + 2, rc.bottom};
            Draw3dRect(dc, a, true);
            return;
        }
        case SS_ETCHEDFRAME: {
            RECT a = rc;
            Draw3dRect(dc, a, true);
            // A second edge one pixel further in, with the opposite relief, turns the sunken
            // outline into a groove.
            InflateRect(&a, -1, -1);
            Draw3dRect(dc, a, false);
            return;
        }
        default: break;
    }
    FillRect(dc, &rc, bg ? bg : GetSysColorBrush(COLOR_BTNFACE));
    if (type == SS_BITMAP) {
        if (d->image) {
            BITMAP bm{};
            GetObjectW(d->image, sizeof(bm), &bm);
            int x = 0, y = 0;
            if (style & SS_CENTERIMAGE) {
                // The client rectangle starts at 0, so right and bottom are its width and height.
                // Without SS_CENTERIMAGE the bitmap stays in the top left corner.
                x = (rc.right - bm.bmWidth) / 2;
                y = (rc.bottom - bm.bmHeight) / 2;
            }
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ ob = SelectObject(mem, d->image);
            BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
            SelectObject(mem, ob);
            DeleteDC(mem);
        }
    } else if (type != SS_ICON) {
        HGDIOBJ oldFont = SelectObject(dc, d->font ? d->font : GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(dc, TRANSPARENT);
        if (!IsWindowEnabled(h)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        UINT fmt = type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT;
        // DT_VCENTER works only together with DT_SINGLELINE, so SS_CENTERIMAGE also turns off word
        // wrapping. The types that do not wrap are tested first and stay at the top.
        if (type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP) fmt |= DT_SINGLELINE;
        else if (style & SS_CENTERIMAGE) fmt |= DT_SINGLELINE | DT_VCENTER;
        else fmt |= DT_WORDBREAK;
        if (style & SS_NOPREFIX) fmt |= DT_NOPREFIX;
        if (style & SS_ENDELLIPSIS) fmt |= DT_END_ELLIPSIS;
        std::wstring text = WindowText(h);
        DrawTextW(dc, text.c_str(), -1, &rc, fmt | DT_EXPANDTABS);
        SelectObject(dc, oldFont);
    }
    if (style & SS_SUNKEN) Draw3dRect(dc, rc, true);
}

// ---- ScrollBar --------------------------------------------------------------------------

struct ScrollData {
    int minPos = 0, maxPos = 100;
    UINT page = 0;
    int pos = 0;
    // Position under the dragged thumb, meaningful only while tracking is true. It is kept apart
    // from pos, which a drag does not change; the parent has to set that itself.
    int trackPos = 0;
    bool tracking = false;
    // Distance from the start of the thumb to the point where it was grabbed. It stops the thumb
    // from jumping to the pointer when a drag begins.
    int grabOffset = 0;
    // What the mouse pressed: 0 and 1 are the arrows, 2 and 3 the track before and after the
    // thumb, 4 the thumb, and -1 nothing. Painting uses 0 and 1 to show an arrow pressed.
    int pressedPart = -1;
};

// Pixel layout along the scrolling axis, shared by painting and hit testing so that both agree on
// where the parts are.
struct ScrollGeometry {
    int length, thickness, arrow, thumbStart, thumbSize;
};

// Computes the layout for a given position. A vertical bar 17 wide and 200 long has arrows of 17
// and a track of 166. With range 0 to 100 and page 10 the thumb is 166 * 10 / 101 = 16 long and
// the highest position is 91. Position 91 puts the thumb at 17 + 150 = 167, ending at 183, exactly
// where the far arrow begins.
ScrollGeometry Geometry(HWND h, const ScrollData& d, int pos) {
    RECT rc;
    GetClientRect(h, &rc);
    bool vert = (Style(h) & SBS_VERT) != 0;
    ScrollGeometry g{};
    g.length = vert ? rc.bottom : rc.right;
    g.thickness = vert ? rc.right : rc.bottom;
    // On a very short bar the two arrows share the length equally, so the track length never
    // becomes negative.
    g.arrow = std::min(g.thickness, g.length / 2);
    int track = g.length - 2 * g.arrow;
    int range = d.maxPos - d.minPos + 1;
    // The product is formed in 64 bits because track times page can exceed an int. A proportional
    // thumb is at least 8 pixels long so it can still be grabbed, unless the track itself is
    // shorter; with no page size the thumb is square.
    g.thumbSize = d.page ? std::max(8, static_cast<int>(static_cast<long long>(track) * d.page / std::max(range, 1)))
                         : std::min(g.thickness, track);
    g.thumbSize = std::min(g.thumbSize, track);
    int top = d.maxPos - std::max(static_cast<int>(d.page) - 1, 0);
    int span = top - d.minPos;
    // With span at 0 or below there is nowhere to scroll, so the thumb rests against the first
    // arrow. The test also avoids a division by zero and keeps the bounds of std::clamp in order.
    g.thumbStart = g.arrow + (span > 0 ? static_cast<int>(static_cast<long long>(track - g.thumbSize) *
                                                          (std::clamp(pos, d.minPos, top) - d.minPos) / span)
                                       : 0);
    return g;
}

// Limits a position so that the last page ends at maxPos: with range 0 to 100 and page 10, a
// request for 95 gives 91. If the page is larger than the range, top falls below minPos; the inner
// max then pins the position to minPos and keeps the bounds valid for std::clamp.
int ClampPos(const ScrollData& d, int pos) {
    int top = d.maxPos - std::max(static_cast<int>(d.page) - 1, 0);
    return std::clamp(pos, d.minPos, std::max(top, d.minPos));
}

// Tells the parent what the user did; the bar does not move its own position, so the parent must
// answer by setting a new one. MAKEWPARAM keeps only 16 bits of pos, so a parent with larger
// positions has to ask for them through SBM_GETSCROLLINFO.
void SendScroll(HWND h, int code, int pos) {
    HWND parent = GetParent(h);
    if (!parent) return;
    UINT msg = (Style(h) & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    SendMessageW(parent, msg, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(h));
}

void PaintScroll(HWND h, HDC dc) {
    auto* d = Data<ScrollData>(h);
    RECT rc;
    GetClientRect(h, &rc);
    bool vert = (Style(h) & SBS_VERT) != 0;
    HBRUSH bg = ControlColor(h, dc, WM_CTLCOLORSCROLLBAR);
    FillRect(dc, &rc, bg ? bg : GetSysColorBrush(COLOR_SCROLLBAR));
    // During a drag the thumb is drawn at the tracked position. Once tracking ends it is drawn at
    // pos again, so it springs back unless the parent has stored the new position.
    ScrollGeometry g = Geometry(h, *d, d->tracking ? d->trackPos : d->pos);
    // Builds a rectangle from a to b along the scrolling axis across the full thickness, so the
    // code below serves both orientations.
    auto part = [&](int a, int b) {
        return vert ? RECT{0, a, rc.right, b} : RECT{a, 0, b, rc.bottom};
    };
    HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
    RECT arrows[2] = {part(0, g.arrow), part(g.length - g.arrow, g.length)};
    for (int i = 0; i < 2; ++i) {
        FillRect(dc, &arrows[i], face);
        Draw3dRect(dc, arrows[i], d->pressedPart == i);
        int cx = (arrows[i].left + arrows[i].right) / 2, cy = (arrows[i].top + arrows[i].bottom) / 2;
        int s = std::max(2, g.thickness / 4);
        POINT tri[3];
        if (vert) {
            // The sign of dir points the tip towards the end of the bar. For the first arrow of a
            // bar 17 wide, the centre is (8, 8) and s is 4, which gives a base from (4, 10) to
            // (12, 10) and a tip at (8, 6), pointing up.
            int dir = i == 0 ? -1 : 1;
            tri[0] = {cx - s, cy - dir * s / 2};
            tri[1] = {cx + s, cy - dir * s / 2};
            tri[2] = {cx, cy + dir * s / 2};
        } else {
            int dir = i == 0 ? -1 : 1;
            tri[0] = {cx - dir * s / 2, cy - s};
            tri[1] = {cx - dir * s / 2, cy + s};
            tri[2] = {cx + dir * s / 2, cy};
        }
        HGDIOBJ ob = SelectObject(dc, GetSysColorBrush(IsWindowEnabled(h) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        HGDIOBJ op = SelectObject(dc, GetStockObject(NULL_PEN));
        Polygon(dc, tri, 3);
        SelectObject(dc, op);
        SelectObject(dc, ob);
    }
    // With an empty range or a disabled bar there is nothing to drag, so the thumb is left out.
    if (d->maxPos > d->minPos && IsWindowEnabled(h)) {
        RECT thumb = part(g.thumbStart, g.thumbStart + g.thumbSize);
        FillRect(dc, &thumb, face);
        Draw3dRect(dc, thumb, false);
    }
}

}  // namespace

// Runs a painter for both paint messages. WM_PAINT needs the BeginPaint and EndPaint pair, which
// also validates the window; WM_PRINTCLIENT brings its own device context in wParam, and ps stays
// unused.
LRESULT PaintControl(HWND h, UINT message, WPARAM wParam, void (*paint)(HWND, HDC)) {
    PAINTSTRUCT ps;
    HDC dc = message == WM_PAINT ? BeginPaint(h, &ps) : reinterpret_cast<HDC>(wParam);
    paint(h, dc);
    if (message == WM_PAINT) EndPaint(h, &ps);
    return 0;
}

// Stores the handle without copying the font, through a reference into the state struct of the
// calling control.
LRESULT SetControlFont(HWND h, HFONT& font, WPARAM wParam, LPARAM lParam) {
    font = reinterpret_cast<HFONT>(wParam);
    if (lParam) InvalidateRect(h, nullptr, TRUE);
    return 0;
}

// DefWindowProcW keeps the text itself; the painters fetch it again each time, so all that is
// needed here is a repaint.
LRESULT SetTextAndRedraw(HWND h, WPARAM wParam, LPARAM lParam) {
    LRESULT r = DefWindowProcW(h, WM_SETTEXT, wParam, lParam);
    InvalidateRect(h, nullptr, TRUE);
    return r;
}

// Keeps the button's state in step with mouse, keyboard and focus. A press by mouse takes the
// capture and becomes a click only if released inside; the space bar clicks on key up. Both end in
// ButtonClicked. The style is read again for each message, so a change through BM_SETSTYLE takes
// effect from the next one.
LRESULT ButtonProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!CreateOrDestroy<ButtonData>(h, message)) return DefWindowProcW(h, message, wParam, lParam);
    auto* d = Data<ButtonData>(h);
    DWORD style = Style(h);
    DWORD type = style & BS_TYPEMASK;
    switch (message) {
        case WM_GETDLGCODE:
            switch (type) {
                case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
                case BS_PUSHBUTTON:
                case BS_OWNERDRAW:
                case BS_USERBUTTON:
                case BS_PUSHBOX: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
                case BS_RADIOBUTTON:
                case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
                case BS_GROUPBOX: return DLGC_STATIC;
                default: return DLGC_BUTTON;
            }
        case WM_NCHITTEST:
            // Lets mouse input pass through the group box to the windows beneath it, such as the
            // controls it surrounds.
            if (type == BS_GROUPBOX) return HTTRANSPARENT;
            break;
        case WM_ERASEBKGND: return 1;
        case WM_PAINT:
        case WM_PRINTCLIENT: return PaintControl(h, message, wParam, PaintButton);
        case WM_SETFONT: return SetControlFont(h, d->font, wParam, lParam);
        case WM_GETFONT: return reinterpret_cast<LRESULT>(d->font);
        case WM_SETTEXT: return SetTextAndRedraw(h, wParam, lParam);
        case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
        case BM_GETCHECK: return d->check;
        case BM_SETCHECK:
            if (type == BS_GROUPBOX || IsPush(style)) return 0;
            d->check = static_cast<UINT>(wParam) & 3;
            // Only the three-state types can show the indeterminate state; any other check box or
            // radio button treats that request as checked.
            if (d->check == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE) d->check = BST_CHECKED;
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case BM_GETSTATE: return d->check | (d->pushed ? BST_PUSHED : 0) | (d->focus ? BST_FOCUS : 0);
        case BM_SETSTATE:
            d->pushed = wParam != 0;
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case BM_SETSTYLE:
            // Replaces only the low 16 bits, which hold the button styles. The upper half holds
            // the general window styles such as WS_VISIBLE and WS_GROUP and is kept.
            SetWindowLongW(h, GWL_STYLE, static_cast<LONG>((style & ~0xFFFFu) | (wParam & 0xFFFF)));
            if (lParam) InvalidateRect(h, nullptr, TRUE);
            return 0;
        case BM_CLICK:
            if (IsWindowEnabled(h) && type != BS_GROUPBOX) ButtonClicked(h);
            return 0;
        case BM_GETIMAGE: return reinterpret_cast<LRESULT>(d->image);
        case BM_SETIMAGE: {
            HANDLE old = d->image;
            d->image = reinterpret_cast<HANDLE>(lParam);
            InvalidateRect(h, nullptr, TRUE);
            // Returns the previous handle so that the caller, who still owns it, can free it.
            return reinterpret_cast<LRESULT>(old);
        }
        case WM_LBUTTONDBLCLK:
            if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON || type == BS_OWNERDRAW || (style & BS_NOTIFY)) {
                NotifyParent(h, BN_DOUBLECLICKED);
                return 0;
            }
            // For the other types the second press of a double click counts as an ordinary press,
            // so two fast clicks on a check box toggle it twice.
            [[fallthrough]];
        case WM_LBUTTONDOWN:
            if (type == BS_GROUPBOX) return 0;
            if (GetFocus() != h) SetFocus(h);
            // SetFocus runs focus handlers in other windows, and one of them may destroy this
            // button. In that case d has been deleted and must not be used.
            if (!IsWindow(h)) return 0;
            SetCapture(h);
            d->captured = true;
            d->pushed = true;
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_MOUSEMOVE:
            if (d->captured) {
                // While captured, dragging off the button raises it and dragging back lowers it.
                // Repainting only when this changes avoids a redraw for each mouse move.
                bool in = Inside(h, lParam);
                if (in != d->pushed) {
                    d->pushed = in;
                    InvalidateRect(h, nullptr, TRUE);
                }
            }
            return 0;
        case WM_LBUTTONUP:
            if (d->captured) {
                // The decision is taken before the state is reset. The flags are then cleared
                // before ReleaseCapture, which sends WM_CAPTURECHANGED at once; that handler finds
                // captured false and does nothing.
                bool click = d->pushed && Inside(h, lParam);
                d->captured = false;
                d->pushed = false;
                ReleaseCapture();
                InvalidateRect(h, nullptr, TRUE);
                if (click) ButtonClicked(h);
            }
            return 0;
        case WM_CAPTURECHANGED:
            // Reached with captured still set only when something else took the capture. The press
            // is then dropped without a click.
            if (d->captured) {
                d->captured = false;
                d->pushed = false;
                InvalidateRect(h, nullptr, TRUE);
            }
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_SPACE && type != BS_GROUPBOX) {
                d->pushed = true;
                InvalidateRect(h, nullptr, TRUE);
                return 0;
            }
            break;
        case WM_KEYUP:
            // Needs pushed to be set, so releasing a space bar that was pressed while another
            // window had the focus does not click this button.
            if (wParam == VK_SPACE && d->pushed) {
                d->pushed = false;
                InvalidateRect(h, nullptr, TRUE);
                ButtonClicked(h);
                return 0;
            }
            break;
        case WM_SETFOCUS:
            d->focus = true;
            InvalidateRect(h, nullptr, TRUE);
            if (style & BS_NOTIFY) NotifyParent(h, BN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            d->focus = false;
            if (d->captured) {
                d->captured = false;
                ReleaseCapture();
            }
            // Cancels a press by space bar as well, since its key up will go to the window that
            // gets the focus.
            d->pushed = false;
            InvalidateRect(h, nullptr, TRUE);
            if (style & BS_NOTIFY) NotifyParent(h, BN_KILLFOCUS);
            return 0;
        default: break;
    }
    return DefWindowProcW(h, message, wParam, lParam);
}

// Statics store a font and an image and repaint on change; they notify the parent only when
// SS_NOTIFY is set.
LRESULT StaticProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!CreateOrDestroy<StaticData>(h, message)) return DefWindowProcW(h, message, wParam, lParam);
    auto* d = Data<StaticData>(h);
    DWORD style = Style(h);
    switch (message) {
        // Without SS_NOTIFY the control is invisible to the mouse, and clicks go to the window
        // below it, usually the parent.
        case WM_NCHITTEST: return (style & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
        case WM_GETDLGCODE: return DLGC_STATIC;
        case WM_ERASEBKGND: return 1;
        case WM_PAINT:
        case WM_PRINTCLIENT: return PaintControl(h, message, wParam, PaintStatic);
        case WM_SETFONT: return SetControlFont(h, d->font, wParam, lParam);
        case WM_GETFONT: return reinterpret_cast<LRESULT>(d->font);
        case WM_SETTEXT: return SetTextAndRedraw(h, wParam, lParam);
        case WM_ENABLE:
            InvalidateRect(h, nullptr, TRUE);
            if (style & SS_NOTIFY) NotifyParent(h, wParam ? STN_ENABLE : STN_DISABLE);
            return 0;
        case STM_GETIMAGE:
        case STM_GETICON: return reinterpret_cast<LRESULT>(d->image);
        case STM_SETICON:
        case STM_SETIMAGE: {
            HANDLE old = d->image;
            // The two messages carry the handle in different parameters: STM_SETICON in wParam,
            // STM_SETIMAGE in lParam.
            d->image = reinterpret_cast<HANDLE>(message == STM_SETICON ? wParam : lParam);
            // A bitmap static takes the size of its bitmap unless SS_CENTERIMAGE asks for the
            // bitmap to be centred in the existing size. When GetObjectW cannot describe the
            // handle it returns 0 and the size is left alone.
            if ((style & SS_TYPEMASK) == SS_BITMAP && d->image && !(style & SS_CENTERIMAGE)) {
                BITMAP bm{};
                if (GetObjectW(d->image, sizeof(bm), &bm))
                    SetWindowPos(h, nullptr, 0, 0, bm.bmWidth, bm.bmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            InvalidateRect(h, nullptr, TRUE);
            return reinterpret_cast<LRESULT>(old);
        }
        case WM_LBUTTONDOWN:
            if (style & SS_NOTIFY) NotifyParent(h, STN_CLICKED);
            return 0;
        case WM_LBUTTONDBLCLK:
            if (style & SS_NOTIFY) NotifyParent(h, STN_DBLCLK);
            return 0;
        default: break;
    }
    return DefWindowProcW(h, message, wParam, lParam);
}

// Turns mouse and keyboard input into WM_HSCROLL or WM_VSCROLL for the parent, and answers the SBM
// messages that read and set the values. Input alone leaves pos unchanged; that takes one of the
// set messages.
LRESULT ScrollBarProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!CreateOrDestroy<ScrollData>(h, message)) return DefWindowProcW(h, message, wParam, lParam);
    auto* d = Data<ScrollData>(h);
    bool vert = (Style(h) & SBS_VERT) != 0;
    switch (message) {
        case WM_GETDLGCODE: return DLGC_WANTARROWS;
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            PaintScroll(h, dc);
            EndPaint(h, &ps);
            return 0;
        }
        case SBM_SETPOS: {
            int old = d->pos;
            d->pos = ClampPos(*d, static_cast<int>(wParam));
            if (lParam) InvalidateRect(h, nullptr, TRUE);
            return old;
        }
        case SBM_GETPOS: return d->pos;
        case SBM_SETRANGE:
        case SBM_SETRANGEREDRAW: {
            int old = d->pos;
            d->minPos = static_cast<int>(wParam);
            d->maxPos = static_cast<int>(lParam);
            // A smaller range can leave the old position outside, so it is limited again: position
            // 80 becomes 50 when the range shrinks to 0 to 50 with no page size.
            d->pos = ClampPos(*d, d->pos);
            if (message == SBM_SETRANGEREDRAW) InvalidateRect(h, nullptr, TRUE);
            return old;
        }
        case SBM_GETRANGE:
            if (wParam) *reinterpret_cast<int*>(wParam) = d->minPos;
            if (lParam) *reinterpret_cast<int*>(lParam) = d->maxPos;
            return 0;
        case SBM_SETSCROLLINFO: {
            auto* si = reinterpret_cast<LPCSCROLLINFO>(lParam);
            if (!si) return d->pos;
            if (si->fMask & SIF_RANGE) {
                d->minPos = si->nMin;
                d->maxPos = si->nMax;
            }
            if (si->fMask & SIF_PAGE) d->page = si->nPage;
            if (si->fMask & SIF_POS) d->pos = si->nPos;
            // Limiting comes after all fields are stored. Setting range 0 to 500 and position 300
            // in one call on a new bar therefore keeps 300, where checking against the old range
            // would have cut it to 100.
            d->pos = ClampPos(*d, d->pos);
            if (wParam) InvalidateRect(h, nullptr, TRUE);
            return d->pos;
        }
        case SBM_GETSCROLLINFO: {
            auto* si = reinterpret_cast<LPSCROLLINFO>(lParam);
            if (!si) return FALSE;
            if (si->fMask & SIF_RANGE) {
                si->nMin = d->minPos;
                si->nMax = d->maxPos;
            }
            if (si->fMask & SIF_PAGE) si->nPage = d->page;
            if (si->fMask & SIF_POS) si->nPos = d->pos;
            // Outside a drag there is no tracked position, so the current one is reported.
            if (si->fMask & SIF_TRACKPOS) si->nTrackPos = d->tracking ? d->trackPos : d->pos;
            return TRUE;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            if (Style(h) & WS_TABSTOP) SetFocus(h);
            int at = vert ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
            // Hit testing goes from the outer parts inwards: both arrows first, then the track on
            // each side of the thumb, which leaves the thumb itself as the last case.
            ScrollGeometry g = Geometry(h, *d, d->pos);
            SetCapture(h);
            if (at < g.arrow) {
                d->pressedPart = 0;
                SendScroll(h, SB_LINEUP, 0);
            } else if (at >= g.length - g.arrow) {
                d->pressedPart = 1;
                SendScroll(h, SB_LINEDOWN, 0);
            } else if (at < g.thumbStart) {
                d->pressedPart = 2;
                SendScroll(h, SB_PAGEUP, 0);
            } else if (at >= g.thumbStart + g.thumbSize) {
                d->pressedPart = 3;
                SendScroll(h, SB_PAGEDOWN, 0);
            } else {
                d->pressedPart = 4;
                d->tracking = true;
                d->trackPos = d->pos;
                // If the thumb starts at 91 and is pressed at 95, the offset is 4 and stays 4 for
                // the whole drag.
                d->grabOffset = at - g.thumbStart;
            }
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (d->tracking) {
                int at = vert ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
                ScrollGeometry g = Geometry(h, *d, d->pos);
                int track = g.length - 2 * g.arrow - g.thumbSize;
                int top = d->maxPos - std::max(static_cast<int>(d->page) - 1, 0);
                // The inverse of the calculation in Geometry. With a free track of 150 pixels,
                // minPos 0 and top 91, a thumb start 75 pixels past the arrow gives 75 * 91 / 150
                // = 45. Pointer positions beyond the ends fall outside the range and are limited
                // on the next line.
                int pos = track > 0 ? d->minPos + static_cast<int>(static_cast<long long>(at - d->grabOffset - g.arrow) *
                                                                   (top - d->minPos) / track)
                                    : d->minPos;
                pos = ClampPos(*d, pos);
                if (pos != d->trackPos) {
                    // Stored before the parent is told, so a handler that asks for SIF_TRACKPOS
                    // gets the new position in full rather than the 16 bits in the message.
                    d->trackPos = pos;
                    SendScroll(h, SB_THUMBTRACK, pos);
                    InvalidateRect(h, nullptr, TRUE);
                }
            }
            return 0;
        case WM_LBUTTONUP:
            if (GetCapture() == h) ReleaseCapture();
            if (d->tracking) {
                d->tracking = false;
                SendScroll(h, SB_THUMBPOSITION, d->trackPos);
            }
            // Any press that began on the bar ends with SB_ENDSCROLL, and for a drag it follows
            // SB_THUMBPOSITION.
            if (d->pressedPart >= 0) {
                d->pressedPart = -1;
                SendScroll(h, SB_ENDSCROLL, 0);
                InvalidateRect(h, nullptr, TRUE);
            }
            return 0;
        case WM_KEYDOWN: {
            int code = -1;
            switch (wParam) {
                case VK_UP:
                case VK_LEFT: code = SB_LINEUP; break;
                case VK_DOWN:
                case VK_RIGHT: code = SB_LINEDOWN; break;
                case VK_PRIOR: code = SB_PAGEUP; break;
                case VK_NEXT: code = SB_PAGEDOWN; break;
                case VK_HOME: code = SB_TOP; break;
                case VK_END: code = SB_BOTTOM; break;
                default: break;
            }
            // SB_LINEUP has the value 0, which is why -1 marks a key that does not scroll.
            if (code >= 0) {
                SendScroll(h, code, 0);
                return 0;
            }
            break;
        }
        case WM_KEYUP:
            if (wParam != VK_TAB) SendScroll(h, SB_ENDSCROLL, 0);
            return 0;
        case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
        default: break;
    }
    return DefWindowProcW(h, message, wParam, lParam);
}

}  // namespace plat::gui::detail

// ---- Scroll values -------------------------------------------------------------------------

namespace {
// The window layer draws no scroll bars of its own; a window's SB_HORZ/SB_VERT values are
// kept here so code that keeps its scroll position in them works.
struct BarValues {
    int minPos = 0, maxPos = 100;
    UINT page = 0;
    int pos = 0;
};
// Guards g_bars. It is not recursive, so code that holds it must not call the scroll functions
// below.
std::mutex g_barLock;
// Keyed by window and bar, so the horizontal and vertical values of a window are independent.
std::map<std::pair<HWND, int>, BarValues> g_bars;
}  // namespace

// Stores the fields chosen by fMask and returns the resulting position, limited by the same rule
// as ClampPos. For a window's own bars redraw has no effect, as there is nothing to draw. A bad
// window or a null info returns 0, which can also be a valid position.
int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
    if (!IsWindow(hwnd) || !info) return 0;
    // Sent before the lock is taken, so no window procedure runs while the mutex is held.
    if (bar == SB_CTL) return static_cast<int>(SendMessageW(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
    std::lock_guard lock(g_barLock);
    auto& b = g_bars[{hwnd, bar}];
    if (info->fMask & SIF_RANGE) {
        b.minPos = info->nMin;
        b.maxPos = info->nMax;
    }
    if (info->fMask & SIF_PAGE) b.page = info->nPage;
    if (info->fMask & SIF_POS) b.pos = info->nPos;
    int top = b.maxPos - std::max(static_cast<int>(b.page) - 1, 0);
    b.pos = std::clamp(b.pos, b.minPos, std::max(top, b.minPos));
    return b.pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
    if (!IsWindow(hwnd) || !info) return FALSE;
    if (bar == SB_CTL) return static_cast<BOOL>(SendMessageW(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
    std::lock_guard lock(g_barLock);
    auto it = g_bars.find({hwnd, bar});
    // A bar that was never set reports the defaults, range 0 to 100 and position 0, and reading it
    // does not add an entry to the map.
    BarValues b = it == g_bars.end() ? BarValues{} : it->second;
    if (info->fMask & SIF_RANGE) {
        info->nMin = b.minPos;
        info->nMax = b.maxPos;
    }
    if (info->fMask & SIF_PAGE) info->nPage = b.page;
    if (info->fMask & SIF_POS) info->nPos = b.pos;
    // These bars have no thumb to drag, so the tracked position is simply the stored one.
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = b.pos;
    return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    SCROLLINFO si{sizeof(si), SIF_POS, 0, 0, 0, 0, 0};
    // Read before the new value is stored, because SetScrollInfo returns the position after the
    // change, not the one before.
    int old = GetScrollPos(hwnd, bar);
    si.nPos = pos;
    SetScrollInfo(hwnd, bar, &si, redraw);
    return old;
}
int GetScrollPos(HWND hwnd, int bar) {
    SCROLLINFO si{sizeof(si), SIF_POS, 0, 0, 0, 0, 0};
    // Returns 0 on failure, which cannot be told apart from a real position of 0.
    return GetScrollInfo(hwnd, bar, &si) ? si.nPos : 0;
}
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
    SCROLLINFO si{sizeof(si), SIF_RANGE, minPos, maxPos, 0, 0, 0};
    // Checked here because SetScrollInfo returns a position and cannot signal failure.
    if (!IsWindow(hwnd)) return FALSE;
    SetScrollInfo(hwnd, bar, &si, redraw);
    return TRUE;
}
BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos) {
    SCROLLINFO si{sizeof(si), SIF_RANGE, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(hwnd, bar, &si)) return FALSE;
    // Either pointer may be null when the caller wants only one end of the range.
    if (minPos) *minPos = si.nMin;
    if (maxPos) *maxPos = si.nMax;
    return TRUE;
}

// Seven fields of four bytes each. The initialisers above fill them by position, and the structure
// is passed on by pointer in the SBM messages.
static_assert(sizeof(SCROLLINFO) == 28);

// Shared helpers of the common controls.
#pragma once

#include <string>

#include "platform/gui/comctl/commctrl.h"
#include "platform/gui/mfc/ctrl_internal.h"

namespace plat::gui::comctl {

inline DWORD Style(HWND h) { return static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)); }

// Fills the header (from the control's window and id) and sends WM_NOTIFY to the parent.
LRESULT Notify(HWND control, UINT code, NMHDR* hdr);
inline LRESULT NotifySimple(HWND control, UINT code) {
    NMHDR hdr{};
    return Notify(control, code, &hdr);
}
// Height of a line of text in the font (the control's font when null).
inline int FontHeight(HFONT font) { return detail::TextHeight(font); }
// Width of a text in the DC's font.
int TextWidth(HDC dc, const std::wstring& text);
// Copies text into a caller's LPWSTR/cchTextMax pair (cut to fit, terminated).
void CopyText(const std::wstring& text, LPWSTR out, int max);
// Draws the text left-aligned, vertically centred, ending in "..." when it does not fit.
void DrawCellText(HDC dc, const std::wstring& text, RECT rc, UINT align = DT_LEFT);
// A control colour, with CLR_DEFAULT and CLR_NONE standing for the system colour `sys`.
inline COLORREF ResolveColor(COLORREF c, int sys) { return c == CLR_DEFAULT || c == CLR_NONE ? GetSysColor(sys) : c; }
// Fills the client area with a solid colour; returns the client rectangle.
RECT FillClient(HWND h, HDC dc, COLORREF color);
// Fills the client area with the parent's WM_CTLCOLORSTATIC brush (the button face
// without one); returns the client rectangle.
RECT FillStaticBackground(HWND h, HDC dc);
// Answers WM_PAINT: calls `paint(dc)` between BeginPaint and EndPaint.
template <class PaintFn>
LRESULT PaintWith(HWND h, PaintFn&& paint) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    paint(dc);
    EndPaint(h, &ps);
    return 0;
}
// Draws the focus rectangle.
void FocusRect(HDC dc, const RECT& rc);
// A check box of the given state (for state images when no state list is set).
void DrawCheckBox(HDC dc, const RECT& rc, bool checked);
// The key state flags of the mouse messages (MK_SHIFT, MK_CONTROL) from the keyboard.
bool ShiftHeld();
bool ControlHeld();

// Creates a one-line edit over `rc` (client coordinates of `owner`) for label editing;
// its Enter/Escape/focus loss calls `done(owner, commit)` once.
HWND CreateLabelEdit(HWND owner, const RECT& rc, const std::wstring& text, HFONT font,
                     void (*done)(HWND owner, bool commit));

// Makes a drag image of a row: `width` x `height`, with the image (may be null) and text.
HIMAGELIST MakeDragImage(HIMAGELIST images, int image, const std::wstring& text, HFONT font, int width,
                         int height);

// A vertical scroll bar drawn inside a control's client area, at its right edge, while
// the content is longer than a page. Positions count rows: 0 .. total - page. The same
// state serves a horizontal bar along the bottom edge, whose positions count pixels.
struct VScroll {
    int total = 0, page = 1, pos = 0;
    int line = 1;  // what an arrow steps
    bool dragging = false;
    int dragOffset = 0;
    bool Shown() const { return total > page && page > 0; }
};
constexpr int kScrollBarWidth = 16;
RECT VScrollRect(HWND h, int top);
void DrawVScroll(HDC dc, const RECT& bar, const VScroll& s);
// A press on the bar: the new position (arrows step a line, the track a page, the thumb
// starts a drag), or -1 when the point is not on the bar.
int VScrollPress(const RECT& bar, VScroll& s, POINT pt);
// The position while the thumb is dragged to pt.
int VScrollDrag(const RECT& bar, const VScroll& s, POINT pt);
// The horizontal bar: arrows at its left and right ends, the thumb across.
void DrawHScroll(HDC dc, const RECT& bar, const VScroll& s);
int HScrollPress(const RECT& bar, VScroll& s, POINT pt);
int HScrollDrag(const RECT& bar, const VScroll& s, POINT pt);

// Type-ahead: the characters typed within a second form one prefix to look for.
struct TypeAhead {
    std::wstring prefix;
    DWORD last = 0;
    // Adds a typed character; false for characters that do not search (control
    // characters, a space that would start a name).
    bool Add(wchar_t c);
};
bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix);

// The window procedures.
LRESULT HeaderProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ListViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT TreeViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT TrackbarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ProgressProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ToolTipProc(HWND, UINT, WPARAM, LPARAM);
LRESULT AnimateProc(HWND, UINT, WPARAM, LPARAM);
LRESULT IpAddressProc(HWND, UINT, WPARAM, LPARAM);
LRESULT PopupMenuProc(HWND, UINT, WPARAM, LPARAM);
LRESULT DragImageProc(HWND, UINT, WPARAM, LPARAM);

// The per-window state of a control lives behind the first extra pointer: made on
// WM_NCCREATE (after the creation hook), deleted on WM_NCDESTROY.
template <class T>
T* StateOf(HWND h) {
    return reinterpret_cast<T*>(GetWindowLongPtrW(h, 0));
}
template <class T>
bool StateLifetime(HWND h, UINT message, LRESULT& result) {
    if (message == WM_NCCREATE) {
        CallCreationHook(h);
        SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(new T()));
        result = TRUE;
        return true;
    }
    if (message == WM_NCDESTROY) {
        delete StateOf<T>(h);
        SetWindowLongPtrW(h, 0, 0);
        result = 0;
        return true;
    }
    return false;
}

}  // namespace plat::gui::comctl

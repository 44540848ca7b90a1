// Shared helpers of the controls and the dialog manager.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/gui/mfc/winctrl.h"

namespace plat::gui::detail {

std::wstring Utf8ToWide(const char* text);
std::string WideToUtf8(const std::wstring& text);
std::wstring WindowText(HWND hwnd);

// Sends WM_COMMAND(id, code) from a control to its parent.
void NotifyParent(HWND control, UINT code);
// The brush and colours the parent picks for a control (WM_CTLCOLOR*), with the system
// default when the parent answers nothing.
HBRUSH ControlColor(HWND control, HDC dc, UINT message);
HFONT ControlFont(HWND control);  // the font set with WM_SETFONT, or DEFAULT_GUI_FONT
int TextHeight(HFONT font);  // line height of `font` (DEFAULT_GUI_FONT when null), 13 at the least known

// Message handling the simple controls share.
// WM_PAINT (between BeginPaint and EndPaint) or WM_PRINTCLIENT (on the DC in wParam).
LRESULT PaintControl(HWND control, UINT message, WPARAM wParam, void (*paint)(HWND, HDC));
// WM_SETFONT: keeps the font in `font` and redraws when lParam asks.
LRESULT SetControlFont(HWND control, HFONT& font, WPARAM wParam, LPARAM lParam);
// WM_SETTEXT: stores the text and redraws the control.
LRESULT SetTextAndRedraw(HWND control, WPARAM wParam, LPARAM lParam);

LRESULT ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ListBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ComboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ScrollBarProc(HWND, UINT, WPARAM, LPARAM);

// Runs a modal loop for `dialog` until EndDialog. `filter` sees each message first (the
// MFC layer's PreTranslateMessage chain); without one IsDialogMessage is used. Returns
// the EndDialog result.
INT_PTR RunModalLoop(HWND dialog, const std::function<bool(MSG*)>& filter);
// Disables what a modal box blocks: its owner and every owner above it that is enabled (a
// box owned by a modeless pop-up of the main window blocks the main window too). Returns the
// windows it disabled, for EnableModalOwners when the box ends.
std::vector<HWND> DisableModalOwners(HWND box);
// Enables again the windows DisableModalOwners disabled (those that still exist), the
// top-level window last.
void EnableModalOwners(const std::vector<HWND>& disabled);
// Creates a dialog from a template; the dialog is hidden until shown.
HWND CreateDialogFromTemplate(HINSTANCE instance, const plat::res::Dialog* tmpl, HWND parent, DLGPROC proc,
                              LPARAM param);
// Runs the next action queued with RunWhenIdle; false when none is queued.
bool RunOneIdleAction();
// The headless bound of a modal loop with nothing to do (SetModalIdleBound), in ms.
DWORD ModalIdleBound();
// Whether EndDialog was called for the dialog.
bool DialogEnded(HWND dialog);

inline int MulDivInt(int a, int b, int c) {
    if (c == 0) return -1;
    long long v = static_cast<long long>(a) * b;
    return static_cast<int>((v >= 0 ? v + c / 2 : v - c / 2) / c);
}

// Draws a 3D frame: raised or sunken.
void Draw3dRect(HDC dc, const RECT& rc, bool sunken);

}  // namespace plat::gui::detail

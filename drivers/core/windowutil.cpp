// The window helpers of drivers/core/utility.h: centring on another window and the wait
// cursor. Built into drivers_core_ui, which links the window layer.
#include "drivers/core/utility.h"
#include "platform/gui/user/winuser.h"

namespace drvcore {

void CenterWindowOnParent(HWND window, HWND other) {
    RECT rc{}, parent{};
    if (!GetWindowRect(window, &rc)) return;
    const int screenW = GetSystemMetrics(SM_CXSCREEN);
    const int screenH = GetSystemMetrics(SM_CYSCREEN);
    if (!other || !GetWindowRect(other, &parent)) parent = RECT{0, 0, screenW, screenH};
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    int x = (parent.left + parent.right) / 2 - w / 2;
    int y = (parent.top + parent.bottom) / 2 - h / 2;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (x + w > screenW) x = screenW - w;
    if (y + h > screenH) y = screenH - h;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetWaitCursor(int, BOOL wait) { SetCursor(LoadCursorW(nullptr, wait ? IDC_WAIT : IDC_ARROW)); }

}  // namespace drvcore

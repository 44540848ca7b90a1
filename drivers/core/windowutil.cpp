// Windows, menus, drive lists, message windows and system switches of windowutil.h.
#include "drivers/core/windowutil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "drivers/core/utility.h"
#include "platform/gui/comctl/commctrl.h"
#include "platform/gui/comctl/uxtheme.h"
#include "platform/gui/comctl/winmenu.h"
#include "platform/gui/shell/shlobj.h"
#include "platform/kernel/drivetable.h"
#include "platform/kernel/system.h"

namespace drvcore {

// Places windows, switches menu items, fills and paints owner-drawn drive lists, shows a modeless
// message window and switches the screen saver, all through direct Win32 calls. The drive list
// works as a chain: filling the combo stores the drive index in the upper half of the item data
// and painting takes it back from there, so both sides must keep the same shift. The message
// window disables its parent until the matching close call. The one state kept between calls is
// the remembered screen saver flag, so suspending must come before restoring.
void CenterWindow(HWND window, HWND over) {
    RECT rc{}, target{};
    if (!GetWindowRect(window, &rc)) return;
    const int screenW = GetSystemMetrics(SM_CXSCREEN);
    const int screenH = GetSystemMetrics(SM_CYSCREEN);
    if (!over || !GetWindowRect(over, &target)) target = RECT{0, 0, screenW, screenH};
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    int x = (target.left + target.right) / 2 - w / 2;
    int y = (target.top + target.bottom) / 2 - h / 2;
    // Right and bottom first, then left and top: a window larger than the screen keeps its
    // top-left corner (and with it its caption) on the screen.
    if (x + w > screenW) x = screenW - w;
    if (y + h > screenH) y = screenH - h;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetBusyCursor(BOOL on) { SetCursor(LoadCursorW(nullptr, on ? IDC_WAIT : IDC_ARROW)); }

BOOL SetCheckState(HWND listView, int item, BOOL checked) {
    LVITEMW state{};
    state.stateMask = LVIS_STATEIMAGEMASK;
    // INDEXTOSTATEIMAGEMASK shifts the image number left by 12, so checked gives 2000h and
    // unchecked 1000h. The state mask limits the change to those bits, which leaves the item's
    // selection and focus as they are.
    state.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
    return SendMessageW(listView, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&state)) != 0;
}

void MakeTransparentItem(HWND dialog, int item) {
    HWND control = GetDlgItem(dialog, item);
    if (!control) return;
    SetWindowLongPtrW(control, GWL_STYLE, GetWindowLongPtrW(control, GWL_STYLE) | 0x800);
    LONG_PTR ex = GetWindowLongPtrW(control, GWL_EXSTYLE) | WS_EX_TRANSPARENT;
    SetWindowLongPtrW(control, GWL_EXSTYLE, ex ^ WS_EX_CLIENTEDGE);
    // Windows caches the frame, so the changed edge styles take effect only once SWP_FRAMECHANGED
    // makes it recompute the non-client area; the other flags keep position, size and Z-order.
    SetWindowPos(control, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

namespace {

// The submenu reached from the window's menu through `count` positions; null when the
// window has no menu or a position leads nowhere.
HMENU WalkMenu(HWND window, const int* path, int count) {
    HMENU menu = window ? GetMenu(window) : nullptr;
    // The walk ends at the first position without a submenu. With `count` 0 the answer is the menu
    // bar itself, and `path` may then be null.
    for (int i = 0; menu && i < count; ++i) menu = path ? GetSubMenu(menu, path[i]) : nullptr;
    return menu;
}

}  // namespace

BOOL CheckMenuItemAt(HWND window, const int* path, int count, UINT item, BOOL flag) {
    HMENU menu = WalkMenu(window, path, count);
    if (!menu) return FALSE;
    // CheckMenuItem returns the item's former state, or -1 for an unknown id, so TRUE means that
    // the item was found, not that it had been checked.
    return CheckMenuItem(menu, item, MF_BYCOMMAND | (flag ? MF_CHECKED : MF_UNCHECKED)) != static_cast<DWORD>(-1);
}

BOOL RemoveMenuAt(HWND window, const int* path, int count, UINT item, BOOL) {
    HMENU menu = WalkMenu(window, path, count);
    // Here `item` is a position, unlike in the two functions beside it. Later items move up by one
    // after a removal, so several items are best removed from the highest position down.
    return menu ? RemoveMenu(menu, item, MF_BYPOSITION) : FALSE;
}

BOOL EnableMenuItemAt(HWND window, const int* path, int count, UINT item, BOOL flag) {
    HMENU menu = WalkMenu(window, path, count);
    if (!menu) return FALSE;
    return EnableMenuItem(menu, item, MF_BYCOMMAND | (flag ? MF_ENABLED : MF_GRAYED)) != -1;
}

int FillDriveCombo(HWND dialog, int item, const UINT* types, int count) {
    HWND combo = GetDlgItem(dialog, item);
    if (!combo || !types || count <= 0) return 0;
    int added = 0;
    for (int drive = 0; drive < 24; ++drive) {  // A: to X:
        const char root[4] = {static_cast<char>('A' + drive), ':', '\\', '\0'};
        const UINT type = GetDriveTypeA(root);
        if (std::find(types, types + count, type) == types + count) continue;
        const wchar_t name[3] = {static_cast<wchar_t>(L'A' + drive), L':', L'\0'};
        // A sorted combo box may insert the name anywhere, so the item data goes to the index
        // returned here and not to the running count; a negative index means the name was not
        // added.
        const LRESULT index = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        if (index < 0) continue;
        SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(drive) << 16);
        ++added;
    }
    return added;
}

void MeasureDriveItem(HWND dialog, MEASUREITEMSTRUCT* measure, int height) {
    if (!measure) return;
    int textHeight = 0;
    if (HDC dc = GetDC(dialog)) {
        HGDIOBJ old = nullptr;
        // The text is measured in the dialog's own font; without one the device context's default
        // font is measured. The old font is selected back before the context is released.
        if (HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0))) old = SelectObject(dc, font);
        TEXTMETRICA metrics{};
        if (GetTextMetricsA(dc, &metrics)) textHeight = metrics.tmHeight;
        if (old) SelectObject(dc, old);
        ReleaseDC(dialog, dc);
    }
    measure->itemHeight = static_cast<UINT>(std::max(textHeight + 2, height + 2));
}

void DrawDriveItem(const DRAWITEMSTRUCT* draw) {
    if (!draw || !draw->hDC) return;
    HDC dc = draw->hDC;
    const RECT& rc = draw->rcItem;
    const bool selected = (draw->itemState & ODS_SELECTED) != 0;
    HBRUSH back = GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    FillRect(dc, &rc, back);
    // Item -1 stands for an empty list or a combo box without a selection. Its item data names no
    // drive, so just the background and the focus are drawn.
    if (draw->itemID == static_cast<UINT>(-1)) {
        if (draw->itemState & ODS_FOCUS) DrawFocusRect(dc, &rc);
        return;
    }
    const int drive = static_cast<int>((draw->itemData >> 16) & 0xFF);
    int x = rc.left + 2;
    // The drive's small icon from the system image list.
    const wchar_t root[4] = {static_cast<wchar_t>(L'A' + drive), L':', L'\\', L'\0'};
    SHFILEINFOW info{};
    // The image list returned belongs to the system and must not be destroyed; these flags create
    // no icon handle either.
    if (auto images = reinterpret_cast<HIMAGELIST>(
            SHGetFileInfoW(root, 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_SMALLICON))) {
        int iconW = 16, iconH = 16;
        ImageList_GetIconSize(images, &iconW, &iconH);
        ImageList_Draw(images, info.iIcon, dc, x, rc.top + ((rc.bottom - rc.top) - iconH) / 2, ILD_TRANSPARENT);
        x += iconW + 4;
    }
    char label[MAX_PATH + 1] = {};
    GetVolumeLabel(drive, label);
    char text[MAX_PATH + 8];
    std::snprintf(text, sizeof(text), "%c: %s", 'A' + drive, label);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT textRect{x, rc.top, rc.right, rc.bottom};
    DrawTextA(dc, text, -1, &textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
    // DrawFocusRect inverts pixels, so it has to follow the fill and the text; drawing it a second
    // time would erase it.
    if (draw->itemState & ODS_FOCUS) DrawFocusRect(dc, &rc);
}

namespace {

INT_PTR CALLBACK MessageWindowProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

}  // namespace

HWND ShowModelessMessage(HMODULE module, HWND parent, UINT templateId, int item, UINT textId) {
    HWND window = CreateDialogParamA(module, MAKEINTRESOURCEA(templateId), parent, &MessageWindowProc, 0);
    if (!window) return nullptr;
    CenterWindow(window, parent);
    if (parent) EnableWindow(parent, FALSE);
    SetDlgItemTextA(window, item, LoadResString(module, textId));
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    return window;
}

void CloseModelessMessage(HWND parent, HWND window) {
    // The parent is enabled before the message window goes, because Windows cannot hand activation
    // back to a disabled parent and would activate another window.
    if (parent) EnableWindow(parent, TRUE);
    if (window) DestroyWindow(window);
}

namespace {
BOOL g_screenSaverWasActive = FALSE;
}

void SuspendScreenSaver(BOOL restore) {
    if (!restore) {
        BOOL active = FALSE;
        // The flag is taken anew at each suspend. A second suspend without a restore between them
        // would find the saver already off and record FALSE, and the later restore would do
        // nothing.
        g_screenSaverWasActive = SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &active, 0) && active;
        if (g_screenSaverWasActive) SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, 0);
    } else if (g_screenSaverWasActive) {
        SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, 0);
    }
}

void DisableVisualStyles(HWND dialog, const int* items, int count) {
    if (!items) return;
    for (int i = 0; i < count; ++i)
        if (HWND control = GetDlgItem(dialog, items[i])) SetWindowTheme(control, L"", L"");
}

}  // namespace drvcore

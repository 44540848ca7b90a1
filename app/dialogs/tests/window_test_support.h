// Window helpers that the dialogs' tests and the tests of the folders above them share:
// PNG output for a person to look at, injected keys and clicks, window and control
// rectangles, and the skin sheet loaded from a build's asset folder.
#pragma once

#include <cstdlib>
#include <string>

#include "app/ui/skin_sheet.h"
#include "platform/gui/afx/afxwin.h"
#include "platform/gui/user/test_input.h"
#include "platform/kernel/path.h"

namespace wndtest {

// Where a test's PNG goes: DVDSUITE_PNG_DIR, else DVDSUITE_TEST_ROOT, else /tmp.
inline std::string PngPath(const std::string& name)
{
    const char* env = std::getenv("DVDSUITE_PNG_DIR");
    const char* root = std::getenv("DVDSUITE_TEST_ROOT");
    return std::string(env ? env : (root ? root : "/tmp")) + "/" + name;
}

inline void SaveWindow(HWND hwnd, const std::string& name)
{
    ::UpdateWindow(hwnd);
    plat::gui::test::SaveWindowPng(hwnd, PngPath(name));
}

inline void Key(UINT vk)
{
    plat::gui::InputKey(vk, true);
    plat::gui::InputKey(vk, false);
}

inline void ClickScreen(int x, int y)
{
    plat::gui::InputMouseMove(x, y);
    plat::gui::InputMouseButton(plat::gui::MouseButton::Left, true);
    plat::gui::InputMouseButton(plat::gui::MouseButton::Left, false);
}

inline RECT WindowRect(HWND hwnd)
{
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    return r;
}

// Clicks the middle of a window's control (queued; handled when the window pumps).
inline void ClickItem(HWND parent, int id)
{
    RECT r = WindowRect(::GetDlgItem(parent, id));
    ClickScreen((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// A control's rectangle in its parent's client coordinates.
inline RECT ChildRect(HWND parent, int id)
{
    RECT r = WindowRect(::GetDlgItem(parent, id));
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Loads the skin sheet (authorstudio2_res.bmp and .ini) from a build's asset folder.
inline bool LoadSkinSheet(const char* assetsFolder)
{
    const std::wstring dir = plat::ToWindowsPath(assetsFolder);
    return g_skinSheet.Load((dir + L"\\authorstudio2_res.bmp").c_str(), (dir + L"\\authorstudio2_res.ini").c_str());
}

}  // namespace wndtest

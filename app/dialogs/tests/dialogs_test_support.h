// Shared by the dialogs folder's tests: a stand-in for the application object (main window
// rectangle and version tag), the skin sheet from the build's asset pack, injected input and
// PNG output for a person to look at.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/ui/app_host.h"
#include "app/ui/skin_sheet.h"
#include "platform/gui/afx/afxwin.h"
#include "platform/gui/user/test_input.h"
#include "platform/kernel/path.h"

namespace dlgtest {

// The main window as the application object reports it: 800 x 600 at (112, 84).
constexpr RECT kMainRect = {112, 84, 912, 684};

class StandInHost : public CAppHost {
public:
    RECT rect = kMainRect;
    CString tag = L"2, 3, 0, 0U";
    void GetMainWndRect(RECT* out) override { *out = rect; }
    CString GetProductVersionTag() override { return tag; }
};

inline StandInHost& Host()
{
    static StandInHost host;
    return host;
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static bool loaded = false;
        if (!loaded) {
            std::wstring dir = plat::ToWindowsPath(APP_DIALOGS_ASSETS_OUT);
            loaded = g_skinSheet.Load((dir + L"\\authorstudio2_res.bmp").c_str(),
                                      (dir + L"\\authorstudio2_res.ini").c_str());
        }
        ASSERT_TRUE(loaded);
        Host() = StandInHost();
        SetAppHost(&Host());
        plat::gui::SetModalIdleBound(3000);
    }
    void TearDown() override { SetAppHost(nullptr); }
};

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

// Clicks the middle of a dialog's control (queued; handled when the dialog pumps).
inline void ClickItem(HWND dialog, int id)
{
    RECT r{};
    ::GetWindowRect(::GetDlgItem(dialog, id), &r);
    ClickScreen((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

inline RECT WindowRect(HWND hwnd)
{
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    return r;
}

// A control's rectangle in its parent's client coordinates.
inline RECT ChildRect(HWND parent, int id)
{
    RECT r = WindowRect(::GetDlgItem(parent, id));
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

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

}  // namespace dlgtest

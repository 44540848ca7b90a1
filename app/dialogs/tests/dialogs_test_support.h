// Shared by the dialogs folder's tests: a stand-in for the application object (main window
// rectangle and version tag), the skin sheet from the build's asset pack, injected input and
// PNG output for a person to look at.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/dialogs/tests/window_test_support.h"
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
        if (!loaded) loaded = wndtest::LoadSkinSheet(APP_DIALOGS_ASSETS_OUT);
        ASSERT_TRUE(loaded);
        Host() = StandInHost();
        SetAppHost(&Host());
        plat::gui::SetModalIdleBound(3000);
    }
    void TearDown() override { SetAppHost(nullptr); }
};

using wndtest::ChildRect;
using wndtest::ClickItem;
using wndtest::ClickScreen;
using wndtest::Key;
using wndtest::PngPath;
using wndtest::SaveWindow;
using wndtest::WindowRect;

}  // namespace dlgtest

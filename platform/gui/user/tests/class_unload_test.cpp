// Window classes that a library loaded at run time registers keep working after the
// library is freed: the common controls and the standard controls stay usable.
// This program does not link the controls' libraries, so FreeLibrary could unload them.
#include <gtest/gtest.h>

#include "platform/gui/comctl/commctrl.h"
#include "platform/gui/user/winuser.h"
#include "platform/kernel/module.h"

namespace {

// Creates a list view and a check box and works each through its own messages.
void UseControls(const char* when) {
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | LVS_REPORT, 0, 0, 100, 60,
                                GetDesktopWindow(), nullptr, nullptr, nullptr);
    ASSERT_TRUE(list) << when;
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.pszText = const_cast<LPWSTR>(L"clip");
    EXPECT_EQ(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), 0) << when;
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 1) << when;
    DestroyWindow(list);

    HWND check = CreateWindowExW(0, L"Button", L"x", WS_CHILD | BS_AUTOCHECKBOX, 0, 0, 40, 20, GetDesktopWindow(),
                                 nullptr, nullptr, nullptr);
    ASSERT_TRUE(check) << when;
    SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED) << when;
    DestroyWindow(check);
}

TEST(ClassUnload, ControlsStillWorkAfterTheirLibraryIsFreedAndLoadedAgain) {
    HMODULE controls = LoadLibraryW(L"plat_comctl.dll");
    ASSERT_TRUE(controls);
    UseControls("loaded");
    EXPECT_TRUE(FreeLibrary(controls));
    UseControls("freed");
    HMODULE again = LoadLibraryW(L"plat_comctl.dll");
    ASSERT_TRUE(again);
    UseControls("loaded again");
    EXPECT_TRUE(FreeLibrary(again));
}

}  // namespace

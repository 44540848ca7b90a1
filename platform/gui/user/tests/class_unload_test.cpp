// Window classes and hooks that a library loaded at run time hands to the layers below keep
// working after the library is freed: the common and standard controls stay usable, and the
// shell's item-list resolver stays callable.
// This program does not link the controls' libraries, so FreeLibrary could unload them.
#include <gtest/gtest.h>

#include "platform/gui/comctl/commctrl.h"
#include "platform/gui/user/winuser.h"
#include "platform/kernel/module.h"
#include "platform/kernel/process.h"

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

TEST(ClassUnload, TheShellsItemListResolverOutlivesAFreeLibrary) {
    // The shell hands the kernel's ShellExecuteEx a resolver of item ID lists when it loads.
    HMODULE shell = LoadLibraryW(L"plat_shell.dll");
    ASSERT_TRUE(shell);
    EXPECT_TRUE(FreeLibrary(shell));
    const BYTE emptyList[2] = {0, 0};
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_IDLIST | SEE_MASK_CLASSNAME;
    info.lpClass = L"folder";
    info.lpVerb = L"print";
    info.lpIDList = const_cast<BYTE*>(emptyList);
    EXPECT_FALSE(ShellExecuteExW(&info)) << "resolved (or not) and refused, without calling unmapped code";
}

}  // namespace

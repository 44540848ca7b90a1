// Shared by the project dialogs' tests: the application's stand-in (main window rectangle),
// the skin sheet, a fresh folder per test under the test root, Windows paths for it, and what
// the program's message box showed (its buttons and its text).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/dialogs/message_dlg.h"
#include "app/dialogs/tests/dialogs_test_support.h"
#include "app/frame/tests/frame_test_support.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/user/test_input.h"
#include "platform/kernel/path.h"

namespace projtest {

namespace gt = plat::gui::test;
using dlgtest::ChildRect;
using dlgtest::ClickItem;
using dlgtest::Key;
using dlgtest::SaveWindow;
using dlgtest::WindowRect;

inline std::string TestRoot()
{
    const char* root = std::getenv("DVDSUITE_TEST_ROOT");
    return root ? root : "/tmp";
}

// A new empty folder under the test root.
inline std::string FreshFolder(const std::string& name)
{
    std::string dir = TestRoot() + "/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline CString Win(const std::string& native) { return CString(plat::ToWindowsPath(native).c_str()); }

inline std::wstring WindowText(HWND hwnd)
{
    wchar_t text[1024] = {};
    ::GetWindowTextW(hwnd, text, 1024);
    return text;
}

inline std::wstring ItemText(HWND dialog, int id) { return WindowText(::GetDlgItem(dialog, id)); }

inline bool ItemEnabled(HWND dialog, int id) { return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE; }

// Types into a control of the dialog (focus first), pumping as a user's keys would be.
inline void TypeInto(HWND dialog, int id, const std::wstring& text)
{
    ::SetFocus(::GetDlgItem(dialog, id));
    gt::TypeText(text);
}

// Clicks the first child of the tree's selected item whose text is `name` (the selected item
// is expanded first); false when there is none.
inline bool ClickTreeChild(HWND dialog, int treeId, const std::wstring& name)
{
    HWND tree = ::GetDlgItem(dialog, treeId);
    auto selected = reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    if (!selected) return false;
    ::SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(selected));
    gt::PumpMessages();
    auto child = reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(selected)));
    for (; child; child = reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child)))) {
        wchar_t text[260] = {};
        TVITEMW item{};
        item.mask = TVIF_TEXT;
        item.hItem = child;
        item.pszText = text;
        item.cchTextMax = 260;
        ::SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        if (name != text) continue;
        ::SendMessageW(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(child));
        RECT r{};
        *reinterpret_cast<HTREEITEM*>(&r) = child;
        if (!::SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r))) return false;
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ::ClientToScreen(tree, &p);
        gt::Click(p.x, p.y);
        return true;
    }
    return false;
}

// The text of the program's message box (a member the box keeps to itself).
struct MessageTextAccess : CMessageDlg {
    static constexpr CString CMessageDlg::*kText = &MessageTextAccess::m_strText;
};

// What a message box showed: its visible answer buttons and its text.
struct BoxSeen {
    bool shown = false;
    std::vector<int> buttons;
    CString text;
};

inline BoxSeen ReadBox(HWND box)
{
    BoxSeen seen;
    auto* dlg = dynamic_cast<CMessageDlg*>(CWnd::FromHandlePermanent(box));
    if (!dlg) return seen;
    seen.shown = true;
    for (int id : {IDYES, IDOK, IDNO, IDCANCEL})
        if (HWND item = ::GetDlgItem(box, id); item && ::IsWindowVisible(item)) seen.buttons.push_back(id);
    seen.text = dlg->*MessageTextAccess::kText;
    return seen;
}

// Whether a box seen is the program's message box with the text of string `id` and the
// given buttons.
inline ::testing::AssertionResult IsBoxOf(const BoxSeen& seen, UINT id, std::vector<int> buttons)
{
    if (!seen.shown) return ::testing::AssertionFailure() << "no message box was shown";
    if (seen.buttons != buttons) return ::testing::AssertionFailure() << "other buttons";
    CString text;
    text.LoadString(id);
    if (text.IsEmpty() || seen.text != text)
        return ::testing::AssertionFailure() << "the box says \"" << CStringA(seen.text).GetString()
                                             << "\", string " << id << " is \"" << CStringA(text).GetString() << "\"";
    return ::testing::AssertionSuccess();
}

// The settings object (and the recorder manager on the library stand-in) as the program has
// them, from an empty profile.
class ProjectDialogTest : public frametest::FrameTest {};

}  // namespace projtest

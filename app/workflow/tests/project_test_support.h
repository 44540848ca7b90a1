// Shared by the project dialogs' tests: the application's stand-in (main window rectangle),
// the skin sheet, a fresh folder per test under the test root, Windows paths for it, and what
// the program's message box showed (its buttons and its width, which follows its text).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/base/multi_util.h"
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

// What a message box showed: its visible answer buttons and its width.
struct BoxSeen {
    bool shown = false;
    std::vector<int> buttons;
    int width = 0;
};

inline BoxSeen ReadBox(HWND box)
{
    BoxSeen seen;
    seen.shown = true;
    for (int id : {IDYES, IDOK, IDNO, IDCANCEL})
        if (HWND item = ::GetDlgItem(box, id); item && ::IsWindowVisible(item)) seen.buttons.push_back(id);
    RECT r = WindowRect(box);
    seen.width = r.right - r.left;
    return seen;
}

// The width the message box takes for the text of string `id` (its font measures the text,
// plus 75, at least 400).
inline int BoxWidthFor(UINT id)
{
    CString text;
    text.LoadString(id);
    CFont font;
    font.CreatePointFont(90, L"ＭＳ Ｐゴシック");
    LOGFONTW lf{};
    font.GetLogFont(&lf);
    lf.lfHeight = -12;
    HDC screen = ::GetDC(nullptr);
    SIZE size{};
    N_MultiUtil::MeasureText(size, screen, lf, text);
    ::ReleaseDC(nullptr, screen);
    return std::max(static_cast<int>(size.cx) + 75, 400);
}

// Whether a box seen is the box of string `id` with the given buttons (the width within
// two pixels of the text's).
inline ::testing::AssertionResult IsBoxOf(const BoxSeen& seen, UINT id, std::vector<int> buttons)
{
    if (!seen.shown) return ::testing::AssertionFailure() << "no message box was shown";
    if (seen.buttons != buttons) return ::testing::AssertionFailure() << "other buttons";
    const int width = BoxWidthFor(id);
    if (seen.width < width - 2 || seen.width > width + 2)
        return ::testing::AssertionFailure() << "box " << seen.width << " wide, string " << id << " gives " << width;
    return ::testing::AssertionSuccess();
}

// The settings object (and the recorder manager on the library stand-in) as the program has
// them, from an empty profile.
class ProjectDialogTest : public frametest::FrameTest {};

}  // namespace projtest

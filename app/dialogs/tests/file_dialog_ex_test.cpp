// The many-file dialog: a long multiple selection fits and the chosen names are counted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/dialogs/file_dialog_ex.h"
#include "app/dialogs/tests/window_test_support.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/shell/commdlg.h"
#include "platform/gui/user/test_input.h"
#include "platform/kernel/path.h"

namespace {

namespace fs = std::filesystem;

class FileDialogExTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* root = std::getenv("DVDSUITE_TEST_ROOT");
        dir_ = fs::path(root ? root : "/tmp") /
               ("panes_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        plat::gui::SetModalIdleBound(3000);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // `count` empty files in the test's folder whose full Windows paths are `length` long.
    std::vector<std::wstring> Files(int count, size_t length)
    {
        const std::wstring folder = plat::ToWindowsPath(dir_.string());
        std::vector<std::wstring> names;
        for (int i = 0; i < count; ++i) {
            std::wstring name = std::to_wstring(1000 + i) + L".bmp";
            const size_t used = folder.size() + 1 + name.size();
            if (used < length) name.insert(0, std::wstring(length - used, L'p'));
            std::ofstream(dir_ / fs::path(name));
            names.push_back(name);
        }
        return names;
    }

    // Types the names into the shown dialog's name box and presses OK.
    static void ChooseWhenShown(const std::vector<std::wstring>& names)
    {
        plat::gui::RunWhenIdle([names] {
            HWND dialog = ::GetActiveWindow();
            std::wstring text;
            for (const auto& n : names) text += L"\"" + n + L"\" ";
            ::SetDlgItemTextW(dialog, edt1, text.c_str());
            ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
        });
    }

    fs::path dir_;
};

constexpr DWORD kMulti = OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_EXPLORER | OFN_HIDEREADONLY;

// Two hundred files of 100-character paths: the class library's own buffer refuses the
// selection, this dialog's takes it and counts every name.
TEST_F(FileDialogExTest, TwoHundredLongPathsFitAndAreCounted)
{
    const std::vector<std::wstring> names = Files(200, 100);
    const std::wstring folder = plat::ToWindowsPath(dir_.string());

    CFileDialog plain(TRUE, nullptr, nullptr, kMulti, L"Pictures (*.bmp)|*.bmp||");
    plain.m_ofn.lpstrInitialDir = folder.c_str();
    ChooseWhenShown(names);
    EXPECT_NE(plain.DoModal(), IDOK);

    CFileDialogEx dialog(TRUE, nullptr, L"ignored.bmp", kMulti, L"Pictures (*.bmp)|*.bmp||");
    EXPECT_EQ(dialog.m_ofn.nMaxFile, 25740u);
    EXPECT_EQ(dialog.m_szFileName[0], L'\0');  // the initial name is not taken
    EXPECT_EQ(dialog.m_nFileCount, 0);
    dialog.m_ofn.lpstrInitialDir = folder.c_str();
    ChooseWhenShown(names);
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_nFileCount, 200);
    std::vector<std::wstring> walked;
    for (POSITION pos = dialog.GetStartPosition(); pos;) walked.push_back(dialog.GetNextPathName(pos).GetString());
    ASSERT_EQ(walked.size(), 200u);
    EXPECT_EQ(walked.front(), folder + L"\\" + names.front());
    EXPECT_EQ(walked.back(), folder + L"\\" + names.back());
    EXPECT_EQ(walked.back().size(), 100u);
}

// One name, several names answered without showing, and Cancel: the count follows the
// names the caller can walk.
TEST_F(FileDialogExTest, CountFollowsTheNamesOfEveryAnswer)
{
    const std::vector<std::wstring> names = Files(3, 60);
    const std::wstring folder = plat::ToWindowsPath(dir_.string());
    struct Case {
        std::vector<std::wstring> answer;
        INT_PTR result;
        int count;
    };
    const Case cases[] = {
        {{folder + L"\\" + names[0]}, IDOK, 1},
        {{folder + L"\\" + names[0], folder + L"\\" + names[1], folder + L"\\" + names[2]}, IDOK, 3},
        {{}, IDCANCEL, 0},
    };
    for (const Case& c : cases) {
        CFileDialogEx dialog(TRUE, nullptr, nullptr, kMulti, L"All (*.*)|*.*||");
        plat::gui::ScriptFileDialogAnswer(c.answer);
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_EQ(dialog.m_nFileCount, c.count);
    }
    // Shown and chosen by typing one name.
    CFileDialogEx dialog(TRUE, nullptr, nullptr, kMulti, L"All (*.*)|*.*||");
    dialog.m_ofn.lpstrInitialDir = folder.c_str();
    ChooseWhenShown({names[1]});
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_nFileCount, 1);
    EXPECT_EQ(std::wstring(dialog.GetPathName().GetString()), folder + L"\\" + names[1]);
}

}  // namespace

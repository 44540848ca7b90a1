// The project save dialog driven through real windows: the save button follows the name, the
// name is trimmed and joined to the folder with one backslash, the edit holds 50 characters,
// an existing project folder is only reused after the user agreed, and names that would name
// anything but a new sub-folder (or no folder chosen at all) are refused with a message.
#include <filesystem>

#include "app/resources/resource_ids.h"
#include "app/workflow/project_save_dlg.h"
#include "app/workflow/tests/project_test_support.h"

using namespace projtest;

namespace {

class ProjectSaveTest : public ProjectDialogTest {};

struct SaveRun {
    INT_PTR result = 0;
    CString name;
    CString folder;
};

// Runs the dialog on `folder`; when it is up, types `typed` into the name and runs `act`.
SaveRun RunSave(const CString& folder, const std::wstring& typed, const std::function<void(HWND)>& act)
{
    CProjectSaveDlg dlg;
    dlg.SetFolder(folder);
    plat::gui::RunWhenIdle([=] {
        HWND hwnd = ::GetActiveWindow();
        if (!typed.empty()) TypeInto(hwnd, IDC_PSAVE_NAME, typed);
        act(hwnd);
    });
    SaveRun run;
    run.result = dlg.DoModal();
    run.name = dlg.GetProjectName();
    run.folder = dlg.GetProjectFolder();
    return run;
}

TEST_F(ProjectSaveTest, LayoutAndTheSaveButtonFollowTheName)
{
    const CString parent = Win(FreshFolder("save_layout"));
    std::vector<bool> enabled;
    RECT window{};
    RECT name{}, save{}, cancel{}, close{};
    RunSave(parent, L"", [&](HWND dlg) {
        window = WindowRect(dlg);
        name = ChildRect(dlg, IDC_PSAVE_NAME);
        save = ChildRect(dlg, IDOK);
        cancel = ChildRect(dlg, IDCANCEL);
        close = ChildRect(dlg, IDC_PROJECT_DLG_CLOSE);
        enabled.push_back(ItemEnabled(dlg, IDOK));
        TypeInto(dlg, IDC_PSAVE_NAME, L"a");
        enabled.push_back(ItemEnabled(dlg, IDOK));
        SaveWindow(dlg, "project_save_typed.png");
        Key(VK_BACK);
        gt::PumpMessages();
        enabled.push_back(ItemEnabled(dlg, IDOK));
        Key(VK_ESCAPE);
    });
    EXPECT_EQ(enabled, std::vector<bool>({false, true, false}));
    // 500 x 420, centred on the main window (800 x 600 at 112, 84).
    EXPECT_EQ(window.left, 112 + 150);
    EXPECT_EQ(window.top, 84 + 90);
    EXPECT_EQ(window.right - window.left, 500);
    EXPECT_EQ(window.bottom - window.top, 420);
    EXPECT_EQ(name.left, 20);
    EXPECT_EQ(name.top, 345);
    EXPECT_EQ(save.left, 145);
    EXPECT_EQ(save.top, 376);
    EXPECT_EQ(cancel.left, 260);
    EXPECT_EQ(close.left, 478);
    EXPECT_EQ(close.right - close.left, 18);
}

TEST_F(ProjectSaveTest, NameIsTrimmedAndJoinedWithOneBackslash)
{
    const std::string native = FreshFolder("save_join");
    const CString parent = Win(native);
    struct Case {
        CString folder;
        std::wstring typed;
        CString name;
        CString projectFolder;
    } cases[] = {
        {parent, L"abc   ", L"abc", parent + L"\\abc"},
        {parent + L"\\", L"abc", L"abc", parent + L"\\abc"},
        {parent + L"\\\\", L" lead", L" lead", parent + L"\\ lead"},
        {L"C:\\", L"nowhere-project", L"nowhere-project", L"C:\\nowhere-project"},   // a drive root
        {parent, L"旅行 2024", L"旅行 2024", parent + L"\\旅行 2024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CStringA(c.folder + L" + " + c.typed.c_str()).GetString());
        SaveRun run = RunSave(c.folder, c.typed, [](HWND) { Key(VK_RETURN); });
        EXPECT_EQ(run.result, IDOK);
        EXPECT_EQ(run.name, c.name);
        EXPECT_EQ(run.folder, c.projectFolder);
    }
    // Nothing is made on disk by the dialog.
    EXPECT_TRUE(std::filesystem::is_empty(native));
}

TEST_F(ProjectSaveTest, AFolderPickedInTheTreeIsTheParent)
{
    const std::string native = FreshFolder("save_tree");
    std::filesystem::create_directories(native + "/Discs");
    std::filesystem::create_directories(native + "/Other");
    bool clicked = false;
    SaveRun run = RunSave(Win(native), L"Trip", [&](HWND dlg) {
        clicked = ClickTreeChild(dlg, IDC_PSAVE_FOLDER_TREE, L"Discs");
        SaveWindow(dlg, "project_save_tree.png");
        Key(VK_RETURN);
    });
    ASSERT_TRUE(clicked);
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(run.folder, Win(native + "/Discs") + L"\\Trip");
}

// The folder the dialog opens on is shown whole in the tree, also when it lies deeper than
// the tree's height (the tree takes its size after the folder was selected).
TEST_F(ProjectSaveTest, TheOpeningFolderIsShownWholeInTheTree)
{
    std::string deep = FreshFolder("save_deep");
    for (int level = 0; level < 14; ++level) deep += "/level" + std::to_string(level);
    std::filesystem::create_directories(deep);
    RECT item{}, client{};
    bool selected = false;
    RunSave(Win(deep), L"", [&](HWND dlg) {
        HWND tree = ::GetDlgItem(dlg, IDC_PSAVE_FOLDER_TREE);
        const auto caret = static_cast<LPARAM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
        selected = caret != 0;
        *reinterpret_cast<LPARAM*>(&item) = caret;
        ::SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&item));
        ::GetClientRect(tree, &client);
        SaveWindow(dlg, "project_save_deep.png");
        Key(VK_ESCAPE);
    });
    ASSERT_TRUE(selected);
    EXPECT_GE(item.top, client.top);
    EXPECT_LE(item.bottom, client.bottom) << "the selected folder's row is cut at the tree's foot";
}

TEST_F(ProjectSaveTest, TheEditRefusesTheFiftyFirstCharacter)
{
    const CString parent = Win(FreshFolder("save_limit"));
    const std::wstring fifty(50, L'x');
    std::wstring held;
    SaveRun run = RunSave(parent, fifty + L"yz", [&](HWND dlg) {
        held = ItemText(dlg, IDC_PSAVE_NAME);
        Key(VK_RETURN);
    });
    EXPECT_EQ(held, fifty);
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(run.name, CString(fifty.c_str()));
}

TEST_F(ProjectSaveTest, AnExistingProjectFolderIsReusedOnlyAfterOk)
{
    const std::string native = FreshFolder("save_exists");
    std::filesystem::create_directories(native + "/Trip");
    const CString parent = Win(native);

    // Cancel in the question: the dialog stays open with the name as typed.
    BoxSeen box;
    std::wstring stillTyped;
    bool stillOpen = false;
    SaveRun run = RunSave(parent, L"Trip ", [&](HWND dlg) {
        Key(VK_RETURN);
        plat::gui::RunWhenIdle([&] {
            HWND question = ::GetActiveWindow();
            box = ReadBox(question);
            SaveWindow(question, "project_save_exists.png");
            ClickItem(question, IDCANCEL);
        });
        plat::gui::RunWhenIdle([&, dlg] {
            stillOpen = ::IsWindowVisible(dlg) && ::GetActiveWindow() == dlg;
            stillTyped = ItemText(dlg, IDC_PSAVE_NAME);
            Key(VK_ESCAPE);
        });
    });
    EXPECT_TRUE(IsBoxOf(box, IDS_PSAVE_ASK_REPLACE, {IDOK, IDCANCEL}));
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(stillTyped, L"Trip ");
    EXPECT_EQ(run.result, IDCANCEL);
    EXPECT_EQ(run.folder, CString()) << "a cancelled save leaves no project folder";

    // OK in the question closes the dialog with the folder.
    run = RunSave(parent, L"Trip", [&](HWND) {
        ClickItem(::GetActiveWindow(), IDOK);
        plat::gui::RunWhenIdle([] { ClickItem(::GetActiveWindow(), IDOK); });
    });
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(run.folder, parent + L"\\Trip");
    EXPECT_TRUE(std::filesystem::is_directory(native + "/Trip")) << "emptying it is the caller's business";
}

TEST_F(ProjectSaveTest, NamesThatNameNoNewSubfolderAreRefused)
{
    const std::string native = FreshFolder("save_refused");
    const CString parent = Win(native);
    const std::wstring refused[] = {
        L"   ", L".", L"..", L".. ", L"a\\b", L"a/b", L"..\\x", L"C:x", L"a*b", L"a?b", L"a\"b", L"a<b", L"a>b",
        L"a|b", L"tab\there",
    };
    for (const std::wstring& typed : refused) {
        SCOPED_TRACE(CStringA(typed.c_str()).GetString());
        bool saveEnabled = true;
        bool openAfterEnter = false;
        BoxSeen box;
        SaveRun run = RunSave(parent, L"", [&](HWND dlg) {
            // Put in whole, as a paste would (a tab is no key an edit takes).
            ::SetDlgItemTextW(dlg, IDC_PSAVE_NAME, typed.c_str());
            gt::PumpMessages();
            saveEnabled = ItemEnabled(dlg, IDOK);
            Key(VK_RETURN);   // the save button is disabled: nothing happens
            plat::gui::RunWhenIdle([&, dlg] {
                openAfterEnter = ::IsWindowVisible(dlg) != FALSE;
                // OK reached all the same refuses with a message and stays.
                plat::gui::RunWhenIdle([&] {
                    box = ReadBox(::GetActiveWindow());
                    Key(VK_RETURN);
                });
                ::SendMessageW(dlg, WM_COMMAND, IDOK, 0);
                Key(VK_ESCAPE);
            });
        });
        EXPECT_FALSE(saveEnabled);
        EXPECT_TRUE(openAfterEnter);
        EXPECT_TRUE(IsBoxOf(box, IDS_PSAVE_NAME_REFUSED, {IDOK}));
        EXPECT_EQ(run.result, IDCANCEL);
        EXPECT_EQ(run.folder, CString());
    }
    EXPECT_TRUE(std::filesystem::is_empty(native));
    for (const wchar_t* usable : {L"a.b", L"...", L" x", L"プロジェクト", L"a-b_c (2)"})
        EXPECT_TRUE(CProjectSaveDlg::IsUsableProjectName(usable)) << CStringA(usable).GetString();
}

TEST_F(ProjectSaveTest, NoFolderSelectedIsRefused)
{
    BoxSeen box;
    SaveRun run = RunSave(CString(), L"abc", [&](HWND) {
        Key(VK_RETURN);
        plat::gui::RunWhenIdle([&] {
            box = ReadBox(::GetActiveWindow());
            Key(VK_RETURN);
        });
        plat::gui::RunWhenIdle([] { Key(VK_ESCAPE); });
    });
    EXPECT_TRUE(IsBoxOf(box, IDS_PSAVE_NO_FOLDER, {IDOK}));
    EXPECT_EQ(run.result, IDCANCEL);
    EXPECT_EQ(run.folder, CString());
}

TEST_F(ProjectSaveTest, CancelAndCloseLeaveNoProjectFolder)
{
    const std::string native = FreshFolder("save_cancel");
    std::filesystem::create_directories(native + "/abc");
    const CString parent = Win(native);
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        // The question about the existing folder, answered Cancel, leaves a project folder
        // behind; leaving the dialog must empty it.
        SaveRun run = RunSave(parent, L"abc", [way](HWND dlg) {
            Key(VK_RETURN);
            plat::gui::RunWhenIdle([] { Key(VK_ESCAPE); });
            plat::gui::RunWhenIdle([way, dlg] {
                if (way == 0) Key(VK_ESCAPE);
                else ClickItem(dlg, way == 1 ? IDCANCEL : IDC_PROJECT_DLG_CLOSE);
            });
        });
        EXPECT_EQ(run.result, IDCANCEL);
        EXPECT_EQ(run.folder, CString());
    }
}

}  // namespace

// The folder settings driven through real windows: the three folders shown from the settings,
// the keyboard that neither closes the dialog nor presses a button, a folder chosen in the
// browser that is in the settings before the dialog closes, a cancelled browser that changes
// nothing, and an unset folder that is asked for as the dialog opens.
#include "app/frame/sys_settings.h"
#include "app/resources/resource_ids.h"
#include "app/workflow/setting_modal_dlg.h"
#include "app/workflow/tests/project_test_support.h"
#include "platform/base/text.h"
#include "platform/gui/shell/commdlg.h"

using namespace projtest;

namespace {

class SettingModalTest : public ProjectDialogTest {
protected:
    void SetUp() override
    {
        ProjectDialogTest::SetUp();
        settings_ = CSysSettings::GetInstance();
        ASSERT_NE(settings_, nullptr);
        for (const char* name : {"setting_capture", "setting_project", "setting_work"})
            folders_.push_back(plat::Utf8ToWide(FreshFolder(name)));
        capture_ = Win(FreshFolder("setting_capture"));
        project_ = Win(FreshFolder("setting_project"));
        work_ = Win(FreshFolder("setting_work"));
        settings_->SetCaptureFolder(capture_);
        settings_->SetProjectFolder(project_);
        settings_->SetWorkFolder(work_);
    }
    void TearDown() override
    {
        CSysSettings::SetFolderChooser(nullptr);
        ProjectDialogTest::TearDown();
    }
    // The three edits, capture first: the folders as the user knows them.
    static std::vector<std::wstring> Shown(HWND dlg)
    {
        return {ItemText(dlg, IDC_SETTING_CAPTURE), ItemText(dlg, IDC_SETTING_PROJECT), ItemText(dlg, IDC_SETTING_WORK)};
    }
    std::vector<std::wstring> Stored() const
    {
        return {settings_->m_strCaptureFolder.GetString(), settings_->m_strProjectFolder.GetString(),
                settings_->m_strWorkFolder.GetString()};
    }
    CSysSettings* settings_ = nullptr;
    CString capture_, project_, work_;
    std::vector<std::wstring> folders_;  // the three as file-system paths
};

TEST_F(SettingModalTest, EnterEscapeAndSpaceDoNothing)
{
    std::vector<std::wstring> shown;
    std::vector<HWND> activeAfter;
    RECT client{}, close{}, title{};
    CSettingModalDlg dlg;
    plat::gui::RunWhenIdle([&] {
        HWND hwnd = ::GetActiveWindow();
        shown = Shown(hwnd);
        ::GetClientRect(hwnd, &client);
        close = ChildRect(hwnd, IDC_SETTING_CLOSE);
        title = ChildRect(hwnd, IDC_SETTING_TITLE);
        SaveWindow(hwnd, "setting_modal.png");
        // Each key once with the focus on a browse button, and once on an edit.
        for (int focus : {IDC_SETTING_PROJECT_BROWSE, IDC_SETTING_WORK}) {
            for (UINT key : {VK_RETURN, VK_ESCAPE, VK_SPACE}) {
                ::SetFocus(::GetDlgItem(hwnd, focus));
                Key(key);
                plat::gui::RunWhenIdle([&, hwnd] { activeAfter.push_back(::GetActiveWindow() == hwnd ? hwnd : nullptr); });
            }
        }
        plat::gui::RunWhenIdle([hwnd] { ClickItem(hwnd, IDC_SETTING_CLOSE); });
    });
    EXPECT_EQ(dlg.DoModal(), IDOK) << "only the close button ends it";
    EXPECT_EQ(shown, folders_);
    ASSERT_EQ(activeAfter.size(), 6u);
    for (HWND after : activeAfter) EXPECT_NE(after, nullptr) << "a key closed the dialog or opened a browser";
    EXPECT_EQ(Stored(), std::vector<std::wstring>({capture_.GetString(), project_.GetString(), work_.GetString()}));
    EXPECT_EQ(close.left, client.right - 23);
    EXPECT_EQ(close.top, 0);
    EXPECT_EQ(close.right - close.left, 18);
    EXPECT_EQ(close.bottom - close.top, 28);
    EXPECT_EQ(title.left, 15);
    EXPECT_EQ(title.top, 3);
}

TEST_F(SettingModalTest, ABrowseChoiceIsInTheSettingsBeforeTheDialogCloses)
{
    const std::string native[3] = {FreshFolder("setting_new_capture"), FreshFolder("setting_new_project"),
                                   FreshFolder("setting_new_work")};
    const CString chosen[3] = {Win(native[0]), Win(native[1]), Win(native[2])};
    const int buttons[3] = {IDC_SETTING_CAPTURE_BROWSE, IDC_SETTING_PROJECT_BROWSE, IDC_SETTING_WORK_BROWSE};
    std::vector<std::vector<std::wstring>> storedWhileOpen, shownWhileOpen;
    // Row by row: a folder chosen in the browser, then what the settings and the edits hold
    // while the dialog is still open.
    CSettingModalDlg dlg;
    std::function<void(HWND, int)> browse = [&](HWND hwnd, int row) {
        if (row == 3) {
            ClickItem(hwnd, IDC_SETTING_CLOSE);
            return;
        }
        plat::gui::ScriptFolderAnswer(chosen[row].GetString());
        ClickItem(hwnd, buttons[row]);
        plat::gui::RunWhenIdle([&, hwnd, row] {
            storedWhileOpen.push_back(Stored());
            shownWhileOpen.push_back(Shown(hwnd));
            browse(hwnd, row + 1);
        });
    };
    plat::gui::RunWhenIdle([&] { browse(::GetActiveWindow(), 0); });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    ASSERT_EQ(storedWhileOpen.size(), 3u);
    const std::vector<std::wstring> expected[3] = {
        {chosen[0].GetString(), project_.GetString(), work_.GetString()},
        {chosen[0].GetString(), chosen[1].GetString(), work_.GetString()},
        {chosen[0].GetString(), chosen[1].GetString(), chosen[2].GetString()},
    };
    std::vector<std::wstring> shown = folders_;
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(storedWhileOpen[row], expected[row]) << "row " << row;
        shown[static_cast<size_t>(row)] = plat::Utf8ToWide(native[row]);
        EXPECT_EQ(shownWhileOpen[row], shown) << "row " << row;
    }
}

TEST_F(SettingModalTest, TheBrowserShowsItsTitleAndACancelChangesNothing)
{
    std::wstring browserTitle;
    std::vector<std::wstring> shownAfter;
    CSettingModalDlg dlg;
    plat::gui::RunWhenIdle([&] {
        HWND hwnd = ::GetActiveWindow();
        ClickItem(hwnd, IDC_SETTING_WORK_BROWSE);
        plat::gui::RunWhenIdle([&] {
            HWND browser = ::GetActiveWindow();
            wchar_t text[128] = {};
            ::GetDlgItemTextW(browser, 0x3742, text, 128);
            browserTitle = text;
            ::SendMessageW(browser, WM_COMMAND, IDCANCEL, 0);
        });
        plat::gui::RunWhenIdle([&, hwnd] {
            shownAfter = Shown(hwnd);
            ClickItem(hwnd, IDC_SETTING_CLOSE);
        });
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(browserTitle, projdlg::LoadText(IDS_SETTING_BROWSE_TITLE).GetString());
    EXPECT_EQ(shownAfter, folders_);
    EXPECT_EQ(Stored(), std::vector<std::wstring>({capture_.GetString(), project_.GetString(), work_.GetString()}));
}

CString g_answer;
std::vector<CString> g_prompts;
BOOL AnswerChooser(const CString& prompt, CString& path)
{
    g_prompts.push_back(prompt);
    path = g_answer;
    return TRUE;
}

TEST_F(SettingModalTest, AnUnsetCaptureFolderIsAskedForAsTheDialogOpens)
{
    settings_->SetCaptureFolder(CString());
    const std::string asked = FreshFolder("setting_asked");
    g_answer = Win(asked);
    g_prompts.clear();
    CSysSettings::SetFolderChooser(&AnswerChooser);
    std::wstring shown;
    CSettingModalDlg dlg;
    plat::gui::RunWhenIdle([&] {
        HWND hwnd = ::GetActiveWindow();
        shown = ItemText(hwnd, IDC_SETTING_CAPTURE);
        ClickItem(hwnd, IDC_SETTING_CLOSE);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    ASSERT_EQ(g_prompts.size(), 1u);
    EXPECT_EQ(g_prompts[0], projdlg::LoadText(IDS_FRAME_CAPTURE_NOT_SET));
    EXPECT_EQ(shown, plat::Utf8ToWide(asked));
    EXPECT_EQ(settings_->m_strCaptureFolder, g_answer);
}

}  // namespace

// The secret-title pane: the switch, choosing the secret project through the project open
// dialog (loading it once, asking before another replaces it), a chosen file that has gone,
// and the preview of the loaded title.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/editor/command_dlg.h"
#include "app/editor/main_dummy_dialog.h"
#include "app/editor/tests/panes_test_support.h"
#include "app/frame/sys_settings.h"
#include "app/model/titles.h"
#include "app/pictures/dib/dib.h"
#include "app/resources/resource_ids.h"
#include "app/ui/display_wnd.h"
#include "app/workflow/project_open_dlg.h"
#include "platform/kernel/path.h"

namespace {

using namespace panetest;
namespace fs = std::filesystem;
using viewtest::W;

class DummyPaneTest : public PaneTest {
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
        // The secret title's own project: one slide show of a generated picture.
        CDIB picture;
        ASSERT_TRUE(picture.CreateFilled(160, 120, RGB(60, 140, 90)));
        ASSERT_TRUE(picture.SaveBMP24(W(dir_ / "secret.bmp")));
        CDVDSlide* show = manager_->GetTitleRoot()->AddSlideShow();
        ASSERT_NE(show, nullptr);
        ASSERT_EQ(show->AddSlide(W(dir_ / "secret.bmp")), 0);
        secret_ = W(dir_ / "secret.dfp");
        ASSERT_EQ(manager_->SaveProjectFile(secret_, nullptr, nullptr), 1);
        // The disc's project, made anew.
        manager_ = modeltest::FreshManager(&owner_, modeltest::Settings(CTVStandard::NTSC, W(dir_)));
        manager_->m_strProjectFolder = W(dir_);
        manager_->SetModified(FALSE);

        settings_ = CSysSettings::GetInstance();
        savedFolder_ = settings_->m_strProjectFolder;
        for (int i = 0; i < 5; ++i) savedHistory_[i] = settings_->m_strProjectHistory[i];
        savedCount_ = settings_->m_nHistoryCount;
        settings_->m_strProjectFolder = W(dir_);
        for (auto& entry : settings_->m_strProjectHistory) entry.Empty();
        settings_->m_strProjectHistory[0] = secret_;  // the open dialog chooses it at once
        settings_->m_nHistoryCount = 1;

        ASSERT_TRUE(pane_.Create(&host_));
        Place(pane_);
        pane_.Refresh();
        Pump();
    }
    void TearDown() override
    {
        if (pane_.m_hWnd) pane_.DestroyWindow();
        settings_->m_strProjectFolder = savedFolder_;
        for (int i = 0; i < 5; ++i) settings_->m_strProjectHistory[i] = savedHistory_[i];
        settings_->m_nHistoryCount = savedCount_;
        PaneTest::TearDown();
    }

    // Queues the answers for the modal windows the next action shows, in order: a message box
    // is answered with `button` (its text kept), the project open dialog with its Open button.
    struct Answer {
        enum Kind { BOX, OPEN };
        Answer(Kind k, int b = IDOK, std::function<void()> f = {}) : kind(k), button(b), before(std::move(f)) {}
        Kind kind;
        int button;
        std::function<void()> before;  // run first (the dialog is up)
    };
    std::shared_ptr<std::vector<std::wstring>> Queue(const std::vector<Answer>& answers)
    {
        auto texts = std::make_shared<std::vector<std::wstring>>();
        for (const Answer& a : answers)
            plat::gui::RunWhenIdle([a, texts] {
                HWND active = ::GetActiveWindow();
                CWnd* wnd = CWnd::FromHandlePermanent(active);
                if (a.before) a.before();
                if (a.kind == Answer::BOX) {
                    if (auto* box = dynamic_cast<CMessageDlg*>(wnd)) {
                        texts->push_back((box->*(&viewtest::PeekBox::m_strText)).GetString());
                        ::SendMessageW(active, WM_COMMAND, a.button, 0);
                    }
                } else if (dynamic_cast<CProjectOpenDlg*>(wnd)) {
                    texts->push_back(L"<open>");
                    wndtest::ClickItem(active, IDOK);
                }
            });
        return texts;
    }
    void ClickOpen() { ClickControl(pane_.m_hWnd, IDC_DUMMY_OPEN); }
    void ClickSwitch() { ClickControl(pane_.m_hWnd, IDC_DUMMY_SWITCH); }

    CMainDummyDialog pane_;
    CString secret_;
    CSysSettings* settings_ = nullptr;
    CString savedFolder_;
    CString savedHistory_[5];
    int savedCount_ = 0;
};

// Switched off: the open button is disabled, the preview hidden, the key editor disabled.
// The switch turns the secret title on in the project and everything with it.
TEST_F(DummyPaneTest, TheSwitchEnablesTheOpenButtonPreviewAndKeys)
{
    EXPECT_EQ(pane_.m_btnSwitch.GetToggle(), 0);
    EXPECT_FALSE(pane_.m_btnOpen.IsWindowEnabled());
    EXPECT_FALSE(pane_.m_pPreview->IsWindowVisible());
    EXPECT_FALSE(pane_.m_pCommandDlg->IsPanelEnabled());
    EXPECT_FALSE(pane_.m_pCommandDlg->m_btnUp.IsWindowEnabled());
    SavePng(host_.m_hWnd, "dummy_pane_off.png");

    ClickSwitch();
    EXPECT_TRUE(manager_->GetSecretTitle());
    EXPECT_NE(manager_->GetSecretRoot(), nullptr);
    EXPECT_TRUE(manager_->IsModified());
    EXPECT_TRUE(pane_.m_btnOpen.IsWindowEnabled());
    EXPECT_TRUE(pane_.m_pPreview->IsWindowVisible());
    EXPECT_TRUE(pane_.m_pCommandDlg->IsPanelEnabled());
    EXPECT_EQ(pane_.m_pCommandDlg->GetCount(), manager_->GetSecretKeyLength());
    SavePng(host_.m_hWnd, "dummy_pane_on.png");

    ClickSwitch();
    EXPECT_FALSE(manager_->GetSecretTitle());
    EXPECT_FALSE(pane_.m_btnOpen.IsWindowEnabled());
    EXPECT_FALSE(pane_.m_pPreview->IsWindowVisible());
}

// The project chosen is loaded into the secret root and previewed without motion; choosing
// it again does not load it again; with a project attached Open asks first, and No keeps it.
TEST_F(DummyPaneTest, ChoosingTheAttachedProjectDoesNotReloadAndOpenAsksFirst)
{
    ClickSwitch();
    auto seen = Queue({{Answer::OPEN}});
    ClickOpen();
    EXPECT_EQ(*seen, std::vector<std::wstring>({L"<open>"}));
    EXPECT_EQ(manager_->GetSecretProjectPath(), secret_);
    CDVDDummyRootCommonMenu* loaded = manager_->GetSecretRoot();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetButtonCount(), 1);
    EXPECT_EQ(pane_.m_strChosenPath, secret_);
    EXPECT_EQ(pane_.m_pProgress, nullptr);
    CString shown;
    pane_.m_edtPath.GetWindowText(shown);
    // The field shows the path as the file system names it.
    EXPECT_EQ(std::wstring(shown.GetString()), plat::DisplayPath(secret_.GetString()));
    EXPECT_FALSE(pane_.m_pPreview->m_bPreviewsAllowed);
    EXPECT_EQ(pane_.m_pPreview->GetShownObject(), static_cast<CDVDItem*>(loaded));
    SavePng(host_.m_hWnd, "dummy_pane_loaded.png");

    // Yes, then the same project: nothing is loaded again.
    manager_->SetModified(FALSE);
    seen = Queue({{Answer::BOX, IDYES}, {Answer::OPEN}});
    ClickOpen();
    ASSERT_EQ(seen->size(), 2u);
    EXPECT_EQ((*seen)[0], L"既に登録されています。変更しますか？");
    EXPECT_EQ(manager_->GetSecretRoot(), loaded);
    EXPECT_FALSE(manager_->IsModified());

    // No: the open dialog is not shown and the project stays.
    seen = Queue({{Answer::BOX, IDNO}});
    ClickOpen();
    EXPECT_EQ(seen->size(), 1u);
    EXPECT_EQ(manager_->GetSecretRoot(), loaded);
    EXPECT_EQ(manager_->GetSecretProjectPath(), secret_);
}

// A chosen project file that has gone is taken out of the history with 13103; nothing loads.
TEST_F(DummyPaneTest, AChosenFileThatHasGoneLeavesTheHistory)
{
    ClickSwitch();
    const std::string gone = (dir_ / "secret.dfp").string();
    auto seen = Queue({{Answer::OPEN, IDOK, [gone] { fs::remove(gone); }}, {Answer::BOX, IDOK}});
    ClickOpen();
    ASSERT_EQ(seen->size(), 2u);
    EXPECT_EQ((*seen)[1], Text(IDS_MAIN_LOAD_PROJECT_FAILED));
    for (int i = 0; i < 5; ++i) EXPECT_NE(settings_->GetProjectHistory(i), secret_) << i;
    EXPECT_TRUE(manager_->GetSecretProjectPath().IsEmpty());
    EXPECT_TRUE(pane_.m_strChosenPath.IsEmpty());
}

}  // namespace

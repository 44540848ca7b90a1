// The project pane and the DVD-Video settings pane: what they read from the project, what each
// edit stores, which changes mark the project modified or ask for the used ratio again, and
// which keys they take.
#include <string>

#include "app/base/registered_messages.h"
#include "app/editor/main_project_dlg.h"
#include "app/editor/main_video_stg_dlg.h"
#include "app/editor/tests/panes_test_support.h"
#include "app/frame/sys_settings.h"
#include "app/resources/resource_ids.h"

namespace {

using namespace panetest;

std::wstring TextOf(const CWnd& wnd)
{
    CString text;
    wnd.GetWindowText(text);
    return text.GetString();
}

// ---- Project pane ----

class ProjectPaneTest : public PaneTest {
protected:
    void Open()
    {
        ASSERT_TRUE(pane_.Create(&host_));
        Place(pane_);
    }
    void TearDown() override
    {
        if (pane_.m_hWnd) pane_.DestroyWindow();
        PaneTest::TearDown();
    }
    CMainProjectDlg pane_;
};

// Opening fills the three fields from the project and marks nothing modified; typing stores
// the text at once and marks it.
TEST_F(ProjectPaneTest, OpeningMarksNothingAndTypingStores)
{
    manager_->m_strProjectName = L"夏休み";
    manager_->m_strNote1 = L"山田";
    manager_->m_strNote2 = L"家族旅行\r\n二日目";
    manager_->SetModified(FALSE);
    Open();
    EXPECT_EQ(TextOf(pane_.m_edtName), L"夏休み");
    EXPECT_EQ(TextOf(pane_.m_edtAuthor), L"山田");
    EXPECT_EQ(TextOf(pane_.m_edtComment), L"家族旅行\r\n二日目");
    EXPECT_FALSE(manager_->IsModified());
    SavePng(host_.m_hWnd, "project_pane.png");

    // The first edit of either field is the user's, and is stored.
    pane_.m_edtComment.SetFocus();
    pane_.m_edtComment.SetSel(1000, 1000);
    plat::gui::test::TypeText(L"!");
    Pump();
    EXPECT_TRUE(manager_->IsModified());
    EXPECT_EQ(std::wstring(manager_->m_strNote2.GetString()), L"家族旅行\r\n二日目!");
    manager_->SetModified(FALSE);
    pane_.m_edtAuthor.SetFocus();
    pane_.m_edtAuthor.SetSel(100, 100);
    plat::gui::test::TypeText(L"x");
    Pump();
    EXPECT_TRUE(manager_->IsModified());
    EXPECT_EQ(std::wstring(manager_->m_strNote1.GetString()), L"山田x");
}

// Enter and Space reach the comment only; the author takes 100 characters, the comment 1200.
TEST_F(ProjectPaneTest, EnterAndSpaceWorkInTheCommentOnlyAndTheFieldsHaveLimits)
{
    Open();
    struct Case {
        CEdit* field;
        const wchar_t* expected;
    };
    const Case cases[] = {{&pane_.m_edtAuthor, L"ab"}, {&pane_.m_edtComment, L"a\r\n b"}};
    for (const Case& c : cases) {
        c.field->SetFocus();
        Pump();
        plat::gui::test::TypeText(L"a");
        Pump();
        Key(VK_RETURN);
        Key(VK_SPACE);
        plat::gui::test::TypeText(L"b");
        Pump();
        EXPECT_EQ(TextOf(*c.field), c.expected);
    }
    EXPECT_EQ(std::wstring(manager_->m_strNote1.GetString()), L"ab");
    EXPECT_EQ(std::wstring(manager_->m_strNote2.GetString()), L"a\r\n b");

    const struct {
        CEdit* field;
        int limit;
    } limits[] = {{&pane_.m_edtAuthor, 100}, {&pane_.m_edtComment, 1200}};
    for (const auto& l : limits) {
        l.field->SetWindowText(L"");
        l.field->SetFocus();
        plat::gui::test::TypeText(std::wstring(l.limit + 5, L'w'));
        Pump();
        EXPECT_EQ(TextOf(*l.field).size(), static_cast<size_t>(l.limit));
    }
}

// ---- DVD-Video settings pane ----

class VideoStgPaneTest : public PaneTest {
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
        settings_ = CSysSettings::GetInstance();
        savedTv_ = settings_->m_tvStandard;
        settings_->m_tvStandard = CTVStandard::NTSC;
    }
    void TearDown() override
    {
        if (pane_.m_hWnd) pane_.DestroyWindow();
        settings_->m_tvStandard = savedTv_;
        PaneTest::TearDown();
    }
    void Open()
    {
        ASSERT_TRUE(pane_.Create(&host_));
        Place(pane_);
    }
    void Select(CComboBox& combo, int id, int index)
    {
        combo.SetCurSel(index);
        pane_.SendMessage(WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo.m_hWnd));
        Pump();
    }
    CMainVideoStgDlg pane_;
    CSysSettings* settings_ = nullptr;
    CTVStandard savedTv_;
};

// The pane shows the project's options; turning continuous play off disables the title menu
// toggle and its label and keeps their state, turning it on enables them unchanged.
TEST_F(VideoStgPaneTest, ContinuousPlayOffDisablesTheTitleMenuKeepingItsState)
{
    manager_->SetContinuousPlay(TRUE, TRUE);
    manager_->m_bReencodeAll = TRUE;
    manager_->m_bFlickerFilter = FALSE;
    manager_->m_nVideoQuality = 5;
    manager_->m_nOption4 = 1;
    manager_->SetModified(FALSE);
    Open();
    EXPECT_EQ(pane_.m_btnContinuous.GetToggle(), 1);
    EXPECT_EQ(pane_.m_btnTitleMenu.GetToggle(), 1);
    EXPECT_EQ(pane_.m_btnReencode.GetToggle(), 1);
    EXPECT_EQ(pane_.m_btnFlicker.GetToggle(), 0);
    EXPECT_EQ(pane_.m_cmbEncodeMode.GetCurSel(), 5);
    EXPECT_EQ(pane_.m_cmbQuality.GetCurSel(), 1);
    EXPECT_EQ(pane_.m_cmbTvSystem.GetCurSel(), 0);
    EXPECT_EQ(pane_.m_cmbEncodeMode.GetCount(), 8);
    EXPECT_EQ(TextOf(pane_.m_stcPlaybackHeader), Text(IDS_PANE_VSTG_PLAYBACK_HEADER));
    EXPECT_TRUE(pane_.m_btnTitleMenu.IsWindowEnabled());
    SavePng(host_.m_hWnd, "video_stg_pane.png");

    ClickControl(pane_.m_hWnd, IDC_VSTG_CONTINUOUS);
    EXPECT_EQ(pane_.m_btnContinuous.GetToggle(), 0);
    EXPECT_FALSE(pane_.m_btnTitleMenu.IsWindowEnabled());
    EXPECT_FALSE(pane_.m_stcTitleMenuLabel.IsWindowEnabled());
    EXPECT_EQ(pane_.m_btnTitleMenu.GetToggle(), 1);
    EXPECT_EQ(manager_->GetContinuousPlayMode(), 0);
    EXPECT_TRUE(manager_->m_bTitleMenuFirst);
    EXPECT_TRUE(manager_->IsModified());
    SavePng(host_.m_hWnd, "video_stg_pane_continuous_off.png");

    ClickControl(pane_.m_hWnd, IDC_VSTG_CONTINUOUS);
    EXPECT_TRUE(pane_.m_btnTitleMenu.IsWindowEnabled());
    EXPECT_EQ(pane_.m_btnTitleMenu.GetToggle(), 1);
    EXPECT_EQ(manager_->GetContinuousPlayMode(), 1);
}

// Each control's handler: what it stores, whether it marks the project modified, and whether
// it asks the parent for the used ratio again.
TEST_F(VideoStgPaneTest, EachChangeStoresMarksAndAsksForTheRatioAsItShould)
{
    manager_->SetContinuousPlay(TRUE, FALSE);
    Open();
    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<bool()> stored;
        bool modified;
        size_t recalculations;
    };
    const Case cases[] = {
        {"title menu", [&] { ClickControl(pane_.m_hWnd, IDC_VSTG_TITLEMENU); },
         [&] { return manager_->GetContinuousPlayMode() == 1; }, true, 0},
        {"flicker filter", [&] { ClickControl(pane_.m_hWnd, IDC_VSTG_FLICKER); },
         [&] { return manager_->m_bFlickerFilter == TRUE; }, true, 0},
        {"re-encode", [&] { ClickControl(pane_.m_hWnd, IDC_VSTG_REENCODE); },
         [&] { return manager_->m_bReencodeAll == TRUE; }, true, 1},
        {"MPEG audio", [&] { ClickControl(pane_.m_hWnd, IDC_VSTG_MPEG); },
         [&] { return manager_->GetUseMpegAudio() == TRUE; }, true, 1},
        {"encode mode", [&] { Select(pane_.m_cmbEncodeMode, IDC_VSTG_MODE, 7); },
         [&] { return manager_->m_nVideoQuality == 7; }, true, 1},
        {"quality", [&] { Select(pane_.m_cmbQuality, IDC_VSTG_QUALITY, 0); },
         [&] { return manager_->m_nOption4 == 0; }, true, 0},
        {"TV system", [&] { Select(pane_.m_cmbTvSystem, IDC_VSTG_TV, 1); },
         [&] {
             return settings_->m_tvStandard.Code() == 1 && manager_->GetTVStandard().Code() == 1;
         },
         false, 0},
    };
    for (const Case& c : cases) {
        manager_->SetModified(FALSE);
        host_.sent.clear();
        c.change();
        EXPECT_TRUE(c.stored()) << c.name;
        EXPECT_EQ(manager_->IsModified() != FALSE, c.modified) << c.name;
        EXPECT_EQ(Count(UWM_RECALCULATE_USED_RATIO), c.recalculations) << c.name;
        for (const auto& s : host_.Of(UWM_RECALCULATE_USED_RATIO)) {
            EXPECT_EQ(s.wParam, 0u);
            EXPECT_EQ(s.lParam, 0);
        }
    }
}

// Enter, Esc and Space are swallowed: a toggle with the focus is not switched by Space, and
// the pane stays.
TEST_F(VideoStgPaneTest, EnterEscAndSpaceAreSwallowed)
{
    Open();
    manager_->SetModified(FALSE);
    for (UINT vk : {VK_RETURN, VK_ESCAPE, VK_SPACE}) {
        MSG msg{pane_.m_cmbQuality.m_hWnd, WM_KEYDOWN, vk, 0, 0, {}};
        EXPECT_TRUE(pane_.PreTranslateMessage(&msg)) << vk;
    }
    pane_.m_btnFlicker.SetFocus();
    Pump();
    for (UINT vk : {VK_SPACE, VK_RETURN, VK_ESCAPE}) Key(vk);
    EXPECT_EQ(pane_.m_btnFlicker.GetToggle(), 0);
    EXPECT_FALSE(manager_->IsModified());
    EXPECT_TRUE(pane_.IsWindowVisible());
}

}  // namespace

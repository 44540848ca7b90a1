// The DV capture settings dialog: what it shows of the stored settings (out-of-range values
// included), each change written at once, the quality list following the encoder, and OK.
#include <gtest/gtest.h>

#include <string>

#include "app/frame/sys_settings.h"
#include "app/resources/resource_ids.h"
#include "app/wizard/ez_dvcap_settings.h"
#include "app/wizard/tests/wizard_test_support.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/user/test_input.h"

namespace dvcap_settings_test {

using plat::gui::test::PumpMessages;

std::string PngPath(const std::string& name)
{
    const char* env = std::getenv("DVDSUITE_PNG_DIR");
    const char* root = std::getenv("DVDSUITE_TEST_ROOT");
    return std::string(env ? env : (root ? root : "/tmp")) + "/" + name;
}

class DVCapSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = CSysSettings::GetInstance();
        saved = {settings->m_nEncodeType, settings->m_nCaptureQuality, settings->m_bCapAutoWriting};
    }
    void TearDown() override
    {
        if (dialog.GetSafeHwnd()) dialog.DestroyWindow();
        settings->m_nEncodeType = saved.type;
        settings->m_nCaptureQuality = saved.quality;
        settings->m_bCapAutoWriting = saved.autoWriting;
        PumpMessages();
    }
    void Open()
    {
        ASSERT_TRUE(dialog.Create(IDD_DVCAP_SETTINGS, nullptr));
        dialog.ShowWindow(SW_SHOW);
        PumpMessages();
    }
    void Choose(CComboBox& combo, int index, UINT id)
    {
        combo.SetCurSel(index);
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo.m_hWnd));
    }
    struct {
        int type, quality;
        bool autoWriting;
    } saved{};
    CSysSettings* settings = nullptr;
    CEZWizardDVCapStg dialog;
};

TEST_F(DVCapSettings, ShowsTheStoredSettings)
{
    struct Case {
        int type, quality;
        bool autoWriting;
        int encoderShown, qualityShown;
        bool qualityEnabled;
    };
    const Case cases[] = {
        {1, 2, true, 1, 2, true},
        {0, 0, false, 0, 0, false},
        {7, 5, false, 0, 1, false},  // an unknown encoder reads as AVI, an unknown quality as normal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        settings->m_nEncodeType = c.type;
        settings->m_nCaptureQuality = c.quality;
        settings->m_bCapAutoWriting = c.autoWriting;
        Open();
        EXPECT_EQ(dialog.EncoderCombo().GetCurSel(), c.encoderShown);
        EXPECT_EQ(dialog.QualityCombo().GetCurSel(), c.qualityShown);
        EXPECT_EQ(bool(dialog.QualityCombo().IsWindowEnabled()), c.qualityEnabled);
        EXPECT_EQ(dialog.AutoWritingToggle().GetToggle() != 0, c.autoWriting);
        EXPECT_EQ(dialog.QualityCombo().GetCount(), 3);
        CString text;
        dialog.EncoderCombo().GetLBText(1, text);
        EXPECT_EQ(std::wstring(text.GetString()), L"MPEG2");
        if (c.type == 1) plat::gui::test::SaveWindowPng(dialog.m_hWnd, PngPath("wizard_dvcap_settings.png"));
        dialog.DestroyWindow();
    }
}

TEST_F(DVCapSettings, EveryChangeIsWrittenAtOnce)
{
    settings->m_nEncodeType = 0;
    settings->m_nCaptureQuality = 2;
    settings->m_bCapAutoWriting = false;
    Open();
    Choose(dialog.EncoderCombo(), 1, IDC_DVSTG_ENCODER);
    EXPECT_TRUE(settings->IsEncodeTypeOne());
    EXPECT_TRUE(dialog.QualityCombo().IsWindowEnabled());
    Choose(dialog.QualityCombo(), 0, IDC_DVSTG_QUALITY);
    EXPECT_EQ(settings->GetCaptureQuality(), 0);
    Choose(dialog.EncoderCombo(), 0, IDC_DVSTG_ENCODER);
    EXPECT_FALSE(settings->IsEncodeTypeOne());
    EXPECT_FALSE(dialog.QualityCombo().IsWindowEnabled());
    EXPECT_EQ(settings->GetCaptureQuality(), 0);  // the quality keeps its value

    CRect box;
    dialog.AutoWritingToggle().GetWindowRect(&box);
    plat::gui::test::Click(box.CenterPoint().x, box.CenterPoint().y);
    EXPECT_TRUE(settings->m_bCapAutoWriting);
    plat::gui::test::Click(box.CenterPoint().x, box.CenterPoint().y);
    EXPECT_FALSE(settings->m_bCapAutoWriting);
}

TEST_F(DVCapSettings, OkEndsTheDialogWithOne)
{
    CEZWizardDVCapStg modal;
    plat::gui::RunWhenIdle([&modal] {
        CWnd* ok = modal.GetDlgItem(IDC_DVSTG_OK);
        if (!ok) return;
        CRect box;
        ok->GetWindowRect(&box);
        plat::gui::InputMouseMove(box.CenterPoint().x, box.CenterPoint().y);
        plat::gui::InputMouseButton(plat::gui::MouseButton::Left, true);
        plat::gui::InputMouseButton(plat::gui::MouseButton::Left, false);
    });
    EXPECT_EQ(modal.DoModal(), 1);
}

class DVCapFrame : public wiztest::WizardTest {};

TEST_F(DVCapFrame, SettingsButtonOfTheDVCaptureModeRunsTheDialog)
{
    CEZWizardBaseDlg* frame = StartMode(EZMODE_DVCAPTURE);
    ASSERT_NE(dynamic_cast<CEZWizardDVCapStg*>(frame->GetSettingsDialog()), nullptr);
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(frame->m_hWnd, IDC_EZ_SETTINGS)));
    bool shown = false;
    RECT placed{};
    plat::gui::RunWhenIdle([&shown, &placed] {
        HWND box = ::GetActiveWindow();
        if (dynamic_cast<CEZWizardDVCapStg*>(CWnd::FromHandlePermanent(box))) {
            shown = true;
            ::GetWindowRect(box, &placed);
            ::SendMessageW(box, WM_COMMAND, MAKEWPARAM(IDC_DVSTG_OK, BN_CLICKED), 0);
        }
    });
    frame->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_EZ_SETTINGS, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(frame->m_hWnd, IDC_EZ_SETTINGS)));
    EXPECT_TRUE(shown);
    // Centred over the main window, clear of its title bar.
    RECT main{};
    ::GetWindowRect(main_.m_hWnd, &main);
    EXPECT_NEAR((placed.left + placed.right) / 2, (main.left + main.right) / 2, 1);
    EXPECT_NEAR((placed.top + placed.bottom) / 2, (main.top + main.bottom) / 2, 1);
    EXPECT_GE(placed.top, main.top + 28);
}

TEST_F(DVCapFrame, OtherModesHaveNoSettingsDialog)
{
    CEZWizardBaseDlg* frame = StartMode(EZMODE_MOVIE);
    EXPECT_EQ(frame->GetSettingsDialog(), nullptr);
}

}  // namespace dvcap_settings_test

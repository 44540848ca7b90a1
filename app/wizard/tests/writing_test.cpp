// The writing page in the movie mode on the recording-library stand-in: its layout (PNG), the
// options it shows and stores, the image-file dialog, the writer run with Auto, Delete and
// Shut Down forced to 1, 0, 0 and restored, the re-theming on entry and "詳細編集".
#include "app/frame/drive_manager.h"
#include "app/wizard/ez_writing.h"
#include "app/wizard/tests/wizard_test_support.h"
#include "app/workflow/dvd_writer_dialog.h"
#include "platform/gui/shell/commdlg.h"

using namespace wiztest;

namespace {

class WizardWriting : public WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        frametest::StandIn().script.drives = {Drive(4), Drive(5)};
        CDVDWriterDialog::SetMessageHook([this](const CString& text, UINT) {
            CSysSettings* s = CSysSettings::GetInstance();
            messages.push_back(text.GetString());
            seen.push_back({s->m_bAutoWriting, s->m_bDeleteAfterWriting, s->m_bShutDown, g_bWizardWriting});
            return IDNO;
        });
        CDVDWriterDialog::SetSaveAsChooser([](const CString&, CString&, CString&) { return FALSE; });
    }
    void TearDown() override
    {
        CDVDWriterDialog::SetMessageHook(nullptr);
        CDVDWriterDialog::SetSaveAsChooser(nullptr);
        WizardTest::TearDown();
    }
    CEZWizardWriting* OpenWritingPage()
    {
        StartMode(EZMODE_MOVIE);
        static_cast<CEZWizardTitleDlg*>(frame_->GetPageOfRole(EZPAGE_TITLE))->m_titleEdit.SetWindowText(L"disc");
        frame_->GoToPage(3);
        Pump();
        return dynamic_cast<CEZWizardWriting*>(frame_->GetPageOfRole(EZPAGE_WRITING));
    }
    struct Seen {
        int autoWriting, deleteAfter, shutDown;
        BOOL writing;
    };
    std::vector<std::wstring> messages;
    std::vector<Seen> seen;
};

TEST_F(WizardWriting, LayoutAndOptions)
{
    CEZWizardWriting* page = OpenWritingPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->IsWindowVisible());
    CSysSettings* settings = CSysSettings::GetInstance();
    CDriveManager* drives = settings->m_pDriveManager;
    ASSERT_NE(drives, nullptr);
    // Lists and places: the two recorders and the image entry.
    EXPECT_EQ(page->m_cmbDrive.GetCount(), 3);
    EXPECT_EQ(page->m_cmbSpeed.GetCount(), 2);
    ASSERT_EQ(page->m_cmbTV.GetCount(), 2);
    CString text;
    page->m_cmbTV.GetLBText(1, text);
    EXPECT_EQ(text, CString(L"PAL"));
    EXPECT_EQ(ChildRect(page->m_hWnd, IDC_EZW_WRITE).left, 579);
    EXPECT_EQ(ChildRect(page->m_hWnd, IDC_EZW_DETAIL), CRect(494, 417, 494 + 80, 417 + 23));
    EXPECT_EQ(ChildRect(page->m_hWnd, IDC_EZW_DRIVE).left, 292);
    CRect writer;
    page->GetWriter()->GetWindowRect(&writer);
    page->ScreenToClient(&writer);
    EXPECT_EQ(writer, CRect(37, 63, 37 + 716, 63 + 171));
    // The high-density option is never visible.
    EXPECT_FALSE(page->m_chkHDBurn.IsWindowVisible());
    EXPECT_FALSE(page->m_stcHDBurn.IsWindowVisible());
    SaveWindow(main_.m_hWnd, "wizard_writing_page.png");
    // A page's usage label takes "使用率 %d%%" with the percentage.
    page->SetUsageRatio(42, IDC_EZW_HEADER);
    EXPECT_EQ(page->GetUsageRatio(), 42);
    CString usage;
    page->GetDlgItemText(IDC_EZW_HEADER, usage);
    EXPECT_EQ(std::wstring(usage.GetString()), Text(IDS_EZ_USAGE, 42));

    // The toggles follow the drive manager when the page is shown, and store at once.
    drives->m_bOnTheFly = 0;
    drives->m_bVerify = 1;
    page->ShowPage(PAGEDIR_JUMP);
    EXPECT_EQ(page->m_chkOnTheFly.GetToggle(), 0);
    EXPECT_EQ(page->m_chkVerify.GetToggle(), 1);
    ClickItem(page->m_hWnd, IDC_EZW_COMPARE);
    Pump();
    EXPECT_EQ(drives->m_bCompare, 1);
    // Choosing a recorder always means writing to a disc.
    settings->m_bImageFile = 1;
    page->m_cmbDrive.SetCurSel(1);
    page->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_EZW_DRIVE, CBN_SELCHANGE), reinterpret_cast<LPARAM>(page->m_cmbDrive.m_hWnd));
    EXPECT_EQ(settings->m_bImageFile, 0);
    EXPECT_EQ(drives->GetSelectedDrive(), 1);
    EXPECT_FALSE(page->m_chkHDBurn.IsWindowVisible());
    // The TV system reaches the settings and the project at once.
    page->m_cmbTV.SetCurSel(1);
    page->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_EZW_TV, CBN_SELCHANGE), reinterpret_cast<LPARAM>(page->m_cmbTV.m_hWnd));
    EXPECT_TRUE(settings->m_tvStandard.IsPAL());
    EXPECT_TRUE(CDVDItemManager::GetInstance()->GetTVStandard().IsPAL());
    // "詳細編集" hands the project to the editor.
    ClickItem(page->m_hWnd, IDC_EZW_DETAIL);
    Pump();
    EXPECT_EQ(main_.editMode, 1);
}

// The settings panel shows through its labels: the "書き込み設定" header is white text on the
// panel's dark band, and the option labels stand on the panel's fill, whatever was on the
// screen there before the page was drawn.
TEST_F(WizardWriting, TheSettingsPanelShowsThroughItsLabels)
{
    CEZWizardWriting* page = OpenWritingPage();
    ASSERT_NE(page, nullptr);
    page->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Pump();
    SaveWindow(main_.m_hWnd, "wizard_writing_panel.png");
    auto at = [&](int x, int y) { return plat::gui::test::ClientPixel(page->m_hWnd, x, y); };
    auto luma = [](uint32_t px) { return (((px >> 16) & 0xFF) + ((px >> 8) & 0xFF) + (px & 0xFF)) / 3; };
    const CRect header = ChildRect(page->m_hWnd, IDC_EZW_HEADER);
    int dark = 0, white = 0, all = 0;
    for (int y = header.top; y < header.bottom; ++y)
        for (int x = header.left; x < header.right; ++x, ++all) {
            dark += luma(at(x, y)) < 100;
            white += at(x, y) == 0xFFFFFFu;
        }
    EXPECT_GT(dark * 10, all * 8) << "the header's dark band";
    EXPECT_GT(white, 20) << "its white text";
    // Each label's empty right end is the panel's fill beside it.
    const uint32_t fill = at(200, 325);
    for (int id : {IDC_EZW_DRIVE_LABEL, IDC_EZW_SPEED_LABEL, IDC_EZW_TV_LABEL}) {
        const CRect label = ChildRect(page->m_hWnd, id);
        EXPECT_EQ(at(label.right - 2, label.top + 2), fill) << id;
    }
}

// With no recorder connected the drive list's only entry is the image entry, and it is chosen
// (image output on, no drive selected), so Write at once asks for the image file's name and
// hands it to the writer. Choosing the entry again changes nothing.
TEST_F(WizardWriting, WithNoRecorderTheImageEntryWritesAnImageFile)
{
    frametest::StandIn().script.drives = {};
    CEZWizardWriting* page = OpenWritingPage();
    ASSERT_NE(page, nullptr);
    CSysSettings* settings = CSysSettings::GetInstance();
    ASSERT_EQ(settings->GetDriveCount(), 0);
    settings->m_bImageFile = 0;
    frametest::StandIn().trace.clear();
    page->ShowPage(PAGEDIR_JUMP);
    ASSERT_EQ(page->m_cmbDrive.GetCount(), 1);
    CString entry;
    page->m_cmbDrive.GetLBText(0, entry);
    EXPECT_EQ(entry, CString(Text(IDS_SW_IMAGE_ENTRY).c_str()));
    EXPECT_EQ(page->m_cmbDrive.GetCurSel(), 0) << "the only entry is chosen";
    EXPECT_EQ(settings->m_bImageFile, 1);

    page->m_cmbDrive.SetCurSel(0);
    page->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_EZW_DRIVE, CBN_SELCHANGE), reinterpret_cast<LPARAM>(page->m_cmbDrive.m_hWnd));
    EXPECT_EQ(settings->m_bImageFile, 1);
    for (const std::string& call : frametest::StandIn().trace) EXPECT_NE(call.rfind("QKSelectDrive", 0), 0u) << call;
    page->ShowPage(PAGEDIR_JUMP);
    EXPECT_EQ(page->m_cmbDrive.GetCurSel(), 0);
    SaveWindow(main_.m_hWnd, "wizard_writing_no_recorder.png");

    const std::wstring image = plat::ToWindowsPath(frametest::Root() + "/nodrive.img");
    plat::gui::ScriptFileDialogAnswer({image});
    messages.clear();
    ClickItem(page->m_hWnd, IDC_EZW_WRITE);
    Pump();
    EXPECT_EQ(std::wstring(page->GetWriter()->m_strImagePath.GetString()), image);
    EXPECT_EQ(settings->m_bImageFile, 1);
    for (const std::wstring& m : messages) EXPECT_NE(m, Text(IDS_MAIN_NO_DRIVE)) << "no recorder is asked for";
}

TEST_F(WizardWriting, EnteringThemesTheProjectAgain)
{
    CEZWizardWriting* page = OpenWritingPage();
    ASSERT_NE(page, nullptr);
    CDVDCommonMenu* root = frame_->GetRootMenu();
    const CString themed = root->m_strBackgroundPath;
    ASSERT_FALSE(themed.IsEmpty());
    root->m_strBackgroundPath = L"C:\\elsewhere.bmp";
    frame_->m_bTemplateChanged = 1;
    frame_->GoToPage(2);
    frame_->GoToPage(3);
    EXPECT_EQ(root->m_strBackgroundPath, themed);
    // The template page marks the flag as it hides, after the writing page was entered; the
    // writing page's entry clears it.
    frame_->m_bTemplateChanged = 1;
    EXPECT_TRUE(page->CanEnterPage());
    EXPECT_EQ(frame_->m_bTemplateChanged, 0);
}

TEST_F(WizardWriting, ImageDialogCancelledChangesNothing)
{
    CEZWizardWriting* page = OpenWritingPage();
    ASSERT_NE(page, nullptr);
    CSysSettings* settings = CSysSettings::GetInstance();
    settings->m_bImageFile = 1;
    settings->m_bAutoWriting = 0;
    settings->m_bDeleteAfterWriting = 1;
    settings->m_bShutDown = 1;
    plat::gui::ScriptFileDialogAnswer({});
    ClickItem(page->m_hWnd, IDC_EZW_WRITE);
    Pump();
    EXPECT_TRUE(messages.empty()) << "the writer did not run";
    EXPECT_FALSE(g_bWizardWriting);
    EXPECT_EQ(settings->m_bAutoWriting, 0);
    EXPECT_EQ(settings->m_bDeleteAfterWriting, 1);
    EXPECT_EQ(settings->m_bShutDown, 1);
    EXPECT_EQ(settings->m_bImageFile, 1);
}

TEST_F(WizardWriting, WriterRunsWithAutoDeleteShutDownForcedAndRestored)
{
    struct Case {
        int autoWriting, deleteAfter, shutDown;
    };
    for (const Case& c : {Case{0, 1, 1}, Case{1, 0, 0}, Case{0, 0, 1}}) {
        CEZWizardWriting* page = OpenWritingPage();
        ASSERT_NE(page, nullptr);
        CSysSettings* settings = CSysSettings::GetInstance();
        settings->m_bImageFile = 0;
        settings->m_bAutoWriting = c.autoWriting;
        settings->m_bDeleteAfterWriting = c.deleteAfter;
        settings->m_bShutDown = c.shutDown;
        messages.clear();
        seen.clear();
        ClickItem(page->m_hWnd, IDC_EZW_WRITE);
        Pump();
        ASSERT_FALSE(seen.empty()) << "the writer ran and said something";
        for (const Seen& s : seen) {
            EXPECT_EQ(s.autoWriting, 1);
            EXPECT_EQ(s.deleteAfter, 0);
            EXPECT_EQ(s.shutDown, 0);
            EXPECT_TRUE(s.writing);
        }
        EXPECT_FALSE(g_bWizardWriting);
        EXPECT_EQ(settings->m_bAutoWriting, c.autoWriting);
        EXPECT_EQ(settings->m_bDeleteAfterWriting, c.deleteAfter);
        EXPECT_EQ(settings->m_bShutDown, c.shutDown);
        frame_.reset();
        CDVDItemManager::DestroyInstance();
    }
}

}  // namespace

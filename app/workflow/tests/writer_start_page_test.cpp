// The start-writing page on the recording-library stand-in: its options read from and written
// into the settings and the drive manager, the drive list with its image-file entry, the
// greyed "Delete" option, the keys it swallows, the image file asked for before a run, Start
// doubling as the cancel of a run in progress, and a picture of the page.
#include "app/resources/workflow_ids.h"
#include "app/workflow/start_writing_dlg.h"
#include "app/workflow/tests/writer_test_support.h"
#include "platform/gui/shell/commdlg.h"

using namespace writertest;

namespace {

class StartPage : public WriterTest {
protected:
    void SetUp() override {
        WriterTest::SetUp();
        StandIn().script.drives = {Drive(4, 0x3C0, "WRITER ONE"), Drive(5, 0x3C0, "WRITER TWO")};
        settings_ = OpenSettings();
        ASSERT_NE(settings_, nullptr);
        settings_->m_pDriveManager->m_nSpeed = 1;
        settings_->m_pDriveManager->m_bVerify = 1;
        settings_->m_bAutoWriting = 1;
        ASSERT_TRUE(host_.CreateHost(1024, 768));
        page_ = std::make_unique<CStartWritingDlg>(nullptr);
        ASSERT_TRUE(page_->Create(&host_));
        page_->SetWindowPos(nullptr, 5, 29, CStartWritingDlg::kWidth, CStartWritingDlg::kHeight, SWP_NOZORDER);
        page_->ShowWindow(SW_SHOW);
    }
    void TearDown() override {
        page_.reset();
        if (host_.m_hWnd) host_.DestroyWindow();
        WriterTest::TearDown();
    }
    void Command(int id, int code) {
        page_->SendMessage(WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(::GetDlgItem(page_->m_hWnd, id)));
    }
    void Toggle(CBmpToggleButton& box) {
        box.SetToggle(!box.GetToggle());
        Command(box.GetDlgCtrlID(), BN_CLICKED);
    }
    void Choose(CComboBox& combo, int index) {
        combo.SetCurSel(index);
        Command(combo.GetDlgCtrlID(), CBN_SELCHANGE);
    }

    CSysSettings* settings_ = nullptr;
    CHost host_;
    std::unique_ptr<CStartWritingDlg> page_;
};

TEST_F(StartPage, OptionsComeFromAndGoToTheSettingsAndTheDriveManager) {
    CDriveManager* drives = settings_->m_pDriveManager;
    ASSERT_EQ(page_->m_cmbSpeed.GetCount(), 2) << "highest and lowest, nothing else";
    CString text;
    page_->m_cmbSpeed.GetLBText(0, text);
    EXPECT_EQ(text, Text(IDS_SW_SPEED_MAX));
    EXPECT_EQ(page_->m_cmbSpeed.GetCurSel(), 1);
    EXPECT_EQ(page_->m_chkVerify.GetToggle(), 1);
    EXPECT_EQ(page_->m_chkOnTheFly.GetToggle(), 1);
    EXPECT_EQ(page_->m_chkCompare.GetToggle(), 0);
    EXPECT_EQ(page_->m_chkAuto.GetToggle(), 1);

    // The drives, then the image-file entry.
    ASSERT_EQ(page_->m_cmbDrive.GetCount(), 3);
    page_->m_cmbDrive.GetLBText(1, text);
    EXPECT_EQ(text, drives->GetDriveName(1));
    page_->m_cmbDrive.GetLBText(2, text);
    EXPECT_EQ(text, Text(IDS_SW_IMAGE_ENTRY));

    EXPECT_EQ(page_->m_cmbDrive.GetCurSel(), drives->GetSelectedDrive());
    Choose(page_->m_cmbDrive, 2);
    EXPECT_EQ(settings_->m_bImageFile, 1) << "the image entry switches image output on";
    Choose(page_->m_cmbDrive, 1);
    EXPECT_EQ(settings_->m_bImageFile, 0) << "choosing a drive switches it off";
    EXPECT_EQ(drives->GetSelectedDrive(), 1);

    Choose(page_->m_cmbSpeed, 0);
    EXPECT_EQ(drives->m_nSpeed, 0);
    const struct {
        CBmpToggleButton* box;
        int* value;
    } options[] = {{&page_->m_chkOnTheFly, &drives->m_bOnTheFly}, {&page_->m_chkVerify, &drives->m_bVerify},
                   {&page_->m_chkCompare, &drives->m_bCompare},   {&page_->m_chkDelete, &settings_->m_bDeleteAfterWriting},
                   {&page_->m_chkShutDown, &settings_->m_bShutDown}};
    for (const auto& o : options) {
        const int before = *o.value;
        Toggle(*o.box);
        EXPECT_EQ(*o.value, before ? 0 : 1) << o.box->GetDlgCtrlID();
    }
    // The hidden HD-burn box stays out of reach.
    EXPECT_FALSE(page_->m_chkHDBurn.IsWindowVisible());
    EXPECT_FALSE(page_->m_chkHDBurn.IsWindowEnabled());
}

// With no recorder connected the drive list's only entry, the image file, is chosen and image
// output is on, so Start makes an image instead of asking for a drive.
TEST_F(StartPage, WithNoRecorderTheImageEntryIsChosen) {
    settings_->m_bImageFile = 0;
    settings_->m_pDriveManager->m_nDriveCount = 0;
    CStartWritingDlg page(nullptr);
    ASSERT_TRUE(page.Create(&host_));
    ASSERT_EQ(page.m_cmbDrive.GetCount(), 1);
    CString text;
    page.m_cmbDrive.GetLBText(0, text);
    EXPECT_EQ(text, Text(IDS_SW_IMAGE_ENTRY));
    EXPECT_EQ(page.m_cmbDrive.GetCurSel(), 0);
    EXPECT_EQ(settings_->m_bImageFile, 1);
    page.DestroyWindow();
}

TEST_F(StartPage, AutoOffGreysOutDeleteAndItsLabel) {
    Toggle(page_->m_chkAuto);
    EXPECT_EQ(settings_->m_bAutoWriting, 0);
    EXPECT_FALSE(page_->m_chkDelete.IsWindowEnabled());
    EXPECT_FALSE(page_->m_stcDelete.IsWindowEnabled());
    Toggle(page_->m_chkAuto);
    EXPECT_EQ(settings_->m_bAutoWriting, 1);
    EXPECT_TRUE(page_->m_chkDelete.IsWindowEnabled());
    EXPECT_TRUE(page_->m_stcDelete.IsWindowEnabled());
}

TEST_F(StartPage, KeysAreSwallowedAndThePageIsDrawn) {
    for (UINT key : {13u, 27u, 32u}) {
        MSG msg{page_->m_hWnd, WM_KEYDOWN, key, 0, 0, {}};
        EXPECT_TRUE(page_->PreTranslateMessage(&msg)) << key;
    }
    // The writer sits where the page puts it, its Start button lets clicks through its bars.
    CDVDWriterDialog* writer = page_->GetWriter();
    ASSERT_NE(writer, nullptr);
    CRect placed;
    writer->GetWindowRect(&placed);
    page_->ScreenToClient(&placed);
    EXPECT_EQ(placed, CRect(88, 81, 88 + 838, 81 + 171));
    EXPECT_EQ(writer->m_hPassThrough, page_->m_btnStart.m_hWnd);
    writer->SetStatusText(Text(IDS_WRITER_STAGE_VIDEO));
    writer->SetSubStatusText(Text(IDS_WRITER_OVERALL_PROGRESS));
    writer->SetProgress(45);
    writer->SetSubProgress(72);
    host_.Invalidate();
    host_.UpdateWindow();
    SaveWindow(host_.m_hWnd, "writer_start_page.png");
}

// The Start button's face as the page shows it: the dark ink of its mark, and whether the
// mark is the stop square (a run of red pixels) or not.
struct StartFace {
    int ink = 0;
    int red = 0;
};
StartFace ReadStartFace(HWND button) {
    RECT r;
    ::GetClientRect(button, &r);
    StartFace face;
    for (int y = 4; y < r.bottom - 4; ++y)
        for (int x = 4; x < r.right - 4; ++x) {
            const uint32_t px = plat::gui::test::ClientPixel(button, x, y);
            const int red = (px >> 16) & 0xFF, green = (px >> 8) & 0xFF, blue = px & 0xFF;
            face.ink += (red + green + blue) / 3 < 140;
            face.red += red > 150 && green < 90 && blue < 90;
        }
    return face;
}

// The Start button is the big face the page places at (795, 626), 174 by 58: a disc with a
// start mark while idle, a stop mark while a run goes on (a click then stops it).
TEST_F(StartPage, TheStartButtonIsABigFaceThatShowsWhatAClickDoes) {
    CRect placed;
    page_->m_btnStart.GetWindowRect(&placed);
    page_->ScreenToClient(&placed);
    EXPECT_EQ(placed, CRect(795, 626, 795 + 174, 626 + 58));
    page_->m_btnStart.UpdateWindow();
    const StartFace idle = ReadStartFace(page_->m_btnStart.m_hWnd);
    EXPECT_GT(idle.ink, 300) << "a mark drawn on the face, not a blank face";
    EXPECT_LT(idle.red, 50) << "no stop mark while idle";

    StartFace running;
    CDVDItemManager::GetInstance()->SetModified(TRUE);
    CDVDWriterDialog::SetMessageHook([&](const CString& text, UINT) {
        messages_.push_back(Narrow(text));
        if (text == Text(IDS_WRITER_ASK_SAVE)) {
            running = ReadStartFace(page_->m_btnStart.m_hWnd);
            SaveWindow(page_->m_btnStart.m_hWnd, "writer_start_button_running.png");
            return IDNO;
        }
        return IDOK;
    });
    Command(IDC_SW_START, BN_CLICKED);
    EXPECT_GT(running.red, 300) << "the stop mark while the run goes on";
    page_->m_btnStart.UpdateWindow();
    const StartFace after = ReadStartFace(page_->m_btnStart.m_hWnd);
    EXPECT_EQ(after.ink, idle.ink) << "the start mark again after the run";
    EXPECT_EQ(after.red, idle.red);
    SaveWindow(page_->m_hWnd, "writer_start_page_idle.png");
}

// Start with image output on asks for the image file first: Cancel there starts nothing; a
// chosen path goes to the writer. During the run a second click on Start stops it instead
// of starting another.
TEST_F(StartPage, TheImageFileIsAskedAndASecondClickStopsTheRun) {
    settings_->m_bImageFile = 1;
    plat::gui::ScriptFileDialogAnswer({});
    Command(IDC_SW_START, BN_CLICKED);
    EXPECT_TRUE(messages_.empty()) << "nothing ran";
    EXPECT_FALSE(CStartWritingDlg::IsWriting());

    const std::wstring image = plat::ToWindowsPath(base_ + "/out.img");
    plat::gui::ScriptFileDialogAnswer({image});
    CDVDItemManager::GetInstance()->SetModified(TRUE);
    int runs = 0;
    bool writingDuringRun = false;
    CDVDWriterDialog::SetMessageHook([&](const CString& text, UINT) {
        messages_.push_back(Narrow(text));
        if (text == Text(IDS_WRITER_ASK_SAVE)) {
            ++runs;
            writingDuringRun = CStartWritingDlg::IsWriting();
            // The user clicks Start again while the run asks.
            Command(IDC_SW_START, BN_CLICKED);
            return IDNO;
        }
        return IDOK;
    });
    Command(IDC_SW_START, BN_CLICKED);
    EXPECT_EQ(runs, 1) << "the second click started no second run";
    EXPECT_TRUE(writingDuringRun);
    EXPECT_EQ(page_->GetWriter()->IsCancelled(), 1) << "it set the cancel latch";
    EXPECT_EQ(page_->GetWriter()->m_strImagePath, CString(image.c_str()));
    EXPECT_FALSE(CStartWritingDlg::IsWriting());
}

}  // namespace

// The wizard's DV capture page: the capture file's name, the gauge and the read-outs as
// tables; with the simulated capture devices, the page entered through the frame, its
// transport requests and buttons by device status, the state machine's messages, the device
// merge, keys that do nothing, entering again without a new search, and a recording of the
// simulated tape deck started and ended by posted clicks with the existing-file question and
// a chapter row at the tape's recording break. PNGs for a person.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/capture/tests/capture_test_support.h"
#include "app/frame/sys_settings.h"
#include "app/movie/media/video_overlay_window.h"
#include "app/resources/resource_ids.h"
#include "app/wizard/ez_dvcap_page.h"
#include "app/wizard/tests/wizard_test_support.h"
#include "platform/gui/user/test_input.h"

namespace dvcap_page_test {

using namespace wiztest;

std::string PngPath(const std::string& name)
{
    const char* env = std::getenv("DVDSUITE_PNG_DIR");
    const char* root = std::getenv("DVDSUITE_TEST_ROOT");
    return std::string(env ? env : (root ? root : "/tmp")) + "/" + name;
}

std::wstring W(const CString& s) { return s.GetString(); }

// The capture graphs live in the test thread's apartment.
struct ComApartment {
    ComApartment() { CoInitialize(nullptr); }
} g_apartment;

TEST(DVCapPageFigures, CaptureFileFollowsTheDiscTitleOrTheClock)
{
    std::tm t{};
    t.tm_year = 108;
    t.tm_mon = 4;
    t.tm_mday = 31;
    t.tm_hour = 14;
    t.tm_min = 3;
    t.tm_sec = 59;
    struct Case {
        const wchar_t* folder;
        const wchar_t* title;
        BOOL mpeg2;
        const wchar_t* path;
    };
    const Case cases[] = {
        {L"C:\\cap", L"Holiday", TRUE, L"C:\\cap\\Holiday.mpg"},
        {L"C:\\cap\\", L"Holiday.avi", TRUE, L"C:\\cap\\Holiday.mpg"},  // cut at the last "."
        {L"C:\\cap", L"Trip.2008.June", FALSE, L"C:\\cap\\Trip.2008.avi"},
        {L"C:\\cap", L"", FALSE, L"C:\\cap\\DV08_05_31_14_03_59.avi"},
        {L"C:\\cap", L"", TRUE, L"C:\\cap\\DV08_05_31_14_03_59.mpg"},
        {L"C:\\cap", L"a/b:c?", TRUE, L"C:\\cap\\a_b_c_.mpg"},  // no separator or drive mark
    };
    for (const Case& c : cases)
        EXPECT_EQ(W(CEZWizardDVCap::CaptureFilePath(c.folder, c.title, &t, c.mpeg2)), c.path) << c.title;
}

TEST(DVCapPageFigures, GaugeReadOutsAndTimeCodes)
{
    constexpr LONGLONG MB = 1024 * 1024;
    struct Gauge {
        LONGLONG bytes;
        int medium, percent;
    };
    const Gauge gauges[] = {{0, 1, 0},          {2100 * MB, 1, 50}, {2099 * MB, 1, 49},   {4199 * MB, 1, 100}, {350 * MB, 2, 50},
                            {1300 * MB, 3, 200}, {3942 * MB, 0, 49},  {100 * MB, 7, 0},    {-5, 1, 0}};
    for (const Gauge& g : gauges)
        EXPECT_EQ(CEZWizardDVCap::GaugePercent(g.bytes, g.medium), g.percent) << g.bytes << " " << g.medium;

    EXPECT_EQ(W(CEZWizardDVCap::FormatPosition(CTimeCode::Pack(1, 2, 59, 29))), L" 01 : 02 : 59 : 29 ");
    CaptureDateTime none{};
    EXPECT_EQ(W(CEZWizardDVCap::FormatDate(none)), L"--/--/-- --:--:--");
    CaptureDateTime when{};
    when.tm_year = 108;
    when.tm_mon = 11;
    when.tm_mday = 24;
    when.tm_hour = 7;
    when.tm_min = 5;
    when.tm_sec = 9;
    EXPECT_EQ(W(CEZWizardDVCap::FormatDate(when)), L"2008/12/24 07:05:09");

    // 25 frames: 2 s and 10 frames; 30 frames count 1001/30000 s each.
    EXPECT_EQ(CEZWizardDVCap::TimeCodeToTime(CTimeCode::Pack(0, 0, 2, 10), TRUE), 24000000);
    EXPECT_EQ(CEZWizardDVCap::TimeCodeToTime(CTimeCode::Pack(0, 0, 1, 0), FALSE), 10010000);
    EXPECT_EQ(CEZWizardDVCap::TimeCodeToTime(CTimeCode::Pack(0, 1, 0, 0), TRUE), 600000000);
}

// The DV capture mode with this page; the template and writing pages are plain pages, so the
// page is reached and left without templates or a recorder.
class DVCapPage : public WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        capture = Dir("capture");
        settings = CSysSettings::GetInstance();
        settings->m_strCaptureFolder = frametest::Win(capture);
        settings->m_nEncodeType = 1;
        settings->m_nCaptureQuality = 1;
        settings->m_bCapAutoWriting = false;
        CEZWizardBaseDlg::SetPageMaker([](int role) -> CEZWizardSheet* {
            switch (role) {
                case EZPAGE_DVCAP: return new CEZWizardDVCap;
                case EZPAGE_THEME:
                case EZPAGE_WRITING: return new CEZStandInPage(role);
                default: return CEZWizardBaseDlg::DefaultPageMaker(role);
            }
        });
    }
    void TearDown() override
    {
        if (page) page->StopStateMachine();
        page = nullptr;
        WizardTest::TearDown();
    }
    // The mode started with the disc title `title` and the capture page shown.
    void Enter(const wchar_t* title)
    {
        StartMode(EZMODE_DVCAPTURE);
        auto* titlePage = static_cast<CEZWizardTitleDlg*>(frame_->GetPageOfRole(EZPAGE_TITLE));
        titlePage->m_titleEdit.SetWindowText(title);
        ClickItem(frame_->m_hWnd, IDC_EZ_NEXT);
        Pump();
        ClickItem(frame_->m_hWnd, IDC_EZ_NEXT);
        Pump();
        page = dynamic_cast<CEZWizardDVCap*>(frame_->GetPageOfRole(EZPAGE_DVCAP));
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(frame_->GetPageManager().GetCurrentPage(), page);
        ASSERT_TRUE(page->IsWindowVisible());
        page->SetRestartDelay(200);
    }
    void Click(UINT id)
    {
        page->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(page->GetDlgItem(id)->m_hWnd));
    }
    bool Enabled(UINT id) { return page->GetDlgItem(id)->IsWindowEnabled() != FALSE; }
    bool Visible(UINT id) { return page->GetDlgItem(id)->IsWindowVisible() != FALSE; }
    std::wstring TextOf(UINT id)
    {
        CString s;
        page->GetDlgItem(id)->GetWindowText(s);
        return s.GetString();
    }

    std::string capture;
    CSysSettings* settings = nullptr;
    CEZWizardDVCap* page = nullptr;
};

TEST_F(DVCapPage, TransportRequestsAndButtonsByDeviceStatus)
{
    captest::Devices(0, 0, 0);
    Enter(L"disc");
    ASSERT_NE(page->GetStateMachine(), nullptr) << "the first entry starts the device search";
    CCaptureTimer* machine = page->GetStateMachine();

    // Buttons by the status "Select Dialog" reports: transport, automatic, steps.
    struct Status {
        int status;
        bool transport, automatic;
    };
    const Status statuses[] = {{1, true, true}, {0, false, true}, {3, false, false}, {2, false, true}, {1, true, true}};
    for (const Status& s : statuses) {
        page->SendMessage(UWM_SELECT_DIALOG, s.status, 0);
        EXPECT_EQ(page->GetDeviceStatus(), s.status);
        for (UINT id : {IDC_EZD_PLAY, IDC_EZD_STOP, IDC_EZD_PAUSE, IDC_EZD_FAST_FORWARD, IDC_EZD_REWIND})
            EXPECT_EQ(Enabled(id), s.transport) << s.status << " " << id;
        EXPECT_EQ(Enabled(IDC_EZD_AUTO), s.automatic) << s.status;
        EXPECT_FALSE(Enabled(IDC_EZD_STEP_BACK));
        EXPECT_FALSE(Enabled(IDC_EZD_STEP_FORWARD));
    }
    // Status 4 only hides the notice; the same status again changes nothing either.
    page->SendMessage(UWM_SELECT_DIALOG, 4, 0);
    EXPECT_EQ(page->GetDeviceStatus(), 1);
    page->GetDlgItem(IDC_EZD_PLAY)->EnableWindow(FALSE);
    page->SendMessage(UWM_SELECT_DIALOG, 1, 0);
    EXPECT_FALSE(Enabled(IDC_EZD_PLAY));
    page->GetDlgItem(IDC_EZD_PLAY)->EnableWindow(TRUE);

    // Each click's request, in order, with the transport state it leaves and the steps.
    struct Press {
        UINT id;
        int command, state;
        bool steps;
    };
    const Press presses[] = {
        {IDC_EZD_PLAY, CAPTURE_CMD_PLAY, 4, false},   // the first Play plays, it does not pause
        {IDC_EZD_PLAY, CAPTURE_CMD_PAUSE, 7, true},   // Play while playing pauses
        {IDC_EZD_STEP_FORWARD, CAPTURE_CMD_FRAME_FORWARD, 7, true},
        {IDC_EZD_STEP_BACK, CAPTURE_CMD_FRAME_BACK, 7, true},
        {IDC_EZD_FAST_FORWARD, CAPTURE_CMD_FAST_FORWARD_PLAY, 5, false},
        {IDC_EZD_REWIND, CAPTURE_CMD_FAST_REVERSE_PLAY, 3, false},
        {IDC_EZD_STOP, CAPTURE_CMD_STOP, 1, false},
        {IDC_EZD_FAST_FORWARD, CAPTURE_CMD_FAST_FORWARD, 2, false},
        {IDC_EZD_STOP, CAPTURE_CMD_STOP, 1, false},
        {IDC_EZD_REWIND, CAPTURE_CMD_REWIND, 0, false},
        {IDC_EZD_PAUSE, CAPTURE_CMD_PAUSE, 7, true},
    };
    for (const Press& p : presses) {
        machine->SetCommand(CAPTURE_CMD_NONE);
        Click(p.id);
        EXPECT_EQ(machine->GetCommand(), p.command) << p.id;
        EXPECT_EQ(page->GetTransportState(), p.state) << p.id;
        EXPECT_EQ(Enabled(IDC_EZD_STEP_FORWARD), p.steps) << p.id;
    }

    // The DV panel's control codes 0 to 8 become requests 4 to 12; others do nothing.
    for (int code : {0, 4, 8, 9, -1, 20}) {
        machine->SetCommand(CAPTURE_CMD_NONE);
        page->SendMessage(UWM_CONTROL_MESSAGE, static_cast<WPARAM>(code), 0);
        EXPECT_EQ(machine->GetCommand(), code >= 0 && code <= 8 ? code + 4 : 0) << code;
    }
    machine->SetCommand(CAPTURE_CMD_NONE);
    page->SendMessage(UWM_STOPPED_CAPTURE, 0, 0);
    EXPECT_EQ(machine->GetCommand(), CAPTURE_CMD_TIMED_STOPPED);
}

TEST_F(DVCapPage, ReadOutsDeviceMergeKeysAndEnteringAgain)
{
    captest::Devices(0, 0, 0);
    Enter(L"disc");
    CCaptureTimer* machine = page->GetStateMachine();
    ASSERT_NE(machine, nullptr);

    // The tape position only from a tape deck.
    page->SendMessage(UWM_CAPTURE_PREV_DRAW, 1, CTimeCode::Pack(0, 12, 34, 5));
    EXPECT_EQ(TextOf(IDC_EZD_POSITION), L" 00 : 12 : 34 : 05 ");
    page->SendMessage(UWM_CAPTURE_PREV_DRAW, 0, CTimeCode::Pack(1, 0, 0, 0));
    EXPECT_EQ(TextOf(IDC_EZD_POSITION), L" 00 : 12 : 34 : 05 ");
    // No recording date yet: dashes; no recording: the time display shows zeros.
    page->SendMessage(UWM_CAPTURE_DATE_TIME_CODE, 0, 0);
    EXPECT_EQ(TextOf(IDC_EZD_DATE), L"--/--/-- --:--:--");
    EXPECT_EQ(TextOf(IDC_EZD_TIME), L" 00 : 00 : 00 : 00 ");
    EXPECT_EQ(TextOf(IDC_EZD_DATE_LABEL), Text(IDS_CAPTURE_SHOOTING_DATE) + L" :");

    // Devices present now merge into the list: new ones added, gone ones removed.
    CComboBox& combo = page->m_cmbDevice;
    CCaptureDeviceList present;
    present.Add(NewCaptureDeviceEntry(L"USB Video", L"Composite", L"\\\\?\\usb#1", 2, 1));
    present.Add(NewCaptureDeviceEntry(L"Second Cam", L"Second Cam", L"\\\\?\\dv#2", 1, -1));
    page->SendMessage(UWM_CHECK_DEVICE_MESSAGE, reinterpret_cast<WPARAM>(&present), 0);
    ASSERT_EQ(combo.GetCount(), 2);
    EXPECT_EQ(page->GetDeviceList().GetSize(), 2);
    CString text;
    combo.GetLBText(0, text);
    EXPECT_EQ(W(text), L"USB Video");
    ClearCaptureDeviceList(&present);
    present.Add(NewCaptureDeviceEntry(L"Second Cam", L"Second Cam", L"\\\\?\\dv#2", 1, -1));
    page->SendMessage(UWM_CHECK_DEVICE_MESSAGE, reinterpret_cast<WPARAM>(&present), 0);
    ASSERT_EQ(combo.GetCount(), 1);
    combo.GetLBText(0, text);
    EXPECT_EQ(W(text), L"Second Cam");
    ASSERT_EQ(page->GetDeviceList().GetSize(), 1);
    EXPECT_EQ(std::wstring(page->GetDeviceList()[0]->szDevicePath), L"\\\\?\\dv#2");
    ClearCaptureDeviceList(&present);

    // Enter, Escape and Space are swallowed.
    for (UINT vk : {UINT(VK_RETURN), UINT(VK_ESCAPE), UINT(VK_SPACE)}) {
        MSG key = KeyDown(page->GetDlgItem(IDC_EZD_AUTO)->m_hWnd, vk);
        EXPECT_TRUE(page->PreTranslateMessage(&key)) << vk;
    }
    page->SendMessage(UWM_DEVICE_SEARCH_START, 0, 0);
    ASSERT_NE(page->GetMessagePanel(), nullptr);
    EXPECT_EQ(W(page->GetMessagePanel()->GetText()), Text(IDS_CAPTURE_SEARCHING));
    Pump();
    // The notice is a window of its own over the page.
    plat::gui::test::SaveDesktopPng(PngPath("wizard_dvcap_search.png"));
    page->SendMessage(UWM_DEVICE_SEARCH_END, 0, 0);
    EXPECT_FALSE(page->GetMessagePanel()->IsWindowVisible());
    EXPECT_TRUE(combo.IsWindowEnabled());

    // On to the writing page and back: the page shows again with the same machine, and no
    // recording made no title.
    ClickItem(frame_->m_hWnd, IDC_EZ_NEXT);
    Pump();
    EXPECT_EQ(frame_->GetPageManager().GetCurrentIndex(), 3);
    EXPECT_FALSE(page->IsWindowVisible());
    EXPECT_EQ(frame_->m_bContentCommitted, 1);
    ClickItem(frame_->m_hWnd, IDC_EZ_BACK);
    Pump();
    EXPECT_EQ(frame_->GetPageManager().GetCurrentPage(), page) << "the page can be entered again";
    EXPECT_TRUE(page->IsWindowVisible());
    EXPECT_EQ(page->GetStateMachine(), machine) << "without a new device search";
    EXPECT_EQ(frame_->GetRootMenu()->GetButtonCount(), 0);
}

TEST_F(DVCapPage, LostDeviceWaitsOnATimerAndSearchesAgain)
{
    captest::Devices(0, 0, 0);
    Enter(L"disc");
    CCaptureTimer* lost = page->GetStateMachine();
    ASSERT_NE(lost, nullptr);
    page->SendMessage(UWM_CAPTURE_DEVICE_LOST, 0, 0);
    EXPECT_TRUE(page->IsRestartPending());
    EXPECT_FALSE(page->GetDlgItem(IDC_EZD_PLAY)->IsWindowEnabled());
    // The page answers meanwhile: a click does its work while the wait runs.
    page->SendMessage(UWM_CAPTURE_PREV_DRAW, 1, CTimeCode::Pack(0, 0, 1, 2));
    EXPECT_EQ(TextOf(IDC_EZD_POSITION), L" 00 : 00 : 01 : 02 ");
    EXPECT_TRUE(captest::PumpUntil([&] { return !page->IsRestartPending(); }, 5000));
    EXPECT_NE(page->GetStateMachine(), nullptr) << "a new machine searches again";
}

TEST_F(DVCapPage, DeckRecordingByClicksWithTheQuestionAndAChapterRow)
{
    // A tape deck whose recording date jumps by a day at frame 60 (2 s in).
    captest::Devices(1, 0, 0);
    captest::SetSimulation(L"SimulatedDVDate", 1230000000);
    captest::SetSimulationText(L"SimulatedDVBreaks", L"60:86400");
    Enter(L"Holiday");
    ASSERT_TRUE(captest::PumpUntil(
        [&] { return page->GetDeviceStatus() == CEZWizardDVCap::STATUS_DECK && page->m_cmbDevice.GetCount() > 0; },
        10000));
    EXPECT_EQ(page->m_cmbDevice.GetCurSel(), 0);
    EXPECT_TRUE(Enabled(IDC_EZD_PLAY));
    EXPECT_TRUE(Enabled(IDC_EZD_AUTO));
    EXPECT_TRUE(Visible(IDC_EZD_AUTO));
    EXPECT_FALSE(Visible(IDC_EZD_END_AUTO));
    CString name;
    page->GetVideoWindow()->GetWindowText(name);
    EXPECT_EQ(W(name), L"OLWNDW");
    plat::gui::test::PumpFor(300);
    SaveWindow(main_.m_hWnd, "wizard_dvcap_deck.png");

    // The file of the disc title exists: the question, and Cancel starts nothing.
    const std::string file = capture + "/Holiday.mpg";
    std::ofstream(file) << "old";
    {
        BoxAnswers boxes({IDCANCEL});
        ClickItem(page->m_hWnd, IDC_EZD_AUTO);
        Pump();
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_EQ(boxes.Texts()[0], Text(IDS_CAPTURE_FILE_EXISTS));
    }
    EXPECT_FALSE(page->IsRecording());
    EXPECT_TRUE(Visible(IDC_EZD_AUTO));
    EXPECT_TRUE(Enabled(IDC_EZD_AUTO));
    EXPECT_TRUE(frame_->m_btnNext.IsWindowEnabled());

    // OK records over it.
    {
        BoxAnswers boxes({IDOK});
        ClickItem(page->m_hWnd, IDC_EZD_AUTO);
        Pump();
        EXPECT_EQ(boxes.Texts().size(), 1u);
    }
    ASSERT_TRUE(page->IsRecording());
    EXPECT_TRUE(Visible(IDC_EZD_END_AUTO));
    EXPECT_FALSE(Visible(IDC_EZD_AUTO));
    EXPECT_FALSE(frame_->m_btnNext.IsWindowEnabled()) << "the frame waits while recording";
    EXPECT_FALSE(Enabled(IDC_EZD_PLAY));
    EXPECT_EQ(W(page->GetStateMachine()->GetPath()), W(frametest::Win(capture) + L"\\Holiday.mpg"));
    ASSERT_TRUE(captest::PumpUntil([&] { return page->GetStateMachine()->IsCaptureRunning(); }, 5000));
    ASSERT_TRUE(captest::PumpUntil([&] { return page->m_lstChapters.GetItemCount() > 0; }, 15000));
    plat::gui::test::PumpFor(600);
    SaveWindow(main_.m_hWnd, "wizard_dvcap_recording.png");
    EXPECT_NE(TextOf(IDC_EZD_TIME), L" 00 : 00 : 00 : 00 ") << "the time display runs while recording";
    ClickItem(page->m_hWnd, IDC_EZD_END_AUTO);
    Pump();
    EXPECT_FALSE(page->IsRecording());
    EXPECT_FALSE(page->GetStateMachine()->IsCaptureRunning()) << "the stop is carried out at once";
    EXPECT_TRUE(Visible(IDC_EZD_AUTO));
    EXPECT_FALSE(Visible(IDC_EZD_END_AUTO));
    EXPECT_TRUE(frame_->m_btnNext.IsWindowEnabled());

    // The row holds the date after the break and its place in the recording, about 2 s in.
    ASSERT_EQ(page->m_lstChapters.GetItemCount(), 1);
    std::tm after{};
    const std::time_t at = 1230000000 + 2 + 86400;
    gmtime_r(&at, &after);  // the simulated tape writes its dates as UTC fields
    const std::wstring date = W(page->m_lstChapters.GetItemText(0, 0));
    wchar_t expected[32];
    std::swprintf(expected, 32, L"%04d/%02d/%02d ", after.tm_year + 1900, after.tm_mon + 1, after.tm_mday);
    EXPECT_EQ(date.substr(0, 11), expected) << date;
    EXPECT_EQ(date.back(), L' ');
    const std::wstring position = W(page->m_lstChapters.GetItemText(0, 1));
    EXPECT_EQ(position.substr(0, 12), L" 00 : 00 : 0") << position;
    ASSERT_EQ(page->GetRecordings().size(), 1u);
    const CEZWizardDVCap::Recording& r = page->GetRecordings()[0];
    EXPECT_EQ(W(r.path), W(frametest::Win(capture) + L"\\Holiday.mpg"));
    ASSERT_EQ(r.breaks.size(), 1u);
    EXPECT_GT(r.breaks[0], 10000000);
    EXPECT_LT(r.breaks[0], 30000000);
    EXPECT_GT(std::filesystem::file_size(file), 3u);
}

TEST_F(DVCapPage, DeviceLostInsideTheMachinesEventsIsWaitedFor)
{
    // A tuner card unplugged while its machine records: the machine reports the loss from
    // inside its graph's event handling, which goes on when the report returns, so the page
    // deletes the machine only when the wait is over.
    captest::Devices(0, 0, 1);
    Enter(L"disc");
    ASSERT_TRUE(captest::PumpUntil([&] { return page->GetDeviceStatus() == CEZWizardDVCap::STATUS_TUNER; }, 10000));
    CCaptureTimer* machine = page->GetStateMachine();
    machine->SetFileName(frametest::Win(capture) + L"\\", L"tuner");
    machine->SetCommand(CAPTURE_CMD_START_RECORDING);
    ASSERT_TRUE(captest::PumpUntil([&] { return machine->IsCaptureRunning(); }, 5000));
    plat::media::SetCaptureDevicePlugged(PLAT_SIMULATED_TUNER_PATH, false);
    const bool lost = captest::PumpUntil([&] { return page->IsRestartPending(); }, 8000);
    plat::media::SetCaptureDevicePlugged(PLAT_SIMULATED_TUNER_PATH, true);
    ASSERT_TRUE(lost);
    EXPECT_TRUE(captest::PumpUntil([&] { return !page->IsRestartPending(); }, 5000));
    EXPECT_TRUE(captest::PumpUntil([&] { return page->GetDeviceStatus() == CEZWizardDVCap::STATUS_TUNER; }, 10000))
        << "found again by a new machine";
}

}  // namespace dvcap_page_test

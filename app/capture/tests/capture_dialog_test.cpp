// The capture window: file names by output, the info label, the segment files the start
// checks, device identity; and with the simulated devices: the device search into the DV
// deck or tuner panel, a recording started and ended by posted clicks, the existing-file
// question, keys that must do nothing, and devices plugged in and out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/capture/capture_dialog.h"
#include "app/capture/tests/capture_test_support.h"
#include "app/base/ui_language.h"
#include "app/dialogs/tests/layout_check.h"
#include "app/dialogs/message_dlg.h"
#include "app/frame/sys_settings.h"
#include "app/resources/resource_ids.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/user/test_input.h"
#include "platform/base/text.h"
#include "testing/locale_guard.h"

namespace capture_dialog_test {

using plat::gui::test::PumpMessages;

std::string PngPath(const std::string& name)
{
    const char* env = std::getenv("DVDSUITE_PNG_DIR");
    const char* root = std::getenv("DVDSUITE_TEST_ROOT");
    return std::string(env ? env : (root ? root : "/tmp")) + "/" + name;
}

// Output settings for one test, restored afterwards.
struct Output {
    int type, quality;
    Output(int encodeType, int captureQuality)
    {
        CSysSettings* s = CSysSettings::GetInstance();
        type = s->m_nEncodeType;
        quality = s->m_nCaptureQuality;
        s->m_nEncodeType = encodeType;
        s->m_nCaptureQuality = captureQuality;
    }
    ~Output()
    {
        CSysSettings* s = CSysSettings::GetInstance();
        s->m_nEncodeType = type;
        s->m_nCaptureQuality = quality;
    }
};

TEST(CaptureWindowNames, DefaultNameInfoLabelAndSegmentFiles)
{
    std::tm t{};
    t.tm_year = 108;
    t.tm_mon = 4;
    t.tm_mday = 31;
    t.tm_hour = 14;
    t.tm_min = 3;
    t.tm_sec = 59;
    EXPECT_EQ(std::wstring(CCaptureDialog::DefaultFileName(&t).GetString()), L"CAP08_05_31_14_03_59");
    EXPECT_TRUE(CCaptureDialog::DefaultFileName(nullptr).IsEmpty());

    struct Info {
        BOOL hdv, mpeg2;
        int quality;
        const wchar_t* text;
    };
    const Info infos[] = {
        {FALSE, TRUE, 1, L"ビデオ\nMPEG2 ビットレート\n6000kbps\nオーディオ\nビットレート\n224kbps"},
        {FALSE, TRUE, 0, L"ビデオ\nMPEG2 ビットレート\n8000kbps\nオーディオ\nビットレート\n320kbps"},
        {FALSE, TRUE, 2, L"ビデオ\nMPEG2 ビットレート\n4500kbps\nオーディオ\nビットレート\n128kbps"},
        {TRUE, TRUE, 1, L"Mpeg-TS"},
        {FALSE, FALSE, 1, L"ビデオ\nAVI"},
    };
    for (const Info& i : infos)
        EXPECT_EQ(std::wstring(CCaptureDialog::OutputInfoText(i.hdv, i.mpeg2, i.quality).GetString()), i.text);

    CStringArray files;
    CCaptureDialog::SegmentFiles(L"C:\\cap\\CAP08_05_31_14_03_59.mpg", 3, &files);
    ASSERT_EQ(files.GetSize(), 3);
    EXPECT_EQ(std::wstring(files[0].GetString()), L"C:\\cap\\CAP08_05_31_14_03_59_01.mpg");
    EXPECT_EQ(std::wstring(files[1].GetString()), L"C:\\cap\\CAP08_05_31_14_03_59_02.mpg");
    EXPECT_EQ(std::wstring(files[2].GetString()), L"C:\\cap\\CAP08_05_31_14_03_59_03.mpg");
    CCaptureDialog::SegmentFiles(L"C:\\cap\\take.avi", 0, &files);
    ASSERT_EQ(files.GetSize(), 1);
    EXPECT_EQ(std::wstring(files[0].GetString()), L"C:\\cap\\take.avi");
}

TEST(CaptureWindowNames, SameDeviceComparesKindNamesPathAndRoute)
{
    std::unique_ptr<CaptureDeviceEntry> a(NewCaptureDeviceEntry(L"Card", L"Tuner", L"\\\\?\\card", 2, 0));
    struct Case {
        const wchar_t* name;
        const wchar_t* input;
        const wchar_t* path;
        int kind, route;
        bool same;
    };
    const Case cases[] = {
        {L"Card", L"Tuner", L"\\\\?\\card", 2, 0, true},   {L"Card", L"Tuner", L"\\\\?\\card", 2, 1, false},
        {L"card", L"Tuner", L"\\\\?\\card", 2, 0, false},  {L"Card", L"Video", L"\\\\?\\card", 2, 0, false},
        {L"Card", L"Tuner", L"\\\\?\\other", 2, 0, false}, {L"Card", L"Tuner", L"\\\\?\\card", 1, 0, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CaptureDeviceEntry> b(NewCaptureDeviceEntry(c.name, c.input, c.path, c.kind, c.route));
        EXPECT_EQ(bool(CCaptureDialog::IsSameDevice(a.get(), b.get())), c.same) << c.name << " " << c.route;
    }
    // Devices used directly ignore the route.
    std::unique_ptr<CaptureDeviceEntry> d1(NewCaptureDeviceEntry(L"DV", L"DV", L"p", 1, -1));
    std::unique_ptr<CaptureDeviceEntry> d2(NewCaptureDeviceEntry(L"DV", L"DV", L"p", 1, 3));
    EXPECT_TRUE(CCaptureDialog::IsSameDevice(d1.get(), d2.get()));
}

struct PeekBox : CMessageDlg {
    using CMessageDlg::m_strText;
};

class CaptureWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::string(std::getenv("DVDSUITE_TEST_ROOT") ? std::getenv("DVDSUITE_TEST_ROOT") : "/tmp") +
                 "/capture_window";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(main.CreateEx(0, AfxRegisterWndClass(0), L"main", WS_POPUP | WS_VISIBLE, CRect(0, 0, 1024, 768),
                                  nullptr, 0));
    }
    void Open(int tvSystem = TV_SYSTEM_NTSC)
    {
        dialog = std::make_unique<CCaptureDialog>(CString(folder.c_str()), &main, tvSystem);
        ASSERT_TRUE(dialog->Create(&main));
        dialog->SetWindowPos(nullptr, 5, 29, CCaptureDialog::kWidth, CCaptureDialog::kHeight, SWP_NOZORDER);
        dialog->SetRestartDelay(300);
        dialog->StartDeviceSearch();
        dialog->ShowWindow(SW_SHOW);
        PumpMessages();
    }
    void TearDown() override
    {
        if (dialog) {
            dialog->StopStateMachine();
            dialog.reset();
        }
        main.DestroyWindow();
        PumpMessages();
    }
    bool WaitPanel(int mode)
    {
        return captest::PumpUntil(
            [&] { return dialog->GetPanelMode() == mode && dialog->DeviceCombo().GetCount() > 0; }, 8000);
    }
    void ClickControl(UINT id)
    {
        CRect box;
        dialog->GetDlgItem(id)->GetWindowRect(&box);
        const CPoint c = box.CenterPoint();
        plat::gui::test::Click(c.x, c.y);
    }
    bool Visible(UINT id) { return dialog->GetDlgItem(id)->IsWindowVisible(); }
    // Every line of the info label's text, in the label's own font, lies inside the label.
    void ExpectInfoFits()
    {
        CWnd* label = dialog->GetDlgItem(IDC_CAP_INFO);
        CString info;
        static_cast<CColorStatic*>(label)->GetText(info);
        CRect box;
        label->GetClientRect(&box);
        CClientDC dc(label);
        HFONT font = reinterpret_cast<HFONT>(label->SendMessage(WM_GETFONT));
        HGDIOBJ old = font ? ::SelectObject(dc.GetSafeHdc(), font) : nullptr;
        RECT need = {0, 0, box.Width(), 0};
        dc.DrawText(info, &need, DT_CALCRECT);
        if (old) ::SelectObject(dc.GetSafeHdc(), old);
        EXPECT_LE(need.bottom, box.Height()) << "the last line of the info label is cut";
        EXPECT_LE(need.right, box.Width());
    }
    // The window as shown, painted, with every window inside it: the faults a user sees.
    void ExpectShownWhole()
    {
        ::RedrawWindow(dialog->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        PumpMessages();
        for (const layoutcheck::Fault& f : layoutcheck::ShownFaults(dialog->m_hWnd))
            ADD_FAILURE() << layoutcheck::Describe({f});
    }
    // Queues an answer for the next message box and records its text.
    std::shared_ptr<std::vector<std::wstring>> Answer(int answer)
    {
        auto texts = std::make_shared<std::vector<std::wstring>>();
        plat::gui::RunWhenIdle([texts, answer] {
            HWND box = ::GetActiveWindow();
            if (auto* dlg = dynamic_cast<CMessageDlg*>(CWnd::FromHandlePermanent(box))) {
                texts->push_back(std::wstring((dlg->*(&PeekBox::m_strText)).GetString()));
                ::SendMessageW(box, WM_COMMAND, answer, 0);
            }
        });
        return texts;
    }

    std::string folder;
    CWnd main;
    std::unique_ptr<CCaptureDialog> dialog;
};

TEST_F(CaptureWindow, FileNameTakesTheOutputsExtension)
{
    Open();
    struct Case {
        int type;
        const wchar_t* stored;
        const wchar_t* name;
    };
    const Case cases[] = {
        {1, L"Holiday.avi", L"Holiday.mpg"},
        {0, L"Holiday.avi", L"Holiday.avi"},
        {0, L"Holiday.mpg", L"Holiday.avi"},
        {1, L"a.b.c", L"a.b.mpg"},
        {1, L".hidden", L".hidden.mpg"},
        {0, L"CAP08_05_31_14_03_59", L"CAP08_05_31_14_03_59.avi"},
    };
    for (const Case& c : cases) {
        Output output(c.type, 1);
        dialog->SetFileName(c.stored);
        EXPECT_EQ(std::wstring(dialog->GetFileName().GetString()), c.name) << c.stored;
    }
    EXPECT_EQ(std::wstring(dialog->GetFolderPath().GetString()), std::wstring(CString(folder.c_str()) + L"\\"));
}

// The window speaks the program's language in any locale, and its file field shows the
// file-system path of the file the capture goes to.
TEST_F(CaptureWindow, SpeaksTheProgramsLanguageAndShowsTheFileSystemPath)
{
    for (const char* locale : {"C.UTF-8", "ja_JP.UTF-8"}) {
        SCOPED_TRACE(locale);
        testsupport::ScopedLocale scoped(locale);
        ASSERT_TRUE(UseProgramLanguage());
        Open();
        CString label, file;
        dialog->GetDlgItem(IDC_CAP_FILE_LABEL)->GetWindowText(label);
        dialog->GetDlgItem(IDC_CAP_FILE)->GetWindowText(file);
        auto* start = static_cast<CBmpMaskTextButton*>(dialog->GetDlgItem(IDC_CAP_START));
        auto* end = static_cast<CBmpMaskTextButton*>(dialog->GetDlgItem(IDC_CAP_END));
        EXPECT_EQ(std::wstring(label.GetString()), L"ファイル名");
        EXPECT_EQ(std::wstring(start->GetCaption().GetString()), L"キャプチャ開始");
        EXPECT_EQ(std::wstring(end->GetCaption().GetString()), L"キャプチャ終了");
        EXPECT_EQ(std::wstring(file.GetString()),
                  plat::Utf8ToWide(folder + "/") + dialog->GetFileName().GetString());
        PumpMessages();
        // The label draws on the window's own panel, not on what lay under the window before
        // it opened (the window clips its children, so it paints nothing under the label).
        ::RedrawWindow(dialog->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        PumpMessages();
        CWnd* fileLabel = dialog->GetDlgItem(IDC_CAP_FILE_LABEL);
        CRect place;
        fileLabel->GetWindowRect(&place);
        dialog->ScreenToClient(&place);
        const uint32_t panel = plat::gui::test::ClientPixel(dialog->m_hWnd, place.left - 1, place.bottom - 1);
        EXPECT_EQ(plat::gui::test::ClientPixel(fileLabel->m_hWnd, 0, place.Height() - 1), panel);
        plat::gui::test::SaveWindowPng(dialog->m_hWnd,
                                       PngPath(std::string("capture_window_") + (locale[0] == 'C' ? "c" : "ja") + ".png"));
        dialog->StopStateMachine();
        dialog.reset();
        PumpMessages();
    }
    SetProcessPreferredUILanguages(MUI_LANGUAGE_ID, nullptr, nullptr);
}

TEST_F(CaptureWindow, DeckRecordingStartsAndEndsByClicks)
{
    captest::Devices(1, 0, 0);
    // A tape shot on 2 July 2008 (the day in any time zone), without a break.
    captest::SetSimulation(L"SimulatedDVDate", 1215000000);
    struct Undate {
        ~Undate() { captest::SetSimulation(L"SimulatedDVDate", 0); }
    } undate;
    Output output(1, 1);
    Open();
    ASSERT_TRUE(WaitPanel(CCaptureDialog::PANEL_DECK));
    ASSERT_TRUE(captest::PumpUntil([&] { return dialog->GetDlgItem(IDC_CAP_START)->IsWindowEnabled(); }, 5000));
    EXPECT_TRUE(dialog->GetCameraPanel()->IsWindowVisible());
    EXPECT_FALSE(dialog->GetTunerPanel()->IsWindowVisible());
    EXPECT_EQ(dialog->GetCurrentDevice().nEntryKind, CAPTURE_SOURCE_DV);
    CString info;
    static_cast<CColorStatic*>(dialog->GetDlgItem(IDC_CAP_INFO))->GetText(info);
    EXPECT_EQ(std::wstring(info.GetString()), std::wstring(CCaptureDialog::OutputInfoText(FALSE, TRUE, 1).GetString()));
    plat::gui::test::PumpFor(300);
    plat::gui::test::SaveWindowPng(dialog->m_hWnd, PngPath("capture_window_deck.png"));

    // Enter, Escape and Space change nothing.
    for (UINT vk : {UINT(VK_RETURN), UINT(VK_ESCAPE), UINT(VK_SPACE)}) {
        dialog->GetDlgItem(IDC_CAP_START)->SetFocus();
        plat::gui::InputKey(vk, true);
        plat::gui::InputKey(vk, false);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (AfxPreTranslateTree(nullptr, &msg)) continue;
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        EXPECT_TRUE(::IsWindow(dialog->m_hWnd));
        EXPECT_TRUE(Visible(IDC_CAP_START)) << vk;
        EXPECT_FALSE(Visible(IDC_CAP_END)) << vk;
    }

    dialog->SetFileName(L"Holiday.avi");
    ClickControl(IDC_CAP_START);
    EXPECT_FALSE(Visible(IDC_CAP_START));
    EXPECT_TRUE(Visible(IDC_CAP_END));
    EXPECT_FALSE(dialog->DeviceCombo().IsWindowEnabled());
    EXPECT_FALSE(dialog->GetCameraPanel()->TransportButton(4).IsWindowEnabled());
    ASSERT_TRUE(captest::PumpUntil([&] { return dialog->GetStateMachine()->IsCaptureRunning(); }, 5000));
    plat::gui::test::PumpFor(1500);
    ClickControl(IDC_CAP_END);
    EXPECT_TRUE(Visible(IDC_CAP_START));
    EXPECT_FALSE(Visible(IDC_CAP_END));
    EXPECT_TRUE(dialog->DeviceCombo().IsWindowEnabled());
    ASSERT_TRUE(captest::PumpUntil([&] { return !dialog->GetStateMachine()->IsCaptureRunning(); }, 5000));
    // The shooting-date list holds the recorded scene, by the date of its first frame.
    CListCtrl& dates = dialog->GetCameraPanel()->DateList();
    ASSERT_EQ(dates.GetItemCount(), 1);
    EXPECT_EQ(std::wstring(dates.GetItemText(0, 0).GetString()).rfind(L"2008/07/0", 0), 0u)
        << dates.GetItemText(0, 0).GetString();
    const std::string recorded = folder + "/Holiday.mpg";
    ASSERT_TRUE(std::filesystem::exists(recorded));
    EXPECT_GT(std::filesystem::file_size(recorded), 0u);
    // After the end a new default name.
    EXPECT_EQ(std::wstring(dialog->GetFileName().GetString()).rfind(L"CAP", 0), 0u);

    // The same name again: the question, and Cancel starts nothing.
    dialog->SetFileName(L"Holiday.avi");
    auto texts = Answer(IDCANCEL);
    ClickControl(IDC_CAP_START);
    ASSERT_EQ(texts->size(), 1u);
    CString question;
    question.LoadString(IDS_CAPTURE_FILE_EXISTS);
    EXPECT_EQ((*texts)[0], std::wstring(question.GetString()));
    EXPECT_TRUE(Visible(IDC_CAP_START));
    EXPECT_FALSE(dialog->GetStateMachine()->IsCaptureRunning());
}

TEST_F(CaptureWindow, AutomaticCaptureAsksOnceForTheFirstSegmentFound)
{
    captest::Devices(1, 0, 0);
    Output output(1, 1);
    Open();
    ASSERT_TRUE(WaitPanel(CCaptureDialog::PANEL_DECK));
    dialog->SetFileName(L"CAP08_05_31_14_03_59.mpg");
    // Segments 2 and 3 exist; one question, about them all.
    for (const char* n : {"_02", "_03"})
        std::ofstream(folder + "/CAP08_05_31_14_03_59" + n + ".mpg") << "x";
    CRect box;
    dialog->GetCameraPanel()->ModeButton(2).GetWindowRect(&box);
    plat::gui::test::Click(box.CenterPoint().x, box.CenterPoint().y);
    EXPECT_EQ(dialog->GetCaptureMode(), 1);
    auto texts = Answer(IDCANCEL);
    ClickControl(IDC_CAP_START);
    EXPECT_EQ(texts->size(), 1u);
    EXPECT_TRUE(Visible(IDC_CAP_START));
}

TEST_F(CaptureWindow, TunerPanelAndTheSearchNotice)
{
    captest::Devices(0, 0, 1);
    ASSERT_TRUE(UseProgramLanguage());
    Open();
    dialog->SendMessage(UWM_DEVICE_SEARCH_START, 0, 0);
    ASSERT_NE(dialog->GetMessagePanel(), nullptr);
    EXPECT_TRUE(dialog->GetMessagePanel()->IsWindowVisible());
    PumpMessages();
    plat::gui::test::SaveDesktopPng(PngPath("capture_window_search.png"));
    ASSERT_TRUE(WaitPanel(CCaptureDialog::PANEL_TUNER));
    // The notice goes when the search ends, which may come a little after the panel shows.
    EXPECT_TRUE(captest::PumpUntil([&] { return !dialog->GetMessagePanel()->IsWindowVisible(); }, 5000));
    EXPECT_TRUE(dialog->GetTunerPanel()->IsWindowVisible());
    EXPECT_FALSE(dialog->GetCameraPanel()->IsWindowVisible());
    plat::gui::test::PumpFor(300);
    // The start button and the info label stand over the tuner panel.
    const CPoint start(915, 617);
    EXPECT_EQ(::ChildWindowFromPointEx(dialog->m_hWnd, start, CWP_SKIPINVISIBLE), dialog->GetDlgItem(IDC_CAP_START)->m_hWnd);
    // The six lines of an MPEG-2 output fit the label's smaller place over the tuner panel.
    Output output(1, 1);
    dialog->UpdateOutputInfo();
    ExpectInfoFits();
    plat::gui::test::SaveWindowPng(dialog->m_hWnd, PngPath("capture_window_tuner.png"));
    // The window as shown over the tuner panel, and the panel itself, are whole, every
    // control in them named for a screen reader.
    ExpectShownWhole();
}

// The time code on show belongs to the device on show: a deck's recording left on it goes
// when the tuner's page comes, and when the window searches the devices anew.
TEST_F(CaptureWindow, TheTimeCodeOfAnEarlierRecordingGoesWithItsPage)
{
    captest::Devices(1, 0, 1);
    Open();
    ASSERT_TRUE(WaitPanel(CCaptureDialog::PANEL_DECK));
    const capdraw::TimeFields zero{};
    const capdraw::TimeFields recorded = capdraw::ElapsedTimeCode(65 * 1000 + 500, TV_SYSTEM_NTSC);
    ASSERT_NE(recorded, zero);
    dialog->SendMessage(UWM_PREVIEW_TIMER_DRAW, 1, 65 * 1000 + 500);
    EXPECT_EQ(dialog->Drawing().GetTimeCode(), recorded);

    int tuner = -1;
    for (int i = 0; i < dialog->DeviceCombo().GetCount(); ++i) {
        auto* entry = reinterpret_cast<CaptureDeviceEntry*>(dialog->DeviceCombo().GetItemData(i));
        if (entry && tuner < 0 && std::wstring(entry->szInputName).find(L"Tuner") != std::wstring::npos) tuner = i;
    }
    ASSERT_GE(tuner, 0) << "the simulated card's tuner input is listed";
    dialog->DeviceCombo().SetCurSel(tuner);
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CAP_DEVICE, CBN_SELCHANGE),
                        reinterpret_cast<LPARAM>(dialog->DeviceCombo().m_hWnd));
    ASSERT_TRUE(captest::PumpUntil([&] { return dialog->GetPanelMode() == CCaptureDialog::PANEL_TUNER; }, 8000));
    EXPECT_EQ(dialog->Drawing().GetTimeCode(), zero) << "the tuner's page";
    plat::gui::test::SaveWindowPng(dialog->m_hWnd, PngPath("capture_window_tuner_after_deck.png"));

    dialog->SendMessage(UWM_PREVIEW_TIMER_DRAW, 1, 65 * 1000 + 500);
    dialog->StopStateMachine();
    dialog->StartDeviceSearch();
    EXPECT_EQ(dialog->Drawing().GetTimeCode(), zero) << "a new search";
}

TEST_F(CaptureWindow, DevicesPluggedInAndOutUpdateTheCombo)
{
    captest::Devices(1, 0, 0);
    Open();
    ASSERT_TRUE(WaitPanel(CCaptureDialog::PANEL_DECK));
    const int before = dialog->DeviceCombo().GetCount();
    auto* known = reinterpret_cast<CaptureDeviceEntry*>(dialog->DeviceCombo().GetItemData(0));
    CCaptureDeviceList present;
    present.Add(NewCaptureDeviceEntry(known->szName, known->szInputName, known->szDevicePath, known->nEntryKind,
                                      known->nRouteIndex));
    present.Add(NewCaptureDeviceEntry(L"USB Video", L"Composite", L"\\\\?\\usb#1", 2, 1));
    present.Add(NewCaptureDeviceEntry(L"Second Cam", L"Second Cam", L"\\\\?\\dv#2", 1, -1));
    dialog->SendMessage(UWM_CHECK_DEVICE_MESSAGE, reinterpret_cast<WPARAM>(&present), 0);
    ASSERT_EQ(dialog->DeviceCombo().GetCount(), before + 2);
    CString text;
    dialog->DeviceCombo().GetLBText(before, text);
    EXPECT_EQ(std::wstring(text.GetString()), L"USB Video");  // the plain name, also for an input
    EXPECT_EQ(dialog->GetDeviceList().GetSize(), before + 2);

    // Both new ones unplugged at once.
    ClearCaptureDeviceList(&present);
    present.Add(NewCaptureDeviceEntry(known->szName, known->szInputName, known->szDevicePath, known->nEntryKind,
                                      known->nRouteIndex));
    dialog->SendMessage(UWM_CHECK_DEVICE_MESSAGE, reinterpret_cast<WPARAM>(&present), 0);
    EXPECT_EQ(dialog->DeviceCombo().GetCount(), before);
    EXPECT_EQ(dialog->GetDeviceList().GetSize(), before);
    // Each row that stays still holds an entry of the list (an unplugged row took its own).
    for (int i = 0; i < dialog->DeviceCombo().GetCount(); ++i) {
        auto* entry = reinterpret_cast<CaptureDeviceEntry*>(dialog->DeviceCombo().GetItemData(i));
        bool listed = false;
        for (INT_PTR j = 0; j < dialog->GetDeviceList().GetSize() && !listed; ++j)
            listed = dialog->GetDeviceList()[j] == entry;
        EXPECT_TRUE(listed) << "row " << i;
    }
    ClearCaptureDeviceList(&present);

    // The current source chosen again does nothing.
    CCaptureTimer* machine = dialog->GetStateMachine();
    dialog->DeviceCombo().SetCurSel(0);
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CAP_DEVICE, CBN_SELCHANGE),
                        reinterpret_cast<LPARAM>(dialog->DeviceCombo().m_hWnd));
    EXPECT_EQ(dialog->GetStateMachine(), machine);
}

TEST_F(CaptureWindow, ControlCodesBecomeCommandsAndEncodeSettingsRefreshTheLabel)
{
    captest::Devices(1, 0, 0);
    ASSERT_TRUE(UseProgramLanguage());
    Open();
    ASSERT_TRUE(WaitPanel(CCaptureDialog::PANEL_DECK));
    CCaptureTimer* machine = dialog->GetStateMachine();
    machine->KillTimer(CaptureTimerId);
    dialog->SendMessage(UWM_CONTROL_MESSAGE, 4, 0);
    EXPECT_EQ(machine->GetCommand(), CAPTURE_CMD_PLAY);
    dialog->SendMessage(UWM_CONTROL_MESSAGE, 9, 0);
    EXPECT_EQ(machine->GetCommand(), CAPTURE_CMD_PLAY);
    dialog->SendMessage(UWM_SELECT_DIALOG, CCaptureDialog::PANEL_NONE, 0);
    EXPECT_EQ(dialog->GetPanelMode(), CCaptureDialog::PANEL_DECK);
    dialog->SendMessage(UWM_PREVIEW_TIMER_DRAW, 1, 25 * 3600 * 1000 + 999);
    EXPECT_EQ(dialog->Drawing().GetTimeCode(), (capdraw::TimeFields{1, 0, 0, 29}));

    // The encode settings button runs the settings dialog the program gives, then shows the
    // label for the settings it left.
    int runs = 0;
    CCaptureDialog::SetSettingsRunner([&runs] {
        ++runs;
        CSysSettings::GetInstance()->m_nEncodeType = 1;
        CSysSettings::GetInstance()->m_nCaptureQuality = 1;
    });
    Output output(0, 1);
    ClickControl(IDC_CAP_ENCODE);
    CCaptureDialog::SetSettingsRunner(nullptr);
    EXPECT_EQ(runs, 1);
    CString info;
    static_cast<CColorStatic*>(dialog->GetDlgItem(IDC_CAP_INFO))->GetText(info);
    EXPECT_EQ(std::wstring(info.GetString()), std::wstring(CCaptureDialog::OutputInfoText(FALSE, TRUE, 1).GetString()));
    ExpectInfoFits();
    // The window as shown over the deck panel, and the panel itself, are whole, every
    // control in them named for a screen reader.
    ExpectShownWhole();
}

TEST_F(CaptureWindow, TunerUnpluggedWhileRecordingIsWaitedForOnATimer)
{
    // The machine reports the loss from inside its graph's event handling, which goes on when
    // the report returns: the window deletes the machine only when the wait is over (the
    // sanitized build saw the handling go on in freed memory).
    captest::Devices(0, 0, 1);
    Output output(0, 1);
    Open();
    ASSERT_TRUE(WaitPanel(CCaptureDialog::PANEL_TUNER));
    ASSERT_TRUE(captest::PumpUntil([&] { return dialog->GetDlgItem(IDC_CAP_START)->IsWindowEnabled(); }, 5000));
    dialog->SetFileName(L"tuner.avi");
    ClickControl(IDC_CAP_START);
    ASSERT_TRUE(captest::PumpUntil([&] { return dialog->GetStateMachine()->IsCaptureRunning(); }, 5000));
    // A slow machine (sanitizers under load) may see the loss late, or pump past the whole
    // wait in one go: a machine replaced by a new one also shows the loss was handled.
    const CCaptureTimer* recording = dialog->GetStateMachine();
    plat::media::SetCaptureDevicePlugged(PLAT_SIMULATED_TUNER_PATH, false);
    bool waiting = false;
    const bool lost = captest::PumpUntil([&] {
        waiting = dialog->IsRestartPending();
        return waiting || (dialog->GetStateMachine() && dialog->GetStateMachine() != recording);
    }, 30000);
    if (waiting) {
        EXPECT_EQ(dialog->DeviceCombo().GetCount(), 0);
        EXPECT_TRUE(Visible(IDC_CAP_START));
        EXPECT_FALSE(dialog->GetDlgItem(IDC_CAP_START)->IsWindowEnabled());
    }
    plat::media::SetCaptureDevicePlugged(PLAT_SIMULATED_TUNER_PATH, true);
    ASSERT_TRUE(lost);
    // Found again by a new machine once the wait is over.
    EXPECT_TRUE(captest::PumpUntil([&] { return !dialog->IsRestartPending(); }, 5000));
    EXPECT_TRUE(WaitPanel(CCaptureDialog::PANEL_TUNER));
}

}  // namespace capture_dialog_test

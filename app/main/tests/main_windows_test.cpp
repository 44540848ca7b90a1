// The update notice, the splash and the main window, driven headless by posted input and
// saved as PNG files (DVDSUITE_PNG_DIR, else the test root) for a person to look at.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "app/capture/capture_dialog.h"
#include "app/workflow/start_writing_dlg.h"
#include "app/workflow/dvd_writer_dialog.h"
#include "app/base/registered_messages.h"
#include "app/dialogs/message_dlg.h"
#include "app/dialogs/wizard_main_dlg.h"
#include "app/frame/sys_settings.h"
#include "app/editor/dvd_edit_dlg.h"
#include "app/editor/main_explorer_dialog.h"
#include "app/editor/main_font_dialog.h"
#include "app/editor/menu_edit_base_dlg.h"
#include "app/editor/edit_control_base_dlg.h"
#include "app/editor/menu_edit_ctrl_dlgs.h"
#include "app/editor/main_opening_mov_dlg.h"
#include "app/editor/menu_tree_dlg.h"
#include "app/main/main_dlg.h"
#include "app/main/splash_wnd.h"
#include "app/main/tests/main_test_support.h"
#include "app/main/update_dlg.h"
#include "app/model/item.h"
#include "app/model/slide.h"
#include "app/model/decoration.h"
#include "app/model/titles.h"
#include "app/resources/resource_ids.h"
#include "app/ui/display_wnd.h"
#include "app/ui/menu_edit_ctrl.h"
#include "app/wizard/ez_base_dlg.h"
#include "app/wizard/ez_flow_ctrl.h"
#include "app/wizard/ez_title_dlg.h"
#include "platform/base/text.h"
#include "platform/gui/comctl/winmenu.h"
#include "platform/gui/shell/commdlg.h"
#include "platform/gui/shell/shellapi.h"
#include "platform/gui/shell/winmem.h"
#include "platform/kernel/afxfile.h"
#include "platform/kernel/archive.h"
#include "platform/kernel/path.h"

using namespace maintest;

namespace {

// FindWindowW compares the whole caption, so the scripts below find the notice only while the
// dialog's title is exactly this text.
constexpr const wchar_t* kUpdateCaption = L"アップデータ情報";

// The text of the program's message box (a member the box keeps to itself).
struct MessageTextAccess : CMessageDlg {
    // The name goes through the derived struct, which is what lets it reach a member that
    // CMessageDlg does not open to others. The result is still a pointer to a member of
    // CMessageDlg, so it applies to a real message box that was never built as a
    // MessageTextAccess.
    static constexpr CString CMessageDlg::*kText = &MessageTextAccess::m_strText;
};
// Returns a copy, so the text stays readable after the box has closed. The pointer must not be
// null; the scripts get it from a dynamic_cast and call this only when the cast succeeds.
std::wstring MessageText(CMessageDlg* dlg) { return (dlg->*MessageTextAccess::kText).GetString(); }

// A whole project file saved by the model: `slideShows` slide-show titles on the root menu,
// the name and author the open dialog lists.
void WriteProjectFile(const std::string& native, const wchar_t* name, const wchar_t* author, int slideShows)
{
    // Begins without a manager, so titles of a project used earlier do not get into the file. A
    // caller loses whatever project was open, which is why the tests write their files before an
    // editor holds one.
    CDVDItemManager::DestroyInstance();
    CDVDItemManager* manager = CDVDItemManager::GetInstance(nullptr, CProjectSettings());
    manager->m_strProjectName = name;
    manager->m_strNote1 = author;
    // The project folder is the directory the file lies in, in Windows form: for a file
    // <root>/Trip/Trip.dfp it is the Windows path of <root>/Trip.
    manager->m_strProjectFolder = plat::ToWindowsPath(std::filesystem::path(native).parent_path().string()).c_str();
    // A count of 0 is allowed and gives a project without titles; the authoring test uses one to
    // make the editor's build refuse.
    for (int i = 0; i < slideShows; ++i) manager->GetTitleRoot()->AddSlideShow();
    manager->SaveProjectFile(plat::ToWindowsPath(native).c_str(), nullptr, nullptr);
    // Dropping the manager leaves the project on disk alone. The button counts checked later can
    // then come only from an editor that loaded the file, not from titles still in memory.
    CDVDItemManager::DestroyInstance();
}

// ---- Update notice ---------------------------------------------------------------------

using UpdateNotice = AppTest;

// Asks the static check directly, with no window. The row with 7 shows that a value other than 0
// hides the notice, not just the 1 that the tick box stores.
TEST_F(UpdateNotice, ShownWhileTheStoredValueIsZeroOrMissing)
{
    struct Case {
        int stored;  // -1: nothing stored
        BOOL shown;
    };
    for (const Case& c : {Case{-1, TRUE}, Case{0, TRUE}, Case{1, FALSE}, Case{7, FALSE}}) {
        // For -1 the whole Update key goes, since a value written as 0 is a different case from
        // one that was never written. Both must show the notice.
        if (c.stored >= 0) m_app.WriteProfileInt(L"Update", L"NotShow", c.stored);
        else ::RegDeleteKeyW(m_app.GetAppRegistryKey(), L"Update");
        EXPECT_EQ(CUpdateDlg::ShouldShowUpdateNotice(), c.shown) << c.stored;
    }
}

// The button and Enter both store the tick box, as 1 or 0, while Escape and WM_CLOSE leave the
// registry alone even when the box is ticked. The key is deleted before each case, so a value
// found afterwards was written by that case.
TEST_F(UpdateNotice, OnlyTheCloseButtonStoresTheBox)
{
    enum How { Button, Enter, Escape, CloseBox };
    struct Case {
        bool tick;
        How how;
        int stored;  // -1: nothing stored
    };
    // The unticked row expects 0 and not -1: closing with the button writes the value even when
    // there is nothing to suppress.
    const Case cases[] = {{true, Button, 1}, {true, Enter, 1}, {false, Button, 0},
                          {true, Escape, -1}, {true, CloseBox, -1}};
    for (const Case& c : cases) {
        ::RegDeleteKeyW(m_app.GetAppRegistryKey(), L"Update");
        Script script;
        // The predicate is polled from inside DoModal's loop until the dialog exists. The window
        // is looked up by caption in each step, so no handle is kept from one step to the next.
        script.Then("notice", [] { return FindTop(kUpdateCaption) != nullptr; }, [&] {
            HWND dlg = FindTop(kUpdateCaption);
            if (c.tick) ClickItem(dlg, IDC_UPDATE_NOT_SHOW);
        });
        // Ready at once, yet not the same as acting in the step above. Script queues one step per
        // idle turn, so the click on the tick box is handled before the input that closes the
        // dialog.
        script.Then("close", [] { return true; }, [&] {
            HWND dlg = FindTop(kUpdateCaption);
            // One row of the table fits this condition, so the picture is written once and shows
            // the box ticked.
            if (c.tick && c.how == Button) SaveWindow(dlg, "update_notice.png");
            switch (c.how) {
                case Button: ClickItem(dlg, IDOK); break;
                case Enter: Key(VK_RETURN); break;
                case Escape: Key(VK_ESCAPE); break;
                case CloseBox: ::PostMessageW(dlg, WM_CLOSE, 0, 0); break;
            }
        });
        // Start has to come before DoModal, which does not return until the dialog is closed. If a
        // step is not ready within the default 15000 ms, the script drops it and those after it,
        // and Missed names just the one it was waiting for.
        script.Start();
        CUpdateDlg notice;
        notice.DoModal();
        EXPECT_TRUE(script.Done()) << script.Missed();
        // GetProfileInt returns an unsigned value, so the default -1 comes back as 0xFFFFFFFF when
        // nothing is stored. The cast makes it -1 again and it can be compared with the table.
        EXPECT_EQ(static_cast<int>(m_app.GetProfileInt(L"Update", L"NotShow", -1)), c.stored)
            << "case " << (&c - cases);
    }
}

// The address control stays hidden and lends only its text and rectangle. The blue pixels are read
// from the dialog's own client area, and the dialog has to recognise a click inside that
// rectangle.
TEST_F(UpdateNotice, LinkIsDrawnUnderlinedAndOpensOnItsOwnClick)
{
    std::vector<std::wstring> opened;
    // Catches the request to open the address, so no browser starts and the test can compare it.
    // The handler refers to a local vector and must be removed before that vector goes out of
    // scope.
    plat::gui::SetShellExecuteHandler([&](const plat::gui::ShellExecuteRequest& r) {
        opened.push_back(r.verb + L" " + r.target);
        return true;
    });
    int linkPixels = 0, underline = 0;
    std::wstring address;
    Script script;
    script.Then("notice", [] { return FindTop(kUpdateCaption) != nullptr; }, [&] {
        HWND dlg = FindTop(kUpdateCaption);
        ::UpdateWindow(dlg);
        RECT link = ChildRect(dlg, IDC_UPDATE_LINK);
        wchar_t text[256] = {};
        ::GetDlgItemTextW(dlg, IDC_UPDATE_LINK, text, 256);
        address = text;
        EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(dlg, IDC_UPDATE_LINK)));
        // Pixels are read as 0xRRGGBB, so this is red 0, green 0x32 (50) and blue 0xC8 (200). The
        // comparison is exact: a pixel blended with the background does not count.
        const uint32_t blue = 0x0032C8;
        // Four rows below the rectangle are scanned as well, so that an underline drawn just under
        // the text is still seen.
        for (int y = link.top; y < link.bottom + 4; ++y) {
            int run = 0;
            for (int x = link.left; x < link.right; ++x) {
                if (plat::gui::test::ClientPixel(dlg, x, y) == blue) {
                    ++linkPixels;
                    // Keeps the longest unbroken blue run of a single row. Letter strokes give
                    // short runs and the underline a long one: blue at x 10 to 14 and again at 16
                    // to 135 gives runs of 5 and 120, and 120 passes the limit of 100 checked
                    // below.
                    underline = std::max(underline, ++run);
                } else {
                    run = 0;
                }
            }
        }
        // A click beside the link does nothing; one on it opens the address.
        RECT r = WindowRect(dlg);
        ClickScreen(r.left + 20, r.bottom - 12);
        // A hidden window still has a rectangle, so the control can supply the screen position for
        // the click although it is never visible itself.
        RECT onScreen = WindowRect(::GetDlgItem(dlg, IDC_UPDATE_LINK));
        ClickScreen(onScreen.left + 6, onScreen.top + 4);
    });
    // Closing waits for a later idle turn, so both clicks above reach the dialog while it is still
    // open.
    script.Then("close", [] { return true; }, [] { ClickItem(FindTop(kUpdateCaption), IDOK); });
    script.Start();
    CUpdateDlg notice;
    notice.DoModal();
    // Removed before the checks: the ASSERT below leaves the test at once when it fails, and the
    // handler must not outlive the vector it fills.
    plat::gui::SetShellExecuteHandler(nullptr);
    EXPECT_TRUE(script.Done()) << script.Missed();
    EXPECT_GT(linkPixels, 60);
    EXPECT_GT(underline, 100) << "the underline runs under the whole address";
    // One request for two clicks shows that the click beside the link opened nothing. ASSERT is
    // needed because the next check reads the first element.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], L"open " + address);
}

// ---- Splash ----------------------------------------------------------------------------

using Splash = AppTest;

// The first number stands before the point and the others are joined after it, without the commas,
// the blanks and the trailing U: "2, 0, 1, 3U" becomes 2.013. A tag with a single number gets no
// point, and the line ends in a blank in each case.
TEST_F(Splash, VersionLineReshapesTheProductVersion)
{
    struct Case {
        const wchar_t* tag;
        const wchar_t* line;
    };
    for (const Case& c : {Case{L"2, 3, 0, 0U", L"Version 2.300 "}, Case{L"2, 0, 1, 3U", L"Version 2.013 "},
                          Case{L"7U", L"Version 7 "}})
        EXPECT_EQ(CSplashWnd::MakeVersionLine(c.tag), CString(c.line)) << c.tag;
}

// One shared splash is taken through its whole life, and GetSplash is null whenever none is up.
// The parts build on one another: the window made in the first part is still up when the mouse
// move and the first key press are tried.
TEST_F(Splash, ShownOnceCentredAndClosedByKeyClickOrTimer)
{
    // The permission is a class-wide flag. Without it a request to show the splash is ignored and
    // creates no window.
    CSplashWnd::EnableSplashScreen(FALSE);
    CSplashWnd::ShowSplashScreen();
    EXPECT_EQ(CSplashWnd::GetSplash(), nullptr) << "splash windows not allowed";

    CSplashWnd::EnableSplashScreen(TRUE);
    CSplashWnd::ShowSplashScreen();
    CSplashWnd* splash = CSplashWnd::GetSplash();
    ASSERT_NE(splash, nullptr);
    RECT r = WindowRect(splash->m_hWnd);
    EXPECT_EQ(r.right - r.left, 460);
    EXPECT_EQ(r.bottom - r.top, 310);
    // The expected corner assumes a desktop of 1024 by 768: (1024 - 460) / 2 is 282 and (768 -
    // 310) / 2 is 229.
    EXPECT_EQ(r.left, (1024 - 460) / 2);
    EXPECT_EQ(r.top, (768 - 310) / 2);
    EXPECT_EQ(splash->GetVersionLine(), CSplashWnd::MakeVersionLine(m_app.GetProductVersionTag()));
    EXPECT_FALSE(splash->GetNoticeLine().IsEmpty());
    EXPECT_FALSE(splash->GetEncoderLine().IsEmpty());
    SaveWindow(splash->m_hWnd, "splash.png");
    // Light text on the dark picture in each of the three rectangles.
    auto bright = [](uint32_t p) { return (p >> 16 & 0xFF) > 0xC0 && (p >> 8 & 0xFF) > 0xC0 && (p & 0xFF) > 0xC0; };
    // A pixel counts as light when each of its three channels is above 0xC0 (192). More than 20 of
    // them are asked for in each rectangle, so a few stray bright spots in the picture do not pass
    // for text.
    for (const RECT& box : {CSplashWnd::kNoticeRect, CSplashWnd::kVersionRect, CSplashWnd::kEncoderRect}) {
        int light = 0;
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x) light += bright(plat::gui::test::ClientPixel(splash->m_hWnd, x, y));
        EXPECT_GT(light, 20) << box.left << "," << box.top;
    }

    CSplashWnd::ShowSplashScreen();
    EXPECT_EQ(CSplashWnd::GetSplash(), splash) << "a second request shows nothing new";

    // The message is built by hand and handed straight to the hook, so no queue is involved. FALSE
    // means the program goes on to handle the message, and a mere mouse move must not close the
    // splash.
    MSG move{splash->m_hWnd, WM_MOUSEMOVE, 0, 0, 0, {}};
    EXPECT_FALSE(CSplashWnd::PreTranslateAppMessage(&move));
    EXPECT_NE(CSplashWnd::GetSplash(), nullptr);
    for (UINT message : {static_cast<UINT>(WM_KEYDOWN), static_cast<UINT>(WM_SYSKEYDOWN),
                         static_cast<UINT>(WM_LBUTTONDOWN), static_cast<UINT>(WM_RBUTTONDOWN),
                         static_cast<UINT>(WM_NCMBUTTONDOWN)}) {
        // Each press closes the splash, so it has to be shown again for the next message. On the
        // first turn it is still up from above and this call changes nothing.
        CSplashWnd::ShowSplashScreen();
        ASSERT_NE(CSplashWnd::GetSplash(), nullptr);
        // The handle has to be read before the press is passed on, because the splash no longer
        // exists afterwards.
        MSG press{CSplashWnd::GetSplash()->m_hWnd, message, 0, 0, 0, {}};
        EXPECT_TRUE(CSplashWnd::PreTranslateAppMessage(&press)) << "swallowed: " << message;
        EXPECT_EQ(CSplashWnd::GetSplash(), nullptr) << message;
    }
    MSG late{nullptr, WM_KEYDOWN, 0, 0, 0, {}};
    EXPECT_FALSE(CSplashWnd::PreTranslateAppMessage(&late)) << "no splash, nothing swallowed";

    CSplashWnd::ShowSplashScreen();
    // With the timer stopped, 900 ms of pumping leave the splash up. Restarted with 100 ms, it has
    // to be gone within the next 400 ms, so the closing is the timer's work and not that of the
    // pumping.
    CSplashWnd::StopTimer();
    plat::gui::test::PumpFor(900);
    EXPECT_NE(CSplashWnd::GetSplash(), nullptr) << "held while its timer is stopped";
    CSplashWnd::RestartTimer(100);
    plat::gui::test::PumpFor(400);
    EXPECT_EQ(CSplashWnd::GetSplash(), nullptr) << "closed by its timer";
    // The flag outlives this test, so it is switched off again; otherwise a later test could get a
    // splash it did not ask for.
    CSplashWnd::EnableSplashScreen(FALSE);
}

// ---- Main window -----------------------------------------------------------------------

int g_validation = 0;
// Stands in for the project check. It reads the global on each call, so a test sets g_validation
// just before it presses a button; 0 accepts the project and other codes refuse it.
int Validation() { return g_validation; }

// Holds one main window that a test either opens without a loop through Open, to look at its
// states, or runs with DoModal and a Script. The window is a member of this class and the
// application one of the base, so the window object is destroyed first.
class MainWindow : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // Starts each test with a project check that accepts, so a test without any title can
        // still reach the preview and writing panes.
        g_validation = 0;
        CVlDVDVer2Dlg::SetProjectValidator(Validation);
    }
    void TearDown() override
    {
        // The application must let go of the window before it is destroyed: destroyed while it is
        // still the main window, it would post WM_QUIT. The base class comes last, because it
        // takes away the application object the window runs under.
        m_app.m_pMainWnd = nullptr;
        // After DoModal the window is already gone, so there is a handle to destroy only in the
        // tests that used Open.
        if (m_dlg.m_hWnd) m_dlg.DestroyWindow();
        CVlDVDVer2Dlg::SetProjectValidator(nullptr);
        CVlDVDVer2Dlg::SetProjectChooser(nullptr);
        // The settings are one shared object whose folders and project history some tests change.
        // Releasing it makes the next test create its own.
        CSysSettings::ReleaseInstance();
        AppTest::TearDown();
    }
    // The window without its modal loop, for its states.
    void Open()
    {
        // A failed ASSERT here leaves Open only, and the calling test carries on. The application
        // gets its main window just after the creation has succeeded.
        ASSERT_TRUE(m_dlg.Create(IDD_MAIN_DLG, nullptr));
        m_app.m_pMainWnd = &m_dlg;
        plat::gui::test::PumpMessages();
    }
    // ClickItem only puts input in the queue, and the command runs during the pump. Outside a
    // modal loop a test needs this helper, since without the pump its next check would see the
    // state before the click.
    void ClickButton(int id)
    {
        ClickItem(m_dlg.m_hWnd, id);
        plat::gui::test::PumpMessages();
    }
    SIZE Size() const
    {
        RECT r = WindowRect(m_dlg.m_hWnd);
        return SIZE{r.right - r.left, r.bottom - r.top};
    }
    // IsWindowVisible is also false when the main window itself is hidden or when no control has
    // this id, so a false result alone does not prove that the button was hidden on purpose.
    bool Shown(int id) const { return ::IsWindowVisible(::GetDlgItem(m_dlg.m_hWnd, id)); }

    CVlDVDVer2Dlg m_dlg;
};

// Checks the window as it is before any command: mode, pane and navigation state of the start
// page, button positions, hit testing and a few pixels of the frame. No editor is made here.
TEST_F(MainWindow, OpensOnTheStartPageWithItsButtonsInPlace)
{
    Open();
    EXPECT_EQ(m_dlg.GetMode(), MAINMODE_START);
    EXPECT_EQ(m_dlg.GetVisiblePane(), MAINMODE_START);
    EXPECT_EQ(m_dlg.GetNavigationState(), 0);
    EXPECT_EQ(Size().cx, 1024);
    EXPECT_EQ(Size().cy, 768);
    EXPECT_EQ(::GetPropW(m_dlg.m_hWnd, CVlDVDVer2App::kMainWindowProperty), reinterpret_cast<HANDLE>(1));
    // These six are hidden but already laid out: the table below checks their rectangles too, so
    // they appear in the right place as soon as a step shows them.
    for (int id : {IDC_MAIN_MAIN, IDC_MAIN_MENU_EDIT, IDC_MAIN_PREVIEW, IDC_MAIN_WRITE, IDC_MAIN_NEXT, IDC_MAIN_BACK})
        EXPECT_FALSE(Shown(id)) << id;
    struct Place {
        int id;
        RECT rect;
    };
    // Left, top, right and bottom in client coordinates. The three title-bar buttons are 18 wide
    // and 21 apart, and the close button begins 23 from the right edge (1024 - 1001), a distance
    // the easy wizard test expects again at a width of 800.
    const Place places[] = {
        {IDC_MAIN_CLOSE, {1001, 0, 1019, 28}},     {IDC_MAIN_MINIMIZE, {980, 0, 998, 28}},
        {IDC_MAIN_CENTER, {959, 0, 977, 28}},      {IDC_MAIN_MAIN, {14, 30, 134, 65}},
        {IDC_MAIN_MENU_EDIT, {135, 33, 247, 72}},  {IDC_MAIN_PREVIEW, {245, 33, 357, 72}},
        {IDC_MAIN_WRITE, {355, 33, 467, 72}},      {IDC_MAIN_NEXT, {899, 728, 1019, 763}},
        {IDC_MAIN_BACK, {779, 728, 899, 763}},     {IDC_MAIN_HELP, {13, 728, 133, 763}},
        {IDC_MAIN_SETTINGS, {133, 728, 253, 763}},
    };
    for (const Place& p : places) {
        RECT r = ChildRect(m_dlg.m_hWnd, p.id);
        EXPECT_TRUE(::EqualRect(&r, &p.rect)) << p.id << ": " << r.left << "," << r.top << "," << r.right << ","
                                              << r.bottom;
    }
    SaveWindow(m_dlg.m_hWnd, "main_window.png");
    // The whole background drags the window; its buttons stay buttons.
    EXPECT_EQ(m_dlg.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(2, 400)), HTCAPTION);
    // WM_NCHITTEST takes screen coordinates, hence the window rectangle here. Were the button to
    // answer HTCAPTION like the background, a press on it would drag the window and not click.
    RECT help = WindowRect(::GetDlgItem(m_dlg.m_hWnd, IDC_MAIN_HELP));
    EXPECT_EQ(::SendMessageW(::GetDlgItem(m_dlg.m_hWnd, IDC_MAIN_HELP), WM_NCHITTEST, 0,
                             MAKELPARAM(help.left + 40, help.top + 15)),
              HTCLIENT);
    EXPECT_EQ(m_dlg.SendMessage(UWM_QUERY_CANCEL_AUTO_PLAY, 0, 0), 1);
    EXPECT_EQ(m_dlg.SendMessage(UWM_MOVIE_SET_CONTROL, 0, 0), 0);
    // The frame's colour beside the pane, the title band at the top, the bottom band below.
    EXPECT_EQ(plat::gui::test::ClientPixel(m_dlg.m_hWnd, 2, 400), 0x291546u);
    // The frame's colour at these spots would mean that the pictures of the title band or the
    // bottom band were not drawn over it.
    EXPECT_NE(plat::gui::test::ClientPixel(m_dlg.m_hWnd, 600, 10), 0x291546u);
    EXPECT_NE(plat::gui::test::ClientPixel(m_dlg.m_hWnd, 500, 745), 0x291546u);
    // The title bar's left picture carries the program's name, written in white: white pixels
    // on several rows, none of them a drawn bar (a long unbroken white run).
    int rows = 0, longestRun = 0;
    for (int y = 0; y < 28; ++y) {
        int whites = 0, run = 0;
        for (int x = 28; x < 175; ++x) {
            const bool white = plat::gui::test::ClientPixel(m_dlg.m_hWnd, x, y) == 0xFFFFFFu;
            whites += white;
            // The run starts again at each pixel that is not white and at each new row. Letter
            // strokes therefore stay below the limit of 12, while a white bar across the area, up
            // to 147 pixels wide, would go over it.
            run = white ? run + 1 : 0;
            longestRun = std::max(longestRun, run);
        }
        // A row counts once however many white pixels it has. Five such rows mean something with
        // height was written, not a single line.
        rows += whites > 0;
    }
    EXPECT_GE(rows, 5);
    EXPECT_LT(longestRun, 12);
}

// Walks forward to the writing pane and back to the start page by commands, then repeats one step
// by real clicks. A new title comes first, because the steps need an editor.
TEST_F(MainWindow, NextAndBackWalkTheSteps)
{
    Open();
    m_dlg.SendMessage(UWM_WIZARD_NEW_TITLE, 0, 0);
    ASSERT_EQ(m_dlg.GetVisiblePane(), MAINMODE_EDITOR);
    EXPECT_EQ(m_dlg.GetNavigationState(), 1);
    EXPECT_TRUE(Shown(IDC_MAIN_NEXT));
    EXPECT_FALSE(Shown(IDC_MAIN_BACK));
    SaveWindow(m_dlg.m_hWnd, "main_window_editor.png");
    struct Step {
        int button;
        int pane;
        int nav;
        int group;
    };
    // Navigation is 0 on the start page, 1 in the editor, 3 in the preview and 4 on the writing
    // page. Next shows for 1 to 3 and Back for 3 and 4, so the last row leaves the editor by a
    // Back command whose button is hidden there.
    const Step steps[] = {
        {IDC_MAIN_NEXT, MAINMODE_PREVIEW, 3, 1}, {IDC_MAIN_NEXT, MAINMODE_WRITING, 4, 2},
        {IDC_MAIN_BACK, MAINMODE_PREVIEW, 3, 1}, {IDC_MAIN_BACK, MAINMODE_EDITOR, 1, 0},
        {IDC_MAIN_BACK, MAINMODE_START, 0, 0},
    };
    for (const Step& s : steps) {
        // The command goes straight to the window and so works for a button that is not visible.
        // SendMessage returns after the pane has changed, which is why no pump is needed before
        // the checks.
        m_dlg.SendMessage(WM_COMMAND, MAKEWPARAM(s.button, BN_CLICKED), 0);
        EXPECT_EQ(m_dlg.GetVisiblePane(), s.pane) << &s - steps;
        // The difference of the two pointers is the row's index, so a failure tells which step
        // went wrong.
        EXPECT_EQ(m_dlg.GetNavigationState(), s.nav) << &s - steps;
        EXPECT_EQ(m_dlg.GetButtonGroup().GetCheckedIndex(), s.group) << &s - steps;
        EXPECT_EQ(Shown(IDC_MAIN_NEXT), s.nav >= 1 && s.nav <= 3) << &s - steps;
        EXPECT_EQ(Shown(IDC_MAIN_BACK), s.nav == 3 || s.nav == 4) << &s - steps;
    }
    // Next and back by the buttons themselves, clicked.
    m_dlg.SendMessage(UWM_WIZARD_NEW_TITLE, 0, 0);
    ClickButton(IDC_MAIN_NEXT);
    EXPECT_EQ(m_dlg.GetVisiblePane(), MAINMODE_PREVIEW);
    SaveWindow(m_dlg.m_hWnd, "main_window_preview.png");
    ClickButton(IDC_MAIN_BACK);
    EXPECT_EQ(m_dlg.GetVisiblePane(), MAINMODE_EDITOR);
}

// The preview pane is the preview player: it plays the project from its root menu, stops
// when another pane is shown, and the close question pauses it and lets it play on.
TEST_F(MainWindow, ThePreviewPaneIsThePreviewPlayerPlayingTheProject)
{
    CVlDVDVer2Dlg::SetProjectValidator(nullptr);
    CDVDItemManager::DestroyInstance();
    // The project is made before the window. Further down the player's object is compared with
    // this manager's root, so the new editor has to take this project over and not replace it.
    CDVDItemManager* manager = CDVDItemManager::GetInstance(nullptr, CProjectSettings{});
    ASSERT_NE(manager, nullptr);
    CDVDSlide* show = manager->GetTitleRoot()->AddSlideShow();
    ASSERT_NE(show, nullptr);
    show->AddSlide(new CSlideItem);
    Open();
    m_dlg.SendMessage(UWM_WIZARD_NEW_TITLE, 0, 0);
    ClickButton(IDC_MAIN_PREVIEW);
    ASSERT_EQ(m_dlg.GetVisiblePane(), MAINMODE_PREVIEW);
    CPreviewDlg* preview = m_dlg.GetPreview();
    ASSERT_NE(preview, nullptr);
    // The pane area is given in the main window's client coordinates and the window rectangle in
    // screen coordinates. MapWindowPoints treats the RECT as two points, hence the count of 2.
    RECT placed = WindowRect(preview->m_hWnd);
    ::MapWindowPoints(nullptr, m_dlg.m_hWnd, reinterpret_cast<POINT*>(&placed), 2);
    const RECT pane = CVlDVDVer2Dlg::kPaneRect;
    EXPECT_TRUE(placed.left == pane.left && placed.top == pane.top && placed.right == pane.right &&
                placed.bottom == pane.bottom);
    ASSERT_NE(preview->GetDisplay(), nullptr);
    EXPECT_EQ(preview->GetDisplay()->GetShownObject(), manager->GetTitleRoot());
    EXPECT_TRUE(preview->m_btnPlay.GetOnState());
    SaveWindow(m_dlg.m_hWnd, "main_window_preview_player.png");

    // Asked to close while the editor keeps the window (its question about the unsaved
    // project is cancelled): paused for the question, then on.
    manager->SetModified(TRUE);
    // The question runs its own loop inside the SendMessage below, so the answer must be queued
    // beforehand. ActiveMessageBox knows the box by its OK, Yes or No button, after which Cancel
    // can be clicked.
    Script cancel;
    cancel.Then("question", [&] { return ActiveMessageBox(m_dlg.m_hWnd) != nullptr; },
                [&] { ClickItem(ActiveMessageBox(m_dlg.m_hWnd), IDCANCEL); });
    cancel.Start(5000);
    m_dlg.SendMessage(UWM_APPLICATION_CLOSE, 0, 0);
    EXPECT_TRUE(cancel.Done()) << cancel.Missed();
    EXPECT_TRUE(::IsWindow(m_dlg.m_hWnd));
    // SendMessage has returned, so the question is answered and the player must already be running
    // again without a further pump.
    EXPECT_EQ(preview->GetDisplay()->GetState(), CDisplayWnd::STATE_PLAYING);
    EXPECT_TRUE(preview->m_btnPlay.GetOnState());

    // Back in the editor the player has stopped; shown again it starts from the root menu.
    ClickButton(IDC_MAIN_MENU_EDIT);
    EXPECT_EQ(m_dlg.GetVisiblePane(), MAINMODE_EDITOR);
    // A player without a shown object has let go of the project. It is the sign that leaving the
    // pane stopped it and did not merely hide it.
    EXPECT_EQ(preview->GetDisplay()->GetShownObject(), nullptr);
    EXPECT_FALSE(preview->m_btnPlay.GetOnState());
    ClickButton(IDC_MAIN_PREVIEW);
    // The same pointer shows that the pane was kept while hidden, while the next check shows that
    // playing begins again at the root menu.
    EXPECT_EQ(m_dlg.GetPreview(), preview) << "made once";
    EXPECT_EQ(preview->GetDisplay()->GetShownObject(), manager->GetTitleRoot());
    m_dlg.SetMode(MAINMODE_EDITOR);
    // Clears the flag that was set for the question, so that nothing later takes this project for
    // unsaved work.
    manager->SetModified(FALSE);
}

// The writing pane is the start-writing page with its writer: placed over the pane area,
// made once, and told the wizard's mode flag when "Wizard Setting" arrives.
TEST_F(MainWindow, TheWritingPaneIsTheStartWritingPage)
{
    Open();
    m_dlg.SendMessage(UWM_WIZARD_NEW_TITLE, 0, 0);
    ClickButton(IDC_MAIN_WRITE);
    ASSERT_EQ(m_dlg.GetVisiblePane(), MAINMODE_WRITING);
    CStartWritingDlg* page = m_dlg.GetWriting();
    ASSERT_NE(page, nullptr);
    RECT placed = WindowRect(page->m_hWnd);
    ::MapWindowPoints(nullptr, m_dlg.m_hWnd, reinterpret_cast<POINT*>(&placed), 2);
    const RECT pane = CVlDVDVer2Dlg::kPaneRect;
    EXPECT_TRUE(placed.left == pane.left && placed.top == pane.top && placed.right == pane.right &&
                placed.bottom == pane.bottom);
    ASSERT_NE(page->GetWriter(), nullptr);
    EXPECT_TRUE(page->GetWriter()->IsWindowVisible());
    EXPECT_EQ(page->m_nModeFlag, 0);
    SaveWindow(m_dlg.m_hWnd, "main_window_writing_page.png");
    // The flag goes from 0 to 1 on the page that is already up, so the message has to be passed on
    // to a living page and not just remembered for a new one.
    m_dlg.SendMessage(UWM_WIZARD_SETTING, 0, 0);
    EXPECT_EQ(page->m_nModeFlag, 1);
    ClickButton(IDC_MAIN_MENU_EDIT);
    ClickButton(IDC_MAIN_WRITE);
    EXPECT_EQ(m_dlg.GetWriting(), page) << "made once";
}

// The window's own buttons stand over the editor and writing panes: a pane repainting
// itself (and its children) leaves every shown button as the button drew it, caption and all.
TEST_F(MainWindow, TheStepAndBottomButtonsStayDrawnOverEveryPane)
{
    Open();
    m_dlg.SendMessage(UWM_WIZARD_NEW_TITLE, 0, 0);
    struct Case {
        int button;  // the step button that shows the pane
        const char* png;
    };
    const Case cases[] = {{IDC_MAIN_MENU_EDIT, "main_window_editor_buttons.png"},
                          {IDC_MAIN_WRITE, "main_window_writing_buttons.png"}};
    for (const Case& c : cases) {
        ClickButton(c.button);
        // Both sides are cast to CWnd because the two getters return different classes and the
        // conditional needs one common type.
        CWnd* pane = c.button == IDC_MAIN_WRITE ? static_cast<CWnd*>(m_dlg.GetWriting())
                                                : static_cast<CWnd*>(m_dlg.GetEditor());
        ASSERT_NE(pane, nullptr) << c.png;
        // Next and Back are listed although one of them is hidden on each pane; hidden buttons are
        // skipped in the comparison below.
        const int ids[] = {IDC_MAIN_MAIN, IDC_MAIN_MENU_EDIT, IDC_MAIN_PREVIEW, IDC_MAIN_WRITE,
                           IDC_MAIN_NEXT, IDC_MAIN_BACK,      IDC_MAIN_HELP,    IDC_MAIN_SETTINGS};
        // Each shown button's pixels as the buttons draw them themselves.
        for (int id : ids)
            ::RedrawWindow(::GetDlgItem(m_dlg.m_hWnd, id), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        // Runs parallel to ids: entry i holds the pixels of button i row by row, and stays empty
        // when that button is hidden.
        std::vector<std::vector<uint32_t>> drawn;
        for (int id : ids) {
            HWND b = ::GetDlgItem(m_dlg.m_hWnd, id);
            std::vector<uint32_t> px;
            const RECT r = ChildRect(m_dlg.m_hWnd, id);
            if (::IsWindowVisible(b))
                for (int y = r.top; y < r.bottom; ++y)
                    for (int x = r.left; x < r.right; ++x) px.push_back(plat::gui::test::ClientPixel(m_dlg.m_hWnd, x, y));
            drawn.push_back(px);
        }
        // The pane paints itself whole again; the buttons keep their faces.
        ::RedrawWindow(pane->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        // Lets repaints that are still waiting happen before the picture is saved and compared, so
        // a button painted over later would be noticed too.
        plat::gui::test::PumpMessages();
        SaveWindow(m_dlg.m_hWnd, c.png);
        int shown = 0;
        for (size_t i = 0; i < std::size(ids); ++i) {
            // An empty entry means the button was hidden when the pixels were taken. Such buttons
            // are not counted in shown either.
            if (drawn[i].empty()) continue;
            ++shown;
            const RECT r = ChildRect(m_dlg.m_hWnd, ids[i]);
            // The index k follows the same order as the capture. For a button 120 wide, the pixel
            // 5 to the right and 2 down is number 2 * 120 + 5 = 245 in both passes, which holds as
            // long as the button has not changed its size.
            size_t k = 0, changed = 0;
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x)
                    changed += plat::gui::test::ClientPixel(m_dlg.m_hWnd, x, y) != drawn[i][k++];
            EXPECT_EQ(changed, 0u) << c.png << " button " << ids[i];
        }
        // Keeps the comparison from passing with nothing compared. By the steps test the editor
        // also shows Next and the writing page also shows Back, so 7 buttons are usual.
        EXPECT_GE(shown, 6) << c.png << ": the four steps, help and settings at least";
    }
}

// The buttons are hidden on the start page, so the commands are sent directly. They must neither
// change the pane nor create an editor, a preview or a writing page.
TEST_F(MainWindow, StepButtonsNeedAnEditor)
{
    Open();
    for (int id : {IDC_MAIN_MENU_EDIT, IDC_MAIN_PREVIEW, IDC_MAIN_WRITE}) {
        m_dlg.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        EXPECT_EQ(m_dlg.GetVisiblePane(), MAINMODE_START) << id;
        EXPECT_EQ(m_dlg.GetEditor(), nullptr);
        EXPECT_EQ(m_dlg.GetPreview(), nullptr);
        EXPECT_EQ(m_dlg.GetWriting(), nullptr);
    }
}

TEST_F(MainWindow, AFaultyProjectIsNeitherPreviewedNorWritten)
{
    Open();
    m_dlg.SendMessage(UWM_WIZARD_NEW_TITLE, 0, 0);
    struct Case {
        int code;
        int button;
        const wchar_t* text;
    };
    // The code picks the reason and the button picks the ending about previewing or writing. Code
    // 9 has no reason of its own, so the message is only the ending.
    const Case cases[] = {
        {3, IDC_MAIN_PREVIEW, L"タイトルが存在しないのでプレビューできません"},
        {5, IDC_MAIN_WRITE, L"リンクの切れたアイテムが存在するので書き込みできません。"},
        {9, IDC_MAIN_PREVIEW, L"のでプレビューできません"},
    };
    for (const Case& c : cases) {
        g_validation = c.code;
        std::wstring shown;
        Script script;
        // Waits for the box that the command below opens. The step runs in the box's own loop,
        // while the SendMessage has not yet returned.
        script.Then("message", [&] { return ActiveMessageBox(m_dlg.m_hWnd) != nullptr; }, [&] {
            HWND box = ActiveMessageBox(m_dlg.m_hWnd);
            // FromHandlePermanent gives the program's own object for the handle, or null. If the
            // box is not a CMessageDlg the text stays empty, and the comparison below fails
            // without touching a null pointer.
            if (auto* dlg = dynamic_cast<CMessageDlg*>(CWnd::FromHandlePermanent(box))) shown = MessageText(dlg);
            if (c.code == 3) SaveWindow(box, "main_window_refused.png");
            ClickItem(box, IDOK);
        });
        script.Start(5000);
        m_dlg.SendMessage(WM_COMMAND, MAKEWPARAM(c.button, BN_CLICKED), 0);
        EXPECT_TRUE(script.Done()) << script.Missed();
        EXPECT_EQ(shown, c.text);
        EXPECT_EQ(m_dlg.GetVisiblePane(), MAINMODE_EDITOR);
        // Pressing a step button moves the mark in the button group, so a refusal has to move it
        // back to index 0, the editor's.
        EXPECT_EQ(m_dlg.GetButtonGroup().GetCheckedIndex(), 0) << "the editor's button again";
        EXPECT_EQ(m_dlg.GetPreview(), nullptr);
        EXPECT_EQ(m_dlg.GetWriting(), nullptr);
    }
}

TEST_F(MainWindow, TheProjectItselfDecidesWhetherItIsPreviewedOrWritten)
{
    // No stand-in check: the item manager's own, and no manager at all is an empty project.
    CVlDVDVer2Dlg::SetProjectValidator(nullptr);
    Open();
    m_dlg.SendMessage(UWM_WIZARD_NEW_TITLE, 0, 0);
    enum Project { NoManager, Empty, OneTitle };
    struct Case {
        Project project;
        int button;
        const wchar_t* text;  // null: accepted
        int pane;
    };
    // A missing manager and a manager without titles must give the same answers, and one slide
    // show with one slide is enough for both buttons. The pane column tells that a refusal stays
    // in the editor.
    const Case cases[] = {
        {NoManager, IDC_MAIN_PREVIEW, L"タイトルが存在しないのでプレビューできません", MAINMODE_EDITOR},
        {NoManager, IDC_MAIN_WRITE, L"タイトルが存在しないので書き込みできません。", MAINMODE_EDITOR},
        {Empty, IDC_MAIN_PREVIEW, L"タイトルが存在しないのでプレビューできません", MAINMODE_EDITOR},
        {Empty, IDC_MAIN_WRITE, L"タイトルが存在しないので書き込みできません。", MAINMODE_EDITOR},
        {OneTitle, IDC_MAIN_PREVIEW, nullptr, MAINMODE_PREVIEW},
        {OneTitle, IDC_MAIN_WRITE, nullptr, MAINMODE_WRITING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // Each row starts without a manager, so a title made for an earlier row cannot get a later
        // one accepted.
        CDVDItemManager::DestroyInstance();
        if (c.project != NoManager) {
            CDVDItemManager* manager = CDVDItemManager::GetInstance(nullptr, CProjectSettings{});
            ASSERT_NE(manager, nullptr);
            if (c.project == OneTitle) {
                CDVDSlide* show = manager->GetTitleRoot()->AddSlideShow();
                ASSERT_NE(show, nullptr);
                show->AddSlide(new CSlideItem);
            }
        }
        // An accepted row leaves the window on the preview or writing pane, so the next one is
        // brought back to the editor, where a refusal has to leave it.
        m_dlg.SetMode(MAINMODE_EDITOR);
        std::wstring shown;
        Script script;
        // Accepted rows expect no box, so their script is neither filled nor started. A step there
        // would never become ready and would end up in Missed.
        if (c.text) {
            script.Then("message", [&] { return ActiveMessageBox(m_dlg.m_hWnd) != nullptr; }, [&] {
                HWND box = ActiveMessageBox(m_dlg.m_hWnd);
                if (auto* dlg = dynamic_cast<CMessageDlg*>(CWnd::FromHandlePermanent(box))) shown = MessageText(dlg);
                ClickItem(box, IDOK);
            });
            script.Start(5000);
        }
        m_dlg.SendMessage(WM_COMMAND, MAKEWPARAM(c.button, BN_CLICKED), 0);
        if (c.text) {
            EXPECT_TRUE(script.Done()) << script.Missed();
            EXPECT_EQ(shown, c.text);
        }
        EXPECT_EQ(m_dlg.GetVisiblePane(), c.pane);
    }
    CDVDItemManager::DestroyInstance();
}

// Follows the window into the easy wizard, over to the editor and back to the start page. Editor
// and wizard exclude each other: opening one destroys the other, and the size changes between 1024
// by 768 and 800 by 600.
TEST_F(MainWindow, TheEasyWizardShrinksTheWindowAndDropsTheEditor)
{
    Open();
    m_dlg.SendMessage(UWM_WIZARD_NEW_TITLE, 0, 0);
    ASSERT_NE(m_dlg.GetEditor(), nullptr);
    m_dlg.SendMessage(UWM_EZWIZARD_MOVIE, 0, 0);
    EXPECT_EQ(m_dlg.GetEditor(), nullptr);
    EXPECT_EQ(m_dlg.GetVisiblePane(), MAINMODE_WIZARD);
    EXPECT_EQ(m_dlg.GetNavigationState(), 5);
    EXPECT_EQ(Size().cx, 800);
    EXPECT_EQ(Size().cy, 600);
    RECT close = ChildRect(m_dlg.m_hWnd, IDC_MAIN_CLOSE);
    // The same 23 pixels from the right edge as in the large window: 1001 of 1024 becomes 777 of
    // 800.
    EXPECT_EQ(close.left, 800 - 23) << "the title-bar buttons follow the width";
    // The centre button puts the smaller window in the middle of the screen.
    m_dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MAIN_CENTER, BN_CLICKED), 0);
    // For the smaller window this gives 112 from the left and 84 from the top.
    EXPECT_EQ(WindowRect(m_dlg.m_hWnd).left, (1024 - 800) / 2);
    EXPECT_EQ(WindowRect(m_dlg.m_hWnd).top, (768 - 600) / 2);
    for (int id : {IDC_MAIN_MAIN, IDC_MAIN_NEXT, IDC_MAIN_BACK}) EXPECT_FALSE(Shown(id)) << id;
    // Next and back mean nothing in the wizard.
    m_dlg.SetMode(MAINMODE_NEXT);
    EXPECT_EQ(m_dlg.GetVisiblePane(), MAINMODE_WIZARD);

    // The editor replaces the wizard and the window grows back. The answer is 1 whether the editor
    // was made by this message or was already up, as the second send shows.
    EXPECT_EQ(m_dlg.SendMessage(UWM_DVD_EDIT_MODE, 0, 0), 1);
    CDVDEditDlg* editor = m_dlg.GetEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(m_dlg.GetWizard(), nullptr);
    EXPECT_EQ(Size().cx, 1024);
    EXPECT_EQ(Size().cy, 768);
    EXPECT_EQ(m_dlg.SendMessage(UWM_DVD_EDIT_MODE, 0, 0), 1);
    EXPECT_EQ(m_dlg.GetEditor(), editor) << "an editor already up stays as it is";

    // No script is there to answer a box, so the untouched editor has to go without a question.
    m_dlg.SendMessage(UWM_BACK_TO_WIZARD_MAIN, 0, 0);
    EXPECT_EQ(m_dlg.GetEditor(), nullptr);
    EXPECT_EQ(m_dlg.GetVisiblePane(), MAINMODE_START);
}

// The chooser hook is a plain function without room for data of its own, so the path it hands back
// lies in this global. A test sets it before each open command.
CString g_chosen;
// Plays the part of a user who picked a file: TRUE means a path was chosen. The window and the
// folder passed in are ignored.
BOOL Choose(CWnd*, const CString&, CString& path)
{
    path = g_chosen;
    return TRUE;
}

// Opens three files in turn: one that does not exist, one that is no project and a good one. The
// two failures must leave the start page usable, which the last open proves.
TEST_F(MainWindow, OpeningAVanishedProjectDropsItFromTheHistory)
{
    Open();
    CSysSettings* settings = CSysSettings::GetInstance();
    ASSERT_NE(settings, nullptr);
    // DVDSUITE_TEST_ROOT must be set for the tests that write files; files and folders are made
    // below it. The model takes Windows paths, the standard streams native ones, so both forms are
    // used.
    const std::wstring root = plat::ToWindowsPath(std::getenv("DVDSUITE_TEST_ROOT"));
    const CString kept = (root + L"\\kept.dfp").c_str();
    const CString gone = (root + L"\\gone.dfp").c_str();
    WriteProjectFile(std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/kept.dfp", L"kept", L"", 1);
    // The missing file stands first, so dropping it has to move the other entry up: two entries,
    // gone and kept, become one, with kept at index 0. The file gone.dfp is never written.
    settings->m_strProjectHistory[0] = gone;
    settings->m_strProjectHistory[1] = kept;
    settings->m_nHistoryCount = 2;
    CVlDVDVer2Dlg::SetProjectChooser(Choose);

    g_chosen = gone;
    Script script;
    std::wstring shown;
    script.Then("message", [&] { return ActiveMessageBox(m_dlg.m_hWnd) != nullptr; }, [&] {
        HWND box = ActiveMessageBox(m_dlg.m_hWnd);
        if (auto* dlg = dynamic_cast<CMessageDlg*>(CWnd::FromHandlePermanent(box))) shown = MessageText(dlg);
        ClickItem(box, IDOK);
    });
    script.Start(5000);
    // The open command reports failure with -1 and success with 0. It returns only after the
    // message box has been answered.
    EXPECT_EQ(m_dlg.SendMessage(UWM_WIZARD_OPEN_TITLE, 0, 0), -1);
    EXPECT_TRUE(script.Done()) << script.Missed();
    EXPECT_EQ(shown, L"プロジェクトの読み込みに失敗しました");
    ASSERT_EQ(settings->m_nHistoryCount, 1);
    EXPECT_EQ(settings->m_strProjectHistory[0], kept);
    EXPECT_EQ(m_dlg.GetVisiblePane(), MAINMODE_START);

    // A file that is there but no project: the same message, the start page stays.
    std::ofstream(std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/garbage.dfp") << "x";
    g_chosen = (root + L"\\garbage.dfp").c_str();
    // Emptied so that the words of the first box cannot satisfy the check for the second, which
    // expects the same message.
    shown.clear();
    Script again;
    again.Then("message", [&] { return ActiveMessageBox(m_dlg.m_hWnd) != nullptr; }, [&] {
        HWND box = ActiveMessageBox(m_dlg.m_hWnd);
        if (auto* dlg = dynamic_cast<CMessageDlg*>(CWnd::FromHandlePermanent(box))) shown = MessageText(dlg);
        ClickItem(box, IDOK);
    });
    again.Start(5000);
    EXPECT_EQ(m_dlg.SendMessage(UWM_WIZARD_OPEN_TITLE, 0, 0), -1);
    EXPECT_TRUE(again.Done()) << again.Missed();
    EXPECT_EQ(shown, L"プロジェクトの読み込みに失敗しました");
    EXPECT_EQ(m_dlg.GetVisiblePane(), MAINMODE_START);

    g_chosen = kept;
    EXPECT_EQ(m_dlg.SendMessage(UWM_WIZARD_OPEN_TITLE, 0, 0), 0);
    EXPECT_EQ(m_dlg.GetVisiblePane(), MAINMODE_EDITOR);
    // The editor opened it: its slide show is in the tree.
    ASSERT_NE(m_dlg.GetEditor(), nullptr);
    EXPECT_EQ(m_dlg.GetEditor()->GetProjectPath(), kept);
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    ASSERT_NE(manager, nullptr);
    // The file was saved with one slide show, so exactly one button on the root menu shows that
    // its content was loaded and not just its path taken over.
    ASSERT_EQ(manager->GetTitleRoot()->GetButtonCount(), 1);
    EXPECT_NE(m_dlg.GetEditor()->GetMenuTreePane()->GetTreeItem(manager->GetTitleRoot()->GetButton(0)), nullptr);
}

// Without a chooser of its own the start page's open command runs the project open dialog
// over the settings' project folder; a double-clicked project opens in the editor.
TEST_F(MainWindow, OpeningAProjectRunsTheProjectOpenDialog)
{
    Open();
    m_dlg.ShowWindow(SW_SHOW);
    CSysSettings* settings = CSysSettings::GetInstance();
    ASSERT_NE(settings, nullptr);
    const std::string folder = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/open-dialog-projects";
    std::filesystem::create_directories(folder + "/Trip");
    // The project lies in a folder of its own below the project folder. The dialog has to look
    // into that folder to list it, and must list one row.
    WriteProjectFile(folder + "/Trip/Trip.dfp", L"Trip", L"Aiko", 2);
    settings->SetProjectFolder(plat::ToWindowsPath(folder).c_str());
    // Recognises the dialog by its project list and not by a caption. It returns null until the
    // dialog is the active window, so the same function serves as predicate and as lookup.
    auto openDialog = [&] {
        HWND active = ::GetActiveWindow();
        return active && active != m_dlg.m_hWnd && ::GetDlgItem(active, IDC_POPEN_PROJECT_LIST) ? active : nullptr;
    };
    int rows = -1;
    Script script;
    script.Then("open dialog", [&] { return openDialog() != nullptr; }, [&] {
        HWND list = ::GetDlgItem(openDialog(), IDC_POPEN_PROJECT_LIST);
        rows = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        plat::gui::test::SaveDesktopPng(PngPath("main_open_project.png"));
        RECT r{};
        // LVM_GETITEMRECT reads the wanted part of the item from the left member before it fills
        // the rectangle, so it must be set before the message is sent.
        r.left = LVIR_LABEL;
        ::SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
        // The middle of the first row's label, in the list's client coordinates. Injected clicks
        // use screen coordinates, hence the conversion that follows.
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ::ClientToScreen(list, &p);
        plat::gui::test::DoubleClick(p.x, p.y);
    });
    script.Start(5000);
    EXPECT_EQ(m_dlg.SendMessage(UWM_WIZARD_OPEN_TITLE, 0, 0), 0);
    EXPECT_TRUE(script.Done()) << script.Missed();
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(m_dlg.GetVisiblePane(), MAINMODE_EDITOR);
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetTitleRoot()->GetButtonCount(), 2) << "the editor built the project's titles";
}

// The dark text pixels of an area of the composed desktop.
int DarkPixels(const RECT& r)
{
    // Works on the composed desktop and not on one window, so the count includes whatever lies
    // over the area at the moment.
    auto desk = plat::gui::ComposeDesktop();
    int dark = 0;
    // Clamped to the desktop, so parts of the rectangle outside it are skipped and the index stays
    // within the pixel buffer.
    for (int y = std::max<LONG>(0, r.top); y < std::min<LONG>(desk->height, r.bottom); ++y)
        for (int x = std::max<LONG>(0, r.left); x < std::min<LONG>(desk->width, r.right); ++x) {
            const uint32_t p = desk->pixels[static_cast<size_t>(y) * desk->width + x];
            // Dark means that the three channels add up to less than 300. The frame colour
            // 0x291546 gives 41 + 21 + 70 = 132 and counts; white gives 765 and does not.
            dark += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 300;
        }
    return dark;
}

// A message box over a page opens centred on the main window and leaves the page as it was
// drawn: moved off the page's centre label, the label is all there.
TEST_F(MainWindow, AMessageBoxOverAPageKeepsThePageAndIsCentredOnIt)
{
    Open();
    m_dlg.ShowWindow(SW_SHOW);
    m_dlg.SendMessage(UWM_WIZARD_NEW_TITLE, 0, 0);
    plat::gui::test::PumpMessages();
    ASSERT_EQ(m_dlg.GetVisiblePane(), MAINMODE_EDITOR);
    const RECT label = WindowRect(m_dlg.GetEditor()->GetModeButton(CDVDEditDlg::MODE_TEMPLATE)->m_hWnd);
    const int before = DarkPixels(label);
    // Without this check a label that was never drawn would give 0 before and 0 during the box,
    // and the comparison at the end would pass for nothing.
    ASSERT_GT(before, 20) << "the editor's button caption is drawn";
    int during = -1;
    RECT box{};
    const RECT main = WindowRect(m_dlg.m_hWnd);
    Script script;
    script.Then("box", [&] { return ActiveMessageBox(m_dlg.m_hWnd) != nullptr; }, [&] {
        HWND h = ActiveMessageBox(m_dlg.m_hWnd);
        plat::gui::test::PumpMessages();
        // The position is taken before the box is moved to the corner, since the centring is
        // judged by it later.
        box = WindowRect(h);
        plat::gui::test::SaveDesktopPng(PngPath("message_box_centred.png"));
        ::SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        // Gives the page the chance to repaint the part the box has uncovered; only then is the
        // label counted again.
        plat::gui::test::PumpMessages();
        during = DarkPixels(label);
        ClickItem(h, IDOK);
    });
    script.Start(5000);
    ShowMessageDlg(L"プロジェクトの読み込みに失敗しました", MB_OK);
    EXPECT_TRUE(script.Done()) << script.Missed();
    EXPECT_EQ(during, before) << "the label stays while the box is up";
    // Two pixels are allowed, because halving odd widths and heights rounds the centres.
    EXPECT_NEAR((box.left + box.right) / 2, (main.left + main.right) / 2, 2);
    EXPECT_NEAR((box.top + box.bottom) / 2, (main.top + main.bottom) / 2, 2);
}

// Its minimise button takes the main window to the host's taskbar (the host window follows
// the program's windows), and restoring the host brings it back as it was.
TEST_F(MainWindow, MinimisedItGoesWithTheHostWindowAndComesBackWithIt)
{
    Open();
    m_dlg.ShowWindow(SW_SHOW);
    plat::gui::test::PumpMessages();
    const RECT before = WindowRect(m_dlg.m_hWnd);
    EXPECT_FALSE(plat::gui::ProgramWindowsMinimized());
    ClickButton(IDC_MAIN_MINIMIZE);
    EXPECT_TRUE(m_dlg.IsIconic());
    EXPECT_TRUE(plat::gui::ProgramWindowsMinimized()) << "the host window goes to the taskbar";
    plat::gui::RestoreProgramWindows();
    plat::gui::test::PumpMessages();
    EXPECT_FALSE(m_dlg.IsIconic());
    EXPECT_TRUE(m_dlg.IsWindowVisible());
    // The rectangle was taken before minimising, so position and size both have to survive the way
    // to the taskbar and back.
    const RECT after = WindowRect(m_dlg.m_hWnd);
    EXPECT_TRUE(::EqualRect(&before, &after));
    EXPECT_EQ(m_dlg.GetVisiblePane(), MAINMODE_START);
}

// A project named on the command line that is missing, empty, garbage or cut short after its
// version header: the editor is made for it but stays hidden with an empty project, the
// open-failure message comes once the window is up, and the start page stays.
TEST_F(MainWindow, AMissingOrDamagedProjectOnTheCommandLineKeepsTheStartPage)
{
    const std::string folder = std::getenv("DVDSUITE_TEST_ROOT");
    std::ofstream(folder + "/garbage-cmd.dfp") << "not a project at all";
    // Opening the stream and letting it go at once leaves an empty file.
    std::ofstream(folder + "/empty-cmd.dfp");
    {
        // The program's own version header and nothing after it: no project header to read.
        CFile file(plat::ToWindowsPath(folder + "/cut-cmd.dfp").c_str(), CFile::modeCreate | CFile::modeWrite);
        // The archive is closed before the file, because it may still hold bytes in its buffer and
        // writes them to the file when it closes.
        CArchive archive(&file, CArchive::store);
        CDVDItemManager::WriteProjectHeader(archive);
        archive.Close();
        file.Close();
    }
    for (const char* name : {"/missing-cmd.dfp", "/garbage-cmd.dfp", "/empty-cmd.dfp", "/cut-cmd.dfp"}) {
        // A new window for each file, because the file is opened while the window starts up. The
        // path must therefore be set before DoModal.
        CVlDVDVer2Dlg dlg;
        dlg.SetProjectFile(plat::ToWindowsPath(folder + name).c_str());
        std::wstring shown;
        int pane = -1, paneAtClose = -1;
        // The starting values are the opposite of what is expected, so a script that never reaches
        // the box cannot make the checks pass.
        bool editorMade = false, editorShown = true;
        Script script;
        // The handle is checked first: while it is still null, ActiveMessageBox could not tell the
        // main window from a box.
        script.Then("message", [&] { return dlg.m_hWnd && ActiveMessageBox(dlg.m_hWnd) != nullptr; }, [&] {
            HWND box = ActiveMessageBox(dlg.m_hWnd);
            if (auto* msg = dynamic_cast<CMessageDlg*>(CWnd::FromHandlePermanent(box))) shown = MessageText(msg);
            pane = dlg.GetVisiblePane();
            editorMade = dlg.GetEditor() != nullptr;
            editorShown = editorMade && dlg.GetEditor()->IsWindowVisible();
            ClickItem(box, IDOK);
        });
        // The main window becomes active again once the box has gone, so the pane is looked at a
        // second time after the failure was dismissed.
        script.Then("close", [&] { return ::GetActiveWindow() == dlg.m_hWnd; }, [&] {
            paneAtClose = dlg.GetVisiblePane();
            ClickItem(dlg.m_hWnd, IDC_MAIN_CLOSE);
        });
        script.Start();
        m_app.m_pMainWnd = &dlg;
        dlg.DoModal();
        m_app.m_pMainWnd = nullptr;
        // Closing the application's main window posts WM_QUIT. Left in the queue, it would end the
        // next file's DoModal at once.
        DropQuit();
        EXPECT_TRUE(script.Done()) << name << ": " << script.Missed();
        EXPECT_EQ(shown, L"プロジェクトの読み込みに失敗しました") << name;
        EXPECT_EQ(pane, MAINMODE_START) << name;
        EXPECT_EQ(paneAtClose, MAINMODE_START) << name;
        EXPECT_TRUE(editorMade) << name;
        EXPECT_FALSE(editorShown) << name;
    }
}

// Dispatches what is waiting, offering each message to the windows' pretranslation first as
// the program's message loop does.
void PumpLikeTheProgram()
{
    MSG msg;
    // Ends after two empty looks at the queue in a row; a message in between starts the count
    // again. The upper bound keeps the loop finite when messages go on producing new ones.
    for (int i = 0, idle = 0; i < 100000 && idle < 2; ++i) {
        if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ++idle;
            continue;
        }
        idle = 0;
        // WM_QUIT has just been taken out of the queue, so it is posted again for the loop around
        // this one, which would otherwise never learn of it.
        if (msg.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // A message that the pretranslation handles is finished and must not be dispatched as
        // well. This is the way a key sent to the main window can reach the editor.
        if (!AfxPreTranslateTree(nullptr, &msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
}

// A project named on the command line opens in the project editor, which takes the pane area
// and answers posted input: a click on its font button shows its font pane, and Delete on the
// main window deletes the selected button after the editor's question.
TEST_F(MainWindow, TheEditorPaneIsTheProjectEditorWithTheCommandLinesProject)
{
    const std::string folder = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/cmd-project";
    std::filesystem::create_directories(folder);
    WriteProjectFile(folder + "/Cmd.dfp", L"Cmd", L"", 2);
    // Set before the window is created, because creating it opens the project.
    m_dlg.SetProjectFile(plat::ToWindowsPath(folder + "/Cmd.dfp").c_str());
    Open();
    m_dlg.ShowWindow(SW_SHOW);
    plat::gui::test::PumpMessages();
    EXPECT_EQ(m_dlg.GetVisiblePane(), MAINMODE_EDITOR);
    CDVDEditDlg* editor = m_dlg.GetEditor();
    ASSERT_NE(editor, nullptr);
    RECT placed = WindowRect(editor->m_hWnd);
    ::MapWindowPoints(nullptr, m_dlg.m_hWnd, reinterpret_cast<POINT*>(&placed), 2);
    const RECT pane = CVlDVDVer2Dlg::kPaneRect;
    EXPECT_TRUE(placed.left == pane.left && placed.top == pane.top && placed.right == pane.right &&
                placed.bottom == pane.bottom);
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    ASSERT_NE(manager, nullptr);
    CDVDCommonMenu* root = manager->GetTitleRoot();
    ASSERT_EQ(root->GetButtonCount(), 2) << "the editor built the project's titles";
    // Loading alone must not mark the project as changed, or closing would ask about work nobody
    // did.
    EXPECT_FALSE(manager->IsModified());

    ClickItem(editor->m_hWnd, IDC_EDIT_MODE_FONT);
    plat::gui::test::PumpMessages();
    EXPECT_EQ(editor->GetMode(), CDVDEditDlg::MODE_FONT);
    ASSERT_NE(editor->GetFontPane(), nullptr);
    EXPECT_TRUE(editor->GetFontPane()->IsWindowVisible());
    SaveWindow(m_dlg.m_hWnd, "main_window_editor.png");

    // Delete works on the menu's selection, so one of the two buttons is selected first.
    root->SelectButton(root->GetButton(0));
    Script script;
    script.Then("question", [&] { return ActiveMessageBox(m_dlg.m_hWnd) != nullptr; },
                [&] { ClickItem(ActiveMessageBox(m_dlg.m_hWnd), IDOK); });
    script.Start(5000);
    // The key goes to the main window and not to the editor, which is why the program's kind of
    // pump is used below and not the plain one. The lParam of 1 is the repeat count.
    m_dlg.PostMessage(WM_KEYDOWN, VK_DELETE, 1);
    PumpLikeTheProgram();
    EXPECT_TRUE(script.Done()) << script.Missed();
    EXPECT_EQ(root->GetButtonCount(), 1);
    EXPECT_TRUE(manager->IsModified());
    // The deletion really changed the project, and the flag is cleared so that closing the window
    // has nothing to ask.
    manager->SetModified(FALSE);
}

// Moving the main window lays the editor's canvas out again, while the editor shows and the
// window is not minimised.
TEST_F(MainWindow, MovingTheWindowLaysTheEditorsCanvasOutAgain)
{
    Open();
    m_dlg.ShowWindow(SW_SHOW);
    m_dlg.SendMessage(UWM_WIZARD_NEW_TITLE, 0, 0);
    CDVDEditDlg* editor = m_dlg.GetEditor();
    ASSERT_NE(editor, nullptr);
    CWnd* surface = editor->GetMenuEditor();
    ASSERT_TRUE(surface && surface->IsWindowVisible());
    enum { SHOWN, MINIMISED, START_PAGE };
    const struct {
        const char* name;
        int state;
        bool relaid;
    } cases[] = {{"editor shown", SHOWN, true}, {"minimised", MINIMISED, false}, {"start page", START_PAGE, false}};
    int x = 0;
    for (const auto& c : cases) {
        if (c.state == MINIMISED) ClickButton(IDC_MAIN_MINIMIZE);
        if (c.state == START_PAGE) m_dlg.SetMode(MAINMODE_START);
        // Puts the canvas out of place on purpose. A new layout moves it back to 0, 0 with its 710
        // by 694 size; without one it stays at 30, 40 and the comparison below is false.
        surface->MoveWindow(30, 40, 710, 694);
        // A different position each time, 10, 20 and 30, so each call really moves the window.
        x += 10;
        m_dlg.SetWindowPos(nullptr, x, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        plat::gui::test::PumpMessages();
        RECT placed = WindowRect(surface->m_hWnd);
        ::MapWindowPoints(nullptr, editor->m_hWnd, reinterpret_cast<POINT*>(&placed), 2);
        EXPECT_EQ(placed.left == 0 && placed.top == 0 && placed.right == 710 && placed.bottom == 694, c.relaid)
            << c.name << ": " << placed.left << "," << placed.top;
        if (c.state == MINIMISED) {
            // Brought back before the next case, which needs the normal window in order to show
            // the start page.
            plat::gui::RestoreProgramWindows();
            plat::gui::test::PumpMessages();
        }
    }
}

// "Start Authoring" gives the editor the project named on the command line before the editor
// builds: it is the project written beside the disc.
TEST_F(MainWindow, StartAuthoringHandsTheCommandLinesProjectToTheEditor)
{
    const std::string folder = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/authoring-project";
    std::filesystem::create_directories(folder);
    // Saved without a title, so the authoring started below stops at a message box and never gets
    // to a real build.
    WriteProjectFile(folder + "/Auth.dfp", L"Auth", L"", 0);
    const CString path = plat::ToWindowsPath(folder + "/Auth.dfp").c_str();
    m_dlg.SetProjectFile(path);
    Open();
    m_dlg.ShowWindow(SW_SHOW);
    CDVDEditDlg* editor = m_dlg.GetEditor();
    ASSERT_NE(editor, nullptr);
    // The window keeps the path to itself until authoring starts. The checks below then find it in
    // the editor.
    ASSERT_EQ(m_dlg.GetPendingProjectPath(), path) << "no page took it yet";
    // The project has no title: the build says so and stops; the editor held the path then.
    std::wstring companion, said;
    Script script;
    script.Then("refusal", [&] { return ActiveMessageBox(m_dlg.m_hWnd) != nullptr; }, [&] {
        HWND box = ActiveMessageBox(m_dlg.m_hWnd);
        if (auto* msg = dynamic_cast<CMessageDlg*>(CWnd::FromHandlePermanent(box))) said = MessageText(msg);
        // Read while the box is still up, because the test is about what the editor holds at the
        // time of the build.
        companion = editor->GetCompanionProjectFile().GetString();
        ClickItem(box, IDOK);
    });
    script.Start(5000);
    EXPECT_EQ(m_dlg.SendMessage(UWM_START_AUTHORING, 0, 0), 0);
    EXPECT_TRUE(script.Done()) << script.Missed();
    // A position of 0 means the message begins with these words; what follows them is not checked.
    EXPECT_EQ(said.find(L"タイトルが存在しない"), 0u) << "the editor's build ran";
    EXPECT_EQ(companion, std::wstring(path.GetString()));
}

// Showing the editor again refreshes its side panes: the explorer shows the capture folder
// the settings name by then.
TEST_F(MainWindow, ShowingTheEditorAgainRefreshesItsPanes)
{
    const std::string root = std::getenv("DVDSUITE_TEST_ROOT");
    for (const char* sub : {"/capture-before", "/capture-after"}) std::filesystem::create_directories(root + sub);
    Open();
    m_dlg.ShowWindow(SW_SHOW);
    CSysSettings* settings = CSysSettings::GetInstance();
    ASSERT_NE(settings, nullptr);
    // Set before the editor exists, so the explorer starts out with this folder and the later
    // change can be told from it.
    settings->m_strCaptureFolder = plat::ToWindowsPath(root + "/capture-before").c_str();
    m_dlg.SendMessage(UWM_WIZARD_NEW_TITLE, 0, 0);
    CDVDEditDlg* editor = m_dlg.GetEditor();
    ASSERT_NE(editor, nullptr);
    ClickItem(editor->m_hWnd, IDC_EDIT_MODE_EXPLORER);
    plat::gui::test::PumpMessages();
    CMainExplorerDialog* explorer = editor->GetExplorerPane();
    ASSERT_NE(explorer, nullptr);
    CDirTreeCtrl& tree = explorer->m_treeFolders;
    ASSERT_NE(tree.m_hExtraItem, nullptr);
    EXPECT_EQ(std::wstring(tree.GetItemPath(tree.m_hExtraItem).GetString()), settings->m_strCaptureFolder.GetString());

    const CString after = plat::ToWindowsPath(root + "/capture-after").c_str();
    settings->m_strCaptureFolder = after;
    // The editor is already showing, so pressing its button changes no pane and still has to
    // refresh the explorer. The changed setting alone sends the explorer nothing.
    ClickButton(IDC_MAIN_MENU_EDIT);
    // The item is read from the tree again and not kept from before, since the refresh may have
    // replaced it.
    ASSERT_NE(tree.m_hExtraItem, nullptr);
    EXPECT_EQ(std::wstring(tree.GetItemPath(tree.m_hExtraItem).GetString()), after.GetString());
}

// Imports an ini file with two movies in place of a project file. The Windows Media one is refused
// with a message, the other becomes a title, and a timer then brings up the preview.
TEST_F(MainWindow, ForeignImportRefusesWindowsMediaAndThenShowsThePreview)
{
    const std::string folder = std::getenv("DVDSUITE_TEST_ROOT");
    // Two entries, the second with its extension in capitals, so the refusal has to recognise .WMV
    // as well as .wmv.
    std::ofstream(folder + "/foreign.ini") << "[generic]\r\nmovies=2\r\nmenutitle=Trip\r\n"
                                              "[file0]\r\nmovie=C:\\clips\\a.mpg\r\ntitle=A\r\n"
                                              "[file1]\r\nmovie=C:\\clips\\b.WMV\r\ntitle=B\r\n";
    m_dlg.SetProjectFile(plat::ToWindowsPath(folder + "/foreign.ini").c_str());
    Open();
    // The import leaves the editor up with the preview pending; the preview's timer may come
    // within the first pump already when the run is slow.
    EXPECT_TRUE(m_dlg.GetVisiblePane() == MAINMODE_PREVIEW ||
                (m_dlg.GetVisiblePane() == MAINMODE_EDITOR && m_dlg.IsPreviewPending()));
    // The editor built the import: the menu title, and a movie title for the file it was
    // given (the missing movie stands as a placeholder); the Windows Media file stays out.
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    ASSERT_NE(manager, nullptr);
    CDVDCommonMenu* root = manager->GetTitleRoot();
    ASSERT_NE(root->GetText(0), nullptr);
    EXPECT_EQ(std::wstring(root->GetText(0)->m_strText.GetString()), L"Trip");
    // One button for two listed files: the refused one left no title behind.
    ASSERT_EQ(root->GetButtonCount(), 1);
    EXPECT_EQ(root->GetButton(0)->GetKind(), DVDITEM_MOVIE_SINGLE);
    // This message is read from the message box log and needs no script to answer it. The log is
    // cleared before each test, so a size of 1 means one message from this import.
    auto log = plat::gui::MessageBoxLog();
    ASSERT_EQ(log.size(), 1u);
    // The refused file is named by its file-system path.
    EXPECT_NE(log[0].text.find(L"以下のWMVファイルは登録する事ができません。\n\n/clips/b.WMV\n"), std::wstring::npos);
    EXPECT_EQ(log[0].text.find(L"a.mpg"), std::wstring::npos);
    // Long enough for the import's timer to fire, so from here on just one state is right.
    plat::gui::test::PumpFor(800);
    EXPECT_EQ(m_dlg.GetVisiblePane(), MAINMODE_PREVIEW) << "the import's timer brings the preview";
    EXPECT_FALSE(m_dlg.IsPreviewPending());
}

// Runs the window in its own modal loop and sends it keys from a script: first those that close an
// ordinary dialog, then Alt+A and Alt+H. In the end only the close button may end the loop.
TEST_F(MainWindow, EnterEscapeAndSpaceNeverCloseItAltKeysOpenHelpAndAbout)
{
    // A program folder without help pages: Help tells that none was found.
    const std::filesystem::path bare = std::filesystem::path(std::getenv("DVDSUITE_TEST_ROOT")) / "no-help";
    std::filesystem::create_directories(bare);
    CVlDVDVer2App::SetProgramFolder(plat::ToWindowsPath(bare.string()).c_str());
    bool aliveAfterKeys = false, sawAbout = false, sawHelp = false;
    Script script;
    // The caption is the sign that DoModal has created its window. From then on the test's own
    // m_dlg can be used.
    script.Then("window", [] { return FindTop(L"Vell's Menuwright2") != nullptr; }, [] {
        for (UINT vk : {static_cast<UINT>(VK_RETURN), static_cast<UINT>(VK_ESCAPE), static_cast<UINT>(VK_SPACE)})
            Key(vk);
    });
    // A step of its own, so the three keys have been handled before the window is looked at.
    script.Then("keys", [] { return true; }, [&] {
        aliveAfterKeys = ::IsWindowVisible(m_dlg.m_hWnd) != FALSE;
        AltKey('A');
    });
    // Any active window other than the main one counts here, and the step closes it by posting
    // IDCANCEL to it.
    script.Then("about", [&] { return ::GetActiveWindow() != m_dlg.m_hWnd; }, [&] {
        sawAbout = true;
        ::PostMessageW(::GetActiveWindow(), WM_COMMAND, IDCANCEL, 0);
    });
    // Alt+H is pressed only once the about box has gone; otherwise the key would go to that box.
    script.Then("back", [&] { return ::GetActiveWindow() == m_dlg.m_hWnd; }, [] { AltKey('H'); });
    script.Then("help", [&] { return ActiveMessageBox(m_dlg.m_hWnd) != nullptr; }, [&] {
        HWND box = ActiveMessageBox(m_dlg.m_hWnd);
        if (auto* dlg = dynamic_cast<CMessageDlg*>(CWnd::FromHandlePermanent(box)))
            sawHelp = MessageText(dlg) == L"ヘルプが見つかりません";
        ClickItem(box, IDOK);
    });
    script.Then("close", [&] { return ::GetActiveWindow() == m_dlg.m_hWnd; },
                [&] { ClickItem(m_dlg.m_hWnd, IDC_MAIN_CLOSE); });
    script.Start();
    m_app.m_pMainWnd = &m_dlg;
    EXPECT_EQ(m_dlg.DoModal(), 1) << "closed by its close button only";
    // The program folder is shared by the whole process, so the bare folder must not stay set for
    // later tests.
    CVlDVDVer2App::SetProgramFolder(CString());
    EXPECT_TRUE(script.Done()) << script.Missed();
    EXPECT_TRUE(aliveAfterKeys);
    EXPECT_TRUE(sawAbout);
    EXPECT_TRUE(sawHelp);
}

// The build makes the user's guide the program's help, a page with the guide's pictures in the
// help folder beside the program; Help → ヘルプの目次 and F1 open that page in the desktop's
// browser, without a message.
TEST_F(MainWindow, HelpAndF1OpenTheUsersGuide)
{
    const std::filesystem::path folder = APP_MAIN_HELP_FOLDER, page = folder / "index.html";
    std::ifstream in(page);
    // Reads the whole page in one go. If the file is missing the text is empty and the searches
    // below fail, with the path in the message.
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(html.find("<h1"), std::string::npos) << page;
    EXPECT_NE(html.find("即席DVD"), std::string::npos) << "the guide's own words";
    EXPECT_NE(html.find("<img src=\"guide/wizard-1-start-page.png\""), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder / "guide" / "wizard-1-start-page.png"));

    std::vector<std::string> opened;
    plat::gui::SetShellExecuteHandler([&](const plat::gui::ShellExecuteRequest& r) {
        opened.push_back(r.native);
        return true;
    });
    // The parent of the help folder is passed, since the program looks for the help folder beside
    // itself.
    CVlDVDVer2App::SetProgramFolder(plat::ToWindowsPath(folder.parent_path().string()).c_str());
    Open();
    m_dlg.SendMessage(WM_COMMAND, ID_MAIN_HELP_CONTENTS, 0);
    plat::gui::test::PumpMessages();
    // F1 is handed straight to the window's pretranslation, the place where it is turned into the
    // help command.
    MSG f1{m_dlg.m_hWnd, WM_KEYDOWN, VK_F1, 0, 0, {}};
    m_dlg.PreTranslateMessage(&f1);
    plat::gui::test::PumpMessages();
    plat::gui::SetShellExecuteHandler(nullptr);
    // Two equal entries, one from the menu command and one from F1, both with the page's native
    // path.
    EXPECT_EQ(opened, std::vector<std::string>(2, page.string()));

    // No program on the PATH opens a page: each way says so and names the guide's page.
    const std::filesystem::path bare = std::filesystem::path(std::getenv("DVDSUITE_TEST_ROOT")) / "no-opener";
    std::filesystem::create_directories(bare);
    // Kept as a copy, because changing the variable below may make the pointer from getenv useless
    // before PATH is restored from it.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", bare.c_str(), 1);
    std::vector<std::wstring> shown;
    // The same two ways as above, now without the handler, so the program really looks for an
    // opener on the PATH and finds an empty folder.
    const std::function<void()> ways[] = {
        [&] { m_dlg.SendMessage(WM_COMMAND, ID_MAIN_HELP_CONTENTS, 0); },
        [&] {
            MSG key{m_dlg.m_hWnd, WM_KEYDOWN, VK_F1, 0, 0, {}};
            m_dlg.PreTranslateMessage(&key);
        },
    };
    for (const auto& way : ways) {
        Script script;
        script.Then("message", [&] { return ActiveMessageBox(m_dlg.m_hWnd) != nullptr; }, [&] {
            HWND box = ActiveMessageBox(m_dlg.m_hWnd);
            if (auto* dlg = dynamic_cast<CMessageDlg*>(CWnd::FromHandlePermanent(box))) shown.push_back(MessageText(dlg));
            plat::gui::test::SaveDesktopPng(PngPath("main_help_no_opener.png"));
            ClickItem(box, IDOK);
        });
        script.Start(5000);
        // Returns only after the message box has been answered, so each way needs a script that is
        // already running.
        way();
        plat::gui::test::PumpMessages();
        EXPECT_TRUE(script.Done()) << script.Missed();
    }
    ::setenv("PATH", path.c_str(), 1);
    CVlDVDVer2App::SetProgramFolder(CString());
    // Checked after PATH and the program folder are restored, since a failed ASSERT leaves the
    // test at once.
    ASSERT_EQ(shown.size(), 2u);
    for (const std::wstring& text : shown) {
        EXPECT_NE(text.find(L"xdg-open"), std::wstring::npos) << "names the missing program";
        EXPECT_NE(text.find(plat::Utf8ToWide(page.string())), std::wstring::npos) << "names the guide's page";
    }
}

// The help button sits at the bottom of the window, the window at the bottom of the screen:
// its menu opens above it, whole on the screen, and leaves the button in view.
TEST_F(MainWindow, TheHelpMenuOpensAboveItsButtonWholeOnTheScreen)
{
    Open();
    m_dlg.ShowWindow(SW_SHOW);
    plat::gui::test::PumpMessages();
    const RECT help = WindowRect(::GetDlgItem(m_dlg.m_hWnd, IDC_MAIN_HELP));
    const SIZE desk = plat::gui::GetDesktopSize();
    RECT menu{};
    // The menu runs its own loop inside the click below, so the look at it is queued beforehand.
    // Escape then closes the menu without a choice and lets the click return.
    plat::gui::RunWhenIdle([&] {
        ::GetWindowRect(plat::gui::ActivePopupMenuWindow(), &menu);
        plat::gui::test::SaveDesktopPng(PngPath("main_help_menu.png"));
        plat::gui::InputKey(VK_ESCAPE, true);
        plat::gui::InputKey(VK_ESCAPE, false);
    });
    ClickButton(IDC_MAIN_HELP);
    ASSERT_GT(menu.bottom, menu.top) << "the menu was shown";
    EXPECT_GE(menu.top, 0);
    EXPECT_LE(menu.bottom, desk.cy) << "its bottom edge on the screen";
    EXPECT_LE(menu.right, desk.cx);
    // The bottom edge of a rectangle is exclusive, so equal values mean that the menu touches the
    // button without covering a row of it.
    EXPECT_EQ(menu.bottom, help.top) << "just above the button";
    EXPECT_EQ(menu.left, help.left);
}

// The settings button and the menu's settings command run the folder settings modally over
// the running window; a folder chosen there is in the settings at once.
TEST_F(MainWindow, TheSettingsButtonAndCommandRunTheFolderSettings)
{
    Open();
    m_dlg.ShowWindow(SW_SHOW);
    CSysSettings* settings = CSysSettings::GetInstance();
    ASSERT_NE(settings, nullptr);
    const std::string chosen = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/chosen-project-folder";
    std::filesystem::create_directories(chosen);
    const CString chosenWin = plat::ToWindowsPath(chosen).c_str();
    auto settingsDialog = [&] {
        HWND active = ::GetActiveWindow();
        return active && active != m_dlg.m_hWnd && ::GetDlgItem(active, IDC_SETTING_PROJECT_BROWSE) ? active : nullptr;
    };

    std::wstring shownProject;
    Script script;
    script.Then("settings", [&] { return settingsDialog() != nullptr; }, [&] {
        HWND dlg = settingsDialog();
        wchar_t text[MAX_PATH] = {};
        ::GetDlgItemTextW(dlg, IDC_SETTING_PROJECT, text, MAX_PATH);
        shownProject = text;
        plat::gui::test::SaveDesktopPng(PngPath("main_settings.png"));
        // The answer for the folder dialog is queued before the click that opens it, because that
        // dialog is answered by the program and not by a user.
        plat::gui::ScriptFolderAnswer(chosenWin.GetString());
        ClickItem(dlg, IDC_SETTING_PROJECT_BROWSE);
    });
    // Ready only when the chosen folder is in the settings, while the dialog is still open. This
    // shows that the choice counts at once and does not wait for the close button.
    script.Then("close", [&] { return settings->m_strProjectFolder == chosenWin; },
                [&] { ClickItem(settingsDialog(), IDC_SETTING_CLOSE); });
    script.Start(5000);
    // Read before the dialog opens, because the scripted choice changes it. The dialog shows this
    // folder as a native path, so the comparison below converts it.
    const CString before = settings->GetProjectFolder();
    ClickButton(IDC_MAIN_SETTINGS);
    EXPECT_TRUE(script.Done()) << script.Missed();
    EXPECT_EQ(shownProject, plat::Utf8ToWide(plat::ToNativePath(std::wstring_view(before.GetString()))))
        << "the folder as the user knows it";
    EXPECT_EQ(settings->m_strProjectFolder, chosenWin);
    EXPECT_EQ(::GetActiveWindow(), m_dlg.m_hWnd);

    bool shownAgain = false;
    Script again;
    again.Then("settings", [&] { return settingsDialog() != nullptr; }, [&] {
        shownAgain = true;
        ClickItem(settingsDialog(), IDC_SETTING_CLOSE);
    });
    again.Start(5000);
    // The menu's command must lead to the same dialog as the button, which the second script finds
    // by the same browse button.
    m_dlg.SendMessage(WM_COMMAND, ID_MAIN_SHOW_SETTINGS, 0);
    EXPECT_TRUE(again.Done()) << again.Missed();
    EXPECT_TRUE(shownAgain);
}

// The settings run over the capture page: the capture folder chosen there is the page's as
// soon as the settings close.
TEST_F(MainWindow, TheCapturePageTakesTheCaptureFolderChosenInTheSettings)
{
    Open();
    m_dlg.ShowWindow(SW_SHOW);
    CSysSettings* settings = CSysSettings::GetInstance();
    ASSERT_NE(settings, nullptr);
    const std::string chosen = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/chosen-capture-folder";
    std::filesystem::create_directories(chosen);
    const CString chosenWin = plat::ToWindowsPath(chosen).c_str();
    m_dlg.SendMessage(UWM_WIZARD_CAPTURE, 1, 0);
    plat::gui::test::PumpMessages();
    CCaptureDialog* capture = m_dlg.GetCapture();
    ASSERT_NE(capture, nullptr);
    // The page keeps its folder with a closing backslash while the settings keep theirs without
    // one, so one is added for the comparison.
    const std::wstring chosenFolder = (chosenWin + L"\\").GetString();
    // The page must not have the folder already, or the last check would prove nothing.
    ASSERT_NE(std::wstring(capture->GetFolderPath().GetString()), chosenFolder);
    auto settingsDialog = [&] {
        HWND active = ::GetActiveWindow();
        return active && active != m_dlg.m_hWnd && ::GetDlgItem(active, IDC_SETTING_CAPTURE_BROWSE) ? active : nullptr;
    };

    Script script;
    script.Then("settings", [&] { return settingsDialog() != nullptr; }, [&] {
        plat::gui::ScriptFolderAnswer(chosenWin.GetString());
        ClickItem(settingsDialog(), IDC_SETTING_CAPTURE_BROWSE);
    });
    script.Then("close", [&] { return settings->m_strCaptureFolder == chosenWin; },
                [&] { ClickItem(settingsDialog(), IDC_SETTING_CLOSE); });
    script.Start(5000);
    m_dlg.SendMessage(WM_COMMAND, ID_MAIN_SHOW_SETTINGS, 0);
    EXPECT_TRUE(script.Done()) << script.Missed();
    EXPECT_EQ(m_dlg.GetMode(), MAINMODE_CAPTURE) << "the settings leave the mode as it was";
    // The same object as before: the page takes over the new folder without being made again.
    EXPECT_EQ(m_dlg.GetCapture(), capture);
    EXPECT_EQ(std::wstring(capture->GetFolderPath().GetString()), chosenFolder);
}

// The keys and clicks pass through the real modal loop here, unlike in the splash test that calls
// the hook directly. Closing the splash must use up the input, so nothing behind it reacts.
TEST_F(MainWindow, AKeyOrAClickWhileTheSplashIsUpClosesItAndGoesNoFurther)
{
    bool closedByKey = false, closedByClick = false, keptStartPage = false;
    Script script;
    script.Then("window", [] { return FindTop(L"Vell's Menuwright2") != nullptr; }, [&] {
        CSplashWnd::EnableSplashScreen(TRUE);
        CSplashWnd::ShowSplashScreen();
        // With the timer stopped, only the input can close the splash, so the flags below cannot
        // become true by waiting.
        CSplashWnd::StopTimer();
        // The key goes to the main window, as when the splash stays up over it.
        ::SetActiveWindow(m_dlg.m_hWnd);
        ::SetFocus(::GetDlgItem(m_dlg.m_hWnd, IDC_MAIN_HELP));
        // The focus is on the help button, which Space would press. If the key went further, a
        // menu would open over the start page.
        Key(VK_SPACE);
    });
    // A new idle turn, so the key has been handled by now. The splash is then shown again for the
    // click.
    script.Then("key", [] { return true; }, [&] {
        closedByKey = CSplashWnd::GetSplash() == nullptr;
        keptStartPage = m_dlg.GetVisiblePane() == MAINMODE_START;
        CSplashWnd::ShowSplashScreen();
        CSplashWnd::StopTimer();
        RECT r = WindowRect(CSplashWnd::GetSplash()->m_hWnd);
        ClickScreen(r.left + 10, r.top + 10);
    });
    script.Then("click", [] { return true; }, [&] {
        closedByClick = CSplashWnd::GetSplash() == nullptr;
        ClickItem(m_dlg.m_hWnd, IDC_MAIN_CLOSE);
    });
    script.Start();
    m_app.m_pMainWnd = &m_dlg;
    EXPECT_EQ(m_dlg.DoModal(), 1);
    EXPECT_TRUE(script.Done()) << script.Missed();
    EXPECT_TRUE(closedByKey);
    EXPECT_TRUE(closedByClick);
    EXPECT_TRUE(keptStartPage);
    // Takes the splash away in case a step was missed and it is still up.
    CSplashWnd::HideSplashScreen();
    CSplashWnd::EnableSplashScreen(FALSE);
}

// Tries two ways of closing while the wizard is open, the program's own close message and
// WM_CLOSE. Both must ask; No keeps the wizard and Yes ends the loop.
TEST_F(MainWindow, ClosingTheEasyWizardAsksFirst)
{
    bool stillOpen = false;
    Script script;
    script.Then("window", [] { return FindTop(L"Vell's Menuwright2") != nullptr; }, [&] {
        // The wizard is opened with SendMessage, but the close message that follows is posted.
        // Sent, it would not return until the question is answered, and Script queues its next
        // step only after this one has returned.
        m_dlg.SendMessage(UWM_EZWIZARD_PICTURE, 1, 0);
        ::PostMessageW(m_dlg.m_hWnd, UWM_APPLICATION_CLOSE, 0, 0);
    });
    std::wstring asked;
    script.Then("ask", [&] { return ActiveMessageBox(m_dlg.m_hWnd) != nullptr; }, [&] {
        HWND box = ActiveMessageBox(m_dlg.m_hWnd);
        if (auto* dlg = dynamic_cast<CMessageDlg*>(CWnd::FromHandlePermanent(box))) asked = MessageText(dlg);
        ClickItem(box, IDNO);
    });
    // The main window is active again after No, so the wizard and the window can be checked before
    // the second attempt.
    script.Then("kept", [&] { return ::GetActiveWindow() == m_dlg.m_hWnd; }, [&] {
        stillOpen = m_dlg.GetWizard() != nullptr && ::IsWindowVisible(m_dlg.m_hWnd);
        ::PostMessageW(m_dlg.m_hWnd, WM_CLOSE, 0, 0);
    });
    script.Then("ask again", [&] { return ActiveMessageBox(m_dlg.m_hWnd) != nullptr; },
                [&] { ClickItem(ActiveMessageBox(m_dlg.m_hWnd), IDYES); });
    script.Start();
    m_app.m_pMainWnd = &m_dlg;
    EXPECT_EQ(m_dlg.DoModal(), 1);
    EXPECT_TRUE(script.Done()) << script.Missed();
    EXPECT_TRUE(stillOpen) << "No keeps everything as it was";
    // The wizard's project is marked modified from the start, so the question is the one that
    // warns of unfinished work.
    EXPECT_EQ(asked, L"簡易ウィザードが完了していません。\n編集中の内容が失われます。終了してもよろしいですか？");
}

// Opens each of the wizard's modes from the start page and leaves it again through the question
// about the main menu, so one case's end is the next one's start.
TEST_F(MainWindow, TheStartPageWizardButtonsOpenTheirModes)
{
    struct Case {
        int button;  // 0: the DV capture mode, whose button the start page does not show
        int mode;
        int pages;
        const wchar_t* firstPage;  // the class of the first page's title
    };
    const Case cases[] = {
        {IDC_WIZ_EZ_MOVIE, EZMODE_MOVIE, 4, L"CEZWizardTitleDlg"},
        {IDC_WIZ_EZ_MUSIC, EZMODE_MUSIC, 5, nullptr},
        {IDC_WIZ_EZ_PICTURE, EZMODE_PICTURE, 4, L"CEZWizardPicTitleDlg"},
        {0, EZMODE_DVCAPTURE, 4, L"CEZWizardTitleDlg"},
    };
    Open();
    for (const Case& c : cases) {
        if (c.button) {
            ClickItem(m_dlg.GetStartPage()->m_hWnd, c.button);
            plat::gui::test::PumpMessages();
        } else {
            m_dlg.SendMessage(UWM_EZWIZARD_DVCAP, 0, 0);
        }
        CEZWizardBaseDlg* wizard = m_dlg.GetWizard();
        ASSERT_NE(wizard, nullptr) << c.mode;
        EXPECT_EQ(wizard->GetMode(), c.mode);
        EXPECT_EQ(wizard->GetPageManager().GetCount(), c.pages) << c.mode;
        EXPECT_EQ(m_dlg.GetVisiblePane(), MAINMODE_WIZARD);
        EXPECT_TRUE(wizard->IsWindowVisible());
        // The wizard sits 4 pixels inside the left edge of the main window; the difference is free
        // of where the window stands on the screen.
        EXPECT_EQ(WindowRect(wizard->m_hWnd).left - WindowRect(m_dlg.m_hWnd).left, 4);
        EXPECT_EQ(Size().cx, 800);
        CEZWizardSheet* first = wizard->GetPageManager().GetPage(0);
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(first->IsWindowVisible());
        // Only whether firstPage is null matters here, its text is not compared. The class is
        // checked by the casts: the picture mode must have its own title page and the other modes
        // the common one.
        if (c.firstPage) {
            EXPECT_TRUE((c.mode == EZMODE_PICTURE) == (dynamic_cast<CEZWizardPicTitleDlg*>(first) != nullptr));
            EXPECT_TRUE((c.mode != EZMODE_PICTURE) == (dynamic_cast<CEZWizardTitleDlg*>(first) != nullptr));
        }
        if (c.button == IDC_WIZ_EZ_MOVIE) SaveWindow(m_dlg.m_hWnd, "main_wizard_movie.png");
        // The main-menu question answered Yes goes back to the start page.
        plat::gui::RunWhenIdle([] {
            // Queued before the click that opens the question. It runs in the question's loop,
            // where the active window is the box itself.
            HWND box = ::GetActiveWindow();
            ClickItem(box, IDYES);
        });
        ClickItem(wizard->GetStepPanel()->m_hWnd, IDC_EZ_MAIN_MENU);
        plat::gui::test::PumpMessages();
        EXPECT_EQ(m_dlg.GetWizard(), nullptr) << c.mode;
        EXPECT_EQ(m_dlg.GetVisiblePane(), MAINMODE_START) << c.mode;
    }
}

// A file the program cannot take is told while the pop-up that registers it is up: chosen with
// the add button of the easy wizard's movie page, of the editor's menu strip and of its
// opening-movie pane, or dropped on the wizard's movie list or the editor's canvas. The box
// blocks the main window behind it: a click on the add button does nothing (no second file
// dialog), and the box stays above the main window brought to the top. It names the file;
// once it is answered the registering pop-up is gone and the main window works again.
TEST_F(MainWindow, AnInvalidFilesBoxBlocksTheMainWindowAndTheRegisteringPopUpGoes)
{
    const std::string folder = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/invalid-files";
    std::filesystem::create_directories(folder);
    const std::string fake = folder + "/notamovie.mpg";
    // The name promises a movie and the content is plain text, so the file can be refused only
    // after something has looked into it.
    std::ofstream(fake) << "this is a letter, not a movie\n";
    const std::wstring chosen = plat::ToWindowsPath(fake);
    // The chooser is given the Windows path, while the message shows the native one, so the test
    // keeps both.
    const std::wstring shownPath = plat::Utf8ToWide(fake);

    // Leads from the start page to the movie page and returns null if the wizard or the page is
    // not there. The caller then gets empty handles and the test stops at its ASSERT.
    const auto wizardMoviePage = [this]() -> CEZWizardSheet* {
        ClickItem(m_dlg.GetStartPage()->m_hWnd, IDC_WIZ_EZ_MOVIE);
        plat::gui::test::PumpMessages();
        CEZWizardBaseDlg* wizard = m_dlg.GetWizard();
        if (!wizard) return nullptr;
        // The disc's name, then Next to the movie page.
        if (auto* title = dynamic_cast<CEZWizardTitleDlg*>(wizard->GetPageOfRole(EZPAGE_TITLE)))
            title->m_titleEdit.SetWindowText(L"movies");
        ClickItem(wizard->m_hWnd, IDC_EZ_NEXT);
        plat::gui::test::PumpMessages();
        return wizard->GetPageOfRole(EZPAGE_MOVIE);
    };
    const auto editor = [this]() -> CDVDEditDlg* {
        m_dlg.SendMessage(UWM_WIZARD_NEW_TITLE, 0, 0);
        plat::gui::test::PumpMessages();
        return m_dlg.GetEditor();
    };
    // Each pointer on the way is checked, so an editor without a menu strip gives null and not a
    // crash.
    const auto stripAdd = [](CDVDEditDlg* edit) -> HWND {
        CEditControlBaseDlg* strip = edit && edit->GetMenuEditor() ? edit->GetMenuEditor()->GetStrip() : nullptr;
        return strip ? ::GetDlgItem(strip->m_hWnd, CCommonMenuEditCtrlDlg::IDC_ADD_MOVIES) : nullptr;
    };
    // Each place, reached from the start page: the button that asks for files, and the window
    // the file is dropped on (none: the button's file dialog gives it).
    struct Reached {
        // A null dropOn means that the add button is clicked and the file dialog supplies the
        // file. The button is needed for drops too, because the script clicks on it behind the
        // box.
        HWND add = nullptr, dropOn = nullptr;
    };
    // Each entry holds a function and not ready handles, since the pages exist only after the loop
    // has gone back to the start page and walked to the place.
    const struct {
        const char* name;
        std::function<Reached()> open;
    } places[] = {
        {"wizard_movie_page",
         [&] {
             CEZWizardSheet* page = wizardMoviePage();
             return Reached{page ? ::GetDlgItem(page->m_hWnd, IDC_EZM_ADD) : nullptr};
         }},
        {"wizard_movie_list_drop",
         [&] {
             CEZWizardSheet* page = wizardMoviePage();
             if (!page) return Reached{};
             return Reached{::GetDlgItem(page->m_hWnd, IDC_EZM_ADD), ::GetDlgItem(page->m_hWnd, IDC_EZM_LIST)};
         }},
        {"editor_menu_strip", [&] { return Reached{stripAdd(editor())}; }},
        {"editor_canvas_drop",
         [&] {
             CDVDEditDlg* edit = editor();
             CMenuEditBaseDlg* menus = edit ? edit->GetMenuEditor() : nullptr;
             return Reached{stripAdd(edit), menus && menus->GetCanvas() ? menus->GetCanvas()->m_hWnd : nullptr};
         }},
        {"editor_opening_movie",
         [&] {
             CDVDEditDlg* edit = editor();
             if (!edit) return Reached{};
             ClickItem(edit->m_hWnd, IDC_EDIT_MODE_OPENING);
             plat::gui::test::PumpMessages();
             CMainOpeningMovDlg* pane = edit->GetOpeningPane();
             if (!pane) return Reached{};
             pane->m_btnUse.SetToggle(TRUE);
             // The notice of the click is sent by hand after the toggle is set, so that the pane
             // acts on it as for a user's click and its open button can be used.
             pane->SendMessage(WM_COMMAND, MAKEWPARAM(pane->m_btnUse.GetDlgCtrlID(), BN_CLICKED),
                               reinterpret_cast<LPARAM>(pane->m_btnUse.m_hWnd));
             plat::gui::test::PumpMessages();
             return Reached{pane->m_btnOpen.m_hWnd};
         }},
    };
    // The visible top-level windows besides the main window, `except` and tool tips.
    const auto others = [this](HWND except) {
        std::vector<HWND> found;
        for (HWND h = ::GetWindow(::GetDesktopWindow(), GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
            wchar_t cls[64] = {};
            ::GetClassNameW(h, cls, 64);
            // Tool tips are visible top-level windows as well and would be mistaken for the
            // registering pop-up.
            if (h != m_dlg.m_hWnd && h != except && ::IsWindowVisible(h) && std::wstring(cls) != L"tooltips_class32")
                found.push_back(h);
        }
        return found;
    };
    // Counts the windows lying above this one: 0 is the topmost, so the smaller number is the one
    // in front.
    const auto depth = [](HWND h) {
        int n = 0;
        for (HWND w = ::GetTopWindow(nullptr); w && w != h; w = ::GetWindow(w, GW_HWNDNEXT)) ++n;
        return n;
    };
    const auto centre = [](HWND h) {
        const RECT r = WindowRect(h);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    CString invalid;
    invalid.LoadString(IDS_EZ_INVALID_FILE);
    Open();
    m_dlg.ShowWindow(SW_SHOW);
    plat::gui::test::PumpMessages();
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        // Back on the start page, the last place's project let go without a question.
        if (CDVDItemManager* manager = CDVDItemManager::GetInstance()) manager->SetModified(FALSE);
        m_dlg.SendMessage(UWM_BACK_TO_WIZARD_MAIN, 0, 0);
        plat::gui::test::PumpMessages();
        const Reached at = place.open();
        // Stops here when a place could not be reached, since a click on a hidden or disabled
        // button would open no file dialog and tell nothing.
        ASSERT_TRUE(at.add && ::IsWindowVisible(at.add) && ::IsWindowEnabled(at.add));
        // Taken before the box opens. The script later clicks this same spot, where a main window
        // that was not blocked would open a second file dialog.
        const POINT addAt = centre(at.add);
        // The file dialog gives the file; a second dialog, should one open, would take the
        // same answer.
        if (!at.dropOn) plat::gui::ScriptFileDialogAnswer({chosen});
        // For a button two answers are queued and the first dialog uses one; for a drop one is
        // queued and none is used. Either way one must be left at the end of the round.
        plat::gui::ScriptFileDialogAnswer({chosen});
        HWND box = nullptr;
        std::wstring told;
        // The starting values are the opposite of the expected ones, so a step that never ran
        // shows up as a failure.
        bool popUpBehind = false, mainEnabled = true, covered = true, above = false;
        Script script;
        script.Then("the box", [&] { return ActiveMessageBox(m_dlg.m_hWnd) != nullptr; }, [&] {
            box = ActiveMessageBox(m_dlg.m_hWnd);
            if (auto* dlg = dynamic_cast<CMessageDlg*>(CWnd::FromHandlePermanent(box))) told = MessageText(dlg);
            popUpBehind = !others(box).empty();
            mainEnabled = ::IsWindowEnabled(m_dlg.m_hWnd);
            const RECT shown = WindowRect(box);
            // If the box lay over the button, the click would hit the box and say nothing about
            // the window behind it.
            covered = ::PtInRect(&shown, addAt) != FALSE;
            ClickScreen(addAt.x, addAt.y);
        });
        // Waits for the next idle turn, so the click behind the box has been taken before the main
        // window is pushed to the front.
        script.Then("the click taken", [] { return true; }, [&] {
            ::BringWindowToTop(m_dlg.m_hWnd);
            plat::gui::test::PumpMessages();
            // Even after the main window was brought to the top, the box must have fewer windows
            // above it.
            above = depth(box) < depth(m_dlg.m_hWnd);
            plat::gui::test::SaveDesktopPng(PngPath(std::string("invalid_file_box_") + place.name + ".png"));
            ClickItem(box, IDOK);
        });
        script.Start(10000);
        // A drop is given the middle of its target and no dialog opens; otherwise the add button
        // is clicked like a user would.
        if (at.dropOn) {
            plat::gui::DropExternalFiles(centre(at.dropOn), {chosen});
        } else {
            ClickScreen(addAt.x, addAt.y);
        }
        // The box's loop runs inside this pump, and with it the script. When the pump returns, the
        // box is answered and the work is over.
        PumpLikeTheProgram();
        EXPECT_TRUE(script.Done()) << script.Missed();
        EXPECT_TRUE(popUpBehind) << "the registering pop-up is up while the box tells of the file";
        EXPECT_FALSE(mainEnabled) << "the box blocks the main window";
        EXPECT_FALSE(covered) << "the box lies over the button it is to block";
        EXPECT_TRUE(above) << "the box sank behind the main window";
        EXPECT_EQ(told, std::wstring(invalid.GetString()) + L"\n" + shownPath) << "the box names the file";
        // Nothing but the main window may be left, so the pop-up has closed together with the box.
        EXPECT_TRUE(others(nullptr).empty()) << "the registering pop-up went with the work";
        EXPECT_TRUE(::IsWindowEnabled(m_dlg.m_hWnd));
        // The click behind the box opened no file dialog: its answer is still queued.
        wchar_t file[MAX_PATH] = {};
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.lpstrFile = file;
        ofn.nMaxFile = MAX_PATH;
        // Keeps the working directory as it is, which the file dialog could otherwise change.
        ofn.Flags = OFN_NOCHANGEDIR;
        // Takes the answer that must still be queued. This checks that no second dialog used it
        // and also empties the queue for the next place.
        EXPECT_TRUE(::GetOpenFileNameW(&ofn)) << "a second file dialog took the queued answer";
        EXPECT_EQ(std::wstring(file), chosen);
    }
}

}  // namespace

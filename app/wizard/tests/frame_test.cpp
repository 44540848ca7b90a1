// The wizard frame driven headless: the page handshake, the usage gauge, the four modes with
// their pages and steps, navigation by posted clicks, the main-menu question, the title pages
// and the frame's own keys and help; PNGs of each mode's first page for a person to look at.
#include <filesystem>
#include <map>

#include "app/dialogs/tests/layout_check.h"
#include "app/wizard/tests/wizard_test_support.h"
#include "platform/base/text.h"
#include "platform/gui/shell/shellapi.h"

using namespace wiztest;

namespace {

// A page that answers the handshake as told and records every call.
class ScriptedPage : public CEZWizardSheet {
public:
    ScriptedPage(std::vector<std::string>* log, char name) : CEZWizardSheet(IDD_EZ_STANDIN_PAGE, nullptr), m_log(log), m_name(name) {}
    BOOL HidePage(int d) override { return Note("hide", d), hide; }
    BOOL ShowPage(int d) override { return Note("show", d), show; }
    BOOL CanEnterPage() override { return Note("enter", -1), enter; }
    BOOL CanLeavePage() override { return Note("leave", -1), leave; }
    BOOL hide = TRUE, show = TRUE, enter = TRUE, leave = TRUE;

private:
    void Note(const char* what, int d)
    {
        m_log->push_back(std::string(1, m_name) + ":" + what + (d >= 0 ? std::to_string(d) : ""));
    }
    std::vector<std::string>* m_log;
    char m_name;
};

using Log = std::vector<std::string>;

TEST(PageManager, HandshakeTable)
{
    struct Case {
        const char* what;
        int start;
        std::function<void(CEZPageManager&)> move;
        std::function<void(ScriptedPage* pages)> script;
        Log calls;
        int current;
    };
    auto none = [](ScriptedPage*) {};
    const std::vector<Case> cases = {
        {"next", 0, [](CEZPageManager& m) { m.GoNext(); }, none, {"a:leave", "b:enter", "a:hide0", "b:show0"}, 1},
        {"back", 1, [](CEZPageManager& m) { m.GoBack(); }, none, {"b:leave", "a:enter", "b:hide1", "a:show1"}, 0},
        {"next on the last page", 2, [](CEZPageManager& m) { m.GoNext(); }, none, {}, 2},
        {"back on the first page", 0, [](CEZPageManager& m) { m.GoBack(); }, none, {}, 0},
        {"target refuses to be entered", 0, [](CEZPageManager& m) { m.GoNext(); },
         [](ScriptedPage* p) { p[1].enter = FALSE; }, {"a:leave", "b:enter"}, 0},
        {"current refuses to be left", 0, [](CEZPageManager& m) { m.GoNext(); },
         [](ScriptedPage* p) { p[0].leave = FALSE; }, {"a:leave"}, 0},
        {"current refuses to hide", 0, [](CEZPageManager& m) { m.GoNext(); },
         [](ScriptedPage* p) { p[0].hide = FALSE; }, {"a:leave", "b:enter", "a:hide0"}, 0},
        {"target fails to show: restore", 0, [](CEZPageManager& m) { m.GoNext(); },
         [](ScriptedPage* p) { p[1].show = FALSE; }, {"a:leave", "b:enter", "a:hide0", "b:show0", "a:show3"}, 0},
        {"jump to an earlier page", 2, [](CEZPageManager& m) { m.GoTo(0); }, none,
         {"c:leave", "a:enter", "c:hide1", "a:show1"}, 0},
        {"jump to a later page", 0, [](CEZPageManager& m) { m.GoTo(2); }, none,
         {"a:leave", "c:enter", "a:hide2", "c:show2"}, 2},
        {"jump outside the list", 0, [](CEZPageManager& m) { m.GoTo(3); }, none, {}, 0},
    };
    for (const Case& c : cases) {
        Log log;
        ScriptedPage pages[3] = {{&log, 'a'}, {&log, 'b'}, {&log, 'c'}};
        CEZPageManager manager;
        for (ScriptedPage& p : pages) manager.AddPage(&p);
        // Reach the start page through plain moves, then forget them.
        for (int i = 0; i < c.start; ++i) manager.GoNext();
        log.clear();
        c.script(pages);
        c.move(manager);
        EXPECT_EQ(log, c.calls) << c.what;
        EXPECT_EQ(manager.GetCurrentIndex(), c.current) << c.what;
    }
    CEZPageManager empty;
    EXPECT_EQ(empty.GetLastIndex(), -1);
    Log log;
    ScriptedPage one(&log, 'a');
    empty.AddPage(&one);
    EXPECT_EQ(empty.GetPage(-1), nullptr);
    EXPECT_EQ(empty.GetPage(1), nullptr);
    EXPECT_EQ(empty.GetPage(0), &one);
}

class WizardFrame : public WizardTest {};

// A frame that counts the grouping announcements it hears before it handles them.
class CountingFrame : public CEZWizardBaseDlg {
public:
    int slideModeMessages = 0;

protected:
    LRESULT OnCountSlideMode(WPARAM wParam, LPARAM lParam)
    {
        ++slideModeMessages;
        return OnUpdateSlideMode(wParam, lParam);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CountingFrame, CEZWizardBaseDlg)
    ON_REGISTERED_MESSAGE(UWM_UPDATE_EZSLIDE_MODE, &CountingFrame::OnCountSlideMode)
END_MESSAGE_MAP()

// The colour in the middle of a bitmap resource.
COLORREF MiddleOf(UINT id)
{
    CBitmap bitmap;
    if (!bitmap.LoadBitmap(id)) return CLR_INVALID;
    BITMAP bm{};
    bitmap.GetBitmap(&bm);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap* old = dc.SelectObject(&bitmap);
    const COLORREF c = dc.GetPixel(bm.bmWidth / 2, bm.bmHeight / 2);
    dc.SelectObject(old);
    return c;
}

TEST_F(WizardFrame, UsageGaugeShowsBlocksByPercentage)
{
    const COLORREF block = MiddleOf(15510), over = MiddleOf(15581);
    ASSERT_NE(block, over);
    CEZStandInPage page(EZPAGE_MOVIE);
    MakeFrame();
    ASSERT_TRUE(page.CreatePage(frame_.get()));
    struct Case {
        int percent;
        int blocks;
        COLORREF colour;
    };
    for (const Case& c : {Case{0, 0, block}, Case{4, 0, block}, Case{5, 1, block}, Case{100, 20, block},
                          Case{101, 20, over}}) {
        page.m_nUsageRatio = c.percent;
        CClientDC screen(&page);
        CDC dc;
        CBitmap canvas;
        dc.CreateCompatibleDC(&screen);
        canvas.CreateCompatibleBitmap(&screen, 793, 486);
        CBitmap* old = dc.SelectObject(&canvas);
        dc.FillSolidRect(0, 0, 793, 486, RGB(1, 2, 3));
        page.DrawUsageGauge(&dc);
        int shown = 0;
        for (int i = 0; i < 20; ++i) {
            const COLORREF pixel = dc.GetPixel(335 + 1 + 10 * i + 4, 451 + 1 + 7);
            if (pixel == c.colour) ++shown;
        }
        EXPECT_EQ(shown, c.blocks) << c.percent << " %";
        EXPECT_NE(dc.GetPixel(335 + 199, 451 + 17), RGB(1, 2, 3)) << "the gauge covers its 200 x 18 pixels";
        dc.SelectObject(old);
    }
    // The usage label takes "使用率 %d%%".
    page.SetUsageRatio(42, IDC_EZ_HELP);
    EXPECT_EQ(page.GetUsageRatio(), 42);
}

struct ModeCase {
    int mode;
    const char* name;
    std::vector<int> roles;
    std::vector<UINT> steps;
    bool settings;
};

const std::vector<ModeCase>& Modes()
{
    static const std::vector<ModeCase> modes = {
        {EZMODE_MOVIE, "movie", {EZPAGE_TITLE, EZPAGE_MOVIE, EZPAGE_THEME, EZPAGE_WRITING},
         {IDS_EZ_STEP_TITLE, IDS_EZ_STEP_CONTENT, IDS_EZ_STEP_TEMPLATE, IDS_EZ_STEP_WRITE}, false},
        {EZMODE_DVCAPTURE, "dvcapture", {EZPAGE_TITLE, EZPAGE_THEME, EZPAGE_DVCAP, EZPAGE_WRITING},
         {IDS_EZ_STEP_TITLE, IDS_EZ_STEP_TEMPLATE, IDS_EZ_STEP_CONTENT, IDS_EZ_STEP_WRITE}, true},
        {EZMODE_PICTURE, "picture", {EZPAGE_PIC_TITLE, EZPAGE_PICTURE, EZPAGE_THEME, EZPAGE_WRITING},
         {IDS_EZ_STEP_TITLE, IDS_EZ_STEP_CONTENT, IDS_EZ_STEP_TEMPLATE, IDS_EZ_STEP_WRITE}, false},
        {EZMODE_MUSIC, "music", {EZPAGE_MUSIC, EZPAGE_TITLE, EZPAGE_THEME, EZPAGE_MUSIC_THEME, EZPAGE_WRITING},
         {IDS_EZ_STEP_CONTENT, IDS_EZ_STEP_TITLE, IDS_EZ_STEP_TEMPLATE, IDS_EZ_STEP_MUSIC_TEMPLATE, IDS_EZ_STEP_WRITE},
         false},
    };
    return modes;
}

TEST_F(WizardFrame, EachModeBuildsItsPagesStepsAndButtons)
{
    for (const ModeCase& m : Modes()) {
        const int waitBefore = WaitCursorCount(app_.get());
        CEZWizardBaseDlg* frame = StartMode(m.mode);
        CEZPageManager& pages = frame->GetPageManager();
        ASSERT_EQ(pages.GetCount(), static_cast<int>(m.roles.size())) << m.name;
        for (size_t i = 0; i < m.roles.size(); ++i) {
            CEZWizardSheet* page = pages.GetPage(static_cast<int>(i));
            EXPECT_EQ(page, frame->GetPageOfRole(m.roles[i])) << m.name << " page " << i;
            // Every page sits at (0, 67), 792 x 486 in the frame; only the first is shown.
            CRect r;
            page->GetWindowRect(&r);
            frame->ScreenToClient(&r);
            EXPECT_EQ(r, CRect(0, 67, 792, 553)) << m.name;
            EXPECT_EQ(page->IsWindowVisible() != FALSE, i == 0) << m.name << " page " << i;
        }
        // Steps: captions of the mode in order, the rest hidden, step 0 selected.
        CEZWizardFlowCtrlDlg* panel = frame->GetStepPanel();
        for (int n = 0; n < CEZWizardFlowCtrlDlg::kSteps; ++n) {
            const bool shown = n < static_cast<int>(m.steps.size());
            EXPECT_EQ(panel->Step(n).IsWindowVisible() != FALSE, shown) << m.name << " step " << n;
            if (shown) {
                EXPECT_EQ(std::wstring(panel->Step(n).GetCaption().GetString()), Text(m.steps[n]));
            }
        }
        EXPECT_TRUE(panel->m_btnMainMenu.IsWindowVisible());
        EXPECT_EQ(std::wstring(panel->m_btnMainMenu.GetCaption().GetString()), Text(IDS_EZ_MAIN_MENU));
        EXPECT_EQ(panel->GetSelectedStep(), 0);
        // Buttons: Next shown and enabled, Back hidden, Project disabled, Settings in DV only.
        EXPECT_TRUE(frame->m_btnNext.IsWindowVisible() && frame->m_btnNext.IsWindowEnabled()) << m.name;
        EXPECT_FALSE(frame->m_btnBack.IsWindowVisible()) << m.name;
        EXPECT_FALSE(frame->m_btnProject.IsWindowEnabled()) << m.name;
        EXPECT_EQ(frame->m_btnSettings.IsWindowVisible() != FALSE, m.settings) << m.name;
        EXPECT_EQ(frame->m_bModeStarted, m.mode == EZMODE_MUSIC ? 0 : 1) << m.name;
        // The start raises the wait cursor and lowers it again.
        EXPECT_EQ(WaitCursorCount(app_.get()), waitBefore) << m.name;
        // The five buttons stand in one row inside the frame, none over another.
        CRect client;
        frame->GetClientRect(&client);
        const int buttons[] = {IDC_EZ_HELP, IDC_EZ_PROJECT, IDC_EZ_SETTINGS, IDC_EZ_BACK, IDC_EZ_NEXT};
        for (size_t i = 0; i < std::size(buttons); ++i) {
            const CRect r = wndtest::ChildRect(frame->m_hWnd, buttons[i]);
            CRect inside;
            inside.IntersectRect(&r, &client);
            EXPECT_EQ(inside, r) << m.name << " button " << buttons[i] << " leaves the " << client.Width() << " x "
                                 << client.Height() << " frame";
            if (i > 0) {
                EXPECT_LE(wndtest::ChildRect(frame->m_hWnd, buttons[i - 1]).right, r.left) << m.name;
            }
        }
        SaveWindow(main_.m_hWnd, std::string("wizard_first_page_") + m.name + ".png");
        // The frame and every page of the mode as the program shows them: no control out of
        // its window, no button without face or caption, no cut text, no picture over a control.
        std::vector<HWND> windows = {frame->m_hWnd};
        for (size_t i = 0; i < m.roles.size(); ++i) windows.push_back(pages.GetPage(static_cast<int>(i))->m_hWnd);
        for (HWND w : windows) {
            for (const layoutcheck::Fault& f : layoutcheck::Faults(w))
                ADD_FAILURE() << m.name << " window " << ::GetDlgCtrlID(w) << " control " << f.control << " " << f.what;
        }
        frame_.reset();
        CDVDItemManager::DestroyInstance();
    }
}

TEST_F(WizardFrame, DefaultMakerHasARealPageForEachRoleAndNoneElse)
{
    for (int role = EZPAGE_TITLE; role < EZPAGE_ROLE_COUNT; ++role) {
        std::unique_ptr<CEZWizardSheet> page(CEZWizardBaseDlg::DefaultPageMaker(role));
        ASSERT_NE(page, nullptr) << "role " << role;
        EXPECT_EQ(dynamic_cast<CEZStandInPage*>(page.get()), nullptr) << "role " << role;
    }
    for (int role : {-1, static_cast<int>(EZPAGE_ROLE_COUNT), 100})
        EXPECT_EQ(CEZWizardBaseDlg::DefaultPageMaker(role), nullptr) << "role " << role;
}

TEST_F(WizardFrame, ARoleWithNoPageIsLeftOutOfTheMode)
{
    // The template role has no page here: the mode runs with the other three, in order, and
    // Next leads from the movie page straight to the writing page.
    CEZWizardBaseDlg::SetPageMaker([](int role) -> CEZWizardSheet* {
        if (role == EZPAGE_THEME) return nullptr;
        if (role == EZPAGE_TITLE || role == EZPAGE_MOVIE) return new CEZStandInPage(role);
        return CEZWizardBaseDlg::DefaultPageMaker(role);
    });
    CEZWizardBaseDlg* frame = StartMode(EZMODE_MOVIE);
    CEZPageManager& pages = frame->GetPageManager();
    ASSERT_EQ(pages.GetCount(), 3);
    EXPECT_EQ(frame->GetPageOfRole(EZPAGE_THEME), nullptr);
    EXPECT_EQ(pages.GetPage(0), frame->GetPageOfRole(EZPAGE_TITLE));
    EXPECT_EQ(pages.GetPage(1), frame->GetPageOfRole(EZPAGE_MOVIE));
    EXPECT_EQ(pages.GetPage(2), frame->GetPageOfRole(EZPAGE_WRITING));
    ClickItem(frame->m_hWnd, IDC_EZ_NEXT);
    Pump();
    ClickItem(frame->m_hWnd, IDC_EZ_NEXT);
    Pump();
    EXPECT_EQ(pages.GetCurrentIndex(), 2);
    EXPECT_TRUE(frame->GetPageOfRole(EZPAGE_WRITING)->IsWindowVisible());
    EXPECT_FALSE(frame->m_btnNext.IsWindowVisible());
}

TEST_F(WizardFrame, NavigationThroughTheMovieModeByPostedClicks)
{
    // The frame's navigation is the subject: the movie page is a plain page that lets go with
    // no movies (the real one keeps the user until a movie is listed).
    CEZWizardBaseDlg::SetPageMaker([](int role) -> CEZWizardSheet* {
        return role == EZPAGE_MOVIE ? new CEZStandInPage(role) : CEZWizardBaseDlg::DefaultPageMaker(role);
    });
    CEZWizardBaseDlg* frame = StartMode(EZMODE_MOVIE);
    auto* title = static_cast<CEZWizardTitleDlg*>(frame->GetPageOfRole(EZPAGE_TITLE));
    // Next with an empty title: the page refuses with its message.
    {
        BoxAnswers boxes({IDOK});
        ClickItem(frame->m_hWnd, IDC_EZ_NEXT);
        Pump();
        EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>({L"タイトルを入力してください"}));
    }
    EXPECT_EQ(frame->GetPageManager().GetCurrentIndex(), 0);
    EXPECT_TRUE(title->IsWindowVisible());

    // A title: Next goes on, the title reaches the root menu and the project's name.
    title->m_titleEdit.SetWindowText(L"旅行の思い出");
    ClickItem(frame->m_hWnd, IDC_EZ_NEXT);
    Pump();
    EXPECT_EQ(frame->GetPageManager().GetCurrentIndex(), 1);
    EXPECT_EQ(frame->GetDiscTitle(), CString(L"旅行の思い出"));
    EXPECT_EQ(frame->GetRootMenu()->GetText(0)->m_strText, CString(L"旅行の思い出"));
    EXPECT_EQ(frame->GetItemManager()->m_strProjectName, CString(L"旅行の思い出"));
    EXPECT_EQ(frame->m_bTitleSet, 1);
    EXPECT_TRUE(frame->m_btnBack.IsWindowVisible());
    EXPECT_EQ(frame->GetStepPanel()->GetSelectedStep(), 1);

    // A step jump to the writing step: the pages in between are neither asked nor shown.
    auto* theme = frame->GetPageOfRole(EZPAGE_THEME);
    ClickItem(frame->GetStepPanel()->m_hWnd, CEZWizardFlowCtrlDlg::StepId(3));
    Pump();
    EXPECT_EQ(frame->GetPageManager().GetCurrentIndex(), 3);
    EXPECT_FALSE(theme->IsWindowVisible());
    EXPECT_TRUE(frame->GetPageOfRole(EZPAGE_WRITING)->IsWindowVisible());
    EXPECT_FALSE(frame->m_btnNext.IsWindowVisible());
    EXPECT_TRUE(frame->m_btnProject.IsWindowEnabled());
    EXPECT_EQ(frame->GetStepPanel()->GetSelectedStep(), 3);
    // Entering the last page themed the root menu with the first menu template.
    CString name;
    dynamic_cast<IEZTemplateSource*>(theme)->GetRootTemplate()->GetTemplateName(name);
    EXPECT_FALSE(frame->GetRootMenu()->m_strBackgroundPath.IsEmpty());
    EXPECT_EQ(frame->GetRootMenu()->GetText(0)->m_strText, CString(L"旅行の思い出")) << "a marked title stays";

    // Clicking the current step changes nothing; a jump back shows the title page again.
    ClickItem(frame->GetStepPanel()->m_hWnd, CEZWizardFlowCtrlDlg::StepId(3));
    Pump();
    EXPECT_EQ(frame->GetPageManager().GetCurrentIndex(), 3);
    ClickItem(frame->GetStepPanel()->m_hWnd, CEZWizardFlowCtrlDlg::StepId(0));
    Pump();
    EXPECT_EQ(frame->GetPageManager().GetCurrentIndex(), 0);
    EXPECT_TRUE(title->IsWindowVisible());
    EXPECT_FALSE(frame->m_btnBack.IsWindowVisible());

    // Leaving a title page backwards with an empty title is allowed, without a message; the
    // frame hears of the empty title first.
    title->m_titleEdit.SetWindowText(L"");
    EXPECT_TRUE(NoBoxDuring([&] { EXPECT_TRUE(title->HidePage(PAGEDIR_BACK)); }));
    EXPECT_EQ(frame->GetDiscTitle(), CString(L""));
    title->ShowPage(PAGEDIR_RESTORE);
    // "EZWizard Next Page" from anywhere moves on like Next.
    title->m_titleEdit.SetWindowText(L"x");
    frame->SendMessage(UWM_EZWIZARD_NEXT_PAGE, 0, 0);
    EXPECT_EQ(frame->GetPageManager().GetCurrentIndex(), 1);
}

TEST_F(WizardFrame, MainMenuQuestionFollowsTheModifiedFlag)
{
    struct Case {
        BOOL modified;
        int answer;
        const wchar_t* text;
        int backToMain;
    };
    const std::wstring unfinished = Text(IDS_EZ_ASK_MAIN_MENU_UNFINISHED), plain = Text(IDS_EZ_ASK_MAIN_MENU);
    const Case cases[] = {
        {TRUE, IDNO, unfinished.c_str(), 0},
        {TRUE, IDYES, unfinished.c_str(), 1},
        {FALSE, IDYES, plain.c_str(), 1},
    };
    for (const Case& c : cases) {
        main_.backToMain = 0;
        CEZWizardBaseDlg* frame = StartMode(EZMODE_PICTURE);
        frame->GetItemManager()->SetModified(c.modified);
        BoxAnswers boxes({c.answer});
        ClickItem(frame->GetStepPanel()->m_hWnd, IDC_EZ_MAIN_MENU);
        Pump();
        EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>({c.text}));
        EXPECT_EQ(main_.backToMain, c.backToMain);
        // Yes discards the project.
        EXPECT_EQ(CDVDItemManager::GetInstance() == nullptr, c.backToMain == 1);
        frame_.reset();
        CDVDItemManager::DestroyInstance();
    }
}

TEST_F(WizardFrame, KeysHelpSettingsAndTheProjectMenu)
{
    CEZWizardBaseDlg* frame = StartMode(EZMODE_MOVIE);
    for (UINT key : {VK_RETURN, VK_ESCAPE, VK_SPACE}) {
        MSG msg = KeyDown(frame->m_btnNext.m_hWnd, key);
        EXPECT_TRUE(frame->PreTranslateMessage(&msg)) << key;
        MSG panel = KeyDown(frame->GetStepPanel()->m_hWnd, key);
        EXPECT_TRUE(frame->GetStepPanel()->PreTranslateMessage(&panel)) << key;
    }
    MSG del = KeyDown(frame->GetStepPanel()->m_hWnd, VK_DELETE);
    EXPECT_TRUE(frame->GetStepPanel()->PreTranslateMessage(&del));

    // Help opens the help pages beside the program (the build puts the user's guide there) in
    // the desktop's browser, named in full whatever the current folder, without a message.
    {
        std::vector<std::string> opened;
        plat::gui::SetShellExecuteHandler([&](const plat::gui::ShellExecuteRequest& r) {
            opened.push_back(r.native);
            return true;
        });
        EXPECT_TRUE(NoBoxDuring([&] {
            frame->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_EZ_HELP, BN_CLICKED), reinterpret_cast<LPARAM>(frame->m_btnHelp.m_hWnd));
            Pump();
        }));
        plat::gui::SetShellExecuteHandler(nullptr);
        const std::string program = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
        EXPECT_EQ(opened, std::vector<std::string>({program + "/authorstudio2/index.html"}));

        // With no program on the PATH to open a page, Help says so and names the page.
        const std::filesystem::path bare = std::filesystem::path(std::getenv("DVDSUITE_TEST_ROOT")) / "no-opener";
        std::filesystem::create_directories(bare);
        const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", bare.c_str(), 1);
        BoxAnswers boxes({IDOK});
        frame->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_EZ_HELP, BN_CLICKED), reinterpret_cast<LPARAM>(frame->m_btnHelp.m_hWnd));
        Pump();
        ::setenv("PATH", path.c_str(), 1);
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_NE(boxes.Texts()[0].find(L"xdg-open"), std::wstring::npos) << "names the missing program";
        EXPECT_NE(boxes.Texts()[0].find(plat::Utf8ToWide(program + "/authorstudio2/index.html")), std::wstring::npos)
            << "names the guide's page";
    }
    // Settings without a settings dialog does nothing.
    frame->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_EZ_SETTINGS, BN_CLICKED), 0);
    // The Project menu: "保存", a separator, "名前をつけて保存".
    CMenu& menu = frame->GetProjectMenu();
    ASSERT_EQ(menu.GetMenuItemCount(), 3);
    CString item;
    menu.GetMenuString(0, item, MF_BYPOSITION);
    EXPECT_EQ(std::wstring(item.GetString()), Text(IDS_EZ_SAVE));
    EXPECT_EQ(menu.GetMenuItemID(0), static_cast<UINT>(ID_EZ_SAVE));
    menu.GetMenuString(2, item, MF_BYPOSITION);
    EXPECT_EQ(std::wstring(item.GetString()), Text(IDS_EZ_SAVE_AS));
    EXPECT_EQ(menu.GetMenuItemID(2), static_cast<UINT>(ID_EZ_SAVE_AS));
    // The writing page's "詳細編集" hands the project to the editor.
    EXPECT_TRUE(frame->SwitchToEditor());
    EXPECT_EQ(main_.editMode, 1);
    EXPECT_TRUE(frame->IsProjectModified());
    // WM_DEVICECHANGE without a music page is answered with 0.
    EXPECT_EQ(frame->SendMessage(WM_DEVICECHANGE, 0x8000, 0), 0);
    // "RootTitle Changed" with neither title page changes nothing.
    frame_.reset();
    StartMode(EZMODE_MUSIC);
    frame_->SendMessage(UWM_ROOT_TITLE_CHANGED, 0, 0);
    EXPECT_EQ(frame_->GetDiscTitle(), CString(L""));
}

TEST_F(WizardFrame, TitlePagesLimitAnnounceAndGroup)
{
    CEZWizardBaseDlg* frame = StartMode(EZMODE_MOVIE);
    auto* title = static_cast<CEZWizardTitleDlg*>(frame->GetPageOfRole(EZPAGE_TITLE));
    // Typed characters stop at 40.
    title->m_titleEdit.SetFocus();
    for (int i = 0; i < 41; ++i) title->m_titleEdit.SendMessage(WM_CHAR, L'a' + i % 26, 0);
    EXPECT_EQ(title->GetTitleText().GetLength(), 40);
    // Leaving in either direction announces the title first.
    EXPECT_TRUE(title->HidePage(PAGEDIR_BACK));
    EXPECT_EQ(frame->GetDiscTitle().GetLength(), 40);
    frame_.reset();
    CDVDItemManager::DestroyInstance();

    newFrame = [] { return new CountingFrame; };
    frame = StartMode(EZMODE_PICTURE);
    auto* counting = static_cast<CountingFrame*>(frame);
    auto* pic = static_cast<CEZWizardPicTitleDlg*>(frame->GetPageOfRole(EZPAGE_PIC_TITLE));
    EXPECT_EQ(pic->m_byDateToggle.GetToggle(), 1) << "opens by date";
    EXPECT_EQ(pic->m_byFolderToggle.GetToggle(), 0);
    SaveWindow(main_.m_hWnd, "wizard_picture_title.png");
    {
        // The page draws its second header and nothing over it or over the choices' labels: the
        // page's drawing equals the header's own on the same canvas.
        CRect client;
        pic->GetClientRect(&client);
        CClientDC screen(pic);
        const POINT origin = {36, 219};
        auto paint = [&](bool wholePage) {
            CDC dc;
            dc.CreateCompatibleDC(&screen);
            CBitmap canvas;
            canvas.CreateCompatibleBitmap(&screen, client.Width(), client.Height());
            CBitmap* old = dc.SelectObject(&canvas);
            dc.FillSolidRect(&client, RGB(1, 2, 3));
            if (wholePage) pic->DrawPage(&dc);
            else pic->DrawPageHeader(&dc, &origin, L"方法選択", L"スライドショーの作成方法を選択してください");
            std::vector<COLORREF> pixels;
            for (int y = 0; y < client.Height(); y += 3)
                for (int x = 0; x < client.Width(); x += 3) pixels.push_back(dc.GetPixel(x, y));
            dc.SelectObject(old);
            return pixels;
        };
        EXPECT_TRUE(paint(true) == paint(false)) << "something is drawn over the header or the choices";
    }
    // Every keystroke announces the title.
    pic->m_titleEdit.SetFocus();
    pic->m_titleEdit.SendMessage(WM_CHAR, L'a', 0);
    pic->m_titleEdit.SendMessage(WM_CHAR, L'b', 0);
    Pump();
    EXPECT_EQ(frame->GetDiscTitle(), CString(L"ab"));
    // By folder twice: one change; then by date.
    ClickItem(pic->m_hWnd, IDC_EZT_BY_FOLDER);
    Pump();
    ClickItem(pic->m_hWnd, IDC_EZT_BY_FOLDER);
    Pump();
    EXPECT_EQ(frame->GetPictureGrouping(), 1);
    EXPECT_EQ(pic->m_byFolderToggle.GetToggle(), 1) << "clicking the one that is on keeps it on";
    EXPECT_EQ(pic->m_byDateToggle.GetToggle(), 0);
    EXPECT_EQ(counting->slideModeMessages, 1);
    ClickItem(pic->m_hWnd, IDC_EZT_BY_DATE);
    Pump();
    EXPECT_EQ(counting->slideModeMessages, 2);
    EXPECT_EQ(frame->GetPictureGrouping(), 0);
    EXPECT_EQ(pic->m_byDateToggle.GetToggle(), 1);
    EXPECT_EQ(pic->m_byFolderToggle.GetToggle(), 0);
}

// A music page that counts the device changes the frame forwards to it.
class CountingMusicPage : public CEZStandInPage {
public:
    CountingMusicPage() : CEZStandInPage(EZPAGE_MUSIC) {}
    static inline int deviceChanges = 0;

protected:
    LRESULT OnDeviceChange(WPARAM, LPARAM)
    {
        ++deviceChanges;
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CountingMusicPage, CEZStandInPage)
    ON_MESSAGE(WM_DEVICECHANGE, &CountingMusicPage::OnDeviceChange)
END_MESSAGE_MAP()

TEST_F(WizardFrame, ControlsSwitchTogetherAndDeviceChangesReachTheMusicPage)
{
    CEZWizardBaseDlg::SetPageMaker([](int role) -> CEZWizardSheet* {
        if (role == EZPAGE_MUSIC) return new CountingMusicPage;
        return CEZWizardBaseDlg::DefaultPageMaker(role);
    });
    StartMode(EZMODE_MUSIC);
    std::vector<BOOL> mainButtons;
    frame_->SetMainButtonsEnabler([&](BOOL enable) { mainButtons.push_back(enable); });
    CEZWizardFlowCtrlDlg* panel = frame_->GetStepPanel();
    auto controls = [&] {
        std::vector<bool> on;
        for (CWnd* w : {static_cast<CWnd*>(&frame_->m_btnNext), static_cast<CWnd*>(&frame_->m_btnBack),
                        static_cast<CWnd*>(&frame_->m_btnSettings), static_cast<CWnd*>(&frame_->m_btnHelp),
                        static_cast<CWnd*>(&frame_->m_btnProject), static_cast<CWnd*>(&panel->m_btnMainMenu)})
            on.push_back(w->IsWindowEnabled() != FALSE);
        for (int n = 0; n < CEZWizardFlowCtrlDlg::kSteps; ++n) on.push_back(panel->Step(n).IsWindowEnabled() != FALSE);
        return on;
    };
    frame_->DisableControls();
    EXPECT_EQ(controls(), std::vector<bool>(12, false));
    frame_->EnableControls();
    EXPECT_EQ(controls(), std::vector<bool>(12, true));
    EXPECT_EQ(mainButtons, std::vector<BOOL>({FALSE, TRUE}));

    CountingMusicPage::deviceChanges = 0;
    frame_->SendMessage(WM_DEVICECHANGE, 0x8000, 0);
    EXPECT_EQ(CountingMusicPage::deviceChanges, 1);
}

}  // namespace

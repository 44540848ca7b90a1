// The edit strips of menu pages and chapter menus: the background-music controls they share,
// the menu strip's add buttons with the title limit and the page capacity, and the chapter
// strip's list (start times, selection, deletion of chapter points).
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/editor/menu_edit_ctrl_dlgs.h"
#include "app/model/titles.h"
#include "app/resources/resource_ids.h"
#include "app/editor/tests/strips_test_support.h"
#include "app/ui/tests/views_test_support.h"
#include "platform/kernel/path.h"
#include "platform/media/strmif.h"

namespace {

namespace fs = std::filesystem;
using viewtest::BoxesDuring;
using viewtest::Pump;
using viewtest::SavePng;
using viewtest::Text;
using viewtest::W;

using striptest::WriteWave;
#ifdef COMSERVER_PATH
using striptest::CallServer;
#endif

// A window level between a strip and the host (menu editor, movie view, editor window): it
// records the registered messages it hears like the host does.
class CLevelWnd : public viewtest::CHostWnd {
public:
    // The child is created visible because IsWindowVisible on a strip is true only while each
    // window above it is visible too, and the tests judge the strip's buttons by that call.
    BOOL CreateChild(CWnd* parent, int width, int height)
    {
        LPCWSTR cls = AfxRegisterWndClass(0, nullptr, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        return CreateEx(0, cls, L"level", WS_CHILD | WS_VISIBLE, 0, 0, width, height, parent->m_hWnd, nullptr);
    }
};

// The paths a test's file dialog answers with (none: cancelled).
std::vector<CString> g_chosen;
// Counts how often the dialog was asked for, so a test can show that a refused button never got as
// far as choosing files.
int g_dialogRuns = 0;
// Holds the filter of the latest dialog run and is not cleared between tests, so read it only
// after a click that opened the dialog.
CString g_lastFilter;
// Has the signature of CEditControlBaseDlg::FileDialogRunner and stands in for the real dialog.
// FALSE means cancelled, and that follows from g_chosen being empty; a test picks files by filling
// g_chosen before the click.
BOOL ChooseForTest(CWnd*, const CString& filter, DWORD, std::vector<CString>* paths)
{
    ++g_dialogRuns;
    g_lastFilter = filter;
    *paths = g_chosen;
    return !g_chosen.empty();
}

// A menu page that cannot grow a continuation page: a full page refuses new buttons.
class CFixedPage : public CDVDCommonMenu {
public:
    CDVDMenu* NewContinuationPage() override { return nullptr; }
};

// A filter string of the table: the description with "(" + list + ")|" + list + "|".
std::wstring Filter(UINT id, const wchar_t* list)
{
    // Formatted in two passes, because the description in the string table is itself a format with
    // one place for a string. For the list "*.wav" the first pass gives "(*.wav)|*.wav|", which
    // the second puts into the description.
    CString pattern, filter;
    pattern.Format(L"(%s)|%s|", list, list);
    filter.Format(Text(id).c_str(), pattern.GetString());
    return filter.GetString();
}

// Fixture for both kinds of strip: it owns the strip under test and replaces the file dialog for
// the length of each test, so no click waits for a user.
class StripTest : public viewtest::ProjectTest {
protected:
    void SetUp() override
    {
        viewtest::ProjectTest::SetUp();
#ifdef COMSERVER_PATH
        // Only builds that define COMSERVER_PATH register the server, and a failed registration
        // ends the setup here, before the dialog runner is replaced.
        ASSERT_EQ(CallServer("DllRegisterServer"), S_OK);
#endif
        host_.MoveWindow(0, 0, 710, 700);
        // The dialog's answers are globals and outlive a test, so each test starts with a
        // cancelled dialog and a count of zero.
        g_chosen.clear();
        g_dialogRuns = 0;
        // The runner is a static of the strip's base class, shared by every strip in the process,
        // so the former one is kept here and put back in TearDown.
        saved_ = CEditControlBaseDlg::s_fileDialogRunner;
        CEditControlBaseDlg::s_fileDialogRunner = &ChooseForTest;
    }
    void TearDown() override
    {
        // The strip goes first, before the base class takes down what it set up, so that no strip
        // window or page pointer is used after that.
        strip_.reset();
        CEditControlBaseDlg::s_fileDialogRunner = saved_;
        viewtest::ProjectTest::TearDown();
#ifdef COMSERVER_PATH
        CallServer("DllUnregisterServer");
#endif
    }
    // Creates the strip under `parent` as the menu editor does and attaches `page`.
    template <class Strip>
    Strip* Open(CWnd* parent, CDVDMenu* page)
    {
        // PrepareEditItem comes before Create, and SetEditItem follows once the window and its
        // controls exist. The returned pointer is borrowed: strip_ owns the strip, so it is valid
        // until the next Open or the end of the test.
        auto* strip = new Strip;
        // Taking ownership at once also destroys the strip of an earlier Open before the new
        // window is created, so a test can call Open in a loop.
        strip_.reset(strip);
        strip->PrepareEditItem(page);
        // An EXPECT, since the fatal ASSERT macros need a function that returns void.
        EXPECT_TRUE(strip->Create(parent));
        strip->MoveWindow(CEditControlBaseDlg::kStripX, CEditControlBaseDlg::kStripY, CEditControlBaseDlg::kStripWidth,
                          CEditControlBaseDlg::kStripHeight);
        strip->SetEditItem(page, FALSE);
        strip->ShowWindow(SW_SHOW);
        Pump();
        return strip;
    }
    // Sends the parent the WM_COMMAND that a pressed button would send. The button itself gets no
    // mouse or key input, so its toggle does not flip: tests of a switch call SetToggle first.
    // Being a direct send, it also reaches the handler of a hidden or disabled control.
    static void Click(CWnd& control)
    {
        control.GetParent()->SendMessage(WM_COMMAND, MAKEWPARAM(control.GetDlgCtrlID(), BN_CLICKED),
                                         reinterpret_cast<LPARAM>(control.m_hWnd));
        Pump();
    }
    static void ClickId(CWnd* strip, int id) { Click(*strip->GetDlgItem(id)); }
    // A sub-menu with `count` buttons spread over its pages.
    CDVDCommonMenu* MenuWithPages(int count)
    {
        // The cast is unchecked and relies on AddSubMenu making a CDVDCommonMenu. A page takes six
        // buttons, so a count of 8 gives a second page, while 0 leaves the menu empty.
        auto* menu = static_cast<CDVDCommonMenu*>(manager_->GetTitleRoot()->AddSubMenu());
        for (int i = 0; i < count; ++i) menu->AddSubMenu();
        return menu;
    }
    // A movie title (its file need not exist) with `count` chapters a second apart.
    CDVDChapterMenu* TitleWithChapters(int count)
    {
        CDVDChapterMenu* title = manager_->GetTitleRoot()->AddMovieTitle(W(dir_ / "movie.mpg"), TRUE, nullptr, nullptr);
        const CString picture = Picture("chapter.bmp", 120, 80, RGB(90, 120, 200));
        // Starts at the number of chapters the new title already has, so `count` is the total and
        // not the number added. Times are in units of 100 ns: chapter index 2 starts at 20000000,
        // which is two seconds.
        for (int i = title->GetChapterCount(); i < count; ++i)
            title->AppendChapterButton(picture, static_cast<int64_t>(i) * 10000000, i * 30);
        // Brings the title's kind in line with the chapters just appended; the deletion test
        // relies on two chapters giving DVDITEM_MOVIE_CHAPTERS.
        title->UpdateTitleKind();
        return title;
    }
    // Held by the base type, so one member serves the menu strip and the chapter strip.
    std::unique_ptr<CEditControlBaseDlg> strip_;
    CEditControlBaseDlg::FileDialogRunner saved_ = nullptr;
};

// ---- Background music ----------------------------------------------------------------------

TEST_F(StripTest, LengthRowsFollowThePageAndStoreOnEveryPage)
{
    // Eight buttons do not fit on one page, and the second page is needed to show that a length is
    // stored beyond the page being edited.
    CDVDCommonMenu* menu = MenuWithPages(8);
    ASSERT_NE(menu->GetNextPage(), nullptr);
    menu->SetBGMLengthAllPages(20);
    auto* strip = Open<CCommonMenuEditCtrlDlg>(&host_, menu);
    EXPECT_EQ(strip->m_cmbLength.GetCount(), 4);
    CString shown;
    strip->m_cmbLength.GetLBText(strip->m_cmbLength.GetCurSel(), shown);
    EXPECT_EQ(std::wstring(shown.GetString()), Text(IDS_STRIP_LENGTH_20));

    // A stored length of no row leaves the row as it is.
    menu->GetNextPage()->m_nMusicPlayLength = 45;
    strip->SetEditItem(menu->GetNextPage(), FALSE);
    // Still row 1, the 20 seconds chosen when the strip opened, since 45 matches none of the rows
    // 10, 20, 30 and whole.
    EXPECT_EQ(strip->m_cmbLength.GetCurSel(), 1);

    // The whole piece is stored as 0 seconds. The strip is on row 1 when the loop begins, so each
    // entry moves to a row other than the current one.
    const struct {
        int row;
        int seconds;
        UINT text;
    } rows[] = {{3, 0, IDS_STRIP_LENGTH_WHOLE}, {0, 10, IDS_STRIP_LENGTH_10}, {2, 30, IDS_STRIP_LENGTH_30}};
    for (const auto& r : rows) {
        // Cleared on every pass, so that the check at the end proves this row's change and not an
        // earlier one.
        manager_->SetModified(FALSE);
        // SetCurSel does not send CBN_SELCHANGE, so the notification a user's choice would cause
        // is sent by hand afterwards.
        strip->m_cmbLength.SetCurSel(r.row);
        strip->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_STRIP_LENGTH, CBN_SELCHANGE),
                           reinterpret_cast<LPARAM>(strip->m_cmbLength.m_hWnd));
        strip->m_cmbLength.GetLBText(r.row, shown);
        EXPECT_EQ(std::wstring(shown.GetString()), Text(r.text));
        // The strip is editing the second page by now, yet PagesOf starts from the first, so this
        // shows that the length also reaches pages before the edited one.
        for (CDVDMenu* page : CEditControlBaseDlg::PagesOf(menu)) EXPECT_EQ(page->m_nMusicPlayLength, r.seconds) << r.row;
        EXPECT_TRUE(manager_->IsModified()) << r.row;
    }
}

// A new menu has neither music nor a path. Play is disabled for want of a file, which is separate
// from being hidden while the music is off, so the two states are checked apart.
TEST_F(StripTest, EmptyMusicPathDisablesPlayAndTheSwitchShowsOrHidesTheControls)
{
    CDVDCommonMenu* menu = MenuWithPages(2);
    auto* strip = Open<CCommonMenuEditCtrlDlg>(&host_, menu);
    EXPECT_FALSE(strip->m_btnPlay.IsWindowEnabled());
    CString text;
    strip->m_edtFile.GetWindowText(text);
    EXPECT_TRUE(text.IsEmpty());
    // Music off at first: only the switch of the music controls shows.
    EXPECT_TRUE(strip->m_btnBgm.IsWindowVisible());
    EXPECT_FALSE(strip->m_edtFile.IsWindowVisible());
    EXPECT_FALSE(strip->m_btnPlay.IsWindowVisible());

    // The toggle is set before the click because the handler reads the switch's new state and
    // Click does not change it.
    strip->m_btnBgm.SetToggle(TRUE);
    Click(strip->m_btnBgm);
    EXPECT_TRUE(menu->m_bBackgroundMusic);
    for (CWnd* w : {static_cast<CWnd*>(&strip->m_edtFile), static_cast<CWnd*>(&strip->m_btnBrowse),
                    static_cast<CWnd*>(&strip->m_cmbLength), static_cast<CWnd*>(&strip->m_btnPlay),
                    static_cast<CWnd*>(&strip->m_btnVolume)})
        EXPECT_TRUE(w->IsWindowVisible());
    EXPECT_FALSE(strip->m_btnStop.IsWindowVisible()) << "play and stop share one place";
    EXPECT_TRUE(manager_->IsModified());
    SavePng(host_.m_hWnd, "strips_menu_music_on.png");
}

TEST_F(StripTest, SwitchingMusicOffWhilePlayingStopsThePreview)
{
    WriteWave(dir_ / "song.wav", 3);
    CDVDCommonMenu* menu = MenuWithPages(1);
    menu->SetBGMAllPages(W(dir_ / "song.wav"));
    menu->SetBGMEnabledAllPages(TRUE);
    auto* strip = Open<CCommonMenuEditCtrlDlg>(&host_, menu);
    ASSERT_TRUE(strip->m_btnPlay.IsWindowEnabled());
    CString text;
    strip->m_edtFile.GetWindowText(text);
    EXPECT_EQ(std::wstring(text.GetString()), plat::DisplayPath(W(dir_ / "song.wav").GetString()));

    Click(strip->m_btnPlay);
    EXPECT_TRUE(strip->m_btnStop.IsWindowVisible());
    EXPECT_FALSE(strip->m_btnPlay.IsWindowVisible());
    // The graph belongs to the page's m_bgm and not to the strip, so the preview can be watched
    // from the model side.
    IGraphBuilder* graph = menu->m_bgm.GetGraph();
    ASSERT_NE(graph, nullptr) << "play opens the page's music";
    // QueryInterface adds a reference, which keeps this interface usable after the strip has
    // stopped the preview. It is released once the last state has been read.
    IMediaControl* control = nullptr;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
    // Starts as stopped, so a GetState that failed could not pass for a running preview. The 100
    // lets the call wait up to 100 ms for a state change still under way.
    OAFilterState state = State_Stopped;
    control->GetState(100, &state);
    EXPECT_EQ(state, State_Running);

    strip->m_btnBgm.SetToggle(FALSE);
    Click(strip->m_btnBgm);
    // `state` still holds State_Running from the check above, so only a real answer from the graph
    // can make the next expectation true.
    control->GetState(100, &state);
    EXPECT_EQ(state, State_Stopped) << "switching the music off stops the preview";
    control->Release();
    for (CWnd* w : {static_cast<CWnd*>(&strip->m_edtFile), static_cast<CWnd*>(&strip->m_btnPlay),
                    static_cast<CWnd*>(&strip->m_btnStop), static_cast<CWnd*>(&strip->m_btnVolume)})
        EXPECT_FALSE(w->IsWindowVisible());
    strip->m_btnBgm.SetToggle(TRUE);
    Click(strip->m_btnBgm);
    EXPECT_TRUE(strip->m_btnPlay.IsWindowVisible()) << "switched on again it shows play, not stop";
    EXPECT_FALSE(strip->m_btnStop.IsWindowVisible());

    // A hidden strip's stop leaves the buttons as they are.
    Click(strip->m_btnPlay);
    strip->ShowWindow(SW_HIDE);
    strip->StopBGM();
    EXPECT_FALSE(strip->m_btnPlay.IsWindowVisible());
    strip->ShowWindow(SW_SHOW);
    Click(strip->m_btnStop);
    EXPECT_TRUE(strip->m_btnPlay.IsWindowVisible());
    EXPECT_EQ(menu->m_bgm.GetGraph(), nullptr) << "stop closes the preview";
}

TEST_F(StripTest, BrowseTakesMusicForEveryPageAndRefusesOtherFiles)
{
    WriteWave(dir_ / "tune.wav", 1);
    std::ofstream(dir_ / "notes.txt") << "not music";
    CDVDCommonMenu* menu = MenuWithPages(8);
    menu->SetBGMEnabledAllPages(TRUE);
    auto* strip = Open<CCommonMenuEditCtrlDlg>(&host_, menu);

    // An existing file of the wrong kind, so the refusal comes from what the file is and not from
    // its absence.
    g_chosen = {W(dir_ / "notes.txt")};
    auto boxes = BoxesDuring([&] { Click(strip->m_btnBrowse); });
    EXPECT_EQ(std::wstring(g_lastFilter.GetString()),
              Filter(IDS_STRIP_MUSIC_FILTER, L"*.wav; *.wave; *.aif; *.aiff; *.mp3; *.mp2"));
    // Fatal, because the next line indexes the list and must not run when no box came.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Text(IDS_STRIP_INVALID_FILE) + L"\n" + plat::DisplayPath(W(dir_ / "notes.txt").GetString()))
        << "the box names the file";
    // The refused file must not be stored even for a moment that lasts past the box: the page's
    // path is still empty.
    EXPECT_TRUE(menu->GetMusicFilePath().IsEmpty());

    g_chosen = {W(dir_ / "tune.wav")};
    boxes = BoxesDuring([&] { Click(strip->m_btnBrowse); }, 0);
    EXPECT_TRUE(boxes.empty());
    for (CDVDMenu* page : CEditControlBaseDlg::PagesOf(menu)) EXPECT_EQ(page->GetMusicFilePath(), W(dir_ / "tune.wav"));
    EXPECT_TRUE(strip->m_btnPlay.IsWindowEnabled());
    CString text;
    strip->m_edtFile.GetWindowText(text);
    EXPECT_EQ(std::wstring(text.GetString()), plat::DisplayPath(W(dir_ / "tune.wav").GetString()));

    // A dropped file goes the same way; a refused one is answered 0 with no box of the strip.
    const std::wstring notes = W(dir_ / "notes.txt").GetString();
    // The path travels as a bare pointer in wParam. That holds because SendMessage returns only
    // when the message has been handled, and `notes` outlives the call.
    EXPECT_EQ(strip->SendMessage(UWM_CHANGED_FILE, reinterpret_cast<WPARAM>(notes.c_str()), 0), 0);
    // A refusal keeps the music chosen before and does not clear it.
    EXPECT_EQ(menu->GetMusicFilePath(), W(dir_ / "tune.wav"));

    // The volume level reaches every page.
    strip->SendMessage(UWM_VOLUME_SET, 30000, 0);
    for (CDVDMenu* page : CEditControlBaseDlg::PagesOf(menu)) EXPECT_EQ(page->m_nMusicVolume, 30000);
}

// Covers two guards against losing work by accident: keys that a dialog would take as OK or
// Cancel, and a delete button that acts only on a selection and after a question.
TEST_F(StripTest, KeysDoNothingAndDeleteAsksFirst)
{
    CDVDCommonMenu* menu = MenuWithPages(2);
    auto* strip = Open<CCommonMenuEditCtrlDlg>(&host_, menu);
    // TRUE from PreTranslateMessage means the key is consumed. Left to the dialog's default
    // handling, Enter and Escape would end in OnOK or OnCancel, which is why the strip's
    // visibility is checked after the loop.
    for (UINT key : {VK_RETURN, VK_ESCAPE, VK_SPACE}) {
        MSG msg{strip->m_cmbLength.m_hWnd, WM_KEYDOWN, key, 0, 0, {}};
        EXPECT_TRUE(strip->PreTranslateMessage(&msg)) << key;
    }
    EXPECT_TRUE(strip->IsWindowVisible());

    // Nothing selected: no question, no request.
    menu->DeselectButton();
    auto boxes = BoxesDuring([&] { ClickId(strip, CCommonMenuEditCtrlDlg::IDC_DELETE_ITEM); }, 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(host_.Of(UWM_DELETE_ITEM_FROM_MENU).empty());

    // Button indexes start at 0, so this is the second button; choosing it shows that the request
    // names the selected button and not simply the first.
    CDVDButton* second = menu->GetButton(1);
    menu->SelectButton(second);
    boxes = BoxesDuring([&] { ClickId(strip, CCommonMenuEditCtrlDlg::IDC_DELETE_ITEM); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Text(IDS_STRIP_ASK_DELETE));
    // The strip sends a request to its parent, with the page in wParam and the button in lParam.
    // The host here only records it.
    const auto sent = host_.Of(UWM_DELETE_ITEM_FROM_MENU);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].wParam, reinterpret_cast<WPARAM>(menu));
    EXPECT_EQ(sent[0].lParam, reinterpret_cast<LPARAM>(second));
}

// ---- Menu strip ----------------------------------------------------------------------------

TEST_F(StripTest, AtNinetyNineTitlesOnlyTheSubMenuButtonAdds)
{
    // The menu starts empty, so the button counts below are exactly what the strip's clicks added.
    CDVDCommonMenu* menu = MenuWithPages(0);
    auto* strip = Open<CCommonMenuEditCtrlDlg>(&host_, menu);
    // Setting the counter directly brings the project to the limit without making 99 titles.
    manager_->m_nProjectTitles = 99;
    // A file stands ready, so if the movie button did open the dialog it would go on to add
    // something and the checks below would notice.
    g_chosen = {W(dir_ / "a.mpg")};
    for (int id : {CCommonMenuEditCtrlDlg::IDC_ADD_SLIDESHOW, CCommonMenuEditCtrlDlg::IDC_ADD_MOVIES,
                   CCommonMenuEditCtrlDlg::IDC_ADD_MUSICMENU}) {
        const auto boxes = BoxesDuring([&] { ClickId(strip, id); });
        ASSERT_EQ(boxes.size(), 1u) << id;
        EXPECT_EQ(boxes[0], Text(IDS_STRIP_TITLE_LIMIT, 99)) << id;
    }
    EXPECT_EQ(g_dialogRuns, 0) << "the movie button asks for no files at the limit";
    EXPECT_EQ(menu->GetButtonCount(), 0);
    EXPECT_TRUE(host_.Of(UWM_ADD_ITEM_TO_MENU).empty());

    // A sub-menu does not count as a title, so it is still added, and the host is told with the
    // menu and the new button.
    ClickId(strip, CCommonMenuEditCtrlDlg::IDC_ADD_SUBMENU);
    ASSERT_EQ(menu->GetButtonCount(), 1);
    const auto added = host_.Of(UWM_ADD_ITEM_TO_MENU);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].wParam, reinterpret_cast<WPARAM>(menu));
    EXPECT_EQ(added[0].lParam, reinterpret_cast<LPARAM>(menu->GetButton(0)));

    // With 98 titles the slide show becomes the 99th and the music menu is refused. Together with
    // the sub-menu added before, that makes two buttons.
    manager_->m_nProjectTitles = 98;
    ClickId(strip, CCommonMenuEditCtrlDlg::IDC_ADD_SLIDESHOW);
    ClickId(strip, CCommonMenuEditCtrlDlg::IDC_ADD_MUSICMENU);
    EXPECT_EQ(menu->GetButtonCount(), 2) << "the 99th title is still made, the 100th is not";
    EXPECT_EQ(menu->GetButton(1)->GetKind(), DVDITEM_SLIDE);
}

TEST_F(StripTest, FiveMoviesForThreePlacesAddThreeAndStopAtTheFourth)
{
    // The test does not delete this page: it is created under the title root and then handed to it
    // with AddButton.
    auto* page = new CFixedPage;
    page->Create(manager_->GetTitleRoot(), 0, 0);
    manager_->GetTitleRoot()->AddButton(page);
    // Three of the six places are taken, so three of the five movies fit.
    for (int i = 0; i < 3; ++i) page->AddSubMenu();
    auto* strip = Open<CCommonMenuEditCtrlDlg>(&host_, page);
    g_chosen.clear();
    for (int i = 1; i <= 5; ++i) g_chosen.push_back(W(dir_ / ("clip" + std::to_string(i) + ".mpg")));
    // The title count and the message count are taken before the click, since making the project
    // and its sub-menus may already have changed them.
    const int titles = manager_->m_nProjectTitles;
    const size_t reports = owner_.Messages().size();

    const auto boxes = BoxesDuring([&] { ClickId(strip, CCommonMenuEditCtrlDlg::IDC_ADD_MOVIES); });
    EXPECT_EQ(std::wstring(g_lastFilter.GetString()),
              Filter(IDS_STRIP_MOVIE_FILTER, L"*.avi; *.mpg; *.mpeg; *.m1v; *.m2p; *.m2v; *.mp4; *.m4v; *.mov; *.mkv; "
                                             L"*.webm; *.ts; *.mts; *.wmv; *.flv"));
    // One box and not two: the run ends at the first movie that finds no place, so the fifth is
    // not tried.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Text(IDS_STRIP_MENU_FULL, 6));
    EXPECT_EQ(page->GetButtonCount(), 6);
    EXPECT_EQ(host_.Of(UWM_ADD_ITEM_TO_MENU).size(), 3u);
    EXPECT_EQ(manager_->m_nProjectTitles, titles + 3);
    // The model reports each missing movie it tries: four files, not five.
    EXPECT_EQ(owner_.Messages().size() - reports, 4u);
    EXPECT_FALSE(strip->m_progress.IsWindowVisible()) << "the progress window goes at the end";
    EXPECT_EQ(page->GetButton(5)->GetKind(), DVDITEM_MOVIE_SINGLE);
}

// A phone's movie (H.264 with AAC in MP4), typed in the movie button's dialog whose filter
// lists the movie extensions, becomes a movie title as an AVI does, without a message.
TEST_F(StripTest, APhonesMovieBecomesATitle)
{
    const fs::path movie = dir_ / "phone.mp4";
    // The pipeline's exit status is that of grep, so 0 means libx264 is among the encoders.
    // Otherwise the movie is made with the mpeg4 encoder, so that the test still runs.
    const bool x264 = std::system("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx264") == 0;
    // Both sources are endless, so -t 2 sets the length. The output path stands in single quotes
    // for the shell, which keeps spaces in it together.
    const std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=30 -f lavfi "
                                "-i sine=frequency=440:sample_rate=44100 -t 2 -c:a aac " +
                                std::string(x264 ? "-c:v libx264 -preset ultrafast -pix_fmt yuv420p" : "-c:v mpeg4") +
                                " '" + movie.string() + "'";
    // Without a working ffmpeg the test is skipped on a developer's machine but fails where CI is
    // set, so that the gap is noticed there.
    if (std::system(command.c_str()) != 0) {
        if (std::getenv("CI")) FAIL() << "ffmpeg is needed";
        GTEST_SKIP() << "ffmpeg is missing";
    }
    CDVDCommonMenu* menu = MenuWithPages(0);
    auto* strip = Open<CCommonMenuEditCtrlDlg>(&host_, menu);
    g_chosen = {W(movie)};
    // No message: the one box shown is the test's own, which takes the answer queued.
    const auto boxes = BoxesDuring([&] {
        ClickId(strip, CCommonMenuEditCtrlDlg::IDC_ADD_MOVIES);
        ShowMessageDlg(L"(none)", MB_OK);
    });
    EXPECT_EQ(boxes, std::vector<std::wstring>({L"(none)"}));
    ASSERT_EQ(menu->GetButtonCount(), 1);
    // GetButton gives a general button; the cast checks that the file became a title with chapters
    // of its own.
    auto* title = dynamic_cast<CDVDChapterMenu*>(menu->GetButton(0));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->GetMovieFilePath(), W(movie));
    EXPECT_EQ(title->ReencodesVideo(), 1);
    EXPECT_EQ(host_.Of(UWM_ADD_ITEM_TO_MENU).size(), 1u);
}

// ---- Chapter strip -------------------------------------------------------------------------

class ChapterStripTest : public StripTest {
protected:
    // Builds the chain of windows the chapter strip sends to: the strip lies in menuEditor_, that
    // in view_, that in editor_, and that in the host. Each level keeps its own record, so a test
    // can tell which window a message was meant for.
    void SetUp() override
    {
        StripTest::SetUp();
        ASSERT_TRUE(editor_.CreateChild(&host_, 710, 700));
        ASSERT_TRUE(view_.CreateChild(&editor_, 710, 700));
        ASSERT_TRUE(menuEditor_.CreateChild(&view_, 710, 700));
        // The editor side carries out the deletion the strip asks for.
        menuEditor_.onSent = [this](const viewtest::Sent& s) {
            // Only the deletion is carried out; other messages are recorded and have no further
            // effect.
            if (s.message != UWM_DELETE_ITEM_FROM_MENU) return;
            remover_.Remove(reinterpret_cast<CDVDMenu*>(s.wParam), reinterpret_cast<CDVDButton*>(s.lParam));
        };
    }
    void TearDown() override
    {
        // The strip is destroyed before the remover deletes what it holds, so the strip cannot be
        // left with a page or chapter that is gone. The base TearDown resets strip_ again, which
        // does nothing on an empty pointer.
        strip_.reset();
        remover_.DeleteAll();
        StripTest::TearDown();
    }
    CChapterMenuEditCtrlDlg* OpenChapters(CDVDMenu* page)
    {
        return Open<CChapterMenuEditCtrlDlg>(&menuEditor_, page);
    }
    // Columns are 0 for the chapter number counted from 1, 1 for its name and 2 for its start
    // time.
    static std::wstring Cell(CChapterMenuEditCtrlDlg* strip, int row, int column)
    {
        return strip->m_list.GetItemText(row, column).GetString();
    }
    // Gives the first selected row, counted from 0, or -1 when none is selected.
    static int SelectedRow(CChapterMenuEditCtrlDlg* strip)
    {
        for (int i = 0; i < strip->m_list.GetItemCount(); ++i)
            if (strip->m_list.GetItemState(i, LVIS_SELECTED) & LVIS_SELECTED) return i;
        return -1;
    }
    CLevelWnd editor_, view_, menuEditor_;
    striptest::PageRemover remover_;
};

TEST_F(ChapterStripTest, StartTimesShowHoursMinutesSecondsAndFrames)
{
    // Lengths of one frame in units of 100 ns: 333667 for about 29.97 frames a second, 400000 for
    // exactly 25.
    const double ntsc = 333667.0, pal = 400000.0;
    // Hours wrap at 24, so 25 hours show as 1. Frames are rounded down: 24 * 400000 + 399999 is
    // 9999999, one unit short of a second, and still shows frame 24. Hours have no leading zero;
    // the other fields have two digits.
    const struct {
        int64_t time;
        double frame;
        const wchar_t* shown;
    } cases[] = {
        {(3600LL + 2 * 60 + 3) * 10000000 + 10 * 333667, ntsc, L"1 : 02 : 03 : 10"},
        {25LL * 3600 * 10000000, ntsc, L"1 : 00 : 00 : 00"},
        {(59LL * 60 + 59) * 10000000 + 24 * 400000 + 399999, pal, L"0 : 59 : 59 : 24"},
        {0, pal, L"0 : 00 : 00 : 00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::wstring(CChapterMenuEditCtrlDlg::FormatStart(c.time, c.frame).GetString()), c.shown);
    EXPECT_EQ(std::wstring(CChapterMenuEditCtrlDlg::FirstLine(L"Beach\r\nday two").GetString()), L"Beach");

    CDVDChapterMenu* title = TitleWithChapters(3);
    title->GetChapter(1)->SetChapterTime((3600LL + 2 * 60 + 3) * 10000000 + 10 * 333667);
    auto* strip = OpenChapters(title);
    strip->RefreshList();
    ASSERT_EQ(strip->m_list.GetItemCount(), 3);
    EXPECT_EQ(Cell(strip, 1, 0), L"2");
    EXPECT_EQ(Cell(strip, 1, 2), L"1 : 02 : 03 : 10");
    EXPECT_EQ(Cell(strip, 2, 1), std::wstring(title->GetChapter(2)->GetTextInfo().text.GetString()));
    EXPECT_EQ(SelectedRow(strip), 0);
    SavePng(host_.m_hWnd, "strips_chapter_list.png");
}

TEST_F(ChapterStripTest, ListAndCanvasMoveTogether)
{
    CDVDChapterMenu* title = TitleWithChapters(4);
    auto* strip = OpenChapters(title);
    strip->RefreshList();

    // The editor chooses chapter 3 elsewhere: the row follows, the canvas selects it.
    const size_t redraws = view_.Of(UWM_REDRAW_MESSAGE).size();
    strip->SelectChapter(2);
    EXPECT_EQ(SelectedRow(strip), 2);
    EXPECT_EQ(title->GetDefaultButton(), title->GetChapter(2));
    EXPECT_EQ(view_.Of(UWM_REDRAW_MESSAGE).size(), redraws + 1);
    // The same chapter again changes nothing.
    strip->SelectChapter(2);
    EXPECT_EQ(view_.Of(UWM_REDRAW_MESSAGE).size(), redraws + 1);

    // The arrow keys in the list report the row they lead to.
    strip->m_list.SetFocus();
    viewtest::Key(VK_DOWN);
    auto changes = menuEditor_.Of(UWM_CHANGE_EDIT_ITEM);
    // The record runs from the start of the test, so a single entry also shows that neither
    // opening the strip nor SelectChapter reported a change. Only a move made in the list is sent
    // to the editor, with the new chapter in wParam and the one left in lParam.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].wParam, reinterpret_cast<WPARAM>(title->GetChapter(3)));
    EXPECT_EQ(changes[0].lParam, reinterpret_cast<LPARAM>(title->GetChapter(2)));
    EXPECT_EQ(strip->m_nSelected, 3);

    // Enter in the list does nothing.
    MSG enter{strip->m_list.m_hWnd, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    EXPECT_TRUE(strip->PreTranslateMessage(&enter));
}

TEST_F(ChapterStripTest, ArrowKeysClampToTheList)
{
    // Up from row 0 and down from row 2 of 3 stay where they are. The last case shows that a key
    // other than the two arrows returns the selected row untouched, even 3, which lies outside the
    // rows 0 to 2.
    const struct {
        int selected, count;
        UINT key;
        int row;
    } cases[] = {{0, 3, VK_UP, 0}, {1, 3, VK_UP, 0}, {2, 3, VK_DOWN, 2}, {0, 3, VK_DOWN, 1}, {3, 3, VK_HOME, 3}};
    for (const auto& c : cases) EXPECT_EQ(CChapterListCtrl::TargetRow(c.selected, c.count, c.key), c.row);
}

TEST_F(ChapterStripTest, TheFirstChapterStays)
{
    CDVDChapterMenu* title = TitleWithChapters(3);
    auto* strip = OpenChapters(title);
    strip->RefreshList();
    title->SelectButton(title->GetChapter(0));
    // The box is a notice that replaces the question, and no request leaves the strip, so the
    // chapter and the selected row remain.
    const auto boxes = BoxesDuring([&] { ClickId(strip, CChapterMenuEditCtrlDlg::IDC_DELETE_CHAPTER); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Text(IDS_CHAPTER_FIRST_KEPT));
    EXPECT_EQ(title->GetChapterCount(), 3);
    EXPECT_TRUE(menuEditor_.Of(UWM_DELETE_ITEM_FROM_MENU).empty());
    EXPECT_EQ(SelectedRow(strip), 0);
}

TEST_F(ChapterStripTest, DeletingChapterTwoOfTwoLeavesAOneChapterTitle)
{
    CDVDChapterMenu* title = TitleWithChapters(2);
    ASSERT_EQ(title->GetKind(), DVDITEM_MOVIE_CHAPTERS);
    auto* strip = OpenChapters(title);
    strip->RefreshList();
    // Kept before the click, because after the deletion the title can no longer supply this
    // pointer for the comparison.
    CDVDButton* second = title->GetChapter(1);
    title->SelectButton(second);
    const auto boxes = BoxesDuring([&] { ClickId(strip, CChapterMenuEditCtrlDlg::IDC_DELETE_CHAPTER); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Text(IDS_CHAPTER_ASK_DELETE, 2));
    const auto deleted = menuEditor_.Of(UWM_DELETE_ITEM_FROM_MENU);
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].lParam, reinterpret_cast<LPARAM>(second));
    // The click has its full effect by now: the strip asked, menuEditor_ passed the request to the
    // remover, and the title dropped to one chapter and so changed its kind.
    EXPECT_EQ(title->GetChapterCount(), 1);
    EXPECT_EQ(title->GetKind(), DVDITEM_MOVIE_SINGLE);
    // Both pointers are emptied, as the chapter they could refer to has left the title.
    EXPECT_EQ(strip->m_pCurChapter, nullptr);
    EXPECT_EQ(strip->m_pPrevChapter, nullptr);
    // The editor window gets a message of its own, apart from the request to the menu editor, and
    // here wParam names the title.
    const auto toEditor = editor_.Of(UWM_DELETE_ITEM_FROM_MENU);
    ASSERT_EQ(toEditor.size(), 1u);
    EXPECT_EQ(toEditor[0].wParam, reinterpret_cast<WPARAM>(title));
    EXPECT_EQ(view_.Of(UWM_CHANGE_MOVIE_DIALOG).size(), 1u);
}

TEST_F(ChapterStripTest, TheLoneChapterOfPageTwoTakesTheStripToPageOne)
{
    // Six chapters fill the first page, so the seventh stands alone on the second.
    CDVDChapterMenu* title = TitleWithChapters(7);
    CDVDMenu* second = title->GetNextPage();
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->GetButtonCount(), 1);
    auto* strip = OpenChapters(second);
    strip->RefreshList();
    CDVDButton* last = second->GetButton(0);
    second->SelectButton(last);
    const auto boxes = BoxesDuring([&] { ClickId(strip, CChapterMenuEditCtrlDlg::IDC_DELETE_CHAPTER); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(title->GetChapterCount(), 6);
    EXPECT_EQ(title->GetNextPage(), nullptr) << "the emptied page goes away";
    EXPECT_EQ(strip->GetEditItem(), title) << "the strip moves to the first page";
    EXPECT_EQ(strip->m_pCurChapter, title->GetChapter(0));
    EXPECT_EQ(strip->m_list.GetItemCount(), 6);
    // Every remaining chapter's name goes to the editor window after the renumbering.
    EXPECT_EQ(editor_.Of(UWM_CHANGE_ITEM_TEXT).size(), 6u);
    // More than one change may be reported while the strip moves, so only the last counts: it must
    // name the chapter the strip ends on.
    const auto change = menuEditor_.Of(UWM_CHANGE_EDIT_ITEM);
    ASSERT_FALSE(change.empty());
    EXPECT_EQ(change.back().wParam, reinterpret_cast<WPARAM>(title->GetChapter(0)));
    SavePng(host_.m_hWnd, "strips_chapter_after_delete.png");
}


// The editor stops the music preview whenever it leaves the view or changes mode (out of
// chapter-menu editing too): with the music switched off the bar keeps showing the switch
// alone, with it on the play button stands in stop's place. For the menu page's strip and
// the chapter menu's.
TEST_F(ChapterStripTest, StoppingThePreviewShowsPlayOnlyWithTheMusicOn)
{
    CDVDChapterMenu* title = TitleWithChapters(2);
    CDVDCommonMenu* menu = MenuWithPages(1);
    // Each pass opens a new strip, which destroys the one before it, so all four combinations
    // start with nothing playing.
    for (bool chapters : {true, false}) {
        for (BOOL music : {FALSE, TRUE}) {
            SCOPED_TRACE(std::string(chapters ? "chapter strip" : "menu strip") + (music ? ", music on" : ", music off"));
            CDVDMenu* page = chapters ? static_cast<CDVDMenu*>(title) : menu;
            page->SetBGMEnabledAllPages(music);
            // One branch is cast to the base class so that both branches of the conditional have a
            // common type. The chapter strip opens under the menu editor window, the menu strip
            // directly under the host.
            CEditControlBaseDlg* strip = chapters ? static_cast<CEditControlBaseDlg*>(OpenChapters(page))
                                                  : Open<CCommonMenuEditCtrlDlg>(&host_, page);
            // Checked before the stop as well as after it, to show that StopBGM changes nothing
            // when no preview runs. The comparisons with FALSE turn each BOOL into a bool, so that
            // two true values are equal whatever their number.
            EXPECT_EQ(strip->m_btnPlay.IsWindowVisible() != FALSE, music != FALSE);
            strip->StopBGM();
            Pump();
            EXPECT_EQ(strip->m_btnPlay.IsWindowVisible() != FALSE, music != FALSE);
            EXPECT_FALSE(strip->m_btnStop.IsWindowVisible());
            EXPECT_TRUE(strip->m_btnBgm.IsWindowVisible());
            if (chapters && !music) SavePng(host_.m_hWnd, "strips_chapter_music_off_after_stop.png");
        }
    }
}

}  // namespace

// The movie editing mode's root window: its layout, the two modes and their buttons, the
// messages it relays to the editor, its keys; and the chapter list's arrow keys.
#include "app/base/multi_util.h"
#include "app/editor/menu_edit_base_dlg.h"
#include "app/editor/menu_edit_ctrl_dlgs.h"
#include "app/model/chapter_button.h"
#include "app/model/chapter_menu.h"
#include "app/movie/editor/chapter_list_ctrl.h"
#include "app/movie/editor/movie_edit_dlg.h"
#include "app/movie/editor/root_movie_dlg.h"
#include "app/movie/editor/tests/movie_edit_fixture.h"
#include "app/movie/timeline/moviedat.h"

namespace {

using namespace movieedit_test;
namespace gt = plat::gui::test;

// Goes by way of screen coordinates, so it works for a control at any depth below `parent`.
CRect PlaceIn(CWnd* parent, CWnd* control)
{
    CRect rect;
    control->GetWindowRect(&rect);
    parent->ScreenToClient(&rect);
    return rect;
}

class RootMovieDialogTest : public MovieEditTest {
protected:
    void SetUp() override
    {
        MovieEditTest::SetUp();
        // The root window stands in the editor window's work area, the editor's place (host_)
        // its owner and parent.
        ASSERT_TRUE(root_dlg_.Create(&host_));
        root_dlg_.MoveWindow(0, 0, 710, 697);
        root_dlg_.ShowWindow(SW_SHOW);
        Pump();
    }
    void TearDown() override
    {
        // The order matters: the dialog first lets go of the title, then the editors are closed,
        // then the window goes, all before the base class frees the movie data they worked on. The
        // handle is tested because SetUp may have stopped before the window was made.
        if (root_dlg_.m_hWnd) {
            root_dlg_.SelectMovie(nullptr, 0, CRootMovieDialog::MODE_MOVIE);
            root_dlg_.CloseEditors();
            root_dlg_.DestroyWindow();
        }
        MovieEditTest::TearDown();
    }
    // A title of the fixture's movie with `chapters` chapters one second apart.
    CDVDChapterMenu* Title(int chapters)
    {
        // The file name carries the chapter count, so titles with different counts in one test
        // have files of their own.
        const fs::path movie = Movie("root" + std::to_string(chapters) + ".avi", 4);
        if (movie.empty()) return nullptr;
        CDVDChapterMenu* title = AddTitle(movie);
        // Chapter times are in units of 100 nanoseconds, 10,000,000 to the second. A null title
        // skips the loop and is returned as null, so callers need one test, REQUIRE_TITLE, for
        // every way this can fail.
        for (int i = 0; title && i < chapters; ++i)
            if (!title->AddChapter(static_cast<int64_t>(i) * 10'000'000, i)) return nullptr;
        return title;
    }
    BOOL Select(CDVDChapterMenu* title, int mode)
    {
        const BOOL ok = root_dlg_.SelectMovie(title, 0, mode);
        Pump();
        return ok;
    }
    // Sends the command straight to the dialog, as a click would, but a disabled button does not
    // hold it back. Tests use this to see that the command handler itself refuses.
    void Command(int id)
    {
        root_dlg_.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        Pump();
    }
    CWnd* Item(int id) { return root_dlg_.GetDlgItem(id); }

    CRootMovieDialog root_dlg_;
};

// A macro because FAIL and GTEST_SKIP return from the function they stand in; in a helper they
// would leave the helper and the test would go on with a null title.
#define REQUIRE_TITLE(title)                                        \
    if (!(title)) {                                                 \
        if (std::getenv("CI")) FAIL() << "the test movie is needed"; \
        GTEST_SKIP() << "no test movie (ffmpeg missing)";           \
    }

TEST_F(RootMovieDialogTest, InitialLayout)
{
    EXPECT_EQ(root_dlg_.GetMode(), CRootMovieDialog::MODE_NONE);
    EXPECT_EQ(root_dlg_.GetMovieEditDialog(), nullptr);
    EXPECT_EQ(root_dlg_.GetMenuEditDialog(), nullptr);
    CString text;
    root_dlg_.GetWindowText(text);
    EXPECT_EQ(std::wstring(text.GetString()), L"ROOTMOVIEDIALOG");

    // Button 21103, which opens chapter-menu mode, starts out disabled because no title is
    // selected. 10528 and 10527 are enabled but hidden, since they are shown in chapter-menu mode
    // only.
    const struct {
        int id;
        CRect place;   // an empty size: only the position is checked
        bool visible, enabled;
    } controls[] = {
        {21001, {0, 64, 21, 168}, true, true},      {21103, {0, 172, 21, 276}, true, false},
        {21003, {588, 8, 588, 8}, true, true},       {10528, {588, 8, 588, 8}, false, true},
        {10527, {68, 557, 108, 583}, false, true},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.id);
        CWnd* control = Item(c.id);
        ASSERT_NE(control, nullptr);
        const CRect rect = PlaceIn(&root_dlg_, control);
        EXPECT_EQ(rect.TopLeft(), c.place.TopLeft());
        if (c.place.Width() > 0) {
            EXPECT_EQ(rect.Size(), c.place.Size());
        }
        EXPECT_EQ(control->IsWindowVisible() != FALSE, c.visible);
        EXPECT_EQ(control->IsWindowEnabled() != FALSE, c.enabled);
    }
    EXPECT_TRUE(root_dlg_.m_btnMovieMode.IsSelected());
    EXPECT_FALSE(root_dlg_.m_btnChapterMode.IsSelected());
}

// Both editors are made at once, for the same title, and lie on the same rectangle; which of them
// is shown and enabled follows from the mode.
TEST_F(RootMovieDialogTest, SelectingAMovieMakesTheEditorsInMovieMode)
{
    CDVDChapterMenu* title = Title(0);
    REQUIRE_TITLE(title);
    ASSERT_TRUE(Select(title, CRootMovieDialog::MODE_MOVIE));
    CMovieEditDialog* edit = root_dlg_.GetMovieEditDialog();
    CMenuEditBaseDlg* menu = root_dlg_.GetMenuEditDialog();
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(root_dlg_.GetMode(), CRootMovieDialog::MODE_MOVIE);
    EXPECT_EQ(PlaceIn(&root_dlg_, edit), CRect(0, 0, 710, 697));
    EXPECT_EQ(PlaceIn(&root_dlg_, menu), CRect(0, 0, 710, 697));
    EXPECT_TRUE(edit->IsWindowVisible());
    EXPECT_TRUE(edit->IsWindowEnabled());
    EXPECT_FALSE(menu->IsWindowVisible());
    EXPECT_FALSE(menu->IsWindowEnabled());
    EXPECT_EQ(edit->GetTitle(), title);
    EXPECT_EQ(menu->GetCurrentItem(), title);
    // Without notification the editor hears nothing of the mode.
    EXPECT_TRUE(EditorGot(UWM_MOVIE_SETTING_DIALOG_DRAW).empty());
    // Without chapters the chapter-menu mode stays shut, its command too.
    EXPECT_FALSE(Item(21103)->IsWindowEnabled());
    Command(21103);
    EXPECT_EQ(root_dlg_.GetMode(), CRootMovieDialog::MODE_MOVIE);
    viewtest::SavePng(root_dlg_.m_hWnd, "movie_root_dialog.png");
}

TEST_F(RootMovieDialogTest, TheSafeAreaToggleShowsTheSettingUnlessItIsSuppressed)
{
    CDVDChapterMenu* first = Title(0);
    CDVDChapterMenu* second = Title(1);
    REQUIRE_TITLE(first);
    REQUIRE_TITLE(second);
    CDVDItemManager* manager = CDVDItemManager::GetInstance();
    ASSERT_NE(manager, nullptr);
    // The manager's flags outlive the dialog, so their values are kept and put back at the end.
    const BOOL shown = manager->m_bShowSafeArea, resolved = manager->m_bTargetsResolved;
    // Switched on but suppressed: the toggle is off.
    manager->m_bShowSafeArea = TRUE;
    // Here m_bTargetsResolved is the flag that suppresses the safe area: with it set, the toggle
    // stays off although m_bShowSafeArea is TRUE.
    manager->m_bTargetsResolved = TRUE;
    ASSERT_TRUE(Select(first, CRootMovieDialog::MODE_MOVIE));
    EXPECT_FALSE(root_dlg_.m_btnTvSafe.GetToggle());
    // Switched on and not suppressed: on.
    manager->m_bTargetsResolved = FALSE;
    // Another title, because selecting the same one again would only switch the mode.
    ASSERT_TRUE(Select(second, CRootMovieDialog::MODE_MOVIE));
    EXPECT_TRUE(root_dlg_.m_btnTvSafe.GetToggle());
    manager->m_bShowSafeArea = shown;
    manager->m_bTargetsResolved = resolved;
}

TEST_F(RootMovieDialogTest, ReselectingTheTitleOnlySwitchesTheMode)
{
    CDVDChapterMenu* title = Title(2);
    REQUIRE_TITLE(title);
    Dress(title);
    ASSERT_TRUE(Select(title, CRootMovieDialog::MODE_MOVIE));
    CMovieEditDialog* edit = root_dlg_.GetMovieEditDialog();
    CMenuEditBaseDlg* menu = root_dlg_.GetMenuEditDialog();
    // Messages up to here belong to the first selection; the loop at the end looks at later ones
    // only.
    const size_t before = host_.sent.size();

    ASSERT_TRUE(Select(title, CRootMovieDialog::MODE_CHAPTER));
    EXPECT_EQ(root_dlg_.GetMode(), CRootMovieDialog::MODE_CHAPTER);
    // The same pointers as before: the editors are kept across the mode change and only shown or
    // hidden.
    EXPECT_EQ(root_dlg_.GetMovieEditDialog(), edit);
    EXPECT_EQ(root_dlg_.GetMenuEditDialog(), menu);
    EXPECT_TRUE(menu->IsWindowVisible());
    EXPECT_FALSE(edit->IsWindowVisible());
    EXPECT_TRUE(Item(10528)->IsWindowVisible());
    EXPECT_FALSE(Item(21003)->IsWindowVisible());
    EXPECT_TRUE(Item(10527)->IsWindowVisible());
    EXPECT_EQ(PlaceIn(&root_dlg_, Item(10527)), CRect(68, 557, 108, 583)) << "the whole 40-pixel face";
    EXPECT_FALSE(menu->m_btnTv.IsWindowVisible()) << "one TV switch: the menu editor's own stays hidden";
    EXPECT_TRUE(root_dlg_.m_btnChapterMode.IsSelected());
    viewtest::SavePng(root_dlg_.m_hWnd, "movie_root_dialog_chapters.png");

    ASSERT_TRUE(Select(title, CRootMovieDialog::MODE_MOVIE));
    EXPECT_EQ(root_dlg_.GetMode(), CRootMovieDialog::MODE_MOVIE);
    EXPECT_EQ(root_dlg_.GetMovieEditDialog(), edit);
    EXPECT_TRUE(edit->IsWindowVisible());
    EXPECT_FALSE(Item(10527)->IsWindowVisible());
    // Nothing told the editor of the mode, which changed by its own call; the chapter list
    // filled on the way asked for a redraw of the canvas only.
    for (size_t i = before; i < host_.sent.size(); ++i)
        EXPECT_EQ(host_.sent[i].message, UWM_REDRAW_MESSAGE) << i;
}

// Chapter-menu editing lists the title's chapters in its strip: on entering the mode, after
// chapters were added in movie editing, and for another title chosen in the same mode.
TEST_F(RootMovieDialogTest, ChapterMenuEditingListsTheTitlesChapters)
{
    CDVDChapterMenu* title = Title(2);
    REQUIRE_TITLE(title);
    CDVDChapterMenu* other = Title(3);
    REQUIRE_TITLE(other);
    Dress(title);
    // Finds the strip anew on each call and returns -1 when the menu editor has another kind of
    // strip, so that this is not taken for an empty list.
    auto rows = [&] {
        auto* strip = dynamic_cast<CChapterMenuEditCtrlDlg*>(root_dlg_.GetMenuEditDialog()->GetStrip());
        return strip ? strip->m_list.GetItemCount() : -1;
    };
    ASSERT_TRUE(Select(title, CRootMovieDialog::MODE_CHAPTER));
    EXPECT_EQ(rows(), 2);
    viewtest::SavePng(root_dlg_.m_hWnd, "movie_root_dialog_chapter_list.png");

    ASSERT_TRUE(Select(title, CRootMovieDialog::MODE_MOVIE));
    // Added to the title directly, at 2.5 seconds, with no message to the dialog; the list has to
    // show it once chapter-menu mode is entered again.
    ASSERT_TRUE(title->AddChapter(25'000'000, 2));
    Command(21103);
    EXPECT_EQ(rows(), 3) << "the chapter added in movie editing";

    ASSERT_TRUE(Select(other, CRootMovieDialog::MODE_CHAPTER));
    EXPECT_EQ(rows(), 3);
    ASSERT_TRUE(Select(title, CRootMovieDialog::MODE_CHAPTER));
    EXPECT_EQ(rows(), 3);
}

TEST_F(RootMovieDialogTest, ModeButtonsNotifyTheEditor)
{
    CDVDChapterMenu* title = Title(2);
    REQUIRE_TITLE(title);
    ASSERT_TRUE(Select(title, CRootMovieDialog::MODE_MOVIE));
    ASSERT_TRUE(Item(21103)->IsWindowEnabled());

    Command(21103);
    ASSERT_EQ(root_dlg_.GetMode(), CRootMovieDialog::MODE_CHAPTER);
    auto draws = EditorGot(UWM_MOVIE_SETTING_DIALOG_DRAW);
    ASSERT_EQ(draws.size(), 1u);
    // wParam tells the editor the mode, 1 for chapter-menu and 0 for movie editing. lParam is the
    // title's first button in the one case and its first page in the other.
    EXPECT_EQ(draws[0].wParam, 1u);
    EXPECT_EQ(draws[0].lParam, reinterpret_cast<LPARAM>(title->GetButton(0)));

    // The same mode again redraws and tells nobody.
    Command(21103);
    // The log is not cleared, so an unchanged count of 1 means that the second command sent
    // nothing.
    EXPECT_EQ(EditorGot(UWM_MOVIE_SETTING_DIALOG_DRAW).size(), 1u);

    // UWM_CHANGE_MOVIE_DIALOG leads back to movie mode and, unlike a plain SelectMovie call,
    // notifies the editor.
    root_dlg_.SendMessage(UWM_CHANGE_MOVIE_DIALOG, 0, 0);
    Pump();
    EXPECT_EQ(root_dlg_.GetMode(), CRootMovieDialog::MODE_MOVIE);
    draws = EditorGot(UWM_MOVIE_SETTING_DIALOG_DRAW);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[1].wParam, 0u);
    EXPECT_EQ(draws[1].lParam, reinterpret_cast<LPARAM>(title->GetFirstPage()));
}

TEST_F(RootMovieDialogTest, BackToMovieModeWithoutChaptersRenewsTheTitlePicture)
{
    CDVDChapterMenu* title = Title(0);
    REQUIRE_TITLE(title);
    // SelectMovie accepts chapter-menu mode for a title without chapters, although the button's
    // command refuses it there.
    ASSERT_TRUE(Select(title, CRootMovieDialog::MODE_CHAPTER));
    const CString before = title->m_strThumbnailFile;
    root_dlg_.SendMessage(UWM_CHANGE_MOVIE_DIALOG, 0, 0);
    Pump();
    EXPECT_EQ(root_dlg_.GetMode(), CRootMovieDialog::MODE_MOVIE);
    const CString after = title->m_strThumbnailFile;
    EXPECT_FALSE(after.IsEmpty());
    // A new file name shows that the picture was made again rather than kept; the file must also
    // be on disk.
    EXPECT_NE(after, before);
    EXPECT_TRUE(N_MultiUtil::PathExists(after));
}

TEST_F(RootMovieDialogTest, ChapterButtonFollowsTheChapters)
{
    CDVDChapterMenu* title = Title(1);
    REQUIRE_TITLE(title);
    ASSERT_TRUE(Select(title, CRootMovieDialog::MODE_MOVIE));
    EXPECT_TRUE(Item(21103)->IsWindowEnabled());

    // The last chapter goes (the editor removes it), then the edit dialog asks for the check.
    CChapterButton* chapter = title->GetChapter(0);
    ASSERT_NE(chapter, nullptr);
    // Goes from the dialog to host_, whose onSent handler removes and deletes the chapter before
    // SendMessage returns. From here on `chapter` is a dead pointer.
    root_dlg_.SendMessage(UWM_DELETE_ITEM_FROM_MENU, reinterpret_cast<WPARAM>(chapter->GetParent()),
                          reinterpret_cast<LPARAM>(chapter));
    EXPECT_EQ(title->GetChapterCount(), 0);
    const auto deletes = EditorGot(UWM_DELETE_ITEM_FROM_MENU);
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(root_dlg_.GetTitle(), title);
    // The button's state is brought up to date by this message, so the chapter count has to change
    // first.
    root_dlg_.SendMessage(UWM_CHECK_CHAPTER_BUTTON, 0, 0);
    EXPECT_FALSE(Item(21103)->IsWindowEnabled());
    Command(21103);
    EXPECT_EQ(root_dlg_.GetMode(), CRootMovieDialog::MODE_MOVIE);

    ASSERT_NE(title->AddChapter(0, 0), nullptr);
    root_dlg_.SendMessage(UWM_CHECK_CHAPTER_BUTTON, 0, 0);
    EXPECT_TRUE(Item(21103)->IsWindowEnabled());
}

TEST_F(RootMovieDialogTest, MovieSetControlEnablesTheButtonsAndTellsTheParent)
{
    for (int chapters : {0, 2}) {
        SCOPED_TRACE(chapters);
        CDVDChapterMenu* title = Title(chapters);
        REQUIRE_TITLE(title);
        ASSERT_TRUE(Select(title, CRootMovieDialog::MODE_MOVIE));
        // Drops what selecting the title may have sent, so that only the two relays are counted.
        host_.sent.clear();
        for (WPARAM enable : {0u, 1u}) {
            root_dlg_.SendMessage(UWM_MOVIE_SET_CONTROL, enable, 0);
            for (int id : {10528, 10527, 21003, 21001}) EXPECT_EQ(Item(id)->IsWindowEnabled() != FALSE, enable != 0) << id;
            // The chapter button needs both: controls enabled and at least one chapter. With 0
            // chapters it stays disabled when the other four come back.
            EXPECT_EQ(Item(21103)->IsWindowEnabled() != FALSE, enable && chapters > 0);
        }
        const auto relayed = EditorGot(UWM_MOVIE_SET_CONTROL);
        ASSERT_EQ(relayed.size(), 2u);
        EXPECT_EQ(relayed[0].wParam, 0u);
        EXPECT_EQ(relayed[1].wParam, 1u);
    }
}

// Some messages are passed on as they come and others are rewritten. UWM_CHANGE_EDIT_ITEM keeps
// its 11 and 12, while UWM_REDRAW_MESSAGE sent with 3 and 4 arrives with 0 and 0, and
// UWM_MOVIE_EDIT_CLOSE sent with 5 and 6 arrives with the title's parent and its first chapter.
TEST_F(RootMovieDialogTest, MessagesRelayedToTheEditor)
{
    CDVDChapterMenu* title = Title(2);
    REQUIRE_TITLE(title);
    ASSERT_TRUE(Select(title, CRootMovieDialog::MODE_MOVIE));
    CChapterButton* first = title->GetChapter(0);
    ASSERT_NE(first, nullptr);
    const WPARAM parent = reinterpret_cast<WPARAM>(title->GetParent());
    // The way the mode is ended decides the item in lParam: button 21003 and CloseMovieEdit name
    // the title, button 10528 names the first chapter, with the parent of the chapter's page in
    // wParam.
    const struct {
        const char* what;
        std::function<void()> action;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    } rows[] = {
        {"end movie editing (21003)", [&] { Command(21003); }, UWM_MOVIE_EDIT_CLOSE, parent,
         reinterpret_cast<LPARAM>(title)},
        {"CloseMovieEdit", [&] { root_dlg_.CloseMovieEdit(); }, UWM_MOVIE_EDIT_CLOSE, parent,
         reinterpret_cast<LPARAM>(title)},
        {"end chapter editing (10528)", [&] { Command(10528); }, UWM_MOVIE_EDIT_CLOSE,
         reinterpret_cast<WPARAM>(first->GetParent()->GetParent()), reinterpret_cast<LPARAM>(first)},
        {"Movie Edit Close", [&] { root_dlg_.SendMessage(UWM_MOVIE_EDIT_CLOSE, 5, 6); }, UWM_MOVIE_EDIT_CLOSE,
         parent, reinterpret_cast<LPARAM>(first)},
        {"Change Edit Item", [&] { root_dlg_.SendMessage(UWM_CHANGE_EDIT_ITEM, 11, 12); }, UWM_CHANGE_EDIT_ITEM, 11,
         12},
        {"Change Item Text", [&] { root_dlg_.SendMessage(UWM_CHANGE_ITEM_TEXT, 0, reinterpret_cast<LPARAM>(L"x")); },
         UWM_CHANGE_ITEM_TEXT, 0, reinterpret_cast<LPARAM>(L"x")},
        {"Redraw Message", [&] { root_dlg_.SendMessage(UWM_REDRAW_MESSAGE, 3, 4); }, UWM_REDRAW_MESSAGE, 0, 0},
        {"TV safe area (10527)", [&] { Command(10527); }, UWM_SWITCH_TV_SAFE_AREA, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        host_.sent.clear();
        r.action();
        ASSERT_EQ(host_.sent.size(), 1u);
        EXPECT_EQ(host_.sent[0].message, r.message);
        EXPECT_EQ(host_.sent[0].wParam, r.wParam);
        EXPECT_EQ(host_.sent[0].lParam, r.lParam);
    }
}

// A dialog would by default take Enter as IDOK and Escape as IDCANCEL, and Space would press the
// focused button. PreTranslateMessage has to swallow all three, or a stray key could close the
// mode window.
TEST_F(RootMovieDialogTest, EnterEscapeAndSpaceDoNothing)
{
    CDVDChapterMenu* title = Title(0);
    REQUIRE_TITLE(title);
    ASSERT_TRUE(Select(title, CRootMovieDialog::MODE_MOVIE));
    for (UINT key : {static_cast<UINT>(VK_RETURN), static_cast<UINT>(VK_ESCAPE), static_cast<UINT>(VK_SPACE)}) {
        SCOPED_TRACE(key);
        // A hand-made message lets the test see the return value, which a key sent through the
        // focus window does not: TRUE means handled, so no dialog key processing follows.
        MSG msg{};
        msg.hwnd = root_dlg_.m_hWnd;
        msg.message = WM_KEYDOWN;
        msg.wParam = key;
        msg.lParam = 1;
        EXPECT_TRUE(root_dlg_.PreTranslateMessage(&msg));
        // Each key is tried with the focus on the mode window and on the movie editor inside it.
        for (CWnd* focus : {static_cast<CWnd*>(&root_dlg_), static_cast<CWnd*>(root_dlg_.GetMovieEditDialog())}) {
            host_.sent.clear();
            focus->SetFocus();
            viewtest::Key(key);
            EXPECT_TRUE(host_.sent.empty());
            EXPECT_TRUE(root_dlg_.IsWindowVisible());
            EXPECT_EQ(root_dlg_.GetMode(), CRootMovieDialog::MODE_MOVIE);
            EXPECT_TRUE(root_dlg_.GetMovieEditDialog()->IsWindowVisible());
        }
    }
}

TEST_F(RootMovieDialogTest, LeavingTheModeClosesTheEditors)
{
    CDVDChapterMenu* title = Title(0);
    REQUIRE_TITLE(title);
    ASSERT_TRUE(Select(title, CRootMovieDialog::MODE_MOVIE));
    // With an editor open the call returns what the editor itself answers; once the editors are
    // closed it returns 0 instead of reaching through a null pointer.
    EXPECT_EQ(root_dlg_.ForwardTrimRange(0, 0, 10, 0), root_dlg_.GetMovieEditDialog()->ApplyTrimRange(0, 0, 10, 0));
    ASSERT_TRUE(Select(nullptr, CRootMovieDialog::MODE_MOVIE));
    EXPECT_EQ(root_dlg_.GetTitle(), nullptr);
    // The title is given up before the editors are closed, the same order as in TearDown.
    root_dlg_.CloseEditors();
    EXPECT_EQ(root_dlg_.GetMovieEditDialog(), nullptr);
    EXPECT_EQ(root_dlg_.GetMenuEditDialog(), nullptr);
    EXPECT_EQ(root_dlg_.ForwardTrimRange(0, 0, 10, 0), 0);
}

TEST_F(RootMovieDialogTest, ArrowKeysReachTheMovieEditDialogInMovieModeOnly)
{
    CDVDChapterMenu* title = Title(2);
    REQUIRE_TITLE(title);
    ASSERT_TRUE(Select(title, CRootMovieDialog::MODE_MOVIE));
    CMovieEditDialog* edit = root_dlg_.GetMovieEditDialog();
    ASSERT_EQ(edit->m_slider.GetPos(), 0);
    // The editor passes its keys to the mode window, which passes them on in movie mode.
    root_dlg_.SendMessage(WM_KEYDOWN, VK_RIGHT, 1);
    EXPECT_EQ(edit->m_slider.GetPos(), 1);
    EXPECT_GT(edit->GetDisplayTime(), 0);
    root_dlg_.SendMessage(WM_KEYUP, VK_RIGHT, 1);
    Pump();

    ASSERT_TRUE(Select(title, CRootMovieDialog::MODE_CHAPTER));
    // Read after the mode change, so a move of the slider caused by the change itself would not
    // count.
    const int position = edit->m_slider.GetPos();
    root_dlg_.SendMessage(WM_KEYDOWN, VK_RIGHT, 1);
    root_dlg_.SendMessage(WM_KEYUP, VK_RIGHT, 1);
    Pump();
    EXPECT_EQ(edit->m_slider.GetPos(), position);
}

// A window that takes the caption presses posted to it without starting a move.
class CCaptionRecorderWnd : public CWnd {
public:
    BOOL CreateChild(CWnd* parent, const RECT& rect)
    {
        LPCWSTR cls = AfxRegisterWndClass(CS_DBLCLKS, nullptr, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        return CreateEx(0, cls, L"place", WS_CHILD | WS_VISIBLE, rect.left, rect.top, rect.right - rect.left,
                        rect.bottom - rect.top, parent->m_hWnd, nullptr);
    }
    std::vector<std::pair<WPARAM, LPARAM>> presses;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Default handling of a caption press enters a modal loop that follows the mouse until the
        // button is released, which would hold up the test.
        if (message == WM_NCLBUTTONDOWN) {
            presses.emplace_back(wParam, lParam);
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Uses its own chain of windows instead of RootMovieDialogTest, because the press has to pass over
// the editor's place and reach the window above it.
TEST_F(MovieEditTest, ABackgroundPressOnTheModeWindowDragsTheMainWindow)
{
    // The main window's place, the editor's place in it and the mode window in that.
    CCaptionRecorderWnd main, editor;
    ASSERT_TRUE(main.CreateChild(&root_, RECT{0, 0, 980, 700}));
    ASSERT_TRUE(editor.CreateChild(&main, RECT{0, 0, 980, 700}));
    CRootMovieDialog mode(&editor);
    ASSERT_TRUE(mode.Create(&editor));
    mode.MoveWindow(0, 0, 710, 697);
    mode.ShowWindow(SW_SHOW);
    Pump();
    const POINT screen = viewtest::ToScreen(mode.m_hWnd, 300, 300);
    gt::Click(screen.x, screen.y);
    Pump();
    ASSERT_EQ(main.presses.size(), 1u);
    EXPECT_EQ(main.presses[0].first, static_cast<WPARAM>(HTCAPTION));
    // The point is the one clicked in the mode window's client area, not its place on the screen.
    EXPECT_EQ(main.presses[0].second, MAKELPARAM(300, 300));
    EXPECT_TRUE(editor.presses.empty());
    // Windows go from the innermost outwards, before their objects leave scope.
    mode.DestroyWindow();
    editor.DestroyWindow();
    main.DestroyWindow();
}

// The chapter list tells its parent where an arrow key leads before the list moves.
TEST_F(MovieEditTest, ChapterListArrowsStopAtTheEnds)
{
    CChapterListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, CRect(10, 10, 274, 119), &root_, 22107));
    list.InsertColumn(0, L"No.", LVCFMT_CENTER, 40);
    for (int i = 0; i < 3; ++i) list.InsertItem(i, std::to_wstring(i + 1).c_str());
    // At the ends the row stays: Down on row 2 gives 2, Up on row 0 gives 0. A key that is no
    // arrow reports the selected row itself, and with nothing selected the answer is 3, the item
    // count, which is no row's index.
    const struct {
        int selected;   // -1: none
        UINT key;
        WPARAM row;
    } rows[] = {
        {2, VK_DOWN, 2},  {0, VK_UP, 0}, {1, VK_UP, 0}, {1, VK_DOWN, 2},
        {-1, 'A', 3},     {-1, VK_HOME, 3}, {2, 'A', 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.selected << " key " << r.key);
        // The mask limits the call to the selected state; one pass selects the wanted row and
        // clears the others, and -1 clears them all.
        for (int i = 0; i < 3; ++i) list.SetItemState(i, i == r.selected ? LVIS_SELECTED : 0, LVIS_SELECTED);
        // Cleared after the selection is set, so only what the key causes is counted.
        root_.sent.clear();
        list.SetFocus();
        viewtest::Key(r.key);
        const auto sent = root_.Of(UWM_CHAPTER_SEL_CHANGE);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].wParam, r.row);
        EXPECT_EQ(sent[0].lParam, 0);
    }
    list.DestroyWindow();
}

}  // namespace

// The menu editor with its strips (dispatch by kind, forwarding, keys, a new object landing on
// another page), the music entry strip's player and song list, and the menu tree panes.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/editor/menu_edit_base_dlg.h"
#include "app/editor/menu_edit_ctrl_dlgs.h"
#include "app/editor/menu_tree_dlg.h"
#include "app/editor/music_edit_ctrl_dlgs.h"
#include "app/editor/command_dlg.h"
#include "app/model/titles.h"
#include "app/resources/resource_ids.h"
#include "app/ui/menu_edit_ctrl.h"
#include "app/editor/tests/strips_test_support.h"
#include "app/ui/tests/views_test_support.h"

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

// The host window plays the editor's owner: it records each message sent to it, read back with
// host_.Of(), and replies with what host_.answers holds for that message. The tests build menus
// through manager_, open the editor with OpenEditor and then hand it objects with SetEditItem.
class EditorTest : public viewtest::ProjectTest {
protected:
    void SetUp() override
    {
        viewtest::ProjectTest::SetUp();
#ifdef COMSERVER_PATH
        // A fatal failure here ends SetUp, and the test body is then skipped, but TearDown still
        // runs. It must therefore cope with an editor that was never opened.
        ASSERT_EQ(CallServer("DllRegisterServer"), S_OK);
#endif
        // This leaves room for the editor, 710 wide at the left, and for the tree panes, which the
        // tests place from 730 to 1004.
        host_.MoveWindow(0, 0, 1010, 700);
    }
    void TearDown() override
    {
        // The editor goes first because it still points to the object it was showing. Only then
        // are the removed pages deleted and the project torn down. Resetting an empty editor_ does
        // nothing.
        editor_.reset();
        remover_.DeleteAll();
        viewtest::ProjectTest::TearDown();
#ifdef COMSERVER_PATH
        CallServer("DllUnregisterServer");
#endif
    }
    // The pointer returned is only borrowed. editor_ keeps the ownership, so the pointer ends with
    // TearDown or with the next call, which replaces the editor. No object is attached yet; that
    // takes SetEditItem. The checks are EXPECT because ASSERT can't be used in a function that
    // returns a value.
    CMenuEditBaseDlg* OpenEditor()
    {
        editor_ = std::make_unique<CMenuEditBaseDlg>();
        EXPECT_TRUE(editor_->Create(&host_));
        editor_->MoveWindow(0, 0, 710, 694);
        editor_->ShowWindow(SW_SHOW);
        Pump();
        return editor_.get();
    }
    // A music menu on the title root with one song per path.
    CDVDMusicMenu* MusicMenu(const std::vector<fs::path>& songs)
    {
        // Each call adds a menu of its own, so two calls give songs that belong to different
        // menus.
        CDVDMusicMenu* menu = manager_->GetTitleRoot()->AddMusicMenu();
        // The songs become buttons in the order of the paths, which the tests rely on when they
        // call GetButton(0) and GetButton(1). A song that can't be added is reported with its path
        // and the loop goes on.
        for (const fs::path& song : songs) EXPECT_NE(menu->AddMusicEntry(W(song)), nullptr) << song;
        return menu;
    }
    // Gives the window's rectangle in the client coordinates of its direct parent. GetWindowRect
    // answers in screen coordinates, and the mapping treats the RECT as two points, hence the
    // count of 2.
    static RECT InParent(CWnd& wnd)
    {
        RECT r{};
        wnd.GetWindowRect(&r);
        ::MapWindowPoints(nullptr, wnd.GetParent()->m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    std::unique_ptr<CMenuEditBaseDlg> editor_;
    // Remove is called while the editor is still handling a deletion; DeleteAll waits until the
    // editor is gone.
    striptest::PageRemover remover_;
};

// ---- Menu editor ---------------------------------------------------------------------------

TEST_F(EditorTest, StripsAreReplacedOnlyWhenTheKindChanges)
{
    WriteWave(dir_ / "a.wav", 2);
    WriteWave(dir_ / "b.wav", 2);
    CDVDMusicMenu* music = MusicMenu({dir_ / "a.wav", dir_ / "b.wav"});
    CDVDMenu* page = static_cast<CDVDMenu*>(manager_->GetTitleRoot()->AddSubMenu());
    Dress(page);
    CMenuEditBaseDlg* editor = OpenEditor();
    // The canvas has its place before any object is attached.
    EXPECT_EQ(InParent(*editor->GetCanvas()).left, 34);
    EXPECT_EQ(InParent(*editor->GetCanvas()).top, 50);

    // The rows run in order, and "replaced" is meant relative to the row before. The two songs
    // must therefore stay next to each other, as they are the one case in which the strip is kept.
    // The TV switch has one place for both menu kinds and another for a music entry.
    const struct {
        CDVDItem* item;
        int kind;
        bool replaced;
        int tvX, tvY;
    } steps[] = {{page, CEditControlBaseDlg::KIND_MENU, true, 294, 558},
                 {music->GetButton(0), CEditControlBaseDlg::KIND_MUSIC_ENTRY, true, 178, 542},
                 {music->GetButton(1), CEditControlBaseDlg::KIND_MUSIC_ENTRY, false, 178, 542},
                 {music, CEditControlBaseDlg::KIND_MUSIC_MENU, true, 294, 558}};
    // Starting from null makes the first strip count as a replacement.
    CEditControlBaseDlg* before = nullptr;
    int replacements = 0;
    for (const auto& s : steps) {
        editor->SetEditItem(s.item, FALSE);
        Pump();
        CEditControlBaseDlg* strip = editor->GetStrip();
        ASSERT_NE(strip, nullptr);
        EXPECT_EQ(strip->GetDialogKind(), s.kind);
        EXPECT_EQ(strip != before, s.replaced) << s.kind;
        replacements += strip != before ? 1 : 0;
        EXPECT_EQ(strip->GetEditItem(), s.item);
        EXPECT_EQ(editor->GetCanvas()->GetMenu(), s.item);
        // The strip's place doesn't depend on its kind. It runs from 12 to 12 + 687 = 699, inside
        // the editor's width of 710.
        const RECT r = InParent(*strip);
        EXPECT_EQ(r.left, 12);
        EXPECT_EQ(r.top, 542);
        EXPECT_EQ(r.right - r.left, 687);
        // Both places fall within the strip's rectangle, so the switch stands over the strip and
        // has to move when the kind of strip changes.
        EXPECT_EQ(InParent(editor->m_btnTv).left, s.tvX);
        EXPECT_EQ(InParent(editor->m_btnTv).top, s.tvY);
        before = strip;
        if (s.kind == CEditControlBaseDlg::KIND_MENU) SavePng(host_.m_hWnd, "strips_editor_menu_page.png");
        if (s.item == music->GetButton(1)) SavePng(host_.m_hWnd, "strips_editor_music_entry.png");
    }
    // The page, the first song and the music menu each bring a new strip, which makes 3 for 4
    // rows.
    EXPECT_EQ(replacements, 3) << "the second song keeps the music entry strip";
}

// The TV switch shows the project's safe-area setting, off while the return targets are
// resolved (the canvas draws no safe area then).
TEST_F(EditorTest, TheTvSwitchShowsTheSettingUnlessItIsSuppressed)
{
    CDVDMenu* first = static_cast<CDVDMenu*>(manager_->GetTitleRoot()->AddSubMenu());
    CDVDMenu* second = static_cast<CDVDMenu*>(manager_->GetTitleRoot()->AddSubMenu());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    CMenuEditBaseDlg* editor = OpenEditor();
    // Both flags are set before SetEditItem, since the switch is read after that call. With the
    // setting on, an unlit switch can only come from the suppression.
    manager_->m_bShowSafeArea = TRUE;
    manager_->m_bTargetsResolved = TRUE;
    editor->SetEditItem(first, FALSE);
    EXPECT_FALSE(editor->m_btnTv.GetToggle());
    // Only this flag changes, and another menu is attached, so that the editor has a real change
    // of object to react to before the switch is read again.
    manager_->m_bTargetsResolved = FALSE;
    editor->SetEditItem(second, FALSE);
    EXPECT_TRUE(editor->m_btnTv.GetToggle());
}

// On a menu page the strip's delete button and the TV safe-area switch show a symbol on their
// faces (dark ink inside the frame), and the switch keeps clear of the delete button and of
// the strip's music switch.
TEST_F(EditorTest, TheDeleteButtonAndTheTvSwitchHaveFacesAndKeepClearOfTheMusicSwitch)
{
    CDVDMenu* page = static_cast<CDVDMenu*>(manager_->GetTitleRoot()->AddSubMenu());
    Dress(page);
    CMenuEditBaseDlg* editor = OpenEditor();
    editor->SetEditItem(page, FALSE);
    Pump();
    CEditControlBaseDlg* strip = editor->GetStrip();
    ASSERT_NE(strip, nullptr);
    CWnd* remove = strip->GetDlgItem(CCommonMenuEditCtrlDlg::IDC_DELETE_ITEM);
    ASSERT_NE(remove, nullptr);
    // All three rectangles are brought into the editor's coordinates. InParent would give the
    // strip's children in the strip's own coordinates, and these can't be compared with the TV
    // switch.
    auto inEditor = [&](CWnd& wnd) {
        RECT r{};
        wnd.GetWindowRect(&r);
        ::MapWindowPoints(nullptr, editor->m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    const RECT tv = inEditor(editor->m_btnTv), bgm = inEditor(strip->m_btnBgm), bin = inEditor(*remove);
    RECT overlap{};
    // IntersectRect answers zero when the rectangles share no area, so edges that merely touch
    // pass. Its output rectangle is required but not used.
    EXPECT_FALSE(::IntersectRect(&overlap, &tv, &bgm)) << "the TV switch over the music switch";
    EXPECT_FALSE(::IntersectRect(&overlap, &tv, &bin)) << "the TV switch over the delete button";
    // The strip repainting itself leaves the switch standing over it whole.
    strip->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Pump();
    SavePng(host_.m_hWnd, "strips_editor_delete_and_tv.png");
    // The cast gives both elements the same type, without which the braced list can't be deduced.
    for (CWnd* button : {static_cast<CWnd*>(&editor->m_btnTv), remove}) {
        RECT r{};
        button->GetClientRect(&r);
        int ink = 0;
        // Three pixels are left out on each side so that a dark frame isn't counted as part of the
        // symbol.
        for (int y = 3; y < r.bottom - 3; ++y)
            for (int x = 3; x < r.right - 3; ++x) {
                const uint32_t px = plat::gui::test::ClientPixel(button->m_hWnd, x, y);
                // A pixel counts as ink when the mean of its three channels is below 120: (100,
                // 110, 120) has the mean 110 and counts, (128, 128, 128) does not. The comparison
                // yields 0 or 1, which is added. The order of the channels doesn't matter, as they
                // weigh the same.
                ink += (((px >> 16) & 0xFF) + ((px >> 8) & 0xFF) + (px & 0xFF)) / 3 < 120;
            }
        EXPECT_GT(ink, 40) << "a symbol on the face of " << button->GetDlgCtrlID();
    }
}

TEST_F(EditorTest, ANewObjectOnAnotherPageMovesTheView)
{
    CDVDCommonMenu* menu = static_cast<CDVDCommonMenu*>(manager_->GetTitleRoot()->AddSubMenu());
    // Six buttons fill the page, so the sub-menu added below has to land on a next page.
    for (int i = 0; i < 6; ++i) menu->AddSubMenu();
    CMenuEditBaseDlg* editor = OpenEditor();
    editor->SetEditItem(menu, FALSE);
    // Cleared only after the menus are built and attached, so that the flag checked further down
    // comes from the new button alone.
    manager_->SetModified(FALSE);

    // The command goes to the strip, which has the button, and not to the editor. BoxesDuring
    // collects the texts of the message boxes that appear while the lambda runs.
    const auto boxes = BoxesDuring([&] {
        editor->GetStrip()->SendMessage(WM_COMMAND, MAKEWPARAM(CCommonMenuEditCtrlDlg::IDC_ADD_SUBMENU, BN_CLICKED), 0);
        Pump();
    });
    // This has to be fatal, because boxes[0] is read next.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Text(IDS_MENU_EDIT_NEW_PAGE));
    ASSERT_NE(menu->GetNextPage(), nullptr);
    EXPECT_EQ(editor->GetCurrentItem(), menu->GetNextPage()) << "the view follows the new object";
    const auto added = host_.Of(UWM_ADD_ITEM_TO_MENU);
    ASSERT_EQ(added.size(), 1u);
    // The message carries the new button itself. It is the first on its page, hence index 0.
    EXPECT_EQ(added[0].lParam, reinterpret_cast<LPARAM>(menu->GetNextPage()->GetButton(0)));
    EXPECT_TRUE(manager_->IsModified());

    // Deleting the only button of the last page: the editor goes back to the page before.
    CDVDMenu* last = menu->GetNextPage();
    // The editor only asks for a deletion; the owner carries it out. The hook does the owner's
    // part while the request is still being sent: wParam is the page and lParam the button.
    // Without it the button would stay, and the editor would have no reason to go back a page.
    host_.onSent = [this](const viewtest::Sent& s) {
        if (s.message == UWM_DELETE_ITEM_FROM_MENU)
            remover_.Remove(reinterpret_cast<CDVDMenu*>(s.wParam), reinterpret_cast<CDVDButton*>(s.lParam));
    };
    editor->SendMessage(UWM_DELETE_ITEM_FROM_MENU, reinterpret_cast<WPARAM>(last),
                        reinterpret_cast<LPARAM>(last->GetButton(0)));
    // Cleared so that no later message, such as one sent during TearDown, removes anything.
    host_.onSent = nullptr;
    EXPECT_EQ(editor->GetCurrentItem(), menu);
    EXPECT_EQ(menu->GetNextPage(), nullptr);
}

// The keys are handed straight to PreTranslateMessage, so the test doesn't depend on the focus:
// the target window is the one named in the MSG. TRUE means that the key was consumed and goes no
// further.
TEST_F(EditorTest, KeysOfTheViewAndForwardedRequests)
{
    CDVDCommonMenu* menu = static_cast<CDVDCommonMenu*>(manager_->GetTitleRoot()->AddSubMenu());
    menu->AddSubMenu();
    CMenuEditBaseDlg* editor = OpenEditor();
    editor->SetEditItem(menu, FALSE);
    auto* strip = static_cast<CCommonMenuEditCtrlDlg*>(editor->GetStrip());
    menu->SelectButton(menu->GetButton(0));

    // Delete in the strip's file field: the strip asks and requests the deletion.
    MSG del{strip->m_edtFile.m_hWnd, WM_KEYDOWN, VK_DELETE, 0, 0, {}};
    std::vector<std::wstring> boxes = BoxesDuring([&] { EXPECT_TRUE(editor->PreTranslateMessage(&del)); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Text(IDS_STRIP_ASK_DELETE));
    // No hook is set here, so the request is only recorded and the button stays in the menu. The
    // rest of the test goes on using it.
    EXPECT_EQ(host_.Of(UWM_DELETE_ITEM_FROM_MENU).size(), 1u) << "the strip's request reaches the owner";

    // Delete and Space on the canvas are the canvas's; Space and Esc elsewhere do nothing.
    MSG canvasDelete{editor->GetCanvas()->m_hWnd, WM_KEYDOWN, VK_DELETE, 0, 0, {}};
    MSG canvasSpace{editor->GetCanvas()->m_hWnd, WM_KEYDOWN, VK_SPACE, 0, 0, {}};
    MSG stripSpace{strip->m_cmbLength.m_hWnd, WM_KEYDOWN, VK_SPACE, 0, 0, {}};
    MSG escape{editor->GetCanvas()->m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
    boxes = BoxesDuring([&] { editor->PreTranslateMessage(&canvasDelete); }, 0);
    EXPECT_TRUE(boxes.empty()) << "Delete on the canvas is not the strip's";
    // host_.Of returns everything recorded so far, so a count still at 1 means that no second
    // request was sent.
    EXPECT_EQ(host_.Of(UWM_DELETE_ITEM_FROM_MENU).size(), 1u);
    editor->PreTranslateMessage(&canvasSpace);
    // Space on a strip control and Esc on the canvas are both swallowed. For Space on the canvas,
    // just above, the result is not checked.
    EXPECT_TRUE(editor->PreTranslateMessage(&stripSpace));
    EXPECT_TRUE(editor->PreTranslateMessage(&escape));

    // The TV switch asks the parent; text changes and chapter moves go to the owner.
    editor->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MENU_EDIT_TV, BN_CLICKED),
                        reinterpret_cast<LPARAM>(editor->m_btnTv.m_hWnd));
    EXPECT_EQ(host_.Of(UWM_SWITCH_TV_SAFE_AREA).size(), 1u);
    // The message carries a bare pointer, so the string must live until SendMessage returns. The
    // host's record is compared by its text, not by the pointer.
    const std::wstring text = L"Holiday";
    editor->SendMessage(UWM_CHANGE_ITEM_TEXT, reinterpret_cast<WPARAM>(menu->GetButton(0)),
                        reinterpret_cast<LPARAM>(text.c_str()));
    ASSERT_EQ(host_.Of(UWM_CHANGE_ITEM_TEXT).size(), 1u);
    EXPECT_EQ(host_.Of(UWM_CHANGE_ITEM_TEXT)[0].text, text);
    // The answer is neither 0 nor 1, so a handler that returned a plain FALSE or TRUE of its own
    // would be noticed.
    host_.answers[UWM_CHANGE_EDIT_ITEM] = 7;
    EXPECT_EQ(editor->SendMessage(UWM_CHANGE_EDIT_ITEM, reinterpret_cast<WPARAM>(menu->GetButton(0)),
                                  reinterpret_cast<LPARAM>(menu)),
              7)
        << "the owner's answer comes back";
}

// ---- Music entry strip ---------------------------------------------------------------------

class MusicEntryTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // 185 seconds give a length with both minutes and seconds in it, 3 * 60 + 5. The short
        // song differs clearly, so the two can't be mixed up.
        WriteWave(dir_ / "song.wav", 185);
        WriteWave(dir_ / "short.wav", 4);
    }
    // Opens a new editor on each call. The cast relies on a music entry getting a strip of this
    // type. The editor owns the strip, so it must not be deleted here.
    CMusicEntryEditCtrlDlg* OpenEntry(CDVDMusicEntry* entry)
    {
        OpenEditor()->SetEditItem(entry, FALSE);
        Pump();
        return static_cast<CMusicEntryEditCtrlDlg*>(editor_->GetStrip());
    }
    // Sends what a slider sends its parent: the code in the low word, the position in the high
    // word and the slider's handle in lParam. This doesn't move the thumb, so the tests call
    // SetPos themselves before they end a drag.
    void Scroll(CMusicEntryEditCtrlDlg* strip, UINT code, int pos)
    {
        strip->SendMessage(WM_HSCROLL, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(strip->m_slider.m_hWnd));
        Pump();
    }
};

TEST_F(MusicEntryTest, ASongOfThreeMinutesFiveSeconds)
{
    CDVDMusicMenu* music = MusicMenu({dir_ / "song.wav", dir_ / "short.wav"});
    auto* entry = static_cast<CDVDMusicEntry*>(music->GetButton(0));
    CMusicEntryEditCtrlDlg* strip = OpenEntry(entry);
    EXPECT_EQ(strip->m_slider.GetRangeMin(), 0);
    // The slider counts tenths of a second: 185 s * 10 = 1850.
    EXPECT_EQ(strip->m_slider.GetRangeMax(), 1850);
    CString text;
    strip->m_stcLengthValue.GetWindowText(text);
    EXPECT_EQ(std::wstring(text.GetString()), L"00 : 03 : 05");
    strip->m_stcNameValue.GetWindowText(text);
    EXPECT_EQ(std::wstring(text.GetString()), L"song.wav");
    EXPECT_FALSE(strip->m_btnBgm.IsWindowVisible()) << "the entry has no background-music controls";
    ASSERT_EQ(strip->m_list.GetItemCount(), 2);
    // The number column starts at 1, so row 1 shows "2". Column 2 holds the length in the same
    // form as the label above the list.
    EXPECT_EQ(std::wstring(strip->m_list.GetItemText(1, 0).GetString()), L"2");
    EXPECT_EQ(std::wstring(strip->m_list.GetItemText(0, 2).GetString()), L"00 : 03 : 05");
    EXPECT_TRUE(strip->m_list.GetItemState(0, LVIS_SELECTED) & LVIS_SELECTED);
    SavePng(host_.m_hWnd, "strips_music_entry.png");

    // Another song of the same menu keeps the list; a song of another menu refills it.
    strip->m_list.SetItemText(1, 1, L"marked");
    // The marker tells the two cases apart: it survives only if the list is left alone, as a
    // refill would write the song's own text over it.
    editor_->SetEditItem(music->GetButton(1), FALSE);
    EXPECT_EQ(std::wstring(strip->m_list.GetItemText(1, 1).GetString()), L"marked");
    EXPECT_TRUE(strip->m_list.GetItemState(1, LVIS_SELECTED) & LVIS_SELECTED);
    CDVDMusicMenu* other = MusicMenu({dir_ / "short.wav"});
    editor_->SetEditItem(other->GetButton(0), FALSE);
    // The kind is the same, so the strip is kept and the pointer stays good. Only its list
    // changes, from two rows to one.
    EXPECT_EQ(editor_->GetStrip(), strip);
    EXPECT_EQ(strip->m_list.GetItemCount(), 1);
}

// The strip is taken through its states in turn: stopped, playing, dragged while playing, playing
// again, at the end, and dragged while stopped. Each part starts from the state the one before has
// left, so the order matters.
TEST_F(MusicEntryTest, PlayerPausesStopsAndResumesAfterADrag)
{
    CDVDMusicMenu* music = MusicMenu({dir_ / "song.wav"});
    auto* entry = static_cast<CDVDMusicEntry*>(music->GetButton(0));
    CMusicEntryEditCtrlDlg* strip = OpenEntry(entry);

    // Pause does nothing while the song is not playing.
    strip->SendMessage(WM_COMMAND, MAKEWPARAM(CMusicEntryEditCtrlDlg::IDC_PAUSE, BN_CLICKED), 0);
    EXPECT_FALSE(strip->m_btnSongPause.GetOnState());

    strip->SendMessage(WM_COMMAND, MAKEWPARAM(CMusicEntryEditCtrlDlg::IDC_PLAY, BN_CLICKED), 0);
    EXPECT_TRUE(strip->m_bPlaying);
    EXPECT_TRUE(strip->m_btnSongPlay.GetOnState());

    // A drag while playing stops the sound and plays on from where the thumb was dropped: at
    // 60 s, and on by no more than the time since the drop (however slowly this run goes).
    Scroll(strip, SB_THUMBTRACK, 600);
    // While the drag lasts the song isn't playing; m_bResume remembers that it was, and that is
    // what makes the drop start it again.
    EXPECT_FALSE(strip->m_bPlaying);
    EXPECT_TRUE(strip->m_bResume);
    // The thumb is placed by hand at 600, which is 60 s. The end message below carries position 0,
    // so the place has to come from the slider.
    strip->m_slider.SetPos(600);
    // Read before the drop, while the second reading follows GetPosition. The span therefore
    // covers at least the time the song can have played, and the upper limit holds on a slow
    // machine too.
    const auto dropped = std::chrono::steady_clock::now();
    Scroll(strip, SB_ENDSCROLL, 0);
    EXPECT_TRUE(strip->m_bPlaying);
    EXPECT_FALSE(strip->m_bResume);
    const int64_t position = entry->m_music.GetPosition();
    // Microseconds times 10 give units of 100 ns, the unit of the position. One slider step is
    // 1,000,000 of them, so 600 steps are 600,000,000 units or 60 s.
    const int64_t since = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - dropped).count() * 10;
    EXPECT_GE(position, 600LL * 1000000);
    EXPECT_LE(position, 600LL * 1000000 + since);

    // The end of the song stops it and returns to the start.
    entry->m_music.Seek(entry->m_music.GetDuration());
    // The timer message is sent directly instead of waiting for a tick. The handler finds the
    // position at the song's duration and stops.
    strip->SendMessage(WM_TIMER, CMusicEntryEditCtrlDlg::kPlayTimer, 0);
    EXPECT_FALSE(strip->m_bPlaying);
    EXPECT_EQ(strip->m_slider.GetPos(), 0);
    EXPECT_FALSE(strip->m_btnSongPlay.GetOnState());
    // Reaching the end also lets go of the playback graph, so the drag below works without one.
    EXPECT_EQ(entry->m_music.GetGraph(), nullptr);

    // A drag while stopped only moves the position.
    Scroll(strip, SB_THUMBTRACK, 300);
    strip->m_slider.SetPos(300);
    Scroll(strip, SB_ENDSCROLL, 0);
    EXPECT_FALSE(strip->m_bPlaying);
    // 300 steps are 30 s, shown as 0 minutes and 30 seconds although nothing plays.
    EXPECT_EQ(strip->m_nMinutes, 0);
    EXPECT_EQ(strip->m_nSeconds, 30);
}

TEST_F(MusicEntryTest, ChoosingASongInTheListAsksTheEditor)
{
    CDVDMusicMenu* music = MusicMenu({dir_ / "song.wav", dir_ / "short.wav"});
    CMusicEntryEditCtrlDlg* strip = OpenEntry(static_cast<CDVDMusicEntry*>(music->GetButton(0)));
    // The editor refuses: the row of the attached song is selected again.
    host_.answers[UWM_CHANGE_EDIT_ITEM] = 0;
    // wParam is the row, and row 1 stands for the second song. The strip doesn't switch by itself:
    // its request goes through the editor to the host, which answers 0.
    strip->SendMessage(UWM_SELECT_LIST_ITEM, 1, 0);
    auto changes = host_.Of(UWM_CHANGE_EDIT_ITEM);
    ASSERT_EQ(changes.size(), 1u);
    // The wanted song travels in wParam and the attached one in lParam.
    EXPECT_EQ(changes[0].wParam, reinterpret_cast<WPARAM>(music->GetButton(1)));
    EXPECT_EQ(changes[0].lParam, reinterpret_cast<LPARAM>(music->GetButton(0)));
    EXPECT_EQ(strip->m_nListRow, 0);
    // A row without a song does nothing.
    strip->SendMessage(UWM_SELECT_LIST_ITEM, 5, 0);
    // Row 5 lies beyond the two songs. The count is still that of the first request, so nothing
    // new was sent.
    EXPECT_EQ(host_.Of(UWM_CHANGE_EDIT_ITEM).size(), 1u);
}

// ---- Menu tree panes -----------------------------------------------------------------------

TEST_F(EditorTest, TheEditorsOwnSelectionIsNotReported)
{
    // The root gets two buttons, the sub-menu as button 0 and the slide show as button 1. The
    // sub-menu has one button of its own, which shows that the tree is filled below the first
    // level.
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    auto* sub = static_cast<CDVDCommonMenu*>(root->AddSubMenu());
    sub->AddSubMenu();
    root->AddSlideShow();
    CMenuTreeDlg pane;
    ASSERT_TRUE(pane.Create(&host_));
    pane.MoveWindow(730, 68, 274, 558);
    pane.ShowWindow(SW_SHOW);
    pane.InsertTree(root, TVI_ROOT);
    ASSERT_NE(pane.GetTreeItem(root), nullptr);
    ASSERT_NE(pane.GetTreeItem(sub->GetButton(0)), nullptr) << "buttons of sub-menus stand under them";
    EXPECT_EQ(pane.m_tree.GetParentItem(pane.GetTreeItem(sub->GetButton(0))), pane.GetTreeItem(sub));
    // This pane hides the dummy switch; CMenuDummyTreeDlg, tested below, shows it.
    EXPECT_FALSE(pane.m_btnDummy.IsWindowVisible());

    pane.m_tree.SelectItem(pane.GetTreeItem(root));
    // Selecting the root may itself have been reported, so the record is emptied before the silent
    // selection is tried.
    host_.sent.clear();
    // SelectTreeItem is the editor's way in and reports nothing. Selecting directly in m_tree, as
    // further down, acts like the user.
    pane.SelectTreeItem(pane.GetTreeItem(sub));
    Pump();
    EXPECT_TRUE(host_.Of(UWM_ITEM_SELECTED).empty());
    EXPECT_EQ(pane.m_tree.GetSelectedItem(), pane.GetTreeItem(sub));

    // The user's next selection is reported with the new and the old object.
    pane.m_tree.SelectItem(pane.GetTreeItem(root->GetButton(1)));
    Pump();
    const auto selected = host_.Of(UWM_ITEM_SELECTED);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].wParam, reinterpret_cast<WPARAM>(root->GetButton(1)));
    // The old object is the sub-menu, so the silent selection did count as the previous one
    // although it wasn't reported.
    EXPECT_EQ(selected[0].lParam, reinterpret_cast<LPARAM>(sub));

    // A renamed item shows the first line; a moved object comes back after its new neighbour.
    pane.SetTreeItemText(pane.GetTreeItem(sub), L"Trips\r\nsecond line");
    EXPECT_EQ(std::wstring(pane.m_tree.GetItemText(pane.GetTreeItem(sub)).GetString()), L"Trips");
    root->MoveButton(sub, 1);
    pane.ReinsertObject(sub);
    // The model is changed first and the tree then follows it: after the move the slide show is
    // button 0 and the sub-menu stands behind it. The tree item is looked up afresh, since
    // reinserting makes a new one.
    EXPECT_EQ(pane.m_tree.GetPrevSiblingItem(pane.GetTreeItem(sub)), pane.GetTreeItem(root->GetButton(0)));
    EXPECT_NE(pane.m_tree.GetChildItem(pane.GetTreeItem(sub)), nullptr) << "its children come with it";

    // Enter, Esc and Space are swallowed; the side arrows also reach the parent.
    for (UINT key : {VK_RETURN, VK_ESCAPE, VK_SPACE}) {
        MSG msg{pane.m_tree.m_hWnd, WM_KEYDOWN, key, 0, 0, {}};
        EXPECT_TRUE(pane.PreTranslateMessage(&msg));
    }
    SavePng(host_.m_hWnd, "strips_menu_tree.png");
    // The window is destroyed by hand before the local pane object goes out of scope.
    pane.DestroyWindow();
}

TEST_F(EditorTest, TheDummySwitchMakesTheDummyMenuAndMarksTheProject)
{
    CMenuDummyTreeDlg pane;
    ASSERT_TRUE(pane.Create(&host_));
    pane.MoveWindow(730, 68, 274, 558);
    pane.ShowWindow(SW_SHOW);
    Pump();
    EXPECT_TRUE(pane.m_btnDummy.IsWindowVisible());
    // Until the switch is on, the tree is disabled and the command pane hidden.
    EXPECT_FALSE(pane.m_tree.IsWindowEnabled());
    ASSERT_NE(pane.m_pCommandDlg, nullptr);
    EXPECT_FALSE(pane.m_pCommandDlg->IsWindowVisible());
    ASSERT_EQ(manager_->GetSecretRoot(), nullptr);
    // Cleared before each half of the test, so that switching on and switching off are each shown
    // to mark the project.
    manager_->SetModified(FALSE);

    // The click message doesn't say which way the switch went, so its state has to be set before
    // the command is sent.
    pane.m_btnDummy.SetToggle(TRUE);
    pane.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MENU_TREE_DUMMY, BN_CLICKED),
                     reinterpret_cast<LPARAM>(pane.m_btnDummy.m_hWnd));
    Pump();
    ASSERT_NE(manager_->GetSecretRoot(), nullptr);
    EXPECT_TRUE(manager_->GetSecretTitle());
    EXPECT_TRUE(manager_->IsModified());
    EXPECT_EQ(host_.Of(UWM_ADD_DUMMY_MENU).size(), 1u);
    auto selected = host_.Of(UWM_ITEM_SELECTED);
    ASSERT_EQ(selected.size(), 1u);
    // Switching on reports the new dummy root as selected and the title root as the one left;
    // switching off, below, reports the title root.
    EXPECT_EQ(selected[0].wParam, reinterpret_cast<WPARAM>(manager_->GetSecretRoot()));
    EXPECT_EQ(selected[0].lParam, reinterpret_cast<LPARAM>(manager_->GetTitleRoot()));
    EXPECT_TRUE(pane.m_tree.IsWindowEnabled());
    EXPECT_TRUE(pane.m_pCommandDlg->IsWindowVisible());
    SavePng(host_.m_hWnd, "strips_dummy_tree_on.png");

    manager_->SetModified(FALSE);
    pane.m_btnDummy.SetToggle(FALSE);
    pane.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MENU_TREE_DUMMY, BN_CLICKED),
                     reinterpret_cast<LPARAM>(pane.m_btnDummy.m_hWnd));
    Pump();
    EXPECT_FALSE(manager_->GetSecretTitle());
    EXPECT_TRUE(manager_->IsModified()) << "the project asks to be saved";
    EXPECT_EQ(host_.Of(UWM_ADD_DUMMY_MENU).size(), 1u) << "the dummy menu is made once";
    selected = host_.Of(UWM_ITEM_SELECTED);
    // Both reports are in the record by now, so the one from switching off is at index 1.
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[1].wParam, reinterpret_cast<WPARAM>(manager_->GetTitleRoot()));
    EXPECT_FALSE(pane.m_pCommandDlg->IsWindowVisible());
    pane.DestroyWindow();
}

}  // namespace

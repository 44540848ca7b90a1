// The menu canvas on a dressed page of a real project: button selection and dragging (the
// threshold, one "Swap Items" per real move), navigation marks, in-place caption editing, and
// files dropped from the shell through its drop target (types per page, several files, the
// title limit, refusals with the program's messages).
#include "app/dialogs/progress_dlg.h"
#include "app/ui/menu_edit_ctrl.h"
#include "app/ui/tests/views_test_support.h"
#include "platform/gui/afx/afxole.h"

#include <fstream>

using namespace viewtest;

namespace {

class MenuCanvasTest : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        AfxOleInit();
        root_ = manager_->GetTitleRoot();
        Dress(root_);
        for (const wchar_t* name : {L"Spring", L"Summer", L"Autumn"}) {
            CDVDMenu* sub = root_->AddSubMenu();
            ASSERT_NE(sub, nullptr);
            sub->SetName(name, TRUE, 1);
        }
        ASSERT_TRUE(canvas_.Create(RECT{0, 0, 640, 480}, &host_));
        canvas_.SetMenu(root_);
        Pump();
    }
    void TearDown() override
    {
        canvas_.DestroyWindow();
        ProjectTest::TearDown();
    }
    // The centre of button i's frame, in screen coordinates.
    POINT ButtonCentre(CDVDMenu* page, int i)
    {
        const RECT r = page->GetButton(i)->GetFrameRect();
        return ToScreen(canvas_.m_hWnd, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    std::vector<std::wstring> Names(CDVDMenu* page)
    {
        std::vector<std::wstring> out;
        for (int i = 0; i < page->GetButtonCount(); ++i) out.push_back(page->GetButton(i)->m_pCaption->m_strText.GetString());
        return out;
    }
    // Files dropped from the shell at a screen point (the pointer is there, as in a real drop).
    BOOL Drop(std::vector<std::wstring> files, POINT at)
    {
        gt::MoveMouse(at.x, at.y);
        return plat::gui::DropExternalFiles(at, files);
    }
    std::wstring File(const char* name) { return W(dir_ / name).GetString(); }

    CDVDCommonMenu* root_ = nullptr;
    CMenuEditCtrl canvas_;
};

TEST_F(MenuCanvasTest, DragsBelowTheThresholdSelectAndRealMovesSendOneSwap)
{
    const std::vector<std::wstring> start = {L"Spring", L"Summer", L"Autumn"};
    ASSERT_EQ(Names(root_), start);
    const POINT b0 = ButtonCentre(root_, 0), b1 = ButtonCentre(root_, 1), b2 = ButtonCentre(root_, 2);

    // Within the system's drag distance: a selection, nothing moves.
    gt::Drag(b0.x, b0.y, b0.x + 2, b0.y + 1, 2);
    EXPECT_EQ(root_->GetSelectedButton(), root_->GetButton(0));
    EXPECT_FALSE(canvas_.IsDragging());
    EXPECT_TRUE(host_.Of(UWM_SWAP_ITEMS).empty());
    EXPECT_EQ(Names(root_), start);

    // Onto the third button: the first moves there, one "Swap Items" with the moved button.
    // (Pressed a little aside, so that the press does not make a double click.)
    CDVDButton* spring = root_->GetButton(0);
    gt::Drag(b0.x + 10, b0.y + 6, b2.x, b2.y, 6);
    EXPECT_FALSE(canvas_.IsDragging());
    EXPECT_EQ(Names(root_), (std::vector<std::wstring>{L"Summer", L"Autumn", L"Spring"}));
    auto swaps = host_.Of(UWM_SWAP_ITEMS);
    ASSERT_EQ(swaps.size(), 1u);
    EXPECT_EQ(swaps[0].wParam, reinterpret_cast<WPARAM>(spring));
    EXPECT_TRUE(spring->m_bVisible);
    EXPECT_TRUE(manager_->IsModified());

    // Out over the middle button and back to where it started: no "Swap Items".
    host_.sent.clear();
    gt::MouseDown(b2.x, b2.y);
    for (POINT p : {POINT{b2.x - 40, b2.y}, b1, POINT{b1.x + 30, b1.y}, b2}) gt::MoveMouse(p.x, p.y);
    SavePng(host_.m_hWnd, "menu_canvas_dragging.png");
    gt::MouseUp(b2.x, b2.y);
    EXPECT_EQ(Names(root_), (std::vector<std::wstring>{L"Summer", L"Autumn", L"Spring"}));
    EXPECT_TRUE(host_.Of(UWM_SWAP_ITEMS).empty());
    SavePng(host_.m_hWnd, "menu_canvas_after_drag.png");
}

TEST_F(MenuCanvasTest, NavigationMarksAndDoubleClicksAskTheEditorToOpenItems)
{
    // A sub-menu's return mark leads to the first page of the menu it stands on.
    auto* sub = static_cast<CDVDMenu*>(root_->GetButton(1));
    Dress(sub);
    DressMarks(sub);
    canvas_.SetMenu(sub);
    SavePng(host_.m_hWnd, "menu_canvas_submenu.png");
    CDVDObject* back = sub->GetObject(1);
    ASSERT_NE(back, nullptr);
    RECT r = back->GetBoundingRect();
    gt::Click(ToScreen(canvas_.m_hWnd, (r.left + r.right) / 2, (r.top + r.bottom) / 2).x,
              ToScreen(canvas_.m_hWnd, (r.left + r.right) / 2, (r.top + r.bottom) / 2).y);
    auto changes = host_.Of(UWM_CHANGE_EDIT_ITEM);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].wParam, reinterpret_cast<WPARAM>(root_));
    EXPECT_EQ(changes[0].lParam, reinterpret_cast<LPARAM>(sub));
    EXPECT_EQ(sub->GetSelectedButton(), nullptr);

    // Its next-title mark leads to the next sibling.
    {
        CDVDObject* next = sub->GetObject(0);
        ASSERT_NE(next, nullptr);
        host_.sent.clear();
        r = next->GetBoundingRect();
        const POINT p = ToScreen(canvas_.m_hWnd, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        gt::Click(p.x, p.y);
        changes = host_.Of(UWM_CHANGE_EDIT_ITEM);
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].wParam, reinterpret_cast<WPARAM>(root_->GetButton(2)));
    }

    // On a title with a chapter menu the return mark closes the movie editing.
    auto* title = root_->AddMovieTitle(File("movie.mpg").c_str(), TRUE, nullptr, nullptr);
    ASSERT_NE(title, nullptr);
    title->m_edit.duration = title->m_edit.outPoint = 60 * 10000000LL;
    for (int s : {10, 20}) ASSERT_NE(title->AppendChapterButton(L"", s * 10000000LL, 0), nullptr);
    title->UpdateTitleKind();
    ASSERT_EQ(title->GetKind(), DVDITEM_MOVIE_CHAPTERS);
    Dress(title);
    DressMarks(title);
    canvas_.SetMenu(title);
    host_.sent.clear();
    back = title->GetObject(1);
    ASSERT_NE(back, nullptr);
    r = back->GetBoundingRect();
    POINT p = ToScreen(canvas_.m_hWnd, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    gt::Click(p.x, p.y);
    ASSERT_EQ(host_.Of(UWM_MOVIE_EDIT_CLOSE).size(), 1u);
    EXPECT_EQ(host_.Of(UWM_MOVIE_EDIT_CLOSE)[0].wParam, reinterpret_cast<WPARAM>(root_));
    EXPECT_TRUE(host_.Of(UWM_CHANGE_EDIT_ITEM).empty());

    // A click on a chapter tells the editor with the chapter selected before it.
    host_.sent.clear();
    p = ButtonCentre(title, 1);
    gt::Click(p.x, p.y);
    changes = host_.Of(UWM_CHANGE_EDIT_ITEM);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].wParam, reinterpret_cast<WPARAM>(title->GetButton(1)));
    EXPECT_EQ(changes[0].lParam, reinterpret_cast<LPARAM>(title->GetButton(0)));

    // A double click on a menu button opens it; on a chapter it does not.
    canvas_.SetMenu(root_);
    host_.sent.clear();
    p = ButtonCentre(root_, 0);
    gt::DoubleClick(p.x, p.y);
    changes = host_.Of(UWM_CHANGE_EDIT_ITEM);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].wParam, reinterpret_cast<WPARAM>(root_->GetButton(0)));
    EXPECT_EQ(changes[0].lParam, reinterpret_cast<LPARAM>(root_));
}

TEST_F(MenuCanvasTest, CaptionsAreEditedInPlaceAndEscapeGivesBackTheOldText)
{
    CDVDButton* summer = root_->GetButton(1);
    const RECT caption = summer->m_pCaption->GetRect();
    const POINT at = ToScreen(canvas_.m_hWnd, (caption.left + caption.right) / 2, (caption.top + caption.bottom) / 2);

    gt::Click(at.x, at.y);
    ASSERT_TRUE(canvas_.GetEditBox().IsWindowVisible());
    EXPECT_EQ(std::wstring(canvas_.GetEditText().GetString()), L"Summer");
    EXPECT_EQ(std::wstring(summer->m_pCaption->m_strText.GetString()), L"");
    gt::TypeText(L"Beach");
    Pump();
    SavePng(host_.m_hWnd, "menu_canvas_caption_edit.png");
    {
        // The box shows the whole caption inside the caption's pads: its first letter is not
        // scrolled away ("each") and its text area holds the text.
        CEdit& box = canvas_.GetEditBox();
        RECT area{};
        box.SendMessage(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
        const LRESULT first = box.SendMessage(EM_POSFROMCHAR, 0, 0);
        EXPECT_EQ(static_cast<short>(LOWORD(first)), area.left) << "the first letter is scrolled out";
        CClientDC dc(&box);
        CFont* old = dc.SelectObject(box.GetFont());
        const CSize text = dc.GetTextExtent(CString(L"Beach"));
        dc.SelectObject(old);
        EXPECT_GE(area.right - area.left, text.cx) << "the text area is narrower than the caption";
    }
    // A click elsewhere on the canvas ends the edit and keeps the typed text.
    gt::Click(ToScreen(canvas_.m_hWnd, 600, 460).x, ToScreen(canvas_.m_hWnd, 600, 460).y);
    EXPECT_FALSE(canvas_.GetEditBox().IsWindowVisible());
    EXPECT_EQ(std::wstring(summer->m_pCaption->m_strText.GetString()), L"Beach");
    auto texts = host_.Of(UWM_CHANGE_ITEM_TEXT);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].wParam, reinterpret_cast<WPARAM>(summer));
    EXPECT_EQ(texts[0].text, L"Beach");
    // The sub-menu's own page title follows its button's caption.
    EXPECT_EQ(std::wstring(static_cast<CDVDMenu*>(summer)->GetText(0)->m_strText.GetString()), L"Beach");

    // Escape ends the edit with the text the box had when it got the focus.
    host_.sent.clear();
    gt::Click(at.x, at.y);
    ASSERT_TRUE(canvas_.GetEditBox().IsWindowVisible());
    gt::TypeText(L"Winter");
    Key(VK_ESCAPE);
    EXPECT_FALSE(canvas_.GetEditBox().IsWindowVisible());
    EXPECT_EQ(std::wstring(summer->m_pCaption->m_strText.GetString()), L"Beach");
    ASSERT_EQ(host_.Of(UWM_CHANGE_ITEM_TEXT).size(), 1u);

    // The page title is a text of the page: edited the same way, on every page.
    const RECT title = root_->GetText(0)->GetRect();
    host_.sent.clear();
    gt::Click(ToScreen(canvas_.m_hWnd, (title.left + title.right) / 2, (title.top + title.bottom) / 2).x,
              ToScreen(canvas_.m_hWnd, (title.left + title.right) / 2, (title.top + title.bottom) / 2).y);
    ASSERT_TRUE(canvas_.GetEditBox().IsWindowVisible());
    EXPECT_EQ(std::wstring(canvas_.GetEditText().GetString()), L"Summer Holiday");
    canvas_.GetEditBox().SetWindowText(L"Our Year");
    canvas_.EndTextEdit();
    EXPECT_EQ(std::wstring(root_->GetText(0)->m_strText.GetString()), L"Our Year");
    ASSERT_EQ(host_.Of(UWM_CHANGE_ITEM_TEXT).size(), 1u);
    EXPECT_EQ(host_.Of(UWM_CHANGE_ITEM_TEXT)[0].wParam, reinterpret_cast<WPARAM>(root_));
}

TEST_F(MenuCanvasTest, DroppedFilesFollowThePageKindAndTheLimits)
{
    const POINT middle = ToScreen(canvas_.m_hWnd, 320, 400);  // over no button

    // Two pictures at once are refused on every kind of page.
    CDVDMusicMenu* music = root_->AddMusicMenu();
    ASSERT_NE(music, nullptr);
    CDVDMusicEntry* entry = music->AddMusicEntry(File("song.wav").c_str());
    ASSERT_NE(entry, nullptr);
    auto* title = root_->AddMovieTitle(File("movie.mpg").c_str(), TRUE, nullptr, nullptr);
    ASSERT_NE(title, nullptr);
    const CString picture = Picture("photo.bmp", 320, 240, RGB(200, 60, 60));
    for (CDVDMenu* page : std::vector<CDVDMenu*>{root_, music, entry, title}) {
        canvas_.SetMenu(page);
        EXPECT_FALSE(Drop({picture.GetString(), File("other.jpg")}, middle)) << page->GetKind();
    }
    canvas_.SetMenu(root_);
    EXPECT_EQ(canvas_.GetDropTarget()->GetAcceptedTypes(), DROPTYPE_PICTURE | DROPTYPE_MOVIE);

    // Two movies on a common menu: two new titles, each reported to the editor.
    host_.sent.clear();
    auto all = [&] {
        std::vector<CDVDButton*> out;
        for (CDVDMenu* p = root_; p; p = p->GetNextPage())
            for (int i = 0; i < p->GetButtonCount(); ++i) out.push_back(p->GetButton(i));
        return out;
    };
    const size_t before = all().size();
    EXPECT_TRUE(Drop({File("a.mpg"), File("b.avi")}, middle));
    ASSERT_EQ(all().size(), before + 2);  // the sixth fills the page, the seventh opens a new one
    auto added = host_.Of(UWM_ADD_ITEM_TO_MENU);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].wParam, reinterpret_cast<WPARAM>(root_));
    EXPECT_EQ(added[1].lParam, reinterpret_cast<LPARAM>(all()[before + 1]));
    EXPECT_EQ(std::wstring(static_cast<CDVDChapterMenu*>(all()[before + 1])->GetMovieFilePath().GetString()), File("b.avi"));

    // The 99th title is taken, the 100th refused with the title limit.
    manager_->m_nProjectTitles = 98;
    EXPECT_TRUE(Drop({File("c.mpg")}, middle));
    EXPECT_EQ(manager_->m_nProjectTitles, 99);
    const size_t full = all().size();
    std::vector<std::wstring> boxes = BoxesDuring([&] { Drop({File("d.mpg")}, middle); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Text(IDS_UI_TOO_MANY_TITLES, 99));
    EXPECT_EQ(all().size(), full);

    // A picture over a button becomes its picture; over no button, every page's background.
    canvas_.SetMenu(root_);
    const POINT onButton = ButtonCentre(root_, 0);
    EXPECT_TRUE(Drop({picture.GetString()}, onButton));
    EXPECT_EQ(root_->GetButton(0)->m_strPicturePath, picture);
    const CString background = Picture("back.bmp", 640, 480, RGB(20, 120, 60));
    EXPECT_TRUE(Drop({background.GetString()}, middle));
    EXPECT_EQ(root_->m_strBackgroundPath, background);
    EXPECT_EQ(root_->GetNextPage()->m_strBackgroundPath, background);
    // A picture that cannot be read is refused with the invalid-format message.
    std::ofstream(dir_ / "broken.bmp") << "not a picture";
    boxes = BoxesDuring([&] { Drop({File("broken.bmp")}, middle); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Text(IDS_UI_INVALID_FILE) + L"\n" + plat::DisplayPath(File("broken.bmp")));

    // A movie handed to a music menu is taken by nothing: the page is only marked modified.
    canvas_.SetMenu(music);
    EXPECT_EQ(canvas_.GetDropTarget()->GetAcceptedTypes(), DROPTYPE_PICTURE | DROPTYPE_MUSIC);
    manager_->SetModified(FALSE);
    const int songs = music->GetButtonCount();
    const CString movie = File("e.mpg").c_str();
    EXPECT_EQ(canvas_.SendMessage(UWM_DROP_FILE, reinterpret_cast<WPARAM>(movie.GetString()), TRUE), 0);
    EXPECT_EQ(music->GetButtonCount(), songs);
    EXPECT_TRUE(manager_->IsModified());
    EXPECT_FALSE(Drop({movie.GetString()}, middle));  // and the drop target does not offer it
}

TEST_F(MenuCanvasTest, MovieConversionProgressShowsTheFileAndTheOverallShare)
{
    CMenuEditDropTarget target(&canvas_);
    target.m_pProgress = new CProgressDlg(nullptr);
    ASSERT_TRUE(target.m_pProgress->Create(nullptr, FALSE));
    target.m_nFileCount = 3;
    target.m_nFileIndex = 1;
    EXPECT_TRUE(RegisterFilesProgressProc(50, &target));
    CString caption;
    caption.Format(UiText(IDS_UI_REGISTERING_FILES).GetString(), 2, 3);
    EXPECT_EQ(target.m_pProgress->GetCaption(), caption);
    EXPECT_EQ(target.m_pProgress->GetPos(), 50 / 3 + (100 / 3) * 1);
    EXPECT_TRUE(RegisterFilesProgressProc(0, nullptr));  // no target: go on
}

TEST_F(MenuCanvasTest, DragFeedbackFramesTheButtonOrThePage)
{
    const RECT frame = root_->GetButton(1)->GetFrameRect();
    const CString bmp = L".bmp", mpg = L".mpg";
    canvas_.SendMessage(UWM_DRAG_FILE, reinterpret_cast<WPARAM>(bmp.GetString()),
                        MAKELPARAM((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2));
    EXPECT_TRUE(canvas_.HasDropHighlight());
    EXPECT_EQ(canvas_.GetDropHighlightButton(), root_->GetButton(1));
    SavePng(host_.m_hWnd, "menu_canvas_drop_button.png");
    EXPECT_EQ(gt::ClientPixel(canvas_.m_hWnd, frame.left + 1, (frame.top + frame.bottom) / 2), 0x6DCFF6u);
    canvas_.SendMessage(UWM_DRAG_FILE, reinterpret_cast<WPARAM>(mpg.GetString()),
                        MAKELPARAM((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2));
    EXPECT_EQ(canvas_.GetDropHighlightButton(), nullptr);
    Pump();
    EXPECT_EQ(gt::ClientPixel(canvas_.m_hWnd, 1, 240), 0x6DCFF6u);
    canvas_.SendMessage(UWM_DRAG_LEAVE);
    EXPECT_FALSE(canvas_.HasDropHighlight());
    Pump();
    EXPECT_NE(gt::ClientPixel(canvas_.m_hWnd, 1, 240), 0x6DCFF6u);
}

}  // namespace

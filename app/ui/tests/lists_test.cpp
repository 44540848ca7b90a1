// The project list's record array, and the slide strip on a real slide show: its scrolling
// table, the selection by click, Ctrl-click, Shift-click and mark box, a drag carried past the
// strip's edge, and pictures dropped from the shell handed to the parent.
#include <algorithm>

#include "app/model/slide.h"
#include "app/ui/project_list_ctrl.h"
#include "app/ui/slide_list_ctrl.h"
#include "app/ui/tests/views_test_support.h"
#include "platform/gui/afx/afxole.h"
#include "platform/gui/comctl/commctrl.h"

using namespace viewtest;

namespace {

// A new list already holds 30 blank records, rows 0 to 29. The null answer is the only sign of a
// row outside the array, so callers have to check the pointer.
TEST(ProjectListTest, RecordsStayParallelToTheRowsAndARowOutsideAnswersNull)
{
    CProjectListCtrl list;
    // The first and last rows of the initial array; the loop after it takes the nearest index
    // outside on either side.
    for (int row : {0, 29}) {
        ASSERT_NE(list.GetProjectData(row), nullptr) << row;
        EXPECT_TRUE(list.GetProjectData(row)->strPath.IsEmpty());
        EXPECT_EQ(list.GetProjectData(row)->nFormat, 0);
    }
    for (int row : {-1, 30}) EXPECT_EQ(list.GetProjectData(row), nullptr) << row;

    PROJECTDATA data;
    data.strPath = L"C:\\Projects\\Trip\\Trip.dfp";
    data.strAuthor = L"Kana";
    data.strComment = L"first\r\nsecond";
    data.nFormat = 9;
    EXPECT_TRUE(list.SetProjectData(2, data));
    // Row 34 lies past the initial 30, so the array becomes 35 long: row 34 answers and row 35 is
    // still null.
    EXPECT_TRUE(list.SetProjectData(34, data));  // grows the array
    ASSERT_NE(list.GetProjectData(34), nullptr);
    EXPECT_EQ(list.GetProjectData(34)->strComment, data.strComment);
    EXPECT_EQ(list.GetProjectData(2)->nFormat, 9);
    EXPECT_EQ(list.GetProjectData(35), nullptr);

    // Reset both blanks the records and undoes the growth: the size returns to 30, so row 34 is
    // outside again.
    EXPECT_TRUE(list.ResetProjectData());
    EXPECT_EQ(list.m_projects.GetSize(), 30);
    EXPECT_TRUE(list.GetProjectData(2)->strPath.IsEmpty());
    EXPECT_EQ(list.GetProjectData(34), nullptr);
}

class SlideStripTest : public ProjectTest {
protected:
    // The base set-up comes first because manager_ and host_ are used here. OLE has to be
    // initialised on this thread before a window can be registered as a drop target.
    void SetUp() override
    {
        ProjectTest::SetUp();
        AfxOleInit();
        show_ = manager_->GetTitleRoot()->AddSlideShow();
        ASSERT_NE(show_, nullptr);
        HWND raw = ::CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_NOCOLUMNHEADER, 20, 300, 530, 90,
                                     host_.m_hWnd, reinterpret_cast<HMENU>(10421), nullptr, nullptr);
        // The list view is a child of host_, so what the strip sends to its parent can be read
        // back from host_.sent.
        ASSERT_TRUE(strip_.SubclassWindow(raw));
        strip_.SetSlideShow(show_);
    }
    void TearDown() override
    {
        // The strip's window goes first, while its parent window and the slide show still exist.
        strip_.DestroyWindow();
        ProjectTest::TearDown();
    }
    // Adds n slides and leaves only slide 0 selected. A failed ASSERT here leaves this helper, not
    // the calling test. Each slide gets its own colour; red is 40 + 20 * i, so from i = 11 (260)
    // it would no longer fit a byte.
    void AddSlides(int n)
    {
        for (int i = 0; i < n; ++i) {
            const COLORREF colour = RGB(40 + 20 * i, 200 - 15 * i, 90 + 13 * i);
            ASSERT_EQ(show_->AddSlide(Picture("slide" + std::to_string(i) + ".bmp", 160, 120, colour)), i);
        }
        show_->DeselectAllSlides();
        show_->SelectSlide(0, TRUE);
    }
    // The buffer has room for every slide and is then cut to the number reported. The tests
    // compare whole vectors, so the order of the indices counts too.
    std::vector<int> Selected()
    {
        std::vector<int> out(show_->m_slides.size());
        int count = 0;
        show_->GetSelectedSlides(out.data(), static_cast<int>(out.size()), &count);
        out.resize(static_cast<size_t>(count));
        return out;
    }
    // Takes a cell position on the strip, not a slide index: with first visible slide 3, cell 2
    // shows slide 5. The height is a fixed 30 pixels from the top of the client area.
    POINT CellCentre(int cell)
    {
        const RECT c = CSlideListCtrl::CellRect(cell);
        return ToScreen(strip_.m_hWnd, (c.left + c.right) / 2, 30);
    }
    void ClickCell(int cell, UINT modifier = 0)
    {
        // The modifier is held over both press and release of the button and let go before the
        // wait, so it cannot leak into the next click. Zero means a plain click.
        if (modifier) plat::gui::InputKey(modifier, true);
        const POINT p = CellCentre(cell);
        gt::Click(p.x, p.y);
        if (modifier) plat::gui::InputKey(modifier, false);
        gt::PumpFor(::GetDoubleClickTime() + 50);  // the next press is no double click
    }

    CDVDSlide* show_ = nullptr;
    CSlideListCtrl strip_;
};

TEST_F(SlideStripTest, FirstVisibleAndScrollStatesFollowTheTable)
{
    AddSlides(10);
    // With ten slides and six cells the first visible slide is at most 10 - 6 = 4, so asking for 9
    // or 5 gives 4. State 1 means the strip can scroll only left, 2 only right, 3 both ways. Each
    // row starts from a different position than it ends in, so each is due one message.
    struct Row {
        int slide, first, state;
    } rows[] = {{9, 4, 1}, {2, 2, 3}, {0, 0, 2}, {5, 4, 1}, {3, 3, 3}};
    for (const Row& r : rows) {
        host_.sent.clear();
        strip_.SetFirstVisible(r.slide);
        EXPECT_EQ(strip_.GetFirstVisible(), r.first) << r.slide;
        EXPECT_EQ(strip_.GetScrollState(), r.state) << r.slide;
        EXPECT_EQ(host_.Of(UWM_SHIFT_SLIDE_ITEMS).size(), 1u) << r.slide;
    }
    host_.sent.clear();
    // An index past the last slide is ignored, not clamped: the strip stays at 3 instead of going
    // to 4.
    strip_.SetFirstVisible(10);  // no such slide: nothing
    EXPECT_EQ(strip_.GetFirstVisible(), 3);
    EXPECT_TRUE(host_.sent.empty());

    strip_.ScrollRight();
    EXPECT_EQ(strip_.GetFirstVisible(), 4);
    EXPECT_EQ(strip_.GetScrollState(), 1);
    strip_.ScrollRight();  // at the end already
    EXPECT_EQ(strip_.GetFirstVisible(), 4);
    strip_.SetFirstVisible(1);
    strip_.ScrollLeft();
    EXPECT_EQ(strip_.GetFirstVisible(), 0);
    EXPECT_EQ(strip_.GetScrollState(), 2);
    EXPECT_EQ(strip_.HitTest(CSlideListCtrl::CellRect(2).left + 5, 10), 2);
    strip_.SetFirstVisible(3);
    // The same point now answers 3 + 2 = 5, since a hit is the first visible slide plus the cell.
    EXPECT_EQ(strip_.HitTest(CSlideListCtrl::CellRect(2).left + 5, 10), 5);
    EXPECT_EQ(strip_.HitTest(CSlideListCtrl::CellRect(2).left - 1, 10), -1);  // the gap between cells

    // Pairs of distance past the edge and expected period. The period falls by 100 for every full
    // 5 pixels, so 19 gives 500 - 3 * 100 = 200, and from 20 on it stays at 100.
    const UINT periods[][2] = {{0, 500}, {4, 500}, {5, 400}, {9, 400}, {10, 300}, {15, 200}, {19, 200}, {20, 100}, {80, 100}};
    for (const auto& p : periods) EXPECT_EQ(CSlideListCtrl::EdgeScrollPeriod(static_cast<int>(p[0])), p[1]) << p[0];
}

TEST_F(SlideStripTest, SelectingAndDeletingKeepTheCurrentSlideInView)
{
    AddSlides(10);
    // Slide 8 in the last of six cells puts the first visible slide at 8 - 5 = 3.
    EXPECT_TRUE(strip_.SelectSlideAndShow(8, TRUE));  // the slide ends in the last cell
    EXPECT_EQ(strip_.GetFirstVisible(), 3);
    EXPECT_EQ(strip_.GetScrollState(), 3);
    EXPECT_EQ(Selected(), std::vector<int>({8}));
    EXPECT_EQ(show_->CurrentSlide, 8);
    // The same rule would give 2 - 5 = -3, which is held at 0.
    EXPECT_TRUE(strip_.SelectSlideAndShow(2, FALSE));  // shown from 0, the selection kept
    EXPECT_EQ(strip_.GetFirstVisible(), 0);
    EXPECT_EQ(Selected(), std::vector<int>({8}));

    strip_.SetFirstVisible(4);
    // Adds slide 9 to the selected slide 8, so the deletion removes two. The strip stood at 4, but
    // eight slides allow 8 - 6 = 2 at most, so it has to move back.
    show_->SelectSlide(9, TRUE);
    EXPECT_TRUE(strip_.DeleteSelectedSlides());
    EXPECT_EQ(show_->m_slides.size(), 8u);
    ASSERT_GE(show_->CurrentSlide, 0);
    EXPECT_LE(strip_.GetFirstVisible(), show_->CurrentSlide);
    EXPECT_LT(show_->CurrentSlide, strip_.GetFirstVisible() + CSlideListCtrl::kCells);
    EXPECT_EQ(strip_.GetFirstVisible() + CSlideListCtrl::kCells, 8);
    EXPECT_TRUE(manager_->IsModified());
}

// Five slides leave cells empty, so each request ends at 0 and state 0 says that neither direction
// can scroll.
TEST_F(SlideStripTest, SixSlidesOrFewerNeverScroll)
{
    AddSlides(5);
    for (int slide : {0, 4}) {
        strip_.SetFirstVisible(slide);
        EXPECT_EQ(strip_.GetFirstVisible(), 0);
        EXPECT_EQ(strip_.GetScrollState(), 0);
    }
    strip_.ScrollRight();
    strip_.ScrollLeft();
    EXPECT_EQ(strip_.GetFirstVisible(), 0);
    EXPECT_EQ(strip_.GetScrollState(), 0);
}

TEST_F(SlideStripTest, ClicksSelectAsTheModifiersSay)
{
    AddSlides(8);
    strip_.SetFirstVisible(0);

    ClickCell(1);
    EXPECT_EQ(Selected(), std::vector<int>({1}));
    EXPECT_EQ(show_->CurrentSlide, 1);
    // The message list was not cleared before, so this also shows that filling and positioning the
    // strip announce no selection change.
    EXPECT_EQ(host_.Of(UWM_CHANGE_SELECTED_SLIDE).size(), 1u);

    ClickCell(1, VK_CONTROL);  // the only selected slide stays selected
    EXPECT_EQ(Selected(), std::vector<int>({1}));
    ClickCell(3, VK_CONTROL);
    EXPECT_EQ(Selected(), std::vector<int>({1, 3}));
    EXPECT_EQ(show_->CurrentSlide, 3);
    ClickCell(3, VK_CONTROL);  // deselected; the selected slide before it becomes current
    EXPECT_EQ(Selected(), std::vector<int>({1}));
    EXPECT_EQ(show_->CurrentSlide, 1);

    // The range runs from slide 1, which the step before left as the current and only selected
    // slide.
    ClickCell(4, VK_SHIFT);
    EXPECT_EQ(Selected(), std::vector<int>({1, 2, 3, 4}));
    EXPECT_EQ(show_->CurrentSlide, 4);

    // The mark box: the slide's picture becomes the show's button picture, and it is selected.
    const RECT mark = CSlideListCtrl::MarkBoxRect(2);
    const POINT p = ToScreen(strip_.m_hWnd, (mark.left + mark.right) / 2, (mark.top + mark.bottom) / 2);
    gt::Click(p.x, p.y);
    EXPECT_EQ(show_->GetButtonPictureSlide(), 2);
    EXPECT_EQ(Selected(), std::vector<int>({2}));
    SavePng(host_.m_hWnd, "slide_strip.png");
}

TEST_F(SlideStripTest, ADragPastTheRightEdgeScrollsAndCarriesTheSlide)
{
    AddSlides(10);
    strip_.SetFirstVisible(0);
    // Kept as a pointer, because the slide's index changes while it is dragged.
    CSlideItem* dragged = show_->GetSlide(1);
    const POINT start = CellCentre(1);
    const RECT window = ScreenRect(strip_.m_hWnd);

    gt::MouseDown(start.x, start.y);
    gt::MoveMouse(start.x + 30, start.y);  // past the drag distance, inside: the timer starts
    ASSERT_TRUE(strip_.IsDragging());
    EXPECT_EQ(strip_.GetDragSlide(), 1);
    gt::MoveMouse(CellCentre(3).x, start.y);  // over slide 3: the slide moves there at once
    EXPECT_EQ(show_->GetSlide(3), dragged);
    SavePng(host_.m_hWnd, "slide_strip_dragging.png");
    // At 25 pixels the scroll period is 100, so the four steps from 0 to 4 fit well within the
    // time pumped below. The slide travels along in the last cell and ends at 4 + 5 = 9.
    gt::MoveMouse(window.right + 25, start.y);  // 25 pixels beyond the edge
    gt::PumpFor(1500);
    EXPECT_EQ(strip_.GetFirstVisible(), 4);
    EXPECT_EQ(strip_.GetScrollState(), 1);
    EXPECT_EQ(strip_.GetDragSlide(), 9);
    EXPECT_EQ(show_->GetSlide(9), dragged);
    // At least one message for each of the four steps; more are allowed.
    EXPECT_GE(host_.Of(UWM_SHIFT_SLIDE_ITEMS).size(), 4u);
    // Released outside the strip, the drag still ends normally and the moved slide is selected at
    // its new index.
    gt::MouseUp(window.right + 25, start.y);
    EXPECT_FALSE(strip_.IsDragging());
    EXPECT_EQ(Selected(), std::vector<int>({9}));
    EXPECT_EQ(show_->CurrentSlide, 9);
    EXPECT_TRUE(manager_->IsModified());
}

TEST_F(SlideStripTest, PicturesDroppedOnTheStripGoToTheParent)
{
    AddSlides(2);
    host_.answers[UWM_ADD_SLIDE_BY_DRAG_FILE] = 1;
    // With two slides cell 4 is empty, so the drop does not need a slide under it.
    const POINT at = CellCentre(4);
    // Only the first picture is written to disk here; the second is just a path, and the strip
    // passes it on all the same.
    const std::wstring a = Picture("new1.bmp", 80, 60, RGB(1, 2, 3)).GetString(), b = W(dir_ / "new2.jpg").GetString();
    gt::MoveMouse(at.x, at.y);
    EXPECT_TRUE(plat::gui::DropExternalFiles(at, {a, b}));
    const auto asked = host_.Of(UWM_ADD_SLIDE_BY_DRAG_FILE);
    // One message per file, in the order dropped; lParam is TRUE only on the last, which tells the
    // parent that the batch is complete.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, a);
    EXPECT_EQ(asked[0].lParam, FALSE);
    EXPECT_EQ(asked[1].lParam, TRUE);
    // Movies and music are not offered to the strip.
    host_.sent.clear();
    EXPECT_FALSE(plat::gui::DropExternalFiles(at, {W(dir_ / "clip.mpg").GetString()}));
    EXPECT_TRUE(host_.sent.empty());
}

}  // namespace

// The filter list: rows and entries in one order through drags, the move buttons and clicks on
// the on/off picture, rendered headless and driven by posted input.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/pictures/filter_list_ctrl.h"
#include "app/pictures/tests/fake_filter_movie.h"
#include "app/pictures/tests/filter_window_support.h"
#include "platform/gui/comctl/commctrl.h"

using filtertest::FakeMovie;
using filtertest::OwnerWindow;
using filtertest::PngPath;
using plat::gui::test::PumpMessages;

namespace {

// Runs the filter list control on a real list-view window against a fake movie, whose vector of
// filter pointers is the order under test. Set-up adds four filters, keeps the starting pointers,
// and then attaches the list, so a test can still name a filter by its first index after rows have
// moved. Tests act by mouse input or by direct calls. Afterwards they compare the movie's vector,
// the rows, and the messages that the owner window recorded.
class FilterList : public ::testing::Test {
protected:
    void SetUp() override {
        // Four filters, each enabled but the second.
        for (int kind : {kFilterDeinterlace, kFilterNoiseCut, kFilterSharpness, kFilterColor})
            entries.push_back(movie.Add(FakeMovie::Record(kind, kind != kFilterNoiseCut)));
        // Copies the pointers rather than referring to the movie's vector, because the tests
        // reorder that vector and need the first order to compare with or to write back.
        original = *movie.GetFilterList();
        HWND h = ::CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT |
                                   LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER,
                                   20, 20, 300, 200, owner.m_hWnd, nullptr, nullptr, nullptr);
        ASSERT_TRUE(h);
        // A fatal failure in SetUp keeps googletest from running the test body, so no test works
        // on a list without a window.
        ASSERT_TRUE(list.SubclassWindow(h));
        list.Attach(&movie, movie.GetFilterList());
        PumpMessages();
    }
    // Row i and entry i are the same filter, for every i.
    void ExpectRowsMatchEntries() {
        std::vector<CDigitalFilter*>& l = *movie.GetFilterList();
        // Fatal because the loop below indexes rows and entries with the same i; the assertion
        // returns from this helper, and the calling test goes on.
        ASSERT_EQ(list.GetItemCount(), int(l.size()));
        for (int i = 0; i < int(l.size()); ++i) {
            // Comparing the pointer tells two entries of the same kind apart.
            EXPECT_EQ(reinterpret_cast<CDigitalFilter*>(list.GetItemData(i)), l[size_t(i)]) << i;
            EXPECT_EQ(list.GetItemText(i, 0), CString(l[size_t(i)]->GetName().c_str())) << i;
            // The picture index equals the enabled flag: 0 is the off picture, 1 the on picture.
            EXPECT_EQ(list.GetRowImage(i), l[size_t(i)]->info->enabled) << i;
        }
    }
    // Where row `row` is on screen, x pixels into it.
    POINT RowPoint(int row, int x = 60) {
        RECT r{};
        // The rectangle comes in client coordinates, while the mouse helpers are given screen
        // coordinates, hence the conversion below.
        list.GetItemRect(row, &r, LVIR_BOUNDS);
        POINT p{r.left + x, (r.top + r.bottom) / 2};
        ::ClientToScreen(list.m_hWnd, &p);
        return p;
    }
    // Turns starting indices into the expected vector: Order({1, 0, 2, 3}) is the first order with
    // its first two filters swapped.
    std::vector<CDigitalFilter*> Order(std::initializer_list<int> indices) {
        std::vector<CDigitalFilter*> out;
        for (int i : indices) out.push_back(original[size_t(i)]);
        return out;
    }

    // Members are destroyed in reverse order, so the list goes before the movie it is attached to
    // and before its parent window.
    OwnerWindow owner;
    FakeMovie movie{32, 24};
    std::vector<DIGITALFILTERINFO*> entries;
    std::vector<CDigitalFilter*> original;
    CFilterListCtrl list;
};

TEST_F(FilterList, RowsShowTheEntriesWithTheirPictures) {
    ExpectRowsMatchEntries();
    EXPECT_EQ(list.GetRowImage(1), 0);
    EXPECT_EQ(list.GetRowImage(0), 1);
    // The test selects nothing itself; the first row is selected once the list has been attached.
    EXPECT_EQ(list.GetSelectedRow(), 0);
    LOGFONTW lf{};
    ASSERT_TRUE(const_cast<CFont&>(list.GetListFont()).GetLogFont(&lf));
    // A LOGFONT height is negative when it gives the character height and positive for the cell
    // height, so the sign is dropped.
    EXPECT_EQ(std::abs(static_cast<int>(lf.lfHeight)), 12);
    ::UpdateWindow(owner.m_hWnd);
    plat::gui::test::SaveWindowPng(owner.m_hWnd, PngPath("filter_list.png"));
}

// The highlight of the selected row lies behind its on/off picture, not over it: the picture
// of the selected row shows as much as that of a row not selected.
TEST_F(FilterList, TheSelectedRowShowsItsPicture) {
    ASSERT_EQ(list.GetSelectedRow(), 0);
    ::RedrawWindow(list.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    PumpMessages();
    plat::gui::test::SaveWindowPng(owner.m_hWnd, PngPath("filter_list_selected.png"));
    const COLORREF h = ::GetSysColor(COLOR_HIGHLIGHT);
    // A COLORREF holds blue in its high byte and red in its low byte. The pixels are compared as
    // 0xRRGGBB, so RGB(0, 120, 215) has to become 0x0078D7.
    const uint32_t highlight = (uint32_t(GetRValue(h)) << 16) | (uint32_t(GetGValue(h)) << 8) | GetBValue(h);
    const uint32_t background = plat::gui::test::ClientPixel(list.m_hWnd, 200, 0);
    // Pixels of a row's picture that are neither the row's highlight nor the list's ground.
    const auto pictureDrawn = [&](int row) {
        RECT r{};
        list.GetItemRect(row, &r, LVIR_BOUNDS);
        int drawn = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.left + CFilterListCtrl::kPictureWidth; ++x) {
                const uint32_t p = plat::gui::test::ClientPixel(list.m_hWnd, x, y);
                // The comparison adds 1 for a pixel that differs from both colours and 0 for the
                // rest.
                drawn += p != highlight && p != background;
            }
        return drawn;
    };
    for (int row : {0, 2}) ASSERT_EQ(list.GetRowImage(row), 1) << row << " is switched on";
    const int unselected = pictureDrawn(2);
    // Without this floor a list that draws no pictures would pass, since half of zero is zero.
    ASSERT_GT(unselected, 20) << "a row's picture is drawn";
    EXPECT_GE(pictureDrawn(0), unselected / 2) << "the selected row hides its picture";
}

// The dragged filter ends at the index of the row it is dropped on. From 0 onto 2, taking it out
// leaves {1, 2, 3} and putting it in at index 2 gives {1, 2, 0, 3}; from 3 onto 1 gives {0, 3, 1,
// 2}.
TEST_F(FilterList, DragsMoveTheFilterToTheDropRow) {
    struct Case {
        const char* name;
        int from;
        bool outside, belowLast;
        int onto;
        std::vector<int> order;
        bool sent;
    } cases[] = {
        {"first onto the third", 0, false, false, 2, {1, 2, 0, 3}, true},
        {"fourth onto the second", 3, false, false, 1, {0, 3, 1, 2}, true},
        {"second below the last row", 1, false, true, -1, {0, 2, 3, 1}, true},
        {"third outside the list", 2, true, false, -1, {0, 1, 2, 3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to the first order.
        *movie.GetFilterList() = original;
        // Writing the vector back leaves the rows as the previous case had them, so the list is
        // attached again.
        list.Attach(&movie, movie.GetFilterList());
        owner.sent.clear();
        movie.modified = 0;
        const POINT from = RowPoint(c.from);
        POINT to;
        if (c.outside) {
            // The start is 60 pixels into the row, so the drop lies 460 pixels in, beyond the
            // right edge of a list 300 wide.
            to = POINT{from.x + 400, from.y};
        } else if (c.belowLast) {
            to = RowPoint(3);
            // A drop under the last row sends the filter to the end: {0, 2, 3, 1}.
            to.y += 60;
        } else {
            to = RowPoint(c.onto);
        }
        plat::gui::test::Drag(from.x, from.y, to.x, to.y, 6);
        PumpMessages();
        EXPECT_FALSE(list.IsDragging());
        std::vector<CDigitalFilter*> want;
        for (int i : c.order) want.push_back(original[size_t(i)]);
        EXPECT_EQ(*movie.GetFilterList(), want);
        ExpectRowsMatchEntries();
        EXPECT_EQ(owner.Count(UWM_FILTER_LIST_CHANGE), c.sent ? 1 : 0);
        if (c.sent) {
            // A reorder names no filter, unlike a picture click, which sends the filter's pointer
            // as lParam.
            EXPECT_EQ(owner.sent.back().wParam, 0u);
            EXPECT_EQ(owner.sent.back().lParam, 0);
        }
        EXPECT_EQ(movie.modified, c.sent ? 1 : 0);
    }
}

// The steps build on each other, and `select` is a row, not a starting index. After the first step
// the order is {1, 0, 2, 3}, so moving row 2 up moves filter 2 and gives {1, 2, 0, 3}, which the
// remaining steps must leave alone.
TEST_F(FilterList, MoveUpAndDown) {
    struct Step {
        const char* name;
        int select;  // -1: no selection
        bool up;
        std::vector<int> order;
        int selected;
    } steps[] = {
        {"down from the first", 0, false, {1, 0, 2, 3}, 1},
        {"up from the third", 2, true, {1, 2, 0, 3}, 1},
        {"down on the last row", 3, false, {1, 2, 0, 3}, 0},
        {"up on the first row", 0, true, {1, 2, 0, 3}, 0},
        {"up with no selection", -1, true, {1, 2, 0, 3}, 0},
        {"down with no selection", -1, false, {1, 2, 0, 3}, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // The steps with -1 need a list with no selection, so what the last step left is cleared
        // first.
        for (int i = 0; i < list.GetItemCount(); ++i) list.SetItemState(i, 0, LVIS_SELECTED | LVIS_FOCUSED);
        if (s.select >= 0) list.SetItemState(s.select, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        if (s.up) list.MoveUp();
        else list.MoveDown();
        PumpMessages();
        EXPECT_EQ(*movie.GetFilterList(), Order({s.order[0], s.order[1], s.order[2], s.order[3]}));
        ExpectRowsMatchEntries();
        // The selection follows a filter that moved; where no move is possible it goes to the
        // first row.
        EXPECT_EQ(list.GetSelectedRow(), s.selected);
    }
    EXPECT_TRUE(owner.sent.empty()) << "the owner refreshes itself after a move";
}

TEST_F(FilterList, PictureClicksSwitchAndPlayingIgnoresClicks) {
    // The name part of a row only selects it.
    POINT p = RowPoint(2, 80);
    plat::gui::test::Click(p.x, p.y);
    EXPECT_EQ(list.GetSelectedRow(), 2);
    EXPECT_TRUE(owner.sent.empty());
    EXPECT_EQ(entries[2]->enabled, 1);
    // The picture switches the filter and tells the owner.
    plat::gui::test::PumpFor(600);  // not a double click
    p = RowPoint(1, 5);
    plat::gui::test::Click(p.x, p.y);
    EXPECT_EQ(entries[1]->enabled, 1);
    EXPECT_EQ(list.GetRowImage(1), 1);
    // Fatal, because the next line reads the last message, which must exist.
    ASSERT_EQ(owner.Count(UWM_FILTER_LIST_CHANGE, reinterpret_cast<LPARAM>(original[1])), 1);
    EXPECT_EQ(owner.sent.back().wParam, 1u);
    EXPECT_EQ(movie.modified, 1);
    ExpectRowsMatchEntries();
    // While the movie plays nothing happens, not even a selection.
    movie.playing = TRUE;
    plat::gui::test::PumpFor(600);
    p = RowPoint(3, 5);
    plat::gui::test::Click(p.x, p.y);
    EXPECT_EQ(entries[3]->enabled, 1);
    // Row 1 is still selected from the picture click above, so a picture click selects its row as
    // well as switching it.
    EXPECT_EQ(list.GetSelectedRow(), 1);
    EXPECT_EQ(owner.Count(UWM_FILTER_LIST_CHANGE), 1);
}

TEST_F(FilterList, UpdateEntriesCopiesTheRecordIntoEveryEntryOfItsKind) {
    // A second colour entry.
    DIGITALFILTERINFO* second = movie.Add(FakeMovie::Record(kFilterColor, 1));
    // Adding to the movie does not add a row, so the row is appended here to keep row i and entry
    // i together.
    list.AddRow(movie.GetFilterList()->back());
    DIGITALFILTERINFO changed = *entries[3];
    changed.enabled = 0;
    changed.brightness = 300;
    list.UpdateEntries(&changed);
    for (DIGITALFILTERINFO* r : {entries[3], second}) {
        // Compares whole records, so fields that were not changed here must arrive too.
        EXPECT_EQ(std::memcmp(r, &changed, sizeof changed), 0);
    }
    EXPECT_EQ(list.GetRowImage(3), 0);
    EXPECT_EQ(list.GetRowImage(4), 0);
    EXPECT_EQ(entries[2]->enabled, 1) << "other kinds untouched";
    ExpectRowsMatchEntries();
}

}  // namespace

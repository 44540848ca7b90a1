// The report-list bases: the insertion index and its XOR line, row moves and copies, label
// commits, Ctrl+A, sorting, the custom-draw dispatch, and rows that own their data records.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/ui/list_ctrl_sp.h"
#include "app/ui/tests/ui_test_support.h"

namespace test = plat::gui::test;

namespace {

// A parent that records the lists' notifications (code and, for 1030, the result the list
// gave the control).
class CNotifyParent : public CWnd {
public:
    // Codes in order of arrival. Tests that count one phase clear the list before it.
    std::vector<UINT> codes;
    // One entry for each LSPN_ENDLABELEDIT; "<null>" marks a notification that came without text.
    std::vector<std::wstring> editTexts;
    // Records first and then passes each message on unchanged, so the lists behave as they would
    // under an ordinary parent.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_NOTIFY) {
            auto* h = reinterpret_cast<NMHDR*>(lParam);
            // Relies on the list's own codes forming one unbroken range from LSPN_DISPINFO to
            // LSPN_SETMODIFIED; a new code outside it would not be recorded.
            if (h->code >= LSPN_DISPINFO && h->code <= LSPN_SETMODIFIED) {
                codes.push_back(h->code);
                if (h->code == LSPN_ENDLABELEDIT) {
                    // The larger struct begins with the NMHDR, so the cast holds, but only for a
                    // code that is sent with that struct.
                    auto* di = reinterpret_cast<NMLVDISPINFOW*>(h);
                    editTexts.push_back(di->item.pszText ? di->item.pszText : L"<null>");
                }
            }
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    int Count(UINT code) const
    {
        int n = 0;
        for (UINT c : codes)
            n += c == code;
        return n;
    }
};

// Stands in for a derived list that can veto a new label: `allow` is its answer, and `asked` shows
// whether the base class asked at all.
class CLabelList : public CListCtrlSP {
public:
    BOOL allow = TRUE;
    int asked = 0;
    BOOL CanChangeLabel(NMLVDISPINFOW*) override
    {
        ++asked;
        return allow;
    }
};

// Owns the parent window, while each test declares the list it needs and passes it to Make. All
// lists are children of `parent`, so their notifications end up in its `codes`.
class ListFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(parent.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"Lists", WS_POPUP | WS_VISIBLE, 0, 0, 420,
                                    300, nullptr, nullptr));
    }
    void TearDown() override { parent.DestroyWindow(); }
    template <class List>
    void Make(List& list, DWORD style, int rows, int height = 250)
    {
        // The control is created plain and then subclassed, before any column or row goes in, so
        // the list class sees the insertions too.
        HWND h = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | style, 10, 10, 380, height,
                                 parent.m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(700)), nullptr, nullptr);
        ASSERT_TRUE(list.SubclassWindow(h));
        list.InsertColumn(0, L"Name", LVCFMT_LEFT, 150);
        list.InsertColumn(1, L"Length", LVCFMT_LEFT, 100);
        for (int i = 0; i < rows; ++i) {
            // Row i is named by one letter and its second column repeats it: row 3 is "D" and
            // "D-len". A row that moved without its second column is thus easy to spot.
            const std::wstring name = std::wstring(1, static_cast<wchar_t>(L'A' + i));
            list.InsertItem(i, name.c_str());
            list.SetItemText(i, 1, (name + L"-len").c_str());
        }
        test::PumpMessages();
    }
    // Joins the first column into one string, so with one letter per row the whole order can be
    // compared at once.
    static std::wstring Order(CListCtrl& list)
    {
        std::wstring out;
        for (int i = 0; i < list.GetItemCount(); ++i)
            out += static_cast<LPCWSTR>(list.GetItemText(i, 0));
        return out;
    }
    static RECT Row(CListCtrl& list, int i)
    {
        // LVIR_BOUNDS covers the row across all columns, in client coordinates.
        RECT r{};
        list.GetItemRect(i, &r, LVIR_BOUNDS);
        return r;
    }
    CNotifyParent parent;
};

TEST_F(ListFixture, InsertIndexFollowsRowsInReportViewOnly)
{
    CListCtrlSP empty;
    Make(empty, LVS_REPORT, 0);
    EXPECT_EQ(empty.GetInsertIndex(20, 40), 0);
    // The points start at 1 so that the zeros checked below must have been written by
    // GetInsertLine. The OR of the four values is zero only if each of them is.
    POINT a{1, 1}, b{1, 1};
    empty.GetInsertLine(0, a, b);
    EXPECT_EQ(a.x | a.y | b.x | b.y, 0);  // an empty list has no line

    CListCtrlSP list;
    Make(list, LVS_REPORT, 5);
    const RECT r2 = Row(list, 2);
    const int middle = r2.top + (r2.bottom - r2.top) / 2;
    // The index names the row before which an insertion would go. The upper half of row 2, its
    // middle line included, gives 2; one pixel further down gives 3. Below the five rows it is 5,
    // one past the last index.
    struct Case {
        const char* name;
        int y;
        int expected;
    } cases[] = {
        {"top of row 2", r2.top, 2},
        {"exactly on row 2's middle line", middle, 2},
        {"just below row 2's middle", middle + 1, 3},
        {"below the last row", Row(list, 4).bottom + 20, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list.GetInsertIndex(30, c.y), c.expected) << c.name;
    // Below the last row the line lies on the last row's bottom edge.
    POINT from{}, to{};
    // Index 5 has no row of its own whose top edge could be used.
    list.GetInsertLine(5, from, to);
    EXPECT_EQ(from.y, Row(list, 4).bottom);

    // Insertion between rows has a meaning only in report view; elsewhere -1 says there is no
    // index.
    for (DWORD view : {LVS_ICON, LVS_SMALLICON, LVS_LIST}) {
        list.SetViewStyle(view);
        EXPECT_EQ(list.GetInsertIndex(30, middle), -1) << "view " << view;
    }
}

TEST_F(ListFixture, InsertLineDrawnTwiceLeavesThePixels)
{
    CListCtrlSP list;
    Make(list, LVS_REPORT, 4);
    // The rows must be on the screen before the first pixels are read, or later painting would
    // look like a difference.
    list.UpdateWindow();
    test::PumpMessages();
    const int y = Row(list, 2).top;
    // Samples seven pixel rows around the top of row 2, where the line for index 2 is drawn.
    // Taking every seventh column keeps it quick and still catches a line.
    auto pixels = [&] {
        std::vector<uint32_t> out;
        for (int x = 0; x < 300; x += 7)
            for (int dy = -3; dy <= 3; ++dy)
                out.push_back(test::ClientPixel(list.m_hWnd, x, y + dy));
        return out;
    };
    const auto before = pixels();
    list.ResetInsertMark();
    EXPECT_TRUE(list.SetInsertMark(2, TRUE));
    EXPECT_TRUE(list.m_bInsertShown);
    const auto shown = pixels();
    EXPECT_NE(shown, before);
    test::SaveWindowPng(parent.m_hWnd, uitest::PngPath("list_insert_line.png"));
    // The line is drawn by XOR, so drawing it again at the same place brings back the old pixels.
    // That works only while the list knows whether the line is on the screen, which is what
    // m_bInsertShown tracks.
    list.HideInsertMark();
    EXPECT_EQ(pixels(), before);
    EXPECT_EQ(list.m_nInsertIndex, 2);  // hiding keeps the index

    // Suspended, the line only follows the index; resuming draws it at the last one.
    list.SetInsertMark(1, TRUE);
    list.SuspendInsertMark(TRUE);
    EXPECT_EQ(pixels(), before);
    list.SetInsertMark(3, TRUE);
    EXPECT_EQ(list.m_nInsertIndex, 3);
    list.SuspendInsertMark(FALSE);
    EXPECT_TRUE(list.m_bInsertShown);
    // The control's selection mark has followed the insertion index as well.
    EXPECT_EQ(list.GetSelectionMark(), 3);
    list.HideInsertMark();
    EXPECT_EQ(pixels(), before);
}

TEST_F(ListFixture, ColumnSeparatorsFollowTheOption)
{
    CListCtrlSP list;
    Make(list, LVS_REPORT, 3);
    const int y = Row(list, 2).bottom + 40;  // below the rows, where the list is plain white
    // Option 0 draws no separator, -1 one after each column, and a positive number only the one
    // after that column, counted from 1.
    struct Case {
        int option;
        bool afterFirst, afterSecond;
    } cases[] = {{0, false, false}, {-1, true, true}, {1, true, false}, {2, false, true}};
    for (const Case& c : cases) {
        list.m_nSeparatorColumn = c.option;
        // Setting the member does not repaint by itself, so the list is invalidated and the paint
        // message processed before pixels are read.
        list.Invalidate();
        test::PumpMessages();
        // The columns are 150 and 100 wide, so their last pixels are at x = 149 and 249. The point
        // at 200, in the middle of the second column, has to stay white under each option.
        EXPECT_EQ(test::ClientPixel(list.m_hWnd, 149, y) != 0xFFFFFF, c.afterFirst) << c.option;
        EXPECT_EQ(test::ClientPixel(list.m_hWnd, 249, y) != 0xFFFFFF, c.afterSecond) << c.option;
        EXPECT_EQ(test::ClientPixel(list.m_hWnd, 200, y), 0xFFFFFFu) << c.option;
    }
    test::SaveWindowPng(parent.m_hWnd, uitest::PngPath("list_separators.png"));
}

TEST_F(ListFixture, RowsMoveWithEveryColumn)
{
    CListCtrlSP list;
    Make(list, LVS_REPORT, 6);
    // The ends change nothing.
    EXPECT_EQ(list.MoveItem(0, TRUE), 0);
    EXPECT_EQ(list.MoveItem(5, FALSE), 5);
    EXPECT_EQ(Order(list), L"ABCDEF");
    // One row down, one up.
    EXPECT_EQ(list.MoveItem(1, FALSE), 2);
    EXPECT_EQ(Order(list), L"ACBDEF");
    EXPECT_EQ(list.MoveItem(2, TRUE), 1);
    EXPECT_EQ(Order(list), L"ABCDEF");
    EXPECT_EQ(list.GetItemText(3, 1), CString(L"D-len"));

    // Two rows apart, moved between them: side by side, in their old order, at the target.
    list.SelectAllItems(FALSE);
    list.SelectItem(1, TRUE);
    list.SelectItem(4, TRUE);
    // The target counts rows as they were before the move: 3 is the gap before D. B (row 1) and E
    // (row 4) are taken out of ABCDEF and placed there, which gives ACBEDF.
    list.MoveSelectedItems(3);
    EXPECT_EQ(Order(list), L"ACBEDF");
    EXPECT_EQ(list.GetItemText(3, 1), CString(L"E-len"));
    EXPECT_EQ(list.GetFirstSelectedItem(), -1);  // the moved rows are not selected

    // A selection moved into itself keeps its order.
    list.SelectItem(2, TRUE);
    list.SelectItem(3, TRUE);
    // Rows 2 and 3 are B and E, and the target lies between them, so taking them out and putting
    // them back must end where it began.
    list.MoveSelectedItems(3);
    EXPECT_EQ(Order(list), L"ACBEDF");

    // The focused row moves and keeps focus and selection.
    list.SelectAllItems(FALSE);
    // A is in row 0, so one step down turns ACBEDF into CABEDF.
    list.SetFocusedItem(0);
    EXPECT_EQ(list.MoveFocusedItem(FALSE, TRUE, FALSE), 1);
    EXPECT_EQ(Order(list), L"CABEDF");
    EXPECT_EQ(list.GetFocusedItem(), 1);
    EXPECT_TRUE(list.IsItemSelected(1));
}

TEST_F(ListFixture, LabelCommitAsksOnlyForChangedText)
{
    CLabelList list;
    Make(list, LVS_REPORT | LVS_EDITLABELS | LVS_SINGLESEL, 3);
    // The cases build on each other, as all edit row 1 and keep its text: "B" through the first
    // two, "Bee" after the third. The refused "Bad" therefore has to leave "Bee", not "B".
    struct Case {
        const char* name;
        const wchar_t* typed;  // null: Escape
        BOOL allow;
        const wchar_t* expectedText;
        int asked;
    } cases[] = {
        {"unchanged text is refused without asking", L"B", TRUE, L"B", 0},
        {"cancelled edit", nullptr, TRUE, L"B", 0},
        {"changed and allowed", L"Bee", TRUE, L"Bee", 1},
        {"changed and refused", L"Bad", FALSE, L"Bee", 1},
    };
    for (const Case& c : cases) {
        parent.codes.clear();
        list.asked = 0;
        list.allow = c.allow;
        CEdit* edit = list.EditLabel(1);
        ASSERT_TRUE(edit) << c.name;
        // A typed text is committed with Return; the null case leaves the editor with Escape.
        if (c.typed) {
            edit->SetWindowText(c.typed);
            test::PressKey(VK_RETURN);
        } else {
            test::PressKey(VK_ESCAPE);
        }
        test::PumpMessages();
        // The parent hears of the end of each edit once, even when the edit is cancelled or
        // refused. The count is taken before the reopened editor is closed below.
        EXPECT_EQ(parent.Count(LSPN_ENDLABELEDIT), 1) << c.name;
        EXPECT_EQ(list.asked, c.asked) << c.name;
        if (!c.allow) {
            // Refused: the editor opens again with the rejected text.
            HWND again = reinterpret_cast<HWND>(list.SendMessage(LVM_GETEDITCONTROL));
            ASSERT_TRUE(again) << c.name;
            WCHAR text[32] = {};
            ::GetWindowTextW(again, text, 32);
            EXPECT_STREQ(text, c.typed);
            // Closes the reopened editor, so that none is left when the test goes on.
            test::PressKey(VK_ESCAPE);
        }
        EXPECT_EQ(list.GetItemText(1, 0), CString(c.expectedText)) << c.name;
    }
}

TEST_F(ListFixture, CtrlASelectsAllInMultiSelectionListsOnly)
{
    for (DWORD extra : {DWORD{0}, DWORD{LVS_SINGLESEL}}) {
        CListCtrlSP list;
        Make(list, LVS_REPORT | extra, 4);
        // Key input goes to the focused window, so the list needs the focus first.
        list.SetFocus();
        plat::gui::InputKey(VK_CONTROL, true);
        test::PressKey('A');
        // Ctrl is held only around the A; left down, it would affect the keys of later tests.
        plat::gui::InputKey(VK_CONTROL, false);
        test::PumpMessages();
        CArray<int, int> selected;
        // A single-selection list answers -1 rather than 0, which tells "not supported" from
        // "nothing selected".
        EXPECT_EQ(list.GetSelectedItems(selected), extra ? -1 : 4) << "style " << extra;
        // Destroyed at the end of each pass, so that the second list does not share the parent
        // with the first.
        list.DestroyWindow();
    }
}

TEST_F(ListFixture, ColumnDataSortAndDragImage)
{
    CListCtrlSP list;
    Make(list, LVS_REPORT, 4);
    EXPECT_EQ(list.GetColumnCount(), 2);
    EXPECT_TRUE(list.SetColumnData(1, 77));
    // There are two columns, 0 and 1, so index 2 is refused. A column without data reads as 0.
    EXPECT_FALSE(list.SetColumnData(2, 5));
    EXPECT_EQ(list.FindColumnByData(77), 1);
    EXPECT_EQ(list.GetColumnData(0), 0u);
    EXPECT_EQ(list.GetColumnTitle(1), CString(L"Length"));

    // Sorting by item data, descending from a negative column number.
    for (int i = 0; i < 4; ++i)
        list.SetItemData(i, static_cast<DWORD_PTR>(i));
    // Compares the rows' item data, not their text. The values are 0 to 3, so the difference fits
    // into an int.
    struct ByData : ListCtrlSort {
        int CompareItems(LPARAM a, LPARAM b) override { return static_cast<int>(a - b); }
    } sorter;
    // The sort column is counted from 1 so that its sign can carry the direction, which column 0
    // could not do. The first call gives 1 for ascending, the second on the same column -1 for
    // descending.
    EXPECT_EQ(list.ToggleSortColumn(0, FALSE), 1);
    EXPECT_EQ(list.ToggleSortColumn(0, FALSE), -1);
    // The sorter takes its direction from the sign of the column, so CompareItems stays ascending.
    // With the data 0 to 3 on A to D, descending gives DCBA.
    ASSERT_TRUE(sorter.Attach(&list, list.ToggleSortColumn(0, TRUE), 0));
    list.SortItems(&sorter);
    EXPECT_EQ(Order(list), L"DCBA");

    // The drag image spans the selected visible rows; nothing selected gives none.
    POINT origin{};
    EXPECT_EQ(list.CreateDragImageEx(&origin), nullptr);
    list.SelectItem(1, TRUE);
    list.SelectItem(2, TRUE);
    CImageList* image = list.CreateDragImageEx(&origin);
    ASSERT_NE(image, nullptr);
    int cx = 0, cy = 0;
    image->GetImageSize(&cx, &cy);
    // The origin is the top of the first selected row, and the height runs from there to the
    // bottom of the last one.
    EXPECT_EQ(origin.y, Row(list, 1).top);
    EXPECT_EQ(cy, Row(list, 2).bottom - Row(list, 1).top);
    // The caller owns the image list: first its handle is released, then the object.
    image->DeleteImageList();
    delete image;
}

// A custom-draw list whose hooks ask for everything.
class CDrawHooks : public CListCtrlWithCustomDraw {
public:
    // One switch for the yes-or-no hooks and the item font. The text colour hook does not depend
    // on it.
    bool wantAll = false;
    CFont font;
    bool WantsPostPaintNotification() override { return wantAll; }
    bool WantsItemNotifications() override { return wantAll; }
    bool WantsPrePaint() override { return wantAll; }
    bool PaintControl(CDC*) override { return wantAll; }
    CFont* GetItemFont(int, UINT, LPARAM) override { return wantAll ? &font : nullptr; }
    COLORREF GetItemTextColour(int, UINT, LPARAM) override { return RGB(1, 2, 3); }
    // Plays one draw stage without a paint: only the stage and the DC are filled in. The header is
    // the first part of the struct, so its address stands for the whole. The colour is saved
    // because `cd` ends with the call.
    LRESULT Dispatch(DWORD stage, HDC dc)
    {
        NMLVCUSTOMDRAW cd{};
        cd.nmcd.dwDrawStage = stage;
        cd.nmcd.hdc = dc;
        LRESULT result = 0;
        OnCustomDraw(&cd.nmcd.hdr, &result);
        lastText = cd.clrText;
        return result;
    }
    COLORREF lastText = 0;
};

TEST_F(ListFixture, CustomDrawAnswersFromTheHooks)
{
    CDrawHooks list;
    Make(list, LVS_REPORT, 2);
    HDC dc = ::GetDC(list.m_hWnd);
    LOGFONTW lf{};
    lf.lfHeight = -12;
    list.font.CreateFontIndirect(&lf);
    // 0 is CDRF_DODEFAULT: without requests from the hooks the control draws as usual. The text
    // colour is still filled in at the item stage.
    EXPECT_EQ(list.Dispatch(CDDS_PREPAINT, dc), 0);
    EXPECT_EQ(list.Dispatch(CDDS_ITEMPREPAINT, dc), 0);
    EXPECT_EQ(list.lastText, RGB(1, 2, 3));
    list.wantAll = true;
    // Each flag is an answer to the hooks, and the answers are joined in one result.
    EXPECT_EQ(list.Dispatch(CDDS_PREPAINT, dc), CDRF_NOTIFYPOSTPAINT | CDRF_NOTIFYITEMDRAW | CDRF_SKIPDEFAULT);
    // An item font asks for the post-paint stage, which puts the old font back.
    EXPECT_EQ(list.Dispatch(CDDS_ITEMPREPAINT, dc), CDRF_NOTIFYPOSTPAINT);
    // Between the two item stages the list remembers the font it replaced in the DC. Both stages
    // must come with the same DC, and the pointer is cleared once the font is back.
    EXPECT_NE(list.m_pOldItemFont, nullptr);
    list.Dispatch(CDDS_ITEMPOSTPAINT, dc);
    EXPECT_EQ(list.m_pOldItemFont, nullptr);
    ::ReleaseDC(list.m_hWnd, dc);
}

TEST_F(ListFixture, OwnerDrawnRowsShortenTextAndHighlightTheSelection)
{
    CListCtrlWithCustomDraw list;
    Make(list, LVS_REPORT | LVS_SHOWSELALWAYS, 3);
    list.SetItemText(1, 0, L"A rather long movie title that cannot fit");
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    ::ReleaseDC(nullptr, screen);
    CDC* cdc = CDC::FromHandle(dc);
    ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    auto width = [&](const wchar_t* text) {
        SIZE size{};
        ::GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &size);
        return static_cast<int>(size.cx);
    };
    const CString text(L"Hello World");
    // As the cell gets narrower, letters go first and an ellipsis follows; when even one letter
    // with three dots is too wide, the dots go one by one. The first letter stays, even at width
    // 0.
    struct Case {
        int width;
        const wchar_t* expected;
    } cases[] = {
        {width(L"Hello World") + 5, L"Hello World"},
        {width(L"Hel..."), L"Hel..."},
        {width(L"H.."), L"H.."},
        {width(L"H."), L"H."},
        {0, L"H"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CListCtrlWithCustomDraw::FitCellText(cdc, text, c.width), CString(c.expected)) << c.width;
    ::DeleteDC(dc);

    // Row 1 painted selected in a focused full-row list: the highlight fills the row.
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    list.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    list.SetFocus();
    RECT row = Row(list, 1);
    const int w = row.right - row.left, h = row.bottom - row.top;
    screen = ::GetDC(nullptr);
    HDC canvas = ::CreateCompatibleDC(screen);
    // Made from the screen DC, because a fresh memory DC holds a monochrome bitmap and would pass
    // that format on.
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, w, h);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = ::SelectObject(canvas, bitmap);
    DRAWITEMSTRUCT draw{};
    draw.CtlType = 102;  // a list view
    draw.itemID = 1;
    draw.hDC = canvas;
    // The bitmap is only as large as the row, so the row is drawn at (0, 0) and not at its place
    // in the list.
    draw.rcItem = RECT{0, 0, w, h};
    list.DrawItem(&draw);
    // The point is near the right end, in the second column, so a highlight that stopped after the
    // first column would fail here.
    EXPECT_EQ(::GetPixel(canvas, w - 3, h / 2), ::GetSysColor(COLOR_HIGHLIGHT));
    ::SelectObject(canvas, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(canvas);
}

// Rows owning counted records; MakeItemData copies the source's record unless told not to.
struct Record {
    // A multiset keeps an address that is freed twice, which a set would hide. The pointers are
    // only compared, not followed. The list is shared by all records, so the test clears it first.
    static inline std::multiset<const Record*> freed;
    int value = 0;
};

class CDataList : public ListCtrlWithData2 {
public:
    // When false, MakeItemData returns null, which makes the list refuse the copy.
    bool canMake = true;
    // `item` is the row being copied. The new record must be a separate object, since each row
    // frees its own; a row without a record gives a copy with value 0.
    void* MakeItemData(int item) override
    {
        if (!canMake)
            return nullptr;
        auto* source = reinterpret_cast<Record*>(GetItemData(item));
        auto* copy = new Record;
        copy->value = source ? source->value : 0;
        return copy;
    }
    void FreeItemData(int, LPARAM data) override
    {
        // Noted before the delete, while the pointer is still valid.
        Record::freed.insert(reinterpret_cast<Record*>(data));
        delete reinterpret_cast<Record*>(data);
    }
};

TEST_F(ListFixture, OwnedRecordsAreFreedOnceWhateverMovesOrCopiesThem)
{
    Record::freed.clear();
    CDataList list;
    Make(list, LVS_REPORT, 0);
    std::vector<Record*> records;
    for (int i = 0; i < 4; ++i) {
        list.InsertItem(i, std::wstring(1, static_cast<wchar_t>(L'A' + i)).c_str());
        records.push_back(new Record{i});
        // From here on the list owns the record. `records` keeps the bare addresses for comparison
        // and must not delete them.
        list.SetItemDataRecord(i, records.back());
    }
    EXPECT_EQ(parent.Count(LSPN_INSERTITEM), 4);
    EXPECT_TRUE(list.m_bModified);

    // A move hands the record to the new row; nothing is freed.
    list.SelectItem(0, TRUE);
    // A goes to the gap before row 3, which is D, and ends up in row 2 of BCAD. Its record has to
    // arrive there as the same object, not as a copy.
    list.MoveSelectedItems(3);
    EXPECT_EQ(Order(list), L"BCAD");
    EXPECT_EQ(reinterpret_cast<Record*>(list.GetItemData(2)), records[0]);
    EXPECT_TRUE(Record::freed.empty());

    // A copy gets its own record.
    list.SelectAllItems(FALSE);
    // Row 1 of BCAD is C, whose record has the value 2. The copy goes to index 4, behind the last
    // row.
    list.SelectItem(1, TRUE);
    list.CopySelectedItems(4);
    ASSERT_EQ(list.GetItemCount(), 5);
    auto* copy = reinterpret_cast<Record*>(list.GetItemData(4));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, records[2]);
    EXPECT_EQ(copy->value, 2);

    // A copy for which no record can be made is refused.
    list.canMake = false;
    list.CopySelectedItems(0);
    // The refusal must come before a row is inserted, or a row without a record would be left
    // behind.
    EXPECT_EQ(list.GetItemCount(), 5);
    EXPECT_EQ(Order(list), L"BCADC");

    parent.codes.clear();
    // Five rows give five single notifications and one for the whole list. The freed records are
    // the four originals and the one copy.
    list.DeleteAllItemsNotify();
    EXPECT_EQ(parent.Count(LSPN_DELETEITEM), 5);
    EXPECT_EQ(parent.Count(LSPN_DELETEALLITEMS), 1);
    EXPECT_EQ(Record::freed.size(), 5u);
    EXPECT_EQ(std::set<const Record*>(Record::freed.begin(), Record::freed.end()).size(), 5u);  // each once
}

}  // namespace

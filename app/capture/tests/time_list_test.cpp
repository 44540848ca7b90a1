// The segment list and its time-code editor: overtyping with validation, caret moves over
// the separators, moving between cells and rows, the row limit, the list's own keys and
// clicks, and what the list keeps when an editor closes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/capture/dv_segments.h"
#include "app/capture/time_list_ctrl.h"
#include "app/dialogs/message_dlg.h"
#include "app/resources/resource_ids.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/user/test_input.h"

namespace timelist_test {

using plat::gui::test::PumpMessages;

std::string PngPath(const std::string& name)
{
    const char* env = std::getenv("DVDSUITE_PNG_DIR");
    const char* root = std::getenv("DVDSUITE_TEST_ROOT");
    return std::string(env ? env : (root ? root : "/tmp")) + "/" + name;
}

struct PeekBox : CMessageDlg {
    using CMessageDlg::m_strText;
};

// Answers the next message box with OK and records its text.
class NextBox {
public:
    NextBox() : m_texts(std::make_shared<std::vector<std::wstring>>())
    {
        auto texts = m_texts;
        plat::gui::RunWhenIdle([texts] {
            HWND box = ::GetActiveWindow();
            if (auto* dlg = dynamic_cast<CMessageDlg*>(CWnd::FromHandlePermanent(box))) {
                texts->push_back(std::wstring((dlg->*(&PeekBox::m_strText)).GetString()));
                ::SendMessageW(box, WM_COMMAND, IDOK, 0);
            }
        });
    }
    const std::vector<std::wstring>& Texts() const { return *m_texts; }

private:
    std::shared_ptr<std::vector<std::wstring>> m_texts;
};

class TimeList : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), L"segments", WS_POPUP | WS_VISIBLE,
                                    CRect(60, 60, 360, 300), nullptr, 0));
        ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_EDITLABELS | LVS_SINGLESEL |
                                    LVS_SHOWSELALWAYS,
                                CRect(4, 4, 296, 236), &parent, 1001));
        list.InsertColumn(0, L"No.", LVCFMT_LEFT, 40);
        list.InsertColumn(1, L"IN", LVCFMT_LEFT, 120);
        list.InsertColumn(2, L"OUT", LVCFMT_LEFT, 120);
        list.AddRow(0);
        parent.SetActiveWindow();
        PumpMessages();
    }
    void TearDown() override
    {
        if (::IsWindow(parent.m_hWnd)) parent.DestroyWindow();
        PumpMessages();
    }
    // Opens an editor on a cell holding `text`, caret at `pos`.
    CTimeCodeEdit* Edit(int row, int column, const wchar_t* text, int pos)
    {
        list.SetItemText(row, column, text);
        CTimeCodeEdit* editor = list.EditCell(row, column);
        EXPECT_NE(editor, nullptr);
        if (!editor) return nullptr;
        PumpMessages();
        editor->SetSel(pos, pos);
        return editor;
    }
    static CString Text(CTimeCodeEdit* editor)
    {
        CString text;
        editor->GetWindowText(text);
        return text;
    }
    static int Caret(CTimeCodeEdit* editor) { return LOWORD(editor->GetSel()); }
    // Screen point inside a cell.
    CPoint CellPoint(int row, int column)
    {
        CRect rect;
        list.GetItemRect(row, &rect, LVIR_BOUNDS);
        int left = rect.left;
        for (int c = 0; c < column; ++c) left += list.GetColumnWidth(c);
        CPoint p(left + 20, rect.top + rect.Height() / 2);
        list.ClientToScreen(&p);
        return p;
    }
    // Presses a key as the program's loop runs it: offered to the windows' PreTranslateMessage first.
    static void Key(UINT vk)
    {
        plat::gui::InputKey(vk, true);
        plat::gui::InputKey(vk, false);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (AfxPreTranslateTree(nullptr, &msg)) continue;
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        PumpMessages();
    }

    CWnd parent;
    CTimeListCtrl list;
};

constexpr const wchar_t* kZero = L" 00 : 00 : 00 : 00 ";

TEST_F(TimeList, TypingOvertypesValidDigitsAndStepsOverSeparators)
{
    struct Case {
        const char* name;
        int mode;
        const wchar_t* cell;
        int pos;
        const wchar_t* typed;
        const wchar_t* expected;
        int caret;
    };
    const Case cases[] = {
        {"minutes tens 7 refused", 0, kZero, 6, L"7", kZero, 6},
        {"minutes tens 5 before 9", 0, L" 00 : 09 : 00 : 00 ", 6, L"5", L" 00 : 59 : 00 : 00 ", 7},
        {"hours limited like minutes", 0, kZero, 1, L"6", kZero, 1},
        {"hours units lands on minutes", 0, kZero, 1, L"12", L" 12 : 00 : 00 : 00 ", 6},
        {"whole code typed", 0, kZero, 1, L"12345629", L" 12 : 34 : 56 : 29 ", 19},
        {"25 frames: 2 then 5 refused", 1, kZero, 16, L"25", L" 00 : 00 : 00 : 20 ", 17},
        {"25 frames: tens 2 over units 7", 1, L" 00 : 00 : 00 : 07 ", 16, L"2", L" 00 : 00 : 00 : 07 ", 16},
        {"30 frames: 29 taken", 0, kZero, 16, L"29", L" 00 : 00 : 00 : 29 ", 19},
        {"30 frames: 3 on the tens", 0, kZero, 16, L"3", kZero, 16},
        {"letters and signs dropped", 0, kZero, 1, L"a-: ", kZero, 1},
        {"nothing past the cell", 0, kZero, 17, L"99", L" 00 : 00 : 00 : 09 ", 19},
        {"seconds units 9", 0, L" 00 : 00 : 50 : 00 ", 12, L"9", L" 00 : 00 : 59 : 00 ", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.SetFrameRate(c.mode);
        CTimeCodeEdit* editor = Edit(0, 1, c.cell, c.pos);
        ASSERT_NE(editor, nullptr);
        plat::gui::test::TypeText(c.typed);
        EXPECT_EQ(std::wstring(Text(editor).GetString()), std::wstring(c.expected));
        EXPECT_EQ(Caret(editor), c.caret);
        EXPECT_EQ(Text(editor).GetLength(), 19);
        list.SetFocus();
        PumpMessages();
    }
}

TEST_F(TimeList, ValidationReadsTheOtherDigitOfTheField)
{
    struct Case {
        const wchar_t* cell;
        int pos;
        wchar_t c;
        int mode;
        bool accepted;
    };
    const Case cases[] = {
        {kZero, 6, L'5', 0, true},  {kZero, 6, L'6', 0, false}, {L" 00 : 09 : 00 : 00 ", 7, L'9', 0, true},
        {L" 50 : 00 : 00 : 00 ", 2, L'9', 0, true},  {L" 60 : 00 : 00 : 00 ", 2, L'0', 0, false},
        {kZero, 16, L'2', 1, true}, {L" 00 : 00 : 00 : 20 ", 17, L'5', 1, false},
        {L" 00 : 00 : 00 : 20 ", 17, L'4', 1, true}, {L" 00 : 00 : 00 : 20 ", 17, L'9', 0, true},
        {kZero, 4, L':', 0, true},  // a separator position reads as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pos << " " << char(c.c) << " mode " << c.mode);
        const wchar_t got = CTimeCodeEdit::ValidateChar(c.cell, c.pos, c.c, c.mode);
        EXPECT_EQ(got, c.accepted ? c.c : 0);
    }
}

TEST_F(TimeList, ArrowsSkipSeparatorsAndDeleteWritesZero)
{
    struct Case {
        const char* name;
        int pos;
        UINT vk;
        const wchar_t* expected;
        int caret;
    };
    const wchar_t* cell = L" 12 : 34 : 56 : 18 ";
    const Case cases[] = {
        {"left from minutes to hours units", 6, VK_LEFT, cell, 2},
        {"left at the first digit stays", 1, VK_LEFT, cell, 1},
        {"right from hours units to minutes", 2, VK_RIGHT, cell, 6},
        {"right inside a field", 6, VK_RIGHT, cell, 7},
        {"right from frames units to the end blank", 17, VK_RIGHT, cell, 18},
        {"delete on a digit", 6, VK_DELETE, L" 12 : 04 : 56 : 18 ", 7},
        {"delete on a units digit passes the separators", 12, VK_DELETE, L" 12 : 34 : 50 : 18 ", 16},
        {"delete on a separator", 4, VK_DELETE, cell, 4},
        {"backspace does nothing", 7, VK_BACK, cell, 7},
        {"home does nothing", 7, VK_HOME, cell, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTimeCodeEdit* editor = Edit(0, 1, cell, c.pos);
        ASSERT_NE(editor, nullptr);
        Key(c.vk);
        ASSERT_EQ(list.GetOpenEditor(), editor);
        EXPECT_EQ(std::wstring(Text(editor).GetString()), std::wstring(c.expected));
        EXPECT_EQ(Caret(editor), c.caret);
        list.SetFocus();
        PumpMessages();
    }
}

TEST_F(TimeList, ClosingKeepsTypedTextUnlessEscaped)
{
    CTimeCodeEdit* editor = Edit(0, 1, kZero, 1);
    ASSERT_NE(editor, nullptr);
    plat::gui::test::TypeText(L"01");
    Key(VK_ESCAPE);
    EXPECT_EQ(list.GetOpenEditor(), nullptr);
    EXPECT_EQ(std::wstring(list.GetItemText(0, 1).GetString()), std::wstring(kZero));

    editor = Edit(0, 2, kZero, 1);
    ASSERT_NE(editor, nullptr);
    plat::gui::test::TypeText(L"0123");
    // A click on the row number (column 0) moves the focus away and opens nothing.
    const CPoint p = CellPoint(0, 0);
    plat::gui::test::Click(p.x, p.y);
    EXPECT_EQ(list.GetOpenEditor(), nullptr);
    EXPECT_EQ(std::wstring(list.GetItemText(0, 2).GetString()), L" 01 : 23 : 00 : 00 ");
}

TEST_F(TimeList, ClickOpensAnEditorOnTimeCellsAndScrollingClosesIt)
{
    const CPoint p = CellPoint(0, 2);
    plat::gui::test::Click(p.x, p.y);
    CTimeCodeEdit* editor = list.GetOpenEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetRow(), 0);
    EXPECT_EQ(editor->GetColumn(), 2);
    EXPECT_EQ(::GetFocus(), editor->m_hWnd);
    EXPECT_EQ(::GetDlgCtrlID(editor->m_hWnd), int(CTimeListCtrl::kEditorId));
    EXPECT_TRUE(list.IsEditing());
    // The editor lies inside its cell.
    CRect cell;
    list.GetItemRect(0, &cell, LVIR_BOUNDS);
    CRect box;
    editor->GetWindowRect(&box);
    list.ScreenToClient(&box);
    EXPECT_EQ(box.left, cell.left + 40 + 120 + 4);
    EXPECT_LE(box.right, cell.left + 40 + 120 + 120);
    plat::gui::test::TypeText(L"2");
    plat::gui::test::SaveWindowPng(parent.m_hWnd, PngPath("capture_time_list_editing.png"));

    list.SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
    PumpMessages();
    EXPECT_EQ(list.GetOpenEditor(), nullptr);
    EXPECT_FALSE(list.IsEditing());
    EXPECT_EQ(std::wstring(list.GetItemText(0, 2).GetString()), L" 20 : 00 : 00 : 00 ");
}

TEST_F(TimeList, KeysMoveBetweenCellsAndAddRows)
{
    struct Step {
        const char* name;
        UINT vk;
        bool shift;
        int row, column;  // the editor open afterwards
        int rows;         // rows in the list afterwards
    };
    // From row 0, column 1, in order.
    const Step steps[] = {
        {"tab to the out cell", VK_TAB, false, 0, 2, 1},
        {"tab from the last out cell adds a row", VK_TAB, false, 1, 1, 2},
        {"shift tab back to the previous row", VK_TAB, true, 0, 2, 2},
        {"shift tab to the in cell", VK_TAB, true, 0, 1, 2},
        {"shift tab on the first cell stays", VK_TAB, true, 0, 1, 2},
        {"up on the first row stays", VK_UP, false, 0, 1, 2},
        {"down", VK_DOWN, false, 1, 1, 2},
        {"down on the last row stays", VK_DOWN, false, 1, 1, 2},
        {"up", VK_UP, false, 0, 1, 2},
        {"enter adds the next row", VK_RETURN, false, 1, 1, 2},
        {"enter again adds a row", VK_RETURN, false, 2, 1, 3},
    };
    ASSERT_NE(Edit(0, 1, kZero, 1), nullptr);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.shift) plat::gui::InputKey(VK_SHIFT, true);
        Key(s.vk);
        if (s.shift) {
            plat::gui::InputKey(VK_SHIFT, false);
            PumpMessages();
        }
        CTimeCodeEdit* editor = list.GetOpenEditor();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->GetRow(), s.row);
        EXPECT_EQ(editor->GetColumn(), s.column);
        EXPECT_EQ(list.GetItemCount(), s.rows);
    }
    for (int i = 0; i < list.GetItemCount(); ++i) {
        CString number;
        number.Format(L" %2d ", i + 1);
        EXPECT_EQ(std::wstring(list.GetItemText(i, 0).GetString()), std::wstring(number.GetString()));
        EXPECT_EQ(std::wstring(list.GetItemText(i, 2).GetString()), std::wstring(kZero));
    }
}

TEST_F(TimeList, EnterStopsAtTheNinetyNinthRowButTabDoesNot)
{
    for (int row = 1; row < 99; ++row) list.AddRow(row);
    ASSERT_EQ(list.GetItemCount(), 99);
    ASSERT_NE(Edit(98, 1, kZero, 1), nullptr);
    NextBox box;
    Key(VK_RETURN);
    CString format;
    format.LoadString(IDS_CAPTURE_LIST_LIMIT);
    CString expected;
    expected.Format(format, 99);
    ASSERT_EQ(box.Texts().size(), 1u);
    EXPECT_EQ(box.Texts()[0], std::wstring(expected.GetString()));
    EXPECT_NE(std::wstring(expected.GetString()).find(L"99"), std::wstring::npos);  // in either language
    EXPECT_EQ(list.GetItemCount(), 99);

    // Row 97 (the 98th) still adds its next row through Enter; Tab from the out cell of the
    // last row adds the 100th row without asking.
    ASSERT_NE(Edit(97, 1, kZero, 1), nullptr);
    Key(VK_RETURN);
    ASSERT_NE(list.GetOpenEditor(), nullptr);
    EXPECT_EQ(list.GetOpenEditor()->GetRow(), 98);
    ASSERT_NE(Edit(98, 2, kZero, 1), nullptr);
    Key(VK_TAB);
    EXPECT_EQ(list.GetItemCount(), 100);
    ASSERT_NE(list.GetOpenEditor(), nullptr);
    EXPECT_EQ(list.GetOpenEditor()->GetRow(), 99);
}

TEST_F(TimeList, ListDeleteKeepsTheFirstRowAndRenumbers)
{
    struct Case {
        const char* name;
        int rows;
        int selected;
        int rowsAfter;
    };
    const Case cases[] = {
        {"one row", 1, 0, 1},
        {"first row selected", 3, 0, 3},
        {"second row of three", 3, 1, 2},
        {"last row of three", 3, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.DeleteAllItems();
        for (int row = 0; row < c.rows; ++row) list.AddRow(row);
        list.SetItemText(c.rows - 1, 1, L" 00 : 00 : 09 : 00 ");
        list.SetItemState(c.selected, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        list.SetFocus();
        Key(VK_DELETE);
        EXPECT_EQ(list.GetItemCount(), c.rowsAfter);
        for (int i = 0; i < list.GetItemCount(); ++i) {
            CString number;
            number.Format(L" %2d ", i + 1);
            EXPECT_EQ(std::wstring(list.GetItemText(i, 0).GetString()), std::wstring(number.GetString()));
        }
    }
}

TEST_F(TimeList, EnterInTheListOpensTheRowAfterTheSelectedOne)
{
    list.AddRow(1);
    list.AddRow(2);
    for (int selected : {0, 1}) {
        SCOPED_TRACE(selected);
        list.SetItemState(selected, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        list.SetFocus();
        PumpMessages();
        Key(VK_RETURN);
        CTimeCodeEdit* editor = list.GetOpenEditor();
        if (selected == 0) {
            EXPECT_EQ(editor, nullptr);  // the first row opens nothing
        } else {
            ASSERT_NE(editor, nullptr);
            EXPECT_EQ(editor->GetRow(), 2);
            EXPECT_EQ(editor->GetColumn(), 1);
            EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
        }
    }
}

TEST_F(TimeList, NarrowOrMissingColumnsOpenNoEditor)
{
    list.SetColumnWidth(1, 4);
    EXPECT_EQ(list.EditCell(0, 1), nullptr);
    EXPECT_EQ(list.EditCell(0, 3), nullptr);
    list.SetFrameRate(7);
    EXPECT_EQ(list.GetFrameRate(), 0);
    list.SetFrameRate(1);
    EXPECT_EQ(list.GetFrameRate(), 1);
}

}  // namespace timelist_test

namespace timelist_test {

TEST_F(TimeList, SegmentsFromTheRowsByCaptureMode)
{
    struct Case {
        const char* name;
        int mode;
        int tv;
        const wchar_t* start;
        const wchar_t* second;
        DWORD in, out;
    };
    const Case cases[] = {
        {"length at 25 frames carries into the minute", 2, 1, L" 00 : 00 : 59 : 20 ", L" 00 : 00 : 00 : 15 ", 0x00005920,
         0x00010010},
        {"the same length at 30 frames", 2, 0, L" 00 : 00 : 59 : 20 ", L" 00 : 00 : 00 : 15 ", 0x00005920, 0x00010005},
        {"end time taken as it is", 1, 1, L" 00 : 00 : 59 : 20 ", L" 00 : 00 : 00 : 15 ", 0x00005920, 0x00000015},
        {"hours carry", 2, 1, L" 01 : 59 : 59 : 24 ", L" 00 : 00 : 00 : 01 ", 0x01595924, 0x02000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.DeleteAllItems();
        list.AddRow(0);
        list.AddRow(1);
        list.SetItemText(0, 1, c.start);
        list.SetItemText(0, 2, c.second);
        CCaptureSegmentList segments;
        BuildCaptureSegments(list, c.mode, c.tv, segments);
        ASSERT_EQ(segments.GetSize(), 2);
        EXPECT_EQ(segments[0].dwIn, c.in);
        EXPECT_EQ(segments[0].dwOut, c.out);
        // The second row keeps its zero cells.
        EXPECT_EQ(segments[1].dwIn, 0u);
        EXPECT_EQ(segments[1].dwOut, 0u);
    }
    EXPECT_EQ(PackTimeCell(L" 12 : 34 : 56 : 17 "), 0x12345617u);
    EXPECT_EQ(PackTimeCell(L""), 0u);
}

}  // namespace timelist_test

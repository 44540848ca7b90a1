// The list of tape segments and its time-code editor (see time_list_ctrl.h).
#include "app/capture/time_list_ctrl.h"

#include <cwctype>

#include "app/dialogs/message_dlg.h"
#include "app/resources/resource_ids.h"

namespace {

// Caret positions the editor works on: 1 (hours' tens digit) to 18 (the closing blank).
bool InCell(int pos) { return pos >= 1 && pos <= 18; }

// A typed character that counts as a digit: alphanumeric but no letter, no control
// character and no Backspace.
bool IsTypedDigit(wchar_t c)
{
    return std::iswalnum(static_cast<wint_t>(c)) && !std::iswalpha(static_cast<wint_t>(c)) &&
           !std::iswcntrl(static_cast<wint_t>(c)) && c != L'\b';
}

// The leading decimal number of up to two characters (nothing reads as 0).
int ReadNumber(const wchar_t* s)
{
    int value = 0;
    for (int i = 0; i < 2 && s[i] >= L'0' && s[i] <= L'9'; ++i)
        value = value * 10 + (s[i] - L'0');
    return value;
}

}  // namespace

// ---- CTimeListCtrl -------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTimeListCtrl, CListCtrl)
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_VSCROLL()
    ON_WM_KEYDOWN()
    ON_NOTIFY_REFLECT(LVN_ENDLABELEDITW, &CTimeListCtrl::OnEndLabelEdit)
END_MESSAGE_MAP()

int CTimeListCtrl::AddRow(int row)
{
    CString number;
    // Rows count from 0 but are shown from 1.
    number.Format(L" %2d ", row + 1);
    const int item = InsertItem(row, number);
    if (item < 0)
        return item;
    SetItemText(item, 1, kZeroCell);
    SetItemText(item, 2, kZeroCell);
    SetColumnWidth(2, 105);
    return item;
}

void CTimeListCtrl::Renumber()
{
    // The numbers are plain text in column 0, so after a deletion they would keep a gap until
    // rewritten.
    const int count = GetItemCount();
    for (int i = 0; i < count; ++i) {
        CString number;
        number.Format(L" %2d ", i + 1);
        SetItemText(i, 0, number);
    }
}

// Gives the editor only while its window still exists; OnNcDestroy of the editor clears both
// members.
CTimeCodeEdit* CTimeListCtrl::GetOpenEditor() const
{
    return (m_pEditor && m_hEditor && ::IsWindow(m_hEditor)) ? m_pEditor : nullptr;
}

// Returns the row and sets the column, or returns -1 with column 0 when nothing is hit. Outside
// report view there are no columns to search, so the plain HitTest decides.
int CTimeListCtrl::SubItemHitTest(CPoint point, int* column)
{
    if (column)
        *column = 0;
    if ((GetStyle() & LVS_TYPEMASK) != LVS_REPORT)
        return HitTest(point, nullptr);
    const int count = GetItemCount();
    const int top = GetTopIndex();
    const int bottom = std::min(top + GetCountPerPage(), count);
    CHeaderCtrl* header = GetHeaderCtrl();
    const int columns = header ? header->GetItemCount() : 0;
    for (int row = top; row < bottom; ++row) {
        CRect rect;
        if (!GetItemRect(row, &rect, LVIR_BOUNDS) || !rect.PtInRect(point))
            continue;
        // Columns are measured from the row's own left edge, which moves with horizontal
        // scrolling.
        int left = rect.left;
        for (int c = 0; c < columns; ++c) {
            const int width = GetColumnWidth(c);
            // Both edges count, so a point exactly on a border belongs to the column on its left.
            if (point.x >= left && point.x <= left + width) {
                if (column)
                    *column = c;
                return row;
            }
            left += width;
        }
        // The point is in this row but beyond its last column, and no other row can contain it.
        return -1;
    }
    return -1;
}

// Opens an editor over a cell and returns it, or null when the row cannot be made, the column does
// not exist or the column is 4 pixels wide or less. Opening a second editor closes the first
// through its loss of focus, which also delivers its text.
CTimeCodeEdit* CTimeListCtrl::EditCell(int row, int column)
{
    // The list view here makes any row "visible", so a row past the end counts as missing.
    auto visible = [this](int r) { return r >= 0 && r < GetItemCount() && EnsureVisible(r, TRUE); };
    // Asking for the row just past the end appends it. Tab in the last column and Return rely on
    // this to grow the list. The second check catches a row that is still missing after the
    // insertion.
    if (!visible(row)) {
        AddRow(row);
        if (!visible(row))
            return nullptr;
    }
    CHeaderCtrl* header = GetHeaderCtrl();
    const int columns = header ? header->GetItemCount() : 0;
    if (column < 0 || column >= columns || GetColumnWidth(column) <= 4)
        return nullptr;

    int offset = 0;
    for (int c = 0; c < column; ++c)
        offset += GetColumnWidth(c);
    const int width = GetColumnWidth(column);
    CRect rect;
    GetItemRect(row, &rect, LVIR_BOUNDS);
    CRect client;
    GetClientRect(&client);
    // Brings a cell that is partly outside the client area to its left edge. With the row at 0,
    // offset 200, width 105 and a client width of 250, the cell would end at 305, so the list
    // scrolls by 200 and the row's left becomes -200.
    if (rect.left + offset < 0 || rect.left + offset + width > client.right) {
        const int shift = rect.left + offset;
        Scroll(CSize(shift, 0));
        rect.left -= shift;
    }

    DWORD align = ES_LEFT;
    LVCOLUMNW info{};
    info.mask = LVCF_FMT;
    if (GetColumn(column, &info)) {
        switch (info.fmt & LVCFMT_JUSTIFYMASK) {
        case LVCFMT_RIGHT: align = ES_RIGHT; break;
        case LVCFMT_CENTER: align = ES_CENTER; break;
        default: break;
        }
    }
    rect.left += offset + 4;
    // The left edge has already moved in by 4, so subtracting 5 ends the editor one pixel inside
    // the column: a column from 0 to 105 gets an editor from 4 to 104.
    rect.right = std::min<LONG>(rect.left + width - 5, client.right);

    // The editor receives the frame rate as a number, so a later change of the list's rate does
    // not reach an open editor.
    auto* editor = new CTimeCodeEdit(this, row, column, GetItemText(row, column), m_nFrameRate);
    // The editor takes the focus while it is created: the open one closes first.
    if (!editor->Create(WS_BORDER | WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | align, rect, this, kEditorId)) {
        // A window that got as far as its destruction has deleted the object already.
        return nullptr;
    }
    // An earlier editor has cleared these members in its OnNcDestroy by now, and only an editor
    // whose window was created is recorded.
    m_pEditor = editor;
    m_hEditor = editor->m_hWnd;
    return editor;
}

void CTimeListCtrl::OnLButtonDown(UINT, CPoint point)
{
    // The list handles the click first, so selection and focus are settled before the editor takes
    // the focus.
    Default();
    int column = 0;
    const int row = SubItemHitTest(point, &column);
    // Column 0 holds the row number and cannot be edited.
    if (row < 0 || !(GetStyle() & LVS_EDITLABELS) || column < 1)
        return;
    m_nClickRow = row;
    m_nClickColumn = column;
    EditCell(row, column);
    m_bEditing = TRUE;
}

void CTimeListCtrl::OnLButtonUp(UINT, CPoint) { Default(); }

void CTimeListCtrl::OnVScroll(UINT, UINT, CScrollBar*)
{
    // The editor would stay in place while the rows move under it. The message runs its
    // OnKillFocus, which delivers the text and destroys the window, before the list scrolls.
    if (m_bEditing && GetOpenEditor()) {
        ::SendMessageW(m_hEditor, WM_KILLFOCUS, 0, 0);
        Invalidate();
        m_bEditing = FALSE;
    }
    Default();
}

void CTimeListCtrl::OnKeyDown(UINT key, UINT, UINT)
{
    if (key != VK_DELETE) {
        Default();
        return;
    }
    const int selected = GetNextItem(-1, LVNI_SELECTED);
    // The first row cannot be deleted: index 0 fails the test, just as -1 for no selection does.
    if (GetItemCount() > 1 && selected > 0) {
        DeleteItem(selected);
        Renumber();
    }
}

BOOL CTimeListCtrl::PreTranslateMessage(MSG* pMsg)
{
    // Return opens the first time cell of the row below the selected one, appending that row if
    // needed, and then marks the selected row again. The key is swallowed even when nothing is
    // opened, so a dialog does not take it for its default button.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) {
        const int selected = GetNextItem(-1, LVNI_SELECTED);
        if (selected > 0) {
            EditCell(selected + 1, 1);
            SetItemState(selected, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        }
        return TRUE;
    }
    return CListCtrl::PreTranslateMessage(pMsg);
}

// Receives the editor's notification reflected back by the parent. A null text means the edit was
// cancelled, and the cell keeps its old value.
void CTimeListCtrl::OnEndLabelEdit(NMHDR* hdr, LRESULT* result)
{
    auto* info = reinterpret_cast<NMLVDISPINFOW*>(hdr);
    if (info->item.pszText)
        SetItemText(info->item.iItem, info->item.iSubItem, info->item.pszText);
    *result = 0;
}

// ---- CTimeCodeEdit -------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTimeCodeEdit, CEdit)
    ON_WM_CREATE()
    ON_WM_SETFOCUS()
    ON_WM_KILLFOCUS()
    ON_WM_KEYDOWN()
    ON_WM_CHAR()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_RBUTTONDOWN()
    ON_MESSAGE(WM_GETDLGCODE, &CTimeCodeEdit::OnGetDlgCode)
    ON_WM_NCDESTROY()
END_MESSAGE_MAP()

CTimeCodeEdit::CTimeCodeEdit(CTimeListCtrl* list, int row, int column, const CString& text, int frameRate)
    : m_pList(list),
      m_nRowCount(list ? list->GetItemCount() : 0),
      m_nRow(row),
      m_nColumn(column),
      m_strText(text),
      m_nFrameRate(frameRate)
{
}

// Returns c if the two-digit number it would form stays below its limit, else 0. Digit pairs start
// at 1, 6, 11 and 16; the hours share the limit of 60. With frame rate mode 1, a 5 at position 17
// after a 2 makes 25 and is refused, while mode 0 accepts it. Other positions leave the field
// empty, which reads as 0, so c passes. A letter also reads as 0, so the caller has to filter.
wchar_t CTimeCodeEdit::ValidateChar(const CString& text, int pos, wchar_t c, int frameRate)
{
    wchar_t field[3] = {0, 0, 0};
    const int length = text.GetLength();
    if ((pos - 1) % 5 == 0) {  // tens digit: c and the units digit after it
        field[0] = c;
        field[1] = pos + 1 < length ? text[pos + 1] : 0;
    } else if ((pos - 1) % 5 == 1) {  // units digit: the tens digit before it and c
        field[0] = pos - 1 < length ? text[pos - 1] : 0;
        field[1] = c;
    }
    const int limit = pos < 16 ? 60 : (frameRate == 1 ? 25 : 30);
    return ReadNumber(field) < limit ? c : 0;
}

// The low word is the start of the selection, which is the caret when nothing is selected.
int CTimeCodeEdit::CaretPos() const { return LOWORD(GetSel()); }

wchar_t CTimeCodeEdit::CharAt(int pos) const
{
    CString text;
    GetWindowText(text);
    return (pos >= 0 && pos < text.GetLength()) ? text[pos] : 0;
}

// Types the separator under the caret over itself, which moves the caret one place on. The flag
// lets OnChar accept this character although it is no digit.
void CTimeCodeEdit::Relay(wchar_t c)
{
    m_bRelaying = TRUE;
    SendMessage(WM_CHAR, c, 0);
}

int CTimeCodeEdit::OnCreate(LPCREATESTRUCT)
{
    const int result = static_cast<int>(Default());
    if (result == -1)
        return -1;
    if (m_pList)
        SetFont(m_pList->GetFont());
    // The text goes in before the focus, because OnSetFocus then moves the caret within it. Taking
    // the focus is also what closes an editor that is already open.
    SetWindowText(m_strText);
    SetFocus();
    return result;
}

void CTimeCodeEdit::OnSetFocus(CWnd*)
{
    Default();
    if (m_strText.IsEmpty())
        return;
    // From 0, where the caret stands in newly set text, this moves past the leading blank to the
    // hours' tens digit.
    const int caret = CaretPos() + 1;
    SetSel(caret, caret);
}

// Every way of leaving the editor ends here. The text goes to the list's parent as an end-of-edit
// notification, which comes back to the list's OnEndLabelEdit, and then the editor destroys
// itself.
void CTimeCodeEdit::OnKillFocus(CWnd*)
{
    Default();
    if (m_pList && m_pList->m_hWnd) {
        CString text;
        GetWindowText(text);
        NMLVDISPINFOW info{};
        info.hdr.hwndFrom = m_pList->m_hWnd;
        info.hdr.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(m_pList->m_hWnd));
        info.hdr.code = LVN_ENDLABELEDITW;
        info.item.mask = LVIF_TEXT;
        info.item.iItem = m_nRow;
        info.item.iSubItem = m_nColumn;
        // The local buffer is enough because SendMessage returns only after the notification has
        // been handled.
        info.item.pszText = m_bCancelled ? nullptr : const_cast<LPWSTR>(text.GetString());
        info.item.cchTextMax = text.GetLength();
        HWND parent = ::GetParent(m_pList->m_hWnd);
        if (parent)
            ::SendMessageW(parent, WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info));
    }
    // Has to stay last, since the object is deleted along with its window.
    DestroyWindow();
}

// Opening another cell or giving up the focus destroys this editor during the call, so those
// branches return without touching a member afterwards.
void CTimeCodeEdit::OnKeyDown(UINT key, UINT, UINT)
{
    if (!m_pList)
        return;
    const bool shift = ::GetKeyState(VK_SHIFT) < 0;
    switch (key) {
    case VK_TAB:
        // Tab goes from column 1 to 2 and then to column 1 of the next row; Shift+Tab goes back
        // the same way and stops at the first cell.
        if (!shift) {
            if (m_nColumn >= 2)
                m_pList->EditCell(m_nRow + 1, 1);
            else
                m_pList->EditCell(m_nRow, m_nColumn + 1);
        } else if (m_nColumn > 1) {
            m_pList->EditCell(m_nRow, m_nColumn - 1);
        } else if (m_nColumn == 1 && m_nRow > 0) {
            m_pList->EditCell(m_nRow - 1, 2);
        }
        return;
    case VK_RETURN:
        // True from row index kMaxRows - 1 on, the last one allowed, so Return cannot add a row
        // beyond the limit.
        if (m_nRow > CTimeListCtrl::kMaxRows - 2) {
            CString format;
            format.LoadString(IDS_CAPTURE_LIST_LIMIT);
            CString text;
            text.Format(format, CTimeListCtrl::kMaxRows);
            ShowMessageDlg(text, MB_OK);
        } else {
            m_pList->EditCell(m_nRow + 1, 1);
        }
        return;
    case VK_ESCAPE:
        // Set before the focus moves, because OnKillFocus runs inside SetFocus and reads it.
        m_bCancelled = TRUE;
        m_pList->SetFocus();
        return;
    case VK_LEFT: {
        Default();
        const int pos = CaretPos();
        // The key is sent again while the caret stands on a separator: from 6, with separators at
        // 5, 4 and 3, it ends at 2. At 0 one step right brings it back to the first digit.
        if (InCell(pos - 1) && IsSeparator(CharAt(pos)))
            SendMessage(WM_KEYDOWN, VK_LEFT, 0);
        else if (pos <= 0)
            SendMessage(WM_KEYDOWN, VK_RIGHT, 0);
        return;
    }
    case VK_RIGHT: {
        Default();
        const int pos = CaretPos();
        // The mirror of the left key. At 18 the test fails, so the caret may rest on the closing
        // blank.
        if (InCell(pos + 1) && IsSeparator(CharAt(pos)))
            SendMessage(WM_KEYDOWN, VK_RIGHT, 0);
        return;
    }
    case VK_UP:
        if (m_nRow > 0)
            m_pList->EditCell(m_nRow - 1, m_nColumn);
        return;
    case VK_DOWN:
        // The row count was taken when the editor was built. Unlike Tab and Return, this key stays
        // within existing rows.
        if (m_nRow < m_nRowCount - 1)
            m_pList->EditCell(m_nRow + 1, m_nColumn);
        return;
    case VK_DELETE: {
        const int pos = CaretPos();
        const wchar_t c = CharAt(pos);
        // Deleting writes a 0 over the digit through OnChar, so the text keeps its length and the
        // caret moves on.
        if (InCell(pos) && c >= L'0' && c <= L'9')
            SendMessage(WM_CHAR, L'0', 0);
        return;
    }
    default:
        return;  // Backspace, Home, End and the rest do nothing
    }
}

void CTimeCodeEdit::OnChar(UINT ch, UINT, UINT)
{
    const int pos = CaretPos();
    // Only the cell's own positions take characters, so the layout never changes.
    if (!InCell(pos)) {
        m_bRelaying = FALSE;
        return;
    }
    CString text;
    GetWindowText(text);
    const wchar_t c = ValidateChar(text, pos, static_cast<wchar_t>(ch), m_nFrameRate);
    // A refused character is 0 here and counts as no digit, so typing ends at this point; the next
    // check serves relayed characters.
    if (!m_bRelaying && !IsTypedDigit(c))
        return;
    if (c == 0) {
        m_bRelaying = FALSE;
        return;
    }
    // Removes the old character before the edit control inserts the new one, so typing overwrites
    // and the length stays the same.
    SetSel(pos, pos + 1);
    ReplaceSel(L"");
    Default();
    // After a digit at 2 the caret is at 3; each relayed separator comes back through this method
    // until the caret reaches 6, where the flag is cleared.
    const int next = CaretPos();
    const wchar_t at = CharAt(next);
    if (InCell(next) && IsSeparator(at))
        Relay(at);
    else
        m_bRelaying = FALSE;
}

void CTimeCodeEdit::OnLButtonUp(UINT, CPoint)
{
    Default();
    // Collapses a selection made with the mouse to its start, then moves a caret that landed on a
    // separator on to the next digit.
    const int pos = CaretPos();
    SetSel(pos, pos);
    const wchar_t at = CharAt(pos);
    if (InCell(pos) && IsSeparator(at))
        Relay(at);
}

LRESULT CTimeCodeEdit::OnGetDlgCode(WPARAM, LPARAM)
{
    // Without these flags a dialog would use the arrows and Tab to move between its controls.
    return Default() | DLGC_WANTARROWS | DLGC_WANTTAB;
}

void CTimeCodeEdit::OnNcDestroy()
{
    // A newer editor may already be recorded in the list, and its entry must survive the end of
    // this one.
    if (m_pList && m_pList->m_pEditor == this) {
        m_pList->m_pEditor = nullptr;
        m_pList->m_hEditor = nullptr;
    }
    Default();
}

BOOL CTimeCodeEdit::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN) {
        const WPARAM key = pMsg->wParam;
        // These keys go straight to OnKeyDown, ahead of the parents' own translation; otherwise
        // the list's PreTranslateMessage would take Return for itself.
        if (key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE || key == VK_UP || key == VK_DOWN ||
            key == VK_DELETE || ::GetKeyState(VK_CONTROL) < 0) {
            ::TranslateMessage(pMsg);
            ::DispatchMessageW(pMsg);
            // The dispatched key may have destroyed this editor, so nothing of the object is used
            // after it.
            return TRUE;
        }
    }
    return CEdit::PreTranslateMessage(pMsg);
}

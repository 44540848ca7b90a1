/*
 * Draws the rows of owner-drawn combo boxes and keeps the colours, fonts and sizes behind them in
 * tables beside the list. Each derived DrawItem first calls CCustomCmbBox::DrawItem, which fills
 * the row and leaves the text colour in the device context, then draws its content over that. Row
 * numbers index the colour and size tables directly, so their DeleteItem methods close the gap a
 * removed row leaves; fonts are found by the row's text instead. The last class draws nothing and
 * only diverts two arrow keys.
 */
#include "app/ui/combo_boxes.h"

#include <cwchar>

#include "app/ui/bmp_button.h"

namespace {

// Fills the row and sets its text colour as CCustomCmbBox does for every row.
void FocusFrame(HDC dc, const RECT& row, UINT itemState)
{
    // DrawFocusRect inverts pixels, so a second call with the same rectangle would erase the
    // frame. Draw it once per item, after the background fill.
    if (itemState & ODS_FOCUS)
        ::DrawFocusRect(dc, &row);
}

}  // namespace

// ---- CCustomCmbBox ----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCustomCmbBox, CComboBox)
    ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

CCustomCmbBox::CCustomCmbBox() : m_crBack(::GetSysColor(COLOR_WINDOW)), m_crText(::GetSysColor(COLOR_WINDOWTEXT))
{
    m_brush.CreateSolidBrush(m_crBack);
}

void CCustomCmbBox::PreSubclassWindow()
{
    SetCurSel(0);
    // Index -1 is the selection field and index 0 stands for the rows of the drop-down list. A
    // derived class that wants taller rows must set them after this method has run.
    SetItemHeight(-1, kRowHeight);
    SetItemHeight(0, kRowHeight);
    // The control does not copy the font, so m_font has to live as long as the window uses it.
    if (MakeCaptionFont(m_hWnd, &m_font))
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font.GetSafeHandle()), TRUE);
    CComboBox::PreSubclassWindow();
}

COLORREF CCustomCmbBox::SetBkColor(COLORREF color)
{
    COLORREF previous = m_crBack;
    m_crBack = color;
    // The brush is rebuilt together with m_crBack, because CtlColor hands out both and they must
    // show the same colour.
    m_brush.DeleteObject();
    m_brush.CreateSolidBrush(color);
    return previous;
}

COLORREF CCustomCmbBox::SetTextColor(COLORREF color)
{
    COLORREF previous = m_crText;
    m_crText = color;
    return previous;
}

HBRUSH CCustomCmbBox::CtlColor(CDC* dc, UINT)
{
    dc->SetBkColor(m_crBack);
    dc->SetTextColor(m_crText);
    // The brush stays owned by this object; the system only borrows it for painting.
    return static_cast<HBRUSH>(m_brush.GetSafeHandle());
}

void CCustomCmbBox::DrawItem(LPDRAWITEMSTRUCT dis)
{
    if (!dis)
        return;
    bool highlighted = (dis->itemState & (ODS_SELECTED | ODS_FOCUS)) != 0;
    // Highlighted text takes the inverted text colour: 0x0000FF becomes 0xFFFF00. The 0xFFFFFF
    // mask clears the top byte that the inversion sets, since a plain COLORREF keeps it zero.
    HBRUSH brush = ::CreateSolidBrush(highlighted ? ::GetSysColor(COLOR_HIGHLIGHT) : m_crBack);
    ::FillRect(dis->hDC, &dis->rcItem, brush);
    ::DeleteObject(brush);
    ::SetTextColor(dis->hDC, highlighted ? (~m_crText & 0xFFFFFF) : m_crText);
}

// ---- CClrPickerCmbBox -------------------------------------------------------------------

void CClrPickerCmbBox::AddColor(COLORREF color, const WCHAR* name)
{
    Entry entry{};
    entry.color = color;
    // At most 259 characters are copied into the zeroed 260, so even a cut name stays terminated.
    if (name)
        std::wcsncpy(entry.name, name, 259);
    // The entry goes in before its row, so a draw request for the new row already finds its
    // colour.
    m_entries.Add(entry);
    SetCurSel(0);
    AddString(L"");
    ++m_nCount;
}

COLORREF CClrPickerCmbBox::GetColor(int row) const
{
    return row >= 0 && row < m_nCount && row < m_entries.GetSize() ? m_entries[row].color : 0;
}

int CClrPickerCmbBox::FindColor(int start, COLORREF color) const
{
    if (start < -1)
        return -1;
    // The search wraps: with five entries and start 3 it looks at 3, 4, 0, 1, 2. A start past the
    // end skips the first loop and the second covers the whole table.
    if (start == -1)
        start = 0;
    int count = static_cast<int>(m_entries.GetSize());
    for (int i = start; i < count; ++i)
        if (m_entries[i].color == color)
            return i;
    for (int i = 0; i < start && i < count; ++i)
        if (m_entries[i].color == color)
            return i;
    return -1;
}

RECT CClrPickerCmbBox::SwatchRect(const RECT& row)
{
    RECT swatch = row;
    ::InflateRect(&swatch, -2, -2);
    // Divides the right coordinate, not the width: a row from 0 to 200 shrinks to 2..198 and gives
    // a swatch from 2 to 49, so DrawItem starts the name at 59.
    swatch.right /= 4;
    return swatch;
}

void CClrPickerCmbBox::DrawItem(LPDRAWITEMSTRUCT dis)
{
    if (!dis)
        return;
    CCustomCmbBox::DrawItem(dis);
    int row = static_cast<int>(dis->itemID);
    // A row the list does not hold (an empty list draws row -1) shows its background only.
    if (row < 0 || row >= m_entries.GetSize())
        return;
    const Entry& entry = m_entries[row];
    HDC dc = dis->hDC;
    RECT swatch = SwatchRect(dis->rcItem);
    int oldMode = ::SetBkMode(dc, TRANSPARENT);
    HBRUSH fill = ::CreateSolidBrush(entry.color);
    ::FillRect(dc, &swatch, fill);
    ::DeleteObject(fill);
    RECT text = dis->rcItem;
    text.left = swatch.right + 10;
    ::DrawTextW(dc, entry.name, -1, &text, DT_SINGLELINE | DT_VCENTER);
    ::FrameRect(dc, &swatch, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    ::SetBkMode(dc, oldMode);
    FocusFrame(dc, dis->rcItem, dis->itemState);
}

void CClrPickerCmbBox::DeleteItem(LPDELETEITEMSTRUCT dis)
{
    if (!dis)
        return;
    int row = static_cast<int>(dis->itemID);
    if (row < 0 || row >= m_entries.GetSize())
        return;  // nothing held for it: nothing to free
    // Later entries move down one place, which keeps each entry's index equal to its row number.
    m_entries.RemoveAt(row);
    --m_nCount;
}

// ---- CFontCmbBox ------------------------------------------------------------------------

int CFontCmbBox::EnumFontProc(const LOGFONTW* font, const TEXTMETRICW*, DWORD fontType, LPARAM lParam)
{
    auto* self = reinterpret_cast<CFontCmbBox*>(lParam);
    // Names with a leading at-sign are the vertical-writing variants of fonts.
    if (self && font && fontType == TRUETYPE_FONTTYPE && font->lfFaceName[0] != L'@') {
        self->m_entries.Add(*font);
        ++self->m_nCount;
    }
    // A nonzero result keeps the enumeration going, also after a family that was passed over.
    return 1;
}

void CFontCmbBox::PreSubclassWindow()
{
    HDC dc = ::GetDC(m_hWnd);
    ::EnumFontFamiliesW(dc, nullptr, &CFontCmbBox::EnumFontProc, reinterpret_cast<LPARAM>(this));
    ::ReleaseDC(m_hWnd, dc);
    for (INT_PTR i = 0; i < m_entries.GetSize(); ++i)
        AddString(m_entries[i].lfFaceName);
    SetCurSel(0);
    SendMessage(CB_SETDROPPEDWIDTH, 200);
    CCustomCmbBox::PreSubclassWindow();
    // Must follow the base call, which has just set the list rows to kRowHeight.
    SetItemHeight(0, kListRowHeight);
}

LOGFONTW CFontCmbBox::GetLogFont(int row) const
{
    CString text;
    if (row >= 0 && row < GetCount())
        GetLBText(row, text);
    // Matches by name, not by index, so the result does not depend on the list showing rows in the
    // order of m_entries.
    for (INT_PTR i = 0; i < m_entries.GetSize(); ++i)
        if (!text.IsEmpty() && text == m_entries[i].lfFaceName)
            return m_entries[i];
    return LOGFONTW{};
}

void CFontCmbBox::DrawItem(LPDRAWITEMSTRUCT dis)
{
    if (!dis)
        return;
    CCustomCmbBox::DrawItem(dis);
    int row = static_cast<int>(dis->itemID);
    CString text;
    if (row >= 0 && row < GetCount())
        GetLBText(row, text);
    const LOGFONTW* entry = nullptr;
    for (INT_PTR i = 0; i < m_entries.GetSize(); ++i) {
        entry = &m_entries[i];
        if (text == entry->lfFaceName)
            break;
    }
    LOGFONTW lf{};
    lf.lfWeight = 400;
    lf.lfOutPrecision = OUT_TT_ONLY_PRECIS;
    lf.lfQuality = PROOF_QUALITY;
    lf.lfPitchAndFamily = FF_SWISS;
    if (dis->itemState & ODS_COMBOBOXEDIT) {
        // The selection field shows the name in the dialog's face.
        lf.lfHeight = 12;
        lf.lfCharSet = SHIFTJIS_CHARSET;
        LOGFONTW parentFont{};
        HWND parent = ::GetParent(m_hWnd);
        HFONT pf = parent ? reinterpret_cast<HFONT>(::SendMessageW(parent, WM_GETFONT, 0, 0)) : nullptr;
        if (pf && ::GetObjectW(pf, sizeof(parentFont), &parentFont))
            std::wcsncpy(lf.lfFaceName, parentFont.lfFaceName, LF_FACESIZE - 1);
    } else {
        // A positive height counts the whole character cell, so 24 fits the 26-pixel list row.
        lf.lfHeight = 24;
        // The family's own character set is requested so that the font mapper does not swap in
        // another face; entry is null only when no family was kept.
        lf.lfCharSet = entry ? entry->lfCharSet : DEFAULT_CHARSET;
        std::wcsncpy(lf.lfFaceName, text, LF_FACESIZE - 1);
    }
    HFONT font = ::CreateFontIndirectW(&lf);
    // The old font is put back before the new one is deleted, as a font must not be deleted while
    // selected.
    HGDIOBJ old = ::SelectObject(dis->hDC, font);
    int oldMode = ::SetBkMode(dis->hDC, TRANSPARENT);
    RECT r = dis->rcItem;
    r.left += 1;
    ::DrawTextW(dis->hDC, text, text.GetLength(), &r, DT_SINGLELINE | DT_VCENTER);
    ::SetBkMode(dis->hDC, oldMode);
    FocusFrame(dis->hDC, dis->rcItem, dis->itemState);
    ::SelectObject(dis->hDC, old);
    ::DeleteObject(font);
}

// ---- CFontSizeCmbBox --------------------------------------------------------------------

void CFontSizeCmbBox::PreSubclassWindow()
{
    // All 16 rows are made here; AddSize later fills only the table behind them.
    for (int i = 0; i < kMaxSizes; ++i)
        AddString(L"");
    CCustomCmbBox::PreSubclassWindow();
}

BOOL CFontSizeCmbBox::AddSize(int points)
{
    if (m_nCount >= kMaxSizes)
        return FALSE;
    m_nSizes[m_nCount++] = points;
    return TRUE;
}

// The bound is the table's size, not m_nCount: with three sizes added, row 5 answers 0 and row 16
// answers -1.
int CFontSizeCmbBox::GetSize(int row) const { return row >= 0 && row < kMaxSizes ? m_nSizes[row] : -1; }

int CFontSizeCmbBox::FindSize(int start, int points) const
{
    if (start < -1)
        return -1;
    if (start == -1)
        start = 0;
    // Both loops stop at m_nCount, so the zeros in unfilled places are never matched.
    for (int i = start; i < m_nCount; ++i)
        if (m_nSizes[i] == points)
            return i;
    for (int i = 0; i < start && i < m_nCount; ++i)
        if (m_nSizes[i] == points)
            return i;
    return -1;
}

CString CFontSizeCmbBox::SizeText(int points)
{
    CString text;
    // The number is padded to three places: 9 gives two leading spaces, 12 gives one.
    text.Format(L"%3d pt", points);
    return text;
}

void CFontSizeCmbBox::DrawItem(LPDRAWITEMSTRUCT dis)
{
    if (!dis)
        return;
    CCustomCmbBox::DrawItem(dis);
    int size = GetSize(static_cast<int>(dis->itemID));
    if (size >= 0) {
        CString text = SizeText(size);
        int oldMode = ::SetBkMode(dis->hDC, TRANSPARENT);
        RECT r = dis->rcItem;
        ::DrawTextW(dis->hDC, text, text.GetLength(), &r, DT_SINGLELINE | DT_VCENTER);
        ::SetBkMode(dis->hDC, oldMode);
    }
    FocusFrame(dis->hDC, dis->rcItem, dis->itemState);
}

void CFontSizeCmbBox::DeleteItem(LPDELETEITEMSTRUCT dis)
{
    if (!dis)
        return;
    int row = static_cast<int>(dis->itemID);
    if (row < 0 || row >= m_nCount)
        return;
    // Deleting row 1 of 8, 9, 10 leaves 8, 10, 0 and a count of 2. Stopping at i + 1 < kMaxSizes
    // keeps the read inside the table, and the last place is cleared separately because nothing
    // moves into it.
    for (int i = row; i + 1 < kMaxSizes; ++i)
        m_nSizes[i] = m_nSizes[i + 1];
    m_nSizes[kMaxSizes - 1] = 0;
    --m_nCount;
}

// ---- CComboBoxCtrl ----------------------------------------------------------------------

BOOL CComboBoxCtrl::PreTranslateMessage(MSG* msg)
{
    if (msg && (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) &&
        (msg->wParam == VK_LEFT || msg->wParam == VK_RIGHT)) {
        if (HWND parent = ::GetParent(m_hWnd))
            ::SendMessageW(parent, msg->message, msg->wParam, msg->lParam);
        // TRUE ends the message's handling, so the combo box cannot change its selection; this
        // holds even without a parent to send the key to.
        return TRUE;
    }
    return FALSE;
}

// The report-list bases (see list_ctrl_sp.h).
#include "app/ui/list_ctrl_sp.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

#include "app/ui/ui_util.h"

namespace {

// Half the list view's view bits (LVS_TYPEMASK).
constexpr DWORD kViewMask = LVS_TYPEMASK;

RECT ClientRectOf(HWND h)
{
    RECT r{};
    ::GetClientRect(h, &r);
    return r;
}

// The list's current drag image drawn through the platform's image-list dragging on the
// desktop window: points go to screen coordinates.
POINT ToScreen(HWND h, int x, int y)
{
    POINT p{x, y};
    ::ClientToScreen(h, &p);
    return p;
}

}  // namespace

// ---- ListCtrlLVITEM / LVItemOnParty / ListCtrlSort -------------------------------------------

void ListCtrlLVITEM::Clear()
{
    delete[] m_pText;
    m_pText = nullptr;
    m_item = LVITEMW{};
}

LVITEMW* ListCtrlLVITEM::Fetch(CListCtrl* list, int item, int subItem)
{
    Clear();
    if (!list)
        return nullptr;
    m_item.mask = m_nMask & ~static_cast<UINT>(LVIF_TEXT);
    m_item.iItem = item;
    m_item.iSubItem = subItem;
    m_item.stateMask = m_nStateMask;
    if (!list->GetItem(&m_item))
        return nullptr;
    if (m_nMask & LVIF_TEXT) {
        const CString text = list->GetItemText(item, subItem);
        const int length = text.GetLength();
        m_pText = new (std::nothrow) WCHAR[static_cast<size_t>(length) + 2];
        if (!m_pText)
            return nullptr;
        std::wmemcpy(m_pText, static_cast<LPCWSTR>(text), static_cast<size_t>(length));
        m_pText[length] = 0;
        m_pText[length + 1] = 0;
        m_item.pszText = m_pText;
        m_item.cchTextMax = length + 1;
        m_item.mask = m_nMask;
    }
    return &m_item;
}

void LVItemOnParty::Clear()
{
    for (INT_PTR i = 0; i < GetSize(); ++i)
        delete GetAt(i);
    RemoveAll();
}

BOOL LVItemOnParty::Capture(CListCtrl* list, int item)
{
    Clear();
    if (!list)
        return FALSE;
    CHeaderCtrl* header = list->GetHeaderCtrl();
    const int columns = header ? header->GetItemCount() : 0;
    for (int c = 0; c < columns; ++c) {
        auto* cell = new (std::nothrow) ListCtrlLVITEM;
        if (!cell) {
            Clear();
            return FALSE;
        }
        cell->m_nMask = m_nMask;
        cell->m_nStateMask = m_nStateMask;
        Add(cell);
        if (!cell->Fetch(list, item, c)) {
            Clear();
            return FALSE;
        }
    }
    return TRUE;
}

BOOL ListCtrlSort::Attach(CListCtrlSP* list, int signedColumn, LPARAM value)
{
    if (!list)
        return FALSE;
    m_pList = list;
    m_nColumn = std::abs(signedColumn) - 1;
    m_bDescending = signedColumn < 0;
    m_lValue = value;
    return TRUE;
}

int ListCtrlSort::Compare(LPARAM data1, LPARAM data2)
{
    if (!m_pList)
        return 0;
    const int order = CompareItems(data1, data2);
    return m_bDescending ? -order : order;
}

// ---- CListCtrlSP: construction and overridables ---------------------------------------------

BEGIN_MESSAGE_MAP(CListCtrlSP, CListCtrl)
    ON_WM_KEYDOWN()
    ON_NOTIFY_REFLECT(LVN_ENDLABELEDITW, &CListCtrlSP::OnEndLabelEdit)
END_MESSAGE_MAP()

CListCtrlSP::CListCtrlSP()
{
    m_mapColumnData.InitHashTable(17);
}

CListCtrlSP::~CListCtrlSP() { m_mapColumnData.RemoveAll(); }

void CListCtrlSP::OnItemTransferred(LVITEMW*, LVITEMW*, BOOL) {}
BOOL CListCtrlSP::CanChangeLabel(NMLVDISPINFOW*) { return TRUE; }
BOOL CListCtrlSP::OnOleDrop(COleDataObject*, DROPEFFECT, CPoint) { return FALSE; }
DROPEFFECT CListCtrlSP::OnOleDragEnter(COleDataObject*, DWORD, CPoint) { return DROPEFFECT_NONE; }
void CListCtrlSP::OnOleDragLeave() {}
DROPEFFECT CListCtrlSP::OnOleDragOver(COleDataObject*, DWORD, CPoint) { return DROPEFFECT_NONE; }
DROPEFFECT CListCtrlSP::OnOleDragScroll(DWORD, CPoint) { return DROPEFFECT_NONE; }
BOOL CListCtrlSP::OnTrackBegin(int, int) { return TRUE; }
void CListCtrlSP::OnTrackEnd() {}
void CListCtrlSP::OnTrackTimer(int, int, BOOL) {}
void CListCtrlSP::OnTrackEnter(int, int) {}
BOOL CListCtrlSP::OnTrackDrop(int, int, BOOL) { return FALSE; }
void CListCtrlSP::OnTrackLeave(int, int) {}
void CListCtrlSP::OnTrackMove(int, int, BOOL) {}

void CListCtrlSP::DrawInsertLine(int x1, int y1, int x2, int y2, BOOL)
{
    HDC dc = ::GetDC(m_hWnd);
    if (!dc)
        return;
    HPEN pen = ::CreatePen(PS_SOLID, 4, RGB(255, 255, 255));
    HGDIOBJ oldPen = ::SelectObject(dc, pen);
    const int oldRop = ::SetROP2(dc, R2_XORPEN);
    ::MoveToEx(dc, x1, y1, nullptr);
    ::LineTo(dc, x2, y2);
    ::SetROP2(dc, oldRop);
    ::SelectObject(dc, oldPen);
    ::DeleteObject(pen);
    ::ReleaseDC(m_hWnd, dc);
}

// ---- columns ------------------------------------------------------------------------------------

int CListCtrlSP::GetColumnCount()
{
    CHeaderCtrl* header = GetHeaderCtrl();
    return header ? header->GetItemCount() : -1;
}

int CListCtrlSP::DeleteAllColumns()
{
    const int count = GetColumnCount();
    for (int i = 0; i < count; ++i)
        DeleteColumn(0);
    return count;
}

BOOL CListCtrlSP::AutoSizeColumns()
{
    const int count = GetColumnCount();
    for (int i = 0; i < count; ++i)
        SetColumnWidth(i, LVSCW_AUTOSIZE);
    return TRUE;
}

void CListCtrlSP::GetColumnWidths(CArray<int, int>& widths)
{
    const int count = GetColumnCount();
    for (int i = 0; i < count; ++i)
        widths.Add(GetColumnWidth(i));
}

void CListCtrlSP::SetColumnWidths(const CArray<int, int>& widths)
{
    const int count = std::min<int>(GetColumnCount(), static_cast<int>(widths.GetSize()));
    for (int i = 0; i < count; ++i)
        SetColumnWidth(i, widths.GetAt(i));
}

void CListCtrlSP::SaveColumnWidths(CArray<int, int>& widths)
{
    const BOOL visible = IsWindowVisible();
    if (visible)
        ShowWindow(SW_HIDE);
    const UINT view = GetViewType();
    ModifyStyle(kViewMask, LVS_REPORT);
    GetColumnWidths(widths);
    ModifyStyle(kViewMask, view);
    if (visible)
        ShowWindow(SW_SHOW);
}

void CListCtrlSP::RestoreColumnWidths(const CArray<int, int>& widths)
{
    const BOOL visible = IsWindowVisible();
    if (visible)
        ShowWindow(SW_HIDE);
    const UINT view = GetViewType();
    ModifyStyle(kViewMask, LVS_REPORT);
    SetColumnWidths(widths);
    ModifyStyle(kViewMask, view);
    if (visible)
        ShowWindow(SW_SHOW);
}

BOOL CListCtrlSP::SetViewStyle(DWORD view)
{
    BeginWaitCursor();
    const BOOL visible = IsWindowVisible();
    if (visible)
        ShowWindow(SW_HIDE);
    ModifyStyle(kViewMask, view & kViewMask);
    if (visible)
        ShowWindow(SW_SHOW);
    EndWaitCursor();
    return TRUE;
}

UINT CListCtrlSP::GetViewType() { return static_cast<UINT>(GetStyle() & kViewMask); }

BOOL CListCtrlSP::ModifyStyleBits(DWORD bits, BOOL on)
{
    return on ? ModifyStyle(0, bits) : ModifyStyle(bits, 0);
}

BOOL CListCtrlSP::IsMultiSelect() { return (GetStyle() & LVS_SINGLESEL) == 0; }
BOOL CListCtrlSP::IsAlignLeft() { return (GetStyle() & LVS_ALIGNLEFT) != 0; }

int CListCtrlSP::GetColumnAlign(int column)
{
    CHeaderCtrl* header = GetHeaderCtrl();
    if (!header || column < 0 || column >= header->GetItemCount())
        return -1;
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    if (!header->GetItem(column, &item))
        return -1;
    switch (item.fmt & HDF_JUSTIFYMASK) {
    case HDF_RIGHT: return 1;
    case HDF_CENTER: return 2;
    default: return 0;
    }
}

CString CListCtrlSP::GetColumnTitle(int column)
{
    CHeaderCtrl* header = GetHeaderCtrl();
    if (!header || column < 0 || column >= header->GetItemCount())
        return CString();
    WCHAR text[261] = {};
    HDITEMW item{};
    item.mask = HDI_TEXT;
    item.pszText = text;
    item.cchTextMax = 260;
    if (!header->GetItem(column, &item))
        return CString();
    return CString(text);
}

int CListCtrlSP::GetColumnOrder(int column)
{
    CHeaderCtrl* header = GetHeaderCtrl();
    if (!header)
        return -1;
    HDITEMW item{};
    item.mask = HDI_ORDER;
    if (!header->GetItem(column, &item))
        return -1;
    return item.iOrder;
}

int CListCtrlSP::OrderToIndex(int position)
{
    CHeaderCtrl* header = GetHeaderCtrl();
    return header ? header->OrderToIndex(position) : -1;
}

BOOL CListCtrlSP::SetColumnData(int column, DWORD value)
{
    if (column < 0 || column >= GetColumnCount())
        return FALSE;
    m_mapColumnData.SetAt(column, value);
    return TRUE;
}

DWORD CListCtrlSP::GetColumnData(int column)
{
    DWORD value = 0;
    return m_mapColumnData.Lookup(column, value) ? value : 0;
}

int CListCtrlSP::FindColumnByData(DWORD value)
{
    const int count = GetColumnCount();
    for (int i = 0; i < count; ++i) {
        DWORD stored = 0;
        if (m_mapColumnData.Lookup(i, stored) && stored == value)
            return i;
    }
    return -1;
}

// ---- rows ---------------------------------------------------------------------------------------

BOOL CListCtrlSP::IsItemSelected(int item) { return (GetItemState(item, LVIS_SELECTED) & LVIS_SELECTED) != 0; }

BOOL CListCtrlSP::SelectItem(int item, BOOL on)
{
    return SetItemState(item, on ? LVIS_SELECTED : 0, LVIS_SELECTED);
}

BOOL CListCtrlSP::SelectAllItems(BOOL on)
{
    if (!IsMultiSelect())
        return FALSE;
    return SetItemState(-1, on ? LVIS_SELECTED : 0, LVIS_SELECTED);
}

BOOL CListCtrlSP::SelectOnly(int item)
{
    SelectAllItems(FALSE);
    if (!IsMultiSelect()) {
        // A single-selection list has at most one selected row: clear it by hand.
        const int selected = GetFirstSelectedItem();
        if (selected >= 0 && selected != item)
            SelectItem(selected, FALSE);
    }
    return SelectItem(item, TRUE);
}

int CListCtrlSP::GetFirstSelectedItem() { return GetNextItem(-1, LVNI_SELECTED); }
int CListCtrlSP::GetFocusedItem() { return GetNextItem(-1, LVNI_FOCUSED); }

void CListCtrlSP::SetFocusedItem(int item)
{
    if (item < 0) {
        SetItemState(-1, 0, LVIS_FOCUSED);
        return;
    }
    SetItemState(item, LVIS_FOCUSED, LVIS_FOCUSED);
}

int CListCtrlSP::GetDropHilitedItem() { return GetNextItem(-1, LVNI_DROPHILITED); }

BOOL CListCtrlSP::SetDropHilitedItem(int item)
{
    if (item < 0)
        return SetItemState(-1, 0, LVIS_DROPHILITED);
    return SetItemState(item, LVIS_DROPHILITED, LVIS_DROPHILITED);
}

BOOL CListCtrlSP::DeleteSelectedItems()
{
    int item = GetNextItem(-1, LVNI_SELECTED);
    while (item >= 0) {
        DeleteItem(item);
        item = GetNextItem(item - 1, LVNI_SELECTED);
    }
    return TRUE;
}

int CListCtrlSP::FindItemByData(DWORD_PTR data)
{
    const int count = GetItemCount();
    for (int i = 0; i < count; ++i)
        if (GetItemData(i) == data)
            return i;
    return -1;
}

BOOL CListCtrlSP::IsItemVisible(int item)
{
    RECT bounds{};
    if (!GetItemRect(item, &bounds, LVIR_BOUNDS))
        return FALSE;
    const RECT client = ClientRectOf(m_hWnd);
    if (GetViewType() == LVS_REPORT)
        return bounds.bottom > client.top && bounds.top < client.bottom;
    RECT both{};
    return ::IntersectRect(&both, &bounds, &client);
}

void CListCtrlSP::GetVisibleRange(int& first, int& last)
{
    const int count = GetItemCount();
    first = GetTopIndex();
    const int perPage = GetCountPerPage();
    const int after = first + perPage;
    if (after >= count) {
        last = count;
        return;
    }
    RECT next{};
    GetItemRect(after, &next, LVIR_BOUNDS);
    const RECT client = ClientRectOf(m_hWnd);
    last = next.top >= client.bottom ? after - 1 : after;
}

BOOL CListCtrlSP::IsValidIndex(int item) { return item >= 0 && item < GetItemCount(); }

int CListCtrlSP::GetSelectedItems(CArray<int, int>& items)
{
    int item = GetNextItem(-1, LVNI_SELECTED);
    if (item < 0)
        return -1;
    while (item >= 0) {
        items.Add(item);
        item = GetNextItem(item, LVNI_SELECTED);
    }
    return static_cast<int>(items.GetSize());
}

int CListCtrlSP::GetSelectedCount()
{
    CArray<int, int> items;
    GetSelectedItems(items);
    return static_cast<int>(items.GetSize());
}

void CListCtrlSP::GetVisibleItems(CArray<int, int>& items)
{
    if (GetViewType() == LVS_REPORT) {
        int first = 0, last = 0;
        GetVisibleRange(first, last);
        for (int i = first; i < last; ++i)
            items.Add(i);
        return;
    }
    const RECT client = ClientRectOf(m_hWnd);
    const int count = GetItemCount();
    for (int i = 0; i < count; ++i) {
        RECT bounds{}, both{};
        if (GetItemRect(i, &bounds, LVIR_BOUNDS) && ::IntersectRect(&both, &bounds, &client))
            items.Add(i);
    }
}

void CListCtrlSP::GetItemColumns(CArray<int, int>& out, int& groups, int& firstGroupSize)
{
    CArray<int, int> visible;
    GetVisibleItems(visible);
    const int n = static_cast<int>(visible.GetSize());
    CArray<int, int> positions;  // x of each group in order of first appearance
    CArray<int, int> xOf;
    for (int i = 0; i < n; ++i) {
        RECT r{};
        GetItemRect(i, &r, LVIR_BOUNDS);
        xOf.Add(r.left);
        bool known = false;
        for (INT_PTR p = 0; p < positions.GetSize(); ++p)
            known = known || positions.GetAt(p) == r.left;
        if (!known)
            positions.Add(r.left);
    }
    groups = static_cast<int>(positions.GetSize());
    firstGroupSize = 0;
    for (INT_PTR p = 0; p < positions.GetSize(); ++p)
        for (int i = 0; i < n; ++i)
            if (xOf.GetAt(i) == positions.GetAt(p)) {
                out.Add(i);
                if (p == 0)
                    ++firstGroupSize;
            }
}

// ---- insertion line -----------------------------------------------------------------------------

int CListCtrlSP::GetInsertIndex(int x, int y)
{
    (void)x;
    if (GetItemCount() == 0)
        return 0;
    if (GetViewType() != LVS_REPORT)
        return -1;
    CArray<int, int> visible;
    GetVisibleItems(visible);
    if (visible.GetSize() == 0)
        return 0;
    const int first = visible.GetAt(0);
    for (INT_PTR k = 0; k < visible.GetSize(); ++k) {
        RECT r{};
        GetItemRect(visible.GetAt(k), &r, LVIR_BOUNDS);
        if (r.bottom > y)
            return first + static_cast<int>(k) + (y > r.top + (r.bottom - r.top) / 2 ? 1 : 0);
    }
    return first + static_cast<int>(visible.GetSize());
}

void CListCtrlSP::GetInsertLine(int index, POINT& from, POINT& to)
{
    from = POINT{0, 0};
    to = POINT{0, 0};
    const int count = GetItemCount();
    if (count == 0 || index < 0)
        return;
    RECT r{};
    int y = 0;
    if (index >= count) {
        GetItemRect(count - 1, &r, LVIR_BOUNDS);
        y = r.bottom;
    } else {
        GetItemRect(index, &r, LVIR_BOUNDS);
        y = r.top;
    }
    from = POINT{r.left, y};
    to = POINT{ClientRectOf(m_hWnd).right, y};
}

void CListCtrlSP::ResetInsertMark()
{
    m_nInsertIndex = -1;
    m_bInsertShown = FALSE;
    m_bInsertSuspended = FALSE;
}

BOOL CListCtrlSP::SetInsertMark(int index, BOOL show)
{
    if (show && index == m_nInsertIndex)
        return FALSE;
    if (m_bInsertSuspended) {
        m_nInsertIndex = index;
        return FALSE;
    }
    POINT a{}, b{};
    if (m_bInsertShown && m_nInsertIndex != -1) {
        GetInsertLine(m_nInsertIndex, a, b);
        DrawInsertLine(a.x, a.y, b.x, b.y, FALSE);
    }
    if (show && index != -1) {
        GetInsertLine(index, a, b);
        DrawInsertLine(a.x, a.y, b.x, b.y, TRUE);
        m_bInsertShown = TRUE;
        m_nInsertIndex = index;
        return TRUE;
    }
    if (show)
        m_nInsertIndex = -1;
    m_bInsertShown = FALSE;
    return FALSE;
}

void CListCtrlSP::HideInsertMark()
{
    if (m_bInsertShown && m_nInsertIndex != -1 && !m_bInsertSuspended) {
        POINT a{}, b{};
        GetInsertLine(m_nInsertIndex, a, b);
        DrawInsertLine(a.x, a.y, b.x, b.y, FALSE);
    }
    m_bInsertShown = FALSE;
}

void CListCtrlSP::SuspendInsertMark(BOOL suspend)
{
    if (!suspend == !m_bInsertSuspended)
        return;
    if (suspend) {
        SetInsertMark(m_nInsertIndex, FALSE);
        m_bInsertSuspended = TRUE;
        return;
    }
    const int index = m_nInsertIndex;
    m_nInsertIndex = -1;
    m_bInsertSuspended = FALSE;
    SetInsertMark(index, TRUE);
    SetSelectionMark(index);
}

// ---- drag image ---------------------------------------------------------------------------------

CImageList* CListCtrlSP::CreateDragImageEx(POINT* origin)
{
    if (GetFirstSelectedItem() < 0)
        return nullptr;
    int first = 0, last = 0;
    GetVisibleRange(first, last);
    const RECT client = ClientRectOf(m_hWnd);
    const int count = GetItemCount();
    RECT all{};
    bool any = false;
    for (int i = first; i <= last && i < count; ++i) {
        if (!IsItemSelected(i))
            continue;
        RECT r{};
        GetItemRect(i, &r, LVIR_BOUNDS);
        r.left = std::max<LONG>(r.left, 0);
        r.right = std::min<LONG>(r.right, client.right);
        if (!any)
            all = r;
        else
            ::UnionRect(&all, &all, &r);
        any = true;
    }
    if (!any || ::IsRectEmpty(&all))
        return nullptr;
    const int width = all.right - all.left, height = all.bottom - all.top;

    HDC listDC = ::GetDC(m_hWnd);
    HDC memDC = ::CreateCompatibleDC(listDC);
    HBITMAP bitmap = ::CreateCompatibleBitmap(listDC, width, height);
    ::ReleaseDC(m_hWnd, listDC);
    HGDIOBJ oldBitmap = ::SelectObject(memDC, bitmap);
    HBRUSH green = ::CreateSolidBrush(RGB(0, 255, 0));
    RECT fill{0, 0, width, height};
    ::FillRect(memDC, &fill, green);
    ::DeleteObject(green);
    for (int i = first; i <= last && i < count; ++i) {
        if (!IsItemSelected(i))
            continue;
        POINT at{};
        CImageList* row = CreateDragImage(i, &at);
        if (!row)
            continue;
        RECT r{};
        GetItemRect(i, &r, LVIR_BOUNDS);
        ImageList_Draw(row->GetSafeHandle(), 0, memDC, std::max<LONG>(r.left, 0) - all.left, r.top - all.top,
                       ILD_MASK);
        row->DeleteImageList();
        delete row;
    }
    ::SelectObject(memDC, oldBitmap);
    ::DeleteDC(memDC);

    auto* image = new (std::nothrow) CImageList;
    if (!image || !image->Create(width, height, ILC_MASK, 0, 1)) {
        delete image;
        ::DeleteObject(bitmap);
        return nullptr;
    }
    ImageList_AddMasked(image->GetSafeHandle(), bitmap, RGB(0, 255, 0));
    ::DeleteObject(bitmap);
    if (origin)
        *origin = POINT{all.left, all.top};
    return image;
}

BOOL CListCtrlSP::MoveDragImage(int x, int y, int index, CImageList* image, BOOL updateMark)
{
    if (updateMark && index != m_nInsertIndex) {
        const bool hide = image && !m_bInsertSuspended;
        if (hide)
            ImageList_DragShowNolock(FALSE);
        UpdateWindow();
        SetInsertMark(index, TRUE);
        if (!hide)
            return TRUE;
        ImageList_DragShowNolock(TRUE);
    } else if (!image) {
        return TRUE;
    }
    const POINT screen = ToScreen(m_hWnd, x, y);
    ImageList_DragMove(screen.x, screen.y);
    return TRUE;
}

void CListCtrlSP::AutoScrollTick(int x, int y, BOOL outside, CImageList* image)
{
    if (outside)
        return;
    DragScrollMessage horizontal, vertical;
    GetDragScrollMessages(m_hWnd, x, y, 21, &horizontal, &vertical);
    if (!horizontal.send && !vertical.send)
        return;
    if (!m_bInsertSuspended) {
        if (image)
            ImageList_DragShowNolock(FALSE);
        UpdateWindow();
        SuspendInsertMark(TRUE);
    }
    for (const DragScrollMessage* m : {&horizontal, &vertical})
        if (m->send)
            SendMessage(m->message, m->wParam, reinterpret_cast<LPARAM>(m->scrollBar));
    if (m_bInsertSuspended) {
        if (image)
            ImageList_DragShowNolock(FALSE);
        UpdateWindow();
        SetInsertMark(GetInsertIndex(x, y), TRUE);
        SuspendInsertMark(FALSE);
        if (image) {
            ImageList_DragShowNolock(TRUE);
            const POINT screen = ToScreen(m_hWnd, x, y);
            ImageList_DragMove(screen.x, screen.y);
        }
    }
}

void CListCtrlSP::TrackDragMove(int x, int y, BOOL outside, CImageList* image)
{
    if (outside)
        MoveDragImage(x, y, -1, image, FALSE);
    else
        MoveDragImage(x, y, GetInsertIndex(x, y), image, TRUE);
}

void CListCtrlSP::TrackDragLeave(int x, int y, CImageList* image) { MoveDragImage(x, y, -1, image, TRUE); }

// ---- moving rows --------------------------------------------------------------------------------

void CListCtrlSP::TransferSelectedItems(int target, BOOL copy)
{
    const int remembered = GetFocusedItem();
    LVItemOnParty party;
    party.m_nMask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_INDENT;
    party.m_nStateMask = 0;
    SetFocusedItem(-1);
    for (;;) {
        // The next source: the first selected row after the focused one. The focus follows the
        // source row while copies are inserted in front of it.
        const int source = GetNextItem(GetFocusedItem(), LVNI_SELECTED);
        if (source < 0)
            break;
        SetFocusedItem(-1);
        SetFocusedItem(source);
        if (!party.Capture(this, source))
            continue;
        LVITEMW first = party.GetAt(0)->m_item;
        first.iItem = target;
        first.iSubItem = 0;
        const int countBefore = GetItemCount();
        const int inserted = InsertItem(&first);
        if (inserted < 0)
            continue;
        LVITEMW old = party.GetAt(0)->m_item;
        old.iItem = GetFocusedItem();
        OnItemTransferred(&first, &old, copy);
        if (GetItemCount() == countBefore)
            continue;  // the copy was refused and removed again
        for (INT_PTR c = 1; c < party.GetSize(); ++c)
            SetItemText(inserted, static_cast<int>(c), party.GetAt(c)->m_item.pszText);
        target = inserted + 1;
    }
    SetFocusedItem(-1);
    if (remembered >= 0)
        SetFocusedItem(remembered);
}

void CListCtrlSP::CopySelectedItems(int target) { TransferSelectedItems(target, TRUE); }

void CListCtrlSP::MoveSelectedItems(int target)
{
    TransferSelectedItems(target, FALSE);
    DeleteSelectedItems();
}

int CListCtrlSP::MoveItem(int item, BOOL up)
{
    if (up && item <= 0)
        return 0;
    if (!up && item >= GetItemCount() - 1)
        return item;
    SelectOnly(item);
    MoveSelectedItems(up ? item - 1 : item + 2);
    return up ? item - 1 : item + 1;
}

int CListCtrlSP::MoveFocusedItem(BOOL up, BOOL ensureVisible, BOOL partialOK)
{
    const int focused = GetFocusedItem();
    if (focused < 0)
        return -1;
    const int moved = MoveItem(focused, up);
    SetFocusedItem(-1);
    SetItemState(moved, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    SetFocus();
    if (ensureVisible)
        EnsureVisible(moved, partialOK);
    return moved;
}

// ---- sorting and notifications ------------------------------------------------------------------

namespace {
int CALLBACK SortThunk(LPARAM data1, LPARAM data2, LPARAM sorter)
{
    auto* s = reinterpret_cast<ListCtrlSort*>(sorter);
    return s ? s->Compare(data1, data2) : 0;
}
}  // namespace

BOOL CListCtrlSP::SortItems(ListCtrlSort* sorter)
{
    return CListCtrl::SortItems(SortThunk, reinterpret_cast<DWORD_PTR>(sorter));
}

int CListCtrlSP::ToggleSortColumn(int column, BOOL query)
{
    if (query)
        return m_nSortState;
    m_nSortState = m_nSortState == column + 1 ? -(column + 1) : column + 1;
    return m_nSortState;
}

int CListCtrlSP::GetSortColumn() { return std::abs(m_nSortState) - 1; }

LRESULT CListCtrlSP::NotifyParent(NMHDR* header, UINT code) { return SendNotifyToParent(m_hWnd, header, code); }

LRESULT CListCtrlSP::NotifyDispInfo(NMLVDISPINFOW* info)
{
    if (!info)
        return 0;
    NMLVDISPINFOW copy = *info;
    return NotifyParent(&copy.hdr, LSPN_DISPINFO);
}

// ---- messages -----------------------------------------------------------------------------------

void CListCtrlSP::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags)
{
    if (nChar == 'A' && (::GetKeyState(VK_CONTROL) & 0x8000))
        SelectAllItems(TRUE);
    Default();
    (void)nRepCnt;
    (void)nFlags;
}

void CListCtrlSP::OnEndLabelEdit(NMHDR* header, LRESULT* result)
{
    auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
    *result = 0;
    if (info->item.mask == LVIF_TEXT && info->item.pszText) {
        const CString current = GetItemText(info->item.iItem, info->item.iSubItem);
        if (current != CString(info->item.pszText)) {
            if (CanChangeLabel(info)) {
                *result = 1;
            } else if (CEdit* edit = EditLabel(info->item.iItem)) {
                edit->SetWindowText(info->item.pszText);
            }
        }
    }
    NMLVDISPINFOW copy = *info;
    NotifyParent(&copy.hdr, LSPN_ENDLABELEDIT);
}

BOOL CListCtrlSP::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN &&
        (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_DELETE)) {
        const HWND edit = reinterpret_cast<HWND>(SendMessage(LVM_GETEDITCONTROL));
        if (edit && pMsg->hwnd == edit) {
            ::TranslateMessage(pMsg);
            ::DispatchMessageW(pMsg);
            return TRUE;
        }
    }
    return CListCtrl::PreTranslateMessage(pMsg);
}

LRESULT CListCtrlSP::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const LRESULT result = CListCtrl::WindowProc(message, wParam, lParam);
    if (message == WM_PAINT)
        DrawColumnSeparators();
    return result;
}

void CListCtrlSP::DrawColumnSeparators()
{
    if (m_nSeparatorColumn == 0 || GetViewType() != LVS_REPORT || !m_hWnd)
        return;
    const RECT client = ClientRectOf(m_hWnd);
    HDC dc = ::GetDC(m_hWnd);
    if (!dc)
        return;
    const int count = GetItemCount();
    if (count > 0) {
        RECT last{};
        GetItemRect(count - 1, &last, LVIR_BOUNDS);
        if (last.top < client.bottom && last.bottom < client.bottom) {
            RECT rest{client.left, last.bottom, client.right, client.bottom};
            ::FillRect(dc, &rest, ::GetSysColorBrush(COLOR_WINDOW));
        }
    }
    int headerBottom = 0;
    if (CHeaderCtrl* header = GetHeaderCtrl()) {
        RECT hr{};
        ::GetWindowRect(header->m_hWnd, &hr);
        POINT p{hr.left, hr.bottom};
        ::ScreenToClient(m_hWnd, &p);
        headerBottom = ::IsWindowVisible(header->m_hWnd) ? std::max<LONG>(p.y, 0) : 0;
    }
    int sum = -::GetScrollPos(m_hWnd, SB_HORZ);
    const int columns = GetColumnCount();
    for (int c = 0; c < columns; ++c) {
        sum += GetColumnWidth(c);
        if (sum >= client.right)
            break;
        if (m_nSeparatorColumn == -1 || m_nSeparatorColumn == c + 1) {
            ::MoveToEx(dc, sum - 1, headerBottom, nullptr);
            ::LineTo(dc, sum - 1, client.bottom);
        }
    }
    ::ReleaseDC(m_hWnd, dc);
}

// ---- CListCtrlWithCustomDraw --------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CListCtrlWithCustomDraw, CListCtrlSP)
    ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CListCtrlWithCustomDraw::OnCustomDraw)
    ON_WM_DRAWITEM_REFLECT()
END_MESSAGE_MAP()

void CListCtrlWithCustomDraw::OnCustomDraw(NMHDR* header, LRESULT* result)
{
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
    CDC* dc = CDC::FromHandle(cd->nmcd.hdc);
    const int item = static_cast<int>(cd->nmcd.dwItemSpec);
    const UINT state = cd->nmcd.uItemState;
    const LPARAM data = cd->nmcd.lItemlParam;
    bool postPaint = false, notify = false, skip = false;
    switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        m_pOldItemFont = nullptr;
        m_pOldSubItemFont = nullptr;
        postPaint = WantsPostPaintNotification();
        notify = WantsItemNotifications();
        if (WantsPrePaint())
            skip = PaintControl(dc);
        break;
    case CDDS_POSTPAINT:
        if (WantsPostPaint())
            PaintControlAfter(dc);
        break;
    case CDDS_ITEMPREPAINT: {
        postPaint = WantsItemPostPaintNotification(item, state, data);
        notify = WantsSubItemNotifications(item, state, data);
        cd->clrText = GetItemTextColour(item, state, data);
        cd->clrTextBk = GetItemBackColour(item, state, data);
        if (CFont* font = GetItemFont(item, state, data)) {
            m_pOldItemFont = dc->SelectObject(font);
            postPaint = true;
        }
        if (WantsItemPaint(item, state, data))
            skip = PaintItem(dc, item, state, data);
        break;
    }
    case CDDS_ITEMPOSTPAINT:
        if (m_pOldItemFont) {
            dc->SelectObject(m_pOldItemFont);
            m_pOldItemFont = nullptr;
        }
        if (WantsItemPostPaint())
            PaintItemAfter(dc, item, state, data);
        break;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
        const int sub = cd->iSubItem;
        postPaint = WantsSubItemPostPaintNotification(item, sub, state, data);
        cd->clrText = GetSubItemTextColour(item, sub, state, data);
        cd->clrTextBk = GetSubItemBackColour(item, sub, state, data);
        if (CFont* font = GetSubItemFont(item, sub, state, data)) {
            m_pOldSubItemFont = dc->SelectObject(font);
            postPaint = true;
        }
        if (WantsSubItemPaint(item, sub, state, data))
            skip = PaintSubItem(dc, item, sub, state, data);
        break;
    }
    case CDDS_ITEMPOSTPAINT | CDDS_SUBITEM:
        if (m_pOldSubItemFont) {
            dc->SelectObject(m_pOldSubItemFont);
            m_pOldSubItemFont = nullptr;
        }
        if (WantsSubItemPostPaint())
            PaintSubItemAfter(dc, item, cd->iSubItem, state, data);
        break;
    default:
        break;
    }
    *result = (postPaint ? CDRF_NOTIFYPOSTPAINT : 0) | (notify ? CDRF_NOTIFYITEMDRAW : 0) |
              (skip ? CDRF_SKIPDEFAULT : 0);
}

CString CListCtrlWithCustomDraw::FitCellText(CDC* dc, const CString& text, int width)
{
    auto widthOf = [&](const CString& s) {
        SIZE size{};
        ::GetTextExtentPoint32W(dc->GetSafeHdc(), s, s.GetLength(), &size);
        return static_cast<int>(size.cx);
    };
    if (text.IsEmpty() || widthOf(text) <= width)
        return text;
    for (int n = text.GetLength() - 1; n >= 1; --n) {
        const CString candidate = text.Left(n) + L"...";
        if (widthOf(candidate) <= width)
            return candidate;
    }
    for (int dots = 2; dots >= 0; --dots) {
        const CString candidate = text.Left(1) + CString(L'.', dots);
        if (dots == 0 || widthOf(candidate) <= width)
            return candidate;
    }
    return text.Left(1);
}

void CListCtrlWithCustomDraw::DrawCellIcon(CDC* dc, LVITEMW* cell, RECT* rect)
{
    if (!dc || !cell || !rect || cell->iImage <= 0)
        return;
    CImageList* images = GetImageList(LVSIL_SMALL);
    if (!images || !images->GetSafeHandle())
        return;
    int cx = 0, cy = 0;
    if (!images->GetImageSize(&cx, &cy))
        return;
    const bool blend = (cell->state & LVIS_SELECTED) && ::GetFocus() == m_hWnd;
    const int saved = ::SaveDC(dc->GetSafeHdc());
    ::IntersectClipRect(dc->GetSafeHdc(), rect->left, rect->top, std::min<int>(rect->right, rect->left + cx),
                        std::min<int>(rect->bottom, rect->top + cy));
    ImageList_Draw(images->GetSafeHandle(), cell->iImage, dc->GetSafeHdc(), rect->left, rect->top,
                   blend ? ILD_BLEND50 : ILD_NORMAL);
    ::RestoreDC(dc->GetSafeHdc(), saved);
}

void CListCtrlWithCustomDraw::DrawCellStateIcon(CDC* dc, LVITEMW* cell, RECT* rect)
{
    if (!dc || !cell || !rect)
        return;
    const int number = static_cast<int>((cell->state & LVIS_STATEIMAGEMASK) >> 12);
    if (number <= 0)
        return;
    CImageList* images = GetImageList(LVSIL_STATE);
    if (!images || !images->GetSafeHandle())
        return;
    int cx = 0, cy = 0;
    if (!images->GetImageSize(&cx, &cy))
        return;
    const bool blend = (cell->state & LVIS_SELECTED) && ::GetFocus() == m_hWnd;
    const int saved = ::SaveDC(dc->GetSafeHdc());
    ::IntersectClipRect(dc->GetSafeHdc(), rect->left, rect->top, std::min<int>(rect->right, rect->left + cx),
                        std::min<int>(rect->bottom, rect->top + cy));
    ImageList_Draw(images->GetSafeHandle(), number - 1, dc->GetSafeHdc(), rect->left, rect->top,
                   blend ? ILD_BLEND50 : ILD_NORMAL);
    ::RestoreDC(dc->GetSafeHdc(), saved);
}

void CListCtrlWithCustomDraw::DrawCellText(CDC* dc, LVITEMW* cell, LVCOLUMNW* column, RECT* rect)
{
    if (!dc || !cell || !rect || !cell->pszText || !*cell->pszText || ::IsRectEmpty(rect))
        return;
    UINT align = DT_LEFT;
    if (column) {
        if ((column->fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT)
            align = DT_RIGHT;
        else if ((column->fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER)
            align = DT_CENTER;
    }
    ::DrawTextW(dc->GetSafeHdc(), cell->pszText, -1, rect,
                align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_NOCLIP | DT_END_ELLIPSIS);
}

void CListCtrlWithCustomDraw::DrawRowFocus(CDC* dc, BOOL on, RECT* rect, BOOL focused)
{
    if (dc && rect && on && focused)
        ::DrawFocusRect(dc->GetSafeHdc(), rect);
}

void CListCtrlWithCustomDraw::DrawItem(LPDRAWITEMSTRUCT draw)
{
    if (!draw)
        return;
    const int item = static_cast<int>(draw->itemID);
    ListCtrlLVITEM first;
    first.m_nMask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_STATE;
    first.m_nStateMask = 0xFFFFFFFF;
    if (!first.Fetch(this, item, 0))
        return;
    CDC* dc = CDC::FromHandle(draw->hDC);
    const BOOL hasFocus = ::GetFocus() == m_hWnd;
    const BOOL selected = (first.m_item.state & LVIS_SELECTED) != 0;
    ListRowPaintState st{};
    st.bSelectionShown = selected && (GetStyle() & LVS_SHOWSELALWAYS);
    st.bFocused = hasFocus;
    st.bFocusRect = (first.m_item.state & LVIS_FOCUSED) && hasFocus;
    st.bHighlighted = selected && hasFocus;
    st.bFullRow = (GetExtendedStyle() & LVS_EX_FULLROWSELECT) != 0;
    st.crHighlight = st.bHighlighted ? ::GetSysColor(COLOR_HIGHLIGHT) : ::GetSysColor(COLOR_BTNFACE);
    st.crText = ::GetSysColor(COLOR_WINDOWTEXT);

    RECT bounds{}, label{}, icon{};
    GetItemRect(item, &bounds, LVIR_BOUNDS);
    GetItemRect(item, &label, LVIR_LABEL);
    GetItemRect(item, &icon, LVIR_ICON);
    const int dx = draw->rcItem.left - bounds.left, dy = draw->rcItem.top - bounds.top;
    ::OffsetRect(&bounds, dx, dy);
    ::OffsetRect(&label, dx, dy);
    ::OffsetRect(&icon, dx, dy);

    const int firstColumn = m_bHeaderOrder ? OrderToIndex(0) : 0;
    RECT focusRect = label;
    if (st.bFullRow) {
        focusRect = bounds;
        if (firstColumn == 0 || m_bHeaderOrder)
            focusRect.left = std::min<LONG>(label.left, bounds.left + GetColumnWidth(firstColumn));
    }
    const COLORREF back = GetBkColor();
    HBRUSH highlight = ::CreateSolidBrush(st.crHighlight);
    HBRUSH background = ::CreateSolidBrush(back);
    int x = bounds.left;
    for (int position = 0;; ++position) {
        const int column = OrderToIndex(position);
        LVCOLUMNW col{};
        col.mask = LVCF_FMT | LVCF_WIDTH;
        if (column < 0 || !GetColumn(column, &col))
            break;
        ListCtrlLVITEM cell;
        if (!cell.Fetch(this, item, column))
            break;
        cell.m_item.state = first.m_item.state;
        const bool isFirst = position == 0;
        RECT cellRect{x, bounds.top, x + col.cx, bounds.bottom};
        x += col.cx;
        RECT textRect = cellRect;
        if (isFirst) {
            textRect = label;
            textRect.right = cellRect.right;
            textRect.left += 2;
            textRect.right -= column == 0 ? 2 : 6;
        } else {
            ::InflateRect(&textRect, -6, 0);
        }
        const CString fitted = FitCellText(dc, cell.m_item.pszText ? cell.m_item.pszText : L"",
                                           textRect.right - textRect.left);
        if (PaintCellOverride(dc, &cell.m_item, &col, &textRect, &st))
            continue;
        const bool rowHighlighted = st.bHighlighted || st.bSelectionShown;
        ::SetBkColor(draw->hDC, back);
        ::SetTextColor(draw->hDC, st.crText);
        if (st.bFullRow && rowHighlighted) {
            ::FillRect(draw->hDC, &cellRect, highlight);
            ::SetBkColor(draw->hDC, st.crHighlight);
            ::SetTextColor(draw->hDC, ::GetSysColor(COLOR_HIGHLIGHTTEXT));
        } else {
            ::FillRect(draw->hDC, &cellRect, background);
            if (isFirst && rowHighlighted) {
                SIZE size{};
                ::GetTextExtentPoint32W(draw->hDC, fitted, fitted.GetLength(), &size);
                RECT mark = label;
                const int align = (col.fmt & LVCFMT_JUSTIFYMASK);
                if (align == LVCFMT_RIGHT) {
                    mark.left = mark.right - (size.cx + 8);
                } else if (align == LVCFMT_CENTER) {
                    const int w = size.cx + 12;
                    mark.left = label.left + ((label.right - label.left) - w) / 2;
                    mark.right = mark.left + w;
                } else {
                    mark.right = mark.left + size.cx + 8;
                }
                ::IntersectRect(&mark, &mark, &label);
                ::FillRect(draw->hDC, &mark, highlight);
                ::SetBkColor(draw->hDC, st.crHighlight);
                ::SetTextColor(draw->hDC, ::GetSysColor(COLOR_HIGHLIGHTTEXT));
            }
        }
        if (isFirst) {
            RECT stateRect{bounds.left + 4, bounds.top, icon.left - 1, bounds.bottom};
            DrawCellStateIcon(dc, &cell.m_item, &stateRect);
            DrawCellIcon(dc, &cell.m_item, &icon);
        }
        WCHAR buffer[1024] = {};
        wcsncpy(buffer, fitted, 1023);
        cell.m_item.pszText = buffer;
        DrawCellText(dc, &cell.m_item, &col, &textRect);
    }
    ::DeleteObject(highlight);
    ::DeleteObject(background);
    DrawRowFocus(dc, st.bFocusRect, &focusRect, st.bFocused);
}

// ---- ListCtrlWithData2 --------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(ListCtrlWithData2, CListCtrlWithCustomDraw)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_NOTIFY_REFLECT(LVN_INSERTITEM, &ListCtrlWithData2::OnInsertItem)
    ON_NOTIFY_REFLECT(LVN_DELETEITEM, &ListCtrlWithData2::OnDeleteItem)
END_MESSAGE_MAP()

void* ListCtrlWithData2::MakeItemData(int) { return nullptr; }
void ListCtrlWithData2::FreeItemData(int, LPARAM) {}

void ListCtrlWithData2::OnItemTransferred(LVITEMW* item, LVITEMW* old, BOOL copy)
{
    if (!item || !old)
        return;
    if (!copy) {
        // The record goes with the new row: the old row, deleted next, frees nothing.
        SetItemData(old->iItem, 0);
        return;
    }
    if (!item->lParam)
        return;
    // The copy may not share its source's record. MakeItemData sees the copy's row still
    // carrying the source's record, from which it can make the copy's own.
    void* record = MakeItemData(item->iItem);
    if (record) {
        SetItemDataRecord(item->iItem, record);
        item->lParam = reinterpret_cast<LPARAM>(record);
        return;
    }
    SetItemData(item->iItem, 0);
    DeleteItem(item->iItem);
}

LRESULT ListCtrlWithData2::SetModified(BOOL modified)
{
    m_bModified = modified;
    NMLSPMODIFIED record{};
    record.bModified = static_cast<DWORD>(modified);
    return NotifyParent(&record.hdr, LSPN_SETMODIFIED);
}

BOOL ListCtrlWithData2::SetItemDataRecord(int item, void* record)
{
    LVITEMW lv{};
    lv.mask = LVIF_PARAM;
    lv.iItem = item;
    lv.lParam = reinterpret_cast<LPARAM>(record);
    return SetItem(&lv);
}

BOOL ListCtrlWithData2::CreateItemData(int item)
{
    if (item == -1)
        return FALSE;
    void* record = MakeItemData(item);
    if (!record)
        return FALSE;
    SetItemDataRecord(item, record);
    return TRUE;
}

void ListCtrlWithData2::DeleteAllItemsNotify()
{
    DeleteAllItems();
    NMLISTVIEW record{};
    NotifyParent(&record.hdr, LSPN_DELETEALLITEMS);
}

int ListCtrlWithData2::OnCreate(LPCREATESTRUCT)
{
    return Default() == -1 ? -1 : 0;
}

void ListCtrlWithData2::OnDestroy() { Default(); }

void ListCtrlWithData2::OnInsertItem(NMHDR* header, LRESULT* result)
{
    *result = 0;
    NMLISTVIEW copy = *reinterpret_cast<NMLISTVIEW*>(header);
    NotifyParent(&copy.hdr, LSPN_INSERTITEM);
    SetModified(TRUE);
}

void ListCtrlWithData2::OnDeleteItem(NMHDR* header, LRESULT* result)
{
    *result = 0;
    auto* nm = reinterpret_cast<NMLISTVIEW*>(header);
    const LPARAM data = nm->lParam;
    if (data)
        FreeItemData(nm->iItem, data);
    NMLISTVIEW copy = *nm;
    NotifyParent(&copy.hdr, LSPN_DELETEITEM);
    SetModified(TRUE);
}

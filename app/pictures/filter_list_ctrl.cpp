#include "app/pictures/filter_list_ctrl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/base/registered_messages.h"
#include "app/resources/pictures_ids.h"

BEGIN_MESSAGE_MAP(CFilterListCtrl, CListCtrl)
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_TIMER()
    ON_NOTIFY_REFLECT(LVN_BEGINDRAG, &CFilterListCtrl::OnBeginDrag)
END_MESSAGE_MAP()

CFilterListCtrl::~CFilterListCtrl() {
    delete m_pDragImage;
    m_pDragImage = nullptr;
}

void CFilterListCtrl::PreSubclassWindow() {
    CListCtrl::PreSubclassWindow();
    // The on/off pictures: image 0 off, image 1 on.
    m_imageList.Create(kPictureWidth, 14, ILC_COLOR24 | ILC_MASK, 0, 2);
    if (m_bmpOff.LoadBitmap(IDB_FILTER_OFF)) m_imageList.Add(&m_bmpOff, CLR_NONE);
    if (m_bmpOn.LoadBitmap(IDB_FILTER_ON)) m_imageList.Add(&m_bmpOn, CLR_NONE);
    SetImageList(&m_imageList, LVSIL_SMALL);

    InsertColumn(0, L"");
    ModifyStyle(LVS_TYPEMASK, LVS_REPORT);
    SetColumnWidth(0, 300);
    SetExtendedStyle(LVS_EX_FULLROWSELECT);
    SendMessage(WM_SETREDRAW, TRUE);

    // The control's font at 12 pixels, the height's sign kept; a height of 0 has no sign to
    // keep (and nothing to divide by), so it becomes 12.
    LOGFONTW lf{};
    CFont* font = GetFont();
    if (!font || !font->GetLogFont(&lf)) ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    lf.lfHeight = lf.lfHeight == 0 ? kFontHeight : kFontHeight * lf.lfHeight / std::abs(static_cast<int>(lf.lfHeight));
    if (m_font.CreateFontIndirect(&lf)) SetFont(&m_font);
}

int CFilterListCtrl::GetRowImage(int row) const {
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    return GetItem(&item) ? item.iImage : -1;
}

void CFilterListCtrl::Attach(IFilterMovie* title, std::vector<CDigitalFilter*>* filters) {
    m_pTitle = title;
    m_pFilters = filters;
    m_nRowCount = 0;
    DeleteAllItems();
    if (!filters) return;
    for (CDigitalFilter* entry : *filters) AddRow(entry);
}

void CFilterListCtrl::InsertRow(int row, CDigitalFilter* entry) {
    const CString name(entry->GetName().c_str());
    InsertItem(row, name, entry->info->enabled ? 1 : 0);
    SetItemData(row, reinterpret_cast<DWORD_PTR>(entry));
}

void CFilterListCtrl::SelectRow(int row) {
    SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void CFilterListCtrl::AddRow(CDigitalFilter* entry) {
    if (!entry || !entry->info) return;
    InsertRow(m_nRowCount, entry);
    SelectRow(0);
    SendMessage(WM_SETREDRAW, TRUE);
    ++m_nRowCount;
    CRect client;
    GetClientRect(&client);
    SetColumnWidth(0, client.Width());
}

void CFilterListCtrl::Notify(WPARAM wParam, LPARAM lParam) {
    if (CWnd* parent = GetParent()) parent->SendMessage(UWM_FILTER_LIST_CHANGE, wParam, lParam);
}

void CFilterListCtrl::MoveEntry(int from, int to) {
    CDigitalFilter* entry = reinterpret_cast<CDigitalFilter*>(GetItemData(from));
    DeleteItem(from);
    if (m_pFilters && from < int(m_pFilters->size())) m_pFilters->erase(m_pFilters->begin() + from);
    const int count = m_pFilters ? int(m_pFilters->size()) : GetItemCount();
    to = std::clamp(to, 0, count);
    if (m_pFilters) m_pFilters->insert(m_pFilters->begin() + to, entry);
    InsertRow(to, entry);
    RedrawItems(to, to);
}

void CFilterListCtrl::MoveUp() {
    const int s = GetSelectedRow();
    if (s <= 0) {
        SelectRow(0);
        return;
    }
    MoveEntry(s, s - 1);
    SelectRow(s - 1);
    SendMessage(WM_SETREDRAW, TRUE);
    Invalidate();
}

void CFilterListCtrl::MoveDown() {
    const int s = GetSelectedRow();
    if (s < 0 || s >= GetItemCount() - 1) {
        SelectRow(0);
        return;
    }
    MoveEntry(s, s + 1);
    SelectRow(s + 1);
    SendMessage(WM_SETREDRAW, TRUE);
    Invalidate();
}

void CFilterListCtrl::UpdateEntries(const DIGITALFILTERINFO* record) {
    if (!record) return;
    for (int row = 0; row < GetItemCount(); ++row) {
        auto* entry = reinterpret_cast<CDigitalFilter*>(GetItemData(row));
        if (!entry || !entry->info || entry->info->kind != record->kind) continue;
        entry->info->enabled = record->enabled;
        SetItem(row, 0, LVIF_IMAGE, nullptr, record->enabled ? 1 : 0, 0, 0, 0);
        if (entry->info != record) std::memcpy(entry->info, record, sizeof(DIGITALFILTERINFO));
        SetItemData(row, reinterpret_cast<DWORD_PTR>(entry));
        RedrawItems(row, row);
    }
}

void CFilterListCtrl::OnLButtonDown(UINT, CPoint point) {
    // While the movie plays the list takes no clicks at all, not even to select.
    if (m_pTitle && m_pTitle->IsPlaying()) return;
    const int row = HitTest(point);
    if (row >= 0) {
        CRect bounds;
        GetItemRect(row, &bounds, LVIR_BOUNDS);
        bounds.right = bounds.left + kPictureWidth;
        auto* entry = reinterpret_cast<CDigitalFilter*>(GetItemData(row));
        if (bounds.PtInRect(point) && entry && entry->info) {
            entry->info->enabled = entry->info->enabled ? 0 : 1;
            SetItem(row, 0, LVIF_IMAGE, nullptr, entry->info->enabled, 0, 0, 0);
            SetItemData(row, reinterpret_cast<DWORD_PTR>(entry));
            RedrawItems(row, row);
            Notify(1, reinterpret_cast<LPARAM>(entry));
            if (m_pTitle) m_pTitle->SetModified();
        }
    }
    Default();
}

void CFilterListCtrl::OnBeginDrag(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    if (m_bDragging) return;
    const auto* info = reinterpret_cast<const NMLISTVIEW*>(pNMHDR);
    m_bDragging = TRUE;
    m_nDragIndex = info->iItem;
    CPoint origin;
    GetItemPosition(m_nDragIndex, &origin);
    delete m_pDragImage;
    m_pDragImage = CreateDragImage(m_nDragIndex, &origin);
    m_ptGrab = CPoint(info->ptAction.x - origin.x, info->ptAction.y - origin.y);
    if (m_pDragImage) {
        m_pDragImage->BeginDrag(0, CPoint(0, 0));
        CImageList::DragEnter(this, origin);
    }
    m_pDragEntry = reinterpret_cast<CDigitalFilter*>(GetItemData(m_nDragIndex));
    SetCapture();
    SetTimer(kDragTimer, kDragTimerMs, nullptr);
}

void CFilterListCtrl::OnMouseMove(UINT, CPoint point) {
    if (m_bDragging && m_pDragImage) {
        CRect client;
        GetClientRect(&client);
        if (point.y <= client.top) {
            CImageList::DragShowNolock(FALSE);
            Scroll(CSize(0, -kScrollStep));
            InvalidateRect(CRect(client.left, client.top, client.right, client.top + 30));
            m_bAutoScrolled = TRUE;
        } else if (point.y >= client.bottom) {
            CImageList::DragShowNolock(FALSE);
            Scroll(CSize(0, kScrollStep));
            InvalidateRect(CRect(client.left, client.bottom - 30, client.right, client.bottom));
            m_bAutoScrolled = TRUE;
            CImageList::DragShowNolock(TRUE);
        }
        CImageList::DragMove(CPoint(point.x - m_ptGrab.x, point.y - m_ptGrab.y));
    }
    Default();
}

void CFilterListCtrl::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent == kDragTimer && m_bDragging && m_pDragImage && m_bAutoScrolled) {
        CImageList::DragShowNolock(FALSE);
        SendMessage(WM_SETREDRAW, TRUE);
        m_bAutoScrolled = FALSE;
        CImageList::DragShowNolock(TRUE);
    }
    Default();
}

void CFilterListCtrl::OnLButtonUp(UINT, CPoint point) {
    if (!m_bDragging) {
        Default();
        return;
    }
    m_bDragging = FALSE;
    ReleaseCapture();
    if (m_pDragImage) {
        const int target = HitTest(point);
        CRect client;
        GetClientRect(&client);
        bool moved = false;
        if (target >= 0) {
            MoveEntry(m_nDragIndex, target);
            moved = true;
        } else if (client.PtInRect(point)) {
            // Below the last row: to the end.
            MoveEntry(m_nDragIndex, GetItemCount());
            moved = true;
        }
        if (moved) {
            SendMessage(WM_SETREDRAW, TRUE);
            Invalidate();
            Notify(0, 0);
            if (m_pTitle) m_pTitle->SetModified();
        }
        CImageList::DragShowNolock(FALSE);
        CImageList::DragLeave(this);
        CImageList::EndDrag();
        delete m_pDragImage;
        m_pDragImage = nullptr;
    }
    KillTimer(kDragTimer);
    Default();
}

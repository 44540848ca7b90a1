// The tree-view base (see tree_ctrl_sp.h).
#include "app/ui/tree_ctrl_sp.h"

#include <cwchar>

#include "app/ui/ui_util.h"

BEGIN_MESSAGE_MAP(CTreeCtrlSP, CTreeCtrl)
    ON_NOTIFY_REFLECT(TVN_ENDLABELEDITW, &CTreeCtrlSP::OnEndLabelEdit)
END_MESSAGE_MAP()

BOOL CTreeCtrlSP::CanChangeLabel(NMTVDISPINFOW*) { return TRUE; }
BOOL CTreeCtrlSP::OnOleDrop(COleDataObject*, DROPEFFECT, CPoint) { return FALSE; }
DROPEFFECT CTreeCtrlSP::OnOleDragEnter(COleDataObject*, DWORD, CPoint) { return DROPEFFECT_NONE; }
void CTreeCtrlSP::OnOleDragLeave() {}
DROPEFFECT CTreeCtrlSP::OnOleDragOver(COleDataObject*, DWORD, CPoint) { return DROPEFFECT_NONE; }
DROPEFFECT CTreeCtrlSP::OnOleDragScroll(DWORD, CPoint) { return DROPEFFECT_NONE; }

LRESULT CTreeCtrlSP::NotifyParent(NMHDR* header, UINT code) { return SendNotifyToParent(m_hWnd, header, code); }

BOOL CTreeCtrlSP::GetItemInfo(HTREEITEM item, TVITEMW* out, WCHAR* buffer, int capacity)
{
    if (!out)
        return FALSE;
    out->mask = 0x7F;
    out->hItem = item;
    out->stateMask = 0xFFFFFFFF;
    out->pszText = buffer;
    out->cchTextMax = capacity;
    if (buffer && capacity > 0)
        buffer[0] = 0;
    return GetItem(out);
}

BOOL CTreeCtrlSP::LimitEditText(int limit)
{
    const HWND edit = EditWindow();
    if (!edit)
        return FALSE;
    ::SendMessageW(edit, EM_LIMITTEXT, static_cast<WPARAM>(limit), 0);
    return TRUE;
}

BOOL CTreeCtrlSP::SetItemHasChildren(HTREEITEM item, BOOL has)
{
    if (!item)
        return FALSE;
    TVITEMW tv{};
    tv.mask = TVIF_CHILDREN | TVIF_HANDLE;
    tv.hItem = item;
    tv.cChildren = has ? 1 : 0;
    return SetItem(&tv);
}

BOOL CTreeCtrlSP::IsItemInSubtree(HTREEITEM item, HTREEITEM root)
{
    if (!root)
        return FALSE;
    for (HTREEITEM h = item; h; h = GetParentItem(h))
        if (h == root)
            return TRUE;
    return FALSE;
}

HTREEITEM CTreeCtrlSP::GetNextSiblingN(HTREEITEM item, int n)
{
    HTREEITEM h = item;
    for (int i = 0; h && i < n; ++i)
        h = GetNextSiblingItem(h);
    return h;
}

HTREEITEM CTreeCtrlSP::GetVisibleInSubtree(HTREEITEM root, HTREEITEM start, int n)
{
    HTREEITEM last = start;
    int index = 0;
    for (HTREEITEM h = start ? GetNextVisibleItem(start) : nullptr; h; h = GetNextVisibleItem(h)) {
        if (root && !IsItemInSubtree(h, root))
            break;
        if (n >= 0 && index == n)
            return h;
        last = h;
        ++index;
    }
    return n < 0 ? last : nullptr;
}

BOOL CTreeCtrlSP::GetSiblingIndex(HTREEITEM first, HTREEITEM item, int* index)
{
    int steps = 0;
    for (HTREEITEM h = first; h; h = GetNextSiblingItem(h), ++steps)
        if (h == item) {
            if (index)
                *index = steps;
            return TRUE;
        }
    return FALSE;
}

int CTreeCtrlSP::GetChildCount(HTREEITEM item)
{
    int count = 0;
    for (HTREEITEM h = FirstChildOf(item); h; h = GetNextSiblingItem(h))
        ++count;
    return count;
}

BOOL CTreeCtrlSP::DeleteChildren(HTREEITEM item)
{
    HTREEITEM child = GetChildItem(item);
    if (!child)
        return FALSE;
    while (child) {
        HTREEITEM next = GetNextSiblingItem(child);
        CTreeCtrl::DeleteItem(child);
        child = next;
    }
    return TRUE;
}

BOOL CTreeCtrlSP::FindInSubtrees(HTREEITEM start, HTREEITEM item)
{
    for (HTREEITEM h = start; h; h = GetNextSiblingItem(h)) {
        if (h == item)
            return TRUE;
        if (HTREEITEM child = GetChildItem(h); child && FindInSubtrees(child, item))
            return TRUE;
    }
    return FALSE;
}

BOOL CTreeCtrlSP::ItemExists(HTREEITEM item) { return item && FindInSubtrees(GetRootItem(), item); }

DWORD_PTR CTreeCtrlSP::GetItemDataChecked(HTREEITEM item) { return ItemExists(item) ? GetItemData(item) : 0; }

BOOL CTreeCtrlSP::DeleteAllItems()
{
    m_bDeletingAll = TRUE;
    const BOOL done = CTreeCtrl::DeleteAllItems();
    m_bDeletingAll = FALSE;
    return done;
}

void CTreeCtrlSP::OnEndLabelEdit(NMHDR* header, LRESULT* result)
{
    auto* info = reinterpret_cast<NMTVDISPINFOW*>(header);
    *result = FALSE;
    // Only a plain text edit counts; a cancelled edit carries no text.
    if (info->item.mask != TVIF_TEXT || !info->item.pszText)
        return;
    if (GetItemText(info->item.hItem) == CString(info->item.pszText))
        return;
    if (CanChangeLabel(info)) {
        *result = TRUE;
        // The parent hears of it while the item still shows the old label.
        NMTREEVIEWW record{};
        record.itemNew = info->item;
        NotifyParent(&record.hdr, TVN_SP_LABELCHANGED);
        return;
    }
    // Refused: the editor opens again on the item, holding the refused text.
    const CString refused(info->item.pszText);
    if (CEdit* edit = EditLabel(info->item.hItem))
        edit->SetWindowText(refused);
}

BOOL CTreeCtrlSP::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE)) {
        const HWND edit = EditWindow();
        if (edit && pMsg->hwnd == edit) {
            ::TranslateMessage(pMsg);
            ::DispatchMessageW(pMsg);
            return TRUE;
        }
    }
    return CTreeCtrl::PreTranslateMessage(pMsg);
}

// ---- CTreeCtrlSPDropTarget ------------------------------------------------------------------

BOOL CTreeCtrlSPDropTarget::Register(CTreeCtrlSP* tree)
{
    if (m_bRegistered || !tree)
        return FALSE;
    m_pTree = tree;
    return COleDropTargetSP::Register(tree);
}

BOOL CTreeCtrlSPDropTarget::IsMine(CWnd* wnd) const
{
    return wnd && m_pTree && wnd->m_hWnd && wnd->m_hWnd == m_pTree->m_hWnd;
}

DROPEFFECT CTreeCtrlSPDropTarget::OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keys, CPoint point)
{
    return IsMine(wnd) ? m_pTree->OnOleDragEnter(data, keys, point) : DROPEFFECT_NONE;
}

DROPEFFECT CTreeCtrlSPDropTarget::OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keys, CPoint point)
{
    return IsMine(wnd) ? m_pTree->OnOleDragOver(data, keys, point) : DROPEFFECT_NONE;
}

BOOL CTreeCtrlSPDropTarget::OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point)
{
    return IsMine(wnd) ? m_pTree->OnOleDrop(data, effect, point) : FALSE;
}

void CTreeCtrlSPDropTarget::OnDragLeave(CWnd* wnd)
{
    if (IsMine(wnd))
        m_pTree->OnOleDragLeave();
}

DROPEFFECT CTreeCtrlSPDropTarget::OnDragScroll(CWnd* wnd, DWORD keys, CPoint point)
{
    return IsMine(wnd) ? m_pTree->OnOleDragScroll(keys, point) : DROPEFFECT_NONE;
}

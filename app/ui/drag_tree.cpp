// The drag trees (see drag_tree.h).
#include "app/ui/drag_tree.h"

#include <new>

#include "app/ui/skin_sheet.h"
#include "app/ui/ui_util.h"

namespace {

constexpr int kLabelBuffer = 260;

}  // namespace

// ---- CDragTree: messages ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDragTree, CTreeCtrlSP)
    ON_WM_CREATE()
    ON_WM_TIMER()
    ON_WM_KEYDOWN()
    ON_WM_MOUSEMOVE()
    ON_NOTIFY_REFLECT(TVN_DELETEITEMW, &CDragTree::OnDeleteItem)
END_MESSAGE_MAP()

CDragTree::~CDragTree()
{
    // An image is left here only when the tree goes in the middle of a drag; CancelDrag deletes it
    // otherwise.
    if (m_pDragImage) {
        m_pDragImage->DeleteImageList();
        delete m_pDragImage;
        m_pDragImage = nullptr;
    }
    m_stateImages.DeleteImageList();
}

LRESULT CDragTree::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // In a dialog, Escape would normally be taken as a dialog key. Asking for all keys during a
    // drag brings it to OnKeyDown, which cancels the drag.
    if (message == WM_GETDLGCODE && m_bDragging)
        return DLGC_WANTALLKEYS;
    return CTreeCtrlSP::WindowProc(message, wParam, lParam);
}

int CDragTree::OnCreate(LPCREATESTRUCT) { return Default() == -1 ? -1 : 0; }

// Takes only the tree's own scroll timer; other timers, such as those the control sets for itself,
// go on to it.
void CDragTree::OnTimer(UINT_PTR id)
{
    if (id == TREE_AUTOSCROLL_TIMER) {
        AutoScrollStep();
        return;
    }
    Default();
}

void CDragTree::OnKeyDown(UINT nChar, UINT, UINT)
{
    // Escape ends the drag through the same two steps as EndDrag, but without a drop. The button
    // release that follows finds m_bDragging FALSE and does nothing.
    if (nChar == VK_ESCAPE && m_bDragging) {
        CancelDrag();
        OnDragEnd();
    } else if (nChar == VK_SPACE && m_bCheckKeys) {
        HTREEITEM selected = GetSelectedItem();
        OnToggleCheck(selected, selected ? GetCheckState(selected) : 0);
    }
    Default();
}

// During a drag the lock window is the tree where the drag began. With a client point (10, 10) at
// screen (213, 215) and a window rectangle starting at (200, 200), the result is (13, 15), so
// borders are accounted for.
CPoint CDragTree::LockPoint(CPoint client) const
{
    // The drag image is placed relative to the lock window's outer rectangle.
    const HWND lock = m_pDragSource ? m_pDragSource->m_hWnd : m_hWnd;
    POINT screen{client.x, client.y};
    ::ClientToScreen(m_hWnd, &screen);
    RECT window{};
    ::GetWindowRect(lock, &window);
    return CPoint(screen.x - window.left, screen.y - window.top);
}

// While a drag runs, each move shifts the image, finds the new target and starts or stops the
// scrolling. Over empty space m_hDropTarget keeps its last value, so a release there still drops
// on the last item passed.
void CDragTree::OnMouseMove(UINT flags, CPoint point)
{
    if (m_bDragging) {
        if (m_pDragImage)
            CImageList::DragMove(LockPoint(point));
        UINT hitFlags = 0;
        HTREEITEM item = HitTest(point, &hitFlags);
        if (item) {
            // The handler may replace the item by another one; the replacement is what gets
            // highlighted and remembered as the target.
            OnDragOverItem(&item, flags, point);
            if (m_pDragImage)
                CImageList::DragLeave(m_pDragSource);
            // Changing the highlight repaints rows, so the drag image is taken away before it and
            // shown again after it; otherwise it would be caught in the painting.
            SelectDropTarget(item);
            m_hDropTarget = item;
            if (m_pDragImage)
                CImageList::DragEnter(m_pDragSource, LockPoint(point));
        } else {
            OnDragOverNothing(flags, point);
        }
        RECT client{};
        GetClientRect(&client);
        if (::PtInRect(&client, POINT{point.x, point.y}))
            StopAutoScroll();
        else
            StartAutoScroll();
    }
    Default();
}

void CDragTree::OnDeleteItem(NMHDR* header, LRESULT* result)
{
    *result = 0;
    auto* nm = reinterpret_cast<NMTREEVIEWW*>(header);
    // The parent gets a copy of the record, so the control's own notification is left untouched.
    NMTREEVIEWW forwarded = *nm;
    *result = NotifyParent(&forwarded.hdr, TVN_SP_DELETEITEM);
    // The item's data is freed only after the parent has been told, so the parent can still use it
    // in its handler.
    OnItemDeleted(nm->itemOld.hItem, nm->itemOld.lParam);
}

// Handles Return and Escape for the label edit box itself and dispatches them at once, so that a
// surrounding dialog does not take them as its default or cancel button.
BOOL CDragTree::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE)) {
        const HWND edit = EditWindow();
        if (edit && pMsg->hwnd == edit) {
            // Tells GetEditedLabel to use m_strEditText. Return stores the typed text there first;
            // after Escape it still holds the old label from RememberLabel, so the label counts as
            // unchanged.
            m_bEditEndedByKey = TRUE;
            if (pMsg->wParam == VK_RETURN) {
                const int length = ::GetWindowTextLengthW(edit);
                CString text;
                ::GetWindowTextW(edit, text.GetBuffer(length + 1), length + 1);
                text.ReleaseBuffer();
                m_strEditText = text;
            }
            ::TranslateMessage(pMsg);
            ::DispatchMessageW(pMsg);
            return TRUE;
        }
    }
    return CTreeCtrlSP::PreTranslateMessage(pMsg);
}

// ---- CDragTree: notifications and items ---------------------------------------------------------

LRESULT CDragTree::NotifyItem(UINT code, HTREEITEM item, HTREEITEM oldItem, UINT action)
{
    // The record and both label buffers live only for the length of this call, so a receiver must
    // copy what it wants to keep. Without an old item, itemOld stays zeroed.
    WCHAR newText[kLabelBuffer] = {};
    WCHAR oldText[kLabelBuffer] = {};
    NMTREEVIEWW record{};
    record.action = action;
    GetItemInfo(item, &record.itemNew, newText, kLabelBuffer);
    if (oldItem)
        GetItemInfo(oldItem, &record.itemOld, oldText, kLabelBuffer);
    return NotifyParent(&record.hdr, code);
}

// The notice goes out while the item still exists. The move and copy code calls
// CTreeCtrl::DeleteItem instead, so that removing a source or a failed copy is not announced as a
// deletion about to happen.
BOOL CDragTree::DeleteItem(HTREEITEM item)
{
    if (!item)
        return FALSE;
    NotifyItem(TVN_SP_DELETINGITEM, item);
    return CTreeCtrl::DeleteItem(item);
}

// Here the copy simply gets the same value; a tree that owns data behind it has to override this
// for copies that are not moves.
LPARAM CDragTree::CopyItemData(HTREEITEM, LPARAM data, BOOL) { return data; }

// Copies the item under the parent and then its children by recursion. The result is TRUE even
// when the insertion failed; a caller sees that by the null in newItem. The parent must not be the
// source or lie below it, because the copy would then join the children that are being walked.
// EndDrag refuses such targets.
BOOL CDragTree::CopyItem(HTREEITEM source, HTREEITEM parent, HTREEITEM* newItem, BOOL move)
{
    // At most 259 characters of the label are copied; the state bits are not.
    WCHAR text[kLabelBuffer] = {};
    TVITEMW from{};
    GetItemInfo(source, &from, text, kLabelBuffer);
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent ? parent : TVI_ROOT;
    insert.hInsertAfter = m_hInsertAfter;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    insert.item.pszText = text;
    insert.item.iImage = from.iImage;
    insert.item.iSelectedImage = from.iSelectedImage;
    // CopyItemData may set m_bCopyIncomplete; the item is inserted all the same, and the caller
    // decides what becomes of the copy.
    insert.item.lParam = CopyItemData(source, from.lParam, move);
    HTREEITEM copy = InsertItem(&insert);
    if (newItem)
        *newItem = copy;
    if (!copy)
        return TRUE;
    // Of the state, only the state image, which holds the check state, is carried over.
    SetItemState(copy, from.state & TVIS_STATEIMAGEMASK, TVIS_STATEIMAGEMASK);
    if (move) {
        // Each child is deleted once it is copied, so the first child is always the next one to
        // take. AfterCopyItem has to come before the deletion: it detaches the data, which the
        // copy now holds and the deletion would otherwise free.
        while (HTREEITEM child = GetChildItem(source)) {
            BeforeCopyChild(child, copy, TRUE);
            CopyItem(child, copy, nullptr, TRUE);
            AfterCopyItem(child, copy, TRUE);
            CTreeCtrl::DeleteItem(child);
        }
    } else {
        for (HTREEITEM child = GetChildItem(source); child; child = GetNextSiblingItem(child)) {
            BeforeCopyChild(child, copy, FALSE);
            CopyItem(child, copy, nullptr, FALSE);
            AfterCopyItem(child, copy, FALSE);
        }
    }
    return TRUE;
}

// Ends in one of three ways: an incomplete copy is deleted and reported as null, a move deletes
// the source and sends TVN_SP_ITEMMOVED, and a copy sends TVN_SP_ITEMCOPIED with the source as the
// old item.
void CDragTree::MoveItem(HTREEITEM source, HTREEITEM parent, HTREEITEM* result, BOOL move)
{
    HTREEITEM copy = nullptr;
    // Reset for each run, since CopyItemData only ever sets it.
    m_bCopyIncomplete = FALSE;
    CopyItem(source, parent, &copy, move);
    if (!move && m_bCopyIncomplete && copy) {
        // A copy whose items could not all get data of their own is taken back.
        CTreeCtrl::DeleteItem(copy);
        copy = nullptr;
    } else if (move) {
        // The source's data went with the copy, as its children's did.
        AfterCopyItem(source, copy, TRUE);
        CTreeCtrl::DeleteItem(source);
        NotifyItem(TVN_SP_ITEMMOVED, copy);
    } else if (copy) {
        NotifyItem(TVN_SP_ITEMCOPIED, copy, source);
    }
    if (result)
        *result = copy;
}

// ---- CDragTree: dragging ------------------------------------------------------------------------

BOOL CDragTree::BeginDrag(NMHDR* header, LRESULT* result)
{
    if (!m_bDragEnabled)
        return FALSE;
    *result = 0;
    m_pDragSource = this;
    HTREEITEM item = reinterpret_cast<NMTREEVIEWW*>(header)->itemNew.hItem;
    // The item under the pointer may be replaced by the ancestor that is to be dragged in its
    // place; FALSE means that nothing here can be dragged.
    if (!FindContainerItem(&item))
        return FALSE;
    POINT cursor{};
    ::GetCursorPos(&cursor);
    ::ScreenToClient(m_hWnd, &cursor);
    const CPoint point(cursor.x, cursor.y);
    // StopAutoScroll puts this cursor back when the pointer returns to the tree or the drag ends.
    m_hSavedCursor = ::GetCursor();
    m_bDragging = TRUE;
    m_hDragItem = item;
    m_hDropTarget = nullptr;
    // The image may be null; the drag then runs without one, and each later use tests the pointer.
    m_pDragImage = CreateDragImage(item);
    SelectItem(item);
    SelectDropTarget(item);
    if (m_pDragImage) {
        CImageList::DragShowNolock(TRUE);
        m_pDragImage->SetDragCursorImage(0, CPoint(0, 0));
        m_pDragImage->BeginDrag(0, CPoint(0, 0));
        CImageList::DragMove(LockPoint(point));
        CImageList::DragEnter(m_pDragSource, LockPoint(point));
    }
    // With the capture, moves and the button release reach the tree even outside its window. The
    // focus is needed as well, so that Escape arrives here; CancelDrag gives it back.
    SetCapture();
    m_hPrevFocus = ::SetFocus(m_hWnd);
    m_pPrevFocus = m_hPrevFocus ? CWnd::FromHandle(m_hPrevFocus) : nullptr;
    return TRUE;
}

// Undoes what BeginDrag set up, for a cancelled drag as well as for a drop. It leaves m_hDragItem
// and m_hDropTarget alone, because EndDrag still needs them afterwards.
void CDragTree::CancelDrag()
{
    if (m_pDragImage) {
        CImageList::DragLeave(m_pDragSource);
        CImageList::EndDrag();
        m_pDragImage->DeleteImageList();
        delete m_pDragImage;
        m_pDragImage = nullptr;
    }
    StopAutoScroll();
    // The capture is released only if this tree still has it; another window may have taken it
    // meanwhile.
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    m_bDragging = FALSE;
    SelectDropTarget(nullptr);
    if (m_hPrevFocus && ::IsWindow(m_hPrevFocus))
        ::SetFocus(m_hPrevFocus);
}

// Called on a button release, also when no drag is running. TRUE means that the drop was handed to
// OnDropItem, whose own result is not passed on. OnDragEnd runs in each outcome of a drag.
BOOL CDragTree::EndDrag()
{
    if (!m_bDragging)
        return FALSE;
    // This must be read before CancelDrag, because StopAutoScroll sets m_bCursorInside back to
    // TRUE.
    const BOOL inside = m_bCursorInside;
    CancelDrag();
    const HTREEITEM target = m_hDropTarget;
    // No target (the pointer never passed an item), the item itself, one of its descendants
    // or its own parent are no place to drop it.
    const BOOL invalid = !target || target == m_hDragItem || IsItemInSubtree(target, m_hDragItem) ||
                         target == GetParentItem(m_hDragItem);
    if (!inside) {
        ::MessageBeep(0);
        OnDragEnd();
        return FALSE;
    }
    if (invalid) {
        OnDropRefused();
        OnDragEnd();
        return FALSE;
    }
    OnDropItem(m_bDropMove);
    OnDragEnd();
    return TRUE;
}

// Acts only when the pointer has just left, so further moves outside do not restart the timer
// again and again and delay the next step.
void CDragTree::StartAutoScroll()
{
    if (!m_bCursorInside)
        return;
    ::SetCursor(::LoadCursorW(nullptr, IDC_NO));
    m_bCursorInside = FALSE;
    SetTimer(TREE_AUTOSCROLL_TIMER, m_nScrollPeriod);
}

// The counterpart of StartAutoScroll; it does nothing while the pointer is already counted as
// inside.
void CDragTree::StopAutoScroll()
{
    if (m_bCursorInside)
        return;
    ::SetCursor(m_hSavedCursor);
    m_bCursorInside = TRUE;
    KillTimer(TREE_AUTOSCROLL_TIMER);
}

// Scrolls by one line for each timer tick, in both directions at once if the pointer is past a
// corner. With a client height of 300, a pointer at y = 310 sends a line down.
void CDragTree::AutoScrollStep()
{
    // The timer message carries no position, and a resting mouse sends no moves, so the pointer is
    // asked for here.
    POINT cursor{};
    ::GetCursorPos(&cursor);
    ::ScreenToClient(m_hWnd, &cursor);
    RECT client{};
    GetClientRect(&client);
    if (m_pDragImage)
        CImageList::DragLeave(m_pDragSource);
    if (cursor.y <= client.top)
        SendMessage(WM_VSCROLL, SB_LINEUP, 0);
    else if (cursor.y >= client.bottom)
        SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
    if (cursor.x <= client.left)
        SendMessage(WM_HSCROLL, SB_LINELEFT, 0);
    else if (cursor.x >= client.right)
        SendMessage(WM_HSCROLL, SB_LINERIGHT, 0);
    if (m_pDragImage)
        CImageList::DragEnter(m_pDragSource, LockPoint(CPoint(cursor.x, cursor.y)));
}

// ---- CDragTree: overridables --------------------------------------------------------------------

BOOL CDragTree::FindContainerItem(HTREEITEM*) { return TRUE; }
void CDragTree::OnDragOverItem(HTREEITEM*, UINT, CPoint) {}
void CDragTree::OnDragOverNothing(UINT, CPoint) {}

// Takes the drop target as the new parent; CDragTreeApp overrides this and takes it as the sibling
// to insert at.
BOOL CDragTree::OnDropItem(BOOL move)
{
    // The dragged item becomes the last child of the target.
    m_hInsertAfter = TVI_LAST;
    HTREEITEM copy = nullptr;
    MoveItem(m_hDragItem, m_hDropTarget, &copy, move);
    if (copy)
        SelectItem(copy);
    return copy != nullptr;
}

void CDragTree::OnDropRefused() {}
void CDragTree::OnDragEnd() {}
void CDragTree::BeforeCopyChild(HTREEITEM, HTREEITEM, BOOL) {}
// No data is owned at this level, so there is nothing to free.
BOOL CDragTree::OnItemDeleted(HTREEITEM, LPARAM) { return TRUE; }

void CDragTree::AfterCopyItem(HTREEITEM source, HTREEITEM, BOOL move)
{
    // A moved item's data now belongs to its copy: deleting the source frees nothing.
    if (move && source)
        SetItemData(source, 0);
}

// Only a toggle that took place is carried to the children and parents. The result says that there
// was an item, not that its state changed.
BOOL CDragTree::OnToggleCheck(HTREEITEM item, int)
{
    if (!item)
        return FALSE;
    if (ToggleCheck(item))
        PropagateCheck(item);
    return TRUE;
}

BOOL CDragTree::SetCheckState(HTREEITEM item, int state)
{
    // The state is the index of the state image and is kept in bits 12 to 15 of the item state:
    // state 4 is stored as 0x4000, and GetCheckState shifts it back. State 0 means no state image.
    SetItemState(item, INDEXTOSTATEIMAGEMASK(static_cast<UINT>(state)), TVIS_STATEIMAGEMASK);
    return TRUE;
}

// ---- CDragTree: check states --------------------------------------------------------------------

int CDragTree::GetCheckState(HTREEITEM item)
{
    return item ? static_cast<int>((GetItemState(item, TVIS_STATEIMAGEMASK) & TVIS_STATEIMAGEMASK) >> 12) : 0;
}

// Sends a notice on either side of the change. The first carries the old state as its action; the
// second carries the state read back from the item, so it shows what was really set.
BOOL CDragTree::SetCheckStateNotify(HTREEITEM item, int state)
{
    if (!item)
        return FALSE;
    NotifyItem(TVN_SP_CHECKCHANGING, item, nullptr, static_cast<UINT>(GetCheckState(item)));
    const BOOL done = SetCheckState(item, state);
    NotifyItem(TVN_SP_CHECKCHANGED, item, nullptr, static_cast<UINT>(GetCheckState(item)));
    return done;
}

// Works out the next state from the present one and the operation. An item that is already checked
// or unchecked as asked returns TRUE without any notice; otherwise the notices go out even if the
// state has no transition and stays as it is.
BOOL CDragTree::SetCheck(HTREEITEM item, int operation)
{
    if (!item || operation < TREECHECK_OP_CHECK || operation > TREECHECK_OP_REFRESH)
        return FALSE;
    const int state = GetCheckState(item);
    int next = state;
    switch (operation) {
        case TREECHECK_OP_CHECK:
            if (state == 4 || state == 6)
                return TRUE;
            // States 1 and 2 become 4, and state 5 becomes 6; states 5 and 6 form a pair of their
            // own that does not mix with 1, 2 and 4.
            next = state == 1 || state == 2 ? 4 : state == 5 ? 6 : state;
            break;
        case TREECHECK_OP_UNCHECK:
            if (state == 1 || state == 5)
                return TRUE;
            next = state == 2 || state == 4 ? 1 : state == 6 ? 5 : state;
            break;
        case TREECHECK_OP_TOGGLE:
            next = state == 1 || state == 2 ? 4 : state == 4 ? 1 : state == 5 ? 6 : state == 6 ? 5 : state;
            break;
        default: {
            // Refreshes the item from its direct children: one child in a state other than 0 or 1
            // is enough to count. State 1 then becomes 3, and with no such child 3 goes back to 1.
            BOOL someChecked = FALSE;
            for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child)) {
                const int c = GetCheckState(child);
                if (c != 0 && c != 1)
                    someChecked = TRUE;
            }
            if (someChecked)
                next = state == 2 ? 4 : state == 1 ? 3 : state;
            else
                next = state == 4 ? 2 : state == 3 ? 1 : state;
            break;
        }
    }
    return SetCheckStateNotify(item, next);
}

// Switches between 1 and 4 only, with 2 going to 4. Unlike the toggle in SetCheck it leaves 5 and
// 6 alone and answers FALSE, so OnToggleCheck spreads nothing for them.
BOOL CDragTree::ToggleCheck(HTREEITEM item)
{
    const int state = GetCheckState(item);
    if (state == 1 || state == 2)
        return SetCheckStateNotify(item, 4);
    if (state == 4)
        return SetCheckStateNotify(item, 1);
    return FALSE;
}

// Spreads the item's present state down to its whole subtree and then recomputes its ancestors, so
// the item's own state must be set before the call.
void CDragTree::PropagateCheck(HTREEITEM item)
{
    const int state = GetCheckState(item);
    if (!IsCheckable(state))
        return;
    PropagateCheckToChildren(item, state);
    UpdateParentCheck(item);
}

void CDragTree::PropagateCheckToChildren(HTREEITEM item, int state)
{
    if (!IsCheckable(state) || !ItemHasChildren(item))
        return;
    for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child)) {
        // A child that cannot be checked is skipped together with everything below it.
        if (!IsCheckable(GetCheckState(child)))
            continue;
        SetCheckStateNotify(child, state);
        PropagateCheckToChildren(child, state);
    }
}

// Counts direct children only. Children in states other than 1, 2 and 4 are in none of the counts,
// and each output pointer may be null.
void CDragTree::CountChildChecks(HTREEITEM item, int* unchecked, int* partial, int* checked)
{
    int counts[3] = {0, 0, 0};
    for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child)) {
        const int state = GetCheckState(child);
        if (state == 1)
            ++counts[0];
        else if (state == 2)
            ++counts[1];
        else if (state == 4)
            ++counts[2];
    }
    if (unchecked)
        *unchecked = counts[0];
    if (partial)
        *partial = counts[1];
    if (checked)
        *checked = counts[2];
}

// Climbs from parent to parent and derives each state from the direct children: children in 4, 4
// and 1 give 2, all in 4 give 4, all in 1 give 1.
void CDragTree::UpdateParentCheck(HTREEITEM item)
{
    for (HTREEITEM parent = GetParentItem(item); parent; parent = GetParentItem(parent)) {
        int unchecked = 0, partial = 0, checked = 0;
        CountChildChecks(parent, &unchecked, &partial, &checked);
        if (unchecked + partial + checked == 0)
            return;
        const int state = partial == 0 && checked == 0 ? 1 : partial == 0 && unchecked == 0 ? 4 : 2;
        // A parent that already has the right state ends the climb, since the ancestors above it
        // depend only on states that did not change.
        const int present = GetCheckState(parent);
        if (present == state || !IsCheckable(present))
            return;
        SetCheckStateNotify(parent, state);
    }
}

// Propagates even if SetCheck found the item already in the wanted state, so children that differ
// are still brought in line.
BOOL CDragTree::SetCheckAndPropagate(HTREEITEM item, int operation)
{
    const BOOL done = SetCheck(item, operation);
    PropagateCheck(item);
    return done;
}

// Starts at the given item and goes forward only; pass the first sibling to reach the whole level.
// Items without a state image are skipped.
void CDragTree::SetCheckSiblings(HTREEITEM item, int operation)
{
    for (HTREEITEM h = item; h; h = GetNextSiblingItem(h))
        if (GetCheckState(h) != 0)
            SetCheckAndPropagate(h, operation);
}

// The depth chooses the levels: 0 is this level alone, -1 is this level and all below it, and a
// positive number is only the level that many steps down. With 2, neither this level nor the
// children are set directly, only the grandchildren.
void CDragTree::SetCheckLevels(HTREEITEM item, int operation, int depth)
{
    if (!item)
        return;
    if (depth == 0 || depth == -1)
        SetCheckSiblings(item, operation);
    if (depth == 0)
        return;
    for (HTREEITEM h = item; h; h = GetNextSiblingItem(h))
        if (HTREEITEM child = GetChildItem(h))
            SetCheckLevels(child, operation, depth == -1 ? -1 : depth - 1);
}

void CDragTree::ExpandSiblings(HTREEITEM item, UINT code)
{
    for (HTREEITEM h = item; h; h = GetNextSiblingItem(h))
        Expand(h, code);
}

// The depth works as in SetCheckLevels. With -1 each level is expanded before the one below it.
void CDragTree::ExpandLevels(HTREEITEM item, UINT code, int depth)
{
    if (!item)
        return;
    if (depth == 0 || depth == -1)
        ExpandSiblings(item, code);
    if (depth == 0)
        return;
    for (HTREEITEM h = item; h; h = GetNextSiblingItem(h))
        if (HTREEITEM child = GetChildItem(h))
            ExpandLevels(child, code, depth == -1 ? -1 : depth - 1);
}

BOOL CDragTree::OnClickStateIcon(UINT, CPoint point)
{
    UINT hitFlags = 0;
    HTREEITEM item = HitTest(point, &hitFlags);
    // Only a hit on the state image counts as a click on the check box; FALSE tells the caller
    // that it was not one.
    if (!item || !(hitFlags & TVHT_ONITEMSTATEICON))
        return FALSE;
    const int state = GetCheckState(item);
    // The toggle is framed by two notices of its own, with the state before and after it. The
    // changing and changed notices of SetCheckStateNotify come between them.
    NotifyItem(TVN_SP_CHECKCLICKING, item, nullptr, static_cast<UINT>(state));
    OnToggleCheck(item, state);
    NotifyItem(TVN_SP_CHECKCLICKED, item, nullptr, static_cast<UINT>(GetCheckState(item)));
    return TRUE;
}

// Rebuilds the images to the height of a row, centred vertically: images 16 high in rows 20 high
// start at offset 2. Images taller than the row are left as they are, with FALSE. The window must
// exist, because the row height and the device context come from it.
BOOL CDragTree::FitStateImages(CImageList* images)
{
    if (!images || !images->GetSafeHandle() || !m_hWnd)
        return FALSE;
    int cx = 0, cy = 0;
    images->GetImageSize(&cx, &cy);
    const int height = GetItemHeight();
    if (cy > height || cx <= 0)
        return FALSE;
    HDC screen = ::GetDC(m_hWnd);
    const BOOL done = RebuildImageListOnColor(CDC::FromHandle(screen), images->GetSafeHandle(), 0, (height - cy) / 2,
                                              height, cx, m_crStateMask);
    ::ReleaseDC(m_hWnd, screen);
    return done;
}

BOOL CDragTree::InstallStateImages()
{
    // The result is not needed: images that could not be fitted are installed at their own size.
    FitStateImages(&m_stateImages);
    // The control does not take over the state image list, so it stays with m_stateImages and the
    // destructor deletes it.
    SetImageList(&m_stateImages, TVSIL_STATE);
    m_bCheckKeys = TRUE;
    return TRUE;
}

// ---- CDragTree: label edits ---------------------------------------------------------------------

void CDragTree::RememberLabel(const WCHAR* text)
{
    // Cleared for every edit; a flag left from an earlier edit would make GetEditedLabel take the
    // stored text instead of the notification's.
    m_bEditEndedByKey = FALSE;
    m_strEditText = text ? text : L"";
    m_strOldLabel = m_strEditText;
}

void CDragTree::OnBeginLabelEdit(NMHDR* header, LRESULT* result)
{
    auto* info = reinterpret_cast<NMTVDISPINFOW*>(header);
    RememberLabel(GetItemText(info->item.hItem));
    *result = 0;
}

// An edit ended by Return or Escape uses the text kept by PreTranslateMessage, any other end the
// text of the notification. TRUE means that it differs from the label at the start of the edit.
BOOL CDragTree::GetEditedLabel(NMTVDISPINFOW* info, CString& out)
{
    if (m_bEditEndedByKey)
        out = m_strEditText;
    else
        out = info && info->item.pszText ? info->item.pszText : L"";
    return out != m_strOldLabel;
}

void CDragTree::ApplyEditedLabel(NMHDR* header, LRESULT* result)
{
    auto* info = reinterpret_cast<NMTVDISPINFOW*>(header);
    CString text;
    GetEditedLabel(info, text);
    // The label is set here, so the zero result keeps the control from storing its own version of
    // the text.
    SetItemText(info->item.hItem, text);
    *result = 0;
}

// ---- CDragTreeApp -------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDragTreeApp, CDragTree)
    ON_WM_CREATE()
END_MESSAGE_MAP()

CDragTreeApp::CDragTreeApp() { m_hInsertAfter = TVI_SORT; }

CDragTreeApp::~CDragTreeApp()
{
    // Deleting the items frees their records; the window goes while this class answers.
    if (m_hWnd)
        DestroyWindow();
}

// In this class the item data is either 0 or a pointer to a TreeItemRecord; a null item and an
// item without a record both give null.
TreeItemRecord* CDragTreeApp::RecordOf(HTREEITEM item) const
{
    return item ? reinterpret_cast<TreeItemRecord*>(GetItemData(item)) : nullptr;
}

// The record takes over the object, which is released when the item goes. The item's former record
// and object are freed first, so the object passed must not be the one the item already holds. If
// the allocation fails, the object stays with the caller.
BOOL CDragTreeApp::SetItemRecord(HTREEITEM item, BYTE kind, BYTE subKind, void* object)
{
    if (!item)
        return FALSE;
    FreeItemRecord(item, RecordOf(item));
    // Cleared at once, so that a failed allocation leaves the item without a record and not with a
    // freed one.
    SetItemData(item, 0);
    auto* record = new (std::nothrow) TreeItemRecord;
    if (!record)
        return FALSE;
    record->kind = kind;
    record->subKind = subKind;
    record->object = object;
    return SetItemData(item, reinterpret_cast<DWORD_PTR>(record));
}

// Each output pointer may be null. The object returned still belongs to the item's record.
BOOL CDragTreeApp::GetItemRecord(HTREEITEM item, BYTE* kind, BYTE* subKind, void** object)
{
    TreeItemRecord* record = RecordOf(item);
    if (!record)
        return FALSE;
    if (kind)
        *kind = record->kind;
    if (subKind)
        *subKind = record->subKind;
    if (object)
        *object = record->object;
    return TRUE;
}

// The search begins with the item itself, so an item of the wanted kind is its own answer.
HTREEITEM CDragTreeApp::FindGroupAncestor(HTREEITEM item, BYTE subKind)
{
    for (HTREEITEM h = item; h; h = GetParentItem(h))
        if (TreeItemRecord* record = RecordOf(h); record && record->subKind == subKind)
            return h;
    return nullptr;
}

// Climbs to the nearest item marked as a drag unit and makes it the one that is dragged.
BOOL CDragTreeApp::FindContainerItem(HTREEITEM* item)
{
    for (HTREEITEM h = item ? *item : nullptr; h; h = GetParentItem(h))
        if (TreeItemRecord* record = RecordOf(h); record && (record->kind & TREEITEM_DRAGUNIT)) {
            *item = h;
            // The dragged item is also the first fallback target: until OnDragOverItem accepts a
            // row, the target stays the dragged item itself, and EndDrag refuses a drop on that.
            m_hLastTarget = h;
            return TRUE;
        }
    return FALSE;
}

// Accepts the nearest ancestor with the same subKind as the dragged item. If there is none, or if
// the dragged item must keep its parent and this one lies elsewhere, the last accepted target is
// used again. m_bAppend is left as it was then, so target and position still belong together.
void CDragTreeApp::OnDragOverItem(HTREEITEM* item, UINT, CPoint point)
{
    TreeItemRecord* dragged = RecordOf(m_hDragItem);
    const HTREEITEM found = FindGroupAncestor(*item, dragged ? dragged->subKind : 0);
    if (!found) {
        *item = m_hLastTarget;
        return;
    }
    if (dragged && (dragged->kind & TREEITEM_SAMEPARENT) && GetParentItem(found) != GetParentItem(m_hDragItem)) {
        *item = m_hLastTarget;
        return;
    }
    RECT row{};
    GetItemRect(found, &row, FALSE);
    const int height = GetItemHeight();
    m_bAppend = FALSE;
    HTREEITEM mark = found;
    BOOL after = FALSE;
    const HTREEITEM parent = GetParentItem(found);
    const HTREEITEM first = FirstChildOf(parent);
    int index = 0;
    // Only the last child has a place after it. With a row top of 40 and a height of 20, a pointer
    // at y = 50 or below over index 2 of three children means appending; every other position
    // means inserting before the item.
    if (point.y >= row.top + height / 2 && GetSiblingIndex(first, found, &index) &&
        GetChildCount(parent) == index + 1) {
        // The lower half of the last child: the item goes to the end of the parent.
        m_bAppend = TRUE;
        after = TRUE;
        mark = GetVisibleInSubtree(parent, first, -1);
        if (!mark)
            mark = found;
    }
    *item = found;
    m_hLastTarget = found;
    SetInsertMark(mark, after);
}

// Over empty space the last target and its insertion mark stay valid.
void CDragTreeApp::OnDragOverNothing(UINT, CPoint) {}

// Puts numbers before the labels so that a sorted insertion lands just before the target: siblings
// ahead of it get 0, the source 1, the target and those after it 2. Inserting X before B among A,
// B, C gives 0:A, 1:X, 2:B, 2:C. StripSiblingNumbers must follow.
void CDragTreeApp::NumberSiblingsForInsert(HTREEITEM source, HTREEITEM target)
{
    CString label;
    label.Format(L"%d:%s", 1, static_cast<LPCWSTR>(GetItemText(source)));
    SetItemText(source, label);
    int number = 0;
    for (HTREEITEM h = FirstChildOf(GetParentItem(target)); h; h = GetNextSiblingItem(h)) {
        if (h == target)
            number = 2;
        if (h == source)
            continue;
        label.Format(L"%d:%s", number, static_cast<LPCWSTR>(GetItemText(h)));
        SetItemText(h, label);
    }
}

// The copy lies among these siblings, so its number goes too. A source under another parent is not
// reached; MoveItemBefore restores its label itself or deletes it.
void CDragTreeApp::StripSiblingNumbers(HTREEITEM target)
{
    for (HTREEITEM h = FirstChildOf(GetParentItem(target)); h; h = GetNextSiblingItem(h)) {
        CStringSP rest = GetItemText(h);
        CString head;
        if (rest.SplitAt(head, L':'))
            SetItemText(h, rest);
    }
}

// Copies the source to a place before the target, or to the end of its parent when m_bAppend is
// set, and deletes the source after a move. On FALSE, newItem is not written.
BOOL CDragTreeApp::MoveItemBefore(HTREEITEM source, HTREEITEM target, HTREEITEM* newItem, BOOL move)
{
    TreeItemRecord* from = RecordOf(source);
    TreeItemRecord* to = RecordOf(target);
    // Both items must have the same subKind. An item without a record counts as -1, so it matches
    // only another item without one.
    if (!source || !target || (from ? from->subKind : -1) != (to ? to->subKind : -1))
        return FALSE;
    // Saved before the numbering writes into the source's label.
    const CString sourceLabel = GetItemText(source);
    const BOOL append = m_bAppend;
    if (append) {
        m_hInsertAfter = TVI_LAST;
    } else {
        // The numbers must be in place before CopyItem, since the copy takes the numbered label
        // and is sorted by it.
        NumberSiblingsForInsert(source, target);
        m_hInsertAfter = TVI_SORT;
    }
    HTREEITEM copy = nullptr;
    m_bCopyIncomplete = FALSE;
    CopyItem(source, GetParentItem(target), &copy, move);
    if (!append)
        StripSiblingNumbers(target);
    if (!move) {
        // The source stays: its label goes back to what it was, wherever it lies.
        SetItemText(source, sourceLabel);
        if (m_bCopyIncomplete || !copy) {
            // A copy that could not get records of its own is taken back (its own records
            // are freed with it); the copy is refused.
            if (copy)
                CTreeCtrl::DeleteItem(copy);
            return FALSE;
        }
    }
    // For a move this clears the source's data, so the deletion below does not free the record
    // that the copy now holds.
    AfterCopyItem(source, copy, move);
    if (move) {
        CTreeCtrl::DeleteItem(source);
        NotifyItem(TVN_SP_ITEMMOVED, copy);
    } else {
        NotifyItem(TVN_SP_ITEMCOPIED, copy, source);
    }
    if (newItem)
        *newItem = copy;
    return TRUE;
}

BOOL CDragTreeApp::OnDropItem(BOOL move)
{
    HTREEITEM copy = nullptr;
    const BOOL done = MoveItemBefore(m_hDragItem, m_hDropTarget, &copy, move);
    if (done && copy)
        SelectItem(copy);
    return done;
}

void CDragTreeApp::OnDropRefused() {}

// Reached after a drop, a refusal and a cancelled drag alike, so the insertion mark does not
// outlast the drag.
void CDragTreeApp::OnDragEnd() { SetInsertMark(nullptr, FALSE); }

// Only the top item is placed by sorting; its children are appended one after another and so keep
// their order.
void CDragTreeApp::BeforeCopyChild(HTREEITEM, HTREEITEM, BOOL) { m_hInsertAfter = TVI_LAST; }

// The record comes from the notification. For a moved item it is null by now, and nothing is
// freed.
BOOL CDragTreeApp::OnItemDeleted(HTREEITEM item, LPARAM data)
{
    FreeItemRecord(item, reinterpret_cast<TreeItemRecord*>(data));
    SetItemData(item, 0);
    return TRUE;
}

// A move hands the record itself to the new item, while a copy needs its own record and object,
// because each item frees what it holds. On failure the item gets no data, and m_bCopyIncomplete
// makes the caller take the whole copy back.
LPARAM CDragTreeApp::CopyItemData(HTREEITEM source, LPARAM data, BOOL move)
{
    auto* record = reinterpret_cast<TreeItemRecord*>(data);
    if (move || !record)
        return data;
    void* object = nullptr;
    if (record->object) {
        object = CloneItemObject(source, record->object);
        if (!object) {
            m_bCopyIncomplete = TRUE;
            return 0;
        }
    }
    auto* copy = new (std::nothrow) TreeItemRecord;
    if (!copy) {
        // The cloned object has no record to own it yet, so it has to be released here.
        ReleaseItemObject(source, object);
        m_bCopyIncomplete = TRUE;
        return 0;
    }
    copy->kind = record->kind;
    copy->subKind = record->subKind;
    copy->object = object;
    return reinterpret_cast<LPARAM>(copy);
}

BOOL CDragTreeApp::FreeItemRecord(HTREEITEM item, TreeItemRecord* record)
{
    if (record) {
        // The object goes first, as the pointer to it is in the record.
        ReleaseItemObject(item, record->object);
        delete record;
    }
    return TRUE;
}

void CDragTreeApp::ReleaseItemObject(HTREEITEM, void*) {}

// The type behind the pointer is known only to the derived tree. A class that stores objects has
// to override this together with ReleaseItemObject; with the null returned here, copying an item
// that has an object is refused.
void* CDragTreeApp::CloneItemObject(HTREEITEM, void*) { return nullptr; }

// ---- CDragTreeCtrl ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDragTreeCtrl, CDragTreeApp)
    ON_NOTIFY_REFLECT(TVN_BEGINDRAGW, &CDragTreeCtrl::OnBeginDragNotify)
    ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CDragTreeCtrl::CDragTreeCtrl() = default;

CDragTreeCtrl::~CDragTreeCtrl() = default;

BOOL CDragTreeCtrl::RegisterDropTarget() { return m_dropTarget.Register(this); }

void CDragTreeCtrl::OnBeginDragNotify(NMHDR* header, LRESULT* result)
{
    *result = 0;
    if (!BeginDrag(header, result))
        *result = 0;
}

void CDragTreeCtrl::OnLButtonUp(UINT, CPoint)
{
    // Without a running drag this does nothing, so ordinary clicks go straight on to the control.
    EndDrag();
    Default();
}

// Takes no files itself: it only removes the highlight and reports the drop as refused.
BOOL CDragTreeCtrl::OnOleDrop(COleDataObject*, DROPEFFECT, CPoint)
{
    SelectDropTarget(nullptr);
    return FALSE;
}

DROPEFFECT CDragTreeCtrl::OnOleDragEnter(COleDataObject* data, DWORD, CPoint)
{
    if (!data || !data->IsDataAvailable(CF_HDROP))
        return DROPEFFECT_NONE;
    m_hOleHoverItem = nullptr;
    return DROPEFFECT_MOVE;
}

void CDragTreeCtrl::OnOleDragLeave() { SelectDropTarget(nullptr); }

// Over an expand button the branch is opened, so the user can reach items inside it, but no drop
// is offered there. Over the icon, label or state image the item becomes the hover item. Anywhere
// else both the highlight and the hover item are cleared.
DROPEFFECT CDragTreeCtrl::OnOleDragOver(COleDataObject* data, DWORD, CPoint point)
{
    if (!data || !data->IsDataAvailable(CF_HDROP))
        return DROPEFFECT_NONE;
    UINT flags = 0;
    HTREEITEM item = HitTest(point, &flags);
    if (item && (flags & TVHT_ONITEMBUTTON)) {
        Expand(item, TVE_EXPAND);
        return DROPEFFECT_NONE;
    }
    if (item && (flags & (TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON))) {
        m_hOleHoverItem = item;
        SelectDropTarget(item);
        return DROPEFFECT_MOVE;
    }
    m_hOleHoverItem = nullptr;
    SelectDropTarget(nullptr);
    return DROPEFFECT_NONE;
}

DROPEFFECT CDragTreeCtrl::OnOleDragScroll(DWORD, CPoint point)
{
    DragAutoScroll(m_hWnd, point.x, point.y, 21);
    // The effect returned has no scroll bit, so OnOleDragOver is still called for the same point.
    return DROPEFFECT_MOVE;
}

// ---- the concrete trees -------------------------------------------------------------------------

CDragMusicTreeCtrl::~CDragMusicTreeCtrl()
{
    // The window must go while this class still answers: deleting the items calls the virtual
    // ReleaseItemObject, whose base version would leave the track records allocated.
    if (m_hWnd)
        DestroyWindow();
}

CDragPictureTreeCtrl::~CDragPictureTreeCtrl()
{
    // Destroyed here for the same reason as in the music tree, so that the picture records are
    // deleted.
    if (m_hWnd)
        DestroyWindow();
}

void CDragMusicTreeCtrl::ReleaseItemObject(HTREEITEM, void* object)
{
    // The cast relies on every object given to SetItemRecord in this tree being an
    // EZMusicTrackRecord made with new.
    delete static_cast<EZMusicTrackRecord*>(object);
}

void* CDragMusicTreeCtrl::CloneItemObject(HTREEITEM, void* object)
{
    // Null comes back when memory runs out, and CopyItemData then marks the copy as incomplete.
    return object ? new (std::nothrow) EZMusicTrackRecord(*static_cast<EZMusicTrackRecord*>(object)) : nullptr;
}

void CDragPictureTreeCtrl::ReleaseItemObject(HTREEITEM, void* object)
{
    // As in the music tree, each object stored here has to be a PictureTreeRecord made with new.
    delete static_cast<PictureTreeRecord*>(object);
}

void* CDragPictureTreeCtrl::CloneItemObject(HTREEITEM, void* object)
{
    return object ? new (std::nothrow) PictureTreeRecord(*static_cast<PictureTreeRecord*>(object)) : nullptr;
}

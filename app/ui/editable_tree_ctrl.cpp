// The editable tree (see editable_tree_ctrl.h).
#include "app/ui/editable_tree_ctrl.h"

namespace {
// Keeps a tree of groups and entries that the user rearranges with the mouse. An item's image
// index is what tells a group from an entry, so changing these numbers or an item's image changes
// how it may be moved. A button press records the item, the begin-drag notification starts the
// drag, mouse moves update the target and the insertion mark, and the release hands both items to
// MoveEntry.
constexpr int kGroupImage = 0;
constexpr int kGroupSelectedImage = 1;
constexpr int kEntryImage = 2;
}  // namespace

BEGIN_MESSAGE_MAP(CEditableTreeCtrl, CTreeCtrl)
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_NOTIFY_REFLECT(TVN_BEGINDRAGW, &CEditableTreeCtrl::OnBeginDrag)
    ON_NOTIFY_REFLECT(TVN_SELCHANGEDW, &CEditableTreeCtrl::OnSelChanged)
END_MESSAGE_MAP()

HTREEITEM CEditableTreeCtrl::AddGroup(const WCHAR* label)
{
    return InsertItem(label, kGroupImage, kGroupSelectedImage, TVI_ROOT, TVI_LAST);
}

HTREEITEM CEditableTreeCtrl::AddEntry(const WCHAR* label, HTREEITEM group)
{
    return InsertItem(label, kEntryImage, kEntryImage, group, TVI_LAST);
}

// Compares root labels exactly, case included, and the first match wins. Without a match nothing
// is inserted and the result is TVI_ROOT, not NULL.
HTREEITEM CEditableTreeCtrl::AddEntryToGroup(const WCHAR* label, const WCHAR* group)
{
    const CString wanted = group ? group : L"";
    for (HTREEITEM h = GetRootItem(); h; h = GetNextSiblingItem(h))
        if (GetItemText(h) == wanted)
            return AddEntry(label, h);
    return TVI_ROOT;
}

int CEditableTreeCtrl::ImageOf(HTREEITEM item)
{
    int image = -1, selected = -1;
    // The -1 matches neither kind, so MoveEntry refuses such an item.
    if (!item || !GetItemImage(item, image, selected))
        return -1;
    return image;
}

// Moves by inserting a new item and then deleting the old one, so the dragged handle is invalid
// after TRUE. Only the label and images are carried over. On FALSE the tree is unchanged.
BOOL CEditableTreeCtrl::MoveEntry(HTREEITEM dragged, HTREEITEM target)
{
    if (!dragged || target == dragged)
        return FALSE;
    const CString label = GetItemText(dragged);
    if (label.IsEmpty())
        return FALSE;
    const int draggedImage = ImageOf(dragged);
    if (draggedImage == kEntryImage) {
        // Dropped on empty space, an entry goes to the end of the root level.
        if (!target) {
            InsertItem(label, kEntryImage, kEntryImage, TVI_ROOT, TVI_LAST);
        } else if (ImageOf(target) == kGroupImage) {
            AddEntry(label, target);
        } else if (ImageOf(target) == kEntryImage) {
            // Dropped on another entry, it lands directly after that one, in the same group or at
            // the root.
            HTREEITEM group = GetParentItem(target);
            InsertItem(label, kEntryImage, kEntryImage, group ? group : TVI_ROOT, target);
        } else {
            return FALSE;
        }
        DeleteItem(dragged);
        return TRUE;
    }
    if (draggedImage == kGroupImage) {
        if (!target || ImageOf(target) != kGroupImage)
            return FALSE;
        HTREEITEM group = InsertItem(label, kGroupImage, kGroupSelectedImage, TVI_ROOT, target);
        // The children are copied before DeleteItem, which removes the old group together with
        // everything below it.
        for (HTREEITEM child = GetChildItem(dragged); child; child = GetNextSiblingItem(child))
            AddEntry(GetItemText(child), group);
        DeleteItem(dragged);
        return TRUE;
    }
    return FALSE;
}

void CEditableTreeCtrl::OnLButtonDown(UINT, CPoint point)
{
    // Recorded before Default, whose handling of the press can send the begin-drag notification,
    // and OnBeginDrag reads m_hDropItem.
    m_hPressedItem = HitTest(point);
    m_hDropItem = m_hPressedItem;
    Default();
}

void CEditableTreeCtrl::OnBeginDrag(NMHDR*, LRESULT* result)
{
    SetInsertMark(m_hDropItem, TRUE);
    m_bDragging = TRUE;
    *result = 0;
}

void CEditableTreeCtrl::OnMouseMove(UINT, CPoint point)
{
    if (m_bDragging) {
        m_hDropItem = HitTest(point);
        // TRUE draws the mark after the item, matching where MoveEntry inserts among siblings.
        SetInsertMark(m_hDropItem, TRUE);
    }
    Default();
}

void CEditableTreeCtrl::OnLButtonUp(UINT, CPoint)
{
    if (m_bDragging) {
        MoveEntry(m_hPressedItem, m_hDropItem);
        SetInsertMark(nullptr, FALSE);
    }
    m_bDragging = FALSE;
    Default();
}

void CEditableTreeCtrl::OnSelChanged(NMHDR*, LRESULT* result) { *result = 0; }

/*
 * Sends the parent the row a pressed key leads to, before the base list moves its own selection.
 * Keys other than up and down send the selected row, or the item count when no row is selected.
 */
#include "app/movie/editor/chapter_list_ctrl.h"

#include "app/base/registered_messages.h"

BEGIN_MESSAGE_MAP(CChapterListCtrl, CListCtrl)
    ON_WM_KEYDOWN()
END_MESSAGE_MAP()

int CChapterListCtrl::TargetRow(int selected, int count, UINT key)
{
    if (key == VK_UP) return selected - 1 < 0 ? 0 : selected - 1;
    if (key == VK_DOWN) return selected + 1 > count - 1 ? count - 1 : selected + 1;
    return selected;
}

void CChapterListCtrl::OnKeyDown(UINT key, UINT repeat, UINT flags)
{
    const int count = GetItemCount();
    int selected = count;
    for (int i = 0; i < count; ++i)
        if (GetItemState(i, LVIS_SELECTED) & LVIS_SELECTED) {
            selected = i;
            break;
        }
    if (CWnd* parent = GetParent()) parent->SendMessage(UWM_CHAPTER_SEL_CHANGE, TargetRow(selected, count, key), 0);
    CListCtrl::OnKeyDown(key, repeat, flags);
}

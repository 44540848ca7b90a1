// CEditableTreeCtrl: a two-level tree of groups (top level, images 0 and 1) and entries
// (images 2 and 2) whose labels the user rearranges by dragging: an entry moves into another
// group or next to another entry, a group moves after another group with its entries. Items
// carry no data; only labels and images move.
#pragma once

#include "platform/gui/afx/afxcmn.h"

class CEditableTreeCtrl : public CTreeCtrl {
public:
    CEditableTreeCtrl() = default;
    ~CEditableTreeCtrl() override = default;

    HTREEITEM AddGroup(const WCHAR* label);
    HTREEITEM AddEntry(const WCHAR* label, HTREEITEM group);
    // Appends an entry to the first top-level item labelled exactly `group`; TVI_ROOT when
    // there is none.
    HTREEITEM AddEntryToGroup(const WCHAR* label, const WCHAR* group);
    // The drop rules; TRUE when something moved.
    BOOL MoveEntry(HTREEITEM dragged, HTREEITEM target);

    BOOL m_bDragging = FALSE;
    HTREEITEM m_hPressedItem = nullptr;
    HTREEITEM m_hDropItem = nullptr;

protected:
    int ImageOf(HTREEITEM item);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnBeginDrag(NMHDR* header, LRESULT* result);
    void OnSelChanged(NMHDR* header, LRESULT* result);

    DECLARE_MESSAGE_MAP()
};

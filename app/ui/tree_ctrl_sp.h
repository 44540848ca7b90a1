// The tree-view base of the program's trees.
//
// CTreeCtrlSP (on the tree view): item helpers (subtrees, siblings, visible walks, child
// counts), Enter and Escape delivered to the open label editor, a label commit that the
// CanChangeLabel hook may refuse (the editor then opens again with the refused text) with a
// notification to the parent, and the virtual interface through which an OLE drop target
// talks to the tree. CTreeCtrlSPDropTarget forwards the OLE events of its one tree to it.
//
// The trees' own notifications reach the parent as WM_NOTIFY with these codes. All but
// 1029 and 1030 carry a zeroed NMTREEVIEW whose itemNew (and for 1080 itemOld) is the full
// item, its text in a buffer of the sender that is valid only during the call.
#pragma once

#include "app/ui/drag_drop_proc.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxole.h"

#define TVN_SP_LABELCHANGED 1029   // a label edit was accepted: itemNew is the edit's item
#define TVN_SP_DELETEITEM 1030     // the control's delete notification, forwarded unchanged
#define TVN_SP_ITEMMOVED 1079      // after a move: itemNew = the new item
#define TVN_SP_ITEMCOPIED 1080     // after a copy: itemOld = the source, itemNew = the copy
#define TVN_SP_DELETINGITEM 1081   // before DeleteItem deletes the item
#define TVN_SP_CHECKCLICKING 1082  // before a state-image click; action = the check state
#define TVN_SP_CHECKCLICKED 1083   // after it; action = the state after the click
#define TVN_SP_CHECKCHANGING 1084  // before SetCheckStateNotify; action = the state then
#define TVN_SP_CHECKCHANGED 1085   // after it; action = the new state

class CTreeCtrlSP : public CTreeCtrl {
public:
    CTreeCtrlSP() = default;
    ~CTreeCtrlSP() override = default;

    // ---- overridables (label commit and drop target) -------------------------------------
    virtual BOOL CanChangeLabel(NMTVDISPINFOW* info);
    virtual BOOL OnOleDrop(COleDataObject* data, DROPEFFECT effect, CPoint point);
    virtual DROPEFFECT OnOleDragEnter(COleDataObject* data, DWORD keys, CPoint point);
    virtual void OnOleDragLeave();
    virtual DROPEFFECT OnOleDragOver(COleDataObject* data, DWORD keys, CPoint point);
    virtual DROPEFFECT OnOleDragScroll(DWORD keys, CPoint point);

    // ---- helpers ----------------------------------------------------------------------------
    // Fills hwndFrom, idFrom and code and sends WM_NOTIFY to the parent; its answer.
    LRESULT NotifyParent(NMHDR* header, UINT code);
    // Every field of the item (mask 0x7F), the text into the caller's buffer.
    BOOL GetItemInfo(HTREEITEM item, TVITEMW* out, WCHAR* buffer, int capacity);
    // Limits the open label editor; FALSE when none is open.
    BOOL LimitEditText(int limit);
    BOOL SetItemHasChildren(HTREEITEM item, BOOL has);
    // TRUE when `root` is the item or one of its ancestors (FALSE for a NULL root).
    BOOL IsItemInSubtree(HTREEITEM item, HTREEITEM root);
    // The n-th next sibling (the item itself for 0); NULL when the run ends first.
    HTREEITEM GetNextSiblingN(HTREEITEM item, int n);
    // The n-th of the visible items after `start` that lie in `root`'s subtree (NULL root:
    // the whole tree); NULL when the walk leaves the subtree first. n = -1: the last of them,
    // or `start` when there is none.
    HTREEITEM GetVisibleInSubtree(HTREEITEM root, HTREEITEM start, int n);
    // Next-sibling steps from `first` to `item`; FALSE (index untouched) when not reached.
    BOOL GetSiblingIndex(HTREEITEM first, HTREEITEM item, int* index);
    // Direct children (of the tree's top level for NULL).
    int GetChildCount(HTREEITEM item);
    // Deletes every direct child with its subtree; FALSE when there is none.
    BOOL DeleteChildren(HTREEITEM item);
    // TRUE when `item` is `start`, one of its following siblings or below one of them.
    BOOL FindInSubtrees(HTREEITEM start, HTREEITEM item);
    BOOL ItemExists(HTREEITEM item);
    DWORD_PTR GetItemDataChecked(HTREEITEM item);
    // Deletes every item with m_bDeletingAll set meanwhile.
    BOOL DeleteAllItems();

    // The first child of `parent`, the first top-level item for NULL.
    HTREEITEM FirstChildOf(HTREEITEM parent) const { return parent ? GetChildItem(parent) : GetRootItem(); }

    BOOL PreTranslateMessage(MSG* pMsg) override;

    BOOL m_bDeletingAll = FALSE;

protected:
    // Reflected TVN_ENDLABELEDIT.
    void OnEndLabelEdit(NMHDR* header, LRESULT* result);
    // The open label editor's window (null when none is open).
    HWND EditWindow() const { return reinterpret_cast<HWND>(::SendMessageW(m_hWnd, TVM_GETEDITCONTROL, 0, 0)); }

    DECLARE_MESSAGE_MAP()
};

// The OLE drop target of one tree.
class CTreeCtrlSPDropTarget : public COleDropTargetSP {
public:
    // FALSE when already registered or for a NULL tree.
    BOOL Register(CTreeCtrlSP* tree);

    DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keys, CPoint point) override;
    DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keys, CPoint point) override;
    BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) override;
    void OnDragLeave(CWnd* wnd) override;
    DROPEFFECT OnDragScroll(CWnd* wnd, DWORD keys, CPoint point) override;

    CTreeCtrlSP* m_pTree = nullptr;

private:
    BOOL IsMine(CWnd* wnd) const;
};

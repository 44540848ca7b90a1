// The drag trees.
//
// CDragTree moves or copies items inside the tree with the mouse (a drag image, a drop
// highlight, the no-drop cursor and autoscroll timer 9999 while the pointer is outside, the
// rule for a valid target, the copy of a whole subtree) and tells its parent of every move,
// copy and deletion; it also keeps tri-state check images in the items' state-image bits.
// CDragTreeApp hangs a TreeItemRecord on every item: the record decides which item is
// dragged and among which items it may land (an insertion mark shows where), and deleting an
// item frees its record and releases its object. CDragTreeCtrl wires the begin-drag
// notification and the button release to the drag and gives feedback for shell files dragged
// in. CDragMusicTreeCtrl and CDragPictureTreeCtrl differ only in how they release an object.
#pragma once

#include "app/ui/tree_ctrl_sp.h"

#define TREE_AUTOSCROLL_TIMER 9999

// Check states: the item's state-image index (state bits 12 to 15).
enum {
    TREECHECK_NONE = 0,
    TREECHECK_UNCHECKED = 1,
    TREECHECK_PARTIAL = 2,
    TREECHECK_CHECKED = 4,
};
// SetCheck operations.
enum { TREECHECK_OP_CHECK = 0, TREECHECK_OP_UNCHECK = 1, TREECHECK_OP_TOGGLE = 2, TREECHECK_OP_REFRESH = 3 };

// The item data of every CDragTreeApp item; the item owns it.
struct TreeItemRecord {
    // Bit 0: a drag unit (a drag that starts on it or below it moves it); bit 1: it may only
    // land among the children of its own parent.
    BYTE kind = 0;
    // The group: an item only lands next to an item of the same group.
    BYTE subKind = 0;
    // Released through ReleaseItemObject when the record is freed; may be null.
    void* object = nullptr;
};
enum { TREEITEM_DRAGUNIT = 0x01, TREEITEM_SAMEPARENT = 0x02 };

class CDragTree : public CTreeCtrlSP {
public:
    CDragTree() = default;
    ~CDragTree() override;

    // ---- operations -----------------------------------------------------------------------
    // Sends 1081 for the item, then deletes it. FALSE for NULL.
    BOOL DeleteItem(HTREEITEM item);
    // Copies the source with its subtree under `parent` at m_hInsertAfter; TRUE.
    BOOL CopyItem(HTREEITEM source, HTREEITEM parent, HTREEITEM* newItem, BOOL move);
    // CopyItem; a move then deletes the source and sends 1079, a copy sends 1080.
    void MoveItem(HTREEITEM source, HTREEITEM parent, HTREEITEM* result, BOOL move);
    // The tree's begin-drag notification; FALSE when dragging is off or no item may move.
    BOOL BeginDrag(NMHDR* header, LRESULT* result);
    // Ends the drag image, capture, autoscroll and highlight without a drop.
    void CancelDrag();
    // On button release: decides and performs the drop; TRUE when one was performed.
    BOOL EndDrag();

    // ---- check states ---------------------------------------------------------------------
    int GetCheckState(HTREEITEM item);
    BOOL SetCheckStateNotify(HTREEITEM item, int state);
    BOOL SetCheck(HTREEITEM item, int operation);
    BOOL ToggleCheck(HTREEITEM item);
    void PropagateCheck(HTREEITEM item);
    void UpdateParentCheck(HTREEITEM item);
    void PropagateCheckToChildren(HTREEITEM item, int state);
    // Children of the item in states 1, 2 and 4.
    void CountChildChecks(HTREEITEM item, int* unchecked, int* partial, int* checked);
    BOOL SetCheckAndPropagate(HTREEITEM item, int operation);
    void SetCheckSiblings(HTREEITEM item, int operation);
    void SetCheckLevels(HTREEITEM item, int operation, int depth);
    void ExpandSiblings(HTREEITEM item, UINT code);
    void ExpandLevels(HTREEITEM item, UINT code, int depth);
    static BOOL IsCheckable(int state) { return state == 1 || state == 2 || state == 4; }
    static BOOL IsChecked(int state) { return state == 2 || state == 4 || state == 6; }
    BOOL OnClickStateIcon(UINT flags, CPoint point);
    // Pads every image to the item height over m_crStateMask.
    BOOL FitStateImages(CImageList* images);
    BOOL InstallStateImages();

    // ---- label edits (for owners that bind them) ------------------------------------------
    void RememberLabel(const WCHAR* text);
    void OnBeginLabelEdit(NMHDR* header, LRESULT* result);
    BOOL GetEditedLabel(NMTVDISPINFOW* info, CString& out);
    void ApplyEditedLabel(NMHDR* header, LRESULT* result);

    // ---- overridables -----------------------------------------------------------------------
    virtual BOOL FindContainerItem(HTREEITEM* item);
    virtual void OnDragOverItem(HTREEITEM* item, UINT flags, CPoint point);
    virtual void OnDragOverNothing(UINT flags, CPoint point);
    virtual BOOL OnDropItem(BOOL move);
    virtual void OnDropRefused();
    virtual void OnDragEnd();
    virtual void BeforeCopyChild(HTREEITEM child, HTREEITEM newParent, BOOL move);
    virtual BOOL OnItemDeleted(HTREEITEM item, LPARAM data);
    virtual void AfterCopyItem(HTREEITEM source, HTREEITEM target, BOOL move);
    virtual BOOL OnToggleCheck(HTREEITEM item, int state);
    virtual BOOL SetCheckState(HTREEITEM item, int state);
    // The item data a copied item gets (CopyItem): the source's value here. A class whose
    // items own their data gives a copy its own (copy mode) and sets m_bCopyIncomplete when it
    // cannot.
    virtual LPARAM CopyItemData(HTREEITEM source, LPARAM data, BOOL move);

    BOOL PreTranslateMessage(MSG* pMsg) override;

    BOOL m_bDragging = FALSE;
    HTREEITEM m_hDragItem = nullptr;
    HTREEITEM m_hDropTarget = nullptr;
    CImageList* m_pDragImage = nullptr;
    BOOL m_bDropMove = TRUE;
    BOOL m_bDragEnabled = TRUE;
    UINT m_nScrollPeriod = 100;
    HTREEITEM m_hInsertAfter = TVI_LAST;
    CWnd* m_pDragSource = nullptr;
    HCURSOR m_hSavedCursor = nullptr;
    BOOL m_bCursorInside = TRUE;
    CWnd* m_pPrevFocus = nullptr;
    CString m_strEditText;
    CString m_strOldLabel;
    BOOL m_bEditEndedByKey = FALSE;
    BOOL m_bCheckKeys = TRUE;
    CImageList m_stateImages;
    COLORREF m_crStateMask = 0x00FF00;
    // Set by CopyItemData when an item of a copy could not be given its own data.
    BOOL m_bCopyIncomplete = FALSE;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnCreate(LPCREATESTRUCT create);
    void OnTimer(UINT_PTR id);
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnMouseMove(UINT flags, CPoint point);
    void OnDeleteItem(NMHDR* header, LRESULT* result);
    void AutoScrollStep();
    void StartAutoScroll();
    void StopAutoScroll();
    // A point of the tree's client area in the coordinates of the drag-image lock window.
    CPoint LockPoint(CPoint client) const;
    // Sends `code` with a zeroed NMTREEVIEW whose itemNew (and itemOld when given) is the
    // full item; `action` goes into the record's action.
    LRESULT NotifyItem(UINT code, HTREEITEM item, HTREEITEM oldItem = nullptr, UINT action = 0);

    HWND m_hPrevFocus = nullptr;

    DECLARE_MESSAGE_MAP()
};

class CDragTreeApp : public CDragTree {
public:
    CDragTreeApp();
    ~CDragTreeApp() override;

    // Frees the item's present record and hangs a new one on it; FALSE for NULL or when no
    // record can be made.
    BOOL SetItemRecord(HTREEITEM item, BYTE kind, BYTE subKind, void* object);
    // FALSE (outputs untouched) for NULL or an item without a record.
    BOOL GetItemRecord(HTREEITEM item, BYTE* kind, BYTE* subKind, void** object);
    // The item or its nearest ancestor whose record has the sub-kind; NULL when none.
    HTREEITEM FindGroupAncestor(HTREEITEM item, BYTE subKind);
    // Numbers the labels so that a sorted insert puts the source directly before the target.
    void NumberSiblingsForInsert(HTREEITEM source, HTREEITEM target);
    // Removes the numbers again from every child of the target's parent.
    void StripSiblingNumbers(HTREEITEM target);
    // The drop: the source with its subtree before the target (or, with m_bAppend, at the end
    // of the target's parent). FALSE when the groups differ or a copy cannot be given records.
    BOOL MoveItemBefore(HTREEITEM source, HTREEITEM target, HTREEITEM* newItem, BOOL move);

    BOOL FindContainerItem(HTREEITEM* item) override;
    void OnDragOverItem(HTREEITEM* item, UINT flags, CPoint point) override;
    void OnDragOverNothing(UINT flags, CPoint point) override;
    BOOL OnDropItem(BOOL move) override;
    void OnDropRefused() override;
    void OnDragEnd() override;
    void BeforeCopyChild(HTREEITEM child, HTREEITEM newParent, BOOL move) override;
    BOOL OnItemDeleted(HTREEITEM item, LPARAM data) override;
    // Copy mode: a new record with a copy of the object (CloneItemObject), so a record is
    // never shared by two items.
    LPARAM CopyItemData(HTREEITEM source, LPARAM data, BOOL move) override;

    // Releases the record's object, then frees the record; TRUE.
    virtual BOOL FreeItemRecord(HTREEITEM item, TreeItemRecord* record);
    virtual void ReleaseItemObject(HTREEITEM item, void* object);
    // A copy of an item's object for a copied item (copy mode). Null: the object cannot be
    // copied, and the copy is refused. The base copies nothing; owners that offer copy mode
    // give each copy an object of its own here. A record without an object copies as one
    // without an object.
    virtual void* CloneItemObject(HTREEITEM item, void* object);

    HTREEITEM m_hLastTarget = nullptr;
    BOOL m_bAppend = FALSE;

protected:
    TreeItemRecord* RecordOf(HTREEITEM item) const;

    DECLARE_MESSAGE_MAP()
};

class CDragTreeCtrl : public CDragTreeApp {
public:
    CDragTreeCtrl();
    ~CDragTreeCtrl() override;

    BOOL RegisterDropTarget();

    BOOL OnOleDrop(COleDataObject* data, DROPEFFECT effect, CPoint point) override;
    DROPEFFECT OnOleDragEnter(COleDataObject* data, DWORD keys, CPoint point) override;
    void OnOleDragLeave() override;
    DROPEFFECT OnOleDragOver(COleDataObject* data, DWORD keys, CPoint point) override;
    DROPEFFECT OnOleDragScroll(DWORD keys, CPoint point) override;

    CTreeCtrlSPDropTarget m_dropTarget;
    HTREEITEM m_hOleHoverItem = nullptr;

protected:
    void OnBeginDragNotify(NMHDR* header, LRESULT* result);
    void OnLButtonUp(UINT flags, CPoint point);

    DECLARE_MESSAGE_MAP()
};

// The object the wizard's music page hangs on each music-file item (kind 1, sub-kind 21; its
// group items carry kind 1, sub-kind 10 and no object). The music tree owns it.
struct EZMusicEntry {
    virtual ~EZMusicEntry() = default;
    CString strTitle;             // the file name without its extension
    CString strPath;              // the full path
    LONGLONG llLength = 0;        // whole seconds
    LONGLONG llEstimatedSize = 0; // bytes the sound takes on the disc
    CString strExtra;             // left empty
};
using EZMusicTrackRecord = EZMusicEntry;

// The object the picture browser hangs on the items of its trees. The picture tree owns it.
struct PictureTreeRecord {
    virtual ~PictureTreeRecord() = default;
    CString strPath;
};

class CDragMusicTreeCtrl : public CDragTreeCtrl {
public:
    // The window goes first, so every record is released through this class.
    ~CDragMusicTreeCtrl() override;
    // Destroys the track record and frees it (a null object is skipped).
    void ReleaseItemObject(HTREEITEM item, void* object) override;
    // A copy of the track record, for copy mode.
    void* CloneItemObject(HTREEITEM item, void* object) override;
};

class CDragPictureTreeCtrl : public CDragTreeCtrl {
public:
    ~CDragPictureTreeCtrl() override;
    // Destroys the picture record and frees it (a null object is skipped).
    void ReleaseItemObject(HTREEITEM item, void* object) override;
    // A copy of the picture record, for copy mode.
    void* CloneItemObject(HTREEITEM item, void* object) override;
};

// The report-list bases of the program's lists.
//
// CListCtrlSP (on the list view): selection, focus and column helpers; an XOR insertion line
// that shows where dropped or dragged rows land; a drag image of the selected rows; moving and
// copying whole rows; label-edit validation; a sorting aid; and the virtual interface through
// which the OLE drop target and the in-list drag procedure (drag_drop_proc.h) reach the list.
// CListCtrlWithCustomDraw turns the custom-draw notification into virtual hooks and paints
// owner-drawn rows itself. ListCtrlWithData2 owns one data record per row and tells its parent
// about inserted and deleted rows. ListCtrlLVITEM, LVItemOnParty and ListCtrlSort are the cell,
// row and sorter records the lists use.
//
// The lists' own notifications reach the parent as WM_NOTIFY with these codes.
#pragma once

#include "platform/base/collections.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxole.h"

#define LSPN_DISPINFO 1029         // a copied display-information record
#define LSPN_ENDLABELEDIT 1030     // a copied label-edit record, after every label edit
#define LSPN_INSERTITEM 1045       // a row was inserted (the list's insert notification)
#define LSPN_DELETEITEM 1046       // a row is deleted (the list's delete notification)
#define LSPN_DELETEALLITEMS 1047   // every row was deleted (a zeroed list-view record)
#define LSPN_SETMODIFIED 1048      // the modified flag changed (NMLSPMODIFIED)

// The record of 1048: the header, the new flag and one zero word.
struct NMLSPMODIFIED {
    NMHDR hdr;
    DWORD bModified;
    DWORD dwReserved;
};

class CListCtrlSP;

// One cell of a list captured with its own copy of the text.
class ListCtrlLVITEM {
public:
    ListCtrlLVITEM() = default;
    virtual ~ListCtrlLVITEM() { Clear(); }
    ListCtrlLVITEM(const ListCtrlLVITEM&) = delete;
    ListCtrlLVITEM& operator=(const ListCtrlLVITEM&) = delete;

    // Frees the text and zeroes the record.
    void Clear();
    // Captures cell (item, subItem) with m_nMask and m_nStateMask: the item part, or null when
    // the list refuses the cell or the text cannot be copied.
    LVITEMW* Fetch(CListCtrl* list, int item, int subItem);

    LVITEMW m_item{};
    WCHAR* m_pText = nullptr;
    UINT m_nMask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_STATE;
    UINT m_nStateMask = 0xFFFFFFFF;
};

// Every cell of one row.
class LVItemOnParty : public CArray<ListCtrlLVITEM*, ListCtrlLVITEM*> {
public:
    LVItemOnParty() = default;
    ~LVItemOnParty() override { Clear(); }
    void Clear();
    // Captures each column of the header for `item`; FALSE (nothing kept) when a cell fails.
    BOOL Capture(CListCtrl* list, int item);

    UINT m_nMask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_STATE;
    UINT m_nStateMask = 0xFFFFFFFF;
};

// The comparison of a sort: column and direction from a signed 1-based column number.
class ListCtrlSort {
public:
    virtual ~ListCtrlSort() = default;
    virtual BOOL Attach(CListCtrlSP* list, int signedColumn, LPARAM value);
    // CompareItems, negated when descending; 0 without a list.
    virtual int Compare(LPARAM data1, LPARAM data2);
    virtual int CompareItems(LPARAM data1, LPARAM data2) = 0;

    CListCtrlSP* m_pList = nullptr;
    int m_nColumn = 0;
    BOOL m_bDescending = FALSE;
    LPARAM m_lValue = 0;
};

class CListCtrlSP : public CListCtrl {
public:
    CListCtrlSP();
    ~CListCtrlSP() override;

    // ---- overridables (drop target and drag procedure) -----------------------------------
    // A row was copied (copy TRUE) or moved from `old` to `item`.
    virtual void OnItemTransferred(LVITEMW* item, LVITEMW* old, BOOL copy);
    virtual BOOL CanChangeLabel(NMLVDISPINFOW* info);
    virtual BOOL OnOleDrop(COleDataObject* data, DROPEFFECT effect, CPoint point);
    virtual DROPEFFECT OnOleDragEnter(COleDataObject* data, DWORD keys, CPoint point);
    virtual void OnOleDragLeave();
    virtual DROPEFFECT OnOleDragOver(COleDataObject* data, DWORD keys, CPoint point);
    virtual DROPEFFECT OnOleDragScroll(DWORD keys, CPoint point);
    // XORs a 4-pixel white line; drawing it twice removes it (show is not looked at).
    virtual void DrawInsertLine(int x1, int y1, int x2, int y2, BOOL show);
    virtual BOOL OnTrackBegin(int x, int y);
    virtual void OnTrackEnd();
    virtual void OnTrackTimer(int x, int y, BOOL outside);
    virtual void OnTrackEnter(int x, int y);
    virtual BOOL OnTrackDrop(int x, int y, BOOL outside);
    virtual void OnTrackLeave(int x, int y);
    virtual void OnTrackMove(int x, int y, BOOL outside);

    // ---- columns --------------------------------------------------------------------------
    int GetColumnCount();
    int DeleteAllColumns();
    BOOL AutoSizeColumns();
    void GetColumnWidths(CArray<int, int>& widths);
    void SetColumnWidths(const CArray<int, int>& widths);
    void SaveColumnWidths(CArray<int, int>& widths);
    void RestoreColumnWidths(const CArray<int, int>& widths);
    BOOL SetViewStyle(DWORD view);
    UINT GetViewType();
    BOOL ModifyStyleBits(DWORD bits, BOOL on);
    BOOL IsMultiSelect();
    BOOL IsAlignLeft();
    int GetColumnAlign(int column);
    CString GetColumnTitle(int column);
    int GetColumnOrder(int column);
    int OrderToIndex(int position);
    BOOL SetColumnData(int column, DWORD value);
    DWORD GetColumnData(int column);
    int FindColumnByData(DWORD value);

    // ---- rows -----------------------------------------------------------------------------
    BOOL IsItemSelected(int item);
    BOOL SelectItem(int item, BOOL on);
    BOOL SelectAllItems(BOOL on);
    BOOL SelectOnly(int item);
    int GetFirstSelectedItem();
    int GetFocusedItem();
    void SetFocusedItem(int item);
    int GetDropHilitedItem();
    BOOL SetDropHilitedItem(int item);
    BOOL DeleteSelectedItems();
    int FindItemByData(DWORD_PTR data);
    BOOL IsItemVisible(int item);
    void GetVisibleRange(int& first, int& last);
    BOOL IsValidIndex(int item);
    int GetSelectedItems(CArray<int, int>& items);
    int GetSelectedCount();
    void GetVisibleItems(CArray<int, int>& items);
    void GetItemColumns(CArray<int, int>& out, int& groups, int& firstGroupSize);

    // ---- insertion line and drag image ----------------------------------------------------
    int GetInsertIndex(int x, int y);
    void ResetInsertMark();
    BOOL SetInsertMark(int index, BOOL show);
    void HideInsertMark();
    void SuspendInsertMark(BOOL suspend);
    // The line's end points for `index` (all 0 for an empty list).
    void GetInsertLine(int index, POINT& from, POINT& to);
    CImageList* CreateDragImageEx(POINT* origin);
    BOOL MoveDragImage(int x, int y, int index, CImageList* image, BOOL updateMark);
    void AutoScrollTick(int x, int y, BOOL outside, CImageList* image);
    void TrackDragMove(int x, int y, BOOL outside, CImageList* image);
    void TrackDragLeave(int x, int y, CImageList* image);

    // ---- moving rows ----------------------------------------------------------------------
    void TransferSelectedItems(int target, BOOL copy);
    void CopySelectedItems(int target);
    void MoveSelectedItems(int target);
    int MoveItem(int item, BOOL up);
    int MoveFocusedItem(BOOL up, BOOL ensureVisible, BOOL partialOK);

    // ---- sorting and notifications --------------------------------------------------------
    BOOL SortItems(ListCtrlSort* sorter);
    int ToggleSortColumn(int column, BOOL query);
    int GetSortColumn();
    LRESULT NotifyParent(NMHDR* header, UINT code);
    LRESULT NotifyDispInfo(NMLVDISPINFOW* info);

    BOOL PreTranslateMessage(MSG* pMsg) override;

    int m_nInsertIndex = -1;
    BOOL m_bInsertShown = FALSE;
    BOOL m_bInsertSuspended = FALSE;
    int m_nSortState = 0;
    CMap<int, int, DWORD, DWORD> m_mapColumnData;
    int m_nSeparatorColumn = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnEndLabelEdit(NMHDR* header, LRESULT* result);
    void DrawColumnSeparators();

    DECLARE_MESSAGE_MAP()
};

// The owner-drawn painter's state for one row.
struct ListRowPaintState {
    BOOL bSelectionShown;
    BOOL bFocused;
    BOOL bFocusRect;
    BOOL bHighlighted;
    BOOL bFullRow;
    COLORREF crHighlight;
    COLORREF crText;
};

class CListCtrlWithCustomDraw : public CListCtrlSP {
public:
    virtual bool WantsPrePaint() { return false; }
    virtual bool PaintControl(CDC*) { return false; }
    virtual bool WantsItemNotifications() { return false; }
    virtual bool WantsPostPaintNotification() { return false; }
    virtual bool WantsPostPaint() { return false; }
    virtual bool PaintControlAfter(CDC*) { return false; }
    virtual CFont* GetItemFont(int, UINT, LPARAM) { return nullptr; }
    virtual COLORREF GetItemTextColour(int, UINT, LPARAM) { return 0xFF000000; }
    virtual COLORREF GetItemBackColour(int, UINT, LPARAM) { return 0xFF000000; }
    virtual bool WantsItemPaint(int, UINT, LPARAM) { return false; }
    virtual bool PaintItem(CDC*, int, UINT, LPARAM) { return false; }
    virtual bool WantsSubItemNotifications(int, UINT, LPARAM) { return false; }
    virtual bool WantsItemPostPaintNotification(int, UINT, LPARAM) { return false; }
    virtual bool WantsItemPostPaint() { return false; }
    virtual bool PaintItemAfter(CDC*, int, UINT, LPARAM) { return false; }
    virtual CFont* GetSubItemFont(int, int, UINT, LPARAM) { return nullptr; }
    virtual COLORREF GetSubItemTextColour(int, int, UINT, LPARAM) { return 0xFF000000; }
    virtual COLORREF GetSubItemBackColour(int, int, UINT, LPARAM) { return 0xFF000000; }
    virtual bool WantsSubItemPaint(int, int, UINT, LPARAM) { return false; }
    virtual bool PaintSubItem(CDC*, int, int, UINT, LPARAM) { return false; }
    virtual bool WantsSubItemPostPaintNotification(int, int, UINT, LPARAM) { return false; }
    virtual bool WantsSubItemPostPaint() { return false; }
    virtual bool PaintSubItemAfter(CDC*, int, int, UINT, LPARAM) { return false; }
    virtual void DrawCellIcon(CDC* dc, LVITEMW* cell, RECT* rect);
    virtual void DrawCellStateIcon(CDC* dc, LVITEMW* cell, RECT* rect);
    virtual void DrawCellText(CDC* dc, LVITEMW* cell, LVCOLUMNW* column, RECT* rect);
    virtual BOOL PaintCellOverride(CDC*, LVITEMW*, LVCOLUMNW*, RECT*, ListRowPaintState*) { return FALSE; }
    virtual void DrawRowFocus(CDC* dc, BOOL on, RECT* rect, BOOL focused);

    // Paints one row of a list created owner-drawn (reflected WM_DRAWITEM).
    virtual void DrawItem(LPDRAWITEMSTRUCT draw);

    // The text shortened to `width` pixels with "..." (see the row painter).
    static CString FitCellText(CDC* dc, const CString& text, int width);

    CFont* m_pOldItemFont = nullptr;
    CFont* m_pOldSubItemFont = nullptr;
    BYTE m_bHeaderOrder = FALSE;

protected:
    void OnCustomDraw(NMHDR* header, LRESULT* result);

    DECLARE_MESSAGE_MAP()
};

class ListCtrlWithData2 : public CListCtrlWithCustomDraw {
public:
    // A new record for row `item`; null when the list makes none.
    virtual void* MakeItemData(int item);
    // Releases row `item`'s record.
    virtual void FreeItemData(int item, LPARAM data);
    // Copied rows get their own record (a second owner of one record would free it twice);
    // a copy for which none can be made is removed again.
    void OnItemTransferred(LVITEMW* item, LVITEMW* old, BOOL copy) override;

    LRESULT SetModified(BOOL modified);
    BOOL SetItemDataRecord(int item, void* record);
    BOOL CreateItemData(int item);
    void DeleteAllItemsNotify();

    BOOL m_bModified = FALSE;

protected:
    int OnCreate(LPCREATESTRUCT create);
    void OnDestroy();
    void OnInsertItem(NMHDR* header, LRESULT* result);
    void OnDeleteItem(NMHDR* header, LRESULT* result);

    DECLARE_MESSAGE_MAP()
};

// The MFC wrappers of the common controls (list view, header, tree view, trackbar,
// progress bar, tool tips, animation, IP address) and of menus.
#pragma once

#include "platform/gui/afx/afxwin.h"
#include "platform/gui/comctl/winmenu.h"

// Message-map entries for menus and context menus.
#define ON_WM_CONTEXTMENU()                                                                            \
    AFX_ENTRY(WM_CONTEXTMENU, self->OnContextMenu(CWnd::FromHandle(reinterpret_cast<HWND>(afx_c.wParam)), \
                                                  AFX_POINT_LP);                                       \
              return TRUE;)
#define ON_WM_INITMENUPOPUP()                                                                              \
    AFX_ENTRY(WM_INITMENUPOPUP,                                                                            \
              self->OnInitMenuPopup(CMenu::FromHandle(reinterpret_cast<HMENU>(afx_c.wParam)),              \
                                    (UINT)LOWORD(afx_c.lParam), (BOOL)HIWORD(afx_c.lParam));               \
              return TRUE;)
#define ON_NOTIFY_EX(wNotifyCode, id, memberFxn)                                                 \
    {WM_NOTIFY, (UINT)(WORD)(wNotifyCode), (UINT)(id), (UINT)(id), nullptr,                      \
     AFX_THUNK(return (self->*(memberFxn))((UINT)afx_c.nID, reinterpret_cast<NMHDR*>(afx_c.lParam), &afx_c.result);)},

// ---- Menus -------------------------------------------------------------------------------

class CMenu : public CObject {
public:
    CMenu() = default;
    ~CMenu() override;
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    HMENU m_hMenu = nullptr;
    operator HMENU() const { return m_hMenu; }
    HMENU GetSafeHmenu() const;
    BOOL Attach(HMENU h);
    HMENU Detach();
    // A temporary object for a menu handle (the handle stays its owner's).
    static CMenu* FromHandle(HMENU h);

    BOOL CreateMenu() { return Attach(::CreateMenu()); }
    BOOL CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
    BOOL LoadMenu(UINT nIDResource);
    BOOL LoadMenu(LPCWSTR name);
    BOOL DestroyMenu();

    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCWSTR text = nullptr) {
        return ::AppendMenuW(m_hMenu, nFlags, nIDNewItem, text);
    }
    BOOL InsertMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem = 0, LPCWSTR text = nullptr) {
        return ::InsertMenuW(m_hMenu, nPosition, nFlags, nIDNewItem, text);
    }
    BOOL ModifyMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem = 0, LPCWSTR text = nullptr) {
        return ::ModifyMenuW(m_hMenu, nPosition, nFlags, nIDNewItem, text);
    }
    BOOL RemoveMenu(UINT nPosition, UINT nFlags) { return ::RemoveMenu(m_hMenu, nPosition, nFlags); }
    BOOL DeleteMenu(UINT nPosition, UINT nFlags) { return ::DeleteMenu(m_hMenu, nPosition, nFlags); }
    UINT CheckMenuItem(UINT nIDCheckItem, UINT nCheck) { return ::CheckMenuItem(m_hMenu, nIDCheckItem, nCheck); }
    BOOL CheckMenuRadioItem(UINT first, UINT last, UINT item, UINT flags) {
        return ::CheckMenuRadioItem(m_hMenu, first, last, item, flags);
    }
    UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable) {
        return static_cast<UINT>(::EnableMenuItem(m_hMenu, nIDEnableItem, nEnable));
    }
    BOOL SetDefaultItem(UINT uItem, BOOL fByPos = FALSE) { return ::SetMenuDefaultItem(m_hMenu, uItem, fByPos); }
    int GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
    UINT GetMenuItemID(int nPos) const { return ::GetMenuItemID(m_hMenu, nPos); }
    UINT GetMenuState(UINT nID, UINT nFlags) const { return ::GetMenuState(m_hMenu, nID, nFlags); }
    int GetMenuString(UINT nIDItem, CString& text, UINT nFlags) const;
    CMenu* GetSubMenu(int nPos) const { return FromHandle(::GetSubMenu(m_hMenu, nPos)); }
    BOOL GetMenuItemInfo(UINT item, LPMENUITEMINFOW info, BOOL byPos = FALSE) {
        return ::GetMenuItemInfoW(m_hMenu, item, byPos, info);
    }
    BOOL SetMenuItemInfo(UINT item, const MENUITEMINFOW* info, BOOL byPos = FALSE) {
        return ::SetMenuItemInfoW(m_hMenu, item, byPos, info);
    }
    BOOL TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect = nullptr) {
        return ::TrackPopupMenu(m_hMenu, nFlags, x, y, 0, pWnd ? SafeHwnd(pWnd) : nullptr, lpRect);
    }
    BOOL TrackPopupMenuEx(UINT fuFlags, int x, int y, CWnd* pWnd, TPMPARAMS* lptpm) {
        return ::TrackPopupMenuEx(m_hMenu, fuFlags, x, y, pWnd ? SafeHwnd(pWnd) : nullptr, lptpm);
    }

private:
    bool m_temporary = false;
};

// ---- List view and header -------------------------------------------------------------------

class CHeaderCtrl : public CWnd {
    DECLARE_DYNAMIC(CHeaderCtrl)
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetItemCount() const { return (int)SendMessage(HDM_GETITEMCOUNT); }
    BOOL GetItem(int n, HDITEMW* item) const { return (BOOL)SendMessage(HDM_GETITEMW, n, (LPARAM)item); }
    BOOL SetItem(int n, HDITEMW* item) { return (BOOL)SendMessage(HDM_SETITEMW, n, (LPARAM)item); }
    int InsertItem(int n, HDITEMW* item) { return (int)SendMessage(HDM_INSERTITEMW, n, (LPARAM)item); }
    BOOL DeleteItem(int n) { return (BOOL)SendMessage(HDM_DELETEITEM, n); }
    BOOL GetItemRect(int n, LPRECT r) const { return (BOOL)SendMessage(HDM_GETITEMRECT, n, (LPARAM)r); }
    BOOL GetOrderArray(int* arr, int count) const { return (BOOL)SendMessage(HDM_GETORDERARRAY, count, (LPARAM)arr); }
    BOOL SetOrderArray(int count, int* arr) { return (BOOL)SendMessage(HDM_SETORDERARRAY, count, (LPARAM)arr); }
    int OrderToIndex(int order) const { return (int)SendMessage(HDM_ORDERTOINDEX, order); }
    CImageList* SetImageList(CImageList* il) {
        return CImageList::FromHandle((HIMAGELIST)SendMessage(HDM_SETIMAGELIST, 0, (LPARAM)il->GetSafeHandle()));
    }
};

class CListCtrl : public CWnd {
    DECLARE_DYNAMIC(CListCtrl)
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    BOOL CreateEx(DWORD exStyle, DWORD style, const RECT& rect, CWnd* parent, UINT id);

    DWORD SetExtendedStyle(DWORD ex) { return (DWORD)SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, ex); }
    DWORD GetExtendedStyle() const { return (DWORD)SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE); }
    DWORD SetView(int view) { return (DWORD)SendMessage(LVM_SETVIEW, view); }
    DWORD GetView() const { return (DWORD)SendMessage(LVM_GETVIEW); }
    COLORREF GetBkColor() const { return (COLORREF)SendMessage(LVM_GETBKCOLOR); }
    BOOL SetBkColor(COLORREF c) { return (BOOL)SendMessage(LVM_SETBKCOLOR, 0, c); }
    COLORREF GetTextColor() const { return (COLORREF)SendMessage(LVM_GETTEXTCOLOR); }
    BOOL SetTextColor(COLORREF c) { return (BOOL)SendMessage(LVM_SETTEXTCOLOR, 0, c); }
    COLORREF GetTextBkColor() const { return (COLORREF)SendMessage(LVM_GETTEXTBKCOLOR); }
    BOOL SetTextBkColor(COLORREF c) { return (BOOL)SendMessage(LVM_SETTEXTBKCOLOR, 0, c); }
    CImageList* SetImageList(CImageList* il, int type) {
        return CImageList::FromHandle((HIMAGELIST)SendMessage(LVM_SETIMAGELIST, type, (LPARAM)il->GetSafeHandle()));
    }
    CImageList* GetImageList(int type) const { return CImageList::FromHandle((HIMAGELIST)SendMessage(LVM_GETIMAGELIST, type)); }
    UINT GetCallbackMask() const { return (UINT)SendMessage(LVM_GETCALLBACKMASK); }
    BOOL SetCallbackMask(UINT mask) { return (BOOL)SendMessage(LVM_SETCALLBACKMASK, mask); }

    // Columns.
    int InsertColumn(int nCol, const LVCOLUMNW* col) { return (int)SendMessage(LVM_INSERTCOLUMNW, nCol, (LPARAM)col); }
    int InsertColumn(int nCol, LPCWSTR heading, int nFormat = LVCFMT_LEFT, int nWidth = -1, int nSubItem = -1);
    BOOL DeleteColumn(int nCol) { return (BOOL)SendMessage(LVM_DELETECOLUMN, nCol); }
    BOOL GetColumn(int nCol, LVCOLUMNW* col) const { return (BOOL)SendMessage(LVM_GETCOLUMNW, nCol, (LPARAM)col); }
    BOOL SetColumn(int nCol, const LVCOLUMNW* col) { return (BOOL)SendMessage(LVM_SETCOLUMNW, nCol, (LPARAM)col); }
    int GetColumnWidth(int nCol) const { return (int)SendMessage(LVM_GETCOLUMNWIDTH, nCol); }
    BOOL SetColumnWidth(int nCol, int cx) { return (BOOL)SendMessage(LVM_SETCOLUMNWIDTH, nCol, MAKELPARAM(cx, 0)); }
    BOOL SetColumnOrderArray(int count, int* arr) { return (BOOL)SendMessage(LVM_SETCOLUMNORDERARRAY, count, (LPARAM)arr); }
    BOOL GetColumnOrderArray(int* arr, int count = -1) const;
    CHeaderCtrl* GetHeaderCtrl() const;

    // Items.
    int GetItemCount() const { return (int)SendMessage(LVM_GETITEMCOUNT); }
    void SetItemCount(int n) { SendMessage(LVM_SETITEMCOUNT, n); }
    BOOL SetItemCountEx(int n, DWORD flags = LVSICF_NOINVALIDATEALL) { return (BOOL)SendMessage(LVM_SETITEMCOUNT, n, flags); }
    int InsertItem(const LVITEMW* item) { return (int)SendMessage(LVM_INSERTITEMW, 0, (LPARAM)item); }
    int InsertItem(int nItem, LPCWSTR text);
    int InsertItem(int nItem, LPCWSTR text, int nImage);
    int InsertItem(UINT nMask, int nItem, LPCWSTR text, UINT nState, UINT nStateMask, int nImage, LPARAM lParam);
    BOOL DeleteItem(int nItem) { return (BOOL)SendMessage(LVM_DELETEITEM, nItem); }
    BOOL DeleteAllItems() { return (BOOL)SendMessage(LVM_DELETEALLITEMS); }
    BOOL GetItem(LVITEMW* item) const { return (BOOL)SendMessage(LVM_GETITEMW, 0, (LPARAM)item); }
    BOOL SetItem(const LVITEMW* item) { return (BOOL)SendMessage(LVM_SETITEMW, 0, (LPARAM)item); }
    BOOL SetItem(int nItem, int nSubItem, UINT nMask, LPCWSTR text, int nImage, UINT nState, UINT nStateMask, LPARAM lParam);
    CString GetItemText(int nItem, int nSubItem) const;
    int GetItemText(int nItem, int nSubItem, LPWSTR text, int len) const;
    BOOL SetItemText(int nItem, int nSubItem, LPCWSTR text);
    DWORD_PTR GetItemData(int nItem) const;
    BOOL SetItemData(int nItem, DWORD_PTR data);
    UINT GetItemState(int nItem, UINT mask) const { return (UINT)SendMessage(LVM_GETITEMSTATE, nItem, mask); }
    BOOL SetItemState(int nItem, UINT state, UINT mask);
    BOOL SetItemState(int nItem, LVITEMW* item) { return (BOOL)SendMessage(LVM_SETITEMSTATE, nItem, (LPARAM)item); }
    BOOL GetCheck(int nItem) const { return ((GetItemState(nItem, LVIS_STATEIMAGEMASK) >> 12) - 1) == 1; }
    BOOL SetCheck(int nItem, BOOL check = TRUE) {
        return SetItemState(nItem, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), LVIS_STATEIMAGEMASK);
    }
    int GetNextItem(int nItem, int nFlags) const { return (int)SendMessage(LVM_GETNEXTITEM, nItem, MAKELPARAM(nFlags, 0)); }
    UINT GetSelectedCount() const { return (UINT)SendMessage(LVM_GETSELECTEDCOUNT); }
    POSITION GetFirstSelectedItemPosition() const;
    int GetNextSelectedItem(POSITION& pos) const;
    int FindItem(LVFINDINFOW* info, int nStart = -1) const { return (int)SendMessage(LVM_FINDITEMW, nStart, (LPARAM)info); }
    int GetHotItem() const { return (int)SendMessage(LVM_GETHOTITEM); }
    int GetSelectionMark() const { return (int)SendMessage(LVM_GETSELECTIONMARK); }
    int SetSelectionMark(int n) { return (int)SendMessage(LVM_SETSELECTIONMARK, 0, n); }
    int SetHotItem(int n) { return (int)SendMessage(LVM_SETHOTITEM, n); }

    // Geometry, scrolling and views.
    BOOL GetItemRect(int nItem, LPRECT r, UINT nCode) const;
    BOOL GetSubItemRect(int nItem, int nSubItem, int nArea, CRect& r) const;
    BOOL GetItemPosition(int nItem, LPPOINT pt) const { return (BOOL)SendMessage(LVM_GETITEMPOSITION, nItem, (LPARAM)pt); }
    BOOL SetItemPosition(int nItem, POINT pt) { return (BOOL)SendMessage(LVM_SETITEMPOSITION32, nItem, (LPARAM)&pt); }
    int HitTest(LVHITTESTINFO* info) const { return (int)SendMessage(LVM_HITTEST, 0, (LPARAM)info); }
    int HitTest(CPoint pt, UINT* flags = nullptr) const;
    int SubItemHitTest(LVHITTESTINFO* info) { return (int)SendMessage(LVM_SUBITEMHITTEST, 0, (LPARAM)info); }
    BOOL EnsureVisible(int nItem, BOOL bPartialOK) { return (BOOL)SendMessage(LVM_ENSUREVISIBLE, nItem, bPartialOK); }
    BOOL Scroll(CSize size) { return (BOOL)SendMessage(LVM_SCROLL, size.cx, size.cy); }
    int GetTopIndex() const { return (int)SendMessage(LVM_GETTOPINDEX); }
    int GetCountPerPage() const { return (int)SendMessage(LVM_GETCOUNTPERPAGE); }
    BOOL GetOrigin(LPPOINT pt) const { return (BOOL)SendMessage(LVM_GETORIGIN, 0, (LPARAM)pt); }
    BOOL GetViewRect(LPRECT r) const { return (BOOL)SendMessage(LVM_GETVIEWRECT, 0, (LPARAM)r); }
    BOOL Arrange(UINT code) { return (BOOL)SendMessage(LVM_ARRANGE, code); }
    BOOL RedrawItems(int first, int last) { return (BOOL)SendMessage(LVM_REDRAWITEMS, first, last); }
    BOOL Update(int nItem) { return (BOOL)SendMessage(LVM_UPDATE, nItem); }
    int GetStringWidth(LPCWSTR s) const { return (int)SendMessage(LVM_GETSTRINGWIDTHW, 0, (LPARAM)s); }
    BOOL SetInsertMark(LVINSERTMARK* mark) { return (BOOL)SendMessage(LVM_SETINSERTMARK, 0, (LPARAM)mark); }
    BOOL GetInsertMark(LVINSERTMARK* mark) const { return (BOOL)SendMessage(LVM_GETINSERTMARK, 0, (LPARAM)mark); }

    // Sorting, editing, dragging.
    BOOL SortItems(PFNLVCOMPARE compare, DWORD_PTR data) { return (BOOL)SendMessage(LVM_SORTITEMS, data, (LPARAM)compare); }
    BOOL SortItemsEx(PFNLVCOMPARE compare, DWORD_PTR data) { return (BOOL)SendMessage(LVM_SORTITEMSEX, data, (LPARAM)compare); }
    CEdit* EditLabel(int nItem) { return static_cast<CEdit*>(CWnd::FromHandle((HWND)SendMessage(LVM_EDITLABELW, nItem))); }
    CEdit* GetEditControl() const { return static_cast<CEdit*>(CWnd::FromHandle((HWND)SendMessage(LVM_GETEDITCONTROL))); }
    // A new image list (the caller deletes it) and the item's upper-left corner.
    CImageList* CreateDragImage(int nItem, LPPOINT lpPoint);
};

// ---- Tree view ----------------------------------------------------------------------------

class CTreeCtrl : public CWnd {
    DECLARE_DYNAMIC(CTreeCtrl)
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    HTREEITEM InsertItem(LPTVINSERTSTRUCT ins) { return (HTREEITEM)SendMessage(TVM_INSERTITEMW, 0, (LPARAM)ins); }
    HTREEITEM InsertItem(UINT nMask, LPCWSTR text, int nImage, int nSelectedImage, UINT nState, UINT nStateMask,
                         LPARAM lParam, HTREEITEM hParent, HTREEITEM hInsertAfter);
    HTREEITEM InsertItem(LPCWSTR text, HTREEITEM hParent = TVI_ROOT, HTREEITEM hInsertAfter = TVI_LAST);
    HTREEITEM InsertItem(LPCWSTR text, int nImage, int nSelectedImage, HTREEITEM hParent = TVI_ROOT,
                         HTREEITEM hInsertAfter = TVI_LAST);
    BOOL DeleteItem(HTREEITEM h) { return (BOOL)SendMessage(TVM_DELETEITEM, 0, (LPARAM)h); }
    BOOL DeleteAllItems() { return (BOOL)SendMessage(TVM_DELETEITEM, 0, (LPARAM)TVI_ROOT); }
    BOOL Expand(HTREEITEM h, UINT code) { return (BOOL)SendMessage(TVM_EXPAND, code, (LPARAM)h); }
    HTREEITEM GetNextItem(HTREEITEM h, UINT code) const { return (HTREEITEM)SendMessage(TVM_GETNEXTITEM, code, (LPARAM)h); }
    HTREEITEM GetChildItem(HTREEITEM h) const { return GetNextItem(h, TVGN_CHILD); }
    HTREEITEM GetNextSiblingItem(HTREEITEM h) const { return GetNextItem(h, TVGN_NEXT); }
    HTREEITEM GetPrevSiblingItem(HTREEITEM h) const { return GetNextItem(h, TVGN_PREVIOUS); }
    HTREEITEM GetParentItem(HTREEITEM h) const { return GetNextItem(h, TVGN_PARENT); }
    HTREEITEM GetFirstVisibleItem() const { return GetNextItem(nullptr, TVGN_FIRSTVISIBLE); }
    HTREEITEM GetNextVisibleItem(HTREEITEM h) const { return GetNextItem(h, TVGN_NEXTVISIBLE); }
    HTREEITEM GetPrevVisibleItem(HTREEITEM h) const { return GetNextItem(h, TVGN_PREVIOUSVISIBLE); }
    HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
    HTREEITEM GetDropHilightItem() const { return GetNextItem(nullptr, TVGN_DROPHILITE); }
    HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
    BOOL ItemHasChildren(HTREEITEM h) const;
    BOOL Select(HTREEITEM h, UINT code) { return (BOOL)SendMessage(TVM_SELECTITEM, code, (LPARAM)h); }
    BOOL SelectItem(HTREEITEM h) { return Select(h, TVGN_CARET); }
    BOOL SelectDropTarget(HTREEITEM h) { return Select(h, TVGN_DROPHILITE); }
    BOOL SelectSetFirstVisible(HTREEITEM h) { return Select(h, TVGN_FIRSTVISIBLE); }
    BOOL GetItem(TVITEMW* item) const { return (BOOL)SendMessage(TVM_GETITEMW, 0, (LPARAM)item); }
    BOOL SetItem(TVITEMW* item) { return (BOOL)SendMessage(TVM_SETITEMW, 0, (LPARAM)item); }
    BOOL SetItem(HTREEITEM h, UINT nMask, LPCWSTR text, int nImage, int nSelectedImage, UINT nState, UINT nStateMask,
                 LPARAM lParam);
    CString GetItemText(HTREEITEM h) const;
    BOOL SetItemText(HTREEITEM h, LPCWSTR text);
    DWORD_PTR GetItemData(HTREEITEM h) const;
    BOOL SetItemData(HTREEITEM h, DWORD_PTR data);
    BOOL GetItemImage(HTREEITEM h, int& nImage, int& nSelectedImage) const;
    BOOL SetItemImage(HTREEITEM h, int nImage, int nSelectedImage);
    UINT GetItemState(HTREEITEM h, UINT mask) const { return (UINT)SendMessage(TVM_GETITEMSTATE, (WPARAM)h, mask); }
    BOOL SetItemState(HTREEITEM h, UINT state, UINT mask);
    BOOL GetCheck(HTREEITEM h) const { return (GetItemState(h, TVIS_STATEIMAGEMASK) >> 12) == 2; }
    BOOL SetCheck(HTREEITEM h, BOOL check = TRUE) { return SetItemState(h, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), TVIS_STATEIMAGEMASK); }
    BOOL GetItemRect(HTREEITEM h, LPRECT r, BOOL textOnly) const;
    HTREEITEM HitTest(CPoint pt, UINT* flags = nullptr) const;
    HTREEITEM HitTest(TVHITTESTINFO* info) const { return (HTREEITEM)SendMessage(TVM_HITTEST, 0, (LPARAM)info); }
    BOOL SetInsertMark(HTREEITEM h, BOOL fAfter = TRUE) { return (BOOL)SendMessage(TVM_SETINSERTMARK, fAfter, (LPARAM)h); }
    COLORREF SetInsertMarkColor(COLORREF c) { return (COLORREF)SendMessage(TVM_SETINSERTMARKCOLOR, 0, c); }
    CEdit* EditLabel(HTREEITEM h) { return static_cast<CEdit*>(CWnd::FromHandle((HWND)SendMessage(TVM_EDITLABELW, 0, (LPARAM)h))); }
    CEdit* GetEditControl() const { return static_cast<CEdit*>(CWnd::FromHandle((HWND)SendMessage(TVM_GETEDITCONTROL))); }
    BOOL EndEditLabelNow(BOOL cancel) { return (BOOL)SendMessage(TVM_ENDEDITLABELNOW, cancel); }
    // A new image list (the caller deletes it).
    CImageList* CreateDragImage(HTREEITEM h);
    CImageList* SetImageList(CImageList* il, int type) {
        return CImageList::FromHandle((HIMAGELIST)SendMessage(TVM_SETIMAGELIST, type, (LPARAM)il->GetSafeHandle()));
    }
    CImageList* GetImageList(int type) const { return CImageList::FromHandle((HIMAGELIST)SendMessage(TVM_GETIMAGELIST, type)); }
    UINT GetCount() const { return (UINT)SendMessage(TVM_GETCOUNT); }
    UINT GetVisibleCount() const { return (UINT)SendMessage(TVM_GETVISIBLECOUNT); }
    UINT GetIndent() const { return (UINT)SendMessage(TVM_GETINDENT); }
    void SetIndent(UINT n) { SendMessage(TVM_SETINDENT, n); }
    SHORT GetItemHeight() const { return (SHORT)SendMessage(TVM_GETITEMHEIGHT); }
    SHORT SetItemHeight(SHORT h) { return (SHORT)SendMessage(TVM_SETITEMHEIGHT, (WPARAM)h); }
    COLORREF SetBkColor(COLORREF c) { return (COLORREF)SendMessage(TVM_SETBKCOLOR, 0, c); }
    COLORREF SetTextColor(COLORREF c) { return (COLORREF)SendMessage(TVM_SETTEXTCOLOR, 0, c); }
    BOOL SortChildren(HTREEITEM h) { return (BOOL)SendMessage(TVM_SORTCHILDREN, 0, (LPARAM)h); }
    BOOL SortChildrenCB(LPTVSORTCB sort) { return (BOOL)SendMessage(TVM_SORTCHILDRENCB, 0, (LPARAM)sort); }
    BOOL EnsureVisible(HTREEITEM h) { return (BOOL)SendMessage(TVM_ENSUREVISIBLE, 0, (LPARAM)h); }
};

// ---- Trackbar, progress bar ------------------------------------------------------------------

class CSliderCtrl : public CWnd {
    DECLARE_DYNAMIC(CSliderCtrl)
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void GetRange(int& nMin, int& nMax) const {
        nMin = GetRangeMin();
        nMax = GetRangeMax();
    }
    int GetRangeMin() const { return (int)SendMessage(TBM_GETRANGEMIN); }
    int GetRangeMax() const { return (int)SendMessage(TBM_GETRANGEMAX); }
    void SetRange(int nMin, int nMax, BOOL redraw = FALSE) {
        SendMessage(TBM_SETRANGEMIN, FALSE, nMin);
        SendMessage(TBM_SETRANGEMAX, redraw, nMax);
    }
    void SetRangeMin(int n, BOOL redraw = FALSE) { SendMessage(TBM_SETRANGEMIN, redraw, n); }
    void SetRangeMax(int n, BOOL redraw = FALSE) { SendMessage(TBM_SETRANGEMAX, redraw, n); }
    int GetPos() const { return (int)SendMessage(TBM_GETPOS); }
    void SetPos(int n) { SendMessage(TBM_SETPOS, TRUE, n); }
    void GetSelection(int& nMin, int& nMax) const {
        nMin = (int)SendMessage(TBM_GETSELSTART);
        nMax = (int)SendMessage(TBM_GETSELEND);
    }
    void SetSelection(int nMin, int nMax) {
        SendMessage(TBM_SETSELSTART, FALSE, nMin);
        SendMessage(TBM_SETSELEND, TRUE, nMax);
    }
    void ClearSel(BOOL redraw = FALSE) { SendMessage(TBM_CLEARSEL, redraw); }
    int GetPageSize() const { return (int)SendMessage(TBM_GETPAGESIZE); }
    int SetPageSize(int n) { return (int)SendMessage(TBM_SETPAGESIZE, 0, n); }
    int GetLineSize() const { return (int)SendMessage(TBM_GETLINESIZE); }
    int SetLineSize(int n) { return (int)SendMessage(TBM_SETLINESIZE, 0, n); }
    void GetThumbRect(LPRECT r) const { SendMessage(TBM_GETTHUMBRECT, 0, (LPARAM)r); }
    void GetChannelRect(LPRECT r) const { SendMessage(TBM_GETCHANNELRECT, 0, (LPARAM)r); }
    BOOL SetTic(int n) { return (BOOL)SendMessage(TBM_SETTIC, 0, n); }
    void SetTicFreq(int n) { SendMessage(TBM_SETTICFREQ, n); }
    void ClearTics(BOOL redraw = FALSE) { SendMessage(TBM_CLEARTICS, redraw); }
    UINT GetNumTics() const { return (UINT)SendMessage(TBM_GETNUMTICS); }
    void SetThumbLength(int n) { SendMessage(TBM_SETTHUMBLENGTH, n); }
    int GetThumbLength() const { return (int)SendMessage(TBM_GETTHUMBLENGTH); }
};

class CProgressCtrl : public CWnd {
    DECLARE_DYNAMIC(CProgressCtrl)
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetRange(short nLower, short nUpper) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(nLower, nUpper)); }
    void SetRange32(int nLower, int nUpper) { SendMessage(PBM_SETRANGE32, nLower, nUpper); }
    void GetRange(int& nLower, int& nUpper) const {
        PBRANGE r{};
        SendMessage(PBM_GETRANGE, TRUE, (LPARAM)&r);
        nLower = r.iLow;
        nUpper = r.iHigh;
    }
    int GetPos() const { return (int)SendMessage(PBM_GETPOS); }
    int SetPos(int n) { return (int)SendMessage(PBM_SETPOS, n); }
    int OffsetPos(int n) { return (int)SendMessage(PBM_DELTAPOS, n); }
    int SetStep(int n) { return (int)SendMessage(PBM_SETSTEP, n); }
    int StepIt() { return (int)SendMessage(PBM_STEPIT); }
    COLORREF SetBarColor(COLORREF c) { return (COLORREF)SendMessage(PBM_SETBARCOLOR, 0, c); }
    COLORREF SetBkColor(COLORREF c) { return (COLORREF)SendMessage(PBM_SETBKCOLOR, 0, c); }
};

// ---- Tool tips, animation, IP address ---------------------------------------------------------

class CToolTipCtrl : public CWnd {
    DECLARE_DYNAMIC(CToolTipCtrl)
public:
    BOOL Create(CWnd* pParentWnd, DWORD dwStyle = 0);
    // A tool for a rectangle of a window (with nIDTool), or for the whole window (no
    // rectangle and id 0). Text LPSTR_TEXTCALLBACK asks the window with TTN_GETDISPINFO.
    BOOL AddTool(CWnd* pWnd, LPCWSTR text = LPSTR_TEXTCALLBACKW, LPCRECT lpRectTool = nullptr, UINT_PTR nIDTool = 0);
    BOOL AddTool(CWnd* pWnd, UINT nIDText, LPCRECT lpRectTool = nullptr, UINT_PTR nIDTool = 0);
    void DelTool(CWnd* pWnd, UINT_PTR nIDTool = 0);
    void UpdateTipText(LPCWSTR text, CWnd* pWnd, UINT_PTR nIDTool = 0);
    void SetToolRect(CWnd* pWnd, UINT_PTR nIDTool, LPCRECT lpRect);
    void GetText(CString& str, CWnd* pWnd, UINT_PTR nIDTool = 0) const;
    void RelayEvent(LPMSG lpMsg) { SendMessage(TTM_RELAYEVENT, 0, (LPARAM)lpMsg); }
    void Activate(BOOL bActivate) { SendMessage(TTM_ACTIVATE, bActivate); }
    void SetDelayTime(UINT nDelay) { SendMessage(TTM_SETDELAYTIME, TTDT_AUTOMATIC, nDelay); }
    void SetDelayTime(DWORD dwDuration, int iTime) { SendMessage(TTM_SETDELAYTIME, dwDuration, MAKELPARAM(iTime, 0)); }
    int SetMaxTipWidth(int width) { return (int)SendMessage(TTM_SETMAXTIPWIDTH, 0, width); }
    int GetToolCount() const { return (int)SendMessage(TTM_GETTOOLCOUNT); }
    void Pop() { SendMessage(TTM_POP); }
    void Popup() { SendMessage(TTM_POPUP); }
    void Update() { SendMessage(TTM_UPDATE); }

private:
    void FillInfo(TTTOOLINFOW& ti, CWnd* pWnd, UINT_PTR nIDTool) const;
};

class CAnimateCtrl : public CWnd {
    DECLARE_DYNAMIC(CAnimateCtrl)
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    BOOL Open(LPCWSTR name) { return (BOOL)SendMessage(ACM_OPENW, 0, (LPARAM)name); }
    BOOL Open(UINT nID) { return (BOOL)SendMessage(ACM_OPENW, (WPARAM)AfxGetResourceHandle(), (LPARAM)MAKEINTRESOURCEW(nID)); }
    BOOL Play(UINT nFrom, UINT nTo, UINT nRep) { return (BOOL)SendMessage(ACM_PLAY, nRep, MAKELONG(nFrom, nTo)); }
    BOOL Stop() { return (BOOL)SendMessage(ACM_STOP); }
    BOOL Close() { return (BOOL)SendMessage(ACM_OPENW, 0, 0); }
    BOOL IsPlaying() const { return (BOOL)SendMessage(ACM_ISPLAYING); }
};

class CIPAddressCtrl : public CWnd {
    DECLARE_DYNAMIC(CIPAddressCtrl)
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void ClearAddress() { SendMessage(IPM_CLEARADDRESS); }
    BOOL IsBlank() const { return (BOOL)SendMessage(IPM_ISBLANK); }
    int GetAddress(DWORD& addr) const { return (int)SendMessage(IPM_GETADDRESS, 0, (LPARAM)&addr); }
    int GetAddress(BYTE& b0, BYTE& b1, BYTE& b2, BYTE& b3) const;
    void SetAddress(DWORD addr) { SendMessage(IPM_SETADDRESS, 0, addr); }
    void SetAddress(BYTE b0, BYTE b1, BYTE b2, BYTE b3) { SetAddress((DWORD)MAKEIPADDRESS(b0, b1, b2, b3)); }
    void SetFieldFocus(WORD field) { SendMessage(IPM_SETFOCUS, field); }
    void SetFieldRange(int field, BYTE low, BYTE high) { SendMessage(IPM_SETRANGE, field, MAKEIPRANGE(low, high)); }
};

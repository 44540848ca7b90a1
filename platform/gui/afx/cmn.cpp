// The MFC wrappers of the common controls and of menus.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/gui/afx/afx_internal.h"
#include "platform/gui/afx/afxcmn.h"

IMPLEMENT_DYNAMIC(CHeaderCtrl, CWnd)
IMPLEMENT_DYNAMIC(CListCtrl, CWnd)
IMPLEMENT_DYNAMIC(CTreeCtrl, CWnd)
IMPLEMENT_DYNAMIC(CSliderCtrl, CWnd)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)
IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)
IMPLEMENT_DYNAMIC(CAnimateCtrl, CWnd)
IMPLEMENT_DYNAMIC(CIPAddressCtrl, CWnd)

namespace {
BOOL CreateControl(CWnd* w, LPCWSTR cls, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    InitCommonControls();
    return w->CWnd::Create(cls, nullptr, style, rect, parent, id);
}

// The item records the list and tree wrappers fill from their argument lists.
LVITEMW ListItem(UINT mask, int item, int subItem, LPCWSTR text, int image, UINT state, UINT stateMask, LPARAM lParam) {
    LVITEMW it{};
    it.mask = mask;
    it.iItem = item;
    it.iSubItem = subItem;
    it.pszText = const_cast<LPWSTR>(text);
    it.iImage = image;
    it.state = state;
    it.stateMask = stateMask;
    it.lParam = lParam;
    return it;
}
TVITEMW TreeItem(UINT mask, LPCWSTR text, int image, int selectedImage, UINT state, UINT stateMask, LPARAM lParam) {
    TVITEMW it{};
    it.mask = mask;
    it.pszText = const_cast<LPWSTR>(text);
    it.iImage = image;
    it.iSelectedImage = selectedImage;
    it.state = state;
    it.stateMask = stateMask;
    it.lParam = lParam;
    return it;
}

// A new CImageList owning the list a control made, or null when it made none.
CImageList* AdoptImageList(HIMAGELIST list) {
    if (!list) return nullptr;
    auto* wrapper = new CImageList();
    wrapper->Attach(list);
    return wrapper;
}
}  // namespace

// ---- CMenu ---------------------------------------------------------------------------------

CMenu::~CMenu() {
    if (!m_temporary) DestroyMenu();
}

HMENU CMenu::GetSafeHmenu() const {
    const CMenu* volatile self = this;
    return self ? self->m_hMenu : nullptr;
}

BOOL CMenu::Attach(HMENU h) {
    if (m_hMenu || !h) return FALSE;
    m_hMenu = h;
    return TRUE;
}

HMENU CMenu::Detach() {
    HMENU h = m_hMenu;
    m_hMenu = nullptr;
    return h;
}

CMenu* CMenu::FromHandle(HMENU h) {
    if (!h) return nullptr;
    static std::mutex lock;
    static std::map<HMENU, std::unique_ptr<CMenu>> temps;
    std::lock_guard l(lock);
    auto& slot = temps[h];
    if (!slot) {
        slot = std::make_unique<CMenu>();
        slot->m_hMenu = h;
        slot->m_temporary = true;
    }
    return slot.get();
}

BOOL CMenu::LoadMenu(UINT nIDResource) { return Attach(::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nIDResource))); }
BOOL CMenu::LoadMenu(LPCWSTR name) { return Attach(::LoadMenuW(AfxGetResourceHandle(), name)); }

BOOL CMenu::DestroyMenu() {
    if (!m_hMenu) return FALSE;
    return ::DestroyMenu(Detach());
}

int CMenu::GetMenuString(UINT nIDItem, CString& text, UINT nFlags) const {
    int n = ::GetMenuStringW(m_hMenu, nIDItem, nullptr, 0, nFlags);
    std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
    n = ::GetMenuStringW(m_hMenu, nIDItem, buf.data(), n + 1, nFlags);
    text = CString(buf.c_str());
    return n;
}

// ---- CHeaderCtrl, CListCtrl ------------------------------------------------------------------

BOOL CHeaderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateControl(this, WC_HEADERW, style, rect, parent, id);
}

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateControl(this, WC_LISTVIEWW, style, rect, parent, id);
}

BOOL CListCtrl::CreateEx(DWORD exStyle, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    InitCommonControls();
    return CWnd::CreateEx(exStyle, WC_LISTVIEWW, nullptr, style | WS_CHILD, rect, parent, id);
}

int CListCtrl::InsertColumn(int nCol, LPCWSTR heading, int nFormat, int nWidth, int nSubItem) {
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_FMT;
    col.pszText = const_cast<LPWSTR>(heading);
    col.fmt = nFormat;
    if (nWidth != -1) {
        col.mask |= LVCF_WIDTH;
        col.cx = nWidth;
    }
    if (nSubItem != -1) {
        col.mask |= LVCF_SUBITEM;
        col.iSubItem = nSubItem;
    }
    return InsertColumn(nCol, &col);
}

BOOL CListCtrl::GetColumnOrderArray(int* arr, int count) const {
    if (count < 0) count = GetHeaderCtrl() ? GetHeaderCtrl()->GetItemCount() : 0;
    return (BOOL)SendMessage(LVM_GETCOLUMNORDERARRAY, count, (LPARAM)arr);
}

CHeaderCtrl* CListCtrl::GetHeaderCtrl() const {
    return static_cast<CHeaderCtrl*>(CWnd::FromHandle((HWND)SendMessage(LVM_GETHEADER)));
}

int CListCtrl::InsertItem(int nItem, LPCWSTR text) { return InsertItem(LVIF_TEXT, nItem, text, 0, 0, 0, 0); }
int CListCtrl::InsertItem(int nItem, LPCWSTR text, int nImage) {
    return InsertItem(LVIF_TEXT | LVIF_IMAGE, nItem, text, 0, 0, nImage, 0);
}
int CListCtrl::InsertItem(UINT nMask, int nItem, LPCWSTR text, UINT nState, UINT nStateMask, int nImage, LPARAM lParam) {
    LVITEMW it = ListItem(nMask, nItem, 0, text, nImage, nState, nStateMask, lParam);
    return InsertItem(&it);
}

BOOL CListCtrl::SetItem(int nItem, int nSubItem, UINT nMask, LPCWSTR text, int nImage, UINT nState, UINT nStateMask,
                        LPARAM lParam) {
    LVITEMW it = ListItem(nMask, nItem, nSubItem, text, nImage, nState, nStateMask, lParam);
    return SetItem(&it);
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const {
    wchar_t buf[1024] = {};
    GetItemText(nItem, nSubItem, buf, 1024);
    return CString(buf);
}

int CListCtrl::GetItemText(int nItem, int nSubItem, LPWSTR text, int len) const {
    LVITEMW it{};
    it.iSubItem = nSubItem;
    it.pszText = text;
    it.cchTextMax = len;
    return (int)SendMessage(LVM_GETITEMTEXTW, nItem, (LPARAM)&it);
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, LPCWSTR text) {
    LVITEMW it{};
    it.iSubItem = nSubItem;
    it.pszText = const_cast<LPWSTR>(text);
    return (BOOL)SendMessage(LVM_SETITEMTEXTW, nItem, (LPARAM)&it);
}

DWORD_PTR CListCtrl::GetItemData(int nItem) const {
    LVITEMW it{};
    it.mask = LVIF_PARAM;
    it.iItem = nItem;
    GetItem(&it);
    return static_cast<DWORD_PTR>(it.lParam);
}

BOOL CListCtrl::SetItemData(int nItem, DWORD_PTR data) {
    return SetItem(nItem, 0, LVIF_PARAM, nullptr, 0, 0, 0, static_cast<LPARAM>(data));
}

BOOL CListCtrl::SetItemState(int nItem, UINT state, UINT mask) {
    LVITEMW it{};
    it.state = state;
    it.stateMask = mask;
    return (BOOL)SendMessage(LVM_SETITEMSTATE, nItem, (LPARAM)&it);
}

POSITION CListCtrl::GetFirstSelectedItemPosition() const {
    int i = GetNextItem(-1, LVNI_SELECTED);
    return reinterpret_cast<POSITION>(static_cast<INT_PTR>(i + 1));
}

int CListCtrl::GetNextSelectedItem(POSITION& pos) const {
    int i = static_cast<int>(reinterpret_cast<INT_PTR>(pos)) - 1;
    pos = reinterpret_cast<POSITION>(static_cast<INT_PTR>(GetNextItem(i, LVNI_SELECTED) + 1));
    return i;
}

BOOL CListCtrl::GetItemRect(int nItem, LPRECT r, UINT nCode) const {
    if (!r) return FALSE;
    r->left = static_cast<LONG>(nCode);
    return (BOOL)SendMessage(LVM_GETITEMRECT, nItem, (LPARAM)r);
}

BOOL CListCtrl::GetSubItemRect(int nItem, int nSubItem, int nArea, CRect& r) const {
    r.left = nArea;
    r.top = nSubItem;
    return (BOOL)SendMessage(LVM_GETSUBITEMRECT, nItem, (LPARAM)static_cast<RECT*>(&r));
}

int CListCtrl::HitTest(CPoint pt, UINT* flags) const {
    LVHITTESTINFO info{};
    info.pt = pt;
    int i = HitTest(&info);
    if (flags) *flags = info.flags;
    return i;
}

CImageList* CListCtrl::CreateDragImage(int nItem, LPPOINT lpPoint) {
    return AdoptImageList((HIMAGELIST)SendMessage(LVM_CREATEDRAGIMAGE, nItem, (LPARAM)lpPoint));
}

// ---- CTreeCtrl -----------------------------------------------------------------------------

BOOL CTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateControl(this, WC_TREEVIEWW, style, rect, parent, id);
}

HTREEITEM CTreeCtrl::InsertItem(UINT nMask, LPCWSTR text, int nImage, int nSelectedImage, UINT nState, UINT nStateMask,
                                LPARAM lParam, HTREEITEM hParent, HTREEITEM hInsertAfter) {
    TVINSERTSTRUCTW ins{};
    ins.hParent = hParent;
    ins.hInsertAfter = hInsertAfter;
    ins.item = TreeItem(nMask, text, nImage, nSelectedImage, nState, nStateMask, lParam);
    return InsertItem(&ins);
}

HTREEITEM CTreeCtrl::InsertItem(LPCWSTR text, HTREEITEM hParent, HTREEITEM hInsertAfter) {
    return InsertItem(TVIF_TEXT, text, 0, 0, 0, 0, 0, hParent, hInsertAfter);
}

HTREEITEM CTreeCtrl::InsertItem(LPCWSTR text, int nImage, int nSelectedImage, HTREEITEM hParent, HTREEITEM hInsertAfter) {
    return InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, text, nImage, nSelectedImage, 0, 0, 0, hParent,
                      hInsertAfter);
}

BOOL CTreeCtrl::ItemHasChildren(HTREEITEM h) const {
    TVITEMW it{};
    it.mask = TVIF_CHILDREN | TVIF_HANDLE;
    it.hItem = h;
    return GetItem(&it) && it.cChildren != 0;
}

BOOL CTreeCtrl::SetItem(HTREEITEM h, UINT nMask, LPCWSTR text, int nImage, int nSelectedImage, UINT nState,
                        UINT nStateMask, LPARAM lParam) {
    TVITEMW it = TreeItem(nMask | TVIF_HANDLE, text, nImage, nSelectedImage, nState, nStateMask, lParam);
    it.hItem = h;
    return SetItem(&it);
}

CString CTreeCtrl::GetItemText(HTREEITEM h) const {
    wchar_t buf[1024] = {};
    TVITEMW it{};
    it.mask = TVIF_TEXT | TVIF_HANDLE;
    it.hItem = h;
    it.pszText = buf;
    it.cchTextMax = 1024;
    GetItem(&it);
    return CString(buf);
}

BOOL CTreeCtrl::SetItemText(HTREEITEM h, LPCWSTR text) { return SetItem(h, TVIF_TEXT, text, 0, 0, 0, 0, 0); }

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM h) const {
    TVITEMW it{};
    it.mask = TVIF_PARAM | TVIF_HANDLE;
    it.hItem = h;
    GetItem(&it);
    return static_cast<DWORD_PTR>(it.lParam);
}

BOOL CTreeCtrl::SetItemData(HTREEITEM h, DWORD_PTR data) {
    return SetItem(h, TVIF_PARAM, nullptr, 0, 0, 0, 0, static_cast<LPARAM>(data));
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM h, int& nImage, int& nSelectedImage) const {
    TVITEMW it{};
    it.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
    it.hItem = h;
    BOOL ok = GetItem(&it);
    nImage = it.iImage;
    nSelectedImage = it.iSelectedImage;
    return ok;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM h, int nImage, int nSelectedImage) {
    return SetItem(h, TVIF_IMAGE | TVIF_SELECTEDIMAGE, nullptr, nImage, nSelectedImage, 0, 0, 0);
}

BOOL CTreeCtrl::SetItemState(HTREEITEM h, UINT state, UINT mask) {
    return SetItem(h, TVIF_STATE, nullptr, 0, 0, state, mask, 0);
}

BOOL CTreeCtrl::GetItemRect(HTREEITEM h, LPRECT r, BOOL textOnly) const {
    if (!r) return FALSE;
    std::memcpy(r, &h, sizeof(h));  // the handle goes in where the rectangle comes out
    return (BOOL)SendMessage(TVM_GETITEMRECT, textOnly, (LPARAM)r);
}

HTREEITEM CTreeCtrl::HitTest(CPoint pt, UINT* flags) const {
    TVHITTESTINFO info{};
    info.pt = pt;
    HTREEITEM h = HitTest(&info);
    if (flags) *flags = info.flags;
    return h;
}

CImageList* CTreeCtrl::CreateDragImage(HTREEITEM h) {
    return AdoptImageList((HIMAGELIST)SendMessage(TVM_CREATEDRAGIMAGE, 0, (LPARAM)h));
}

// ---- Trackbar, progress, tool tips, animation, IP address ----------------------------------

BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateControl(this, TRACKBAR_CLASSW, style, rect, parent, id);
}
BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateControl(this, PROGRESS_CLASSW, style, rect, parent, id);
}
BOOL CAnimateCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateControl(this, ANIMATE_CLASSW, style, rect, parent, id);
}
BOOL CIPAddressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateControl(this, WC_IPADDRESSW, style, rect, parent, id);
}

int CIPAddressCtrl::GetAddress(BYTE& b0, BYTE& b1, BYTE& b2, BYTE& b3) const {
    DWORD a = 0;
    int n = GetAddress(a);
    b0 = static_cast<BYTE>(FIRST_IPADDRESS(a));
    b1 = static_cast<BYTE>(SECOND_IPADDRESS(a));
    b2 = static_cast<BYTE>(THIRD_IPADDRESS(a));
    b3 = static_cast<BYTE>(FOURTH_IPADDRESS(a));
    return n;
}

BOOL CToolTipCtrl::Create(CWnd* pParentWnd, DWORD dwStyle) {
    InitCommonControls();
    return CWnd::CreateEx(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | dwStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, pParentWnd ? SafeHwnd(pParentWnd) : nullptr, nullptr);
}

void CToolTipCtrl::FillInfo(TTTOOLINFOW& ti, CWnd* pWnd, UINT_PTR nIDTool) const {
    ti = TTTOOLINFOW{};
    ti.cbSize = sizeof(ti);
    ti.hwnd = pWnd ? SafeHwnd(pWnd) : nullptr;
    ti.uId = nIDTool;
    if (nIDTool == 0 && pWnd) {
        // The whole window is the tool.
        ti.uFlags = TTF_IDISHWND;
        ti.hwnd = ::GetParent(SafeHwnd(pWnd)) ? ::GetParent(SafeHwnd(pWnd)) : SafeHwnd(pWnd);
        ti.uId = reinterpret_cast<UINT_PTR>(SafeHwnd(pWnd));
    }
}

BOOL CToolTipCtrl::AddTool(CWnd* pWnd, LPCWSTR text, LPCRECT lpRectTool, UINT_PTR nIDTool) {
    TTTOOLINFOW ti;
    FillInfo(ti, pWnd, lpRectTool ? nIDTool : 0);
    if (lpRectTool) ti.rect = *lpRectTool;
    ti.uFlags |= TTF_SUBCLASS;
    ti.lpszText = const_cast<LPWSTR>(text);
    return (BOOL)SendMessage(TTM_ADDTOOLW, 0, (LPARAM)&ti);
}

BOOL CToolTipCtrl::AddTool(CWnd* pWnd, UINT nIDText, LPCRECT lpRectTool, UINT_PTR nIDTool) {
    TTTOOLINFOW ti;
    FillInfo(ti, pWnd, lpRectTool ? nIDTool : 0);
    if (lpRectTool) ti.rect = *lpRectTool;
    ti.uFlags |= TTF_SUBCLASS;
    ti.hinst = AfxGetResourceHandle();
    ti.lpszText = MAKEINTRESOURCEW(nIDText);
    return (BOOL)SendMessage(TTM_ADDTOOLW, 0, (LPARAM)&ti);
}

void CToolTipCtrl::DelTool(CWnd* pWnd, UINT_PTR nIDTool) {
    TTTOOLINFOW ti;
    FillInfo(ti, pWnd, nIDTool);
    SendMessage(TTM_DELTOOLW, 0, (LPARAM)&ti);
}

void CToolTipCtrl::UpdateTipText(LPCWSTR text, CWnd* pWnd, UINT_PTR nIDTool) {
    TTTOOLINFOW ti;
    FillInfo(ti, pWnd, nIDTool);
    ti.lpszText = const_cast<LPWSTR>(text);
    SendMessage(TTM_UPDATETIPTEXTW, 0, (LPARAM)&ti);
}

void CToolTipCtrl::SetToolRect(CWnd* pWnd, UINT_PTR nIDTool, LPCRECT lpRect) {
    TTTOOLINFOW ti;
    FillInfo(ti, pWnd, nIDTool);
    if (lpRect) ti.rect = *lpRect;
    SendMessage(TTM_NEWTOOLRECTW, 0, (LPARAM)&ti);
}

void CToolTipCtrl::GetText(CString& str, CWnd* pWnd, UINT_PTR nIDTool) const {
    TTTOOLINFOW ti;
    FillInfo(ti, pWnd, nIDTool);
    wchar_t buf[512] = {};
    ti.lpszText = buf;
    SendMessage(TTM_GETTEXTW, 512, (LPARAM)&ti);
    str = CString(buf);
}

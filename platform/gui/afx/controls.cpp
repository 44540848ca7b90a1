// The standard control wrappers.
#include "platform/gui/afx/afx_internal.h"

IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CListBox, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CScrollBar, CWnd)

BOOL CButton::Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(L"Button", text, style, rect, parent, id);
}
BOOL CButton::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("Button", text, style, rect, parent, id);
}
BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, pResult);
    if (ReflectChildNotify(message, wParam, lParam, pResult)) return TRUE;
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    if (pResult) *pResult = TRUE;
    return TRUE;
}

BOOL CStatic::Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(L"Static", text, style, rect, parent, id);
}
BOOL CStatic::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("Static", text, style, rect, parent, id);
}
BOOL CStatic::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, pResult);
    if (ReflectChildNotify(message, wParam, lParam, pResult)) return TRUE;
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    if (pResult) *pResult = TRUE;
    return TRUE;
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(L"Edit", nullptr, style, rect, parent, id);
}
void CEdit::GetSel(int& start, int& end) const {
    DWORD s = 0, e = 0;
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    start = static_cast<int>(s);
    end = static_cast<int>(e);
}
void CEdit::SetSel(int start, int end, BOOL noScroll) {
    SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
    if (!noScroll) SendMessage(EM_SCROLLCARET);
}

namespace {
// Owner-draw messages a list or combo box passes to its own virtuals.
template <class T>
BOOL OwnerDrawNotify(T* self, UINT message, LPARAM lParam, LRESULT* pResult) {
    switch (message) {
        case WM_DRAWITEM: self->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)); break;
        case WM_MEASUREITEM: self->MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam)); break;
        case WM_COMPAREITEM: {
            int r = self->CompareItem(reinterpret_cast<LPCOMPAREITEMSTRUCT>(lParam));
            if (pResult) *pResult = r;
            return TRUE;
        }
        case WM_DELETEITEM: self->DeleteItem(reinterpret_cast<LPDELETEITEMSTRUCT>(lParam)); break;
        default: return FALSE;
    }
    if (pResult) *pResult = TRUE;
    return TRUE;
}
bool IsOwnerDrawMessage(UINT m) {
    return m == WM_DRAWITEM || m == WM_MEASUREITEM || m == WM_COMPAREITEM || m == WM_DELETEITEM;
}
}  // namespace

BOOL CListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(L"ListBox", nullptr, style, rect, parent, id);
}
int CListBox::GetText(int n, CString& text) const {
    int len = GetTextLen(n);
    if (len == LB_ERR) {
        text.Empty();
        return LB_ERR;
    }
    std::wstring buf(static_cast<size_t>(len) + 1, L'\0');
    int got = static_cast<int>(SendMessage(LB_GETTEXT, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(buf.data())));
    text = buf.c_str();
    return got;
}
BOOL CListBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (!IsOwnerDrawMessage(message)) return CWnd::OnChildNotify(message, wParam, lParam, pResult);
    if (ReflectChildNotify(message, wParam, lParam, pResult)) return TRUE;
    return OwnerDrawNotify(this, message, lParam, pResult);
}

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(L"ComboBox", nullptr, style, rect, parent, id);
}
int CComboBox::GetLBText(int n, CString& text) const {
    int len = GetLBTextLen(n);
    if (len == CB_ERR) {
        text.Empty();
        return CB_ERR;
    }
    std::wstring buf(static_cast<size_t>(len) + 1, L'\0');
    int got =
        static_cast<int>(SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(buf.data())));
    text = buf.c_str();
    return got;
}
BOOL CComboBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (!IsOwnerDrawMessage(message)) return CWnd::OnChildNotify(message, wParam, lParam, pResult);
    if (ReflectChildNotify(message, wParam, lParam, pResult)) return TRUE;
    return OwnerDrawNotify(this, message, lParam, pResult);
}

BOOL CScrollBar::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(L"ScrollBar", nullptr, style, rect, parent, id);
}
int CScrollBar::GetScrollLimit() {
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
    if (!::GetScrollInfo(m_hWnd, SB_CTL, &si)) return 0;
    int page = si.nPage > 0 ? static_cast<int>(si.nPage) - 1 : 0;
    return si.nMax - page;
}

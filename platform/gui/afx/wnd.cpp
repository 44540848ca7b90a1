// Run-time classes, command targets, message maps and CWnd with its handle map.
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/gui/afx/afx_internal.h"

namespace {

std::mutex& MapLock() {
    static std::mutex m;
    return m;
}
std::unordered_map<HWND, CWnd*>& PermanentMap() {
    static std::unordered_map<HWND, CWnd*> m;
    return m;
}
thread_local std::unordered_map<HWND, std::unique_ptr<CWnd>> t_tempWnds;
thread_local CWnd* t_wndInit = nullptr;
thread_local MSG t_currentMsg{};

void CreationHook(HWND hwnd) {
    if (!t_wndInit || CWnd::FromHandlePermanent(hwnd)) return;
    CWnd* wnd = t_wndInit;
    t_wndInit = nullptr;
    plat::afx::AttachAndSubclass(wnd, hwnd);
}

void EnsureHook() {
    static std::once_flag once;
    std::call_once(once, [] {
        plat::gui::RegisterStandardControls();
        plat::gui::SetCreationHook(&CreationHook);
    });
}

bool IsCommandMessage(UINT m) {
    return m == WM_COMMAND || m == WM_NOTIFY || m == WM_REFLECT_BASE + WM_COMMAND || m == WM_REFLECT_BASE + WM_NOTIFY;
}

}  // namespace

namespace plat::afx {

CWnd* BeginHookWindowCreate(CWnd* wnd) {
    EnsureHook();
    CWnd* previous = t_wndInit;
    t_wndInit = wnd;
    return previous;
}

bool EndHookWindowCreate(CWnd* wnd, CWnd* previous) {
    bool taken = t_wndInit != wnd;
    t_wndInit = previous;
    return taken;
}

void AttachAndSubclass(CWnd* wnd, HWND hwnd) {
    wnd->Attach(hwnd);
    auto old = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
    if (old != &AfxWndProc) {
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc));
        wnd->m_pfnSuper = old;
    }
}

}  // namespace plat::afx

// ---- Run-time classes and command targets ----------------------------------------------------

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == base) return TRUE;
    return FALSE;
}

const CRuntimeClass CCmdTarget::classCCmdTarget = {"CCmdTarget", (int)sizeof(CCmdTarget), 0xFFFF, nullptr, nullptr};
CRuntimeClass* CCmdTarget::GetRuntimeClass() const { return RUNTIME_CLASS(CCmdTarget); }
BOOL CCmdTarget::IsKindOf(const CRuntimeClass* cls) const { return cls && GetRuntimeClass()->IsDerivedFrom(cls); }

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id) {
    const bool command = IsCommandMessage(message);
    const bool byId = message == WM_COMMAND || message == WM_NOTIFY;
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->pfn; ++e) {
            if (e->pnRegisteredMessage) {
                if (*e->pnRegisteredMessage == message && !command) return e;
                continue;
            }
            if (e->nMessage != message) continue;
            if (command) {
                if (static_cast<WORD>(e->nCode) != static_cast<WORD>(code)) continue;
                if (byId && (id < e->nID || id > e->nLastID)) continue;
            }
            return e;
        }
    }
    return nullptr;
}

namespace {
struct AFX_NOTIFY {
    LRESULT* pResult;
    NMHDR* pNMHDR;
};
}  // namespace

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    UINT high = HIWORD(static_cast<UINT>(nCode));
    UINT message = WM_COMMAND;
    if (high == WM_NOTIFY || (high >= WM_REFLECT_BASE && high < WM_REFLECT_BASE + 0x400)) message = high;
    UINT code = LOWORD(static_cast<UINT>(nCode));
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(GetMessageMap(), message, code, nID);
    if (!e) return FALSE;
    if (pHandlerInfo) {
        pHandlerInfo->pTarget = this;
        pHandlerInfo->pmf = e->pfn;
        return TRUE;
    }
    AFX_MSG_CALL call{message, MAKEWPARAM(nID, code), 0, nID, 0};
    AFX_NOTIFY* notify = message == WM_NOTIFY ? static_cast<AFX_NOTIFY*>(pExtra) : nullptr;
    if (notify) call.lParam = reinterpret_cast<LPARAM>(notify->pNMHDR);
    BOOL handled = e->pfn(this, call);
    if (handled && notify && notify->pResult) *notify->pResult = call.result;
    return handled;
}

void CCmdTarget::BeginWaitCursor() {
    if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(1);
}
void CCmdTarget::EndWaitCursor() {
    if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(-1);
}
void CCmdTarget::RestoreWaitCursor() {
    if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(0);
}

// ---- CWnd ------------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

CWnd::~CWnd() {
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
        HWND h = m_hWnd;
        if (!::DestroyWindow(h) && FromHandlePermanent(h) == this) Detach();
    }
}

// Code written for MFC calls this through null pointers; a null object still gives null
// (SafeHwnd is the sound form for such callers).
HWND CWnd::GetSafeHwnd() const {
    const CWnd* volatile self = this;
    return self ? self->m_hWnd : nullptr;
}

HWND SafeHwnd(const CWnd* pWnd) { return pWnd ? pWnd->m_hWnd : nullptr; }

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    if (!hwnd) return nullptr;
    std::lock_guard lock(MapLock());
    auto it = PermanentMap().find(hwnd);
    return it == PermanentMap().end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND hwnd) {
    if (!hwnd) return nullptr;
    if (CWnd* p = FromHandlePermanent(hwnd)) return p;
    if (!::IsWindow(hwnd)) return nullptr;
    auto& slot = t_tempWnds[hwnd];
    if (!slot) slot = std::make_unique<CWnd>();
    slot->m_hWnd = hwnd;
    return slot.get();
}

void CWnd::DeleteTempMap() {
    auto temps = std::move(t_tempWnds);
    t_tempWnds.clear();
    for (auto& [h, w] : temps) w->m_hWnd = nullptr;
}

BOOL CWnd::Attach(HWND hwnd) {
    if (!hwnd || m_hWnd) return FALSE;
    {
        std::lock_guard lock(MapLock());
        if (!PermanentMap().emplace(hwnd, this).second) return FALSE;
    }
    auto it = t_tempWnds.find(hwnd);
    if (it != t_tempWnds.end()) {
        it->second->m_hWnd = nullptr;
        t_tempWnds.erase(it);
    }
    m_hWnd = hwnd;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND h = m_hWnd;
    if (h) {
        std::lock_guard lock(MapLock());
        auto it = PermanentMap().find(h);
        if (it != PermanentMap().end() && it->second == this) PermanentMap().erase(it);
    }
    m_hWnd = nullptr;
    return h;
}

LPCWSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon) {
    static std::mutex lock;
    static std::set<std::wstring> names;
    wchar_t buf[128];
    swprintf(buf, 128, L"Afx:%x:%p:%p:%p", nClassStyle, static_cast<void*>(hCursor), static_cast<void*>(hbrBackground),
             static_cast<void*>(hIcon));
    std::lock_guard guard(lock);
    auto [it, added] = names.insert(buf);
    if (added) {
        WNDCLASSW wc{};
        wc.style = nClassStyle;
        wc.lpfnWndProc = &AfxWndProc;
        wc.hInstance = AfxGetInstanceHandle();
        wc.hCursor = hCursor;
        wc.hbrBackground = hbrBackground;
        wc.hIcon = hIcon;
        wc.lpszClassName = it->c_str();
        RegisterClassW(&wc);
    }
    return it->c_str();
}

namespace {
LPCWSTR DefaultClass() {
    static LPCWSTR name = [] {
        WNDCLASSW wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &AfxWndProc;
        wc.hInstance = AfxGetInstanceHandle();
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
        wc.lpszClassName = L"AfxWnd";
        RegisterClassW(&wc);
        return L"AfxWnd";
    }();
    return name;
}
}  // namespace

BOOL CWnd::PreCreateWindow(CREATESTRUCTW& cs) {
    if (!cs.lpszClass) cs.lpszClass = DefaultClass();
    return TRUE;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam) {
    if (m_hWnd) return FALSE;
    CREATESTRUCTW cs{lpParam, AfxGetInstanceHandle(), nIDorHMenu, hWndParent, nHeight, nWidth, y, x,
                     static_cast<LONG>(dwStyle), lpszWindowName, lpszClassName, dwExStyle};
    if (!PreCreateWindow(cs)) {
        PostNcDestroy();
        return FALSE;
    }
    CWnd* previous = plat::afx::BeginHookWindowCreate(this);
    HWND hwnd = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
                                  cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    bool taken = plat::afx::EndHookWindowCreate(this, previous);
    if (hwnd && !taken && !m_hWnd) plat::afx::AttachAndSubclass(this, hwnd);
    return hwnd != nullptr;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam) {
    CString cls = lpszClassName && !IS_INTRESOURCE(lpszClassName) ? CString(lpszClassName) : CString();
    CString name = lpszWindowName ? CString(lpszWindowName) : CString();
    LPCWSTR c = !lpszClassName ? nullptr
                : IS_INTRESOURCE(lpszClassName) ? reinterpret_cast<LPCWSTR>(lpszClassName)
                                                : cls.GetString();
    return CreateEx(dwExStyle, c, lpszWindowName ? name.GetString() : nullptr, dwStyle, x, y, nWidth, nHeight,
                    hWndParent, nIDorHMenu, lpParam);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                    CWnd* pParentWnd, UINT nID, LPVOID lpParam) {
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, SafeHwnd(pParentWnd),
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)), lpParam);
}

BOOL CWnd::Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                  UINT nID, void*) {
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID);
}

BOOL CWnd::Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                  UINT nID, void*) {
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top, SafeHwnd(pParentWnd),
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)));
}

BOOL CWnd::DestroyWindow() {
    HWND h = m_hWnd;
    if (!h) return FALSE;
    const bool permanent = FromHandlePermanent(h) == this;
    BOOL ok = ::DestroyWindow(h);
    // A permanent object was detached on WM_NCDESTROY (and may be gone after PostNcDestroy).
    if (!permanent && ok) m_hWnd = nullptr;
    return ok;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
    if (!::IsWindow(hwnd) || m_hWnd || FromHandlePermanent(hwnd)) return FALSE;
    if (!Attach(hwnd)) return FALSE;
    PreSubclassWindow();
    auto old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    if (old != &AfxWndProc) m_pfnSuper = old;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
    HWND parent = SafeHwnd(pParent);
    if (!parent) return FALSE;
    HWND item = ::GetDlgItem(parent, static_cast<int>(nID));
    return item ? SubclassWindow(item) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
    if (!m_hWnd) return nullptr;
    if (m_pfnSuper) SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

const MSG* CWnd::GetCurrentMessage() { return &t_currentMsg; }

LRESULT CWnd::Default() { return DefWindowProc(t_currentMsg.message, t_currentMsg.wParam, t_currentMsg.lParam); }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

namespace {
// The control a parent's message concerns, for reflection.
HWND ReflectionSource(HWND self, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DRAWITEM: {
            auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            return d && d->CtlType != 0 /* ODT_MENU is 1 */ && d->CtlType != ODT_MENU ? d->hwndItem : nullptr;
        }
        case WM_MEASUREITEM: {
            auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            return m && m->CtlType != ODT_MENU ? ::GetDlgItem(self, static_cast<int>(m->CtlID)) : nullptr;
        }
        case WM_DELETEITEM: {
            auto* d = reinterpret_cast<DELETEITEMSTRUCT*>(lParam);
            return d ? d->hwndItem : nullptr;
        }
        case WM_COMPAREITEM: {
            auto* c = reinterpret_cast<COMPAREITEMSTRUCT*>(lParam);
            return c ? c->hwndItem : nullptr;
        }
        case WM_HSCROLL:
        case WM_VSCROLL:
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC: return reinterpret_cast<HWND>(lParam);
        default: (void)wParam; return nullptr;
    }
}
bool IsCtlColor(UINT m) { return m >= WM_CTLCOLORMSGBOX && m <= WM_CTLCOLORSTATIC; }
}  // namespace

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    LRESULT dummy = 0;
    if (!pResult) pResult = &dummy;
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam)) return FALSE;
        *pResult = 0;
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        if (!lParam) return FALSE;
        return OnNotify(wParam, lParam, pResult);
    }
    if (HWND source = ReflectionSource(m_hWnd, message, wParam, lParam)) {
        CWnd* child = FromHandlePermanent(source);
        if (child && child != this && child->OnChildNotify(message, wParam, lParam, pResult)) return TRUE;
    }
    UINT lookup = message;
    UINT id = 0;
    if (IsCtlColor(message)) {
        lookup = WM_CTLCOLOR;
        id = message - WM_CTLCOLORMSGBOX;
    }
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(GetMessageMap(), lookup, 0, 0);
    if (!e) return FALSE;
    AFX_MSG_CALL call{message, wParam, lParam, id, 0};
    if (!e->pfn(this, call)) return FALSE;
    *pResult = call.result;
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT nID = LOWORD(wParam);
    UINT code = HIWORD(wParam);
    HWND control = reinterpret_cast<HWND>(lParam);
    if (control) {
        CWnd* child = FromHandlePermanent(control);
        LRESULT r = 0;
        if (child && child != this && child->OnChildNotify(WM_COMMAND, wParam, lParam, &r)) return TRUE;
    } else {
        code = CN_COMMAND;  // menus and accelerators
    }
    return OnCmdMsg(nID, static_cast<int>(code), nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (hdr->hwndFrom) {
        CWnd* child = FromHandlePermanent(hdr->hwndFrom);
        if (child && child != this && child->OnChildNotify(WM_NOTIFY, 0, lParam, pResult)) return TRUE;
    }
    AFX_NOTIFY notify{pResult, hdr};
    return OnCmdMsg(static_cast<UINT>(hdr->idFrom), static_cast<int>(MAKELONG(hdr->code, WM_NOTIFY)), &notify, nullptr);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    return ReflectChildNotify(message, wParam, lParam, pResult);
}

BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    UINT lookup = WM_REFLECT_BASE + message;
    UINT code = 0;
    UINT id = 0;
    if (message == WM_COMMAND) {
        code = HIWORD(wParam);
    } else if (message == WM_NOTIFY) {
        code = reinterpret_cast<NMHDR*>(lParam)->code;
    } else if (IsCtlColor(message)) {
        lookup = WM_REFLECT_BASE + WM_CTLCOLOR;
        id = message - WM_CTLCOLORMSGBOX;
    }
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(GetMessageMap(), lookup, code, 0);
    if (!e) return FALSE;
    AFX_MSG_CALL call{lookup, wParam, lParam, id, 0};
    if (!e->pfn(this, call)) return FALSE;
    if (pResult) *pResult = call.result;
    return TRUE;
}

BOOL AfxPreTranslateTree(HWND stop, MSG* pMsg) {
    for (HWND h = pMsg->hwnd; h; h = ::GetParent(h)) {
        CWnd* w = CWnd::FromHandlePermanent(h);
        if (w && w->PreTranslateMessage(pMsg)) return TRUE;
        if (h == stop || !(::GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) break;
    }
    return FALSE;
}

LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
    if (!wnd && t_wndInit) {
        wnd = t_wndInit;
        t_wndInit = nullptr;
        wnd->Attach(hwnd);
    }
    if (!wnd) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    MSG saved = t_currentMsg;
    t_currentMsg = MSG{};
    t_currentMsg.hwnd = hwnd;
    t_currentMsg.message = message;
    t_currentMsg.wParam = wParam;
    t_currentMsg.lParam = lParam;
    LRESULT result = wnd->WindowProc(message, wParam, lParam);
    t_currentMsg = saved;
    if (message == WM_NCDESTROY && CWnd::FromHandlePermanent(hwnd) == wnd) {
        if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == wnd) {
            ::PostQuitMessage(0);
            app->m_pMainWnd = nullptr;
        }
        wnd->m_pfnSuper = nullptr;
        wnd->Detach();
        wnd->PostNcDestroy();
    }
    return result;
}

// ---- Wrappers --------------------------------------------------------------------------------

BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) {
    HWND after = nullptr;
    if (pWndInsertAfter == reinterpret_cast<const CWnd*>(HWND_TOPMOST)) after = HWND_TOPMOST;
    else if (pWndInsertAfter == reinterpret_cast<const CWnd*>(HWND_NOTOPMOST)) after = HWND_NOTOPMOST;
    else if (pWndInsertAfter == reinterpret_cast<const CWnd*>(HWND_BOTTOM)) after = HWND_BOTTOM;
    else after = SafeHwnd(pWndInsertAfter);
    return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, nFlags);
}

void CWnd::ClientToScreen(LPRECT r) const { ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<LPPOINT>(r), 2); }
void CWnd::ScreenToClient(LPRECT r) const { ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(r), 2); }
void CWnd::InvalidateRgn(CRgn* pRgn, BOOL bErase) {
    ::InvalidateRgn(m_hWnd, pRgn ? static_cast<HRGN>(pRgn->GetSafeHandle()) : nullptr, bErase);
}
BOOL CWnd::RedrawWindow(LPCRECT r, CRgn* rgn, UINT flags) {
    return ::RedrawWindow(m_hWnd, r, rgn ? static_cast<HRGN>(rgn->GetSafeHandle()) : nullptr, flags);
}
void CWnd::SetFont(CFont* pFont, BOOL bRedraw) {
    // No font (a parent that never had one set) asks for the system font, as a null handle does.
    ::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(pFont ? pFont->GetSafeHandle() : nullptr), bRedraw);
}
CFont* CWnd::GetFont() const {
    return CFont::FromHandle(reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL bDeep) {
    for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        ::SendMessageW(c, message, wParam, lParam);
        if (bDeep && ::GetWindow(c, GW_CHILD)) {
            CWnd tmp;
            tmp.m_hWnd = c;
            tmp.SendMessageToDescendants(message, wParam, lParam, TRUE);
            tmp.m_hWnd = nullptr;
        }
    }
}

void CWnd::GetWindowText(CString& text) const {
    int n = ::GetWindowTextLengthW(m_hWnd);
    std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
    int got = ::GetWindowTextW(m_hWnd, buf.data(), n + 1);
    buf.resize(got > 0 ? static_cast<size_t>(got) : 0);
    text = buf;
}

int CWnd::GetDlgItemText(int nID, CString& text) const {
    HWND item = ::GetDlgItem(m_hWnd, nID);
    if (!item) {
        text.Empty();
        return 0;
    }
    CWnd tmp;
    tmp.m_hWnd = item;
    tmp.GetWindowText(text);
    tmp.m_hWnd = nullptr;
    return text.GetLength();
}

int CWnd::GetCheckedRadioButton(int first, int last) const {
    for (int id = first; id <= last; ++id)
        if (::IsDlgButtonChecked(m_hWnd, id)) return id;
    return 0;
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT nFlags) {
    DWORD style = GetStyle();
    DWORD now = (style & ~remove) | add;
    if (now == style) return FALSE;
    ::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(now));
    if (nFlags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, nFlags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT nFlags) {
    DWORD style = GetExStyle();
    DWORD now = (style & ~remove) | add;
    if (now == style) return FALSE;
    ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, static_cast<LONG>(now));
    if (nFlags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, nFlags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

void CWnd::CenterWindow(CWnd* pAlternateOwner) {
    RECT me;
    ::GetWindowRect(m_hWnd, &me);
    HWND over = pAlternateOwner ? pAlternateOwner->m_hWnd
                                : (GetStyle() & WS_CHILD) ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);
    RECT area{0, 0, plat::gui::GetDesktopSize().cx, plat::gui::GetDesktopSize().cy};
    if (over) ::GetWindowRect(over, &area);
    int w = me.right - me.left, h = me.bottom - me.top;
    POINT p{area.left + (area.right - area.left - w) / 2, area.top + (area.bottom - area.top - h) / 2};
    if (GetStyle() & WS_CHILD) ::ScreenToClient(::GetParent(m_hWnd), &p);
    ::SetWindowPos(m_hWnd, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
CDC* CWnd::GetWindowDC() { return CDC::FromHandle(::GetWindowDC(m_hWnd)); }
int CWnd::ReleaseDC(CDC* pDC) { return ::ReleaseDC(m_hWnd, SafeHdc(pDC)); }

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return !dx.m_bFailed;
}

// The in-window drag procedure and the OLE drop targets (see drag_drop_proc.h).
#include "app/ui/drag_drop_proc.h"

#include "app/ui/list_ctrl_sp.h"

// Runs drags inside a window with a private message loop, and passes OLE drags to a list control.
// For the first kind, a base loop captures the mouse and offers messages to overridable hooks; a
// middle layer turns mouse, key and timer messages into enter, move, leave and drop calls, and the
// list version forwards those to its control. The window must be attached before a drag can run.
// For the second kind, a drop target starts OLE if needed, registers one window at a time and
// answers only for its own list.
const wchar_t kOleInitFailedText[] =
    L"OLE initialization failed. Make sure that the OLE libraries are the correct version";

// ---- MesageCapture ------------------------------------------------------------------------------

BOOL MesageCapture::OnBegin(int, int) { return TRUE; }
void MesageCapture::OnEnd() {}
BOOL MesageCapture::PreFilterMessage(MSG*) { return FALSE; }
BOOL MesageCapture::OnCapturedMessage(MSG*) { return FALSE; }

BOOL MesageCapture::Attach(CWnd* wnd)
{
    if (!wnd)
        return FALSE;
    m_pWnd = wnd;
    return TRUE;
}

// Blocks until the drag finishes. TRUE means only that the drag started, even if it was then
// cancelled; FALSE means there was no window or OnBegin refused, and OnEnd is not called then.
BOOL MesageCapture::Run(int x, int y)
{
    m_bQuitSeen = FALSE;
    if (!m_pWnd || !OnBegin(x, y))
        return FALSE;
    const HWND window = m_pWnd->m_hWnd;
    ::SetCapture(window);
    const HCURSOR cursor = ::GetCursor();
    int quitCode = 0;
    MSG msg{};
    for (;;) {
        // The null window filter fetches messages for the whole thread, so other windows keep
        // painting and working during the drag.
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            // A quit request ends the drag as not dropped; it goes back into the queue below,
            // so the thread's own loop still ends.
            m_bQuitSeen = got == 0;
            quitCode = static_cast<int>(msg.wParam);
            break;
        }
        // The filter comes before the capture check, so a message it consumes skips that check
        // until the next one arrives.
        if (PreFilterMessage(&msg))
            continue;
        if (::GetCapture() != window) {
            // Another window took the mouse (a message box, say): the drag ends undropped,
            // and the message that showed it is still handled.
            if (msg.hwnd != window) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
            break;
        }
        if (msg.hwnd != window) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
            continue;
        }
        if (!OnCapturedMessage(&msg))
            break;
    }
    // Every exit from the loop comes through here, with m_pWnd still set, so OnEnd can undo what
    // OnBegin set up.
    OnEnd();
    if (::GetCapture() == window)
        ::ReleaseCapture();
    ::SetCursor(cursor);
    if (m_bQuitSeen)
        ::PostQuitMessage(quitCode);
    return TRUE;
}

// ---- DragDropProc -------------------------------------------------------------------------------

BOOL DragDropProc::OnDragBegin(int, int) { return TRUE; }
void DragDropProc::OnDragEnd() {}
void DragDropProc::OnDragTimer(int, int, BOOL) {}
void DragDropProc::OnDragEnter(int, int) {}
int DragDropProc::OnDragDrop(int, int, BOOL) { return 0; }
void DragDropProc::OnDragLeave(int, int) {}
void DragDropProc::OnDragMove(int, int, BOOL) {}

BOOL DragDropProc::OnBegin(int x, int y)
{
    // A refusal must come before the timer starts, because OnEnd, which kills the timer, will not
    // run.
    if (!OnDragBegin(x, y))
        return FALSE;
    ::SetTimer(m_pWnd->m_hWnd, m_nTimerId, m_nTimerPeriod, nullptr);
    m_x = x;
    m_y = y;
    m_bOutside = FALSE;
    // Cleared for each drag so that one ended by Escape, the right button or lost capture reports
    // no drop.
    m_nDropResult = 0;
    return TRUE;
}

void DragDropProc::OnEnd()
{
    ::KillTimer(m_pWnd->m_hWnd, m_nTimerId);
    OnDragEnd();
}

BOOL DragDropProc::IsOutside(int x, int y)
{
    RECT client{};
    ::GetClientRect(m_pWnd->m_hWnd, &client);
    const POINT p{x, y};
    // PtInRect leaves out the right and bottom edges: in a client area 200 wide, x = 199 is inside
    // and x = 200 is outside.
    return !::PtInRect(&client, p);
}

BOOL DragDropProc::OnCapturedMessage(MSG* msg)
{
    switch (msg->message) {
    case WM_MOUSEMOVE: {
        // Under capture the pointer can be left of or above the client area. The cast to short
        // keeps the sign: a low word of 0xFFFB becomes -5, not 65531.
        m_x = static_cast<short>(LOWORD(msg->lParam));
        m_y = static_cast<short>(HIWORD(msg->lParam));
        const BOOL outside = IsOutside(m_x, m_y);
        // Both sides are reduced to 0 or 1, so enter or leave fires only when the pointer crosses
        // the edge, and before the move call.
        if (!outside != !m_bOutside) {
            m_bOutside = static_cast<SHORT>(outside);
            if (outside)
                OnDragLeave(m_x, m_y);
            else
                OnDragEnter(m_x, m_y);
        }
        OnDragMove(m_x, m_y, m_bOutside);
        return TRUE;
    }
    case WM_KEYDOWN:
        if (msg->wParam == VK_ESCAPE)
            return FALSE;
        // A key press repeats the move at the last known position, since no mouse message comes
        // with it.
        OnDragMove(m_x, m_y, m_bOutside);
        return TRUE;
    case WM_RBUTTONDOWN:
        return FALSE;
    case WM_TIMER:
        if (msg->wParam == m_nTimerId) {
            OnDragTimer(m_x, m_y, m_bOutside);
            return TRUE;
        }
        break;
    case WM_LBUTTONUP:
        // A release outside the window is also passed on, with the flag set; the handler decides
        // whether it counts, and nonzero means dropped.
        m_nDropResult = OnDragDrop(m_x, m_y, m_bOutside);
        return FALSE;
    default:
        break;
    }
    ::TranslateMessage(msg);
    ::DispatchMessageW(msg);
    return TRUE;
}

BOOL DragDropProc::RunDrag(int x, int y) { return Run(x, y) && m_nDropResult != 0; }

// ---- ListCtrDragDropProc ------------------------------------------------------------------------

BOOL ListCtrDragDropProc::SetList(CListCtrlSP* list)
{
    if (!list)
        return FALSE;
    m_pList = list;
    // Sets the window that Run requires, so the forwarding calls below have a valid m_pList once a
    // drag starts this way.
    Attach(list);
    return TRUE;
}

BOOL ListCtrDragDropProc::OnDragBegin(int x, int y) { return m_pList->OnTrackBegin(x, y); }
void ListCtrDragDropProc::OnDragEnd() { m_pList->OnTrackEnd(); }
void ListCtrDragDropProc::OnDragTimer(int x, int y, BOOL outside) { m_pList->OnTrackTimer(x, y, outside); }
void ListCtrDragDropProc::OnDragEnter(int x, int y) { m_pList->OnTrackEnter(x, y); }
int ListCtrDragDropProc::OnDragDrop(int x, int y, BOOL outside) { return m_pList->OnTrackDrop(x, y, outside); }
void ListCtrDragDropProc::OnDragLeave(int x, int y) { m_pList->OnTrackLeave(x, y); }
void ListCtrDragDropProc::OnDragMove(int x, int y, BOOL outside) { m_pList->OnTrackMove(x, y, outside); }

// ---- COleDropTargetSP ---------------------------------------------------------------------------

namespace {
void ShowOleFailure(LPCWSTR text) { AfxMessageBox(text, MB_OK); }
}  // namespace

HRESULT (*COleDropTargetSP::s_pfnOleInitialize)(LPVOID) = OleInitialize;
void (*COleDropTargetSP::s_pfnShowFailure)(LPCWSTR) = ShowOleFailure;

COleDropTargetSP::COleDropTargetSP()
{
    if (AfxOleInitDone())
        return;
    if (FAILED(s_pfnOleInitialize(nullptr))) {
        s_pfnShowFailure(kOleInitFailedText);
        return;
    }
    // Set only when this object's own call succeeded, so the destructor balances exactly that call
    // and leaves OLE alone if it was already running.
    m_bOleInitialised = TRUE;
}

COleDropTargetSP::~COleDropTargetSP()
{
    // Revoking needs OLE still running, so it comes before OleUninitialize.
    Revoke();
    if (m_bOleInitialised)
        OleUninitialize();
}

BOOL COleDropTargetSP::Register(CWnd* wnd)
{
    if (m_bRegistered || !wnd)
        return FALSE;
    m_pRegisteredWnd = wnd;
    m_bRegistered = COleDropTarget::Register(wnd);
    return m_bRegistered;
}

void COleDropTargetSP::Revoke()
{
    m_bRegistered = FALSE;
    COleDropTarget::Revoke();
}

// Control is tested first, so Control with Alt gives a copy; with neither key the result is a
// move.
DROPEFFECT COleDropTargetSP::DropEffectFromKeys(DWORD keys)
{
    if (keys & MK_CONTROL)
        return DROPEFFECT_COPY;
    if (keys & MK_ALT)
        return DROPEFFECT_LINK;
    return DROPEFFECT_MOVE;
}

// ---- CListCtrDropTarget -------------------------------------------------------------------------

BOOL CListCtrDropTarget::Register(CListCtrlSP* list)
{
    if (m_bRegistered || !list)
        return FALSE;
    // Stored before registering, because the drag callbacks compare against it.
    m_pList = list;
    return COleDropTargetSP::Register(list);
}

BOOL CListCtrDropTarget::IsMine(CWnd* wnd) const
{
    // Compares handles rather than CWnd pointers, since MFC may wrap one window in different
    // objects. The null test stops two windows without handles from matching.
    return wnd && m_pList && wnd->m_hWnd && wnd->m_hWnd == m_pList->m_hWnd;
}

DROPEFFECT CListCtrDropTarget::OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keys, CPoint point)
{
    return IsMine(wnd) ? m_pList->OnOleDragEnter(data, keys, point) : DROPEFFECT_NONE;
}

DROPEFFECT CListCtrDropTarget::OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keys, CPoint point)
{
    return IsMine(wnd) ? m_pList->OnOleDragOver(data, keys, point) : DROPEFFECT_NONE;
}

BOOL CListCtrDropTarget::OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point)
{
    return IsMine(wnd) ? m_pList->OnOleDrop(data, effect, point) : FALSE;
}

void CListCtrDropTarget::OnDragLeave(CWnd* wnd)
{
    if (IsMine(wnd))
        m_pList->OnOleDragLeave();
}

DROPEFFECT CListCtrDropTarget::OnDragScroll(CWnd* wnd, DWORD keys, CPoint point)
{
    return IsMine(wnd) ? m_pList->OnOleDragScroll(keys, point) : DROPEFFECT_NONE;
}

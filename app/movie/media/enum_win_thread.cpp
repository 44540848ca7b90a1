// EnumWinThread (see enum_win_thread.h).
#include "app/movie/media/enum_win_thread.h"

#include <chrono>

IMPLEMENT_DYNCREATE(EnumWinThread, CCmdTarget)

BEGIN_MESSAGE_MAP(EnumWinThread, CCmdTarget)
    ON_MESSAGE(WM_EWT_QUIT, &EnumWinThread::OnEwtQuit)
    ON_MESSAGE(WM_EWT_WORK, &EnumWinThread::OnEwtWork)
END_MESSAGE_MAP()

namespace {

// Key-down/up and left/right mouse-button messages: input the user gave while the owner
// waits, which must not reach the windows meanwhile.
bool IsDiscardedInput(UINT message) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
            return true;
        default:
            return false;
    }
}

BOOL CALLBACK FoundWindow(HWND, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return FALSE;
}

bool CallerOwnsWindows() {
    bool found = false;
    EnumThreadWindows(GetCurrentThreadId(), FoundWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

using Clock = std::chrono::steady_clock;

DWORD RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<DWORD>(left) : 0;
}

// Takes one message off the calling thread's queue and handles it the way the owner does
// while it waits: key and mouse-button input is thrown away, WM_QUIT is remembered (and
// posted again by the caller), everything else is translated and dispatched. FALSE when
// the queue was empty.
bool DispatchOne(bool* sawQuit, int* quitCode) {
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
    if (msg.message == WM_QUIT) {
        *sawQuit = true;
        *quitCode = static_cast<int>(msg.wParam);
    } else if (!IsDiscardedInput(msg.message)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

}  // namespace

EnumWinThread::EnumWinThread() {
    // The owner deletes the object (Quit), never the thread itself.
    m_bAutoDelete = FALSE;
    m_hQuitEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hIdleEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    m_hAbortEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hReadyEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

EnumWinThread::~EnumWinThread() {
    for (HANDLE* h : {&m_hQuitEvent, &m_hIdleEvent, &m_hAbortEvent, &m_hReadyEvent}) {
        if (*h) CloseHandle(*h);
        *h = nullptr;
    }
}

BOOL EnumWinThread::InitInstance() {
    // Touch the queue so it surely exists, then tell the owner it may post.
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    SetEvent(m_hReadyEvent);
    return TRUE;
}

int EnumWinThread::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }

int EnumWinThread::OnQuit(WPARAM, LPARAM) { return 0; }

int EnumWinThread::DoWork(WPARAM, LPARAM) { return 0; }

void EnumWinThread::DispatchThreadMessage(MSG* msg) {
    if (!msg) return;
    if (msg->hwnd) {
        TranslateMessage(msg);
        DispatchMessageW(msg);
        return;
    }
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(GetMessageMap(), msg->message, 0, 0);
    if (!e) return;
    AFX_MSG_CALL call{msg->message, msg->wParam, msg->lParam, 0, 0};
    e->pfn(this, call);
}

LRESULT EnumWinThread::OnEwtQuit(WPARAM wParam, LPARAM lParam) {
    // The message loop ends at the WM_QUIT and Run returns ExitInstance's result, the
    // WM_QUIT's wParam: OnQuit's code. The object stays for the owner to delete.
    PostQuitMessage(OnQuit(wParam, lParam));
    return 0;
}

LRESULT EnumWinThread::OnEwtWork(WPARAM wParam, LPARAM lParam) {
    ResetEvent(m_hIdleEvent);
    DoWork(wParam, lParam);
    SetEvent(m_hIdleEvent);
    return 0;
}

BOOL EnumWinThread::IsBusy() { return WaitForSingleObject(m_hIdleEvent, 0) == WAIT_TIMEOUT; }

BOOL EnumWinThread::ShouldStop() {
    return WaitForSingleObject(m_hQuitEvent, 0) == WAIT_OBJECT_0 ||
           WaitForSingleObject(m_hAbortEvent, 0) == WAIT_OBJECT_0;
}

BOOL EnumWinThread::PostWork(WPARAM wParam, LPARAM lParam) {
    if (IsBusy()) return FALSE;
    PostThreadMessage(WM_EWT_WORK, wParam, lParam);
    return TRUE;
}

BOOL EnumWinThread::WaitDispatching(HANDLE handle, DWORD milliseconds) {
    if (!CallerOwnsWindows()) return WaitForSingleObject(handle, milliseconds) == WAIT_OBJECT_0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    bool sawQuit = false;
    int quitCode = 0;
    BOOL done = FALSE;
    for (;;) {
        if (WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) {
            done = TRUE;
            break;
        }
        const DWORD left = RemainingMs(deadline);
        if (left == 0) break;
        if (!DispatchOne(&sawQuit, &quitCode))
            MsgWaitForMultipleObjects(1, &handle, FALSE, left < 20 ? left : 20, QS_ALLINPUT);
    }
    if (sawQuit) PostQuitMessage(quitCode);
    return done;
}

BOOL EnumWinThread::AbortWork() {
    if (!IsBusy()) return TRUE;
    SetEvent(m_hAbortEvent);
    if (!WaitDispatching(m_hIdleEvent, m_dwWaitBound)) return FALSE;
    ResetEvent(m_hAbortEvent);
    return TRUE;
}

BOOL EnumWinThread::AbortWorkPumping() {
    if (!IsBusy()) return TRUE;
    SetEvent(m_hAbortEvent);
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_dwWaitBound);
    bool sawQuit = false;
    int quitCode = 0;
    BOOL done = TRUE;
    // One message per look at the busy state, as long as the job runs.
    while (IsBusy()) {
        const DWORD left = RemainingMs(deadline);
        if (left == 0) {
            done = FALSE;
            break;
        }
        if (!DispatchOne(&sawQuit, &quitCode))
            MsgWaitForMultipleObjects(1, &m_hIdleEvent, FALSE, left < 20 ? left : 20, QS_ALLINPUT);
    }
    if (sawQuit) PostQuitMessage(quitCode);
    return done;
}

BOOL EnumWinThread::Quit(WPARAM wParam, LPARAM lParam) {
    SetEvent(m_hQuitEvent);
    SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL);
    if (!WaitDispatching(m_hIdleEvent, m_dwWaitBound)) return FALSE;
    PostThreadMessage(WM_EWT_QUIT, wParam, lParam);
    if (!WaitDispatching(m_hThread, m_dwWaitBound)) return FALSE;
    delete this;
    return TRUE;
}

BOOL EnumWinThread::WaitUntilReady(DWORD milliseconds) {
    return WaitForSingleObject(m_hReadyEvent, milliseconds) == WAIT_OBJECT_0;
}

EnumWinThread* EnumWinThread::StartThread(CRuntimeClass* runtimeClass, WPARAM wParam, LPARAM lParam) {
    if (!runtimeClass) return nullptr;
    CObject* object = runtimeClass->CreateObject();
    auto* thread = dynamic_cast<EnumWinThread*>(object);
    if (!thread) {
        delete object;
        return nullptr;
    }
    // AfxBeginThread deletes the object when the thread cannot be made. (As a CWinThread*:
    // the run-time class form would otherwise take the object for its class and make another.)
    if (!AfxBeginThread(static_cast<CWinThread*>(thread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED, nullptr))
        return nullptr;
    thread->ResumeThread();
    if (!thread->WaitUntilReady(thread->m_dwWaitBound)) {
        // It never took messages: stop it if it can be stopped, and give up on it.
        EnumWinThread* stuck = thread;
        StopThread(stuck);
        return nullptr;
    }
    thread->PostWork(wParam, lParam);
    return thread;
}

BOOL EnumWinThread::StopThread(EnumWinThread*& thread) {
    if (!thread) return TRUE;
    thread->AbortWorkPumping();
    if (!thread->Quit(0, 0)) return FALSE;
    thread = nullptr;
    return TRUE;
}

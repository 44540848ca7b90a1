// MFC's CWinThread and AfxBeginThread (worker-function and class forms).
//
// CWinThread::Run pumps the thread's message queue: each message goes to
// PreTranslateMessage and then, if not handled there, to DispatchThreadMessage; the
// window layer overrides or extends these to translate and dispatch window messages, and
// OnIdle runs when the queue is empty. A thread object with m_bAutoDelete deletes itself
// when its thread ends.
#pragma once

#include "platform/kernel/msgqueue.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"

#include <type_traits>

typedef UINT(__cdecl* AFX_THREADPROC)(LPVOID);

class CWinThread {
public:
    CWinThread() = default;
    CWinThread(AFX_THREADPROC proc, LPVOID param) : m_pfnThreadProc(proc), m_pThreadParams(param) {}
    virtual ~CWinThread();
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    // Starts the thread (flags may hold CREATE_SUSPENDED).
    BOOL CreateThread(DWORD flags = 0, UINT stackSize = 0, LPSECURITY_ATTRIBUTES sa = nullptr);
    DWORD ResumeThread() { return ::ResumeThread(m_hThread); }
    DWORD SuspendThread() { return ::SuspendThread(m_hThread); }
    BOOL SetThreadPriority(int priority) { return ::SetThreadPriority(m_hThread, priority); }
    int GetThreadPriority() { return ::GetThreadPriority(m_hThread); }
    BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
        return ::PostThreadMessageW(m_nThreadID, message, wParam, lParam);
    }
    operator HANDLE() const { return m_hThread; }

    virtual BOOL InitInstance() { return FALSE; }
    virtual int ExitInstance();
    virtual int Run();
    virtual BOOL PreTranslateMessage(MSG* msg) { (void)msg; return FALSE; }
    virtual BOOL PumpMessage();
    virtual BOOL OnIdle(LONG count) { (void)count; return FALSE; }
    virtual BOOL IsIdleMessage(MSG* msg) { (void)msg; return TRUE; }
    // Handles a message PreTranslateMessage left alone (window layer: dispatch to the window).
    virtual void DispatchThreadMessage(MSG* msg) { (void)msg; }

    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    BOOL m_bAutoDelete = TRUE;
    void* m_pMainWnd = nullptr;
    MSG m_msgCur{};

    // Set for the worker-function form.
    AFX_THREADPROC m_pfnThreadProc = nullptr;
    LPVOID m_pThreadParams = nullptr;

    static DWORD WINAPI ThreadEntry(LPVOID self);
};

// The CWinThread of the calling thread (null for threads not started through it).
CWinThread* AfxGetThread();
// Ends the calling thread with the exit code; deletes its CWinThread when `deleteThread`.
[[noreturn]] void AfxEndThread(UINT exitCode, BOOL deleteThread = TRUE);

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD flags = 0, LPSECURITY_ATTRIBUTES sa = nullptr);
// Starts an already constructed thread object (the class form's second half).
CWinThread* AfxBeginThread(CWinThread* thread, int priority = THREAD_PRIORITY_NORMAL, UINT stackSize = 0,
                           DWORD flags = 0, LPSECURITY_ATTRIBUTES sa = nullptr);
// The class form: anything with CreateObject() (a run-time class) that yields a CWinThread.
// A thread object itself is never taken for its class, even when its class has a static
// CreateObject: it goes to the object form above and is started, not copied.
template <class RuntimeClass>
    requires(!std::is_base_of_v<CWinThread, RuntimeClass>) && requires(RuntimeClass* c) { c->CreateObject(); }
CWinThread* AfxBeginThread(RuntimeClass* runtimeClass, int priority = THREAD_PRIORITY_NORMAL, UINT stackSize = 0,
                           DWORD flags = 0, LPSECURITY_ATTRIBUTES sa = nullptr) {
    auto* thread = dynamic_cast<CWinThread*>(runtimeClass->CreateObject());
    if (!thread) return nullptr;
    return AfxBeginThread(thread, priority, stackSize, flags, sa);
}

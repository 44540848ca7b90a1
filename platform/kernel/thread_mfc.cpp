// CWinThread and AfxBeginThread (see thread_mfc.h).
#include "platform/kernel/thread_mfc.h"

#include <pthread.h>

namespace {
thread_local CWinThread* t_current = nullptr;
thread_local bool t_deleteOnEnd = false;

// Runs at the end of the thread (also when AfxEndThread unwinds it).
struct EndOfThread {
    CWinThread* thread;
    ~EndOfThread() {
        if (thread && (thread->m_bAutoDelete || t_deleteOnEnd)) delete thread;
        t_current = nullptr;
    }
};
}  // namespace

CWinThread::~CWinThread() {
    if (m_hThread) CloseHandle(m_hThread);
}

BOOL CWinThread::CreateThread(DWORD flags, UINT stackSize, LPSECURITY_ATTRIBUTES sa) {
    DWORD id = 0;
    // Created suspended so m_hThread and m_nThreadID are set before the thread runs.
    HANDLE h = ::CreateThread(sa, stackSize, ThreadEntry, this, flags | CREATE_SUSPENDED, &id);
    if (!h) return FALSE;
    m_hThread = h;
    m_nThreadID = id;
    if (!(flags & CREATE_SUSPENDED)) ::ResumeThread(h);
    return TRUE;
}

DWORD WINAPI CWinThread::ThreadEntry(LPVOID arg) {
    auto* self = static_cast<CWinThread*>(arg);
    t_current = self;
    EndOfThread end{self};
    if (self->m_pfnThreadProc) return self->m_pfnThreadProc(self->m_pThreadParams);
    if (!self->InitInstance()) return static_cast<DWORD>(self->ExitInstance());
    return static_cast<DWORD>(self->Run());
}

int CWinThread::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }

BOOL CWinThread::PumpMessage() {
    if (GetMessageW(&m_msgCur, nullptr, 0, 0) <= 0) return FALSE;
    if (!PreTranslateMessage(&m_msgCur)) DispatchThreadMessage(&m_msgCur);
    return TRUE;
}

int CWinThread::Run() {
    LONG idleCount = 0;
    for (;;) {
        MSG peek;
        while (!PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(idleCount++)) {
                MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
                break;
            }
        }
        if (!PumpMessage()) {
            if (m_msgCur.message == WM_QUIT) return ExitInstance();
            continue;
        }
        if (IsIdleMessage(&m_msgCur)) idleCount = 0;
    }
}

CWinThread* AfxGetThread() { return t_current; }

void AfxEndThread(UINT exitCode, BOOL deleteThread) {
    t_deleteOnEnd = deleteThread != FALSE;
    ExitThread(exitCode);
}

CWinThread* AfxBeginThread(CWinThread* thread, int priority, UINT stackSize, DWORD flags, LPSECURITY_ATTRIBUTES sa) {
    if (!thread) return nullptr;
    if (!thread->CreateThread(flags | CREATE_SUSPENDED, stackSize, sa)) {
        delete thread;
        return nullptr;
    }
    thread->SetThreadPriority(priority);
    if (!(flags & CREATE_SUSPENDED)) thread->ResumeThread();
    return thread;
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize, DWORD flags,
                           LPSECURITY_ATTRIBUTES sa) {
    if (!proc) return nullptr;
    return AfxBeginThread(new CWinThread(proc, param), priority, stackSize, flags, sa);
}

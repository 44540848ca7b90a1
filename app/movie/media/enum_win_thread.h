// EnumWinThread: a worker thread with its own message queue that runs one job at a time on
// request (WM_EWT_WORK) and can be asked to abort the job or to quit (WM_EWT_QUIT). Its state
// lives in three manual-reset events: quit (set when told to quit), idle (set while no job
// runs) and abort (set to ask the running job to stop).
//
// The owner (the interface thread) creates it by run-time class, suspended, resumes it and
// waits until its queue is ready before it posts the first job (StartThread does all this);
// it ends it exactly once with Quit, which deletes the object. Every wait of the owner is
// bounded by m_dwWaitBound; a thread that owns windows keeps dispatching its messages while it
// waits, since the job may be inside a synchronous message to one of them.
#pragma once

#include "platform/gui/afx/afxwin.h"

#define WM_EWT_QUIT (WM_USER + 21)  // 1045
#define WM_EWT_WORK (WM_USER + 22)  // 1046

class EnumWinThread : public CWinThread, public CCmdTarget {
    DECLARE_DYNCREATE(EnumWinThread)
public:
    EnumWinThread();
    ~EnumWinThread() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    // Called on the thread when it is told to quit; the result is the thread's exit code.
    virtual int OnQuit(WPARAM wParam, LPARAM lParam);
    // The job, run on the thread for each WM_EWT_WORK with the message's two values.
    virtual int DoWork(WPARAM wParam, LPARAM lParam);

    // TRUE while a job runs (the idle event is not signalled).
    BOOL IsBusy();
    // TRUE once quitting or aborting was asked for; the job checks it on the worker thread.
    BOOL ShouldStop();
    // Posts a job; FALSE, with nothing posted, while a job runs.
    BOOL PostWork(WPARAM wParam, LPARAM lParam);
    // Asks the running job to stop, waits until it has, and clears the request. FALSE when
    // the job did not stop within the bound (the request then stays set).
    BOOL AbortWork();
    // Asks the running job to stop and, until it has, dispatches the calling thread's
    // messages, throwing key and mouse-button input away. The request stays set (Quit follows).
    // FALSE when the job did not stop within the bound.
    BOOL AbortWorkPumping();
    // Tells the thread to quit (raised to above-normal priority first), waits until its job
    // has stopped and the thread has ended, and deletes the object. FALSE, with the object
    // kept, when the thread did not end within the bound; the caller may call it again.
    BOOL Quit(WPARAM wParam, LPARAM lParam);
    // Waits (bounded) until the thread's queue exists and it takes messages.
    BOOL WaitUntilReady(DWORD milliseconds);

    // The start sequence: creates a thread of `runtimeClass` (an EnumWinThread) at normal
    // priority, suspended, resumes it, waits until it is ready and posts the first job. Null
    // when the thread could not be created or did not become ready (nothing is left running).
    static EnumWinThread* StartThread(CRuntimeClass* runtimeClass, WPARAM wParam, LPARAM lParam);
    // The stop sequence: AbortWorkPumping, then Quit(0, 0); forgets the thread once it has
    // ended. FALSE (thread kept) when it did not end within the bound.
    static BOOL StopThread(EnumWinThread*& thread);

    HANDLE m_hQuitEvent = nullptr;
    HANDLE m_hIdleEvent = nullptr;
    HANDLE m_hAbortEvent = nullptr;
    // Set by the thread once its queue takes messages.
    HANDLE m_hReadyEvent = nullptr;
    // The bound on each of the owner's waits (ms).
    DWORD m_dwWaitBound = 30000;

protected:
    // Thread messages go through the message map; window messages of windows the thread
    // owns are translated and dispatched.
    void DispatchThreadMessage(MSG* msg) override;
    LRESULT OnEwtQuit(WPARAM wParam, LPARAM lParam);
    LRESULT OnEwtWork(WPARAM wParam, LPARAM lParam);
    // Waits for `handle` at most `milliseconds`; a thread that owns windows dispatches its
    // messages meanwhile (input thrown away as AbortWorkPumping does).
    BOOL WaitDispatching(HANDLE handle, DWORD milliseconds);

    DECLARE_MESSAGE_MAP()
};

// Threads (see thread.h).
#include "platform/kernel/thread.h"

#ifndef ERROR_SIGNAL_REFUSED
#define ERROR_SIGNAL_REFUSED 156L
#endif

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <sched.h>

#include "platform/kernel/msgqueue.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/sync_internal.h"

namespace plat {

// A thread (also the process object of the calling process: see process.cpp).
class ThreadObject : public Waitable {
public:
    LPTHREAD_START_ROUTINE start = nullptr;
    LPVOID parameter = nullptr;
    // Guarded by SyncLock:
    DWORD tid = 0;
    bool tidKnown = false;
    bool running = false;  // its function has begun
    bool done = false;
    bool terminated = false;
    DWORD exitCode = STILL_ACTIVE;
    int suspendCount = 0;
    int priority = THREAD_PRIORITY_NORMAL;
    bool IsSignalled(DWORD) override { return done; }
};

namespace {

thread_local std::shared_ptr<ThreadObject> t_self;
thread_local DWORD t_exitCode = 0;

struct PseudoHandles {
    HANDLE thread = nullptr;
    ~PseudoHandles() {
        if (thread) CloseHandle(thread);
    }
};
thread_local PseudoHandles t_pseudo;

// The calling thread's object; threads this layer did not start get one on first use.
std::shared_ptr<ThreadObject> Self() {
    if (!t_self) {
        t_self = std::make_shared<ThreadObject>();
        std::lock_guard<std::mutex> g(SyncLock());
        t_self->tid = CurrentTid();
        t_self->tidKnown = true;
        t_self->running = true;
    }
    return t_self;
}

std::shared_ptr<ThreadObject> LookupThread(HANDLE handle) {
    if (handle == GetCurrentThread()) return Self();
    return LookupHandleAs<ThreadObject>(handle);
}

int NiceFor(int priority) {
    if (priority <= THREAD_PRIORITY_IDLE) return 19;
    if (priority >= THREAD_PRIORITY_TIME_CRITICAL) return -15;
    return -5 * priority;  // -2..2 -> 10..-10
}

void ApplyNice(DWORD tid, int priority) {
    // Refused changes (raising without the right to) are not errors.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceFor(priority));
}

// Marks the thread ended; runs at the end of the thread function and when ExitThread
// unwinds the thread.
struct ThreadFinisher {
    std::shared_ptr<ThreadObject> self;
    ~ThreadFinisher() {
        AbandonOwnedMutexes();
        ReleaseCurrentThreadQueue();
        {
            std::lock_guard<std::mutex> g(SyncLock());
            if (!self->terminated) self->exitCode = t_exitCode;
            self->done = true;
        }
        SyncNotifyAll();
    }
};

void* Trampoline(void* arg) {
    auto self = *static_cast<std::shared_ptr<ThreadObject>*>(arg);
    delete static_cast<std::shared_ptr<ThreadObject>*>(arg);
    t_self = self;
    CurrentThreadQueue();  // the queue exists before anyone learns the thread id
    {
        std::unique_lock<std::mutex> lock(SyncLock());
        self->tid = CurrentTid();
        self->tidKnown = true;
        SyncNotifyAll();
        while (self->suspendCount > 0 && !self->terminated)
            SyncWaitUntil(lock, std::chrono::steady_clock::time_point::max());
        if (!self->terminated) self->running = true;
    }
    if (self->priority != THREAD_PRIORITY_NORMAL) ApplyNice(self->tid, self->priority);
    ThreadFinisher finisher{self};
    if (!self->terminated) t_exitCode = self->start(self->parameter);
    return nullptr;
}

}  // namespace
}  // namespace plat

using namespace plat;

HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)); }
HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }
DWORD GetCurrentThreadId() { return CurrentTid(); }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }
BOOL SwitchToThread() { return sched_yield() == 0; }

HANDLE plat::ResolvePseudoHandle(HANDLE handle) {
    if (handle == GetCurrentThread()) {
        if (!t_pseudo.thread) t_pseudo.thread = InsertHandle(Self());
        return t_pseudo.thread;
    }
    return handle;  // the process pseudo-handle is resolved by the process code
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD threadId) {
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = std::make_shared<ThreadObject>();
    thread->start = start;
    thread->parameter = parameter;
    thread->suspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;
    HANDLE handle = InsertHandle(thread);
    if (!handle) return nullptr;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize > 0) {
        size_t size = std::max<size_t>(stackSize, 256 * 1024);
        size = (size + 65535) & ~size_t(65535);
        pthread_attr_setstacksize(&attr, size);
    }
    pthread_t pth;
    auto* arg = new std::shared_ptr<ThreadObject>(thread);
    int rc = pthread_create(&pth, &attr, Trampoline, arg);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete arg;
        CloseKernelHandle(handle);
        SetLastError(rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ErrnoToWin32(rc));
        return nullptr;
    }
    {
        std::unique_lock<std::mutex> lock(SyncLock());
        while (!thread->tidKnown) SyncWaitUntil(lock, std::chrono::steady_clock::time_point::max());
        if (threadId) *threadId = thread->tid;
    }
    SetLastError(ERROR_SUCCESS);
    return handle;
}

uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned(__stdcall* start)(void*), void* arg,
                         unsigned flags, unsigned* threadId) {
    DWORD tid = 0;
    HANDLE h = CreateThread(static_cast<LPSECURITY_ATTRIBUTES>(security), stackSize,
                            reinterpret_cast<LPTHREAD_START_ROUTINE>(start), arg, flags, &tid);
    if (!h) {
        errno = EAGAIN;
        return 0;
    }
    if (threadId) *threadId = tid;
    return reinterpret_cast<uintptr_t>(h);
}

void ExitThread(DWORD exitCode) {
    t_exitCode = exitCode;
    if (!t_self || !t_self->start) {
        // A thread this layer did not start: record the code for anyone holding its handle.
        auto self = Self();
        AbandonOwnedMutexes();
        {
            std::lock_guard<std::mutex> g(SyncLock());
            self->exitCode = exitCode;
            self->done = true;
        }
        SyncNotifyAll();
    }
    pthread_exit(nullptr);  // unwinds the stack; the trampoline's finisher runs
}

void _endthreadex(unsigned exitCode) { ExitThread(exitCode); }

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
    auto thread = LookupThread(handle);
    if (!thread) return FALSE;
    if (!exitCode) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> g(SyncLock());
    *exitCode = thread->done ? thread->exitCode : STILL_ACTIVE;
    return TRUE;
}

BOOL TerminateThread(HANDLE handle, DWORD exitCode) {
    auto thread = LookupThread(handle);
    if (!thread) return FALSE;
    {
        std::lock_guard<std::mutex> g(SyncLock());
        if (thread->done) return TRUE;
        if (thread->running) return Fail(ERROR_NOT_SUPPORTED);
        thread->terminated = true;  // never runs its function
        thread->exitCode = exitCode;
    }
    SyncNotifyAll();
    return TRUE;
}

DWORD ResumeThread(HANDLE handle) {
    auto thread = LookupThread(handle);
    if (!thread) return static_cast<DWORD>(-1);
    DWORD previous;
    {
        std::lock_guard<std::mutex> g(SyncLock());
        previous = static_cast<DWORD>(thread->suspendCount);
        if (thread->suspendCount > 0) --thread->suspendCount;
    }
    SyncNotifyAll();
    return previous;
}

DWORD SuspendThread(HANDLE handle) {
    auto thread = LookupThread(handle);
    if (!thread) return static_cast<DWORD>(-1);
    std::lock_guard<std::mutex> g(SyncLock());
    if (thread->running || thread->done) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return static_cast<DWORD>(-1);
    }
    if (thread->suspendCount >= 127) {  // MAXIMUM_SUSPEND_COUNT
        SetLastError(ERROR_SIGNAL_REFUSED);
        return static_cast<DWORD>(-1);
    }
    return static_cast<DWORD>(thread->suspendCount++);
}

BOOL SetThreadPriority(HANDLE handle, int priority) {
    auto thread = LookupThread(handle);
    if (!thread) return FALSE;
    bool valid = (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST) ||
                 priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL;
    if (!valid) return Fail(ERROR_INVALID_PARAMETER);
    DWORD tid;
    bool apply;
    {
        std::lock_guard<std::mutex> g(SyncLock());
        thread->priority = priority;
        tid = thread->tid;
        apply = thread->running && !thread->done;
    }
    if (apply) ApplyNice(tid, priority);
    return TRUE;
}

int GetThreadPriority(HANDLE handle) {
    auto thread = LookupThread(handle);
    if (!thread) return THREAD_PRIORITY_ERROR_RETURN;
    std::lock_guard<std::mutex> g(SyncLock());
    return thread->priority;
}

DWORD GetThreadId(HANDLE handle) {
    auto thread = LookupThread(handle);
    if (!thread) return 0;
    std::lock_guard<std::mutex> g(SyncLock());
    return thread->tid;
}

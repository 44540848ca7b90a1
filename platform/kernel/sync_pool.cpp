// Critical sections, thread-pool waits and one-time initialisation.
#include <atomic>
#include <thread>

#include "platform/kernel/sync.h"
#include "platform/kernel/sync_internal.h"

using namespace plat;

// ---------------------------------------------------------------------------------------
// Critical sections: a recursive pthread mutex with the owner and depth kept beside it.

namespace {
constexpr DWORD kCsInitialized = 0x43534543;  // "CSEC"
}

BOOL InitializeCriticalSectionEx(LPCRITICAL_SECTION cs, DWORD spinCount, DWORD) {
    if (!cs) return Fail(ERROR_INVALID_PARAMETER);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&cs->Lock, &attr);
    pthread_mutexattr_destroy(&attr);
    cs->OwningThread = 0;
    cs->RecursionCount = 0;
    cs->SpinCount = spinCount;
    cs->Initialized = kCsInitialized;
    return TRUE;
}
void InitializeCriticalSection(LPCRITICAL_SECTION cs) { InitializeCriticalSectionEx(cs, 0, 0); }
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount) {
    return InitializeCriticalSectionEx(cs, spinCount, 0);
}
DWORD SetCriticalSectionSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount) {
    DWORD previous = static_cast<DWORD>(cs->SpinCount);
    cs->SpinCount = spinCount;
    return previous;
}
void EnterCriticalSection(LPCRITICAL_SECTION cs) {
    pthread_mutex_lock(&cs->Lock);
    cs->OwningThread = CurrentTid();
    cs->RecursionCount = cs->RecursionCount + 1;
}
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
    if (pthread_mutex_trylock(&cs->Lock) != 0) return FALSE;
    cs->OwningThread = CurrentTid();
    cs->RecursionCount = cs->RecursionCount + 1;
    return TRUE;
}
void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    // Leaving a section the thread does not hold is a caller fault; it is ignored rather
    // than corrupting the lock.
    if (cs->OwningThread != CurrentTid() || cs->RecursionCount <= 0) return;
    cs->RecursionCount = cs->RecursionCount - 1;
    if (cs->RecursionCount == 0) cs->OwningThread = 0;
    pthread_mutex_unlock(&cs->Lock);
}
void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
    if (!cs || cs->Initialized != kCsInitialized) return;
    pthread_mutex_destroy(&cs->Lock);
    cs->Initialized = 0;
}

// ---------------------------------------------------------------------------------------
// Thread-pool waits: each registration has its own wait thread, which waits for the
// object or for the registration's cancel event.

namespace {

struct WaitRegistration : KernelObject {
    std::shared_ptr<Waitable> object;
    std::shared_ptr<Waitable> cancel;  // a manual-reset event object
    HANDLE cancelHandle = nullptr;
    WAITORTIMERCALLBACK callback = nullptr;
    PVOID context = nullptr;
    ULONG milliseconds = INFINITE;
    bool once = false;
    std::atomic<bool> finished{false};
    DWORD threadId = 0;
    HANDLE doneEvent = nullptr;  // set when the wait thread has ended (owned here)
    ~WaitRegistration() override {
        if (cancelHandle) CloseHandle(cancelHandle);
        if (doneEvent) CloseHandle(doneEvent);
    }
};

void RunRegistration(std::shared_ptr<WaitRegistration> reg) {
    reg->threadId = CurrentTid();
    std::shared_ptr<Waitable> objects[2] = {reg->cancel, reg->object};
    for (;;) {
        DWORD r = WaitForObjects(2, objects, false, reg->milliseconds);
        if (r == WAIT_OBJECT_0) break;  // cancelled
        reg->callback(reg->context, r == WAIT_TIMEOUT ? TRUE : FALSE);
        if (reg->once) break;
        if (WaitForObjects(1, objects, false, 0) == WAIT_OBJECT_0) break;
    }
    // The objects are let go before the registration reports itself done: an unregistering
    // caller that waited for that may close its last handle and expect a named object gone.
    objects[0].reset();
    objects[1].reset();
    reg->object.reset();
    reg->finished = true;
    SetEvent(reg->doneEvent);
}

BOOL Unregister(HANDLE waitHandle, HANDLE completionEvent) {
    auto reg = LookupHandleAs<WaitRegistration>(waitHandle);
    if (!reg) return FALSE;
    CloseKernelHandle(waitHandle);
    SetEvent(reg->cancelHandle);
    const bool onOwnThread = reg->threadId == CurrentTid();
    if (completionEvent == INVALID_HANDLE_VALUE && !onOwnThread) {
        WaitForSingleObject(reg->doneEvent, INFINITE);
    } else if (completionEvent && completionEvent != INVALID_HANDLE_VALUE) {
        // Signal the caller's event once the wait thread is done.
        HANDLE done = reg->doneEvent;
        std::thread([reg, done, completionEvent] {
            WaitForSingleObject(done, INFINITE);
            SetEvent(completionEvent);
        }).detach();
    }
    if (!reg->finished && completionEvent == nullptr) {
        // Windows reports ERROR_IO_PENDING when a callback may still be running.
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    return TRUE;
}

}  // namespace

BOOL RegisterWaitForSingleObject(PHANDLE newWait, HANDLE object, WAITORTIMERCALLBACK callback, PVOID context,
                                 ULONG milliseconds, ULONG flags) {
    if (!newWait || !callback) return Fail(ERROR_INVALID_PARAMETER);
    auto waitable = std::dynamic_pointer_cast<Waitable>(LookupHandle(ResolvePseudoHandle(object)));
    if (!waitable) return Fail(ERROR_INVALID_HANDLE);
    auto reg = std::make_shared<WaitRegistration>();
    reg->object = waitable;
    reg->cancelHandle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    reg->doneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!reg->cancelHandle || !reg->doneEvent) return FALSE;
    reg->cancel = std::dynamic_pointer_cast<Waitable>(LookupHandle(reg->cancelHandle));
    reg->callback = callback;
    reg->context = context;
    reg->milliseconds = milliseconds;
    reg->once = (flags & WT_EXECUTEONLYONCE) != 0;
    HANDLE h = InsertHandle(reg);
    if (!h) return FALSE;
    std::thread(RunRegistration, reg).detach();
    *newWait = h;
    return TRUE;
}

BOOL UnregisterWait(HANDLE waitHandle) { return Unregister(waitHandle, nullptr); }
BOOL UnregisterWaitEx(HANDLE waitHandle, HANDLE completionEvent) { return Unregister(waitHandle, completionEvent); }

// ---------------------------------------------------------------------------------------
// One-time initialisation: Ptr holds 0 (not done), 1 (running) or the result context
// with bit 1 set (done). Other callers wait for a running initialisation.

namespace {
std::mutex g_onceLock;
std::condition_variable g_onceDone;
}  // namespace

void InitOnceInitialize(PINIT_ONCE initOnce) { initOnce->Ptr = nullptr; }

BOOL InitOnceExecuteOnce(PINIT_ONCE initOnce, PINIT_ONCE_FN fn, PVOID parameter, LPVOID* context) {
    if (!initOnce || !fn) return Fail(ERROR_INVALID_PARAMETER);
    std::unique_lock<std::mutex> lock(g_onceLock);
    for (;;) {
        auto value = reinterpret_cast<uintptr_t>(initOnce->Ptr);
        if (value & 2) {
            if (context) *context = reinterpret_cast<PVOID>(value & ~uintptr_t(3));
            return TRUE;
        }
        if (value == 0) break;
        g_onceDone.wait(lock);
    }
    initOnce->Ptr = reinterpret_cast<PVOID>(uintptr_t(1));
    lock.unlock();
    PVOID result = nullptr;
    BOOL ok = fn(initOnce, parameter, &result);
    lock.lock();
    initOnce->Ptr = ok ? reinterpret_cast<PVOID>((reinterpret_cast<uintptr_t>(result) & ~uintptr_t(3)) | 2) : nullptr;
    g_onceDone.notify_all();
    if (ok && context) *context = result;
    return ok;
}

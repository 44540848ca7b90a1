// Waitable kernel objects and the wait functions: events, mutexes, semaphores, waitable
// timers, WaitForSingleObject/WaitForMultipleObjects, critical sections, the Interlocked
// family, thread-pool waits (RegisterWaitForSingleObject) and one-time initialisation.
//
// Named events, mutexes and semaphores are shared between processes that use the same
// settings root. "Global\" and "Local\" prefixes name the same single namespace. Names are
// case-sensitive. See sync_named.cpp for how the shared state is kept and how a name
// held by a crashed process becomes free again.
#pragma once

#include <pthread.h>

#include "platform/base/handles.h"

#include "platform/base/errors.h"
#include "platform/base/types.h"

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_IO_COMPLETION 0x000000C0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64
#define STILL_ACTIVE 259u
#ifndef STATUS_PENDING
#define STATUS_PENDING 0x00000103u
#endif

#ifndef SYNCHRONIZE
#define SYNCHRONIZE 0x00100000u
#endif
#ifndef STANDARD_RIGHTS_REQUIRED
#define STANDARD_RIGHTS_REQUIRED 0x000F0000u
#endif
#define EVENT_MODIFY_STATE 0x0002u
#define EVENT_ALL_ACCESS 0x1F0003u
#define MUTEX_MODIFY_STATE 0x0001u
#define MUTEX_ALL_ACCESS 0x1F0001u
#define SEMAPHORE_MODIFY_STATE 0x0002u
#define SEMAPHORE_ALL_ACCESS 0x1F0003u
#define TIMER_MODIFY_STATE 0x0002u
#define TIMER_ALL_ACCESS 0x1F0003u

#define CREATE_EVENT_MANUAL_RESET 0x00000001u
#define CREATE_EVENT_INITIAL_SET 0x00000002u
#define CREATE_MUTEX_INITIAL_OWNER 0x00000001u
#define CREATE_WAITABLE_TIMER_MANUAL_RESET 0x00000001u

// Events
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCSTR name);
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCWSTR name);
inline HANDLE CreateEvent(LPSECURITY_ATTRIBUTES sa, BOOL m, BOOL i, LPCSTR name) { return CreateEventA(sa, m, i, name); }
inline HANDLE CreateEvent(LPSECURITY_ATTRIBUTES sa, BOOL m, BOOL i, LPCWSTR name) { return CreateEventW(sa, m, i, name); }
inline HANDLE CreateEvent(LPSECURITY_ATTRIBUTES sa, BOOL m, BOOL i, std::nullptr_t) { return CreateEventW(sa, m, i, nullptr); }
HANDLE CreateEventExA(LPSECURITY_ATTRIBUTES sa, LPCSTR name, DWORD flags, DWORD access);
HANDLE CreateEventExW(LPSECURITY_ATTRIBUTES sa, LPCWSTR name, DWORD flags, DWORD access);
HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR name);
HANDLE OpenEventW(DWORD access, BOOL inherit, LPCWSTR name);
inline HANDLE OpenEvent(DWORD a, BOOL i, LPCSTR name) { return OpenEventA(a, i, name); }
inline HANDLE OpenEvent(DWORD a, BOOL i, LPCWSTR name) { return OpenEventW(a, i, name); }
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Releases the threads waiting at the moment of the call (all of them for a manual-reset
// event, one for an auto-reset event) and leaves the event reset.
BOOL PulseEvent(HANDLE event);

// Mutexes
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCSTR name);
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCWSTR name);
inline HANDLE CreateMutex(LPSECURITY_ATTRIBUTES sa, BOOL o, LPCSTR name) { return CreateMutexA(sa, o, name); }
inline HANDLE CreateMutex(LPSECURITY_ATTRIBUTES sa, BOOL o, LPCWSTR name) { return CreateMutexW(sa, o, name); }
inline HANDLE CreateMutex(LPSECURITY_ATTRIBUTES sa, BOOL o, std::nullptr_t) { return CreateMutexW(sa, o, nullptr); }
HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR name);
HANDLE OpenMutexW(DWORD access, BOOL inherit, LPCWSTR name);
inline HANDLE OpenMutex(DWORD a, BOOL i, LPCSTR name) { return OpenMutexA(a, i, name); }
inline HANDLE OpenMutex(DWORD a, BOOL i, LPCWSTR name) { return OpenMutexW(a, i, name); }
BOOL ReleaseMutex(HANDLE mutex);

// Semaphores
HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES sa, LONG initialCount, LONG maximumCount, LPCSTR name);
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES sa, LONG initialCount, LONG maximumCount, LPCWSTR name);
inline HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES sa, LONG i, LONG m, LPCSTR name) { return CreateSemaphoreA(sa, i, m, name); }
inline HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES sa, LONG i, LONG m, LPCWSTR name) { return CreateSemaphoreW(sa, i, m, name); }
inline HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES sa, LONG i, LONG m, std::nullptr_t) { return CreateSemaphoreW(sa, i, m, nullptr); }
HANDLE OpenSemaphoreA(DWORD access, BOOL inherit, LPCSTR name);
HANDLE OpenSemaphoreW(DWORD access, BOOL inherit, LPCWSTR name);
inline HANDLE OpenSemaphore(DWORD a, BOOL i, LPCSTR name) { return OpenSemaphoreA(a, i, name); }
inline HANDLE OpenSemaphore(DWORD a, BOOL i, LPCWSTR name) { return OpenSemaphoreW(a, i, name); }
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);

// Waitable timers (unnamed). Due times are in 100 ns units: negative is relative to now,
// positive an absolute FILETIME. A completion routine is not supported.
typedef void(CALLBACK* PTIMERAPCROUTINE)(LPVOID arg, DWORD low, DWORD high);
HANDLE CreateWaitableTimerA(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, LPCSTR name);
HANDLE CreateWaitableTimerW(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, LPCWSTR name);
inline HANDLE CreateWaitableTimer(LPSECURITY_ATTRIBUTES sa, BOOL m, LPCSTR name) { return CreateWaitableTimerA(sa, m, name); }
inline HANDLE CreateWaitableTimer(LPSECURITY_ATTRIBUTES sa, BOOL m, LPCWSTR name) { return CreateWaitableTimerW(sa, m, name); }
inline HANDLE CreateWaitableTimer(LPSECURITY_ATTRIBUTES sa, BOOL m, std::nullptr_t) { return CreateWaitableTimerW(sa, m, nullptr); }
BOOL SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* dueTime, LONG periodMs,
                      PTIMERAPCROUTINE completion, LPVOID arg, BOOL resume);
BOOL CancelWaitableTimer(HANDLE timer);

// Waits. Alertable waits behave as plain waits (no APCs are queued by this layer).
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                               BOOL alertable);
DWORD SignalObjectAndWait(HANDLE toSignal, HANDLE toWaitOn, DWORD milliseconds, BOOL alertable);
void Sleep(DWORD milliseconds);
DWORD SleepEx(DWORD milliseconds, BOOL alertable);

// Critical sections: recursive, owned by a thread.
struct CRITICAL_SECTION {
    pthread_mutex_t Lock;
    volatile DWORD OwningThread;
    volatile LONG RecursionCount;
    ULONG_PTR SpinCount;
    DWORD Initialized;
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;
typedef CRITICAL_SECTION* PCRITICAL_SECTION;
void InitializeCriticalSection(LPCRITICAL_SECTION cs);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount);
BOOL InitializeCriticalSectionEx(LPCRITICAL_SECTION cs, DWORD spinCount, DWORD flags);
DWORD SetCriticalSectionSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);

// Interlocked operations (full barriers).
inline LONG InterlockedIncrement(LONG volatile* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(LONG volatile* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(LONG volatile* p, LONG v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchangeAdd(LONG volatile* p, LONG v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline LONG InterlockedOr(LONG volatile* p, LONG v) { return __atomic_fetch_or(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedAnd(LONG volatile* p, LONG v) { return __atomic_fetch_and(p, v, __ATOMIC_SEQ_CST); }
inline LONGLONG InterlockedIncrement64(LONGLONG volatile* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONGLONG InterlockedDecrement64(LONGLONG volatile* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONGLONG InterlockedExchange64(LONGLONG volatile* p, LONGLONG v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline LONGLONG InterlockedExchangeAdd64(LONGLONG volatile* p, LONGLONG v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }
inline LONGLONG InterlockedCompareExchange64(LONGLONG volatile* p, LONGLONG exchange, LONGLONG comparand) {
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline PVOID InterlockedExchangePointer(PVOID volatile* p, PVOID v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* p, PVOID exchange, PVOID comparand) {
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline void MemoryBarrier() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }

// Thread-pool waits: the callback runs on a wait thread each time the object is signalled
// (once with WT_EXECUTEONLYONCE) or the time-out passes.
typedef void(CALLBACK* WAITORTIMERCALLBACK)(PVOID context, BOOLEAN timedOut);
#define WT_EXECUTEDEFAULT 0x00000000u
#define WT_EXECUTEINIOTHREAD 0x00000001u
#define WT_EXECUTEINWAITTHREAD 0x00000004u
#define WT_EXECUTEONLYONCE 0x00000008u
#define WT_EXECUTELONGFUNCTION 0x00000010u
BOOL RegisterWaitForSingleObject(PHANDLE newWait, HANDLE object, WAITORTIMERCALLBACK callback,
                                 PVOID context, ULONG milliseconds, ULONG flags);
// Cancels a registration without waiting for a running callback.
BOOL UnregisterWait(HANDLE waitHandle);
// completionEvent: INVALID_HANDLE_VALUE waits for a running callback to finish; an event
// handle is signalled once it has; NULL does not wait.
BOOL UnregisterWaitEx(HANDLE waitHandle, HANDLE completionEvent);

namespace plat {
// Whether a named event, mutex or semaphore can still be opened by its name: false once its
// name leads elsewhere or nowhere (its folder was deleted), so that a process whose clients
// find it by name can make it anew. False for an unnamed object or a bad handle.
BOOL NamedObjectReachable(HANDLE object);
}  // namespace plat

// One-time initialisation.
union INIT_ONCE {
    PVOID Ptr;
};
typedef INIT_ONCE* PINIT_ONCE;
typedef INIT_ONCE* LPINIT_ONCE;
#define INIT_ONCE_STATIC_INIT {nullptr}
typedef BOOL(CALLBACK* PINIT_ONCE_FN)(PINIT_ONCE initOnce, PVOID parameter, PVOID* context);
void InitOnceInitialize(PINIT_ONCE initOnce);
BOOL InitOnceExecuteOnce(PINIT_ONCE initOnce, PINIT_ONCE_FN fn, PVOID parameter, LPVOID* context);

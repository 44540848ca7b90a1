// Events, mutexes, semaphores, timers, waits, critical sections, threads and thread
// message queues within one process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/kernel/message_wait.h"
#include "platform/kernel/msgqueue.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"

namespace {

using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Runs a lambda on a CreateThread thread.
struct LambdaThread {
    std::function<DWORD()> body;
    HANDLE handle = nullptr;
    DWORD id = 0;
    explicit LambdaThread(std::function<DWORD()> f, DWORD flags = 0) : body(std::move(f)) {
        handle = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD { return static_cast<LambdaThread*>(p)->body(); },
                              this, flags, &id);
    }
    ~LambdaThread() {
        if (handle) {
            WaitForSingleObject(handle, 5000);
            CloseHandle(handle);
        }
    }
};

TEST(SyncEvent, AutoResetWakesExactlyOneWaiter) {
    HANDLE ev = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(ev, nullptr);
    std::atomic<int> woken{0};
    std::vector<std::unique_ptr<LambdaThread>> threads;
    for (int i = 0; i < 4; ++i)
        threads.push_back(std::make_unique<LambdaThread>([&] {
            if (WaitForSingleObject(ev, 1500) == WAIT_OBJECT_0) ++woken;
            return 0u;
        }));
    Sleep(100);
    ASSERT_TRUE(SetEvent(ev));
    Sleep(200);
    EXPECT_EQ(woken.load(), 1);
    // The event went back to non-signalled when the one waiter took it.
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);
    threads.clear();
    EXPECT_EQ(woken.load(), 1);
    CloseHandle(ev);
}

TEST(SyncEvent, ManualResetStaysSetUntilReset) {
    HANDLE ev = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);
    SetEvent(ev);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
    ResetEvent(ev);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);
    // A pulse releases the current waiter and leaves the event reset.
    std::atomic<bool> released{false};
    {
        LambdaThread waiter([&] {
            released = WaitForSingleObject(ev, 2000) == WAIT_OBJECT_0;
            return 0u;
        });
        Sleep(100);
        PulseEvent(ev);
    }
    EXPECT_TRUE(released);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);
    CloseHandle(ev);
}

TEST(SyncWait, MultipleAnyAllAndTimeouts) {
    HANDLE a = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE b = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE both[2] = {a, b};
    auto start = Clock::now();
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 50), WAIT_TIMEOUT);
    EXPECT_GE(ElapsedMs(start), 45);
    SetEvent(b);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
    // Wait-all takes nothing until every object is signalled.
    SetEvent(b);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0) << "wait-all must not consume the auto-reset event";
    SetEvent(b);
    LambdaThread setter([&] {
        Sleep(50);
        SetEvent(a);
        return 0u;
    });
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 2000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);  // consumed by the wait-all
    CloseHandle(a);
    CloseHandle(b);
}

TEST(SyncWait, BadHandlesAndCounts) {
    HANDLE ev = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(ev);
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetEvent(ev));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    HANDLE many[65] = {};
    EXPECT_EQ(WaitForMultipleObjects(65, many, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // A mutex handle is not an event.
    HANDLE m = CreateMutex(nullptr, FALSE, nullptr);
    EXPECT_FALSE(SetEvent(m));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(m);
}

TEST(SyncWait, SixtyFourHandles) {
    std::vector<HANDLE> events;
    for (int i = 0; i < 64; ++i) events.push_back(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    SetEvent(events[63]);
    EXPECT_EQ(WaitForMultipleObjects(64, events.data(), FALSE, 0), WAIT_OBJECT_0 + 63);
    for (auto e : events) SetEvent(e);
    EXPECT_EQ(WaitForMultipleObjects(64, events.data(), TRUE, 0), WAIT_OBJECT_0);
    for (auto e : events) CloseHandle(e);
}

TEST(SyncMutex, RecursiveOwnershipAndNotOwner) {
    HANDLE m = CreateMutex(nullptr, TRUE, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // second level
    std::atomic<DWORD> other{0};
    {
        LambdaThread t([&] {
            other = WaitForSingleObject(m, 50);
            SetLastError(0);
            BOOL released = ReleaseMutex(m);
            return released ? 0u : GetLastError();
        });
        WaitForSingleObject(t.handle, 2000);
        DWORD code = 0;
        GetExitCodeThread(t.handle, &code);
        EXPECT_EQ(code, static_cast<DWORD>(ERROR_NOT_OWNER));
    }
    EXPECT_EQ(other.load(), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    CloseHandle(m);
}

TEST(SyncMutex, ThreadExitLeavesMutexAbandoned) {
    HANDLE m = CreateMutex(nullptr, FALSE, nullptr);
    {
        LambdaThread t([&] { return WaitForSingleObject(m, 0) == WAIT_OBJECT_0 ? 0u : 1u; });
    }
    HANDLE both[2] = {CreateEvent(nullptr, TRUE, FALSE, nullptr), m};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 1000), WAIT_ABANDONED_0 + 1);
    // The abandoned state is reported once; this thread now owns the mutex.
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    ReleaseMutex(m);
    CloseHandle(both[0]);
    CloseHandle(m);
}

TEST(SyncSemaphore, CountAndMaximum) {
    EXPECT_EQ(CreateSemaphore(nullptr, 3, 2, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    HANDLE s = CreateSemaphore(nullptr, 2, 3, nullptr);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(s, 3, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(ReleaseSemaphore(s, 1, &previous));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    EXPECT_FALSE(ReleaseSemaphore(s, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CloseHandle(s);
}

TEST(SyncTimer, OneShotAndPeriodic) {
    HANDLE t = CreateWaitableTimer(nullptr, FALSE, nullptr);
    LARGE_INTEGER due;
    due.QuadPart = -50 * 10000LL;  // 50 ms
    auto start = Clock::now();
    ASSERT_TRUE(SetWaitableTimer(t, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(t, 2000), WAIT_OBJECT_0);
    EXPECT_GE(ElapsedMs(start), 45);
    EXPECT_EQ(WaitForSingleObject(t, 150), WAIT_TIMEOUT) << "a one-shot timer fires once";

    due.QuadPart = -20 * 10000LL;
    ASSERT_TRUE(SetWaitableTimer(t, &due, 30, nullptr, nullptr, FALSE));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(t, 2000), WAIT_OBJECT_0) << i;
    CancelWaitableTimer(t);
    EXPECT_EQ(WaitForSingleObject(t, 120), WAIT_TIMEOUT);
    CloseHandle(t);
}

TEST(SyncCriticalSection, RecursiveAndExclusive) {
    CRITICAL_SECTION cs;
    InitializeCriticalSectionAndSpinCount(&cs, 4000);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    std::atomic<bool> otherGot{true};
    {
        LambdaThread t([&] {
            otherGot = TryEnterCriticalSection(&cs) != FALSE;
            return 0u;
        });
    }
    EXPECT_FALSE(otherGot);
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    long counter = 0;
    {
        std::vector<std::unique_ptr<LambdaThread>> threads;
        for (int i = 0; i < 4; ++i)
            threads.push_back(std::make_unique<LambdaThread>([&] {
                for (int k = 0; k < 10000; ++k) {
                    EnterCriticalSection(&cs);
                    ++counter;
                    LeaveCriticalSection(&cs);
                }
                return 0u;
            }));
    }
    EXPECT_EQ(counter, 40000);
    DeleteCriticalSection(&cs);
}

TEST(SyncInterlocked, Operations) {
    LONG v = 5;
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 7), 9);
    EXPECT_EQ(v, 9);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 9), 9);
    EXPECT_EQ(InterlockedExchangeAdd(&v, 10), 1);
    EXPECT_EQ(v, 11);
    int x = 0, y = 0;
    PVOID p = &x;
    EXPECT_EQ(InterlockedCompareExchangePointer(&p, &y, &x), &x);
    EXPECT_EQ(p, &y);
}

TEST(SyncThread, SuspendedStartExitCodeAndPriority) {
    std::atomic<bool> ran{false};
    LambdaThread t(
        [&] {
            ran = true;
            return 42u;
        },
        CREATE_SUSPENDED);
    ASSERT_NE(t.handle, nullptr);
    EXPECT_NE(t.id, 0u);
    Sleep(50);
    EXPECT_FALSE(ran);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t.handle, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_TRUE(SetThreadPriority(t.handle, THREAD_PRIORITY_HIGHEST));
    EXPECT_EQ(GetThreadPriority(t.handle), THREAD_PRIORITY_HIGHEST);
    EXPECT_EQ(WaitForSingleObject(t.handle, 30), WAIT_TIMEOUT);
    EXPECT_EQ(ResumeThread(t.handle), 1u);
    EXPECT_EQ(WaitForSingleObject(t.handle, 2000), WAIT_OBJECT_0);
    EXPECT_TRUE(ran);
    GetExitCodeThread(t.handle, &code);
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
    EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 7));
}

TEST(SyncThread, ExitThreadAndTerminateBeforeStart) {
    LambdaThread t([] {
        ExitThread(7);
        return 1u;
    });
    ASSERT_EQ(WaitForSingleObject(t.handle, 2000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(t.handle, &code);
    EXPECT_EQ(code, 7u);

    std::atomic<bool> ran{false};
    LambdaThread s(
        [&] {
            ran = true;
            return 0u;
        },
        CREATE_SUSPENDED);
    EXPECT_TRUE(TerminateThread(s.handle, 99));
    EXPECT_EQ(WaitForSingleObject(s.handle, 2000), WAIT_OBJECT_0);
    GetExitCodeThread(s.handle, &code);
    EXPECT_EQ(code, 99u);
    EXPECT_FALSE(ran);
}

TEST(SyncMessages, PostOrderFilterAndQuit) {
    HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::vector<UINT> seen;
    std::atomic<int> quitCode{-1};
    LambdaThread t([&] {
        MSG msg;
        PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
        SetEvent(ready);
        BOOL r;
        while ((r = GetMessage(&msg, nullptr, 0, 0)) > 0) seen.push_back(msg.message);
        quitCode = static_cast<int>(msg.wParam);
        return 0u;
    });
    WaitForSingleObject(ready, 2000);
    for (UINT m = WM_USER + 1; m <= WM_USER + 5; ++m) EXPECT_TRUE(PostThreadMessage(t.id, m, m, 0));
    EXPECT_TRUE(PostThreadMessage(t.id, WM_QUIT, 3, 0));
    PostThreadMessage(t.id, WM_USER + 9, 0, 0);  // after the quit: never read (may find the thread gone)
    EXPECT_EQ(WaitForSingleObject(t.handle, 2000), WAIT_OBJECT_0);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_USER + 4, WM_USER + 5}));
    EXPECT_EQ(quitCode.load(), 3);
    EXPECT_FALSE(PostThreadMessage(t.id, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
    CloseHandle(ready);
}

TEST(SyncMessages, PeekRangeAndPostQuitComesLast) {
    MSG msg;
    PostQuitMessage(5);
    PostThreadMessage(GetCurrentThreadId(), WM_USER + 2, 0, 0);
    PostThreadMessage(GetCurrentThreadId(), WM_USER + 1, 0, 0);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_USER + 1, WM_USER + 1, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2));
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
    EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.wParam, 5u);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetMessage(nullptr, nullptr, 0, 0), -1);
}

TEST(SyncMessages, MsgWaitWakesOnMessageOrObject) {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    HANDLE ev = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 30, QS_ALLINPUT), WAIT_TIMEOUT);
    DWORD self = GetCurrentThreadId();
    {
        LambdaThread poster([&] {
            Sleep(30);
            PostThreadMessage(self, WM_APP, 1, 2);
            return 0u;
        });
        EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 2000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    }
    // Not looked at yet (no PeekMessage since it came): every wait still wakes for it.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &ev, 20, QS_ALLINPUT, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP));
    SetEvent(ev);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 2000, QS_ALLINPUT), WAIT_OBJECT_0);
    CloseHandle(ev);
}

// A thread waits for messages while it sits in GetMessage, WaitMessage or a message wait
// that may take time, with nothing posted for it; not while it handles what woke it, nor
// while it only looks (a wait of no time). Each wake by a message counts.
TEST(SyncMessages, AThreadWaitsForMessagesOnlyInsideAWaitWithNothingLeft) {
    enum Kind { kGetMessage, kWaitMessage, kMsgWaitWithObject, kLookOnly };
    for (Kind kind : {kGetMessage, kWaitMessage, kMsgWaitWithObject, kLookOnly}) {
        SCOPED_TRACE(kind);
        HANDLE handling = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        HANDLE never = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        std::atomic<bool> quit{false};
        LambdaThread t([&] {
            MSG msg;
            PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
            while (!quit) {
                switch (kind) {
                    case kGetMessage:
                        if (GetMessage(&msg, nullptr, 0, 0) <= 0) return 0u;
                        break;
                    case kWaitMessage: WaitMessage(); break;
                    case kMsgWaitWithObject: MsgWaitForMultipleObjects(1, &never, FALSE, INFINITE, QS_ALLINPUT); break;
                    case kLookOnly: MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT); break;
                }
                if (kind != kGetMessage && !PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) continue;
                if (msg.message == WM_QUIT) return 0u;
                if (msg.message == WM_USER + 1) {
                    SetEvent(handling);
                    WaitForSingleObject(release, INFINITE);
                }
            }
            return 0u;
        });
        const auto waitsWithin = [&](uint64_t* wakes) {
            for (int i = 0; i < 20000 && !plat::ThreadWaitsForMessages(t.id, wakes); ++i) Sleep(1);
            return plat::ThreadWaitsForMessages(t.id, wakes);
        };
        uint64_t before = 0, after = 0;
        if (kind == kLookOnly) {
            for (int i = 0; i < 50; ++i) EXPECT_FALSE(plat::ThreadWaitsForMessages(t.id)) << "a look is no wait";
        } else {
            ASSERT_TRUE(waitsWithin(&before));
            ASSERT_TRUE(PostThreadMessage(t.id, WM_USER + 1, 0, 0));
            EXPECT_FALSE(plat::ThreadWaitsForMessages(t.id)) << "a message posted and not yet taken";
            ASSERT_EQ(WaitForSingleObject(handling, 20000), WAIT_OBJECT_0);
            EXPECT_FALSE(plat::ThreadWaitsForMessages(t.id)) << "a message being handled";
            SetEvent(release);
            ASSERT_TRUE(waitsWithin(&after));
            EXPECT_GT(after, before) << "the wake by the message counts";
        }
        quit = true;
        PostThreadMessage(t.id, WM_QUIT, 0, 0);
        EXPECT_EQ(WaitForSingleObject(t.handle, 20000), WAIT_OBJECT_0);
        for (HANDLE h : {handling, release, never}) CloseHandle(h);
    }
}

void CALLBACK CountCallback(PVOID context, BOOLEAN timedOut) {
    auto* counts = static_cast<std::atomic<int>*>(context);
    ++counts[timedOut ? 1 : 0];
}

TEST(SyncPool, RegisterWaitCallsBackUntilUnregistered) {
    HANDLE ev = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> counts[2] = {0, 0};
    HANDLE wait = nullptr;
    ASSERT_TRUE(RegisterWaitForSingleObject(&wait, ev, CountCallback, counts, INFINITE, 0));
    for (int i = 0; i < 3; ++i) {
        SetEvent(ev);
        for (int k = 0; k < 200 && counts[0] < i + 1; ++k) Sleep(5);
    }
    EXPECT_EQ(counts[0].load(), 3);
    EXPECT_TRUE(UnregisterWaitEx(wait, INVALID_HANDLE_VALUE));
    SetEvent(ev);
    Sleep(50);
    EXPECT_EQ(counts[0].load(), 3);
    EXPECT_EQ(counts[1].load(), 0);

    HANDLE once = nullptr;
    ASSERT_TRUE(RegisterWaitForSingleObject(&once, ev, CountCallback, counts, 20, WT_EXECUTEONLYONCE));
    ResetEvent(ev);
    Sleep(120);
    EXPECT_EQ(counts[1].load(), 1);
    UnregisterWaitEx(once, INVALID_HANDLE_VALUE);
    CloseHandle(ev);
}

// A wait unregistered with INVALID_HANDLE_VALUE holds its object no more once the call
// returns: closing the caller's last handle then ends a named object at once, so another
// client can make that name anew (the device service hands a session's index back so).
TEST(SyncPool, UnregisteredWaitLetsGoOfItsObjectBeforeItReturns) {
    const std::wstring name = L"Global\\SyncPoolUnregisterLetsGo";
    for (int round = 0; round < 300; ++round) {
        HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
        ASSERT_NE(ev, nullptr);
        HANDLE wait = nullptr;
        std::atomic<int> counts[2] = {0, 0};
        ASSERT_TRUE(RegisterWaitForSingleObject(&wait, ev, CountCallback, counts, INFINITE, 0));
        ASSERT_TRUE(UnregisterWaitEx(wait, INVALID_HANDLE_VALUE));
        CloseHandle(ev);
        HANDLE again = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
        EXPECT_EQ(again, nullptr) << "round " << round << ": the wait still held the event";
        if (again) {
            CloseHandle(again);
            break;
        }
    }
}

}  // namespace

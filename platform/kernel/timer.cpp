// Waitable timers. One service thread per process fires every timer at its due time; a
// periodic timer is scheduled again from its due time (not from when it was seen), so it
// does not drift.
#include <ctime>
#include <map>
#include <thread>

#include "platform/kernel/sync.h"
#include "platform/kernel/sync_internal.h"

namespace plat {
namespace {

using Clock = std::chrono::steady_clock;

class TimerObject : public Waitable {
public:
    bool manualReset = false;
    bool signalled = false;
    uint64_t generation = 0;  // changes with every Set/Cancel, so stale firings are ignored
    bool IsSignalled(DWORD) override { return signalled; }
    bool Acquire(DWORD) override {
        if (!manualReset) signalled = false;
        return false;
    }
};

struct Scheduled {
    std::weak_ptr<TimerObject> timer;
    uint64_t generation;
    std::chrono::milliseconds period;
};

// Timers due, by due time. Guarded by SyncLock; the service thread sleeps on the shared
// condition variable, so SyncNotifyAll after a change wakes it to re-plan.
struct TimerService {
    std::multimap<Clock::time_point, Scheduled> due;
    bool started = false;

    void EnsureThread() {
        if (started) return;
        started = true;
        std::thread([this] { Run(); }).detach();
    }
    void Run() {
        std::unique_lock<std::mutex> lock(SyncLock());
        for (;;) {
            auto now = Clock::now();
            bool fired = false;
            while (!due.empty() && due.begin()->first <= now) {
                auto when = due.begin()->first;
                Scheduled item = due.begin()->second;
                due.erase(due.begin());
                auto timer = item.timer.lock();
                if (!timer || timer->generation != item.generation) continue;
                timer->signalled = true;
                fired = true;
                if (item.period.count() > 0) {
                    auto next = when + item.period;
                    if (next <= now) next = now + item.period;  // fell far behind: skip
                    due.emplace(next, item);
                }
            }
            if (fired) SyncNotifyAll();
            SyncWaitUntil(lock, due.empty() ? Clock::time_point::max() : due.begin()->first);
        }
    }
};

TimerService& Service() {
    static TimerService* service = new TimerService;  // the thread uses it until exit
    return *service;
}

// 100 ns units since 1601-01-01 for the current wall-clock time.
int64_t NowFileTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return (static_cast<int64_t>(ts.tv_sec) + 11644473600LL) * 10000000LL + ts.tv_nsec / 100;
}

}  // namespace
}  // namespace plat

using namespace plat;

HANDLE CreateWaitableTimerW(LPSECURITY_ATTRIBUTES, BOOL manualReset, LPCWSTR name) {
    if (name && *name) {
        // Named timers are not shared between processes here; nothing in the suite uses one.
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto timer = std::make_shared<TimerObject>();
    timer->manualReset = manualReset != FALSE;
    HANDLE h = InsertHandle(timer);
    if (h) SetLastError(ERROR_SUCCESS);
    return h;
}

HANDLE CreateWaitableTimerA(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, LPCSTR name) {
    if (name && *name) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return CreateWaitableTimerW(sa, manualReset, nullptr);
}

BOOL SetWaitableTimer(HANDLE handle, const LARGE_INTEGER* dueTime, LONG periodMs, PTIMERAPCROUTINE completion,
                      LPVOID, BOOL) {
    auto timer = LookupHandleAs<TimerObject>(handle);
    if (!timer) return FALSE;
    if (!dueTime || periodMs < 0) return Fail(ERROR_INVALID_PARAMETER);
    if (completion) return Fail(ERROR_NOT_SUPPORTED);
    int64_t relative100ns = dueTime->QuadPart < 0 ? -dueTime->QuadPart : dueTime->QuadPart - NowFileTime();
    if (relative100ns < 0) relative100ns = 0;
    auto when = Clock::now() + std::chrono::microseconds(relative100ns / 10);
    {
        std::lock_guard<std::mutex> g(SyncLock());
        auto& service = Service();
        timer->signalled = false;
        timer->generation++;
        service.due.emplace(when, Scheduled{timer, timer->generation, std::chrono::milliseconds(periodMs)});
        service.EnsureThread();
    }
    SyncNotifyAll();
    return TRUE;
}

BOOL CancelWaitableTimer(HANDLE handle) {
    auto timer = LookupHandleAs<TimerObject>(handle);
    if (!timer) return FALSE;
    std::lock_guard<std::mutex> g(SyncLock());
    timer->generation++;  // the scheduled entry is dropped when it comes due
    return TRUE;
}

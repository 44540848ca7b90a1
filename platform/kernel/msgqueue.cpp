// Per-thread message queues (see msgqueue.h).
#include "platform/kernel/msgqueue.h"
#include "platform/kernel/message_wait.h"

#include <sys/time.h>
#include <time.h>

#include <map>

#include "platform/kernel/sync.h"
#include "platform/kernel/sync_internal.h"

namespace plat {
namespace {

constexpr size_t kQueueLimit = 10000;

struct QueueRegistry {
    std::map<DWORD, std::weak_ptr<MessageQueue>> queues;  // guarded by SyncLock
    MessageHooks hooks;
};
QueueRegistry& Registry() {
    static QueueRegistry* registry = new QueueRegistry;
    return *registry;
}

struct QueueHolder {
    std::shared_ptr<MessageQueue> queue;
    ~QueueHolder() { ReleaseCurrentThreadQueue(); }
};
thread_local QueueHolder t_queue;

// A thread's waits for messages: whether it is inside one, and how many ended for something
// other than their time running out. Guarded by SyncLock; dropped with the thread's queue.
struct MessageWait {
    int waiting = 0;
    uint64_t wakes = 0;
};
std::map<DWORD, MessageWait>& Waits() {
    static auto* waits = new std::map<DWORD, MessageWait>;
    return *waits;
}

DWORD TickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<DWORD>(ts.tv_sec * 1000ull + ts.tv_nsec / 1000000);
}

bool InRange(UINT message, UINT filterMin, UINT filterMax) {
    if (filterMin == 0 && filterMax == 0) return true;
    if (filterMin <= filterMax) return message >= filterMin && message <= filterMax;
    return message >= filterMin || message <= filterMax;  // reversed range wraps, as on Windows
}

bool WindowPasses(HWND msgWindow, HWND filter) {
    if (filter == nullptr) return true;
    if (filter == reinterpret_cast<HWND>(-1)) return msgWindow == nullptr;
    if (msgWindow == filter) return true;
    auto matches = Registry().hooks.windowMatches;
    return matches && msgWindow && matches(msgWindow, filter);
}

DWORD KindOf(UINT message) {
    return message == WM_TIMER ? QS_TIMER : QS_POSTMESSAGE;
}

BOOL Peek(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
    auto queue = CurrentThreadQueue();
    {
        std::lock_guard<std::mutex> g(SyncLock());
        queue->newBits = 0;
        for (auto it = queue->posted.begin(); it != queue->posted.end(); ++it) {
            if (WindowPasses(it->hwnd, hwnd) && InRange(it->message, filterMin, filterMax)) {
                *msg = *it;
                if (remove & PM_REMOVE) queue->posted.erase(it);
                return TRUE;
            }
        }
    }
    auto fetch = Registry().hooks.fetchOther;
    if (fetch && fetch(msg, hwnd, filterMin, filterMax, remove)) return TRUE;
    std::lock_guard<std::mutex> g(SyncLock());
    // WM_QUIT comes out only when nothing else is waiting.
    if (queue->quitPending && queue->posted.empty() && InRange(WM_QUIT, filterMin, filterMax)) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(queue->quitCode);
        msg->time = TickCount();
        if (remove & PM_REMOVE) queue->quitPending = false;
        return TRUE;
    }
    return FALSE;
}

}  // namespace

std::shared_ptr<MessageQueue> CurrentThreadQueue() {
    if (!t_queue.queue) {
        auto queue = std::make_shared<MessageQueue>(CurrentTid());
        std::lock_guard<std::mutex> g(SyncLock());
        Registry().queues[queue->threadId] = queue;
        t_queue.queue = queue;
    }
    return t_queue.queue;
}

std::shared_ptr<MessageQueue> FindThreadQueue(DWORD threadId) {
    std::lock_guard<std::mutex> g(SyncLock());
    auto& queues = Registry().queues;
    auto it = queues.find(threadId);
    return it == queues.end() ? nullptr : it->second.lock();
}

void ReleaseCurrentThreadQueue() {
    if (!t_queue.queue) return;
    {
        std::lock_guard<std::mutex> g(SyncLock());
        auto& queues = Registry().queues;
        auto it = queues.find(t_queue.queue->threadId);
        if (it != queues.end() && it->second.lock() == t_queue.queue) queues.erase(it);
        Waits().erase(t_queue.queue->threadId);
    }
    t_queue.queue.reset();
}

BOOL PostToQueue(MessageQueue& queue, const MSG& msg) {
    {
        std::lock_guard<std::mutex> g(SyncLock());
        if (queue.posted.size() >= kQueueLimit) return Fail(ERROR_NOT_ENOUGH_QUOTA);
        MSG copy = msg;
        if (copy.time == 0) copy.time = TickCount();
        queue.posted.push_back(copy);
        queue.newBits |= KindOf(msg.message) | QS_ALLPOSTMESSAGE;
    }
    SyncNotifyAll();
    return TRUE;
}

void WakeQueue(MessageQueue& queue, DWORD qsBits) {
    {
        std::lock_guard<std::mutex> g(SyncLock());
        queue.newBits |= qsBits;
    }
    SyncNotifyAll();
}

bool ThreadWaitsForMessages(DWORD threadId, uint64_t* wakes) {
    auto queue = FindThreadQueue(threadId);
    if (!queue) return false;
    std::lock_guard<std::mutex> g(SyncLock());
    auto it = Waits().find(threadId);
    if (it == Waits().end()) return false;
    if (wakes) *wakes = it->second.wakes;
    return it->second.waiting > 0 && queue->posted.empty() && !queue->quitPending;
}

void SetMessageHooks(const MessageHooks& hooks) {
    std::lock_guard<std::mutex> g(SyncLock());
    Registry().hooks = hooks;
}

}  // namespace plat

using namespace plat;

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    auto queue = FindThreadQueue(threadId);
    if (!queue) return Fail(ERROR_INVALID_THREAD_ID);
    MSG msg{};
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    return PostToQueue(*queue, msg);
}
BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostThreadMessageW(threadId, message, wParam, lParam);
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
    if (!msg) return Fail(ERROR_INVALID_PARAMETER);
    return Peek(msg, hwnd, filterMin, filterMax, removeMsg);
}
BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
    return PeekMessageW(msg, hwnd, filterMin, filterMax, removeMsg);
}

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    auto queue = CurrentThreadQueue();
    for (;;) {
        if (Peek(msg, hwnd, filterMin, filterMax, PM_REMOVE)) return msg->message == WM_QUIT ? FALSE : TRUE;
        std::unique_lock<std::mutex> lock(SyncLock());
        // Sleep until something new arrives; the window layer wakes us through WakeQueue.
        MessageWait& wait = Waits()[queue->threadId];
        ++wait.waiting;
        while (queue->newBits == 0 && !queue->quitPending)
            SyncWaitUntil(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
        --wait.waiting;
        ++wait.wakes;
        queue->newBits = 0;
    }
}
BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    return GetMessageW(msg, hwnd, filterMin, filterMax);
}

void PostQuitMessage(int exitCode) {
    auto queue = CurrentThreadQueue();
    {
        std::lock_guard<std::mutex> g(SyncLock());
        queue->quitPending = true;
        queue->quitCode = exitCode;
        queue->newBits |= QS_POSTMESSAGE;
    }
    SyncNotifyAll();
}

DWORD GetQueueStatus(UINT flags) {
    auto queue = CurrentThreadQueue();
    std::lock_guard<std::mutex> g(SyncLock());
    DWORD present = queue->presentBits;
    for (const auto& m : queue->posted) present |= KindOf(m.message) | QS_ALLPOSTMESSAGE;
    if (queue->quitPending) present |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    DWORD result = ((present & flags) << 16) | (queue->newBits & flags);
    queue->newBits = 0;
    return result;
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask,
                                  DWORD flags) {
    if (count > MAXIMUM_WAIT_OBJECTS - 1 || (count && !handles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<Waitable>> objects;
    for (DWORD i = 0; i < count; ++i) {
        auto object = std::dynamic_pointer_cast<Waitable>(LookupHandle(ResolvePseudoHandle(handles[i])));
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(std::move(object));
    }
    auto queue = CurrentThreadQueue();
    // Runs under the sync lock inside the wait.
    std::function<bool()> queueReady = [&]() {
        if (queue->newBits & wakeMask) return true;
        if (flags & MWMO_INPUTAVAILABLE) {
            DWORD present = queue->presentBits;
            if (!queue->posted.empty() || queue->quitPending) present |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
            return (present & wakeMask) != 0;
        }
        return false;
    };
    // A wait that messages end counts as the thread waiting for messages meanwhile (a mere
    // look, with no time to wait, does not).
    const bool forMessages = wakeMask != 0 && milliseconds != 0;
    if (forMessages) {
        std::lock_guard<std::mutex> g(SyncLock());
        ++Waits()[queue->threadId].waiting;
    }
    const DWORD result = WaitForObjects(count, objects.data(), (flags & MWMO_WAITALL) != 0 && count > 0,
                                        milliseconds, &queueReady);
    if (forMessages) {
        std::lock_guard<std::mutex> g(SyncLock());
        MessageWait& wait = Waits()[queue->threadId];
        --wait.waiting;
        if (result != WAIT_TIMEOUT) ++wait.wakes;
    }
    return result;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask) {
    return MsgWaitForMultipleObjectsEx(count, handles, milliseconds, wakeMask, waitAll ? MWMO_WAITALL : 0);
}

BOOL WaitMessage() {
    MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, 0);
    return TRUE;
}

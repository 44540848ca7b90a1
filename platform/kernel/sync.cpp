// Events, mutexes, semaphores and waitable timers, and the wait functions over them.
//
// Each object keeps its state in an ObjectState record: in the object itself when it is
// unnamed, in shared memory when it is named (so every process that opens the name sees
// the same record). The record of a shared object is guarded by a robust process-shared
// mutex, which a crashed holder cannot leave locked.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/kernel/sync.h"
#include "platform/kernel/sync_internal.h"

namespace plat {

// ---------------------------------------------------------------------------------------
// The process-wide wait lock.

namespace {
struct SyncCore {
    std::mutex lock;
    std::condition_variable cv;
};
SyncCore& Core() {
    static SyncCore* core = new SyncCore;  // used until exit, never destroyed
    return *core;
}
}  // namespace

std::mutex& SyncLock() { return Core().lock; }
void SyncNotifyAll() { Core().cv.notify_all(); }
void SyncWaitUntil(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point until) {
    if (until == std::chrono::steady_clock::time_point::max())
        Core().cv.wait(lock);
    else
        Core().cv.wait_until(lock, until);
}

DWORD CurrentTid() {
    thread_local DWORD tid = static_cast<DWORD>(::syscall(SYS_gettid));
    return tid;
}

std::chrono::steady_clock::time_point DeadlineAfter(DWORD milliseconds) {
    if (milliseconds == INFINITE) return std::chrono::steady_clock::time_point::max();
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

// ---------------------------------------------------------------------------------------
// Object state, shared or local.

namespace {

constexpr uint32_t kStateMagic = 0x53594E43;  // "SYNC"
enum ObjectType : uint32_t { kEvent = 1, kMutex = 2, kSemaphore = 3 };

struct ObjectState {
    uint32_t magic;
    uint32_t type;
    pthread_mutex_t lock;  // used only when the record is shared
    int32_t signalled;     // events
    int32_t manualReset;   // events
    int32_t count;         // semaphores
    int32_t maximum;       // semaphores
    int32_t ownerPid;      // mutexes: owning thread (0 = free)
    int32_t ownerTid;
    uint64_t ownerStart;   // start time of the owning process
    int32_t recursion;
    int32_t abandoned;
};

void InitSharedLock(pthread_mutex_t* m) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
}

}  // namespace

class MutexBase;

class SyncObject : public Waitable, public std::enable_shared_from_this<SyncObject> {
public:
    explicit SyncObject(uint32_t type) {
        local_ = ObjectState{};
        local_.magic = kStateMagic;
        local_.type = type;
        st = &local_;
    }
    bool IsShared() const override { return shm_ != nullptr; }
    void LockShared() override {
        if (!shm_) return;
        int rc = pthread_mutex_lock(&st->lock);
        if (rc == EOWNERDEAD) pthread_mutex_consistent(&st->lock);
    }
    void UnlockShared() override {
        if (shm_) pthread_mutex_unlock(&st->lock);
    }
    // Attaches the object to a named record. Returns false with the last error set.
    bool AttachNamed(const std::wstring& name, bool mustExist, const std::function<void(ObjectState&)>& init,
                     bool& created) {
        const uint32_t type = local_.type;
        auto shm = NamedShm::Open(
            SharedObjectPath("obj", EncodeObjectName(name, false)), sizeof(ObjectState), mustExist, created,
            [&](void* data) {
                auto* s = static_cast<ObjectState*>(data);
                s->magic = kStateMagic;
                s->type = type;
                InitSharedLock(&s->lock);
                init(*s);
            },
            [&](void* data, size_t size) {
                auto* s = static_cast<ObjectState*>(data);
                return size >= sizeof(ObjectState) && s->magic == kStateMagic && s->type == type;
            });
        if (!shm) return false;
        shm_ = std::move(shm);
        st = static_cast<ObjectState*>(shm_->data());
        return true;
    }
    uint32_t type() const { return local_.type; }
    bool Reachable() const { return shm_ && shm_->Reachable(); }

    ObjectState* st;

private:
    ObjectState local_;
    std::unique_ptr<NamedShm> shm_;
};

namespace {

class EventObject : public SyncObject {
public:
    EventObject() : SyncObject(kEvent) {}
    bool IsSignalled(DWORD) override { return st->signalled != 0; }
    bool Acquire(DWORD) override {
        if (!st->manualReset) st->signalled = 0;
        return false;
    }
    bool Signal() override {
        {
            std::lock_guard<std::mutex> g(SyncLock());
            LockShared();
            st->signalled = 1;
            UnlockShared();
        }
        SyncNotifyAll();
        return true;
    }
};

class SemaphoreObject : public SyncObject {
public:
    SemaphoreObject() : SyncObject(kSemaphore) {}
    bool IsSignalled(DWORD) override { return st->count > 0; }
    bool Acquire(DWORD) override {
        --st->count;
        return false;
    }
};

}  // namespace

class MutexBase : public SyncObject {
public:
    MutexBase() : SyncObject(kMutex) {}
    bool OwnedBy(DWORD tid) const {
        return st->ownerTid == static_cast<int32_t>(tid) && st->ownerPid == ::getpid();
    }
    bool IsSignalled(DWORD tid) override {
        if (st->ownerTid == 0 || OwnedBy(tid)) return true;
        // An owner in another process that has ended leaves the mutex abandoned.
        if (st->ownerPid != ::getpid() && ProcessStartTime(st->ownerPid) != st->ownerStart) {
            st->ownerPid = st->ownerTid = 0;
            st->ownerStart = 0;
            st->recursion = 0;
            st->abandoned = 1;
            return true;
        }
        return false;
    }
    bool Acquire(DWORD tid) override {
        if (OwnedBy(tid)) {
            ++st->recursion;
            return false;
        }
        st->ownerPid = ::getpid();
        st->ownerTid = static_cast<int32_t>(tid);
        st->ownerStart = OwnProcessStartTime();
        st->recursion = 1;
        bool wasAbandoned = st->abandoned != 0;
        st->abandoned = 0;
        NoteMutexOwned(std::static_pointer_cast<MutexBase>(shared_from_this()));
        return wasAbandoned;
    }
    // Called under SyncLock at the owner's thread exit.
    void AbandonBy(DWORD tid) {
        LockShared();
        if (OwnedBy(tid)) {
            st->ownerPid = st->ownerTid = 0;
            st->ownerStart = 0;
            st->recursion = 0;
            st->abandoned = 1;
        }
        UnlockShared();
    }
};

// ---------------------------------------------------------------------------------------
// Mutex ownership per thread, for abandonment at thread exit.

namespace {
struct OwnedList {
    std::vector<std::weak_ptr<MutexBase>> mutexes;
    ~OwnedList() { AbandonOwnedMutexes(); }
};
thread_local OwnedList t_owned;
}  // namespace

void NoteMutexOwned(const std::shared_ptr<MutexBase>& mutex) { t_owned.mutexes.push_back(mutex); }

void NoteMutexReleased(MutexBase* mutex) {
    auto& list = t_owned.mutexes;
    for (auto it = list.begin(); it != list.end(); ++it) {
        auto locked = it->lock();
        if (!locked || locked.get() == mutex) {
            list.erase(it);
            return;
        }
    }
}

void AbandonOwnedMutexes() {
    auto list = std::move(t_owned.mutexes);
    t_owned.mutexes.clear();
    if (list.empty()) return;
    DWORD tid = CurrentTid();
    {
        std::lock_guard<std::mutex> g(SyncLock());
        for (auto& weak : list)
            if (auto m = weak.lock()) m->AbandonBy(tid);
    }
    SyncNotifyAll();
}

// ---------------------------------------------------------------------------------------
// Waiting.

DWORD WaitForObjects(DWORD count, const std::shared_ptr<Waitable>* objects, bool waitAll,
                     DWORD milliseconds, const std::function<bool()>* extraWake) {
    const auto deadline = DeadlineAfter(milliseconds);
    const DWORD tid = CurrentTid();
    std::vector<Waitable*> shared;
    std::vector<uint64_t> generations(count);
    std::unique_lock<std::mutex> lock(SyncLock());
    for (DWORD i = 0; i < count; ++i) {
        objects[i]->waiters++;
        generations[i] = objects[i]->pulseGeneration;
        if (objects[i]->IsShared()) shared.push_back(objects[i].get());
    }
    // A fixed order of the shared records' locks keeps two wait-all callers from deadlock.
    std::sort(shared.begin(), shared.end());
    shared.erase(std::unique(shared.begin(), shared.end()), shared.end());
    auto ready = [&](DWORD i) {
        return objects[i]->pulseGeneration != generations[i] || objects[i]->IsSignalled(tid);
    };
    DWORD result = WAIT_TIMEOUT;
    auto pollInterval = std::chrono::milliseconds(1);
    for (;;) {
        for (auto* s : shared) s->LockShared();
        bool done = false;
        if (waitAll) {
            bool all = true;
            for (DWORD i = 0; i < count && all; ++i) all = ready(i);
            if (all) {
                DWORD abandonedIndex = count;
                for (DWORD i = 0; i < count; ++i)
                    if (objects[i]->Acquire(tid) && abandonedIndex == count) abandonedIndex = i;
                result = abandonedIndex < count ? WAIT_ABANDONED_0 + abandonedIndex : WAIT_OBJECT_0;
                done = true;
            }
        } else {
            for (DWORD i = 0; i < count; ++i) {
                if (ready(i)) {
                    result = objects[i]->Acquire(tid) ? WAIT_ABANDONED_0 + i : WAIT_OBJECT_0 + i;
                    done = true;
                    break;
                }
            }
        }
        for (auto it = shared.rbegin(); it != shared.rend(); ++it) (*it)->UnlockShared();
        if (!done && extraWake && (*extraWake)()) {
            result = WAIT_OBJECT_0 + count;
            done = true;
        }
        if (done) break;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            result = WAIT_TIMEOUT;
            break;
        }
        auto until = deadline;
        if (!shared.empty()) {
            until = std::min(deadline, now + pollInterval);
            pollInterval = std::min(pollInterval * 2, std::chrono::milliseconds(10));
        }
        SyncWaitUntil(lock, until);
    }
    for (DWORD i = 0; i < count; ++i) objects[i]->waiters--;
    return result;
}

namespace {

// Looks handles up as waitable objects; false with ERROR_INVALID_HANDLE for any other.
bool LookupWaitables(DWORD count, const HANDLE* handles, std::vector<std::shared_ptr<Waitable>>& out) {
    out.clear();
    for (DWORD i = 0; i < count; ++i) {
        auto object = std::dynamic_pointer_cast<Waitable>(LookupHandle(handles[i]));
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        out.push_back(std::move(object));
    }
    return true;
}

}  // namespace
}  // namespace plat

using namespace plat;

DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                               BOOL alertable) {
    (void)alertable;
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<HANDLE> resolved(handles, handles + count);
    for (auto& h : resolved) h = ResolvePseudoHandle(h);
    std::vector<std::shared_ptr<Waitable>> objects;
    if (!LookupWaitables(count, resolved.data(), objects)) return WAIT_FAILED;
    if (waitAll) {
        for (DWORD i = 0; i < count; ++i)
            for (DWORD j = i + 1; j < count; ++j)
                if (objects[i] == objects[j]) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return WAIT_FAILED;
                }
    }
    return WaitForObjects(count, objects.data(), waitAll != FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    return WaitForMultipleObjectsEx(count, handles, waitAll, milliseconds, FALSE);
}

DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable) {
    return WaitForMultipleObjectsEx(1, &handle, FALSE, milliseconds, alertable);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjectsEx(1, &handle, FALSE, milliseconds, FALSE);
}

void Sleep(DWORD milliseconds) { SleepEx(milliseconds, FALSE); }

DWORD SleepEx(DWORD milliseconds, BOOL alertable) {
    (void)alertable;
    if (milliseconds == 0)
        std::this_thread::yield();
    else if (milliseconds == INFINITE)
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return 0;
}

// ---------------------------------------------------------------------------------------
// Creation and opening.

namespace {

// Creates an object, named or not. For a name that exists, the existing object is opened
// and the last error is ERROR_ALREADY_EXISTS (the initial state arguments are ignored).
template <class T>
HANDLE CreateSyncObject(const wchar_t* name, const std::function<void(ObjectState&)>& init) {
    auto object = std::make_shared<T>();
    DWORD error = ERROR_SUCCESS;
    bool created = true;
    if (name && *name) {
        if (!object->AttachNamed(name, false, init, created)) return nullptr;
        error = created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
    } else {
        init(*object->st);
    }
    // A mutex created with initial ownership belongs to the creating thread.
    if constexpr (std::is_same_v<T, MutexBase>)
        if (created && object->st->recursion > 0) NoteMutexOwned(object);
    HANDLE h = InsertHandle(object);
    if (!h) return nullptr;
    SetLastError(error);
    return h;
}

template <class T>
HANDLE OpenSyncObject(const wchar_t* name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_shared<T>();
    bool created = false;
    if (!object->AttachNamed(name, true, [](ObjectState&) {}, created)) return nullptr;
    HANDLE h = InsertHandle(object);
    if (h) SetLastError(ERROR_SUCCESS);
    return h;
}

template <class T>
std::shared_ptr<T> LookupSync(HANDLE handle) {
    return LookupHandleAs<T>(handle);
}

}  // namespace

BOOL plat::NamedObjectReachable(HANDLE object) {
    auto sync = LookupHandleAs<SyncObject>(object);
    return sync && sync->Reachable();
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    return CreateSyncObject<EventObject>(name, [&](ObjectState& s) {
        s.manualReset = manualReset ? 1 : 0;
        s.signalled = initialState ? 1 : 0;
    });
}
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCSTR name) {
    if (!name) return CreateEventW(sa, manualReset, initialState, nullptr);
    return CreateEventW(sa, manualReset, initialState, NarrowToWide(name).c_str());
}
HANDLE CreateEventExW(LPSECURITY_ATTRIBUTES sa, LPCWSTR name, DWORD flags, DWORD) {
    return CreateEventW(sa, (flags & CREATE_EVENT_MANUAL_RESET) != 0, (flags & CREATE_EVENT_INITIAL_SET) != 0, name);
}
HANDLE CreateEventExA(LPSECURITY_ATTRIBUTES sa, LPCSTR name, DWORD flags, DWORD) {
    return CreateEventA(sa, (flags & CREATE_EVENT_MANUAL_RESET) != 0, (flags & CREATE_EVENT_INITIAL_SET) != 0, name);
}
HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) { return OpenSyncObject<EventObject>(name); }
HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR name) {
    if (!name) return OpenEventW(access, inherit, nullptr);
    return OpenEventW(access, inherit, NarrowToWide(name).c_str());
}

BOOL SetEvent(HANDLE event) {
    auto e = LookupSync<EventObject>(event);
    if (!e) return FALSE;
    e->Signal();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    auto e = LookupSync<EventObject>(event);
    if (!e) return FALSE;
    std::lock_guard<std::mutex> g(SyncLock());
    e->LockShared();
    e->st->signalled = 0;
    e->UnlockShared();
    return TRUE;
}

BOOL PulseEvent(HANDLE event) {
    auto e = LookupSync<EventObject>(event);
    if (!e) return FALSE;
    {
        std::lock_guard<std::mutex> g(SyncLock());
        e->LockShared();
        if (e->st->manualReset) {
            // Every thread waiting now sees the generation change; later waiters do not.
            e->pulseGeneration++;
            e->st->signalled = 0;
        } else {
            // One waiter, if there is one, takes the signal and resets it.
            e->st->signalled = e->waiters > 0 ? 1 : 0;
        }
        e->UnlockShared();
    }
    SyncNotifyAll();
    return TRUE;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    return CreateSyncObject<MutexBase>(name, [&](ObjectState& s) {
        if (!initialOwner) return;
        s.ownerPid = ::getpid();
        s.ownerTid = static_cast<int32_t>(CurrentTid());
        s.ownerStart = OwnProcessStartTime();
        s.recursion = 1;
    });
}
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCSTR name) {
    if (!name) return CreateMutexW(sa, initialOwner, nullptr);
    return CreateMutexW(sa, initialOwner, NarrowToWide(name).c_str());
}
HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) { return OpenSyncObject<MutexBase>(name); }
HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR name) {
    if (!name) return OpenMutexW(access, inherit, nullptr);
    return OpenMutexW(access, inherit, NarrowToWide(name).c_str());
}

BOOL ReleaseMutex(HANDLE mutex) {
    auto m = LookupSync<MutexBase>(mutex);
    if (!m) return FALSE;
    DWORD tid = CurrentTid();
    bool freed = false;
    {
        std::lock_guard<std::mutex> g(SyncLock());
        m->LockShared();
        if (!m->OwnedBy(tid)) {
            m->UnlockShared();
            return Fail(ERROR_NOT_OWNER);
        }
        if (--m->st->recursion == 0) {
            m->st->ownerPid = m->st->ownerTid = 0;
            m->st->ownerStart = 0;
            freed = true;
        }
        m->UnlockShared();
    }
    if (freed) {
        NoteMutexReleased(m.get());
        SyncNotifyAll();
    }
    return TRUE;
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateSyncObject<SemaphoreObject>(name, [&](ObjectState& s) {
        s.count = initialCount;
        s.maximum = maximumCount;
    });
}
HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES sa, LONG initialCount, LONG maximumCount, LPCSTR name) {
    if (!name) return CreateSemaphoreW(sa, initialCount, maximumCount, nullptr);
    return CreateSemaphoreW(sa, initialCount, maximumCount, NarrowToWide(name).c_str());
}
HANDLE OpenSemaphoreW(DWORD, BOOL, LPCWSTR name) { return OpenSyncObject<SemaphoreObject>(name); }
HANDLE OpenSemaphoreA(DWORD access, BOOL inherit, LPCSTR name) {
    if (!name) return OpenSemaphoreW(access, inherit, nullptr);
    return OpenSemaphoreW(access, inherit, NarrowToWide(name).c_str());
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
    auto s = LookupSync<SemaphoreObject>(semaphore);
    if (!s) return FALSE;
    if (releaseCount <= 0) return Fail(ERROR_INVALID_PARAMETER);
    {
        std::lock_guard<std::mutex> g(SyncLock());
        s->LockShared();
        LONG previous = s->st->count;
        if (static_cast<int64_t>(previous) + releaseCount > s->st->maximum) {
            s->UnlockShared();
            return Fail(ERROR_TOO_MANY_POSTS);
        }
        s->st->count = previous + releaseCount;
        s->UnlockShared();
        if (previousCount) *previousCount = previous;
    }
    SyncNotifyAll();
    return TRUE;
}

DWORD SignalObjectAndWait(HANDLE toSignal, HANDLE toWaitOn, DWORD milliseconds, BOOL alertable) {
    auto object = LookupHandle(toSignal);
    if (!object) return WAIT_FAILED;
    BOOL ok;
    if (std::dynamic_pointer_cast<EventObject>(object))
        ok = SetEvent(toSignal);
    else if (std::dynamic_pointer_cast<MutexBase>(object))
        ok = ReleaseMutex(toSignal);
    else if (std::dynamic_pointer_cast<SemaphoreObject>(object))
        ok = ReleaseSemaphore(toSignal, 1, nullptr);
    else
        ok = Fail(ERROR_INVALID_HANDLE);
    if (!ok) return WAIT_FAILED;
    return WaitForSingleObjectEx(toWaitOn, milliseconds, alertable);
}

// Internals shared by the synchronisation, thread, message-queue, pipe and process code of
// plat_kernel. Not for use outside the library.
//
// Waiting: every waitable object in the process keeps its state under one process-wide
// lock (SyncLock) and every state change wakes the waiters through one condition variable
// (SyncNotifyAll). A wait checks all its objects under that lock, which makes wait-all
// atomic without lock ordering between objects. Objects shared with other processes
// (named events, mutexes, semaphores) keep their state in shared memory behind their own
// robust lock; a wait that includes one also re-checks at short intervals, since another
// process cannot reach this process's condition variable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/handles.h"

namespace plat {

std::mutex& SyncLock();
// Wakes every thread waiting in the layer (call without or with SyncLock held).
void SyncNotifyAll();
// Waits on the shared condition variable; the caller holds `lock` on SyncLock().
void SyncWaitUntil(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point until);

class Waitable : public KernelObject {
public:
    // All of these are called with SyncLock() held (and, for shared objects, between
    // LockShared and UnlockShared).
    virtual bool IsSignalled(DWORD tid) = 0;
    // Takes the object for the waiting thread (auto-reset, count, ownership). Returns true
    // when the object was an abandoned mutex.
    virtual bool Acquire(DWORD tid) { (void)tid; return false; }
    // Shared (cross-process) objects: their state lock, taken inside SyncLock.
    virtual bool IsShared() const { return false; }
    virtual void LockShared() {}
    virtual void UnlockShared() {}
    // Waiters currently blocked on the object, and a pulse generation (PulseEvent).
    int waiters = 0;
    uint64_t pulseGeneration = 0;
};

// GetCurrentThread()/GetCurrentProcess() pseudo-handles to a real handle of the calling
// thread or process (others pass through unchanged).
HANDLE ResolvePseudoHandle(HANDLE handle);

// Current thread id as reported by GetCurrentThreadId (the kernel thread id).
DWORD CurrentTid();

// Thread-exit bookkeeping for mutex ownership: a thread that ends while owning mutexes
// leaves them abandoned.
class MutexBase;
void NoteMutexOwned(const std::shared_ptr<MutexBase>& mutex);
void NoteMutexReleased(MutexBase* mutex);
// Abandons every mutex the calling thread owns (called at thread exit).
void AbandonOwnedMutexes();

// Milliseconds to a deadline; INFINITE gives time_point::max().
std::chrono::steady_clock::time_point DeadlineAfter(DWORD milliseconds);

// The core wait over already looked-up objects (count 1..64). Returns WAIT_* codes.
DWORD WaitForObjects(DWORD count, const std::shared_ptr<Waitable>* objects, bool waitAll,
                     DWORD milliseconds, const std::function<bool()>* extraWake = nullptr);

// Named kernel-object names: strips "Global\" / "Local\" and encodes the rest for use as
// a single file-system or shared-memory name component (no '/', no leading '.').
std::string EncodeObjectName(const std::wstring& name, bool foldCase);
// The shared-memory name for an encoded object name, within the folder of this user's
// objects for the settings root (see sync_named.cpp).
std::string SharedObjectPath(const std::string& kind, const std::string& encoded);

// Narrow (ANSI code page) names to wide.
std::wstring NarrowToWide(const char* text);

// Start time of a process (clock ticks since boot), 0 when no such process exists. A pid
// together with its start time names one process even after the pid is reused.
uint64_t ProcessStartTime(int pid);
uint64_t OwnProcessStartTime();

// Cross-process name registry: a shared-memory object whose lifetime follows the handles
// that refer to it in any process (see sync_named.cpp).
class NamedShm {
public:
    ~NamedShm();
    // Creates or opens `path` with room for `size` bytes. `created` tells whether the
    // object was new (or left over from a process that no longer holds it): its contents
    // are then zero and the caller initialises them. With mustExist and no live object,
    // fails with ERROR_FILE_NOT_FOUND.
    // `init` runs on a new object's zeroed contents before any other process can see it;
    // `check` validates an existing object's contents (false fails with
    // ERROR_INVALID_HANDLE, as a name held by an object of another type does). size 0
    // opens an existing object at its own size.
    static std::unique_ptr<NamedShm> Open(const std::string& path, size_t size, bool mustExist,
                                          bool& created,
                                          const std::function<void(void*)>& init,
                                          const std::function<bool(void*, size_t)>& check);
    // Whether opening the object's name now would find this object (see NamedObjectReachable).
    bool Reachable() const;
    void* data() const { return data_; }
    size_t size() const { return size_; }
    int fd() const { return fd_; }

private:
    std::string path_;
    int fd_ = -1;
    void* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace plat

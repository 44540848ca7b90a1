// I/O completion ports (see iocp.h).
#include "platform/kernel/iocp.h"

#include <deque>
#include <map>

#include "platform/base/io.h"
#include "platform/kernel/sync_internal.h"

namespace plat {
namespace {

struct Packet {
    DWORD bytes;
    ULONG_PTR key;
    OVERLAPPED* overlapped;
    DWORD status;
};

class CompletionPort : public KernelObject {
public:
    std::mutex lock;
    std::condition_variable cv;
    std::deque<Packet> packets;
    bool closed = false;

    void Post(const Packet& packet) {
        {
            std::lock_guard<std::mutex> g(lock);
            packets.push_back(packet);
        }
        cv.notify_one();
    }
    void OnHandleClosed() override {
        {
            std::lock_guard<std::mutex> g(lock);
            closed = true;
        }
        cv.notify_all();
    }
};

struct Association {
    std::weak_ptr<KernelObject> object;
    std::weak_ptr<CompletionPort> port;
    ULONG_PTR key;
};

struct Associations {
    std::mutex lock;
    std::map<const KernelObject*, Association> byObject;
};
Associations& Table() {
    static Associations* table = new Associations;
    return *table;
}

HANDLE EventOf(const OVERLAPPED* ov) {
    return reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(ov->hEvent) & ~uintptr_t(1));
}

}  // namespace

void BeginOverlapped(OVERLAPPED* overlapped) {
    if (!overlapped) return;
    overlapped->InternalHigh = 0;
    __atomic_store_n(&overlapped->Internal, static_cast<ULONG_PTR>(STATUS_PENDING), __ATOMIC_RELEASE);
    if (HANDLE ev = EventOf(overlapped)) ResetEvent(ev);
}

void CompleteOverlapped(const KernelObject* source, OVERLAPPED* overlapped, DWORD status, DWORD bytes) {
    if (!overlapped) return;
    const HANDLE event = EventOf(overlapped);
    const bool skipPort = (reinterpret_cast<uintptr_t>(overlapped->hEvent) & 1) != 0;
    std::shared_ptr<CompletionPort> port;
    ULONG_PTR key = 0;
    if (!skipPort && source) {
        auto& t = Table();
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.byObject.find(source);
        if (it != t.byObject.end()) {
            auto object = it->second.object.lock();
            if (object && object.get() == source) {
                port = it->second.port.lock();
                key = it->second.key;
            }
        }
    }
    overlapped->InternalHigh = bytes;
    __atomic_store_n(&overlapped->Internal, static_cast<ULONG_PTR>(status), __ATOMIC_RELEASE);
    if (event) SignalHandle(event);
    SyncNotifyAll();
    if (port) port->Post(Packet{bytes, key, overlapped, status});
}

bool IsTiedToCompletionPort(const KernelObject* source) {
    if (!source) return false;
    auto& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.byObject.find(source);
    if (it == t.byObject.end()) return false;
    auto object = it->second.object.lock();
    auto port = it->second.port.lock();
    return object && object.get() == source && port;
}

}  // namespace plat

using namespace plat;

HANDLE CreateIoCompletionPort(HANDLE fileHandle, HANDLE existingPort, ULONG_PTR completionKey, DWORD) {
    std::shared_ptr<CompletionPort> port;
    HANDLE portHandle = existingPort;
    if (existingPort) {
        port = LookupHandleAs<CompletionPort>(existingPort);
        if (!port) return nullptr;
    } else if (fileHandle != INVALID_HANDLE_VALUE && !LookupHandle(fileHandle)) {
        return nullptr;  // ERROR_INVALID_HANDLE, before a port is made
    }
    if (fileHandle == INVALID_HANDLE_VALUE) {
        if (existingPort) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    } else {
        auto object = LookupHandle(fileHandle);
        if (!object) return nullptr;
        if (!std::dynamic_pointer_cast<IoObject>(object)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (!port) port = std::make_shared<CompletionPort>();
        auto& t = Table();
        std::lock_guard<std::mutex> g(t.lock);
        for (auto it = t.byObject.begin(); it != t.byObject.end();)  // forget ended objects
            it = it->second.object.expired() ? t.byObject.erase(it) : std::next(it);
        auto it = t.byObject.find(object.get());
        if (it != t.byObject.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        t.byObject[object.get()] = Association{object, port, completionKey};
    }
    if (!port) port = std::make_shared<CompletionPort>();
    if (!portHandle) {
        portHandle = InsertHandle(port);
        if (!portHandle) return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return portHandle;
}

BOOL GetQueuedCompletionStatus(HANDLE portHandle, LPDWORD bytes, PULONG_PTR completionKey, LPOVERLAPPED* overlapped,
                               DWORD milliseconds) {
    if (!bytes || !completionKey || !overlapped) return Fail(ERROR_INVALID_PARAMETER);
    *overlapped = nullptr;
    auto port = LookupHandleAs<CompletionPort>(portHandle);
    if (!port) return FALSE;
    auto deadline = DeadlineAfter(milliseconds);
    std::unique_lock<std::mutex> lock(port->lock);
    while (port->packets.empty()) {
        if (port->closed) return Fail(ERROR_ABANDONED_WAIT_0);
        if (deadline == std::chrono::steady_clock::time_point::max())
            port->cv.wait(lock);
        else if (port->cv.wait_until(lock, deadline) == std::cv_status::timeout && port->packets.empty())
            return port->closed ? Fail(ERROR_ABANDONED_WAIT_0) : Fail(WAIT_TIMEOUT);
    }
    Packet packet = port->packets.front();
    port->packets.pop_front();
    lock.unlock();
    *bytes = packet.bytes;
    *completionKey = packet.key;
    *overlapped = packet.overlapped;
    if (packet.status != 0) return Fail(packet.status);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL PostQueuedCompletionStatus(HANDLE portHandle, DWORD bytes, ULONG_PTR completionKey, LPOVERLAPPED overlapped) {
    auto port = LookupHandleAs<CompletionPort>(portHandle);
    if (!port) return FALSE;
    port->Post(Packet{bytes, completionKey, overlapped, 0});
    return TRUE;
}

BOOL GetOverlappedResultEx(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytes, DWORD milliseconds, BOOL) {
    if (!overlapped || !bytes) return Fail(ERROR_INVALID_PARAMETER);
    if (!LookupHandle(file)) return FALSE;
    auto pending = [&] {
        return __atomic_load_n(&overlapped->Internal, __ATOMIC_ACQUIRE) == static_cast<ULONG_PTR>(STATUS_PENDING);
    };
    if (pending()) {
        if (milliseconds == 0) return Fail(ERROR_IO_INCOMPLETE);
        auto deadline = DeadlineAfter(milliseconds);
        std::unique_lock<std::mutex> lock(SyncLock());
        while (pending()) {
            if (std::chrono::steady_clock::now() >= deadline) return Fail(WAIT_TIMEOUT);
            // Completion wakes the shared condition variable; the bounded slice also
            // covers objects that complete without it.
            SyncWaitUntil(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
        }
    }
    *bytes = static_cast<DWORD>(overlapped->InternalHigh);
    DWORD status = static_cast<DWORD>(overlapped->Internal);
    if (status != 0) return Fail(status);
    return TRUE;
}

BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytes, BOOL wait) {
    return GetOverlappedResultEx(file, overlapped, bytes, wait ? INFINITE : 0, FALSE);
}

BOOL CancelIoEx(HANDLE file, LPOVERLAPPED overlapped) {
    auto object = LookupHandle(file);
    if (!object) return FALSE;
    auto source = std::dynamic_pointer_cast<AsyncIoSource>(object);
    int cancelled = source ? source->CancelPending(overlapped) : 0;
    if (overlapped && cancelled == 0) return Fail(ERROR_NOT_FOUND);
    if (!overlapped && cancelled == 0 && !source) return TRUE;
    return TRUE;
}

BOOL CancelIo(HANDLE file) { return CancelIoEx(file, nullptr); }

#include "service/devservice/kethservicemodule.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <thread>

#include "platform/kernel/fileapi.h"
#include "platform/kernel/pipe.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"
#include "platform/kernel/thread.h"
#include "platform/scsi/drives.h"

using namespace devsvc;

namespace {

constexpr ULONG_PTR kKindPipe = 1;
constexpr ULONG_PTR kKindDevice = CSptiDriver::kPipeServerKey;
constexpr ULONG_PTR kKeyStop = static_cast<ULONG_PTR>(-1);
constexpr DWORD kStopWaitMs = 5000;
constexpr DWORD kDrainChunk = 64 * 1024;
// A reply goes out in writes of at most this many bytes: the platform keeps its own copy of
// a write until it has gone, and the pace of a reply is seen as its writes complete.
constexpr DWORD kReplyChunk = 64 * 1024;
constexpr LONG kListeningSlots = 3;
// How long a session that is being destroyed waits for its running device command: at a
// stop, and when a session ends with a command still out (which the protocol never leaves).
constexpr DWORD kCommandWaitMs = 2000;
enum State {
    kWaiting = 0,
    kHeader = 1,
    kPayload = 2,
    kCdbBytes = 3,
    kOutData = 4,
    kWaitingForData = 5,
    kDataGranted = 6,
    kRunning = 10,
    kReplying = 11,
    kDraining = 99
};

DWORD Tid() { return GetCurrentThreadId(); }
DWORD Sid(const void* session) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(session)); }
DWORD Hid(HANDLE handle) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(handle)); }

ULONG_PTR SessionKey(uint64_t serial, ULONG_PTR kind) { return static_cast<ULONG_PTR>(serial << 2) | kind; }

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count() + 1;  // never 0, which means "not waiting"
}

bool DevicePending(const OVERLAPPED& io) {
    return __atomic_load_n(&io.Internal, __ATOMIC_ACQUIRE) == static_cast<ULONG_PTR>(STATUS_PENDING);
}

}  // namespace

#define TRACE(...) trace_.Line(__VA_ARGS__)

// ---- Sessions -----------------------------------------------------------------------------

CReqContext::CReqContext(CKethServiceModule* owner, HANDLE pipeHandle, uint64_t number)
    : module(owner), serial(number) {
    pipe = pipeHandle;
    driver = new CSptiDriver;
    driver->SetTrace(&owner->trace_);
    // A new session goes to the front of the list.
    next = owner->sessions_;
    if (next) next->prev = this;
    owner->sessions_ = this;
}

CReqContext::~CReqContext() {
    if (pipe) {
        // Pending reads end now; their packets find no session and are dropped.
        CancelIo(pipe);
        CloseHandle(pipe);
    }
    delete driver;
    if (prev) prev->next = next;
    else if (module->sessions_ == this) module->sessions_ = next;
    if (next) next->prev = prev;
    scratch.Free();
}

ServicePipeHeader CReqContext::Header() const {
    ServicePipeHeader h;
    DecodeHeader(header, sizeof header, &h);
    return h;
}

ServiceCdbRecord CReqContext::Record() const {
    ServiceCdbRecord r;
    DecodeCdbRecord(record, sizeof record, &r);
    return r;
}

// ---- Module -------------------------------------------------------------------------------

CKethServiceModule& CKethServiceModule::Instance() {
    static CKethServiceModule* module = new CKethServiceModule;
    return *module;
}

std::string CKethServiceModule::PipeName() { return ServicePipeName("."); }

size_t CKethServiceModule::SessionCount() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    size_t n = 0;
    for (_REQ_CONTEXT* s = sessions_; s; s = s->next) ++n;
    return n;
}

bool CKethServiceModule::StartServer() {
    if (port_) return true;
    stopping_ = false;
    port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    if (!port_) {
        TRACE(L"[0x%08X],Error(%d). CreateIoCompletionPort().", Tid(), static_cast<int>(GetLastError()));
        return false;
    }
    slots_ = CreateSemaphoreW(nullptr, kListeningSlots, kListeningSlots, nullptr);
    if (!slots_) {
        TRACE(L"[0x%08X],Error(%d). CreateSemaphore().", Tid(), static_cast<int>(GetLastError()));
        StopServer();
        return false;
    }
    peerPolicy_ = PeerPolicy{};
    peerPolicy_.serviceUid = ::geteuid();
    std::string groupName;
    peerPolicy_.hasGroup = ServiceGroup(&peerPolicy_.group, &groupName);
    idleTimeoutMs_ = static_cast<int64_t>(SessionIdleTimeoutMs());
    if (!peerPolicy_.hasGroup) TRACE(L"[0x%08X],No group %hs: the pipe stays owner-only.", Tid(), groupName.c_str());
    for (int i = 0; i < 3; ++i) {
        try {
            workers_.emplace_back([this] { WorkerThread(); });
        } catch (...) {
            TRACE(L"[0x%08X],Error(%d). _beginthreadex().", Tid(), static_cast<int>(ERROR_NOT_ENOUGH_MEMORY));
            StopServer();
            return false;
        }
    }
    // The shared-memory server's failure does not stop the start.
    StartShmServer();
    pipeName_ = PipeName();
    if (!BeginAsyncSessionWaitMng(pipeName_)) {
        TRACE(L"[0x%08X],Error(%d). BeginAsyncSessionWaitMng().", Tid(), static_cast<int>(GetLastError()));
        StopServer();
        return false;
    }
    try {
        maintenance_ = std::thread([this] { MaintenanceThread(); });
    } catch (...) {
        TRACE(L"[0x%08X],Error(%d). _beginthreadex().", Tid(), static_cast<int>(ERROR_NOT_ENOUGH_MEMORY));
        StopServer();
        return false;
    }
    return true;
}

void CKethServiceModule::MaintenanceThread() {
    std::unique_lock<std::mutex> guard(maintenanceLock_);
    while (!stopping_) {
        maintenanceWake_.wait_for(guard, std::chrono::seconds(1));
        if (stopping_) break;
        guard.unlock();
        // The pipe: without a listening instance the service would be deaf for good.
        if (listenersShort_ && !BeginAsyncSessionWaitMng(pipeName_))
            TRACE(L"[0x%08X],Error(%d). BeginAsyncSessionWaitMng().", Tid(), static_cast<int>(GetLastError()));
        CloseIdleSessions();
        AbandonSlowReplies();
        RenewShmEventIfLost();
        guard.lock();
    }
}

void CKethServiceModule::StopServer() {
    if (!port_) return;
    {
        std::lock_guard<std::mutex> guard(maintenanceLock_);
        stopping_ = true;  // instances that end from now on are not replaced
    }
    maintenanceWake_.notify_all();
    if (maintenance_.joinable()) maintenance_.join();
    StopShmServer();
    size_t posted = 0;
    for (size_t i = 0; i < workers_.size(); ++i) {
        auto* overlapped = new (std::nothrow) OVERLAPPED{};
        if (!overlapped) {
            OutputDebugStringA("Failed to allocate OVERLAPPED.");
            continue;
        }
        if (PostQueuedCompletionStatus(port_, 0, kKeyStop, overlapped)) ++posted;
        else delete overlapped;
    }
    if (posted) {
        // Each worker ends at its stop packet; the wait for all of them is bounded.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
        std::vector<std::future<void>> joined;
        auto all = std::async(std::launch::async, [this] {
            for (auto& w : workers_)
                if (w.joinable()) w.join();
        });
        if (all.wait_until(deadline) == std::future_status::ready) OutputDebugStringA("AllThread Exit");
        else all.wait();  // a worker never waits for a client: it is done with its packet soon
    } else {
        for (auto& w : workers_)
            if (w.joinable()) w.detach();
    }
    workers_.clear();
    DestroyAllSessions();
    if (slots_) CloseHandle(slots_);
    slots_ = nullptr;
    CloseHandle(port_);
    port_ = nullptr;
}

void CKethServiceModule::DestroyAllSessions() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    while (sessions_) DeleteSession(static_cast<CReqContext*>(sessions_), kCommandWaitMs);
}

void CKethServiceModule::DeleteSession(CReqContext* session, DWORD waitMs) {
    // The drive's command runs on a thread of the platform's own that writes the session's
    // buffers and its record until it completes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (DevicePending(session->deviceIo) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!DevicePending(session->deviceIo)) {
        delete session;
        return;
    }
    TRACE(L"[0x%08X:0x%08X],Command still running: the session is kept.", Tid(), Sid(session));
    if (session->prev) session->prev->next = session->next;
    else if (sessions_ == session) sessions_ = session->next;
    if (session->next) session->next->prev = session->prev;
    session->prev = session->next = nullptr;
}

bool CKethServiceModule::InList(const CReqContext* session) {
    for (_REQ_CONTEXT* s = sessions_; s; s = s->next)
        if (s == session) return true;
    return false;
}

void CKethServiceModule::DestroySession(CReqContext* session) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!InList(session)) return;
    // A listening instance that ends gives its slot back, and another takes its place; a
    // session that ends frees a pipe instance, which a slot left empty (no instance could
    // be made while all were taken) takes at once.
    const bool listening = session->state == kWaiting;
    // What its command held goes back to its user first, for the user's waiting commands.
    ReleaseData(session);
    DeleteSession(session, kCommandWaitMs);
    if (stopping_ || !port_) return;
    if (listening) ReleaseSemaphore(slots_, 1, nullptr);
    if ((listening || listenersShort_) && !BeginAsyncSessionWaitMng(pipeName_))
        TRACE(L"[0x%08X],Error(%d). BeginAsyncSessionWaitMng().", Tid(), static_cast<int>(GetLastError()));
}

void CKethServiceModule::CloseIdleSessions() {
    const int64_t now = NowMs();
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (_REQ_CONTEXT* s = sessions_; s; s = s->next) {
        auto* session = static_cast<CReqContext*>(s);
        const int64_t since = session->waitingSince.load();
        if (!since || now - since < idleTimeoutMs_) continue;
        if (CancelIoEx(session->pipe, &session->pipeIo))
            TRACE(L"[0x%08X:0x%08X],Idle for %d s: closed.", Tid(), Sid(session), static_cast<int>((now - since) / 1000));
    }
}

bool CKethServiceModule::WithinShare(const CReqContext* session) {
    const uid_t uid = session->client.uid;
    if (uid == 0) return true;
    size_t own = 0;
    std::map<uid_t, size_t> others;
    for (_REQ_CONTEXT* s = sessions_; s; s = s->next) {
        const auto* other = static_cast<const CReqContext*>(s);
        if (other == session || other->state == kWaiting || other->client.uid == 0) continue;
        if (other->client.uid == uid) ++own;
        else ++others[other->client.uid];
    }
    size_t othersHeld = 0, othersAboveFloor = 0;
    for (const auto& [user, held] : others) {
        othersHeld += held;
        if (held > kSessionFloor) othersAboveFloor += held - kSessionFloor;
    }
    return own < UserSessionShare(othersHeld, othersAboveFloor, kMaxSessions - kSessionsForRoot, kSessionsPerUser,
                                  kSessionFloor);
}

bool CKethServiceModule::ReserveData(CReqContext* session) {
    const DWORD wanted = session->Record().dataLength;
    const uid_t uid = session->client.uid;
    if (wanted == 0 || uid == 0) return true;
    uint64_t held = 0;
    bool queued = false;
    for (_REQ_CONTEXT* s = sessions_; s; s = s->next) {
        const auto* other = static_cast<const CReqContext*>(s);
        if (other == session || other->client.uid != uid) continue;
        held += other->heldData;
        queued = queued || other->dataTicket != 0;
    }
    // Commands that came earlier and wait go first.
    if (!queued && held + wanted <= kUserDataAllowance) {
        session->heldData = wanted;
        return true;
    }
    session->dataTicket = nextDataTicket_++;
    return false;
}

void CKethServiceModule::ReleaseData(CReqContext* session) {
    const bool held = session->heldData != 0;
    session->heldData = 0;
    session->dataTicket = 0;
    if (!held || stopping_ || !port_) return;
    const uid_t uid = session->client.uid;
    for (;;) {
        CReqContext* first = nullptr;
        uint64_t inUse = 0;
        for (_REQ_CONTEXT* s = sessions_; s; s = s->next) {
            auto* other = static_cast<CReqContext*>(s);
            if (other->client.uid != uid) continue;
            inUse += other->heldData;
            if (other->dataTicket && (!first || other->dataTicket < first->dataTicket)) first = other;
        }
        if (!first) return;
        const DWORD wanted = first->Record().dataLength;
        if (inUse + wanted > kUserDataAllowance) return;
        first->heldData = wanted;
        first->dataTicket = 0;
        first->state = kDataGranted;
        // The waiting session has nothing outstanding: this packet is the next it gets.
        if (!PostQueuedCompletionStatus(port_, 0, SessionKey(first->serial, kKindPipe), &first->pipeIo)) {
            TRACE(L"[0x%08X:0x%08X],Error(%d). PostQueuedCompletionStatus().", Tid(), Sid(first),
                  static_cast<int>(GetLastError()));
            return;
        }
    }
}

void CKethServiceModule::CloseSession(CReqContext*& session) {
    DestroySession(session);
    session = nullptr;
}

CReqContext* CKethServiceModule::FindSession(ULONG_PTR key, const OVERLAPPED* overlapped) {
    const uint64_t serial = static_cast<uint64_t>(key) >> 2;
    const bool device = (key & 3) == kKindDevice;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (_REQ_CONTEXT* s = sessions_; s; s = s->next) {
        auto* session = static_cast<CReqContext*>(s);
        if (session->serial != serial) continue;
        if (device) return &s->deviceIo == overlapped ? session : nullptr;
        return &s->pipeIo == overlapped || &session->replyIo == overlapped ? session : nullptr;
    }
    return nullptr;
}

// ---- Listening instances ------------------------------------------------------------------

bool CKethServiceModule::BeginAsyncSessionWaitMng(const std::string& pipeName) {
    TRACE(L"[0x%08X],BeginAsyncSessionWaitMng()", Tid());
    int failures = 0;
    while (WaitForSingleObject(slots_, 0) == WAIT_OBJECT_0) {
        if (!CreatePipeInstance(pipeName)) {
            const DWORD error = GetLastError();
            ReleaseSemaphore(slots_, 1, nullptr);
            if (++failures >= 3) {
                // Tried again when a session ends, and once a second meanwhile.
                listenersShort_ = true;
                SetLastError(error);
                return false;
            }
        }
    }
    listenersShort_ = false;
    return true;
}

bool CKethServiceModule::CreatePipeInstance(const std::string& pipeName) {
    // Not open to everyone: the owner (root) and the service's group only, each client's
    // identity checked again when it is accepted.
    plat::PipeAccess access;
    access.allowGroup = peerPolicy_.hasGroup;
    access.group = peerPolicy_.group;
    access.systemFolder = true;
    const std::wstring wide(pipeName.begin(), pipeName.end());
    HANDLE pipe = plat::CreateNamedPipeWithAccess(
        wide, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_WRITE_THROUGH,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 0, 0, 100, &access);
    if (pipe == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        TRACE(L"[0x%08X],Error(%d). CreateNamedPipe().", Tid(), static_cast<int>(error));
        SetLastError(error);
        return false;
    }
    uint64_t serial = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        serial = nextSerial_++;
    }
    if (!CreateIoCompletionPort(pipe, port_, SessionKey(serial, kKindPipe), 0)) {
        const DWORD error = GetLastError();
        TRACE(L"[0x%08X],Error(%d). CreateIoCompletionPort().", Tid(), static_cast<int>(error));
        CloseHandle(pipe);
        SetLastError(error);
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(lock_);
    CReqContext* session = new (std::nothrow) CReqContext(this, pipe, serial);
    if (!session) {
        TRACE(L"[0x%08X],Failed to allocate REQ_CONTEXT.", Tid());
        CloseHandle(pipe);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    session->state = kWaiting;
    const BOOL ok = ConnectNamedPipe(pipe, &session->pipeIo);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (ok || error == ERROR_IO_PENDING) {
        TRACE(L"[0x%08X:0x%08X],ConnectNamedPipe(0x%08X)", Tid(), Sid(session), Hid(pipe));
        return true;
    }
    if (error == ERROR_PIPE_CONNECTED) {
        // A client came before the wait began: it is accepted like any other (refusing it
        // would drop a client only for connecting a moment early).
        TRACE(L"[0x%08X:0x%08X],ConnectNamedPipe(0x%08X)", Tid(), Sid(session), Hid(pipe));
        if (PostQueuedCompletionStatus(port_, 0, SessionKey(serial, kKindPipe), &session->pipeIo)) return true;
    }
    TRACE(L"[0x%08X:0x%08X],Error(%d). ConnectNamedPipe().", Tid(), Sid(session), static_cast<int>(error));
    delete session;
    SetLastError(error);
    return false;
}

// ---- Workers ------------------------------------------------------------------------------

void CKethServiceModule::WorkerThread() {
    TRACE(L"[0x%08X],Start WorkerThread.", Tid());
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = nullptr;
        // Waits in one-second steps; the stop packet (or a closed port) ends the loop.
        const BOOL ok = GetQueuedCompletionStatus(port_, &bytes, &key, &overlapped, 1000);
        const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        if (!overlapped) {
            if (error == WAIT_TIMEOUT) continue;
            break;  // the port went away
        }
        if (key == kKeyStop) {
            delete overlapped;
            TRACE(L"[0x%08X],Exit WorkerThread.", Tid());
            return;
        }
        // A packet of a session that has ended (a read cancelled by its end) finds nothing.
        CReqContext* session = FindSession(key, overlapped);
        if (!session) continue;
        if ((key & 3) == kKindPipe) {
            if (overlapped == &session->replyIo) {
                OnReplyWritten(session, ok ? ERROR_SUCCESS : error, bytes);
            } else if (ok) {
                OnIoCompleted(session, bytes);
            } else if (error == ERROR_BROKEN_PIPE || error == ERROR_OPERATION_ABORTED ||
                       error == ERROR_PIPE_NOT_CONNECTED) {
                // Every way the client can be gone ends the session: kept, it would hold its
                // drive and its share of the sessions with no reader left.
                TRACE(L"[0x%08X:0x%08X],Broken pipe. [0]", Tid(), Sid(session));
                DestroySession(session);
            } else {
                TRACE(L"[0x%08X:0x%08X],Error(%d) internal=%d.", Tid(), Sid(session), static_cast<int>(error),
                      static_cast<int>(overlapped->Internal));
            }
        } else {
            OnDeviceCompleted(session, error);
        }
    }
}

void CKethServiceModule::OnDeviceCompleted(CReqContext* session, DWORD error) {
    const BYTE status = session->driver->FinishOverlapped();
    if (trace_.IsOn()) {
        wchar_t message[64];
        std::swprintf(message, 64, L"[0x%08X:0x%08X],<SENSE[status=%d]", Tid(), Sid(session), status);
        trace_.Dump(message, session->driver->Sense(), session->driver->SenseLength());
    }
    ReplyAndNext(session, error == ERROR_SUCCESS, error);
}

// ---- Reading requests ---------------------------------------------------------------------

bool CKethServiceModule::StartRead(CReqContext* session, BYTE* buffer, DWORD count, int state, int piece) {
    session->position = buffer;
    session->toRead = count;
    session->state = state;
    return ContinueRead(session, piece);
}

bool CKethServiceModule::ContinueRead(CReqContext* session, int piece) {
    std::memset(&session->pipeIo, 0, sizeof session->pipeIo);
    if (ReadFile(session->pipe, session->position, session->toRead, nullptr, &session->pipeIo)) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) return true;
    if (error == ERROR_BROKEN_PIPE) TRACE(L"[0x%08X:0x%08X],Broken pipe [%d].", Tid(), Sid(session), piece);
    else TRACE(L"[0x%08X:0x%08X],Error(%d). ReadFile() [%d].", Tid(), Sid(session), static_cast<int>(error), piece);
    DestroySession(session);
    return false;
}

void CKethServiceModule::ReadRequestHeader(CReqContext* session) {
    session->readSoFar = 0;
    session->drainError = 0;
    session->drainLeft = 0;
    session->recordRead = false;
    session->commandRan = false;
    session->waitingSince = NowMs();
    StartRead(session, session->header, kHeaderSize, kHeader, 1);
}

bool CKethServiceModule::StartDrain(CReqContext* session, DWORD bytes, DWORD error) {
    session->drainError = error;
    session->drainLeft = bytes;
    if (bytes == 0) {
        ReplyAndNext(session, FALSE, error);
        return true;
    }
    const DWORD chunk = bytes < kDrainChunk ? bytes : kDrainChunk;
    if (!session->scratch.Resize(chunk)) {
        DestroySession(session);
        return false;
    }
    session->drainLeft -= chunk;
    return StartRead(session, session->scratch.Data(), chunk, kDraining, 2);
}

void CKethServiceModule::ReplyAndNext(CReqContext* session, BOOL result, DWORD error) {
    // The next request is read once the reply has gone (WriteReplyOn).
    SendReply(session, result, error);
}

void CKethServiceModule::OnIoCompleted(CReqContext* session, DWORD bytes) {
    if (session->state == kDataGranted) {
        // Its user's sessions now hold little enough data: the client has its time for the
        // rest of the request from now.
        session->waitingSince = NowMs();
        PrepareCommand(session);
        return;
    }
    if (session->state == kWaiting) {
        TRACE(L"[0x%08X:0x%08X],Accept(0x%08X).", Tid(), Sid(session), Hid(session->pipe));
        ReleaseSemaphore(slots_, 1, nullptr);
        session->state = kRunning;  // no longer a listening instance: its slot is given back
        // Who is at the other end: root, the service's user or its group only.
        plat::PipeClientCredentials credentials;
        bool allowed = false;
        if (plat::GetNamedPipeClientCredentials(session->pipe, &credentials)) {
            session->client.uid = credentials.uid;
            session->client.gid = credentials.gid;
            session->client.groups = credentials.groups;
            allowed = PeerAllowed(session->client, peerPolicy_);
        }
        if (!BeginAsyncSessionWaitMng(pipeName_))
            TRACE(L"[0x%08X],Error(%d). BeginAsyncSessionWaitMng().", Tid(), static_cast<int>(GetLastError()));
        if (!allowed) {
            TRACE(L"[0x%08X:0x%08X],Refused client uid=%d.", Tid(), Sid(session), static_cast<int>(credentials.uid));
            DestroySession(session);
            return;
        }
        bool withinShare = false;
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            withinShare = WithinShare(session);
        }
        if (!withinShare) {
            TRACE(L"[0x%08X:0x%08X],Refused client uid=%d: its share of the sessions is taken.", Tid(), Sid(session),
                  static_cast<int>(credentials.uid));
            DestroySession(session);
            return;
        }
        ReadRequestHeader(session);
        return;
    }
    if (bytes == 0 && session->toRead) {
        // A read that moved nothing: the client has gone.
        TRACE(L"[0x%08X:0x%08X],Broken pipe. [0]", Tid(), Sid(session));
        DestroySession(session);
        return;
    }
    if (bytes > session->toRead) bytes = session->toRead;
    // The first bytes of a request: the client has its time for the rest from now.
    if (session->state == kHeader && session->readSoFar == 0) session->waitingSince = NowMs();
    session->readSoFar += bytes;
    session->position += bytes;
    session->toRead -= bytes;
    if (session->toRead) {
        ContinueRead(session, 6);
        return;
    }
    const ServicePipeHeader header = session->Header();
    switch (session->state) {
        case kHeader: {
            const RequestPlan plan = PlanRequest(header);
            switch (plan.kind) {
                case RequestPlan::ReadShortPayload:
                    StartRead(session, header.operation == kOpVirtualDevice ? session->virtualDevice : session->drive,
                              kShortPayloadSize, kPayload, 2);
                    return;
                case RequestPlan::ReadCdbRecord:
                    StartRead(session, session->record, kCdbRecordSize, kPayload, 2);
                    return;
                case RequestPlan::Refuse:
                    StartDrain(session, plan.drain, plan.error);
                    return;
                case RequestPlan::EndSession:
                    TRACE(L"[0x%08X:0x%08X],Bad request length %u.", Tid(), Sid(session), header.totalLength);
                    DestroySession(session);
                    return;
            }
            return;
        }
        case kPayload:
            OnStateTwo(session);
            return;
        case kCdbBytes:
        case kOutData:
            OnCommandBytes(session);
            return;
        case kDraining:
            if (session->drainLeft) {
                const DWORD chunk = session->drainLeft < kDrainChunk ? session->drainLeft : kDrainChunk;
                session->drainLeft -= chunk;
                StartRead(session, session->scratch.Data(), chunk, kDraining, 2);
                return;
            }
            ReplyAndNext(session, FALSE, session->drainError);
            return;
        default:
            return;
    }
}

void CKethServiceModule::OnStateTwo(CReqContext* session) {
    const ServicePipeHeader header = session->Header();
    switch (header.operation) {
        case kOpOpenDrive: {
            session->state = kRunning;
            session->waitingSince = 0;
            const char letter = static_cast<char>(session->drive[0]);
            TRACE(L"[0x%08X:0x%08X],Open drive(%c:\\).", Tid(), Sid(session), letter);
            DWORD maxTransfer = 0;
            // Only the optical devices the service found itself: never a folder or a disk.
            if (!OpticalDriveAllowed(letter, &maxTransfer)) {
                ReplyAndNext(session, FALSE, ERROR_ACCESS_DENIED);
                return;
            }
            const bool ok = session->driver->Open(letter, port_, SessionKey(session->serial, kKindDevice));
            const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
            session->maxTransfer = ok ? maxTransfer : 0;
            session->openLetter = ok ? letter : 0;
            ReplyAndNext(session, ok, error);
            return;
        }
        case kOpCloseDrive:
            session->state = kRunning;
            session->waitingSince = 0;
            TRACE(L"[0x%08X:0x%08X],Close drive(%c:\\).", Tid(), Sid(session),
                  session->drive[0] ? session->drive[0] : ' ');
            if (session->driver->IsOpen()) session->driver->Close();
            session->maxTransfer = 0;
            session->openLetter = 0;
            ReplyAndNext(session, TRUE, ERROR_SUCCESS);
            return;
        case kOpRunCdb: {
            session->recordRead = true;
            const ServiceCdbRecord record = session->Record();
            DWORD drain = 0;
            DWORD error = CheckCdbRequest(header, record, &drain);
            // Without a drive there is nothing to run the command on: no buffers are made
            // for it (it fails as a command on the missing drive handle would).
            if (error == 0 && !session->driver->IsOpen()) error = ERROR_INVALID_HANDLE;
            if (error == 0) error = CheckCommandRecord(record, session->maxTransfer);
            if (error) {
                // The rest of the request (CDB and data) is read and discarded.
                if (drain == 0xFFFFFFFF) {
                    DestroySession(session);
                    return;
                }
                const DWORD rest = header.totalLength > session->readSoFar ? header.totalLength - session->readSoFar : 0;
                StartDrain(session, rest, error);
                return;
            }
            bool allowed = false;
            {
                std::lock_guard<std::recursive_mutex> guard(lock_);
                allowed = ReserveData(session);
                // Waiting for the user's other commands is the service's wait, not the client's.
                if (!allowed) {
                    session->state = kWaitingForData;
                    session->waitingSince = 0;
                }
            }
            if (!allowed) {
                TRACE(L"[0x%08X:0x%08X],Waits for its user's data of %u bytes.", Tid(), Sid(session), record.dataLength);
                return;
            }
            PrepareCommand(session);
            return;
        }
        case kOpVirtualDevice: {
            session->state = kRunning;
            session->waitingSince = 0;
            if (!IsAdministrator(session->client)) {
                ReplyAndNext(session, FALSE, ERROR_ACCESS_DENIED);
                return;
            }
            SetLastError(ERROR_SUCCESS);
            const BOOL ok = EnableVirtualDrive(session->virtualDevice[0], session->virtualDevice[1]);
            ReplyAndNext(session, ok, ok ? ERROR_SUCCESS : GetLastError());
            return;
        }
        default:
            StartDrain(session, 0, ERROR_INVALID_PARAMETER);
            return;
    }
}

void CKethServiceModule::PrepareCommand(CReqContext* session) {
    const ServiceCdbRecord record = session->Record();
    if (!session->driver->PrepareFromRecord(record)) {
        const DWORD error = GetLastError();
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            ReleaseData(session);
        }
        // The rest of the request (CDB and data) is read and discarded.
        const ServicePipeHeader header = session->Header();
        const DWORD rest = header.totalLength > session->readSoFar ? header.totalLength - session->readSoFar : 0;
        StartDrain(session, rest, error);
        return;
    }
    StartRead(session, session->driver->Cdb(), record.cdbLength, kCdbBytes, 3);
}

void CKethServiceModule::OnCommandBytes(CReqContext* session) {
    const ServiceCdbRecord record = session->Record();
    CSptiDriver* driver = session->driver;
    const bool dataFollows = (record.flags & kFlagData) && record.dataLength;
    if (session->state == kCdbBytes) {
        // The command block is judged before its data is read: a refused one is drained.
        if (!CommandAllowed(driver->Cdb(), record.cdbLength, IsAdministrator(session->client), dataFollows)) {
            TRACE(L"[0x%08X:0x%08X],Refused CDB %02X.", Tid(), Sid(session), driver->Cdb()[0]);
            {
                std::lock_guard<std::recursive_mutex> guard(lock_);
                ReleaseData(session);
            }
            StartDrain(session, dataFollows ? record.dataLength : 0, ERROR_ACCESS_DENIED);
            return;
        }
        if (dataFollows) {
            std::memset(&session->pipeIo, 0, sizeof session->pipeIo);
            session->position = driver->Data();
            session->toRead = record.dataLength;
            session->state = kOutData;
            if (!ReadFile(session->pipe, session->position, session->toRead, nullptr, &session->pipeIo) &&
                GetLastError() != ERROR_IO_PENDING) {
                TRACE(L"[0x%08X:0x%08X],Error(%d). ReadFile() [5].", Tid(), Sid(session),
                      static_cast<int>(GetLastError()));
                DestroySession(session);
            }
            return;
        }
    }
    if (trace_.IsOn()) {
        wchar_t message[64];
        std::swprintf(message, 64, L"[0x%08X:0x%08X],>CDB[Out=%d]", Tid(), Sid(session), record.dataOut ? 1 : 0);
        trace_.Dump(message, driver->Cdb(), record.cdbLength);
    }
    session->state = kRunning;
    session->waitingSince = 0;  // a command on the drive is no idle session
    session->commandRan = true;
    std::memset(&session->deviceIo, 0, sizeof session->deviceIo);
    if (!driver->Execute(&session->deviceIo)) {
        const DWORD error = GetLastError();
        ReplyAndNext(session, FALSE, error);
    }
    // Otherwise the reply follows from the device's completion packet.
}

// ---- Replies ------------------------------------------------------------------------------

void CKethServiceModule::SendReply(CReqContext* session, BOOL result, DWORD error) {
    session->waitingSince = 0;
    const ServicePipeHeader request = session->Header();
    session->replyPieceCount = 0;
    session->replyIndex = 0;
    session->replyOffset = 0;
    auto add = [session](const BYTE* bytes, DWORD count, int number) {
        if (count) session->replyPieces[session->replyPieceCount++] = {bytes, count, number};
    };
    BYTE headerBytes[kHeaderSize];
    if (request.operation == kOpRunCdb && session->recordRead) {
        const ServiceCdbRecord record = session->Record();
        CSptiDriver* driver = session->driver;
        ServicePipeHeader reply;
        ServiceCdbRecord replyRecord;
        const BYTE status = result ? driver->ScsiStatus() : 0;
        CdbReply(request, record, result != FALSE, status, error, &reply, &replyRecord);
        if (!session->commandRan) {
            // Refused before it reached the drive: no sense and no data to return.
            replyRecord.flags = 0;
            reply.totalLength = kCdbPrefixSize;
        }
        EncodeHeader(reply, headerBytes);
        BYTE recordBytes[kCdbRecordSize];
        EncodeCdbRecord(replyRecord, recordBytes);
        std::memcpy(session->header, headerBytes, kHeaderSize);
        std::memcpy(session->record, recordBytes, kCdbRecordSize);
        add(session->header, kHeaderSize, 2);
        add(session->record, kCdbRecordSize, 3);
        if (replyRecord.flags & kFlagSense) add(driver->Sense(), record.senseLength, 4);
        if (replyRecord.flags & kFlagData) add(driver->Data(), record.dataLength, 5);
    } else {
        // Header-only replies: ops 1, 2, 4, unknown operations and refused commands.
        ServicePipeHeader reply = ShortReply(request, result != FALSE, error);
        EncodeHeader(reply, headerBytes);
        std::memcpy(session->header, headerBytes, kHeaderSize);
        const int piece = request.operation == kOpOpenDrive || request.operation == kOpCloseDrive ? 1
                          : request.operation == kOpVirtualDevice                                 ? 6
                          : request.operation == kOpRunCdb                                        ? 2
                                                                                                  : 7;
        add(session->header, kHeaderSize, piece);
    }
    // The reply is written piece by piece on the port, so that no worker waits for a client
    // however slowly it reads; the maintenance thread ends a reply that does not move at
    // its pace (AbandonSlowReplies). A bound of 300 ms on each piece dropped honest readers
    // that take a 16 MiB reply in small pieces.
    session->state = kReplying;
    session->replyMoved = 0;
    session->replySince = NowMs();
    WriteReplyOn(session);
}

void CKethServiceModule::WriteReplyOn(CReqContext* session) {
    while (session->replyIndex < session->replyPieceCount) {
        const CReqContext::ReplyPiece& piece = session->replyPieces[session->replyIndex];
        if (session->replyOffset >= piece.count) {
            ++session->replyIndex;
            session->replyOffset = 0;
            continue;
        }
        const DWORD count = std::min(piece.count - session->replyOffset, kReplyChunk);
        session->replyWriting = count;
        session->replyPiece = piece.number;
        std::memset(&session->replyIo, 0, sizeof session->replyIo);
        // Its completion comes as a packet on the port, also when the write is done at once.
        if (!WriteFile(session->pipe, piece.bytes + session->replyOffset, count, nullptr, &session->replyIo) &&
            GetLastError() != ERROR_IO_PENDING) {
            TRACE(L"[0x%08X:0x%08X],Error(%d). WriteFile() [%d].", Tid(), Sid(session),
                  static_cast<int>(GetLastError()), piece.number);
            DestroySession(session);
        }
        return;
    }
    // All of it has gone. The pipe took its own copies of what was written: a large data
    // buffer is not kept for a next command that may never come.
    session->replySince = 0;
    session->driver->ReleaseLargeBuffers();
    if (session->heldData) {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        ReleaseData(session);
    }
    ReadRequestHeader(session);
}

void CKethServiceModule::OnReplyWritten(CReqContext* session, DWORD error, DWORD bytes) {
    if (error != ERROR_SUCCESS) {
        // A write cancelled for its pace was traced where it was cancelled.
        if (error != ERROR_OPERATION_ABORTED)
            TRACE(L"[0x%08X:0x%08X],Error(%d). WriteFile() [%d].", Tid(), Sid(session), static_cast<int>(error),
                  session->replyPiece.load());
        DestroySession(session);
        return;
    }
    if (bytes > session->replyWriting) bytes = session->replyWriting;
    session->replyOffset += bytes;
    session->replyMoved += bytes;
    WriteReplyOn(session);
}

void CKethServiceModule::AbandonSlowReplies() {
    const int64_t now = NowMs();
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (_REQ_CONTEXT* s = sessions_; s; s = s->next) {
        auto* session = static_cast<CReqContext*>(s);
        const int64_t since = session->replySince.load();
        const int64_t moved = session->replyMoved.load();
        if (!since || session->replySince.load() != since) continue;  // none, or the next began
        if (session->paceWindowAt < since) {
            // A reply this thread has not seen yet: its window begins with it.
            session->paceWindowAt = since;
            session->paceWindowMoved = 0;
        }
        const int64_t span = now - session->paceWindowAt;
        if (span < kReplyPaceWindowMs) continue;
        const int64_t took = moved - session->paceWindowMoved;
        if (took < 0 || took * 1000 >= kReplyMinPace * span) {
            session->paceWindowAt = now;
            session->paceWindowMoved = moved;
            continue;
        }
        // Too slow: the write's packet ends the session.
        if (CancelIoEx(session->pipe, &session->replyIo))
            TRACE(L"[0x%08X:0x%08X],Send TimeOut(%d) [%d].", Tid(), Sid(session), static_cast<int>(span),
                  session->replyPiece.load());
    }
}

// ---- Virtual device -----------------------------------------------------------------------

BOOL CKethServiceModule::EnableVirtualDrive(BYTE target, BYTE enable) {
    const auto devices = plat::scsi::SetupDevices();
    for (const auto& device : devices) {
        if (device.description.find("Virtual") == std::string::npos ||
            device.description.find("CD/DVD") == std::string::npos)
            continue;
        const size_t at = device.location.find("Target ID");
        if (at == std::string::npos) {
            SetLastError(ERROR_INVALID_DATA);
            return FALSE;
        }
        // The number begins after the name and one more character, up to a comma.
        std::string number = at + 10 <= device.location.size() ? device.location.substr(at + 10) : std::string();
        const size_t comma = number.find(',');
        if (comma != std::string::npos) number.resize(comma);
        if (static_cast<BYTE>(std::atoi(number.c_str())) != target) continue;
        if (!plat::scsi::SetVirtualDeviceEnabled(device.drive.provider, device.drive.info.id, enable != 0))
            return FALSE;
        return TRUE;
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
}

// ---- Identity -----------------------------------------------------------------------------

std::wstring CKethServiceModule::LoadText(UINT id) {
    switch (id) {
        case 100: return L"qksvcgen";
        case 101: return L"Vell's Recorder KETH Library General Service";
        case 102: return L"CD/DVDのリッピング、ライティングを管理します。(LibGen)";
        case 200: return L"devservice";
        case 201: return L"Vell's Recorder KETH General Service";
        case 202: return L"CD/DVDのリッピング、ライティングを管理します。(General)";
        case 300: return L"qksvclib";
        case 301: return L"Vell's Recorder KETH Library Service";
        case 302: return L"CD/DVDのリッピング、ライティングを管理します。(LibJust)";
        case 400: return L"qksvc";
        case 401: return L"Vell's Recorder KETH Service";
        case 402: return L"CD/DVDのリッピング、ライティングを管理します。";
        case 1000: return L"Provides CD/DVD writing  interface for Vell's Recorder";
        default: return {};
    }
}

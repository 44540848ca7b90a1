#include "service/devservice/kethservicemodule.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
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
constexpr DWORD kReplyPieceMs = 300;
constexpr DWORD kStopWaitMs = 5000;
constexpr DWORD kDrainChunk = 64 * 1024;
constexpr LONG kListeningSlots = 3;
// How long a session that is being destroyed waits for its running device command: at a
// stop, and when a session ends with a command still out (which the protocol never leaves).
constexpr DWORD kCommandWaitMs = 2000;
// How long a reply write that was cancelled may take to end before the connection is
// dropped under it (the platform ends a cancelled write at once).
constexpr DWORD kCancelWaitMs = 5000;

enum State { kWaiting = 0, kHeader = 1, kPayload = 2, kCdbBytes = 3, kOutData = 4, kRunning = 10, kDraining = 99 };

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
        else all.wait();  // a worker stuck in a reply piece ends within its 300 ms bound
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
    size_t own = 0, others = 0;
    for (_REQ_CONTEXT* s = sessions_; s; s = s->next) {
        const auto* other = static_cast<const CReqContext*>(s);
        if (other == session || other->state == kWaiting || other->client.uid == 0) continue;
        ++(other->client.uid == uid ? own : others);
    }
    return own < UserSessionShare(others, kMaxSessions - kSessionsForRoot, kSessionsPerUser);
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
        if (session->serial == serial) return (device ? &s->deviceIo : &s->pipeIo) == overlapped ? session : nullptr;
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
            if (ok) {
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
    if (SendReply(session, result, error)) ReadRequestHeader(session);
}

void CKethServiceModule::OnIoCompleted(CReqContext* session, DWORD bytes) {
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
            if (error == 0 && !session->driver->PrepareFromRecord(record)) error = GetLastError();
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
            StartRead(session, session->driver->Cdb(), record.cdbLength, kCdbBytes, 3);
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

void CKethServiceModule::OnCommandBytes(CReqContext* session) {
    const ServiceCdbRecord record = session->Record();
    CSptiDriver* driver = session->driver;
    const bool dataFollows = (record.flags & kFlagData) && record.dataLength;
    if (session->state == kCdbBytes) {
        // The command block is judged before its data is read: a refused one is drained.
        if (!CommandAllowed(driver->Cdb(), record.cdbLength, IsAdministrator(session->client))) {
            TRACE(L"[0x%08X:0x%08X],Refused CDB %02X.", Tid(), Sid(session), driver->Cdb()[0]);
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

bool CKethServiceModule::WritePiece(CReqContext* session, HANDLE event, const BYTE* bytes, DWORD count, int piece) {
    if (!count) return true;
    OVERLAPPED& overlapped = session->replyIo;
    overlapped = {};
    // The low bit keeps the write's completion off the port: this worker waits for it.
    overlapped.hEvent = reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(event) | 1);
    ResetEvent(event);
    DWORD written = 0;
    BOOL ok = WriteFile(session->pipe, bytes, count, nullptr, &overlapped);
    DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (ok || error == ERROR_IO_PENDING) {
        if (GetOverlappedResultEx(session->pipe, &overlapped, &written, kReplyPieceMs, FALSE) && written == count)
            return true;
        error = GetLastError();
        if (error == WAIT_TIMEOUT || error == ERROR_IO_INCOMPLETE) {
            TRACE(L"[0x%08X:0x%08X],Send TimeOut(%d) [%d].", Tid(), Sid(session), static_cast<int>(kReplyPieceMs),
                  piece);
            AbandonWrite(session);
            return false;
        }
    }
    TRACE(L"[0x%08X:0x%08X],Error(%d). WriteFile() [%d].", Tid(), Sid(session), static_cast<int>(error), piece);
    return false;
}

void CKethServiceModule::AbandonWrite(CReqContext* session) {
    // A write already partly sent ends with the cancel too; should it still be pending,
    // the connection goes, which ends every operation on it. Either way the record is the
    // platform's until the write has completed, and the session is not freed before.
    DWORD written = 0;
    CancelIoEx(session->pipe, &session->replyIo);
    if (GetOverlappedResultEx(session->pipe, &session->replyIo, &written, kCancelWaitMs, FALSE) ||
        GetLastError() != WAIT_TIMEOUT)
        return;
    DisconnectNamedPipe(session->pipe);
    GetOverlappedResult(session->pipe, &session->replyIo, &written, TRUE);
}

bool CKethServiceModule::SendReply(CReqContext* session, BOOL result, DWORD error) {
    session->waitingSince = 0;
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) return false;
    const ServicePipeHeader request = session->Header();
    bool sent = true;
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
        sent = WritePiece(session, event, headerBytes, kHeaderSize, 2) &&
               WritePiece(session, event, recordBytes, kCdbRecordSize, 3) &&
               (!(replyRecord.flags & kFlagSense) || WritePiece(session, event, driver->Sense(), record.senseLength, 4)) &&
               (!(replyRecord.flags & kFlagData) || WritePiece(session, event, driver->Data(), record.dataLength, 5));
    } else {
        // Header-only replies: ops 1, 2, 4, unknown operations and refused commands.
        ServicePipeHeader reply = ShortReply(request, result != FALSE, error);
        EncodeHeader(reply, headerBytes);
        std::memcpy(session->header, headerBytes, kHeaderSize);
        const int piece = request.operation == kOpOpenDrive || request.operation == kOpCloseDrive ? 1
                          : request.operation == kOpVirtualDevice                                 ? 6
                          : request.operation == kOpRunCdb                                        ? 2
                                                                                                  : 7;
        sent = WritePiece(session, event, headerBytes, kHeaderSize, piece);
    }
    CloseHandle(event);
    // The pipe took its own copy of what was written: a large data buffer is not kept for
    // a next command that may never come.
    session->driver->ReleaseLargeBuffers();
    if (!sent) DestroySession(session);
    return sent;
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

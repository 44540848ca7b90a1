// The shared-memory server of the device-access service (see shmprotocol.h).
#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/kernel/shm.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"
#include "service/devservice/kethservicemodule.h"
#include "service/devservice/shmprotocol.h"

using namespace devsvc;
using namespace devsvc::shm;

namespace {

DWORD Tid() { return GetCurrentThreadId(); }

void CALLBACK ConnectCallback(PVOID context, BOOLEAN) { static_cast<CKethServiceModule*>(context)->OnShmConnect(); }

void CALLBACK RequestCallback(PVOID context, BOOLEAN) {
    auto* session = static_cast<CShmSession*>(context);
    session->module->OnShmRequest(session);
}

}  // namespace

#define TRACE(...) trace_.Line(__VA_ARGS__)

CShmSession::CShmSession(CKethServiceModule* owner, DWORD n, HANDLE request, HANDLE completion)
    : module(owner), index(n), requestEvent(request), completionEvent(completion) {
    driver.SetTrace(&owner->Trace());
}

CShmSession::~CShmSession() {
    CloseSection();
    if (requestEvent) CloseHandle(requestEvent);
    if (completionEvent) CloseHandle(completionEvent);
    driver.Close();
}

void CShmSession::CloseSection() {
    if (section) CloseHandle(section);
    section = nullptr;
}

bool CKethServiceModule::StartShmServer() {
    std::lock_guard<std::mutex> guard(shmStartLock_);
    if (shmEvent_) return true;
    shmEvent_ = CreateEventW(nullptr, FALSE, FALSE, kGlobalEvent);
    if (!shmEvent_) {
        TRACE(L"[0x%08X],Error(%d). CreateEvent().", Tid(), static_cast<int>(GetLastError()));
        return false;
    }
    if (!RegisterWaitForSingleObject(&shmWait_, shmEvent_, ConnectCallback, this, INFINITE, WT_EXECUTEDEFAULT)) {
        TRACE(L"[0x%08X],Error(%d). RegisterWaitForSingleObject().", Tid(), static_cast<int>(GetLastError()));
        CloseHandle(shmEvent_);
        shmEvent_ = nullptr;
        return false;
    }
    return true;
}

void CKethServiceModule::StopShmServer() {
    {
        std::lock_guard<std::mutex> guard(shmStartLock_);
        if (shmWait_) UnregisterWaitEx(shmWait_, INVALID_HANDLE_VALUE);
        shmWait_ = nullptr;
        if (shmEvent_) CloseHandle(shmEvent_);
        shmEvent_ = nullptr;
    }
    // The process is about to end: the sessions go with it, each after its running request.
    std::vector<CShmSession*> sessions;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        for (auto& [index, session] : shmSessions_) sessions.push_back(session);
        shmSessions_.clear();
    }
    for (CShmSession* session : sessions) {
        if (session->wait) UnregisterWaitEx(session->wait, INVALID_HANDLE_VALUE);
        delete session;
    }
}

// Clients find the service by its global event's name. When that name no longer leads to
// the event (its folder was deleted, by whoever could), the event is made anew where
// clients now look; one that could not be made at the start is tried again. Sessions
// already made go on with their own events.
void CKethServiceModule::RenewShmEventIfLost() {
    {
        std::lock_guard<std::mutex> guard(shmStartLock_);
        if (shmEvent_ && plat::NamedObjectReachable(shmEvent_)) return;
        if (shmEvent_) {
            TRACE(L"[0x%08X],The global event can no longer be found: made anew.", Tid());
            UnregisterWaitEx(shmWait_, INVALID_HANDLE_VALUE);
            shmWait_ = nullptr;
            CloseHandle(shmEvent_);
            shmEvent_ = nullptr;
        }
    }
    StartShmServer();
}

size_t CKethServiceModule::ShmSessionCount() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return shmSessions_.size();
}

// Whoever takes a session out of the table frees it. A client's disconnect request can run
// while the service stops: the stop has then taken the session already, and waits for this
// request's callback to end before it frees the session itself.
void CKethServiceModule::RemoveShmSession(CShmSession* session, bool waitForCallback) {
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        auto found = shmSessions_.find(session->index);
        if (found == shmSessions_.end() || found->second != session) return;
        shmSessions_.erase(found);
    }
    if (session->wait) UnregisterWaitEx(session->wait, waitForCallback ? INVALID_HANDLE_VALUE : nullptr);
    delete session;
}

// A client that ended without disconnecting leaves its liveness event behind no more:
// its session, its drive and its index are given back.
void CKethServiceModule::ReclaimDeadShmSessions() {
    std::vector<CShmSession*> dead;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        for (auto& [index, session] : shmSessions_) {
            HANDLE alive = OpenEventW(SYNCHRONIZE, FALSE, AliveEventName(index).c_str());
            if (alive) CloseHandle(alive);
            else dead.push_back(session);
        }
    }
    for (CShmSession* session : dead) {
        TRACE(L"[0x%08X:%d], Client gone.", Tid(), static_cast<int>(session->index));
        RemoveShmSession(session, true);
    }
}

void CKethServiceModule::OnShmConnect() {
    ReclaimDeadShmSessions();
    // Clients that signal together wake this once: every waiting client is confirmed, up
    // to the first index that nobody uses.
    bool confirmed = false;
    for (DWORD index = 0; index < kMaxSessions; ++index) {
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            if (shmSessions_.count(index)) continue;
        }
        HANDLE request = OpenEventW(EVENT_ALL_ACCESS, FALSE, RequestEventName(index).c_str());
        if (!request) {
            if (confirmed) return;
            continue;
        }
        // Only an index whose client is alive: a request event that outlives a reclaimed
        // session for a moment, or a client still making its events, is not taken yet.
        HANDLE alive = OpenEventW(SYNCHRONIZE, FALSE, AliveEventName(index).c_str());
        if (!alive) {
            CloseHandle(request);
            continue;
        }
        CloseHandle(alive);
        HANDLE completion = OpenEventW(EVENT_ALL_ACCESS, FALSE, CompletionEventName(index).c_str());
        if (!completion) {
            CloseHandle(request);
            continue;
        }
        TRACE(L"[0x%08X:%d], Connect.", Tid(), static_cast<int>(index));
        auto* session = new (std::nothrow) CShmSession(this, index, request, completion);
        if (!session) {
            CloseHandle(request);
            CloseHandle(completion);
            return;
        }
        if (!RegisterWaitForSingleObject(&session->wait, request, RequestCallback, session, INFINITE,
                                         WT_EXECUTEINWAITTHREAD)) {
            TRACE(L"[0x%08X],Error(%d). RegisterWaitForSingleObject().", Tid(), static_cast<int>(GetLastError()));
            delete session;
            return;
        }
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            shmSessions_[index] = session;
        }
        SetEvent(completion);
        confirmed = true;
    }
}

namespace {

// Who made a request's section, with the groups of that user: the caller, as far as this
// protocol can tell.
bool SectionCaller(HANDLE section, ClientIdentity* caller) {
    uid_t uid = 0;
    gid_t gid = 0;
    if (!plat::GetFileMappingOwner(section, &uid, &gid)) return false;
    caller->uid = uid;
    caller->gid = gid;
    caller->groups.assign(1, gid);
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> text(16384);
    if (::getpwuid_r(uid, &entry, text.data(), text.size(), &found) == 0 && found) {
        int count = 64;
        std::vector<gid_t> groups(static_cast<size_t>(count));
        if (::getgrouplist(found->pw_name, gid, groups.data(), &count) < 0) {
            groups.resize(static_cast<size_t>(count));
            ::getgrouplist(found->pw_name, gid, groups.data(), &count);
        }
        groups.resize(static_cast<size_t>(std::max(count, 0)));
        caller->groups = std::move(groups);
    }
    return true;
}

// The answer: result byte at 4 (1 taken, 0 failed) and, on failure, the error at 8. A
// section made too small for it meanwhile gets none.
void WriteAnswer(HANDLE section, DWORD error) {
    BYTE result = error ? 0 : 1;
    plat::WriteFileMapping(section, 4, &result, 1);
    if (!error) return;
    BYTE code[4];
    Put32(code, error);
    plat::WriteFileMapping(section, 8, code, 4);
}

}  // namespace

// The client may change or shrink its section at any moment: the request is read out of
// it once, through the section's descriptor, and everything is judged and run from that
// copy; answers are written back the same way. A section too short for what its request
// announces is a refused request.
void CKethServiceModule::OnShmRequest(CShmSession* session) {
    const DWORD n = session->index;
    session->CloseSection();
    session->section = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, SectionName(n).c_str());
    if (!session->section) return;
    HANDLE section = session->section;
    const uint64_t size = plat::FileMappingSize(section);
    // The header and the largest fixed block.
    BYTE head[kCdbBlockBytes] = {};
    const DWORD headBytes = static_cast<DWORD>(std::min<uint64_t>(size, kCdbBlockBytes));
    if (headBytes < kHeaderBytes + 4 || !plat::ReadFileMapping(section, 0, head, headBytes)) {
        // No room for a request or its answer: the client is told it is done all the same.
        session->CloseSection();
        SetEvent(session->completionEvent);
        return;
    }
    const DWORD operation = Get32(head);
    bool disconnect = false;
    DWORD error = 0;
    // Only a caller with the rights the pipe asks for is served.
    ClientIdentity caller;
    const bool allowed = SectionCaller(section, &caller) && PeerAllowed(caller, peerPolicy_);
    if (!allowed) {
        TRACE(L"[0x%08X:%d],Refused caller uid=%d.", Tid(), static_cast<int>(n), static_cast<int>(caller.uid));
        WriteAnswer(section, ERROR_ACCESS_DENIED);
        session->CloseSection();
        SetEvent(session->completionEvent);
        return;
    }
    switch (operation) {
        case kOpDisconnect:
            TRACE(L"[0x%08X:%d],QKSVC_OPE_DISCONNECT.", Tid(), static_cast<int>(n));
            disconnect = true;
            break;
        case shm::kOpOpenDrive: {
            const char letter = static_cast<char>(head[12]);
            TRACE(L"[0x%08X:%d],QKSVC_OPE_OPENDRIVE. (%c)", Tid(), static_cast<int>(n), letter);
            DWORD maxTransfer = 0;
            if (!OpticalDriveAllowed(letter, &maxTransfer)) {
                error = ERROR_ACCESS_DENIED;
                break;
            }
            if (!session->driver.Open(letter, nullptr, 0)) error = GetLastError();
            session->maxTransfer = session->driver.IsOpen() ? maxTransfer : 0;
            break;
        }
        case shm::kOpCloseDrive:
            TRACE(L"[0x%08X:%d],QKSVC_OPE_CLOSEDRIVE.", Tid(), static_cast<int>(n));
            session->driver.Close();
            session->maxTransfer = 0;
            break;
        case kOpSendCdb: {
            if (headBytes < kCdbBlockBytes) {
                error = ERROR_INVALID_PARAMETER;
                break;
            }
            // Without a drive there is nothing to run the command on, and nothing is read
            // or made for it.
            if (!session->driver.IsOpen()) {
                error = ERROR_INVALID_HANDLE;
                break;
            }
            const DWORD cdbLength = head[13], cdbArea = head[14], senseLength = head[15], senseArea = head[16];
            const DWORD dataLength = Get32(head + 20), dataOut = head[12];
            const uint64_t dataAt = kCdbBlockBytes + cdbArea + senseArea;
            // Every length within its area, and the areas within the section.
            ServiceCdbRecord record;
            record.cdbLength = cdbLength;
            record.senseLength = senseLength;
            record.dataLength = dataLength;
            BYTE cdb[kMaxCdbLength] = {};
            if (cdbLength > cdbArea || senseLength > senseArea ||
                CheckCommandRecord(record, session->maxTransfer) != 0 || size < dataAt + dataLength ||
                !plat::ReadFileMapping(section, kCdbBlockBytes, cdb, cdbLength)) {
                error = ERROR_INVALID_PARAMETER;
                break;
            }
            if (!CommandAllowed(cdb, cdbLength, IsAdministrator(caller), dataOut && dataLength)) {
                error = ERROR_ACCESS_DENIED;
                break;
            }
            std::vector<BYTE> outgoing;
            if (dataOut && dataLength) {
                outgoing.resize(dataLength);
                if (!plat::ReadFileMapping(section, dataAt, outgoing.data(), dataLength)) {
                    error = ERROR_INVALID_PARAMETER;
                    break;
                }
            }
            // Incoming data is not read from the section: the copy's own bytes stand in for
            // its area (only its size is looked at).
            const BYTE* dataArea = dataOut ? outgoing.data() : head;
            if (!session->driver.PrepareFromShm(head + 12, cdb, dataLength ? dataArea : nullptr, dataLength)) {
                error = GetLastError();
                break;
            }
            if (trace_.IsOn()) {
                wchar_t message[64];
                std::swprintf(message, 64, L"[0x%08X:%d],>CDB[Out=%d]", Tid(), static_cast<int>(n), dataOut ? 1 : 0);
                trace_.Dump(message, cdb, cdbLength);
            }
            if (!session->driver.Execute(nullptr)) error = GetLastError();
            if (trace_.IsOn()) {
                wchar_t message[64];
                std::swprintf(message, 64, L"[0x%08X:%d],<SENSE[err=%d]", Tid(), static_cast<int>(n),
                              static_cast<int>(error));
                trace_.Dump(message, session->driver.Sense(), senseLength);
            }
            const bool returned =
                (!senseLength ||
                 plat::WriteFileMapping(section, kCdbBlockBytes + cdbArea, session->driver.Sense(), senseLength)) &&
                (dataOut || !dataLength || plat::WriteFileMapping(section, dataAt, session->driver.Data(), dataLength));
            if (!returned && !error) error = ERROR_INVALID_PARAMETER;
            break;
        }
        case kOpEnableVirtualDrive:
            TRACE(L"[0x%08X:%d],QKSVC_OPE_ENABLEVIRDRV. b=%d", Tid(), static_cast<int>(n), head[13] == 1 ? 1 : 0);
            // Administrators only, as over the pipe.
            if (!IsAdministrator(caller)) error = ERROR_ACCESS_DENIED;
            else if (!EnableVirtualDrive(head[12], head[13] == 1 ? 1 : 0)) error = GetLastError();
            break;
        default:
            // An operation this service does not know is refused as over the pipe: answering it
            // with success would tell the client that something it asked for was done.
            error = ERROR_INVALID_PARAMETER;
            break;
    }
    WriteAnswer(section, error);
    session->driver.ReleaseLargeBuffers();
    session->CloseSection();
    SetEvent(session->completionEvent);
    if (disconnect) RemoveShmSession(session, false);
}

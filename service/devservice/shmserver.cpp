// The shared-memory server of the device-access service (see shmprotocol.h).
#include <cstring>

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
    if (view) UnmapViewOfFile(view);
    if (section) CloseHandle(section);
    view = nullptr;
    section = nullptr;
    viewSize = 0;
}

bool CKethServiceModule::StartShmServer() {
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
    if (shmWait_) UnregisterWaitEx(shmWait_, INVALID_HANDLE_VALUE);
    shmWait_ = nullptr;
    if (shmEvent_) CloseHandle(shmEvent_);
    shmEvent_ = nullptr;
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

size_t CKethServiceModule::ShmSessionCount() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return shmSessions_.size();
}

void CKethServiceModule::RemoveShmSession(CShmSession* session, bool waitForCallback) {
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        shmSessions_.erase(session->index);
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

bool CKethServiceModule::MapRequest(CShmSession* session, DWORD bytes) {
    session->CloseSection();
    session->section = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, SectionName(session->index).c_str());
    if (!session->section) return false;
    // A view reaching past the section fails: the section holds at least `bytes`.
    session->view = static_cast<BYTE*>(MapViewOfFile(session->section, FILE_MAP_ALL_ACCESS, 0, 0, bytes));
    if (!session->view) {
        session->CloseSection();
        return false;
    }
    session->viewSize = bytes;
    return true;
}

void CKethServiceModule::OnShmRequest(CShmSession* session) {
    const DWORD n = session->index;
    // The header and the largest fixed block first; a CDB request is mapped again with its
    // areas once their sizes are known.
    if (!MapRequest(session, kCdbBlockBytes) && !MapRequest(session, kHeaderBytes + 4)) return;
    BYTE* v = session->view;
    const DWORD operation = Get32(v);
    bool disconnect = false;
    DWORD error = 0;
    v[4] = 1;
    switch (operation) {
        case kOpDisconnect:
            TRACE(L"[0x%08X:%d],QKSVC_OPE_DISCONNECT.", Tid(), static_cast<int>(n));
            disconnect = true;
            break;
        case shm::kOpOpenDrive: {
            const char letter = static_cast<char>(v[12]);
            TRACE(L"[0x%08X:%d],QKSVC_OPE_OPENDRIVE. (%c)", Tid(), static_cast<int>(n), letter);
            if (!OpticalDriveAllowed(letter, &session->maxTransfer)) error = ERROR_ACCESS_DENIED;
            else if (!session->driver.Open(letter, nullptr, 0)) error = GetLastError();
            break;
        }
        case shm::kOpCloseDrive:
            TRACE(L"[0x%08X:%d],QKSVC_OPE_CLOSEDRIVE.", Tid(), static_cast<int>(n));
            session->driver.Close();
            break;
        case kOpSendCdb: {
            if (session->viewSize < kCdbBlockBytes) {
                error = ERROR_INVALID_PARAMETER;
                break;
            }
            const DWORD cdbLength = v[13], cdbArea = v[14], senseLength = v[15], senseArea = v[16];
            const DWORD dataLength = Get32(v + 20), dataOut = v[12];
            const DWORD dataAt = kCdbBlockBytes + cdbArea + senseArea;
            // Every length within its area, and the areas within the section.
            const DWORD maxTransfer = session->maxTransfer;
            ServiceCdbRecord record;
            record.cdbLength = cdbLength;
            record.senseLength = senseLength;
            record.dataLength = dataLength;
            if (cdbLength > cdbArea || senseLength > senseArea ||
                CheckCommandRecord(record, maxTransfer) != 0 || !MapRequest(session, dataAt + dataLength)) {
                if (!session->view) return;  // the section went away: no answer
                v = session->view;
                error = ERROR_INVALID_PARAMETER;
                break;
            }
            v = session->view;
            if (!CommandAllowed(v + kCdbBlockBytes, cdbLength)) {
                error = ERROR_ACCESS_DENIED;
                break;
            }
            if (!session->driver.PrepareFromShm(v + 12, v + kCdbBlockBytes, v + dataAt, dataLength)) {
                error = GetLastError();
                break;
            }
            if (trace_.IsOn()) {
                wchar_t message[64];
                std::swprintf(message, 64, L"[0x%08X:%d],>CDB[Out=%d]", Tid(), static_cast<int>(n), dataOut ? 1 : 0);
                trace_.Dump(message, v + kCdbBlockBytes, cdbLength);
            }
            if (!session->driver.Execute(nullptr)) error = GetLastError();
            if (senseLength) std::memcpy(v + kCdbBlockBytes + cdbArea, session->driver.Sense(), senseLength);
            if (trace_.IsOn()) {
                wchar_t message[64];
                std::swprintf(message, 64, L"[0x%08X:%d],<SENSE[err=%d]", Tid(), static_cast<int>(n),
                              static_cast<int>(error));
                trace_.Dump(message, v + kCdbBlockBytes + cdbArea, senseLength);
            }
            if (!dataOut && dataLength) std::memcpy(v + dataAt, session->driver.Data(), dataLength);
            break;
        }
        case kOpEnableVirtualDrive:
            TRACE(L"[0x%08X:%d],QKSVC_OPE_ENABLEVIRDRV. b=%d", Tid(), static_cast<int>(n), v[13] == 1 ? 1 : 0);
            // Administrators only: the protocol serves the service's own user, which is
            // root for the installed service.
            if (!EnableVirtualDrive(v[12], v[13] == 1 ? 1 : 0)) error = GetLastError();
            break;
        default:
            break;  // taken, nothing done
    }
    if (error) {
        v[4] = 0;
        Put32(v + 8, error);
    }
    session->CloseSection();
    SetEvent(session->completionEvent);
    if (disconnect) RemoveShmSession(session, false);
}

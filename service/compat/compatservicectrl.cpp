#include "service/compat/compatservicectrl.h"

#include <chrono>
#include <cstring>

#include "platform/kernel/shm.h"
#include "platform/kernel/sync.h"
#include "service/devservice/shmprotocol.h"

using namespace devsvc::shm;

CCompatServiceCtrl::~CCompatServiceCtrl() { Disconnect(); }

BYTE CCompatServiceCtrl::IsServiceRunning() {
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, kGlobalEvent);
    if (!event) return 0;
    CloseHandle(event);
    return 1;
}

BYTE CCompatServiceCtrl::IsComaptible() {
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, kOlderServiceEvent);
    if (!event) return 0;
    CloseHandle(event);
    return 1;
}

void CCompatServiceCtrl::CloseSession() {
    for (HANDLE* h : {&requestEvent_, &completionEvent_, &aliveEvent_}) {
        if (*h) CloseHandle(*h);
        *h = nullptr;
    }
}

BYTE CCompatServiceCtrl::Connect() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (IsConnected()) return 1;
    // The first index whose request event nobody holds (made here first: a client that
    // made the same one a moment earlier keeps it).
    for (index_ = 0; index_ < kMaxSessions; ++index_) {
        HANDLE taken = OpenEventW(EVENT_ALL_ACCESS, FALSE, RequestEventName(index_).c_str());
        if (taken) {
            CloseHandle(taken);
            continue;
        }
        requestEvent_ = CreateEventW(nullptr, FALSE, FALSE, RequestEventName(index_).c_str());
        if (!requestEvent_) return 0;
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
        CloseHandle(requestEvent_);
        requestEvent_ = nullptr;
    }
    if (!requestEvent_) return 0;
    completionEvent_ = CreateEventW(nullptr, FALSE, FALSE, CompletionEventName(index_).c_str());
    // Held for the session's life: the service reclaims the session once it is gone.
    aliveEvent_ = CreateEventW(nullptr, TRUE, FALSE, AliveEventName(index_).c_str());
    if (!completionEvent_ || !aliveEvent_) {
        CloseSession();
        return 0;
    }
    HANDLE global = OpenEventW(EVENT_MODIFY_STATE, FALSE, kGlobalEvent);
    if (!global) {
        CloseSession();
        return 0;
    }
    SetEvent(global);
    // The service's confirmation, waited for a bounded time.
    const DWORD waited = WaitForSingleObject(completionEvent_, kConnectWaitMs);
    CloseHandle(global);
    if (waited != WAIT_OBJECT_0) {
        CloseSession();
        SetLastError(ERROR_SEM_TIMEOUT);
        return 0;
    }
    return 1;
}

bool CCompatServiceCtrl::CreateShareMemory(DWORD size, Request* request) {
    FreeRequest(request);
    request->section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size,
                                          SectionName(index_).c_str());
    if (!request->section) return false;
    request->view = static_cast<BYTE*>(MapViewOfFile(request->section, FILE_MAP_ALL_ACCESS, 0, 0, size));
    if (!request->view) {
        FreeRequest(request);
        return false;
    }
    std::memset(request->view, 0, size);
    request->size = size;
    return true;
}

void CCompatServiceCtrl::FreeRequest(Request* request) {
    if (request->view) UnmapViewOfFile(request->view);
    if (request->section) CloseHandle(request->section);
    *request = Request{};
}

bool CCompatServiceCtrl::WaitForService() {
    // Periods of 3 seconds while the service runs, bounded by the command's time-out and a
    // minute besides: waiting only while the service runs would hold the caller and the lock
    // for good when the service cannot open the request's section and never answers.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<uint64_t>(timeout_) * 1000 + 60000);
    for (;;) {
        const DWORD waited = WaitForSingleObject(completionEvent_, 3000);
        if (waited != WAIT_TIMEOUT) return waited == WAIT_OBJECT_0;
        if (!IsServiceRunning() || std::chrono::steady_clock::now() >= deadline) {
            SetLastError(ERROR_SEM_TIMEOUT);
            return false;
        }
    }
}

BYTE CCompatServiceCtrl::Exchange(Request* request) {
    SetEvent(requestEvent_);
    if (!WaitForService()) return 0;
    const BYTE result = request->view[4];
    if (!result) SetLastError(Get32(request->view + 8));
    return result;
}

BYTE CCompatServiceCtrl::Simple(DWORD operation, BYTE first, BYTE second, DWORD size, bool locked) {
    if (!IsConnected()) return 0;
    (void)locked;
    // Every request uses the session's one section name: the buffer kept for a command is
    // given up first. The virtual-device request takes the lock too: sent unlocked, it would
    // replace the section of a command another thread is running under the same name.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    FreeRequest(&kept_);
    Request request;
    if (!CreateShareMemory(size, &request)) return 0;
    Put32(request.view, operation);
    if (size > 12) request.view[12] = first;
    if (size > 13) request.view[13] = second;
    const BYTE result = Exchange(&request);
    FreeRequest(&request);
    return result;
}

BYTE CCompatServiceCtrl::Disconnect() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!IsConnected()) return 1;
    FreeRequest(&kept_);
    const BYTE result = Simple(kOpDisconnect, 0, 0, 16, false);
    CloseSession();
    return result;
}

BYTE CCompatServiceCtrl::OpenDrive(char letter) { return Simple(kOpOpenDrive, static_cast<BYTE>(letter), 0, 17, true); }

BYTE CCompatServiceCtrl::CloseDrive() { return Simple(kOpCloseDrive, 0, 0, 16, true); }

BYTE CCompatServiceCtrl::EnableVirDrvDevice(BYTE target, BYTE enable) {
    return Simple(kOpEnableVirtualDrive, target, enable ? 1 : 0, 18, false);
}

BYTE CCompatServiceCtrl::GetBufferForSendCdb(BYTE cdbLength, BYTE senseLength, DWORD dataLength, BYTE** cdb,
                                             BYTE** sense, BYTE** data) {
    if (!IsConnected()) return 0;
    lock_.lock();
    const DWORD size = cdbLength + senseLength + dataLength + 132;
    if (dataLength > 0xFFFFFFFFu - 132 - 512 || !CreateShareMemory(size, &kept_)) {
        lock_.unlock();
        return 0;
    }
    kept_.cdbArea = cdbLength;
    kept_.senseArea = senseLength;
    kept_.dataArea = dataLength;
    Put32(kept_.view, kOpSendCdb);
    kept_.view[14] = cdbLength;
    kept_.view[16] = senseLength;
    Put32(kept_.view + 24, dataLength);
    if (cdb) *cdb = kept_.view + kCdbBlockBytes;
    if (sense) *sense = kept_.view + kCdbBlockBytes + cdbLength;
    if (data) *data = kept_.view + kCdbBlockBytes + cdbLength + senseLength;
    return 1;  // the lock stays held until SendCdb
}

BYTE CCompatServiceCtrl::SendCdb(BYTE cdbLength, BYTE senseLength, DWORD dataLength, bool dataOut, BYTE* senseReturned,
                                 DWORD* dataReturned) {
    if (!IsConnected()) return 0;
    lock_.lock();
    struct Release {
        std::recursive_mutex& m;
        bool twice;
        ~Release() {
            m.unlock();
            if (twice) m.unlock();
        }
    } release{lock_, kept_.view != nullptr};  // no buffer kept: GetBufferForSendCdb holds nothing to give back
    // Nothing is signalled unless the lengths fit the areas handed out.
    if (!kept_.view || cdbLength > kept_.cdbArea || senseLength > kept_.senseArea || dataLength > kept_.dataArea) {
        FreeRequest(&kept_);
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    BYTE* v = kept_.view;
    v[12] = dataOut ? 1 : 0;
    v[13] = cdbLength;
    v[15] = senseLength;
    Put32(v + 20, dataLength);
    Put32(v + 28, timeout_);
    const BYTE result = Exchange(&kept_);
    if (result) {
        if (senseReturned) *senseReturned = v[15];
        if (dataReturned) *dataReturned = Get32(v + 20);
    }
    // The areas stay readable for the caller until the next GetBufferForSendCdb.
    return result;
}

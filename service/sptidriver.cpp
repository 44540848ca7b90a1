/*
 * Runs SCSI commands on one drive handle through the direct pass-through request. Open comes
 * first, then for each command a prepare step that checks the lengths and sizes the buffers, then
 * Execute, which builds the request from the stored fields. In waiting mode Execute collects the
 * sense bytes itself; in overlapped mode the caller calls FinishOverlapped after the completion
 * packet. Request and data buffers belong to the object and are reused, so only one command can be
 * under way at a time.
 */
#include "service/sptidriver.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/base/codepage.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/iocp.h"
#include "platform/kernel/thread.h"
#include "platform/scsi/ntddscsi.h"
#include "service/trace.h"

// The sense bytes start where the record ends; Execute puts this offset into the record and
// FinishOverlapped copies from it.
const DWORD CSptiDriver::kSenseOffset = sizeof(SCSI_PASS_THROUGH_DIRECT);
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) % 8 == 0, "the sense area follows the record directly");

namespace {

// The sense area the request carries: the low byte of the sense length + 10.
DWORD SenseAreaFor(DWORD senseLength) { return static_cast<BYTE>(senseLength + 10); }

// These limits also keep the narrowing casts in Execute lossless: the CDB length is at most 16,
// and the largest sense area is 245 + 10 = 255, just within a byte.
bool LengthsUsable(DWORD cdbLength, DWORD senseLength) {
    return cdbLength >= 1 && cdbLength <= devsvc::kMaxCdbLength && senseLength <= devsvc::kMaxSenseLength;
}

DWORD Get32(const BYTE* in) {
    return static_cast<DWORD>(in[0]) | (static_cast<DWORD>(in[1]) << 8) | (static_cast<DWORD>(in[2]) << 16) |
           (static_cast<DWORD>(in[3]) << 24);
}

}  // namespace

CSptiDriver::~CSptiDriver() {
    Close();
    FreeRequest();
    cdb_.Free();
    sense_.Free();
    data_.Free();
}

// Tracing may change the last-error value, so callers save the error beforehand and set it again
// afterwards.
void CSptiDriver::TraceError(const wchar_t* call, DWORD error) {
    if (trace_)
        trace_->Line(L"[0x%08X],Error(%d). %ls.", static_cast<unsigned>(GetCurrentThreadId()),
                     static_cast<int>(error), call);
}

bool CSptiDriver::Open(char letter, HANDLE port, ULONG_PTR key) {
    // The path conversion below is judged by the last-error value alone, so an old error must be
    // cleared first.
    SetLastError(ERROR_SUCCESS);
    Close();
    char narrow[16];
    std::snprintf(narrow, sizeof narrow, "\\\\.\\%c:", letter);
    wchar_t path[16] = {};
    MultiByteToWideChar(CP_ACP, 0, narrow, -1, path, 16);
    if (GetLastError() != ERROR_SUCCESS) return false;
    HANDLE handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, port ? FILE_FLAG_OVERLAPPED : 0, nullptr);
    // Null counts as failure too, because a null handle_ means that no drive is open.
    if (handle == INVALID_HANDLE_VALUE || !handle) {
        const DWORD error = GetLastError();
        TraceError(L"CreateFile()", error);
        SetLastError(error);
        return false;
    }
    // Ties the handle to the port before any command can start, so completions have somewhere to
    // arrive. On failure the handle is closed and handle_ stays null.
    if (port && !CreateIoCompletionPort(handle, port, key, 0)) {
        const DWORD error = GetLastError();
        TraceError(L"CreateIoCompletionPort()", error);
        CloseHandle(handle);
        SetLastError(error);
        return false;
    }
    handle_ = handle;
    return true;
}

// Resetting the handle makes repeated calls harmless. The prepared command and its buffers are
// kept.
void CSptiDriver::Close() {
    if (handle_) CloseHandle(handle_);
    handle_ = nullptr;
}

// A length of 0 leaves the former buffer as it is, so Data() or Sense() being non-null does not
// mean that the current command uses it.
bool CSptiDriver::SizeBuffers() {
    if ((cdbLength_ && !cdb_.Resize(cdbLength_)) || (senseLength_ && !sense_.Resize(senseLength_)) ||
        (dataLength_ && !data_.Resize(dataLength_))) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return true;
}

// The stored data length is not reset, so Data() must not be used again until the next prepare
// step.
void CSptiDriver::ReleaseLargeBuffers() {
    if (data_.Size() > kKeptDataBuffer) data_.Free();
}

// The lengths are checked before any field is stored, so a refused record leaves the previous
// command's description in place. A failed allocation comes later, when the new fields are already
// set.
bool CSptiDriver::PrepareFromRecord(const devsvc::ServiceCdbRecord& record) {
    if (!LengthsUsable(record.cdbLength, record.senseLength) || record.dataLength > devsvc::kMaxDataLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    flags_ = record.flags;
    cdbLength_ = record.cdbLength;
    senseLength_ = record.senseLength;
    dataLength_ = record.dataLength;
    dataOut_ = record.dataOut;
    timeout_ = record.timeout;
    return SizeBuffers();
}

bool CSptiDriver::PrepareFromShm(const BYTE* block, const BYTE* cdbArea, const BYTE* dataArea, DWORD dataAreaSize) {
    if (!block || !cdbArea) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // The lengths are read into locals once; both the checks and the copies further down work from
    // these values.
    const DWORD dataOut = block[0];
    const DWORD cdbLength = block[1];
    const DWORD senseLength = block[3];
    const DWORD dataLength = Get32(block + 8);
    // A non-zero data length needs a large enough data area for reads as well, although only
    // outgoing data is copied from it here.
    if (!LengthsUsable(cdbLength, senseLength) || dataLength > devsvc::kMaxDataLength ||
        (dataLength && (!dataArea || dataLength > dataAreaSize))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    dataOut_ = dataOut;
    cdbLength_ = cdbLength;
    senseLength_ = senseLength;
    dataLength_ = dataLength;
    timeout_ = Get32(block + 16);
    if (!SizeBuffers()) return false;
    std::memcpy(cdb_.Data(), cdbArea, cdbLength_);
    if (dataLength_ && dataOut_) std::memcpy(data_.Data(), dataArea, dataLength_);
    return true;
}

void CSptiDriver::FreeRequest() {
    delete[] request_;
    request_ = nullptr;
    requestSenseArea_ = 0;
}

// Returns 0 when there is no request, which is also the GOOD status, so the result of Execute has
// to be checked first.
BYTE CSptiDriver::ScsiStatus() const {
    return request_ ? request_[offsetof(SCSI_PASS_THROUGH_DIRECT, ScsiStatus)] : 0;
}

BYTE CSptiDriver::SenseInfoLength() const {
    return request_ ? request_[offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoLength)] : 0;
}

bool CSptiDriver::Execute(OVERLAPPED* overlapped) {
    if (!LengthsUsable(cdbLength_, senseLength_) || !cdb_.Data()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const DWORD senseArea = SenseAreaFor(senseLength_);
    // The request is reused while the sense area keeps its size: 18 sense bytes need an area of
    // 28, and a following command with 32 needs 42 and a new buffer.
    if (request_ && requestSenseArea_ != senseArea) FreeRequest();
    if (!request_) {
        request_ = new (std::nothrow) BYTE[kSenseOffset + senseArea + 3];
        if (!request_) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        requestSenseArea_ = senseArea;
        std::memset(request_, 0, kSenseOffset + senseArea + 3);
    }
    // Clears what the last command left, so old sense bytes cannot pass for those of this command.
    std::memset(request_, 0, kSenseOffset + senseArea);
    SCSI_PASS_THROUGH_DIRECT record = {};
    record.Length = sizeof(record);
    record.PathId = 0;
    record.TargetId = 1;
    record.Lun = 0;
    record.CdbLength = static_cast<UCHAR>(cdbLength_);
    record.SenseInfoLength = static_cast<UCHAR>(senseArea);
    record.DataIn = dataOut_ ? SCSI_IOCTL_DATA_OUT : SCSI_IOCTL_DATA_IN;
    record.DataTransferLength = dataLength_;
    record.TimeOutValue = timeout_;
    // The transfer goes straight to or from data_, so that buffer must not be resized or freed
    // until the command has completed.
    record.DataBuffer = dataLength_ ? data_.Data() : nullptr;
    record.SenseInfoOffset = kSenseOffset;
    std::memcpy(record.Cdb, cdb_.Data(), cdbLength_);
    std::memcpy(request_, &record, sizeof(record));

    const DWORD size = RequestSize();
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(handle_, IOCTL_SCSI_PASS_THROUGH_DIRECT, request_, size, request_, size,
                                    &returned, overlapped);
    if (overlapped) {
        // ERROR_IO_PENDING is the normal outcome of an overlapped start. The request then has to
        // stay allocated until the completion packet arrives; it is freed here only when the
        // command did not start.
        if (!ok && GetLastError() != ERROR_IO_PENDING) {
            const DWORD error = GetLastError();
            TraceError(L"DeviceIoControl()", error);
            FreeRequest();
            SetLastError(error);
            return false;
        }
        return true;
    }
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    // A command that ran out of time was not carried out: it fails with the time-out
    // error, its sense buffer left as the prepare step zeroed it.
    if (error != ERROR_SEM_TIMEOUT && SenseInfoLength() > 0 && senseLength_) FinishOverlapped();
    // Freeing the request discards its sense area, so the copy above has to come first. After such
    // a failure Sense() may hold sense bytes while ScsiStatus() returns 0.
    if (!ok) {
        TraceError(L"DeviceIoControl()", error);
        FreeRequest();
        SetLastError(error);
        return false;
    }
    return true;
}

// Copies the length asked for, not the length returned; the area is 10 bytes larger, so the read
// stays inside it, and bytes the drive did not fill are zero from Execute.
BYTE CSptiDriver::FinishOverlapped() {
    if (!request_) return 0;
    if (senseLength_ && sense_.Data()) std::memcpy(sense_.Data(), request_ + kSenseOffset, senseLength_);
    return ScsiStatus();
}

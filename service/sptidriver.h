// The executor of command blocks for one drive: opens the drive by its letter, takes the
// description of one command (from a pipe request or a shared-memory request), keeps the
// command's CDB, sense and data buffers and runs it through the direct SCSI pass-through
// request on the drive handle, either overlapped (the completion arrives on the port the
// handle is tied to) or waiting for the outcome. Every service session owns one.
//
// The pass-through request buffer is the platform's direct pass-through record
// (SCSI_PASS_THROUGH_DIRECT, pointer-sized data address) followed by a sense area of
// low byte(sense length + 10) bytes and a 3-byte tail; it is made anew only when that
// size changes.
#pragma once

#include <cstddef>

#include "platform/base/types.h"
#include "service/alignedbuffer.h"
#include "service/protocol.h"

namespace devsvc {
class CTraceLog;
}

class CSptiDriver {
public:
    // Offset of the sense area in the request buffer (just after the record).
    static const DWORD kSenseOffset;
    // The completion key the pipe server ties drive handles with (its low bits: the
    // session's number stands above them).
    static constexpr ULONG_PTR kPipeServerKey = 2;

    CSptiDriver() = default;
    virtual ~CSptiDriver();
    CSptiDriver(const CSptiDriver&) = delete;
    CSptiDriver& operator=(const CSptiDriver&) = delete;

    // Opens "\\.\X:" for reading and writing (overlapped and tied to `port` with `key`
    // when a port is given), closing an open drive first. False with the system's error.
    bool Open(char letter, HANDLE port, ULONG_PTR key);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }
    HANDLE Handle() const { return handle_; }

    // Takes a command's description from a pipe request's record and sizes the buffers
    // (the CDB and outgoing data are then read into them). False with
    // ERROR_INVALID_PARAMETER for a CDB length outside 1 to 16, a sense length above 245 or
    // a data length above the protocol's limit, ERROR_NOT_ENOUGH_MEMORY when a buffer
    // cannot be made.
    bool PrepareFromRecord(const devsvc::ServiceCdbRecord& record);
    // The same from a shared-memory command block (data out 8-bit at 0, CDB length at 1,
    // sense length at 3, data length 32-bit at 8, time-out at 16), copying the CDB and the
    // outgoing data from their areas. `dataAreaSize` is what the data area holds; a data
    // length beyond it is refused.
    bool PrepareFromShm(const BYTE* block, const BYTE* cdbArea, const BYTE* dataArea, DWORD dataAreaSize);

    // Runs the prepared command. Overlapped: true when it was started (its completion
    // comes as a packet on the port). Waiting (null): true when the drive carried it out
    // (the status may still be CHECK CONDITION); the sense bytes are then in the sense
    // buffer. A command that timed out fails with ERROR_SEM_TIMEOUT.
    bool Execute(OVERLAPPED* overlapped);
    // After an overlapped command completed: copies the sense bytes into the sense buffer
    // and returns the drive's status byte.
    BYTE FinishOverlapped();

    // Frees the data buffer when it is larger than kKeptDataBuffer (the next command makes
    // the one it needs): between commands a session holds no more than that.
    static constexpr DWORD kKeptDataBuffer = 64 * 1024;
    void ReleaseLargeBuffers();

    BYTE* Cdb() const { return cdb_.Data(); }
    BYTE* Sense() const { return sense_.Data(); }
    BYTE* Data() const { return data_.Data(); }
    DWORD CdbLength() const { return cdbLength_; }
    DWORD SenseLength() const { return senseLength_; }
    DWORD DataLength() const { return dataLength_; }
    bool DataOut() const { return dataOut_ != 0; }
    DWORD Timeout() const { return timeout_; }

    // The request buffer as the last Execute left it (null after a failure).
    const BYTE* Request() const { return request_; }
    DWORD RequestSize() const { return request_ ? kSenseOffset + requestSenseArea_ + 3 : 0; }
    BYTE ScsiStatus() const;
    // The sense-info length byte of the record (what the drive returned after the call).
    BYTE SenseInfoLength() const;

    void SetTrace(devsvc::CTraceLog* trace) { trace_ = trace; }

private:
    bool SizeBuffers();
    void FreeRequest();
    void TraceError(const wchar_t* call, DWORD error);

    HANDLE handle_ = nullptr;
    BYTE* request_ = nullptr;
    DWORD requestSenseArea_ = 0;
    // The command, in the order of the pipe record.
    DWORD flags_ = 0;
    DWORD cdbLength_ = 0;
    DWORD senseLength_ = 0;
    DWORD dataLength_ = 0;
    DWORD dataOut_ = 0;
    DWORD timeout_ = 0;
    CAlignedBuffer cdb_;
    CAlignedBuffer sense_;
    CAlignedBuffer data_;
    devsvc::CTraceLog* trace_ = nullptr;
};

// I/O completion ports and the completion of overlapped I/O.
//
// OVERLAPPED records follow one convention across the layer: while an operation is
// pending, Internal holds STATUS_PENDING (0x103); when it has finished, Internal holds the
// Win32 error code it ended with (0 for success, e.g. ERROR_BROKEN_PIPE, ERROR_MORE_DATA,
// ERROR_OPERATION_ABORTED) and InternalHigh the number of bytes moved. An object that
// completes overlapped I/O calls plat::CompleteOverlapped, which fills the record, sets
// its event (unless hEvent is NULL) and queues a packet to the completion port the object
// is tied to (unless the low bit of hEvent is set, as on Windows).
#pragma once

#include "platform/base/handles.h"
#include "platform/base/types.h"
#include "platform/kernel/sync.h"

#ifndef ERROR_ABANDONED_WAIT_0
#define ERROR_ABANDONED_WAIT_0 735L
#endif
#ifndef ERROR_INVALID_ADDRESS
#define ERROR_INVALID_ADDRESS 487L
#endif

typedef ULONG_PTR* PULONG_PTR;

#define HasOverlappedIoCompleted(ov) (((DWORD)(ov)->Internal) != STATUS_PENDING)

// fileHandle INVALID_HANDLE_VALUE with existingPort NULL makes a new port; a file handle
// ties that handle to existingPort (or to a new port) with the key.
HANDLE CreateIoCompletionPort(HANDLE fileHandle, HANDLE existingPort, ULONG_PTR completionKey,
                              DWORD concurrentThreads);
// FALSE with *overlapped NULL and WAIT_TIMEOUT on a time-out (ERROR_ABANDONED_WAIT_0 when
// the port is closed meanwhile); FALSE with *overlapped set and the I/O's error when a
// dequeued operation failed.
BOOL GetQueuedCompletionStatus(HANDLE port, LPDWORD bytes, PULONG_PTR completionKey, LPOVERLAPPED* overlapped,
                               DWORD milliseconds);
BOOL PostQueuedCompletionStatus(HANDLE port, DWORD bytes, ULONG_PTR completionKey, LPOVERLAPPED overlapped);
BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytes, BOOL wait);
// As GetOverlappedResult, waiting at most `milliseconds` (WAIT_TIMEOUT when it runs out).
BOOL GetOverlappedResultEx(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytes, DWORD milliseconds,
                           BOOL alertable);
// Both cancel every pending operation on the handle (CancelIo here does not limit itself
// to the calling thread's operations); they complete with ERROR_OPERATION_ABORTED.
// CancelIoEx with a record cancels that operation only (ERROR_NOT_FOUND when none).
BOOL CancelIo(HANDLE file);
BOOL CancelIoEx(HANDLE file, LPOVERLAPPED overlapped);

namespace plat {

// Objects that hold pending overlapped operations and can cancel them.
class AsyncIoSource {
public:
    virtual ~AsyncIoSource() = default;
    // Cancels `overlapped` (null: all); returns how many were cancelled.
    virtual int CancelPending(OVERLAPPED* overlapped) = 0;
};

// Marks a record pending (Internal = STATUS_PENDING, InternalHigh = 0) and resets its
// event, before an operation starts.
void BeginOverlapped(OVERLAPPED* overlapped);
// Finishes an overlapped operation of `source` (see above). The record is not touched
// after its packet is queued.
void CompleteOverlapped(const KernelObject* source, OVERLAPPED* overlapped, DWORD status, DWORD bytes);
// Whether `source` is tied to a completion port that is still open (objects whose
// overlapped work would otherwise finish at once run it off the caller's thread then).
bool IsTiedToCompletionPort(const KernelObject* source);

}  // namespace plat

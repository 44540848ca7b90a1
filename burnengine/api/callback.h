// Events to the client's callback: the sequences the exports send around their work, the
// translation of the write engine's state changes, the cancel rules and the write pause.
#pragma once

#include "burnengine/api/handle.h"
#include "burnengine/write/enginestatus.h"

// Sends one event to the handle's callback; 0 when none is registered.
int SendEvent(QKLibHandle* handle, WORD event, DWORD value, ULONG_PTR extra = 0);
// Event 8 with the phase in bits 31-16 and the detail in bits 15-0.
int SendStatus(QKLibHandle* handle, WORD phase, WORD detail, ULONG_PTR extra = 0);

// The operations whose exports send their own event sequence.
enum class QKOperation {
    Write,       // QKWriteCD, QKWriteCDFP, QKWriteCDByCueSheet
    Erase,       // QKErase
    Read,        // QKReadCD and its twin
    CreateImage, // QKCreateImg
    FileLayout,  // QKAddFile, QKDeleteFile, QKMoveFile, QKLoadSes
};
// Before the work: 1, then 7 or 6, then 3 or 4, and the status of erase (8) or read (9).
void NotifyOperationBegin(QKLibHandle* handle, QKOperation operation);
// After the work: 5 with 1000 when a write or erase succeeded, then 2.
void NotifyOperationEnd(QKLibHandle* handle, QKOperation operation, bool succeeded);

// Clears the progress fields and the cancel flag and keeps the write mode and parameters,
// as every write export does before starting the engine.
void PrepareWriteProgress(QKLibHandle* handle, const QKWriteParam* params, bool trackAtOnce);

// The write engine's and the data track's status callback (state code -> events).
int EngineEvent(const WriteEngineStatus* status, QKLibHandle* handle);
// Their cancel query: the handle's cancel flag.
int EngineStopQuery(int state, QKLibHandle* handle);
// The data layout's file events 0, 2, 6 and 10 as status phases 11, 12, 10 and 13.
int FileEvent(int event, ULONG_PTR value, QKLibHandle* handle);

// The adapter registered by QKSetCallBackFuncStd: its user value is the handle.
int StdCallbackAdapter(WORD event, DWORD value, ULONG_PTR user, ULONG_PTR extra);

// Time estimate of phases 1 and 4 by the driver speed code: 150 divided by the speed factor.
WORD SessionTimeEstimate(DWORD speedCode);

// How the write pause waits one second; replaceable so the pause can be exercised quickly.
typedef void (*PauseSleeper)(DWORD milliseconds);
void SetWritePauseSleeper(PauseSleeper sleeper);

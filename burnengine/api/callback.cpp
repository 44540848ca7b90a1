#include "burnengine/api/callback.h"

#include "burnengine/api/lasterror.h"
#include "drivers/core/utility.h"
#include "platform/kernel/sync.h"

namespace {

void SleepOneSecond(DWORD milliseconds) { Sleep(milliseconds); }
PauseSleeper g_sleeper = &SleepOneSecond;

// Progress in tenths of a percent.
DWORD ProgressValue(DWORD total, DWORD done) { return 10u * static_cast<DWORD>(drvcore::Percent(total, done)); }

// Event 5 during a pass: a non-zero answer cancels in the test pass, and in the write pass
// only when the client allowed cancelling there.
int SendPassProgress(QKLibHandle* handle, DWORD value) {
    int answer = SendEvent(handle, QKEVENT_PROGRESS, value);
    if (answer != 0 && (handle->cancelEnable || handle->testPass)) handle->cancelFlag = 1;
    return answer;
}

void Mirror(QKLibHandle* handle, DWORD percent, DWORD phase) {
    if (!handle->vcdComposing) return;
    handle->mirrorPercent = percent;
    handle->mirrorPhase = phase;
}

}  // namespace

int SendEvent(QKLibHandle* handle, WORD event, DWORD value, ULONG_PTR extra) {
    if (!handle || !handle->callback) return 0;
    return handle->callback(event, value, handle->callbackUser, extra);
}

int SendStatus(QKLibHandle* handle, WORD phase, WORD detail, ULONG_PTR extra) {
    return SendEvent(handle, QKEVENT_STATUS, (static_cast<DWORD>(phase) << 16) | detail, extra);
}

void NotifyOperationBegin(QKLibHandle* handle, QKOperation operation) {
    if (!handle || !handle->callback) return;
    SendEvent(handle, QKEVENT_BEGIN, 0);
    switch (operation) {
        case QKOperation::Write:
            SendEvent(handle, QKEVENT_CANCEL_FORBIDDEN, 0);
            SendEvent(handle, QKEVENT_PERCENT_FOLLOWS, 0);
            break;
        case QKOperation::Erase:
            SendEvent(handle, QKEVENT_CANCEL_FORBIDDEN, 0);
            SendEvent(handle, QKEVENT_PERCENT_FOLLOWS, 0);
            SendStatus(handle, QKSTATUS_ERASE, 0);
            break;
        case QKOperation::Read:
            SendEvent(handle, QKEVENT_CANCEL_ALLOWED, 0);
            SendEvent(handle, QKEVENT_PERCENT_FOLLOWS, 0);
            SendStatus(handle, QKSTATUS_READ, 0);
            break;
        case QKOperation::CreateImage:
            SendEvent(handle, QKEVENT_CANCEL_ALLOWED, 0);
            SendEvent(handle, QKEVENT_PERCENT_FOLLOWS, 0);
            break;
        case QKOperation::FileLayout:
            SendEvent(handle, QKEVENT_CANCEL_FORBIDDEN, 0);
            SendEvent(handle, QKEVENT_STATUS_ONLY, 0);
            break;
    }
}

void NotifyOperationEnd(QKLibHandle* handle, QKOperation operation, bool succeeded) {
    if (!handle || !handle->callback) return;
    if (succeeded && (operation == QKOperation::Write || operation == QKOperation::Erase))
        SendEvent(handle, QKEVENT_PROGRESS, 1000);
    SendEvent(handle, QKEVENT_END, 0);
}

void PrepareWriteProgress(QKLibHandle* handle, const QKWriteParam* params, bool trackAtOnce) {
    if (!handle) return;
    handle->passCount = 0;
    handle->lastPosition = 0;
    handle->progressTotal = 0;
    handle->cancelFlag = 0;
    handle->writeParams = params;
    handle->writeMode = params ? params->mode : 0;
    handle->trackAtOnceWrite = trackAtOnce ? 1 : 0;
}

WORD SessionTimeEstimate(DWORD speedCode) {
    switch (speedCode) {
        case 2: return 75;
        case 8: return 37;
        case 16: return 25;
        case 32: return 18;
        case 64: return 15;
        case 128: return 12;
        default: return 150;
    }
}

int EngineEvent(const WriteEngineStatus* status, QKLibHandle* handle) {
    if (!status || !handle) return 0;
    const WORD track = static_cast<WORD>(status->currentTrack);
    const ULONG_PTR text = reinterpret_cast<ULONG_PTR>(status->text);
    switch (status->state) {
        case ENGINE_IMAGE_FILE_A:
        case ENGINE_IMAGE_FILE_B:
            SendEvent(handle, QKEVENT_CANCEL_FORBIDDEN, 0);
            SendStatus(handle, QKSTATUS_IMAGE_FILE, 0, text);
            break;
        case ENGINE_IMAGE_WRITE:
            SendEvent(handle, QKEVENT_CANCEL_ALLOWED, 0);
            SendStatus(handle, QKSTATUS_IMAGE_WRITE, 0, text);
            handle->cancelFlag =
                SendEvent(handle, QKEVENT_PROGRESS, ProgressValue(status->trackBlocks, status->trackBlocksDone)) != 0;
            break;
        case ENGINE_SESSION_START: {
            handle->progressTotal = 0;
            handle->lastProgress = 0;
            handle->writtenSincePause = 0;
            // The session's blocks are counted from its start: measured from the end of a
            // shorter earlier session, a next session's progress would lose that many blocks.
            handle->lastPosition = 0;
            handle->testPass = (handle->passCount != 0 || handle->writeMode == 1) ? 0 : 1;
            SendEvent(handle, QKEVENT_CANCEL_FORBIDDEN, 0);
            WORD estimate = 0;
            if (!handle->trackAtOnceWrite)
                estimate = SessionTimeEstimate(handle->writeParams ? handle->writeParams->speed : 0);
            SendStatus(handle, handle->testPass ? QKSTATUS_TEST_SESSION : QKSTATUS_WRITE_SESSION, estimate);
            if (handle->vcdComposing) {
                handle->mirrorPercent = 0;
                handle->mirrorPhase = 0;
                handle->mirrorPass = handle->testPass ? 0 : 1;
            }
            break;
        }
        case ENGINE_TRACK_START:
            if (handle->cancelEnable || handle->testPass)
                SendEvent(handle, QKEVENT_CANCEL_ALLOWED, 0);
            else
                SendEvent(handle, QKEVENT_CANCEL_FORBIDDEN, 0);
            SendStatus(handle, handle->testPass ? QKSTATUS_TEST_TRACK : QKSTATUS_WRITE_TRACK, track);
            break;
        case ENGINE_CLOSING_WAIT:
            // The last progress again, under the cancel rule of the pass.
            SendPassProgress(handle, handle->lastProgress);
            break;
        case ENGINE_PROGRESS_A:
        case ENGINE_PROGRESS_B: {
            // A position behind the last one means the count started again: all of it is new
            // (the plain difference would wrap to a huge advance).
            DWORD advance = status->sessionBlocksDone >= handle->lastPosition
                                ? status->sessionBlocksDone - handle->lastPosition
                                : status->sessionBlocksDone;
            handle->progressTotal += advance;
            handle->writtenSincePause += advance;
            handle->lastPosition = status->sessionBlocksDone;
            DWORD value = ProgressValue(status->sessionBlocks, handle->progressTotal);
            handle->lastProgress = value;
            SendPassProgress(handle, value);
            Mirror(handle, value, 0);
            if (handle->writeIntervalAmount != 0 && handle->writtenSincePause >= handle->writeIntervalAmount) {
                handle->writtenSincePause -= handle->writeIntervalAmount;
                for (DWORD second = 0; second < handle->writeIntervalSeconds; ++second) {
                    g_sleeper(1000);
                    if (SendPassProgress(handle, value) != 0) break;
                }
            }
            break;
        }
        case ENGINE_SESSION_END:
            handle->passCount += 1;
            SendEvent(handle, QKEVENT_CANCEL_FORBIDDEN, 0);
            SendStatus(handle, handle->testPass ? QKSTATUS_TEST_SESSION_END : QKSTATUS_WRITE_SESSION_END, 0);
            Mirror(handle, 100, 1);
            break;
        case ENGINE_RECOVERY:
            SendEvent(handle, QKEVENT_CANCEL_FORBIDDEN, 0);
            SendStatus(handle, QKSTATUS_RECOVERY, 0);
            Mirror(handle, 100, 1);
            break;
        case ENGINE_VERIFY_COMMAND:
        case ENGINE_VERIFY_READBACK: {
            const bool byCommand = status->state == ENGINE_VERIFY_COMMAND;
            SendEvent(handle, QKEVENT_CANCEL_ALLOWED, 0);
            SendStatus(handle, byCommand ? QKSTATUS_VERIFY_COMMAND : QKSTATUS_VERIFY_READBACK, track);
            DWORD value = ProgressValue(status->trackBlocks, status->trackBlocksDone);
            handle->cancelFlag = SendEvent(handle, QKEVENT_PROGRESS, value) != 0;
            Mirror(handle, value, byCommand ? 2 : 3);
            break;
        }
        default:
            break;
    }
    return 0;
}

int EngineStopQuery(int /*state*/, QKLibHandle* handle) { return handle ? static_cast<int>(handle->cancelFlag) : 0; }

int FileEvent(int event, ULONG_PTR value, QKLibHandle* handle) {
    WORD phase = 0;
    switch (event) {
        case 0: phase = QKSTATUS_FILE_EVENT0; break;
        case 2: phase = QKSTATUS_FILE_EVENT2; break;
        case 6: phase = QKSTATUS_FILE_EVENT6; break;
        case 10: phase = QKSTATUS_FILE_EVENT10; break;
        default: return 0;
    }
    SendStatus(handle, phase, 0, value);
    return 0;
}

int StdCallbackAdapter(WORD event, DWORD value, ULONG_PTR user, ULONG_PTR extra) {
    auto* handle = reinterpret_cast<QKLibHandle*>(user);
    if (!handle || !handle->stdCallback) return 0;
    return handle->stdCallback(event, value, handle->stdCallbackUser, extra);
}

void SetWritePauseSleeper(PauseSleeper sleeper) { g_sleeper = sleeper ? sleeper : &SleepOneSecond; }

extern "C" BOOL QKSetCallBackFunc(QKLibHandle* handle, QKCallBackFunc function, ULONG_PTR user) {
    if (!handle) return MapLibError(QKERR_PARAMETER);
    handle->callback = function;
    handle->callbackUser = user;
    return TRUE;
}

extern "C" BOOL QKSetCallBackFuncStd(QKLibHandle* handle, QKCallBackFunc function, ULONG_PTR user) {
    if (!handle) return MapLibError(QKERR_PARAMETER);
    handle->stdCallback = function;
    handle->stdCallbackUser = user;
    // A null function switches events off, as with the other form.
    handle->callback = function ? &StdCallbackAdapter : nullptr;
    handle->callbackUser = reinterpret_cast<ULONG_PTR>(handle);
    return TRUE;
}

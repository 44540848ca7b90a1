#include "burnengine/api/pending.h"

#include "burnengine/api/handle.h"
#include "burnengine/api/lasterror.h"
#include "burnengine/drive/driverproxy.h"

namespace {

// A null handle is refused as every export refuses it; otherwise the operation is one the
// library cannot perform yet.
BOOL PendingExport(const QKLibHandle* handle) {
    if (!handle) return MapLibError(QKERR_PARAMETER);
    return MapLibError(kErrNotSupported);
}

}  // namespace

#define QK_PENDING(name) \
    extern "C" BOOL name(QKLibHandle* handle) { return PendingExport(handle); }

QK_PENDING(QKWriteCD)
QK_PENDING(QKErase)
extern "C" BOOL QKAboutLibDlg(HWND) { return MapLibError(kErrNotSupported); }
QK_PENDING(QKCDROMEnable)
QK_PENDING(QKSupportNameDsp)
QK_PENDING(QKFWriteOpen)
QK_PENDING(QKFWrite)
QK_PENDING(QKFWriteClose)
QK_PENDING(QKFWriteGetSector)
QK_PENDING(QKVCDStreamStart)
QK_PENDING(QKVCDStreamTrkStart)
QK_PENDING(QKVCDStreamTrkWrite)
QK_PENDING(QKVCDStreamTrkEnd)
QK_PENDING(QKVCDStreamEnd)
QK_PENDING(QKVCDStart)
QK_PENDING(QKVCDAddMPEG)
QK_PENDING(QKVCDWrite)
QK_PENDING(QKVCDAbortWrite)
QK_PENDING(QKVCDQueryProgress)
QK_PENDING(QKVCDEnd)
QK_PENDING(QKVCDGetTrkInfo)
QK_PENDING(QKVCDSetPBCFolder)
QK_PENDING(QKWriteCDFP)
QK_PENDING(QKStartWriteFP)
QK_PENDING(QKWriteFP)
QK_PENDING(QKEndWriteFP)
QK_PENDING(QKFormatFP)
QK_PENDING(QKGetInfoFP)
QK_PENDING(QKWriteCDByCueSheet)
QK_PENDING(QKCloseDisc)
QK_PENDING(QKWriteAudioCDBuf)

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

extern "C" BOOL QKAboutLibDlg(HWND) { return MapLibError(kErrNotSupported); }
QK_PENDING(QKCDROMEnable)
QK_PENDING(QKSupportNameDsp)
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

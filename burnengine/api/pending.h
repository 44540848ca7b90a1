// Exports whose work joins the library later (drive search and information, medium
// queries, the track list and data layout, writing, reading, caller-fed and packet writing,
// Video CD writing, the library dialogs). Each is in the ordinal table already and answers
// "not supported" (public error 17), or error 2 for a null handle, until its work lands.
#pragma once

#include "platform/base/types.h"

struct QKLibHandle;

extern "C" {
BOOL QKAboutLibDlg(HWND parent);
BOOL QKCDROMEnable(QKLibHandle* handle);
BOOL QKSupportNameDsp(QKLibHandle* handle);
BOOL QKVCDStreamStart(QKLibHandle* handle);
BOOL QKVCDStreamTrkStart(QKLibHandle* handle);
BOOL QKVCDStreamTrkWrite(QKLibHandle* handle);
BOOL QKVCDStreamTrkEnd(QKLibHandle* handle);
BOOL QKVCDStreamEnd(QKLibHandle* handle);
BOOL QKVCDStart(QKLibHandle* handle);
BOOL QKVCDAddMPEG(QKLibHandle* handle);
BOOL QKVCDWrite(QKLibHandle* handle);
BOOL QKVCDAbortWrite(QKLibHandle* handle);
BOOL QKVCDQueryProgress(QKLibHandle* handle);
BOOL QKVCDEnd(QKLibHandle* handle);
BOOL QKVCDGetTrkInfo(QKLibHandle* handle);
BOOL QKVCDSetPBCFolder(QKLibHandle* handle);
}  // extern "C"

// The exports that show the library's own windows (the supported-drive list and the about
// box) and the wait-for-disc dialog as the library's tracks call it.
#include "burnengine/api/handle.h"
#include "burnengine/api/lasterror.h"
#include "burnengine/api/libdialogs.h"
#include "burnengine/drive/driverproxy.h"
#include "burnengine/api/qkapi.h"

extern "C" BOOL QKSupportNameDsp(QKLibHandle* handle, HWND parent) {
    if (!handle || !handle->writerRegistry) return MapLibError(QKERR_PARAMETER);
    // -1: the window could not be made (a build without the window layer).
    if (ShowSupportedDrives(parent, handle->writerRegistry) == -1) return MapLibError(kErrNotSupported);
    return TRUE;
}

extern "C" BOOL QKAboutLibDlg(HWND parent) {
    if (ShowAboutBox(parent) == -1) return MapLibError(kErrNotSupported);
    return TRUE;
}

int ShowWaitForDiscDialog(HMODULE module, HWND parent, void* output, DWORD requirement, CDriverProxy* proxy,
                          LPCSTR message, DiscCheckCallback callback) {
    CDiscWaitDialog dialog;
    return dialog.Run(module, parent, output, requirement, proxy, message, callback);
}

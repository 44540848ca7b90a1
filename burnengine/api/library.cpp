// QKOpen, QKClose, the version, and the exports that store or read a setting of the handle.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "burnengine/api/handle.h"
#include "burnengine/api/lasterror.h"
#include "burnengine/api/supportini.h"
#include "burnengine/drive/drivefilters.h"
#include "drivers/core/drivemutex.h"
#include "burnengine/drive/driverregistry.h"
#include "burnengine/image/track/tracklist.h"
#include "drivers/core/utility.h"

namespace {

// Creates and destroys the library handle and gives callers access to the settings stored in it.
// QKOpen builds the handle with its two drive registries and track list, fills in the defaults and
// publishes the pointer only once everything is in place; QKClose takes the same pieces down.
// Between the two, the setters mostly just store a value for other code to read, while a few also
// pass it on to the registries. Failures are reported through MapLibError, and a refused call
// leaves the stored settings as they were.
void SetDefaults(QKLibHandle* handle) {
    handle->hiddenDriveMask = 0xFFFFFFFF;
    handle->updateFlag = 1;
    handle->forceSpeed = 2;
    handle->udfConfig[0] = 255;
    handle->udfConfig[1] = 0;
}

}  // namespace

extern "C" BOOL WEP() { return TRUE; }

extern "C" DWORD QKGetDLLVersion() { return kLibraryVersion; }

extern "C" BOOL QKOpen(QKLibHandle** out) {
    ClearLibLastError();
    // Storing the null result through a null out pointer would crash the caller.
    if (!out) return MapLibError(QKERR_PARAMETER);
    *out = nullptr;
    // The braces value-initialise the handle, so pointers that are not set below start out null.
    // QKClose and the setters depend on that when they test a pointer before using it.
    auto* handle = new (std::nothrow) QKLibHandle{};
    if (!handle) return MapLibError(QKERR_NO_MEMORY);
    // Tested before the registries exist, so the bare handle is all that has to be freed on this
    // way out.
    if (DriveFiltersNeedRestart()) {
        delete handle;
        return MapLibError(QKERR_DEVICE_ADDED);
    }
    // The two drive registries; a registry whose enumeration fails leaves its bus absent
    // and its searches find nothing, but the handle still opens. One track list per handle.
    handle->writerRegistry = new (std::nothrow) CDriverRegistry(LibraryModule(), FALSE);
    handle->readerRegistry = new (std::nothrow) CDriverRegistry(LibraryModule(), TRUE);
    handle->trackList = new (std::nothrow) CTrackList(1, 0);
    // Deleting a null pointer does nothing, so this one branch covers every combination of failed
    // allocations.
    if (!handle->writerRegistry || !handle->readerRegistry || !handle->trackList) {
        delete handle->writerRegistry;
        delete handle->readerRegistry;
        delete handle->trackList;
        delete handle;
        return MapLibError(QKERR_NO_MEMORY);
    }
    // EnumerateDrivers answers 0 for success, so the result is turned round here: 0 becomes 1 for
    // a bus that is present, and an error code becomes 0.
    handle->writerBusPresent = handle->writerRegistry->EnumerateDrivers() == 0 ? 1 : 0;
    handle->writerRegistry->SetRemovableScan(TRUE);
    handle->readerBusPresent = handle->readerRegistry->EnumerateDrivers() == 0 ? 1 : 0;
    handle->readerRegistry->SetRemovableScan(TRUE);
    SetDefaults(handle);
    char folder[MAX_PATH * 2] = {};
    drvcore::GetModuleFolder(nullptr, folder, sizeof(folder));
    // The file name is appended without a separator, so the folder text has to end with one
    // already. The list stored here belongs to the handle and is released with delete[] in
    // QKClose.
    ReadSupportIni(std::string(folder) + "Support.ini", &handle->supportedList, &handle->supportedCount);
    handle->verifyTimeout = kDefaultVerifyTimeout;
    *out = handle;
    return TRUE;
}

// The handle is dead after this call, and so is everything reached through it, including the
// registries and the track list. A null handle is refused, but a handle that was already closed
// cannot be recognised.
extern "C" BOOL QKClose(QKLibHandle* handle) {
    if (!handle) return MapLibError(QKERR_PARAMETER);
    // A mutex still held would keep every other program of the family away from the drives
    // for the rest of this process: it goes with the handle.
    if (handle->exclusiveMutex) ReleaseDriveMutex(handle->exclusiveMutex);
    // Both releases take the whole handle, so they run while the registries and the track list
    // still exist.
    ReleaseListings(handle);
    ReleaseVcdStream(handle);
    delete handle->writerRegistry;
    delete handle->readerRegistry;
    delete handle->trackList;
    delete[] handle->supportedList;
    delete handle;
    return TRUE;
}

// ---- Settings ----------------------------------------------------------------------------

#define QK_REQUIRE_HANDLE(handle) \
    if (!(handle)) return MapLibError(QKERR_PARAMETER)

// Applies to both registries, overriding the TRUE that QKOpen gave them. Any nonzero value counts
// as on.
extern "C" BOOL QKSetRamScan(QKLibHandle* handle, DWORD on) {
    QK_REQUIRE_HANDLE(handle);
    if (handle->writerRegistry) handle->writerRegistry->SetRemovableScan(on ? TRUE : FALSE);
    if (handle->readerRegistry) handle->readerRegistry->SetRemovableScan(on ? TRUE : FALSE);
    return TRUE;
}

extern "C" BOOL QKSetGeneralScan(QKLibHandle* handle, DWORD on) {
    QK_REQUIRE_HANDLE(handle);
    handle->generalScan = on;
    return TRUE;
}

extern "C" BOOL QKSetPacketRead(QKLibHandle* handle, DWORD on) {
    QK_REQUIRE_HANDLE(handle);
    handle->packetRead = on;
    return TRUE;
}

// The mode is stored as given, without a range check; a new handle starts with 2.
extern "C" BOOL QKSetForceSpeed(QKLibHandle* handle, DWORD mode) {
    QK_REQUIRE_HANDLE(handle);
    handle->forceSpeed = mode;
    return TRUE;
}

extern "C" BOOL QKGetForceSpeed(QKLibHandle* handle, DWORD* mode) {
    if (!handle || !mode) return MapLibError(QKERR_PARAMETER);
    *mode = handle->forceSpeed;
    return TRUE;
}

extern "C" BOOL QKSetReadCDDAMode(QKLibHandle* handle, DWORD on) {
    QK_REQUIRE_HANDLE(handle);
    handle->cddaReadMode = on;
    return TRUE;
}

extern "C" BOOL QKSetTempFolder(QKLibHandle* handle, LPCSTR folder) {
    QK_REQUIRE_HANDLE(handle);
    // A text that does not fit the 272-byte field is refused and the stored folder kept.
    if (folder && std::strlen(folder) >= sizeof(handle->tempFolder)) return MapLibError(QKERR_PARAMETER);
    // Clearing first makes a null folder mean "no folder set". A text of 271 characters still fits
    // together with its terminator.
    handle->tempFolder[0] = '\0';
    if (folder) std::strcpy(handle->tempFolder, folder);
    return TRUE;
}

// The copy carries no length, so the caller's buffer must have room for the longest text
// QKSetTempFolder accepts: 271 characters and the terminator.
extern "C" BOOL QKGetTempFolder(QKLibHandle* handle, LPSTR folder) {
    if (!handle || !folder) return MapLibError(QKERR_PARAMETER);
    std::strcpy(folder, handle->tempFolder);
    return TRUE;
}

extern "C" BOOL QKSetUpdate(QKLibHandle* handle, DWORD on) {
    QK_REQUIRE_HANDLE(handle);
    handle->updateFlag = on;
    return TRUE;
}

extern "C" BOOL QKSetNoSessionClose(QKLibHandle* handle, DWORD on) {
    QK_REQUIRE_HANDLE(handle);
    handle->noSessionClose = on;
    // The flag that the ROM twins set to 1 after working on the reader is reset here, as it is
    // when a medium export picks the writer.
    handle->readerLast = 0;
    return TRUE;
}

extern "C" DWORD QKGetNoSessionClose(QKLibHandle* handle) {
    if (!handle) return MapLibError(QKERR_PARAMETER);
    return handle->noSessionClose;
}

extern "C" BOOL QKSetCueSheetScan(QKLibHandle* handle, DWORD on) {
    QK_REQUIRE_HANDLE(handle);
    handle->cueSheetScan = on;
    return TRUE;
}

extern "C" DWORD QKGetCueSheetScan(QKLibHandle* handle) {
    if (!handle) return MapLibError(QKERR_PARAMETER);
    return handle->cueSheetScan;
}

extern "C" BOOL QKSetCancelEnable(QKLibHandle* handle, DWORD on) {
    QK_REQUIRE_HANDLE(handle);
    handle->cancelEnable = on;
    return TRUE;
}

extern "C" BOOL QKGetCancelEnable(QKLibHandle* handle, DWORD* on) {
    if (!handle || !on) return MapLibError(QKERR_PARAMETER);
    *on = handle->cancelEnable;
    return TRUE;
}

extern "C" BOOL QKSetCustomFlag(QKLibHandle* handle, DWORD flags) {
    QK_REQUIRE_HANDLE(handle);
    handle->customFlags = flags;
    return TRUE;
}

// The two values form a pair and are replaced together; neither is checked.
extern "C" BOOL QKSetWriteInterval(QKLibHandle* handle, DWORD amount, DWORD seconds) {
    QK_REQUIRE_HANDLE(handle);
    handle->writeIntervalAmount = amount;
    handle->writeIntervalSeconds = seconds;
    return TRUE;
}

extern "C" BOOL QKSetSupportFP(QKLibHandle* handle, DWORD on) {
    QK_REQUIRE_HANDLE(handle);
    // The handle keeps the caller's value unchanged, while the writer registry gets it reduced to
    // TRUE or FALSE. The reader registry is not told.
    handle->supportFP = on;
    if (handle->writerRegistry) handle->writerRegistry->SetFixedPacket(on ? TRUE : FALSE);
    return TRUE;
}

extern "C" BOOL QKSetVerifyTimeout(QKLibHandle* handle, DWORD milliseconds) {
    QK_REQUIRE_HANDLE(handle);
    handle->verifyTimeout = milliseconds;
    return TRUE;
}

extern "C" BOOL QKGetVerifyTimeout(QKLibHandle* handle, DWORD* milliseconds) {
    if (!handle || !milliseconds) return MapLibError(QKERR_PARAMETER);
    *milliseconds = handle->verifyTimeout;
    return TRUE;
}

extern "C" BOOL QKSetIncRec(QKLibHandle* handle, DWORD on) {
    // Checked like every other setting: storing through a null handle would crash.
    QK_REQUIRE_HANDLE(handle);
    handle->incrementalRecording = on;
    return TRUE;
}

extern "C" BOOL QKSetDVDVideoLayerMode(QKLibHandle* handle, DWORD mode) {
    // Checked like every other setting: storing through a null handle would crash.
    QK_REQUIRE_HANDLE(handle);
    handle->dvdVideoLayerMode = mode;
    return TRUE;
}

extern "C" BOOL QKSetUdfConfig(QKLibHandle* handle, const DWORD* config) {
    if (!handle || !config) return MapLibError(QKERR_PARAMETER);
    // Only the first word is checked, and before anything is stored. So {3, 7} is taken whole,
    // while {1, 0} is refused and the old pair stays. The default of 255 passes, so a caller can
    // go back to it.
    if (config[0] != 255 && config[0] != 0 && config[0] != 3) return MapLibError(QKERR_PARAMETER);
    handle->udfConfig[0] = config[0];
    handle->udfConfig[1] = config[1];
    return TRUE;
}

extern "C" BOOL QKGetUdfConfig(QKLibHandle* handle, DWORD* config) {
    // A writer must be selected as well, which the setter does not ask for.
    if (!handle || !config || !handle->writer) return MapLibError(QKERR_PARAMETER);
    config[0] = handle->udfConfig[0];
    config[1] = handle->udfConfig[1];
    return TRUE;
}

extern "C" BOOL QKSetCDROMMode(QKLibHandle* handle, DWORD on) {
    QK_REQUIRE_HANDLE(handle);
    if (on) {
        // Switching on twice is refused because the second pass would save the reader as
        // savedWriter and lose the real writer.
        if (handle->cdromMode) return MapLibError(QKERR_PARAMETER);
        handle->savedWriter = handle->writer;
        // From here on, exports that use the writer work on the reader until the mode is switched
        // off.
        handle->writer = handle->reader;
        handle->cdromMode = 1;
    } else {
        if (!handle->cdromMode) return MapLibError(QKERR_PARAMETER);
        handle->writer = handle->savedWriter;
        // Clearing the saved pointer leaves no second reference to the writer once it is back in
        // its own field.
        handle->savedWriter = nullptr;
        handle->cdromMode = 0;
    }
    return TRUE;
}

// ---- Exclusive use of the drives -----------------------------------------------------------

extern "C" BOOL QKGetMutex(QKLibHandle* handle) {
    // The handle holds at most one mutex. Taking a second would overwrite the first, and QKClose
    // could then no longer release it.
    if (!handle || handle->exclusiveMutex) return MapLibError(QKERR_PARAMETER);
    HANDLE mutex = AcquireDriveMutex(kLibraryMutexName, FALSE);
    if (!mutex) return MapLibError(QKERR_OTHER_INSTANCE);
    handle->exclusiveMutex = mutex;
    return TRUE;
}

extern "C" BOOL QKFreeMutex(QKLibHandle* handle) {
    if (!handle || !handle->exclusiveMutex) return MapLibError(QKERR_PARAMETER);
    ReleaseDriveMutex(handle->exclusiveMutex);
    // The null tells QKClose that nothing is left to release and lets QKGetMutex succeed again.
    handle->exclusiveMutex = nullptr;
    return TRUE;
}

// The exports about buses and ATAPI reachability, and the hidden-drive mask.
#include <cstring>

#include "burnengine/api/handle.h"
#include "burnengine/api/lasterror.h"
#include "burnengine/api/qkapi.h"
#include "burnengine/drive/devaccess.h"
#include "burnengine/drive/drivehider.h"
#include "burnengine/drive/driverregistry.h"
#include "burnengine/drive/scsitransport.h"
#include "platform/kernel/system.h"

namespace {

bool NtFamilyFrom5() {
    SystemVersion v = ReportedSystemVersion();
    return v.platform == VER_PLATFORM_WIN32_NT && v.major >= 5;
}

// A temporary ASPI transport's inquiry of one adapter.
DWORD TemporaryAdapterInquiry(BYTE adapter, AdapterInfo* info) {
    CAspiTransport transport;
    SffCommandBlock block;
    DWORD result = transport.InitCommandBlock(&block, LibraryModule());
    if (result != 0) return result;
    block.adapter = adapter;
    return transport.AdapterInquiry(&block, info);
}

}  // namespace

extern "C" BOOL QKIsATAPISupport(QKLibHandle* handle, DWORD* supported) {
    if (!handle || !supported) return MapLibError(QKERR_PARAMETER);
    if (NtFamilyFrom5()) {
        *supported = 1;
        return TRUE;
    }
    *supported = 0;
    if (!handle->writerBusPresent) return TRUE;
    // Reachable when ASPI reports at least as many adapters as the device-access library's
    // highest adapter number.
    const DevAccessLibrary* lib = LoadDevAccessLibrary(LibraryModule());
    BYTE records[32 * 4] = {};
    int count = lib && lib->deviceList ? lib->deviceList(records, 32) : 0;
    int highest = 0;
    for (int i = 0; i < count && i < 32; ++i) highest = records[4 * i + 1] > highest ? records[4 * i + 1] : highest;
    AdapterInfo info;
    if (TemporaryAdapterInquiry(0, &info) == 0 && info.highestAdapter + 1 >= highest) *supported = 1;
    return TRUE;
}

extern "C" BOOL QKGetBusCount(QKLibHandle* handle, DWORD* count) {
    if (!handle || !count) return MapLibError(QKERR_PARAMETER);
    *count = 0;
    if (!handle->writerBusPresent) return TRUE;
    AdapterInfo info;
    if (TemporaryAdapterInquiry(0, &info) == 0) *count = static_cast<DWORD>(info.highestAdapter + 1) + 1;
    return TRUE;
}

extern "C" BOOL QKGetBusName(QKLibHandle* handle, DWORD bus, LPSTR manager, LPSTR adapter) {
    if (!handle || !manager || !adapter) return MapLibError(QKERR_PARAMETER);
    AdapterInfo info = {};
    TemporaryAdapterInquiry(static_cast<BYTE>(bus), &info);
    std::memcpy(manager, info.managerId, sizeof(info.managerId));
    std::memcpy(adapter, info.identifier, sizeof(info.identifier));
    return TRUE;
}

extern "C" BOOL QKCDROMEnableStatus(QKLibHandle* handle, DWORD* mask) {
    if (!handle || !mask) return MapLibError(QKERR_PARAMETER);
    *mask = handle->hiddenDriveMask;
    return TRUE;
}

extern "C" BOOL QKCDROMEnable(QKLibHandle* handle, DWORD letter, DWORD on) {
    if (!handle) return MapLibError(QKERR_PARAMETER);
    // The mask has 32 bits: a larger index would shift past it.
    if (letter > 31 && letter != 255) return MapLibError(QKERR_PARAMETER);
    // Every drive either registry found whose letter is the one asked for (all for 255) is
    // hidden from the system's CD-ROM class or shown again. Letters are those QKGetDriveInq
    // reports, so a drive at A (reported without a letter) is never touched.
    CDriveHider hider(LibraryModule());
    for (CDriverRegistry* registry : {handle->writerRegistry, handle->readerRegistry}) {
        if (!registry) continue;
        for (DWORD n = 1; n <= registry->DeviceCount(); ++n) {
            QKDriveEntry entry;
            if (registry->GetEntry(n, &entry) != 0) continue;
            const char at = hider.GetDriveLetter(entry);
            if (at < 'B' || at > 'Z') continue;
            if (letter != 255 && static_cast<DWORD>(at - 'A') != letter) continue;
            if (on) hider.ShowDrive(entry);
            else hider.HideDrive(entry);
        }
    }
    const DWORD bit = letter == 255 ? 0x80000000u : 1u << letter;
    if (on) handle->hiddenDriveMask &= ~bit;
    else handle->hiddenDriveMask |= bit;
    return TRUE;
}

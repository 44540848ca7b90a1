#include "burnengine/drive/devicebus.h"

#include <cstring>

#include "burnengine/drive/devaccess.h"
#include "burnengine/drive/skincolours.h"
#include "burnengine/write/keystate.h"
#include "drivers/core/utility.h"
#include "platform/kernel/system.h"
#include "platform/registry/privprofile.h"
#include "platform/registry/registry.h"

namespace {

// "allocatecdroms" of the logon settings, read as text.
bool AllocatesCdroms() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return false;
    char value[32] = {};
    DWORD type = 0, size = sizeof(value) - 1;
    bool on = RegQueryValueExA(key, "allocatecdroms", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
                  ERROR_SUCCESS &&
              (type == REG_SZ || type == REG_EXPAND_SZ) && std::strcmp(value, "1") == 0;
    RegCloseKey(key);
    return on;
}

}  // namespace

CDeviceBus::~CDeviceBus() {
    if (active_ && selected_) active_->ReleaseDevice(&block_);
}

void CDeviceBus::SetHostFolder(const std::string& folder) {
    hostFolder_ = folder;
    aspi_.SetHostFolder(folder);
    filterDrv_.SetHostFolder(folder);
}

void CDeviceBus::SetSystemVersion(const SystemVersion& version) {
    version_ = version;
    hasVersion_ = true;
    aspi_.SetSystemVersion(version);
    filterDrv_.SetSystemVersion(version);
}

DWORD CDeviceBus::ChooseTransport(HMODULE libraryModule) {
    libraryModule_ = libraryModule;
    SystemVersion version = hasVersion_ ? version_ : ReportedSystemVersion();
    std::string host = hostFolder_.empty() ? ModuleSibling(nullptr, "") : hostFolder_;
    filterDriver_ = FALSE;
    if (version.platform == VER_PLATFORM_WIN32_NT) {
        if (drvcore::PathExists(ModuleSibling(libraryModule, "cdrvldrv.txt").c_str())) filterDriver_ = TRUE;
        if (version.major < 6 && AllocatesCdroms()) filterDriver_ = TRUE;
        if (CSkinColours::ReadGeneralFlagIn(host, "UseCDRVLDRV") != 0)
            filterDriver_ = TRUE;
    }
    active_ = filterDriver_ ? static_cast<CScsiTransport*>(&filterDrv_) : static_cast<CScsiTransport*>(&aspi_);
    count_ = 0;
    selected_ = 0;
    return active_->InitCommandBlock(&block_, libraryModule);
}

DWORD CDeviceBus::Scan(int lunMode, DWORD adapterMask, const BYTE* address, BOOL removableScan, BOOL recorderTest,
                       BOOL fixedPacket) {
    if (!active_) {
        count_ = 0;
        return 0;
    }
    // The scan probes drives through the bus's block; the selected drive is opened again
    // when it is next selected.
    if (selected_) {
        active_->ReleaseDevice(&block_);
        selected_ = 0;
    }
    // D and C held: a developer's check of which transport scans.
    if (DiagnosticKeyHeld('D') && DiagnosticKeyHeld('C'))
        DiagnosticMessage("Check", filterDriver_ ? "DRV I/F" : "SPTI I/F");
    DWORD count = kMaxBusDevices;
    DWORD result = active_->EnumDevices(&block_, list_, &count, lunMode, adapterMask, address, preProbe_, filter_,
                                        filterData_, removableScan, recorderTest, fixedPacket);
    count_ = result == 0 ? count : 0;
    return count_;
}

DWORD CDeviceBus::Select(DWORD n) {
    if (n > count_) return kErrNotAttached;
    if (!active_) return kErrNotAttached;
    if (selected_) active_->ReleaseDevice(&block_);
    selected_ = n;
    if (n == 0) return 0;
    const QKDriveEntry& entry = list_[n - 1];
    const BYTE address[4] = {entry.adapter, entry.target, entry.lun, entry.deviceNumber};
    return active_->ProbeDevice(&block_, address);
}

DWORD CDeviceBus::GetEntry(DWORD n, QKDriveEntry* entry) const {
    if (n == 0 || n > count_) return kErrNotAttached;
    *entry = list_[n - 1];
    return 0;
}

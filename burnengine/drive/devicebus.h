// The device bus: holds both transports, chooses the active one, scans for drives, keeps the
// list of drives found (at most 26) and the command block of the selected drive.
#pragma once

#include <string>

#include "burnengine/drive/scsitransport.h"

inline constexpr DWORD kMaxBusDevices = 26;

class CDeviceBus {
public:
    CDeviceBus() = default;
    ~CDeviceBus();
    CDeviceBus(const CDeviceBus&) = delete;
    CDeviceBus& operator=(const CDeviceBus&) = delete;

    // The filter-driver transport when "cdrvldrv.txt" lies in the library folder, the
    // system allocates CD-ROMs to the logged-on user (NT before 6) or REVORIVE9.INI asks
    // for it (UseCDRVLDRV); otherwise the ASPI transport. Then attaches the bus's block:
    // 0 or the transport's error.
    DWORD ChooseTransport(HMODULE libraryModule);
    // The registry's filter for the scans.
    void SetDeviceFilter(DeviceFilterFunc filter, void* data) {
        filter_ = filter;
        filterData_ = data;
    }
    // Runs the active transport's scan; the number of drives kept (0 when it failed).
    DWORD Scan(int lunMode, DWORD adapterMask, const BYTE* address, BOOL removableScan, BOOL recorderTest,
               BOOL fixedPacket);
    // Releases the selected drive and probes drive n (1-based; 0 selects none). 1001 when n
    // exceeds the count, else the probe's result.
    DWORD Select(DWORD n);
    DWORD DeviceCount() const { return count_; }
    DWORD SelectedNumber() const { return selected_; }
    // 1001 when n is 0 or exceeds the count.
    DWORD GetEntry(DWORD n, QKDriveEntry* entry) const;
    SffCommandBlock* CommandBlock() { return &block_; }
    CScsiTransport* ActiveTransport() { return active_; }
    BOOL UsesFilterDriver() const { return filterDriver_; }

    // Settings for tests: the host program's folder and the system version, handed to both
    // transports.
    void SetHostFolder(const std::string& folder);
    void SetSystemVersion(const SystemVersion& version);

private:
    SffCommandBlock block_ = {};
    DWORD count_ = 0;
    DWORD selected_ = 0;
    QKDriveEntry list_[kMaxBusDevices] = {};
    PreProbeFunc preProbe_ = nullptr;
    DeviceFilterFunc filter_ = nullptr;
    void* filterData_ = nullptr;
    CAspiTransport aspi_;
    CFilterDrvTransport filterDrv_;
    CScsiTransport* active_ = nullptr;
    BOOL filterDriver_ = FALSE;
    HMODULE libraryModule_ = nullptr;
    std::string hostFolder_;
    SystemVersion version_ = {};
    bool hasVersion_ = false;
};

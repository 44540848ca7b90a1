// The driver registry: which drive drivers exist beside the library, which drive models
// each serves (the model table), which drives the device bus found and which model serves
// each, and which driver is bound to the selected drive. The library handle owns two: the
// recorder registry (reading mode off) and the reader registry (reading mode on).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "burnengine/drive/devicebus.h"
#include "burnengine/drive/driverproxy.h"
#include "platform/base/types.h"

// One supported drive model, 364 bytes; phantomdrive builds records of the same layout.
struct DriveModelRecord {
    char driverPath[270];  // library folder + driver file name
    char vendor[9];
    char product[17];      // compared as a prefix with a drive's INQUIRY product
    int32_t caps1;
    int32_t caps2;
    int32_t caps3;         // 0x400 the generic model, 0x10 fixed-packet capable
    int32_t caps4;
    char media[48];
    int32_t driverClass;
};
static_assert(sizeof(DriveModelRecord) == 364);
static_assert(offsetof(DriveModelRecord, vendor) == 270 && offsetof(DriveModelRecord, product) == 279 &&
              offsetof(DriveModelRecord, caps1) == 296 && offsetof(DriveModelRecord, caps3) == 304 &&
              offsetof(DriveModelRecord, media) == 312 && offsetof(DriveModelRecord, driverClass) == 360);

inline constexpr DWORD kMaxDriveModels = 2000;
inline constexpr DWORD kCapsGenericModel = 0x400;
inline constexpr DWORD kCapsFixedPacket = 0x10;

// Internal codes of the registry.
inline constexpr DWORD kErrRegistryRange = 1001;    // number out of range, or table full
inline constexpr DWORD kErrRegistryMemory = 1003;
inline constexpr DWORD kErrDriverRejected = 1004;   // foreign generation or wrong mode
inline constexpr DWORD kErrDriverLoad = 1005;

class CDriverRegistry {
public:
    // Reads the library's own generation marker (entry 1 of its string table).
    CDriverRegistry(HMODULE libraryModule, BOOL readingMode);
    ~CDriverRegistry();
    CDriverRegistry(const CDriverRegistry&) = delete;
    CDriverRegistry& operator=(const CDriverRegistry&) = delete;

    // Settings for tests: the folder holding the drivers (default: the library's folder,
    // with its trailing separator), the host program's folder (RAMSRC.INI, and the bus's
    // settings) and the system version handed to the bus. A folder or version given after
    // EnumerateDrivers attaches the bus again.
    void SetLibraryFolder(const std::string& folder) { folder_ = folder; }
    DWORD SetHostFolder(const std::string& folder);
    DWORD SetSystemVersion(const SystemVersion& version);

    // Builds the model table, the device bus and the proxy: 0, 1003, or the bus's error.
    DWORD EnumerateDrivers();
    // Loads one driver file from the library folder and appends its models: 0 accepted,
    // 1001 table full, 1004 rejected, 1005 the file does not load.
    DWORD LoadDriverModels(const char* fileName);
    void LoadPhantomDrives();
    void LoadProofList();

    DWORD ModelCount() const { return modelCount_; }
    const DriveModelRecord* Models() const { return models_; }
    // 1001 when n is not between 1 and the model count.
    DWORD GetModel(DWORD n, DriveModelRecord* out) const;
    // Loads model n's driver and binds its operations: 1001 out of range, 1005 load failure.
    DWORD BindDriver(DWORD model);
    DWORD BoundModel() const { return boundModel_; }
    // The model serving kept device n (1-based); 0 when none.
    DWORD MatchedModel(DWORD device) const;

    // Sets the device filter of the registry's mode and scans; the number of devices kept.
    DWORD SearchDevices(int lunMode, DWORD adapterMask, const BYTE* address);
    // 0 deselects; 1 to the device count selects a real drive; beyond: device-less mode.
    DWORD SelectDevice(DWORD n, CDriverProxy** proxy);

    DWORD DeviceCount() const { return bus_ ? bus_->DeviceCount() : 0; }
    DWORD SelectedNumber() const;
    DWORD GetEntry(DWORD n, QKDriveEntry* entry) const;

    void SetRemovableScan(BOOL on) { removableScan_ = on; }
    void SetRecorderTest(BOOL on) { recorderTest_ = on; }
    void SetFixedPacket(BOOL on) { fixedPacket_ = on; }
    BOOL ReadingMode() const { return readingMode_; }
    const std::string& Marker() const { return marker_; }
    const std::string& LibraryFolder() const { return folder_; }
    CDriverProxy* Proxy() { return proxy_; }
    CDeviceBus* Bus() { return bus_; }

private:
    static int DeviceFilter(const QKDriveEntry* entry, int pass, void* data);
    int Filter(const QKDriveEntry& entry, int pass);
    DWORD AttachBus();
    void AppendGenericModel();

    HMODULE libraryModule_;
    BOOL readingMode_;
    std::string marker_;
    std::string folder_;
    std::string hostFolder_;
    SystemVersion version_ = {};
    bool hasVersion_ = false;
    DriveModelRecord* models_ = nullptr;
    DWORD modelCount_ = 0;
    HMODULE boundModule_ = nullptr;
    DWORD boundModel_ = 0;
    DWORD matchList_[kMaxBusDevices] = {};
    DWORD matchCount_ = 0;
    CDeviceBus* bus_ = nullptr;
    CDriverProxy* proxy_ = nullptr;
    BOOL removableScan_ = TRUE;
    BOOL recorderTest_ = FALSE;
    BOOL fixedPacket_ = FALSE;
    bool deviceless_ = false;
    DWORD devicelessNumber_ = 0;
    // RAMSRC.INI product prefixes (reader registry).
    std::vector<std::string> ramProducts_;
};

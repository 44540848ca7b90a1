// Device providers: the one seam between the SCSI pass-through layer and whatever answers
// the command blocks. The Linux provider sends them to /dev/sg* and /dev/sr* through
// SG_IO; plug-in providers (the emulated recorder used by tests, for one) are loaded from
// shared objects named in the drive table and export CreateScsiProvider.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat::scsi {

enum class DataDirection { None, In, Out };

// One command block as a driver built it.
struct Request {
    uint8_t cdb[16] = {};
    uint8_t cdbLength = 0;  // 6 to 16
    DataDirection direction = DataDirection::None;
    uint8_t* data = nullptr;  // caller-owned buffer of `dataLength` bytes
    uint32_t dataLength = 0;
    uint32_t timeoutMs = 60000;
};

// Bus states, in the spirit of Linux SG_IO's host and driver status.
enum class HostStatus : uint8_t {
    Ok = 0,
    NoConnect,    // the device is gone
    BusBusy,
    Timeout,      // the command timed out
    BadTarget,
    Aborted,
    ParityError,
    Error,        // other adapter error
    Reset,
};

// The outcome of one command.
struct Result {
    HostStatus host = HostStatus::Ok;
    uint8_t targetStatus = 0;  // SCSI status byte: 0 GOOD, 2 CHECK CONDITION, 8 BUSY ...
    uint32_t transferred = 0;  // bytes actually moved (less than dataLength on a short transfer)
    uint8_t sense[252] = {};   // fixed-format sense data when targetStatus is 2
    uint8_t senseLength = 0;
};

enum class BusType { Unknown, Atapi, Scsi, Usb, Ieee1394, Sata, Virtual };

// What a device says of itself without a command (from sysfs, or the plug-in's set-up).
struct DeviceInfo {
    std::string id;          // provider-unique name, e.g. "/dev/sr0" or "emu0"
    std::string vendor;      // INQUIRY vendor, 8 characters, trailing blanks trimmed
    std::string product;     // INQUIRY product, 16 characters, trimmed
    std::string revision;    // INQUIRY revision, 4 characters, trimmed
    BusType bus = BusType::Unknown;
    uint32_t maxTransfer = 65536;  // largest data transfer in one command, bytes
    uint8_t hostAdapter = 0;       // address as ASPI and IOCTL_SCSI_GET_ADDRESS report it
    uint8_t pathId = 0;
    uint8_t targetId = 0;
    uint8_t lun = 0;
};

class Device {
public:
    virtual ~Device() = default;
    virtual const DeviceInfo& Info() const = 0;
    // Executes one command block; returns false only when the command could not be
    // sent at all (the result's host status says why). A CHECK CONDITION is a sent
    // command: true with targetStatus 2 and sense data.
    virtual bool Execute(const Request& request, Result& result) = 0;
};

class Provider {
public:
    virtual ~Provider() = default;
    virtual std::string Name() const = 0;
    virtual std::vector<DeviceInfo> Enumerate() = 0;
    virtual std::shared_ptr<Device> Open(const std::string& id) = 0;
};

}  // namespace plat::scsi

// Exported by provider plug-ins. `config` is the text the drive table gives for the
// provider (for the emulated recorder: the path of its set-up file); null on failure.
extern "C" plat::scsi::Provider* CreateScsiProvider(const char* config);
typedef plat::scsi::Provider* (*CreateScsiProviderFn)(const char* config);

// Device providers and optical-drive discovery.
//
// Providers: the built-in Linux provider ("linux"), providers registered in-process
// (tests, the service) and plug-ins listed in "scsi.ini" under the settings root:
//
//   [Providers]
//   emu=/abs/path/libemurecorder.so|text handed to CreateScsiProvider
//   [Options]
//   LinuxDevices=0        ; leave the machine's own drives out (default 1)
//
// A plug-in path that is not absolute is taken relative to the settings root.
//
// Letters: "drives.ini" under the settings root may name a drive with
// `X=device:PROVIDER:ID`; every other device takes the next free letter from D: in order,
// the Linux devices first, then the plug-ins' devices in "scsi.ini" order, then those of
// in-process providers by name. A letter the drive table maps to a folder is never free,
// nor is C:. Finding no drive is not an error.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/scsi/provider.h"

namespace plat::scsi {

struct OpticalDrive {
    char letter = 0;        // 'D' to 'Z' normally; whatever drives.ini names otherwise
    uint8_t number = 0;     // position in letter order: ASPI host adapter and device number
    std::string provider;   // provider name
    DeviceInfo info;
};

// Registers (or replaces) an in-process provider under `name`; null removes it.
void RegisterProvider(const std::string& name, std::shared_ptr<Provider> provider);

// Replaces the built-in Linux provider (tests use one with a fake SG_IO layer); null
// restores the real one.
void SetLinuxProvider(std::shared_ptr<Provider> provider);

// The optical drives in letter order. The list is kept until "drives.ini", "scsi.ini",
// the settings root or the registered providers change, or until RefreshDrives().
std::vector<OpticalDrive> Drives();
void RefreshDrives();

// The drive at a letter (either case); false when the letter is not an optical drive.
bool FindDrive(char letter, OpticalDrive* drive);
// The drive with a device number (its place in letter order).
bool FindDriveByNumber(unsigned number, OpticalDrive* drive);

// The open device of a drive, shared by every caller in the process. Null with the last
// error set (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED ...) when it cannot be opened.
std::shared_ptr<Device> OpenDrive(char letter);
// The same for the drive with a device number, in one look at the configuration (the
// per-command path of the device-access library). *exists tells whether the number names
// a drive at all, so a caller can tell "no such device" from "cannot open".
std::shared_ptr<Device> OpenDriveByNumber(unsigned number, bool* exists);

// The device-setup view of the optical devices: every device of discovery, hidden ones
// included, with the description and location text a device manager shows
// ("Virtual CD/DVD drive (VENDOR PRODUCT)" for a device of the virtual bus, else
// "CD/DVD drive (VENDOR PRODUCT)"; "Bus Number P, Target ID T, LUN L").
struct SetupDevice {
    OpticalDrive drive;
    bool enabled = true;
    std::string description;
    std::string location;
};
std::vector<SetupDevice> SetupDevices();
// Disables (hides) or enables (shows again) a device of the virtual bus, as a device
// manager does: a hidden device leaves Drives() and keeps its letter; no device node is
// touched. ERROR_FILE_NOT_FOUND for an unknown device, ERROR_NOT_SUPPORTED for a device on
// any other bus. The state lasts for the process.
bool SetVirtualDeviceEnabled(const std::string& provider, const std::string& id, bool enabled);
// Why providers or drives were left out at the last discovery (a plug-in that did not
// load, a drive table line naming an unknown provider); for diagnostics.
std::vector<std::string> DiscoveryProblems();

}  // namespace plat::scsi

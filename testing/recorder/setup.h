// The set-up file of the emurecorder plug-in: one or more devices, each with its identity,
// drive profile, loaded medium and scripted faults. An INI-style text:
//
//   # comment
//   [device emu0]
//   vendor = DVDSUITE            product = EMU RECORDER     revision = 1.00
//   serial = EMU0000001          bus = atapi|scsi|usb|sata|1394|virtual
//   max_transfer = 65536         buffer_kb = 2048           progress_steps = 4
//   reads = all | none | cd-rom dvd-rom ...     writes = all | none | cd-r dvd+rw ...
//   cd_write_speeds = 4 8 16     dvd_write_speeds = 2 4 8   bd_write_speeds = 2 4
//   hddvd_write_speeds = 1 2     cd_read_speed = 48         dvd_read_speed = 16 (also bd_, hddvd_)
//   unit_attention = yes|no    cdda_vendor = yes|no (READ CD-DA D8h/D4h)   changer_slots = <n>
//   medium = none | cd-r | cd-rw | dvd-r | dvd-rw | dvd-r-dl | dvd+r | dvd+r-dl | dvd+rw |
//            dvd-ram | bd-r | bd-re | hddvd-r | hddvd-rw | hddvd-r-dl | ddcd-r | cd-rom |
//            dvd-rom | bd-rom | hddvd-rom
//   capacity = <blocks>          image = <.iso loaded as a closed data disc, or a .cue with
//                                its .bin loaded as a closed CD (medium cd-rom unless named)>
//   format = full | quick [<blocks>]   (formatted after loading: full, the drive's own format
//            over the whole disc; quick, a DVD-RW restricted-overwrite area left open)
//   tray = open|closed
//   save_iso = <path>            save_cue = <path; the .bin goes beside it>
//   log_file = <path>
//   busy_after = <opcode hex> <count> <sense k/asc/ascq hex>      (repeatable)
//   fail = <opcode hex> <nth> <sense | timeout | gone> [times]     (repeatable)
//   write_error = <lba> [sense] [always]                           (repeatable)
//   read_error = <lba> [sense] [once]                              (repeatable)
//   mode_page = <hex bytes from the page code on>                  (repeatable)
//   vendor_command = <opcode hex> <hex bytes answered as data-in>  (repeatable)
//
// Relative paths are taken from the set-up file's folder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "testing/recorder/recorder.h"

namespace emurec {

struct DeviceSetup {
    std::string id;
    std::shared_ptr<Drive> drive;
};

// Reads a set-up file and builds its drives. On failure returns false with `error` naming
// the line at fault; nothing is half-built.
bool LoadSetupFile(const std::string& path, std::vector<DeviceSetup>& out, std::string& error);
bool ParseSetupText(const std::string& text, const std::string& baseDir,
                    std::vector<DeviceSetup>& out, std::string& error);

// The plug-in's provider; also usable in process.
class EmuProvider : public plat::scsi::Provider {
public:
    explicit EmuProvider(std::vector<DeviceSetup> devices) : devices_(std::move(devices)) {}
    std::string Name() const override { return "emurecorder"; }
    std::vector<plat::scsi::DeviceInfo> Enumerate() override;
    std::shared_ptr<plat::scsi::Device> Open(const std::string& id) override;
    std::shared_ptr<Drive> FindDrive(const std::string& id) const;

private:
    std::vector<DeviceSetup> devices_;
};

}  // namespace emurec

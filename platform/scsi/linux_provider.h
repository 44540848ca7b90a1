// The Linux device provider: optical drives found in sysfs, reached through SG_IO on
// their device nodes. The system calls sit behind SgPort so tests can play a drive's
// answers without hardware.
#pragma once

#include <scsi/sg.h>

#include <memory>
#include <string>

#include "platform/scsi/provider.h"

namespace plat::scsi {

// The few system calls the provider makes on a device node.
class SgPort {
public:
    virtual ~SgPort() = default;
    // Returns a descriptor or -1 with errno set.
    virtual int Open(const std::string& path, int flags) = 0;
    // SG_IO on the descriptor: 0, or -1 with errno set.
    virtual int Io(int fd, sg_io_hdr_t* header) = 0;
    virtual void Close(int fd) = 0;
};

// The real system calls.
std::shared_ptr<SgPort> SystemSgPort();

// Turns the outcome of one SG_IO call into a Result. `ioResult` and `err` are the ioctl's
// return value and errno; `header` is what the kernel filled in. Returns false when the
// command did not reach the device (the host status says why).
bool MapSgOutcome(int ioResult, int err, const sg_io_hdr_t& header, uint32_t dataLength,
                  Result& result);

// Bus type from the resolved sysfs path of a SCSI device ("/sys/devices/.../usb1/...").
BusType BusTypeFromSysfsPath(const std::string& resolvedPath);

class LinuxProvider : public Provider {
public:
    // `sysRoot` is normally "/sys" and `devRoot` "/dev"; tests point both at a folder.
    explicit LinuxProvider(std::shared_ptr<SgPort> port = SystemSgPort(),
                           std::string sysRoot = "/sys", std::string devRoot = "/dev");
    std::string Name() const override { return "linux"; }
    std::vector<DeviceInfo> Enumerate() override;
    // Opens by id: the device node path as Enumerate gives it ("/dev/sr0").
    std::shared_ptr<Device> Open(const std::string& id) override;

private:
    std::shared_ptr<SgPort> port_;
    std::string sysRoot_;
    std::string devRoot_;
};

}  // namespace plat::scsi

#include "platform/scsi/linux_provider.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace plat::scsi {
namespace {

namespace fs = std::filesystem;

// Linux host (adapter) status values of sg_io_hdr.
constexpr unsigned kDidOk = 0x00, kDidNoConnect = 0x01, kDidBusBusy = 0x02, kDidTimeOut = 0x03,
                   kDidBadTarget = 0x04, kDidAbort = 0x05, kDidParity = 0x06, kDidReset = 0x08,
                   kDidTransportDisrupted = 0x0e, kDidTransportFailfast = 0x0f;
// Linux driver status values (low nibble) and the sense flag.
constexpr unsigned kDriverTimeout = 0x06, kDriverSense = 0x08;

class SystemPort : public SgPort {
public:
    int Open(const std::string& path, int flags) override { return ::open(path.c_str(), flags); }
    int Io(int fd, sg_io_hdr_t* header) override { return ::ioctl(fd, SG_IO, header); }
    void Close(int fd) override { ::close(fd); }
};

std::string ReadLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    if (in) std::getline(in, line);
    return line;
}

std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t'))
        text.pop_back();
    size_t start = 0;
    while (start < text.size() && text[start] == ' ') ++start;
    return text.substr(start);
}

uint32_t ReadNumber(const fs::path& path) {
    std::string text = Trim(ReadLine(path));
    if (text.empty()) return 0;
    char* end = nullptr;
    unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (end == text.c_str()) return 0;
    return value > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

HostStatus HostFromErrno(int err) {
    switch (err) {
    case ENODEV:
    case ENXIO:
    case ENOENT:
    case ENOMEDIUM:
        return HostStatus::NoConnect;
    case ETIMEDOUT:
        return HostStatus::Timeout;
    case EBUSY:
        return HostStatus::BusBusy;
    default:
        return HostStatus::Error;
    }
}

class LinuxDevice : public Device {
public:
    LinuxDevice(std::shared_ptr<SgPort> port, int fd, DeviceInfo info)
        : port_(std::move(port)), fd_(fd), info_(std::move(info)) {}
    ~LinuxDevice() override {
        if (fd_ >= 0) port_->Close(fd_);
    }
    const DeviceInfo& Info() const override { return info_; }

    bool Execute(const Request& request, Result& result) override {
        result = Result{};
        if (request.cdbLength < 6 || request.cdbLength > 16 ||
            (request.dataLength > 0 && request.direction != DataDirection::None && !request.data)) {
            result.host = HostStatus::Error;
            return false;
        }
        sg_io_hdr_t header;
        std::memset(&header, 0, sizeof header);
        uint8_t cdb[16];
        std::memcpy(cdb, request.cdb, sizeof cdb);
        header.interface_id = 'S';
        header.cmd_len = request.cdbLength;
        header.cmdp = cdb;
        uint8_t sense[sizeof result.sense] = {};
        header.mx_sb_len = sizeof sense;
        header.sbp = sense;
        header.timeout = request.timeoutMs ? request.timeoutMs : 60000;
        uint32_t length = request.direction == DataDirection::None ? 0 : request.dataLength;
        header.dxfer_direction = length == 0 ? SG_DXFER_NONE
                                 : request.direction == DataDirection::In ? SG_DXFER_FROM_DEV
                                                                          : SG_DXFER_TO_DEV;
        header.dxfer_len = length;
        header.dxferp = length ? request.data : nullptr;
        int rc = -1, err = 0;
        // An interrupted call is retried a few times; anything else is final.
        for (int attempt = 0; attempt < 3; ++attempt) {
            rc = port_->Io(fd_, &header);
            err = rc < 0 ? errno : 0;
            if (rc == 0 || err != EINTR) break;
        }
        return MapSgOutcome(rc, err, header, length, result);
    }

private:
    std::shared_ptr<SgPort> port_;
    int fd_;
    DeviceInfo info_;
};

}  // namespace

std::shared_ptr<SgPort> SystemSgPort() {
    static std::shared_ptr<SgPort> port = std::make_shared<SystemPort>();
    return port;
}

bool MapSgOutcome(int ioResult, int err, const sg_io_hdr_t& header, uint32_t dataLength,
                  Result& result) {
    result = Result{};
    if (ioResult < 0) {
        result.host = HostFromErrno(err);
        return false;
    }
    switch (header.host_status) {
    case kDidOk: break;
    case kDidNoConnect:
    case kDidTransportFailfast: result.host = HostStatus::NoConnect; break;
    case kDidBusBusy: result.host = HostStatus::BusBusy; break;
    case kDidTimeOut: result.host = HostStatus::Timeout; break;
    case kDidBadTarget: result.host = HostStatus::BadTarget; break;
    case kDidAbort: result.host = HostStatus::Aborted; break;
    case kDidParity: result.host = HostStatus::ParityError; break;
    case kDidReset:
    case kDidTransportDisrupted: result.host = HostStatus::Reset; break;
    default: result.host = HostStatus::Error; break;
    }
    if (result.host == HostStatus::Ok && (header.driver_status & 0x0F) == kDriverTimeout)
        result.host = HostStatus::Timeout;
    if (result.host != HostStatus::Ok) return false;

    result.targetStatus = header.status;
    int resid = header.resid;
    if (resid < 0) resid = 0;
    result.transferred = static_cast<uint32_t>(resid) >= dataLength ? 0 : dataLength - resid;
    size_t senseLength = std::min<size_t>({header.sb_len_wr, header.mx_sb_len, sizeof result.sense});
    if (senseLength > 0 && header.sbp) {
        std::memcpy(result.sense, header.sbp, senseLength);
        result.senseLength = static_cast<uint8_t>(senseLength);
        // Some adapters report the check condition only through the driver's sense flag.
        if (result.targetStatus == 0 && (header.driver_status & kDriverSense)) result.targetStatus = 2;
    }
    return true;
}

BusType BusTypeFromSysfsPath(const std::string& path) {
    auto has = [&](const char* part) { return path.find(part) != std::string::npos; };
    if (has("/usb")) return BusType::Usb;
    if (has("/fw") || has("firewire") || has("ieee1394")) return BusType::Ieee1394;
    if (has("/ata")) return BusType::Atapi;
    if (has("/virtio") || has("/vmbus")) return BusType::Virtual;
    return BusType::Scsi;
}

LinuxProvider::LinuxProvider(std::shared_ptr<SgPort> port, std::string sysRoot, std::string devRoot)
    : port_(std::move(port)), sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot)) {}

std::vector<DeviceInfo> LinuxProvider::Enumerate() {
    std::vector<DeviceInfo> found;
    std::error_code ec;
    fs::path blockDir = fs::path(sysRoot_) / "class" / "block";
    std::vector<std::string> names;
    for (fs::directory_iterator it(blockDir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.size() > 2 && name.compare(0, 2, "sr") == 0 &&
            std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            names.push_back(name);
    }
    // sr0, sr1, ..., sr10 in numeric order, so letters follow the kernel's numbering.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    for (const auto& name : names) {
        fs::path block = blockDir / name;
        fs::path device = block / "device";
        DeviceInfo info;
        info.id = (fs::path(devRoot_) / name).string();
        info.vendor = Trim(ReadLine(device / "vendor"));
        info.product = Trim(ReadLine(device / "model"));
        info.revision = Trim(ReadLine(device / "rev"));
        std::error_code pathError;
        fs::path resolved = fs::canonical(device, pathError);
        std::string real = pathError ? device.string() : resolved.string();
        info.bus = BusTypeFromSysfsPath(real);
        // The device folder is named host:channel:target:lun.
        unsigned h = 0, c = 0, t = 0, l = 0;
        std::string leaf = pathError ? std::string() : resolved.filename().string();
        if (std::sscanf(leaf.c_str(), "%u:%u:%u:%u", &h, &c, &t, &l) == 4) {
            info.hostAdapter = static_cast<uint8_t>(h);
            info.pathId = static_cast<uint8_t>(c);
            info.targetId = static_cast<uint8_t>(t);
            info.lun = static_cast<uint8_t>(l);
        }
        uint32_t kb = ReadNumber(block / "queue" / "max_sectors_kb");
        uint32_t hwKb = ReadNumber(block / "queue" / "max_hw_sectors_kb");
        if (kb == 0 || (hwKb != 0 && hwKb < kb)) kb = hwKb;
        if (kb != 0) info.maxTransfer = kb >= 0x400000 ? 0xFFFFFC00u : kb * 1024;
        found.push_back(std::move(info));
    }
    return found;
}

std::shared_ptr<Device> LinuxProvider::Open(const std::string& id) {
    DeviceInfo info;
    bool known = false;
    for (auto& candidate : Enumerate()) {
        if (candidate.id == id) {
            info = candidate;
            known = true;
            break;
        }
    }
    if (!known) {
        errno = ENOENT;
        return nullptr;
    }
    // Writing commands need a read-write descriptor; a node we may only read still
    // answers the reading commands.
    int fd = port_->Open(id, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = port_->Open(id, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // The generic node of the same device, when the block node is refused.
        std::string name = fs::path(id).filename().string();
        fs::path generic = fs::path(sysRoot_) / "class" / "block" / name / "device" / "scsi_generic";
        std::error_code ec;
        for (fs::directory_iterator it(generic, ec), end; !ec && it != end; it.increment(ec)) {
            std::string sg = (fs::path(devRoot_) / it->path().filename()).string();
            fd = port_->Open(sg, O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) break;
        }
    }
    if (fd < 0) return nullptr;
    return std::make_shared<LinuxDevice>(port_, fd, std::move(info));
}

}  // namespace plat::scsi

// Tests of the SCSI layer: the Linux provider's SG_IO mapping (with a fake system-call
// layer and a fake sysfs), drive discovery and letters, the device objects' pass-through
// and query requests, ASPI and the device-access library.
#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <tuple>

#include "platform/base/settings.h"
#include "platform/base/text.h"
#include "platform/kernel/drivetable.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/iocp.h"
#include "platform/kernel/module.h"
#include "platform/kernel/sync.h"
#include "platform/scsi/aspi.h"
#include "platform/scsi/cdrvlvsd.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/drives.h"
#include "platform/scsi/linux_provider.h"
#include "platform/scsi/ntddscsi.h"
#include "platform/scsi/sense.h"
#include "testing/scripted/scripted_device.h"

namespace fs = std::filesystem;
using namespace plat::scsi;
using scripted::Bytes;
using scripted::ScriptedDevice;
using scripted::ScriptedProvider;

namespace {

constexpr DWORD kRead = 0x80000000u, kWrite = 0x40000000u;

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

HANDLE OpenDevice(const std::wstring& path, DWORD access = kRead | kWrite) {
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

BOOL Ioctl(HANDLE h, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    return DeviceIoControl(h, code, in, inSize, out, outSize, returned, nullptr);
}

// Drive configuration of one test: no Linux drives, the scripted provider registered,
// and a drive table.
class ScsiConfig : public ::testing::Test {
protected:
    void SetUp() override {
        WriteText(plat::SettingsPath("scsi.ini"), "[Options]\nLinuxDevices=0\n");
        provider_ = std::make_shared<ScriptedProvider>();
        device_ = std::make_shared<ScriptedDevice>(ScriptedDevice::DefaultInfo("dev0"));
        provider_->Add(device_);
        RegisterProvider("scripted", provider_);
        SetTable({{L'R', false, {}, "scripted", "dev0"}});
    }
    void TearDown() override {
        RegisterProvider("scripted", nullptr);
        SetLinuxProvider(nullptr);
        std::remove(plat::SettingsPath("scsi.ini").c_str());
        plat::WriteDriveTable({});
        RefreshDrives();
    }
    static void SetTable(const std::vector<plat::DriveMapping>& table) {
        ASSERT_TRUE(plat::WriteDriveTable(table));
        RefreshDrives();
    }
    std::shared_ptr<ScriptedProvider> provider_;
    std::shared_ptr<ScriptedDevice> device_;
};

// --- The Linux provider -------------------------------------------------------------------

struct FakePort : SgPort {
    std::function<int(sg_io_hdr_t*)> answer;
    sg_io_hdr_t seen{};
    std::vector<std::pair<std::string, int>> opens;
    bool refuseWrite = false;
    int Open(const std::string& path, int flags) override {
        opens.push_back({path, flags & O_ACCMODE});
        if (refuseWrite && (flags & O_ACCMODE) == O_RDWR) {
            errno = EACCES;
            return -1;
        }
        return 7;
    }
    int Io(int, sg_io_hdr_t* h) override {
        seen = *h;
        return answer(h);
    }
    void Close(int) override {}
};

// A sysfs with an ATAPI drive (sr0) and a USB one (sr1).
fs::path MakeFakeSys() {
    fs::path root = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / "fakesys";
    fs::remove_all(root);
    struct Drive {
        const char* name;
        const char* devicePath;
        const char* maxKb;
        const char* hwKb;
    } drives[] = {
        {"sr0", "devices/pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0", "512", "120"},
        {"sr1", "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0", "64", ""},
    };
    for (const auto& d : drives) {
        fs::path dev = root / d.devicePath;
        WriteText(dev / "vendor", std::string(d.name) == "sr0" ? "HL-DT-ST\n" : "ASUS    \n");
        WriteText(dev / "model", std::string(d.name) == "sr0" ? "DVDRAM GH24NSD1 \n" : "SDRW-08D2S-U    \n");
        WriteText(dev / "rev", "LG00\n");
        fs::create_directories(dev / "scsi_generic" / (std::string(d.name) == "sr0" ? "sg1" : "sg2"));
        fs::path block = root / "class" / "block" / d.name;
        WriteText(block / "queue" / "max_sectors_kb", std::string(d.maxKb) + "\n");
        if (*d.hwKb) WriteText(block / "queue" / "max_hw_sectors_kb", std::string(d.hwKb) + "\n");
        fs::create_directory_symlink(dev, block / "device");
    }
    WriteText(root / "class" / "block" / "sda" / "queue" / "max_sectors_kb", "1024\n");
    return root;
}

TEST(LinuxProvider, EnumeratesOpticalDrivesFromSysfs) {
    fs::path sys = MakeFakeSys();
    LinuxProvider provider(std::make_shared<FakePort>(), sys.string(), "/dev");
    auto list = provider.Enumerate();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "/dev/sr0");
    EXPECT_EQ(list[0].vendor, "HL-DT-ST");
    EXPECT_EQ(list[0].product, "DVDRAM GH24NSD1");
    EXPECT_EQ(list[0].revision, "LG00");
    EXPECT_EQ(list[0].bus, BusType::Atapi);
    EXPECT_EQ(list[0].maxTransfer, 120u * 1024);  // the smaller of the two limits
    EXPECT_EQ(list[0].hostAdapter, 1);
    EXPECT_EQ(list[1].id, "/dev/sr1");
    EXPECT_EQ(list[1].vendor, "ASUS");
    EXPECT_EQ(list[1].bus, BusType::Usb);
    EXPECT_EQ(list[1].maxTransfer, 64u * 1024);
    EXPECT_EQ(list[1].hostAdapter, 6);
    EXPECT_EQ(BusTypeFromSysfsPath("/sys/devices/platform/host0/target0:0:0/0:0:0:0"), BusType::Scsi);
}

TEST(LinuxProvider, OpensReadWriteThenReadOnly) {
    fs::path sys = MakeFakeSys();
    auto port = std::make_shared<FakePort>();
    LinuxProvider provider(port, sys.string(), "/dev");
    ASSERT_TRUE(provider.Open("/dev/sr0"));
    ASSERT_EQ(port->opens.size(), 1u);
    EXPECT_EQ(port->opens[0].second, O_RDWR);
    port->refuseWrite = true;
    port->opens.clear();
    ASSERT_TRUE(provider.Open("/dev/sr0"));
    ASSERT_EQ(port->opens.size(), 2u);
    EXPECT_EQ(port->opens[1].second, O_RDONLY);
    EXPECT_FALSE(provider.Open("/dev/sr9"));  // not a drive sysfs lists
}

// Each SG_IO outcome: what the provider's Result says and what an ASPI request reports.
struct SgCase {
    const char* name;
    int rc, err;
    uint16_t host, driver;
    uint8_t status, senseBytes;
    int resid;
    bool sent;
    HostStatus hostStatus;
    uint8_t targetStatus;
    uint32_t transferred;
    BYTE srbStatus, haStat;
};

TEST(LinuxProvider, MapsEverySgOutcome) {
    const SgCase cases[] = {
        {"good", 0, 0, 0, 0, 0, 0, 0, true, HostStatus::Ok, 0, 2048, SS_COMP, HASTAT_OK},
        {"short transfer", 0, 0, 0, 0, 0, 0, 1536, true, HostStatus::Ok, 0, 512, SS_ERR, HASTAT_DO_DU},
        {"check condition", 0, 0, 0, 0x08, 2, 18, 2048, true, HostStatus::Ok, 2, 0, SS_ERR, HASTAT_OK},
        {"sense flag only", 0, 0, 0, 0x08, 0, 18, 2048, true, HostStatus::Ok, 2, 0, SS_ERR, HASTAT_OK},
        {"busy", 0, 0, 0, 0, 8, 0, 2048, true, HostStatus::Ok, 8, 0, SS_ERR, HASTAT_OK},
        {"host time-out", 0, 0, 0x03, 0, 0, 0, 2048, false, HostStatus::Timeout, 0, 0, SS_ERR, HASTAT_COMMAND_TIMEOUT},
        {"driver time-out", 0, 0, 0, 0x06, 0, 0, 2048, false, HostStatus::Timeout, 0, 0, SS_ERR, HASTAT_COMMAND_TIMEOUT},
        {"no connect", 0, 0, 0x01, 0, 0, 0, 2048, false, HostStatus::NoConnect, 0, 0, SS_ERR, HASTAT_SEL_TO},
        {"device vanished", -1, ENODEV, 0, 0, 0, 0, 0, false, HostStatus::NoConnect, 0, 0, SS_ERR, HASTAT_SEL_TO},
        {"bus reset", 0, 0, 0x08, 0, 0, 0, 2048, false, HostStatus::Reset, 0, 0, SS_ERR, HASTAT_BUS_RESET},
        {"parity", 0, 0, 0x06, 0, 0, 0, 2048, false, HostStatus::ParityError, 0, 0, SS_ERR, HASTAT_PARITY_ERROR},
        {"aborted", 0, 0, 0x05, 0, 0, 0, 2048, false, HostStatus::Aborted, 0, 0, SS_ABORTED, HASTAT_OK},
        {"ioctl refused", -1, EINVAL, 0, 0, 0, 0, 0, false, HostStatus::Error, 0, 0, SS_ERR, HASTAT_PHASE_ERR},
    };
    fs::path sys = MakeFakeSys();
    auto port = std::make_shared<FakePort>();
    LinuxProvider provider(port, sys.string(), "/dev");
    auto device = provider.Open("/dev/sr0");
    ASSERT_TRUE(device);
    const uint8_t sense[18] = {0x70, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0x05};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        port->answer = [&](sg_io_hdr_t* h) {
            if (c.rc < 0) {
                errno = c.err;
                return -1;
            }
            h->host_status = c.host;
            h->driver_status = c.driver;
            h->status = c.status;
            h->resid = c.resid;
            h->sb_len_wr = c.senseBytes;
            std::memcpy(h->sbp, sense, c.senseBytes);
            return 0;
        };
        uint8_t buffer[2048];
        Request request;
        request.cdb[0] = 0x28;
        request.cdb[8] = 1;
        request.cdbLength = 10;
        request.direction = DataDirection::In;
        request.data = buffer;
        request.dataLength = sizeof buffer;
        request.timeoutMs = 5000;
        Result result;
        EXPECT_EQ(device->Execute(request, result), c.sent);
        EXPECT_EQ(result.host, c.hostStatus);
        EXPECT_EQ(result.targetStatus, c.targetStatus);
        EXPECT_EQ(result.transferred, c.transferred);
        EXPECT_EQ(result.senseLength, c.senseBytes);
        if (c.rc == 0) {
            EXPECT_EQ(port->seen.interface_id, 'S');
            EXPECT_EQ(port->seen.dxfer_direction, SG_DXFER_FROM_DEV);
            EXPECT_EQ(port->seen.dxfer_len, 2048u);
            EXPECT_EQ(port->seen.cmd_len, 10);
            EXPECT_EQ(port->seen.mx_sb_len, 252);
            EXPECT_EQ(port->seen.timeout, 5000u);
        }

        SRB_ExecSCSICmd srb{};
        srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
        srb.SRB_Flags = SRB_DIR_IN | SRB_ENABLE_RESIDUAL_COUNT;
        srb.SRB_BufLen = sizeof buffer;
        srb.SRB_BufPointer = buffer;
        srb.SRB_SenseLen = SENSE_LEN;
        srb.SRB_CDBLen = 10;
        srb.CDBByte[0] = 0x28;
        EXPECT_EQ(AspiExecute(*device, &srb), c.srbStatus);
        EXPECT_EQ(srb.SRB_Status, c.srbStatus);
        EXPECT_EQ(srb.SRB_HaStat, c.haStat);
        EXPECT_EQ(srb.SRB_TargStat, c.targetStatus);
        if (c.targetStatus == 2) {
            EXPECT_EQ(0, std::memcmp(srb.SenseArea, sense, SENSE_LEN));
        }
        if (c.sent) {
            EXPECT_EQ(srb.SRB_BufLen, 2048u - c.transferred);  // the residual count
        }
    }
}

// --- Discovery ----------------------------------------------------------------------------

TEST(Discovery, ThisMachineDoesNotFail) {
    RefreshDrives();
    auto drives = Drives();
    for (const auto& d : drives) {
        EXPECT_GE(d.letter, 'D');
        EXPECT_EQ(d.provider, "linux");
    }
    DWORD info = AspiSupportInfo();
    if (drives.empty()) {
        EXPECT_EQ(info, static_cast<DWORD>(SS_NO_ADAPTERS) << 8);
        EXPECT_EQ(OpenDevice(L"\\\\.\\D:"), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    } else {
        EXPECT_EQ(info, (static_cast<DWORD>(SS_COMP) << 8) | drives.size());
    }
}

TEST_F(ScsiConfig, LettersFollowTheTableThenFreeLettersInOrder) {
    fs::path sys = MakeFakeSys();
    SetLinuxProvider(std::make_shared<LinuxProvider>(std::make_shared<FakePort>(), sys.string(), "/dev"));
    WriteText(plat::SettingsPath("scsi.ini"), "");
    for (const char* id : {"a", "b", "c"})
        provider_->Add(std::make_shared<ScriptedDevice>(ScriptedDevice::DefaultInfo(id)));
    SetTable({{L'D', true, "/tmp", {}, {}},
              {L'F', false, {}, "scripted", "b"},
              {L'Q', false, {}, "nosuch", "x"}});
    auto drives = Drives();
    std::string got;
    for (const auto& d : drives) got += std::string(1, d.letter) + "=" + d.provider + ":" + d.info.id + " ";
    // D is a folder, F is named, Q names a missing provider; the Linux drives come first.
    EXPECT_EQ(got, "E=linux:/dev/sr0 F=scripted:b G=linux:/dev/sr1 H=scripted:dev0 I=scripted:a J=scripted:c ");
    for (size_t i = 0; i < drives.size(); ++i) EXPECT_EQ(drives[i].number, i);
    EXPECT_FALSE(DiscoveryProblems().empty());

    // The drive table shows the discovered letters, and GetDriveType calls them CD-ROMs.
    plat::DriveMapping mapping;
    ASSERT_TRUE(plat::FindDriveMapping(L'G', mapping));
    EXPECT_EQ(mapping.deviceId, "/dev/sr1");
    EXPECT_EQ(GetDriveTypeA("G:\\"), static_cast<UINT>(DRIVE_CDROM));
    EXPECT_EQ(GetDriveTypeA("F:\\"), static_cast<UINT>(DRIVE_CDROM));
    EXPECT_EQ(GetDriveTypeA("Q:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
    EXPECT_EQ(GetDriveTypeA("D:\\"), static_cast<UINT>(DRIVE_FIXED));
}

TEST_F(ScsiConfig, PluginProvidersLoadFromScsiIni) {
    RegisterProvider("scripted", nullptr);
    WriteText(plat::SettingsPath("scsi.ini"),
              "[Options]\nLinuxDevices=0\n[Providers]\nplug=" SCSI_TEST_PLUGIN "|x0,x1\n"
              "broken=/nonexistent/plugin.so|\n");
    SetTable({{L'M', false, {}, "plug", "x1"}});
    auto drives = Drives();
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].letter, 'D');
    EXPECT_EQ(drives[0].info.id, "x0");
    EXPECT_EQ(drives[1].letter, 'M');
    EXPECT_EQ(drives[1].provider, "plug");
    auto problems = DiscoveryProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("broken"), std::string::npos);

    // A command reaches the plug-in's device.
    auto device = OpenDrive('M');
    ASSERT_TRUE(device);
    Request request;
    request.cdbLength = 6;
    Result result;
    EXPECT_TRUE(device->Execute(request, result));
    EXPECT_EQ(result.targetStatus, 0);
}

// A provider that looks at the drive table while it enumerates does not lock itself out.
TEST_F(ScsiConfig, ProviderMayReadTheDriveTableWhileEnumerating) {
    struct Curious : ScriptedProvider {
        size_t seen = 99;
        std::vector<DeviceInfo> Enumerate() override {
            seen = plat::GetDriveMappings().size();
            return ScriptedProvider::Enumerate();
        }
    };
    auto curious = std::make_shared<Curious>();
    curious->Add(std::make_shared<ScriptedDevice>(ScriptedDevice::DefaultInfo("c0")));
    RegisterProvider("curious", curious);
    auto drives = Drives();
    EXPECT_EQ(drives.size(), 2u);
    EXPECT_NE(curious->seen, 99u);
    RegisterProvider("curious", nullptr);
}

// --- Device objects ------------------------------------------------------------------------

const Bytes kInquiryCdb = {0x12, 0, 0, 0, 36, 0};

Bytes InquiryReply() {
    Bytes r(36, ' ');
    r[0] = 5;
    r[1] = 0x80;
    r[2] = 0;
    r[3] = 2;
    r[4] = 31;
    r[5] = r[6] = r[7] = 0;
    std::memcpy(&r[8], "SCRIPTED", 8);
    return r;
}

// A buffered pass-through record with its sense area and data after it.
struct SptBuffer {
    SCSI_PASS_THROUGH spt;
    uint8_t sense[32];
    uint8_t data[4096];
};

SptBuffer MakeSpt(const Bytes& cdb, UCHAR dataIn, ULONG length) {
    SptBuffer b{};
    b.spt.Length = sizeof(SCSI_PASS_THROUGH);
    b.spt.CdbLength = static_cast<UCHAR>(cdb.size());
    std::memcpy(b.spt.Cdb, cdb.data(), cdb.size());
    b.spt.DataIn = dataIn;
    b.spt.DataTransferLength = length;
    b.spt.TimeOutValue = 10;
    b.spt.SenseInfoLength = sizeof b.sense;
    b.spt.SenseInfoOffset = offsetof(SptBuffer, sense);
    b.spt.DataBufferOffset = offsetof(SptBuffer, data);
    return b;
}

TEST_F(ScsiConfig, PassThroughCarriesCommandsDataAndSense) {
    const Bytes sector(2048, 0x5A);
    device_->Expect(kInquiryCdb).Reply(InquiryReply());
    device_->Expect({0x2A, 0, 0, 0, 0, 16, 0, 0, 1, 0}).DataOut(sector);
    device_->Expect({0x00, 0, 0, 0, 0, 0}).Sense(0x02, 0x3A, 0x00);
    device_->Expect({0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}).Reply(Bytes(512, 0x11));  // short
    device_->Expect({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Reply({0, 0, 0x10, 0, 0, 0, 8, 0});

    HANDLE h = OpenDevice(L"\\\\.\\R:");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD returned = 0;

    SptBuffer b = MakeSpt(kInquiryCdb, SCSI_IOCTL_DATA_IN, 36);
    ASSERT_TRUE(Ioctl(h, IOCTL_SCSI_PASS_THROUGH, &b, sizeof b, &b, sizeof b, &returned));
    EXPECT_EQ(b.spt.ScsiStatus, 0);
    EXPECT_EQ(b.spt.DataTransferLength, 36u);
    EXPECT_EQ(b.spt.SenseInfoLength, 0);
    EXPECT_EQ(returned, offsetof(SptBuffer, data) + 36);
    EXPECT_EQ(0, std::memcmp(b.data + 8, "SCRIPTED", 8));

    b = MakeSpt({0x2A, 0, 0, 0, 0, 16, 0, 0, 1, 0}, SCSI_IOCTL_DATA_OUT, 2048);
    std::memcpy(b.data, sector.data(), sector.size());
    ASSERT_TRUE(Ioctl(h, IOCTL_SCSI_PASS_THROUGH, &b, sizeof b, &b, sizeof b, &returned));
    EXPECT_EQ(b.spt.ScsiStatus, 0);
    EXPECT_EQ(b.spt.DataTransferLength, 2048u);

    // A check condition is a completed request whose record carries the sense data.
    b = MakeSpt({0x00, 0, 0, 0, 0, 0}, SCSI_IOCTL_DATA_UNSPECIFIED, 0);
    ASSERT_TRUE(Ioctl(h, IOCTL_SCSI_PASS_THROUGH, &b, sizeof b, &b, sizeof b, &returned));
    EXPECT_EQ(b.spt.ScsiStatus, 2);
    EXPECT_EQ(b.spt.SenseInfoLength, 18);
    EXPECT_EQ(plat::scsi::SenseKey(b.sense), 0x02);
    EXPECT_EQ(plat::scsi::SenseAsc(b.sense), 0x3A);

    // A short transfer succeeds with the length actually moved.
    b = MakeSpt({0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, SCSI_IOCTL_DATA_IN, 2048);
    ASSERT_TRUE(Ioctl(h, IOCTL_SCSI_PASS_THROUGH, &b, sizeof b, &b, sizeof b, &returned));
    EXPECT_EQ(b.spt.DataTransferLength, 512u);
    EXPECT_EQ(returned, offsetof(SptBuffer, data) + 512);

    // The direct form: the data stays in the caller's own buffer.
    struct {
        SCSI_PASS_THROUGH_DIRECT sptd;
        uint8_t sense[32];
    } d{};
    uint8_t capacity[8] = {};
    d.sptd.Length = sizeof d.sptd;
    d.sptd.CdbLength = 10;
    d.sptd.Cdb[0] = 0x25;
    d.sptd.DataIn = SCSI_IOCTL_DATA_IN;
    d.sptd.DataTransferLength = sizeof capacity;
    d.sptd.DataBuffer = capacity;
    d.sptd.SenseInfoLength = sizeof d.sense;
    d.sptd.SenseInfoOffset = offsetof(decltype(d), sense);
    ASSERT_TRUE(Ioctl(h, IOCTL_SCSI_PASS_THROUGH_DIRECT, &d, sizeof d, &d, sizeof d, &returned));
    EXPECT_EQ(d.sptd.DataTransferLength, 8u);
    EXPECT_EQ(capacity[2], 0x10);
    EXPECT_EQ(capacity[6], 8);

    EXPECT_TRUE(device_->Done()) << device_->Report();
    CloseHandle(h);
}

// A device that notes the thread each command runs on.
struct ThreadNotingDevice : Device {
    DeviceInfo info = ScriptedDevice::DefaultInfo("t0");
    std::mutex lock;
    std::thread::id ranOn;
    const DeviceInfo& Info() const override { return info; }
    bool Execute(const Request&, Result& result) override {
        std::lock_guard<std::mutex> g(lock);
        ranOn = std::this_thread::get_id();
        result = Result{};
        return true;
    }
};

struct OneDeviceProvider : Provider {
    std::shared_ptr<ThreadNotingDevice> device = std::make_shared<ThreadNotingDevice>();
    std::string Name() const override { return "noting"; }
    std::vector<DeviceInfo> Enumerate() override { return {device->info}; }
    std::shared_ptr<Device> Open(const std::string&) override { return device; }
};

// An overlapped pass-through on a handle tied to a completion port runs off the caller's
// thread: the call is pending, the packet comes with the handle's key and the record's
// event is set. Without a port it finishes at once on the caller's thread.
TEST_F(ScsiConfig, OverlappedPassThroughOnAPortRunsOffTheCallersThread) {
    auto provider = std::make_shared<OneDeviceProvider>();
    RegisterProvider("noting", provider);
    SetTable({{L'T', false, {}, "noting", "t0"}});
    struct {
        SCSI_PASS_THROUGH_DIRECT sptd;
        uint8_t sense[32];
    } d{};
    d.sptd.Length = sizeof d.sptd;
    d.sptd.CdbLength = 6;
    d.sptd.DataIn = SCSI_IOCTL_DATA_IN;
    d.sptd.SenseInfoLength = sizeof d.sense;
    d.sptd.SenseInfoOffset = offsetof(decltype(d), sense);
    for (bool tied : {true, false}) {
        HANDLE h = CreateFileW(L"\\\\.\\T:", kRead | kWrite, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        HANDLE port = tied ? CreateIoCompletionPort(h, nullptr, 9, 0) : nullptr;
        if (tied) {
            ASSERT_NE(port, nullptr);
        }
        OVERLAPPED ov{};
        ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD returned = 0;
        BOOL ok = DeviceIoControl(h, IOCTL_SCSI_PASS_THROUGH_DIRECT, &d, sizeof d, &d, sizeof d, &returned, &ov);
        if (tied) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
            DWORD bytes = 0;
            ULONG_PTR key = 0;
            OVERLAPPED* done = nullptr;
            ASSERT_TRUE(GetQueuedCompletionStatus(port, &bytes, &key, &done, 10000));
            EXPECT_EQ(key, 9u);
            EXPECT_EQ(done, &ov);
            EXPECT_EQ(bytes, sizeof d.sptd);
        } else {
            EXPECT_TRUE(ok);
        }
        EXPECT_EQ(WaitForSingleObject(ov.hEvent, 10000), WAIT_OBJECT_0);
        EXPECT_EQ(ov.Internal, 0u);
        std::lock_guard<std::mutex> g(provider->device->lock);
        EXPECT_EQ(provider->device->ranOn != std::this_thread::get_id(), tied);
        CloseHandle(ov.hEvent);
        CloseHandle(h);
        if (port) CloseHandle(port);
    }
    RegisterProvider("noting", nullptr);
}

TEST_F(ScsiConfig, MalformedPassThroughRecordsAreRejected) {
    device_->FailTestOnMismatch(false);
    HANDLE h = OpenDevice(L"\\\\.\\R:");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    struct Case {
        const char* name;
        std::function<void(SptBuffer&)> spoil;
        DWORD inSize, outSize;
    };
    const DWORD full = sizeof(SptBuffer);
    const Case cases[] = {
        {"cdb longer than 16", [](SptBuffer& b) { b.spt.CdbLength = 17; }, full, full},
        {"empty cdb", [](SptBuffer& b) { b.spt.CdbLength = 0; }, full, full},
        {"wrong record length", [](SptBuffer& b) { b.spt.Length = 44; }, full, full},
        {"bad direction", [](SptBuffer& b) { b.spt.DataIn = 3; }, full, full},
        {"data beyond the buffer", [](SptBuffer& b) { b.spt.DataBufferOffset = full - 10; }, full, full},
        {"data offset huge", [](SptBuffer& b) { b.spt.DataBufferOffset = ~ULONG_PTR(0) - 4; }, full, full},
        {"data inside the record", [](SptBuffer& b) { b.spt.DataBufferOffset = 8; }, full, full},
        {"sense beyond the buffer", [](SptBuffer& b) { b.spt.SenseInfoOffset = full - 4; }, full, full},
        {"sense offset wraps", [](SptBuffer& b) { b.spt.SenseInfoOffset = 0xFFFFFFF0u; }, full, full},
        {"sense too long", [](SptBuffer& b) { b.spt.SenseInfoLength = 255; }, full, 200},
        {"more than the drive moves", [](SptBuffer& b) { b.spt.DataTransferLength = 65537; }, full, full},
        {"input shorter than the record", [](SptBuffer&) {}, sizeof(SCSI_PASS_THROUGH) - 1, full},
        {"output shorter than the data", [](SptBuffer&) {}, full, offsetof(SptBuffer, data) + 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SptBuffer b = MakeSpt(kInquiryCdb, SCSI_IOCTL_DATA_IN, 36 + 200);
        c.spoil(b);
        SptBuffer before = b;
        SetLastError(0);
        DWORD returned = 99;
        EXPECT_FALSE(Ioctl(h, IOCTL_SCSI_PASS_THROUGH, &b, c.inSize, &b, c.outSize, &returned));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(returned, 0u);
        EXPECT_EQ(0, std::memcmp(&before, &b, sizeof b));  // nothing written back
    }
    SCSI_PASS_THROUGH_DIRECT d{};
    d.Length = sizeof d;
    d.CdbLength = 6;
    d.DataIn = SCSI_IOCTL_DATA_IN;
    d.DataTransferLength = 36;  // but no buffer
    EXPECT_FALSE(Ioctl(h, IOCTL_SCSI_PASS_THROUGH_DIRECT, &d, sizeof d, &d, sizeof d, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(device_->Log().empty());  // nothing reached the drive
    CloseHandle(h);

    // Pass-through needs a handle opened for reading and writing.
    HANDLE readOnly = OpenDevice(L"\\\\.\\R:", kRead);
    ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);
    SptBuffer b = MakeSpt(kInquiryCdb, SCSI_IOCTL_DATA_IN, 36);
    EXPECT_FALSE(Ioctl(readOnly, IOCTL_SCSI_PASS_THROUGH, &b, sizeof b, &b, sizeof b, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(readOnly);
}

TEST_F(ScsiConfig, PassThroughReportsAVanishedDrive) {
    device_->Expect({0x00, 0, 0, 0, 0, 0}).Host(HostStatus::NoConnect);
    device_->Expect({0x00, 0, 0, 0, 0, 0}).Host(HostStatus::Timeout);
    HANDLE h = OpenDevice(L"\\\\.\\R:");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SptBuffer b = MakeSpt({0, 0, 0, 0, 0, 0}, SCSI_IOCTL_DATA_UNSPECIFIED, 0);
    EXPECT_FALSE(Ioctl(h, IOCTL_SCSI_PASS_THROUGH, &b, sizeof b, &b, sizeof b, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_FALSE(Ioctl(h, IOCTL_SCSI_PASS_THROUGH, &b, sizeof b, &b, sizeof b, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SEM_TIMEOUT));
    CloseHandle(h);
}

TEST_F(ScsiConfig, QueriesDescribeTheDrive) {
    HANDLE h = OpenDevice(L"\\\\.\\R:", kRead);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD returned = 0;

    SCSI_ADDRESS address{};
    ASSERT_TRUE(Ioctl(h, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &address, sizeof address, &returned));
    EXPECT_EQ(address.Length, sizeof address);
    EXPECT_EQ(address.PortNumber, 0);

    IO_SCSI_CAPABILITIES caps{};
    ASSERT_TRUE(Ioctl(h, IOCTL_SCSI_GET_CAPABILITIES, nullptr, 0, &caps, sizeof caps, &returned));
    EXPECT_EQ(caps.MaximumTransferLength, 65536u);

    uint8_t inquiry[256] = {};
    ASSERT_TRUE(Ioctl(h, IOCTL_SCSI_GET_INQUIRY_DATA, nullptr, 0, inquiry, sizeof inquiry, &returned));
    auto* bus = reinterpret_cast<SCSI_ADAPTER_BUS_INFO*>(inquiry);
    ASSERT_EQ(bus->NumberOfBuses, 1);
    auto* unit = reinterpret_cast<SCSI_INQUIRY_DATA*>(inquiry + bus->BusData[0].InquiryDataOffset);
    EXPECT_EQ(unit->InquiryDataLength, 36u);
    EXPECT_EQ(unit->InquiryData[0], 5);
    EXPECT_EQ(0, std::memcmp(unit->InquiryData + 8, "SCRIPTEDTEST RECORDER   1.00", 28));
    EXPECT_FALSE(Ioctl(h, IOCTL_SCSI_GET_INQUIRY_DATA, nullptr, 0, inquiry, 20, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    STORAGE_PROPERTY_QUERY query{StorageDeviceProperty, PropertyStandardQuery, {0}};
    uint8_t reply[4096] = {};
    ASSERT_TRUE(Ioctl(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, reply, sizeof reply, &returned));
    auto* device = reinterpret_cast<STORAGE_DEVICE_DESCRIPTOR*>(reply);
    EXPECT_EQ(device->BusType, BusTypeAtapi);
    EXPECT_EQ(device->Size, returned);
    EXPECT_STREQ(reinterpret_cast<char*>(reply + device->VendorIdOffset), "SCRIPTED");
    EXPECT_STREQ(reinterpret_cast<char*>(reply + device->ProductIdOffset), "TEST RECORDER   ");
    // A buffer of only the header learns the size of the whole.
    STORAGE_DESCRIPTOR_HEADER header{};
    ASSERT_TRUE(Ioctl(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &header, sizeof header, &returned));
    EXPECT_EQ(returned, sizeof header);
    EXPECT_EQ(header.Size, device->Size);

    query.PropertyId = StorageAdapterProperty;
    STORAGE_ADAPTER_DESCRIPTOR adapter{};
    ASSERT_TRUE(Ioctl(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &adapter, sizeof adapter, &returned));
    EXPECT_EQ(adapter.BusType, BusTypeAtapi);
    EXPECT_EQ(adapter.MaximumTransferLength, 65536u);

    for (DWORD code : {FSCTL_LOCK_VOLUME, FSCTL_DISMOUNT_VOLUME, FSCTL_UNLOCK_VOLUME, IOCTL_STORAGE_MEDIA_REMOVAL})
        EXPECT_TRUE(Ioctl(h, code, nullptr, 0, nullptr, 0, &returned)) << code;
    EXPECT_FALSE(Ioctl(h, 0x12345678, nullptr, 0, nullptr, 0, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    EXPECT_TRUE(device_->Log().empty());  // none of it needed a command
    CloseHandle(h);
}

TEST_F(ScsiConfig, DeviceNamesOpenTheirDrives) {
    for (const wchar_t* path : {L"\\\\.\\r:", L"\\\\.\\CdRom0", L"\\\\.\\Scsi0:"}) {
        HANDLE h = OpenDevice(path);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << plat::WideToUtf8(path);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    for (const wchar_t* path : {L"\\\\.\\DUDUR", L"\\\\.\\MKERAM", L"\\\\.\\CdRom1", L"\\\\.\\Scsi1:",
                                L"\\\\.\\E:", L"\\\\.\\C:"}) {
        SetLastError(0);
        EXPECT_EQ(OpenDevice(path), INVALID_HANDLE_VALUE) << plat::WideToUtf8(path);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << plat::WideToUtf8(path);
    }
}

// --- ASPI ---------------------------------------------------------------------------------

TEST_F(ScsiConfig, AspiExecutesWithEventNotificationAndPosting) {
    HMODULE aspi = LoadLibraryA("WNASPI32.DLL");
    ASSERT_TRUE(aspi);
    auto support = reinterpret_cast<GETASPI32SUPPORTINFO>(GetProcAddress(aspi, "GetASPI32SupportInfo"));
    auto send = reinterpret_cast<SENDASPI32COMMAND>(GetProcAddress(aspi, "SendASPI32Command"));
    ASSERT_TRUE(support && send);
    EXPECT_EQ(support(), (static_cast<DWORD>(SS_COMP) << 8) | 1);

    SRB_HAInquiry ha{};
    ha.SRB_Cmd = SC_HA_INQUIRY;
    EXPECT_EQ(send(reinterpret_cast<LPSRB>(&ha)), static_cast<DWORD>(SS_COMP));
    EXPECT_EQ(ha.HA_Count, 1);
    EXPECT_EQ(0, std::memcmp(ha.HA_Identifier, "atapi", 5));

    SRB_GDEVBlock type{};
    type.SRB_Cmd = SC_GET_DEV_TYPE;
    EXPECT_EQ(send(reinterpret_cast<LPSRB>(&type)), static_cast<DWORD>(SS_COMP));
    EXPECT_EQ(type.SRB_DeviceType, DTYPE_CDROM);
    type.SRB_Target = 1;
    EXPECT_EQ(send(reinterpret_cast<LPSRB>(&type)), static_cast<DWORD>(SS_NO_DEVICE));
    type.SRB_HaId = 1;
    EXPECT_EQ(send(reinterpret_cast<LPSRB>(&type)), static_cast<DWORD>(SS_INVALID_HA));

    device_->Expect(kInquiryCdb).Reply(InquiryReply());
    device_->Expect({0x00, 0, 0, 0, 0, 0}).Sense(0x06, 0x28, 0x00);

    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(event);
    uint8_t data[36] = {};
    SRB_ExecSCSICmd srb{};
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_Flags = SRB_DIR_IN | SRB_EVENT_NOTIFY;
    srb.SRB_BufLen = sizeof data;
    srb.SRB_BufPointer = data;
    srb.SRB_SenseLen = SENSE_LEN;
    srb.SRB_CDBLen = 6;
    std::memcpy(srb.CDBByte, kInquiryCdb.data(), 6);
    srb.SRB_PostProc = event;
    DWORD status = send(reinterpret_cast<LPSRB>(&srb));
    EXPECT_TRUE(status == SS_COMP || status == SS_PENDING);
    EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(srb.SRB_Status, SS_COMP);
    EXPECT_EQ(0, std::memcmp(data + 8, "SCRIPTED", 8));
    CloseHandle(event);

    static SRB_ExecSCSICmd* posted;
    posted = nullptr;
    SRB_ExecSCSICmd tur{};
    tur.SRB_Cmd = SC_EXEC_SCSI_CMD;
    tur.SRB_Flags = SRB_POSTING;
    tur.SRB_SenseLen = SENSE_LEN;
    tur.SRB_CDBLen = 6;
    ASPI_POSTPROC post = [](SRB_ExecSCSICmd* done) { posted = done; };
    tur.SRB_PostProc = reinterpret_cast<void*>(post);
    EXPECT_EQ(send(reinterpret_cast<LPSRB>(&tur)), static_cast<DWORD>(SS_ERR));
    EXPECT_EQ(posted, &tur);
    EXPECT_EQ(tur.SRB_TargStat, STATUS_CHKCOND);
    EXPECT_EQ(plat::scsi::SenseKeyByte(tur.SenseArea), 0x06);
    EXPECT_EQ(plat::scsi::SenseAsc(tur.SenseArea), 0x28);

    // Requests that cannot be taken in.
    SRB_ExecSCSICmd bad{};
    bad.SRB_Cmd = SC_EXEC_SCSI_CMD;
    bad.SRB_CDBLen = 17;
    EXPECT_EQ(send(reinterpret_cast<LPSRB>(&bad)), static_cast<DWORD>(SS_INVALID_SRB));
    bad.SRB_CDBLen = 6;
    bad.SRB_Flags = SRB_DIR_IN;
    bad.SRB_BufLen = 36;  // without a buffer
    EXPECT_EQ(send(reinterpret_cast<LPSRB>(&bad)), static_cast<DWORD>(SS_INVALID_SRB));
    uint8_t big[16];
    bad.SRB_BufPointer = big;
    bad.SRB_BufLen = 65536 + 1;
    EXPECT_EQ(send(reinterpret_cast<LPSRB>(&bad)), static_cast<DWORD>(SS_BUFFER_TOO_BIG));
    bad.SRB_Cmd = 0x42;
    EXPECT_EQ(send(reinterpret_cast<LPSRB>(&bad)), static_cast<DWORD>(SS_INVALID_CMD));
    EXPECT_EQ(send(nullptr), static_cast<DWORD>(SS_INVALID_SRB));
    EXPECT_TRUE(device_->Done()) << device_->Report();
    FreeLibrary(aspi);
}

TEST_F(ScsiConfig, DeviceAccessLibraryByOrdinal) {
    HMODULE lib = LoadLibraryA("cdrvlvsd.dll");
    ASSERT_TRUE(lib);
    auto list = reinterpret_cast<int (*)(BYTE*, int)>(GetProcAddress(lib, MAKEINTRESOURCEA(5)));
    auto letterOf = reinterpret_cast<int (*)(BYTE)>(GetProcAddress(lib, MAKEINTRESOURCEA(9)));
    auto open = reinterpret_cast<int (*)(BYTE)>(GetProcAddress(lib, MAKEINTRESOURCEA(6)));
    auto exec = reinterpret_cast<int (*)(BYTE, SRB_ExecSCSICmd*)>(GetProcAddress(lib, MAKEINTRESOURCEA(7)));
    auto execByLetter = reinterpret_cast<int (*)(SRB_ExecSCSICmd*)>(GetProcAddress(lib, MAKEINTRESOURCEA(11)));
    auto driverService = reinterpret_cast<int (*)()>(GetProcAddress(lib, MAKEINTRESOURCEA(14)));
    ASSERT_TRUE(list && letterOf && open && exec && execByLetter && driverService);

    BYTE records[32 * 4] = {};
    ASSERT_EQ(list(records, 32), 1);
    EXPECT_EQ(records[0], 'R');
    EXPECT_EQ(letterOf(0), 'R');
    EXPECT_EQ(letterOf(1), 0);
    EXPECT_EQ(open(0), 1);
    EXPECT_EQ(open(5), 0);
    EXPECT_EQ(driverService(), 0);

    device_->Expect({0x00, 0, 0, 0, 0, 0});
    device_->Expect({0x00, 0, 0, 0, 0, 0}).Sense(0x02, 0x04, 0x01);
    SRB_ExecSCSICmd srb{};
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_SenseLen = SENSE_LEN;
    srb.SRB_CDBLen = 6;
    EXPECT_EQ(exec(0, &srb), SS_COMP);
    srb.SRB_Lun = 'R';  // by letter
    EXPECT_EQ(execByLetter(&srb), SS_ERR);
    EXPECT_EQ(srb.SRB_TargStat, STATUS_CHKCOND);
    EXPECT_EQ(plat::scsi::SenseAsc(srb.SenseArea), 0x04);
    srb.SRB_Lun = 'S';
    EXPECT_EQ(execByLetter(&srb), SS_NO_DEVICE);
    EXPECT_EQ(exec(3, &srb), SS_NO_DEVICE);
    EXPECT_TRUE(device_->Done()) << device_->Report();
    FreeLibrary(lib);
}

// --- The scripted device ----------------------------------------------------------------

TEST(ScriptedDevice, ReportsAnUnexpectedCommandAndRefusesIt) {
    ScriptedDevice device;
    device.Expect({0x12, 0, 0, 0, 36, 0}).Reply(InquiryReply());
    device.Expect({0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}).Mask({0xFF, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0}).DataOut({1, 2, 3});
    device.Expect({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0});

    uint8_t buffer[36];
    Request inquiry;
    inquiry.cdb[0] = 0x1A;  // MODE SENSE where INQUIRY was expected
    inquiry.cdbLength = 6;
    inquiry.direction = DataDirection::In;
    inquiry.data = buffer;
    inquiry.dataLength = sizeof buffer;
    Result result;
    EXPECT_NONFATAL_FAILURE(EXPECT_TRUE(device.Execute(inquiry, result)), "expected 12 00 00 00 24 00, got 1A");
    EXPECT_EQ(result.targetStatus, 2);
    EXPECT_EQ(plat::scsi::SenseKeyByte(result.sense), 0x05);  // ILLEGAL REQUEST
    EXPECT_EQ(plat::scsi::SenseAsc(result.sense), 0x20);
    EXPECT_TRUE(device.Mismatched());
    EXPECT_FALSE(device.Done());

    // The script stays where it was: the right command still gets its answer.
    device.FailTestOnMismatch(false);
    inquiry.cdb[0] = 0x12;
    inquiry.cdb[4] = 36;
    EXPECT_TRUE(device.Execute(inquiry, result));
    EXPECT_EQ(result.targetStatus, 0);
    EXPECT_EQ(result.transferred, 36u);

    // The masked write matches any address, but its data out is checked.
    uint8_t out[3] = {1, 2, 4};
    Request write;
    const uint8_t cdb[10] = {0x2A, 0, 0, 0, 0x12, 0x34, 0, 0, 1, 0};
    std::memcpy(write.cdb, cdb, 10);
    write.cdbLength = 10;
    write.direction = DataDirection::Out;
    write.data = out;
    write.dataLength = 3;
    EXPECT_TRUE(device.Execute(write, result));
    EXPECT_EQ(result.targetStatus, 2);
    out[2] = 3;
    EXPECT_TRUE(device.Execute(write, result));
    EXPECT_EQ(result.targetStatus, 0);
    EXPECT_NE(device.FirstMismatch().find("got 1A"), std::string::npos);  // the first one is kept
    EXPECT_NE(device.Report().find("not sent: 35"), std::string::npos);
    EXPECT_EQ(device.Log().size(), 4u);
}

// A step for any command, answered by a function: commands of every length and opcode take
// it in turn (the function sees each and fills data, sense or a host failure), and the step
// after it takes over once its count is used up.
TEST(ScriptedDevice, AnyCommandAnsweredByAFunction) {
    ScriptedDevice device;
    std::vector<uint8_t> seen;
    device.ExpectAny().Times(3).Answer([&](const Request& request, Result& result) {
        seen.push_back(request.cdb[0]);
        if (request.cdb[0] == 0x00) {
            result.host = plat::scsi::HostStatus::Timeout;
        } else if (request.cdb[0] == 0x43) {
            result.targetStatus = 2;
            result.senseLength = plat::scsi::kFixedSenseLength;
            plat::scsi::PutFixedSense(result.sense, 0x03, 0x11, 0x00);
        } else {
            std::memset(request.data, 0x5A, request.dataLength);
            result.transferred = request.dataLength;
        }
    });
    device.ExpectAny().Reply({1, 2});
    uint8_t buffer[8] = {};
    auto command = [&](std::initializer_list<uint8_t> cdb) {
        Request r;
        std::copy(cdb.begin(), cdb.end(), r.cdb);
        r.cdbLength = static_cast<uint8_t>(cdb.size());
        r.direction = DataDirection::In;
        r.data = buffer;
        r.dataLength = sizeof buffer;
        Result result;
        const bool sent = device.Execute(r, result);
        return std::make_pair(sent, result);
    };
    auto [sent, result] = command({0x12, 0, 0, 0, 8, 0});
    EXPECT_TRUE(sent);
    EXPECT_EQ(result.transferred, 8u);
    EXPECT_EQ(buffer[7], 0x5A);
    std::tie(sent, result) = command({0x43, 0, 0, 0, 0, 0, 0, 0, 8, 0});
    EXPECT_TRUE(sent);
    EXPECT_EQ(result.targetStatus, 2);
    EXPECT_EQ(plat::scsi::SenseAsc(result.sense), 0x11);
    std::tie(sent, result) = command({0x00, 0, 0, 0, 0, 0});
    EXPECT_FALSE(sent);
    EXPECT_EQ(result.host, plat::scsi::HostStatus::Timeout);
    std::tie(sent, result) = command({0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0});
    EXPECT_TRUE(sent);
    EXPECT_EQ(result.transferred, 2u);
    EXPECT_EQ(buffer[1], 2);
    EXPECT_EQ(seen, (std::vector<uint8_t>{0x12, 0x43, 0x00}));
    EXPECT_TRUE(device.Done()) << device.Report();
}

}  // namespace

// A device of the virtual bus is hidden and shown as a device manager disables and enables
// it; the others keep their letters meanwhile, and a real bus's device cannot be hidden.
TEST_F(ScsiConfig, VirtualBusDeviceHiddenAndShown) {
    DeviceInfo virtualInfo = ScriptedDevice::DefaultInfo("v0");
    virtualInfo.bus = BusType::Virtual;
    virtualInfo.targetId = 3;
    provider_->Add(std::make_shared<ScriptedDevice>(virtualInfo));
    provider_->Add(std::make_shared<ScriptedDevice>(ScriptedDevice::DefaultInfo("dev1")));
    RefreshDrives();
    auto letters = [] {
        std::string got;
        for (const auto& d : Drives()) got += std::string(1, d.letter) + "=" + d.info.id + " ";
        return got;
    };
    ASSERT_EQ(letters(), "D=v0 E=dev1 R=dev0 ");
    auto devices = SetupDevices();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].description.rfind("Virtual CD/DVD drive (", 0), 0u) << devices[0].description;
    EXPECT_EQ(devices[0].location, "Bus Number 0, Target ID 3, LUN 0");
    EXPECT_EQ(devices[1].description.find("Virtual"), std::string::npos);

    ASSERT_TRUE(SetVirtualDeviceEnabled("scripted", "v0", false));
    EXPECT_EQ(letters(), "E=dev1 R=dev0 ");
    EXPECT_FALSE(FindDrive('D', nullptr));
    EXPECT_FALSE(SetupDevices()[0].enabled);
    ASSERT_TRUE(SetVirtualDeviceEnabled("scripted", "v0", true));
    EXPECT_EQ(letters(), "D=v0 E=dev1 R=dev0 ");

    EXPECT_FALSE(SetVirtualDeviceEnabled("scripted", "dev1", false));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_FALSE(SetVirtualDeviceEnabled("scripted", "nothing", false));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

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

#include "platform/base/settings.h"
#include "platform/kernel/drivetable.h"
#include "platform/kernel/module.h"
#include "platform/scsi/aspi.h"
#include "platform/scsi/cdrvlvsd.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/drives.h"
#include "platform/scsi/linux_provider.h"
#include "platform/scsi/ntddscsi.h"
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

// Opens a device path the way CreateFile does for the device namespace.
HANDLE OpenDevice(const std::wstring& path, DWORD access = kRead | kWrite) {
    plat::DeviceOpener opener = plat::FindDeviceOpener(path);
    if (!opener) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return opener(plat::DeviceOpenRequest{path, access, 3, 3, 0});
}

BOOL Ioctl(HANDLE h, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    auto object = plat::LookupHandleAs<plat::IoObject>(h);
    if (!object) return FALSE;
    return object->IoControl(code, in, inSize, out, outSize, returned, nullptr);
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
        if (c.sent) EXPECT_EQ(srb.SRB_BufLen, 2048u - c.transferred);  // the residual count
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

}  // namespace

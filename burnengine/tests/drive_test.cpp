// The drive layer against the emulated recorder: discovery through each transport path,
// command form, recorder test, INQUIRY overrides, commands with sense data; the judgement
// of ASPI-format results; drive hiding; exclusive use across processes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "burnengine/api/handle.h"
#include "burnengine/api/lasterror.h"
#include "burnengine/api/qkapi.h"
#include "burnengine/drive/devicebus.h"
#include "burnengine/drive/drivehider.h"
#include "drivers/core/drivemutex.h"
#include "burnengine/drive/servicectl.h"
#include "platform/scsi/sense.h"
#include "testing/test_support.h"
#include "drivers/core/scsicmd.h"
#include "platform/kernel/module.h"
#include "platform/kernel/system.h"
#include "platform/scsi/aspi.h"
#include "platform/scsi/drives.h"
#include "testing/scripted/scripted_device.h"

namespace fs = std::filesystem;

namespace {

// Five drives: an ATAPI recorder, a SCSI recorder, a SATA reader, a USB flash disk and a
// USB recorder, at E: to I:.
class EmulatedDrives : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string root = TestRoot();
        host_ = root + "/host";
        fs::create_directories(host_);
        WriteText(root + "/emu/recorders.ini",
                  "[device emu0]\nvendor = DVDSUITE\nproduct = EMU RECORDER\nrevision = 1.00\nbus = atapi\n"
                  "medium = none\nunit_attention = no\n"
                  "[device emu1]\nvendor = SCSIVEND\nproduct = SCSI RECORDER\nbus = scsi\nunit_attention = no\n"
                  "[device emu2]\nvendor = READER\nproduct = SATA READER\nbus = sata\nwrites = none\n"
                  "unit_attention = no\n"
                  "[device emu3]\nvendor = GENERIC\nproduct = USB Flash Disk\nbus = usb\nunit_attention = no\n"
                  "[device emu4]\nvendor = USBVEND\nproduct = USB RECORDER\nbus = usb\nunit_attention = no\n");
        WriteText(root + "/scsi.ini", "[Options]\nLinuxDevices=0\n[Providers]\nemu=" EMURECORDER_PLUGIN "|" + root +
                                          "/emu/recorders.ini\n");
        WriteText(root + "/drives.ini",
                  "[Drives]\nE=device:emu:emu0\nF=device:emu:emu1\nG=device:emu:emu2\nH=device:emu:emu3\n"
                  "I=device:emu:emu4\n");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove(TestRoot() + "/drives.ini", ec);
        fs::remove(TestRoot() + "/scsi.ini", ec);
        fs::remove_all(host_, ec);
    }
    std::string HostFolder() const { return WinPath(host_) + "\\"; }

    std::string host_;
};

struct FilterLog {
    std::vector<std::string> passOne;
};

// Keeps nothing by name, so only the recorder test keeps a drive.
int RejectByName(const QKDriveEntry* entry, int pass, void* data) {
    if (pass == 1) static_cast<FilterLog*>(data)->passOne.push_back(entry->product);
    return 0;
}

std::string Trimmed(const char* text) {
    std::string s(text);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

struct PathCase {
    const char* name;
    SystemVersion version;
    bool filterDriver;  // asks for the device-access library's transport
    bool service;       // the library's folder holds the service's controller library
    bool deviceInquiry; // INQUIRY data from the system (UseDeviceInq)
    // Drives the recorder test keeps (products), and the command form of E: to I:.
    std::vector<std::string> recorders;
    DWORD forms[5];
};

class TransportPaths : public EmulatedDrives, public ::testing::WithParamInterface<PathCase> {};

TEST_P(TransportPaths, DiscoveryFormsRecordersAndSense) {
    const PathCase& c = GetParam();
    WriteText(host_ + "/REVORIVE9.INI", std::string("[General]\nUseCDRVLDRV=") + (c.filterDriver ? "1" : "0") +
                                            "\nUseDeviceInq=" + (c.deviceInquiry ? "1" : "0") + "\n");
    HMODULE library = LibraryModule();
    if (c.service) {
        library = LoadLibraryA(FAKE_DEVSERVICECTL);
        ASSERT_NE(library, nullptr);
        EXPECT_TRUE(IsDevServiceRunning(library));
    }
    CDeviceBus bus;
    bus.SetHostFolder(HostFolder());
    bus.SetSystemVersion(c.version);
    ASSERT_EQ(bus.ChooseTransport(library), 0u);
    EXPECT_EQ(bus.UsesFilterDriver(), c.filterDriver ? TRUE : FALSE);

    // Without a filter every drive is kept, with its identity from INQUIRY.
    ASSERT_EQ(bus.Scan(0, 0xFFFF, nullptr, TRUE, TRUE, FALSE), 5u);
    const char* products[] = {"EMU RECORDER", "SCSI RECORDER", "SATA READER", "USB Flash Disk", "USB RECORDER"};
    CDriveHider hider(LibraryModule());
    hider.SetSystemVersion(c.version);
    for (DWORD n = 1; n <= 5; ++n) {
        QKDriveEntry entry;
        ASSERT_EQ(bus.GetEntry(n, &entry), 0u);
        EXPECT_EQ(Trimmed(entry.product), products[n - 1]) << n;
        EXPECT_EQ(entry.deviceType, 5);
        ASSERT_EQ(bus.Select(n), 0u) << n;
        EXPECT_EQ(bus.CommandBlock()->scsiBus, c.forms[n - 1]) << products[n - 1];
        EXPECT_EQ(hider.GetDriveLetter(entry), static_cast<char>('D' + n)) << n;
    }
    QKDriveEntry first;
    bus.GetEntry(1, &first);
    EXPECT_EQ(std::string(first.vendor), "DVDSUITE");
    EXPECT_EQ(std::string(first.revision), "1.00");
    EXPECT_EQ(hider.FormatDriveName(first, TRUE), "(E:) DVDSUITE EMU RECORDER     1.00");
    EXPECT_EQ(bus.GetEntry(6, &first), kErrNotAttached);
    EXPECT_EQ(bus.Select(6), kErrNotAttached);

    // Commands run through the selected drive; a failure brings its sense data back.
    ASSERT_EQ(bus.Select(1), 0u);
    SffCommandBlock* block = bus.CommandBlock();
    EXPECT_EQ(ScsiTestUnitReady(block), kErrCheckCondition) << "no medium";
    EXPECT_EQ(block->senseValid, 1);
    EXPECT_EQ(block->status, 2);
    EXPECT_EQ(plat::scsi::SenseKey(block->senseBuffer), 2);
    EXPECT_EQ(plat::scsi::SenseAsc(block->senseBuffer), 0x3A);
    BYTE page[40] = {};
    EXPECT_EQ(ScsiModeSense10(block, 0x2A, sizeof(page), page), 0u);
    EXPECT_EQ(block->senseValid, 0) << "cleared before each command";
    EXPECT_EQ(page[8] & 0x3F, 0x2A);
    ScsiCmdSetup(block, &g_ScsiCommandTable[kCmdTestUnitReady]);
    block->cdb[0] = 0xFF;  // no such command
    EXPECT_EQ(ScsiCmdExecute(block), kErrCheckCondition);
    EXPECT_EQ(plat::scsi::SenseKey(block->senseBuffer), 5);
    if (!c.service) {
        // A request the ASPI layer refuses never signals its event: it fails at once
        // instead of waiting for ever.
        ScsiCmdSetup(block, &g_ScsiCommandTable[kCmdTestUnitReady]);
        block->cdbLength = 0;
        EXPECT_EQ(ScsiCmdExecute(block), kErrTransport);
        EXPECT_EQ(block->adapterStatus, static_cast<DWORD>(SS_INVALID_SRB));
    }

    // With a filter that keeps nothing by name, the recorder test decides; it is never
    // made for a USB flash disk nor for a drive of SCSI form.
    FilterLog log;
    bus.SetDeviceFilter(RejectByName, &log);
    DWORD kept = bus.Scan(0, 0xFFFF, nullptr, TRUE, TRUE, FALSE);
    EXPECT_EQ(log.passOne.size(), kept);
    std::vector<std::string> found;
    for (DWORD n = 1; n <= kept; ++n) {
        QKDriveEntry entry;
        bus.GetEntry(n, &entry);
        found.push_back(Trimmed(entry.product));
    }
    EXPECT_EQ(found, c.recorders);
    EXPECT_EQ(bus.Scan(0, 0xFFFF, nullptr, TRUE, FALSE, FALSE), 0u) << "no recorder test, nothing kept";
    if (c.service) FreeLibrary(library);
}

const PathCase kPathCases[] = {
    // Windows XP with the device-access library: the storage bus decides the form, so the
    // ATAPI, SATA and USB drives take ATAPI forms and the USB recorder is found.
    {"DeviceAccessLibrary", {VER_PLATFORM_WIN32_NT, 5, 1}, true, false, false, {"EMU RECORDER", "USB RECORDER"},
     {0, 1, 0, 0, 0}},
    // Windows XP through the device-access service's controller, drives by letter; with
    // UseDeviceInq the identity comes from the system and no MODE SENSE test is made.
    {"Service", {VER_PLATFORM_WIN32_NT, 5, 1}, false, true, false, {"EMU RECORDER", "USB RECORDER"}, {0, 1, 0, 0, 0}},
    {"ServiceDeviceInquiry", {VER_PLATFORM_WIN32_NT, 5, 1}, false, true, true, {"EMU RECORDER", "USB RECORDER"},
     {0, 1, 0, 0, 0}},
    // Windows NT 4 and 98 through ASPI: the adapter name decides ("atapi" drives), else the
    // MODE SENSE test.
    {"AspiNt4", {VER_PLATFORM_WIN32_NT, 4, 0}, false, false, false, {"EMU RECORDER"}, {0, 1, 0, 1, 1}},
    {"Aspi98", {VER_PLATFORM_WIN32_WINDOWS, 4, 10}, false, false, false, {"EMU RECORDER"}, {0, 1, 0, 1, 1}},
};
INSTANTIATE_TEST_SUITE_P(Drives, TransportPaths, ::testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EmulatedDrives, InquiryIniOverridesIdentity) {
    WriteText(host_ + "/REVORIVE9.INI", "[General]\nUseCDRVLDRV=1\n");
    WriteText(host_ + "/Inquiry.ini", "[Inquiry]\nVenderID=ABC\nProductID=A PRODUCT NAME THAT IS LONG\n");
    CDeviceBus bus;
    bus.SetHostFolder(HostFolder());
    ASSERT_EQ(bus.ChooseTransport(LibraryModule()), 0u);
    ASSERT_EQ(bus.Scan(0, 0xFFFF, nullptr, TRUE, TRUE, FALSE), 5u);
    QKDriveEntry entry;
    ASSERT_EQ(bus.GetEntry(1, &entry), 0u);
    EXPECT_EQ(std::string(entry.vendor), "ABC     ");
    EXPECT_EQ(std::string(entry.product), "A PRODUCT NAME T");
    EXPECT_EQ(std::string(entry.revision), "1.00") << "no Revision key: the drive's own";
}

TEST_F(EmulatedDrives, OneAddressAndTheAdapterMask) {
    WriteText(host_ + "/REVORIVE9.INI", "[General]\nUseCDRVLDRV=1\n");
    CDeviceBus bus;
    bus.SetHostFolder(HostFolder());
    ASSERT_EQ(bus.ChooseTransport(LibraryModule()), 0u);
    const BYTE third[3] = {2, 0, 0};
    ASSERT_EQ(bus.Scan(0, 0, third, TRUE, TRUE, FALSE), 1u);
    QKDriveEntry entry;
    bus.GetEntry(1, &entry);
    EXPECT_EQ(Trimmed(entry.product), "SATA READER");
    EXPECT_EQ(bus.Scan(0, 0x11, nullptr, TRUE, TRUE, FALSE), 2u) << "adapters 0 and 4";
    bus.GetEntry(2, &entry);
    EXPECT_EQ(Trimmed(entry.product), "USB RECORDER");
    // LUNs 1 to 7 do not exist behind the device-access library.
    EXPECT_EQ(bus.Scan(1, 0x01, nullptr, TRUE, TRUE, FALSE), 1u);
}

// From Windows 2000 on, without the filter driver, commands go through the device-access
// service's controller; a library whose folder holds no controller library finds none, so
// nothing answers and nothing is found.
TEST_F(EmulatedDrives, ServicePathWithoutControllerFails) {
    HMODULE library = LoadLibraryA(FAKE_DRIVER_FOLDER "/good.drv");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(IsDevServiceRunning(library), FALSE);
    CDeviceBus bus;
    bus.SetHostFolder(HostFolder());
    ASSERT_EQ(bus.ChooseTransport(library), 0u);
    EXPECT_FALSE(bus.UsesFilterDriver());
    EXPECT_EQ(bus.Scan(0, 0xFFFF, nullptr, TRUE, TRUE, FALSE), 0u);

    CAspiTransport transport;
    SffCommandBlock block;
    ASSERT_EQ(transport.InitCommandBlock(&block, library), 0u);
    const BYTE letterE[4] = {0, 0, 'E', 0};
    EXPECT_EQ(transport.ProbeDevice(&block, letterE), kErrTransport);
    EXPECT_EQ(block.attached & 2, 0);
    EXPECT_EQ(ScsiTestUnitReady(&block), kErrTransport);

    SffCommandBlock detached = {};
    EXPECT_EQ(transport.ProbeDevice(&detached, letterE), kErrNotAttached);
    DWORD count = 26;
    QKDriveEntry list[26];
    EXPECT_EQ(transport.EnumDevices(&detached, list, &count, 0, 0xFFFF, nullptr, nullptr, nullptr, nullptr, 0, 0, 0),
              kErrNotAttached);
    FreeLibrary(library);
}

// Through the service's controller the drive's status decides: BUSY, and a CHECK
// CONDITION that carries no sense data, fail with 1102 like any status but GOOD; GOOD
// brings the data in.
TEST(ServiceTransport, DriveStatusDecidesTheOutcome) {
    WriteText(TestRoot() + "/scsi.ini", "[Options]\nLinuxDevices=0\n");
    auto provider = std::make_shared<scripted::ScriptedProvider>();
    auto device = std::make_shared<scripted::ScriptedDevice>(scripted::ScriptedDevice::DefaultInfo("st0"));
    device->FailTestOnMismatch(false);
    device->Expect({0x00, 0, 0, 0, 0, 0}).Status(8);
    device->Expect({0x00, 0, 0, 0, 0, 0}).Status(2);
    device->Expect({0x12, 0, 0, 0, 8, 0}).Reply({5, 0x80, 0, 2, 31, 0, 0, 0});
    provider->Add(device);
    plat::scsi::RegisterProvider("statustest", provider);
    WriteText(TestRoot() + "/drives.ini", "[Drives]\nS=device:statustest:st0\n");
    plat::scsi::RefreshDrives();
    HMODULE library = LoadLibraryA(FAKE_DEVSERVICECTL);
    ASSERT_NE(library, nullptr);
    {
        CAspiTransport transport;
        transport.SetHostFolder(TestRoot() + "/");
        SffCommandBlock block;
        ASSERT_EQ(transport.InitCommandBlock(&block, library), 0u);
        block.lun = 'S';
        ASSERT_EQ(transport.OpenTarget(&block), 0u);
        struct Case {
            const char* name;
            DWORD result;
            BYTE status;
        } cases[] = {{"busy", kErrCheckCondition, 8}, {"check condition, no sense", kErrCheckCondition, 2}};
        for (const auto& c : cases) {
            ScsiCmdSetup(&block, &g_ScsiCommandTable[kCmdTestUnitReady]);
            EXPECT_EQ(transport.ExecuteCommand(&block), c.result) << c.name;
            EXPECT_EQ(block.status, c.status) << c.name;
            EXPECT_EQ(block.senseValid, 1) << c.name;
        }
        BYTE inquiry[8] = {};
        ScsiCmdSetupData(&block, &g_ScsiCommandTable[kCmdInquiry], inquiry, sizeof(inquiry));
        block.cdb[4] = sizeof(inquiry);
        EXPECT_EQ(transport.ExecuteCommand(&block), 0u);
        EXPECT_EQ(inquiry[4], 31);
        EXPECT_EQ(block.status, 0);
        transport.CloseTarget(&block);
    }
    FreeLibrary(library);
    EXPECT_TRUE(device->Done()) << device->Report();
    plat::scsi::RegisterProvider("statustest", nullptr);
    std::remove((TestRoot() + "/drives.ini").c_str());
    std::remove((TestRoot() + "/scsi.ini").c_str());
    plat::scsi::RefreshDrives();
}

// ---- Judging ASPI-format results ----------------------------------------------------------

class JudgingTransport : public CAspiTransport {
public:
    explicit JudgingTransport(DWORD platform) { version_ = {platform, platform == VER_PLATFORM_WIN32_NT ? 5u : 4u, 0}; }
    using CScsiTransport::JudgeRequest;
};

TEST(TransportResults, RequestOutcomesGiveCodes) {
    struct Case {
        const char* name;
        DWORD platform;
        BYTE opcode, requestStatus, adapterStatus, targetStatus, senseKey;
        DWORD result;
        BYTE senseValid;
        WORD errorClass;
        DWORD transportStatus;
    } cases[] = {
        {"good", VER_PLATFORM_WIN32_NT, 0x00, SS_COMP, 0, 0, 0, 0, 0, 0, 0},
        {"check condition", VER_PLATFORM_WIN32_NT, 0x00, SS_ERR, 0, 2, 6, kErrCheckCondition, 1, 2, 0},
        {"busy without sense", VER_PLATFORM_WIN32_NT, 0x00, SS_ERR, 0, 8, 0, kErrCheckCondition, 1, 8, 0},
        {"target status, completed, key 0", VER_PLATFORM_WIN32_NT, 0x00, SS_COMP, 0, 2, 0, 0, 0, 0, 0},
        {"selection time-out", VER_PLATFORM_WIN32_NT, 0x28, SS_ERR, HASTAT_SEL_TO, 0, 0, kErrTransport, 0, 0, 0x11},
        {"under-run MODE SENSE(10) NT", VER_PLATFORM_WIN32_NT, 0x5A, SS_ERR, HASTAT_DO_DU, 0, 0, 0, 0, 0, 0x12},
        {"under-run MODE SENSE(10) 98", VER_PLATFORM_WIN32_WINDOWS, 0x5A, SS_ERR, HASTAT_DO_DU, 0, 0, kErrTransport,
         0, 0, 0x12},
        {"under-run READ", VER_PLATFORM_WIN32_NT, 0x28, SS_ERR, HASTAT_DO_DU, 0, 0, kErrTransport, 0, 0, 0x12},
        {"refused request", VER_PLATFORM_WIN32_NT, 0x00, SS_INVALID_SRB, 0, 0, 0, kErrTransport, 0, 0, 0xE0},
        {"completed with sense", VER_PLATFORM_WIN32_NT, 0x00, SS_COMP, 0, 0, 3, kErrCheckCondition, 1, 2, 0},
        // RECOVERED ERROR: the drive carried the command out.
        {"recovered error", VER_PLATFORM_WIN32_NT, 0x2A, SS_ERR, 0, 2, 1, 0, 0, 0, 0},
        {"completed, recovered", VER_PLATFORM_WIN32_NT, 0x28, SS_COMP, 0, 0, 1, 0, 0, 0, 0},
        {"recovered but the bus failed", VER_PLATFORM_WIN32_NT, 0x28, SS_ERR, HASTAT_SEL_TO, 2, 1,
         kErrCheckCondition, 1, 2, 0},
    };
    for (const auto& c : cases) {
        JudgingTransport transport(c.platform);
        SffCommandBlock block = {};
        block.senseData = block.senseBuffer;
        block.senseLength = 14;
        block.cdb[0] = c.opcode;
        block.cdb[2] = 0x2A;
        BYTE reply[16] = {};
        reply[8] = 0x2A;
        block.data = reply;
        block.byteCount = sizeof(reply);
        SRB_ExecSCSICmd request = {};
        request.SRB_Status = c.requestStatus;
        request.SRB_HaStat = c.adapterStatus;
        request.SRB_TargStat = c.targetStatus;
        request.SRB_SenseLen = 14;
        request.SenseArea[0] = 0x70;
        request.SenseArea[2] = c.senseKey;
        request.SenseArea[12] = 0x29;
        EXPECT_EQ(transport.JudgeRequest(&block, &request), c.result) << c.name;
        EXPECT_EQ(block.senseValid, c.senseValid) << c.name;
        EXPECT_EQ(block.status, c.errorClass) << c.name;
        EXPECT_EQ(block.adapterStatus, c.transportStatus) << c.name;
        if (c.senseValid) {
            EXPECT_EQ(plat::scsi::SenseAsc(block.senseBuffer), 0x29) << c.name;
        }
    }
}

TEST(TransportResults, ShortModeSenseReplyIsMovedToTheLongLayout) {
    JudgingTransport transport(VER_PLATFORM_WIN32_NT);
    SffCommandBlock block = {};
    block.cdb[0] = 0x5A;
    block.cdb[2] = 0x2A;
    BYTE reply[16] = {0x0F, 0x41, 0, 0, 0x2A, 0x0A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    block.data = reply;
    block.byteCount = sizeof(reply);
    SRB_ExecSCSICmd request = {};
    request.SRB_Status = SS_ERR;
    request.SRB_HaStat = HASTAT_DO_DU;
    EXPECT_EQ(transport.JudgeRequest(&block, &request), 0u);
    const BYTE expected[16] = {0, 0, 0x41, 0, 0, 0, 0, 0, 0x2A, 0x0A, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(std::memcmp(reply, expected, sizeof(expected)), 0);
}

TEST(TransportRecords, InquiryDecoding) {
    BYTE data[36] = {0x25, 0x80, 0x8A, 0xC2, 31, 0, 0, 0xF3};
    std::memcpy(data + 8, "VENDOR  PRODUCT NAME    REV1", 28);
    DriveInquiryRecord record;
    DecodeInquiry(data, &record);
    EXPECT_EQ(record.qualifier, 1);
    EXPECT_EQ(record.deviceType, 5);
    EXPECT_EQ(record.isoVersion, 2);
    EXPECT_EQ(record.ecmaVersion, 1);
    EXPECT_EQ(record.ansiVersion, 2);
    EXPECT_EQ(record.responseFormat, 2);
    EXPECT_EQ(record.additionalLength, 31);
    EXPECT_EQ(record.flags, 0x37Fu);  // every flag but Linked
    EXPECT_EQ(std::string(record.vendor), "VENDOR  ");
    EXPECT_EQ(std::string(record.product), "PRODUCT NAME    ");
    EXPECT_EQ(std::string(record.revision), "REV1");
    EXPECT_EQ(offsetof(DriveInquiryRecord, vendor), 12u);
    EXPECT_EQ(offsetof(DriveInquiryRecord, revision), 38u);
}

TEST(DriveHiding, AvailabilityAndAddressing) {
    CDriveHider hider(LibraryModule());
    QKDriveEntry none = {};
    none.deviceNumber = 255;
    EXPECT_EQ(hider.HideDrive(none), 0) << "no device number: nothing to hide";
    hider.SetSystemVersion({VER_PLATFORM_WIN32_NT, 3, 51});
    EXPECT_EQ(hider.HideDrive(none), 1) << "hiding not available";
    hider.SetSystemVersion({VER_PLATFORM_WIN32_WINDOWS, 4, 10});
    QKDriveEntry unknown = {};
    unknown.adapter = 9;
    EXPECT_EQ(hider.GetDriveLetter(unknown), 'A');
    BYTE address[3];
    EXPECT_FALSE(hider.FindDeviceByLetter('Q', address));
    EXPECT_EQ(hider.FormatDriveName(unknown, FALSE), "(A:) ");
}

// ---- Exclusive use across processes -------------------------------------------------------

// Run as a child only (disabled in ordinary runs): takes the library's mutex in the
// parent's settings root and exits with the public error (0 when it got the mutex).
TEST(ExclusiveUseHelper, DISABLED_TakeMutex) {
    const char* root = std::getenv("B2_MUTEX_ROOT");
    if (!root) GTEST_SKIP() << "run by ExclusiveUse.SecondProcessIsRefused";
    setenv("DVDSUITE_SETTINGS_ROOT", root, 1);
    QKLibHandle* handle = nullptr;
    if (!QKOpen(&handle)) _exit(100);
    int code = QKGetMutex(handle) ? 0 : static_cast<int>(GetLibLastError());
    QKClose(handle);
    // _exit skips test_main's clean-up of this process's own temporary root.
    std::error_code ec;
    fs::remove_all(TestRoot(), ec);
    _exit(code);
}

int RunHelper() {
    pid_t child = fork();
    if (child == 0) {
        setenv("B2_MUTEX_ROOT", TestRoot().c_str(), 1);
        execl("/proc/self/exe", "helper", "--gtest_also_run_disabled_tests",
              "--gtest_filter=ExclusiveUseHelper.DISABLED_TakeMutex", static_cast<char*>(nullptr));
        _exit(101);
    }
    if (child < 0) return -1;
    int status = 0;
    for (int waited = 0; waited < 600; ++waited) {
        if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -3;
}

TEST(ExclusiveUse, SecondProcessIsRefused) {
    QKLibHandle* handle = nullptr;
    ASSERT_TRUE(QKOpen(&handle));
    ASSERT_TRUE(QKGetMutex(handle));
    EXPECT_EQ(RunHelper(), 37) << "refused while this process holds the mutex";
    ASSERT_TRUE(QKFreeMutex(handle));
    EXPECT_EQ(RunHelper(), 0) << "free again once released";
    QKClose(handle);
}

}  // namespace

namespace {

TEST(BusExports, AtapiBusesAndHiddenMask) {
    QKLibHandle* handle = nullptr;
    ASSERT_TRUE(QKOpen(&handle));
    DWORD value = 99;
    EXPECT_TRUE(QKIsATAPISupport(handle, &value));
    EXPECT_EQ(value, 1u) << "the NT family from version 5 on";
    EXPECT_TRUE(QKGetBusCount(handle, &value));
    EXPECT_EQ(handle->writerBusPresent, 1u);
    EXPECT_EQ(value, 1u) << "the writer bus is present: adapter count plus 1";
    char manager[17] = "x", adapter[17] = "y";
    EXPECT_TRUE(QKGetBusName(handle, 0, manager, adapter));
    EXPECT_FALSE(QKGetBusName(handle, 0, nullptr, adapter));
    EXPECT_EQ(GetLibLastError(), 2u);
    EXPECT_FALSE(QKGetBusCount(handle, nullptr));
    EXPECT_EQ(GetLibLastError(), 2u);
    EXPECT_TRUE(QKCDROMEnableStatus(handle, &value));
    EXPECT_EQ(value, handle->hiddenDriveMask);
    // The bit of the letter argument, 31 for all; an index without a drive still sets its bit.
    for (DWORD letter : {26u, 31u}) {
        EXPECT_TRUE(QKCDROMEnable(handle, letter, 1)) << letter;
        EXPECT_EQ(handle->hiddenDriveMask & (1u << letter), 0u) << letter;
        EXPECT_TRUE(QKCDROMEnable(handle, letter, 0)) << letter;
        EXPECT_NE(handle->hiddenDriveMask & (1u << letter), 0u) << letter;
    }
    EXPECT_TRUE(QKCDROMEnable(handle, 255, 1));
    EXPECT_EQ(handle->hiddenDriveMask & 0x80000000u, 0u);
    EXPECT_FALSE(QKCDROMEnable(handle, 32, 0)) << "past the mask";
    EXPECT_EQ(GetLibLastError(), 2u);
    EXPECT_FALSE(QKIsATAPISupport(nullptr, &value));
    EXPECT_EQ(GetLibLastError(), 2u);
    QKClose(handle);
}

}  // namespace

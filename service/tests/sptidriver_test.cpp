// The executor of command blocks: its aligned buffers, the checks of a command's lengths,
// the pass-through request it builds (sense area, reuse, data address), waiting and
// overlapped execution on the emulated recorder and on the Linux provider over a fake SG
// layer, time-outs and reopening.
#include <gtest/gtest.h>

#include <scsi/sg.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/base/handles.h"
#include "platform/kernel/iocp.h"
#include "platform/kernel/sync.h"
#include "platform/scsi/linux_provider.h"
#include "platform/scsi/ntddscsi.h"
#include "service/kethservicectrl.h"
#include "service/sptidriver.h"
#include "service/tests/test_support.h"
#include "testing/recorder/setup.h"
#include "testing/scripted/scripted_device.h"

namespace fs = std::filesystem;
using devsvc::ServiceCdbRecord;

namespace {

TEST(AlignedBuffer, AlignedGrowOnlyAndZeroedEachTime) {
    CAlignedBuffer buffer;
    EXPECT_EQ(buffer.Data(), nullptr);
    // Small blocks from the heap, large ones mapped from the system.
    for (DWORD size : {1u, 7u, 100u, 4096u, 65536u, 1u << 20}) {
        BYTE* start = buffer.Resize(size);
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(start) % 16, 0u) << size;
        for (DWORD i = 0; i < size; ++i) ASSERT_EQ(start[i], 0) << size;
        std::memset(start, 0xAB, size);
    }
    BYTE* big = buffer.Data();
    EXPECT_EQ(buffer.Resize(10), big) << "a smaller size keeps the larger block";
    EXPECT_EQ(buffer.Size(), 1u << 20);
    EXPECT_EQ(big[0], 0) << "all of it zeroed again";
    EXPECT_EQ(big[(1u << 20) - 1], 0) << "all of it zeroed again";
    buffer.Free();
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Size(), 0u);
}

ServiceCdbRecord Record(DWORD cdb, DWORD sense, DWORD data, bool out = false, DWORD timeout = 10) {
    ServiceCdbRecord r;
    r.flags = out && data ? 5 : 1;
    r.cdbLength = cdb;
    r.senseLength = sense;
    r.dataLength = data;
    r.dataOut = out ? 1 : 0;
    r.timeout = timeout;
    return r;
}

TEST(SptiDriver, PrepareRefusesLengthsTheRequestCannotCarry) {
    struct Case {
        DWORD cdb, sense;
        bool ok;
    } cases[] = {{0, 18, false}, {17, 18, false}, {6, 246, false}, {1, 0, true}, {16, 245, true}};
    CSptiDriver huge;
    EXPECT_FALSE(huge.PrepareFromRecord(Record(10, 18, devsvc::kMaxDataLength + 1)));
    for (const auto& c : cases) {
        CSptiDriver driver;
        SetLastError(0);
        EXPECT_EQ(driver.PrepareFromRecord(Record(c.cdb, c.sense, 0)), c.ok) << c.cdb << "/" << c.sense;
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        }
        BYTE block[20] = {0, static_cast<BYTE>(c.cdb), 0, static_cast<BYTE>(c.sense)};
        BYTE cdb[16] = {};
        EXPECT_EQ(driver.PrepareFromShm(block, cdb, nullptr, 0), c.ok) << c.cdb << "/" << c.sense;
    }
}

TEST(SptiDriver, PrepareFromShmCopiesTheCommandAndChecksTheDataArea) {
    BYTE block[20] = {1, 10, 0, 18};
    block[8] = 4;  // data length
    block[16] = 30;  // time-out
    const BYTE cdb[10] = {0x2A, 0, 0, 0, 0, 5, 0, 0, 1, 0};
    std::vector<BYTE> data(4, 0x5A);
    CSptiDriver driver;
    ASSERT_TRUE(driver.PrepareFromShm(block, cdb, data.data(), 4));
    EXPECT_EQ(driver.CdbLength(), 10u);
    EXPECT_EQ(driver.SenseLength(), 18u);
    EXPECT_EQ(driver.DataLength(), 4u);
    EXPECT_TRUE(driver.DataOut());
    EXPECT_EQ(driver.Timeout(), 30u);
    EXPECT_EQ(std::memcmp(driver.Cdb(), cdb, 10), 0);
    EXPECT_EQ(std::memcmp(driver.Data(), data.data(), 4), 0);
    block[8] = 5;  // more than the area holds
    EXPECT_FALSE(driver.PrepareFromShm(block, cdb, data.data(), 4));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// ---- On a fake SG layer -------------------------------------------------------------------

struct FakeSg : plat::scsi::SgPort {
    std::vector<sg_io_hdr_t> seen;
    std::vector<std::vector<BYTE>> cdbs;
    bool timeOut = false;
    int Open(const std::string&, int) override { return 7; }
    int Io(int, sg_io_hdr_t* h) override {
        seen.push_back(*h);
        cdbs.emplace_back(h->cmdp, h->cmdp + h->cmd_len);
        if (timeOut) {
            h->host_status = 0x03;  // DID_TIME_OUT
            return 0;
        }
        // Every command ends with CHECK CONDITION: NOT READY, medium not present.
        h->status = 2;
        const BYTE sense[18] = {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3A, 0x00, 0, 0, 0, 0};
        const size_t n = std::min<size_t>(h->mx_sb_len, sizeof sense);
        std::memcpy(h->sbp, sense, n);
        h->sb_len_wr = static_cast<unsigned char>(n);
        h->resid = static_cast<int>(h->dxfer_len);
        return 0;
    }
    void Close(int) override {}
};

class FakeSgDrive : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path sys = fs::path(svctest::TestRoot()) / "fakesys";
        fs::remove_all(sys);
        const fs::path dev = sys / "devices/pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0";
        svctest::WriteText((dev / "vendor").string(), "HL-DT-ST\n");
        svctest::WriteText((dev / "model").string(), "DVDRAM GH24NSD1 \n");
        svctest::WriteText((dev / "rev").string(), "LG00\n");
        fs::create_directories(dev / "scsi_generic" / "sg1");
        const fs::path block = sys / "class/block/sr0";
        svctest::WriteText((block / "queue/max_sectors_kb").string(), "512\n");
        fs::create_directory_symlink(dev, block / "device");
        port_ = std::make_shared<FakeSg>();
        svctest::WriteText(svctest::TestRoot() + "/scsi.ini", "");
        svctest::WriteText(svctest::TestRoot() + "/drives.ini", "[Drives]\n");
        plat::scsi::SetLinuxProvider(std::make_shared<plat::scsi::LinuxProvider>(port_, sys.string(), "/dev"));
        plat::scsi::RefreshDrives();
        plat::scsi::OpticalDrive drive;
        ASSERT_TRUE(plat::scsi::FindDrive('D', &drive));
        ASSERT_EQ(drive.info.id, "/dev/sr0");
    }
    void TearDown() override { svctest::ForgetDrives(); }
    std::shared_ptr<FakeSg> port_;
};

TEST_F(FakeSgDrive, SenseOf18BytesAndTheRequestBufferReuse) {
    CSptiDriver driver;
    ASSERT_TRUE(driver.Open('D', nullptr, 0));
    ASSERT_TRUE(driver.PrepareFromRecord(Record(6, 18, 0, false, 7)));
    std::memcpy(driver.Cdb(), "\x00\x00\x00\x00\x00\x00", 6);
    ASSERT_TRUE(driver.Execute(nullptr)) << GetLastError();
    // Sense area: low byte of 18 + 10 = 28; the request is the record, the area and 3 bytes.
    EXPECT_EQ(driver.RequestSize(), CSptiDriver::kSenseOffset + 28 + 3);
    EXPECT_EQ(driver.ScsiStatus(), 2);
    EXPECT_EQ(driver.Sense()[2], 0x02);
    EXPECT_EQ(driver.Sense()[12], 0x3A);
    ASSERT_EQ(port_->seen.size(), 1u);
    EXPECT_EQ(port_->seen[0].timeout, 7000u);
    EXPECT_EQ(port_->seen[0].dxfer_len, 0u);
    // The record as sent: no data, so no data address and no transfer length.
    SCSI_PASS_THROUGH_DIRECT record;
    std::memcpy(&record, driver.Request(), sizeof record);
    EXPECT_EQ(record.Length, sizeof record);
    EXPECT_EQ(record.TargetId, 1);
    EXPECT_EQ(record.DataBuffer, nullptr);
    EXPECT_EQ(record.DataTransferLength, 0u);
    EXPECT_EQ(record.SenseInfoOffset, CSptiDriver::kSenseOffset);
    EXPECT_EQ(record.DataIn, SCSI_IOCTL_DATA_IN);

    const BYTE* first = driver.Request();
    ASSERT_TRUE(driver.PrepareFromRecord(Record(10, 18, 2048)));
    ASSERT_TRUE(driver.Execute(nullptr));
    EXPECT_EQ(driver.Request(), first) << "same sense length: the same request buffer";
    std::memcpy(&record, driver.Request(), sizeof record);
    EXPECT_EQ(record.DataBuffer, driver.Data());
    ASSERT_TRUE(driver.PrepareFromRecord(Record(6, 32, 0)));
    ASSERT_TRUE(driver.Execute(nullptr));
    EXPECT_EQ(driver.RequestSize(), CSptiDriver::kSenseOffset + 42 + 3) << "made anew for another size";
}

// A command that ran out of time is not done: it fails with the time-out error and the
// sense buffer keeps its zeros.
TEST_F(FakeSgDrive, TimeOutFailsTheWaitingCall) {
    port_->timeOut = true;
    CSptiDriver driver;
    ASSERT_TRUE(driver.Open('D', nullptr, 0));
    ASSERT_TRUE(driver.PrepareFromRecord(Record(6, 18, 0)));
    EXPECT_FALSE(driver.Execute(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SEM_TIMEOUT));
    for (int i = 0; i < 18; ++i) EXPECT_EQ(driver.Sense()[i], 0) << i;
    EXPECT_EQ(driver.Request(), nullptr) << "freed after a failure";
}

// The controller's direct mode on the same drive: CHECK CONDITION with its sense bytes,
// and a command that keeps timing out is given up after a few tries.
TEST_F(FakeSgDrive, ControllerDirectModeReachesTheDevice) {
    devsvc::ControllerSettings settings;
    settings.ioDirect = 1;
    devsvc::ApplyControllerSettings(settings);
    {
        devsvc::CKethServiceCtrl c;
        ASSERT_TRUE(c.Connect());
        ASSERT_TRUE(c.OpenDrive('D'));
        c.SetTimeout(9);
        BYTE *cdb = nullptr, *sense = nullptr, *data = nullptr;
        ASSERT_TRUE(c.GetBufferForSendCdb(6, 18, 0, &cdb, &sense, &data));
        BYTE status = 0, senseOut = 0;
        DWORD dataOut = 0;
        ASSERT_TRUE(c.SendCdbEx(6, 18, 0, false, &status, &senseOut, &dataOut));
        EXPECT_EQ(status, 2);
        EXPECT_EQ(senseOut, 18);
        EXPECT_EQ(sense[12], 0x3A);
        EXPECT_EQ(port_->seen.back().timeout, 9000u);

        port_->timeOut = true;
        port_->seen.clear();
        ASSERT_TRUE(c.GetBufferForSendCdb(6, 18, 0, &cdb, &sense, &data));
        EXPECT_FALSE(c.SendCdbEx(6, 18, 0, false, &status, &senseOut, &dataOut));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SEM_TIMEOUT));
        EXPECT_EQ(port_->seen.size(), 3u) << "sent three times, then given up";
    }
    devsvc::ApplyControllerSettings(devsvc::ControllerSettings{});
}

// ---- On in-process devices ----------------------------------------------------------------

TEST(SptiDriverDevices, OpeningEWhileDIsOpenClosesD) {
    auto provider = std::make_shared<scripted::ScriptedProvider>();
    provider->Add(std::make_shared<scripted::ScriptedDevice>(scripted::ScriptedDevice::DefaultInfo("d")));
    provider->Add(std::make_shared<scripted::ScriptedDevice>(scripted::ScriptedDevice::DefaultInfo("e")));
    plat::scsi::RegisterProvider("spti", provider);
    svctest::UseDrives("D=device:spti:d\nE=device:spti:e\n");
    CSptiDriver driver;
    ASSERT_TRUE(driver.Open('D', nullptr, 0));
    HANDLE d = driver.Handle();
    ASSERT_TRUE(driver.Open('E', nullptr, 0));
    EXPECT_NE(driver.Handle(), d);
    EXPECT_EQ(plat::LookupHandle(d), nullptr) << "D's handle was closed";
    EXPECT_FALSE(driver.Open('Q', nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(driver.IsOpen());
    plat::scsi::RegisterProvider("spti", nullptr);
    svctest::ForgetDrives();
}

// Overlapped on a handle tied to a completion port: the call returns at once and the
// outcome arrives as a packet with the drive's key; the request then holds the status and
// the sense bytes.
TEST(SptiDriverDevices, OverlappedCommandCompletesThroughThePort) {
    std::vector<emurec::DeviceSetup> devices;
    std::string error;
    ASSERT_TRUE(emurec::ParseSetupText("[device r0]\nmedium = none\nunit_attention = no\n", svctest::TestRoot(),
                                       devices, error))
        << error;
    plat::scsi::RegisterProvider("emu", std::make_shared<emurec::EmuProvider>(devices));
    svctest::UseDrives("E=device:emu:r0\n");
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    ASSERT_NE(port, nullptr);
    {
        CSptiDriver driver;
        ASSERT_TRUE(driver.Open('E', port, CSptiDriver::kPipeServerKey));
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(driver.PrepareFromRecord(Record(6, 18, 0)));
            OVERLAPPED ov = {};
            ASSERT_TRUE(driver.Execute(&ov)) << GetLastError();
            DWORD bytes = 0;
            ULONG_PTR key = 0;
            OVERLAPPED* done = nullptr;
            ASSERT_TRUE(GetQueuedCompletionStatus(port, &bytes, &key, &done, 10000)) << GetLastError();
            EXPECT_EQ(key, CSptiDriver::kPipeServerKey);
            EXPECT_EQ(done, &ov);
            EXPECT_EQ(driver.FinishOverlapped(), 2) << "no medium: CHECK CONDITION";
            EXPECT_EQ(driver.Sense()[2] & 0x0F, 2);
            EXPECT_EQ(driver.Sense()[12], 0x3A);
        }
    }
    CloseHandle(port);
    plat::scsi::RegisterProvider("emu", nullptr);
    svctest::ForgetDrives();
}

}  // namespace

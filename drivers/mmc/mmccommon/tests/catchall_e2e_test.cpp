// The recording library with an emulated recorder whose vendor and product no driver lists:
// it binds the generic driver through its catch-all record, which opens the drive by asking
// it, takes the default general options and reports the drive's and the disc's information.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "burnengine/api/handle.h"
#include "burnengine/api/qkapi.h"
#include "burnengine/drive/driverproxy.h"
#include "burnengine/drive/driverregistry.h"
#include "burnengine/tests/test_support.h"
#include "drivers/mmc/tests/emu_support.h"
#include "platform/kernel/module.h"
#include "platform/scsi/drives.h"
#include "testing/recorder/setup.h"

namespace {

namespace fs = std::filesystem;

class CatchAll : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::getenv("DVDSUITE_TEST_ROOT");
        folder_ = root_ + "/drivers";
        host_ = root_ + "/host";
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // A driver with a model list that does not name the recorder, and the generic one.
        fs::copy_file(MMCDRIVE3_PLUGIN, folder_ + "/mmcdrive3.drv");
        fs::copy_file(MMCCOMMON_PLUGIN, folder_ + "/mmccommon.drv");
        WriteText(host_ + "/REVORIVE9.INI", "[General]\nUseCDRVLDRV=1\n");
        emurec::DriveProfile profile = emurec::DriveProfile::AllMedia();
        profile.vendor = "NONAME";
        profile.product = "MYSTERY WRITER 9";
        drive_ = std::make_shared<emurec::Drive>(profile);
        std::vector<emurec::DeviceSetup> devices{{"emu1", drive_}};
        plat::scsi::RegisterProvider("emu", std::make_shared<emurec::EmuProvider>(devices));
        WriteText(root_ + "/scsi.ini", "[Options]\nLinuxDevices=0\n");
        WriteText(root_ + "/drives.ini", "[Drives]\nF=device:emu:emu1\n");
    }
    void TearDown() override {
        if (handle_) QKClose(handle_);
        plat::scsi::RegisterProvider("emu", nullptr);
        std::error_code ec;
        fs::remove(root_ + "/drives.ini", ec);
        fs::remove(root_ + "/scsi.ini", ec);
        fs::remove_all(folder_, ec);
        fs::remove_all(host_, ec);
    }
    void Open() {
        ASSERT_TRUE(QKOpen(&handle_));
        CDriverRegistry* registry = handle_->writerRegistry;
        registry->SetRecorderTest(TRUE);  // recorders no driver names take the generic driver
        registry->SetLibraryFolder(WinPath(folder_) + "\\");
        ASSERT_EQ(registry->SetHostFolder(WinPath(host_) + "\\"), 0u);
        ASSERT_EQ(registry->EnumerateDrivers(), 0u);
        ASSERT_EQ(registry->SetHostFolder(WinPath(host_) + "\\"), 0u);
        ASSERT_EQ(registry->SearchDevices(0, 0xFFFF, nullptr), 1u);
        ASSERT_TRUE(QKSelectDrive(handle_, 1));
    }

    std::string root_, folder_, host_;
    std::shared_ptr<emurec::Drive> drive_;
    QKLibHandle* handle_ = nullptr;
};

TEST_F(CatchAll, UnknownRecorderIsDrivenByTheGenericDriver) {
    mmctest::WriteAudioCd(*drive_);
    Open();
    CDriverRegistry* registry = handle_->writerRegistry;
    const DriveModelRecord& model = registry->Models()[registry->BoundModel() - 1];
    EXPECT_EQ(std::string(model.driverPath), WinPath(folder_) + "\\mmccommon.drv");

    // The bound module is the generic driver: its general-options operation exists, and the
    // library applied the defaults because the drive record carries 200h in its third word.
    HMODULE module = handle_->writer->Module();
    ASSERT_NE(module, nullptr);
    auto getOptions = reinterpret_cast<DWORD (*)(DrvSffContext*, DWORD*)>(GetProcAddress(module, "DrvSFFGetGenOption"));
    ASSERT_NE(getOptions, nullptr);
    DWORD options[3] = {9, 9, 9};
    ASSERT_EQ(getOptions(handle_->writer->Context(), options), 0u);
    EXPECT_EQ(options[0], 0u);
    EXPECT_EQ(options[1], 1u);
    EXPECT_EQ(options[2], 1u);  // the recorder's CD Mastering feature offers session at once

    BYTE record[64] = {};
    ASSERT_EQ(handle_->writer->GetDriveInfo3(record), 0);
    DWORD words[6];
    std::memcpy(words, record + 36, sizeof(words));
    EXPECT_EQ(words[0], 0x2000000u) << "48x CD writing";
    EXPECT_EQ(words[1], 0x2000000u) << "48x CD reading";
    EXPECT_EQ(words[2] & 0x40000223u, 0x40000223u);
    EXPECT_EQ(words[4] & 0x200u, 0x200u);
    EXPECT_EQ(words[5] & 0x10u, 0x10u) << "reads BD";

    QKDriveInfo info;
    ASSERT_TRUE(QKGetDriveInfo(handle_, &info));
    EXPECT_EQ(std::string(info.inquiry.vendor, 6), "NONAME");
    EXPECT_EQ(std::string(info.inquiry.product, 16), "MYSTERY WRITER 9");
    EXPECT_EQ(info.speedMask, 0x2000000u);
    EXPECT_EQ(info.readSpeed, 0x2000000u);

    QKDiscInfo disc = {};
    disc.size = sizeof(disc);
    ASSERT_TRUE(QKGetDiscInfo(handle_, &disc));
    EXPECT_EQ(disc.status, 0u) << "audio";
    EXPECT_EQ(disc.trackCount, 2u);
    EXPECT_EQ(disc.sessionCount, 1u);
    EXPECT_EQ(disc.freeBlocks, 0u);
    QKTrackInfo track = {};
    ASSERT_TRUE(QKGetTrackInfo(handle_, 2, &track));
    EXPECT_EQ(track.mode, 2u) << "audio";
    EXPECT_EQ(track.start, 750u);
    // The library's disc record leaves the catalogue number out; asked through the bound
    // driver's medium operation, the number comes back.
    SffMediaInfo3 media = {};
    ASSERT_EQ(handle_->writer->GetMediaInfo3(&media), 0);
    EXPECT_EQ(std::string(media.mediaCatalogNumber, 13), mmctest::kCatalog);
}

}  // namespace

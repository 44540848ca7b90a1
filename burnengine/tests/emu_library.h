// The library over the real MMC driver and an emulated recorder held in process, so a test
// can put media in the tray and write discs through command blocks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "burnengine/api/handle.h"
#include "burnengine/api/lasterror.h"
#include "burnengine/api/qkapi.h"
#include "burnengine/drive/driverproxy.h"
#include "burnengine/drive/driverregistry.h"
#include "burnengine/tests/test_support.h"
#include "platform/scsi/drives.h"
#include "testing/recorder/setup.h"
#include "testing/recorder/tests/host.h"

namespace emulib {

namespace fs = std::filesystem;

inline std::string TestRoot() { return std::getenv("DVDSUITE_TEST_ROOT"); }

inline void WriteText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

class EmuLibrary : public ::testing::Test {
public:
    void SetUp() override {
        const std::string root = TestRoot();
        folder_ = root + "/drivers";
        host_ = root + "/host";
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::copy_file(MMCDRIVE3_PLUGIN, folder_ + "/mmcdrive3.drv");
        WriteText(host_ + "/REVORIVE9.INI", "[General]\nUseCDRVLDRV=1\n");
        emurec::DriveProfile profile = emurec::DriveProfile::AllMedia();
        DWORD driveType = 0;
        Identity(&profile.vendor, &profile.product, &driveType);
        drive_ = std::make_shared<emurec::Drive>(profile);
        std::vector<emurec::DeviceSetup> devices{{"emu1", drive_}};
        plat::scsi::RegisterProvider("emu", std::make_shared<emurec::EmuProvider>(devices));
        WriteText(root + "/scsi.ini", "[Options]\nLinuxDevices=0\n");
        WriteText(root + "/drives.ini", "[Drives]\nF=device:emu:emu1\n");

        ASSERT_TRUE(QKOpen(&handle_));
        CDriverRegistry* registry = handle_->writerRegistry;
        registry->SetLibraryFolder(WinPath(folder_) + "\\");
        ASSERT_EQ(registry->SetHostFolder(WinPath(host_) + "\\"), 0u);
        ASSERT_EQ(registry->EnumerateDrivers(), 0u);
        ASSERT_EQ(registry->SetHostFolder(WinPath(host_) + "\\"), 0u);
        ASSERT_EQ(registry->SearchDevices(0, 0xFFFF, nullptr), 1u);
        ASSERT_TRUE(QKSelectDrive(handle_, 1));
        ASSERT_EQ(handle_->writer->Context()->driveType, driveType) << "the driver knows the model";
    }
    // The emulated drive's identity and the type the driver's model table gives it.
    virtual void Identity(std::string* vendor, std::string* product, DWORD* driveType) const {
        *vendor = "Optiarc ";
        *product = "DVD RW AD-5910A";
        *driveType = 160;
    }
    void TearDown() override {
        if (handle_) QKClose(handle_);
        plat::scsi::RegisterProvider("emu", nullptr);
        std::error_code ec;
        fs::remove(TestRoot() + "/drives.ini", ec);
        fs::remove(TestRoot() + "/scsi.ini", ec);
        fs::remove_all(folder_, ec);
        fs::remove_all(host_, ec);
    }

    // A closed audio CD written disc at once: track 1 at 0, track 2 at 750 after a
    // 150-block pre-gap, lead-out at 1200.
    void WriteAudioCd() {
        using namespace rectest;
        drive_->LoadBlank(emurec::MediumKind::CdR);
        Host h{*drive_};
        h.SetWriteParams(2, 0, 0, 0);
        std::vector<uint8_t> cue = CueBytes({
            Cue(0x01, 0, 0, 0x01, -150),
            Cue(0x01, 1, 0, 0x00, -150), Cue(0x01, 1, 1, 0x00, 0),
            Cue(0x01, 2, 0, 0x00, 600),  Cue(0x01, 2, 1, 0x00, 750),
            Cue(0x01, 0xAA, 1, 0x01, 1200),
        });
        ASSERT_TRUE(SendCue(h, cue).Good());
        for (int64_t a = -150; a < 1200; a += 50) {
            const uint32_t n = (uint32_t)std::min<int64_t>(50, 1200 - a);
            ASSERT_TRUE(h.Write10(a, n, Pattern(a, n, 2352)).Good()) << a;
        }
        ASSERT_TRUE(h.Sync().Good());
    }

    // A CD-R with one closed session of a 300-block Mode 1 track, open for the next.
    void WriteAppendableCd() {
        using namespace rectest;
        drive_->LoadBlank(emurec::MediumKind::CdR);
        Host h{*drive_};
        h.SetWriteParams(1, 8, 4, 3);
        ASSERT_TRUE(h.Write10(0, 300, Pattern(0, 300, 2048)).Good());
        ASSERT_TRUE(h.Sync().Good());
        ASSERT_TRUE(h.Close(2).Good());
    }

    std::string folder_, host_;
    std::shared_ptr<emurec::Drive> drive_;
    QKLibHandle* handle_ = nullptr;
};

}  // namespace emulib

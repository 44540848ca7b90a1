// The recording library with an emulated "PIONEER BD-RW   BDR-205": it binds bddrive (the only
// driver in its folder that lists the recorder), which gives the drive type 141, and writes a
// tree of files as a UDF 2.50 data image to a BD-R and to a formatted BD-RE through the BD
// path of the driver; udfinfo reads each saved disc and the project's disc reader finds every
// file with its contents.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "burnengine/api/handle.h"
#include "burnengine/api/lasterror.h"
#include "burnengine/api/qkapi.h"
#include "burnengine/drive/driverproxy.h"
#include "burnengine/drive/driverregistry.h"
#include "burnengine/tests/bd_tree.h"
#include "testing/test_support.h"
#include "platform/scsi/drives.h"
#include "testing/recorder/setup.h"
#include "testing/recorder/tests/host.h"

namespace {

namespace fs = std::filesystem;

// Creates the parent folders first because ofstream does not; this is also what brings host_ into
// being. The temporary stream closes at the end of the statement, so the text is on disk before
// the next call reads it.
void WriteText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// Each test gets its own library handle on one emulated recorder. If SetUp stops at a failed
// ASSERT, the test body is skipped but TearDown still runs, so it must cope with a half-built
// fixture.
class BdDriveLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // DVDSUITE_TEST_ROOT must be set; every path of the fixture lies below it.
        root_ = std::getenv("DVDSUITE_TEST_ROOT");
        folder_ = root_ + "/drivers";
        host_ = root_ + "/host";
        dir_ = root_ + "/bddrive_e2e";
        for (const std::string& d : {folder_, dir_}) {
            fs::remove_all(d);
            fs::create_directories(d);
        }
        // The driver folder was just emptied, so this copy is the only driver the registry can
        // find there.
        fs::copy_file(BDDRIVE_PLUGIN, folder_ + "/bddrive.drv");
        WriteText(host_ + "/REVORIVE9.INI", "[General]\nUseCDRVLDRV=1\n");
        emurec::DriveProfile profile = emurec::DriveProfile::AllMedia();
        profile.vendor = "PIONEER ";
        profile.product = "BD-RW   BDR-205";
        drive_ = std::make_shared<emurec::Drive>(profile);
        // The provider shares drive_ with the test, which can therefore change the medium and read
        // the command log of the very drive the library talks to.
        std::vector<emurec::DeviceSetup> devices{{"emu1", drive_}};
        plat::scsi::RegisterProvider("emu", std::make_shared<emurec::EmuProvider>(devices));
        WriteText(root_ + "/scsi.ini", "[Options]\nLinuxDevices=0\n");
        // The names must match the registration above: provider "emu", device "emu1".
        WriteText(root_ + "/drives.ini", "[Drives]\nF=device:emu:emu1\n");

        ASSERT_TRUE(QKOpen(&handle_));
        CDriverRegistry* registry = handle_->writerRegistry;
        registry->SetLibraryFolder(WinPath(folder_) + "\\");
        ASSERT_EQ(registry->SetHostFolder(WinPath(host_) + "\\"), 0u);
        ASSERT_EQ(registry->EnumerateDrivers(), 0u);
        ASSERT_EQ(registry->SetHostFolder(WinPath(host_) + "\\"), 0u);
        // Exactly one device may turn up; it is the one selected by number 1 below.
        ASSERT_EQ(registry->SearchDevices(0, 0xFFFF, nullptr), 1u);
        ASSERT_TRUE(QKSelectDrive(handle_, 1));
        ASSERT_TRUE(QKSetTempFolder(handle_, WinPath(dir_).c_str()));
        const DWORD config[2] = {3, 1};  // UDF 2.50 on BD, without an ISO 9660 bridge
        ASSERT_TRUE(QKSetUdfConfig(handle_, config));
    }
    void TearDown() override {
        // The handle is closed while the emulated provider is still registered. It is null if
        // QKOpen was never reached.
        if (handle_) QKClose(handle_);
        plat::scsi::RegisterProvider("emu", nullptr);
        // The error_code overloads do not throw on a file system error, so one failed removal does
        // not stop the others.
        std::error_code ec;
        fs::remove(root_ + "/drives.ini", ec);
        fs::remove(root_ + "/scsi.ini", ec);
        fs::remove_all(folder_, ec);
        fs::remove_all(host_, ec);
        fs::remove_all(dir_, ec);
    }
    // Streamed behind the assertions, so the library is asked for its last error only when one
    // fails.
    std::string Error() {
        char message[512] = {}, advice[512] = {};
        DWORD sense = 0;
        const DWORD code = QKGetDLLLastError(handle_, &sense, message, advice);
        return "error " + std::to_string(code) + " sense " + std::to_string(sense) + " " + message;
    }
    void Compose(const std::string& source, const char* label) {
        // The same handle serves both media, so the second pass must drop the first one's layout.
        // On the first pass the call has to succeed with no track added yet.
        ASSERT_TRUE(QKDeleteTrack(handle_, 0));
        ASSERT_TRUE(QKAddTrack(handle_, 0, nullptr, nullptr)) << Error();
        ASSERT_TRUE(QKSetLgType(handle_, 0)) << Error();
        ASSERT_TRUE(QKSetVolume(handle_, label)) << Error();
        // Lists the top level only: a subfolder is handed over as one path, and the library has to
        // bring in its contents.
        for (const auto& e : fs::directory_iterator(source))
            ASSERT_TRUE(QKAddFile(handle_, "\\", WinPath(e.path().string()).c_str())) << e.path() << Error();
    }
    BOOL Write() {
        // Value initialization zeroes the fields not set below.
        QKWriteParam param{};
        param.mode = 1;  // write, without a test pass
        param.flags = 0x04;
        param.speed = 255;
        param.cacheData = param.cacheVideoCD = param.cacheOther = 1;
        return QKWriteCD(handle_, &param);
    }

    std::string root_, folder_, host_, dir_;
    std::shared_ptr<emurec::Drive> drive_;
    QKLibHandle* handle_ = nullptr;
};

TEST_F(BdDriveLibrary, DataImageOnBdRAndBdReThroughBddrive) {
    BDTREE_REQUIRE_TOOL("udfinfo");
    CDriverRegistry* registry = handle_->writerRegistry;
    // BoundModel counts from 1, the model list from 0.
    const DriveModelRecord& model = registry->Models()[registry->BoundModel() - 1];
    EXPECT_EQ(std::string(model.driverPath), WinPath(folder_) + "\\bddrive.drv");
    EXPECT_EQ(handle_->writer->Context()->driveType, 141u);

    const auto files = bdtree::TreeFiles(true);
    bdtree::MakeTree(dir_ + "/src", files);
    for (emurec::MediumKind kind : {emurec::MediumKind::BdR, emurec::MediumKind::BdRe}) {
        SCOPED_TRACE(static_cast<int>(kind));
        drive_->LoadBlank(kind);
        if (kind == emurec::MediumKind::BdRe) {
            // FORMAT UNIT goes straight to the drive, since this pass needs a formatted BD-RE
            // rather than a blank one.
            rectest::Host host{*drive_};
            ASSERT_TRUE(host.None({0x04, 0, 0, 0, 0, 0}).Good());
        }
        // Drops the format command and the previous pass's writes; otherwise a WRITE(12) from the
        // BD-R would satisfy the check for the BD-RE.
        drive_->ClearLog();
        QKReady(handle_);
        Compose(dir_ + "/src", "BDDRIVE");
        ASSERT_TRUE(Write()) << Error();
        // The driver's BD path wrote it: WRITE(12), the first run on a cluster boundary.
        bool write12 = false;
        for (const auto& e : drive_->Log())
            if (!e.cdb.empty() && e.cdb[0] == 0xAA) write12 = true;
        EXPECT_TRUE(write12);
        EXPECT_EQ(handle_->writer->Context()->bdMedium, 1u);
        const std::string saved = dir_ + "/saved.iso";
        ASSERT_TRUE(drive_->SaveIso(saved));
        std::string text;
        auto info = bdtree::UdfInfo(saved, &text);
        EXPECT_EQ(info["udfrev"], "2.50") << text;
        EXPECT_EQ(info["label"], "BDDRIVE") << text;
        EXPECT_EQ(info["numfiles"], std::to_string(files.size())) << text;
        bdtree::ExpectTreeInImage(saved, files);
        // The next pass saves under the same name. After a fatal failure TearDown removes the file
        // with dir_.
        fs::remove(saved);
    }
}

}  // namespace

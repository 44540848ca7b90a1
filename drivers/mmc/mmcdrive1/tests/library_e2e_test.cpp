// The recording library with an emulated "PIONEER DVD-RW  DVR-103": it binds mmcdrive1 (the
// only driver in its folder, whose string table lists the recorder), which gives the drive
// type 53; a DVD-Video written disc at once to a blank DVD-R reads in udfinfo and lsdvd, and
// a data CD written track at once and disc at once reads in xorriso.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "burnengine/api/handle.h"
#include "burnengine/api/lasterror.h"
#include "burnengine/api/qkapi.h"
#include "burnengine/drive/driverproxy.h"
#include "burnengine/drive/driverregistry.h"
#include "testing/test_support.h"
#include "platform/scsi/drives.h"
#include "testing/recorder/setup.h"

namespace {

namespace fs = std::filesystem;

// Opening an output stream creates a file but no folders, so the parents are made first. SetUp
// relies on this for the host folder, which comes into being only when its INI file is written.
void PutText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// The command goes through a shell, so callers may chain steps with && and use redirections. The
// appended 2>&1 binds to the last command of such a chain. rc stays -1 when the pipe cannot be
// opened or the shell does not exit normally.
std::string RunTool(const std::string& cmd, int* rc) {
    std::string out;
    *rc = -1;
    if (FILE* p = popen((cmd + " 2>&1").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
        // pclose returns a wait status, not the exit code: on Linux a shell that exits with 1
        // gives 256, which WEXITSTATUS turns back into 1.
        const int status = pclose(p);
        *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return out;
}

// The outside tools a test judges by: missing ones skip the test, or fail it under CI.
bool Tools(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        int rc = 1;
        RunTool(std::string("command -v ") + name, &rc);
        if (rc != 0) {
            // ADD_FAILURE does not leave the function, so the caller still reaches its GTEST_SKIP.
            // The recorded failure outweighs the skip, and the test counts as failed.
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") ADD_FAILURE() << name << " missing";
            return false;
        }
    }
    return true;
}

// Each test gets a new fixture object. SetUp prepares folders and the emulated drive but opens no
// library; the tests load a blank disc first and then call Open.
class Mmc1Library : public ::testing::Test {
protected:
    void SetUp() override {
        // The environment must supply this variable: a std::string cannot be made from a null
        // pointer, and all the other paths hang from this root.
        root_ = std::getenv("DVDSUITE_TEST_ROOT");
        folder_ = root_ + "/drivers";
        host_ = root_ + "/host";
        work_ = root_ + "/mmcdrive1_e2e";
        // Emptying the folders first keeps leftovers of an interrupted run from adding a second
        // driver or stale images.
        for (const std::string& d : {folder_, work_}) {
            fs::remove_all(d);
            fs::create_directories(d);
        }
        fs::copy_file(MMCDRIVE1_PLUGIN, folder_ + "/mmcdrive1.drv");
        PutText(host_ + "/REVORIVE9.INI", "[General]\nUseCDRVLDRV=1\n");
        emurec::DriveProfile profile = emurec::DriveProfile::AllMedia();
        // The INQUIRY vendor field is eight characters wide, so the seven-letter name carries a
        // trailing blank.
        profile.vendor = "PIONEER ";
        profile.product = "DVD-RW  DVR-103";
        drive_ = std::make_shared<emurec::Drive>(profile);
        std::vector<emurec::DeviceSetup> devices{{"emu1", drive_}};
        // The provider name and device name registered here must match the "device:emu:emu1" entry
        // written to drives.ini below.
        plat::scsi::RegisterProvider("emu", std::make_shared<emurec::EmuProvider>(devices));
        PutText(root_ + "/scsi.ini", "[Options]\nLinuxDevices=0\n");
        PutText(root_ + "/drives.ini", "[Drives]\nF=device:emu:emu1\n");
    }
    void TearDown() override {
        // The handle is null when a test skipped before Open. Otherwise it is closed while the
        // emulated provider is still registered.
        if (handle_) QKClose(handle_);
        plat::scsi::RegisterProvider("emu", nullptr);
        // The error_code overloads report a failed removal without throwing, so cleanup continues
        // past it.
        std::error_code ec;
        fs::remove(root_ + "/drives.ini", ec);
        fs::remove(root_ + "/scsi.ini", ec);
        fs::remove_all(folder_, ec);
        fs::remove_all(host_, ec);
        fs::remove_all(work_, ec);
    }
    // The ASSERT macros leave by a plain return, so this helper has to return void.
    void Open() {
        ASSERT_TRUE(QKOpen(&handle_));
        CDriverRegistry* registry = handle_->writerRegistry;
        registry->SetLibraryFolder(WinPath(folder_) + "\\");
        ASSERT_EQ(registry->SetHostFolder(WinPath(host_) + "\\"), 0u);
        ASSERT_EQ(registry->EnumerateDrivers(), 0u);
        ASSERT_EQ(registry->SetHostFolder(WinPath(host_) + "\\"), 0u);
        ASSERT_EQ(registry->SearchDevices(0, 0xFFFF, nullptr), 1u);
        ASSERT_TRUE(QKSelectDrive(handle_, 1));
        ASSERT_TRUE(QKSetTempFolder(handle_, WinPath(work_).c_str()));
        // BoundModel counts from 1 while Models is indexed from 0, so bound model 1 is entry 0.
        const DriveModelRecord& model = registry->Models()[registry->BoundModel() - 1];
        EXPECT_EQ(std::string(model.driverPath), WinPath(folder_) + "\\mmcdrive1.drv");
        EXPECT_EQ(handle_->writer->Context()->driveType, 53u);
    }
    BOOL Write() {
        QKWriteParam param{};
        param.mode = 1;      // write, without a test pass
        param.flags = 0x04;  // leave the disc in the drive
        param.speed = 255;
        param.cacheData = param.cacheVideoCD = param.cacheOther = 1;
        return QKWriteCD(handle_, &param);
    }
    // The tests stream this into their assertions, where it runs only after a failed check, so it
    // reads the error left by the call that just failed.
    std::string Error() {
        char message[512] = {}, advice[512] = {};
        DWORD sense = 0;
        const DWORD code = QKGetDLLLastError(handle_, &sense, message, advice);
        return "error " + std::to_string(code) + " sense " + std::to_string(sense) + " " + message;
    }

    std::string root_, folder_, host_, work_;
    // Shared with the provider, so a test can change the disc and save the image of the very drive
    // the library writes to.
    std::shared_ptr<emurec::Drive> drive_;
    QKLibHandle* handle_ = nullptr;
};

TEST_F(Mmc1Library, DvdVideoOnDvdRReadsInUdfinfoAndLsdvd) {
    if (!Tools({"ffmpeg", "dvdauthor", "lsdvd", "udfinfo"})) GTEST_SKIP() << "DVD tools missing";
    int rc = 1;
    const std::string made =
        RunTool("cd " + work_ + " && ffmpeg -v error -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
                "sine=sample_rate=48000 -t 2 -target pal-dvd -y a.mpg && VIDEO_FORMAT=PAL dvdauthor -o dvd "
                "-t a.mpg >/dev/null && VIDEO_FORMAT=PAL dvdauthor -o dvd -T >/dev/null",
                &rc);
    ASSERT_EQ(rc, 0) << made;
    drive_->LoadBlank(emurec::MediumKind::DvdR);
    Open();
    ASSERT_TRUE(QKDeleteTrack(handle_, 0));
    ASSERT_TRUE(QKAddTrack(handle_, 0, nullptr, nullptr)) << Error();
    ASSERT_TRUE(QKSetLgType(handle_, 0)) << Error();
    ASSERT_TRUE(QKSetPyType(handle_, 3)) << Error();
    ASSERT_TRUE(QKSetDAOorTAO(handle_, 1)) << Error();
    ASSERT_TRUE(QKAddFile(handle_, "\\", WinPath(work_ + "/dvd/VIDEO_TS").c_str())) << Error();
    ASSERT_TRUE(Write()) << Error();
    const std::string saved = work_ + "/dvd.iso";
    ASSERT_TRUE(drive_->SaveIso(saved));
    std::string out = RunTool("udfinfo " + saved, &rc);
    EXPECT_EQ(rc, 0) << out;
    out = RunTool("lsdvd -a -c " + saved, &rc);
    EXPECT_EQ(rc, 0) << out;
    // A clean exit alone would not show that the title was found, so the listing is checked too.
    EXPECT_NE(out.find("Title: 01"), std::string::npos) << out;
}

TEST_F(Mmc1Library, DataCdReadsInXorriso) {
    if (!Tools({"xorriso"})) GTEST_SKIP() << "xorriso missing";
    const std::string src = work_ + "/src";
    fs::create_directories(src);
    // 150000 bytes fill 73 whole sectors of 2048 bytes and part of a 74th, so the file spans many
    // sectors.
    std::ofstream(src + "/readme.txt") << std::string(150000, 'm');
    const std::string iso = work_ + "/data.iso";
    int rc = 1;
    const std::string made = RunTool("xorriso -outdev " + iso + " -volid OLDEST_CD -map " + src + " / -commit", &rc);
    ASSERT_EQ(rc, 0) << made;
    drive_->LoadBlank(emurec::MediumKind::CdR);
    Open();
    // 0 writes track at once and 1 disc at once, both through the one library handle opened above.
    for (DWORD discAtOnce : {0u, 1u}) {
        SCOPED_TRACE(discAtOnce);
        // A CD-R cannot be blanked again, so each pass needs a new disc; the track left from the
        // previous pass is deleted below as well.
        drive_->LoadBlank(emurec::MediumKind::CdR);
        QKReady(handle_);
        ASSERT_TRUE(QKDeleteTrack(handle_, 0));
        // This track takes a finished image by its path, whereas the DVD test passes 0 and no path
        // and adds its files afterwards.
        ASSERT_TRUE(QKAddTrack(handle_, 1, WinPath(iso).c_str(), nullptr)) << Error();
        ASSERT_TRUE(QKSetDAOorTAO(handle_, discAtOnce)) << Error();
        ASSERT_TRUE(Write()) << Error();
        const std::string saved = work_ + "/saved.iso";
        ASSERT_TRUE(drive_->SaveIso(saved));
        const std::string listing = RunTool("xorriso -indev " + saved + " -pvd_info -ls /", &rc);
        EXPECT_EQ(rc, 0) << listing;
        // The volume name comes from the volume descriptor and the file name from the root
        // directory, so both must have survived the write.
        EXPECT_NE(listing.find("OLDEST_CD"), std::string::npos) << listing;
        EXPECT_NE(listing.find("readme.txt"), std::string::npos) << listing;
    }
}

}  // namespace

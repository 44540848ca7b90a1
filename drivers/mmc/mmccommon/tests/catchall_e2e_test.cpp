// The recording library with an emulated recorder whose vendor and product no driver lists:
// it binds the generic driver through its catch-all record, which opens the drive by asking
// it, takes the default general options and reports the drive's and the disc's information.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "burnengine/api/handle.h"
#include "burnengine/api/qkapi.h"
#include "burnengine/drive/driverproxy.h"
#include "burnengine/drive/driverregistry.h"
#include "testing/test_support.h"
#include "drivers/mmc/tests/emu_support.h"
#include "platform/kernel/module.h"
#include "platform/scsi/drives.h"
#include "testing/recorder/setup.h"

namespace {

namespace fs = std::filesystem;

// Fixture with one emulated recorder and a driver folder holding two plug-ins. SetUp only prepares
// files and the drive; a test loads its disc and then calls Open, which binds the driver.
class CatchAll : public ::testing::Test {
protected:
    void SetUp() override {
        // The variable must be set: a null pointer cannot be assigned to std::string, and the
        // other paths are built on this one.
        root_ = std::getenv("DVDSUITE_TEST_ROOT");
        folder_ = root_ + "/drivers";
        host_ = root_ + "/host";
        // Clears what an earlier run left, so the library finds just the two plug-ins copied
        // below.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // A driver with a model list that does not name the recorder, and the generic one.
        fs::copy_file(MMCDRIVE3_PLUGIN, folder_ + "/mmcdrive3.drv");
        fs::copy_file(MMCCOMMON_PLUGIN, folder_ + "/mmccommon.drv");
        WriteText(host_ + "/REVORIVE9.INI", "[General]\nUseCDRVLDRV=1\n");
        emurec::DriveProfile profile = emurec::DriveProfile::AllMedia();
        // The first test expects these exact strings back from the library, so change both places
        // together.
        profile.vendor = "NONAME";
        profile.product = "MYSTERY WRITER 9";
        drive_ = std::make_shared<emurec::Drive>(profile);
        std::vector<emurec::DeviceSetup> devices{{"emu1", drive_}};
        plat::scsi::RegisterProvider("emu", std::make_shared<emurec::EmuProvider>(devices));
        WriteText(root_ + "/scsi.ini", "[Options]\nLinuxDevices=0\n");
        // The names must match the provider "emu" and the device "emu1" registered above, or the
        // drive letter leads nowhere.
        WriteText(root_ + "/drives.ini", "[Drives]\nF=device:emu:emu1\n");
    }
    void TearDown() override {
        // The handle is closed while the provider and the plug-in files still exist; it is null
        // when Open never ran.
        if (handle_) QKClose(handle_);
        plat::scsi::RegisterProvider("emu", nullptr);
        // The error_code overloads do not throw, so a file that is already missing does not stop
        // the rest of the clean-up.
        std::error_code ec;
        fs::remove(root_ + "/drives.ini", ec);
        fs::remove(root_ + "/scsi.ini", ec);
        fs::remove_all(folder_, ec);
        fs::remove_all(host_, ec);
    }
    // Returns void because the ASSERT macros require it; a failed one leaves this function, not
    // the calling test.
    void Open() {
        ASSERT_TRUE(QKOpen(&handle_));
        CDriverRegistry* registry = handle_->writerRegistry;
        registry->SetRecorderTest(TRUE);  // recorders no driver names take the generic driver
        registry->SetLibraryFolder(WinPath(folder_) + "\\");
        ASSERT_EQ(registry->SetHostFolder(WinPath(host_) + "\\"), 0u);
        ASSERT_EQ(registry->EnumerateDrivers(), 0u);
        ASSERT_EQ(registry->SetHostFolder(WinPath(host_) + "\\"), 0u);
        // Exactly one recorder must turn up, the emulated one, before number 1 is selected.
        ASSERT_EQ(registry->SearchDevices(0, 0xFFFF, nullptr), 1u);
        ASSERT_TRUE(QKSelectDrive(handle_, 1));
    }

    std::string root_, folder_, host_;
    // Shared with the provider, so a test can change the disc and save its contents while the
    // library uses the same drive.
    std::shared_ptr<emurec::Drive> drive_;
    QKLibHandle* handle_ = nullptr;
};

// Follows the drive's answers from the bound module up through the library's own drive, disc and
// track calls.
TEST_F(CatchAll, UnknownRecorderIsDrivenByTheGenericDriver) {
    // The disc goes in before Open, so it is already present when the library searches for drives.
    mmctest::WriteAudioCd(*drive_);
    Open();
    CDriverRegistry* registry = handle_->writerRegistry;
    // BoundModel counts from 1, hence the subtraction.
    const DriveModelRecord& model = registry->Models()[registry->BoundModel() - 1];
    EXPECT_EQ(std::string(model.driverPath), WinPath(folder_) + "\\mmccommon.drv");

    // The bound module is the generic driver: its general-options operation exists, and the
    // library applied the defaults because the drive record carries 200h in its third word.
    HMODULE module = handle_->writer->Module();
    ASSERT_NE(module, nullptr);
    auto getOptions = reinterpret_cast<DWORD (*)(DrvSffContext*, DWORD*)>(GetProcAddress(module, "DrvSFFGetGenOption"));
    ASSERT_NE(getOptions, nullptr);
    // The nines differ from every expected value, so an entry the driver leaves unwritten fails
    // the checks.
    DWORD options[3] = {9, 9, 9};
    ASSERT_EQ(getOptions(handle_->writer->Context(), options), 0u);
    EXPECT_EQ(options[0], 0u);
    EXPECT_EQ(options[1], 1u);
    EXPECT_EQ(options[2], 1u);  // the recorder's CD Mastering feature offers session at once

    BYTE record[64] = {};
    ASSERT_EQ(handle_->writer->GetDriveInfo3(record), 0);
    DWORD words[6];
    // The six capability words take bytes 36 to 59 of the 64-byte record; copying them out avoids
    // reading DWORDs through a byte pointer.
    std::memcpy(words, record + 36, sizeof(words));
    EXPECT_EQ(words[0], 0x2000000u) << "48x CD writing";
    EXPECT_EQ(words[1], 0x2000000u) << "48x CD reading";
    // Only the listed bits are required; the mask lets the drive report others as well.
    EXPECT_EQ(words[2] & 0x40000223u, 0x40000223u);
    EXPECT_EQ(words[4] & 0x200u, 0x200u);
    EXPECT_EQ(words[5] & 0x10u, 0x10u) << "reads BD";

    QKDriveInfo info;
    ASSERT_TRUE(QKGetDriveInfo(handle_, &info));
    EXPECT_EQ(std::string(info.inquiry.vendor, 6), "NONAME");
    // The name is exactly 16 characters and fills the INQUIRY product field, so the length is
    // given rather than relying on a terminator.
    EXPECT_EQ(std::string(info.inquiry.product, 16), "MYSTERY WRITER 9");
    EXPECT_EQ(info.speedMask, 0x2000000u);
    EXPECT_EQ(info.readSpeed, 0x2000000u);

    QKDiscInfo disc = {};
    // The structure carries its own size, set before the call.
    disc.size = sizeof(disc);
    ASSERT_TRUE(QKGetDiscInfo(handle_, &disc));
    EXPECT_EQ(disc.status, 0u) << "audio";
    EXPECT_EQ(disc.trackCount, 2u);
    EXPECT_EQ(disc.sessionCount, 1u);
    EXPECT_EQ(disc.freeBlocks, 0u);
    QKTrackInfo track = {};
    ASSERT_TRUE(QKGetTrackInfo(handle_, 2, &track));
    EXPECT_EQ(track.mode, 2u) << "audio";
    // At 75 blocks a second, 750 puts the second track ten seconds in.
    EXPECT_EQ(track.start, 750u);
    // The library's disc record leaves the catalogue number out; asked through the bound
    // driver's medium operation, the number comes back.
    SffMediaInfo3 media = {};
    ASSERT_EQ(handle_->writer->GetMediaInfo3(&media), 0);
    EXPECT_EQ(std::string(media.mediaCatalogNumber, 13), mmctest::kCatalog);
}

// ---- Writing through the library ------------------------------------------------------------------

std::string RunTool(const std::string& cmd, int* rc = nullptr) {
    std::string out;
    // The parentheses make 2>&1 cover a whole chain of commands, so the errors of each step reach
    // the returned text. If popen fails, *rc is left alone, which is why callers start it at 1.
    if (FILE* p = popen(("(" + cmd + ") 2>&1").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
        const int status = pclose(p);
        // A tool ended by a signal has no exit code and is reported as -1.
        if (rc) *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return out;
}

// The outside tools a test judges by: missing ones skip the test, or fail it under CI.
bool Tools(std::initializer_list<const char*> names) {
    // Stops at the first missing name. Under CI a failure is recorded as well, so the caller's
    // skip cannot hide it.
    for (const char* name : names) {
        int rc = 1;
        RunTool(std::string("command -v ") + name, &rc);
        if (rc != 0) {
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") ADD_FAILURE() << name << " missing";
            return false;
        }
    }
    return true;
}

// Adds a scratch folder and the write and error helpers that the burning tests share.
class CatchAllWriting : public CatchAll {
protected:
    void SetUp() override {
        // The base runs first because root_ is empty until then.
        CatchAll::SetUp();
        work_ = root_ + "/catchall_work";
        fs::remove_all(work_);
        fs::create_directories(work_);
    }
    void TearDown() override {
        // The base closes the library handle before the folder goes, since the tests make it the
        // library's temporary folder.
        CatchAll::TearDown();
        std::error_code ec;
        fs::remove_all(work_, ec);
    }
    BOOL Write() {
        QKWriteParam param{};
        param.mode = 1;
        param.flags = 0x04;  // leave the disc in the drive
        param.speed = 255;
        param.cacheData = param.cacheVideoCD = param.cacheOther = 1;
        return QKWriteCD(handle_, &param);
    }
    // Streamed into assertions, so it runs only after one has failed and reads the error that call
    // left. The advice text is fetched but not included.
    std::string Error() {
        char message[512] = {}, advice[512] = {};
        DWORD sense = 0;
        const DWORD code = QKGetDLLLastError(handle_, &sense, message, advice);
        return "error " + std::to_string(code) + " sense " + std::to_string(sense) + " " + message;
    }
    std::string work_;
};

// Round trip: xorriso builds an image, the library burns it to the emulated CD-R, and xorriso must
// find the volume name and the file in what was saved from the disc.
TEST_F(CatchAllWriting, DataCdReadsInXorriso) {
    if (!Tools({"xorriso"})) GTEST_SKIP() << "xorriso missing";
    const std::string src = work_ + "/src";
    fs::create_directories(src);
    std::ofstream(src + "/readme.txt") << std::string(150000, 'g');
    const std::string iso = work_ + "/data.iso";
    int rc = 1;
    const std::string made = RunTool("xorriso -outdev " + iso + " -volid GENERIC_CD -map " + src + " / -commit", &rc);
    ASSERT_EQ(rc, 0) << made;
    drive_->LoadBlank(emurec::MediumKind::CdR);
    Open();
    ASSERT_TRUE(QKSetTempFolder(handle_, WinPath(work_).c_str()));
    for (DWORD discAtOnce : {0u, 1u}) {
        SCOPED_TRACE(discAtOnce);
        // Each pass needs a fresh blank, as the CD-R from the pass before has been written.
        drive_->LoadBlank(emurec::MediumKind::CdR);
        QKReady(handle_);
        ASSERT_TRUE(QKDeleteTrack(handle_, 0));
        ASSERT_TRUE(QKAddTrack(handle_, 1, WinPath(iso).c_str(), nullptr)) << Error();
        ASSERT_TRUE(QKSetDAOorTAO(handle_, discAtOnce)) << Error();
        ASSERT_TRUE(Write()) << Error();
        const std::string saved = work_ + "/saved.iso";
        ASSERT_TRUE(drive_->SaveIso(saved));
        const std::string listing = RunTool("xorriso -indev " + saved + " -pvd_info -ls /", &rc);
        EXPECT_EQ(rc, 0) << listing;
        EXPECT_NE(listing.find("GENERIC_CD"), std::string::npos) << listing;
        EXPECT_NE(listing.find("readme.txt"), std::string::npos) << listing;
    }
}

// Burns a two-second PAL title and has outside tools read the result: udfinfo the file system,
// lsdvd the DVD structure.
TEST_F(CatchAllWriting, DvdVideoOnBlankDvdRReadsInLsdvd) {
    if (!Tools({"ffmpeg", "dvdauthor", "lsdvd", "udfinfo"})) GTEST_SKIP() << "DVD tools missing";
    int rc = 1;
    // The first dvdauthor call writes the title set and the second, with -T, the top-level menu
    // files that complete the disc. The && chain stops at the first failure, so rc covers every
    // step.
    const std::string made = RunTool("cd " + work_ + " && ffmpeg -v error -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
                                 "sine=sample_rate=48000 -t 2 -target pal-dvd -y a.mpg && VIDEO_FORMAT=PAL dvdauthor -o dvd "
                                 "-t a.mpg >/dev/null && VIDEO_FORMAT=PAL dvdauthor -o dvd -T >/dev/null",
                                 &rc);
    ASSERT_EQ(rc, 0) << made;
    drive_->LoadBlank(emurec::MediumKind::DvdR);
    Open();
    ASSERT_TRUE(QKSetTempFolder(handle_, WinPath(work_).c_str()));
    ASSERT_TRUE(QKDeleteTrack(handle_, 0));
    // No image path is given here, unlike the data CD; the content comes from the folder added
    // further down.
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
    // A clean exit is not enough; the listing must also show the title that was authored.
    EXPECT_NE(out.find("Title: 01"), std::string::npos) << out;
}

}  // namespace

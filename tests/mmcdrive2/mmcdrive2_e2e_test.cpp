// The recording library finds mmcdrive2 in its driver folder, takes its model list, binds it
// for an emulated "HL-DT-ST DVDRAM GSA-H12N" and writes through it: a VIDEO_TS folder on a
// blank DVD-R that lsdvd and udfinfo read, and an audio CD that cd-info reads.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "burnengine/api/handle.h"
#include "burnengine/api/lasterror.h"
#include "burnengine/api/qkapi.h"
#include "burnengine/drive/driverproxy.h"
#include "burnengine/drive/driverregistry.h"
#include "testing/test_support.h"
#include "platform/scsi/drives.h"
#include "testing/recorder/setup.h"
#include "testing/recorder/tests/host.h"

namespace {

namespace fs = std::filesystem;

// Output is read to its end before pclose, which then waits for the command and gives its exit
// status. The appended redirect binds to the last command of an && list, so only that command's
// error text reaches `out`. Returns -1 when no pipe could be opened, and `out` then stays as it
// was.
int Shell(const std::string& cmd, std::string* out = nullptr) {
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    std::string text;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    const int rc = pclose(p);
    if (out) *out = text;
    return WEXITSTATUS(rc);
}

// Relies on Shell adding its redirect after this one, which sends both streams to /dev/null.
bool Have(const char* tool) { return Shell(std::string("command -v ") + tool + " >/dev/null") == 0; }

// The folders come first because ofstream creates a file but not its parents. An existing file is
// replaced.
void WriteText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// Writes the 44-byte header field by field. The numbers are copied in host byte order, so this
// holds on a little-endian machine, as RIFF requires.
void WriteWave(const std::string& path, const std::vector<BYTE>& pcm) {
    BYTE header[44] = {};
    auto put32 = [&](int at, DWORD v) { std::memcpy(header + at, &v, 4); };
    auto put16 = [&](int at, WORD v) { std::memcpy(header + at, &v, 2); };
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 plus the samples, so 940800
    // bytes of PCM give 940836.
    put32(4, static_cast<DWORD>(pcm.size() + 36));
    std::memcpy(header + 8, "WAVEfmt ", 8);
    // A 16-byte format block: PCM, 2 channels, 44100 Hz, 176400 bytes a second, 4 bytes a frame,
    // 16 bits. This is the CD audio format, so the samples can go to disc unconverted.
    put32(16, 16), put16(20, 1), put16(22, 2), put32(24, 44100), put32(28, 44100 * 4), put16(32, 4), put16(34, 16);
    std::memcpy(header + 36, "data", 4);
    put32(40, static_cast<DWORD>(pcm.size()));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), 44);
    out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size()));
}

class Mmc2Library : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<const char*> missing;
        for (const char* tool : {"ffmpeg", "dvdauthor", "udfinfo", "lsdvd", "cd-info"})
            if (!Have(tool)) missing.push_back(tool);
        if (!missing.empty()) {
            // On CI a missing tool fails the test instead of skipping it, so lost coverage shows.
            if (std::getenv("CI")) FAIL() << "missing " << missing[0];
            GTEST_SKIP() << missing[0] << " not installed";
        }
        const std::string root = std::getenv("DVDSUITE_TEST_ROOT");
        folder_ = root + "/mmc2drivers";
        host_ = root + "/mmc2host";
        dir_ = root + "/mmc2work";
        // Emptied first because an interrupted run may have left files, and copy_file below fails
        // when its target exists.
        for (const std::string& d : {folder_, host_, dir_}) {
            fs::remove_all(d);
            fs::create_directories(d);
        }
        fs::copy_file(MMCDRIVE2_PLUGIN, folder_ + "/mmcdrive2.drv");
        WriteText(host_ + "/REVORIVE9.INI", "[General]\nUseCDRVLDRV=1\n");
        emurec::DriveProfile profile = emurec::DriveProfile::AllMedia();
        profile.vendor = "HL-DT-ST";
        profile.product = "DVDRAM GSA-H12N";
        // The fixture and the provider share this drive, so a test can load a blank or save the
        // disc directly, without going through the library.
        drive_ = std::make_shared<emurec::Drive>(profile);
        std::vector<emurec::DeviceSetup> devices{{"emu1", drive_}};
        plat::scsi::RegisterProvider("emu", std::make_shared<emurec::EmuProvider>(devices));
        WriteText(root + "/scsi.ini", "[Options]\nLinuxDevices=0\n");
        // "emu" must match the name the provider was registered under, and "emu1" the device name
        // in its list.
        WriteText(root + "/drives.ini", "[Drives]\nF=device:emu:emu1\n");

        ASSERT_TRUE(QKOpen(&handle_));
        CDriverRegistry* registry = handle_->writerRegistry;
        registry->SetLibraryFolder(WinPath(folder_) + "\\");
        ASSERT_EQ(registry->SetHostFolder(WinPath(host_) + "\\"), 0u);
        ASSERT_EQ(registry->EnumerateDrivers(), 0u);
        ASSERT_EQ(registry->SetHostFolder(WinPath(host_) + "\\"), 0u);
        std::string models;
        // Models are numbered from 1 to the count inclusive. The text serves only the failure
        // message of the search below.
        for (DWORD m = 1; m <= registry->ModelCount(); ++m) {
            DriveModelRecord record{};
            registry->GetModel(m, &record);
            models += std::string(record.vendor) + "/" + record.product + " ";
        }
        // Exactly one device must turn up, which is what lets the next step select drive 1.
        ASSERT_EQ(registry->SearchDevices(0, 0xFFFF, nullptr), 1u) << "models: " << models;
        ASSERT_TRUE(QKSelectDrive(handle_, 1));
        ASSERT_EQ(handle_->writer->Context()->driveType, 152u) << "mmcdrive2 knows the model";
        ASSERT_TRUE(QKSetTempFolder(handle_, WinPath(dir_).c_str()));
    }
    // gtest calls this even when SetUp failed or skipped, so the handle may still be null and the
    // files may not exist; the error_code overloads keep a failed removal from throwing. The
    // library is closed before its provider is withdrawn.
    void TearDown() override {
        if (handle_) QKClose(handle_);
        plat::scsi::RegisterProvider("emu", nullptr);
        const std::string root = std::getenv("DVDSUITE_TEST_ROOT");
        std::error_code ec;
        fs::remove(root + "/drives.ini", ec);
        fs::remove(root + "/scsi.ini", ec);
        for (const std::string& d : {folder_, host_, dir_}) fs::remove_all(d, ec);
    }
    BOOL Write() {
        // Fields not set below stay zero.
        QKWriteParam param{};
        param.mode = 1;
        param.flags = 0x04;  // leave the disc in the drive
        param.speed = 255;
        param.cacheData = param.cacheVideoCD = param.cacheOther = 1;
        return QKWriteCD(handle_, &param);
    }
    // Streamed into assertions, so it runs only after one fails and reads the error before another
    // library call is made.
    std::string Error() {
        char message[512] = {}, advice[512] = {};
        DWORD sense = 0;
        const DWORD code = QKGetDLLLastError(handle_, &sense, message, advice);
        return "error " + std::to_string(code) + " sense " + std::to_string(sense) + " " + message;
    }

    std::string folder_, host_, dir_;
    std::shared_ptr<emurec::Drive> drive_;
    QKLibHandle* handle_ = nullptr;
};

TEST_F(Mmc2Library, DvdVideoFolderOnBlankDvdR) {
    ASSERT_EQ(Shell("cd " + dir_ + " && ffmpeg -v error -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
                    "sine=sample_rate=48000 -t 2 -target pal-dvd -y a.mpg"), 0);
    // The first run writes the title set; the second, with -T, adds the disc's table of contents
    // and needs the first one's output.
    ASSERT_EQ(Shell("cd " + dir_ + " && VIDEO_FORMAT=PAL dvdauthor -o dvd -t a.mpg >/dev/null && "
                    "VIDEO_FORMAT=PAL dvdauthor -o dvd -T >/dev/null"), 0);
    drive_->LoadBlank(emurec::MediumKind::DvdR);
    ASSERT_TRUE(QKDeleteTrack(handle_, 0));
    ASSERT_TRUE(QKAddTrack(handle_, 0, nullptr, nullptr)) << Error();
    ASSERT_TRUE(QKSetLgType(handle_, 0)) << Error();
    ASSERT_TRUE(QKSetPyType(handle_, 3)) << Error();
    ASSERT_TRUE(QKSetDAOorTAO(handle_, 1)) << Error();
    ASSERT_TRUE(QKAddFile(handle_, "\\", WinPath(dir_ + "/dvd/VIDEO_TS").c_str())) << Error();
    ASSERT_TRUE(Write()) << Error();
    const std::string saved = dir_ + "/dvd.iso";
    ASSERT_TRUE(drive_->SaveIso(saved));
    std::string out;
    EXPECT_EQ(Shell("udfinfo " + saved, &out), 0) << out;
    EXPECT_EQ(Shell("lsdvd -a -c " + saved, &out), 0) << out;
    // The exit status alone would not show that a title was found.
    EXPECT_NE(out.find("Title: 01"), std::string::npos) << out;
}

TEST_F(Mmc2Library, AudioCdReadsInCdInfo) {
    // Whole 2352-byte sectors at 75 a second: about 5.3 s and 4.7 s, both above the 4 s minimum of
    // a CD track.
    std::vector<BYTE> one(400 * 2352), two(350 * 2352);
    // The shifted term changes the pattern every 1024 bytes (byte 0 is 17, byte 1024 is 18), so a
    // lost or repeated block cannot go unnoticed. The second track uses other steps, which keeps
    // the two apart.
    for (size_t i = 0; i < one.size(); ++i) one[i] = static_cast<BYTE>((i * 5 + 17 + (i >> 10)) & 0xFF);
    for (size_t i = 0; i < two.size(); ++i) two[i] = static_cast<BYTE>((i * 7 + 3 + (i >> 9)) & 0xFF);
    WriteWave(dir_ + "/one.wav", one);
    WriteWave(dir_ + "/two.wav", two);
    // Each pass needs a new blank, as a CD-R is written once, and adds tracks 1 and 2 again on the
    // same handle.
    for (DWORD discAtOnce : {1u, 0u}) {
        SCOPED_TRACE(discAtOnce);
        drive_->LoadBlank(emurec::MediumKind::CdR);
        ASSERT_TRUE(QKDeleteTrack(handle_, 0));
        ASSERT_TRUE(QKAddTrack(handle_, 1, WinPath(dir_ + "/one.wav").c_str(), nullptr)) << Error();
        ASSERT_TRUE(QKAddTrack(handle_, 2, WinPath(dir_ + "/two.wav").c_str(), nullptr)) << Error();
        ASSERT_TRUE(QKSetDAOorTAO(handle_, discAtOnce)) << Error();
        ASSERT_TRUE(Write()) << Error();
        const std::string bin = dir_ + "/audio.bin", cue = dir_ + "/audio.cue";
        ASSERT_TRUE(drive_->SaveBinCue(bin, cue));
        std::ifstream in(bin, std::ios::binary);
        const std::vector<BYTE> image((std::istreambuf_iterator<char>(in)), {});
        // Each track must appear whole and unbroken, but at no fixed offset, so gaps around the
        // tracks do not matter.
        EXPECT_TRUE(std::search(image.begin(), image.end(), one.begin(), one.end()) != image.end());
        EXPECT_TRUE(std::search(image.begin(), image.end(), two.begin(), two.end()) != image.end());
        std::string info;
        EXPECT_EQ(Shell("cd-info --no-device-info --no-cddb --cue-file " + cue, &info), 0) << info;
        // Looks for the row of track 2 in the track list, since a disc with only the first track
        // would also be readable.
        EXPECT_NE(info.find("  2: "), std::string::npos) << info;
    }
}

}  // namespace

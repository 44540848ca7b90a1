// A DVD-Video disc composed through the library as a recording program composes it, with the
// emulated recorder selected: one data track, UDF DVD-Video, disc at once, VIDEO_TS and
// AUDIO_TS added, an image made; lsdvd and udfinfo read the image, and pressed on the drive
// the library reads its file system and imports its session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/scsi/drives.h"
#include "testing/fixtures/emu_library.h"

namespace {

namespace fs = std::filesystem;

// A one-title PAL VIDEO_TS folder made with ffmpeg and dvdauthor; empty when they are missing.
std::string AuthorVideoTs(const std::string& dir) {
    for (const char* tool : {"ffmpeg", "dvdauthor"})
        if (!rectest::HaveTool(tool)) return "";
    fs::create_directories(dir);
    rectest::RunTool("cd '" + dir + "' && ffmpeg -v error -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
                     "sine=sample_rate=48000 -t 3 -target pal-dvd -y a.mpg 2>&1");
    rectest::RunTool("cd '" + dir + "' && VIDEO_FORMAT=PAL dvdauthor -o dvd -t a.mpg >/dev/null 2>&1 && "
                     "VIDEO_FORMAT=PAL dvdauthor -o dvd -T >/dev/null 2>&1");
    fs::create_directories(dir + "/dvd/AUDIO_TS");
    return fs::exists(dir + "/dvd/VIDEO_TS/VIDEO_TS.IFO") ? dir + "/dvd" : "";
}

// The composition of a DVD-Video data disc; the image goes to `image`.
void ComposeDvdVideo(QKLibHandle* handle, const std::string& source, const std::string& image) {
    ASSERT_TRUE(QKAddTrack(handle, 1, nullptr, nullptr)) << GetLibLastError();
    ASSERT_TRUE(QKSetLgType(handle, 0)) << GetLibLastError();
    ASSERT_TRUE(QKSetPyType(handle, 3)) << GetLibLastError();
    ASSERT_TRUE(QKSetDAOorTAO(handle, 1)) << GetLibLastError();
    ASSERT_TRUE(QKSetVolume(handle, "E2E_DVD"));
    for (const char* folder : {"VIDEO_TS", "AUDIO_TS"})
        ASSERT_TRUE(QKAddFile(handle, "", WinPath(source + "/" + folder).c_str())) << folder << " " << GetLibLastError();
    ASSERT_TRUE(QKCreateImg(handle, WinPath(image).c_str())) << GetLibLastError();
}

class DvdVideoDisc : public emulib::EmuLibrary {};

// With no drive at all the library refuses disc at once (wrong usage: there is no recorder to
// write so), and the same composition without it still makes the image.
TEST(DvdVideoImage, ComposedWithNoDriveAtAll) {
    const char* ci = std::getenv("CI");
    const bool underCi = ci && std::string(ci) == "true";
    for (const char* tool : {"lsdvd", "udfinfo", "ffmpeg", "dvdauthor"}) {
        if (rectest::HaveTool(tool)) continue;
        if (underCi) FAIL() << tool << " is not installed";
        GTEST_SKIP() << tool << " is not installed";
    }
    const std::string source = AuthorVideoTs(emulib::TestRoot() + "/authored-nodrive");
    ASSERT_FALSE(source.empty()) << "ffmpeg and dvdauthor could not author a VIDEO_TS folder";
    // No optical drive of this machine either.
    const std::string scsiIni = emulib::TestRoot() + "/scsi.ini";
    WriteText(scsiIni, "[Options]\nLinuxDevices=0\n");
    plat::scsi::RefreshDrives();
    QKLibHandle* handle = nullptr;
    ASSERT_TRUE(QKOpen(&handle));
    DWORD drives = 7;
    ASSERT_TRUE(QKGetDriveCount(handle, &drives));
    ASSERT_EQ(drives, 0u);
    ASSERT_TRUE(QKAddTrack(handle, 1, nullptr, nullptr)) << GetLibLastError();
    ASSERT_TRUE(QKSetLgType(handle, 0));
    ASSERT_TRUE(QKSetPyType(handle, 3));
    EXPECT_FALSE(QKSetDAOorTAO(handle, 1));
    EXPECT_EQ(QKGetDLLLastError(handle, nullptr, nullptr, nullptr), 1u);
    for (const char* folder : {"VIDEO_TS", "AUDIO_TS"})
        ASSERT_TRUE(QKAddFile(handle, "", WinPath(source + "/" + folder).c_str())) << folder << " " << GetLibLastError();
    const std::string image = emulib::TestRoot() + "/nodrive.img";
    ASSERT_TRUE(QKCreateImg(handle, WinPath(image).c_str())) << GetLibLastError();
    QKClose(handle);
    fs::remove(scsiIni);
    plat::scsi::RefreshDrives();

    const std::string info = rectest::RunTool("udfinfo '" + image + "' 2>&1");
    EXPECT_NE(info.find("udfrev=1.02"), std::string::npos) << info;
    const std::string titles = rectest::RunTool("lsdvd '" + image + "' 2>&1");
    EXPECT_NE(titles.find("Title: 01, Length: 00:00:03"), std::string::npos) << titles;
}

TEST_F(DvdVideoDisc, ComposedImageReadsInLsdvdAndUdfinfoAndOnTheDrive) {
    for (const char* tool : {"lsdvd", "udfinfo"})
        if (!rectest::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    const std::string source = AuthorVideoTs(emulib::TestRoot() + "/authored");
    if (source.empty()) GTEST_SKIP() << "ffmpeg or dvdauthor could not author a VIDEO_TS folder";
    const std::string image = emulib::TestRoot() + "/dvdvideo.img";
    // Composed with the recorder selected (disc at once needs a drive that writes so).
    ComposeDvdVideo(handle_, source, image);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(QKDeleteTrack(handle_, 0));
    ASSERT_EQ(fs::file_size(image) % 2048, 0u);

    const std::string info = rectest::RunTool("udfinfo '" + image + "' 2>&1");
    EXPECT_NE(info.find("udfrev=1.02"), std::string::npos) << info;
    EXPECT_NE(info.find("label=E2E_DVD"), std::string::npos) << info;
    const std::string titles = rectest::RunTool("lsdvd -a '" + image + "' 2>&1");
    EXPECT_NE(titles.find("Title: 01"), std::string::npos) << titles;
    EXPECT_NE(titles.find("Longest track: 01"), std::string::npos) << titles;

    // Pressed as a DVD-ROM: UDF with the ISO 9660 bridge, UDF 1.02, and a session to import.
    std::string error;
    ASSERT_TRUE(drive_->LoadImage(emurec::MediumKind::DvdRom, image, &error)) << error;
    QKReady(handle_);
    DWORD fileSystem[2] = {7, 7};
    ASSERT_TRUE(QKGetDVDFileSystem(handle_, 1, fileSystem)) << GetLibLastError();
    EXPECT_EQ(fileSystem[1], 2u) << "UDF with ISO 9660";
    EXPECT_EQ(fileSystem[0], 0u) << "UDF 1.02";
    ASSERT_TRUE(QKLoadSes(handle_, 1)) << GetLibLastError();
    QKFileEntry entry;
    ASSERT_TRUE(QKFindFirst(handle_, "VIDEO_TS", &entry)) << GetLibLastError();
    std::vector<std::string> names{entry.name};
    while (QKFindNext(handle_, &entry)) names.push_back(entry.name);
    for (const char* file : {"VIDEO_TS.IFO", "VTS_01_0.IFO", "VTS_01_1.VOB"})
        EXPECT_NE(std::find(names.begin(), names.end(), file), names.end()) << file;
}

}  // namespace

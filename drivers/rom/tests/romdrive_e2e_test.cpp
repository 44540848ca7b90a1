// The recording library binds romdrive.drv to reading drives: a plain client of the
// library's exports finds an emulated drive reached as a SCSI device and one reached as an
// ATAPI device in its reader scan, reads romdrive's drive record and sends eject and tray
// lock through it to the emulator.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "burnengine/api/qkapi.h"

namespace {

void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

template <class F>
F Bind(void* library, const char* name) {
    return reinterpret_cast<F>(dlsym(library, name));
}

TEST(RomdriveThroughTheExports, ReaderScanDriveRecordEjectAndLock) {
    const std::string root = std::getenv("DVDSUITE_TEST_ROOT");
    const std::string scsiLog = root + "/emu/scsi.log", atapiLog = root + "/emu/atapi.log";
    WriteText(root + "/emu/setup.ini",
              "[device rom0]\nvendor = PLEXTOR\nproduct = CD-ROM PX-40\nrevision = 1.00\nbus = scsi\n"
              "medium = cd-rom\nunit_attention = no\nlog_file = " + scsiLog + "\n"
              "[device rom1]\nvendor = TOSHIBA\nproduct = DVD-ROM SD-R1002\nrevision = 1.00\nbus = atapi\n"
              "medium = dvd-rom\nunit_attention = no\nlog_file = " + atapiLog + "\n");
    WriteText(root + "/scsi.ini", "[Options]\nLinuxDevices=0\n[Providers]\nemu=" EMURECORDER_PLUGIN "|" + root +
                                      "/emu/setup.ini\n");
    WriteText(root + "/drives.ini", "[Drives]\nE=device:emu:rom0\nF=device:emu:rom1\n");

    void* library = dlopen(BURNENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto open = Bind<BOOL (*)(QKLibHandle**)>(library, "QKOpen");
    auto searchRom = Bind<BOOL (*)(QKLibHandle*, const QKSearchFilter*)>(library, "QKSearchROM");
    auto countRom = Bind<BOOL (*)(QKLibHandle*, DWORD*)>(library, "QKGetDriveCountROM");
    auto inquiryRom = Bind<BOOL (*)(QKLibHandle*, DWORD, QKDriveInq*)>(library, "QKGetDriveInqROM");
    auto selectRom = Bind<BOOL (*)(QKLibHandle*, DWORD)>(library, "QKSelectDriveROM");
    auto infoRom = Bind<BOOL (*)(QKLibHandle*, QKDriveInfo*)>(library, "QKGetDriveInfoROM");
    auto ejectRom = Bind<BOOL (*)(QKLibHandle*)>(library, "QKEjectROM");
    auto lockRom = Bind<BOOL (*)(QKLibHandle*, DWORD)>(library, "QKDiscLockROM");
    auto close = Bind<BOOL (*)(QKLibHandle*)>(library, "QKClose");
    ASSERT_TRUE(open && searchRom && countRom && inquiryRom && selectRom && infoRom && ejectRom && lockRom && close);

    QKLibHandle* handle = nullptr;
    ASSERT_TRUE(open(&handle));
    ASSERT_TRUE(searchRom(handle, nullptr));
    DWORD drives = 0;
    ASSERT_TRUE(countRom(handle, &drives));
    ASSERT_EQ(drives, 2u);
    for (DWORD n = 1; n <= 2; ++n) {
        QKDriveInq inq = {};
        ASSERT_TRUE(inquiryRom(handle, n, &inq));
        ASSERT_TRUE(selectRom(handle, n));
        QKDriveInfo info = {};
        ASSERT_TRUE(infoRom(handle, &info));
        EXPECT_STREQ(info.inquiry.product, inq.product);
        // romdrive's capability word always carries 8000000h.
        EXPECT_TRUE(info.flags & 0x800) << n;
        ASSERT_TRUE(ejectRom(handle)) << n;
        ASSERT_TRUE(lockRom(handle, 1)) << n;
    }
    EXPECT_TRUE(close(handle));
    dlclose(library);

    // The SCSI-form drive got 6-byte commands, the ATAPI-form drive 12-byte packets: the
    // capabilities page of romdrive's probes, the BD Read feature, eject and lock.
    const std::string scsi = ReadText(scsiLog), atapi = ReadText(atapiLog);
    EXPECT_TRUE(std::regex_search(scsi, std::regex(R"((^|\n)1A 00 2A 00 22 00 \|)"))) << scsi;
    EXPECT_TRUE(std::regex_search(atapi, std::regex(R"((^|\n)5A 08 2A 00 00 00 00 00 1C 00 00 00 \|)"))) << atapi;
    EXPECT_TRUE(std::regex_search(atapi, std::regex(R"((^|\n)46 02 00 40 00 00 00 00 08 00 00 00 \|)"))) << atapi;
    EXPECT_TRUE(std::regex_search(scsi, std::regex(R"((^|\n)1B 00 00 00 02 00 \|)"))) << scsi;
    EXPECT_TRUE(std::regex_search(scsi, std::regex(R"((^|\n)1E 00 00 00 01 00 \|)"))) << scsi;
    EXPECT_TRUE(std::regex_search(atapi, std::regex(R"((^|\n)1B 00 00 00 02 00 00 00 00 00 00 00 \|)"))) << atapi;
    EXPECT_TRUE(std::regex_search(atapi, std::regex(R"((^|\n)1E 00 00 00 01 00 00 00 00 00 00 00 \|)"))) << atapi;
}

}  // namespace

// A user's program that knows the recording library only by its file: it loads
// libburnengine.so by path, binds the exports it needs by name and finds the emulated
// recorder set up as the README describes (a provider plug-in in scsi.ini, a letter in
// drives.ini). No service runs: the controller library beside the recording library
// reaches the drive directly.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "burnengine/api/qkapi.h"

namespace {

std::string TestRoot() { return std::getenv("DVDSUITE_TEST_ROOT"); }

void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

template <class F>
F Bind(void* library, const char* name) {
    return reinterpret_cast<F>(dlsym(library, name));
}

TEST(PlainClient, FindsTheEmulatedRecorderThroughTheExports) {
    const std::string root = TestRoot();
    const std::string log = root + "/emu/commands.log";
    WriteText(root + "/emu/setup.ini",
              "[device emu0]\nvendor = Optiarc\nproduct = DVD RW AD-5910A\nrevision = 1.00\nbus = atapi\n"
              "medium = dvd-r\nunit_attention = no\nlog_file = " + log + "\n");
    WriteText(root + "/scsi.ini", "[Options]\nLinuxDevices=0\n[Providers]\nemu=" EMURECORDER_PLUGIN "|" + root +
                                      "/emu/setup.ini\n");
    WriteText(root + "/drives.ini", "[Drives]\nE=device:emu:emu0\n");

    void* library = dlopen(BURNENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto open = Bind<BOOL (*)(QKLibHandle**)>(library, "QKOpen");
    auto search = Bind<BOOL (*)(QKLibHandle*, const QKSearchFilter*)>(library, "QKSearch");
    auto count = Bind<BOOL (*)(QKLibHandle*, DWORD*)>(library, "QKGetDriveCount");
    auto inquiry = Bind<BOOL (*)(QKLibHandle*, DWORD, QKDriveInq*)>(library, "QKGetDriveInq");
    auto select = Bind<BOOL (*)(QKLibHandle*, DWORD)>(library, "QKSelectDrive");
    auto driveInfo = Bind<BOOL (*)(QKLibHandle*, QKDriveInfo*)>(library, "QKGetDriveInfo");
    auto discInfo = Bind<BOOL (*)(QKLibHandle*, QKDiscInfo*)>(library, "QKGetDiscInfo");
    auto eject = Bind<BOOL (*)(QKLibHandle*)>(library, "QKEject");
    auto close = Bind<BOOL (*)(QKLibHandle*)>(library, "QKClose");
    ASSERT_TRUE(open && search && count && inquiry && select && driveInfo && discInfo && eject && close);

    QKLibHandle* handle = nullptr;
    ASSERT_TRUE(open(&handle));
    ASSERT_TRUE(search(handle, nullptr));
    DWORD drives = 0;
    ASSERT_TRUE(count(handle, &drives));
    ASSERT_EQ(drives, 1u);
    QKDriveInq inq = {};
    ASSERT_TRUE(inquiry(handle, 1, &inq));
    EXPECT_STREQ(inq.vendor, "Optiarc ");
    EXPECT_STREQ(inq.product, "DVD RW AD-5910A ");
    EXPECT_EQ(inq.letterIndex, 'E' - 'A');
    ASSERT_TRUE(select(handle, 1));
    QKDriveInfo info = {};
    ASSERT_TRUE(driveInfo(handle, &info));
    EXPECT_STREQ(info.inquiry.product, "DVD RW AD-5910A ");
    QKDiscInfo disc = {};
    disc.size = sizeof disc;
    ASSERT_TRUE(discInfo(handle, &disc));
    EXPECT_EQ(disc.status, 3u) << "a blank disc: nothing recorded";
    EXPECT_EQ(disc.rewritable, 0u);
    EXPECT_GT(disc.freeBlocks, 2000000u) << "a DVD-R's free blocks";
    ASSERT_TRUE(eject(handle));
    EXPECT_TRUE(close(handle));
    dlclose(library);

    // The tray was opened: START STOP UNIT with LoEj set and Start clear, answered GOOD.
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(std::regex_search(text, std::regex(R"((^|\n)1B [0-9A-F]{2} 00 00 02 00( 00)* \| none 0 \| status 00)")))
        << text;
}

}  // namespace

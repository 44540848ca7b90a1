// A plain client of the recording library writes a data disc to the emulated recorder
// through devservice: the controller in the client's folder is set to use the service only,
// the service runs in the foreground as its own process and owns the drive, and xorriso
// lists the disc the recorder saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "platform/kernel/pipe.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string TestRoot() { return std::getenv("DVDSUITE_TEST_ROOT"); }

void WriteText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a shell command bounded by `seconds`; its exit status and output.
int Shell(const std::string& command, std::string* output, int seconds = 120) {
    const std::string out = TestRoot() + "/shell-output.txt";
    const int status = std::system(("timeout " + std::to_string(seconds) + " " + command + " > '" + out + "' 2>&1").c_str());
    *output = ReadText(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const char* name) {
    std::string out;
    return Shell(std::string("which ") + name, &out) == 0;
}

// Writes a data disc with the recording library at `library` through a foreground service;
// the service's trace comes back in *serviceTrace and the listing of the disc in *listing.
void WriteThroughService(const std::string& library, std::string* serviceTrace, std::string* listing) {
    for (const char* tool : {"xorriso", "genisoimage"}) {
        if (!HaveTool(tool)) {
            if (std::getenv("CI")) FAIL() << tool << " is missing";
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    const std::string root = TestRoot();
    ::setenv("DVDSUITE_SYSTEM_PIPE_DIR", (root + "/run").c_str(), 1);
    ::setenv("TMPDIR", root.c_str(), 1);
    const std::string saved = root + "/emu/disc.iso";
    // Each run's own trace and disc.
    fs::remove(root + "/service.txt");
    fs::remove(saved);
    WriteText(root + "/emu/setup.ini",
              "[device emu0]\nvendor = Optiarc\nproduct = DVD RW AD-5910A\nrevision = 1.00\nbus = atapi\n"
              "medium = cd-r\nunit_attention = no\nsave_iso = " + saved + "\n");
    WriteText(root + "/scsi.ini", "[Options]\nLinuxDevices=0\n[Providers]\nemu=" EMURECORDER_PLUGIN "|" + root +
                                      "/emu/setup.ini\n");
    WriteText(root + "/drives.ini", "[Drives]\nE=device:emu:emu0\n");
    // The client's controller uses the service only.
    const std::string clientFolder = fs::path(PLAINCLIENT_WRITER).parent_path().string();
    WriteText(clientFolder + "/devservicectl.ini", "[D8E60B7E-B36A-4ca1-9CA6-6AFDAADB87BB]\nIO_Direct=0\n");

    // The data: a few files in an ISO 9660 image.
    const std::string source = root + "/source";
    WriteText(source + "/readme.txt", std::string(5000, 'r'));
    WriteText(source + "/sub/data.bin", std::string(300000, 'd'));
    std::string output;
    ASSERT_EQ(Shell("genisoimage -quiet -R -V SVCDISC -o '" + root + "/data.iso' '" + source + "'", &output), 0)
        << output;

    // The service, in the foreground, with its trace.
    std::string program = DEVSERVICE_PROGRAM, trace = "-L:service.txt";
    char* argv[] = {program.data(), trace.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, DEVSERVICE_PROGRAM, nullptr, nullptr, argv, environ), 0);
    bool ready = false;
    for (int i = 0; i < 200 && !ready; ++i) {
        ready = WaitNamedPipeA("\\\\.\\pipe\\qnt_devservice90", 50) != 0;
        if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    int rc = -1;
    if (ready)
        rc = Shell(std::string("'") + PLAINCLIENT_WRITER + "' '" + library + "' '" + root + "/data.iso'",
                   &output, 300);
    ::kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200 && ::waitpid(pid, &status, WNOHANG) != pid; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fs::remove(clientFolder + "/devservicectl.ini");
    ASSERT_TRUE(ready) << "the service did not start";
    ASSERT_EQ(rc, 0) << output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the service ends cleanly on SIGTERM";

    *serviceTrace = ReadText(root + "/service.txt");
    // The disc the recorder saved lists in xorriso.
    ASSERT_TRUE(fs::exists(saved));
    ASSERT_EQ(Shell("xorriso -indev '" + saved + "' -ls / /sub", listing), 0) << *listing;
}

TEST(ServiceE2E, PlainClientWritesADataDiscThroughTheService) {
    std::string trace, listing;
    WriteThroughService(BURNENGINE_LIBRARY, &trace, &listing);
    if (HasFatalFailure() || IsSkipped()) return;
    // The writes (WRITE(12)) went through the pipe: sessions traced by their address.
    EXPECT_TRUE(std::regex_search(trace, std::regex(R"(\[0x[0-9A-F]{8}:0x[0-9A-F]{8}\],>CDB\[Out=1\] \(12byte\) : AA)")))
        << trace.substr(0, 2000);
    EXPECT_NE(listing.find("readme.txt"), std::string::npos) << listing;
    EXPECT_NE(listing.find("data.bin"), std::string::npos) << listing;
}

// devservicecompat installed under the controller's name beside a copy of the recording
// library: the drive layer knows it by its version information and writes through the
// shared-memory protocol.
TEST(ServiceE2E, CompatControllerInstalledUnderTheControllersName) {
    const std::string folder = TestRoot() + "/lib";
    fs::create_directories(folder);
    const fs::path bin = fs::path(BURNENGINE_LIBRARY).parent_path();
    fs::copy_file(BURNENGINE_LIBRARY, folder + "/" + fs::path(BURNENGINE_LIBRARY).filename().string());
    fs::copy_file(bin / "mmcdrive3.drv", folder + "/mmcdrive3.drv");
    fs::copy_file(DEVSERVICECOMPAT_LIBRARY, folder + "/libdevservicectl.so");
    std::string trace, listing;
    WriteThroughService(folder + "/" + fs::path(BURNENGINE_LIBRARY).filename().string(), &trace, &listing);
    if (HasFatalFailure() || IsSkipped()) return;
    EXPECT_TRUE(std::regex_search(trace, std::regex(R"(\[0x[0-9A-F]{8}:\d+\],>CDB\[Out=1\] \(12byte\) : AA)")))
        << trace.substr(0, 2000);
    EXPECT_FALSE(std::regex_search(trace, std::regex(R"(\[0x[0-9A-F]{8}:0x[0-9A-F]{8}\],>CDB)"))) << "no pipe session";
    EXPECT_NE(listing.find("data.bin"), std::string::npos) << listing;
}

}  // namespace

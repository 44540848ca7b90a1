// Device-access service benchmark: TEST UNIT READY round trips from a controller through
// devservice (the pipe to a foreground service process that owns the emulated recorder)
// against the controller's direct mode on the same kind of drive, in microseconds per
// command.
//
//   devservice_bench [COUNT]      (default 20000)
// The settings root, the pipe folder and the recorder's set-up live in a temporary folder
// that is removed at the end.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/kernel/pipe.h"
#include "platform/scsi/drives.h"
#include "service/kethservicectrl.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

// Microseconds per TEST UNIT READY over `count` commands; negative when one failed.
double TimeCommands(devsvc::CKethServiceCtrl& c, int count) {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        BYTE *cdb = nullptr, *sense = nullptr, *data = nullptr;
        if (!c.GetBufferForSendCdb(6, 18, 0, &cdb, &sense, &data)) return -1;
        std::memset(cdb, 0, 6);
        BYTE status = 0, senseOut = 0;
        DWORD dataOut = 0;
        if (!c.SendCdbEx(6, 18, 0, false, &status, &senseOut, &dataOut) || status != 0) return -1;
    }
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    return us / count;
}

double Run(int ioDirect, int count) {
    devsvc::ControllerSettings settings;
    settings.ioDirect = ioDirect;
    devsvc::ApplyControllerSettings(settings);
    devsvc::CKethServiceCtrl c;
    if (!c.Connect() || !c.OpenDrive('E')) return -1;
    c.SetTimeout(30);
    TimeCommands(c, count / 10 + 1);  // warm up
    const double us = TimeCommands(c, count);
    c.CloseDrive();
    c.Disconnect();
    return us;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    if (count <= 0) return 2;
    char pattern[] = "/tmp/devservice-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    const std::string root = pattern;
    ::setenv("DVDSUITE_SETTINGS_ROOT", root.c_str(), 1);
    ::setenv("DVDSUITE_SYSTEM_PIPE_DIR", (root + "/run").c_str(), 1);
    WriteText(root + "/emu/setup.ini",
              "[device emu0]\nvendor = Optiarc\nproduct = DVD RW AD-5910A\nrevision = 1.00\nbus = atapi\n"
              "medium = dvd-r\nunit_attention = no\n");
    WriteText(root + "/scsi.ini", "[Options]\nLinuxDevices=0\n[Providers]\nemu=" EMURECORDER_PLUGIN "|" + root +
                                      "/emu/setup.ini\n");
    WriteText(root + "/drives.ini", "[Drives]\nE=device:emu:emu0\n");
    plat::scsi::RefreshDrives();

    std::string program = DEVSERVICE_PROGRAM;
    char* args[] = {program.data(), nullptr};
    pid_t pid = 0;
    int rc = 1;
    if (posix_spawn(&pid, DEVSERVICE_PROGRAM, nullptr, nullptr, args, environ) == 0) {
        bool ready = false;
        for (int i = 0; i < 200 && !ready; ++i) {
            ready = WaitNamedPipeA("\\\\.\\pipe\\qnt_devservice90", 50) != 0;
            if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const double service = ready ? Run(0, count) : -1;
        const double direct = Run(1, count);
        std::printf("TEST UNIT READY, %d commands\n", count);
        std::printf("  through devservice: %10.2f us per command\n", service);
        std::printf("  direct mode:        %10.2f us per command\n", direct);
        if (service > 0 && direct > 0) std::printf("  ratio:              %10.2f\n", service / direct);
        rc = service > 0 && direct > 0 ? 0 : 1;
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 200 && ::waitpid(pid, nullptr, WNOHANG) != pid; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return rc;
}

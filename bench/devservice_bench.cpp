// Device-access service benchmark: TEST UNIT READY round trips from a controller through
// devservice (the pipe to a foreground service process that owns the emulated recorder)
// against the controller's direct mode on the same kind of drive, in microseconds per
// command; then sessions opened and closed per second, and the service's resident memory
// after SESSIONS sessions of each kind:
//   half header   the client writes half a request header and goes;
//   held          the client is served one request and holds its session while the rest
//                 of its batch of 50 opens, then the batch goes;
//   16 MiB        the client announces a 16 MiB read with no drive open, reads the
//                 answer and goes.
//
//   devservice_bench [COUNT [SESSIONS]]      (default 20000 and 10000)
// The settings root, the pipe folder and the recorder's set-up live in a temporary folder
// that is removed at the end.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/kernel/fileapi.h"
#include "platform/kernel/pipe.h"
#include "platform/scsi/drives.h"
#include "service/kethservicectrl.h"
#include "service/protocol.h"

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

// ---- Sessions -----------------------------------------------------------------------------

const char kPipe[] = "\\\\.\\pipe\\qnt_devservice90";

// A raw client of the pipe, waiting for a free instance when all are taken.
class Session {
public:
    Session() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            handle_ = plat::OpenNamedPipeClient(L"\\\\.\\pipe\\qnt_devservice90", GENERIC_READ | GENERIC_WRITE, 0);
            if (handle_ != INVALID_HANDLE_VALUE) return;
            WaitNamedPipeA(kPipe, 1000);
        }
    }
    ~Session() {
        if (Open()) CloseHandle(handle_);
    }
    bool Open() const { return handle_ != INVALID_HANDLE_VALUE; }
    bool Write(const std::vector<BYTE>& bytes) {
        DWORD n = 0;
        return WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) && n == bytes.size();
    }
    bool Read(DWORD count) {
        std::vector<BYTE> bytes(count);
        DWORD got = 0;
        while (got < count) {
            DWORD n = 0;
            if (!ReadFile(handle_, bytes.data() + got, count - got, &n, nullptr) || n == 0) return false;
            got += n;
        }
        return true;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

std::vector<BYTE> ShortRequest(BYTE operation) {
    std::vector<BYTE> bytes(devsvc::kHeaderSize + 2);
    devsvc::EncodeHeader(devsvc::ShortRequestHeader(operation), bytes.data());
    return bytes;
}

bool HalfHeader() {
    Session s;
    std::vector<BYTE> bytes = ShortRequest(devsvc::kOpCloseDrive);
    bytes.resize(10);
    return s.Open() && s.Write(bytes);
}

bool Announced16MiB() {
    Session s;
    devsvc::ServicePipeHeader h;
    devsvc::ServiceCdbRecord r;
    devsvc::CdbRequest(10, 18, 16u << 20, false, 30, &h, &r);
    std::vector<BYTE> bytes(devsvc::kCdbPrefixSize);
    devsvc::EncodeHeader(h, bytes.data());
    devsvc::EncodeCdbRecord(r, bytes.data() + devsvc::kHeaderSize);
    const BYTE read[10] = {0x28, 0, 0, 0, 0, 0, 0, 0x20, 0, 0};
    bytes.insert(bytes.end(), read, read + 10);
    return s.Open() && s.Write(bytes) && s.Read(devsvc::kCdbPrefixSize);
}

bool HeldBatch(int count) {
    std::vector<std::unique_ptr<Session>> batch;
    for (int i = 0; i < count; ++i) {
        batch.push_back(std::make_unique<Session>());
        if (!batch.back()->Open() || !batch.back()->Write(ShortRequest(devsvc::kOpCloseDrive)) ||
            !batch.back()->Read(devsvc::kHeaderSize))
            return false;
    }
    return true;
}

long StatusKb(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, length, field) == 0) return std::atol(line.c_str() + length);
    return -1;
}

// Sessions per second over `sessions` of one kind, and the service's resident memory after.
bool RunSessions(const char* name, int sessions, pid_t service, bool (*one)()) {
    const auto start = Clock::now();
    for (int i = 0; i < sessions; ++i)
        if (!one()) {
            std::printf("  %-12s failed at session %d\n", name, i);
            return false;
        }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("  %-12s %8.0f sessions/s   resident %6ld KiB (peak %6ld KiB)\n", name, sessions / seconds,
                StatusKb(service, "VmRSS:"), StatusKb(service, "VmHWM:"));
    return true;
}

int g_heldBatch = 50;
int g_heldLeft = 0;
bool HeldOne() {
    // Counts sessions one by one while opening them a batch at a time.
    if (g_heldLeft == 0) {
        if (!HeldBatch(g_heldBatch)) return false;
        g_heldLeft = g_heldBatch;
    }
    --g_heldLeft;
    return true;
}

bool RunAllSessions(int sessions, pid_t service) {
    std::printf("Sessions opened and closed, %d of each kind (service resident at start %ld KiB)\n", sessions,
                StatusKb(service, "VmRSS:"));
    return RunSessions("half header", sessions, service, HalfHeader) &&
           RunSessions("held", sessions, service, HeldOne) &&
           RunSessions("16 MiB", sessions, service, Announced16MiB);
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int sessions = argc > 2 ? std::atoi(argv[2]) : 10000;
    if (count <= 0 || sessions <= 0) return 2;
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
        if (ready && !RunAllSessions(sessions, pid)) rc = 1;
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 200 && ::waitpid(pid, nullptr, WNOHANG) != pid; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return rc;
}

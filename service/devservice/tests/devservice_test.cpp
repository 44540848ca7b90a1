// devservice run as a child process in the foreground, over the emulated recorder, with
// controllers and raw pipe clients at the other end: commands, several clients at once,
// clients that break off or stop reading, requests the service refuses, the virtual-device
// step, a stop while clients work, and the switches that register and install it. The
// rules the service holds requests to are also checked one by one.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/text.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/iocp.h"
#include "platform/kernel/pipe.h"
#include "platform/kernel/sync.h"
#include "platform/scsi/drives.h"
#include "platform/scsi/provider.h"
#include "service/devservice/kethservicemodule.h"
#include "service/devservice/policy.h"
#include "service/kethservicectrl.h"
#include "service/protocol.h"

extern char** environ;

using namespace devsvc;
using Bytes = std::vector<BYTE>;
using Clock = std::chrono::steady_clock;

namespace {

std::string TestRoot() { return std::getenv("DVDSUITE_TEST_ROOT"); }

void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a program and waits (bounded) for it; its exit status, -1 when it did not end.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr, int seconds = 60) {
    const std::string out = TestRoot() + "/run-output.txt";
    std::string command;
    for (const auto& a : argv) command += "'" + a + "' ";
    command = "timeout " + std::to_string(seconds) + " " + command + "> '" + out + "' 2>&1";
    const int status = std::system(command.c_str());
    if (output) *output = ReadText(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- The service in the foreground --------------------------------------------------------

class ServiceProcess {
public:
    explicit ServiceProcess(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {DEVSERVICE_PROGRAM};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, DEVSERVICE_PROGRAM, nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
    }
    // A service started by other means (as another user).
    struct Running {
        pid_t pid;
    };
    explicit ServiceProcess(Running running) : pid_(running.pid) {}
    // A clean stop first, so that the service's shared objects go with it; then SIGKILL.
    ~ServiceProcess() {
        if (pid_ > 0 && Stop(3000) == -1) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Waits up to 10 s for the pipe to take clients.
    bool Ready() const {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            if (WaitNamedPipeA(kPipe, 100)) return true;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // SIGTERM, then waits up to `ms`; the exit status, or -1 when it did not end in time.
    int Stop(int ms, int* tookMs = nullptr) {
        const auto start = Clock::now();
        ::kill(pid_, SIGTERM);
        while (Clock::now() - start < std::chrono::milliseconds(ms)) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                if (tookMs)
                    *tookMs = static_cast<int>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    static constexpr const char* kPipe = "\\\\.\\pipe\\qnt_devservice90";
    pid_t Pid() const { return pid_; }
    bool Alive() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = 0;
};

// A client that speaks the wire protocol itself, with bounded waits.
class RawClient {
public:
    RawClient() {
        handle_ = plat::OpenNamedPipeClient(L"\\\\.\\pipe\\qnt_devservice90", GENERIC_READ | GENERIC_WRITE,
                                            FILE_FLAG_OVERLAPPED);
        event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~RawClient() { Close(); if (event_) CloseHandle(event_); }
    bool Open() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Close() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
    bool Write(const Bytes& bytes, DWORD ms = 5000) {
        OVERLAPPED ov = {};
        ov.hEvent = event_;
        ResetEvent(event_);
        DWORD n = 0;
        if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &ov) &&
            GetLastError() != ERROR_IO_PENDING)
            return false;
        if (GetOverlappedResultEx(handle_, &ov, &n, ms, FALSE) && n == bytes.size()) return true;
        CancelIoEx(handle_, &ov);
        GetOverlappedResultEx(handle_, &ov, &n, 1000, FALSE);
        return false;
    }
    // Exactly `count` bytes within `ms`.
    bool Read(DWORD count, Bytes* out, DWORD ms = 5000) {
        out->assign(count, 0);
        DWORD got = 0;
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (got < count) {
            OVERLAPPED ov = {};
            ov.hEvent = event_;
            ResetEvent(event_);
            DWORD n = 0;
            if (!ReadFile(handle_, out->data() + got, count - got, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING)
                return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || !GetOverlappedResultEx(handle_, &ov, &n, static_cast<DWORD>(left), FALSE)) {
                CancelIoEx(handle_, &ov);
                GetOverlappedResultEx(handle_, &ov, &n, 1000, FALSE);
                return false;
            }
            if (n == 0) return false;
            got += n;
        }
        return true;
    }
    // Whether the other end closes the connection within `ms`, nothing more coming first.
    bool Ends(DWORD ms) {
        BYTE byte = 0;
        OVERLAPPED ov = {};
        ov.hEvent = event_;
        ResetEvent(event_);
        DWORD n = 0;
        if (!ReadFile(handle_, &byte, 1, nullptr, &ov)) {
            const DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING) return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
        }
        if (GetOverlappedResultEx(handle_, &ov, &n, ms, FALSE)) return n == 0;
        const DWORD error = GetLastError();
        if (error == WAIT_TIMEOUT) {
            CancelIoEx(handle_, &ov);
            GetOverlappedResultEx(handle_, &ov, &n, 1000, FALSE);
        }
        return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
    }
    // One short request (ops 1, 2, 4 or any other number) and its 20-byte reply.
    bool Short(BYTE operation, BYTE first, BYTE second, ServicePipeHeader* reply) {
        ServicePipeHeader h = ShortRequestHeader(operation);
        Bytes request(kHeaderSize + 2);
        EncodeHeader(h, request.data());
        request[20] = first;
        request[21] = second;
        Bytes answer;
        return Write(request) && Read(kHeaderSize, &answer) && DecodeHeader(answer.data(), answer.size(), reply);
    }
    struct Outcome {
        bool answered = false;
        ServicePipeHeader header;
        ServiceCdbRecord record;
        Bytes sense, data;
    };
    // One command; the reply header and record, then what they announce.
    Outcome Command(const Bytes& cdb, DWORD senseLength, DWORD dataLength, bool out, const Bytes& outData = {}) {
        ServicePipeHeader h;
        ServiceCdbRecord r;
        CdbRequest(static_cast<DWORD>(cdb.size()), senseLength, dataLength, out, 30, &h, &r);
        return Send(h, r, cdb, outData);
    }
    Outcome Send(const ServicePipeHeader& h, const ServiceCdbRecord& r, const Bytes& cdb, const Bytes& outData) {
        Outcome o;
        Bytes request(kCdbPrefixSize);
        EncodeHeader(h, request.data());
        EncodeCdbRecord(r, request.data() + kHeaderSize);
        request.insert(request.end(), cdb.begin(), cdb.end());
        request.insert(request.end(), outData.begin(), outData.end());
        if (!Write(request)) return o;
        Bytes prefix;
        if (!Read(kCdbPrefixSize, &prefix)) return o;
        DecodeHeader(prefix.data(), kHeaderSize, &o.header);
        DecodeCdbRecord(prefix.data() + kHeaderSize, kCdbRecordSize, &o.record);
        if ((o.record.flags & kFlagSense) && !Read(o.record.senseLength, &o.sense)) return o;
        if ((o.record.flags & kFlagData) && !Read(o.record.dataLength, &o.data)) return o;
        o.answered = true;
        return o;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    HANDLE event_ = nullptr;
};

const Bytes kTestUnitReady = {0, 0, 0, 0, 0, 0};
const Bytes kInquiry = {0x12, 0, 0, 0, 36, 0};

// A recorder with a disc whose every block reads, taking `maxTransfer` bytes in one command.
std::string ReadableDevice(const char* id, DWORD maxTransfer) {
    return std::string("[device ") + id + "]\nvendor = Optiarc\nproduct = DVD RW AD-7290H\nrevision = 1.00\n"
           "bus = atapi\nmedium = dvd+rw\nformat = full\nunit_attention = no\nmax_transfer = " +
           std::to_string(maxTransfer) + "\n";
}

const char kServiceSettings[] = "[Access]\nGroup=cdrom\n";

// The emulated recorder at E: (on the virtual bus, target 0), another that takes 16 MiB in
// one command at F:, one with a disc that reads taking 1 MiB at G:, and C: as a folder; the
// service's pipe folder, temporary folder and group moved into the test root.
class Service : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string root = TestRoot();
        ::setenv("DVDSUITE_SYSTEM_PIPE_DIR", (root + "/run").c_str(), 1);
        ::setenv("TMPDIR", root.c_str(), 1);
        WriteText(root + "/emu/setup.ini",
                  "[device emu0]\nvendor = Optiarc\nproduct = DVD RW AD-5910A\nrevision = 1.00\nbus = virtual\n"
                  "medium = dvd-r\nunit_attention = no\nmax_transfer = 65536\nlog_file = commands.log\n"
                  "[device emu1]\nvendor = Optiarc\nproduct = DVD RW AD-7280S\nrevision = 1.00\nbus = atapi\n"
                  "medium = dvd-r\nunit_attention = no\nmax_transfer = 16777216\n" +
                  ReadableDevice("emu2", 1u << 20));
        WriteText(root + "/scsi.ini", "[Options]\nLinuxDevices=0\n[Providers]\nemu=" EMURECORDER_PLUGIN "|" + root +
                                          "/emu/setup.ini\n");
        WriteText(root + "/drives.ini",
                  "[Drives]\nE=device:emu:emu0\nF=device:emu:emu1\nG=device:emu:emu2\n");
        WriteText(root + "/devservice.ini", kServiceSettings);
        plat::scsi::RefreshDrives();
    }
    void SetUp() override {
        ControllerSettings s;
        s.ioDirect = 0;  // the service only: never the drive directly
        ApplyControllerSettings(s);
    }
    void TearDown() override { ApplyControllerSettings(ControllerSettings{}); }
};

// One command through a controller, as the recording library sends it.
BYTE Send(CKethServiceCtrl& c, const Bytes& cdb, BYTE senseLength, DWORD dataLength, Bytes* in, BYTE* status) {
    BYTE *cdbBuffer = nullptr, *senseBuffer = nullptr, *dataBuffer = nullptr;
    if (!c.GetBufferForSendCdb(static_cast<BYTE>(cdb.size()), senseLength, dataLength, &cdbBuffer, &senseBuffer,
                               &dataBuffer))
        return 0;
    std::memcpy(cdbBuffer, cdb.data(), cdb.size());
    BYTE sense = 0;
    DWORD data = 0;
    const BYTE ok = c.SendCdbEx(static_cast<BYTE>(cdb.size()), senseLength, dataLength, false, status, &sense, &data);
    if (in && dataLength) in->assign(dataBuffer, dataBuffer + dataLength);
    return ok;
}

TEST_F(Service, ControllerCommandsAndTheVirtualDevice) {
    ServiceProcess service({"-L:trace.txt"});
    ASSERT_TRUE(service.Ready());
    // The socket: the group's only, in the system folder.
    struct stat st {};
    ASSERT_EQ(::stat((TestRoot() + "/run/qnt_devservice90/s").c_str(), &st), 0);
    gid_t cdrom = 0;
    if (ServiceGroup(&cdrom, nullptr)) {
        EXPECT_EQ(st.st_mode & 0777, 0660u);
        EXPECT_EQ(st.st_gid, cdrom) << "group cdrom";
    } else {
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "no group cdrom here: owner only";
    }

    CKethServiceCtrl c;
    ASSERT_TRUE(c.Connect());
    EXPECT_FALSE(c.InDirectMode());
    ASSERT_TRUE(c.OpenDrive('E'));
    EXPECT_FALSE(c.DriveIsDirect());
    c.SetTimeout(30);
    Bytes in;
    BYTE status = 0xEE;
    ASSERT_TRUE(Send(c, kInquiry, 18, 36, &in, &status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::string(in.begin() + 8, in.begin() + 16), "Optiarc ");
    const Bytes readCapacity = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(Send(c, readCapacity, 18, 8, &in, &status));
    EXPECT_TRUE(Send(c, kTestUnitReady, 18, 0, nullptr, &status));

    // Virtual device: an unknown target fails with 259; target 0 (E:) is hidden and shown.
    EXPECT_FALSE(c.EnableVirDrvDevice(9, 1));
    EXPECT_EQ(GetLastError(), 259u);
    EXPECT_TRUE(c.EnableVirDrvDevice(0, 0));
    RawClient raw;
    ASSERT_TRUE(raw.Open());
    ServicePipeHeader reply;
    ASSERT_TRUE(raw.Short(kOpOpenDrive, 'E', 0, &reply));
    EXPECT_EQ(reply.result, 0u) << "E: is hidden";
    EXPECT_TRUE(c.EnableVirDrvDevice(0, 2)) << "any non-zero value enables";
    ASSERT_TRUE(raw.Short(kOpOpenDrive, 'E', 0, &reply));
    EXPECT_EQ(reply.result, 1u);
    EXPECT_TRUE(c.CloseDrive());
    c.Disconnect();
    raw.Close();

    int took = 0;
    EXPECT_EQ(service.Stop(10000, &took), 0);
    // The trace file in the temporary folder, with its time stamps.
    const std::string trace = ReadText(TestRoot() + "/trace.txt");
    EXPECT_TRUE(std::regex_search(trace, std::regex(R"(\[\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\] \[0x[0-9A-F]{8}\],BeginAsyncSessionWaitMng\(\))")))
        << trace.substr(0, 400);
    EXPECT_NE(trace.find(">CDB[Out=0] (6byte) : 12 00 00 00 24 00"), std::string::npos);
}

// Unknown operations are drained and answered; the connection stays in step.
TEST_F(Service, UnknownOperationsAreDrained) {
    ServiceProcess service;
    ASSERT_TRUE(service.Ready());
    RawClient raw;
    ASSERT_TRUE(raw.Open());
    struct Case {
        DWORD total;
    } cases[] = {{20}, {30}, {20 + 70000}};
    for (const auto& c : cases) {
        ServicePipeHeader h;
        h.totalLength = c.total;
        h.kind = kKindRequest;
        h.operation = 7;
        Bytes request(c.total, 0xAB);
        EncodeHeader(h, request.data());
        ASSERT_TRUE(raw.Write(request)) << c.total;
        Bytes answer;
        ASSERT_TRUE(raw.Read(kHeaderSize, &answer)) << c.total;
        ServicePipeHeader reply;
        DecodeHeader(answer.data(), answer.size(), &reply);
        EXPECT_EQ(reply.totalLength, kHeaderSize);
        EXPECT_EQ(reply.kind, kKindReply);
        EXPECT_EQ(reply.operation, 7);
        EXPECT_EQ(reply.result, 0u);
        EXPECT_EQ(reply.error, 87u);
        // The next request is served normally.
        ASSERT_TRUE(raw.Short(kOpCloseDrive, 0, 0, &reply));
        EXPECT_EQ(reply.result, 1u) << c.total;
    }
}

// What the service refuses: each answered with result 0 and error 5 or 87, nothing sent to
// the drive, and the connection kept.
TEST_F(Service, RefusedRequests) {
    ServiceProcess service;
    ASSERT_TRUE(service.Ready());
    RawClient raw;
    ASSERT_TRUE(raw.Open());
    ServicePipeHeader reply;
    // Letters: a folder, a letter nobody uses, lower case of the drive is still the drive.
    for (BYTE letter : {'C', 'Q', '/'}) {
        ASSERT_TRUE(raw.Short(kOpOpenDrive, letter, 0, &reply));
        EXPECT_EQ(reply.result, 0u) << letter;
        EXPECT_EQ(reply.error, 5u) << letter;
    }
    ASSERT_TRUE(raw.Short(kOpOpenDrive, 'E', 0, &reply));
    ASSERT_EQ(reply.result, 1u);

    struct Case {
        const char* name;
        Bytes cdb;
        DWORD sense;
        DWORD data;
        bool out;
        DWORD error;
    } cases[] = {
        {"opcode outside the drivers' set", {0xFF, 0, 0, 0, 0, 0}, 18, 0, false, 5},
        {"WRITE BUFFER download mode", {0x3B, 0x05, 0, 0, 0, 0, 0, 0x08, 0, 0}, 18, 2048, true, 5},
        {"FORMAT with data refused by nothing", {0x04, 0x11, 0, 0, 0, 0}, 18, 12, true, 0},
        {"CDB of 1 byte", {0x00}, 18, 0, false, 87},
        {"CDB of 5 bytes", {0, 0, 0, 0, 0}, 18, 0, false, 87},
        {"sense of 246", kTestUnitReady, 246, 0, false, 87},
        {"data beyond the drive's transfer", {0x28, 0, 0, 0, 0, 0, 0, 0, 33, 0}, 18, 65536 + 2048, false, 87},
    };
    for (const auto& c : cases) {
        if (c.error == 0) continue;  // only the refusals here
        Bytes outData(c.out ? c.data : 0, 0x5A);
        RawClient::Outcome o = raw.Command(c.cdb, c.sense, c.data, c.out, outData);
        ASSERT_TRUE(o.answered) << c.name;
        EXPECT_EQ(o.header.result, 0u) << c.name;
        EXPECT_EQ(o.header.error, c.error) << c.name;
        EXPECT_EQ(o.header.totalLength, kCdbPrefixSize) << c.name;
        EXPECT_EQ(o.record.flags, 0) << c.name;
        // Still in step: a command the drive answers.
        o = raw.Command(kTestUnitReady, 18, 0, false);
        ASSERT_TRUE(o.answered) << c.name;
        EXPECT_EQ(o.header.result, 1u) << c.name;
    }
    // A read of the drive's whole transfer is fine.
    RawClient::Outcome o = raw.Command({0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 18, 65536, false);
    EXPECT_TRUE(o.answered);
}

// Three clients at once, then a fourth; one breaks off mid-request; the others go on.
TEST_F(Service, ClientsAtOnceAndOneThatBreaksOff) {
    ServiceProcess service;
    ASSERT_TRUE(service.Ready());
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<RawClient>());
        if (!clients.back()->Open()) {
            // A fourth finds a new instance as soon as the service made one.
            ASSERT_TRUE(WaitNamedPipeA(ServiceProcess::kPipe, 2000));
            clients.back() = std::make_unique<RawClient>();
        }
        ASSERT_TRUE(clients.back()->Open()) << i;
    }
    ServicePipeHeader reply;
    for (auto& c : clients) {
        ASSERT_TRUE(c->Short(kOpOpenDrive, 'E', 0, &reply));
        EXPECT_EQ(reply.result, 1u);
    }
    // Client 0 writes a header and half a record, then goes away.
    ServicePipeHeader h;
    ServiceCdbRecord r;
    CdbRequest(6, 18, 0, false, 30, &h, &r);
    Bytes partial(kHeaderSize + 10);
    EncodeHeader(h, partial.data());
    ASSERT_TRUE(clients[0]->Write(partial));
    clients[0]->Close();
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (size_t i = 1; i < clients.size(); ++i)
        threads.emplace_back([&, i] {
            for (int n = 0; n < 20; ++n)
                if (clients[i]->Command(kTestUnitReady, 18, 0, false).header.result == 1) ++good;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 60);
}

// Descriptors and resident memory (KiB) of a process.
size_t OpenDescriptors(pid_t pid) {
    size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}
long ResidentKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Clients that close in the middle of a request (after part of a header, or between
// requests) end their own sessions only: the service keeps listening, and its sessions,
// descriptors and memory stay as they were however many such clients came.
TEST_F(Service, ListenerOutlivesClientsThatCloseMidRequest) {
    ServiceProcess service;
    ASSERT_TRUE(service.Ready());
    auto brokenOff = [] {
        for (int attempt = 0; attempt < 50; ++attempt) {
            RawClient c;
            if (!c.Open()) {
                WaitNamedPipeA(ServiceProcess::kPipe, 200);
                continue;
            }
            ServicePipeHeader h = ShortRequestHeader(kOpCloseDrive);
            Bytes header(kHeaderSize);
            EncodeHeader(h, header.data());
            header.resize(10);  // half a header, then gone
            return c.Write(header);
        }
        return false;
    };
    auto served = [] {
        for (int attempt = 0; attempt < 50; ++attempt) {
            RawClient c;
            if (!c.Open()) {
                WaitNamedPipeA(ServiceProcess::kPipe, 200);
                continue;
            }
            ServicePipeHeader reply;
            return c.Short(kOpCloseDrive, 0, 0, &reply) && reply.result == 1;
        }
        return false;
    };
    auto round = [&](int clients) {
        for (int i = 0; i < clients; ++i) {
            if (!brokenOff()) return false;
            if (i % 2 == 0 && !served()) return false;
        }
        return true;
    };
    ASSERT_TRUE(round(60)) << "a warm-up round";
    auto settled = [&](size_t limit) {
        for (int i = 0; i < 100 && OpenDescriptors(service.Pid()) > limit; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return OpenDescriptors(service.Pid());
    };
    const size_t descriptors = settled(0);
    const long memory = ResidentKb(service.Pid());
    ASSERT_TRUE(round(400)) << "the service stopped taking clients";
    ASSERT_TRUE(service.Alive());
    EXPECT_TRUE(served());
    EXPECT_LE(settled(descriptors), descriptors) << "sessions or pipes were left behind";
#ifndef __SANITIZE_ADDRESS__  // there, freed memory is held back for a while, and leaks fail the exit
    EXPECT_LT(ResidentKb(service.Pid()) - memory, 8 * 1024) << "memory grew with the clients";
#else
    (void)memory;
#endif
    EXPECT_EQ(service.Stop(10000), 0);
}

// A client that sends and never reads loses its session once a reply cannot be written
// within 300 ms; others are not held up.
TEST_F(Service, StalledReaderLosesItsSession) {
    ServiceProcess service;
    ASSERT_TRUE(service.Ready());
    RawClient stalled;
    ASSERT_TRUE(stalled.Open());
    ServicePipeHeader reply;
    ASSERT_TRUE(stalled.Short(kOpOpenDrive, 'E', 0, &reply));
    ServicePipeHeader h;
    ServiceCdbRecord r;
    const Bytes read = {0x28, 0, 0, 0, 0, 0, 0, 0, 32, 0};
    CdbRequest(10, 18, 65536, false, 30, &h, &r);
    Bytes request(kCdbPrefixSize);
    EncodeHeader(h, request.data());
    EncodeCdbRecord(r, request.data() + kHeaderSize);
    request.insert(request.end(), read.begin(), read.end());
    // Many replies of 64 KiB that nobody reads fill the socket; the service gives up.
    int sent = 0;
    for (; sent < 200; ++sent)
        if (!stalled.Write(request, 1000)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    RawClient other;
    ASSERT_TRUE(other.Open());
    ASSERT_TRUE(other.Short(kOpCloseDrive, 0, 0, &reply));
    EXPECT_EQ(reply.result, 1u);
    // Reading now ends before all the replies: the session was closed.
    int replies = 0;
    Bytes bytes;
    while (replies < sent && stalled.Read(kCdbPrefixSize + 18 + 65536, &bytes, 2000)) ++replies;
    EXPECT_LT(replies, sent) << "sent " << sent;
    EXPECT_GT(sent, 0);
}

// SIGTERM while clients keep commands going: the service ends cleanly within 5000 ms.
TEST_F(Service, StopWhileCommandsRun) {
    ServiceProcess service;
    ASSERT_TRUE(service.Ready());
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] {
            RawClient c;
            ServicePipeHeader reply;
            if (!c.Open() || !c.Short(kOpOpenDrive, 'E', 0, &reply)) return;
            while (!stop && c.Command({0x28, 0, 0, 0, 0, 0, 0, 0, 32, 0}, 18, 65536, false).answered) {
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int took = 0;
    EXPECT_EQ(service.Stop(8000, &took), 0);
    EXPECT_LT(took, 5000);
    stop = true;
    for (auto& t : threads) t.join();
}

// A drive whose every command takes a while; it counts the commands running.
class SlowDevice : public plat::scsi::Device {
public:
    SlowDevice() {
        info_.id = "slow0";
        info_.vendor = "SLOW";
        info_.product = "DRIVE";
        info_.bus = plat::scsi::BusType::Atapi;
    }
    const plat::scsi::DeviceInfo& Info() const override { return info_; }
    bool Execute(const plat::scsi::Request& request, plat::scsi::Result& result) override {
        ++running;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        if (request.direction == plat::scsi::DataDirection::In) std::memset(request.data, 0x5A, request.dataLength);
        result.transferred = request.dataLength;
        --running;
        return true;
    }
    std::atomic<int> running{0};

private:
    plat::scsi::DeviceInfo info_;
};
class SlowProvider : public plat::scsi::Provider {
public:
    explicit SlowProvider(std::shared_ptr<SlowDevice> device) : device_(std::move(device)) {}
    std::string Name() const override { return "slow"; }
    std::vector<plat::scsi::DeviceInfo> Enumerate() override { return {device_->Info()}; }
    std::shared_ptr<plat::scsi::Device> Open(const std::string&) override { return device_; }

private:
    std::shared_ptr<SlowDevice> device_;
};

// A stop while a drive still runs a session's command frees that session (whose buffers
// and record the command's thread writes) only once the command has finished. The server
// runs in this process, over a drive that takes its time.
TEST_F(Service, StopFreesSessionsOnlyAfterTheirCommands) {
    auto device = std::make_shared<SlowDevice>();
    plat::scsi::RegisterProvider("slow", std::make_shared<SlowProvider>(device));
    char letter = 0;
    for (const auto& drive : plat::scsi::Drives())
        if (drive.provider == "slow") letter = drive.letter;
    ASSERT_NE(letter, 0);
    CKethServiceModule& module = CKethServiceModule::Instance();
    ASSERT_TRUE(module.StartServer());
    {
        RawClient c;
        ASSERT_TRUE(c.Open());
        ServicePipeHeader reply;
        ASSERT_TRUE(c.Short(kOpOpenDrive, static_cast<BYTE>(letter), 0, &reply));
        ASSERT_EQ(reply.result, 1u);
        ServicePipeHeader h;
        ServiceCdbRecord r;
        const Bytes read = {0x28, 0, 0, 0, 0, 0, 0, 0, 32, 0};
        CdbRequest(10, 18, 65536, false, 30, &h, &r);
        Bytes request(kCdbPrefixSize);
        EncodeHeader(h, request.data());
        EncodeCdbRecord(r, request.data() + kHeaderSize);
        request.insert(request.end(), read.begin(), read.end());
        ASSERT_TRUE(c.Write(request));
        for (int i = 0; i < 200 && device->running == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(device->running, 1);
        module.StopServer();
        EXPECT_EQ(device->running, 0) << "a session was freed while its command ran";
    }
    plat::scsi::RegisterProvider("slow", nullptr);
}

// ---- The rules, case by case --------------------------------------------------------------

TEST(ServicePolicy, PeersOpcodesAndLengths) {
    PeerPolicy policy;
    policy.serviceUid = 0;
    policy.hasGroup = true;
    policy.group = 24;
    struct PeerCase {
        ClientIdentity client;
        bool allowed, admin;
    } peers[] = {
        {{0, 0, {}}, true, true},
        {{1000, 24, {}}, true, false},          // primary group
        {{1000, 100, {100, 24}}, true, false},  // supplementary group
        {{1000, 100, {100, 27}}, false, false},
        {{65534, 65534, {}}, false, false},
    };
    for (const auto& p : peers) {
        EXPECT_EQ(PeerAllowed(p.client, policy), p.allowed) << p.client.uid << "/" << p.client.gid;
        EXPECT_EQ(IsAdministrator(p.client), p.admin) << p.client.uid;
    }
    PeerPolicy ownerOnly;
    ownerOnly.serviceUid = 1000;
    EXPECT_TRUE(PeerAllowed({1000, 5, {}}, ownerOnly)) << "the service's own user";
    EXPECT_FALSE(PeerAllowed({1001, 24, {24}}, ownerOnly)) << "no group: owner only";

    // What a member of the group may send, and what root may.
    struct CdbCase {
        Bytes cdb;
        bool member, root;
    } cdbs[] = {
        {{0x00, 0, 0, 0, 0, 0}, true, true},
        {{0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, true, true},
        {{0xD8, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, true, true},  // vendor CD-DA read
        {{0x3B, 0x02, 0, 0, 0, 0, 0, 0, 8, 0}, true, true},      // WRITE BUFFER, data
        {{0x3B, 0x05, 0, 0, 0, 0, 0, 0, 8, 0}, false, false},    // download microcode and save
        {{0x3B, 0x07, 0, 0, 0, 0, 0, 0, 8, 0}, false, false},
        {{0x3B, 0x0E, 0, 0, 0, 0, 0, 0, 8, 0}, false, false},
        {{0xFF, 0, 0, 0, 0, 0}, false, false},
        {{0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, false},
        {{0x12, 0, 0, 0, 36}, false, false},                     // 5 bytes
        {Bytes(17, 0), false, false},
        // Sub-functions that change a drive or a disc for good: root's only, unless the
        // drivers send them in their normal work.
        {{0xA3, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0x06, 0}, false, true},    // SEND KEY: the drive's region
        {{0xA3, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0x46, 0}, false, true},    // the same, with an AGID
        {{0xA3, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0x01, 0}, true, true},    // SEND KEY: a challenge
        {{0xA3, 0, 0, 0, 0, 0}, false, true},                          // too short to judge
        {{0x3B, 0x01, 0x00, 0, 0, 0, 0, 0, 8, 0}, true, true},   // vendor mode, as the label writing
        {{0x3B, 0x01, 0x01, 0, 0, 0, 0, 0, 8, 0}, false, true},  // vendor mode, another buffer
        {{0x3B, 0x02, 0xFF, 0, 0, 0, 0, 0, 8, 0}, false, true},  // data mode, buffer FFh
        {{0x55, 0x11, 0, 0, 0, 0, 0, 0, 60, 0}, true, true},     // MODE SELECT(10), SP: the drivers save
        {{0xBF, 0, 0, 0, 0, 0, 0, 0xC0, 0, 8, 0, 0}, false, true},  // persistent write protection
        {{0xBF, 0, 0, 0, 0, 0, 0, 0x05, 0, 8, 0, 0}, true, true},
        {{0xBF, 0, 0, 0, 0, 0, 0, 0x20, 0, 12, 0, 0}, true, true},
    };
    for (const auto& c : cdbs) {
        const DWORD length = static_cast<DWORD>(c.cdb.size());
        EXPECT_EQ(CommandAllowed(c.cdb.data(), length, false), c.member)
            << std::hex << int(c.cdb[0]) << " " << int(c.cdb.size() > 1 ? c.cdb[1] : 0) << " len " << std::dec << length;
        EXPECT_EQ(CommandAllowed(c.cdb.data(), length, true), c.root)
            << std::hex << int(c.cdb[0]) << " " << int(c.cdb.size() > 1 ? c.cdb[1] : 0) << " len " << std::dec << length;
    }

    // One user's share of the 244 sessions of users other than root, while the others hold
    // some: at most 64, and half of what the others leave. Users who each take all they
    // can leave room for the next.
    struct ShareCase {
        size_t others, share;
    } shares[] = {{0, 64}, {64, 64}, {128, 58}, {186, 29}, {215, 15}, {243, 1}, {244, 0}, {300, 0}};
    for (const auto& c : shares) EXPECT_EQ(UserSessionShare(c.others, 244, 64), c.share) << c.others;
    size_t taken = 0;
    for (int user = 0; user < 7; ++user) taken += UserSessionShare(taken, 244, 64);
    EXPECT_LT(taken, 244u) << "seven users took every session";

    struct RecordCase {
        DWORD cdb, sense, data, maxTransfer, error;
    } records[] = {
        {6, 0, 0, 65536, 0},   {16, 245, 65536, 65536, 0}, {5, 18, 0, 65536, 87},  {17, 18, 0, 65536, 87},
        {10, 246, 0, 65536, 87}, {10, 18, 65537, 65536, 87}, {10, 18, 16u << 20, 0, 0},
        {10, 18, (16u << 20) + 1, 0, 87}, {10, 18, (16u << 20) + 1, 32u << 20, 87},
    };
    for (const auto& c : records) {
        ServiceCdbRecord record;
        record.cdbLength = c.cdb;
        record.senseLength = c.sense;
        record.dataLength = c.data;
        EXPECT_EQ(CheckCommandRecord(record, c.maxTransfer), c.error) << c.cdb << " " << c.sense << " " << c.data;
    }
}

// ---- Switches -----------------------------------------------------------------------------

TEST_F(Service, SwitchesRegisterAndInstall) {
    std::string output;
    ASSERT_EQ(RunProgram({DEVSERVICE_PROGRAM, "-Service"}, &output), 0) << output;
    const std::string unitPath = TestRoot() + "/services/units/devservice.service";
    const std::string unit = ReadText(unitPath);
    EXPECT_NE(unit.find(std::string("ExecStart=\"") + DEVSERVICE_PROGRAM + "\""), std::string::npos) << unit;
    EXPECT_NE(unit.find("User=root"), std::string::npos);
    EXPECT_NE(unit.find("Description=Vell's Recorder KETH General Service"), std::string::npos);
    // systemd accepts the unit as it is.
    if (RunProgram({"which", "systemd-analyze"}) == 0) {
        EXPECT_EQ(RunProgram({"systemd-analyze", "verify", unitPath}, &output), 0) << output << unit;
    } else {
        EXPECT_EQ(std::getenv("CI"), nullptr) << "systemd-analyze is missing";
    }
    // Given again: removed, registered and installed anew.
    ASSERT_EQ(RunProgram({DEVSERVICE_PROGRAM, "/service"}, &output), 0) << output;
    EXPECT_TRUE(std::filesystem::exists(unitPath));
    // The AppID's LocalService names the service now; RegServer clears it and the unit.
    ASSERT_EQ(RunProgram({DEVSERVICE_PROGRAM, "-RegServer"}, &output), 0) << output;
    EXPECT_FALSE(std::filesystem::exists(unitPath));
    ASSERT_EQ(RunProgram({DEVSERVICE_PROGRAM, "-UnregServer"}, &output), 0) << output;
}

}  // namespace

// ---- The shared-memory protocol and devservicecompat --------------------------------------

#include "platform/kernel/shm.h"
#include "service/compat/compatservicectrl.h"
#include "service/devservice/shmprotocol.h"

namespace {

// Run as a child of the test below: connects and ends without disconnecting.
TEST(CompatChild, ConnectsAndDies) {
    const char* root = std::getenv("DEVSVC_DEAD_CLIENT");
    if (!root) GTEST_SKIP() << "only as the dead client";
    ::setenv("DVDSUITE_SETTINGS_ROOT", root, 1);  // the parent's, where the service runs
    CCompatServiceCtrl c;
    const int code = c.Connect() ? 10 + static_cast<int>(c.SessionIndex()) : 3;
    // Ends at once, connected; only this process's own test root is cleared first.
    std::error_code ec;
    std::filesystem::remove_all(TestRoot(), ec);
    _exit(code);
}

int RunDeadClient() {
    std::string self = "/proc/self/exe", filter = "--gtest_filter=CompatChild.*";
    char* argv[] = {self.data(), filter.data(), nullptr};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back("DEVSVC_DEAD_CLIENT=" + TestRoot());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) return -1;
    for (int i = 0; i < 600; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

BYTE CompatCommand(CCompatServiceCtrl& c, const Bytes& cdb, BYTE sense, DWORD dataLength, Bytes* in, BYTE sendLength = 0) {
    BYTE *cdbArea = nullptr, *senseArea = nullptr, *dataArea = nullptr;
    if (!c.GetBufferForSendCdb(static_cast<BYTE>(cdb.size()), sense, dataLength, &cdbArea, &senseArea, &dataArea))
        return 0xEE;
    std::memcpy(cdbArea, cdb.data(), cdb.size());
    BYTE senseOut = 0;
    DWORD dataOut = 0;
    const BYTE ok = c.SendCdb(sendLength ? sendLength : static_cast<BYTE>(cdb.size()), sense, dataLength, false,
                              &senseOut, &dataOut);
    if (ok && in) in->assign(dataArea, dataArea + dataOut);
    return ok;
}

int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(Service, CompatControllerOverSharedMemory) {
    ServiceProcess service({"-L:compat.txt"});
    ASSERT_TRUE(service.Ready());
    CCompatServiceCtrl c;
    EXPECT_TRUE(c.IsServiceRunning());
    EXPECT_FALSE(c.IsComaptible()) << "only devservice runs";
    HANDLE older = CreateEventW(nullptr, FALSE, FALSE, shm::kOlderServiceEvent);
    EXPECT_TRUE(c.IsComaptible());
    CloseHandle(older);
    EXPECT_FALSE(c.OpenDrive('E')) << "not connected";
    EXPECT_EQ(c.Timeout(), 2u);

    ASSERT_TRUE(c.Connect());
    const DWORD first = c.SessionIndex();
    ASSERT_TRUE(c.OpenDrive('E'));
    EXPECT_FALSE(c.OpenDrive('C')) << "a folder is no drive";
    ASSERT_TRUE(c.OpenDrive('E'));
    Bytes in;
    ASSERT_EQ(CompatCommand(c, kInquiry, 18, 36, &in), 1);
    ASSERT_EQ(in.size(), 36u);
    EXPECT_EQ(std::string(in.begin() + 8, in.begin() + 16), "Optiarc ");
    EXPECT_EQ(CompatCommand(c, {0xFF, 0, 0, 0, 0, 0}, 18, 0, nullptr), 0) << "an opcode outside the set";
    EXPECT_EQ(GetLastError(), 5u);

    // A CDB longer than its area fails in the controller: the service sees nothing.
    const std::string before = ReadText(TestRoot() + "/compat.txt");
    EXPECT_EQ(CompatCommand(c, kTestUnitReady, 18, 0, nullptr, 12), 0);
    EXPECT_EQ(ReadText(TestRoot() + "/compat.txt"), before);
    ASSERT_EQ(CompatCommand(c, kTestUnitReady, 18, 0, nullptr), 1) << "the lock was given back";
    EXPECT_EQ(CountOf(ReadText(TestRoot() + "/compat.txt"), ">CDB"), CountOf(before, ">CDB") + 1);

    // Operations the protocol does not have, written by hand into the session's section:
    // refused as the pipe refuses them (result 0, error 87), nothing done.
    for (DWORD operation : {0u, 6u, 7u, 9u, 255u, 0x100u, 0xFFFFFFFFu}) {
        HANDLE request = OpenEventW(EVENT_ALL_ACCESS, FALSE, shm::RequestEventName(first).c_str());
        HANDLE completion = OpenEventW(EVENT_ALL_ACCESS, FALSE, shm::CompletionEventName(first).c_str());
        HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16,
                                            shm::SectionName(first).c_str());
        ASSERT_TRUE(request && completion && section);
        auto* v = static_cast<BYTE*>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 16));
        ASSERT_NE(v, nullptr);
        std::memset(v, 0, 16);
        shm::Put32(v, operation);
        v[4] = 0xEE;
        SetEvent(request);
        ASSERT_EQ(WaitForSingleObject(completion, 5000), WAIT_OBJECT_0);
        EXPECT_EQ(v[4], 0) << operation;
        EXPECT_EQ(shm::Get32(v + 8), 87u) << operation;
        UnmapViewOfFile(v);
        CloseHandle(section);
        CloseHandle(request);
        CloseHandle(completion);
    }
    ASSERT_EQ(CompatCommand(c, kTestUnitReady, 18, 0, nullptr), 1) << "the session goes on";

    // A client that dies connected: the next one skips its index, and the service gives the
    // index back once it sees the client gone.
    const int child = RunDeadClient();
    ASSERT_GE(child, 10) << "the dead client could not connect";
    const DWORD deadIndex = static_cast<DWORD>(child - 10);
    EXPECT_NE(deadIndex, first);
    CCompatServiceCtrl next;
    ASSERT_TRUE(next.Connect());
    EXPECT_NE(next.SessionIndex(), deadIndex) << "skipped while its session was held";
    EXPECT_NE(next.SessionIndex(), first);
    CCompatServiceCtrl third;
    ASSERT_TRUE(third.Connect());
    EXPECT_EQ(third.SessionIndex(), deadIndex) << "reclaimed";
    EXPECT_TRUE(next.Disconnect());
    EXPECT_TRUE(third.Disconnect());

    // Clients that connect at the same moment are all confirmed, each with its own index.
    {
        CCompatServiceCtrl together[3];
        std::vector<std::thread> threads;
        std::atomic<int> connected{0};
        for (auto& t : together) threads.emplace_back([&] { connected += t.Connect(); });
        for (auto& t : threads) t.join();
        EXPECT_EQ(connected.load(), 3);
        EXPECT_NE(together[0].SessionIndex(), together[1].SessionIndex());
        EXPECT_NE(together[1].SessionIndex(), together[2].SessionIndex());
        EXPECT_NE(together[0].SessionIndex(), together[2].SessionIndex());
    }

    // Disconnected: operations fail at once.
    EXPECT_TRUE(c.CloseDrive());
    EXPECT_TRUE(c.Disconnect());
    EXPECT_FALSE(c.CloseDrive());
    EXPECT_EQ(service.Stop(10000), 0);
}

// One session of the shared-memory protocol driven by hand, as a client that does not play
// by the rules would: the controller connects (and keeps the session alive), requests go
// through a section of our own that stays mapped.
class HandSession {
public:
    ~HandSession() {
        if (view) UnmapViewOfFile(view);
        if (section) CloseHandle(section);
        if (request) CloseHandle(request);
        if (completion) CloseHandle(completion);
        controller.Disconnect();
    }
    bool Start(DWORD sectionSize) {
        if (!controller.Connect() || !controller.OpenDrive('E')) return false;
        const DWORD index = controller.SessionIndex();
        request = OpenEventW(EVENT_ALL_ACCESS, FALSE, shm::RequestEventName(index).c_str());
        completion = OpenEventW(EVENT_ALL_ACCESS, FALSE, shm::CompletionEventName(index).c_str());
        section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sectionSize,
                                     shm::SectionName(index).c_str());
        if (!request || !completion || !section) return false;
        view = static_cast<BYTE*>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, sectionSize));
        size = sectionSize;
        // The section's file, for changing its size behind the service's back.
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            const auto target = std::filesystem::read_symlink(entry.path(), ec).string();
            if (target.find(plat::WideToUtf8(shm::SectionName(index)).substr(7)) != std::string::npos)
                file = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
        }
        return view && file >= 0;
    }
    // A command block: CDB area 16 bytes, sense area 32, data area `dataLength`.
    void Fill(const Bytes& cdb, DWORD dataLength, bool out) {
        std::memset(view, 0, kAreas);
        shm::Put32(view, shm::kOpSendCdb);
        view[12] = out ? 1 : 0;
        view[13] = static_cast<BYTE>(cdb.size());
        view[14] = 16;
        view[15] = 18;
        view[16] = 32;
        shm::Put32(view + 20, dataLength);
        shm::Put32(view + 24, dataLength);
        shm::Put32(view + 28, 30);
        std::memcpy(view + shm::kCdbBlockBytes, cdb.data(), cdb.size());
    }
    bool Exchange(DWORD ms = 5000) {
        SetEvent(request);
        return WaitForSingleObject(completion, ms) == WAIT_OBJECT_0;
    }
    bool Resize(off_t bytes) { return ::ftruncate(file, bytes) == 0; }

    static constexpr DWORD kAreas = shm::kCdbBlockBytes + 16 + 32;  // where the data area begins
    CCompatServiceCtrl controller;
    HANDLE request = nullptr, completion = nullptr, section = nullptr;
    BYTE* view = nullptr;
    DWORD size = 0;
    int file = -1;
};

// A client that changes its command block while the service looks at it gets the command
// judged and run as one: a WRITE BUFFER whose mode flips between data (allowed) and
// download-microcode (refused) never reaches the drive in the refused mode.
TEST_F(Service, SharedMemoryCommandIsJudgedAndRunAsOne) {
    const std::string log = TestRoot() + "/emu/commands.log";
    std::filesystem::remove(log);
    ServiceProcess service;
    ASSERT_TRUE(service.Ready());
    HandSession s;
    ASSERT_TRUE(s.Start(HandSession::kAreas + 2048));
    s.Fill({0x3B, 0x02, 0, 0, 0, 0, 0, 0x08, 0, 0}, 2048, true);
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        volatile BYTE* mode = s.view + shm::kCdbBlockBytes + 1;
        while (!stop) {
            *mode = 0x05;
            *mode = 0x02;
        }
    });
    int answered = 0;
    for (int i = 0; i < 300; ++i) answered += s.Exchange() ? 1 : 0;
    stop = true;
    flipper.join();
    EXPECT_EQ(answered, 300);
    const std::string commands = ReadText(log);
    EXPECT_EQ(CountOf(commands, "3B 05 "), 0) << "download-microcode commands reached the drive";
    EXPECT_GT(CountOf(commands, "3B 02 "), 0);
}

// A client that makes its section smaller while the service serves it (before the request
// is read, between the command and its answer) gets a refusal or nothing, never a service
// that faults; a whole section is then served as before.
TEST_F(Service, SectionShrunkWhileServedIsRefused) {
    ServiceProcess service;
    ASSERT_TRUE(service.Ready());
    HandSession s;
    const DWORD full = HandSession::kAreas + 65536;
    ASSERT_TRUE(s.Start(full));
    const Bytes read = {0x28, 0, 0, 0, 0, 0, 0, 0, 32, 0};
    const off_t shrunk[] = {0, 20, 40, HandSession::kAreas + 100};
    for (int i = 0; i < 120; ++i) {
        s.Fill(read, 65536, false);
        SetEvent(s.request);
        // Half the time the section shrinks as soon as the service marks the request taken,
        // half after a delay that spreads over the service's turn (it answers within ms).
        const volatile BYTE* taken = s.view + 4;
        const auto until = Clock::now() + (i % 2 ? std::chrono::microseconds(10000)
                                                  : std::chrono::microseconds(150 * (i / 2 % 30)));
        while (Clock::now() < until && (i % 2 == 0 || *taken == 0)) {
        }
        ASSERT_TRUE(s.Resize(shrunk[i / 2 % 4]));
        ASSERT_EQ(WaitForSingleObject(s.completion, 5000), WAIT_OBJECT_0)
            << "no answer to request " << i << (service.Alive() ? "" : ": the service ended");
        ASSERT_TRUE(service.Alive()) << "the service ended at request " << i;
        ASSERT_TRUE(s.Resize(full));
    }
    s.Fill(read, 65536, false);
    ASSERT_TRUE(s.Exchange());
    EXPECT_EQ(s.view[4], 1);
}

// ---- The service as a user without administrator rights -----------------------------------

constexpr uid_t kPlainUser = 61949;

// Starts a program as kPlainUser (its own group only) with exactly `env`; -1 on failure.
pid_t SpawnAsPlainUser(std::vector<std::string> argv, std::vector<std::string> env) {
    std::vector<char*> args, vars;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env) vars.push_back(e.data());
    vars.push_back(nullptr);
    const gid_t gid = kPlainUser;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(1, &gid) == 0 && ::setresgid(gid, gid, gid) == 0 &&
            ::setresuid(kPlainUser, kPlainUser, kPlainUser) == 0)
            ::execve(args[0], args.data(), vars.data());
        ::_exit(127);
    }
    return pid;
}

// Run as a child of the test below, as the plain user: asks for the virtual device over
// both paths and writes what each answered.
TEST(CompatChild, VirtualDeviceAsPlainUser) {
    const char* root = std::getenv("DEVSVC_PLAIN_USER_ROOT");
    if (!root) GTEST_SKIP() << "only as the plain user's client";
    ::setenv("DVDSUITE_SETTINGS_ROOT", root, 1);
    ::setenv("DVDSUITE_SYSTEM_PIPE_DIR", (std::string(root) + "/run").c_str(), 1);
    std::string outcome = "no session";
    CCompatServiceCtrl c;
    if (c.Connect()) {
        const int shmResult = c.EnableVirDrvDevice(0, 0);
        const DWORD shmError = shmResult ? 0 : GetLastError();
        c.Disconnect();
        RawClient raw;
        ServicePipeHeader reply;
        if (raw.Open() && raw.Short(kOpVirtualDevice, 0, 0, &reply))
            outcome = "shm " + std::to_string(shmResult) + "/" + std::to_string(shmError) + ", pipe " +
                      std::to_string(reply.result) + "/" + std::to_string(reply.error);
    }
    std::ofstream(std::string(root) + "/outcome.txt") << outcome;
}

// The virtual device is for administrators on both of the service's paths: a service run
// by a plain user refuses it to that user's clients over the pipe and over shared memory.
TEST_F(Service, VirtualDeviceIsForAdministratorsOnBothPaths) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the service as another user";
    std::string root = "/tmp/dvdsuite-plain-XXXXXX";  // outside the test root, which is root's only
    ASSERT_NE(::mkdtemp(root.data()), nullptr);
    WriteText(root + "/emu/setup.ini", ReadText(TestRoot() + "/emu/setup.ini"));
    WriteText(root + "/scsi.ini",
              "[Options]\nLinuxDevices=0\n[Providers]\nemu=" EMURECORDER_PLUGIN "|" + root + "/emu/setup.ini\n");
    WriteText(root + "/drives.ini", "[Drives]\nE=device:emu:emu0\n");
    WriteText(root + "/devservice.ini", "[Access]\nGroup=no-such-group-here\n");  // its pipe: the user's own
    for (const auto& path : {root, root + "/emu", root + "/emu/setup.ini", root + "/scsi.ini", root + "/drives.ini",
                             root + "/devservice.ini"})
        ASSERT_EQ(::chown(path.c_str(), kPlainUser, kPlainUser), 0) << path;
    const std::vector<std::string> env = {"DVDSUITE_SETTINGS_ROOT=" + root, "DVDSUITE_SYSTEM_PIPE_DIR=" + root + "/run",
                                          "TMPDIR=" + root, "HOME=" + root, "DVDSUITE_KEEP_TEST_ROOT=1",
                                          "DEVSVC_PLAIN_USER_ROOT=" + root, "PATH=/usr/bin:/bin"};
    {
        ServiceProcess service(ServiceProcess::Running{SpawnAsPlainUser({DEVSERVICE_PROGRAM}, env)});
        // Ready once its pipe takes clients (looked for in its own folder).
        const std::string saved = std::getenv("DVDSUITE_SYSTEM_PIPE_DIR");
        ::setenv("DVDSUITE_SYSTEM_PIPE_DIR", (root + "/run").c_str(), 1);
        const bool ready = service.Ready();
        ::setenv("DVDSUITE_SYSTEM_PIPE_DIR", saved.c_str(), 1);
        ASSERT_TRUE(ready);
        char self[4096] = {};
        ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
        const pid_t client =
            SpawnAsPlainUser({self, "--gtest_filter=CompatChild.VirtualDeviceAsPlainUser"}, env);
        int status = -1;
        for (int i = 0; i < 600 && ::waitpid(client, &status, WNOHANG) != client; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(ReadText(root + "/outcome.txt"), "shm 0/5, pipe 0/5");
        EXPECT_EQ(service.Stop(10000), 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

// ---- Objects planted by another user -----------------------------------------------------

// Another user who makes the service's global event (where the service's named objects
// live, or would, in the world-writable /dev/shm) before the service starts does not have
// it adopted: the service holds its own event, and a controller of the service's user is
// served as usual.
TEST_F(Service, PlantedGlobalEventIsNotAdopted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char ch : std::string(std::getenv("DVDSUITE_SETTINGS_ROOT"))) {
        hash ^= ch;
        hash *= 1099511628211ull;
    }
    char prefix[96];
    std::snprintf(prefix, sizeof prefix, "/dev/shm/dvdsuite.%u.%016llx", static_cast<unsigned>(::geteuid()),
                  static_cast<unsigned long long>(hash));
    const std::string places[] = {std::string(prefix) + ".obj.QNT_DEVSERVICE_EVENT",
                                  std::string(prefix) + "/obj.QNT_DEVSERVICE_EVENT"};
    const pid_t outsider = ::fork();
    if (outsider == 0) {
        const gid_t gid = 61948;
        if (::setgroups(1, &gid) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(61948, 61948, 61948) != 0)
            ::_exit(2);
        for (const auto& place : places) {
            ::mkdir(place.substr(0, place.rfind('/')).c_str(), 0777);
            const int fd = ::open(place.c_str(), O_RDWR | O_CREAT, 0666);
            if (fd >= 0) ::fchmod(fd, 0666);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(outsider, &status, 0), outsider);
    {
        ServiceProcess service;
        ASSERT_TRUE(service.Ready());
        for (const auto& place : places) {
            const int fd = ::open(place.c_str(), O_RDONLY);
            if (fd < 0) continue;  // the outsider could not make this one
            EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << place << " is held: the service adopted it";
            ::close(fd);
        }
        CCompatServiceCtrl c;
        ASSERT_TRUE(c.Connect());
        ASSERT_TRUE(c.OpenDrive('E'));
        Bytes in;
        EXPECT_EQ(CompatCommand(c, kInquiry, 18, 36, &in), 1);
        EXPECT_TRUE(c.Disconnect());
        EXPECT_EQ(service.Stop(10000), 0);
    }
    for (const auto& place : places) {
        struct stat st {};
        if (::lstat(place.c_str(), &st) == 0 && st.st_uid == 61948) ::unlink(place.c_str());
    }
    struct stat st {};
    if (::lstat(prefix, &st) == 0 && st.st_uid == 61948) ::rmdir(prefix);
}

// ---- A group member who takes what it can ------------------------------------------------

// Starts a program as `uid` with `group` as its group (a user without an entry in the user
// database has no other groups the service could see) and exactly `env`; -1 on failure.
pid_t SpawnAsGroupMember(uid_t uid, gid_t group, std::vector<std::string> argv, std::vector<std::string> env) {
    std::vector<char*> args, vars;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env) vars.push_back(e.data());
    vars.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(1, &group) == 0 && ::setresgid(group, group, group) == 0 && ::setresuid(uid, uid, uid) == 0)
            ::execve(args[0], args.data(), vars.data());
        ::_exit(127);
    }
    return pid;
}

// Waits (bounded) for a child; true when it ended with status 0.
bool EndsWell(pid_t pid) {
    int status = -1;
    for (int i = 0; i < 1200; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
}

// Whether a new client of this process is served (a request answered with success),
// waiting a moment for a free instance when all are taken.
bool NewClientServed() {
    for (int attempt = 0; attempt < 20; ++attempt) {
        RawClient c;
        if (!c.Open()) {
            WaitNamedPipeA(ServiceProcess::kPipe, 500);
            continue;
        }
        ServicePipeHeader reply;
        return c.Short(kOpCloseDrive, 0, 0, &reply) && reply.result == 1;
    }
    return false;
}

// Commands a member of the service's group sends in the test of sub-functions below.
const Bytes kPersistentSubFunctions[] = {
    {0xA3, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0x06, 0},         // SEND KEY: set the drive's region
    {0x3B, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0},             // WRITE BUFFER, vendor mode, buffer 2
    {0x3B, 0x02, 0xFF, 0, 0, 0, 0, 0, 0, 0},             // WRITE BUFFER, data mode, buffer FFh
    {0xBF, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0},          // SEND DISC STRUCTURE: write protection
};

// Run as a child of the tests below, as a member of the service's group. "hold": opens
// sessions until the service refuses one, writes how many it was served in held.txt of its
// own folder and keeps them until the file "release" appears; "once": one new client,
// whose outcome goes to once.txt of its own folder; "subfunctions": opens E: and sends each
// of kPersistentSubFunctions, the errors of the answers going to errors.txt of its folder.
TEST(ShareChild, Sessions) {
    const char* folder = std::getenv("DEVSVC_SHARE_FOLDER");
    if (!folder) GTEST_SKIP() << "only as a group member's client";
    const std::string root = folder;
    ::setenv("DVDSUITE_SYSTEM_PIPE_DIR", (root + "/run").c_str(), 1);
    const std::string own = root + "/" + std::to_string(::getuid());
    const std::string mode = std::getenv("DEVSVC_SHARE_MODE");
    if (mode == "once") {
        std::ofstream(own + "/once.txt") << (NewClientServed() ? "served" : "refused");
        return;
    }
    if (mode == "subfunctions") {
        RawClient c;
        ServicePipeHeader reply;
        std::ofstream errors(own + "/errors.txt");
        if (!c.Open() || !c.Short(kOpOpenDrive, 'E', 0, &reply) || reply.result != 1) return;
        for (const auto& cdb : kPersistentSubFunctions) {
            const RawClient::Outcome o = c.Command(cdb, 18, 0, false);
            errors << (o.answered ? static_cast<long>(o.header.error) : -1L) << " ";
        }
        return;
    }
    std::vector<std::unique_ptr<RawClient>> held;
    while (held.size() < 300) {
        auto c = std::make_unique<RawClient>();
        if (!c->Open() && WaitNamedPipeA(ServiceProcess::kPipe, 2000)) c = std::make_unique<RawClient>();
        ServicePipeHeader reply;
        if (!c->Open() || !c->Short(kOpCloseDrive, 0, 0, &reply) || reply.result != 1) break;
        held.push_back(std::move(c));
    }
    std::ofstream(own + "/held.txt") << held.size();
    for (int i = 0; i < 1200 && !std::filesystem::exists(root + "/release"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Members of the service's group who open every session they can, one after the other,
// each get their share and no more: four of them leave room for another member and for
// root, and once they let their sessions go, new clients (theirs too) are served as before.
// Their shares: 64 each while at most half of what the others leave is more, then half.
TEST_F(Service, FewUsersTogetherLeaveRoomForOthers) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
    gid_t group = 0;
    if (!ServiceGroup(&group, nullptr)) GTEST_SKIP() << "no group cdrom here";
    std::string folder = "/tmp/dvdsuite-share-XXXXXX";  // outside the test root, which is root's only
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    const uid_t holders[] = {61950, 61951, 61952, 61953}, other = 61954;
    const size_t shares[] = {64, 64, 58, 29};
    for (uid_t uid : {holders[0], holders[1], holders[2], holders[3], other}) {
        const std::string own = folder + "/" + std::to_string(uid);
        ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
        ASSERT_EQ(::chown(own.c_str(), uid, uid), 0);
    }
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    auto child = [&](uid_t uid, const std::string& mode) {
        const std::string own = folder + "/" + std::to_string(uid);
        return SpawnAsGroupMember(uid, group, {self, "--gtest_filter=ShareChild.Sessions"},
                                  {"DVDSUITE_SETTINGS_ROOT=" + own, "TMPDIR=" + own, "HOME=" + own,
                                   "DVDSUITE_KEEP_TEST_ROOT=1", "DEVSVC_SHARE_FOLDER=" + folder,
                                   "DEVSVC_SHARE_MODE=" + mode, "PATH=/usr/bin:/bin"});
    };
    auto servedOnce = [&](uid_t uid) {
        const std::string outcome = folder + "/" + std::to_string(uid) + "/once.txt";
        std::filesystem::remove(outcome);
        return EndsWell(child(uid, "once")) && ReadText(outcome) == "served";
    };
    // The pipe in a folder the group's members can reach (the service makes it).
    const std::string saved = std::getenv("DVDSUITE_SYSTEM_PIPE_DIR");
    ::setenv("DVDSUITE_SYSTEM_PIPE_DIR", (folder + "/run").c_str(), 1);
    {
        ServiceProcess service;
        ASSERT_TRUE(service.Ready());
        std::vector<pid_t> holding;
        for (size_t i = 0; i < 4; ++i) {
            holding.push_back(child(holders[i], "hold"));
            std::string held;
            for (int n = 0; n < 1200 && held.empty() && ::waitpid(holding.back(), nullptr, WNOHANG) == 0; ++n) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                held = ReadText(folder + "/" + std::to_string(holders[i]) + "/held.txt");
            }
            EXPECT_EQ(held, std::to_string(shares[i])) << "sessions holder " << i << " got";
        }
        EXPECT_TRUE(NewClientServed()) << "root was locked out";
        EXPECT_TRUE(servedOnce(other)) << "another member was locked out";
        WriteText(folder + "/release", "");
        for (pid_t pid : holding) EXPECT_TRUE(EndsWell(pid));
        EXPECT_TRUE(NewClientServed()) << "deaf after the sessions closed";
        EXPECT_TRUE(servedOnce(holders[0]));
        EXPECT_EQ(service.Stop(10000), 0);
    }
    ::setenv("DVDSUITE_SYSTEM_PIPE_DIR", saved.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

// A member of the service's group cannot send the sub-functions that change a drive or a
// disc for good: each is answered with error 5 and the session goes on. Root can.
TEST_F(Service, PersistentSubFunctionsAreRootsOnly) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    gid_t group = 0;
    if (!ServiceGroup(&group, nullptr)) GTEST_SKIP() << "no group cdrom here";
    std::string folder = "/tmp/dvdsuite-subfunctions-XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    const uid_t member = 61955;
    const std::string own = folder + "/" + std::to_string(member);
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    ASSERT_EQ(::chown(own.c_str(), member, member), 0);
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string saved = std::getenv("DVDSUITE_SYSTEM_PIPE_DIR");
    ::setenv("DVDSUITE_SYSTEM_PIPE_DIR", (folder + "/run").c_str(), 1);
    {
        ServiceProcess service;
        ASSERT_TRUE(service.Ready());
        EXPECT_TRUE(EndsWell(SpawnAsGroupMember(member, group, {self, "--gtest_filter=ShareChild.Sessions"},
                                                {"DVDSUITE_SETTINGS_ROOT=" + own, "TMPDIR=" + own, "HOME=" + own,
                                                 "DVDSUITE_KEEP_TEST_ROOT=1", "DEVSVC_SHARE_FOLDER=" + folder,
                                                 "DEVSVC_SHARE_MODE=subfunctions", "PATH=/usr/bin:/bin"})));
        EXPECT_EQ(ReadText(own + "/errors.txt"), "5 5 5 5 ");
        RawClient root;
        ServicePipeHeader reply;
        ASSERT_TRUE(root.Open() && root.Short(kOpOpenDrive, 'E', 0, &reply));
        for (const auto& cdb : kPersistentSubFunctions) {
            const RawClient::Outcome o = root.Command(cdb, 18, 0, false);
            ASSERT_TRUE(o.answered);
            EXPECT_NE(o.header.error, 5u) << std::hex << int(cdb[0]) << " reaches the drive for root";
        }
        EXPECT_EQ(service.Stop(10000), 0);
    }
    ::setenv("DVDSUITE_SYSTEM_PIPE_DIR", saved.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

// Root, who has no share, takes every pipe instance there is: the service makes a new
// listening instance as soon as one of those sessions ends, and when all have ended.
TEST_F(Service, ListeningGoesOnAfterEveryInstanceWasTaken) {
    ServiceProcess service;
    ASSERT_TRUE(service.Ready());
    std::vector<std::unique_ptr<RawClient>> held;
    while (held.size() < 300) {
        auto c = std::make_unique<RawClient>();
        if (!c->Open() && WaitNamedPipeA(ServiceProcess::kPipe, 1000)) c = std::make_unique<RawClient>();
        ServicePipeHeader reply;
        if (!c->Open() || !c->Short(kOpCloseDrive, 0, 0, &reply) || reply.result != 1) break;
        held.push_back(std::move(c));
    }
    EXPECT_GE(held.size(), CKethServiceModule::kMaxSessions);
    held.pop_back();
    EXPECT_TRUE(NewClientServed()) << "no instance took the place of a session that ended";
    held.clear();
    EXPECT_TRUE(NewClientServed()) << "deaf after the sessions ended";
    EXPECT_EQ(service.Stop(10000), 0);
}

// ---- Memory for what a request announces --------------------------------------------------

long StatusKb(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// A request that announces 16 MiB of data costs the service memory only for what comes:
// a command without a drive open is refused before any buffer is made, over the pipe and
// over shared memory, and 16 MiB announced for a drive that takes that much in one command
// hold nothing while only a few bytes of it have come.
TEST_F(Service, AnnouncedDataTakesMemoryOnlyAsItComes) {
    ServiceProcess service;
    ASSERT_TRUE(service.Ready());
    constexpr DWORD k16MiB = 16u << 20;
    constexpr int kEach = 4;
    const Bytes read16 = {0x28, 0, 0, 0, 0, 0, 0, 0x20, 0x00, 0};   // 8192 blocks of 2048 bytes
    const Bytes write16 = {0x2A, 0, 0, 0, 0, 0, 0, 0x20, 0x00, 0};
    const long resident = StatusKb(service.Pid(), "VmRSS"), mapped = StatusKb(service.Pid(), "VmSize");
    std::vector<std::unique_ptr<RawClient>> pipes;
    std::vector<std::unique_ptr<CCompatServiceCtrl>> compats;
    for (int i = 0; i < kEach; ++i) {
        pipes.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(pipes.back()->Open());
        RawClient::Outcome o = pipes.back()->Command(read16, 18, k16MiB, false);
        ASSERT_TRUE(o.answered);
        EXPECT_EQ(o.header.result, 0u);
        EXPECT_EQ(o.header.error, 6u) << "no drive open";
        EXPECT_EQ(o.header.totalLength, kCdbPrefixSize);

        compats.push_back(std::make_unique<CCompatServiceCtrl>());
        ASSERT_TRUE(compats.back()->Connect());
        EXPECT_EQ(CompatCommand(*compats.back(), read16, 18, k16MiB, nullptr), 0);
        EXPECT_EQ(GetLastError(), 6u) << "no drive open";

        // F: takes 16 MiB at once; 4 KiB of the 16 MiB announced come.
        pipes.push_back(std::make_unique<RawClient>());
        ServicePipeHeader reply;
        ASSERT_TRUE(pipes.back()->Open() && pipes.back()->Short(kOpOpenDrive, 'F', 0, &reply));
        ASSERT_EQ(reply.result, 1u);
        ServicePipeHeader h;
        ServiceCdbRecord r;
        CdbRequest(10, 18, k16MiB, true, 30, &h, &r);
        Bytes request(kCdbPrefixSize);
        EncodeHeader(h, request.data());
        EncodeCdbRecord(r, request.data() + kHeaderSize);
        request.insert(request.end(), write16.begin(), write16.end());
        request.resize(request.size() + 4096, 0x5A);
        ASSERT_TRUE(pipes.back()->Write(request));
    }
    // The writes' buffers are there once the service's address space has grown by them (by
    // most of them: what else the service had mapped at the start may have gone meanwhile).
    const long buffers = mapped + kEach * 12 * 1024;
    for (int i = 0; i < 500 && StatusKb(service.Pid(), "VmSize") < buffers; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(StatusKb(service.Pid(), "VmSize"), buffers) << "the writes' buffers never came";
    EXPECT_LT(StatusKb(service.Pid(), "VmRSS") - resident, 16 * 1024) << "memory taken for data that never came";
    pipes.clear();
    for (auto& c : compats) c->Disconnect();
    EXPECT_EQ(service.Stop(10000), 0);
}

// ---- The folder of the shared-memory objects ----------------------------------------------

// The folder in /dev/shm where the named objects of this user and settings root live.
std::string MemoryObjectFolder() {
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char ch : std::string(std::getenv("DVDSUITE_SETTINGS_ROOT"))) {
        hash ^= ch;
        hash *= 1099511628211ull;
    }
    char folder[96];
    std::snprintf(folder, sizeof folder, "/dev/shm/dvdsuite.%u.%016llx", static_cast<unsigned>(::geteuid()),
                  static_cast<unsigned long long>(hash));
    return folder;
}

// Runs `act` in a child process as another user; true when it succeeded.
template <class Act>
bool AsOutsider(Act act) {
    const pid_t outsider = ::fork();
    if (outsider == 0) {
        const gid_t gid = 61948;
        if (::setgroups(1, &gid) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(61948, 61948, 61948) != 0)
            ::_exit(2);
        ::_exit(act() ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(outsider, &status, 0) == outsider && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Another user who takes the name of the service's object folder in /dev/shm before the
// service starts, and lets it go once the service has made its objects elsewhere, does not
// cut root's clients off the shared-memory protocol; nor does the loss of the folder that
// holds the service's objects: the service makes its global event anew where clients look.
TEST_F(Service, SharedMemoryClientsOutlastTheObjectFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const std::string memory = MemoryObjectFolder();
    const std::string fallback = TestRoot() + "/sync/objects";
    ASSERT_TRUE(AsOutsider([&] { return ::mkdir(memory.c_str(), 0777) == 0; }));
    auto served = [] {
        CCompatServiceCtrl c;
        Bytes in;
        return c.Connect() && c.OpenDrive('E') && CompatCommand(c, kInquiry, 18, 36, &in) == 1 && c.Disconnect();
    };
    {
        ServiceProcess service;
        ASSERT_TRUE(service.Ready());
        EXPECT_TRUE(std::filesystem::exists(fallback + "/obj.QNT_DEVSERVICE_EVENT"));
        ASSERT_TRUE(AsOutsider([&] { return ::rmdir(memory.c_str()) == 0; }));
        EXPECT_TRUE(served()) << "root's client did not find the service once the name came free";

        std::error_code ec;
        std::filesystem::remove_all(fallback, ec);
        ASSERT_FALSE(CCompatServiceCtrl().IsServiceRunning()) << "the event was not lost";
        bool found = false;
        for (int i = 0; i < 500 && !found; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            found = CCompatServiceCtrl().IsServiceRunning();
        }
        EXPECT_TRUE(found) << "the service did not make its event anew";
        EXPECT_TRUE(served());
        EXPECT_EQ(service.Stop(10000), 0);
    }
    struct stat st {};
    if (::lstat(memory.c_str(), &st) == 0 && st.st_uid == 61948) ::rmdir(memory.c_str());
}

// ---- Clients that keep the service waiting ------------------------------------------------

// Waits (bounded) until `what` holds.
template <class What>
bool WaitUntil(What what, int seconds = 60) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!what()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A READ(10) of `blocks` blocks of 2048 bytes from the start of the disc, as a whole request.
Bytes ReadRequest(DWORD blocks) {
    ServicePipeHeader h;
    ServiceCdbRecord r;
    CdbRequest(10, 18, blocks * 2048, false, 30, &h, &r);
    Bytes request(kCdbPrefixSize);
    EncodeHeader(h, request.data());
    EncodeCdbRecord(r, request.data() + kHeaderSize);
    const Bytes read = {0x28, 0, 0, 0, 0, 0, 0, static_cast<BYTE>(blocks >> 8), static_cast<BYTE>(blocks), 0};
    request.insert(request.end(), read.begin(), read.end());
    return request;
}

// A client that queues replies and does not read them, or takes one reply larger than the
// socket holds late, loses its session when a reply cannot be written within 300 ms; the
// service goes on (it once wrote the end of the abandoned write into a record that was no
// longer there, as it closed the session) and serves new clients. The client reads nothing
// until the service has closed its end of the connection.
TEST_F(Service, SlowReaderIsDisconnectedAndTheServiceGoesOn) {
    struct Case {
        const char* name;
        DWORD blocks;
        int requests;
    } cases[] = {
        {"replies of 64 KiB queued and not read", 32, 8},
        {"one reply of 1 MiB taken late", 512, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string traceFile = TestRoot() + "/slow.txt";
        std::filesystem::remove(traceFile);
        ServiceProcess service({"-L:slow.txt"});
        ASSERT_TRUE(service.Ready());
        RawClient slow;
        ASSERT_TRUE(slow.Open());
        ServicePipeHeader reply;
        ASSERT_TRUE(slow.Short(kOpOpenDrive, 'G', 0, &reply));
        ASSERT_EQ(reply.result, 1u);
        const size_t connected = OpenDescriptors(service.Pid());  // the session's connection among them
        Bytes requests;
        for (int i = 0; i < c.requests; ++i) {
            const Bytes one = ReadRequest(c.blocks);
            requests.insert(requests.end(), one.begin(), one.end());
        }
        ASSERT_TRUE(slow.Write(requests));
        // Nothing is read until the service has given up on a reply and closed the session.
        EXPECT_TRUE(WaitUntil([&] { return ReadText(traceFile).find("Send TimeOut") != std::string::npos; }))
            << ReadText(traceFile).substr(0, 2000);
        EXPECT_TRUE(WaitUntil([&] { return OpenDescriptors(service.Pid()) < connected; }));
        // What was sent, then the end of the connection.
        const DWORD replySize = kCdbPrefixSize + 18 + c.blocks * 2048;
        int replies = 0;
        Bytes bytes;
        while (replies < c.requests && slow.Read(replySize, &bytes, 10000)) ++replies;
        EXPECT_LT(replies, c.requests) << "the slow reader kept its session";
        EXPECT_TRUE(service.Alive());
        EXPECT_TRUE(NewClientServed()) << "the service stopped serving";
        EXPECT_EQ(service.Stop(10000), 0) << "the service did not end cleanly";
    }
}

// A drive whose commands wait until the test lets them go (or a minute has passed).
class GateDevice : public plat::scsi::Device {
public:
    GateDevice() {
        info_.id = "gate0";
        info_.vendor = "GATE";
        info_.product = "DRIVE";
        info_.bus = plat::scsi::BusType::Atapi;
        info_.maxTransfer = 65536;
    }
    const plat::scsi::DeviceInfo& Info() const override { return info_; }
    bool Execute(const plat::scsi::Request& request, plat::scsi::Result& result) override {
        std::unique_lock<std::mutex> g(lock_);
        ++running;
        open_.wait_for(g, std::chrono::minutes(1), [&] { return opened_; });
        if (request.direction == plat::scsi::DataDirection::In) std::memset(request.data, 0x5A, request.dataLength);
        result.transferred = request.dataLength;
        --running;
        return true;
    }
    void Open() {
        {
            std::lock_guard<std::mutex> g(lock_);
            opened_ = true;
        }
        open_.notify_all();
    }
    std::atomic<int> running{0};

private:
    plat::scsi::DeviceInfo info_;
    std::mutex lock_;
    std::condition_variable open_;
    bool opened_ = false;
};
class GateProvider : public plat::scsi::Provider {
public:
    explicit GateProvider(std::shared_ptr<GateDevice> device) : device_(std::move(device)) {}
    std::string Name() const override { return "gate"; }
    std::vector<plat::scsi::DeviceInfo> Enumerate() override { return {device_->Info()}; }
    std::shared_ptr<plat::scsi::Device> Open(const std::string&) override { return device_; }

private:
    std::shared_ptr<GateDevice> device_;
};


// With a time-out of one second in the settings, sessions whose client keeps the service
// waiting are closed: one that sends nothing, one that stops in the middle of a header, and
// one that stops a byte short of the 16 MiB it announced. A session whose command is on the
// drive is not idle however long the command takes. The server runs in this process, over
// a drive whose command waits until the test lets it go.
TEST_F(Service, IdleSessionsAreClosedButNotThoseWithACommandOnTheDrive) {
    WriteText(TestRoot() + "/devservice.ini", std::string(kServiceSettings) + "[Sessions]\nIdleTimeout=1\n");
    auto device = std::make_shared<GateDevice>();
    plat::scsi::RegisterProvider("gate", std::make_shared<GateProvider>(device));
    char letter = 0;
    for (const auto& drive : plat::scsi::Drives())
        if (drive.provider == "gate") letter = drive.letter;
    ASSERT_NE(letter, 0);
    CKethServiceModule& module = CKethServiceModule::Instance();
    ASSERT_TRUE(module.StartServer());
    {
        ServicePipeHeader reply;
        RawClient busy;
        ASSERT_TRUE(busy.Open() && busy.Short(kOpOpenDrive, static_cast<BYTE>(letter), 0, &reply));
        ASSERT_EQ(reply.result, 1u);
        ASSERT_TRUE(busy.Write(ReadRequest(32)));
        ASSERT_TRUE(WaitUntil([&] { return device->running == 1; }));

        RawClient silent, halfHeader, shortOfData;
        ASSERT_TRUE(silent.Open() && halfHeader.Open() && shortOfData.Open());
        Bytes header(kHeaderSize);
        EncodeHeader(ShortRequestHeader(kOpCloseDrive), header.data());
        header.resize(10);
        ASSERT_TRUE(halfHeader.Write(header));
        ASSERT_TRUE(shortOfData.Short(kOpOpenDrive, 'F', 0, &reply));
        ASSERT_EQ(reply.result, 1u);
        ServicePipeHeader h;
        ServiceCdbRecord r;
        CdbRequest(10, 18, 16u << 20, true, 30, &h, &r);
        Bytes write(kCdbPrefixSize);
        EncodeHeader(h, write.data());
        EncodeCdbRecord(r, write.data() + kHeaderSize);
        const Bytes cdb = {0x2A, 0, 0, 0, 0, 0, 0, 0x20, 0x00, 0};
        write.insert(write.end(), cdb.begin(), cdb.end());
        write.resize(write.size() + (16u << 20) - 1, 0x5A);
        ASSERT_TRUE(shortOfData.Write(write, 30000));

        EXPECT_TRUE(silent.Ends(60000)) << "no request";
        EXPECT_TRUE(halfHeader.Ends(60000)) << "half a header";
        EXPECT_TRUE(shortOfData.Ends(60000)) << "a byte short of its data";
        // The command has been on the drive longer than the time-out: its session is there.
        EXPECT_EQ(device->running, 1);
        device->Open();
        Bytes prefix;
        ASSERT_TRUE(busy.Read(kCdbPrefixSize, &prefix, 30000)) << "the busy session was closed";
        ServicePipeHeader answer;
        DecodeHeader(prefix.data(), kHeaderSize, &answer);
        EXPECT_EQ(answer.result, 1u);
        module.StopServer();
    }
    plat::scsi::RegisterProvider("gate", nullptr);
    WriteText(TestRoot() + "/devservice.ini", kServiceSettings);
}

// Sessions that each read 1 MiB, as much as their drive takes in one command, and then wait
// hold no data buffer: the service's resident memory after them grows by far less than
// their reads.
TEST_F(Service, AnsweredCommandsKeepNoLargeBuffer) {
    ServiceProcess service;
    ASSERT_TRUE(service.Ready());
    constexpr int kSessions = 48;
    const long before = ResidentKb(service.Pid());
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kSessions; ++i) {
        // The service drops a client that has not taken a reply piece within its bound; on a
        // loaded machine this test's own reading can be that late, and a new session is tried.
        RawClient::Outcome o;
        for (int attempt = 0; attempt < 5 && !o.answered; ++attempt) {
            auto client = std::make_unique<RawClient>();
            ServicePipeHeader reply;
            ASSERT_TRUE(client->Open() && client->Short(kOpOpenDrive, 'G', 0, &reply));
            ASSERT_EQ(reply.result, 1u);
            o = client->Command({0x28, 0, 0, 0, 0, 0, 0, 0x02, 0x00, 0}, 18, 1u << 20, false);
            if (o.answered) clients.push_back(std::move(client));
        }
        ASSERT_TRUE(o.answered);
        ASSERT_EQ(o.header.result, 1u);
        ASSERT_EQ(o.data.size(), 1u << 20);
    }
#ifndef __SANITIZE_ADDRESS__  // there, freed memory is held back for a while
    EXPECT_LT(ResidentKb(service.Pid()) - before, kSessions * 1024 / 3) << "the sessions kept their buffers";
#else
    (void)before;
#endif
    clients.clear();
    EXPECT_EQ(service.Stop(10000), 0);
}

// ---- The trace file -----------------------------------------------------------------------

// The trace file is the service's own: made in its state folder (the settings root), for its
// owner only, never through a link, and never in a temporary folder others write into; a
// name that would leave the folder names no file.
TEST_F(Service, TraceFileIsTheServicesOwnAndFollowsNoLink) {
    const std::string root = TestRoot();
    const std::string shared = root + "/shared-tmp";
    std::filesystem::create_directories(shared);
    const std::string victim = root + "/victim.txt";
    WriteText(victim, "keep\n");
    ASSERT_EQ(::symlink(victim.c_str(), (shared + "/link.txt").c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), (root + "/link.txt").c_str()), 0);
    const std::string saved = std::getenv("TMPDIR");
    ::setenv("TMPDIR", shared.c_str(), 1);
    for (const char* name : {"-L:link.txt", "-L:own.txt", "-L:../outside.txt"}) {
        ServiceProcess service({name});
        ASSERT_TRUE(service.Ready()) << name;
        EXPECT_TRUE(NewClientServed()) << name;
        EXPECT_EQ(service.Stop(10000), 0) << name;
    }
    ::setenv("TMPDIR", saved.c_str(), 1);
    EXPECT_EQ(ReadText(victim), "keep\n") << "the trace went through a link";
    struct stat st {};
    ASSERT_EQ(::stat((root + "/own.txt").c_str(), &st), 0) << "no trace in the service's folder";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(ReadText(root + "/own.txt").find("BeginAsyncSessionWaitMng()"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(shared + "/own.txt"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(root).parent_path() / "outside.txt"));
    EXPECT_FALSE(std::filesystem::exists(shared + "/../outside.txt"));
}

}  // namespace

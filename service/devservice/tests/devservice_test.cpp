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

#include "drivers/core/atapicmd.h"
#include "drivers/core/mmccmd.h"
#include "drivers/core/sff_context.h"
#include "drivers/legacy/frame/legacy_frame.h"
#include "drivers/legacy/oldcore/oldcore.h"
#include "drivers/legacy/p1/p1set.h"
#include "drivers/legacy/y1/y1set.h"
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

// The MMC core's verify (declared in drivers/mmc/core/sff_reading.h, whose headers name
// their command rows as the older builders' headers do).
DWORD DrvSFFVerify(DrvSffContext* ctx, DWORD address, DWORD count);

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
    // Starts writing `bytes` and leaves the write to go on (or to wait for the service);
    // false when it could not be started. The platform keeps its own copy of the bytes.
    bool StartWrite(const Bytes& bytes, OVERLAPPED* ov) {
        *ov = {};
        return WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, ov) ||
               GetLastError() == ERROR_IO_PENDING;
    }
    static bool WriteDone(const OVERLAPPED& ov) {
        return __atomic_load_n(&ov.Internal, __ATOMIC_ACQUIRE) != static_cast<ULONG_PTR>(STATUS_PENDING);
    }
    // Exactly `count` bytes, read at most `piece` at a time with a pause of `pauseMs` after
    // each piece, as a client that handles its reply as it comes; false when the connection
    // ends first or a piece does not come within 10 s.
    bool ReadInPieces(DWORD count, DWORD piece, int pauseMs, Bytes* out) {
        out->assign(count, 0);
        DWORD got = 0;
        while (got < count) {
            OVERLAPPED ov = {};
            ov.hEvent = event_;
            ResetEvent(event_);
            DWORD n = 0;
            if (!ReadFile(handle_, out->data() + got, std::min(piece, count - got), nullptr, &ov) &&
                GetLastError() != ERROR_IO_PENDING)
                return false;
            if (!GetOverlappedResultEx(handle_, &ov, &n, 10000, FALSE)) {
                CancelIoEx(handle_, &ov);
                GetOverlappedResultEx(handle_, &ov, &n, 1000, FALSE);
                return false;
            }
            if (n == 0) return false;
            got += n;
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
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
// one command at F:, one with a disc that reads taking 1 MiB at G: and one whose disc reads
// taking 16 MiB at H:, and C: as a folder; the service's pipe folder, temporary folder and
// group moved into the test root.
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
                  ReadableDevice("emu2", 1u << 20) + ReadableDevice("emu3", 16u << 20));
        WriteText(root + "/scsi.ini", "[Options]\nLinuxDevices=0\n[Providers]\nemu=" EMURECORDER_PLUGIN "|" + root +
                                          "/emu/setup.ini\n");
        WriteText(root + "/drives.ini",
                  "[Drives]\nE=device:emu:emu0\nF=device:emu:emu1\nG=device:emu:emu2\nH=device:emu:emu3\n");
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

// What the service refuses: each answered with result 0 and error 87, nothing sent to the
// drive, and the connection kept. Root's command blocks pass whole: one that no driver
// sends reaches the drive (which answers it with CHECK CONDITION).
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
    o = raw.Command({0xFF, 0, 0, 0, 0, 0}, 18, 0, false);
    ASSERT_TRUE(o.answered);
    EXPECT_EQ(o.header.result, 1u) << "root's command block did not reach the drive";
    EXPECT_EQ(o.header.scsiStatus, 2);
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

// A client that sends and never reads loses its session once its reply stops moving;
// others are not held up meanwhile.
TEST_F(Service, StalledReaderLosesItsSession) {
    ServiceProcess service;
    ASSERT_TRUE(service.Ready());
    RawClient stalled;
    ASSERT_TRUE(stalled.Open());
    ServicePipeHeader reply;
    ASSERT_TRUE(stalled.Short(kOpOpenDrive, 'E', 0, &reply));
    const size_t connected = OpenDescriptors(service.Pid());  // the session's connection among them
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
    {
        RawClient other;
        ASSERT_TRUE(other.Open());
        ASSERT_TRUE(other.Short(kOpCloseDrive, 0, 0, &reply));
        EXPECT_EQ(reply.result, 1u);
    }
    EXPECT_TRUE(WaitUntil([&] { return OpenDescriptors(service.Pid()) < connected; })) << "the session was kept";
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

    // What a member of the group may send, and what root may: root any command block of 6
    // to 16 bytes; a member every operation code the drivers send, less the sub-functions
    // that can harm the drive, a disc for good or another user.
    struct CdbCase {
        Bytes cdb;
        bool sendsData, member, root;
    } cdbs[] = {
        {{0x00, 0, 0, 0, 0, 0}, false, true, true},
        {{0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, false, true, true},
        {{0xD8, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, false, true, true},  // vendor CD-DA read
        {{0x3B, 0x02, 0, 0, 0, 0, 0, 0, 8, 0}, true, true, true},      // WRITE BUFFER, data
        {{0x3B, 0x05, 0, 0, 0, 0, 0, 0, 8, 0}, true, false, true},     // download microcode and save
        {{0x3B, 0x07, 0, 0, 0, 0, 0, 0, 8, 0}, true, false, true},
        {{0x3B, 0x0E, 0, 0, 0, 0, 0, 0, 8, 0}, true, false, true},
        {{0xFF, 0, 0, 0, 0, 0}, false, false, true},
        {{0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, false, true},
        {{0x12, 0, 0, 0, 36}, false, false, false},                     // 5 bytes
        {Bytes(17, 0), false, false, false},
        // The drivers' own commands that the list once left out.
        {{0x1D, 0x04, 0, 0, 0, 0}, false, true, true},                  // SEND DIAGNOSTIC, self-test
        {{0x1D, 0x14, 0, 0, 0, 0}, false, true, true},                  // the same with PF (P1 set)
        {{0x1D, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, true, true},  // ATAPI form
        {{0xAF, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, true, true},  // VERIFY(12), command AFh
        {{0x59, 0x01, 0, 0, 0, 0, 0, 0x01, 0, 0}, false, true, true},   // READ MASTER CUE
        {{0xBC, 0, 0, 0, 0, 0, 0, 0, 0, 75, 0, 0}, false, true, true},  // PLAY CD
        {{0xF0, 0x03, 0, 0, 0, 0, 0, 0, 20, 0}, false, true, true},     // vendor F0h
        {{0xE9, 0, 0, 0, 0, 0, 0, 0, 0x09, 0}, false, true, true},      // vendor E9h, session close
        {{0xE9, 0, 0x02, 0, 0, 0, 0, 0, 0x10, 0, 0, 0}, false, true, true},  // vendor E9h, a page
        {{0xE6, 0, 0, 0, 0, 0, 1, 0, 2, 0}, true, true, true},          // the legacy writers' track start
        {{0xED, 0, 0, 0, 0, 0, 0x10, 0, 40, 0}, true, true, true},      // their track table
        {{0xF8, 0, 0, 0, 0, 0, 0, 0, 52, 0}, true, true, true},         // the S3 set's parameter block
        {{0xB3, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, false, true, true},   // the older core's B3h
        {{0x5F, 0, 0, 0, 0, 1, 0, 0, 0, 0}, false, true, true},         // the M1 set's 5Fh, no data
        // Sub-functions that can harm the drive, a disc for good or another user: root's only,
        // unless the drivers send them in their normal work.
        {{0xA3, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0x06, 0}, true, false, true},    // SEND KEY: the drive's region
        {{0xA3, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0x46, 0}, true, false, true},    // the same, with an AGID
        {{0xA3, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0x01, 0}, true, true, true},    // SEND KEY: a challenge
        {{0xA3, 0, 0, 0, 0, 0}, false, false, true},                         // too short to judge
        {{0x3B, 0x01, 0x00, 0, 0, 0, 0, 0, 8, 0}, true, true, true},   // vendor mode, as the label writing
        {{0x3B, 0x01, 0x01, 0, 0, 0, 0, 0, 8, 0}, true, false, true},  // vendor mode, another buffer
        {{0x3B, 0x02, 0xFF, 0, 0, 0, 0, 0, 8, 0}, true, false, true},  // data mode, buffer FFh
        {{0x55, 0x11, 0, 0, 0, 0, 0, 0, 60, 0}, true, true, true},     // MODE SELECT(10), SP: the drivers save
        {{0xBF, 0, 0, 0, 0, 0, 0, 0xC0, 0, 8, 0, 0}, true, false, true},  // persistent write protection
        {{0xBF, 0, 0, 0, 0, 0, 0, 0x05, 0, 8, 0, 0}, true, true, true},
        {{0xBF, 0, 0, 0, 0, 0, 0, 0x20, 0, 12, 0, 0}, true, true, true},
        {{0x1D, 0xC4, 0, 0, 0, 0}, false, false, true},                 // a foreground extended self-test
        {{0x1D, 0x24, 0, 0, 0, 0}, false, false, true},                 // a background self-test
        {{0x1D, 0x10, 0, 0, 8, 0}, true, false, true},                  // vendor diagnostics pages
        {{0x5F, 0, 0, 0, 0, 0, 0, 0, 24, 0}, true, false, true},        // PERSISTENT RESERVE OUT with its list
    };
    for (const auto& c : cdbs) {
        const DWORD length = static_cast<DWORD>(c.cdb.size());
        EXPECT_EQ(CommandAllowed(c.cdb.data(), length, false, c.sendsData), c.member)
            << std::hex << int(c.cdb[0]) << " " << int(c.cdb.size() > 1 ? c.cdb[1] : 0) << " len " << std::dec << length;
        EXPECT_EQ(CommandAllowed(c.cdb.data(), length, true, c.sendsData), c.root)
            << std::hex << int(c.cdb[0]) << " " << int(c.cdb.size() > 1 ? c.cdb[1] : 0) << " len " << std::dec << length;
    }
    // Every operation code the drivers send passes for a member.
    const BYTE driverOpcodes[] = {
        0x00, 0x01, 0x03, 0x04, 0x08, 0x0A, 0x0B, 0x12, 0x15, 0x1A, 0x1B, 0x1D, 0x1E, 0x23, 0x25, 0x28, 0x2A,
        0x2B, 0x2E, 0x2F, 0x35, 0x3B, 0x3C, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x4B, 0x4E, 0x51, 0x52,
        0x53, 0x54, 0x55, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5F, 0xA1, 0xA5, 0xA6, 0xA8, 0xAA, 0xAC, 0xAD,
        0xAF, 0xB3, 0xB6, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC2, 0xC4, 0xD4, 0xD8, 0xD9, 0xE0, 0xE1,
        0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xF0, 0xF1, 0xF5, 0xF6, 0xF8, 0xF9,
    };
    for (BYTE opcode : driverOpcodes) {
        const Bytes cdb = {opcode, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_TRUE(CommandAllowed(cdb.data(), 10, false, false)) << std::hex << int(opcode);
    }

    // One user's share of the 244 sessions of users other than root, while the others hold
    // some (and some of those beyond their floor of 4): at most 64; beyond the floor at most
    // half of what the others leave of the 122 above the floors; never more than is left.
    struct ShareCase {
        size_t othersHeld, othersAbove, share;
    } shares[] = {{0, 0, 64},     {64, 60, 35},  {99, 91, 20},  {119, 107, 12}, {200, 122, 4},
                  {242, 122, 2},  {244, 0, 0},   {300, 0, 0},   {120, 0, 64},   {240, 100, 4}};
    for (const auto& c : shares)
        EXPECT_EQ(UserSessionShare(c.othersHeld, c.othersAbove, 244, 64, 4), c.share)
            << c.othersHeld << "/" << c.othersAbove;
    // Users who each take all they can, one after the other: the first ten get 64, 35, 20,
    // 12, 8, 6, 5, 4, 4, 4, and every later one its floor of 4 while the floors last, at
    // least thirty users in all.
    std::vector<size_t> held;
    for (int user = 0; user < 60; ++user) {
        size_t othersHeld = 0, othersAbove = 0;
        for (size_t h : held) othersHeld += h, othersAbove += h > 4 ? h - 4 : 0;
        held.push_back(UserSessionShare(othersHeld, othersAbove, 244, 64, 4));
    }
    EXPECT_EQ(std::vector<size_t>(held.begin(), held.begin() + 11),
              (std::vector<size_t>{64, 35, 20, 12, 8, 6, 5, 4, 4, 4, 4}));
    EXPECT_GE(std::count_if(held.begin(), held.end(), [](size_t h) { return h >= 4; }), 30);
    size_t total = 0;
    for (size_t h : held) total += h;
    EXPECT_LE(total, 244u);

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
    EXPECT_EQ(CompatCommand(c, {0xFF, 0, 0, 0, 0, 0}, 18, 0, nullptr), 1) << "root's command blocks pass whole";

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

// A service run by kPlainUser over the emulated recorder (its settings root a folder of
// that user's outside the test root, which is root's only; its pipe its own), and that
// user's clients: children of this program that run one CompatChild case.
class PlainUserRun {
public:
    PlainUserRun() {
        root_ = "/tmp/dvdsuite-plain-XXXXXX";
        if (!::mkdtemp(root_.data()) || ::readlink("/proc/self/exe", self_, sizeof self_ - 1) <= 0) return;
        WriteText(root_ + "/emu/setup.ini", ReadText(TestRoot() + "/emu/setup.ini"));
        WriteText(root_ + "/scsi.ini",
                  "[Options]\nLinuxDevices=0\n[Providers]\nemu=" EMURECORDER_PLUGIN "|" + root_ + "/emu/setup.ini\n");
        WriteText(root_ + "/drives.ini", "[Drives]\nE=device:emu:emu0\n");
        WriteText(root_ + "/devservice.ini", "[Access]\nGroup=no-such-group-here\n");  // its pipe: the user's own
        ok_ = true;
        for (const auto& path : {root_, root_ + "/emu", root_ + "/emu/setup.ini", root_ + "/scsi.ini",
                                 root_ + "/drives.ini", root_ + "/devservice.ini"})
            ok_ = ok_ && ::chown(path.c_str(), kPlainUser, kPlainUser) == 0;
        env_ = {"DVDSUITE_SETTINGS_ROOT=" + root_, "DVDSUITE_SYSTEM_PIPE_DIR=" + root_ + "/run", "TMPDIR=" + root_,
                "HOME=" + root_, "DVDSUITE_KEEP_TEST_ROOT=1", "DEVSVC_PLAIN_USER_ROOT=" + root_, "PATH=/usr/bin:/bin"};
    }
    ~PlainUserRun() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    bool Ok() const { return ok_; }
    const std::string& Root() const { return root_; }
    pid_t StartService() { return SpawnAsPlainUser({DEVSERVICE_PROGRAM}, env_); }
    // Whether the service takes clients (its pipe looked for in its own folder).
    bool Ready(const ServiceProcess& service) {
        const std::string saved = std::getenv("DVDSUITE_SYSTEM_PIPE_DIR");
        ::setenv("DVDSUITE_SYSTEM_PIPE_DIR", (root_ + "/run").c_str(), 1);
        const bool ready = service.Ready();
        ::setenv("DVDSUITE_SYSTEM_PIPE_DIR", saved.c_str(), 1);
        return ready;
    }
    // Runs CompatChild.`name` as the plain user; whether it ended well (within a minute).
    bool RunChild(const std::string& name) {
        const pid_t client = SpawnAsPlainUser({self_, "--gtest_filter=CompatChild." + name}, env_);
        int status = -1;
        for (int i = 0; i < 1200 && ::waitpid(client, &status, WNOHANG) != client; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    std::string root_;
    char self_[4096] = {};
    std::vector<std::string> env_;
    bool ok_ = false;
};

// The virtual device is for administrators on both of the service's paths: a service run
// by a plain user answers that user's request with error 5 over shared memory and over the
// pipe.
TEST_F(Service, VirtualDeviceIsForAdministratorsOnBothPaths) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the service as another user";
    PlainUserRun plain;
    ASSERT_TRUE(plain.Ok());
    ServiceProcess service(ServiceProcess::Running{plain.StartService()});
    ASSERT_TRUE(plain.Ready(service));
    EXPECT_TRUE(plain.RunChild("VirtualDeviceAsPlainUser"));
    EXPECT_EQ(ReadText(plain.Root() + "/outcome.txt"), "shm 0/5, pipe 0/5");
    EXPECT_EQ(service.Stop(10000), 0);
}

// Run as a child of the test below, as the plain user: a WRITE BUFFER over shared memory
// whose mode another thread flips between data and download-microcode while the service
// serves it, 300 times; how many were answered goes to outcome.txt.
TEST(CompatChild, FlipsWriteBufferMode) {
    const char* root = std::getenv("DEVSVC_PLAIN_USER_ROOT");
    if (!root) GTEST_SKIP() << "only as the plain user's client";
    ::setenv("DVDSUITE_SETTINGS_ROOT", root, 1);
    ::setenv("DVDSUITE_SYSTEM_PIPE_DIR", (std::string(root) + "/run").c_str(), 1);
    HandSession s;
    if (!s.Start(HandSession::kAreas + 2048)) {
        std::ofstream(std::string(root) + "/outcome.txt") << "no session";
        return;
    }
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
    std::ofstream(std::string(root) + "/outcome.txt") << answered;
}

// A client that changes its command block while the service looks at it gets the command
// judged and run as one: a WRITE BUFFER whose mode flips between data (allowed) and
// download-microcode (refused to a client other than root) never reaches the drive in the
// refused mode. The service and its client are a plain user's (root's command blocks pass
// whole).
TEST_F(Service, SharedMemoryCommandIsJudgedAndRunAsOne) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the service as another user";
    PlainUserRun plain;
    ASSERT_TRUE(plain.Ok());
    ServiceProcess service(ServiceProcess::Running{plain.StartService()});
    ASSERT_TRUE(plain.Ready(service));
    EXPECT_TRUE(plain.RunChild("FlipsWriteBufferMode"));
    EXPECT_EQ(ReadText(plain.Root() + "/outcome.txt"), "300");
    const std::string commands = ReadText(plain.Root() + "/emu/commands.log");
    EXPECT_EQ(CountOf(commands, "3B 05 "), 0) << "download-microcode commands reached the drive";
    EXPECT_GT(CountOf(commands, "3B 02 "), 0);
    EXPECT_EQ(service.Stop(10000), 0);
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

// Commands a member of the service's group sends in the test of root's commands below.
const Bytes kRootOnlyCommands[] = {
    {0xA3, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0x06, 0},         // SEND KEY: set the drive's region
    {0x3B, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0},             // WRITE BUFFER, vendor mode, buffer 2
    {0x3B, 0x02, 0xFF, 0, 0, 0, 0, 0, 0, 0},             // WRITE BUFFER, data mode, buffer FFh
    {0xBF, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0},          // SEND DISC STRUCTURE: write protection
    {0x3B, 0x05, 0, 0, 0, 0, 0, 0, 0, 0},                // WRITE BUFFER: download microcode and save
    {0x1D, 0xC4, 0, 0, 0, 0},                            // SEND DIAGNOSTIC: extended foreground test
    {0xFF, 0, 0, 0, 0, 0},                               // an operation code no driver sends
};

// The drivers' command blocks through the service, as the recording library's transport
// sends them: what the service refused and what reached the drive, by operation code.
class ServiceTransport : public SffTransport {
public:
    explicit ServiceTransport(RawClient& client) : client_(client) {}
    DWORD ExecuteCommand(SffCommandBlock* b) override {
        const bool out = b->direction == kSffDirOut || b->direction == kSffDirOut2;
        const bool in = b->direction == kSffDirIn || b->direction == kSffDirIn2;
        const DWORD length = in || out ? b->byteCount : 0;
        const Bytes cdb(b->cdb, b->cdb + b->cdbLength);
        Bytes data;
        if (out && length) data.assign(static_cast<BYTE*>(b->data), static_cast<BYTE*>(b->data) + length);
        const RawClient::Outcome o = client_.Command(cdb, 18, length, out, data);
        b->status = 0;
        b->senseValid = 0;
        if (!o.answered || o.header.result != 1) {
            (o.answered && o.header.error == ERROR_ACCESS_DENIED ? refused : failed).push_back(cdb[0]);
            return kSffErrHostAdapter;
        }
        reached.push_back(cdb[0]);
        if (o.header.scsiStatus == 2) {
            std::memcpy(b->senseBuffer, o.sense.data(), std::min(o.sense.size(), sizeof b->senseBuffer));
            b->status = 2;
            b->senseValid = 1;
            return kSffErrCheckCondition;
        }
        if (in && o.data.size() == length && length) std::memcpy(b->data, o.data.data(), length);
        return 0;
    }
    std::vector<BYTE> reached, refused, failed;

private:
    RawClient& client_;
};

// The drivers' paths whose commands the service's list once refused for every user, each
// with the operation code it sends: the MMC and ATAPI builders, the MMC core's verify for
// drive types 21, 34 and 37, the legacy frame's diagnostic, the older core's vendor
// commands and the P1 and Y1 sets' session close. Each runs on a fresh drive context.
struct DriverPath {
    const char* name;
    BYTE opcode;
    DWORD (*run)(DrvSffContext* ctx, BYTE* buffer);
};
const DriverPath kDriverPaths[] = {
    {"MmcSendDiagnostic", 0x1D, [](DrvSffContext* c, BYTE*) { return MmcSendDiagnostic(&c->command, 4); }},
    {"AtapiSendDiagnostic", 0x1D, [](DrvSffContext* c, BYTE*) { return AtapiSendDiagnostic(&c->command); }},
    {"CommonDoDiagnostic", 0x1D, [](DrvSffContext* c, BYTE*) { return legacy::CommonDoDiagnostic(c); }},
    {"DrvP1Diagnostic", 0x1D,
     [](DrvSffContext* c, BYTE* b) {
         c->writeSettings.testWrite = 1;
         return DrvP1Diagnostic(c, b);
     }},
    {"MmcVerify12", 0xAF, [](DrvSffContext* c, BYTE*) { return MmcVerify12(&c->command); }},
    {"AtapiVerify12", 0xAF, [](DrvSffContext* c, BYTE*) { return AtapiVerify12(&c->command, 0, 1); }},
    {"AtapiCommandAF", 0xAF, [](DrvSffContext* c, BYTE*) { return AtapiCommandAF(&c->command); }},
    {"DrvSFFVerify type 21", 0xAF,
     [](DrvSffContext* c, BYTE*) {
         c->driveType = 21;
         return DrvSFFVerify(c, 0, 1);
     }},
    {"MmcReadMasterCue", 0x59, [](DrvSffContext* c, BYTE* b) { return MmcReadMasterCue(&c->command, 1, 256, b); }},
    {"MmcPlayCd", 0xBC, [](DrvSffContext* c, BYTE*) { return MmcPlayCd(&c->command, 0, 0, 75, 0, FALSE); }},
    {"AtapiPlayCd", 0xBC, [](DrvSffContext* c, BYTE*) { return AtapiPlayCd(&c->command, 0, 0, 0, 75); }},
    {"MmcVendorF0", 0xF0, [](DrvSffContext* c, BYTE* b) { return MmcVendorF0(&c->command, 3, b, 20); }},
    {"AtapiVendorF0", 0xF0, [](DrvSffContext* c, BYTE* b) { return AtapiVendorF0(&c->command, 3, b, 20); }},
    {"MmcVendorE9", 0xE9, [](DrvSffContext* c, BYTE* b) { return MmcVendorE9(&c->command, b, 16, 3, 4); }},
    {"AtapiVendorE9Page02", 0xE9,
     [](DrvSffContext* c, BYTE* b) { return AtapiVendorE9Page02(&c->command, b, 16, 3, 4); }},
    {"DrvP1EndSession", 0xE9,
     [](DrvSffContext* c, BYTE*) {
         c->writeState = legacy::kStateTrackEnded;
         return DrvP1EndSession(c);
     }},
    {"DrvY1EndSession", 0xE9,
     [](DrvSffContext* c, BYTE*) {
         c->writeState = legacy::kStateTrackEnded;
         return DrvY1EndSession(c);
     }},
    {"C1CmdVendorB3", 0xB3, [](DrvSffContext* c, BYTE*) { return oldcore::C1CmdVendorB3(&c->command, 0, 1); }},
    {"C1CmdVendorC2", 0xC2, [](DrvSffContext* c, BYTE* b) { return oldcore::C1CmdVendorC2(&c->command, b, 8, 0); }},
    {"C1CmdVendorC4", 0xC4, [](DrvSffContext* c, BYTE* b) { return oldcore::C1CmdVendorC4(&c->command, b, 8); }},
    {"C1CmdVendorE1", 0xE1, [](DrvSffContext* c, BYTE*) { return oldcore::C1CmdVendorE1(&c->command); }},
    {"C1CmdVendorE3", 0xE3, [](DrvSffContext* c, BYTE*) { return oldcore::C1CmdVendorE3(&c->command, 0x80); }},
    {"C1CmdVendorE4", 0xE4, [](DrvSffContext* c, BYTE*) { return oldcore::C1CmdVendorE4(&c->command); }},
    {"C1CmdVendorEB", 0xEB, [](DrvSffContext* c, BYTE* b) { return oldcore::C1CmdVendorEB(&c->command, b, 8); }},
    {"C1CmdVendorEC", 0xEC, [](DrvSffContext* c, BYTE*) { return oldcore::C1CmdVendorEC(&c->command, 0); }},
};

// Runs every driver path through the service on drive E: of `client`: one line per path,
// "<name> reached" when its command reached the drive and the service refused nothing.
std::string DriverPathOutcomes(RawClient& client) {
    std::string outcome;
    for (const auto& path : kDriverPaths) {
        ServiceTransport transport(client);
        auto ctx = std::make_unique<DrvSffContext>();
        std::memset(ctx.get(), 0, sizeof(DrvSffContext));
        ctx->command.transport = &transport;
        ctx->command.senseData = ctx->command.senseBuffer;
        ctx->command.senseLength = sizeof ctx->command.senseBuffer;
        ctx->command.blockSize = 2048;
        std::vector<BYTE> work(64 * 2352), buffer(4096);
        ctx->workBuffer = work.data();
        ctx->workBufferSize = static_cast<DWORD>(work.size());
        path.run(ctx.get(), buffer.data());
        const bool reached = std::find(transport.reached.begin(), transport.reached.end(), path.opcode) !=
                             transport.reached.end();
        outcome += std::string(path.name) + (!transport.refused.empty() ? " refused"
                                             : reached                  ? " reached"
                                                                        : " failed") + "\n";
    }
    return outcome;
}

// Run as a child of the tests below, as a member of the service's group. "hold": opens
// sessions until the service refuses one, writes how many it was served in held.txt of its
// own folder and keeps them until the file "release" appears; "once": one new client,
// whose outcome goes to once.txt of its own folder; "subfunctions": opens E: and sends each
// of kRootOnlyCommands, the errors of the answers going to errors.txt of its folder;
// "driverpaths": runs kDriverPaths on E:, their outcomes going to paths.txt of its folder;
// "uploads": eight sessions on F: each send a 16 MiB WRITE one byte short of its data and
// stall there, how many of those uploads the service has taken going to taken.txt of its
// folder, until the file "release" appears.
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
    if (mode == "driverpaths") {
        RawClient c;
        ServicePipeHeader reply;
        if (!c.Open() || !c.Short(kOpOpenDrive, 'E', 0, &reply) || reply.result != 1) return;
        std::ofstream(own + "/paths.txt") << DriverPathOutcomes(c);
        return;
    }
    if (mode == "uploads") {
        constexpr int kUploads = 8;
        // The records outlive the connections, whose end completes the writes under way.
        std::vector<OVERLAPPED> writes(kUploads);
        std::vector<std::unique_ptr<RawClient>> clients;
        ServicePipeHeader h;
        ServiceCdbRecord r;
        CdbRequest(10, 18, 16u << 20, true, 30, &h, &r);
        Bytes upload(kCdbPrefixSize);
        EncodeHeader(h, upload.data());
        EncodeCdbRecord(r, upload.data() + kHeaderSize);
        const Bytes cdb = {0x2A, 0, 0, 0, 0, 0, 0, 0x20, 0x00, 0};
        upload.insert(upload.end(), cdb.begin(), cdb.end());
        upload.resize(upload.size() + (16u << 20) - 1, 0x5A);
        for (int i = 0; i < kUploads; ++i) {
            clients.push_back(std::make_unique<RawClient>());
            ServicePipeHeader reply;
            if (!clients.back()->Open() || !clients.back()->Short(kOpOpenDrive, 'F', 0, &reply) || reply.result != 1 ||
                !clients.back()->StartWrite(upload, &writes[i]))
                return;
        }
        int reported = -1;
        for (int i = 0; i < 2400 && !std::filesystem::exists(root + "/release"); ++i) {
            const int taken = static_cast<int>(std::count_if(writes.begin(), writes.end(), RawClient::WriteDone));
            if (taken != reported) std::ofstream(own + "/taken.txt") << (reported = taken);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return;  // closing the connections ends the writes still under way
    }
    if (mode == "subfunctions") {
        RawClient c;
        ServicePipeHeader reply;
        std::ofstream errors(own + "/errors.txt");
        if (!c.Open() || !c.Short(kOpOpenDrive, 'E', 0, &reply) || reply.result != 1) return;
        for (const auto& cdb : kRootOnlyCommands) {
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

// Members of the service's group as children of a test: a folder outside the test root
// (which is root's only) where they find the service's pipe (the service started meanwhile
// makes it there) and keep their outcomes, one folder per member.
class MemberRun {
public:
    MemberRun() {
        folder_ = "/tmp/dvdsuite-members-XXXXXX";
        ok_ = ::mkdtemp(folder_.data()) && ::chmod(folder_.c_str(), 0755) == 0 &&
              ::readlink("/proc/self/exe", self_, sizeof self_ - 1) > 0;
        saved_ = std::getenv("DVDSUITE_SYSTEM_PIPE_DIR");
        ::setenv("DVDSUITE_SYSTEM_PIPE_DIR", (folder_ + "/run").c_str(), 1);
    }
    ~MemberRun() {
        ::setenv("DVDSUITE_SYSTEM_PIPE_DIR", saved_.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    bool Ok() const { return ok_; }
    const std::string& Folder() const { return folder_; }
    // The member's own folder, made on first use.
    std::string Own(uid_t uid) {
        const std::string own = folder_ + "/" + std::to_string(uid);
        if (!std::filesystem::exists(own) && (::mkdir(own.c_str(), 0700) != 0 || ::chown(own.c_str(), uid, uid) != 0))
            ADD_FAILURE() << "no folder for " << uid;
        return own;
    }
    // Starts ShareChild.Sessions in `mode` as `uid`.
    pid_t Child(uid_t uid, gid_t group, const std::string& mode) {
        const std::string own = Own(uid);
        return SpawnAsGroupMember(uid, group, {self_, "--gtest_filter=ShareChild.Sessions"},
                                  {"DVDSUITE_SETTINGS_ROOT=" + own, "TMPDIR=" + own, "HOME=" + own,
                                   "DVDSUITE_KEEP_TEST_ROOT=1", "DEVSVC_SHARE_FOLDER=" + folder_,
                                   "DEVSVC_SHARE_MODE=" + mode, "PATH=/usr/bin:/bin"});
    }
    // Whether a new client of the member is served.
    bool ServedOnce(uid_t uid, gid_t group) {
        const std::string outcome = Own(uid) + "/once.txt";
        std::filesystem::remove(outcome);
        return EndsWell(Child(uid, group, "once")) && ReadText(outcome) == "served";
    }
    // Starts a member who takes every session it can; how many it got (empty when it never
    // said).
    std::string Hold(uid_t uid, gid_t group, std::vector<pid_t>* holding) {
        holding->push_back(Child(uid, group, "hold"));
        std::string held;
        for (int n = 0; n < 1200 && held.empty() && ::waitpid(holding->back(), nullptr, WNOHANG) == 0; ++n) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            held = ReadText(Own(uid) + "/held.txt");
        }
        return held;
    }

private:
    std::string folder_, saved_;
    char self_[4096] = {};
    bool ok_ = false;
};

// Members of the service's group who open every session they can, one after the other,
// each get their share and no more: however many there are, each later member still gets
// its floor of sessions (the first ten of them once locked out the tenth and every member
// after it), another member and root are served, and once they let their sessions go, new
// clients (theirs too) are served as before. Their shares: 64 while a member can hold
// that much, then a member's floor of 4 and half of what the others leave of the sessions
// above the floors.
TEST_F(Service, EveryMemberKeepsAFloorOfSessions) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
    gid_t group = 0;
    if (!ServiceGroup(&group, nullptr)) GTEST_SKIP() << "no group cdrom here";
    MemberRun members;
    ASSERT_TRUE(members.Ok());
    const size_t shares[] = {64, 35, 20, 12, 8, 6, 5, 4, 4, 4, CKethServiceModule::kSessionFloor};
    const uid_t first = 61950, other = 61970;
    {
        ServiceProcess service;
        ASSERT_TRUE(service.Ready());
        std::vector<pid_t> holding;
        for (size_t i = 0; i < std::size(shares); ++i)
            EXPECT_EQ(members.Hold(first + static_cast<uid_t>(i), group, &holding), std::to_string(shares[i]))
                << "sessions member " << i << " got";
        EXPECT_TRUE(NewClientServed()) << "root was locked out";
        EXPECT_TRUE(members.ServedOnce(other, group)) << "another member was locked out";
        WriteText(members.Folder() + "/release", "");
        for (pid_t pid : holding) EXPECT_TRUE(EndsWell(pid));
        EXPECT_TRUE(NewClientServed()) << "deaf after the sessions closed";
        EXPECT_TRUE(members.ServedOnce(first, group));
        EXPECT_EQ(service.Stop(10000), 0);
    }
}

// A member of the service's group cannot send what can harm a drive, a disc for good or
// another user, nor an operation code no driver sends: each is answered with error 5 and
// the session goes on. Root's command blocks pass whole.
TEST_F(Service, RootOnlyCommandsAreRefusedToMembers) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    gid_t group = 0;
    if (!ServiceGroup(&group, nullptr)) GTEST_SKIP() << "no group cdrom here";
    MemberRun members;
    ASSERT_TRUE(members.Ok());
    const uid_t member = 61955;
    {
        ServiceProcess service;
        ASSERT_TRUE(service.Ready());
        EXPECT_TRUE(EndsWell(members.Child(member, group, "subfunctions")));
        EXPECT_EQ(ReadText(members.Own(member) + "/errors.txt"), "5 5 5 5 5 5 5 ");
        RawClient root;
        ServicePipeHeader reply;
        ASSERT_TRUE(root.Open() && root.Short(kOpOpenDrive, 'E', 0, &reply));
        for (const auto& cdb : kRootOnlyCommands) {
            const RawClient::Outcome o = root.Command(cdb, 18, 0, false);
            ASSERT_TRUE(o.answered);
            EXPECT_NE(o.header.error, 5u) << std::hex << int(cdb[0]) << " reaches the drive for root";
        }
        EXPECT_EQ(service.Stop(10000), 0);
    }
}

// The drivers' own commands reach the drive through the service, for root and for a member
// of the service's group: SEND DIAGNOSTIC, VERIFY(12) and the ATAPI set's AFh (also the MMC
// core's verify of drive types 21, 34 and 37), READ MASTER CUE, PLAY CD, the vendor F0h
// and E9h, the P1 and Y1 sets' session close and the older core's vendor commands. The
// service's list once refused each of them for everyone.
TEST_F(Service, DriversCommandsReachTheDrive) {
    std::string expected;
    for (const auto& path : kDriverPaths) expected += std::string(path.name) + " reached\n";
    {
        ServiceProcess service;
        ASSERT_TRUE(service.Ready());
        RawClient root;
        ServicePipeHeader reply;
        ASSERT_TRUE(root.Open() && root.Short(kOpOpenDrive, 'E', 0, &reply));
        ASSERT_EQ(reply.result, 1u);
        EXPECT_EQ(DriverPathOutcomes(root), expected) << "as root";
        EXPECT_EQ(service.Stop(10000), 0);
    }
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    gid_t group = 0;
    if (!ServiceGroup(&group, nullptr)) GTEST_SKIP() << "no group cdrom here";
    MemberRun members;
    ASSERT_TRUE(members.Ok());
    const uid_t member = 61956;
    ServiceProcess service;
    ASSERT_TRUE(service.Ready());
    EXPECT_TRUE(EndsWell(members.Child(member, group, "driverpaths")));
    EXPECT_EQ(ReadText(members.Own(member) + "/paths.txt"), expected) << "as a member";
    EXPECT_EQ(service.Stop(10000), 0);
}

// A member's uploads that stall one byte short of a 16 MiB WRITE's data hold no more of the
// service's memory than the data its user's sessions may hold at once (32 MiB): the
// service takes the data of two of eight such uploads, and the others wait for them
// without a buffer (it once took all of them, 16 MiB of memory each, for a whole idle
// time-out). Once the member goes, the memory goes back.
TEST_F(Service, AMembersStalledUploadsHoldLittleMemory) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    gid_t group = 0;
    if (!ServiceGroup(&group, nullptr)) GTEST_SKIP() << "no group cdrom here";
    MemberRun members;
    ASSERT_TRUE(members.Ok());
    const uid_t member = 61957;
    const std::string traceFile = TestRoot() + "/uploads.txt";
    std::filesystem::remove(traceFile);
    ServiceProcess service({"-L:uploads.txt"});
    ASSERT_TRUE(service.Ready());
    const long before = ResidentKb(service.Pid());
    const pid_t child = members.Child(member, group, "uploads");
    // Each upload either has gone to the service or waits for the member's earlier ones.
    int taken = 0, waiting = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            taken = std::atoi(ReadText(members.Own(member) + "/taken.txt").c_str());
            waiting = CountOf(ReadText(traceFile), "Waits for its user's data");
            return taken + waiting >= 8;
        },
        120))
        << taken << " taken, " << waiting << " waiting";
    EXPECT_LE(taken, 2);
#ifndef __SANITIZE_ADDRESS__  // there, freed memory (the pipe's copies of what came) is held back for a while
    const long held = ResidentKb(service.Pid()) - before;
    EXPECT_LT(held, 48 * 1024) << "the stalled uploads hold this much of the service's memory (KiB)";
#endif
    WriteText(members.Folder() + "/release", "");
    EXPECT_TRUE(EndsWell(child));
#ifndef __SANITIZE_ADDRESS__
    EXPECT_TRUE(WaitUntil([&] { return ResidentKb(service.Pid()) - before < 16 * 1024; }, 120))
        << "the uploads' memory was kept";
#else
    (void)before;
#endif
    EXPECT_TRUE(NewClientServed());
    EXPECT_EQ(service.Stop(10000), 0);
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
// socket holds late, loses its session when a reply stops moving; the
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

// A client that reads its replies in pieces of 64 KiB, pausing a moment after each (as a
// program that handles each piece as it comes), keeps every 16 MiB reply however long it
// takes: the service judges a reply by the pace it moves at. It once dropped such a reader
// when one piece of a reply (there the 16 MiB of data) took longer than 300 ms.
TEST_F(Service, ReaderTakingSmallPiecesKeepsItsReplies) {
    ServiceProcess service;
    ASSERT_TRUE(service.Ready());
    RawClient reader;
    ServicePipeHeader reply;
    ASSERT_TRUE(reader.Open() && reader.Short(kOpOpenDrive, 'H', 0, &reply));
    ASSERT_EQ(reply.result, 1u);
    constexpr DWORD k16MiB = 16u << 20;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(reader.Write(ReadRequest(k16MiB / 2048)));
        Bytes bytes;
        ASSERT_TRUE(reader.ReadInPieces(kCdbPrefixSize + 18 + k16MiB, 64 * 1024, 3, &bytes)) << "reply " << i << " was cut";
        ServicePipeHeader answer;
        ASSERT_TRUE(DecodeHeader(bytes.data(), kHeaderSize, &answer));
        EXPECT_EQ(answer.result, 1u);
        EXPECT_EQ(answer.totalLength, kCdbPrefixSize + 18 + k16MiB);
    }
    EXPECT_TRUE(NewClientServed());
    EXPECT_EQ(service.Stop(10000), 0);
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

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
// Then clients that keep the service waiting:
//   slow reader   a client queues eight reads of 64 KiB and reads nothing until the service
//                 has given up on a reply (ROUNDS times): how long until it is disconnected,
//                 and whether the service still serves a new client afterwards;
//   idle after a large read
//                 64 sessions on a drive that takes 16 MiB in one command each read 16 MiB
//                 once and then sit idle: the service's resident memory (the mark: 64 MiB).
//   reader in pieces
//                 a client reads ten 16 MiB replies in pieces of 64 KiB, at once and with a
//                 pause of 2 ms after each piece: how many replies it keeps whole, and how
//                 long each took.
// Then, run as root, members of the service's group (children of this program as other
// users):
//   stalled uploads
//                 one member's 64 sessions each send a 16 MiB WRITE one byte short of its
//                 data and stall: the service's resident memory while they stall, and how
//                 long after the member goes the memory is back;
//   members taking sessions
//                 eleven members, one after the other, each open every session it can and
//                 hold them: how many each got, and whether root is still served.
//
//   devservice_bench [COUNT [SESSIONS [ROUNDS]]]      (default 20000, 10000 and 5)
// The settings root, the pipe folder and the recorder's set-up live in a temporary folder
// that is removed at the end.
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "platform/kernel/iocp.h"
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
    explicit Session(DWORD flags = 0, int attempts = 100) {
        for (int attempt = 0; attempt < attempts; ++attempt) {
            handle_ = plat::OpenNamedPipeClient(L"\\\\.\\pipe\\qnt_devservice90", GENERIC_READ | GENERIC_WRITE, flags);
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
        return ReadInto(bytes);
    }
    bool ReadInto(std::vector<BYTE>& bytes) { return ReadInPieces(bytes, static_cast<DWORD>(bytes.size()), 0); }
    // Reads at most `piece` bytes at a time, pausing `pauseMs` after each piece.
    bool ReadInPieces(std::vector<BYTE>& bytes, DWORD piece, int pauseMs) {
        const DWORD count = static_cast<DWORD>(bytes.size());
        DWORD got = 0;
        while (got < count) {
            DWORD n = 0;
            if (!ReadFile(handle_, bytes.data() + got, std::min(piece, count - got), &n, nullptr) || n == 0)
                return false;
            got += n;
            if (pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
        return true;
    }
    // An overlapped session's write, started and left to go on.
    bool StartWrite(const std::vector<BYTE>& bytes, OVERLAPPED* ov) {
        *ov = {};
        return WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, ov) ||
               GetLastError() == ERROR_IO_PENDING;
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

// ---- Clients that keep the service waiting ------------------------------------------------

// A read of `bytes` from the start of the disc (blocks of 2048 bytes), as a whole request.
std::vector<BYTE> ReadRequest(DWORD bytes) {
    devsvc::ServicePipeHeader h;
    devsvc::ServiceCdbRecord r;
    devsvc::CdbRequest(10, 18, bytes, false, 30, &h, &r);
    std::vector<BYTE> request(devsvc::kCdbPrefixSize);
    devsvc::EncodeHeader(h, request.data());
    devsvc::EncodeCdbRecord(r, request.data() + devsvc::kHeaderSize);
    const DWORD blocks = bytes / 2048;
    const BYTE read[10] = {0x28, 0, 0, 0, 0, 0, 0, static_cast<BYTE>(blocks >> 8), static_cast<BYTE>(blocks), 0};
    request.insert(request.end(), read, read + 10);
    return request;
}

bool OpenDrive(Session& s, char letter) {
    std::vector<BYTE> open = ShortRequest(devsvc::kOpOpenDrive);
    open[devsvc::kHeaderSize] = static_cast<BYTE>(letter);
    std::vector<BYTE> reply(devsvc::kHeaderSize);
    devsvc::ServicePipeHeader h;
    return s.Open() && s.Write(open) && s.ReadInto(reply) && devsvc::DecodeHeader(reply.data(), reply.size(), &h) &&
           h.result == 1;
}

size_t OpenDescriptors(pid_t pid) {
    size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

// What `measure` gives once it has stayed the same for a quarter of a second (at most ten
// seconds): the sessions just closed have gone, and the last reply's copies with them.
template <class Measure>
long Settled(Measure measure) {
    long value = measure(), same = 0;
    for (int i = 0; i < 1000 && same < 25; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const long now = measure();
        same = now == value ? same + 1 : 0;
        value = now;
    }
    return value;
}

// Waits (at most a minute) until the service holds `count` descriptors.
bool DescriptorsBecome(pid_t service, size_t count) {
    const auto deadline = Clock::now() + std::chrono::minutes(1);
    while (OpenDescriptors(service) != count) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Milliseconds until the service ends a client that queued eight 64 KiB reads and read
// nothing (its connection's descriptor in the service is gone); negative when it never did
// (within a minute) or stopped serving afterwards. `idle`: the service's descriptors
// without a client.
double SlowReaderOnce(pid_t service, size_t idle) {
    Session s;
    if (!OpenDrive(s, 'F') || !DescriptorsBecome(service, idle + 1)) return -1;
    std::vector<BYTE> requests;
    for (int i = 0; i < 8; ++i) {
        const std::vector<BYTE> one = ReadRequest(64 * 1024);
        requests.insert(requests.end(), one.begin(), one.end());
    }
    const auto start = Clock::now();
    // The service closes the session once a reply cannot be written; the client waits for
    // that without reading.
    if (!s.Write(requests) || !DescriptorsBecome(service, idle)) return -1;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    {
        Session next;
        if (!OpenDrive(next, 'E')) return -1;
    }
    return DescriptorsBecome(service, idle) ? ms : -1;
}

bool RunSlowReaders(int rounds, pid_t service) {
    double total = 0, worst = 0;
    const size_t idle = Settled([service] { return static_cast<long>(OpenDescriptors(service)); });
    for (int i = 0; i < rounds; ++i) {
        const double ms = SlowReaderOnce(service, idle);
        if (ms < 0 || ::waitpid(service, nullptr, WNOHANG) != 0) {
            std::printf("Slow readers: round %d failed (the service %s)\n", i,
                        ::waitpid(service, nullptr, WNOHANG) != 0 ? "has ended" : "kept the session");
            return false;
        }
        total += ms;
        worst = std::max(worst, ms);
    }
    std::printf("Slow readers, %d rounds of eight 64 KiB replies left unread\n", rounds);
    std::printf("  disconnected after %8.1f ms on average (at most %.1f); the service goes on\n", total / rounds,
                worst);
    return true;
}

// 64 sessions each read 16 MiB once from a drive that takes that much in one command, and
// stay open: the service's resident memory then.
bool RunIdleAfterLargeReads(pid_t service) {
    constexpr int kSessions = 64;
    constexpr DWORD k16MiB = 16u << 20;
    const long before = Settled([service] { return StatusKb(service, "VmRSS:"); });
    std::vector<std::unique_ptr<Session>> idle;
    std::vector<BYTE> reply(devsvc::kCdbPrefixSize + 18 + k16MiB);
    for (int i = 0; i < kSessions; ++i) {
        idle.push_back(std::make_unique<Session>());
        if (!OpenDrive(*idle.back(), 'F') || !idle.back()->Write(ReadRequest(k16MiB)) || !idle.back()->ReadInto(reply)) {
            std::printf("Idle after a large read: session %d failed\n", i);
            return false;
        }
    }
    std::printf("Idle after a large read: %d sessions that each read 16 MiB once\n", kSessions);
    const long at = StatusKb(service, "VmRSS:");
    const long after = Settled([service] { return StatusKb(service, "VmRSS:"); });
    std::printf("  service resident %6ld KiB as the last reply ends, %6ld KiB settled (before them %6ld KiB, "
                "peak %6ld KiB; the mark: %d KiB)\n",
                at, after, before, StatusKb(service, "VmHWM:"), 64 * 1024);
    if (after > 64 * 1024) std::printf("  above the mark\n");
    return true;
}

// Ten 16 MiB replies read in 64 KiB pieces, with a pause of `pauseMs` after each piece:
// how many came whole, and their mean time.
bool ReaderInPieces(int pauseMs) {
    constexpr int kReplies = 10;
    constexpr DWORD k16MiB = 16u << 20;
    Session s;
    if (!OpenDrive(s, 'F')) return false;
    std::vector<BYTE> reply(devsvc::kCdbPrefixSize + 18 + k16MiB);
    int whole = 0;
    double total = 0;
    for (int i = 0; i < kReplies; ++i) {
        const auto start = Clock::now();
        if (!s.Write(ReadRequest(k16MiB)) || !s.ReadInPieces(reply, 64 * 1024, pauseMs)) break;
        total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        ++whole;
    }
    std::printf("  %2d ms pause after each piece: %d of %d replies whole, %8.1f ms each\n", pauseMs, whole, kReplies,
                whole ? total / whole : 0.0);
    return true;
}

bool RunReaderInPieces() {
    std::printf("A reader taking 16 MiB replies in 64 KiB pieces\n");
    return ReaderInPieces(0) && ReaderInPieces(2);
}

// ---- Members of the service's group -------------------------------------------------------

char g_self[4096];

// Starts this program as `uid` in `group` in member mode `mode`; its files in `folder`/uid.
pid_t StartMember(uid_t uid, gid_t group, const std::string& folder, const char* mode) {
    const std::string own = folder + "/" + std::to_string(uid);
    std::filesystem::create_directories(own);
    if (::chown(own.c_str(), uid, group) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string env[] = {"DVDSUITE_SETTINGS_ROOT=" + own, "DVDSUITE_SYSTEM_PIPE_DIR=" + folder + "/run",
                                   "HOME=" + own, "TMPDIR=" + own, "PATH=/usr/bin:/bin"};
        char* vars[] = {const_cast<char*>(env[0].c_str()), const_cast<char*>(env[1].c_str()),
                        const_cast<char*>(env[2].c_str()), const_cast<char*>(env[3].c_str()),
                        const_cast<char*>(env[4].c_str()), nullptr};
        char member[] = "--member";
        char* args[] = {g_self, member, const_cast<char*>(mode), const_cast<char*>(own.c_str()), nullptr};
        if (::setgroups(1, &group) == 0 && ::setresgid(group, group, group) == 0 && ::setresuid(uid, uid, uid) == 0)
            ::execve(g_self, args, vars);
        ::_exit(127);
    }
    return pid;
}

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits (at most a minute) until `path` holds something; its text.
std::string WaitForText(const std::string& path) {
    for (int i = 0; i < 6000; ++i) {
        const std::string text = ReadFileText(path);
        if (!text.empty()) return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

// The member side. "hold": opens sessions until one is refused, writes how many it got to
// held.txt and holds them until "release" appears beside its folder; "uploads": 64
// sessions on F: each send a 16 MiB WRITE one byte short of its data, then "started"
// goes to started.txt and they stall until "release" appears.
int Member(const std::string& mode, const std::string& own) {
    const std::string release = std::filesystem::path(own).parent_path().string() + "/release";
    auto wait = [&] {
        for (int i = 0; i < 60000 && !std::filesystem::exists(release); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    if (mode == "hold") {
        std::vector<std::unique_ptr<Session>> held;
        while (held.size() < 300) {
            auto s = std::make_unique<Session>(0, 3);
            std::vector<BYTE> reply(devsvc::kHeaderSize);
            if (!s->Open() || !s->Write(ShortRequest(devsvc::kOpCloseDrive)) || !s->ReadInto(reply)) break;
            held.push_back(std::move(s));
        }
        std::ofstream(own + "/held.txt") << held.size();
        wait();
        return 0;
    }
    if (mode == "uploads") {
        constexpr int kUploads = 64;
        devsvc::ServicePipeHeader h;
        devsvc::ServiceCdbRecord r;
        devsvc::CdbRequest(10, 18, 16u << 20, true, 30, &h, &r);
        std::vector<BYTE> upload(devsvc::kCdbPrefixSize);
        devsvc::EncodeHeader(h, upload.data());
        devsvc::EncodeCdbRecord(r, upload.data() + devsvc::kHeaderSize);
        const BYTE write[10] = {0x2A, 0, 0, 0, 0, 0, 0, 0x20, 0, 0};
        upload.insert(upload.end(), write, write + 10);
        upload.resize(upload.size() + (16u << 20) - 1, 0x5A);
        // The records outlive the connections, whose end completes the writes under way.
        std::vector<OVERLAPPED> writes(kUploads);
        std::vector<std::unique_ptr<Session>> sessions;
        for (int i = 0; i < kUploads; ++i) {
            sessions.push_back(std::make_unique<Session>(FILE_FLAG_OVERLAPPED));
            if (!OpenDrive(*sessions.back(), 'F') || !sessions.back()->StartWrite(upload, &writes[i])) {
                std::ofstream(own + "/started.txt") << "failed at " << i;
                return 1;
            }
        }
        std::ofstream(own + "/started.txt") << "started";
        wait();
        sessions.clear();
        return 0;
    }
    return 2;
}

// One member's 64 stalled uploads: the service's resident memory over five seconds while
// they stall, and how long after the member goes it is back.
bool RunStalledUploads(pid_t service, const std::string& folder, gid_t group) {
    const long before = Settled([service] { return StatusKb(service, "VmRSS:"); });
    const uid_t uid = 61990;
    const pid_t member = StartMember(uid, group, folder, "uploads");
    const std::string started = WaitForText(folder + "/" + std::to_string(uid) + "/started.txt");
    if (started != "started") {
        std::printf("Stalled uploads: the member %s\n", started.empty() ? "never started" : started.c_str());
        return false;
    }
    long peak = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(5)) {
        peak = std::max(peak, StatusKb(service, "VmRSS:"));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const long holding = StatusKb(service, "VmRSS:");
    std::ofstream(folder + "/release") << "";
    const auto left = Clock::now();
    ::waitpid(member, nullptr, 0);
    while (StatusKb(service, "VmRSS:") - before > 4 * 1024 && Clock::now() - left < std::chrono::minutes(1))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double backMs = std::chrono::duration<double, std::milli>(Clock::now() - left).count();
    std::filesystem::remove(folder + "/release");
    std::printf("Stalled uploads: one member's 64 sessions each a byte short of a 16 MiB WRITE's data\n");
    std::printf("  service resident %6ld KiB before, %6ld KiB while they stall (peak over 5 s %6ld KiB: +%ld KiB); "
                "within 4 MiB of before %.0f ms after the member went\n",
                before, holding, peak, peak - before, backMs);
    return true;
}

// Eleven members, one after the other, each take every session it can and hold them: what
// each got, and whether root and a twelfth member are served meanwhile.
bool RunMembersTakingSessions(const std::string& folder, gid_t group) {
    std::vector<pid_t> holders;
    std::string shares;
    bool ok = true;
    for (uid_t uid = 61970; uid < 61981; ++uid) {
        holders.push_back(StartMember(uid, group, folder, "hold"));
        const std::string held = WaitForText(folder + "/" + std::to_string(uid) + "/held.txt");
        ok = ok && !held.empty();
        shares += (shares.empty() ? "" : " ") + (held.empty() ? std::string("?") : held);
    }
    Session root(0, 3);
    std::vector<BYTE> reply(devsvc::kHeaderSize);
    const bool rootServed = root.Open() && root.Write(ShortRequest(devsvc::kOpCloseDrive)) && root.ReadInto(reply);
    const pid_t twelfth = StartMember(61981, group, folder, "hold");
    const std::string twelfthHeld = WaitForText(folder + "/61981/held.txt");
    std::ofstream(folder + "/release") << "";
    for (pid_t pid : holders) ::waitpid(pid, nullptr, 0);
    ::waitpid(twelfth, nullptr, 0);
    std::filesystem::remove(folder + "/release");
    std::printf("Members taking every session they can, one after the other\n");
    std::printf("  eleven members got %s sessions; a twelfth got %s; root %s\n", shares.c_str(),
                twelfthHeld.empty() ? "?" : twelfthHeld.c_str(), rootServed ? "served" : "refused");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--member") == 0) return Member(argv[2], argv[3]);
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int sessions = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    if (count <= 0 || sessions <= 0 || rounds <= 0) return 2;
    char pattern[] = "/tmp/devservice-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    const std::string root = pattern;
    // Members of the service's group reach its pipe folder inside.
    ::chmod(root.c_str(), 0755);
    if (::readlink("/proc/self/exe", g_self, sizeof g_self - 1) <= 0) return 2;
    ::setenv("DVDSUITE_SETTINGS_ROOT", root.c_str(), 1);
    ::setenv("DVDSUITE_SYSTEM_PIPE_DIR", (root + "/run").c_str(), 1);
    WriteText(root + "/emu/setup.ini",
              "[device emu0]\nvendor = Optiarc\nproduct = DVD RW AD-5910A\nrevision = 1.00\nbus = atapi\n"
              "medium = dvd-r\nunit_attention = no\n"
              "[device emu1]\nvendor = Optiarc\nproduct = DVD RW AD-7290H\nrevision = 1.00\nbus = atapi\n"
              "medium = dvd+rw\nformat = full\nunit_attention = no\nmax_transfer = 16777216\n");
    WriteText(root + "/scsi.ini", "[Options]\nLinuxDevices=0\n[Providers]\nemu=" EMURECORDER_PLUGIN "|" + root +
                                      "/emu/setup.ini\n");
    WriteText(root + "/drives.ini", "[Drives]\nE=device:emu:emu0\nF=device:emu:emu1\n");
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
        if (ready && !RunSlowReaders(rounds, pid)) rc = 1;
        if (ready && !RunIdleAfterLargeReads(pid)) rc = 1;
        if (ready && !RunReaderInPieces()) rc = 1;
        struct group* cdrom = ::getgrnam("cdrom");
        if (ready && ::geteuid() == 0 && cdrom) {
            if (!RunStalledUploads(pid, root, cdrom->gr_gid)) rc = 1;
            if (!RunMembersTakingSessions(root, cdrom->gr_gid)) rc = 1;
        } else if (ready) {
            std::printf("Members of the service's group: not run (needs root and the group cdrom)\n");
        }
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 200 && ::waitpid(pid, nullptr, WNOHANG) != pid; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return rc;
}

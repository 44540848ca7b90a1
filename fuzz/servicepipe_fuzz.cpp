// The device service's pipe sessions: the input is what one client writes on its connection.
// The service's pipe server runs in this process (its workers, completion port and listening
// instances, the pipe folder under the fuzz root, no drive and no virtual device there); a
// client connects to the pipe's socket, sends the bytes, ends its writing side and reads
// every reply until the service closes the session. The replies are held against the
// protocol's own request parser fed the same bytes: one reply per whole request, in order,
// each of the operation asked and of the form its request calls for (a short header, or the
// command reply with the sense and data it announces), and then the end of the session.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "service/devservice/kethservicemodule.h"
#include "service/protocol.h"

namespace {

std::string g_socket;
size_t g_idleSessions = 0;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "servicepipe: %s\n", what);
    std::abort();
}

void WriteText(const std::string& path, const char* text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) Fail("cannot write the settings");
    std::fputs(text, f);
    std::fclose(f);
}

// Connects to the service's pipe as the platform's clients do (handshake 'C', answer 'A'
// for a byte pipe); -1 when no instance took the client. The fuzzer's own timer may
// interrupt any of the calls: they are made again.
int Connect() {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", g_socket.c_str());
        const char request = 'C';
        char answer = 0;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            const bool again = errno == EINTR;
            ::close(fd);
            if (again) continue;
            return -1;
        }
        ssize_t n;
        while ((n = ::send(fd, &request, 1, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
        }
        pollfd p{fd, POLLIN, 0};
        int ready = 0;
        while (n == 1 && (ready = ::poll(&p, 1, 10000)) < 0 && errno == EINTR) {
        }
        while (ready == 1 && (n = ::recv(fd, &answer, 1, 0)) < 0 && errno == EINTR) {
        }
        if (answer == 'A') return fd;
        ::close(fd);
        return -1;
    }
    return -1;
}

// Sends all of `input`, then ends the writing side, and collects everything the service
// sends until it closes the connection. Both directions move at once, so neither side
// waits on a full buffer.
std::vector<uint8_t> Exchange(int fd, const uint8_t* input, size_t size) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::vector<uint8_t> replies;
    size_t sent = 0;
    bool writing = true;
    if (size == 0) {
        ::shutdown(fd, SHUT_WR);
        writing = false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        pollfd p{fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
        // The fuzzer's own timer interrupts waits now and then.
        if (::poll(&p, 1, 1000) < 0 && errno != EINTR) Fail("poll");
        if (std::chrono::steady_clock::now() > deadline) Fail("the session neither answered nor ended within 30 s");
        if (writing && (p.revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = ::send(fd, input + sent, size - sent, MSG_NOSIGNAL);
            if (n > 0) sent += static_cast<size_t>(n);
            // A session the service ended stops taking bytes.
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) writing = false;
            if (sent == size) writing = false;
            if (!writing) ::shutdown(fd, SHUT_WR);
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            uint8_t buffer[16384];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                replies.insert(replies.end(), buffer, buffer + n);
                if (replies.size() > (64u << 20)) Fail("more reply bytes than any request asks for");
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                break;  // the service closed the session
            }
        }
    }
    return replies;
}

// The replies the service must have sent for `input`, held against `replies`.
void CheckReplies(const uint8_t* input, size_t size, const std::vector<uint8_t>& replies) {
    using namespace devsvc;
    size_t at = 0, got = 0;
    for (;;) {
        ParsedRequest request;
        if (ParseRequest(input + at, size - at, &request) != ParseStatus::Complete) break;
        at += request.consumed;
        // A command whose record was read is answered with header and record; anything
        // refused from its header alone with the header.
        const bool commandReply = request.header.operation == kOpRunCdb &&
                                  PlanRequest(request.header).kind == RequestPlan::ReadCdbRecord;
        ServicePipeHeader reply;
        if (!DecodeHeader(replies.data() + got, replies.size() - got, &reply)) Fail("a request went unanswered");
        if (!commandReply) {
            if (!CheckShortReply(reply, request.header.operation)) Fail("a malformed short reply");
            got += kHeaderSize;
        } else {
            ServiceCdbRecord record;
            if (!DecodeCdbRecord(replies.data() + got + kHeaderSize, replies.size() - got - kHeaderSize, &record))
                Fail("a command reply without its record");
            DWORD sense = 0, data = 0;
            if (!CheckCdbReply(reply, record, request.record, &sense, &data)) Fail("a malformed command reply");
            got += kCdbPrefixSize;
            if (replies.size() - got < static_cast<size_t>(sense) + data) Fail("a command reply cut short");
            got += sense + data;
        }
        if (request.error && (reply.result != 0 || reply.error != request.error))
            Fail("a refused request answered as served");
        if (reply.result == 0 && reply.error == 0) Fail("a failure without its error");
    }
    if (got != replies.size()) Fail("reply bytes beyond the requests' answers");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string root = fuzz::Root();
    // The service listens in a folder of the fuzz root; it finds no drive and no virtual
    // device (no plug-ins, no Linux devices).
    const std::string run = root + "/run";
    ::mkdir(run.c_str(), 0755);
    ::setenv("DVDSUITE_SYSTEM_PIPE_DIR", run.c_str(), 1);
    WriteText(root + "/scsi.ini", "[Options]\nLinuxDevices=0\n");
    WriteText(root + "/drives.ini", "[Drives]\n");
    WriteText(root + "/devservice.ini", "[Access]\nGroup=no-such-group-here\n");
    g_socket = run + "/qnt_devservice90/s";
    CKethServiceModule& module = CKethServiceModule::Instance();
    if (!module.StartServer()) Fail("the service did not start");
    g_idleSessions = module.SessionCount();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = Connect();
    if (fd < 0) Fail("no listening instance took the client");
    const std::vector<uint8_t> replies = Exchange(fd, data, size);
    ::close(fd);
    CheckReplies(data, size, replies);
    // The session is gone once the service closed it: only the listening instances stay.
    CKethServiceModule& module = CKethServiceModule::Instance();
    for (int i = 0; module.SessionCount() > g_idleSessions; ++i) {
        if (i == 10000) Fail("a closed session was kept");
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return 0;
}

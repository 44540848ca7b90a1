// Named pipes over Unix-domain sockets (see pipe.h).
//
// Wire format between the two ends: right after connecting, the client sends one byte
// ('C' to connect, 'P' to ask whether an instance is free) and the server's acceptor
// answers one byte ('A' connected to a byte-type pipe, 'M' to a message-type pipe, 'B'
// busy). After that a byte-type pipe carries the data as written; a message-type pipe
// carries each message as a 32-bit little-endian length followed by its bytes.
//
// Overlapped operations that cannot finish at once wait in the pipe's queues; one reactor
// thread per process (epoll) finishes them when the socket becomes ready.
#include "platform/kernel/pipe.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/sockios.h>
#include <poll.h>
#include <pwd.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <thread>

#include "platform/base/settings.h"
#include "platform/base/text.h"
#include "platform/kernel/sync_internal.h"

#ifndef GENERIC_READ
#define GENERIC_READ 0x80000000L
#endif
#ifndef FILE_FLAG_OVERLAPPED
#define FILE_FLAG_OVERLAPPED 0x40000000
#endif

namespace plat {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kMaxMessage = 64u << 20;  // larger frames are taken as a broken peer
constexpr size_t kKeptReceiveRoom = 256u << 10;
constexpr int kHandshakeMs = 5000;
// Accepted peers whose handshake byte has not come yet: at most this many in all, and per
// user (a peer's uid as the socket reports it).
constexpr size_t kMaxWaiting = 128;
constexpr size_t kMaxWaitingPerUser = 16;
const std::wstring kPipePrefix = L"\\\\.\\pipe\\";

bool StartsWithPipePrefix(const std::wstring& path) {
    return path.size() > kPipePrefix.size() &&
           CompareNoCaseAscii(std::wstring_view(path).substr(0, kPipePrefix.size()), kPipePrefix) == 0;
}

// Fills a socket address for `path`. Paths too long for sun_path go through the folder's
// /proc/self/fd entry; `dirFd` then holds a descriptor the caller closes afterwards.
bool MakeAddress(const std::string& path, sockaddr_un& addr, socklen_t& length, int& dirFd) {
    dirFd = -1;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::string target = path;
    if (target.size() >= sizeof addr.sun_path) {
        size_t slash = path.rfind('/');
        dirFd = ::open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0) return false;
        target = "/proc/self/fd/" + std::to_string(dirFd) + path.substr(slash);
        if (target.size() >= sizeof addr.sun_path) return false;
    }
    std::memcpy(addr.sun_path, target.c_str(), target.size() + 1);
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + target.size() + 1);
    return true;
}

// Connects to a pipe name's socket; -1 with the Win32 error in `error`.
int ConnectSocket(const std::string& path, DWORD& error) {
    sockaddr_un addr;
    socklen_t length;
    int dirFd;
    if (!MakeAddress(path, addr, length, dirFd)) {
        if (dirFd >= 0) ::close(dirFd);
        error = ERROR_FILE_NOT_FOUND;
        return -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = ErrnoToWin32(errno);
        if (dirFd >= 0) ::close(dirFd);
        return -1;
    }
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), length);
    int err = errno;
    if (dirFd >= 0) ::close(dirFd);
    if (rc != 0) {
        ::close(fd);
        switch (err) {
            case ENOENT:
            case ECONNREFUSED:
            case ENOTDIR: error = ERROR_FILE_NOT_FOUND; break;
            case EACCES:
            case EPERM: error = ERROR_ACCESS_DENIED; break;
            case EAGAIN: error = ERROR_PIPE_BUSY; break;
            default: error = ErrnoToWin32(err);
        }
        return -1;
    }
    return fd;
}

// Sends one handshake byte and waits (bounded) for the one-byte answer; 0 on failure.
char Handshake(int fd, char request) {
    if (::send(fd, &request, 1, MSG_NOSIGNAL) != 1) return 0;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kHandshakeMs) != 1) return 0;
    char answer = 0;
    if (::recv(fd, &answer, 1, 0) != 1) return 0;
    return answer;
}

std::string SocketPathFor(const std::string& key) { return PipeFolder() + "/" + key + "/s"; }

// Connects to a name: its socket in the system folder when one is there, else the one
// under the settings root.
int ConnectName(const std::string& key, DWORD& error) {
    int fd = ConnectSocket(SystemPipeFolder() + "/" + key + "/s", error);
    if (fd >= 0 || error != ERROR_FILE_NOT_FOUND) return fd;
    return ConnectSocket(SocketPathFor(key), error);
}

class PipeEnd;

// ---------------------------------------------------------------------------------------
// Reactor: finishes pending overlapped pipe I/O.

class Reactor {
public:
    static Reactor& Get() {
        static Reactor* reactor = new Reactor;  // its thread runs until exit
        return *reactor;
    }
    void Add(int fd, const std::weak_ptr<PipeEnd>& pipe) {
        {
            std::lock_guard<std::mutex> g(lock_);
            pipes_[fd] = pipe;
        }
        epoll_event ev{};
        ev.events = EPOLLONESHOT;
        ev.data.fd = fd;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
    }
    void Arm(int fd, bool read, bool write) {
        epoll_event ev{};
        ev.events = EPOLLONESHOT | EPOLLRDHUP | (read ? EPOLLIN : 0u) | (write ? EPOLLOUT : 0u);
        ev.data.fd = fd;
        ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev);
    }
    // Call before closing fd.
    void Remove(int fd) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        std::lock_guard<std::mutex> g(lock_);
        pipes_.erase(fd);
    }

private:
    Reactor() {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        std::thread([this] { Run(); }).detach();
    }
    void Run();

    int epoll_ = -1;
    std::mutex lock_;
    std::map<int, std::weak_ptr<PipeEnd>> pipes_;
};

// ---------------------------------------------------------------------------------------
// Listening side of one pipe name.

struct ListenerCore {
    std::string key, dir, sock;
    int listenFd = -1;
    int wakeFd = -1;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<std::weak_ptr<PipeEnd>> instances;
    DWORD maxInstances = PIPE_UNLIMITED_INSTANCES;
    bool messageType = false;
    ~ListenerCore() {
        if (listenFd >= 0) ::close(listenFd);
        if (wakeFd >= 0) ::close(wakeFd);
    }
    void Run();
    void Serve(int fd, char request);
    size_t LiveInstances();
};

struct Listener;
struct ListenerEntry {
    std::weak_ptr<Listener> listener;
    const Listener* raw = nullptr;
};
std::mutex g_listenersLock;
std::map<std::string, ListenerEntry>& Listeners() {
    static auto* map = new std::map<std::string, ListenerEntry>;
    return *map;
}

struct Listener {
    std::shared_ptr<ListenerCore> core;
    std::thread thread;
    ~Listener() {
        core->stop = true;
        uint64_t one = 1;
        if (::write(core->wakeFd, &one, sizeof one) < 0) {
        }
        if (thread.joinable()) {
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();  // the acceptor sees `stop` and ends by itself
            else
                thread.join();
        }
        std::lock_guard<std::mutex> g(g_listenersLock);
        auto& map = Listeners();
        auto it = map.find(core->key);
        if (it != map.end() && it->second.raw == this) {
            map.erase(it);
            ::unlink(core->sock.c_str());
            ::rmdir(core->dir.c_str());
        }
    }
};

// ---------------------------------------------------------------------------------------
// One end of a pipe: a server instance or a client.

enum class PipeState { Listening, Connected, Disconnected };

struct Completion {
    OVERLAPPED* ov;
    DWORD status;
    DWORD bytes;
};

class PipeEnd : public IoObject, public AsyncIoSource, public std::enable_shared_from_this<PipeEnd> {
public:
    bool server = false;
    bool messageType = false;
    bool readMessageMode = false;
    bool overlappedHandle = false;
    bool noWait = false;
    DWORD maxInstances = 1;
    std::shared_ptr<Listener> listener;

    std::mutex lock;
    std::condition_variable changed;
    int fd = -1;
    PipeState state = PipeState::Listening;
    bool eof = false;
    bool closed = false;
    PipeClientCredentials creds;

    ~PipeEnd() override { Shutdown(ERROR_OPERATION_ABORTED, true); }

    // Binds an accepted client to this instance if it is free; sends `answer` first so
    // that it precedes anything the server writes. Called by the acceptor.
    bool TryAttach(int clientFd, char answer, const PipeClientCredentials& client) {
        std::vector<Completion> done;
        uint64_t batch = 0;
        {
            std::lock_guard<std::mutex> g(lock);
            if (closed || state != PipeState::Listening || fd >= 0) return false;
            if (::send(clientFd, &answer, 1, MSG_NOSIGNAL) != 1) return false;
            fd = clientFd;
            state = PipeState::Connected;
            eof = false;
            creds = client;
            Reactor::Get().Add(fd, weak_from_this());
            if (connectOv) {
                done.push_back({connectOv, 0, 0});
                connectOv = nullptr;
            }
            batch = StartBatch();
        }
        changed.notify_all();
        Deliver(done, batch);
        return true;
    }
    bool IsFree() {
        std::lock_guard<std::mutex> g(lock);
        return !closed && state == PipeState::Listening && fd < 0;
    }
    void AttachClient(int clientFd) {
        fd = clientFd;
        state = PipeState::Connected;
        Reactor::Get().Add(fd, weak_from_this());
    }

    BOOL Read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* ov) override {
        if (done) *done = 0;
        std::unique_lock<std::mutex> g(lock);
        if (closed) return Fail(ERROR_INVALID_HANDLE);
        if (ov && overlappedHandle) {
            BeginOverlapped(ov);
            DWORD bytes = 0, status = 0;
            if (reads.empty() && TakeData(static_cast<char*>(buffer), size, bytes, status))
                return FinishAtOnce(g, ov, status, bytes, done);
            if (DWORD error = StateError(); error != 0 && reads.empty()) return FailAtOnce(ov, error);
            reads.push_back({ov, static_cast<char*>(buffer), size});
            Rearm();
            return Fail(ERROR_IO_PENDING);
        }
        // Blocking read, in slices so that a close from another thread ends it.
        DWORD bytes = 0, status = 0;
        while (!TakeData(static_cast<char*>(buffer), size, bytes, status)) {
            if (closed) return Fail(ERROR_OPERATION_ABORTED);
            if (DWORD error = StateError()) return Fail(error);
            if (noWait) return Fail(ERROR_NO_DATA);
            WaitSocket(g, POLLIN);
        }
        if (done) *done = bytes;
        g.unlock();
        if (ov && !CompletesOnPort(status)) return FailAtOnce(ov, status);
        if (ov) CompleteOverlapped(this, ov, status, bytes);
        return status == 0 ? TRUE : Fail(status);
    }

    BOOL Write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* ov) override {
        if (done) *done = 0;
        std::unique_lock<std::mutex> g(lock);
        if (closed) return Fail(ERROR_INVALID_HANDLE);
        if (DWORD error = StateError()) {
            if (ov) ov->Internal = error;
            return Fail(error == ERROR_BROKEN_PIPE ? ERROR_NO_DATA : error);
        }
        PendingWrite w;
        if (messageType) {
            char header[4] = {static_cast<char>(size), static_cast<char>(size >> 8), static_cast<char>(size >> 16),
                              static_cast<char>(size >> 24)};
            w.data.assign(header, 4);
        }
        w.data.append(static_cast<const char*>(buffer), size);
        w.payload = size;
        w.ov = ov;
        if (ov && overlappedHandle) {
            BeginOverlapped(ov);
            if (writes.empty()) {
                DWORD error = SendSome(w);
                if (error) return FailAtOnce(ov, error);
                if (w.sent == w.data.size()) return FinishAtOnce(g, ov, 0, size, done);
            }
            writes.push_back(std::move(w));
            Rearm();
            return Fail(ERROR_IO_PENDING);
        }
        while (w.sent < w.data.size()) {
            if (DWORD error = SendSome(w)) return Fail(error);
            if (w.sent == w.data.size()) break;
            if (closed) return Fail(ERROR_OPERATION_ABORTED);
            WaitSocket(g, POLLOUT);
            if (fd < 0) return Fail(ERROR_PIPE_NOT_CONNECTED);
        }
        if (done) *done = size;
        g.unlock();
        if (ov) CompleteOverlapped(this, ov, 0, size);
        return TRUE;
    }

    // Waits (bounded) until the peer has read everything written.
    BOOL Flush() override {
        auto deadline = Clock::now() + std::chrono::seconds(5);
        for (;;) {
            {
                std::lock_guard<std::mutex> g(lock);
                if (closed) return Fail(ERROR_INVALID_HANDLE);
                if (DWORD error = StateError()) return Fail(error);
                int queued = 0;
                if (writes.empty() && (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued == 0)) return TRUE;
            }
            if (Clock::now() >= deadline) return Fail(ERROR_SEM_TIMEOUT);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Cancelled operations complete before this returns, and so has every completion of
    // this pipe end that was under way when it was called: once it returns, the platform
    // writes into none of the records of those operations again, and their owner may free
    // them.
    int CancelPending(OVERLAPPED* ov) override {
        std::vector<Completion> done;
        uint64_t batch = 0;
        {
            std::unique_lock<std::mutex> g(lock);
            for (auto it = reads.begin(); it != reads.end();)
                if (!ov || it->ov == ov) {
                    done.push_back({it->ov, ERROR_OPERATION_ABORTED, 0});
                    it = reads.erase(it);
                } else {
                    ++it;
                }
            // A write already partly on the wire ends too: what was sent stays sent, the
            // rest is dropped, and the record reports the bytes that went. The peer of a
            // message-type pipe would be left with part of a message, so that connection
            // is dropped; a byte-type stream goes on from there, as on Windows.
            bool cutMessage = false;
            for (auto it = writes.begin(); it != writes.end();)
                if (!ov || it->ov == ov) {
                    const size_t header = it->data.size() - it->payload;
                    const DWORD sent = it->sent > header ? static_cast<DWORD>(it->sent - header) : 0;
                    cutMessage = cutMessage || (messageType && it->sent > 0);
                    done.push_back({it->ov, ERROR_OPERATION_ABORTED, sent});
                    it = writes.erase(it);
                } else {
                    ++it;
                }
            if (cutMessage && fd >= 0) ::shutdown(fd, SHUT_RDWR);
            if (connectOv && (!ov || connectOv == ov)) {
                done.push_back({connectOv, ERROR_OPERATION_ABORTED, 0});
                connectOv = nullptr;
            }
            batch = StartBatch();
            AwaitEarlierBatches(g, batch);
        }
        Deliver(done, batch);
        return static_cast<int>(done.size());
    }

    void OnHandleClosed() override {
        Shutdown(ERROR_OPERATION_ABORTED, true);
        listener.reset();
    }

    BOOL Connect(OVERLAPPED* ov) {
        std::unique_lock<std::mutex> g(lock);
        if (!server) return Fail(ERROR_INVALID_FUNCTION);
        if (closed) return Fail(ERROR_INVALID_HANDLE);
        if (state == PipeState::Connected) {
            if (eof && PendingBytes() == 0) return Fail(ERROR_NO_DATA);
            return Fail(ERROR_PIPE_CONNECTED);
        }
        if (connectOv) return Fail(ERROR_PIPE_LISTENING);
        state = PipeState::Listening;
        if (ov) {
            BeginOverlapped(ov);
            connectOv = ov;
            return Fail(ERROR_IO_PENDING);
        }
        while (state != PipeState::Connected && !closed) changed.wait_for(g, std::chrono::milliseconds(100));
        return closed ? Fail(ERROR_OPERATION_ABORTED) : TRUE;
    }

    BOOL Disconnect() {
        if (!server) return Fail(ERROR_INVALID_FUNCTION);
        Shutdown(ERROR_PIPE_NOT_CONNECTED, false);
        return TRUE;
    }

    BOOL Peek(void* buffer, DWORD size, DWORD* read, DWORD* avail, DWORD* left) {
        std::lock_guard<std::mutex> g(lock);
        if (closed) return Fail(ERROR_INVALID_HANDLE);
        if (state != PipeState::Connected) return Fail(StateError());
        Fill();
        size_t total = PendingBytes();
        if (total == 0 && eof) return Fail(ERROR_BROKEN_PIPE);
        DWORD copied = 0, remaining = 0;
        if (!messageType) {
            copied = static_cast<DWORD>(std::min<size_t>(size, raw.size()));
            if (buffer) std::memcpy(buffer, raw.data(), copied);
        } else if (!messages.empty()) {
            const std::string& front = messages.front();
            size_t rest = front.size() - frontPos;
            copied = static_cast<DWORD>(std::min<size_t>(size, rest));
            if (buffer) std::memcpy(buffer, front.data() + frontPos, copied);
            remaining = static_cast<DWORD>(rest - copied);
        }
        if (!buffer) copied = 0;
        if (read) *read = copied;
        if (avail) *avail = static_cast<DWORD>(total);
        if (left) *left = remaining;
        return TRUE;
    }

    // Called by the reactor when the socket is ready.
    void OnReady() {
        std::vector<Completion> done;
        uint64_t batch = 0;
        {
            std::lock_guard<std::mutex> g(lock);
            if (fd < 0) return;
            while (!reads.empty()) {
                auto& r = reads.front();
                DWORD bytes = 0, status = 0;
                if (!TakeData(r.buffer, r.size, bytes, status)) break;
                done.push_back({r.ov, status, bytes});
                reads.pop_front();
            }
            while (!writes.empty()) {
                auto& w = writes.front();
                DWORD error = SendSome(w);
                if (error) {
                    for (auto& failed : writes) done.push_back({failed.ov, error, 0});
                    writes.clear();
                    break;
                }
                if (w.sent < w.data.size()) break;
                done.push_back({w.ov, 0, w.payload});
                writes.pop_front();
            }
            Rearm();
            if (done.empty()) return;
            batch = StartBatch();
        }
        Deliver(done, batch);
    }

private:
    struct PendingRead {
        OVERLAPPED* ov;
        char* buffer;
        DWORD size;
    };
    struct PendingWrite {
        OVERLAPPED* ov = nullptr;
        std::string data;
        size_t sent = 0;
        DWORD payload = 0;
    };
    std::deque<PendingRead> reads;
    std::deque<PendingWrite> writes;
    OVERLAPPED* connectOv = nullptr;
    std::string raw;                  // received bytes not yet handed out or decoded
    std::deque<std::string> messages; // message-type pipes: whole messages received
    size_t frontPos = 0;              // bytes of messages.front() already read

    // Completions are written into their records outside the lock, in numbered batches,
    // so that a cancel or a close can wait for those already under way (see
    // CancelPending).
    uint64_t nextBatch = 1;
    std::set<uint64_t> delivering;

    // Under the lock: numbers a batch of completions about to be delivered.
    uint64_t StartBatch() {
        const uint64_t batch = nextBatch++;
        delivering.insert(batch);
        return batch;
    }
    // Without the lock: writes the batch's completions, then marks it delivered.
    void Deliver(const std::vector<Completion>& done, uint64_t batch) {
        for (const auto& c : done) CompleteOverlapped(this, c.ov, c.status, c.bytes);
        {
            std::lock_guard<std::mutex> g(lock);
            delivering.erase(batch);
        }
        changed.notify_all();
    }
    // Under the lock: waits until every batch numbered before `batch` is delivered.
    void AwaitEarlierBatches(std::unique_lock<std::mutex>& g, uint64_t batch) {
        changed.wait(g, [&] { return delivering.empty() || *delivering.begin() >= batch; });
    }

    // The error for I/O in the current state, or 0 when connected.
    DWORD StateError() const {
        switch (state) {
            case PipeState::Connected: return 0;
            case PipeState::Listening: return ERROR_PIPE_LISTENING;
            default: return ERROR_PIPE_NOT_CONNECTED;
        }
    }

    size_t PendingBytes() const {
        if (!messageType) return raw.size();
        size_t total = 0;
        for (const auto& m : messages) total += m.size();
        return total - frontPos;
    }

    // Reads what the socket holds (bounded per call) and decodes whole messages.
    void Fill() {
        if (fd < 0 || eof) return;
        char chunk[65536];
        for (int round = 0; round < 16; ++round) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                raw.append(chunk, static_cast<size_t>(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) eof = true;
            break;
        }
        if (!messageType) return;
        size_t pos = 0;
        while (raw.size() - pos >= 4) {
            const auto* p = reinterpret_cast<const unsigned char*>(raw.data() + pos);
            size_t length = p[0] | (p[1] << 8) | (p[2] << 16) | (size_t(p[3]) << 24);
            if (length > kMaxMessage) {  // not our framing: treat the peer as gone
                eof = true;
                raw.clear();
                pos = 0;
                break;
            }
            if (raw.size() - pos < 4 + length) break;
            messages.emplace_back(raw, pos + 4, length);
            pos += 4 + length;
        }
        raw.erase(0, pos);
    }

    // Hands out data for one read. False when the read must wait.
    bool TakeData(char* buffer, DWORD size, DWORD& bytes, DWORD& status) {
        bytes = 0;
        status = 0;
        if (state != PipeState::Connected) return false;
        if (PendingBytes() == 0 || (messageType && messages.empty())) Fill();
        if (!messageType) {
            if (!raw.empty()) {
                bytes = static_cast<DWORD>(std::min<size_t>(size, raw.size()));
                std::memcpy(buffer, raw.data(), bytes);
                raw.erase(0, bytes);
                // A large request passes through in pieces of up to a megabyte; an idle
                // connection does not keep the room they took.
                if (raw.empty() && raw.capacity() > kKeptReceiveRoom) std::string().swap(raw);
                return true;
            }
        } else if (!messages.empty()) {
            if (readMessageMode) {
                const std::string& front = messages.front();
                size_t rest = front.size() - frontPos;
                bytes = static_cast<DWORD>(std::min<size_t>(size, rest));
                std::memcpy(buffer, front.data() + frontPos, bytes);
                if (bytes < rest) {
                    frontPos += bytes;
                    status = ERROR_MORE_DATA;
                } else {
                    messages.pop_front();
                    frontPos = 0;
                }
                return true;
            }
            while (bytes < size && !messages.empty()) {
                const std::string& front = messages.front();
                size_t n = std::min<size_t>(size - bytes, front.size() - frontPos);
                std::memcpy(buffer + bytes, front.data() + frontPos, n);
                bytes += static_cast<DWORD>(n);
                frontPos += n;
                if (frontPos == front.size()) {
                    messages.pop_front();
                    frontPos = 0;
                }
            }
            if (bytes > 0 || size == 0) return true;
        }
        if (size == 0 && !messageType) return true;
        if (eof) {
            status = ERROR_BROKEN_PIPE;  // a message cut short by the peer is dropped
            return true;
        }
        return false;
    }

    // Sends what the socket takes now; an error code when the peer is gone.
    DWORD SendSome(PendingWrite& w) {
        if (fd < 0) return ERROR_PIPE_NOT_CONNECTED;
        while (w.sent < w.data.size()) {
            ssize_t n = ::send(fd, w.data.data() + w.sent, w.data.size() - w.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                w.sent += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
            if (n < 0 && errno == EINTR) continue;
            return ERROR_NO_DATA;  // the other end has closed
        }
        return 0;
    }

    void Rearm() {
        if (fd >= 0 && (!reads.empty() || !writes.empty()))
            Reactor::Get().Arm(fd, !reads.empty(), !writes.empty());
    }

    // Waits up to 100 ms for the socket (lock released meanwhile).
    void WaitSocket(std::unique_lock<std::mutex>& g, short events) {
        int waitFd = fd;
        g.unlock();
        if (waitFd >= 0) {
            pollfd p{waitFd, events, 0};
            ::poll(&p, 1, 100);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        g.lock();
    }

    // An operation that finished at once. Success, and a message longer than the buffer
    // (a warning, not a failure), complete as any other: the record, its event and the
    // port's packet. A failure (the peer gone) is refused like a request that could not
    // start: no packet and no event, as on Windows, so that a caller that frees its record
    // on the error sees no late packet for it.
    BOOL FinishAtOnce(std::unique_lock<std::mutex>& g, OVERLAPPED* ov, DWORD status, DWORD bytes, DWORD* done) {
        if (!CompletesOnPort(status)) {
            g.unlock();
            return FailAtOnce(ov, status);
        }
        const uint64_t batch = StartBatch();
        g.unlock();
        if (done) *done = bytes;
        Deliver({{ov, status, bytes}}, batch);
        return status == 0 ? TRUE : Fail(status);
    }
    static bool CompletesOnPort(DWORD status) { return status == 0 || status == ERROR_MORE_DATA; }
    static BOOL FailAtOnce(OVERLAPPED* ov, DWORD error) {
        // A request refused at once queues no packet and sets no event, as on Windows.
        ov->Internal = error;
        return Fail(error);
    }

    // Drops the connection and fails every pending operation with `error`.
    void Shutdown(DWORD error, bool closing) {
        std::vector<Completion> done;
        uint64_t batch = 0;
        {
            std::unique_lock<std::mutex> g(lock);
            if (closing) closed = true;
            for (auto& r : reads) done.push_back({r.ov, error, 0});
            for (auto& w : writes) done.push_back({w.ov, error, 0});
            reads.clear();
            writes.clear();
            if (connectOv) {
                done.push_back({connectOv, error, 0});
                connectOv = nullptr;
            }
            if (fd >= 0) {
                Reactor::Get().Remove(fd);
                ::shutdown(fd, SHUT_RDWR);
                ::close(fd);
                fd = -1;
            }
            raw.clear();
            messages.clear();
            frontPos = 0;
            eof = false;
            state = PipeState::Disconnected;
            batch = StartBatch();
            AwaitEarlierBatches(g, batch);
        }
        changed.notify_all();
        Deliver(done, batch);
    }
};

void Reactor::Run() {
    epoll_event events[64];
    for (;;) {
        int n = ::epoll_wait(epoll_, events, 64, 1000);
        for (int i = 0; i < n; ++i) {
            std::shared_ptr<PipeEnd> pipe;
            {
                std::lock_guard<std::mutex> g(lock_);
                auto it = pipes_.find(events[i].data.fd);
                if (it != pipes_.end()) pipe = it->second.lock();
            }
            if (pipe) pipe->OnReady();
        }
    }
}

// ---------------------------------------------------------------------------------------
// Acceptor.

size_t ListenerCore::LiveInstances() {
    size_t live = 0;
    for (auto it = instances.begin(); it != instances.end();) {
        if (it->expired()) {
            it = instances.erase(it);
        } else {
            ++live;
            ++it;
        }
    }
    return live;
}

PipeClientCredentials PeerCredentials(int fd) {
    PipeClientCredentials creds;
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return creds;
    creds.uid = cred.uid;
    creds.gid = cred.gid;
    creds.pid = cred.pid;
    passwd pw{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(cred.uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found) {
        int count = 64;
        std::vector<gid_t> groups(count);
        if (::getgrouplist(pw.pw_name, cred.gid, groups.data(), &count) < 0) {
            groups.resize(count);
            ::getgrouplist(pw.pw_name, cred.gid, groups.data(), &count);
        }
        groups.resize(std::max(count, 0));
        creds.groups = std::move(groups);
    } else {
        creds.groups.push_back(cred.gid);
    }
    return creds;
}

void ListenerCore::Serve(int fd, char request) {
    std::vector<std::shared_ptr<PipeEnd>> candidates;
    {
        std::lock_guard<std::mutex> g(lock);
        for (auto& weak : instances)
            if (auto instance = weak.lock()) candidates.push_back(std::move(instance));
    }
    if (request == 'P') {
        bool free = false;
        for (auto& instance : candidates) free = free || instance->IsFree();
        char answer = free ? 'A' : 'B';
        (void)!::send(fd, &answer, 1, MSG_NOSIGNAL);
        ::close(fd);
        return;
    }
    PipeClientCredentials creds = PeerCredentials(fd);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    for (auto& instance : candidates)
        if (instance->TryAttach(fd, messageType ? 'M' : 'A', creds)) return;
    char busy = 'B';
    (void)!::send(fd, &busy, 1, MSG_NOSIGNAL);
    ::close(fd);
}

void ListenerCore::Run() {
    struct Waiting {
        int fd;
        uid_t uid;
        Clock::time_point deadline;
    };
    std::vector<Waiting> waiting;  // accepted, handshake byte not yet read, oldest first
    auto heldBy = [&](uid_t uid) {
        return static_cast<size_t>(std::count_if(waiting.begin(), waiting.end(), [uid](const Waiting& w) {
            return w.uid == uid;
        }));
    };
    // Whether a newly accepted peer of `uid` may wait for its handshake byte. Peers that
    // never send it must not lock others out: one user holds at most kMaxWaitingPerUser
    // places, and when all places are taken the user holding the most gives up its
    // oldest one to a user holding fewer.
    auto admit = [&](uid_t uid) {
        if (heldBy(uid) >= kMaxWaitingPerUser) return false;
        if (waiting.size() < kMaxWaiting) return true;
        size_t most = 0;
        uid_t greedy = uid;
        for (const auto& w : waiting)
            if (size_t n = heldBy(w.uid); n > most) most = n, greedy = w.uid;
        if (most <= heldBy(uid) + 1) return false;
        auto oldest =
            std::find_if(waiting.begin(), waiting.end(), [greedy](const Waiting& w) { return w.uid == greedy; });
        ::close(oldest->fd);
        waiting.erase(oldest);
        return true;
    };
    while (!stop) {
        std::vector<pollfd> fds{{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        for (auto& w : waiting) fds.push_back({w.fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), waiting.empty() ? 1000 : 100);
        if (stop) break;
        auto now = Clock::now();
        for (size_t i = waiting.size(); i-- > 0;) {
            auto& w = waiting[i];
            short revents = fds[2 + i].revents;
            if (revents || now >= w.deadline) {
                char request = 0;
                int fd = w.fd;
                waiting.erase(waiting.begin() + static_cast<long>(i));
                if (revents && ::recv(fd, &request, 1, MSG_DONTWAIT) == 1 && (request == 'C' || request == 'P'))
                    Serve(fd, request);
                else
                    ::close(fd);
                if (stop) break;
            }
        }
        if (fds[0].revents & POLLIN) {
            for (;;) {
                int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) break;
                ucred peer{};
                socklen_t length = sizeof peer;
                if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || !admit(peer.uid)) {
                    ::close(fd);
                    continue;
                }
                waiting.push_back({fd, peer.uid, now + std::chrono::milliseconds(kHandshakeMs)});
            }
        }
    }
    for (auto& w : waiting) ::close(w.fd);
}

// Creates the listening socket for a name in its own folder.
std::shared_ptr<Listener> MakeListener(const std::string& key, bool replaceOwnStale, const PipeAccess* access,
                                       DWORD maxInstances, bool messageType) {
    auto core = std::make_shared<ListenerCore>();
    core->key = key;
    const bool system = access && access->systemFolder;
    if (system && ::mkdir(SystemPipeFolder().c_str(), 0755) != 0 && errno != EEXIST) {
        FailFromErrno();
        return nullptr;
    }
    core->dir = (system ? SystemPipeFolder() : PipeFolder()) + "/" + key;
    core->sock = core->dir + "/s";
    core->maxInstances = maxInstances;
    core->messageType = messageType;
    const bool group = access && access->allowGroup;
    if (::mkdir(core->dir.c_str(), 0700) != 0 && errno != EEXIST) {
        FailFromErrno();
        return nullptr;
    }
    struct stat st {};
    if (::lstat(core->dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (::chmod(core->dir.c_str(), group ? 0750 : 0700) != 0 ||
        (group && ::chown(core->dir.c_str(), static_cast<uid_t>(-1), access->group) != 0)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (::lstat(core->sock.c_str(), &st) == 0) {
        DWORD error = 0;
        int probe = replaceOwnStale ? -1 : ConnectSocket(core->sock, error);
        if (probe >= 0) {  // another process serves this name
            ::close(probe);
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        ::unlink(core->sock.c_str());  // left behind by a server that ended
    }
    core->listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    core->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (core->listenFd < 0 || core->wakeFd < 0) {
        FailFromErrno();
        return nullptr;
    }
    sockaddr_un addr;
    socklen_t length;
    int dirFd;
    bool made = MakeAddress(core->sock, addr, length, dirFd) &&
                ::bind(core->listenFd, reinterpret_cast<sockaddr*>(&addr), length) == 0;
    int err = errno;
    if (dirFd >= 0) ::close(dirFd);
    if (!made) {
        SetLastError(err == EADDRINUSE ? ERROR_ACCESS_DENIED : ErrnoToWin32(err));
        return nullptr;
    }
    if (::chmod(core->sock.c_str(), group ? 0660 : 0600) != 0 ||
        (group && ::chown(core->sock.c_str(), static_cast<uid_t>(-1), access->group) != 0) ||
        ::listen(core->listenFd, 128) != 0) {
        ::unlink(core->sock.c_str());
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto listener = std::make_shared<Listener>();
    listener->core = core;
    listener->thread = std::thread([core] { core->Run(); });
    return listener;
}

HANDLE OpenFromCreateFile(const DeviceOpenRequest& request) {
    return OpenNamedPipeClient(request.path, request.desiredAccess, request.flagsAndAttributes);
}

struct RegisterOpener {
    RegisterOpener() { RegisterDeviceOpener(kPipePrefix, OpenFromCreateFile); }
} g_registerOpener;

std::string ClientKey(const std::wstring& path, DWORD& error) {
    if (!StartsWithPipePrefix(path)) {
        error = path.size() > 2 && path[0] == L'\\' && path[1] == L'\\' ? ERROR_BAD_NETPATH : ERROR_INVALID_NAME;
        return {};
    }
    return EncodeObjectName(path.substr(kPipePrefix.size()), true);
}

BOOL WaitNamedPipeImpl(const std::wstring& path, DWORD milliseconds) {
    DWORD error = 0;
    std::string key = ClientKey(path, error);
    if (key.empty()) return Fail(error);
    if (milliseconds == NMPWAIT_USE_DEFAULT_WAIT) milliseconds = 50;
    if (milliseconds == NMPWAIT_WAIT_FOREVER) milliseconds = 60000;
    auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        int fd = ConnectName(key, error);
        if (fd < 0 && error != ERROR_PIPE_BUSY) return Fail(error);
        if (fd >= 0) {
            char answer = Handshake(fd, 'P');
            ::close(fd);
            if (answer == 'A') return TRUE;
        }
        if (Clock::now() >= deadline) return Fail(ERROR_SEM_TIMEOUT);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

std::string PipeFolder() {
    std::string folder = SettingsPath("pipes");
    if (::mkdir(folder.c_str(), 0711) != 0 && errno != EEXIST) return folder;
    ::chmod(folder.c_str(), 0711);  // others may pass through to a group-shared pipe, not list
    return folder;
}

std::string SystemPipeFolder() {
    const char* folder = std::getenv("DVDSUITE_SYSTEM_PIPE_DIR");
    return folder && *folder ? folder : "/run/devservice";
}

HANDLE CreateNamedPipeWithAccess(const std::wstring& name, DWORD openMode, DWORD pipeMode, DWORD maxInstances,
                                 DWORD outBufferSize, DWORD inBufferSize, DWORD defaultTimeOut,
                                 const PipeAccess* access) {
    (void)outBufferSize, (void)inBufferSize, (void)defaultTimeOut;
    if (!StartsWithPipePrefix(name)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    const bool messageType = (pipeMode & PIPE_TYPE_MESSAGE) != 0;
    if ((openMode & PIPE_ACCESS_DUPLEX) == 0 || maxInstances == 0 || maxInstances > PIPE_UNLIMITED_INSTANCES ||
        ((pipeMode & PIPE_READMODE_MESSAGE) && !messageType)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string key = EncodeObjectName(name.substr(kPipePrefix.size()), true);
    auto pipe = std::make_shared<PipeEnd>();
    pipe->server = true;
    pipe->messageType = messageType;
    pipe->readMessageMode = (pipeMode & PIPE_READMODE_MESSAGE) != 0;
    pipe->overlappedHandle = (openMode & FILE_FLAG_OVERLAPPED) != 0;
    pipe->noWait = (pipeMode & PIPE_NOWAIT) != 0;
    // Declared before the lock: a listener released here must not be destroyed under it.
    std::shared_ptr<Listener> listener;
    {
        std::lock_guard<std::mutex> g(g_listenersLock);
        auto& map = Listeners();
        auto it = map.find(key);
        listener = it != map.end() ? it->second.listener.lock() : nullptr;
        if (listener && (openMode & FILE_FLAG_FIRST_PIPE_INSTANCE)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        if (!listener) {
            listener = MakeListener(key, it != map.end(), access, maxInstances, messageType);
            if (!listener) return INVALID_HANDLE_VALUE;
            map[key] = ListenerEntry{listener, listener.get()};
        }
        auto& core = *listener->core;
        std::lock_guard<std::mutex> lg(core.lock);
        if (core.LiveInstances() >= core.maxInstances) {
            SetLastError(ERROR_PIPE_BUSY);
            return INVALID_HANDLE_VALUE;
        }
        core.instances.push_back(pipe);
        pipe->maxInstances = core.maxInstances;
        pipe->listener = listener;
    }
    HANDLE h = InsertHandle(pipe);
    if (!h) return INVALID_HANDLE_VALUE;
    SetLastError(ERROR_SUCCESS);
    return h;
}

HANDLE OpenNamedPipeClient(const std::wstring& path, DWORD desiredAccess, DWORD flags) {
    (void)desiredAccess;
    DWORD error = 0;
    std::string key = ClientKey(path, error);
    if (key.empty()) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    int fd = ConnectName(key, error);
    if (fd < 0) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    char answer = Handshake(fd, 'C');
    if (answer != 'A' && answer != 'M') {
        ::close(fd);
        SetLastError(ERROR_PIPE_BUSY);
        return INVALID_HANDLE_VALUE;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto pipe = std::make_shared<PipeEnd>();
    pipe->messageType = answer == 'M';
    pipe->overlappedHandle = (flags & FILE_FLAG_OVERLAPPED) != 0;
    {
        std::lock_guard<std::mutex> g(pipe->lock);
        pipe->AttachClient(fd);
    }
    HANDLE h = InsertHandle(pipe);
    if (!h) return INVALID_HANDLE_VALUE;
    SetLastError(ERROR_SUCCESS);
    return h;
}

BOOL GetNamedPipeClientCredentials(HANDLE handle, PipeClientCredentials* credentials) {
    auto pipe = LookupHandleAs<PipeEnd>(handle);
    if (!pipe) return FALSE;
    if (!pipe->server || !credentials) return Fail(!credentials ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    std::lock_guard<std::mutex> g(pipe->lock);
    if (pipe->state != PipeState::Connected) return Fail(ERROR_PIPE_NOT_CONNECTED);
    *credentials = pipe->creds;
    return TRUE;
}

}  // namespace plat

using namespace plat;

HANDLE CreateNamedPipeW(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outBufferSize,
                        DWORD inBufferSize, DWORD defaultTimeOut, LPSECURITY_ATTRIBUTES) {
    if (!name) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    return CreateNamedPipeWithAccess(name, openMode, pipeMode, maxInstances, outBufferSize, inBufferSize,
                                     defaultTimeOut, nullptr);
}

HANDLE CreateNamedPipeA(LPCSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outBufferSize,
                        DWORD inBufferSize, DWORD defaultTimeOut, LPSECURITY_ATTRIBUTES sa) {
    if (!name) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    return CreateNamedPipeW(NarrowToWide(name).c_str(), openMode, pipeMode, maxInstances, outBufferSize,
                            inBufferSize, defaultTimeOut, sa);
}

BOOL ConnectNamedPipe(HANDLE handle, LPOVERLAPPED overlapped) {
    auto pipe = LookupHandleAs<PipeEnd>(handle);
    return pipe ? pipe->Connect(overlapped) : FALSE;
}

BOOL DisconnectNamedPipe(HANDLE handle) {
    auto pipe = LookupHandleAs<PipeEnd>(handle);
    return pipe ? pipe->Disconnect() : FALSE;
}

BOOL WaitNamedPipeW(LPCWSTR name, DWORD milliseconds) {
    if (!name) return Fail(ERROR_INVALID_NAME);
    return WaitNamedPipeImpl(name, milliseconds);
}
BOOL WaitNamedPipeA(LPCSTR name, DWORD milliseconds) {
    if (!name) return Fail(ERROR_INVALID_NAME);
    return WaitNamedPipeImpl(NarrowToWide(name), milliseconds);
}

BOOL PeekNamedPipe(HANDLE handle, LPVOID buffer, DWORD bufferSize, LPDWORD bytesRead, LPDWORD totalBytesAvail,
                   LPDWORD bytesLeftThisMessage) {
    auto pipe = LookupHandleAs<PipeEnd>(handle);
    return pipe ? pipe->Peek(buffer, bufferSize, bytesRead, totalBytesAvail, bytesLeftThisMessage) : FALSE;
}

BOOL SetNamedPipeHandleState(HANDLE handle, LPDWORD mode, LPDWORD, LPDWORD) {
    auto pipe = LookupHandleAs<PipeEnd>(handle);
    if (!pipe) return FALSE;
    if (mode) {
        if ((*mode & PIPE_READMODE_MESSAGE) && !pipe->messageType) return Fail(ERROR_INVALID_PARAMETER);
        std::lock_guard<std::mutex> g(pipe->lock);
        pipe->readMessageMode = (*mode & PIPE_READMODE_MESSAGE) != 0;
        pipe->noWait = (*mode & PIPE_NOWAIT) != 0;
    }
    return TRUE;
}

BOOL GetNamedPipeInfo(HANDLE handle, LPDWORD flags, LPDWORD outBufferSize, LPDWORD inBufferSize,
                      LPDWORD maxInstances) {
    auto pipe = LookupHandleAs<PipeEnd>(handle);
    if (!pipe) return FALSE;
    if (flags) *flags = (pipe->server ? PIPE_SERVER_END : PIPE_CLIENT_END) | (pipe->messageType ? PIPE_TYPE_MESSAGE : 0);
    if (outBufferSize) *outBufferSize = 65536;
    if (inBufferSize) *inBufferSize = 65536;
    if (maxInstances) *maxInstances = pipe->maxInstances;
    return TRUE;
}

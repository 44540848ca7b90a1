// The system's socket headers define WinSock's constant names as macros with other
// values. They are included first, their values kept under native::, and the macros
// removed before the WinSock declarations are read.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace native {
constexpr int kAfUnspec = AF_UNSPEC, kAfInet = AF_INET, kAfInet6 = AF_INET6;
constexpr int kSockStream = SOCK_STREAM;
constexpr int kSolSocket = SOL_SOCKET, kIpprotoTcp = IPPROTO_TCP, kTcpNoDelay = TCP_NODELAY;
constexpr int kSoDebug = SO_DEBUG, kSoAcceptConn = SO_ACCEPTCONN, kSoReuseAddr = SO_REUSEADDR,
              kSoKeepAlive = SO_KEEPALIVE, kSoDontRoute = SO_DONTROUTE, kSoBroadcast = SO_BROADCAST,
              kSoOobInline = SO_OOBINLINE, kSoSndBuf = SO_SNDBUF, kSoRcvBuf = SO_RCVBUF, kSoError = SO_ERROR,
              kSoType = SO_TYPE, kSoLinger = SO_LINGER, kSoRcvTimeo = SO_RCVTIMEO, kSoSndTimeo = SO_SNDTIMEO;
constexpr unsigned long kFionread = FIONREAD;
constexpr int kAiPassive = AI_PASSIVE, kAiCanonName = AI_CANONNAME, kAiNumericHost = AI_NUMERICHOST;
}  // namespace native

#undef AF_UNSPEC
#undef AF_INET
#undef AF_INET6
#undef PF_INET
#undef SOCK_STREAM
#undef SOCK_DGRAM
#undef SOCK_RAW
#undef IPPROTO_IP
#undef IPPROTO_TCP
#undef IPPROTO_UDP
#undef SOL_SOCKET
#undef SO_DEBUG
#undef SO_ACCEPTCONN
#undef SO_REUSEADDR
#undef SO_KEEPALIVE
#undef SO_DONTROUTE
#undef SO_BROADCAST
#undef SO_LINGER
#undef SO_OOBINLINE
#undef SO_SNDBUF
#undef SO_RCVBUF
#undef SO_SNDTIMEO
#undef SO_RCVTIMEO
#undef SO_ERROR
#undef SO_TYPE
#undef TCP_NODELAY
#undef MSG_OOB
#undef MSG_PEEK
#undef MSG_DONTROUTE
#undef FIONREAD
#undef FIONBIO
#undef SIOCATMARK
#undef INADDR_ANY
#undef INADDR_LOOPBACK
#undef INADDR_BROADCAST
#undef INADDR_NONE
#undef SOMAXCONN
#undef AI_PASSIVE
#undef AI_CANONNAME
#undef AI_NUMERICHOST
#undef FD_SETSIZE
#undef h_addr
#undef s6_addr
#undef htons
#undef htonl
#undef ntohs
#undef ntohl

#define PLAT_WINSOCK_NO_USING
#include "platform/net/winsock.h"

namespace ws = plat::ws;

namespace {

// ---- State ----

struct SocketState {
    bool nonBlocking = false;
    DWORD receiveTimeout = 0;  // milliseconds, 0 = none
    DWORD sendTimeout = 0;
};

std::mutex gLock;
int gStartups = 0;
std::map<int, SocketState> gSockets;

bool Started() {
    std::lock_guard<std::mutex> guard(gLock);
    return gStartups > 0;
}

int WsFail(int error) {
    SetLastError(static_cast<DWORD>(error));
    return ws::SOCKET_ERROR;
}

int MapErrno(int err) {
    switch (err) {
        case EINTR: return ws::WSAEINTR;
        case EBADF: case ENOTSOCK: return ws::WSAENOTSOCK;
        case EACCES: case EPERM: return ws::WSAEACCES;
        case EFAULT: return ws::WSAEFAULT;
        case EINVAL: return ws::WSAEINVAL;
        case EMFILE: case ENFILE: return ws::WSAEMFILE;
        case EAGAIN: case EINPROGRESS: return ws::WSAEWOULDBLOCK;
        case EALREADY: return ws::WSAEALREADY;
        case EDESTADDRREQ: return ws::WSAEDESTADDRREQ;
        case EMSGSIZE: return ws::WSAEMSGSIZE;
        case EPROTOTYPE: return ws::WSAEPROTOTYPE;
        case ENOPROTOOPT: return ws::WSAENOPROTOOPT;
        case EPROTONOSUPPORT: return ws::WSAEPROTONOSUPPORT;
        case ESOCKTNOSUPPORT: return ws::WSAESOCKTNOSUPPORT;
        case EOPNOTSUPP: return ws::WSAEOPNOTSUPP;
        case EAFNOSUPPORT: return ws::WSAEAFNOSUPPORT;
        case EADDRINUSE: return ws::WSAEADDRINUSE;
        case EADDRNOTAVAIL: return ws::WSAEADDRNOTAVAIL;
        case ENETDOWN: return ws::WSAENETDOWN;
        case ENETUNREACH: return ws::WSAENETUNREACH;
        case ENETRESET: return ws::WSAENETRESET;
        case ECONNABORTED: return ws::WSAECONNABORTED;
        case ECONNRESET: return ws::WSAECONNRESET;
        case ENOBUFS: case ENOMEM: return ws::WSAENOBUFS;
        case EISCONN: return ws::WSAEISCONN;
        case ENOTCONN: return ws::WSAENOTCONN;
        case EPIPE: case ESHUTDOWN: return ws::WSAESHUTDOWN;
        case ETIMEDOUT: return ws::WSAETIMEDOUT;
        case ECONNREFUSED: return ws::WSAECONNREFUSED;
        case EHOSTDOWN: return ws::WSAEHOSTDOWN;
        case EHOSTUNREACH: return ws::WSAEHOSTUNREACH;
        default: return ws::WSAEINVAL;
    }
}

int WsFailErrno() { return WsFail(MapErrno(errno)); }

// Looks a socket up; fails with WSANOTINITIALISED or WSAENOTSOCK.
bool Check(ws::SOCKET s, int* fd, SocketState* state = nullptr) {
    std::lock_guard<std::mutex> guard(gLock);
    if (gStartups == 0) {
        SetLastError(ws::WSANOTINITIALISED);
        return false;
    }
    if (s > 0x7FFFFFFF) {
        SetLastError(ws::WSAENOTSOCK);
        return false;
    }
    auto it = gSockets.find(static_cast<int>(s));
    if (it == gSockets.end()) {
        SetLastError(ws::WSAENOTSOCK);
        return false;
    }
    *fd = it->first;
    if (state) *state = it->second;
    return true;
}

int ToNativeFamily(int family) {
    if (family == ws::AF_INET6) return native::kAfInet6;
    if (family == ws::AF_INET) return native::kAfInet;
    if (family == ws::AF_UNSPEC) return native::kAfUnspec;
    return -1;
}
int FromNativeFamily(int family) {
    if (family == native::kAfInet6) return ws::AF_INET6;
    if (family == native::kAfInet) return ws::AF_INET;
    return family;
}

// WinSock addresses differ from the system's only in the family number.
bool ToNativeAddress(const ws::sockaddr* in, int length, sockaddr_storage* out, socklen_t* outLength) {
    if (!in || length < static_cast<int>(sizeof(ws::sockaddr::sa_family)) ||
        length > static_cast<int>(sizeof(sockaddr_storage)))
        return false;
    std::memset(out, 0, sizeof(*out));
    std::memcpy(out, in, static_cast<size_t>(length));
    int family = ToNativeFamily(in->sa_family);
    if (family < 0) return false;
    if (family == native::kAfInet && length < static_cast<int>(sizeof(sockaddr_in))) return false;
    if (family == native::kAfInet6 && length < static_cast<int>(sizeof(sockaddr_in6))) return false;
    out->ss_family = static_cast<sa_family_t>(family);
    *outLength = static_cast<socklen_t>(length);
    return true;
}

// Copies a system address out; fails with WSAEFAULT when the caller's room is too small.
bool FromNativeAddress(const sockaddr_storage& in, socklen_t length, ws::sockaddr* out, int* outLength) {
    if (!out || !outLength) return true;  // the caller does not want it
    if (*outLength < static_cast<int>(length)) return false;
    std::memcpy(out, &in, length);
    out->sa_family = static_cast<u_short>(FromNativeFamily(in.ss_family));
    *outLength = static_cast<int>(length);
    return true;
}

// A blocking call that ran out of its time-out fails with WSAETIMEDOUT, not would-block.
int WsFailIo(const SocketState& state, DWORD timeout) {
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && !state.nonBlocking && timeout) return WsFail(ws::WSAETIMEDOUT);
    return WsFailErrno();
}

bool NativeOption(int level, int name, int* nativeLevel, int* nativeName) {
    if (level == ws::SOL_SOCKET) {
        *nativeLevel = native::kSolSocket;
        switch (name) {
            case ws::SO_DEBUG: *nativeName = native::kSoDebug; return true;
            case ws::SO_ACCEPTCONN: *nativeName = native::kSoAcceptConn; return true;
            case ws::SO_REUSEADDR: *nativeName = native::kSoReuseAddr; return true;
            case ws::SO_KEEPALIVE: *nativeName = native::kSoKeepAlive; return true;
            case ws::SO_DONTROUTE: *nativeName = native::kSoDontRoute; return true;
            case ws::SO_BROADCAST: *nativeName = native::kSoBroadcast; return true;
            case ws::SO_OOBINLINE: *nativeName = native::kSoOobInline; return true;
            case ws::SO_SNDBUF: *nativeName = native::kSoSndBuf; return true;
            case ws::SO_RCVBUF: *nativeName = native::kSoRcvBuf; return true;
            case ws::SO_ERROR: *nativeName = native::kSoError; return true;
            case ws::SO_TYPE: *nativeName = native::kSoType; return true;
            default: return false;
        }
    }
    if (level == ws::IPPROTO_TCP && name == ws::TCP_NODELAY) {
        *nativeLevel = native::kIpprotoTcp;
        *nativeName = native::kTcpNoDelay;
        return true;
    }
    return false;
}

}  // namespace

namespace plat::ws {

int WSAStartup(WORD versionRequested, LPWSADATA data) {
    if (!data) return WSAEFAULT;
    const BYTE major = LOBYTE(versionRequested), minor = HIBYTE(versionRequested);
    std::memset(data, 0, sizeof(*data));
    data->wHighVersion = MAKEWORD(2, 2);
    if (major < 1 || (major == 1 && minor < 1)) {
        data->wVersion = MAKEWORD(2, 2);
        return WSAVERNOTSUPPORTED;
    }
    data->wVersion = major > 2 || (major == 2 && minor > 2) ? MAKEWORD(2, 2) : versionRequested;
    std::strcpy(data->szDescription, "WinSock 2.0");
    std::strcpy(data->szSystemStatus, "Running");
    data->iMaxSockets = 0x7FFF;
    data->iMaxUdpDg = 65467;
    std::lock_guard<std::mutex> guard(gLock);
    ++gStartups;
    return 0;
}

int WSACleanup() {
    std::vector<int> toClose;
    {
        std::lock_guard<std::mutex> guard(gLock);
        if (gStartups == 0) return WsFail(WSANOTINITIALISED);
        if (--gStartups == 0) {
            // The last clean-up closes every socket still open, as WinSock does.
            for (auto& entry : gSockets) toClose.push_back(entry.first);
            gSockets.clear();
        }
    }
    for (int fd : toClose) ::close(fd);
    return 0;
}

int WSAGetLastError() { return static_cast<int>(GetLastError()); }
void WSASetLastError(int error) { SetLastError(static_cast<DWORD>(error)); }

SOCKET socket(int af, int type, int protocol) {
    if (!Started()) {
        WsFail(WSANOTINITIALISED);
        return INVALID_SOCKET;
    }
    int family = ToNativeFamily(af);
    if (family < 0 || family == native::kAfUnspec) {
        WsFail(WSAEAFNOSUPPORT);
        return INVALID_SOCKET;
    }
    if (type != SOCK_STREAM && type != SOCK_DGRAM && type != SOCK_RAW) {
        WsFail(WSAESOCKTNOSUPPORT);
        return INVALID_SOCKET;
    }
    int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        WsFailErrno();
        return INVALID_SOCKET;
    }
    std::lock_guard<std::mutex> guard(gLock);
    gSockets[fd] = SocketState{};
    return static_cast<SOCKET>(fd);
}

SOCKET accept(SOCKET s, struct sockaddr* addr, int* addrlen) {
    int fd;
    SocketState state;
    if (!Check(s, &fd, &state)) return INVALID_SOCKET;
    if (addr && (!addrlen || *addrlen < static_cast<int>(sizeof(sockaddr)))) {
        WsFail(WSAEFAULT);
        return INVALID_SOCKET;
    }
    ::sockaddr_storage peer;
    ::socklen_t length = sizeof(peer);
    int client;
    do {
        client = ::accept4(fd, reinterpret_cast<::sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    } while (client < 0 && errno == EINTR);
    if (client < 0) {
        WsFailErrno();
        return INVALID_SOCKET;
    }
    if (!FromNativeAddress(peer, length, addr, addrlen)) {
        ::close(client);
        WsFail(WSAEFAULT);
        return INVALID_SOCKET;
    }
    std::lock_guard<std::mutex> guard(gLock);
    gSockets[client] = SocketState{};
    return static_cast<SOCKET>(client);
}

int bind(SOCKET s, const struct sockaddr* name, int namelen) {
    int fd;
    if (!Check(s, &fd)) return SOCKET_ERROR;
    ::sockaddr_storage address;
    ::socklen_t length;
    if (!ToNativeAddress(name, namelen, &address, &length)) return WsFail(name ? WSAEAFNOSUPPORT : WSAEFAULT);
    if (::bind(fd, reinterpret_cast<::sockaddr*>(&address), length) != 0) return WsFailErrno();
    return 0;
}

int connect(SOCKET s, const struct sockaddr* name, int namelen) {
    int fd;
    SocketState state;
    if (!Check(s, &fd, &state)) return SOCKET_ERROR;
    ::sockaddr_storage address;
    ::socklen_t length;
    if (!ToNativeAddress(name, namelen, &address, &length)) return WsFail(name ? WSAEAFNOSUPPORT : WSAEFAULT);
    if (::connect(fd, reinterpret_cast<::sockaddr*>(&address), length) == 0) return 0;
    if (errno == EINTR && !state.nonBlocking) {
        // The connection goes on; wait for its outcome.
        pollfd p{fd, POLLOUT, 0};
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
        int error = 0;
        ::socklen_t size = sizeof(error);
        ::getsockopt(fd, native::kSolSocket, native::kSoError, &error, &size);
        if (error == 0) return 0;
        errno = error;
    }
    return WsFailErrno();
}

int listen(SOCKET s, int backlog) {
    int fd;
    if (!Check(s, &fd)) return SOCKET_ERROR;
    if (backlog < 0) backlog = 0;
    if (backlog > SOMAXCONN - 1) backlog = 4096;
    if (::listen(fd, backlog) != 0) return WsFailErrno();
    return 0;
}

int send(SOCKET s, const char* buf, int len, int flags) {
    int fd;
    SocketState state;
    if (!Check(s, &fd, &state)) return SOCKET_ERROR;
    if (len < 0 || (!buf && len > 0)) return WsFail(WSAEFAULT);
    ssize_t n;
    do {
        n = ::send(fd, buf, static_cast<size_t>(len), flags | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return WsFailIo(state, state.sendTimeout);
    return static_cast<int>(n);
}

int recv(SOCKET s, char* buf, int len, int flags) {
    int fd;
    SocketState state;
    if (!Check(s, &fd, &state)) return SOCKET_ERROR;
    if (len < 0 || (!buf && len > 0)) return WsFail(WSAEFAULT);
    ssize_t n;
    do {
        n = ::recv(fd, buf, static_cast<size_t>(len), flags);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return WsFailIo(state, state.receiveTimeout);
    return static_cast<int>(n);
}

int sendto(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to, int tolen) {
    int fd;
    SocketState state;
    if (!Check(s, &fd, &state)) return SOCKET_ERROR;
    if (len < 0 || (!buf && len > 0)) return WsFail(WSAEFAULT);
    ::sockaddr_storage address;
    ::socklen_t length = 0;
    if (to && !ToNativeAddress(to, tolen, &address, &length)) return WsFail(WSAEFAULT);
    ssize_t n;
    do {
        n = ::sendto(fd, buf, static_cast<size_t>(len), flags | MSG_NOSIGNAL,
                     to ? reinterpret_cast<::sockaddr*>(&address) : nullptr, length);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return WsFailIo(state, state.sendTimeout);
    return static_cast<int>(n);
}

int recvfrom(SOCKET s, char* buf, int len, int flags, struct sockaddr* from, int* fromlen) {
    int fd;
    SocketState state;
    if (!Check(s, &fd, &state)) return SOCKET_ERROR;
    if (len < 0 || (!buf && len > 0)) return WsFail(WSAEFAULT);
    ::sockaddr_storage address;
    ::socklen_t length = sizeof(address);
    ssize_t n;
    do {
        n = ::recvfrom(fd, buf, static_cast<size_t>(len), flags, reinterpret_cast<::sockaddr*>(&address), &length);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return WsFailIo(state, state.receiveTimeout);
    if (from && !FromNativeAddress(address, length, from, fromlen)) return WsFail(WSAEFAULT);
    return static_cast<int>(n);
}

int shutdown(SOCKET s, int how) {
    int fd;
    if (!Check(s, &fd)) return SOCKET_ERROR;
    int native = how == SD_RECEIVE ? SHUT_RD : how == SD_SEND ? SHUT_WR : how == SD_BOTH ? SHUT_RDWR : -1;
    if (native < 0) return WsFail(WSAEINVAL);
    if (::shutdown(fd, native) != 0) return WsFailErrno();
    return 0;
}

int closesocket(SOCKET s) {
    int fd;
    if (!Check(s, &fd)) return SOCKET_ERROR;
    {
        std::lock_guard<std::mutex> guard(gLock);
        gSockets.erase(fd);
    }
    ::close(fd);
    return 0;
}

int ioctlsocket(SOCKET s, long cmd, u_long* argp) {
    int fd;
    if (!Check(s, &fd)) return SOCKET_ERROR;
    if (!argp) return WsFail(WSAEFAULT);
    if (cmd == FIONBIO) {
        int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0) return WsFailErrno();
        flags = *argp ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
        if (::fcntl(fd, F_SETFL, flags) != 0) return WsFailErrno();
        std::lock_guard<std::mutex> guard(gLock);
        gSockets[fd].nonBlocking = *argp != 0;
        return 0;
    }
    if (cmd == FIONREAD) {
        int available = 0;
        if (::ioctl(fd, native::kFionread, &available) != 0) return WsFailErrno();
        *argp = static_cast<u_long>(available);
        return 0;
    }
    if (cmd == SIOCATMARK) {
        int mark = ::sockatmark(fd);
        if (mark < 0) return WsFailErrno();
        *argp = mark ? 0 : 1;  // TRUE when no urgent data waits
        return 0;
    }
    return WsFail(WSAEINVAL);
}

int select(int, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const struct timeval* timeout) {
    if (!Started()) return WsFail(WSANOTINITIALISED);
    fd_set* sets[3] = {readfds, writefds, exceptfds};
    const short events[3] = {POLLIN, POLLOUT, POLLPRI};
    std::vector<pollfd> polls;
    std::vector<std::pair<int, SOCKET>> owners;  // (set index, socket) for each poll entry
    for (int k = 0; k < 3; ++k) {
        if (!sets[k]) continue;
        if (sets[k]->fd_count > static_cast<u_int>(FD_SETSIZE)) return WsFail(WSAEINVAL);
        for (u_int i = 0; i < sets[k]->fd_count; ++i) {
            int fd;
            if (!Check(sets[k]->fd_array[i], &fd)) return SOCKET_ERROR;
            polls.push_back(pollfd{fd, events[k], 0});
            owners.push_back({k, sets[k]->fd_array[i]});
        }
    }
    if (polls.empty()) return WsFail(WSAEINVAL);
    if (timeout && (timeout->tv_sec < 0 || timeout->tv_usec < 0)) return WsFail(WSAEINVAL);
    long long waitMs = timeout ? static_cast<long long>(timeout->tv_sec) * 1000 + (timeout->tv_usec + 999) / 1000 : -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
    int ready;
    for (;;) {
        int ms = -1;
        if (waitMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            ms = static_cast<int>(left < 0 ? 0 : std::min<long long>(left, 0x7FFFFFFF));
        }
        ready = ::poll(polls.data(), polls.size(), ms);
        if (ready >= 0 || errno != EINTR) break;
    }
    if (ready < 0) return WsFailErrno();
    for (int k = 0; k < 3; ++k)
        if (sets[k]) sets[k]->fd_count = 0;
    int count = 0;
    for (size_t i = 0; i < polls.size(); ++i) {
        int k = owners[i].first;
        short got = polls[i].revents;
        // A readable set also reports closed and failed connections, as WinSock does.
        bool hit = k == 0 ? (got & (POLLIN | POLLHUP | POLLERR)) != 0
                 : k == 1 ? (got & (POLLOUT | POLLERR | POLLHUP)) != 0
                          : (got & POLLPRI) != 0;
        if (k == 1 && (got & POLLERR)) hit = false;  // a failed connect is reported in the except set
        if (k == 2 && (got & POLLERR)) hit = true;
        if (hit) {
            FdSet(owners[i].second, sets[k]);
            ++count;
        }
    }
    return count;
}

int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
    int fd;
    if (!Check(s, &fd)) return SOCKET_ERROR;
    if (!optval) return WsFail(WSAEFAULT);
    if (level == SOL_SOCKET && (optname == SO_RCVTIMEO || optname == SO_SNDTIMEO)) {
        if (optlen < static_cast<int>(sizeof(DWORD))) return WsFail(WSAEFAULT);
        DWORD ms;
        std::memcpy(&ms, optval, sizeof(ms));
        ::timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
        if (::setsockopt(fd, native::kSolSocket, optname == SO_RCVTIMEO ? native::kSoRcvTimeo : native::kSoSndTimeo, &tv, sizeof(tv)) != 0)
            return WsFailErrno();
        std::lock_guard<std::mutex> guard(gLock);
        (optname == SO_RCVTIMEO ? gSockets[fd].receiveTimeout : gSockets[fd].sendTimeout) = ms;
        return 0;
    }
    if (level == SOL_SOCKET && optname == SO_LINGER) {
        if (optlen < static_cast<int>(sizeof(linger))) return WsFail(WSAEFAULT);
        linger l;
        std::memcpy(&l, optval, sizeof(l));
        ::linger nativeLinger{l.l_onoff, l.l_linger};
        if (::setsockopt(fd, native::kSolSocket, native::kSoLinger, &nativeLinger, sizeof(nativeLinger)) != 0) return WsFailErrno();
        return 0;
    }
    int nativeLevel, nativeName;
    if (!NativeOption(level, optname, &nativeLevel, &nativeName)) return WsFail(WSAENOPROTOOPT);
    // WinSock takes a BOOL or int of at least one byte; hand the system an int.
    if (optlen < 1) return WsFail(WSAEFAULT);
    int value = 0;
    std::memcpy(&value, optval, std::min<size_t>(static_cast<size_t>(optlen), sizeof(value)));
    if (optlen < static_cast<int>(sizeof(int))) value &= (1 << (optlen * 8)) - 1;
    if (::setsockopt(fd, nativeLevel, nativeName, &value, sizeof(value)) != 0) return WsFailErrno();
    return 0;
}

int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) {
    int fd;
    SocketState state;
    if (!Check(s, &fd, &state)) return SOCKET_ERROR;
    if (!optval || !optlen) return WsFail(WSAEFAULT);
    if (level == SOL_SOCKET && (optname == SO_RCVTIMEO || optname == SO_SNDTIMEO)) {
        if (*optlen < static_cast<int>(sizeof(DWORD))) return WsFail(WSAEFAULT);
        DWORD ms = optname == SO_RCVTIMEO ? state.receiveTimeout : state.sendTimeout;
        std::memcpy(optval, &ms, sizeof(ms));
        *optlen = sizeof(DWORD);
        return 0;
    }
    if (level == SOL_SOCKET && optname == SO_LINGER) {
        if (*optlen < static_cast<int>(sizeof(linger))) return WsFail(WSAEFAULT);
        ::linger nativeLinger{};
        ::socklen_t size = sizeof(nativeLinger);
        if (::getsockopt(fd, native::kSolSocket, native::kSoLinger, &nativeLinger, &size) != 0) return WsFailErrno();
        linger l{static_cast<u_short>(nativeLinger.l_onoff), static_cast<u_short>(nativeLinger.l_linger)};
        std::memcpy(optval, &l, sizeof(l));
        *optlen = sizeof(l);
        return 0;
    }
    int nativeLevel, nativeName;
    if (!NativeOption(level, optname, &nativeLevel, &nativeName)) return WsFail(WSAENOPROTOOPT);
    if (*optlen < static_cast<int>(sizeof(int))) return WsFail(WSAEFAULT);
    int value = 0;
    ::socklen_t size = sizeof(value);
    if (::getsockopt(fd, nativeLevel, nativeName, &value, &size) != 0) return WsFailErrno();
    if (nativeName == native::kSoError && nativeLevel == native::kSolSocket && value) value = MapErrno(value);
    std::memcpy(optval, &value, sizeof(value));
    *optlen = sizeof(int);
    return 0;
}

int getsockname(SOCKET s, struct sockaddr* name, int* namelen) {
    int fd;
    if (!Check(s, &fd)) return SOCKET_ERROR;
    if (!name || !namelen) return WsFail(WSAEFAULT);
    ::sockaddr_storage address;
    ::socklen_t length = sizeof(address);
    if (::getsockname(fd, reinterpret_cast<::sockaddr*>(&address), &length) != 0) return WsFailErrno();
    if (!FromNativeAddress(address, length, name, namelen)) return WsFail(WSAEFAULT);
    return 0;
}

int getpeername(SOCKET s, struct sockaddr* name, int* namelen) {
    int fd;
    if (!Check(s, &fd)) return SOCKET_ERROR;
    if (!name || !namelen) return WsFail(WSAEFAULT);
    ::sockaddr_storage address;
    ::socklen_t length = sizeof(address);
    if (::getpeername(fd, reinterpret_cast<::sockaddr*>(&address), &length) != 0) return WsFailErrno();
    if (!FromNativeAddress(address, length, name, namelen)) return WsFail(WSAEFAULT);
    return 0;
}

namespace {
int MapAddrInfoError(int rc) {
    switch (rc) {
        case EAI_AGAIN: return WSATRY_AGAIN;
        case EAI_BADFLAGS: return WSAEINVAL;
        case EAI_FAIL: return WSANO_RECOVERY;
        case EAI_FAMILY: return WSAEAFNOSUPPORT;
        case EAI_MEMORY: return WSAENOBUFS;
        case EAI_NONAME: return WSAHOST_NOT_FOUND;
#ifdef EAI_NODATA
        case EAI_NODATA: return WSANO_DATA;
#endif
        case EAI_SERVICE: return WSATYPE_NOT_FOUND;
        case EAI_SOCKTYPE: return WSAESOCKTNOSUPPORT;
        default: return WSANO_RECOVERY;
    }
}

// Per-thread storage behind gethostbyname's answer.
struct HostStorage {
    hostent entry{};
    std::string name;
    std::vector<std::vector<char>> addresses;
    std::vector<char*> addressList;
    char* noAliases[1] = {nullptr};
};
thread_local HostStorage tHost;
thread_local char tAddressText[16];
}  // namespace

struct hostent* gethostbyname(const char* name) {
    if (!Started()) {
        WsFail(WSANOTINITIALISED);
        return nullptr;
    }
    if (!name) {
        WsFail(WSAEFAULT);
        return nullptr;
    }
    ::addrinfo hints{};
    hints.ai_family = native::kAfInet;
    hints.ai_socktype = native::kSockStream;
    hints.ai_flags = native::kAiCanonName;
    ::addrinfo* found = nullptr;
    int rc = ::getaddrinfo(*name ? name : "localhost", nullptr, &hints, &found);
    if (rc != 0) {
        WsFail(MapAddrInfoError(rc));
        return nullptr;
    }
    HostStorage& h = tHost;
    h.name = found->ai_canonname ? found->ai_canonname : name;
    h.addresses.clear();
    for (::addrinfo* a = found; a; a = a->ai_next) {
        auto* in = reinterpret_cast<::sockaddr_in*>(a->ai_addr);
        std::vector<char> bytes(4);
        std::memcpy(bytes.data(), &in->sin_addr, 4);
        bool seen = false;
        for (auto& b : h.addresses) seen = seen || b == bytes;
        if (!seen) h.addresses.push_back(bytes);
    }
    ::freeaddrinfo(found);
    h.addressList.clear();
    for (auto& b : h.addresses) h.addressList.push_back(b.data());
    h.addressList.push_back(nullptr);
    h.entry.h_name = h.name.data();
    h.entry.h_aliases = h.noAliases;
    h.entry.h_addrtype = AF_INET;
    h.entry.h_length = 4;
    h.entry.h_addr_list = h.addressList.data();
    return &h.entry;
}

int gethostname(char* name, int namelen) {
    if (!Started()) return WsFail(WSANOTINITIALISED);
    if (!name || namelen <= 0) return WsFail(WSAEFAULT);
    char host[256] = {};
    if (::gethostname(host, sizeof(host) - 1) != 0) return WsFailErrno();
    if (static_cast<int>(std::strlen(host)) + 1 > namelen) return WsFail(WSAEFAULT);
    std::strcpy(name, host);
    return 0;
}

int getaddrinfo(const char* nodename, const char* servname, const struct addrinfo* hints, struct addrinfo** res) {
    if (!Started()) return WsFail(WSANOTINITIALISED), WSANOTINITIALISED;
    if (!res || (!nodename && !servname)) return WsFail(WSAEINVAL), WSAEINVAL;
    *res = nullptr;
    ::addrinfo nativeHints{};
    if (hints) {
        int family = ToNativeFamily(hints->ai_family);
        if (family < 0) return WsFail(WSAEAFNOSUPPORT), WSAEAFNOSUPPORT;
        nativeHints.ai_family = family;
        nativeHints.ai_socktype = hints->ai_socktype;
        nativeHints.ai_protocol = hints->ai_protocol;
        nativeHints.ai_flags = (hints->ai_flags & AI_PASSIVE ? native::kAiPassive : 0) |
                               (hints->ai_flags & AI_CANONNAME ? native::kAiCanonName : 0) |
                               (hints->ai_flags & AI_NUMERICHOST ? native::kAiNumericHost : 0);
    }
    ::addrinfo* found = nullptr;
    int rc = ::getaddrinfo(nodename, servname, hints ? &nativeHints : nullptr, &found);
    if (rc != 0) {
        int error = MapAddrInfoError(rc);
        SetLastError(static_cast<DWORD>(error));
        return error;
    }
    // Rebuild the list in WinSock's layout; each node owns its address and name.
    addrinfo* head = nullptr;
    addrinfo** tail = &head;
    for (::addrinfo* a = found; a; a = a->ai_next) {
        auto* node = static_cast<addrinfo*>(std::calloc(1, sizeof(addrinfo)));
        if (!node) break;
        node->ai_flags = a->ai_flags;
        node->ai_family = FromNativeFamily(a->ai_family);
        node->ai_socktype = a->ai_socktype;
        node->ai_protocol = a->ai_protocol;
        node->ai_addrlen = a->ai_addrlen;
        node->ai_addr = static_cast<sockaddr*>(std::calloc(1, a->ai_addrlen ? a->ai_addrlen : 1));
        if (node->ai_addr && a->ai_addr) {
            std::memcpy(node->ai_addr, a->ai_addr, a->ai_addrlen);
            node->ai_addr->sa_family = static_cast<u_short>(FromNativeFamily(a->ai_addr->sa_family));
        }
        if (a->ai_canonname) node->ai_canonname = ::strdup(a->ai_canonname);
        *tail = node;
        tail = &node->ai_next;
    }
    ::freeaddrinfo(found);
    if (!head) return WsFail(WSAENOBUFS), WSAENOBUFS;
    *res = head;
    return 0;
}

void freeaddrinfo(struct addrinfo* ai) {
    while (ai) {
        addrinfo* next = ai->ai_next;
        std::free(ai->ai_addr);
        std::free(ai->ai_canonname);
        std::free(ai);
        ai = next;
    }
}

ULONG inet_addr(const char* cp) {
    if (!cp) return INADDR_NONE;
    ::in_addr address{};
    if (::inet_aton(cp, &address) == 0) return INADDR_NONE;
    return address.s_addr;
}

char* inet_ntoa(struct in_addr in) {
    const u_char* b = reinterpret_cast<const u_char*>(&in.S_un.S_addr);
    std::snprintf(tAddressText, sizeof(tAddressText), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return tAddressText;
}

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
u_short htons(u_short v) { return __builtin_bswap16(v); }
ULONG htonl(ULONG v) { return __builtin_bswap32(v); }
#else
u_short htons(u_short v) { return v; }
ULONG htonl(ULONG v) { return v; }
#endif
u_short ntohs(u_short v) { return htons(v); }
ULONG ntohl(ULONG v) { return htonl(v); }

int __WSAFDIsSet(SOCKET s, fd_set* set) {
    if (!set) return 0;
    for (u_int i = 0; i < set->fd_count && i < static_cast<u_int>(FD_SETSIZE); ++i)
        if (set->fd_array[i] == s) return 1;
    return 0;
}

}  // namespace plat::ws

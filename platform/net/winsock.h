// WinSock over BSD sockets.
//
// The declarations live in namespace plat::ws and are brought into the global namespace
// with a using-directive, so code written for WinSock compiles unchanged; fd_set, timeval
// and the FD_* macros are redirected to WinSock's forms (so include other system headers
// before this one). This header never includes the
// system's socket headers, and a file that includes it must not include them either; a
// file that needs both defines PLAT_WINSOCK_NO_USING and names these as plat::ws::...
// (gethostname(char*, size_t) of <unistd.h> stays visible beside WinSock's
// gethostname(char*, int); both fill in the host name.)
//
// Errors: WinSock numbers (WSAEWOULDBLOCK 10035, ...) through WSAGetLastError, which is
// the thread's last-error slot as on Windows. Every call but WSAStartup and the byte-order
// and address helpers fails with WSANOTINITIALISED before WSAStartup succeeded.
//
// Options are taken in WinSock's numbering: SOL_SOCKET is 0xFFFF and SO_RCVTIMEO and
// SO_SNDTIMEO are a DWORD of milliseconds; a blocking call that runs out of that time
// fails with WSAETIMEDOUT.
#pragma once

// The C library declares fd_set, timeval and the FD_* macros in headers that nearly every
// file includes; they are read first so that the names can be taken over below.
#include <sys/select.h>
#include <sys/time.h>

#include "platform/base/errors.h"

#undef FD_SETSIZE

// As the C library declares them (u_long is the platform's unsigned long here; records
// that hold 32-bit values use ULONG).
typedef unsigned char u_char;
typedef unsigned short u_short;
typedef unsigned int u_int;
typedef unsigned long u_long;

namespace plat::ws {

typedef UINT_PTR SOCKET;

constexpr SOCKET INVALID_SOCKET = static_cast<SOCKET>(~static_cast<UINT_PTR>(0));
constexpr int SOCKET_ERROR = -1;

constexpr int AF_UNSPEC = 0;
constexpr int AF_INET = 2;
constexpr int AF_INET6 = 23;
constexpr int PF_INET = AF_INET;
constexpr int SOCK_STREAM = 1;
constexpr int SOCK_DGRAM = 2;
constexpr int SOCK_RAW = 3;
constexpr int IPPROTO_IP = 0;
constexpr int IPPROTO_TCP = 6;
constexpr int IPPROTO_UDP = 17;

constexpr int SOL_SOCKET = 0xFFFF;
constexpr int SO_DEBUG = 0x0001;
constexpr int SO_ACCEPTCONN = 0x0002;
constexpr int SO_REUSEADDR = 0x0004;
constexpr int SO_KEEPALIVE = 0x0008;
constexpr int SO_DONTROUTE = 0x0010;
constexpr int SO_BROADCAST = 0x0020;
constexpr int SO_LINGER = 0x0080;
constexpr int SO_OOBINLINE = 0x0100;
constexpr int SO_SNDBUF = 0x1001;
constexpr int SO_RCVBUF = 0x1002;
constexpr int SO_SNDTIMEO = 0x1005;
constexpr int SO_RCVTIMEO = 0x1006;
constexpr int SO_ERROR = 0x1007;
constexpr int SO_TYPE = 0x1008;
constexpr int TCP_NODELAY = 0x0001;

constexpr int MSG_OOB = 0x1;
constexpr int MSG_PEEK = 0x2;
constexpr int MSG_DONTROUTE = 0x4;

constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

constexpr long FIONREAD = 0x4004667FL;
constexpr long FIONBIO = static_cast<long>(0x8004667EUL);
constexpr long SIOCATMARK = 0x40047307L;

constexpr ULONG INADDR_ANY = 0x00000000UL;
constexpr ULONG INADDR_LOOPBACK = 0x7F000001UL;
constexpr ULONG INADDR_BROADCAST = 0xFFFFFFFFUL;
constexpr ULONG INADDR_NONE = 0xFFFFFFFFUL;
constexpr int SOMAXCONN = 0x7FFFFFFF;

constexpr int AI_PASSIVE = 0x01;
constexpr int AI_CANONNAME = 0x02;
constexpr int AI_NUMERICHOST = 0x04;

// Error numbers.
constexpr int WSABASEERR = 10000;
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAEDISCON = 10101;
constexpr int WSATYPE_NOT_FOUND = 10109;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;
struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
};
typedef WSADATA* LPWSADATA;

struct in_addr {
    union {
        struct {
            u_char s_b1, s_b2, s_b3, s_b4;
        } S_un_b;
        struct {
            u_short s_w1, s_w2;
        } S_un_w;
        ULONG S_addr;
    } S_un;
};
#ifndef PLAT_WINSOCK_NO_USING
#define s_addr S_un.S_addr
#endif

struct sockaddr {
    u_short sa_family;
    char sa_data[14];
};
struct sockaddr_in {
    short sin_family;
    u_short sin_port;
    struct in_addr sin_addr;
    char sin_zero[8];
};
struct in6_addr {
    u_char s6_addr[16];
};
struct sockaddr_in6 {
    short sin6_family;
    u_short sin6_port;
    ULONG sin6_flowinfo;
    struct in6_addr sin6_addr;
    ULONG sin6_scope_id;
};
struct sockaddr_storage {
    short ss_family;
    char ss_pad[126];
};
static_assert(sizeof(sockaddr) == 16 && sizeof(sockaddr_in) == 16 && sizeof(sockaddr_in6) == 28);
typedef sockaddr SOCKADDR;
typedef sockaddr* PSOCKADDR;
typedef sockaddr* LPSOCKADDR;
typedef sockaddr_in SOCKADDR_IN;
typedef sockaddr_in* PSOCKADDR_IN;
typedef sockaddr_in* LPSOCKADDR_IN;
typedef in_addr IN_ADDR;

struct hostent {
    char* h_name;
    char** h_aliases;
    short h_addrtype;
    short h_length;
    char** h_addr_list;
};
typedef hostent HOSTENT;
typedef hostent* LPHOSTENT;
#ifndef PLAT_WINSOCK_NO_USING
#define h_addr h_addr_list[0]
#endif

struct addrinfo {
    int ai_flags;
    int ai_family;
    int ai_socktype;
    int ai_protocol;
    size_t ai_addrlen;
    char* ai_canonname;
    struct sockaddr* ai_addr;
    struct addrinfo* ai_next;
};
typedef addrinfo ADDRINFOA;
typedef addrinfo* PADDRINFOA;

struct linger {
    u_short l_onoff;
    u_short l_linger;
};

struct timeval {
    LONG tv_sec;
    LONG tv_usec;
};

constexpr int FD_SETSIZE = 64;
struct fd_set {
    u_int fd_count;
    SOCKET fd_array[FD_SETSIZE];
};

int WSAStartup(WORD versionRequested, LPWSADATA data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);

SOCKET socket(int af, int type, int protocol);
SOCKET accept(SOCKET s, struct sockaddr* addr, int* addrlen);
int bind(SOCKET s, const struct sockaddr* name, int namelen);
int connect(SOCKET s, const struct sockaddr* name, int namelen);
int listen(SOCKET s, int backlog);
int send(SOCKET s, const char* buf, int len, int flags);
int recv(SOCKET s, char* buf, int len, int flags);
int sendto(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to, int tolen);
int recvfrom(SOCKET s, char* buf, int len, int flags, struct sockaddr* from, int* fromlen);
int shutdown(SOCKET s, int how);
int closesocket(SOCKET s);
int ioctlsocket(SOCKET s, long cmd, u_long* argp);
// nfds is ignored, as on Windows. A null timeout waits until a socket is ready.
int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const struct timeval* timeout);
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);
int getsockname(SOCKET s, struct sockaddr* name, int* namelen);
int getpeername(SOCKET s, struct sockaddr* name, int* namelen);

// The record lives in storage of the calling thread until its next call.
struct hostent* gethostbyname(const char* name);
int gethostname(char* name, int namelen);
// Returns 0 or a WinSock error number (also set as the last error).
int getaddrinfo(const char* nodename, const char* servname, const struct addrinfo* hints, struct addrinfo** res);
void freeaddrinfo(struct addrinfo* ai);

// INADDR_NONE for text that is not an address.
ULONG inet_addr(const char* cp);
// The text lives in storage of the calling thread until its next call.
char* inet_ntoa(struct in_addr in);
u_short htons(u_short v);
u_short ntohs(u_short v);
ULONG htonl(ULONG v);
ULONG ntohl(ULONG v);

int __WSAFDIsSet(SOCKET s, fd_set* set);

// fd_set helpers, as functions.
inline void FdClear(SOCKET s, fd_set* set) {
    for (u_int i = 0; i < set->fd_count; ++i) {
        if (set->fd_array[i] == s) {
            for (u_int j = i + 1; j < set->fd_count; ++j) set->fd_array[j - 1] = set->fd_array[j];
            --set->fd_count;
            return;
        }
    }
}
inline void FdSet(SOCKET s, fd_set* set) {
    for (u_int i = 0; i < set->fd_count; ++i)
        if (set->fd_array[i] == s) return;
    if (set->fd_count < FD_SETSIZE) set->fd_array[set->fd_count++] = s;
}

}  // namespace plat::ws

#ifndef PLAT_WINSOCK_NO_USING
using namespace plat::ws;
// WinSock's fd_set and timeval replace the C library's under these names.
#define fd_set ::plat::ws::fd_set
#define timeval ::plat::ws::timeval
#undef FD_ZERO
#undef FD_SET
#undef FD_CLR
#undef FD_ISSET
#define FD_ZERO(set) ((set)->fd_count = 0)
#define FD_SET(fd, set) ::plat::ws::FdSet((fd), (set))
#define FD_CLR(fd, set) ::plat::ws::FdClear((fd), (set))
#define FD_ISSET(fd, set) ::plat::ws::__WSAFDIsSet((::plat::ws::SOCKET)(fd), (set))
#endif

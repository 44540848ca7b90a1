// The export table of the modules "WSOCK32.DLL" and "WS2_32.DLL": each name (and
// WinSock's ordinal) forwards to the socket layer, so code that loads WinSock by name and
// looks its functions up finds them.
#define PLAT_WINSOCK_NO_USING
#include "platform/kernel/module_descriptor.h"
#include "platform/net/winsock.h"

namespace ws = plat::ws;

DVDSUITE_EXPORTS(
    DVDSUITE_EXPORT_AS(1, "accept", ws::accept),
    DVDSUITE_EXPORT_AS(2, "bind", ws::bind),
    DVDSUITE_EXPORT_AS(3, "closesocket", ws::closesocket),
    DVDSUITE_EXPORT_AS(4, "connect", ws::connect),
    DVDSUITE_EXPORT_AS(5, "getpeername", ws::getpeername),
    DVDSUITE_EXPORT_AS(6, "getsockname", ws::getsockname),
    DVDSUITE_EXPORT_AS(7, "getsockopt", ws::getsockopt),
    DVDSUITE_EXPORT_AS(8, "htonl", ws::htonl),
    DVDSUITE_EXPORT_AS(9, "htons", ws::htons),
    DVDSUITE_EXPORT_AS(10, "inet_addr", ws::inet_addr),
    DVDSUITE_EXPORT_AS(11, "inet_ntoa", ws::inet_ntoa),
    DVDSUITE_EXPORT_AS(12, "ioctlsocket", ws::ioctlsocket),
    DVDSUITE_EXPORT_AS(13, "listen", ws::listen),
    DVDSUITE_EXPORT_AS(14, "ntohl", ws::ntohl),
    DVDSUITE_EXPORT_AS(15, "ntohs", ws::ntohs),
    DVDSUITE_EXPORT_AS(16, "recv", ws::recv),
    DVDSUITE_EXPORT_AS(17, "recvfrom", ws::recvfrom),
    DVDSUITE_EXPORT_AS(18, "select", ws::select),
    DVDSUITE_EXPORT_AS(19, "send", ws::send),
    DVDSUITE_EXPORT_AS(20, "sendto", ws::sendto),
    DVDSUITE_EXPORT_AS(21, "setsockopt", ws::setsockopt),
    DVDSUITE_EXPORT_AS(22, "shutdown", ws::shutdown),
    DVDSUITE_EXPORT_AS(23, "socket", ws::socket),
    DVDSUITE_EXPORT_AS(52, "gethostbyname", ws::gethostbyname),
    DVDSUITE_EXPORT_AS(57, "gethostname", ws::gethostname),
    DVDSUITE_EXPORT_AS(111, "WSAGetLastError", ws::WSAGetLastError),
    DVDSUITE_EXPORT_AS(112, "WSASetLastError", ws::WSASetLastError),
    DVDSUITE_EXPORT_AS(115, "WSAStartup", ws::WSAStartup),
    DVDSUITE_EXPORT_AS(116, "WSACleanup", ws::WSACleanup),
    DVDSUITE_EXPORT_AS(151, "__WSAFDIsSet", ws::__WSAFDIsSet),
    // No fixed ordinals are relied on for these; they are looked up by name.
    DVDSUITE_EXPORT_AS(500, "getaddrinfo", ws::getaddrinfo),
    DVDSUITE_EXPORT_AS(501, "freeaddrinfo", ws::freeaddrinfo));

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/kernel/module.h"
#include "platform/net/winsock.h"

namespace {

class WinsockTest : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
        EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
        EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
    }
    void TearDown() override { EXPECT_EQ(WSACleanup(), 0); }

    // A listening socket on a free loopback port.
    SOCKET Listen(u_short* port) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_NE(s, INVALID_SOCKET);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        address.sin_port = 0;
        EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(listen(s, 4), 0);
        int length = sizeof(address);
        EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&address), &length), 0);
        EXPECT_EQ(address.sin_family, AF_INET);
        *port = ntohs(address.sin_port);
        return s;
    }

    static sockaddr_in Loopback(u_short port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
};

TEST(WinsockStartup, CallsFailBeforeStartup) {
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(gethostbyname("localhost"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    WSADATA data;
    EXPECT_EQ(WSAStartup(MAKEWORD(0, 9), &data), WSAVERNOTSUPPORTED);
    // The byte-order and address helpers work at any time.
    EXPECT_EQ(htons(0x1234), 0x3412);
    EXPECT_EQ(ntohl(htonl(0x01020304u)), 0x01020304u);
    EXPECT_EQ(inet_addr("192.168.1.2"), htonl(0xC0A80102u));
    EXPECT_EQ(inet_addr("not an address"), INADDR_NONE);
    in_addr a;
    a.s_addr = htonl(0x7F000001u);
    EXPECT_STREQ(inet_ntoa(a), "127.0.0.1");
}

TEST_F(WinsockTest, RoundTripWithServerThread) {
    u_short port = 0;
    SOCKET server = Listen(&port);
    std::thread peer([server] {
        sockaddr_in from{};
        int length = sizeof(from);
        SOCKET client = accept(server, reinterpret_cast<sockaddr*>(&from), &length);
        ASSERT_NE(client, INVALID_SOCKET);
        EXPECT_EQ(from.sin_family, AF_INET);
        char buffer[64];
        int n = recv(client, buffer, sizeof(buffer), 0);
        ASSERT_GT(n, 0);
        std::string reply = "echo:" + std::string(buffer, n);
        EXPECT_EQ(send(client, reply.data(), static_cast<int>(reply.size()), 0), static_cast<int>(reply.size()));
        EXPECT_EQ(shutdown(client, SD_SEND), 0);
        closesocket(client);
    });

    // Resolve the way the CDDB client does: gethostbyname, first address.
    hostent* host = gethostbyname("localhost");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->h_addrtype, AF_INET);
    EXPECT_EQ(host->h_length, 4);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    sockaddr_in address = Loopback(port);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(send(s, "hello", 5, 0), 5);
    std::string got;
    char buffer[4];
    for (int n; (n = recv(s, buffer, sizeof(buffer), 0)) > 0;) got.append(buffer, n);
    EXPECT_EQ(got, "echo:hello");
    peer.join();
    EXPECT_EQ(closesocket(s), 0);
    EXPECT_EQ(closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    closesocket(server);
}

TEST_F(WinsockTest, ErrorCodes) {
    // A port nobody listens on: take one and close it again.
    u_short port = 0;
    SOCKET probe = Listen(&port);
    closesocket(probe);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(port);
    EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    closesocket(s);

    // Non-blocking accept and recv would block.
    SOCKET server = Listen(&port);
    u_long on = 1;
    ASSERT_EQ(ioctlsocket(server, FIONBIO, &on), 0);
    EXPECT_EQ(accept(server, nullptr, nullptr), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    SOCKET client = socket(AF_INET, SOCK_STREAM, 0);
    address = Loopback(port);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(server, &readable);
    timeval wait{2, 0};
    ASSERT_EQ(select(0, &readable, nullptr, nullptr, &wait), 1);
    EXPECT_TRUE(FD_ISSET(server, &readable));
    SOCKET accepted = accept(server, nullptr, nullptr);
    ASSERT_NE(accepted, INVALID_SOCKET);

    ASSERT_EQ(ioctlsocket(client, FIONBIO, &on), 0);
    char buffer[8];
    EXPECT_EQ(recv(client, buffer, sizeof(buffer), 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    // FIONREAD counts what waits; select times out on an idle socket.
    ASSERT_EQ(send(accepted, "abc", 3, 0), 3);
    FD_ZERO(&readable);
    FD_SET(client, &readable);
    ASSERT_EQ(select(0, &readable, nullptr, nullptr, &wait), 1);
    u_long waiting = 0;
    ASSERT_EQ(ioctlsocket(client, FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 3u);
    EXPECT_EQ(recv(client, buffer, sizeof(buffer), 0), 3);
    FD_ZERO(&readable);
    FD_SET(client, &readable);
    timeval brief{0, 20000};
    EXPECT_EQ(select(0, &readable, nullptr, nullptr, &brief), 0);
    EXPECT_EQ(readable.fd_count, 0u);

    // A receive time-out in milliseconds ends a blocking read with WSAETIMEDOUT.
    DWORD timeout = 100;
    ASSERT_EQ(setsockopt(accepted, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout)), 0);
    DWORD readBack = 0;
    int size = sizeof(readBack);
    ASSERT_EQ(getsockopt(accepted, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&readBack), &size), 0);
    EXPECT_EQ(readBack, 100u);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(recv(accepted, buffer, sizeof(buffer), 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // Bad arguments.
    EXPECT_EQ(select(0, nullptr, nullptr, nullptr, &brief), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(recv(static_cast<SOCKET>(123456), buffer, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(setsockopt(client, SOL_SOCKET, 0x7777, reinterpret_cast<const char*>(&timeout), 4), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
    EXPECT_EQ(socket(99, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);

    closesocket(accepted);
    closesocket(client);
    closesocket(server);
}

TEST_F(WinsockTest, DatagramsAndAddressInfo) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* result = nullptr;
    ASSERT_EQ(getaddrinfo("127.0.0.1", "0", &hints, &result), 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->ai_family, AF_INET);
    EXPECT_EQ(result->ai_addrlen, sizeof(sockaddr_in));
    EXPECT_EQ(result->ai_addr->sa_family, AF_INET);

    SOCKET receiver = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(bind(receiver, result->ai_addr, static_cast<int>(result->ai_addrlen)), 0);
    freeaddrinfo(result);
    sockaddr_in where{};
    int length = sizeof(where);
    ASSERT_EQ(getsockname(receiver, reinterpret_cast<sockaddr*>(&where), &length), 0);

    SOCKET sender = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(sendto(sender, "ping", 4, 0, reinterpret_cast<sockaddr*>(&where), sizeof(where)), 4);
    char buffer[16];
    sockaddr_in from{};
    int fromLength = sizeof(from);
    ASSERT_EQ(recvfrom(receiver, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength), 4);
    EXPECT_EQ(std::memcmp(buffer, "ping", 4), 0);
    EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    closesocket(sender);
    closesocket(receiver);

    EXPECT_EQ(getaddrinfo("no-such-host.invalid", nullptr, &hints, &result), WSAHOST_NOT_FOUND);
    hints.ai_flags = AI_NUMERICHOST;
    EXPECT_NE(getaddrinfo("not-numeric", nullptr, &hints, &result), 0);
    char name[256];
    EXPECT_EQ(gethostname(name, sizeof(name)), 0);
    EXPECT_EQ(gethostname(name, 1), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

// The CDDB client's binding: WinSock loaded by name, nine functions looked up by name.
TEST(WinsockModule, LoadedByNameForwardsToTheLayer) {
    for (const char* dll : {"WSOCK32.DLL", "WS2_32.DLL"}) {
        HMODULE module = LoadLibraryA(dll);
        ASSERT_NE(module, nullptr) << dll;
        for (const char* name : {"WSAStartup", "socket", "gethostbyname", "htons", "connect", "closesocket", "send",
                                 "ioctlsocket", "recv"})
            EXPECT_NE(GetProcAddress(module, name), nullptr) << dll << " " << name;
        auto startup = reinterpret_cast<int (*)(WORD, LPWSADATA)>(GetProcAddress(module, "WSAStartup"));
        auto cleanup = reinterpret_cast<int (*)()>(GetProcAddress(module, MAKEINTRESOURCEA(116)));
        auto byOrdinal = reinterpret_cast<u_short (*)(u_short)>(GetProcAddress(module, MAKEINTRESOURCEA(9)));
        ASSERT_NE(cleanup, nullptr);
        ASSERT_NE(byOrdinal, nullptr);
        EXPECT_EQ(byOrdinal(0x0102), 0x0201);
        WSADATA data;
        ASSERT_EQ(startup(MAKEWORD(1, 1), &data), 0);
        // The same layer: a socket made through the module is known to this one.
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_NE(s, INVALID_SOCKET);
        EXPECT_EQ(closesocket(s), 0);
        EXPECT_EQ(cleanup(), 0);
        FreeLibrary(module);
    }
}

}  // namespace

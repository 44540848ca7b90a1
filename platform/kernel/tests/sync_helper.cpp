// Helper program for the two-process tests of the kernel's named objects, pipes and
// shared memory. It prints "ready <detail>" on stdout when its part is set up, then
// works until its stdin closes (or it is killed).
//   sync_helper mutex NAME          create the named mutex with ownership; detail: created|exists
//   sync_helper echo NAME           serve the echo pipe \\.\pipe\NAME
//   sync_helper shm NAME            open the section NAME, add 1 to its first 32-bit word; detail: new value
//   sync_helper sleep               just wait
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/text.h"
#include "platform/kernel/shm.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/tests/sync_echo_server.h"

namespace {
void WaitForStdinClose() {
    char c;
    while (::read(0, &c, 1) > 0) {
    }
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string mode = argv[1];
    std::wstring name = argc > 2 ? plat::Utf8ToWide(argv[2]) : L"";
    if (mode == "mutex") {
        HANDLE m = CreateMutexW(nullptr, TRUE, name.c_str());
        if (!m) return 3;
        std::printf("ready %s\n", GetLastError() == ERROR_ALREADY_EXISTS ? "exists" : "created");
        std::fflush(stdout);
        WaitForStdinClose();
        return 0;
    }
    if (mode == "echo") {
        echo::Server server(L"\\\\.\\pipe\\" + name);
        if (!server.Start()) return 3;
        std::printf("ready serving\n");
        std::fflush(stdout);
        WaitForStdinClose();
        server.Stop();
        return 0;
    }
    if (mode == "shm") {
        HANDLE h = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
        if (!h) return 3;
        auto* p = static_cast<volatile uint32_t*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (!p) return 4;
        p[0] = p[0] + 1;
        std::printf("ready %u\n", static_cast<unsigned>(p[0]));
        std::fflush(stdout);
        WaitForStdinClose();
        UnmapViewOfFile(const_cast<uint32_t*>(p));
        CloseHandle(h);
        return 0;
    }
    if (mode == "sleep") {
        std::printf("ready sleeping\n");
        std::fflush(stdout);
        WaitForStdinClose();
        return 0;
    }
    return 2;
}

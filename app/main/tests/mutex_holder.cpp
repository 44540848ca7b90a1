// Holds named mutexes for the running-instance tests: creates each name given (with
// ownership), prints "ready" and then keeps them until its stdin closes. With
// "--release-after MS" it closes them after that many milliseconds and waits on.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/kernel/sync.h"

int main(int argc, char** argv)
{
    int releaseAfter = -1;
    std::vector<HANDLE> held;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--release-after") == 0 && i + 1 < argc) {
            releaseAfter = std::atoi(argv[++i]);
            continue;
        }
        HANDLE m = CreateMutexW(nullptr, TRUE, plat::Utf8ToWide(argv[i]).c_str());
        if (!m) return 3;
        held.push_back(m);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    pollfd in{0, POLLIN, 0};
    for (;;) {
        const int r = ::poll(&in, 1, releaseAfter >= 0 ? releaseAfter : -1);
        if (r == 0) {  // time to let go
            for (HANDLE m : held) {
                ReleaseMutex(m);
                CloseHandle(m);
            }
            held.clear();
            releaseAfter = -1;
            continue;
        }
        char c;
        if (r < 0 || ::read(0, &c, 1) <= 0) break;
    }
    for (HANDLE m : held) CloseHandle(m);
    return 0;
}

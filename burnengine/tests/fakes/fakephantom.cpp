// A stand-in for the alias library: two alias rows, the first rebadging "FAKE WRITER ONE",
// the second a drive no driver serves.
#include <cstring>

#include "platform/kernel/module_descriptor.h"

int WEP(int) { return 1; }

int FakeGetCount() { return 2; }

int FakeGetDrive(int row, unsigned char* out, const unsigned char* loaded, unsigned count) {
    std::memset(out, 0, 364);
    if (row != 0) return 0;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned char* r = loaded + i * 364;
        if (std::strncmp(reinterpret_cast<const char*>(r + 279), "FAKE WRITER ONE", 16) != 0) continue;
        std::memcpy(out, r, 364);
        std::memset(out + 270, 0, 26);
        std::memcpy(out + 270, "REBADGE", 7);
        std::memcpy(out + 279, "ALIAS WRITER", 12);
        const int one = 1;
        std::memcpy(out + 308, &one, 4);
        return 1;
    }
    return 0;
}

DVDSUITE_EXPORTS(
    DVDSUITE_EXPORT(1, WEP),
    DVDSUITE_EXPORT(2, FakeGetCount),
    DVDSUITE_EXPORT(3, FakeGetDrive));

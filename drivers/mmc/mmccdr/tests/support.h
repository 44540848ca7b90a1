// Shared pieces of mmccdr's tests: a scripted drive by operation code (the MMC tests'
// FakeDrive), a typed context, and waits that do not sleep.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "drivers/mmc/mmccdr/mmccdr.h"
#include "drivers/mmc/tests/test_support.h"

namespace cdrtest {

using namespace mmctest;

// A context for a drive of the given type, product and revision, without start-up.
inline std::unique_ptr<DrvSffContext> Drive(SffTransport* transport, DWORD type,
                                            const char* product = "",
                                            const char* revision = "1.00") {
    auto ctx = TypedContext(transport, type, product);
    std::memcpy(ctx->command.revision, revision, std::min<size_t>(std::strlen(revision), 4));
    ctx->command.blockSize = 2048;
    return ctx;
}

// Sleeps of the driver's waits are counted, not slept.
struct NoSleep {
    NoSleep() {
        slept = 0;
        SffSetSleepHook([](DWORD ms) { slept += ms; });
    }
    ~NoSleep() { SffSetSleepHook(nullptr); }
    static inline DWORD slept = 0;
};

// A big-endian 16-bit field of a command block.

}  // namespace cdrtest

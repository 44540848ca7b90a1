// Test support of the legacy plug-ins: a transport to an emulated recorder, a scripted
// transport that logs every command block and answers from a function, and a context
// prepared as the recording library prepares it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drivers/core/sysutil.h"
#include "drivers/core/tests/emu_transport.h"
#include "drivers/legacy/y3/y3set.h"
#include "testing/recorder/recorder.h"
#include "testing/recorder/tests/host.h"

namespace legacytest {

using drvtest::EmuTransport;
using drvtest::ToolPresent;

// One logged command of the scripted transport.
struct Sent {
    std::vector<BYTE> cdb;
    DWORD direction = 0;
    std::vector<BYTE> out;  // data-out bytes
};

// Answers each command block from `answer` (0 or a driver result; sense bytes may be set
// in the block); logs every block.
class ScriptTransport : public SffTransport {
public:
    std::function<DWORD(SffCommandBlock*)> answer;
    std::vector<Sent> log;
    DWORD ExecuteCommand(SffCommandBlock* b) override {
        Sent s;
        s.cdb.assign(b->cdb, b->cdb + b->cdbLength);
        s.direction = b->direction;
        if ((b->direction == kSffDirOut || b->direction == kSffDirOut2) && b->data)
            s.out.assign(static_cast<BYTE*>(b->data), static_cast<BYTE*>(b->data) + b->byteCount);
        log.push_back(std::move(s));
        b->status = 0;
        b->senseValid = 0;
        const DWORD rc = answer ? answer(b) : 0;
        if (rc == kSffErrCheckCondition) {
            b->status = 2;
            b->senseValid = 1;
        }
        return rc;
    }
};

// A zeroed context on a transport, with the drive's identity and a work buffer.
struct Context {
    explicit Context(SffTransport* transport, const char* vendor = "YAMAHA", const char* product = "CDR400") {
        ctx.reset(new DrvSffContext);
        std::memset(ctx.get(), 0, sizeof(DrvSffContext));
        ctx->command.transport = transport;
        ctx->command.senseData = ctx->command.senseBuffer;
        ctx->command.senseLength = sizeof ctx->command.senseBuffer;
        ctx->command.blockSize = 2048;
        ctx->command.deviceBytes[1] = 5;
        std::snprintf(ctx->command.vendorIdRaw, sizeof ctx->command.vendorIdRaw, "%-8s", vendor);
        std::snprintf(ctx->command.productIdRaw, sizeof ctx->command.productIdRaw, "%-16s", product);
        std::snprintf(ctx->command.revision, sizeof ctx->command.revision, "1.00");
        work.assign(64 * 2352, 0);
        ctx->workBuffer = work.data();
        ctx->workBufferSize = static_cast<DWORD>(work.size());
    }
    DrvSffContext* operator->() { return ctx.get(); }
    DrvSffContext* get() { return ctx.get(); }
    std::unique_ptr<DrvSffContext> ctx;
    std::vector<BYTE> work;
};

// Sleeps of the driver's waits are counted, not slept.
struct NoSleep {
    static inline std::vector<DWORD> sleeps;
    NoSleep() {
        sleeps.clear();
        drvutil::SetSleepMsHook([](DWORD ms) { sleeps.push_back(ms); });
    }
    ~NoSleep() { drvutil::SetSleepMsHook(nullptr); }
};

}  // namespace legacytest

// A drive made of answers for the reading driver's tests: every command block is kept, and
// each is answered by the handler of its operation code (data cleared first; no handler:
// success with zeroed data). Sleeps of the driver are counted, not slept.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drivers/core/sysutil.h"
#include "drivers/rom/romdrive.h"

namespace romtest {

using Bytes = std::vector<BYTE>;

class FakeDrive : public SffTransport {
public:
    using Handler = std::function<DWORD(SffCommandBlock*, BYTE* data)>;
    DWORD ExecuteCommand(SffCommandBlock* b) override {
        sent.push_back(Bytes(b->cdb, b->cdb + b->cdbLength));
        BYTE* data = static_cast<BYTE*>(b->data);
        const bool out = b->direction == kSffDirOut || b->direction == kSffDirOut2;
        outs.push_back(data && out ? Bytes(data, data + b->byteCount) : Bytes{});
        counts.push_back(b->byteCount);
        if (data && !out && b->direction != kSffDirNone) std::memset(data, 0, b->byteCount);
        auto it = on.find(b->cdb[0]);
        return it == on.end() ? (all ? all(b, data) : 0) : it->second(b, data);
    }
    std::vector<Bytes> Of(BYTE opcode) const {
        std::vector<Bytes> r;
        for (const Bytes& c : sent)
            if (c[0] == opcode) r.push_back(c);
        return r;
    }
    std::map<BYTE, Handler> on;
    Handler all;  // commands without their own handler, when set
    std::vector<Bytes> sent;
    std::vector<Bytes> outs;
    std::vector<DWORD> counts;
};

inline DWORD Sense(SffCommandBlock* b, BYTE key) {
    std::memset(b->senseBuffer, 0, sizeof b->senseBuffer);
    b->senseBuffer[0] = 0x70;
    b->senseBuffer[2] = key;
    return kSffErrCheckCondition;
}

inline std::vector<DWORD>& Sleeps() {
    static std::vector<DWORD> sleeps;
    return sleeps;
}

struct Drive {
    Drive(const char* vendor, const char* product, DWORD scsiBus) {
        ctx.reset(new DrvSffContext);
        std::memset(ctx.get(), 0, sizeof(DrvSffContext));
        ctx->command.transport = &drive;
        ctx->command.blockSize = 2048;
        ctx->command.scsiBus = scsiBus;
        std::strncpy(ctx->command.vendorIdRaw, vendor, 8);
        std::strncpy(ctx->command.productIdRaw, product, 16);
        std::memcpy(ctx->command.revision, "1.00", 5);
        Sleeps().clear();
        drvutil::SetSleepMsHook([](DWORD ms) { Sleeps().push_back(ms); });
    }
    ~Drive() { drvutil::SetSleepMsHook(nullptr); }
    DrvSffContext* operator->() { return ctx.get(); }
    DrvSffContext* get() { return ctx.get(); }
    RomDriveState& rom() { return ctx->driverPrivate.rom; }
    FakeDrive drive;
    std::unique_ptr<DrvSffContext> ctx;
};

// Answers MODE SENSE of page 2Ah in either form: `maximum` and the current read speed
// given by `current` (called with the last SET CD SPEED read speed), page byte 2, 6, 7.
inline void AnswerCapsPage(FakeDrive& d, DWORD maximum, std::function<DWORD(DWORD)> current, BYTE byte2 = 0,
                           BYTE byte6 = 0, BYTE byte7 = 0) {
    auto last = std::make_shared<DWORD>(0);
    auto page = [=](SffCommandBlock* b, BYTE* data) -> DWORD {
        BYTE* p = data + (b->cdb[0] == 0x1A ? 12 : 8);
        p[0] = 0x2A;
        p[2] = byte2;
        p[6] = byte6;
        p[7] = byte7;
        p[8] = static_cast<BYTE>(maximum >> 8);
        p[9] = static_cast<BYTE>(maximum);
        DWORD now = current(*last);
        p[14] = static_cast<BYTE>(now >> 8);
        p[15] = static_cast<BYTE>(now);
        return 0;
    };
    d.on[0x1A] = page;
    d.on[0x5A] = page;
    d.on[0xBB] = [last](SffCommandBlock* b, BYTE*) -> DWORD {
        *last = (DWORD(b->cdb[2]) << 8) | b->cdb[3];
        return 0;
    };
}

}  // namespace romtest

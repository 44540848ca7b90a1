// Test support of the legacy plug-ins: a transport to an emulated recorder, a scripted
// transport that logs every command block and answers from a function, and a context
// prepared as the recording library prepares it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "drivers/core/sysutil.h"
#include "drivers/legacy/frame/operations.h"
#include "platform/kernel/module.h"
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

// One call of a plug-in operation on a fresh scripted drive (every command succeeds; data in
// comes back zeroed but for a table of contents of one track) with a one-row track table:
// every pointer argument a zeroed block of its own, every number 1. Its answer, its outputs
// and the command blocks it sent, to compare a call through an export ordinal with the
// operation called directly.
struct OrdinalTrace {
    DWORD result = 0;
    std::vector<std::vector<BYTE>> blocks, commands;
    bool operator==(const OrdinalTrace&) const = default;
};

template <class F>
struct OrdinalCall;
template <class... A>
struct OrdinalCall<DWORD (*)(DrvSffContext*, A...)> {
    static OrdinalTrace Run(DWORD (*fn)(DrvSffContext*, A...), HMODULE module, const char* vendor,
                            const char* product) {
        ScriptTransport transport;
        transport.answer = [](SffCommandBlock* b) -> DWORD {
            if ((b->direction == kSffDirIn || b->direction == kSffDirIn2) && b->data)
                std::memset(b->data, 0, b->byteCount);
            if (b->cdb[0] == 0x43 && b->data && b->byteCount > 3) static_cast<BYTE*>(b->data)[2] = 1;
            return 0;
        };
        Context ctx(&transport, vendor, product);
        ctx->messageModule = ctx->adviceModule = ctx->adapterModule = module;
        SffTrackRow row{};
        row.trackKind = 1;
        row.sourceBlockSize = 2048;
        row.dataBlocks = 1;
        ctx->trackTable = &row;
        ctx->writeDescription.trackCount = 1;
        ctx->writeDescription.firstTrackNumber = 1;
        OrdinalTrace t;
        t.blocks.resize(sizeof...(A));
        size_t next = 0;
        [[maybe_unused]] auto arg = [&]<class T>(std::type_identity<T>) -> T {
            if constexpr (std::is_pointer_v<T>) {
                auto& block = t.blocks[next++];
                block.assign(65536, 0);
                return reinterpret_cast<T>(block.data());
            } else {
                ++next;
                return static_cast<T>(1);
            }
        };
        std::tuple<A...> args{arg(std::type_identity<A>{})...};
        t.result = std::apply([&](A... a) { return fn(ctx.get(), a...); }, args);
        for (const auto& c : transport.log) {
            std::vector<BYTE> b = c.cdb;
            b.insert(b.end(), c.out.begin(), c.out.end());
            t.commands.push_back(std::move(b));
        }
        ctx->trackTable = nullptr;
        return t;
    }
};

// Calls operation `function` of export `ordinal` both ways and expects the same trace.
template <class F>
void ExpectOrdinalRunsOperation(HMODULE module, WORD ordinal, const char* name, F function, const char* vendor,
                                const char* product) {
    SCOPED_TRACE(testing::Message() << "ordinal " << ordinal << " " << name);
    const FARPROC proc = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
    ASSERT_NE(proc, nullptr);
    const OrdinalTrace direct = OrdinalCall<F>::Run(function, module, vendor, product);
    const OrdinalTrace through = OrdinalCall<F>::Run(reinterpret_cast<F>(proc), module, vendor, product);
    EXPECT_EQ(through.result, direct.result);
    EXPECT_TRUE(through.blocks == direct.blocks) << "outputs differ";
    EXPECT_TRUE(through.commands == direct.commands) << "commands differ";
}

// Every export of a legacy plug-in against rows the test lists for it: each row's name is
// exported under the row's ordinal and the call through it matches the operation called here
// (ExpectOrdinalRunsOperation) on the plug-in's own drive; Finish expects `offered` rows and
// no ordinal of the module left without one.
class LegacyOrdinalChecker {
public:
    LegacyOrdinalChecker(HMODULE module, const char* vendor, const char* product)
        : module_(module), vendor_(vendor), product_(product) {}

    template <class F>
    void operator()(WORD ordinal, const char* name, F function) {
        EXPECT_EQ(GetProcAddress(module_, name), GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)))
            << name << " at ordinal " << ordinal;
        ExpectOrdinalRunsOperation(module_, ordinal, name, function, vendor_, product_);
        rows_.push_back(ordinal);
    }
    // Ordinal 1, the library's exit entry, shared by every plug-in.
    void Wep() {
        const FARPROC proc = GetProcAddress(module_, MAKEINTRESOURCEA(1));
        ASSERT_NE(proc, nullptr);
        EXPECT_EQ(GetProcAddress(module_, "WEP"), proc);
        EXPECT_EQ(reinterpret_cast<int (*)()>(proc)(), drvutil::WEP());
        rows_.push_back(1);
    }
    void Finish(size_t offered) {
        EXPECT_EQ(rows_.size(), offered);
        for (WORD ordinal = 1; ordinal < 256; ++ordinal)
            if (GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)) &&
                std::find(rows_.begin(), rows_.end(), ordinal) == rows_.end())
                ADD_FAILURE() << "ordinal " << ordinal << " is exported but no row calls it";
    }

private:
    NoSleep noSleep_;
    HMODULE module_;
    const char* vendor_;
    const char* product_;
    std::vector<WORD> rows_;
};

// LEGACY_FOR_EACH(LEGACY_CHECK_ROW, namePrefix, prefix, names...): the rows of exports named
// Drv<namePrefix><name> served by Drv<prefix><name>, as calls of a checker named `checker`.
#define LEGACY_CHECK_ROW(namePrefix, prefix, name) \
    checker(::legacy::op::name::ordinal, "Drv" #namePrefix #name, &Drv##prefix##name);

}  // namespace legacytest

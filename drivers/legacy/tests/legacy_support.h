// Test support of the legacy plug-ins: a transport to an emulated recorder, a scripted
// transport that logs every command block and answers from a function, and a context
// prepared as the recording library prepares it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "drivers/core/sysutil.h"
#include "drivers/core/tests/context_state.h"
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
    // Past this many commands every command fails as a lost device and is no longer logged: a
    // writing step called in a state it was not meant for (a case run with another row's
    // operation) may loop on the drive, and stops at the failure.
    size_t limit = 20000;
    DWORD ExecuteCommand(SffCommandBlock* b) override {
        if (log.size() >= limit) return kSffErrHostAdapter;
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
    std::vector<BYTE> context;  // the context after the call (drvtest::ContextState)
    bool operator==(const OrdinalTrace&) const = default;
};

// The case an operation of the interface is called with, by its ordinal, so that operations
// of one signature differ in what they do: each writing step meets the writing state it acts
// in; the medium questions meet a disc whose figures all differ (an erasable, appendable disc
// of three sessions and five tracks, the last written in packets, 20000 blocks free; vendor
// answers with every byte its own value), so that each reads its own; the free-area questions
// meet that disc blank; the track records are handed in filled, so that one that clears its
// record first shows it.
struct LegacyCase {
    DWORD writeState = 0;
    bool distinctDisc = false;
    bool blank = false;  // the disc of `distinctDisc` before anything was written on it
    bool filledRecords = false;
    // A drive of a command set of its own: answers every command block in place of the
    // above (data in comes zeroed).
    std::function<DWORD(SffCommandBlock*)> answer;
};

// The disc of `distinctDisc` as the MMC commands report it; any other command's data-in gets
// each byte its own value from the command's operation code and its offset.
// A blank disc of 65537 blocks reads as such: blank disc information, the capacity, an empty
// vendor page (its capacity field unset, so the capacity command is asked) and no table of
// contents (the transport's answer).
inline void DistinctDiscAnswer(const SffCommandBlock* b, BYTE* data, DWORD length, bool blank) {
    std::vector<BYTE> reply;
    switch (b->cdb[0]) {
        case 0x51:  // READ DISC INFORMATION
            reply = blank ? std::vector<BYTE>{0, 32, 0x10, 1, 1, 1, 1, 0x20}
                          : std::vector<BYTE>{0, 32, 0x1D, 1, 3, 4, 5, 0x20};
            break;
        case 0x52:  // READ TRACK INFORMATION
            reply = {0, 26, 3, 0, 0, 0x04, 0x21, 0x01, 0, 0, 0x10, 0, 0, 0, 0x30, 0, 0, 0, 0x4E, 0x20,
                     0, 0, 0, 0x10, 0, 0, 0x20, 0};
            break;
        case 0x43:  // READ TOC: tracks 1 to 5 (format 1: sessions 1 to 3)
            reply = {0, 18, 1, static_cast<BYTE>((b->cdb[2] & 0x0F) == 1 ? 3 : 5), 0, 0x14, 1, 0, 0, 0, 0x10, 0};
            break;
        case 0x25:  // READ CAPACITY
            reply = {0, 1, 0, 0, 0, 0, 8, 0};
            break;
        default:
            if (blank) {
                if ((b->cdb[0] == 0x1A || b->cdb[0] == 0x5A) && length > 27) data[25] = data[26] = data[27] = 0xFF;
                return;
            }
            for (DWORD i = 0; i < length; ++i) data[i] = static_cast<BYTE>(b->cdb[0] * 7 + i * 13 + 0x41);
            return;
    }
    std::memcpy(data, reply.data(), std::min<size_t>(reply.size(), length));
}
inline LegacyCase LegacyCaseFor(WORD ordinal) {
    LegacyCase c;
    switch (ordinal) {
        case 5: case 38: case 58: c.writeState = 1; break;             // session starts
        case 6: case 39: case 59: c.writeState = 3; break;             // track starts
        case 7: case 40: case 60: c.writeState = 4; break;             // writes
        case 8: case 61: case 21: c.writeState = 5; break;             // track ends, recovery
        case 41: c.writeState = 4; break;                              // a disc-at-once track end
        case 9: case 42: case 62: c.writeState = 6; break;             // session ends
        case 10: case 14: case 15: case 20: case 64: case 66: c.distinctDisc = true; break;
        case 11: case 43: c.distinctDisc = c.blank = true; break;
        case 30: case 49: c.distinctDisc = c.filledRecords = true; break;
        default: break;
    }
    return c;
}

template <class F>
struct OrdinalCall;
template <class... A>
struct OrdinalCall<DWORD (*)(DrvSffContext*, A...)> {
    static OrdinalTrace Run(DWORD (*fn)(DrvSffContext*, A...), HMODULE module, const char* vendor,
                            const char* product, const LegacyCase& call = {}) {
        ScriptTransport transport;
        transport.answer = [distinct = call.distinctDisc, blank = call.blank,
                            own = call.answer](SffCommandBlock* b) -> DWORD {
            if ((b->direction == kSffDirIn || b->direction == kSffDirIn2) && b->data) {
                std::memset(b->data, 0, b->byteCount);
                if (own) return own(b);
                if (distinct) {
                    if (blank && b->cdb[0] == 0x43) {
                        // No table of contents on a blank disc (ASC 8Fh, the older drives'
                        // answer); the sense data go where the command block keeps them.
                        BYTE* sense = b->senseData ? b->senseData : b->senseBuffer;
                        std::memset(sense, 0, 18);
                        sense[0] = 0x70;
                        sense[2] = 0x05;
                        sense[7] = 10;
                        sense[12] = 0x8F;
                        return kSffErrCheckCondition;
                    }
                    DistinctDiscAnswer(b, static_cast<BYTE*>(b->data), b->byteCount, blank);
                    return 0;
                }
            }
            if (b->cdb[0] == 0x43 && b->data && b->byteCount > 3) static_cast<BYTE*>(b->data)[2] = 1;
            return 0;
        };
        Context ctx(&transport, vendor, product);
        ctx->writeState = call.writeState;
        ctx->messageModule = ctx->adviceModule = ctx->adapterModule = module;
        // The table has a second row like the first for a step that moves on from an ended
        // track (the description still counts one).
        SffTrackRow rows[2] = {};
        for (SffTrackRow& row : rows) {
            row.trackKind = 1;
            row.sourceBlockSize = 2048;
            row.dataBlocks = 1;
        }
        ctx->trackTable = rows;
        ctx->writeDescription.trackCount = 1;
        ctx->writeDescription.firstTrackNumber = 1;
        OrdinalTrace t;
        t.blocks.resize(sizeof...(A));
        size_t next = 0;
        [[maybe_unused]] auto arg = [&]<class T>(std::type_identity<T>) -> T {
            if constexpr (std::is_pointer_v<T>) {
                auto& block = t.blocks[next++];
                block.assign(65536, call.filledRecords ? 0xEE : 0);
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
        t.context = drvtest::ContextState(*ctx.get());
        return t;
    }
};

// Calls operation `function` of export `ordinal` both ways and expects the same trace.
template <class F>
void ExpectOrdinalRunsOperation(HMODULE module, WORD ordinal, const char* name, F function, const char* vendor,
                                const char* product, const LegacyCase& call = {}) {
    SCOPED_TRACE(testing::Message() << "ordinal " << ordinal << " " << name);
    const FARPROC proc = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
    ASSERT_NE(proc, nullptr);
    const OrdinalTrace direct = OrdinalCall<F>::Run(function, module, vendor, product, call);
    const OrdinalTrace through = OrdinalCall<F>::Run(reinterpret_cast<F>(proc), module, vendor, product, call);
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
        const LegacyCase call = CaseFor(ordinal);
        ExpectOrdinalRunsOperation(module_, ordinal, name, function, vendor_, product_, call);
        rows_.push_back(ordinal);
        Kept k;
        k.ordinal = ordinal;
        k.name = name;
        k.operation = reinterpret_cast<const void*>(function);
        k.signature = typeid(F);
        k.run = [module = module_, vendor = vendor_, product = product_, call](const void* op) {
            return OrdinalCall<F>::Run(reinterpret_cast<F>(const_cast<void*>(op)), module, vendor, product, call);
        };
        kept_.push_back(std::move(k));
    }
    // Ordinal 1, the library's exit entry, shared by every plug-in.
    void Wep() {
        const FARPROC proc = GetProcAddress(module_, MAKEINTRESOURCEA(1));
        ASSERT_NE(proc, nullptr);
        EXPECT_EQ(GetProcAddress(module_, "WEP"), proc);
        EXPECT_EQ(reinterpret_cast<int (*)()>(proc)(), drvutil::WEP());
        rows_.push_back(1);
    }
    // Two exports whose operations answer every call alike (one hands its calls to the other,
    // or both answer a constant without asking the drive): only their names, checked with
    // every row, tell them apart.
    void Alike(WORD a, WORD b) { alike_.emplace_back(a, b); }
    // The case of `ordinal`'s row in place of the interface's (LegacyCaseFor); set before the
    // row is called.
    void Case(WORD ordinal, LegacyCase c) { cases_[ordinal] = std::move(c); }
    void Finish(size_t offered) {
        EXPECT_EQ(rows_.size(), offered);
        for (WORD ordinal = 1; ordinal < 256; ++ordinal)
            if (GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)) &&
                std::find(rows_.begin(), rows_.end(), ordinal) == rows_.end())
                ADD_FAILURE() << "ordinal " << ordinal << " is exported but no row calls it";
        ExpectRowsTellApart();
    }

private:
    // One row as called: what its ordinal must reach, and a run of any operation of its
    // signature on the row's case.
    struct Kept {
        WORD ordinal = 0;
        const char* name = "";
        const void* operation = nullptr;
        std::type_index signature = typeid(void);
        std::function<OrdinalTrace(const void*)> run;
    };
    // As if two ordinals of one signature were exchanged: each row's case run with the other
    // row's operation; one of the two must see another trace, for every two rows of one
    // signature whose operations are not one routine.
    void ExpectRowsTellApart() {
        std::vector<OrdinalTrace> own;
        for (const Kept& k : kept_) own.push_back(k.run(k.operation));
        for (size_t i = 0; i < kept_.size(); ++i)
            for (size_t j = i + 1; j < kept_.size(); ++j) {
                const Kept &a = kept_[i], &b = kept_[j];
                if (a.signature != b.signature || a.operation == b.operation) continue;
                if (std::find(alike_.begin(), alike_.end(), std::pair(a.ordinal, b.ordinal)) != alike_.end() ||
                    std::find(alike_.begin(), alike_.end(), std::pair(b.ordinal, a.ordinal)) != alike_.end())
                    continue;
                if (!(a.run(b.operation) == own[i]) || !(b.run(a.operation) == own[j])) continue;
                ADD_FAILURE() << "ordinals " << a.ordinal << " (" << a.name << ") and " << b.ordinal << " (" << b.name
                              << ") exchanged give their rows the same traces";
            }
    }

    LegacyCase CaseFor(WORD ordinal) const {
        const auto it = cases_.find(ordinal);
        return it != cases_.end() ? it->second : LegacyCaseFor(ordinal);
    }

    std::vector<Kept> kept_;
    std::vector<std::pair<WORD, WORD>> alike_;
    std::map<WORD, LegacyCase> cases_;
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

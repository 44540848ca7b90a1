// Each operation of an MMC drive build called through its ordinal in the loaded plug-in and,
// in the test program, directly: both calls on a fresh emulated recorder with the same small
// case must give the same answer, leave the same outputs and context and send the same
// commands. A build's table of cases tells the operations of one signature apart.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "drivers/core/tests/context_state.h"
#include "drivers/mmc/core/sff_exports.h"
#include "drivers/mmc/tests/emu_support.h"
#include "platform/kernel/module.h"

namespace mmctest {

// One call of an operation on a fresh emulated recorder with a blank CD-R and a one-row
// track table: every pointer argument is a zeroed block of its own, every number 1 and
// every callback none. What the call answered, left in its blocks and sent to the drive.
struct CallTrace {
    DWORD result = 0;
    std::vector<std::vector<BYTE>> blocks;
    std::vector<std::vector<BYTE>> commands;
    std::vector<BYTE> context;  // the context after the call, its pointers read as set or not
    bool operator==(const CallTrace&) const = default;
};

using drvtest::ContextState;

template <class F>
struct OrdinalCall;

// The drive a call meets: the emulated recorder's identity, its bus, and the build's start-up
// run on the fresh context before the call (the core's for the builds on the full list).
struct OrdinalCase {
    const char* vendor = nullptr;  // the recorder's own when none
    const char* product = "DVD RW AD-5910A";
    bool scsiBus = false;
    DWORD (*init)(DrvSffContext*) = DrvSFFInit;
};

// A fresh emulated recorder with a blank CD-R, opened as `c` says.
struct CaseDrive {
    explicit CaseDrive(const OrdinalCase& c) {
        emurec::DriveProfile profile = emurec::DriveProfile::AllMedia();
        if (c.vendor) profile.vendor = c.vendor;
        profile.product = c.product;
        if (c.scsiBus) profile.bus = plat::scsi::BusType::Scsi;
        drive = std::make_shared<emurec::Drive>(profile);
        device = emurec::MakeDevice(drive, emurec::InfoFor(*drive, "emu0"));
        transport = std::make_unique<SffDeviceTransport>(device);
        ctx = NewContext(transport.get());
        transport->Attach(&ctx->command, c.scsiBus);
        if (c.init) c.init(ctx.get());
    }
    std::shared_ptr<emurec::Drive> drive;
    std::shared_ptr<plat::scsi::Device> device;
    std::unique_ptr<SffDeviceTransport> transport;
    std::unique_ptr<DrvSffContext> ctx;
};

// What one call meets beyond the drive: the medium in the tray (blank, then recorded or
// protected by `disc`), context fields set after the start-up (a model, a writing state, the
// values getters read) and the values of the number arguments in order (1 for those past the
// list). The default is the blank CD-R with every number 1.
struct CallCase {
    emurec::MediumKind medium = emurec::MediumKind::CdR;
    std::function<void(emurec::Drive&)> disc;
    std::function<void(DrvSffContext*)> context;
    std::vector<DWORD_PTR> numbers;
};

template <class R, class... A>
struct OrdinalCall<R (*)(DrvSffContext*, A...)> {
    using Fn = R (*)(DrvSffContext*, A...);
    static CallTrace Run(Fn fn, HMODULE module, const OrdinalCase& c = {}, const CallCase& call = {}) {
        CaseDrive emu(c);
        emu.drive->LoadBlank(call.medium);
        if (call.disc) call.disc(*emu.drive);
        emu.ctx->messageModule = emu.ctx->adviceModule = emu.ctx->adapterModule = module;
        SffTrackRow row{};
        row.trackKind = 1;
        row.sourceBlockSize = 2048;
        row.dataBlocks = 1;
        std::vector<BYTE> work(64 * 2352);
        emu.ctx->trackTable = &row;
        emu.ctx->writeDescription.trackCount = 1;
        emu.ctx->writeDescription.firstTrackNumber = 1;
        emu.ctx->workBuffer = work.data();
        emu.ctx->workBufferSize = static_cast<DWORD>(work.size());
        if (call.context) call.context(emu.ctx.get());
        emu.drive->ClearLog();
        CallTrace t;
        t.blocks.resize(sizeof...(A));
        size_t next = 0, numbers = 0;
        [[maybe_unused]] auto arg = [&]<class T>(std::type_identity<T>) -> T {
            if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>) {
                return nullptr;
            } else if constexpr (std::is_pointer_v<T>) {
                auto& block = t.blocks[next++];
                block.assign(65536, 0);
                return reinterpret_cast<T>(block.data());
            } else {
                ++next;
                const DWORD_PTR value = numbers < call.numbers.size() ? call.numbers[numbers] : 1;
                ++numbers;
                return static_cast<T>(value);
            }
        };
        // Arguments are made left to right.
        std::tuple<A...> args{arg(std::type_identity<A>{})...};
        t.result = static_cast<DWORD>(std::apply([&](A... a) { return fn(emu.ctx.get(), a...); }, args));
        for (const auto& e : emu.drive->Log()) {
            std::vector<BYTE> sent = e.cdb;
            sent.insert(sent.end(), e.dataOut.begin(), e.dataOut.end());
            t.commands.push_back(std::move(sent));
        }
        t.context = ContextState(*emu.ctx);
        emu.ctx->trackTable = nullptr;
        emu.ctx->workBuffer = nullptr;
        // A session start left open keeps its raw writer in the context until the session
        // ends or is recovered; the context goes here, so the writer goes with it.
        if (emu.ctx->rawWriter) {
            SffRawWriterFree(emu.ctx->rawWriter);
            delete emu.ctx->rawWriter;
            emu.ctx->rawWriter = nullptr;
        }
        return t;
    }
};

template <class R, class A>
    requires(!std::is_same_v<A, DrvSffContext*>)
struct OrdinalCall<R (*)(A)> {  // the library's exit entry
    static CallTrace Run(R (*fn)(A), HMODULE, const OrdinalCase& = {}, const CallCase& = {}) {
        CallTrace t;
        t.result = static_cast<DWORD>(fn(A{}));
        return t;
    }
};

// Where two traces' outputs first differ, for a failure message.
inline std::string FirstDifference(const CallTrace& a, const CallTrace& b) {
    for (size_t i = 0; i < a.blocks.size() && i < b.blocks.size(); ++i)
        for (size_t k = 0; k < a.blocks[i].size() && k < b.blocks[i].size(); ++k)
            if (a.blocks[i][k] != b.blocks[i][k])
                return ": argument " + std::to_string(i + 1) + " byte " + std::to_string(k) + " " +
                       std::to_string(a.blocks[i][k]) + " against " + std::to_string(b.blocks[i][k]);
    return "";
}

// Calls operations through `module`'s ordinals and directly, each on a fresh drive of the
// same case, and expects the same traces. With `ownRows` the rows are the build's own export
// list: each must be exported, and the module may export no ordinal beyond them.
class OrdinalChecker {
public:
    OrdinalChecker(HMODULE module, OrdinalCase c = {}, bool ownRows = false)
        : module_(module), case_(c), ownRows_(ownRows) {
        SffSetSleepHook(+[](DWORD) {});
    }
    ~OrdinalChecker() { SffSetSleepHook(nullptr); }

    template <class F>
    void operator()(int ordinal, const char* name, F function) {
        SCOPED_TRACE(testing::Message() << "ordinal " << ordinal << " " << name);
        const FARPROC proc = GetProcAddress(module_, MAKEINTRESOURCEA(ordinal));
        if (ownRows_) {
            EXPECT_NE(proc, nullptr) << "listed but not exported";
        }
        if (!proc) return;  // this build does not offer it (its export test says which)
        rows_.push_back(ordinal);
        using Call = OrdinalCall<F>;
        const CallTrace direct = Call::Run(function, module_, case_);
        const CallTrace through = Call::Run(reinterpret_cast<F>(proc), module_, case_);
        EXPECT_EQ(through.result, direct.result);
        EXPECT_TRUE(through.blocks == direct.blocks) << "outputs differ" << FirstDifference(through, direct);
        EXPECT_EQ(through.commands.size(), direct.commands.size());
        EXPECT_TRUE(through.commands == direct.commands) << "commands differ";
        if (!direct.commands.empty()) ++talked_;
    }

    // The rows called must number `offered`, most of them talking to the drive; with own rows
    // no ordinal of the module is left uncalled.
    void Finish(int offered) {
        EXPECT_EQ(static_cast<int>(rows_.size()), offered);
        EXPECT_GT(talked_, offered / 2) << "most operations talk to the drive in this case";
        if (!ownRows_) return;
        for (int ordinal = 1; ordinal < 256; ++ordinal)
            if (GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)) &&
                std::find(rows_.begin(), rows_.end(), ordinal) == rows_.end())
                ADD_FAILURE() << "ordinal " << ordinal << " is exported but no row calls it";
    }

private:
    HMODULE module_;
    OrdinalCase case_;
    bool ownRows_;
    std::vector<int> rows_;
    int talked_ = 0;
};

// ---- Tables that tell the operations apart ------------------------------------------------
//
// A build's table names, for each ordinal, the operation it must reach and the case it is
// called with. Operations of one signature get cases in which they differ (the medium of the
// medium questions, distinct values in the context fields the getters read, the writing state
// each writing step acts in, a model whose speed lists differ), so that two ordinals exchanged
// in the build's export table cannot go unseen. A setter shows in the context it leaves.

struct OrdinalRow {
    int ordinal = 0;
    const char* name = "";
    const void* operation = nullptr;  // the routine the ordinal must reach
    std::type_index signature = typeid(void);
    // Runs `operation`, which has this row's signature, on this row's case.
    std::function<CallTrace(const void* operation, HMODULE module, const OrdinalCase& drive)> run;
    // The ordinal whose operation this one hands every call to (none: 0). No case tells two
    // such rows apart; the exported names, checked with every row, tell them apart.
    int forwardsTo = 0;
};

template <class F>
OrdinalRow Row(int ordinal, const char* name, F operation, CallCase call = {}) {
    OrdinalRow row;
    row.ordinal = ordinal;
    row.name = name;
    row.operation = reinterpret_cast<const void*>(operation);
    row.signature = typeid(F);
    row.run = [call = std::move(call)](const void* op, HMODULE module, const OrdinalCase& drive) {
        return OrdinalCall<F>::Run(reinterpret_cast<F>(const_cast<void*>(op)), module, drive, call);
    };
    return row;
}
#define ORDINAL_ROW(ordinal, operation, ...) ::mmctest::Row(ordinal, #operation, &operation, ##__VA_ARGS__)

// `row`, whose operation hands every call to the operation of `ordinal`.
inline OrdinalRow ForwardsTo(OrdinalRow row, int ordinal) {
    row.forwardsTo = ordinal;
    return row;
}

// The rows without `ordinals`.
inline std::vector<OrdinalRow> Without(std::vector<OrdinalRow> rows, std::initializer_list<int> ordinals) {
    std::erase_if(rows, [&](const OrdinalRow& r) {
        return std::find(ordinals.begin(), ordinals.end(), r.ordinal) != ordinals.end();
    });
    return rows;
}
// The rows with `row` in place of the one of its ordinal, or added in ordinal order.
inline void Put(std::vector<OrdinalRow>& rows, OrdinalRow row) {
    std::erase_if(rows, [&](const OrdinalRow& r) { return r.ordinal == row.ordinal; });
    auto at = std::find_if(rows.begin(), rows.end(), [&](const OrdinalRow& r) { return r.ordinal > row.ordinal; });
    rows.insert(at, std::move(row));
}

// Expects `module` to export exactly the rows' ordinals, each under its row's name and running
// its row's operation (the same trace through the ordinal as called here on the row's case).
// Then, as if two
// ordinals of one signature were exchanged in the export table, runs each row's case with
// the other row's operation: one of the two must see another trace than its own, for every
// two rows of one signature whose operations are not one routine.
inline void ExpectTableRunsAndTellsApart(HMODULE module, const std::vector<OrdinalRow>& rows,
                                         const OrdinalCase& drive = {}) {
    SffSetSleepHook(+[](DWORD) {});
    std::vector<CallTrace> own(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const OrdinalRow& r = rows[i];
        SCOPED_TRACE(testing::Message() << "ordinal " << r.ordinal << " " << r.name);
        const FARPROC proc = GetProcAddress(module, MAKEINTRESOURCEA(r.ordinal));
        EXPECT_NE(proc, nullptr) << "not exported";
        EXPECT_EQ(GetProcAddress(module, r.name), proc) << "the name is exported at another ordinal";
        own[i] = r.run(r.operation, module, drive);
        if (!proc) continue;
        const CallTrace through = r.run(reinterpret_cast<const void*>(proc), module, drive);
        EXPECT_EQ(through.result, own[i].result);
        EXPECT_TRUE(through.blocks == own[i].blocks) << "outputs differ" << FirstDifference(through, own[i]);
        EXPECT_TRUE(through.commands == own[i].commands) << "commands differ";
        EXPECT_TRUE(through.context == own[i].context) << "the context differs";
    }
    for (int ordinal = 1; ordinal < 256; ++ordinal)
        if (GetProcAddress(module, MAKEINTRESOURCEA(ordinal)) &&
            std::none_of(rows.begin(), rows.end(), [&](const OrdinalRow& r) { return r.ordinal == ordinal; }))
            ADD_FAILURE() << "ordinal " << ordinal << " is exported but has no row";
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = i + 1; j < rows.size(); ++j) {
            const OrdinalRow &a = rows[i], &b = rows[j];
            if (a.signature != b.signature || a.operation == b.operation) continue;
            if (a.forwardsTo == b.ordinal || b.forwardsTo == a.ordinal) continue;
            if (!(a.run(b.operation, module, drive) == own[i])) continue;
            if (!(b.run(a.operation, module, drive) == own[j])) continue;
            ADD_FAILURE() << "ordinals " << a.ordinal << " (" << a.name << ") and " << b.ordinal << " (" << b.name
                          << ") exchanged give their rows the same traces";
        }
    SffSetSleepHook(nullptr);
}

// X and XAS rows of an export list as calls of a checker named `checker`.
#define ORDINAL_CHECK_ROW(ordinal, function) checker(ordinal, #function, &function);
#define ORDINAL_CHECK_ROW_AS(ordinal, name, function) checker(ordinal, name, &function);

// Calls every operation of the full list that `module` exports (it must offer `offered` of
// them); the operations of this program run under the same build's profile.
inline void ExpectEveryOrdinalRunsItsOperation(HMODULE module, int offered) {
    OrdinalChecker checker(module);
    SFF_FULL_EXPORT_ROWS(ORDINAL_CHECK_ROW, ORDINAL_CHECK_ROW_AS)
    checker.Finish(offered);
}

}  // namespace mmctest

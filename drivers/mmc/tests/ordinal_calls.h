// Each operation of an MMC drive build called through its ordinal in the loaded plug-in and,
// in the test program, directly: both calls on a fresh emulated recorder with the same small
// case must give the same answer, leave the same outputs and send the same commands.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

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
    bool operator==(const CallTrace&) const = default;
};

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

template <class R, class... A>
struct OrdinalCall<R (*)(DrvSffContext*, A...)> {
    using Fn = R (*)(DrvSffContext*, A...);
    static CallTrace Run(Fn fn, HMODULE module, const OrdinalCase& c = {}) {
        CaseDrive emu(c);
        emu.drive->LoadBlank(emurec::MediumKind::CdR);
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
        emu.drive->ClearLog();
        CallTrace t;
        t.blocks.resize(sizeof...(A));
        size_t next = 0;
        [[maybe_unused]] auto arg = [&]<class T>(std::type_identity<T>) -> T {
            if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>) {
                return nullptr;
            } else if constexpr (std::is_pointer_v<T>) {
                auto& block = t.blocks[next++];
                block.assign(65536, 0);
                return reinterpret_cast<T>(block.data());
            } else {
                ++next;
                return static_cast<T>(1);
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
    static CallTrace Run(R (*fn)(A), HMODULE, const OrdinalCase& = {}) {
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

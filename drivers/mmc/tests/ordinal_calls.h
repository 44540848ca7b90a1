// Each operation of an MMC drive build called through its ordinal in the loaded plug-in and,
// in the test program, directly: both calls on a fresh emulated recorder with the same small
// case must give the same answer, leave the same outputs and send the same commands.
#pragma once

#include <gtest/gtest.h>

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

template <class R, class... A>
struct OrdinalCall<R (*)(DrvSffContext*, A...)> {
    using Fn = R (*)(DrvSffContext*, A...);
    static CallTrace Run(Fn fn, HMODULE module) {
        EmuDrive emu("DVD RW AD-5910A");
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
            std::vector<BYTE> c = e.cdb;
            c.insert(c.end(), e.dataOut.begin(), e.dataOut.end());
            t.commands.push_back(std::move(c));
        }
        emu.ctx->trackTable = nullptr;
        emu.ctx->workBuffer = nullptr;
        return t;
    }
};

template <class R, class A>
    requires(!std::is_same_v<A, DrvSffContext*>)
struct OrdinalCall<R (*)(A)> {  // the library's exit entry
    static CallTrace Run(R (*fn)(A), HMODULE) {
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

// Calls every operation of the full list that `module` exports (it must offer `offered` of
// them); the operations of this program run under the same build's profile.
inline void ExpectEveryOrdinalRunsItsOperation(HMODULE module, int offered) {
    SffSetSleepHook(+[](DWORD) {});
    int called = 0, talked = 0;
    auto check = [&]<class F>(int ordinal, const char* name, F function) {
        SCOPED_TRACE(testing::Message() << "ordinal " << ordinal << " " << name);
        const FARPROC proc = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
        if (!proc) return;  // this build does not offer it (its export test says which)
        using Call = OrdinalCall<F>;
        const CallTrace direct = Call::Run(function, module);
        const CallTrace through = Call::Run(reinterpret_cast<F>(proc), module);
        EXPECT_EQ(through.result, direct.result);
        EXPECT_TRUE(through.blocks == direct.blocks) << "outputs differ" << FirstDifference(through, direct);
        EXPECT_EQ(through.commands.size(), direct.commands.size());
        EXPECT_TRUE(through.commands == direct.commands) << "commands differ";
        ++called;
        if (!direct.commands.empty()) ++talked;
    };
#define SFF_CHECK_ROW(ordinal, function) check(ordinal, #function, &function);
#define SFF_CHECK_ROW_AS(ordinal, name, function) check(ordinal, name, &function);
    SFF_FULL_EXPORT_ROWS(SFF_CHECK_ROW, SFF_CHECK_ROW_AS)
#undef SFF_CHECK_ROW
#undef SFF_CHECK_ROW_AS
    EXPECT_EQ(called, offered);
    EXPECT_GT(talked, offered / 2) << "most operations talk to the drive in this case";
    SffSetSleepHook(nullptr);
}

}  // namespace mmctest

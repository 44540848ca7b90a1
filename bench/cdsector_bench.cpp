// Throughput of the CD sector encoder: 2048-byte user blocks turned into complete raw
// Mode 1 sectors (sync, header, EDC, P/Q parity), reported in MB/s of user data.
#include <benchmark/benchmark.h>

#include <vector>

#include "drivers/core/cdsector.h"

namespace {

void BM_RawMode1(benchmark::State& state) {
    const DWORD run = static_cast<DWORD>(state.range(0));
    InitSectorEncoder();
    std::vector<BYTE> user(static_cast<size_t>(run) * 2048), out(static_cast<size_t>(run) * 2352);
    for (size_t i = 0; i < user.size(); ++i) user[i] = static_cast<BYTE>(i * 7 + (i >> 11));
    SetEncoderBuffer(out.data(), static_cast<DWORD>(out.size()));
    const DWORD caps = static_cast<DWORD>(kCdCapRawMode1Raw2352) | (state.range(1) ? static_cast<DWORD>(kCdCapScramble) : 0u);
    SetupSectorFormat(0, 1, 0, 2048, caps);
    LONG address = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(EncodeBlocksForWrite(user.data(), run, address));
        address += static_cast<LONG>(run);
        if (address > 300000) address = 0;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * run * 2048);
}
BENCHMARK(BM_RawMode1)->Args({26, 0})->Args({26, 1});

}  // namespace

BENCHMARK_MAIN();

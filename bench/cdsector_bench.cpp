// Throughput of the CD sector encoder: 2048-byte user blocks turned into complete raw
// Mode 1 sectors (sync, header, EDC, P/Q parity), reported in MB/s of user data.
//
//   cdsector_bench [benchmark options]            the in-process loop below
//   cdsector_bench encode IN.iso OUT.bin [scramble]
// The second form is one whole run for bench/cdsector_bench.sh: the image's 2048-byte blocks
// from address 0, 26 at a time as the recorder's write path hands them over, encoded into
// 2352-byte sectors and written to OUT.bin.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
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

int EncodeFile(const char* inPath, const char* outPath, bool scramble) {
    FILE* in = std::fopen(inPath, "rb");
    FILE* out = in ? std::fopen(outPath, "wb") : nullptr;
    if (!in || !out) {
        std::fprintf(stderr, "cannot open %s\n", in ? outPath : inPath);
        return 1;
    }
    constexpr DWORD kRun = 26;
    InitSectorEncoder();
    std::vector<BYTE> user(kRun * 2048), raw(kRun * 2352);
    SetEncoderBuffer(raw.data(), static_cast<DWORD>(raw.size()));
    SetupSectorFormat(0, 1, 0, 2048, static_cast<DWORD>(kCdCapRawMode1Raw2352) | (scramble ? static_cast<DWORD>(kCdCapScramble) : 0u));
    LONG address = 0;
    for (;;) {
        const size_t got = std::fread(user.data(), 1, user.size(), in);
        if (got == 0) break;
        if (got % 2048) {
            std::fprintf(stderr, "%s is not whole 2048-byte blocks\n", inPath);
            return 1;
        }
        const DWORD count = static_cast<DWORD>(got / 2048);
        const BYTE* sectors = EncodeBlocksForWrite(user.data(), count, address);
        if (!sectors || std::fwrite(sectors, 2352, count, out) != count) {
            std::fprintf(stderr, "encoding or writing failed at block %ld\n", static_cast<long>(address));
            return 1;
        }
        address += static_cast<LONG>(count);
    }
    std::fclose(in);
    if (std::fclose(out) != 0) return 1;
    std::printf("%ld sectors\n", static_cast<long>(address));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "encode") == 0)
        return EncodeFile(argv[2], argv[3], argc > 4 && std::strcmp(argv[4], "scramble") == 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

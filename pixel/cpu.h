// Processor probe: the feature bits of the processor and the processor level 0..5 that picks
// the kernels of the filter stages, the frame converters and the bitmap stretching.
//
// Levels: 0 plain integer code, 1 MMX, 2 3DNow!, 3 MMX extensions (the integer part of SSE),
// 4 extended 3DNow!, 5 SSE2. On processors other than x86 the probe finds nothing (level 0).
#pragma once

#include <cstdint>

namespace pixel {

// Feature bits of GetCpuFeatureFlags.
enum : uint32_t {
    kCpuHasCpuid = 0x1,
    kCpuStandardFunctions = 0x2,
    kCpuExtendedFunctions = 0x4,
    kCpuTsc = 0x10,
    kCpuMmx = 0x20,
    kCpuCmov = 0x40,
    kCpu3DNow = 0x80,
    kCpu3DNowExt = 0x100,
    kCpuMmxExt = 0x200,
    kCpuSse = 0x400,
    kCpuSse2 = 0x800,
    kCpuAmdK7Signature = 0x1000,
    kCpuMtrr = 0x2000,
};

// What the probe reads from the processor: each CPUID function's EAX, EBX, ECX, EDX.
struct CpuidSnapshot {
    bool cpuidRuns = false;      // CPUID executed without a fault
    uint32_t leaf0[4] = {};      // function 0: maximum standard function, vendor EBX, ECX, EDX
    uint32_t leaf1[4] = {};      // function 1: signature, -, -, standard features
    uint32_t ext0[4] = {};       // function 0x80000000: maximum extended function
    uint32_t ext1[4] = {};       // function 0x80000001: -, -, -, extended features
    bool sseRuns = true;         // an SSE instruction executes (the system saves SSE state)
};

// The feature bits a processor with these CPUID answers has.
uint32_t CpuFeatureFlagsFrom(const CpuidSnapshot& cpu);
// The level for a set of feature bits.
int ProcessorLevelFromFlags(uint32_t flags);

// The feature bits of this processor; 0 when CPUID is not available.
uint32_t GetCpuFeatureFlags();
// The level of this processor (or the forced level, see below).
int GetProcessorLevel();

// Forces GetProcessorLevel to answer `level` (0..5) from now on; -1 returns to the probe.
// Levels change results, so tests force each level in turn. Not for the program's own use.
void SetProcessorLevelOverride(int level);

}  // namespace pixel

using pixel::GetCpuFeatureFlags;
using pixel::GetProcessorLevel;

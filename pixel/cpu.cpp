/*
 * Turns CPUID answers into a set of feature bits, and those bits into a processor level from 0 to
 * 5. GetCpuFeatureFlags fills a CpuidSnapshot from the running processor, and CpuFeatureFlagsFrom
 * decodes it without touching the hardware, so made-up snapshots decode the same way.
 * GetProcessorLevel repeats this probe on each call unless a forced level is stored.
 */
#include "pixel/cpu.h"

#include <atomic>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define PIXEL_HAS_CPUID 1
#endif

namespace pixel {

namespace {

// -1 means no forced level. The value stands alone and guards no other data, so relaxed loads and
// stores are enough.
std::atomic<int> g_levelOverride{-1};

bool IsAmd(const CpuidSnapshot& cpu) {
    // The vendor string is EBX, EDX, ECX of function 0.
    char vendor[13] = {};
    // leaf0 holds EAX, EBX, ECX, EDX, so the text order EBX, EDX, ECX becomes indices 1, 3, 2.
    std::memcpy(vendor, &cpu.leaf0[1], 4);
    std::memcpy(vendor + 4, &cpu.leaf0[3], 4);
    std::memcpy(vendor + 8, &cpu.leaf0[2], 4);
    return std::strcmp(vendor, "AuthenticAMD") == 0;
}

}  // namespace

uint32_t CpuFeatureFlagsFrom(const CpuidSnapshot& cpu) {
    if (!cpu.cpuidRuns) return 0;
    uint32_t flags = kCpuHasCpuid;
    // A maximum of 0 means function 1 does not exist, so leaf1 holds nothing to decode.
    if (cpu.leaf0[0] == 0) return flags;
    flags |= kCpuStandardFunctions;
    const uint32_t std = cpu.leaf1[3];
    if (std & (1u << 4)) flags |= kCpuTsc;
    if (std & (1u << 23)) flags |= kCpuMmx;
    if (std & (1u << 15)) flags |= kCpuCmov;
    if (std & (1u << 25)) flags |= kCpuMmxExt | kCpuSse;
    if (std & (1u << 26)) flags |= kCpuSse2;
    if (std & (1u << 12)) flags |= kCpuMtrr;
    if (cpu.ext0[0] > 0x80000000u) {
        flags |= kCpuExtendedFunctions;
        const uint32_t ext = cpu.ext1[3];
        if (ext & (1u << 31)) flags |= kCpu3DNow;
        if (IsAmd(cpu)) {
            if (ext & (1u << 30)) flags |= kCpu3DNowExt;
            // Bit 22 reports the MMX extensions on AMD processors that lack SSE.
            if (!(flags & kCpuMmxExt) && (ext & (1u << 22))) flags |= kCpuMmxExt;
            const uint32_t signature = cpu.leaf1[0] & 0xFFF;
            if (signature >= 0x588 && signature <= 0x5FF) flags |= kCpuAmdK7Signature;
        }
    }
    if ((flags & kCpuSse) && !cpu.sseRuns) flags &= ~kCpuSse;
    return flags;
}

int ProcessorLevelFromFlags(uint32_t flags) {
    int level = 0;
    if (flags & kCpuSse2) level = 5;
    else if (flags & kCpuMmxExt) level = 3;
    else if (flags & kCpuMmx) level = 1;
    // Extended 3DNow! wins over everything, plain 3DNow! over the standard levels.
    if (flags & kCpu3DNowExt) level = 4;
    else if (flags & kCpu3DNow) level = 2;
    return level;
}

uint32_t GetCpuFeatureFlags() {
    // Without the x86 branch cpuidRuns stays false and the result is 0.
    CpuidSnapshot cpu;
#ifdef PIXEL_HAS_CPUID
    unsigned a, b, c, d;
    if (!__get_cpuid(0, &a, &b, &c, &d)) return 0;
    cpu.cpuidRuns = true;
    cpu.leaf0[0] = a, cpu.leaf0[1] = b, cpu.leaf0[2] = c, cpu.leaf0[3] = d;
    if (a > 0) {
        __cpuid(1, a, b, c, d);
        cpu.leaf1[0] = a, cpu.leaf1[1] = b, cpu.leaf1[2] = c, cpu.leaf1[3] = d;
    }
    __cpuid(0x80000000u, a, b, c, d);
    cpu.ext0[0] = a;
    if (a > 0x80000000u) {
        __cpuid(0x80000001u, a, b, c, d);
        cpu.ext1[0] = a, cpu.ext1[1] = b, cpu.ext1[2] = c, cpu.ext1[3] = d;
    }
    // Linux saves SSE state for every process on processors that have it.
    cpu.sseRuns = true;
#endif
    return CpuFeatureFlagsFrom(cpu);
}

int GetProcessorLevel() {
    int forced = g_levelOverride.load(std::memory_order_relaxed);
    if (forced >= 0 && forced <= 5) return forced;
    return ProcessorLevelFromFlags(GetCpuFeatureFlags());
}

void SetProcessorLevelOverride(int level) {
    g_levelOverride.store(level >= 0 && level <= 5 ? level : -1, std::memory_order_relaxed);
}

}  // namespace pixel

/*
 * Turns CPUID answers into a feature word and that word into a kernel-set code, kept in a
 * process-wide atomic that reads 0 until select_kernel_set or set_kernel_set_code stores one. The
 * vector level is separate state: it comes from the compiler's built-in probe and initialises
 * itself on first use. Decoding is split from executing CPUID, so any set of answers can be passed
 * through it.
 */
#include "encoder/common/cpu.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace mpegenc {

namespace {
std::atomic<int> g_kernelSet{0};
}

uint32_t cpu_features_from_cpuid(const CpuidAnswers& a) {
    if (!a.works) return 0;
    uint32_t w = kCpuidWorks;
    if (a.maxStandard == 0) return w;
    w |= kCpuStandardFunctions;
    const uint32_t edx = a.std1Edx;
    if (edx & (1u << 4)) w |= kCpuTsc;
    if (edx & (1u << 23)) w |= kCpuMmx;
    if (edx & (1u << 15)) w |= kCpuCmov;
    if (edx & (1u << 12)) w |= kCpuMtrr;
    if (edx & (1u << 25)) w |= kCpuSseInteger | kCpuSseFloat;
    if (edx & (1u << 26)) w |= kCpuSse2;
    // read_cpuid fills ext1Edx only under this same condition, because leaf 0x80000001 exists only
    // when the reported maximum reaches it.
    if (a.maxExtended > 0x80000000u) {
        w |= kCpuExtendedFunctions;
        if (a.ext1Edx & (1u << 31)) w |= kCpu3DNow;
        if (std::strcmp(a.vendor, "AuthenticAMD") == 0) {
            if (a.ext1Edx & (1u << 30)) w |= kCpu3DNowExt;
            // AMD processors without full SSE report its integer instructions in this extended
            // bit, so kCpuSseInteger can be set while kCpuSseFloat is clear.
            if (!(w & kCpuSseInteger) && (a.ext1Edx & (1u << 22))) w |= kCpuSseInteger;
            // The low 12 bits hold family, model and stepping, one hex digit each: 0x58C passes,
            // 0x580 does not.
            const uint32_t fms = a.std1Eax & 0xFFF;
            if (fms >= 0x588 && fms <= 0x5FF) w |= kCpuAmdK6Family;
        }
    }
    if ((w & kCpuSseFloat) && !a.osSupportsSse) w &= ~uint32_t{kCpuSseFloat};
    return w;
}

CpuidAnswers read_cpuid() {
    CpuidAnswers a;
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return a;
    a.works = true;
    a.maxStandard = eax;
    std::memcpy(a.vendor + 0, &ebx, 4);
    std::memcpy(a.vendor + 4, &edx, 4);
    std::memcpy(a.vendor + 8, &ecx, 4);
    a.vendor[12] = 0;
    if (a.maxStandard == 0) return a;
    __cpuid(1, eax, ebx, ecx, edx);
    a.std1Eax = eax;
    a.std1Edx = edx;
    a.maxExtended = __get_cpuid_max(0x80000000u, nullptr);
    if (a.maxExtended > 0x80000000u) {
        __cpuid(0x80000001u, eax, ebx, ecx, edx);
        a.ext1Edx = edx;
    }
    // The kernel saves SSE state on every x86-64 and modern x86 system: no fault to test for.
    a.osSupportsSse = true;
#endif
    return a;
}

uint32_t detect_cpu_features() { return cpu_features_from_cpuid(read_cpuid()); }

int kernel_set_from_features(uint32_t w) {
    int code = 0;
    if (w & kCpuSse2)
        code = 5;
    else if (w & kCpuSseInteger)
        code = 3;
    else if (w & kCpuMmx)
        code = 1;
    // Runs after the first chain and overwrites its choice: a word with kCpuSse2 and kCpu3DNow
    // gets 5, then 2.
    if (w & kCpu3DNowExt)
        code = 4;
    else if (w & kCpu3DNow)
        code = 2;
    return code;
}

int select_kernel_set() {
    int code = kernel_set_from_features(detect_cpu_features());
    if (const char* forced = std::getenv(kForceKernelSetVariable)) {
        char* end = nullptr;
        long v = std::strtol(forced, &end, 10);
        // Only a complete number from 0 to 5 counts; an empty value, "3x" or "9" leaves the
        // detected code.
        if (end != forced && *end == 0 && v >= 0 && v <= 5) code = static_cast<int>(v);
    }
    g_kernelSet.store(code);
    return code;
}

int kernel_set_code() { return g_kernelSet.load(); }

int detect_vector_level() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") ? kVectorAvx512 : kVectorAvx2;
#endif
    return kVectorSse2;
}

namespace {
int InitialVectorLevel() {
    int level = detect_vector_level();
    if (const char* cap = std::getenv(kVectorLevelVariable)) {
        if (std::strcmp(cap, "sse2") == 0) level = kVectorSse2;
        // The minimum keeps this cap from raising the level on a processor without AVX2.
        if (std::strcmp(cap, "avx2") == 0) level = std::min<int>(level, kVectorAvx2);
    }
    return level;
}
std::atomic<int>& VectorLevelSlot() {
    // Initialised once, even when threads race to the first call; later changes to the environment
    // variable have no effect.
    static std::atomic<int> level{InitialVectorLevel()};
    return level;
}
}  // namespace

int vector_level() { return VectorLevelSlot().load(); }

// The upper limit is the processor's level, not the environment's cap: with AVX2 as the highest, 2
// is stored as 1.
void set_vector_level(int level) {
    const int supported = detect_vector_level();
    VectorLevelSlot().store(level < kVectorSse2 ? kVectorSse2 : (level > supported ? supported : level));
}

void set_kernel_set_code(int code) { g_kernelSet.store(code >= 0 && code <= 5 ? code : 0); }

std::mutex& kernel_slot_mutex() {
    static std::mutex lock;
    return lock;
}

}  // namespace mpegenc

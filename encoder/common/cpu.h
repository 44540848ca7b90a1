// Processor probe and the process-wide kernel-set code that every kernel installer reads:
// 0 portable, 1 MMX, 2 3DNow!, 3 SSE integer, 4 extended 3DNow!, 5 SSE2.
#pragma once

#include <cstdint>
#include <mutex>

namespace mpegenc {

// Feature word bits.
enum CpuFeature : uint32_t {
    kCpuidWorks = 0x1,
    kCpuStandardFunctions = 0x2,
    kCpuExtendedFunctions = 0x4,
    kCpuTsc = 0x10,
    kCpuMmx = 0x20,
    kCpuCmov = 0x40,
    kCpu3DNow = 0x80,
    kCpu3DNowExt = 0x100,
    kCpuSseInteger = 0x200,
    kCpuSseFloat = 0x400,
    kCpuSse2 = 0x800,
    kCpuAmdK6Family = 0x1000,
    kCpuMtrr = 0x2000,
};

// What the CPUID instruction answered; the probe reads only these words.
struct CpuidAnswers {
    bool works = false;             // CPUID could be executed at all
    char vendor[13] = {};           // CPUID 0: EBX, EDX, ECX
    uint32_t maxStandard = 0;       // CPUID 0: EAX
    uint32_t std1Eax = 0;           // CPUID 1: family, model, stepping
    uint32_t std1Edx = 0;           // CPUID 1: feature flags
    uint32_t maxExtended = 0;       // CPUID 0x80000000: EAX
    uint32_t ext1Edx = 0;           // CPUID 0x80000001: EDX
    bool osSupportsSse = true;      // an SSE instruction ran without a fault
};

// The feature word for a set of CPUID answers.
uint32_t cpu_features_from_cpuid(const CpuidAnswers& answers);
// Asks this processor (x86-64: <cpuid.h>; other processors give 0).
CpuidAnswers read_cpuid();
uint32_t detect_cpu_features();

// The kernel set for a feature word; 3DNow! overrides SSE and SSE2.
int kernel_set_from_features(uint32_t features);

// Runs the probe and sets the process-wide code. The environment variable
// DVDSUITE_ENCODER_KERNEL_SET (0..5) forces a set, so tests can pin the portable one.
int select_kernel_set();
int kernel_set_code();
// Sets the code directly; values outside 0..5 are stored as 0.
void set_kernel_set_code(int code);
// What every installer uses: codes outside 1..5 count as 0.
inline int effective_kernel_set(int code) { return code >= 1 && code <= 5 ? code : 0; }

inline constexpr const char kForceKernelSetVariable[] = "DVDSUITE_ENCODER_KERNEL_SET";

// Within kernel set 5 the installers may put wider forms of some kernels in the slots, each
// giving exactly the results of the SSE2 form it replaces: the widest level this processor
// and its operating system support. DVDSUITE_ENCODER_VECTOR_LEVEL ("sse2", "avx2") caps it.
// AVX-512 (with its byte and word instructions) adds to AVX2's forms where it has its own.
enum VectorLevel : int { kVectorSse2 = 0, kVectorAvx2 = 1, kVectorAvx512 = 2 };
int detect_vector_level();
int vector_level();
// Caps the level (a level above what the processor supports is stored as the supported one).
void set_vector_level(int level);
inline constexpr const char kVectorLevelVariable[] = "DVDSUITE_ENCODER_VECTOR_LEVEL";

// The kernel slots (the function pointers the installers fill from the kernel set) are one
// set per process, shared by every encoder's runs. An installer works out its choices first,
// then takes this lock and writes only the slots whose choice differs: runs that install the
// same choices at once (the processor's set) write nothing that another run reads.
std::mutex& kernel_slot_mutex();
template <class Func>
inline void set_kernel_slot(Func& slot, Func choice) {
    if (slot != choice) slot = choice;
}

}  // namespace mpegenc

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "encoder/common/cpu.h"

using namespace mpegenc;

namespace {

constexpr uint32_t kTsc = 1u << 4, kMmx = 1u << 23, kSse = 1u << 25, kSse2 = 1u << 26;
constexpr uint32_t k3DNow = 1u << 31, k3DNowExt = 1u << 30, kAmdMmxExt = 1u << 22;

CpuidAnswers Cpu(const char* vendor, uint32_t std1Edx, uint32_t ext1Edx = 0,
                 uint32_t maxExtended = 0x80000008u, uint32_t std1Eax = 0x6F2) {
    CpuidAnswers a;
    a.works = true;
    std::snprintf(a.vendor, sizeof a.vendor, "%s", vendor);
    a.maxStandard = 1;
    a.std1Eax = std1Eax;
    a.std1Edx = std1Edx;
    a.maxExtended = maxExtended;
    a.ext1Edx = ext1Edx;
    return a;
}

}  // namespace

TEST(KernelSet, ChosenFromProcessorAnswers) {
    struct Case {
        const char* name;
        CpuidAnswers cpu;
        int code;
    } cases[] = {
        {"amd_sse2_3dnow", Cpu("AuthenticAMD", kTsc | kMmx | kSse | kSse2, k3DNow | k3DNowExt), 4},
        {"amd_3dnow_only", Cpu("AuthenticAMD", kMmx, k3DNow), 2},
        {"amd_mmx_extensions", Cpu("AuthenticAMD", kMmx, kAmdMmxExt), 3},
        {"intel_sse2", Cpu("GenuineIntel", kTsc | kMmx | kSse | kSse2), 5},
        {"intel_sse", Cpu("GenuineIntel", kMmx | kSse), 3},
        {"mmx_alone", Cpu("GenuineIntel", kMmx), 1},
        // Extended 3DNow! and AMD's MMX extensions count only on AMD processors.
        {"other_vendor_ext_bits", Cpu("CyrixInstead", kMmx, k3DNowExt | kAmdMmxExt), 1},
        {"other_vendor_3dnow", Cpu("CentaurHauls", kMmx | kSse2, k3DNow), 2},
        {"no_extended_functions", Cpu("AuthenticAMD", kMmx, k3DNow, 0x80000000u), 1},
        {"none", Cpu("GenuineIntel", 0), 0},
        {"no_cpuid", CpuidAnswers{}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kernel_set_from_features(cpu_features_from_cpuid(c.cpu)), c.code);
    }
}

TEST(KernelSet, FeatureWordBits) {
    CpuidAnswers amd = Cpu("AuthenticAMD", kTsc | kMmx | kSse | (1u << 15) | (1u << 12),
                           k3DNow | k3DNowExt, 0x80000008u, 0x58C);
    EXPECT_EQ(cpu_features_from_cpuid(amd),
              uint32_t{kCpuidWorks | kCpuStandardFunctions | kCpuExtendedFunctions | kCpuTsc |
                       kCpuMmx | kCpuCmov | kCpuMtrr | kCpuSseInteger | kCpuSseFloat | kCpu3DNow |
                       kCpu3DNowExt | kCpuAmdK6Family});
    // An operating system that faults on SSE loses the floating-point part only.
    amd.osSupportsSse = false;
    EXPECT_EQ(cpu_features_from_cpuid(amd) & (kCpuSseInteger | kCpuSseFloat), uint32_t{kCpuSseInteger});
    CpuidAnswers onlyLeaf0 = Cpu("GenuineIntel", kSse2);
    onlyLeaf0.maxStandard = 0;
    EXPECT_EQ(cpu_features_from_cpuid(onlyLeaf0), uint32_t{kCpuidWorks});
}

TEST(KernelSet, FromFeatureWords) {
    struct { uint32_t w; int code; } cases[] = {
        {0, 0}, {kCpuMmx, 1}, {kCpuMmx | kCpuSseInteger, 3}, {kCpuMmx | kCpuSseInteger | kCpuSse2, 5},
        {kCpuSse2 | kCpu3DNow, 2}, {kCpuSse2 | kCpu3DNow | kCpu3DNowExt, 4}, {kCpu3DNowExt, 4}};
    for (auto c : cases) EXPECT_EQ(kernel_set_from_features(c.w), c.code) << std::hex << c.w;
    EXPECT_EQ(effective_kernel_set(7), 0);
    EXPECT_EQ(effective_kernel_set(-1), 0);
    EXPECT_EQ(effective_kernel_set(3), 3);
}

TEST(KernelSet, SettingForcesTheSet) {
    unsetenv(kForceKernelSetVariable);
    const int detected = select_kernel_set();
    EXPECT_EQ(detected, kernel_set_from_features(detect_cpu_features()));
#if defined(__x86_64__)
    EXPECT_GE(detected, 4);  // every x86-64 processor has SSE2 (or AMD's extended 3DNow!)
#endif
    setenv(kForceKernelSetVariable, "0", 1);
    EXPECT_EQ(select_kernel_set(), 0);
    EXPECT_EQ(kernel_set_code(), 0);
    for (const char* ignored : {"6", "-1", "x", ""}) {
        setenv(kForceKernelSetVariable, ignored, 1);
        EXPECT_EQ(select_kernel_set(), detected) << ignored;
    }
    unsetenv(kForceKernelSetVariable);
    set_kernel_set_code(9);
    EXPECT_EQ(kernel_set_code(), 0);
    set_kernel_set_code(detected);
}

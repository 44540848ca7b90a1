// Processor probe and the frame colour converters.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pixel/colorconv.h"
#include "pixel/cpu.h"

using namespace pixel;

namespace {

// Reads exactly four characters, so no terminator is needed after them. On a little-endian machine
// the first character lands in the lowest byte, which is how CPUID hands over the vendor name;
// memcpy avoids a misaligned load.
uint32_t Reg(const char* four) {
    uint32_t v;
    std::memcpy(&v, four, 4);
    return v;
}

// One row fills a CpuidSnapshot and carries both results. The row with cpuid false still names a
// vendor and sets sseRuns, which shows that those inputs count for nothing once CPUID is missing.
struct ProbeCase {
    const char* what;
    bool cpuid;
    const char* vendor;  // 12 characters
    uint32_t maxStd, signature, stdEdx, maxExt, extEdx;
    bool sseRuns;
    uint32_t flags;
    int level;
};

// The unsigned 1 matters, since B(31) would not fit a signed int. The bit must lie in 0..31.
constexpr uint32_t B(int bit) { return 1u << bit; }

TEST(ProcessorProbe, RegisterSetsGiveFlagsAndLevel) {
    // Related rows differ in few inputs, so a changed result points at its cause. The two SSE rows
    // differ in sseRuns alone: 0x2673 becomes 0x2273, one flag (0x400) drops out and the level
    // stays 3.
    const ProbeCase cases[] = {
        {"no CPUID", false, "GenuineIntel", 0, 0, 0, 0, 0, true, 0, 0},
        {"no standard functions", true, "GenuineIntel", 0, 0, B(23), 0, 0, true, 0x1, 0},
        {"MMX with time-stamp counter", true, "GenuineIntel", 1, 0x543, B(4) | B(23), 0, 0, true, 0x33, 1},
        {"SSE, cmov, MTRR", true, "GenuineIntel", 2, 0x672, B(4) | B(12) | B(15) | B(23) | B(25), 0, 0, true, 0x2673,
         3},
        {"SSE not saved by the system", true, "GenuineIntel", 2, 0x672, B(4) | B(12) | B(15) | B(23) | B(25), 0, 0,
         false, 0x2273, 3},
        {"SSE2 with extended functions", true, "GenuineIntel", 2, 0xF24,
         B(4) | B(12) | B(15) | B(23) | B(25) | B(26), 0x80000004, 0, true, 0x2E77, 5},
        {"extended functions exactly 0x80000000 are none", true, "GenuineIntel", 1, 0x543, B(23), 0x80000000, B(31),
         true, 0x23, 1},
        {"AMD 3DNow! with the K6 signature", true, "AuthenticAMD", 1, 0x58C, B(4) | B(23), 0x80000005, B(31), true,
         0x10B7, 2},
        {"AMD signature above the K6 range", true, "AuthenticAMD", 1, 0x600, B(23), 0x80000005, B(31), true, 0xA7,
         2},
        {"AMD extended 3DNow! and MMX extensions", true, "AuthenticAMD", 1, 0x621, B(4) | B(15) | B(23), 0x80000008,
         B(22) | B(30) | B(31), true, 0x3F7, 4},
        {"AMD extended 3DNow! with SSE2 stays level 4", true, "AuthenticAMD", 1, 0xF48,
         B(4) | B(15) | B(23) | B(25) | B(26), 0x80000018, B(22) | B(30) | B(31), true, 0xFF7, 4},
        {"extended bits 30 and 22 count only for AMD", true, "GenuineIntel", 1, 0x543, B(23), 0x80000004,
         B(22) | B(30) | B(31), true, 0xA7, 2},
    };
    for (const ProbeCase& c : cases) {
        CpuidSnapshot cpu;
        cpu.cpuidRuns = c.cpuid;
        cpu.leaf0[0] = c.maxStd;
        // The vendor name is spread over the registers in the order EBX, EDX, ECX, so characters 4
        // to 7 go to index 3 and characters 8 to 11 to index 2. Filling 1, 2, 3 in sequence would
        // swap the last two parts.
        cpu.leaf0[1] = Reg(c.vendor), cpu.leaf0[3] = Reg(c.vendor + 4), cpu.leaf0[2] = Reg(c.vendor + 8);
        cpu.leaf1[0] = c.signature, cpu.leaf1[3] = c.stdEdx;
        cpu.ext0[0] = c.maxExt, cpu.ext1[3] = c.extEdx;
        cpu.sseRuns = c.sseRuns;
        const uint32_t flags = CpuFeatureFlagsFrom(cpu);
        EXPECT_EQ(flags, c.flags) << c.what;
        EXPECT_EQ(ProcessorLevelFromFlags(flags), c.level) << c.what;
    }
}

TEST(ProcessorProbe, OverrideForcesEachLevelAndThisMachineAgreesWithItsFlags) {
    // Worked out from the flags before the loop forces a level, as the value to come back to. The
    // next check also needs no override left behind by an earlier test.
    const int probed = ProcessorLevelFromFlags(GetCpuFeatureFlags());
    EXPECT_EQ(GetProcessorLevel(), probed);
#if defined(__x86_64__)
    EXPECT_TRUE(GetCpuFeatureFlags() & kCpuSse2);  // every x86-64 processor has it
#endif
    for (int level = 0; level <= 5; ++level) {
        SetProcessorLevelOverride(level);
        EXPECT_EQ(GetProcessorLevel(), level);
    }
    SetProcessorLevelOverride(9);  // out of range: back to the probe
    EXPECT_EQ(GetProcessorLevel(), probed);
    // -1 lies outside 0..5 like the 9 above, and is the value these tests use to leave no forced
    // level behind for whatever runs next.
    SetProcessorLevelOverride(-1);
}

// ---- Converters ------------------------------------------------------------------------------

std::vector<uint8_t> Pixels(std::initializer_list<std::array<uint8_t, 4>> list) {
    std::vector<uint8_t> out;
    for (const auto& p : list) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::string Bytes3(const std::vector<uint8_t>& px) {
    std::string s;
    for (size_t i = 0; i < px.size(); i += 4)
        s += std::to_string(px[i]) + "," + std::to_string(px[i + 1]) + "," + std::to_string(px[i + 2]) + " ";
    return s;
}

TEST(ColorConverters, TableRowsByLevelGiveTheirArithmetic) {
    // B, G, R, X: white, red, black, blue, and a fifth white that the vector routines leave
    // to the scalar code (pixelCount mod 4).
    const auto rgb = Pixels({{255, 255, 255, 9}, {0, 0, 255, 9}, {0, 0, 0, 9}, {255, 0, 0, 9}, {255, 255, 255, 9}});
    // The two strings differ by at most one step in the first four pixels and agree on the fifth,
    // because the vector routines hand that one to the scalar code: white ends as 128,129,253 in a
    // group of four but as 128,128,254 in the tail.
    const char* scalarYcc = "128,128,254 84,255,76 128,128,0 255,107,29 128,128,254 ";
    const char* vectorYcc = "128,129,253 85,255,75 128,128,0 255,108,29 128,128,254 ";
    // Just the second pixel has neutral chroma (128, 128), so its luma 254 comes back as grey.
    // Zero chroma lies far below neutral: two channels clamp at 0 and the middle one rises to 135
    // or 137.
    const auto ycc = Pixels({{0, 0, 0, 0}, {128, 128, 254, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    const char* scalarRgb = "0,137,0 254,254,254 0,137,0 0,137,0 0,137,0 ";
    const char* vectorRgb = "0,135,0 254,254,254 0,135,0 0,135,0 0,137,0 ";
    for (int level = 0; level <= 5; ++level) {
        const ColorConverters* c = nullptr;
        ASSERT_EQ(SelectColorConverters(&c, level), 0);
        const bool vector = level >= 3;
        std::vector<uint8_t> out(rgb.size());
        c->rgbToYCbCr(rgb.data(), out.data(), 5);
        EXPECT_EQ(Bytes3(out), vector ? vectorYcc : scalarYcc) << "level " << level;
        if (vector) {
            EXPECT_EQ(out[3], 0) << "vector routines write byte 3 as 0";
        }
        c->yCbCrToRgb(ycc.data(), out.data(), 5);
        EXPECT_EQ(Bytes3(out), vector ? vectorRgb : scalarRgb) << "level " << level;
        std::vector<uint8_t> luma(5);
        c->rgbToLuma(rgb.data(), luma.data(), 5);
        // The luma routine must agree with the third byte of the YCbCr result above, packed at one
        // byte per pixel: 253, 75, 0, 29 from the vector group and 254 from the tail.
        EXPECT_EQ(luma, (vector ? std::vector<uint8_t>{253, 75, 0, 29, 254} : std::vector<uint8_t>{254, 76, 0, 29, 254}))
            << "level " << level;
        // In place, white makes the round trip to 254 through the scalar routines and to
        // within three levels of white through the vector ones.
        std::vector<uint8_t> white = Pixels({{255, 255, 255, 0}, {255, 255, 255, 0}, {255, 255, 255, 0},
                                             {255, 255, 255, 0}});
        // Source and destination are the same array, so a routine has to load a pixel or group
        // before it stores over it. Four pixels make one full vector group with no scalar tail.
        c->rgbToYCbCr(white.data(), white.data(), 4);
        c->yCbCrToRgb(white.data(), white.data(), 4);
        for (size_t i = 0; i < white.size(); i += 4) {
            if (!vector) {
                EXPECT_EQ(Bytes3({white.begin() + i, white.begin() + i + 4}), "254,254,254 ");
            }
            for (int k = 0; vector && k < 3; ++k) EXPECT_GE(white[i + k], 252) << "level " << level;
        }
    }
}

TEST(ColorConverters, SelectRefusesMissingOutAndLevelsOutsideTheTable) {
    // An arbitrary non-null marker that is compared but not dereferenced: a refused level must
    // leave the caller's pointer as it was.
    const ColorConverters* c = reinterpret_cast<const ColorConverters*>(0x1234);
    EXPECT_EQ(SelectColorConverters(&c, 6), 1);
    EXPECT_EQ(SelectColorConverters(&c, -1), 1);
    EXPECT_EQ(c, reinterpret_cast<const ColorConverters*>(0x1234));
    EXPECT_EQ(SelectColorConverters(nullptr, 0), 1);
    // Every routine of every row ignores a missing array.
    uint8_t px[16] = {1, 2, 3, 4};
    for (int level = 0; level <= 5; ++level) {
        ASSERT_EQ(SelectColorConverters(&c, level), 0);
        for (ColorConvertFn fn : {c->rgbToYCbCr, c->yCbCrToRgb, c->rgbToLuma}) {
            fn(nullptr, px, 4);
            fn(px, nullptr, 4);
        }
    }
    EXPECT_EQ(px[0], 1);
}

// The SSE2 code must compute exactly the lane-by-lane vector arithmetic, for every count
// (tails included) and in place.
TEST(ColorConverters, VectorCodeMatchesTheLaneArithmeticOnRandomPixels) {
    std::mt19937 rng(7);
    std::vector<uint8_t> src(4 * 1031);
    for (auto& b : src) b = static_cast<uint8_t>(rng());
    // 1 and 3 run the tail alone, 4 one group alone, 7 a group and a tail of three, and 1031 = 4 ×
    // 257 + 3 many groups and a tail.
    for (size_t count : {size_t(1), size_t(3), size_t(4), size_t(7), size_t(1031)}) {
        // Both arrays are full length and start with the same filler, so comparing them whole also
        // catches a write past count or a byte 3 that is treated differently.
        std::vector<uint8_t> a(src.size(), 0xEE), b(src.size(), 0xEE);
        RgbToYCbCrVector(src.data(), a.data(), count);
        RgbToYCbCrLanes(src.data(), b.data(), count);
        EXPECT_EQ(a, b) << count;
        YCbCrToRgbVector(src.data(), a.data(), count);
        YCbCrToRgbLanes(src.data(), b.data(), count);
        EXPECT_EQ(a, b) << count;
        // Luma takes one byte per pixel, and the check of a[count] needs the filler back after the
        // four-byte writes above.
        std::fill(a.begin(), a.end(), 0xEE), std::fill(b.begin(), b.end(), 0xEE);
        RgbToLumaVector(src.data(), a.data(), count);
        RgbToLumaLanes(src.data(), b.data(), count);
        EXPECT_EQ(a, b) << count;
        EXPECT_EQ(a[count], 0xEE) << "nothing written past the luma plane";
    }
    // The scalar tail leaves byte 3 alone, so both start from the source bytes.
    std::vector<uint8_t> inPlace = src, copy = src;
    RgbToYCbCrLanes(src.data(), copy.data(), 1031);
    RgbToYCbCrVector(inPlace.data(), inPlace.data(), 1031);
    EXPECT_EQ(inPlace, copy);
    // Within a few levels of the scalar result on Y.
    std::vector<uint8_t> scalar(src.size());
    RgbToYCbCrScalar(src.data(), scalar.data(), 1031);
    for (size_t i = 0; i < src.size(); i += 4) EXPECT_LE(std::abs(copy[i + 2] - scalar[i + 2]), 3) << i;
}

}  // namespace

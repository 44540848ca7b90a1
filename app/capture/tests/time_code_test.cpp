// Time codes: packing, carries and borrows at both frame rates, sixtieths.
#include <gtest/gtest.h>

#include "app/capture/time_code.h"

namespace {

TEST(TimeCode, FrameRateModesAndDigitConversions)
{
    CTimeCode tc;
    EXPECT_EQ(tc.GetFrameRate(), 0);
    for (int mode : {2, -1, 1, 0, 7}) {
        tc.SetFrameRate(mode);
        EXPECT_EQ(tc.GetFrameRate(), mode == 1 ? 1 : 0) << mode;
    }
    struct {
        int value, bcd;
    } const digits[] = {{0, 0}, {59, 0x59}, {7, 0x07}, {99, 0x99}, {123, 0x123}};
    for (const auto& d : digits) {
        EXPECT_EQ(CTimeCode::ToBCD(d.value), d.bcd) << d.value;
        EXPECT_EQ(CTimeCode::FromBCD(d.bcd), d.value) << d.value;
    }
    EXPECT_EQ(CTimeCode::FromBCD(0x5A), 60);  // a letter digit counts 10
}

TEST(TimeCode, PackAndUnpack)
{
    EXPECT_EQ(CTimeCode::Pack(1, 23, 45, 12), 0x01234512u);
    int h, m, s, f;
    CTimeCode::Unpack(0x01234512u, &h, &m, &s, &f);
    EXPECT_EQ((std::vector<int>{h, m, s, f}), (std::vector<int>{1, 23, 45, 12}));
    EXPECT_EQ(CTimeCode::Pack(0, 0, 0, 0), 0u);
    // Only the low 8 bits of each number count; hundreds spill upward (and off the top).
    EXPECT_EQ(CTimeCode::Pack(110, 0, 0, 0), 0x10000000u);
    EXPECT_EQ(CTimeCode::Pack(0, 0, 0, 256 + 5), 0x05u);
    EXPECT_EQ(CTimeCode::Pack(0, 0, 1, 100), 0x0100u);
}

TEST(TimeCode, ArithmeticAtBothRates)
{
    struct Case {
        int mode;
        char op;
        DWORD a, b, result;
    };
    const Case cases[] = {
        {0, '+', 0x00000029, 0x00000002, 0x00000101},
        {1, '+', 0x00000024, 0x00000001, 0x00000100},
        {0, '+', 0x00595929, 0x00000001, 0x01000000},
        {1, '+', 0x00595924, 0x00000001, 0x01000000},
        {0, '+', 0x50000000, 0x60000000, 0x10000000},  // 110 hours keep their last two digits
        {0, '-', 0x00000001, 0x00000002, 0},            // smaller minus larger
        {0, '-', 0x01234512, 0x01234512, 0},
        {0, '-', 0x00010000, 0x00000001, 0x00005929},
        {1, '-', 0x00010000, 0x00000001, 0x00005924},
        {0, '-', 0x01000000, 0x00000001, 0x00595929},
        {0, '-', 0x02302010, 0x01151005, 0x01151005},
    };
    for (const Case& c : cases) {
        CTimeCode tc;
        tc.SetFrameRate(c.mode);
        const DWORD got = c.op == '+' ? tc.Add(c.a, c.b) : tc.Subtract(c.a, c.b);
        EXPECT_EQ(got, c.result) << std::hex << c.a << c.op << c.b << " mode " << c.mode;
    }
}

TEST(TimeCode, Sixtieths)
{
    struct Case {
        int mode;
        DWORD packed;
        uint64_t sixtieths;
    };
    const Case cases[] = {
        {0, 0, 0},          {0, 0x00000100, 60},   {0, 0x00000015, 30},
        {1, 0x00000015, 36}, {0, 0x01000000, 216000}, {1, 0x01020304, 216000 + 7200 + 180 + 9},
    };
    for (const Case& c : cases) {
        CTimeCode tc;
        tc.SetFrameRate(c.mode);
        EXPECT_EQ(tc.ToSixtieths(c.packed), c.sixtieths) << std::hex << c.packed;
    }
}

}  // namespace

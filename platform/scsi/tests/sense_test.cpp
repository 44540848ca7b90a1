// The named fields of fixed-format sense data, read and written.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "platform/scsi/sense.h"

namespace {

using Sense = std::array<uint8_t, 18>;

// A deferred NOT READY answer with every field set: VALID, ILI with the key, information
// 80012345h, LOGICAL UNIT IS IN PROCESS OF BECOMING READY (04h/01h), progress C000h.
constexpr Sense kFull = {0xF1, 0x00, 0x22, 0x80, 0x01, 0x23, 0x45, 0x0A, 0, 0, 0, 0,
                         0x04, 0x01, 0x00, 0x80, 0xC0, 0x00};

TEST(FixedSense, NamedFieldsReadTheirBytes) {
    using namespace plat::scsi;
    const uint8_t* s = kFull.data();
    EXPECT_TRUE(SenseValid(s));
    EXPECT_EQ(SenseResponseCode(s), 0x71);
    EXPECT_TRUE(SenseIsFixedFormat(s));
    EXPECT_EQ(SenseKeyByte(s), 0x22);
    EXPECT_EQ(SenseKey(s), 0x02);
    EXPECT_EQ(SenseInformation(s), 0x80012345u);
    EXPECT_EQ(SenseAsc(s), 0x04);
    EXPECT_EQ(SenseAscq(s), 0x01);
    EXPECT_TRUE(SenseIs(s, 0x02, 0x04, 0x01)) << "the key without the ILI flag";
    EXPECT_FALSE(SenseIs(s, 0x22, 0x04, 0x01));
    EXPECT_FALSE(SenseIs(s, 0x02, 0x04, 0x02));
    EXPECT_FALSE(SenseIs(s, 0x02, 0x05, 0x01));
    EXPECT_TRUE(SenseKeySpecificValid(s));
    EXPECT_EQ(SenseProgress(s), 0xC000);
}

TEST(FixedSense, OnlyResponseCodes70hAnd71hAreTheFixedFormat) {
    const struct {
        uint8_t byte0;
        bool fixed;
    } kCases[] = {{0x70, true}, {0xF0, true}, {0x71, true}, {0xF1, true},
                  {0x72, false}, {0x73, false}, {0x00, false}, {0x7F, false}};
    for (const auto& c : kCases) {
        Sense s{};
        s[0] = c.byte0;
        EXPECT_EQ(plat::scsi::SenseIsFixedFormat(s.data()), c.fixed) << std::hex << int(c.byte0);
    }
}

TEST(FixedSense, WritersLayOutTheBytesTheReadersExpect) {
    using namespace plat::scsi;
    Sense s{};
    PutFixedSense(s.data(), 0x05, 0x24, 0x00);
    EXPECT_EQ(s, (Sense{0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24, 0x00, 0, 0, 0, 0}));
    EXPECT_FALSE(SenseValid(s.data()));
    EXPECT_FALSE(SenseKeySpecificValid(s.data()));

    Sense full{};
    PutFixedSense(full.data(), 0x22, 0x04, 0x01);
    full[0] |= 0x01;  // deferred
    PutSenseInformation(full.data(), 0x80012345u);
    PutSenseProgress(full.data(), 0xC000);
    EXPECT_EQ(full, kFull);
}

}  // namespace

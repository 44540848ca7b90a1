#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "platform/base/byteorder.h"

namespace {

// Usable in constant expressions: record layouts can be checked at compile time.
constexpr std::array<uint8_t, 4> kWord = {0x12, 0x34, 0x56, 0x78};
static_assert(plat::GetBe32(kWord.data()) == 0x12345678u);
static_assert(plat::GetLe32(kWord.data()) == 0x78563412u);
static_assert([] {
    std::array<uint8_t, 8> b{};
    plat::PutBe64(b.data(), 0x0102030405060708ull);
    return b[0] == 1 && b[7] == 8;
}());

// One field per row: its width, its value and the bytes it stands as, most significant
// byte first. The values set the top bit of every byte, so a reader that sign-extends a
// byte or shifts a promoted int into the sign bit shows it.
struct Field {
    int bytes;
    uint64_t value;
    std::array<uint8_t, 8> be;
};
const Field kFields[] = {
    {2, 0xFEDCu, {0xFE, 0xDC}},
    {2, 0x0080u, {0x00, 0x80}},
    {3, 0xFEDCBAu, {0xFE, 0xDC, 0xBA}},
    {3, 0x800001u, {0x80, 0x00, 0x01}},
    {4, 0xFEDCBA98u, {0xFE, 0xDC, 0xBA, 0x98}},
    {4, 0x80000001u, {0x80, 0x00, 0x00, 0x01}},
    {8, 0xFEDCBA9876543210ull, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}},
    {8, 0x8000000000000001ull, {0x80, 0, 0, 0, 0, 0, 0, 0x01}},
};

uint64_t GetBe(int bytes, const uint8_t* p) {
    switch (bytes) {
    case 2: return plat::GetBe16(p);
    case 3: return plat::GetBe24(p);
    case 4: return plat::GetBe32(p);
    default: return plat::GetBe64(p);
    }
}
uint64_t GetLe(int bytes, const uint8_t* p) {
    switch (bytes) {
    case 2: return plat::GetLe16(p);
    case 3: return plat::GetLe24(p);
    case 4: return plat::GetLe32(p);
    default: return plat::GetLe64(p);
    }
}
void PutBe(int bytes, uint8_t* p, uint64_t v) {
    switch (bytes) {
    case 2: plat::PutBe16(p, static_cast<uint16_t>(v)); break;
    case 3: plat::PutBe24(p, static_cast<uint32_t>(v)); break;
    case 4: plat::PutBe32(p, static_cast<uint32_t>(v)); break;
    default: plat::PutBe64(p, v); break;
    }
}
void PutLe(int bytes, uint8_t* p, uint64_t v) {
    switch (bytes) {
    case 2: plat::PutLe16(p, static_cast<uint16_t>(v)); break;
    case 3: plat::PutLe24(p, static_cast<uint32_t>(v)); break;
    case 4: plat::PutLe32(p, static_cast<uint32_t>(v)); break;
    default: plat::PutLe64(p, v); break;
    }
}

TEST(ByteOrder, ReadsAndWritesEveryWidthBothWaysAtAnOddOffset) {
    for (const Field& f : kFields) {
        SCOPED_TRACE(testing::Message() << f.bytes << " bytes, value " << std::hex << f.value);
        // The field at offset 1, guard bytes around it.
        std::array<uint8_t, 10> be, le;
        be.fill(0xA5);
        le.fill(0xA5);
        for (int i = 0; i < f.bytes; ++i) {
            be[1 + i] = f.be[i];
            le[1 + i] = f.be[f.bytes - 1 - i];
        }
        EXPECT_EQ(GetBe(f.bytes, be.data() + 1), f.value);
        EXPECT_EQ(GetLe(f.bytes, le.data() + 1), f.value);

        std::array<uint8_t, 10> out;
        out.fill(0xA5);
        PutBe(f.bytes, out.data() + 1, f.value);
        EXPECT_EQ(out, be);
        out.fill(0xA5);
        PutLe(f.bytes, out.data() + 1, f.value);
        EXPECT_EQ(out, le);
    }
}

TEST(ByteOrder, PuttersWriteOnlyTheLowBitsOfTheirValue) {
    std::array<uint8_t, 4> b{};
    b.fill(0xA5);
    plat::PutBe24(b.data(), 0xFF123456u);
    EXPECT_EQ(b, (std::array<uint8_t, 4>{0x12, 0x34, 0x56, 0xA5}));
    b.fill(0xA5);
    plat::PutLe24(b.data(), 0xFF123456u);
    EXPECT_EQ(b, (std::array<uint8_t, 4>{0x56, 0x34, 0x12, 0xA5}));
}

}  // namespace

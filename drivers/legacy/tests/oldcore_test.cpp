// The older core's builders on a scripted drive: the READ(6)/READ(10) switch, the block
// size by device type, the C1 vendor CDB layouts and the mode-page setters, which send
// nothing when the page could not be read.
#include <gtest/gtest.h>

#include "drivers/legacy/oldcore/oldcore.h"
#include "drivers/legacy/tests/legacy_support.h"
#include "platform/base/byteorder.h"

using namespace legacytest;
using namespace oldcore;
using Bytes = std::vector<BYTE>;

namespace {

TEST(OldCore, Read6SwitchesToRead10) {
    struct Case {
        DWORD address;
        WORD count;
        BYTE opcode;
    };
    for (const Case& c : {Case{65535, 255, 0x08}, Case{65536, 1, 0x28}, Case{0, 256, 0x28}, Case{100, 0, 0x28}}) {
        ScriptTransport t;
        Context ctx(&t);
        std::vector<BYTE> buffer(300 * 2048);
        ASSERT_EQ(LegacyRead6(&ctx->command, c.address, c.count, buffer.data()), 0u);
        EXPECT_EQ(t.log.back().cdb[0], c.opcode) << c.address << "/" << c.count;
    }
}

TEST(OldCore, BlockSizeByDeviceType) {
    for (BYTE type : {0, 4, 5, 7, 3}) {
        ScriptTransport t;
        t.answer = [](SffCommandBlock* b) -> DWORD {
            BYTE* d = static_cast<BYTE*>(b->data);
            if (b->cdb[0] == 0x25) plat::PutBe32(d + 4, 2336);
            if (b->cdb[0] == 0x1A) d[9] = 0, d[10] = 0x09, d[11] = 0x30;
            return 0;
        };
        Context ctx(&t);
        ctx->command.deviceBytes[1] = type;
        DWORD size = 77;
        const DWORD rc = LegacyGetBlockSize(&ctx->command, &size);
        if (type == 3) {
            EXPECT_NE(rc, 0u);
            EXPECT_EQ(size, 0u);
            EXPECT_TRUE(t.log.empty());
            continue;
        }
        ASSERT_EQ(rc, 0u);
        const bool capacity = type == 0 || type == 7;
        EXPECT_EQ(size, capacity ? 2336u : 2352u) << int(type);
        EXPECT_EQ(ctx->command.blockSize, size);
        const Bytes expected = capacity ? Bytes{0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0} : Bytes{0x1A, 0, 1, 0, 20, 0};
        EXPECT_EQ(t.log.back().cdb, expected);
    }
    // A length beyond 16 bits (0xFFFFFF would become 65535) is refused with 1001 and the
    // current block size stays; 65535 itself fits.
    for (BYTE type : {5, 7}) {
        for (DWORD length : {0xFFFFFFu, 0x10000u, 0xFFFFu}) {
            ScriptTransport t;
            t.answer = [&](SffCommandBlock* b) -> DWORD {
                BYTE* d = static_cast<BYTE*>(b->data);
                if (b->cdb[0] == 0x25) plat::PutBe32(d + 4, length);
                if (b->cdb[0] == 0x1A) plat::PutBe24(d + 9, length & 0xFFFFFF);
                return 0;
            };
            Context ctx(&t);
            ctx->command.deviceBytes[1] = type;
            DWORD size = 77;
            const bool fits = length <= 0xFFFF;
            EXPECT_EQ(LegacyGetBlockSize(&ctx->command, &size), fits ? 0u : 1001u) << length;
            EXPECT_EQ(size, fits ? length : 0u) << length;
            EXPECT_EQ(ctx->command.blockSize, fits ? 0xFFFF : 2048) << length;
        }
    }
}

TEST(OldCore, VendorCdbLayouts) {
    ScriptTransport t;
    Context ctx(&t);
    SffCommandBlock* b = &ctx->command;
    BYTE buffer[2 * 2352] = {};  // room for the two raw blocks written below
    DWORD last = 0, length = 0;
    C1CmdVendorB3(b, 0x01020304, 0x0A0B0C0D);
    C1CmdVendorC2(b, buffer, 24, 3);
    C1CmdVendorC4(b, buffer, 12);
    C1CmdVendorE1(b);
    C1CmdVendorE3(b, 0x80);
    C1CmdVendorE4(b);
    C1CmdVendorEB(b, buffer, 36);
    C1CmdVendorEC(b, 1);
    C1CmdReadCapacity(b, 0x80, &last, &length);
    ctx->command.blockSize = 2352;
    C1CmdWrite10(b, 1000, 2, 0x80, buffer);
    const std::vector<Bytes> expected = {
        {0xB3, 0, 1, 2, 3, 4, 0x0A, 0x0B, 0x0C, 0x0D, 0, 0},
        {0xC2, 0, 0, 0, 0, 0, 3, 0, 24, 0},
        {0xC4, 0, 0, 0, 0, 0, 0, 0, 12, 0},
        {0xE1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0xE3, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0},
        {0xE4, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0},
        {0xEB, 0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0},
        {0xEC, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0x80},
        {0x2A, 0, 0, 0, 0x03, 0xE8, 0, 0, 2, 0x80},
    };
    ASSERT_EQ(t.log.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(t.log[i].cdb, expected[i]) << i;
    EXPECT_EQ(t.log[1].out.size(), 24u);
    EXPECT_EQ(t.log.back().direction, DWORD(kSffDirOut2));
    EXPECT_EQ(t.log.back().out.size(), 2u * 2352);
}

TEST(OldCore, ModePageSetters) {
    struct Case {
        const char* name;
        std::function<DWORD(SffCommandBlock*)> set;
        BYTE page, length;
        std::vector<std::pair<int, BYTE>> bytes;  // list offset, value sent
    };
    const Case cases[] = {
        {"test write", [](SffCommandBlock* b) { return C1SetTestWritePage(b, 1, 0); }, 0x21, 15,
         {{0, 0}, {12, 0x21}, {13, 1}, {14, 1}}},
        {"test write both", [](SffCommandBlock* b) { return C1SetTestWritePage(b, 5, 9); }, 0x21, 15, {{14, 3}}},
        {"speed", [](SffCommandBlock* b) { return C1SetSpeedPage(b, 0x42); }, 0x31, 16,
         {{12, 0x31}, {13, 2}, {14, 0x42}}},
        {"page 22h", [](SffCommandBlock* b) { return C1SetPage22(b, 7, 9); }, 0x22, 21,
         {{12, 0x22}, {13, 7}, {14, 7}, {15, 0xAA}, {16, 9}}},
        {"block 1", [](SffCommandBlock* b) { return C1SetBlockFormat(b, 1); }, 0x3F, 12,
         {{3, 8}, {4, 0x04}, {9, 0x00}, {10, 0x09}, {11, 0x30}}},
        {"block 3", [](SffCommandBlock* b) { return C1SetBlockFormat(b, 3); }, 0x3F, 12,
         {{4, 0x83}, {10, 0x09}, {11, 0x20}}},
        {"block 2", [](SffCommandBlock* b) { return C1SetBlockFormat(b, 2); }, 0x3F, 12,
         {{4, 0x00}, {10, 0x08}, {11, 0x00}}},
    };
    for (const Case& c : cases) {
        ScriptTransport t;
        t.answer = [](SffCommandBlock* b) -> DWORD {
            if (b->cdb[0] == 0x1A) std::memset(b->data, 0xAA, b->byteCount);
            return 0;
        };
        Context ctx(&t);
        ASSERT_EQ(c.set(&ctx->command), 0u) << c.name;
        ASSERT_EQ(t.log.size(), 2u) << c.name;
        EXPECT_EQ(t.log[0].cdb, (Bytes{0x1A, 0, c.page, 0, c.length, 0})) << c.name;
        EXPECT_EQ(t.log[1].cdb, (Bytes{0x15, 0x10, 0, 0, c.length, 0})) << c.name;
        ASSERT_EQ(t.log[1].out.size(), c.length) << c.name;
        for (auto [at, value] : c.bytes) EXPECT_EQ(t.log[1].out[at], value) << c.name << " byte " << at;

        // A page that could not be read is not sent back.
        ScriptTransport failing;
        failing.answer = [](SffCommandBlock* b) -> DWORD { return b->cdb[0] == 0x1A ? DWORD(kSffErrCheckCondition) : DWORD(0); };
        Context other(&failing);
        EXPECT_EQ(c.set(&other->command), kSffErrCheckCondition) << c.name;
        EXPECT_EQ(failing.log.size(), 1u) << c.name;
    }
}

}  // namespace

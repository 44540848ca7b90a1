// The command layer under mmccdr's templates (real CDB lengths), the 10-byte mode select of
// type 34, the block-size operations, and the settings written to the drive (OPC, link
// mode and counter, VariRec) with the small operations read back by the writing flow.
#include <cstdlib>
#include <new>

#include "drivers/mmc/mmccdr/tests/support.h"
#include "platform/base/byteorder.h"

using namespace cdrtest;

// The driver's buffers come from the nothrow array form; a test can make it fail. The whole
// array family is replaced, so every array block is given back to the allocator it came from.
namespace {
bool g_failBuffers = false;
}  // namespace

void* operator new[](std::size_t size) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (g_failBuffers) return nullptr;
    return std::malloc(size ? size : 1);
}
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

TEST(CdrCommands, BuildersSendTheTemplateLengths) {
    FakeDrive drive;
    auto ctx = Drive(&drive, 0);
    SffCommandBlock* b = &ctx->command;
    BYTE buffer[64] = {};
    SffCmdTestUnitReady(b);
    SffCmdReadToc(b, 0, 4, 0, buffer, 28);
    SffCmdModeSense10(b, 0x2A, buffer, 40);
    SffCmdReadDiscInfo(b, buffer, 34);
    SffCmdSyncCache(b, 1, 0, 0);
    SffCmdSetCdSpeed(b, 706, 706);
    SffCmdVendorF0(b, 0, buffer, 4);
    SffCmdPreventAllow(b, 1);
    mmccdr::SffCmdRezeroUnit(b, 0x40);
    const struct {
        BYTE opcode;
        size_t length;
    } expected[] = {{0x00, 6},  {0x43, 10}, {0x5A, 10}, {0x51, 10}, {0x35, 10},
                    {0xBB, 12}, {0xF0, 10}, {0x1E, 6},  {0x01, 6}};
    ASSERT_EQ(drive.sent.size(), sizeof(expected) / sizeof(expected[0]));
    for (size_t i = 0; i < drive.sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(drive.sent[i][0], expected[i].opcode);
        EXPECT_EQ(drive.sent[i].size(), expected[i].length);
    }
    EXPECT_EQ(drive.sent.back()[5], 0x40);
}

TEST(CdrCommands, ModeSelectSixCarriesItsOneByteLength) {
    FakeDrive drive;
    auto ctx = Drive(&drive, 0);
    Bytes list(68, 0);
    list[3] = 8;
    list[12] = 0x05;
    EXPECT_EQ(SffCmdModeSelect6(&ctx->command, 0x10, list.data(), 68), 0u);
    ASSERT_EQ(drive.sent.size(), 1u);
    EXPECT_EQ(drive.sent[0], (Bytes{0x15, 0x10, 0, 0, 68, 0}));
    EXPECT_EQ(drive.outs[0], list);
}

TEST(CdrCommands, BlockSizeOfTypeThirtyFourGoesThroughTheTenByteSelect) {
    FakeDrive drive;
    auto ctx = Drive(&drive, 34);
    ctx->command.blockSize = 2352;
    EXPECT_EQ(DrvMMCSetIOBlockSize(ctx.get(), 2048), 0u);
    ASSERT_EQ(drive.sent.size(), 2u);
    EXPECT_EQ(drive.sent[0][0], 0x5A);
    EXPECT_EQ(drive.sent[0][2], 0x05);
    EXPECT_EQ(plat::GetBe16(&drive.sent[0][7]), 20u);
    EXPECT_EQ(drive.sent[1], (Bytes{0x55, 0x10, 0, 0, 0, 0, 0, 0, 16, 0}));
    EXPECT_EQ(drive.outs[1], (Bytes{0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x08, 0x00}));
    EXPECT_EQ(ctx->command.blockSize, 2048);
}

TEST(CdrCommands, TenByteSelectWithoutABufferFailsAndSendsNothing) {
    FakeDrive drive;
    auto ctx = Drive(&drive, 34);
    g_failBuffers = true;
    const DWORD rc = DrvMMCSetIOBlockSize(ctx.get(), 2352);
    g_failBuffers = false;
    EXPECT_EQ(rc, kSffErrNoMemory);
    EXPECT_TRUE(drive.sent.empty());
    EXPECT_EQ(ctx->command.blockSize, 2048);
}

TEST(CdrCommands, BlockSizeByDriveType) {
    // The usual drive: a 12-byte list with MODE SELECT(6); the size is kept on success only.
    FakeDrive drive;
    auto ctx = Drive(&drive, 0);
    EXPECT_EQ(DrvMMCSetIOBlockSize(ctx.get(), 2352), 0u);
    ASSERT_EQ(drive.sent.size(), 1u);
    EXPECT_EQ(drive.sent[0], (Bytes{0x15, 0x10, 0, 0, 12, 0}));
    EXPECT_EQ(drive.outs[0], (Bytes{0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x09, 0x30}));
    EXPECT_EQ(ctx->command.blockSize, 2352);
    drive.on[0x15] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 5, 0x26, 0); };
    EXPECT_EQ(DrvMMCSetIOBlockSize(ctx.get(), 2336), kSffErrCheckCondition);
    EXPECT_EQ(ctx->command.blockSize, 2352);

    // Types 12, 18, 25 and 26 take the size without a command; block transfers use it at once.
    for (DWORD type : {12u, 18u, 25u, 26u}) {
        FakeDrive quiet;
        auto c = Drive(&quiet, type, "CD-RW  CRX140S");
        EXPECT_EQ(DrvMMCSetIOBlockSize(c.get(), 2352), 0u);
        EXPECT_TRUE(quiet.sent.empty());
        BYTE data[2352 * 2];
        SffCmdRead10(&c->command, 0, 2, data);
        EXPECT_EQ(c->command.byteCount, 2352u * 2);
    }
}

TEST(CdrCommands, BlockSizeReadByPeripheralDeviceType) {
    const struct {
        BYTE deviceType;
        BYTE opcode;  // 0: nothing sent
        WORD size;
    } cases[] = {{0, 0x25, 512}, {7, 0x25, 512}, {4, 0x1A, 2352}, {5, 0x1A, 2352}, {3, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.deviceType));
        FakeDrive drive;
        drive.on[0x25] = [](SffCommandBlock*, BYTE* data, DWORD length) {
            return Answer(data, length, Bytes{0, 0, 0x10, 0, 0, 0, 0x02, 0x00});
        };
        drive.on[0x1A] = [](SffCommandBlock*, BYTE* data, DWORD length) {
            Bytes reply(20, 0);
            reply[3] = 8;
            reply[10] = 0x09;
            reply[11] = 0x30;
            return Answer(data, length, reply);
        };
        auto ctx = Drive(&drive, 0);
        ctx->command.deviceBytes[1] = c.deviceType;
        WORD size = 77;
        EXPECT_EQ(DrvMMCGetIOBlockSize(ctx.get(), &size), 0u);
        EXPECT_EQ(size, c.size);
        if (c.opcode) {
            ASSERT_EQ(drive.sent.size(), 1u);
            EXPECT_EQ(drive.sent[0][0], c.opcode);
            EXPECT_EQ(ctx->command.blockSize, c.size);
        } else {
            EXPECT_TRUE(drive.sent.empty());
            EXPECT_EQ(ctx->command.blockSize, 2048);
        }
    }
    FakeDrive failing;
    failing.on[0x1A] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 2, 0x3A, 0); };
    auto ctx = Drive(&failing, 0);
    ctx->command.deviceBytes[1] = 5;
    WORD size = 77;
    EXPECT_EQ(DrvMMCGetIOBlockSize(ctx.get(), &size), kSffErrCheckCondition);
    EXPECT_EQ(size, 0);

    // A block length beyond 16 bits is no block size (0xFFFFFF would become 65535): refused
    // with 1001, the size 0 and the current block size kept.
    for (BYTE deviceType : {0, 5}) {
        SCOPED_TRACE(static_cast<int>(deviceType));
        FakeDrive wide;
        const auto all = [](SffCommandBlock*, BYTE* data, DWORD length) {
            return Answer(data, length, Bytes(20, 0xFF));
        };
        wide.on[0x25] = all;
        wide.on[0x1A] = all;
        auto c = Drive(&wide, 0);
        c->command.deviceBytes[1] = deviceType;
        size = 77;
        EXPECT_EQ(DrvMMCGetIOBlockSize(c.get(), &size), 1001u);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(c->command.blockSize, 2048);
    }
}

// Vendor page 30h as a drive answers MODE SENSE(6) (28 bytes, page at byte 12).
Bytes Page30(BYTE byte14, BYTE byte15, WORD links = 0) {
    Bytes p(28, 0);
    p[0] = 27;
    p[1] = 0x05;
    p[3] = 8;
    p[4] = 0xAA;
    p[12] = 0xB0;
    p[13] = 16;
    p[14] = byte14;
    p[15] = byte15;
    p[16] = static_cast<BYTE>(links >> 8);
    p[17] = static_cast<BYTE>(links);
    for (int i = 18; i < 28; ++i) p[i] = 0x5A;
    return p;
}

TEST(CdrSettings, OpcValueWrittenToPageThirtyOnDrivesWithIt) {
    const struct {
        DWORD type;  // capability bit 1000000h: the type-26 writers with "20J"
        const char* product;
        DWORD opc;
        BYTE byte14, byte15;
        bool writes;
        BYTE newByte15;
    } cases[] = {
        {26, "CRWD-RX20J", 1, 0x20, 0x21, true, 0x01},
        {26, "CRWD-RX20J", 0, 0x20, 0x01, true, 0x21},
        {26, "CRWD-RX20J", 0, 0x00, 0x01, true, 0x01},  // the drive has no OPC bit
        {26, "CD-R/RW MP7122SE", 0, 0x20, 0x00, false, 0},
        {28, "", 1, 0x20, 0x00, false, 0},
        {0, "", 1, 0x20, 0x00, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " opc " << c.opc);
        FakeDrive drive;
        drive.on[0x1A] = [c](SffCommandBlock*, BYTE* data, DWORD length) {
            return Answer(data, length, Page30(c.byte14, c.byte15));
        };
        auto ctx = Drive(&drive, c.type, c.product);
        EXPECT_EQ(DrvMMCSetCDSpeedOPC(ctx.get(), c.opc), 0u);
        EXPECT_EQ(ctx->opcSetting, c.opc);
        if (!c.writes) {
            EXPECT_TRUE(drive.sent.empty());
            continue;
        }
        ASSERT_EQ(drive.sent.size(), 2u);
        EXPECT_EQ(drive.sent[0], (Bytes{0x1A, 0, 0x30, 0, 28, 0}));
        EXPECT_EQ(drive.sent[1], (Bytes{0x15, 0x10, 0, 0, 28, 0}));
        Bytes expected = Page30(c.byte14, c.newByte15);
        expected[0] = expected[1] = 0;
        expected[4] = 0;
        expected[12] = 0x30;
        expected[13] = 14;
        for (int i = 18; i < 28; ++i) expected[i] = 0;
        EXPECT_EQ(drive.outs[1], expected);
    }
}

TEST(CdrSettings, LinkModeSetsTheCounterFlagsAndTheProtectionBit) {
    FakeDrive drive;
    drive.on[0x1A] = [](SffCommandBlock*, BYTE* data, DWORD length) {
        return Answer(data, length, Page30(0x20, 0x20));
    };
    auto ctx = Drive(&drive, 26, "CRWD-RX20J");
    ctx->opcSetting = 1;
    EXPECT_EQ(mmccdr::SffSetLinkMode(ctx.get(), 1, 1), 0u);
    EXPECT_EQ(ctx->linkCounter, 0xC0000000u);
    ASSERT_EQ(drive.OutOf(0x15).size(), 1u);
    EXPECT_EQ(drive.OutOf(0x15)[0][15], 0x01);  // protection on, OPC bit cleared for a value
    drive.on[0x15] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 5, 0x26, 0); };
    auto other = Drive(&drive, 28);
    EXPECT_EQ(mmccdr::SffSetLinkMode(other.get(), 0, 1), kSffErrCheckCondition);
    EXPECT_EQ(other->linkCounter, 0x40000000u);
}

TEST(CdrSettings, LinkCounterAfterTracksAndSessions) {
    using mmccdr::LinkEvent;
    const struct {
        DWORD type;
        const char* product;
        LinkEvent event;
        DWORD before, after;
        BYTE opcode;  // 0: nothing sent
    } cases[] = {
        {23, "CRD-BP4", LinkEvent::Track, 5, 5 + 0x0102, 0xF0},
        {23, "CRD-BP4", LinkEvent::DaoSession, 5, 5 + 0x0102, 0xF0},
        {23, "CRD-BP4", LinkEvent::TaoSession, 5, 5, 0},
        {23, "CRD-BP3", LinkEvent::Track, 5, 5, 0},  // capability bit 10000h missing
        {26, "CRWD-RX20J", LinkEvent::TaoSession, 5, 5 + 0x0304, 0x1A},
        {26, "CRWD-RX20J", LinkEvent::Track, 5, 5, 0},
        {28, "", LinkEvent::DaoSession, 0x12345, 0xC0000304, 0x1A},
        {29, "", LinkEvent::TaoSession, 5, 5, 0},
        {0, "", LinkEvent::DaoSession, 5, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.type << " " << c.product << " " << static_cast<int>(c.event));
        FakeDrive drive;
        drive.on[0xF0] = [](SffCommandBlock*, BYTE* data, DWORD length) {
            return Answer(data, length, Bytes{0, 2, 0x01, 0x02});
        };
        drive.on[0x1A] = [](SffCommandBlock*, BYTE* data, DWORD length) {
            return Answer(data, length, Page30(0, 0, 0x0304));
        };
        auto ctx = Drive(&drive, c.type, c.product);
        ctx->linkCounter = c.before;
        EXPECT_EQ(mmccdr::SffUpdateLinkCounter(ctx.get(), c.event), 0u);
        EXPECT_EQ(ctx->linkCounter, c.after);
        if (c.opcode) {
            ASSERT_EQ(drive.sent.size(), 1u);
            EXPECT_EQ(drive.sent[0][0], c.opcode);
        } else {
            EXPECT_TRUE(drive.sent.empty());
        }
    }
    // A failed read leaves the counter.
    FakeDrive failing;
    failing.on[0xF0] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 5, 0x20, 0); };
    auto ctx = Drive(&failing, 29);
    ctx->linkCounter = 9;
    EXPECT_EQ(mmccdr::SffUpdateLinkCounter(ctx.get(), LinkEvent::Track), 0u);
    EXPECT_EQ(ctx->linkCounter, 9u);
}

TEST(CdrSettings, VariRecOnWriteOnceMediaOnly) {
    const struct {
        bool rewritable;
        DWORD on;
        LONG value;
        int power;  // -1: nothing sent
    } cases[] = {{false, 1, 1, 0x01},  {false, 1, 2, 0x02}, {false, 1, -1, 0x81},
                 {false, 1, -2, 0x82}, {false, 1, 3, 0x00}, {false, 0, 1, -1},
                 {true, 1, 1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        FakeDrive drive;
        drive.on[0x51] = [c](SffCommandBlock*, BYTE* data, DWORD length) {
            Bytes info(34, 0);
            info[2] = c.rewritable ? 0x10 : 0;
            return Answer(data, length, info);
        };
        auto ctx = Drive(&drive, 33);
        DrvSFFSetVariRec(ctx.get(), c.on, static_cast<DWORD>(c.value));
        EXPECT_EQ(mmccdr::SffApplyVariRec(ctx.get()), 0u);
        const auto e9 = drive.Of(0xE9);
        if (c.power < 0) {
            EXPECT_TRUE(e9.empty());
            continue;
        }
        ASSERT_EQ(e9.size(), 1u);
        EXPECT_EQ(e9[0].size(), 12u);
        EXPECT_EQ(e9[0][3], 1);
        EXPECT_EQ(e9[0][4], c.power);
    }
}

TEST(CdrSettings, SmallAnswersByDriveType) {
    const struct {
        DWORD type;
        DWORD image, audioSpeed;
    } cases[] = {{21, 0, 0},  {33, 0, 0}, {26, 1, 0}, {28, 2, 0},
                 {32, 2, 41}, {0, 3, 0},  {35, 3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto ctx = Drive(nullptr, c.type);
        EXPECT_EQ(DrvMMCGetBUEFImage(ctx.get()), c.image);
        DWORD speed = 99;
        EXPECT_EQ(DrvMMCAdvAudioMASTERSpeed(ctx.get(), &speed), 0u);
        EXPECT_EQ(speed, c.audioSpeed);
    }
}

TEST(CdrSettings, BufferUnderrunOnlyOnTypeTwentySix) {
    const struct {
        DWORD type, code;
        WORD status, key, asc;
        BYTE valid;
        DWORD flag;
    } cases[] = {
        {26, kSffErrCheckCondition, 2, 5, 0x10, 1, 1},
        {26, kSffErrCheckCondition, 2, 0x0B, 0x10, 1, 1},
        {26, kSffErrCheckCondition, 2, 3, 0x10, 1, 0},
        {26, kSffErrCheckCondition, 2, 5, 0x10, 0, 0},
        {26, kSffErrHostAdapter, 2, 5, 0x10, 1, 0},
        {14, kSffErrCheckCondition, 2, 5, 0x10, 1, 0},
    };
    for (const auto& c : cases) {
        auto ctx = Drive(nullptr, c.type);
        SffErrorRecord r{};
        r.code = c.code;
        r.status = c.status;
        r.senseKey = c.key;
        r.asc = c.asc;
        r.senseValid = c.valid;
        DWORD flag = 7;
        EXPECT_EQ(DrvMMCIsBufferUnderRun(ctx.get(), &r, &flag), 0u);
        EXPECT_EQ(flag, c.flag);
    }
}

TEST(CdrSettings, CapabilityPageCopiedFromItsFirstByte) {
    FakeDrive drive;
    drive.on[0x1A] = [](SffCommandBlock*, BYTE* data, DWORD length) {
        Bytes reply(34, 0);
        for (int i = 0; i < 34; ++i) reply[i] = static_cast<BYTE>(i);
        return Answer(data, length, reply);
    };
    auto ctx = Drive(&drive, 0);
    for (DWORD asked : {10u, 22u, 23u, 40u}) {
        BYTE out[64];
        std::memset(out, 0xEE, sizeof(out));
        EXPECT_EQ(DrvMMCGetCapability(ctx.get(), asked, out), 0u);
        const DWORD copied = asked < 23 ? asked : 22;
        for (DWORD i = 0; i < copied; ++i) EXPECT_EQ(out[i], 12 + i);
        EXPECT_EQ(out[copied], 0xEE);
    }
    EXPECT_EQ(drive.sent[0], (Bytes{0x1A, 0, 0x2A, 0, 34, 0}));
}

}  // namespace

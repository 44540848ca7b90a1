// The command layer: the bytes each builder sends, the per-drive 6-byte forms and MODE
// conversions, the READ TOC retry, and the byte and string helpers.
#include <gtest/gtest.h>

#include <functional>

#include "drivers/mmc/tests/test_support.h"

using namespace mmctest;

namespace {

// One row of the table. sixByte goes into the block's sixByteForms before the call, cdb is the
// exact text Hex must give, so its length is checked as well, and byteCount is compared only when
// direction is not 0.
struct BuilderCase {
    const char* name;
    std::function<DWORD(SffCommandBlock*)> call;
    bool sixByte;
    const char* cdb;
    DWORD direction;
    DWORD byteCount;
};

// At namespace scope so that the lambdas can name it without a capture. The largest transfer in
// the table is 3 blocks of 2048, or 6144 bytes, which fits.
BYTE g_buffer[8192];

// With sixByteForms set, TEST UNIT READY shrinks from 12 bytes to 6 and READ(10) is sent as 10,
// while WRITE(12) keeps its 12. Lengths are derived per command: GET PERFORMANCE for 4 descriptors
// expects 4 x 16 + 8 = 72 bytes, and WRITE BUFFER of 4096 bytes carries 4096 / 2048 = 2 in its
// length field.
TEST(SffBuilders, SendTheCommandBytesOfTheirRow) {
    const BuilderCase cases[] = {
        {"TEST UNIT READY, packet form", SffCmdTestUnitReady, false, "00 00 00 00 00 00 00 00 00 00 00 00", 0, 0},
        {"TEST UNIT READY, 6-byte form", SffCmdTestUnitReady, true, "00 00 00 00 00 00", 0, 0},
        {"START STOP UNIT eject", [](SffCommandBlock* b) { return SffCmdStartStopUnit(b, 1, 2); }, true,
         "1B 01 00 00 02 00", 0, 0},
        {"READ(10), 10-byte form, blocks",
         [](SffCommandBlock* b) { return SffCmdRead10(b, 0x00012345, 3, g_buffer); }, true,
         "28 00 00 01 23 45 00 00 03 00", kSffDirIn, 3 * 2048},
        {"READ DISC INFORMATION packet form",
         [](SffCommandBlock* b) { return SffCmdReadDiscInfo(b, g_buffer, 34); }, false,
         "51 00 00 00 00 00 00 00 22 00 00 00", kSffDirIn, 34},
        {"READ TRACK INFORMATION",
         [](SffCommandBlock* b) { return SffCmdReadTrackInfo(b, 1, 0x0102, g_buffer, 36); }, false,
         "52 01 00 00 01 02 00 00 24 00 00 00", kSffDirIn, 36},
        {"WRITE(12) stays 12", [](SffCommandBlock* b) { return SffCmdWrite12(b, 0x08, 0x10, 3, g_buffer); },
         true, "AA 08 00 00 00 10 00 00 00 03 00 00", kSffDirOut, 3 * 2048},
        {"WRITE BUFFER without data", [](SffCommandBlock* b) { return SffCmdWriteBuffer(b, 7, 1, 0x10, nullptr, 0); },
         false, "3B 07 01 00 00 10 00 00 00 00", 0, 0},
        {"WRITE BUFFER of 4096 bytes counts 2048-byte units",
         [](SffCommandBlock* b) { return SffCmdWriteBuffer(b, 7, 1, 0, g_buffer, 4096); }, false,
         "3B 07 01 00 00 00 00 00 02 00", kSffDirOut, 4096},
        {"SET CD SPEED CAV flag 0 sets byte 11 bit 7",
         [](SffCommandBlock* b) { return SffCmdSetCdSpeedCav(b, 0xFFFF, 706, 0); }, false,
         "BB 00 FF FF 02 C2 00 00 00 00 00 80", 0, 0},
        {"SET CD SPEED CAV flag 1 leaves byte 11",
         [](SffCommandBlock* b) { return SffCmdSetCdSpeedCav(b, 0xFFFF, 706, 1); }, false,
         "BB 00 FF FF 02 C2 00 00 00 00 00 00", 0, 0},
        {"SEND CUE SHEET 24-bit length", [](SffCommandBlock* b) { return SffCmdSendCueSheet(b, g_buffer, 0x0120); },
         true, "5D 00 00 00 00 00 00 01 20 00", kSffDirOut, 0x120},
        {"GET PERFORMANCE allocates descriptors x 16 + 8",
         [](SffCommandBlock* b) { return SffCmdGetPerformance(b, 0x10, 0, 4, 0, g_buffer); }, false,
         "AC 10 00 00 00 00 00 00 00 04 00 00", kSffDirIn, 72},
        {"FORMAT UNIT default list", SffCmdFormatUnitDefault, false, "04 01 80 00 00 00 00 00 00 00 00 00",
         kSffDirOut, 12},
        {"READ DISC STRUCTURE", [](SffCommandBlock* b) { return SffCmdReadDiscStructure(b, 0, 1, 0x20, 0x40, g_buffer, 8); },
         false, "AD 00 00 00 00 00 01 20 00 08 40 00", kSffDirIn, 8},
        {"vendor F6 mode 1 has no data", [](SffCommandBlock* b) { return SffCmdVendorF6(b, 1, g_buffer, 8); }, false,
         "F6 01 83 00 00 00 00 00 00 00 00 00", 0, 0},
        {"vendor E9 set", [](SffCommandBlock* b) { return SffCmdVendorE9Set(b, 3, 4, g_buffer, 0x10); }, false,
         "E9 10 12 03 04 00 00 00 00 00 10 00", kSffDirIn, 0x10},
        {"SYNCHRONIZE CACHE immediate", [](SffCommandBlock* b) { return SffCmdSyncCache(b, 1, 0, 0); }, false,
         "35 02 00 00 00 00 00 00 00 00 00 00", 0, 0},
    };
    for (const BuilderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new transport and context for each row, so sent holds this row's command alone and no
        // form flag carries over.
        RecordingTransport t;
        auto ctx = NewContext(&t);
        // The block-counted builders multiply by this: 3 blocks must give a byte count of 6144. It
        // has to be set before the call.
        ctx->command.blockSize = 2048;
        ctx->command.sixByteForms = c.sixByte;
        EXPECT_EQ(c.call(&ctx->command), 0u);
        // ASSERT rather than EXPECT, because the lines below index sent[0].
        ASSERT_EQ(t.sent.size(), 1u);
        EXPECT_EQ(Hex(t.sent[0].cdb), c.cdb);
        EXPECT_EQ(t.sent[0].direction, c.direction);
        if (c.direction) {
            EXPECT_EQ(t.sent[0].byteCount, c.byteCount);
        }
    }
}

// The first try carries the format twice, in byte 2 and in the top two bits of byte 9: format 2
// gives 02 and 2 << 6 = 80h. The retry clears byte 2 and keeps byte 9, and its success is the
// result of the call.
TEST(SffBuilders, ReadTocRetriesWithTheFormatOnlyInByte9) {
    BYTE toc[12] = {};
    RecordingTransport t;
    auto ctx = NewContext(&t);
    // One scripted result per command, in order: the first try is refused and the second succeeds.
    t.results = {kSffErrCheckCondition, 0};
    EXPECT_EQ(SffCmdReadToc(&ctx->command, 0x02, 2, 1, toc, sizeof(toc)), 0u);
    ASSERT_EQ(t.sent.size(), 2u);
    EXPECT_EQ(Hex(t.sent[0].cdb), "43 02 02 00 00 00 01 00 0C 80 00 00");
    EXPECT_EQ(Hex(t.sent[1].cdb), "43 02 00 00 00 00 01 00 0C 80 00 00");

    // A format that byte 9 cannot carry (here the ATIP) is asked again with byte 2.
    t.sent.clear();
    t.results = {kSffErrCheckCondition, 0};
    // Format 4 needs a third bit: 4 << 6 is 100h, which leaves nothing in byte 9. A retry with
    // byte 2 cleared would ask for format 0 instead.
    EXPECT_EQ(SffCmdReadToc(&ctx->command, 0, 4, 0, toc, sizeof(toc)), 0u);
    ASSERT_EQ(t.sent.size(), 2u);
    EXPECT_EQ(t.sent[1].cdb[2], 4);

    // Both tries fail: the first try's error.
    t.sent.clear();
    // Two different errors, so the check can tell which try's error is returned.
    t.results = {kSffErrCheckCondition, kSffErrHostAdapter};
    EXPECT_EQ(SffCmdReadToc(&ctx->command, 0, 0, 0, toc, sizeof(toc)), kSffErrCheckCondition);
    EXPECT_EQ(t.sent.size(), 2u);
}

TEST(SffBuilders, RawCommandCopiesTheCallersBlockAndRefusesOversizedOnes) {
    RecordingTransport t;
    auto ctx = NewContext(&t);
    BYTE inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    BYTE reply[36];
    EXPECT_EQ(DrvSFFCommand(ctx.get(), inquiry, 6, kSffDirIn, reply, sizeof(reply)), 0u);
    ASSERT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(Hex(t.sent[0].cdb), "12 00 00 00 24 00");
    EXPECT_EQ(t.sent[0].byteCount, 36u);

    // The three calls below are refused for different reasons: a 16-byte block, a null block, and
    // a data direction with 36 bytes but no buffer.
    BYTE big[16] = {0x88};
    EXPECT_EQ(DrvSFFCommand(ctx.get(), big, 16, kSffDirIn, reply, sizeof(reply)), kSffErrHostAdapter);
    EXPECT_EQ(DrvSFFCommand(ctx.get(), nullptr, 6, kSffDirNone, nullptr, 0), kSffErrHostAdapter);
    EXPECT_EQ(DrvSFFCommand(ctx.get(), inquiry, 6, kSffDirIn, nullptr, 36), kSffErrHostAdapter);
    // Still the one INQUIRY from above: the refused calls end before anything reaches the
    // transport.
    EXPECT_EQ(t.sent.size(), 1u);
}

TEST(SffBuilders, ABlockWithoutTransportFailsInsteadOfCrashing) {
    auto ctx = NewContext(nullptr);
    EXPECT_EQ(SffCmdTestUnitReady(&ctx->command), kSffErrHostAdapter);
}

// The first try sets bit 3 of byte 1, which asks the drive to leave out block descriptors. When
// that is refused, the same request goes again with the bit clear; page 2Ah and length 28h (40)
// stay.
TEST(SffModeConversion, ModeSense10OnAPacketTransportRetriesWithBlockDescriptors) {
    RecordingTransport t;
    auto ctx = NewContext(&t);
    BYTE page[40];
    t.results = {kSffErrCheckCondition, 0};
    EXPECT_EQ(SffCmdModeSense10(&ctx->command, 0x2A, page, sizeof(page)), 0u);
    ASSERT_EQ(t.sent.size(), 2u);
    EXPECT_EQ(Hex(t.sent[0].cdb), "5A 08 2A 00 00 00 00 00 28 00 00 00");
    EXPECT_EQ(Hex(t.sent[1].cdb), "5A 00 2A 00 00 00 00 00 28 00 00 00");
}

// The 6-byte reply has a 4-byte header and an 8-byte descriptor before the page, 12 bytes against
// the 8 of the 10-byte header. So a 14-byte request asks the drive for 18 (12h), the descriptor is
// dropped, and the page moves from offset 12 to offset 8. The length byte 1Bh comes back as the
// word 001Fh, 4 higher.
TEST(SffModeConversion, ModeSense10OnASixByteTransportGivesThe10ByteLayout) {
    RecordingTransport t;
    auto ctx = NewContext(&t);
    ctx->command.sixByteForms = 1;
    // 6-byte reply: header (data length 0x1B), block descriptor, then page 05h.
    Bytes reply = {0x1B, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x08, 0, 0x05, 0x32, 0x41, 0x42, 0x43, 0x44};
    t.replies = {reply};
    BYTE page[14];
    // The fill shows that the zero bytes of the header are really written and not left over.
    std::memset(page, 0xEE, sizeof(page));
    EXPECT_EQ(SffCmdModeSense10(&ctx->command, 0x05, page, sizeof(page)), 0u);
    ASSERT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(Hex(t.sent[0].cdb), "1A 00 05 00 12 00");  // length + 4
    EXPECT_EQ(Hex(Bytes(page, page + 14)), "00 1F 00 00 00 00 00 00 05 32 41 42 43 44");

    // A caller buffer of 8 bytes or fewer gets the header only.
    t.sent.clear();
    t.replies = {reply};
    BYTE header[8];
    std::memset(header, 0xEE, sizeof(header));
    EXPECT_EQ(SffCmdModeSense10(&ctx->command, 0x05, header, sizeof(header)), 0u);
    EXPECT_EQ(Hex(Bytes(header, header + 8)), "00 1F 00 00 00 00 00 00");
}

// The 8-byte header of the caller's list becomes a 4-byte header and an 8-byte descriptor, so the
// page starts at offset 12. Page 05h is then padded with zeros to 64 bytes (40h in the command).
// The flag 01h ends up in byte 1 beside 10h, giving 11h.
TEST(SffModeConversion, ModeSelect10OnASixByteTransportSendsTheWriteParametersPageAs64Bytes) {
    RecordingTransport t;
    auto ctx = NewContext(&t);
    ctx->command.sixByteForms = 1;
    BYTE list[8 + 4] = {0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x32, 0x01, 0x04};
    EXPECT_EQ(SffCmdModeSelect10(&ctx->command, 0x01, list, sizeof(list)), 0u);
    ASSERT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(Hex(t.sent[0].cdb), "15 11 00 00 40 00");
    ASSERT_EQ(t.sent[0].dataOut.size(), 64u);
    Bytes expect(64, 0);
    // The descriptor length. The block size follows in bytes 9 to 11, high byte first, so 2048
    // puts 08h into byte 10.
    expect[3] = 0x08;
    expect[10] = 0x08;  // block size 0 is sent as 2048
    expect[12] = 0x05;
    expect[13] = 0x32;
    expect[14] = 0x01;
    expect[15] = 0x04;
    EXPECT_EQ(Hex(t.sent[0].dataOut), Hex(expect));

    // Another page goes at its own length, with the block size of the drive.
    t.sent.clear();
    // 2352 is 0930h, the last two descriptor bytes below. The list is 4 + 8 + 4 = 16 bytes, hence
    // 10h in the command.
    ctx->command.blockSize = 2352;
    BYTE other[8 + 4] = {0, 0, 0, 0, 0, 0, 0, 0, 0x2A, 0x02, 0xAA, 0xBB};
    EXPECT_EQ(SffCmdModeSelect10(&ctx->command, 0, other, sizeof(other)), 0u);
    EXPECT_EQ(Hex(t.sent[0].cdb), "15 10 00 00 10 00");
    EXPECT_EQ(Hex(t.sent[0].dataOut), "00 00 00 08 00 00 00 00 00 00 09 30 2A 02 AA BB");

    // The packet form carries the caller's list as it is.
    t.sent.clear();
    ctx->command.sixByteForms = 0;
    EXPECT_EQ(SffCmdModeSelect10(&ctx->command, 0, other, sizeof(other)), 0u);
    EXPECT_EQ(Hex(t.sent[0].cdb), "55 10 00 00 00 00 00 00 0C 00 00 00");
    EXPECT_EQ(t.sent[0].dataOut.size(), sizeof(other));
}

// The packet form only stores the size for later commands, and the getter reads it back. The
// 6-byte form also sends a MODE SELECT of 12 bytes, a header and a descriptor without a page.
TEST(SffModeConversion, SetBlockSizeSendsADescriptorOnlyOnSixByteTransports) {
    RecordingTransport t;
    auto ctx = NewContext(&t);
    EXPECT_EQ(DrvSFFSetIOBlockSize(ctx.get(), 2352), 0u);
    EXPECT_TRUE(t.sent.empty());
    WORD size = 0;
    DrvSFFGetIOBlockSize(ctx.get(), &size);
    EXPECT_EQ(size, 2352);

    ctx->command.sixByteForms = 1;
    t.results = {kSffErrCheckCondition};
    EXPECT_EQ(DrvSFFSetIOBlockSize(ctx.get(), 2048), 0u);  // answers 0 even when the drive refuses
    ASSERT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(Hex(t.sent[0].cdb), "15 00 00 00 0C 00");
    EXPECT_EQ(Hex(t.sent[0].dataOut), "00 00 00 08 00 00 00 00 00 00 08 00");
}

// 31C3h is the usual check value for polynomial 1021h with a start value of 0; a start of FFFFh
// would give 29B1h. The length is signed, and zero or less returns the start value.
TEST(SffHelpers, Crc16IsCcittFromZero) {
    const BYTE text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(SffCrc16(text, 9), 0x31C3);
    EXPECT_EQ(SffCrc16(text, 0), 0);
    EXPECT_EQ(SffCrc16(text, -3), 0);
}

// SffPercent takes the total first, then the part done. It rounds down, so 999 of 1000 is 99, but
// work that has begun shows at least 1, as with 1 of 1000. A total of 0 gives 100 with nothing
// done and 1 otherwise.
TEST(SffHelpers, PercentAndStringRoutines) {
    EXPECT_EQ(SffPercent(0, 0), 100u);
    EXPECT_EQ(SffPercent(5, 0), 0u);
    EXPECT_EQ(SffPercent(0, 5), 1u);
    EXPECT_EQ(SffPercent(1000, 1), 1u);
    EXPECT_EQ(SffPercent(1000, 999), 99u);
    EXPECT_EQ(SffPercent(7, 7), 100u);
    EXPECT_EQ(SffPercent(4, 1), 25u);

    // A trailing blank in the first string does not prevent a match, but a first string that ends
    // too early does.
    EXPECT_TRUE(SffStrMatch("DVD RW AD-5190A ", "DVD RW AD-5190A", 0));
    EXPECT_FALSE(SffStrMatch("DVD RW AD-519", "DVD RW AD-5190A", 0));
    EXPECT_FALSE(SffStrMatch("", "DVD", 0));
    EXPECT_TRUE(SffStrMatch("", "", 0));
    EXPECT_TRUE(SffStrMatch("AB", "ABXX", 2));
    // The count shortens the second string, not the first: CD is left over after AB, so equal
    // first characters are not enough.
    EXPECT_FALSE(SffStrMatch("ABCD", "ABXX", 2));

    char buffer[8];
    std::memset(buffer, 'x', sizeof(buffer));
    // A source longer than n is cut and terminated at buffer[n], so the target needs n + 1 bytes:
    // here 3 characters and a zero in buffer[3].
    SffStrCopyN(buffer, "abcdef", 3);
    EXPECT_EQ(std::string(buffer, 4), std::string("abc\0", 4));
    std::memset(buffer, 'x', sizeof(buffer));
    SffStrCopyN(buffer, "abc", 3);
    EXPECT_EQ(buffer[3], 'x');  // exactly n characters: no terminator
    SffStrCopyN(buffer, "ab", 3);
    EXPECT_STREQ(buffer, "ab");
}

}  // namespace

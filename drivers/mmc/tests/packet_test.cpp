// Fixed-packet writing and reserved tracks on scripted drives: the write parameters page,
// the fixed-packet track of a disc, the format size, the packet checks, and the bounded waits.
#include <gtest/gtest.h>

#include "drivers/mmc/core/sff_packet.h"
#include "drivers/mmc/tests/test_support.h"
#include "platform/base/byteorder.h"

namespace mmctest {
namespace {

// Installed as the sleep hook, this makes the driver's waits return at once, so tests of long
// polling loops count the rounds without spending the time.
void NoSleep(DWORD) {}

// Track information of one track: byte 6 (packet bits, data mode), start, packet size, size.
Bytes TrackInfo(BYTE byte6, DWORD start, DWORD packet, DWORD size) {
    Bytes ti(36, 0);
    ti[6] = byte6;
    plat::PutBe32(&ti[8], start);
    plat::PutBe32(&ti[20], packet);
    plat::PutBe32(&ti[24], size);
    return ti;
}

// A disc of tracks given by their track-information byte 6; the last session complete.
void Tracks(FakeDrive& drive, std::vector<BYTE> byte6) {
    // Tracks count from 1, so the number of bytes given is also the number of the last track. The
    // list must fit in one byte.
    const BYTE n = static_cast<BYTE>(byte6.size());
    drive.on[0x51] = [n](SffCommandBlock*, BYTE* d, DWORD len) { return Answer(d, len, {0, 32, 0x0E, 1, 1, 1, n}); };
    drive.on[0x52] = [byte6](SffCommandBlock* b, BYTE* d, DWORD len) {
        // The track number is read from bytes 2 to 5 of the command and used as a 1-based index,
        // so the code under test may ask only for tracks 1 to n. The start follows from it: track
        // 2 starts at 2000.
        const DWORD track = plat::GetBe32(b->cdb + 2);
        return Answer(d, len, TrackInfo(byte6[track - 1], track * 1000, 32, 640));
    };
}

TEST(FixedPacket, PageSetUpAndTrackInformation) {
    FakeDrive drive;
    Tracks(drive, {0x01, 0x32});  // track 2: packet, fixed packet, Mode 2
    drive.on[0x5A] = [](SffCommandBlock*, BYTE* d, DWORD n) {
        // The filler is deliberately not zero: bytes expected to be 0 further down, such as p[16]
        // or p[30], can only be so because the driver cleared them.
        Bytes page(80, 0xAA);
        page[0] = 0;
        // The length field does not count its own two bytes, so 69 means 71 in all; the driver
        // rounds this down to the even 70 for the second read.
        page[1] = 69;  // 71 bytes: read again with 70
        page[8] = 0x05;
        return Answer(d, n, page);
    };
    auto ctx = TypedContext(&drive, 0, "CDRW-FP");
    ctx->writeSettings.speedCode = 255;
    ASSERT_EQ(DrvSFFStartSessionFP(ctx.get()), 0u);
    const auto senses = drive.Of(0x5A);
    ASSERT_GE(senses.size(), 2u);
    EXPECT_EQ(plat::GetBe16(&senses[0][7]), 4u) << "the header first";
    EXPECT_EQ(plat::GetBe16(&senses[1][7]), 70u) << "then the whole page, an even length";
    // Of returns the command blocks sent with an opcode, OutOf the data that went out with them.
    const auto selects = drive.OutOf(0x55);
    ASSERT_FALSE(selects.empty());
    const Bytes& list = selects.front();
    ASSERT_EQ(list.size(), 70u);
    // The bytes are joined with OR, so the check fails if a single one of them is not 0. Byte 1
    // held the length 69 when it was read and must not be sent back.
    EXPECT_EQ(list[0] | list[1] | list[3] | list[7], 0) << "mode header cleared";
    // The page begins after the 8-byte mode header, so p[n] is byte n of the page itself.
    const BYTE* p = list.data() + 8;
    EXPECT_EQ(p[2], 0x00) << "packet writing";
    EXPECT_EQ(p[3], 0x25) << "fixed packets, track mode 5";
    // The track mode comes from the low four bits of the track's byte 6: 0x32 gives data mode 2,
    // which DrvSFFGetInfoFP also reports below.
    EXPECT_EQ(p[4], 10) << "Mode 2 Form 1 for a Mode 2 track";
    EXPECT_EQ(p[8], 0x20);
    EXPECT_EQ(plat::GetBe32(p + 10), 32u) << "the track's packet size";
    EXPECT_EQ(p[16] | p[30] | p[32] | p[45] | p[47], 0);
    EXPECT_EQ(ctx->command.blockSize, 2048);

    // 9 is neither of the possible answers, so the 1 below, and the 0 for the second drive, show
    // that the call wrote the flag.
    DWORD fixed = 9;
    SffFixedPacketInfo info{};
    ASSERT_EQ(DrvSFFGetInfoFP(ctx.get(), &fixed, &info), 0u);
    EXPECT_EQ(fixed, 1u);
    EXPECT_EQ(info.trackNumber, 2);
    EXPECT_EQ(info.dataMode, 2);
    EXPECT_EQ(info.trackStart, 2000u);
    EXPECT_EQ(info.packetSize, 32u);
    EXPECT_EQ(info.trackSize, 640u);

    // The last track decides: a fixed-packet track followed by another is not reported.
    FakeDrive other;
    // Track 1 has the packet bits (0x31), but track 2, the last, has none (0x01). The null info
    // pointer shows that a caller who wants only the flag may leave it out when no such track is
    // found.
    Tracks(other, {0x31, 0x01});
    auto ctx2 = TypedContext(&other, 0, "CDRW-FP");
    ASSERT_EQ(DrvSFFGetInfoFP(ctx2.get(), &fixed, nullptr), 0u);
    EXPECT_EQ(fixed, 0u);
}

TEST(FixedPacket, FormatSizeFromCapacitiesOrFreeBlocks) {
    SffSetSleepHook(NoSleep);
    const struct {
        const char* name;
        Bytes capacities;  // READ FORMAT CAPACITIES answer (empty: the command fails)
        // In the first case the answer holds two 8-byte descriptors, and the size must come from
        // the second, 0x0A00, not from the 0x1000 of the first. In the other two it comes from the
        // 1000 free blocks: 800 is 25 packets of 32, where plain rounding down would give 31
        // packets or 992, so a packet is charged more than its 32 data blocks.
        DWORD blocks;      // the size the format asks for
    } cases[] = {
        {"a format descriptor of type 0", {0, 0, 0, 16, 0, 0, 0x10, 0, 0x01, 0, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0}, 0xA00},
        {"no usable descriptor: whole packets of the free blocks", {0, 0, 0, 8, 0, 0, 0x10, 0, 0x01, 0, 0, 0}, 800},
        {"no capacities at all", {}, 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDrive drive;
        // An empty list stands for a refused command, and the format must still succeed by falling
        // back to the free blocks.
        drive.on[0x23] = [&c](SffCommandBlock* b, BYTE* d, DWORD n) {
            return c.capacities.empty() ? SenseAnswer(b, 5, 0x20, 0) : Answer(d, n, c.capacities);
        };
        // 1000 free blocks on the disc.
        drive.on[0x52] = [](SffCommandBlock*, BYTE* d, DWORD n) {
            Bytes ti(36, 0);
            ti[7] = 0x01;
            // 0x03E8 is 1000, stored with the high byte first in bytes 18 and 19.
            ti[19] = 0xE8;
            ti[18] = 0x03;
            return Answer(d, n, ti);
        };
        drive.on[0x51] = [](SffCommandBlock*, BYTE* d, DWORD n) { return Answer(d, n, {0, 32, 0x11, 1, 1, 1, 1}); };
        auto ctx = TypedContext(&drive, 9, "CDRW-9");
        ASSERT_EQ(DrvSFFFormatFP(ctx.get(), 32, 8), 0u);
        const auto formats = drive.OutOf(0x04);
        ASSERT_EQ(formats.size(), 1u);
        EXPECT_EQ(drive.Of(0x04).front()[1], 0x17);
        const Bytes& list = formats.front();
        ASSERT_EQ(list.size(), 16u);
        EXPECT_EQ(list[1], 0x02) << "immediate";
        EXPECT_EQ(list[3], 0x08);
        // The size sits in the last three bytes, high byte first: 0xA00 arrives as 00 0A 00.
        EXPECT_EQ(static_cast<DWORD>(list[13]) << 16 | list[14] << 8 | list[15], c.blocks);
        EXPECT_FALSE(drive.Of(0xA1).empty()) << "minimal blank first";
    }
}

TEST(FixedPacket, WaitsAndRetriesAreBounded) {
    SffSetSleepHook(NoSleep);
    {
        // A format that stays "becoming ready" ends with the failure after the bound.
        FakeDrive drive;
        // The wait polls with command 0x51, so the number of these commands is the number of
        // rounds.
        drive.on[0x51] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 2, 0x04, 0x04); };
        auto ctx = TypedContext(&drive, 9, "CDRW-9");
        EXPECT_EQ(SffFormatForFixedPacket(ctx.get(), 800), static_cast<DWORD>(kSffErrCheckCondition));
        // Only a lower limit is checked: the driver must be patient for more than 100 rounds, but
        // its exact bound may change without breaking this test.
        EXPECT_GT(drive.Of(0x51).size(), 100u);
    }
    {
        // Any other failure ends the wait at once.
        FakeDrive drive;
        drive.on[0x51] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 3, 0x31, 0x00); };
        auto ctx = TypedContext(&drive, 9, "CDRW-9");
        EXPECT_EQ(SffFormatForFixedPacket(ctx.get(), 800), static_cast<DWORD>(kSffErrCheckCondition));
        EXPECT_EQ(drive.Of(0x51).size(), 1u);
    }
    {
        // A write refused with "long write in progress" is retried after the buffer drained,
        // and a drive that never stops refusing ends the retries.
        int refusals = 3;
        FakeDrive drive;
        drive.on[0x2A] = [&refusals](SffCommandBlock* b, BYTE*, DWORD) -> DWORD {
            if (refusals-- > 0) return SenseAnswer(b, 2, 0x04, 0x08);
            return 0;
        };
        drive.on[0x5C] = [](SffCommandBlock*, BYTE* d, DWORD n) {
            // Both sizes in the answer are 0x00100000, so the buffer is empty at the first
            // question and each drain takes exactly one command 0x5C.
            return Answer(d, n, {0, 10, 0, 0, 0, 0x10, 0, 0, 0, 0x10, 0, 0});  // 1 MiB free
        };
        auto ctx = TypedContext(&drive, 0, "CDRW-FP");
        std::vector<BYTE> data(32 * 2048, 1);
        // The write takes its position from here, so the address must be set first. A refused
        // write must not move it: all four attempts go to 6400.
        ASSERT_EQ(DrvSFFSetAddressFP(ctx.get(), 6400), 0u);
        EXPECT_EQ(DrvSFFWriteContinueFP(ctx.get(), 32, data.data()), 0u);
        const auto writes = drive.Of(0x2A);
        ASSERT_EQ(writes.size(), 4u);
        for (const Bytes& w : writes) EXPECT_EQ(plat::GetBe32(&w[2]), 6400u) << "at the packet address";
        EXPECT_EQ(drive.Of(0x5C).size(), 3u) << "one drain before each retry";
        // The count is far beyond what the driver will retry, so the call can end only by its own
        // limit, and it then returns the drive's failure.
        refusals = 1 << 30;
        EXPECT_EQ(DrvSFFWriteContinueFP(ctx.get(), 32, data.data()), static_cast<DWORD>(kSffErrCheckCondition));
    }
}

TEST(FixedPacket, PacketChecksAndPacketLength) {
    {
        // A BD-ROM: nothing further is asked.
        FakeDrive drive;
        drive.on[0x46] = [](SffCommandBlock*, BYTE* d, DWORD n) { return Answer(d, n, {0, 0, 0, 8, 0, 0, 0, 0x40}); };
        auto ctx = TypedContext(&drive, 1, "CDRW-1");
        WORD flag = 9;
        EXPECT_EQ(DrvSFFIsPacket(ctx.get(), &flag), 0u);
        EXPECT_EQ(flag, 0);
        // One command in all: the profile 0x40 settles the answer without any track being read.
        EXPECT_EQ(drive.sent.size(), 1u);
    }
    const struct {
        const char* name;
        DWORD type;
        std::vector<BYTE> byte6;
        WORD flag;
    } byTrack[] = {
        {"incremental track", 1, {0x01, 0x21}, 1},
        {"fixed-packet track", 1, {0x11}, 1},
        {"track at once only", 1, {0x01, 0x01}, 0},
        {"4Fh on type 114", 114, {0x4F}, 1},
    };
    // These types decide by track information, and one packet track is enough: in the first case
    // track 1 has no packet bits and track 2 does.
    for (const auto& c : byTrack) {
        SCOPED_TRACE(c.name);
        FakeDrive drive;
        Tracks(drive, c.byte6);
        auto ctx = TypedContext(&drive, c.type, "CDRW");
        WORD flag = 9;
        EXPECT_EQ(DrvSFFIsPacket(ctx.get(), &flag), 0u);
        EXPECT_EQ(flag, c.flag);
    }
    // Both halves of the byte must match. 0x15 has 1 above and 5 below; 0x14 differs only in the
    // lower half and 0x05 only in the upper, and each must give 0.
    for (const BYTE adrControl : {0x15, 0x14, 0x05}) {
        // Other drives look for a data track recorded incrementally in the PMA.
        SCOPED_TRACE(static_cast<int>(adrControl));
        FakeDrive drive;
        drive.on[0x43] = [adrControl](SffCommandBlock*, BYTE* d, DWORD n) {
            return Answer(d, n, {0, 24, 0, 0, 0, 0x14, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, adrControl, 0, 2});
        };
        auto ctx = TypedContext(&drive, 3, "CDRW-3");
        WORD flag = 9;
        EXPECT_EQ(DrvSFFIsPacket(ctx.get(), &flag), 0u);
        EXPECT_EQ(flag, adrControl == 0x15 ? 1 : 0);
    }
    const struct {
        DWORD type;
        BYTE profile;
        DWORD length;  // 99: left untouched
    } lengths[] = {{128, 0x12, 16}, {128, 0x1B, 32}, {128, 0x2B, 32}, {157, 0x2B, 16},
                   {128, 0x15, 32}, {128, 0x14, 99}, {3, 0x12, 99}};
    // Profile 0x2B gives 32 on type 128 but 16 on type 157, so the profile alone does not decide.
    // The call returns 0 even where it leaves the length untouched, so a caller has to preset the
    // variable to notice that.
    for (const auto& c : lengths) {
        SCOPED_TRACE(std::to_string(c.type) + " profile " + std::to_string(c.profile));
        FakeDrive drive;
        drive.on[0x46] = [&c](SffCommandBlock*, BYTE* d, DWORD n) {
            return Answer(d, n, {0, 0, 0, 8, 0, 0, 0, c.profile});
        };
        auto ctx = TypedContext(&drive, c.type, "DVDRW");
        DWORD length = 99;
        EXPECT_EQ(DrvSFFGetFixWriteLen(ctx.get(), &length), 0u);
        EXPECT_EQ(length, c.length);
    }
}

TEST(ReservedTrack, PageThenReserveThenTrackAtOnce) {
    FakeDrive drive;
    drive.on[0x5A] = [](SffCommandBlock*, BYTE* d, DWORD n) {
        // As above, the filler is not zero, so the zeros expected at page bytes 9, 16 and 30 prove
        // that the driver cleared them.
        Bytes page(64, 0x55);
        page[8] = 0x05;
        return Answer(d, n, page);
    };
    auto ctx = TypedContext(&drive, 30, "CDRW-30");
    ASSERT_EQ(DrvSFFReserveTrack(ctx.get(), 4500), 0u);
    ASSERT_EQ(drive.Of(0x5A).size(), 1u);
    EXPECT_EQ(plat::GetBe16(&drive.Of(0x5A)[0][7]), 64u) << "type 30 reads 64 bytes";
    // This takes the first page sent, the one for the reservation; at() makes the test fail
    // cleanly if there was none.
    const Bytes list = drive.OutOf(0x55).at(0);
    ASSERT_EQ(list.size(), 64u);
    EXPECT_EQ(list[8 + 2], 0x01);
    EXPECT_EQ(list[8 + 3], 0xC4);
    EXPECT_EQ(list[8 + 4], 0x0D);
    EXPECT_EQ(list[8 + 8], 0x20);
    EXPECT_EQ(list[8 + 9] | list[8 + 16] | list[8 + 30], 0);
    const Bytes reserve = drive.Of(0x53).at(0);
    // The track size travels in bytes 5 to 8 of the command, high byte first, and must arrive as
    // the 4500 blocks asked for, without rounding.
    EXPECT_EQ(plat::GetBe32(&reserve[5]), 4500u);
    EXPECT_EQ(drive.Of(0x55).at(0)[1] & 0x01, 0) << "no save-pages flag for type 30";
}

}  // namespace
}  // namespace mmctest

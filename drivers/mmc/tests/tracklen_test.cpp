// The real length of a track on a scripted disc whose last blocks cannot be read: the scan
// each drive type takes, and the length it finds.
#include <gtest/gtest.h>

#include "drivers/mmc/core/sff_reading.h"
#include "drivers/mmc/tests/test_support.h"
#include "platform/base/byteorder.h"

namespace mmctest {
namespace {

// Track 1 runs from 0 to 299 by the table of contents, track 2 from 300 to 399; the blocks
// of track 1 from 280 on cannot be read. A drive that answers every read returns them
// without data instead.
struct Disc {
    bool audio = false;
    bool answersEveryRead = false;
    bool bcdQ = false;         // the drive sends the Q track number and time in BCD
    LONG lastReadable = 279;
    DWORD trackSize = 300;     // READ TRACK INFORMATION's size of track 1

    static constexpr DWORD kTrack2 = 300;
    DWORD TrackOf(DWORD a) const { return a < kTrack2 ? 1 : 2; }
    bool Readable(DWORD a) const { return static_cast<LONG>(a) <= lastReadable || a >= kTrack2; }
    BYTE Enc(DWORD v) const { return static_cast<BYTE>(bcdQ ? (v / 10) << 4 | (v % 10) : v); }

    void FillQ(DWORD a, BYTE* q) const {
        const DWORD t = a + 150;
        q[0] = audio ? 0x01 : 0x41;
        q[1] = Enc(TrackOf(a));
        q[2] = Readable(a) ? 1 : 0;  // the unreadable blocks are the next track's pause
        if (!Readable(a)) q[1] = Enc(2);
        q[7] = Enc(t / 4500);
        q[8] = Enc(t / 75 % 60);
        q[9] = Enc(t % 75);
    }

    void Attach(FakeDrive& drive) {
        drive.on[0x51] = [](SffCommandBlock*, BYTE* d, DWORD n) {
            return Answer(d, n, {0, 32, 0x0E, 1, 1, 1, 2});  // complete, tracks 1 to 2
        };
        drive.on[0x43] = [](SffCommandBlock*, BYTE* d, DWORD n) { return Answer(d, n, {0, 10, 1, 2}); };
        drive.on[0x52] = [this](SffCommandBlock*, BYTE* d, DWORD n) {
            Bytes ti(28, 0);
            ti[24] = static_cast<BYTE>(trackSize >> 24);
            ti[25] = static_cast<BYTE>(trackSize >> 16);
            ti[26] = static_cast<BYTE>(trackSize >> 8);
            ti[27] = static_cast<BYTE>(trackSize);
            return Answer(d, n, ti);
        };
        drive.on[0xBE] = [this](SffCommandBlock* b, BYTE* d, DWORD n) -> DWORD {
            const DWORD address = plat::GetBe32(b->cdb + 2);
            const DWORD count = static_cast<DWORD>(b->cdb[6]) << 16 | plat::GetBe16(b->cdb + 7);
            const BYTE fields = b->cdb[9];
            const DWORD main = fields == 0xF8 ? 2352 : fields == 0x10 ? 2048 : 2336;
            const DWORD stride = main + (b->cdb[10] == 2 ? 16 : 0);
            for (DWORD i = 0; i < count; ++i) {
                const DWORD a = address + i;
                if (!Readable(a) && !answersEveryRead) return SenseAnswer(b, 3, 0x11, 0);
                if (!d || (i + 1) * stride > n) continue;
                BYTE* block = d + i * stride;
                if (fields == 0xF8 && !audio && Readable(a)) {
                    block[0] = 0;
                    for (int k = 1; k < 11; ++k) block[k] = 0xFF;
                    block[15] = 1;
                }
                if (b->cdb[10] == 2) FillQ(a, block + main);
            }
            return 0;
        };
        // Playing: the position moves one block for every question, and stops at the first
        // unreadable block.
        drive.on[0x45] = [this](SffCommandBlock* b, BYTE*, DWORD) -> DWORD {
            playAt = plat::GetBe32(b->cdb + 2);
            playEnd = playAt + plat::GetBe16(b->cdb + 7) - 1;
            return 0;
        };
        drive.on[0x42] = [this](SffCommandBlock*, BYTE* d, DWORD n) {
            Bytes q(16, 0);
            const bool playing = playAt <= playEnd;
            q[1] = playing ? 0x11 : 0x13;
            const DWORD a = playing ? playAt : playEnd;
            q[6] = static_cast<BYTE>(Readable(a) ? TrackOf(a) : 2);
            q[7] = Readable(a) ? 1 : 0;
            q[8] = static_cast<BYTE>(a >> 24);
            q[9] = static_cast<BYTE>(a >> 16);
            q[10] = static_cast<BYTE>(a >> 8);
            q[11] = static_cast<BYTE>(a);
            if (playing) ++playAt;
            return Answer(d, n, q);
        };
    }
    DWORD playAt = 1, playEnd = 0;
};

// How the scan showed itself in the commands it sent.
std::string MethodOf(const FakeDrive& drive) {
    bool subQ = false, q = false, mode1 = false, one = true, two = true, multi = false;
    for (const Bytes& c : drive.sent) {
        if (c[0] == 0x42) subQ = true;
        if (c[0] != 0xBE) continue;
        const DWORD count = plat::GetBe16(&c[7]);
        if (c[10] == 2) q = true;
        if (c[9] == 0x10) mode1 = true;
        if (count != 1) one = false;
        if (count != 2) two = false;
        if (count > 2) multi = true;
    }
    if (subQ) return "play";
    if (mode1) return "mode 1 sectors";
    if (q) return "Q sub-channel";
    if (two) return "two-sector reads";
    if (one) return "single raw sectors";
    return multi ? "raw pieces" : "none";
}

void NoSleep(DWORD) {}

TEST(RealTrackLength, MethodByDriveTypeOnADiscWhoseLastBlocksFail) {
    SffSetSleepHook(NoSleep);
    const struct {
        DWORD type;
        const char* product;
        bool audio, answersEveryRead, bcdQ;
        const char* method;
        DWORD length;
    } cases[] = {
        // Audio: by playing, by CD-DA reads, by the Q sub-channel of READ CD.
        {0, "CDR-PLAY", true, false, false, "play", 280},
        {8, "CDR-READ", true, false, false, "raw pieces", 280},
        {3, "CDR-SUBQ", true, false, false, "Q sub-channel", 280},
        {4, "CDR-STANDARD", true, false, true, "Q sub-channel", 280},
        {26, "CDR-TIMED", true, false, false, "Q sub-channel", 280},
        {160, "DVD RW AD-7540A", true, false, false, "raw pieces", 280},
        // Data: Mode 1 sectors, Q sub-channel, raw pieces, single sectors, two-sector reads.
        {13, "CD-R DRIVES9", false, false, false, "mode 1 sectors", 280},
        {18, "CD-R QSCAN", false, false, false, "Q sub-channel", 280},
        {3, "CD-R RAW", false, false, false, "raw pieces", 280},
        {29, "CD-R SINGLE", false, false, false, "single raw sectors", 280},
        // Two-sector reads take the last block whose read fails: here 298, whose second
        // sector lies in the unreadable run.
        {2, "CD-R PAIRS", false, false, false, "two-sector reads", 299},
        // A drive that answers reads past the written end: only blocks with data count.
        {39, "CD-R PASTEND", false, true, false, "raw pieces", 280},
        // Without that knowledge nothing tells the end: the table's length stands.
        {3, "CD-R ANSWERS", false, true, false, "raw pieces", 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.product);
        FakeDrive drive;
        Disc disc;
        disc.audio = c.audio;
        disc.answersEveryRead = c.answersEveryRead;
        disc.bcdQ = c.bcdQ;
        disc.Attach(drive);
        auto ctx = TypedContext(&drive, c.type, c.product);
        DWORD length = 0;
        ASSERT_EQ(DrvSFFGetRealTrackLength(ctx.get(), 1, c.audio ? 15 : 1, 0, 299, &length), 0u);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(MethodOf(drive), c.method);
        EXPECT_EQ(ctx->command.blockSize, 2048) << "the block size is set back";
    }
}

TEST(RealTrackLength, LastTrackAndTrackInformationEndAndUnreadableTrack) {
    SffSetSleepHook(NoSleep);
    {
        // The last track of the disc is never scanned.
        FakeDrive drive;
        Disc disc;
        disc.Attach(drive);
        auto ctx = TypedContext(&drive, 3, "CD-R RAW");
        DWORD length = 0;
        ASSERT_EQ(DrvSFFGetRealTrackLength(ctx.get(), 2, 1, 300, 399, &length), 0u);
        EXPECT_EQ(length, 100u);
        EXPECT_TRUE(drive.Of(0xBE).empty());
    }
    {
        // Drive type 16 takes the end from the track information and reads no further.
        FakeDrive drive;
        Disc disc;
        disc.trackSize = 280;
        disc.Attach(drive);
        auto ctx = TypedContext(&drive, 16, "CD-RW TRACKINFO");
        DWORD length = 0;
        ASSERT_EQ(DrvSFFGetRealTrackLength(ctx.get(), 1, 1, 0, 299, &length), 0u);
        EXPECT_EQ(length, 280u);
        for (const Bytes& c : drive.Of(0xBE)) EXPECT_LE(plat::GetBe32(&c[2]) + plat::GetBe16(&c[7]), 280u);
    }
    for (const DWORD type : {3u, 29u, 2u, 18u}) {
        // A long track with no readable block: every scan ends at the track start with the
        // table's length, after a bounded number of reads.
        SCOPED_TRACE(type);
        FakeDrive drive;
        Disc disc;
        disc.lastReadable = -1;
        disc.Attach(drive);
        auto ctx = TypedContext(&drive, type, "CD-R NOTHING");
        DWORD length = 0;
        ASSERT_EQ(DrvSFFGetRealTrackLength(ctx.get(), 1, 1, 0, 299, &length), 0u);
        EXPECT_EQ(length, type == 2 ? 299u : 300u);
        EXPECT_LT(drive.Of(0xBE).size(), 400u);
    }
    {
        // A drive that plays for ever at one position: the play scan stops asking after its
        // bound and keeps the position it saw.
        FakeDrive drive;
        Disc disc;
        disc.audio = true;
        disc.Attach(drive);
        drive.on[0x42] = [](SffCommandBlock*, BYTE* d, DWORD n) {
            return Answer(d, n, {0, 0x11, 0, 12, 0, 0x01, 1, 1, 0, 0, 0, 200});
        };
        auto ctx = TypedContext(&drive, 0, "CDR-PLAY");
        DWORD length = 0;
        ASSERT_EQ(DrvSFFGetRealTrackLength(ctx.get(), 1, 15, 0, 299, &length), 0u);
        EXPECT_EQ(length, 201u);
        EXPECT_LE(drive.Of(0x42).size(), 502u);
    }
    {
        // An error of the track count fails the operation.
        FakeDrive drive;
        drive.on[0x51] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 2, 0x3A, 0); };
        auto ctx = TypedContext(&drive, 3, "CD-R EMPTY");
        DWORD length = 0;
        EXPECT_EQ(DrvSFFGetRealTrackLength(ctx.get(), 1, 1, 0, 299, &length), static_cast<DWORD>(kSffErrCheckCondition));
        EXPECT_EQ(length, 300u);
    }
}

}  // namespace
}  // namespace mmctest

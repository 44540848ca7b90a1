// mmccdr's medium queries on scripted drives: which profiles count as a DVD, and the audio
// read's phases (the spin-up of type 3, the block size that ends the read).
#include "drivers/mmc/mmccdr/tests/support.h"
#include "platform/base/byteorder.h"

using namespace cdrtest;

namespace {

TEST(CdrMedium, DvdProfilesWithoutDvdPlusR) {
    static WORD profile = 0;
    FakeDrive drive;
    drive.on[0x46] = [](SffCommandBlock*, BYTE* d, DWORD n) {
        Bytes r(8, 0);
        r[6] = static_cast<BYTE>(profile >> 8);
        r[7] = static_cast<BYTE>(profile);
        return Answer(d, n, r);
    };
    auto ctx = Drive(&drive, 34);
    const struct {
        WORD profile;
        DWORD dvd;
    } cases[] = {{0x08, 0}, {0x09, 0}, {0x10, 1}, {0x11, 1}, {0x12, 1}, {0x13, 1},
                 {0x14, 1}, {0x1A, 1}, {0x1B, 0}, {0x2B, 0}, {0x41, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        profile = c.profile;
        DWORD dvd = 9;
        WORD got = 0;
        EXPECT_EQ(DrvMMCIsDVD(ctx.get(), &dvd), 0u);
        EXPECT_EQ(dvd, c.dvd);
        EXPECT_EQ(DrvMMCGetProfile(ctx.get(), &got), 0u);
        EXPECT_EQ(got, c.profile);
    }
}

TEST(CdrMedium, AudioReadPhases) {
    BYTE buffer[2 * 2352] = {};
    {
        // Phase 2 with blocks to read: the read fails twice, the block size it ends with
        // answers.
        FakeDrive drive;
        drive.on[0xBE] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 3, 0x11, 0); };
        auto ctx = Drive(&drive, 9);
        EXPECT_EQ(DrvMMCReadCDDA(ctx.get(), 2, 100, 2, buffer), 0u);
        EXPECT_EQ(drive.Of(0xBE).size(), 2u);
        EXPECT_EQ(drive.Of(0xBE)[0][1], 0x04);  // expected sector type CD-DA
        EXPECT_EQ(drive.Of(0xBE)[0][9], 0x10);  // user data
        EXPECT_EQ(ctx->command.blockSize, 2048);
    }
    {
        // Type 3 plays 10 blocks at the first read's address before reading, once.
        FakeDrive drive;
        auto ctx = Drive(&drive, 3);
        EXPECT_EQ(DrvMMCReadCDDA(ctx.get(), 0, 0, 0, nullptr), 0u);
        EXPECT_EQ(ctx->command.blockSize, 2352);
        EXPECT_EQ(DrvMMCReadCDDA(ctx.get(), 1, 500, 2, buffer), 0u);
        EXPECT_EQ(DrvMMCReadCDDA(ctx.get(), 1, 502, 2, buffer), 0u);
        ASSERT_EQ(drive.Of(0x45).size(), 1u);
        EXPECT_EQ(plat::GetBe32(drive.Of(0x45)[0].data() + 2), 500u);
        EXPECT_EQ(plat::GetBe16(drive.Of(0x45)[0].data() + 7), 10u);
        EXPECT_EQ(drive.Of(0x4E).size(), 1u);
        EXPECT_EQ(drive.Of(0xBE).size(), 2u);
    }
}

// Type 8 without track information: the record comes from the TOC, and the full TOC whose
// track points run 09h, 10h, 11h is read as BCD to find that track 10 opens session 2.
TEST(CdrMedium, Type8TrackFromTheTocWithBcdPoints) {
    auto start = [](DWORD track) -> DWORD { return track <= 9 ? (track - 1) * 1000 : track == 10 ? 20900 : 22000; };
    static DWORD (*startOf)(DWORD) = nullptr;
    startOf = +start;
    FakeDrive drive;
    drive.on[0x51] = [](SffCommandBlock*, BYTE* d, DWORD n) { return Answer(d, n, Bytes{0, 32, 0x0E, 1, 2, 1, 11}); };
    drive.on[0x52] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 5, 0x24, 0); };
    drive.on[0x43] = [](SffCommandBlock* b, BYTE* d, DWORD n) {
        if ((b->cdb[2] & 0x0F) == 2) {
            Bytes r = {0, 0, 1, 2};
            for (DWORD k = 1; k <= 11; ++k) {
                const BYTE point = static_cast<BYTE>((k / 10) << 4 | (k % 10));
                r.insert(r.end(), {static_cast<BYTE>(k <= 9 ? 1 : 2), 0x14, 0, point, 0, 0, 0, 0, 0, 0, 0});
            }
            r[0] = static_cast<BYTE>((r.size() - 2) >> 8);
            r[1] = static_cast<BYTE>(r.size() - 2);
            return Answer(d, n, r);
        }
        Bytes r(12, 0);
        r[2] = 1;
        r[3] = 11;
        r[5] = 0x14;
        const DWORD track = b->cdb[6];
        const DWORD a = track == 0xAA ? 23000 : startOf(track);
        r[8] = static_cast<BYTE>(a >> 24);
        r[9] = static_cast<BYTE>(a >> 16);
        r[10] = static_cast<BYTE>(a >> 8);
        r[11] = static_cast<BYTE>(a);
        return Answer(d, n, r);
    };
    auto ctx = Drive(&drive, 8);
    SffTrackInfo3 r{};
    ASSERT_EQ(DrvMMCGetTrackInfo3(ctx.get(), 9, &r), 0u);
    EXPECT_EQ(r.trackStart, 8000u);
    EXPECT_EQ(r.sessionNumber, 1);
    EXPECT_EQ(r.trackLength, 20900u - 8000 - 11400);
    ASSERT_EQ(DrvMMCGetTrackInfo3(ctx.get(), 10, &r), 0u);
    EXPECT_EQ(r.sessionNumber, 2);
    EXPECT_EQ(r.trackLength, 22000u - 20900);
    ASSERT_EQ(DrvMMCGetTrackInfo3(ctx.get(), 11, &r), 0u);
    EXPECT_EQ(r.trackLength, 1000u);
}

// The label area comes from vendor page 31h read with MODE SENSE(6) of 28 bytes, the page
// behind the block descriptor; the wait for the label reads 32 bytes of disc information.
// A track's real end when the drive refuses the block size of the scan and keeps its own
// larger one: the raw-Q scan of an audio track (ten 2368-byte units) and the reading scan of a
// data track (one 2352-byte block) ask for no more than their buffers hold.
TEST(CdrRealLength, ScansStayInTheirBuffersAtTheDrivesOwnBlockSize) {
    struct Checked : SffTransport {
        FakeDrive drive;
        DWORD largest = 0;
        DWORD ExecuteCommand(SffCommandBlock* b) override {
            if (b->direction == kSffDirIn) largest = std::max(largest, b->byteCount);
            // Anything larger would overrun the scan's buffer: refused unheard.
            if ((b->cdb[0] == 0xBE && b->byteCount > 10 * 2368) || (b->cdb[0] == 0x28 && b->byteCount > 2352))
                return kSffErrHostAdapter;
            return drive.ExecuteCommand(b);
        }
    };
    for (DWORD kind : {15u, 1u}) {
        SCOPED_TRACE(kind);
        NoSleep noSleep;
        Checked t;
        t.drive.on[0x51] = [](SffCommandBlock*, BYTE* d, DWORD n) { return Answer(d, n, Bytes{0, 32, 0x0E, 1, 1, 1, 3}); };
        t.drive.on[0x15] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 5, 0x26, 0); };
        auto ctx = Drive(&t, 0);
        ctx->command.blockSize = 11777;  // the drive's own, which it keeps
        DWORD length = 0;
        EXPECT_EQ(DrvMMCGetRealTrackLength(ctx.get(), 1, kind, 1000, 1299, &length), 0u);
        EXPECT_EQ(length, 300u);
        EXPECT_LE(t.largest, kind == 15 ? 10u * 2368 : 2352u);
    }
}

TEST(CdrLabel, AreaFromTheSixByteModeSenseAndTheWait) {
    FakeDrive drive;
    drive.on[0x1A] = [](SffCommandBlock*, BYTE* d, DWORD n) {
        Bytes r(28, 0);
        r[3] = 8;
        const BYTE page[10] = {0x31, 0x0E, 0, 0, 0, 0x01, 0x04, 0, 0x02, 0x58};  // 260 and 600
        std::copy(page, page + 10, r.begin() + 12);
        return Answer(d, n, r);
    };
    auto ctx = Drive(&drive, 32);
    DWORD first = 0, last = 0;
    ASSERT_EQ(DrvMMCGetTatooArea(ctx.get(), &first, &last), 0u);
    ASSERT_EQ(drive.Of(0x1A).size(), 1u);
    EXPECT_EQ(drive.Of(0x1A)[0][2], 0x31);
    EXPECT_EQ(drive.Of(0x1A)[0][4], 28);
    EXPECT_EQ(first, 260u);
    EXPECT_EQ(last, 569u);  // the last ring a label reaches
    NoSleep quiet;
    DWORD done = 0;
    EXPECT_EQ(DrvMMCWriteTatooWait(ctx.get(), &done), 0u);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(plat::GetBe16(drive.Of(0x51)[0].data() + 7), 32u);
    EXPECT_EQ(NoSleep::slept, 1000u);
}

// A label area shorter than one 20480-byte piece goes out as the rest alone at buffer
// offset 0: rings 260 to 263 are 14976 bytes from the image's byte 37440, sent as 16384;
// the closing command carries the last ring.
TEST(CdrLabel, ShortAreaGoesOutAsTheRestAtOffsetZero) {
    FakeDrive drive;
    drive.on[0x1A] = [](SffCommandBlock*, BYTE* d, DWORD n) {
        Bytes r(28, 0);
        r[3] = 8;
        const BYTE page[10] = {0x31, 0x0E, 0, 0, 0, 0x01, 0x04, 0, 0x01, 0x07};  // 260 and 263
        std::copy(page, page + 10, r.begin() + 12);
        return Answer(d, n, r);
    };
    auto ctx = Drive(&drive, 32);
    std::vector<BYTE> image(320 * 3744);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<BYTE>(i / 20480 + 1);
    ASSERT_EQ(DrvMMCWriteTatoo(ctx.get(), image.data()), 0u);
    const auto pieces = drive.Of(0x3B);
    const auto data = drive.OutOf(0x3B);
    ASSERT_EQ(pieces.size(), 2u);
    auto offset = [](const Bytes& c) { return static_cast<DWORD>(c[3]) << 16 | c[4] << 8 | c[5]; };
    EXPECT_EQ(offset(pieces[0]), 0u);
    ASSERT_EQ(data[0].size(), 16384u);
    EXPECT_EQ(data[0][0], image[37440]);
    EXPECT_EQ(data[0][14975], image[37440 + 14975]);
    EXPECT_EQ(data[0][14976], 0);
    EXPECT_EQ(offset(pieces[1]), 263u);
    EXPECT_TRUE(data[1].empty());
}

}  // namespace

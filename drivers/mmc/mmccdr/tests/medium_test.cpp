// mmccdr's medium queries on scripted drives: which profiles count as a DVD, and the audio
// read's phases (the spin-up of type 3, the block size that ends the read).
#include "drivers/mmc/mmccdr/tests/support.h"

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
        EXPECT_EQ(SffBe32(drive.Of(0x45)[0].data() + 2), 500u);
        EXPECT_EQ(SffBe16(drive.Of(0x45)[0].data() + 7), 10u);
        EXPECT_EQ(drive.Of(0x4E).size(), 1u);
        EXPECT_EQ(drive.Of(0xBE).size(), 2u);
    }
}

}  // namespace

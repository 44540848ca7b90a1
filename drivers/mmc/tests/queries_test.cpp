// Disc and drive queries on scripted drives: CD-Text length and data, the copy permission of
// an audio track, the lead-out limit of a disc with PMA entries, INQUIRY and the start of the
// capabilities page.
#include <gtest/gtest.h>

#include "drivers/mmc/core/sff_reading.h"
#include "drivers/mmc/tests/test_support.h"
#include "platform/base/byteorder.h"

namespace mmctest {
namespace {

void NoSleep(DWORD) {}

TEST(DiscQueries, CdTextLengthAndData) {
    const struct {
        DWORD type;
        const char* product;
        Bytes header;
        DWORD result;
        WORD length;
        bool plain;       // format 5 in byte 2 only, without a SEEK before it
        WORD headerSize;  // allocation of the length question
    } cases[] = {
        {3, "CDRW", {0, 2}, kSffErrNoCdText, 0, false, 4},
        {3, "CDRW", {0, 16}, kSffErrNoCdText, 0, false, 4},
        {3, "CDRW", {0x13, 0x87}, 0, 4998, false, 4},
        {31, "CDRW", {0x01, 0x22}, 0, 290, true, 4},
        {114, "CDW/DVD TS-L462D", {0x01, 0x22}, 0, 290, false, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + Hex(c.header));
        FakeDrive drive;
        drive.on[0x43] = [&c](SffCommandBlock*, BYTE* d, DWORD n) { return Answer(d, n, c.header); };
        auto ctx = TypedContext(&drive, c.type, c.product);
        SetIdentity(ctx.get(), "VENDOR", c.product);
        WORD length = 77;
        EXPECT_EQ(DrvSFFGetCDText(ctx.get(), nullptr, &length), c.result);
        EXPECT_EQ(length, c.length);
        const auto toc = drive.Of(0x43);
        ASSERT_FALSE(toc.empty());
        EXPECT_EQ(toc[0][2] & 0x0F, 5);
        EXPECT_EQ(plat::GetBe16(&toc[0][7]), c.headerSize);
        EXPECT_EQ(toc[0][9] != 0, !c.plain);
        EXPECT_EQ(drive.Of(0x2B).empty(), c.plain) << "SEEK to block 0";
    }
    // With a buffer: the asked number of bytes.
    FakeDrive drive;
    drive.on[0x43] = [](SffCommandBlock*, BYTE* d, DWORD n) { return Answer(d, n, {0, 22, 0, 0, 0x80, 0, 0, 0}); };
    auto ctx = TypedContext(&drive, 3, "CDRW");
    std::vector<BYTE> text(22, 0xEE);
    WORD length = 22;
    EXPECT_EQ(DrvSFFGetCDText(ctx.get(), text.data(), &length), 0u);
    EXPECT_EQ(text[4], 0x80);
    EXPECT_EQ(plat::GetBe16(&drive.Of(0x43).back()[7]), 22u);
}

TEST(DiscQueries, CopyPermitByReadingOrPlaying) {
    SffSetSleepHook(NoSleep);
    const struct {
        const char* name;
        DWORD type;
        std::vector<int> copyBits;  // per block read or per position asked
        DWORD state;
        bool plays, reads;
    } cases[] = {
        {"never set", 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, false, true},
        {"always set", 3, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 1, false, true},
        {"alternating, confirmed by playing", 3, {1, 1, 0, 1, 0, 1, 0, 1, 0, 1}, 2, true, true},
        {"alternating while playing", 0, {1, 1, 0, 1}, 2, true, false},
        {"no query for type 12", 12, {1}, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDrive drive;
        size_t next = 0;
        drive.on[0xBE] = [&c](SffCommandBlock* b, BYTE* d, DWORD n) {
            for (size_t i = 0; i < 10 && (i + 1) * 2368 <= n; ++i) d[i * 2368 + 2352] = c.copyBits[i] ? 0x20 : 0x00;
            EXPECT_EQ(b->cdb[10], 2) << "Q sub-channel";
            return 0u;
        };
        drive.on[0x42] = [&c, &next](SffCommandBlock*, BYTE* d, DWORD n) {
            const int bit = c.copyBits[next++ % c.copyBits.size()];
            return Answer(d, n, {0, 0x11, 0, 12, 1, static_cast<BYTE>(bit ? 0x12 : 0x10), 1, 1});
        };
        auto ctx = TypedContext(&drive, c.type, "CDROM");
        DWORD state = 9;
        EXPECT_EQ(DrvSFFGetCopyPermit(ctx.get(), 1000, &state), 0u);
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(!drive.Of(0x45).empty(), c.plays);
        EXPECT_EQ(!drive.Of(0xBE).empty(), c.reads);
        if (c.plays) {
            EXPECT_FALSE(drive.Of(0x4E).empty()) << "the play is stopped";
        }
        EXPECT_EQ(ctx->command.blockSize, 2048);
    }
    // A drive that answers no position while playing: the sampling still ends.
    FakeDrive drive;
    drive.on[0x42] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 5, 0x24, 0); };
    auto ctx = TypedContext(&drive, 0, "CDROM");
    DWORD state = 9;
    EXPECT_EQ(DrvSFFGetCopyPermit(ctx.get(), 1000, &state), 0u);
    EXPECT_EQ(state, 0u);
    EXPECT_LT(drive.Of(0x42).size(), 100u);
}

TEST(DiscQueries, LeadOutLimitInquiryAndCapabilities) {
    {
        FakeDrive drive;
        drive.on[0x43] = [](SffCommandBlock*, BYTE* d, DWORD n) { return Answer(d, n, {0, 2}); };
        auto ctx = TypedContext(&drive, 3, "CDRW");
        DWORD blocks = 9;
        EXPECT_EQ(DrvSFFIsTao(ctx.get(), &blocks), 0u);
        EXPECT_EQ(blocks, 0u);
        EXPECT_EQ(drive.Of(0x43).size(), 1u) << "an empty PMA: no ATIP read";
    }
    {
        FakeDrive drive;
        drive.on[0x43] = [](SffCommandBlock* b, BYTE* d, DWORD n) {
            if ((b->cdb[2] & 0x0F) == 3) return Answer(d, n, {0, 13});
            Bytes atip(28, 0);
            atip[12] = 79;
            atip[13] = 59;
            atip[14] = 74;
            return Answer(d, n, atip);
        };
        auto ctx = TypedContext(&drive, 3, "CDRW");
        DWORD blocks = 0;
        EXPECT_EQ(DrvSFFIsTao(ctx.get(), &blocks), 0u);
        EXPECT_EQ(blocks, (79u * 60 + 59) * 75 + 74);
    }
    FakeDrive drive;
    drive.on[0x12] = [](SffCommandBlock*, BYTE* d, DWORD n) { return Answer(d, n, {5, 0x80, 0, 0x32, 91}); };
    drive.on[0x5A] = [](SffCommandBlock*, BYTE* d, DWORD n) {
        Bytes page(30, 0);
        for (int i = 8; i < 30; ++i) page[i] = static_cast<BYTE>(i);
        page[8] = 0x2A;
        return Answer(d, n, page);
    };
    auto ctx = TypedContext(&drive, 3, "CDRW");
    BYTE inquiry[96] = {};
    EXPECT_EQ(DrvSFFInquiry(ctx.get(), inquiry, sizeof(inquiry)), 0u);
    EXPECT_EQ(inquiry[0], 5);
    EXPECT_EQ(drive.Of(0x12).at(0)[4], 96);
    std::vector<BYTE> caps(40, 0xEE);
    EXPECT_EQ(DrvSFFGetCapability(ctx.get(), 40, caps.data()), 0u);
    EXPECT_EQ(caps[0], 0x2A);
    EXPECT_EQ(caps[21], 29);
    for (size_t i = 22; i < 40; ++i) EXPECT_EQ(caps[i], 0) << i;
    EXPECT_EQ(plat::GetBe16(&drive.Of(0x5A).at(0)[7]), 30u);
}

}  // namespace
}  // namespace mmctest

// Vendor features on scripted drives: the link counter by drive type, vendor page and
// command round trips (label area, automatic write strategy, battery, recording mode), the
// label image in pieces, and the picture code of the underrun protection.
#include <gtest/gtest.h>

#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_vendor.h"
#include "drivers/mmc/tests/test_support.h"
#include "platform/base/byteorder.h"

namespace mmctest {
namespace {

void NoSleep(DWORD) {}

// Vendor page 30h with a link count of 5 (and the protection bit), F0h with 7, F6h with 10,
// page 31h with the label rings 250 to 600.
void VendorDrive(FakeDrive& drive) {
    drive.on[0x5A] = [](SffCommandBlock* b, BYTE* d, DWORD n) {
        Bytes page(40, 0);
        const BYTE code = b->cdb[2] & 0x3F;
        page[8] = code;
        if (code == 0x30) {
            page[8 + 2] = 0x01;
            page[8 + 5] = 5;
        }
        if (code == 0x31) {
            page[8 + 5] = 250 >> 8;
            page[8 + 6] = 250 & 0xFF;
            page[8 + 8] = 600 >> 8;
            page[8 + 9] = 600 & 0xFF;
        }
        return Answer(d, n, page);
    };
    drive.on[0xF0] = [](SffCommandBlock*, BYTE* d, DWORD n) { return Answer(d, n, {0, 0, 0, 7}); };
    drive.on[0xF6] = [](SffCommandBlock*, BYTE* d, DWORD n) { return Answer(d, n, {0, 0, 0, 10}); };
}

TEST(LinkCounter, CountByDriveTypeAtTrackAndSessionEnd) {
    const struct {
        DWORD type;
        const char* product;
        DWORD perTrack, atSessionEnd;
        DWORD before, after;
    } cases[] = {
        {23, "CDRW-23", 1, 0, 0xC0000000, 0xC0000007},  // F0h per track
        {23, "CDRW-23", 1, 1, 0xC0000000, 0xC0000000},  // not at the CD session end
        {23, "CDRW-23", 0, 1, 0, 7},                    // the DVD session end
        {44, "DWRW-44", 1, 0, 0, 5},                    // page 30h per track
        {44, "CDRW-44", 1, 0, 0, 0},                    // without DW: at the session end only
        {44, "CDRW-44", 1, 1, 2, 7},
        {97, "CDRW-97", 0, 1, 0, 2},                    // page count less 3
        {104, "CDRW-104", 0, 1, 0, 0xC0000003},         // F6h 10, less 4, less 3
        {46, "CDRW-46", 0, 1, 0, 0xC0000006},
        {54, "CDRW-54", 0, 1, 0x12, 0xC0000005},        // replaced by the page count
        {3, "CDRW-3", 1, 1, 0, 0},                      // not a counting drive
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.product + " " + std::to_string(c.perTrack) +
                     std::to_string(c.atSessionEnd));
        FakeDrive drive;
        VendorDrive(drive);
        auto ctx = TypedContext(&drive, c.type, c.product);
        ctx->linkCounter = c.before;
        EXPECT_EQ(SffAddLinkCount(ctx.get(), c.perTrack, c.atSessionEnd), 0u);
        EXPECT_EQ(ctx->linkCounter, c.after);
    }
    {
        // Through the capability check: type 44 counts, type 23 of this build's table does not.
        FakeDrive drive;
        VendorDrive(drive);
        auto ctx = TypedContext(&drive, 44, "DWRW-44");
        SffVendorFinalize(ctx.get(), 1, 0);
        EXPECT_EQ(ctx->linkCounter, 5u);
        ctx->driveType = 23;
        SffVendorFinalize(ctx.get(), 1, 0);
        EXPECT_EQ(ctx->linkCounter, 5u);
        DWORD count = 0;
        EXPECT_EQ(DrvSFFJustLinkCounter(ctx.get(), &count), 0u);
        EXPECT_EQ(count, 5u);
        ctx->driveType = 101;
        ctx->amMode = 1;
        EXPECT_EQ(DrvSFFJustLinkCounter(ctx.get(), &count), 0u);
        EXPECT_EQ(count, 0u) << "the audio-master mode reports no links";
    }
    {
        // A failing command leaves the counter as it was.
        FakeDrive drive;
        drive.on[0xF0] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 5, 0x20, 0); };
        auto ctx = TypedContext(&drive, 23, "CDRW-23");
        ctx->linkCounter = 0xC0000001;
        SffAddLinkCount(ctx.get(), 1, 0);
        EXPECT_EQ(ctx->linkCounter, 0xC0000001);
    }
}

TEST(VendorPages, LabelAreaStrategyAndRecordingModeRoundTrips) {
    SffSetSleepHook(NoSleep);
    FakeDrive drive;
    VendorDrive(drive);
    bool strategy = false;
    drive.on[0xE4] = [&strategy](SffCommandBlock* b, BYTE* d, DWORD n) {
        if (b->cdb[2] == 0x11) strategy = true;
        if (b->cdb[2] == 0x10) strategy = false;
        return Answer(d, n, {0, 0, static_cast<BYTE>(strategy ? 1 : 0)});
    };
    auto ctx = TypedContext(&drive, 0, "CDRW");
    DWORD first = 0, last = 0;
    ASSERT_EQ(DrvSFFGetTatooArea(ctx.get(), &first, &last), 0u);
    EXPECT_EQ(first, 250u);
    EXPECT_EQ(last, 569u) << "cut to the last ring";

    DWORD on = 9;
    ASSERT_EQ(DrvSFFGetAutoStorategy(ctx.get(), &on), 0u);
    EXPECT_EQ(on, 0u);
    ASSERT_EQ(DrvSFFSetAutoStorategy(ctx.get(), 1), 0u);
    ASSERT_EQ(DrvSFFGetAutoStorategy(ctx.get(), &on), 0u);
    EXPECT_EQ(on, 1u);
    ASSERT_EQ(DrvSFFSetAutoStorategy(ctx.get(), 0), 0u);
    ASSERT_EQ(DrvSFFGetAutoStorategy(ctx.get(), &on), 0u);
    EXPECT_EQ(on, 0u);
    const auto e4 = drive.Of(0xE4);
    EXPECT_EQ(e4[1][2], 0x11);
    EXPECT_EQ(e4[3][2], 0x10);
    EXPECT_EQ(plat::GetBe16(&e4[0][9]), 8u);

    // Label writing: rings 250 to 569, 320 rings of 3744 bytes, go out as 58 pieces of 20480
    // bytes and a rest of 10240; the first piece carries the first ring, the closing
    // command the last.
    std::vector<BYTE> image(320 * 3744);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<BYTE>(i / 20480 + 1);
    drive.sent.clear();
    drive.outs.clear();
    ASSERT_EQ(DrvSFFWriteTatoo(ctx.get(), image.data()), 0u);
    const auto pieces = drive.Of(0x3B);
    const auto data = drive.OutOf(0x3B);
    ASSERT_EQ(pieces.size(), 60u);
    auto offset = [](const Bytes& c) { return static_cast<DWORD>(c[3]) << 16 | c[4] << 8 | c[5]; };
    EXPECT_EQ(offset(pieces[0]), 250u);
    EXPECT_EQ(offset(pieces[1]), 0u);
    for (size_t i = 0; i < 58; ++i) {
        ASSERT_EQ(data[i].size(), 20480u);
        EXPECT_EQ(data[i][0], i + 1) << i;
    }
    ASSERT_EQ(data[58].size(), 10240u);
    EXPECT_EQ(data[58][0], 59);
    EXPECT_TRUE(data[59].empty());
    EXPECT_EQ(offset(pieces[59]), 569u);

    // A label area shorter than one piece goes out as the rest alone, at buffer offset 0:
    // rings 260 to 263 are 14976 bytes from the image's byte 37440, sent as 16384.
    const auto labelDrive = [](FakeDrive& d, DWORD from, DWORD to) {
        d.on[0x5A] = [from, to](SffCommandBlock*, BYTE* data, DWORD n) {
            Bytes page(40, 0);
            page[8] = 0x31;
            page[8 + 5] = static_cast<BYTE>(from >> 8);
            page[8 + 6] = static_cast<BYTE>(from);
            page[8 + 8] = static_cast<BYTE>(to >> 8);
            page[8 + 9] = static_cast<BYTE>(to);
            return Answer(data, n, page);
        };
    };
    FakeDrive small;
    labelDrive(small, 260, 263);
    auto smallCtx = TypedContext(&small, 0, "CDRW");
    ASSERT_EQ(DrvSFFWriteTatoo(smallCtx.get(), image.data()), 0u);
    const auto smallPieces = small.Of(0x3B);
    const auto smallData = small.OutOf(0x3B);
    ASSERT_EQ(smallPieces.size(), 2u);
    EXPECT_EQ(offset(smallPieces[0]), 0u);
    ASSERT_EQ(smallData[0].size(), 16384u);
    EXPECT_EQ(smallData[0][0], image[37440]);
    EXPECT_EQ(smallData[0][14975], image[37440 + 14975]);
    EXPECT_EQ(smallData[0][14976], 0);
    EXPECT_EQ(offset(smallPieces[1]), 263u);

    // A label area that the drive reports before the image's first ring, or ending before it
    // begins, is refused before anything is sent.
    for (const auto& [from, to] : {std::pair<DWORD, DWORD>{100, 200}, {300, 280}}) {
        SCOPED_TRACE(std::to_string(from) + "-" + std::to_string(to));
        FakeDrive odd;
        labelDrive(odd, from, to);
        auto oddCtx = TypedContext(&odd, 0, "CDRW");
        EXPECT_NE(DrvSFFWriteTatoo(oddCtx.get(), image.data()), 0u);
        EXPECT_TRUE(odd.Of(0x3B).empty());
    }

    // Waiting for the label: done once the disc information reads, still running on a long
    // write, failing on anything else.
    int state = 0;
    drive.on[0x51] = [&state](SffCommandBlock* b, BYTE*, DWORD) -> DWORD {
        if (state == 1) return SenseAnswer(b, 2, 0x04, 0x08);
        if (state == 2) return SenseAnswer(b, 3, 0x02, 0x00);
        return 0;
    };
    for (const int s : {1, 2, 0}) {
        state = s;
        DWORD done = 9;
        const DWORD rc = DrvSFFWriteTatooWait(ctx.get(), &done);
        EXPECT_EQ(rc, s == 2 ? static_cast<DWORD>(kSffErrCheckCondition) : 0u) << s;
        EXPECT_EQ(done, s == 0 ? 1u : 0u) << s;
    }
}

TEST(VendorPages, BatteryRecord) {
    const struct {
        const char* name;
        Bytes record;
        DWORD charging;
        WORD percent, value2;
    } cases[] = {
        {"valid, 97 of 97 (cut toward zero)", {0, 0, 0x80, 97, 0x80, 2, 0x80, 3, 0x80, 4, 0x80, 97}, 0, 99, 2},
        {"valid, charging, 48 of 97", {0, 0, 0x80, 48, 0x80, 2, 0x80, 3, 0x80, 4, 0x80, 97}, 1, 49, 2},
        {"top bits not all set", {0, 0, 0x80, 48, 0x00, 2, 0x80, 3, 0x80, 4, 0x80, 97}, 1, 0, 0},
        {"full charge 0", {0, 0, 0x80, 48, 0x80, 2, 0x80, 3, 0x80, 4, 0x80, 0}, 0, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDrive drive;
        Bytes record = c.record;
        record.resize(42, 0);
        record[25] = static_cast<BYTE>(c.charging);
        drive.on[0xE3] = [record](SffCommandBlock*, BYTE* d, DWORD n) { return Answer(d, n, record); };
        auto ctx = TypedContext(&drive, 0, "PORTABLE");
        DWORD charging = 9;
        WORD percent = 9, v2 = 9, v3 = 9, v4 = 9;
        ASSERT_EQ(DrvSFFGetBatteryInfo(ctx.get(), 1, 8, &charging, &percent, &v2, &v3, &v4), 0u);
        EXPECT_EQ(charging, c.charging);
        EXPECT_EQ(percent, c.percent);
        EXPECT_EQ(v2, c.value2);
        const Bytes page = drive.OutOf(0x55).at(0);
        EXPECT_EQ(page[8 + 2], 0x02) << "a non-zero mode";
        EXPECT_EQ(page[8 + 3], 0x04);
        EXPECT_EQ(page[8 + 4], 0x08);
    }
    // The maximum speed comes back even when E3h fails.
    FakeDrive drive;
    drive.on[0xE3] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 5, 0x20, 0); };
    auto ctx = TypedContext(&drive, 0, "PORTABLE");
    DWORD charging = 0;
    WORD percent = 0, v2 = 0, v3 = 0, v4 = 0;
    EXPECT_EQ(DrvSFFGetBatteryInfo(ctx.get(), 0, 8, &charging, &percent, &v2, &v3, &v4),
              static_cast<DWORD>(kSffErrCheckCondition));
    size_t e3 = 0;
    for (size_t i = 0; i < drive.sent.size(); ++i)
        if (drive.sent[i][0] == 0xE3) e3 = i;
    bool speedAfter = false;
    for (size_t i = e3 + 1; i < drive.sent.size(); ++i) speedAfter |= drive.sent[i][0] == 0xBB;
    EXPECT_TRUE(speedAfter);
}

TEST(VendorPages, UnderrunPictureByDriveType) {
    const struct {
        DWORD type;
        const char* vendor;
        const char* product;
        DWORD code;
    } cases[] = {
        {0, "SONY", "CDRW", 7},
        {0, "OTHER", "CDRW", 3},
        {0, "OTHER", "CD-RW  CRX1", 7},
        {97, "", "DW-U10C -C", 1},
        {97, "", "DWRW   -C", 6},
        {97, "", "DWRW   -R", 3},
        {81, "", "CD-RW     215E4", 7},
        {81, "", "CD-RW     21500", 1},
        {23, "", "LTR-16102B", 3},
        {23, "", "LTR-40125S", 0},
        {24, "SONY", "CDRW", 7},
        {46, "", "CD-RW     810", 5},
        {46, "", "CD-RW     700", 3},
        {54, "", "X", 2},
        {61, "", "X", 4},
        {104, "", "CD-RW    880", 3},
        {104, "", "CD-RW    870", 5},
        {135, "", "CD-RW     8221", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.vendor + " " + c.product);
        auto ctx = TypedContext(nullptr, c.type, c.product);
        std::strncpy(ctx->vendorId, c.vendor, 8);
        EXPECT_EQ(DrvSFFGetBUEFImage(ctx.get()), c.code);
    }
}

TEST(VendorPages, BufferCapabilityProbeTriesTenTimesAndReadsOnceMore) {
    SffSetSleepHook(NoSleep);
    // The capabilities page fails its first `failures` reads (both forms of each), then
    // answers with byte 4 bit 7.
    const struct {
        int failures;
        DWORD answer;
        int reads;
    } cases[] = {{0, 1, 1}, {9, 1, 10}, {10, 1, 11}, {11, 0, 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        FakeDrive drive;
        int reads = 0;
        drive.on[0x5A] = [&reads, &c](SffCommandBlock* b, BYTE* d, DWORD n) -> DWORD {
            if (b->cdb[1] & 0x08) ++reads;  // a read's first form, without block descriptors
            if (reads <= c.failures) return SenseAnswer(b, 2, 0x04, 0x01);
            Bytes page(30, 0);
            page[8] = 0x2A;
            page[8 + 4] = 0x80;
            return Answer(d, n, page);
        };
        auto ctx = TypedContext(&drive, 50, "CDRW50");
        EXPECT_EQ(SffHasBufCapability(ctx.get()), c.answer);
        EXPECT_EQ(reads, c.reads);
    }
}

TEST(VendorPages, RecordingModeAtSessionStart) {
    // Type 11 in this build's table has no recording-mode capability: nothing is sent.
    FakeDrive drive;
    auto ctx = TypedContext(&drive, 11, "CDR");
    SffDriveInfo3 info{};
    DrvSFFGetDriveInfo3(ctx.get(), &info);
    ASSERT_FALSE(info.capsC & 0x2);
    drive.sent.clear();
    EXPECT_EQ(SffSetVendorRecordingMode(ctx.get(), 1, 2, 0), 0u);
    EXPECT_TRUE(drive.Of(0xE9).empty());
}

}  // namespace
}  // namespace mmctest

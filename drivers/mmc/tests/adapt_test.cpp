// CD medium adaptability on scripted drives: the speed code a drive model, a CD-R or CD-RW
// and the ATIP speed class of a CD-RW give for a request; the medium-type and Ultra Speed
// checks.
#include <gtest/gtest.h>

#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/core/sff_reading.h"
#include "drivers/mmc/tests/test_support.h"
#include "platform/base/byteorder.h"

namespace mmctest {
namespace {

constexpr DWORD X1 = 1, X2 = 2, X4 = 8, X8 = 32, X10 = 64, X12 = 128, X16 = 512, X24 = 8192, X40 = 0x200000;

// A drive with a CD in it: erasable or not, the ATIP class (-1: the ATIP read fails), the
// current write rate of the capabilities page (what a speed probe reads back), and the
// speed descriptors of the medium (kB/s).
void CdMedium(FakeDrive& drive, bool rw, int atipClass, WORD rate = 0, std::vector<WORD> mediumSpeeds = {}) {
    drive.on[0x51] = [rw](SffCommandBlock*, BYTE* d, DWORD n) {
        return Answer(d, n, {0, 32, static_cast<BYTE>(rw ? 0x1E : 0x0E), 1, 1, 1, 1});
    };
    drive.on[0x43] = [atipClass](SffCommandBlock* b, BYTE* d, DWORD n) -> DWORD {
        if (atipClass < 0) return SenseAnswer(b, 5, 0x24, 0);
        Bytes atip(28, 0);
        atip[1] = 26;
        atip[16] = static_cast<BYTE>(0x40 | atipClass);
        return Answer(d, n, atip);
    };
    drive.on[0x5A] = [rate](SffCommandBlock* b, BYTE* d, DWORD n) {
        Bytes page(40, 0);
        page[8] = b->cdb[2] & 0x3F;
        page[8 + 20] = static_cast<BYTE>(rate >> 8);
        page[8 + 21] = static_cast<BYTE>(rate);
        return Answer(d, n, page);
    };
    drive.on[0x3C] = [mediumSpeeds](SffCommandBlock*, BYTE* d, DWORD n) {
        Bytes list(8 + 10 * mediumSpeeds.size(), 0);
        list[1] = static_cast<BYTE>(list.size() - 2);
        for (size_t i = 0; i < mediumSpeeds.size(); ++i) {
            list[8 + 10 * i + 8] = static_cast<BYTE>(mediumSpeeds[i] >> 8);
            list[8 + 10 * i + 9] = static_cast<BYTE>(mediumSpeeds[i]);
        }
        return Answer(d, n, list);
    };
}

void NoSleep(DWORD) {}

TEST(MediaAdaptability, SpeedCodeByDriveMediumAndAtipClass) {
    SffSetSleepHook(NoSleep);
    const struct {
        DWORD type;
        const char* product;
        bool rw;
        int atipClass;
        DWORD request, answer;
        WORD probeRate = 0;
    } cases[] = {
        {11, "CD-R OLD", true, 0, X8, X2},            // every other drive: a CD-RW at 2x
        {11, "CD-R OLD", false, 0, X8, X8},           // a CD-R keeps the request
        {100, "CDRW-100", false, 0, X4, X8},          // CD-R: up to 12x becomes 8x
        {100, "CDRW-100", true, 1, X12, X4},          // a low-speed CD-RW: 4x
        {100, "CDRW-100", true, 0, X24, X12},
        {30, "CD-R30", false, 0, X2, X1},             // without "21" at characters 4-5
        {30, "CD-21", true, 2, X8, X4},               // with it: class 2 maps 8x to 4x
        {66, "CDRW-66", true, 0, X16, X12},
        {66, "CDRW-66", true, 0, X40, X24},
        {66, "CDRW-66", true, 1, X8, X2},
        {66, "CDRW-66", true, 2, X1, X2},
        {66, "CDRW-66", true, -1, X8, X4},            // no ATIP: counted as class 2
        {66, "CDRW-66", false, 0, X10, X8},           // rest of CD-R: 10x becomes 8x
        {98, "CDRW-98", true, 0, X8, X4},
        {98, "CDRW-98", true, 0, X24, X16},
        {75, "CDRW-75", true, 1, X8, X4},             // class 1 on type 75: 4x
        {23, "CD-RW CRX100", true, 1, X8, X4},        // CRX at 7-9: a result of 2x becomes 4x
        {59, "CD-RW  15A", false, 0, X24, X12},       // 15A at 8-10 without underrun protection
        {59, "CD-RW  XXX", false, 0, X24, X16},
        {64, "CD-RW     W40", true, 0, X8, X10},      // W40 at 11-13
        {44, "DWCDRW", true, 2, X2, X4},              // DW: class 2 always 4x
        {44, "CDRW44", true, 2, X2, X2},
        {128, "DVD-RW 128", false, 0, X16, X10, 1764},  // asked by setting and reading back
        {62, "CDRW-62", true, 0, X8, X4, 1058},       // a probed 6x becomes 4x
        {41, "CDRW-41", true, 0, X16, X8},            // the medium's list, cut to 4x and 8x
        {41, "CDRW-41", true, 1, X8, X8},             // class 1 and no 2x in the list: the request
        {81, "CD-RW81", false, 0, X8, X8, 706},       // type 81: a probed 4x on a CD-R becomes 8x
        {81, "CD-RW81", true, 0, X8, X4, 353},        // and a probed 2x on a CD-RW 4x
        {81, "CD-RW81    240B", true, 0, X24, X12, 2822},  // 240B at 12-15: above 12x becomes 12x
        {52, "CD-RW52", false, 0, X8, X4, 706},       // the other types of that row keep the probe
        {52, "CD-RW52", true, 0, X8, X2, 353},
        {52, "CD-RW52    240B", true, 0, X24, X16, 2822},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.product + (c.rw ? " RW" : " R") + " class " +
                     std::to_string(c.atipClass) + " request " + std::to_string(c.request));
        FakeDrive drive;
        CdMedium(drive, c.rw, c.atipClass, c.probeRate, {706, 1411});
        auto ctx = TypedContext(&drive, c.type, c.product);
        DWORD answer = 0;
        ASSERT_EQ(DrvSFFMediaAdaptability(ctx.get(), c.request, &answer), 0u);
        EXPECT_EQ(answer, c.answer);
    }
}

TEST(MediaAdaptability, DvdInADvdRecorderAndDiscInformationFailure) {
    FakeDrive drive;
    CdMedium(drive, false, 0);
    drive.on[0x46] = [](SffCommandBlock*, BYTE* d, DWORD n) { return Answer(d, n, {0, 0, 0, 8, 0, 0, 0, 0x11}); };
    auto ctx = TypedContext(&drive, 128, "DVD-RW 128");
    DWORD answer = 0;
    ASSERT_EQ(DrvSFFMediaAdaptability(ctx.get(), X16, &answer), 0u);
    EXPECT_EQ(answer, X16);
    EXPECT_TRUE(drive.Of(0x51).empty()) << "no disc information for a DVD";

    FakeDrive empty;
    empty.on[0x51] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 2, 0x3A, 0); };
    auto ctx2 = TypedContext(&empty, 66, "CDRW-66");
    answer = 77;
    EXPECT_EQ(DrvSFFMediaAdaptability(ctx2.get(), X8, &answer), static_cast<DWORD>(kSffErrCheckCondition));
    EXPECT_EQ(answer, 77u) << "left untouched";
}

TEST(MediaAdaptability, MediumTypeAndUltraSpeedChecks) {
    // No drive of this build's table has capsA 10h: the Ultra Speed check asks nothing.
    {
        FakeDrive drive;
        CdMedium(drive, true, 6);
        auto ctx = TypedContext(&drive, 12, "CD-RW OLD");
        SffDriveInfo3 info{};
        DrvSFFGetDriveInfo3(ctx.get(), &info);
        ASSERT_FALSE(info.capsA & 0x10);
        drive.sent.clear();
        EXPECT_EQ(DrvSFFIsSupportCdrwUS(ctx.get()), 1u);
        EXPECT_TRUE(drive.Of(0x00).empty() && drive.Of(0x43).empty()) << "no unit or ATIP question";
    }
    // A drive with capsC bit 1 (type 12, of the CD-RW row) does not suit a class-1 CD-RW; any other medium suits.
    const struct {
        bool rw;
        int atipClass;
        DWORD suits;
    } media[] = {{false, 1, 1}, {true, 1, 0}, {true, 2, 1}, {true, 0, 1}};
    for (const auto& m : media) {
        SCOPED_TRACE(std::to_string(m.rw) + " class " + std::to_string(m.atipClass));
        FakeDrive drive;
        CdMedium(drive, m.rw, m.atipClass);
        auto ctx = TypedContext(&drive, 12, "CD-RW OLD");
        DWORD suits = 7;
        EXPECT_EQ(DrvSFFMediaTypeAdaptability(ctx.get(), &suits), 0u);
        EXPECT_EQ(suits, m.suits);
    }
}

TEST(MediaAdaptability, BlankingSpeedIsAdaptedToTheMedium) {
    SffSetSleepHook(NoSleep);
    // A drive that blanks at its highest write speed asks the medium rules: type 98 with a
    // low-speed CD-RW takes 4x instead of its 16x.
    FakeDrive drive;
    CdMedium(drive, true, 1);
    auto ctx = TypedContext(&drive, 98, "CDRW-98");
    SffDriveInfo3 info{};
    DrvSFFGetDriveInfo3(ctx.get(), &info);
    ASSERT_TRUE(info.capsB & 0x40);
    ASSERT_EQ(info.writeSpeeds & ~0x3FFu, 0u) << "16x is the highest speed";
    drive.sent.clear();
    DrvSFFBlank(ctx.get(), 1, 0);
    ASSERT_FALSE(drive.Of(0xBB).empty());
    const Bytes speed = drive.Of(0xBB).front();
    EXPECT_EQ(plat::GetBe16(&speed[4]), 706u) << "4x";
}

}  // namespace
}  // namespace mmctest

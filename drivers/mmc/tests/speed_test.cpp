// Speed control: the SET CD SPEED fields per drive type and speed code, the DVD check, the
// CAV form, rate windows, speed masks, fitting and probing, power calibration.
#include <gtest/gtest.h>

#include "drivers/mmc/tests/emu_support.h"
#include "platform/base/byteorder.h"

using namespace mmctest;

namespace {

struct SpeedCase {
    DWORD type;
    const char* product;
    DWORD code;
    WORD read, write;
};

// The one SET CD SPEED the driver sent, as read and write fields and byte 11.
struct SetSpeed {
    bool sent = false;
    WORD read = 0, write = 0;
    BYTE byte11 = 0;
};

SetSpeed LastSetSpeed(const FakeDrive& fake) {
    SetSpeed s;
    auto sent = fake.Of(0xBB);
    if (sent.size() != 1) return s;
    const Bytes& c = sent.front();
    s.sent = true;
    s.read = static_cast<WORD>(plat::GetBe16(&c[2]));
    s.write = static_cast<WORD>(plat::GetBe16(&c[4]));
    s.byte11 = c[11];
    return s;
}

TEST(SffSpeed, SetCdSpeedFieldsByDriveTypeAndCode) {
    constexpr WORD M = 0xFFFF;
    const SpeedCase cases[] = {
        // General table.
        {169, "", 255, M, M},
        {169, "", 4, M, M},  // bit 2 is no speed
        {169, "", 1, 176, 176},
        {169, "", 8, 706, M},
        {169, "", 16, 1056, M},
        {169, "", 512, 2824, M},
        {30, "CRW8824E", 255, 4234, M},
        {30, "CRW8824E", 8192, 4234, M},
        {31, "CD-RW  CW-7585", 255, 5645, M},
        {36, "", 0x20000, 5645, M},
        {31, "CD-RW  CW-7585", 512, 2822, M},
        {11, "XR-W2080", 8, 706, 706 - 0 * M},
        {16, "CD-RW  CRX140E", 8, 706, 706},   // character 12 '4'
        {15, "CD-RW CED-8080B", 255, 1412, M},  // characters 13-14 "80"
        {15, "CD-RW CED-8080B", 0x20000, 1412, M},
        {49, "", 64, 1765, 1765},
        // Standard table.
        {100, "", 255, M, M},
        {100, "", 4, M, M},
        {100, "", 512, 2823, 2823},
        {100, "", 0x20000, 5645, 5645},
        {160, "DVD RW AD-5190A", 0x4000000, 8821, 8821},
        {66, "", 128, 2117, 2117},
        // Second table.
        {52, "", 512, 2822, 2823},
        {52, "", 2048, 3528, 3528},
        {44, "", 512, 2822, M},
        {62, "", 16, 1059, 1059},
        {51, "", 16, M, 1058},
        {45, "CD-RW  CRX200E", 0x20000, M, M},
        {64, "", 0x20000, 5645, 5645},
        {14, "", 8192, 4234, 2117},
        {16, "CD-RW  CRX145E", 32, 1411, 1411},  // type 16 with "45" takes the second table
        {40, "CDRW/DVD SM-308B", 128, 2117, 2117},
    };
    for (const SpeedCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.product << " code " << c.code);
        FakeDrive fake;
        auto ctx = TypedContext(&fake, c.type, c.product);
        EXPECT_EQ(DrvSFFSetSpeed(ctx.get(), c.code), 0u);
        SetSpeed s = LastSetSpeed(fake);
        ASSERT_TRUE(s.sent);
        EXPECT_EQ(s.read, c.read);
        EXPECT_EQ(s.write, c.write);
        EXPECT_EQ(s.byte11, 0u);
    }
}

TEST(SffSpeed, CavFormCarriesTheCalibrationFlag) {
    const struct {
        DWORD type, amMode, opc, code;
        WORD read, write;
        BYTE byte11;
    } cases[] = {
        {1, 0, 0, 8, 706, 706, 0x80},          // no calibration asked: bit 7 set
        {1, 0, 1, 8, 706, 706, 0x00},
        {1, 0, 1, 2048, 3528, 0xFFFF, 0x00},
        {101, 0, 0, 2048, 3528, 3528, 0x80},
        {101, 1, 0, 2048, 3528, 3528, 0x80},   // audio master: the flag follows the write field
        {101, 1, 0, 255, 0xFFFF, 0xFFFF, 0x00},
        {101, 0, 0, 0x20000, 5645, 5645, 0x80},
        {1, 0, 1, 512, 2822, 2822, 0x00},
    };
    for (const auto& c : cases) {
        FakeDrive fake;
        auto ctx = TypedContext(&fake, c.type, "");
        ctx->amMode = c.amMode;
        ctx->opcSetting = c.opc;
        EXPECT_EQ(SffSetCdSpeedByCodeCav(ctx.get(), c.code), 0u);
        SetSpeed s = LastSetSpeed(fake);
        ASSERT_TRUE(s.sent);
        EXPECT_EQ(s.read, c.read) << c.type << "/" << c.code;
        EXPECT_EQ(s.write, c.write) << c.type << "/" << c.code;
        EXPECT_EQ(s.byte11, c.byte11) << c.type << "/" << c.code;
    }
}

TEST(SffSpeed, DvdMediaAreLeftToTheDvdPaths) {
    // On the recorder: a DVD writer sends no SET CD SPEED for a DVD-R, and the standard
    // table's fields for a CD-R.
    EmuDrive d("DVD RW AD-5190A");
    d.drive->LoadBlank(emurec::MediumKind::DvdR);
    d.drive->ClearLog();
    EXPECT_EQ(DrvSFFSetSpeed(d.ctx.get(), 8), 0u);
    EXPECT_TRUE(d.Sent(0xBB).empty());
    d.drive->LoadBlank(emurec::MediumKind::CdR);
    EXPECT_EQ(DrvSFFSetSpeed(d.ctx.get(), 0x20), 0u);
    auto sent = d.Sent(0xBB);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(plat::GetBe16(&sent[0].cdb[2]), 1411u);
    EXPECT_EQ(plat::GetBe16(&sent[0].cdb[4]), 1411u);
    EXPECT_EQ(SffProbeWriteSpeed2(d.ctx.get(), 0x20), 0x20u) << "the drive took 8x";

    // Type 73 sends a speed only when its product has VW at characters 9-10.
    FakeDrive fake;
    auto other = TypedContext(&fake, 73, "DVD-ROM SD-R1002");
    EXPECT_EQ(DrvSFFSetSpeed(other.get(), 8), 0u);
    EXPECT_TRUE(fake.sent.empty());
    FakeDrive vw;
    auto writer = TypedContext(&vw, 73, "DVD-ROM VWR1");
    EXPECT_EQ(DrvSFFSetSpeed(writer.get(), 8), 0u);
    EXPECT_EQ(LastSetSpeed(vw).write, 706u);
    // A failing SET CD SPEED is reported as it came.
    FakeDrive failing;
    failing.on[0xBB] = [](SffCommandBlock*, BYTE*, DWORD) { return DWORD{kSffErrCheckCondition}; };
    auto ctx = TypedContext(&failing, 100, "");
    EXPECT_EQ(DrvSFFSetSpeed(ctx.get(), 8), kSffErrCheckCondition);
}

TEST(SffSpeed, RatesToCodes) {
    const struct {
        WORD rate;
        DWORD code;
    } cases[] = {
        {176, 1},        {302, 1},        {303, 2},         {403, 2},         {404, 1},      {500, 1},
        {656, 8},        {756, 8},        {1411, 0x20},     {2822, 0x200},    {4234, 0x2000}, {5645, 0x20000},
        {6345, 0x80000}, {7060, 0x200000}, {8467, 0x2000000}, {8821, 0x4000000}, {9176, 0x8000000},
        {9300, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(SffSpeedCodeFromRate(c.rate), c.code) << c.rate;
}

// Page 2Ah with the given write speeds (kB/s) as descriptors and a current write speed.
Bytes CapabilitiesPage(std::initializer_list<WORD> speeds, WORD current = 0) {
    Bytes page(8 + 32 + 4 * speeds.size(), 0);
    BYTE* p = page.data() + 8;
    p[0] = 0x2A;
    p[20] = static_cast<BYTE>(current >> 8);
    p[21] = static_cast<BYTE>(current);
    p[30] = 0;
    p[31] = static_cast<BYTE>(speeds.size());
    size_t i = 0;
    for (WORD s : speeds) {
        p[32 + 4 * i + 2] = static_cast<BYTE>(s >> 8);
        p[32 + 4 * i + 3] = static_cast<BYTE>(s);
        ++i;
    }
    return page;
}

TEST(SffSpeed, MasksFittingAndProbes) {
    FakeDrive fake;
    auto ctx = TypedContext(&fake, 100, "");
    fake.on[0x5A] = [](SffCommandBlock*, BYTE* d, DWORD n) {
        return Answer(d, n, CapabilitiesPage({8468, 4234, 2822, 1411, 706}, 500));
    };
    DWORD mask = 0;
    EXPECT_EQ(SffReadWriteSpeedMask(ctx.get(), &mask), 0u);
    EXPECT_EQ(mask, 0x2000000u | 0x2000 | 0x200 | 0x20 | 0x8);
    EXPECT_EQ(SffFitWriteSpeed(ctx.get(), 0x20), 0x20u);       // listed
    EXPECT_EQ(SffFitWriteSpeed(ctx.get(), 0x80), 0x20u);       // 12x: the best lower one
    EXPECT_EQ(SffFitWriteSpeed(ctx.get(), 2), 8u);             // below all: the lowest
    EXPECT_EQ(SffFitWriteSpeed(ctx.get(), 0x8000000), 0x2000000u);  // above all: the highest
    EXPECT_EQ(SffFitWriteSpeed(ctx.get(), 255), 255u);
    EXPECT_EQ(SffProbeWriteSpeed2(ctx.get(), 0x20), 0x20u);    // 500 kB/s leaves the request
    EXPECT_EQ(SffProbeWriteSpeed(ctx.get(), 0x20), 0x20u);

    FakeDrive empty;  // no descriptors: an empty mask, the request stands
    auto bare = TypedContext(&empty, 100, "");
    EXPECT_EQ(SffFitWriteSpeed(bare.get(), 0x80), 0x80u);
    FakeDrive failing;
    failing.on[0x5A] = [](SffCommandBlock*, BYTE*, DWORD) { return DWORD{kSffErrCheckCondition}; };
    auto broken = TypedContext(&failing, 100, "");
    EXPECT_EQ(SffProbeWriteSpeed2(broken.get(), 0x200), 0x200u);
    EXPECT_EQ(SffReadWriteSpeedMask(broken.get(), &mask), kSffErrCheckCondition);
    EXPECT_EQ(mask, 0u);

    // READ BUFFER speed lists: 10-byte entries from byte 8, the speed in their bytes 8-9.
    FakeDrive lists;
    lists.on[0x3C] = [](SffCommandBlock* b, BYTE* d, DWORD n) {
        Bytes a(8 + 3 * 10, 0);
        a[1] = static_cast<BYTE>(a.size() - 2);
        const WORD speeds[] = {706, 5645, 1000};
        for (int i = 0; i < 3; ++i) {
            WORD s = b->cdb[3] == 0x80 ? speeds[i] : 176;
            a[8 + 10 * i + 8] = static_cast<BYTE>(s >> 8);
            a[8 + 10 * i + 9] = static_cast<BYTE>(s);
        }
        return Answer(d, n, a);
    };
    auto reader = TypedContext(&lists, 41, "CD-W58E");
    SffDriveInfo3 info = {};
    ASSERT_EQ(DrvSFFGetDriveInfo3(reader.get(), &info), 0u);
    EXPECT_EQ(info.writeSpeeds, 0x8u | 0x20000);
    EXPECT_EQ(info.readSpeeds, 0x1u);
    auto rb = lists.Of(0x3C);
    ASSERT_EQ(rb.size(), 4u);
    EXPECT_EQ(Hex(rb[0]), Hex({0x3C, 1, 1, 0x80, 0, 0, 0, 0, 8, 0, 0, 0}));
}

TEST(SffSpeed, PowerRecordingAndSpeedControlPage) {
    FakeDrive fake;
    auto ctx = TypedContext(&fake, 169, "");
    EXPECT_EQ(DrvSFFSetCDSpeedOPC(ctx.get(), 1), 0u);
    EXPECT_EQ(ctx->opcSetting, 1u);
    EXPECT_TRUE(fake.Of(0xED).empty()) << "no power-recording command without capsC 1000000h";
    DWORD flag = 7;
    EXPECT_EQ(DrvSFFCheckMediaSpeed(ctx.get(), &flag), 0u);
    EXPECT_EQ(flag, 0u);
    ctx->opcSetting = 0;
    fake.on[0x5A] = [](SffCommandBlock*, BYTE* d, DWORD n) {
        Bytes page(24, 0);
        page[8] = 0x30;
        page[8 + 6] = 1;
        return Answer(d, n, page);
    };
    EXPECT_EQ(DrvSFFCheckMediaSpeed(ctx.get(), &flag), 0u);
    EXPECT_EQ(flag, 1u);

    // The speed report: SEND OPC INFORMATION first when no calibration was set, then the
    // length of the GET PERFORMANCE answer.
    fake.on[0xAC] = [](SffCommandBlock*, BYTE* d, DWORD n) { return Answer(d, n, {0, 0, 0, 36}); };
    WORD length = 0;
    EXPECT_EQ(DrvSFFGetPerformanceReport(ctx.get(), nullptr, &length), 0u);
    EXPECT_EQ(length, 40u);
    ASSERT_EQ(fake.Of(0x54).size(), 1u);
    EXPECT_EQ(fake.Of(0x54)[0][9], 1u);
    std::vector<BYTE> report(length);
    EXPECT_EQ(DrvSFFGetPerformanceReport(ctx.get(), report.data(), &length), 0u);
    EXPECT_EQ(plat::GetBe16(&fake.Of(0xAC).back()[8]), 2u) << "(40 - 8) / 16 descriptors";
    EXPECT_EQ(fake.Of(0xAC).back()[1], 0x14u);
    WORD tooShort = 4;
    EXPECT_EQ(DrvSFFGetPerformanceReport(ctx.get(), report.data(), &tooShort), kSffErrHostAdapter);
}

TEST(SffSpeed, CurrentSpeedOncePerMinute) {
    FakeDrive fake;
    fake.on[0x5A] = [](SffCommandBlock*, BYTE* d, DWORD n) { return Answer(d, n, CapabilitiesPage({}, 2822)); };
    auto ctx = TypedContext(&fake, 169, "");
    ctx->speedMonitor = 1;
    ctx->monitorMinute = 255;
    ctx->nextWriteAddress = 100;
    SffSampleWriteSpeed(ctx.get());
    EXPECT_EQ(DrvSFFGetCurrentSpeed(ctx.get()), 2822u);
    ctx->nextWriteAddress = 200;  // same minute
    SffSampleWriteSpeed(ctx.get());
    EXPECT_EQ(DrvSFFGetCurrentSpeed(ctx.get()), 0u);
    ctx->nextWriteAddress = 4500;
    SffSampleWriteSpeed(ctx.get());
    EXPECT_EQ(DrvSFFGetCurrentSpeed(ctx.get()), 2822u);
    EXPECT_EQ(ctx->monitorMinute, 1u);
}

}  // namespace

// Opening a drive through the generic build: speed bits from the capabilities page, the
// capability words step by step on scripted drives and on recorders of the emulated
// recorder, the general options and when they take effect.
#include <map>

#include "drivers/mmc/mmccommon/tests/support.h"

namespace {

using namespace gtest_generic;
using emurec::MediumKind;
namespace g = mmccommon;

TEST(GenericDiscovery, SpeedToBitTakesTheFirstBoundReached) {
    const struct {
        DWORD kBps, bit;
    } cases[] = {
        {7056, 0x200000}, {7005, 0x80000}, {302, 0x1},     {303, 0x2},         {0, 0x1},
        {7006, 0x200000}, {8417, 0x400000}, {8418, 0x2000000}, {10536, 0x80000000}, {65535, 0x80000000},
        {1008, 0x10},     {1007, 0x8},     {656, 0x8},     {655, 0x2},         {5595, 0x20000},
    };
    for (const auto& c : cases) EXPECT_EQ(g::SffSpeedToBit(c.kBps), c.bit) << c.kBps;
}

TEST(GenericDiscovery, SpeedBitsFromTheDefaultPage) {
    ScriptedDrive d;
    d.WriteSpeed(7056);
    d.ReadSpeed(7005);
    auto ctx = d.Open();
    EXPECT_EQ(g::State(ctx.get()).writeSpeedBit, 0x200000u);
    EXPECT_EQ(g::State(ctx.get()).readSpeedBit, 0x80000u);
    // The page is asked with its default values, 130 bytes, in the ten-byte form.
    const auto senses = d.fake.Of(0x5A);
    ASSERT_FALSE(senses.empty());
    EXPECT_EQ(senses[0][2], 0xAA);
    EXPECT_EQ(senses[0][7] << 8 | senses[0][8], 130);
    EXPECT_TRUE(d.fake.Of(0x1A).empty());
}

TEST(GenericDiscovery, ADriveThatNeverAnswersThePageStillOpens) {
    ScriptedDrive d;
    int senses = 0;
    d.fake.on[0x5A] = [&](SffCommandBlock* b, BYTE*, DWORD) -> DWORD {
        ++senses;
        return mmctest::SenseAnswer(b, 2, 0x3A, 0);
    };
    d.fake.on[0x46] = [](SffCommandBlock* b, BYTE*, DWORD) -> DWORD { return mmctest::SenseAnswer(b, 5, 0x20, 0); };
    auto ctx = d.Open();
    const auto& s = g::State(ctx.get());
    EXPECT_EQ(ctx->writeState, 1u);
    EXPECT_EQ(ctx->driveType, kSffUnknownDriveType);
    EXPECT_EQ(s.writeSpeedBit, 1u);
    EXPECT_EQ(s.readSpeedBit, 1u);
    EXPECT_EQ(s.capWord1, 0x40000223u);
    EXPECT_EQ(s.capWord2, 0x681010C0u | 0x800000u);  // the eject bit is clear in a blank page
    EXPECT_EQ(s.capWord3, 0x280208u);
    EXPECT_EQ(s.capWord4, 0u);
    // 50 tries of the page, then 10 of page 30h; the command layer asks each try twice
    // (without and with block descriptors).
    EXPECT_EQ(senses, 2 * (50 + 10));
}

TEST(GenericDiscovery, UnderrunAndVendorLinkPrecedence) {
    const struct {
        int page30;
        bool bufe;
        DWORD word2Bits, word1Bit;
    } cases[] = {
        {1, true, 0x80000800, 0x2000000},  // the vendor page wins; no underrun-free bit
        {1, false, 0x80000800, 0x2000000},
        {0, true, 0x04000800, 0x2000000},
        {-1, true, 0x04000800, 0x2000000},  // page 30h refused
        {0, false, 0, 0},
    };
    for (const auto& c : cases) {
        ScriptedDrive d;
        d.page[6] = 0x08;  // eject
        d.page30 = c.page30;
        if (c.bufe) d.page[4] = 0x80;
        auto ctx = d.Open();
        const auto& s = g::State(ctx.get());
        EXPECT_EQ(s.capWord2, 0x681010C0u | c.word2Bits) << c.page30 << c.bufe;
        EXPECT_EQ(s.capWord1 & 0x2000000, c.word1Bit) << c.page30 << c.bufe;
    }
}

TEST(GenericDiscovery, DvdPlusWriterWordsFollowThePageAndTheList) {
    // A DVD+RW drive listing 1Ah and 1Bh: with DVD-R write in the page it gets 2000h in the
    // third word; without, the first word still gets 80000h from the DVD+ test.
    for (bool minusWrite : {true, false}) {
        ScriptedDrive d;
        d.page[6] = 0x08;
        d.profiles = {0x1B, 0x1A, 0x10, 0x09};
        if (minusWrite) d.page[3] = 0x10;
        d.features[0x2A] = {0x01, 0x02, 0, 0};  // DVD+RW write
        auto ctx = d.Open();
        const auto& s = g::State(ctx.get());
        EXPECT_EQ(s.capWord1 & 0x80000, 0x80000u) << minusWrite;
        EXPECT_EQ(s.capWord1 & 0x200000, 0x200000u);
        EXPECT_EQ(s.capWord3 & 0x2000, minusWrite ? 0x2000u : 0u);
        EXPECT_EQ(s.capWord3 & 0x8000000, minusWrite ? 0x8000000u : 0u);  // start value by the page
        EXPECT_EQ(s.capWord3 & 4, 4u);
        EXPECT_EQ(s.capWord3 & 0x400000, 0x400000u);
    }
}

TEST(GenericDiscovery, ProfileAndFeatureBits) {
    ScriptedDrive d;
    d.page[6] = 0x08;
    d.profiles = {0x15, 0x16, 0x17, 0x21, 0x2B, 0x81, 0x82, 0x51, 0x58, 0x53, 0x5A};
    Bytes bdRead(28, 0), bdWrite(20, 0), hdRead(28, 0);
    bdRead[16] = 1;        // response byte 28
    bdWrite[0] = 0x01;     // response byte 12 bit 0
    bdWrite[8] = 0x06;     // response byte 20
    hdRead[19] = 0x02;     // response byte 31
    d.features[0x40] = bdRead;
    d.features[0x41] = bdWrite;
    d.features[0x50] = hdRead;
    auto ctx = d.Open();
    const auto& s = g::State(ctx.get());
    EXPECT_EQ(s.capWord1, 0x40000223u | 0x800u | 0x4000000u);
    EXPECT_EQ(s.capWord3, 0x280208u | 0x20000000u | 0x8000u | 0x2000000u);
    EXPECT_EQ(s.capWord4, 0x2u | 0x40000u | 0x100u | 0x24u | 0x28u | 0x10u | 0x4000u | 0x8000u | 0x10000u |
                              0x20000u | 0x2000u);
    // The record returns the words and sends nothing.
    const size_t before = d.fake.sent.size();
    SffDriveInfo3 r;
    std::memset(&r, 0xEE, sizeof(r));
    ASSERT_EQ(g::DrvSFFGetDriveInfo3(ctx.get(), &r), 0u);
    EXPECT_EQ(d.fake.sent.size(), before);
    EXPECT_EQ(r.capsA, s.capWord1);
    EXPECT_EQ(r.capsB, s.capWord2);
    EXPECT_EQ(r.capsC, s.capWord3);
    EXPECT_EQ(r.capsD, s.capWord4);
    EXPECT_EQ(r.modelQuirks, 0u);
}

TEST(GenericDiscovery, ProfileListOfFiftyIsRefused) {
    ScriptedDrive d;
    for (int i = 0; i < 50; ++i) d.profiles.push_back(0x1A);
    auto ctx = d.Open();
    EXPECT_EQ(g::State(ctx.get()).capWord1 & 0x200000, 0u);
    DWORD count = 7;
    EXPECT_EQ(g::SffReadProfileList(ctx.get(), nullptr, &count), 1u);
    EXPECT_EQ(count, 7u);
    d.profiles.resize(49);
    EXPECT_EQ(g::SffReadProfileList(ctx.get(), nullptr, &count), 1u);
    EXPECT_EQ(count, 49u);
    EXPECT_EQ(g::SffReadProfileList(ctx.get(), nullptr, nullptr), 0u);
    EXPECT_EQ(g::SffListHasByte(nullptr, 5, 0x1A), 0u);
    const BYTE list[] = {0x09, 0x1A};
    EXPECT_EQ(g::SffListHasByte(list, 2, 0x11A), 1u);  // the low byte counts
    EXPECT_EQ(g::SffListHasByte(list, 1, 0x1A), 0u);
}

// The list is read into room for the profiles the drive counted first: a drive that lists more
// of them on the second read has its list cut at that room (the opening counts, then reads).
TEST(GenericDiscovery, ProfileListStaysInItsRoom) {
    ScriptedDrive d;
    d.profiles = {0x09, 0x0A};
    auto ctx = d.Open();
    d.profiles = {0x09, 0x0A, 0x1A, 0x1B, 0x2B};
    BYTE list[8];
    std::memset(list, 0xEE, sizeof list);
    DWORD count = 2;
    EXPECT_EQ(g::SffReadProfileList(ctx.get(), list, &count), 1u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(list[0], 0x09);
    EXPECT_EQ(list[1], 0x0A);
    for (int i = 2; i < 8; ++i) EXPECT_EQ(list[i], 0xEE) << i;
    count = 8;
    EXPECT_EQ(g::SffReadProfileList(ctx.get(), list, &count), 1u);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(list[4], 0x2B);
}

TEST(GenericDiscovery, RecordersOfTheEmulatedRecorder) {
    using K = MediumKind;
    const std::vector<K> cd = {K::CdRom, K::CdR, K::CdRw};
    auto plus = [](std::vector<K> a, std::vector<K> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<K> dvd = plus(cd, {K::DvdRom, K::DvdR, K::DvdRw, K::DvdPlusR, K::DvdPlusRw});
    const struct {
        const char* name;
        emurec::DriveProfile profile;
        DWORD word1, word2, word3, word4;
    } cases[] = {
        // CD-RW writer: CD-RW write, underrun-free; no DVD bits.
        {"cd-rw", Writer(cd, {K::CdR, K::CdRw}), 0x42000223, 0x6C1018C1, 0x280208, 0},
        // DVD±RW writer: DVD reading and DVD-R writing from the page, DVD+ from the list.
        {"dvd", Writer(dvd, {K::CdR, K::CdRw, K::DvdR, K::DvdRw, K::DvdPlusR, K::DvdPlusRw}), 0x422C0223,
         0x6C1018C1, 0x8282208 | 0x4 | 0x2000, 0},  // no quick start in its DVD+RW feature
        // BD writer reading DVD: no DVD-R write in the page, so the DVD+ bits come late.
        {"bd", Writer(plus(dvd, {K::BdRom, K::BdR, K::BdRe}), {K::CdR, K::CdRw, K::BdR, K::BdRe}), 0x422C0223,
         0x6C1018C1, 0x280208 | 0x4, 0x24 | 0x28 | 0x10},
        // HD DVD writer: the HD DVD profiles (its short read feature sets no class byte).
        {"hd-dvd", Writer(plus(cd, {K::DvdRom, K::HdDvdRom, K::HdDvdR, K::HdDvdRw}), {K::CdR, K::CdRw, K::HdDvdR, K::HdDvdRw}),
         0x42040223, 0x6C1018C1, 0x280208, 0x4000 | 0x10000},
    };
    for (const auto& c : cases) {
        Emu emu(c.profile);
        const auto& s = emu.State();
        EXPECT_EQ(s.capWord1, c.word1) << c.name << std::hex << " " << s.capWord1;
        EXPECT_EQ(s.capWord2, c.word2) << c.name << std::hex << " " << s.capWord2;
        EXPECT_EQ(s.capWord3, c.word3) << c.name << std::hex << " " << s.capWord3;
        EXPECT_EQ(s.capWord4, c.word4) << c.name << std::hex << " " << s.capWord4;
        EXPECT_EQ(emu.Count(0x15) + emu.Count(0x1A), 0u) << c.name;  // no six-byte mode forms
    }
}

TEST(GenericOptions, DefaultsFromTheCdMasteringFeature) {
    const struct {
        int feature;  // -1 command fails, 0 absent, 1 without session-at-once, 2 with it
        DWORD cueSheet;
    } cases[] = {{-1, 1}, {0, 1}, {1, 0}, {2, 1}};
    for (const auto& c : cases) {
        ScriptedDrive d;
        if (c.feature == 1) d.features[0x2E] = {0x00, 0, 0, 0};
        if (c.feature == 2) d.features[0x2E] = {0x20, 0, 0, 0};
        auto ctx = d.Open();
        if (c.feature < 0)
            d.fake.on[0x46] = [](SffCommandBlock* b, BYTE*, DWORD) -> DWORD { return mmctest::SenseAnswer(b, 5, 0x20, 0); };
        g::GenOptionRecord o = {7, 7, 7};
        EXPECT_EQ(g::DrvSFFGetDefOption(ctx.get(), &o), 0u);
        EXPECT_EQ(o.extraCapBits, 0u) << c.feature;
        EXPECT_EQ(o.leadInRun32, 1u) << c.feature;
        EXPECT_EQ(o.useCueSheet, c.cueSheet) << c.feature;
    }
}

TEST(GenericOptions, TheyChangeTheWordsOnlyAtTheNextOpening) {
    ScriptedDrive d;
    d.page[6] = 0x08;
    auto ctx = d.Open();
    const auto& s = g::State(ctx.get());
    EXPECT_EQ(s.capWord1 & 0x400, 0u);
    EXPECT_EQ(s.capWord2, 0x681010C0u);
    const g::GenOptionRecord set = {1, 0, 1};
    ASSERT_EQ(g::DrvSFFSetGenOption(ctx.get(), &set), 0u);
    g::GenOptionRecord got = {};
    ASSERT_EQ(g::DrvSFFGetGenOption(ctx.get(), &got), 0u);
    EXPECT_EQ(std::memcmp(&got, &set, sizeof(set)), 0);
    EXPECT_EQ(s.capWord2, 0x681010C0u);  // not yet
    g::DrvSFFInit(ctx.get());
    EXPECT_EQ(s.capWord1 & 0x400, 0x400u);
    EXPECT_EQ(s.capWord2, 0x687010C0u);
}

}  // namespace

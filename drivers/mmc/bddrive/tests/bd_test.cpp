// bddrive on scripted drives and the emulated recorder: model look-up, the BD speed fit,
// SET STREAMING descriptors, the capability record, the write command choice, session
// closing, BD-R padding, the BD-RE start behind what the disc holds, and BD-RE erasing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/mmc/bddrive/profile.h"
#include "drivers/mmc/core/sff_bdwrite.h"
#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/core/sff_packet.h"
#include "drivers/mmc/core/sff_reading.h"
#include "drivers/mmc/tests/build_traces.h"
#include "drivers/mmc/tests/emu_support.h"
#include "drivers/mmc/tests/ordinal_calls.h"
#include "drivers/mmc/tests/ordinal_table.h"
#include "drivers/mmc/tests/row_reach.h"
#include "platform/base/byteorder.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"

namespace {

using mmctest::Bytes;
using mmctest::FakeDrive;

void NoSleep(DWORD) {}

// A scripted drive with a current profile, a profile list and a GET PERFORMANCE list.
struct Scripted {
    Scripted(DWORD type, const char* product, WORD profile = 0x41, std::vector<WORD> profiles = {}) {
        SffSetSleepHook(NoSleep);
        ctx = mmctest::TypedContext(&drive, type, product);
        drive.on[0x46] = [profile, profiles](SffCommandBlock* b, BYTE* d, DWORD n) {
            const WORD feature = static_cast<WORD>(b->cdb[2] << 8 | b->cdb[3]);
            if (feature != 0) return DWORD{0};
            Bytes r(12 + 4 * profiles.size(), 0);
            const DWORD len = static_cast<DWORD>(r.size() - 4);
            r[3] = static_cast<BYTE>(len);
            r[6] = static_cast<BYTE>(profile >> 8);
            r[7] = static_cast<BYTE>(profile);
            r[11] = static_cast<BYTE>(4 * profiles.size());
            for (size_t i = 0; i < profiles.size(); ++i) r[13 + 4 * i] = static_cast<BYTE>(profiles[i]);
            return mmctest::Answer(d, n, r);
        };
    }
    // GET PERFORMANCE write speeds in this order.
    void PerfSpeeds(std::vector<DWORD> speeds) {
        drive.on[0xAC] = [speeds](SffCommandBlock*, BYTE* d, DWORD n) {
            Bytes r(8 + 16 * speeds.size(), 0);
            r[2] = static_cast<BYTE>((16 * speeds.size()) >> 8);
            r[3] = static_cast<BYTE>(16 * speeds.size());
            for (size_t i = 0; i < speeds.size(); ++i) {
                r[8 + 16 * i + 14] = static_cast<BYTE>(speeds[i] >> 8);
                r[8 + 16 * i + 15] = static_cast<BYTE>(speeds[i]);
            }
            return mmctest::Answer(d, n, r);
        };
    }
    // Capabilities page write-speed descriptors.
    void CapPageSpeeds(std::vector<DWORD> speeds) {
        drive.on[0x5A] = [speeds](SffCommandBlock*, BYTE* d, DWORD n) {
            Bytes r(40 + 4 * speeds.size(), 0);
            r[38] = static_cast<BYTE>(speeds.size() >> 8);
            r[39] = static_cast<BYTE>(speeds.size());
            for (size_t i = 0; i < speeds.size(); ++i) {
                r[42 + 4 * i] = static_cast<BYTE>(speeds[i] >> 8);
                r[43 + 4 * i] = static_cast<BYTE>(speeds[i]);
            }
            return mmctest::Answer(d, n, r);
        };
    }
    FakeDrive drive;
    std::unique_ptr<DrvSffContext> ctx;
};

// ---- Model look-up and the BD rows ------------------------------------------------------------

TEST(BdDriveModels, ProductIdGivesTypeAndBdRow) {
    SffSetSleepHook(NoSleep);
    struct Case {
        const char* product;
        DWORD type;
        DWORD offered;
    } cases[] = {
        {"BD-RW   BDR-206M", 141, 3},  // row 5, not row 4 whose id ends in a blank
        {"BD-RW   BDR-206 ", 141, 5},
        {"BD-RW   BDR-205", 141, 6},
        {"BD-MLT SW-5584", 162, 5},
        {"BD-RE  BH10NS30", 116, 6},
        {"BD RW BD-5300S", 160, 5},
        {"iHBS212   2", 146, 5},
        {"DVD RW AD-7200A", 170, 0},  // in no row: no BD record (the fallback is type 141's)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        FakeDrive drive;
        drive.on[0x12] = [&c](SffCommandBlock*, BYTE* d, DWORD n) {
            Bytes r(36, ' ');
            r[0] = 5;
            std::memcpy(&r[8], "PIONEER ", 8);
            std::memcpy(&r[16], c.product, std::strlen(c.product));
            return mmctest::Answer(d, n, r);
        };
        auto ctx = mmctest::NewContext(&drive);
        mmctest::SetIdentity(ctx.get(), "PIONEER", c.product);
        DrvSFFInit(ctx.get());
        EXPECT_EQ(ctx->driveType, c.type);
        DWORD n = 99;
        EXPECT_EQ(DrvSFFGetBDPerfNum(ctx.get(), &n), 0u);
        EXPECT_EQ(n, c.offered);
        DWORD s = 99;
        DrvSFFGetBDPerf(ctx.get(), c.offered, &s);
        EXPECT_EQ(s, 0u) << "an index equal to the count";
    }
}

// Every BD row and every main DVD row is reached by its own product through the 29 model rows.
// The type-103 DVD rows belong to a drive type none of this build's model rows gives.
TEST(BdDriveModels, EveryRowIsReachedByItsOwnProduct) {
    const SffDriverProfile& p = SffActiveProfile();
    ASSERT_EQ(p.bdRowCount, 29u);
    for (size_t i = 0; i < p.bdRowCount; ++i) {
        const SffBdRow& row = p.bdRows[i];
        SCOPED_TRACE(row.product);
        auto ctx = mmctest::IdentifiedDrive(row.product);
        EXPECT_EQ(ctx->driveType, row.record.typeCode);
        EXPECT_EQ(SffFindBdRow(ctx.get()), &row.record);
    }
    const SffDvdTables& t = SffActiveDvdTables();
    EXPECT_EQ(mmctest::ExpectRowsReachedByTheirProducts(t.main, {}), 28u);
    for (size_t i = 0; i < p.modelCount; ++i) EXPECT_NE(p.models[i].driveType, 103u) << p.models[i].pattern;
}

// ---- Speed fitting ------------------------------------------------------------------------------

TEST(BdDriveSpeeds, BdSpeedFitByReportedList) {
    struct Case {
        DWORD requested;
        std::vector<DWORD> reported;
        DWORD expected;
    } cases[] = {
        {8992, {8992, 17984}, 8992},           // exact band match, snapped back to the request
        {20000, {26974, 17984, 8992}, 17784},  // fastest first: the 6x speed is not near, 4x is
        {20000, {8992, 17984, 26974}, 8892},   // slowest first: 2x wins, 4x cannot override it
        {53952, {53952}, 53952},
        {0, {8992, 17984, 26974}, 26973},      // nothing near: the fastest band
        {30000, {30000}, 0},                   // outside every band
        {10000, {10000}, 10000},               // the fractional band, within 300 of the request
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        Scripted s(141, "BD-RW   BDR-205");  // reads GET PERFORMANCE
        s.PerfSpeeds(c.reported);
        DWORD result = 12345;
        EXPECT_EQ(DrvSFFMediaAdaptabilityBD(s.ctx.get(), c.requested, &result), 0u);
        EXPECT_EQ(result, c.expected);
    }
}

// A drive asked for fifty descriptors that refuses them is asked for fifty again, then for
// the descriptors its reply's length announces.
TEST(BdDriveSpeeds, FiftyDescriptorsAskedAgainAfterARefusal) {
    Scripted s(146, "iHBS212   2");
    int calls = 0;
    s.drive.on[0xAC] = [&calls](SffCommandBlock* b, BYTE* d, DWORD n) {
        if (++calls == 1) return mmctest::SenseAnswer(b, 2, 0x04, 0x01);
        Bytes r(8 + 16 * 2, 0);
        r[3] = 32;
        plat::PutBe16(&r[8 + 14], 17984);
        plat::PutBe16(&r[24 + 14], 8992);
        return mmctest::Answer(d, n, r);
    };
    DWORD result = 0;
    EXPECT_EQ(DrvSFFMediaAdaptabilityBD(s.ctx.get(), 0, &result), 0u);
    EXPECT_EQ(result, 17784u);
    const auto asked = s.drive.Of(0xAC);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(plat::GetBe16(&asked[0][8]), 50u);
    EXPECT_EQ(plat::GetBe16(&asked[1][8]), 50u);
    EXPECT_EQ(plat::GetBe16(&asked[2][8]), 2u);
}

TEST(BdDriveSpeeds, CapabilitiesPageKeepsEightAndAFailingDriveKeepsTheRequest) {
    Scripted s(116, "BD-RE  BH20N");  // reads the capabilities page
    std::vector<DWORD> twelve(12, 0);
    for (size_t i = 0; i < 12; ++i) twelve[i] = 1000 + static_cast<DWORD>(i);
    twelve[8] = 53952;  // beyond the first 8: never seen
    s.CapPageSpeeds(twelve);
    DWORD result = 0;
    DrvSFFMediaAdaptabilityBD(s.ctx.get(), 0, &result);
    EXPECT_EQ(result, 0u);
    s.drive.on[0x5A] = [](SffCommandBlock* b, BYTE*, DWORD) { return mmctest::SenseAnswer(b, 5, 0x24, 0); };
    DrvSFFMediaAdaptabilityBD(s.ctx.get(), 17984, &result);
    EXPECT_EQ(result, 17984u);
    // A short list is read whole, its last speed included.
    for (const auto& [listed, fastest] : std::vector<std::pair<std::vector<DWORD>, DWORD>>{
             {{17984}, 17784}, {{8992, 17984}, 17784}, {{4446, 8992, 17984, 26974}, 26973}}) {
        Scripted page(116, "BD-RE  BH20N");
        page.CapPageSpeeds(listed);
        result = 0;
        DrvSFFMediaAdaptabilityBD(page.ctx.get(), 0, &result);
        EXPECT_EQ(result, fastest) << listed.size() << " speeds";
    }
    // No BD record: only the snapping rule on the caller's value.
    Scripted none(170, "DVD RW AD-7200A");
    result = 4446;
    DrvSFFMediaAdaptabilityBD(none.ctx.get(), 4500, &result);
    EXPECT_EQ(result, 4500u);
}

TEST(BdDriveSpeeds, DvdBandsOfThisBuild) {
    struct Case {
        DWORD reported, expected;
    } cases[] = {{4570, 4570}, {4200, 0}};
    for (const Case& c : cases) {
        Scripted s(162, "BD-MLT UJ230AS", 0x11);
        s.CapPageSpeeds({c.reported});
        DWORD result = 0;
        EXPECT_EQ(DrvSFFMediaAdaptabilityDVD(s.ctx.get(), 4570, &result), 0u);
        EXPECT_EQ(result, c.expected) << c.reported;
    }
}

// GET PERFORMANCE gives the length of the write speed descriptors but fails when asked for
// them: the DVD speed is placed on the row's own DVD-R list (2770, 5540, 8310, 11080).
TEST(BdDriveSpeeds, AFailedSecondGetPerformancePlacesOnTheRowsList) {
    for (const DWORD requested : {8310u, 11080u}) {
        Scripted s(160, "BD RW BD-5510S", 0x11);
        mmctest::PerformanceLengthOnly(s.drive, 64);
        DWORD result = 0;
        EXPECT_EQ(DrvSFFMediaAdaptabilityDVD(s.ctx.get(), requested, &result), 0u);
        EXPECT_EQ(result, requested);
        EXPECT_TRUE(s.drive.Of(0x5A).empty());
    }
}

// The DVD speed fit reads the drive's own list the way the drive reports its BD speeds: GET
// PERFORMANCE on the BDR-205 and BDR-206 (type 141) and the type-146 and type-160 recorders,
// 50 descriptors at once on type 146 and the BD-5300S; the capabilities page elsewhere.
TEST(BdDriveSpeeds, DvdSpeedListReaderByDrive) {
    struct Case {
        DWORD type;
        const char* product;
        bool performance;
        DWORD firstAsk;  // descriptors of the first GET PERFORMANCE
    } cases[] = {
        {141, "BD-RW   BDR-205", true, 0},  {141, "BD-RW   BDR-206M", true, 0}, {141, "BD-RW   BDR-203", false, 0},
        {141, "BD-RW   BDR-101", false, 0}, {116, "BD-RE  BH20N", false, 0},    {162, "BD-MLT UJ230AS", false, 0},
        {146, "iHBS212   2", true, 50},     {160, "BD RW BD-5300S", true, 50},  {160, "BD RW BD-5510S", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        Scripted s(c.type, c.product, 0x11);
        s.PerfSpeeds({4570, 8310});
        s.CapPageSpeeds({4570, 8310});
        DWORD result = 0;
        EXPECT_EQ(DrvSFFMediaAdaptabilityDVD(s.ctx.get(), 4570, &result), 0u);
        EXPECT_EQ(result, 4570u);
        const auto perf = s.drive.Of(0xAC);
        EXPECT_EQ(!perf.empty(), c.performance);
        EXPECT_EQ(s.drive.Of(0x5A).empty(), c.performance);
        if (!perf.empty()) {
            EXPECT_EQ(plat::GetBe16(perf[0].data() + 8), c.firstAsk);
        }
    }
}

// ---- SET STREAMING -----------------------------------------------------------------------------

TEST(BdDriveStreaming, DescriptorsByteForByte) {
    Scripted s(141, "BD-RW   BDR-205");
    s.PerfSpeeds({8992, 17984, 26974});
    ASSERT_EQ(SffSetStreamingForBd(s.ctx.get(), 17984, 100, 4195), 0u);
    auto out = s.drive.OutOf(0xB6);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(mmctest::Hex(out[0]),
              mmctest::Hex({0x01, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0x10, 0x63, 0, 0, 0xFF, 0xFF, 0, 0, 0x03, 0xE8, 0, 0,
                            0x46, 0x40, 0, 0, 0x03, 0xE8}));
    EXPECT_EQ(s.drive.Of(0xB6)[0][10], 28);

    // The range form on a type-160 drive: byte 0 is 0, the sizes as given.
    Scripted t(160, "BD RW BD-5510S");
    ASSERT_EQ(SffBdSetStreamingRange(t.ctx.get(), 65535, 65535, 0, 9999), 0u);
    EXPECT_EQ(mmctest::Hex(t.drive.OutOf(0xB6)[0]),
              mmctest::Hex({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x27, 0x0F, 0, 0, 0xFF, 0xFF, 0, 0, 0x03, 0xE8, 0, 0, 0xFF,
                            0xFF, 0, 0, 0x03, 0xE8}));

    // The highest speed only for the SW-5582 and SW-5583.
    Scripted a(162, "BD-MLT SW-5583");
    ASSERT_EQ(DrvSFFSetSpeedMax(a.ctx.get()), 0u);
    EXPECT_EQ(mmctest::Hex(a.drive.OutOf(0xB6)[0]),
              mmctest::Hex({0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0x03, 0xE8, 0, 0,
                            0xFF, 0xFF, 0, 0, 0x03, 0xE8}));
    Scripted b(162, "BD-MLT SW-5584");
    ASSERT_EQ(DrvSFFSetSpeedMax(b.ctx.get()), 0u);
    EXPECT_TRUE(b.drive.Of(0xB6).empty());
}

// ---- Capability record --------------------------------------------------------------------------

TEST(BdDriveCapability, RecordsByTypeAndProduct) {
    struct Case {
        DWORD type;
        const char* product;
        std::vector<WORD> profiles;
        DWORD ws, rs, a, b, c, d;
    } cases[] = {
        {162, "BD-MLT SW-5584", {0x1B, 0x12}, 0x2222268, 0x2000000, 0x402D0423, 0x7C701041,
         0x80080200 | 9 | 0x8C8 | 0x200C | 0x8000000, 0x73C},
        {141, "BD-RW   BDR-206M", {}, 0x2248, 0x2000, 0x402C0423, 0x7C7018C1, 0xA808220D, 0x8063C},
        {170, "DVD RW AD-7200A", {}, 0, 0, 0x40000021, 0x38101200, 0x80080200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        Scripted s(c.type, c.product, 0x41, c.profiles);
        SffDriveInfo3 r{};
        ASSERT_EQ(DrvSFFGetDriveInfo3(s.ctx.get(), &r), 0u);
        EXPECT_EQ(r.writeSpeeds, c.ws);
        EXPECT_EQ(r.readSpeeds, c.rs);
        EXPECT_EQ(r.capsA, c.a);
        EXPECT_EQ(r.capsB, c.b);
        EXPECT_EQ(r.capsC, c.c);
        EXPECT_EQ(r.capsD, c.d);
        EXPECT_EQ(r.modelQuirks, 0u);
    }
    // The BD Write feature with its verify-not-required bit adds 100h to word 4.
    Scripted s(170, "DVD RW AD-7200A");
    s.drive.on[0x46] = [](SffCommandBlock* b, BYTE* d, DWORD n) {
        if (b->cdb[3] != 0x41) return DWORD{0};
        return mmctest::Answer(d, n, {0, 0, 0, 12, 0, 0, 0, 0x43, 0, 0x41, 0, 4, 1, 0, 0, 0});
    };
    SffDriveInfo3 r{};
    DrvSFFGetDriveInfo3(s.ctx.get(), &r);
    EXPECT_EQ(r.capsD, 0x100u);
    EXPECT_EQ(SffHasBdMediaInfo(s.ctx.get()), 0u);
}

// ---- Writing on scripted drives -----------------------------------------------------------------

// The write command for a run at an address: opcode and byte 10.
TEST(BdDriveWriting, WriteCommandChoice) {
    struct Case {
        const char* product;
        DWORD type;
        bool bdRe;
        DWORD verify;
        WORD count;
        LONG address;
        BYTE opcode, byte10;
    } cases[] = {
        {"BD-RW   BDR-205", 141, false, 0, 32, 48, 0xAA, 0x40},
        {"BD-RW   BDR-205", 141, false, 0, 32, 40, 0xAA, 0x00},
        {"BD-RW   BDR-205", 141, false, 0, 16, 48, 0xAA, 0x00},
        {"BD-RW   BDR-205", 141, false, 1, 32, 48, 0xAA, 0x00},
        {"BD-RW   BDR-205", 141, true, 0, 32, 64, 0xAA, 0x40},
        {"BD RW BD-5300S", 160, true, 0, 32, 64, 0x2A, 0x00},
        {"BD RW BD-5300S", 160, false, 0, 32, 64, 0xAA, 0x40},
        {"iHBS212   2", 146, true, 0, 16, 64, 0x2A, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.product) + (c.bdRe ? " BD-RE " : " BD-R ") + std::to_string(c.address));
        Scripted s(c.type, c.product);
        SffTrackRow row{};
        row.trackKind = 1;
        row.sourceBlockSize = 2048;
        s.ctx->trackTable = &row;
        s.ctx->writeDescription.trackCount = 1;
        s.ctx->bdMedium = 1;
        (c.bdRe ? s.ctx->bdReMedium : s.ctx->bdRMedium) = 1;
        s.ctx->verifyAfterWrite = c.verify;
        s.ctx->writeState = 5;
        s.ctx->nextWriteAddress = c.address;
        std::vector<BYTE> data(c.count * 2048u, 0x5A);
        ASSERT_EQ(SffWriteBlocksBd(s.ctx.get(), c.count, data.data()), 0u);
        ASSERT_EQ(s.drive.sent.size(), 1u);
        const Bytes& cdb = s.drive.sent[0];
        EXPECT_EQ(cdb[0], c.opcode);
        if (c.opcode == 0xAA) {
            EXPECT_EQ(cdb[10], c.byte10);
        }
        EXPECT_EQ(s.ctx->nextWriteAddress, c.address + c.count);
        EXPECT_EQ(s.ctx->trackBlocksWritten, c.count) << "both media count the blocks written";
    }
}

// A next writable address of 100: the first write of the session pads 100 to 127 with zeros.
TEST(BdDriveWriting, BdRPadsToTheClusterBeforeTheFirstWrite) {
    Scripted s(141, "BD-RW   BDR-205");
    s.drive.on[0x51] = [](SffCommandBlock*, BYTE* d, DWORD n) { return mmctest::Answer(d, n, {0, 0x20, 0x01, 1, 1, 1, 2}); };
    s.drive.on[0x52] = [](SffCommandBlock*, BYTE* d, DWORD n) {
        return mmctest::Answer(d, n, {0, 0x1A, 2, 1, 0, 0, 0, 0, 0, 0, 0, 100});
    };
    SffTrackRow row{};
    row.trackKind = 1;
    row.sourceBlockSize = 2048;
    row.dataBlocks = 32;
    s.ctx->trackTable = &row;
    s.ctx->writeDescription.trackCount = 1;
    s.ctx->bdMedium = s.ctx->bdRMedium = 1;
    s.ctx->writeState = 4;
    std::vector<BYTE> data(32 * 2048, 0x77);
    ASSERT_EQ(SffWriteBlocksBd(s.ctx.get(), 32, data.data()), 0u);
    const auto writes = s.drive.Of(0xAA);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(plat::GetBe32(writes[0].data() + 2), 100u);
    EXPECT_EQ(plat::GetBe32(writes[0].data() + 6), 28u);
    EXPECT_EQ(plat::GetBe32(writes[1].data() + 2), 128u);
    EXPECT_EQ(plat::GetBe32(writes[1].data() + 6), 32u);
    EXPECT_EQ(writes[1][10], 0x40);
    EXPECT_EQ(s.ctx->nextWriteAddress, 160);
    EXPECT_EQ(s.ctx->trackBlocksWritten, 60u) << "the padding counts as written";
}

TEST(BdDriveWriting, SessionCloseFunctions) {
    struct Case {
        const char* product;
        DWORD type;
        WORD keepOpen;
        std::vector<BYTE> functions;
    } cases[] = {
        {"BD-RW   BDR-205", 141, 1, {2}},
        {"BD-RW   BDR-205", 141, 0, {2, 6}},
        {"iHBS212   2", 146, 0, {6}},
        {"iHBS212   2", 146, 1, {2}},
        {"BD RW BD-5300S", 160, 0, {6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        Scripted s(c.type, c.product);
        s.ctx->bdMedium = s.ctx->bdRMedium = 1;
        s.ctx->writeState = 6;
        s.ctx->writeDescription.keepOpen = c.keepOpen;
        ASSERT_EQ(SffEndSessionBd(s.ctx.get()), 0u);
        std::vector<BYTE> sent;
        for (const Bytes& cdb : s.drive.Of(0x5B)) {
            EXPECT_EQ(cdb[1], 1) << "immediate";
            sent.push_back(cdb[2]);
        }
        EXPECT_EQ(sent, c.functions);
        EXPECT_EQ(s.ctx->writeState, 8u);
    }
    // A failing close is returned; a BD that is neither BD-R nor BD-RE ends with 1001.
    Scripted f(141, "BD-RW   BDR-205");
    f.ctx->bdMedium = f.ctx->bdRMedium = 1;
    f.ctx->writeState = 6;
    f.drive.on[0x5B] = [](SffCommandBlock* b, BYTE*, DWORD) { return mmctest::SenseAnswer(b, 3, 0x0C, 0); };
    EXPECT_EQ(SffEndSessionBd(f.ctx.get()), static_cast<DWORD>(kSffErrCheckCondition));
    Scripted rom(141, "BD-RW   BDR-205", 0x40);
    rom.ctx->bdMedium = 1;
    EXPECT_EQ(SffEndSessionBd(rom.ctx.get()), 1001u);
}

TEST(BdDriveWriting, WaitsEndOnErrorsAndAtTheirBound) {
    // Type 141 polls READ DISC INFORMATION: "no medium" ends the wait at once.
    Scripted s(141, "BD-RW   BDR-205");
    s.drive.on[0x51] = [](SffCommandBlock* b, BYTE*, DWORD) { return mmctest::SenseAnswer(b, 2, 0x3A, 0); };
    EXPECT_EQ(SffWaitBdDone(s.ctx.get()), static_cast<DWORD>(kSffErrCheckCondition));
    EXPECT_EQ(s.drive.Of(0x51).size(), 1u);
    // A drive that stays busy: the wait ends after its bound with the busy answer.
    Scripted busy(146, "iHBS212   2");
    busy.drive.on[0x00] = [](SffCommandBlock* b, BYTE*, DWORD) { return mmctest::SenseAnswer(b, 2, 0x04, 0x07); };
    EXPECT_EQ(SffWaitBdDone(busy.ctx.get()), static_cast<DWORD>(kSffErrCheckCondition));
    EXPECT_EQ(busy.drive.Of(0x00).size(), kSffBdWaitMaxRounds);
    // BD-RE session end reports a failing cache flush.
    Scripted re(141, "BD-RW   BDR-205", 0x43);
    re.ctx->bdMedium = re.ctx->bdReMedium = 1;
    re.ctx->writeState = 6;
    re.drive.on[0x35] = [](SffCommandBlock* b, BYTE*, DWORD) { return mmctest::SenseAnswer(b, 3, 0x0C, 0); };
    EXPECT_EQ(SffEndSessionBd(re.ctx.get()), static_cast<DWORD>(kSffErrCheckCondition));
}

TEST(BdDrivePacket, PacketTestByProfileAndTrack) {
    Scripted rom(141, "BD-RW   BDR-205", 0x40);
    WORD flag = 9;
    EXPECT_EQ(DrvSFFIsPacketBD(rom.ctx.get(), &flag), 0u);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(rom.drive.Of(0x51).size(), 0u) << "no command for a BD-ROM";
    Scripted r(141, "BD-RW   BDR-205", 0x41);
    r.drive.on[0x51] = [](SffCommandBlock*, BYTE* d, DWORD n) { return mmctest::Answer(d, n, {0, 0x20, 0x01}); };
    r.drive.on[0x52] = [](SffCommandBlock*, BYTE* d, DWORD n) {
        return mmctest::Answer(d, n, {0, 0x1A, 1, 1, 0, 0, 0x20});
    };
    EXPECT_EQ(DrvSFFIsPacketBD(r.ctx.get(), &flag), 0u);
    EXPECT_EQ(flag, 1);
}

// The DVD packet test: type 162 joins the drives whose incomplete last session means packet
// writing; the HD DVD profile is not looked at.
TEST(BdDrivePacket, DvdPacketTestByProfileAndType) {
    struct Case {
        DWORD type;
        WORD profile;
        BYTE discState;   // READ DISC INFORMATION byte 2
        BYTE trackFlags;  // READ TRACK INFORMATION byte 6
        WORD expected;
        bool asked;
    } cases[] = {
        {162, 0x11, 0x01, 0x00, 1, true},  // incomplete last session
        {116, 0x11, 0x01, 0x00, 0, true},  // not a listed type
        {116, 0x14, 0x0E, 0x20, 1, true},  // track 1 written in packets
        {162, 0x11, 0x00, 0x20, 0, true},  // an empty disc
        {162, 0x53, 0x01, 0x20, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " profile " << std::hex << c.profile);
        Scripted s(c.type, c.type == 162 ? "BD-MLT UJ230AS" : "BD-RE  BH20N", c.profile);
        s.drive.on[0x51] = [&c](SffCommandBlock*, BYTE* d, DWORD n) { return mmctest::Answer(d, n, {0, 0x20, c.discState}); };
        s.drive.on[0x52] = [&c](SffCommandBlock*, BYTE* d, DWORD n) {
            return mmctest::Answer(d, n, {0, 0x1A, 1, 1, 0, 0, c.trackFlags});
        };
        WORD flag = 9;
        EXPECT_EQ(DrvSFFIsPacketDVD(s.ctx.get(), &flag), 0u);
        EXPECT_EQ(flag, c.expected);
        EXPECT_EQ(!s.drive.Of(0x51).empty(), c.asked);
    }
}

// ---- DVD and CD details -----------------------------------------------------------------------------

TEST(BdDriveDvdFlow, DualLayerSessionEndAndWaitOnReadDiscInformation) {
    // A DVD-R DL session on a type-162 drive: SYNCHRONIZE CACHE with IMMED, then the wait
    // polls READ DISC INFORMATION.
    Scripted s(162, "BD-MLT UJ230AS", 0x15);
    s.ctx->writeState = 6;
    s.ctx->minusDualLayer = 1;
    s.ctx->dvdPath = 1;
    EXPECT_EQ(SffEndSessionByMedia(s.ctx.get()), 0u);
    ASSERT_FALSE(s.drive.Of(0x35).empty());
    EXPECT_EQ(s.drive.Of(0x35)[0][1], 0x02);
    EXPECT_FALSE(s.drive.Of(0x51).empty());
    EXPECT_TRUE(s.drive.Of(0x00).empty());
    // On a type-141 drive a wait whose READ DISC INFORMATION reports no medium ends at once.
    Scripted w(141, "BD-RW   BDR-203", 0x11);
    w.drive.on[0x51] = [](SffCommandBlock* b, BYTE*, DWORD) { return mmctest::SenseAnswer(b, 2, 0x3A, 0); };
    EXPECT_EQ(SffWaitDvdDone(w.ctx.get(), 0), static_cast<DWORD>(kSffErrCheckCondition));
    EXPECT_EQ(w.drive.Of(0x51).size(), 1u);
}

std::vector<DWORD> g_pauses;

// The DVD recovery step flushes and waits even when no block was written yet (next writable
// address 0), after 3000 ms on the "5582".
TEST(BdDriveDvdFlow, RecoveryFlushesAndWaitsWhateverTheNextAddress) {
    struct Case {
        DWORD type;
        const char* product;
        size_t pauses3000;
    } cases[] = {{162, "BD-MLT SW-5582", 1}, {162, "BD-MLT SW-5583", 0}, {141, "BD-RW   BDR-203", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        Scripted s(c.type, c.product, 0x11);
        g_pauses.clear();
        SffSetSleepHook([](DWORD ms) { g_pauses.push_back(ms); });
        s.ctx->dvdPath = 1;
        s.ctx->writeState = 5;
        s.ctx->nextWriteAddress = 0;
        EXPECT_EQ(DrvSFFRecover(s.ctx.get()), 0u);
        SffSetSleepHook(NoSleep);
        ASSERT_EQ(s.drive.Of(0x35).size(), 1u);
        EXPECT_EQ(s.drive.Of(0x35)[0][1], 0x02);
        EXPECT_EQ(s.drive.Of(0x51).size(), 1u);  // the wait: READ DISC INFORMATION answered at once
        EXPECT_EQ(static_cast<size_t>(std::count(g_pauses.begin(), g_pauses.end(), 3000u)), c.pauses3000);
    }
}

// No HD DVD path: a disc reporting an HD DVD profile takes none of its family flags, and a
// recorded HD DVD-R or a blank DVD-RW marked for incremental recording is not a DVD-R to append to.
TEST(BdDriveDvdFlow, NoHdDvdFamiliesAtSessionStart) {
    for (const WORD profile : {WORD{0x51}, WORD{0x53}, WORD{0x58}}) {
        SCOPED_TRACE(profile);
        Scripted s(162, "BD-MLT UJ240AS", profile);
        s.drive.on[0x51] = [](SffCommandBlock*, BYTE* d, DWORD n) {
            Bytes info(30, 0);
            info[1] = 28, info[2] = 0x01, info[6] = 1;  // an incomplete disc, last track 1
            return mmctest::Answer(d, n, info);
        };
        s.drive.on[0x52] = [](SffCommandBlock*, BYTE* d, DWORD n) {
            Bytes track(28, 0);
            track[6] = 0x20;  // a packet track
            return mmctest::Answer(d, n, track);
        };
        s.ctx->writeState = 1;
        EXPECT_EQ(SffStartSessionByMedia(s.ctx.get()), 0u);
        EXPECT_EQ(s.ctx->hdR | s.ctx->hdRw | s.ctx->hdRDualLayer, 0u);
        EXPECT_EQ(s.ctx->minusRAppend | s.ctx->minusRwAppend, 0u);
        EXPECT_EQ(s.ctx->writeState, 3u);
    }
    Scripted rw(162, "BD-MLT UJ240AS", 0x14);
    rw.ctx->blankRwAsR = 1;
    EXPECT_EQ(SffIsDvdRAppend(rw.ctx.get()), 0u);
}

// Disc at once on a CD: a type-162 drive gets the session page in the round that finds the
// session start, on top of the page every drive gets before the cue sheet.
TEST(BdDriveCdFlow, Type162TakesTheSessionPageInTheStartRound) {
    auto pages = [](DWORD type, const char* product) {
        Scripted s(type, product, 0x09);
        SffTrackRow row{};
        row.trackKind = 0;
        row.sourceBlockSize = 2352;
        row.dataBlocks = 600;
        s.ctx->trackTable = &row;
        s.ctx->writeDescription.trackCount = 1;
        s.ctx->writeState = 1;
        DrvSFFStartSessionDO(s.ctx.get());
        return s.drive.Of(0x55).size();
    };
    const size_t slim = pages(162, "BD-MLT UJ230AS");
    const size_t lg = pages(116, "BD-RE  BH20N");
    EXPECT_GE(lg, 1u);
    EXPECT_EQ(slim, lg + 1);
}

// DVD+ media: the track end pads in runs of 32 blocks, the DVD+RW blanking writes runs of 20.
// The session write-parameters page takes the track's control bits (copy permitted, data
// track) and data block type on the type-116 recorders as on type 141; type 160 keeps the page.
TEST(BdDriveCdFlow, SessionPageCarriesTheTrackControlOnType116) {
    struct Case {
        DWORD type;
        const char* product;
        BYTE byte3, byte4;
    } cases[] = {
        {116, "BD-RE  BH20N", 0x06, 8}, {141, "BD-RW   BDR-205", 0x06, 8}, {160, "BD RW BD-5510S", 0x00, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        Scripted s(c.type, c.product, 0x09);
        SffTrackRow row{};
        row.trackKind = 1;
        row.controlFlags = 0x08;
        row.sourceBlockSize = 2048;
        s.ctx->trackTable = &row;
        s.ctx->writeDescription.trackCount = 1;
        ASSERT_EQ(SffSetupSessionWriteParams(s.ctx.get(), 0), 0u);
        const auto pages = s.drive.OutOf(0x55);
        ASSERT_FALSE(pages.empty());
        EXPECT_EQ(pages.back()[8 + 3], c.byte3);
        EXPECT_EQ(pages.back()[8 + 4], c.byte4);
    }
}

TEST(BdDriveDvdFlow, PlusPaddingAndBlankingRuns) {
    Scripted s(162, "BD-MLT SW-5584", 0x1B);
    s.ctx->plusPadding = 1;
    s.ctx->padBlocks = 70;
    s.ctx->nextWriteAddress = 1000;
    SffTrackRow row{};
    row.trackKind = 1;
    row.sourceBlockSize = 2048;
    s.ctx->trackTable = &row;
    s.ctx->writeDescription.trackCount = 1;
    SffEndTrackDvdPlus(s.ctx.get());
    std::vector<DWORD> runs;
    for (const Bytes& cdb : s.drive.sent)
        if (cdb[0] == 0x2A || cdb[0] == 0xAA) runs.push_back(cdb[0] == 0x2A ? plat::GetBe16(cdb.data() + 7) : plat::GetBe32(cdb.data() + 6));
    EXPECT_EQ(runs, (std::vector<DWORD>{32, 32, 6}));

    // The layer-0 size is the read compatibility address + 1 even from a short reply.
    Scripted f(162, "BD-MLT SW-5584", 0x2B);
    f.drive.on[0x52] = [](SffCommandBlock*, BYTE* d, DWORD n) {
        Bytes reply(40, 0);
        reply[1] = 0x0A;
        reply[38] = 0x10;
        return mmctest::Answer(d, n, reply);
    };
    DWORD size = 0;
    EXPECT_EQ(SffGetPlusLayer0Size(f.ctx.get(), &size), 0u);
    EXPECT_EQ(size, 0x1001u);

    Scripted b(162, "BD-MLT SW-5584", 0x1A);
    SffBlankDvdPlus(b.ctx.get(), 1);
    std::vector<DWORD> blanks;
    for (const Bytes& cdb : b.drive.sent)
        if (cdb[0] == 0x2A || cdb[0] == 0xAA) blanks.push_back(cdb[0] == 0x2A ? plat::GetBe16(cdb.data() + 7) : plat::GetBe32(cdb.data() + 6));
    ASSERT_FALSE(blanks.empty());
    EXPECT_EQ(blanks[0], 20u);
}

TEST(BdDriveCdFlow, CueSheetCarriesIsrcOnEveryModel) {
    for (const char* product : {"BD-RW   BDR-205", "BD-MLT SW-5584", "BD-RE  BH08NS20", "BD RW BD-5300S", "iHBS212   2"}) {
        SCOPED_TRACE(product);
        FakeDrive drive;
        drive.on[0x12] = [product](SffCommandBlock*, BYTE* d, DWORD n) {
            Bytes r(36, ' ');
            r[0] = 5;
            std::memcpy(&r[8], "VENDOR  ", 8);
            std::memcpy(&r[16], product, std::strlen(product));
            return mmctest::Answer(d, n, r);
        };
        auto ctx = mmctest::NewContext(&drive);
        mmctest::SetIdentity(ctx.get(), "VENDOR", product);
        DrvSFFInit(ctx.get());
        ASSERT_NE(ctx->driveType, 170u);
        SffTrackRow row{};
        row.trackKind = 0;
        row.sourceBlockSize = 2352;
        row.dataBlocks = 600;
        std::memcpy(row.isrc, "JPABC0800001", 12);
        ctx->trackTable = &row;
        ctx->writeDescription.trackCount = 1;
        ctx->writeDescription.firstTrackNumber = 1;
        ASSERT_EQ(SffSendCueSheet(ctx.get(), 0, -150), 0u);
        const auto sheets = drive.OutOf(0x5D);
        ASSERT_EQ(sheets.size(), 1u);
        int isrc = 0;
        for (size_t at = 0; at + 8 <= sheets[0].size(); at += 8) isrc += (sheets[0][at] & 0x0F) == 3 ? 1 : 0;
        EXPECT_EQ(isrc, 2);
    }
}

// Where this build's CD writing flow leaves the model builds' (the same scenarios run under
// mmcdrive3 in its own tests): the cue sheet's copy bit is refused only on type 65 with
// "4240", and the track-at-once page around the first-write-address question keeps the
// drive's bytes on every type.
TEST(BdDriveTraces, CopyBitAndTheQuestionPage) {
    const struct {
        DWORD type;
        const char* product;
        bool copyBit;
    } cues[] = {{116, "BD-RE  BH20N", true}, {141, "ABCDEFGHIJK4241", true}, {65, "ABCDEFGHIJK4240", false}};
    for (const auto& c : cues) EXPECT_EQ((mmctest::CueTrackControl(c.type, c.product) & 0x20) != 0, c.copyBit) << c.product;
    EXPECT_EQ(mmctest::TaoQuestionPageBytes(146, "iHBS112   2"), 0x050A);
    EXPECT_EQ(mmctest::TaoQuestionPageBytes(159, "DVDRW SSM-8515S"), 0x050A);
}

// DVD handling: no DVD-RAM write page at the session start of types 146 and 160, and a
// completion wait that ends at a successful TEST UNIT READY (types 141 and 162 poll disc
// information).
TEST(BdDriveTraces, DvdRamStartAndTheCompletionWait) {
    for (const auto& c : {std::pair<DWORD, const char*>{146, "iHBS112   2"}, {160, "BD RW BD-5510S"}, {116, "BD-RE  BH20N"}})
        EXPECT_EQ(mmctest::DvdRamStartWritePages(c.first, c.second), 0u) << c.second;
    const struct {
        DWORD type;
        const char* product;
        size_t reads;
    } waits[] = {{116, "BD-RE  BH20N", 0}, {146, "iHBS112   2", 0}, {160, "BD RW BD-5510S", 0}, {141, "BD-RW   BDR-205", 1},
                 {162, "BD-MLT UJ230AS", 1}};
    for (const auto& c : waits) EXPECT_EQ(mmctest::DvdWaitDiscInfoReads(c.type, c.product), c.reads) << c.product;
}

// Information operations: the page is saved around the first-write-address question on types
// 134, 159, 165 and 113 alone, and the packet test asks a BD-ROM too and reads disc and track
// information on types 146 and 162.
TEST(BdDriveTraces, FirstWriteAddressPageAndThePacketTest) {
    const struct {
        DWORD type;
        const char* product;
        size_t pages;
    } firsts[] = {{146, "iHBS112   2", 0}, {64, "CD-RW TYPE 64", 0}, {134, "DVD-RAM UJ-815", 2}, {113, "COMBO LSC-24081", 2}};
    for (const auto& c : firsts) EXPECT_EQ(mmctest::FirstWriteAddressPages(c.type, c.product), c.pages) << c.product;
    EXPECT_EQ(mmctest::PacketTestWay(141, "BD-RW   BDR-205", 0x40), 'D');
    EXPECT_EQ(mmctest::PacketTestWay(146, "iHBS112   2", 0x09), 'D');
    EXPECT_EQ(mmctest::PacketTestWay(162, "BD-MLT UJ230AS", 0x09), 'D');
}

// ---- Information operations on a BD -------------------------------------------------------------

TEST(BdDriveInfo, BdAnswersOfTheInformationOperations) {
    // A BD takes the speed as asked.
    Scripted r(141, "BD-RW   BDR-205", 0x41);
    DWORD answer = 0;
    EXPECT_EQ(DrvSFFMediaAdaptability(r.ctx.get(), 8, &answer), 0u);
    EXPECT_EQ(answer, 8u);
    // The CD speed is left alone on a BD in a type-162 drive; a type-141 drive sets it.
    Scripted slim(162, "BD-MLT UJ230AS", 0x41);
    EXPECT_EQ(DrvSFFSetSpeed(slim.ctx.get(), 255), 0u);
    EXPECT_TRUE(slim.drive.Of(0xBB).empty());
    Scripted pioneer(141, "BD-RW   BDR-205", 0x41);
    DrvSFFSetSpeed(pioneer.ctx.get(), 255);
    EXPECT_FALSE(pioneer.drive.Of(0xBB).empty());
    // Fixed write length: 32 on BD, the caller's value on a DVD-R DL.
    struct Case {
        WORD profile;
        DWORD expected;
    } cases[] = {{0x41, 32}, {0x43, 32}, {0x15, 7}, {0x16, 7}, {0x12, 16}, {0x1B, 32}};
    for (const Case& c : cases) {
        Scripted s(162, "BD-MLT SW-5584", c.profile);
        DWORD length = 7;
        EXPECT_EQ(DrvSFFGetFixWriteLen(s.ctx.get(), &length), 0u);
        EXPECT_EQ(length, c.expected) << std::hex << c.profile;
    }
    // The disc manufacturer of a BD: READ DISC STRUCTURE for BD media, 6 bytes at 104.
    Scripted m(141, "BD-RW   BDR-205", 0x42);
    m.drive.on[0xAD] = [](SffCommandBlock* b, BYTE* d, DWORD n) {
        Bytes reply(2048, 0);
        reply[0] = 0x00;
        reply[1] = 0x72;  // 114 + 2 bytes
        std::memcpy(&reply[104], "MAKER1", 6);
        EXPECT_EQ(b->cdb[1], 0x01);
        return mmctest::Answer(d, n, reply);
    };
    BYTE maker[6] = {1, 1, 1, 1, 1, 1};
    ASSERT_EQ(DrvSFFReadDVDManufacture(m.ctx.get(), maker), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(maker), 6), "MAKER1");
    const auto reads = m.drive.Of(0xAD);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(plat::GetBe16(reads[1].data() + 8), 116u);
    // The first writable address of an empty BD-R is 0.
    Scripted e(141, "BD-RW   BDR-205", 0x41);
    DWORD address = 99;
    EXPECT_EQ(DrvSFFGetFirstWriteAddress(e.ctx.get(), &address), 0u);
    EXPECT_EQ(address, 0u);
}

// Every drive of this build reads and verifies a BD block by block, and keeps the BD flag of
// the read through its last operation; a CD in the same drive is read as raw sectors.
TEST(BdDriveInfo, EveryDriveReadsAndVerifiesABdByBlocks) {
    Scripted s(170, "BD-XX UNLISTED", 0x41);  // in no model row: no capability bits
    DrvSffContext* ctx = s.ctx.get();
    std::vector<BYTE> buffer(4 * 2048);
    ASSERT_EQ(DrvSFFReadEx(ctx, 0, 0, 0, buffer.data(), 2048, 0), 0u);
    EXPECT_EQ(ctx->bdMedium, 1u);
    ASSERT_EQ(DrvSFFReadEx(ctx, 1, 100, 4, buffer.data(), 2048, 0), 0u);
    ASSERT_EQ(DrvSFFReadEx(ctx, 2, 0, 0, buffer.data(), 2048, 0), 0u);
    EXPECT_EQ(ctx->bdMedium, 1u) << "the last operation leaves the flag";
    std::vector<BYTE> work(8 * 2048);
    ctx->workBuffer = work.data();
    ctx->workBufferSize = static_cast<DWORD>(work.size());
    ASSERT_EQ(DrvSFFVerify(ctx, 0, 0), 0u);
    ASSERT_EQ(DrvSFFVerify(ctx, 200, 8), 0u);
    const auto reads = s.drive.Of(0x28);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(plat::GetBe32(reads[0].data() + 2), 100u);
    EXPECT_EQ(plat::GetBe16(reads[0].data() + 7), 4u);
    EXPECT_EQ(plat::GetBe32(reads[1].data() + 2), 200u);
    EXPECT_EQ(plat::GetBe16(reads[1].data() + 7), 8u);
    EXPECT_TRUE(s.drive.Of(0xBE).empty());

    Scripted cd(170, "BD-XX UNLISTED", 0x09);
    ASSERT_EQ(DrvSFFReadEx(cd.ctx.get(), 0, 0, 0, buffer.data(), 2048, 0), 0u);
    EXPECT_EQ(cd.ctx->bdMedium, 0u);
    DrvSFFReadEx(cd.ctx.get(), 1, 100, 1, buffer.data(), 2048, 0);
    EXPECT_FALSE(cd.drive.Of(0xBE).empty());
    EXPECT_TRUE(cd.drive.Of(0x28).empty());
}

// The free area of a BD is the start of the last track of the last session plus its free
// blocks, after the write-parameters page is read again; a complete disc has none.
TEST(BdDriveInfo, FreeAreaOfABdEndsAtTheLastTrack) {
    struct Case {
        DWORD type;
        BYTE discState;
        DWORD expected;
    } cases[] = {{162, 0x01, 6000}, {170, 0x00, 6000}, {141, 0x0E, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " state " << int(c.discState));
        Scripted s(c.type, c.type == 162 ? "BD-MLT SW-5584" : c.type == 141 ? "BD-RW   BDR-205" : "BD-XX UNLISTED");
        s.drive.on[0x51] = [&c](SffCommandBlock*, BYTE* d, DWORD n) {
            return mmctest::Answer(d, n, {0, 0x20, c.discState, 1, 1, 1, 2});
        };
        s.drive.on[0x52] = [](SffCommandBlock* b, BYTE* d, DWORD n) {
            if (b->cdb[5] != 2) return mmctest::SenseAnswer(b, 5, 0x24, 0);
            return mmctest::Answer(d, n, {0, 0x1A, 2, 1, 0, 0, 0, 0, 0, 0, 0x03, 0xE8, 0, 0, 0, 0, 0, 0, 0x13, 0x88});
        };
        DWORD blocks = 99;
        EXPECT_EQ(DrvSFFGetFreeArea(s.ctx.get(), &blocks), 0u);
        EXPECT_EQ(blocks, c.expected);
        ASSERT_FALSE(s.drive.sent.empty());
        const auto pages = s.drive.Of(0x5A);
        ASSERT_FALSE(pages.empty());
        EXPECT_EQ(pages[0][2] & 0x3F, 0x05);
        EXPECT_EQ(s.drive.Of(0x52).size(), c.expected ? 1u : 0u);
    }
}

// ---- CD writing flow -------------------------------------------------------------------------------

// A test write ends with the tray cycled on the recorders that need it: track at once on the
// BDR-203, -205 and -206, disc at once only on the BDR-205 and -206.
TEST(BdDriveCdFlow, TrayCycledAfterATestWrite) {
    struct Case {
        const char* product;
        bool discAtOnce;
        bool cycled;
    } cases[] = {
        {"BD-RW   BDR-205", true, true},   {"BD-RW   BDR-203", true, false}, {"BD-RW   BDR-203", false, true},
        {"BD-RW   BDR-206M", false, true}, {"BD-RW   BDR-101", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.product) + (c.discAtOnce ? " disc at once" : " track at once"));
        Scripted s(141, c.product, 0x09);
        SffTrackRow row{};
        row.trackKind = 1;
        row.sourceBlockSize = 2048;
        s.ctx->trackTable = &row;
        s.ctx->writeDescription.trackCount = 1;
        s.ctx->writeSettings.testWrite = 1;
        s.ctx->writeState = 6;
        c.discAtOnce ? DrvSFFEndSessionDO(s.ctx.get()) : DrvSFFEndSession(s.ctx.get());
        bool ejected = false;
        for (const Bytes& cdb : s.drive.Of(0x1B)) ejected = ejected || cdb[4] == 0x02;
        EXPECT_EQ(ejected, c.cycled);
    }
    // Without a test write the tray stays.
    Scripted s(141, "BD-RW   BDR-205", 0x09);
    s.ctx->writeState = 6;
    DrvSFFEndSession(s.ctx.get());
    EXPECT_TRUE(s.drive.Of(0x1B).empty());
    // A type-160 recorder closes no session after a test write.
    Scripted t(160, "BD RW BD-5510S", 0x09);
    t.ctx->writeSettings.testWrite = 1;
    t.ctx->writeState = 6;
    DrvSFFEndSession(t.ctx.get());
    EXPECT_TRUE(t.drive.Of(0x5B).empty());
}

// ---- The emulated recorder -----------------------------------------------------------------------

struct EmuBd : mmctest::EmuDrive {
    explicit EmuBd(const char* product) : EmuDrive(product) {
        SffSetSleepHook(NoSleep);
        row.trackKind = 1;
        row.sourceBlockSize = 2048;
    }
    void Session(DWORD blocks) {
        row.dataBlocks = blocks;
        ctx->trackTable = &row;
        ctx->writeDescription.trackCount = 1;
        ctx->writeState = 1;
    }
    // A blank BD-R of 20000 blocks whose track 1 holds 100 written blocks and is closed.
    void WrittenBdR() {
        drive->LoadBlank(emurec::MediumKind::BdR, 20000);
        auto h = Host();
        h.SetWriteParams(2, 8, 0, 0);
        ASSERT_TRUE(h.Write10(0, 100, rectest::Pattern(0, 100, 2048)).Good());
        ASSERT_TRUE(h.Sync().Good());
        ASSERT_TRUE(h.Close(1, 1).Good());
    }
    std::vector<std::pair<DWORD, DWORD>> Writes() const {
        std::vector<std::pair<DWORD, DWORD>> out;
        for (const auto& e : drive->Log()) {
            if (e.cdb.empty()) continue;
            if (e.cdb[0] == 0xAA)
                out.push_back({plat::GetBe32(e.cdb.data() + 2), plat::GetBe32(e.cdb.data() + 6)});
            else if (e.cdb[0] == 0x2A)
                out.push_back({plat::GetBe32(e.cdb.data() + 2), plat::GetBe16(e.cdb.data() + 7)});
        }
        return out;
    }
    SffTrackRow row{};
};

// The recorder puts the next writable address of a BD-R on a cluster: nothing to pad.
TEST(BdDriveEmulated, BdRSessionOnTheRecorder) {
    EmuBd d("BD-RW   BDR-205");
    ASSERT_EQ(d.ctx->driveType, 141u);
    ASSERT_NO_FATAL_FAILURE(d.WrittenBdR());
    d.drive->ClearLog();
    d.Session(64);
    DrvSffContext* ctx = d.ctx.get();
    ASSERT_EQ(DrvSFFStartSession(ctx), 0u);
    EXPECT_EQ(ctx->bdMedium, 1u);
    EXPECT_EQ(ctx->bdRMedium, 1u);
    ASSERT_EQ(DrvSFFWriteNewTrack(ctx), 0u);
    std::vector<BYTE> data(64 * 2048, 0x77);
    ASSERT_EQ(DrvSFFWriteContinue(ctx, 32, data.data()), 0u);
    ASSERT_EQ(DrvSFFWriteContinue(ctx, 32, data.data()), 0u);
    const auto writes = d.Writes();
    std::string seen;
    for (const auto& w : writes) seen += std::to_string(w.first) + "+" + std::to_string(w.second) + " ";
    ASSERT_EQ(writes.size(), 2u) << seen;
    EXPECT_EQ(writes[0], (std::pair<DWORD, DWORD>{128, 32}));
    EXPECT_EQ(writes[1], (std::pair<DWORD, DWORD>{160, 32}));
    EXPECT_EQ(ctx->trackBlocksWritten, 64u);
    ASSERT_EQ(DrvSFFEndTrack(ctx), 0u);
    ASSERT_EQ(DrvSFFEndSession(ctx), 0u);
    // Track close with the track number, then the session and the disc closed.
    std::vector<BYTE> closes;
    for (const auto& e : d.Sent(0x5B)) closes.push_back(e.cdb[2]);
    EXPECT_EQ(closes, (std::vector<BYTE>{1, 2, 6}));
    const emurec::Block* first = d.drive->Store().Get(128);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Main(), std::vector<uint8_t>(2048, 0x77));
}

// A BD-RE holding a UDF volume whose track 1 ends at 2977 (the driver counts whole 16-block
// packets plus one from the partition's end): the session's writes begin at the next 32-block
// cluster, 3008.
TEST(BdDriveEmulated, BdReStartsOnTheClusterBehindTrackOne) {
    const std::string image = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/bdre3000.udf";
    ASSERT_EQ(std::system(("rm -f " + image + " && mkudffs -b 2048 --media-type=hd --udfrev=0x0201 --new-file " + image +
                           " 2990 >/dev/null 2>&1").c_str()),
              0);
    std::ifstream in(image, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 2990u * 2048u);
    EmuBd d("BD-RE  BH20N");
    ASSERT_EQ(d.ctx->driveType, 116u);
    d.drive->LoadBlank(emurec::MediumKind::BdRe, 40000);
    {
        auto h = d.Host();
        ASSERT_TRUE(h.None({0x04, 0, 0, 0, 0, 0}).Good());
        for (uint32_t a = 0; a < 2990; a += 10)
            ASSERT_TRUE(h.Write10(a, 10, std::vector<uint8_t>(bytes.begin() + a * 2048, bytes.begin() + (a + 10) * 2048)).Good());
    }
    d.drive->ClearLog();
    d.Session(32);
    DrvSffContext* ctx = d.ctx.get();
    ASSERT_EQ(DrvSFFStartSession(ctx), 0u);
    EXPECT_EQ(ctx->bdReMedium, 1u);
    EXPECT_EQ(ctx->nextWriteAddress, 2977);
    ASSERT_EQ(DrvSFFWriteNewTrack(ctx), 0u);
    std::vector<BYTE> data(32 * 2048, 0x11);
    ASSERT_EQ(DrvSFFWriteContinue(ctx, 32, data.data()), 0u);
    const auto writes = d.Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], (std::pair<DWORD, DWORD>{3008, 32}));
    EXPECT_EQ(d.Sent(0xAA)[0].cdb[10], 0x40);
    // The track's range went to the drive with the fitted speed.
    ASSERT_EQ(d.Sent(0xB6).size(), 1u);
    ASSERT_EQ(DrvSFFEndTrack(ctx), 0u);
    ASSERT_EQ(DrvSFFEndSession(ctx), 0u);
    EXPECT_EQ(d.Sent(0x35).size(), 1u);
}

TEST(BdDriveEmulated, FullEraseOfBlankAndWrittenBdRe) {
    for (bool written : {false, true}) {
        SCOPED_TRACE(written);
        EmuBd d("BD-RW   BDR-205");
        d.drive->LoadBlank(emurec::MediumKind::BdRe, 4096);
        if (written) {
            auto h = d.Host();
            ASSERT_TRUE(h.None({0x04, 0, 0, 0, 0, 0}).Good());
            ASSERT_TRUE(h.Write10(0, 64, rectest::Pattern(0, 64, 2048)).Good());
        }
        d.drive->ClearLog();
        ASSERT_EQ(DrvSFFBlank(d.ctx.get(), 0, 0), 0u);
        const auto formats = d.Sent(0x04);
        ASSERT_EQ(formats.size(), 1u);
        EXPECT_EQ(formats[0].cdb[1], 0x11);
        ASSERT_GE(formats[0].dataOut.size(), 12u);
        EXPECT_EQ(mmctest::Hex(Bytes(formats[0].dataOut.begin(), formats[0].dataOut.begin() + 4)),
                  mmctest::Hex({0x00, 0x82, 0x00, 0x08}));
        EXPECT_EQ(mmctest::Hex(Bytes(formats[0].dataOut.begin() + 8, formats[0].dataOut.begin() + 12)),
                  mmctest::Hex({0x00, 0x00, 0x50, 0x00}));
        const auto writes = d.Writes();
        if (!written) {
            EXPECT_TRUE(writes.empty());
            continue;
        }
        // Zeros over every block in runs of 16, then the last block once more.
        DWORD covered = 0;
        for (size_t i = 0; i + 1 < writes.size(); ++i) {
            EXPECT_EQ(writes[i].first, covered);
            covered += writes[i].second;
        }
        EXPECT_EQ(covered, 4095u);
        EXPECT_EQ(writes.back(), (std::pair<DWORD, DWORD>{4095, 1}));
        const emurec::Block* block = d.drive->Store().Get(10);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->Main(), std::vector<uint8_t>(2048, 0));
        EXPECT_EQ(d.ctx->eraseProgress, 100);
    }
}

TEST(BdDriveEmulated, QuickEraseWritesTheFirst320AndTheLastBlock) {
    EmuBd d("BD-RW   BDR-205");
    d.drive->LoadBlank(emurec::MediumKind::BdRe, 4096);
    {
        auto h = d.Host();
        ASSERT_TRUE(h.None({0x04, 0, 0, 0, 0, 0}).Good());
        ASSERT_TRUE(h.Write10(0, 400, rectest::Pattern(0, 400, 2048)).Good());
    }
    d.drive->ClearLog();
    ASSERT_EQ(DrvSFFBlank(d.ctx.get(), 1, 0), 0u);
    const auto writes = d.Writes();
    ASSERT_EQ(writes.size(), 21u);
    for (DWORD i = 0; i < 20; ++i) EXPECT_EQ(writes[i], (std::pair<DWORD, DWORD>{16 * i, 16}));
    EXPECT_EQ(writes[20], (std::pair<DWORD, DWORD>{4095, 1}));
    EXPECT_TRUE(d.Sent(0x04).empty());
    EXPECT_EQ(d.ctx->trackTable, nullptr);
    const emurec::Block* block = d.drive->Store().Get(320);
    ASSERT_NE(block, nullptr);
    EXPECT_NE(block->Main(), std::vector<uint8_t>(2048, 0)) << "block 320 keeps its data";
}

// The medium information on the recorder: the catalogue number of a CD is read on type 116 but
// not on type 141, which reads the ISRC of an audio track all the same, and a BD-R is measured
// through the BD medium record only where the BD information gate is open (the BDR-205, not the
// BDR-101).
TEST(BdDriveEmulated, MediumInformationGates) {
    struct CatalogCase {
        const char* product;
        bool read;
    } catalogs[] = {{"BD-RE  BH20N", true}, {"BD-RW   BDR-205", false}};
    for (const CatalogCase& c : catalogs) {
        SCOPED_TRACE(c.product);
        EmuBd d(c.product);
        mmctest::WriteAudioCd(*d.drive);
        d.drive->ClearLog();
        SffMediaInfo3 info{};
        ASSERT_EQ(DrvSFFGetMediaInfo3(d.ctx.get(), &info), 0u);
        EXPECT_EQ(std::string(info.mediaCatalogNumber, 13) == mmctest::kCatalog, c.read);
        size_t catalogReads = 0;
        for (const auto& e : d.Sent(0x42)) catalogReads += e.cdb[3] == 2;
        EXPECT_EQ(catalogReads != 0, c.read);
        if (!c.read) {
            SffTrackInfo3 track{};
            ASSERT_EQ(DrvSFFGetTrackInfo3(d.ctx.get(), 1, &track), 0u);
            EXPECT_EQ(std::string(track.isrc, 12), mmctest::kIsrc);
        }
    }
    struct BdCase {
        const char* product;
        bool bdRecord;
    } bds[] = {{"BD-RW   BDR-205", true}, {"BD-RW   BDR-101", false}};
    for (const BdCase& c : bds) {
        SCOPED_TRACE(c.product);
        EmuBd d(c.product);
        EXPECT_EQ(SffHasBdMediaInfo(d.ctx.get()), c.bdRecord ? 1u : 0u);
        ASSERT_NO_FATAL_FAILURE(d.WrittenBdR());
        d.drive->ClearLog();
        SffMediaInfo3 info{};
        DrvSFFGetMediaInfo3(d.ctx.get(), &info);
        EXPECT_EQ(d.Sent(0x43).empty(), c.bdRecord) << "the CD path reads the TOC";
    }
}

// A BD-R written on the recorder reads back through the block reader on a drive in no model
// row, verifies, and reports the end of the disc as its free area.
TEST(BdDriveEmulated, BdRReadsBackVerifiesAndMeasures) {
    EmuBd d("EMU RECORDER");
    ASSERT_EQ(d.ctx->driveType, 170u);
    ASSERT_NO_FATAL_FAILURE(d.WrittenBdR());
    DrvSffContext* ctx = d.ctx.get();
    std::vector<BYTE> buffer(10 * 2048);
    ASSERT_EQ(DrvSFFReadEx(ctx, 0, 0, 0, buffer.data(), 2048, 0), 0u);
    ASSERT_EQ(DrvSFFReadEx(ctx, 1, 40, 10, buffer.data(), 2048, 0), 0u);
    DrvSFFReadEx(ctx, 2, 0, 0, buffer.data(), 2048, 0);
    EXPECT_EQ(buffer, rectest::Pattern(40, 10, 2048));
    std::vector<BYTE> work(32 * 2048);
    ctx->workBuffer = work.data();
    ctx->workBufferSize = static_cast<DWORD>(work.size());
    ASSERT_EQ(DrvSFFVerify(ctx, 0, 0), 0u);
    EXPECT_EQ(DrvSFFVerify(ctx, 0, 32), 0u);
    EXPECT_NE(DrvSFFVerify(ctx, 19990, 32), 0u) << "past the end of the disc";
    DWORD blocks = 0;
    ASSERT_EQ(DrvSFFGetFreeArea(ctx, &blocks), 0u);
    EXPECT_EQ(blocks, 20000u);
}

// ---- The plug-in -----------------------------------------------------------------------------------

TEST(BdDrivePlugin, EveryOrdinalRunsItsOperation) {
    HMODULE m = LoadLibraryA(BDDRIVE_PLUGIN);
    ASSERT_NE(m, nullptr);
    mmctest::ExpectEveryOrdinalRunsItsOperation(m, 132);
    FreeLibrary(m);
}

// The build's table: the core's rows without the HD DVD and AACS queries, with the BD
// operations; each ordinal reaches its operation, and no two operations of one signature
// could change places unseen.
TEST(BdDrivePlugin, TableOfCasesTellsTheOperationsApart) {
    HMODULE m = LoadLibraryA(BDDRIVE_PLUGIN);
    ASSERT_NE(m, nullptr);
    using namespace mmctest;
    using emurec::MediumKind;
    std::vector<OrdinalRow> rows = Without(CoreRows(), {180, 181, 182, 183, 184, 192});
    Put(rows, ORDINAL_ROW(171, DrvSFFIsPacketBD, OnMedium(MediumKind::BdR)));
    Put(rows, ORDINAL_ROW(172, DrvSFFGetBDPerfNum, OnMedium(MediumKind::BdR)));
    Put(rows, ORDINAL_ROW(173, DrvSFFGetBDPerf, OnBdModel({1})));
    Put(rows, ORDINAL_ROW(174, DrvSFFSetBDPerf, OnMedium(MediumKind::BdR)));
    Put(rows, ORDINAL_ROW(175, DrvSFFMediaAdaptabilityBD, OnBdModel({1})));
    // Only a type-162 drive with 5582 or 5583 in its product sends the fastest streaming.
    Put(rows, ORDINAL_ROW(176, DrvSFFSetSpeedMax,
                          WithContext([](DrvSffContext* c) { SetModel(c, 162, "BD-RE  BD-5582"); }, MediumKind::BdR)));
    ExpectTableRunsAndTellsApart(m, rows);
    FreeLibrary(m);
}

TEST(BdDrivePlugin, ExportsTextsAndVersion) {
    HMODULE m = LoadLibraryA(BDDRIVE_PLUGIN);
    ASSERT_NE(m, nullptr);
    for (int ordinal : {1, 15, 17, 26, 30, 32, 34, 37, 43, 45, 49, 51, 53, 57, 63, 66, 75, 92, 94, 95, 97, 131, 134,
                        150, 152, 160, 170, 171, 172, 173, 174, 175, 176})
        EXPECT_NE(GetProcAddress(m, MAKEINTRESOURCEA(ordinal)), nullptr) << ordinal;
    for (int ordinal : {16, 27, 28, 29, 31, 33, 35, 36, 44, 50, 52, 58, 62, 67, 74, 93, 96, 132, 133, 151, 161, 169,
                        177, 180, 181, 182, 183, 184, 190, 191, 192})
        EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCEA(ordinal)), nullptr) << ordinal;
    EXPECT_NE(GetProcAddress(m, "DrvSFFMediaAdaptabilityBD"), nullptr);
    char text[256] = {};
    EXPECT_GT(LoadStringA(m, 9, text, sizeof(text)), 0);
    EXPECT_STREQ(text, "28");
    LoadStringA(m, 290, text, sizeof(text));
    EXPECT_STREQ(text, "MATSHITA");
    LoadStringA(m, 291, text, sizeof(text));
    EXPECT_STREQ(text, "BD-MLT UJ240AF");
    EXPECT_EQ(LoadStringA(m, 2, text, sizeof(text)), 0);
    EXPECT_EQ(LoadStringA(m, 17, text, sizeof(text)), 0);
    FreeLibrary(m);
}

}  // namespace

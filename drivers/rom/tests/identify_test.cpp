// Start-up of the reading driver: command path, vendor index and quirk bits from the
// drive's names, the read-speed probe of both forms, the capabilities page with the BD
// Read feature, and the ready test.
#include <gtest/gtest.h>

#include <set>

#include "drivers/rom/tests/rom_support.h"

using namespace romtest;

namespace {

// Quirk bits that come from the names alone (the capabilities page adds the others).
constexpr DWORD kNameBits = ~(RomQuirkReadsDvd | RomQuirkReadsDvdRam);

// Each row pairs a drive's names and bus with what start-up must derive from them. Bus 0 gives
// path 0 in every row. Bus 1 gives path 1 unless the product name overrides it: the CRX175E uses
// path 0 on both buses, and "KME CD-ROM10 " moves to path 0 where "KME CD-ROM" stays on path 1.
// Vendor index 99 stands for a vendor that matched nothing.
TEST(RomIdentify, PathVendorAndQuirksFromTheNames) {
    struct Case {
        const char* vendor;
        const char* product;
        DWORD scsiBus;
        DWORD path;
        DWORD vendorIndex;
        DWORD quirks;
        DWORD bdFlags;
    } cases[] = {
        {"PLEXTOR", "CD-ROM PX-40", 1, 1, 0, 0x800000 | 0x80000 | 0x100000 | 0x400, 0},
        {"ACME", "CD-ROM PX-40", 1, 1, 99, 0x800000 | 0x100000, 0},
        {"TEAC", "CD-224E", 0, 0, 11, 0x1 | 0x400 | 0x100000, 0},
        {"SAMSUNG", "SH-S223", 0, 0, 20, 0, 0},
        {"HITACHI", "X", 0, 0, 18, 0, 0},
        {"LG", "X", 0, 0, 19, 0, 0},
        {"KENWOOD", "X", 0, 0, 15, 0, 0},
        {" SIMPLE", "X", 0, 0, 24, 0, 0},
        {"NOBODY", "X", 1, 1, 99, 0, 0},
        {"KME", "KME CD-ROM10 ", 1, 0, 99, 0x41000, 0},
        {"KME", "KME CD-ROM", 1, 1, 99, 0x41000, 0},
        {"X", "CD-RW  CRX175E", 0, 0, 99, 0x1 | 0x100000, 0},
        {"X", "CD-RW  CRX175E", 1, 0, 99, 0x1 | 0x100000, 0},
        {"X", "UJDA310 REV2", 1, 0, 99, 0x100000, 0},
        {"X", "UJDA31", 1, 1, 99, 0, 0},
        {"X", "BD-MLT UJ240AF", 0, 0, 99, 0, 2},
        {"X", "CD-R55S", 1, 1, 99, 0x20000, 0},
        {"X", "40X CD-ROM", 0, 0, 99, 0x4000000 | 0x1000000, 0},
        {"X", "CD-RW  CRX200E", 0, 0, 99, 0x10000000 | 0x1 | 0x100000, 0},
        {"X", "DVDRAM GSA-4040B", 1, 1, 99, 0x2000 | 0x4000 | 0x200000, 0},
        {"X", "CD-ROM CR-508", 1, 1, 99, 0x100 | 0x10000, 0},
        {"X", "CDRW/DVD SM-304B", 0, 0, 99, 0x8000000 | 0x100000, 0},
        {"X", "CDD5101", 0, 0, 99, 0x2000000 | 0x100000, 0},
        {"X", "CD-RW4420J5", 0, 0, 99, 0x400000 | 0x100000, 0},
    };
    for (const Case& c : cases) {
        Drive d(c.vendor, c.product, c.scsiBus);
        // Every command fails, so the values checked below can come from the names alone, and
        // start-up must still return 0. The two PX-40 rows separate vendor from product: both
        // share 0x900000, and PLEXTOR adds 0x80000 and 0x400.
        d.drive.all = [](SffCommandBlock*, BYTE*) -> DWORD { return kSffErrHostAdapter; };
        EXPECT_EQ(DrvInitRom(d.get()), 0u) << c.product;
        EXPECT_EQ(d.rom().RomCommandPath, c.path) << c.vendor << "/" << c.product;
        EXPECT_EQ(d.rom().RomVendorIndex, c.vendorIndex) << c.vendor;
        EXPECT_EQ(d.rom().RomQuirkFlags & kNameBits, c.quirks) << std::hex << c.vendor << "/" << c.product;
        EXPECT_EQ(d.rom().RomBdFlags, c.bdFlags) << c.product;
        EXPECT_EQ(d->writeState, 1u);
        EXPECT_EQ(d.rom().RomReadSpeedBits, 0u) << "no command succeeded";
        // The first command is the ready test of the chosen form.
        EXPECT_EQ(d.drive.sent[0].size(), c.path == 1 ? 6u : 12u) << c.product;
    }
}

// The read speeds a probe sets with SET CD SPEED.
std::set<DWORD> Probed(const FakeDrive& d) {
    // A set, because a refused speed is sent a second time and must count once. Bytes 2 and 3 hold
    // the speed with the high byte first: 08h 46h is 8 x 256 + 70 = 2118.
    std::set<DWORD> speeds;
    for (const Bytes& c : d.Of(0xBB)) speeds.insert((DWORD(c[2]) << 8) | c[3]);
    return speeds;
}

// The drive reports back the speed last set, so every request is accepted and the result depends
// on the form and the maximum. Path 0 asks for 2118 when the maximum is 2110 but not when it is
// 2105; path 1 asks for 2112 in both cases, although 2112 lies above either maximum.
TEST(RomIdentify, TwelveSpeedDiffersBetweenTheForms) {
    struct Case {
        DWORD scsiBus;
        DWORD maximum;
        DWORD twelve;  // the 12x speed tried, 0 when none
    } cases[] = {{0, 2110, 2118}, {1, 2110, 2112}, {1, 2105, 2112}, {0, 2105, 0}};
    for (const Case& c : cases) {
        Drive d("X", "X", c.scsiBus);
        AnswerCapsPage(d.drive, c.maximum, [](DWORD last) { return last; });
        DrvInitRom(d.get());
        std::set<DWORD> speeds = Probed(d.drive);
        EXPECT_EQ(speeds.count(2118), c.twelve == 2118 ? 1u : 0u) << c.scsiBus << " " << c.maximum;
        EXPECT_EQ(speeds.count(2112), c.twelve == 2112 ? 1u : 0u) << c.scsiBus << " " << c.maximum;
        EXPECT_EQ(speeds.count(2471), 0u);
        // Without a 12x request the top bit drops from 0x80 to 0x40. Bit 0x4 is missing from the
        // mask below even though the drive accepts each request.
        const DWORD top = c.twelve ? 0x80 : 0x40;
        EXPECT_EQ(d.rom().RomTopSpeedBit, top);
        EXPECT_EQ(d.rom().RomReadSpeedBits, top | 0x40 | 0x20 | 0x10 | 0x8 | 0x2 | 0x1);
        EXPECT_EQ(d.rom().RomCapabilityFlags, 0x20000u);
    }
}

TEST(RomIdentify, SpeedsAcceptedOnlyWithinFiftyOfTheRequest) {
    // Reports of 60 and 51 above the request both fall outside the tolerance, so no speed bit and
    // no 0x20000 flag is set. The top speed bit is set all the same: it follows the drive's
    // maximum, not the accepted speeds.
    for (DWORD off : {60u, 51u}) {
        Drive d("X", "X", 0);
        AnswerCapsPage(d.drive, 7060, [off](DWORD last) { return last + off; });
        DrvInitRom(d.get());
        EXPECT_EQ(Probed(d.drive).size(), 21u);
        EXPECT_EQ(d.rom().RomReadSpeedBits, 0u);
        EXPECT_EQ(d.rom().RomCapabilityFlags & 0x20000, 0u);
        EXPECT_EQ(d.rom().RomTopSpeedBit, 0x200000u);
    }
    Drive d("X", "X", 0);
    // The accepted edge: a report exactly 50 below the request still counts. The guard at 100
    // keeps the unsigned subtraction from wrapping to a huge value when last is below 50.
    AnswerCapsPage(d.drive, 1412, [](DWORD last) { return last >= 100 ? last - 50 : last; });
    DrvInitRom(d.get());
    EXPECT_EQ(d.rom().RomReadSpeedBits, 0x1u | 0x2 | 0x8 | 0x10 | 0x20);

    // A refused speed is tried once more with write speed FFFFh.
    Drive r("X", "X", 1);
    // A maximum of 400 leaves two speeds to try. Each is refused first and accepted on the repeat,
    // which makes 2 x 2 = 4 commands, with the repeat of the first speed at index 1.
    AnswerCapsPage(r.drive, 400, [](DWORD last) { return last; });
    r.drive.on[0xBB] = [](SffCommandBlock* b, BYTE*) { return b->cdb[4] == 0xFF ? 0u : Sense(b, 5); };
    DrvInitRom(r.get());
    ASSERT_EQ(r.drive.Of(0xBB).size(), 4u);
    EXPECT_EQ(r.drive.Of(0xBB)[1][4], 0xFF);
}

// Opcode 1Ah serves both the probe and the later capabilities check, so the expected counts are
// sums. Sense key 5 stops the probe after 1 command while the check still makes its 10; with key 2
// both run to 10.
TEST(RomIdentify, IllegalRequestEndsTheProbeButNotTheCapabilitiesCheck) {
    Drive d("X", "X", 1);
    d.drive.on[0x1A] = [](SffCommandBlock* b, BYTE*) { return Sense(b, 5); };
    DrvInitRom(d.get());
    EXPECT_EQ(d.rom().RomReadSpeedBits, 0u);
    EXPECT_TRUE(d.drive.Of(0xBB).empty());
    EXPECT_EQ(d.rom().RomQuirkFlags, 0u);
    EXPECT_EQ(d.drive.Of(0x1A).size(), 1u + 10u);
    EXPECT_EQ(Sleeps(), std::vector<DWORD>(10, 200));

    // Other failures go on for ten attempts in the probe too.
    Drive e("X", "X", 1);
    e.drive.on[0x1A] = [](SffCommandBlock* b, BYTE*) { return Sense(b, 2); };
    DrvInitRom(e.get());
    EXPECT_EQ(e.drive.Of(0x1A).size(), 10u + 10u);
}

TEST(RomIdentify, CapabilitiesPageAndBdReadFeature) {
    Drive d("X", "X", 0);
    // 0x3B has bits 0x08 and 0x20 set and yields both DVD quirks; the second drive's 0x08 yields
    // the DVD quirk without DVD-RAM.
    AnswerCapsPage(d.drive, 0, [](DWORD) { return 0; }, 0x3B, 0, 0x20);
    d.drive.on[0x46] = [](SffCommandBlock* b, BYTE* data) -> DWORD {
        data[3] = 36;  // feature list of 40 bytes
        // The first request has room for 8 bytes, so byte 27 may be written only when the driver
        // comes back for the whole list: 36 bytes plus the 4 of the length field make 40.
        if (b->byteCount >= 32) data[27] = 0x02;
        return 0;
    };
    DrvInitRom(d.get());
    EXPECT_EQ(d.rom().RomQuirkFlags, static_cast<DWORD>(RomQuirkReadsDvd | RomQuirkReadsDvdRam | RomQuirkCdText));
    EXPECT_EQ(d.rom().RomBdFlags, 1u);
    auto configs = d.drive.Of(0x46);
    ASSERT_EQ(configs.size(), 2u);
    EXPECT_EQ(configs[0], (Bytes{0x46, 2, 0, 0x40, 0, 0, 0, 0, 8, 0, 0, 0}));
    EXPECT_EQ(configs[1][8], 40);
    EXPECT_EQ(d.rom().lockSupported, 0u) << "page byte 6 bit 0 is clear";

    // Reading DVD without RAM; the SCSI form does not ask for the BD feature.
    Drive s("X", "X", 1);
    AnswerCapsPage(s.drive, 0, [](DWORD) { return 0; }, 0x08, 1, 0);
    DrvInitRom(s.get());
    EXPECT_EQ(s.rom().RomQuirkFlags, static_cast<DWORD>(RomQuirkReadsDvd));
    EXPECT_TRUE(s.drive.Of(0x46).empty());
}

// A failed ready test is sent once more and the second result is returned, so 1101 followed by
// 1102 gives 1102. The KME drive gets a SEEK(10) to block 0 after a success, but none when both
// attempts fail.
TEST(RomIdentify, ReadyTest) {
    struct Case {
        const char* product;
        DWORD scsiBus;
        std::vector<DWORD> results;
        DWORD expected;
        std::vector<Bytes> commands;
    } cases[] = {
        {"KME CD-ROM", 1, {0}, 0, {{0, 0, 0, 0, 0, 0}, {0x2B, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"KME CD-ROM", 1, {1102, 1102}, 1102, {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}},
        {"X", 1, {1102, 0}, 0, {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}},
        {"X", 0, {1101, 1102}, 1102, {Bytes(12, 0), Bytes(12, 0)}},
        {"X", 0, {0}, 0, {Bytes(12, 0)}},
    };
    for (const Case& c : cases) {
        Drive d("X", c.product, c.scsiBus);
        d.drive.all = [](SffCommandBlock*, BYTE*) -> DWORD { return kSffErrHostAdapter; };
        DrvInitRom(d.get());
        // Drops the commands of start-up, so that the whole list can be compared with the expected
        // one.
        d.drive.sent.clear();
        auto results = std::make_shared<std::vector<DWORD>>(c.results);
        d.drive.on[0x00] = [results](SffCommandBlock*, BYTE*) {
            DWORD r = results->empty() ? 0 : results->front();
            if (!results->empty()) results->erase(results->begin());
            return r;
        };
        EXPECT_EQ(DrvReadyRom(d.get()), c.expected) << c.product;
        EXPECT_EQ(d.drive.sent, c.commands) << c.product;
    }
}

}  // namespace

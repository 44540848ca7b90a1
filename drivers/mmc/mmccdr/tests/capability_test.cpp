// The capability record by drive type (with its revision and product variants), the
// audio-master drives, speed setting, the fit of a requested speed to the medium, and the
// DVD speeds of the two DVD recorders.
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/mmccdr/tests/support.h"
#include "platform/base/byteorder.h"

using namespace cdrtest;

namespace {

// One expected record for a drive type, with the product and revision that select among its
// variants. Rows that share a type differ in at least one of those strings.
struct RecordCase {
    DWORD type;
    const char* product;
    const char* revision;
    // Compared in this order with writeSpeeds, readSpeeds, capsA, capsB and capsC. In the two
    // speed words each bit is a speed code.
    DWORD w, r, c, f, x;  // before the bits every record carries
};

// The words of the drive-type table; the test adds the bits every record carries.
const RecordCase kRecords[] = {
    {0, "", "1.00", 0xB, 0xA9, 0x23, 0x40101600, 0},
    {0, "", "1.07", 0xB, 0xA9, 0x23, 0x40301600, 0},
    {1, "", "1.00", 0xB, 0x23, 0x2B, 0x40101200, 0},
    {2, "", "1.00", 0x29, 0x829, 0x423, 0x40701200, 0},
    {3, "", "1.00", 0x2B, 0x83B, 0x23, 0x40101400, 0},
    {4, "", "1.00", 0xB, 0x25B, 0x23, 0x401016C1, 0},
    {5, "", "1.0A", 0x1B, 0x2023, 0x23, 0x40101600, 0},
    {5, "", "1.0J", 0x1B, 0x2023, 0x423, 0x40701600, 0},
    {5, "", "2.0A", 0x1B, 0x2023, 0x423, 0x40701600, 0},
    {6, "", "1.00", 0x2B, 0x889, 0x23, 0x40101600, 0},
    {7, "", "1.00", 0x2B, 0x82B, 0x423, 0x407014C1, 0},
    {8, "", "1.00", 0x3, 0x13, 0x23, 0x1014C1, 0},
    {9, "", "1.12", 0xB, 0x823, 0x423, 0x40901401, 0},
    {9, "", "1.13", 0xB, 0x823, 0x423, 0x40F01401, 0},
    {9, "", "1.20", 0xB, 0x823, 0x423, 0x40F01401, 0},
    {10, "CD-R   PX-W4220T", "1.01", 0xB, 0x829, 0x423, 0x40301641, 0},
    {10, "CD-R   PX-W8220T", "1.02", 0x2B, 0x829, 0x423, 0x40B01641, 0},
    {11, "", "1.00", 0xB, 0x82B, 0x23, 0x40101600, 0},
    {12, "", "1.00", 0xB, 0x20A9, 0x23, 0x101241, 0},
    {13, "", "1.00", 0x3B, 0x2023, 0x23, 0x40101600, 0},
    {13, "", "1.1K", 0x3B, 0x2023, 0x423, 0x40701600, 0},
    {14, "", "1.00", 0xB, 0x8A9, 0x423, 0x40709441, 0},
    {15, "", "1.00", 0x1B, 0x2029, 0x423, 0x40709441, 0},
    {16, "CD-R/RW MC104S", "1.00", 0xB, 0x8A9, 0x423, 0x43709441, 0},
    {16, "CD-R/RW MC106S", "1.00", 0x1B, 0x2029, 0x423, 0x43709441, 0},
    {17, "", "1.00", 0x1B, 0x24B, 0x423, 0x401016C1, 0},
    {18, "CD-RW  CRX140S", "1.00", 0x2B, 0x2002B, 0x423, 0x40701441, 0},
    {18, "CD-RW  CRX160S", "1.00", 0xAA, 0x2002A, 0x423, 0x40701C41, 0},
    {19, "", "1.00", 0x3B, 0x203B, 0x423, 0x401016C1, 0},
    {20, "", "1.00", 0xB, 0x202B, 0x423, 0x7014C1, 0},
    {21, "CRD-RW2", "1.00", 0xAB, 0x200A8, 0x423, 0x407014C1, 0},
    {21, "CRD-BP2", "1.00", 0xAB, 0x200A8, 0x423, 0x447014C1, 0},
    {21, "CD-BP12432S", "1.00", 0xAB, 0x200A8, 0x423, 0x447014C1, 0},
    {22, "CD-R   PX-W124T", "1.00", 0xAA, 0x20829, 0x423, 0x40701E41, 0},
    {22, "CD-R   PX-W1210S", "1.00", 0xEB, 0x22029, 0x423, 0x44701641, 0},
    {23, "CRD-BP3", "1.00", 0xEB, 0x200A8, 0x423, 0x44701441, 0},
    {23, "CRD-BP4", "1.00", 0x2EB, 0x2000A8, 0x10423, 0x44701441, 0},
    {24, "CRW8824S", "1.00", 0x3B, 0x203B, 0x423, 0x407016C1, 0},
    {24, "CRW2100S", "1.00", 0x2AB, 0x222040, 0x20423, 0x407016C1, 0},
    {25, "", "1.00", 0x1B, 0x20029, 0x423, 0x40709041, 0},
    {26, "CD-R/RW MP7122SE", "1.00", 0xEA, 0x2082A, 0x423, 0x40709841, 0},
    {26, "CDRWD-RX1210J", "1.00", 0xEA, 0x22828, 0x10423, 0xC0709841, 0},
    {26, "CDRWD-R20J", "1.00", 0xAEA, 0x20082A, 0x3010423, 0xC0709841, 0},
    {26, "CRWD-RX20J", "1.00", 0xAEA, 0x20082A, 0x3010423, 0xC0709841, 0},
    {27, "CD-W512S", "1.00", 0xEB, 0x20000, 0x423, 0x44701441, 0},
    {27, "CD-W516S", "1.00", 0x2E8, 0x200028, 0x423, 0x44701441, 0},
    {28, "CRW2200S", "1.0D", 0xAEB, 0x222040, 0x2030423, 0x447016C1, 0},
    {28, "CRW2200S", "1.0E", 0xAEB, 0x222040, 0x2030423, 0x447016C5, 0},
    {29, "", "1.00", 0x22EA, 0x2000A8, 0x20010423, 0x44701C41, 0},
    {30, "", "1.00", 0x2AEB, 0x222040, 0x2030423, 0x447016C5, 0},
    {31, "", "1.00", 0x1, 0x1, 0x1C0423, 0x4140800, 0},
    {32, "", "1.00", 0x8222EB, 0x822040, 0x2030423, 0x447012C1, 0x4400},
    {33, "", "1.00", 0x222AE8, 0x222028, 0x423, 0x44701641, 0x2},
    {33, "", "1.01", 0x222AE9, 0x222028, 0x423, 0x44701641, 0x12},
    {34, "", "1.00", 0x28, 0x2000, 0x1C0423, 0x447018C1, 0},
    {35, "", "1.00", 0, 0, 0x23, 0x101600, 0},
};

TEST(CdrCapability, EveryTypeRowWithItsVariants) {
    for (const RecordCase& c : kRecords) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.product << " " << c.revision);
        // No fake drive is passed, so the expected words have to follow from the type, product and
        // revision alone.
        auto ctx = Drive(nullptr, c.type, c.product, c.revision);
        // Written after the context is set up. The product variants must still be told apart, so
        // their choice cannot rest on these raw bytes.
        std::memcpy(ctx->command.productIdRaw, "PRODUCT", 7);
        SffDriveInfo3 record;
        // The fill makes a field that was not written show up as CCh bytes; the zeros expected in
        // capsD and modelQuirks must therefore really be stored.
        std::memset(&record, 0xCC, sizeof(record));
        ASSERT_EQ(DrvMMCGetDriveInfo3(ctx.get(), &record), 0u);
        EXPECT_EQ(std::memcmp(record.identity, &ctx->command.adapter, sizeof(record.identity)), 0);
        EXPECT_EQ(record.writeSpeeds, c.w);
        EXPECT_EQ(record.readSpeeds, c.r);
        // Each record carries this bit on top of its table word, so 0x423 is expected as
        // 0x40000423.
        EXPECT_EQ(record.capsA, c.c | 0x40000000u);
        EXPECT_EQ(record.capsB, c.f | 0x38000000u);
        // Table bit 0x80000 of capsA brings a further bit into capsC. Only the rows of types 31
        // and 34 have it, with 0x1C0423, which makes their capsC 0x88080200 instead of 0x80080200.
        EXPECT_EQ(record.capsC, c.x | 0x80080200u | (c.c & 0x80000 ? 0x8000000u : 0u));
        EXPECT_EQ(record.capsD, 0u);
        EXPECT_EQ(record.modelQuirks, 0u);
        // The shared core's readers of the record see the same answers.
        DWORD w = 0, r = 0;
        EXPECT_EQ(DrvSFFGetDriveSupportSpeed(ctx.get(), &w, &r), 0u);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(r, c.r);
    }
}

// The same drive as a row of the table, but with the finished words spelled out, so a mistake in
// the OR masks of the table test cannot hide here. For capsB, 0xC0709841 with 0x38000000 gives
// 0xF8709841.
TEST(CdrCapability, TheTwentyJWriterEndsWithItsOwnWords) {
    auto ctx = Drive(nullptr, 26, "CDRWD-R20J");
    SffDriveInfo3 record{};
    DrvMMCGetDriveInfo3(ctx.get(), &record);
    EXPECT_EQ(record.capsB, 0xF8709841u);
    EXPECT_EQ(record.capsA, 0x43010423u);
    EXPECT_EQ(record.readSpeeds, 0x20082Au);
    EXPECT_EQ(record.writeSpeeds, 0xAEAu);
}

// Type 28 qualifies from revision 1.0E on: 1.0D is refused, while 1.10 passes because its third
// character already ranks higher. Types 30 and 32 are accepted at 1.00, and type 29 is refused
// even at 9.9Z.
TEST(CdrCapability, AudioMasterDrivesByTypeAndRevision) {
    const struct {
        DWORD type;
        const char* revision;
        bool yes;
    } cases[] = {
        {30, "1.00", true}, {32, "1.00", true},  {28, "1.0D", false}, {28, "1.0A", false},
        {28, "1.0E", true}, {28, "1.10", true},  {28, "2.00", true},  {29, "9.9Z", false},
        {35, "2.00", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.revision);
        auto ctx = Drive(nullptr, c.type, "", c.revision);
        EXPECT_EQ(mmccdr::SffIsAudioMasterDrive(ctx.get()), c.yes);
        // The link counter reads 0 while the audio-master mode is on for such a drive.
        ctx->linkCounter = 7;
        ctx->amMode = 1;
        // Neither expected answer is 99, so a call that leaves the output alone fails the check.
        DWORD count = 99;
        DrvMMCJustLinkCounter(ctx.get(), &count);
        EXPECT_EQ(count, c.yes ? 0u : 7u);
    }
}

// ---- Speed setting ------------------------------------------------------------------------

struct SpeedCase {
    // The type and product select the speed sets and the table; code is the speed asked for. The
    // read and write words are the kB/s figures expected in the command, with FFFFh meaning the
    // fastest.
    DWORD type;
    const char* product;
    DWORD code;
    DWORD read, write;
    BYTE byte11;
};

TEST(CdrSpeed, SetCdSpeedByTypeAndCode) {
    // In the first group a code missing from a set turns into FFFFh for that direction: on the
    // CRX160S, 0x80 is in write set AAh but not in read set 2002Ah. Tables A and B do not follow
    // the sets this way: type 33 has 0x10 in neither set, yet 1058 is expected for both
    // directions.
    const SpeedCase cases[] = {
        {0, "", 255, 0xFFFF, 0xFFFF, 0},      // the fastest: no record read, both FFFFh
        {0, "", 8, 706, 706, 0},              // in both sets
        {0, "", 16, 0xFFFF, 0xFFFF, 0},       // in neither set
        {0, "", 0x80, 2112, 0xFFFF, 0},       // a read speed only (read set A9h)
        {9, "", 255, 0xFFFF, 706, 0},         // type 9 keeps writing at 4x from code 8 up
        {9, "", 0x2000, 0xFFFF, 706, 0},      // 24x: in neither set
        {9, "", 2, 353, 353, 0},
        {35, "", 8, 0xFFFF, 0xFFFF, 0},       // unknown drive: empty sets
        {35, "", 255, 0xFFFF, 0xFFFF, 0},
        {13, "", 0x10, 0xFFFF, 1060, 0},      // read set 2023h has no 6x
        {13, "", 0x20, 1412, 0xFFFF, 0},
        {19, "", 0x10, 1060, 1060, 0},
        {17, "CRW6416S", 0x10, 0xFFFF, 0xFFFF, 0},
        {15, "", 0x08, 706, 706, 0},
        {18, "CD-RW  CRX160S", 0x80, 0xFFFF, 2117, 0},
        {22, "CD-R   PX-W124T", 0x800, 3528, 0xFFFF, 0},
        {29, "", 0x2000, 0xFFFF, 0xFFFF, 0},  // 24x: not in the read set; type 29 writes it at FFFFh
        // Table A.
        {33, "", 0x10, 1058, 1058, 0},
        {33, "", 0x200000, 7056, 7056, 0},
        {34, "", 0x100, 0xFFFF, 0xFFFF, 0},
        // Table B, with the constant-linear-velocity argument (OPC value 0: bit 80h).
        {28, "", 0x200, 2822, 2822, 0x80},
        {28, "", 0x800, 3528, 0xFFFF, 0x80},
        {30, "", 0x800, 3528, 3528, 0x80},
        {32, "", 0x20000, 5645, 5645, 0x80},
        {24, "CRW2100S", 0x8, 706, 706, 0x80},
        {24, "CRW2100S", 0x100, 0xFFFF, 0xFFFF, 0x80},
    };
    for (const SpeedCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " code " << c.code);
        FakeDrive drive;
        auto ctx = Drive(&drive, c.type, c.product);
        ASSERT_EQ(DrvMMCSetSpeed(ctx.get(), c.code), 0u);
        // Nothing but the speed (the DVD recorders ask for the medium first).
        const auto speeds = drive.Of(0xBB);
        // Exactly one speed command is expected, even where both words end up as FFFFh.
        ASSERT_EQ(speeds.size(), 1u);
        // Type 34 sends one more command, the question about its medium; the other types listed
        // here send none.
        EXPECT_EQ(drive.sent.size() - speeds.size(), c.type == 34 ? 1u : 0u);
        const Bytes& cdb = speeds[0];
        ASSERT_EQ(cdb.size(), 12u);
        EXPECT_EQ(cdb[0], 0xBB);
        // The speeds are big-endian words, read in bytes 2 and 3 and write in bytes 4 and 5.
        EXPECT_EQ(plat::GetBe16(&cdb[2]), c.read);
        EXPECT_EQ(plat::GetBe16(&cdb[4]), c.write);
        EXPECT_EQ(cdb[11], c.byte11);
    }
}

// The second and third cases show the audio-master rule of type 32 overruling the OPC setting in
// both directions. With OPC on, byte 11 would be 00h but comes out as 80h; with OPC off, it would
// be 80h but comes out as 00h.
TEST(CdrSpeed, TableBArgumentFollowsOpcAndAudioMaster) {
    const struct {
        DWORD type, code, opc, am;
        BYTE byte11;
    } cases[] = {
        {28, 8, 1, 0, 0x00},      // OPC on: constant linear velocity kept
        {32, 0x800, 1, 1, 0x80},  // audio master on a type-32 drive: write 3528 gives 0
        {32, 0x100, 0, 1, 0x00},  // ... a write speed of FFFFh gives 1
        {28, 0x100, 0, 1, 0x80},  // the audio-master rule is type 32's alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.code);
        FakeDrive drive;
        auto ctx = Drive(&drive, c.type);
        ctx->opcSetting = c.opc;
        ctx->amMode = c.am;
        DrvMMCSetSpeed(ctx.get(), c.code);
        // Checked before indexing: with a single command sent, sent[0] must be the speed command.
        ASSERT_EQ(drive.sent.size(), 1u);
        EXPECT_EQ(drive.sent[0][11], c.byte11);
    }
}

// A drive answering GET CONFIGURATION with the given current profile.
void AnswerProfile(FakeDrive& drive, WORD profile) {
    // The profile is the big-endian word in bytes 6 and 7 of the reply header, so 0x11 is sent as
    // 00 11. It is captured by value because the handler runs after this function has returned. A
    // second call replaces the earlier answer.
    drive.on[0x46] = [profile](SffCommandBlock*, BYTE* data, DWORD length) {
        return Answer(data, length, Bytes{0, 0, 0, 8, 0, 0, static_cast<BYTE>(profile >> 8), static_cast<BYTE>(profile)});
    };
}

// With a DVD-R loaded (profile 11h), a CD speed request succeeds without sending anything, and the
// fit hands the request back unchanged.
TEST(CdrSpeed, DvdRecordersLeaveDvdSpeedsToTheDvdOperations) {
    for (DWORD type : {31u, 34u}) {
        FakeDrive drive;
        AnswerProfile(drive, 0x11);
        auto ctx = Drive(&drive, type);
        EXPECT_EQ(DrvMMCSetSpeed(ctx.get(), 8), 0u);
        EXPECT_TRUE(drive.Of(0xBB).empty());
        DWORD out = 0;
        EXPECT_EQ(DrvMMCMediaAdaptability(ctx.get(), 0x20, &out), 0u);
        EXPECT_EQ(out, 0x20u);
        // With a CD the speed goes out.
        AnswerProfile(drive, 0x09);
        // The context is the one used with the DVD, so the medium has to be asked for again on
        // this call; an answer remembered from the first would suppress the command.
        EXPECT_EQ(DrvMMCSetSpeed(ctx.get(), 8), 0u);
        EXPECT_EQ(drive.Of(0xBB).size(), 1u);
    }
}

// ---- Medium adaptability ------------------------------------------------------------------------

// A drive with a CD-R or CD-RW, an ATIP disc type and (optionally) a current write speed.
struct MediumDrive {
    // An atipType of -1 stands for a disc whose ATIP cannot be read. The handlers capture these
    // arguments by value, so they stay valid after the constructor returns.
    MediumDrive(bool rewritable, int atipType, DWORD currentWrite = 0) {
        drive.on[0x51] = [rewritable](SffCommandBlock*, BYTE* data, DWORD length) {
            Bytes info(34, 0);
            info[1] = 32;
            info[2] = rewritable ? 0x10 : 0x00;
            // Bit 0x10 is the erasable flag. The status bits below it stay 0, which describes a
            // blank disc.
            return Answer(data, length, info);
        };
        drive.on[0x43] = [atipType](SffCommandBlock* b, BYTE* data, DWORD length) {
            // Sense 5/24/00 is an illegal request for an invalid field, the usual reply to an
            // unsupported ATIP read.
            if (atipType < 0) return SenseAnswer(b, 5, 0x24, 0);
            Bytes atip(28, 0);
            atip[16] = static_cast<BYTE>(0x40 | atipType);
            return Answer(data, length, atip);
        };
        drive.on[0x1A] = [currentWrite](SffCommandBlock* b, BYTE* data, DWORD length) {
            // Requests for other mode pages succeed without any data being filled in.
            if (b->cdb[2] != 0x2A) return DWORD{0};
            Bytes page(34, 0);
            page[12] = 0x2A;
            // Bytes 20 and 21 of the page, placed after 12 bytes of header and block descriptor,
            // hold the current write speed. 706 goes out as 02 C2.
            page[32] = static_cast<BYTE>(currentWrite >> 8);
            page[33] = static_cast<BYTE>(currentWrite);
            return Answer(data, length, page);
        };
    }
    FakeDrive drive;
};

struct FitCase {
    DWORD type;
    const char* product;
    bool rewritable;
    int atip;  // disc sub-type of the ATIP; -1: no ATIP
    DWORD request, fitted;
};

// Requests and results are speed codes, not multiples: code 8 is 4x and code 2 is 2x. The ATIP
// sub-type sets limits at both ends. On the CRD-BP4, sub-type 2 brings 16 down to 8 and lifts 1 to
// 2. A missing ATIP is no failure: the PX-W124T is then fitted to 8, as it is with sub-type 2.
TEST(CdrMediumFit, RequestedSpeedFittedByTypeAndMedium) {
    const FitCase cases[] = {
        {35, "", true, 1, 0x200, 2},       // unknown drive with a CD-RW: 2x
        {35, "", false, 1, 0x200, 0x200},
        {0, "", true, 1, 8, 2},
        {4, "", true, 1, 1, 2},
        {4, "", true, 1, 8, 8},
        {17, "", true, 1, 16, 8},
        {17, "", false, 1, 2, 1},
        {19, "", true, 1, 32, 8},
        {19, "", false, 1, 2, 1},
        {22, "CD-R   PX-W1210S", true, 1, 8, 2},
        {22, "CD-R   PX-W1210S", true, 2, 32, 8},
        {22, "CD-R   PX-W1210S", true, 2, 2, 2},
        {22, "CD-R   PX-W1210S", true, 3, 128, 64},
        {22, "CD-R   PX-W1210S", true, 3, 1, 8},
        {22, "CD-R   PX-W1210S", false, 1, 64, 32},
        {22, "CD-R   PX-W124T", true, 1, 8, 2},
        {22, "CD-R   PX-W124T", true, 2, 128, 8},
        {22, "CD-R   PX-W124T", true, -1, 32, 8},
        {22, "CD-R   PX-W124T", false, 1, 128, 128},
        {23, "CRD-BP4", true, 1, 16, 2},
        {23, "CRD-BP4", true, 2, 16, 8},
        {23, "CRD-BP4", true, 2, 1, 2},
        {23, "CRD-BP4", true, 3, 512, 64},
        {23, "CRD-BP4", false, 1, 64, 32},
        {29, "", true, 3, 2, 8},
        {24, "CRW2100S", true, 2, 0x800, 8},
        {24, "CRW2100S", true, 3, 0x2000, 32},
        {28, "", true, 3, 0x2000, 64},
        {30, "", true, 2, 1, 2},
        {28, "", false, 1, 64, 32},
        {24, "CRW8824S", true, 2, 32, 8},
        {24, "CRW8824S", true, 3, 16, 8},
        {24, "CRW8824S", false, 1, 2, 1},
        {27, "CD-W516S", true, 1, 32, 8},
        {27, "CD-W512S", true, 1, 32, 2},
        {27, "CD-W512S", true, 2, 128, 8},
        {27, "CD-W512S", true, 3, 512, 64},
        {27, "CD-W512S", false, 1, 64, 32},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.product << " rw " << c.rewritable
                                        << " atip " << c.atip << " code " << c.request);
        MediumDrive m(c.rewritable, c.atip);
        auto ctx = Drive(&m.drive, c.type, c.product);
        // No row expects 0, so an output that was never written cannot pass.
        DWORD out = 0;
        ASSERT_EQ(DrvMMCMediaAdaptability(ctx.get(), c.request, &out), 0u);
        EXPECT_EQ(out, c.fitted);
    }
}

// Both calls use the same drive, medium and request; only underrunFree changes between them, and
// with it the fitted code goes from 1 to 2.
TEST(CdrMediumFit, UnderrunProtectionLiftsOneXOnWriteOnceMedia) {
    MediumDrive m(false, 1);
    auto ctx = Drive(&m.drive, 23, "CRD-BP3");
    DWORD out = 0;
    DrvMMCMediaAdaptability(ctx.get(), 1, &out);
    EXPECT_EQ(out, 1u);
    ctx->underrunFree = 1;
    DrvMMCMediaAdaptability(ctx.get(), 1, &out);
    EXPECT_EQ(out, 2u);
}

// The fit sets a speed, reads back the current write speed from page 2Ah and turns that figure
// into a code: 706 gives 8, and 2117 gives 128. The fake reports a fixed figure whatever speed was
// set, so the result shows what was read back. A figure that matches no known speed, such as 900,
// leaves the request standing.
TEST(CdrMediumFit, ProbesReadTheSpeedTheDriveTook) {
    const struct {
        DWORD type;
        const char* product;
        bool rewritable;
        DWORD current, request, fitted;
    } cases[] = {
        {14, "", true, 706, 16, 8},     // slow probe: about 4x
        {14, "", true, 353, 16, 2},     // about 2x
        {14, "", true, 1412, 16, 16},   // anything else: the request
        {14, "", false, 706, 16, 16},   // write-once media are not probed
        {18, "CD-RW  CRX160S", true, 2117, 8, 128},
        {26, "CD-R/RW MP7122SE", false, 3530, 8, 0x800},  // type 26 probes every medium
        {26, "CD-R/RW MP7122SE", true, 900, 8, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.current);
        MediumDrive m(c.rewritable, 1, c.current);
        auto ctx = Drive(&m.drive, c.type, c.product);
        DWORD out = 0;
        ASSERT_EQ(DrvMMCMediaAdaptability(ctx.get(), c.request, &out), 0u);
        EXPECT_EQ(out, c.fitted);
        const size_t probes = m.drive.Of(0xBB).size();
        // One speed command per probe. Write-once media must cause none, except on type 26, which
        // probes them too.
        EXPECT_EQ(probes, c.rewritable || c.type == 26 ? 1u : 0u);
    }
}

// The capabilities page of MODE SENSE(6) with write-speed descriptors (kB/s).
Bytes CapabilitiesPage(const std::vector<DWORD>& speeds) {
    // A 4-byte header, an 8-byte block descriptor and 32 bytes of page come before the
    // descriptors, which take 4 bytes each. Two speeds make 44 + 8 = 52 bytes.
    Bytes page(44 + 4 * speeds.size(), 0);
    page[12] = 0x2A;
    // The descriptor count is a big-endian word at bytes 30 and 31 of the page.
    page[42] = static_cast<BYTE>(speeds.size() >> 8);
    page[43] = static_cast<BYTE>(speeds.size());
    for (size_t i = 0; i < speeds.size(); ++i) {
        // Each descriptor keeps its speed in its last two bytes, high byte first; 1411 is stored
        // as 05 83.
        page[44 + 4 * i + 2] = static_cast<BYTE>(speeds[i] >> 8);
        page[44 + 4 * i + 3] = static_cast<BYTE>(speeds[i]);
    }
    return page;
}

// The reported speeds correspond to 4x, 8x, 24x and 32x. Code 0x40 is not among them and drops to
// 0x20, the 8x code, while code 1 lies below them all and rises to 8. The OPC limit applies to
// write-once media only and gives 0x200 although 16x is not reported.
TEST(CdrMediumFit, SpeedSetOfTheCapabilitiesPage) {
    const struct {
        DWORD type;
        bool rewritable;
        DWORD opc, request, fitted;
    } cases[] = {
        {33, false, 0, 0x20, 0x20},    // in the set
        {33, false, 0, 0x40, 0x20},    // the fastest below
        {33, true, 0, 1, 8},           // the slowest above
        {33, false, 0, 255, 255},
        {32, false, 0, 0x2000, 0x2000},
        {32, false, 1, 0x2000, 0x200}, // OPC on: 24x and 32x become 16x
        {32, true, 1, 0x2000, 0x2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.request);
        MediumDrive m(c.rewritable, 1);
        // Replaces the handler set up by MediumDrive, so its current write speed plays no part in
        // this test.
        m.drive.on[0x1A] = [](SffCommandBlock*, BYTE* data, DWORD length) {
            return Answer(data, length, CapabilitiesPage({706, 1411, 4234, 5645}));
        };
        auto ctx = Drive(&m.drive, c.type);
        ctx->opcSetting = c.opc;
        DWORD out = 0;
        ASSERT_EQ(DrvMMCMediaAdaptability(ctx.get(), c.request, &out), 0u);
        EXPECT_EQ(out, c.fitted);
        // A six-byte command block shows that the short form of MODE SENSE was used each time.
        for (const Bytes& cdb : m.drive.Of(0x1A)) EXPECT_EQ(cdb.size(), 6u);
    }
}

// Sense 2/3A/00 means that no medium is present. Callers can rely on the untouched output by
// presetting it with a speed of their own, as SffSetBlankSpeed does.
TEST(CdrMediumFit, AFailedMediumReadIsTheResultAndTheOutputStays) {
    FakeDrive drive;
    drive.on[0x51] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 2, 0x3A, 0); };
    auto ctx = Drive(&drive, 0);
    DWORD out = 1234;
    EXPECT_EQ(DrvMMCMediaAdaptability(ctx.get(), 8, &out), kSffErrCheckCondition);
    EXPECT_EQ(out, 1234u);
}

// ---- DVD speeds ---------------------------------------------------------------------------------

TEST(CdrDvdSpeed, RequestPlacedOnTheNominalSpeedOfTheReportedOnes) {
    // For a request of 2000 the limit is 2150: 2700 is above it, 1400 is below, and 1400 is then
    // placed on the nominal 1385. With five descriptors the 5540 in the last is ignored, so the
    // answer stays at 1385.
    const struct {
        DWORD type;
        std::vector<DWORD> reported;
        DWORD request, start, out;
    } cases[] = {
        {34, {1385, 2770}, 2770, 0, 2770},
        {34, {1385, 2760}, 2760, 0, 2760},   // within 150 of the request: the request
        {34, {1400, 2700}, 2000, 0, 1385},   // the first below the request + 150
        {34, {2770}, 1000, 0, 2770},         // nothing near: the highest nominal speed
        {34, {}, 2770, 0, 2770},             // no descriptors: the request
        {34, {9000}, 1385, 0, 0},            // no nominal speed at all
        // A drive reporting more than four speeds: the first four count.
        {34, {1385, 1385, 1385, 1385, 5540}, 5540, 0, 1385},
        {35, {1385}, 2770, 2700, 2770},      // no parameter row: only the last step
        {35, {1385}, 2770, 5000, 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " request " << c.request);
        FakeDrive drive;
        const auto reported = c.reported;
        drive.on[0x1A] = [reported](SffCommandBlock*, BYTE* data, DWORD length) {
            return Answer(data, length, CapabilitiesPage(reported));
        };
        auto ctx = Drive(&drive, c.type);
        // The starting value matters for type 35, where nothing else sets the output: 2700 is
        // within 150 of the request and becomes 2770, while 5000 is too far off and stays.
        DWORD out = c.start;
        EXPECT_EQ(DrvMMCMediaAdaptabilityDVD(ctx.get(), c.request, &out), 0u);
        EXPECT_EQ(out, c.out);
    }
}

// The capabilities page reports the requested 2770, so the fit keeps it and it must arrive
// unchanged in the descriptor as the write size.
TEST(CdrDvdSpeed, StreamingDescriptorWithTheFittedSpeed) {
    FakeDrive drive;
    drive.on[0x1A] = [](SffCommandBlock*, BYTE* data, DWORD length) {
        return Answer(data, length, CapabilitiesPage({1385, 2770}));
    };
    auto ctx = Drive(&drive, 34);
    EXPECT_EQ(mmccdr::SffSetDvdStreaming(ctx.get(), 2770, 0, 2295103), 0u);
    auto sent = drive.OutOf(0xB6);
    ASSERT_EQ(sent.size(), 1u);
    const Bytes& d = sent[0];
    ASSERT_EQ(d.size(), 28u);
    EXPECT_EQ(d[0], 1);
    EXPECT_EQ(plat::GetBe32(&d[4]), 0u);
    // The end address is passed through as given, as the last block and not as a block count.
    EXPECT_EQ(plat::GetBe32(&d[8]), 2295103u);
    EXPECT_EQ(plat::GetBe32(&d[12]), 5520u);
    EXPECT_EQ(plat::GetBe32(&d[16]), 1000u);
    // Each size is paired with a time of 1000 ms, so 2770 here means 2770 kB per second.
    EXPECT_EQ(plat::GetBe32(&d[20]), 2770u);
    EXPECT_EQ(plat::GetBe32(&d[24]), 1000u);
    EXPECT_EQ(drive.Of(0xB6)[0].size(), 12u);
    // The DVD speed lists of the row serve the shared DVD operations.
    DWORD count = 0, speed = 0;
    DrvSFFGetDVDPerfNum(ctx.get(), &count);
    // The index counts from 0, so 1 names the second of the two speeds.
    DrvSFFGetDVDPerf(ctx.get(), 1, &speed);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(speed, 2770u);
    // A CD writer has no row and sends nothing.
    FakeDrive cd;
    auto cdCtx = Drive(&cd, 28);
    EXPECT_EQ(mmccdr::SffSetDvdStreaming(cdCtx.get(), 2770, 0, 100), 0u);
    // Success without any traffic: even the MODE SENSE for the speed list must not be sent.
    EXPECT_TRUE(cd.sent.empty());
}

// Profiles 11h and 14h use dvdSpeed, and 1Ah uses dvdPlusSpeed. For the other profiles listed the
// getter gives 0, and the setter reports success but must change neither word.
TEST(CdrDvdSpeed, CurrentSpeedWordsByProfile) {
    const struct {
        WORD profile;
        DWORD got;
        bool plus;
    // A DVD+R (1Bh) is not a DVD to this build: neither of its recorders writes one.
    } cases[] = {{0x11, 1385, false}, {0x14, 1385, false}, {0x1A, 2770, true}, {0x1B, 0, true},
                 {0x12, 0, false},    {0x09, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        FakeDrive drive;
        AnswerProfile(drive, c.profile);
        auto ctx = Drive(&drive, 34);
        // The two words start out different, so reading the wrong one gives a wrong number instead
        // of passing by chance.
        ctx->dvdSpeed = 1385;
        ctx->dvdPlusSpeed = 2770;
        EXPECT_EQ(DrvMMCGetDVDCurPerf(ctx.get()), c.got);
        EXPECT_EQ(DrvMMCSetDVDCurPerf(ctx.get(), 5540), 0u);
        // Both words are checked here, so the plus flag of the 1Bh row has no influence on the
        // outcome.
        if (c.got == 0) {
            EXPECT_EQ(ctx->dvdSpeed, 1385u);
            EXPECT_EQ(ctx->dvdPlusSpeed, 2770u);
        } else {
            EXPECT_EQ(c.plus ? ctx->dvdPlusSpeed : ctx->dvdSpeed, 5540u);
        }
    }
}

}  // namespace

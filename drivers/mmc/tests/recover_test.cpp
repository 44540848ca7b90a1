// Recovery after an aborted write, the tray cycle, the write-parameters page after a
// simulated session, and the check and repair of a CD left open: drive type by drive type,
// the closing commands a scripted drive receives.
#include <gtest/gtest.h>

#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_recover.h"
#include "drivers/mmc/tests/test_support.h"
#include "platform/base/byteorder.h"

namespace mmctest {
namespace {

// The driver's sleeps pass at once in these tests; what they asked for is summed.
DWORD g_slept = 0;
void NoSleep(DWORD ms) { g_slept += ms; }

class Recover : public ::testing::Test {
protected:
    void SetUp() override {
        g_slept = 0;
        SffSetSleepHook(&NoSleep);
    }
    void TearDown() override { SffSetSleepHook(nullptr); }

    // The closing commands sent: "35" SYNCHRONIZE CACHE, "5B/f" CLOSE TRACK/SESSION with its
    // function, and ":n" the track number of a track close.
    static std::vector<std::string> Closing(const FakeDrive& drive) {
        std::vector<std::string> out;
        for (const Bytes& c : drive.sent) {
            if (c[0] == 0x35) out.push_back("35");
            if (c[0] == 0x5B) {
                std::string s = "5B/" + std::to_string(c[2] & 7);
                if ((c[2] & 7) == 1) s += ":" + std::to_string(c[5]);
                out.push_back(s);
            }
        }
        return out;
    }
};

struct RecoverCase {
    const char* name;
    DWORD type;
    const char* product;
    DWORD writeMode;
    DWORD state;
    SHORT trackIndex;
    DWORD testWrite;
    DWORD ddcd;
    DWORD dvdPath;
    std::vector<std::string> closing;
    DWORD stateAfter;
};

TEST_F(Recover, EachDriveTypeEndsTheAbortedWriteWithItsOwnCloses) {
    const RecoverCase cases[] = {
        {"type 19 closes the track early", 19, "CD-R  GENERIC", 1, 5, 1, 0, 0, 0, {"5B/1:3", "5B/2"}, 8},
        {"type 19 simulated: the state rules", 19, "CD-R  GENERIC", 1, 5, 1, 1, 0, 0, {"35", "5B/2"}, 8},
        {"type 105 with 552", 105, "CDRW552A", 1, 5, 1, 0, 0, 0, {"5B/1:3", "5B/2"}, 8},
        {"type 1 writing: end, close track, close session", 1, "GENERIC", 1, 5, 1, 0, 0, 0,
         {"35", "5B/1:3", "5B/2"}, 8},
        {"type 11 only marks the track ended", 11, "GENERIC", 1, 5, 1, 0, 0, 0, {}, 6},
        {"type 16 after the track end", 16, "GENERIC", 1, 6, 1, 0, 0, 0, {"5B/1:3", "5B/2"}, 8},
        {"type 2 after the track end", 2, "GENERIC", 1, 6, 1, 0, 0, 0, {"5B/2"}, 8},
        {"nothing written yet", 2, "GENERIC", 1, 3, 0, 0, 0, 0, {}, 3},
        {"a track started", 2, "GENERIC", 1, 4, 1, 0, 0, 0, {"5B/2"}, 8},
        {"type 114 disc at once", 114, "GENERIC", 0, 5, 0, 0, 0, 0, {"35"}, 5},
        {"DDCD in the DDCD recorder", 45, "CD-RW  CRX200E", 1, 5, 1, 0, 1, 0, {"5B/1:3", "5B/2"}, 8},
        {"a DVD on the DVD path", 160, "DVD RW AD-5910A", 0, 5, 0, 0, 0, 1, {"35"}, 5},
        {"fixed packets", 2, "GENERIC", 3, 5, 1, 0, 0, 0, {}, 5},
    };
    for (const RecoverCase& c : cases) {
        FakeDrive drive;
        auto ctx = TypedContext(&drive, c.type, c.product);
        ctx->writeDescription.writeMode = c.writeMode;
        ctx->writeState = c.state;
        ctx->trackIndex = c.trackIndex;
        ctx->trackNumber = 3;
        ctx->nextWriteAddress = 100;
        ctx->writeSettings.testWrite = c.testWrite;
        ctx->ddcdMedium = c.ddcd;
        ctx->dvdPath = c.dvdPath;
        EXPECT_EQ(DrvSFFRecover(ctx.get()), 0u) << c.name;
        EXPECT_EQ(Closing(drive), c.closing) << c.name;
        EXPECT_EQ(ctx->writeState, c.stateAfter) << c.name;
    }
}

TEST_F(Recover, SettlingWaitIsBoundedWhenTheDriveNeverBecomesReady) {
    FakeDrive drive;
    drive.on[0x00] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 2, 0x04, 0x01); };
    auto ctx = TypedContext(&drive, 11, "GENERIC");  // type 11 settles and then only marks the end
    ctx->writeDescription.writeMode = 1;
    ctx->writeState = 5;
    DrvSFFRecover(ctx.get());
    EXPECT_EQ(ctx->writeState, 6u);
    EXPECT_LE(g_slept, 5000u + kSffSettleMaxPolls * 1000u + 1000u);
}

struct Disc {
    Bytes info = Bytes(30, 0);
    std::map<int, Bytes> tracks;  // by number
};

void Serve(FakeDrive& drive, const Disc& disc) {
    drive.on[0x51] = [&disc](SffCommandBlock*, BYTE* data, DWORD length) { return Answer(data, length, disc.info); };
    drive.on[0x52] = [&disc](SffCommandBlock* b, BYTE* data, DWORD length) {
        auto it = disc.tracks.find(b->cdb[5]);
        return Answer(data, length, it == disc.tracks.end() ? Bytes(28, 0) : it->second);
    };
}

Bytes Track(BYTE number, BYTE byte5, BYTE byte6) {
    Bytes t(28, 0);
    t[2] = number;
    t[5] = byte5;
    t[6] = byte6;
    return t;
}

TEST_F(Recover, MediaCheckReportsWhatIsLeftOpen) {
    struct Case {
        const char* name;
        DWORD type;
        BYTE status;  // disc information byte 2
        BYTE lastTrack;
        Bytes track;  // the last track
        DWORD flags;
        bool readsTracks;
    };
    const Case cases[] = {
        {"complete disc", 2, 0x0E, 1, Track(1, 0x04, 0x01), 8, false},
        {"blank disc", 2, 0x00, 1, Track(1, 0x04, 0x01), 4, false},
        {"open session, damaged track", 2, 0x05, 2, Track(2, 0x24, 0x01), 3, true},
        {"open session, closed track", 2, 0x05, 2, Track(2, 0x04, 0x01), 2, true},
        {"packet track: nothing to repair", 2, 0x05, 2, Track(2, 0x04, 0x21), 8, true},
        {"type 31 walks every track", 31, 0x05, 2, Track(2, 0x24, 0x01), 3, true},
        {"type 38 leaves out the open last track", 38, 0x05, 1, Track(1, 0x24, 0x01), 0, true},
    };
    for (const Case& c : cases) {
        FakeDrive drive;
        Disc disc;
        disc.info[2] = c.status;
        disc.info[6] = c.lastTrack;
        disc.tracks[1] = Track(1, 0x04, 0x01);
        disc.tracks[c.lastTrack] = c.track;
        Serve(drive, disc);
        auto ctx = TypedContext(&drive, c.type, "GENERIC");
        DWORD flags = 99;
        EXPECT_EQ(DrvSFFMediaCheck(ctx.get(), &flags), 0u) << c.name;
        EXPECT_EQ(flags, c.flags) << c.name;
        EXPECT_EQ(drive.Of(0x52).empty(), !c.readsTracks) << c.name;
    }
}

TEST_F(Recover, RepairClosesWhatTheCheckFoundAndWritesTheTrackPage) {
    struct Case {
        const char* name;
        DWORD type;
        BYTE trackByte5;
        bool closeSessionFails;
        std::vector<std::string> closing;
        DWORD result;
    };
    const Case cases[] = {
        {"session open, track closed: only the session", 2, 0x04, false, {"5B/2"}, 0},
        {"damaged track: track, then session", 2, 0x24, false, {"5B/1:2", "5B/2"}, 0},
        {"type 7 tries the session again with format 00h", 7, 0x04, true, {"5B/2", "5B/2"}, kSffErrCheckCondition},
        {"another type reports the failed close", 2, 0x04, true, {"5B/2"}, kSffErrCheckCondition},
    };
    for (const Case& c : cases) {
        FakeDrive drive;
        Disc disc;
        disc.info[2] = 0x05;
        disc.info[6] = 2;
        disc.info[8] = 0x20;
        disc.tracks[2] = Track(2, c.trackByte5, 0x02);
        Serve(drive, disc);
        drive.on[0x5A] = [](SffCommandBlock*, BYTE* data, DWORD length) {
            Bytes page(length, 0);
            page[8] = 0x05;
            page[9] = 0x32;
            return Answer(data, length, page);
        };
        const bool fails = c.closeSessionFails;
        drive.on[0x5B] = [fails](SffCommandBlock* b, BYTE*, DWORD) {
            return fails && (b->cdb[2] & 7) == 2 ? SenseAnswer(b, 5, 0x2C, 0x00) : 0u;
        };
        auto ctx = TypedContext(&drive, c.type, "GENERIC");
        EXPECT_EQ(DrvSFFMediaRepair(ctx.get()), c.result) << c.name;
        EXPECT_EQ(Closing(drive), c.closing) << c.name;
        const std::vector<Bytes> pages = drive.OutOf(0x55);
        ASSERT_FALSE(pages.empty()) << c.name;
        const Bytes& p = pages.front();
        EXPECT_EQ(Hex(Bytes(p.begin() + 8, p.begin() + 13)), Hex({0x05, 0x32, 0x01, BYTE(0xC0 | (c.trackByte5 & 0x1F)), 0x0D}))
            << c.name;
        EXPECT_EQ(p[8 + 8], 0x20) << c.name << ": session format from the disc";
        if (c.type == 7) {
            EXPECT_EQ(pages.back()[8 + 8], 0x00) << "the second try with session format 00h";
        }
    }
}

TEST_F(Recover, TrayCycleWithAnEmptyTrayGivesUpAndLeavesTheButtonUnlocked) {
    FakeDrive drive;
    drive.on[0x00] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 2, 0x3A, 0x00); };
    auto ctx = TypedContext(&drive, 2, "GENERIC");
    EXPECT_EQ(SffCycleTray(ctx.get()), 0u);
    std::vector<std::string> tray;
    for (const Bytes& c : drive.sent)
        if (c[0] == 0x1B || c[0] == 0x1E) tray.push_back(Hex({c[0], c[4]}));
    EXPECT_EQ(tray, (std::vector<std::string>{"1E 00", "1E 02", "1E 00", "1B 02", "1B 03"}));
    EXPECT_LE(g_slept, 2200u) << "about two seconds";
}

TEST_F(Recover, TrayCycleBeforeVerifyExceptForTheDdcdRecorderOutsideTrackAtOnce) {
    for (DWORD mode : {0u, 1u}) {
        FakeDrive drive;
        auto ctx = TypedContext(&drive, 45, "CD-RW  CRX200E");
        ctx->writeDescription.writeMode = mode;
        EXPECT_EQ(DrvSFFOpenTrayBeforeVerify(ctx.get()), 0u);
        EXPECT_EQ(drive.Of(0x1B).empty(), mode == 0) << "write mode " << mode;
    }
}

TEST_F(Recover, SessionCloseParamsPutTheTestBitBackByDriveType) {
    struct Case {
        DWORD type;
        std::vector<BYTE> byte2;  // page byte 2 of each MODE SELECT
        BYTE saveFlag;
        WORD length;
    };
    const Case cases[] = {
        {2, {0x22, 0x32}, 0x00, 60},
        {25, {0x22, 0x32, 0x22}, 0x00, 60},
        {23, {0x01, 0x11}, 0x00, 60},
        {0, {0x22, 0x32}, 0x01, 60},
        {7, {0x22, 0x32}, 0x00, 64},
        {19, {0x22, 0x32}, 0x00, 60},  // answers with a block descriptor in front of the page
    };
    for (const Case& c : cases) {
        FakeDrive drive;
        drive.on[0x5A] = [&c](SffCommandBlock* b, BYTE* data, DWORD length) {
            Bytes page(length, 0);
            // Type 19 puts an 8-byte block descriptor first unless asked for 8 more bytes.
            const size_t at = c.type == 19 ? 16 : 8;
            if (c.type == 19 && plat::GetBe16(b->cdb + 7) == 60) return Answer(data, length, page);
            page[at] = 0x05;
            page[at + 1] = 0x32;
            page[at + 2] = 0x32;  // write type 2, test write, buffer protection bit 20h kept
            page[at + 5] = 0x77;
            return Answer(data, length, page);
        };
        auto ctx = TypedContext(&drive, c.type, "GENERIC");
        EXPECT_EQ(SffSetSessionCloseParams(ctx.get()), 0u) << "type " << c.type;
        std::vector<BYTE> seen;
        for (const Bytes& p : drive.OutOf(0x55)) {
            ASSERT_GE(p.size(), 16u);
            EXPECT_EQ(p[8], 0x05) << "type " << c.type << ": the page follows the header";
            EXPECT_EQ(p[8 + 5], 0x00) << "type " << c.type;
            seen.push_back(p[8 + 2]);
        }
        for (const Bytes& cdb : drive.Of(0x55)) {
            EXPECT_EQ(cdb[1] & 1, c.saveFlag) << "type " << c.type;
            EXPECT_EQ(plat::GetBe16(cdb.data() + 7), c.length) << "type " << c.type;
        }
        EXPECT_EQ(seen, c.byte2) << "type " << c.type;
    }
}

}  // namespace
}  // namespace mmctest

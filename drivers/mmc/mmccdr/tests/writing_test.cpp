// mmccdr's writing, medium and clean-up steps on scripted drives: the cue sheet, the page
// length retry, type 20's track length across sessions, the audio-master free areas, the
// read check, blanking, repair and recovery by type, the DVD block spread, the bounded
// waits and the pauses seen through the sleep hook.
#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/mmccdr/tests/support.h"
#include "platform/base/byteorder.h"

using namespace cdrtest;

namespace {

TEST(CdrCueSheet, TwoAudioTracksWithCatalogIsrcAndPregapMakeNineEntries) {
    FakeDrive drive;
    auto ctx = Drive(&drive, 33);
    std::vector<SffTrackRow> rows(2);
    rows[0].trackKind = 0;
    rows[0].sourceBlockSize = 2352;
    rows[0].dataBlocks = 1000;
    rows[0].pregap = 150;
    rows[0].trackFlags = 0x01;
    std::memcpy(rows[0].isrc, "JPABC0800001", 12);
    rows[1] = rows[0];
    rows[1].pregap = 0;
    rows[1].trackFlags = 0;
    rows[1].isrc[0] = 0;
    rows[1].dataBlocks = 500;
    ctx->writeDescription.writeMode = 0;
    ctx->writeDescription.trackCount = 2;
    std::memcpy(ctx->writeDescription.catalogNumber, "4901234567894", 13);
    ctx->trackTable = rows.data();
    ctx->writeState = 1;
    ASSERT_EQ(DrvMMCStartSessionDO(ctx.get()), 0u);
    const auto sheets = drive.OutOf(0x5D);
    ASSERT_EQ(sheets.size(), 1u);
    const Bytes& s = sheets[0];
    ASSERT_EQ(s.size(), 9u * 8);
    auto entry = [&](int i) { return Bytes(s.begin() + i * 8, s.begin() + i * 8 + 8); };
    EXPECT_EQ(entry(0), (Bytes{0x02, '4', '9', '0', '1', '2', '3', '4'}));
    EXPECT_EQ(entry(1), (Bytes{0x02, '5', '6', '7', '8', '9', '4', 0}));
    EXPECT_EQ(entry(2), (Bytes{0x01, 0, 0, 0x01, 0, 0, 0, 0}));          // lead-in at -150
    EXPECT_EQ(entry(3), (Bytes{0x03, 1, 'J', 'P', 'A', 'B', 'C', '0'}));
    EXPECT_EQ(entry(4), (Bytes{0x03, 1, '8', '0', '0', '0', '0', '1'}));
    EXPECT_EQ(entry(5), (Bytes{0x01, 1, 0, 0x00, 0x80, 0, 0, 0}));       // index 0 at -150
    EXPECT_EQ(entry(6), (Bytes{0x01, 1, 1, 0x00, 0x80, 0, 2, 0}));       // index 1 at 0
    EXPECT_EQ(entry(7), (Bytes{0x01, 2, 1, 0x00, 0x00, 0, 15, 25}));     // at 1000
    EXPECT_EQ(entry(8), (Bytes{0x01, 0xAA, 1, 0x01, 0x00, 0, 22, 0}));   // lead-out at 1500
}

// The raw disc-at-once writer of type 8: a write without a running raw session, or outside the
// track-started and writing states, answers the wrong state; the track's blocks go out as
// WRITE(10) runs of at most 20 at the next write address, which advances.
TEST(CdrRawWriter, Type8WrongStateAndWrite10Runs) {
    FakeDrive drive;
    auto ctx = Drive(&drive, 8);
    SffTrackRow row{};
    row.trackKind = 1;
    row.sourceBlockSize = 2048;
    row.dataBlocks = 50;
    ctx->trackTable = &row;
    ctx->writeDescription.trackCount = 1;
    std::vector<BYTE> data(50 * 2048, 0x5A);
    ctx->writeState = 4;
    EXPECT_EQ(DrvMMCWriteContinueDO(ctx.get(), 50, data.data()), 1108u) << "no raw session";

    auto* writer = new SffRawWriter;
    SffRawWriterInit(writer);
    ASSERT_EQ(SffRawWriterOpen(writer, 0, &ctx->writeDescription, ctx->trackTable, 30), 0u);
    ctx->rawWriter = writer;
    ctx->writeState = 3;
    EXPECT_EQ(DrvMMCWriteContinueDO(ctx.get(), 50, data.data()), 1108u) << "session started, no track";
    EXPECT_TRUE(drive.sent.empty());
    ctx->writeState = 4;
    ctx->nextWriteAddress = 300;
    ASSERT_EQ(DrvMMCWriteContinueDO(ctx.get(), 50, data.data()), 0u);
    const auto writes = drive.Of(0x2A);
    ASSERT_EQ(writes.size(), 3u);
    const DWORD at[] = {300, 320, 340}, n[] = {20, 20, 10};
    for (size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(plat::GetBe32(&writes[i][2]), at[i]);
        EXPECT_EQ(plat::GetBe16(&writes[i][7]), n[i]);
    }
    EXPECT_EQ(drive.sent.size(), writes.size()) << "only the writes";
    EXPECT_EQ(ctx->nextWriteAddress, 350);
    EXPECT_EQ(ctx->trackBlocksWritten, 50u);
    EXPECT_EQ(ctx->writeState, 5u);
    SffRawWriterFree(writer);
    delete writer;
    ctx->rawWriter = nullptr;
}

TEST(CdrWriteParams, Type3ReadsAndWritesSixtyFourBytesAfterASixtyEightByteFailure) {
    FakeDrive drive;
    drive.on[0x1A] = [](SffCommandBlock* b, BYTE*, DWORD) { return b->cdb[4] == 68 ? SenseAnswer(b, 5, 0x24, 0) : 0u; };
    auto ctx = Drive(&drive, 3);
    ASSERT_EQ(mmccdr::SffResetWriteParams(ctx.get()), 0u);
    std::vector<int> senses, selects;
    for (const Bytes& c : drive.Of(0x1A)) senses.push_back(c[4]);
    for (const Bytes& c : drive.Of(0x15)) selects.push_back(c[4]);
    EXPECT_EQ(senses, (std::vector<int>{68, 64}));
    EXPECT_EQ(selects, (std::vector<int>{64, 64}));
    // Left set for a test write.
    EXPECT_TRUE(drive.OutOf(0x15).back()[14] & 0x10);
    EXPECT_FALSE(drive.OutOf(0x15).front()[14] & 0x10);
}

TEST(CdrTrackInfo, Type20TrackLengthStopsBeforeTheNextSession) {
    FakeDrive drive;
    drive.on[0x43] = [](SffCommandBlock* b, BYTE* d, DWORD n) {
        Bytes r(12, 0);
        r[3] = 2;             // last track 2
        r[5] = 0x14;          // data track
        (void)b;
        return Answer(d, n, r);
    };
    drive.on[0x52] = [](SffCommandBlock* b, BYTE* d, DWORD n) {
        Bytes r(28, 0);
        const DWORD track = plat::GetBe32(b->cdb + 2);
        r[2] = static_cast<BYTE>(track);
        r[3] = static_cast<BYTE>(track);  // track k in session k
        r[6] = 0x01;
        plat::PutBe32(r.data() + 8, track == 1 ? 0 : 20000);
        plat::PutBe32(r.data() + 24, 5000);
        return Answer(d, n, r);
    };
    for (DWORD type : {20u, 33u}) {
        SCOPED_TRACE(type);
        auto ctx = Drive(&drive, type);
        SffTrackInfo3 r{};
        ASSERT_EQ(DrvMMCGetTrackInfo3(ctx.get(), 1, &r), 0u);
        EXPECT_EQ(r.trackLength, type == 20 ? 20000u - 11400 : 5000u);
        EXPECT_EQ(r.dataMode, 1);
        EXPECT_EQ(r.sessionNumber, 1);
    }
}

TEST(CdrFreeArea, AudioMasterModeCutsTheFreeArea) {
    static DWORD reported = 0;
    FakeDrive drive;
    drive.on[0x52] = [](SffCommandBlock*, BYTE* d, DWORD n) {
        Bytes r(28, 0);
        plat::PutBe32(r.data() + 16, reported);
        return Answer(d, n, r);
    };
    drive.on[0x51] = [](SffCommandBlock*, BYTE* d, DWORD n) { return Answer(d, n, Bytes{0, 32, 0x01}); };
    const struct {
        DWORD drive, am;
    } cases[] = {{332999, 332999}, {333000, 283350}, {350999, 283350}, {351000, 305850},
                 {368999, 305850}, {369000, 369000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drive);
        reported = c.drive;
        auto ctx = Drive(&drive, 30);
        DWORD blocks = 0;
        ASSERT_EQ(DrvMMCGetFreeArea(ctx.get(), &blocks), 0u);
        EXPECT_EQ(blocks, c.drive);
        ctx->amMode = 1;
        ASSERT_EQ(DrvMMCGetFreeArea(ctx.get(), &blocks), 0u);
        EXPECT_EQ(blocks, c.am);
    }
}

TEST(CdrVerify, PrepareAndRunsByType) {
    NoSleep quiet;
    std::vector<BYTE> work(255 * 2352);
    {
        // A count of 0 at block 0 on type 5 seeks to block 0; type 3 sends nothing.
        FakeDrive drive;
        auto ctx = Drive(&drive, 5);
        EXPECT_EQ(DrvMMCVerify(ctx.get(), 0, 0), 0u);
        ASSERT_EQ(drive.Of(0x2B).size(), 1u);
        EXPECT_EQ(plat::GetBe32(drive.Of(0x2B)[0].data() + 2), 0u);
        FakeDrive quiet3;
        auto ctx3 = Drive(&quiet3, 3);
        EXPECT_EQ(DrvMMCVerify(ctx3.get(), 0, 0), 0u);
        EXPECT_TRUE(quiet3.sent.empty());
    }
    {
        // The READ(10) check carries an 8-bit count: 600 blocks go in runs of 255.
        FakeDrive drive;
        auto ctx = Drive(&drive, 4);
        ctx->workBuffer = work.data();
        ctx->workBufferSize = static_cast<DWORD>(work.size());
        EXPECT_EQ(DrvMMCVerify(ctx.get(), 1000, 600), 0u);
        std::vector<std::pair<DWORD, DWORD>> runs;
        for (const Bytes& c : drive.Of(0x28)) runs.emplace_back(plat::GetBe32(c.data() + 2), plat::GetBe16(c.data() + 7));
        EXPECT_EQ(runs, (std::vector<std::pair<DWORD, DWORD>>{{1000, 255}, {1255, 255}, {1510, 90}}));
    }
}

TEST(CdrBlank, TypeCodesImmedAndWaits) {
    NoSleep quiet;
    static int busy = 0;
    static int ticks = 0;
    static bool blanking = false;
    FakeDrive drive;
    drive.on[0xA1] = [](SffCommandBlock*, BYTE*, DWORD) {
        blanking = true;
        return 0u;
    };
    drive.on[0x51] = [](SffCommandBlock* b, BYTE*, DWORD) {
        return blanking && busy-- > 0 ? SenseAnswer(b, 2, 4, 7) : 0u;
    };
    {
        // Type 7, blank type 17: BLANK type 1 with Immed, then the wait, without callbacks.
        busy = 3;
        ticks = 0;
        auto ctx = Drive(&drive, 7);
        ctx->loopCallback = [](DWORD_PTR) { ++ticks; };
        EXPECT_EQ(DrvMMCBlank(ctx.get(), 17, 0), 0u);
        ASSERT_EQ(drive.Of(0xA1).size(), 1u);
        EXPECT_EQ(drive.Of(0xA1)[0][1], 0x11);
        size_t polls = 0;
        bool after = false;
        for (const Bytes& c : drive.sent) {
            if (c[0] == 0xA1) after = true;
            if (after && c[0] == 0x51) ++polls;
        }
        EXPECT_EQ(polls, 4u);
        EXPECT_EQ(ticks, 0);
        EXPECT_FALSE(drive.Of(0x15).empty()) << "write parameters prepared";
    }
    {
        // Type 5: BLANK without Immed and without preparing the page.
        FakeDrive plain;
        auto ctx = Drive(&plain, 5);
        EXPECT_EQ(DrvMMCBlank(ctx.get(), 1, 0), 0u);
        ASSERT_EQ(plain.Of(0xA1).size(), 1u);
        EXPECT_EQ(plain.Of(0xA1)[0][1], 0x01);
        EXPECT_TRUE(plain.Of(0x15).empty());
    }
    {
        // A blank type without a BLANK code is refused before anything is sent.
        FakeDrive none;
        auto ctx = Drive(&none, 7);
        for (DWORD type : {7u, 15u, 23u, 25u}) EXPECT_EQ(DrvMMCBlank(ctx.get(), type, 0), kSffErrNoFormatCapacity);
        EXPECT_TRUE(none.sent.empty());
    }
}

TEST(CdrBlank, EraseProgressFromTheSenseOfEachPoll) {
    NoSleep quiet;
    static int busy = 0;
    FakeDrive drive;
    drive.on[0x00] = [](SffCommandBlock* b, BYTE*, DWORD) { return busy-- > 0 ? SenseAnswer(b, 2, 4, 7) : 0u; };
    drive.on[0x03] = [](SffCommandBlock*, BYTE* d, DWORD n) {
        Bytes r(18, 0);
        r[0] = 0x70;
        r[15] = 0x80;
        r[16] = static_cast<BYTE>(busy == 0 ? 0xC0 : 0x40);
        r[17] = 0x00;
        return Answer(d, n, r);
    };
    busy = 0;
    auto ctx = Drive(&drive, 14);
    drive.on[0xA1] = [](SffCommandBlock*, BYTE*, DWORD) {
        busy = 2;
        return 0u;
    };
    EXPECT_EQ(DrvMMCBlank(ctx.get(), 1, 0), 0u);
    EXPECT_EQ(drive.Of(0xA1)[0][1], 0x11);
    EXPECT_GE(drive.Of(0x03).size(), 3u);
    WORD progress = 0;
    EXPECT_EQ(DrvSFFGetEraseProgress(ctx.get(), &progress), 0u);
    EXPECT_NE(progress, 0);
}

TEST(CdrTray, EjectLoadAndTheCycleBeforeVerify) {
    NoSleep quiet;
    FakeDrive drive;
    auto ctx = Drive(&drive, 33);
    EXPECT_EQ(DrvMMCOpenTrayBeforeVerify(ctx.get()), 0u);
    std::vector<BYTE> order;
    for (const Bytes& c : drive.sent) order.push_back(c[0] == 0x1B || c[0] == 0x1E ? c[4] | (c[0] << 4) : c[0]);
    EXPECT_EQ(order, (std::vector<BYTE>{0xE0, 0xB2, 0xB3, 0x00, 0xE1}));
    EXPECT_EQ(NoSleep::slept, 1000u);
    drive.sent.clear();
    EXPECT_EQ(DrvMMCEject(ctx.get()), 0u);
    EXPECT_EQ(DrvMMCLoad(ctx.get()), 0u);
    EXPECT_EQ(DrvMMCCtlEjectButton(ctx.get(), 1), 0u);
    ASSERT_EQ(drive.sent.size(), 4u);
    EXPECT_EQ(drive.sent[1][4], 0x02);
    EXPECT_EQ(drive.sent[2][4], 0x03);
    EXPECT_EQ(drive.sent[3][4], 0x01);
}

// Type 16 after a test write: the changer's slot is unloaded and loaded again, the drive
// waited for, removal locked again; nothing is closed.
TEST(CdrTray, Type16ReloadsItsSlotAfterATestWrite) {
    NoSleep quiet;
    FakeDrive drive;
    drive.on[0xBD] = [](SffCommandBlock*, BYTE* d, DWORD n) { return Answer(d, n, Bytes{0x03, 0, 0, 0, 0, 0, 0, 0}); };
    auto ctx = Drive(&drive, 16);
    ctx->writeSettings.testWrite = 1;
    EXPECT_EQ(DrvMMCEndSession(ctx.get()), 0u);
    EXPECT_TRUE(drive.Of(0x5B).empty());
    const auto moves = drive.Of(0xA6);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0][4], 0x02);
    EXPECT_EQ(moves[1][4], 0x03);
    EXPECT_EQ(moves[1][8], 0x03);
    std::vector<int> locks;
    for (const Bytes& c : drive.Of(0x1E)) locks.push_back(c[4]);
    EXPECT_EQ(locks, (std::vector<int>{0, 1}));
    EXPECT_EQ(NoSleep::slept, 2000u);  // 1000 between the moves, 1000 after the close
}

TEST(CdrRepair, StateDecidesTheCloses) {
    NoSleep quiet;
    static BYTE discStatus = 0;
    static bool trackAnswers = true;
    FakeDrive drive;
    drive.on[0x51] = [](SffCommandBlock*, BYTE* d, DWORD n) {
        Bytes r(32, 0);
        r[2] = discStatus;
        r[6] = 1;
        return Answer(d, n, r);
    };
    drive.on[0x52] = [](SffCommandBlock* b, BYTE* d, DWORD n) {
        if (!trackAnswers || plat::GetBe32(b->cdb + 2) != 1) return SenseAnswer(b, 5, 0x24, 0);
        Bytes r(28, 0);
        r[2] = 1;
        r[5] = 0x24;  // damaged, data
        r[6] = 0x01;
        return Answer(d, n, r);
    };
    const struct {
        BYTE status;
        bool track;
        std::vector<int> closes;  // CLOSE TRACK/SESSION function codes
        bool page;
    } cases[] = {
        {0x05, true, {1, 2}, true},  // incomplete session, damaged track: state 3
        {0x05, false, {2}, true},    // incomplete session, no track answers: state 2
        {0x00, true, {}, false},     // blank: state 4, no page
        {0x0E, true, {}, false},     // complete: state 8, no page
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.track ? "" : " no track"));
        discStatus = c.status;
        trackAnswers = c.track;
        drive.sent.clear();
        drive.outs.clear();
        auto ctx = Drive(&drive, 33);
        EXPECT_EQ(DrvMMCMediaRepair(ctx.get()), 0u);
        std::vector<int> closes;
        for (const Bytes& cl : drive.Of(0x5B)) closes.push_back(cl[2]);
        EXPECT_EQ(closes, c.closes);
        EXPECT_EQ(!drive.Of(0x15).empty(), c.page);
    }
}

// The repair state answers the medium check too; the self-test's failure is its result with
// the sense in the output.
TEST(CdrRepair, MediumCheckAndSelfTest) {
    FakeDrive drive;
    drive.on[0x51] = [](SffCommandBlock*, BYTE* d, DWORD n) { return Answer(d, n, Bytes{0, 32, 0x0E}); };
    drive.on[0x1D] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 4, 0x40, 0x81); };
    auto ctx = Drive(&drive, 33);
    DWORD flags = 0;
    EXPECT_EQ(DrvMMCMediaCheck(ctx.get(), &flags), 0u);
    EXPECT_EQ(flags, 8u);
    BYTE out[3] = {};
    EXPECT_EQ(DrvMMCDiagnostic(ctx.get(), out), kSffErrCheckCondition);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], 0x40);
    EXPECT_EQ(out[2], 0x81);
}

TEST(CdrRecover, Type20OnlyEndsTheTrack) {
    NoSleep quiet;
    FakeDrive drive;
    auto ctx = Drive(&drive, 20);
    ctx->writeDescription.writeMode = 1;
    ctx->writeState = 5;
    EXPECT_EQ(DrvMMCRecover(ctx.get()), 0u);
    EXPECT_EQ(ctx->writeState, 6u);
    EXPECT_EQ(drive.Of(0x35).size(), 1u);
    EXPECT_TRUE(drive.Of(0x5B).empty());
}

// The reserved-track way's page: write type 2 (12h under test write) whatever the drive's
// page held in byte 2 (link size valid from an incremental session among it), then BUFE by
// the protection switch; type 34 writes it through MODE SELECT(10).
TEST(CdrDvdPage, PlainFormSetsByteTwoAfresh) {
    FakeDrive drive;
    drive.on[0x1A] = [](SffCommandBlock*, BYTE* d, DWORD n) {
        Bytes list(64, 0);
        list[3] = 8;
        list[12] = 0x05;
        list[13] = 0x32;
        list[14] = 0xE0;  // BUFE, LS_V and the bit above them, write type 0
        return Answer(d, n, list);
    };
    auto ctx = Drive(&drive, 34);
    struct Case {
        DWORD underrunFree, testWrite;
        BYTE byte2;
    } cases[] = {{1, 0, 0x42}, {0, 0, 0x02}, {1, 1, 0x52}, {0, 1, 0x12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.underrunFree << c.testWrite);
        drive.sent.clear();
        drive.outs.clear();
        ctx->underrunFree = c.underrunFree;
        ctx->writeSettings.testWrite = c.testWrite;
        ASSERT_EQ(mmccdr::SffSetupDvdWriteParams(ctx.get()), 0u);
        const auto lists = drive.OutOf(0x55);
        ASSERT_EQ(lists.size(), 1u);
        ASSERT_GE(lists[0].size(), 4u + 12 + 3);
        EXPECT_EQ(lists[0][4 + 12 + 2], c.byte2);
    }
}

// A reserved track is given its speed range only on a recorder that offers more than one DVD
// speed (type 34), as an incremental track is; type 31 writes at its one speed.
TEST(CdrDvdTrack, ReservedTrackStreamsOnlyWithSeveralSpeeds) {
    for (DWORD type : {31u, 34u}) {
        SCOPED_TRACE(type);
        FakeDrive drive;
        auto ctx = Drive(&drive, type);
        SffTrackRow row{};
        row.trackKind = 1;
        row.sourceBlockSize = 2048;
        row.dataBlocks = 1024;
        ctx->trackTable = &row;
        ctx->writeDescription.trackCount = 1;
        ctx->writeState = 3;
        ASSERT_EQ(mmccdr::SffDvdNewTrack(ctx.get()), 0u);
        ASSERT_EQ(drive.Of(0x53).size(), 1u);
        EXPECT_EQ(drive.Of(0xB6).size(), type == 34 ? 1u : 0u);
    }
}

TEST(CdrDvdRead, AnUnreadBlockLeavesAZeroSlot) {
    NoSleep quiet;
    FakeDrive drive;
    drive.on[0x28] = [](SffCommandBlock* b, BYTE* d, DWORD n) {
        if (plat::GetBe16(b->cdb + 7) > 1 || plat::GetBe32(b->cdb + 2) >= 101) return SenseAnswer(b, 3, 0x11, 0);
        std::memset(d, 0xAB, n);
        return 0u;
    };
    auto ctx = Drive(&drive, 34);
    std::vector<BYTE> buffer(3 * 2352, 0xEE);
    EXPECT_EQ(mmccdr::SffDvdReadBlocks(ctx.get(), 1, 100, 3, buffer.data(), 2352), kSffErrCheckCondition);
    EXPECT_EQ(buffer[16], 0xAB);
    for (size_t i = 2352; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0) << i;
}

TEST(CdrDvdRead, SpreadBlocksHoldZerosOutsideThePayload) {
    FakeDrive drive;
    drive.on[0x28] = [](SffCommandBlock*, BYTE* d, DWORD n) {
        std::memset(d, 0xAB, n);
        return 0u;
    };
    auto ctx = Drive(&drive, 34);
    std::vector<BYTE> buffer(3 * 2352, 0xEE);
    ASSERT_EQ(mmccdr::SffDvdReadBlocks(ctx.get(), 1, 100, 3, buffer.data(), 2352), 0u);
    for (int slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(slot);
        const BYTE* s = buffer.data() + slot * 2352;
        for (int i = 0; i < 2352; ++i) {
            const BYTE want = i >= 16 && i < 16 + 2048 ? 0xAB : 0x00;
            if (s[i] != want) {
                ADD_FAILURE() << "byte " << i;
                break;
            }
        }
    }
}

TEST(CdrWaits, BoundedAndPausedThroughTheSleepHook) {
    NoSleep quiet;
    {
        // A drive that stays busy ends the wait after its bound with the drive's answer.
        FakeDrive drive;
        drive.on[0x00] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 2, 4, 0); };
        auto ctx = Drive(&drive, 33);
        EXPECT_EQ(mmccdr::SffWaitDriveIdle(ctx.get(), 1), kSffErrCheckCondition);
        EXPECT_EQ(drive.Of(0x00).size(), size_t{kSffWaitMaxPasses});
        EXPECT_EQ(NoSleep::slept, (kSffWaitMaxPasses) * 2000u);
    }
    {
        // A track-at-once session end pauses 1000 ms; a test write closes nothing and type 14
        // then cycles its tray (100 ms between eject and load).
        NoSleep::slept = 0;
        FakeDrive drive;
        auto ctx = Drive(&drive, 14);
        ctx->writeSettings.testWrite = 1;
        EXPECT_EQ(DrvMMCEndSession(ctx.get()), 0u);
        EXPECT_TRUE(drive.Of(0x5B).empty());
        EXPECT_EQ(drive.Of(0x1B).size(), 2u);
        EXPECT_EQ(NoSleep::slept, 1100u);
    }
    {
        // A call in a writing state it does not take.
        FakeDrive drive;
        auto ctx = Drive(&drive, 33);
        ctx->writeState = 1;
        EXPECT_EQ(DrvMMCWriteNewTrack(ctx.get()), mmccdr::kWrongState);
        BYTE block[2048] = {};
        EXPECT_EQ(DrvMMCWriteContinueDO(ctx.get(), 1, block), kSffErrHostAdapter);
        EXPECT_TRUE(drive.sent.empty());
    }
}

}  // namespace

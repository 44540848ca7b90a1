// The Ricoh E-series set on a scripted drive: the RO-1420C's track-at-once and disc-at-once
// sequences byte for byte (pages 31h, 21h and 22h, E2h, E6h, E9h, EDh, EEh, the cue sheet
// with ISRC), its 375-block rule, the bounded audio scan; the RO1060C's own forms (page 22h,
// the 24-bit E6h count, fixation bytes, host-side block conversion, the guarded ReadEx).
#include "drivers/core/cdsector.h"
#include "drivers/legacy/tests/ricoh_sony/rs_support.h"
#include "drivers/legacy/r2/r2set.h"
#include "platform/base/byteorder.h"

using namespace legacytest;

namespace {

// A blank RO-1420C: page 31h at 2x without test writing, page 21h with track mode 1, the
// first writable address 0 and an empty TOC.
struct R2Drive : Scripted {
    explicit R2Drive(const char* product = "RO-1420C") : Scripted("RICOH", product) {
        Bytes p31(18, 0), p21(28, 0), p22(28, 0);
        p31[15] = 0x20;
        p21[15] = 1;
        p22[14] = 0x10;
        pages = {{0x31, p31}, {0x21, p21}, {0x22, p22}, {0x3F, {0, 0x88, 0, 0}}};
        reply = [this](SffCommandBlock* b, BYTE* d) {
            switch (b->cdb[0]) {
                case 0x43: d[2] = 1, d[3] = lastTrack; break;
                case 0xEE: d[1] = leadIn, d[3] = leadOut; break;
                case 0xE5: plat::PutBe32(d + 12, free); break;
                case 0x25: plat::PutBe32(d, capacity); break;
                default: break;
            }
        };
    }
    BYTE lastTrack = 0, leadIn = 2, leadOut = 3;
    DWORD free = 1000, capacity = 1000;
};

TEST(R2Sequences, TrackAtOnceByteForByte) {
    R2Drive y;
    y.Tracks({Track(1, 2048, 5), Track(0, 2352, 5, 0, 0, 0x18)});
    y.ctx->writeDescription.writeMode = 1;
    y.ctx->writeDescription.discType = 5;
    y.ctx->writeDescription.keepOpen = 1;
    y.ctx->writeSettings.speedCode = 8;
    std::vector<BYTE> data(5 * 2352);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i);
    ASSERT_EQ(DrvR2Init(y.ctx.get()), 0u);
    ASSERT_EQ(DrvR2StartSession(y.ctx.get()), 0u);
    EXPECT_EQ(y.ctx->trackNumber, 1u);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(DrvR2WriteNewTrack(y.ctx.get()), 0u);
        ASSERT_EQ(DrvR2WriteContinue(y.ctx.get(), 2, data.data()), 0u);
        ASSERT_EQ(DrvR2WriteContinue(y.ctx.get(), 3, data.data()), 0u);
        ASSERT_EQ(DrvR2EndTrack(y.ctx.get()), 0u);
    }
    ASSERT_EQ(DrvR2EndSession(y.ctx.get()), 0u);
    const Bytes toc = Cdb10(0x43, {{8, 4}}), sense31 = Sense6(0x31, 16), select31 = Select6(0, 16);
    const std::vector<Bytes> expected = {
        sense31, select31, toc, sense31, select31, Sense6(0x21, 28), Cdb10(0xE2, {{3, 1}, {8, 6}}),
        Select6(0, 28), Cdb10(0xE6, {{5, 1}, {6, 0x01}, {8, 2}}), Cdb10(0x2A, {{8, 3}}), Cdb10(0x35),
        Select6(0, 28), Cdb10(0xE6, {{5, 2}, {6, 0x15}, {8, 2}}), Cdb10(0x2A, {{8, 3}}), Cdb10(0x35),
        sense31, select31, Cdb10(0xE9, {{8, 0x09}}), sense31, select31, sense31, select31,
    };
    EXPECT_EQ(y.Cdbs(), expected);
    Bytes testOff(16, 0), speed4x(16, 0);
    testOff[15] = 0x20;
    speed4x[15] = 0x40;
    EXPECT_EQ(y.Find(0x15, 0).out, testOff);
    EXPECT_EQ(y.Find(0x15, 1).out, speed4x);
    EXPECT_EQ(y.Find(0x15, 2).out, (Bytes{0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x08, 0, 0x21, 0x0E, 0, 1, 1, 0, 0, 0, 0,
                                          0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(y.Find(0x15, 3).out, (Bytes{0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x09, 0x30, 0x21, 0x0E, 0, 5, 2, 0, 0, 0, 0,
                                          0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(y.Find(0xE6, 0).out.size(), 2u * 2048);
    // Audio goes out with its byte pairs swapped.
    ASSERT_EQ(y.Find(0xE6, 1).out.size(), 2u * 2352);
    EXPECT_EQ(y.Find(0xE6, 1).out[0], 1);
    EXPECT_EQ(y.Find(0xE6, 1).out[1], 0);
    EXPECT_EQ(y.ctx->nextWriteAddress, 10);
    EXPECT_EQ(y.Find(0x15, 5).out[15], 0x21);  // test bit on, then off
    EXPECT_EQ(y.Find(0x15, 6).out[15], 0x20);

    // A test write fixes nothing and still toggles the test bit; 0.
    R2Drive test;
    test.Tracks({Track(1, 2048, 1)});
    test.ctx->writeSettings.testWrite = 1;
    test.ctx->writeState = legacy::kStateTrackEnded;
    EXPECT_EQ(DrvR2EndSession(test.ctx.get()), 0u);
    EXPECT_EQ(test.Count(0xE9), 0);
    EXPECT_EQ(test.Count(0x15), 2);
    // Wrong states change nothing.
    R2Drive idle;
    idle.ctx->writeState = legacy::kStateOpened;
    EXPECT_EQ(DrvR2WriteContinue(idle.ctx.get(), 1, data.data()), legacy::kErrWrongState);
    EXPECT_EQ(DrvR2EndTrack(idle.ctx.get()), legacy::kErrWrongState);
    EXPECT_TRUE(idle.t.log.empty());
}

// The disc-at-once session: EEh, the catalogue page, the 20-byte cue sheet entries with a
// packed ISRC from -150, lead-in zero blocks, encoded gaps and the run-out.
TEST(R2Sequences, DiscAtOnceCueSheetAndLeadAreas) {
    R2Drive y;
    y.Tracks({Track(1, 2048, 3, 150), Track(0, 2352, 2, 100, 50, 0x08, "JPRIC9600001")});
    y.ctx->writeDescription.writeMode = 0;
    y.ctx->writeDescription.discType = 5;
    std::memcpy(y.ctx->writeDescription.catalogNumber, "4901234567894", 13);
    BYTE copy[80];
    std::memset(copy, 0xEE, sizeof copy);
    y.ctx->writeDescription.cueSheetCopy = copy;
    y.ctx->writeDescription.cueSheetCopySize = sizeof copy;
    ASSERT_EQ(DrvR2Init(y.ctx.get()), 0u);
    ASSERT_EQ(DrvR2StartSessionDO(y.ctx.get()), 0u);
    EXPECT_EQ(y.Find(0xEE).cdb, Cdb10(0xEE, {{8, 4}}));
    EXPECT_EQ(y.Find(0x15, 3).cdb, Select6(0x10, 14));
    EXPECT_EQ(y.Find(0x15, 3).out, (Bytes{0, 0, 0, 0, 0x22, 8, 1, 0x49, 0x01, 0x23, 0x45, 0x67, 0x89, 0x40}));
    EXPECT_EQ(y.Find(0xED).cdb, Cdb10(0xED, {{6, 1}, {8, 40}}));
    const Bytes sheet = {
        0, 0x14, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3,
        0, 0x14, 0x82, 0x1A, 0x20, 0x22, 0x19, 0x13, 0x96, 0x00, 0x00, 0x10, 0, 0, 0, 153, 0, 0, 0, 155,
    };
    EXPECT_EQ(y.Find(0xED).out, sheet);
    EXPECT_EQ(Bytes(copy, copy + 40), sheet);
    EXPECT_EQ(copy[40], 0xEE);
    EXPECT_EQ(y.ctx->nextWriteAddress, -150);
    ASSERT_EQ(y.written.size(), 2u * 2352);  // the lead count of zero blocks
    EXPECT_EQ(y.Find(0x0A).cdb, (Bytes{0x0A, 0, 0, 0, 2, 0}));

    std::vector<BYTE> data(3 * 2352, 0x5A);
    for (size_t t = 0; t < 2; ++t) {
        ASSERT_EQ(DrvR2WriteNewTrackDO(y.ctx.get()), 0u);
        ASSERT_EQ(DrvR2WriteContinueDO(y.ctx.get(), static_cast<WORD>(t == 0 ? 3 : 2), data.data()), 0u);
        ASSERT_EQ(DrvR2EndTrackDO(y.ctx.get()), 0u);
    }
    EXPECT_EQ(y.ctx->nextWriteAddress, 155);
    ASSERT_EQ(DrvR2EndSessionDO(y.ctx.get()), 0u);
    EXPECT_EQ(y.written.size(), (2u + 150 + 3 + 150 + 2 + 3) * 2352);
    // Gap runs of the conversion buffer (64 blocks), then the 3 run-out blocks, the cache
    // synchronized, the test bit toggled and the drive asked whether it is ready.
    std::vector<int> runs;
    for (const Sent& s : y.t.log)
        if (s.cdb[0] == 0x0A) runs.push_back(s.cdb[4]);
    EXPECT_EQ(runs, (std::vector<int>{2, 64, 64, 22, 3, 64, 64, 22, 2, 3}));
    const auto cdbs = y.Cdbs();
    ASSERT_GE(cdbs.size(), 6u);
    EXPECT_EQ(cdbs[cdbs.size() - 6], Cdb10(0x35));
    EXPECT_EQ(cdbs.back(), (Bytes{0, 0, 0, 0, 0, 0}));
}

// A run whose encoded blocks would not fit the conversion buffer is refused with 1003 before
// anything is encoded or sent, the writing state unchanged; runs that fit go out.
// A failed run-out write still leaves the drive's cache synchronized, and the write's failure
// is the result.
TEST(R2Sequences, EndSessionDoSynchronizesAfterAFailedRunOut) {
    R2Drive y;
    y.Tracks({Track(0, 2352, 1)});
    y.ctx->writeDescription.writeMode = 0;
    y.ctx->writeState = 6;
    legacy::State(y.ctx.get()).leadOutBlocks = 3;
    y.fail = [](SffCommandBlock* b) -> DWORD { return b->cdb[0] == 0x0A ? Sense(b, 3, 0x0C) : ~0u; };
    EXPECT_EQ(DrvR2EndSessionDO(y.ctx.get()), kSffErrCheckCondition);
    EXPECT_EQ(y.ctx->writeState, 8u);
    EXPECT_EQ(y.Count(0x0A), 1);
    EXPECT_EQ(y.Count(0x35), 1);
}

TEST(R2Sequences, RunLargerThanTheConversionBufferIsRefused) {
    R2Drive y;
    y.Tracks({Track(1, 2048, 10)});
    y.ctx->writeDescription.writeMode = 0;
    y.ctx->workBufferSize = 2 * 2352;
    ASSERT_EQ(DrvR2Init(y.ctx.get()), 0u);
    ASSERT_EQ(DrvR2StartSessionDO(y.ctx.get()), 0u);
    ASSERT_EQ(DrvR2WriteNewTrackDO(y.ctx.get()), 0u);
    std::vector<BYTE> data(3 * 2048, 0x77);
    const size_t sent = y.t.log.size();
    EXPECT_EQ(DrvR2WriteContinueDO(y.ctx.get(), 3, data.data()), kSffErrNoMemory);
    EXPECT_EQ(y.t.log.size(), sent);
    EXPECT_EQ(y.ctx->writeState, legacy::kStateTrack);
    EXPECT_EQ(data[0], 0x77);
    ASSERT_EQ(DrvR2WriteContinueDO(y.ctx.get(), 2, data.data()), 0u);
    EXPECT_EQ(y.t.log.back().out.size(), 2u * 2352);
}

// Capacity and free blocks: 374 and fewer unchanged, 375 and more lowered by 375; the
// closed disc reads its capacity with byte 8 = 0 and has no free blocks.
TEST(R2Information, The375BlockRule) {
    const DWORD rows[][2] = {{0, 0}, {374, 374}, {375, 0}, {376, 1}, {360000, 359625}};
    for (const auto& row : rows) {
        R2Drive y;
        y.capacity = y.free = row[0];
        DWORD all = 7, free = 7;
        ASSERT_EQ(DrvR2GetAllArea(y.ctx.get(), &all), 0u);
        ASSERT_EQ(DrvR2GetFreeArea(y.ctx.get(), &free), 0u);
        EXPECT_EQ(all, row[1]) << row[0];
        EXPECT_EQ(free, row[1]) << row[0];
        EXPECT_EQ(y.Find(0x25).cdb, Cdb10(0x25, {{8, 2}}));
        EXPECT_EQ(y.Find(0xE5).cdb, Cdb10(0xE5, {{5, 1}, {8, 20}}));
    }
    R2Drive negative;
    negative.free = 0xFFFFFF00;
    DWORD free = 7;
    ASSERT_EQ(DrvR2GetFreeArea(negative.ctx.get(), &free), 0u);
    EXPECT_EQ(free, 0u);
    R2Drive closed;
    closed.pages[0x3F] = {0, 0xA0, 0, 0};  // identified, recorded, not open
    DWORD all = 0;
    ASSERT_EQ(DrvR2GetAllArea(closed.ctx.get(), &all), 0u);
    EXPECT_EQ(closed.Find(0x25).cdb, Cdb10(0x25));
    ASSERT_EQ(DrvR2GetFreeArea(closed.ctx.get(), &free), 0u);
    EXPECT_EQ(free, 0u);
    EXPECT_EQ(closed.Count(0xE5), 0);
}

// A disc the drive does not identify: present 0 and no flags or catalogue, but the areas,
// sessions and tracks still filled; the finalizable flag from E5h of track n + 2.
TEST(R2Information, MediumRecordWithoutIdentifiedDisc) {
    R2Drive y;
    y.pages[0x3F] = {0, 0x3C, 0, 0};
    y.lastTrack = 2;
    y.fail = [](SffCommandBlock* b) -> DWORD { return b->cdb[0] == 0xE5 && b->cdb[5] == 4 ? Sense(b, 5, 0x24) : ~0u; };
    SffMediaInfo3 r;
    std::memset(&r, 0xEE, sizeof r);
    r.requestFlags = 0;
    ASSERT_EQ(DrvR2GetMediaInfo3(y.ctx.get(), &r), 0u);
    EXPECT_EQ(r.recordValid, 0u);
    EXPECT_EQ(r.noFreeSpace | r.multiSession | r.writable | r.reserved20, 0u);
    EXPECT_EQ(r.mediaCatalogNumber[0], 0);
    EXPECT_EQ(r.totalBlocks, 625u);
    EXPECT_EQ(r.recordedTrackCount, 2);
    EXPECT_EQ(r.lastSessionOpen, 0u);
    EXPECT_EQ(r.resultFlags, 4);
    EXPECT_EQ(y.Count(0x42), 0);
}

// Finalize closes a disc whose next session can still be closed (E5h of track n + 2
// answers): test bit off, 2x, E9h with the disc's TOC type plus 8, fastest speed; a disc
// that cannot be closed is left alone.
TEST(R2Sequences, FinalizeClosesAFinalizableDisc) {
    for (bool finalizable : {true, false}) {
        R2Drive y;
        y.lastTrack = 1;
        y.pages[0x3F] = {0, 0xAA, 0, 0};  // identified, recorded, open, CD-ROM XA
        y.fail = [&](SffCommandBlock* b) -> DWORD {
            return b->cdb[0] == 0xE5 && b->cdb[5] == 3 && !finalizable ? Sense(b, 5, 0x24) : ~0u;
        };
        ASSERT_EQ(DrvR2Finalize(y.ctx.get()), 0u);
        EXPECT_EQ(y.Count(0xE9), finalizable ? 1 : 0);
        if (finalizable) {
            EXPECT_EQ(y.Find(0xE9).cdb, Cdb10(0xE9, {{8, 3 | 8}}));
            const auto cdbs = y.Cdbs();
            EXPECT_EQ(cdbs.back(), Select6(0, 16));
            EXPECT_EQ(y.t.log.back().out[15], 0x40);  // fastest speed afterwards
        }
    }
}

// The audio scan: PLAY AUDIO(12) windows of 160 blocks from the end; a matching sub-channel
// position gives the length; a sub-channel read that keeps failing ends each window after a
// bounded number of paused polls.
TEST(R2Information, AudioScanFindsTheEndAndBoundsFailingPolls) {
    R2Drive y;
    y.lastTrack = 2;
    int polls = 0;
    y.reply = [&](SffCommandBlock* b, BYTE* d) {
        if (b->cdb[0] == 0x43) d[2] = 1, d[3] = 2;
        if (b->cdb[0] == 0x42 && ++polls == 3) {
            d[1] = 0x11;
            d[6] = 1;
            plat::PutBe32(d + 8, 290);
        } else if (b->cdb[0] == 0x42) {
            d[1] = polls < 3 ? 0x11 : 0x13;
        }
    };
    DWORD length = 0;
    ASSERT_EQ(DrvR2GetRealTrackLength(y.ctx.get(), 1, 15, 0, 299, &length), 0u);
    EXPECT_EQ(length, 291u);
    EXPECT_EQ(y.Find(0xA5).cdb, (Bytes{0xA5, 0, 0, 0, 0, 140, 0, 0, 0, 170, 0, 0}));
    EXPECT_EQ(y.Count(0xA5), 1);

    R2Drive failing;
    failing.reply = [](SffCommandBlock* b, BYTE* d) {
        if (b->cdb[0] == 0x43) d[2] = 1, d[3] = 2;
    };
    failing.fail = [](SffCommandBlock* b) -> DWORD { return b->cdb[0] == 0x42 ? Sense(b, 3, 0x11) : ~0u; };
    length = 0;
    ASSERT_EQ(DrvR2GetRealTrackLength(failing.ctx.get(), 1, 15, 0, 299, &length), 0u);
    EXPECT_EQ(length, 300u);  // the default stays
    EXPECT_EQ(failing.Count(0xA5), 2);
    EXPECT_EQ(failing.Count(0x42), 2 * static_cast<int>(legacy::ricoh::kFailedPollLimit));
    EXPECT_EQ(NoSleep::sleeps.size(), 2 * legacy::ricoh::kFailedPollLimit - 2);

    // Reads at addresses above FFFFh use the 12-byte READ even for one block.
    R2Drive reads;
    std::vector<BYTE> block(2048);
    ASSERT_EQ(DrvR2Read(reads.ctx.get(), 0x10000, 1, block.data()), 0u);
    ASSERT_EQ(DrvR2Read(reads.ctx.get(), 0x12345, 0, block.data()), 0u);
    ASSERT_EQ(DrvR2Read(reads.ctx.get(), 0x1234, 1, block.data()), 0u);
    EXPECT_EQ(reads.t.log[0].cdb, (Bytes{0xA8, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(reads.t.log[2].cdb, (Bytes{0x08, 0, 0x12, 0x34, 1, 0}));
}

// The RO1060C: page 22h per track, E6h with a 24-bit count, WRITE(6), Mode 2 blocks of 2056
// bytes behind a zero sub-header, its fixation bytes and the flush of a test write.
TEST(R1Sequences, TrackAtOnceWithHostConversion) {
    R2Drive y("RO1060C");
    y.Tracks({Track(2, 2048, 3), Track(1, 2352, 2, 0, 0, 0x08)});
    y.ctx->writeDescription.writeMode = 1;
    y.ctx->writeDescription.discType = 4;
    y.ctx->writeSettings.speedCode = 8;
    std::vector<BYTE> data(3 * 2352);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i % 251 + 1);
    ASSERT_EQ(DrvR1Init(y.ctx.get()), 0u);
    ASSERT_EQ(DrvR1StartSession(y.ctx.get()), 0u);
    for (WORD blocks : {3, 2}) {
        ASSERT_EQ(DrvR1WriteNewTrack(y.ctx.get()), 0u);
        ASSERT_EQ(DrvR1WriteContinue(y.ctx.get(), 1, data.data()), 0u);
        ASSERT_EQ(DrvR1WriteContinue(y.ctx.get(), static_cast<WORD>(blocks - 1), data.data()), 0u);
        ASSERT_EQ(DrvR1EndTrack(y.ctx.get()), 0u);
    }
    ASSERT_EQ(DrvR1EndSession(y.ctx.get()), 0u);
    const std::vector<Bytes> expected = {
        Bytes(6, 0), Cdb10(0x43, {{8, 4}}), Sense6(0x31, 18), Select6(0, 18),
        Select6(0, 28), Cdb10(0xE6, {{2, 1}, {8, 1}}), Bytes{0x0A, 0, 0, 0, 2, 0}, Cdb10(0x35),
        Select6(0, 28), Cdb10(0xE6, {{2, 2}, {8, 1}}), Bytes{0x0A, 0, 0, 0, 1, 0}, Cdb10(0x35),
        Cdb10(0xE9, {{2, 2}, {3, 2}}),
    };
    EXPECT_EQ(y.Cdbs(), expected);
    Bytes p31(18, 0);
    EXPECT_EQ(y.Find(0x15, 0).out, p31);
    EXPECT_EQ(y.Find(0x15, 1).out, (Bytes{0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x08, 0x08, 0x22, 0x0E, 0x52, 0, 0x04, 0x21, 0,
                                          0, 0, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(y.Find(0x15, 2).out, (Bytes{0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x08, 0x00, 0x22, 0x0E, 0x10, 0, 0x00, 0x21, 0,
                                          0, 0, 0, 0, 0, 2, 0, 0, 0}));
    // Mode 2 from 2048-byte host blocks: 2056 bytes, eight zero bytes, then the payload.
    const Bytes& m2 = y.Find(0xE6, 0).out;
    ASSERT_EQ(m2.size(), 2056u);
    EXPECT_EQ(Bytes(m2.begin(), m2.begin() + 8), Bytes(8, 0));
    EXPECT_EQ(Bytes(m2.begin() + 8, m2.end()), Bytes(data.begin(), data.begin() + 2048));
    EXPECT_EQ(y.Find(0x0A, 0).out.size(), 2u * 2056);
    // Mode 1 from 2352-byte host blocks: the 2048 bytes from offset 16.
    const Bytes& m1 = y.Find(0xE6, 1).out;
    ASSERT_EQ(m1.size(), 2048u);
    EXPECT_EQ(m1, Bytes(data.begin() + 16, data.begin() + 16 + 2048));

    // A test write ends with the flush (EDh) only; SetSpeed sends nothing.
    R2Drive test("RO1060C");
    test.Tracks({Track(1, 2048, 1)});
    test.ctx->writeSettings.testWrite = 1;
    test.ctx->writeState = legacy::kStateTrackEnded;
    EXPECT_EQ(DrvR1EndSession(test.ctx.get()), 0u);
    EXPECT_EQ(DrvR1SetSpeed(test.ctx.get(), 255), 0u);
    EXPECT_EQ(test.Cdbs(), (std::vector<Bytes>{Cdb10(0xED)}));
    // Recover without a started track refuses.
    R2Drive none("RO1060C");
    none.Tracks({Track(1, 2048, 1)});
    none.ctx->writeState = legacy::kStateTrack;
    EXPECT_EQ(DrvR1Recover(none.ctx.get()), legacy::kErrWrongState);
}

// ReadEx converts the drive's 2056-byte blocks into the caller's layout, and refuses a read
// of more blocks than announced instead of running past the conversion buffer.
TEST(R1Sequences, ReadExConvertsAndRefusesOversizedReads) {
    R2Drive y("RO1060C");
    y.reply = [](SffCommandBlock* b, BYTE* d) {
        if (b->cdb[0] == 0x08 || b->cdb[0] == 0x28)
            for (DWORD i = 0; i < b->byteCount; ++i) d[i] = static_cast<BYTE>(i % 2056 < 8 ? 0xAA : (i % 2056) & 0xFF);
    };
    std::vector<BYTE> buffer(4 * 2352, 0xEE);
    ASSERT_EQ(DrvR1ReadEx(y.ctx.get(), 0, 0, 2, nullptr, 2048, 33), 0u);
    EXPECT_EQ(y.ctx->command.blockSize, 2056);
    ASSERT_EQ(DrvR1ReadEx(y.ctx.get(), 1, 100, 2, buffer.data(), 2048, 33), 0u);
    EXPECT_EQ(buffer[0], 8);  // the payload behind the sub-header
    EXPECT_EQ(buffer[2048], 8);
    EXPECT_EQ(buffer[2 * 2048], 0xEE);  // nothing past the two blocks
    const size_t before = y.t.log.size();
    EXPECT_EQ(DrvR1ReadEx(y.ctx.get(), 1, 100, 3, buffer.data(), 2048, 33), legacy::kErrUnsupportedMode);
    EXPECT_EQ(y.t.log.size(), before);
    ASSERT_EQ(DrvR1ReadEx(y.ctx.get(), 2, 0, 0, nullptr, 0, 0), 0u);
    ASSERT_EQ(DrvR1ReadEx(y.ctx.get(), 2, 0, 0, nullptr, 0, 0), 0u);
    EXPECT_EQ(y.ctx->command.blockSize, 2048);
    EXPECT_EQ(DrvR1ReadEx(y.ctx.get(), 1, 100, 1, buffer.data(), 2048, 33), legacy::kErrUnsupportedMode);
}

// The RO1060C's packed ISRC from the sub-channel and the last track's length from the
// lead-out; an audio track whose end its SEEK scan never sees has length 0.
TEST(R1Information, PackedIsrcLeadOutLengthAndSeekScan) {
    R2Drive y("RO1060C");
    y.reply = [](SffCommandBlock* b, BYTE* d) {
        switch (b->cdb[0]) {
            case 0x43:
                d[2] = 1, d[3] = 2;
                if (b->cdb[6] == 0xAA) plat::PutBe32(d + 8, 5000);
                if (b->cdb[6] == 2) d[5] = 0x10;
                break;
            case 0xE5: plat::PutBe32(d + 2, 4000), plat::PutBe32(d + 6, 123), d[11] = 0x02; break;
            case 0x42:
                if (b->cdb[3] == 3) {
                    // "JPRIC" as five 6-bit codes (1A 20 22 19 13), then 9 6 0 0 0 0 1.
                    const DWORD codes = (0x1Au << 24 | 0x20u << 18 | 0x22u << 12 | 0x19u << 6 | 0x13u) << 2;
                    d[8] = 0x80;
                    plat::PutBe32(d + 9, codes);
                    d[13] = 0x96, d[14] = 0x00, d[15] = 0x00, d[16] = 0x10;
                }
                break;
            default: break;
        }
    };
    SffTrackInfo3 r = {};
    r.requestFlags = 0x01;
    ASSERT_EQ(DrvR1GetTrackInfo3(y.ctx.get(), 2, &r), 0u);
    EXPECT_EQ(r.trackStart, 4000u);
    EXPECT_EQ(r.trackLength, 1000u);
    EXPECT_EQ(r.dataMode, 15);
    EXPECT_EQ(std::string(r.isrc, 12), "JPRIC9600001");
    EXPECT_EQ(y.Find(0xE5).cdb[8], 23);

    R2Drive silent("RO1060C");
    silent.reply = [](SffCommandBlock* b, BYTE* d) {
        if (b->cdb[0] == 0x43) d[2] = 1, d[3] = 2;
    };
    DWORD length = 99;
    ASSERT_EQ(DrvR1GetRealTrackLength(silent.ctx.get(), 1, 15, 0, 299, &length), 0u);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(silent.Count(0x0B), 2 * 170);
}

}  // namespace

// The Y1 command set on a scripted drive: whole track-at-once and disc-at-once sequences
// byte for byte (vendor commands, pages 31h and 32h, the BCD cue sheet), the guarded
// write's retries through the sleep hook, the bounded waits, Recover's readiness loop and
// the per-model speed sets.
#include <gtest/gtest.h>

#include "drivers/legacy/tests/legacy_support.h"
#include "drivers/legacy/y1/y1set.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"
#include "platform/base/codepage.h"
#include "testing/locale_guard.h"
#include "drivers/core/sff_records.h"
#include <algorithm>
#include <set>

using namespace legacytest;
using Bytes = std::vector<BYTE>;

namespace {

// A blank CDR100: empty TOC, page 31h at 4x without test writing, page 32h, E2h address 0.
struct Y1Drive {
    explicit Y1Drive(const char* product = "CDR100") : ctx(&t, "YAMAHA", product) {
        t.answer = [this](SffCommandBlock* b) -> DWORD {
            if (fail) {
                const DWORD rc = fail(b);
                if (rc != ~0u) return rc;
            }
            BYTE* d = static_cast<BYTE*>(b->data);
            if (b->direction == kSffDirIn || b->direction == kSffDirIn2) std::memset(d, 0, b->byteCount);
            if (b->cdb[0] == 0x43) d[2] = 1;
            if (b->cdb[0] == 0x1A && b->cdb[2] == 0x31) d[15] = 0x20;
            if (b->cdb[0] == 0x1A && b->cdb[2] == 0x32) d[15] = 0x99;
            return 0;
        };
    }
    void Tracks(std::vector<SffTrackRow> rows) {
        tracks = std::move(rows);
        ctx->trackTable = tracks.data();
        ctx->writeDescription.trackCount = static_cast<SHORT>(tracks.size());
        ctx->writeDescription.firstTrackNumber = 1;
    }
    std::vector<Bytes> Cdbs() const {
        std::vector<Bytes> out;
        for (const auto& s : t.log) out.push_back(s.cdb);
        return out;
    }
    const Sent& Find(BYTE opcode, int nth = 0) const {
        for (const auto& s : t.log)
            if (s.cdb[0] == opcode && nth-- == 0) return s;
        static Sent none;
        return none;
    }
    ScriptTransport t;
    Context ctx;
    std::vector<SffTrackRow> tracks;
    std::function<DWORD(SffCommandBlock*)> fail;
    NoSleep noSleep;
};

SffTrackRow Track(BYTE kind, WORD size, DWORD blocks, BYTE flags = 0, DWORD pregapExtra = 0) {
    SffTrackRow r = {};
    r.trackKind = kind;
    r.sourceBlockSize = size;
    r.dataBlocks = blocks;
    r.controlFlags = flags;
    r.pregapExtra = pregapExtra;
    return r;
}

Bytes Cdb10(BYTE op, BYTE b5 = 0, BYTE b6 = 0, BYTE b7 = 0, BYTE b8 = 0, BYTE b9 = 0, BYTE b3 = 0) {
    return {op, 0, 0, b3, 0, b5, b6, b7, b8, b9};
}
const Bytes kSense31 = {0x1A, 0, 0x31, 0, 16, 0}, kSelect16 = {0x15, 0x10, 0, 0, 16, 0};
const Bytes kSelect12 = {0x15, 0x10, 0, 0, 12, 0}, kToc = {0x43, 0, 0, 0, 0, 0, 0, 0, 4, 0};
const Bytes kSync = Cdb10(0x35);

TEST(Y1Sequences, TrackAtOnceByteForByte) {
    Y1Drive y;
    y.Tracks({Track(1, 2048, 5), Track(0, 2352, 5, 0x08)});
    y.ctx->writeDescription.writeMode = 1;
    y.ctx->writeDescription.discType = 5;
    y.ctx->writeDescription.keepOpen = 1;
    y.ctx->writeSettings.speedCode = 2;
    std::vector<BYTE> data(5 * 2352, 0x3C);
    ASSERT_EQ(DrvY1Init(y.ctx.get()), 0u);
    y.t.log.clear();
    ASSERT_EQ(DrvY1StartSession(y.ctx.get()), 0u);
    EXPECT_EQ(y.ctx->trackNumber, 1u);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(DrvY1WriteNewTrack(y.ctx.get()), 0u);
        ASSERT_EQ(DrvY1WriteContinue(y.ctx.get(), 2, data.data()), 0u);
        ASSERT_EQ(DrvY1WriteContinue(y.ctx.get(), 3, data.data()), 0u);
        ASSERT_EQ(DrvY1EndTrack(y.ctx.get()), 0u);
    }
    ASSERT_EQ(DrvY1EndSession(y.ctx.get()), 0u);
    const std::vector<Bytes> expected = {
        kToc, kSense31, kSelect16, kSense31, kSelect16,   // session: test switch, speed
        kSelect12, Cdb10(0xE6, 0, 1, 0, 2, 0), Cdb10(0x2A, 0, 0, 0, 3, 0), kSync,  // Mode 1
        kSelect12, Cdb10(0xE6, 0, 0x0C, 0, 2, 0), Cdb10(0x2A, 0, 0, 0, 3, 0), kSync,  // audio, copy
        Cdb10(0xE9, 0, 0, 0, 0x09, 0),  // fixation type 1, multisession
    };
    EXPECT_EQ(y.Cdbs(), expected);
    EXPECT_EQ(y.Find(0x15, 0).out, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20}));  // test off
    EXPECT_EQ(y.Find(0x15, 1).out[15], 0x10);                                                   // 2x
    EXPECT_EQ(y.Find(0x15, 2).out, (Bytes{0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x08, 0x00}));
    EXPECT_EQ(y.Find(0x15, 3).out, (Bytes{0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x09, 0x30}));
    EXPECT_EQ(y.Find(0xE6, 0).out.size(), 2u * 2048);
    EXPECT_EQ(y.Find(0xE6, 1).out.size(), 2u * 2352);
    EXPECT_EQ(y.ctx->trackBlocksWritten, 5u);

    // A test write ends without any fixation.
    Y1Drive test;
    test.Tracks({Track(1, 2048, 1)});
    test.ctx->writeSettings.testWrite = 1;
    test.ctx->writeState = 6;
    EXPECT_EQ(DrvY1EndSession(test.ctx.get()), 0u);
    EXPECT_TRUE(test.t.log.empty());
}

TEST(Y1Sequences, DiscAtOnceByteForByte) {
    Y1Drive y;
    SffTrackRow first = Track(0, 2352, 300, 0, 150);
    std::memcpy(first.isrc, "JPYAM9400001", 12);
    y.Tracks({first, Track(0, 2352, 200)});
    y.ctx->writeDescription.writeMode = 0;
    y.ctx->writeDescription.discType = 0;
    y.ctx->writeSettings.speedCode = 255;
    std::vector<BYTE> data(200 * 2352, 0x5A);
    ASSERT_EQ(DrvY1Init(y.ctx.get()), 0u);
    y.t.log.clear();
    ASSERT_EQ(DrvY1StartSessionDO(y.ctx.get()), 0u);
    EXPECT_EQ(y.ctx->nextWriteAddress, -150);
    ASSERT_EQ(DrvY1WriteNewTrackDO(y.ctx.get()), 0u);
    ASSERT_EQ(DrvY1WriteContinueDO(y.ctx.get(), 200, data.data()), 0u);
    ASSERT_EQ(DrvY1WriteContinueDO(y.ctx.get(), 100, data.data()), 0u);
    ASSERT_EQ(DrvY1EndTrackDO(y.ctx.get()), 0u);
    ASSERT_EQ(DrvY1WriteNewTrackDO(y.ctx.get()), 0u);
    ASSERT_EQ(DrvY1WriteContinueDO(y.ctx.get(), 200, data.data()), 0u);
    ASSERT_EQ(DrvY1EndTrackDO(y.ctx.get()), 0u);
    ASSERT_EQ(DrvY1EndSessionDO(y.ctx.get()), 0u);
    EXPECT_EQ(y.ctx->nextWriteAddress, 500);
    const std::vector<Bytes> expected = {
        kSelect12, kSense31, kSelect16, kSense31, kSelect16,                  // 2352, test off, 4x
        {0x1A, 0, 0x32, 0, 20, 0}, {0x15, 0x10, 0, 0, 20, 0},                 // page 32h
        Cdb10(0xE2, 0, 0, 0, 6, 0, 4),                                        // first address, audio
        Cdb10(0xEA, 0, 0, 0, 64, 0),                                          // cue sheet
        Cdb10(0xE6, 1, 4, 0, 64, 0), Cdb10(0x2A, 0, 0, 0, 64, 0), Cdb10(0x2A, 0, 0, 0, 22, 0),  // pre-gap
        Cdb10(0x2A, 0, 0, 0, 200, 0), Cdb10(0x2A, 0, 0, 0, 100, 0),
        Cdb10(0x2A, 0, 0, 0, 200, 0),
        kSync, {0, 0, 0, 0, 0, 0},
    };
    EXPECT_EQ(y.Cdbs(), expected);
    ASSERT_EQ(y.Find(0x15, 3).out.size(), 20u);
    EXPECT_EQ(y.Find(0x15, 3).out[15], 4);  // page 32h: disc at once
    const Bytes cue = {
        0x01, 0x00, 0x00, 0, 0, 0x00, 0x00, 0x00,               // lead-in
        0x03, 1, 'J', 'P', 'Y', 'A', 'M', '9',                  // ISRC, binary track number
        0x03, 1, '4', '0', '0', '0', '0', '1',
        0x01, 0x01, 0x00, 0, 0, 0x00, 0x00, 0x00,               // index 0 at -150
        0x01, 0x01, 0x01, 0, 0, 0x00, 0x02, 0x00,               // index 1 at 0
        0x01, 0x02, 0x00, 0, 0, 0x00, 0x06, 0x00,               // index 0 even without a pre-gap
        0x01, 0x02, 0x01, 0, 0, 0x00, 0x06, 0x00,
        0x01, 0xAA, 0x01, 0, 0, 0x00, 0x08, 0x50,               // lead-out at 500, BCD
    };
    EXPECT_EQ(y.Find(0xEA).out, cue);
    EXPECT_EQ(y.Find(0xE6).out.size(), 64u * 2352);
}

// The pre-gap of a disc-at-once track goes through the guarded write: its first E6h carries
// the track's mode-byte additions (1 pre-emphasis, 2 four channels, 10h flag bit 7), and runs
// of the drive's block size never reach beyond the conversion buffer, also when the host
// blocks are smaller than the drive's or have no size.
TEST(Y1Sequences, PreGapByTheGuardedWrite) {
    struct Case {
        BYTE kind;
        WORD size;
        BYTE flags;
        DWORD discType;
        BYTE mode;
        DWORD driveBlock;
    };
    const Case cases[] = {
        {0, 2352, 0x00, 0, 4, 2352},   {0, 2352, 0x30, 0, 7, 2352}, {0, 2352, 0x80, 0, 0x14, 2352},
        {2, 2048, 0x00, 4, 2, 2336},   {0, 0, 0x00, 0, 4, 2352},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " " << c.size << " " << int(c.flags));
        Y1Drive y;
        y.Tracks({Track(c.kind, c.size, 10, c.flags, 200)});
        y.ctx->writeDescription.writeMode = 0;
        y.ctx->writeDescription.discType = c.discType;
        ASSERT_EQ(DrvY1Init(y.ctx.get()), 0u);
        ASSERT_EQ(DrvY1StartSessionDO(y.ctx.get()), 0u);
        y.t.log.clear();
        ASSERT_EQ(DrvY1WriteNewTrackDO(y.ctx.get()), 0u);
        ASSERT_FALSE(y.t.log.empty());
        EXPECT_EQ(y.t.log[0].cdb[0], 0xE6);
        EXPECT_EQ(y.t.log[0].cdb[6], c.mode);
        DWORD blocks = 0;
        for (const Sent& s : y.t.log) {
            const DWORD n = DWORD(s.cdb[7]) << 8 | s.cdb[8];
            EXPECT_EQ(s.out.size(), n * c.driveBlock);
            EXPECT_LE(s.out.size(), y.ctx.work.size());
            blocks += n;
        }
        EXPECT_EQ(blocks, 200u);
    }
}

// The caller's copy of the cue sheet: the bytes sent with EAh, cut at the caller's size
// with nothing written past it; no copy without a buffer or a size.
TEST(Y1Sequences, CallerCopyOfTheCueSheet) {
    struct Case {
        DWORD size;
        bool buffer;
    };
    for (const Case& c : {Case{1800, true}, Case{64, true}, Case{11, true}, Case{0, true}, Case{64, false}}) {
        Y1Drive y;
        SffTrackRow first = Track(0, 2352, 300, 0, 150);
        std::memcpy(first.isrc, "JPYAM9400001", 12);
        y.Tracks({first, Track(0, 2352, 200)});
        y.ctx->writeDescription.writeMode = 0;
        std::vector<BYTE> copy(1800 + 16, 0xEE);
        y.ctx->writeDescription.cueSheetCopy = c.buffer ? copy.data() : nullptr;
        y.ctx->writeDescription.cueSheetCopySize = c.size;
        ASSERT_EQ(DrvY1Init(y.ctx.get()), 0u);
        ASSERT_EQ(DrvY1StartSessionDO(y.ctx.get()), 0u) << c.size;
        const Bytes& sent = y.Find(0xEA).out;
        ASSERT_EQ(sent.size(), 64u);
        EXPECT_EQ(sent[8], 0x03);  // the ISRC entries are in the copy's first bytes
        const size_t copied = c.buffer ? std::min<size_t>(c.size, sent.size()) : 0;
        EXPECT_EQ(Bytes(copy.begin(), copy.begin() + copied), Bytes(sent.begin(), sent.begin() + copied)) << c.size;
        EXPECT_EQ(Bytes(copy.begin() + copied, copy.end()), Bytes(copy.size() - copied, 0xEE)) << c.size;
    }
}

TEST(Y1Sequences, CueSheetFormsAndRefusals) {
    struct Case {
        BYTE kind, flags;
        DWORD discType;
        BYTE ctl, form, second;
        DWORD rc;
    };
    const Case cases[] = {
        {0, 0xC0 | 0x20 | 0x10, 0, 0x91, 0, 0x38, 0},  // audio attributes
        {0, 0x01 | 0x80, 0, 0x01, 0, 0, 0},            // a sub-mode drops the audio attributes
        {1, 0x08, 5, 0x61, 2, 3, 0},
        {2, 0x01, 3, 0x41, 4, 6, 0},
        {2, 0x02, 4, 0x41, 5, 7, 0},
        {2, 0x00, 6, 0x41, 3, 3, 0},
        {2, 0x00, 5, 0, 0, 0, 1001},
        {1, 0x03, 5, 0, 0, 0, 1001},
        {3, 0x00, 5, 0, 0, 0, 1001},
    };
    for (const Case& c : cases) {
        Y1Drive y;
        y.Tracks({Track(c.kind, 2352, 10, c.flags)});
        y.ctx->writeDescription.discType = c.discType;
        BYTE sheet[1800];
        DWORD rc = 0;
        const DWORD length = Y1BuildCueSheet(y.ctx.get(), sheet, &rc);
        EXPECT_EQ(rc, c.rc) << int(c.kind) << "/" << int(c.flags);
        if (c.rc) continue;
        ASSERT_EQ(length, 32u);
        EXPECT_EQ(sheet[8], c.ctl);
        EXPECT_EQ(sheet[11], c.form);
        EXPECT_EQ(sheet[12], c.second) << int(c.kind) << "/" << int(c.flags);
    }
}

// A write the drive refuses with 9/B8h is repeated after 30 s, then every 50 ms, at most
// 3000 times.
TEST(Y1Waits, GuardedWriteRetries) {
    for (DWORD refusals : {2u, 5000u}) {
        Y1Drive y;
        y.Tracks({Track(0, 2352, 10)});
        y.ctx->writeDescription.writeMode = 0;
        ASSERT_EQ(DrvY1Init(y.ctx.get()), 0u);
        ASSERT_EQ(DrvY1StartSessionDO(y.ctx.get()), 0u);
        ASSERT_EQ(DrvY1WriteNewTrackDO(y.ctx.get()), 0u);
        DWORD refused = 0;
        y.fail = [&](SffCommandBlock* b) -> DWORD {
            if (b->cdb[0] != 0xE6 || refused >= refusals) return ~0u;
            ++refused;
            b->senseBuffer[2] = 9;
            b->senseBuffer[12] = 0xB8;
            return kSffErrCheckCondition;
        };
        NoSleep::sleeps.clear();
        BYTE block[2352 * 2] = {};
        const DWORD rc = DrvY1WriteContinueDO(y.ctx.get(), 2, block);
        if (refusals == 2) {
            EXPECT_EQ(rc, 0u);
            EXPECT_EQ(NoSleep::sleeps, (std::vector<DWORD>{30000, 50}));
        } else {
            EXPECT_EQ(rc, kSffErrCheckCondition);
            EXPECT_EQ(refused, 3001u);
            ASSERT_EQ(NoSleep::sleeps.size(), 3000u);
            EXPECT_EQ(NoSleep::sleeps.back(), 50u);
        }
        // The first write is done either way: the next goes out as WRITE(10).
        y.fail = nullptr;
        y.t.log.clear();
        DrvY1WriteContinueDO(y.ctx.get(), 1, block);
        EXPECT_EQ(y.t.log.back().cdb[0], 0x2A);
    }
}

TEST(Y1Waits, SessionCloseAndRecoverAreBounded) {
    struct Case {
        DWORD busyAnswers;
        DWORD result;
        size_t sleeps;
    };
    for (const Case& c : {Case{3, 0, 3}, Case{100000, kSffErrCheckCondition, kY1CloseWaitPolls}}) {
        Y1Drive y;
        y.ctx->writeState = 6;
        DWORD busy = 0;
        y.fail = [&](SffCommandBlock* b) -> DWORD {
            if (b->cdb[0] != 0x00 || busy >= c.busyAnswers) return ~0u;
            ++busy;
            b->senseBuffer[2] = 0x0B;
            b->senseBuffer[12] = 0x50;
            return kSffErrCheckCondition;
        };
        EXPECT_EQ(DrvY1EndSessionDO(y.ctx.get()), c.result);
        EXPECT_EQ(NoSleep::sleeps.size(), c.sleeps);
    }
    // A drive that never becomes ready: 4096 TEST UNIT READY, then 1108, state kept.
    Y1Drive y;
    y.ctx->writeState = 5;
    y.fail = [](SffCommandBlock*) { return DWORD(kSffErrHostAdapter); };
    EXPECT_EQ(DrvY1Recover(y.ctx.get()), 1108u);
    EXPECT_EQ(y.t.log.size(), 4096u);
    EXPECT_EQ(y.ctx->writeState, 5u);
}

// A two-session disc: session 1 holds a Mode 1 track, session 2 (the last) a Mode 2 track.
// The medium record takes the disc kind from the first track of the last session, and its
// point-C0h value (and the bit saying it was read) from the full table of contents.
TEST(Y1Info, MediaRecordKindFromTheLastSessionAndPointC0) {
    for (const bool c0Readable : {true, false}) {
        SCOPED_TRACE(c0Readable ? "full TOC read" : "full TOC refused");
        Y1Drive d;
        d.fail = [&](SffCommandBlock* b) -> DWORD {
            BYTE* out = static_cast<BYTE*>(b->data);
            const BYTE* cdb = b->cdb;
            if (b->direction == kSffDirIn || b->direction == kSffDirIn2) std::memset(out, 0, b->byteCount);
            if (cdb[0] == 0x1A && cdb[2] == 0x3F) {
                out[1] = 0x88;  // a disc, writable, kind bits 0
                return 0;
            }
            if (cdb[0] == 0x43 && cdb[9] == 0x80) {
                if (!c0Readable) return kSffErrCheckCondition;
                // Two entries: A0h, then C0h whose SEC byte is 55h.
                const BYTE toc[26] = {0, 24, 1, 2, 1, 0x14, 0, 0xA0, 0, 0, 0, 0, 1, 0x20, 0,
                                      1, 0x54, 0, 0xC0, 0x80, 0x55, 0, 0, 0x61, 0x1A, 0};
                std::memcpy(out, toc, std::min<DWORD>(b->byteCount, sizeof toc));
                return 0;
            }
            if (cdb[0] == 0x43 && cdb[9] == 0x40) {
                out[2] = 2;                                   // sessions
                out[3] = 1;                                   // the last one open
                out[6] = cdb[6] == 1 ? 1 : cdb[6] == 2 ? 2 : 2;  // its first track
                return 0;
            }
            if (cdb[0] == 0x43) {
                out[2] = 1;
                out[3] = 2;
                return 0;
            }
            if (cdb[0] == 0xE5) {
                if (b->byteCount >= 12) out[11] = cdb[5] == 1 ? 1 : 2;
                return 0;
            }
            return ~0u;
        };
        SffMediaInfo3 r = {};
        ASSERT_EQ(DrvY1GetMediaInfo3(d.ctx.get(), &r), 0u);
        EXPECT_EQ(r.sessionCount, 2u);
        EXPECT_EQ(r.recordedTrackCount, 2u);
        EXPECT_EQ(r.discKind, 2u) << "Mode 2, the first track of the last session";
        EXPECT_EQ((r.resultFlags & 1) != 0, c0Readable);
        if (c0Readable) {
            EXPECT_EQ(r.reserved32, 0x55u);
        }
    }
}

// Every operation of wrdrv_y1 called through its ordinal does what the Y1 operation does
// when called here: the same answer, outputs and commands; no two exports of one signature
// could change places unseen.
TEST(Y1Plugin, EveryOrdinalRunsItsOperation) {
    HMODULE module = LoadLibraryA("wrdrv_y1.drv");
    ASSERT_NE(module, nullptr);
    {
        legacytest::LegacyOrdinalChecker checker(module, "YAMAHA", "CDR100");
        // The free-area questions on a blank, writable disc as this drive reports it (medium
        // byte 88h, the next track's answer with 20000 blocks free).
        legacytest::LegacyCase blank;
        blank.answer = [](SffCommandBlock* b) -> DWORD {
            BYTE* data = static_cast<BYTE*>(b->data);
            if (b->cdb[0] == 0x1A && b->byteCount > 1) data[1] = 0x88;
            if (b->cdb[0] == 0xE5 && b->byteCount > 15) data[14] = 0x4E, data[15] = 0x20;
            return 0;
        };
        checker.Case(11, blank);
        checker.Case(43, blank);
        checker.Wep();
        LEGACY_FOR_EACH(LEGACY_CHECK_ROW, Y1, Y1, LEGACY_COMMON_OPERATIONS, ReadEx, GetSessionInfo, DoDiagnostic,
                        GetBuffSize)
        checker.Finish(47);
    }
    FreeLibrary(module);
}

TEST(Y1Plugin, ModelsSpeedsAndExports) {
    HMODULE module = LoadLibraryA("wrdrv_y1.drv");
    ASSERT_NE(module, nullptr);
    auto raw = [&](UINT id) {
        char buffer[300] = {};
        LoadStringA(module, id, buffer, sizeof buffer);
        return std::string(buffer);
    };
    EXPECT_EQ(raw(1), SFF_GENERATION_MARKER);
    EXPECT_EQ(raw(2), "");
    EXPECT_EQ(raw(5), "");
    EXPECT_EQ(raw(9), "1");
    EXPECT_EQ(raw(11), "CDR100");
    EXPECT_EQ(raw(21), "CDR102");
    EXPECT_EQ(raw(23), "3");
    EXPECT_EQ(raw(15904), "Disc error.");
    EXPECT_EQ(raw(16002), std::string("To avoid this problem:\r\n1. Use a high speed CPU/HD or use a high speed host "
                                      "with a fast SCSI I/O \r\n2. Defragment the HD\r\n3. Do not select On-The-Fly."));
    std::set<int> expected;
    for (auto [a, b] : {std::pair{1, 26}, {30, 30}, {32, 35}, {37, 45}, {47, 49}, {54, 55}, {64, 64}, {66, 66}})
        for (int i = a; i <= b; ++i) expected.insert(i);
    for (int ordinal = 1; ordinal <= 200; ++ordinal)
        EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)) != nullptr, expected.count(ordinal) == 1)
            << ordinal;
    FreeLibrary(module);

    // The sixth product character chooses the write set; speed 255 is the 4x nibble.
    for (auto [product, writeSet] : {std::pair{"CDR100", 11u}, {"CDR102", 3u}}) {
        Y1Drive y(product);
        SffDriveInfo3 info = {};
        DWORD write = 0, read = 0;
        ASSERT_EQ(DrvY1GetDriveInfo3(y.ctx.get(), reinterpret_cast<BYTE*>(&info)), 0u);
        ASSERT_EQ(DrvY1GetDriveSupportSpeed(y.ctx.get(), &write, &read), 0u);
        EXPECT_EQ(info.writeSpeeds, writeSet);
        EXPECT_EQ(write, writeSet);
        EXPECT_EQ(read, 11u);
        EXPECT_EQ(info.capsB, 0x101000u);
    }
    for (auto [code, nibble] : {std::pair{1u, 0}, {2u, 1}, {8u, 2}, {255u, 2}}) {
        Y1Drive y;
        ASSERT_EQ(DrvY1SetSpeed(y.ctx.get(), code), 0u);
        EXPECT_EQ(y.t.log.back().out[15], nibble << 4) << code;
    }
}

}  // namespace

namespace {

// The Y1 sense table in both languages.
TEST(Y1Plugin, ErrorTexts) {
    HMODULE module = LoadLibraryA("wrdrv_y1.drv");
    ASSERT_NE(module, nullptr);
    auto texts = reinterpret_cast<DWORD (*)(DrvSffContext*, const SffErrorRecord*, char*, char*)>(
        GetProcAddress(module, MAKEINTRESOURCEA(24)));
    ScriptTransport t;
    Context ctx(&t, "YAMAHA", "CDR100");
    ctx->messageModule = ctx->adviceModule = ctx->adapterModule = module;
    auto run = [&](WORD key, WORD asc, std::string* message, std::string* advice) {
        SffErrorRecord record = {};
        record.code = kSffErrCheckCondition;
        record.status = 2;
        record.senseKey = key;
        record.asc = asc;
        record.senseValid = 1;
        char m[600], a[300];
        texts(ctx.get(), &record, m, a);
        *message = m;
        *advice = a;
    };
    const char* kSlow = "To avoid this problem:\r\n1. Use a high speed CPU/HD or use a high speed host with a fast SCSI "
                        "I/O \r\n2. Defragment the HD\r\n3. Do not select On-The-Fly.";
    const char* kConnection = "Please check the SCSI connection:\r\n1. Check the SCSI cable, terminator and ID\r\n2. "
                              "Insert another disc\r\n3. Restart the computer/drive.";
    struct Row {
        WORD key, asc;
        const char* text;
        const char* advice;
    };
    const Row rows[] = {
        {0x0B, 0xAD, "Data transfer speed is too slow.", kSlow},
        {0x0B, 0x00, "SCSI command has been terminated.", kConnection},
        {3, 0x0C, "Disc error.", kConnection},
        {5, 0x21, "An illegal request has been reported by SCSI command.", kConnection},
        {2, 0x04, "The drive is not ready.", "Please try again in a moment.."},
        {7, 0, "An unexpected SCSI error occurred.", kConnection},
    };
    std::string message, advice;
    {
        testsupport::ScopedLocale en("C");
        for (const Row& r : rows) {
            run(r.key, r.asc, &message, &advice);
            EXPECT_EQ(message, std::string("A SCSI error occurred.\r\n") + r.text) << r.key;
            EXPECT_EQ(advice, r.advice) << r.key;
        }
    }
    testsupport::ScopedLocale ja("ja_JP.UTF-8");
    auto sjis = [](const char* utf8) { return plat::WideToCodePage(932, plat::CodePageToWide(65001, utf8)); };
    run(0x0B, 0xAD, &message, &advice);
    EXPECT_EQ(message, sjis("SCSIｴﾗｰが発生しました。\r\nﾃﾞｰﾀ転送速度が不足しています。"));
    EXPECT_EQ(advice, sjis("この問題を避けるには:\r\n1.高速なCPU/HDか高速なSCSIﾎｽﾄを使う\r\n2.HDをﾃﾞﾌﾗｸﾞする\r\n3.ｵﾝｻﾞﾌﾗｲを選ばない"));
    FreeLibrary(module);
}

}  // namespace

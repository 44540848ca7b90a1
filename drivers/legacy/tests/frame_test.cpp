// The frame and the Y3 set on a scripted drive: the writing-state machine, Recover, the
// multisession reserve, Diagnostic, the last-readable-block search, the speed table, the
// disc-at-once cue sheet byte for byte, and the repair of a damaged track.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "drivers/legacy/tests/legacy_support.h"
#include "drivers/legacy/y1/y1set.h"
#include "platform/base/byteorder.h"

using namespace legacytest;

namespace {

// A scripted CD-R: disc information with a status, an invisible track with free blocks,
// track answers by number, a page 05h and a TOC header; other commands succeed.
struct FakeDisc {
    BYTE status = 1;          // 0 empty, 1 appendable, 2 complete
    BYTE lastSessionState = 1;
    BYTE lastTrack = 1;
    DWORD freeBlocks = 100000;
    std::map<DWORD, std::vector<BYTE>> tracks;  // READ TRACK INFORMATION answers
    std::function<DWORD(SffCommandBlock*)> extra;  // consulted first; ~0u passes on
    DWORD operator()(SffCommandBlock* b) {
        if (extra) {
            const DWORD rc = extra(b);
            if (rc != ~0u) return rc;
        }
        BYTE* d = static_cast<BYTE*>(b->data);
        switch (b->cdb[0]) {
            case 0x51:
                std::memset(d, 0, b->byteCount);
                d[2] = static_cast<BYTE>(status | lastSessionState << 2);
                d[3] = 1;
                d[4] = 1;
                d[5] = d[6] = lastTrack;
                return 0;
            case 0x52: {
                std::memset(d, 0, b->byteCount);
                const DWORD n = plat::GetBe32(b->cdb + 2);
                if (n == 0xFF) {
                    plat::PutBe32(d + 16, freeBlocks);
                    return 0;
                }
                auto it = tracks.find(n);
                if (it == tracks.end()) {
                    b->senseBuffer[2] = 5;
                    b->senseBuffer[12] = 0x24;
                    return kSffErrCheckCondition;
                }
                std::memcpy(d, it->second.data(), std::min<size_t>(b->byteCount, it->second.size()));
                return 0;
            }
            case 0x1A: {
                std::memset(d, 0, b->byteCount);
                d[0] = 67;
                d[3] = 8;
                d[12] = 0x05;
                d[13] = 54;
                return 0;
            }
            case 0x43:
                std::memset(d, 0, b->byteCount);
                d[2] = 1;
                d[3] = lastTrack;
                return 0;
            default: return 0;
        }
    }
};

struct Scripted {
    Scripted() : ctx(&t) {
        t.answer = [this](SffCommandBlock* b) { return disc(b); };
        rows.resize(2);
        for (auto& r : rows) {
            r.trackKind = 1;
            r.sourceBlockSize = 2048;
            r.dataBlocks = 10;
        }
        ctx->trackTable = rows.data();
        ctx->writeDescription.trackCount = 2;
        ctx->writeDescription.firstTrackNumber = 1;
        ctx->writeDescription.writeMode = 1;
        std::vector<BYTE> track(28, 0);
        track[2] = 1;
        plat::PutBe32(track.data() + 12, 4000);  // next writable address
        disc.tracks[1] = track;
    }
    std::vector<BYTE> Opcodes() const {
        std::vector<BYTE> ops;
        for (const auto& s : t.log) ops.push_back(s.cdb[0]);
        return ops;
    }
    ScriptTransport t;
    FakeDisc disc;
    Context ctx;
    std::vector<SffTrackRow> rows;
    NoSleep noSleep;
};

BYTE g_block[4 * 2352];

// Every writing operation outside its states returns 1108, keeps the state and sends nothing.
TEST(WritingStates, WrongStateChangesNothing) {
    struct Op {
        const char* name;
        std::function<DWORD(DrvSffContext*)> call;
        std::set<DWORD> allowed;
        DWORD wrongResult;
    };
    const std::vector<Op> ops = {
        {"StartSession", DrvY3StartSession, {1}, 1108},
        {"WriteNewTrack", DrvY3WriteNewTrack, {3, 6}, 1108},
        {"WriteContinue", [](DrvSffContext* c) { return DrvY3WriteContinue(c, 1, g_block); }, {4, 5}, 1108},
        {"EndTrack", DrvY3EndTrack, {5}, 1108},
        {"EndSession", DrvY3EndSession, {6}, 1108},
        {"StartSessionDO", DrvY3StartSessionDO, {1}, 0},
        {"WriteNewTrackDO", DrvY3WriteNewTrackDO, {3, 6}, 1108},
        {"WriteContinueDO", [](DrvSffContext* c) { return DrvY3WriteContinueDO(c, 1, g_block); }, {4, 5}, 1108},
        {"EndTrackDO", DrvY3EndTrackDO, {5}, 1108},
        {"EndSessionDO", DrvY3EndSessionDO, {6}, 1108},
    };
    for (const Op& op : ops) {
        for (DWORD state : {0u, 1u, 3u, 4u, 5u, 6u, 8u}) {
            if (op.allowed.count(state)) continue;
            Scripted s;
            s.ctx->writeState = state;
            s.ctx->trackIndex = 1;
            s.ctx->trackNumber = 7;
            EXPECT_EQ(op.call(s.ctx.get()), op.wrongResult) << op.name << " in state " << state;
            EXPECT_EQ(s.ctx->writeState, state) << op.name;
            EXPECT_EQ(s.ctx->trackIndex, 1) << op.name;
            EXPECT_EQ(s.ctx->trackNumber, 7u) << op.name;
            EXPECT_TRUE(s.t.log.empty()) << op.name << " in state " << state;
        }
    }
}

TEST(WritingStates, TrackAtOnceSequenceMovesThroughTheStates) {
    Scripted s;
    DrvY3Init(s.ctx.get());
    EXPECT_EQ(s.ctx->writeState, 1u);
    ASSERT_EQ(DrvY3StartSession(s.ctx.get()), 0u);
    EXPECT_EQ(s.ctx->trackNumber, 2u);  // one track on the disc already
    for (int track = 0; track < 2; ++track) {
        ASSERT_EQ(DrvY3WriteNewTrack(s.ctx.get()), 0u);
        EXPECT_EQ(s.ctx->writeState, 4u);
        EXPECT_EQ(s.ctx->trackIndex, track);
        ASSERT_EQ(DrvY3WriteContinue(s.ctx.get(), 2, g_block), 0u);
        ASSERT_EQ(DrvY3WriteContinue(s.ctx.get(), 3, g_block), 0u);
        EXPECT_EQ(s.ctx->trackBlocksWritten, 5u);
        ASSERT_EQ(DrvY3EndTrack(s.ctx.get()), 0u);
        EXPECT_EQ(s.ctx->writeState, 6u);
    }
    EXPECT_EQ(s.ctx->trackNumber, 3u);
    ASSERT_EQ(DrvY3EndSession(s.ctx.get()), 0u);
    EXPECT_EQ(s.ctx->writeState, 8u);
    EXPECT_EQ(NoSleep::sleeps, std::vector<DWORD>{10000});
}

TEST(WritingStates, DiscAtOnceTrackMustGetExactlyItsBlocks) {
    for (WORD blocks : {9, 10, 11}) {
        Scripted s;
        s.ctx->writeDescription.writeMode = 0;
        s.ctx->writeState = 5;
        s.ctx->trackBlocksWritten = blocks;
        EXPECT_EQ(DrvY3EndTrackDO(s.ctx.get()), blocks == 10 ? 0u : 1108u) << blocks;
        EXPECT_EQ(s.ctx->writeState, 6u);
    }
}

TEST(Recover, ByWriteMethodStateAndTrack) {
    struct Case {
        DWORD mode, state;
        SHORT index;
        DWORD result;
        std::vector<BYTE> sent;  // opcodes, page traffic left out
    };
    const Case cases[] = {
        {1, 4, 0, 1108, {}},                 // first track not yet written: nothing to end
        {1, 3, 0, 1108, {}},
        {1, 5, 0, 0, {0x35, 0x5B}},          // ends the track, then the session
        {1, 4, 1, 0, {0x5B}},                // a later track: the session is closed
        {1, 6, 0, 0, {0x5B}},
        {0, 5, 0, 0, {0x35}},                // disc at once: EndTrackDO, EndSessionDO
        {0, 4, 0, 0, {0x35}},
    };
    for (const Case& c : cases) {
        Scripted s;
        s.ctx->writeDescription.writeMode = c.mode;
        s.ctx->writeState = c.state;
        s.ctx->trackIndex = c.index;
        s.ctx->trackBlocksWritten = 10;
        EXPECT_EQ(DrvY3Recover(s.ctx.get()), c.result) << c.mode << "/" << c.state << "/" << c.index;
        std::vector<BYTE> sent;
        for (BYTE op : s.Opcodes())
            if (op != 0x1A && op != 0x15) sent.push_back(op);
        EXPECT_EQ(sent, c.sent) << c.mode << "/" << c.state << "/" << c.index;
        EXPECT_EQ(s.ctx->writeState, c.result ? c.state : 8u);
    }
}

// The interface's ordinals as the recording library binds them. The plug-ins' export tables
// and the tests' rows both take an operation's ordinal from one place; two operations exchanged
// there would pass every call check, and fail here.
TEST(FrameOperations, EachOperationHasTheInterfacesOrdinal) {
    namespace op = ::legacy::op;
    const std::pair<WORD, WORD> ordinals[] = {
        {op::Init::ordinal, 2}, {op::GetDriveInfo::ordinal, 3}, {op::Ready::ordinal, 4},
        {op::StartSession::ordinal, 5}, {op::WriteNewTrack::ordinal, 6}, {op::WriteContinue::ordinal, 7},
        {op::EndTrack::ordinal, 8}, {op::EndSession::ordinal, 9}, {op::GetAllArea::ordinal, 10},
        {op::GetFreeArea::ordinal, 11}, {op::GetMediaInfo::ordinal, 12}, {op::GetTrackInfo::ordinal, 13},
        {op::GetNumSession::ordinal, 14}, {op::GetNumTrack::ordinal, 15}, {op::Read::ordinal, 16},
        {op::GetIOBlockSize::ordinal, 17}, {op::SetIOBlockSize::ordinal, 18}, {op::SetSpeed::ordinal, 19},
        {op::GetFirstWriteAddress::ordinal, 20}, {op::Recover::ordinal, 21}, {op::Eject::ordinal, 22},
        {op::CtlEjectButton::ordinal, 23}, {op::GetErrMsgStr::ordinal, 24}, {op::GetFirstTrackNo::ordinal, 25},
        {op::ReadCDDA::ordinal, 26}, {op::ReadSubCurPos::ordinal, 28}, {op::OpenTray::ordinal, 29},
        {op::GetTrackInfo2::ordinal, 30}, {op::GetVersion::ordinal, 31}, {op::GetMediaInfo2::ordinal, 32},
        {op::GetSessionInfo::ordinal, 33}, {op::Verify::ordinal, 34}, {op::DoDiagnostic::ordinal, 35},
        {op::GetDriveSupportSpeed::ordinal, 37}, {op::StartSessionDO::ordinal, 38},
        {op::WriteNewTrackDO::ordinal, 39}, {op::WriteContinueDO::ordinal, 40}, {op::EndTrackDO::ordinal, 41},
        {op::EndSessionDO::ordinal, 42}, {op::GetFreeAreaMultiSes::ordinal, 43}, {op::GetBuffSize::ordinal, 44},
        {op::ReadEx::ordinal, 45}, {op::Blank::ordinal, 46}, {op::GetDriveInfo3::ordinal, 47},
        {op::GetMediaInfo3::ordinal, 48}, {op::GetTrackInfo3::ordinal, 49}, {op::Finalize::ordinal, 50},
        {op::Load::ordinal, 51}, {op::Flush::ordinal, 52}, {op::MediaAdaptability::ordinal, 53},
        {op::Diagnostic::ordinal, 54}, {op::MediaCheck::ordinal, 56}, {op::MediaRepair::ordinal, 57},
        {op::StartSessionDCut::ordinal, 58}, {op::WriteNewTrackDCut::ordinal, 59},
        {op::WriteContinueDCut::ordinal, 60}, {op::EndTrackDCut::ordinal, 61}, {op::EndSessionDCut::ordinal, 62},
        {op::IsPacket::ordinal, 64}, {op::GetCDText::ordinal, 65}, {op::IsRW::ordinal, 66},
    };
    for (const auto& [ordinal, expected] : ordinals) EXPECT_EQ(ordinal, expected);
}

TEST(FrameOperations, MultisessionReserve) {
    for (auto [free, expected] : {std::pair<DWORD, DWORD>{8999, 0}, {9000, 0}, {9001, 1}, {0, 0}, {300000, 291000}}) {
        Scripted s;
        s.disc.freeBlocks = free;
        DWORD blocks = 77;
        ASSERT_EQ(DrvY3GetFreeAreaMultiSes(s.ctx.get(), &blocks), 0u);
        EXPECT_EQ(blocks, expected) << free;
    }
    // A complete disc has no free blocks, and no track is asked for them.
    Scripted s;
    s.disc.status = 2;
    DWORD blocks = 77;
    ASSERT_EQ(DrvY3GetFreeArea(s.ctx.get(), &blocks), 0u);
    EXPECT_EQ(blocks, 0u);
    EXPECT_EQ(s.Opcodes(), std::vector<BYTE>{0x51});
    // A failing disc information is returned unchanged.
    s.disc.extra = [](SffCommandBlock*) { return DWORD(kSffErrHostAdapter); };
    EXPECT_EQ(DrvY3GetFreeAreaMultiSes(s.ctx.get(), &blocks), kSffErrHostAdapter);
}

TEST(FrameOperations, DiagnosticReportsTheSenseOfAFailedSelfTest) {
    Scripted s;
    s.disc.extra = [](SffCommandBlock* b) -> DWORD {
        if (b->cdb[0] != 0x1D) return ~0u;
        b->senseBuffer[2] = 0x84;
        b->senseBuffer[12] = 0x40;
        b->senseBuffer[13] = 0x81;
        return kSffErrCheckCondition;
    };
    BYTE out[3] = {};
    EXPECT_EQ(DrvY3Diagnostic(s.ctx.get(), out), 0u);
    EXPECT_EQ(out[0], 0x84);  // the sense byte unmasked
    EXPECT_EQ(out[1], 0x40);
    EXPECT_EQ(out[2], 0x81);
    EXPECT_EQ(s.t.log.back().cdb, (std::vector<BYTE>{0x1D, 0x04, 0, 0, 0, 0}));
    EXPECT_EQ(DrvDoDiagnostic(s.ctx.get()), kSffErrCheckCondition);
    s.disc.extra = [](SffCommandBlock* b) -> DWORD { return b->cdb[0] == 0x1D ? kSffErrHostAdapter : ~0u; };
    EXPECT_EQ(DrvY3Diagnostic(s.ctx.get(), out), kSffErrHostAdapter);
}

TEST(FrameOperations, LastReadableBlockSearch) {
    struct Case {
        DWORD first, last, readableUpTo;  // blocks above readableUpTo fail
        DWORD expected;
    };
    const Case cases[] = {
        {0, 40000, 20000, 20000},   // two windows back from the end
        {0, 40000, 40000, 40000},
        {100, 140, 117, 117},       // one short window, block by block inside a failing run
        {1000, 1500, 999, 1500},    // nothing readable: the given last block
    };
    for (const Case& c : cases) {
        Scripted s;
        DWORD reads = 0;
        s.disc.extra = [&](SffCommandBlock* b) -> DWORD {
            if (b->cdb[0] != 0x28) return ~0u;
            ++reads;
            const DWORD at = plat::GetBe32(b->cdb + 2), n = DWORD(b->cdb[7]) << 8 | b->cdb[8];
            EXPECT_LE(n, 20u);
            return at + n - 1 <= c.readableUpTo ? DWORD(0) : DWORD(kSffErrCheckCondition);
        };
        EXPECT_EQ(legacy::FindLastReadableBlock(s.ctx.get(), c.first, c.last), c.expected) << c.last;
        EXPECT_LT(reads, 3000u);
    }
}

// The search reads at the drive's current block size into a buffer of 20 blocks of 2352 bytes:
// at a larger size (the drive's own, kept when it refused the change) a run is as many blocks
// as the buffer holds, and with not one the search reads nothing and answers the last block.
TEST(FrameOperations, LastReadableBlockSearchStaysInItsBuffer) {
    struct Case {
        WORD blockSize;
        DWORD run;       // blocks a READ(10) asks for
        DWORD expected;  // blocks up to 1200 read
    };
    const Case cases[] = {{2352, 20, 1200}, {2448, 19, 1200}, {30000, 1, 1200}, {65535, 0, 1299}};
    for (const Case& c : cases) {
        Scripted s;
        s.ctx->command.blockSize = c.blockSize;
        DWORD largest = 0, reads = 0;
        s.disc.extra = [&](SffCommandBlock* b) -> DWORD {
            if (b->cdb[0] != 0x28) return ~0u;
            ++reads;
            largest = std::max(largest, b->byteCount);
            if (b->byteCount > 20 * 2352) return DWORD(kSffErrHostAdapter);
            std::memset(b->data, 0, b->byteCount);
            const DWORD at = plat::GetBe32(b->cdb + 2), n = DWORD(b->cdb[7]) << 8 | b->cdb[8];
            return at + n - 1 <= 1200 ? DWORD(0) : DWORD(kSffErrCheckCondition);
        };
        EXPECT_EQ(legacy::FindLastReadableBlock(s.ctx.get(), 1000, 1299), c.expected) << c.blockSize;
        EXPECT_LE(largest, 20u * 2352) << c.blockSize;
        EXPECT_EQ(largest, c.run * c.blockSize) << c.blockSize;
        EXPECT_EQ(reads > 0, c.run > 0) << c.blockSize;
    }
}

TEST(Y3Commands, SpeedTable) {
    const std::pair<DWORD, std::pair<WORD, WORD>> table[] = {
        {1, {176, 176}}, {2, {353, 353}}, {8, {706, 706}}, {16, {1056, 0xFFFF}}, {4, {0xFFFF, 0xFFFF}},
        {255, {0xFFFF, 0xFFFF}}};
    for (const auto& [code, speeds] : table) {
        Scripted s;
        ASSERT_EQ(DrvY3SetSpeed(s.ctx.get(), code), 0u);
        const auto& cdb = s.t.log.back().cdb;
        ASSERT_EQ(cdb.size(), 12u);
        EXPECT_EQ(cdb[0], 0xBB);
        EXPECT_EQ(cdb[2] << 8 | cdb[3], speeds.first) << code;
        EXPECT_EQ(cdb[4] << 8 | cdb[5], speeds.second) << code;
    }
}

// The cue sheet of a blank disc: catalogue number, lead-in at 00:00:00, ISRC and index 0
// entries only where the track has them, binary track numbers, the lead-out.
TEST(Y3Commands, CueSheetBytes) {
    Scripted s;
    s.disc.status = 0;
    s.rows.resize(3);
    s.rows[0] = {};
    s.rows[0].trackKind = 0;
    s.rows[0].sourceBlockSize = 2352;
    s.rows[0].pregap = 150;
    s.rows[0].dataBlocks = 1000;
    s.rows[0].controlFlags = 0x08 | 0x10;  // copy permitted, pre-emphasis
    std::memcpy(s.rows[0].isrc, "JPABC1234567", 12);
    s.rows[1] = {};
    s.rows[1].trackKind = 0;
    s.rows[1].sourceBlockSize = 2352;
    s.rows[1].dataBlocks = 500;
    s.rows[1].postgap = 25;
    s.rows[2] = {};
    s.rows[2].trackKind = 1;
    s.rows[2].sourceBlockSize = 2048;
    s.rows[2].pregap = 100;
    s.rows[2].pregapExtra = 50;
    s.rows[2].dataBlocks = 300;
    s.ctx->trackTable = s.rows.data();
    s.ctx->writeDescription.trackCount = 3;
    s.ctx->writeDescription.firstTrackNumber = 1;
    std::memcpy(s.ctx->writeDescription.catalogNumber, "1234567890123", 13);
    BYTE sheet[1800];
    DWORD rc = 1;
    const DWORD length = Y3BuildCueSheet(s.ctx.get(), sheet, &rc);
    ASSERT_EQ(rc, 0u);
    const std::vector<BYTE> expected = {
        0x02, '1', '2', '3', '4', '5', '6', '7',     // catalogue number
        0x02, '8', '9', '0', '1', '2', '3', 0,
        0x31, 0, 0, 0x00, 0, 0, 0, 0,                // lead-in, first track's control
        0x33, 1, 'J', 'P', 'A', 'B', 'C', '1',       // ISRC
        0x33, 1, '2', '3', '4', '5', '6', '7',
        0x31, 1, 0, 0x00, 0x80, 0, 0, 0,             // index 0 at -150
        0x31, 1, 1, 0x00, 0x80, 0, 2, 0,             // index 1 at 0
        0x01, 2, 1, 0x00, 0, 0, 15, 25,              // 1000 blocks on: 00:15:25 (+150)
        0x41, 3, 0, 0x10, 0, 0, 22, 25,              // 1525: index 0 of the data track
        0x41, 3, 1, 0x10, 0, 0, 24, 25,              // 1675
        0x41, 0xAA, 1, 0x00, 0, 0, 28, 25,           // lead-out at 1975
    };
    ASSERT_EQ(length, expected.size());
    for (size_t i = 0; i < expected.size(); i += 8)
        EXPECT_EQ(std::vector<BYTE>(sheet + i, sheet + i + 8), std::vector<BYTE>(&expected[i], &expected[i] + 8))
            << "entry " << i / 8;
    EXPECT_EQ(s.ctx->nextWriteAddress, -150);

    // A track mode the set cannot write, and a session whose sheet would not fit, are refused.
    s.rows[2].trackKind = 3;
    EXPECT_EQ(Y3BuildCueSheet(s.ctx.get(), sheet, &rc), 0u);
    EXPECT_EQ(rc, 1001u);
    std::vector<SffTrackRow> many(99, s.rows[0]);
    s.ctx->trackTable = many.data();
    s.ctx->writeDescription.trackCount = 99;
    EXPECT_EQ(Y3BuildCueSheet(s.ctx.get(), sheet, &rc), 0u);
    EXPECT_EQ(rc, 1001u);
}

// The caller's copy of the cue sheet: the bytes sent with SEND CUE SHEET, cut at the
// caller's size with nothing written past it; no copy without a buffer or a size.
TEST(Y3Commands, CallerCopyOfTheCueSheet) {
    struct Case {
        DWORD size;
        bool buffer;
    };
    for (const Case& c : {Case{1800, true}, Case{32, true}, Case{5, true}, Case{0, true}, Case{64, false}}) {
        Scripted s;
        s.disc.status = 0;
        s.ctx->writeState = 1;
        s.ctx->writeDescription.writeMode = 0;
        std::vector<BYTE> copy(1800 + 16, 0xEE);
        s.ctx->writeDescription.cueSheetCopy = c.buffer ? copy.data() : nullptr;
        s.ctx->writeDescription.cueSheetCopySize = c.size;
        ASSERT_EQ(DrvY3StartSessionDO(s.ctx.get()), 0u) << c.size;
        const Sent* sent = nullptr;
        for (const auto& e : s.t.log)
            if (e.cdb[0] == 0x5D) sent = &e;
        ASSERT_NE(sent, nullptr);
        ASSERT_EQ(sent->out.size(), 32u);  // lead-in, two index 1 entries, lead-out
        EXPECT_EQ(sent->out[0], 0x41);
        const size_t copied = c.buffer ? std::min<size_t>(c.size, sent->out.size()) : 0;
        EXPECT_EQ(std::vector<BYTE>(copy.begin(), copy.begin() + copied),
                  std::vector<BYTE>(sent->out.begin(), sent->out.begin() + copied))
            << c.size;
        EXPECT_EQ(std::vector<BYTE>(copy.begin() + copied, copy.end()),
                  std::vector<BYTE>(copy.size() - copied, 0xEE))
            << c.size;
    }
}

TEST(Y3Commands, EndSessionDoOfAFailedTestWriteTurnsTestWritingOff) {
    Scripted s;
    s.ctx->writeSettings.testWrite = 1;
    s.ctx->writeState = 6;
    s.disc.extra = [](SffCommandBlock* b) -> DWORD {
        if (b->cdb[0] == 0x35) return kSffErrCheckCondition;
        if (b->cdb[0] == 0x15) return 0x4242;
        return ~0u;
    };
    EXPECT_EQ(DrvY3EndSessionDO(s.ctx.get()), 0x4242u);
    EXPECT_EQ(s.Opcodes(), (std::vector<BYTE>{0x35, 0x1A, 0x15}));
    EXPECT_EQ(s.t.log.back().out[14] & 0x10, 0);
}

// The medium record's disc type: the track records of tracks 1 to the track count are asked,
// and the data mode of the last session's first track (a Mode 1 track here) decides.
TEST(Y3Commands, MediumRecordDiscTypeFromTheTrackRecords) {
    Scripted s;
    s.disc.lastTrack = 2;
    std::vector<BYTE> t1(28, 0), t2(28, 0);
    t1[2] = 1;
    t1[3] = 1;  // audio, session 1
    t2[2] = 2;
    t2[3] = 2;
    t2[5] = 0x04;  // data, session 2
    s.disc.tracks = {{1, t1}, {2, t2}};
    s.disc.extra = [](SffCommandBlock* b) -> DWORD {
        BYTE* d = static_cast<BYTE*>(b->data);
        if (b->cdb[0] == 0x51) {
            std::memset(d, 0, b->byteCount);
            d[2] = 0x0E;  // complete, last session complete
            d[3] = 1;
            d[4] = 2;
            d[5] = d[6] = 2;
            return 0;
        }
        if (b->cdb[0] == 0x08 || b->cdb[0] == 0x28) {
            std::memset(d, 0, b->byteCount);
            d[15] = 1;  // the raw block's mode byte
            return 0;
        }
        return ~0u;
    };
    SffMediaInfo3 r = {};
    ASSERT_EQ(DrvY3GetMediaInfo3(s.ctx.get(), &r), 0u);
    EXPECT_EQ(r.discKind, 1);
    EXPECT_EQ(r.recordedTrackCount, 2);
    std::set<DWORD> asked;
    for (const auto& e : s.t.log)
        if (e.cdb[0] == 0x52 && e.cdb[8] == 28) asked.insert(plat::GetBe32(e.cdb.data() + 2));
    EXPECT_EQ(asked, (std::set<DWORD>{1, 2}));
}

// A raw read (ReadEx) of more blocks than its opening announced is refused before anything
// is read; one without an opening, or after the closing, reads nothing.
TEST(FrameOperations, RawReadKeepsToItsOpening) {
    struct Case {
        const char* set;
        DWORD (*readEx)(DrvSffContext*, DWORD, DWORD, DWORD, BYTE*, DWORD, DWORD);
    };
    for (const Case& c : {Case{"Y3", DrvY3ReadEx}, Case{"Y1", DrvY1ReadEx}}) {
        SCOPED_TRACE(c.set);
        Scripted s;
        std::vector<BYTE> out(3 * 2352);
        EXPECT_EQ(c.readEx(s.ctx.get(), 1, 0, 2, out.data(), 2352, 0), 1003u);
        ASSERT_EQ(c.readEx(s.ctx.get(), 0, 0, 2, out.data(), 2352, 0), 0u);
        s.t.log.clear();
        EXPECT_EQ(c.readEx(s.ctx.get(), 1, 0, 3, out.data(), 2352, 0), 1001u);
        EXPECT_TRUE(s.t.log.empty());
        EXPECT_EQ(c.readEx(s.ctx.get(), 1, 0, 2, out.data(), 2352, 0), 0u);
        ASSERT_EQ(c.readEx(s.ctx.get(), 2, 0, 0, nullptr, 2352, 0), 0u);
        EXPECT_EQ(c.readEx(s.ctx.get(), 1, 0, 1, out.data(), 2352, 0), 1003u);
    }
}

// A damaged last track in an incomplete session: the repair page and both closes.
TEST(Y3Commands, MediaRepairOfADamagedTrack) {
    Scripted s;
    s.disc.lastTrack = 2;
    std::vector<BYTE> t1(28, 0), t2(28, 0);
    t1[2] = 1;
    t2[2] = 2;
    t2[5] = 0x20 | 0x04 | 0x01;  // damage, data track
    t2[6] = 0x02;                // data mode 2
    s.disc.tracks = {{1, t1}, {2, t2}};
    DWORD flags = 0;
    ASSERT_EQ(DrvY3MediaCheck(s.ctx.get(), &flags), 0u);
    EXPECT_EQ(flags, 3u);
    s.t.log.clear();
    ASSERT_EQ(DrvY3MediaRepair(s.ctx.get()), 0u);
    const Sent* select = nullptr;
    std::vector<std::vector<BYTE>> closes;
    for (const auto& e : s.t.log) {
        if (e.cdb[0] == 0x15) select = &e;
        if (e.cdb[0] == 0x5B) closes.push_back(e.cdb);
    }
    ASSERT_NE(select, nullptr);
    ASSERT_EQ(select->out.size(), 68u);
    const BYTE* page = select->out.data() + 12;
    EXPECT_EQ(page[2], 1);
    EXPECT_EQ(page[3], 0xC5);
    EXPECT_EQ(page[4], 13);
    EXPECT_EQ(page[8], 0x00);  // the disc type byte of the disc information
    ASSERT_EQ(closes.size(), 2u);
    EXPECT_EQ(closes[0], (std::vector<BYTE>{0x5B, 0, 1, 0, 0, 2, 0, 0, 0, 0}));
    EXPECT_EQ(closes[1], (std::vector<BYTE>{0x5B, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(s.t.log.back().cdb[0], 0xBB);
    // A complete disc needs no repair; a finalised track makes it complete.
    s.disc.status = 2;
    ASSERT_EQ(DrvY3MediaCheck(s.ctx.get(), &flags), 0u);
    EXPECT_EQ(flags, 8u);
}

}  // namespace

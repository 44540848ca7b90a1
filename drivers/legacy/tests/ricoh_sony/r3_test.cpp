// The R3 set of the MP6200S and MP6201S: disc at once with the Ricoh cue sheet (EDh) and gap
// sizes (EEh) on a scripted drive, blanking a CD-RW on the emulated recorder, and the
// bounded waits of the tray and the blanking.
#include "drivers/legacy/tests/ricoh_sony/rs_support.h"
#include "drivers/legacy/r3/r3set.h"
#include "drivers/legacy/y3/y3set.h"
#include "platform/base/byteorder.h"
#include "testing/recorder/legacy_models.h"

namespace legacy {
// What the Y3 operations read of the plug-in that links them.
const Profile g_PluginProfile = {3, 0x13, 0x23, 0x101401, 6500, kR3SenseRules, kR3SenseRuleCount, false};
}  // namespace legacy

using namespace legacytest;

namespace {

// A scripted MP6200S: page 5 as a 64-byte list, disc information and track information
// from the test, EEh with lead 2 and run-out 3.
struct R3Drive : Scripted {
    R3Drive() : Scripted("RICOH", "MP6200S") {
        Bytes p5(64, 0);
        p5[3] = 8;
        p5[10] = 0x08;  // 2048-byte blocks
        p5[12] = 0x05;
        p5[13] = 0x32;
        pages = {{0x05, p5}, {0x3F, {0, 0x11, 0, 0}}};
        reply = [this](SffCommandBlock* b, BYTE* d) {
            switch (b->cdb[0]) {
                case 0x51: d[2] = discStatus, d[3] = 1, d[4] = 1, d[6] = lastTrack; break;
                case 0x52: plat::PutBe32(d + 12, nextWritable); break;
                case 0xEE: d[0] = BYTE(lead >> 8), d[1] = BYTE(lead), d[3] = 3; break;
                default: break;
            }
        };
    }
    BYTE discStatus = 0, lastTrack = 1;
    DWORD nextWritable = 0, lead = 2;
};

std::vector<BYTE> Opcodes(const Scripted& s) {
    std::vector<BYTE> out;
    for (const Sent& x : s.t.log) out.push_back(x.cdb[0]);
    return out;
}

TEST(R3DiscAtOnce, BlankDiscCueSheetPageAndLeadBlocks) {
    R3Drive y;
    y.Tracks({Track(0, 2352, 4, 150, 0, 0x10, "JPRIC9600001"), Track(0, 2352, 3, 0, 75)});
    y.ctx->writeDescription.writeMode = 0;
    y.ctx->writeDescription.discType = 0;
    y.ctx->writeSettings.speedCode = 2;
    std::memcpy(y.ctx->writeDescription.catalogNumber, "4901234567894", 13);
    ASSERT_EQ(DrvR3Init(y.ctx.get()), 0u);
    y.t.log.clear();
    ASSERT_EQ(DrvR3StartSessionDO(y.ctx.get()), 0u);
    // The test-write setting already matches, so page 5 is only read; SET CD SPEED 2x; block
    // size 2352; EEh; the first writable address; page 5; the cue sheet; two lead blocks.
    EXPECT_EQ(Opcodes(y), (std::vector<BYTE>{0x1A, 0xBB, 0x15, 0xEE, 0x51, 0x1A, 0x15, 0xED, 0x0A}));
    EXPECT_EQ(y.Find(0xBB).cdb, (Bytes{0xBB, 0, 0x01, 0x61, 0x01, 0x61, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(y.Find(0x15, 0).cdb, Select6(0, 12));
    EXPECT_EQ(y.Find(0x15, 0).out, (Bytes{0, 0, 0, 8, 0, 0, 0, 0, 0, 0x00, 0x09, 0x30}));
    EXPECT_EQ(y.Find(0xEE).cdb, Cdb10(0xEE, {{8, 4}}));
    const Bytes& page = y.Find(0x15, 1).out;
    ASSERT_EQ(page.size(), 64u);
    EXPECT_EQ(y.Find(0x15, 1).cdb, Select6(0x10, 64));
    EXPECT_EQ(page[14] & 0x0F, 1);
    EXPECT_EQ(page[30], 0x80);
    EXPECT_EQ(std::string(page.begin() + 31, page.begin() + 44), "4901234567894");
    EXPECT_EQ(page[46], 0x80);
    EXPECT_EQ(std::string(page.begin() + 47, page.begin() + 59), "JPRIC9600001");
    EXPECT_EQ(y.Find(0xED).cdb, Cdb10(0xED, {{6, 0}, {8, 40}}));
    const Bytes sheet = {
        0, 0x14, 0x81, 0x1A, 0x20, 0x22, 0x19, 0x13, 0x96, 0x00, 0x00, 0x10, 0, 0, 0, 0, 0, 0, 0, 4,
        0, 0x14, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 79, 0, 0, 0, 82,
    };
    EXPECT_EQ(y.Find(0xED).out, sheet);
    EXPECT_EQ(y.ctx->nextWriteAddress, -150);
    EXPECT_EQ(y.written.size(), 2u * 2352);

    std::vector<BYTE> data(4 * 2352, 0x33);
    ASSERT_EQ(DrvR3WriteNewTrackDO(y.ctx.get()), 0u);
    ASSERT_EQ(DrvR3WriteContinueDO(y.ctx.get(), 4, data.data()), 0u);
    EXPECT_EQ(DrvR3EndTrackDO(y.ctx.get()), 0u);
    ASSERT_EQ(DrvR3WriteNewTrackDO(y.ctx.get()), 0u);
    ASSERT_EQ(DrvR3WriteContinueDO(y.ctx.get(), 2, data.data()), 0u);
    // One block short of the entry: 1108, with the track ended all the same.
    EXPECT_EQ(DrvR3EndTrackDO(y.ctx.get()), legacy::kErrWrongState);
    EXPECT_EQ(y.ctx->writeState, legacy::kStateTrackEnded);
    EXPECT_EQ(y.ctx->nextWriteAddress, 81);
    ASSERT_EQ(DrvR3EndSessionDO(y.ctx.get()), 0u);
    std::vector<int> runs;
    for (const Sent& s : y.t.log)
        if (s.cdb[0] == 0x0A) runs.push_back(s.cdb[4]);
    EXPECT_EQ(runs, (std::vector<int>{2, 64, 64, 22, 4, 64, 11, 2, 3}));
    EXPECT_EQ(y.t.log.back().cdb, Cdb10(0x35));
}

// Track at once: the session's page 5 (write type, multisession bits, CD-ROM XA format with
// its 2336-byte block descriptor) and each track's (control bits, data block type, pause,
// ISRC) by parameter-list offset; writes by WRITE(10) at the first writable address.
TEST(R3TrackAtOnce, Page5FieldsAndWrites) {
    R3Drive y;
    y.discStatus = 1;
    y.lastTrack = 3;
    y.nextWritable = 5000;
    y.Tracks({Track(0, 2352, 4, 0, 75, 0x38, "JPRIC9600002")});
    y.ctx->writeDescription.writeMode = 1;
    y.ctx->writeDescription.discType = 6;
    y.ctx->writeDescription.keepOpen = 1;
    y.ctx->writeSettings.speedCode = 8;
    ASSERT_EQ(DrvR3Init(y.ctx.get()), 0u);
    ASSERT_EQ(DrvR3StartSession(y.ctx.get()), 0u);
    const Bytes& session = y.t.log.back().out;
    ASSERT_EQ(session.size(), 64u);
    EXPECT_EQ(Bytes(session.begin(), session.begin() + 3), Bytes(3, 0));
    EXPECT_EQ(plat::GetBe32(session.data() + 8), 2336u);
    EXPECT_EQ(session[14], 0x01);
    EXPECT_EQ(session[15] & 0xC0, 0xC0);
    EXPECT_EQ(session[20], 0x20);
    EXPECT_EQ(y.Find(0xBB).cdb, (Bytes{0xBB, 0, 0x02, 0xC2, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(DrvR3WriteNewTrack(y.ctx.get()), 0u);
    std::vector<BYTE> data(4 * 2352, 0x44);
    y.t.log.clear();
    ASSERT_EQ(DrvR3WriteContinue(y.ctx.get(), 4, data.data()), 0u);
    ASSERT_GE(y.t.log.size(), 2u);
    const Bytes& track = y.t.log[1].out;
    ASSERT_EQ(track.size(), 64u);
    EXPECT_EQ(track[15], 0x0B);  // copy, pre-emphasis, four channels; the session bits as read (00)
    EXPECT_EQ(track[16], 0);
    EXPECT_EQ(track[28], 0);
    EXPECT_EQ(track[29], 75);
    EXPECT_EQ(track[46], 0x80);
    EXPECT_EQ(std::string(track.begin() + 47, track.begin() + 59), "JPRIC9600002");
    EXPECT_EQ(track[59], 0);
    EXPECT_EQ(y.Find(0x2A).cdb, Cdb10(0x2A, {{4, 0x13}, {5, 0x88}, {8, 4}}));
    EXPECT_EQ(y.ctx->nextWriteAddress, 5004);
    EXPECT_EQ(y.ctx->trackBlocksWritten, 4u);
}

// An appendable disc: the cue sheet starts at the first writable address and the writes at
// that address less the lead count.
TEST(R3DiscAtOnce, AppendableDiscStartsAtTheWritableAddress) {
    R3Drive y;
    y.discStatus = 1;
    y.lastTrack = 2;
    y.nextWritable = 11400;
    y.lead = 6750;
    y.Tracks({Track(1, 2048, 300, 150)});
    y.ctx->writeDescription.writeMode = 0;
    y.ctx->writeDescription.discType = 6;
    y.ctx->workBufferSize = 0;  // no lead blocks can be written: the session start fails
    ASSERT_EQ(DrvR3Init(y.ctx.get()), 0u);
    EXPECT_EQ(DrvR3StartSessionDO(y.ctx.get()), kSffErrNoMemory);
    EXPECT_EQ(y.ctx->nextWriteAddress, 11400 - 6750);
    EXPECT_EQ(y.Find(0x52).cdb, (Bytes{0x52, 1, 0, 0, 0, 2, 0, 0, 24, 0}));
    EXPECT_EQ(y.Find(0xED).cdb[6], 2);  // CD-ROM XA with a Mode 1 first track
    const Bytes& sheet = y.Find(0xED).out;
    ASSERT_EQ(sheet.size(), 20u);
    EXPECT_EQ(plat::GetBe32(sheet.data() + 12), 11550u);
    EXPECT_EQ(plat::GetBe32(sheet.data() + 16), 11850u);
}

// Raw reads: READ(6) in its second data-in form, READ(10) only for an address or count
// READ(6) cannot carry; a failed read is the result, with no block-by-block retry and
// nothing delivered.
TEST(R3Reading, RawReadsUseRead6AndReturnTheReadsResult) {
    const struct {
        DWORD address, count;
        BYTE opcode;
        bool fails;
    } cases[] = {{100, 2, 0x08, false}, {0x200000, 2, 0x28, false}, {100, 300, 0x28, false}, {100, 2, 0x08, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.address << " x" << c.count << (c.fails ? " failing" : ""));
        R3Drive y;
        y.reply = [](SffCommandBlock* b, BYTE* d) {
            if ((b->cdb[0] == 0x08 || b->cdb[0] == 0x28) && d) std::memset(d, 0x5A, b->byteCount);
        };
        if (c.fails)
            y.fail = [](SffCommandBlock* b) -> DWORD { return b->cdb[0] == 0x08 ? Sense(b, 3, 0x11) : ~0u; };
        ASSERT_EQ(DrvR3ReadEx(y.ctx.get(), 0, 0, c.count, nullptr, 2352, 0), 0u);
        y.t.log.clear();
        std::vector<BYTE> out(c.count * 2352, 0xEE);
        EXPECT_EQ(DrvR3ReadEx(y.ctx.get(), 1, c.address, c.count, out.data(), 2352, 0),
                  c.fails ? kSffErrCheckCondition : 0u);
        ASSERT_EQ(y.t.log.size(), 1u) << "one read";
        const Bytes& cdb = y.t.log[0].cdb;
        ASSERT_EQ(cdb[0], c.opcode);
        if (c.opcode == 0x08) {
            EXPECT_EQ((cdb[1] & 0x1F) << 16 | cdb[2] << 8 | cdb[3], static_cast<int>(c.address));
            EXPECT_EQ(cdb[4], c.count);
        } else {
            EXPECT_EQ(plat::GetBe32(&cdb[2]), c.address);
            EXPECT_EQ(plat::GetBe16(&cdb[7]), c.count);
        }
        EXPECT_EQ(out.front(), c.fails ? 0xEE : 0x5A);
        EXPECT_EQ(out.back(), c.fails ? 0xEE : 0x5A);
        // More blocks than kind 0 announced are refused before anything is read.
        y.t.log.clear();
        std::vector<BYTE> more((c.count + 1) * 2352);
        EXPECT_EQ(DrvR3ReadEx(y.ctx.get(), 1, c.address, c.count + 1, more.data(), 2352, 0), 1001u);
        EXPECT_TRUE(y.t.log.empty());
        EXPECT_EQ(DrvR3ReadEx(y.ctx.get(), 2, 0, 0, nullptr, 0, 0), 0u);
    }
}

// The disc kind of a disc with neither CD-I nor CD-ROM XA in its disc information comes from
// the data mode of the last session's first track alone.
TEST(R3Information, DiscKindFromTheFirstTracksDataMode) {
    const struct {
        BYTE byte5, dataMode, kind;
    } cases[] = {{0x04, 1, 1}, {0x04, 2, 2}, {0x00, 1, 1}, {0x00, 2, 2}, {0x04, 15, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "byte 5 " << int(c.byte5) << " mode " << int(c.dataMode));
        R3Drive y;
        y.discStatus = 0x0E;  // complete
        y.reply = [&](SffCommandBlock* b, BYTE* d) {
            if (b->cdb[0] == 0x51) d[2] = 0x0E, d[3] = 1, d[4] = 1, d[6] = 1;
            if (b->cdb[0] == 0x52) d[5] = c.byte5, d[6] = c.dataMode;
        };
        SffMediaInfo3 r = {};
        r.requestFlags = kSffMediaNoCatalog;
        ASSERT_EQ(DrvR3GetMediaInfo3(y.ctx.get(), &r), 0u);
        EXPECT_EQ(r.discKind, c.kind);
    }
}

// Every track's record at once (bit 15 of the track argument): one record per track of the
// table of contents, one after the other from the caller's first, in its room for 99; a table
// naming tracks outside 1-99 is refused (1001) before any record is written.
TEST(R3Information, EveryTrackRecordStaysInTheRoomFor99) {
    const struct {
        BYTE first, last;
        DWORD result;
        int records;
    } cases[] = {{1, 3, 0, 3}, {2, 99, 0, 98}, {1, 200, 1001, 0}, {0, 5, 1001, 0}, {7, 255, 1001, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "tracks " << int(c.first) << "-" << int(c.last));
        R3Drive y;
        y.reply = [&](SffCommandBlock* b, BYTE* d) {
            if (b->cdb[0] == 0x43 && b->cdb[6] == 0) d[1] = 10, d[2] = c.first, d[3] = c.last;
            if (b->cdb[0] == 0x52) d[2] = b->cdb[5];
        };
        // Room for every track number a table can give; only the first 99 records may change.
        std::vector<SffTrackInfo3> records(256);
        std::memset(records.data(), 0xA5, records.size() * sizeof(SffTrackInfo3));
        for (auto& r : records) r.requestFlags = 0x0A;  // no ISRC, no ADR and control
        EXPECT_EQ(DrvR3GetTrackInfo2(y.ctx.get(), 0x8000, records.data()), c.result);
        int written = 0;
        for (int i = 0; i < 256; ++i) {
            if (records[i].trackNumber == 0xA5A5) continue;
            ++written;
            EXPECT_LT(i, 99);
            EXPECT_EQ(records[i].trackNumber, c.first + i);
        }
        EXPECT_EQ(written, c.records);
        EXPECT_EQ(y.Count(0x52), c.records);
    }
}

// The full table of contents is read at its declared length plus the two length bytes, as
// far as one READ TOC reaches: a declared 0xFFFE or 0xFFFF is read as 65535 bytes (0xFFFE
// had wrapped to a read of nothing), and its entries are found in what was read.
TEST(R3Information, FullTocReadAtItsDeclaredLengthWithinOneCommand) {
    const struct {
        WORD declared;
        WORD read;
    } cases[] = {{13, 15}, {0xFFFD, 0xFFFF}, {0xFFFE, 0xFFFF}, {0xFFFF, 0xFFFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "declared " << c.declared);
        R3Drive y;
        y.reply = [&](SffCommandBlock* b, BYTE* d) {
            if (b->cdb[0] != 0x43 || b->cdb[2] != 2 || !d) return;
            plat::PutBe16(d, c.declared);
            if (b->byteCount >= 15) d[4 + 3] = 0xC0, d[4 + 5] = 0x42;
        };
        SffMediaInfo record = {};
        record.requestFlags = kSffMediaNoCatalog;
        ASSERT_EQ(DrvR3GetMediaInfo(y.ctx.get(), &record), 0u);
        ASSERT_EQ(y.Count(0x43), 2);
        EXPECT_EQ(plat::GetBe16(y.Find(0x43, 1).cdb.data() + 7), c.read);
        EXPECT_EQ(record.reserved4, 0x42u);
    }
}

// The tray's readiness wait ends after 32 tries with the last error; the blanking's wait
// pauses between polls and is bounded.
TEST(R3Waits, TrayAndBlankingWaitsAreBounded) {
    R3Drive y;
    y.fail = [](SffCommandBlock* b) -> DWORD { return b->cdb[0] == 0x00 ? Sense(b, 2, 0x04, 1) : ~0u; };
    EXPECT_EQ(DrvR3OpenTray(y.ctx.get(), 0), kSffErrCheckCondition);
    EXPECT_EQ(y.Count(0x00), 32);
    EXPECT_EQ(y.t.log[0].cdb, (Bytes{0x1B, 0, 0, 0, 3, 0}));
    y.t.log.clear();
    EXPECT_EQ(DrvR3Blank(y.ctx.get(), 1, 0), kSffErrCheckCondition);
    EXPECT_EQ(y.t.log[0].cdb, (Bytes{0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(y.Count(0x00), 2 * static_cast<int>(legacy::kR3BlankPolls));
    EXPECT_EQ(NoSleep::sleeps.size(), legacy::kR3BlankPolls);
    EXPECT_EQ(NoSleep::sleeps[0], legacy::kR3BlankPauseMs);
    // A drive that becomes ready ends the wait with 0.
    R3Drive ready;
    int polls = 0;
    ready.fail = [&](SffCommandBlock* b) -> DWORD {
        return b->cdb[0] == 0x00 && ++polls <= 3 ? Sense(b, 2, 0x04, 7) : ~0u;
    };
    EXPECT_EQ(DrvR3Blank(ready.ctx.get(), 0, 0), 0u);
}

// On the emulated recorder as the MP6200S: a CD-RW written track at once, recognised as
// rewritable, blanked and empty again.
TEST(R3Emulated, BlankOnCdRw) {
    auto drive = emurec::MakeLegacyWriter("MP6200S");
    drive->LoadBlank(emurec::MediumKind::CdRw);
    EmuTransport transport(*drive);
    Context ctx(&transport, "RICOH", "MP6200S");
    NoSleep noSleep;
    std::vector<SffTrackRow> tracks = {Track(1, 2048, 300)};
    ctx->trackTable = tracks.data();
    ctx->writeDescription.trackCount = 1;
    ctx->writeDescription.firstTrackNumber = 1;
    ctx->writeDescription.writeMode = 1;
    ctx->writeDescription.discType = 5;
    ASSERT_EQ(DrvR3Init(ctx.get()), 0u);
    ASSERT_EQ(DrvR3StartSession(ctx.get()), 0u);
    ASSERT_EQ(DrvR3WriteNewTrack(ctx.get()), 0u);
    std::vector<BYTE> data(20 * 2048, 0x42);
    for (int i = 0; i < 15; ++i) ASSERT_EQ(DrvR3WriteContinue(ctx.get(), 20, data.data()), 0u) << i;
    ASSERT_EQ(DrvR3EndTrack(ctx.get()), 0u);
    ASSERT_EQ(DrvR3EndSession(ctx.get()), 0u);
    WORD count = 0, rw = 0;
    ASSERT_EQ(DrvY3GetNumTrack(ctx.get(), &count), 0u);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(DrvR3IsRW(ctx.get(), &rw), 0u);
    EXPECT_EQ(rw, 1);
    ASSERT_EQ(DrvR3Blank(ctx.get(), 1, 0), 0u);
    ASSERT_EQ(DrvY3GetNumTrack(ctx.get(), &count), 0u);
    EXPECT_EQ(count, 0);
    DWORD address = 7;
    ASSERT_EQ(DrvR3GetFirstWriteAddress(ctx.get(), &address), 0u);
    EXPECT_EQ(address, 0u);
}

}  // namespace

// The Sony sets on a scripted drive: the CDU926S's track-at-once sequence byte for byte
// (pages 20h, 22h with the track selector, 23h and 31h, F5h, E1h, F0h, F1h), its capacity
// and free-area rules, and the S3 operations: the Sony cue sheet per model, the vendor
// parameter block, the CD-Text lead-in with its packs repeated, and a refused write sent
// once more.
#include "drivers/legacy/tests/ricoh_sony/rs_support.h"
#include "drivers/legacy/s2/s2set.h"
#include "platform/base/byteorder.h"

using namespace legacytest;

namespace {

// An appendable disc on a Sony writer: two tracks, the current track 3, capacity 74:00:00
// and 12000 blocks used.
struct SonyDrive : Scripted {
    explicit SonyDrive(const char* product = "CD-R   CDU926S") : Scripted("SONY", product) {
        Bytes p22(44, 0), p23(48, 0);
        p22[14] = 0xC0;
        p22[16] = 1;
        p22[17] = 3;
        plat::PutBe32(p22.data() + 20, 0x12345);
        p22[25] = 74;
        p22[28] = 0x40;
        p22[37] = 97, p22[38] = 10, p22[39] = 0;
        p23[16] = 0x50;
        p23[18] = 1;
        plat::PutBe32(p23.data() + 24, 12000);
        p23[37] = 2, p23[38] = 40;
        pages = {{0x20, Bytes(20, 0)}, {0x31, Bytes(16, 0)}, {0x22, p22}, {0x23, p23}};
        reply = [this](SffCommandBlock* b, BYTE* d) {
            if (b->cdb[0] == 0x43 && b->cdb[2] == 5) {
                d[0] = 0x01, d[1] = 0x2E;
            } else if (b->cdb[0] == 0x43) {
                d[2] = 1, d[3] = 2;
                if (b->cdb[6] == 2) plat::PutBe32(d + 8, 6000), d[5] = 0x14;
                if (b->cdb[6] == 0xAA) plat::PutBe32(d + 8, 12000);
            }
            if (b->cdb[0] == 0x25) plat::PutBe32(d, readCapacity);
        };
    }
    DWORD readCapacity = 1000;
};

TEST(S2Sequences, TrackAtOnceWithTrackSelectionByteForByte) {
    SonyDrive y;
    y.Tracks({Track(1, 2048, 5), Track(0, 2352, 2, 0, 0, 0x18)});
    y.ctx->writeDescription.writeMode = 1;
    y.ctx->writeDescription.discType = 5;
    y.ctx->writeDescription.keepOpen = 1;
    y.ctx->writeSettings.speedCode = 8;
    std::vector<BYTE> data(5 * 2352, 0x61);
    ASSERT_EQ(DrvS2Init(y.ctx.get()), 0u);
    ASSERT_EQ(DrvS2StartSession(y.ctx.get()), 0u);
    EXPECT_EQ(y.ctx->trackNumber, 3u);
    ASSERT_EQ(DrvS2WriteNewTrack(y.ctx.get()), 0u);
    ASSERT_EQ(DrvS2WriteContinue(y.ctx.get(), 2, data.data()), 0u);
    ASSERT_EQ(DrvS2WriteContinue(y.ctx.get(), 3, data.data()), 0u);
    ASSERT_EQ(DrvS2EndTrack(y.ctx.get()), 0u);
    ASSERT_EQ(DrvS2WriteNewTrack(y.ctx.get()), 0u);
    ASSERT_EQ(DrvS2WriteContinue(y.ctx.get(), 2, data.data()), 0u);
    ASSERT_EQ(DrvS2EndTrack(y.ctx.get()), 0u);
    ASSERT_EQ(DrvS2EndSession(y.ctx.get()), 0u);
    const Bytes s22 = Sense6(0x22, 44), w22 = Select6(0, 44), s23 = Sense6(0x23, 48), w23 = Select6(0, 48);
    const Bytes block = Select6(0, 12);
    const std::vector<Bytes> expected = {
        Bytes(6, 0),                                                                        // Init
        Sense6(0x20, 20), s22, Cdb10(0x43, {{8, 4}}), s22, w22, Sense6(0x31, 16), Select6(0, 16),  // session
        s22, w22, s23, w23, block, Cdb10(0xF5), Cdb10(0xE1, {{2, 0x10}}), Cdb10(0xE1, {{2, 0x18}}), Cdb10(0xF0),
        s22, w22, s23, w23, block, Cdb10(0xF5), Cdb10(0xE1, {{2, 0x12}, {3, 0x60}}), Cdb10(0xF0),
        Cdb10(0xF1, {{8, 1}}),
    };
    EXPECT_EQ(y.Cdbs(), expected);
    const Bytes& session = y.Find(0x15, 0).out;
    ASSERT_EQ(session.size(), 44u);
    EXPECT_EQ(session[3], 8);
    EXPECT_EQ(session[14], 0xC0);
    EXPECT_EQ(session[30], 3);  // the track selector follows the current track
    EXPECT_EQ(y.Find(0x15, 1).out[14], 3);  // speed value of code 8
    EXPECT_EQ(y.Find(0x15, 3).out[16], 0x50);
    EXPECT_EQ(y.Find(0x15, 4).out, (Bytes{0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x08, 0x00}));
    EXPECT_EQ(y.Find(0x15, 6).out[16], 0x82);  // audio, pre-emphasis, copy permitted
    EXPECT_EQ(y.Find(0x15, 6).out[17], 0);
    EXPECT_EQ(y.Find(0xE1, 2).out.size(), 2u * 2352);
}

// The first writable address of the current track, and a track's session and mode from
// page 23h with the track itself selected.
TEST(S2Information, TrackSelectionForAddressAndTrackRecord) {
    SonyDrive y;
    DWORD address = 0;
    ASSERT_EQ(DrvS2GetFirstWriteAddress(y.ctx.get(), &address), 0u);
    EXPECT_EQ(address, 12000u);
    EXPECT_EQ(y.Find(0x15).out[30], 3);
    y.t.log.clear();
    y.pages[0x23][16] = 0x52;
    y.pages[0x23][18] = 2;
    SffTrackInfo r = {};
    ASSERT_EQ(DrvS2GetTrackInfo(y.ctx.get(), 2, &r), 0u);
    EXPECT_EQ(r.trackStart, 6000u);
    EXPECT_EQ(r.trackLength, 6000u);
    EXPECT_EQ(r.sessionNumber, 2);
    EXPECT_EQ(r.trackKind, 2);
    EXPECT_EQ(y.Find(0x15).out[30], 2);
    EXPECT_EQ(y.Find(0x43, 2).cdb[6], 0xAA);
    DWORD free = 0;
    ASSERT_EQ(DrvS2GetFreeArea(y.ctx.get(), &free), 0u);
    EXPECT_EQ(free, 333000u - 150 - 12000);
}

// Capacity from page 22h (150 and more lowered by 150) or, without one, from READ
// CAPACITY; the multisession reserve of 9000 blocks.
TEST(S2Information, CapacityAndMultisessionReserve) {
    struct Row {
        BYTE m, s, f;
        DWORD all, freeMulti;
    };
    const Row rows[] = {
        {0, 1, 74, 149, 0}, {0, 2, 0, 0, 0}, {0, 2, 1, 1, 0},
        {2, 1, 74, 8999, 0}, {2, 2, 0, 9000, 0}, {2, 2, 1, 9001, 1},
    };
    for (const Row& r : rows) {
        SonyDrive y;
        y.pages[0x22][25] = r.m, y.pages[0x22][26] = r.s, y.pages[0x22][27] = r.f;
        y.pages[0x22][28] = 0;  // blank: everything is free
        DWORD all = 7, free = 7;
        ASSERT_EQ(DrvS2GetAllArea(y.ctx.get(), &all), 0u);
        ASSERT_EQ(DrvS2GetFreeAreaMultiSes(y.ctx.get(), &free), 0u);
        EXPECT_EQ(all, r.all) << int(r.m) << ":" << int(r.s) << ":" << int(r.f);
        EXPECT_EQ(free, r.freeMulti) << all;
        EXPECT_EQ(y.Count(0x25), 0);
    }
    SonyDrive none;
    none.pages[0x22][25] = none.pages[0x22][26] = none.pages[0x22][27] = 0xFF;
    DWORD all = 0;
    ASSERT_EQ(DrvS2GetAllArea(none.ctx.get(), &all), 0u);
    EXPECT_EQ(all, 850u);
    none.fail = [](SffCommandBlock* b) -> DWORD { return b->cdb[0] == 0x25 ? Sense(b, 2, 0x3A) : ~0u; };
    EXPECT_EQ(DrvS2GetAllArea(none.ctx.get(), &all), kSffErrCheckCondition);
    EXPECT_EQ(all, 0u);
    SonyDrive closed;
    closed.pages[0x22][28] = 0x80;
    DWORD free = 7;
    ASSERT_EQ(DrvS2GetFreeArea(closed.ctx.get(), &free), 0u);
    EXPECT_EQ(free, 0u);
}

// EndTrack sends F6h after a failed F0h outside test writing only; Recover with nothing
// started asks whether the drive is ready and returns 0.
TEST(S2Sequences, EndTrackFallbackAndRecover) {
    for (DWORD test : {0u, 1u}) {
        SonyDrive y;
        y.Tracks({Track(1, 2048, 1)});
        y.ctx->writeSettings.testWrite = test;
        y.ctx->writeState = legacy::kStateWriting;
        y.fail = [](SffCommandBlock* b) -> DWORD { return b->cdb[0] == 0xF0 ? Sense(b, 3, 0x0C) : ~0u; };
        EXPECT_EQ(DrvS2EndTrack(y.ctx.get()), kSffErrCheckCondition);
        EXPECT_EQ(y.Count(0xF6), test ? 0 : 1);
        EXPECT_EQ(y.Count(0x00), test ? 1 : 0);
    }
    SonyDrive idle;
    idle.ctx->writeState = legacy::kStateOpened;
    EXPECT_EQ(DrvS2Recover(idle.ctx.get()), 0u);
    EXPECT_EQ(idle.Cdbs(), (std::vector<Bytes>{Bytes(6, 0)}));
}

// The third medium layout from page 22h: closed or open by the disc status, the
// multisession and finalizable flags from its two low bits, the optional item; the CDU948S
// replaces the catalogue number by the one of track 0.
TEST(S2Information, MediumRecordFromPage22) {
    struct Row {
        BYTE status;
        DWORD closed, open, multi, finalizable;
    };
    for (const Row& r : {Row{0x41, 0, 1, 0, 1}, Row{0x42, 0, 1, 1, 0}, Row{0x83, 1, 0, 1, 1}, Row{0x40, 0, 1, 0, 0}}) {
        SonyDrive y;
        y.pages[0x22][28] = r.status;
        SffMediaInfo3 m = {};
        m.requestFlags = kSffMediaNoCatalog;
        ASSERT_EQ(DrvS2GetMediaInfo3(y.ctx.get(), &m), 0u);
        EXPECT_EQ(m.noFreeSpace, r.closed) << int(r.status);
        EXPECT_EQ(m.writable, r.open) << int(r.status);
        EXPECT_EQ(m.multiSession, r.multi) << int(r.status);
        EXPECT_EQ(m.lastSessionOpen, r.finalizable) << int(r.status);
        EXPECT_EQ(m.reserved32, 0x12345u);
        EXPECT_EQ(m.totalBlocks, 333000u - 150);
        EXPECT_EQ(m.freeBlocks, r.closed ? 0u : 333000u - 150 - 12000);
        EXPECT_EQ(m.sessionCount, 2);
        EXPECT_EQ(m.recordedTrackCount, 2);
        EXPECT_EQ(m.resultFlags, 1 | 4);
    }
    for (const char* product : {"CD-R   CDU948S", "CD-R   CDU924S"}) {
        SonyDrive y(product);
        y.reply = [&, previous = y.reply](SffCommandBlock* b, BYTE* d) {
            previous(b, d);
            if (b->cdb[0] == 0x42 && b->cdb[6] == 0) {
                d[8] = 0x80;
                std::memcpy(d + 9, "4901234567894", 13);
            } else if (b->cdb[0] == 0x42) {
                d[8] = 0x80;
                std::memcpy(d + 9, "1111111111111", 13);
            }
        };
        SffMediaInfo3 m = {};
        ASSERT_EQ(DrvS3GetMediaInfo3(y.ctx.get(), &m), 0u);
        const bool cdu948 = product[12] == '8';
        EXPECT_EQ(std::string(m.mediaCatalogNumber, 13), cdu948 ? "4901234567894" : "1111111111111") << product;
        EXPECT_EQ(m.resultFlags & kSffMediaHasCatalog, kSffMediaHasCatalog);
    }
}

// ---- S3 ------------------------------------------------------------------------------------

struct S3Session : SonyDrive {
    explicit S3Session(const char* product) : SonyDrive(product) {
        Tracks({Track(0, 2352, 300, 150, 0, 0x10, "JPSNY9600001"), Track(1, 2352, 200)});
        ctx->writeDescription.writeMode = 0;
        ctx->writeDescription.discType = 0;
        ctx->writeSettings.speedCode = 8;
        std::memcpy(ctx->writeDescription.catalogNumber, "4901234567894", 13);
        ctx->writeState = legacy::kStateOpened;
    }
};

const Bytes kBaseSheet = {
    0x01, 0x00, 0x00, 0x00, 0, 0x00, 0x00, 0x00,  // lead-in
    0x11, 0x01, 0x00, 0x00, 0, 0x00, 0x00, 0x00,  // track 1, index 0 (pre-emphasis)
    0x11, 0x01, 0x01, 0x01, 0, 0x00, 0x02, 0x00,  // track 1, index 1, audio
    0x41, 0x02, 0x01, 0x11, 0, 0x00, 0x06, 0x00,  // track 2, Mode 1 from 2352-byte blocks
    0x01, 0xAA, 0x01, 0x00, 0, 0x00, 0x08, 0x50,  // lead-out
};

TEST(S3DiscAtOnce, SonyCueSheetPerModel) {
    S3Session y924("CD-R   CDU924S");
    ASSERT_EQ(DrvS3StartSessionDO(y924.ctx.get()), 0u);
    EXPECT_EQ(y924.Find(0xE0).cdb, Cdb10(0xE0, {{3, 40}}));
    EXPECT_EQ(y924.Find(0xE0).out, kBaseSheet);
    EXPECT_EQ(y924.Count(0xF9) + y924.Count(0xF8), 0);

    S3Session y948("CD-R   CDU948S");
    ASSERT_EQ(DrvS3StartSessionDO(y948.ctx.get()), 0u);
    Bytes sheet = kBaseSheet;
    const Bytes extra = {
        0x02, 0x49, 0x01, 0x23, 0x45, 0x67, 0x89, 0x40,  // catalogue number
        0x03, 0x01, 0x00, 'J', 'P', 'S', 'N', 'Y',       // ISRC of track 1: country and owner
        0x03, 0x01, 0x00, 0x00, 0x96, 0x00, 0x00, 0x10,  // year and serial
    };
    sheet.insert(sheet.end(), extra.begin(), extra.end());
    EXPECT_EQ(y948.Find(0xE0).out, sheet);
    EXPECT_EQ(y948.Find(0xE0).cdb, Cdb10(0xE0, {{3, 64}}));
    std::vector<BYTE> ops;
    for (const Sent& s : y948.t.log) ops.push_back(s.cdb[0]);
    EXPECT_EQ(ops, (std::vector<BYTE>{0x15, 0x1A, 0x15, 0x1A, 0x15, 0xF9, 0xF8, 0x1A, 0x15, 0xE0}));
    EXPECT_EQ(y948.Find(0xF9).cdb, Cdb10(0xF9, {{8, 52}}));
    Bytes block(52, 0);
    block[1] = 50;
    EXPECT_EQ(y948.Find(0xF8).out, block);
    EXPECT_EQ(y948.Find(0x15, 1).out[14], 3);
    const Bytes& p22 = y948.Find(0x15, 2).out;
    EXPECT_EQ(p22[14], 0);
    EXPECT_EQ(p22[3], 8);
    EXPECT_EQ(y948.Find(0x15, 3).out[15], 0);
    EXPECT_EQ(y948.ctx->trackNumber, 1u);

    // Each model's speed value for a speed code.
    struct Speed {
        const char* product;
        DWORD code;
        BYTE value;
    };
    for (const Speed& s : {Speed{"CD-R   CDU920S", 8, 1}, Speed{"CD-R   CDU920S", 255, 1}, Speed{"CD-R   CDU924S", 8, 3},
                           Speed{"CD-R   CDU924S", 255, 3}, Speed{"CD-R   CDU948S", 255, 0xFF},
                           Speed{"CD-R   CDU948S", 1, 0}, Speed{"CD-R   CDU948S", 2, 1}}) {
        SonyDrive y(s.product);
        ASSERT_EQ(DrvS3SetSpeed(y.ctx.get(), s.code), 0u);
        EXPECT_EQ(y.Find(0x15).out[14], s.value) << s.product << " " << s.code;
    }
}

// A session with CD-Text: the lead-in entry marks it, the parameter block is written on
// every model, and the lead-in length from page 22h is filled with the packs, four to a
// 96-byte block, the list starting again from its first pack.
TEST(S3DiscAtOnce, CdTextLeadInRepeatsThePacks) {
    S3Session y("CD-R   CDU924S");
    y.pages[0x22][37] = 99, y.pages[0x22][38] = 59, y.pages[0x22][39] = 35;  // 40 blocks
    Bytes packs(3 * 24);
    for (size_t i = 0; i < packs.size(); ++i) packs[i] = static_cast<BYTE>(0x80 + i / 24);
    y.ctx->writeDescription.cdTextPresent = 1;
    y.ctx->writeDescription.cdTextPackCount = 3;
    y.ctx->writeDescription.cdTextPacks = packs.data();
    ASSERT_EQ(DrvS3StartSessionDO(y.ctx.get()), 0u);
    EXPECT_EQ(y.Find(0xE0).out[3], 0xC0);
    EXPECT_EQ(y.Count(0xF9), 1);
    ASSERT_EQ(y.Count(0xE1), 2);
    EXPECT_EQ(y.Find(0xE1, 0).cdb, Cdb10(0xE1, {{2, 0x0C}}));  // 32 blocks of 96 bytes
    EXPECT_EQ(y.Find(0xE1, 1).cdb, Cdb10(0xE1, {{2, 0x03}}));  // the last 8
    Bytes leadIn = y.Find(0xE1, 0).out;
    leadIn.insert(leadIn.end(), y.Find(0xE1, 1).out.begin(), y.Find(0xE1, 1).out.end());
    ASSERT_EQ(leadIn.size(), 40u * 96);
    for (size_t pack = 0; pack < 160; ++pack)
        ASSERT_EQ(Bytes(leadIn.begin() + 24 * pack, leadIn.begin() + 24 * pack + 24),
                  Bytes(packs.begin() + 24 * (pack % 3), packs.begin() + 24 * (pack % 3) + 24))
            << pack;
    EXPECT_EQ(y.ctx->command.blockSize, 2352);

    // The CD-Text of a disc: its length without a buffer.
    DWORD length = 0;
    ASSERT_EQ(DrvS3GetCDText(y.ctx.get(), nullptr, &length), 0u);
    EXPECT_EQ(length, 0x12Eu);
    EXPECT_EQ(y.t.log.back().cdb, Cdb10(0x43, {{2, 5}, {8, 4}}));
}

// A write the drive refuses with 6/80h/00h is sent once more after the drive is ready; a
// second refusal is the result.
TEST(S3DiscAtOnce, RefusedWriteIsSentOnceMore) {
    for (int refusals : {1, 2}) {
        S3Session y("CD-R   CDU948S");
        y.ctx->writeState = legacy::kStateTrack;
        int e1 = 0;
        y.fail = [&](SffCommandBlock* b) -> DWORD {
            if (b->cdb[0] == 0xE1 && ++e1 <= refusals) return Sense(b, 6, 0x80, 0);
            return ~0u;
        };
        std::vector<BYTE> data(4 * 2352, 0x11);
        const DWORD rc = DrvS3WriteContinueDO(y.ctx.get(), 4, data.data());
        EXPECT_EQ(rc, refusals == 1 ? 0u : kSffErrCheckCondition);
        EXPECT_EQ(y.Count(0xE1), 2);
        EXPECT_EQ(y.Count(0x00), 1);
        EXPECT_EQ(y.Find(0xE1, 1).out, y.Find(0xE1, 0).out);
        EXPECT_EQ(y.ctx->writeState, legacy::kStateWriting);
    }
    // Another failure is returned at once.
    S3Session other("CD-R   CDU948S");
    other.ctx->writeState = legacy::kStateTrack;
    other.fail = [](SffCommandBlock* b) -> DWORD { return b->cdb[0] == 0xE1 ? Sense(b, 3, 0x0C) : ~0u; };
    std::vector<BYTE> data(2352);
    EXPECT_EQ(DrvS3WriteContinueDO(other.ctx.get(), 1, data.data()), kSffErrCheckCondition);
    EXPECT_EQ(other.Count(0xE1), 1);
}

}  // namespace

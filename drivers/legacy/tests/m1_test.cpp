// The MATSHITA set on a scripted drive: track-at-once writing with E2h and WRITE(6) at the
// drive's own address (data blocks stripped to their user data), 5Fh after a failed flush,
// the disc-at-once cue sheet by E6h, and the capacity rules of E9h (blank disc, ASC C0h, the
// capacity class at 270000 blocks).
#include "drivers/legacy/tests/vendor_support.h"

#include "drivers/legacy/m1/m1set.h"
#include "platform/base/byteorder.h"

using namespace vendortest;

namespace {

// E9h answers: the capacity form (12 bytes) with the next writable address and free blocks
// as the drive reports them; the 24-byte form with the disc-type byte.
void Capacity(Drive& d, LONG nextRaw, DWORD freeRaw, BYTE discType = 0x10) {
    d.handlers[0xE9] = [=](const BYTE* cdb, BYTE* data, DWORD, Fail*) {
        if (cdb[9] == 0x40) {
            plat::PutBe32(data + 4, static_cast<DWORD>(nextRaw));
            plat::PutBe32(data + 8, freeRaw);
        } else {
            data[2] = discType;
        }
        return false;
    };
}

const char* kProduct = "CD-R   CW-7501  ";

TEST(M1TrackAtOnce, StartWriteAndCloseByteForByte) {
    Drive d("MATSHITA", kProduct);
    Capacity(d, -150, 300007);  // blank
    d.Tracks({Track(1, 2352, 2, 150, 0x08)});
    d.ctx->writeDescription.writeMode = 1;
    d.ctx->writeDescription.discType = 4;
    d.ctx->writeDescription.keepOpen = 1;
    d.ctx->writeSettings.speedCode = 2;
    ASSERT_EQ(DrvM1Init(d.ctx.get()), 0u);
    d.t.log.clear();
    ASSERT_EQ(DrvM1StartSession(d.ctx.get()), 0u);
    EXPECT_EQ(d.ctx->trackNumber, 1u);
    ASSERT_EQ(DrvM1WriteNewTrack(d.ctx.get()), 0u);
    std::vector<BYTE> data(2 * 2352);
    for (size_t i = 0; i < data.size(); ++i) data[i] = BYTE(i % 2352 < 16 ? 0xEE : i / 2352 + 1);
    ASSERT_EQ(DrvM1WriteContinue(d.ctx.get(), 2, data.data()), 0u);
    d.FailWith(0x35, 3, 0x0C);
    EXPECT_EQ(DrvM1EndTrack(d.ctx.get()), 1102u);
    ASSERT_EQ(DrvM1EndSession(d.ctx.get()), 0u);
    const std::vector<Bytes> e = {
        {0xE9, 0, 0, 0, 0, 0, 0, 0, 12, 0x40},
        {0x1A, 0, 0x24, 0, 24, 0},
        {0x15, 0x10, 0, 0, 24, 0},
        {0x1A, 0, 0x23, 0, 16, 0},
        {0x15, 0x10, 0, 0, 16, 0},
        {0x1A, 0, 0x20, 0, 16, 0},
        {0x15, 0x10, 0, 0, 16, 0},
        {0x15, 0x10, 0, 0, 12, 0},
        {0xE2, 0, 2, 0x60, 1, 1, 0, 0, 0, 0x40},  // Mode 1, data control 40h with copy 20h
        {0x0A, 0, 0, 0, 2, 0},
        {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x5F, 0, 0, 0, 0, 1, 0, 0, 0, 0},
        {0xE3, 0, 0, 0, 0, 0, 0, 0, 1, 0}};
    EXPECT_EQ(d.Cdbs(), e);
    EXPECT_EQ(d.All(0x15)[0]->out[14], 0x20);  // disc-type byte for CD-ROM XA
    EXPECT_EQ(d.All(0x15)[2]->out[14], 2);     // 2x
    // 2048 bytes of each block from offset 16 of the 2352-byte host block.
    const Bytes& out = d.All(0x0A)[0]->out;
    ASSERT_EQ(out.size(), 2u * 2048);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 2048, [](BYTE b) { return b == 1; }));
    EXPECT_TRUE(std::all_of(out.begin() + 2048, out.end(), [](BYTE b) { return b == 2; }));

    // A test write ends with REZERO UNIT and no 5Fh after a failed flush.
    Drive t("MATSHITA", kProduct);
    t.Tracks({Track(0, 2352, 1)});
    t.ctx->writeSettings.testWrite = 1;
    t.ctx->writeState = 5;
    t.FailWith(0x35, 3, 0x0C);
    DrvM1EndTrack(t.ctx.get());
    ASSERT_EQ(DrvM1EndSession(t.ctx.get()), 0u);
    EXPECT_EQ(t.Cdbs(),
              (std::vector<Bytes>{{0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x01, 0, 0, 0, 0, 0x40}}));
}

TEST(M1TrackAtOnce, WriteBeforeTrackIsRefused) {
    Drive d("MATSHITA", kProduct);
    d.Tracks({Track(0, 2352, 1)});
    DrvM1Init(d.ctx.get());
    std::vector<BYTE> data(2352);
    EXPECT_EQ(DrvM1WriteContinue(d.ctx.get(), 1, data.data()), 1108u);
    EXPECT_EQ(DrvM1WriteContinueDO(d.ctx.get(), 1, data.data()), 1108u);
}

TEST(M1DiscAtOnce, CueSheetOfTwoAudioTracks) {
    Drive d("MATSHITA", kProduct);
    Capacity(d, -150, 300007);
    d.Tracks({Track(0, 2352, 300, 150), Track(0, 2352, 200, 150)});
    d.ctx->writeDescription.firstTrackNumber = 1;
    DrvM1Init(d.ctx.get());
    ASSERT_EQ(DrvM1StartSessionDO(d.ctx.get()), 0u);
    const Sent* e6 = d.All(0xE6).at(0);
    EXPECT_EQ(e6->cdb, (Bytes{0xE6, 0, 0, 0, 0, 0, 0, 0, 48, 0}));
    EXPECT_EQ(e6->out, (Bytes{0x01, 0x00, 0, 0, 0, 0x00, 0x00, 0x00,     // lead-in
                              0x01, 0x01, 0, 0, 0, 0x00, 0x00, 0x00,     // track 1 index 0
                              0x01, 0x01, 1, 0, 0, 0x00, 0x02, 0x00,     // track 1 index 1
                              0x01, 0x02, 0, 0, 0, 0x00, 0x06, 0x00,     // track 2 index 0
                              0x01, 0x02, 1, 0, 0, 0x00, 0x08, 0x00,     // track 2 index 1
                              0x01, 0xAA, 1, 0, 0, 0x00, 0x10, 0x50}));  // lead-out
    // The pre-gap goes out as zero blocks before the first data.
    d.t.log.clear();
    ASSERT_EQ(DrvM1WriteNewTrackDO(d.ctx.get()), 0u);
    EXPECT_TRUE(d.t.log.empty());
    std::vector<BYTE> data(10 * 2352, 4);
    ASSERT_EQ(DrvM1WriteContinueDO(d.ctx.get(), 10, data.data()), 0u);
    EXPECT_EQ(d.Cdbs(), (std::vector<Bytes>{{0x0A, 0, 0, 0, 64, 0},
                                            {0x0A, 0, 0, 0, 64, 0},
                                            {0x0A, 0, 0, 0, 22, 0},
                                            {0x0A, 0, 0, 0, 10, 0}}));

    // A written disc refuses disc-at-once writing.
    Drive used("MATSHITA", kProduct);
    Capacity(used, 1000, 50000);
    used.Tracks({Track(0, 2352, 300, 150)});
    DrvM1Init(used.ctx.get());
    EXPECT_EQ(DrvM1StartSessionDO(used.ctx.get()), 1108u);
    EXPECT_TRUE(used.All(0xE6).empty());
}

TEST(M1DiscAtOnce, CatalogueAndIsrcEntries) {
    Drive d("MATSHITA", kProduct);
    Capacity(d, -150, 300007);
    SffTrackRow row = Track(1, 2048, 300, 150, 0x08);
    std::memcpy(row.isrc, "JPMAT9700001", 12);
    d.Tracks({row});
    d.ctx->writeDescription.firstTrackNumber = 1;
    d.ctx->writeDescription.discType = 5;
    std::memcpy(d.ctx->writeDescription.catalogNumber, "4901234567894", 13);
    DrvM1Init(d.ctx.get());
    ASSERT_EQ(DrvM1StartSessionDO(d.ctx.get()), 0u);
    const Bytes& s = d.All(0xE6).at(0)->out;
    ASSERT_EQ(s.size(), 8u * 8);
    EXPECT_EQ(Bytes(s.begin(), s.begin() + 16), (Bytes{0x62, '4', '9', '0', '1', '2', '3', '4',
                                                       0x62, '5', '6', '7', '8', '9', '4', 0}));
    EXPECT_EQ(Bytes(s.begin() + 16, s.begin() + 24),
              (Bytes{0x61, 0, 0, 2, 0, 0, 0, 0}));  // Mode 1: form 2
    EXPECT_EQ(Bytes(s.begin() + 24, s.begin() + 40),
              (Bytes{0x63, 0x01, 'J', 'P', 'M', 'A', 'T', '9', 0x63, 0x01, '7', '0', '0', '0', '0',
                     '1'}));
}

TEST(M1Information, CapacityRules) {
    struct Case {
        LONG nextRaw;
        DWORD freeRaw;
        DWORD klass;
    };
    // total = (free - 7) + (next + 150)
    for (const Case c : {Case{1000, 268856, 0}, Case{1000, 268857, 1}}) {
        Drive d("MATSHITA", kProduct);
        Capacity(d, c.nextRaw, c.freeRaw);
        d.Reply(0x43, {0, 10, 1, 1, 0, 0x14, 1, 0, 0, 0, 0, 0});
        SffMediaInfo3 r = {};
        r.requestFlags = 3;
        ASSERT_EQ(DrvM1GetMediaInfo3(d.ctx.get(), &r), 0u);
        EXPECT_EQ(r.totalBlocks, c.klass ? 270000u : 269999u);
        EXPECT_EQ(r.mediumPresent, c.klass);  // the capacity class
        EXPECT_EQ(r.discKind, 3);
        EXPECT_EQ(r.recordedTrackCount, 1);
        EXPECT_EQ(r.requestFlags, 3);
    }
    // A blank disc: next writable -150 + 150 = 0.
    Drive blank("MATSHITA", kProduct);
    Capacity(blank, -150, 300007);
    SffMediaInfo3 r = {};
    ASSERT_EQ(DrvM1GetMediaInfo3(blank.ctx.get(), &r), 0u);
    EXPECT_EQ(r.resultFlags, 7);
    EXPECT_EQ(r.freeBlocks, 300000u);
    WORD count = 9, first = 9, last = 9;
    EXPECT_EQ(DrvM1GetNumTrack(blank.ctx.get(), &count), 0u);
    EXPECT_EQ(DrvM1GetFirstTrackNo(blank.ctx.get(), &first, &last), 0u);
    EXPECT_EQ(count + first + last, 0);
    EXPECT_TRUE(blank.All(0x43).empty());
    // No writable track (ASC C0h): next writable -1, the total from READ CAPACITY.
    Drive full("MATSHITA", kProduct);
    full.FailWith(0xE9, 5, 0xC0);
    full.Reply(0x25, {0, 4, 0x1E, 0xB0, 0, 0, 8, 0});
    DWORD address = 0, all = 0, free = 9;
    EXPECT_EQ(DrvM1GetFirstWriteAddress(full.ctx.get(), &address), 0u);
    EXPECT_EQ(address, 0xFFFFFFFFu);
    EXPECT_EQ(DrvM1GetAllArea(full.ctx.get(), &all), 0u);
    EXPECT_EQ(all, 0x41EB0u);
    EXPECT_EQ(DrvM1GetFreeArea(full.ctx.get(), &free), 0u);
    EXPECT_EQ(free, 0u);
    // The next writable address is the drive's 32 bits plus 150 modulo 2^32, whatever it
    // answers.
    Drive wide("MATSHITA", kProduct);
    Capacity(wide, 0x7FFFFFFF, 1000);
    EXPECT_EQ(DrvM1GetFirstWriteAddress(wide.ctx.get(), &address), 0u);
    EXPECT_EQ(address, 0x80000095u);
    // Other failures are returned.
    Drive gone("MATSHITA", kProduct);
    gone.FailWith(0xE9, 2, 0x3A);
    EXPECT_EQ(DrvM1GetAllArea(gone.ctx.get(), &all), 1102u);
}

TEST(M1Recover, EndsTheTrackAndTheSessionByState) {
    const Bytes sync = {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, close = {0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        DWORD mode, state;
        SHORT index;
        std::vector<Bytes> sent;
    };
    const Case cases[] = {
        {1, 5, 0, {sync, close}},  // track being written
        {1, 6, 1, {close}},        // track ended
        {1, 4, 1, {close}},        // a later track begun
        {1, 3, 0, {}},             // nothing started
        {0, 5, 0, {sync}},         // disc at once: flush only
    };
    for (const Case& c : cases) {
        Drive d("MATSHITA", kProduct);
        d.Tracks({Track(0, 2352, 10), Track(0, 2352, 10)});
        d.ctx->writeDescription.writeMode = c.mode;
        d.ctx->writeState = c.state;
        d.ctx->trackIndex = c.index;
        EXPECT_EQ(DrvM1Recover(d.ctx.get()), 0u);
        EXPECT_EQ(d.Cdbs(), c.sent) << c.mode << " " << c.state;
    }
}

TEST(M1Settings, SpeedCodesAndBlockSizes) {
    for (auto [code, value] : {std::pair<DWORD, BYTE>{1, 1}, {2, 2}, {8, 4}, {255, 4}}) {
        Drive d("MATSHITA", kProduct);
        d.Reply(0x1A, Bytes(16, 0x55));
        ASSERT_EQ(DrvM1SetSpeed(d.ctx.get(), code), 0u);
        const Bytes& page = d.All(0x15).at(0)->out;
        EXPECT_EQ(page[14], value) << code;
        EXPECT_EQ(Bytes(page.begin(), page.begin() + 3), (Bytes{0, 0, 0}));
        EXPECT_EQ(page[3], 0x55);
    }
    for (auto [size, density] : {std::pair<WORD, BYTE>{2336, 0x81}, {2048, 0}, {2352, 0}}) {
        Drive d("MATSHITA", kProduct);
        ASSERT_EQ(DrvM1SetIOBlockSize(d.ctx.get(), size), 0u);
        const Bytes& list = d.All(0x15).at(0)->out;
        EXPECT_EQ(list[4], density);
        EXPECT_EQ(DWORD(list[10]) << 8 | list[11], size);
        EXPECT_EQ(d.ctx->command.blockSize, size);
    }
}

TEST(M1Information, TrackLengthsLessTheSessionGaps) {
    // Three sessions of one track each: starts 0, 20000, 40000, lead-out 50000.
    Drive d("MATSHITA", kProduct);
    d.handlers[0x43] = [](const BYTE* cdb, BYTE* data, DWORD n, Fail*) {
        Bytes toc;
        if (cdb[9] == 0x80) {
            toc = {0, 2 + 33, 1, 3};
            for (BYTE t = 1; t <= 3; ++t) {
                const Bytes e = {t, 0x14, 0, t, 0, 0, 0, 0, 0, 0, 0};
                toc.insert(toc.end(), e.begin(), e.end());
            }
        } else {
            toc = {0, 10, 1, 3, 0, 0x14, cdb[6], 0, 0, 0, 0, 0};
            const DWORD start = cdb[6] == 0xAA ? 50000 : (cdb[6] - 1u) * 20000;
            plat::PutBe32(&toc[8], start);
            if (cdb[6] == 3) toc[5] = 0x10;
        }
        std::memcpy(data, toc.data(), std::min<size_t>(n, toc.size()));
        return false;
    };
    d.handlers[0xE9] = [](const BYTE* cdb, BYTE* data, DWORD, Fail*) {
        data[5] = 0x30;
        data[6] = cdb[6] == 1 ? 0x20 : cdb[6] == 2 ? 0x40 : 0x00;
        return false;
    };
    d.handlers[0x42] = [](const BYTE*, BYTE* q, DWORD, Fail*) {
        q[8] = 0x80;
        std::memcpy(q + 9, "JPMAT9700003", 12);
        return false;
    };
    struct Case {
        WORD track;
        DWORD start, length;
        BYTE mode, session;
    };
    for (const Case c : {Case{1, 0, 20000 - 11400, 1, 1}, Case{2, 20000, 20000 - 6900, 2, 2},
                         Case{3, 40000, 10000, 15, 3}}) {
        SffTrackInfo3 r = {};
        ASSERT_EQ(DrvM1GetTrackInfo3(d.ctx.get(), c.track, &r), 0u);
        EXPECT_EQ(r.trackStart, c.start);
        EXPECT_EQ(r.trackLength, c.length) << c.track;
        EXPECT_EQ(r.dataMode, c.mode) << c.track;
        EXPECT_EQ(r.sessionNumber, c.session) << c.track;
        EXPECT_EQ(r.trackModeNibble, 3);
        EXPECT_EQ(std::string(r.isrc, 12), "JPMAT9700003");
        SffTrackInfo shortRecord = {};
        ASSERT_EQ(DrvM1GetTrackInfo(d.ctx.get(), c.track, &shortRecord), 0u);
        EXPECT_EQ(shortRecord.trackKind, c.mode == 15 ? 0 : c.mode);
        EXPECT_EQ(shortRecord.trackLength, c.length);
    }
}

// READ CD-DA by phase and count: phase 0 first sets 2352-byte blocks; without blocks asked
// nothing more is sent, so an ending phase without blocks keeps the block size; phase 2 sets
// 2048 after its read; every other phase reads its blocks.
TEST(M1Reading, CddaPhasesAndCounts) {
    struct Case {
        DWORD phase;
        WORD count;
        std::vector<BYTE> opcodes;
    };
    const Case cases[] = {
        {0, 0, {0x15}}, {0, 2, {0x15, 0xD4}}, {1, 0, {}},     {1, 2, {0xD4}},
        {2, 0, {}},     {2, 2, {0xD4, 0x15}}, {3, 2, {0xD4}},
    };
    for (const Case& c : cases) {
        Drive d("MATSHITA", kProduct);
        std::vector<BYTE> audio(2 * 2352);
        EXPECT_EQ(DrvM1ReadCDDA(d.ctx.get(), c.phase, 0, c.count, audio.data()), 0u);
        std::vector<BYTE> opcodes;
        for (const Sent& s : d.t.log) opcodes.push_back(s.cdb[0]);
        EXPECT_EQ(opcodes, c.opcodes) << c.phase << " " << c.count;
    }
}

TEST(M1Builders, WriteSwitchAndCddaRead) {
    struct Case {
        DWORD address, count;
        Bytes cdb;
    };
    const Case cases[] = {
        {65535, 255, {0x0A, 0x00, 0xFF, 0xFF, 0xFF, 0}},
        {65536, 1, {0x2A, 0, 0, 0x01, 0x00, 0x00, 0, 0, 1, 0}},
        {0, 256, {0x2A, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0}},
    };
    std::vector<BYTE> data(256 * 2048);
    for (const Case& c : cases) {
        Drive d("MATSHITA", kProduct);
        ASSERT_EQ(m1::M1CmdWrite6(&d.ctx->command, c.address, c.count, data.data()), 0u);
        EXPECT_EQ(d.t.log.at(0).cdb, c.cdb) << c.address << " " << c.count;
        EXPECT_EQ(d.t.log.at(0).out.size(), c.count * 2048);
    }
    Drive d("MATSHITA", kProduct);
    std::vector<BYTE> audio(3 * 2352);
    ASSERT_EQ(DrvM1ReadCDDA(d.ctx.get(), 0, 0x12345, 3, audio.data()), 0u);
    EXPECT_EQ(d.t.log.at(0).out, (Bytes{0, 0, 0, 8, 0, 0, 0, 0, 0, 0x00, 0x09, 0x30}));
    EXPECT_EQ(d.t.log.at(1).cdb, (Bytes{0xD4, 0, 0, 0x01, 0x23, 0x45, 0, 0, 0, 3, 0, 0}));
}

}  // namespace

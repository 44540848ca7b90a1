// The IMS set on a scripted drive: track-at-once writing (E6h first, WRITE(6) at 0 after),
// audio swapped on the way out and back, the catalogue page, the capacity boundary, the
// session word, and the disc-at-once start with its EEh counts, EDh track table and leading
// blocks.
#include "drivers/legacy/tests/vendor_support.h"

#include "drivers/core/cdsector.h"
#include "drivers/legacy/p1/p1set.h"
#include "platform/base/byteorder.h"

using namespace vendortest;

namespace {

const Bytes kSense23 = {0x1A, 0, 0x23, 0, 20, 0}, kSelect23 = {0x15, 0x10, 0, 0, 20, 0};
const Bytes kCatalogue = {0x15, 0x10, 0, 0, 14, 0}, kBlockSize = {0x15, 0, 0, 0, 12, 0};

TEST(P1TrackAtOnce, FirstRunByE6ThenWrite6AndAudioSwapped) {
    Drive d("IMS", "CDD2000");
    d.Reply(0x43, {0, 10, 0, 0});
    d.Tracks({Track(0, 2352, 5, 150, 0x10)});
    d.ctx->writeDescription.writeMode = 1;
    d.ctx->writeSettings.speedCode = 8;
    ASSERT_EQ(DrvP1Init(d.ctx.get()), 0u);
    d.t.log.clear();
    ASSERT_EQ(DrvP1StartSession(d.ctx.get()), 0u);
    EXPECT_EQ(d.ctx->trackNumber, 1u);
    ASSERT_EQ(DrvP1WriteNewTrack(d.ctx.get()), 0u);
    std::vector<BYTE> samples(5 * 2352);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = BYTE(i * 7);
    std::vector<BYTE> host = samples;
    ASSERT_EQ(DrvP1WriteContinue(d.ctx.get(), 2, host.data()), 0u);
    ASSERT_EQ(DrvP1WriteContinue(d.ctx.get(), 3, host.data() + 2 * 2352), 0u);
    ASSERT_EQ(DrvP1EndTrack(d.ctx.get()), 0u);
    ASSERT_EQ(DrvP1EndSession(d.ctx.get()), 0u);
    const std::vector<Bytes> e = {{0x43, 0, 0, 0, 0, 0, 0, 0, 12, 0},
                                  kSense23,
                                  kSelect23,
                                  kCatalogue,
                                  kSense23,
                                  kSelect23,
                                  kBlockSize,
                                  {0xE6, 0, 0, 0, 0, 0, 5, 0, 2, 0},  // audio with pre-emphasis
                                  {0x0A, 0, 0, 0, 3, 0},
                                  {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                  {0xE9, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    EXPECT_EQ(d.Cdbs(), e);
    EXPECT_EQ(d.All(0x15)[0]->out[15], 0);  // no test write
    EXPECT_EQ(d.All(0x15)[2]->out[14], 4);  // 4x
    // Every byte pair of the samples reaches the drive swapped.
    Bytes sent = d.All(0xE6)[0]->out;
    const Bytes& rest = d.All(0x0A)[0]->out;
    sent.insert(sent.end(), rest.begin(), rest.end());
    ASSERT_EQ(sent.size(), samples.size());
    for (size_t i = 0; i < samples.size(); i += 2) {
        ASSERT_EQ(sent[i], samples[i + 1]) << i;
        ASSERT_EQ(sent[i + 1], samples[i]) << i;
    }
}

TEST(P1TrackAtOnce, ModeCodesAndSessionClose) {
    struct Case {
        BYTE kind, flags;
        DWORD disc;
        BYTE e6Mode, e9;
    };
    const Case cases[] = {
        {1, 0, 5, 1, 1}, {2, 0, 4, 2, 3}, {0, 0, 0, 4, 0}, {1, 0, 4, 1, 2}, {2, 0, 3, 2, 4}};
    for (const Case& c : cases) {
        Drive d("IMS", "CDD2000");
        d.Tracks({Track(c.kind, c.kind == 1 ? 2048 : c.kind == 2 ? 2336 : 2352, 1, 0, c.flags)});
        d.ctx->writeDescription.discType = c.disc;
        d.ctx->writeDescription.keepOpen = 1;
        d.ctx->writeState = 3;
        ASSERT_EQ(DrvP1WriteNewTrack(d.ctx.get()), 0u);
        std::vector<BYTE> data(2352);
        ASSERT_EQ(DrvP1WriteContinue(d.ctx.get(), 1, data.data()), 0u);
        ASSERT_EQ(DrvP1EndTrack(d.ctx.get()), 0u);
        ASSERT_EQ(DrvP1EndSession(d.ctx.get()), 0u);
        EXPECT_EQ(d.All(0xE6)[0]->cdb[6], c.e6Mode);
        EXPECT_EQ(d.All(0xE9)[0]->cdb[8], 8 | c.e9) << int(c.kind) << " " << c.disc;
    }
}

TEST(P1Reading, AudioComesBackSwappedOnce) {
    Drive d("IMS", "CDD2000");
    d.handlers[0x08] = [](const BYTE*, BYTE* data, DWORD n, Fail*) {
        for (DWORD i = 0; i < n; ++i) data[i] = BYTE(i);
        return false;
    };
    std::vector<BYTE> out(2 * 2352);
    ASSERT_EQ(DrvP1ReadCDDA(d.ctx.get(), 0, 0, 2, out.data()), 0u);
    for (size_t i = 0; i < out.size(); i += 2) {
        ASSERT_EQ(out[i], BYTE(i + 1));
        ASSERT_EQ(out[i + 1], BYTE(i));
    }
    ASSERT_EQ(DrvP1ReadCDDA(d.ctx.get(), 2, 0, 0, out.data()), 0u);
    EXPECT_EQ(d.ctx->command.blockSize, 2048);
    // A failed read is returned and nothing is swapped.
    Drive f("IMS", "CDD2000");
    f.FailWith(0x08, 3, 0x11);
    std::vector<BYTE> keep(2352, 0xAB);
    EXPECT_EQ(DrvP1ReadCDDA(f.ctx.get(), 1, 0, 1, keep.data()), 1102u);
}

TEST(P1Reading, ExpandedRawBlocks) {
    Drive d("IMS", "CDD2000");
    d.handlers[0x08] = [](const BYTE*, BYTE* data, DWORD n, Fail*) {
        std::memset(data, 0x77, n);
        return false;
    };
    std::vector<BYTE> out(2 * 2352, 0xCC);
    ASSERT_EQ(DrvP1ReadEx(d.ctx.get(), 0, 0, 2, out.data(), 2352, 16), 0u);
    EXPECT_EQ(d.ctx->command.blockSize, 2048);
    ASSERT_EQ(DrvP1ReadEx(d.ctx.get(), 1, 0, 2, out.data(), 2352, 16), 0u);
    for (size_t b = 0; b < 2; ++b)
        for (size_t i = 0; i < 2352; ++i)
            ASSERT_EQ(out[b * 2352 + i], (i >= 16 && i < 16 + 2048) ? 0x77 : 0) << b << " " << i;
}

TEST(P1Information, AllAreaBoundaryAndSessionWord) {
    const std::pair<DWORD, DWORD> cases[] = {{449, 449}, {450, 0}, {1000, 550}};
    for (auto [last, all] : cases) {
        Drive d("IMS", "CDD2000");
        d.Reply(0x25, {0, BYTE(last >> 16), BYTE(last >> 8), BYTE(last), 0, 0, 8, 0});
        DWORD answer = 99;
        EXPECT_EQ(DrvP1GetAllArea(d.ctx.get(), &answer), 0u);
        EXPECT_EQ(answer, all) << last;
    }
    // Session word 0 sets the multisession word (as this drive family reports it).
    for (BYTE sessions : {0, 1}) {
        Drive d("IMS", "CDD2000");
        d.Reply(0x1A, {3, 0x28, 0x85, 0});  // class, open; point C0 5
        d.Reply(0x43, {0, 10, sessions, 0});
        d.Reply(0xE2, {0, 0, 0, 0x10, 0});
        d.Reply(0x25, {0, 0, 0x20, 0, 0, 0, 8, 0});
        SffMediaInfo3 r = {};
        r.requestFlags = kSffMediaNoCatalog;
        ASSERT_EQ(DrvP1GetMediaInfo3(d.ctx.get(), &r), 0u);
        EXPECT_EQ(r.multiSession, sessions == 0 ? 1u : 0u);
        EXPECT_EQ(r.mediumPresent, 1u);
        EXPECT_EQ(r.writable, 1u);
        EXPECT_EQ(r.reserved32, 5u);
        EXPECT_EQ(r.freeBlocks, 0x2000u - 450 - 0x1000);
        EXPECT_EQ(r.resultFlags, 5);
    }
}

TEST(P1Tables, CataloguePageAndTrackTable) {
    Drive d("IMS", "CDD2000");
    std::memcpy(d.ctx->writeDescription.catalogNumber, "4901234567894", 13);
    BYTE page[14];
    p1::BuildCataloguePage(d.ctx.get(), page);
    EXPECT_EQ(Bytes(page, page + 14),
              (Bytes{0, 0, 0, 0, 0x22, 8, 1, 0x49, 0x01, 0x23, 0x45, 0x67, 0x89, 0x40}));
    d.ctx->writeDescription.catalogNumber[0] = 0;
    p1::BuildCataloguePage(d.ctx.get(), page);
    EXPECT_EQ(Bytes(page, page + 14), (Bytes{0, 0, 0, 0, 0x22, 8, 0, 0, 0, 0, 0, 0, 0, 0}));

    SffTrackRow audio = Track(0, 2352, 200, 150, 0x18);
    std::memcpy(audio.isrc, "JPIMS9700001", 12);
    audio.pregapExtra = 75;
    SffTrackRow data = Track(1, 2048, 300, 150);
    std::memcpy(data.isrc, "JPIMS9700002", 12);  // not carried for a data track
    d.Tracks({data, audio});
    BYTE table[40];
    p1::BuildTrackTable(d.ctx.get(), -150, table);
    EXPECT_EQ(Bytes(table, table + 20),
              (Bytes{0, 0x14, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x2C}));
    EXPECT_EQ(Bytes(table + 20, table + 40),
              (Bytes{0,    0x14, 0x83, 0x1A, 0x20, 0x19, 0x1D, 0x23, 0x97, 0x00,
                     0x00, 0x10, 0,    0,    0x02, 0x0D, 0,    0,    0x02, 0xD5}));  // 525 and 725
}

TEST(P1DiscAtOnce, StartSendsCountsTableAndLeadingBlocks) {
    Drive d("IMS", "CDD2000");
    d.Reply(0xEE, {0, 10, 0, 20});
    d.Reply(0xE2, {0, 0xFF, 0xFF, 0xFF, 0x6A});
    d.Tracks({Track(1, 2048, 300, 150), Track(0, 2352, 200, 150)});
    d.ctx->writeDescription.writeMode = 0;
    DrvP1Init(d.ctx.get());
    d.t.log.clear();
    ASSERT_EQ(DrvP1StartSessionDO(d.ctx.get()), 0u);
    const std::vector<Bytes> e = {kSense23,
                                  kSelect23,
                                  kSense23,
                                  kSelect23,
                                  {0xEE, 0, 0, 0, 0, 0, 0, 0, 4, 0},
                                  {0xE2, 0, 0, 9, 0, 0, 0, 0, 5, 0},
                                  kCatalogue,
                                  kBlockSize,
                                  {0xED, 0, 0, 0, 0, 0, 0x30, 0, 40, 0},
                                  {0x0A, 0, 0, 0, 10, 0}};
    EXPECT_EQ(d.Cdbs(), e);
    const Bytes& table = d.All(0xED)[0]->out;
    EXPECT_EQ(plat::GetBe32(&table[12]), 0u);
    EXPECT_EQ(plat::GetBe32(&table[16]), 300u);
    EXPECT_EQ(plat::GetBe32(&table[32]), 450u);
    EXPECT_EQ(plat::GetBe32(&table[36]), 650u);
    // The leading blocks are raw Mode 1 sectors of the lead-in, scrambled and byte-swapped.
    Bytes lead = d.All(0x0A)[0]->out;
    ASSERT_EQ(lead.size(), 10u * 2352);
    SwapBytePairs(lead.data(), 2352);
    ScrambleSector(lead.data());
    EXPECT_EQ(Bytes(lead.begin(), lead.begin() + 12),
              (Bytes{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}));
    EXPECT_EQ(lead[15], 1);
    EXPECT_EQ(lead[12], 0xA0);  // minute of block -150 marked as lead-in
}

// A disc-at-once session without tracks is refused in the state it was called in, before
// anything is sent.
TEST(P1DiscAtOnce, SessionWithoutTracksIsRefusedBeforeItStarts) {
    Drive d("IMS", "CDD2000");
    d.Tracks({});
    d.ctx->writeState = 1;
    EXPECT_EQ(DrvP1StartSessionDO(d.ctx.get()), 1108u);
    EXPECT_EQ(d.ctx->writeState, 1u);
    EXPECT_TRUE(d.t.log.empty());
}

TEST(P1Reading, SubchannelScanOfAnAudioTrackEnd) {
    Drive d("IMS", "CDD2000");
    d.Reply(0x43, {0, 10, 1, 3});
    int poll = 0;
    d.handlers[0x42] = [&poll](const BYTE*, BYTE* q, DWORD, Fail*) {
        const BYTE track[] = {2, 2, 3};
        const DWORD address[] = {1290, 1295, 1300};
        q[1] = 0x11;
        q[6] = track[std::min(poll, 2)];
        q[7] = 1;
        plat::PutBe32(q + 8, address[std::min(poll, 2)]);
        ++poll;
        return false;
    };
    DWORD length = 0;
    ASSERT_EQ(DrvP1GetRealTrackLength(d.ctx.get(), 2, 15, 1000, 1299, &length), 0u);
    EXPECT_EQ(length, 296u);
    EXPECT_EQ(d.All(0x45).at(0)->cdb, (Bytes{0x45, 0, 0, 0, 0x04, 0x74, 0, 0, 170, 0}));
    EXPECT_EQ(poll, 3);

    // A drive that keeps failing READ SUB-CHANNEL: each window's polls pause and end at the
    // bound; the length stays the given range.
    Drive f("IMS", "CDD2000");
    f.Reply(0x43, {0, 10, 1, 3});
    f.FailWith(0x42, 3, 0x02);
    length = 0;
    ASSERT_EQ(DrvP1GetRealTrackLength(f.ctx.get(), 2, 15, 1000, 1299, &length), 0u);
    EXPECT_EQ(length, 300u);
    EXPECT_EQ(f.All(0x45).size(), 2u);
    EXPECT_EQ(f.All(0x42).size(), 2 * c1::kSubchannelPolls);
    EXPECT_EQ(NoSleep::sleeps.size(), 2 * (c1::kSubchannelPolls - 1));
}

TEST(P1Recover, DiscAtOnceFlushesAndWaitsTrackAtOnceCloses) {
    Drive dao("IMS", "CDD2000");
    dao.Tracks({Track(1, 2048, 10)});
    dao.ctx->writeDescription.writeMode = 0;
    dao.ctx->writeState = 5;
    EXPECT_EQ(DrvP1Recover(dao.ctx.get()), 0u);
    EXPECT_EQ(dao.Cdbs(), (std::vector<Bytes>{{0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(NoSleep::sleeps, (std::vector<DWORD>{1000}));

    Drive tao("IMS", "CDD2000");
    tao.Tracks({Track(1, 2048, 10)});
    tao.ctx->writeDescription.writeMode = 1;
    tao.ctx->writeDescription.discType = 5;
    tao.ctx->writeState = 5;
    EXPECT_EQ(DrvP1Recover(tao.ctx.get()), 0u);
    EXPECT_EQ(tao.Cdbs(), (std::vector<Bytes>{{0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                              {0xE9, 0, 0, 0, 0, 0, 0, 0, 1, 0}}));
}

TEST(P1Settings, SpeedCodesAndTestWrite) {
    for (auto [code, value] : {std::pair<DWORD, BYTE>{1, 1}, {2, 2}, {8, 4}, {32, 0}, {255, 0}}) {
        Drive d("IMS", "CDD2000");
        d.FailWith(0x1A, 5, 0x24);  // the sense result is not looked at
        ASSERT_EQ(DrvP1SetSpeed(d.ctx.get(), code), 0u);
        const Bytes& page = d.All(0x15).at(0)->out;
        ASSERT_EQ(page.size(), 20u);
        EXPECT_EQ(page[12], 0x23);
        EXPECT_EQ(page[13], 6);
        EXPECT_EQ(page[14], value) << code;
    }
}

TEST(P1Information, TrackRecordFromE5AndTheSessionSearch) {
    Drive d("IMS", "CDD2000");
    d.Reply(0xE5,
            {0, 0, 0, 0, 0x13, 0x88, 0, 0, 0x0B, 0xB8, 0x21, 0x4F, 0, 0, 0x03, 0x09, 0, 0, 0, 32});
    d.handlers[0x43] = [](const BYTE* cdb, BYTE* data, DWORD, Fail*) {
        if (cdb[9] == 0x40) {
            data[2] = 2;                    // the session word
            data[6] = cdb[6] == 2 ? 3 : 1;  // first track of each session
        } else {
            data[5] = 0x10;
        }
        return false;
    };
    d.handlers[0x42] = [](const BYTE* cdb, BYTE* q, DWORD, Fail*) {
        EXPECT_EQ(cdb[3], 0);
        EXPECT_EQ(cdb[6], 2);
        q[32] = 0x80;
        std::memcpy(q + 33, "JPIMS9700002", 12);
        return false;
    };
    SffTrackInfo3 r = {};
    ASSERT_EQ(DrvP1GetTrackInfo3(d.ctx.get(), 2, &r), 0u);
    EXPECT_EQ(r.trackStart, 5000u);
    EXPECT_EQ(r.trackLength, 3000u);
    EXPECT_EQ(r.trackModeNibble, 1);
    EXPECT_EQ(r.reserved14[0], 2);
    EXPECT_EQ(r.dataMode, 15);
    EXPECT_EQ(r.reserved14[1], 4);
    EXPECT_EQ(r.freeBlocks, 777u);
    EXPECT_EQ(r.fixedPacketSize, 32u);
    EXPECT_EQ(r.layoutCode, 15);
    EXPECT_EQ(r.sessionNumber, 1);
    EXPECT_EQ(r.adr, 1);
    EXPECT_EQ(r.control, 0);
    EXPECT_EQ(std::string(r.isrc, 12), "JPIMS9700002");
    SffTrackInfo shortRecord = {};
    ASSERT_EQ(DrvP1GetTrackInfo(d.ctx.get(), 2, &shortRecord), 0u);
    EXPECT_EQ(shortRecord.trackKind, 0);
    EXPECT_EQ(shortRecord.trackStart, 5000u);
    EXPECT_EQ(shortRecord.sessionNumber, 1);
}

}  // namespace

// The JVC set on a scripted drive: the one-pass track layout with the last track's 150-block
// tail, Mode 2 form switching inside a run, the run-out counted at EndTrack, the disc-at-once
// layout with ISRC records and the 160-block tail, the 750-block free-area rule and the
// bounded blanking wait.
#include "drivers/legacy/tests/vendor_support.h"

#include "drivers/legacy/v2/v2set.h"
#include "platform/base/byteorder.h"

using namespace vendortest;

namespace {

Bytes B3(LONG start, DWORD count) {
    Bytes c(12, 0);
    c[0] = 0xB3;
    plat::PutBe32(&c[2], static_cast<DWORD>(start));
    plat::PutBe32(&c[6], count);
    return c;
}
Bytes C2(WORD length) { return {0xC2, 0, 0, 0, 0, 0, 0, BYTE(length >> 8), BYTE(length), 0}; }
const Bytes kTocCount = {0x43, 0, 0, 0, 0, 0, 0, 0, 4, 0};
const Bytes kTocLeadOut = {0x43, 0, 0, 0, 0, 0, 0xAA, 0, 12, 0};
const Bytes kE4 = {0xE4, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0};
const Bytes kEC = {0xEC, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const Bytes kSense3F = {0x1A, 0, 0x3F, 0, 12, 0}, kSelect12 = {0x15, 0x10, 0, 0, 12, 0};

void Blank(Drive& d) { d.FailWith(0x43, 5, 0x8F); }

// Mode 2 host blocks of 2352 bytes whose sub-mode says Form 1 or Form 2.
std::vector<BYTE> Mode2Blocks(std::initializer_list<std::pair<int, bool>> runs) {
    std::vector<BYTE> data;
    for (auto [count, form2] : runs)
        for (int i = 0; i < count; ++i) {
            std::vector<BYTE> b(2352, 0x33);
            b[16 + 2] = b[16 + 6] = form2 ? 0x20 : 0x08;
            data.insert(data.end(), b.begin(), b.end());
        }
    return data;
}

TEST(V2TrackAtOnce, OnePassLayoutWithTheLastTrackTail) {
    Drive d("JVC", "XR-W2040");
    Blank(d);
    d.Tracks({Track(1, 2048, 100, 150), Track(2, 2352, 300, 150)});
    DrvC1Init(d.ctx.get());
    d.t.log.clear();
    ASSERT_EQ(DrvV2StartSession(d.ctx.get()), 0u);
    const std::vector<Bytes> e = {kTocCount,
                                  kTocLeadOut,
                                  {0x1A, 0, 0x21, 0, 15, 0},
                                  {0x15, 0x10, 0, 0, 15, 0},
                                  {0x1A, 0, 0x31, 0, 16, 0},
                                  {0x15, 0x10, 0, 0, 16, 0},
                                  kEC,
                                  kTocLeadOut,
                                  kE4,
                                  B3(-150, 150),
                                  C2(4),
                                  B3(0, 1),
                                  C2(4),
                                  B3(1, 99),
                                  C2(4),
                                  B3(100, 2),
                                  C2(4),
                                  B3(102, 150),
                                  C2(4),
                                  B3(252, 1),
                                  C2(4),
                                  B3(253, 151),
                                  C2(4),
                                  B3(404, 152),
                                  C2(4)};
    EXPECT_EQ(d.Cdbs(), e);
    const auto c2 = d.All(0xC2);
    const Bytes descriptors[] = {{1, 0x41, 1, 0}, {1, 0x41, 1, 1}, {0, 0x41, 1, 1},
                                 {0, 0x41, 1, 1}, {1, 0x41, 2, 0}, {1, 0x41, 2, 1},
                                 {0, 0x41, 2, 1}, {1, 0x41, 2, 1}};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(c2[i]->out, descriptors[i]) << i;
    // Speed code 0 (any code but 1 gives 1) in page 31h.
    EXPECT_EQ(d.All(0x15)[1]->out[14], 1);
}

TEST(V2TrackAtOnce, FormSwitchInsideARunAndRunOutAtEndTrack) {
    Drive d("JVC", "XR-W2040");
    Blank(d);
    d.Tracks({Track(1, 2048, 10, 150), Track(2, 2352, 300, 150)});
    DrvC1Init(d.ctx.get());
    ASSERT_EQ(DrvV2StartSession(d.ctx.get()), 0u);
    std::vector<BYTE> mode1(10 * 2048, 1);
    ASSERT_EQ(DrvV2WriteNewTrack(d.ctx.get()), 0u);
    ASSERT_EQ(DrvV2WriteContinue(d.ctx.get(), 10, mode1.data()), 0u);
    EXPECT_EQ(d.t.log.back().cdb[9], 0);
    EXPECT_EQ(d.ctx->nextWriteAddress, 10);
    ASSERT_EQ(DrvV2EndTrack(d.ctx.get()), 0u);
    EXPECT_EQ(d.ctx->nextWriteAddress, 12);  // the run-out counted here

    ASSERT_EQ(DrvV2WriteNewTrack(d.ctx.get()), 0u);
    EXPECT_EQ(d.All(0x15).back()->out[4], 0x83);  // Mode 2 starts as Form 1
    auto form1 = Mode2Blocks({{52, false}});
    for (int i = 0; i < 5; ++i) {
        auto copy = form1;
        ASSERT_EQ(DrvV2WriteContinue(d.ctx.get(), 52, copy.data()), 0u);
    }
    d.t.log.clear();
    auto mixed = Mode2Blocks({{20, false}, {20, true}});
    ASSERT_EQ(DrvV2WriteContinue(d.ctx.get(), 40, mixed.data()), 0u);
    // Two writes around the switch to density 82h; only the second ends the track.
    const LONG start = 12 + 150 + 260;  // the track's pre-gap, then 260 blocks
    Bytes w1 = {0x2A, 0, 0, 0, 0, 0, 0, 0, 20, 0x80}, w2 = {0x2A, 0, 0, 0, 0, 0, 0, 0, 20, 0};
    plat::PutBe32(&w1[2], static_cast<DWORD>(start));
    plat::PutBe32(&w2[2], static_cast<DWORD>(start + 20));
    EXPECT_EQ(d.Cdbs(), (std::vector<Bytes>{w1, kSense3F, kSelect12, w2}));
    EXPECT_EQ(d.All(0x15)[0]->out, (Bytes{0, 0, 0, 8, 0x82, 0, 0, 0, 0, 0x00, 0x09, 0x20}));
    EXPECT_EQ(d.All(0x2A)[0]->out.size(), 20u * 2336);
    ASSERT_EQ(DrvV2EndTrack(d.ctx.get()), 0u);
    EXPECT_EQ(d.ctx->nextWriteAddress, start + 42);

    // An audio track ends without run-out blocks.
    Drive a("JVC", "XR-W2040");
    Blank(a);
    a.Tracks({Track(0, 2352, 4, 0)});
    DrvC1Init(a.ctx.get());
    a.ctx->writeState = 3;
    ASSERT_EQ(DrvV2WriteNewTrack(a.ctx.get()), 0u);
    std::vector<BYTE> audio(4 * 2352, 2);
    ASSERT_EQ(DrvV2WriteContinue(a.ctx.get(), 4, audio.data()), 0u);
    const LONG before = a.ctx->nextWriteAddress;
    ASSERT_EQ(DrvV2EndTrack(a.ctx.get()), 0u);
    EXPECT_EQ(a.ctx->nextWriteAddress, before);
}

TEST(V2DiscAtOnce, IsrcRecordsAndTheTail) {
    Drive d("JVC", "XR-W2040");
    Blank(d);
    SffTrackRow row = Track(0, 2352, 300, 150);
    std::memcpy(row.isrc, "JPJVC9700001", 12);
    d.Tracks({row});
    std::memcpy(d.ctx->writeDescription.catalogNumber, "4901234567894", 13);
    DrvC1Init(d.ctx.get());
    ASSERT_EQ(DrvV2StartSessionDO(d.ctx.get()), 0u);
    std::vector<Bytes> b3;
    for (const Sent* s : d.All(0xB3)) b3.push_back(s->cdb);
    EXPECT_EQ(b3, (std::vector<Bytes>{B3(-150, 150), B3(0, 1), B3(1, 149), B3(150, 160)}));
    const auto c2 = d.All(0xC2);
    ASSERT_EQ(c2.size(), 1u + 4 + 1);  // ISRC only (no catalogue record), areas, TOC
    Bytes isrc = {0, 0x03, 0x01};
    for (char c : std::string("JPJVC9700001")) isrc.push_back(BYTE(c));
    EXPECT_EQ(c2[0]->out, isrc);
    EXPECT_EQ(c2[0]->cdb[6], 0);
    EXPECT_EQ(c2[4]->out, (Bytes{1, 0x01, 0x01, 1}));
    EXPECT_EQ(c2.back()->out.size(), 23u);

    // The disc-at-once end sends nothing.
    d.ctx->writeState = 6;
    d.t.log.clear();
    EXPECT_EQ(DrvV2EndSessionDO(d.ctx.get()), 0u);
    EXPECT_TRUE(d.t.log.empty());
}

TEST(V2Information, FreeAreaBoundary) {
    const std::pair<DWORD, DWORD> cases[] = {{750, 750}, {751, 1}, {10000, 9250}, {0, 0}};
    for (auto [vendor, free] : cases) {
        Drive d("JVC", "XR-W2010");
        Blank(d);
        d.Reply(0x25, {BYTE(vendor >> 24), BYTE(vendor >> 16), BYTE(vendor >> 8), BYTE(vendor), 0,
                       0, 8, 0});
        DWORD answer = 99, all = 0;
        EXPECT_EQ(DrvV2GetFreeArea(d.ctx.get(), &answer), 0u);
        EXPECT_EQ(answer, free) << vendor;
        EXPECT_EQ(DrvV2GetAllArea(d.ctx.get(), &all), 0u);
        EXPECT_EQ(all, vendor + free);  // recorded end (the same scripted value) + free
    }
}

TEST(V4Information, MediumRecordFromDiscInformation) {
    Drive d("JVC", "XR-W2040");
    d.Reply(0x1A, {3, 0x86, 0, 0});
    d.Reply(0x51, {0, 32, 0x10 | 0x04, 1, 1, 1, 1, 0, 0});  // erasable, appendable, disc type 0
    d.handlers[0x43] = [](const BYTE* cdb, BYTE* data, DWORD n, Fail*) {
        Bytes toc = {0, 10, 1, 1, 0, 0x14, 1, 0, 0, 0, 0, 0};
        if (cdb[9] == 0x80)  // one session, still open (B0h not FF FF FF)
            toc = {0, 2 + 22, 1, 1,    1, 0x14, 0,    0xA1, 0, 0, 0,    0,    0x01,
                   0, 0,      1, 0x54, 0, 0xB0, 0x04, 0x30, 0, 0, 0x79, 0x59, 0x74};
        if (cdb[6] == 0xAA) plat::PutBe32(&toc[8], 1000);
        std::memcpy(data, toc.data(), std::min<size_t>(n, toc.size()));
        return false;
    };
    d.handlers[0x08] = [](const BYTE*, BYTE* data, DWORD, Fail*) {
        data[3] = 1;
        return false;
    };
    d.handlers[0x25] = [](const BYTE* cdb, BYTE* data, DWORD, Fail*) {
        plat::PutBe32(data, cdb[9] == 0x80 ? 100000 : 1000);
        return false;
    };
    d.handlers[0x42] = [](const BYTE*, BYTE* q, DWORD, Fail*) {
        q[8] = 0x80;
        std::memcpy(q + 9, "4901234567894", 13);
        return false;
    };
    SffMediaInfo3 r = {};
    ASSERT_EQ(DrvV4GetMediaInfo3(d.ctx.get(), &r), 0u);
    EXPECT_EQ(r.recordValid, 1u);
    EXPECT_EQ(r.mediumPresent, 0u);  // class of type 86h
    EXPECT_EQ(r.reserved20, 1u);     // third word
    EXPECT_EQ(r.rewritable, 1u);
    EXPECT_EQ(r.lastSessionOpen, 1u);  // writable
    EXPECT_EQ(r.recordedTrackCount, 1);
    EXPECT_EQ(r.discKind, 1);  // the last session's first track is Mode 1
    EXPECT_EQ(r.sessionCount, 1);
    EXPECT_EQ(r.multiSession, 0u);
    EXPECT_EQ(r.totalBlocks, 1000u + 100000 - 750);
    EXPECT_EQ(r.freeBlocks, 1000u + 100000 - 750 - (1000 + 11400));
    EXPECT_EQ(r.writable, 1u);  // open
    EXPECT_EQ(r.noFreeSpace, 0u);
    EXPECT_EQ(std::string(r.mediaCatalogNumber), "4901234567894");
    EXPECT_EQ(r.resultFlags, 6);
    SffMediaInfo shortRecord = {};
    ASSERT_EQ(DrvV4GetMediaInfo(d.ctx.get(), &shortRecord), 0u);
    EXPECT_EQ(shortRecord.status, 4u);
    WORD rw = 0;
    ASSERT_EQ(DrvV4IsRW(d.ctx.get(), &rw), 0u);
    EXPECT_EQ(rw, 1);
}

TEST(V2Settings, SpeedCodes) {
    const std::pair<DWORD, BYTE> v4[] = {{1, 0}, {2, 1}, {8, 0xFF}, {255, 0xFF}};
    const std::pair<DWORD, BYTE> v2[] = {{1, 0}, {2, 1}, {8, 1}, {255, 1}};
    for (auto [code, value] : v4) {
        Drive d("JVC", "XR-W2040");
        ASSERT_EQ(DrvV4SetSpeed(d.ctx.get(), code), 0u);
        EXPECT_EQ(d.All(0x15).at(0)->out[14], value) << code;
    }
    for (auto [code, value] : v2) {
        Drive d("JVC", "XR-W2010");
        ASSERT_EQ(DrvV2SetSpeed(d.ctx.get(), code), 0u);
        EXPECT_EQ(d.All(0x15).at(0)->out[14], value) << code;
    }
}

TEST(V4Blank, PollsWhileBecomingReadyWithinABound) {
    Drive d("JVC", "XR-W2040");
    int failures = 5;
    d.handlers[0x00] = [&failures](const BYTE*, BYTE*, DWORD, Fail* f) {
        if (failures-- <= 0) return false;
        f->key = failures % 2 ? 2 : 6;
        f->asc = failures % 2 ? 0x04 : 0x28;
        return true;
    };
    ASSERT_EQ(DrvV4Blank(d.ctx.get(), 1, 0x1234), 0u);
    EXPECT_EQ(d.t.log[0].cdb, (Bytes{0xA1, 0x11, 0, 0, 0x12, 0x34, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(NoSleep::sleeps.size(), 2u);  // each poll is a Ready of up to two TEST UNIT READYs

    // A drive that never becomes ready: the wait ends after its bound with the failure.
    Drive never("JVC", "XR-W2040");
    never.FailWith(0x00, 2, 0x04);
    EXPECT_EQ(DrvV4Blank(never.ctx.get(), 0, 0), 1102u);
    EXPECT_EQ(NoSleep::sleeps.size(), v2::kV4BlankPolls);
    // Any other failure ends the wait at once.
    Drive other("JVC", "XR-W2040");
    other.FailWith(0x00, 3, 0x11);
    EXPECT_EQ(DrvV4Blank(other.ctx.get(), 0, 0), 1102u);
    EXPECT_TRUE(NoSleep::sleeps.empty());
}

}  // namespace

namespace {

// The JVC raw read: 2340-byte blocks with the payload at its offset (a 2336-byte host block
// takes the Mode 2 offset whatever the sector type), and a failed run read once more whole.
TEST(V2Reading, RawReadTakesThePayloadAndRetriesTheWholeRun) {
    struct Case {
        DWORD host, type, offset;
    };
    for (const Case c : {Case{2048, 17, 12}, Case{2048, 16, 4}, Case{2336, 17, 4},
                         Case{2336, 40, 4}, Case{2048, 40, 12}}) {
        SCOPED_TRACE(testing::Message() << c.host << " " << c.type);
        Drive d("JVC", "XR-W2040");
        int calls = 0;
        d.handlers[0x08] = [&calls](const BYTE*, BYTE* data, DWORD n, Fail* f) {
            if (calls++ == 0) {
                f->key = 3;
                f->asc = 0x11;
                return true;
            }
            for (DWORD i = 0; i < n; ++i) data[i] = BYTE(i % 2340 / 4 + i / 2340);
            return false;
        };
        std::vector<BYTE> out(2 * c.host, 0);
        ASSERT_EQ(DrvV2ReadEx(d.ctx.get(), 0, 0, 2, out.data(), c.host, c.type), 0u);
        EXPECT_EQ(d.ctx->command.blockSize, 2340);
        d.t.log.clear();
        ASSERT_EQ(DrvV2ReadEx(d.ctx.get(), 1, 100, 2, out.data(), c.host, c.type), 0u);
        const auto reads = d.All(0x08);
        ASSERT_EQ(reads.size(), 2u);
        for (const Sent* r : reads) EXPECT_EQ(r->cdb[4], 2);
        for (DWORD b = 0; b < 2; ++b)
            for (DWORD i : {0u, 1u, c.host - 1})
                EXPECT_EQ(out[b * c.host + i], BYTE((c.offset + i) / 4 + b));
        ASSERT_EQ(DrvV2ReadEx(d.ctx.get(), 2, 0, 0, nullptr, c.host, c.type), 0u);
        EXPECT_EQ(d.ctx->command.blockSize, 2048);
    }
}

// CD-DA on the JVC set: the opening reads block 0 once (no pause) before the asked blocks, and
// without blocks answers that read's result.
TEST(V2Reading, CddaOpensWithOneBlockRead) {
    Drive d("JVC", "XR-W2040");
    std::vector<BYTE> out(2 * 2352);
    ASSERT_EQ(DrvV2ReadCDDA(d.ctx.get(), 0, 100, 2, out.data()), 0u);
    const auto reads = d.All(0xD8);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(plat::GetBe32(reads[0]->cdb.data() + 2), 0u);
    EXPECT_EQ(plat::GetBe32(reads[0]->cdb.data() + 6), 1u);
    EXPECT_EQ(plat::GetBe32(reads[1]->cdb.data() + 2), 100u);
    EXPECT_EQ(plat::GetBe32(reads[1]->cdb.data() + 6), 2u);
    EXPECT_TRUE(NoSleep::sleeps.empty());
    EXPECT_EQ(d.ctx->command.blockSize, 2352);
    ASSERT_EQ(DrvV2ReadCDDA(d.ctx.get(), 2, 0, 0, out.data()), 0u);
    EXPECT_EQ(d.ctx->command.blockSize, 2048);
    Drive f("JVC", "XR-W2040");
    f.FailWith(0xD8, 3, 0x11);
    EXPECT_EQ(DrvV2ReadCDDA(f.ctx.get(), 0, 0, 0, out.data()), kSffErrCheckCondition);
}

// The read check of the TEAC and JVC sets: prepared in 2340-byte blocks; a failed run is read
// once more on the TEAC set, not on the JVC set.
TEST(V2Reading, ReadCheckTriesByCommandSet) {
    const struct {
        const char* vendor;
        const char* product;
        DWORD (*verify)(DrvSffContext*, DWORD, DWORD);
        size_t reads;
    } sets[] = {{"TEAC", "CD-R55S", DrvC1Verify, 2}, {"JVC", "XR-W2040", DrvV2Verify, 1}};
    for (const auto& s : sets) {
        SCOPED_TRACE(s.product);
        Drive d(s.vendor, s.product);
        std::vector<BYTE> work(4 * 2340);
        d.ctx->workBuffer = work.data();
        d.ctx->workBufferSize = static_cast<DWORD>(work.size());
        ASSERT_EQ(s.verify(d.ctx.get(), 0, 0), 0u);
        EXPECT_EQ(d.ctx->command.blockSize, 2340);
        d.FailWith(0x08, 3, 0x11);
        d.t.log.clear();
        EXPECT_EQ(s.verify(d.ctx.get(), 50, 4), kSffErrCheckCondition);
        EXPECT_EQ(d.All(0x08).size(), s.reads);
        EXPECT_EQ(s.verify(d.ctx.get(), 50, 5), kSffErrNoMemory)
            << "more than the work buffer holds";
    }
}

}  // namespace

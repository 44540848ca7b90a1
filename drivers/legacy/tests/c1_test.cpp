// The C1 set (TEAC CD-R55S and CD-R50S) on a scripted drive: whole track-at-once and
// disc-at-once sequences byte for byte (B3h/C2h areas, the track descriptor block, the TOC
// list in BCD), DCut, Recover, the capacity and blank-disc boundaries, the medium-speed list
// rescan, the packet list within its buffer, the CD-R50S layout kept per drive, raw reads.
#include "drivers/legacy/tests/vendor_support.h"

#include "drivers/legacy/c1/c1set.h"
#include "platform/base/byteorder.h"

using namespace vendortest;

namespace {

// Turns a braced list into a Bytes value, so that CDBs of different kinds can stand in one vector
// initializer.
Bytes Cdb(std::initializer_list<BYTE> b) { return Bytes(b); }
// Twelve-byte vendor CDB in which bytes 1 and 5 are the two the tests vary: kE4 has 80h in byte 5,
// kEC1 and kEC0 differ in byte 1.
Bytes Cdb12(BYTE op, BYTE b1 = 0, BYTE b5 = 0) { return {op, b1, 0, 0, 0, b5, 0, 0, 0, 0, 0, 0}; }
// Area announcement with the start in bytes 2-5 and the block count in bytes 6-9, both big-endian.
// A start inside the first pre-gap is negative and goes out in two's complement, so -150 becomes
// FF FF FF 6Ah.
Bytes B3(LONG start, DWORD count) {
    Bytes c(12, 0);
    c[0] = 0xB3;
    plat::PutBe32(&c[2], static_cast<DWORD>(start));
    plat::PutBe32(&c[6], count);
    return c;
}
// Announces a data-out block of the given length, held big-endian in bytes 7-8. Byte 6 is the
// selector: 1 for the ISRC descriptor of track 1 below, 0 for the other descriptors.
Bytes C2(WORD length, BYTE selector = 0) {
    return {0xC2, 0, 0, 0, 0, 0, selector, BYTE(length >> 8), BYTE(length), 0};
}
// WRITE(10) with its control byte. The expected lists put 80h on a write that the track continues
// after and 0 on the last write of a track, so the flag shows whether the driver knew where the
// track ended.
Bytes W10(LONG address, WORD count, BYTE flags) {
    Bytes c(10, 0);
    c[0] = 0x2A;
    plat::PutBe32(&c[2], static_cast<DWORD>(address));
    c[7] = BYTE(count >> 8);
    c[8] = BYTE(count);
    c[9] = flags;
    return c;
}
// The allocation length separates the two uses of READ TOC: 4 bytes fetch just the header with the
// first and last track numbers, 12 bytes fetch the header and one 8-byte descriptor, here that of
// the lead-out AAh.
const Bytes kTocCount = {0x43, 0, 0, 0, 0, 0, 0, 0, 4, 0};
const Bytes kTocLeadOut = {0x43, 0, 0, 0, 0, 0, 0xAA, 0, 12, 0};
// Lengths cover the 4-byte mode header, the 8-byte block descriptor and then the page, so page
// data starts at byte 12 of the transfer.
const Bytes kSense21 = {0x1A, 0, 0x21, 0, 15, 0}, kSelect21 = {0x15, 0x10, 0, 0, 15, 0};
const Bytes kSense31 = {0x1A, 0, 0x31, 0, 16, 0}, kSelect31 = {0x15, 0x10, 0, 0, 16, 0};
// Twelve bytes stop after the block descriptor: this pair changes density and block length and
// carries no page.
const Bytes kSense3F = {0x1A, 0, 0x3F, 0, 12, 0}, kSelect12 = {0x15, 0x10, 0, 0, 12, 0};
const Bytes kE4 = Cdb12(0xE4, 0, 0x80), kE1 = Cdb12(0xE1), kEC1 = Cdb12(0xEC, 1),
            kEC0 = Cdb12(0xEC, 0);

// A blank disc: every READ TOC fails with ASC 8Fh; medium type 0.
void Blank(Drive& d) { d.FailWith(0x43, 5, 0x8F); }

// Appends the CDBs of one track's two areas.
void Areas(std::vector<Bytes>& e, LONG start, DWORD pregap, DWORD size) {
    // Each B3h is followed by the 4-byte descriptor of that area. The body starts where the
    // pre-gap ends; the cast keeps the sum signed, so -150 and 150 give 0.
    e.insert(e.end(), {B3(start, pregap), C2(4), B3(start + LONG(pregap), size), C2(4)});
}

// Layout under test: pre-gap of track 1 at -150, its body at 0 with 10 data blocks and 2 run-out
// blocks, pre-gap of track 2 at 12, its body at 162 with 5 blocks, lead-out at 167. The announced
// areas, the write addresses and the final TOC list must agree on these numbers.
TEST(C1TrackAtOnce, DataAndAudioTracksByteForByte) {
    Drive d;
    Blank(d);
    d.Tracks({Track(1, 2048, 10, 150), Track(0, 2352, 5, 150)});
    d.ctx->writeDescription.writeMode = 1;
    d.ctx->writeSettings.speedCode = 8;
    ASSERT_EQ(DrvC1Init(d.ctx.get()), 0u);
    // Drops what the initialization sent, so the expected list begins with the first command of
    // DrvC2StartSession.
    d.t.log.clear();
    ASSERT_EQ(DrvC2StartSession(d.ctx.get()), 0u);
    // Sized for the larger 2352-byte audio block, so the same buffer serves the 2048-byte data
    // track too.
    std::vector<BYTE> data(10 * 2352, 0x5A);
    ASSERT_EQ(DrvC2WriteNewTrack(d.ctx.get()), 0u);
    EXPECT_EQ(d.ctx->nextWriteAddress, 0);  // 5 pre-gap blocks left to the drive, 145 written
    ASSERT_EQ(DrvC2WriteContinue(d.ctx.get(), 4, data.data()), 0u);
    ASSERT_EQ(DrvC2WriteContinue(d.ctx.get(), 6, data.data()), 0u);
    EXPECT_EQ(d.ctx->nextWriteAddress, 12);  // the next track begins 2 blocks further on
    ASSERT_EQ(DrvC2EndTrack(d.ctx.get()), 0u);
    ASSERT_EQ(DrvC2WriteNewTrack(d.ctx.get()), 0u);
    ASSERT_EQ(DrvC2WriteContinue(d.ctx.get(), 5, data.data()), 0u);
    EXPECT_EQ(d.ctx->nextWriteAddress, 167);  // no run-out after audio
    ASSERT_EQ(DrvC2EndTrack(d.ctx.get()), 0u);
    ASSERT_EQ(DrvC2EndSession(d.ctx.get()), 0u);

    std::vector<Bytes> e = {kTocCount, kTocLeadOut, kSense21, kSelect21,  kSense31,
                            kSelect31, kEC1,        kEC0,     kTocLeadOut};
    // The complete layout goes out twice, each time opened by E4h. Just the first pass closes each
    // track with E1h, and the areas themselves are equal in both.
    for (int pass = 0; pass < 2; ++pass) {
        e.push_back(kE4);
        Areas(e, -150, 150, 12);
        if (pass == 0) e.push_back(kE1);
        Areas(e, 12, 150, 5);
        if (pass == 0) e.push_back(kE1);
    }
    // The data pre-gap starts at -145 and is split 73 + 72. A run of 73 blocks of 2048 bytes is
    // 149504 bytes; one block more would exceed the 150528 bytes that 64 audio blocks take.
    e.insert(e.end(), {kSense3F, kSelect12, W10(-145, 73, 0x80), W10(-72, 72, 0x80),
                       W10(0, 4, 0x80), W10(4, 6, 0)});
    // The audio pre-gap is written in full, 64 + 64 + 22 = 150 blocks, where the data track left
    // its first 5 to the drive. The body follows at 12 + 150 = 162.
    e.insert(e.end(), {kSense3F, kSelect12, W10(12, 64, 0x80), W10(76, 64, 0x80),
                       W10(140, 22, 0x80), W10(162, 5, 0)});
    // Closing order: E4h, the 28-byte TOC list, E3h, the disc check with EC 1 and EC 0, and a
    // final E4h. The list is 3 leading bytes plus five 5-byte entries: two tracks, A0h, A1h and
    // A2h.
    e.insert(e.end(), {kE4, C2(28), Cdb12(0xE3, 0, 0x80), kEC1, kEC0, kE4});
    EXPECT_EQ(d.Cdbs(), e);

    // Area descriptors: pre-gap [1, 41h, 01, 0], body [0, 41h, 01, 1], audio 01h.
    const auto c2 = d.All(0xC2);
    // Guards the indexing below. Entries 0 to 3 belong to the first layout pass; the last C2h is
    // the TOC list. A start of 162 plus 150 is 312 frames, or 4 seconds and 12 frames, which gives
    // 00 04 12 in BCD.
    ASSERT_GE(c2.size(), 4u);
    EXPECT_EQ(c2[0]->out, (Bytes{1, 0x41, 0x01, 0}));
    EXPECT_EQ(c2[1]->out, (Bytes{0, 0x41, 0x01, 1}));
    EXPECT_EQ(c2[2]->out, (Bytes{1, 0x01, 0x02, 0}));
    EXPECT_EQ(c2[3]->out, (Bytes{0, 0x01, 0x02, 1}));
    // The TOC list: BCD starts from the 150-block offset; lead-out at 167.
    EXPECT_EQ(c2.back()->out,
              (Bytes{0,    0,    0,    0x41, 0x01, 0x00, 0x02, 0x00,  // track 1 at 0
                     0x01, 0x02, 0x00, 0x04, 0x12,                    // track 2 at 162
                     0x01, 0xA0, 0x01, 0x00, 0x00, 0x01, 0xA1, 0x02,
                     0x00, 0x00, 0x01, 0xA2, 0x00, 0x04, 0x17}));
    // Each pre-gap block of the data track carries the descriptor block's first 2048 bytes.
    const auto writes = d.All(0x2A);
    // Four writes belong to the data track, two for the pre-gap and two for the body, so index 0
    // is the first pre-gap run and index 4 further down is the first run of the audio pre-gap,
    // which must be silence.
    ASSERT_EQ(writes[0]->out.size(), 73u * 2048);
    Bytes tdi(2048, 0);
    // Thirteen bytes are set and the remainder of the 2048 must be zero. The track's entry starts
    // at byte 8 with its number.
    const BYTE head[] = {'T', 'D', 'I', 0x01, 0x50, 1, 1, 1, 0x01, 0x80, 0xFF, 0xFF, 0xFF};
    std::copy(std::begin(head), std::end(head), tdi.begin());
    for (size_t b = 0; b < 73; ++b)
        ASSERT_TRUE(std::equal(tdi.begin(), tdi.end(), writes[0]->out.begin() + b * 2048)) << b;
    EXPECT_EQ(writes[4]->out.size(), 64u * 2352);
    EXPECT_TRUE(
        std::all_of(writes[4]->out.begin(), writes[4]->out.end(), [](BYTE x) { return x == 0; }));
}

// Covers what changes for a later data track: the descriptor block is repeated in 2336-byte
// blocks, and its list names the track being written first and the earlier track after it.
TEST(C1TrackAtOnce, Mode2PregapCarriesTheDescriptorAndLaterTracksListEarlierOnes) {
    Drive d;
    Blank(d);
    d.Tracks({Track(1, 2048, 3, 150), Track(2, 2336, 3, 150)});
    d.ctx->writeDescription.writeMode = 1;
    DrvC1Init(d.ctx.get());
    ASSERT_EQ(DrvC2StartSession(d.ctx.get()), 0u);
    std::vector<BYTE> data(3 * 2352, 1);
    ASSERT_EQ(DrvC2WriteNewTrack(d.ctx.get()), 0u);
    ASSERT_EQ(DrvC2WriteContinue(d.ctx.get(), 3, data.data()), 0u);
    ASSERT_EQ(DrvC2EndTrack(d.ctx.get()), 0u);
    // From here the log holds just the commands of track 2, so the first 2Ah found is the start of
    // its pre-gap.
    d.t.log.clear();
    ASSERT_EQ(DrvC2WriteNewTrack(d.ctx.get()), 0u);
    const auto w = d.All(0x2A);
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(plat::GetBe32(&w[0]->cdb[2]), 5u + 5);  // track 2 pre-gap at 5 (3 blocks + 2), 5 skipped
    ASSERT_EQ(w[0]->out.size() % 2336, 0u);
    const BYTE* b = w[0]->out.data();
    EXPECT_EQ(Bytes(b, b + 8), (Bytes{'T', 'D', 'I', 0x01, 0x50, 0, 1, 2}));
    // Track entries lie 16 bytes apart from byte 8: track 2 at 8, track 1 at 24. The order is
    // current track first, not ascending.
    EXPECT_EQ(Bytes(b + 8, b + 13), (Bytes{0x02, 0x80, 0xFF, 0xFF, 0xFF}));   // the current track
    EXPECT_EQ(Bytes(b + 24, b + 29), (Bytes{0x01, 0x80, 0xFF, 0xFF, 0xFF}));  // then track 1
    // The pre-gap and the body share one block length, so the drive must still be set to 2336 when
    // the host's data arrives.
    EXPECT_EQ(d.ctx->command.blockSize, 2336);
}

// Pins the order of calls: start of session, new track, data, end of track, end of session. A call
// out of turn answers 1108 without sending a command and leaves the state as it was.
TEST(C1TrackAtOnce, StateErrorsAndCloseWithoutToc) {
    Drive d;
    Blank(d);
    d.Tracks({Track(1, 2048, 3, 150)});
    DrvC1Init(d.ctx.get());
    std::vector<BYTE> data(2048);
    // WriteContinue before WriteNewTrack; EndSession before any track.
    EXPECT_EQ(DrvC2WriteContinue(d.ctx.get(), 1, data.data()), 1108u);
    ASSERT_EQ(DrvC2StartSession(d.ctx.get()), 0u);
    // Comparing the log size before and after shows that both refusals come before any drive
    // access; writeState stays 3, the value a started session has.
    const size_t sent = d.t.log.size();
    EXPECT_EQ(DrvC2WriteContinue(d.ctx.get(), 1, data.data()), 1108u);
    EXPECT_EQ(DrvC2EndSession(d.ctx.get()), 1108u);
    EXPECT_EQ(d.t.log.size(), sent);
    EXPECT_EQ(d.ctx->writeState, 3u);

    // E4 refused with ASC ADh: no TOC; the disc check and the final E4 still follow.
    d.ctx->writeState = 6;
    // State 6, set by hand, lets DrvC2EndSession run without a written track, and clearing the log
    // isolates its commands.
    d.t.log.clear();
    int e4 = 0;
    // A handler returns true to fail the command with the key and ASC it stores, and false to let
    // it succeed. The counter fails the first E4h only, so the closing E4h goes through.
    d.handlers[0xE4] = [&e4](const BYTE*, BYTE*, DWORD, Fail* f) {
        if (e4++ > 0) return false;
        f->key = 5;
        f->asc = 0xAD;
        return true;
    };
    // The refusal is not passed on as an error. Compared with a normal close, C2h and E3h are
    // absent and the rest is unchanged.
    ASSERT_EQ(DrvC2EndSession(d.ctx.get()), 0u);
    EXPECT_EQ(d.Cdbs(), (std::vector<Bytes>{kE4, kEC1, kEC0, kE4}));
}

// Host blocks of 2352 bytes for a Mode 2 track are converted to 2336 bytes through a buffer of
// limited size. The caller must keep each run within it, since a larger run is refused and not
// split.
TEST(C1TrackAtOnce, RunLargerThanTheConversionBufferIsRefused) {
    Drive d;
    Blank(d);
    d.Tracks({Track(2, 2352, 200, 0)});
    d.ctx->writeDescription.writeMode = 1;
    DrvC1Init(d.ctx.get());
    // State 3 stands in place of DrvC2StartSession; with a pre-gap of 0 the track has no pre-gap
    // blocks to write either.
    d.ctx->writeState = 3;
    ASSERT_EQ(DrvC2WriteNewTrack(d.ctx.get()), 0u);
    std::vector<BYTE> data(100 * 2352, 0);
    d.t.log.clear();
    // 100 blocks of 2336 bytes do not fit the 64-block buffer: refused, nothing written.
    EXPECT_EQ(DrvC2WriteContinue(d.ctx.get(), 100, data.data()), 1003u);
    EXPECT_TRUE(d.t.log.empty());
    // The earlier refusal left the track open and the position untouched, so a run of exactly 64
    // blocks, the limit, still succeeds as one write of 149504 bytes.
    EXPECT_EQ(DrvC2WriteContinue(d.ctx.get(), 64, data.data()), 0u);
    EXPECT_EQ(d.All(0x2A).at(0)->out.size(), 64u * 2336);
}

// In disc-at-once mode the catalogue number, the ISRC, the areas and the TOC list all go out in
// DrvC2StartSessionDO, before the first block. The layout must therefore be known in full
// beforehand, unlike track-at-once, where the list follows at the end of the session.
TEST(C1DiscAtOnce, Mode2DiscWithCatalogueAndIsrc) {
    Drive d;
    Blank(d);
    SffTrackRow row = Track(2, 2336, 300, 150);
    // Exactly 12 characters are copied, without a terminator. In the descriptor they stand after
    // two leading bytes and are followed by a zero byte, 15 in all; the catalogue descriptor
    // reaches 15 with 13 digits and no zero.
    std::memcpy(row.isrc, "JPTEA9700001", 12);
    d.Tracks({row});
    d.ctx->writeDescription.writeMode = 0;
    d.ctx->writeDescription.discType = 4;
    std::memcpy(d.ctx->writeDescription.catalogNumber, "4901234567894", 13);
    DrvC1Init(d.ctx.get());
    d.t.log.clear();
    ASSERT_EQ(DrvC2StartSessionDO(d.ctx.get()), 0u);
    // The disc check and a second lead-out query come ahead of E4h. The last C2h is 23 bytes: 3
    // leading bytes and four 5-byte entries for track 1, A0h, A1h and A2h. Its lead-out is 300 +
    // 150 = 450 frames, 00 06 00 in BCD.
    const std::vector<Bytes> start = {kTocCount,
                                      kTocLeadOut,
                                      kSense21,
                                      kSelect21,
                                      kSense31,
                                      kSelect31,
                                      {0x1A, 0, 0x22, 0, 21, 0},
                                      {0x15, 0x10, 0, 0, 21, 0},
                                      kEC1,
                                      kEC0,
                                      kTocLeadOut,
                                      kE4,
                                      C2(15),
                                      C2(15, 1),
                                      B3(-150, 150),
                                      C2(4),
                                      B3(0, 300),
                                      C2(4),
                                      C2(23)};
    EXPECT_EQ(d.Cdbs(), start);
    const auto c2 = d.All(0xC2);
    Bytes mcn = {0, 0x42};
    for (char c : std::string("4901234567894")) mcn.push_back(BYTE(c));
    EXPECT_EQ(c2[0]->out, mcn);
    Bytes isrc = {0, 0x43};
    for (char c : std::string("JPTEA9700001")) isrc.push_back(BYTE(c));
    isrc.push_back(0);
    EXPECT_EQ(c2[1]->out, isrc);
    // Disc mode 4: the A0h entry carries 20h; no run-out blocks in the disc-at-once list.
    EXPECT_EQ(c2.back()->out,
              (Bytes{0,    0,    0,    0x41, 0x01, 0x00, 0x02, 0x00, 0x41, 0xA0, 0x01, 0x20,
                     0x00, 0x41, 0xA1, 0x01, 0x00, 0x00, 0x41, 0xA2, 0x00, 0x06, 0x00}));
    // Pages 21h and 31h are selected before it, hence index 2. Byte 12 is the page code, so bytes
    // 14 and 16 are bytes 2 and 4 of the page.
    const auto page22 = d.All(0x15)[2];
    EXPECT_EQ(page22->out[12], 0x22);
    EXPECT_EQ(page22->out[14], 0);
    EXPECT_EQ(page22->out[16], 2);

    d.t.log.clear();
    std::vector<BYTE> data(200 * 2336, 7);
    ASSERT_EQ(DrvC1WriteNewTrackDO(d.ctx.get()), 0u);
    // Host and drive both use 2336-byte blocks here, so 200 blocks pass in one write although the
    // conversion buffer would hold only 64.
    ASSERT_EQ(DrvC1WriteContinueDO(d.ctx.get(), 200, data.data()), 0u);
    ASSERT_EQ(DrvC1WriteContinueDO(d.ctx.get(), 100, data.data()), 0u);
    ASSERT_EQ(DrvC1EndTrackDO(d.ctx.get()), 0u);
    ASSERT_EQ(DrvC2EndSessionDO(d.ctx.get()), 0u);
    // The pre-gap is written in full from -150 as 64 + 64 + 22; no blocks are left to the drive.
    // Only the write that completes the 300 blocks carries control 0. Closing needs no TOC list,
    // just the disc check and E4h.
    const std::vector<Bytes> rest = {kSense3F,
                                     kSelect12,
                                     W10(-150, 64, 0x80),
                                     W10(-86, 64, 0x80),
                                     W10(-22, 22, 0x80),
                                     W10(0, 200, 0x80),
                                     W10(200, 100, 0),
                                     kEC1,
                                     kEC0,
                                     kE4};
    EXPECT_EQ(d.Cdbs(), rest);
    // Block descriptor of the MODE SELECT: density code 83h in byte 4 and the block length in
    // bytes 9-11, where 000920h is 2336.
    EXPECT_EQ(d.All(0x15)[0]->out, (Bytes{0, 0, 0, 8, 0x83, 0, 0, 0, 0, 0x00, 0x09, 0x20}));
}

// The disc type comes from the requested mode and not from the track, which is Mode 2 in each
// case. Modes 4 and 6 give 20h but 5 gives 0, so the choice cannot be reduced to a range test.
TEST(C1DiscAtOnce, DiscTypeByteByMode) {
    const std::pair<DWORD, BYTE> cases[] = {{0, 0}, {3, 0x10}, {4, 0x20}, {5, 0}, {6, 0x20}};
    for (auto [mode, expected] : cases) {
        Drive d;
        Blank(d);
        d.Tracks({Track(2, 2336, 300, 150)});
        d.ctx->writeDescription.discType = mode;
        DrvC1Init(d.ctx.get());
        ASSERT_EQ(DrvC2StartSessionDO(d.ctx.get()), 0u);
        // Byte 11 of the list: 3 leading bytes, 5 for track 1, then the A0h entry, whose fourth
        // byte is the type.
        EXPECT_EQ(d.All(0xC2).back()->out[11], expected) << mode;
    }
}

// The track length is not known at the start here: the row says 0 blocks. The body area is
// announced with the whole free capacity, 4096 - 150 = 3946, and the TOC is later built from what
// was really written.
TEST(C1DCut, TrackAtIndexOneAndTocFromTheLengthField) {
    Drive d;
    Blank(d);
    d.Reply(0x25, {0, 0, 0x10, 0, 0, 0, 8, 0});  // vendor capacity 4096 -> 3946 free
    d.Tracks({Track(1, 2048, 0, 150)});
    DrvC1Init(d.ctx.get());
    ASSERT_EQ(DrvC2StartSessionDCut(d.ctx.get()), 0u);
    d.t.log.clear();
    ASSERT_EQ(DrvC2WriteNewTrackDCut(d.ctx.get()), 0u);
    EXPECT_EQ(d.tracks[0].dataBlocks, 0u);  // index 1 starts at 0
    const auto cdbs = d.Cdbs();
    // Protects the fixed indexes below. The last command is the descriptor of the body area, so
    // the B3h that announces the body is the one before it.
    ASSERT_GE(cdbs.size(), 8u);
    EXPECT_EQ(cdbs[2], kE4);
    EXPECT_EQ(cdbs[3], B3(-150, 150));
    EXPECT_EQ(cdbs[cdbs.size() - 2], B3(0, 3946));
    std::vector<BYTE> data(10 * 2048, 3);
    // Ten blocks do not fill the announced 3946, so the count cannot reveal the end of the track.
    // The final argument is 1 here, and the write goes out with control 0.
    ASSERT_EQ(DrvC2WriteContinueDCut(d.ctx.get(), 10, data.data(), 1), 0u);
    EXPECT_EQ(d.t.log.back().cdb[9], 0);
    ASSERT_EQ(DrvC2EndTrack(d.ctx.get()), 0u);
    d.t.log.clear();
    ASSERT_EQ(DrvC2EndSessionDCut(d.ctx.get()), 0u);
    // The lead-out is 10 written blocks plus 2 run-out blocks, 12 + 150 = 162 frames, hence 00 02
    // 12. The announced 3946 blocks play no part in it.
    EXPECT_EQ(d.All(0xC2)[0]->out,
              (Bytes{0, 0,    0,    0x41, 0x01, 0x00, 0x02, 0x00, 0x41, 0xA0, 0x01, 0,
                     0, 0x41, 0xA1, 0x01, 0,    0,    0x41, 0xA2, 0x00, 0x02, 0x12}));
}

// Recovery closes a track of 1000 announced blocks after only 10 were written. One more block at
// address 10 with control 0 ends the chain of writes, and then the layout is announced again with
// the shorter length.
TEST(C1Recover, AreasStopAtTheNextWriteAddress) {
    Drive d;
    Blank(d);
    d.Tracks({Track(1, 2048, 1000, 150)});
    DrvC1Init(d.ctx.get());
    ASSERT_EQ(DrvC2StartSession(d.ctx.get()), 0u);
    ASSERT_EQ(DrvC2WriteNewTrack(d.ctx.get()), 0u);
    std::vector<BYTE> data(10 * 2048, 9);
    ASSERT_EQ(DrvC2WriteContinue(d.ctx.get(), 10, data.data()), 0u);
    d.t.log.clear();
    ASSERT_EQ(DrvC1Recover(d.ctx.get()), 0u);
    // The body is split into one block at 0 and 12 blocks from 1, which together end at 13, the
    // address the TOC gives as lead-out: 13 + 150 = 163 frames, or 00 02 13.
    const std::vector<Bytes> e = {W10(10, 1, 0), kE4,    B3(-150, 150),       C2(4),
                                  B3(0, 1),      C2(4),  B3(1, 12),           C2(4),
                                  kE1,           C2(23), Cdb12(0xE3, 0, 0x80)};
    EXPECT_EQ(d.Cdbs(), e);
    EXPECT_EQ(d.All(0xC2)[2]->out, (Bytes{0, 0x41, 0x01, 1}));
    // The lead-out is the next write address (10 + 3 = 13).
    EXPECT_EQ(d.All(0xC2).back()->out,
              (Bytes{0, 0,    0,    0x41, 0x01, 0x00, 0x02, 0x00, 0x41, 0xA0, 0x01, 0,
                     0, 0x41, 0xA1, 0x01, 0,    0,    0x41, 0xA2, 0x00, 0x02, 0x13}));
    // A test write only terminates.
    Drive t;
    t.Tracks({Track(1, 2048, 1000, 150)});
    // With testWrite set, the single terminating block at nextWriteAddress is all that is sent; no
    // layout and no TOC follow. The address is set by hand, so no session has to be started.
    t.ctx->writeSettings.testWrite = 1;
    t.ctx->nextWriteAddress = 40;
    ASSERT_EQ(DrvC1Recover(t.ctx.get()), 0u);
    EXPECT_EQ(t.Cdbs(), (std::vector<Bytes>{W10(40, 1, 0)}));
}

// ---- Information
// ---------------------------------------------------------------------------------

TEST(C1Information, BlankDiscByAsc8F) {
    Drive d;
    Blank(d);
    // Outputs begin at 9, so a zero afterwards proves that the call stored it and did not just
    // return success.
    WORD a = 9, b = 9;
    EXPECT_EQ(DrvC1GetNumSession(d.ctx.get(), &a), 0u);
    EXPECT_EQ(a, 0);
    a = 9;
    EXPECT_EQ(DrvC1GetNumTrack(d.ctx.get(), &a), 0u);
    EXPECT_EQ(a, 0);
    a = 9;
    EXPECT_EQ(DrvC1GetFirstTrackNo(d.ctx.get(), &a, &b), 0u);
    EXPECT_EQ(a + b, 0);
    DWORD first = 9, closed = 9;
    EXPECT_EQ(DrvC1GetFirstWriteAddress(d.ctx.get(), &first), 0u);
    EXPECT_EQ(first, 0u);
    LONG next = 0;
    // The session start lies 150 blocks ahead of the first write address: -150 against 0 on a
    // blank disc.
    EXPECT_EQ(c1::C1GetNextSessionStart(d.ctx.get(), &next), 0u);
    EXPECT_EQ(next, -150);
    EXPECT_EQ(c1::C1IsDiscClosed(d.ctx.get(), &closed), 0u);
    EXPECT_EQ(closed, 0u);
    // Any other failure is returned.
    d.FailWith(0x43, 2, 0x3A);
    // Key 2 with ASC 3Ah means no medium. It must come back as an error and not be taken for a
    // blank disc, which is recognized by ASC 8Fh.
    EXPECT_EQ(DrvC1GetNumTrack(d.ctx.get(), &a), 1102u);
}

// A disc whose full TOC and capacities are scripted.
void ScriptDisc(Drive& d, DWORD recorded, DWORD vendor, bool closed, BYTE sessions = 1,
                DWORD leadOut = 5000) {
    // Control byte 80h selects the vendor capacity, other values the recorded one. Captures are by
    // value because the handler runs after this function has returned.
    d.handlers[0x25] = [=](const BYTE* cdb, BYTE* data, DWORD, Fail*) {
        plat::PutBe32(data, cdb[9] == 0x80 ? vendor : recorded);
        return false;
    };
    // Byte 9 selects the form of the answer: 80h the full TOC, 40h the session information,
    // otherwise the plain TOC for the track in byte 6.
    d.handlers[0x43] = [=](const BYTE* cdb, BYTE* data, DWORD n, Fail*) {
        Bytes toc;
        if (cdb[9] == 0x80) {
            toc = {0, 2 + 11, 1, sessions, 1, 0x54, 0, 0xB0, 0x01, 0x02, 0x03, 0, 0x03, 0, 0};
            // FF FF FF in the three address bytes of point B0h marks the disc as closed to further
            // sessions.
            if (closed) toc[8] = toc[9] = toc[10] = 0xFF;
        } else if (cdb[9] == 0x40) {
            toc = {0, 10, 1, sessions};
        } else {
            toc = {0, 10, 1, 1, 0, 0x14, cdb[6], 0, 0, 0, 0, 0};
            if (cdb[6] == 0xAA) plat::PutBe32(&toc[8], leadOut);
        }
        // The copy stops at the requested length, because some callers ask for the 4-byte header
        // alone.
        std::memcpy(data, toc.data(), std::min<size_t>(n, toc.size()));
        return false;
    };
}

// A two-session disc: track 1 (Mode 1, control 5) at 0, track 2 (audio, copy permitted) at
// 5000, track 3 (Mode 2) at 20000 in the second session, lead-out at 30000; medium type 82h.
void TwoSessionDisc(Drive& d) {
    d.Reply(0x1A, {3, 0x82, 0, 0});
    d.handlers[0x43] = [](const BYTE* cdb, BYTE* data, DWORD n, Fail*) {
        Bytes toc;
        if (cdb[9] == 0x80) {
            // Each entry is 11 bytes: session, ADR and control, track number, point, three address
            // bytes, a zero and three point-address bytes. For A0h the last three hold the first
            // track and the disc type, for A1h the last track.
            const Bytes entries[] = {{1, 0x14, 0, 0xA0, 0, 0, 0, 0, 0x01, 0x00, 0},
                                     {1, 0x10, 0, 0xA1, 0, 0, 0, 0, 0x02, 0, 0},
                                     {1, 0x14, 0, 0xA2, 0, 0, 0, 0, 0x01, 0x08, 0},
                                     {1, 0x54, 0, 0xB0, 0x04, 0x30, 0, 0, 0x79, 0x59, 0x74},
                                     {1, 0x54, 0, 0xC0, 0x80, 0x77, 0, 0, 0x97, 0x10, 0},
                                     {2, 0x14, 0, 0xA0, 0, 0, 0, 0, 0x03, 0x20, 0},
                                     {2, 0x14, 0, 0xA1, 0, 0, 0, 0, 0x03, 0, 0},
                                     {2, 0x14, 0, 0xA2, 0, 0, 0, 0, 0x06, 0x42, 0}};
            toc = {0, BYTE(2 + 11 * 8), 1, 2};
            for (const Bytes& e : entries) toc.insert(toc.end(), e.begin(), e.end());
        } else if (cdb[9] == 0x40) {
            toc = {0, 10, 1, 2};
        } else {
            const BYTE track = cdb[6];
            // Index 0 is padding, so the track number indexes both tables directly. The controls
            // carry ADR 1 in the high nibble.
            const DWORD starts[] = {0, 0, 5000, 20000};
            const BYTE controls[] = {0, 0x15, 0x12, 0x14};
            toc = {0, 10, 1, 3, 0, 0x14, track, 0, 0, 0, 0, 0};
            if (track == 0xAA) {
                plat::PutBe32(&toc[8], 30000);
            } else if (track >= 1 && track <= 3) {
                toc[5] = controls[track];
                plat::PutBe32(&toc[8], starts[track]);
            }
        }
        std::memcpy(data, toc.data(), std::min<size_t>(n, toc.size()));
        return false;
    };
    // The header's mode byte of a data track's first block.
    d.handlers[0x08] = [](const BYTE* cdb, BYTE* data, DWORD, Fail*) {
        // READ(6) spreads its 21-bit address over the low five bits of byte 1 and bytes 2-3. The
        // answer puts the mode in the fourth header byte: 1 for the block at 0, 2 elsewhere.
        const DWORD address = DWORD(cdb[1] & 0x1F) << 16 | DWORD(cdb[2]) << 8 | cdb[3];
        data[3] = address == 0 ? 1 : 2;
        return false;
    };
    d.handlers[0x28] = d.handlers[0x08];
    d.handlers[0x42] = [](const BYTE* cdb, BYTE* q, DWORD, Fail*) {
        // Bit 7 of byte 8 flags the text as valid. Sub-channel format 2 asks for the catalogue
        // number; other formats get the ISRC.
        q[8] = 0x80;
        const char* text = cdb[3] == 2 ? "4901234567894" : "JPTEA9700002";
        std::memcpy(q + 9, text, std::strlen(text));
        return false;
    };
    d.Reply(0x25, {0, 0, 0x75, 0x30, 0, 0, 8, 0});
}

// Track lengths come from the distance to the next start: 5000 - 0, 20000 - 5000, and for the last
// track 30000 - 20000 up to the lead-out. The kind is 0 for audio, and 1 or 2 follows the mode
// byte read from the data track itself.
TEST(C1Information, TrackRecordsOfATwoSessionDisc) {
    Drive d;
    TwoSessionDisc(d);
    struct Case {
        WORD track;
        DWORD start, length;
        BYTE kind, session;
    };
    for (const Case c :
         {Case{1, 0, 5000, 1, 1}, Case{2, 5000, 15000, 0, 1}, Case{3, 20000, 10000, 2, 2}}) {
        SffTrackInfo r = {};
        r.requestFlags = 0;
        ASSERT_EQ(DrvC1GetTrackInfo(d.ctx.get(), c.track, &r), 0u);
        EXPECT_EQ(r.trackStart, c.start);
        EXPECT_EQ(r.trackLength, c.length) << c.track;
        EXPECT_EQ(r.trackKind, c.kind) << c.track;
        EXPECT_EQ(r.sessionNumber, c.session) << c.track;
        EXPECT_EQ(std::string(r.isrc, 12), "JPTEA9700002");
    }
    EXPECT_EQ(d.ctx->command.blockSize, 2048);  // back from the 2340-byte mode probe

    SffTrackInfo3 data = {}, audio = {};
    ASSERT_EQ(DrvC1GetTrackInfo2(d.ctx.get(), 1, &data), 0u);
    EXPECT_EQ(data.trackModeNibble, 5);  // control bits 0 and 2
    EXPECT_EQ(data.reserved14[1], 8);
    EXPECT_EQ(data.dataMode, 1);
    EXPECT_EQ(data.adr, 1);
    EXPECT_EQ(data.control, 5);
    EXPECT_EQ(data.layoutCode, 9);
    audio.requestFlags = 0x0A;  // keep ADR and control, no ISRC
    // The disc would give ADR 1 and control 2 for this track, so a 7 that survives shows that the
    // request flags protect both fields.
    audio.adr = 7;
    audio.control = 7;
    ASSERT_EQ(DrvC1GetTrackInfo2(d.ctx.get(), 2, &audio), 0u);
    EXPECT_EQ(audio.trackModeNibble, 0);
    EXPECT_EQ(audio.reserved14[1], 1);  // control bit 1 (copy permitted)
    EXPECT_EQ(audio.dataMode, 15);
    EXPECT_EQ(audio.adr, 7);
    EXPECT_EQ(audio.control, 7);
    EXPECT_EQ(audio.isrc[0], 0);
    EXPECT_EQ(audio.requestFlags, 0x0A);

    // A blank disc answers success with a cleared record.
    Drive blank;
    Blank(blank);
    SffTrackInfo3 none;
    // The EEh fill exposes a field the call fails to clear. requestFlags is an input as well, so
    // it gets a defined value before the call.
    std::memset(&none, 0xEE, sizeof none);
    none.requestFlags = 0;
    EXPECT_EQ(DrvC1GetTrackInfo2(blank.ctx.get(), 1, &none), 0u);
    EXPECT_EQ(none.trackStart | none.trackLength | none.dataMode, 0u);
}

TEST(C1Information, MediumRecordOfATwoSessionDisc) {
    Drive d;
    TwoSessionDisc(d);
    SffMediaInfo3 r = {};
    ASSERT_EQ(DrvC1GetMediaInfo3(d.ctx.get(), &r), 0u);
    EXPECT_EQ(r.recordValid, 1u);    // present
    EXPECT_EQ(r.noFreeSpace, 0u);    // B0h is not FF FF FF
    EXPECT_EQ(r.mediumPresent, 1u);  // class of medium type 82h
    EXPECT_EQ(r.writable, 1u);       // open
    EXPECT_EQ(r.reserved20, 1u);     // third word
    EXPECT_EQ(r.multiSession, 1u);
    EXPECT_EQ(r.sessionCount, 2);
    EXPECT_EQ(r.recordedTrackCount, 3);
    EXPECT_EQ(r.discKind, 2);        // the last session's first track is Mode 2
    EXPECT_EQ(r.reserved32, 0x77u);  // point C0h
    EXPECT_EQ(std::string(r.mediaCatalogNumber), "4901234567894");
    // Both capacity queries receive the same 30000 from the script, so the total is the recorded
    // 30000 plus the free 29850, or 59850 blocks.
    EXPECT_EQ(r.totalBlocks, 30000u + 30000 - 150);
    EXPECT_EQ(r.freeBlocks, 30000u - 150);
    EXPECT_EQ(r.resultFlags, 7);

    // The A0h entry's disc-type byte decides when it is 10h or 20h.
    for (auto [type, kind] : {std::pair<BYTE, BYTE>{0x10, 3}, {0x20, 2}}) {
        Drive e;
        TwoSessionDisc(e);
        // Keeps a copy of the installed handler, so the replacement can call it and then patch one
        // byte of its answer.
        auto toc = e.handlers[0x43];
        e.handlers[0x43] = [toc, type](const BYTE* cdb, BYTE* data, DWORD n, Fail* f) {
            toc(cdb, data, n, f);
            // Byte 13 is the 4-byte header plus offset 9 of the first entry, the A0h point of
            // session 1. A shorter request does not reach that byte, hence the check of n.
            if (cdb[9] == 0x80 && n > 13) data[4 + 9] = type;
            return false;
        };
        SffMediaInfo2 two = {};
        ASSERT_EQ(DrvC1GetMediaInfo2(e.ctx.get(), &two), 0u);
        EXPECT_EQ(two.head[28], kind);
    }
}

// The 150-block pre-gap is taken off the vendor capacity only above 150: 150 stays 150, 151
// becomes 1. A closed disc has no free area. The multi-session figure takes off 9000 more and
// stops at 0: 19850 leaves 10850, while 150 leaves 0.
TEST(C1Information, CapacityBoundaries) {
    struct Case {
        DWORD recorded, vendor;
        bool closed;
        DWORD free, all;
    };
    const Case cases[] = {
        {1000, 150, false, 150, 1150},
        {1000, 151, false, 1, 1001},
        {1000, 151, true, 0, 1000},
        {1000, 20000, false, 19850, 20850},
    };
    for (const Case& c : cases) {
        Drive d;
        ScriptDisc(d, c.recorded, c.vendor, c.closed);
        DWORD free = 0, all = 0, multi = 9;
        EXPECT_EQ(DrvC1GetFreeArea(d.ctx.get(), &free), 0u);
        EXPECT_EQ(DrvC1GetAllArea(d.ctx.get(), &all), 0u);
        EXPECT_EQ(DrvC1GetFreeAreaMultiSes(d.ctx.get(), &multi), 0u);
        EXPECT_EQ(free, c.free) << c.vendor << " closed " << c.closed;
        EXPECT_EQ(all, c.all) << c.vendor << " closed " << c.closed;
        EXPECT_EQ(multi, c.free < 9000 ? 0u : c.free - 9000);
    }
}

// The distance from the lead-out depends on the sessions already present: 11250 blocks after the
// first, 6750 after a later one. A lead-out of 5000 gives 16250 or 11750, and the first write
// address is 150 further on.
TEST(C1Information, NextSessionStartByDiscSessions) {
    for (BYTE sessions : {1, 2}) {
        Drive d;
        ScriptDisc(d, 0, 0, false, sessions, 5000);
        LONG next = 0;
        DWORD first = 0;
        ASSERT_EQ(c1::C1GetNextSessionStart(d.ctx.get(), &next), 0u);
        ASSERT_EQ(DrvC1GetFirstWriteAddress(d.ctx.get(), &first), 0u);
        EXPECT_EQ(next, sessions == 1 ? 16250 : 11750);
        EXPECT_EQ(first, sessions == 1 ? 16400u : 11900u);
    }
    // A lead-out near 2^31 sums with the offsets modulo 2^32, without signed overflow.
    for (BYTE sessions : {1, 2}) {
        Drive d;
        ScriptDisc(d, 0, 0, false, sessions, 0x7FFFFF00);
        LONG next = 0;
        DWORD first = 0;
        ASSERT_EQ(c1::C1GetNextSessionStart(d.ctx.get(), &next), 0u);
        ASSERT_EQ(DrvC1GetFirstWriteAddress(d.ctx.get(), &first), 0u);
        // 7FFFFF00h + 11250 is 80002AF2h, which reads as a negative LONG; the comparison is
        // therefore made on the unsigned value.
        EXPECT_EQ(static_cast<DWORD>(next), 0x7FFFFF00u + (sessions == 1 ? 11250u : 6750u));
        EXPECT_EQ(first, 0x7FFFFF00u + (sessions == 1 ? 11400u : 6900u));
    }
}

// Medium types with no status of their own, such as 4 and 90h, answer 99 and the call still
// succeeds. The caller's requestFlags must survive the filling of the record.
TEST(C1Information, MediumStatusByType) {
    const std::pair<BYTE, DWORD> cases[] = {{0, 2},    {1, 1},  {5, 3},    {0x81, 2},
                                            {0x85, 4}, {4, 99}, {0x90, 99}};
    for (auto [type, status] : cases) {
        Drive d;
        Blank(d);
        d.Reply(0x1A, {3, type, 0, 0});
        SffMediaInfo r = {};
        r.requestFlags = 3;
        EXPECT_EQ(DrvC1GetMediaInfo(d.ctx.get(), &r), 0u);
        EXPECT_EQ(r.status, status) << int(type);
        EXPECT_EQ(r.requestFlags, 3);
    }
}

// Entries are pairs of speed index and refusal flag; speeds 1, 2 and 8 have the indexes 0, 1 and
// 2. When an index is refused the next lower one is looked up from the start of the list, because
// the drive may list it earlier, as in the third case.
TEST(C1Information, MediaAdaptabilityRescansFromTheFirstEntry) {
    struct Case {
        DWORD requested;
        Bytes entries;
        DWORD answer;
    };
    const Case cases[] = {
        {8, {2, 1, 1, 0}, 2},        // index 2 refused, index 1 allowed
        {8, {2, 1, 1, 1, 0, 0}, 1},  // both refused, index 0 allowed
        {8, {1, 0, 2, 1}, 2},        // the allowed entry stands before the refused one
        {8, {2, 0}, 8},
        {2, {1, 0}, 2},
        {1, {0, 1}, 1},
    };
    for (const Case& c : cases) {
        Drive d;
        // The second byte gives the length of the list in bytes, two for each entry.
        Bytes list = {0, BYTE(c.entries.size())};
        list.insert(list.end(), c.entries.begin(), c.entries.end());
        d.Reply(0xEB, list);
        DWORD answer = 0;
        EXPECT_EQ(DrvC1MediaAdaptability(d.ctx.get(), c.requested, &answer), 0u);
        EXPECT_EQ(answer, c.answer) << c.requested << " " << c.entries.size();
    }
}

// The list is read twice, first to learn its length and then for the entries. The drive claims
// 0FA0h = 4000 bytes, more than either buffer, so the second request must be cut to the buffer
// size.
TEST(C1Information, PacketListReadWithinItsBuffer) {
    for (DWORD buffer : {2048u, 1024u}) {
        Drive d;
        Bytes reply(4096, 0);
        reply[0] = 0x0F;  // the drive reports a 4000-byte list
        reply[1] = 0xA0;
        // Slots are 10 bytes long after a 4-byte header, which puts the fourth at offset 34,
        // inside both buffers.
        reply[4 + 10 * 3] = 0x15;  // a packet entry in the fourth slot
        d.Reply(0xC4, reply);
        WORD answer = 0;
        EXPECT_EQ(c1::C1IsPacketWithBuffer(d.ctx.get(), &answer, buffer), 0u);
        EXPECT_EQ(answer, 1);
        const auto c4 = d.All(0xC4);
        ASSERT_EQ(c4.size(), 2u);
        EXPECT_EQ(DWORD(c4[1]->cdb[7]) << 8 | c4[1]->cdb[8], buffer);
    }
    Drive none;
    // A single entry with 14h in its first byte is not a packet entry, so the answer must change
    // from 9 to 0.
    none.Reply(0xC4, {0, 12, 0, 0, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    WORD answer = 9;
    EXPECT_EQ(DrvC1IsPacket(none.ctx.get(), &answer), 0u);
    EXPECT_EQ(answer, 0);
}

// The phases form a bracket: 0 sets 2340-byte blocks, 1 reads and copies the payload, 2 restores
// 2048. A 2340-byte block starts with the 4-byte header, so a payload begins at 4, or at 12 when
// the 8-byte subheader is skipped too.
TEST(C1Reading, RawReadTakesThePayloadAtItsOffset) {
    Drive d;
    d.handlers[0x08] = [](const BYTE*, BYTE* data, DWORD n, Fail*) {
        // Each byte encodes its position in the block divided by 4, plus the block number. Host
        // byte 0 of block 1 at offset 12 must thus be 12 / 4 + 1 = 4.
        for (DWORD i = 0; i < n; ++i) data[i] = BYTE(i % 2340 / 4 + i / 2340);
        return false;
    };
    struct Case {
        DWORD host, type, offset;
    };
    for (const Case c :
         {Case{2048, 17, 12}, Case{2048, 16, 4}, Case{2336, 17, 4}, Case{2048, 40, 12}}) {
        std::vector<BYTE> out(2 * c.host, 0);
        ASSERT_EQ(DrvC1ReadEx(d.ctx.get(), 0, 0, 2, out.data(), c.host, c.type), 0u);
        EXPECT_EQ(d.ctx->command.blockSize, 2340);
        ASSERT_EQ(DrvC1ReadEx(d.ctx.get(), 1, 100, 2, out.data(), c.host, c.type), 0u);
        // First and last payload bytes together catch a shift by even one byte, since one of the
        // two would then fall into a neighbouring group of four.
        for (DWORD b = 0; b < 2; ++b)
            for (DWORD i : {0u, 1u, c.host - 1})
                EXPECT_EQ(out[b * c.host + i], BYTE((c.offset + i) / 4 + b))
                    << c.host << " " << c.type;
        ASSERT_EQ(DrvC1ReadEx(d.ctx.get(), 2, 0, 0, nullptr, c.host, c.type), 0u);
        EXPECT_EQ(d.ctx->command.blockSize, 2048);
    }
    // More blocks than phase 0 announced are refused before anything is read.
    std::vector<BYTE> out(3 * 2352, 0);
    ASSERT_EQ(DrvC1ReadEx(d.ctx.get(), 0, 0, 2, out.data(), 2352, 16), 0u);
    d.t.log.clear();
    EXPECT_EQ(DrvC1ReadEx(d.ctx.get(), 1, 100, 3, out.data(), 2352, 16), 1001u);
    EXPECT_TRUE(d.t.log.empty());
    // The refusal leaves phase 0 in force: the announced count of 2 still works without a new
    // start.
    EXPECT_EQ(DrvC1ReadEx(d.ctx.get(), 1, 100, 2, out.data(), 2352, 16), 0u);
    ASSERT_EQ(DrvC1ReadEx(d.ctx.get(), 2, 0, 0, nullptr, 2352, 16), 0u);
}

// Phase 0 does more than set the 2352-byte blocks: it pauses, checks that the drive is ready and
// makes a trial read, which is repeated once here after the scripted failure.
TEST(C1Reading, CddaPhases) {
    Drive d;
    int reads = 0;
    d.handlers[0xD8] = [&reads](const BYTE*, BYTE*, DWORD, Fail* f) {
        if (reads++ > 0) return false;
        f->key = 3;
        f->asc = 0x11;
        return true;  // the first read fails once
    };
    std::vector<BYTE> out(2 * 2352);
    ASSERT_EQ(DrvC1ReadCDDA(d.ctx.get(), 0, 100, 2, out.data()), 0u);
    const auto cdbs = d.Cdbs();
    ASSERT_EQ(cdbs.size(), 4u);
    EXPECT_EQ(d.t.log[0].out, (Bytes{0, 0, 0, 8, 0x04, 0, 0, 0, 0, 0x00, 0x09, 0x30}));
    EXPECT_EQ(cdbs[1], (Bytes{0, 0, 0, 0, 0, 0}));  // Ready after the pause
    EXPECT_EQ(cdbs[2][0], 0xD8);
    // The retry repeats the same CDB, so address and count are unchanged.
    EXPECT_EQ(cdbs[3], cdbs[2]);
    EXPECT_EQ(NoSleep::sleeps, (std::vector<DWORD>{2000}));
    EXPECT_EQ(d.ctx->command.blockSize, 2352);
    d.t.log.clear();
    // With no blocks to read phase 1 sends nothing; the one logged command is the MODE SELECT of
    // phase 2, which restores density 0 and 000800h = 2048 bytes.
    ASSERT_EQ(DrvC1ReadCDDA(d.ctx.get(), 1, 0, 0, out.data()), 0u);
    ASSERT_EQ(DrvC1ReadCDDA(d.ctx.get(), 2, 0, 0, out.data()), 0u);
    ASSERT_EQ(d.t.log.size(), 1u);
    EXPECT_EQ(d.t.log[0].out, (Bytes{0, 0, 0, 8, 0, 0, 0, 0, 0, 0x00, 0x08, 0x00}));
    EXPECT_EQ(d.ctx->command.blockSize, 2048);
}

// The TOC header names track 3 as the last one, so its length follows from the bounds alone. Both
// ends count: 1999 - 1000 + 1 = 1000.
TEST(C1Reading, RealLengthOfTheLastTrackIsNotSearched) {
    Drive d;
    d.Reply(0x43, {0, 10, 1, 3});
    DWORD length = 0;
    EXPECT_EQ(DrvC1GetRealTrackLength(d.ctx.get(), 3, 1, 1000, 1999, &length), 0u);
    EXPECT_EQ(length, 1000u);
    EXPECT_TRUE(d.All(0x08).empty());
    EXPECT_TRUE(d.All(0x28).empty());
}

// Two ways to find the real end of a track that is not the last. Audio looks at the track number
// in the sub-code of each block; data tries which blocks can be read. Each result counts both
// ends.
TEST(C1Reading, RealLengthBySubcodeAndByReading) {
    // Audio: 2368-byte blocks, sub-code behind the audio; track 2 ends at 1250.
    Drive a;
    a.Reply(0x43, {0, 10, 1, 3});
    a.handlers[0x08] = [](const BYTE* cdb, BYTE* data, DWORD n, Fail*) {
        const DWORD address = DWORD(cdb[1] & 0x1F) << 16 | DWORD(cdb[2]) << 8 | cdb[3];
        for (DWORD i = 0; i < n / 2368; ++i) {
            // The sub-code occupies the 16 bytes behind the 2352 audio bytes. Byte 2 is the track
            // number, which changes to 3 after 1250, so the length is 1250 - 1000 + 1 = 251.
            BYTE* sub = data + i * 2368 + 2352;
            sub[2] = address + i <= 1250 ? 0x02 : 0x03;
            sub[3] = 1;
        }
        return false;
    };
    DWORD length = 0;
    ASSERT_EQ(DrvC1GetRealTrackLength(a.ctx.get(), 2, 15, 1000, 1299, &length), 0u);
    EXPECT_EQ(length, 251u);
    const auto selects = a.All(0x15);
    ASSERT_GE(selects.size(), 2u);
    EXPECT_EQ(selects[1]->out, (Bytes{0, 0, 0, 8, 0x04, 0, 0, 0, 0, 0x00, 0x09, 0x40}));
    EXPECT_EQ(a.All(0x08).size(), 8u);  // 80 blocks in runs of 10
    EXPECT_EQ(a.ctx->command.blockSize, 2048);

    // Data: the last block READ(10) reads at 2340 bytes.
    Drive d;
    d.Reply(0x43, {0, 10, 1, 3});
    d.handlers[0x28] = [](const BYTE* cdb, BYTE*, DWORD, Fail* f) {
        const DWORD address = plat::GetBe32(cdb + 2), count = DWORD(cdb[7]) << 8 | cdb[8];
        // A run succeeds only if its last block is at or below 1200. The search must therefore
        // narrow a failed run down to reach 1200 - 1000 + 1 = 201.
        if (address + count - 1 <= 1200) return false;
        f->key = 3;
        f->asc = 0x11;
        return true;
    };
    length = 0;
    ASSERT_EQ(DrvC1GetRealTrackLength(d.ctx.get(), 2, 1, 1000, 1299, &length), 0u);
    EXPECT_EQ(length, 201u);
    EXPECT_EQ(d.All(0x15)[1]->out[11], 0x24);  // 2340 = 000924h
}

// The two sets use the same page and differ in code 32: DrvC2SetSpeed maps it to 4, DrvC1bSetSpeed
// to FFh, the value that 255 gives in both.
TEST(C1Settings, SpeedCodesOfEachSet) {
    struct Case {
        DWORD (*op)(DrvSffContext*, DWORD);
        BYTE page, at;
        std::vector<std::pair<DWORD, BYTE>> codes;
    };
    const Case cases[] = {
        {DrvC2SetSpeed, 0x31, 14, {{1, 0}, {2, 1}, {8, 2}, {32, 4}, {255, 0xFF}}},
        {DrvC1bSetSpeed, 0x31, 14, {{1, 0}, {2, 1}, {8, 2}, {32, 0xFF}, {255, 0xFF}}},
    };
    for (const Case& c : cases)
        for (auto [code, value] : c.codes) {
            Drive d;
            ASSERT_EQ(c.op(d.ctx.get(), code), 0u);
            // The page is checked in the MODE SENSE as well as in the data sent back, where byte
            // 14 is the third byte of the page.
            EXPECT_EQ(d.t.log.at(0).cdb[2], c.page);
            EXPECT_EQ(d.All(0x15).at(0)->out[c.at], value) << code;
            EXPECT_EQ(d.All(0x15).at(0)->out[12], c.page);
        }
}

// ---- CD-R50S
// -------------------------------------------------------------------------------------------

TEST(C1bTrackAtOnce, LayoutPerTrackKeptPerDrive) {
    // Two drives served by the same loaded driver: a blank disc and a disc with one session.
    Drive a("TEAC", "CD-R50S"), b("TEAC", "CD-R50S");
    Blank(a);
    // One session with its lead-out at 1000 places the next session at 1000 + 11250 = 12250, so
    // the two drives need different layouts.
    ScriptDisc(b, 0, 0, false, 1, 1000);
    for (Drive* d : {&a, &b}) {
        d->Tracks({Track(1, 2048, 10, 150), Track(1, 2048, 10, 150)});
        DrvC1Init(d->ctx.get());
        ASSERT_EQ(DrvC1bStartSession(d->ctx.get()), 0u);
        EXPECT_TRUE(d->All(0xB3).empty());  // nothing announced at the start
    }
    a.t.log.clear();
    ASSERT_EQ(DrvC1bWriteNewTrack(a.ctx.get()), 0u);
    // Only the first track is announced, although two are set up: pre-gap at -150, then 10 blocks
    // plus 2 run-out blocks at 0.
    const std::vector<Bytes> layout = {kE4, B3(-150, 150), C2(4), B3(0, 12), C2(4)};
    const auto sentA = a.Cdbs();
    ASSERT_GE(sentA.size(), 5u);
    EXPECT_EQ(std::vector<Bytes>(sentA.begin(), sentA.begin() + 5), layout);
    // Drive B starts its track between the two tracks of drive A. Were the position shared between
    // drives, the second track of A would not begin at 12.
    b.t.log.clear();
    ASSERT_EQ(DrvC1bWriteNewTrack(b.ctx.get()), 0u);
    EXPECT_EQ(b.Cdbs()[1], B3(12250, 150));
    std::vector<BYTE> data(10 * 2048);
    ASSERT_EQ(DrvC2WriteContinue(a.ctx.get(), 10, data.data()), 0u);
    ASSERT_EQ(DrvC2EndTrack(a.ctx.get()), 0u);
    a.t.log.clear();
    ASSERT_EQ(DrvC1bWriteNewTrack(a.ctx.get()), 0u);
    EXPECT_EQ(a.Cdbs()[1], B3(12, 150));  // the second track follows the first on drive A
}

TEST(C1bTrackAtOnce, EndSessionReloadsTheDisc) {
    Drive d("TEAC", "CD-R50S");
    Blank(d);
    d.Tracks({Track(0, 2352, 10, 150)});
    // State, first track and session start are set by hand, so the closing can run without the
    // calls that normally lead up to it.
    d.ctx->writeState = 6;
    c1::St(d.ctx.get()).firstTrack = 1;
    c1::St(d.ctx.get()).sessionStart = -150;
    int polls = 0;
    // The drive reports not ready, key 2 with ASC 04h, to three polls and is ready on the fourth;
    // the four TEST UNIT READY commands at the end of the list match this.
    d.handlers[0x00] = [&polls](const BYTE*, BYTE*, DWORD, Fail* f) {
        if (++polls > 3) return false;
        f->key = 2;
        f->asc = 0x04;
        return true;
    };
    ASSERT_EQ(DrvC1bEndSession(d.ctx.get()), 0u);
    const auto cdbs = d.Cdbs();
    // Order of the reload: release the medium lock, eject, load, then poll until the drive is
    // ready. The commands before this tail are left unchecked.
    const std::vector<Bytes> tail = {Cdb({0x1E, 0, 0, 0, 0, 0}), Cdb({0x1B, 0, 0, 0, 2, 0}),
                                     Cdb({0x1B, 0, 0, 0, 3, 0}), Cdb({0, 0, 0, 0, 0, 0}),
                                     Cdb({0, 0, 0, 0, 0, 0}),    Cdb({0, 0, 0, 0, 0, 0}),
                                     Cdb({0, 0, 0, 0, 0, 0})};
    ASSERT_GE(cdbs.size(), tail.size());
    EXPECT_EQ(std::vector<Bytes>(cdbs.end() - long(tail.size()), cdbs.end()), tail);
    EXPECT_EQ(NoSleep::sleeps, (std::vector<DWORD>{500, 500, 1000}));
}

// The CD-R50S turns a failed disc check into its own error, 7120 for CDh, 7121 for CEh and 7122
// for 20h, and does not start the session. The same failures leave DrvC2StartSession successful.
TEST(C1bTrackAtOnce, DiscCheckRefusalsStopTheStart) {
    const std::pair<BYTE, DWORD> cases[] = {{0xCD, 7120}, {0xCE, 7121}, {0x20, 7122}};
    for (auto [asc, code] : cases) {
        Drive d("TEAC", "CD-R50S");
        Blank(d);
        d.Tracks({Track(1, 2048, 10, 150)});
        d.FailWith(0xEC, 5, asc);
        DrvC1Init(d.ctx.get());
        EXPECT_EQ(DrvC1bStartSession(d.ctx.get()), code);
        // The CD-R55S goes on with its layout.
        Drive e;
        Blank(e);
        e.Tracks({Track(1, 2048, 10, 150)});
        e.FailWith(0xEC, 5, asc);
        DrvC1Init(e.ctx.get());
        EXPECT_EQ(DrvC2StartSession(e.ctx.get()), 0u);
    }
}

}  // namespace

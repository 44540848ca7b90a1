// Tests of the emulated recorder: each drives the model through command blocks only, as a
// drive driver would, and checks the answers against MMC and outside tools.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/byteorder.h"
#include "platform/scsi/sense.h"
#include "testing/recorder/recorder.h"
#include "testing/recorder/setup.h"
#include "testing/recorder/tests/host.h"

using namespace emurec;
using plat::scsi::DataDirection;
namespace fs = std::filesystem;

using namespace rectest;


// Two sessions written track at once on a CD-R: TOC, session information and the next
// writable address after each session.
TEST(Recorder, CdRTwoSessionsTrackAtOnce) {
    Drive drive;
    drive.LoadBlank(MediumKind::CdR);
    Host h{drive};
    h.SetWriteParams(1, 8, 4, 3);  // TAO, Mode 1, data track, next session allowed
    EXPECT_EQ(h.Toc(0).Sense(), "5/24/00") << "a blank CD-R has no TOC";

    // Track FFh stands for the track that would be written next. On a blank disc that is track 1,
    // with its next writable address at 0 and the whole disc free.
    Answer ti = h.TrackInfo(0xFF);
    ASSERT_TRUE(ti.Good());
    EXPECT_EQ(ti.data[2], 1);
    EXPECT_TRUE(ti.data[6] & 0x40) << "blank";
    EXPECT_EQ(plat::GetBe32(&ti.data[12]), 0u);
    EXPECT_EQ(plat::GetBe32(&ti.data[16]), 359849u) << "free blocks of an 80-minute disc";
    ASSERT_TRUE(h.Write10(0, 300, Pattern(0, 300, 2048)).Good());
    // Under track at once the flush ends the track, which adds the 2 run-out blocks. The explicit
    // track close that follows therefore finds nothing left to do, and the lead-out later appears
    // at 300 + 2 = 302.
    ASSERT_TRUE(h.Sync().Good());
    ASSERT_TRUE(h.Close(1, 1).Good()) << "closing an already ended track is harmless";
    // The multi-session field in force at the moment of closing decides what happens to the disc.
    // It is 3 here, so a second session stays possible.
    ASSERT_TRUE(h.Close(2).Good());

    // After session 1: one track, lead-out after the 2 run-out blocks.
    Answer toc = h.Toc(0);
    // The answer is a 4-byte header followed by 8-byte descriptors. Track 1 sits at offset 4
    // (control at 5, address at 8) and the lead-out, numbered AAh, at offset 12 with its address
    // at 16.
    ASSERT_TRUE(toc.Good());
    EXPECT_EQ(toc.data[2], 1);
    EXPECT_EQ(toc.data[3], 1);
    EXPECT_EQ(toc.data[5], 0x14);
    EXPECT_EQ(plat::GetBe32(&toc.data[8]), 0u);
    EXPECT_EQ(toc.data[14], 0xAA);
    EXPECT_EQ(plat::GetBe32(&toc.data[16]), 302u);
    // Format 1 describes sessions: byte 3 is the last complete session, byte 6 the first track in
    // it and bytes 8 to 11 that track's start.
    Answer s1 = h.Toc(1);
    EXPECT_EQ(s1.data[3], 1) << "last complete session";
    EXPECT_EQ(s1.data[6], 1);
    EXPECT_EQ(plat::GetBe32(&s1.data[8]), 0u);
    // Between two sessions lie the first lead-out (6750 blocks), the new lead-in (4500) and the
    // pre-gap (150), so session 2 starts at 302 + 11400 = 11702.
    const uint32_t next = 302 + 6750 + 4500 + 150;
    ti = h.TrackInfo(0xFF);
    ASSERT_TRUE(ti.Good());
    EXPECT_EQ(ti.data[2], 2);
    EXPECT_EQ(ti.data[3], 2) << "session 2";
    EXPECT_EQ(plat::GetBe32(&ti.data[8]), next);
    EXPECT_EQ(plat::GetBe32(&ti.data[12]), next);
    Answer di = h.DiscInfo();
    // Byte 2 packs two states: bits 0-1 for the disc and bits 2-3 for the last session. The
    // session count in byte 4 includes the empty session that is now open, hence 2.
    EXPECT_EQ(di.data[2] & 3, 1) << "appendable";
    EXPECT_EQ((di.data[2] >> 2) & 3, 0) << "last session empty";
    EXPECT_EQ(di.data[4], 2);
    // The next lead-in starts right after session 1's lead-out, as MSF.
    const uint32_t leadIn = 302 + 6750 + 150;
    // Here the 150 is the offset of absolute time, not a pre-gap. 302 + 6750 + 150 = 7202 frames,
    // which is 01:36:02.
    EXPECT_EQ(di.data[17], leadIn / 4500);
    EXPECT_EQ(di.data[18], leadIn / 75 % 60);
    EXPECT_EQ(di.data[19], leadIn % 75);

    // Writing where session 1 ended is refused; the next writable address is taken.
    EXPECT_EQ(h.Write10(302, 1, Pattern(302, 1, 2048)).Sense(), "5/21/02");
    ASSERT_TRUE(h.Write10(next, 100, Pattern(next, 100, 2048)).Good());
    ASSERT_TRUE(h.Sync().Good());
    // Must come before the close: with the multi-session field at 0, closing session 2 completes
    // the disc instead of opening a third session.
    h.SetWriteParams(1, 8, 4, 0);  // last session
    ASSERT_TRUE(h.Close(2).Good());

    toc = h.Toc(0, true);
    // Three descriptors now: track 1 at offset 4, track 2 at 12 and the lead-out at 20. An MSF
    // address keeps its first byte reserved, so the minutes of track 2 are at 17. 11702 + 150 =
    // 11852 frames is 02:38:02.
    ASSERT_TRUE(toc.Good());
    EXPECT_EQ(toc.data[3], 2);
    EXPECT_EQ(toc.data[14], 2);
    EXPECT_EQ(toc.data[17], (next + 150) / 4500);  // MSF of track 2
    EXPECT_EQ(toc.data[18], (next + 150) / 75 % 60);
    EXPECT_EQ(toc.data[19], (next + 150) % 75);
    toc = h.Toc(0);
    // The 100 written blocks plus 2 run-out blocks: 11702 + 102 = 11804.
    EXPECT_EQ(plat::GetBe32(&toc.data[24]), next + 102) << "lead-out of session 2";
    s1 = h.Toc(1);
    EXPECT_EQ(s1.data[3], 2);
    EXPECT_EQ(s1.data[6], 2);
    EXPECT_EQ(plat::GetBe32(&s1.data[8]), next);
    Answer full = h.Toc(2);
    ASSERT_TRUE(full.Good());
    // In the full TOC the two header bytes count sessions, not tracks as in format 0.
    EXPECT_EQ(full.data[3], 2) << "full TOC: last session";
    EXPECT_EQ(h.DiscInfo().data[2] & 3, 2) << "complete";
    // A complete disc has no track left to write, so asking for FFh is now an error where it
    // succeeded before.
    EXPECT_EQ(h.TrackInfo(0xFF).Sense(), "5/24/00");

    // Both sessions read back; the gap between them does not.
    Answer r = h.Read10(next + 99, 1);
    ASSERT_TRUE(r.Good());
    EXPECT_EQ(plat::GetBe32(&r.data[0]), next + 99);
    // Block 5000 lies between the lead-out at 302 and session 2 at 11702.
    EXPECT_EQ(h.Read10(5000, 1).Sense(), "5/21/00");
    // READ CD gives the whole sector: sync, header with the absolute time, user data.
    Answer raw = h.In({0xBE, 0, 0, 0, 0, 5, 0, 0, 1, 0xF8, 0x02, 0}, 2352 + 16);
    // The request is for block 5 with every sector field (F8h) and the 16-byte formatted Q
    // sub-channel (02h), so each block takes 2352 + 16 bytes.
    ASSERT_TRUE(raw.Good());
    ASSERT_EQ(raw.data.size(), 2352u + 16);
    EXPECT_EQ(raw.data[1], 0xFF);
    EXPECT_EQ(raw.data[14], 0x05) << "frame 5 + 150 = 00:02:05";
    EXPECT_EQ(raw.data[15], 1) << "Mode 1";
    // The 2048 user bytes start after 12 bytes of sync and a 4-byte header, so the block's own
    // address from Pattern is found at offset 16.
    EXPECT_EQ(plat::GetBe32(&raw.data[16]), 5u);
    EXPECT_EQ(raw.data[2352], 0x41) << "Q: data track, ADR 1";
}

// Long operations report progress through REQUEST SENSE and end with the medium changed.
TEST(Recorder, BlankAndFormatReportProgress) {
    Drive drive;
    Host h{drive};
    // REQUEST SENSE ends with GOOD status and carries the sense as data, so the fields are picked
    // from the data: key in byte 2, ASC and ASCQ in 12 and 13, progress in 16 and 17. A key of 0
    // means the operation has ended. The limit of 100 polls keeps a stuck operation from hanging
    // the test.
    auto pollUntilDone = [&](const char* sense, std::vector<uint16_t>& seen) {
        for (int i = 0; i < 100; ++i) {
            Answer a = h.RequestSense();
            EXPECT_TRUE(a.Good());
            if (a.data[2] == 0) return true;
            EXPECT_EQ((a.data[2] & 0x0F), 2);
            char got[16];
            std::snprintf(got, sizeof got, "%X/%02X/%02X", a.data[2] & 0x0F, a.data[12], a.data[13]);
            EXPECT_STREQ(got, sense);
            EXPECT_TRUE(a.data[15] & 0x80) << "progress indication valid";
            seen.push_back(plat::GetBe16(&a.data[16]));
        }
        return false;
    };

    // The disc is written and completed first, so that the return to status 0 after the blank is a
    // real change.
    drive.LoadBlank(MediumKind::CdRw);
    h.SetWriteParams(1, 8, 4, 0);
    ASSERT_TRUE(h.Write10(0, 10, Pattern(0, 10, 2048)).Good());
    ASSERT_TRUE(h.Sync().Good());
    ASSERT_TRUE(h.Close(2).Good());
    ASSERT_EQ(h.DiscInfo().data[2] & 3, 2);
    ASSERT_TRUE(h.None({0xA1, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Good());  // BLANK full, immediate
    // The blank runs on after its command has returned, so the next TEST UNIT READY is refused
    // with the operation's sense and its progress. That value opens the list the later polls are
    // compared with.
    Answer tur = h.Tur();
    EXPECT_EQ(tur.Sense(), "2/04/07");
    EXPECT_TRUE(tur.sksv);
    std::vector<uint16_t> seen = {tur.progress};
    ASSERT_TRUE(pollUntilDone("2/04/07", seen));
    // One value is from TEST UNIT READY, so at least one poll must also have found the blank still
    // running.
    ASSERT_GE(seen.size(), 2u);
    // The first REQUEST SENSE repeats the TEST UNIT READY's sense; later polls move on.
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
    // Neighbouring values may be equal because of the repeated first one; this check makes sure
    // that progress was made overall.
    EXPECT_GT(seen.back(), seen.front());
    Answer di = h.DiscInfo();
    EXPECT_EQ(di.data[2] & 3, 0) << "blank again";
    EXPECT_TRUE(di.data[2] & 0x10) << "erasable";

    drive.LoadBlank(MediumKind::DvdPlusRw);
    // After the 4-byte list header comes the current/maximum descriptor: the block count in bytes
    // 4 to 7 and the state in the low two bits of byte 8.
    Answer fc = h.In({0x23, 0, 0, 0, 0, 0, 0, 0, 252, 0}, 252);
    ASSERT_TRUE(fc.Good());
    EXPECT_EQ(fc.data[8] & 3, 1) << "unformatted";
    // A 4-byte header and one 8-byte format descriptor. The descriptor length goes into byte 3,
    // the block count into 4 to 7, and the format type into the upper six bits of byte 8, so type
    // 26h is stored as 98h.
    std::vector<uint8_t> params(12, 0);
    params[1] = 0x02;  // immediate
    params[3] = 8;
    plat::PutBe32(&params[4], 0xFFFFFFFF);
    params[8] = 0x26 << 2;
    ASSERT_TRUE(h.Out({0x04, 0x11, 0, 0, 0, 0}, params).Good());
    EXPECT_EQ(h.Read10(0, 1).Sense(), "2/04/04") << "format in progress";
    seen.clear();
    ASSERT_TRUE(pollUntilDone("2/04/04", seen));
    ASSERT_FALSE(seen.empty());
    // Strictly rising this time: the refused READ(10) is not put in the list, so it holds only
    // values from REQUEST SENSE, each of which moved the format on.
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
    fc = h.In({0x23, 0, 0, 0, 0, 0, 0, 0, 252, 0}, 252);
    EXPECT_EQ(fc.data[8] & 3, 2) << "formatted";
    // The request named FFFFFFFFh blocks; what the drive reports afterwards is its own full size
    // for the medium.
    EXPECT_EQ(plat::GetBe32(&fc.data[4]), 2295104u);
    EXPECT_EQ(h.DiscInfo().data[7] & 3, 3) << "background format complete";
    // A formatted DVD+RW is overwritten in place, anywhere, and stays sparse.
    ASSERT_TRUE(h.Write10(2000000, 1, Pattern(2000000, 1, 2048)).Good());
    ASSERT_TRUE(h.Write10(16, 2, Pattern(16, 2, 2048)).Good());
    ASSERT_TRUE(h.Write10(16, 1, Pattern(99, 1, 2048)).Good());
    EXPECT_EQ(plat::GetBe32(&h.Read10(16, 1).data[0]), 99u);
    // Blocks 16, 17 and 2000000 are stored. Writing 16 a second time replaces its data without
    // adding an entry, and the wide gap costs nothing.
    EXPECT_EQ(drive.Store().Count(), 3u);
    EXPECT_LE(drive.Store().PayloadBytes(), 3u * 2048);
}

// A DVD+R DL layer break set through SEND DISC STRUCTURE is what READ DISC STRUCTURE
// reports, and it cannot move once recording has begun.
TEST(Recorder, DvdPlusRDlLayerBreak) {
    Drive drive;
    drive.LoadBlank(MediumKind::DvdPlusRDl);
    Host h{drive};
    // Format 20h of READ DISC STRUCTURE: a 4-byte header and 8 bytes of data, where the top bit of
    // byte 4 says whether the boundary has been fixed and bytes 8 to 11 hold the layer 0 size.
    auto readLayer = [&]() { return h.In({0xAD, 0, 0, 0, 0, 0, 0, 0x20, 0, 12, 0, 0}, 12); };
    // Sends the same 12-byte layout back. The length field is 10 because it does not count its own
    // two bytes.
    auto sendLayer = [&](uint32_t l0) {
        std::vector<uint8_t> p(12, 0);
        p[1] = 10;
        plat::PutBe32(&p[8], l0);
        return h.Out({0xBF, 0, 0, 0, 0, 0, 0, 0x20, 0, 12, 0, 0}, p);
    };
    Answer before = readLayer();
    ASSERT_TRUE(before.Good());
    EXPECT_EQ(before.data[4] & 0x80, 0) << "boundary still open";
    const uint32_t l0 = 1000000;
    // 1000000 is 16 * 62500, so one more block breaks the 16-block alignment.
    EXPECT_EQ(sendLayer(l0 + 1).Sense(), "5/26/00") << "not on an ECC block";
    // 4173824 is itself a multiple of 16, so only its size can be the reason for this refusal.
    EXPECT_EQ(sendLayer(4173824).Sense(), "5/26/00") << "beyond layer 0";
    ASSERT_TRUE(sendLayer(l0).Good());
    Answer after = readLayer();
    ASSERT_TRUE(after.Good());
    EXPECT_EQ(plat::GetBe16(&after.data[0]), 10);
    EXPECT_TRUE(after.data[4] & 0x80);
    EXPECT_EQ(plat::GetBe32(&after.data[8]), l0);
    // The allocation length 0804h is 2052: a 4-byte header and the 2048-byte descriptor.
    Answer phys = h.In({0xAD, 0, 0, 0, 0, 0, 0, 0x00, 0x08, 0x04, 0, 0}, 2052);
    ASSERT_TRUE(phys.Good());
    EXPECT_EQ(phys.data[4] >> 4, 0x0E) << "DVD+R DL book type";
    EXPECT_EQ((phys.data[6] >> 5) & 3, 1) << "two layers";
    // The data area starts at physical sector 30000h, and the field names the last sector of layer
    // 0, not the one after it: 196608 + 1000000 - 1 = 1196607.
    EXPECT_EQ(plat::GetBe32(&phys.data[16]), 0x030000u + l0 - 1) << "end of layer 0";
    EXPECT_EQ(h.In({0xAD, 0, 0, 0, 0, 0, 0, 0x11, 1, 4, 0, 0}, 260).data[4] >> 4, 0x0E) << "ADIP";
    ASSERT_TRUE(h.Write10(0, 16, Pattern(0, 16, 2048)).Good());
    // l0 + 16 is aligned and inside the layer, so it would be accepted on an empty disc; the
    // recorded blocks alone make it fail.
    EXPECT_EQ(sendLayer(l0 + 16).Sense(), "5/2C/00") << "too late once recorded";
    EXPECT_EQ(plat::GetBe32(&readLayer().data[8]), l0);
}

// Bad input gets the sense real drives give, and nothing already stored changes.
TEST(Recorder, BadInputTable) {
    // One row of the table. The preparation may be empty; it brings the disc into the state the
    // command needs, and its own effects are not counted as changes by the command under test.
    struct Case {
        const char* name;
        MediumKind medium;
        std::function<void(Host&)> prepare;
        std::function<Answer(Host&)> command;
        const char* sense;
    };
    // Leaves a completed DVD-R with blocks 0 to 31 recorded. The answers are not looked at here,
    // so a failure would show up only in the cases that use it.
    auto closedDvd = [](Host& h) {
        h.Write10(0, 32, Pattern(0, 32, 2048));
        h.Close(1, 1);
        h.Close(2);
    };
    // Write type 2 with data block type 0, whose blocks are 2352 bytes long; the cue sheet cases
    // and the write without a sheet depend on it.
    auto sao = [](Host& h) { h.SetWriteParams(2, 0, 0, 0); };
    const std::vector<Case> cases = {
        {"unknown command", MediumKind::DvdR, nullptr,
         [](Host& h) { return h.None({0xD5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }, "5/20/00"},
        {"command block shorter than its group", MediumKind::DvdR, nullptr,
         [](Host& h) { return h.In({0x28, 0, 0, 0, 0, 0}, 2048); }, "5/24/00"},
        {"cue sheet not in 8-byte entries", MediumKind::CdR, sao,
         [](Host& h) { return SendCue(h, std::vector<uint8_t>(12, 0)); }, "5/26/00"},
        {"cue sheet without lead-out", MediumKind::CdR, sao,
         [](Host& h) {
             // A lead-in and track 1, but no AAh entry, so the end of track 1 is unknown.
             return SendCue(h, CueBytes({Cue(1, 0, 0, 1, -150), Cue(1, 1, 1, 0, 0)}));
         }, "5/26/00"},
        {"cue sheet with unknown data form", MediumKind::CdR, sao,
         [](Host& h) {
             // Complete and in order apart from the data form 3Fh of track 1.
             return SendCue(h, CueBytes({Cue(1, 0, 0, 1, -150), Cue(1, 1, 1, 0x3F, 0), Cue(1, 0xAA, 1, 1, 900)}));
         }, "5/26/00"},
        {"cue sheet with tracks out of order", MediumKind::CdR, sao,
         [](Host& h) {
             // Track 3 follows track 1; the missing track 2 is the only thing wrong.
             return SendCue(h, CueBytes({Cue(1, 0, 0, 1, -150), Cue(1, 1, 1, 0, 0), Cue(1, 3, 1, 0, 300),
                                         Cue(1, 0xAA, 1, 1, 900)}));
         }, "5/26/00"},
        {"cue sheet longer than the data sent", MediumKind::CdR, sao,
         [](Host& h) { return SendCue(h, CueBytes({Cue(1, 0, 0, 1, -150)}), 64); }, "5/1A/00"},
        {"session-at-once write without a cue sheet", MediumKind::CdR, sao,
         [](Host& h) { return h.Write10(-150, 1, std::vector<uint8_t>(2352)); }, "5/2C/00"},
        {"read beyond the medium", MediumKind::DvdR, closedDvd,
         [](Host& h) { return h.Read10(2298496, 1); }, "5/21/00"},
        {"read past the recorded area", MediumKind::DvdR, closedDvd,
         [](Host& h) { return h.Read10(32, 1); }, "5/21/00"},
        {"write beyond the medium", MediumKind::DvdR, nullptr,
         [](Host& h) { return h.Write10(2298490, 16, std::vector<uint8_t>(16 * 2048)); }, "5/21/00"},
        {"write away from the next writable address", MediumKind::DvdR, nullptr,
         [](Host& h) { return h.Write10(32, 1, std::vector<uint8_t>(2048)); }, "5/21/02"},
        {"write to a closed disc", MediumKind::DvdR, closedDvd,
         [](Host& h) { return h.Write10(48, 1, std::vector<uint8_t>(2048)); }, "5/21/02"},
        {"write with less data than blocks", MediumKind::DvdR, nullptr,
         [](Host& h) { return h.Write10(0, 2, std::vector<uint8_t>(2048)); }, "5/24/00"},
        {"write whose length does not fit 32 bits", MediumKind::BdR, nullptr,
         [](Host& h) {
             // The count 00200001h is 2097153 blocks, or 4294969344 bytes. Cut to 32 bits that is
             // 2048, which the 4096 bytes sent would cover, so a length computed in 32 bits would
             // let this command through.
             return h.Out({0xAA, 0, 0, 0, 0, 0, 0x00, 0x20, 0x00, 0x01, 0, 0}, std::vector<uint8_t>(4096));
         }, "5/24/00"},
        {"write to a pressed disc", MediumKind::DvdRom, nullptr,
         [](Host& h) { return h.Write10(0, 1, std::vector<uint8_t>(2048)); }, "5/30/05"},
        {"format a DVD-R", MediumKind::DvdR, nullptr,
         [](Host& h) { return h.None({0x04, 0, 0, 0, 0, 0}); }, "5/30/06"},
        {"blank a CD-R", MediumKind::CdR, nullptr,
         [](Host& h) { return h.None({0xA1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }, "5/30/05"},
        {"mode select longer than the data sent", MediumKind::DvdR, nullptr,
         [](Host& h) { return h.Out({0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0}, std::vector<uint8_t>(20)); }, "5/1A/00"},
        {"mode select of an unknown page", MediumKind::DvdR, nullptr,
         [](Host& h) {
             // An 8-byte header and a well-formed page of 2 bytes, with lengths that agree. The
             // page code 29h alone is at fault.
             std::vector<uint8_t> p(12, 0);
             p[8] = 0x29;
             p[9] = 2;
             return h.Out({0x55, 0x10, 0, 0, 0, 0, 0, 0, 12, 0}, p);
         }, "5/26/00"},
        {"mode sense of an unknown page", MediumKind::DvdR, nullptr,
         [](Host& h) { return h.In({0x5A, 0, 0x29, 0, 0, 0, 0, 0, 64, 0}, 64); }, "5/24/00"},
        {"configuration request type 3", MediumKind::DvdR, nullptr,
         [](Host& h) { return h.In({0x46, 0x03, 0, 0, 0, 0, 0, 0, 64, 0}, 64); }, "5/24/00"},
        {"track information of a track that is not there", MediumKind::DvdR, nullptr,
         [](Host& h) { return h.TrackInfo(7); }, "5/24/00"},
        {"layer boundary of a single-layer disc", MediumKind::DvdR, nullptr,
         [](Host& h) { return h.In({0xAD, 0, 0, 0, 0, 0, 0, 0x20, 0, 12, 0, 0}, 12); }, "5/24/00"},
        {"empty tray", MediumKind::None, nullptr, [](Host& h) { return h.Tur(); }, "2/3A/00"},
        {"open tray", MediumKind::DvdR, [](Host& h) { h.None({0x1B, 0, 0, 0, 0x02, 0}); },
         [](Host& h) { return h.Read10(0, 1); }, "2/3A/02"},
        {"eject while removal is prevented", MediumKind::DvdR,
         [](Host& h) { h.None({0x1E, 0, 0, 0, 0x01, 0}); },
         [](Host& h) { return h.None({0x1B, 0, 0, 0, 0x02, 0}); }, "5/53/02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new drive for each case, so that no medium, sense or prevented removal carries over to
        // the next.
        Drive drive;
        drive.LoadBlank(c.medium);
        Host h{drive};
        if (c.prepare) c.prepare(h);
        // Counted after the preparation, because the blocks and tracks it recorded belong to the
        // starting state.
        const size_t before = drive.Store().Count();
        const auto tracks = drive.GetMedium().tracks.size();
        Answer a = c.command(h);
        EXPECT_EQ(a.status, 2);
        EXPECT_EQ(a.Sense(), c.sense);
        EXPECT_EQ(drive.Store().Count(), before) << "nothing stored by a refused command";
        EXPECT_EQ(drive.GetMedium().tracks.size(), tracks);
        // REQUEST SENSE after the failure gives the same sense once.
        Answer rs = h.RequestSense();
        // REQUEST SENSE delivers the sense as data: the key is in byte 2 and the ASC in byte 12.
        EXPECT_EQ(rs.data[2] & 0x0F, a.key);
        EXPECT_EQ(rs.data[12], a.asc);
    }
}

// Answers never run past the host's buffer or the allocation length.
TEST(Recorder, AnswersStayInsideBufferAndAllocation) {
    Drive drive;
    drive.LoadBlank(MediumKind::DvdR);
    Host h{drive};
    // The request is built by hand because Host::Run always announces the full size of its buffer.
    // Here the buffer is larger than the length given to the drive, and the bytes beyond it are
    // filled with CCh to reveal an overrun.
    std::vector<uint8_t> buf(64, 0xCC);
    plat::scsi::Request r;
    const uint8_t cdb[10] = {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0};  // asks for 34 bytes
    std::memcpy(r.cdb, cdb, 10);
    r.cdbLength = 10;
    r.direction = DataDirection::In;
    r.data = buf.data();
    // The smaller limit must win: 34 bytes are allowed by the command block, 8 by the buffer.
    r.dataLength = 8;  // but the buffer holds 8
    plat::scsi::Result res;
    ASSERT_TRUE(drive.Execute(r, res));
    EXPECT_EQ(res.targetStatus, 0);
    EXPECT_EQ(res.transferred, 8u);
    for (size_t i = 8; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xCC) << i;
    // The opposite case: the buffer has room for 64 bytes but the command block allows 8. The
    // current profile is still there, as it lies in bytes 6 and 7 of the header.
    Answer small = h.In({0x46, 0, 0, 0, 0, 0, 0, 0, 8, 0}, 64);  // allocation 8
    EXPECT_EQ(small.transferred, 8u);
    EXPECT_EQ(plat::GetBe16(&small.data[6]), 0x0011) << "current profile DVD-R";
    Answer inq = h.In({0x12, 0, 0, 0, 36, 0}, 96);
    EXPECT_EQ(inq.transferred, 36u);
}

// Profiles and features follow the loaded medium and the drive's profile.
TEST(Recorder, ConfigurationFollowsMediumAndProfile) {
    DriveProfile p;  // a DVD-ROM/CD-RW combination drive
    // CD-RW appears only among the written media and BD-R in neither list. The first still loads
    // as a usable medium further down, while the second is refused.
    p.reads = {MediumKind::CdRom, MediumKind::DvdRom, MediumKind::DvdR, MediumKind::DvdPlusR};
    p.writes = {MediumKind::CdR, MediumKind::CdRw};
    p.vendor = "EMU";
    p.product = "COMBO";
    Drive drive(p);
    Host h{drive};
    // Request type 2 in byte 1 limits the answer to the one feature named, behind the 8-byte
    // header.
    auto feature = [&](uint16_t code) {
        return h.In({0x46, 0x02, (uint8_t)(code >> 8), (uint8_t)code, 0, 0, 0, 0x04, 0x00, 0}, 1024);
    };
    Answer none = h.In({0x46, 0, 0, 0, 0, 0, 0, 0x10, 0, 0}, 4096);
    ASSERT_TRUE(none.Good());
    EXPECT_EQ(plat::GetBe16(&none.data[6]), 0) << "no medium, no current profile";
    EXPECT_EQ(plat::GetBe16(&none.data[8]), 0x0000) << "profile list first";
    drive.LoadBlank(MediumKind::CdRw);
    Answer tao = feature(0x002D);
    ASSERT_TRUE(tao.Good());
    EXPECT_EQ(plat::GetBe16(&tao.data[6]), 0x000A);
    // 8 bytes of header, 4 of feature descriptor and 4 of feature data.
    ASSERT_EQ(tao.data.size(), 16u) << "only the feature asked for";
    EXPECT_EQ(plat::GetBe16(&tao.data[8]), 0x002D);
    EXPECT_TRUE(tao.data[10] & 1) << "current";
    // A feature the drive does not have is not an error: the command succeeds with the header
    // alone.
    EXPECT_EQ(feature(0x002F).data.size(), 8u) << "no DVD-R writing on this drive";
    drive.LoadBlank(MediumKind::DvdPlusR);
    Answer all = h.In({0x46, 0, 0, 0, 0, 0, 0, 0x10, 0, 0}, 4096);
    EXPECT_EQ(plat::GetBe16(&all.data[6]), 0x001B);
    // The profile list is the first feature. Its length is in byte 11 and its 4-byte entries start
    // at 12, each with the profile number and, in bit 0 of the third byte, a flag for the current
    // one.
    bool listed = false;
    for (size_t i = 12; i + 4 <= 12u + all.data[11]; i += 4)
        if (plat::GetBe16(&all.data[i]) == 0x001B) listed = all.data[i + 2] & 1;
    EXPECT_TRUE(listed) << "DVD+R listed as current";
    // The feature is still returned, since the drive can write CDs; only its current bit follows
    // the loaded medium.
    EXPECT_FALSE(feature(0x002D).data[10] & 1) << "CD writing not current with a DVD";
    // Byte 1 = 08h asks for no block descriptors, so the page starts right behind the 8-byte
    // header.
    Answer caps = h.In({0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, 64, 0}, 64);
    ASSERT_TRUE(caps.Good());
    EXPECT_EQ(caps.data[8], 0x2A);
    // Byte 3 of the page holds one bit for each kind of medium the drive writes: bit 0 CD-R, bit 1
    // CD-RW, bit 4 DVD-R.
    EXPECT_EQ(caps.data[8 + 3] & 0x03, 0x03) << "writes CD-R and CD-RW";
    EXPECT_EQ(caps.data[8 + 3] & 0x10, 0) << "no DVD-R writing";
    drive.LoadBlank(MediumKind::BdR);
    EXPECT_EQ(h.Tur().Sense(), "2/30/00") << "a medium the drive cannot read";
}

// The high-density CD mode: the drive lists profile 0081h, answers the TOC of a blank CD-R
// with its header, turns the blank CD-R into a disc of twice the blocks with the plain FORMAT
// UNIT (profile 0081h from then on), keeps the timestamp it is sent, and writes 2048-byte
// blocks into a reserved track with write type 2, closing the disc once the track is full. A
// drive without the mode refuses the format and the timestamp.
TEST(Recorder, HighDensityCdFormatTimestampAndWrite) {
    auto profiles = [](Host& h) {
        std::vector<uint16_t> out;
        Answer a = h.In({0x46, 0, 0, 0, 0, 0, 0, 0x10, 0, 0}, 4096);
        // Good() is tested first, so that a refused command, which may have returned no data,
        // never has byte 11 read.
        for (size_t i = 12; a.Good() && i + 4 <= 12u + a.data[11]; i += 4) out.push_back(plat::GetBe16(&a.data[i]));
        return out;
    };
    auto current = [](Host& h) { return plat::GetBe16(&h.In({0x46, 0, 0, 0, 0, 0, 0, 0x10, 0, 0}, 4096).data[6]); };
    // The command block has 01h in byte 1, without the 10h bit that the other formats in these
    // tests set, yet a 12-byte list is sent along with it.
    auto format = [](Host& h) { return h.Out({0x04, 0x01, 0x80, 0, 0, 0}, {0, 0x02, 0, 0x08, 0, 0, 0, 0, 0, 0, 0, 0}); };
    // A 4-byte header, 4 further bytes and 14 digits for year, month, day, hour, minute and second
    // make 22 bytes. The length field holds 14h = 20, leaving out its own two bytes. The digits
    // are copied without a terminator.
    auto stamp = [](Host& h, const char* digits) {
        std::vector<uint8_t> list(22, 0);
        list[1] = 0x14;
        std::memcpy(&list[8], digits, 14);
        return h.Out({0xBF, 0, 0, 0, 0, 0, 0, 0x0F, 0, 22, 0, 0}, list);
    };
    {
        DriveProfile p = DriveProfile::AllMedia();
        p.highDensityCd = true;
        Drive drive(p);
        Host h{drive};
        drive.LoadBlank(MediumKind::CdR);
        const auto listed = profiles(h);
        EXPECT_NE(std::find(listed.begin(), listed.end(), 0x0081), listed.end());
        EXPECT_EQ(current(h), 0x0009);
        Answer toc = h.Toc(0);
        ASSERT_TRUE(toc.Good()) << toc.Sense();
        // Just the header: a last track number of 0 and no descriptors.
        ASSERT_EQ(toc.data.size(), 4u);
        EXPECT_EQ(toc.data[2], 1);
        EXPECT_EQ(toc.data[3], 0) << "no track yet";
        ASSERT_TRUE(format(h).Good());
        EXPECT_EQ(current(h), 0x0081);
        // The same disc now holds 2 * 359849 = 719698 blocks.
        EXPECT_EQ(drive.GetMedium().capacity, 2 * 359849);
        EXPECT_EQ(format(h).Sense(), "5/2C/00") << "formatted once";
        // Only the last of the 14 characters is not a digit, which shows that the whole string is
        // examined. The refused stamp does not stand in the way of the valid one after it.
        EXPECT_EQ(stamp(h, "2024013112590x").Sense(), "5/26/00");
        ASSERT_TRUE(stamp(h, "20240131125907").Good());
        EXPECT_EQ(drive.GetMedium().timestamp, "20240131125907");
        h.SetWriteParams(2, 0x88, 0, 0);
        // Each track is reserved for 32 blocks just before it is written. start / 32 + 1 turns the
        // start into the track number: 0 gives 1 and 32 gives 2.
        for (uint32_t start : {0u, 32u}) {  // two tracks, the second right behind the first
            ASSERT_TRUE(h.None({0x53, 0, 0, 0, 0, 0, 0, 0, 32, 0}).Good());
            EXPECT_EQ(plat::GetBe32(&h.TrackInfo(start / 32 + 1).data[8]), start);
            ASSERT_TRUE(h.Write10(start, 32, Pattern(start, 32, 2048)).Good());
        }
        ASSERT_TRUE(h.Sync().Good());
        EXPECT_EQ(h.DiscInfo().data[2] & 3, 2) << "complete once the reserved tracks are full";
        // One read across the border of the two tracks, whose blocks follow each other without a
        // gap.
        EXPECT_EQ(h.Read10(0, 64).data, Pattern(0, 64, 2048));
    }
    {
        // The same steps on a drive without the mode. Even the blank disc's TOC differs: an error
        // here, a bare header above.
        Drive drive(DriveProfile::AllMedia());
        Host h{drive};
        drive.LoadBlank(MediumKind::CdR);
        const auto listed = profiles(h);
        EXPECT_EQ(std::find(listed.begin(), listed.end(), 0x0081), listed.end());
        EXPECT_EQ(h.Toc(0).Sense(), "5/24/00");
        EXPECT_EQ(format(h).Sense(), "5/30/06");
        EXPECT_EQ(stamp(h, "20240131125907").Sense(), "5/24/00");
    }
}

// Scripted behaviour: busy answers, one-off failures, write errors, the log and vendor
// commands.
TEST(Recorder, ScriptedFaultsAndLog) {
    Drive drive;
    drive.LoadBlank(MediumKind::DvdPlusR);
    Host h{drive};
    // After the next SYNCHRONIZE CACHE, two commands are answered as busy. Nothing happens until
    // that opcode is seen, so the writes before it are not affected.
    drive.GetScript().AddBusyAfter(0x35, 2, {2, 0x04, 0x08});
    drive.GetScript().AddFailure(0x2A, 2, {3, 0x0C, 0x00});
    drive.GetScript().AddWriteError(40, {3, 0x0C, 0x09});
    // A timeout has no sense to report, hence the empty one; the failure applies to the first READ
    // CAPACITY, once.
    drive.GetScript().AddFailure(0x25, 1, {}, 1, plat::scsi::HostStatus::Timeout);

    ASSERT_TRUE(h.Write10(0, 16, Pattern(0, 16, 2048)).Good());
    EXPECT_EQ(h.Write10(16, 16, Pattern(16, 16, 2048)).Sense(), "3/0C/00") << "second WRITE(10) fails once";
    // The same blocks can be sent again because the failed write stored nothing and left the next
    // writable address at 16.
    ASSERT_TRUE(h.Write10(16, 16, Pattern(16, 16, 2048)).Good());
    Answer we = h.Write10(32, 16, Pattern(32, 16, 2048));
    EXPECT_EQ(we.Sense(), "3/0C/09");
    EXPECT_EQ(we.info, 40u) << "the failing address in the information field";
    // Blocks 32 to 39 were stored before the error at 40, so writing goes on at 40 with the 8
    // blocks that remain of the 16.
    EXPECT_EQ(plat::GetBe32(&h.TrackInfo(1).data[12]), 40u) << "blocks before it were written";
    ASSERT_TRUE(h.Write10(40, 8, Pattern(40, 8, 2048)).Good()) << "the error happened once";
    ASSERT_TRUE(h.Sync().Good());
    // The flush just before has set off the scripted busy state, which lasts for exactly two
    // answers.
    EXPECT_EQ(h.Tur().Sense(), "2/04/08");
    EXPECT_EQ(h.Tur().Sense(), "2/04/08");
    EXPECT_TRUE(h.Tur().Good());
    Answer cap = h.In({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
    // Answer does not keep the host status, so a timeout looks like a command that was sent and
    // ended with status 0. The missing data is what gives it away.
    EXPECT_TRUE(cap.sent);
    EXPECT_EQ(cap.status, 0);
    EXPECT_EQ(cap.transferred, 0u) << "timed out on the bus";

    // The handler checks the length and the pointer before it writes, and it must set the
    // transferred count itself: Host::Run cuts the data to that number.
    drive.SetVendorHandler(0xE3, [](Drive&, const plat::scsi::Request& req, plat::scsi::Result& res) {
        if (req.dataLength >= 2 && req.data) {
            req.data[0] = 0xAB;
            req.data[1] = req.cdb[1];
            res.transferred = 2;
        }
        return true;
    });
    Answer v = h.In({0xE3, 0x42, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2);
    ASSERT_TRUE(v.Good());
    EXPECT_EQ(v.data[0], 0xAB);
    EXPECT_EQ(v.data[1], 0x42);

    const auto log = drive.Log();
    // Twelve commands have been sent by now, refused ones included.
    ASSERT_GE(log.size(), 10u);
    // Loading the medium and setting up the script are not commands, so the first entry is the
    // first WRITE(10). Its block 1 begins at byte 2048 with the address 1.
    EXPECT_EQ(log[0].cdb[0], 0x2A);
    EXPECT_EQ(log[0].dataOut.size(), 16u * 2048);
    EXPECT_EQ(plat::GetBe32(&log[0].dataOut[2048]), 1u);
    EXPECT_EQ(log[1].status, 2);
    EXPECT_EQ(log[1].asc, 0x0C);
    drive.ClearLog();
    // 16 blocks are 32768 bytes. The log keeps 4096 of them and marks the entry as cut, while the
    // write itself goes through in full.
    drive.SetLogDataBudget(4096);
    ASSERT_TRUE(h.Write10(48, 16, Pattern(48, 16, 2048)).Good());
    ASSERT_EQ(drive.Log().size(), 1u);
    EXPECT_EQ(drive.Log()[0].dataOut.size(), 4096u) << "write data beyond the log budget is not kept";
    EXPECT_TRUE(drive.Log()[0].dataOutCut);
}

// With the option on, a newly loaded medium is announced once by UNIT ATTENTION.
TEST(Recorder, UnitAttentionAfterLoad) {
    DriveProfile p = DriveProfile::AllMedia();
    p.unitAttentionOnLoad = true;
    Drive drive(p);
    Host h{drive};
    drive.LoadBlank(MediumKind::BdRe);
    // INQUIRY neither fails on the pending attention nor uses it up; the TEST UNIT READY after it
    // still receives it.
    EXPECT_TRUE(h.In({0x12, 0, 0, 0, 36, 0}, 36).Good()) << "INQUIRY is not held up";
    EXPECT_EQ(h.Tur().Sense(), "6/28/00");
    EXPECT_TRUE(h.Tur().Good());
    EXPECT_TRUE(h.None({0x1B, 0, 0, 0, 0x02, 0}).Good());  // eject
    // With the tray open the answer is "no medium", and no attention is raised. It comes back
    // after the load, because that counts as a new medium.
    EXPECT_EQ(h.Tur().Sense(), "2/3A/02");
    EXPECT_TRUE(h.None({0x1B, 0, 0, 0, 0x03, 0}).Good());  // load
    EXPECT_EQ(h.Tur().Sense(), "6/28/00");
    EXPECT_TRUE(h.Tur().Good());
}

// A test write goes through the motions and leaves the disc as it was.
TEST(Recorder, TestWriteLeavesDiscBlank) {
    Drive drive;
    drive.LoadBlank(MediumKind::DvdR);
    Host h{drive};
    // The last argument sets the test-write bit of the page; write type, block type and track mode
    // are those of a real recording.
    h.SetWriteParams(0, 8, 5, 0, true);
    ASSERT_TRUE(h.Write10(0, 16, Pattern(0, 16, 2048)).Good());
    // This write starts where the first one ended and is accepted, although the first one stored
    // nothing.
    ASSERT_TRUE(h.Write10(16, 16, Pattern(16, 16, 2048)).Good());
    ASSERT_TRUE(h.Close(2).Good());
    EXPECT_EQ(h.DiscInfo().data[2] & 3, 0);
    EXPECT_EQ(drive.Store().Count(), 0u);
}

// The plug-in builds its devices from a set-up file and answers through the provider seam.
TEST(Recorder, PluginFromSetupFile) {
    const std::string dir = TempDir() + "/plugin";
    fs::create_directories(dir);
    {
        std::ofstream f(dir + "/drives.ini");
        // The inner spaces of the product name must survive the parser, and the relative log path
        // must end up beside this file; both are checked below.
        f << "# two recorders\n"
             "[device emu0]\n"
             "vendor = PLEXTOR\nproduct = DVDR   PX-716A\nrevision = 1.11\n"
             "medium = dvd+r\n"
             "busy_after = 35 1 2/04/08\n"
             "log_file = cmds.log\n"
             "mode_page = 30 0E 01 00 00 07\n"
             "vendor_command = E9 12 34\n"
             "\n[device emu1]\n"
             "reads = cd-rom\nwrites = cd-r\nmedium = none\n";
    }
    // The library stays loaded to the end of the process, since the provider and devices it
    // creates run code from it.
    void* lib = dlopen(EMURECORDER_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto create = reinterpret_cast<CreateScsiProviderFn>(dlsym(lib, "CreateScsiProvider"));
    ASSERT_NE(create, nullptr);
    // A set-up file that cannot be read gives a null provider.
    EXPECT_EQ(create((dir + "/missing.ini").c_str()), nullptr);
    std::unique_ptr<plat::scsi::Provider> provider(create((dir + "/drives.ini").c_str()));
    ASSERT_NE(provider, nullptr);
    const auto devices = provider->Enumerate();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].id, "emu0");
    EXPECT_EQ(devices[0].vendor, "PLEXTOR");
    EXPECT_EQ(devices[0].product, "DVDR   PX-716A");
    EXPECT_EQ(devices[1].targetId, 1);
    auto dev = provider->Open("emu0");
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(provider->Open("nope"), nullptr);
    // Does the work of Host::Run for a device from the provider, which is a plat::scsi::Device and
    // not the Drive a Host needs. The buffer shrinks to the transferred count, so its size can be
    // checked.
    auto run = [&](std::vector<uint8_t> cdb, uint32_t len) {
        std::vector<uint8_t> buf(len);
        plat::scsi::Request r;
        std::memcpy(r.cdb, cdb.data(), cdb.size());
        r.cdbLength = (uint8_t)cdb.size();
        r.direction = len ? DataDirection::In : DataDirection::None;
        r.data = len ? buf.data() : nullptr;
        r.dataLength = len;
        plat::scsi::Result res;
        EXPECT_TRUE(dev->Execute(r, res));
        buf.resize(res.transferred);
        return std::make_pair(res, buf);
    };
    auto [inqRes, inq] = run({0x12, 0, 0, 0, 36, 0}, 36);
    ASSERT_EQ(inq.size(), 36u);
    // The vendor field is 8 characters wide, so the 7-letter name is padded with a space.
    EXPECT_EQ(std::string(inq.begin() + 8, inq.begin() + 16), "PLEXTOR ");
    auto [cfgRes, cfg] = run({0x46, 0, 0, 0, 0, 0, 0, 0, 8, 0}, 8);
    EXPECT_EQ(plat::GetBe16(&cfg[6]), 0x001B);
    auto [pgRes, page] = run({0x5A, 0x08, 0x30, 0, 0, 0, 0, 0, 24, 0}, 24);
    // The 8-byte header and the 6 bytes given on the mode_page line.
    ASSERT_EQ(page.size(), 14u);
    EXPECT_EQ(page[8], 0x30);
    EXPECT_EQ(page[10], 0x01);
    EXPECT_EQ(page[13], 0x07);
    auto [vRes, vendor] = run({0xE9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 4);
    // Four bytes were asked for; the scripted answer has two and is not padded.
    ASSERT_EQ(vendor.size(), 2u);
    EXPECT_EQ(vendor[1], 0x34);
    // This flush sets off the busy_after line, so the TEST UNIT READY that follows is the one
    // command answered with 2/04/08.
    run({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0);
    auto [turRes, tur] = run({0, 0, 0, 0, 0, 0}, 0);
    EXPECT_EQ(turRes.targetStatus, 2);
    EXPECT_EQ(plat::scsi::SenseAsc(turRes.sense), 0x04);
    auto other = provider->Open("emu1");
    plat::scsi::Request r;
    r.cdbLength = 6;
    plat::scsi::Result res;
    other->Execute(r, res);
    EXPECT_EQ(plat::scsi::SenseAsc(res.sense), 0x3A) << "emu1 has an empty tray";

    std::ifstream logFile(dir + "/cmds.log");
    std::string firstLine;
    std::getline(logFile, firstLine);
    // The INQUIRY was the first command sent. rfind with position 0 tests for a prefix, leaving
    // the rest of the line open. The file is read while the device is still in use, so the line
    // must already have been written out.
    EXPECT_EQ(firstLine.rfind("12 00 00 00 24 00 | in 36 | status 00", 0), 0u) << firstLine;

    // Set-up errors name the line.
    std::vector<DeviceSetup> out;
    std::string error;
    EXPECT_FALSE(ParseSetupText("[device a]\nmedium = floppy\n", "", out, error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    // A key before the first device section belongs to no drive and is refused.
    EXPECT_FALSE(ParseSetupText("medium = cd-r\n", "", out, error));
    EXPECT_FALSE(ParseSetupText("[device a]\nfail = 2A zero 3/0C/00\n", "", out, error));
    // The provider goes first while both devices are still held: shared ownership keeps them valid
    // without it.
    provider.reset();
    dev.reset();
    other.reset();
}

namespace {
// The checksum at the end of a CD-Text pack: polynomial 1021h, start value 0, highest bit first,
// over the first 16 bytes, with the result inverted. The pointer must have those 16 bytes behind
// it.
uint16_t PackCrc(const uint8_t* p) {
    uint16_t crc = 0;
    for (int i = 0; i < 16; ++i) {
        crc ^= (uint16_t)(p[i] << 8);
        for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? (uint16_t)(crc << 1 ^ 0x1021) : (uint16_t)(crc << 1);
    }
    return (uint16_t)~crc;
}
// Builds an 18-byte CD-Text pack: type in byte 0, sequence number in byte 2, up to 12 characters
// from byte 4 and the checksum, high byte first, in 16 and 17. Longer text is cut; "EMU ALBUM" has
// 9 characters and leaves three zero bytes.
std::array<uint8_t, 18> MakePack(uint8_t type, uint8_t seq, const char* text) {
    std::array<uint8_t, 18> p{};
    p[0] = type;
    p[2] = seq;
    for (int i = 0; i < 12 && text[i]; ++i) p[4 + i] = (uint8_t)text[i];
    const uint16_t crc = PackCrc(p.data());
    p[16] = (uint8_t)(crc >> 8);
    p[17] = (uint8_t)crc;
    return p;
}
}  // namespace

// Disc-at-once sessions whose layout the drive learns from the host: CD-Text sent through
// the lead-in's sub-channel, a raw session described by its Q sub-channel, and a DVD-R
// written disc at once into a reserved track.
TEST(Recorder, LeadInCdTextRawSessionAndReservedDvdTrack) {
    {
        Drive drive;
        drive.LoadBlank(MediumKind::CdR);
        Host h{drive};
        h.SetWriteParams(2, 0, 0, 0);
        ASSERT_TRUE(SendCue(h, CueBytes({Cue(0x01, 0, 0, 0x41, -150), Cue(0x01, 1, 0, 0x00, -150),
                                         Cue(0x01, 1, 1, 0x00, 0), Cue(0x01, 0xAA, 1, 0x01, 300)}))
                        .Good());
        const auto a = MakePack(0x80, 0, "EMU ALBUM");
        const auto b = MakePack(0x81, 1, "EMU ARTIST");
        // A lead-in block has 96 bytes of sub-channel, room for four packs of 24 bytes. The two
        // packs are stored in different forms, to show that the drive recognises both.
        std::vector<uint8_t> block(96, 0);
        std::copy(a.begin(), a.end(), block.begin());  // an 18-byte pack and padding
        for (int i = 0; i < 6; ++i) {                  // the other as 24 six-bit symbols
            // Three bytes become four symbols of 6 bits, highest first. The first three bytes of
            // this pack, 81h 00h 01h, turn into 20h 10h 00h 01h, so 18 bytes fill 24.
            const uint32_t v = (uint32_t)b[3 * i] << 16 | b[3 * i + 1] << 8 | b[3 * i + 2];
            for (int k = 0; k < 4; ++k) block[24 + i * 4 + k] = (uint8_t)(v >> (18 - 6 * k) & 63);
        }
        // The second half repeats the first, so each block carries both packs twice.
        std::copy(block.begin(), block.begin() + 48, block.begin() + 48);
        std::vector<uint8_t> leadIn;
        for (int i = 0; i < 50; ++i) leadIn.insert(leadIn.end(), block.begin(), block.end());
        // 50 blocks from -200 end at -150, exactly where the program area begins. The blocks here
        // are 96 bytes long, not 2352.
        ASSERT_TRUE(h.Write10(-200, 50, leadIn).Good());
        for (int64_t at = -150; at < 300; at += 25) ASSERT_TRUE(h.Write10(at, 25, Pattern(at, 25, 2352)).Good());
        ASSERT_TRUE(h.Sync().Good());
        Answer text = h.Toc(5);
        ASSERT_TRUE(text.Good());
        // Only two packs come back, 4 + 2 * 18 bytes, although the lead-in repeated each of them
        // 100 times.
        ASSERT_EQ(text.data.size(), 4u + 36);
        EXPECT_TRUE(std::equal(a.begin(), a.end(), text.data.begin() + 4));
        // The pack sent as 6-bit symbols is returned in its 18-byte form.
        EXPECT_TRUE(std::equal(b.begin(), b.end(), text.data.begin() + 22));
    }
    {
        Drive drive;
        drive.LoadBlank(MediumKind::CdR);
        Host h{drive};
        h.SetWriteParams(3, 1, 0, 0);  // raw, 2352 bytes and 16 bytes of P-Q
        // The layout as the Q sub-channel tells it: track 1 from block 0, the pause of track 2
        // from 500, its index 1 from 650 and the lead-out from 900. No cue sheet is sent, so the
        // drive has nothing else to go by.
        auto q = [](int64_t lba) {
            uint8_t tno = 1, idx = 1;
            if (lba < 0) idx = 0;
            else if (lba >= 900) tno = 0xAA;
            else if (lba >= 650) tno = 2;
            else if (lba >= 500) tno = 2, idx = 0;
            return std::array<uint8_t, 2>{tno, idx};
        };
        for (int64_t at = -150; at < 1000; at += 25) {
            std::vector<uint8_t> data = Pattern(at, 25, 2368);
            for (int i = 0; i < 25; ++i) {
                uint8_t* sub = &data[i * 2368 + 2352];
                // Pattern has filled the whole 2368 bytes, so the 16 sub-channel bytes must be
                // cleared before the Q fields are set.
                std::fill(sub, sub + 16, 0);
                const auto [tno, idx] = q(at + i);
                sub[0] = 0x01;
                // Track numbers are BCD in Q, but AAh is the lead-out's mark and has to go in as
                // it is.
                sub[1] = tno == 0xAA ? 0xAA : (uint8_t)(tno / 10 << 4 | tno % 10);
                sub[2] = idx;
            }
            ASSERT_TRUE(h.Write10(at, 25, data).Good()) << at;
        }
        ASSERT_TRUE(h.Sync().Good());
        Answer toc = h.Toc(0);
        ASSERT_TRUE(toc.Good());
        ASSERT_EQ(toc.data.size(), 4u + 3 * 8);
        EXPECT_EQ(plat::GetBe32(&toc.data[8]), 0u);
        // The TOC points to index 1 of track 2, not to its pause at 500.
        EXPECT_EQ(plat::GetBe32(&toc.data[16]), 650u);
        EXPECT_EQ(plat::GetBe32(&toc.data[24]), 900u);
        Answer ti = h.TrackInfo(2);
        // 900 - 650 = 250: the pause is not part of the size.
        EXPECT_EQ(plat::GetBe32(&ti.data[24]), 250u) << "track 2 size";
    }
    {
        Drive drive;
        drive.LoadBlank(MediumKind::DvdR);
        Host h{drive};
        h.SetWriteParams(2, 8, 4, 0);
        ASSERT_TRUE(h.None({0x53, 0, 0, 0, 0, 0, 0, 0, 100, 0}).Good());
        Answer ti = h.TrackInfo(1);
        EXPECT_TRUE(ti.data[6] & 0x80) << "reserved";
        // 100 blocks need 7 ECC blocks of 16, which makes 112. The next reservation therefore
        // starts at 112, not at 100.
        EXPECT_EQ(plat::GetBe32(&ti.data[24]), 112u) << "rounded to ECC blocks";
        EXPECT_EQ(h.None({0x53, 0, 0, 0, 0, 0, 0, 0, 16, 0}).Good(), true) << "a second reservation follows";
        EXPECT_EQ(plat::GetBe32(&h.TrackInfo(2).data[8]), 112u);
        ASSERT_TRUE(h.Write10(0, 112, Pattern(0, 112, 2048)).Good());
        // Block 120 is free but lies 8 blocks past the next writable address of track 2, which is
        // 112.
        EXPECT_EQ(h.Write10(120, 1, Pattern(0, 1, 2048)).Sense(), "5/21/02") << "inside the reserved track";
        ASSERT_TRUE(h.Write10(112, 16, Pattern(112, 16, 2048)).Good());
        ASSERT_TRUE(h.Sync().Good());
        // The flush closes the disc because both reservations, 112 and 16 blocks, have been
        // filled.
        EXPECT_EQ(h.DiscInfo().data[2] & 3, 2) << "disc at once closes the disc";
    }
    {
        // Only the whole reservation ends the disc: a flush after the asked-for length, short
        // of the ECC-block end, leaves it open.
        Drive drive;
        drive.LoadBlank(MediumKind::DvdR);
        Host h{drive};
        h.SetWriteParams(2, 8, 4, 0);
        ASSERT_TRUE(h.None({0x53, 0, 0, 0, 0, 0, 0, 0, 43, 0}).Good());
        // 43 blocks are raised to 3 ECC blocks, 48 in all.
        EXPECT_EQ(plat::GetBe32(&h.TrackInfo(1).data[24]), 48u);
        ASSERT_TRUE(h.Write10(0, 43, Pattern(0, 43, 2048)).Good());
        ASSERT_TRUE(h.Sync().Good());
        EXPECT_EQ(h.DiscInfo().data[2] & 3, 1) << "the reserved track is not full";
        // 43 + 5 = 48: the zero blocks fill the reservation, and the same flush that changed
        // nothing before now completes the disc.
        ASSERT_TRUE(h.Write10(43, 5, std::vector<uint8_t>(5 * 2048, 0)).Good());
        ASSERT_TRUE(h.Sync().Good());
        EXPECT_EQ(h.DiscInfo().data[2] & 3, 2);
    }
}

// A DVD-RW moves between sequential recording and restricted overwrite by FORMAT UNIT and
// BLANK, and its current profile follows.
TEST(Recorder, DvdRwSequentialAndRestrictedOverwrite) {
    Drive drive;
    drive.LoadBlank(MediumKind::DvdRw);
    Host h{drive};
    auto profile = [&]() { return plat::GetBe16(&h.In({0x46, 0, 0, 0, 0, 0, 0, 0, 8, 0}, 8).data[6]); };
    // 0014h is the profile of sequential recording, 0013h that of restricted overwrite.
    EXPECT_EQ(profile(), 0x0014);
    EXPECT_EQ(h.Write10(1000, 1, Pattern(1000, 1, 2048)).Sense(), "5/21/02") << "sequential: NWA only";
    std::vector<uint8_t> params(12, 0);
    // The immediate bit in byte 1 stays clear, so the format is over when the command returns and
    // no polling is needed. The block count of 0 leaves the size to the drive.
    params[3] = 8;
    params[8] = 0x15 << 2;  // quick format
    ASSERT_TRUE(h.Out({0x04, 0x11, 0, 0, 0, 0}, params).Good());
    EXPECT_EQ(profile(), 0x0013);
    ASSERT_TRUE(h.Write10(1000, 1, Pattern(1000, 1, 2048)).Good());
    ASSERT_TRUE(h.Write10(0, 1, Pattern(0, 1, 2048)).Good());
    EXPECT_EQ(plat::GetBe32(&h.Read10(1000, 1).data[0]), 1000u);
    Answer cap = h.In({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
    // READ CAPACITY gives the address of the last block, one less than the number of blocks.
    EXPECT_EQ(plat::GetBe32(&cap.data[0]), 2297888u - 1);
    ASSERT_TRUE(h.None({0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Good());  // minimal blank
    EXPECT_EQ(profile(), 0x0014);
    EXPECT_EQ(h.DiscInfo().data[2] & 3, 0);
    // Even the minimal blank makes the old data unreadable: block 1000 could be read just before
    // it.
    EXPECT_EQ(h.Read10(1000, 1).Sense(), "5/21/00");
}

// DVD-RW restricted overwrite: a quick format opens a formatted area (at the size asked, or
// the whole disc), written anywhere inside; CLOSE SESSION ends it behind the recorded data; a
// quick grow opens it again up to the whole disc and keeps what is there. The track is the
// fixed-packet track of 16-block packets throughout.
TEST(Recorder, DvdRwRestrictedOverwriteQuickFormatAndGrow) {
    Drive drive;
    drive.LoadBlank(MediumKind::DvdRw);
    Host h{drive};
    const uint32_t cap = 2297888;
    // One 8-byte format descriptor behind a 4-byte header. The type takes the upper six bits of
    // byte 8, and a block count of 0 leaves the size to the drive. The format is finished when the
    // command returns.
    auto format = [&](uint8_t type, uint32_t blocks) {
        std::vector<uint8_t> params(12, 0);
        params[3] = 8;
        plat::PutBe32(&params[4], blocks);
        params[8] = (uint8_t)(type << 2);
        params[11] = 16;
        return h.Out({0x04, 0x11, 0, 0, 0, 0}, params);
    };
    // The status comes from the disc information, the rest from the track information, so each
    // view sends two commands. The low two bits of the status are the disc state, the next two the
    // session state.
    struct TrackView { uint8_t status, flags, nwaValid; uint32_t nwa, free, packet, size; };
    auto track = [&](uint32_t number) {
        const Answer a = h.TrackInfo(number);
        EXPECT_TRUE(a.Good()) << number;
        return TrackView{(uint8_t)(h.DiscInfo().data[2] & 0x0F), a.data[6], (uint8_t)(a.data[7] & 1),
                         plat::GetBe32(&a.data[12]), plat::GetBe32(&a.data[16]), plat::GetBe32(&a.data[20]), plat::GetBe32(&a.data[24])};
    };
    auto formatList = [&]() {
        const Answer a = h.In({0x23, 0, 0, 0, 0, 0, 0, 0, 252, 0}, 252);
        std::vector<uint8_t> types;
        // The first descriptor, at offset 4, is the current capacity; the formats on offer start
        // at 12. Byte 3 holds the list length without the 4-byte header, hence the + 4 in the
        // limit.
        for (size_t off = 12; off + 8 <= (size_t)a.data[3] + 4; off += 8) types.push_back(a.data[off + 4] >> 2);
        return types;
    };
    EXPECT_EQ(format(0x13, 0).Sense(), "5/26/00") << "a sequential disc has nothing to grow";

    // Quick format of 1000 blocks: raised to whole packets, open, writable inside only.
    ASSERT_TRUE(format(0x15, 1000).Good());
    TrackView t = track(1);
    EXPECT_EQ(t.status, 0x05) << "erasable, incomplete session, appendable";
    EXPECT_EQ(t.flags, 0x31) << "packet, fixed packet, data mode 1";
    EXPECT_EQ(t.packet, 16u);
    // 1000 blocks do not fill whole packets of 16, so the area becomes 63 packets, 1008 blocks.
    EXPECT_EQ(t.size, 1008u);
    EXPECT_EQ(t.nwaValid, 1);
    EXPECT_EQ(t.nwa, 0u);
    // The free count covers the whole disc and not just the formatted area, as a grow can still
    // extend it.
    EXPECT_EQ(t.free, cap);
    EXPECT_EQ(plat::GetBe32(&h.TrackInfo(0xFF).data[24]), 1008u) << "the open session answers for FFh";
    EXPECT_EQ(formatList(), (std::vector<uint8_t>{0x10, 0x15, 0x13}));
    const Answer rigid = h.In({0x46, 0x02, 0x00, 0x2C, 0, 0, 0, 0, 16, 0}, 16);
    EXPECT_EQ(plat::GetBe16(&rigid.data[6]), 0x0013);
    EXPECT_EQ(plat::GetBe16(&rigid.data[8]), 0x002C);
    EXPECT_EQ(rigid.data[10] & 1, 1) << "current";
    EXPECT_EQ(rigid.data[12] & 0x02, 0x02) << "intermediate state";
    ASSERT_TRUE(h.Write10(500, 20, Pattern(500, 20, 2048)).Good());
    ASSERT_TRUE(h.Write10(0, 16, Pattern(0, 16, 2048)).Good()) << "anywhere inside";
    // The write would start inside the area but end at 1016, past 1008, and is refused as a whole.
    EXPECT_EQ(h.Write10(1000, 16, Pattern(1000, 16, 2048)).Sense(), "5/21/00") << "past the area";
    // The data ends at block 520, which is raised to 33 packets = 528. The later write to blocks 0
    // to 15 does not pull the address back.
    EXPECT_EQ(track(1).nwa, 528u) << "behind the recorded data, in whole packets";
    ASSERT_TRUE(h.Close(2).Good());
    t = track(1);
    // 0Eh is disc state 2 and session state 3, both complete; the open area above gave 05h.
    EXPECT_EQ(t.status, 0x0E) << "complete";
    // The recorded data ends at 528, but the larger size asked for in the format is kept.
    EXPECT_EQ(t.size, 1008u) << "no smaller than the size asked";
    EXPECT_EQ(t.nwaValid, 0);
    EXPECT_EQ(t.free, 0u);

    // Quick grow without a size: up to the whole disc, the recorded data kept.
    ASSERT_TRUE(format(0x13, 0).Good());
    EXPECT_EQ(track(1).size, cap);
    EXPECT_EQ(plat::GetBe32(&h.Read10(500, 1).data[0]), 500u) << "kept by the grow";
    ASSERT_TRUE(h.Write10(1008, 100, Pattern(1008, 100, 2048)).Good());
    ASSERT_TRUE(h.Close(2).Good());
    // The write ended at 1108, which is raised to 70 packets = 1120. This is past the 1008 blocks
    // of the first format, so the data decides the size now.
    EXPECT_EQ(track(1).size, 1120u) << "ends behind the recorded data";
    EXPECT_EQ(plat::GetBe32(&h.In({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8).data[0]), 1119u);
    // 512 is a whole number of packets, but it is smaller than the 1120 blocks already formatted.
    EXPECT_EQ(format(0x13, 512).Sense(), "5/26/00") << "a grow never shrinks the area";
    EXPECT_EQ(h.Close(2).Good(), true) << "a complete session: nothing to do";

    // A quick format with no size opens the whole disc; closing it empty is refused; a full
    // format leaves a complete disc over the whole size.
    ASSERT_TRUE(format(0x15, 0).Good());
    EXPECT_EQ(track(1).size, cap);
    // The area is open for reading, so a block never written since the format reads as zeros
    // instead of failing.
    EXPECT_EQ(plat::GetBe32(&h.Read10(500, 1).data[0]), 0u) << "wiped by the format";
    // Nothing has been recorded since the format, so there is no data behind which the session
    // could end.
    EXPECT_EQ(h.Close(2).Sense(), "5/2C/00");
    ASSERT_TRUE(format(0x10, 0).Good());
    t = track(1);
    EXPECT_EQ(t.status, 0x0E);
    EXPECT_EQ(t.size, cap);
    EXPECT_EQ(t.flags, 0x31);

    // A set-up file describes such media: formatted whole, or quick formatted and open.
    const struct {
        const char* text;
        bool ok, intermediate;
        int64_t formatted;
    } setups[] = {
        {"medium = dvd-rw\nformat = full\n", true, false, cap},
        {"medium = dvd-rw\nformat = quick 1000\n", true, true, 1008},
        {"medium = dvd-rw\nformat = quick\n", true, true, cap},
        {"medium = dvd+rw\nformat = full\n", true, false, 2295104},
        {"medium = dvd-r\nformat = full\n", false, false, 0},
        {"medium = dvd+rw\nformat = quick\n", false, false, 0},
        {"medium = dvd-rw\nformat = slow\n", false, false, 0},
    };
    for (const auto& c : setups) {
        SCOPED_TRACE(c.text);
        std::vector<DeviceSetup> out;
        std::string error;
        ASSERT_EQ(ParseSetupText(std::string("[device a]\n") + c.text, "", out, error), c.ok) << error;
        // A refused text leaves no drive to look at.
        if (!c.ok) continue;
        const Medium& m = out.at(0).drive->GetMedium();
        EXPECT_EQ(m.intermediate, c.intermediate);
        // The size goes through the same rounding as the command: quick 1000 gives 1008.
        EXPECT_EQ(m.formattedBlocks, c.formatted);
        // The formatting done while the medium is loaded does not show up as a command from the
        // host.
        EXPECT_TRUE(out.at(0).drive->Log().empty());
    }
}

// Unreadable blocks: every read that covers one fails with its address (READ(10), READ CD,
// VERIFY), reads beside it go through; the set-up key scripts the same.
TEST(Recorder, ScriptedReadErrors) {
    std::vector<DeviceSetup> out;
    std::string error;
    ASSERT_TRUE(ParseSetupText("[device a]\nmedium = cd-rw\nread_error = 12\nread_error = 30 3/02/00 once\n", "",
                               out, error))
        << error;
    // The vector holds the pointer that keeps this drive alive, so it must not change while the
    // host is in use.
    Drive& drive = *out[0].drive;
    // Loading another disc does not clear the scripted errors: they belong to the drive's script,
    // not to the medium.
    drive.LoadBlank(MediumKind::CdRw);
    Host h{drive};
    h.SetWriteParams(1, 8, 4, 0);
    // Covers both scripted addresses, 12 and 30, without an error: they affect reading alone.
    ASSERT_TRUE(h.Write10(0, 40, Pattern(0, 40, 2048)).Good());
    ASSERT_TRUE(h.Sync().Good());
    const struct {
        const char* name;
        std::vector<uint8_t> cdb;
        uint32_t length;
    } reads[] = {
        {"READ(10)", {0x28, 0, 0, 0, 0, 10, 0, 0, 4, 0}, 4 * 2048},
        {"READ CD", {0xBE, 0, 0, 0, 0, 10, 0, 0, 4, 0xF8, 0, 0}, 4 * 2352},
        {"VERIFY(10)", {0x2F, 0, 0, 0, 0, 10, 0, 0, 4, 0}, 0},
    };
    // Each command covers blocks 10 to 13, so the bad block is neither first nor last, and the
    // information field must name 12 and not the start of the read. A length of 0 marks the
    // command that moves no data.
    for (const auto& r : reads) {
        SCOPED_TRACE(r.name);
        Answer bad = r.length ? h.In(r.cdb, r.length) : h.None(r.cdb);
        EXPECT_EQ(bad.Sense(), "3/11/00");
        EXPECT_EQ(bad.info, 12u);
        std::vector<uint8_t> beside = r.cdb;
        // Moves the start to 13, so that blocks 13 to 16 pass between the two bad ones.
        beside[5] = 13;
        EXPECT_TRUE((r.length ? h.In(beside, r.length) : h.None(beside)).Good());
    }
    EXPECT_EQ(h.Read10(12, 1).Sense(), "3/11/00") << "fails every time";
    EXPECT_EQ(h.Read10(28, 4).Sense(), "3/02/00");
    EXPECT_TRUE(h.Read10(28, 4).Good()) << "a once-only error is gone";
    // Comes last because it is given the vector that owns the drive under test.
    EXPECT_FALSE(ParseSetupText("[device a]\nread_error = x\n", "", out, error));
}

// A CD-RW formatted for fixed packets (format code 7): one fixed-packet track of the asked
// size with the page's packet size, written at any address inside it and read back.
TEST(Recorder, CdRwFixedPacketFormat) {
    Drive drive;
    drive.LoadBlank(MediumKind::CdRw);
    Host h{drive};
    Answer sense = h.In({0x5A, 0, 0x05, 0, 0, 0, 0, 0, 60, 0}, 60);
    // The page is edited by hand, as SetWriteParams does not touch the packet size.
    std::vector<uint8_t> page = sense.data;
    std::fill(page.begin(), page.begin() + 8, 0);
    page[8 + 2] = 0x00;
    // 25h is the fixed-packet bit 20h with track mode 5, a data track recorded incrementally.
    page[8 + 3] = 0x25;
    page[8 + 4] = 8;
    plat::PutBe32(&page[8 + 10], 32);
    ASSERT_TRUE(h.Out({0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0}, page).Good());
    // Format code 7 reads its block count from bytes 12 to 15, so the list must be 16 bytes long.
    // The 12-byte list used with the other formats is too short here.
    std::vector<uint8_t> list(16, 0);
    list[1] = 0x02;
    list[3] = 0x08;
    plat::PutBe32(&list[12], 640);
    EXPECT_EQ(h.Out({0x04, 0x17, 0, 0, 0, 0}, std::vector<uint8_t>(12, 0)).Sense(), "5/1A/00") << "short list";
    plat::PutBe32(&list[12], 400000);
    EXPECT_EQ(h.Out({0x04, 0x17, 0, 0, 0, 0}, list).Sense(), "5/26/00") << "larger than the disc";
    plat::PutBe32(&list[12], 640);
    ASSERT_TRUE(h.Out({0x04, 0x17, 0, 0, 0, 0}, list).Good());
    EXPECT_EQ(h.Tur().Sense(), "2/04/04") << "an immediate format runs on";
    // The loop has no body: each TEST UNIT READY moves the format on a step. Ten tries are the
    // limit, and the check after it catches a format that never ends.
    for (int i = 0; i < 10 && !h.Tur().Good(); ++i) {
    }
    ASSERT_TRUE(h.Tur().Good());
    Answer ti = h.TrackInfo(1);
    ASSERT_TRUE(ti.Good());
    EXPECT_EQ(ti.data[6] & 0x30, 0x30) << "packet, fixed packet";
    EXPECT_EQ(plat::GetBe32(&ti.data[20]), 32u);
    EXPECT_EQ(plat::GetBe32(&ti.data[24]), 640u);
    EXPECT_EQ(ti.data[5] & 0x0F, 5) << "a data track recorded incrementally";
    ASSERT_TRUE(h.Write10(320, 32, Pattern(320, 32, 2048)).Good());
    // Goes back to 0 after writing at 320, which a sequential track would not allow.
    ASSERT_TRUE(h.Write10(0, 32, Pattern(0, 32, 2048)).Good()) << "any packet address";
    EXPECT_EQ(h.Write10(640, 32, Pattern(640, 32, 2048)).Sense(), "5/21/00") << "past the formatted area";
    Answer back = h.Read10(320, 32);
    ASSERT_TRUE(back.Good());
    EXPECT_EQ(back.data, Pattern(320, 32, 2048));
    drive.LoadBlank(MediumKind::CdR);
    // The list is the one accepted for the CD-RW, so the medium must be the cause of the refusal.
    EXPECT_EQ(h.Out({0x04, 0x17, 0, 0, 0, 0}, list).Sense(), "5/30/06") << "only a CD-RW";
}

// The commands of older reading drives: MODE SELECT block lengths for READ(6) (the vendor Q
// layout under density 4), READ CD-DA D8h with Q, SEEK and REZERO, PLAY AUDIO with its
// position and copy bit, STOP PLAY/SCAN, LOAD/UNLOAD MEDIUM by slot, run-out blocks.
TEST(Recorder, ReadingDriveCommands) {
    DriveProfile profile = DriveProfile::AllMedia();
    profile.vendorCdda = true;
    profile.changerSlots = 3;
    Drive drive(profile);
    drive.LoadBlank(MediumKind::CdR);
    Host h{drive};
    h.SetWriteParams(2, 0, 0, 0);
    // An audio disc: track 1 in blocks 0 to 299, the pause of track 2 from 300, its index 1 from
    // 450 and the lead-out at 600. The reads below are placed around these borders.
    ASSERT_TRUE(SendCue(h, CueBytes({Cue(0x01, 0, 0, 0x01, -150), Cue(0x01, 1, 0, 0x00, -150),
                                     Cue(0x01, 1, 1, 0x00, 0), Cue(0x01, 2, 0, 0x00, 300),
                                     Cue(0x01, 2, 1, 0x00, 450), Cue(0x01, 0xAA, 1, 0x01, 600)}))
                    .Good());
    for (int64_t a = -150; a < 600; a += 50) ASSERT_TRUE(h.Write10(a, 50, Pattern(a, 50, 2352)).Good());
    ASSERT_TRUE(h.Sync().Good());

    // MODE SELECT(6) with a 4-byte header and a block descriptor but no page. The block length
    // takes three bytes: 2352 is 00h 09h 30h.
    auto select = [&](uint8_t density, uint32_t length) {
        std::vector<uint8_t> list(12, 0);
        list[3] = 8;
        list[4] = density;
        list[9] = (uint8_t)(length >> 16);
        list[10] = (uint8_t)(length >> 8);
        list[11] = (uint8_t)length;
        return h.Out({0x15, 0x10, 0, 0, 12, 0}, list);
    };
    EXPECT_EQ(select(0, 1000).Sense(), "5/26/00");
    ASSERT_TRUE(select(0x82, 2352).Good());
    EXPECT_EQ(drive.BlockLength(), 2352u);
    // Command bytes 01h 2Ch are block 300. READ(6) carries no sector format, so the selected block
    // length decides what it returns.
    Answer a = h.In({0x08, 0, 0x01, 0x2C, 2, 0}, 2 * 2352);  // READ(6) of blocks 300 and 301
    ASSERT_TRUE(a.Good());
    EXPECT_EQ(a.data, Pattern(300, 2, 2352));
    ASSERT_TRUE(select(4, 2368).Good());
    a = h.In({0x08, 0, 0x01, 0x2B, 2, 0}, 2 * 2368);  // blocks 299 (track 1) and 300 (pause)
    ASSERT_TRUE(a.Good());
    // Each block is 2352 bytes of audio and 16 bytes of Q. In this layout the track is at offset 2
    // of the Q part and the index at 3.
    EXPECT_EQ(a.data[2352 + 2], 1);
    EXPECT_EQ(a.data[2352 + 3], 1);
    EXPECT_EQ(a.data[2368 + 2352 + 2], 2);
    EXPECT_EQ(a.data[2368 + 2352 + 3], 0) << "index 0 in the pause";
    // 299 + 150 = 449 frames, which is 5 seconds and 74 frames; the frame is stored in BCD.
    EXPECT_EQ(a.data[2352 + 9], 0x74) << "absolute frame of block 299: 00:05:74";
    ASSERT_TRUE(select(0, 2048).Good());
    // Selecting 2048-byte blocks is accepted; it is the read of an audio block that fails.
    EXPECT_EQ(h.In({0x08, 0, 0, 10, 1, 0}, 2048).Sense(), "5/64/00") << "audio has no user data";

    a = h.In({0xD8, 0, 0, 0, 0x01, 0xC2, 0, 0, 0, 1, 1, 0}, 2368);  // block 450, sub-code 1
    ASSERT_TRUE(a.Good());
    // READ CD-DA places the Q fields one byte earlier than READ(6) above: the track at offset 1
    // and the index at 2.
    EXPECT_EQ(a.data[2352 + 1], 0x02);
    EXPECT_EQ(a.data[2352 + 2], 1);
    EXPECT_TRUE(h.None({0x2B, 0, 0, 0, 0, 100, 0, 0, 0, 0}).Good());
    EXPECT_TRUE(h.None({0x01, 0, 0, 0, 0, 0}).Good());

    drive.SetCopyMode(1, 3);
    // Plays 255 blocks from 10, all inside track 1, so the play is still running during the four
    // polls.
    ASSERT_TRUE(h.None({0x45, 0, 0, 0, 0, 10, 0, 0, 255, 0}).Good());
    std::vector<int> bits;
    for (int i = 0; i < 4; ++i) {
        a = h.In({0x42, 0, 0x40, 1, 0, 0, 0, 0, 16, 0}, 16);
        ASSERT_TRUE(a.Good());
        EXPECT_EQ(a.data[1], 0x11) << "play in progress";
        // Bit 1 of the control nibble is the copy-permitted bit; the rest of the byte is dropped.
        bits.push_back(a.data[5] & 2);
    }
    EXPECT_NE(bits[0], bits[1]) << "the copy bit alternates";
    ASSERT_TRUE(h.None({0x4E, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Good());
    // 15h means that there is no audio status to report, unlike 11h during the play.
    EXPECT_EQ(h.In({0x42, 0, 0x40, 1, 0, 0, 0, 0, 16, 0}, 16).data[1], 0x15);
    // The play is started again so that the stop by START STOP UNIT is tested on its own.
    EXPECT_EQ(h.None({0x45, 0, 0, 0, 0, 10, 0, 0, 255, 0}).Good(), true);
    ASSERT_TRUE(h.None({0x1B, 0, 0, 0, 0, 0}).Good());  // stop
    EXPECT_EQ(h.In({0x42, 0, 0x40, 1, 0, 0, 0, 0, 16, 0}, 16).data[1], 0x15);

    EXPECT_TRUE(h.None({0xA6, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0}).Good());
    // The low five bits of the first byte name the current slot.
    EXPECT_EQ(h.In({0xBD, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0}, 8).data[0] & 0x1F, 2);
    // Slots count from 0, so with three of them the last is 2.
    EXPECT_EQ(h.None({0xA6, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0}).Sense(), "5/21/00");

    // A data track written at once ends in two run-out blocks: READ CD gives them without
    // sync, READ(10) refuses them.
    drive.LoadBlank(MediumKind::CdR);
    // The page still holds write type 2 from the audio disc and must be set back to track at once.
    h.SetWriteParams(1, 8, 4, 0);
    ASSERT_TRUE(h.Write10(0, 20, Pattern(0, 20, 2048)).Good());
    ASSERT_TRUE(h.Sync().Good());
    ASSERT_TRUE(h.Close(1, 1).Good());
    // Blocks 20 and 21 are the run-out: they belong to the track but hold no user data.
    EXPECT_EQ(h.Read10(20, 1).Sense(), "5/21/00");
    a = h.In({0xBE, 0, 0, 0, 0, 20, 0, 0, 2, 0xF8, 0, 0}, 2 * 2352);
    ASSERT_TRUE(a.Good());
    EXPECT_EQ(a.data, std::vector<uint8_t>(2 * 2352, 0));
    a = h.In({0xBE, 0, 0, 0, 0, 19, 0, 0, 1, 0xF8, 0, 0}, 2352);
    // Byte 1 is the first FFh of the sync pattern, which the run-out blocks lack.
    EXPECT_EQ(a.data[1], 0xFF) << "the last written block has its sync";
}

// A CD saved as .bin/.cue loads back as the same disc: the table of contents, catalogue
// number, ISRC, CD-Text and blocks; a cue sheet the model cannot place is refused.
TEST(Recorder, BinCueLoadsBackAsTheSameDisc) {
    const std::string dir = TempDir() + "/bincue";
    fs::create_directories(dir);
    Drive drive;
    drive.LoadBlank(MediumKind::CdR);
    Host h{drive};
    h.SetWriteParams(2, 0, 0, 0);
    std::vector<uint8_t> cue = CueBytes({Cue(0x01, 0, 0, 0x01, -150), Cue(0x01, 1, 0, 0x00, -150),
                                         Cue(0x01, 1, 1, 0x00, 0), Cue(0x01, 2, 0, 0x00, 300),
                                         Cue(0x01, 2, 1, 0x00, 450), Cue(0x01, 0xAA, 1, 0x01, 600)});
    // The catalogue number is split into 7 and 6 digits over two 02h entries. The ISRC of track 2
    // is split into two halves of 6 characters over two 03h entries.
    const std::array<uint8_t, 8> extra[] = {{0x02, '4', '9', '0', '1', '2', '3', '4'}, {0x02, '5', '6', '7', '8', '9', '4', 0},
                                           {0x03, 2, 'J', 'P', 'A', 'B', 'C', '0'}, {0x03, 2, '8', '0', '0', '0', '0', '2'}};
    // Inserted last to first at the same place, right behind the 8-byte lead-in entry, so they end
    // up in their proper order before track 1.
    for (int i = 3; i >= 0; --i) cue.insert(cue.begin() + 8, extra[i].begin(), extra[i].end());
    ASSERT_TRUE(SendCue(h, cue).Good());
    const auto title = MakePack(0x80, 0, "EMU ALBUM");
    std::vector<uint8_t> leadIn;
    for (int i = 0; i < 20; ++i) {
        std::vector<uint8_t> block(96, 0);
        std::copy(title.begin(), title.end(), block.begin());
        leadIn.insert(leadIn.end(), block.begin(), block.end());
    }
    // 20 blocks from -170 reach up to -150, where the audio starts.
    ASSERT_TRUE(h.Write10(-170, 20, leadIn).Good());
    for (int64_t a = -150; a < 600; a += 50) ASSERT_TRUE(h.Write10(a, 50, Pattern(a, 50, 2352)).Good());
    ASSERT_TRUE(h.Sync().Good());
    std::string error;
    // Saved only after the flush, when the session is complete.
    ASSERT_TRUE(drive.SaveBinCue(dir + "/disc.bin", dir + "/disc.cue", &error)) << error;

    Drive loaded;
    ASSERT_TRUE(loaded.LoadBinCue(MediumKind::CdRom, dir + "/disc.cue", &error)) << error;
    Host l{loaded};
    // Whole answers are compared, so any difference in track numbers, control bits or addresses
    // would show.
    EXPECT_EQ(l.Toc(0).data, h.Toc(0).data);
    EXPECT_EQ(l.Toc(5).data, h.Toc(5).data) << "CD-Text";
    EXPECT_EQ(loaded.GetMedium().mcn, "4901234567894");
    EXPECT_EQ(loaded.GetMedium().tracks.at(1).isrc, "JPABC0800002");
    // Index 0 at 300 and index 1 at 450 are 150 blocks apart; the pause must survive the round
    // trip.
    EXPECT_EQ(loaded.GetMedium().tracks.at(1).pregap, 150);
    const std::vector<uint8_t> readCd = {0xBE, 0x04, 0, 0, 0x01, 0x2C, 0, 0, 2, 0x10, 0, 0};  // blocks 300, 301
    // Byte 1 of the command asks for audio sectors and 10h for user data alone, which in an audio
    // block is all 2352 bytes.
    EXPECT_EQ(l.In(readCd, 2 * 2352).data, Pattern(300, 2, 2352));

    // The temporary stream closes the file at the end of this statement, so the sheet is complete
    // before it is loaded. Its first track is number 02.
    std::ofstream(dir + "/odd.cue") << "FILE \"disc.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
    EXPECT_FALSE(loaded.LoadBinCue(MediumKind::CdRom, dir + "/odd.cue", &error));
    // 99:00:00 is frame 445500, far beyond the disc of 600 blocks saved above.
    std::ofstream(dir + "/short.cue") << "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 99:00:00\n";
    EXPECT_FALSE(loaded.LoadBinCue(MediumKind::CdRom, dir + "/short.cue", &error));
    EXPECT_FALSE(loaded.LoadBinCue(MediumKind::CdRom, dir + "/missing.cue", &error));
}

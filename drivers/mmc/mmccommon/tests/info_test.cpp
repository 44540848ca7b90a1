// Information operations of the generic build on the emulated recorder (blank, two-session
// and audio CDs, DVD capacities) and on scripted drives (unformatted DVD+RW, a copy-permit
// watch that never hears back), and the error texts.
#include <cstring>
#include <string>

#include "drivers/mmc/mmccommon/tests/support.h"
#include "drivers/mmc/tests/emu_support.h"
#include "platform/base/byteorder.h"

namespace {

using namespace gtest_generic;
using emurec::MediumKind;
namespace g = mmccommon;

SffMediaInfo3 MediaInfo(DrvSffContext* ctx, BYTE request = 0) {
    SffMediaInfo3 r;
    std::memset(&r, 0xEE, sizeof(r));
    r.requestFlags = request;
    EXPECT_EQ(g::DrvSFFGetMediaInfo3(ctx, &r), 0u);
    return r;
}

TEST(GenericInfo, BlankCd) {
    Emu emu;
    emu.drive->LoadBlank(MediumKind::CdR);
    const SffMediaInfo3 r = MediaInfo(emu.ctx.get());
    EXPECT_EQ(r.recordValid, 1u);
    EXPECT_EQ(r.mediumPresent, 1u);
    EXPECT_EQ(r.writable, 1u);
    EXPECT_EQ(r.noFreeSpace, 0u);
    EXPECT_EQ(r.sessionCount, 0u);
    EXPECT_EQ(r.rewritable, 0u);
    EXPECT_GT(r.freeBlocks, 300000u);
    EXPECT_EQ(r.resultFlags, kSffMediaComplete);
    // The catalogue number is asked for on a blank disc too, unless the caller declines it.
    EXPECT_EQ(emu.Count(0x42), 1u);
    MediaInfo(emu.ctx.get(), kSffMediaNoCatalog);
    EXPECT_EQ(emu.Count(0x42), 1u);
    DWORD free = 0, address = 77;
    EXPECT_EQ(g::DrvSFFGetFreeArea(emu.ctx.get(), &free), 0u);
    EXPECT_EQ(free, r.freeBlocks);
    EXPECT_EQ(g::DrvSFFGetFirstWriteAddress(emu.ctx.get(), &address), 0u);
    EXPECT_EQ(address, 0u);
    // The write-parameters page is already track at once: nothing is changed.
    EXPECT_EQ(emu.Count(0x55), 0u);
}

TEST(GenericInfo, FreeAreaForcesTrackAtOnceAndPutsThePageBack) {
    Emu emu;
    emu.drive->LoadBlank(MediumKind::CdRw);
    rectest::Host h{*emu.drive};
    h.SetWriteParams(2, 0, 0, 0);  // session at once
    const size_t selects = emu.Count(0x55);
    DWORD free = 0;
    EXPECT_EQ(g::DrvSFFGetFreeArea(emu.ctx.get(), &free), 0u);
    EXPECT_GT(free, 300000u);
    EXPECT_EQ(emu.Count(0x55), selects + 2);
    const auto page = h.In({0x5A, 0, 0x05, 0, 0, 0, 0, 0, 60, 0}, 60);
    ASSERT_TRUE(page.Good());
    EXPECT_EQ(page.data[8 + 2] & 0x0F, 2);
    // With the high-density option on a drive that lists profile 81h, an empty disc counts
    // twice.
    g::State(emu.ctx.get()).capWord3 |= 0x8000;
    emu.ctx->hdBurnOption = 1;
    DWORD doubled = 0;
    EXPECT_EQ(g::DrvSFFGetFreeArea(emu.ctx.get(), &doubled), 0u);
    EXPECT_EQ(doubled, 2 * free);
}

TEST(GenericInfo, TwoSessionCd) {
    Emu emu;
    mmctest::WriteTwoSessionCd(*emu.drive);
    const SffMediaInfo3 r = MediaInfo(emu.ctx.get());
    EXPECT_EQ(r.sessionCount, 2u);
    EXPECT_EQ(r.multiSession, 1u);
    EXPECT_EQ(r.recordedTrackCount, 2u);
    EXPECT_EQ(r.discKind, 1u);
    EXPECT_EQ(r.noFreeSpace, 1u);  // closed
    EXPECT_EQ(r.freeBlocks, 0u);
    WORD sessions = 0;
    EXPECT_EQ(g::DrvSFFGetNumSession(emu.ctx.get(), &sessions), 0u);
    EXPECT_EQ(sessions, 2u);

    // Track 1 ends where its session's lead-out begins, not at the next session's track.
    SffTrackInfo3 t1 = {}, t2 = {};
    ASSERT_EQ(g::DrvSFFGetTrackInfo3(emu.ctx.get(), 1, &t1), 0u);
    EXPECT_EQ(t1.trackStart, 0u);
    EXPECT_EQ(t1.sessionNumber, 1u);
    EXPECT_EQ(t1.dataMode, 1u);
    EXPECT_EQ(t1.layoutCode, 9u);
    EXPECT_EQ(t1.trackStart + t1.trackLength + 11400, mmctest::kSecondSessionStart);
    ASSERT_EQ(g::DrvSFFGetTrackInfo3(emu.ctx.get(), 2, &t2), 0u);
    EXPECT_EQ(t2.trackStart, mmctest::kSecondSessionStart);
    EXPECT_EQ(t2.sessionNumber, 2u);
    EXPECT_GE(t2.trackLength, 100u);
    EXPECT_LE(t2.trackLength, 102u);

    DWORD free = 9;
    EXPECT_EQ(g::DrvSFFGetFreeArea(emu.ctx.get(), &free), 0u);
    EXPECT_EQ(free, 0u);

    // The short records come from the same answers.
    SffMediaInfo shortMedia;
    std::memset(&shortMedia, 0xEE, sizeof(shortMedia));
    shortMedia.requestFlags = 0;
    ASSERT_EQ(g::DrvSFFGetMediaInfo(emu.ctx.get(), &shortMedia), 0u);
    EXPECT_EQ(shortMedia.status, 1u);  // closed
    SffMediaInfo2 second = {};
    ASSERT_EQ(g::DrvSFFGetMediaInfo2(emu.ctx.get(), &second), 0u);
    EXPECT_EQ(std::memcmp(second.head, &r, 28), 0);
    SffTrackInfo shortTrack = {};
    ASSERT_EQ(g::DrvSFFGetTrackInfo(emu.ctx.get(), 1, &shortTrack), 0u);
    EXPECT_EQ(shortTrack.trackKind, 1u);
    EXPECT_EQ(shortTrack.trackLength, t1.trackLength);
    EXPECT_EQ(shortTrack.sessionNumber, 1u);
}

TEST(GenericInfo, OpenCdTakesItsNextSessionAddress) {
    Emu emu;
    mmctest::WriteTwoSessionCd(*emu.drive, false);
    DWORD address = 0, free = 0;
    EXPECT_EQ(g::DrvSFFGetFirstWriteAddress(emu.ctx.get(), &address), 0u);
    // Behind the second session's 100 blocks, run-out, lead-out, lead-in and pre-gap.
    EXPECT_EQ(address, mmctest::kSecondSessionStart + 102 + 2250 + 4500 + 150);
    EXPECT_EQ(g::DrvSFFGetFreeArea(emu.ctx.get(), &free), 0u);
    EXPECT_GT(free, 0u);
    EXPECT_EQ(MediaInfo(emu.ctx.get()).writable, 1u);
}

TEST(GenericInfo, AudioCdWithCatalogueNumberAndNoCdText) {
    Emu emu;
    mmctest::WriteAudioCd(*emu.drive);
    SffMediaInfo3 r = MediaInfo(emu.ctx.get());
    EXPECT_EQ(r.discKind, 0u);
    EXPECT_EQ(r.recordedTrackCount, 2u);
    EXPECT_EQ(r.resultFlags, kSffMediaComplete | kSffMediaHasCatalog);
    EXPECT_EQ(std::string(r.mediaCatalogNumber, 13), mmctest::kCatalog);
    // Asked without the number: none read.
    r = MediaInfo(emu.ctx.get(), kSffMediaNoCatalog);
    EXPECT_EQ(r.resultFlags, kSffMediaComplete);
    EXPECT_EQ(r.mediaCatalogNumber[0], 0);

    SffTrackInfo3 t = {};
    ASSERT_EQ(g::DrvSFFGetTrackInfo3(emu.ctx.get(), 2, &t), 0u);
    EXPECT_EQ(t.dataMode, 15u);
    EXPECT_EQ(t.trackStart, 750u);
    EXPECT_EQ(t.trackLength, 450u);  // the lead-out at 1200

    WORD length = 99;
    EXPECT_EQ(g::DrvSFFGetCDText(emu.ctx.get(), nullptr, &length), kSffErrNoCdText);
    EXPECT_EQ(length, 0u);
    EXPECT_GE(emu.Count(0x2B), 1u);  // a seek to block 0 first
    WORD packet = 9;
    EXPECT_EQ(g::DrvSFFIsPacket(emu.ctx.get(), &packet), 0u);
    EXPECT_EQ(packet, 0u);
}

TEST(GenericInfo, DvdCapacities) {
    const struct {
        MediumKind kind;
        DWORD blocks;
    } cases[] = {{MediumKind::DvdPlusRDl, 4173824}, {MediumKind::DvdPlusR, 2295104}, {MediumKind::DvdPlusRw, 2295104}};
    for (const auto& c : cases) {
        Emu emu;
        emu.drive->LoadBlank(c.kind);
        DWORD free = 0;
        EXPECT_EQ(g::DrvSFFGetFreeArea(emu.ctx.get(), &free), 0u);
        EXPECT_EQ(free, c.blocks) << emurec::Traits(c.kind).name;
    }
}

// A BD counts from its last track's start plus that track's free blocks; a complete disc
// counts nothing.
TEST(GenericInfo, BdFreeAreaCountsFromTheLastTrackStart) {
    Emu emu;
    emu.drive->LoadBlank(MediumKind::BdR, 20000);
    rectest::Host h{*emu.drive};
    h.SetWriteParams(2, 8, 0, 0);
    ASSERT_TRUE(h.Write10(0, 100, rectest::Pattern(0, 100, 2048)).Good());
    ASSERT_TRUE(h.Sync().Good());
    ASSERT_TRUE(h.Close(1, 1).Good());
    const auto track = h.In({0x52, 1, 0, 0, 0, 0xFF, 0, 0, 28, 0}, 28);
    ASSERT_TRUE(track.Good());
    const DWORD start = plat::GetBe32(track.data.data() + 8), trackFree = plat::GetBe32(track.data.data() + 16);
    ASSERT_GT(start, 0u);
    DWORD free = 0;
    EXPECT_EQ(g::DrvSFFGetFreeArea(emu.ctx.get(), &free), 0u);
    EXPECT_EQ(free, start + trackFree);
    ASSERT_TRUE(h.Close(6, 0).Good());  // the disc closed
    free = 9;
    EXPECT_EQ(g::DrvSFFGetFreeArea(emu.ctx.get(), &free), 0u);
    EXPECT_EQ(free, 0u);
}

TEST(GenericInfo, UnformattedDvdPlusRwFromItsFormatCapacities) {
    ScriptedDrive d;
    d.currentProfile = 0x1A;
    d.fake.on[0xAD] = [](SffCommandBlock* b, BYTE*, DWORD) -> DWORD { return mmctest::SenseAnswer(b, 5, 0x30, 2); };
    d.fake.on[0x51] = [](SffCommandBlock*, BYTE* data, DWORD length) -> DWORD {
        Bytes info(34, 0);
        info[1] = 32;
        info[2] = 0x00;  // empty
        info[7] = 0x00;  // background format: none
        return mmctest::Answer(data, length, info);
    };
    d.fake.on[0x23] = [](SffCommandBlock*, BYTE* data, DWORD length) -> DWORD {
        Bytes list(4 + 8 * 3, 0);
        list[3] = 24;
        plat::PutBe32(&list[4], 2295104);
        list[8] = 0x03;  // unformatted capacity
        plat::PutBe32(&list[12], 2000000);
        list[16] = 0x24 << 2;  // another type first
        plat::PutBe32(&list[20], 2295104);
        list[24] = 0x26 << 2;
        return mmctest::Answer(data, length, list);
    };
    auto ctx = d.Open();
    DWORD free = 0;
    EXPECT_EQ(g::DrvSFFGetFreeArea(ctx.get(), &free), 0u);
    EXPECT_EQ(free, 2295104u);
}

TEST(GenericInfo, CopyPermitWatchEndsWhenTheDriveStopsAnswering) {
    ScriptedDrive d;
    d.currentProfile = 0x08;
    int reads = 0;
    d.fake.on[0x42] = [&](SffCommandBlock* b, BYTE* data, DWORD length) -> DWORD {
        ++reads;
        if (reads == 1) {
            Bytes q(16, 0);
            q[1] = 0x11;  // playing
            return mmctest::Answer(data, length, q);
        }
        return mmctest::SenseAnswer(b, 4, 0x44, 0);
    };
    auto ctx = d.Open();
    DWORD answer = 9;
    EXPECT_EQ(g::DrvSFFGetCopyPermit(ctx.get(), 150, &answer), 0u);
    EXPECT_EQ(answer, 0u);
    EXPECT_EQ(reads, 1 + 10);
    EXPECT_EQ(d.fake.Of(0x4E).size(), 1u);  // play stopped

    // A copy bit that comes and goes: 1, then 2, then a second watch.
    ScriptedDrive e;
    int n = 0;
    e.fake.on[0x42] = [&](SffCommandBlock*, BYTE* data, DWORD length) -> DWORD {
        Bytes q(16, 0);
        q[1] = 0x11;
        q[5] = ++n == 2 ? 0x02 : 0x00;
        return mmctest::Answer(data, length, q);
    };
    auto ctx2 = e.Open();
    EXPECT_EQ(g::DrvSFFGetCopyPermit(ctx2.get(), 150, &answer), 0u);
    EXPECT_EQ(answer, 2u);
    EXPECT_EQ(e.fake.Of(0x45).size(), 2u);  // two watches
}

// Disc structures are sized from a 4-byte header, an odd length taken up to the next even
// one; a DVD+ medium gives the six bytes of its manufacturer id, an HD DVD its AACS data.
TEST(GenericInfo, DiscStructuresSizedFromTheirHeader) {
    ScriptedDrive d;
    auto ctx = d.Open();
    d.fake.on[0xAD] = [](SffCommandBlock*, BYTE* data, DWORD length) {
        Bytes reply(64, 0);
        plat::PutBe16(&reply[0], 37);  // odd: 39 bytes, asked as 40
        std::memcpy(&reply[23], "MAKERIDX", 8);
        return mmctest::Answer(data, length, reply);
    };
    d.currentProfile = 0x1B;
    d.fake.sent.clear();
    d.fake.outs.clear();
    BYTE id[8];
    std::memset(id, '-', sizeof(id));
    EXPECT_EQ(g::DrvSFFReadDVDManufacture(ctx.get(), id), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id), 8), "MAKERI--");
    auto asked = d.fake.Of(0xAD);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0][7], 0x11);
    EXPECT_EQ(plat::GetBe16(&asked[0][8]), 4u);
    EXPECT_EQ(plat::GetBe16(&asked[1][8]), 40u);

    d.currentProfile = 0x51;
    d.fake.sent.clear();
    d.fake.outs.clear();
    BYTE aacs[256] = {};
    DWORD length = 0;
    EXPECT_EQ(g::DrvSFFGetAACS(ctx.get(), aacs, &length), 0u);
    EXPECT_EQ(length, 40u);
    EXPECT_EQ(std::memcmp(aacs + 23, "MAKERIDX", 8), 0);
    asked = d.fake.Of(0xAD);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0][7], 0x12);
    EXPECT_EQ(plat::GetBe16(&asked[1][8]), 40u);
}

TEST(GenericInfo, ErrorMessageTable) {
    auto sense = [](WORD key, WORD asc, WORD ascq, WORD op) {
        SffErrorRecord r = {};
        r.code = kSffErrCheckCondition;
        r.status = 2;
        r.senseValid = 1;
        r.senseKey = key;
        r.asc = asc;
        r.ascq = ascq;
        r.opcode = op;
        return r;
    };
    auto status = [](DWORD code, WORD st, DWORD adapter, WORD op) {
        SffErrorRecord r = {};
        r.code = code;
        r.status = st;
        r.adapterStatus = adapter;
        r.opcode = op;
        return r;
    };
    const struct {
        SffErrorRecord record;
        DWORD message, advice;
    } cases[] = {
        {status(kSffErrHostAdapter, 0, 9, 0x2A), 7510, 7602},
        {status(1103, 0x18, 7, 0x28), 7513, 7604},
        {status(1103, 0x18, 3, 0x28), 7514, 7604},
        {status(kSffErrCheckCondition, 2, 0, 0x28), 7515, 7604},
        {status(kSffErrCheckCondition, 8, 0, 0x2A), 7516, 7603},
        {status(kSffErrCheckCondition, 0x22, 0, 0x2A), 7517, 7604},
        {status(kSffErrCheckCondition, 0x18, 0, 0x2A), 7518, 7604},
        {sense(3, 0x64, 0xC0, 0x2A), 7519, 7605},
        {sense(3, 0x73, 0x03, 0x2A), 7519, 7605},
        {sense(1, 0x17, 0, 0x28), 7501, 7604},
        {sense(2, 0x04, 0, 0x2A), 7502, 7603},
        {sense(2, 0x3C, 0, 0xAA), 7502, 7603},
        {sense(2, 0x04, 0, 0x28), 7503, 7601},
        {sense(2, 0x3A, 0, 0x2A), 7503, 7601},
        {sense(3, 0x0C, 0x09, 0x2A), 7510, 7602},
        {sense(3, 0x0C, 0x0A, 0xAA), 7510, 7602},
        {sense(3, 0x0C, 0, 0x2A), 7510, 7602},
        {sense(3, 0x0C, 0, 0x28), 7504, 7604},
        {sense(3, 0x11, 0, 0x28), 7504, 7604},
        {sense(4, 0x44, 0, 0x28), 7505, 7604},
        {sense(5, 0x10, 0, 0x28), 7510, 7602},
        {sense(5, 0x21, 0, 0x2A), 7510, 7602},
        {sense(5, 0x21, 0, 0x28), 7506, 7604},
        {sense(5, 0xC0, 0, 0xAA), 7510, 7602},
        {sense(6, 0x29, 0, 0x2A), 7510, 7602},
        {sense(6, 0x28, 0, 0x2A), 7507, 7603},
        {sense(8, 0x00, 0, 0x28), 7508, 7603},
        {sense(11, 0x10, 0, 0x28), 7510, 7602},
        {sense(11, 0x00, 0, 0x28), 7509, 7604},
        {sense(7, 0x27, 0, 0x2A), 7512, 7604},
    };
    for (const auto& c : cases) {
        DWORD m = 0, a = 0;
        ASSERT_TRUE(g::SffErrorMessageIds(&c.record, &m, &a));
        EXPECT_EQ(m, c.message) << c.record.senseKey << "/" << c.record.asc << " op " << c.record.opcode;
        EXPECT_EQ(a, c.advice) << c.record.senseKey << "/" << c.record.asc << " op " << c.record.opcode;
    }
    DWORD m = 0, a = 0;
    const SffErrorRecord adapter = status(kSffErrHostAdapter, 0, 17, 0x28);
    EXPECT_FALSE(g::SffErrorMessageIds(&adapter, &m, &a));
}

}  // namespace

namespace {

// A two-track CD whose blocks below `readable` read (with the sync pattern) and the others
// fail, for the real-length scans.
struct ScanDrive : ScriptedDrive {
    DWORD readable = 0;
    std::vector<DWORD> reads;  // first block of every READ CD
    ScanDrive() {
        currentProfile = 0x09;
        fake.on[0x43] = [](SffCommandBlock*, BYTE* data, DWORD length) -> DWORD {
            return mmctest::Answer(data, length, {0, 18, 1, 2});
        };
        fake.on[0x51] = [](SffCommandBlock*, BYTE* data, DWORD length) -> DWORD {
            return mmctest::Answer(data, length, {0, 32, 0x0E, 1, 1, 1, 2});  // complete, tracks 1 to 2
        };
        fake.on[0xBE] = [this](SffCommandBlock* b, BYTE* data, DWORD length) -> DWORD {
            const DWORD lba = plat::GetBe32(b->cdb + 2), count = plat::GetBe32(b->cdb + 5) & 0xFFFFFF;
            reads.push_back(lba);
            if (lba + count > readable) return mmctest::SenseAnswer(b, 3, 0x11, 0);
            for (DWORD i = 0; i < count && (i + 1) * 2352 <= length; ++i) {
                BYTE* block = data + i * 2352;
                std::memset(block + 1, 0xFF, 10);
            }
            return 0;
        };
    }
};

TEST(GenericInfo, RealLengthScansFromTheEnd) {
    const struct {
        DWORD mode, start, end, readable, length;
    } cases[] = {
        {1, 1000, 1999, 1500, 500},     // inside the last 2250-block window
        {1, 1000, 5999, 2500, 1500},    // a window further back
        {1, 1000, 1999, 0, 1000},       // nothing reads: the range stands
        {1, 1000, 1999, 5000, 1000},    // everything reads
        {15, 1000, 1999, 1700, 700},    // audio, 75-block windows
        {15, 1000, 1999, 1000, 1000},   // audio, nothing reads
        {15, 1000, 1999, 1693, 693},    // audio, a failing run read block by block
    };
    for (const auto& c : cases) {
        ScanDrive d;
        d.readable = c.readable;
        auto ctx = d.Open();
        DWORD out = 0;
        EXPECT_EQ(g::DrvSFFGetRealTrackLength(ctx.get(), 1, c.mode, c.start, c.end, &out), 0u);
        EXPECT_EQ(out, c.length) << c.mode << " " << c.end << " " << c.readable;
    }
    // The disc's last track keeps its range.
    ScanDrive d;
    auto ctx = d.Open();
    DWORD out = 0;
    EXPECT_EQ(g::DrvSFFGetRealTrackLength(ctx.get(), 2, 1, 1000, 1999, &out), 0u);
    EXPECT_EQ(out, 1000u);
    EXPECT_TRUE(d.reads.empty());
}

TEST(GenericInfo, LaterSessionTrackLosesTheShorterGap) {
    using namespace rectest;
    Emu emu;
    emu.drive->LoadBlank(MediumKind::CdR);
    Host h{*emu.drive};
    const uint32_t starts[] = {0, mmctest::kSecondSessionStart, mmctest::kSecondSessionStart + 102 + 6900};
    const uint32_t blocks[] = {300, 100, 50};
    for (int s = 0; s < 3; ++s) {
        h.SetWriteParams(1, 8, 4, 3);
        ASSERT_TRUE(h.Write10(starts[s], blocks[s], Pattern(starts[s], blocks[s], 2048)).Good()) << s;
        ASSERT_TRUE(h.Sync().Good());
        ASSERT_TRUE(h.Close(2).Good());
    }
    SffTrackInfo3 t = {};
    ASSERT_EQ(g::DrvSFFGetTrackInfo3(emu.ctx.get(), 2, &t), 0u);
    EXPECT_EQ(t.sessionNumber, 2u);
    EXPECT_EQ(t.trackStart + t.trackLength + 6900, starts[2]);
    WORD sessions = 0;
    EXPECT_EQ(g::DrvSFFGetNumSession(emu.ctx.get(), &sessions), 0u);
    EXPECT_EQ(sessions, 3u);
}

}  // namespace

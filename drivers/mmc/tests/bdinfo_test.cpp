// BD track and medium information: BD-RE from its capacity and UDF volume, BD-R from disc
// and track information and the writable end under the DVD write-parameters page, and the
// routing of the information operations for BD media on the emulated recorder. Also the
// DVD default speed of ordinal 150 and the eject-button lock.
#include <gtest/gtest.h>

#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/tests/emu_support.h"
#include "platform/base/byteorder.h"

namespace mmctest {
namespace {

Bytes Tagged(WORD id, const std::function<void(Bytes&)>& fill) {
    Bytes b(2048, 0);
    plat::PutLe16(&b[0], id);
    fill(b);
    plat::PutLe16(&b[10], 496);
    plat::PutLe16(&b[8], SffCrc16(b.data() + 16, 496));
    return b;
}

// A drive holding `profile`: blocks by address, READ CAPACITY's last address, the disc
// information byte 2 and the track information answers by track number.
struct BdDrive {
    FakeDrive fake;
    std::map<DWORD, Bytes> blocks;
    std::map<DWORD, Bytes> tracks;
    Bytes disc = Bytes(34, 0);
    DWORD lastAddress = 99999;
    explicit BdDrive(WORD profile) {
        fake.on[0x46] = [profile](SffCommandBlock*, BYTE* data, DWORD length) {
            return Answer(data, length, Bytes{0, 0, 0, 8, 0, 0, static_cast<BYTE>(profile >> 8), static_cast<BYTE>(profile)});
        };
        fake.on[0x28] = [this](SffCommandBlock* block, BYTE* data, DWORD length) {
            const DWORD a = plat::GetBe32(block->cdb + 2);
            auto it = blocks.find(a);
            if (it != blocks.end() && length >= 2048) std::memcpy(data, it->second.data(), 2048);
            return DWORD{0};
        };
        fake.on[0x25] = [this](SffCommandBlock*, BYTE* data, DWORD length) {
            Bytes b(8, 0);
            plat::PutBe32(&b[0], lastAddress);
            b[6] = 8;
            return Answer(data, length, b);
        };
        fake.on[0x51] = [this](SffCommandBlock*, BYTE* data, DWORD length) { return Answer(data, length, disc); };
        fake.on[0x52] = [this](SffCommandBlock* block, BYTE* data, DWORD length) {
            auto it = tracks.find(plat::GetBe32(block->cdb + 2));
            return it == tracks.end() ? DWORD{kSffErrCheckCondition} : Answer(data, length, it->second);
        };
    }
    // A track answer: session, start, free, size, and the last recorded address (0: none).
    static Bytes Track(DWORD start, DWORD free, DWORD size, DWORD lastRecorded, WORD dataLength = 46) {
        Bytes t(48, 0);
        t[0] = static_cast<BYTE>(dataLength >> 8), t[1] = static_cast<BYTE>(dataLength);
        t[3] = 1;
        t[5] = 0x04;
        plat::PutBe32(&t[8], start);
        plat::PutBe32(&t[16], free);
        plat::PutBe32(&t[24], size);
        plat::PutBe32(&t[28], lastRecorded);
        return t;
    }
};

// UDF anchor at 256 naming a sequence at 32 whose partition starts at `start`.
void PutUdf(std::map<DWORD, Bytes>& blocks, DWORD start, DWORD length) {
    blocks[256] = Tagged(2, [](Bytes& b) { plat::PutLe32(&b[16], 16 * 2048), plat::PutLe32(&b[20], 32); });
    blocks[33] = Tagged(5, [&](Bytes& b) { plat::PutLe32(&b[188], start), plat::PutLe32(&b[192], length); });
}

TEST(BdMediaInfo, RewritableFromCapacityAndUdfVolume) {
    const struct {
        const char* name;
        bool udf;
        bool blank;
        DWORD total, free;
        WORD sessions;
        BYTE blankMark;
    } cases[] = {
        // Partition of 100 blocks at 257: the track ends at 358, raised to 369.
        {"formatted with UDF", true, false, 100000, 100000 - 369, 1, 0},
        {"no UDF, empty first blocks", false, false, 100000, 100000, 0, 0},
        {"blank disc", true, true, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BdDrive d(0x43);
        if (c.udf) PutUdf(d.blocks, 257, 100);
        d.disc[2] = c.blank ? 0x10 : 0x1F;
        auto ctx = TypedContext(&d.fake, 152, "BDDVDRW CT10N");
        SffMediaInfo3 m{};
        m.requestFlags = 0x02;
        ASSERT_EQ(SffGetBdMediaInfo(ctx.get(), &m), 0u);
        EXPECT_EQ(m.requestFlags, 0x02);
        EXPECT_EQ(m.recordValid, 1u);
        EXPECT_EQ(m.rewritable, 1u);
        EXPECT_EQ(m.totalBlocks, c.total);
        EXPECT_EQ(m.freeBlocks, c.free);
        EXPECT_EQ(m.sessionCount, c.sessions);
        EXPECT_EQ(m.recordedTrackCount, c.sessions);
        EXPECT_EQ(m.noFreeSpace, 0u);
        EXPECT_EQ(static_cast<BYTE>(m.mediaCatalogNumber[1]), 0x43);
        EXPECT_EQ(static_cast<BYTE>(m.mediaCatalogNumber[3]), c.blankMark);
    }
    // A volume that leaves fewer than 513 blocks free reports the medium full.
    BdDrive d(0x43);
    PutUdf(d.blocks, 257, 99400);  // ends at 99665: 335 left
    d.disc[2] = 0x1F;
    auto ctx = TypedContext(&d.fake, 152, "BDDVDRW CT10N");
    SffMediaInfo3 m{};
    ASSERT_EQ(SffGetBdMediaInfo(ctx.get(), &m), 0u);
    EXPECT_EQ(m.freeBlocks, 0u);
    EXPECT_EQ(m.noFreeSpace, 1u);
}

TEST(BdTrackInfo, LengthFromLastRecordedAddressOrCapacity) {
    const struct {
        const char* name;
        Bytes answer;
        DWORD start, length;
    } cases[] = {
        {"last recorded address", BdDrive::Track(1000, 5000, 0, 1999), 1000, 1000},
        {"short answer keeps the size", BdDrive::Track(1000, 5000, 700, 1999, 28), 1000, 700},
        {"size without last address", BdDrive::Track(1000, 5000, 700, 0), 1000, 700},
        {"nothing: READ CAPACITY", BdDrive::Track(1000, 0, 0, 0), 1000, 100000},
        {"negative start", BdDrive::Track(0xFFFFFF00u, 0, 300, 0), 0, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BdDrive d(0x41);
        d.tracks[2] = c.answer;
        auto ctx = TypedContext(&d.fake, 152, "BDDVDRW CT10N");
        SffTrackInfo3 t{};
        ASSERT_EQ(SffGetBdTrackInfo(ctx.get(), 2, &t), 0u);
        EXPECT_EQ(t.trackStart, c.start);
        EXPECT_EQ(t.trackLength, c.length);
        EXPECT_EQ(t.freeBlocks, plat::GetBe32(c.answer.data() + 16));
        EXPECT_EQ(t.sessionNumber, 1u);
        EXPECT_EQ(t.trackModeNibble, 4u);
        EXPECT_EQ(t.layoutCode, 9u);
        EXPECT_EQ(d.fake.Of(0x52).at(0)[8], 32u) << "32 bytes asked";
    }
}

TEST(BdMediaInfo, RecordableOpenDiscFreeFromTheWritableEnd) {
    // Track 1 closed (0..2999), track 2 open at 3000 with 97000 free.
    BdDrive d(0x41);
    d.disc[2] = 0x05;  // incomplete last session, incomplete disc
    d.disc[3] = 1, d.disc[4] = 1, d.disc[6] = 2, d.disc[7] = 0x20;
    d.tracks[1] = BdDrive::Track(0, 0, 3000, 2999);
    d.tracks[2] = BdDrive::Track(3000, 97000, 97000, 0);
    auto ctx = TypedContext(&d.fake, 152, "BDDVDRW CT10N");
    ctx->writeSettings.testWrite = 1;
    SffMediaInfo3 m{};
    ASSERT_EQ(SffGetBdMediaInfo(ctx.get(), &m), 0u);
    EXPECT_EQ(m.recordedTrackCount, 1u);
    EXPECT_EQ(m.sessionCount, 1u);
    EXPECT_EQ(m.discKind, 1u);
    EXPECT_EQ(m.lastSessionOpen, 1u);
    EXPECT_EQ(m.totalBlocks, 100000u);
    EXPECT_EQ(m.freeBlocks, 97000u);
    EXPECT_EQ(m.noFreeSpace, 0u);
    EXPECT_EQ(m.resultFlags, kSffMediaComplete);
    EXPECT_EQ(static_cast<BYTE>(m.mediaCatalogNumber[0]), 0x20);
    // The writable end is read under the session-at-once page with the test-write bit.
    const auto selects = d.fake.Of(0x55);
    ASSERT_FALSE(selects.empty());

    // Blank: total and free are the writable end.
    BdDrive blank(0x42);
    blank.disc[2] = 0x00;
    blank.disc[3] = 1, blank.disc[4] = 1, blank.disc[6] = 1;
    blank.tracks[1] = BdDrive::Track(0, 12219392, 12219392, 0);
    auto bctx = TypedContext(&blank.fake, 152, "BDDVDRW CT10N");
    SffMediaInfo3 b{};
    ASSERT_EQ(SffGetBdMediaInfo(bctx.get(), &b), 0u);
    EXPECT_EQ(b.recordedTrackCount, 0u);
    EXPECT_EQ(b.discKind, 0u);
    EXPECT_EQ(b.totalBlocks, 12219392u);
    EXPECT_EQ(b.freeBlocks, 12219392u);
}

TEST(BdWriteParams, CapacityPageHasNoProductQuirk) {
    // Drive type 146 "760A" (its record has the underrun-protection bit): the writing page
    // sets BUFE in any case, the capacity page only with protection switched on.
    for (const bool writing : {true, false}) {
        SCOPED_TRACE(writing ? "writing page" : "capacity page");
        RecordingTransport t;
        auto ctx = TypedContext(&t, 146, "DVDR   PX-760A");
        ctx->writeDescription.keepOpen = 1;
        ctx->writeSettings.testWrite = 1;
        Bytes sense(60, 0xFF);
        t.replies.push_back(sense);
        EXPECT_EQ(writing ? SffSetWriteParamsTrack(ctx.get(), 0, 0) : SffSetWriteParamsDvd(ctx.get(), 7, 0), 0u);
        const Sent& select = t.sent.back();
        ASSERT_EQ(select.cdb[0], 0x55);
        ASSERT_EQ(select.dataOut.size(), 60u);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(select.dataOut[i], 0) << i;
        EXPECT_EQ(select.dataOut[8], 0x05);
        EXPECT_EQ(select.dataOut[9], 0x32);
        EXPECT_EQ(select.dataOut[10], writing ? 0x52 : 0x12);
        EXPECT_EQ(ctx->linkCounter, 0xC0000000u);
        EXPECT_EQ(select.dataOut[11], 0xC0);
        EXPECT_EQ(select.dataOut[12], 0x08);
        EXPECT_EQ(select.dataOut[13], 0xFF) << "other bytes as the drive gave them";
        EXPECT_EQ(select.cdb[1] & 1, 0) << "no save bit";
    }
}

// The drive is told by its INQUIRY name, also when the alias table gave it another model.
TEST(DvdDefaultSpeed, OnlyTheOneDriveWithAFlaggedDvdPlusR) {
    const struct {
        const char* name;
        DWORD type;
        const char* inquiry;
        const char* product;
        WORD profile;
        BYTE flag;
        DWORD speed;
        size_t structureReads;
    } cases[] = {
        {"flagged", 103, "DVD+RW MP5308D", "DVD+RW MP5308D", 0x1B, 1, 5540, 2},
        {"not flagged", 103, "DVD+RW MP5308D", "DVD+RW MP5308D", 0x1B, 0, 0, 2},
        {"DVD+RW", 103, "DVD+RW MP5308D", "DVD+RW MP5308D", 0x1A, 1, 0, 0},
        {"other product", 103, "DVD_RW ND-1300A", "DVD_RW ND-1300A", 0x1B, 1, 0, 0},
        {"other type", 160, "DVD+RW MP5308D", "DVD+RW MP5308D", 0x1B, 1, 0, 0},
        {"rebadged as another model", 103, "DVD+RW MP5308D", "DVD_RW ND-1300A", 0x1B, 1, 5540, 2},
        {"another drive taking its name", 103, "DVD_RW ND-1300A", "DVD+RW MP5308D", 0x1B, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BdDrive d(c.profile);
        const BYTE flag = c.flag;
        d.fake.on[0xAD] = [flag](SffCommandBlock* block, BYTE* data, DWORD length) {
            EXPECT_EQ(block->cdb[7], 0x11);
            Bytes s(31, 0);  // data length 29: 31 asked, made even to 30
            s[1] = 29;
            s[22] = flag;
            return Answer(data, length, s);
        };
        auto ctx = TypedContext(&d.fake, c.type, c.product);
        SetIdentity(ctx.get(), "ACME", c.inquiry);
        DWORD speed = 77;
        EXPECT_EQ(DrvSFFGetDVDDefaultPerf(ctx.get(), &speed), 0u);
        EXPECT_EQ(speed, c.speed);
        const auto reads = d.fake.Of(0xAD);
        ASSERT_EQ(reads.size(), c.structureReads);
        if (c.structureReads) {
            EXPECT_EQ(plat::GetBe16(reads[0].data() + 8), 4u);
            EXPECT_EQ(plat::GetBe16(reads[1].data() + 8), 30u);
        }
    }
}

TEST(EjectButton, LockOnceUnlockClearsBothKinds) {
    RecordingTransport t;
    auto ctx = TypedContext(&t, 160, "DVD RW AD-7200A");
    EXPECT_EQ(DrvSFFCtlEjectButton(ctx.get(), 1), 0u);
    ASSERT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(t.sent[0].cdb[0], 0x1E);
    EXPECT_EQ(t.sent[0].cdb[4], 1);
    t.sent.clear();
    t.results = {kSffErrCheckCondition, kSffErrCheckCondition, kSffErrCheckCondition};
    EXPECT_EQ(DrvSFFCtlEjectButton(ctx.get(), 0), 0u) << "results are not used";
    ASSERT_EQ(t.sent.size(), 3u);
    EXPECT_EQ(t.sent[0].cdb[4], 0);
    EXPECT_EQ(t.sent[1].cdb[4], 2);
    EXPECT_EQ(t.sent[2].cdb[4], 0);
}

// Through the information operations: BD media in a BD drive go to the BD routines.
TEST(BdMediaInfo, EmulatedBdRAndBdReThroughTheOperations) {
    EmuDrive d("BD-CMB UJ130AS");
    ASSERT_TRUE(SffIsBdDrive(d.ctx.get()));
    d.drive->LoadBlank(emurec::MediumKind::BdR);
    SffMediaInfo3 m{};
    ASSERT_EQ(DrvSFFGetMediaInfo3(d.ctx.get(), &m), 0u);
    const DWORD capacity = static_cast<DWORD>(emurec::Traits(emurec::MediumKind::BdR).capacity);
    EXPECT_EQ(m.recordedTrackCount, 0u);
    EXPECT_EQ(m.totalBlocks, capacity);
    EXPECT_EQ(m.freeBlocks, capacity);
    EXPECT_EQ(static_cast<BYTE>(m.mediaCatalogNumber[1]), 0x41);

    // 2000 blocks written and the track closed: the next track starts after it.
    {
        auto h = d.Host();
        h.SetWriteParams(2, 8, 0, 0);
        ASSERT_TRUE(h.Write10(0, 2000, rectest::Pattern(0, 2000, 2048)).Good());
        ASSERT_TRUE(h.Sync().Good());
        ASSERT_TRUE(h.Close(1, 1).Good());
    }
    ASSERT_EQ(DrvSFFGetMediaInfo3(d.ctx.get(), &m), 0u);
    EXPECT_EQ(m.recordedTrackCount, 1u);
    EXPECT_EQ(m.discKind, 1u);
    EXPECT_EQ(m.lastSessionOpen, 1u);
    EXPECT_EQ(m.totalBlocks, capacity);
    SffTrackInfo3 t{};
    ASSERT_EQ(DrvSFFGetTrackInfo3(d.ctx.get(), 1, &t), 0u);
    EXPECT_EQ(t.trackStart, 0u);
    EXPECT_EQ(t.trackLength, 2000u);
    // Free: from the start of the open track to the writable end.
    ASSERT_EQ(DrvSFFGetTrackInfo3(d.ctx.get(), 2, &t), 0u);
    EXPECT_GE(t.trackStart, 2000u);
    EXPECT_EQ(m.freeBlocks, capacity - t.trackStart);

    // A BD-RE formatted without a file system: nothing recorded, all of it free.
    d.drive->LoadBlank(emurec::MediumKind::BdRe);
    {
        auto h = d.Host();
        // FORMAT UNIT, whole disc with spare areas (type 30h), not immediate.
        ASSERT_TRUE(h.Out({0x04, 0x11, 0, 0, 0, 0}, {0, 0, 0, 8, 0, 0, 0, 0, 0x30 << 2, 0, 0, 0}).Good());
    }
    ASSERT_EQ(DrvSFFGetMediaInfo3(d.ctx.get(), &m), 0u);
    EXPECT_EQ(m.rewritable, 1u);
    EXPECT_EQ(m.recordedTrackCount, 0u);
    EXPECT_EQ(m.sessionCount, 0u);
    EXPECT_GT(m.freeBlocks, 0u);
    EXPECT_EQ(m.freeBlocks, m.totalBlocks);
}

}  // namespace
}  // namespace mmctest

// DVD family steps on a scripted drive: the quick format and quick grow lists of an appended
// DVD-RW and the next writable address of a restricted-overwrite one, the DVD+RW full and
// restart format lists and when a suspended format restarts, and the drive-type quirks of the
// default close.
#include <gtest/gtest.h>

#include <array>
#include <iterator>

#include "drivers/mmc/core/sff_dvdram.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/tests/test_support.h"
#include "platform/base/byteorder.h"

namespace mmctest {
namespace {

// A DVD drive of `profile`: disc information from `disc`, track information of any track
// from `track`, READ FORMAT CAPACITIES from `capacities`; FORMAT UNIT lists are kept.
struct DvdFake {
    FakeDrive fake;
    Bytes disc = Bytes(34, 0);
    Bytes track = Bytes(48, 0);
    Bytes capacities;
    std::vector<Bytes> formatLists;
    explicit DvdFake(WORD profile) {
        fake.on[0x46] = [profile](SffCommandBlock*, BYTE* data, DWORD length) {
            return Answer(data, length, Bytes{0, 0, 0, 8, 0, 0, static_cast<BYTE>(profile >> 8), static_cast<BYTE>(profile)});
        };
        fake.on[0x51] = [this](SffCommandBlock*, BYTE* data, DWORD length) { return Answer(data, length, disc); };
        fake.on[0x52] = [this](SffCommandBlock*, BYTE* data, DWORD length) { return Answer(data, length, track); };
        fake.on[0x23] = [this](SffCommandBlock*, BYTE* data, DWORD length) { return Answer(data, length, capacities); };
        fake.on[0x04] = [this](SffCommandBlock*, BYTE* data, DWORD length) {
            formatLists.push_back(Bytes(data, data + length));
            return DWORD{0};
        };
    }
    // The opcodes sent, keeping only the ones of `keep`.
    std::vector<BYTE> Opcodes(std::initializer_list<BYTE> keep) const {
        std::vector<BYTE> out;
        for (const Bytes& c : fake.sent)
            for (BYTE k : keep)
                if (c[0] == k) out.push_back(c[0]);
        return out;
    }
};

// A capacity list: the current descriptor of `current` blocks, then a 15h descriptor whose
// type-dependent byte is `p`.
Bytes Capacities(DWORD current, BYTE p) {
    return Bytes{0, 0, 0, 16,
                 static_cast<BYTE>(current >> 24), static_cast<BYTE>(current >> 16), static_cast<BYTE>(current >> 8),
                 static_cast<BYTE>(current), 0x02, 0, 0x08, 0,
                 0x00, 0x23, 0x0F, 0x00, 0x54, 0, 0, p};
}

TEST(DvdRwAppend, BlankIsQuickFormattedAndRecordedIsQuickGrown) {
    const struct {
        const char* name;
        BYTE discStatus;  // disc information byte 2
        BYTE p;
        BYTE typeByte;
    } cases[] = {
        {"blank, left open", 0x10, 0x10, 0x54},
        {"one complete session", 0x1E, 0x20, 0x4C},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DvdFake d(0x13);
        d.disc[2] = c.discStatus;
        d.disc[3] = 1, d.disc[4] = 1, d.disc[5] = 1, d.disc[6] = 1;
        d.track[6] = 0x20;  // packet (restricted overwrite)
        d.capacities = Capacities(2297888, c.p);
        auto ctx = TypedContext(&d.fake, 131, "DVD-RW  DVR-K11");
        ctx->writeDescription.keepOpen = 1;
        SffTrackRow row{};
        row.dataBlocks = 1000;
        row.sourceBlockSize = 2048;
        ctx->trackTable = &row;
        ASSERT_EQ(SffStartSessionDvdRwAppend(ctx.get()), 0u);
        ASSERT_EQ(d.formatLists.size(), 1u);
        EXPECT_EQ(Hex(d.formatLists[0]), Hex(Bytes{0x00, 0xA2, 0x00, 0x08, 0, 0, 0, 0, c.typeByte, 0, 0, c.p}));
        EXPECT_EQ(ctx->writeState, 3u);
    }
}

// The next writable address of a complete restricted-overwrite disc is its track's end; when
// a full format made that the end of the disc, the volume recorded at the start (ISO 9660
// space size here, raised to whole packets) tells where the data ends, and a disc with nothing
// recorded is written from its start. Data without a volume to measure is not written over.
// The track length the medium information is built from follows the same measure.
TEST(DvdRwAppend, NextWritableAddressOfRestrictedOverwrite) {
    constexpr DWORD kDisc = 2297888;
    const struct {
        const char* name;
        DWORD trackSize;
        int block16;  // 0 zeros, 1 an ISO 9660 descriptor of 651 blocks, 2 other data
        DWORD nwa;
    } cases[] = {
        {"closed behind its data", 1008, 0, 1008},
        {"formatted whole, nothing recorded", kDisc, 0, 0},
        {"formatted whole, a volume recorded", kDisc, 1, 656},
        {"formatted whole, data of no known volume", kDisc, 2, kDisc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DvdFake d(0x13);
        d.disc[2] = 0x1E;
        d.disc[3] = 1, d.disc[4] = 1, d.disc[5] = 1, d.disc[6] = 1;
        d.track[6] = 0x31;
        d.track[20 + 3] = 16;
        for (int i = 0; i < 4; ++i) d.track[24 + i] = static_cast<BYTE>(c.trackSize >> (24 - 8 * i));
        d.capacities = Capacities(c.trackSize, 0x10);
        const DWORD quick = kDisc;
        for (int i = 0; i < 4; ++i) d.capacities[12 + i] = static_cast<BYTE>(quick >> (24 - 8 * i));
        d.fake.on[0x28] = [&c](SffCommandBlock* cmd, BYTE* data, DWORD length) {
            const DWORD lba = DWORD(cmd->cdb[2]) << 24 | DWORD(cmd->cdb[3]) << 16 | DWORD(cmd->cdb[4]) << 8 | cmd->cdb[5];
            if (lba != 16 || !data || length < 2048 || c.block16 == 0) return DWORD{0};
            if (c.block16 == 2) {
                data[100] = 0x5A;
                return DWORD{0};
            }
            data[0] = 1;
            std::memcpy(data + 1, "CD001", 5);
            data[80] = 651 & 0xFF, data[81] = 651 >> 8;
            return DWORD{0};
        };
        auto ctx = TypedContext(&d.fake, 131, "DVD-RW  DVR-K11");
        DWORD nwa = 1;
        ASSERT_EQ(SffGetDvdNextWritable(ctx.get(), &nwa), 0u);
        EXPECT_EQ(nwa, c.nwa);
        SffTrackInfo3 track{};
        ASSERT_EQ(SffGetDvdTrackInfo(ctx.get(), 1, &track), 0u);
        EXPECT_EQ(track.trackLength, c.nwa) << "the track's recorded length agrees (it starts at 0)";
    }
}

// Which DVD-R and DVD-RW media take the appending paths: a written disc by the packet bit of
// track 1, a blank one when it is to stay open.
TEST(DvdAppendTests, PacketTrackOrOpenBlankDisc) {
    const struct {
        const char* name;
        WORD profile;
        BYTE discStatus;
        bool packet;
        WORD keepOpen;
        DWORD minusR, minusRw;
    } cases[] = {
        {"DVD-R, complete session, packet track 1", 0x11, 0x0E, true, 0, 1, 0},
        {"DVD-R, disc at once track 1", 0x11, 0x0E, false, 0, 0, 0},
        {"blank DVD-R left open", 0x11, 0x00, false, 1, 1, 0},
        {"blank DVD-R closed at once", 0x11, 0x00, false, 0, 0, 0},
        {"restricted overwrite DVD-RW", 0x13, 0x0E, true, 0, 0, 1},
        {"sequential DVD-RW written at once", 0x14, 0x0E, false, 0, 0, 0},
        {"blank DVD-RW left open", 0x14, 0x00, false, 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DvdFake d(c.profile);
        d.disc[2] = c.discStatus;
        d.track[6] = c.packet ? 0x20 : 0x00;
        auto ctx = TypedContext(&d.fake, 131, "DVD-RW  DVR-K11");
        ctx->writeDescription.keepOpen = c.keepOpen;
        EXPECT_EQ(SffIsDvdRAppend(ctx.get()), c.minusR);
        EXPECT_EQ(SffIsDvdRwAppend(ctx.get()), c.minusRw);
    }
}

// DVD-R DL by layer jump: twice the half track, raised to 16, is reserved; runs go to layer 0
// up to the jump address and to the layer-1 address after it.
TEST(DvdLayerJump, ReservesTwiceTheRaisedHalfAndSplitsRunsAtTheJump) {
    for (const DWORD length : {1001u, 1024u}) {
        SCOPED_TRACE(length);
        DvdFake d(0x16);
        d.disc[2] = 0x01, d.disc[3] = 1, d.disc[5] = 1, d.disc[6] = 1;
        d.track[24] = 0x00, d.track[25] = 0x00, d.track[26] = 0x07, d.track[27] = 0xD0;  // size 2000
        d.track[43] = 99;                                                                 // jump after 99
        auto ctx = TypedContext(&d.fake, 131, "DVD-RW  DVR-K11");
        SffTrackRow row{};
        row.dataBlocks = length;
        row.sourceBlockSize = 2048;
        ctx->trackTable = &row;
        ctx->writeDescription.trackCount = 1;
        ctx->writeState = 3;
        ASSERT_EQ(SffBeginTrackLayerJump(ctx.get()), 0u);
        const auto reserves = d.fake.Of(0x53);
        ASSERT_EQ(reserves.size(), 1u);
        EXPECT_EQ(plat::GetBe32(reserves[0].data() + 5), 1024u);
        EXPECT_EQ(ctx->jumpAddress, 100u);
        EXPECT_EQ(ctx->layer1Address, 2000u - 0 - 1024 + 100 + 1);
    }
    DvdFake d(0x16);
    auto ctx = TypedContext(&d.fake, 131, "DVD-RW  DVR-K11");
    SffTrackRow row{};
    row.dataBlocks = 100;
    row.sourceBlockSize = 2048;
    ctx->trackTable = &row;
    ctx->writeDescription.trackCount = 1;
    ctx->writeState = 5;
    ctx->jumpAddress = 100;
    ctx->layer1Address = 5000;
    std::vector<BYTE> data(10 * 2048);
    const struct {
        LONG at;
        std::vector<std::pair<DWORD, DWORD>> writes;  // (address, blocks)
    } steps[] = {
        {95, {{95, 5}, {5000, 5}}},  // crosses the jump
        {90, {{90, 10}}},            // ends exactly at the jump: one write on layer 0
        {100, {{5005, 10}}},         // past the jump: layer 1
    };
    for (const auto& step : steps) {
        d.fake.sent.clear();
        ctx->nextWriteAddress = step.at;
        ASSERT_EQ(SffWriteBlocksLayerJump(ctx.get(), 10, data.data()), 0u);
        std::vector<std::pair<DWORD, DWORD>> writes;
        for (const Bytes& w : d.fake.Of(0x2A)) writes.push_back({plat::GetBe32(w.data() + 2), plat::GetBe16(w.data() + 7)});
        EXPECT_EQ(writes, step.writes) << "run at " << step.at;
    }
    EXPECT_EQ(ctx->layer1Address, 5015u);
}

TEST(DvdAppendClose, EveryStepRunsAndTheFirstErrorIsTheResult) {
    SffSetSleepHook(+[](DWORD) {});
    const auto fail = [](SffCommandBlock* block, BYTE*, DWORD) { return SenseAnswer(block, 3, 0x0C, 0); };
    {
        // A failed flush still closes the track.
        DvdFake d(0x11);
        d.fake.on[0x35] = fail;
        auto ctx = TypedContext(&d.fake, 169, "");
        ctx->writeState = 5;
        ctx->trackNumber = 2;
        EXPECT_EQ(SffEndTrackDvdRAppend(ctx.get()), kSffErrCheckCondition);
        const auto closes = d.fake.Of(0x5B);
        ASSERT_EQ(closes.size(), 1u);
        EXPECT_EQ(closes[0][2], 1);
        EXPECT_EQ(closes[0][5], 2);
        EXPECT_EQ(ctx->writeState, 6u);
    }
    for (const bool layerJump : {false, true}) {
        // A failed session close is still waited for, and sends no write parameters after it.
        SCOPED_TRACE(layerJump);
        DvdFake d(layerJump ? 0x16 : 0x11);
        d.fake.on[0x5B] = fail;
        auto ctx = TypedContext(&d.fake, 169, "");
        ctx->writeState = 6;
        EXPECT_EQ(layerJump ? SffEndSessionLayerJump(ctx.get()) : SffEndSessionDvdRAppend(ctx.get()),
                  kSffErrCheckCondition);
        ASSERT_FALSE(d.fake.sent.empty());
        EXPECT_EQ(d.fake.sent.front()[0], 0x5B);
        EXPECT_FALSE(d.fake.Of(0x00).empty()) << "the wait polls the drive after the close";
        EXPECT_TRUE(d.fake.Of(0x55).empty());
    }
    SffSetSleepHook(nullptr);
}

TEST(DvdRamWrite, EachRoundWritesTwiceAndOnlyALongWriteStartsAnother) {
    SffSetSleepHook(+[](DWORD) {});
    // Long write in progress twice, then another failure that the pause's second try mends.
    const struct {
        BYTE key, asc, ascq;
    } answers[] = {{2, 4, 8}, {2, 4, 8}, {3, 0x0C, 0}};
    FakeDrive fake;
    size_t calls = 0;
    fake.on[0x2A] = [&](SffCommandBlock* block, BYTE*, DWORD) -> DWORD {
        const size_t i = calls++;
        if (i < std::size(answers)) return SenseAnswer(block, answers[i].key, answers[i].asc, answers[i].ascq);
        return 0;
    };
    auto ctx = TypedContext(&fake, 169, "");
    SffTrackRow row{};
    row.sourceBlockSize = 2048;
    ctx->trackTable = &row;
    ctx->writeDescription.trackCount = 1;
    ctx->writeState = 4;
    ctx->nextWriteAddress = 32;
    std::vector<BYTE> data(4 * 2048);
    EXPECT_EQ(SffWriteBlocksDvdRam(ctx.get(), 4, data.data()), 0u);
    EXPECT_EQ(calls, 4u);
    EXPECT_EQ(ctx->nextWriteAddress, 36);
    EXPECT_EQ(ctx->trackBlocksWritten, 0u);

    // A failure other than a long write, twice in a round, ends the write.
    calls = 0;
    fake.on[0x2A] = [&](SffCommandBlock* block, BYTE*, DWORD) -> DWORD {
        ++calls;
        return SenseAnswer(block, 3, 0x0C, 0);
    };
    EXPECT_EQ(SffWriteBlocksDvdRam(ctx.get(), 4, data.data()), kSffErrCheckCondition);
    EXPECT_EQ(calls, 2u);
    EXPECT_EQ(ctx->nextWriteAddress, 36);
    SffSetSleepHook(nullptr);
}

// The DVD-RAM write at an address (the quick erase's): after a failure a round is a write and,
// unless it succeeds or fails otherwise than with a drive becoming ready, a second write whose
// failure starts the next round.
TEST(DvdRamWrite, WriteAtRetriesInRoundsOfTwo) {
    SffSetSleepHook(+[](DWORD) {});
    const struct {
        const char* name;
        std::vector<std::array<BYTE, 3>> failures;  // the writes' answers before success
        DWORD result;
        size_t writes;
    } cases[] = {
        {"at once", {}, 0, 1},
        {"becoming ready, then a medium error mended in the next round", {{3, 0x0C, 0}, {2, 4, 1}, {3, 0x0C, 0}}, 0, 4},
        {"another failure ends the round", {{3, 0x0C, 0}, {5, 0x24, 0}}, kSffErrCheckCondition, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDrive fake;
        size_t calls = 0;
        fake.on[0x2A] = [&](SffCommandBlock* block, BYTE*, DWORD) -> DWORD {
            const size_t i = calls++;
            if (i < c.failures.size()) return SenseAnswer(block, c.failures[i][0], c.failures[i][1], c.failures[i][2]);
            return i == c.failures.size() ? 0 : SenseAnswer(block, 5, 0x24, 0);
        };
        auto ctx = TypedContext(&fake, 169, "");
        SffTrackRow row{};
        row.sourceBlockSize = 2048;
        ctx->trackTable = &row;
        ctx->writeDescription.trackCount = 1;
        std::vector<BYTE> data(2 * 2048);
        EXPECT_EQ(SffWriteDvdRamAt(ctx.get(), 16, 2, data.data()), c.result);
        EXPECT_EQ(calls, c.writes);
    }
    SffSetSleepHook(nullptr);
}

// A drive that never becomes ready ends the DVD completion wait at its bound with the drive's
// own last answer.
TEST(DvdWait, TheBoundEndsWithTheDrivesLastAnswer) {
    SffSetSleepHook(+[](DWORD) {});
    FakeDrive fake;
    fake.on[0x00] = [](SffCommandBlock* block, BYTE*, DWORD) { return SenseAnswer(block, 2, 0x04, 0x01); };
    auto ctx = TypedContext(&fake, 160, "DVD RW AD-7200A");
    EXPECT_EQ(SffWaitDvdDone(ctx.get(), 0), kSffErrCheckCondition);
    EXPECT_EQ(fake.Of(0x00).size(), size_t{kSffDvdWaitMaxRounds});
    EXPECT_EQ(ctx->command.senseBuffer[12], 0x04);
    SffSetSleepHook(nullptr);
}

// A quick-start format polls the drive until it is ready: each failed poll is followed by the
// pause and the loop callback, also the one that ends the wait.
TEST(DvdPlusRwFormat, QuickStartPollsWithTheLoopCallback) {
    SffSetSleepHook(+[](DWORD) {});
    static int ticks = 0;
    const struct {
        const char* name;
        std::vector<std::array<BYTE, 3>> polls;  // answers before a ready drive
        DWORD result;
        int ticks;
    } cases[] = {
        {"ready after one", {{2, 4, 4}}, 0, 1},
        {"another answer", {{2, 4, 4}, {3, 0x31, 0}}, kSffErrCheckCondition, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ticks = 0;
        FakeDrive fake;
        // Type 123 asks for the quick-start feature: it is there.
        fake.on[0x46] = [](SffCommandBlock* block, BYTE* data, DWORD length) {
            if (plat::GetBe16(block->cdb + 2) == 0x2A)
                return Answer(data, length, Bytes{0, 0, 0, 16, 0, 0, 0, 0x1A, 0, 0x2A, 0x03, 4, 0, 0x02, 0, 0});
            return Answer(data, length, Bytes{0, 0, 0, 8, 0, 0, 0, 0x1A});
        };
        fake.on[0xAD] = [](SffCommandBlock* block, BYTE*, DWORD) { return SenseAnswer(block, 5, 0x24, 0); };
        size_t polls = 0;
        fake.on[0x00] = [&](SffCommandBlock* block, BYTE*, DWORD) -> DWORD {
            const size_t i = polls++;
            return i < c.polls.size() ? SenseAnswer(block, c.polls[i][0], c.polls[i][1], c.polls[i][2]) : 0;
        };
        auto ctx = TypedContext(&fake, 123, "DVD+RW SDVD6004");
        ctx->quickStart = 1;
        ctx->loopCallback = +[](DWORD_PTR) { ++ticks; };
        EXPECT_EQ(SffFormatDvdPlusRW(ctx.get(), 0), c.result);
        const auto lists = fake.OutOf(0x04);
        ASSERT_EQ(lists.size(), 1u);
        EXPECT_EQ(lists[0][11], 0x02) << "the quick-start bit";
        EXPECT_EQ(ticks, c.ticks);
    }
    SffSetSleepHook(nullptr);
}

TEST(DvdRamMediumInfo, AWriteProtectedMediumTakesNothingMore) {
    for (const BYTE status : {BYTE{0x00}, BYTE{0x04}, BYTE{0x02}}) {
        SCOPED_TRACE(int(status));
        DvdFake d(0x12);
        d.fake.on[0x25] = [](SffCommandBlock*, BYTE* data, DWORD length) {
            return Answer(data, length, Bytes{0x00, 0x01, 0x86, 0x9F, 0, 0, 0x08, 0});  // 100000 blocks
        };
        d.fake.on[0xAD] = [status](SffCommandBlock* block, BYTE* data, DWORD length) {
            if (block->cdb[7] != 0xC0) return SenseAnswer(block, 5, 0x24, 0);
            return Answer(data, length, Bytes{0, 6, 0, 0, status, 0, 0, 0});
        };
        auto ctx = TypedContext(&d.fake, 169, "");
        SffMediaInfo3 m{};
        EXPECT_EQ(SffGetDvdRamMediaInfo(ctx.get(), &m), 0u);
        const BYTE expected = status & 0x04 ? 1 : status & 0x02 ? 2 : 0;
        EXPECT_EQ(static_cast<BYTE>(m.mediaCatalogNumber[0]), expected);
        EXPECT_EQ(static_cast<BYTE>(m.mediaCatalogNumber[1]), 0x12);
        EXPECT_EQ(m.rewritable, expected ? 0u : 1u);
        EXPECT_EQ(m.freeBlocks, expected ? 0u : 100000u);
        EXPECT_EQ(m.noFreeSpace, expected ? 1u : 0u);
    }
}

TEST(DvdPlusCapacity, WriteOnceWithoutPhysicalFormatTakesTheLastTrackAlsoWhenClosed) {
    DvdFake d(0x1B);
    d.fake.on[0xAD] = [](SffCommandBlock* block, BYTE*, DWORD) { return SenseAnswer(block, 5, 0x24, 0); };
    d.disc[2] = 0x0E;  // complete disc, complete last session
    d.disc[3] = 1, d.disc[6] = 1;
    d.track[10] = 0x03, d.track[11] = 0xE8;  // start 1000
    d.track[19] = 16;                         // 16 free blocks
    auto ctx = TypedContext(&d.fake, 169, "");
    DWORD capacity = 7;
    EXPECT_EQ(SffGetDvdCapacity(ctx.get(), &capacity), 0u);
    EXPECT_EQ(capacity, 1016u);
}

TEST(DvdPlusRwFormat, FullOrRestartListAndWhenASuspendedFormatRestarts) {
    // The lists themselves.
    for (const DWORD restart : {0u, 1u}) {
        DvdFake d(0x1A);
        d.fake.on[0xAD] = [](SffCommandBlock*, BYTE*, DWORD) { return DWORD{kSffErrCheckCondition}; };
        auto ctx = TypedContext(&d.fake, 152, "DVDRAM GSA-4081B");
        ASSERT_EQ(SffFormatDvdPlusRW(ctx.get(), restart), 0u);
        ASSERT_EQ(d.formatLists.size(), 1u);
        EXPECT_EQ(Hex(d.formatLists[0]), restart ? Hex(Bytes{0, 0x82, 0, 8, 0, 0, 0, 0, 0x98, 0, 0, 1})
                                                 : Hex(Bytes{0, 0x82, 0, 8, 0, 0x23, 0x05, 0x40, 0x98, 0, 0, 0}));
    }
    // A suspended background format (status 1) restarts only at full size.
    const struct {
        const char* name;
        BYTE status;
        DWORD current;
        size_t formats;
        DWORD formattedNow;
    } cases[] = {
        {"never formatted", 0, 2295104, 1, 1},
        {"suspended at full size", 1, 2295104, 1, 1},
        {"suspended at another size", 1, 1000000, 0, 1},
        {"formatted", 3, 2295104, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DvdFake d(0x1A);
        d.disc[2] = 0x1F;  // complete, for the medium information; block 16 reads empty
        d.disc[7] = c.status;
        d.capacities = Capacities(c.current, 0x10);
        d.fake.on[0xAD] = [](SffCommandBlock*, BYTE*, DWORD) { return DWORD{kSffErrCheckCondition}; };
        auto ctx = TypedContext(&d.fake, 152, "DVDRAM GSA-4081B");
        SffTrackRow row{};
        row.dataBlocks = 1000;
        row.sourceBlockSize = 2048;
        ctx->trackTable = &row;
        ctx->writeState = 1;
        ctx->plusFamily = 1;
        ASSERT_EQ(SffStartSessionDvdPlus(ctx.get()), 0u);
        EXPECT_EQ(d.formatLists.size(), c.formats);
        if (!d.formatLists.empty()) {
            EXPECT_EQ(d.formatLists[0][11], c.status == 1 ? 1 : 0) << "restart bit";
        }
        EXPECT_EQ(ctx->plusFormatted, c.formattedNow);
    }
}

TEST(DvdDefaultClose, DriveTypeQuirks) {
    const BYTE sync = 0x35, close = 0x5B, select = 0x55, startStop = 0x1B;
    const struct {
        const char* name;
        DWORD type;
        const char* product;
        std::vector<BYTE> sequence;
    } cases[] = {
        // Synchronise, wait, then the write page three times.
        {"type 161", 161, "DVD-RW GWA-4040N", {sync, select, select, select}},
        // Also closes the session with function 2 before the pages.
        {"type 167", 167, "DVD DD 2X16X4X16", {sync, close, select, select, select}},
        // Synchronise, wait, and the tray goes out and in.
        {"type 137", 137, "DVDRAM GSA-4040B", {sync, startStop, startStop}},
        // Every other drive flushes once before the wait (the 750 series among them).
        {"type 146 750", 146, "DVDR   PX-750A", {sync}},
        {"other", 131, "DVD-RW  DVR-K11", {sync}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DvdFake d(0x11);
        auto ctx = TypedContext(&d.fake, c.type, c.product);
        ctx->writeState = 6;
        ctx->dvdPath = 1;
        EXPECT_EQ(SffEndSessionByMedia(ctx.get()), 0u);
        EXPECT_EQ(ctx->writeState, 8u);
        EXPECT_EQ(d.Opcodes({sync, close, select, startStop}), c.sequence);
        for (const Bytes& cdb : d.fake.Of(close)) EXPECT_EQ(cdb[2] & 7, 2);
    }
}

}  // namespace
}  // namespace mmctest

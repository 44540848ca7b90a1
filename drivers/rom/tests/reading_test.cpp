// Block and audio reads, the table of contents and the DVD/BD capacities of the reading
// driver on a drive made of answers: the vendor and quirk paths an emulated drive does not
// take (vendor page 31h, KME, IODATA, SANYO, first read twice), failures in the middle of a
// read, and replies with odd lengths.
#include <algorithm>

#include <gtest/gtest.h>

#include "drivers/rom/tests/rom_support.h"
#include "platform/base/byteorder.h"

using namespace romtest;

namespace {

// A drive whose start-up found nothing (every command of the probe failed).
struct Started : Drive {
    Started(const char* vendor, const char* product, DWORD scsiBus) : Drive(vendor, product, scsiBus) {
        ctx->command.deviceBytes[1] = 5;
        drive.all = [](SffCommandBlock*, BYTE*) -> DWORD { return kSffErrHostAdapter; };
        DrvInitRom(get());
        drive.all = nullptr;
        drive.sent.clear();
        drive.outs.clear();
        drive.counts.clear();
        Sleeps().clear();
    }
    ~Started() { std::free(rom().rawReadBuffer); }
    size_t Count(BYTE opcode) const { return drive.Of(opcode).size(); }
};

DWORD Fail(SffCommandBlock* b, BYTE*) { return Sense(b, 3); }

// Fills each block a read transfers with its address (the unit is the block size).
DWORD Blocks(SffCommandBlock* b, BYTE* data, DWORD address, DWORD count) {
    const DWORD size = b->byteCount / (count ? count : 1);
    for (DWORD i = 0; i < count; ++i) plat::PutBe32(data + i * size + 16, address + i);
    return 0;
}

TEST(RomReading, ReadExArgumentsAndOtherOperations) {
    Started d("X", "X", 0);
    EXPECT_EQ(DrvReadExRom(d.get(), 3, 0, 10, nullptr, 2048, 16), 0u);
    EXPECT_TRUE(d.drive.sent.empty()) << "operation 3 sends nothing";
    BYTE block[2352];
    EXPECT_EQ(DrvReadExRom(d.get(), 0, 0, 1, nullptr, 1000, 16), kRomErrBadArgument);
    EXPECT_EQ(DrvReadExRom(d.get(), 1, 0, 1, nullptr, 2048, 16), kRomErrBadArgument);
    EXPECT_EQ(DrvReadCDDARom(d.get(), 1, 0, 1, nullptr), kRomErrBadArgument);
    EXPECT_EQ(DrvReadExRom(d.get(), 1, 0, 0, block, 2048, 16), 0u);
    EXPECT_TRUE(d.drive.sent.empty());
}

// The ATAPI-form CD read: layouts cut from the whole frame; a read of more blocks than the
// open announced grows the buffer; an open without a close releases the earlier buffer.
TEST(RomReading, AtapiCdReadLayouts) {
    struct Case {
        WORD host;
        DWORD layout;
        DWORD offset;
    } const cases[] = {{2048, 16, 16}, {2048, 18, 24}, {2336, 18, 16}, {2352, 18, 0}, {2048, 32, 16}};
    for (const Case& c : cases) {
        Started d("X", "X", 0);
        d.drive.on[0xBE] = [](SffCommandBlock* b, BYTE* data) {
            const DWORD count = (DWORD(b->cdb[6]) << 16) | (b->cdb[7] << 8) | b->cdb[8];
            for (DWORD i = 0; i < count * 2352; ++i) data[i] = BYTE(i % 2352 / 4 + i / 2352);
            return DWORD(0);
        };
        ASSERT_EQ(DrvReadExRom(d.get(), 0, 0, 20, nullptr, c.host, c.layout), 0u);
        std::vector<BYTE> got(30 * c.host + 64, 0xEE);
        ASSERT_EQ(DrvReadExRom(d.get(), 1, 100, 30, got.data(), c.host, c.layout), 0u);
        for (DWORD i = 0; i < 30; ++i)
            for (DWORD k = 0; k < c.host; k += 97)
                ASSERT_EQ(got[i * c.host + k], BYTE((c.offset + k) / 4 + i)) << c.host << " " << i << " " << k;
        EXPECT_EQ(got[30 * c.host], 0xEE) << "nothing written behind the caller's blocks";
        const auto reads = d.drive.Of(0xBE);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0][9], 0xF8);
        EXPECT_EQ(d.drive.counts.back(), 30u * 2352);
        ASSERT_EQ(DrvReadExRom(d.get(), 0, 0, 5, nullptr, c.host, c.layout), 0u);
        ASSERT_EQ(DrvReadExRom(d.get(), 2, 0, 0, nullptr, c.host, c.layout), 0u);
        EXPECT_EQ(d.rom().rawReadBuffer, nullptr);
    }
}

// A failing multi-block read falls back to single blocks: the blocks before the bad one are
// delivered, the bad block's error returned (SCSI READ(6) and ATAPI READ CD).
TEST(RomReading, FailedRunDeliversTheBlocksBeforeTheBadOne) {
    for (DWORD bus : {1u, 0u}) {
        Started d("X", "X", bus);
        auto answer = [](SffCommandBlock* b, BYTE* data) -> DWORD {
            DWORD address, count;
            if (b->cdb[0] == 0x08) {
                address = (DWORD(b->cdb[1] & 0x1F) << 16) | (b->cdb[2] << 8) | b->cdb[3];
                count = b->cdb[4];
            } else {
                address = plat::GetBe32(b->cdb + 2);
                count = (DWORD(b->cdb[6]) << 16) | (b->cdb[7] << 8) | b->cdb[8];
            }
            if (address <= 107 && address + count > 107) return Sense(b, 3);
            return Blocks(b, data, address, count);
        };
        d.drive.on[0x08] = answer;
        d.drive.on[0xBE] = answer;
        ASSERT_EQ(DrvReadExRom(d.get(), 0, 0, 10, nullptr, 2352, 16), 0u);
        std::vector<BYTE> got(10 * 2352, 0);
        EXPECT_EQ(DrvReadExRom(d.get(), 1, 100, 10, got.data(), 2352, 16), kSffErrCheckCondition);
        for (DWORD i = 0; i < 7; ++i) EXPECT_EQ(plat::GetBe32(&got[i * 2352 + 16]), 100 + i) << bus;
        EXPECT_EQ(plat::GetBe32(&got[7 * 2352 + 16]), 0u);
        EXPECT_EQ(d.Count(bus ? 0x08 : 0xBE), 1u + 8u) << "the run, then blocks 100 to 107";
        DrvReadExRom(d.get(), 2, 0, 0, nullptr, 2352, 16);
    }
}

// SCSI form with MMC track information: SEEK(10) before the first read after the open only.
TEST(RomReading, FirstReadAfterOpenSeeks) {
    Started d("X", "CDRRW01", 1);
    ASSERT_TRUE(d.rom().RomQuirkFlags & RomQuirkMmcTrackInfo);
    BYTE buffer[2048 * 2];
    ASSERT_EQ(DrvReadExRom(d.get(), 0, 0, 2, nullptr, 2048, 16), 0u);
    ASSERT_EQ(DrvReadExRom(d.get(), 1, 500, 2, buffer, 2048, 16), 0u);
    ASSERT_EQ(DrvReadExRom(d.get(), 1, 502, 2, buffer, 2048, 16), 0u);
    const auto seeks = d.drive.Of(0x2B);
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_EQ(plat::GetBe32(seeks[0].data() + 2), 500u);
    std::vector<BYTE> order;
    for (const auto& c : d.drive.sent) order.push_back(c[0]);
    EXPECT_EQ(order, (std::vector<BYTE>{0x15, 0x2B, 0x08, 0x08}));
}

// A DVD read of three blocks for a 2352-byte caller: each slot has 16 zero bytes, then the
// block's 2048 bytes.
TEST(RomReading, DvdBlocksSpreadToRawSlots) {
    Started d("X", "X", 0);
    d.rom().RomQuirkFlags |= RomQuirkReadsDvd;
    d.drive.on[0x46] = [](SffCommandBlock*, BYTE* data) {
        data[7] = 0x10;
        return DWORD(0);
    };
    d.drive.on[0x28] = [](SffCommandBlock* b, BYTE* data) {
        const DWORD count = (b->cdb[7] << 8) | b->cdb[8];
        for (DWORD i = 0; i < count * 2048; ++i) data[i] = BYTE(0x40 + i / 2048);
        return DWORD(0);
    };
    ASSERT_EQ(DrvReadExRom(d.get(), 0, 0, 3, nullptr, 2352, 16), 0u);
    std::vector<BYTE> got(3 * 2352, 0xEE);
    ASSERT_EQ(DrvReadExRom(d.get(), 1, 0, 3, got.data(), 2352, 16), 0u);
    for (DWORD i = 0; i < 3; ++i) {
        for (DWORD k = 0; k < 16; ++k) EXPECT_EQ(got[i * 2352 + k], 0);
        EXPECT_EQ(got[i * 2352 + 16], 0x40 + i);
        EXPECT_EQ(got[i * 2352 + 2063], 0x40 + i);
    }
    // A run whose third block does not read: the first two are delivered, and every slot of
    // the run, the failed one too, is laid out with its 16 leading zero bytes.
    d.drive.on[0x28] = [](SffCommandBlock* b, BYTE* data) {
        const DWORD address = plat::GetBe32(b->cdb + 2);
        const DWORD count = (b->cdb[7] << 8) | b->cdb[8];
        if (count != 1 || address == 2) {
            std::fill(data, data + count * 2048, BYTE(0x77));  // what a failing drive left
            return DWORD(kSffErrCheckCondition);
        }
        for (DWORD i = 0; i < 2048; ++i) data[i] = BYTE(0x40 + address);
        return DWORD(0);
    };
    std::fill(got.begin(), got.end(), BYTE(0xEE));
    EXPECT_EQ(DrvReadExRom(d.get(), 1, 0, 3, got.data(), 2352, 16), kSffErrCheckCondition);
    for (DWORD i = 0; i < 3; ++i)
        for (DWORD k = 0; k < 16; ++k) EXPECT_EQ(got[i * 2352 + k], 0) << "slot " << i;
    for (DWORD i = 0; i < 2; ++i) EXPECT_EQ(got[i * 2352 + 16], 0x40 + i);
    ASSERT_EQ(DrvReadExRom(d.get(), 2, 0, 0, nullptr, 2352, 16), 0u);
    EXPECT_EQ(d.rom().dvdActive, 0u);
}

// The audio read methods by vendor and quirk.
TEST(RomReading, AudioReadMethods) {
    struct Case {
        const char* vendor;
        const char* product;
        DWORD bus;
        DWORD extraQuirks;
        BYTE opcode;  // of the read
    } const cases[] = {
        {"PLEXTOR", "X", 1, 0, 0xD8},
        {"TOSHIBA", "X", 1, 0, 0x08},
        {"X", "X", 1, RomQuirkReadCddaReadCd | RomQuirkReadCddaD4, 0xBE},
        {"X", "CD-ROM CR-508", 1, 0, 0xD4},
        {"X", "X", 1, 0, 0xD8},
        {"X", "X", 0, 0, 0xBE},
        {"X", "CD-RW  CRX140S", 1, 0, 0xBE},
    };
    for (const Case& c : cases) {
        Started d(c.vendor, c.product, c.bus);
        d.rom().RomQuirkFlags |= c.extraQuirks;
        BYTE buffer[2 * 2352];
        ASSERT_EQ(DrvReadCDDARom(d.get(), 0, 0, 0, nullptr), 0u) << c.product;
        ASSERT_EQ(DrvReadCDDARom(d.get(), 1, 1000, 2, buffer), 0u) << c.product;
        const auto& last = d.drive.sent.back();
        EXPECT_EQ(last[0], c.opcode) << c.vendor << " " << c.product;
        EXPECT_EQ(d.drive.counts.back(), 2u * 2352);
        if (c.opcode == 0xBE) {
            EXPECT_EQ(last[1], 0x04) << "expected sector type CD-DA";
        }
    }
    // Vendor 0 opens and closes without a command.
    Started plextor("PLEXTOR", "X", 1);
    EXPECT_EQ(DrvReadCDDARom(plextor.get(), 0, 0, 0, nullptr), 0u);
    EXPECT_TRUE(plextor.drive.sent.empty());
    EXPECT_EQ(plextor->command.blockSize, 2352);
    EXPECT_EQ(DrvReadCDDARom(plextor.get(), 2, 0, 0, nullptr), 0u);
    EXPECT_EQ(plextor->command.blockSize, 2048);
}

TEST(RomReading, AudioReadVendorPaths) {
    {  // SANYO seeks to the first block at the open.
        Started d("SANYO", "X", 1);
        ASSERT_EQ(DrvReadCDDARom(d.get(), 0, 0x1234, 0, nullptr), 0u);
        const auto seeks = d.drive.Of(0x0B);
        ASSERT_EQ(seeks.size(), 1u);
        EXPECT_EQ(seeks[0][3], 0x34);
    }
    {  // The CD-R55S selects vendor page 31h with 2352-byte blocks.
        Started d("X", "CD-R55S", 1);
        ASSERT_EQ(DrvReadCDDARom(d.get(), 0, 0, 0, nullptr), 0u);
        const Bytes page = d.drive.outs.back();
        EXPECT_EQ(page, (Bytes{0, 0, 0, 8, 4, 0, 0, 0, 0, 0x00, 0x09, 0x30, 0x31, 0x02, 0xFF, 0x00}));
        EXPECT_EQ(d.drive.sent.back()[1], 0x00) << "PF clear";
    }
    {  // IODATA: block-size errors do not stop the read.
        Started d("IODATA", "X", 1);
        d.drive.on[0x15] = Fail;
        ASSERT_EQ(DrvReadCDDARom(d.get(), 0, 0, 0, nullptr), 0u);
        EXPECT_EQ(d->command.blockSize, 2352);
        BYTE buffer[2352];
        EXPECT_EQ(DrvReadCDDARom(d.get(), 1, 5, 1, buffer), 0u);
        EXPECT_EQ(DrvReadCDDARom(d.get(), 2, 0, 0, nullptr), 0u);
        EXPECT_EQ(d->command.blockSize, 2048);
        EXPECT_EQ(DrvReadExRom(d.get(), 0, 0, 1, nullptr, 2336, 17), 0u);
        EXPECT_EQ(d->command.blockSize, 2336);
    }
    {  // "40X CD-ROM": the first READ CD after the open twice, later ones once.
        Started d("X", "40X CD-ROM", 0);
        BYTE buffer[2352];
        ASSERT_EQ(DrvReadCDDARom(d.get(), 0, 0, 0, nullptr), 0u);
        ASSERT_EQ(DrvReadCDDARom(d.get(), 1, 0, 1, buffer), 0u);
        EXPECT_EQ(d.Count(0xBE), 2u);
        ASSERT_EQ(DrvReadCDDARom(d.get(), 1, 1, 1, buffer), 0u);
        EXPECT_EQ(d.Count(0xBE), 3u);
    }
    {  // KME: a failing read is tried ten more times, 100 ms apart.
        Started d("X", "KME CD-ROM10 ", 0);
        d.drive.on[0xBE] = Fail;
        BYTE buffer[2352];
        ASSERT_EQ(DrvReadCDDARom(d.get(), 0, 0, 0, nullptr), 0u);
        EXPECT_EQ(DrvReadCDDARom(d.get(), 1, 0, 1, buffer), kSffErrCheckCondition);
        EXPECT_EQ(d.Count(0xBE), 11u);
        EXPECT_EQ(Sleeps(), std::vector<DWORD>(10, 100));
    }
}

// Answers READ TOC: format 0 from the track list, format 2 (full TOC) from its entries.
struct Toc {
    std::vector<std::array<BYTE, 11>> entries;
    std::vector<std::pair<BYTE, DWORD>> tracks;  // number and start, lead-out last as AAh
    BYTE firstSession = 1, lastSession = 1;
    DWORD Answer(SffCommandBlock* b, BYTE* data) const {
        const WORD length = (b->cdb[7] << 8) | b->cdb[8];
        const BYTE format = (b->cdb[2] & 0x0F) ? (b->cdb[2] & 0x0F) : b->cdb[9] >> 6;
        Bytes reply;
        if (format == 2) {
            reply = {0, 0, firstSession, lastSession};
            for (const auto& e : entries) reply.insert(reply.end(), e.begin(), e.end());
        } else if (format == 1) {
            reply = {0, 10, firstSession, lastSession, 0, 0x14, 1, 0, 0, 0, 0, 0};
        } else {
            reply = {0, 0, tracks.front().first, tracks[tracks.size() - 2].first};
            for (const auto& [number, start] : tracks) {
                if (number != 0xAA && number < b->cdb[6]) continue;
                BYTE d[8] = {0, 0x10, number, 0};
                plat::PutBe32(d + 4, start);
                reply.insert(reply.end(), d, d + 8);
            }
        }
        reply[0] = BYTE((reply.size() - 2) >> 8);
        reply[1] = BYTE(reply.size() - 2);
        std::memcpy(data, reply.data(), std::min<size_t>(length, reply.size()));
        return 0;
    }
};

std::array<BYTE, 11> Entry(BYTE session, BYTE point, BYTE pmin = 0) {
    return {session, 0x10, 0, point, 0, 0, 0, 0, pmin, 0, 0};
}

TEST(RomToc, BcdPointsAndSessionTracks) {
    Started d("X", "X", 0);
    Toc toc;
    toc.entries = {Entry(1, 0xA0), Entry(1, 0xA1), Entry(1, 0xA2)};
    for (BYTE p = 1; p <= 9; ++p) toc.entries.push_back(Entry(1, p));
    toc.entries.push_back(Entry(1, 0x10));
    toc.entries.push_back(Entry(1, 0x11));
    d.drive.on[0x43] = [&](SffCommandBlock* b, BYTE* data) { return toc.Answer(b, data); };
    DWORD first = 0, last = 0;
    ASSERT_EQ(RomSessionTracks(d.get(), 1, &first, &last), 0u);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(last, 11u) << "0x11 read as BCD";
    // Plain numbering runs on: 1 to 12.
    toc.entries.resize(3);
    for (BYTE p = 1; p <= 12; ++p) toc.entries.push_back(Entry(1, p));
    ASSERT_EQ(RomSessionTracks(d.get(), 1, &first, &last), 0u);
    EXPECT_EQ(last, 12u);
    // A reply whose length covers part of an entry: only whole entries count.
    d.drive.on[0x43] = [&](SffCommandBlock* b, BYTE* data) {
        toc.Answer(b, data);
        data[1] -= 5;
        return DWORD(0);
    };
    ASSERT_EQ(RomSessionTracks(d.get(), 1, &first, &last), 0u);
    EXPECT_EQ(last, 11u);
}

TEST(RomToc, CountsAndSessions) {
    struct Case {
        BYTE first, last;
        WORD count;
    } const cases[] = {{1, 1, 1}, {0, 0, 0}, {1, 9, 9}, {3, 3, 1}};
    for (const Case& c : cases) {
        Started d("X", "X", 1);
        d.drive.on[0x43] = [&](SffCommandBlock*, BYTE* data) {
            data[2] = c.first;
            data[3] = c.last;
            return DWORD(0);
        };
        WORD count = 99;
        EXPECT_EQ(DrvGetNumTrackRom(d.get(), &count), 0u);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(DrvGetNumSessionRom(d.get(), &count), 0u);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(d.drive.sent.back()[9], 0x80) << "full-TOC format bits";
    }
    Started atapi("X", "X", 0);
    atapi.drive.on[0x43] = [](SffCommandBlock*, BYTE* data) {
        data[2] = 1;
        data[3] = 0xAA;
        return DWORD(0);
    };
    WORD sessions = 0;
    EXPECT_EQ(DrvGetNumSessionRom(atapi.get(), &sessions), 0u);
    EXPECT_EQ(sessions, 1);
}

// Vendor 15 shortens a refused full-TOC read two bytes at a time, down to the header alone,
// and then reports the refusal.
TEST(RomToc, ShorteningFullTocStopsAtTheHeader) {
    Started d("KENWOOD", "X", 0);
    ASSERT_EQ(d.rom().RomVendorIndex, 15u);
    d.drive.on[0x43] = [](SffCommandBlock* b, BYTE* data) -> DWORD {
        const WORD length = (b->cdb[7] << 8) | b->cdb[8];
        if (length > 4) return Sense(b, 5);
        data[1] = 24;
        return 0;
    };
    DWORD length = 0;
    BYTE* toc = nullptr;
    EXPECT_EQ(RomReadFullToc(d.get(), &length, &toc), kSffErrCheckCondition);
    EXPECT_EQ(length, 6u);
    std::free(toc);
    // The header, then every length from 2000 down to 6, each as READ TOC and its retry.
    EXPECT_EQ(d.Count(0x43), 1u + 2u * ((2000 - 6) / 2 + 1));
}

TEST(RomToc, TrackStartsLengthsAndSessions) {
    // Two sessions: track 1 (0-13049 incl. lead-out, lead-in, pre-gap), 2 in session 2.
    Toc toc;
    toc.firstSession = 1;
    toc.lastSession = 2;
    toc.tracks = {{1, 150}, {2, 20000}, {0xAA, 30000}};
    toc.entries = {Entry(1, 0xA0), Entry(1, 1), Entry(2, 0xA0), Entry(2, 2)};
    struct Case {
        const char* product;
        DWORD bus;
        DWORD start1, length1, length2;
    } const cases[] = {
        {"X", 1, 0, 20000 - 11400, 10000},          // SCSI: track 1 from 0
        {"X", 0, 150, 20000 - 150 - 11400, 10000},  // ATAPI keeps 150
        {"KME CD-ROM", 1, 0, 20000 - 11400, 10000 - 2},
    };
    for (const Case& c : cases) {
        Started d("X", c.product, c.bus);
        d.drive.on[0x43] = [&](SffCommandBlock* b, BYTE* data) {
            if ((b->cdb[9] >> 6) == 2 || (b->cdb[2] & 0x0F) == 2) return toc.Answer(b, data);
            if (b->cdb[9] == 0x80) return toc.Answer(b, data);
            return toc.Answer(b, data);
        };
        d.drive.on[0x42] = [](SffCommandBlock*, BYTE*) { return DWORD(0); };
        SffTrackInfo3 rec;
        std::memset(&rec, 0, sizeof rec);
        ASSERT_EQ(RomGetCdTrackInfo(d.get(), 1, &rec), 0u) << c.product;
        EXPECT_EQ(rec.trackStart, c.start1) << c.product << c.bus;
        EXPECT_EQ(rec.trackLength, c.length1) << c.product << c.bus;
        EXPECT_EQ(rec.sessionNumber, 1);
        EXPECT_EQ(rec.dataMode, 15);
        ASSERT_EQ(RomGetCdTrackInfo(d.get(), 2, &rec), 0u);
        EXPECT_EQ(rec.trackLength, c.length2) << c.product;
        EXPECT_EQ(rec.sessionNumber, 2);
        EXPECT_EQ(RomGetCdTrackInfo(d.get(), 0, &rec), kRomErrBadArgument);
    }
}

// Vendor 24 answers READ TOC from the first track whatever track is asked: the driver asks
// for room up to the track and picks the track's own descriptor.
TEST(RomToc, Vendor24PicksItsDescriptor) {
    Started d(" SIMPLE", "X", 0);
    ASSERT_EQ(d.rom().RomVendorIndex, 24u);
    Toc toc;
    toc.tracks = {{1, 0}, {2, 3000}, {3, 7000}, {0xAA, 9000}};
    toc.entries = {Entry(1, 1), Entry(1, 2), Entry(1, 3)};
    d.drive.on[0x43] = [&](SffCommandBlock* b, BYTE* data) {
        b->cdb[6] = 0;  // the drive ignores the track asked for
        return toc.Answer(b, data);
    };
    d.drive.on[0x42] = [](SffCommandBlock*, BYTE*) { return DWORD(0); };
    SffTrackInfo3 rec;
    std::memset(&rec, 0, sizeof rec);
    ASSERT_EQ(RomGetCdTrackInfo(d.get(), 2, &rec), 0u);
    EXPECT_EQ(rec.trackStart, 3000u);
    EXPECT_EQ(rec.trackLength, 4000u);
    std::vector<DWORD> lengths;
    for (const auto& c : d.drive.Of(0x43))
        if ((c[2] & 0x0F) == 0 && (c[9] >> 6) == 0) lengths.push_back((c[7] << 8) | c[8]);
    ASSERT_GE(lengths.size(), 2u);
    EXPECT_EQ(lengths[0], 2u * 8 + 4);
    EXPECT_EQ(lengths[1], 2u * 8 + 12);
    ASSERT_EQ(RomGetCdTrackInfo(d.get(), 3, &rec), 0u);
    EXPECT_EQ(rec.trackLength, 2000u) << "to the lead-out";
}

TEST(RomToc, CdTextSize) {
    struct Case {
        DWORD bus;
        BYTE length;
        DWORD rc, size;
    } const cases[] = {{0, 16, kSffErrNoCdText, 0}, {0, 19, 0, 20}, {0, 40, 0, 42}, {1, 40, 0, 42}};
    for (const Case& c : cases) {
        Started d("X", "X", c.bus);
        d.drive.on[0x43] = [&](SffCommandBlock*, BYTE* data) {
            data[1] = c.length;
            return DWORD(0);
        };
        DWORD size = 1234;
        EXPECT_EQ(DrvGetCDText(d.get(), nullptr, &size), c.rc) << int(c.length);
        EXPECT_EQ(size, c.size) << int(c.length);
        if (c.bus == 0) {
            EXPECT_FALSE(d.drive.Of(0x2B).empty()) << "seek to block 0 first";
        } else {
            EXPECT_FALSE(d.drive.Of(0x01).empty()) << "rezero first";
        }
    }
}

// Capacities of DVD+R media by their physical format, and the bounded wait while the drive
// reports that the medium may have changed.
TEST(RomMedia, DvdPlusCapacities) {
    struct Case {
        BYTE profile;
        BYTE size;  // disc size nibble of the physical format: 1 for 80 mm
        DWORD total;
    } const cases[] = {{0x1B, 1, 714544}, {0x1B, 0, 2295104}, {0x2B, 1, 1299456}, {0x2B, 0, 4173824}};
    for (const Case& c : cases) {
        Started d("X", "X", 0);
        d.rom().RomQuirkFlags |= RomQuirkReadsDvd;
        d.drive.on[0x46] = [&](SffCommandBlock*, BYTE* data) {
            data[7] = c.profile;
            return DWORD(0);
        };
        d.drive.on[0x51] = [](SffCommandBlock*, BYTE* data) {
            data[2] = 0x01 | 0x04;  // appendable, last session incomplete
            data[3] = data[4] = data[6] = 1;
            return DWORD(0);
        };
        d.drive.on[0xAD] = [&](SffCommandBlock*, BYTE* data) {
            data[5] = BYTE(c.size << 4);
            return DWORD(0);
        };
        SffMediaInfo3 media;
        std::memset(&media, 0, sizeof media);
        ASSERT_EQ(DrvGetMediaInfo3Rom(d.get(), &media), 0u);
        EXPECT_EQ(media.totalBlocks, c.total) << int(c.profile);
    }
    // The unformatted DVD+RW whose physical format cannot be read: the format descriptor of
    // type 26h.
    Started d("X", "X", 0);
    d.rom().RomQuirkFlags |= RomQuirkReadsDvd;
    d.drive.on[0x46] = [](SffCommandBlock*, BYTE* data) {
        data[7] = 0x1A;
        return DWORD(0);
    };
    d.drive.on[0x51] = [](SffCommandBlock*, BYTE* data) {
        data[2] = 0x01 | 0x04;
        data[3] = data[4] = data[6] = 1;
        return DWORD(0);
    };
    int changed = 0;
    d.drive.on[0xAD] = [&](SffCommandBlock* b, BYTE*) {
        ++changed;
        std::memset(b->senseBuffer, 0, sizeof b->senseBuffer);
        b->senseBuffer[2] = 6;
        b->senseBuffer[12] = 0x28;
        return DWORD(kSffErrCheckCondition);
    };
    d.drive.on[0x23] = [](SffCommandBlock*, BYTE* data) {
        data[3] = 16;
        plat::PutBe32(data + 4, 2000000);
        data[8] = 0x02;
        plat::PutBe32(data + 12, 2295104);
        data[16] = 0x26 << 2;
        return DWORD(0);
    };
    d.drive.on[0x43] = [](SffCommandBlock* b, BYTE*) { return Sense(b, 5); };
    SffMediaInfo3 media;
    std::memset(&media, 0, sizeof media);
    ASSERT_EQ(DrvGetMediaInfo3Rom(d.get(), &media), 0u);
    EXPECT_EQ(media.totalBlocks, 2295104u);
    EXPECT_GT(changed, 0);
    EXPECT_LE(Sleeps().size(), 60u) << "the medium-change wait ends";
}

// A drive without READ TRACK INFORMATION or READ DISC INFORMATION on a DVD or BD with no
// UDF volume: the track is track 1 of length 0 from block 0, the medium one data session
// once the drive is ready, and both queries succeed; a drive that is not ready fails.
TEST(RomMedia, FailedTrackAndDiscInformationDescribeOneDataTrack) {
    struct Case {
        const char* name;
        bool bd, scsi;
        BYTE profile;
    } const cases[] = {{"BD", true, false, 0x41}, {"ATAPI DVD", false, false, 0x10}, {"SCSI DVD", false, true, 0x10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Started d("X", "X", 0);
        if (c.bd) d.rom().RomBdFlags |= 1;
        else d.rom().RomQuirkFlags |= RomQuirkReadsDvd;
        if (c.scsi) d.rom().RomCommandPath = kRomPathScsi;
        d.drive.on[0x46] = [&](SffCommandBlock*, BYTE* data) {
            data[7] = c.profile;
            return DWORD(0);
        };
        d.drive.on[0x52] = [](SffCommandBlock* b, BYTE*) { return Sense(b, 5); };
        d.drive.on[0x51] = [](SffCommandBlock* b, BYTE*) { return Sense(b, 5); };
        SffTrackInfo3 track;
        std::memset(&track, 0xEE, sizeof track);
        ASSERT_EQ(DrvGetTrackInfo3Rom(d.get(), 2, &track), 0u);
        EXPECT_EQ(track.trackNumber, 2);
        EXPECT_EQ(track.trackStart, 0u);
        EXPECT_EQ(track.trackLength, 0u);
        EXPECT_EQ(track.sessionNumber, 1);
        EXPECT_EQ(track.dataMode, 1);
        EXPECT_EQ(track.layoutCode, 9);
        SffMediaInfo3 media;
        std::memset(&media, 0, sizeof media);
        ASSERT_EQ(DrvGetMediaInfo3Rom(d.get(), &media), 0u);
        EXPECT_EQ(media.sessionCount, 1);
        EXPECT_EQ(media.recordedTrackCount, 1);
        EXPECT_EQ(media.discKind, 1);

        d.drive.on[0x00] = [](SffCommandBlock* b, BYTE*) { return Sense(b, 2); };
        std::memset(&media, 0, sizeof media);
        EXPECT_EQ(DrvGetMediaInfo3Rom(d.get(), &media), kSffErrCheckCondition) << "not ready";
        EXPECT_EQ(media.recordedTrackCount, 0);
    }
}

// The closed flag of DVD media follows the free space found before the medium's own rules:
// a write-protected DVD-RAM with room on it and a DVD+RW whose last track fills the disc
// after an open session leave it clear, with no free blocks.
TEST(RomMedia, ClosedFlagOfProtectedDvdRamAndFullDvdPlusRw) {
    {
        Started d("X", "X", 0);
        d.rom().RomQuirkFlags |= RomQuirkReadsDvd;
        d.drive.on[0x46] = [](SffCommandBlock*, BYTE* data) {
            data[7] = 0x12;
            return DWORD(0);
        };
        d.drive.on[0x25] = [](SffCommandBlock*, BYTE* data) {
            plat::PutBe32(data, 99999);
            return DWORD(0);
        };
        d.drive.on[0xAD] = [](SffCommandBlock* b, BYTE* data) {
            if (b->cdb[7] == 0xC0) data[4] = 0x04;
            return DWORD(0);
        };
        SffMediaInfo3 media;
        std::memset(&media, 0, sizeof media);
        ASSERT_EQ(DrvGetMediaInfo3Rom(d.get(), &media), 0u);
        EXPECT_EQ(media.mediaCatalogNumber[4], 1) << "write protected";
        EXPECT_EQ(media.totalBlocks, 100000u);
        EXPECT_EQ(media.freeBlocks, 0u);
        EXPECT_EQ(media.rewritable, 0u);
        EXPECT_EQ(media.noFreeSpace, 0u);
    }
    {
        Started d("X", "X", 0);
        d.rom().RomQuirkFlags |= RomQuirkReadsDvd;
        d.drive.on[0x46] = [](SffCommandBlock*, BYTE* data) {
            data[7] = 0x1A;
            return DWORD(0);
        };
        d.drive.on[0x51] = [](SffCommandBlock*, BYTE* data) {
            data[2] = 0x10 | 0x04 | 0x01;  // erasable, last session incomplete, appendable
            data[3] = data[4] = data[6] = 1;
            return DWORD(0);
        };
        d.drive.on[0x52] = [](SffCommandBlock*, BYTE* data) {
            data[3] = 1;
            plat::PutBe32(data + 24, 2295104);
            return DWORD(0);
        };
        d.drive.on[0x28] = [](SffCommandBlock* b, BYTE* data) {
            std::memset(data, 0x5A, b->byteCount);  // block 16 holds a volume descriptor
            return DWORD(0);
        };
        SffMediaInfo3 media;
        std::memset(&media, 0, sizeof media);
        ASSERT_EQ(DrvGetMediaInfo3Rom(d.get(), &media), 0u);
        EXPECT_EQ(media.recordedTrackCount, 1);
        EXPECT_EQ(media.totalBlocks, 2295104u);
        EXPECT_EQ(media.freeBlocks, 0u);
        EXPECT_EQ(media.noFreeSpace, 0u);
    }
}

TEST(RomMedia, BdRTrackEndsAtItsLastRecordedAddress) {
    Started d("X", "X", 0);
    d.rom().RomBdFlags |= 1;
    d.drive.on[0x46] = [](SffCommandBlock*, BYTE* data) {
        data[7] = 0x41;
        return DWORD(0);
    };
    d.drive.on[0x52] = [](SffCommandBlock*, BYTE* data) {
        data[1] = 30;
        data[3] = 1;
        plat::PutBe32(data + 8, 0);
        plat::PutBe32(data + 24, 5000);
        plat::PutBe32(data + 28, 1234);
        return DWORD(0);
    };
    SffTrackInfo3 track;
    std::memset(&track, 0, sizeof track);
    ASSERT_EQ(DrvGetTrackInfo3Rom(d.get(), 1, &track), 0u);
    EXPECT_EQ(track.trackLength, 1235u);
    EXPECT_EQ(track.layoutCode, 9);
}

// Real length from the absolute time of the Q sub-channel: the last block of the track,
// found at 12:34:56, gives 12 x 4500 + 34 x 75 + 56 - 150 - s + 1.
TEST(RomRealLength, QTimeAndReadProbe) {
    {
        Started d("PHILIPS", "ODX658", 0);
        ASSERT_TRUE(d.rom().RomQuirkFlags & RomQuirkSubQEndScan);
        d.drive.on[0x43] = [](SffCommandBlock*, BYTE* data) {
            data[2] = 1;
            data[3] = 5;
            return DWORD(0);
        };
        d.drive.on[0xBE] = [](SffCommandBlock* b, BYTE* data) {
            const DWORD address = plat::GetBe32(b->cdb + 2);
            const DWORD count = (DWORD(b->cdb[6]) << 16) | (b->cdb[7] << 8) | b->cdb[8];
            EXPECT_EQ(b->cdb[10], 2) << "formatted Q";
            for (DWORD i = 0; i < count; ++i) {
                BYTE* q = data + i * 2368 + 2352;
                if (address + i != 55995) continue;
                q[1] = 0x03;  // track 3 in BCD
                q[2] = 1;
                q[7] = 0x12, q[8] = 0x34, q[9] = 0x56;
            }
            return DWORD(0);
        };
        DWORD length = 0;
        ASSERT_EQ(DrvGetRealTrackLengthRom(d.get(), 3, 15, 50000, 56000, &length), 0u);
        EXPECT_EQ(length, 12u * 4500 + 34 * 75 + 56 - 150 - 50000 + 1);
        EXPECT_EQ(d->command.blockSize, 2048) << "2048-byte blocks again";
    }
    {
        // The read probe: the first window is the 4500 blocks that end at the track's end; a
        // chunk that fails is read block by block and its first 5 blocks still count.
        Started d("DVDSUITE", "X", 0);
        d.drive.on[0x43] = [](SffCommandBlock*, BYTE* data) {
            data[2] = 1;
            data[3] = 1;
            return DWORD(0);
        };
        std::vector<DWORD> firsts;
        d.drive.on[0xBE] = [&](SffCommandBlock* b, BYTE*) -> DWORD {
            const DWORD address = plat::GetBe32(b->cdb + 2);
            const DWORD count = (DWORD(b->cdb[6]) << 16) | (b->cdb[7] << 8) | b->cdb[8];
            firsts.push_back(address);
            // Blocks from 19005 on do not read.
            return address + count > 19005 ? Sense(b, 3) : 0;
        };
        DWORD length = 0;
        ASSERT_EQ(DrvGetRealTrackLengthRom(d.get(), 1, 15, 10000, 19999, &length), 0u);
        ASSERT_FALSE(firsts.empty());
        EXPECT_EQ(firsts.front(), 19999u - 4500 + 1);
        EXPECT_EQ(length, 19005u - 10000);
    }
}

}  // namespace

// The T1 command set on a scripted drive: the track-at-once sequence byte for byte (page
// 23h, block size with density, E6h then WRITE(6), Mode 2 packing with its byte count,
// fixation and the disc cycle), the disc-at-once sequence (lead-area sizes, page 22h with
// the packed catalogue number, the session table, host-written lead-in, pre-gaps and
// lead-out), the capacity rule and the plug-in's exports and texts.
#include <gtest/gtest.h>

#include <set>

#include "drivers/core/cdsector.h"
#include "drivers/legacy/tests/t1_support.h"
#include "platform/base/byteorder.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"
#include "testing/locale_guard.h"

using namespace legacytest;
using Bytes = std::vector<BYTE>;

namespace {

Bytes Cdb6(BYTE op, BYTE b4 = 0, BYTE b5 = 0, BYTE b1 = 0) { return {op, b1, 0, 0, b4, b5}; }
Bytes Cdb10(BYTE op, BYTE b3, BYTE b5, BYTE b6, BYTE b7, BYTE b8, BYTE b9 = 0) {
    return {op, 0, 0, b3, 0, b5, b6, b7, b8, b9};
}
const Bytes kSense23 = {0x1A, 0, 0x23, 0, 20, 0}, kSelect20 = Cdb6(0x15, 20, 0, 0x10);
const Bytes kSelect12 = Cdb6(0x15, 12, 0, 0x10), kToc = {0x43, 0, 0, 0, 0, 0, 0, 0, 4, 0};
const Bytes kSync = {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kTur = Cdb6(0x00);

TEST(T1Sequences, TrackAtOnceByteForByte) {
    T1Drive y;
    y.Tracks({T1Track(1, 2048, 4), T1Track(2, 2336, 3), T1Track(0, 2352, 2, 0, 0x10)});
    y.ctx->writeDescription.writeMode = 1;
    y.ctx->writeDescription.discType = 4;
    y.ctx->writeSettings.speedCode = 2;
    ASSERT_EQ(DrvT1Init(y.ctx.get()), 0u);
    y.t.log.clear();
    ASSERT_EQ(DrvT1StartSession(y.ctx.get()), 0u);
    for (int t = 0; t < 3; ++t) {
        const SffTrackRow& r = y.tracks[t];
        ASSERT_EQ(DrvT1WriteNewTrack(y.ctx.get()), 0u);
        // Mode 2: a Form 1 block, then two Form 2 blocks.
        Bytes first = HostBlocks(r, 0, 1), rest = HostBlocks(r, 1, r.dataBlocks - 1, true);
        ASSERT_EQ(DrvT1WriteContinue(y.ctx.get(), 1, first.data()), 0u);
        ASSERT_EQ(DrvT1WriteContinue(y.ctx.get(), static_cast<WORD>(r.dataBlocks - 1), rest.data()), 0u);
        ASSERT_EQ(DrvT1EndTrack(y.ctx.get()), 0u);
    }
    ASSERT_EQ(DrvT1EndSession(y.ctx.get()), 0u);
    const Bytes e2 = Cdb10(0xE2, 1, 0, 0, 0, 5);
    const std::vector<Bytes> expected = {
        kToc, kSense23, kSelect20, kSense23, kSelect20,              // session: test byte, speed
        e2, kSelect12, Cdb10(0xE6, 0, 0, 1, 0, 1), Cdb6(0x0A, 3), kSync,             // Mode 1
        e2, kSelect12, Cdb10(0xE6, 0, 0, 2, 0, 1, 0x40), Cdb6(0x0A, 2, 0x40), kSync,  // Mode 2
        e2, kSelect12, Cdb10(0xE6, 0, 0, 5, 0, 1), Cdb6(0x0A, 1), kSync,             // audio, emphasis
        Cdb10(0xE9, 0, 0, 0, 0, 0x12),                               // fixation type 2
        kTur, Cdb6(0x1E, 0), Cdb6(0x1B, 2), Cdb6(0x1B, 3), kTur, Cdb6(0x1E, 1),  // eject, load, lock
    };
    EXPECT_EQ(y.Cdbs(), expected);
    EXPECT_EQ(y.Find(0x15, 0).out[15], 0);  // test writing off
    EXPECT_EQ(y.Find(0x15, 1).out[14], 2);  // 2x
    EXPECT_EQ(y.Find(0x15, 1).out[15], 9);  // the test byte as read
    EXPECT_EQ(y.Find(0x15, 2).out, (Bytes{0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x08, 0x00}));
    EXPECT_EQ(y.Find(0x15, 3).out, (Bytes{0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x09, 0x1C}));
    EXPECT_EQ(y.Find(0x15, 4).out, (Bytes{0, 0, 0, 8, 4, 0, 0, 0, 0, 0, 0x09, 0x30}));
    // Mode 2 packing: 2056 bytes for the Form 1 block, 2332 for each Form 2 block.
    EXPECT_EQ(y.Find(0xE6, 1).out.size(), 2056u);
    EXPECT_EQ(y.Find(0x0A, 1).out.size(), 2u * 2332);
    EXPECT_EQ(plat::GetBe32(y.Find(0x0A, 1).out.data() + 8), 1u);
    EXPECT_EQ(plat::GetBe32(y.Find(0x0A, 1).out.data() + 2332 + 8), 2u);
    EXPECT_EQ(NoSleep::sleeps, (std::vector<DWORD>{8000, 8000, 8000, 8000, 500, 500}));

    // A test write sends no fixation but still cycles the disc.
    T1Drive test;
    test.Tracks({T1Track(1, 2048, 1)});
    test.ctx->writeSettings.testWrite = 1;
    test.ctx->writeState = 6;
    ASSERT_EQ(DrvT1EndSession(test.ctx.get()), 0u);
    for (const auto& s : test.t.log) EXPECT_NE(s.cdb[0], 0xE9);
    EXPECT_EQ(test.Find(0x1B, 1).cdb, Cdb6(0x1B, 3));
}

TEST(T1Sequences, DiscAtOnceWritesLeadInPreGapsAndLeadOut) {
    T1Drive y;
    WriteDataDiscAtOnce(y);
    // Blocks: 10 lead-in, 150 + 300, 150 + 200, 7 lead-out, all 2352 bytes.
    EXPECT_EQ(y.written.size(), (10u + 450 + 350 + 7) * 2352);
    const Bytes ee = {0xEE, 0, 0, 0, 0, 0, 0, 0, 4, 0};
    EXPECT_EQ(y.Find(0xEE).cdb, ee);
    EXPECT_EQ(y.Find(0xE2).cdb, Cdb10(0xE2, 9, 0, 0, 0, 5));
    // Page 22h: the catalogue number as packed BCD.
    EXPECT_EQ(y.Find(0x15, 3).out, (Bytes{0, 0, 0, 0, 0x22, 8, 1, 0x49, 0x88, 0x00, 0x12, 0x34, 0x56, 0x70}));
    // Session table: index 1 after both pre-gap counts, the end after the track.
    const Sent& ed = y.Find(0xED);
    EXPECT_EQ(ed.cdb, Cdb10(0xED, 0, 0, 0x12, 0, 40));  // Mode 1 first, fixation type 2
    const Bytes table = {
        0, 0x14, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x2C,     // index 1 at 0, end 300
        0, 0x14, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xC2, 0, 0, 0x02, 0x8A,  // 450, 650
    };
    EXPECT_EQ(ed.out, table);
    // Lead-in blocks carry the lead-in minute mark, data blocks their own address.
    const BYTE* leadIn = y.written.data();
    EXPECT_EQ(leadIn[0], 0x00);
    EXPECT_EQ(leadIn[1], 0xFF);
    EXPECT_EQ(leadIn[12] & 0xF0, 0xA0);
    const BYTE* firstData = y.written.data() + (10 + 150) * 2352;
    EXPECT_EQ(firstData[12], 0x00);
    EXPECT_EQ(firstData[13], 0x02);
    EXPECT_EQ(firstData[14], 0x00);
    EXPECT_EQ(firstData[15], 1);
    const BYTE* mode2 = y.written.data() + (10 + 450 + 150) * 2352;
    EXPECT_EQ(mode2[15], 2);
    EXPECT_EQ(NoSleep::sleeps.front(), 8000u);
    // The wrong state refuses.
    EXPECT_EQ(DrvT1StartSessionDO(y.ctx.get()), 1108u);
}

TEST(T1Information, CapacityAndFreeArea) {
    for (auto [reported, all] : {std::pair{449u, 449u}, {450u, 0u}, {300000u, 299550u}}) {
        T1Drive y;
        y.capacity = reported;
        DWORD blocks = 1;
        ASSERT_EQ(DrvT1GetAllArea(y.ctx.get(), &blocks), 0u);
        EXPECT_EQ(blocks, all) << reported;
    }
    // The free area is the capacity less the first writable address, counted without
    // overflow whatever the drive answers (beyond 2^31 blocks, or a negative address).
    struct Case {
        DWORD reported, first, free;
    } cases[] = {
        {300000, 1000, 299550 - 1000},
        {300000, 400000, 0},
        {300000, static_cast<DWORD>(-150), 299550 + 150},
        {3000000450u, 1000, 3000000000u - 1000},
        {4000000450u, static_cast<DWORD>(-2000000000), 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reported << " " << static_cast<LONG>(c.first));
        T1Drive y;
        y.capacity = c.reported;
        const DWORD first = c.first;
        y.fail = [first](SffCommandBlock* b) -> DWORD {
            if (b->cdb[0] == 0xE2) {
                std::memset(b->data, 0, b->byteCount);
                plat::PutBe32(static_cast<BYTE*>(b->data) + 1, first);
                return 0;
            }
            if (b->cdb[0] != 0x1A || b->cdb[2] != 0x3F) return ~0u;
            static_cast<BYTE*>(b->data)[1] = 0x88;  // disc present, writable
            return 0;
        };
        DWORD free = 0, multi = 0;
        ASSERT_EQ(DrvT1GetFreeArea(y.ctx.get(), &free), 0u);
        EXPECT_EQ(free, c.free);
        ASSERT_EQ(DrvT1GetFreeAreaMultiSes(y.ctx.get(), &multi), 0u);
        EXPECT_EQ(multi, free);  // no multisession reserve
    }
}

// Every operation of wrdrv_t1 called through its ordinal does what the T1 operation does
// when called here: the same answer, outputs and commands; no two exports of one signature
// could change places unseen.
TEST(T1Plugin, EveryOrdinalRunsItsOperation) {
    HMODULE module = LoadLibraryA("wrdrv_t1.drv");
    ASSERT_NE(module, nullptr);
    {
        legacytest::LegacyOrdinalChecker checker(module, "T.YUDEN", "CD-WO EW-50");
        checker.Wep();
        LEGACY_FOR_EACH(LEGACY_CHECK_ROW, T1, T1, LEGACY_COMMON_OPERATIONS, ReadEx)
        // T1's multisession free area is its free area, its third track record its second, and
        // its packet and rewritable questions both answer 0 without asking the drive.
        checker.Alike(11, 43);
        checker.Alike(30, 49);
        checker.Alike(64, 66);
        checker.Finish(44);
    }
    FreeLibrary(module);
}

TEST(T1Plugin, ExportsModelsAndTexts) {
    HMODULE module = LoadLibraryA("wrdrv_t1.drv");
    ASSERT_NE(module, nullptr);
    auto raw = [&](UINT id) {
        char buffer[300] = {};
        LoadStringA(module, id, buffer, sizeof buffer);
        return std::string(buffer);
    };
    EXPECT_EQ(raw(9), "1");
    EXPECT_EQ(raw(10), "T.YUDEN");
    EXPECT_EQ(raw(11), "CD-WO EW-50");
    EXPECT_EQ(raw(21), "CD-WO CRD-R24S");
    EXPECT_EQ(raw(23), "3");
    EXPECT_EQ(raw(2), "");
    EXPECT_EQ(raw(5), "");
    std::set<int> expected = {30, 32, 34, 45, 47, 48, 49, 54, 55, 64, 66};
    for (int i = 1; i <= 26; ++i) expected.insert(i);
    for (int i = 37; i <= 43; ++i) expected.insert(i);
    for (int ordinal = 1; ordinal <= 200; ++ordinal)
        EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)) != nullptr, expected.count(ordinal) == 1)
            << ordinal;
    auto texts = reinterpret_cast<DWORD (*)(DrvSffContext*, const SffErrorRecord*, char*, char*)>(
        GetProcAddress(module, MAKEINTRESOURCEA(24)));
    ScriptTransport t;
    Context ctx(&t, "SANYO", "CD-WO CRD-R24S");
    ctx->messageModule = ctx->adviceModule = ctx->adapterModule = module;
    struct Row {
        WORD key, asc;
        const char* text;
        const char* advice;
    };
    const Row rows[] = {
        {2, 0x3A, "There is no disc in the drive.", "Please insert a disc into the drive."},
        {2, 0x04, "The drive is not ready.", "Please try again in a moment.."},
        {3, 0x0C, "Data transfer speed is too low.",
         "To avoid this problem:\r\n1. Use a high speed CPU/HD or use a high speed host with a fast SCSI I/O \r\n2. "
         "Defragment the HD\r\n3. Do not select On-The-Fly."},
        {3, 0x11, "Disc error.", nullptr},
        {13, 0, "Volume overflow occurred.", nullptr},
        {9, 0, "An unexpected SCSI error occurred.", nullptr},
    };
    testsupport::ScopedLocale en("C");
    for (const Row& r : rows) {
        SffErrorRecord record = {};
        record.code = kSffErrCheckCondition;
        record.status = 2;
        record.senseKey = r.key;
        record.asc = r.asc;
        record.senseValid = 1;
        char message[600], advice[300];
        texts(ctx.get(), &record, message, advice);
        EXPECT_EQ(std::string(message), std::string("A SCSI error occurred.\r\n") + r.text) << r.key;
        EXPECT_EQ(std::string(advice),
                  r.advice ? r.advice
                           : "Please check the SCSI connection:\r\n1. Check the SCSI cable, terminator and ID\r\n2. "
                             "Insert another disc\r\n3. Restart the computer/drive.")
            << r.key;
    }
    FreeLibrary(module);
}

}  // namespace

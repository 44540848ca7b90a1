// What the TEAC, JVC (both builds), MATSHITA and IMS sets share: the sense tables (every sense
// key with the additional sense codes any of them tells apart gives the message offset and
// advice id of the writer's own rules) and the search for a track's real length.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>
#include <utility>

#include "drivers/legacy/tests/vendor_support.h"
#include "drivers/legacy/c1/c1set.h"
#include "drivers/legacy/m1/m1set.h"
#include "drivers/legacy/p1/p1set.h"
#include "drivers/legacy/v2/v2set.h"
#include "platform/base/byteorder.h"

namespace {

struct Answer {
    WORD key, asc;
    UINT message, advice;
};

TEST(VendorSense, MessageAndAdviceByKeyAndCode) {
    // clang-format off
    const std::vector<Answer> jvc = {
        {1, 0, 1, 5404}, {2, 0, 3, 5401}, {2, 0x04, 2, 5403}, {3, 0, 4, 5404}, {4, 0, 5, 5404},
        {4, 0x09, 6, 5404}, {4, 0xBA, 7, 5402}, {5, 0, 8, 5404}, {6, 0, 9, 5403}, {7, 0xB7, 7, 5402},
        {8, 0, 10, 5403}, {0xB, 0, 11, 5404}};
    std::vector<Answer> v4 = jvc;
    v4.push_back({0xB, 0xBA, 7, 5402});  // the V4 build only
    const struct {
        const char* name;
        const c1::MessageLayout* layout;
        UINT otherMessage, defaultAdvice;
        std::vector<Answer> answers;  // an unlisted code answers as code 0 of its key
    } sets[] = {
        {"C1", &c1::kC1Messages, 12, 7204,
         {{1, 0, 1, 7204}, {2, 0, 3, 7201}, {2, 0x04, 2, 7203}, {3, 0, 4, 7204}, {4, 0, 5, 7204},
          {4, 0x09, 6, 7204}, {5, 0, 8, 7204}, {6, 0, 9, 7203}, {8, 0, 10, 7203}, {0xB, 0, 11, 7204},
          {0xB, 0xBA, 7, 7202}}},
        {"V4", &v2::kV4Messages, 12, 5404, v4},
        {"V2b", &v2::kV2bMessages, 12, 5404, jvc},
        {"M1", &m1::kM1Messages, 12, 7003,
         {{1, 0, 1, 7003}, {2, 0, 3, 7000}, {2, 0x04, 2, 7002}, {3, 0, 4, 7003}, {4, 0, 5, 7003},
          {4, 0xC5, 10, 7001}, {5, 0, 6, 7003}, {6, 0, 7, 7002}, {8, 0, 8, 7002}, {0xB, 0, 9, 7003}}},
        {"P1", &p1::kP1Messages, 13, 5603,
         {{1, 0, 1, 5603}, {2, 0, 2, 5602}, {2, 0x3A, 3, 5600}, {2, 0x84, 3, 5600}, {3, 0, 4, 5603},
          {4, 0, 5, 5603}, {5, 0, 6, 5603}, {6, 0, 7, 5602}, {8, 0, 8, 5602}, {0xB, 0, 9, 5603},
          {0xB, 0xAD, 10, 5601}, {0xD, 0, 11, 5603}, {0xE, 0, 12, 5603}}},
    };
    // clang-format on
    const WORD codes[] = {0, 0x04, 0x09, 0x3A, 0x84, 0xAD, 0xB7, 0xBA, 0xC5};
    for (const auto& set : sets) {
        std::map<std::pair<WORD, WORD>, std::pair<UINT, UINT>> listed;
        for (const Answer& a : set.answers) listed[{a.key, a.asc}] = {a.message, a.advice};
        for (WORD key = 0; key < 16; ++key) {
            for (WORD asc : codes) {
                SCOPED_TRACE(testing::Message()
                             << set.name << " key " << key << " asc " << std::hex << asc);
                std::pair<UINT, UINT> want = {set.otherMessage, set.defaultAdvice};
                if (auto it = listed.find({key, asc}); it != listed.end())
                    want = it->second;
                else if (auto base = listed.find({key, 0}); base != listed.end())
                    want = base->second;
                SffErrorRecord record{};
                record.senseKey = key;
                record.asc = asc;
                UINT message = 99, advice = 99;
                set.layout->sense(&record, &message, &advice);
                EXPECT_EQ(message, want.first);
                EXPECT_EQ(advice, want.second);
            }
        }
    }
}

// The real length of a track: the last track keeps the given range without a scan; a data
// track ends at its last readable block (found in the set's raw block size) and the block size
// is 2048 again afterwards.
TEST(VendorTrackLength, LastTrackKeptDataTrackScanned) {
    using Op = DWORD (*)(DrvSffContext*, DWORD, DWORD, DWORD, DWORD, DWORD*);
    const struct {
        const char* vendor;
        const char* product;
        Op op;
    } sets[] = {{"TEAC", "CD-R55S", DrvC1GetRealTrackLength},
                {"JVC", "XR-W2040", DrvV2GetRealTrackLength},
                {"MATSHITA", "CD-R   CW-7501", DrvM1GetRealTrackLength},
                {"IMS", "CDD2000", DrvP1GetRealTrackLength}};
    for (const auto& s : sets) {
        SCOPED_TRACE(s.product);
        vendortest::Drive last(s.vendor, s.product);
        last.Reply(0x43, {0, 10, 1, 3});
        DWORD length = 0;
        EXPECT_EQ(s.op(last.ctx.get(), 3, 1, 1000, 1999, &length), 0u);
        EXPECT_EQ(length, 1000u);
        for (BYTE op : {0x08, 0x28, 0xBE, 0xD8}) EXPECT_TRUE(last.All(op).empty()) << int(op);

        vendortest::Drive data(s.vendor, s.product);
        data.Reply(0x43, {0, 10, 1, 3});
        const auto failPast1200 = [](const BYTE* cdb, BYTE*, DWORD, vendortest::Fail* f) {
            const DWORD address = plat::GetBe32(cdb + 2), count = DWORD(cdb[7]) << 8 | cdb[8];
            if (address + count - 1 <= 1200) return false;
            f->key = 3;
            f->asc = 0x11;
            return true;
        };
        data.handlers[0x28] = failPast1200;
        length = 0;
        ASSERT_EQ(s.op(data.ctx.get(), 2, 1, 1000, 1299, &length), 0u);
        EXPECT_EQ(length, 201u);
        EXPECT_EQ(data.ctx->command.blockSize, 2048);
    }
}

// A drive whose block length is beyond 16 bits (0xFFFFFF) or above what the search's buffer
// was made for (65535), and which refuses every block-size change: the length beyond 16 bits
// is refused by the block-size query (1001, the block size stays 2048), and the search of a
// data track's end asks no READ(10) for more than its 47040-byte buffer (at 65535 bytes a
// block, none: the track keeps the given range).
TEST(VendorTrackLength, DriveBlockLengthNeverOverrunsTheSearchBuffer) {
    using Op = DWORD (*)(DrvSffContext*, DWORD, DWORD, DWORD, DWORD, DWORD*);
    using SizeOp = DWORD (*)(DrvSffContext*, WORD*);
    const struct {
        const char* vendor;
        const char* product;
        Op op;
        SizeOp size;
    } sets[] = {{"TEAC", "CD-R55S", DrvC1GetRealTrackLength, DrvC1GetIOBlockSize},
                {"JVC", "XR-W2040", DrvV2GetRealTrackLength, DrvC1GetIOBlockSize},
                {"MATSHITA", "CD-R   CW-7501", DrvM1GetRealTrackLength, DrvM1GetIOBlockSize},
                {"IMS", "CDD2000", DrvP1GetRealTrackLength, DrvP1GetIOBlockSize}};
    const struct {
        DWORD length;
        DWORD sizeResult;
        WORD blockSize;
        DWORD trackLength;
    } drives[] = {{0xFFFFFF, 1001, 2048, 201}, {0xFFFF, 0, 0xFFFF, 300}};
    for (const auto& s : sets) {
        for (const auto& drive : drives) {
            SCOPED_TRACE(testing::Message() << s.product << " block length " << drive.length);
            vendortest::Drive d(s.vendor, s.product);
            d.Reply(0x43, {0, 10, 1, 3});
            d.handlers[0x1A] = [&](const BYTE* cdb, BYTE* data, DWORD n, vendortest::Fail*) {
                if (cdb[2] == 0x01 && data && n >= 12) plat::PutBe24(data + 9, drive.length);
                return false;
            };
            d.FailWith(0x15, 5, 0x26);
            DWORD largest = 0;
            const auto answer = d.t.answer;
            d.t.answer = [&, answer](SffCommandBlock* b) -> DWORD {
                if (b->cdb[0] != 0x28) return answer(b);
                largest = std::max(largest, b->byteCount);
                if (b->byteCount > 20 * 2352) return kSffErrHostAdapter;  // would overrun
                const DWORD address = plat::GetBe32(b->cdb + 2), count = DWORD(b->cdb[7]) << 8 | b->cdb[8];
                std::memset(b->data, 0, b->byteCount);
                if (address + count - 1 <= 1200) return 0;
                b->senseBuffer[2] = 3;
                b->senseBuffer[12] = 0x11;
                return kSffErrCheckCondition;
            };
            WORD size = 7;
            EXPECT_EQ(s.size(d.ctx.get(), &size), drive.sizeResult);
            if (drive.sizeResult == 0) {
                EXPECT_EQ(size, drive.blockSize);
            }
            EXPECT_EQ(d.ctx->command.blockSize, drive.blockSize);
            DWORD length = 0;
            ASSERT_EQ(s.op(d.ctx.get(), 2, 1, 1000, 1299, &length), 0u);
            EXPECT_LE(largest, 20u * 2352);
            EXPECT_EQ(length, drive.trackLength);
        }
    }
}

// The second medium record of the MATSHITA and IMS sets when the drive fails every command:
// the MATSHITA set clears the caller's record (keeping its request byte) and reports the
// failure, the IMS set reports it and leaves the record as it was.
TEST(VendorMediumRecord, SecondRecordWhenTheDriveFails) {
    const struct {
        const char* vendor;
        const char* product;
        DWORD (*op)(DrvSffContext*, SffMediaInfo2*);
        bool cleared;
    } sets[] = {{"MATSHITA", "CD-R   CW-7501", DrvM1GetMediaInfo2, true},
                {"IMS", "CDD2000", DrvP1GetMediaInfo2, false}};
    for (const auto& s : sets) {
        SCOPED_TRACE(s.product);
        vendortest::Drive d(s.vendor, s.product);
        for (int op = 0; op < 256; ++op) d.FailWith(static_cast<BYTE>(op), 4, 0x44);
        SffMediaInfo2 record;
        std::memset(&record, 0xEE, sizeof record);
        record.requestFlags = 1;
        EXPECT_EQ(s.op(d.ctx.get(), &record), kSffErrCheckCondition);
        EXPECT_EQ(record.requestFlags, 1);
        EXPECT_EQ(record.head[0], s.cleared ? 0 : 0xEE);
        EXPECT_EQ(record.reserved49, s.cleared ? 0 : 0xEE);
    }
}

}  // namespace

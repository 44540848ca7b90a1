// The SCSI command library: the bytes each builder puts into the command block, the
// fall-backs from the short forms, the transfer lengths, the block size helpers and the byte
// helpers. A recording transport stands in for the drive.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "drivers/core/scsicmd.h"

namespace {

struct Sent {
    std::vector<BYTE> cdb;
    DWORD direction;
    DWORD byteCount;
    DWORD blockCount;
};

class RecordingTransport : public SffTransport {
public:
    std::vector<Sent> sent;
    // Fills the data buffer of data-in commands; returns the command's result.
    std::function<DWORD(SffCommandBlock*)> answer;

    DWORD ExecuteCommand(SffCommandBlock* block) override {
        sent.push_back({std::vector<BYTE>(block->cdb, block->cdb + block->cdbLength), block->direction,
                        block->byteCount, block->blockCount});
        return answer ? answer(block) : 0;
    }
};

class ScsiCommands : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&block, 0, sizeof(block));
        block.transport = &transport;
        block.blockSize = 2048;
    }
    const std::vector<BYTE>& Last() { return transport.sent.back().cdb; }

    SffCommandBlock block;
    RecordingTransport transport;
};

TEST_F(ScsiCommands, ShortFormsFallBackToLongForms) {
    struct Case {
        DWORD (*builder)(SffCommandBlock*, DWORD, WORD, void*);
        DWORD address;
        WORD count;
        std::vector<BYTE> cdb;
    } cases[] = {
        {ScsiRead6, 0xFFFF, 255, {0x08, 0x00, 0xFF, 0xFF, 0xFF, 0x00}},
        {ScsiRead6, 0x10000, 1, {0x28, 0, 0x00, 0x01, 0x00, 0x00, 0, 0x00, 0x01, 0}},
        {ScsiRead6, 5, 256, {0x28, 0, 0, 0, 0, 5, 0, 0x01, 0x00, 0}},
        // READ(6) takes a count of 0 as 256 blocks; the 10-byte form transfers none.
        {ScsiRead6, 5, 0, {0x28, 0, 0, 0, 0, 5, 0, 0, 0, 0}},
        {ScsiWrite6, 0x1234, 16, {0x0A, 0x00, 0x12, 0x34, 16, 0x00}},
        {ScsiWrite6, 0x12345, 16, {0x2A, 0, 0x00, 0x01, 0x23, 0x45, 0, 0, 16, 0}},
        {ScsiRead6Alt, 0x20000, 2, {0x28, 0, 0x00, 0x02, 0x00, 0x00, 0, 0, 2, 0}},
        {ScsiWrite6Alt, 7, 3, {0x0A, 0, 0, 7, 3, 0}},
    };
    for (const auto& c : cases) {
        BYTE buffer[16];
        EXPECT_EQ(c.builder(&block, c.address, c.count, buffer), 0u);
        EXPECT_EQ(Last(), c.cdb) << std::hex << c.address << " " << c.count;
    }
    EXPECT_EQ(transport.sent[6].direction, static_cast<DWORD>(kSffDirIn2)) << "the second form keeps its direction";
    EXPECT_EQ(transport.sent[7].direction, static_cast<DWORD>(kSffDirOut2));

    ScsiSeek6(&block, 0x1FFFFF);
    EXPECT_EQ(Last(), (std::vector<BYTE>{0x0B, 0x1F, 0xFF, 0xFF, 0, 0}));
    ScsiSeek6(&block, 0x200000);
    EXPECT_EQ(Last(), (std::vector<BYTE>{0x2B, 0, 0x00, 0x20, 0x00, 0x00, 0, 0, 0, 0}));
    ScsiPlayAudio10(&block, 0x100, 0xFFFF);
    EXPECT_EQ(Last(), (std::vector<BYTE>{0x45, 0, 0, 0, 0x01, 0x00, 0, 0xFF, 0xFF, 0}));
    ScsiPlayAudio10(&block, 0x100, 0x10000);
    EXPECT_EQ(Last(), (std::vector<BYTE>{0xA5, 0, 0, 0, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0, 0}));
}

TEST_F(ScsiCommands, BuildersFillTheirFields) {
    BYTE buffer[64];
    ScsiModeSelect6(&block, 0x10, 12, buffer);
    EXPECT_EQ(Last(), (std::vector<BYTE>{0x15, 0x10, 0, 0, 12, 0}));
    ScsiModeSense6(&block, 0x2A, 40, buffer);
    EXPECT_EQ(Last(), (std::vector<BYTE>{0x1A, 0, 0x2A, 0, 40, 0}));
    ScsiStartStopUnit(&block, 2);
    EXPECT_EQ(Last(), (std::vector<BYTE>{0x1B, 0, 0, 0, 2, 0}));
    ScsiPreventAllowRemoval(&block, 9);
    EXPECT_EQ(Last(), (std::vector<BYTE>{0x1E, 0, 0, 0, 1, 0}));
    ScsiReadSubChannel(&block, buffer, 0x0130, 1, 2, 0x40, 5);
    EXPECT_EQ(Last(), (std::vector<BYTE>{0x42, 2, 0x40, 1, 0, 0, 5, 0x01, 0x30, 0}));
    ScsiReadToc(&block, 2, 1, 0x40, 0x0324, buffer);
    EXPECT_EQ(Last(), (std::vector<BYTE>{0x43, 2, 0, 0, 0, 0, 1, 0x03, 0x24, 0x40}));
    ScsiReadCdda(&block, 0x01020304, buffer, 0x0A0B0C0D, 3);
    EXPECT_EQ(Last(), (std::vector<BYTE>{0xD8, 0, 1, 2, 3, 4, 0x0A, 0x0B, 0x0C, 0x0D, 3, 0}));
    ScsiModeSense10(&block, 0x2A, 40, buffer);
    EXPECT_EQ(Last(), (std::vector<BYTE>{0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 40, 0}));
    ScsiInquiry(&block, 36, buffer);
    EXPECT_EQ(Last(), (std::vector<BYTE>{0x12, 0, 0, 0, 36, 0}));
    EXPECT_EQ(transport.sent.back().byteCount, 36u);
    EXPECT_EQ(transport.sent.back().blockCount, 1u);
    ScsiTestUnitReady(&block);
    EXPECT_EQ(Last(), (std::vector<BYTE>(6, 0)));
    EXPECT_EQ(transport.sent.back().direction, static_cast<DWORD>(kSffDirNone));
    EXPECT_EQ(transport.sent.back().byteCount, 0u);
}

TEST_F(ScsiCommands, BlockUnitCountsInCurrentBlockSize) {
    std::vector<BYTE> buffer(32768);
    ScsiRead10(&block, 100, 16, buffer.data());
    EXPECT_EQ(transport.sent.back().byteCount, 32768u);
    EXPECT_EQ(transport.sent.back().blockCount, 16u);
    EXPECT_EQ(block.data, buffer.data());
}

TEST_F(ScsiCommands, ResultsAndRepliesPassThrough) {
    transport.answer = [](SffCommandBlock* b) -> DWORD {
        if (b->cdb[0] == 0x25) {
            BYTE reply[8] = {0x00, 0x23, 0x05, 0x40, 0x00, 0x00, 0x08, 0x00};
            std::memcpy(b->data, reply, 8);
            return 0;
        }
        return kSffErrCheckCondition;
    };
    DWORD last = 0, length = 0;
    EXPECT_EQ(ScsiReadCapacity(&block, &last, &length), 0u);
    EXPECT_EQ(last, 0x230540u);
    EXPECT_EQ(length, 2048u);
    EXPECT_EQ(ScsiTestUnitReady(&block), static_cast<DWORD>(kSffErrCheckCondition));

    SffCommandBlock orphan = {};
    EXPECT_EQ(ScsiTestUnitReady(&orphan), static_cast<DWORD>(kSffErrHostAdapter)) << "no transport";
}

TEST_F(ScsiCommands, BlockSizeByDeviceType) {
    transport.answer = [](SffCommandBlock* b) -> DWORD {
        BYTE* data = static_cast<BYTE*>(b->data);
        if (b->cdb[0] == 0x1A) {  // block descriptor length 2336
            data[9] = 0x00;
            data[10] = 0x09;
            data[11] = 0x20;
        } else if (b->cdb[0] == 0x25) {
            BYTE reply[8] = {0, 0, 0x10, 0, 0, 0, 0x02, 0x00};
            std::memcpy(data, reply, 8);
        }
        return 0;
    };
    DWORD size = 0;
    block.deviceBytes[1] = 5;
    EXPECT_EQ(ScsiGetBlockSize(&block, &size), 0u);
    EXPECT_EQ(size, 2336u);
    EXPECT_EQ(block.blockSize, 2336);
    EXPECT_EQ(Last(), (std::vector<BYTE>{0x1A, 0, 0x01, 0, 20, 0}));

    block.deviceBytes[1] = 0;
    EXPECT_EQ(ScsiGetBlockSize(&block, &size), 0u);
    EXPECT_EQ(size, 512u);
    EXPECT_EQ(block.blockSize, 512);

    // A length beyond 16 bits is no block size (0xFFFFFF would become 65535): refused, the
    // size 0 and the block's size kept.
    for (BYTE type : {5, 0}) {
        transport.answer = [](SffCommandBlock* b) -> DWORD {
            BYTE* data = static_cast<BYTE*>(b->data);
            std::memset(data, 0xFF, b->byteCount);
            return 0;
        };
        block.deviceBytes[1] = type;
        size = 77;
        EXPECT_EQ(ScsiGetBlockSize(&block, &size), kScsiErrBlockLength) << int(type);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(block.blockSize, 512);
    }

    size_t before = transport.sent.size();
    block.deviceBytes[1] = 1;  // a tape drive: no command, size 0
    EXPECT_EQ(ScsiGetBlockSize(&block, &size), 0u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(transport.sent.size(), before);

    std::vector<BYTE> list;
    transport.answer = [&](SffCommandBlock* b) -> DWORD {
        list.assign(static_cast<BYTE*>(b->data), static_cast<BYTE*>(b->data) + b->byteCount);
        return 0;
    };
    EXPECT_EQ(ScsiSetBlockSize(&block, 2352), 0u);
    EXPECT_EQ(Last(), (std::vector<BYTE>{0x15, 0x00, 0, 0, 12, 0}));
    EXPECT_EQ(list, (std::vector<BYTE>{0, 0, 0, 8, 0, 0, 0, 0, 0, 0x00, 0x09, 0x30}));
    EXPECT_EQ(block.blockSize, 2352);

    transport.answer = [](SffCommandBlock*) -> DWORD { return kSffErrCheckCondition; };
    EXPECT_EQ(ScsiSetBlockSize(&block, 2048), static_cast<DWORD>(kSffErrCheckCondition));
    EXPECT_EQ(block.blockSize, 2352) << "a refused size does not become current";
}

TEST(ScsiBytes, CompareCopyZero) {
    EXPECT_EQ(ScsiMemCompare("", "", 0), 0);
    EXPECT_EQ(ScsiMemCompare("abc", "abd", 3), -1);
    EXPECT_EQ(ScsiMemCompare("abd", "abc", 3), 1);
    const BYTE high[] = {0x80}, low[] = {0x7F};
    EXPECT_EQ(ScsiMemCompare(high, low, 1), -1) << "bytes compare as signed";
    BYTE out[4] = {1, 2, 3, 4};
    EXPECT_EQ(ScsiMemCopy("wxyz", out, 4), 0u);
    EXPECT_EQ(std::memcmp(out, "wxyz", 4), 0);
    ScsiMemZero(out, 2);
    EXPECT_EQ(out[0] | out[1], 0);
    EXPECT_EQ(out[2], 'y');
}

}  // namespace

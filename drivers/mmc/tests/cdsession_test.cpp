// Disc-at-once CD sessions on a scripted drive: the pause bytes of the session page, the order
// of the session start of a drive with the audio-master mode, the flush and wait of the type-65
// 4320 at the session end, and the zero pre-gap of a track written once.
#include <gtest/gtest.h>

#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/tests/test_support.h"
#include "platform/base/byteorder.h"

namespace mmctest {
namespace {

// The driver's sleeps pass at once in these tests.
class CdSession : public ::testing::Test {
protected:
    void SetUp() override { SffSetSleepHook(+[](DWORD) {}); }
    void TearDown() override { SffSetSleepHook(nullptr); }
};

SffTrackRow AudioRow(DWORD pregap, DWORD pregapExtra, DWORD blocks) {
    SffTrackRow row{};
    row.pregap = pregap;
    row.pregapExtra = pregapExtra;
    row.dataBlocks = blocks;
    row.trackKind = 0;
    row.sourceBlockSize = 2352;
    return row;
}

// A drive that answers MODE SENSE of the write parameters page with a page whose bytes 14 and
// 15 are ABh CDh.
void AnswerWritePage(FakeDrive& drive) {
    drive.on[0x5A] = [](SffCommandBlock* block, BYTE* data, DWORD length) {
        if ((block->cdb[2] & 0x3F) != 0x05) return DWORD{0};
        Bytes page(8 + 52, 0);
        page[8] = 0x05;
        page[9] = 0x32;
        page[8 + 14] = 0xAB;
        page[8 + 15] = 0xCD;
        return Answer(data, length, page);
    };
}

// Bytes 14 and 15 of the session page: the drive types that take the current track's bytes
// carry an audio track's pre-gap there; a pause asked for puts 150 in any drive's page; the
// others keep what the drive answered.
TEST_F(CdSession, SessionPagePauseBytes) {
    const struct {
        const char* name;
        DWORD type;
        BYTE trackKind;
        DWORD pause;
        WORD expected;
    } cases[] = {
        {"track bytes, audio", 137, 0, 0, 300},
        {"track bytes, audio, pause", 137, 0, 1, 150},
        {"track bytes, data track", 137, 1, 0, 0xABCD},
        {"drive's bytes", 160, 0, 0, 0xABCD},
        {"drive's bytes, pause", 160, 0, 1, 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDrive drive;
        AnswerWritePage(drive);
        auto ctx = TypedContext(&drive, c.type, "GENERIC");
        SffTrackRow row = AudioRow(150, 150, 1000);
        row.trackKind = c.trackKind;
        ctx->trackTable = &row;
        ctx->writeDescription.trackCount = 1;
        ASSERT_EQ(SffSetupSessionWriteParams(ctx.get(), c.pause), 0u);
        const auto pages = drive.OutOf(0x55);
        ASSERT_FALSE(pages.empty());
        const Bytes& page = pages.back();
        ASSERT_GE(page.size(), 8u + 16u);
        EXPECT_EQ(page[8], 0x05);
        EXPECT_EQ(plat::GetBe16(page.data() + 8 + 14), c.expected);
    }
}

// A drive with the audio-master mode on sends its session page before the track count is read.
TEST_F(CdSession, AudioMasterPageBeforeTheTrackCount) {
    FakeDrive drive;
    AnswerWritePage(drive);
    auto ctx = TypedContext(&drive, 70, "CRW3200E");
    SffTrackRow row = AudioRow(150, 0, 1000);
    ctx->trackTable = &row;
    ctx->writeDescription.trackCount = 1;
    ctx->writeState = 1;
    ctx->amMode = 1;
    DrvSFFStartSessionDO(ctx.get());
    size_t page = drive.sent.size(), count = drive.sent.size();
    for (size_t i = 0; i < drive.sent.size(); ++i) {
        const Bytes& out = drive.outs[i];
        if (drive.sent[i][0] == 0x55 && out.size() > 8 && out[8] == 0x05 && page == drive.sent.size()) page = i;
        if (drive.sent[i][0] == 0x51 && count == drive.sent.size()) count = i;
    }
    ASSERT_LT(page, drive.sent.size());
    ASSERT_LT(count, drive.sent.size());
    EXPECT_LT(page, count);
    EXPECT_EQ(drive.OutOf(0x55).front()[8 + 2] & 0x0F, 0x08) << "the audio-master write type";
}

// The type-65 4320 waits after its flush whatever the flush answered; the common flush of the
// session end is followed by a wait only when it was accepted, and its failure is the result.
TEST_F(CdSession, SessionEndFlushAndWait) {
    {
        FakeDrive drive;
        drive.on[0x35] = [](SffCommandBlock* block, BYTE*, DWORD) { return SenseAnswer(block, 5, 0x24, 0); };
        auto ctx = TypedContext(&drive, 65, "CD-RW GCE-84320B");
        EXPECT_EQ(DrvSFFEndSessionDO(ctx.get()), 0u);
        ASSERT_GE(drive.sent.size(), 3u);
        EXPECT_EQ(drive.sent[0][0], 0x35);
        EXPECT_EQ(drive.sent[1][0], 0x51) << "the wait behind the refused flush";
        EXPECT_EQ(drive.sent[2][0], 0x51) << "the session end's own wait";
    }
    {
        FakeDrive drive;
        drive.on[0x35] = [](SffCommandBlock* block, BYTE*, DWORD) { return SenseAnswer(block, 5, 0x24, 0); };
        auto ctx = TypedContext(&drive, 160, "DVD RW AD-7200A");
        EXPECT_EQ(DrvSFFEndSessionDO(ctx.get()), kSffErrCheckCondition);
        ASSERT_FALSE(drive.sent.empty());
        EXPECT_EQ(drive.sent[0][0], 0x35);
        EXPECT_TRUE(drive.sent.size() < 2 || drive.sent[1][0] != 0x51) << "no wait behind a refused flush";
    }
}

// A track whose zero pre-gap failed is not given its pre-gap again: the next run of the
// caller's blocks goes out by itself.
TEST_F(CdSession, FailedPregapIsNotWrittenAgain) {
    FakeDrive drive;
    size_t writes = 0;
    drive.on[0xAA] = [&writes](SffCommandBlock* block, BYTE*, DWORD) {
        return writes++ == 0 ? SenseAnswer(block, 3, 0x0C, 0) : DWORD{0};
    };
    auto ctx = TypedContext(&drive, 160, "DVD RW AD-7200A");
    SffTrackRow row = AudioRow(150, 0, 10);
    ctx->trackTable = &row;
    ctx->writeDescription.trackCount = 1;
    std::vector<BYTE> work(20 * 2352);
    ctx->workBuffer = work.data();
    ctx->workBufferSize = static_cast<DWORD>(work.size());
    ctx->writeState = 4;
    ctx->nextWriteAddress = -150;
    std::vector<BYTE> data(10 * 2352);
    EXPECT_EQ(DrvSFFWriteContinueDO(ctx.get(), 10, data.data()), kSffErrCheckCondition);
    EXPECT_EQ(DrvSFFWriteContinueDO(ctx.get(), 10, data.data()), 0u);
    const auto sent = drive.Of(0xAA);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(plat::GetBe32(sent[1].data() + 6), 10u);
    EXPECT_EQ(ctx->trackBlocksWritten, 10u);
}

}  // namespace
}  // namespace mmctest

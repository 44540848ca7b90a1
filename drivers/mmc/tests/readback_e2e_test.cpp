// Writing and reading back on the emulated recorder: a CD-RW formatted and written in fixed
// packets, packets added later at other packet addresses, all read back through the reading
// operation; the verify pass after a DVD-R write with an unreadable block; the CD-Text of a
// disc written at once read back as it was written.
#include <gtest/gtest.h>

#include "drivers/core/cdsector.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/core/sff_packet.h"
#include "drivers/mmc/core/sff_reading.h"
#include "drivers/mmc/tests/emu_support.h"
#include "platform/base/byteorder.h"
#include "platform/scsi/sense.h"

namespace mmctest {
namespace {

void NoSleep(DWORD) {}

// Blocks of 2048 bytes, each filled from its address and a seed.
std::vector<BYTE> Blocks(DWORD first, DWORD count, BYTE seed) {
    std::vector<BYTE> b(static_cast<size_t>(count) * 2048);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<BYTE>((first + i / 2048) * 7 + i % 251 + seed);
    return b;
}

// One fixed-packet write run: start, new track, packets of 32 blocks at `address`, end.
DWORD WritePackets(DrvSffContext* ctx, DWORD address, const std::vector<BYTE>& data) {
    DWORD rc = DrvSFFSetAddressFP(ctx, address);
    if (!rc) rc = DrvSFFStartSessionFP(ctx);
    if (!rc) rc = DrvSFFNothingFP(ctx);
    const DWORD blocks = static_cast<DWORD>(data.size() / 2048);
    for (DWORD at = 0; !rc && at < blocks; at += 32) {
        // The library sets the address before every run.
        rc = DrvSFFSetAddressFP(ctx, address + at);
        if (!rc)
            rc = DrvSFFWriteContinueFP(ctx, 32, const_cast<BYTE*>(data.data()) + static_cast<size_t>(at) * 2048);
    }
    if (!rc) rc = DrvSFFEndTrackFP(ctx);
    if (!rc) rc = DrvSFFNothingFP(ctx);
    return rc;
}

TEST(ReadBackE2E, CdRwInFixedPacketsAppendedAndReadBack) {
    SffSetSleepHook(NoSleep);
    EmuDrive d;
    d.drive->LoadBlank(emurec::MediumKind::CdRw);
    DrvSFFReady(d.ctx.get());
    d.ctx->writeSettings.speedCode = 255;
    ASSERT_EQ(DrvSFFFormatFP(d.ctx.get(), 32, 8), 0u);
    DWORD fixed = 0;
    SffFixedPacketInfo info{};
    ASSERT_EQ(DrvSFFGetInfoFP(d.ctx.get(), &fixed, &info), 0u);
    ASSERT_EQ(fixed, 1u);
    EXPECT_EQ(info.packetSize, 32u);
    EXPECT_EQ(info.dataMode, 1);
    EXPECT_EQ(info.trackSize % 32, 0u) << "whole packets";
    EXPECT_GT(info.trackSize, 290000u) << "the free area in packets of 39 disc blocks";

    // Three packets at the start, then later two more behind a gap, and one rewritten.
    const std::vector<BYTE> first = Blocks(0, 96, 1), later = Blocks(640, 64, 2), again = Blocks(32, 32, 3);
    ASSERT_EQ(WritePackets(d.ctx.get(), 0, first), 0u);
    ASSERT_EQ(WritePackets(d.ctx.get(), 640, later), 0u);
    ASSERT_EQ(WritePackets(d.ctx.get(), 32, again), 0u);
    WORD packet = 0;
    ASSERT_EQ(DrvSFFIsPacket(d.ctx.get(), &packet), 0u);
    EXPECT_EQ(packet, 1) << "the medium holds a packet-written track";

    // Read back through the reading operation in user-data blocks and in raw slots.
    std::vector<BYTE> expected = first;
    std::copy(again.begin(), again.end(), expected.begin() + 32 * 2048);
    for (const DWORD blockSize : {2048u, 2352u}) {
        SCOPED_TRACE(blockSize);
        ASSERT_EQ(DrvSFFReadEx(d.ctx.get(), 0, 0, 0, nullptr, blockSize, 32), 0u);
        EXPECT_EQ(d.ctx->dvdReadPath, 1u) << "a fixed-packet CD is read in blocks";
        for (const auto& [address, want] : {std::pair<DWORD, const std::vector<BYTE>*>{0, &expected}, {640, &later}}) {
            const DWORD count = static_cast<DWORD>(want->size() / 2048);
            std::vector<BYTE> got(static_cast<size_t>(count) * blockSize);
            ASSERT_EQ(DrvSFFReadEx(d.ctx.get(), 1, address, count, got.data(), blockSize, 32), 0u) << address;
            for (DWORD b = 0; b < count; ++b)
                ASSERT_EQ(std::memcmp(got.data() + static_cast<size_t>(b) * blockSize + (blockSize == 2352 ? 16 : 0),
                                      want->data() + static_cast<size_t>(b) * 2048, 2048),
                          0)
                    << "block " << address + b;
        }
        EXPECT_EQ(DrvSFFReadEx(d.ctx.get(), 2, 0, 0, nullptr, blockSize, 32), 0u);
        EXPECT_EQ(d.ctx->dvdReadPath, 0u);
    }
    // The verify pass takes the same path.
    std::vector<BYTE> work(32 * 2352);
    d.ctx->workBuffer = work.data();
    d.ctx->workBufferSize = static_cast<DWORD>(work.size());
    ASSERT_EQ(DrvSFFVerify(d.ctx.get(), 0, 0), 0u);
    EXPECT_EQ(DrvSFFVerify(d.ctx.get(), 640, 32), 0u);
    EXPECT_EQ(d.Sent(0xBE).size(), 0u) << "no raw CD reads of a fixed-packet disc";
}

TEST(ReadBackE2E, VerifyAfterADvdRWriteReportsTheUnreadableBlock) {
    SffSetSleepHook(NoSleep);
    EmuDrive d("DVD-RW  DVR-K11");
    d.drive->LoadBlank(emurec::MediumKind::DvdR);
    DrvSFFReady(d.ctx.get());
    const DWORD total = 200;
    ASSERT_EQ(WriteDvdDao(d.ctx.get(), Blocks(0, total, 5)), 0u);
    d.drive->GetScript().AddReadError(77);

    std::vector<BYTE> work(32 * 2048);
    d.ctx->workBuffer = work.data();
    d.ctx->workBufferSize = static_cast<DWORD>(work.size());
    d.drive->ClearLog();
    ASSERT_EQ(DrvSFFVerify(d.ctx.get(), 0, 0), 0u);
    std::vector<DWORD> failed;
    for (DWORD at = 0; at < total; at += 32) {
        const DWORD n = std::min<DWORD>(32, total - at);
        const DWORD rc = DrvSFFVerify(d.ctx.get(), at, n);
        if (rc == 0) continue;
        EXPECT_EQ(rc, static_cast<DWORD>(kSffErrCheckCondition));
        const BYTE* sense = d.ctx->command.senseBuffer;
        EXPECT_EQ(plat::scsi::SenseKey(sense), 3) << "medium error";
        EXPECT_EQ(plat::scsi::SenseAsc(sense), 0x11) << "unrecovered read error";
        EXPECT_EQ(plat::GetBe32(sense + 3), 77u) << "the block in the sense information";
        failed.push_back(at);
    }
    EXPECT_EQ(failed, std::vector<DWORD>{64}) << "only the run holding block 77 fails";
    // Every block was read: the runs whole, the failing run block by block up to block 77.
    std::vector<bool> read(total, false);
    for (const auto& e : d.drive->Log()) {
        if (e.cdb[0] != 0x28 || e.status != 0) continue;
        const DWORD lba = plat::GetBe32(&e.cdb[2]), count = plat::GetBe16(&e.cdb[7]);
        for (DWORD b = lba; b < lba + count && b < total; ++b) read[b] = true;
    }
    for (DWORD b = 0; b < total; ++b) {
        if (b < 77 || b >= 96) {
            EXPECT_TRUE(read[b]) << "block " << b;
        }
    }
}

// One CD-Text pack (18 bytes with its CRC, padded to 24 as the library hands packs over).
void AddPack(std::vector<BYTE>& packs, BYTE type, BYTE track, BYTE seq, const char* text) {
    BYTE p[24] = {};
    p[0] = type;
    p[1] = track;
    p[2] = seq;
    std::strncpy(reinterpret_cast<char*>(p + 4), text, 12);
    const WORD crc = CdQCrc(p, 16);
    p[16] = static_cast<BYTE>(crc >> 8);
    p[17] = static_cast<BYTE>(crc);
    packs.insert(packs.end(), p, p + 24);
}

TEST(ReadBackE2E, CdTextReadBackAsWritten) {
    SffSetSleepHook(NoSleep);
    EmuDrive d;
    d.drive->LoadBlank(emurec::MediumKind::CdR);
    DrvSFFReady(d.ctx.get());
    std::vector<BYTE> packs;
    AddPack(packs, 0x80, 0, 0, "Album title");
    AddPack(packs, 0x80, 1, 1, "First song");
    AddPack(packs, 0x81, 0, 2, "Performer");
    AddPack(packs, 0x81, 1, 3, "Singer");
    SffTrackRow row{};
    row.trackKind = 0;
    row.sourceBlockSize = 2352;
    row.dataBlocks = 300;
    row.pregap = 150;
    std::vector<BYTE> work(64 * 2448);
    DrvSffContext* ctx = d.ctx.get();
    ctx->writeDescription.writeMode = 0;
    ctx->writeDescription.trackCount = 1;
    ctx->writeDescription.cdTextPresent = 1;
    ctx->writeDescription.cdTextPackCount = static_cast<DWORD>(packs.size() / 24);
    ctx->writeDescription.cdTextPacks = packs.data();
    ctx->trackTable = &row;
    ctx->workBuffer = work.data();
    ctx->workBufferSize = static_cast<DWORD>(work.size());
    ctx->writeSettings.speedCode = 255;
    ctx->writeState = 1;
    std::vector<BYTE> audio(25 * 2352, 0x11);
    ASSERT_EQ(DrvSFFStartSessionDO(ctx), 0u);
    ASSERT_EQ(DrvSFFWriteNewTrackDO(ctx), 0u);
    for (DWORD at = 0; at < 300; at += 25) ASSERT_EQ(DrvSFFWriteContinueDO(ctx, 25, audio.data()), 0u) << at;
    ASSERT_EQ(DrvSFFEndTrackDO(ctx), 0u);
    ASSERT_EQ(DrvSFFEndSessionDO(ctx), 0u);
    ctx->trackTable = nullptr;
    ctx->workBuffer = nullptr;

    WORD length = 0;
    ASSERT_EQ(DrvSFFGetCDText(ctx, nullptr, &length), 0u);
    ASSERT_EQ(length, 4 * 18 + 2) << "the packs behind the 2-byte length field";
    std::vector<BYTE> text(length + 2u);
    WORD asked = static_cast<WORD>(text.size());
    ASSERT_EQ(DrvSFFGetCDText(ctx, text.data(), &asked), 0u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(std::memcmp(text.data() + 4 + i * 18, packs.data() + i * 24, 18), 0) << "pack " << i;
}

}  // namespace
}  // namespace mmctest

// Reading back in the caller's sector layout on the emulated recorder: a CD data disc read
// as raw sectors and cut to user data, a DVD read through the block reader, and the read
// check of written runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/tests/emu_support.h"
#include "platform/base/byteorder.h"

namespace mmctest {
namespace {

// An image of `blocks` 2048-byte blocks, each filled with its own number.
std::string NumberedImage(DWORD blocks) {
    const auto path = std::filesystem::temp_directory_path() / ("readex_" + std::to_string(getpid()) + ".iso");
    std::ofstream f(path, std::ios::binary);
    for (DWORD b = 0; b < blocks; ++b) f << std::string(2048, static_cast<char>(b + 1));
    return path.string();
}

TEST(ReadEx, CdRawSectorsCutToTheAskedLayoutAndDvdBlocks) {
    const std::string image = NumberedImage(40);
    const struct {
        const char* name;
        emurec::MediumKind kind;
        DWORD blockSize, layout, userOffset;  // where the user data sits in each block read
    } cases[] = {
        {"CD Mode 1 user data", emurec::MediumKind::CdRom, 2048, 32, 0},
        {"CD whole raw sectors", emurec::MediumKind::CdRom, 2352, 32, 16},
        {"DVD blocks", emurec::MediumKind::DvdRom, 2048, 32, 0},
        {"DVD blocks in raw slots", emurec::MediumKind::DvdRom, 2352, 32, 16},
        {"BD blocks", emurec::MediumKind::BdRom, 2048, 32, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A BD disc is read in a drive that reads BD.
        EmuDrive d(c.kind == emurec::MediumKind::BdRom ? "BD-CMB UJ130AS" : "DVD-RW  DVR-K11");
        std::string error;
        ASSERT_TRUE(d.drive->LoadImage(c.kind, image, &error)) << error;
        DrvSFFReady(d.ctx.get());
        std::vector<BYTE> buf(3 * c.blockSize, 0xEE);
        ASSERT_EQ(DrvSFFReadEx(d.ctx.get(), 0, 0, 20, nullptr, c.blockSize, c.layout), 0u);
        EXPECT_EQ(DrvSFFReadEx(d.ctx.get(), 1, 20, 0, buf.data(), c.blockSize, c.layout), 0u) << "count 0";
        EXPECT_EQ(buf[0], 0xEE) << "nothing copied for count 0";
        ASSERT_EQ(DrvSFFReadEx(d.ctx.get(), 1, 20, 3, buf.data(), c.blockSize, c.layout), 0u);
        EXPECT_EQ(d.ctx->bdReadPath, c.kind == emurec::MediumKind::BdRom ? 1u : 0u);
        EXPECT_EQ(DrvSFFReadEx(d.ctx.get(), 2, 0, 0, nullptr, c.blockSize, c.layout), 0u);
        EXPECT_EQ(d.ctx->bdReadPath | d.ctx->dvdReadPath, 0u) << "the close ends the block-reader path";
        for (DWORD i = 0; i < 3; ++i) {
            const BYTE* block = buf.data() + i * c.blockSize;
            EXPECT_EQ(block[c.userOffset], 21 + i) << "block " << i;
            EXPECT_EQ(block[c.userOffset + 2047], 21 + i) << "block " << i;
        }
        if (c.kind == emurec::MediumKind::CdRom && c.blockSize == 2352) {
            const BYTE sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
            EXPECT_EQ(std::memcmp(buf.data(), sync, 12), 0) << "the sync pattern of a raw sector";
            EXPECT_EQ(buf[15], 1) << "Mode 1 header";
        }
    }
    std::filesystem::remove(image);
}

TEST(ReadEx, VerifyReadsTheRunIntoTheWorkBuffer) {
    const std::string image = NumberedImage(40);
    for (const auto kind : {emurec::MediumKind::CdRom, emurec::MediumKind::DvdRom}) {
        EmuDrive d("DVD-RW  DVR-K11");
        ASSERT_TRUE(d.drive->LoadImage(kind, image));
        DrvSFFReady(d.ctx.get());
        std::vector<BYTE> work(4 * 2352);
        d.ctx->workBuffer = work.data();
        d.ctx->workBufferSize = static_cast<DWORD>(work.size());
        ASSERT_EQ(DrvSFFVerify(d.ctx.get(), 0, 0), 0u);
        EXPECT_EQ(DrvSFFVerify(d.ctx.get(), 10, 4), 0u);
        EXPECT_NE(DrvSFFVerify(d.ctx.get(), 100000, 1), 0u) << "past the disc";
        EXPECT_EQ(DrvSFFVerify(d.ctx.get(), 10, 5), static_cast<DWORD>(kSffErrNoMemory))
            << "a run larger than the work buffer";
    }
    std::filesystem::remove(image);
}

}  // namespace
}  // namespace mmctest

namespace mmctest {
namespace {

// A drive of type 13 with '9' at character 12 reads Mode 2 sectors form by form: one raw
// read for the sub-headers, then one READ CD per run of equal form; Mode 1 as user data.
TEST(ReadEx, ModeByModeReaderOfTypeThirteen) {
    const std::vector<bool> form2 = {false, false, true, true, true, false};
    FakeDrive drive;
    drive.on[0xBE] = [&form2](SffCommandBlock* b, BYTE* d, DWORD n) {
        const DWORD address = plat::GetBe32(b->cdb + 2), count = plat::GetBe16(b->cdb + 7);
        const DWORD stride = b->cdb[9] == 0xF8 ? 2352 : b->cdb[9] == 0x10 ? 2048 : 2336;
        for (DWORD i = 0; i < count && (i + 1) * stride <= n; ++i) {
            BYTE* block = d + i * stride;
            std::memset(block, static_cast<int>(address + i), stride);
            if (stride == 2352) block[16 + 2] = form2[address + i - 100] ? 0x20 : 0x08;  // sub-header submode
        }
        return 0u;
    };
    auto ctx = TypedContext(&drive, 13, "CD-R DRIVES9");
    for (const DWORD blockSize : {2336u, 2352u}) {
        SCOPED_TRACE(blockSize);
        drive.sent.clear();
        std::vector<BYTE> buf(6 * blockSize, 0xEE);
        EXPECT_EQ(DrvSFFReadEx(ctx.get(), 0, 100, 6, buf.data(), blockSize, 1), 0u) << "open does nothing";
        EXPECT_TRUE(drive.sent.empty());
        ASSERT_EQ(DrvSFFReadEx(ctx.get(), 1, 100, 6, buf.data(), blockSize, 1), 0u);
        const auto reads = drive.Of(0xBE);
        ASSERT_EQ(reads.size(), 4u);
        EXPECT_EQ(reads[0][9], 0xF8) << "raw sectors for the sub-headers";
        const struct {
            BYTE type;
            DWORD address, count;
        } runs[] = {{0x10, 100, 2}, {0x14, 102, 3}, {0x10, 105, 1}};
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(reads[r + 1][1], runs[r].type) << r;
            EXPECT_EQ(plat::GetBe32(&reads[r + 1][2]), runs[r].address) << r;
            EXPECT_EQ(plat::GetBe16(&reads[r + 1][7]), runs[r].count) << r;
            EXPECT_EQ(reads[r + 1][9], 0x58) << "sub-header, user data, EDC/ECC";
        }
        const DWORD at = blockSize == 2352 ? 16 : 0;
        for (DWORD i = 0; i < 6; ++i) {
            EXPECT_EQ(buf[i * blockSize + at], 100 + i) << i;
            EXPECT_EQ(buf[i * blockSize + at + 2335], 100 + i) << i;
            if (blockSize == 2352) {
                EXPECT_EQ(buf[i * blockSize], 0) << "the slot's head is zero";
            }
        }
    }
    // Mode 1: user data in 2048-byte blocks, placed behind 16 bytes in raw slots.
    drive.sent.clear();
    std::vector<BYTE> buf(3 * 2352, 0xEE);
    ASSERT_EQ(DrvSFFReadEx(ctx.get(), 1, 100, 3, buf.data(), 2352, 32), 0u);
    ASSERT_EQ(drive.Of(0xBE).size(), 1u);
    EXPECT_EQ(drive.Of(0xBE)[0][1], 0x08);
    EXPECT_EQ(drive.Of(0xBE)[0][9], 0x10);
    EXPECT_EQ(buf[2352 + 16], 101);
    EXPECT_EQ(buf[2352 + 2064], 0) << "behind the user data";
    // A block too small for a Mode 2 sector is refused before any read.
    drive.sent.clear();
    EXPECT_EQ(DrvSFFReadEx(ctx.get(), 1, 100, 3, buf.data(), 2048, 1), static_cast<DWORD>(kSffErrNoMemory));
    EXPECT_TRUE(drive.sent.empty());
}

}  // namespace
}  // namespace mmctest

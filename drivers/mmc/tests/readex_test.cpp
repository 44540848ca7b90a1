// Reading back in the caller's sector layout on the emulated recorder: a CD data disc read
// as raw sectors and cut to user data, a DVD read through the block reader, and the read
// check of written runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/tests/emu_support.h"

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

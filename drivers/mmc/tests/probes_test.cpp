// Rewritable-medium probes on a scripted drive: UDF descriptor tags, the partition end and
// the capacity track, volume data in block 16, the block reader, and the DVD+RW medium
// information of a formatted disc with an empty volume area.
#include <gtest/gtest.h>

#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/tests/test_support.h"
#include "platform/base/byteorder.h"

namespace mmctest {
namespace {

using Blocks = std::map<DWORD, Bytes>;

// A 2048-byte block holding a descriptor tag of `id` with a valid CRC over 496 bytes.
Bytes Tagged(WORD id, const std::function<void(Bytes&)>& fill, bool goodCrc = true) {
    Bytes b(2048, 0);
    plat::PutLe16(&b[0], id);
    fill(b);
    plat::PutLe16(&b[10], 496);
    plat::PutLe16(&b[8], SffCrc16(b.data() + 16, 496) ^ (goodCrc ? 0 : 1));
    return b;
}

// A volume with its anchor at 256 and a descriptor sequence of 16 blocks at 32.
Blocks Udf(DWORD partStart, DWORD partLength, DWORD revision, bool goodAnchor = true) {
    Blocks m;
    m[256] = Tagged(2, [](Bytes& b) { plat::PutLe32(&b[16], 16 * 2048), plat::PutLe32(&b[20], 32); }, goodAnchor);
    m[33] = Tagged(4, [&](Bytes& b) { plat::PutLe16(&b[44], revision); });
    m[34] = Tagged(5, [&](Bytes& b) { plat::PutLe32(&b[188], partStart), plat::PutLe32(&b[192], partLength); });
    return m;
}

void Serve(FakeDrive& drive, const Blocks& blocks, DWORD lastAddress = 99999) {
    drive.on[0x28] = [blocks](SffCommandBlock* block, BYTE* data, DWORD length) {
        const DWORD a = plat::GetBe32(block->cdb + 2);
        const DWORD n = plat::GetBe16(block->cdb + 7);
        for (DWORD i = 0; i < n; ++i) {
            auto it = blocks.find(a + i);
            if (it != blocks.end() && (i + 1) * 2048 <= length) std::memcpy(data + i * 2048, it->second.data(), 2048);
        }
        return DWORD{0};
    };
    drive.on[0x25] = [lastAddress](SffCommandBlock*, BYTE* data, DWORD length) {
        return Answer(data, length,
                      Bytes{static_cast<BYTE>(lastAddress >> 24), static_cast<BYTE>(lastAddress >> 16),
                            static_cast<BYTE>(lastAddress >> 8), static_cast<BYTE>(lastAddress), 0, 0, 8, 0});
    };
}

TEST(MediumProbes, CapacityTrackFromTheUdfPartitionOrTheBlankArea) {
    Blocks notEmpty;
    notEmpty[5] = Bytes(2048, 0x11);
    const struct {
        const char* name;
        Blocks blocks;
        DWORD length;
    } cases[] = {
        {"partition of 100 at 257", Udf(257, 100, 258), 369},
        {"end 16 raised to 17", Udf(0, 15, 258), 17},
        {"end 17 kept", Udf(0, 16, 258), 17},
        {"bad anchor CRC, empty blocks", Udf(257, 100, 258, false), 0},
        {"no UDF, all blocks zero", Blocks{}, 0},
        {"no UDF, data in block 5", notEmpty, 100000},
    };
    for (const auto& c : cases) {
        FakeDrive drive;
        Serve(drive, c.blocks);
        auto ctx = TypedContext(&drive, 152, "DVDRAM GSA-4081B");
        SffTrackInfo3 t{};
        EXPECT_EQ(SffGetCapacityTrack(ctx.get(), 1, &t), 0u) << c.name;
        EXPECT_EQ(t.trackLength, c.length) << c.name;
        EXPECT_EQ(t.trackNumber, 1u);
        EXPECT_EQ(t.layoutCode, 9u);
        EXPECT_EQ(t.dataMode, 1u);
    }
}

TEST(MediumProbes, AnchorGivesPartitionEndAndRevision) {
    FakeDrive drive;
    Serve(drive, Udf(257, 100, 0x0102));
    auto ctx = TypedContext(&drive, 152, "DVDRAM GSA-4081B");
    DWORD end = 1, revision = 1;
    EXPECT_EQ(SffReadUdfAnchor(ctx.get(), 0, &end, &revision), 1u);
    EXPECT_EQ(end, 358u);
    EXPECT_EQ(revision, 258u);
    EXPECT_EQ(SffReadUdfAnchor(ctx.get(), 1000, &end, &revision), 0u);  // nothing at 1256
    EXPECT_EQ(end, 0u);
    EXPECT_EQ(revision, 0u);
}

TEST(MediumProbes, UdfTagChecks) {
    const Bytes good = Tagged(5, [](Bytes&) {});
    EXPECT_EQ(SffCheckUdfTag(good.data(), 496), 5u);
    EXPECT_EQ(SffCheckUdfTag(good.data(), 400), 0u);  // another CRC length
    EXPECT_EQ(SffCheckUdfTag(Tagged(5, [](Bytes&) {}, false).data(), 496), 0u);
    EXPECT_EQ(SffCheckUdfTag(nullptr, 496), 0u);
}

TEST(MediumProbes, VolumeDataInBlock16) {
    const struct {
        bool present;
        DWORD failure;
        DWORD expected;
    } cases[] = {{true, 0, 1}, {false, 0, 0}, {true, kSffErrCheckCondition, 0}};
    for (const auto& c : cases) {
        FakeDrive drive;
        Blocks b;
        if (c.present) b[16] = Bytes(2048, 0), b[16][2047] = 1;
        Serve(drive, b);
        if (c.failure) drive.on[0x28] = [&](SffCommandBlock*, BYTE*, DWORD) { return c.failure; };
        auto ctx = TypedContext(&drive, 5, "CD-R");
        EXPECT_EQ(SffHasVolumeData(ctx.get()), c.expected);
    }
}

TEST(MediumProbes, BlockReaderSpreadsIntoRawSlots) {
    FakeDrive drive;
    Serve(drive, Blocks{{10, Bytes(2048, 0xA1)}, {11, Bytes(2048, 0xB2)}});
    auto ctx = TypedContext(&drive, 5, "CD-R");
    Bytes buf(2 * 2352, 0xEE);
    EXPECT_EQ(SffReadBlocks(ctx.get(), 0, 0, 0, nullptr, 2048), 0u);
    EXPECT_EQ(ctx->command.blockSize, 2048u);
    EXPECT_EQ(SffReadBlocks(ctx.get(), 1, 10, 2, buf.data(), 2352), 0u);
    for (int i = 0; i < 2; ++i) {
        for (int k = 0; k < 16; ++k) EXPECT_EQ(buf[i * 2352 + k], 0);
        EXPECT_EQ(buf[i * 2352 + 16], i ? 0xB2 : 0xA1);
        EXPECT_EQ(buf[i * 2352 + 16 + 2047], i ? 0xB2 : 0xA1);
    }
    EXPECT_EQ(SffReadBlocks(ctx.get(), 1, 10, 1, nullptr, 2048), kSffErrNoMemory);
}

TEST(MediumProbes, FormattedDvdPlusRwWithEmptyBlock16IsAllFree) {
    FakeDrive drive;
    Serve(drive, Blocks{});
    drive.on[0x46] = [](SffCommandBlock*, BYTE* data, DWORD length) {
        return Answer(data, length, Bytes{0, 0, 0, 8, 0, 0, 0x00, 0x1A});
    };
    drive.on[0x51] = [](SffCommandBlock*, BYTE* data, DWORD length) {
        return Answer(data, length, Bytes{0, 32, 0x1E, 1, 1, 1, 1, 0});  // complete disc
    };
    auto ctx = TypedContext(&drive, 152, "DVDRAM GSA-4081B");
    SffMediaInfo3 info{};
    info.requestFlags = 0x02;
    EXPECT_EQ(SffGetDvdMediaInfo(ctx.get(), &info), 0u);
    EXPECT_EQ(info.recordedTrackCount, 0u);
    EXPECT_EQ(info.totalBlocks, 2295104u);
    EXPECT_EQ(info.freeBlocks, 2295104u);
    EXPECT_EQ(info.requestFlags, 0x02);
    EXPECT_EQ(info.discKind, 0u);
}

// Order of the commands of one operation code pair: the page is sent before disc
// information is read, or not at all.
TEST(DvdCapacities, WriteParametersPageBeforeTheDiscInformation) {
    const struct {
        const char* name;
        WORD profile;
        bool freeArea;  // DrvSFFGetFreeAreaDVDmR, else SffGetDvdCapacity
        bool page;
        BYTE writeType;
    } cases[] = {
        {"free area DVD-R", 0x11, true, true, 0x20},
        {"free area DVD+R", 0x1B, true, false, 0},
        {"capacity DVD-R", 0x11, false, true, 0x02},
        {"capacity HD DVD-R", 0x51, false, false, 0},
    };
    for (const auto& c : cases) {
        FakeDrive drive;
        const WORD profile = c.profile;
        drive.on[0x46] = [profile](SffCommandBlock*, BYTE* data, DWORD length) {
            return Answer(data, length, Bytes{0, 0, 0, 8, 0, 0, 0, static_cast<BYTE>(profile)});
        };
        std::vector<Bytes> pages;
        drive.on[0x55] = [&pages](SffCommandBlock* block, BYTE* data, DWORD length) {
            (void)block;
            pages.push_back(Bytes(data, data + length));
            return DWORD{0};
        };
        auto ctx = TypedContext(&drive, 152, "DVDRAM GSA-4081B");
        DWORD out = 0;
        EXPECT_EQ(c.freeArea ? DrvSFFGetFreeAreaDVDmR(ctx.get(), &out) : SffGetDvdCapacity(ctx.get(), &out), 0u);
        ASSERT_EQ(pages.size(), c.page ? 1u : 0u) << c.name;
        if (c.page) {
            EXPECT_EQ(pages[0][8 + 2], c.writeType) << c.name;
            size_t select = 0, info = 0;
            for (size_t i = 0; i < drive.sent.size(); ++i) {
                if (drive.sent[i][0] == 0x55 && !select) select = i + 1;
                if (drive.sent[i][0] == 0x51 && !info) info = i + 1;
            }
            EXPECT_LT(select, info) << c.name;
        }
    }
}

TEST(DvdTrackInfo, DvdPlusRwLengthFromTheUdfVolume) {
    FakeDrive drive;
    Serve(drive, Udf(0, 1000, 258));
    drive.on[0x46] = [](SffCommandBlock*, BYTE* data, DWORD length) {
        return Answer(data, length, Bytes{0, 0, 0, 8, 0, 0, 0, 0x1A});
    };
    drive.on[0x52] = [](SffCommandBlock*, BYTE* data, DWORD length) {
        Bytes t(28, 0);
        t[24] = 0x00, t[25] = 0x23, t[26] = 0x05, t[27] = 0x40;  // 2295104
        return Answer(data, length, t);
    };
    auto ctx = TypedContext(&drive, 152, "DVDRAM GSA-4081B");
    SffTrackInfo3 t{};
    EXPECT_EQ(SffGetDvdTrackInfo(ctx.get(), 1, &t), 0u);
    EXPECT_EQ(t.trackLength, 1001u);
    EXPECT_EQ(t.layoutCode, 9u);
}

}  // namespace
}  // namespace mmctest

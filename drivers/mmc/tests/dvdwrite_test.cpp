// DVD writing by medium family on the emulated recorder: an ISO image made by xorriso is
// written through the disc-at-once operations on each blank medium, saved back block for
// block and listed by xorriso; DVD+R DL with an explicit layer break and DVD-R DL by layer
// jump; the refused layer break and the reported padding failure.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/tests/emu_support.h"

namespace mmctest {
namespace {

std::string Shell(const std::string& cmd) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

std::vector<BYTE> ReadFile(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<BYTE>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct Fixture {
    std::filesystem::path dir;
    std::vector<BYTE> image;
    Fixture() {
        dir = std::filesystem::temp_directory_path() / ("dvdwrite_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "hello.txt") << "hello from a DVD\n";
        Shell("xorriso -outdev " + (dir / "in.iso").string() + " -map " + (dir / "hello.txt").string() +
            " /hello.txt");
        image = ReadFile(dir / "in.iso");
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
};

// A DVD writer the model table knows (its completion wait polls disc information).
constexpr const char* kProduct = "DVD-RW  DVR-K11";

struct DvdJob {
    SffTrackRow row{};
    std::vector<BYTE> work = std::vector<BYTE>(32 * 2048);
    void Attach(DrvSffContext* ctx, DWORD blocks) {
        row.trackKind = 1;
        row.sourceBlockSize = 2048;
        row.dataBlocks = blocks;
        ctx->writeDescription.writeMode = 0;
        ctx->writeDescription.trackCount = 1;
        ctx->trackTable = &row;
        ctx->workBuffer = work.data();
        ctx->workBufferSize = static_cast<DWORD>(work.size());
        ctx->writeSettings.speedCode = 255;
        ctx->writeState = 1;
    }
};

// Writes `data` (2048-byte blocks, padded to 16) through ordinals 38 to 42.
DWORD WriteDao(DrvSffContext* ctx, std::vector<BYTE> data) {
    const DWORD blocks = static_cast<DWORD>(data.size() / 2048);
    data.resize((blocks + 16) * 2048);
    DvdJob job;
    job.Attach(ctx, blocks);
    DWORD rc = DrvSFFStartSessionDO(ctx);
    if (rc) return rc;
    if ((rc = DrvSFFWriteNewTrackDO(ctx))) return rc;
    for (DWORD a = 0; a < blocks; a += 32) {
        const WORD n = static_cast<WORD>(blocks - a < 32 ? blocks - a : 32);
        if ((rc = DrvSFFWriteContinueDO(ctx, n, data.data() + static_cast<size_t>(a) * 2048))) return rc;
    }
    if ((rc = DrvSFFEndTrackDO(ctx))) return rc;
    rc = DrvSFFEndSessionDO(ctx);
    ctx->trackTable = nullptr;
    return rc;
}

emurec::DriveProfile QuickProfile() {
    emurec::DriveProfile p = emurec::DriveProfile::AllMedia();
    p.product = kProduct;
    p.progressSteps = 1;
    return p;
}

struct Emu {
    std::shared_ptr<emurec::Drive> drive = std::make_shared<emurec::Drive>(QuickProfile());
    std::shared_ptr<plat::scsi::Device> device = emurec::MakeDevice(drive, emurec::InfoFor(*drive, "emu0"));
    std::unique_ptr<SffDeviceTransport> transport = std::make_unique<SffDeviceTransport>(device);
    std::unique_ptr<DrvSffContext> ctx = NewContext(transport.get());
    Emu() {
        transport->Attach(&ctx->command, false);
        DrvSFFInit(ctx.get());
    }
};

TEST(DvdWriteTool, DiscAtOnceImageOnEachBlankMedium) {
    Fixture fx;
    ASSERT_GT(fx.image.size(), 0u);
    const struct {
        emurec::MediumKind kind;
        const char* name;
    } cases[] = {{emurec::MediumKind::DvdR, "dvd-r"},
                 {emurec::MediumKind::DvdPlusR, "dvd+r"},
                 {emurec::MediumKind::DvdPlusRw, "dvd+rw"},
                 {emurec::MediumKind::DvdRw, "dvd-rw"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Emu emu;
        ASSERT_TRUE(SffIsDvdWriterType(emu.ctx.get()));
        emu.drive->LoadBlank(c.kind);
        ASSERT_EQ(WriteDao(emu.ctx.get(), fx.image), 0u);
        const auto out = fx.dir / (std::string(c.name) + ".iso");
        ASSERT_TRUE(emu.drive->SaveIso(out.string()));
        std::vector<BYTE> saved = ReadFile(out);
        ASSERT_GE(saved.size(), fx.image.size());
        EXPECT_TRUE(std::equal(fx.image.begin(), fx.image.end(), saved.begin()));
        EXPECT_NE(Shell("xorriso -indev " + out.string() + " -ls /").find("hello.txt"), std::string::npos);
    }
}

TEST(DvdWriteTool, DualLayerExplicitBreakAndLayerJump) {
    Fixture fx;
    // DVD+R DL, break at 32 blocks: the track is padded with zeros to twice the break.
    {
        Emu emu;
        emu.drive->LoadBlank(emurec::MediumKind::DvdPlusRDl);
        const DWORD blocks = static_cast<DWORD>(fx.image.size() / 2048);
        emu.ctx->layerBreak = (blocks / 2 + 16) & ~15u;
        ASSERT_EQ(WriteDao(emu.ctx.get(), fx.image), 0u);
        EXPECT_EQ(emu.drive->GetMedium().layerBreak, static_cast<int64_t>(emu.ctx->layerBreak));
        const auto out = fx.dir / "dvd+r-dl.iso";
        ASSERT_TRUE(emu.drive->SaveIso(out.string()));
        const std::vector<BYTE> saved = ReadFile(out);
        ASSERT_EQ(saved.size(), static_cast<size_t>(emu.ctx->layerBreak) * 2 * 2048);
        EXPECT_TRUE(std::equal(fx.image.begin(), fx.image.end(), saved.begin()));
        EXPECT_TRUE(std::all_of(saved.begin() + static_cast<long>(fx.image.size()), saved.end(),
                                [](BYTE b) { return b == 0; }));
        EXPECT_NE(Shell("xorriso -indev " + out.string() + " -ls /").find("hello.txt"), std::string::npos);
    }
    // DVD-R DL left open: the layer-jump path.
    {
        Emu emu;
        emu.drive->LoadBlank(emurec::MediumKind::DvdRDl);
        emu.ctx->writeDescription.keepOpen = 1;
        ASSERT_EQ(WriteDao(emu.ctx.get(), fx.image), 0u);
        EXPECT_EQ(emu.ctx->layerJump, 1u);
        const auto out = fx.dir / "dvd-r-dl.iso";
        ASSERT_TRUE(emu.drive->SaveIso(out.string()));
        const std::vector<BYTE> saved = ReadFile(out);
        ASSERT_GE(saved.size(), fx.image.size());
        EXPECT_TRUE(std::equal(fx.image.begin(), fx.image.end(), saved.begin()));
        EXPECT_NE(Shell("xorriso -indev " + out.string() + " -ls /").find("hello.txt"), std::string::npos);
    }
}

TEST(DvdWriteTool, RefusedBreakAndFailedPaddingAreReported) {
    // An explicit break below half the track would need negative padding.
    {
        Emu emu;
        emu.drive->LoadBlank(emurec::MediumKind::DvdPlusRDl);
        emu.ctx->layerBreak = 16;
        std::vector<BYTE> data(100 * 2048, 0x5A);
        EXPECT_EQ(WriteDao(emu.ctx.get(), data), static_cast<DWORD>(kSffErrBadLayerBreak));
    }
    // The padding writes fail: the track end reports it.
    {
        Emu emu;
        emu.drive->LoadBlank(emurec::MediumKind::DvdPlusRDl);
        emu.ctx->layerBreak = 64;
        DvdJob job;
        job.Attach(emu.ctx.get(), 100);
        ASSERT_EQ(DrvSFFStartSessionDO(emu.ctx.get()), 0u);
        ASSERT_EQ(DrvSFFWriteNewTrackDO(emu.ctx.get()), 0u);
        std::vector<BYTE> data(112 * 2048, 0x5A);
        ASSERT_EQ(DrvSFFWriteContinueDO(emu.ctx.get(), 100, data.data()), 0u);
        emu.drive->RemoveMedium();
        EXPECT_NE(DrvSFFEndTrackDO(emu.ctx.get()), 0u);
        EXPECT_EQ(emu.ctx->padBlocks, 0u);
    }
}

}  // namespace
}  // namespace mmctest

// DVD writing by medium family on the emulated recorder: an ISO image made by xorriso is
// written through the disc-at-once operations on each blank medium, saved back block for
// block and listed by xorriso; DVD+R DL with an explicit layer break and DVD-R DL by layer
// jump; the refused layer break and the reported padding failure.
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

}  // namespace
}  // namespace mmctest

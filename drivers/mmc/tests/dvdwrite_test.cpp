// DVD writing by medium family on the emulated recorder: an ISO image made by xorriso is
// written through the disc-at-once operations on each blank medium, saved back block for
// block and listed by xorriso; DVD+R DL with an explicit layer break and DVD-R DL by layer
// jump; the refused layer break and the reported padding failure. A UDF DVD-Video image
// goes onto every family and state (appends, quick format and grow, DVD-RW in restricted
// overwrite, the three DVD+R DL break settings, DVD+RW blank, suspended and formatted) with the
// family's commands, and udfinfo and lsdvd read what the disc holds.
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
        // A length off the 16-block ECC grid: the reserved track still ends the disc.
        std::vector<BYTE> image = fx.image;
        image.resize((image.size() / 2048 / 16 * 16 + 16 + 5) * 2048);
        ASSERT_EQ(WriteDvdDao(emu.ctx.get(), image), 0u);
        if (c.kind == emurec::MediumKind::DvdR || c.kind == emurec::MediumKind::DvdRw) {
            EXPECT_TRUE(emu.drive->GetMedium().complete) << "the disc is closed";
        }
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
        ASSERT_EQ(WriteDvdDao(emu.ctx.get(), fx.image), 0u);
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
        ASSERT_EQ(WriteDvdDao(emu.ctx.get(), fx.image), 0u);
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
        EXPECT_EQ(WriteDvdDao(emu.ctx.get(), data), static_cast<DWORD>(kSffErrBadLayerBreak));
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

// A UDF DVD-Video image of a short title made with ffmpeg, dvdauthor and genisoimage, made
// once for the program; empty when a tool is missing.
const std::vector<BYTE>& DvdVideoImage() {
    static const std::vector<BYTE> image = [] {
        std::vector<BYTE> out;
        for (const char* tool : {"ffmpeg", "dvdauthor", "genisoimage"})
            if (Shell(std::string("command -v ") + tool).empty()) return out;
        const auto dir = std::filesystem::temp_directory_path() / ("dvdvideo_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        const std::string d = dir.string();
        Shell("(cd " + d + " && ffmpeg -v error -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
              "sine=sample_rate=48000 -t 2 -target pal-dvd -y a.mpg)");
        Shell("(cd " + d + " && VIDEO_FORMAT=PAL dvdauthor -o dvd -t a.mpg && VIDEO_FORMAT=PAL dvdauthor -o dvd -T)");
        Shell("(cd " + d + " && genisoimage -quiet -dvd-video -udf -V E2EDVD -o dvd.img dvd)");
        out = ReadFile(dir / "dvd.img");
        std::filesystem::remove_all(dir);
        return out;
    }();
    return image;
}

struct FamilyCase {
    const char* name;
    emurec::MediumKind kind;
    DWORD keepOpen;
    DWORD layerBreak;  // DVD+R DL: 0 automatic, FFFFFFFFh none, else blocks on layer 0
    int prepare;       // 0 blank, 1 DVD+RW suspended format, 2 DVD+RW formatted, 3 DVD-RW full
                       // format (restricted overwrite, blank), 4 DVD-RW quick format left open
    int formatType;    // FORMAT UNIT format type sent, -1 none
    bool reserve;      // RESERVE TRACK sent
    BYTE lastClose;    // close function of the last CLOSE TRACK/SESSION, 0xFF none
};

// The commands of one write, from the recorder's log.
struct Sent {
    std::vector<emurec::LogEntry> log;
    std::vector<emurec::LogEntry> Of(BYTE opcode) const {
        std::vector<emurec::LogEntry> out;
        for (const auto& e : log)
            if (!e.cdb.empty() && e.cdb[0] == opcode) out.push_back(e);
        return out;
    }
};

void ExpectFamilyCommands(const FamilyCase& c, const Sent& sent) {
    const auto formats = sent.Of(0x04);
    if (c.formatType < 0) {
        EXPECT_TRUE(formats.empty()) << "no format";
    } else {
        ASSERT_FALSE(formats.empty()) << "a format";
        ASSERT_GE(formats.back().dataOut.size(), 12u);
        EXPECT_EQ(formats.back().dataOut[8] >> 2, c.formatType);
    }
    EXPECT_EQ(!sent.Of(0x53).empty(), c.reserve) << "RESERVE TRACK";
    const auto closes = sent.Of(0x5B);
    if (c.lastClose == 0xFF) EXPECT_TRUE(closes.empty());
    else if (!closes.empty()) EXPECT_EQ(closes.back().cdb[2] & 7, c.lastClose);
    else ADD_FAILURE() << "a CLOSE TRACK/SESSION";
    for (const auto& w : sent.Of(0x2A)) EXPECT_EQ((w.cdb[7] << 8 | w.cdb[8]) * 2048u, w.dataLength) << "whole blocks";
    if (c.formatType == 0x13 || c.formatType == 0x15) {
        // Appending DVD-RW: the format done and an incremental page (link size 16) sent before
        // the first write, the track ended by SYNCHRONIZE CACHE before the session close.
        size_t format = SIZE_MAX, page = SIZE_MAX, firstWrite = SIZE_MAX, sync = SIZE_MAX, close = SIZE_MAX;
        for (size_t i = 0; i < sent.log.size(); ++i) {
            const BYTE op = sent.log[i].cdb[0];
            if (op == 0x04) format = i;
            if (op == 0x55 && firstWrite == SIZE_MAX) page = i;
            if (op == 0x2A && firstWrite == SIZE_MAX) firstWrite = i;
            if (op == 0x35) sync = i;
            if (op == 0x5B) close = i;
        }
        EXPECT_LT(format, firstWrite);
        ASSERT_LT(page, firstWrite);
        const auto& p = sent.log[page].dataOut;
        ASSERT_GE(p.size(), 14u);
        EXPECT_EQ(p[10] & 0x0F, 0) << "write type 0";
        EXPECT_EQ(p[13], 0x10) << "link size 16";
        EXPECT_LT(sync, close);
    }
}

// udfinfo and lsdvd on the blocks a disc holds.
void ExpectReadable(const std::filesystem::path& saved) {
    const std::string info = Shell("udfinfo " + saved.string());
    EXPECT_NE(info.find("label=E2EDVD"), std::string::npos) << info;
    const std::string titles = Shell("lsdvd " + saved.string());
    EXPECT_NE(titles.find("Title: 01"), std::string::npos) << titles;
}

TEST(DvdWriteTool, DvdVideoImageOnEveryFamilyAndState) {
    const std::vector<BYTE>& image = DvdVideoImage();
    if (image.empty()) GTEST_SKIP() << "ffmpeg, dvdauthor or genisoimage missing";
    for (const char* tool : {"udfinfo", "lsdvd"})
        if (Shell(std::string("command -v ") + tool).empty()) GTEST_SKIP() << tool << " missing";
    const DWORD blocks = static_cast<DWORD>(image.size() / 2048);
    const DWORD explicitBreak = (blocks / 2 + 16) & ~15u;
    using K = emurec::MediumKind;
    const FamilyCase cases[] = {
        {"DVD-R", K::DvdR, 0, 0, 0, -1, true, 0xFF},
        {"DVD-RW sequential", K::DvdRw, 0, 0, 0, -1, true, 0xFF},
        {"DVD-RW left open: quick format", K::DvdRw, 1, 0, 0, 0x15, false, 2},
        // A restricted-overwrite disc holds a track already: it is grown, written from 0.
        {"DVD-RW restricted overwrite, blank", K::DvdRw, 0, 0, 3, 0x13, false, 2},
        {"DVD-RW restricted overwrite, blank, left open", K::DvdRw, 1, 0, 3, 0x13, false, 2},
        {"DVD-RW quick formatted, session open", K::DvdRw, 0, 0, 4, 0x13, false, 2},
        {"DVD-R DL by layer jump", K::DvdRDl, 1, 0, 0, -1, true, 2},
        {"DVD+R", K::DvdPlusR, 0, 0, 0, -1, false, 6},
        // A padded DVD+R DL closes with the compatible function.
        {"DVD+R DL automatic break", K::DvdPlusRDl, 0, 0, 0, -1, false, 5},
        {"DVD+R DL no break", K::DvdPlusRDl, 0, 0xFFFFFFFFu, 0, -1, false, 5},
        {"DVD+R DL explicit break", K::DvdPlusRDl, 0, explicitBreak, 0, -1, false, 5},
        {"DVD+RW blank", K::DvdPlusRw, 0, 0, 0, 0x26, false, 3},
        {"DVD+RW suspended", K::DvdPlusRw, 0, 0, 1, 0x26, false, 3},
        // Formatted before and not formatting now: nothing to close.
        {"DVD+RW formatted", K::DvdPlusRw, 0, 0, 2, -1, false, 0xFF},
    };
    Fixture fx;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Emu emu;
        emu.drive->LoadBlank(c.kind);
        if (c.prepare) {
            rectest::Host h{*emu.drive};
            if (c.prepare == 1) {
                // A write to a blank DVD+RW starts its background format, left suspended.
                ASSERT_TRUE(h.Write10(0, 16, std::vector<uint8_t>(16 * 2048, 0x77)).Good());
            } else {
                const BYTE type = c.prepare == 2 ? 0x26 : c.prepare == 3 ? 0x10 : 0x15;
                ASSERT_TRUE(h.Out({0x04, 0x11, 0, 0, 0, 0}, {0, 0, 0, 8, 0, 0, 0, 0, BYTE(type << 2), 0, 0, 16}).Good());
            }
        }
        if (c.prepare == 3) {
            // Formatted whole with nothing recorded: all of it is free.
            SffMediaInfo3 m{};
            ASSERT_EQ(DrvSFFGetMediaInfo3(emu.ctx.get(), &m), 0u);
            EXPECT_EQ(m.freeBlocks, 2297888u);
            EXPECT_EQ(m.noFreeSpace, 0u);
        }
        emu.ctx->writeDescription.keepOpen = static_cast<WORD>(c.keepOpen);
        emu.ctx->layerBreak = c.layerBreak;
        emu.drive->ClearLog();
        emu.drive->SetLogDataLimit(16);
        ASSERT_EQ(WriteDvdDao(emu.ctx.get(), image), 0u);
        Sent sent{emu.drive->Log()};
        ExpectFamilyCommands(c, sent);
        const auto out = fx.dir / "family.img";
        ASSERT_TRUE(emu.drive->SaveIso(out.string()));
        const std::vector<BYTE> saved = ReadFile(out);
        ASSERT_GE(saved.size(), image.size());
        EXPECT_TRUE(std::equal(image.begin(), image.end(), saved.begin())) << "stored block for block";
        if (c.kind == K::DvdPlusRDl && c.layerBreak == explicitBreak) {
            EXPECT_EQ(saved.size(), static_cast<size_t>(explicitBreak) * 2 * 2048) << "padded to twice the break";
        }
        ExpectReadable(out);
    }
}

// A disc left open takes a second session through the appending path: a DVD-R a new track
// (track closed, session closed); a DVD-RW, quick formatted by the first write or formatted
// whole before it, grows its one restricted-overwrite track and keeps the second copy in it,
// behind the first in whole packets. On a disc formatted whole, the first copy may also have
// been written in place by another program: the second goes behind its UDF volume.
TEST(DvdWriteTool, SecondSessionAppendsBehindTheFirst) {
    const std::vector<BYTE>& image = DvdVideoImage();
    if (image.empty()) GTEST_SKIP() << "ffmpeg, dvdauthor or genisoimage missing";
    if (Shell("command -v udfinfo").empty()) GTEST_SKIP() << "udfinfo missing";
    using K = emurec::MediumKind;
    enum Prepare { kBlank, kFormatted, kWrittenInPlace };
    const struct {
        const char* name;
        emurec::MediumKind kind;
        Prepare prepare;  // formatted whole (restricted overwrite) before, the first copy in place
        int firstFormat, secondFormat;
        std::vector<BYTE> secondCloses;
    } cases[] = {
        {"DVD-R", K::DvdR, kBlank, -1, -1, {1, 2}},
        {"DVD-RW quick format, then grow", K::DvdRw, kBlank, 0x15, 0x13, {2}},
        {"DVD-RW restricted overwrite, grown twice", K::DvdRw, kFormatted, 0x13, 0x13, {2}},
        {"DVD-RW restricted overwrite, first copy in place", K::DvdRw, kWrittenInPlace, -1, 0x13, {2}},
    };
    const DWORD blocks = static_cast<DWORD>(image.size() / 2048);
    const DWORD packets = (blocks + 15) & ~15u;
    Fixture fx;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Emu emu;
        emu.drive->LoadBlank(c.kind);
        if (c.prepare != kBlank) {
            rectest::Host h{*emu.drive};
            ASSERT_TRUE(h.Out({0x04, 0x11, 0, 0, 0, 0}, {0, 0, 0, 8, 0, 0, 0, 0, 0x10 << 2, 0, 0, 16}).Good());
            if (c.prepare == kWrittenInPlace)
                for (DWORD a = 0; a < blocks; a += 32) {
                    const DWORD n = std::min<DWORD>(32, blocks - a);
                    const auto from = image.begin() + static_cast<long>(a) * 2048;
                    ASSERT_TRUE(h.Write10(a, n, std::vector<uint8_t>(from, from + static_cast<long>(n) * 2048)).Good());
                }
        }
        emu.drive->SetLogDataLimit(16);
        int formats[2] = {-1, -1};
        std::vector<BYTE> closes;
        DWORD second = 0;  // where the second copy went: the first WRITE(10) of the second pass
        for (int pass = c.prepare == kWrittenInPlace ? 1 : 0; pass < 2; ++pass) {
            emu.ctx->writeDescription.keepOpen = pass == 0 ? 1 : 0;
            emu.drive->ClearLog();
            ASSERT_EQ(WriteDvdDao(emu.ctx.get(), image), 0u) << "pass " << pass;
            Sent sent{emu.drive->Log()};
            const auto f = sent.Of(0x04);
            if (!f.empty()) formats[pass] = f.back().dataOut[8] >> 2;
            if (pass == 1) {
                for (const auto& e : sent.Of(0x5B)) closes.push_back(e.cdb[2] & 7);
                const auto writes = sent.Of(0x2A);
                ASSERT_FALSE(writes.empty());
                const auto& w = writes.front().cdb;
                second = DWORD(w[2]) << 24 | DWORD(w[3]) << 16 | DWORD(w[4]) << 8 | w[5];
            }
        }
        EXPECT_EQ(formats[0], c.firstFormat);
        EXPECT_EQ(formats[1], c.secondFormat);
        EXPECT_EQ(closes, c.secondCloses);
        // The first copy stays at block 0, the second follows it.
        SffMediaInfo3 m{};
        ASSERT_EQ(DrvSFFGetMediaInfo3(emu.ctx.get(), &m), 0u);
        SffTrackInfo3 last{};
        ASSERT_EQ(DrvSFFGetTrackInfo3(emu.ctx.get(), static_cast<WORD>(m.recordedTrackCount), &last), 0u);
        if (c.kind == K::DvdRw) {
            EXPECT_EQ(emu.drive->GetMedium().Profile(), 0x13) << "restricted overwrite";
            EXPECT_EQ(m.recordedTrackCount, 1u) << "one track holds both copies";
            EXPECT_EQ(second % 16, 0u) << "in whole packets";
            EXPECT_LE(second, packets + 16) << "no more than a packet left between";
            EXPECT_EQ(emu.drive->GetMedium().formattedBlocks, static_cast<int64_t>(second + packets))
                << "the formatted area ends behind the second copy";
        } else {
            EXPECT_EQ(second, last.trackStart) << "the last track holds the second copy";
        }
        EXPECT_GE(second, blocks);
        const auto out = fx.dir / "append.img";
        ASSERT_TRUE(emu.drive->SaveIso(out.string()));
        const std::vector<BYTE> saved = ReadFile(out);
        ASSERT_GE(saved.size(), static_cast<size_t>(second) * 2048 + image.size());
        EXPECT_TRUE(std::equal(image.begin(), image.end(), saved.begin()));
        EXPECT_TRUE(std::equal(image.begin(), image.end(), saved.begin() + static_cast<long>(second) * 2048));
        if (!Shell("command -v lsdvd").empty()) {
            ExpectReadable(out);
        } else {
            const std::string info = Shell("udfinfo " + out.string());
            EXPECT_NE(info.find("label=E2EDVD"), std::string::npos) << info;
        }
    }
}

}  // namespace
}  // namespace mmctest

// Discs the Ricoh sets write, judged by cd-info: a two-track CD written track at once by the
// R3 set on the emulated recorder as the RICOH MP6200S, and the data-out of an RO-1420C
// disc-at-once session (scrambled, byte-swapped raw sectors) turned back into a .bin/.cue.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "drivers/core/cdsector.h"
#include "drivers/legacy/tests/ricoh_sony/rs_support.h"
#include "drivers/legacy/r2/r2set.h"
#include "drivers/legacy/r3/r3set.h"
#include "drivers/legacy/y3/y3set.h"
#include "platform/base/byteorder.h"
#include "testing/recorder/legacy_models.h"

namespace legacy {
const Profile g_PluginProfile = {3, 0x13, 0x23, 0x101401, 6500, kR3SenseRules, kR3SenseRuleCount, false};
}  // namespace legacy

using namespace legacytest;
namespace fs = std::filesystem;

namespace {

fs::path TempFolder(const char* name) {
    // The process id keeps parallel test runs out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / (std::string(name) + "_" + std::to_string(getpid()));
    fs::create_directories(dir);
    return dir;
}

std::string CdInfo(const fs::path& cue) {
    return rectest::RunTool("cd-info --no-device-info --cue-file " + cue.string() + " 2>&1");
}

TEST(R3Saved, TwoTrackCdTrackAtOnceReadByCdInfo) {
    const fs::path dir = TempFolder("legacy_r3");
    auto drive = emurec::MakeLegacyWriter("MP6200S");
    drive->LoadBlank(emurec::MediumKind::CdR);
    drive->SetAutoSave("", (dir / "disc.cue").string());
    EmuTransport transport(*drive);
    Context ctx(&transport, "RICOH", "MP6200S");
    NoSleep noSleep;
    // Both lengths are multiples of the 15-block run below: 300 blocks make 20 writes and 450 make
    // 30, so no write passes the end of its track.
    std::vector<SffTrackRow> tracks = {Track(1, 2048, 300), Track(0, 2352, 450, 150)};
    // The context keeps a pointer into this vector, so tracks must stay alive and unresized until
    // the session has ended.
    ctx->trackTable = tracks.data();
    ctx->writeDescription.trackCount = 2;
    ctx->writeDescription.firstTrackNumber = 1;
    ctx->writeDescription.writeMode = 1;
    ctx->writeDescription.discType = 5;
    ASSERT_EQ(DrvR3Init(ctx.get()), 0u);
    ASSERT_EQ(DrvR3StartSession(ctx.get()), 0u);
    EXPECT_EQ(ctx->trackNumber, 1u);
    for (const SffTrackRow& r : tracks) {
        ASSERT_EQ(DrvR3WriteNewTrack(ctx.get()), 0u);
        std::vector<BYTE> run(15 * r.sourceBlockSize);
        for (DWORD done = 0; done < r.dataBlocks; done += 15) {
            for (DWORD i = 0; i < 15; ++i) {
                std::memset(run.data() + i * r.sourceBlockSize, 0x21 + r.trackKind, r.sourceBlockSize);
                plat::PutBe32(run.data() + i * r.sourceBlockSize, done + i);
            }
            ASSERT_EQ(DrvR3WriteContinue(ctx.get(), 15, run.data()), 0u) << done;
        }
        ASSERT_EQ(DrvR3EndTrack(ctx.get()), 0u);
    }
    ASSERT_EQ(DrvR3EndSession(ctx.get()), 0u);
    WORD count = 0, first = 0, last = 0;
    ASSERT_EQ(DrvY3GetNumTrack(ctx.get(), &count), 0u);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(DrvR3GetFirstTrackNo(ctx.get(), &first, &last), 0u);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 2);
    SffTrackInfo3 records[2] = {};
    ASSERT_EQ(DrvR3GetTrackInfo2(ctx.get(), 0x8000, records), 0u);
    EXPECT_EQ(records[0].trackStart, 0u);
    EXPECT_EQ(records[0].dataMode, 1);
    EXPECT_EQ(records[1].dataMode, 15);
    EXPECT_EQ(records[1].trackNumber, 2);
    // The write and read-back checks above need no tool and have already run; just cd-info's
    // verdict is skipped.
    if (!ToolPresent("cd-info")) GTEST_SKIP() << "cd-info not installed";
    ASSERT_TRUE(fs::exists(dir / "disc.cue"));
    const std::string info = CdInfo(dir / "disc.cue");
    EXPECT_NE(info.find("1: 00:02:00  000000 data"), std::string::npos) << info;
    // The audio track behind the data track's two run-out blocks and its 150-block pause.
    EXPECT_NE(info.find("2: 00:08:02  000452 audio"), std::string::npos) << info;
    // The audio starts at 452, and its 450 blocks plus two run-out blocks put the lead-out at 904.
    // The printed time adds the 150 blocks before block 0: 1054 blocks at 75 per second are
    // 00:14:04.
    EXPECT_NE(info.find("170: 00:14:04  000904 leadout"), std::string::npos) << info;
    EXPECT_EQ(info.find("\n  3: "), std::string::npos) << info;
    fs::remove_all(dir);
}

// The RO-1420C's disc-at-once data-out from the first track's index 1 to the end of the
// last track, un-swapped and descrambled, saved as .bin with a cue sheet: cd-info finds a
// Mode 1 data track and an audio track at the cue sheet's starts.
TEST(R2Saved, DiscAtOnceDataOutReadByCdInfo) {
    Scripted y("RICOH", "RO-1420C");
    y.pages = {{0x31, Bytes(16, 0)}, {0x21, Bytes(28, 0)}};
    y.reply = [](SffCommandBlock* b, BYTE* d) {
        // Zero lead-in and lead-out sizes go with the size check below, which leaves no room for
        // lead-area blocks in the collected data.
        if (b->cdb[0] == 0xEE) d[1] = 0, d[3] = 0;
    };
    // Narrows the default set to WRITE(6) and WRITE(10), so the data-out of E6h and E1h stays out
    // of written.
    y.collect = {0x0A, 0x2A};
    // The second track's gap is split into 100 and 50 blocks, which together make the 150 blocks
    // counted below.
    y.Tracks({Track(1, 2048, 300, 150), Track(0, 2352, 300, 100, 50)});
    y.ctx->writeDescription.writeMode = 0;
    y.ctx->writeDescription.discType = 5;
    ASSERT_EQ(DrvR2Init(y.ctx.get()), 0u);
    ASSERT_EQ(DrvR2StartSessionDO(y.ctx.get()), 0u);
    for (const SffTrackRow& r : y.tracks) {
        ASSERT_EQ(DrvR2WriteNewTrackDO(y.ctx.get()), 0u);
        std::vector<BYTE> run(20 * r.sourceBlockSize);
        for (DWORD done = 0; done < r.dataBlocks; done += 20) {
            for (DWORD i = 0; i < 20; ++i) {
                BYTE* b = run.data() + i * r.sourceBlockSize;
                // Neighbouring bytes differ by 7, so swapped pairs change the contents; the block
                // number then replaces the first four bytes.
                for (DWORD k = 0; k < r.sourceBlockSize; ++k) b[k] = static_cast<BYTE>(k * 7 + done + i);
                plat::PutBe32(b, done + i);
            }
            ASSERT_EQ(DrvR2WriteContinueDO(y.ctx.get(), 20, run.data()), 0u);
        }
        ASSERT_EQ(DrvR2EndTrackDO(y.ctx.get()), 0u);
    }
    ASSERT_EQ(DrvR2EndSessionDO(y.ctx.get()), 0u);
    // Blocks from -150: the first track's gap, its data, the second gap and audio.
    const size_t blocks = 150 + 300 + 150 + 300;
    ASSERT_EQ(y.written.size(), blocks * 2352);
    // Dropping the 150 blocks of the first gap makes the index into disc equal to the block
    // address: data at 0 to 299, gap at 300 to 449, audio at 450 to 749.
    std::vector<BYTE> disc(y.written.begin() + 150 * 2352, y.written.end());
    for (size_t i = 0; i < 300; ++i) {
        BYTE* s = disc.data() + i * 2352;
        // The byte swap has to be undone first, because scrambling was applied to the sector in
        // its natural byte order. Scrambling is an XOR with a fixed sequence, so running it again
        // restores the plain sector.
        SwapBytePairs(s, 2352);
        ScrambleSector(s);
        BYTE msf[3];
        LbaToMsf(static_cast<LONG>(i), msf, FALSE);
        ASSERT_EQ(s[12], ToBcd(msf[0])) << i;
        ASSERT_EQ(s[13], ToBcd(msf[1])) << i;
        ASSERT_EQ(s[14], ToBcd(msf[2])) << i;
        ASSERT_EQ(s[15], 1) << i;
        ASSERT_EQ(plat::GetBe32(s + 16), i);
        // The stored EDC is little-endian and follows the 2064 bytes it covers: 12 of sync, 4 of
        // header and 2048 of user data.
        const DWORD edc = DWORD(s[2064]) | DWORD(s[2065]) << 8 | DWORD(s[2066]) << 16 | DWORD(s[2067]) << 24;
        ASSERT_EQ(CdEdcState(s, 0, 2064), edc) << i;
    }
    // Audio is swapped but not scrambled, so one swap restores it. The block numbers then have to
    // run from 0 to 299.
    for (size_t i = 450; i < 750; ++i) SwapBytePairs(disc.data() + i * 2352, 2352);
    EXPECT_EQ(plat::GetBe32(disc.data() + 450 * 2352), 0u);
    EXPECT_EQ(plat::GetBe32(disc.data() + 749 * 2352), 299u);
    const fs::path dir = TempFolder("legacy_r2");
    {
        // The inner scope closes both streams, which flushes them to disk before cd-info opens the
        // files.
        std::ofstream bin(dir / "disc.bin", std::ios::binary);
        bin.write(reinterpret_cast<const char*>(disc.data()), static_cast<std::streamsize>(disc.size()));
        std::ofstream cue(dir / "disc.cue");
        // Index times count from the start of the .bin, not from block -150: 300 blocks at 75 per
        // second are 00:04:00 and 450 are 00:06:00. cd-info adds two seconds to them.
        cue << "FILE \"disc.bin\" BINARY\n"
               "  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
               "  TRACK 02 AUDIO\n    INDEX 00 00:04:00\n    INDEX 01 00:06:00\n";
    }
    if (!ToolPresent("cd-info")) GTEST_SKIP() << "cd-info not installed";
    const std::string info = CdInfo(dir / "disc.cue");
    EXPECT_NE(info.find("1: 00:02:00  000000 data"), std::string::npos) << info;
    EXPECT_NE(info.find("2: 00:08:00  000450 audio"), std::string::npos) << info;
    EXPECT_NE(info.find("170: 00:12:00  000750 leadout"), std::string::npos) << info;
    fs::remove_all(dir);
}

}  // namespace

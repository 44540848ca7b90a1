// The Y3 command set on the emulated recorder as the CDR400: a two-track CD written track
// at once, an audio CD with catalogue number and ISRCs written disc at once and judged by
// cd-info from the saved .bin/.cue, the information operations on the written discs, and
// the repair of a disc left with an open track.
#include <filesystem>
#include <fstream>
#include <regex>

#include "drivers/legacy/tests/legacy_support.h"
#include "testing/recorder/legacy_models.h"

using namespace legacytest;
namespace fs = std::filesystem;

namespace legacy {
const Profile g_PluginProfile = {11, 27, 35, 0x101600, 6300, kY3SenseRules, kY3SenseRuleCount};
}

namespace {

struct Writer {
    explicit Writer(const char* product = "CDR400") : drive(emurec::MakeLegacyWriter(product)), transport(*drive),
                                                     ctx(&transport, "YAMAHA", product) {
        drive->LoadBlank(emurec::MediumKind::CdR);
    }
    SffTrackRow& AddTrack(BYTE kind, WORD blockSize, DWORD blocks, DWORD pregap = 0) {
        SffTrackRow r = {};
        r.trackKind = kind;
        r.sourceBlockSize = blockSize;
        r.dataBlocks = blocks;
        r.pregap = pregap;
        tracks.push_back(r);
        return tracks.back();
    }
    void Describe(DWORD writeMode, DWORD discType) {
        ctx->writeDescription.writeMode = writeMode;
        ctx->writeDescription.discType = discType;
        ctx->writeDescription.trackCount = static_cast<SHORT>(tracks.size());
        ctx->writeDescription.firstTrackNumber = 1;
        ctx->trackTable = tracks.data();
    }
    // Writes every track with blocks whose first bytes name the track and the block.
    void WriteTracks(bool dao) {
        for (size_t t = 0; t < tracks.size(); ++t) {
            const SffTrackRow& r = tracks[t];
            ASSERT_EQ(dao ? DrvY3WriteNewTrackDO(ctx.get()) : DrvY3WriteNewTrack(ctx.get()), 0u) << t;
            std::vector<BYTE> run(16 * r.sourceBlockSize);
            for (DWORD done = 0; done < r.dataBlocks;) {
                const WORD n = static_cast<WORD>(std::min<DWORD>(16, r.dataBlocks - done));
                for (WORD i = 0; i < n; ++i) {
                    BYTE* b = run.data() + i * r.sourceBlockSize;
                    std::memset(b, 0x11 * (t + 1), r.sourceBlockSize);
                    legacy::Put32(b, done + i);
                }
                ASSERT_EQ(dao ? DrvY3WriteContinueDO(ctx.get(), n, run.data())
                              : DrvY3WriteContinue(ctx.get(), n, run.data()),
                          0u);
                done += n;
            }
            ASSERT_EQ(dao ? DrvY3EndTrackDO(ctx.get()) : DrvY3EndTrack(ctx.get()), 0u) << t;
        }
    }
    std::unique_ptr<emurec::Drive> drive;
    EmuTransport transport;
    Context ctx;
    std::vector<SffTrackRow> tracks;
    NoSleep noSleep;
};

std::string TempDir(const char* name) {
    const fs::path dir = fs::temp_directory_path() / (std::string("legacy_") + name + "_" + std::to_string(getpid()));
    fs::create_directories(dir);
    return dir.string();
}

// Each Yamaha model writes and reads through the same Y3 operations.
class Y3Models : public ::testing::TestWithParam<const char*> {};

TEST_P(Y3Models, TwoTrackCdTrackAtOnce) {
    Writer w(GetParam());
    w.AddTrack(1, 2048, 300);
    w.AddTrack(0, 2352, 450, 150);
    w.Describe(1, 0);
    ASSERT_EQ(DrvY3Init(w.ctx.get()), 0u);
    ASSERT_EQ(DrvY3StartSession(w.ctx.get()), 0u);
    EXPECT_EQ(w.ctx->trackNumber, 1u);
    w.WriteTracks(false);
    ASSERT_EQ(DrvY3EndSession(w.ctx.get()), 0u);
    EXPECT_EQ(w.ctx->writeState, legacy::kStateSessionEnded);
    EXPECT_EQ(NoSleep::sleeps, std::vector<DWORD>{10000});

    WORD tracks = 0, sessions = 0, first = 0, last = 0;
    ASSERT_EQ(DrvY3GetNumTrack(w.ctx.get(), &tracks), 0u);
    ASSERT_EQ(DrvY3GetNumSession(w.ctx.get(), &sessions), 0u);
    ASSERT_EQ(DrvY3GetFirstTrackNo(w.ctx.get(), &first, &last), 0u);
    EXPECT_EQ(tracks, 2);
    EXPECT_EQ(sessions, 1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 2);
    DWORD free = 1;
    ASSERT_EQ(DrvY3GetFreeArea(w.ctx.get(), &free), 0u);
    EXPECT_EQ(free, 0u);

    // The data track reads back block for block; its real length is what was written.
    ASSERT_EQ(DrvY3SetIOBlockSize(w.ctx.get(), 2048), 0u);
    std::vector<BYTE> block(2048);
    ASSERT_EQ(DrvY3Read(w.ctx.get(), 299, 1, block.data()), 0u);
    EXPECT_EQ(legacy::Get32(block.data()), 299u);
    EXPECT_EQ(block[100], 0x11);
    DWORD length = 0;
    ASSERT_EQ(DrvY3GetRealTrackLength(w.ctx.get(), 1, 1, 0, 299, &length), 0u);
    EXPECT_EQ(length, 300u);
    // The audio track's blocks come back by the vendor CD-DA read.
    const auto& media = w.drive->GetMedium();
    ASSERT_EQ(media.tracks.size(), 2u);
    const DWORD audioStart = static_cast<DWORD>(media.tracks[1].start);
    std::vector<BYTE> audio(2352);
    ASSERT_EQ(DrvY3ReadCDDA(w.ctx.get(), 0, audioStart + 5, 1, audio.data()), 0u);
    EXPECT_EQ(legacy::Get32(audio.data()), 5u);
    EXPECT_EQ(audio[2000], 0x22);
    ASSERT_EQ(DrvY3ReadCDDA(w.ctx.get(), 2, audioStart, 1, audio.data()), 0u);
    EXPECT_EQ(w.drive->BlockLength(), 2048u);
}

TEST_P(Y3Models, AudioCdDiscAtOnceWithCatalogueAndIsrc) {
    Writer w(GetParam());
    std::memcpy(w.AddTrack(0, 2352, 600, 150).isrc, "JPYAM9600001", 12);
    w.AddTrack(0, 2352, 450, 75);
    std::memcpy(w.AddTrack(0, 2352, 300).isrc, "JPYAM9600003", 12);
    w.Describe(0, 0);
    std::memcpy(w.ctx->writeDescription.catalogNumber, "4901234567894", 13);
    const std::string dir = TempDir(GetParam());
    w.drive->SetAutoSave("", dir + "/disc.cue");
    ASSERT_EQ(DrvY3Init(w.ctx.get()), 0u);
    ASSERT_EQ(DrvY3StartSessionDO(w.ctx.get()), 0u);
    EXPECT_EQ(w.ctx->nextWriteAddress, -150);
    w.WriteTracks(true);
    ASSERT_EQ(DrvY3EndSessionDO(w.ctx.get()), 0u);

    const auto& media = w.drive->GetMedium();
    ASSERT_EQ(media.tracks.size(), 3u);
    EXPECT_EQ(media.tracks[0].start, 0);
    EXPECT_EQ(media.tracks[1].start, 675);
    EXPECT_EQ(media.tracks[2].start, 1125);
    if (!ToolPresent("cd-info")) GTEST_SKIP() << "cd-info not installed";
    ASSERT_TRUE(fs::exists(dir + "/disc.cue"));
    const std::string info = rectest::RunTool("cd-info --no-device-info --cue-file " + dir + "/disc.cue 2>&1");
    EXPECT_NE(info.find("1: 00:02:00  000000 audio"), std::string::npos) << info;
    EXPECT_NE(info.find("2: 00:11:00  000675 audio"), std::string::npos) << info;
    EXPECT_NE(info.find("3: 00:17:00  001125 audio"), std::string::npos) << info;
    EXPECT_NE(info.find("170: 00:21:00  001425 leadout"), std::string::npos) << info;
    EXPECT_NE(info.find("4901234567894"), std::string::npos) << info;
    // cd-info does not list ISRCs: the cue sheet it read carries them per track.
    std::ifstream in(dir + "/disc.cue");
    const std::string cue((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(std::regex_search(cue, std::regex("TRACK 01 AUDIO\n(    [^T].*\n)*    ISRC JPYAM9600001"))) << cue;
    EXPECT_TRUE(std::regex_search(cue, std::regex("TRACK 03 AUDIO\n(    [^T].*\n)*    ISRC JPYAM9600003"))) << cue;
    EXPECT_FALSE(std::regex_search(cue, std::regex("TRACK 02 AUDIO\n(    [^T].*\n)*    ISRC"))) << cue;
    fs::remove_all(dir);
}

// A write abandoned before the session was closed leaves an open track; the repair closes
// the track and the session.
TEST_P(Y3Models, MediaRepairClosesAnOpenTrackAndSession) {
    Writer w(GetParam());
    w.AddTrack(1, 2048, 200);
    w.Describe(1, 0);
    ASSERT_EQ(DrvY3Init(w.ctx.get()), 0u);
    ASSERT_EQ(DrvY3StartSession(w.ctx.get()), 0u);
    ASSERT_EQ(DrvY3WriteNewTrack(w.ctx.get()), 0u);
    std::vector<BYTE> run(16 * 2048, 0x5A);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(DrvY3WriteContinue(w.ctx.get(), 16, run.data()), 0u);
    DWORD flags = 0;
    ASSERT_EQ(DrvY3MediaCheck(w.ctx.get(), &flags), 0u);
    EXPECT_EQ(flags, 2u);  // the session is incomplete; the track is not damaged
    w.drive->ClearLog();
    ASSERT_EQ(DrvY3MediaRepair(w.ctx.get()), 0u);
    bool closedSession = false;
    for (const auto& e : w.drive->Log()) closedSession |= e.cdb[0] == 0x5B && e.cdb[2] == 2 && e.status == 0;
    EXPECT_TRUE(closedSession);
    // Closed under the repair page's multisession bits: a complete session on a disc that
    // still takes another, nothing left to repair.
    ASSERT_EQ(DrvY3MediaCheck(w.ctx.get(), &flags), 0u);
    EXPECT_EQ(flags, 0u);
    WORD sessions = 0;
    ASSERT_EQ(DrvY3GetNumSession(w.ctx.get(), &sessions), 0u);
    EXPECT_EQ(sessions, 1);
    WORD tracks = 0;
    ASSERT_EQ(DrvY3GetNumTrack(w.ctx.get(), &tracks), 0u);
    EXPECT_EQ(tracks, 1);
}

INSTANTIATE_TEST_SUITE_P(Yamaha, Y3Models, ::testing::Values("CDR400", "CRW4260", "CDR200"));

}  // namespace

// The Y3 command set on the emulated recorder as the CDR400: a two-track CD written track
// at once, an audio CD with catalogue number and ISRCs written disc at once and judged by
// cd-info from the saved .bin/.cue, the information operations on the written discs, and
// the repair of a disc left with an open track.
#include <filesystem>
#include <fstream>
#include <regex>

#include "drivers/legacy/tests/y3_writer.h"
#include "platform/base/byteorder.h"

using namespace legacytest;
namespace fs = std::filesystem;

namespace legacy {
const Profile g_PluginProfile = {11, 27, 35, 0x101600, 6300, kY3SenseRules, kY3SenseRuleCount, false};
}

namespace {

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
    // The third medium record marks the optional item, the catalogue read and the record as
    // done, also on a disc that carries no catalogue number.
    SffMediaInfo3 info3 = {};
    ASSERT_EQ(DrvY3GetMediaInfo3(w.ctx.get(), &info3), 0u);
    EXPECT_EQ(info3.mediaCatalogNumber[0], 0);
    EXPECT_EQ(info3.resultFlags & 0x07, 0x07);

    // The data track reads back block for block; its real length is what was written.
    ASSERT_EQ(DrvY3SetIOBlockSize(w.ctx.get(), 2048), 0u);
    std::vector<BYTE> block(2048);
    ASSERT_EQ(DrvY3Read(w.ctx.get(), 299, 1, block.data()), 0u);
    EXPECT_EQ(plat::GetBe32(block.data()), 299u);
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
    EXPECT_EQ(plat::GetBe32(audio.data()), 5u);
    EXPECT_EQ(audio[2000], 0x22);
    ASSERT_EQ(DrvY3ReadCDDA(w.ctx.get(), 2, audioStart, 1, audio.data()), 0u);
    EXPECT_EQ(w.drive->BlockLength(), 2048u);
}

TEST_P(Y3Models, AudioCdDiscAtOnceWithCatalogueAndIsrc) {
    Writer w(GetParam());
    WriteAudioDisc(w);
    const auto& media = w.drive->GetMedium();
    ASSERT_EQ(media.tracks.size(), 3u);
    EXPECT_EQ(media.tracks[0].start, 0);
    EXPECT_EQ(media.tracks[1].start, 675);
    EXPECT_EQ(media.tracks[2].start, 1125);

    // The information operations read back what the cue sheet asked for.
    SffMediaInfo mediaInfo = {};
    ASSERT_EQ(DrvY3GetMediaInfo(w.ctx.get(), &mediaInfo), 0u);
    EXPECT_EQ(mediaInfo.status, 1u);
    EXPECT_EQ(std::string(mediaInfo.mediaCatalogNumber, 13), "4901234567894");
    const char* isrcs[] = {"JPYAM9600001", "", "JPYAM9600003"};
    const DWORD starts[] = {0, 675, 1125}, lengths[] = {600, 450, 300};
    for (WORD t = 1; t <= 3; ++t) {
        SffTrackInfo track = {};
        ASSERT_EQ(DrvY3GetTrackInfo(w.ctx.get(), t, &track), 0u) << t;
        EXPECT_EQ(track.trackStart, starts[t - 1]) << t;
        EXPECT_EQ(track.trackLength, lengths[t - 1]) << t;
        EXPECT_EQ(track.trackKind, 0) << t;
        EXPECT_EQ(std::string(track.isrc, strnlen(track.isrc, 12)), isrcs[t - 1]) << t;
        SffTrackInfo3 track3 = {};
        track3.requestFlags = kSffTrackNoIsrc;
        ASSERT_EQ(DrvY3GetTrackInfo3(w.ctx.get(), t, &track3), 0u) << t;
        EXPECT_EQ(track3.trackStart, starts[t - 1]) << t;
        EXPECT_EQ(track3.dataMode, 15) << t;
        EXPECT_EQ(track3.isrc[0], 0) << t;
    }
    SffMediaInfo3 info3 = {};
    ASSERT_EQ(DrvY3GetMediaInfo3(w.ctx.get(), &info3), 0u);
    EXPECT_EQ(info3.sessionCount, 1);
    EXPECT_EQ(info3.recordedTrackCount, 3);
    EXPECT_EQ(info3.resultFlags & 0x06, 0x06);
    DWORD length = 0;
    ASSERT_EQ(DrvY3GetRealTrackLength(w.ctx.get(), 2, 15, 675, 1124, &length), 0u);
    EXPECT_EQ(length, 450u);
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

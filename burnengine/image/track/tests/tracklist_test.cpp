/*
 * Checks the layout, session, ordering and settings rules of CTrackList, mostly with fake tracks
 * of a chosen block count, so that expected addresses can be worked out by hand. A test fills a
 * list, sets write mode, gaps or sessions, and then reads the computed positions back through the
 * small helpers below. Track positions count from 1, and inserting at 0 appends. Lengths are in
 * blocks, and addresses have the first 150-block pre-gap taken off, so the first track starts at
 * 0. An accepted track passes to the list, while a refused one stays with the test, which holds it
 * in a unique_ptr or inserts it again. The last tests go through AddTrack with file paths instead
 * of fakes.
 */
#include <gtest/gtest.h>

#include <memory>

#include "burnengine/image/track/soundengine.h"
#include "burnengine/image/track/tracklist.h"
#include "burnengine/image/track/tests/track_fixtures.h"

using tracktest::FakeTrack;

namespace {

// Both helpers return a bare new object that is meant to go straight into a list; a test that
// expects a refusal has to keep hold of it.
FakeTrack* Audio(DWORD blocks) { return new FakeTrack(TRACK_KIND_WAVE, blocks); }
FakeTrack* Data(DWORD blocks) { return new FakeTrack(TRACK_KIND_DATA, blocks, kModeData1, 1); }

// The figures of one track: its start address, its total length with gaps and run-out, and the
// post-gap in effect, which can be larger than the one set.
struct Layout {
    int start, total, postGap;
};

// Expects success from the three getters, so it suits only lists whose layout can be computed. The
// checks are not fatal, and the zeroed struct gives defined values after a failure.
Layout TrackLayout(CTrackList& list, int i) {
    Layout l{};
    EXPECT_EQ(list.GetTrackStart(i, &l.start), 0);
    EXPECT_EQ(list.GetTrackTotalLength(i, &l.total), 0);
    EXPECT_EQ(list.GetEffectivePostGap(i, &l.postGap), 0);
    return l;
}

// These three drop the return code and start from 0. A test that expects a layout error has to
// call the getter itself, as the fixed-start test does.
int Total(CTrackList& list) { int v = 0; list.GetTotalBlocks(&v); return v; }
int DataBlocks(CTrackList& list) { int v = 0; list.GetDataBlocks(&v); return v; }
int LeadOut(CTrackList& list) { int v = 0; list.GetLeadOutAddress(&v); return v; }

}  // namespace

TEST(TrackList, EmptyListLayout) {
    CTrackList list;
    EXPECT_EQ(list.GetLogicalType(), 1);
    EXPECT_EQ(list.GetPhysicalType(), 0);
    EXPECT_EQ(Total(list), 0);
    EXPECT_EQ(DataBlocks(list), 0);
    // With no blocks at all, only the 150 taken off for the first pre-gap remains: 0 - 150.
    EXPECT_EQ(LeadOut(list), -150);
    EXPECT_EQ(list.GetTrackCount(), 0);
    EXPECT_EQ(list.GetSessionCount(), 0);
    EXPECT_EQ(list.GetWriteMode(), 1);
}

TEST(TrackList, OneAudioTrackDiscAtOnceAndTrackAtOnce) {
    struct Case { int trackAtOnce, audioRunOut, total, discBlocks, leadOut; };
    const Case cases[] = {
        {0, 1, 1150, 1000, 1000},  // disc at once: no run-out
        {1, 1, 1152, 1002, 1002},  // track at once with run-out for audio (the default)
        {1, 0, 1150, 1000, 1000},  // track at once, recorder needs no run-out after audio
    };
    // Second case: 150 pre-gap + 1000 + 2 run-out = 1152 for the track, and 1152 - 150 = 1002 for
    // the disc. The run-out does not count as data, so the data blocks stay at 1000 throughout.
    for (const Case& c : cases) {
        CTrackList list;
        ASSERT_EQ(list.InsertTrack(0, Audio(1000)), 0);
        list.SetWriteMode(c.trackAtOnce);
        list.SetAudioRunOut(c.audioRunOut);
        Layout l = TrackLayout(list, 1);
        EXPECT_EQ(l.start, 0);
        EXPECT_EQ(l.total, c.total);
        EXPECT_EQ(Total(list), c.discBlocks);
        EXPECT_EQ(DataBlocks(list), 1000);
        EXPECT_EQ(LeadOut(list), c.leadOut);
        EXPECT_EQ(list.GetLogicalType(), 3);
        EXPECT_EQ(list.GetPhysicalType(), 1);
    }
}

TEST(TrackList, AudioDiscLayoutWithGaps) {
    CTrackList list;
    list.SetWriteMode(0);
    ASSERT_EQ(list.InsertTrack(0, Audio(1000)), 0);
    ASSERT_EQ(list.InsertTrack(0, Audio(200)), 0);   // shorter than 4 s: padded by post-gap
    ASSERT_EQ(list.InsertTrack(0, Audio(2000)), 0);
    ASSERT_EQ(list.SetPreGap(2, 0), 0);
    // A post-gap of 0 is accepted here, yet the one in effect is still 100: 4 s are 300 blocks and
    // the track has 200.
    ASSERT_EQ(list.SetPostGap(2, 0), 0);
    ASSERT_EQ(list.SetExtraPreGap(3, 75), 0);
    ASSERT_EQ(list.SetPreGap(3, 225), 0);
    ASSERT_EQ(list.SetPostGap(3, 150), 0);

    Layout t1 = TrackLayout(list, 1), t2 = TrackLayout(list, 2), t3 = TrackLayout(list, 3);
    EXPECT_EQ(t1.start, 0);
    EXPECT_EQ(t1.total, 1150);
    EXPECT_EQ(t2.start, 1000);
    EXPECT_EQ(t2.postGap, 100);
    EXPECT_EQ(t2.total, 300);
    EXPECT_EQ(t3.start, 1000 + 300 + 75 + 225);
    EXPECT_EQ(t3.total, 75 + 225 + 2000 + 150);
    EXPECT_EQ(LeadOut(list), 1600 + 2000 + 150);
    // Both ways of reaching the end agree: 1150 + 300 + 2450 - 150 = 3750, the same as the
    // lead-out address.
    EXPECT_EQ(Total(list), 1150 + 300 + 2450 - 150);
    // Post-gaps count as data and pre-gaps do not: track 3 adds 2000 + 150 and leaves out its 75 +
    // 225.
    EXPECT_EQ(DataBlocks(list), 1000 + 300 + 2150);
    int address = 0;
    EXPECT_EQ(list.GetTrackDataAddress(1, &address), 0);
    EXPECT_EQ(address, 0);
    EXPECT_EQ(list.GetTrackDataAddress(3, &address), 0);
    EXPECT_EQ(address, 1150 + 300 + 75 + 225 - 150);

    // Written track at once every track gets the standard 150-block pre-gap back.
    list.SetWriteMode(1);
    list.SetAudioRunOut(0);
    // Track 2 now takes 150 + 200 + 100 = 450, and track 3 has a pre-gap of 150 instead of 300.
    // That gives 1150 + 450 + 150 - 150 = 1600, the same address as in disc at once by a different
    // sum.
    EXPECT_EQ(TrackLayout(list, 3).start, 1150 + 300 + 150);
}

TEST(TrackList, FirstPreGapIsAtLeastTwoSeconds) {
    CTrackList list;
    list.SetWriteMode(0);
    list.InsertTrack(0, Audio(1000));
    // The 10 is raised, and GetPreGap reports the raised value, so the start stays at 0.
    list.SetPreGap(1, 10);
    int pre = 0;
    EXPECT_EQ(TrackLayout(list, 1).start, 0);
    list.GetPreGap(1, &pre);
    EXPECT_EQ(pre, 150);
}

TEST(TrackList, SessionsMoveTheNextSessionOut) {
    CTrackList list;
    list.SetWriteMode(0);
    for (int i = 0; i < 3; ++i) list.InsertTrack(0, Audio(1000));
    // The session comes first and the track second in SetTrackSession. Sessions are opened in
    // rising order because a number may not be skipped.
    ASSERT_EQ(list.SetTrackSession(2, 2), 0);
    ASSERT_EQ(list.SetTrackSession(3, 3), 0);
    EXPECT_EQ(list.GetSessionCount(), 3);
    // Later sessions have a write mode of their own; with disc at once in them too, no run-out
    // blocks enter the sums below.
    for (int s = 2; s <= 3; ++s) list.SetSessionWriteMode(s, 0);

    // The step after the first session is 11250 blocks, after the second 6750. Track 2 starts at
    // 1000 + 11250 + 150 = 12400, track 3 at 12400 + 1000 + 6750 + 150 = 20300.
    EXPECT_EQ(TrackLayout(list, 2).start, 1000 + 11250 + 150);
    EXPECT_EQ(TrackLayout(list, 3).start, 1000 + 11250 + 1150 + 6750 + 150);
    EXPECT_EQ(LeadOut(list), 1000 + 11250 + 1150 + 6750 + 1150);
    EXPECT_EQ(Total(list), 3 * 1150 + 11250 + 6750 - 150);
    int first = 0, last = 0;
    EXPECT_EQ(list.GetSessionTracks(2, &first, &last), 0);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 2);
    EXPECT_EQ(list.GetSessionTracks(4, &first, &last), TRACKLIST_ERR_SESSION);
    // The getter has no separate error code: 99 is its answer for a session that does not exist,
    // while the setter returns an error.
    EXPECT_EQ(list.GetSessionWriteMode(4), 99);
    EXPECT_EQ(list.SetSessionWriteMode(4, 0), TRACKLIST_ERR_SESSION);

    // An empty list has no session yet, not even the first.
    CTrackList empty;
    EXPECT_EQ(empty.GetSessionWriteMode(1), 99);
    EXPECT_EQ(empty.SetSessionWriteMode(1, 0), TRACKLIST_ERR_SESSION);
    EXPECT_EQ(empty.GetWriteMode(), 1);
}

TEST(TrackList, SessionRules) {
    CTrackList list;
    for (int i = 0; i < 3; ++i) list.InsertTrack(0, Audio(1000));
    EXPECT_EQ(list.SetTrackSession(2, 1), TRACKLIST_ERR_SESSION);  // track 1 stays in session 1
    EXPECT_EQ(list.SetTrackSession(3, 2), TRACKLIST_ERR_SESSION);  // skips session 2
    EXPECT_EQ(list.SetTrackSession(0, 2), TRACKLIST_ERR_SESSION);
    // Session 2 would be valid here; it is track 4 that does not exist, hence the range error
    // instead of the session error.
    EXPECT_EQ(list.SetTrackSession(2, 4), TRACKLIST_ERR_RANGE);
    EXPECT_EQ(list.SetTrackSession(2, 3), 0);
    EXPECT_EQ(list.GetSessionCount(), 2);

    // Deleting the middle track of sessions 1, 2, 3 leaves sessions 1, 2.
    ASSERT_EQ(list.SetTrackSession(2, 2), 0);
    ASSERT_EQ(list.SetTrackSession(3, 3), 0);
    // Track 3 becomes track 2 and its session is renumbered from 3 to 2, so that no gap is left in
    // the session numbers.
    ASSERT_EQ(list.DeleteTrack(2), 0);
    int s = 0;
    list.GetTrackSession(2, &s);
    EXPECT_EQ(s, 2);
    EXPECT_EQ(list.GetSessionCount(), 2);

    // A move across sessions is refused and changes nothing.
    EXPECT_EQ(list.MoveTrack(1, 2), TRACKLIST_ERR_MOVE_SESSION);
    EXPECT_EQ(list.GetTrackCount(), 2);
    EXPECT_EQ(list.GetTrack(1)->GetBlockCount(), 1000u);
}

TEST(TrackList, KindRulesAndOrder) {
    CTrackList list;
    ASSERT_EQ(list.InsertTrack(0, Audio(1000)), 0);
    // A data track behind audio is refused; in front of it, it is accepted.
    FakeTrack* data = Data(500);
    // Position 2 is just behind the single audio track. The refused object still belongs to the
    // test, which is why the same pointer can be inserted at position 1 next.
    EXPECT_EQ(list.InsertTrack(2, data), TRACKLIST_ERR_ORDER);
    ASSERT_EQ(list.InsertTrack(1, data), 0);
    EXPECT_EQ(list.GetTrack(2)->GetKind(nullptr), TRACK_KIND_WAVE);
    EXPECT_EQ(list.GetLogicalType(), 4);
    EXPECT_EQ(list.GetPhysicalType(), 4);
    int post = 0;
    list.GetPostGap(1, &post);
    EXPECT_EQ(post, 150);  // data tracks get their post-gap
    list.GetPostGap(2, &post);
    EXPECT_EQ(post, 0);
    // A second disc-wide track is refused, and audio may not go in front of the data track.
    std::unique_ptr<FakeTrack> second(Data(10));
    EXPECT_EQ(list.InsertTrack(1, second.get()), TRACKLIST_ERR_ORDER);
    // Held in a unique_ptr because the refusal below leaves the track with the test, which has to
    // free it.
    std::unique_ptr<FakeTrack> audio(Audio(10));
    EXPECT_EQ(list.InsertTrack(1, audio.get()), TRACKLIST_ERR_ORDER);
    // Moving the audio track in front of the data track is refused too and changes nothing.
    EXPECT_EQ(list.MoveTrack(2, 1), TRACKLIST_ERR_ORDER);
    EXPECT_EQ(list.GetTrack(1), data);
    // The kind rules are asked before the sessions, and a refusal leaves the order as it was.
    ASSERT_EQ(list.SetTrackSession(2, 2), 0);
    // This move breaks both rules, as the audio track is now in session 2 as well. Getting the
    // order error and not the session error shows which check comes first.
    EXPECT_EQ(list.MoveTrack(2, 1), TRACKLIST_ERR_ORDER);
    EXPECT_EQ(list.GetTrack(1), data);
    EXPECT_EQ(list.GetTrack(2)->GetKind(nullptr), TRACK_KIND_WAVE);
}

TEST(TrackList, MoveKeepsPreGapInSourceWithThePosition) {
    CTrackList list;
    for (DWORD n : {1000u, 2000u, 3000u}) list.InsertTrack(0, Audio(n));
    // The flag is set while position 2 holds the 2000-block track. After the move the order is
    // 3000, 1000, 2000, and the flag is found at position 2 again, now with the 1000-block track.
    list.SetPreGapInSource(2, 1);
    ASSERT_EQ(list.MoveTrack(3, 1), 0);
    EXPECT_EQ(list.GetTrack(1)->GetBlockCount(), 3000u);
    EXPECT_EQ(list.GetTrack(2)->GetBlockCount(), 1000u);
    EXPECT_EQ(list.GetPreGapInSource(2), 1);
    EXPECT_EQ(list.MoveTrack(1, 1), TRACKLIST_ERR_RANGE);
    // Position 0 means append for InsertTrack, but it is out of range as the source of a move.
    EXPECT_EQ(list.MoveTrack(0, 2), TRACKLIST_ERR_RANGE);
}

TEST(TrackList, PreGapInSourceAndFixedStart) {
    CTrackList list;
    list.SetWriteMode(0);
    list.InsertTrack(0, Audio(1000));
    list.InsertTrack(0, Audio(1000));
    list.SetPreGap(2, 100);
    list.SetPreGapInSource(2, 1);
    Layout t2 = TrackLayout(list, 2);
    EXPECT_EQ(t2.start, 1100);
    EXPECT_EQ(t2.total, 1000);  // the pre-gap comes out of the file
    ASSERT_EQ(list.SetFixedStart(2, 1100), 0);
    EXPECT_EQ(TrackLayout(list, 2).start, 1100);
    // The setter accepts any of the starts tried here; the conflict with the computed 1100 shows
    // up only when the layout is asked for. Setting -1 removes the fixed start and the list can be
    // laid out again.
    ASSERT_EQ(list.SetFixedStart(2, 1200), 0);
    int v = 0;
    EXPECT_EQ(list.GetTotalBlocks(&v), TRACKLIST_ERR_FIXED_START);
    list.SetFixedStart(2, -1);
    EXPECT_EQ(list.GetTotalBlocks(&v), 0);
}

TEST(TrackList, IsrcCatalogNumbersAndSettings) {
    CTrackList list;
    list.InsertTrack(0, Audio(1000));
    // Filled beforehand, so that the empty result proves GetIsrc wrote to the buffer even though
    // no ISRC is set.
    char text[kCdTextSize] = "x";
    EXPECT_EQ(list.GetIsrc(1, text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(list.SetIsrc(1, "JPABC0012345"), 0);
    // An ISRC has 12 characters and this one has 13. The refused calls leave the stored code as it
    // was, which the read below confirms.
    EXPECT_EQ(list.SetIsrc(1, "JPABC00123456"), TRACKLIST_ERR_RANGE);
    EXPECT_EQ(list.SetIsrc(1, nullptr), TRACKLIST_ERR_RANGE);
    EXPECT_EQ(list.SetIsrc(2, "JPABC0012345"), TRACKLIST_ERR_RANGE);
    list.GetIsrc(1, text);
    EXPECT_STREQ(text, "JPABC0012345");

    EXPECT_EQ(list.SetCatalog(1, "4988001234567"), 0);
    // One digit over the 13 of a catalog number; the number stored before survives the refusal.
    EXPECT_EQ(list.SetCatalog(1, "49880012345678"), TRACKLIST_ERR_RANGE);
    EXPECT_EQ(list.SetCatalog(201, "1"), TRACKLIST_ERR_RANGE);
    list.GetCatalog(1, text);
    EXPECT_STREQ(text, "4988001234567");

    // Numbers above 99 are accepted only once free numbering is on.
    EXPECT_EQ(list.SetFirstTrackNumber(100), TRACKLIST_ERR_RANGE);
    list.SetFreeNumbering(1);
    EXPECT_EQ(list.SetFirstTrackNumber(100), 0);
    EXPECT_EQ(list.GetFirstTrackNumber(), 100);

    EXPECT_EQ(list.SetOpenNext(0), 0);
    list.SetWriteMode(0);
    // Leaving the disc open goes with track at once. In disc at once the request is refused and
    // the setting stays 0.
    EXPECT_EQ(list.SetOpenNext(1), TRACKLIST_ERR_OPEN_NEXT);
    EXPECT_EQ(list.GetOpenNext(), 0);

    // CD-Text strings are cut at 160 bytes; an index outside the tracks is the disc.
    std::string longText(200, 'a');
    list.SetTitle(0, longText.c_str(), 1);
    // There is one track, so index 5 reads the text stored for the disc at index 0.
    list.GetTitle(5, text, 1);
    EXPECT_EQ(std::string(text), std::string(160, 'a'));
    EXPECT_EQ(list.SetTitle(1, "t", 3), TRACKLIST_ERR_RANGE);

    // Deleting the last track clears the texts.
    list.SetCdTextBlocks(1);
    ASSERT_EQ(list.DeleteTrack(1), 0);
    EXPECT_EQ(list.GetCdTextBlocks(), 0);
    list.GetTitle(0, text, 1);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(list.DeleteTrack(1), TRACKLIST_ERR_RANGE);
}

TEST(TrackList, TrackCountLimits) {
    CTrackList list;
    for (int i = 0; i < 99; ++i) ASSERT_EQ(list.InsertTrack(0, Audio(300)), 0);
    // Offered twice and refused both times, first by the limit of 99 and then by the size of the
    // storage, so it stays with the test.
    std::unique_ptr<FakeTrack> extra(Audio(300));
    EXPECT_EQ(list.InsertTrack(0, extra.get()), TRACKLIST_ERR_TOO_MANY);
    list.SetFreeNumbering(1);
    for (int i = 99; i < kMaxTracks; ++i) ASSERT_EQ(list.InsertTrack(0, Audio(300)), 0);
    // The storage holds 200 tracks even with free numbering.
    EXPECT_EQ(list.InsertTrack(0, extra.get()), TRACKLIST_ERR_TOO_MANY);
    EXPECT_EQ(list.GetTrackCount(), kMaxTracks);
    // Position 0 deletes the whole list. One session remains afterwards, unlike in a new list,
    // which reports none.
    ASSERT_EQ(list.DeleteTrack(0), 0);
    EXPECT_EQ(list.GetTrackCount(), 0);
    EXPECT_EQ(list.GetSessionCount(), 1);
}

TEST(TrackList, CdExtraAndCdTextSwitch) {
    CTrackList list;
    list.InsertTrack(0, Audio(1000));
    list.InsertTrack(0, Audio(1000));
    list.SetCdTextBlocks(1);
    EXPECT_EQ(list.IsCdTextEnabled(), 0);  // track at once
    list.SetWriteMode(0);
    // CD-Text needs both a block that is switched on and disc at once; the block alone was not
    // enough above.
    EXPECT_EQ(list.IsCdTextEnabled(), 1);
    EXPECT_EQ(list.IsCdExtra(), 0);
    // A data track alone in session 2 makes a CD-Extra.
    ASSERT_EQ(list.InsertTrack(0, new FakeTrack(TRACK_KIND_UDF, 500, kModeData1, 1)), 0);
    // Session 2, track 3: the two audio tracks stay in session 1, and the data track is alone in
    // the second.
    ASSERT_EQ(list.SetTrackSession(2, 3), 0);
    EXPECT_EQ(list.IsCdExtra(), 1);
    EXPECT_EQ(list.IsCdTextEnabled(), 1);
    list.SetCdTextBlocks(0);
    EXPECT_EQ(list.IsCdTextEnabled(), 0);
}

TEST(TrackList, PrepareAndCleanupOrder) {
    // Declared before the list, so that it is destroyed after it: the tracks in the list keep a
    // pointer to this log.
    std::vector<int> cleaned;
    CTrackList list;
    FakeTrack* a = Audio(1000);
    FakeTrack* b = Audio(2000);
    FakeTrack* c = Audio(3000);
    for (FakeTrack* t : {a, b, c}) {
        t->cleanupLog = &cleaned;
        list.InsertTrack(0, t);
    }
    b->prepareResult = TRACKERR_SOURCE_CHANGED;
    EXPECT_EQ(list.Prepare(nullptr), TRACKERR_SOURCE_CHANGED);
    EXPECT_EQ(a->prepared, 1);
    EXPECT_EQ(c->prepared, 0);  // the first failure stops the preparation
    // The first track had been prepared, but a failed preparation does not switch it to converted
    // data.
    EXPECT_EQ(a->useConverted, 0);

    b->prepareResult = 0;
    list.SetPrepareCheck(0);
    EXPECT_EQ(list.Prepare(nullptr), 0);
    EXPECT_EQ(a->prepared, 1);

    b->cleanupResult = 1210;
    EXPECT_EQ(list.CleanupTracks(0), 1210);
    // The two entries differ by 1000, as the block counts of c and b do: cleanup runs from the
    // last track backwards and ends with the error of b, before it reaches a.
    EXPECT_EQ(cleaned, (std::vector<int>{5000, 4000}));
}

TEST(TrackList, PrepareCallbackComesFirst) {
    CTrackList list;
    FakeTrack* a = Audio(1000);
    list.InsertTrack(0, a);
    static int seenCheck = -1;
    static int answer = 1213;
    // The lambda captures nothing, so its state has to travel another way: the check value goes
    // out through a static, and the answer comes in through the user pointer. A non-zero answer
    // ends Prepare with that code before any track is touched.
    list.SetPrepareCallback([](CDriverProxy*, CTrackList*, void* user, int check) {
        seenCheck = check;
        return *static_cast<int*>(user);
    }, &answer);
    EXPECT_EQ(list.Prepare(nullptr), 1213);
    EXPECT_EQ(seenCheck, 1);
    EXPECT_EQ(a->prepared, 0);
}

TEST(TrackList, SoundEngineIsNotAvailable) {
    // Declared before the list further down, which is given a pointer to it, and so outlives that
    // list.
    CSoundEngine engine;
    EXPECT_FALSE(engine.Load(CSoundEngine::kLibraryName));
    EXPECT_FALSE(engine.LoadBeside(nullptr));
    EXPECT_FALSE(engine.IsLoaded());
    EXPECT_EQ(engine.QKSndEngOpen(0, 0), 0);
    EXPECT_EQ(engine.QKSndEngGetFile(0), nullptr);

    // Sound processing with the engine absent leaves the tracks on their sources.
    CTrackList list;
    FakeTrack* a = Audio(1000);
    list.InsertTrack(0, a);
    list.SetSoundProcessing(1, &engine, 0, 0, 0);
    EXPECT_EQ(list.Prepare(nullptr), 0);
    // A successful Prepare sets this even though the engine never loaded; the missing engine is
    // not reported as an error.
    EXPECT_EQ(a->useConverted, 1);
}

TEST(TrackList, FactoryKindsRefuseMissingSources) {
    CTrackList list;
    EXPECT_EQ(list.AddTrack(0, TRACK_KIND_MPEG, "/nonexistent"), TRACKERR_WRONG_KIND);
    // A missing image cannot be opened; raw file tracks refuse it as a file of the wrong kind.
    EXPECT_EQ(list.AddTrack(0, TRACK_KIND_IMAGE, "/nonexistent"), TRACKERR_OPEN);
    // An index that cannot be read as a split image is tried as one image file, whose code
    // is the answer.
    EXPECT_EQ(list.AddTrack(0, TRACK_KIND_IMAGE, "/nonexistent.psi"), TRACKERR_OPEN);
    for (int kind : {TRACK_KIND_RAW_MODE1, TRACK_KIND_RAW_MODE2, TRACK_KIND_RAW_AUDIO}) {
        EXPECT_EQ(list.AddTrack(0, kind, "/nonexistent"), TRACKERR_WRONG_KIND) << kind;
    }
    // A failed AddTrack must not leave a half-made track in the list.
    EXPECT_EQ(list.GetTrackCount(), 0);
    EXPECT_EQ(list.AddTrack(0, TRACK_KIND_WAVE, "/nonexistent.wav"), TRACKERR_AUDIO_OPEN);
    // A data track needs no source.
    EXPECT_EQ(list.AddTrack(0, TRACK_KIND_DATA, nullptr), 0);
    EXPECT_EQ(list.GetTrackCount(), 1);
}

TEST(TrackList, AudioDiscFromSoxFilesTrackAtOnce) {
    if (!tracktest::HaveSox()) GTEST_SKIP() << "sox is not installed";
    std::string wav = tracktest::SoxTone("list1.wav", 588 * 1000);
    // A block holds 588 samples, so this is 200 blocks and 17 samples over. The sums below count
    // 200 blocks: the rest does not make another one.
    std::string aiff = tracktest::SoxTone("list2.aiff", 588 * 200 + 17);
    ASSERT_FALSE(wav.empty());
    ASSERT_FALSE(aiff.empty());
    CTrackList list;
    ASSERT_EQ(list.AddTrack(0, TRACK_KIND_WAVE, wav.c_str()), 0);
    ASSERT_EQ(list.AddTrack(0, TRACK_KIND_WAVE, aiff.c_str()), 0);
    ASSERT_EQ(list.Prepare(nullptr), 0);
    // Track at once with run-out blocks after audio (the defaults).
    Layout t1 = TrackLayout(list, 1), t2 = TrackLayout(list, 2);
    EXPECT_EQ(t1.start, 0);
    EXPECT_EQ(t1.total, 150 + 1000 + 2);
    EXPECT_EQ(t2.start, 1002 + 150);
    EXPECT_EQ(t2.postGap, 100);
    EXPECT_EQ(t2.total, 150 + 200 + 100 + 2);
    // Track 2 starts at 1002 + 150 = 1152, and 200 data + 100 post-gap + 2 run-out blocks follow,
    // which gives 1454.
    EXPECT_EQ(LeadOut(list), 1454);
    EXPECT_EQ(Total(list), 1454);
    EXPECT_EQ(DataBlocks(list), 1300);
    char path[300] = {};
    // Given a buffer, GetKind also fills in the source path; the other tests pass null because
    // they need just the kind.
    EXPECT_EQ(list.GetTrack(2)->GetKind(path), TRACK_KIND_WAVE);
    EXPECT_EQ(std::string(path), aiff);
}

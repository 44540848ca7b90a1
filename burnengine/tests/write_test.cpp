// The write engine over a recording fake driver: state sequences per write mode, the session
// header and track entries handed to the driver, file tracks delivered byte for byte with and
// without the read-ahead cache, the result of each scripted failure, cancelling; the read-ahead
// cache's slot layout and failures; the source-file eraser.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "burnengine/api/handle.h"
#include "burnengine/api/lasterror.h"
#include "burnengine/api/qkapi.h"
#include "burnengine/api/vcdstream.h"
#include "burnengine/drive/drivedevice.h"
#include "burnengine/drive/driverproxy.h"
#include "burnengine/image/track/datatrack.h"
#include "burnengine/image/track/filetrack.h"
#include "burnengine/image/track/tracklist.h"
#include "burnengine/write/readahead.h"
#include "burnengine/write/keystate.h"
#include "burnengine/write/shredder.h"
#include "burnengine/write/writeengine.h"
#include "drivers/core/sff_records.h"
#include "platform/base/byteorder.h"
#include "platform/base/wintime.h"
#include "platform/kernel/module.h"
#include "platform/kernel/sync.h"

namespace {

namespace fs = std::filesystem;

// ---- The recording fake driver -------------------------------------------------------------------

struct FakeDrive {
    std::vector<int> calls;                       // ordinals in call order
    std::map<int, int> failAt;                    // ordinal -> result of its nth call (see failCall)
    std::map<int, int> failCall;                  // ordinal -> which call fails (1-based)
    std::map<int, int> counts;
    DWORD freeBlocks = 300000, totalBlocks = 300000;
    WORD tracksOnDisc = 0;
    SffWriteDescription header{};
    std::vector<SffTrackRow> rows;
    std::map<int, std::vector<BYTE>> written;    // data written per track of the session (index from 0)
    std::vector<DWORD> runs;                      // block counts of W3
    std::vector<DWORD> testFlags;                 // test-write flag at each W1
    int currentTrack = -1;
    int ioBlockSize = 0;
    DWORD speedCode = 0;
    int lock = -1;
    DWORD caps[4] = {};                           // capability words A, B, C, D
    WORD profile = 9;                             // CD-R
    DWORD blankType = 99;
    std::vector<DWORD> packetAddresses;           // addresses set before each fixed-packet write
    std::vector<DWORD> verifyCalls;               // blocks of each VERIFY
    WORD packetAnswer = 0;                        // the driver's packet answer (ordinal 64)
    int waitTicks = 0;                            // session end waits this many loop passes
    int ticksSeen = 0;
    int loopInstalls = 0;                         // loop callbacks installed (ordinal 109)
    bool waiting = false;
    DWORD reserved = 0;                           // blocks reserved for the next track
    std::vector<BYTE> reservedData;               // what was written into the reserved track
    bool structure05 = false;                     // lists disc structure 05h as sendable
    std::vector<std::vector<BYTE>> structureSends;  // parameter data of each SEND DISC STRUCTURE 05h
};
FakeDrive* g_drive = nullptr;

int Record(int ordinal) {
    g_drive->calls.push_back(ordinal);
    const int n = ++g_drive->counts[ordinal];
    auto it = g_drive->failCall.find(ordinal);
    if (it != g_drive->failCall.end() && it->second == n) return g_drive->failAt[ordinal];
    return 0;
}

int FInit(DrvSffContext*) { return Record(2); }
int FReady(DrvSffContext*) { return Record(4); }
int FStart(DrvSffContext* c, int ordinal) {
    g_drive->header = c->writeDescription;
    g_drive->rows.assign(c->trackTable, c->trackTable + c->writeDescription.trackCount);
    g_drive->testFlags.push_back(c->writeSettings.testWrite);
    g_drive->currentTrack = -1;
    return Record(ordinal);
}
int FNewTrack(DrvSffContext*, int ordinal) {
    ++g_drive->currentTrack;
    return Record(ordinal);
}
int FContinue(DrvSffContext* c, WORD blocks, void* buffer, int ordinal) {
    const int rc = Record(ordinal);
    if (rc) return rc;
    g_drive->runs.push_back(blocks);
    const SffTrackRow& row = g_drive->rows.at(g_drive->currentTrack);
    (void)c;
    auto& out = g_drive->written[g_drive->currentTrack];
    const BYTE* p = static_cast<const BYTE*>(buffer);
    out.insert(out.end(), p, p + static_cast<size_t>(blocks) * row.sourceBlockSize);
    return 0;
}
int FStartT(DrvSffContext* c) { return FStart(c, 5); }
int FNewT(DrvSffContext* c) { return FNewTrack(c, 6); }
int FContT(DrvSffContext* c, WORD b, void* p) { return FContinue(c, b, p, 7); }
int FEndTrackT(DrvSffContext*) { return Record(8); }
// The session end waits for the drive as a driver does: one loop callback per pass, ending
// early with 1008 when the library asks it to stop.
int WaitingSessionEnd(DrvSffContext* c, int ordinal) {
    g_drive->waiting = true;
    for (int i = 0; i < g_drive->waitTicks; ++i) {
        ++g_drive->ticksSeen;
        if (c->loopCallback) c->loopCallback(c->loopUser);
        if (c->cancelRequested) {
            c->cancelRequested = 0;
            g_drive->waiting = false;
            return 1008;
        }
    }
    g_drive->waiting = false;
    return Record(ordinal);
}
int FEndSessionT(DrvSffContext* c) { return WaitingSessionEnd(c, 9); }
int FSetLoop(DrvSffContext* c, DrvLoopCallback callback, DWORD_PTR user) {
    if (callback) ++g_drive->loopInstalls;
    c->loopCallback = callback;
    c->loopUser = user;
    return 0;
}
int FStartD(DrvSffContext* c) { return FStart(c, 38); }
int FStartP(DrvSffContext* c) { return FStart(c, 143); }
int FNewP(DrvSffContext* c) { return FNewTrack(c, 144); }
int FContP(DrvSffContext* c, WORD b, void* p) { return FContinue(c, b, p, 145); }
int FEndTrackP(DrvSffContext*) { return Record(146); }
int FEndSessionP(DrvSffContext*) { return Record(147); }
int FSetAddressP(DrvSffContext*, DWORD address) {
    g_drive->packetAddresses.push_back(address);
    return Record(142);
}
// A fixed-packet track of 16-block packets.
int FInfoP(DrvSffContext*, DWORD* flag, BYTE* record) {
    *flag = 1;
    std::memset(record, 0, 16);
    record[8] = 16;
    return Record(149);
}
int FNewD(DrvSffContext* c) { return FNewTrack(c, 39); }
int FContD(DrvSffContext* c, WORD b, void* p) { return FContinue(c, b, p, 40); }
int FEndTrackD(DrvSffContext*) { return Record(41); }
int FEndSessionD(DrvSffContext* c) { return WaitingSessionEnd(c, 42); }
int FSetBlock(DrvSffContext*, DWORD bytes) {
    g_drive->ioBlockSize = static_cast<int>(bytes);
    return Record(18);
}
int FSetSpeed(DrvSffContext*, DWORD code) {
    g_drive->speedCode = code;
    return Record(19);
}
int FRecover(DrvSffContext*) { return Record(21); }
int FEject(DrvSffContext*) { return Record(22); }
int FLock(DrvSffContext*, BYTE on) {
    g_drive->lock = on;
    return Record(23);
}
int FDriveInfo3(DrvSffContext*, BYTE* record) {
    std::memset(record, 0, 64);
    std::memcpy(record + 44, g_drive->caps, 16);
    return Record(47);
}
int FProfile(DrvSffContext*, WORD* profile) {
    *profile = g_drive->profile;
    return Record(95);
}
int FBlank(DrvSffContext*, DWORD type, DWORD) {
    g_drive->blankType = type;
    return Record(46);
}
int FMediaInfo3(DrvSffContext*, SffMediaInfo3* m) {
    const int rc = Record(48);
    m->freeBlocks = g_drive->freeBlocks;
    m->totalBlocks = g_drive->totalBlocks;
    m->recordedTrackCount = g_drive->tracksOnDisc;
    return rc;
}

int FReserve(DrvSffContext*, DWORD blocks) {
    g_drive->reserved = blocks;
    return Record(137);
}
int FRsvStart(DrvSffContext*) { return Record(138); }
int FRsvWrite(DrvSffContext*, WORD blocks, void* buffer) {
    const int rc = Record(139);
    if (rc) return rc;
    const BYTE* p = static_cast<const BYTE*>(buffer);
    g_drive->reservedData.insert(g_drive->reservedData.end(), p, p + static_cast<size_t>(blocks) * 2336);
    return 0;
}
int FRsvEnd(DrvSffContext*) { return Record(140); }

int FIsPacket(DrvSffContext*, WORD* flag) {
    *flag = g_drive->packetAnswer;
    return Record(64);
}
int FIsRw(DrvSffContext*, DWORD* flag) {
    *flag = 1;
    return Record(66);
}

// Raw commands: READ DISC STRUCTURE FFh lists formats 00h and 05h (sendable when the drive
// says so); SEND DISC STRUCTURE 05h keeps its parameter data.
DWORD FCommand(DrvSffContext*, const BYTE* cdb, WORD, DWORD, void* data, DWORD length) {
    Record(91);
    if (cdb[0] == 0xAD && cdb[7] == 0xFF) {
        const BYTE list[12] = {0, 10, 0, 0, 0x00, 0x40, 0, 4, 0x05, BYTE(g_drive->structure05 ? 0xC0 : 0x40), 0, 8};
        std::memcpy(data, list, std::min<DWORD>(length, sizeof list));
        return 0;
    }
    if (cdb[0] == 0xBF && cdb[7] == 0x05) {
        const BYTE* p = static_cast<const BYTE*>(data);
        g_drive->structureSends.emplace_back(p, p + length);
        return 0;
    }
    return 1;
}

void BindFake(CDriverProxy& proxy) {
    proxy.SetEntry(91, reinterpret_cast<void*>(&FCommand));
    proxy.SetEntry(64, reinterpret_cast<void*>(&FIsPacket));
    proxy.SetEntry(66, reinterpret_cast<void*>(&FIsRw));
    proxy.SetEntry(109, reinterpret_cast<void*>(&FSetLoop));
    proxy.SetEntry(137, reinterpret_cast<void*>(&FReserve));
    proxy.SetEntry(138, reinterpret_cast<void*>(&FRsvStart));
    proxy.SetEntry(139, reinterpret_cast<void*>(&FRsvWrite));
    proxy.SetEntry(140, reinterpret_cast<void*>(&FRsvEnd));
    proxy.SetEntry(2, reinterpret_cast<void*>(&FInit));
    proxy.SetEntry(4, reinterpret_cast<void*>(&FReady));
    proxy.SetEntry(5, reinterpret_cast<void*>(&FStartT));
    proxy.SetEntry(6, reinterpret_cast<void*>(&FNewT));
    proxy.SetEntry(7, reinterpret_cast<void*>(&FContT));
    proxy.SetEntry(8, reinterpret_cast<void*>(&FEndTrackT));
    proxy.SetEntry(9, reinterpret_cast<void*>(&FEndSessionT));
    proxy.SetEntry(38, reinterpret_cast<void*>(&FStartD));
    proxy.SetEntry(39, reinterpret_cast<void*>(&FNewD));
    proxy.SetEntry(40, reinterpret_cast<void*>(&FContD));
    proxy.SetEntry(41, reinterpret_cast<void*>(&FEndTrackD));
    proxy.SetEntry(42, reinterpret_cast<void*>(&FEndSessionD));
    proxy.SetEntry(18, reinterpret_cast<void*>(&FSetBlock));
    proxy.SetEntry(19, reinterpret_cast<void*>(&FSetSpeed));
    proxy.SetEntry(21, reinterpret_cast<void*>(&FRecover));
    proxy.SetEntry(22, reinterpret_cast<void*>(&FEject));
    proxy.SetEntry(23, reinterpret_cast<void*>(&FLock));
    proxy.SetEntry(47, reinterpret_cast<void*>(&FDriveInfo3));
    proxy.SetEntry(48, reinterpret_cast<void*>(&FMediaInfo3));
    proxy.SetEntry(95, reinterpret_cast<void*>(&FProfile));
    proxy.SetEntry(46, reinterpret_cast<void*>(&FBlank));
    proxy.SetEntry(142, reinterpret_cast<void*>(&FSetAddressP));
    proxy.SetEntry(143, reinterpret_cast<void*>(&FStartP));
    proxy.SetEntry(144, reinterpret_cast<void*>(&FNewP));
    proxy.SetEntry(145, reinterpret_cast<void*>(&FContP));
    proxy.SetEntry(146, reinterpret_cast<void*>(&FEndTrackP));
    proxy.SetEntry(147, reinterpret_cast<void*>(&FEndSessionP));
    proxy.SetEntry(149, reinterpret_cast<void*>(&FInfoP));
    // A blank disc: no sessions, nothing written before.
    proxy.SetEntry(14, reinterpret_cast<void*>(+[](DrvSffContext*, DWORD* n) -> int {
        *n = 0;
        return Record(14);
    }));
    proxy.SetEntry(20, reinterpret_cast<void*>(+[](DrvSffContext*, DWORD* a) -> int {
        *a = 0;
        return Record(20);
    }));
}

std::vector<BYTE> Pattern(size_t bytes, int seed) {
    std::vector<BYTE> data(bytes);
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<BYTE>((i * 7 + seed * 31 + (i >> 11)) & 0xFF);
    return data;
}

class WriteEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_drive = &drive_;
        dir_ = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / "write_engine";
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        BindFake(proxy_);
    }
    void TearDown() override {
        g_drive = nullptr;
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // A raw track file: mode 0 (2048-byte Mode 1 user data) or 4 (2352-byte CD-DA).
    void AddRawTrack(int mode, DWORD blocks, int seed, CTrackList* list = nullptr) {
        const DWORD size = mode == 4 ? 2352 : 2048;
        const std::string path = (dir_ / ("t" + std::to_string(seed) + ".raw")).string();
        sources_.push_back(Pattern(static_cast<size_t>(blocks) * size, seed));
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(sources_.back().data()), static_cast<std::streamsize>(sources_.back().size()));
        auto* track = new CFileTrack();
        ASSERT_EQ(track->Init(path.c_str()), 0);
        track->SetMode(mode);
        ASSERT_EQ((list ? list : &list_)->InsertTrack(0, track), 0);
    }
    int Run(int mode, int cache = 0) {
        engine_.SetTrackList(&list_);
        engine_.SetDriveProxy(&proxy_);
        engine_.SetCancelCallback(&Before, this);
        return engine_.WriteTracks(nullptr, mode, 60, cache, cache, cache, 255);
    }
    static int Before(int state, void* user) {
        auto* self = static_cast<WriteEngineTest*>(user);
        if (self->states_.empty() || self->states_.back() != state) self->states_.push_back(state);
        if (self->cancelInWait_ && g_drive->waiting) return 1;
        return self->cancelAtState_ >= 0 && state == self->cancelAtState_ ? 1 : 0;
    }
    int Count(int ordinal) const { return drive_.counts.count(ordinal) ? drive_.counts.at(ordinal) : 0; }

    FakeDrive drive_;
    CDriverProxy proxy_;
    CTrackList list_{1, 0};
    CWriteEngine engine_;
    fs::path dir_;
    std::vector<std::vector<BYTE>> sources_;
    std::vector<int> states_;
    int cancelAtState_ = -1;
    bool cancelInWait_ = false;
};

TEST_F(WriteEngineTest, StateSequencesPerMode) {
    const std::vector<int> onePass = {0, 1, 2, 3, 4, 8, 9, 10, 11, 12, 13, 14, 20};
    std::vector<int> twoPasses = {0, 1, 2, 3, 4, 8, 9, 10, 11, 12, 13, 14, 8, 9, 10, 11, 12, 13, 14, 20};
    struct Case {
        int mode;
        int discAtOnce;
        std::vector<int> states;
        std::vector<DWORD> testFlags;
        int firstWriteOrdinal;
    } cases[] = {
        {2, 0, onePass, {0}, 5},
        {1, 0, onePass, {1}, 5},
        {3, 0, twoPasses, {1, 0}, 5},
        {2, 1, onePass, {0}, 38},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " dao " + std::to_string(c.discAtOnce));
        drive_ = FakeDrive{};
        states_.clear();
        list_.DeleteTrack(0);
        sources_.clear();
        AddRawTrack(0, 100, 1);
        list_.SetWriteMode(c.discAtOnce ? 0 : 1);
        engine_.Reset();
        ASSERT_EQ(Run(c.mode), 0);
        EXPECT_EQ(states_, c.states);
        EXPECT_EQ(engine_.State(), WSTATE_DONE);
        EXPECT_EQ(drive_.testFlags, c.testFlags);
        EXPECT_EQ(Count(c.firstWriteOrdinal), static_cast<int>(c.testFlags.size()));
        // 100 blocks of 2048 bytes in runs of 32, then the post-gap the list gives.
        std::vector<DWORD> runs = {32, 32, 32, 4};
        for (DWORD left = drive_.rows.at(0).postgap; left; left -= std::min<DWORD>(32, left))
            runs.push_back(std::min<DWORD>(32, left));
        ASSERT_EQ(drive_.runs.size(), runs.size() * c.testFlags.size());
        EXPECT_TRUE(std::equal(runs.begin(), runs.end(), drive_.runs.begin()));
        // The drive is restored and unlocked at the end; it was never recovered.
        EXPECT_EQ(drive_.ioBlockSize, 2048);
        EXPECT_EQ(drive_.speedCode, 255u);
        EXPECT_EQ(drive_.lock, 0);
        EXPECT_EQ(Count(21), 0);
        EXPECT_EQ(Count(22), 1);
    }
    // A second run of the same engine starts again from the done state.
    drive_ = FakeDrive{};
    states_.clear();
    ASSERT_EQ(Run(2), 0);
    EXPECT_EQ(states_.front(), WSTATE_DONE);
    ASSERT_GE(drive_.written[0].size(), sources_[0].size());
    EXPECT_TRUE(std::equal(sources_[0].begin(), sources_[0].end(), drive_.written[0].begin()));
}

TEST_F(WriteEngineTest, SessionHeaderAndTrackEntries) {
    AddRawTrack(4, 300, 1);
    AddRawTrack(4, 200, 2);
    list_.SetWriteMode(0);
    ASSERT_EQ(list_.SetIsrc(1, "JPABC0800001"), 0);
    ASSERT_EQ(list_.SetCatalog(1, "4988000000001"), 0);
    const DWORD control[5] = {1, 1, 0, 0, 1};
    ASSERT_EQ(list_.SetTrackControl(2, control), 0);
    ASSERT_EQ(list_.SetPreGap(2, 200), 0);
    ASSERT_EQ(Run(2), 0);
    const SffWriteDescription& h = drive_.header;
    EXPECT_EQ(h.writeMode, 0u);
    EXPECT_EQ(h.discType, 0u);  // CD-DA
    EXPECT_EQ(h.trackCount, 2);
    EXPECT_EQ(h.firstTrackNumber, 1);
    EXPECT_EQ(h.keepOpen, 0);
    EXPECT_STREQ(std::string(h.catalogNumber, 13).c_str(), "4988000000001");
    ASSERT_EQ(drive_.rows.size(), 2u);
    EXPECT_EQ(drive_.rows[0].trackKind, 0);
    EXPECT_EQ(drive_.rows[0].sourceBlockSize, 2352);
    EXPECT_EQ(drive_.rows[0].dataBlocks, 300u);
    EXPECT_EQ(drive_.rows[0].pregap, 150u);
    EXPECT_EQ(std::string(drive_.rows[0].isrc, 12), "JPABC0800001");
    EXPECT_EQ(drive_.rows[1].pregap, 200u);
    // Copy permitted (08h) and pre-emphasis (10h) in the low byte, SCMS (100h) in the high.
    EXPECT_EQ(drive_.rows[1].controlFlags, 0x18);
    EXPECT_EQ(drive_.rows[1].trackFlags, 0x01);
    // A track shorter than four seconds is filled up with post-gap blocks of silence.
    EXPECT_EQ(drive_.rows[1].postgap, 100u);
    std::vector<BYTE> second = sources_[1];
    second.resize(second.size() + 100 * 2352, 0);
    EXPECT_TRUE(drive_.written[0] == sources_[0]);
    EXPECT_TRUE(drive_.written[1] == second);

    // Track at once carries neither the catalogue number nor ISRC nor the disc-at-once flags.
    drive_ = FakeDrive{};
    list_.SetWriteMode(1);
    ASSERT_EQ(Run(2), 0);
    EXPECT_EQ(drive_.header.writeMode, 1u);
    EXPECT_EQ(drive_.header.catalogNumber[0], 0);
    EXPECT_EQ(drive_.rows[0].isrc[0], 0);
    EXPECT_EQ(drive_.rows[1].controlFlags, 0x10);
    EXPECT_EQ(drive_.rows[1].trackFlags, 0);
}

TEST_F(WriteEngineTest, FileTracksArriveByteForByteWithAndWithoutTheCache) {
    AddRawTrack(0, 1000, 1);
    AddRawTrack(4, 501, 2);
    for (int cache : {1, 0}) {
        SCOPED_TRACE(cache);
        drive_ = FakeDrive{};
        ASSERT_EQ(Run(2, cache), 0);
        ASSERT_EQ(drive_.written.size(), 2u);
        // The post-gap blocks follow each track's data as zeros.
        std::vector<BYTE> expected = sources_[0];
        expected.resize(expected.size() + static_cast<size_t>(drive_.rows.at(0).postgap) * 2048, 0);
        EXPECT_TRUE(drive_.written[0] == expected);
        std::vector<BYTE> second = sources_[1];
        second.resize(second.size() + static_cast<size_t>(drive_.rows.at(1).postgap) * 2352, 0);
        EXPECT_TRUE(drive_.written[1] == second);
        // Once a track of 2352-byte blocks is in the list, every track takes 27 per write.
        EXPECT_EQ(drive_.runs.front(), 32u);
        EXPECT_EQ(engine_.BlocksPerWrite(2), 27u);
    }
}

// A stop asked for while the driver waits for the drive ends that wait at its next pass when
// the drive asks for the loop callback (capability C 0x200); a drive that does not ask gets no
// callback, and its wait runs to its end.
TEST_F(WriteEngineTest, CancelEndsTheDriversWaitWhenTheDriveAsksForTheCallback) {
    AddRawTrack(0, 100, 1);
    for (const DWORD capsC : {0x200u, 0u}) {
        SCOPED_TRACE(capsC);
        drive_ = FakeDrive{};
        drive_.caps[2] = capsC;
        drive_.waitTicks = 50;
        cancelInWait_ = true;
        Run(2);
        EXPECT_EQ(drive_.ticksSeen, capsC ? 1 : 50);
        EXPECT_EQ(drive_.loopInstalls, capsC ? 1 : 0);
        EXPECT_EQ(proxy_.Context()->loopCallback, nullptr) << "the callback goes with the write";
    }
}

// A track of a given kind and sector mode code, nothing more.
class KindTrack : public CTrack {
public:
    KindTrack(int kind, int mode) : kind_(kind), mode_(mode) {}
    int Prepare(CDriverProxy*) override { return 0; }
    int Open() override { return 0; }
    int Read(BYTE*, DWORD, DWORD* blocksRead) override {
        if (blocksRead) *blocksRead = 0;
        return 0;
    }
    int Close() override { return 0; }
    int Cleanup(int) override { return 0; }
    int GetKind(LPSTR) override { return kind_; }
    DWORD GetBlockCount() override { return 100; }
    DWORD GetBlockSize() override { return 2048; }
    DWORD GetDataOffset() override { return 0; }
    int GetSourceFlag() override { return 0; }
    ULONGLONG GetTempSpace() override { return 0; }
    int NeedsPostGap() override { return 0; }
    int CanVerifyByReadBack() override { return 0; }
    int CanVerifyByCommand() override { return 0; }
    int GetModeCode() override { return mode_; }
    int IsCached() override { return 0; }
    void SetCached(int) override {}

private:
    int kind_, mode_;
};

// The double-density checks over track lists (kind, mode code, session of each track) and a
// drive that supports the medium or not and reports one or not.
TEST_F(WriteEngineTest, DoubleDensityChecks) {
    struct T {
        int kind, mode, session;
    };
    auto makeList = [](const std::vector<T>& tracks) {
        auto list = std::make_unique<CTrackList>(1, 0);
        for (size_t i = 0; i < tracks.size(); ++i) {
            EXPECT_EQ(list->InsertTrack(static_cast<int>(i), new KindTrack(tracks[i].kind, tracks[i].mode)), 0);
            if (tracks[i].session > 1) {
                EXPECT_EQ(list->SetTrackSession(tracks[i].session, static_cast<int>(i) + 1), 0);
            }
        }
        return list;
    };
    CDdcdCheck check;
    EXPECT_EQ(check.Attach(7), 1);
    const struct {
        const char* name;
        std::vector<T> tracks;
        BOOL single;
        DWORD flag;
        BOOL canWrite;  // on a plain medium when double density is wanted
    } lists[] = {
        {"one ISO data track", {{0, 1, 1}}, FALSE, 1, TRUE},
        {"one kind-30 track", {{30, 1, 1}}, TRUE, 0, TRUE},
        {"one kind-31 track", {{31, 2, 1}}, TRUE, 0, TRUE},
        {"one audio track", {{2, 0, 1}}, FALSE, 0, FALSE},
        {"two data tracks, one session", {{20, 1, 1}, {20, 1, 1}}, FALSE, 0, FALSE},
        {"two sessions of one track", {{20, 1, 1}, {20, 1, 2}}, FALSE, 0, FALSE},
    };
    for (const auto& c : lists) {
        SCOPED_TRACE(c.name);
        auto list = makeList(c.tracks);
        DWORD flag = 9;
        EXPECT_EQ(check.IsSingleDataTrackList(list.get(), &flag), c.single);
        EXPECT_EQ(flag, c.flag);
        drive_ = FakeDrive{};
        EXPECT_EQ(check.CanWriteDdcd(list.get(), &proxy_, TRUE), c.canWrite) << "no double-density support";
        EXPECT_TRUE(check.CanWriteDdcd(list.get(), &proxy_, FALSE)) << "plain wanted, plain medium";
    }
    // A supporting drive whose medium is double density.
    static DWORD s_ddcd = 0;
    proxy_.SetEntry(84, reinterpret_cast<void*>(+[](DrvSffContext*, DWORD* flag) -> int {
        *flag = s_ddcd;
        return 0;
    }));
    auto audio = makeList({{2, 0, 1}});
    for (const DWORD medium : {0u, 8u}) {
        SCOPED_TRACE(medium);
        s_ddcd = medium;
        drive_ = FakeDrive{};
        EXPECT_FALSE(check.IsDdcdMedium(&proxy_)) << "the drive does not support it";
        drive_.caps[0] = 0x4000000;
        EXPECT_TRUE(check.SupportsDdcd(&proxy_));
        EXPECT_EQ(check.IsDdcdMedium(&proxy_), medium ? TRUE : FALSE);
        EXPECT_EQ(check.CanWriteDdcd(audio.get(), &proxy_, TRUE), medium ? TRUE : FALSE);
        EXPECT_EQ(check.CanWriteDdcd(audio.get(), &proxy_, FALSE), medium ? FALSE : TRUE);
    }
    proxy_.SetEntry(84, nullptr);
}

// The room a list needs: on a CD its whole layout (pre-gaps, run-outs), on a BD its tracks'
// blocks and post-gaps alone.
TEST_F(WriteEngineTest, BdNeedsTheListsDataBlocksOnly) {
    AddRawTrack(0, 400, 1);
    AddRawTrack(0, 400, 2);
    int total = 0, data = 0;
    ASSERT_EQ(list_.GetTotalBlocks(&total), 0);
    ASSERT_EQ(list_.GetDataBlocks(&data), 0);
    ASSERT_LT(data, total) << "the layout counts more than the data";
    proxy_.SetEntry(170, reinterpret_cast<void*>(+[](DrvSffContext*, DWORD* flag) -> int {
        *flag = 1;
        return 0;
    }));
    for (const bool bd : {false, true}) {
        SCOPED_TRACE(bd ? "BD-R" : "CD-R");
        drive_ = FakeDrive{};
        drive_.freeBlocks = static_cast<DWORD>(data);
        if (bd) {
            drive_.caps[3] = 0x10;  // reads BD
            drive_.profile = 0x41;
        }
        EXPECT_EQ(Run(2), bd ? 0 : WENGINE_ERR_NO_SPACE);
    }
    proxy_.SetEntry(170, nullptr);
}

// Media the drive writes without a simulated pass: a test-only run is refused before the
// drive is written or even opened, and test, then write writes the disc once for real. A CD-R
// keeps both passes.
TEST_F(WriteEngineTest, TestOnlyIsRefusedWhereTheMediumHasNoTestPass) {
    AddRawTrack(0, 100, 1);
    static bool dvd = false, bd = false;
    proxy_.SetEntry(92, reinterpret_cast<void*>(+[](DrvSffContext*, DWORD* flag) -> int {
        *flag = dvd ? 1 : 0;
        return 0;
    }));
    proxy_.SetEntry(170, reinterpret_cast<void*>(+[](DrvSffContext*, DWORD* flag) -> int {
        *flag = bd ? 1 : 0;
        return 0;
    }));
    const DWORD dvdRead = 0x40000, dvdWrite = 0x80000;
    struct Case {
        const char* what;
        WORD profile;
        DWORD caps[4];
        bool dvd, bd;
        int listMode;   // 0 disc at once, 1 track at once (left open for a next session)
        bool testPass;  // the medium has one
        bool written;   // the fake drive takes a real pass of it
    } cases[] = {
        {"CD-R", 0x09, {}, false, false, 0, true, true},
        {"DVD-R", 0x11, {dvdRead | dvdWrite}, true, false, 0, true, true},
        {"DVD-R written incrementally", 0x11, {dvdRead | dvdWrite}, true, false, 1, false, true},
        {"DVD-R, drive without DVD test writes", 0x11, {dvdRead | dvdWrite, 0, 0x4000000}, true, false, 0, false, true},
        {"DVD+R", 0x1B, {dvdRead | dvdWrite}, true, false, 0, false, true},
        {"DVD+R, drive with DVD+ test writes", 0x1B, {dvdRead | dvdWrite, 0, 0x10000}, true, false, 0, true, true},
        {"DVD-RAM", 0x12, {dvdRead | dvdWrite, 0, 0x40}, true, false, 0, false, false},
        {"BD-R", 0x41, {0, 0, 0, 0x30}, false, true, 0, false, true},
        {"BD-RE", 0x43, {0, 0, 0, 0x30}, false, true, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dvd = c.dvd;
        bd = c.bd;
        list_.SetWriteMode(c.listMode);
        for (int mode : {1, 3}) {
            SCOPED_TRACE(mode == 1 ? "test only" : "test, then write");
            drive_ = FakeDrive{};
            drive_.profile = c.profile;
            std::copy(std::begin(c.caps), std::end(c.caps), drive_.caps);
            engine_.Reset();
            const int rc = Run(mode);
            if (mode == 1 && !c.testPass) {
                EXPECT_EQ(rc, WENGINE_ERR_NO_TEST_WRITE);
                EXPECT_EQ(PublicErrorCode(rc), static_cast<DWORD>(QKERR_NO_TEST_WRITE));
                EXPECT_EQ(Count(2) + Count(5) + Count(38) + Count(7) + Count(40), 0) << "the drive was not written";
                EXPECT_TRUE(drive_.testFlags.empty());
                continue;
            }
            if (!c.written) continue;
            EXPECT_EQ(rc, 0);
            const std::vector<DWORD> passes = mode == 1 ? std::vector<DWORD>{1}
                                              : c.testPass ? std::vector<DWORD>{1, 0}
                                                           : std::vector<DWORD>{0};
            EXPECT_EQ(drive_.testFlags, passes);
        }
    }
    proxy_.SetEntry(92, nullptr);
    proxy_.SetEntry(170, nullptr);
}

// A BD in a drive whose capabilities name no BD (its driver would take the disc for a CD) is
// refused as a disc the drive cannot write, in every mode, before the drive is set up.
TEST_F(WriteEngineTest, BdInADriveNamingNoBdIsRefused) {
    AddRawTrack(0, 100, 1);
    for (WORD profile : {0x41, 0x43}) {
        for (int mode : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "profile " << profile << " mode " << mode);
            drive_ = FakeDrive{};
            drive_.profile = profile;
            engine_.Reset();
            const int rc = Run(mode);
            EXPECT_EQ(rc, WENGINE_ERR_MEDIA_TYPE);
            EXPECT_EQ(PublicErrorCode(rc), static_cast<DWORD>(QKERR_UNDEFINED));
            EXPECT_EQ(Count(2) + Count(5) + Count(38) + Count(7) + Count(40), 0) << "the drive was not written";
            EXPECT_EQ(Count(23), 0) << "nor set up";
        }
    }
}

TEST_F(WriteEngineTest, ScriptedFailuresGiveTheirCodes) {
    AddRawTrack(0, 100, 1);
    struct Case {
        const char* what;
        int ordinal, nth, code;
        bool recovered;
        DWORD freeBlocks;
        WORD tracksOnDisc;
        int expected;
    } cases[] = {
        {"not ready", 4, 1, 1102, false, 300000, 0, 1102},
        {"lock refused", 23, 1, 1101, false, 300000, 0, 1101},
        {"session start", 5, 1, 1102, false, 300000, 0, 1102},
        {"new track", 6, 1, 1102, true, 300000, 0, 1102},
        {"second write", 7, 2, 1102, true, 300000, 0, 1102},
        {"track end", 8, 1, 1101, true, 300000, 0, 1101},
        {"session end", 9, 1, 1102, true, 300000, 0, 1102},
        {"full disc", 0, 0, 0, false, 249, 0, 1407},
        {"too many tracks", 0, 0, 0, false, 300000, 99, 1406},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drive_ = FakeDrive{};
        drive_.freeBlocks = c.freeBlocks;
        drive_.tracksOnDisc = c.tracksOnDisc;
        if (c.ordinal) {
            drive_.failCall[c.ordinal] = c.nth;
            drive_.failAt[c.ordinal] = c.code;
        }
        states_.clear();
        EXPECT_EQ(Run(2), c.expected);
        EXPECT_EQ(Count(21), c.recovered ? 1 : 0);
        EXPECT_EQ(states_.back(), WSTATE_FINISH);
        // The finish restores the drive after a failure too.
        EXPECT_EQ(drive_.ioBlockSize, 2048);
        EXPECT_EQ(drive_.speedCode, 255u);
        EXPECT_EQ(drive_.lock, 0);
    }
    // No list or proxy.
    CWriteEngine bare;
    EXPECT_EQ(bare.WriteTracks(nullptr, 2, 60, 0, 0, 0, 255), WENGINE_ERR_NO_LIST);
    // A cancel answer while writing ends with 1408 through the recovery.
    drive_ = FakeDrive{};
    states_.clear();
    cancelAtState_ = WSTATE_WRITE_DATA;
    EXPECT_EQ(Run(2, 1), WENGINE_ERR_CANCELLED);
    EXPECT_EQ(Count(21), 1);
    EXPECT_FALSE(engine_.Cache().Running());
}

TEST_F(WriteEngineTest, VerifyByCommandRetriesUntilTheTimeOut) {
    AddRawTrack(0, 64, 1);
    static int verifyFailures;
    static std::vector<std::pair<DWORD, DWORD>> verified;
    auto verify = +[](DrvSffContext* c, DWORD address, DWORD blocks) -> int {
        if (address == 0 && blocks == 0) return 0;
        verified.push_back({address, blocks});
        if (address >= 32 && verifyFailures > 0) {
            --verifyFailures;
            c->command.senseBuffer[2] = 3;
            c->command.senseBuffer[12] = 0x11;
            return 1102;
        }
        return 0;
    };
    auto trackInfo = +[](DrvSffContext*, WORD, SffTrackInfo3* info) -> int {
        info->trackStart = 0;
        info->trackLength = 64;
        return 0;
    };
    proxy_.SetEntry(34, reinterpret_cast<void*>(verify));
    proxy_.SetEntry(49, reinterpret_cast<void*>(trackInfo));
    engine_.SetVerifyByCommand(1);
    // A persistent error with no time-out fails at once; a passing retry verifies the track.
    struct Case {
        DWORD timeout;
        int failures;
        int expected;
    } cases[] = {{0, 1000, WENGINE_ERR_VERIFY}, {60000, 2, 0}};
    for (const Case& c : cases) {
        drive_ = FakeDrive{};
        verified.clear();
        verifyFailures = c.failures;
        engine_.SetVerifyTimeout(c.timeout);
        states_.clear();
        EXPECT_EQ(Run(2), c.expected);
        EXPECT_NE(std::find(states_.begin(), states_.end(), WSTATE_VERIFY_COMMAND), states_.end());
        if (c.expected == 0) {
            EXPECT_EQ(engine_.Status().trackBlocksDone, 64u);
        }
    }
}

TEST_F(WriteEngineTest, FixedPacketsFillTheLastPacketFromThePostgap) {
    AddRawTrack(0, 300, 1);
    ASSERT_EQ(list_.SetPostGap(1, 20), 0);
    engine_.SetFixedPackets(1, 5000);
    ASSERT_EQ(Run(2), 0);
    EXPECT_EQ(drive_.header.writeMode, 3u);
    EXPECT_EQ(Count(143), 1);
    EXPECT_EQ(Count(147), 1);
    ASSERT_EQ(drive_.rows.at(0).postgap, 20u);
    // 18 packets of data, the last 12 data blocks padded with 4 post-gap blocks to a whole
    // packet, then the 16 post-gap blocks left: 20 packets at consecutive addresses.
    std::vector<DWORD> runs(20, 16), addresses;
    for (DWORD k = 0; k < 20; ++k) addresses.push_back(5000 + 16 * k);
    EXPECT_EQ(drive_.runs, runs);
    EXPECT_EQ(drive_.packetAddresses, addresses);
    ASSERT_EQ(drive_.written[0].size(), 320u * 2048);
    EXPECT_TRUE(std::equal(sources_[0].begin(), sources_[0].end(), drive_.written[0].begin()));
    EXPECT_TRUE(std::all_of(drive_.written[0].begin() + 300 * 2048, drive_.written[0].end(),
                            [](BYTE b) { return b == 0; }));
}

TEST_F(WriteEngineTest, VerifyGivesUpOnADriveThatStaysBecomingReady) {
    AddRawTrack(0, 64, 1);
    proxy_.SetEntry(34, reinterpret_cast<void*>(+[](DrvSffContext* c, DWORD address, DWORD blocks) -> int {
        if (address == 0 && blocks == 0) return 0;
        c->command.senseBuffer[2] = 2;
        c->command.senseBuffer[12] = 0x04;
        return 1102;
    }));
    proxy_.SetEntry(49, reinterpret_cast<void*>(+[](DrvSffContext*, WORD, SffTrackInfo3* info) -> int {
        info->trackStart = 0;
        return 0;
    }));
    engine_.SetVerifyByCommand(1);
    engine_.SetVerifyTimeout(0);
    engine_.SetBecomingReadyLimit(300);
    const DWORD start = GetTickCount();
    EXPECT_EQ(Run(2), WENGINE_ERR_VERIFY);
    EXPECT_GE(GetTickCount() - start, 300u);
}

TEST_F(WriteEngineTest, ErasePassesWipeTheSourcesAfterTheWrite) {
    const fs::path sources = dir_ / "sources";
    fs::create_directories(sources / "inner");
    std::ofstream(sources / "a.txt") << std::string(5000, 'a');
    std::ofstream(sources / "inner" / "b.txt") << std::string(300000, 'b');
    ASSERT_EQ(list_.AddTrack(1, TRACK_KIND_DATA, nullptr), 0);
    auto* data = dynamic_cast<CDataTrack*>(list_.GetTrack(1));
    ASSERT_NE(data, nullptr);
    const std::string temp = dir_.string() + "/";
    data->SetTempFolder(temp.c_str());
    ASSERT_EQ(data->AddFile("\\", sources.string().c_str()), 0);
    ASSERT_EQ(data->Relayout(), 0);
    engine_.SetEraseSources(1);
    ASSERT_EQ(Run(2), 0);
    EXPECT_NE(std::find(states_.begin(), states_.end(), WSTATE_ERASE_FILES), states_.end());
    EXPECT_NE(std::find(states_.begin(), states_.end(), WSTATE_ERASE_IMAGES), states_.end());
    EXPECT_FALSE(fs::exists(sources / "a.txt"));
    EXPECT_FALSE(fs::exists(sources / "inner"));
    // Off unless asked: a second write leaves its sources alone.
    fs::create_directories(sources);
    std::ofstream(sources / "c.txt") << "keep";
    list_.DeleteTrack(0);
    ASSERT_EQ(list_.AddTrack(1, TRACK_KIND_DATA, nullptr), 0);
    data = dynamic_cast<CDataTrack*>(list_.GetTrack(1));
    ASSERT_NE(data, nullptr);
    data->SetTempFolder(temp.c_str());
    ASSERT_EQ(data->AddFile("\\", (sources / "c.txt").string().c_str()), 0);
    ASSERT_EQ(data->Relayout(), 0);
    engine_.Reset();
    states_.clear();
    drive_ = FakeDrive{};
    ASSERT_EQ(Run(2), 0);
    EXPECT_TRUE(fs::exists(sources / "c.txt"));
    EXPECT_EQ(std::find(states_.begin(), states_.end(), WSTATE_ERASE_FILES), states_.end());
}

// The first erase step takes its totals from the data track's file list: the erasable files'
// KiB, each file rounded up, for the session and the list's entries for the track.
TEST_F(WriteEngineTest, ErasePassBeginsWithTheFileListsTotals) {
    const fs::path sources = dir_ / "sources";
    fs::create_directories(sources / "inner");
    std::ofstream(sources / "a.txt") << std::string(5000, 'a');            // 5 KiB
    std::ofstream(sources / "inner" / "b.txt") << std::string(300000, 'b');  // 293 KiB
    ASSERT_EQ(list_.AddTrack(1, TRACK_KIND_DATA, nullptr), 0);
    auto* data = dynamic_cast<CDataTrack*>(list_.GetTrack(1));
    ASSERT_NE(data, nullptr);
    const std::string temp = dir_.string() + "/";
    data->SetTempFolder(temp.c_str());
    ASSERT_EQ(data->AddFile("\\", sources.string().c_str()), 0);
    ASSERT_EQ(data->Relayout(), 0);
    // The list is complete once the track has been written.
    ASSERT_EQ(Run(2), 0);
    DWORD entries = 0;
    data->GetFileList(&entries);
    ASSERT_GE(entries, 2u);
    ASSERT_EQ(engine_.BeginErasePass(), 0);
    const WriteEngineStatus& s = engine_.Status();
    EXPECT_EQ(s.sessionBlocks, 298u);
    EXPECT_EQ(s.sessionBlocksDone, 0u);
    EXPECT_EQ(s.trackBlocks, entries);
    EXPECT_EQ(s.phaseFlags, WPHASE_ERASE);
    EXPECT_EQ(s.trackActive, 1);
    EXPECT_TRUE(fs::exists(sources / "a.txt")) << "nothing is erased unless asked";
}

// The performance descriptors: kept as given and cleared at the start of every run; a run that
// asks for them at a speed code of 800h or 200h keeps the drive's, whose first descriptor's
// speed is the one reported while writing.
TEST_F(WriteEngineTest, SpeedDescriptorsReadBeforeWritingGiveTheReportedSpeed) {
    static std::vector<BYTE> answer;
    answer.assign(40, 0);
    answer[3] = 36;                                   // data length
    plat::PutBe32(answer.data() + 8 + 16, 100000);   // end of the first descriptor's range
    plat::PutBe32(answer.data() + 8 + 20, 5540);     // its speed
    proxy_.SetEntry(86, reinterpret_cast<void*>(+[](DrvSffContext*, BYTE* buffer, WORD* length) -> int {
        if (!buffer) *length = static_cast<WORD>(answer.size());
        else std::memcpy(buffer, answer.data(), std::min<size_t>(*length, answer.size()));
        return Record(86);
    }));
    proxy_.SetEntry(87, reinterpret_cast<void*>(+[](DrvSffContext*, DWORD* slow) -> int {
        *slow = 0;
        return Record(87);
    }));
    proxy_.SetEntry(85, reinterpret_cast<void*>(+[](DrvSffContext*) -> int {
        Record(85);
        return 1234;
    }));

    const BYTE given[4] = {1, 2, 3, 4};
    ASSERT_EQ(engine_.SetSpeedDescriptors(given, sizeof given), 0);
    DWORD size = 0;
    const BYTE* kept = engine_.GetSpeedDescriptors(&size);
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(size, 4u);
    EXPECT_EQ(std::memcmp(kept, given, 4), 0);

    AddRawTrack(0, 100, 1);
    struct Case {
        DWORD speedCode;
        int query;
        bool read;
    } cases[] = {{0x800, 1, true}, {0x200, 1, true}, {0x800, 0, false}, {8, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.speedCode) + " query " + std::to_string(c.query));
        drive_ = FakeDrive{};
        drive_.caps[0] = 0x10000000 | 0x8000000;  // speed descriptors; reports its current speed
        engine_.Reset();
        engine_.SetSpeedDescriptorQuery(c.query);
        proxy_.SetSpeed(c.speedCode);
        static std::vector<INT32> speeds;
        speeds.clear();
        engine_.SetStatusCallback(+[](const WriteEngineStatus* st, void*) -> int {
            if (st->state == WSTATE_WRITE_DATA || st->state == WSTATE_WRITE_POSTGAP) speeds.push_back(st->currentSpeed);
            return 0;
        }, nullptr);
        ASSERT_EQ(Run(2), 0);
        kept = engine_.GetSpeedDescriptors(&size);
        EXPECT_EQ(Count(86), c.read ? 2 : 0);
        ASSERT_FALSE(speeds.empty());
        if (c.read) {
            ASSERT_NE(kept, nullptr);
            ASSERT_EQ(size, answer.size());
            EXPECT_EQ(std::memcmp(kept, answer.data(), size), 0);
            EXPECT_EQ(speeds.back(), 5540);
        } else {
            EXPECT_EQ(kept, nullptr) << "cleared at the start of the run";
            EXPECT_EQ(size, 0u);
            EXPECT_EQ(speeds.back(), 1234);
        }
    }
    engine_.SetStatusCallback(nullptr, nullptr);
    ASSERT_EQ(engine_.SetSpeedDescriptors(nullptr, 0), 0);
    EXPECT_EQ(engine_.GetSpeedDescriptors(&size), nullptr);
    EXPECT_EQ(size, 0u);
}

// The source-name hook hears of each track as its writing starts, in each pass, with its
// number, its source name and the hook's own 64-bit user value; none installed, none called.
TEST_F(WriteEngineTest, SourceNameHookHearsOfEachTrack) {
    AddRawTrack(0, 40, 1);
    AddRawTrack(0, 30, 2);
    static std::vector<std::pair<int, std::string>> heard;
    static std::vector<ULONGLONG> users;
    heard.clear();
    users.clear();
    engine_.SetSourceNameCallback(+[](int track, LPCSTR name, ULONGLONG user) -> int {
        heard.emplace_back(track, name ? name : "(null)");
        users.push_back(user);
        return 0;
    }, 0x123456789ABCDEF0ull);
    ASSERT_EQ(Run(3), 0);
    const std::string first = (dir_ / "t1.raw").string(), second = (dir_ / "t2.raw").string();
    const std::vector<std::pair<int, std::string>> expected = {{1, first}, {2, second}, {1, first}, {2, second}};
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(users, std::vector<ULONGLONG>(4, 0x123456789ABCDEF0ull));

    heard.clear();
    engine_.SetSourceNameCallback(nullptr, 0);
    drive_ = FakeDrive{};
    ASSERT_EQ(Run(2), 0);
    EXPECT_TRUE(heard.empty());
}

// The finish hook runs once per run, after the drive is restored and unlocked and before the
// tracks clean up, also after a failure; the engine's own answers 0 and changes nothing.
TEST_F(WriteEngineTest, FinishHookRunsOnceTheDriveIsRestored) {
    struct Engine : CWriteEngine {
        std::vector<std::vector<int>> seen;  // block size, lock, recoveries at each call
        int FinishHook() override {
            seen.push_back({g_drive->ioBlockSize, g_drive->lock, g_drive->counts[21]});
            return 7;
        }
    };
    EXPECT_EQ(engine_.FinishHook(), 0);
    AddRawTrack(0, 100, 1);
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "failed write" : "write");
        drive_ = FakeDrive{};
        if (fail) drive_.failCall[7] = 2, drive_.failAt[7] = 1501;
        Engine engine;
        engine.SetTrackList(&list_);
        engine.SetDriveProxy(&proxy_);
        EXPECT_EQ(engine.WriteTracks(nullptr, 2, 60, 0, 0, 0, 255), fail ? 1501 : 0) << "the hook's answer is not the run's";
        const std::vector<std::vector<int>> expected = {{2048, 0, fail ? 1 : 0}};
        EXPECT_EQ(engine.seen, expected);
    }
}

// A data track that asks for the disc-structure setting gets it, value 4 at the capacity
// check and 0 at the finish, only on a DVD-R/RW written disc at once by a drive that lists
// structure 05h as sendable.
TEST_F(WriteEngineTest, DiscStructureSettingFollowsTheDataTracksFlag) {
    const fs::path sources = dir_ / "sources";
    fs::create_directories(sources);
    std::ofstream(sources / "a.txt") << std::string(70000, 'a');
    ASSERT_EQ(list_.AddTrack(1, TRACK_KIND_DATA, nullptr), 0);
    auto* data = dynamic_cast<CDataTrack*>(list_.GetTrack(1));
    ASSERT_NE(data, nullptr);
    const std::string temp = dir_.string() + "/";
    data->SetTempFolder(temp.c_str());
    ASSERT_EQ(data->AddFile("\\", (sources / "a.txt").string().c_str()), 0);
    ASSERT_EQ(data->Relayout(), 0);
    const std::vector<BYTE> on = {0, 6, 0, 0, 4, 0, 0, 0}, off = {0, 6, 0, 0, 0, 0, 0, 0};
    struct Case {
        int flag;
        WORD profile;
        int trackAtOnce;
        bool listed;
        std::vector<std::vector<BYTE>> sends;
    } cases[] = {
        {1, 0x11, 0, true, {on, off}},   // DVD-R, disc at once
        {1, 0x14, 0, true, {on, off}},   // DVD-RW sequential
        {0, 0x11, 0, true, {}},          // not asked for
        {1, 0x11, 1, true, {}},          // track at once
        {1, 0x1B, 0, true, {}},          // DVD+R
        {1, 0x09, 0, true, {}},          // CD-R
        {1, 0x11, 0, false, {}},         // the drive cannot take it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flag " << c.flag << " profile " << c.profile << " tao "
                                        << c.trackAtOnce << " listed " << c.listed);
        drive_ = FakeDrive{};
        drive_.profile = c.profile;
        drive_.structure05 = c.listed;
        data->SetCustomFlag(c.flag);
        list_.SetWriteMode(c.trackAtOnce);
        engine_.Reset();
        ASSERT_EQ(Run(1), 0);
        EXPECT_EQ(drive_.structureSends, c.sends);
    }
}

// The layer options decide whether a build talks to the drive about the layer break.
TEST(DataTrackLayerOptions, DoubleLayerFollowsMediumCapabilitiesAndOptions) {
    struct Drive : CSessionDrive {
        WORD profile = 0;
        DWORD a = 0, c = 0;
        int GetTrackInfo(int, SessionTrackInfo*) override { return 1; }
        int ReadSectors(int, DWORD, WORD, BYTE*, WORD, int) override { return 1; }
        int GetSessionCount(DWORD* n) override { return *n = 0, 0; }
        int GetFirstWritableAddress(DWORD* s) override { return *s = 0, 0; }
        int GetMediumProfile(WORD* p, DWORD* t) override { return *p = profile, *t = 0, 0; }
        int GetLayerCapabilities(DWORD* wa, DWORD* wc) override { return *wa = a, *wc = c, 0; }
    };
    struct Case {
        WORD profile;
        DWORD a, c;
        int layerFlag;
        DWORD mode;
        int expected;
    } cases[] = {
        {0x15, 0x800, 0, 1, 0, 1},          // DVD-R DL, flag set
        {0x15, 0x800, 0, 0, 2, 1},          // DVD-R DL, double-layer mode forces it
        {0x15, 0x800, 0, 0, 1, 0},          // DVD-R DL, neither
        {0x15, 0, 0, 1, 2, 0},              // DVD-R DL, drive cannot set the break
        {0x2B, 0, 0x20000000, 0, 0, 1},     // DVD+R DL written by the drive
        {0x2B, 0x800, 0, 1, 2, 0},          // DVD+R DL without the drive's support
        {0x11, 0x800, 0x20000000, 1, 2, 0}, // single-layer DVD-R
    };
    CDataTrack track;
    EXPECT_EQ(track.DoubleLayerFor(nullptr), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "profile " << c.profile << " flag " << c.layerFlag << " mode " << c.mode);
        Drive drive;
        drive.profile = c.profile;
        drive.a = c.a;
        drive.c = c.c;
        track.SetLayerBreakFlag(c.layerFlag);
        track.SetBreakSetting(c.mode);
        EXPECT_EQ(track.DoubleLayerFor(&drive), c.expected);
    }
    // A drive that cannot say what it holds gets no layer-break talk.
    struct Silent : Drive {
        int GetLayerCapabilities(DWORD* wa, DWORD* wc) override { return *wa = 0, *wc = 0, 1501; }
    } quiet;
    quiet.profile = 0x2B;
    quiet.c = 0x20000000;
    EXPECT_EQ(track.DoubleLayerFor(&quiet), 0);
}

// ---- The write exports over the fake driver -----------------------------------------------------------

class WriteExportsTest : public WriteEngineTest {
protected:
    // A data track holding one 70,000-byte file, and the temporary folder set.
    void AddDataTrackWithOneFile(CDataTrack** data) {
        const fs::path sources = dir_ / "sources";
        fs::create_directories(sources);
        std::ofstream(sources / "a.txt") << std::string(70000, 'a');
        ASSERT_TRUE(QKAddTrack(handle_, 0, nullptr, nullptr));
        ASSERT_TRUE(QKAddFile(handle_, "\\", (sources / "a.txt").string().c_str())) << LastError();
        *data = dynamic_cast<CDataTrack*>(handle_->trackList->GetTrack(1));
        ASSERT_NE(*data, nullptr);
        const std::string temp = dir_.string() + "/";
        ASSERT_TRUE(QKSetTempFolder(handle_, temp.c_str()));
    }
    void SetUp() override {
        WriteEngineTest::SetUp();
        ASSERT_TRUE(QKOpen(&handle_));
        handle_->writer = &proxy_;
    }
    void TearDown() override {
        handle_->writer = nullptr;
        QKClose(handle_);
        WriteEngineTest::TearDown();
    }
    void AddToHandle(int mode, DWORD blocks, int seed) { AddRawTrack(mode, blocks, seed, handle_->trackList); }
    DWORD LastError() { return QKGetDLLLastError(handle_, nullptr, nullptr, nullptr); }
    QKLibHandle* handle_ = nullptr;
};

TEST_F(WriteExportsTest, WriteCdModesAndRefusals) {
    QKWriteParam param{};
    param.speed = 255;
    // Nothing to write: error 20 before the drive is asked to write anything.
    EXPECT_FALSE(QKWriteCD(handle_, &param));
    EXPECT_EQ(LastError(), 20u);
    EXPECT_EQ(Count(5) + Count(38), 0);
    AddToHandle(4, 300, 1);
    // Mode 0 only simulates, mode 2 simulates and then writes.
    struct Case {
        DWORD mode;
        std::vector<DWORD> testFlags;
    } cases[] = {{0, {1}}, {1, {0}}, {2, {1, 0}}};
    for (const Case& c : cases) {
        drive_ = FakeDrive{};
        param.mode = c.mode;
        ASSERT_TRUE(QKWriteCD(handle_, &param)) << LastError();
        EXPECT_EQ(drive_.testFlags, c.testFlags);
        EXPECT_EQ(handle_->writeParams, &param);
    }
    // High-density and random-recording media are refused.
    for (WORD profile : {0x42, 0x50, 0x5A}) {
        drive_ = FakeDrive{};
        drive_.profile = profile;
        EXPECT_FALSE(QKWriteCD(handle_, &param));
        EXPECT_EQ(LastError(), 2u);
        EXPECT_EQ(Count(5) + Count(38), 0);
    }
    // A disc without room: the engine's 1407 reaches the client as 15.
    drive_ = FakeDrive{};
    drive_.freeBlocks = 10;
    EXPECT_FALSE(QKWriteCD(handle_, &param));
    EXPECT_EQ(LastError(), 15u);
}

// QKWriteCD hands the data track the caller's layer-break flag (param bit 5), the handle's
// DVD-Video layer mode and bit 0x100 of the custom flags; the last reaches the driver as the
// disc-structure setting of a DVD-R written disc at once.
TEST_F(WriteExportsTest, WriteCdHandsTheLayerOptionsToTheDataTrack) {
    CDataTrack* data = nullptr;
    ASSERT_NO_FATAL_FAILURE(AddDataTrackWithOneFile(&data));
    struct Case {
        DWORD flags, mode, custom;
        int layerFlag;
        int customFlag;
    } cases[] = {{0x20, 2, 0x100, 1, 1}, {0, 1, 0, 0, 0}, {0x20, 0, 0xFF, 1, 0}, {0x04, 2, 0x1FF, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " mode " << c.mode << " custom " << c.custom);
        drive_ = FakeDrive{};
        QKWriteParam param{};
        param.speed = 255;
        param.mode = 1;
        param.flags = c.flags;
        QKSetDVDVideoLayerMode(handle_, c.mode);
        QKSetCustomFlag(handle_, c.custom);
        ASSERT_TRUE(QKWriteCD(handle_, &param)) << LastError();
        EXPECT_EQ(data->GetLayerBreakFlag(), c.layerFlag);
        EXPECT_EQ(data->GetBreakSetting(), c.mode);
        EXPECT_EQ(data->GetCustomFlag(), c.customFlag);
    }
}

// QKWriteCDFP prepares the data track as QKWriteCD does (its layer options) and keeps the disc
// in the drive when flag bit 2 asks so.
TEST_F(WriteExportsTest, FixedPacketWriteHandsTheDataTrackItsOptions) {
    CDataTrack* data = nullptr;
    ASSERT_NO_FATAL_FAILURE(AddDataTrackWithOneFile(&data));
    struct Case {
        DWORD flags;
        int layerFlag, ejects;
    } cases[] = {{0x20, 1, 1}, {0x04, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags);
        drive_ = FakeDrive{};
        QKWriteParam param{};
        param.speed = 255;
        param.mode = 1;
        param.flags = c.flags;
        QKSetDVDVideoLayerMode(handle_, 2);
        ASSERT_TRUE(QKWriteCDFP(handle_, &param, 0)) << LastError();
        EXPECT_EQ(data->GetLayerBreakFlag(), c.layerFlag);
        EXPECT_EQ(data->GetBreakSetting(), 2u);
        EXPECT_EQ(Count(22), c.ejects);
    }
}

// A read's progress is in whole percents of the blocks done, at least one once a block is
// done: the first of 105 runs of a 2100-block read reports 10.
TEST_F(WriteExportsTest, ReadProgressCountsAFirstRunAsOnePercent) {
    proxy_.SetEntry(26, reinterpret_cast<void*>(+[](DrvSffContext*, DWORD, DWORD, WORD, BYTE*) -> int { return 0; }));
    ASSERT_TRUE(QKSetReadCDDAMode(handle_, 1));
    static std::vector<DWORD> s_values;
    s_values.clear();
    ASSERT_TRUE(QKSetCallBackFunc(
        handle_,
        +[](WORD event, DWORD value, ULONG_PTR, ULONG_PTR) -> int {
            if (event == QKEVENT_PROGRESS) s_values.push_back(value);
            return 0;
        },
        0));
    const fs::path out = dir_ / "long.raw";
    ASSERT_TRUE(QKReadCD(handle_, 0, 2100, out.string().c_str(), 2, 255)) << LastError();
    ASSERT_EQ(s_values.size(), 105u);
    EXPECT_EQ(s_values.front(), 10u);
    EXPECT_EQ(s_values.back(), 1000u);
    EXPECT_EQ(fs::file_size(out), 2100u * 2352);
    QKSetCallBackFunc(handle_, nullptr, 0);
    fs::remove(out);
}

bool ControlHeld(int key) { return key == kKeyControl; }

TEST_F(WriteExportsTest, LogWrittenOnlyWhileControlIsHeld) {
    AddToHandle(4, 300, 1);
    AddToHandle(0, 100, 2);
    char module[1024] = {};
    GetModuleFileNameA(LibraryModule(), module, sizeof module);
    // The module's name is a Windows path through drive C:, which is "/".
    std::string native = module;
    if (native.size() > 2 && native[1] == ':') native = native.substr(2);
    for (char& ch : native)
        if (ch == '\\') ch = '/';
    const fs::path log = fs::path(native).parent_path() / "burnengine.LOG";
    fs::remove(log);
    QKWriteParam param{};
    param.mode = 1;
    param.speed = 8;
    param.flags = 0x04;
    MapLibError(QKERR_DISC_FULL);
    ASSERT_TRUE(QKWriteCD(handle_, &param)) << LastError();
    EXPECT_EQ(LastError(), 0u) << "a success leaves no earlier failure behind";
    EXPECT_FALSE(fs::exists(log));
    SetDiagnosticKeySource(&ControlHeld);
    drive_ = FakeDrive{};
    ASSERT_TRUE(QKWriteCD(handle_, &param)) << LastError();
    SetDiagnosticKeySource(nullptr);
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    fs::remove(log);
    for (const char* line : {"WriteMode=Write", "WriteSpeed=4", "Eject=No", "NoOfTracks=2", "1TRACK-MODE=CDDA",
                             "2TRACK-MODE=MODE1", "1TRACK-DATA=300", "CD TEXT=No"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST_F(WriteExportsTest, EraseAndCloseDisc) {
    // Blanking needs the capability; mode 0 is refused where word B has 80h.
    drive_.caps[1] = 0;
    EXPECT_FALSE(QKErase(handle_, 1));
    EXPECT_EQ(LastError(), 1u);
    drive_.caps[1] = 0x81;
    EXPECT_FALSE(QKErase(handle_, 0));
    EXPECT_EQ(LastError(), 1u);
    EXPECT_EQ(Count(46), 0);
    struct Case {
        DWORD mode, type;
    } cases[] = {{0, 6}, {1, 1}, {2, 0}, {3, 5}, {7, 0}};
    drive_.caps[1] = 0x1;
    for (const Case& c : cases) {
        MapLibError(QKERR_DRIVE);
        ASSERT_TRUE(QKErase(handle_, c.mode)) << LastError();
        EXPECT_EQ(drive_.blankType, c.type);
        EXPECT_EQ(drive_.lock, 0);
        // A success leaves no earlier failure behind.
        EXPECT_EQ(LastError(), 0u);
    }
    // A driver without the closing operation: error 1, the tray unlocked again.
    EXPECT_FALSE(QKCloseDisc(handle_));
    EXPECT_EQ(LastError(), 1u);
    EXPECT_EQ(drive_.lock, 0);
    proxy_.SetEntry(191, reinterpret_cast<void*>(+[](DrvSffContext*) -> int { return 1; }));
    EXPECT_TRUE(QKCloseDisc(handle_));
    EXPECT_EQ(LastError(), 0u);
}

// The erase progress reaches the client on its 0..1000 scale from each driver scale: the
// DVD-RAM formatter counts percent, the other waits count up to FFFFh.
TEST_F(WriteExportsTest, EraseProgressFromEachDriverScale) {
    static WORD s_progress = 0;
    proxy_.SetEntry(63, reinterpret_cast<void*>(+[](DrvSffContext*, WORD* progress) -> int {
        *progress = s_progress;
        return 0;
    }));
    // A blank that lasts until the library has polled and reported a progress (or a minute).
    static std::atomic<int> s_reported{0};
    proxy_.SetEntry(46, reinterpret_cast<void*>(+[](DrvSffContext*, DWORD type, DWORD) -> int {
        for (int waited = 0; s_reported.load() == 0 && waited < 60000; waited += 10) Sleep(10);
        g_drive->blankType = type;
        return Record(46);
    }));
    static std::vector<DWORD> s_values;
    ASSERT_TRUE(QKSetCallBackFunc(
        handle_,
        +[](WORD event, DWORD value, ULONG_PTR, ULONG_PTR) -> int {
            if (event == QKEVENT_PROGRESS) {
                s_values.push_back(value);
                ++s_reported;
            }
            return 0;
        },
        0));
    const struct {
        const char* name;
        WORD profile;
        DWORD capsC;
        WORD progress;
        DWORD value;
    } cases[] = {
        {"DVD-RAM, percent", 0x12, 0x40, 50, 500},
        {"DVD+RW, FFFFh", 0x1A, 0, 0x8000, 500},
        {"DVD+RW, a first step counts as one percent", 0x1A, 0, 1, 10},
        {"DVD+RW, short of half", 0x1A, 0, 0x7FF0, 490},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drive_ = FakeDrive{};
        drive_.caps[1] = 0x8001;
        drive_.caps[2] = c.capsC;
        drive_.profile = c.profile;
        s_progress = c.progress;
        s_values.clear();
        s_reported = 0;
        ASSERT_TRUE(QKErase(handle_, 1)) << LastError();
        ASSERT_FALSE(s_values.empty());
        EXPECT_EQ(s_values.front(), c.value);
    }
    QKSetCallBackFunc(handle_, nullptr, 0);
}

// The run length of a stream write: 27 blocks, or the drive's fixed write length when its
// capability says it has one and the driver answers it; a driver without the operation (1501)
// or one that fails leaves 27.
// While the driver waits for the drive to close the session, the client is asked through
// the progress event at each round of the wait and can cancel there (in the write pass when
// it allowed cancelling); without that allowance the answer is ignored as during writing.
TEST_F(WriteExportsTest, CancelDuringTheClosingWait) {
    AddToHandle(0, 100, 1);
    static bool s_cancel = false;
    static int s_askedInWait = 0;
    ASSERT_TRUE(QKSetCallBackFunc(
        handle_,
        +[](WORD event, DWORD, ULONG_PTR, ULONG_PTR) -> int {
            if (event != QKEVENT_PROGRESS || !g_drive->waiting) return 0;
            ++s_askedInWait;
            return s_cancel ? 1 : 0;
        },
        0));
    const struct {
        const char* name;
        DWORD cancelEnable;
        bool cancel;
        bool written;
        int ticks;
    } cases[] = {
        {"cancel allowed and asked", 1, true, false, 1},
        {"cancel asked but not allowed", 0, true, true, 50},
        {"no cancel", 1, false, true, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drive_ = FakeDrive{};
        drive_.caps[2] = 0x200;  // the drive asks for the loop callback
        drive_.waitTicks = 50;
        s_cancel = c.cancel;
        s_askedInWait = 0;
        ASSERT_TRUE(QKSetCancelEnable(handle_, c.cancelEnable));
        QKWriteParam param{};
        param.speed = 255;
        param.mode = 1;
        EXPECT_EQ(QKWriteCD(handle_, &param), c.written ? TRUE : FALSE);
        if (!c.written) {
            EXPECT_EQ(LastError(), 16u) << "cancelled";
        }
        EXPECT_EQ(drive_.ticksSeen, c.ticks);
        EXPECT_EQ(s_askedInWait, c.ticks) << "asked once per round of the wait";
    }
    QKSetCallBackFunc(handle_, nullptr, 0);
}

TEST_F(WriteExportsTest, StreamWriteRunLengthFromTheFixedWriteLength) {
    static int s_answer = 0;
    using Op = int (*)(DrvSffContext*, DWORD*);
    const Op answering = +[](DrvSffContext*, DWORD* length) -> int {
        *length = 16;
        return s_answer;
    };
    const struct {
        const char* name;
        DWORD capsC;
        Op op;
        int answer;
        DWORD blocks;
    } cases[] = {
        {"no fixed length", 0, answering, 0, 27},
        {"fixed length 16", 0x8, answering, 0, 16},
        {"operation missing", 0x8, nullptr, 0, 27},
        {"operation fails", 0x8, answering, 1102, 27},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drive_ = FakeDrive{};
        drive_.caps[2] = c.capsC;
        s_answer = c.answer;
        proxy_.SetEntry(104, reinterpret_cast<void*>(c.op));
        DWORD blocks = 0;
        ASSERT_TRUE(QKFWriteGetSector(handle_, &blocks)) << LastError();
        EXPECT_EQ(blocks, c.blocks);
    }
    proxy_.SetEntry(104, nullptr);
}

TEST_F(WriteExportsTest, StreamWriteOpensWritesClosesAndUndoesAFailedOpen) {
    DWORD blocks = 0;
    ASSERT_TRUE(QKFWriteGetSector(handle_, &blocks));
    EXPECT_EQ(blocks, 27u);
    EXPECT_TRUE(QKFWriteClose(handle_));  // nothing open: nothing done
    EXPECT_EQ(Count(8), 0);
    EXPECT_FALSE(QKFWriteOpen(handle_, 0, 255));
    EXPECT_EQ(LastError(), 2u);

    ASSERT_TRUE(QKFWriteOpen(handle_, 100, 255)) << LastError();
    EXPECT_EQ(drive_.lock, 1);
    EXPECT_EQ(drive_.header.writeMode, 1u);
    ASSERT_EQ(drive_.rows.size(), 1u);
    EXPECT_EQ(drive_.rows[0].dataBlocks, 100u);
    EXPECT_EQ(drive_.rows[0].pregapExtra, 150u);
    EXPECT_EQ(drive_.rows[0].sourceBlockSize, 2048);
    std::vector<BYTE> data = Pattern(100 * 2048, 4);
    for (DWORD at = 0; at < 100; at += 27)
        ASSERT_TRUE(QKFWrite(handle_, data.data() + at * 2048, static_cast<WORD>(std::min<DWORD>(27, 100 - at))));
    ASSERT_TRUE(QKFWriteClose(handle_));
    EXPECT_EQ(drive_.written[0], data);
    EXPECT_EQ(drive_.lock, 0);
    EXPECT_EQ(Count(9), 1);

    // A failed new track: the open session is recovered and the tray stays locked until the
    // client unlocks it.
    drive_ = FakeDrive{};
    drive_.failCall[6] = 1;
    drive_.failAt[6] = 1102;
    EXPECT_FALSE(QKFWriteOpen(handle_, 100, 255));
    EXPECT_EQ(drive_.lock, 1);
    EXPECT_EQ(Count(21), 1);
    EXPECT_EQ(handle_->streamWriteBuffer, nullptr);
    EXPECT_TRUE(QKFWriteClose(handle_));
    EXPECT_EQ(drive_.lock, 1) << "nothing was open to close";
    ASSERT_TRUE(QKDiscLock(handle_, 0));
    EXPECT_EQ(drive_.lock, 0);
}

TEST_F(WriteExportsTest, PacketWritingExports) {
    // Formatting unlocks the eject button again, also when it fails.
    EXPECT_FALSE(QKFormatFP(handle_, 0, 0));  // the fake has no formatting operation
    EXPECT_EQ(drive_.lock, 0);
    proxy_.SetEntry(148, reinterpret_cast<void*>(+[](DrvSffContext*, DWORD, BYTE) -> int { return Record(148); }));
    EXPECT_TRUE(QKFormatFP(handle_, 1, 2));
    EXPECT_EQ(drive_.lock, 0);
    // Start, packets at their addresses, end.
    drive_ = FakeDrive{};
    ASSERT_TRUE(QKStartWriteFP(handle_, 8));
    EXPECT_EQ(proxy_.GetSpeed(), 8u);
    std::vector<BYTE> packet = Pattern(16 * 2048, 9);
    drive_.rows.assign(1, SffTrackRow{});
    drive_.rows[0].sourceBlockSize = 2048;
    drive_.currentTrack = 0;
    ASSERT_TRUE(QKWriteFP(handle_, 32, packet.data(), 16));
    ASSERT_TRUE(QKWriteFP(handle_, 64, packet.data(), 16));
    ASSERT_TRUE(QKEndWriteFP(handle_));
    EXPECT_EQ(drive_.packetAddresses, (std::vector<DWORD>{32, 64}));
    EXPECT_EQ(drive_.calls, (std::vector<int>{143, 144, 142, 145, 142, 145, 146, 147}));
    // The fixed-packet track information comes back field by field.
    DWORD flag = 0;
    QKFPInfo info{};
    ASSERT_TRUE(QKGetInfoFP(handle_, &flag, &info));
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(info.packetSize, 16u);
    EXPECT_FALSE(QKGetInfoFP(handle_, &flag, nullptr));
    EXPECT_EQ(LastError(), 2u);
}

struct AudioFeed {
    std::vector<int> operations;
    int tracks = 2;
    DWORD blocksPerTrack = 20;
    DWORD badLength = 0;  // a length to hand back once instead of the data
    int given = 0, tracksGiven = 0;
    DWORD sent = 0;
};

int Feed(int operation, BYTE* buffer, DWORD* length, ULONG_PTR user) {
    auto* f = reinterpret_cast<AudioFeed*>(user);
    f->operations.push_back(operation);
    if (operation == 2) return f->tracksGiven < f->tracks ? 1 : 3;
    if (operation == 3) {
        ++f->tracksGiven;
        f->sent = 0;
    }
    if (operation != 5) return 0;
    if (f->badLength) {
        *length = f->badLength;
        return 1;
    }
    const DWORD n = std::min<DWORD>(16, f->blocksPerTrack - f->sent);
    std::memset(buffer, f->tracksGiven + 1, static_cast<size_t>(n) * 2352);
    *length = n * 2352;
    f->sent += n;
    return f->sent == f->blocksPerTrack ? 2 : 1;
}

TEST_F(WriteExportsTest, AudioCdFedByTheCallback) {
    drive_.totalBlocks = drive_.freeBlocks = 359849;
    struct Case {
        const char* what;
        int tracks;
        DWORD badLength;
        bool ok;
        DWORD error;
        std::vector<int> operations;
    } cases[] = {
        {"two tracks", 2, 0, true, 0, {1, 2, 5, 5, 3, 2, 5, 5, 3, 2, 4}},
        {"no track", 0, 0, false, 1, {1, 2, 4}},
        {"length not whole blocks", 1, 1000, false, 1, {1, 2, 5, 3, 4}},
        {"length too long", 1, 2352 * 16 + 2352, false, 1, {1, 2, 5, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drive_ = FakeDrive{};
        drive_.totalBlocks = drive_.freeBlocks = 359849;
        AudioFeed feed;
        feed.tracks = c.tracks;
        feed.badLength = c.badLength;
        EXPECT_EQ(QKWriteAudioCDBuf(handle_, &Feed, reinterpret_cast<ULONG_PTR>(&feed)) != 0, c.ok);
        if (!c.ok) {
            EXPECT_EQ(LastError(), c.error);
        }
        EXPECT_EQ(feed.operations, c.operations);
        EXPECT_EQ(Count(5), 1);
        EXPECT_EQ(Count(9), 1);
        EXPECT_EQ(drive_.header.trackCount, 99);
        EXPECT_EQ(drive_.header.writeMode, 1u);
    }
    // Each track's blocks arrive as given.
    EXPECT_EQ(drive_.rows.size(), 99u);
    // A disc with data on it is refused before anything is written.
    drive_ = FakeDrive{};
    drive_.freeBlocks = 1000;
    drive_.totalBlocks = 2000;
    AudioFeed feed;
    EXPECT_FALSE(QKWriteAudioCDBuf(handle_, &Feed, reinterpret_cast<ULONG_PTR>(&feed)));
    EXPECT_EQ(LastError(), 2u);
    EXPECT_TRUE(feed.operations.empty());
}

// The packet-written flag of the disc information: only drives that report packet media,
// only when the driver says so, and confirmed by the start of the disc (unreadable here, which
// counts as packet-written); such a disc reports its rewritable flag and nothing more.
TEST_F(WriteExportsTest, DiscInfoFindsPacketWrittenDiscs) {
    struct Case {
        const char* what;
        DWORD capsB;
        WORD answer;
        DWORD packet;
    } cases[] = {
        {"drive without packet media", 0, 1, 0},
        {"driver answers no", 0x100000, 0, 0},
        {"driver answers yes, no file system readable", 0x100000, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drive_ = FakeDrive{};
        drive_.caps[1] = c.capsB;
        drive_.packetAnswer = c.answer;
        QKDiscInfo info{};
        info.sessionCount = 77;
        ASSERT_TRUE(QKGetDiscInfo(handle_, &info)) << LastError();
        EXPECT_EQ(info.packetWritten, c.packet);
        EXPECT_EQ(info.sessionCount == 77, c.packet == 1) << "a packet disc leaves the other fields";
        if (c.packet) {
            EXPECT_EQ(info.rewritable, 1u);
        }
    }
}

// ---- Video CD stream write over the fake driver ------------------------------------------------------

// An MPEG-1 program stream cut into packs of 2324 bytes: pack header, then a packet of the
// given stream (0xE0 video, 0xC0 audio, 0xBE padding); the first video pack carries a system
// header, as multiplexers write it.
std::vector<BYTE> Packs(const std::vector<BYTE>& streams) {
    std::vector<BYTE> out;
    for (size_t i = 0; i < streams.size(); ++i) {
        std::vector<BYTE> pack(2324, 0);
        const BYTE head[12] = {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0x1B, 0x83};
        std::memcpy(pack.data(), head, 12);
        if (i == 0) {
            const BYTE sys[4] = {0, 0, 1, 0xBB};
            std::memcpy(pack.data() + 12, sys, 4);
            pack[25] = streams[i];
        } else {
            pack[12] = 0, pack[13] = 0, pack[14] = 1, pack[15] = streams[i];
        }
        pack[100] = static_cast<BYTE>(i);  // tells the packs apart
        out.insert(out.end(), pack.begin(), pack.end());
    }
    return out;
}

TEST(VcdStreamForming, PacksBecomeSectorsAndIncompletePacksWait) {
    const std::vector<BYTE> data = Packs({0xE0, 0xC0, 0xE0, 0xBE, 0xC0});
    struct Case {
        const char* what;
        std::vector<DWORD> chunks;   // bytes handed over per call
        std::vector<DWORD> formed;   // sectors formed per call
        DWORD maxSectors;
    } cases[] = {
        {"whole packs", {2324 * 5}, {5}, 28},
        {"a chunk ending mid-pack keeps the rest", {3000, 2324 * 5 - 3000}, {1, 4}, 28},
        {"tiny chunks", {20, 10, 2294, 2324 * 4}, {0, 0, 1, 4}, 28},
        {"more packs than the buffer", {2324 * 5}, {2}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BYTE> carry(2 * 28 * 2336);
        VcdStreamState state;
        state.carry = carry.data();
        state.videoPackSize = state.audioPackSize = 2324;
        std::vector<BYTE> sectors(28 * 2336);
        std::vector<BYTE> all;
        DWORD at = 0;
        for (size_t k = 0; k < c.chunks.size(); ++k) {
            const DWORD n = VcdStreamFormSectors(&state, 3, data.data() + at, c.chunks[k], c.maxSectors, sectors.data());
            at += c.chunks[k];
            EXPECT_EQ(n, c.formed[k]) << "call " << k;
            all.insert(all.end(), sectors.begin(), sectors.begin() + n * 2336);
        }
        if (c.maxSectors == 2) {
            EXPECT_EQ(state.carryCount, 3u * 2324) << "whole packs beyond the buffer wait in the carry";
            continue;
        }
        ASSERT_EQ(all.size(), 5u * 2336);
        EXPECT_EQ(state.carryCount, 0u);
        const BYTE expected[5][4] = {{3, 1, 0x62, 0x0F}, {3, 1, 0x64, 0x7F}, {3, 1, 0x62, 0x0F}, {3, 0, 0x60, 0}, {3, 1, 0x64, 0x7F}};
        for (int i = 0; i < 5; ++i) {
            const BYTE* sector = all.data() + i * 2336;
            EXPECT_EQ(std::memcmp(sector, expected[i], 4), 0) << "sector " << i;
            EXPECT_EQ(std::memcmp(sector + 4, expected[i], 4), 0) << "sector " << i;
            EXPECT_EQ(std::memcmp(sector + 8, data.data() + i * 2324, 2324), 0) << "sector " << i;
        }
    }
}

class VcdStreamTest : public WriteExportsTest {
protected:
    std::vector<BYTE> TrackData(int packs) {
        std::vector<BYTE> kinds;
        for (int i = 0; i < packs; ++i) kinds.push_back(i % 3 == 1 ? 0xC0 : 0xE0);
        return Packs(kinds);
    }
    // Subheader submode byte of sector `i` of track `track` as written.
    BYTE Submode(int track, size_t i) { return drive_.written[track].at(i * 2336 + 2); }
};

TEST_F(VcdStreamTest, TracksAreWrittenAtOnceWithMarginsAndTheFileSystemGoesIntoTrackOne) {
    ASSERT_TRUE(QKVCDStreamStart(handle_, 600, 8)) << LastError();
    EXPECT_EQ(drive_.reserved, 600u);
    EXPECT_EQ(drive_.lock, 1);
    EXPECT_EQ(drive_.header.writeMode, 1u);
    EXPECT_EQ(drive_.header.discType, 4u);
    EXPECT_EQ(drive_.header.trackCount, 98);
    EXPECT_EQ(drive_.rows.at(0).sourceBlockSize, 2336);
    EXPECT_EQ(drive_.rows.at(0).trackKind, 2);
    QKVCDTrkInfo info{};
    ASSERT_TRUE(QKVCDGetTrkInfo(handle_, &info));
    EXPECT_EQ(info.count, 1u);
    EXPECT_EQ(info.start[1], 752u) << "the first MPEG track follows the 600 reserved blocks";

    // Too much at once, or a first block without a second pack of each kind, is refused.
    ASSERT_TRUE(QKVCDStreamTrkStart(handle_));
    std::vector<BYTE> big(65409);
    EXPECT_FALSE(QKVCDStreamTrkWrite(handle_, 65409, big.data()));
    EXPECT_EQ(LastError(), 2u);
    const std::vector<BYTE> videoOnly = Packs({0xE0, 0xE0, 0xE0});
    EXPECT_FALSE(QKVCDStreamTrkWrite(handle_, static_cast<DWORD>(videoOnly.size()), videoOnly.data()));
    EXPECT_EQ(LastError(), 2u);
    EXPECT_TRUE(drive_.written[0].empty()) << "nothing written for the refused block";

    // Track 2: 40 packs handed over in odd-sized chunks, the last pack cut short.
    std::vector<BYTE> data = TrackData(40);
    data.resize(data.size() - 1000);
    for (size_t at = 0; at < data.size();) {
        const DWORD n = static_cast<DWORD>(std::min<size_t>(data.size() - at, 7777 + at % 1000));
        ASSERT_TRUE(QKVCDStreamTrkWrite(handle_, n, data.data() + at)) << LastError();
        at += n;
    }
    ASSERT_TRUE(QKVCDStreamTrkEnd(handle_)) << LastError();
    EXPECT_EQ(drive_.written[0].size(), (30u + 39 + 45) * 2336) << "the partial pack is dropped";
    EXPECT_EQ(Submode(0, 0), 0x60);
    EXPECT_EQ(Submode(0, 30), 0x62);
    EXPECT_EQ(Submode(0, 31), 0x64);
    EXPECT_EQ(Submode(0, 30 + 39 + 44), 0x61) << "the track's last sector ends the record";
    EXPECT_EQ(Submode(0, 30 + 39 + 43), 0x60);

    // Track 3: a carried 1,988 bytes plus a full 65,408-byte block make 29 whole packs,
    // one more than the sector buffer holds: they go out as runs of 28 and 1.
    ASSERT_TRUE(QKVCDStreamTrkStart(handle_));
    data = TrackData(61);
    size_t at = 0;
    for (DWORD n : {8960u, 65408u, 65408u, 1988u}) {
        drive_.runs.clear();
        ASSERT_TRUE(QKVCDStreamTrkWrite(handle_, n, data.data() + at)) << LastError();
        if (at == 8960) {
            EXPECT_EQ(drive_.runs, (std::vector<DWORD>{28, 1}));
        }
        for (DWORD run : drive_.runs) EXPECT_LE(run, 28u);
        at += n;
    }
    ASSERT_TRUE(QKVCDStreamTrkEnd(handle_)) << LastError();
    EXPECT_EQ(drive_.written[1].size(), (30u + 61 + 45) * 2336);
    EXPECT_EQ(drive_.written[0].at(0), 1) << "file number of the first MPEG track (track 2)";
    EXPECT_EQ(drive_.written[1].at(0), 2) << "file number of the second MPEG track";
    for (int p = 0; p < 61; ++p)
        ASSERT_EQ(drive_.written[1].at((30 + p) * 2336 + 8 + 100), static_cast<BYTE>(p)) << "pack " << p << " in order";

    ASSERT_TRUE(QKVCDGetTrkInfo(handle_, &info));
    EXPECT_EQ(info.count, 3u);
    EXPECT_EQ(info.length[1], 114u);
    EXPECT_EQ(info.start[2], 752u + 114 + 152);
    EXPECT_EQ(info.length[2], 136u);

    ASSERT_TRUE(QKVCDStreamEnd(handle_)) << LastError();
    EXPECT_EQ(Count(138), 1);
    EXPECT_EQ(Count(140), 1);
    ASSERT_EQ(drive_.reservedData.size(), 600u * 2336) << "exactly the reserved blocks";
    EXPECT_EQ(std::memcmp(drive_.reservedData.data() + 16 * 2336 + 8 + 1, "CD001", 5), 0) << "ISO 9660 volume";
    EXPECT_EQ(std::memcmp(drive_.reservedData.data() + 150 * 2336 + 8, "VIDEO_CD", 8), 0) << "INFO.VCD";
    const BYTE* entries = drive_.reservedData.data() + 151 * 2336 + 8;
    EXPECT_EQ(std::memcmp(entries, "ENTRYVCD", 8), 0);
    EXPECT_EQ(entries[11], 2) << "two entries";
    EXPECT_EQ(drive_.lock, 0);
    EXPECT_EQ(handle_->vcdStream, nullptr);
}

TEST_F(VcdStreamTest, AFailedReservedTrackStillUnlocksAndFrees) {
    ASSERT_TRUE(QKVCDStreamStart(handle_, 300, 8));
    drive_.failCall[139] = 2;
    drive_.failAt[139] = 1102;
    EXPECT_FALSE(QKVCDStreamEnd(handle_));
    EXPECT_EQ(Count(140), 0);
    EXPECT_EQ(drive_.lock, 0);
    EXPECT_EQ(handle_->vcdStream, nullptr);
    // Without a stream write started, the track exports refuse.
    EXPECT_FALSE(QKVCDStreamTrkStart(handle_));
    EXPECT_EQ(LastError(), 2u);
}

TEST_F(VcdStreamTest, ComposedExportsWithoutMovies) {
    AddToHandle(0, 20, 1);
    ASSERT_TRUE(QKVCDStart(handle_));
    DWORD n = 99;
    ASSERT_TRUE(QKGetTrackNum(handle_, &n));
    EXPECT_EQ(n, 0u);
    QKVCDTrkInfo info;
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_TRUE(QKVCDGetTrkInfo(handle_, &info));
    const QKVCDTrkInfo zero{};
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
    // Nothing to write: error 20, and a file that is no MPEG stream leaves the list as it was.
    QKWriteParam param{};
    param.mode = 1;
    EXPECT_FALSE(QKVCDWrite(handle_, &param));
    EXPECT_EQ(LastError(), 20u);
    const std::string text = (dir_ / "notes.mpg").string();
    std::ofstream(text) << std::string(5000, 'x');
    EXPECT_FALSE(QKVCDAddMPEG(handle_, text.c_str(), nullptr));
    ASSERT_TRUE(QKVCDGetTrkInfo(handle_, &info));
    EXPECT_EQ(info.count, 0u);
    DWORD percent = 9, phase = 9, pass = 9;
    ASSERT_TRUE(QKVCDQueryProgress(handle_, &percent, &phase, &pass));
    EXPECT_EQ(phase, 255u);
    EXPECT_FALSE(QKVCDSetPBCFolder(handle_, std::string(272, 'a').c_str())) << "a folder too long for its field";
    EXPECT_TRUE(QKVCDEnd(handle_));
    EXPECT_EQ(handle_->vcdComposing, 0u);
    EXPECT_FALSE(QKVCDStart(nullptr));
}

// ---- The read-ahead cache --------------------------------------------------------------------------

TEST(ReadAheadCache, SlotsStartAtSlotBoundariesAndFailuresReachTheWriter) {
    const fs::path dir = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / "readahead";
    fs::create_directories(dir);
    CTrackList list(1, 0);
    std::vector<std::vector<BYTE>> data;
    struct Spec {
        int mode;
        DWORD blocks;
    } specs[] = {{0, 100}, {4, 60}};
    for (int i = 0; i < 2; ++i) {
        const DWORD size = specs[i].mode == 4 ? 2352 : 2048;
        data.push_back(Pattern(static_cast<size_t>(specs[i].blocks) * size, i + 5));
        const std::string path = (dir / ("c" + std::to_string(i))).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.back().data()), data.back().size());
        auto* track = new CFileTrack();
        ASSERT_EQ(track->Init(path.c_str()), 0);
        track->SetMode(specs[i].mode);
        track->SetCached(1);
        ASSERT_EQ(list.InsertTrack(0, track), 0);
    }
    TrackWriteSize sizes[kWriteSizeEntries] = {{32, 65536}, {27, 63504}};
    std::vector<BYTE> ring(12 * 65536);
    CReadAheadCache cache;
    ASSERT_EQ(cache.Start(&list, ring.data(), static_cast<DWORD>(ring.size()), sizes), 0);
    EXPECT_EQ(cache.SlotSize(), 65536u);
    EXPECT_EQ(cache.SlotCount(), 12u);
    std::vector<BYTE> slot(65536), got1, got2;
    for (int run = 0; run < 4; ++run) {  // 100 blocks: 32, 32, 32, 4
        ASSERT_EQ(cache.Take(slot.data()), 0);
        got1.insert(got1.end(), slot.begin(), slot.begin() + std::min<size_t>(65536, data[0].size() - got1.size()));
    }
    for (int run = 0; run < 3; ++run) {  // 60 blocks: 27, 27, 6, each at the start of a slot
        ASSERT_EQ(cache.Take(slot.data()), 0);
        got2.insert(got2.end(), slot.begin(), slot.begin() + std::min<size_t>(63504, data[1].size() - got2.size()));
    }
    EXPECT_TRUE(got1 == data[0]);
    EXPECT_TRUE(got2 == data[1]);
    // Nothing more comes: the writer is told instead of waiting for ever.
    EXPECT_NE(cache.Take(slot.data()), 0);
    cache.Stop();

    // A source that vanished: the producer's open failure is the writer's answer.
    fs::remove(dir / "c0");
    CReadAheadCache failing;
    ASSERT_EQ(failing.Start(&list, ring.data(), static_cast<DWORD>(ring.size()), sizes), 0);
    EXPECT_NE(failing.Take(slot.data()), 0);
    failing.Stop();
    EXPECT_FALSE(failing.Running());
    fs::remove_all(dir);
}

// ---- The source-file eraser ---------------------------------------------------------------------------

TEST(FileShredder, OverwritesWholeFilesThenDeletesThemAndTheirEmptyFolder) {
    const fs::path dir = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / "shred";
    fs::remove_all(dir);
    struct Case {
        size_t bytes;
        DWORD method;
        int expectedPattern;  // byte every overwritten position holds before the delete; -1 any
    } cases[] = {{100, 0, 0x00}, {300 * 1024 + 17, 0, 0x00}, {70000, 3, 0x33}, {5000, 2, 0xAA}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const fs::path folder = dir / "sub";
        fs::create_directories(folder);
        const fs::path file = folder / "secret.bin";
        std::vector<BYTE> content = Pattern(c.bytes, 3);
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(content.data()), content.size());
        CFileShredder shredder;
        ShredderSettings settings;
        settings.method = c.method;
        shredder.SetSettings(settings);
        struct Seen {
            std::string path;
            std::vector<BYTE> before;
        } seen{file.string(), {}};
        shredder.SetCallback(
            [](int step, void* user) {
                auto* s = static_cast<Seen*>(user);
                if (step != 1) return;
                std::ifstream in(s->path, std::ios::binary);
                s->before.assign(std::istreambuf_iterator<char>(in), {});
            },
            &seen);
        ASSERT_EQ(shredder.EraseFile(file.string().c_str()), 1);
        // Every byte of the file was overwritten, in whole sectors, before it went away.
        ASSERT_GE(seen.before.size(), c.bytes);
        EXPECT_EQ(seen.before.size() % shredder.BytesPerSector(), 0u);
        for (size_t i = 0; i < c.bytes; ++i)
            ASSERT_EQ(seen.before[i], c.expectedPattern) << i;
        EXPECT_FALSE(fs::exists(file));
        EXPECT_FALSE(fs::exists(folder / "0"));
        EXPECT_FALSE(fs::exists(folder));
    }
    // A folder that still holds a file stays; a read-only file is erased all the same.
    const fs::path folder = dir / "keep";
    fs::create_directories(folder);
    std::ofstream(folder / "other.txt") << "x";
    std::ofstream(folder / "ro.txt") << "read only";
    fs::permissions(folder / "ro.txt", fs::perms::owner_read);
    CFileShredder shredder;
    ASSERT_EQ(shredder.Open((folder / "ro.txt").string().c_str()), 1);
    int finished = 0;
    ULONGLONG done = 0;
    ASSERT_EQ(shredder.EraseChunk(&done, &finished), 1);
    EXPECT_EQ(done, 9u);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(shredder.Close(), 1);
    EXPECT_FALSE(fs::exists(folder / "ro.txt"));
    EXPECT_TRUE(fs::exists(folder / "other.txt"));
    fs::remove_all(dir);
}

}  // namespace

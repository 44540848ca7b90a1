// mmccdr writing on the emulated recorder under the identities of this build's models: a
// two-track CD-R track at once and an audio CD by cue sheet with CD-Text (read back by
// cd-info), the raw writer of type 8 (sectors descrambled back into the user data), and the
// DVD recorder writing a blank DVD-R and DVD-RW incrementally (read back by udfinfo).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "drivers/core/cdsector.h"
#include "drivers/mmc/mmccdr/tests/support.h"
#include "drivers/mmc/tests/emu_support.h"
#include "platform/base/byteorder.h"

using namespace cdrtest;

namespace {

namespace fs = std::filesystem;

// The outside tool a test judges by; missing: skipped, or failed under CI.
bool Tool(const char* name) {
    // The shell prints the path of a tool it finds, so empty output means the tool is missing.
    if (!Shell(std::string("command -v ") + name).empty()) return true;
    // Only a CI variable of exactly "true" turns a missing tool into a failure. The function still
    // returns false then, so the test stops at its skip while the failure stays recorded.
    if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") ADD_FAILURE() << name << " missing";
    return false;
}

// The process id keeps runs that go on side by side apart, but two calls with one name in one
// process share the directory. The caller removes it when done.
fs::path TempDir(const char* name) {
    auto dir = fs::temp_directory_path() / (std::string("mmccdr_") + name + std::to_string(getpid()));
    fs::create_directories(dir);
    return dir;
}

// A recorder with a medium in it and a started driver context on top. The medium is loaded and the
// identity set before DrvMMCInit, because the start-up settles driveType, which the tests check
// right after construction.
struct Emu {
    Emu(const char* vendor, const char* product, emurec::MediumKind medium) {
        emurec::DriveProfile profile = emurec::DriveProfile::AllMedia();
        profile.vendor = vendor;
        profile.product = product;
        profile.bus = plat::scsi::BusType::Scsi;
        drive = std::make_shared<emurec::Drive>(profile);
        drive->LoadBlank(medium);
        device = emurec::MakeDevice(drive, emurec::InfoFor(*drive, "emu0"));
        transport = std::make_unique<SffDeviceTransport>(device);
        ctx = NewContext(transport.get());
        transport->Attach(&ctx->command, true);
        SetIdentity(ctx.get(), vendor, product);
        ctx->command.blockSize = 2048;
        DrvMMCInit(ctx.get());
    }
    // Returns copies in the order of the log, so back() is the last such command sent. Entries
    // without a command block are passed over before their first byte is read.
    std::vector<emurec::LogEntry> Sent(uint8_t opcode) const {
        std::vector<emurec::LogEntry> out;
        for (const auto& e : drive->Log())
            if (!e.cdb.empty() && e.cdb[0] == opcode) out.push_back(e);
        return out;
    }
    // Members are destroyed from the last to the first, so the context goes before the transport
    // whose pointer it was given. Keep this order.
    std::shared_ptr<emurec::Drive> drive;
    std::shared_ptr<plat::scsi::Device> device;
    std::unique_ptr<SffDeviceTransport> transport;
    std::unique_ptr<DrvSffContext> ctx;
};

// The row starts zeroed, so what is not passed here, the ISRC for one, stays empty until a test
// fills it in.
SffTrackRow Row(BYTE kind, WORD size, DWORD blocks, DWORD pregap) {
    SffTrackRow r{};
    r.trackKind = kind;
    r.sourceBlockSize = size;
    r.dataBlocks = blocks;
    r.pregap = pregap;
    return r;
}

// Since i * 7 repeats every 256 bytes, the i >> 10 term is what makes neighbouring 2048-byte
// blocks differ. With seed 1, block 0 starts with 1 and block 1 with 3, as 2048 * 7 is 0 modulo
// 256 and 2048 >> 10 is 2. A byte depends only on its index and the seed, so a shorter fill equals
// the start of a longer one.
std::vector<BYTE> Fill(DWORD blocks, DWORD size, BYTE seed) {
    std::vector<BYTE> b(static_cast<size_t>(blocks) * size);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<BYTE>(i * 7 + seed + (i >> 10));
    return b;
}

// Owns the memory one write session works from. Attach hands the context bare pointers into these
// vectors, so the job must outlive the writing, and rows and packs must be complete before Attach
// is called.
struct Job {
    std::vector<SffTrackRow> rows;
    std::vector<BYTE> work = std::vector<BYTE>(64 * 2448);
    std::vector<BYTE> packs;
    void Attach(DrvSffContext* ctx, DWORD mode, bool keepOpen = false) {
        ctx->writeDescription.writeMode = mode;
        ctx->writeDescription.trackCount = static_cast<SHORT>(rows.size());
        ctx->writeDescription.keepOpen = keepOpen ? 1 : 0;
        ctx->trackTable = rows.data();
        ctx->workBuffer = work.data();
        ctx->workBufferSize = static_cast<DWORD>(work.size());
        ctx->writeSettings.speedCode = 255;
        // State 1 is the one a session start begins from. Setting it here lets a second job run on
        // a context that has already finished a session.
        ctx->writeState = 1;
        if (!packs.empty()) {
            ctx->writeDescription.cdTextPresent = 1;
            // Packs are counted in units of 24 bytes, so the three packs of the audio test, 72
            // bytes, give 3.
            ctx->writeDescription.cdTextPackCount = static_cast<DWORD>(packs.size() / 24);
            ctx->writeDescription.cdTextPacks = packs.data();
        }
    }
};

// The five steps of a session in the order WriteAll calls them, so that one loop can drive both
// families of driver calls.
struct Ops {
    DWORD (*start)(DrvSffContext*);
    DWORD (*track)(DrvSffContext*);
    DWORD (*write)(DrvSffContext*, WORD, BYTE*);
    DWORD (*end)(DrvSffContext*);
    DWORD (*close)(DrvSffContext*);
};
const Ops kTao{DrvMMCStartSession, DrvMMCWriteNewTrack, DrvMMCWriteContinue, DrvMMCEndTrack, DrvMMCEndSession};
const Ops kDao{DrvMMCStartSessionDO, DrvMMCWriteNewTrackDO, DrvMMCWriteContinueDO, DrvMMCEndTrackDO,
               DrvMMCEndSessionDO};

// Starts the session, then for each row starts a track, writes it in runs of at most `run` blocks
// and ends it, and closes the session last. data[t] must hold all blocks of row t. A failed ASSERT
// leaves only this function, so the calling test goes on to its own checks.
void WriteAll(DrvSffContext* ctx, const Job& job, const std::vector<std::vector<BYTE>>& data, DWORD run, const Ops& ops) {
    ASSERT_EQ(ops.start(ctx), 0u);
    for (size_t t = 0; t < job.rows.size(); ++t) {
        ASSERT_EQ(ops.track(ctx), 0u) << t;
        const DWORD size = job.rows[t].sourceBlockSize, total = job.rows[t].dataBlocks;
        for (DWORD at = 0; at < total; at += run) {
            // The last run takes what is left: 300 blocks in runs of 27 go out as eleven full runs
            // and one of 3.
            const DWORD n = std::min(run, total - at);
            // The driver takes a non-const buffer, so it gets a copy. Whatever it does to the
            // bytes, the source stays fit for the later comparisons.
            std::vector<BYTE> chunk(data[t].begin() + at * size, data[t].begin() + (at + n) * size);
            ASSERT_EQ(ops.write(ctx, static_cast<WORD>(n), chunk.data()), 0u) << t << " at " << at;
        }
        ASSERT_EQ(ops.end(ctx), 0u) << t;
    }
    ASSERT_EQ(ops.close(ctx), 0u);
}

// One CD-Text pack (18 bytes with its CRC, padded to 24).
void AddPack(std::vector<BYTE>& packs, BYTE type, BYTE track, BYTE seq, const char* text) {
    BYTE p[24] = {};
    p[0] = type;
    p[1] = track;
    p[2] = seq;
    // At most 12 characters are taken. A shorter text is padded with zeros, and one of 12 or more
    // goes in without a terminator.
    std::strncpy(reinterpret_cast<char*>(p + 4), text, 12);
    // The checksum covers the 4 header bytes and the 12 text bytes, so it must be computed after
    // both are set. It is stored high byte first.
    const WORD crc = CdQCrc(p, 16);
    p[16] = static_cast<BYTE>(crc >> 8);
    p[17] = static_cast<BYTE>(crc);
    packs.insert(packs.end(), p, p + 24);
}

// Saves the emulated disc as a BIN/CUE pair and returns what cd-info prints about it. A failed
// save is recorded but does not stop the call, and the directory is gone by the time the text is
// returned.
std::string CdInfo(emurec::Drive& drive, const char* name) {
    const auto dir = TempDir(name);
    std::string err;
    EXPECT_TRUE(drive.SaveBinCue((dir / "a.bin").string(), (dir / "a.cue").string(), &err)) << err;
    const std::string info = Shell("cd-info --no-device-info --no-cddb --cue-file " + (dir / "a.cue").string());
    fs::remove_all(dir);
    return info;
}

// The sleep hook is global to the process, so the destructor has to take it out again or later
// tests would run without waits. The tests declare this before Emu so that it covers the driver's
// start-up too and is removed last.
struct NoWaits {
    NoWaits() { SffSetSleepHook([](DWORD) {}); }
    ~NoWaits() { SffSetSleepHook(nullptr); }
};

TEST(CdrWritingTool, TwoTrackCdrTrackAtOnceReadsInCdInfo) {
    if (!Tool("cd-info")) GTEST_SKIP() << "cd-info missing";
    NoWaits quiet;
    Emu e("PLEXTOR ", "CD-R   PX-W4012S", emurec::MediumKind::CdR);
    ASSERT_EQ(e.ctx->driveType, 33u);
    Job job;
    job.rows = {Row(1, 2048, 300, 150), Row(1, 2048, 200, 150)};
    job.Attach(e.ctx.get(), 1);
    // A run of 27 divides neither 300 nor 200, so both tracks end in a short run, of 3 and 11
    // blocks.
    WriteAll(e.ctx.get(), job, {Fill(300, 2048, 1), Fill(200, 2048, 2)}, 27, kTao);
    const std::string info = CdInfo(*e.drive, "tao");
    // Block 0 is shown as 00:02:00 because disc time counts the 150 blocks before it, at 75 a
    // second.
    EXPECT_NE(info.find("  1: 00:02:00  000000 data"), std::string::npos) << info;
    EXPECT_NE(info.find("  2: "), std::string::npos) << info;
    EXPECT_NE(info.find(" data "), std::string::npos) << info;
    const auto& tracks = e.drive->GetMedium().tracks;
    ASSERT_GE(tracks.size(), 2u);
    EXPECT_EQ(0, std::memcmp(e.drive->Store().Get(0)->main.data(), Fill(1, 2048, 1).data(), 16));
    // The page is left set for a test write after the session.
    const auto selects = e.Sent(0x15);
    ASSERT_FALSE(selects.empty());
    // The MODE SELECT(6) list has a 4-byte header and an 8-byte block descriptor, so the page
    // starts at byte 12. Bit 10h of its byte 2 is the test write bit.
    EXPECT_TRUE(selects.back().dataOut[12 + 2] & 0x10);
    EXPECT_FALSE(e.Sent(0x5B).empty());

    // The closed disc as this build's records tell it.
    SffMediaInfo3 m{};
    ASSERT_EQ(DrvMMCGetMediaInfo3(e.ctx.get(), &m), 0u);
    EXPECT_EQ(m.recordedTrackCount, 2);
    EXPECT_EQ(m.sessionCount, 1);
    EXPECT_EQ(m.noFreeSpace, 1u);
    EXPECT_EQ(m.discKind, 1);
    EXPECT_EQ(m.freeBlocks, 0u);
    SffMediaInfo folded{};
    ASSERT_EQ(DrvMMCGetMediaInfo(e.ctx.get(), &folded), 0u);
    EXPECT_EQ(folded.status, 1u);
    SffTrackInfo3 t1{}, t2{};
    ASSERT_EQ(DrvMMCGetTrackInfo3(e.ctx.get(), 1, &t1), 0u);
    ASSERT_EQ(DrvMMCGetTrackInfo3(e.ctx.get(), 2, &t2), 0u);
    EXPECT_EQ(t1.trackStart, 0u);
    // A lower bound only, since a reported track length may count blocks behind the user data. The
    // exact 300 is checked further down through DrvMMCGetRealTrackLength.
    EXPECT_GE(t1.trackLength, 300u);
    EXPECT_GT(t2.trackStart, 300u);
    EXPECT_GE(t2.trackLength, 200u);
    EXPECT_EQ(t2.dataMode, 1);
    WORD first = 0, last = 0;
    ASSERT_EQ(DrvMMCGetFirstTrackNo(e.ctx.get(), &first, &last), 0u);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 2);

    // Read back directly at 2048 bytes (type 33) and through the raw 2352-byte buffer (type
    // 5), both as the user data written.
    const std::vector<BYTE> second = Fill(200, 2048, 2);
    for (DWORD type : {33u, 5u}) {
        SCOPED_TRACE(type);
        e.ctx->driveType = type;
        std::vector<BYTE> back(20 * 2048);
        // The second argument is the phase of the read: 0 and 2 come before and after it with no
        // blocks and no buffer, and 1 transfers the data.
        ASSERT_EQ(DrvMMCReadEx(e.ctx.get(), 0, 0, 0, nullptr, 2048, 0x10), 0u);
        // Starting 10 blocks into the track makes an address that is off by some blocks show up,
        // as the comparison starts at byte 10 * 2048 of the fill.
        ASSERT_EQ(DrvMMCReadEx(e.ctx.get(), 1, t2.trackStart + 10, 20, back.data(), 2048, 0x10), 0u);
        ASSERT_EQ(DrvMMCReadEx(e.ctx.get(), 2, 0, 0, nullptr, 2048, 0x10), 0u);
        EXPECT_EQ(0, std::memcmp(back.data(), second.data() + 10 * 2048, back.size()));
    }
    // The driver chooses its way by driveType, so the type found at start-up is put back before
    // the next calls.
    e.ctx->driveType = 33;

    // The data track's readable end, found by reading back from the next track's start.
    DWORD length = 0;
    ASSERT_EQ(DrvMMCGetRealTrackLength(e.ctx.get(), 1, 1, 0, t2.trackStart - 1, &length), 0u);
    EXPECT_EQ(length, 300u);
}

TEST(CdrReading, AudioTrackEndAndCopyPermitBySubChannel) {
    NoWaits quiet;
    Emu e("PLEXTOR ", "CD-R   PX-W4012S", emurec::MediumKind::CdR);
    mmctest::WriteAudioCd(*e.drive);
    // Track 1 ends at 599: blocks 600 to 749 are track 2's pre-gap. Type 33 takes the block
    // address of the last unit of track 1, type 0 its absolute time.
    for (DWORD type : {33u, 0u}) {
        SCOPED_TRACE(type);
        e.ctx->driveType = type;
        DWORD length = 0;
        // The search range ends at 749, the last block of the pre-gap, so the call has to step
        // back over 150 blocks. The last block of track 1 is 599, which makes its length 600.
        ASSERT_EQ(DrvMMCGetRealTrackLength(e.ctx.get(), 1, 15, 0, 749, &length), 0u);
        EXPECT_EQ(length, 600u);
    }
    e.ctx->driveType = 33;
    // The permit does not simply repeat the emulator's copy mode: 1 gives 1, 2 gives 0 and 3 gives
    // 2.
    const struct {
        uint8_t mode;
        DWORD permit;
    } cases[] = {{1, 1}, {2, 0}, {3, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        e.drive->SetCopyMode(1, c.mode);
        // No case expects 9, so a call that succeeds without setting its output fails the check.
        // Block 100 lies in track 1, whose mode was just set.
        DWORD permit = 9;
        ASSERT_EQ(DrvMMCGetCopyPermit(e.ctx.get(), 100, &permit), 0u);
        EXPECT_EQ(permit, c.permit);
    }
}

TEST(CdrWritingTool, AudioCueSheetWithCdTextReadsInCdInfo) {
    if (!Tool("cd-info")) GTEST_SKIP() << "cd-info missing";
    NoWaits quiet;
    Emu e("LITEON  ", "CRW3200S", emurec::MediumKind::CdR);
    ASSERT_EQ(e.ctx->driveType, 30u);
    e.drive->SetModePage(0x05, std::vector<uint8_t>(56, 0));  // this writer keeps a 56-byte page
    Job job;
    // Track 2 has no pre-gap, so it starts directly at block 600 where track 1 ends.
    job.rows = {Row(0, 2352, 600, 150), Row(0, 2352, 450, 0)};
    std::memcpy(job.rows[0].isrc, "JPABC0800001", 12);
    // Type 80h carries titles: track 0 names the disc, 1 and 2 the tracks, and the next number
    // runs on from pack to pack.
    AddPack(job.packs, 0x80, 0, 0, "Album");
    AddPack(job.packs, 0x80, 1, 1, "First");
    AddPack(job.packs, 0x80, 2, 2, "Second");
    job.Attach(e.ctx.get(), 0);
    // Attach does not touch the catalog number, but it must be in place before WriteAll, where the
    // session start sends the cue sheet. All 13 digits are copied without a terminator.
    std::memcpy(e.ctx->writeDescription.catalogNumber, "4901234567894", 13);
    WriteAll(e.ctx.get(), job, {Fill(600, 2352, 1), Fill(450, 2352, 2)}, 26, kDao);
    const std::string info = CdInfo(*e.drive, "dao");
    EXPECT_NE(info.find("  1: 00:02:00  000000 audio"), std::string::npos) << info;
    // Track 2 at block 600 is (600 + 150) / 75 = 10 seconds. The lead-out, track AAh or 170, is at
    // 600 + 450 = 1050, which gives 16 seconds.
    EXPECT_NE(info.find("  2: 00:10:00  000600 audio"), std::string::npos) << info;
    EXPECT_NE(info.find("170: 00:16:00  001050 leadout"), std::string::npos) << info;
    EXPECT_EQ(e.drive->GetMedium().mcn, "4901234567894");
    EXPECT_FALSE(e.drive->GetMedium().cdText.empty()) << "CD-Text reached the lead-in";
    // Lead-in runs of 30 blocks of 96 bytes for this writer.
    bool leadIn = false;
    // Lead-in blocks lie below address 0, so the address field of WRITE(10) is read as a signed
    // number to find them.
    for (const auto& w : e.Sent(0x2A))
        if (static_cast<int32_t>(plat::GetBe32(&w.cdb[2])) < 0 && w.dataLength == 30 * 96) leadIn = true;
    EXPECT_TRUE(leadIn);
}

TEST(CdrWriting, RawWriterOfType8DescramblesIntoUserData) {
    NoWaits quiet;
    Emu e("        ", "ReWritable-2x2x6", emurec::MediumKind::CdR);
    ASSERT_EQ(e.ctx->driveType, 8u);
    Job job;
    job.rows = {Row(1, 2048, 300, 150)};
    job.Attach(e.ctx.get(), 0);
    const std::vector<BYTE> user = Fill(300, 2048, 9);
    WriteAll(e.ctx.get(), job, {user}, 26, kDao);
    // Raw writes of this type need a raw writer in the context, so the session end must leave the
    // pointer null for a later write outside a session to be refused.
    EXPECT_EQ(e.ctx->rawWriter, nullptr);
    for (LONG a : {0, 1, 150, 299}) {
        const auto* b = e.drive->Store().Get(a);
        ASSERT_NE(b, nullptr) << a;
        ASSERT_EQ(b->main.size(), 2352u);
        std::vector<BYTE> s(b->main.begin(), b->main.end());
        // Scrambling is an exclusive-or with a fixed sequence, so applying it a second time
        // restores the sector. It works on a copy, and the emulator's store keeps the scrambled
        // bytes.
        ScrambleSector(s.data());
        EXPECT_EQ(s[15], 1);
        // The user data follows 12 sync bytes and a 4-byte header, whose last byte, 15, is the
        // mode checked above.
        EXPECT_EQ(0, std::memcmp(s.data() + 16, user.data() + a * 2048, 2048)) << a;
        ASSERT_EQ(b->sub.size(), 16u);
        EXPECT_EQ(b->sub[1], 0x01);
    }
    // Raw blocks of 2368 bytes; the lead-out of 6750 blocks went out in runs of 20.
    size_t leadOut = 0;
    for (const auto& w : e.Sent(0x2A)) {
        // Each raw block is 2352 bytes of sector and 16 of sub-channel, 2368 in all.
        EXPECT_EQ(w.dataLength % 2368, 0u);
        // Blocks from 300 on are lead-out. The signed test is needed as well: address -150 read
        // unsigned is FFFFFF6Ah, which would pass as above 300.
        if (plat::GetBe32(&w.cdb[2]) >= 300 && static_cast<int32_t>(plat::GetBe32(&w.cdb[2])) > 0) leadOut += plat::GetBe16(&w.cdb[7]);
    }
    EXPECT_EQ(leadOut, 6750u);
}

// A UDF image made by mkudffs, `blocks` 2048-byte blocks.
std::vector<BYTE> UdfImage(const fs::path& dir, DWORD blocks) {
    const auto path = dir / "in.udf";
    Shell("mkudffs --media-type=dvdr --blocksize=2048 --label=MMCCDR " + path.string() + " " + std::to_string(blocks));
    std::ifstream in(path.string(), std::ios::binary);
    std::vector<BYTE> image((std::istreambuf_iterator<char>(in)), {});
    // An empty image stays empty, so that a failed mkudffs is not turned into zeros of the right
    // size.
    if (!image.empty()) image.resize(static_cast<size_t>(blocks) * 2048);  // the tail mkudffs leaves unwritten
    return image;
}

TEST(CdrWritingTool, DvdRecorderWritesBlankDvdRIncrementally) {
    if (!Tool("mkudffs") || !Tool("udfinfo")) GTEST_SKIP() << "udftools missing";
    NoWaits quiet;
    Emu e("PIONEER ", "DVD-RW  DVR-303", emurec::MediumKind::DvdR);
    ASSERT_EQ(e.ctx->driveType, 34u);
    const auto dir = TempDir("dvdr");
    const std::vector<BYTE> image = UdfImage(dir, 2048);
    ASSERT_EQ(image.size(), 2048u * 2048);
    Job job;
    job.rows = {Row(1, 2048, 2048, 0)};
    // The disc is kept open, as the second session below has to be appended to it.
    job.Attach(e.ctx.get(), 1, true);
    WriteAll(e.ctx.get(), job, {image}, 32, kTao);
    EXPECT_TRUE(e.Sent(0x53).empty()) << "no RESERVE TRACK on the incremental way";
    bool incremental = false;
    for (const auto& s : e.Sent(0x55)) {
        // The MODE SELECT(10) list has an 8-byte header and an 8-byte block descriptor, so the
        // page starts at byte 16. The next line looks for write type 0 with the link size valid, a
        // link size of 16 and data block type 8. One such page among those sent is enough.
        const BYTE* p = s.dataOut.data() + 16;
        if ((p[2] & 0x0F) == 0 && (p[2] & 0x20) && p[5] == 16 && p[4] == 8) incremental = true;
    }
    EXPECT_TRUE(incremental);
    // This build's DVD record of the disc, and the end of the UDF volume at its start.
    SffMediaInfo3 m{};
    ASSERT_EQ(DrvMMCGetMediaInfo3(e.ctx.get(), &m), 0u);
    EXPECT_EQ(static_cast<BYTE>(m.mediaCatalogNumber[1]), 0x11);
    EXPECT_GE(m.recordedTrackCount, 1);
    EXPECT_EQ(m.discKind, 1);
    EXPECT_EQ(m.resultFlags & kSffMediaComplete, kSffMediaComplete);
    const DWORD end = mmccdr::SffUdfTrackEnd(e.ctx.get(), 0);
    EXPECT_GT(end, 257u);
    EXPECT_LE(end, 2049u);  // partition start + length + 1

    // A second session goes behind the first, again incrementally.
    int next = 0;
    ASSERT_EQ(DrvMMCGetFirstWriteAddress(e.ctx.get(), &next), 0u);
    // The first track fills blocks 0 to 2047. The drive may leave a gap between sessions, so only
    // the lower bound is fixed.
    EXPECT_GE(next, 2048);
    Job more;
    more.rows = {Row(1, 2048, 64, 0)};
    // Attaching to the same context replaces the track table and work buffer of the first job and
    // sets the state back for a new session start.
    more.Attach(e.ctx.get(), 1, true);
    const std::vector<BYTE> tail = Fill(64, 2048, 7);
    WriteAll(e.ctx.get(), more, {tail}, 32, kTao);
    const auto* b = e.drive->Store().Get(next);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(0, std::memcmp(b->main.data(), tail.data(), 2048));
    // The log was never cleared, so this covers both sessions.
    EXPECT_TRUE(e.Sent(0x53).empty());
    WORD sessions = 0;
    ASSERT_EQ(DrvMMCGetNumSession(e.ctx.get(), &sessions), 0u);
    EXPECT_EQ(sessions, 2);
    std::string err;
    ASSERT_TRUE(e.drive->SaveIso((dir / "out.iso").string(), &err)) << err;
    const std::string info = Shell("udfinfo " + (dir / "out.iso").string());
    // The label was given to mkudffs, so finding it shows that the volume written in the first
    // session is still readable after the second.
    EXPECT_NE(info.find("MMCCDR"), std::string::npos) << info;
    fs::remove_all(dir);
}

// A single-session DVD-R takes the reserved-track way: write type 2 and RESERVE TRACK of the
// track's length.
TEST(CdrWritingTool, DvdRecorderReservesTheTrackOfASingleSession) {
    if (!Tool("mkudffs") || !Tool("udfinfo")) GTEST_SKIP() << "udftools missing";
    NoWaits quiet;
    Emu e("PIONEER ", "DVD-RW  DVR-303", emurec::MediumKind::DvdR);
    const auto dir = TempDir("dvdsao");
    const std::vector<BYTE> image = UdfImage(dir, 1024);
    // The drive set for disc at once: its blank track does not report packet writing.
    rectest::Host{*e.drive}.SetWriteParams(2, 8, 4, 0);
    Job job;
    job.rows = {Row(1, 2048, 1024, 0)};
    job.Attach(e.ctx.get(), 0);
    WriteAll(e.ctx.get(), job, {image}, 32, kDao);
    const auto reserves = e.Sent(0x53);
    ASSERT_EQ(reserves.size(), 1u);
    // RESERVE TRACK carries the track length in bytes 5 to 8 of the command, high byte first.
    EXPECT_EQ(plat::GetBe32(&reserves[0].cdb[5]), 1024u);
    bool sao = false;
    // The write type is the low half of byte 2 of the page, which again starts at byte 16. Type 2
    // is session at once.
    for (const auto& s : e.Sent(0x55)) sao = sao || (s.dataOut[16 + 2] & 0x0F) == 2;
    EXPECT_TRUE(sao);
    std::string err;
    ASSERT_TRUE(e.drive->SaveIso((dir / "out.iso").string(), &err)) << err;
    const std::string info = Shell("udfinfo " + (dir / "out.iso").string());
    EXPECT_NE(info.find("MMCCDR"), std::string::npos) << info;
    fs::remove_all(dir);
}

TEST(CdrWritingTool, DvdRecorderQuickFormatsDvdRwThenGrowsIt) {
    if (!Tool("mkudffs") || !Tool("udfinfo")) GTEST_SKIP() << "udftools missing";
    NoWaits quiet;
    Emu e("PIONEER ", "DVD-RW  DVR-303", emurec::MediumKind::DvdRw);
    const auto dir = TempDir("dvdrw");
    const std::vector<BYTE> image = UdfImage(dir, 1024);
    std::vector<BYTE> formats;
    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE(session);
        // Without a fresh log the first round's format would be collected again in the second,
        // giving 54h, 54h, 4Ch.
        e.drive->ClearLog();
        Job job;
        job.rows = {Row(1, 2048, 1024, 0)};
        // The disc stays open after the first round so that the second can extend it.
        job.Attach(e.ctx.get(), 1, true);
        WriteAll(e.ctx.get(), job, {image}, 32, kTao);
        // Byte 8 of the FORMAT UNIT list holds the format type in its upper six bits. A list too
        // short to have it is noted as 0, which fails the comparison instead of reading past the
        // end.
        for (const auto& f : e.Sent(0x04)) formats.push_back(f.dataOut.size() > 8 ? f.dataOut[8] : 0);
    }
    // One format per round: 54h is type 15h, the quick format of the blank disc, and 4Ch is type
    // 13h, the quick grow of what the first round wrote.
    EXPECT_EQ(formats, (std::vector<BYTE>{0x54, 0x4C}));
    std::string err;
    ASSERT_TRUE(e.drive->SaveIso((dir / "out.iso").string(), &err)) << err;
    const std::string info = Shell("udfinfo " + (dir / "out.iso").string());
    EXPECT_NE(info.find("MMCCDR"), std::string::npos) << info;
    fs::remove_all(dir);
}

}  // namespace

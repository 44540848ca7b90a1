// The generic driver writing, reading back, verifying, blanking and formatting on the emulated
// recorder: CDs track at once, by cue sheet with CD-Text and raw (read by cd-info or
// descrambled), DVD-R, DVD+R DL and BD-R images (udfinfo), and the erasing and fixed-packet
// paths with the drive's scripted refusals.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "drivers/core/cdsector.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/mmccommon/tests/support.h"
#include "drivers/mmc/mmccommon/writing.h"
#include "drivers/mmc/tests/emu_support.h"
#include "platform/base/byteorder.h"
#include "platform/scsi/sense.h"

using namespace gtest_generic;
namespace g = mmccommon;

namespace {

namespace fs = std::filesystem;

// Asks the shell's own lookup for the tool. A missing tool lets the caller skip on a developer's
// machine, but where CI is set to "true" it also records a failure, so a build server cannot pass
// by quietly skipping these cases.
bool Tool(const char* name) {
    if (!mmctest::Shell(std::string("command -v ") + name).empty()) return true;
    if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") ADD_FAILURE() << name << " missing";
    return false;
}

// The process id in the name keeps test processes running at the same time out of each other's
// files. The callers remove the directory themselves.
fs::path TempDir(const char* name) {
    auto dir = fs::temp_directory_path() / (std::string("mmccommon_") + name + std::to_string(getpid()));
    fs::create_directories(dir);
    return dir;
}

// A stored block's main data equals `want` (an empty block holds zeros).
bool SameBlock(const emurec::Block* b, const BYTE* want, size_t n) {
    // A null block was not written at all, which differs from a block stored as empty, so it does
    // not match even when zeros are wanted.
    if (!b) return false;
    if (b->main.empty()) return std::all_of(want, want + n, [](BYTE v) { return v == 0; });
    // The stored block may be longer than n, and the bytes past n are not compared.
    return b->main.size() >= n && std::memcmp(b->main.data(), want, n) == 0;
}

// The base class opens the context and runs DrvSFFInit before this body loads the medium, so
// whatever the driver knows about the disc it must find out in the later calls. The block size is
// preset to 2048 because commands may be sent before a session start has set one.
struct Loaded : Emu {
    explicit Loaded(emurec::MediumKind medium) {
        drive->LoadBlank(medium);
        ctx->command.blockSize = 2048;
    }
    // Returns whole log entries in the order sent, with the data that went out and the status, for
    // commands since the last ClearLog. Without a ClearLog that includes what DrvSFFInit sent.
    std::vector<emurec::LogEntry> Sent(uint8_t opcode) const {
        std::vector<emurec::LogEntry> out;
        for (const auto& e : drive->Log())
            if (!e.cdb.empty() && e.cdb[0] == opcode) out.push_back(e);
        return out;
    }
};

// Kind 0 is an audio track, 1 is Mode 1 and 2 is Mode 2. The fields not named here stay zero.
SffTrackRow Row(BYTE kind, WORD size, DWORD blocks, DWORD pregap) {
    SffTrackRow r{};
    r.trackKind = kind;
    r.sourceBlockSize = size;
    r.dataBlocks = blocks;
    r.pregap = pregap;
    return r;
}

// The term i * 7 repeats after 256 bytes, so by itself it would make all 2048-byte blocks alike;
// adding i >> 10 makes neighbours differ. With seed 1, block 0 starts with 1 and block 1 with 3.
// The sequence depends on the position alone, so Fill(1, ...) gives the first block of a longer
// fill with the same seed.
std::vector<BYTE> Fill(DWORD blocks, DWORD size, BYTE seed) {
    std::vector<BYTE> b(static_cast<size_t>(blocks) * size);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<BYTE>(i * 7 + seed + (i >> 10));
    return b;
}

// Builds one CD-Text pack: four header bytes, up to 12 characters padded with zeros, then the CRC
// of those 16 bytes with the high byte first. The driver counts packs in strides of 24 bytes, so
// the last six bytes stay zero. Longer text is cut at 12 characters, not continued in another
// pack.
void AddPack(std::vector<BYTE>& packs, BYTE type, BYTE track, BYTE seq, const char* text) {
    BYTE p[24] = {};
    p[0] = type;
    p[1] = track;
    p[2] = seq;
    std::strncpy(reinterpret_cast<char*>(p + 4), text, 12);
    const WORD crc = CdQCrc(p, 16);
    p[16] = static_cast<BYTE>(crc >> 8);
    p[17] = static_cast<BYTE>(crc);
    packs.insert(packs.end(), p, p + 24);
}

// Owns the memory that the context merely points to. A Job must outlive the driver calls made with
// it, and its rows and packs must be complete before Attach, since growing a vector later would
// leave the context with a stale pointer and an old count.
struct Job {
    std::vector<SffTrackRow> rows;
    std::vector<BYTE> work = std::vector<BYTE>(64 * 1024);
    std::vector<BYTE> packs;
    // Does by hand what a caller of the driver has to prepare: the session description, the track
    // table, the work buffer and the speed. Mode 0 is disc at once and mode 1 is track at once.
    void Attach(DrvSffContext* ctx, DWORD mode, bool keepOpen = false) {
        ctx->writeDescription.writeMode = mode;
        ctx->writeDescription.trackCount = static_cast<SHORT>(rows.size());
        ctx->writeDescription.firstTrackNumber = 1;
        ctx->writeDescription.keepOpen = keepOpen ? 1 : 0;
        ctx->trackTable = rows.data();
        ctx->workBuffer = work.data();
        ctx->workBufferSize = static_cast<DWORD>(work.size());
        ctx->writeSettings.speedCode = 255;
        ctx->writeState = 1;
        // Without packs the CD-Text fields keep the values of the new context, so a job is free of
        // CD-Text simply by leaving the vector empty.
        if (!packs.empty()) {
            ctx->writeDescription.cdTextPresent = 1;
            ctx->writeDescription.cdTextPackCount = static_cast<DWORD>(packs.size() / 24);
            ctx->writeDescription.cdTextPacks = packs.data();
        }
    }
};

// The five steps of a recording in the order they must be called. One table per write mode lets
// WriteAll drive both with the same loop.
struct Ops {
    DWORD (*start)(DrvSffContext*);
    DWORD (*track)(DrvSffContext*);
    DWORD (*write)(DrvSffContext*, WORD, BYTE*);
    DWORD (*end)(DrvSffContext*);
    DWORD (*close)(DrvSffContext*);
};
const Ops kTao{g::DrvSFFStartSession, g::DrvSFFWriteNewTrack, g::DrvSFFWriteContinue, g::DrvSFFEndTrack,
               g::DrvSFFEndSession};
const Ops kDao{g::DrvSFFStartSessionDO, g::DrvSFFWriteNewTrackDO, g::DrvSFFWriteContinueDO, g::DrvSFFEndTrackDO,
               g::DrvSFFEndSessionDO};

// Runs the whole sequence: start, then new track, writes and end for each row, then close. data[t]
// must hold all blocks of rows[t]. A failed ASSERT leaves just this function, so the calling test
// goes on to its own checks.
void WriteAll(DrvSffContext* ctx, const Job& job, const std::vector<std::vector<BYTE>>& data, DWORD run,
              const Ops& ops) {
    ASSERT_EQ(ops.start(ctx), 0u);
    for (size_t t = 0; t < job.rows.size(); ++t) {
        ASSERT_EQ(ops.track(ctx), 0u) << t;
        const DWORD size = job.rows[t].sourceBlockSize, total = job.rows[t].dataBlocks;
        for (DWORD at = 0; at < total; at += run) {
            // The last run of a track may be short: 300 blocks in runs of 27 make eleven full runs
            // (297 blocks) and one of 3.
            const DWORD n = std::min(run, total - at);
            // The driver takes a pointer to writable bytes, so each run is handed over as a copy
            // and the source stays intact for the later comparison.
            std::vector<BYTE> chunk(data[t].begin() + at * size, data[t].begin() + (at + n) * size);
            ASSERT_EQ(ops.write(ctx, static_cast<WORD>(n), chunk.data()), 0u) << t << " at " << at;
        }
        ASSERT_EQ(ops.end(ctx), 0u) << t;
    }
    ASSERT_EQ(ops.close(ctx), 0u);
}

// Exports the recorded disc as a BIN/CUE pair and returns what cd-info prints about it. Error
// output is merged into the text, so a failing tool shows up in the message of the expectation
// that did not match.
std::string CdInfo(emurec::Drive& drive, const char* name) {
    const auto dir = TempDir(name);
    std::string err;
    EXPECT_TRUE(drive.SaveBinCue((dir / "a.bin").string(), (dir / "a.cue").string(), &err)) << err;
    const std::string info =
        mmctest::Shell("cd-info --no-device-info --no-cddb --cue-file " + (dir / "a.cue").string() + " 2>&1");
    fs::remove_all(dir);
    return info;
}

// ---- CD ----------------------------------------------------------------------------------------

TEST(GenericWritingTool, TwoTrackCdrTrackAtOnceReadsInCdInfo) {
    if (!Tool("cd-info")) GTEST_SKIP() << "cd-info missing";
    Loaded e(emurec::MediumKind::CdR);
    std::vector<DWORD> sleeps;
    // The hook is a lambda without captures, so it reaches the local vector through a static
    // pointer.
    static std::vector<DWORD>* log;
    log = &sleeps;
    // Must come after Loaded, whose constructor installs the empty hook and would replace this
    // one.
    SffSetSleepHook([](DWORD ms) { log->push_back(ms); });
    Job job;
    job.rows = {Row(1, 2048, 300, 150), Row(1, 2048, 200, 150)};
    job.Attach(e.ctx.get(), 1);
    WriteAll(e.ctx.get(), job, {Fill(300, 2048, 1), Fill(200, 2048, 2)}, 27, kTao);
    // Puts the empty hook back before the vector goes out of scope; a later wait would otherwise
    // write through a dangling pointer.
    SffSetSleepHook([](DWORD) {});
    const std::string info = CdInfo(*e.drive, "tao");
    // Track 1 starts at block 0, shown as 00:02:00 because disc time runs 150 frames (2 seconds)
    // ahead of the block address.
    EXPECT_NE(info.find("  1: 00:02:00  000000 data"), std::string::npos) << info;
    EXPECT_NE(info.find("  2: "), std::string::npos) << info;
    EXPECT_EQ(0, std::memcmp(e.drive->Store().Get(0)->main.data(), Fill(1, 2048, 1).data(), 16));
    // Each track's first write waits 3 s before it asks for the next writable address.
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 3000u), 3) << "two first writes and the session end";
    // Track-at-once pages (write type 1, Mode 1: data block type 8); the last of the reset
    // sequence leaves the test-write bit set.
    const auto selects = e.Sent(0x55);
    ASSERT_GE(selects.size(), 2u);
    // The page follows the 8-byte mode parameter header, hence the 8 in each index. Byte 2 holds
    // the write type in its low four bits and the test-write bit at 10h; byte 4 is the data block
    // type.
    EXPECT_EQ(selects.front().dataOut[8 + 2] & 0x0F, 1);
    EXPECT_EQ(selects.front().dataOut[8 + 4], 8);
    EXPECT_TRUE(selects.back().dataOut[8 + 2] & 0x10);
    // A single CLOSE TRACK/SESSION serves the two-track session, so ending a track does not send
    // one for each track.
    EXPECT_EQ(e.Sent(0x5B).size(), 1u);
}

TEST(GenericWriting, EndTrackReportsAFailedFlush) {
    Loaded e(emurec::MediumKind::CdR);
    Job job;
    job.rows = {Row(1, 2048, 20, 150)};
    job.Attach(e.ctx.get(), 1);
    ASSERT_EQ(g::DrvSFFStartSession(e.ctx.get()), 0u);
    ASSERT_EQ(g::DrvSFFWriteNewTrack(e.ctx.get()), 0u);
    auto data = Fill(20, 2048, 3);
    ASSERT_EQ(g::DrvSFFWriteContinue(e.ctx.get(), 20, data.data()), 0u);
    // SYNCHRONIZE CACHE fails twice with a write error (3/0C/00), so a repeated flush does not
    // hide the first failure. The script is added after the data went through, which leaves the
    // flush as the source of the error.
    e.drive->GetScript().AddFailure(0x35, 1, {3, 0x0C, 0x00}, 2);
    EXPECT_NE(g::DrvSFFEndTrack(e.ctx.get()), 0u) << "neither flush took the blocks";
}

struct CueCase {
    const char* name;
    // The first SEND CUE SHEET is refused with 5/24/00 (invalid field), and the driver has to send
    // a second one in a changed form.
    bool rejectFirst;
    bool run32;  // general option word 1
};

class GenericCueSheet : public ::testing::TestWithParam<CueCase> {};

TEST_P(GenericCueSheet, AudioCdWithCdTextReadsInCdInfo) {
    if (!Tool("cd-info")) GTEST_SKIP() << "cd-info missing";
    Loaded e(emurec::MediumKind::CdR);
    // The options are set after initialisation, straight in the driver state. With this word at 1
    // the disc-at-once routines send a cue sheet; at 0 they write raw blocks, as the GenericRaw
    // cases do.
    e.State().options.useCueSheet = 1;
    e.State().options.leadInRun32 = GetParam().run32 ? 1 : 0;
    if (GetParam().rejectFirst) e.drive->GetScript().AddFailure(0x5D, 1, {5, 0x24, 0x00});
    Job job;
    job.rows = {Row(0, 2352, 600, 150), Row(0, 2352, 450, 150)};
    AddPack(job.packs, 0x80, 0, 0, "Album");
    AddPack(job.packs, 0x80, 1, 1, "First");
    AddPack(job.packs, 0x80, 2, 2, "Second");
    job.Attach(e.ctx.get(), 0);
    WriteAll(e.ctx.get(), job, {Fill(600, 2352, 1), Fill(450, 2352, 2)}, 26, kDao);
    const std::string info = CdInfo(*e.drive, "dao");
    EXPECT_NE(info.find("  1: 00:02:00  000000 audio"), std::string::npos) << info;
    // Track 1 takes 600 blocks and the pregap 150, so track 2 begins at block 750. Adding the
    // 150-frame offset gives 900 frames, which is 00:12:00.
    EXPECT_NE(info.find("  2: 00:12:00  000750 audio"), std::string::npos) << info;
    EXPECT_NE(info.find("TITLE: Album"), std::string::npos) << info;
    EXPECT_FALSE(e.drive->GetMedium().cdText.empty());

    // Lead-in, track 1 index 0 and 1, track 2 index 0, index 1 150 blocks later, lead-out.
    const auto sheets = e.Sent(0x5D);
    // A refused sheet appears in the log too, so the retry case finds two entries and compares the
    // first with the last.
    ASSERT_EQ(sheets.size(), GetParam().rejectFirst ? 2u : 1u);
    const auto& first = sheets.front().dataOut;
    const auto& last = sheets.back().dataOut;
    // Each entry has 8 bytes: control and address, track, index, data form, one further byte, then
    // minute, second and frame. Six entries make 48 bytes.
    ASSERT_EQ(last.size(), 6u * 8);
    EXPECT_EQ(last[3], 0x41) << "lead-in with CD-Text";
    EXPECT_EQ(last[5 * 8 + 1], 0xAA);
    EXPECT_EQ(last[3 * 8 + 1], 2);
    EXPECT_EQ(last[3 * 8 + 2], 0);
    EXPECT_EQ(last[4 * 8 + 2], 1);
    // Turns minute, second and frame into frames at 75 a second: 00:10:00 gives 750 and 00:12:00
    // gives 900, the two-second pregap apart.
    const int t20 = (last[3 * 8 + 5] * 60 + last[3 * 8 + 6]) * 75 + last[3 * 8 + 7];
    const int t21 = (last[4 * 8 + 5] * 60 + last[4 * 8 + 6]) * 75 + last[4 * 8 + 7];
    EXPECT_EQ(t21 - t20, 150);
    // What the retry must look like: the control bits (high nibble of byte 0) of the lead-in and
    // lead-out entries are zero, while the lead-out keeps data form 01h from the first sheet.
    if (GetParam().rejectFirst) {
        EXPECT_EQ(first[5 * 8 + 3], 0x01);
        EXPECT_EQ(last[0] & 0xF0, 0);
        EXPECT_EQ(last[5 * 8] & 0xF0, 0);
        EXPECT_EQ(last[5 * 8 + 3], 0x01);
    }
    // Lead-in text runs of 32 blocks, or of the buffer size over 96 (64 KB: 682 blocks), at
    // negative addresses.
    const DWORD run = GetParam().run32 ? 32 : 682;
    bool leadIn = false;
    // The address is read as signed, since lead-in blocks lie below zero. The pregap takes -150 to
    // -1, so the limit of -150 keeps its writes from being taken for lead-in text.
    for (const auto& w : e.Sent(0x2A))
        if (static_cast<int32_t>(plat::GetBe32(&w.cdb[2])) < -150 && plat::GetBe16(&w.cdb[7]) == run) leadIn = true;
    EXPECT_TRUE(leadIn);
}

// The name of each case becomes part of the gtest name, so it may hold letters and digits but no
// spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Forms, GenericCueSheet,
                         ::testing::Values(CueCase{"FirstTry", false, false}, CueCase{"Retry", true, false},
                                           CueCase{"LeadInRunsOf32", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class GenericRaw : public ::testing::TestWithParam<bool> {};

// Option word 2 = 0: a Mode 1 CD goes raw in 2368-byte blocks whose descrambled user data is
// the source; with CD-Text the blocks are 2448 bytes and an audio track's samples are the
// source as they are.
TEST_P(GenericRaw, BlocksCarryTheSource) {
    // The parameter chooses CD-Text, and with it the track type: an audio track of 2352-byte
    // blocks when true, a Mode 1 track of 2048-byte blocks when false.
    const bool cdText = GetParam();
    Loaded e(emurec::MediumKind::CdR);
    e.State().options.useCueSheet = 0;
    Job job;
    const WORD size = cdText ? 2352 : 2048;
    job.rows = {Row(cdText ? 0 : 1, size, 300, 150)};
    if (cdText) {
        AddPack(job.packs, 0x80, 0, 0, "Raw");
        AddPack(job.packs, 0x80, 1, 1, "Data");
    }
    job.Attach(e.ctx.get(), 0);
    const std::vector<BYTE> source = Fill(300, size, 9);
    WriteAll(e.ctx.get(), job, {source}, 26, kDao);
    // The raw writer must be gone from the context once the session has ended; the lead-out
    // failure test asks the same of the error path.
    EXPECT_EQ(e.ctx->rawWriter, nullptr);
    // Both sizes are the 2352-byte sector plus sub-channel data: 16 bytes make 2368 and 96 bytes
    // make 2448. The recorder stores the sub-channel apart, so the main data is 2352 bytes either
    // way.
    const DWORD stride = cdText ? 2448 : 2368;
    for (LONG a : {0, 1, 150, 299}) {
        const auto* b = e.drive->Store().Get(a);
        ASSERT_NE(b, nullptr) << a;
        ASSERT_EQ(b->main.size(), 2352u);
        std::vector<BYTE> s(b->main.begin(), b->main.end());
        if (cdText) {
            EXPECT_EQ(0, std::memcmp(s.data(), source.data() + a * 2352, 2352)) << a;
            continue;
        }
        // Scrambling is an XOR with a fixed sequence, so applying it a second time restores the
        // sector. Byte 15 is then the mode, and the user data follows the 12 sync bytes and 4
        // header bytes.
        ScrambleSector(s.data());
        EXPECT_EQ(s[15], 1);
        EXPECT_EQ(0, std::memcmp(s.data() + 16, source.data() + a * 2048, 2048)) << a;
    }
    size_t leadOut = 0;
    for (const auto& w : e.Sent(0x2A)) {
        // The raw writer regroups its input: the calls bring 26 blocks, yet a WRITE(10) may carry
        // at most 25, and what goes out must be whole raw blocks.
        EXPECT_EQ(w.dataOut.size() % stride, 0u);
        EXPECT_LE(plat::GetBe16(&w.cdb[7]), 25u);
        // The track fills blocks 0 to 299, so writes from 300 on belong to the lead-out. It must
        // total 6750 blocks, which is 90 seconds at 75 blocks each.
        if (static_cast<int32_t>(plat::GetBe32(&w.cdb[2])) >= 300) leadOut += plat::GetBe16(&w.cdb[7]);
    }
    EXPECT_EQ(leadOut, 6750u);
    const auto pages = e.Sent(0x55);
    ASSERT_FALSE(pages.empty());
    // Write type 3 is raw. Data block type 1 stands for the 2368-byte form and 3 for the 2448-byte
    // form, so the page must agree with the stride checked above.
    EXPECT_EQ(pages.front().dataOut[8 + 2] & 0x0F, 3);
    EXPECT_EQ(pages.front().dataOut[8 + 4], cdText ? 3 : 1);
    if (cdText) {
        EXPECT_FALSE(e.drive->GetMedium().cdText.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, GenericRaw, ::testing::Bool());

TEST(GenericWriting, RawLeadOutFailureIsReported) {
    Loaded e(emurec::MediumKind::CdR);
    e.State().options.useCueSheet = 0;
    Job job;
    job.rows = {Row(1, 2048, 40, 150)};
    job.Attach(e.ctx.get(), 0);
    ASSERT_EQ(g::DrvSFFStartSessionDO(e.ctx.get()), 0u);
    ASSERT_EQ(g::DrvSFFWriteNewTrackDO(e.ctx.get()), 0u);
    auto data = Fill(40, 2048, 5);
    ASSERT_EQ(g::DrvSFFWriteContinueDO(e.ctx.get(), 40, data.data()), 0u);
    ASSERT_EQ(g::DrvSFFEndTrackDO(e.ctx.get()), 0u);
    // Block 1000 lies far behind the 40-block track, so the error is met while the session end
    // writes the lead-out. All earlier steps have already succeeded by then.
    e.drive->GetScript().AddWriteError(1000);
    EXPECT_NE(g::DrvSFFEndSessionDO(e.ctx.get()), 0u);
    EXPECT_EQ(e.ctx->rawWriter, nullptr);
}

// ---- DVD and BD ----------------------------------------------------------------------------------

std::vector<BYTE> UdfImage(const fs::path& dir, DWORD blocks) {
    const auto path = dir / "in.udf";
    mmctest::Shell("mkudffs --media-type=dvdr --blocksize=2048 --label=GENERIC " + path.string() + " " +
                   std::to_string(blocks) + " 2>&1");
    std::ifstream in(path.string(), std::ios::binary);
    std::vector<BYTE> image((std::istreambuf_iterator<char>(in)), {});
    // Brings the file to exactly the requested number of blocks. An empty image means mkudffs
    // failed and is left empty, so that the caller's size check catches it instead of recording
    // plain zeros.
    if (!image.empty()) image.resize(static_cast<size_t>(blocks) * 2048);
    return image;
}

struct ImageCase {
    const char* name;
    emurec::MediumKind medium;
    DWORD mode;  // 0 disc at once, 1 track at once
};

class GenericImage : public ::testing::TestWithParam<ImageCase> {};

TEST_P(GenericImage, StoredBlockForBlock) {
    if (!Tool("mkudffs") || !Tool("udfinfo")) GTEST_SKIP() << "udftools missing";
    Loaded e(GetParam().medium);
    const auto dir = TempDir(GetParam().name);
    const std::vector<BYTE> image = UdfImage(dir, 4096);
    // Stops here if the image could not be made, since the block comparisons below index into it.
    ASSERT_EQ(image.size(), 4096u * 2048);
    Job job;
    job.rows = {Row(1, 2048, 4096, 0)};
    job.Attach(e.ctx.get(), GetParam().mode);
    WriteAll(e.ctx.get(), job, {image}, 32, GetParam().mode ? kTao : kDao);
    // The first block, block 256, where UDF keeps an anchor descriptor, and the last block of the
    // image.
    for (LONG a : {0L, 256L, 4095L}) {
        EXPECT_TRUE(SameBlock(e.drive->Store().Get(a), image.data() + a * 2048, 2048)) << a;
    }
    // Read back and verified through the block reads of the DVD and BD path.
    std::vector<BYTE> back(8 * 2048);
    // Reading takes three calls: 0 prepares without a buffer, 1 transfers blocks and 2 finishes.
    // The finishing call's result is not checked here.
    ASSERT_EQ(g::DrvSFFReadEx(e.ctx.get(), 0, 0, 0, nullptr, 2048, 0), 0u);
    ASSERT_EQ(g::DrvSFFReadEx(e.ctx.get(), 1, 256, 8, back.data(), 2048, 0), 0u);
    EXPECT_EQ(0, std::memcmp(back.data(), image.data() + 256 * 2048, back.size()));
    g::DrvSFFReadEx(e.ctx.get(), 2, 0, 0, nullptr, 2048, 0);
    // A block count of 0 is the preparing call of the verify; the next call names a real range.
    EXPECT_EQ(g::DrvSFFVerify(e.ctx.get(), 0, 0), 0u);
    EXPECT_EQ(g::DrvSFFVerify(e.ctx.get(), 100, 16), 0u);
    std::string err;
    ASSERT_TRUE(e.drive->SaveIso((dir / "out.iso").string(), &err)) << err;
    const std::string info = mmctest::Shell("udfinfo " + (dir / "out.iso").string() + " 2>&1");
    EXPECT_NE(info.find("GENERIC"), std::string::npos) << info;
    if (GetParam().medium == emurec::MediumKind::BdR) {
        // The session is closed, then the disc finalized.
        std::vector<int> closes;
        // The low three bits of byte 2 hold the close function: 1 for a track, 2 for a session and
        // 6 for finalizing a BD-R. Other closes may come earlier, so the last two alone are
        // compared.
        for (const auto& c : e.Sent(0x5B)) closes.push_back(c.cdb[2] & 0x07);
        ASSERT_GE(closes.size(), 2u);
        EXPECT_EQ(closes[closes.size() - 2], 2);
        EXPECT_EQ(closes.back(), 6);
    }
    if (GetParam().medium == emurec::MediumKind::DvdPlusRDl) {
        // The layer boundary: (size / 2 + 15) rounded down to 16.
        bool boundary = false;
        // SEND DVD STRUCTURE with format 20h carries the layer boundary at data bytes 8 to 11,
        // hence the minimum of 12 bytes. For 4096 blocks it is 2048 + 15 = 2063, rounded down to
        // 2048.
        for (const auto& s : e.Sent(0xBF))
            if (s.cdb[7] == 0x20 && s.dataOut.size() >= 12 && plat::GetBe32(&s.dataOut[8]) == ((4096 / 2 + 15) & ~15u))
                boundary = true;
        EXPECT_TRUE(boundary);
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Media, GenericImage,
                         ::testing::Values(ImageCase{"DvdR", emurec::MediumKind::DvdR, 1},
                                           ImageCase{"DvdPlusRDl", emurec::MediumKind::DvdPlusRDl, 0},
                                           ImageCase{"BdR", emurec::MediumKind::BdR, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Reading, verifying, blanking, formatting -------------------------------------------------

TEST(GenericVerify, StopsAtTheUnreadableBlock) {
    Loaded e(emurec::MediumKind::CdR);
    Job job;
    job.rows = {Row(1, 2048, 20, 150)};
    job.Attach(e.ctx.get(), 1);
    WriteAll(e.ctx.get(), job, {Fill(20, 2048, 4)}, 20, kTao);
    // The error is added after the recording and the log is cleared, so the reads counted below
    // come from the two verify calls.
    e.drive->GetScript().AddReadError(7);
    e.drive->ClearLog();
    ASSERT_EQ(g::DrvSFFVerify(e.ctx.get(), 0, 0), 0u);
    EXPECT_NE(g::DrvSFFVerify(e.ctx.get(), 0, 10), 0u);
    std::vector<DWORD> singles;
    // Picks the READ CD commands whose 24-bit block count is 1. When the run of ten fails, the
    // driver reads block by block to find the bad one; it stops at block 7 and does not ask for 8
    // and 9.
    for (const auto& r : e.Sent(0xBE))
        if (r.cdb[6] == 0 && r.cdb[7] == 0 && r.cdb[8] == 1) singles.push_back(plat::GetBe32(&r.cdb[2]));
    EXPECT_EQ(singles, (std::vector<DWORD>{0, 1, 2, 3, 4, 5, 6, 7}));
    // A readable run verifies in one command.
    e.drive->GetScript().Clear();
    EXPECT_EQ(g::DrvSFFVerify(e.ctx.get(), 0, 10), 0u);
}

TEST(GenericReadEx, ReturnsUserDataOfModeOneBlocks) {
    Loaded e(emurec::MediumKind::CdR);
    Job job;
    job.rows = {Row(1, 2048, 30, 150)};
    job.Attach(e.ctx.get(), 1);
    const auto user = Fill(30, 2048, 8);
    WriteAll(e.ctx.get(), job, {user}, 30, kTao);
    std::vector<BYTE> out(10 * 2048);
    ASSERT_EQ(g::DrvSFFReadEx(e.ctx.get(), 0, 0, 0, nullptr, 2048, 0), 0u);
    // Blocks 5 to 14 lie inside the track, so a wrong start address or block size would show up in
    // the comparison.
    ASSERT_EQ(g::DrvSFFReadEx(e.ctx.get(), 1, 5, 10, out.data(), 2048, 16), 0u);
    EXPECT_EQ(0, std::memcmp(out.data(), user.data() + 5 * 2048, out.size()));
}

TEST(GenericBlank, CdRwBlanksWithoutLoopCallbacks) {
    Loaded e(emurec::MediumKind::CdRw);
    // Static because the callback is a lambda without captures. It is reset by hand since it would
    // keep its count if the test ran again in the same process.
    static int calls;
    calls = 0;
    DrvSetLoopCallback(e.ctx.get(), [](DWORD_PTR) { ++calls; }, 0);
    // The drive reports "operation in progress" three times after the BLANK, so the driver really
    // has to wait, and the loop callback must still not be called.
    e.drive->GetScript().AddBusyAfter(0xA1, 3, {2, 0x04, 0x07});
    EXPECT_EQ(g::DrvSFFBlank(e.ctx.get(), 1, 0), 0u);
    const auto blanks = e.Sent(0xA1);
    ASSERT_EQ(blanks.size(), 1u);
    // 10h is the immediate bit and 1 the minimal blanking type.
    EXPECT_EQ(blanks[0].cdb[1], 0x11);
    EXPECT_EQ(calls, 0);
    // Type 24 goes out as command AFh. Its result is ignored, and the check is on the bytes sent.
    g::DrvSFFBlank(e.ctx.get(), 24, 0);  // the recorder does not know the command
    ASSERT_EQ(e.Sent(0xAF).size(), 1u);
    EXPECT_EQ(e.Sent(0xAF)[0].cdb[2], 0xFF);
}

// The two types take different paths on the same medium: 23 sends FORMAT UNIT and writes nothing,
// while 1 writes 272 blocks in runs of at most 20, for example thirteen runs of 20 and one of 12.
TEST(GenericBlank, DvdPlusRwFormatsForType23AndClearsForType1) {
    Loaded e(emurec::MediumKind::DvdPlusRw);
    EXPECT_EQ(g::DrvSFFBlank(e.ctx.get(), 23, 0), 0u);
    EXPECT_FALSE(e.Sent(0x04).empty());
    EXPECT_TRUE(e.Sent(0x2A).empty());
    e.drive->ClearLog();
    EXPECT_EQ(g::DrvSFFBlank(e.ctx.get(), 1, 0), 0u);
    DWORD blocks = 0;
    for (const auto& w : e.Sent(0x2A)) {
        EXPECT_LE(plat::GetBe16(&w.cdb[7]), 20u);
        blocks += plat::GetBe16(&w.cdb[7]);
    }
    EXPECT_EQ(blocks, 272u);
    // No job was attached, so a track table used while clearing must not stay behind in the
    // context.
    EXPECT_EQ(e.ctx->trackTable, nullptr);
}

TEST(GenericBlank, QuickDvdRamBlankKeepsTheVolumeDescriptors) {
    for (bool iso : {true, false}) {
        SCOPED_TRACE(iso);
        Loaded e(emurec::MediumKind::DvdRam);
        // The 5Ah filler makes leftovers visible: the blank may keep the signature bytes and byte
        // 883, but the rest of the block has to become zero.
        std::vector<BYTE> pvd(2048, 0x5A);
        if (iso) {
            pvd[0] = 1;
            std::memcpy(pvd.data() + 1, "CD001", 5);
            pvd[6] = 1;
            pvd[883] = 0xB2;
        }
        // Block 16 is written with a plain WRITE(10), without a session, because DVD-RAM is
        // randomly writable.
        ASSERT_EQ(SffCmdWrite10(&e.ctx->command, 0, 16, 1, pvd.data()), 0u);
        EXPECT_EQ(g::DrvSFFBlank(e.ctx.get(), 1, 0), 0u);
        std::vector<BYTE> want16(2048, 0), want17(2048, 0);
        if (iso) {
            // The literal is split after \x01 because a hex escape takes in all hex digits that
            // follow, and the C, D and digits of CD001 would become part of it.
            std::memcpy(want16.data(), "\x01" "CD001\x01", 7);
            want16[883] = 0xB2;
            // Block 17 becomes the terminator (type FFh) that ends the descriptor list. Without
            // the CD001 signature both blocks must be zero.
            std::memcpy(want17.data(), "\xFF" "CD001\x01", 7);
        }
        EXPECT_TRUE(SameBlock(e.drive->Store().Get(16), want16.data(), 2048));
        EXPECT_TRUE(SameBlock(e.drive->Store().Get(17), want17.data(), 2048));
        EXPECT_EQ(e.Sent(0x04).size(), 0u) << "a quick blank does not format";
    }
}

TEST(GenericFormat, FixedPacketRetryTakesThirtyTwoThirtyNinthsOfTheFreeBlocks) {
    Emu e;
    e.drive->LoadBlank(emurec::MediumKind::CdRw, 10000);
    DWORD freeBlocks = 0;
    ASSERT_EQ(g::DrvSFFGetFreeArea(e.ctx.get(), &freeBlocks), 0u);
    ASSERT_EQ(freeBlocks, 10000u);
    // The format with the listed capacity is refused; the retry takes 32/39 of the free blocks.
    e.drive->GetScript().AddFailure(0x04, 1, {5, 0x26, 0x00});
    // Cleared so that the blank, the page and both formats found below belong to the format call
    // and not to the free-area query.
    e.drive->ClearLog();
    EXPECT_EQ(g::DrvSFFFormatFP(e.ctx.get(), 32, 8), 0u);
    std::vector<emurec::LogEntry> formats;
    for (const auto& l : e.drive->Log())
        if (!l.cdb.empty() && l.cdb[0] == 0x04) formats.push_back(l);
    ASSERT_EQ(formats.size(), 2u);
    // 10000 * 32 / 39 is 8205, and rounding down to whole packets of 32 gives 256 * 32 = 8192. The
    // capacity is compared in its low 24 bits.
    EXPECT_EQ(plat::GetBe32(&formats.back().dataOut[12]) & 0xFFFFFF, 8192u);
    // A minimal blank came first; the fixed-packet page: packet writing, fixed packets of
    // Mode 7, data block type 8, session format 0 and the packet size.
    EXPECT_EQ(e.Count(0xA1), 1u);
    std::vector<BYTE> page;
    // Each match overwrites the last, so the page checked is the one in force at the end.
    for (const auto& l : e.drive->Log())
        if (!l.cdb.empty() && l.cdb[0] == 0x55) page = l.dataOut;
    ASSERT_GE(page.size(), 8u + 14);
    EXPECT_EQ(page[8 + 2], 0x00);
    // 20h marks fixed packets, and 7 is the track mode in the low nibble.
    EXPECT_EQ(page[8 + 3], 0x27);
    EXPECT_EQ(page[8 + 4], 8);
    EXPECT_EQ(page[8 + 8], 0x00);
    EXPECT_EQ(plat::GetBe32(&page[8 + 10]), 32u);
}

TEST(GenericStreaming, DvdPlusSessionAndHighDensityStartSendSetStreaming) {
    {
        Loaded e(emurec::MediumKind::DvdPlusR);
        Job job;
        job.rows = {Row(1, 2048, 64, 0)};
        job.Attach(e.ctx.get(), 1);
        ASSERT_EQ(g::DrvSFFStartSession(e.ctx.get()), 0u);
        EXPECT_GE(e.Sent(0xB6).size(), 1u);
    }
    {
        Loaded e(emurec::MediumKind::CdR);
        // The emulated recorder is given the capability bit and the user option by hand, so that
        // the start takes the high-density route on a plain CD-R.
        e.State().capWord3 |= 0x8000;
        e.ctx->hdBurnOption = 1;
        Job job;
        job.rows = {Row(1, 2048, 64, 0)};
        job.Attach(e.ctx.get(), 1);
        e.drive->ClearLog();
        // The result is left unchecked here; HighDensityStartFormatsABlankMedium ties it to the
        // answer of the format.
        g::DrvSFFStartSession(e.ctx.get());
        EXPECT_EQ(e.ctx->dvdPath, 1u) << "the DVD routines write the high-density CD";
        bool atip = false;
        for (const auto& t : e.Sent(0x43))
            if ((t.cdb[2] & 0x0F) == 4) atip = true;
        EXPECT_TRUE(atip);
        EXPECT_EQ(e.Sent(0xB6).size(), 1u);
    }
}

TEST(GenericReadCdda, FirstCallPlaysThenReadsRawBlocks) {
    Emu e;
    mmctest::WriteAudioCd(*e.drive);
    std::vector<BYTE> out(5 * 2352);
    // The first argument is 0 for the first call and 1 for the later ones; it decides whether a
    // short play and stop come before the read.
    ASSERT_EQ(g::DrvSFFReadCDDA(e.ctx.get(), 0, 750, 5, out.data()), 0u);
    EXPECT_EQ(e.Count(0x45), 1u) << "PLAY AUDIO";
    EXPECT_EQ(e.Count(0x4E), 1u) << "STOP PLAY/SCAN";
    EXPECT_EQ(e.ctx->command.blockSize, 2352);
    const auto want = rectest::Pattern(750, 5, 2352);
    EXPECT_EQ(0, std::memcmp(out.data(), want.data(), out.size()));
    ASSERT_EQ(g::DrvSFFReadCDDA(e.ctx.get(), 1, 755, 5, out.data()), 0u);
    EXPECT_EQ(e.Count(0x45), 1u) << "later calls only read";
}

TEST(GenericBlank, DvdRamFormatRunsToTheEnd) {
    Loaded e(emurec::MediumKind::DvdRam);
    // Type 0 is the full blank, which formats once; the quick type 1 above must not format at all.
    EXPECT_EQ(g::DrvSFFBlank(e.ctx.get(), 0, 0), 0u);
    EXPECT_EQ(e.Sent(0x04).size(), 1u);
}

TEST(GenericRecover, TrackAtOnceClosesTheTrackAndTheSession) {
    Loaded e(emurec::MediumKind::CdR);
    Job job;
    job.rows = {Row(1, 2048, 40, 150)};
    job.Attach(e.ctx.get(), 1);
    ASSERT_EQ(g::DrvSFFStartSession(e.ctx.get()), 0u);
    ASSERT_EQ(g::DrvSFFWriteNewTrack(e.ctx.get()), 0u);
    // Half of the 40 blocks are written, so the recovery meets an open track and has to close it
    // before the session.
    auto data = Fill(20, 2048, 6);
    ASSERT_EQ(g::DrvSFFWriteContinue(e.ctx.get(), 20, data.data()), 0u);
    e.drive->ClearLog();
    EXPECT_EQ(g::DrvSFFRecover(e.ctx.get()), 0u);
    std::vector<int> closes;
    for (const auto& c : e.Sent(0x5B)) closes.push_back(c.cdb[2] & 0x07);
    EXPECT_EQ(closes, (std::vector<int>{1, 2}));
    EXPECT_EQ(e.ctx->writeState, 8u);
}

// The DVD wait asks READ DISC INFORMATION first each round and TEST UNIT READY only after it
// was answered; a refusal other than "becoming ready" ends the wait with it; the progress
// comes from REQUEST SENSE when the caller asks for it, for any drive.
TEST(GenericDvdWait, DiscInformationFirstThenReady) {
    ScriptedDrive d;
    auto ctx = d.Open();
    // The first two READ DISC INFORMATION commands find the counter above zero and answer "not
    // ready"; the third succeeds.
    int busy = 2;
    d.fake.on[0x51] = [&busy](SffCommandBlock* b, BYTE*, DWORD) {
        return busy-- > 0 ? mmctest::SenseAnswer(b, 2, 0x04, 0x07) : DWORD{0};
    };
    d.fake.on[0x03] = [](SffCommandBlock*, BYTE* data, DWORD length) {
        Bytes sense(18, 0);
        // F0h is fixed-format current sense with the valid bit set, byte 7 gives the ten further
        // bytes, and bytes 16 and 17 carry the progress.
        sense[0] = 0xF0;
        sense[7] = 10;
        plat::PutBe16(&sense[16], 0x100);
        return mmctest::Answer(data, length, sense);
    };
    d.fake.sent.clear();
    d.fake.outs.clear();
    EXPECT_EQ(SffWaitDvdDone(ctx.get(), 1), 0u);
    std::vector<BYTE> order;
    for (const Bytes& c : d.fake.sent) order.push_back(c[0]);
    // With progress asked for, each of the three rounds sends REQUEST SENSE and then READ DISC
    // INFORMATION. TEST UNIT READY follows once, after the first good answer.
    EXPECT_EQ(order, (std::vector<BYTE>{0x03, 0x51, 0x03, 0x51, 0x03, 0x51, 0x00}));
    // The raw progress of 256 is scaled by 66 to 16896.
    EXPECT_EQ(ctx->eraseProgress, 0x100u * 66u);

    // A refused READ DISC INFORMATION is the wait's answer, even with the drive ready.
    d.fake.on[0x51] = [](SffCommandBlock* b, BYTE*, DWORD) { return mmctest::SenseAnswer(b, 5, 0x24, 0); };
    d.fake.sent.clear();
    d.fake.outs.clear();
    EXPECT_EQ(SffWaitDvdDone(ctx.get(), 0), kSffErrCheckCondition);
    EXPECT_TRUE(d.fake.Of(0x00).empty());
    EXPECT_TRUE(d.fake.Of(0x03).empty());
}

// The DVD write parameters: BUFE follows the protection switch also on a drive whose
// capability words report no underrun protection, and the link counter is cleared.
TEST(GenericDvdPage, BufeFollowsTheSwitchForEveryDrive) {
    ScriptedDrive d;
    auto ctx = d.Open();
    // Makes sure the drive really reports no underrun protection; otherwise the page could follow
    // the capability and not the switch.
    ASSERT_EQ(g::State(ctx.get()).capWord2 & 0x84000000u, 0u);
    // Copied before it is replaced, because the new handler passes all other pages on to the old
    // one.
    auto modeSense = d.fake.on[0x5A];
    d.fake.on[0x5A] = [modeSense](SffCommandBlock* b, BYTE* data, DWORD length) -> DWORD {
        if ((b->cdb[2] & 0x3F) != 0x05) return modeSense(b, data, length);
        // An 8-byte header and a 52-byte page, whose length byte 32h (50) leaves out its own first
        // two bytes.
        Bytes page(8 + 52, 0);
        page[8] = 0x05;
        page[9] = 0x32;
        return mmctest::Answer(data, length, page);
    };
    for (DWORD on : {1u, 0u}) {
        SCOPED_TRACE(on);
        d.fake.sent.clear();
        d.fake.outs.clear();
        ctx->underrunFree = on;
        // A value other than zero, so that the clearing can be seen.
        ctx->linkCounter = 0xC0000005u;
        ASSERT_EQ(SffSetWriteParamsDvd(ctx.get(), 0, 0), 0u);
        const auto pages = d.fake.OutOf(0x55);
        ASSERT_EQ(pages.size(), 1u);
        // Write type 2 in both cases, with 40h (BUFE) added when the switch is on.
        EXPECT_EQ(pages[0][8 + 2], on ? 0x42 : 0x02);
        EXPECT_EQ(ctx->linkCounter, 0u);
    }
}

// A write the drive answers "becoming ready" is sent again at once, up to a bound; past it
// the last answer is the result.
TEST(GenericWriting, BusyWritesAreResentWithinABound) {
    struct Case {
        int busyAnswers;
        bool succeeds;
    };
    // Three busy answers stay within the bound, while five more than the bound outlast it.
    for (const Case c : {Case{3, true}, Case{int(kSffBusyRetryMax) + 5, false}}) {
        SCOPED_TRACE(c.busyAnswers);
        Loaded e(emurec::MediumKind::CdR);
        Job job;
        job.rows = {Row(1, 2048, 20, 150)};
        job.Attach(e.ctx.get(), 1);
        ASSERT_EQ(g::DrvSFFStartSession(e.ctx.get()), 0u);
        ASSERT_EQ(g::DrvSFFWriteNewTrack(e.ctx.get()), 0u);
        // Sense 2/04/08 means a long write is in progress. It is scripted after the track was
        // opened, so that it meets the data write.
        e.drive->GetScript().AddFailure(0x2A, 1, {2, 0x04, 0x08}, c.busyAnswers);
        auto data = Fill(20, 2048, 7);
        const DWORD rc = g::DrvSFFWriteContinue(e.ctx.get(), 20, data.data());
        EXPECT_EQ(rc == 0, c.succeeds);
        if (!c.succeeds) {
            // After giving up, the context must still hold the sense of the last refusal, which
            // tells the caller that the drive was busy.
            EXPECT_EQ(plat::scsi::SenseKey(e.ctx->command.senseBuffer), 2);
            EXPECT_EQ(plat::scsi::SenseAsc(e.ctx->command.senseBuffer), 0x04);
        }
    }
}

TEST(GenericWriting, DdcdMediumTakesTheDdcdPath) {
    Loaded e(emurec::MediumKind::DdcdR);
    Job job;
    job.rows = {Row(1, 2048, 40, 150)};
    job.Attach(e.ctx.get(), 1);
    WriteAll(e.ctx.get(), job, {Fill(40, 2048, 2)}, 20, kTao);
    // The medium was loaded after initialisation, so the start of the recording must have
    // recognised it.
    EXPECT_EQ(e.ctx->ddcdMedium, 1u);
    // The double-density disc keeps its blocks as Mode 2 Form 1: the user data behind the
    // 8-byte sub-header.
    const auto* b = e.drive->Store().Get(0);
    ASSERT_NE(b, nullptr);
    ASSERT_GE(b->main.size(), 8u + 2048);
    EXPECT_EQ(0, std::memcmp(b->main.data() + 8, Fill(1, 2048, 2).data(), 2048));
}

// The track-at-once page by track and disc: write type, multisession, data block type, block
// size, session format and the audio pause.
TEST(GenericPage, TrackAtOncePageFollowsTheTrack) {
    struct Case {
        BYTE kind;
        WORD size;
        DWORD discType;
        bool keepOpen;
        // In byte 3 the low nibble is the track mode (4 for data, 0 for audio) and C0h, expected
        // with keepOpen, allows a further session. Disc type 3 gives session format 10h and type 4
        // gives 20h.
        BYTE blockType, sessionFormat, byte3;
        // The size set for the write commands can differ from the source: 2336-byte Mode 2 blocks
        // go out as 2332 bytes with block type 13.
        WORD blockSize;
    };
    const Case cases[] = {
        {1, 2048, 0, false, 8, 0x00, 0x04, 2048},
        {2, 2336, 4, true, 13, 0x20, 0xC4, 2332},
        {2, 2336, 3, false, 13, 0x10, 0x04, 2332},
        {0, 2352, 4, false, 0, 0x00, 0x00, 2352},  // an audio first track makes the format 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind) * 100 + static_cast<int>(c.discType));
        Loaded e(emurec::MediumKind::CdR);
        Job job;
        job.rows = {Row(c.kind, c.size, 10, 150)};
        job.Attach(e.ctx.get(), 1, c.keepOpen);
        e.ctx->writeDescription.discType = c.discType;
        e.drive->ClearLog();
        ASSERT_EQ(g::SffSetupTrackWriteParams(e.ctx.get(), 0), 0u);
        const auto selects = e.Sent(0x55);
        ASSERT_EQ(selects.size(), 1u);
        const auto& p = selects[0].dataOut;
        // The mask also covers the test-write bit, so a page that merely simulates writing would
        // fail here.
        EXPECT_EQ(p[8 + 2] & 0x1F, 0x01);
        EXPECT_EQ(p[8 + 3], c.byte3);
        EXPECT_EQ(p[8 + 4], c.blockType);
        EXPECT_EQ(p[8 + 8], c.sessionFormat);
        EXPECT_EQ(p[8 + 5], 0) << "link size 0";
        EXPECT_EQ(e.ctx->command.blockSize, c.blockSize);
        if (c.kind == 0) {
            // The audio pause is 150 blocks, two seconds.
            EXPECT_EQ(plat::GetBe16(&p[8 + 14]), 150u);
        }
    }
}


TEST(GenericBlank, FullBdReFormatFillsZerosAfterSetCdSpeed) {
    Loaded e(emurec::MediumKind::BdRe);
    // Replaces the default blank by one of 4096 blocks, which keeps the zero fill short and its
    // length known.
    e.drive->LoadBlank(emurec::MediumKind::BdRe, 4096);
    {
        rectest::Host h{*e.drive};
        // Formats the disc and records a pattern first, so the zeros found in block 10 at the end
        // must come from the driver's fill.
        ASSERT_TRUE(h.None({0x04, 0, 0, 0, 0, 0}).Good());
        ASSERT_TRUE(h.Write10(0, 64, rectest::Pattern(0, 64, 2048)).Good());
    }
    e.drive->ClearLog();
    ASSERT_EQ(g::DrvSFFBlank(e.ctx.get(), 0, 0), 0u);
    // After the format: the fastest CD speed for reading and writing, no SET STREAMING, then
    // 16-block WRITE(10) runs of zeros over the disc and the last block once more.
    const auto log = e.drive->Log();
    // The log size stands for "not found". A missing format or speed command therefore fails the
    // order checks below instead of passing unnoticed.
    size_t format = log.size(), speed = log.size(), firstWrite = log.size();
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].cdb.empty()) continue;
        const BYTE op = log[i].cdb[0];
        if (op == 0x04 && format == log.size()) format = i;
        if (op == 0xBB && speed == log.size()) speed = i;
        if (op == 0x2A && firstWrite == log.size()) firstWrite = i;
    }
    ASSERT_LT(format, speed);
    ASSERT_LT(speed, firstWrite);
    EXPECT_EQ(plat::GetBe16(&log[speed].cdb[2]), 0xFFFFu);
    EXPECT_EQ(plat::GetBe16(&log[speed].cdb[4]), 0xFFFFu);
    EXPECT_TRUE(e.Sent(0xB6).empty());
    EXPECT_TRUE(e.Sent(0xAA).empty());
    DWORD covered = 0;
    const auto writes = e.Sent(0x2A);
    ASSERT_GE(writes.size(), 2u);
    // The last write is left out of the sum. The ones before it must join without gaps from block
    // 0 and add up to 4095 of the 4096 blocks.
    for (size_t i = 0; i + 1 < writes.size(); ++i) {
        EXPECT_EQ(plat::GetBe32(&writes[i].cdb[2]), covered);
        EXPECT_LE(plat::GetBe16(&writes[i].cdb[7]), 16u);
        covered += plat::GetBe16(&writes[i].cdb[7]);
    }
    EXPECT_EQ(covered, 4095u);
    EXPECT_TRUE(SameBlock(e.drive->Store().Get(10), std::vector<BYTE>(2048, 0).data(), 2048));
}

TEST(GenericDvdAppend, DvdRAloneIsAppendedByItsLastSession) {
    struct Case {
        WORD profile;
        BYTE discStatus, lastSession;  // READ DISC INFORMATION byte 2 bits 0-1 and 2-3
        bool packetTrack, keepOpen;
        DWORD want;
    };
    const Case cases[] = {
        {0x11, 1, 1, false, false, 1},  // the last session is still open
        {0x11, 2, 3, false, false, 0},  // closed, track 1 written at once
        {0x11, 2, 3, true, false, 1},   // closed, but track 1 is a packet track
        {0x11, 0, 0, false, false, 0},  // empty: appended only when the session stays open
        {0x11, 0, 0, false, true, 1},
        {0x14, 0, 0, false, true, 0},   // DVD-RW, HD DVD-R and HD DVD-R DL are not asked
        {0x51, 1, 1, false, true, 0},
        {0x58, 1, 1, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile * 1000 + c.discStatus * 100 + c.lastSession * 10 + c.packetTrack);
        ScriptedDrive d;
        // The profile is both listed and current, so the drive supports the medium and has it
        // loaded.
        d.profiles = {c.profile};
        d.currentProfile = c.profile;
        d.fake.on[0x51] = [&c](SffCommandBlock*, BYTE* data, DWORD length) -> DWORD {
            Bytes info(34, 0);
            // The length field leaves out its own two bytes: 34 - 2 = 32 here, and 28 - 2 = 26 in
            // the track answer.
            info[1] = 32;
            // Disc status 2 with last session 3 gives 2 | 3 << 2 = 14; status 1 with session 1
            // gives 5.
            info[2] = static_cast<BYTE>(c.discStatus | c.lastSession << 2);
            return mmctest::Answer(data, length, info);
        };
        d.fake.on[0x52] = [&c](SffCommandBlock*, BYTE* data, DWORD length) -> DWORD {
            Bytes info(28, 0);
            info[1] = 26;
            // 20h is the packet bit of READ TRACK INFORMATION, which alone turns a closed DVD-R
            // into an appendable one in the third case.
            info[6] = c.packetTrack ? 0x20 : 0x00;
            return mmctest::Answer(data, length, info);
        };
        auto ctx = d.Open();
        // Set for each case, and DVD-RW must still answer 0 with it.
        ctx->blankRwAsR = 1;
        ctx->writeDescription.keepOpen = c.keepOpen ? 1 : 0;
        EXPECT_EQ(SffIsDvdRAppend(ctx.get()), c.want);
    }
}


TEST(GenericStreaming, HighDensityStartFormatsABlankMedium) {
    Loaded e(emurec::MediumKind::CdR);
    e.State().capWord3 |= 0x8000;
    e.ctx->hdBurnOption = 1;
    Job job;
    job.rows = {Row(1, 2048, 64, 0)};
    job.Attach(e.ctx.get(), 1);
    e.drive->ClearLog();
    const DWORD rc = g::DrvSFFStartSession(e.ctx.get());
    // Writing starts at 0: the default FORMAT UNIT form with its 12-byte list follows the
    // streaming request, and its answer is the start's result.
    const auto formats = e.Sent(0x04);
    ASSERT_EQ(formats.size(), 1u);
    // The low bits of byte 1 select format code 1, and 02h in the list header below is the
    // immediate bit.
    EXPECT_EQ(formats[0].cdb[1], 0x01);
    ASSERT_GE(formats[0].dataOut.size(), 4u);
    EXPECT_EQ(formats[0].dataOut[1], 0x02);
    // The outcome of the format is left to the recorder; what matters is that the start succeeds
    // exactly when the format does.
    EXPECT_EQ(rc == 0, formats[0].status == 0);
    EXPECT_EQ(e.Sent(0xB6).size(), 1u);
}

}  // namespace

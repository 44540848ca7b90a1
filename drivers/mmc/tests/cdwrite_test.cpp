// CD writing on the emulated recorder: track at once (a data track that xorriso lists),
// disc at once with a cue sheet and CD-Text (read back by cd-info), and the raw way with
// sectors the driver builds (descrambled back to the user data), a CD-RW written in fixed
// packets (read by xorriso), plus the raw writer's table of contents.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "drivers/core/cdsector.h"
#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_packet.h"
#include "drivers/mmc/core/sff_reading.h"
#include "drivers/mmc/tests/emu_support.h"

namespace mmctest {
namespace {

// The process id in the name keeps test processes that run at the same time apart. A directory
// that already exists is taken as it is, and each test removes its own at the end.
std::filesystem::path TempDir(const char* name) {
    auto dir = std::filesystem::temp_directory_path() / (std::string("cdwrite_") + name + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// Owns the buffers of one write job. The context gets bare pointers into these vectors, so the job
// has to outlive the writing, and no vector may grow once Attach has run.
struct Job {
    std::vector<SffTrackRow> rows;
    // Room for 64 blocks of the largest form: 2352 main bytes plus 96 subchannel bytes make 2448.
    std::vector<BYTE> work = std::vector<BYTE>(64 * 2448);
    std::vector<BYTE> packs;
    // Rows and packs have to be complete before this call, as their counts are taken here along
    // with the pointers. The tests pass 0 with DaoOps and 1 with TaoOps.
    void Attach(DrvSffContext* ctx, DWORD writeMode) {
        ctx->writeDescription.writeMode = writeMode;
        ctx->writeDescription.trackCount = static_cast<SHORT>(rows.size());
        ctx->trackTable = rows.data();
        ctx->workBuffer = work.data();
        ctx->workBufferSize = static_cast<DWORD>(work.size());
        ctx->writeSettings.speedCode = 255;
        // AddPack appends 24 bytes per pack, so three packs give 72 / 24 = 3. With no packs the
        // CD-Text fields of the context are left as they were.
        if (!packs.empty()) {
            ctx->writeDescription.cdTextPresent = 1;
            ctx->writeDescription.cdTextPackCount = static_cast<DWORD>(packs.size() / 24);
            ctx->writeDescription.cdTextPacks = packs.data();
        }
    }
};

// The fields not set here, such as the ISRC and the control flags, stay zero; a test that needs
// them sets them on the row afterwards.
SffTrackRow Row(BYTE kind, WORD blockSize, DWORD blocks, DWORD pregap) {
    SffTrackRow r{};
    r.trackKind = kind;
    r.sourceBlockSize = blockSize;
    r.dataBlocks = blocks;
    r.pregap = pregap;
    return r;
}

// One CD-Text pack (18 bytes with its CRC, padded to 24).
void AddPack(std::vector<BYTE>& packs, BYTE type, BYTE track, BYTE seq, const char* text) {
    BYTE p[24] = {};
    p[0] = type;
    p[1] = track;
    p[2] = seq;
    p[3] = 0;
    // Shorter text is padded with zeros, so "Album" is followed by seven of them. Text beyond 12
    // characters is cut, with no second pack to carry the rest.
    std::strncpy(reinterpret_cast<char*>(p + 4), text, 12);
    // The CRC covers the 4 header bytes and the 12 text bytes, so it can be taken only once both
    // are in place; it is stored high byte first.
    const WORD crc = CdQCrc(p, 16);
    p[16] = static_cast<BYTE>(crc >> 8);
    p[17] = static_cast<BYTE>(crc);
    packs.insert(packs.end(), p, p + 24);
}

std::vector<BYTE> Fill(DWORD blocks, DWORD size, BYTE seed) {
    std::vector<BYTE> b(static_cast<size_t>(blocks) * size);
    // i * 13 alone repeats every 256 bytes, which would make all 2048-byte blocks equal. The i >>
    // 9 term adds 4 per such block: with seed 9, block 0 starts with 9 and block 1 with 13, so a
    // block at a wrong address shows up, unless it is off by a multiple of 64.
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<BYTE>(i * 13 + seed + (i >> 9));
    return b;
}

// Writes every row's data through the five operations of one write set.
template <typename Ops>
void WriteAll(DrvSffContext* ctx, const Job& job, const std::vector<std::vector<BYTE>>& data, DWORD run, Ops ops) {
    // A failed ASSERT leaves only this helper; the calling test goes on to its own checks.
    ASSERT_EQ(ops.start(ctx), 0u);
    for (size_t t = 0; t < job.rows.size(); ++t) {
        // No track number is passed: the driver keeps count itself, so the rows must be written in
        // the order of the track table.
        ASSERT_EQ(ops.track(ctx), 0u) << t;
        const DWORD size = job.rows[t].sourceBlockSize;
        const DWORD total = job.rows[t].dataBlocks;
        for (DWORD at = 0; at < total; at += run) {
            // The last run takes what is left: 600 blocks in runs of 26 make 23 full runs (598
            // blocks) and one of 2.
            const DWORD n = std::min(run, total - at);
            // The write operation takes a writable pointer, so it is given a copy and the const
            // source data stays untouched.
            std::vector<BYTE> chunk(data[t].begin() + at * size, data[t].begin() + (at + n) * size);
            ASSERT_EQ(ops.write(ctx, static_cast<WORD>(n), chunk.data()), 0u) << t << " at " << at;
        }
        ASSERT_EQ(ops.end(ctx), 0u) << t;
    }
    ASSERT_EQ(ops.close(ctx), 0u);
}

// WriteAll reaches the driver only through these five names, so another write set can be tested by
// a struct with the same members.
struct DaoOps {
    DWORD (*start)(DrvSffContext*) = DrvSFFStartSessionDO;
    DWORD (*track)(DrvSffContext*) = DrvSFFWriteNewTrackDO;
    DWORD (*write)(DrvSffContext*, WORD, BYTE*) = DrvSFFWriteContinueDO;
    DWORD (*end)(DrvSffContext*) = DrvSFFEndTrackDO;
    DWORD (*close)(DrvSffContext*) = DrvSFFEndSessionDO;
};
struct TaoOps {
    DWORD (*start)(DrvSffContext*) = DrvSFFStartSession;
    DWORD (*track)(DrvSffContext*) = DrvSFFWriteNewTrack;
    DWORD (*write)(DrvSffContext*, WORD, BYTE*) = DrvSFFWriteContinue;
    DWORD (*end)(DrvSffContext*) = DrvSFFEndTrack;
    DWORD (*close)(DrvSffContext*) = DrvSFFEndSession;
};

TEST(CdWriteTool, AudioDiscAtOnceWithCdTextReadsInCdInfo) {
    EmuDrive d;
    d.drive->LoadBlank(emurec::MediumKind::CdR);
    Job job;
    job.rows = {Row(0, 2352, 600, 150), Row(0, 2352, 450, 150)};
    std::memcpy(job.rows[0].isrc, "JPABC0800001", 12);
    AddPack(job.packs, 0x80, 0, 0, "Album");
    AddPack(job.packs, 0x80, 1, 1, "First");
    AddPack(job.packs, 0x80, 2, 2, "Second");
    job.Attach(d.ctx.get(), 0);
    std::memcpy(d.ctx->writeDescription.catalogNumber, kCatalog, 13);
    d.ctx->writeState = 1;
    WriteAll(d.ctx.get(), job, {Fill(600, 2352, 1), Fill(450, 2352, 2)}, 26, DaoOps{});

    const auto dir = TempDir("dao");
    std::string err;
    ASSERT_TRUE(d.drive->SaveBinCue((dir / "a.bin").string(), (dir / "a.cue").string(), &err)) << err;
    // cd-info reads the saved image independently of the driver; --no-cddb keeps it from querying
    // a title database over the network.
    const std::string info = Shell("cd-info --no-device-info --no-cddb --cue-file " + (dir / "a.cue").string());
    // Track 1 at 00:02:00, track 2 after 600 blocks and its 150-block pre-gap at 00:12:00,
    // lead-out after 450 more (the image starts at track 1, so its LSNs count from there).
    EXPECT_NE(info.find("  1: 00:02:00  000000 audio"), std::string::npos) << info;
    // 600 blocks plus the 150-block pre-gap give 750, which is 10 seconds at 75 blocks a second;
    // the 2-second offset of disc time makes it 00:12:00.
    EXPECT_NE(info.find("  2: 00:12:00  000750 audio"), std::string::npos) << info;
    // 750 + 450 = 1200 blocks are 16 seconds, plus 2 gives 00:18:00. 170 is AAh, the track number
    // of the lead-out.
    EXPECT_NE(info.find("170: 00:18:00  001200 leadout"), std::string::npos) << info;
    EXPECT_EQ(d.drive->GetMedium().mcn, kCatalog);
    EXPECT_FALSE(d.drive->GetMedium().cdText.empty()) << "CD-Text reached the lead-in";
    std::filesystem::remove_all(dir);
}

TEST(CdWriteTool, DataTrackAtOnceSavesAnIsoThatXorrisoLists) {
    EmuDrive d;
    d.drive->LoadBlank(emurec::MediumKind::CdR);
    const auto dir = TempDir("tao");
    // A small ISO 9660 image made by xorriso, written as 2048-byte Mode 1 blocks.
    std::ofstream((dir / "hello.txt").string()) << "hello from the track\n";
    Shell("xorriso -outdev " + (dir / "in.iso").string() + " -map " + (dir / "hello.txt").string() + " /hello.txt");
    std::ifstream in((dir / "in.iso").string(), std::ios::binary);
    std::vector<BYTE> iso((std::istreambuf_iterator<char>(in)), {});
    // If xorriso made no image, the vector is empty and the test stops here instead of writing a
    // track of no blocks.
    ASSERT_FALSE(iso.empty());
    // The row below counts whole blocks, so a remainder would be dropped without notice.
    ASSERT_EQ(iso.size() % 2048, 0u);
    Job job;
    job.rows = {Row(1, 2048, static_cast<DWORD>(iso.size() / 2048), 150)};
    job.Attach(d.ctx.get(), 1);
    d.ctx->writeState = 1;
    WriteAll(d.ctx.get(), job, {iso}, 27, TaoOps{});
    std::string err;
    ASSERT_TRUE(d.drive->SaveIso((dir / "out.iso").string(), &err)) << err;
    const std::string ls = Shell("xorriso -indev " + (dir / "out.iso").string() + " -ls /");
    EXPECT_NE(ls.find("hello.txt"), std::string::npos) << ls;
    std::filesystem::remove_all(dir);
}

// A CD-RW formatted for fixed packets holds an ISO 9660 volume written packet by packet: the
// second half of the volume is written first, the first half later, each run at its own
// packet address; xorriso reads the saved disc and its files come out as they went in.
TEST(CdWriteTool, FixedPacketCdRwHoldsAVolumeThatXorrisoReads) {
    SffSetSleepHook([](DWORD) {});
    EmuDrive d;
    d.drive->LoadBlank(emurec::MediumKind::CdRw);
    DrvSFFReady(d.ctx.get());
    // Job::Attach is not used in this test, so the speed it would set is set by hand.
    d.ctx->writeSettings.speedCode = 255;
    // 32 is the packet length in blocks; the padding, the addresses and the writes below all
    // depend on the same number.
    ASSERT_EQ(DrvSFFFormatFP(d.ctx.get(), 32, 8), 0u);
    const auto dir = TempDir("fp");
    // 150 blocks fill more than four packets, so the volume is long enough to be written in two
    // halves.
    const std::vector<BYTE> payload = Fill(150, 2048, 4);
    std::ofstream((dir / "b.bin").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
    std::ofstream((dir / "a.txt").string()) << "packets on a rewritable disc\n";
    Shell("xorriso -outdev " + (dir / "in.iso").string() + " -map " + (dir / "a.txt").string() + " /a.txt -map " +
          (dir / "b.bin").string() + " /b.bin");
    std::ifstream in((dir / "in.iso").string(), std::ios::binary);
    std::vector<BYTE> iso((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(iso.empty());
    // Rounds up to a multiple of 32 blocks and fills with zeros: 200 blocks become (200 + 31) / 32
    // = 7 packets, or 224 blocks.
    iso.resize((iso.size() / 2048 + 31) / 32 * 32 * 2048);  // whole packets
    const DWORD packets = static_cast<DWORD>(iso.size() / (32 * 2048));
    ASSERT_GE(packets, 2u);
    // Writes the packets from firstPacket up to, but not including, lastPacket, with a session
    // start and a track end of its own.
    auto run = [&](DWORD firstPacket, DWORD lastPacket) {
        ASSERT_EQ(DrvSFFStartSessionFP(d.ctx.get()), 0u);
        for (DWORD p = firstPacket; p < lastPacket; ++p) {
            // The address counts blocks, not packets: packet 3 starts at block 96. It is set anew
            // before every packet.
            ASSERT_EQ(DrvSFFSetAddressFP(d.ctx.get(), p * 32), 0u);
            ASSERT_EQ(DrvSFFWriteContinueFP(d.ctx.get(), 32, iso.data() + static_cast<size_t>(p) * 32 * 2048), 0u) << p;
        }
        ASSERT_EQ(DrvSFFEndTrackFP(d.ctx.get()), 0u);
    };
    // With 7 packets this writes 3 to 6 and the next call 0 to 2, so each is written once. The ISO
    // 9660 volume descriptors start at block 16, in packet 0, and so arrive only with the second
    // call.
    run(packets / 2, packets);
    run(0, packets / 2);
    std::string err;
    ASSERT_TRUE(d.drive->SaveIso((dir / "out.iso").string(), &err)) << err;
    const std::string ls = Shell("xorriso -indev " + (dir / "out.iso").string() + " -ls /");
    EXPECT_NE(ls.find("a.txt"), std::string::npos) << ls;
    EXPECT_NE(ls.find("b.bin"), std::string::npos) << ls;
    // xorriso extracts files to the hard disk only after -osirrox on. Comparing the content also
    // finds packets that were swapped inside the file, which the listing would not.
    Shell("xorriso -osirrox on -indev " + (dir / "out.iso").string() + " -extract /b.bin " + (dir / "back.bin").string());
    std::ifstream back((dir / "back.bin").string(), std::ios::binary);
    EXPECT_EQ(std::vector<BYTE>((std::istreambuf_iterator<char>(back)), {}), payload);
    std::filesystem::remove_all(dir);
}

TEST(CdWrite, RawDiscAtOnceDescramblesIntoUserData) {
    // 2048-byte Mode 1 sources: with CD-Text the blocks carry 96 bytes of P-W (Q in bit 6 of
    // each byte) instead of 16 of P-Q, and the user data must reach the disc all the same.
    for (bool cdText : {false, true}) {
        SCOPED_TRACE(cdText ? "with CD-Text" : "without CD-Text");
        EmuDrive d("R/RW 4x4x24");
        // The product name selects the raw way; on any other way the checks of scrambled sectors
        // below would not apply.
        ASSERT_TRUE(SffUsesRawDao(d.ctx.get()));
        d.drive->LoadBlank(emurec::MediumKind::CdR);
        Job job;
        job.rows = {Row(1, 2048, 300, 150)};
        if (cdText) {
            AddPack(job.packs, 0x80, 0, 0, "DATA DISC");
            AddPack(job.packs, 0x80, 1, 1, "TRACK ONE");
        }
        job.Attach(d.ctx.get(), 0);
        d.ctx->writeState = 1;
        const std::vector<BYTE> user = Fill(300, 2048, 9);
        WriteAll(d.ctx.get(), job, {user}, 26, DaoOps{});
        EXPECT_EQ(d.ctx->rawWriter, nullptr);
        // The first and last block, both sides of the border between the first two runs of 26, and
        // one block in the middle.
        for (LONG a : {0, 1, 25, 26, 150, 299}) {
            const auto* b = d.drive->Store().Get(a);
            ASSERT_NE(b, nullptr) << a;
            ASSERT_EQ(b->main.size(), 2352u);
            std::vector<BYTE> s(b->main.begin(), b->main.end());
            // Scrambling is an XOR with a fixed sequence, so applying it a second time restores
            // the plain sector.
            ScrambleSector(s.data());
            BYTE msf[3];
            LbaToMsf(a, msf, FALSE);
            EXPECT_EQ(s[12], ToBcd(msf[0]));
            EXPECT_EQ(s[13], ToBcd(msf[1]));
            EXPECT_EQ(s[14], ToBcd(msf[2]));
            EXPECT_EQ(s[15], 1);
            EXPECT_EQ(0, std::memcmp(s.data() + 16, user.data() + a * 2048, 2048)) << a;
            // 16 bytes of sync and header, 2048 of user data and the 4 bytes of the stored EDC
            // make 2068; run over its own checksum, the EDC comes out as zero when the sector is
            // intact.
            EXPECT_EQ(CdEdcState(s.data(), 0, 2068), 0u);
            BYTE q[12] = {};
            if (cdText) {
                ASSERT_EQ(b->sub.size(), 96u);
                // Each subchannel byte holds one Q bit, highest bit first: byte 9 goes to bit 40h
                // of q[1].
                for (int i = 0; i < 96; ++i)
                    if (b->sub[i] & 0x40) q[i / 8] |= static_cast<BYTE>(0x80 >> (i % 8));
            } else {
                ASSERT_EQ(b->sub.size(), 16u);
                // In the 16-byte form the Q bits are already packed, in the first 12 bytes.
                std::memcpy(q, b->sub.data(), 12);
            }
            EXPECT_EQ(q[1], 0x01);  // track 1
            EXPECT_EQ(q[2], 0x01);  // index 1
        }
        const auto& tracks = d.drive->GetMedium().tracks;
        ASSERT_FALSE(tracks.empty());
        // Address 0 is the first block of data; the 150 blocks of pre-gap lie in front of it.
        EXPECT_EQ(tracks.front().start, 0);
        if (cdText) {
            EXPECT_FALSE(d.drive->GetMedium().cdText.empty()) << "CD-Text reached the lead-in";
        }
    }
}

TEST(CdRawWriter, LeadInTocOfOneTrackAudioDisc) {
    SffWriteDescription desc{};
    desc.trackCount = 1;
    SffTrackRow row = Row(0, 2352, 3000, 150);
    SffRawWriter w;
    SffRawWriterInit(&w);
    // 438516 is the lead-in start in frames: 97 * 60 * 75 + 26 * 75 + 66, or 97:26:66.
    ASSERT_EQ(SffRawWriterOpen(&w, 438516, &desc, &row, 30), 0u);
    SffRawWriterSetMode(&w, 0, 0, 0, 0);
    // No user data is passed, since these blocks are built from the description and the row.
    // Twelve blocks hold the four entries of this table of contents, each three times in a row,
    // hence the steps of 3 below.
    BYTE* out = SffRawWriterFill(&w, nullptr, 12);
    auto q = [&](int n) { return out + n * kSffRawStrideQ + 2352; };
    // Entries A0h and A1h carry the first and the last track number in byte 7; with one track both
    // are 1.
    EXPECT_EQ(q(0)[2], 0xA0);
    EXPECT_EQ(q(0)[7], 0x01);
    EXPECT_EQ(q(3)[2], 0xA1);
    EXPECT_EQ(q(3)[7], 0x01);
    EXPECT_EQ(q(6)[2], 0xA2);
    // The lead-out follows 150 blocks of pre-gap and 3000 of audio: 3150 / 75 = 42 seconds,
    // written in BCD.
    EXPECT_EQ(std::vector<BYTE>(q(6) + 7, q(6) + 10), (std::vector<BYTE>{0x00, 0x42, 0x00}));
    EXPECT_EQ(q(9)[2], 0x01);
    EXPECT_EQ(std::vector<BYTE>(q(9) + 7, q(9) + 10), (std::vector<BYTE>{0x00, 0x02, 0x00}));
    // The running lead-in time counts up from the lead-in start (97:26:66).
    EXPECT_EQ(std::vector<BYTE>(q(0) + 3, q(0) + 6), (std::vector<BYTE>{0x97, 0x26, 0x66}));
    EXPECT_EQ(std::vector<BYTE>(q(1) + 3, q(1) + 6), (std::vector<BYTE>{0x97, 0x26, 0x67}));
    SffRawWriterFree(&w);
}

TEST(CdRawWriter, CatalogueFrameControlByTrackKind) {
    // The catalogue frame carries 02h for audio and 42h for data, whatever the track's
    // pre-emphasis and copy bits.
    struct Case {
        BYTE kind;
        WORD blockSize;
        DWORD sectorKind;
        BYTE control;
        BYTE expected;
    };
    // The first two cases differ only in their control flags and expect the same byte.
    const Case cases[] = {{0, 2352, 0x00, 0x18, 0x02}, {0, 2352, 0x00, 0x00, 0x02}, {1, 2048, 0x10, 0x08, 0x42}};
    for (const auto& c : cases) {
        SffWriteDescription desc{};
        desc.trackCount = 1;
        std::memcpy(desc.catalogNumber, "1234567890123", 13);
        SffTrackRow row = Row(c.kind, c.blockSize, 3000, 150);
        row.controlFlags = c.control;
        SffRawWriter w;
        SffRawWriterInit(&w);
        ASSERT_EQ(SffRawWriterOpen(&w, 438516, &desc, &row, 30), 0u);
        SffRawWriterSetMode(&w, 0, 0, 0, 0);  // absolute time 0: a catalogue block
        SffRawWriterSetMode(&w, 2, c.sectorKind, c.blockSize, 1);
        std::vector<BYTE> data(c.blockSize * 2u, 0);
        BYTE* out = SffRawWriterFill(&w, data.data(), 2);
        const BYTE* q0 = out + 2352;
        const BYTE* q1 = out + kSffRawStrideQ + 2352;
        // The low half, 2, marks a catalogue frame; the high half is 4 for data and 0 for audio.
        EXPECT_EQ(q0[0], c.expected) << int(c.control);
        // The catalogue digits are packed two to a byte, so "1234567890123" starts with 12h.
        EXPECT_EQ(q0[1], 0x12);
        // The mask leaves out the control bits, which may differ between the cases.
        EXPECT_EQ(q1[0] & 0x0F, 0x01) << "the next block is a position frame";
        SffRawWriterFree(&w);
    }
}

}  // namespace
}  // namespace mmctest

// The reading driver on the emulated recorder: a two-session audio CD with catalogue
// number, ISRC, CD-Text and pauses read in both command forms and judged by cd-info and
// sox; data tracks in every layout; real track lengths; the copy bit; DVD and BD volumes
// made by mkudffs judged by udfinfo; the changer.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>

#include "drivers/rom/tests/emu_support.h"
#include "testing/recorder/setup.h"

using namespace romtest;
using namespace rectest;

namespace {

struct Identity {
    const char* vendor;
    const char* product;
    bool scsi;
    bool cdda;  // the emulated drive answers READ CD-DA D8h
};

// ATAPI form; SCSI form with the vendor READ CD-DA D8h; with READ CD; with the vendor D4h.
const Identity kIdentities[] = {
    {"DVDSUITE", "EMU READER", false, false},
    {"PLEXTOR", "CD-ROM PX-40", true, true},
    {"DVDSUITE", "CD-RW8220", true, false},
    {"DVDSUITE", "CD-ROM CR-508", true, true},  // vendor READ CD-DA D4h
};

struct CdInfoTrack {
    int number;
    long lsn;
    std::string kind;
};

// Track lines of cd-info: "  1: 00:02:00  000000 audio ...".
std::vector<CdInfoTrack> CdInfoTracks(const std::string& text) {
    std::vector<CdInfoTrack> out;
    std::regex line(R"(\n\s*(\d+): \d\d:\d\d:\d\d\s+(\d+) (\w+))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
        out.push_back({std::stoi((*it)[1]), std::stol((*it)[2]), (*it)[3]});
    return out;
}

// Titles of pack type 80h of the raw READ TOC format 5 reply, by track number.
std::map<int, std::string> Titles(const std::vector<uint8_t>& reply) {
    std::map<int, std::string> out;
    std::string text;
    int track = -1;
    for (size_t i = 4; i + 18 <= reply.size(); i += 18) {
        const uint8_t* p = &reply[i];
        if (p[0] != 0x80) continue;
        if (track < 0) track = p[1];
        for (int k = 4; k < 16; ++k) {
            if (p[k]) {
                text += (char)p[k];
                continue;
            }
            if (!text.empty()) out[track] = text;
            text.clear();
            ++track;
        }
    }
    return out;
}

// Blocks of the saved .bin where the disc's block lies: the .bin holds the sessions one after
// another, without the lead-out, lead-in and pre-gap that lie between them on the disc.
int64_t BinBlock(int64_t lba) { return lba >= kTrack3 - 150 ? lba - (kTrack3 - 150 - kLeadOut1) : lba; }

TEST(RomEmulated, TwoSessionAudioCdAgreesWithCdInfoAndRipsExactly) {
    const std::string dir = TempDir() + "/romaudio";
    fs::create_directories(dir);
    std::vector<uint8_t> bin;
    std::string info;
    std::map<int, std::string> driverTitles;
    for (const Identity& id : kIdentities) {
        SCOPED_TRACE(id.product);
        EmuReader r(id.vendor, id.product, id.scsi, id.cdda);
        WriteTwoSessionAudioCd(*r.drive);
        if (bin.empty()) {
            std::string error;
            ASSERT_TRUE(r.drive->SaveBinCue(dir + "/disc.bin", dir + "/disc.cue", &error)) << error;
            bin = ReadFile(dir + "/disc.bin");
            if (ToolPresent("cd-info")) info = RunTool("cd-info --no-device-info --cue-file " + dir + "/disc.cue 2>&1");
        }
        r.Start();
        WORD sessions = 0, tracks = 0, first = 0, last = 0;
        ASSERT_EQ(DrvGetNumSessionRom(r.get(), &sessions), 0u);
        ASSERT_EQ(DrvGetNumTrackRom(r.get(), &tracks), 0u);
        ASSERT_EQ(DrvGetFirstTrackNoRom(r.get(), &first, &last), 0u);
        EXPECT_EQ(sessions, 2);
        EXPECT_EQ(tracks, 3);
        EXPECT_EQ(first, 1);
        EXPECT_EQ(last, 3);

        struct Expect {
            DWORD start, length, session;
            const char* isrc;
        } const expect[] = {
            {0, 750, 1, kIsrc1},
            {750, 450, 1, ""},  // to the lead-out of session 1
            {(DWORD)kTrack3, 302, 2, ""},  // written at once: two run-out blocks follow it
        };
        const DWORD ripLength[] = {750, 450, 300};
        for (DWORD t = 1; t <= 3; ++t) {
            SffTrackInfo3 rec;
            std::memset(&rec, 0xEE, sizeof rec);
            rec.requestFlags = 0;
            ASSERT_EQ(DrvGetTrackInfo3Rom(r.get(), t, &rec), 0u) << t;
            EXPECT_EQ(rec.trackNumber, t);
            EXPECT_EQ(rec.trackStart, expect[t - 1].start) << t;
            EXPECT_EQ(rec.trackLength, expect[t - 1].length) << t;
            EXPECT_EQ(rec.sessionNumber, expect[t - 1].session) << t;
            EXPECT_EQ(rec.dataMode, 15) << t;
            EXPECT_EQ(std::string(rec.isrc, strnlen(rec.isrc, 12)), expect[t - 1].isrc) << t;
        }
        SffMediaInfo3 media;
        std::memset(&media, 0xEE, sizeof media);
        media.requestFlags = 0;
        ASSERT_EQ(DrvGetMediaInfo3Rom(r.get(), &media), 0u);
        EXPECT_EQ(media.sessionCount, 2);
        EXPECT_EQ(media.recordedTrackCount, 3);
        EXPECT_EQ(media.discKind, 0);

        DWORD size = 0;
        ASSERT_EQ(DrvGetCDText(r.get(), nullptr, &size), 0u);
        ASSERT_GT(size, 4u);
        std::vector<uint8_t> text(size);
        ASSERT_EQ(DrvGetCDText(r.get(), text.data(), &size), 0u);
        const auto titles = Titles(text);
        driverTitles = titles;
        EXPECT_EQ(titles.at(0), "EMU ALBUM");
        EXPECT_EQ(titles.at(2), "SECOND SONG");
        EXPECT_EQ((text.size() - 4) % 18, 0u) << "whole packs";

        // Ripping: every track bit for bit the samples of the .bin.
        for (DWORD t = 1; t <= 3; ++t) {
            const DWORD start = expect[t - 1].start, length = ripLength[t - 1];
            std::vector<uint8_t> ripped(length * 2352);
            ASSERT_EQ(DrvReadCDDARom(r.get(), 0, start, 0, nullptr), 0u);
            for (DWORD at = 0; at < length; at += 27) {
                const WORD n = (WORD)std::min<DWORD>(27, length - at);
                ASSERT_EQ(DrvReadCDDARom(r.get(), 1, start + at, n, ripped.data() + at * 2352), 0u) << at;
            }
            ASSERT_EQ(DrvReadCDDARom(r.get(), 2, 0, 0, nullptr), 0u);
            const size_t offset = (size_t)BinBlock(start) * 2352;
            ASSERT_LE(offset + ripped.size(), bin.size());
            EXPECT_TRUE(std::equal(ripped.begin(), ripped.end(), bin.begin() + offset)) << "track " << t;
            if (t == 2 && ToolPresent("sox")) {
                // sox takes the rip as CD audio: 44.1 kHz stereo, 588 samples a block.
                const std::string raw = dir + "/track2.cdda";
                std::ofstream(raw, std::ios::binary).write((const char*)ripped.data(), ripped.size());
                EXPECT_EQ(RunTool("sox -t cdda " + raw + " " + dir + "/track2.wav 2>&1"), "");
                EXPECT_EQ(std::stol(RunTool("soxi -s " + dir + "/track2.wav")), (long)length * 588);
            }
        }
    }
    if (!ToolPresent("cd-info")) GTEST_SKIP() << "cd-info not installed";
    // cd-info reads the saved image: the same track starts, once the gap between the
    // sessions (absent from the .bin) is taken out, the catalogue number, the ISRC and CD-Text.
    const auto listed = CdInfoTracks(info);
    ASSERT_GE(listed.size(), 4u) << info;
    EXPECT_EQ(listed[0].lsn, 0);
    EXPECT_EQ(listed[1].lsn, 750);
    EXPECT_EQ(listed[2].lsn, BinBlock(kTrack3));
    EXPECT_EQ(listed[3].kind, "leadout");
    EXPECT_EQ(listed[3].lsn, BinBlock(kTrack3 + 302));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(listed[k].kind, "audio") << info;
    EXPECT_NE(info.find(std::string("Media Catalog Number (MCN): ") + kCatalog), std::string::npos) << info;
    // Every title cd-info lists is the one the driver's CD-Text holds for that track.
    std::regex title(R"(CD-TEXT for (Disc|Track +(\d+)):\n\tTITLE: ([^\n]*))");
    int titled = 0;
    for (auto it = std::sregex_iterator(info.begin(), info.end(), title); it != std::sregex_iterator(); ++it) {
        const int track = (*it)[1] == "Disc" ? 0 : std::stoi((*it)[2]);
        EXPECT_EQ(driverTitles[track], (*it)[3]) << track;
        ++titled;
    }
    EXPECT_EQ(titled, 4) << info;
    // cd-info does not list ISRCs: the image's cue sheet carries the one the driver read.
    const std::string cue = RunTool("cat " + dir + "/disc.cue");
    EXPECT_TRUE(std::regex_search(cue, std::regex(std::string("TRACK 01 AUDIO\n(.*\n)*?    ISRC ") + kIsrc1))) << cue;
}

}  // namespace

namespace {

// Data tracks read in each caller layout: 2352 bytes are the image's sector, 2336 the sector
// behind its header, 2048 the user data (behind the sub-header in Mode 2).
TEST(RomEmulated, DataTracksInEveryLayoutEqualTheImage) {
    const std::string dir = TempDir() + "/romdata";
    fs::create_directories(dir);
    struct Case {
        uint8_t blockType;
        DWORD layout;
        WORD hostSize;
        size_t offset;  // of the caller's bytes in the image's sector
    } const cases[] = {
        {8, 16, 2048, 16}, {8, 16, 2352, 0}, {10, 18, 2048, 24}, {10, 18, 2336, 16}, {10, 18, 2352, 0},
    };
    for (const Identity& id : {Identity{"DVDSUITE", "EMU READER", false, false},
                               Identity{"DVDSUITE", "EMU READER", true, false},
                               Identity{"DVDSUITE", "CD-R56S", true, false}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(id.product) + (id.scsi ? " scsi " : " atapi ") + std::to_string(c.hostSize) +
                         " layout " + std::to_string(c.layout));
            EmuReader r(id.vendor, id.product, id.scsi);
            WriteDataCd(*r.drive, c.blockType, 60);
            std::string error;
            ASSERT_TRUE(r.drive->SaveBinCue(dir + "/data.bin", dir + "/data.cue", &error)) << error;
            const std::vector<uint8_t> bin = ReadFile(dir + "/data.bin");
            r.Start();
            std::vector<uint8_t> got(60 * c.hostSize, 0xEE);
            ASSERT_EQ(DrvReadExRom(r.get(), 0, 0, 20, nullptr, c.hostSize, c.layout), 0u);
            for (DWORD at = 0; at < 60; at += 20)
                ASSERT_EQ(DrvReadExRom(r.get(), 1, at, 20, got.data() + at * c.hostSize, c.hostSize, c.layout), 0u);
            ASSERT_EQ(DrvReadExRom(r.get(), 2, 0, 0, nullptr, c.hostSize, c.layout), 0u);
            for (DWORD b = 0; b < 60; ++b)
                ASSERT_TRUE(std::equal(got.begin() + b * c.hostSize, got.begin() + (b + 1) * c.hostSize,
                                       bin.begin() + b * 2352 + c.offset))
                    << "block " << b;
            if (id.scsi) {
                EXPECT_EQ(r.drive->BlockLength(), 2048u) << "the close restores 2048-byte blocks";
            }
        }
    }
    if (!ToolPresent("cd-info")) GTEST_SKIP() << "cd-info not installed";
    const std::string info = RunTool("cd-info --no-device-info --cue-file " + dir + "/data.cue 2>&1");
    const auto listed = CdInfoTracks(info);
    ASSERT_GE(listed.size(), 2u) << info;
    EXPECT_EQ(listed[0].kind, "XA") << info;
}

// Where the readable content of a track ends: an audio track followed by a pause, by each
// method of the drives that read Q, and by the read probe that reads everything; a data
// track followed by two run-out blocks.
TEST(RomEmulated, RealTrackLength) {
    struct Case {
        const char* vendor;
        const char* product;
        bool scsi, cdda;
        DWORD expected;  // of track 1: 750 in the TOC, the last 150 blocks the next track's pause
    } const cases[] = {
        {"DVDSUITE", "CD-R56S", true, false, 600},     // READ CD with Q
        {"PLEXTOR", "CD-ROM PX-40", true, true, 600},  // READ CD-DA with sub-code 1
        {"PHILIPS", "ODX658", false, false, 600},      // ATAPI READ CD with Q, absolute time
        {"SONY", "ODX658", false, false, 600},         // ATAPI READ CD with Q, block offsets
        {"DVDSUITE", "CD-R55S", true, true, 600},      // vendor page 31h
        {"DVDSUITE", "EMU READER", false, false, 750}, // read probe: the pause reads
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.vendor) + " " + c.product);
        EmuReader r(c.vendor, c.product, c.scsi, c.cdda);
        r.drive->SetModePage(0x31, {0x31, 0x02, 0xFF, 0x00});
        WriteTwoSessionAudioCd(*r.drive);
        r.Start();
        DWORD length = 0;
        ASSERT_EQ(DrvGetRealTrackLengthRom(r.get(), 1, 15, 0, 749, &length), 0u);
        EXPECT_EQ(length, c.expected);
        // The last track of the disc: its run-out blocks are audio blocks of the track too.
        ASSERT_EQ(DrvGetRealTrackLengthRom(r.get(), 3, 15, kTrack3, kTrack3 + 301, &length), 0u);
        EXPECT_EQ(length, 302u);
    }
    for (bool scsi : {false, true}) {
        EmuReader r("DVDSUITE", "EMU READER", scsi);
        WriteDataCd(*r.drive, 8, 300);
        r.Start();
        SffTrackInfo3 rec;
        std::memset(&rec, 0, sizeof rec);
        ASSERT_EQ(DrvGetTrackInfo3Rom(r.get(), 1, &rec), 0u);
        EXPECT_EQ(rec.trackLength, 302u);
        EXPECT_EQ(rec.dataMode, 1);
        DWORD length = 0;
        ASSERT_EQ(DrvGetRealTrackLengthRom(r.get(), 1, 1, 0, 301, &length), 0u);
        EXPECT_EQ(length, 300u) << scsi;
        EXPECT_EQ(DrvGetRealTrackLengthRom(r.get(), 1, 1, 10, 9, &length), kRomErrBadArgument);
    }
}

// The copy bit of an audio track that stays set, stays clear or alternates, on both forms
// and on a BD combo drive that reads it with the blocks; vendor 24 always permits.
TEST(RomEmulated, CopyPermission) {
    struct Case {
        const char* vendor;
        const char* product;
        bool scsi;
        uint8_t mode;  // the emulator's copy mode of track 1
        DWORD expected;
    } const cases[] = {
        {"DVDSUITE", "EMU READER", false, 2, 0}, {"DVDSUITE", "EMU READER", false, 1, 1},
        {"DVDSUITE", "EMU READER", false, 3, 2}, {"DVDSUITE", "EMU READER", true, 2, 0},
        {"DVDSUITE", "EMU READER", true, 1, 1},  {"DVDSUITE", "EMU READER", true, 3, 2},
        {"DVDSUITE", "BD-CMB UJ140AS", false, 3, 2}, {"DVDSUITE", "BD-CMB UJ140AS", false, 1, 1},
        {" SIMPLE", "EMU READER", false, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.product) + (c.scsi ? " scsi " : " atapi ") + std::to_string(c.mode));
        EmuReader r(c.vendor, c.product, c.scsi);
        WriteTwoSessionAudioCd(*r.drive);
        r.drive->SetCopyMode(1, c.mode);
        r.Start();
        r.drive->ClearLog();
        DWORD permit = 99;
        ASSERT_EQ(Drv_GetCopyPermit(r.get(), 100, &permit), 0u);
        EXPECT_EQ(permit, c.expected);
        const bool plays = !r.Sent(0x45).empty();
        EXPECT_EQ(plays, std::string(c.vendor) != " SIMPLE" && std::string(c.product) != "BD-CMB UJ140AS");
        if (plays) {
            // The output was muted for the play and routed back afterwards.
            const auto selects = r.Sent(c.scsi ? 0x15 : 0x55);
            ASSERT_GE(selects.size(), 2u);
            const size_t port = c.scsi ? 12 + 8 : 8 + 8;  // behind the header (and block descriptor)
            EXPECT_EQ(selects.front().dataOut[port - 8], 0x0E) << "the audio control page";
            EXPECT_EQ(selects.front().dataOut[port], 0);
            EXPECT_EQ(selects.back().dataOut[port], 1);
            EXPECT_EQ(selects.back().dataOut[port + 2], 2);
        }
    }
}

// The changer of the SCSI form: a slot loaded is the slot the mechanism reports; the ATAPI
// form sends nothing and leaves its outputs alone.
TEST(RomEmulated, Changer) {
    EmuReader scsi("DVDSUITE", "EMU READER", true);
    scsi.drive->LoadBlank(emurec::MediumKind::CdR);
    scsi.Start();
    ASSERT_EQ(Drv_CHGSlotMove(scsi.get(), 3), 0u);
    WORD slot = 99, ready = 99;
    ASSERT_EQ(Drv_CHGGetPrevSlot(scsi.get(), &slot), 0u);
    EXPECT_EQ(slot, 3);
    EXPECT_EQ(Drv_CHGSlotInOut(scsi.get(), 9, 1), kSffErrCheckCondition) << "no slot 9";
    ASSERT_EQ(Drv_CHGSlotInOut(scsi.get(), 1, 1), 0u);
    ASSERT_EQ(Drv_CHGGetPrevSlot(scsi.get(), &slot), 0u);
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(Drv_CHGMagazineReady(scsi.get(), &ready), 0u);
    EXPECT_EQ(ready, 1);

    EmuReader atapi("DVDSUITE", "EMU READER", false);
    atapi.Start();
    atapi.drive->ClearLog();
    slot = ready = 77;
    EXPECT_EQ(Drv_CHGGetPrevSlot(atapi.get(), &slot), 0u);
    EXPECT_EQ(Drv_CHGMagazineReady(atapi.get(), &ready), 0u);
    EXPECT_EQ(Drv_CHGSlotInOut(atapi.get(), 2, 1), 0u);
    EXPECT_EQ(Drv_CHGSlotMove(atapi.get(), 2), 0u);
    EXPECT_EQ(slot, 77);
    EXPECT_EQ(ready, 77);
    EXPECT_TRUE(atapi.drive->Log().empty());
}

}  // namespace

namespace {

// Formats the loaded medium as a recording program would and waits for the format to end.
void FormatWhole(emurec::Drive& drive) {
    Host h{drive};
    ASSERT_TRUE(h.None({0x04, 0, 0, 0, 0, 0}).Good());
    for (int i = 0; i < 100 && !h.Tur().Good(); ++i) {
    }
    ASSERT_TRUE(drive.GetMedium().formatted);
}

// The partition space of a UDF image as udfinfo reports it: start and blocks.
bool UdfPartition(const std::string& image, long* start, long* blocks) {
    const std::string info = RunTool("udfinfo " + image + " 2>&1");
    std::smatch m;
    if (!std::regex_search(info, m, std::regex(R"(start=(\d+), blocks=(\d+), type=PSPACE)"))) return false;
    *start = std::stol(m[1]);
    *blocks = std::stol(m[2]);
    return true;
}

// Overwritable DVD and BD media report one track over the disc; its length is the end of the
// UDF partition written on it (with the ECC-block rounding of the medium), as udfinfo sees it.
TEST(RomEmulated, OverwritableMediaLengthsFromTheUdfVolume) {
    if (!ToolPresent("mkudffs") || !ToolPresent("udfinfo")) GTEST_SKIP() << "udftools not installed";
    const std::string dir = TempDir() + "/romudf";
    fs::create_directories(dir);
    struct Case {
        emurec::MediumKind kind;
        const char* mediaType;
        bool scsi;
        int rounding;  // 0 none, 1 to 16, 2 to 16 plus 1
    } const cases[] = {
        {emurec::MediumKind::DvdPlusRw, "dvdrw", false, 0},
        {emurec::MediumKind::DvdPlusRw, "dvdrw", true, 0},
        {emurec::MediumKind::DvdRw, "dvdrw", false, 1},
        {emurec::MediumKind::DvdRw, "dvdrw", true, 1},
        {emurec::MediumKind::BdRe, "bdr", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mediaType) + (c.scsi ? " scsi " : " atapi ") + std::to_string((int)c.kind));
        const std::string image = dir + "/volume.img";
        fs::remove(image);
        std::ofstream(image).close();
        fs::resize_file(image, 3001 * 2048);
        ASSERT_EQ(std::system(("mkudffs --media-type=" + std::string(c.mediaType) + " --blocksize=2048 " + image +
                               " >/dev/null 2>&1").c_str()),
                  0);
        long start = 0, blocks = 0;
        ASSERT_TRUE(UdfPartition(image, &start, &blocks));
        DWORD expected = (DWORD)(start + blocks + 1);
        if (c.rounding == 1) expected = (expected + 15) / 16 * 16;
        if (c.rounding == 2) expected = (expected + 14) / 16 * 16 + 1;

        EmuReader r("DVDSUITE", "EMU READER", c.scsi);
        r.drive->LoadBlank(c.kind);
        FormatWhole(*r.drive);
        const std::vector<uint8_t> bytes = ReadFile(image);
        Host h{*r.drive};
        for (uint32_t at = 0; at < bytes.size() / 2048; at += 32) {
            const uint32_t n = std::min<uint32_t>(32, (uint32_t)(bytes.size() / 2048) - at);
            ASSERT_TRUE(h.Write10(at, n, std::vector<uint8_t>(bytes.begin() + at * 2048, bytes.begin() + (at + n) * 2048))
                            .Good());
        }
        r.Start();
        SffTrackInfo3 track;
        std::memset(&track, 0, sizeof track);
        ASSERT_EQ(DrvGetTrackInfo3Rom(r.get(), 1, &track), 0u);
        EXPECT_EQ(track.trackStart, 0u);
        EXPECT_EQ(track.trackLength, expected) << "partition " << start << "+" << blocks;
        EXPECT_EQ(track.layoutCode, 9);
        SffMediaInfo3 media;
        std::memset(&media, 0, sizeof media);
        ASSERT_EQ(DrvGetMediaInfo3Rom(r.get(), &media), 0u);
        EXPECT_EQ(media.recordValid, 1u);
        EXPECT_EQ(media.discKind, c.kind == emurec::MediumKind::BdRe ? 0 : 1);
        EXPECT_EQ(media.recordedTrackCount, 1);
        const WORD profile = (BYTE)media.mediaCatalogNumber[1] | (BYTE)media.mediaCatalogNumber[2] << 8;
        EXPECT_EQ(profile, r.drive->GetMedium().Profile());
    }
}

// A blank BD-RE: nothing recorded, nothing counted, the blank flag.
TEST(RomEmulated, BlankBdRe) {
    EmuReader r("DVDSUITE", "EMU READER", false);
    r.drive->LoadBlank(emurec::MediumKind::BdRe);
    r.Start();
    ASSERT_TRUE(r.rom().RomBdFlags & 1);
    SffMediaInfo3 media;
    std::memset(&media, 0xEE, sizeof media);
    ASSERT_EQ(DrvGetMediaInfo3Rom(r.get(), &media), 0u);
    EXPECT_EQ(media.sessionCount, 0);
    EXPECT_EQ(media.recordedTrackCount, 0);
    EXPECT_EQ(media.noFreeSpace, 0u);
    EXPECT_EQ(media.totalBlocks, 0u);
    EXPECT_EQ(media.freeBlocks, 0u);
    EXPECT_EQ(media.mediaCatalogNumber[3], 1) << "blank";
    EXPECT_EQ(media.resultFlags & 4, 4);
}

}  // namespace

namespace {

// A disc saved as .bin/.cue loads back (directly and through a set-up file) as the same disc
// for the driver: its tracks, sessions, ISRC, CD-Text and samples.
TEST(RomEmulated, AudioCdLoadedFromItsBinCue) {
    const std::string dir = TempDir() + "/romload";
    fs::create_directories(dir);
    EmuReader written("DVDSUITE", "EMU READER", false);
    WriteTwoSessionAudioCd(*written.drive);
    std::string error;
    ASSERT_TRUE(written.drive->SaveBinCue(dir + "/disc.bin", dir + "/disc.cue", &error)) << error;
    written.Start();

    EmuReader loaded("DVDSUITE", "EMU READER", false);
    ASSERT_TRUE(loaded.drive->LoadBinCue(emurec::MediumKind::CdRom, dir + "/disc.cue", &error)) << error;
    loaded.Start();
    std::vector<emurec::DeviceSetup> devices;
    ASSERT_TRUE(emurec::ParseSetupText("[device rom]\nimage = disc.cue\n", dir, devices, error)) << error;
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].drive->GetMedium().kind, emurec::MediumKind::CdRom);
    EXPECT_EQ(devices[0].drive->GetMedium().tracks.size(), 3u);

    WORD sessions = 0, tracks = 0;
    ASSERT_EQ(DrvGetNumSessionRom(loaded.get(), &sessions), 0u);
    ASSERT_EQ(DrvGetNumTrackRom(loaded.get(), &tracks), 0u);
    EXPECT_EQ(sessions, 2);
    EXPECT_EQ(tracks, 3);
    for (DWORD t = 1; t <= 3; ++t) {
        SffTrackInfo3 a, b;
        std::memset(&a, 0, sizeof a);
        std::memset(&b, 0, sizeof b);
        ASSERT_EQ(DrvGetTrackInfo3Rom(written.get(), t, &a), 0u);
        ASSERT_EQ(DrvGetTrackInfo3Rom(loaded.get(), t, &b), 0u);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "track " << t << ": " << b.trackStart << "+" << b.trackLength;
    }
    std::vector<uint8_t> text[2];
    for (int k = 0; k < 2; ++k) {
        DrvSffContext* ctx = k ? loaded.get() : written.get();
        DWORD size = 0;
        ASSERT_EQ(DrvGetCDText(ctx, nullptr, &size), 0u);
        text[k].resize(size);
        ASSERT_EQ(DrvGetCDText(ctx, text[k].data(), &size), 0u);
    }
    EXPECT_EQ(Titles(text[1]), Titles(text[0]));
    const std::vector<uint8_t> bin = ReadFile(dir + "/disc.bin");
    std::vector<uint8_t> ripped(450 * 2352);
    ASSERT_EQ(DrvReadCDDARom(loaded.get(), 0, 750, 0, nullptr), 0u);
    for (DWORD at = 0; at < 450; at += 25)
        ASSERT_EQ(DrvReadCDDARom(loaded.get(), 1, 750 + at, 25, ripped.data() + at * 2352), 0u);
    EXPECT_TRUE(std::equal(ripped.begin(), ripped.end(), bin.begin() + 750 * 2352));
    EXPECT_FALSE(loaded.drive->LoadBinCue(emurec::MediumKind::DvdRom, dir + "/disc.cue", &error));
    std::ofstream(dir + "/bad.cue") << "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    PREGAP 00:02:00\n";
    EXPECT_FALSE(loaded.drive->LoadBinCue(emurec::MediumKind::CdRom, dir + "/bad.cue", &error));
    EXPECT_NE(error.find("PREGAP"), std::string::npos) << error;
}

}  // namespace

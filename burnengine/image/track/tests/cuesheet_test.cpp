/*
 * Writes small cue sheets to scratch files, parses them with CCueSheetParser and, in the later
 * tests, has ComposeCueSheetList turn the parsed records into tracks of a CTrackList. The parser
 * tests pin which line ends and statements are accepted and what each record holds. The
 * composition tests pin the block arithmetic of gaps, starts and lead-out, the error codes for
 * absent files, and the raw mode chosen for BINARY files. Open has to succeed before records are
 * read or a list is composed. The tests share the scratch files by name.
 */
#include <gtest/gtest.h>

#include <string>

#include "burnengine/image/track/cuesheet.h"
#include "burnengine/image/track/filetrack.h"
#include "burnengine/image/track/tests/track_fixtures.h"
#include "burnengine/image/track/tracklist.h"

using namespace tracktest;

namespace {

std::string WriteCue(const std::string& name, const std::string& text) {
    std::string path = ScratchPath(name);
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    return path;
}

// Puts a CR before every LF, so sheets can be written with plain \n. Text that already has CRLF
// would come out as CR CR LF.
std::string Crlf(const std::string& lf) {
    std::string out;
    for (char c : lf) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace

TEST(CueSheet, StrictDialect) {
    // Mixes a quoted name holding a space with a bare one, and gaps given by POSTGAP, PREGAP and
    // INDEX. Times are minutes:seconds:frames at 75 frames a second, so 00:02:05 is 2 * 75 + 5 =
    // 155 blocks.
    const std::string two =
        "REM made by hand\n"
        "FILE \"My Song.wav\" WAVE\n"
        "TRACK 01 AUDIO\n"
        "INDEX 01 00:00:00\n"
        "POSTGAP 00:02:00\n"
        "FILE data.bin BINARY\n"
        "TRACK 02 MODE1/2352\n"
        "PREGAP 00:03:00\n"
        "INDEX 00 00:00:00\n"
        "INDEX 01 00:02:05\n";
    // valid is the expected result of Open, count the expected number of records. A refused sheet
    // must leave no records, even if its first lines were good. Records follow FILE lines: one
    // FILE with tracks 01 and 02 counts as 1.
    struct Case { const char* name; std::string text; int valid; int count; };
    const Case cases[] = {
        {"crlf.cue", Crlf(two), 1, 2},
        {"lf.cue", two, 0, 0},  // bare LF ends no line: no lines at all
        {"indented.cue", Crlf("FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"), 0, 0},
        {"twotracks.cue", Crlf("FILE a.bin BINARY\nTRACK 01 AUDIO\nTRACK 02 MODE1/2048\n"), 1, 1},
        {"sameno.cue", Crlf("FILE a.bin BINARY\nTRACK 01 AUDIO\nTRACK 01 AUDIO\n"), 0, 0},
        {"unknown.cue", Crlf("FILE a.bin BINARY\nTRACK 01 CDG\n"), 0, 0},
        {"noend.cue", Crlf("FILE a.wav WAVE\n") + "TRACK 01 AUDIO", 0, 0},  // the last line has no end
        // Bare CR ends, with LF bytes standing inside lines, which are skipped.
        {"cr.cue", "FILE a.wav WAVE\r\nTRA\nCK 01 AUDIO\r", 1, 1},
        {"empty.cue", "", 0, 0},
    };
    for (const Case& c : cases) {
        CCueSheetParser parser;
        EXPECT_EQ(parser.Open(WriteCue(c.name, c.text).c_str()), c.valid) << c.name;
        EXPECT_EQ(parser.GetTrackCount(), c.count) << c.name;
    }
    // A file that can't be opened gives the same 0 as a sheet that is refused.
    CCueSheetParser missing;
    EXPECT_EQ(missing.Open(ScratchPath("none.cue").c_str()), 0);

    CCueSheetParser parser;
    ASSERT_EQ(parser.Open(WriteCue("read.cue", Crlf(two)).c_str()), 1);
    CueTrackRecord r;
    parser.GetTrack(1, &r);
    EXPECT_STREQ(r.fileName, "My Song.wav");
    EXPECT_EQ(r.fileType, CUE_FILE_WAVE);
    EXPECT_EQ(r.trackType, CUE_TRACK_AUDIO);
    EXPECT_EQ(r.postGap, 150);
    EXPECT_EQ(r.index1, 0);
    parser.GetTrack(2, &r);
    EXPECT_STREQ(r.fileName, "data.bin");
    EXPECT_EQ(r.fileType, CUE_FILE_BINARY);
    EXPECT_EQ(r.trackType, CUE_TRACK_MODE1_2352);
    EXPECT_EQ(r.preGap, 225);
    EXPECT_EQ(r.index1, 155);
    // The same record held a postGap of 150 from track 1, so the 0 shows that GetTrack overwrites
    // fields the sheet leaves unset.
    EXPECT_EQ(r.postGap, 0);
    // Number 3 is past the last track. The record still holds track 2's values, so an empty name
    // and a zero type prove it was cleared.
    parser.GetTrack(3, &r);
    EXPECT_STREQ(r.fileName, "");
    EXPECT_EQ(r.fileType, 0);

    // With a second TRACK line the type is the last one's.
    CCueSheetParser last;
    // Reads the sheet the loop above wrote, so the name must stay the same as in the case table.
    ASSERT_EQ(last.Open(ScratchPath("twotracks.cue").c_str()), 1);
    last.GetTrack(1, &r);
    EXPECT_EQ(r.trackType, CUE_TRACK_MODE1_2048);
    EXPECT_EQ(CueRawTrackMode(CUE_TRACK_AUDIO), 4);
    EXPECT_EQ(CueRawTrackMode(CUE_TRACK_MODE2_2352), 3);
    // An unknown track type falls back to the same mode as MODE2/2352.
    EXPECT_EQ(CueRawTrackMode(CUE_TRACK_UNKNOWN), 3);
    last.Close();
    EXPECT_EQ(last.GetTrackCount(), 0);
}

// A sheet padded with 80,000 empty lines (each line end of each kind) reads the same as
// without them; every line is found once, not once per line asked for.
TEST(CueSheet, LongSheetsReadInOnePass) {
    for (const char* end : {"\r\n", "\r"}) {
        std::string padding;
        for (int i = 0; i < 40000; ++i) padding += end;
        const std::string text = "FILE a.wav WAVE" + std::string(end) + padding + "TRACK 01 AUDIO" + end + padding +
                                 "FILE b.bin BINARY" + end + "TRACK 02 MODE1/2048" + end + padding +
                                 "INDEX 01 00:01:00" + end;
        CCueSheetParser parser;
        ASSERT_EQ(parser.Open(WriteCue("long.cue", text).c_str()), 1);
        ASSERT_EQ(parser.GetTrackCount(), 2);
        CueTrackRecord r;
        parser.GetTrack(1, &r);
        EXPECT_STREQ(r.fileName, "a.wav");
        EXPECT_EQ(r.trackType, CUE_TRACK_AUDIO);
        // Track 1 has no INDEX line, so its index stays 0; the one at the end of the sheet belongs
        // to track 2.
        EXPECT_EQ(r.index1, 0);
        parser.GetTrack(2, &r);
        EXPECT_STREQ(r.fileName, "b.bin");
        EXPECT_EQ(r.trackType, CUE_TRACK_MODE1_2048);
        EXPECT_EQ(r.index1, 75);
    }
}

TEST(CueSheet, AudioDiscFromWavAndAiffFiles) {
    if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
    // 1000 blocks of WAV, 1200 of AIFF whose first 150 blocks are the pre-gap, 500 of WAV.
    ASSERT_FALSE(SoxTone("cue1.wav", 588 * 1000).empty());
    // One audio block is 588 samples, 44100 / 75, so the lengths are whole blocks.
    ASSERT_FALSE(SoxTone("cue2.aiff", 588 * 1200).empty());
    ASSERT_FALSE(SoxTone("cue 3.wav", 588 * 500).empty());
    std::string cue = WriteCue("disc.cue", Crlf(
        "TITLE \"Disc\"\n"
        "FILE cue1.wav WAVE\n"
        "TRACK 01 AUDIO\n"
        "INDEX 01 00:00:00\n"
        "FILE cue2.aiff AIFF\n"
        "TRACK 02 AUDIO\n"
        "INDEX 00 00:00:00\n"
        "INDEX 01 00:02:00\n"
        "FILE \"cue 3.wav\" WAVE\n"
        "TRACK 03 AUDIO\n"
        "PREGAP 00:01:00\n"
        "INDEX 01 00:00:00\n"
        "POSTGAP 00:00:30\n"));
    CCueSheetParser parser;
    ASSERT_EQ(parser.Open(cue.c_str()), 1);
    CTrackList list;
    ASSERT_EQ(ComposeCueSheetList(parser, cue.c_str(), &list), 0);
    ASSERT_EQ(list.GetTrackCount(), 3);
    EXPECT_EQ(list.GetWriteMode(), 0);
    EXPECT_EQ(list.GetLogicalType(), 3);

    int v = 0;
    // Track 1: default pre-gap, starts at 0.
    list.GetTrackStart(1, &v);
    EXPECT_EQ(v, 0);
    list.GetTrackTotalLength(1, &v);
    EXPECT_EQ(v, 150 + 1000);
    // Track 2: 150 blocks of its file are the pre-gap.
    list.GetPreGap(2, &v);
    EXPECT_EQ(v, 150);
    // INDEX 00 and INDEX 01 both lie in the file, so the gap is part of its 1200 blocks. The
    // PREGAP of track 3 instead adds 75 blocks to the 500 in its file.
    EXPECT_EQ(list.GetPreGapInSource(2), 1);
    list.GetTrackStart(2, &v);
    EXPECT_EQ(v, 1000 + 150);
    list.GetTrackTotalLength(2, &v);
    EXPECT_EQ(v, 1200);
    // Track 3: PREGAP of 75 blocks, POSTGAP of 30.
    list.GetPreGap(3, &v);
    EXPECT_EQ(v, 75);
    list.GetTrackStart(3, &v);
    EXPECT_EQ(v, 1000 + 1200 + 75);
    list.GetEffectivePostGap(3, &v);
    EXPECT_EQ(v, 30);
    list.GetLeadOutAddress(&v);
    EXPECT_EQ(v, 2275 + 500 + 30);
    list.GetTotalBlocks(&v);
    // Track 3 spans 75 + 500 + 30 = 605 blocks. The first track's 150 block pre-gap lies before
    // address 0 and is taken off, which gives 2805, the lead-out address.
    EXPECT_EQ(v, 1150 + 1200 + 605 - 150);
    list.GetDataBlocks(&v);
    // Pre-gaps are left out but the post-gap counts: track 2 gives 1200 - 150 and track 3 gives
    // 500 + 30.
    EXPECT_EQ(v, 1000 + 1050 + 530);
}

TEST(CueSheet, RefusalsEndTheComposition) {
    std::string cue = WriteCue("bad.cue", Crlf(
        "FILE missing.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"));
    CCueSheetParser parser;
    // The parser doesn't look for the files a sheet names, so the absent one shows up only in
    // composition.
    ASSERT_EQ(parser.Open(cue.c_str()), 1);
    CTrackList list;
    EXPECT_EQ(ComposeCueSheetList(parser, cue.c_str(), &list), TRACKERR_AUDIO_OPEN);
    EXPECT_EQ(list.GetTrackCount(), 0);

    // A missing raw binary file is refused by its file track.
    std::string bin = WriteCue("bin.cue", Crlf("FILE image.bin BINARY\nTRACK 01 MODE1/2352\n"));
    CCueSheetParser binParser;
    ASSERT_EQ(binParser.Open(bin.c_str()), 1);
    CTrackList binList;
    EXPECT_EQ(ComposeCueSheetList(binParser, bin.c_str(), &binList), TRACKERR_WRONG_KIND);
}

// A BINARY file's raw track takes its mode from the sheet's track type, not from the file's
// size (8 blocks of 2352 bytes would read as audio by size alone).
TEST(CueSheet, BinaryTracksTakeTheirModeFromTheTrackType) {
    WriteBytes(ScratchPath("raw8.bin"), std::vector<uint8_t>(8 * 2352, 0x11));
    struct Case { const char* type; int mode; int kind; DWORD blocks; };
    // Block counts are whole blocks with the remainder dropped: 18816 bytes make 9 blocks of 2048,
    // with 384 bytes left over. Kind is coarser than mode, as both MODE1 forms share one kind.
    const Case cases[] = {
        {"MODE1/2352", 1, TRACK_KIND_RAW_MODE1, 8},
        {"MODE1/2048", 0, TRACK_KIND_RAW_MODE1, 8 * 2352 / 2048},
        {"MODE2/2336", 2, TRACK_KIND_RAW_MODE2, 8 * 2352 / 2336},
        {"MODE2/2352", 3, TRACK_KIND_RAW_MODE2, 8},
        {"AUDIO", 4, TRACK_KIND_RAW_AUDIO, 8},
    };
    for (const Case& c : cases) {
        std::string cue = WriteCue("mode.cue", Crlf(std::string("FILE raw8.bin BINARY\nTRACK 01 ") + c.type + "\n"));
        CCueSheetParser parser;
        ASSERT_EQ(parser.Open(cue.c_str()), 1) << c.type;
        CTrackList list;
        ASSERT_EQ(ComposeCueSheetList(parser, cue.c_str(), &list), 0) << c.type;
        auto* raw = dynamic_cast<CFileTrack*>(list.GetTrack(1));
        ASSERT_NE(raw, nullptr) << c.type;
        EXPECT_EQ(raw->GetMode(), c.mode) << c.type;
        EXPECT_EQ(raw->GetKind(nullptr), c.kind) << c.type;
        EXPECT_EQ(raw->GetBlockCount(), c.blocks) << c.type;
    }
}

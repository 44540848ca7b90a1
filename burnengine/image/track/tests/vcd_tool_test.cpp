// Video CDs composed in a track list from MPEG-1 files made by ffmpeg, written disc at once
// to the emulated recorder and saved as .bin/.cue, then read by vcd-info and vcdxrip; the
// movies vcdxrip extracts carry the input's frame counts (ffprobe). The ISO 9660 part of
// track 1 with play-back control as isoinfo lists it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "burnengine/image/track/mpegtrack.h"
#include "burnengine/image/track/tests/track_fixtures.h"
#include "burnengine/image/track/tracklist.h"
#include "burnengine/image/track/vcdbuilder.h"
#include "platform/base/byteorder.h"
#include "testing/recorder/tests/host.h"

namespace {

namespace stdfs = std::filesystem;

bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Skips when a tool is missing, except under CI where the test fails.
#define REQUIRE_TOOLS(...)                                                              \
    for (const char* tool : {__VA_ARGS__}) {                                            \
        if (HaveTool(tool)) continue;                                                   \
        if (std::getenv("CI") && std::string(std::getenv("CI")) == "true")              \
            FAIL() << tool << " is not installed";                                      \
        GTEST_SKIP() << tool << " is not installed";                                    \
    }

int Shell(const std::string& command, std::string* out = nullptr) {
    FILE* p = popen(("timeout 120 " + command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    const int rc = pclose(p);
    if (out) *out = text;
    return WEXITSTATUS(rc);
}

int FrameCount(const std::string& file) {
    std::string out;
    if (Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 " +
                file,
            &out) != 0)
        return -1;
    return std::atoi(out.c_str());
}

// An MPEG-1 Video CD stream of a test picture and a tone.
std::string MakeMovie(const std::string& dir, const std::string& name, bool pal, double seconds) {
    const std::string path = dir + "/" + name;
    const std::string size = pal ? "352x288:rate=25" : "352x240:rate=30000/1001";
    const std::string cmd = "ffmpeg -y -loglevel error -f lavfi -i testsrc=size=" + size +
                            " -f lavfi -i sine=frequency=440:sample_rate=44100 -t " + std::to_string(seconds) +
                            " -target " + (pal ? "pal-vcd " : "ntsc-vcd ") + path;
    EXPECT_EQ(Shell(cmd), 0) << cmd;
    return path;
}

uint8_t Bcd(unsigned v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

void PutMsf(std::vector<uint8_t>& v, size_t at, unsigned sector) {
    v[at] = Bcd(sector / 4500);
    v[at + 1] = Bcd(sector / 75 % 60);
    v[at + 2] = Bcd(sector % 75);
}

// The control files of a Video CD 2.0 with play-back control: a menu (selection list over
// segment item 1) offering the two movies, each a play list returning to the menu.
void WritePbcFolder(const std::string& root, const std::vector<int>& starts, unsigned firstSegment,
                    const std::string& item) {
    stdfs::create_directories(root + "/VCD");
    stdfs::create_directories(root + "/SEGMENT");
    stdfs::copy_file(item, root + "/SEGMENT/ITEM0001.DAT", stdfs::copy_options::overwrite_existing);
    std::vector<uint8_t> psd(64, 0);
    // Selection list, LID 1 at offset 0: two choices, background segment item 1.
    psd[0] = 0x18;
    psd[2] = 2;  // number of selections
    psd[3] = 1;  // base selection number
    plat::PutBe16(&psd[4], 1);
    for (size_t at : {6u, 8u, 10u, 12u, 14u}) plat::PutBe16(&psd[at], 0xFFFF);  // prev, next, return, default, timeout
    psd[17] = 1;                                                         // loop
    plat::PutBe16(&psd[18], 1000);                                                // segment item 1
    plat::PutBe16(&psd[20], 24 / 8);
    plat::PutBe16(&psd[22], 40 / 8);
    // Play lists, LIDs 2 and 3 at offsets 24 and 40: one movie each, back to the menu.
    for (unsigned k = 0; k < 2; ++k) {
        const size_t at = 24 + 16 * k;
        psd[at] = 0x10;
        psd[at + 1] = 1;
        plat::PutBe16(&psd[at + 2], 2 + k);
        plat::PutBe16(&psd[at + 4], 0xFFFF);
        plat::PutBe16(&psd[at + 6], k == 0 ? 40 / 8 : 0xFFFF);
        plat::PutBe16(&psd[at + 8], 0);
        plat::PutBe16(&psd[at + 14], 2 + k);  // track 2 or 3
    }
    psd[56] = 0x1F;  // end list
    std::vector<uint8_t> lot(2 + 2 * 3, 0);
    plat::PutBe16(&lot[2], 0);
    plat::PutBe16(&lot[4], 24 / 8);
    plat::PutBe16(&lot[6], 40 / 8);

    std::vector<uint8_t> info(2048, 0);
    std::copy_n("VIDEO_CD", 8, info.begin());
    info[8] = 2;  // version 2.0
    plat::PutBe16(&info[26], 1);
    plat::PutBe16(&info[28], 1);
    info[30] = 0x01;  // track 2 is PAL
    info[44 + 3] = static_cast<uint8_t>(psd.size());
    PutMsf(info, 48, firstSegment + 150);
    info[51] = 8;
    plat::PutBe16(&info[52], 3);    // LIDs
    plat::PutBe16(&info[54], 1);    // segment items
    info[56] = 0x1E;       // item 1: PAL motion picture with stereo sound
    std::vector<uint8_t> entries(2048, 0);
    std::copy_n("ENTRYVCD", 8, entries.begin());
    entries[8] = 2;
    plat::PutBe16(&entries[10], static_cast<unsigned>(starts.size()));
    for (size_t i = 0; i < starts.size(); ++i) {
        entries[12 + 4 * i] = Bcd(static_cast<unsigned>(i + 2));
        PutMsf(entries, 13 + 4 * i, static_cast<unsigned>(starts[i]) + 150);
    }
    tracktest::WriteBytes(root + "/VCD/PSD.VCD", psd);
    tracktest::WriteBytes(root + "/VCD/LOT.VCD", lot);
    tracktest::WriteBytes(root + "/VCD/INFO.VCD", info);
    tracktest::WriteBytes(root + "/VCD/ENTRIES.VCD", entries);
}

// Writes the prepared list disc at once to a blank CD-R: a cue sheet of Mode 2 tracks, then
// every block from the pre-gap of track 1 to the lead-out, the tracks' own blocks read
// from them and the gaps empty.
void WriteDiscAtOnce(emurec::Drive& drive, CTrackList& list) {
    rectest::Host h{drive};
    h.SetWriteParams(2, 0, 0, 0);
    const int count = list.GetTrackCount();
    int leadOut = 0;
    ASSERT_EQ(list.GetLeadOutAddress(&leadOut), 0);
    std::vector<std::array<uint8_t, 8>> cue = {rectest::Cue(0x41, 0, 0, 0x20, -150)};
    std::vector<int> starts(count + 1), ends(count + 1);
    for (int i = 1; i <= count; ++i) {
        int preGap = 0;
        list.GetTrackStart(i, &starts[i]);
        list.GetPreGap(i, &preGap);
        ends[i] = starts[i] + static_cast<int>(list.GetTrack(i)->GetBlockCount());
        cue.push_back(rectest::Cue(0x41, static_cast<uint8_t>(i), 0, 0x20, starts[i] - preGap));
        cue.push_back(rectest::Cue(0x41, static_cast<uint8_t>(i), 1, 0x20, starts[i]));
    }
    cue.push_back(rectest::Cue(0x41, 0xAA, 1, 0x20, leadOut));
    ASSERT_TRUE(rectest::SendCue(h, rectest::CueBytes(cue)).Good());
    for (int i = 1; i <= count; ++i) ASSERT_EQ(list.GetTrack(i)->Open(), 0);
    constexpr int kRun = 26;
    std::vector<uint8_t> run(kRun * kBlockMode2);
    for (int at = -150; at < leadOut;) {
        int n = std::min(kRun, leadOut - at);
        std::fill(run.begin(), run.end(), 0);
        // A run never crosses the start or the end of a track's own blocks.
        for (int i = 1; i <= count; ++i) {
            if (at < starts[i] && at + n > starts[i]) n = starts[i] - at;
            if (at < ends[i] && at + n > ends[i]) n = ends[i] - at;
        }
        for (int i = 1; i <= count; ++i) {
            if (at >= starts[i] && at < ends[i]) {
                DWORD got = 0;
                ASSERT_EQ(list.GetTrack(i)->Read(run.data(), static_cast<DWORD>(n), &got), 0);
            }
        }
        ASSERT_TRUE(h.Write10(at, static_cast<uint32_t>(n),
                              std::vector<uint8_t>(run.begin(), run.begin() + n * kBlockMode2))
                        .Good())
            << at;
        at += n;
    }
    for (int i = 1; i <= count; ++i) list.GetTrack(i)->Close();
    ASSERT_TRUE(h.Sync().Good());
}

}  // namespace

TEST(VcdDiscTool, ListedAndRippedByVcdTools) {
    REQUIRE_TOOLS("ffmpeg", "ffprobe", "vcd-info", "vcdxrip");
    const std::string dir = tracktest::ScratchDir() + "/vcdtool";
    stdfs::remove_all(dir);
    stdfs::create_directories(dir);
    const std::string pal = MakeMovie(dir, "pal.mpg", true, 3);
    const std::string ntsc = MakeMovie(dir, "ntsc.mpg", false, 2);
    const std::string item = MakeMovie(dir, "item.mpg", true, 1);
    const int frames[2] = {FrameCount(pal), FrameCount(ntsc)};
    ASSERT_GT(frames[0], 0);
    ASSERT_GT(frames[1], 0);

    // 0 plain; 1 play-back control from a prepared folder; 2 the plain builder's own
    // play-back control, with the menu still it generates.
    for (int playback : {0, 1, 2}) {
        SCOPED_TRACE(playback == 2 ? "generated menu" : playback ? "play-back control" : "plain");
        const std::string work = dir + (playback == 2 ? "/menu" : playback ? "/pbc" : "/plain");
        stdfs::create_directories(work);
        CTrackList list;
        list.SetWriteMode(0);
        list.SetPlaybackControl(playback == 1);
        ASSERT_EQ(list.AddTrack(0, TRACK_KIND_MPEG, pal.c_str()), 0);
        ASSERT_EQ(list.AddTrack(0, TRACK_KIND_MPEG, ntsc.c_str()), 0);
        ASSERT_EQ(list.GetTrackCount(), 3);
        // The packs are counted after the add, as the library's add operations do.
        for (int i : {2, 3}) dynamic_cast<CMpegTrack&>(*list.GetTrack(i)).ScanAndClose(nullptr, nullptr);
        if (playback == 2) {
            auto* one = dynamic_cast<CVcdBuilder*>(list.GetTrack(1));
            ASSERT_NE(one, nullptr);
            VcdPbcRecord record{};
            record.mode = 1;
            std::snprintf(record.folder, sizeof record.folder, "%s", work.c_str());
            one->SetPbcRecord(&record);
        }
        if (playback == 1) {
            auto* one = dynamic_cast<CVcdPbcBuilder*>(list.GetTrack(1));
            ASSERT_NE(one, nullptr);
            const std::string folder = work + "/folder";
            // The folder's own files name the track positions, which depend on the length
            // of track 1, which depends on the folder: lay out once, then write the files.
            VcdLayoutRecord layout{};
            layout.words[0] = 3;
            std::snprintf(layout.folder, sizeof layout.folder, "%s", folder.c_str());
            WritePbcFolder(folder, {0, 0}, 225, item);
            ASSERT_EQ(one->SetVcdLayout(&layout), 0);
            std::vector<int> starts;
            for (int i = 1; i <= 3; ++i) {
                int start = 0;
                list.GetTrackStart(i, &start);
                layout.words[i] = static_cast<DWORD>(start);
                layout.words[99 + i] = list.GetTrack(i)->GetBlockCount();
                if (i > 1) starts.push_back(start);
            }
            WritePbcFolder(folder, starts, one->GetFirstSegmentSector(), item);
            ASSERT_EQ(one->SetVcdLayout(&layout), 0);
        }
        ASSERT_EQ(list.Prepare(nullptr), 0);
        int movieStart[2] = {};
        list.GetTrackStart(2, &movieStart[0]);
        list.GetTrackStart(3, &movieStart[1]);

        emurec::Drive drive;
        drive.LoadBlank(emurec::MediumKind::CdR);
        WriteDiscAtOnce(drive, list);
        list.CleanupTracks(0);
        if (HasFatalFailure()) return;
        std::string error;
        const std::string bin = work + "/disc.bin", cue = work + "/disc.cue";
        ASSERT_TRUE(drive.SaveBinCue(bin, cue, &error)) << error;

        std::string info;
        EXPECT_EQ(Shell("vcd-info --no-banner -c " + cue + " -T -E -I -F -P -p -L -f", &info), 0) << info;
        EXPECT_NE(info.find(playback ? "VCD 2.0" : "VCD 1.1"), std::string::npos) << info;
        EXPECT_NE(info.find("CD-RTOS CD-BRIDGE"), std::string::npos) << info;
        for (const char* name : {"INFO.VCD", "ENTRIES.VCD", "AVSEQ01.DAT", "AVSEQ02.DAT"})
            EXPECT_NE(info.find(name), std::string::npos) << name << "\n" << info;
        EXPECT_NE(info.find("CD-ROM TRACKS (1 - 3)"), std::string::npos) << info;
        // Each movie's file and entry point lie at its track's start.
        for (int start : movieStart) {
            char extent[32], entry[32];
            std::snprintf(extent, sizeof extent, "[LSN %6d]", start);
            std::snprintf(entry, sizeof entry, "), LSN %6d (MSF", start);
            EXPECT_NE(info.find(extent), std::string::npos) << extent << "\n" << info;
            EXPECT_NE(info.find(entry), std::string::npos) << entry << "\n" << info;
        }
        if (playback) {
            for (const char* text : {"PSD.VCD", "LOT.VCD", "ITEM0001.DAT", "selection list descriptor",
                                     "play list descriptor", "SEQUENCE[0]", "SEQUENCE[1]"})
                EXPECT_NE(info.find(text), std::string::npos) << text << "\n" << info;
        }
        EXPECT_EQ(info.find("error"), std::string::npos) << info;

        if (playback == 2) {
            // The generated menu: a still over the two entries, each a play list of its track
            // that goes on to the next and returns to the menu; the temporary file is gone.
            // The first movie is PAL, so the still is too.
            for (const char* text : {"video: PAL still", "number of segments: 1", "selection list descriptor",
                                     "NOS: 2", "play-item: SEGMENT[0]", "ofs[1]: LID[3]",
                                     "next: LID[3] @0x0005 | return: LID[1]", "end list descriptor"})
                EXPECT_NE(info.find(text), std::string::npos) << text << "\n" << info;
            EXPECT_EQ(info.find("WARN"), std::string::npos) << info;
            for (auto& e : stdfs::directory_iterator(work))
                EXPECT_EQ(e.path().filename().string().rfind("VCD", 0), std::string::npos) << e.path();
        }

        std::string rip;
        EXPECT_EQ(Shell("sh -c 'cd " + work + " && vcdxrip -q -c " + cue + "'", &rip), 0) << rip;
        EXPECT_EQ(FrameCount(work + "/avseq01.mpg"), frames[0]) << rip;
        EXPECT_EQ(FrameCount(work + "/avseq02.mpg"), frames[1]) << rip;
        // The menu still decodes as one picture.
        if (playback == 2) {
            EXPECT_EQ(FrameCount(work + "/item0001.mpg"), 1) << rip;
        }
    }
}

// Track 1 of a disc with play-back control as isoinfo reads its ISO 9660 part: the four
// folders, and each file at its sector with its size — the control files at 150, 151, 152 and
// 184 (LOT.VCD 65536 bytes, PSD.VCD 2048 whatever the prepared file's size), each segment
// item 150 blocks from the first segment sector on, each movie at its track's start with its
// track's length.
TEST(VcdPbcIsoTool, DirectoryPlacesEveryFileAtItsSector) {
    REQUIRE_TOOLS("isoinfo");
    const std::string root = tracktest::ScratchDir() + "/vcdiso";
    stdfs::remove_all(root);
    stdfs::create_directories(root + "/folder/VCD");
    stdfs::create_directories(root + "/folder/SEGMENT");
    const struct {
        const char* name;
        size_t bytes;
    } controls[] = {{"INFO.VCD", 2048}, {"ENTRIES.VCD", 2048}, {"LOT.VCD", 4096}, {"PSD.VCD", 3000}};
    for (const auto& c : controls)
        tracktest::WriteBytes(root + "/folder/VCD/" + c.name, std::vector<uint8_t>(c.bytes, 0x11));
    for (const char* item : {"ITEM0001.DAT", "ITEM0002.DAT", "ITEM0003.DAT"})
        tracktest::WriteBytes(root + "/folder/SEGMENT/" + item, std::vector<uint8_t>(150 * 2324, 0));

    VcdLayoutRecord layout{};
    layout.words[0] = 3;
    const DWORD starts[] = {0, 1200, 2100}, lengths[] = {900, 700, 500};
    for (DWORD k = 1; k <= 3; ++k) layout.words[k] = starts[k - 1], layout.words[99 + k] = lengths[k - 1];
    std::snprintf(layout.folder, sizeof layout.folder, "%s/folder", root.c_str());
    CVcdPbcBuilder builder;
    ASSERT_EQ(builder.SetVcdLayout(&layout), 0);
    ASSERT_EQ(builder.GetFirstSegmentSector(), 225u) << "ceil(3000 / 2048) + 184, up to a multiple of 75";
    ASSERT_EQ(builder.Prepare(nullptr), 0);

    // The first segment sector's worth of 2336-byte sectors, their 2048 data bytes as an image.
    const DWORD sectors = builder.GetFirstSegmentSector();
    std::vector<BYTE> track(static_cast<size_t>(sectors) * kBlockMode2);
    DWORD read = 0;
    ASSERT_EQ(builder.Open(), 0);
    ASSERT_EQ(builder.Read(track.data(), sectors, &read), 0);
    std::vector<uint8_t> iso;
    for (DWORD n = 0; n < sectors; ++n) {
        const BYTE* data = track.data() + static_cast<size_t>(n) * kBlockMode2 + 8;
        iso.insert(iso.end(), data, data + 2048);
    }
    EXPECT_EQ(builder.Cleanup(0), 0);
    tracktest::WriteBytes(root + "/track1.iso", iso);

    std::string listing;
    ASSERT_EQ(Shell("isoinfo -l -i " + root + "/track1.iso", &listing), 0) << listing;
    // Per file: "<flags> <links> <uid> <gid> <size> <month> <day> <year> [<extent> <flags>]  <name>;1",
    // under a "Directory listing of <dir>" heading.
    auto entry = [&](const std::string& dir, const std::string& name, unsigned long long* size, unsigned* extent) {
        const size_t heading = listing.find("Directory listing of " + dir + "\n");
        if (heading == std::string::npos) return false;
        const size_t end = listing.find("Directory listing of ", heading + 1);
        std::istringstream block(listing.substr(heading, end == std::string::npos ? std::string::npos : end - heading));
        for (std::string line; std::getline(block, line);) {
            const size_t open = line.find('['), close = line.find(']');
            if (open == std::string::npos || close == std::string::npos) continue;
            std::istringstream shown(line.substr(close + 1));
            std::string file;
            shown >> file;
            if (file != name + ";1") continue;
            std::istringstream head(line.substr(0, open));
            std::vector<std::string> words;
            for (std::string w; head >> w;) words.push_back(w);
            if (words.size() != 8) return false;
            *size = std::strtoull(words[4].c_str(), nullptr, 10);
            *extent = static_cast<unsigned>(std::strtoul(line.c_str() + open + 1, nullptr, 10));
            return true;
        }
        return false;
    };
    const struct {
        const char* dir;
        const char* name;
        unsigned long long size;
        unsigned extent;
    } files[] = {
        {"/VCD/", "INFO.VCD", 2048, 150},
        {"/VCD/", "ENTRIES.VCD", 2048, 151},
        {"/VCD/", "LOT.VCD", 65536, 152},
        {"/VCD/", "PSD.VCD", 2048, 184},
        {"/SEGMENT/", "ITEM0001.DAT", 307200, 225},
        {"/SEGMENT/", "ITEM0002.DAT", 307200, 375},
        {"/SEGMENT/", "ITEM0003.DAT", 307200, 525},
        {"/MPEGAV/", "AVSEQ01.DAT", 700 * 2048, 1200},
        {"/MPEGAV/", "AVSEQ02.DAT", 500 * 2048, 2100},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(std::string(f.dir) + f.name);
        unsigned long long size = 0;
        unsigned extent = 0;
        ASSERT_TRUE(entry(f.dir, f.name, &size, &extent)) << listing;
        EXPECT_EQ(size, f.size);
        EXPECT_EQ(extent, f.extent);
    }
    for (const char* dir : {"/CDI/", "/VCD/", "/MPEGAV/", "/SEGMENT/"})
        EXPECT_NE(listing.find(std::string("Directory listing of ") + dir + "\n"), std::string::npos) << dir;
}

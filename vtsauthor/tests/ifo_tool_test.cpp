// The VOB analysis and the information files against dvdauthor and libdvdread: reference
// VOBs come from ffmpeg's test sources muxed by dvdauthor; the analysis must find the cells
// and VOBUs of dvdauthor's own tables, and IFO files written from it must open in
// libdvdread and list in lsdvd.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include "platform/base/text.h"
#include "vtsauthor/authoring/manager.h"
#include "vtsauthor/ifo/analyze_vob.h"
#include "vtsauthor/ifo/navi_cmd.h"

namespace fs = std::filesystem;

namespace {

// Both globals are set once by SetUpTestSuite before any test body runs. g_ready stays false
// unless both ffmpeg runs and dvdauthor succeed.
fs::path g_dir;
bool g_ready = false;

// True only for exit status 0, so a tool that isn't installed counts as a failure just like one
// that ran and failed.
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Returns what the command printed to stdout and drops its exit status. A failed popen gives an
// empty string, so callers must look for text they expect, not just for the absence of an error.
std::string Capture(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
    return out;
}

std::wstring W(const fs::path& p) { return plat::Utf8ToWide(p.string()); }

class IfoTool : public ::testing::Test {
protected:
    // Runs once for the suite, so both tests share one reference disc. DVDSUITE_TEST_ROOT must be
    // set, because its value goes straight into a path.
    static void SetUpTestSuite() {
        g_dir = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / "ifo_tool";
        fs::create_directories(g_dir);
        const std::string d = g_dir.string();
        // A still-like menu at 352x240 without audio; a 6-second 352x480 title with AC-3
        // and chapters at 0 and 3 seconds (two cells).
        g_ready =
            Shell("ffmpeg -y -f lavfi -i testsrc=size=352x240:rate=30000/1001 -t 1 -target ntsc-dvd -s 352x240 -aspect 4:3 -an "
                "-b:v 300k " + d + "/menu.mpg") &&
            Shell("ffmpeg -y -f lavfi -i testsrc=size=352x480:rate=30000/1001 -f lavfi -i sine=sample_rate=48000 -t 6 "
                "-target ntsc-dvd -s 352x480 -aspect 4:3 -b:v 300k -ac 2 " + d + "/title.mpg");
        // The stream is a temporary, so disc.xml is flushed and closed at the end of this
        // statement, before dvdauthor reads it.
        std::ofstream(g_dir / "disc.xml")
            << "<dvdauthor dest=\"" << d << "/ref\">\n"
            << " <vmgm><menus><video format=\"ntsc\"/><pgc><vob file=\"" << d << "/menu.mpg\"/></pgc></menus></vmgm>\n"
            << " <titleset><titles><video format=\"ntsc\"/><pgc><vob file=\"" << d
            << "/title.mpg\" chapters=\"0,0:03\"/></pgc></titles></titleset>\n</dvdauthor>\n";
        // The && keeps dvdauthor from running on streams that ffmpeg failed to make.
        g_ready = g_ready && Shell("VIDEO_FORMAT=NTSC dvdauthor -x " + d + "/disc.xml");
    }
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so Ref is not used on a disc that
        // was never made.
        if (!g_ready) GTEST_SKIP() << "ffmpeg or dvdauthor could not make the reference disc";
    }
    static fs::path Ref(const char* name) { return g_dir / "ref" / "VIDEO_TS" / name; }
};

// Cells and VOBUs of an analysis against a cell address table and VOBU map from libdvdread.
void ExpectSameLayout(const CAnalyzeVOB& a, const c_adt_t* adt, const vobu_admap_t* admap) {
    // A failed ASSERT leaves only this helper. The calling test carries on with its next
    // statement.
    ASSERT_NE(adt, nullptr);
    ASSERT_NE(admap, nullptr);
    // last_byte is the offset of the last byte, hence the + 1 before the 8-byte header is taken
    // off. Two cells of 12 bytes give last_byte 31, and (31 + 1 - 8) / 12 = 2.
    const int cells = (adt->last_byte + 1 - C_ADT_SIZE) / sizeof(cell_adr_t);
    ASSERT_EQ(a.GetCellCount(), cells);
    // The VOBU map is one flat list for the whole VOB, so the starts of all cells are joined in
    // cell order before the comparison.
    std::vector<uint32_t> starts;
    for (int i = 0; i < cells; ++i) {
        const CCellParam* c = a.GetCell(i);
        const cell_adr_t& ref = adt->cell_adr_table[i];
        EXPECT_EQ(c->vobId, ref.vob_id);
        EXPECT_EQ(c->cellId, ref.cell_id);
        EXPECT_EQ(uint32_t(c->vobus.front().startSector), ref.start_sector);
        EXPECT_EQ(uint32_t(c->vobus.back().endSector), ref.last_sector);
        for (const auto& v : c->vobus) starts.push_back(v.startSector);
    }
    // The map has a 4-byte header and 4 bytes per VOBU: with three VOBUs last_byte is 15, and (15
    // + 1 - 4) / 4 = 3.
    const size_t n = (admap->last_byte + 1 - VOBU_ADMAP_SIZE) / 4;
    ASSERT_EQ(starts.size(), n);
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(starts[i], admap->vobu_start_sectors[i]) << i;
}

TEST_F(IfoTool, AnalysisFindsDvdauthorsCellsAndVobus) {
    dvd_reader_t* dvd = DVDOpen((g_dir / "ref").c_str());
    ASSERT_NE(dvd, nullptr);
    // Number 0 opens the video manager's VIDEO_TS.IFO, and 1 opens VTS_01_0.IFO. The tables
    // compared below belong to these handles, which therefore stay open until the end.
    ifo_handle_t* vmg = ifoOpen(dvd, 0);
    ifo_handle_t* vts = ifoOpen(dvd, 1);
    ASSERT_NE(vmg, nullptr);
    ASSERT_NE(vts, nullptr);

    CAnalyzeVOB title;
    ASSERT_EQ(title.AddFile(W(Ref("VTS_01_1.VOB")).c_str()), 1);
    ASSERT_EQ(title.Scan(nullptr, nullptr), 1);
    ExpectSameLayout(title, vts->vts_c_adt, vts->vts_vobu_admap);
    EXPECT_EQ(title.GetCellCount(), 2) << "one cell per chapter";

    CAnalyzeVOB menu;
    ASSERT_EQ(menu.AddFile(W(Ref("VIDEO_TS.VOB")).c_str()), 1);
    ASSERT_EQ(menu.Scan(nullptr, nullptr), 1);
    ExpectSameLayout(menu, vmg->menu_c_adt, vmg->menu_vobu_admap);

    int version, width, height, aspect, rate;
    ASSERT_EQ(title.ProbeVideo(), 1);
    title.GetVideo(&version, &width, &height, &aspect, &rate);
    // These are codes, not measurements, apart from width and height: 4:3 and 30000/1001 frames
    // per second both come back as 0.
    EXPECT_EQ(version, 2);
    EXPECT_EQ(width, 352);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(aspect, 0);
    EXPECT_EQ(rate, 0);
    int coding, quant, sampleRate, channels;
    ASSERT_EQ(title.ProbeAudio(), 1);
    title.GetAudio(&coding, &quant, &sampleRate, &channels);
    // AC-3 at 48000 Hz with two channels comes back as coding 2, sample rate 0 and channels 1.
    EXPECT_EQ(coding, 2);
    EXPECT_EQ(quant, 3);
    EXPECT_EQ(sampleRate, 0);
    EXPECT_EQ(channels, 1);
    ASSERT_EQ(menu.ProbeAudio(), 1);
    menu.GetAudio(&coding, nullptr, nullptr, nullptr);
    EXPECT_EQ(coding, 0) << "the menu's system header declares no audio";
    int start = 0, end = 0;
    ASSERT_EQ(title.ReadPresentationInterval(), 1);
    title.GetPresentationInterval(&start, &end);
    // Times are in 90 kHz ticks, so this asks for more than 450000 ticks. The title lasts about 6
    // seconds, and the spare second allows for the muxed length not being exact.
    EXPECT_GT(end - start, 5 * 90000);

    ifoClose(vts);
    ifoClose(vmg);
    DVDClose(dvd);
}

// A chapter title's tables as the title authoring builds them, from an analysis.
void BuildTitleTables(CDVDTitle* title) {
    // The analysis must already be scanned and hold at least one cell, since the tables below take
    // their sectors and times from its cells and VOBUs.
    const CAnalyzeVOB& a = title->Analysis();
    CVTSI* vtsi = title->CreateVtsi();
    const int cells = a.GetCellCount();

    vtsi->pttSrpt.count = 1;
    vtsi->pttSrpt.pointers.push_back(12);
    auto ttu = std::make_unique<CTTU>();
    // Chapter c points to program c of PGC 1, which works because the program map below gives each
    // cell its own program.
    for (int c = 1; c <= cells; ++c) ttu->entries.push_back({1, static_cast<WORD>(c)});
    // End addresses name the last byte, not the one after it. Two chapters give 12 + 8 - 1 = 19,
    // where 12 is the 8-byte header plus one 4-byte pointer.
    vtsi->pttSrpt.endAddress = 12 + 4 * cells - 1;
    vtsi->pttSrpt.units.push_back(std::move(ttu));

    auto pgc = std::make_unique<CPGCI>();
    uint32_t total = 0;
    for (int c = 0; c < cells; ++c) {
        const CCellParam* cell = a.GetCell(c);
        // A cell lasts from the start of its first VOBU to the end of its last, in 90 kHz ticks.
        // The sum of these durations becomes the playback time of the PGC.
        const uint32_t duration = cell->vobus.back().endPtm - cell->vobus.front().startPtm;
        total += duration;
        CellPlaybackEntry e;
        PlaybackTimeBcd(duration, e.playbackTime, 0, 3);
        // Three sectors describe the cell: where its first VOBU starts, where its last VOBU starts
        // and where that last one ends. In a cell with a single VOBU the first two are equal.
        e.firstVobuStart = cell->vobus.front().startSector;
        e.lastVobuStart = cell->vobus.back().startSector;
        e.lastVobuEnd = cell->vobus.back().endSector;
        pgc->cellPlayback.push_back(e);
        pgc->cellPosition.push_back({cell->vobId, 0, static_cast<BYTE>(cell->cellId)});
        // The map holds the 1-based number of the first cell of each program, so two cells give 1,
        // 2.
        pgc->programMap.push_back(static_cast<BYTE>(c + 1));
    }
    pgc->programCount = pgc->cellCount = static_cast<BYTE>(cells);
    PlaybackTimeBcd(total, pgc->playbackTime, 0, 3);
    pgc->audioControl[0] = 0x8000;
    AddNaviCmd(pgc.get(), navi::CallVmgPgc(static_cast<WORD>(title->GetManager()->FirstReturnPgcNumber())), 1);
    // Must follow the last AddNaviCmd and come before endAddress is read, because the offsets
    // below build on the size of the command table.
    pgc->commands.UpdateHeader();
    pgc->commandOffset = CPGCI::kHeaderSize;
    // The parts lie in the order header, commands, program map, cell playback, cell position, and
    // each offset is derived from the one before. The + 1 steps past the inclusive endAddress.
    pgc->programMapOffset = CPGCI::kHeaderSize + pgc->commands.endAddress + 1;
    // The program map takes one byte per program, padded to an even length: two cells take 2
    // bytes, three take 4.
    pgc->cellPlaybackOffset = pgc->programMapOffset + (cells + 1) / 2 * 2;
    pgc->cellPositionOffset = pgc->cellPlaybackOffset + 24 * cells;
    // 16 is the 8-byte table header plus one 8-byte pointer. The pointer pushed below has to carry
    // the same offset.
    pgc->offsetInTable = 16;
    vtsi->pgcit.count = 1;
    vtsi->pgcit.pointers.push_back({0x81000000u, 16});
    // The size has to be taken before the next push, since std::move leaves pgc null.
    vtsi->pgcit.endAddress = 16 + pgc->GetSize() - 1;
    vtsi->pgcit.pgcs.push_back(std::move(pgc));

    // The root menu hands over to the video manager.
    auto unit = std::make_unique<CVTSM_LU>();
    auto root = std::make_unique<CPGCI>();
    // This PGC has commands but no programs or cells, so no other offset is set.
    root->commandOffset = CPGCI::kHeaderSize;
    AddNaviCmd(root.get(), navi::SetHighlightButton1(), 0);
    // The jump comes last because commands after it would not be reached.
    AddNaviCmd(root.get(), navi::JumpVmgPgc(1), 0);
    root->commands.UpdateHeader();
    root->offsetInTable = 16;
    unit->count = 1;
    unit->pointers.push_back({0x83000000u, 16});
    unit->endAddress = 16 + root->GetSize() - 1;
    unit->pgcs.push_back(std::move(root));
    vtsi->menuPgciUt.count = 1;
    vtsi->menuPgciUt.pointers.push_back({0x656E, 0, 0x80, 16});
    // Sizes are built from the inside out: the root PGC is already in the unit, so the unit's size
    // includes it.
    vtsi->menuPgciUt.endAddress = 16 + unit->GetSize() - 1;
    vtsi->menuPgciUt.units.push_back(std::move(unit));

    auto map = std::make_unique<CVTS_TMAP>();
    map->timeUnit = 1;
    // An entry is added for the first VOBU that starts at or after the next whole second, counted
    // from the title's first VOBU. With the map empty the mark is 90000 ticks, so starts of 45045
    // and 90090 add only the second, and the mark moves to 180000. One VOBU adds at most one
    // entry.
    for (int c = 0; c < cells; ++c)
        for (const auto& v : a.GetCell(c)->vobus)
            if (v.startPtm - int32_t(a.GetCell(0)->vobus.front().startPtm) >= 90000 * int(map->entries.size() + 1))
                map->entries.push_back(v.startSector);
    map->entryCount = static_cast<WORD>(map->entries.size());
    vtsi->tmapt.count = 1;
    vtsi->tmapt.pointers.push_back(12);
    // The 12 bytes of header and pointer are followed by the map's own 4-byte header and 4 bytes
    // per entry, so five entries end at byte 35.
    vtsi->tmapt.endAddress = 12 + 4 + 4 * map->entries.size() - 1;
    vtsi->tmapt.maps.push_back(std::move(map));

    vtsi->cAdt.count = 1;
    for (int c = 0; c < cells; ++c) {
        const CCellParam* cell = a.GetCell(c);
        vtsi->cAdt.entries.push_back({cell->vobId, static_cast<BYTE>(cell->cellId), 0,
                                      DWORD(cell->vobus.front().startSector), DWORD(cell->vobus.back().endSector)});
        for (const auto& v : cell->vobus) vtsi->vobuAdmap.entries.push_back(v.startSector);
    }
    // The inverse of the count in ExpectSameLayout: two cells give 8 + 24 - 1 = 31.
    vtsi->cAdt.endAddress = 8 + 12 * cells - 1;
    // A 4-byte header plus 4 bytes per VOBU, less one: three VOBUs give 15.
    vtsi->vobuAdmap.endAddress = 4 * vtsi->vobuAdmap.entries.size() + 3;
}

TEST_F(IfoTool, WrittenInformationFilesOpenInLibdvdreadAndList) {
    const fs::path prod = g_dir / "ours";
    fs::create_directories(prod / "VIDEO_TS");
    // The VOBs are dvdauthor's own, so only the information files differ from the reference disc.
    // Overwriting lets the test run again in the same directory.
    for (const char* name : {"VIDEO_TS.VOB", "VTS_01_1.VOB"})
        fs::copy_file(Ref(name), prod / "VIDEO_TS" / name, fs::copy_options::overwrite_existing);

    CDVDManager m;
    ASSERT_EQ(m.SetProdFolder(W(prod).c_str()), 1);
    // The cast is unchecked, so the argument must be the one that makes a chapter title.
    auto* title = static_cast<CDVDTitleChapter*>(m.CreateTitle(2));
    title->AddPoint(0, CDVDChapter::kChapterPoint);
    title->AddPoint(90, CDVDChapter::kChapterPoint);
    CMediaParam& tm = title->Media();
    // These values are entered by hand and must describe the copied streams, or the attribute
    // words compared at the end would differ. Picture size 2 is the title's 352x480, and 3 is the
    // menu's 352x240.
    tm.videoCoding = 2, tm.pictureSize = 2, tm.tvSystem = 0, tm.frameRate = 3;
    tm.audioCoding = 2, tm.quantization = 3, tm.channels = 1;
    ASSERT_EQ(title->Analysis().AddFile(W(prod / "VIDEO_TS" / "VTS_01_1.VOB").c_str()), 1);
    ASSERT_EQ(title->Analysis().Scan(nullptr, nullptr), 1);
    auto* menu = m.CreateMenu();
    ASSERT_EQ(m.SetTitleMenu(menu), 1);
    CMediaParam& mm = menu->Media();
    mm.videoCoding = 2, mm.pictureSize = 3, mm.tvSystem = 0, mm.frameRate = 3;
    // Order matters: the analysis is scanned first, this call creates the VTSI from it,
    // FillVtsiMat follows, and only then is the result written.
    BuildTitleTables(title);
    ASSERT_EQ(title->FillVtsiMat(), 1);
    CIfoStream vts;
    ASSERT_TRUE(title->GetVtsi()->Write(&vts));
    ASSERT_TRUE(vts.SaveTo(W(prod / "VIDEO_TS" / "VTS_01_0.IFO").c_str()));
    // Saving the same stream twice makes the backup byte for byte equal to the IFO.
    ASSERT_TRUE(vts.SaveTo(W(prod / "VIDEO_TS" / "VTS_01_0.BUP").c_str()));
    ASSERT_EQ(m.WriteVmgi(nullptr), 1);
    EXPECT_TRUE(fs::exists(prod / "VIDEO_TS" / "VIDEO_TS.BUP"));
    EXPECT_EQ(fs::file_size(prod / "VIDEO_TS" / "VIDEO_TS.IFO") % 2048, 0u);

    dvd_reader_t* dvd = DVDOpen(prod.c_str());
    ASSERT_NE(dvd, nullptr);
    ifo_handle_t* vmg = ifoOpen(dvd, 0);
    ASSERT_NE(vmg, nullptr);
    ifo_handle_t* vtsIfo = ifoOpen(dvd, 1);
    ASSERT_NE(vtsIfo, nullptr);
    EXPECT_EQ(vmg->vmgi_mat->vmg_nr_of_title_sets, 1);
    ASSERT_EQ(vmg->tt_srpt->nr_of_srpts, 1);
    EXPECT_EQ(vmg->tt_srpt->title[0].nr_of_ptts, 2);
    // The title set starts right after VIDEO_TS.IFO, VIDEO_TS.VOB and VIDEO_TS.BUP.
    const uint32_t vmgSectors =
        (2 * fs::file_size(prod / "VIDEO_TS" / "VIDEO_TS.IFO") + fs::file_size(prod / "VIDEO_TS" / "VIDEO_TS.VOB")) /
        2048;
    // The IFO counts twice because its backup has the same size. A 3-sector IFO and a 100-sector
    // VOB would put the title set at sector 106.
    EXPECT_EQ(vmg->tt_srpt->title[0].title_set_sector, vmgSectors);
    ASSERT_NE(vmg->first_play_pgc, nullptr);
    ASSERT_NE(vmg->first_play_pgc->command_tbl, nullptr);
    EXPECT_EQ(vmg->first_play_pgc->command_tbl->nr_of_post, 6);
    ASSERT_NE(vmg->pgci_ut, nullptr);
    EXPECT_EQ(vmg->pgci_ut->lu[0].pgcit->nr_of_pgci_srp, 6) << "entry, menu, buttons, play A and B, return";
    ExpectSameLayout(m.MenuAnalysis(), vmg->menu_c_adt, vmg->menu_vobu_admap);
    ExpectSameLayout(title->Analysis(), vtsIfo->vts_c_adt, vtsIfo->vts_vobu_admap);
    EXPECT_EQ(vtsIfo->vts_pgcit->pgci_srp[0].pgc->nr_of_cells, 2);
    ifoClose(vtsIfo);
    ifoClose(vmg);
    DVDClose(dvd);

    // The attribute words say what dvdauthor says for the same streams.
    auto word = [](const fs::path& file, long offset) {
        std::ifstream in(file, std::ios::binary);
        in.seekg(offset);
        unsigned char b[2] = {};
        in.read(reinterpret_cast<char*>(b), 2);
        // The fields are big-endian, so the first byte is the high one: bytes 0x12 0x34 give
        // 0x1234.
        return b[0] << 8 | b[1];
    };
    EXPECT_EQ(word(prod / "VIDEO_TS" / "VIDEO_TS.IFO", 0x100), word(Ref("VIDEO_TS.IFO"), 0x100));
    EXPECT_EQ(word(prod / "VIDEO_TS" / "VTS_01_0.IFO", 0x200), word(Ref("VTS_01_0.IFO"), 0x200));

    // The reserved bytes after the disc side, up to the number of title sets, are zero, and
    // libdvdread's checks of the reserved fields find nothing to complain about.
    std::ifstream vmgFile(prod / "VIDEO_TS" / "VIDEO_TS.IFO", std::ios::binary);
    // 19 bytes, from 0x2B up to and including 0x3D. The buffer starts out zeroed, so the read
    // itself is asserted; a short read would otherwise pass the check below.
    char reserved[0x3E - 0x2B] = {};
    vmgFile.seekg(0x2B);
    ASSERT_TRUE(vmgFile.read(reserved, sizeof reserved));
    for (size_t i = 0; i < sizeof reserved; ++i) EXPECT_EQ(reserved[i], 0) << "byte 0x" << std::hex << 0x2B + i;
    // stderr is folded in because Capture reads only stdout and the library's warnings may go to
    // the other stream.
    const std::string listing = Capture("lsdvd -x " + prod.string() + " 2>&1");
    EXPECT_EQ(listing.find("Zero check failed"), std::string::npos) << listing;
    // An empty listing would pass the check above, so these three also prove that lsdvd ran and
    // read the title. The length comes from the BCD playback time set in BuildTitleTables.
    EXPECT_NE(listing.find("Title: 01, Length: 00:00:06"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Chapters: 02, Cells: 02, Audio streams: 01"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Format: ac3"), std::string::npos) << listing;
}

}  // namespace

// Whole authoring runs: movies made by ffmpeg, split by DemultiplexFile, authored from a
// script into VIDEO_TS, then read back by lsdvd, dvdunauthor and libdvdread.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/nav_read.h>

#ifdef VTSAUTHOR_HAVE_DVDNAV
#include <dvdnav/dvdnav.h>
#endif

#include "platform/base/text.h"
#include "vtsauthor/authoring/manager.h"
#include "vtsauthor/tests/mask_bmp.h"
#include "vtsauthor/vtsauthor.h"
#include "vtsauthor/tests/tool_support.h"

namespace fs = std::filesystem;

using vtstest::RunCommand;

namespace {

#ifdef VTSAUTHOR_HAVE_DVDNAV
// Plays the disc from first play in libdvdnav and returns the titles in the order playback
// entered them, until the last cell of title `last` ends or a block limit passes.
std::vector<int> PlayedTitles(const std::string& folder, int last) {
    std::vector<int> titles;
    dvdnav_t* nav = nullptr;
    // A disc that cannot be opened gives an empty list, which the caller's comparison reports as a
    // mismatch.
    if (dvdnav_open(&nav, folder.c_str()) != DVDNAV_STATUS_OK) return titles;
    uint8_t block[DVD_VIDEO_LB_LEN];
    // The limit ends the loop even if the disc's commands keep jumping without reaching `last`.
    for (int i = 0; i < 100000; ++i) {
        int event = 0, length = 0;
        if (dvdnav_get_next_block(nav, block, &event, &length) != DVDNAV_STATUS_OK) break;
        // libdvdnav keeps returning a still or wait event until it is skipped, so without these
        // two calls playback would stay where it is.
        if (event == DVDNAV_STILL_FRAME) dvdnav_still_skip(nav);
        if (event == DVDNAV_WAIT) dvdnav_wait_skip(nav);
        if (event == DVDNAV_STOP) break;
        if (event == DVDNAV_CELL_CHANGE) {
            int32_t title = 0, part = 0;
            // Cell changes that report no title are passed over, and a title is added only when it
            // differs from the one before. Three cells of title 1 followed by one of title 2 give
            // {1, 2}.
            if (dvdnav_current_title_info(nav, &title, &part) == DVDNAV_STATUS_OK && title > 0 &&
                (titles.empty() || titles.back() != title))
                titles.push_back(title);
            // Stops at the first cell change that reports `last`; nothing after that point is
            // observed.
            if (title == last) break;
        }
    }
    dvdnav_close(nav);
    return titles;
}
#endif

#ifdef VTSAUTHOR_HAVE_DVDNAV
// Plays the disc from first play in libdvdnav up to the first highlighted menu, moves the
// cursor with the right arrow `moves` times, activates the button under it and returns the
// title that playback then enters (0 when none within a block limit). `highlighted` gets
// the button under the cursor before and after the moves.
int TitleFromMenuButton(const std::string& folder, int moves, std::vector<int>* highlighted) {
    dvdnav_t* nav = nullptr;
    if (dvdnav_open(&nav, folder.c_str()) != DVDNAV_STATUS_OK) return 0;
    uint8_t block[DVD_VIDEO_LB_LEN];
    // Splits the loop into two phases: looking for a menu with buttons, then waiting for the title
    // that the activated button leads to.
    bool activated = false;
    int entered = 0;
    for (int i = 0; i < 20000 && !entered; ++i) {
        int event = 0, length = 0;
        if (dvdnav_get_next_block(nav, block, &event, &length) != DVDNAV_STATUS_OK) break;
        if (event == DVDNAV_STOP) break;
        if (event == DVDNAV_WAIT) dvdnav_wait_skip(nav);
        // A still is left alone until a button has been activated, because skipping it earlier
        // would leave the menu without a choice having been made.
        if (event == DVDNAV_STILL_FRAME && activated) dvdnav_still_skip(nav);
        if (event == DVDNAV_NAV_PACKET && !activated && dvdnav_is_domain_vmgm(nav)) {
            pci_t* pci = dvdnav_get_current_nav_pci(nav);
            // Navigation packs without buttons carry no highlight to work with, so the search goes
            // on with the next block.
            if (!pci || pci->hli.hl_gi.btn_ns == 0) continue;
            int32_t button = 0;
            dvdnav_get_current_highlight(nav, &button);
            highlighted->push_back(button);
            // Each call follows the right-hand link of the button highlighted at that moment, so
            // `moves` calls walk that many links and also exercise the wrap at the end of the row.
            for (int m = 0; m < moves; ++m) dvdnav_right_button_select(nav, pci);
            dvdnav_get_current_highlight(nav, &button);
            highlighted->push_back(button);
            dvdnav_button_activate(nav, pci);
            // Keeps later packs of the same menu from moving the cursor and activating a second
            // time.
            activated = true;
        }
        if (event == DVDNAV_CELL_CHANGE && activated) {
            int32_t title = 0, part = 0;
            // Only a positive title number ends the loop, so cell changes in the menu chains on
            // the way to the title do not count.
            if (dvdnav_current_title_info(nav, &title, &part) == DVDNAV_STATUS_OK && title > 0) entered = title;
        }
    }
    dvdnav_close(nav);
    return entered;
}
#endif

// One row of the parameter table at the end of the file. The codec chosen in `audio` and the
// `extension` must fit together, since the demultiplexed file is written and later authored under
// that extension.
struct Disc {
    const char* name;
    int tvSystem;        // 0 NTSC, 1 PAL
    const char* target;  // ffmpeg's -target
    const char* size;
    const char* rate;
    const char* audio;   // ffmpeg audio options and the demultiplexed file's extension
    const char* extension;
    const char* lsdvdFormat;
};

// Gives each test and TV system its own directory, with `prod` for the authored disc and `temp`
// for working files. DVDSUITE_TEST_ROOT must be set before the tests run. The directory stays
// after a test, so its files can be examined.
struct AuthoringE2e : ::testing::TestWithParam<Disc> {
    fs::path dir;
    void SetUp() override {
        dir = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir / "prod");
        fs::create_directories(dir / "temp");
        // Temporary files placed by TMPDIR land in this directory too, where the tests that expect
        // it to be empty will notice leftovers.
        setenv("TMPDIR", (dir / "temp").c_str(), 1);
    }
    // P gives the narrow path for shell commands and script text, W the same path in the wide form
    // that the library's interface takes.
    std::string P(const std::string& name) const { return (dir / name).string(); }
    std::wstring W(const std::string& name) const { return plat::Utf8ToWide(P(name)); }

    // A program-stream movie of `seconds`, split into its video, audio and timing files.
    void MakeMovie(const std::string& base, int seconds) {
        const Disc& d = GetParam();
        // The audio options stand after -target so that they decide the codec, which is how the
        // PAL movie gets MP2 sound.
        const std::string cmd = std::string("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=") + d.size +
                                ":rate=" + d.rate + " -f lavfi -i sine=frequency=440:sample_rate=48000 -t " +
                                std::to_string(seconds) + " -target " + d.target + " -aspect 4:3 -ac 2 " + d.audio + " '" +
                                P(base + ".mpg") + "'";
        // A fatal assertion in a helper leaves only the helper. The tests therefore ask
        // HasFatalFailure() after making their movies and stop there themselves.
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        ASSERT_EQ(DemultiplexFile(W(base + ".mpg").c_str(), W(base + ".m2v").c_str(),
                                  W(base + d.extension).c_str(), 0, 0, W(base + ".inf").c_str(), nullptr, nullptr),
                  1);
    }

    // `frames` is a comma-separated list of start pictures and `chapters` must be its length.
    // `extra` holds further lines of the section, each with its own line end. The three files
    // named are those MakeMovie leaves for the same base.
    std::string TitleSection(int n, const std::string& base, const std::string& frames, int chapters,
                             const std::string& extra) const {
        return "[Title" + std::to_string(n) + "]\nKindID=2\nVideo=" + P(base + ".m2v") +
               "\nAudio=" + P(base + GetParam().extension) + "\nSync=" + P(base + ".inf") +
               "\nChapters=" + std::to_string(chapters) + "\nChapterFrame=" + frames + "\n" + extra;
    }
};

TEST_P(AuthoringE2e, ChapterTitlesWithoutMenusMakeAPlayableVideoTs) {
    const Disc& d = GetParam();
    MakeMovie("one", 4);
    MakeMovie("two", 3);
    if (HasFatalFailure()) return;
    // Pictures per second, rounded up for NTSC's 29.97. The chapters thus start at pictures 0, 30
    // and 60, or 0, 25 and 50, and the last start lies well inside even the three-second movie.
    const int second = d.tvSystem == 0 ? 30 : 25;
    // Title 1: three chapters, then title 2; title 2: three chapters, then back to the menus.
    std::string script = "\xEF\xBB\xBF[Project]\nTitles=2\nMenus=0\nProdFolder=" + P("prod") +
                         "\nTempFolder=" + P("temp") + "\nTVSystem=" + std::to_string(d.tvSystem) + "\n";
    // Title 1 names its successor while title 2 names none, so the two end with different
    // commands, which are checked further down.
    script += TitleSection(1, "one", "0," + std::to_string(second) + "," + std::to_string(2 * second), 3,
                           "NextTitle=2\n");
    script += TitleSection(2, "two", "0," + std::to_string(second) + "," + std::to_string(2 * second), 3, "");
    // The temporary stream closes at the end of the statement, so the script is completely on disk
    // before the next line reads it.
    std::ofstream(dir / "AuthoringScript.ini", std::ios::binary) << script;
    ASSERT_EQ(AuthoringDVDFiles(W("AuthoringScript.ini").c_str(), nullptr, 0), DVD_ERR_NONE);

    const fs::path vts = dir / "prod" / "VIDEO_TS";
    for (const char* name : {"VIDEO_TS.IFO", "VIDEO_TS.BUP", "VTS_01_0.IFO", "VTS_01_0.BUP", "VTS_01_1.VOB",
                             "VTS_02_0.IFO", "VTS_02_0.BUP", "VTS_02_1.VOB"})
        EXPECT_TRUE(fs::exists(vts / name)) << name;
    EXPECT_FALSE(fs::exists(vts / "VTS_01_1.V00")) << "the multiplexer's part was renamed";
    // cmp prints nothing for equal files, so the output is "same" only if the backup matches the
    // information file byte for byte.
    EXPECT_EQ(RunCommand("cmp '" + (vts / "VTS_01_0.IFO").string() + "' '" + (vts / "VTS_01_0.BUP").string() + "' && echo same"),
              "same\n");
    EXPECT_EQ(fs::file_size(vts / "VTS_01_0.IFO") % 2048, 0u);

    const std::string listing = RunCommand("lsdvd -x '" + (dir / "prod").string() + "' 2>&1");
    EXPECT_NE(listing.find("Title: 01, Length: 00:00:04"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Chapters: 03, Cells: 03, Audio streams: 01"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Title: 02, Length: 00:00:03"), std::string::npos) << listing;
    // lsdvd uses the label "Format:" for the audio and for the video, so this check and the next
    // look for two different entries.
    EXPECT_NE(listing.find(std::string("Format: ") + d.lsdvdFormat), std::string::npos) << listing;
    EXPECT_NE(listing.find(d.tvSystem == 0 ? "Format: NTSC" : "Format: PAL"), std::string::npos) << listing;

    // dvdunauthor decompiles the disc into its own XML and the VOBs.
    const fs::path out = dir / "unauthored";
    fs::create_directories(out);
    // dvdunauthor writes into the current directory, hence the change of directory first. Its log
    // becomes the failure message.
    EXPECT_EQ(std::system(("cd '" + out.string() + "' && dvdunauthor '" + vts.string() + "' >unauthor.log 2>&1").c_str()),
              0)
        << RunCommand("cat '" + (out / "unauthor.log").string() + "'");
    EXPECT_TRUE(fs::exists(out / "dvdauthor.xml"));

    // The program chains as libdvdread reads them.
    dvd_reader_t* dvd = DVDOpen((dir / "prod").c_str());
    ASSERT_NE(dvd, nullptr);
    ifo_handle_t* vmg = ifoOpen(dvd, 0);
    ASSERT_NE(vmg, nullptr);
    // The video manager's chains are an entry chain, two for each of M menus, two play chains and
    // a return chain. With M = 0 the play chains are 2 and 3 and the return chain is 4.
    const int returnPgc = 4;  // 2M + 4 with no menus
    const int playPgc = 2;    // 2M + 2
    for (int t = 1; t <= 2; ++t) {
        SCOPED_TRACE(t);
        ifo_handle_t* ifo = ifoOpen(dvd, t);
        ASSERT_NE(ifo, nullptr);
        const pgc_t* pgc = ifo->vts_pgcit->pgci_srp[0].pgc;
        // 0x80 marks an entry chain and the low bits give the title number inside its own title
        // set. That number is 1 in both sets, so the expected value does not depend on t.
        EXPECT_EQ(ifo->vts_pgcit->pgci_srp[0].entry_id, 0x81);
        const int chapters = 3;
        EXPECT_EQ(pgc->nr_of_programs, chapters);
        EXPECT_EQ(pgc->nr_of_cells, 3);
        EXPECT_EQ(pgc->command_tbl->nr_of_pre, 4 + chapters);
        // Fatal on a mismatch, because both post-commands are read by index below.
        ASSERT_EQ(pgc->command_tbl->nr_of_post, 2);
        // GPRM2 = next title, then CallSS to the video manager's play or return chain.
        const uint8_t* set = pgc->command_tbl->post_cmds[0].bytes;
        const uint8_t* call = pgc->command_tbl->post_cmds[1].bytes;
        EXPECT_EQ(set[3], 2);
        // The next title's number, with 0 when there is none. Title 1 passes 2 and calls the play
        // chain; title 2 passes 0 and calls the return chain.
        EXPECT_EQ(set[5], t == 1 ? 2 : 0);
        EXPECT_EQ(call[0], 0x30);
        EXPECT_EQ(call[1], 0x08);
        EXPECT_EQ(call[3], t == 1 ? playPgc : returnPgc);
        // The clock starts anew at the first cell only. The cells behind it continue the same
        // stream, so they play seamlessly and without a break.
        EXPECT_EQ(pgc->cell_playback[0].stc_discontinuity, 1);
        EXPECT_EQ(pgc->cell_playback[1].seamless_play, 1);
        EXPECT_EQ(pgc->cell_playback[1].stc_discontinuity, 0);
        EXPECT_EQ(ifo->vtsi_mat->nr_of_vts_audio_streams, 1);
        ASSERT_NE(ifo->vts_tmapt, nullptr);
        // One map entry per second, so titles of four and three seconds must give at least two
        // entries.
        EXPECT_EQ(ifo->vts_tmapt->tmap[0].tmu, 1);
        EXPECT_GE(ifo->vts_tmapt->tmap[0].nr_of_entries, 2);
        ASSERT_NE(ifo->pgci_ut, nullptr);
        // Again 0x80 for an entry chain, here with 3, the number of the root menu.
        EXPECT_EQ(ifo->pgci_ut->lu[0].pgcit->pgci_srp[0].entry_id, 0x83);
        ifoClose(ifo);
    }
    ifoClose(vmg);
    DVDClose(dvd);

#ifdef VTSAUTHOR_HAVE_DVDNAV
    // First play starts title 1; its post-commands lead through the video manager to title 2.
    EXPECT_EQ(PlayedTitles((dir / "prod").string(), 2), (std::vector<int>{1, 2}));
#endif
}

// One title authored directly: a layer-boundary point between two chapters starts a cell
// but no program, with an STC break; a stream of the other TV system fails the analysis
// and leaves no file behind.
TEST_P(AuthoringE2e, LayerBoundaryCellAndFailedAnalysis) {
    const Disc& d = GetParam();
    MakeMovie("one", 3);
    if (HasFatalFailure()) return;
    const int second = d.tvSystem == 0 ? 30 : 25;
    fs::create_directories(dir / "prod" / "VIDEO_TS");
    // The good case comes first and removes its own title files at the end, so a VTS_ file found
    // after the failing case can only come from that case.
    struct Case {
        // 1 - tvSystem turns NTSC into PAL and the reverse, so the same video no longer fits the
        // declared system.
        int tvSystem;
        int result, code;
    } cases[] = {{d.tvSystem, 1, 0}, {1 - d.tvSystem, 0, DVD_ERR_ANALYZE_TITLEVOB}};
    auto expectNoTitleFiles = [&] {
        // rfind with position 0 tests for a prefix. Only title set files count; VIDEO_TS.IFO from
        // the first case may remain.
        for (auto& e : fs::directory_iterator(dir / "prod" / "VIDEO_TS"))
            EXPECT_EQ(e.path().filename().string().rfind("VTS_", 0), std::string::npos) << e.path();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tvSystem);
        // A new manager for each case, so that neither titles nor a recorded error carry over.
        CDVDManager m;
        ASSERT_EQ(m.SetProdFolder(W("prod").c_str()), 1);
        m.SetTVSystem(c.tvSystem);
        // Kind 2 is the chapter title, the same kind as KindID=2 in the scripts, and this makes
        // the cast valid.
        auto* title = static_cast<CDVDTitleChapter*>(m.CreateTitle(2));
        ASSERT_NE(title, nullptr);
        title->SetVideoFile(W("one.m2v"));
        title->SetAudioFile(W(std::string("one") + d.extension));
        // Given out of order: validation sorts them.
        ASSERT_NE(title->AddPoint(2 * second, CDVDChapter::kChapterPoint), nullptr);
        ASSERT_NE(title->AddPoint(0, CDVDChapter::kChapterPoint), nullptr);
        ASSERT_NE(title->AddPoint(second, CDVDChapter::kLayerBoundary), nullptr);
        ASSERT_EQ(title->Validate(), 1);
        EXPECT_EQ(title->Author(), c.result);
        // Starts at a value no case expects, so a GetError that left it untouched would fail the
        // comparison.
        int code = -1;
        void* detail = nullptr;
        m.GetError(&code, &detail);
        EXPECT_EQ(code, c.code);
        if (!c.result) {
            // The error detail is the title object that failed, which lets a caller with several
            // titles tell which one it was.
            EXPECT_EQ(detail, title);
            expectNoTitleFiles();  // the VOB moved into VIDEO_TS is deleted again
            continue;
        }
        // The title's own sector count must agree with the VOB on disk, at 2048 bytes a sector.
        EXPECT_EQ(title->GetTotalSectors() * 2048, static_cast<int>(fs::file_size(dir / "prod" / "VIDEO_TS" / "VTS_01_1.VOB")));
        ASSERT_EQ(m.WriteVmgi(nullptr), 1);
        dvd_reader_t* dvd = DVDOpen((dir / "prod").c_str());
        ASSERT_NE(dvd, nullptr);
        ifo_handle_t* ifo = ifoOpen(dvd, 1);
        ASSERT_NE(ifo, nullptr);
        const pgc_t* pgc = ifo->vts_pgcit->pgci_srp[0].pgc;
        // Sorted, the points are a chapter at 0, the layer boundary at one second and a chapter at
        // two seconds. That makes three cells but two programs: program 1 covers cells 1 and 2,
        // and program 2 starts at cell 3.
        EXPECT_EQ(pgc->nr_of_programs, 2);
        ASSERT_EQ(pgc->nr_of_cells, 3);
        EXPECT_EQ(pgc->program_map[0], 1);
        EXPECT_EQ(pgc->program_map[1], 3);
        EXPECT_EQ(pgc->cell_playback[0].stc_discontinuity, 1);
        // The cell behind the layer boundary restarts the clock although it lies inside a program;
        // the chapter cell after it continues without a break.
        EXPECT_EQ(pgc->cell_playback[1].stc_discontinuity, 1);
        EXPECT_EQ(pgc->cell_playback[2].stc_discontinuity, 0);
        EXPECT_EQ(pgc->cell_playback[2].seamless_play, 1);
        EXPECT_EQ(ifo->vts_ptt_srpt->title[0].nr_of_ptts, 2);
        // The second chapter entry points to program 2, not to cell 2, so a chapter jump does not
        // land on the layer boundary.
        EXPECT_EQ(ifo->vts_ptt_srpt->title[0].ptt[1].pgn, 2);
        // The time map's entries carry the break flag at the end of each cell.
        ASSERT_NE(ifo->vts_tmapt, nullptr);
        // Bit 31 of an entry is the discontinuity flag. The last entry lies at the end of the last
        // cell, so it must be set there.
        EXPECT_NE(ifo->vts_tmapt->tmap[0].map_ent[ifo->vts_tmapt->tmap[0].nr_of_entries - 1] & 0x80000000u, 0u);
        // The cells are divisions of one VOB; the layer boundary does not begin another.
        EXPECT_EQ(ifo->vts_c_adt->nr_of_vobs, 1);
        ifoClose(ifo);
        DVDClose(dvd);
        // Authoring again replaces every file; DeleteOutputs then removes them all.
        EXPECT_EQ(title->Author(), 1);
        EXPECT_EQ(title->DeleteOutputs(), 1);
        expectNoTitleFiles();
    }
}

// A main menu of three buttons in a row, each leading to one of three titles.
TEST_P(AuthoringE2e, MainMenuButtonsLeadToTheirTitles) {
    const Disc& d = GetParam();
    for (const char* name : {"one", "two", "three"}) MakeMovie(name, 1);
    if (HasFatalFailure()) return;
    const int height = d.tvSystem == 0 ? 480 : 576;
    // The menu picture: one MPEG-2 picture, as a still.
    const std::string picture = std::string("ffmpeg -loglevel error -y -f lavfi -i color=c=0x204060:size=720x") +
                                std::to_string(height) + ":rate=" + d.rate +
                                " -frames:v 1 -c:v mpeg2video -b:v 6000k -aspect 4:3 -f mpeg2video '" + P("menu.m2v") + "'";
    ASSERT_EQ(std::system(picture.c_str()), 0) << picture;
    // Left, top, right and bottom, with right and bottom just outside the button. The same
    // rectangles go into the mask, the script and the expected values below.
    const std::vector<std::array<int, 4>> rects = {{80, 200, 240, 260}, {280, 200, 440, 260}, {480, 200, 640, 260}};
    // InRects paints the mask here and judges the decoded sub-picture at the end, so both sides
    // follow one definition.
    menutest::WriteMask(P("mask.bmp"), 720, height, [&](int x, int y) { return menutest::InRects(rects, x, y); });

    std::string script = "\xEF\xBB\xBF[Project]\nTitles=3\nMenus=1\nTitleMenu=1\nProdFolder=" + P("prod") +
                         "\nTempFolder=" + P("temp") + "\nTVSystem=" + std::to_string(d.tvSystem) + "\n";
    const char* names[] = {"one", "two", "three"};
    for (int t = 1; t <= 3; ++t) script += TitleSection(t, names[t - 1], "0", 1, "RootMenu=1\n");
    script += "[Menu1]\nPIC=" + P("menu.m2v") + "\nSPU=" + P("mask.bmp") + "\nButtons=3\n";
    for (int b = 1; b <= 3; ++b) {
        const auto& r = rects[b - 1];
        // The middle number of the link is the title to play: button 2 gets "0,2,0". The highlight
        // check below finds the same number in the button's command.
        script += "BtnRect" + std::to_string(b) + "=" + std::to_string(r[0]) + "," + std::to_string(r[1]) + "," +
                  std::to_string(r[2]) + "," + std::to_string(r[3]) + "\nBtnLinkObj" + std::to_string(b) + "=0," +
                  std::to_string(b) + ",0\n";
    }
    std::ofstream(dir / "AuthoringScript.ini", std::ios::binary) << script;
    std::vector<int> percents;  // of the menu and video manager stage
    // The lambda captures nothing and so can be passed as a plain callback; the vector travels
    // through `user` instead. Other stages are left out because their percentages would upset the
    // ordering check.
    auto record = [](int stage, int, int, int percent, LONG_PTR user, const wchar_t*) {
        if (stage == 5) reinterpret_cast<std::vector<int>*>(user)->push_back(percent);
        return 1;
    };
    ASSERT_EQ(AuthoringDVDFiles(W("AuthoringScript.ini").c_str(), record, reinterpret_cast<LONG_PTR>(&percents)),
              DVD_ERR_NONE);
    // Menu authoring reports up to 40, joining up to 80, the information file up to 100.
    ASSERT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100);
    EXPECT_NE(std::find(percents.begin(), percents.end(), 80), percents.end());
    // At least one value strictly between 0 and 40 shows that progress is also reported while menu
    // authoring runs, not just at its end.
    EXPECT_NE(std::find_if(percents.begin(), percents.end(), [](int p) { return p > 0 && p < 40; }), percents.end());
    const fs::path vob = dir / "prod" / "VIDEO_TS" / "VIDEO_TS.VOB";
    ASSERT_TRUE(fs::exists(vob));
    std::vector<std::string> temps;
    for (auto& e : fs::directory_iterator(dir / "temp")) temps.push_back(e.path().filename());
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(temps.empty()) << temps.front();

    // The highlight information of the first navigation pack, read by libdvdread.
    std::string bytes;
    {
        std::ifstream in(vob, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Guards the read of the first pack, which must be complete before the PCI can be parsed from
    // it.
    ASSERT_GE(bytes.size(), 2048u);
    pci_t pci{};
    // The PCI data follows 14 bytes of pack header, 24 of system header, 6 of packet header and 1
    // substream byte: 45 in all.
    navRead_PCI(&pci, reinterpret_cast<unsigned char*>(bytes.data()) + 45);
    EXPECT_EQ(pci.hli.hl_gi.hli_ss, 1);
    ASSERT_EQ(pci.hli.hl_gi.btn_ns, 3);
    EXPECT_EQ(pci.hli.hl_gi.nsl_btn_ns, 3);
    for (int b = 0; b < 3; ++b) {
        SCOPED_TRACE(b + 1);
        const btni_t& btn = pci.hli.btnit[b];
        EXPECT_EQ(btn.x_start, unsigned(rects[b][0]));
        EXPECT_EQ(btn.y_start, unsigned(rects[b][1]));
        // The stored end is the last pixel inside the button, so a right edge of 240 becomes 239.
        EXPECT_EQ(btn.x_end, unsigned(rects[b][2] - 1));
        EXPECT_EQ(btn.y_end, unsigned(rects[b][3] - 1));
        EXPECT_EQ(btn.btn_coln, 1);
        // Buttons count from 1 while b counts from 0, and the row wraps. Button 1 has 3 on its
        // left and 2 on its right; button 3 has 2 on its left and 1 on its right.
        EXPECT_EQ(btn.left, b == 0 ? 3 : b);
        EXPECT_EQ(btn.right, b == 2 ? 1 : b + 2);
        EXPECT_EQ(btn.cmd.bytes[0], 0x71);
        EXPECT_EQ(btn.cmd.bytes[5], b + 1);
        EXPECT_EQ(btn.cmd.bytes[7], 3) << "the button program of menu 1 of 1";
    }

    // The video manager's menu domain: entry, menu, button program, two play chains and the
    // return chain; the menu's one cell is a still over the whole menu VOB.
    dvd_reader_t* dvd = DVDOpen((dir / "prod").c_str());
    ASSERT_NE(dvd, nullptr);
    ifo_handle_t* vmg = ifoOpen(dvd, 0);
    ASSERT_NE(vmg, nullptr);
    EXPECT_NE(vmg->vmgi_mat->vmgm_vobs, 0u);
    EXPECT_EQ(vmg->vmgi_mat->nr_of_vmgm_subp_streams, 1);
    ASSERT_NE(vmg->pgci_ut, nullptr);
    ASSERT_EQ(vmg->pgci_ut->nr_of_lus, 1);
    const pgcit_t* menus = vmg->pgci_ut->lu[0].pgcit;
    // With one menu there is an entry chain, the menu, its button program, two play chains and the
    // return chain. The button program is thus chain 3, the number found in the button commands
    // above.
    ASSERT_EQ(menus->nr_of_pgci_srp, 6);
    const pgc_t* menuPgc = menus->pgci_srp[1].pgc;
    ASSERT_EQ(menuPgc->nr_of_cells, 1);
    // 0xFF holds the still without a time limit, so the menu stays until a button is chosen.
    EXPECT_EQ(menuPgc->cell_playback[0].still_time, 0xFF);
    // The last sector is inclusive and counted from 0, hence the 1 added before comparing it with
    // the file's length in sectors.
    EXPECT_EQ(menuPgc->cell_playback[0].last_sector + 1, fs::file_size(vob) / 2048);
    ASSERT_NE(vmg->menu_c_adt, nullptr);
    EXPECT_EQ(vmg->menu_c_adt->nr_of_vobs, 1);
    ASSERT_NE(vmg->menu_vobu_admap, nullptr);
    // 4 bytes of header and one 4-byte address are the least a map with a single VOBU can take.
    EXPECT_GE(vmg->menu_vobu_admap->last_byte + 1, 8u);
    ifoClose(vmg);
    DVDClose(dvd);

    // The sub-picture shows nothing by itself (colour and contrast 0). A copy whose display
    // commands name colours 0 to 3 at full contrast lets spuunmux draw the pixel codes.
    const std::string quiet("\x00\x03\x00\x00\x04\x00\x00\x05", 8);
    const size_t at = bytes.find(quiet);
    ASSERT_NE(at, std::string::npos);
    // The replacement has the same 8 bytes, so no size or offset in the sub-picture or its packs
    // changes.
    bytes.replace(at, 8, std::string("\x00\x03\x32\x10\x04\xFF\xFF\x05", 8));
    std::ofstream(dir / "shown.vob", std::ios::binary) << bytes;
    // Colours 0 to 3 become black, blue, green and red, so a strongly red pixel can only come from
    // pixel code 3. The twelve black lines added next fill the palette to 16 entries.
    std::ofstream(dir / "palette.rgb") << "000000\n0000ff\n00ff00\nff0000\n";
    for (int i = 4; i < 16; ++i) std::ofstream(dir / "palette.rgb", std::ios::app) << "000000\n";
    const std::string unmux = "cd '" + dir.string() + "' && spuunmux -F " + (d.tvSystem == 0 ? "NTSC" : "PAL") +
                              " -f -p palette.rgb -o sub shown.vob >spuunmux.log 2>&1";
    ASSERT_EQ(std::system(unmux.c_str()), 0) << RunCommand("cat '" + P("spuunmux.log") + "'");
    const std::string raw = RunCommand("ffmpeg -loglevel error -i '" + P("sub00000.png") + "' -f rawvideo -pix_fmt rgba -");
    // The size must be exact before the loop below indexes 4 bytes per pixel.
    ASSERT_EQ(raw.size(), size_t(720 * height * 4));
    int wrong = 0;
    // The first two rows and the last one are not compared.
    for (int y = 2; y < height - 1; ++y)
        for (int x = 0; x < 720; ++x) {
            const uint8_t red = static_cast<uint8_t>(raw[(size_t(y) * 720 + x) * 4]);
            // Adds 1 when exactly one side says code 3, so both missing and surplus button pixels
            // are counted.
            wrong += (red > 128) != (menutest::InRects(rects, x, y) == 3);
        }
    EXPECT_EQ(wrong, 0) << "pixels whose code differs from the mask";

#ifdef VTSAUTHOR_HAVE_DVDNAV
    // Button 1 is highlighted first; the right arrow walks the row; activating a button plays
    // its title.
    for (int b = 1; b <= 3; ++b) {
        SCOPED_TRACE(b);
        std::vector<int> highlighted;
        // Button b is reached with b - 1 moves from button 1. For b = 1 the cursor does not move
        // and the list is {1, 1}.
        EXPECT_EQ(TitleFromMenuButton((dir / "prod").string(), b - 1, &highlighted), b);
        EXPECT_EQ(highlighted, (std::vector<int>{1, b}));
    }
#endif
}

// Menus authored by the manager alone: two menus join into one VIDEO_TS.VOB; a mask that is
// not 8-bit or is too small fails with 10; a button reaching outside the picture is clamped.
TEST_P(AuthoringE2e, MenuVobJoinAndMaskRefusals) {
    const Disc& d = GetParam();
    MakeMovie("bgm", 1);
    if (HasFatalFailure()) return;
    const int height = d.tvSystem == 0 ? 480 : 576;
    for (const char* aspect : {"4:3", "16:9"}) {
        const std::string picture = std::string("ffmpeg -loglevel error -y -f lavfi -i color=c=gray:size=720x") +
                                    std::to_string(height) + ":rate=" + d.rate +
                                    " -frames:v 1 -c:v mpeg2video -aspect " + aspect + " -f mpeg2video '" +
                                    P(aspect[1] == ':' ? "menu.m2v" : "wide.m2v") + "'";
        ASSERT_EQ(std::system(picture.c_str()), 0) << picture;
    }
    // An empty mask is enough here: the cases turn on the mask's format and size, not on what it
    // draws.
    auto blank = [](int, int) { return 0; };
    menutest::WriteMask(P("mask.bmp"), 720, height, blank);
    menutest::WriteMask(P("deep.bmp"), 720, height, blank, 256, 24);
    menutest::WriteMask(P("small.bmp"), 720, height / 2, blank);
    const fs::path vob = dir / "prod" / "VIDEO_TS" / "VIDEO_TS.VOB";
    fs::create_directories(vob.parent_path());

    // `second` is left out where both menus share a picture; the last case alone sets it.
    struct Case {
        const char* what;
        std::vector<std::string> masks;
        int result, code;
        const char* second = "menu.m2v";  // the second menu's picture
    } cases[] = {{"two menus, the second with music", {"mask.bmp", "mask.bmp"}, 1, 0},
                 {"a 24-bit mask", {"mask.bmp", "deep.bmp"}, 0, DVD_ERR_CREATE_MENUVOB},
                 {"a mask of half height", {"small.bmp"}, 0, DVD_ERR_CREATE_MENUVOB},
                 // The manager's VMG step records 10 for this one.
                 {"menus of different aspect", {"mask.bmp", "mask.bmp"}, 0, 0, "wide.m2v"}};
    // The successful case deletes its outputs before the failing ones run, so a VIDEO_TS.VOB found
    // after a failure would come from that failing run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CDVDManager m;
        ASSERT_EQ(m.SetProdFolder(W("prod").c_str()), 1);
        ASSERT_EQ(m.SetTempFolder(W("temp").c_str()), 1);
        m.SetTVSystem(d.tvSystem);
        for (const auto& mask : c.masks) {
            vtsauthor::CDVDMenu* menu = m.CreateMenu();
            // The count already includes the menu just created, so it is 2 exactly while the
            // second menu is being set up.
            ASSERT_EQ(menu->SetPictureAndMask(W(m.GetMenuCount() == 2 ? c.second : "menu.m2v"), W(mask)), 1);
            if (m.GetMenuCount() == 2) menu->SetBGMFile(W(std::string("bgm") + d.extension));
            menu->AddButton()->SetRect(600, 400, 900, 700);  // beyond the right and bottom edges
            ASSERT_EQ(menu->Validate(), 1);
        }
        // In the 24-bit case the fault lies in the second menu, so the work done for the first has
        // to be cleaned up as well.
        EXPECT_EQ(m.BuildMenuVob(nullptr), c.result);
        int code = -1;
        m.GetError(&code, nullptr);
        EXPECT_EQ(code, c.code);
        // Holds for every case: neither a joined menu VOB nor a failed run may leave working files
        // behind.
        EXPECT_TRUE(fs::is_empty(dir / "temp"));
        if (!c.result) {
            EXPECT_FALSE(fs::exists(vob));
            continue;
        }
        CAnalyzeVOB analysis;
        ASSERT_EQ(analysis.AddFile(plat::Utf8ToWide(vob.string()).c_str()), 1);
        ASSERT_EQ(analysis.Scan(nullptr, nullptr), 1);
        EXPECT_NE(analysis.FindCell(1, 1), nullptr);
        // Both lookups must succeed, which shows that the joined file still keeps the two menus
        // apart.
        EXPECT_NE(analysis.FindCell(2, 1), nullptr);
        // The two sizes in sectors must add up to the file, so joining neither drops nor adds any.
        EXPECT_EQ(m.GetMenu(0)->VOBSize() + m.GetMenu(1)->VOBSize(), int(fs::file_size(vob) / 2048));
        EXPECT_TRUE(m.GetMenu(0)->VOBPath().empty()) << "the menus' own VOBs are gone once joined";
        EXPECT_EQ(m.GetMenu(0)->Media().audioCoding, 0);
        // The coding follows the music's format: 2 for the AC-3 file, 3 for the MP2 file, and 0
        // for the menu without music.
        EXPECT_EQ(m.GetMenu(1)->Media().audioCoding, d.tvSystem == 0 ? 2 : 3);
        // The field holds one less than the number of channels; the music was made with two.
        EXPECT_EQ(m.GetMenu(1)->Media().channels, 1);
        EXPECT_GT(m.GetMenu(1)->VOBSize(), m.GetMenu(0)->VOBSize()) << "the picture is held for the music";
        std::ifstream in(vob, std::ios::binary);
        std::vector<unsigned char> pack(2048);
        in.read(reinterpret_cast<char*>(pack.data()), 2048);
        pci_t pci{};
        navRead_PCI(&pci, pack.data() + 45);
        // The button asked for 900 by 700. The right edge stops at 719, the last column, and the
        // bottom edge at 479 for NTSC and 574 for PAL.
        EXPECT_EQ(pci.hli.btnit[0].x_end, 719u);
        EXPECT_EQ(pci.hli.btnit[0].y_end, unsigned(height == 480 ? 479 : 574));
        m.DeleteOutputs();
        EXPECT_FALSE(fs::exists(vob));
    }
}

// The lambda names each instance after its disc, "ntsc" or "pal". That name becomes part of the
// test's name and therefore of the directory the fixture creates.
INSTANTIATE_TEST_SUITE_P(
    Discs, AuthoringE2e,
    ::testing::Values(Disc{"ntsc", 0, "ntsc-dvd", "720x480", "30000/1001", "-c:a ac3 -b:a 192k", ".ac3", "ac3"},
                      Disc{"pal", 1, "pal-dvd", "720x576", "25", "-c:a mp2 -b:a 224k", ".mp2", "mpeg1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Whole authoring runs: movies made by ffmpeg, split by DemultiplexFile, authored from a
// script into VIDEO_TS, then read back by lsdvd, dvdunauthor and libdvdread.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#ifdef VTSAUTHOR_HAVE_DVDNAV
#include <dvdnav/dvdnav.h>
#endif

#include "platform/base/text.h"
#include "vtsauthor/authoring/manager.h"
#include "vtsauthor/vtsauthor.h"

namespace fs = std::filesystem;

namespace {

std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

#ifdef VTSAUTHOR_HAVE_DVDNAV
// Plays the disc from first play in libdvdnav and returns the titles in the order playback
// entered them, until the last cell of title `last` ends or a block limit passes.
std::vector<int> PlayedTitles(const std::string& folder, int last) {
    std::vector<int> titles;
    dvdnav_t* nav = nullptr;
    if (dvdnav_open(&nav, folder.c_str()) != DVDNAV_STATUS_OK) return titles;
    uint8_t block[DVD_VIDEO_LB_LEN];
    for (int i = 0; i < 100000; ++i) {
        int event = 0, length = 0;
        if (dvdnav_get_next_block(nav, block, &event, &length) != DVDNAV_STATUS_OK) break;
        if (event == DVDNAV_STILL_FRAME) dvdnav_still_skip(nav);
        if (event == DVDNAV_WAIT) dvdnav_wait_skip(nav);
        if (event == DVDNAV_STOP) break;
        if (event == DVDNAV_CELL_CHANGE) {
            int32_t title = 0, part = 0;
            if (dvdnav_current_title_info(nav, &title, &part) == DVDNAV_STATUS_OK && title > 0 &&
                (titles.empty() || titles.back() != title))
                titles.push_back(title);
            if (title == last) break;
        }
    }
    dvdnav_close(nav);
    return titles;
}
#endif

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

struct AuthoringE2e : ::testing::TestWithParam<Disc> {
    fs::path dir;
    void SetUp() override {
        dir = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir / "prod");
        fs::create_directories(dir / "temp");
        setenv("TMPDIR", (dir / "temp").c_str(), 1);
    }
    std::string P(const std::string& name) const { return (dir / name).string(); }
    std::wstring W(const std::string& name) const { return plat::Utf8ToWide(P(name)); }

    // A program-stream movie of `seconds`, split into its video, audio and timing files.
    void MakeMovie(const std::string& base, int seconds) {
        const Disc& d = GetParam();
        const std::string cmd = std::string("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=") + d.size +
                                ":rate=" + d.rate + " -f lavfi -i sine=frequency=440:sample_rate=48000 -t " +
                                std::to_string(seconds) + " -target " + d.target + " -aspect 4:3 -ac 2 " + d.audio + " '" +
                                P(base + ".mpg") + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        ASSERT_EQ(DemultiplexFile(W(base + ".mpg").c_str(), W(base + ".m2v").c_str(),
                                  W(base + d.extension).c_str(), 0, 0, W(base + ".inf").c_str(), nullptr, nullptr),
                  1);
    }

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
    const int second = d.tvSystem == 0 ? 30 : 25;
    // Title 1: three chapters, then title 2; title 2: three chapters, then back to the menus.
    std::string script = "\xEF\xBB\xBF[Project]\nTitles=2\nMenus=0\nProdFolder=" + P("prod") +
                         "\nTempFolder=" + P("temp") + "\nTVSystem=" + std::to_string(d.tvSystem) + "\n";
    script += TitleSection(1, "one", "0," + std::to_string(second) + "," + std::to_string(2 * second), 3,
                           "NextTitle=2\n");
    script += TitleSection(2, "two", "0," + std::to_string(second) + "," + std::to_string(2 * second), 3, "");
    std::ofstream(dir / "AuthoringScript.ini", std::ios::binary) << script;
    ASSERT_EQ(AuthoringDVDFiles(W("AuthoringScript.ini").c_str(), nullptr, 0), DVD_ERR_NONE);

    const fs::path vts = dir / "prod" / "VIDEO_TS";
    for (const char* name : {"VIDEO_TS.IFO", "VIDEO_TS.BUP", "VTS_01_0.IFO", "VTS_01_0.BUP", "VTS_01_1.VOB",
                             "VTS_02_0.IFO", "VTS_02_0.BUP", "VTS_02_1.VOB"})
        EXPECT_TRUE(fs::exists(vts / name)) << name;
    EXPECT_FALSE(fs::exists(vts / "VTS_01_1.V00")) << "the multiplexer's part was renamed";
    EXPECT_EQ(Capture("cmp '" + (vts / "VTS_01_0.IFO").string() + "' '" + (vts / "VTS_01_0.BUP").string() + "' && echo same"),
              "same\n");
    EXPECT_EQ(fs::file_size(vts / "VTS_01_0.IFO") % 2048, 0u);

    const std::string listing = Capture("lsdvd -x '" + (dir / "prod").string() + "' 2>&1");
    EXPECT_NE(listing.find("Title: 01, Length: 00:00:04"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Chapters: 03, Cells: 03, Audio streams: 01"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Title: 02, Length: 00:00:03"), std::string::npos) << listing;
    EXPECT_NE(listing.find(std::string("Format: ") + d.lsdvdFormat), std::string::npos) << listing;
    EXPECT_NE(listing.find(d.tvSystem == 0 ? "Format: NTSC" : "Format: PAL"), std::string::npos) << listing;

    // dvdunauthor decompiles the disc into its own XML and the VOBs.
    const fs::path out = dir / "unauthored";
    fs::create_directories(out);
    EXPECT_EQ(std::system(("cd '" + out.string() + "' && dvdunauthor '" + vts.string() + "' >unauthor.log 2>&1").c_str()),
              0)
        << Capture("cat '" + (out / "unauthor.log").string() + "'");
    EXPECT_TRUE(fs::exists(out / "dvdauthor.xml"));

    // The program chains as libdvdread reads them.
    dvd_reader_t* dvd = DVDOpen((dir / "prod").c_str());
    ASSERT_NE(dvd, nullptr);
    ifo_handle_t* vmg = ifoOpen(dvd, 0);
    ASSERT_NE(vmg, nullptr);
    const int returnPgc = 4;  // 2M + 4 with no menus
    const int playPgc = 2;    // 2M + 2
    for (int t = 1; t <= 2; ++t) {
        SCOPED_TRACE(t);
        ifo_handle_t* ifo = ifoOpen(dvd, t);
        ASSERT_NE(ifo, nullptr);
        const pgc_t* pgc = ifo->vts_pgcit->pgci_srp[0].pgc;
        EXPECT_EQ(ifo->vts_pgcit->pgci_srp[0].entry_id, 0x81);
        const int chapters = 3;
        EXPECT_EQ(pgc->nr_of_programs, chapters);
        EXPECT_EQ(pgc->nr_of_cells, 3);
        EXPECT_EQ(pgc->command_tbl->nr_of_pre, 4 + chapters);
        ASSERT_EQ(pgc->command_tbl->nr_of_post, 2);
        // GPRM2 = next title, then CallSS to the video manager's play or return chain.
        const uint8_t* set = pgc->command_tbl->post_cmds[0].bytes;
        const uint8_t* call = pgc->command_tbl->post_cmds[1].bytes;
        EXPECT_EQ(set[3], 2);
        EXPECT_EQ(set[5], t == 1 ? 2 : 0);
        EXPECT_EQ(call[0], 0x30);
        EXPECT_EQ(call[1], 0x08);
        EXPECT_EQ(call[3], t == 1 ? playPgc : returnPgc);
        EXPECT_EQ(pgc->cell_playback[0].stc_discontinuity, 1);
        EXPECT_EQ(pgc->cell_playback[1].seamless_play, 1);
        EXPECT_EQ(pgc->cell_playback[1].stc_discontinuity, 0);
        EXPECT_EQ(ifo->vtsi_mat->nr_of_vts_audio_streams, 1);
        ASSERT_NE(ifo->vts_tmapt, nullptr);
        EXPECT_EQ(ifo->vts_tmapt->tmap[0].tmu, 1);
        EXPECT_GE(ifo->vts_tmapt->tmap[0].nr_of_entries, 2);
        ASSERT_NE(ifo->pgci_ut, nullptr);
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
    struct Case {
        int tvSystem;
        int result, code;
    } cases[] = {{d.tvSystem, 1, 0}, {1 - d.tvSystem, 0, DVD_ERR_ANALYZE_TITLEVOB}};
    auto expectNoTitleFiles = [&] {
        for (auto& e : fs::directory_iterator(dir / "prod" / "VIDEO_TS"))
            EXPECT_EQ(e.path().filename().string().rfind("VTS_", 0), std::string::npos) << e.path();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tvSystem);
        CDVDManager m;
        ASSERT_EQ(m.SetProdFolder(W("prod").c_str()), 1);
        m.SetTVSystem(c.tvSystem);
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
        int code = -1;
        void* detail = nullptr;
        m.GetError(&code, &detail);
        EXPECT_EQ(code, c.code);
        if (!c.result) {
            EXPECT_EQ(detail, title);
            expectNoTitleFiles();  // the VOB moved into VIDEO_TS is deleted again
            continue;
        }
        EXPECT_EQ(title->GetTotalSectors() * 2048, static_cast<int>(fs::file_size(dir / "prod" / "VIDEO_TS" / "VTS_01_1.VOB")));
        ASSERT_EQ(m.WriteVmgi(nullptr), 1);
        dvd_reader_t* dvd = DVDOpen((dir / "prod").c_str());
        ASSERT_NE(dvd, nullptr);
        ifo_handle_t* ifo = ifoOpen(dvd, 1);
        ASSERT_NE(ifo, nullptr);
        const pgc_t* pgc = ifo->vts_pgcit->pgci_srp[0].pgc;
        EXPECT_EQ(pgc->nr_of_programs, 2);
        ASSERT_EQ(pgc->nr_of_cells, 3);
        EXPECT_EQ(pgc->program_map[0], 1);
        EXPECT_EQ(pgc->program_map[1], 3);
        EXPECT_EQ(pgc->cell_playback[0].stc_discontinuity, 1);
        EXPECT_EQ(pgc->cell_playback[1].stc_discontinuity, 1);
        EXPECT_EQ(pgc->cell_playback[2].stc_discontinuity, 0);
        EXPECT_EQ(pgc->cell_playback[2].seamless_play, 1);
        EXPECT_EQ(ifo->vts_ptt_srpt->title[0].nr_of_ptts, 2);
        EXPECT_EQ(ifo->vts_ptt_srpt->title[0].ptt[1].pgn, 2);
        // The time map's entries carry the break flag at the end of each cell.
        ASSERT_NE(ifo->vts_tmapt, nullptr);
        EXPECT_NE(ifo->vts_tmapt->tmap[0].map_ent[ifo->vts_tmapt->tmap[0].nr_of_entries - 1] & 0x80000000u, 0u);
        EXPECT_EQ(ifo->vts_c_adt->nr_of_vobs, 1);
        ifoClose(ifo);
        DVDClose(dvd);
        // Authoring again replaces every file; DeleteOutputs then removes them all.
        EXPECT_EQ(title->Author(), 1);
        EXPECT_EQ(title->DeleteOutputs(), 1);
        expectNoTitleFiles();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Discs, AuthoringE2e,
    ::testing::Values(Disc{"ntsc", 0, "ntsc-dvd", "720x480", "30000/1001", "-c:a ac3 -b:a 192k", ".ac3", "ac3"},
                      Disc{"pal", 1, "pal-dvd", "720x576", "25", "-c:a mp2 -b:a 224k", ".mp2", "mpeg1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

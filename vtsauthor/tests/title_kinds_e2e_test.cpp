// Every title kind on one disc, authored from ffmpeg-made streams: a chapter title of open-GOP
// video, a slide show with music and a music title of three pages. lsdvd and libdvdread read
// the lengths and tables back; libdvdnav steps through the slides and the pages with their
// buttons.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "vtsauthor/tests/tool_support.h"
#include "vtsauthor/vtsauthor.h"

namespace fs = std::filesystem;
using vtstest::RunCommand;

namespace {

constexpr double kNtscRate = 30000.0 / 1001.0;

// Frames of a BCD playback time as libdvdread reads it: NTSC times count 30 frames to the
// second.
int Frames(const dvd_time_t& t) {
    auto bcd = [](uint8_t v) { return (v >> 4) * 10 + (v & 15); };
    return ((bcd(t.hour) * 60 + bcd(t.minute)) * 60 + bcd(t.second)) * 30 + bcd(t.frame_u & 0x3F);
}

struct TitleKindsE2e : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / "title_kinds";
        fs::remove_all(dir);
        fs::create_directories(dir / "prod");
        fs::create_directories(dir / "temp");
        setenv("TMPDIR", (dir / "temp").c_str(), 1);
    }
    std::string P(const std::string& name) const { return (dir / name).string(); }
    std::wstring W(const std::string& name) const { return plat::Utf8ToWide(P(name)); }
    void Run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

    // Open-GOP MPEG-2 video of `seconds` (GOPs of 15 with two B pictures, the last one short).
    void Video(const std::string& name, int seconds) {
        Run("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -t " +
            std::to_string(seconds) + " -target ntsc-dvd -g 15 -bf 2 -aspect 4:3 -an -f mpeg2video '" + P(name) + "'");
    }
    void Audio(const std::string& name, double seconds, int frequency) {
        Run("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=" + std::to_string(frequency) +
            ":sample_rate=48000 -t " + std::to_string(seconds) + " -ac 2 -c:a ac3 -b:a 192k '" + P(name) + "'");
    }
    void Still(const std::string& name, const std::string& colour) {
        Run("ffmpeg -loglevel error -y -f lavfi -i color=c=" + colour +
            ":size=720x480:rate=30000/1001 -frames:v 1 -c:v mpeg2video -b:v 6000k -aspect 4:3 -f mpeg2video '" + P(name) +
            "'");
    }
    // Pictures in a video elementary stream, counted by ffprobe.
    int Pictures(const std::string& name) {
        return std::atoi(RunCommand("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                                    "stream=nb_read_packets -of csv=p=0 '" + P(name) + "'")
                             .c_str());
    }
    // Frames of video that an audio stream lasts, from ffprobe's duration.
    double AudioFrames(const std::string& name) {
        return kNtscRate *
               std::atof(RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + P(name) + "'").c_str());
    }
};

// Next, Back and Previous on every page, in the script's group order.
const std::vector<std::array<int, 4>> kPageButtons = {{520, 400, 640, 440}, {80, 400, 200, 440}, {300, 400, 420, 440}};

TEST_F(TitleKindsE2e, ChapterSlideShowAndMusicTitlesOnOneDisc) {
    Video("movie.m2v", 10);
    Audio("movie.ac3", 10, 440);
    Audio("bgm.ac3", 4, 660);
    for (int k = 1; k <= 3; ++k) {
        Still("pic" + std::to_string(k) + ".m2v", k == 1 ? "red" : k == 2 ? "green" : "blue");
        Audio("page" + std::to_string(k) + ".ac3", 2 + k, 300 + 100 * k);
    }
    menutest::WriteMask(P("mask.bmp"), 720, 480, [](int x, int y) { return menutest::InRects(kPageButtons, x, y); });
    if (HasFatalFailure()) return;

    std::string script = "\xEF\xBB\xBF[Project]\nTitles=3\nMenus=0\nProdFolder=" + P("prod") + "\nTempFolder=" + P("temp") +
                         "\nTVSystem=0\n";
    script += "[Title1]\nKindID=2\nVideo=" + P("movie.m2v") + "\nAudio=" + P("movie.ac3") +
              "\nChapters=2\nChapterFrame=0,150\nNextTitle=2\n";
    script += "[Title2]\nKindID=1\nBGM=" + P("bgm.ac3") + "\nPTime=3\nSlides=3\n";
    for (int k = 1; k <= 3; ++k) script += "PIC" + std::to_string(k) + "=" + P("pic" + std::to_string(k) + ".m2v") + "\n";
    script += "NextTitle=3\n[Title3]\nKindID=3\nMusics=3\n";
    auto rect = [](const std::array<int, 4>& r) {
        return std::to_string(r[0]) + "," + std::to_string(r[1]) + "," + std::to_string(r[2]) + "," + std::to_string(r[3]);
    };
    for (int k = 1; k <= 3; ++k) {
        const std::string n = std::to_string(k);
        script += "BGM" + n + "=" + P("page" + n + ".ac3") + "\nPIC" + n + "=" + P("pic" + n + ".m2v") + "\nSPU" + n + "=" +
                  P("mask.bmp") + "\nBtnNextRect" + n + "=" + rect(kPageButtons[0]) + "\nBtnBackRect" + n + "=" +
                  rect(kPageButtons[1]) + "\nBtnPrevRect" + n + "=" + rect(kPageButtons[2]) + "\n";
    }
    std::ofstream(dir / "AuthoringScript.ini", std::ios::binary) << script;
    std::vector<int> stages;
    auto record = [](int stage, int, int, int, LONG_PTR user, const wchar_t*) {
        auto* seen = reinterpret_cast<std::vector<int>*>(user);
        if (seen->empty() || seen->back() != stage) seen->push_back(stage);
        return 1;
    };
    ASSERT_EQ(AuthoringDVDFiles(W("AuthoringScript.ini").c_str(), record, reinterpret_cast<LONG_PTR>(&stages)),
              DVD_ERR_NONE);
    EXPECT_EQ(stages, (std::vector<int>{3, 2, 4, 5})) << "chapter, slide-show and music stages, then the manager";
    const fs::path vts = dir / "prod" / "VIDEO_TS";
    for (const char* name : {"VTS_02_1.VOB", "VTS_02_0.IFO", "VTS_03_1.VOB", "VTS_03_0.IFO", "VTS_03_0.BUP"})
        EXPECT_TRUE(fs::exists(vts / name)) << name;
    EXPECT_TRUE(fs::is_empty(dir / "temp"));
    for (auto& e : fs::directory_iterator(vts))
        EXPECT_TRUE(e.path().extension() == ".IFO" || e.path().extension() == ".BUP" || e.path().extension() == ".VOB")
            << e.path();

    // lsdvd: programs, cells and lengths of every title (of a music title, its first page's
    // program chain), against what ffprobe counts in the inputs, within two frames.
    const std::string listing = RunCommand("lsdvd -x '" + (dir / "prod").string() + "' 2>&1");
    struct Expect {
        int title, chapters, cells;
        double frames;
    } expects[] = {{1, 2, 2, double(Pictures("movie.m2v"))},
                   {2, 3, 3, AudioFrames("bgm.ac3")},
                   {3, 1, 1, AudioFrames("page1.ac3")}};
    for (const auto& e : expects) {
        SCOPED_TRACE(e.title);
        char head[64];
        std::snprintf(head, sizeof head, "Title: %02d, Length: ", e.title);
        const size_t at = listing.find(head);
        ASSERT_NE(at, std::string::npos) << listing;
        int h = 0, m = 0;
        double s = 0;
        ASSERT_EQ(std::sscanf(listing.c_str() + at + std::strlen(head), "%d:%d:%lf", &h, &m, &s), 3);
        // lsdvd prints a frame as a thirtieth of a second.
        EXPECT_NEAR(std::lround((h * 3600 + m * 60 + s) * 30), e.frames, 2) << listing;
        char counts[64];
        std::snprintf(counts, sizeof counts, "Chapters: %02d, Cells: %02d", e.chapters, e.cells);
        EXPECT_NE(listing.find(counts, at), std::string::npos) << listing.substr(at, 200);
    }

    dvd_reader_t* dvd = DVDOpen((dir / "prod").c_str());
    ASSERT_NE(dvd, nullptr);
    {
        // The chapter asked for at frame 150 starts at the VOBU of the I picture shown at frame
        // 150, which opens with the two B pictures shown before it (148 and 149); the title
        // lasts as long as its pictures.
        ifo_handle_t* ifo = ifoOpen(dvd, 1);
        ASSERT_NE(ifo, nullptr);
        const pgc_t* pgc = ifo->vts_pgcit->pgci_srp[0].pgc;
        ASSERT_EQ(pgc->nr_of_cells, 2);
        EXPECT_EQ(Frames(pgc->cell_playback[0].playback_time), 148);
        EXPECT_EQ(Frames(pgc->playback_time), Pictures("movie.m2v"));
        EXPECT_EQ(Frames(pgc->cell_playback[0].playback_time) + Frames(pgc->cell_playback[1].playback_time),
                  Pictures("movie.m2v"));
        ifoClose(ifo);
    }
    {
        // The slide show: one program and one seamless cell per picture, the first with the
        // clock discontinuity, the last a one-second still; one sub-picture stream.
        ifo_handle_t* ifo = ifoOpen(dvd, 2);
        ASSERT_NE(ifo, nullptr);
        const pgc_t* pgc = ifo->vts_pgcit->pgci_srp[0].pgc;
        ASSERT_EQ(pgc->nr_of_cells, 3);
        EXPECT_EQ(pgc->nr_of_programs, 3);
        EXPECT_EQ(pgc->command_tbl->nr_of_pre, 1);
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(c);
            EXPECT_EQ(pgc->program_map[c], c + 1);
            EXPECT_EQ(pgc->cell_playback[c].stc_discontinuity, c == 0);
            EXPECT_EQ(pgc->cell_playback[c].seamless_play, c != 0);
            EXPECT_EQ(pgc->cell_playback[c].still_time, c == 2 ? 1 : 0);
        }
        EXPECT_EQ(ifo->vtsi_mat->nr_of_vts_subp_streams, 1);
        EXPECT_EQ(pgc->subp_control[0] >> 31, 1u);
        ifoClose(ifo);
    }
    {
        // The music title: one program chain per page, page 1 dispatching on GPRM3, pages 1
        // and 2 linking on with a cell command, page 3 leaving through the post-commands.
        ifo_handle_t* ifo = ifoOpen(dvd, 3);
        ASSERT_NE(ifo, nullptr);
        ASSERT_EQ(ifo->vts_pgcit->nr_of_pgci_srp, 3);
        ASSERT_EQ(ifo->vts_ptt_srpt->title[0].nr_of_ptts, 3);
        for (int s = 0; s < 3; ++s) {
            SCOPED_TRACE(s);
            const pgc_t* pgc = ifo->vts_pgcit->pgci_srp[s].pgc;
            EXPECT_EQ(ifo->vts_pgcit->pgci_srp[s].entry_id, s == 0 ? 0x81 : 0x01);
            EXPECT_EQ(ifo->vts_ptt_srpt->title[0].ptt[s].pgcn, s + 1);
            ASSERT_EQ(pgc->nr_of_cells, 1);
            EXPECT_EQ(pgc->cell_position[0].vob_id_nr, s + 1);
            EXPECT_EQ(pgc->command_tbl->nr_of_pre, s == 0 ? 4 + 3 : 0);
            EXPECT_EQ(pgc->command_tbl->nr_of_post, s == 2 ? 2 : 0);
            EXPECT_EQ(pgc->command_tbl->nr_of_cell, s == 2 ? 0 : 1);
            EXPECT_EQ(pgc->cell_playback[0].cell_cmd_nr, s == 2 ? 0 : 1);
            EXPECT_EQ(pgc->next_pgc_nr, s == 2 ? 0 : s + 2);
            EXPECT_EQ(pgc->prev_pgc_nr, s);
            EXPECT_NEAR(Frames(pgc->playback_time), AudioFrames("page" + std::to_string(s + 1) + ".ac3"), 2);
        }
        EXPECT_EQ(ifo->vts_c_adt->nr_of_vobs, 3);
        ASSERT_NE(ifo->vts_tmapt, nullptr);
        EXPECT_EQ(ifo->vts_tmapt->nr_of_tmaps, 3);
        EXPECT_EQ(ifo->vtsi_mat->nr_of_vts_audio_streams, 1);
        ifoClose(ifo);
    }
    DVDClose(dvd);

#ifdef VTSAUTHOR_HAVE_DVDNAV
    // Plays `title` and, at each highlighted VOBU, presses the next of `presses` (a button
    // number, or -1 right and -2 left on the remote); returns the program (slides) or part
    // (pages) played after each press, or 0 when playback left the title.
    auto play = [&](int title, const std::vector<int>& presses, bool parts) {
        std::vector<int> reached;
        dvdnav_t* nav = nullptr;
        if (dvdnav_open(&nav, (dir / "prod").c_str()) != DVDNAV_STATUS_OK) return reached;
        dvdnav_title_play(nav, title);
        uint8_t block[DVD_VIDEO_LB_LEN];
        size_t next = 0;
        bool waiting = false;  // a press was made: wait for the program or part to change
        int before = -1;
        auto where = [&](int* current) {
            int32_t t = 0, pgcn = 0, pgn = 0, part = 0;
            dvdnav_current_title_program(nav, &t, &pgcn, &pgn);
            dvdnav_current_title_info(nav, &t, &part);
            if (t != title) return false;
            *current = parts ? part : pgn;
            return true;
        };
        for (int i = 0; i < 200000 && reached.size() < presses.size(); ++i) {
            int event = 0, length = 0;
            if (dvdnav_get_next_block(nav, block, &event, &length) != DVDNAV_STATUS_OK) break;
            if (event == DVDNAV_STOP) break;
            if (event == DVDNAV_WAIT) dvdnav_wait_skip(nav);
            if (event == DVDNAV_STILL_FRAME) dvdnav_still_skip(nav);
            int current = 0;
            const bool inside = where(&current);
            if (waiting) {
                if (!inside) {
                    reached.push_back(0);
                    waiting = false;
                } else if (event == DVDNAV_CELL_CHANGE || event == DVDNAV_NAV_PACKET) {
                    if (current != before) {
                        reached.push_back(current);
                        waiting = false;
                    }
                }
                continue;
            }
            if (event != DVDNAV_NAV_PACKET || !inside) continue;
            pci_t* pci = dvdnav_get_current_nav_pci(nav);
            if (!pci || pci->hli.hl_gi.btn_ns == 0) continue;
            before = current;
            const int press = presses[next++];
            if (press == -1)
                dvdnav_right_button_select(nav, pci);
            else if (press == -2)
                dvdnav_left_button_select(nav, pci);
            else
                dvdnav_button_select_and_activate(nav, pci, press);
            waiting = true;
        }
        dvdnav_close(nav);
        return reached;
    };
    // Slides: right goes on, left goes back, enter (button 1) goes on as there is music.
    EXPECT_EQ(play(2, {-1, -1, -2, 1}, false), (std::vector<int>{2, 3, 2, 3}));
    // Pages: Next, Next, Previous, then Back to the menus (leaving the title).
    EXPECT_EQ(play(3, {1, 1, 3, 2}, true), (std::vector<int>{2, 3, 2, 0}));
#endif
}

// What the layer-break pass asks of a slide show and a music title: a picture, and a page,
// shown in two cells, the second starting with a clock discontinuity.
TEST_F(TitleKindsE2e, LayerBreakSplitsAPictureAndAPage) {
    Audio("bgm.ac3", 4, 660);
    for (int k = 1; k <= 3; ++k) Still("pic" + std::to_string(k) + ".m2v", k == 1 ? "red" : k == 2 ? "green" : "blue");
    menutest::WriteMask(P("mask.bmp"), 720, 480, [](int x, int y) { return menutest::InRects(kPageButtons, x, y); });
    if (HasFatalFailure()) return;
    fs::create_directories(dir / "prod" / "VIDEO_TS");
    CDVDManager m;
    ASSERT_EQ(m.SetProdFolder(W("prod").c_str()), 1);
    ASSERT_EQ(m.SetTempFolder(W("temp").c_str()), 1);
    m.SetTVSystem(0);
    auto* slide = static_cast<CDVDTitleSlide*>(m.CreateTitle(1));
    slide->SetMusicFile(W("bgm.ac3"));
    for (int k = 1; k <= 3; ++k) ASSERT_EQ(slide->AddPicture(W("pic" + std::to_string(k) + ".m2v")), 1);
    auto* music = static_cast<CDVDTitleMusic*>(m.CreateTitle(3));
    for (int k = 1; k <= 2; ++k) ASSERT_NE(music->AddPage(W("bgm.ac3"), W("pic1.m2v"), W("mask.bmp")), nullptr);
    // 4 s of music over three pictures: 40 frames each; picture 2 (0-based 1) is cut after 15.
    ASSERT_EQ(slide->SetLayerBreak(1, 15), 1);
    ASSERT_EQ(music->SetPageSplitFrame(1, 30), 1);
    // A show without music: every picture an endless still, and enter does nothing.
    auto* quiet = static_cast<CDVDTitleSlide*>(m.CreateTitle(1));
    quiet->SetPTime(0);
    for (int k = 1; k <= 2; ++k) ASSERT_EQ(quiet->AddPicture(W("pic" + std::to_string(k) + ".m2v")), 1);
    for (CDVDTitle* t : {static_cast<CDVDTitle*>(slide), static_cast<CDVDTitle*>(music), static_cast<CDVDTitle*>(quiet)}) {
        ASSERT_EQ(t->Validate(), 1);
        ASSERT_EQ(t->Author(), 1);
    }
    ASSERT_EQ(m.WriteVmgi(nullptr), 1);
    EXPECT_TRUE(fs::is_empty(dir / "temp"));

    dvd_reader_t* dvd = DVDOpen((dir / "prod").c_str());
    ASSERT_NE(dvd, nullptr);
    ifo_handle_t* ifo = ifoOpen(dvd, 1);
    ASSERT_NE(ifo, nullptr);
    const pgc_t* pgc = ifo->vts_pgcit->pgci_srp[0].pgc;
    ASSERT_EQ(pgc->nr_of_cells, 4);
    ASSERT_EQ(pgc->nr_of_programs, 3);
    EXPECT_EQ(pgc->program_map[2], 4) << "picture 3 starts after picture 2's two cells";
    const int discontinuity[] = {1, 0, 1, 0};
    const int frames[] = {40, 15, 25, 40};
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(pgc->cell_playback[c].stc_discontinuity, discontinuity[c]);
        EXPECT_NEAR(Frames(pgc->cell_playback[c].playback_time), frames[c], 1);
    }
    ifoClose(ifo);
    ifo = ifoOpen(dvd, 2);
    ASSERT_NE(ifo, nullptr);
    ASSERT_EQ(ifo->vts_pgcit->nr_of_pgci_srp, 2);
    EXPECT_EQ(ifo->vts_pgcit->pgci_srp[0].pgc->nr_of_cells, 1);
    pgc = ifo->vts_pgcit->pgci_srp[1].pgc;
    ASSERT_EQ(pgc->nr_of_cells, 2);
    EXPECT_EQ(pgc->cell_position[1].cell_nr, 2);
    EXPECT_EQ(pgc->cell_playback[1].stc_discontinuity, 1);
    EXPECT_NEAR(Frames(pgc->cell_playback[0].playback_time), 30, 1);
    EXPECT_EQ(ifo->vts_c_adt->nr_of_vobs, 2);
    ifoClose(ifo);
    ifo = ifoOpen(dvd, 3);
    ASSERT_NE(ifo, nullptr);
    pgc = ifo->vts_pgcit->pgci_srp[0].pgc;
    ASSERT_EQ(pgc->nr_of_cells, 2);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(pgc->cell_playback[c].still_time, 0xFF) << c;
        EXPECT_EQ(pgc->cell_playback[c].seamless_play, 0) << c;
    }
    EXPECT_EQ(ifo->vtsi_mat->nr_of_vts_audio_streams, 0);
    ifoClose(ifo);
    DVDClose(dvd);
    // The first navigation pack of the quiet show: button 1 without a command, right goes
    // to the next picture, left to the start of the first.
    std::ifstream in(dir / "prod" / "VIDEO_TS" / "VTS_03_1.VOB", std::ios::binary);
    std::vector<unsigned char> pack(2048);
    in.read(reinterpret_cast<char*>(pack.data()), 2048);
    pci_t pci{};
    navRead_PCI(&pci, pack.data() + 45);
    ASSERT_EQ(pci.hli.hl_gi.btn_ns, 3);
    EXPECT_EQ(pci.hli.hl_gi.fosl_btnn, 1);
    const uint8_t none[8] = {};
    EXPECT_EQ(std::memcmp(pci.hli.btnit[0].cmd.bytes, none, 8), 0);
    EXPECT_EQ(pci.hli.btnit[0].left, 2);
    EXPECT_EQ(pci.hli.btnit[0].right, 3);
    EXPECT_EQ(pci.hli.btnit[1].cmd.bytes[7], 5) << "LinkTopPG on the first picture";
    EXPECT_EQ(pci.hli.btnit[2].cmd.bytes[7], 6) << "LinkNextPG";
    EXPECT_EQ(pci.hli.btnit[2].auto_action_mode, 1);
}

// Slide shows without music, one per display time the slide editor offers: every picture
// plays for its display time, so lsdvd lists one chapter of that length per picture, and
// the cells hold no still time on top of it.
TEST_F(TitleKindsE2e, SlidesWithoutMusicLastTheirDisplayTime) {
    for (int k = 1; k <= 3; ++k) Still("pic" + std::to_string(k) + ".m2v", k == 1 ? "red" : k == 2 ? "green" : "blue");
    if (HasFatalFailure()) return;
    const int seconds[] = {1, 2, 5, 10};
    std::string script = "\xEF\xBB\xBF[Project]\nTitles=4\nMenus=0\nProdFolder=" + P("prod") + "\nTempFolder=" + P("temp") +
                         "\nTVSystem=0\n";
    for (int t = 1; t <= 4; ++t) {
        script += "[Title" + std::to_string(t) + "]\nKindID=1\nPTime=" + std::to_string(seconds[t - 1]) + "\nSlides=3\n";
        for (int k = 1; k <= 3; ++k) script += "PIC" + std::to_string(k) + "=" + P("pic" + std::to_string(k) + ".m2v") + "\n";
    }
    std::ofstream(dir / "AuthoringScript.ini", std::ios::binary) << script;
    auto keep = [](int, int, int, int, LONG_PTR, const wchar_t*) { return 1; };
    ASSERT_EQ(AuthoringDVDFiles(W("AuthoringScript.ini").c_str(), keep, 0), DVD_ERR_NONE);

    const std::string listing = RunCommand("lsdvd -c '" + (dir / "prod").string() + "' 2>&1");
    dvd_reader_t* dvd = DVDOpen((dir / "prod").c_str());
    ASSERT_NE(dvd, nullptr);
    for (int t = 1; t <= 4; ++t) {
        SCOPED_TRACE(seconds[t - 1]);
        char head[32];
        std::snprintf(head, sizeof head, "Title: %02d, Length: ", t);
        size_t at = listing.find(head);
        ASSERT_NE(at, std::string::npos) << listing;
        for (int chapter = 1; chapter <= 3; ++chapter) {
            char key[32];
            std::snprintf(key, sizeof key, "Chapter: %02d, Length: ", chapter);
            at = listing.find(key, at);
            ASSERT_NE(at, std::string::npos) << listing;
            int h = 0, m = 0;
            double s = 0;
            ASSERT_EQ(std::sscanf(listing.c_str() + at + std::strlen(key), "%d:%d:%lf", &h, &m, &s), 3);
            EXPECT_NEAR(h * 3600 + m * 60 + s, seconds[t - 1], 0.05) << listing.substr(at, 60);
        }
        ifo_handle_t* ifo = ifoOpen(dvd, t);
        ASSERT_NE(ifo, nullptr);
        const pgc_t* pgc = ifo->vts_pgcit->pgci_srp[0].pgc;
        ASSERT_EQ(pgc->nr_of_cells, 3);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(pgc->cell_playback[c].still_time, 0) << c;
            EXPECT_EQ(Frames(pgc->cell_playback[c].playback_time), 30 * seconds[t - 1]) << c;
        }
        ifoClose(ifo);
    }
    DVDClose(dvd);
}

}  // namespace

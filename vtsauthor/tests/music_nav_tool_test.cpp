// A music title played by libdvdnav as a player left alone plays it: every song, in order,
// to its last block, and then the title ends through its post commands into the next title.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include "platform/base/text.h"
#include "vtsauthor/tests/mask_bmp.h"
#include "vtsauthor/tests/tool_support.h"
#include "vtsauthor/vtsauthor.h"

namespace fs = std::filesystem;

namespace {

// The shell looks the name up through command -v, and its exit status 0 means the tool was found;
// both output streams are discarded to keep the test log quiet. The name goes into the command
// unquoted, so it has to be a plain word.
bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(MusicTitleNavigation, EverySongPlaysInOrderThenTheTitleEnds) {
#ifndef DVDNAV_WALK
    // Only a CI variable that is exactly "true" makes the missing library a failure. FAIL()
    // returns from the test, so the skip below is reached on other machines only.
    if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "libdvdnav is missing";
    GTEST_SKIP() << "libdvdnav is missing";
#else
    if (!HaveTool("ffmpeg")) {
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "ffmpeg is missing";
        GTEST_SKIP() << "ffmpeg is missing";
    }
    // DVDSUITE_TEST_ROOT must be set, because a path can't be built from the null that getenv
    // returns otherwise.
    const fs::path dir = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / "music_nav";
    // Discs from an earlier run go first, so the IFO and blocks read back below can only come from
    // this run.
    fs::remove_all(dir);
    fs::create_directories(dir / "prod");
    fs::create_directories(dir / "temp");
    setenv("TMPDIR", (dir / "temp").c_str(), 1);
    auto P = [&](const std::string& name) { return (dir / name).string(); };
    auto run = [](const std::string& command) { return std::system(command.c_str()) == 0; };

    // Two songs of different lengths, each over its own still picture.
    const std::vector<std::array<int, 4>> buttons = {{520, 400, 640, 440}, {80, 400, 200, 440}, {300, 400, 420, 440}};
    // The mask is drawn from the same three rectangles that page() writes as the Next, Back and
    // Prev buttons; change both together.
    menutest::WriteMask(P("mask.bmp"), 720, 480, [&](int x, int y) { return menutest::InRects(buttons, x, y); });
    // Title 1 holds both songs and names title 2 (one song) as the title played next.
    std::string script = "\xEF\xBB\xBF[Project]\nTitles=2\nMenus=0\nProdFolder=" + P("prod") + "\nTempFolder=" + P("temp") +
                         "\nTVSystem=0\n";
    // k numbers the entry inside its title, while song picks the source files, so both titles can
    // use song 1.
    auto page = [&](int k, int song) {
        const std::string n = std::to_string(k), s = std::to_string(song);
        return "BGM" + n + "=" + P("song" + s + ".ac3") + "\nPIC" + n + "=" + P("pic" + s + ".m2v") + "\nSPU" + n + "=" +
               P("mask.bmp") + "\nBtnNextRect" + n + "=520,400,640,440\nBtnBackRect" + n + "=80,400,200,440\nBtnPrevRect" +
               n + "=300,400,420,440\n";
    };
    for (int k = 1; k <= 2; ++k) {
        const std::string n = std::to_string(k);
        // k = 1 gives 2 seconds at 500 Hz and k = 2 gives 3 seconds at 700 Hz. The unequal lengths
        // give different block counts, so songs played in the wrong order would show.
        ASSERT_TRUE(run("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=" + std::to_string(300 + 200 * k) +
                        ":sample_rate=48000 -t " + std::to_string(1 + k) + " -ac 2 -c:a ac3 -b:a 192k '" +
                        P("song" + n + ".ac3") + "'"));
        ASSERT_TRUE(run("ffmpeg -loglevel error -y -f lavfi -i color=c=" + std::string(k == 1 ? "red" : "blue") +
                        ":size=720x480:rate=30000/1001 -frames:v 1 -c:v mpeg2video -b:v 6000k -aspect 4:3 "
                        "-f mpeg2video '" + P("pic" + n + ".m2v") + "'"));
    }
    script += "[Title1]\nKindID=3\nMusics=2\nNextTitle=2\n" + page(1, 1) + page(2, 2);
    script += "[Title2]\nKindID=3\nMusics=1\n" + page(1, 1);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // script before the authoring call reads it.
    std::ofstream(dir / "AuthoringScript.ini", std::ios::binary) << script;
    ASSERT_EQ(AuthoringDVDFiles(plat::Utf8ToWide(P("AuthoringScript.ini")).c_str(), nullptr, 0), DVD_ERR_NONE);

    // The blocks of each song's program chain, from the IFO.
    std::vector<long> songBlocks;
    dvd_reader_t* dvd = DVDOpen(P("prod").c_str());
    ASSERT_NE(dvd, nullptr);
    ifo_handle_t* ifo = ifoOpen(dvd, 1);
    ASSERT_NE(ifo, nullptr);
    for (int s = 0; s < ifo->vts_pgcit->nr_of_pgci_srp; ++s) {
        // The chain belongs to ifo, so the counts are copied out before ifoClose. Sector numbers
        // are inclusive, hence the + 1: a cell from 0 to 99 has 100 blocks.
        const pgc_t* pgc = ifo->vts_pgcit->pgci_srp[s].pgc;
        long n = 0;
        for (int c = 0; c < pgc->nr_of_cells; ++c)
            n += static_cast<long>(pgc->cell_playback[c].last_sector - pgc->cell_playback[c].first_sector + 1);
        songBlocks.push_back(n);
    }
    ifoClose(ifo);
    DVDClose(dvd);
    // This has to stop the test on a mismatch, since the next loop indexes two entries.
    ASSERT_EQ(songBlocks.size(), 2u);

    std::ostringstream expected;
    for (int s = 0; s < 2; ++s) expected << "pgc " << s + 1 << " part " << s + 1 << " blocks " << songBlocks[s] << "\n";
    // The last song's post commands go on to the next title through the video manager.
    expected << "end title 2\n";
    // DVDNAV_WALK is the walker program's path, set at build time. It gets the disc folder and
    // title 1, and only its "pgc " and "end " lines are compared, so other output doesn't matter.
    std::istringstream out(vtstest::RunCommand(std::string("'") + DVDNAV_WALK + "' '" + P("prod") + "' 1 2>/dev/null"));
    std::string walked, line;
    while (std::getline(out, line))
        if (line.rfind("pgc ", 0) == 0 || line.rfind("end ", 0) == 0) walked += line + "\n";
    EXPECT_EQ(walked, expected.str());
#endif
}

}  // namespace

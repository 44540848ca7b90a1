// A dual-layer disc: the authored set's layer break ends a 16-sector block at the end of a
// cell, as libdvdread reads the tables; a break named by the script is only checked. The
// recording library then lays the authored folder out as a DVD-Video image, read by lsdvd,
// udfinfo and libdvdread's UDF reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <dvdread/dvd_reader.h>
#include <dvdread/dvd_udf.h>
#include <dvdread/ifo_read.h>

#include "testing/fixtures/emu_library.h"
#include "platform/base/text.h"
#include "vtsauthor/tests/tool_support.h"
#include "vtsauthor/vtsauthor.h"

namespace fs = std::filesystem;
using vtstest::RunCommand;

namespace {

class DualLayerE2e : public emulib::EmuLibrary {
public:
    fs::path dir;
    void SetUp() override {
        emulib::EmuLibrary::SetUp();
        dir = fs::path(emulib::TestRoot()) / "dual_layer";
        fs::remove_all(dir);
        fs::create_directories(dir / "prod");
        fs::create_directories(dir / "temp");
    }
    std::string P(const std::string& name) const { return (dir / name).string(); }

    // Authors one chapter title (chapters at 0 and 10 s) with the given project keys and
    // boundary key; returns the result code.
    int Author(const std::string& projectKeys, const std::string& titleKeys) {
        const std::string script = "\xEF\xBB\xBF[Project]\nTitles=1\nMenus=0\nProdFolder=" + P("prod") + "\nTempFolder=" + P("temp") +
                                   "\nTVSystem=0\n" + projectKeys + "[Title1]\nKindID=2\nVideo=" + P("movie.m2v") +
                                   "\nAudio=" + P("movie.ac3") + "\nChapters=2\nChapterFrame=0,300\n" + titleKeys;
        std::ofstream(dir / "AuthoringScript.ini", std::ios::binary) << script;
        return AuthoringDVDFiles(plat::Utf8ToWide(P("AuthoringScript.ini")).c_str(), nullptr, 0);
    }
    // Sectors of the authored set.
    long Total() const {
        long sectors = 0;
        for (auto& e : fs::directory_iterator(dir / "prod" / "VIDEO_TS")) sectors += static_cast<long>(e.file_size() / 2048);
        return sectors;
    }
};

TEST_F(DualLayerE2e, BreakEndsABlockAtACellEndAndTheImageReads) {
    for (const char* tool : {"ffmpeg", "lsdvd", "udfinfo"})
        ASSERT_TRUE(rectest::HaveTool(tool)) << tool;
    // Noise keeps the video at the target's rate: about 15,000 sectors, two layers' worth with
    // a small capacity.
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -t 40 "
                           "-vf noise=alls=40:allf=t -target ntsc-dvd -g 15 -bf 2 -aspect 4:3 -an -f mpeg2video '" + P("movie.m2v") + "'")
                              .c_str()),
              0);
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i sine=sample_rate=48000 -t 40 -ac 2 -c:a ac3 "
                           "-b:a 192k '" + P("movie.ac3") + "'")
                              .c_str()),
              0);
    ASSERT_EQ(Author("", ""), DVD_ERR_NONE);
    const long single = Total();
    ASSERT_GT(single, 2 * 4096 + 1000) << "the set must need two layers for the test";

    // Capacities that cannot work, and a boundary named at the first chapter.
    struct Refusal {
        const char* what;
        long capacity;
        const char* titleKeys;
        int code;
    } refusals[] = {{"no room beyond the 4096 sectors", 4096, "", DVD_ERR_LOAD_SCRIPT},
                    {"more than two layers hold", single / 2, "", DVD_ERR_LOAD_SCRIPT},
                    {"a boundary at the first chapter", single / 2 + 4096 + 64, "LayerBoundaryFrame=0\n",
                     DVD_ERR_LAYER_LAYOUT},
                    {"a boundary without a capacity", -1, "LayerBoundaryFrame=660\n", DVD_ERR_LAYER_LAYOUT}};
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        const std::string keys = r.capacity > 0 ? "LayerBlockCount=" + std::to_string(r.capacity) + "\n" : "";
        EXPECT_EQ(Author(keys, r.titleKeys), r.code);
        EXPECT_FALSE(fs::exists(dir / "prod" / "VIDEO_TS" / "VIDEO_TS.IFO")) << "a failed run leaves nothing";
    }

    // A capacity that holds the whole set: single layer, no padding after the video manager.
    {
        ASSERT_EQ(Author("LayerBlockCount=" + std::to_string(single + 100) + "\n", ""), DVD_ERR_NONE);
        dvd_reader_t* dvd = DVDOpen((dir / "prod").c_str());
        ASSERT_NE(dvd, nullptr);
        ifo_handle_t* vmg = ifoOpen(dvd, 0);
        ASSERT_NE(vmg, nullptr);
        const fs::path folder = dir / "prod" / "VIDEO_TS";
        EXPECT_EQ(vmg->tt_srpt->title[0].title_set_sector,
                  (fs::file_size(folder / "VIDEO_TS.IFO") + fs::file_size(folder / "VIDEO_TS.BUP")) / 2048);
        ifoClose(vmg);
        DVDClose(dvd);
    }

    // The automatic break (the limit falls inside the second chapter's cell, which is cut
    // there) and a break the script names at 22 s, which is only checked.
    const long capacity = single / 2 + 4096 + 64;
    for (const char* titleKeys : {"", "LayerBoundaryFrame=660\n"}) {
        SCOPED_TRACE(titleKeys);
        ASSERT_EQ(Author("LayerBlockCount=" + std::to_string(capacity) + "\n", titleKeys), DVD_ERR_NONE);
        const long total = Total();
        dvd_reader_t* dvd = DVDOpen((dir / "prod").c_str());
        ASSERT_NE(dvd, nullptr);
        ifo_handle_t* vmg = ifoOpen(dvd, 0);
        ifo_handle_t* vts = ifoOpen(dvd, 1);
        ASSERT_NE(vmg, nullptr);
        ASSERT_NE(vts, nullptr);
        const pgc_t* pgc = vts->vts_pgcit->pgci_srp[0].pgc;
        EXPECT_EQ(pgc->nr_of_programs, 2);
        ASSERT_EQ(pgc->nr_of_cells, 3) << "the boundary starts a cell of its own";
        // The title set starts after the video manager and its padding.
        const uint32_t vobs = vmg->tt_srpt->title[0].title_set_sector + vts->vtsi_mat->vtstt_vobs;
        // Cells: the first chapter, the second chapter up to the break, the rest.
        const uint32_t breakSector = vobs + pgc->cell_playback[1].last_sector;
        EXPECT_EQ((breakSector + 1) % 16, 0u) << breakSector;
        EXPECT_LE(breakSector, static_cast<uint32_t>(capacity));
        EXPECT_LE(total - static_cast<long>(breakSector), static_cast<long>(breakSector) + 1) << "layer 1 is the smaller";
        EXPECT_EQ(pgc->cell_playback[2].stc_discontinuity, 1) << "the cell after the break";
        EXPECT_EQ(pgc->cell_playback[2].first_sector, pgc->cell_playback[1].last_sector + 1);
        EXPECT_EQ(pgc->program_map[1], 2) << "the boundary starts no program";
        ifoClose(vts);
        ifoClose(vmg);
        DVDClose(dvd);
    }

    // The recording library lays the folder out as a DVD-Video image.
    fs::create_directories(dir / "prod" / "AUDIO_TS");
    const std::string image = P("disc.img");
    ASSERT_TRUE(QKAddTrack(handle_, 1, nullptr, nullptr)) << GetLibLastError();
    ASSERT_TRUE(QKSetLgType(handle_, 0));
    ASSERT_TRUE(QKSetPyType(handle_, 3));
    ASSERT_TRUE(QKSetDAOorTAO(handle_, 1));
    ASSERT_TRUE(QKSetVolume(handle_, "DUAL_LAYER"));
    for (const char* folder : {"VIDEO_TS", "AUDIO_TS"})
        ASSERT_TRUE(QKAddFile(handle_, "", WinPath(P("prod") + "/" + folder).c_str())) << folder << GetLibLastError();
    ASSERT_TRUE(QKCreateImg(handle_, WinPath(image).c_str())) << GetLibLastError();
    const std::string info = RunCommand("udfinfo '" + image + "' 2>&1");
    EXPECT_NE(info.find("label=DUAL_LAYER"), std::string::npos) << info;
    const std::string listing = RunCommand("lsdvd '" + image + "' 2>&1");
    EXPECT_NE(listing.find("Title: 01, Length: 00:00:40"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Chapters: 02, Cells: 03"), std::string::npos) << listing;
    // On the image the title set lies where the video manager's table says, padding included.
    dvd_reader_t* dvd = DVDOpen(image.c_str());
    ASSERT_NE(dvd, nullptr);
    uint32_t size = 0;
    const uint32_t vmgSector = UDFFindFile(dvd, "/VIDEO_TS/VIDEO_TS.IFO", &size);
    const uint32_t vtsSector = UDFFindFile(dvd, "/VIDEO_TS/VTS_01_0.IFO", &size);
    ifo_handle_t* vmg = ifoOpen(dvd, 0);
    ASSERT_NE(vmg, nullptr);
    EXPECT_EQ(vtsSector - vmgSector, vmg->tt_srpt->title[0].title_set_sector);
    ifoClose(vmg);
    DVDClose(dvd);
}

}  // namespace

// Multiplexed VOBs against ffprobe, ffmpeg and libdvdread's navigation-pack reader: streams
// demultiplex with rising time stamps, decode without errors, and every navigation pack parses
// with consistent addresses and search pointers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>

#include "platform/base/text.h"
#include "vtsauthor/mux/mux.h"
#include "vtsauthor/mux/mux_state.h"
#include "vtsauthor/tests/tool_support.h"

namespace fs = std::filesystem;

using vtstest::RunCommand;
using vtstest::ReadAll;

namespace {

struct Nav {
    uint32_t sector;
    pci_t pci;
    dsi_t dsi;
};

// Every navigation pack of a VOB, parsed by libdvdread.
std::vector<Nav> ParseNavPacks(const std::vector<uint8_t>& vob) {
    std::vector<Nav> navs;
    for (size_t s = 0; s + 2048 <= vob.size(); s += 2048) {
        const uint8_t* p = vob.data() + s;
        if (!(p[14] == 0 && p[15] == 0 && p[16] == 1 && p[17] == 0xBB)) continue;
        Nav n{static_cast<uint32_t>(s / 2048), {}, {}};
        navRead_PCI(&n.pci, const_cast<unsigned char*>(p + 45));
        navRead_DSI(&n.dsi, const_cast<unsigned char*>(p + 1031));
        navs.push_back(n);
    }
    return navs;
}

uint32_t Ptm(const dvd_time_t& t) { return t.hour << 24 | t.minute << 16 | t.second << 8 | t.frame_u; }

struct MuxVobTool : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir);
        setenv("TMPDIR", dir.c_str(), 1);
    }
    std::string P(const std::string& name) { return (dir / name).string(); }
    std::wstring W(const std::string& name) { return plat::Utf8ToWide(P(name)); }
    void Sh(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

    // Checks that hold for every VOB: ffprobe's streams and time stamps, a clean decode, and
    // the navigation packs.
    void CheckVob(const std::string& vob, const std::vector<std::string>& ids, uint32_t frameTicks90) {
        const std::string streams = RunCommand("ffprobe -v error -show_entries stream=id -of csv=p=0 '" + vob + "'");
        for (const auto& id : ids) EXPECT_NE(streams.find(id), std::string::npos) << id << " in " << streams;
        const std::string packets =
            RunCommand("ffprobe -v error -show_entries packet=stream_index,dts -of csv=p=0 '" + vob + "'");
        std::map<int, double> last;
        std::istringstream in(packets);
        std::string line;
        int count = 0;
        while (std::getline(in, line)) {
            const auto comma = line.find(',');
            if (comma == std::string::npos || line.substr(comma + 1) == "N/A") continue;
            const int index = std::stoi(line.substr(0, comma));
            const double dts = std::stod(line.substr(comma + 1));
            if (last.count(index)) {
                EXPECT_GT(dts, last[index]) << "stream " << index;
            }
            last[index] = dts;
            ++count;
        }
        EXPECT_GT(count, 10);
        EXPECT_EQ(RunCommand("ffmpeg -v error -i '" + vob + "' -f null - 2>&1"), "");

        const auto bytes = ReadAll(vob);
        ASSERT_EQ(bytes.size() % 2048, 0u);
        const auto navs = ParseNavPacks(bytes);
        ASSERT_FALSE(navs.empty());
        EXPECT_EQ(navs[0].sector, 0u) << "a VOB begins with a navigation pack";
        for (size_t k = 0; k < navs.size(); ++k) {
            const Nav& n = navs[k];
            SCOPED_TRACE("VOBU " + std::to_string(k));
            EXPECT_EQ(n.pci.pci_gi.nv_pck_lbn, n.sector);
            EXPECT_EQ(n.dsi.dsi_gi.nv_pck_lbn, n.sector);
            const uint32_t next = k + 1 < navs.size() ? navs[k + 1].sector : bytes.size() / 2048;
            EXPECT_EQ(n.dsi.dsi_gi.vobu_ea, next - n.sector - 1);
            EXPECT_LT(n.pci.pci_gi.vobu_s_ptm, n.pci.pci_gi.vobu_e_ptm);
            // VOBUs hold between 0.4 and 1 s of pictures.
            EXPECT_LE(n.pci.pci_gi.vobu_e_ptm - n.pci.pci_gi.vobu_s_ptm, 90000u);
            const bool sameCell = k + 1 < navs.size() && navs[k + 1].dsi.dsi_gi.vobu_c_idn == n.dsi.dsi_gi.vobu_c_idn;
            if (sameCell) {
                EXPECT_EQ(n.pci.pci_gi.vobu_e_ptm, navs[k + 1].pci.pci_gi.vobu_s_ptm);
                EXPECT_EQ(n.dsi.vobu_sri.next_vobu & 0x3FFFFFFF, navs[k + 1].sector - n.sector);
                EXPECT_EQ(navs[k + 1].dsi.vobu_sri.prev_vobu & 0x3FFFFFFF, navs[k + 1].sector - n.sector);
                EXPECT_EQ(n.dsi.vobu_sri.next_video, 0x80000000u | (navs[k + 1].sector - n.sector));
            } else {
                EXPECT_EQ(n.dsi.vobu_sri.next_vobu, 0x3FFFFFFFu) << "no pointer out of the cell";
                EXPECT_EQ(n.dsi.vobu_sri.next_video, 0xBFFFFFFFu);
            }
            // Search entries point at navigation packs of the same cell.
            for (uint32_t e : n.dsi.vobu_sri.fwda) {
                if ((e & 0x3FFFFFFF) == 0x3FFFFFFF) continue;
                const uint32_t target = n.sector + (e & 0x3FFFFFFF);
                bool found = false;
                for (const auto& m : navs)
                    if (m.sector == target) found = m.dsi.dsi_gi.vobu_c_idn == n.dsi.dsi_gi.vobu_c_idn;
                EXPECT_TRUE(found) << std::hex << e;
            }
            // Reference picture ends lie inside the VOBU, in order.
            const auto& gi = n.dsi.dsi_gi;
            EXPECT_GT(gi.vobu_1stref_ea, 0u);
            EXPECT_LE(gi.vobu_1stref_ea, gi.vobu_ea);
            if (gi.vobu_2ndref_ea) {
                EXPECT_GE(gi.vobu_2ndref_ea, gi.vobu_1stref_ea);
            }
            if (gi.vobu_3rdref_ea) {
                EXPECT_GE(gi.vobu_3rdref_ea, gi.vobu_2ndref_ea);
            }
            // Every VOBU's video opens with a sequence header.
            for (uint32_t s = n.sector + 1; s < next; ++s) {
                const uint8_t* p = bytes.data() + s * 2048;
                if (p[17] != 0xE0) continue;
                const uint8_t* payload = p + 23 + p[22];
                EXPECT_EQ(std::memcmp(payload, "\x00\x00\x01\xB3", 4), 0);
                break;
            }
        }
        (void)frameTicks90;
    }
};

TEST_F(MuxVobTool, ChapterTitleWithEachAudioFormat) {
    Sh("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -t 6 -target ntsc-dvd "
       "-bf 2 -g 12 -an -f mpeg2video '" + P("v.m2v") + "'");
    struct Case {
        const char* name;
        std::string make;
        const char* id;
    } cases[] = {
        {"a.ac3", "-c:a ac3 -b:a 192k -f ac3", "0x80"},
        {"a.mp2", "-c:a mp2 -b:a 224k -f mp2", "0x1c0"},
        {"a.pcm", "-c:a pcm_s16be -f s16be", "0xa0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sh("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 6 -ac 2 -ar 48000 " +
           c.make + " '" + P(c.name) + "'");
        const int chapters[2] = {0, 90};
        ASSERT_EQ(MuxTitleVob(W("v.m2v").c_str(), W(c.name).c_str(), W("out.vob").c_str(), nullptr, chapters, 2,
                              nullptr, nullptr),
                  1)
            << MuxGetError();
        ASSERT_EQ(MuxGetPartCount(), 1);
        const std::string vob = P("out00.vob");
        CheckVob(vob, {"0x1e0", c.id}, 3003);
        const auto navs = ParseNavPacks(ReadAll(vob));
        EXPECT_EQ(navs.front().dsi.dsi_gi.vobu_c_idn, 1);
        EXPECT_EQ(navs.back().dsi.dsi_gi.vobu_c_idn, 2) << "the chapter at picture 90 opens cell 2";
        // The second cell's elapsed time restarts; 29.97 frames per second carries rate bits 11.
        for (const auto& n : navs)
            if (n.dsi.dsi_gi.vobu_c_idn == 2) {
                EXPECT_EQ(Ptm(n.dsi.dsi_gi.c_eltm), 0xC0u);
                break;
            }
        EXPECT_EQ(navs.front().dsi.sml_pbi.vob_v_s_s_ptm, navs.front().pci.pci_gi.vobu_s_ptm);
        EXPECT_EQ(navs.front().dsi.sml_pbi.vob_v_e_e_ptm, navs.back().pci.pci_gi.vobu_e_ptm);
        // Audio sync offsets point at audio packs inside the VOBU.
        const auto bytes = ReadAll(vob);
        for (const auto& n : navs) {
            const uint32_t a = n.dsi.synci.a_synca[0];
            if (a == 0) continue;
            ASSERT_LE(a, n.dsi.dsi_gi.vobu_ea);
            const uint8_t* p = bytes.data() + (n.sector + a) * 2048;
            EXPECT_TRUE(p[17] == 0xC0 || p[17] == 0xBD);
        }
    }
}

TEST_F(MuxVobTool, PalTitleWithoutAudio) {
    Sh("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 4 -target pal-dvd "
       "-bf 2 -g 6 -an -f mpeg2video '" + P("pal.m2v") + "'");
    ASSERT_EQ(MuxTitleVob(W("pal.m2v").c_str(), nullptr, W("pal.vob").c_str(), nullptr, nullptr, 0, nullptr, nullptr), 1)
        << MuxGetError();
    CheckVob(P("pal00.vob"), {"0x1e0"}, 3600);
    const auto bytes = ReadAll(P("pal00.vob"));
    const auto navs = ParseNavPacks(bytes);
    // GOPs of 0.24 s: a VOBU spans two of them.
    EXPECT_NEAR(static_cast<double>(navs.size()), 100.0 / 12.0, 1.5);
    for (size_t s = 0; s < bytes.size(); s += 2048)
        EXPECT_TRUE(bytes[s + 17] == 0xBB || bytes[s + 17] == 0xE0) << "only video and navigation packs";
}

}  // namespace

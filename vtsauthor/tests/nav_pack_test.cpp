// Navigation-pack pieces that stand alone: the VOBU search pointers, the cell elapsed time,
// the pack header, and the renumbering done by AppendVob and JoinMusicVobs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/base/byteorder.h"
#include "platform/base/text.h"
#include "vtsauthor/mux/mux.h"
#include "vtsauthor/mux/nav_pack.h"

namespace fs = std::filesystem;
using namespace vts::mux;

namespace {

// Search entries: [0] next video, [1..19] forward 240..1, [20] next, [21] previous,
// [22..40] backward 1..240, [41] previous video.
std::vector<uint32_t> Sri(const std::vector<VobuRecord>& records, size_t k) {
    uint8_t out[kVobuSearchInfoSize];
    BuildVobuSearchInfo(records, k, out);
    std::vector<uint32_t> v;
    for (int i = 0; i < 42; ++i) v.push_back(plat::GetBe32(out + 4 * i));
    return v;
}

VobuRecord Vobu(uint32_t sector, uint32_t start, uint8_t cell, bool video = true) {
    VobuRecord r;
    r.sector = sector;
    r.start = start;
    r.end = start + 45000;
    r.vobId = 1;
    r.cellId = cell;
    r.video = video ? 1 : 0;
    return r;
}

TEST(VobuSearch, SingleVobuPointsNowhere) {
    const auto v = Sri({Vobu(0, 0, 1)}, 0);
    EXPECT_EQ(v[0], 0xBFFFFFFFu);
    EXPECT_EQ(v[41], 0xBFFFFFFFu);
    for (int i = 1; i <= 40; ++i) EXPECT_EQ(v[i], 0x3FFFFFFFu) << i;
}

TEST(VobuSearch, HalfSecondStepsStayInsideTheCell) {
    // Cell 1: VOBUs every half second, 100 sectors apart; cell 2 follows.
    std::vector<VobuRecord> r;
    for (uint32_t i = 0; i < 30; ++i) r.push_back(Vobu(i * 100, i * 45000, 1, i != 5));
    for (uint32_t i = 30; i < 34; ++i) r.push_back(Vobu(i * 100, i * 45000, 2));
    const auto v = Sri(r, 3);
    EXPECT_EQ(v[20], 0x80000000u | 100) << "next VOBU, with video";
    EXPECT_EQ(v[19], 0x80000000u | 100) << "forward 1 half-second";
    EXPECT_EQ(v[18], 200u) << "forward 2 lands on the VOBU without video";
    EXPECT_EQ(v[5], 0x80000000u | 1500) << "forward 15";
    EXPECT_EQ(v[4], 0xC0000000u | 2000) << "forward 20, video passed on the way";
    EXPECT_EQ(v[3], 0x3FFFFFFFu | 0x40000000u) << "forward 60 is past the cell's end, video passed";
    EXPECT_EQ(v[21], 0x80000000u | 100) << "previous";
    EXPECT_EQ(v[22], 0x80000000u | 100) << "backward 1";
    EXPECT_EQ(v[24], 0x80000000u | 300) << "backward 3 reaches the cell's first VOBU";
    EXPECT_EQ(v[25], 0x3FFFFFFFu) << "backward 4 would leave the cell";
    // The last VOBU of cell 1 does not point into cell 2.
    const auto last = Sri(r, 29);
    EXPECT_EQ(last[20], 0x3FFFFFFFu);
    EXPECT_EQ(last[0], 0xBFFFFFFFu);
    EXPECT_EQ(last[41], 0x80000000u | 100);
    // From the VOBU without video, the next video VOBU is the next one.
    EXPECT_EQ(Sri(r, 4)[0], 0x80000000u | 200);
}

TEST(NavPack, ElapsedTimeAndHeaders) {
    uint8_t t[4];
    CellElapsedTime(1, 4, false, t);
    EXPECT_EQ(std::memcmp(t, "\x00\x00\x00\xC0", 4), 0);
    CellElapsedTime(1 + 30 * 61 + 7, 4, false, t);  // 1 min 1 s 7 frames
    EXPECT_EQ(std::memcmp(t, "\x00\x01\x01\xC7", 4), 0);
    CellElapsedTime(1 + 25 * 3600 + 12, 3, false, t);
    EXPECT_EQ(std::memcmp(t, "\x01\x00\x00\x52", 4), 0);
    CellElapsedTime(25, 4, true, t);  // 24 film frames count as 30
    EXPECT_EQ(std::memcmp(t, "\x00\x00\x01\xC0", 4), 0);
    CellElapsedTime(100, 6, false, t);
    EXPECT_EQ(std::memcmp(t, "\x00\x00\x00\x00", 4), 0);

    uint8_t pack[kPackSize];
    BuildNavigationPack(pack, kPackTicks, true, false);
    // SCR 43,885 ticks: base 146, extension 85.
    const uint8_t header[14] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x04, 0x94, 0xAB, 0x01, 0x89, 0xC3, 0xF8};
    EXPECT_EQ(std::memcmp(pack, header, 14), 0);
    EXPECT_EQ(pack[23], 0x04);
    EXPECT_EQ(pack[24], 0xE0);
    EXPECT_EQ(std::memcmp(pack + 38, "\x00\x00\x01\xBF\x03\xD4\x00", 7), 0);
    EXPECT_EQ(std::memcmp(pack + 1024, "\x00\x00\x01\xBF\x03\xFA\x01", 7), 0);
    EXPECT_EQ(MinimumVobuDuration(1), 37538u);
    EXPECT_EQ(MinimumVobuDuration(9), 0u);
}

struct Join : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir);
    }
    // A VOB of `sectors` sectors with a navigation pack every `every` sectors, numbered from `first`.
    void MakeVob(const fs::path& p, int sectors, int every, uint32_t first) {
        std::ofstream out(p, std::ios::binary);
        for (int s = 0; s < sectors; ++s) {
            uint8_t pack[kPackSize] = {};
            if (s % every == 0) {
                BuildNavigationPack(pack, 0, false, true);
                for (int at : {45, 1035}) {
                    const uint32_t lbn = first + s;
                    pack[at] = lbn >> 24, pack[at + 1] = lbn >> 16, pack[at + 2] = lbn >> 8, pack[at + 3] = lbn;
                }
                pack[1039 + 3] = static_cast<uint8_t>(every - 1);  // vobu_ea
            } else {
                pack[0] = 0x00, pack[1] = 0x00, pack[2] = 0x01, pack[3] = 0xBA, pack[17] = 0xE0;
                pack[100] = static_cast<uint8_t>(s);
            }
            out.write(reinterpret_cast<const char*>(pack), kPackSize);
        }
    }
    std::vector<uint8_t> Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static std::wstring W(const fs::path& p) { return plat::Utf8ToWide(p.string()); }
};

TEST_F(Join, AppendVobRaisesAddressesBySize) {
    MakeVob(dir / "t.vob", 1000, 10, 0);
    MakeVob(dir / "s.vob", 10, 5, 0);
    ASSERT_EQ(AppendVob(W(dir / "t.vob").c_str(), W(dir / "s.vob").c_str()), 1);
    const auto all = Read(dir / "t.vob");
    ASSERT_EQ(all.size(), 1010u * kPackSize);
    EXPECT_EQ(plat::GetBe32(all.data() + 1000 * kPackSize + 45), 1000u);
    EXPECT_EQ(plat::GetBe32(all.data() + 1005 * kPackSize + 1035), 1005u);
    EXPECT_EQ(all[1001 * kPackSize + 100], 1) << "other packs are copied unchanged";
    EXPECT_EQ(plat::GetBe32(all.data() + 990 * kPackSize + 45), 990u) << "the target is untouched";

    EXPECT_EQ(AppendVob(W(dir / "t.vob").c_str(), W(dir / "missing.vob").c_str()), 0);
    EXPECT_EQ(MuxGetError(), MUX_ERR_FILE_OPEN);
}

TEST_F(Join, MusicVobsContinueTheFirstFilesNumbers) {
    MakeVob(dir / "a.vob", 20, 10, 500);
    MakeVob(dir / "b.vob", 30, 10, 0);
    MakeVob(dir / "c.vob", 10, 10, 0);
    WCHAR names[3][MAX_PATH] = {};
    const char* files[3] = {"a.vob", "b.vob", "c.vob"};
    for (int i = 0; i < 3; ++i) std::wcscpy(names[i], W(dir / files[i]).c_str());
    int count = 3;
    ASSERT_EQ(JoinMusicVobs(names, &count), 1) << MuxGetError();
    EXPECT_EQ(count, 1) << "everything fits the first part";
    const auto all = Read(dir / "a.vob");
    ASSERT_EQ(all.size(), 60u * kPackSize);
    for (uint32_t s = 0; s < 60; s += 10) {
        EXPECT_EQ(plat::GetBe32(all.data() + s * kPackSize + 45), 500 + s) << s;
        EXPECT_EQ(plat::GetBe32(all.data() + s * kPackSize + 1035), 500 + s) << s;
    }

    std::wcscpy(names[1], W(dir / "gone.vob").c_str());
    count = 2;
    EXPECT_EQ(JoinMusicVobs(names, &count), 0);
    EXPECT_EQ(MuxGetError(), MUX_ERR_FILE_OPEN);
}

}  // namespace

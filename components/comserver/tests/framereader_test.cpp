// The frame reader: key-frame lookup in the list, the background index, frames served in
// ascending order without seeks, times truncated to milliseconds, a failing index thread, and
// destinations that cannot hold the picture.
#include <chrono>
#include <thread>

#include "components/comserver/framereader.h"
#include "components/comserver/tests/plyx_fixture.h"

using vgm2::Movie;

TEST(PlyxFrameReaderListTest, KeyFrameInList) {
    struct Case {
        std::vector<uint32_t> list;
        uint32_t frame;
        uint32_t key;
    } cases[] = {
        {{0, 250}, 300, 250}, {{0, 250}, 100, 0}, {{0, 250}, 250, 250}, {{0, 250}, 249, 0},
        {{7}, 0, 7},          {{7}, 1000, 7},     {{}, 55, 0},          {{0, 4, 8, 12, 16}, 11, 8},
        {{0, 4, 8, 12, 16}, 12, 12}, {{0, 4, 8, 12, 16}, 99, 16}, {{0, 4, 8, 12, 16}, 3, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlyxFrameReader::KeyFrameInList(c.list.data(), c.list.size(), c.frame), c.key) << c.frame;
}

class PlyxFrameReaderTest : public PlyxFixture {
protected:
    // A 60-frame movie, key frames every 4, 40 ms apart.
    std::string Movie60() {
        Movie m;
        m.frames = 60;
        m.indexed = {0, 8, 40};
        return Save("reader.vgm", vgm2::MakeMovie(m));
    }
    static bool WaitIndexed(PlyxFrameReader& r) {
        for (int i = 0; i < 500 && r.IndexedUpTo() != -1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return r.IndexedUpTo() == -1;
    }
    std::vector<uint8_t> picture_ = std::vector<uint8_t>(32 * 8 * 3 + 16, 0xA5);
};

TEST_F(PlyxFrameReaderTest, ServesFramesForwardAndSeeksBack) {
    std::string path = Movie60();
    PlyxFrameReader reader;
    ASSERT_EQ(reader.Open(path.c_str(), codecFolder_.c_str()), 0);
    EXPECT_EQ(reader.VideoLength(), 20u);
    struct Step {
        double seconds;
        uint32_t frame;
        std::vector<std::string> log;
    } steps[] = {
        {0.0, 0, {"frame 0 0x00"}},
        {0.04, 1, {"frame 1 0x00"}},                       // forward, no seek
        {0.12, 3, {"frame 2 0x02", "frame 3 0x00"}},       // forward within the group
        {0.12, 3, {"frame 0 0x02", "frame 1 0x02", "frame 2 0x02", "frame 3 0x00"}},  // again: seek
        {0.2, 5, {"frame 4 0x02", "frame 5 0x00"}},        // the next group: seek to 4
        {0.08, 2, {"frame 0 0x02", "frame 1 0x02", "frame 2 0x00"}},  // earlier: seek
        {1.9999, 49, {"frame 48 0x02", "frame 49 0x00"}},  // 1,999 ms, not 2,000
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.seconds);
        ClearLog();
        std::fill(picture_.begin(), picture_.end(), 0xA5);
        ASSERT_EQ(reader.ReadFrame(s.seconds, picture_.data(), 32 * 8 * 3), 0);
        EXPECT_EQ(FrameLog(), s.log);
        std::vector<uint8_t> expected = ucftest::RgbPicture(32, 8, s.frame);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), picture_.begin()));
        EXPECT_EQ(picture_[32 * 8 * 3], 0xA5);  // nothing past the picture
    }
    ASSERT_TRUE(WaitIndexed(reader));
    std::vector<uint32_t> keys;
    for (uint32_t k = 0; k < 60; k += 4) keys.push_back(k);
    EXPECT_EQ(reader.KeyFrames(), keys);
    EXPECT_EQ(reader.KeyFrameFor(59), 56u);
    EXPECT_EQ(reader.Close(), 0);
    EXPECT_EQ(reader.ReadFrame(0.0, picture_.data(), picture_.size()), 1);
}

TEST_F(PlyxFrameReaderTest, RefusesWhatItCannotServe) {
    std::string path = Movie60();
    PlyxFrameReader reader;
    EXPECT_EQ(reader.Open(nullptr, codecFolder_.c_str()), 1);
    EXPECT_EQ(reader.Open(path.c_str(), nullptr), 1);
    EXPECT_EQ(reader.Open((dir_ / "missing.vgm").string().c_str(), codecFolder_.c_str()), 1);
    EXPECT_EQ(reader.Open(path.c_str(), dir_.string().c_str()), 1);  // no plug-in there
    ASSERT_EQ(reader.Open(path.c_str(), codecFolder_.c_str()), 0);
    // A destination smaller than the picture: nothing written.
    ASSERT_EQ(reader.ReadFrame(0.5, picture_.data(), 32 * 8 * 3 - 1), 1);
    EXPECT_TRUE(std::all_of(picture_.begin(), picture_.end(), [](uint8_t b) { return b == 0xA5; }));
    EXPECT_EQ(reader.ReadFrame(-1.0, picture_.data(), picture_.size()), 1);
    EXPECT_EQ(reader.ReadFrame(0.5, nullptr, picture_.size()), 1);
    // Past the last frame the lookup answers the last frame.
    ASSERT_EQ(reader.ReadFrame(100.0, picture_.data(), picture_.size()), 0);
    std::vector<uint8_t> last = ucftest::RgbPicture(32, 8, 59);
    EXPECT_TRUE(std::equal(last.begin(), last.end(), picture_.begin()));
}

// An index thread that cannot open its context: the list is complete at once and empty, so
// lookups do not wait and every frame starts from key frame 0.
TEST_F(PlyxFrameReaderTest, FailingIndexThread) {
    std::string path = Movie60();
    setenv("UCFTEST_FAIL_OFF_MAIN", "1", 1);
    PlyxFrameReader reader;
    ASSERT_EQ(reader.Open(path.c_str(), codecFolder_.c_str()), 0);
    ASSERT_TRUE(WaitIndexed(reader));
    EXPECT_TRUE(reader.KeyFrames().empty());
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(reader.KeyFrameFor(30), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
    ClearLog();
    ASSERT_EQ(reader.ReadFrame(0.4, picture_.data(), picture_.size()), 0);
    std::vector<std::string> log = FrameLog();
    ASSERT_EQ(log.size(), 11u);
    EXPECT_EQ(log.front(), "frame 0 0x02");
    EXPECT_EQ(log.back(), "frame 10 0x00");
}

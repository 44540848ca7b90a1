// Outside judges: packed 4:2:2 format 8 equals ffmpeg's yvyu422 of the same planar picture
// (nearest-sample chroma, so swscale repeats each chroma row as the packing does), rows
// flipped for codecs other than 0x00010027; and a plug-in compressed by mscompress is loaded
// from an owner-only "$$$" copy that is deleted after the scan and when the stream goes.
#include <sys/stat.h>

#include <iterator>

#include "components/comserver/tests/plyx_fixture.h"

namespace {

bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

#define REQUIRE_TOOL(tool)                                                                        \
    do {                                                                                          \
        if (!Have(tool)) {                                                                        \
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << tool " is missing"; \
            GTEST_SKIP() << tool " is missing";                                                   \
        }                                                                                         \
    } while (0)

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

using PlyxToolTest = PlyxFixture;

TEST_F(PlyxToolTest, Packed422MatchesFfmpegYvyu422) {
    REQUIRE_TOOL("ffmpeg");
    const uint32_t w = 64, h = 16;
    for (uint32_t codecId : {0x00010027u, 0x00110027u}) {
        SCOPED_TRACE(codecId);
        vgm2::Movie m;
        m.width = w;
        m.height = h;
        m.codecId = codecId;
        PlyxStream* s = OpenStream(m);
        ASSERT_NE(s, nullptr);
        const uint8_t* data = nullptr;
        uint32_t length = 0, time = 0;
        int end = 0;
        // The planar picture as the plug-in writes it, through ffmpeg.
        ASSERT_EQ(PlyxSetOutputFormat(&params_, 2, s), 1);
        ASSERT_EQ(PlyxSeekKeyFrame(&params_, 5, s), 1);
        ASSERT_EQ(PlyxDecodeFrame(&params_, 5, &data, &length, &time, &end, s), 1);
        std::string in = Save("planar.yuv", std::vector<uint8_t>(data, data + length));
        std::string out = (dir_ / "packed.raw").string();
        std::string cmd = "ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s " + std::to_string(w) + "x" +
                          std::to_string(h) + " -i '" + in + "' -sws_flags neighbor -f rawvideo -pix_fmt yvyu422 '" +
                          out + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::vector<uint8_t> theirs = ReadAll(out);
        ASSERT_EQ(theirs.size(), w * h * 2);
        if (codecId != 0x00010027u) {
            std::vector<uint8_t> flipped;
            for (uint32_t row = h; row-- > 0;)
                flipped.insert(flipped.end(), theirs.begin() + row * w * 2, theirs.begin() + (row + 1) * w * 2);
            theirs = flipped;
        }
        // Our packing of the same frame, plain and vector alike.
        for (bool mmx : {false, true}) {
            ASSERT_EQ(PlyxSetOutputFormat(&params_, 24, s), 1);
            ASSERT_EQ(PlyxSeekKeyFrame(&params_, 5, s), 1);
            s->mmx = mmx;
            ASSERT_EQ(PlyxDecodeFrame(&params_, 5, &data, &length, &time, &end, s), 1);
            ASSERT_EQ(length, theirs.size());
            EXPECT_TRUE(std::equal(theirs.begin(), theirs.end(), data)) << "vector " << mmx;
        }
        CloseAll(s);
    }
}

TEST_F(PlyxToolTest, CompressedPlugInLoadsFromDeletedDollarCopy) {
    REQUIRE_TOOL("mscompress");
    // The folder holds only the compressed plug-in, under a plug-in name.
    std::filesystem::remove(codecs_ / "libucftest.so");
    std::filesystem::copy_file(UCF_TEST_CODEC, dir_ / "libucfz.so");
    ASSERT_EQ(std::system(("cd '" + dir_.string() + "' && mscompress libucfz.so >/dev/null 2>&1").c_str()), 0);
    std::filesystem::rename(dir_ / "libucfz.so_", codecs_ / "libucfz.so");
    ASSERT_EQ(ReadAll((codecs_ / "libucfz.so").string())[0], 'S');

    PlyxStream* s = OpenStream(vgm2::Movie());
    ASSERT_NE(s, nullptr);
    // Loaded twice from copies: once by the scan, once for the stream.
    std::vector<std::string> infos;
    for (const auto& l : Log())
        if (l.rfind("info ", 0) == 0) infos.push_back(l.substr(5));
    ASSERT_EQ(infos.size(), 2u);
    for (const auto& path : infos) {
        std::string name = std::filesystem::path(path).filename().string();
        EXPECT_EQ(name.rfind("$$$", 0), 0u) << path;
    }
    EXPECT_FALSE(std::filesystem::exists(infos[0]));  // the scan's copy is gone
    ASSERT_FALSE(s->codec.expandedCopy.empty());
    EXPECT_EQ(s->codec.expandedCopy, infos[1]);
    struct stat st {};
    ASSERT_EQ(::stat(s->codec.expandedCopy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(std::filesystem::path(s->codec.expandedCopy).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // It decodes like the plain plug-in.
    ASSERT_EQ(PlyxSetOutputFormat(&params_, 16, s), 1);
    ASSERT_EQ(PlyxSeekKeyFrame(&params_, 4, s), 1);
    const uint8_t* data = nullptr;
    uint32_t length = 0, time = 0;
    int end = 0;
    ASSERT_EQ(PlyxDecodeFrame(&params_, 4, &data, &length, &time, &end, s), 1);
    std::vector<uint8_t> expected = ucftest::RgbPicture(32, 8, 4);
    ASSERT_EQ(length, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), data));
    std::string copy = s->codec.expandedCopy;
    CloseAll(s);
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(copy).parent_path()));
}

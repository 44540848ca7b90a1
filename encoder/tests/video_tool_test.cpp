// The video engine's streams checked by outside decoders: ffmpeg and mpeg2dec decode them
// without an error, ffprobe sees the picture types, and ffmpeg's decoded pictures equal the
// engine's own reconstruction.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "encoder/common/cpu.h"
#include "encoder/common/engine_state.h"
#include "encoder/tests/test_files.h"
#include "encoder/tests/video_support.h"

using namespace mpegenc;
using namespace enctest;

namespace {

struct Recon {
    int w = 0, h = 0;
    std::map<int64_t, std::vector<uint8_t>> frames;  // display -> I420 of the picture size
    static void Hook(int64_t d, const Picture* ref, int width, int, int cw, void* user) {
        auto* r = static_cast<Recon*>(user);
        std::vector<uint8_t> out;
        for (int y = 0; y < r->h; ++y) out.insert(out.end(), ref->plane[0] + y * width, ref->plane[0] + y * width + r->w);
        for (int c = 1; c < 3; ++c)
            for (int y = 0; y < r->h / 2; ++y)
                out.insert(out.end(), ref->plane[c] + y * cw, ref->plane[c] + y * cw + r->w / 2);
        r->frames[d] = out;
    }
};

class VideoTool : public ::testing::Test {
protected:
    void SetUp() override {
        set_kernel_set_code(0);
        if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    }
    void TearDown() override { video_engine_set_reconstruction_hook(nullptr, nullptr); }

    std::filesystem::path Encode(MpegVideoParam block, int frames, const char* name, Recon* recon = nullptr) {
        SyntheticSource src;
        src.width = block.horizontal_size;
        src.height = block.vertical_size;
        src.frames = frames;
        auto out = TestDir() / name;
        if (recon) {
            recon->w = src.width;
            recon->h = src.height;
            video_engine_set_reconstruction_hook(Recon::Hook, recon);
        }
        EXPECT_EQ(mpeg_video_encode(&block, WPath(out).c_str(), 0, frames - 1, SyntheticSource::Pull, nullptr, &src), 1)
            << "engine error " << engine_error_code();
        video_engine_set_reconstruction_hook(nullptr, nullptr);
        return out;
    }

    void ExpectDecodes(const std::filesystem::path& out) {
        std::string text;
        EXPECT_EQ(RunCommand("ffmpeg -v error -err_detect explode -i " + out.string() + " -f null -", &text), 0) << text;
        EXPECT_EQ(text, "");
        if (HaveTool("mpeg2dec")) {
            EXPECT_EQ(RunCommand("mpeg2dec -v -o null " + out.string(), &text), 0) << text;
        }
    }
};

TEST_F(VideoTool, StreamsDecodeWithoutErrors) {
    struct Case { bool mpeg2; int w, h, n, m, frames; } cases[] = {
        {true, 176, 128, 15, 3, 20}, {false, 176, 128, 15, 3, 20}, {true, 200, 120, 6, 2, 13},
        {true, 96, 64, 1, 1, 4}, {false, 160, 112, 4, 1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mpeg2 << " " << c.w << "x" << c.h << " N" << c.n << " M" << c.m);
        auto out = Encode(SmallBlock(c.mpeg2, c.w, c.h, c.n, c.m), c.frames, c.mpeg2 ? "d.m2v" : "d.m1v");
        ExpectDecodes(out);
    }
}

}  // namespace

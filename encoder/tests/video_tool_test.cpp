// The video engine's streams checked by outside decoders: ffmpeg and mpeg2dec decode them
// without an error, ffprobe sees the picture types, and ffmpeg's decoded pictures equal the
// engine's own reconstruction.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "encoder/common/cpu.h"
#include "encoder/common/engine_state.h"
#include "encoder/tests/engine_support.h"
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
    void TearDown() override { video_engine_set_reconstruction_hook(TestContext(), nullptr, nullptr); }
    BoundEngine engine_;

    std::filesystem::path Encode(MpegVideoParam block, int frames, const char* name, Recon* recon = nullptr,
                                 bool tiles = false) {
        SyntheticSource src;
        src.tiles = tiles;
        src.width = block.horizontal_size;
        src.height = block.vertical_size;
        src.frames = frames;
        auto out = TestDir() / name;
        if (recon) {
            recon->w = src.width;
            recon->h = src.height;
            video_engine_set_reconstruction_hook(TestContext(), Recon::Hook, recon);
        }
        EXPECT_EQ(mpeg_video_encode(TestContext(), &block, WPath(out).c_str(), 0, frames - 1, SyntheticSource::Pull,
                                    nullptr, &src),
                  1)
            << "engine error " << engine_error_code();
        video_engine_set_reconstruction_hook(TestContext(), nullptr, nullptr);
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
    struct Case { bool mpeg2; int w, h, n, m, frames, preset; } cases[] = {
        {true, 176, 128, 15, 3, 20, 0}, {false, 176, 128, 15, 3, 20, 0}, {true, 200, 120, 6, 2, 13, 0},
        {true, 96, 64, 1, 1, 4, 0},     {false, 160, 112, 4, 1, 9, 0},   {true, 176, 128, 15, 3, 20, 2},
        {true, 200, 100, 6, 3, 8, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mpeg2 << " " << c.w << "x" << c.h << " N" << c.n << " M" << c.m
                                        << " preset " << c.preset);
        auto out = Encode(SmallBlock(c.mpeg2, c.w, c.h, c.n, c.m, c.preset), c.frames, c.mpeg2 ? "d.m2v" : "d.m1v");
        ExpectDecodes(out);
    }
}

}  // namespace

namespace {

// Decodes to raw I420 frames in display order.
std::vector<std::vector<uint8_t>> DecodeFrames(const std::filesystem::path& stream, int w, int h,
                                               const char* idct) {
    auto raw = stream;
    raw += ".yuv";
    std::string text;
    const std::string cmd = std::string("ffmpeg -v error -y ") + (idct ? std::string("-idct ") + idct + " " : "") +
                            "-i " + stream.string() + " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " + raw.string();
    EXPECT_EQ(RunCommand(cmd, &text), 0) << text;
    auto bytes = ReadAll(raw);
    const size_t size = static_cast<size_t>(w) * h * 3 / 2;
    std::vector<std::vector<uint8_t>> frames;
    for (size_t o = 0; o + size <= bytes.size(); o += size) frames.emplace_back(bytes.begin() + o, bytes.begin() + o + size);
    return frames;
}

int MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int m = a.size() == b.size() ? 0 : 999;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]));
    return m;
}

}  // namespace

// The portable inverse transform is not the one ffmpeg uses, so pictures whose blocks carry
// AC coefficients may differ by one in a few samples. Flat tiles quantise to DC values only,
// which every inverse transform reconstructs exactly: there the pictures must be equal, for
// every MPEG-1 picture and for MPEG-2 intra pictures (MPEG-2 mismatch control puts a last
// coefficient into the residual of predicted blocks).
TEST_F(VideoTool, ReconstructionEqualsDecoderOutput) {
    struct Case { bool mpeg2; int n, m, frames; bool tiles; int maxDiff; int preset; } cases[] = {
        {true, 1, 1, 3, true, 0, 0},   {false, 1, 1, 3, true, 0, 0}, {false, 6, 2, 7, true, 0, 0},
        {false, 6, 1, 6, true, 0, 0},  {true, 6, 3, 7, true, -1, 0},  // I exact, P close
        {true, 1, 1, 3, false, 1, 0},  {false, 1, 1, 3, false, 1, 0}, {true, 1, 1, 3, true, 0, 2},
        {true, 1, 1, 3, false, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mpeg2 " << c.mpeg2 << " N" << c.n << " M" << c.m << " tiles " << c.tiles);
        const int w = 176, h = 128;
        Recon recon;
        auto out = Encode(SmallBlock(c.mpeg2, w, h, c.n, c.m, c.preset), c.frames, "r.mpv", &recon, c.tiles);
        auto decoded = DecodeFrames(out, w, h, nullptr);
        ASSERT_EQ(decoded.size(), static_cast<size_t>(c.frames));
        // Every anchor picture is reconstructed; B pictures are not.
        EXPECT_EQ(recon.frames.size(), static_cast<size_t>(c.m == 1 ? c.frames : (c.frames + c.m - 1) / c.m));
        for (auto& [d, pic] : recon.frames) {
            SCOPED_TRACE(d);
            const bool intra = d % c.n == 0;
            int differing = 0;
            for (size_t i = 0; i < pic.size(); ++i) differing += pic[i] != decoded[d][i];
            if (c.maxDiff == 0 || (c.maxDiff < 0 && intra)) {
                EXPECT_EQ(differing, 0);
            } else {
                EXPECT_LE(MaxDiff(pic, decoded[d]), c.maxDiff < 0 ? 2 : c.maxDiff);
                EXPECT_LT(differing, static_cast<int>(pic.size() / 20));
            }
        }
    }
}

// The SSE2 kernel set codes streams the decoders read, and its reconstruction (the same
// exact inverse transform and prediction) follows the decoder's pictures as the portable
// set's does.
TEST_F(VideoTool, VectorKernelSetStreams) {
    set_kernel_set_code(5);
    const int w = 176, h = 128, frames = 7;
    Recon recon;
    auto out = Encode(SmallBlock(true, w, h, 6, 3), frames, "v5.m2v", &recon, true);
    set_kernel_set_code(0);
    ExpectDecodes(out);
    auto decoded = DecodeFrames(out, w, h, nullptr);
    ASSERT_EQ(decoded.size(), static_cast<size_t>(frames));
    ASSERT_EQ(recon.frames.size(), 3u);
    for (auto& [d, pic] : recon.frames) {
        SCOPED_TRACE(d);
        int differing = 0;
        for (size_t i = 0; i < pic.size(); ++i) differing += pic[i] != decoded[d][i];
        if (d == 0) {
            EXPECT_EQ(differing, 0);
        } else {
            EXPECT_LE(MaxDiff(pic, decoded[d]), 2);
            EXPECT_LT(differing, static_cast<int>(pic.size() / 20));
        }
    }
}

// Drift of the engine's reconstruction from ffmpeg's decode over one GOP of moving pictures
// (I P P P P, each P predicted from the one before): the two inverse transforms differ by
// one now and then, and each P picture inherits the differences of its reference. The
// figures go to the test's output; the bounds hold them to a level or two in a few samples,
// not growing without bound along the GOP.
TEST_F(VideoTool, ReconstructionDriftOverAGop) {
    for (int preset : {8, 2}) {
        SCOPED_TRACE(preset);
        const int w = 352, h = 240, frames = 13;  // the first GOP: N - (M - 1) pictures
        Recon recon;
        auto out = Encode(SmallBlock(true, w, h, 15, 3, preset), frames, "drift.m2v", &recon);
        auto decoded = DecodeFrames(out, w, h, nullptr);
        ASSERT_EQ(decoded.size(), static_cast<size_t>(frames));
        ASSERT_EQ(recon.frames.size(), 5u);
        for (auto& [d, pic] : recon.frames) {
            long sum = 0;
            int differing = 0;
            for (size_t i = 0; i < pic.size(); ++i) {
                const int diff = std::abs(pic[i] - decoded[d][i]);
                sum += diff;
                differing += diff != 0;
            }
            const int worst = MaxDiff(pic, decoded[d]);
            std::printf("preset %d picture %lld: largest difference %d, %d of %zu samples differ, mean %.4f\n", preset,
                        static_cast<long long>(d), worst, differing, pic.size(), static_cast<double>(sum) / pic.size());
            EXPECT_LE(worst, 3) << d;
            EXPECT_LT(differing, static_cast<int>(pic.size() / 50)) << d;
        }
    }
}

TEST_F(VideoTool, FfprobeSeesTheGopLayout) {
    auto out = Encode(SmallBlock(true, 128, 96, 15, 3), 20, "gop.m2v");
    std::string text;
    ASSERT_EQ(RunCommand("ffprobe -v error -show_entries frame=pict_type -of csv=p=0 " + out.string(), &text), 0);
    std::string types;
    for (char ch : text)
        if (ch == 'I' || ch == 'P' || ch == 'B') types += ch;
    // Display order: the first GOP is I B B P ... (13 pictures), the second starts with
    // its two leading B pictures before the I picture of display 15; the last anchor takes
    // the last display index, so display 18 and 19 are both P pictures.
    EXPECT_EQ(types, "IBBPBBPBBPBBPBBIBBPP");
}

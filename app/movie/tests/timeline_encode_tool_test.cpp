// A movie timeline fading out to white, with the pixel-filter effect over it, encoded to DVD
// video by the encoder straight from the timeline, and short clips fading in and out within
// themselves; ffprobe and ffmpeg judge the streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/movie/tests/tool_test_support.h"
#include "app/movie/timeline/basetimeline.h"
#include "pixel/filterinfo.h"
#include "pixel/pixelfilter.h"
#include "components/comserver/vlmediadet.h"
#include "encoder/api/mpegencoder.h"
#include "platform/com/com.h"
#include "platform/kernel/module.h"
#include "platform/kernel/path.h"

namespace fs = std::filesystem;

namespace {

// The constructor of the global g_apartment runs during static initialisation, so COM is
// initialised and the media detector class is registered before a test body starts.
struct ComApartment {
    ComApartment() {
        CoInitialize(nullptr);
        plat::RegisterComClass(CLSID_VlMediaDet, CreateVlMediaDet);
    }
} g_apartment;

using movietool::NeedTools;
using movietool::Output;

// A stage that records the frame numbers it was run on and leaves the picture unchanged.
class RecordingStage : public CPixelFilter {
public:
    RecordingStage() : CPixelFilter(kStageAdjustColor) {}
    int Process(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                uint32_t frameNumber) override {
        // Pictures are four bytes per pixel. The size_t cast makes the product 64 bits wide on
        // 64-bit builds, and the copy stays outside the lock because it touches only the caller's
        // buffers.
        std::memcpy(destination, source, size_t(width) * height * 4);
        // The lock keeps frames and runs consistent if Process is entered from several threads.
        // The test reads both without it, after Encode has returned.
        std::lock_guard<std::mutex> lock(m);
        frames.insert(frameNumber);
        ++runs;
        return 0;
    }
    std::mutex m;
    // A set, so a frame number processed twice counts once here but twice in runs.
    std::set<uint32_t> frames;
    int runs = 0;
};

TEST(TimelineEncode, FadeToWhiteEncodedWithTheEffectOnEveryFrame) {
    if (!NeedTools({"ffmpeg", "ffprobe"})) GTEST_SKIP() << "ffmpeg or ffprobe missing";
    // The effect filter is in a module of its own, so its DllRegisterServer has to run before the
    // timeline is built and encoded.
    HMODULE server = LoadLibraryA(EFFECTFILTER_PATH);
    ASSERT_NE(server, nullptr);
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(server, "DllRegisterServer"));
    ASSERT_EQ(reg(), S_OK);

    const std::string root = std::getenv("DVDSUITE_TEST_ROOT");
    const std::string clip = root + "/movie_src.mkv";
    // Four seconds at 30000/1001 is 119.88 frame times, which gives 120 pictures, the last one
    // starting at about 3.97 s. FFV1 is lossless, so the source adds no coding error.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=720x480:rate=30000/1001:duration=4 "
                           "-c:v ffv1 '" + clip + "' </dev/null").c_str()),
              0);
    const std::wstring source = plat::ToWindowsPath(clip);

    DIGITALFILTERINFO info{};
    info.kind = kFilterColor;
    info.enabled = 1;
    RecordingStage stage;
    CFilterManager chain;
    MovieEffectData data;
    data.filters = {{&info, &stage}};
    data.chain = &chain;
    // Times are in units of 100 ns: 40000000 is 4 s, and 333667 is one frame at 30000/1001,
    // rounded from 333666.67.
    data.duration = 40000000;
    data.frameDuration = 333667;
    // The callback ignores its argument and returns a pointer to the local data, so data, info,
    // stage and chain must stay alive until the source is cleared after encoding.
    CBaseTimeline::SetEffectDataSource([&](void*) { return &data; });

    CBaseTimeline tl;
    tl.m_nObjectKind = 1;
    tl.m_nBitsPerPixel = 32;
    ASSERT_TRUE(tl.ProbeMediaFile(source.c_str()));
    ASSERT_TRUE(tl.AddVideoGroup());
    auto* track = new TrackDesc;
    track->kind = 1;
    auto* s = new SourceDesc;
    s->filePath = source;
    s->inPoint = 0;
    s->outPoint = 40000000;
    s->fadeOut = 1;
    s->transitionType = 1;
    track->sources.push_back(s);
    // BuildTracks takes no arguments, so the track and its source must be filled in and listed in
    // m_tracks before it is called.
    tl.m_tracks.push_back(track);
    ASSERT_TRUE(tl.BuildTracks());
    ASSERT_EQ(tl.m_pVideoGroup->SetOutputFPS(tl.m_dFrameRate), S_OK);
    ASSERT_EQ(tl.m_pVideoGroup->SetPreviewMode(TRUE), S_OK);

    const std::string out = root + "/fade.m2v";
    CMpegVideoEncoder enc(VIDEO_FORMAT_720x480);
    enc.SetRateMode(RATE_MODE_CBR);
    enc.SetBitRate(8000000);
    // The encoder takes the timeline itself; RenderGraph is never called in this test.
    ASSERT_EQ(enc.Encode(tl.m_pTimeline, plat::ToWindowsPath(out).c_str(), nullptr, nullptr), ENCODE_ERR_NONE);
    CBaseTimeline::SetEffectDataSource(nullptr);

    // With -count_frames ffprobe decodes the stream and counts the pictures it really gets.
    const std::string count = Output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                  "stream=nb_read_frames,codec_name -of default=nw=1 '" + out + "'");
    EXPECT_NE(count.find("codec_name=mpeg2video"), std::string::npos) << count;
    EXPECT_NE(count.find("nb_read_frames=120"), std::string::npos) << count;
    // The last picture decodes white; the first is the test pattern.
    const std::string last = Output("ffmpeg -v error -sseof -0.1 -i '" + out +
                                 "' -update 1 -vf format=gray,scale=1:1:flags=area -f rawvideo - | od -An -tu1");
    ASSERT_FALSE(last.empty());
    // atoi reads only the first number printed. A tail of 0.1 s can span about three pictures, so
    // the bound leaves room for one that is not yet fully white.
    EXPECT_GE(std::atoi(last.c_str()), 235) << last;
    const std::string first = Output("ffmpeg -v error -i '" + out +
                                  "' -frames:v 1 -vf format=gray,scale=1:1:flags=area -f rawvideo - | od -An -tu1");
    // Only fadeOut is set, so the opening picture must not be white.
    EXPECT_LT(std::atoi(first.c_str()), 200) << first;
    // 40000000 / 333667 is 119.88, and the expected length is that value truncated, one less than
    // the 120 pictures encoded.
    EXPECT_EQ(chain.length, 119u);
    EXPECT_GE(stage.runs, 120);
    EXPECT_GE(stage.frames.size(), 100u);
}

// The mean grey level (0..255) of every picture of a stream as ffmpeg decodes it, in order.
std::vector<int> PictureLevels(const std::string& stream) {
    // Scaling to 1:1 by area averages each picture into one byte. Without -v, od would replace
    // repeated lines with an asterisk, and the reading loop below would stop there and lose the
    // remaining levels.
    const std::string out = Output("ffmpeg -v error -i '" + stream +
                                   "' -vf format=gray,scale=1:1:flags=area -f rawvideo - | od -An -tu1 -v");
    std::vector<int> levels;
    std::istringstream in(out);
    for (int v; in >> v;) levels.push_back(v);
    return levels;
}

TEST(TimelineEncode, ShortClipsWithBothFadesBuildAndEncode) {
    if (!NeedTools({"ffmpeg", "ffprobe"})) GTEST_SKIP() << "ffmpeg or ffprobe missing";
    const std::string root = std::getenv("DVDSUITE_TEST_ROOT");
    const std::string clip = root + "/short_src.mkv";
    // Six seconds of source cover the longer of the two clips, so neither out point passes the
    // end.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=720x480:rate=30000/1001:duration=6 "
                           "-c:v ffv1 '" + clip + "' </dev/null").c_str()),
              0);
    const std::wstring source = plat::ToWindowsPath(clip);
    // Clips of 2 s and 5 s with a fade in from white and a fade out to white: each fade takes
    // half the clip, so the first and last pictures are white and the middle one the pattern.
    for (int seconds : {2, 5}) {
        SCOPED_TRACE(testing::Message() << seconds << " s");
        CBaseTimeline tl;
        tl.m_nObjectKind = 1;
        tl.m_nBitsPerPixel = 32;
        ASSERT_TRUE(tl.ProbeMediaFile(source.c_str()));
        ASSERT_TRUE(tl.AddVideoGroup());
        auto* track = new TrackDesc;
        track->kind = 1;
        auto* s = new SourceDesc;
        s->filePath = source;
        s->inPoint = 0;
        s->outPoint = seconds * 10000000LL;
        s->fadeIn = s->fadeOut = 1;
        s->transitionType = 1;
        track->sources.push_back(s);
        tl.m_tracks.push_back(track);
        ASSERT_TRUE(tl.BuildTracks()) << std::hex << tl.m_hr;
        ASSERT_EQ(tl.m_pVideoGroup->SetOutputFPS(tl.m_dFrameRate), S_OK);
        ASSERT_EQ(tl.m_pVideoGroup->SetPreviewMode(TRUE), S_OK);
        const std::string out = root + "/short_" + std::to_string(seconds) + ".m2v";
        CMpegVideoEncoder enc(VIDEO_FORMAT_720x480);
        enc.SetRateMode(RATE_MODE_CBR);
        enc.SetBitRate(8000000);
        ASSERT_EQ(enc.Encode(tl.m_pTimeline, plat::ToWindowsPath(out).c_str(), nullptr, nullptr), ENCODE_ERR_NONE);
        const std::string count = Output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                         "stream=nb_read_frames,codec_name -of default=nw=1 '" + out + "'");
        EXPECT_NE(count.find("codec_name=mpeg2video"), std::string::npos) << count;
        // 2 s is 59.94 frame times and 5 s is 149.85; the partial last frame counts as a whole
        // one, giving 60 and 150.
        EXPECT_NE(count.find("nb_read_frames=" + std::to_string(seconds * 30)), std::string::npos) << count;
        const std::vector<int> levels = PictureLevels(out);
        // This must be an ASSERT: front, back and the indexing below need a filled vector, and
        // failed decoding yields an empty one.
        ASSERT_EQ(levels.size(), size_t(seconds * 30));
        EXPECT_GE(levels.front(), 250) << "first picture";
        EXPECT_GE(levels.back(), 250) << "last picture";
        // The pattern alone in the middle; the fades brighten it steadily towards both ends.
        const size_t middle = levels.size() / 2;
        EXPECT_LT(levels[middle], 150) << "middle picture";
        // For 60 pictures the middle is 30 and the quarter points are 15 and 45. A fade much
        // shorter than half the clip would leave those at the pattern's own level and miss the
        // margin of 20.
        EXPECT_GT(levels[middle / 2], levels[middle] + 20) << "fading in";
        EXPECT_GT(levels[middle + middle / 2], levels[middle] + 20) << "fading out";
    }
}

}  // namespace

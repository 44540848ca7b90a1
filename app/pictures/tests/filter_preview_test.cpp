// The filtered preview: how many frames the runner asks for, its four ways of priming the
// chain against the same chain run by hand over the same frames, and the tool's BMP image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/pictures/filter_preview_runner.h"
#include "app/pictures/image_filter_tool.h"
#include "app/pictures/tests/fake_filter_movie.h"
#include "platform/base/byteorder.h"

using filtertest::DrawFrame;
using filtertest::FakeMovie;
using filtertest::Stages;

namespace {

// Checks the preview runner and the image tool mostly by comparing pixels with a chain run by
// hand. Both sides draw their input from the same frame numbers and use the same strong stage
// settings, so a difference points to how the runner primed or ran the chain. The runner's calls
// go in a fixed order: Attach, FramesNeeded, LoadFrames, Prime, ProcessCurrent, and EnableAll to
// switch the stages back on. The tool tests go through a fake movie instead, and read the result
// out of a bottom-up BMP image.
constexpr int kW = 32, kH = 24;
// Four bytes a pixel with no row padding: 32 * 24 * 4 = 3072.
constexpr size_t kBytes = size_t(kW) * kH * 4;

// Strong settings, so that a stage run in the wrong place shows.
void Configure(Stages& s) {
    s.contrast.SetContrast(220);
    s.sharpness.strength = 230;
    s.sharpness.neighbourhood = 1;
    s.edge.strength = 200;
    // The depth is how many earlier frames the noise cut draws on, so it decides how many frames a
    // preview needs.
    s.noise.depth = 3;
    s.noise.strength = 255;
    s.noise.colorThreshold = 255;
    s.vghost.SetStartLine(2);
    s.vghost.SetEndLine(20);
    s.vghost.SetLines(2, 20);
    s.vghost.strength = 255;
    s.vghost.rederive = 1;
}

// Stage pointers of `s` for a list of kinds.
std::vector<CPixelFilter*> Pick(Stages& s, std::initializer_list<int> kinds) {
    // The pointers lead into `s`, which must outlive the chain they are added to; the order of the
    // kinds becomes the order of the stages.
    std::vector<CPixelFilter*> out;
    for (int k : kinds) out.push_back(s.ForKind(k));
    return out;
}

std::vector<uint8_t> Frame(int k) {
    std::vector<uint8_t> f(kBytes);
    DrawFrame(k, kW, kH, f.data());
    return f;
}

// Movie frames first..last through a fresh chain of every stage, one after the other; the
// last one's result as RGB.
std::vector<uint8_t> ByHand(std::initializer_list<int> kinds, int first, int last) {
    // Fresh stages start without history, so nothing from an earlier run reaches the expected
    // picture.
    Stages s;
    Configure(s);
    CFilterManager chain;
    for (CPixelFilter* p : Pick(s, kinds)) chain.AddStage(p);
    std::vector<uint8_t> out(kBytes);
    for (int k = first; k <= last; ++k) {
        // Drawn anew in each pass, because the conversion below changes the buffer in place.
        std::vector<uint8_t> in = Frame(k);
        chain.ToYCbCr(in.data(), kW * kH);
        // Each pass overwrites `out`, so the last frame's picture remains. The earlier passes
        // still matter, because they fill the noise cut's history.
        EXPECT_EQ(chain.Run(in.data(), out.data(), kW, kH, uint32_t(k)), 0);
    }
    // The stages work in YCbCr, so the way back to RGB is taken once, after the last frame.
    chain.ToRGB(out.data(), kW * kH);
    return out;
}

// Builds the stages and the chain but leaves the runner unattached, as the selection differs from
// test to test and the failure test needs a runner without a chain. The stages are declared first
// so that they outlive the chain and the runner.
struct RunnerFixture {
    Stages s;
    CFilterManager chain;
    CFilterPreviewRunner runner;
    // A member rather than a local of Load, so the frame buffers stay alive after Load returns.
    std::vector<std::vector<uint8_t>> frames;
    explicit RunnerFixture(std::initializer_list<int> kinds) {
        Configure(s);
        for (CPixelFilter* p : Pick(s, kinds)) chain.AddStage(p);
    }
    // Grabs `count` frames ending at movie frame r and loads them.
    int Load(int r, int count) {
        frames.clear();
        std::vector<uint8_t*> ptrs;
        // Oldest first, current frame last: r = 10 with count 4 gives frames 7, 8, 9 and 10.
        for (int j = 0; j < count; ++j) frames.push_back(Frame(r - count + 1 + j));
        for (auto& f : frames) ptrs.push_back(f.data());
        return runner.LoadFrames(ptrs.data(), count);
    }
};

// Without a noise cut one frame is enough. With one, the count is its depth plus the current
// frame, or six frames when the noise cut itself is selected, whatever its depth. Neither can
// exceed the r + 1 frames that exist: depth 3 at frame 40 gives 4, at frame 1 gives 2.
TEST(FilterPreviewRunner, FramesNeeded) {
    struct Case {
        const char* name;
        std::initializer_list<int> kinds;
        int selectedKind;  // -1: none
        int depth;
        int r;
        int frames;
    } cases[] = {
        {"no noise cut", {kFilterContrast, kFilterSharpness}, kFilterSharpness, 3, 0, 1},
        {"no noise cut, late frame", {kFilterContrast, kFilterSharpness}, kFilterSharpness, 3, 500, 1},
        {"selected noise cut at frame 2", {kFilterContrast, kFilterNoiseCut}, kFilterNoiseCut, 3, 2, 3},
        {"selected noise cut at frame 100", {kFilterContrast, kFilterNoiseCut}, kFilterNoiseCut, 3, 100, 6},
        {"selected noise cut at frame 0", {kFilterNoiseCut}, kFilterNoiseCut, 5, 0, 1},
        {"depth 3 after the selection at frame 1", {kFilterSharpness, kFilterNoiseCut}, kFilterSharpness, 3, 1, 2},
        {"depth 3 before the selection at frame 40", {kFilterNoiseCut, kFilterSharpness}, kFilterSharpness, 3, 40, 4},
        {"depth 0", {kFilterNoiseCut, kFilterSharpness}, kFilterSharpness, 0, 40, 1},
        {"no selection, depth 5", {kFilterNoiseCut}, -1, 5, 9, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunnerFixture f(c.kinds);
        // Replaces the depth of 3 from Configure, and has to be set before FramesNeeded is asked.
        f.s.noise.depth = uint8_t(c.depth);
        ASSERT_EQ(f.runner.Attach(c.selectedKind < 0 ? nullptr : f.s.ForKind(c.selectedKind), &f.chain, kW, kH), 0);
        EXPECT_EQ(f.runner.FramesNeeded(c.r), c.frames);
    }
    CFilterPreviewRunner bare;
    EXPECT_EQ(bare.FramesNeeded(3), 0) << "nothing attached";
    EXPECT_EQ(bare.Locate(), kPreviewNotAttached);
    Stages s;
    CFilterManager chain;
    // Refused arguments do not spoil the runner: the same object attaches properly a few lines
    // below.
    EXPECT_EQ(bare.Attach(&s.edge, nullptr, kW, kH), kPreviewMissingArgument);
    EXPECT_EQ(bare.Attach(&s.edge, &chain, 0, kH), kPreviewMissingArgument);
    EXPECT_EQ(bare.Attach(&s.edge, &chain, kW, 0), kPreviewMissingArgument);
    // A selected stage outside the chain sits past its end.
    chain.AddStage(&s.sharpness);
    ASSERT_EQ(bare.Attach(&s.edge, &chain, kW, kH), 0);
    // The chain holds one stage, so index 1 equals the stage count. A missing selection is thus
    // marked differently from a missing noise cut, which gives -1.
    EXPECT_EQ(bare.SelectedIndex(), 1);
    EXPECT_EQ(bare.NoiseIndex(), -1);
}

// Each way of priming, then the current frame, equals the chain run by hand over the same
// movie frames with every stage on.
TEST(FilterPreviewRunner, PrimeAndProcessEqualTheChainRunByHand) {
    struct Case {
        const char* name;
        std::initializer_list<int> kinds;
        int selectedKind;
        int r;
        int primeCase;  // which branch: 1 no noise, 3 before, 4 selected, 5 after
    } cases[] = {
        {"no noise cut", {kFilterContrast, kFilterSharpness, kFilterEdge}, kFilterSharpness, 7, 1},
        {"no noise cut, nothing selected", {kFilterContrast, kFilterSharpness, kFilterEdge}, -1, 7, 1},
        {"noise cut before the selection", {kFilterContrast, kFilterNoiseCut, kFilterSharpness}, kFilterSharpness, 9, 3},
        {"noise cut, nothing selected", {kFilterContrast, kFilterNoiseCut, kFilterEdge}, -1, 9, 3},
        {"noise cut selected", {kFilterContrast, kFilterNoiseCut, kFilterSharpness}, kFilterNoiseCut, 4, 4},
        {"noise cut selected at frame 20", {kFilterContrast, kFilterNoiseCut, kFilterSharpness}, kFilterNoiseCut, 20, 4},
        {"noise cut after the selection", {kFilterContrast, kFilterSharpness, kFilterNoiseCut}, kFilterSharpness, 6, 5},
        {"noise cut after the selection, first frames", {kFilterSharpness, kFilterNoiseCut, kFilterEdge},
         kFilterSharpness, 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunnerFixture f(c.kinds);
        CPixelFilter* selected = c.selectedKind < 0 ? nullptr : f.s.ForKind(c.selectedKind);
        ASSERT_EQ(f.runner.Attach(selected, &f.chain, kW, kH), 0);
        // The runner's own count sets both the frames loaded and the range run by hand. With the
        // noise cut selected at frame 20 that is six frames, 15 to 20; at frame 4 it is five, 0 to
        // 4.
        const int n = f.runner.FramesNeeded(c.r);
        ASSERT_EQ(f.Load(c.r, n), 0);
        const int s = f.runner.SelectedIndex(), z = f.runner.NoiseIndex();
        // Checks that the case really reaches the branch it is meant for. With contrast, noise cut
        // and sharpness, and sharpness selected, z is 1 and s is 2, which is branch 3. With
        // nothing selected s lies past the noise cut, so that is branch 3 too.
        const int branch = z < 0 ? 1 : z < s ? 3 : z == s ? 4 : 5;
        EXPECT_EQ(branch, c.primeCase);
        ASSERT_EQ(f.runner.Prime(), 0);
        std::vector<uint8_t> out(kBytes);
        // On success the call returns the buffer it was given; null means failure.
        ASSERT_EQ(f.runner.ProcessCurrent(out.data()), out.data());
        const std::vector<uint8_t> expected = ByHand(c.kinds, c.r - n + 1, c.r);
        EXPECT_EQ(out, expected);
        // Rendering again (as every strip move does) gives the same picture.
        std::vector<uint8_t> again(kBytes);
        // No Prime comes in between, so the first call must leave the stages' history fit for
        // rendering the same frame again.
        ASSERT_TRUE(f.runner.ProcessCurrent(again.data()));
        EXPECT_EQ(again, expected);
        // Stages stay switched as the run left them until EnableAll.
        EXPECT_EQ(f.runner.EnableAll(), 0);
        EXPECT_EQ(f.chain.CountEnabled(), f.chain.stageCount);
        // CountEnabled does not tell whether this flag was cleared, so it is checked by itself.
        EXPECT_EQ(f.s.noise.recordOnly, 0);
    }
}

// The selected stage measures its input, so what it measured shows which picture reached it. It
// must be the current frame after the contrast stage, not the raw frame and not one of the earlier
// frames loaded for the noise cut behind it.
TEST(FilterPreviewRunner, VerticalGhostCutBeforeNoiseCutMeasuresTheCurrentFrameAfterEarlierStages) {
    RunnerFixture f({kFilterContrast, kFilterVerticalGhostCut, kFilterNoiseCut});
    ASSERT_EQ(f.runner.Attach(&f.s.vghost, &f.chain, kW, kH), 0);
    const int r = 5, n = f.runner.FramesNeeded(r);
    // The noise cut's depth of 3 plus the current frame: movie frames 2 to 5.
    ASSERT_EQ(n, 4);
    ASSERT_EQ(f.Load(r, n), 0);
    ASSERT_EQ(f.runner.Prime(), 0);
    std::vector<uint8_t> out(kBytes);
    ASSERT_TRUE(f.runner.ProcessCurrent(out.data()));
    EXPECT_EQ(f.s.vghost.measureOnly, 0);

    // What a fresh stage measures on the current frame after the contrast stage, and on the
    // raw current frame.
    auto measure = [&](bool afterContrast) {
        // Fresh stages, so that the reference owes nothing to what the runner's stages have
        // already measured.
        Stages h;
        Configure(h);
        std::vector<uint8_t> in = Frame(r), mid(kBytes);
        // The fixture's chain serves here for its colour conversion alone; its stages do not run.
        f.chain.ToYCbCr(in.data(), kW * kH);
        if (afterContrast) h.contrast.Process(in.data(), mid.data(), kW, kH, r);
        else mid = in;
        h.vghost.measureOnly = 1;
        // In measure-only mode the stage gets no output buffer, as the gains are all that is
        // wanted.
        h.vghost.Process(mid.data(), nullptr, kW, kH, r);
        // The gains belong to `h`, which is gone when the lambda returns, so they are copied out.
        return std::vector<uint16_t>(h.vghost.MeasuredGains(), h.vghost.MeasuredGains() + h.vghost.gainCount);
    };
    const std::vector<uint16_t> got(f.s.vghost.MeasuredGains(), f.s.vghost.MeasuredGains() + f.s.vghost.gainCount);
    EXPECT_EQ(got, measure(true));
    // Shows that the equality above means something: were the gains the same with and without
    // contrast, it could not tell the two inputs apart.
    EXPECT_NE(got, measure(false));
}

TEST(FilterPreviewRunner, FailuresAreReported) {
    RunnerFixture f({kFilterNoiseCut, kFilterSharpness});
    std::vector<uint8_t> out(kBytes);
    // The runner is not attached yet either, so this also fixes the order of the checks: a null
    // argument is reported first.
    EXPECT_EQ(f.runner.LoadFrames(nullptr, 1), kPreviewMissingArgument);
    std::vector<uint8_t> one = Frame(0);
    uint8_t* ptr = one.data();
    EXPECT_EQ(f.runner.LoadFrames(&ptr, 1), kPreviewNotAttached);
    EXPECT_EQ(f.runner.ProcessCurrent(out.data()), nullptr);
    ASSERT_EQ(f.runner.Attach(&f.s.sharpness, &f.chain, kW, kH), 0);
    EXPECT_EQ(f.runner.Prime(), kPreviewBadIndices) << "nothing loaded";
    // Fewer frames than the noise cut's history needs.
    EXPECT_EQ(f.runner.FramesNeeded(10), 4);
    // Loading too few frames succeeds; the shortage comes to light when Prime looks for the
    // history.
    ASSERT_EQ(f.Load(10, 2), 0);
    EXPECT_EQ(f.runner.Prime(), kPreviewBadIndices);
    EXPECT_EQ(f.runner.ProcessCurrent(nullptr), nullptr);
    // The store cannot be made.
    f.runner.FreeFrames();
    pixel::SetPixelAllocFailure(1);
    // The store was freed above, so this load has to allocate again, and that first allocation is
    // the one made to fail.
    EXPECT_EQ(f.Load(10, 4), kPreviewNoMemory);
    // The failure setting is not part of the fixture and would carry over into later tests, so it
    // is switched off here.
    pixel::SetPixelAllocFailure(0);
    // A failed load leaves no frames counted as loaded.
    EXPECT_EQ(f.runner.LoadedCount(), 0);
}

// ---- the tool ------------------------------------------------------------------------------

// The preview image's pixels as a top-first RGB frame.
std::vector<uint8_t> Upright(const uint8_t* image, int width, int height) {
    // The image holds its bottom row first. For 32 by 24 a row is 128 bytes, so the top row starts
    // 23 * 128 = 2944 bytes after the header. Four-byte pixels need no row padding.
    const size_t stride = size_t(width) * 4;
    std::vector<uint8_t> out(stride * height);
    for (int y = 0; y < height; ++y)
        std::memcpy(out.data() + stride * y, image + kBmpHeaderBytes + stride * (height - 1 - y), stride);
    return out;
}

TEST(ImageFilterTool, HeaderOfA720By480Preview) {
    FakeMovie movie(720, 480);
    movie.Add(FakeMovie::Record(kFilterContrast, 1));
    CImageFilterTool tool;
    // Attach returns the bytes of one frame, 1382400 here; the image is 54 bytes larger for its
    // header.
    ASSERT_EQ(tool.Attach(&movie, &movie.chain), 720u * 480 * 4);
    const uint8_t* image = tool.SelectFilter(kFilterContrast);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(tool.GetImageSize(), 54u + 720 * 480 * 4);
    struct Field {
        size_t offset;
        int width;
        uint32_t value;
    } fields[] = {
        {0, 2, 0x4D42}, {2, 4, 54 + 720 * 480 * 4}, {6, 2, 0}, {8, 2, 0}, {10, 4, 54}, {14, 4, 40}, {18, 4, 720},
        {22, 4, 480},   {26, 2, 1},  {28, 2, 32},   {30, 4, 0}, {34, 4, 720 * 480 * 4}, {38, 4, 0}, {42, 4, 0},
        {46, 4, 0},     {50, 4, 0},
    };
    for (const Field& f : fields) {
        // Read as little-endian bytes at the given offset, because the four-byte fields from
        // offset 2 on are not aligned to four.
        const uint32_t got = f.width == 4 ? plat::GetLe32(image + f.offset) : plat::GetLe16(image + f.offset);
        EXPECT_EQ(got, f.value) << "offset " << f.offset;
    }
}

TEST(ImageFilterTool, PreviewHoldsTheFilteredFrameUpright) {
    FakeMovie movie(kW, kH);
    // Gives the movie's stages the same settings that ByHand gives its own, including those that
    // are not copied from a record below.
    Configure(movie.stages);
    movie.Add(FakeMovie::Record(kFilterContrast, 1));
    movie.Add(FakeMovie::Record(kFilterNoiseCut, 1));
    movie.Add(FakeMovie::Record(kFilterSharpness, 1));
    // The records carry the strong settings too.
    for (CDigitalFilter* e : *movie.GetFilterList()) {
        if (e->info->kind == kFilterContrast) e->info->contrast = 220;
        if (e->info->kind == kFilterNoiseCut) e->info->noiseStrength = 255, e->info->noiseRange = 3,
                                                  e->info->noiseThreshold = 255;
        if (e->info->kind == kFilterSharpness) e->info->sharpnessStrength = 230;
        // Carries the edited record over to its stage, so that record and stage agree before the
        // tool starts.
        ApplyFilterInfoToStage(*e->info, e->stage);
    }
    // Twelve frame durations in, so the current frame is 12. The noise cut before the selection
    // asks for three earlier frames, hence the count of 4 and the range 9 to 12 below.
    movie.position = movie.frameDuration * 12;
    CImageFilterTool tool;
    tool.Attach(&movie, &movie.chain);
    const uint8_t* image = tool.SelectFilter(kFilterSharpness);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(tool.GetFrameIndex(), 12);
    EXPECT_EQ(tool.GetFrameCount(), 4);
    const std::vector<uint8_t> expected = ByHand({kFilterContrast, kFilterNoiseCut, kFilterSharpness}, 9, 12);
    EXPECT_EQ(Upright(image, kW, kH), expected);
    // After a change of the selected stage the preview follows it.
    movie.stages.sharpness.strength = 0;
    // The record still says 230 while the stage now says 0, so the picture changes only if the
    // tool renders with the stage as it stands.
    image = tool.RenderPreview();
    EXPECT_NE(Upright(image, kW, kH), expected);
    tool.RestoreStages();
    // Preview runs leave stages switched off, so the three are counted again after RestoreStages.
    EXPECT_EQ(movie.chain.CountEnabled(), 3);
}

TEST(ImageFilterTool, FallbackPictureIsTheUnfilteredFrameUpright) {
    FakeMovie movie(kW, kH);
    movie.Add(FakeMovie::Record(kFilterEdge, 1));
    movie.position = movie.frameDuration * 3;
    CImageFilterTool tool;
    tool.Attach(&movie, &movie.chain);
    // The chain's emptied array, output, image and the source frame are made; the runner's
    // frame store is not.
    pixel::SetPixelAllocFailure(5);
    // The fifth allocation fails. The tool still hands back an image, built from the source frame
    // it had already grabbed.
    const uint8_t* image = tool.SelectFilter(kFilterEdge);
    // Switched off before the first assertion, so a failing one cannot leave allocations broken
    // for later tests.
    pixel::SetPixelAllocFailure(0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(plat::GetLe16(image), 0x4D42);
    std::vector<uint8_t> raw(kBytes);
    DrawFrame(3, kW, kH, raw.data());
    EXPECT_EQ(Upright(image, kW, kH), raw) << "the frame's top row is the image's last";
}

TEST(ImageFilterTool, FramesGrabbedAndRefusals) {
    struct Case {
        const char* name;
        int selectedKind;
        bool noiseOn;
        double position;  // in frame durations
        int frameIndex;
        int frameCount;
    } cases[] = {
        {"2.5 frames rounds up", kFilterEdge, false, 2.5, 3, 1},
        {"2.4 frames rounds down", kFilterEdge, false, 2.4, 2, 1},
        {"first frame", kFilterNoiseCut, true, 0, 0, 1},
        {"noise cut previewed while off counts its history", kFilterNoiseCut, false, 10, 10, 6},
        {"another filter with the noise cut off", kFilterEdge, false, 10, 10, 1},
        {"another filter with the noise cut on", kFilterEdge, true, 10, 10, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMovie movie(kW, kH);
        movie.Add(FakeMovie::Record(kFilterNoiseCut, c.noiseOn));
        movie.Add(FakeMovie::Record(kFilterEdge, 1));
        movie.frameDuration = 400000;
        // With a duration of 400000, 2.5 frames is position 1000000 and goes to frame 3, while 2.4
        // frames is 960000 and goes to frame 2.
        movie.position = int64_t(c.position * double(movie.frameDuration));
        CImageFilterTool tool;
        tool.Attach(&movie, &movie.chain);
        ASSERT_NE(tool.SelectFilter(c.selectedKind), nullptr);
        EXPECT_EQ(tool.GetFrameIndex(), c.frameIndex);
        EXPECT_EQ(tool.GetFrameCount(), c.frameCount);
        // The movie must have been asked for exactly this many frames.
        EXPECT_EQ(movie.lastGrabCount, c.frameCount);
        // The chain holds the enabled stages again.
        EXPECT_EQ(movie.chain.stageCount, c.noiseOn ? 2 : 1);
    }

    // Switching the previewed noise cut on and off re-runs the chain over the frames it has.
    FakeMovie movie(kW, kH);
    // The record is kept because it is edited in place below and then handed to Reprocess.
    DIGITALFILTERINFO* noise = movie.Add(FakeMovie::Record(kFilterNoiseCut, 0));
    movie.position = movie.frameDuration * 10;
    CImageFilterTool tool;
    tool.Attach(&movie, &movie.chain);
    ASSERT_NE(tool.SelectFilter(kFilterNoiseCut), nullptr);
    noise->enabled = 1;
    EXPECT_EQ(tool.Reprocess(noise), 0);
    EXPECT_EQ(tool.GetRunner().LoadedCount(), 6) << "the noise cut under adjustment: five earlier frames";
    noise->enabled = 0;
    EXPECT_EQ(tool.Reprocess(noise), 0);
    // With the noise cut off no history is needed, so the loaded count drops from six to one.
    EXPECT_EQ(tool.GetRunner().LoadedCount(), 1) << "the newest frame alone";
    EXPECT_EQ(tool.Reprocess(nullptr), kPreviewMissingArgument);

    // No frame size (no preview graph yet): nothing is built.
    FakeMovie sizeless(kW, kH);
    sizeless.hasSize = false;
    CImageFilterTool t2;
    EXPECT_EQ(t2.Attach(&sizeless, &sizeless.chain), 0u);
    EXPECT_EQ(t2.SelectFilter(kFilterEdge), nullptr);
    // The refusal comes before the movie is asked for a frame.
    EXPECT_EQ(sizeless.grabs, 0);
    EXPECT_EQ(t2.RenderPreview(), nullptr);
    // No frame duration: null, nothing allocated.
    FakeMovie timeless(kW, kH);
    // The frame index comes from the position and the frame duration, so a duration of zero yields
    // no index, and the tool returns null.
    timeless.frameDuration = 0;
    CImageFilterTool t3;
    t3.Attach(&timeless, &timeless.chain);
    EXPECT_EQ(t3.SelectFilter(kFilterEdge), nullptr);
    EXPECT_EQ(t3.RenderPreview(), nullptr);
    // Grabbing fails: null, the chain stays empty.
    FakeMovie grabless(kW, kH);
    grabless.Add(FakeMovie::Record(kFilterEdge, 1));
    grabless.failGrab = true;
    CImageFilterTool t4;
    t4.Attach(&grabless, &grabless.chain);
    EXPECT_EQ(t4.SelectFilter(kFilterEdge), nullptr);
    // The movie has an enabled edge filter, yet after the failed grab no stage is left in the
    // chain.
    EXPECT_EQ(grabless.chain.stageCount, 0);
}

}  // namespace

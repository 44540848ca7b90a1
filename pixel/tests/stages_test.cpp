// The eight stages on small frames with expected bytes worked out by hand, per processor level
// where the kernels differ.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pixel/cpu.h"
#include "pixel/stages.h"

namespace {

// A frame with helpers to set and read one pixel's Cb, Cr, Y.
struct Img {
    uint32_t w, h;
    std::vector<uint8_t> px;
    Img(uint32_t width, uint32_t height, uint8_t fill = 0) : w(width), h(height), px(size_t(width) * height * 4, fill) {}
    // Widening y first keeps the index from wrapping at 32 bits. There is no range check, so x
    // must stay below w and y below h.
    uint8_t* at(uint32_t x, uint32_t y) { return &px[(size_t(y) * w + x) * 4]; }
    const uint8_t* at(uint32_t x, uint32_t y) const { return &px[(size_t(y) * w + x) * 4]; }
    void Set(uint32_t x, uint32_t y, int cb, int cr, int luma, int extra = 0) {
        uint8_t* p = at(x, y);
        p[0] = uint8_t(cb), p[1] = uint8_t(cr), p[2] = uint8_t(luma), p[3] = uint8_t(extra);
    }
    void SetAll(int v) {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) Set(x, y, v, v, v, v);
    }
    // Cb, Cr, Y of every pixel (byte 3 is not part of a stage's result).
    std::vector<int> Ycc() const {
        std::vector<int> out;
        for (size_t i = 0; i < px.size(); i += 4) out.insert(out.end(), {px[i], px[i + 1], px[i + 2]});
        return out;
    }
    std::vector<int> Lumas() const {
        std::vector<int> out;
        for (size_t i = 2; i < px.size(); i += 4) out.push_back(px[i]);
        return out;
    }
};

// The fixed seed gives the same bytes on each run. Byte 3 is random as well, so tests that compare
// whole px arrays also check what becomes of it.
Img Random(uint32_t w, uint32_t h, unsigned seed) {
    Img f(w, h);
    std::mt19937 rng(seed);
    for (auto& b : f.px) b = static_cast<uint8_t>(rng());
    return f;
}

// Makes a stage at a forced processor level.
template <class Stage>
std::unique_ptr<Stage> At(int level) {
    // The override needs to last just for the construction: the stage records its level in
    // processorLevel then, as the check below confirms, and keeps it for later Process calls.
    // Clearing it at once leaves stages made without At on the probed level.
    pixel::SetProcessorLevelOverride(level);
    auto s = std::make_unique<Stage>();
    pixel::SetProcessorLevelOverride(-1);
    EXPECT_EQ(s->processorLevel, level);
    return s;
}

// The 0xCD filler makes pixels that the stage failed to write stand out. The stage comes by
// non-const reference because it keeps tables, gains or history between calls, and several tests
// call Apply repeatedly on one stage.
Img Apply(CPixelFilter& stage, const Img& src, uint32_t frame = 0) {
    Img out(src.w, src.h, 0xCD);
    EXPECT_EQ(stage.Process(src.px.data(), out.px.data(), src.w, src.h, frame), 0);
    return out;
}

// ---- Every stage: bad input ---------------------------------------------------------------------

TEST(Stages, BadInputGivesOneAndLeavesTheDestination) {
    // Each maker builds a fresh stage behind the base type. The deleter casts back to the concrete
    // type, so destruction does not depend on how the base class declares its destructor.
    std::vector<std::function<std::unique_ptr<CPixelFilter, void (*)(CPixelFilter*)>()>> makers;
    auto add = [&](auto tag) {
        using S = decltype(tag);
        makers.push_back([] {
            return std::unique_ptr<CPixelFilter, void (*)(CPixelFilter*)>(
                new S(), [](CPixelFilter* p) { delete static_cast<S*>(p); });
        });
    };
    add(CAdjustColorFilter()), add(CAdjustContrastFilter()), add(CNonInterlessFilter()), add(CGhostCutFilter());
    add(CVerticalGhostCutFilter()), add(CSharpnessFilter()), add(CEdgeFilter()), add(CNoisCutFilter());
    const Img src = Random(4, 4, 1);
    uint8_t codes = 0;
    for (auto& make : makers) {
        auto stage = make();
        // With eight stages, 0xFF is reached just when the codes 0 to 7 each occur once. A
        // duplicate leaves a bit clear, and a code of 8 is lost in the cast.
        codes |= uint8_t(1u << stage->stageCode);
        EXPECT_EQ(stage->enabled, 1);
        Img dst(4, 4, 0xCD);
        const auto before = dst.px;
        EXPECT_EQ(stage->Process(nullptr, dst.px.data(), 4, 4, 0), 1) << int(stage->stageCode);
        EXPECT_EQ(stage->Process(src.px.data(), nullptr, 4, 4, 0), 1) << int(stage->stageCode);
        EXPECT_EQ(stage->Process(src.px.data(), dst.px.data(), 0, 4, 0), 1) << int(stage->stageCode);
        EXPECT_EQ(stage->Process(src.px.data(), dst.px.data(), 4, 0, 0), 1) << int(stage->stageCode);
        EXPECT_EQ(dst.px, before) << int(stage->stageCode);
    }
    EXPECT_EQ(codes, 0xFF) << "the eight stage codes 0..7";
}

// ---- Contrast -------------------------------------------------------------------------------------

TEST(ContrastStage, TableClampsAndKeepsGrey) {
    // The expected bytes follow 128 + (in - 128) × factor / 128, rounded down and clamped to
    // 0..255. At factor 255, input 65 gives 128 - 125.5 = 2.5, stored as 2, and 192 gives 255.5,
    // stored as 255. Factor 128 is the identity and factor 0 turns the frame into flat 128.
    struct Case {
        uint8_t factor;
        std::vector<std::pair<int, int>> map;  // input byte -> output byte
    } cases[] = {
        {255, {{0, 0}, {64, 0}, {65, 2}, {128, 128}, {191, 253}, {192, 255}, {255, 255}}},
        {128, {{0, 0}, {1, 1}, {127, 127}, {200, 200}, {255, 255}}},
        {0, {{0, 128}, {77, 128}, {255, 128}}},
        {64, {{0, 64}, {128, 128}, {255, 191}}},
    };
    for (const Case& c : cases) {
        CAdjustContrastFilter stage;
        stage.SetContrast(c.factor);
        Img src(static_cast<uint32_t>(c.map.size()), 1);
        for (size_t i = 0; i < c.map.size(); ++i)
            src.Set(uint32_t(i), 0, c.map[i].first, c.map[i].first, c.map[i].first);
        const Img out = Apply(stage, src);
        for (size_t i = 0; i < c.map.size(); ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(out.at(uint32_t(i), 0)[k], c.map[i].second) << "factor " << int(c.factor) << " in "
                                                                      << c.map[i].first;
    }
}

// ---- Colour ---------------------------------------------------------------------------------------

TEST(ColorStage, BrightnessShiftsLumaAndChromaPassesThePolarForm) {
    auto stage = std::make_unique<CAdjustColorFilter>();
    Img src(4, 1);
    src.Set(0, 0, 128, 128, 0);
    src.Set(1, 0, 228, 128, 100);  // u = 100, v = 0: angle 0
    src.Set(2, 0, 128, 228, 200);  // u = 0, v = 100: angle 90, hue index 63
    src.Set(3, 0, 128, 128, 255);
    // The neutral settings are not a perfect copy. Hue index 63 lies just short of a quarter turn
    // of 256 steps, so the third pixel's v falls from 100 to 99 and its u rises from 0 to 3,
    // giving 131, 227. The other pixels come back unchanged.
    EXPECT_EQ(Apply(*stage, src).Ycc(), (std::vector<int>{128, 128, 0, 228, 128, 100, 131, 227, 200, 128, 128, 255}));

    // Brightness 256 is neutral and other values act as an offset with clamping: 300 adds 44, so
    // 0, 100, 200, 255 become 44, 144, 244 and 255 (299 before the clamp); 200 subtracts 56 and
    // gives 0, 44, 144, 199.
    struct Case {
        uint16_t brightness;
        std::vector<int> lumas;
    } cases[] = {{512, {255, 255, 255, 255}}, {0, {0, 0, 0, 0}}, {300, {44, 144, 244, 255}}, {200, {0, 44, 144, 199}}};
    for (const Case& c : cases) {
        stage->brightness = c.brightness;
        // The luma table is rebuilt on request. Process clears the flag after use, which the last
        // check of this test relies on, so it has to be set again for each new brightness.
        stage->lumaRebuild = 1;
        EXPECT_EQ(Apply(*stage, src).Lumas(), c.lumas) << c.brightness;
    }
    // Without the flag the old table stays.
    stage->brightness = 256;
    EXPECT_EQ(Apply(*stage, src).Lumas(), cases[3].lumas);
}

TEST(ColorStage, HueTurnsOnceAroundAndSaturationZeroGreys) {
    const Img src = Random(16, 8, 3);
    auto neutral = std::make_unique<CAdjustColorFilter>();
    const Img base = Apply(*neutral, src);
    auto turned = std::make_unique<CAdjustColorFilter>();
    turned->hue = 768;  // +512: 256 steps of the hue index, one whole turn
    turned->chromaRebuild = 1;
    EXPECT_EQ(Apply(*turned, src).Ycc(), base.Ycc());

    // Saturation 0 lowers every radius by 128: every pixel within 128 of grey becomes grey.
    auto grey = std::make_unique<CAdjustColorFilter>();
    grey->saturation = 0;
    // The three pixels lie about 100, 100 and 99 from grey (the last has u = 72, v = -68), so
    // lowering the radius by 128 clamps it at 0. Chroma becomes 128, 128 and the lumas 10, 20, 30
    // stay.
    Img near(3, 1);
    near.Set(0, 0, 228, 128, 10), near.Set(1, 0, 128, 28, 20), near.Set(2, 0, 200, 60, 30);
    EXPECT_EQ(Apply(*grey, near).Ycc(), (std::vector<int>{128, 128, 10, 128, 128, 20, 128, 128, 30}));

    // A hue far outside 0..511 still turns round the circle without reading past its tables.
    auto wild = std::make_unique<CAdjustColorFilter>();
    wild->hue = 65535;
    wild->saturation = 65535;
    Img out = Apply(*wild, src);
    EXPECT_EQ(out.Lumas(), base.Lumas());
}

// ---- De-interlace ----------------------------------------------------------------------------

TEST(DeinterlaceStage, ModesOnOneTwoOddAndEvenRowFramesAtEveryLevel) {
    const int v[5] = {11, 20, 33, 40, 55};  // every byte of row y holds v[y]
    // Modes 0 and 2 double the even or the odd rows; a last row without a partner is kept. Mode 1
    // replaces odd and mode 3 even inner rows with the halved rows above and below, each rounded
    // down first: (33 >> 1) + (55 >> 1) = 16 + 27 = 43. Mode 4 mixes inner rows with both
    // neighbours: (40 >> 1) + (33 >> 2) + (55 >> 2) = 20 + 8 + 13 = 41. Mode 7 acts as mode 0.
    struct Case {
        int mode;
        uint32_t height;
        std::vector<int> rows;
    } cases[] = {
        {0, 5, {11, 11, 33, 33, 55}}, {0, 4, {11, 11, 33, 33}}, {0, 1, {11}}, {0, 2, {11, 11}},
        {7, 4, {11, 11, 33, 33}},     {1, 5, {11, 21, 33, 43, 55}}, {1, 4, {11, 21, 33, 40}}, {1, 2, {11, 20}},
        {1, 1, {11}},                 {2, 5, {20, 20, 40, 40, 55}}, {2, 4, {20, 20, 40, 40}}, {2, 1, {11}},
        {2, 2, {20, 20}},             {3, 5, {11, 20, 30, 40, 55}}, {3, 4, {11, 20, 30, 40}}, {3, 3, {11, 20, 33}},
        {3, 2, {11, 20}},             {4, 5, {11, 20, 31, 41, 55}}, {4, 1, {11}},             {4, 2, {11, 20}},
        {4, 3, {11, 20, 33}},
    };
    for (int level = 0; level <= 5; ++level) {
        // One stage serves cases of differing heights and modes in turn, so nothing it keeps from
        // one frame may spoil the next.
        auto stage = At<CNonInterlessFilter>(level);
        for (const Case& c : cases) {
            Img src(3, c.height);
            for (uint32_t y = 0; y < c.height; ++y)
                for (uint32_t x = 0; x < 3; ++x) src.Set(x, y, v[y], v[y], v[y], v[y]);
            stage->mode = uint8_t(c.mode);
            const Img out = Apply(*stage, src);
            for (uint32_t y = 0; y < c.height; ++y)
                for (uint32_t x = 0; x < 3; ++x)
                    for (int k = 0; k < 4; ++k)
                        ASSERT_EQ(out.at(x, y)[k], c.rows[y])
                            << "mode " << c.mode << " height " << c.height << " row " << y << " level " << level;
        }
    }
}

TEST(DeinterlaceStage, VectorAverageMatchesScalarAndScratchFailureCopies) {
    const Img src = Random(13, 7, 5);  // 52-byte rows: the word loop and its tail
    for (int mode : {1, 3, 4}) {
        auto scalar = At<CNonInterlessFilter>(0);
        auto vector = At<CNonInterlessFilter>(5);
        scalar->mode = vector->mode = uint8_t(mode);
        EXPECT_EQ(Apply(*scalar, src).px, Apply(*vector, src).px) << mode;
    }
    CNonInterlessFilter stage;
    stage.mode = 1;
    // The switch makes the stage's scratch allocation fail; the stage is new, so it has no scratch
    // from an earlier run. Apply still expects a return of 0, with the frame copied instead of
    // averaged. The switch is not tied to this stage and must go back to 0 before later tests run.
    pixel::SetPixelAllocFailure(1);
    const Img out = Apply(stage, src);
    pixel::SetPixelAllocFailure(0);
    EXPECT_EQ(out.px, src.px);
}

// ---- Ghost cut ---------------------------------------------------------------------------------

Img LumaRow(std::vector<int> lumas, uint32_t rows = 1) {
    // Cb and Cr rise by one per column, so chroma moved sideways along with an echo would not
    // match its source pixel.
    Img f(uint32_t(lumas.size()), rows);
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < f.w; ++x) f.Set(x, y, 30 + x, 90 + x, lumas[x]);
    return f;
}

TEST(GhostCutStage, LayersCancelEchoesLineByLine) {
    struct Layer {
        int index, offset, strength, on;
    };
    // Strength 0 weighs a pixel by 160/128 and the pixel offset places to its left by -32/128: 200
    // after 100 gives 250 - 25 = 225, and 50 after 200 gives 62.5 - 50 = 12.5, stored as 12.
    // Pixels nearer to the left edge than the offset stay as they are. With two layers, 128 after
    // 0 becomes 160 and then 200.
    struct Case {
        const char* what;
        std::vector<Layer> layers;
        std::vector<int> in, out;
    } cases[] = {
        {"no layer on", {{0, 2, 0, 0}}, {100, 100, 200, 200, 50, 50, 50, 50}, {100, 100, 200, 200, 50, 50, 50, 50}},
        {"strength 128 is neutral", {{0, 2, 128, 1}}, {100, 100, 200, 200, 50, 50, 50, 50},
         {100, 100, 200, 200, 50, 50, 50, 50}},
        {"strength 0 offset 2", {{3, 2, 0, 1}}, {100, 100, 200, 200, 50, 50, 50, 50},
         {100, 100, 225, 225, 12, 12, 50, 50}},
        {"offset 0 scales by (w0 + w1) / 128", {{0, 0, 255, 1}}, {200, 100, 0, 255}, {198, 99, 0, 253}},
        {"clamped both ways", {{0, 1, 0, 1}}, {0, 255, 0, 255}, {0, 255, 0, 255}},
        {"second layer reads the first", {{0, 1, 0, 1}, {5, 1, 0, 1}}, {0, 128, 0, 128}, {0, 200, 0, 200}},
        {"offset past the width copies the line", {{0, 200, 0, 1}}, {10, 20, 30}, {10, 20, 30}},
        {"index above 7 is ignored", {{8, 1, 0, 1}, {-1, 1, 0, 1}}, {0, 128, 0, 128}, {0, 128, 0, 128}},
    };
    for (int level : {0, 1, 4, 5}) {
        for (const Case& c : cases) {
            auto stage = At<CGhostCutFilter>(level);
            for (const Layer& l : c.layers)
                stage->SetLayer(l.index, uint8_t(l.offset), uint8_t(l.strength), uint8_t(l.on));
            // Two equal rows show that the echo stops at the row start: the first pixel of row 1
            // must not be mixed with the end of row 0.
            const Img src = LumaRow(c.in, 2);
            const Img out = Apply(*stage, src);
            const std::vector<int> lumas = out.Lumas();
            for (uint32_t y = 0; y < 2; ++y)  // every row the same, the first included
                EXPECT_EQ(std::vector<int>(lumas.begin() + y * src.w, lumas.begin() + (y + 1) * src.w), c.out)
                    << c.what << " row " << y << " level " << level;
            for (uint32_t x = 0; x < src.w; ++x) {
                EXPECT_EQ(out.at(x, 1)[0], src.at(x, 1)[0]) << c.what;
                EXPECT_EQ(out.at(x, 1)[1], src.at(x, 1)[1]) << c.what;
            }
        }
    }
}

TEST(GhostCutStage, EveryLevelMatchesThePlainKernel) {
    // The layers below use offsets 2, 5 and 0. Widths 1, 3 and 4 are smaller than 5, which
    // exercises a layer that can do no more than copy the line; 9, 16 and 21 give longer rows with
    // and without a tail after groups of four.
    for (uint32_t width : {1u, 3u, 4u, 9u, 16u, 21u}) {
        const Img src = Random(width, 3, 60 + width);
        auto reference = At<CGhostCutFilter>(0);
        reference->SetLayer(0, 2, 0, 1), reference->SetLayer(3, 5, 255, 1), reference->SetLayer(7, 0, 90, 1);
        const Img want = Apply(*reference, src);
        for (int level = 1; level <= 5; ++level) {
            auto stage = At<CGhostCutFilter>(level);
            stage->SetLayer(0, 2, 0, 1), stage->SetLayer(3, 5, 255, 1), stage->SetLayer(7, 0, 90, 1);
            EXPECT_EQ(Apply(*stage, src).px, want.px) << "width " << width << " level " << level;
        }
    }
}

// ---- Vertical ghost cut ----------------------------------------------------------------------------

// Rows 1 and 2 hold the columns 100, 200, 0, 50; rows 0 and 3 are white.
Img Stripes() {
    Img f(4, 4);
    const int cols[4] = {100, 200, 0, 50};
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) f.Set(x, y, 60, 70, (y == 1 || y == 2) ? cols[x] : 255);
    return f;
}

std::vector<int> Gains(const CVerticalGhostCutFilter& s, bool applied) {
    const uint16_t* g = applied ? s.AppliedGains() : s.MeasuredGains();
    return std::vector<int>(g, g + s.gainCount);
}

TEST(VerticalGhostCutStage, MeasuresTheBandDerivesAndApplies) {
    // A measured gain is the band's mean luma over the column's mean, with 255 as unity: the
    // columns 100, 200, 0, 50 average 87, so 87 × 255 / 100 = 221 and 87 × 255 / 50 = 443. The
    // black column has no such quotient and gets 22272. Strength moves the applied gain from 255
    // towards the measured one: 255 - 34 × 128 / 255 = 238.
    struct Case {
        const char* what;
        int start, end, strength;
        std::vector<int> measured, applied, row1, row0;
    } cases[] = {
        {"band 1..2 at strength 128", 1, 2, 128, {221, 110, 22272, 443}, {238, 183, 11306, 349}, {92, 142, 0, 68},
         {237, 182, 255, 255}},
        {"swapped band", 2, 1, 255, {221, 110, 22272, 443}, {221, 110, 22272, 443}, {86, 85, 0, 86},
         {220, 109, 255, 255}},
        {"strength 0 is unity", 1, 2, 0, {221, 110, 22272, 443}, {255, 255, 255, 255}, {99, 199, 0, 49},
         {254, 254, 254, 254}},
        {"end past the frame is lowered", 3, 90, 255, {255, 255, 255, 255}, {255, 255, 255, 255}, {99, 199, 0, 49},
         {254, 254, 254, 254}},
        {"band below the last row keeps unity", 9, 20, 255, {255, 255, 255, 255}, {255, 255, 255, 255},
         {99, 199, 0, 49}, {254, 254, 254, 254}},
    };
    const Img src = Stripes();
    for (const Case& c : cases) {
        CVerticalGhostCutFilter stage;
        stage.SetLines(c.start, c.end);
        stage.strength = uint8_t(c.strength);
        const Img out = Apply(stage, src);
        EXPECT_EQ(Gains(stage, false), c.measured) << c.what;
        EXPECT_EQ(Gains(stage, true), c.applied) << c.what;
        const auto lumas = out.Lumas();
        // Luma is multiplied by the applied gain, shifted right by 8 and clamped: 100 × 238 >> 8 =
        // 92. Unity therefore costs a level, as 255 × 255 >> 8 = 254. Row 0 lies outside the
        // measured band yet is corrected with the same gains.
        EXPECT_EQ(std::vector<int>(lumas.begin() + 4, lumas.begin() + 8), c.row1) << c.what;
        EXPECT_EQ(std::vector<int>(lumas.begin(), lumas.begin() + 4), c.row0) << c.what;
        EXPECT_EQ(out.at(2, 2)[0], 60);
        EXPECT_EQ(out.at(2, 2)[1], 70);
    }
}

TEST(VerticalGhostCutStage, MeasureOnlyStoredGainsAndWidthMismatch) {
    const Img src = Stripes();
    CVerticalGhostCutFilter stage;
    stage.SetLines(1, 2);
    // Process still fills the measured table but leaves the destination alone; the gains are then
    // fetched with GetColumnGains and could be given to another stage through SetColumnGains.
    stage.measureOnly = 1;
    Img dst(4, 4, 0xCD);
    EXPECT_EQ(stage.Process(src.px.data(), dst.px.data(), 4, 4, 0), 0);
    EXPECT_EQ(dst.px, std::vector<uint8_t>(64, 0xCD));
    const uint16_t* table = nullptr;
    int count = 0;
    ASSERT_EQ(stage.GetColumnGains(&table, &count), 0);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(std::vector<int>(table, table + 4), (std::vector<int>{221, 110, 22272, 443}));
    EXPECT_EQ(stage.GetColumnGains(nullptr, &count), 1);
    EXPECT_EQ(stage.GetColumnGains(&table, nullptr), 1);

    // A stored table is used as it is: no measuring of this frame.
    CVerticalGhostCutFilter restored;
    const uint16_t stored[4] = {510, 255, 255, 128};
    ASSERT_EQ(restored.SetColumnGains(stored, 4), 0);
    restored.strength = 255;
    // Asks for the applied table to be derived again, here from the stored gains; strength 255
    // takes them over unchanged.
    restored.rederive = 1;
    const auto lumas = Apply(restored, src).Lumas();
    // 100 × 510 >> 8 = 199, 200 × 255 >> 8 = 199 and 50 × 128 >> 8 = 25. Gains measured on rows 1
    // and 2 would have given 86, 85, 0, 86 instead.
    EXPECT_EQ(std::vector<int>(lumas.begin() + 4, lumas.begin() + 8), (std::vector<int>{199, 199, 0, 25}));

    // A stored table of another width is not used.
    Img wide(5, 4);
    Img wideOut(5, 4, 0xCD);
    // The table holds four gains and the frame has five columns; refusing with 1 keeps the fifth
    // column from being looked up past the table's end.
    EXPECT_EQ(restored.Process(wide.px.data(), wideOut.px.data(), 5, 4, 0), 1);
    EXPECT_EQ(restored.SetColumnGains(nullptr, 4), 1);
    EXPECT_EQ(restored.SetColumnGains(stored, 0), 1);
}

// ---- Sharpness --------------------------------------------------------------------------------

TEST(SharpnessStage, DarkensDipsOnlyAndKeepsBorders) {
    // The differences neighbour - centre are summed, multiplied by strength / 256 and taken off
    // the centre: four neighbours give 400 × 16 / 256 = 25 and so 75, eight give 800 × 16 / 256 =
    // 50 and so 50. A centre brighter than its surroundings has a negative sum and is left alone.
    struct Case {
        const char* what;
        int strength, neighbourhood, centre, around, expected;
    } cases[] = {
        {"flat", 200, 0, 90, 90, 90},
        {"dark dot, four neighbours", 16, 0, 100, 200, 75},
        {"dark dot, eight neighbours", 16, 1, 100, 200, 50},
        {"dark dot, clamped to 0", 128, 0, 100, 200, 0},
        {"bright dot stays", 255, 1, 200, 100, 200},
        {"strength 0", 0, 1, 100, 200, 100},
    };
    for (int level = 0; level <= 5; ++level) {
        for (const Case& c : cases) {
            auto stage = At<CSharpnessFilter>(level);
            stage->strength = uint8_t(c.strength);
            stage->neighbourhood = uint8_t(c.neighbourhood);
            Img src(3, 3);
            for (uint32_t y = 0; y < 3; ++y)
                for (uint32_t x = 0; x < 3; ++x) src.Set(x, y, 40, 50, c.around);
            src.Set(1, 1, 40, 50, c.centre);
            const Img out = Apply(*stage, src);
            // In a 3 × 3 frame the middle pixel, index 4, is the one with a full ring of
            // neighbours; the other eight are border pixels and are expected back unchanged.
            std::vector<int> expected = src.Lumas();
            expected[4] = c.expected;
            EXPECT_EQ(out.Lumas(), expected) << c.what << " level " << level;
            EXPECT_EQ(out.at(1, 1)[0], 40);
            EXPECT_EQ(out.at(1, 1)[1], 50);
        }
    }
}

TEST(SharpnessStage, VectorKernelsWithinOneLevelOfScalar) {
    const Img src = Random(16, 8, 9);
    for (int nb : {0, 1}) {
        auto reference = At<CSharpnessFilter>(0);
        reference->strength = 77, reference->neighbourhood = uint8_t(nb);
        const auto want = Apply(*reference, src).Lumas();
        for (int level = 1; level <= 5; ++level) {
            auto stage = At<CSharpnessFilter>(level);
            stage->strength = 77, stage->neighbourhood = uint8_t(nb);
            const auto got = Apply(*stage, src).Lumas();
            for (size_t i = 0; i < got.size(); ++i) {
                // Levels 1 to 4 must equal the scalar result exactly; level 5 may round one step
                // away. Its exact values are pinned by the next test, which compares it with the
                // lane arithmetic.
                if (level < 5) {
                    ASSERT_EQ(got[i], want[i]) << "level " << level << " pixel " << i;
                } else {
                    ASSERT_LE(std::abs(got[i] - want[i]), 1) << "pixel " << i;
                }
            }
        }
    }
}

TEST(SharpnessStage, VectorKernelMatchesItsLaneArithmetic) {
    for (uint32_t width : {3u, 5u, 6u, 7u, 9u, 16u, 18u}) {
        const Img src = Random(width, 4, 80 + width);
        for (int nb : {4, 8}) {
            for (int strength : {0, 90, 255}) {
                // Starting from a copy of the source gives the expected border rows 0 and 3; the
                // loop then works out rows 1 and 2, the ones with a row on both sides.
                Img want = src;
                for (uint32_t y = 1; y + 1 < 4; ++y)
                    PixelSharpenRowLanes(src.at(0, y - 1), src.at(0, y), src.at(0, y + 1), want.at(0, y), width,
                                         strength, nb);
                auto stage = At<CSharpnessFilter>(5);
                stage->strength = uint8_t(strength);
                stage->neighbourhood = uint8_t(nb == 8);
                EXPECT_EQ(Apply(*stage, src).px, want.px) << "width " << width << " neighbours " << nb;
            }
        }
    }
}

// ---- Edge -------------------------------------------------------------------------------------

TEST(EdgeStage, LevelZeroRaisesAndLowersOtherLevelsOnlyDarken) {
    // In the 2 × 2 frame just the last pixel has both a row above and a left neighbour. Level 0
    // moves it away from its neighbours in both directions (200 to 211, 50 to 38); the kernel of
    // levels 1 to 5 can darken but not raise, so 200 stays and 50 ends at 39.
    struct Case {
        const char* what;
        int strength, centre, neighbours, level0, vector;
    } cases[] = {
        {"bright pixel after dark ones", 16, 200, 50, 211, 200},
        {"dark pixel after bright ones", 16, 50, 200, 38, 39},
        {"strength 0", 0, 50, 200, 50, 50},
        {"saturating strength", 255, 0, 255, 0, 0},
        {"vector t saturates", 255, 10, 255, 0, 0},
    };
    for (int level = 0; level <= 5; ++level) {
        for (const Case& c : cases) {
            auto stage = At<CEdgeFilter>(level);
            stage->strength = uint8_t(c.strength);
            Img src(2, 2);
            src.Set(0, 0, c.neighbours, c.neighbours, c.neighbours, c.neighbours);
            src.Set(1, 0, c.neighbours, c.neighbours, c.neighbours, c.neighbours);
            src.Set(0, 1, c.neighbours, c.neighbours, c.neighbours, c.neighbours);
            src.Set(1, 1, c.centre, c.centre, c.centre, c.centre);
            const Img out = Apply(*stage, src);
            const int want = level == 0 ? c.level0 : c.vector;
            const std::vector<int> n3(9, c.neighbours);
            const auto ycc = out.Ycc();
            EXPECT_EQ(std::vector<int>(ycc.begin(), ycc.begin() + 9), n3) << c.what << " level " << level;
            EXPECT_EQ(std::vector<int>(ycc.begin() + 9, ycc.end()), (std::vector<int>{want, want, want}))
                << c.what << " level " << level;
        }
    }
    // A bright pixel with a dark left neighbour only: the scalar kernel raises it.
    Img f(3, 2, 0);
    f.SetAll(100);
    f.Set(0, 1, 0, 0, 0);
    auto scalar = At<CEdgeFilter>(0);
    auto vector = At<CEdgeFilter>(3);
    EXPECT_GT(Apply(*scalar, f).at(1, 1)[2], 100);
    EXPECT_EQ(Apply(*vector, f).at(1, 1)[2], 100);
}

// The vector kernel of every level above 0 computes exactly the byte-by-byte arithmetic, on
// widths that leave every tail length.
TEST(EdgeStage, VectorKernelMatchesTheByteArithmetic) {
    for (uint32_t width : {1u, 2u, 5u, 6u, 7u, 8u, 16u, 19u}) {
        const Img src = Random(width, 4, 40 + width);
        for (int strength : {0, 77, 255}) {
            Img want(width, 4);
            // Row 0 has no row above and column 0 no left neighbour, so the stage is expected to
            // copy both. They are filled in here from the source, byte 3 included, before the row
            // function handles the rest.
            std::memcpy(want.px.data(), src.px.data(), width * 4);
            for (uint32_t y = 1; y < 4; ++y) {
                std::memcpy(want.at(0, y), src.at(0, y), 4);
                PixelEdgeRowLanes(src.at(0, y - 1), src.at(0, y), nullptr, want.at(0, y), width, strength);
            }
            // One reference serves the five levels: they must agree to the byte, unlike level 0,
            // which has its own arithmetic.
            for (int level = 1; level <= 5; ++level) {
                auto stage = At<CEdgeFilter>(level);
                stage->strength = uint8_t(strength);
                EXPECT_EQ(Apply(*stage, src).px, want.px) << "width " << width << " level " << level;
            }
        }
    }
}

// ---- Noise cut --------------------------------------------------------------------------------

// 4 × 3 frame, border pixels 50, the two interior pixels (1,1) and (2,1) given.
Img NoiseFrame(int a, int b) {
    Img f(4, 3);
    f.SetAll(50);
    f.Set(1, 1, a, a, a, 0);
    f.Set(2, 1, b, b, b, 0);
    return f;
}

TEST(NoiseCutStage, HistoryFollowsFrameNumbers) {
    struct Step {
        uint32_t frame;
        int a, b;          // interior values fed
        int outA, outB;    // interior values out
        // Includes the frame just fed and stops at 6: the depth 6 case still shows 6 after its
        // seventh frame. A gap or a step backwards in the frame numbers empties the history first,
        // which leaves 1.
        int stored;        // stored count after the call
    };
    struct Case {
        const char* what;
        int depth;
        std::vector<Step> steps;
    } cases[] = {
        // No history: value × 65535 >> 16, one below. With one earlier frame close in colour
        // (distance < 16) its value comes back twice truncated: 100 -> 98.
        {"10, 11, 15", 3, {{10, 100, 200, 99, 199, 1}, {11, 104, 204, 98, 198, 2}, {15, 104, 204, 103, 203, 1}}},
        // The repeated 11 replaces its slot: it is compared with frame 10, not with the first 11.
        {"10, 11, 11", 3, {{10, 100, 200, 99, 199, 1}, {11, 104, 204, 98, 198, 2}, {11, 105, 195, 98, 198, 2}}},
        {"backwards clears", 3, {{10, 100, 200, 99, 199, 1}, {9, 104, 204, 103, 203, 1}}},
        // Five earlier frames 100..104 averaged: 510 × 13107 >> 16 = 101, then 100.
        {"depth 5, full history",
         5,
         {{1, 100, 100, 99, 99, 1},
          {2, 101, 101, 98, 98, 2},
          {3, 102, 102, 99, 99, 3},
          {4, 103, 103, 99, 99, 4},
          {5, 104, 104, 100, 100, 5},
          {6, 105, 105, 100, 100, 6}}},
        // Depth 6 still reads at most the five earlier frames.
        {"depth 6 reads five",
         6,
         {{1, 100, 100, 99, 99, 1},
          {2, 101, 101, 98, 98, 2},
          {3, 102, 102, 99, 99, 3},
          {4, 103, 103, 99, 99, 4},
          {5, 104, 104, 100, 100, 5},
          {6, 105, 105, 100, 100, 6},
          {7, 106, 106, 101, 101, 6}}},
    };
    for (int level : {0, 3, 5}) {
        for (const Case& c : cases) {
            // A new stage per case starts with an empty history; within a case the steps must run
            // in order on that one stage, since an output depends on the frames before it.
            auto stage = At<CNoisCutFilter>(level);
            stage->strength = 255;  // the filtered value alone
            stage->depth = uint8_t(c.depth);
            for (const Step& s : c.steps) {
                const Img src = NoiseFrame(s.a, s.b);
                const Img out = Apply(*stage, src, s.frame);
                for (int k = 0; k < 3; ++k) {
                    EXPECT_EQ(out.at(1, 1)[k], s.outA) << c.what << " frame " << s.frame << " level " << level;
                    EXPECT_EQ(out.at(2, 1)[k], s.outB) << c.what << " frame " << s.frame << " level " << level;
                }
                EXPECT_EQ(out.at(0, 1)[2], 50) << "borders copied";
                EXPECT_EQ(out.at(3, 2)[2], 50) << "borders copied";
                EXPECT_EQ(stage->storedCount, s.stored) << c.what << " frame " << s.frame;
            }
        }
    }
}

TEST(NoiseCutStage, PixelChoicesRecordOnlyAndSmallFrames) {
    CNoisCutFilter stage;
    stage.strength = 255;
    // 5 × 3 frames of 50. Frame 2 moves (1,1) from 100 to 200 (Laplacian 590 > 70: the pixel
    // stays), (3,1) from 50 to 60 on a flat field (Laplacian 40: five-point average
    // (60 + 4 × 50) × 13107 >> 16 = 51), and keeps (2,1) at 50 (the earlier pixel).
    Img first(5, 3), second(5, 3);
    first.SetAll(50), second.SetAll(50);
    first.Set(1, 1, 100, 100, 100);
    second.Set(1, 1, 200, 200, 200);
    second.Set(3, 1, 60, 60, 60);
    Apply(stage, first, 1);
    // Run for the history it leaves; the output is not needed. Frame number 2 has to follow
    // directly, as a gap would clear the history and the second frame would be treated as a first
    // one.
    const Img out = Apply(stage, second, 2);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(out.at(1, 1)[k], 198);  // each value twice truncated by the blend
        EXPECT_EQ(out.at(2, 1)[k], 48);
        EXPECT_EQ(out.at(3, 1)[k], 49);
    }

    // Record-only: history only, destination untouched (and may be missing).
    stage.recordOnly = 1;
    Img dst(5, 3, 0xCD);
    EXPECT_EQ(stage.Process(second.px.data(), dst.px.data(), 5, 3, 3), 0);
    EXPECT_EQ(dst.px, std::vector<uint8_t>(60, 0xCD));
    // With recordOnly set a null destination is accepted, and frames 3 and 4 still enter the
    // history: 1 to 4 make a stored count of 4. A null destination with recordOnly off returns 1,
    // as the next call shows.
    EXPECT_EQ(stage.Process(second.px.data(), nullptr, 5, 3, 4), 0);
    EXPECT_EQ(stage.storedCount, 4);
    stage.recordOnly = 0;
    EXPECT_EQ(stage.Process(second.px.data(), nullptr, 5, 3, 5), 1);

    // Frames of one or two rows pass unchanged.
    CNoisCutFilter flat;
    const Img two = Random(5, 2, 11);
    // With two rows there is no interior pixel to filter, so the frame, byte 3 included, comes
    // back without the small loss that the blend causes elsewhere.
    EXPECT_EQ(Apply(flat, two, 0).px, two.px);
}

// Frames that change a little (earlier pixels taken), a lot on detail, and a lot on flat
// ground: level 5's SSE2 kernel gives exactly its pixel-by-pixel arithmetic, tails included.
TEST(NoiseCutStage, VectorKernelMatchesItsLaneArithmetic) {
    for (uint32_t width : {3u, 6u, 7u, 8u, 13u, 16u}) {
        auto sse2 = At<CNoisCutFilter>(5);
        auto lanes = At<CNoisCutFilter>(5);
        // Both stages are built at level 5 and differ in nothing but the kernel pointer, swapped
        // after construction, so a mismatch comes from the kernel. Each keeps a history of its own
        // and must be fed the same frames in the same order.
        lanes->kernel = PixelNoiseLanes;
        sse2->depth = lanes->depth = 5;
        sse2->strength = lanes->strength = 200;
        std::mt19937 rng(width);
        Img base(width, 5);
        // Values of 100 to 139 leave room for the jitter of -3 to 3 below without wrapping round
        // at 0 or 255.
        for (auto& b : base.px) b = static_cast<uint8_t>(100 + rng() % 40);
        // Seven consecutive frames go past the six that a stage stores, so replacing old entries
        // is covered too.
        for (uint32_t f = 0; f < 7; ++f) {
            Img frame = base;
            for (auto& b : frame.px) b = static_cast<uint8_t>(b + int(rng() % 7) - 3);
            // Rows 1 to 3 are the interior of the five-row frame; the first or last column may
            // come up too, and then the jump sits on a copied border.
            frame.Set(rng() % width, 1 + rng() % 3, 250, 10, 250);  // a jump
            frame.Set(rng() % width, 1 + rng() % 3, 0, 0, 0);
            EXPECT_EQ(Apply(*sse2, frame, f).px, Apply(*lanes, frame, f).px) << "width " << width << " frame " << f;
        }
    }
}

TEST(NoiseCutStage, VectorBlendWithinOneLevel) {
    auto integer = At<CNoisCutFilter>(0);
    auto vector = At<CNoisCutFilter>(5);
    for (uint32_t f = 0; f < 4; ++f) {
        const Img src = Random(16, 8, 20 + f);
        const auto a = Apply(*integer, src, f).Ycc(), b = Apply(*vector, src, f).Ycc();
        for (size_t i = 0; i < a.size(); ++i) ASSERT_LE(std::abs(a[i] - b[i]), 1) << "frame " << f << " at " << i;
    }
}

}  // namespace

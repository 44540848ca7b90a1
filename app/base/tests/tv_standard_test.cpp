// The TV standard's values for NTSC and PAL, and how a stored code that names neither is kept.
#include <gtest/gtest.h>

#include <cmath>

#include "app/base/tv_standard.h"

namespace {

// Each row holds literal expected values for one system, so a wrong formula in the class can't
// hide behind the same formula here. SCOPED_TRACE adds the stored code to a failure, which tells
// the rows apart.
TEST(TVStandard, ValuesOfBothSystems) {
    struct Case {
        CTVStandard tv;
        int code, lines, rateNum, rateDen, wholeRate;
        int64_t duration;
        int ticks;
        double down;
        int shrinkNum, shrinkDen;
        RECT caption;
    } cases[] = {
        {CTVStandard::NTSC, 0, 480, 30000, 1001, 30, 333667, 3003, 1.0, 8, 9, {82, 73, 558, 407}},
        {CTVStandard::PAL, 1, 576, 25, 1, 25, 400000, 3600, 1.2, 5, 6, {80, 66, 560, 414}},
    };
    for (const Case& c : cases) {
        const CTVStandard tv = c.tv;
        SCOPED_TRACE(c.code);
        EXPECT_EQ(tv.Code(), c.code);
        EXPECT_TRUE(tv.IsKnown());
        EXPECT_EQ(tv.IsNTSC(), c.code == 0);
        EXPECT_EQ(tv.IsPAL(), c.code == 1);
        EXPECT_EQ(tv, CTVStandard::FromCode(c.code));
        EXPECT_EQ(tv.Width(), 720);
        EXPECT_EQ(tv.Lines(), c.lines);
        EXPECT_EQ(tv.FrameRate().num, c.rateNum);
        EXPECT_EQ(tv.FrameRate().den, c.rateDen);
        EXPECT_EQ(tv.WholeFrameRate(), c.wholeRate);
        EXPECT_EQ(tv.FrameDuration(), c.duration);
        EXPECT_EQ(tv.FrameTicks(), c.ticks);
        // The durations are one frame at the frame rate, in 100 ns (rounded) and 90 kHz.
        EXPECT_EQ(tv.FrameDuration(), std::llround(1e7 * tv.FrameRate().den / tv.FrameRate().num));
        // Cross-multiplied to stay in whole numbers: for NTSC 3003 * 30000 and 90000 * 1001 are
        // both 90090000, for PAL 3600 * 25 is 90000.
        EXPECT_EQ(tv.FrameTicks() * tv.FrameRate().num, 90000 * tv.FrameRate().den);
        // The canvas scales: the exact doubles the disc coordinates have always been worked out with.
        EXPECT_EQ(tv.CanvasScaleAcross(), 1.125);
        EXPECT_EQ(tv.CanvasScaleDown(), c.down);
        // The shrink is the inverse of the larger of the two scales: 8/9 is 1 / 1.125 for NTSC,
        // 5/6 is 1 / 1.2 for PAL.
        EXPECT_EQ(tv.CanvasShrink().num, c.shrinkNum);
        EXPECT_EQ(tv.CanvasShrink().den, c.shrinkDen);
        const RECT a = tv.CaptionArea();
        EXPECT_EQ(a.left, c.caption.left);
        EXPECT_EQ(a.top, c.caption.top);
        EXPECT_EQ(a.right, c.caption.right);
        EXPECT_EQ(a.bottom, c.caption.bottom);
        // Centred on the canvas.
        EXPECT_EQ(a.left + a.right, CTVStandard::kCanvasWidth);
        // For example, the PAL caption gives 80 + 560 = 640 and 66 + 414 = 480.
        EXPECT_EQ(a.top + a.bottom, CTVStandard::kCanvasHeight);
    }
    // Asked of the class, not of a system, so both share it. Its sides add up to 639 and 479, one
    // less than the caption's sums.
    const RECT safe = CTVStandard::SafeArea();
    EXPECT_EQ(safe.left, 40);
    EXPECT_EQ(safe.top, 40);
    EXPECT_EQ(safe.right, 599);
    EXPECT_EQ(safe.bottom, 439);
    EXPECT_EQ(CTVStandard(), CTVStandard(CTVStandard::NTSC)) << "NTSC by default";
}

TEST(TVStandard, AStoredCodeOfNeitherSystemIsKeptAndAnswersAsNTSC) {
    // An unknown code compares unequal to NTSC although the getters checked here give the NTSC
    // values, so equality alone can't tell how such a value behaves.
    for (int code : {2, -1, 7}) {
        const CTVStandard tv = CTVStandard::FromCode(code);
        EXPECT_EQ(tv.Code(), code);
        EXPECT_FALSE(tv.IsKnown());
        EXPECT_FALSE(tv.IsNTSC());
        EXPECT_FALSE(tv.IsPAL());
        EXPECT_NE(tv, CTVStandard(CTVStandard::NTSC));
        EXPECT_EQ(tv.Lines(), 480);
        EXPECT_EQ(tv.FrameDuration(), 333667);
        EXPECT_EQ(tv.CanvasScaleDown(), 1.0);
        // KnownOr replaces the unknown code by the given fallback, not by NTSC.
        EXPECT_EQ(tv.KnownOr(CTVStandard::PAL), CTVStandard(CTVStandard::PAL));
    }
    // A known system ignores the fallback.
    EXPECT_EQ(CTVStandard(CTVStandard::NTSC).KnownOr(CTVStandard::PAL), CTVStandard(CTVStandard::NTSC));
}

}  // namespace

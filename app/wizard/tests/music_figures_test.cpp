// The music page's figures: lengths, the per-file disc estimate and drive letters of
// device-change masks.
#include <gtest/gtest.h>

#include "app/wizard/ez_cd_titles.h"
#include "app/wizard/ez_music_page.h"

namespace {

TEST(WizardMusicFigures, LengthsEstimatesAndDriveLetters)
{
    struct Length {
        int seconds;
        const wchar_t* text;
    } lengths[] = {{0, L"00 : 00 : 00"}, {59, L"00 : 00 : 59"}, {180, L"00 : 03 : 00"}, {3661, L"01 : 01 : 01"},
                   {360000, L"100 : 00 : 00"}};
    for (const Length& l : lengths) EXPECT_EQ(FormatLength(l.seconds), CString(l.text)) << l.seconds;
    // A 180-second file adds its own estimate plus 204,800 + (450 + 1) × 2048 + 4096.
    EXPECT_EQ(MusicEstimateBytes(0, 180), 1132544);
    EXPECT_EQ(MusicEstimateBytes(31752000, 180), 31752000 + 1132544);
    EXPECT_EQ(MusicEstimateBytes(0, 1), 204800 + 7168 + 4096);  // 3.5 blocks, truncated after the sum
    struct Mask {
        DWORD mask;
        wchar_t letter;
    } masks[] = {{1u << 3, L'D'}, {(1u << 4) | (1u << 7), L'E'}, {1u, L'A'}, {1u << 25, L'Z'}, {1u << 26, L'Z' + 1},
                 {0u, L'Z' + 1}};
    for (const Mask& m : masks) EXPECT_EQ(DriveLetterFromMask(m.mask), m.letter) << m.mask;
}

}  // namespace

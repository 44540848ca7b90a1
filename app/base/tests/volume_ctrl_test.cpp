// The loudspeaker volume and mute switch on the platform mixer.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/base/tests/speaker_line.h"
#include "platform/audio/mmsystem.h"

namespace {

using speaker_test::Line;
using speaker_test::ReadLine;

TEST(SpeakerVolume, LevelsMuteAndUnmute)
{
    ASSERT_EQ(SetSpeakerMute(0), 1);
    CVolumeCtrl volume;
    struct Step {
        WORD set;
        WORD level;
        DWORD muted;
        int mutedByUs;
    };
    const Step steps[] = {
        {0, 0, 1, 1},          // 0 turns down and mutes
        {1000, 1000, 0, 0},    // any other level unmutes first
        {40000, 40000, 0, 0},  // not muted: the mute switch is left alone
        {65535, 65535, 0, 0},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(volume.SetSpeakerVolume(s.set), 1) << s.set;
        const Line line = ReadLine();
        EXPECT_EQ(line.level, s.level) << s.set;
        EXPECT_EQ(line.muted, s.muted) << s.set;
        EXPECT_EQ(volume.IsMutedByUs(), s.mutedByUs) << s.set;
    }
    // A mute from elsewhere is lifted by the next non-zero level.
    ASSERT_EQ(SetSpeakerMute(1), 1);
    EXPECT_EQ(volume.SetSpeakerVolume(500), 1);
    EXPECT_EQ(ReadLine().muted, 0u);
}

TEST(SpeakerVolume, WithoutMixerEveryOperationFailsAndChangesNothing)
{
    CVolumeCtrl volume;
    ASSERT_EQ(volume.SetSpeakerVolume(1234), 1);
    plat::SetMixerPresent(false);
    WORD level = 77;
    DWORD muted = 77;
    EXPECT_EQ(GetSpeakerVolume(&level), 0);
    EXPECT_EQ(GetSpeakerMute(&muted), 0);
    EXPECT_EQ(SetSpeakerMute(1), 0);
    EXPECT_EQ(volume.SetSpeakerVolume(0), 0);
    EXPECT_EQ(volume.SetSpeakerVolume(9000), 0);
    EXPECT_EQ(level, 77);
    EXPECT_EQ(muted, 77u);
    plat::SetMixerPresent(true);
    EXPECT_EQ(ReadLine().level, 1234);
    EXPECT_EQ(ReadLine().muted, 0u);
}

}  // namespace

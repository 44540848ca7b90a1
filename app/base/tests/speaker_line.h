// The loudspeaker line as the tests read it, on the platform mixer with no sound device.
#pragma once

#include <cstdlib>

#include "app/base/volume_ctrl.h"
#include "platform/audio/mmsystem.h"

namespace speaker_test {

// The mixer runs without a device, set before any test opens it.
inline const bool kSilent = [] {
    setenv("DVDSUITE_AUDIO", "none", 1);
    return true;
}();

struct Line {
    WORD level;
    DWORD muted;
};

inline Line ReadLine()
{
    Line line{0xBEEF, 7};
    GetSpeakerVolume(&line.level);
    GetSpeakerMute(&line.muted);
    return line;
}

}  // namespace speaker_test

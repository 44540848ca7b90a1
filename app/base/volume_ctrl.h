// The loudspeaker volume and mute switch: the speakers destination line of mixer device 0.
// Levels are 0 to 65535; every call opens and closes the mixer on its own.
#pragma once

#include "platform/base/types.h"

// 1 on success, 0 on failure (no mixer, no such line or control).
int GetSpeakerVolume(WORD* level);
int GetSpeakerMute(DWORD* muted);
int SetSpeakerMute(DWORD muted);

class CVolumeCtrl {
public:
    CVolumeCtrl() = default;
    virtual ~CVolumeCtrl() = default;

    // Level 0 also mutes the line; any other level unmutes it first when it is muted (or
    // its mute state cannot be read). The result is that of writing the level.
    int SetSpeakerVolume(WORD level);
    int IsMutedByUs() const { return m_nMutedByUs; }

private:
    int m_nMutedByUs = 0;
};

// The music page's figures: lengths shown as hours, minutes and seconds, and the disc bytes a
// sound file adds to the usage estimate.
#pragma once

#include "platform/base/cstring.h"

// "%02d : %02d : %02d" of hours, minutes and seconds.
CString FormatLength(int seconds);
// The estimate of one sound file from its own disc estimate and its whole seconds:
// (seconds / 0.4 + 1) × 2048 + own + 204,800, truncated, plus 4096.
__int64 MusicEstimateBytes(__int64 ownDiscSize, __int64 seconds);

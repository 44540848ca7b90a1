#include "app/wizard/ez_music_page.h"

CString FormatLength(int seconds) {
    CString text;
    text.Format(L"%02d : %02d : %02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

__int64 MusicEstimateBytes(__int64 ownDiscSize, __int64 seconds) {
    const __int64 s = ownDiscSize + 204800;
    return static_cast<__int64>((static_cast<double>(seconds) / 0.4 + 1) * 2048 + static_cast<double>(s)) + 4096;
}

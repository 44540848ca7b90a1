#include "app/wizard/ez_cd_titles.h"

wchar_t DriveLetterFromMask(DWORD unitMask) {
    int bit = 0;
    for (; bit < 26; ++bit) {
        if (unitMask & 1) break;
        unitMask >>= 1;
    }
    return static_cast<wchar_t>(L'A' + bit);
}

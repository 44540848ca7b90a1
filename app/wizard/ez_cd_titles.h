// The music page's audio-CD side: drive letters of device-change notices.
#pragma once

#include "platform/base/types.h"

// The drive letter of a volume's unit mask: "A" plus the number of the lowest set bit, counting
// at most 26 bits (a mask without any of them gives the character after "Z", which names no
// drive of the list).
wchar_t DriveLetterFromMask(DWORD unitMask);

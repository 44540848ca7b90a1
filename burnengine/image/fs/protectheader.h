// Recognition of the marker that a password-protected data disc carries in one of its
// ISO 9660 volume descriptor sectors. Nothing here writes such a disc.
#pragma once

#include "platform/base/types.h"

constexpr int kProtectedMarkerOffset = 1400;
constexpr int kProtectedMarkerLength = 16;

// 1 when the 16 bytes at offset 1400 of the 2048-byte sector are "VlSimpleSecurity".
int IsProtectedDiscHeader(const BYTE* sector);

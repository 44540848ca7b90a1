// Small helpers shared by the skinned controls and windows: path joining, hexadecimal
// parsing, proportional scaling, parent notification and drag auto-scrolling.
#pragma once

#include "platform/base/types.h"

// Reads at most the last eight characters of `text`, from the end, as hexadecimal digits
// (the low byte of each character; '0'-'9', 'A'-'F', 'a'-'f'); any other character counts as a
// zero digit in its place. NULL gives 0.
DWORD ParseHexW(const WCHAR* text);
// The command line's name for the same reading.
DWORD ParseHexNumber(const WCHAR* text);

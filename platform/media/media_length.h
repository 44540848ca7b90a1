// A media length as a detector answers it (seconds, a double) turned into the 100-ns units the
// program counts in, for a length the program can hold.
#pragma once

#include "platform/media/strmif.h"

// The longest media the program takes: 2^31 - 1 milliseconds (about 24.8 days). Its lengths
// in milliseconds, in frames and in 100-ns units all stay within the integers that count
// them, and its size estimates within 64 bits. No disc holds anything near it; a file that
// declares more (or a negative length, or no number) declares a length that is not its own.
constexpr double kLongestMediaSeconds = 2147483.647;

// Whether `seconds` is a length the program can hold; then `*units` receives it in 100-ns
// units. A caller refuses the file otherwise, as one of an invalid format.
inline bool MediaSecondsToUnits(double seconds, REFERENCE_TIME* units) {
    if (!(seconds >= 0 && seconds <= kLongestMediaSeconds)) return false;
    if (units) *units = static_cast<REFERENCE_TIME>(seconds * static_cast<double>(UNITS));
    return true;
}

// Bounded text helpers of the MMC driver core.
#pragma once

#include <cstddef>

// Appends as much of `src` as fits in a buffer of `size` bytes, which stays terminated (a
// buffer without a terminator in its `size` bytes is ended at its last byte).
void SffStrAppendN(char* dst, const char* src, size_t size);

// AVX-512 forms of kernels of set 5 (kernels_avx512.cpp); each equals the SSE2 form it replaces.
#pragma once

#include <cstdint>

namespace mpegenc::avx512 {

// False when the library was built without them (not an x86-64 build).
bool Available();
// The one-pass conversion and decimation of avx2::ConvertDecimate over the leading multiple
// of 32 columns; gives that count.
int ConvertDecimate(const uint8_t* src, uint8_t* y, uint8_t* cb, uint8_t* cr, int srcStride, int yStride,
                    int cStride, int width, int rows, const int16_t w[9]);
// A block's 64 coefficients in scan order: scanned[n] = block[index[n]]. Gives the mask of the
// nonzero ones in that order (bit n for scanned[n]).
uint64_t ScanBlock(const int16_t* block, const uint16_t* index, int16_t* scanned);

}  // namespace mpegenc::avx512

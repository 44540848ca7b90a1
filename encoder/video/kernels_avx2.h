// AVX2 forms of kernels of set 5 (kernels_avx2.cpp); each equals the SSE2 form it replaces.
#pragma once

#include <cstdint>

namespace mpegenc::avx2 {

// False when the library was built without them (not an x86-64 build).
bool Available();
int Sad16(const uint8_t* ref, const uint8_t* cur, int stride, int rows);
void Sad16Nine(const uint8_t* ref, const uint8_t* cur, int stride, int out[9]);
void SadHalfpelNine(const uint8_t* ref, const uint8_t* cur, int stride, int out[9]);
int Sad4Eight(const uint8_t* ref, const uint8_t* cur, int stride, int out[8]);
int SseHalfpel(const uint8_t* ref, const uint8_t* cur, int stride, int h, int v, int rows);

}  // namespace mpegenc::avx2

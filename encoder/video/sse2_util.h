// Small helpers shared by the SSE2 kernel forms of the video engine.
#pragma once

#if defined(__SSE2__)
#include <cstdint>

#include <emmintrin.h>

namespace mpegenc::sse2 {

// The two 64-bit halves of a _mm_sad_epu8 result added.
inline int SumSad(__m128i s) { return _mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_srli_si128(s, 8)); }

// The four 32-bit lanes added.
inline int SumEpi32(__m128i s) {
    s = _mm_add_epi32(s, _mm_srli_si128(s, 8));
    s = _mm_add_epi32(s, _mm_srli_si128(s, 4));
    return _mm_cvtsi128_si32(s);
}

// Weights a, b for the lanes 2k, 2k + 1 of _mm_madd_epi16.
inline __m128i Pair(int16_t a, int16_t b) {
    return _mm_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(a)) | (static_cast<int32_t>(b) << 16));
}

}  // namespace mpegenc::sse2
#endif

// AVX-512 form of the input picture's one-pass conversion and decimation (kernel set 5),
// installed where the processor has AVX-512BW (vector_level). It computes what the AVX2 and
// SSE2 forms compute, 32 pixels of two rows at a time instead of 16: the same 16-bit products
// summed in 32 bits, the same shifts, saturations and byte averages.
// This file alone is compiled for AVX-512; nothing here runs unless the probe found it.
#include "encoder/video/kernels_avx512.h"

#include <cstddef>
#include <initializer_list>

#if defined(__AVX512F__) && defined(__AVX512BW__)
#include <immintrin.h>

namespace mpegenc::avx512 {

namespace {

// Thirty-two BGRx pixels to Y, Cb and Cr bytes.
class PixelConverter {
public:
    explicit PixelConverter(const int16_t w[9])
        : wyBG_(Pair(w[2], w[1])), wyR1_(Pair(w[0], 16384)), wbBG_(Pair(w[5], w[4])), wbR1_(Pair(w[3], 16384)),
          wrBG_(Pair(w[8], w[7])), wrR1_(Pair(w[6], 16384)) {}

    [[gnu::always_inline]] void ThirtyTwo(const uint8_t* p, __m256i& y, __m256i& cb, __m256i& cr) const {
        __m512i bg0, r10, bg1, r11;
        Split(_mm512_loadu_si512(p), bg0, r10);
        Split(_mm512_loadu_si512(p + 64), bg1, r11);
        const __m512i off16 = _mm512_set1_epi16(16), off128 = _mm512_set1_epi16(128);
        y = Narrow(_mm512_add_epi16(_mm512_packs_epi32(Sum(bg0, r10, wyBG_, wyR1_), Sum(bg1, r11, wyBG_, wyR1_)), off16));
        cb = Narrow(
            _mm512_add_epi16(_mm512_packs_epi32(Sum(bg0, r10, wbBG_, wbR1_), Sum(bg1, r11, wbBG_, wbR1_)), off128));
        cr = Narrow(
            _mm512_add_epi16(_mm512_packs_epi32(Sum(bg0, r10, wrBG_, wrR1_), Sum(bg1, r11, wrBG_, wrR1_)), off128));
    }

private:
    static __m512i Pair(int16_t a, int16_t b) {
        return _mm512_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(a)) | (static_cast<int32_t>(b) << 16));
    }
    // Sixteen pixels, four in each 128-bit lane, as (B, G) and (R, 1) pairs; the fourth byte
    // of every pixel becomes 1, weighted 16384 (the rounding).
    [[gnu::always_inline]] static void Split(__m512i px, __m512i& bg, __m512i& r1) {
        const __m512i z = _mm512_setzero_si512();
        px = _mm512_or_si512(_mm512_and_si512(px, _mm512_set1_epi32(0x00FFFFFF)), _mm512_set1_epi32(0x01000000));
        const __m512 lo = _mm512_castsi512_ps(_mm512_unpacklo_epi8(px, z));
        const __m512 hi = _mm512_castsi512_ps(_mm512_unpackhi_epi8(px, z));
        bg = _mm512_castps_si512(_mm512_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
        r1 = _mm512_castps_si512(_mm512_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    [[gnu::always_inline]] static __m512i Sum(__m512i bg, __m512i r1, __m512i wBG, __m512i wR1) {
        return _mm512_srai_epi32(_mm512_add_epi32(_mm512_madd_epi16(bg, wBG), _mm512_madd_epi16(r1, wR1)), 15);
    }
    // Lane k of the packed words holds pixels 4k..4k+3, then 16+4k..16+4k+3: the 64-bit
    // quarters put in pixel order, then narrowed to bytes with the unsigned saturation of a
    // signed word.
    [[gnu::always_inline]] static __m256i Narrow(__m512i v) {
        v = _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), v);
        return _mm512_cvtusepi16_epi8(_mm512_max_epi16(v, _mm512_setzero_si512()));
    }

    __m512i wyBG_, wyR1_, wbBG_, wbR1_, wrBG_, wrR1_;
};

inline void Store32(uint8_t* d, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v); }

}  // namespace

// Rows are read from the bottom of the picture up, as in the AVX2 form: the two rows after
// the pair being converted are asked for while it is converted.
int ConvertDecimate(const uint8_t* src, uint8_t* y, uint8_t* cb, uint8_t* cr, int srcStride, int yStride,
                    int cStride, int width, int rows, const int16_t w[9]) {
    const PixelConverter px(w);
    const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
    const int done = width & ~31;
    for (int i = 0; i + 1 < rows;
         i += 2, src -= 2 * static_cast<ptrdiff_t>(srcStride), y += 2 * yStride, cb += cStride, cr += cStride) {
        const uint8_t* below = src - srcStride;  // the picture's next row down, a row up in memory
        const uint8_t* next = below - srcStride;
        for (int j = 0; j < done; j += 32) {
            for (const uint8_t* row : {next, next - srcStride}) {
                _mm_prefetch(reinterpret_cast<const char*>(row + 4 * j), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(row + 4 * j + 64), _MM_HINT_T0);
            }
            __m256i y0, b0, r0, y1, b1, r1;
            px.ThirtyTwo(src + 4 * j, y0, b0, r0);
            px.ThirtyTwo(below + 4 * j, y1, b1, r1);
            Store32(y + j, y0);
            Store32(y + yStride + j, y1);
            // The two rows' byte average, then each even/odd pair's; Cb and Cr packed into one
            // register (Cb in each lane's low half), then put in order: Cb's 16, Cr's 16.
            const __m256i vb = _mm256_avg_epu8(b0, b1), vr = _mm256_avg_epu8(r0, r1);
            const __m256i mb = _mm256_avg_epu16(_mm256_and_si256(vb, lowBytes), _mm256_srli_epi16(vb, 8));
            const __m256i mr = _mm256_avg_epu16(_mm256_and_si256(vr, lowBytes), _mm256_srli_epi16(vr, 8));
            const __m256i c = _mm256_permute4x64_epi64(_mm256_packus_epi16(mb, mr), _MM_SHUFFLE(3, 1, 2, 0));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + j / 2), _mm256_castsi256_si128(c));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + j / 2), _mm256_extracti128_si256(c, 1));
        }
    }
    return done;
}

uint64_t ScanBlock(const int16_t* block, const uint16_t* index, int16_t* scanned) {
    // Each output word picks one of the 64 coefficients: bit 5 of its index chooses the half
    // of the block, the bits below the word within that half.
    const __m512i lo = _mm512_loadu_si512(block), hi = _mm512_loadu_si512(block + 32);
    const __m512i a = _mm512_permutex2var_epi16(lo, _mm512_loadu_si512(index), hi);
    const __m512i b = _mm512_permutex2var_epi16(lo, _mm512_loadu_si512(index + 32), hi);
    _mm512_storeu_si512(scanned, a);
    _mm512_storeu_si512(scanned + 32, b);
    return static_cast<uint64_t>(_mm512_test_epi16_mask(a, a)) |
           (static_cast<uint64_t>(_mm512_test_epi16_mask(b, b)) << 32);
}

bool Available() { return true; }

}  // namespace mpegenc::avx512

#else

namespace mpegenc::avx512 {
int ConvertDecimate(const uint8_t*, uint8_t*, uint8_t*, uint8_t*, int, int, int, int, int, const int16_t*) { return 0; }
uint64_t ScanBlock(const int16_t*, const uint16_t*, int16_t*) { return 0; }
bool Available() { return false; }
}  // namespace mpegenc::avx512

#endif

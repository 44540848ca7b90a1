// Input picture kernels: RGB to Y/Cb/Cr conversion, 2:1 decimation and the luminance
// prefilters. The SSE2 kernel set converts eight pixels per step with luminance weights
// stored already scaled by 219/256, and decimates with byte averages sixteen samples per step.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "encoder/common/cpu.h"
#include "encoder/video/kernels_avx2.h"
#include "encoder/video/kernels_avx512.h"
#include "encoder/video/kernels_input.h"
#include "encoder/video/sse2_util.h"
#include "encoder/video/video_engine.h"

namespace mpegenc {

ConvertFunc convert_to_ycbcr = nullptr;
ConvertDecimateFunc convert_decimate_ycbcr = nullptr;
DecimateFunc decimate_2x2 = nullptr;
PrefilterFunc prefilter_level1 = nullptr;
PrefilterFunc prefilter_level2 = nullptr;

namespace {

// Rows 1..7 by matrix_coefficients: Y<-R,G,B, Cb<-R,G,B, Cr<-R,G,B in units of 1/32768.
constexpr int32_t kColourRows[8][9] = {
    {9798, 19235, 3736, -5538, -10846, 16384, 16384, -13730, -2654},  // unused: as row 3
    {6963, 23442, 2363, -3768, -12648, 16384, 16384, -14877, -1507},
    {9798, 19235, 3736, -5538, -10846, 16384, 16384, -13730, -2654},
    {9798, 19235, 3736, -5538, -10846, 16384, 16384, -13730, -2654},
    {9830, 19333, 3604, -5538, -10846, 16384, 16384, -13795, -2589},
    {9798, 19235, 3736, -5538, -10846, 16384, 16384, -13730, -2654},
    {9798, 19235, 3736, -5538, -10846, 16384, 16384, -13730, -2654},
    {6947, 22970, 2851, -3801, -12583, 16384, 16384, -14582, -1802},
};

// Luminance weights of R, G, B already multiplied by 219/256, by matrix code (the SSE2 form).
constexpr int32_t kScaledLuma[8][3] = {{8381, 16454, 3196}, {5956, 20053, 2021}, {8381, 16454, 3196},
                                       {8381, 16454, 3196}, {8409, 16538, 3083}, {8381, 16454, 3196},
                                       {8381, 16454, 3196}, {5942, 19650, 2438}};

inline uint8_t Sat(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

void ConvertPortable(const ColourMatrix& m, const uint8_t* src, uint8_t* y, uint8_t* cb, uint8_t* cr,
                     int srcStride, int dstStride, int width, int rows) {
    const int32_t* c = m.coef;
    for (int i = 0; i < rows; ++i, src -= srcStride, y += dstStride, cb += dstStride, cr += dstStride) {
        const uint8_t* p = src;
        for (int j = 0; j < width; ++j, p += 4) {
            const int32_t B = p[0], G = p[1], R = p[2];
            y[j] = Sat((((c[0] * R + c[1] * G + c[2] * B) * 219 >> 8) + 540672) >> 15);
            cb[j] = Sat((c[3] * R + c[4] * G + c[5] * B + 4210688) >> 15);
            cr[j] = Sat((c[6] * R + c[7] * G + c[8] * B + 4210688) >> 15);
        }
    }
}

void DecimatePortable(const uint8_t* src, uint8_t* dst, int srcStride, int outWidth, int outRows) {
    for (int i = 0; i < outRows; ++i, src += 2 * srcStride, dst += outWidth)
        for (int j = 0; j < outWidth; ++j)
            dst[j] = static_cast<uint8_t>(
                (src[2 * j] + src[2 * j + 1] + src[srcStride + 2 * j] + src[srcStride + 2 * j + 1] + 2) >> 2);
}

// The byte-average form of the SSE kernel sets: avg(avg(A, C), avg(B, D)).
void DecimateAverage(const uint8_t* src, uint8_t* dst, int srcStride, int outWidth, int outRows) {
    for (int i = 0; i < outRows; ++i, src += 2 * srcStride, dst += outWidth)
        for (int j = 0; j < outWidth; ++j) {
            const int l = (src[2 * j] + src[srcStride + 2 * j] + 1) >> 1;
            const int r = (src[2 * j + 1] + src[srcStride + 2 * j + 1] + 1) >> 1;
            dst[j] = static_cast<uint8_t>((l + r + 1) >> 1);
        }
}

// Centre weight `centre` (12 or 4) with the four neighbours; a missing neighbour counts as
// the centre sample.
template <int Centre, int Shift>
void Smooth(const uint8_t* src, uint8_t* dst, int width, int rows) {
    for (int i = 0; i < rows; ++i) {
        const uint8_t* s = src + static_cast<long>(i) * width;
        uint8_t* d = dst + static_cast<long>(i) * width;
        for (int j = 0; j < width; ++j) {
            const int c = s[j];
            const int l = j > 0 ? s[j - 1] : c;
            const int r = j + 1 < width ? s[j + 1] : c;
            const int u = i > 0 ? s[j - width] : c;
            const int dn = i + 1 < rows ? s[j + width] : c;
            d[j] = static_cast<uint8_t>((Centre * c + l + r + u + dn) >> Shift);
        }
    }
}

#if defined(__SSE2__)
inline int16_t W16(int32_t v) { return static_cast<int16_t>(v); }
inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
using sse2::Pair;

void ConvertSse2(const ColourMatrix& m, const uint8_t* src, uint8_t* y, uint8_t* cb, uint8_t* cr, int srcStride,
                 int dstStride, int width, int rows) {
    const int32_t* c = m.coef;
    const int32_t y0 = m.luma[0], y1 = m.luma[1], y2 = m.luma[2];
    // The fourth byte of every pixel is replaced by 1 and weighted 16384, so that each sum
    // carries half of 2^15: (sum + 16.5 · 2^15) >> 15 = ((sum + 2^14) >> 15) + 16, and the
    // same with 128 for the chrominance. Weights of the (B, G) and (R, 1) lane pairs:
    const __m128i wyBG = Pair(W16(y2), W16(y1)), wyR1 = Pair(W16(y0), 16384);
    const __m128i wbBG = Pair(W16(c[5]), W16(c[4])), wbR1 = Pair(W16(c[3]), 16384);
    const __m128i wrBG = Pair(W16(c[8]), W16(c[7])), wrR1 = Pair(W16(c[6]), 16384);
    const __m128i keep = _mm_set1_epi32(0x00FFFFFF), one = _mm_set1_epi32(0x01000000), z = _mm_setzero_si128();
    const __m128i off16 = _mm_set1_epi16(16), off128 = _mm_set1_epi16(128);
    // Four pixels as (B, G) pairs and (R, 1) pairs of 16-bit lanes.
    auto split = [&](__m128i px, __m128i& bg, __m128i& r1) {
        px = _mm_or_si128(_mm_and_si128(px, keep), one);
        const __m128 lo = _mm_castsi128_ps(_mm_unpacklo_epi8(px, z)), hi = _mm_castsi128_ps(_mm_unpackhi_epi8(px, z));
        bg = _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
        r1 = _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
    };
    auto sum = [](__m128i bg, __m128i r1, __m128i wBG, __m128i wR1) {
        return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(bg, wBG), _mm_madd_epi16(r1, wR1)), 15);
    };
    for (int i = 0; i < rows; ++i, src -= srcStride, y += dstStride, cb += dstStride, cr += dstStride) {
        // The rows go from the bottom of the picture up, across the 4 KB pages where the
        // processor's own prefetching stops: the next row's line is asked for meanwhile.
        const uint8_t* next = src - srcStride;
        int j = 0;
        for (; j + 8 <= width; j += 8) {
            if ((j & 15) == 0) _mm_prefetch(reinterpret_cast<const char*>(next + 4 * j), _MM_HINT_T0);
            __m128i bg0, r10, bg1, r11;
            split(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * j)), bg0, r10);
            split(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * j + 16)), bg1, r11);
            const __m128i vy = _mm_add_epi16(_mm_packs_epi32(sum(bg0, r10, wyBG, wyR1), sum(bg1, r11, wyBG, wyR1)), off16);
            const __m128i vb = _mm_add_epi16(_mm_packs_epi32(sum(bg0, r10, wbBG, wbR1), sum(bg1, r11, wbBG, wbR1)), off128);
            const __m128i vr = _mm_add_epi16(_mm_packs_epi32(sum(bg0, r10, wrBG, wrR1), sum(bg1, r11, wrBG, wrR1)), off128);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(y + j), _mm_packus_epi16(vy, vy));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + j), _mm_packus_epi16(vb, vb));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + j), _mm_packus_epi16(vr, vr));
        }
        for (const uint8_t* p = src + 4 * j; j < width; ++j, p += 4) {
            const int32_t B = p[0], G = p[1], R = p[2];
            y[j] = Sat((y0 * R + y1 * G + y2 * B + 540672) >> 15);
            cb[j] = Sat((c[3] * R + c[4] * G + c[5] * B + 4210688) >> 15);
            cr[j] = Sat((c[6] * R + c[7] * G + c[8] * B + 4210688) >> 15);
        }
    }
}

// The AVX2 form over the leading multiple of 16 columns, the SSE2 form over the rest.
void ConvertAvx2(const ColourMatrix& m, const uint8_t* src, uint8_t* y, uint8_t* cb, uint8_t* cr, int srcStride,
                 int dstStride, int width, int rows) {
    const int16_t w[9] = {W16(m.luma[0]), W16(m.luma[1]), W16(m.luma[2]), W16(m.coef[3]), W16(m.coef[4]),
                          W16(m.coef[5]), W16(m.coef[6]), W16(m.coef[7]), W16(m.coef[8])};
    const int done = avx2::Convert(src, y, cb, cr, srcStride, dstStride, width, rows, w);
    if (done < width)
        ConvertSse2(m, src + 4 * done, y + done, cb + done, cr + done, srcStride, dstStride, width - done, rows);
}

// Smooth<Centre, Shift> sixteen samples per step in 16-bit lanes (at most 16 x 255); the
// rows above and below are the row itself at the picture's top and bottom, the first and
// the last columns go through the portable form.
template <int Centre, int Shift, bool Wide = false>
void SmoothSse2(const uint8_t* src, uint8_t* dst, int width, int rows) {
    const __m128i z = _mm_setzero_si128(), centre = _mm_set1_epi16(Centre);
    auto one = [&](const uint8_t* s, const uint8_t* u, const uint8_t* dn, int i, int j, uint8_t* d) {
        const int c = s[j];
        const int l = j > 0 ? s[j - 1] : c;
        const int r = j + 1 < width ? s[j + 1] : c;
        const int up = i > 0 ? u[j] : c;
        const int down = i + 1 < rows ? dn[j] : c;
        d[j] = static_cast<uint8_t>((Centre * c + l + r + up + down) >> Shift);
    };
    for (int i = 0; i < rows; ++i) {
        const uint8_t* s = src + static_cast<long>(i) * width;
        const uint8_t* u = i > 0 ? s - width : s;
        const uint8_t* dn = i + 1 < rows ? s + width : s;
        uint8_t* d = dst + static_cast<long>(i) * width;
        int j = 0;
        if (width > 0) one(s, u, dn, i, j++, d);
        if (Wide) j = avx2::SmoothRow(s, u, dn, d, j, width, Centre, Shift);
        for (; j + 17 <= width; j += 16) {
            auto sum = [&](auto unpack) {
                const __m128i c = unpack(Load16(s + j), z);
                const __m128i n = _mm_add_epi16(_mm_add_epi16(unpack(Load16(s + j - 1), z), unpack(Load16(s + j + 1), z)),
                                                _mm_add_epi16(unpack(Load16(u + j), z), unpack(Load16(dn + j), z)));
                return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(c, centre), n), Shift);
            };
            const __m128i lo = sum([](__m128i a, __m128i b) { return _mm_unpacklo_epi8(a, b); });
            const __m128i hi = sum([](__m128i a, __m128i b) { return _mm_unpackhi_epi8(a, b); });
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + j), _mm_packus_epi16(lo, hi));
        }
        for (; j < width; ++j) one(s, u, dn, i, j, d);
    }
}

void DecimateAverageSse2(const uint8_t* src, uint8_t* dst, int srcStride, int outWidth, int outRows) {
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    for (int i = 0; i < outRows; ++i, src += 2 * srcStride, dst += outWidth) {
        int j = 0;
        for (; j + 16 <= outWidth; j += 16) {
            // avg(A, C) and avg(B, D) side by side, then the mean of each even/odd pair.
            const __m128i* up = reinterpret_cast<const __m128i*>(src + 2 * j);
            const __m128i* down = reinterpret_cast<const __m128i*>(src + srcStride + 2 * j);
            const __m128i v0 = _mm_avg_epu8(_mm_loadu_si128(up), _mm_loadu_si128(down));
            const __m128i v1 = _mm_avg_epu8(_mm_loadu_si128(up + 1), _mm_loadu_si128(down + 1));
            const __m128i m0 = _mm_avg_epu16(_mm_and_si128(v0, lowBytes), _mm_srli_epi16(v0, 8));
            const __m128i m1 = _mm_avg_epu16(_mm_and_si128(v1, lowBytes), _mm_srli_epi16(v1, 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), _mm_packus_epi16(m0, m1));
        }
        for (; j + 8 <= outWidth; j += 8) {
            const __m128i v = _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * j)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + srcStride + 2 * j)));
            const __m128i m = _mm_avg_epu16(_mm_and_si128(v, lowBytes), _mm_srli_epi16(v, 8));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + j), _mm_packus_epi16(m, m));
        }
        for (; j < outWidth; ++j) {
            const int l = (src[2 * j] + src[srcStride + 2 * j] + 1) >> 1;
            const int r = (src[2 * j + 1] + src[srcStride + 2 * j + 1] + 1) >> 1;
            dst[j] = static_cast<uint8_t>((l + r + 1) >> 1);
        }
    }
}

// Conversion and decimation of set 5 two rows at a time: at vector level `Level` the AVX-512
// pass over the leading multiple of 32 columns and the AVX2 pass over the next 16, then the
// rest in pieces converted into small buffers and decimated from there while they are still
// in the first-level cache. The decimation is the byte-average form of the set, on the
// already rounded and saturated bytes, so the bytes are those of the two passes over whole
// planes.
template <int Level>
void ConvertDecimateSse2(const ColourMatrix& m, const uint8_t* src, uint8_t* y, uint8_t* cb, uint8_t* cr,
                         int srcStride, int yStride, int cStride, int width, int rows) {
    int done = 0;
    if (Level >= kVectorAvx2) {
        const int16_t w[9] = {W16(m.luma[0]), W16(m.luma[1]), W16(m.luma[2]), W16(m.coef[3]), W16(m.coef[4]),
                              W16(m.coef[5]), W16(m.coef[6]), W16(m.coef[7]), W16(m.coef[8])};
        if (Level >= kVectorAvx512) done = avx512::ConvertDecimate(src, y, cb, cr, srcStride, yStride, cStride, width, rows, w);
        done += avx2::ConvertDecimate(src + 4 * done, y + done, cb + done / 2, cr + done / 2, srcStride, yStride,
                                      cStride, width - done, rows, w);
    }
    constexpr int kPiece = 1024;  // pixels, even: a whole row of the usual sizes
    alignas(16) uint8_t wide[2][2 * kPiece];
    for (int i = 0; i + 1 < rows; i += 2) {
        const uint8_t* s = src - static_cast<ptrdiff_t>(i) * srcStride;
        uint8_t* yr = y + static_cast<ptrdiff_t>(i) * yStride;
        const ptrdiff_t c = static_cast<ptrdiff_t>(i / 2) * cStride;
        for (int j = done; j < width; j += kPiece) {
            const int n = std::min(kPiece, width - j);
            ConvertSse2(m, s + 4 * j, yr + j, wide[0], wide[1], srcStride, yStride, n, 1);
            ConvertSse2(m, s - srcStride + 4 * j, yr + yStride + j, wide[0] + kPiece, wide[1] + kPiece, srcStride,
                        yStride, n, 1);
            DecimateAverageSse2(wide[0], cb + c + j / 2, kPiece, n / 2, 1);
            DecimateAverageSse2(wide[1], cr + c + j / 2, kPiece, n / 2, 1);
        }
    }
}
#endif

}  // namespace

ColourMatrix load_colour_matrix(int code) {
    if (code < 1 || code > 7) code = 3;
    ColourMatrix m{};
    for (int i = 0; i < 9; ++i) m.coef[i] = kColourRows[code][i];
    for (int i = 0; i < 3; ++i) m.luma[i] = kScaledLuma[code][i];
    return m;
}

void install_input_kernels() {
    const int set = effective_kernel_set(kernel_set_code());
    ConvertFunc convert = ConvertPortable;
    ConvertDecimateFunc fused = nullptr;
    DecimateFunc decimate = (set == 3 || set == 5) ? DecimateAverage : DecimatePortable;
    PrefilterFunc level1 = Smooth<12, 4>;
    PrefilterFunc level2 = Smooth<4, 3>;
#if defined(__SSE2__)
    if (set == 5) {
        convert = ConvertSse2;
        fused = ConvertDecimateSse2<kVectorSse2>;
        if (vector_level() >= kVectorAvx2 && avx2::Available()) {
            convert = ConvertAvx2;
            fused = ConvertDecimateSse2<kVectorAvx2>;
            if (vector_level() >= kVectorAvx512 && avx512::Available()) fused = ConvertDecimateSse2<kVectorAvx512>;
        }
        decimate = DecimateAverageSse2;
        level1 = SmoothSse2<12, 4>;
        level2 = SmoothSse2<4, 3>;
        if (vector_level() >= kVectorAvx2 && avx2::Available()) {
            level1 = SmoothSse2<12, 4, true>;
            level2 = SmoothSse2<4, 3, true>;
        }
    }
#endif
    std::lock_guard<std::mutex> lock(kernel_slot_mutex());
    set_kernel_slot(convert_to_ycbcr, convert);
    set_kernel_slot(convert_decimate_ycbcr, fused);
    set_kernel_slot(decimate_2x2, decimate);
    set_kernel_slot(prefilter_level1, level1);
    set_kernel_slot(prefilter_level2, level2);
}

// Vertical two-row mean. The last row has no row below it and keeps its own samples, so
// every row of the destination is written.
void prefilter_blend(const uint8_t* src, uint8_t* dst, int width, int rows) {
    if (rows <= 0) return;
    for (int i = 0; i + 1 < rows; ++i) {
        const uint8_t* a = src + static_cast<long>(i) * width;
        uint8_t* d = dst + static_cast<long>(i) * width;
        for (int j = 0; j < width; ++j) d[j] = static_cast<uint8_t>((a[j] + a[j + width] + 1) >> 1);
    }
    const long last = static_cast<long>(rows - 1) * width;
    for (int j = 0; j < width; ++j) dst[last + j] = src[last + j];
}

}  // namespace mpegenc

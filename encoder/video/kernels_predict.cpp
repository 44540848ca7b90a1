// Motion-compensated block prediction, the intra prediction fill and the block variance.
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "encoder/common/cpu.h"
#include "encoder/video/kernels_avx2.h"
#include "encoder/video/sse2_util.h"
#include "encoder/video/video_engine.h"

namespace mpegenc {

// Null until install_prediction_kernels fills this slot and the next; block_variance is filled
// separately by install_activity_kernel. A call through a slot before its installer has run goes
// through a null pointer.
PredictBlockFunc predict_block = nullptr;
FillBlockFunc fill_block_128 = nullptr;
BlockVarianceFunc block_variance = nullptr;

namespace {

// H and V are compile-time flags, so the tests inside the inner loop cost nothing at run time.
// With H set the loop reads one column beyond width, with V one row beyond rows, so the reference
// must be readable there.
template <int H, int V>
void PredictCase(const uint8_t* r, uint8_t* d, int stride, int width, int rows, int average) {
    for (int i = 0; i < rows; ++i, r += stride, d += stride) {
        for (int j = 0; j < width; ++j) {
            int p;
            if (!H && !V)
                p = r[j];
            else if (H && !V)
                p = (r[j] + r[j + 1] + 1) >> 1;
            else if (!H && V)
                p = (r[j] + r[j + stride] + 1) >> 1;
            else
                p = (r[j] + r[j + 1] + r[j + stride] + r[j + stride + 1] + 2) >> 2;
            // With average set, the destination must already hold another prediction, which is
            // blended in with halves rounded up: d = 10 and p = 13 give 12.
            d[j] = static_cast<uint8_t>(average ? (d[j] + p + 1) >> 1 : p);
        }
    }
}

void PredictBlockPortable(const uint8_t* ref, uint8_t* dst, int stride, int width, int rows, int x,
                          int y, int mx, int my, int average) {
    // Vectors are in half samples. The shift rounds towards minus infinity and bit 0 keeps the
    // half, which also works for negative vectors: mx = -3 gives a whole offset of -2 plus one
    // half, or -1.5.
    const uint8_t* r = ref + static_cast<long>(y + (my >> 1)) * stride + x + (mx >> 1);
    uint8_t* d = dst + static_cast<long>(y) * stride + x;
    // Bit 0 selects horizontal and bit 1 vertical interpolation, so 3 is the diagonal case.
    switch ((mx & 1) | ((my & 1) << 1)) {
        case 0: PredictCase<0, 0>(r, d, stride, width, rows, average); break;
        case 1: PredictCase<1, 0>(r, d, stride, width, rows, average); break;
        case 2: PredictCase<0, 1>(r, d, stride, width, rows, average); break;
        default: PredictCase<1, 1>(r, d, stride, width, rows, average); break;
    }
}

void FillBlockPortable(uint8_t* dst, int width, int rows, int stride) {
    for (int i = 0; i < rows; ++i, dst += stride)
        for (int j = 0; j < width; ++j) dst[j] = 128;
}

unsigned BlockVariancePortable(const uint8_t* b, int stride) {
    uint32_t s1 = 0, s2 = 0;
    for (int i = 0; i < 8; ++i, b += stride)
        for (int j = 0; j < 8; ++j) {
            s1 += b[j];
            s2 += static_cast<uint32_t>(b[j]) * b[j];
        }
    // The difference is 64 * 64 times the variance, so the shift by 11 leaves twice the variance,
    // rounded down. For 32 samples of 100 and 32 of 104 (variance 4), it is 42631168 - 42614784 =
    // 16384, giving 8. Both terms reach at most 266342400, so 32 bits suffice, and the difference
    // is never negative.
    return (64u * s2 - s1 * s1) >> 11;
}

#if defined(__SSE2__)
// 16-byte vector forms (kernel set 5), exact in every case: the diagonal case sums in 16 bits.
template <int Width>
inline __m128i LoadRow(const uint8_t* p) {
    // The 8-wide form reads just 8 bytes and zeroes the upper half of the register, so it touches
    // nothing to the right of the block.
    if (Width == 16) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
template <int Width>
inline void StoreRow(uint8_t* p, __m128i v) {
    // An 8-wide store must write the low half only, or it would overwrite the 8 samples to the
    // right of the block.
    if (Width == 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

template <int Width, int H, int V, int Average>
void PredictCaseSse2(const uint8_t* r, uint8_t* d, int stride, int rows) {
    const __m128i z = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    for (int i = 0; i < rows; ++i, r += stride, d += stride) {
        __m128i p;
        if (!H && !V) {
            p = LoadRow<Width>(r);
        } else if (H && !V) {
            // The byte average rounds halves up, the same as (a + b + 1) >> 1 in PredictCase.
            p = _mm_avg_epu8(LoadRow<Width>(r), LoadRow<Width>(r + 1));
        } else if (!H && V) {
            p = _mm_avg_epu8(LoadRow<Width>(r), LoadRow<Width>(r + stride));
        } else {
            const __m128i a = LoadRow<Width>(r), b = LoadRow<Width>(r + 1);
            const __m128i c = LoadRow<Width>(r + stride), e = LoadRow<Width>(r + stride + 1);
            // Averaging byte averages would round twice: samples 0, 0, 0, 1 would give 1 where the
            // portable form gives (1 + 2) >> 2 = 0. The widened sum is at most 4 * 255 + 2 = 1022,
            // which fits in 16 bits.
            const __m128i lo = _mm_srli_epi16(
                _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z)),
                                            _mm_add_epi16(_mm_unpacklo_epi8(c, z), _mm_unpacklo_epi8(e, z))),
                              two),
                2);
            const __m128i hi = _mm_srli_epi16(
                _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z)),
                                            _mm_add_epi16(_mm_unpackhi_epi8(c, z), _mm_unpackhi_epi8(e, z))),
                              two),
                2);
            // Each value is already at most 255, so the pack never saturates. For width 8 the high
            // half comes from zeroed bytes and StoreRow drops it.
            p = _mm_packus_epi16(lo, hi);
        }
        if (Average) p = _mm_avg_epu8(p, LoadRow<Width>(d));
        StoreRow<Width>(d, p);
    }
}

// h and v must be exactly 0 or 1, since they are combined into the case number unmasked;
// PredictBlockSse2 masks them before the call.
template <int Width, int Average>
void PredictWidthSse2(const uint8_t* r, uint8_t* d, int stride, int rows, int h, int v) {
    switch (h | (v << 1)) {
        case 0: PredictCaseSse2<Width, 0, 0, Average>(r, d, stride, rows); break;
        case 1: PredictCaseSse2<Width, 1, 0, Average>(r, d, stride, rows); break;
        case 2: PredictCaseSse2<Width, 0, 1, Average>(r, d, stride, rows); break;
        default: PredictCaseSse2<Width, 1, 1, Average>(r, d, stride, rows); break;
    }
}

// Widths 16 and 8 only; any other width writes nothing.
void PredictBlockSse2(const uint8_t* ref, uint8_t* dst, int stride, int width, int rows, int x, int y, int mx,
                      int my, int average) {
    const uint8_t* r = ref + static_cast<long>(y + (my >> 1)) * stride + x + (mx >> 1);
    uint8_t* d = dst + static_cast<long>(y) * stride + x;
    const int h = mx & 1, v = my & 1;
    if (width == 16)
        average ? PredictWidthSse2<16, 1>(r, d, stride, rows, h, v) : PredictWidthSse2<16, 0>(r, d, stride, rows, h, v);
    else if (width == 8)
        average ? PredictWidthSse2<8, 1>(r, d, stride, rows, h, v) : PredictWidthSse2<8, 0>(r, d, stride, rows, h, v);
}

// The same with the 16-wide blocks of an even number of rows two rows a step and the 8-wide
// ones of a multiple of four rows four rows a step (AVX2).
void PredictBlockAvx2(const uint8_t* ref, uint8_t* dst, int stride, int width, int rows, int x, int y, int mx,
                      int my, int average) {
    const uint8_t* r = ref + static_cast<long>(y + (my >> 1)) * stride + x + (mx >> 1);
    // The fallback below gets the original ref and dst rather than r, because PredictBlockSse2
    // applies the block position and vector itself.
    if (width == 16 && !(rows & 1))
        avx2::Predict16(r, dst + static_cast<long>(y) * stride + x, stride, rows, mx & 1, my & 1, average);
    else if (width == 8 && !(rows & 3))
        avx2::Predict8(r, dst + static_cast<long>(y) * stride + x, stride, rows, mx & 1, my & 1, average);
    else
        PredictBlockSse2(ref, dst, stride, width, rows, x, y, mx, my, average);
}

// Widths 16 and 8 only, in 8-byte stores; any other width writes nothing.
void FillBlockSse2(uint8_t* dst, int width, int rows, int stride) {
    if (width != 16 && width != 8) return;
    // 128 is outside the range of a signed char; the cast keeps the bit pattern, so each byte is
    // stored as unsigned 128.
    const __m128i v = _mm_set1_epi8(static_cast<char>(128));
    for (int i = 0; i < rows; ++i, dst += stride)
        for (int j = 0; j < width; j += 8) _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + j), v);
}

unsigned BlockVarianceSse2(const uint8_t* b, int stride) {
    const __m128i z = _mm_setzero_si128();
    __m128i s1 = z, s2 = z;
    // Two 8-sample rows share one register, so four steps cover the block.
    for (int i = 0; i < 8; i += 2, b += 2 * stride) {
        const __m128i a = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + stride)));
        // A SAD against zero is a plain sum of the bytes, left as one partial sum in each 64-bit
        // half.
        s1 = _mm_add_epi64(s1, _mm_sad_epu8(a, z));
        const __m128i lo = _mm_unpacklo_epi8(a, z), hi = _mm_unpackhi_epi8(a, z);
        // Multiplying the widened samples by themselves and adding neighbouring pairs gives 32-bit
        // sums of squares, which SumEpi32 folds into one total after the loop.
        s2 = _mm_add_epi32(s2, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
    }
    const uint32_t S1 = static_cast<uint32_t>(sse2::SumSad(s1));
    const uint32_t S2 = static_cast<uint32_t>(sse2::SumEpi32(s2));
    return (64u * S2 - S1 * S1) >> 11;
}
#endif

}  // namespace

void install_prediction_kernels() {
    PredictBlockFunc predict = PredictBlockPortable;
    FillBlockFunc fill = FillBlockPortable;
#if defined(__SSE2__)
    if (effective_kernel_set(kernel_set_code()) == 5) {
        predict = PredictBlockSse2;
        fill = FillBlockSse2;
        // Only prediction has an AVX2 form here; the fill stays with the SSE2 one at that level.
        if (vector_level() >= kVectorAvx2 && avx2::Available()) predict = PredictBlockAvx2;
    }
#endif
    // The choice is made before taking the lock, which is held just for the stores. The motion
    // installers take the same mutex for their slots.
    std::lock_guard<std::mutex> lock(kernel_slot_mutex());
    set_kernel_slot(predict_block, predict);
    set_kernel_slot(fill_block_128, fill);
}

void install_activity_kernel() {
    BlockVarianceFunc variance = BlockVariancePortable;
#if defined(__SSE2__)
    if (effective_kernel_set(kernel_set_code()) == 5) {
        variance = BlockVarianceSse2;
        // Both conditions are needed: the configured vector level must permit AVX2 and
        // avx2::Available() must report it, otherwise the SSE2 form stays.
        if (vector_level() >= kVectorAvx2 && avx2::Available()) variance = avx2::BlockVariance;
    }
#endif
    std::lock_guard<std::mutex> lock(kernel_slot_mutex());
    set_kernel_slot(block_variance, variance);
}

}  // namespace mpegenc

// Forward and inverse quantisation of 8x8 coefficient blocks, with MPEG-1 oddification and
// MPEG-2 mismatch control. By kernel set: the portable set quantises exactly; sets 1, 2 and 4
// try a fixed-point non-intra quantiser first; sets 3 and 5 quantise by single-precision
// reciprocals of the weight times the scale. Every vector set reconstructs exactly as the
// portable forms do, as a decoder must.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "encoder/common/cpu.h"
#include "encoder/video/kernels_avx2.h"
#include "encoder/video/kernels_avx512.h"
#include "encoder/video/sse2_util.h"
#include "encoder/video/video_engine.h"

namespace mpegenc {

QuantIntraFunc quant_intra = nullptr;
QuantNonIntraFunc quant_non_intra = nullptr;
ScanBlockFunc scan_block = nullptr;
IquantIntraFunc iquant_intra_mpeg1 = nullptr, iquant_intra_mpeg2 = nullptr;
IquantNonIntraFunc iquant_non_intra_mpeg1 = nullptr, iquant_non_intra_mpeg2 = nullptr;

namespace {

inline int Sign(int v) { return (v > 0) - (v < 0); }
inline int Clamp2048(int v) { return v < -2048 ? -2048 : (v > 2047 ? 2047 : v); }

int QuantIntraExact(const int16_t* src, int16_t* dst, int p, const uint8_t* wi, int qs) {
    const bool mpeg2 = video_engine().p.mpeg2 != 0;
    const int d = src[0], r = 4 >> p, s = 3 - p;
    dst[0] = static_cast<int16_t>(d >= 0 ? (d + r) >> s : -((r - d) >> s));
    int ok = 1;
    for (int i = 1; i < 64; ++i) {
        const int v = src[i];
        const int a = std::abs(v);
        const int w = wi[i] * qs;
        int level = (32 * a + w) / (2 * w);
        if (level > 255) {
            ok = 0;
            level = mpeg2 ? (level > 2047 ? 2047 : level) : 255;
        }
        dst[i] = static_cast<int16_t>(v < 0 ? -level : level);
    }
    return ok;
}

int QuantNonIntraExact(const int16_t* src, int16_t* dst, const uint16_t* wn16, const uint16_t*, int qs) {
    const int max = video_engine().p.mpeg2 ? 2047 : 255;
    int nonzero = 0;
    for (int i = 0; i < 64; ++i) {
        const int v = src[i];
        int level = 32 * std::abs(v) / (2 * wn16[i] * qs);
        if (level > max) level = max;
        dst[i] = static_cast<int16_t>(v < 0 ? -level : level);
        nonzero |= level;
    }
    return nonzero != 0;
}

void IquantIntraMpeg1(const int16_t* src, int16_t* dst, int p, const uint8_t* wi, int qs) {
    dst[0] = static_cast<int16_t>(src[0] * (1 << (3 - p)));
    for (int i = 1; i < 64; ++i) {
        int v = src[i] * wi[i] * qs / 16;
        if (v != 0 && (v & 1) == 0) v -= Sign(v);
        dst[i] = static_cast<int16_t>(Clamp2048(v));
    }
}

void IquantNonIntraMpeg1(const int16_t* src, int16_t* dst, const uint8_t* wn, int qs) {
    for (int i = 0; i < 64; ++i) {
        const int l = src[i];
        int v = 0;
        if (l) {
            v = (2 * l + Sign(l)) * wn[i] * qs / 32;
            if (v != 0 && (v & 1) == 0) v -= Sign(v);
        }
        dst[i] = static_cast<int16_t>(Clamp2048(v));
    }
}

void Mismatch(int16_t* dst) {
    int sum = 0;
    for (int i = 0; i < 64; ++i) sum += dst[i];
    if ((sum & 1) == 0) dst[63] = static_cast<int16_t>(dst[63] ^ 1);
}

void IquantIntraMpeg2(const int16_t* src, int16_t* dst, int p, const uint8_t* wi, int qs) {
    dst[0] = static_cast<int16_t>(src[0] * (1 << (3 - p)));
    for (int i = 1; i < 64; ++i) dst[i] = static_cast<int16_t>(Clamp2048(src[i] * wi[i] * qs / 16));
    Mismatch(dst);
}

void IquantNonIntraMpeg2(const int16_t* src, int16_t* dst, const uint8_t* wn, int qs) {
    for (int i = 0; i < 64; ++i) {
        const int l = src[i];
        dst[i] = static_cast<int16_t>(l ? Clamp2048((2 * l + Sign(l)) * wn[i] * qs / 32) : 0);
    }
    Mismatch(dst);
}

#if defined(__SSE2__)
// The reciprocal tables of sets 3 and 5; set 5 also gets the non-intra reconstruction
// factors (each a multiple of 1/32 below 1,000, exact in single precision) and the limits.
void BuildReciprocals(QuantReciprocals& r, const uint8_t* wi, const uint8_t* wn, bool mpeg2, bool set5) {
    for (int qs = 1; qs <= 112; ++qs)
        for (int i = 0; i < 64; ++i) {
            r.intra[qs][i] = static_cast<float>(16.0L / (static_cast<long double>(wi[i]) * qs));
            r.non_intra[qs][i] = static_cast<float>(16.0L / (static_cast<long double>(wn[i]) * qs));
            if (set5) r.non_intra_recon[qs][i] = static_cast<float>(qs * wn[i]) / 32.0f;
        }
    if (!set5) return;
    const int16_t max = mpeg2 ? 2047 : 255;
    for (int k = 0; k < 8; ++k) {
        r.level_max[k] = max;
        r.level_min[k] = static_cast<int16_t>(-max);
    }
}

inline int ScaleRow(int qs) { return qs < 1 ? 1 : (qs > 112 ? 112 : qs); }

// Eight signed 16-bit values as two vectors of single-precision values.
inline void ToFloat(__m128i v, __m128& lo, __m128& hi) {
    lo = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
    hi = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16));
}

// Levels trunc(|c| * 16 / (Wi * qs) + 0.5); the result is 0 when any AC level exceeds 255.
// Set 5's form takes the limit from the tables' vector, set 3's makes it.
template <bool LimitFromTable>
int QuantIntraSse2(const int16_t* src, int16_t* dst, int p, const uint8_t*, int qs) {
    const VideoEngineState& e = video_engine();
    const bool mpeg2 = e.p.mpeg2 != 0;
    const float* recip = e.recip->intra[ScaleRow(qs)];
    const int d = src[0], r = 4 >> p, s = 3 - p;
    const int16_t dc = static_cast<int16_t>(d >= 0 ? (d + r) >> s : -((r - d) >> s));
    const __m128i limit = LimitFromTable ? _mm_load_si128(reinterpret_cast<const __m128i*>(e.recip->level_max))
                                         : _mm_set1_epi16(mpeg2 ? 2047 : 255);
    const __m128i over = _mm_set1_epi16(255);
    const __m128 half = _mm_set1_ps(0.5f);
    __m128i flag = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i sign = _mm_srai_epi16(v, 15);
        const __m128i a = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
        __m128 lo, hi;
        ToFloat(a, lo, hi);
        const __m128i qlo = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(lo, _mm_load_ps(recip + i)), half));
        const __m128i qhi = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(hi, _mm_load_ps(recip + i + 4)), half));
        __m128i level = _mm_packs_epi32(qlo, qhi);
        if (i == 0) level = _mm_insert_epi16(level, 0, 0);  // the DC takes no part in the check
        flag = _mm_or_si128(flag, _mm_cmpgt_epi16(level, over));
        level = _mm_min_epi16(level, limit);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_sub_epi16(_mm_xor_si128(level, sign), sign));
    }
    dst[0] = dc;
    return _mm_movemask_epi8(flag) == 0 ? 1 : 0;
}

// Levels trunc(c * 16 / (Wn * qs)), limited to the stream's largest level (set 5: the
// tables' limit vectors).
template <bool LimitFromTable>
int QuantNonIntraSse2(const int16_t* src, int16_t* dst, const uint16_t*, const uint16_t*, int qs) {
    const VideoEngineState& e = video_engine();
    const int16_t max = e.p.mpeg2 ? 2047 : 255;
    const float* recip = e.recip->non_intra[ScaleRow(qs)];
    const __m128i hiLimit = LimitFromTable ? _mm_load_si128(reinterpret_cast<const __m128i*>(e.recip->level_max))
                                           : _mm_set1_epi16(max);
    const __m128i loLimit = LimitFromTable ? _mm_load_si128(reinterpret_cast<const __m128i*>(e.recip->level_min))
                                           : _mm_set1_epi16(static_cast<int16_t>(-max));
    __m128i any = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 8) {
        __m128 lo, hi;
        ToFloat(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), lo, hi);
        const __m128i qlo = _mm_cvttps_epi32(_mm_mul_ps(lo, _mm_load_ps(recip + i)));
        const __m128i qhi = _mm_cvttps_epi32(_mm_mul_ps(hi, _mm_load_ps(recip + i + 4)));
        const __m128i level = _mm_max_epi16(_mm_min_epi16(_mm_packs_epi32(qlo, qhi), hiLimit), loLimit);
        any = _mm_or_si128(any, level);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), level);
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) != 0xFFFF ? 1 : 0;
}
// The AVX2 forms of QuantIntraSse2 and IquantIntraMpeg2Sse2: the same DC and the same
// reciprocals and limits.
int QuantIntraAvx2(const int16_t* src, int16_t* dst, int p, const uint8_t*, int qs) {
    const VideoEngineState& e = video_engine();
    const int d = src[0], r = 4 >> p, s = 3 - p;
    const int16_t dc = static_cast<int16_t>(d >= 0 ? (d + r) >> s : -((r - d) >> s));
    const int ok = avx2::QuantIntra(src, dst, e.recip->intra[ScaleRow(qs)], e.p.mpeg2 ? 2047 : 255);
    dst[0] = dc;
    return ok;
}
void IquantIntraMpeg2Avx2(const int16_t* src, int16_t* dst, int p, const uint8_t* wi, int qs) {
    avx2::IquantIntraMpeg2(src, dst, static_cast<int16_t>(src[0] * (1 << (3 - p))), wi, qs);
}
// The AVX2 form of QuantNonIntraSse2, given the same reciprocals and limit.
int QuantNonIntraAvx2(const int16_t* src, int16_t* dst, const uint16_t*, const uint16_t*, int qs) {
    const VideoEngineState& e = video_engine();
    return avx2::QuantNonIntra(src, dst, e.recip->non_intra[ScaleRow(qs)], e.p.mpeg2 ? 2047 : 255);
}
// Exact 16 x 16 -> 32-bit products of eight lanes, as two vectors of four.
inline void Products(__m128i a, __m128i b, __m128i& lo, __m128i& hi) {
    const __m128i l = _mm_mullo_epi16(a, b), h = _mm_mulhi_epi16(a, b);
    lo = _mm_unpacklo_epi16(l, h);
    hi = _mm_unpackhi_epi16(l, h);
}
// v / 2^Shift truncated toward zero.
template <int Shift>
inline __m128i DivTrunc(__m128i v) {
    const __m128i bias = _mm_and_si128(_mm_srai_epi32(v, 31), _mm_set1_epi32((1 << Shift) - 1));
    return _mm_srai_epi32(_mm_add_epi32(v, bias), Shift);
}
// Limits to -2048..2047 (saturating to 16 bits first keeps the order of larger values).
inline __m128i Clamp2048Pack(__m128i lo, __m128i hi) {
    return _mm_max_epi16(_mm_min_epi16(_mm_packs_epi32(lo, hi), _mm_set1_epi16(2047)), _mm_set1_epi16(-2048));
}
inline int SumLanes16(__m128i acc) { return sse2::SumEpi32(_mm_madd_epi16(acc, _mm_set1_epi16(1))); }

// MPEG-2 reconstruction, exactly as the portable forms: weights times the scale fit 16 bits.
void IquantIntraMpeg2Sse2(const int16_t* src, int16_t* dst, int p, const uint8_t* wi, int qs) {
    const int dc = src[0] * (1 << (3 - p));
    const __m128i z = _mm_setzero_si128(), q = _mm_set1_epi16(static_cast<int16_t>(qs));
    int sum = 0;
    for (int i = 0; i < 64; i += 8) {
        const __m128i w = _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(wi + i)), z), q);
        __m128i lo, hi;
        Products(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), w, lo, hi);
        __m128i v = Clamp2048Pack(DivTrunc<4>(lo), DivTrunc<4>(hi));
        if (i == 0) v = _mm_insert_epi16(v, dc, 0);
        sum += SumLanes16(v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
    }
    if ((sum & 1) == 0) dst[63] = static_cast<int16_t>(dst[63] ^ 1);
}

void IquantNonIntraMpeg2Sse2(const int16_t* src, int16_t* dst, const uint8_t* wn, int qs) {
    const __m128i z = _mm_setzero_si128(), q = _mm_set1_epi16(static_cast<int16_t>(qs));
    __m128i acc = z;
    for (int i = 0; i < 64; i += 8) {
        const __m128i w = _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(wn + i)), z), q);
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        // 2·L + sign(L): sign is -1, 0 or 1.
        const __m128i sign = _mm_sub_epi16(_mm_cmpgt_epi16(z, l), _mm_cmpgt_epi16(z, _mm_sub_epi16(z, l)));
        const __m128i twice = _mm_add_epi16(_mm_add_epi16(l, l), sign);
        __m128i lo, hi;
        Products(twice, w, lo, hi);
        const __m128i v = Clamp2048Pack(DivTrunc<5>(lo), DivTrunc<5>(hi));
        acc = _mm_add_epi16(acc, _mm_and_si128(v, _mm_set1_epi16(1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
    }
    // Only the parity of the sum matters: the sum of the lowest bits has it.
    if ((SumLanes16(acc) & 1) == 0) dst[63] = static_cast<int16_t>(dst[63] ^ 1);
}

// MPEG-2 non-intra reconstruction of set 5: (2·L + sign(L)) times the scale's factors
// qs · Wn / 32 in single precision, truncated. A value below 2048 in magnitude has at most
// 16 significant bits, so the product is exact and the result the portable one; a larger one
// is limited either way.
void IquantNonIntraMpeg2Recon(const int16_t* src, int16_t* dst, const uint8_t*, int qs) {
    const float* recon = video_engine().recip->non_intra_recon[ScaleRow(qs)];
    const __m128i z = _mm_setzero_si128();
    __m128i acc = z;
    for (int i = 0; i < 64; i += 8) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i sign = _mm_sub_epi16(_mm_cmpgt_epi16(z, l), _mm_cmpgt_epi16(z, _mm_sub_epi16(z, l)));
        __m128 lo, hi;
        ToFloat(_mm_add_epi16(_mm_add_epi16(l, l), sign), lo, hi);
        const __m128i vlo = _mm_cvttps_epi32(_mm_mul_ps(lo, _mm_load_ps(recon + i)));
        const __m128i vhi = _mm_cvttps_epi32(_mm_mul_ps(hi, _mm_load_ps(recon + i + 4)));
        const __m128i v = Clamp2048Pack(vlo, vhi);
        acc = _mm_add_epi16(acc, _mm_and_si128(v, _mm_set1_epi16(1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
    }
    if ((SumLanes16(acc) & 1) == 0) dst[63] = static_cast<int16_t>(dst[63] ^ 1);
}

// MPEG-1 oddification of exact 32-bit values: an even value other than 0 moves one toward 0.
inline __m128i Oddify(__m128i v) {
    const __m128i z = _mm_setzero_si128();
    const __m128i sign = _mm_sub_epi32(_mm_cmpgt_epi32(z, v), _mm_cmpgt_epi32(v, z));
    const __m128i even = _mm_cmpeq_epi32(_mm_and_si128(v, _mm_set1_epi32(1)), z);
    return _mm_sub_epi32(v, _mm_and_si128(_mm_andnot_si128(_mm_cmpeq_epi32(v, z), even), sign));
}

// Eight weights times the scale as 16-bit values (at most 255 * 112).
inline __m128i ScaledWeights(const uint8_t* w, __m128i q) {
    return _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w)), _mm_setzero_si128()), q);
}

// MPEG-1 reconstruction, the portable values: L · Wi · qs / 16 (intra) or
// (2·L + sign(L)) · Wn · qs / 32 (non-intra) truncated, made odd toward zero, limited to
// -2048..2047; the intra DC is L << (3 - p).
void IquantIntraMpeg1Sse2(const int16_t* src, int16_t* dst, int p, const uint8_t* wi, int qs) {
    const int dc = src[0] * (1 << (3 - p));
    const __m128i q = _mm_set1_epi16(static_cast<int16_t>(qs));
    for (int i = 0; i < 64; i += 8) {
        __m128i lo, hi;
        Products(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), ScaledWeights(wi + i, q), lo, hi);
        __m128i v = Clamp2048Pack(Oddify(DivTrunc<4>(lo)), Oddify(DivTrunc<4>(hi)));
        if (i == 0) v = _mm_insert_epi16(v, dc, 0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
    }
}

void IquantNonIntraMpeg1Sse2(const int16_t* src, int16_t* dst, const uint8_t* wn, int qs) {
    const __m128i z = _mm_setzero_si128(), q = _mm_set1_epi16(static_cast<int16_t>(qs));
    for (int i = 0; i < 64; i += 8) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i sign = _mm_sub_epi16(_mm_cmpgt_epi16(z, l), _mm_cmpgt_epi16(z, _mm_sub_epi16(z, l)));
        __m128i lo, hi;
        Products(_mm_add_epi16(_mm_add_epi16(l, l), sign), ScaledWeights(wn + i, q), lo, hi);
        const __m128i v = Clamp2048Pack(Oddify(DivTrunc<5>(lo)), Oddify(DivTrunc<5>(hi)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
    }
}

// Non-intra quantisation of sets 1, 2 and 4. At scales of 3 or more a fixed-point path goes
// first: with R = Rn[i] and Q = 65536 / qs, n = 32·|c| + Wn/2, q1 = n·(R + 1) >> 16 (the
// division by the weight rounded to nearest), q2 = q1·(Q + 1) >> 16 (the scale's, truncated)
// and the level q2 >> 1, eight coefficients a step by 16-bit high products. Its levels may be
// one off the exact quotient's. The block goes to the exact form when a weight is 1 or 2,
// a coefficient exceeds 1023 or n reaches 32768, or a level exceeds the stream's largest.
int QuantNonIntraFixedPoint(const int16_t* src, int16_t* dst, const uint16_t* wn16, const uint16_t* rn, int qs) {
    if (qs < 3) return QuantNonIntraExact(src, dst, wn16, rn, qs);
    const __m128i z = _mm_setzero_si128();
    const __m128i max = _mm_set1_epi16(video_engine().p.mpeg2 ? 2047 : 255);
    const __m128i q = _mm_set1_epi16(static_cast<int16_t>(65536 / qs + 1));
    alignas(16) int16_t scratch[64];
    __m128i bad = z, any = z;
    for (int i = 0; i < 64; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wn16 + i));
        const __m128i r = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rn + i)), _mm_set1_epi16(1));
        const __m128i sign = _mm_srai_epi16(v, 15);
        const __m128i a = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);  // |-32768| stays negative: caught below
        const __m128i n = _mm_add_epi16(_mm_slli_epi16(a, 5), _mm_srli_epi16(w, 1));
        const __m128i level = _mm_srli_epi16(_mm_mulhi_epu16(_mm_mulhi_epu16(n, r), q), 1);
        // A weight of 1 or 2, |c| above 1023 (or -32768), n of 32768 or more, a level above the largest.
        bad = _mm_or_si128(bad, _mm_cmplt_epi16(w, _mm_set1_epi16(3)));
        bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpgt_epi16(a, _mm_set1_epi16(1023)), _mm_cmplt_epi16(a, z)));
        bad = _mm_or_si128(bad, _mm_cmplt_epi16(n, z));
        bad = _mm_or_si128(bad, _mm_cmpgt_epi16(level, max));
        any = _mm_or_si128(any, level);
        _mm_store_si128(reinterpret_cast<__m128i*>(scratch + i), _mm_sub_epi16(_mm_xor_si128(level, sign), sign));
    }
    if (_mm_movemask_epi8(bad) != 0) return QuantNonIntraExact(src, dst, wn16, rn, qs);
    std::memcpy(dst, scratch, sizeof scratch);
    return _mm_movemask_epi8(_mm_cmpeq_epi16(any, z)) != 0xFFFF ? 1 : 0;
}
#endif

}  // namespace

// The forward forms of sets 1, 2 and 4 (at scales of 3 and more) and of sets 3 and 5 may
// differ from the exact ones by one where a quotient lies within rounding error of a step;
// every set's reconstruction forms give exactly the portable results, as a decoder's must.
void install_quant_kernels() {
    QuantIntraFunc intra = QuantIntraExact;
    QuantNonIntraFunc nonIntra = QuantNonIntraExact;
    IquantIntraFunc iintra1 = IquantIntraMpeg1, iintra2 = IquantIntraMpeg2;
    IquantNonIntraFunc inonIntra1 = IquantNonIntraMpeg1, inonIntra2 = IquantNonIntraMpeg2;
    ScanBlockFunc scan = nullptr;
#if defined(__SSE2__)
    const int set = effective_kernel_set(kernel_set_code());
    if (set != 0) {
        iintra1 = IquantIntraMpeg1Sse2;
        inonIntra1 = IquantNonIntraMpeg1Sse2;
        iintra2 = IquantIntraMpeg2Sse2;
        inonIntra2 = IquantNonIntraMpeg2Sse2;
    }
    if (set == 1 || set == 2 || set == 4) nonIntra = QuantNonIntraFixedPoint;
    if (set == 3 || set == 5) {
        VideoEngineState& e = video_engine();
        QuantReciprocals& r = quant_reciprocals();
        BuildReciprocals(r, e.intra_matrix, e.non_intra_matrix, e.p.mpeg2 != 0, set == 5);
        e.recip = &r;
        intra = set == 5 ? QuantIntraSse2<true> : QuantIntraSse2<false>;
        nonIntra = set == 5 ? QuantNonIntraSse2<true> : QuantNonIntraSse2<false>;
    }
    if (set == 5) {
        inonIntra2 = IquantNonIntraMpeg2Recon;
        if (vector_level() >= kVectorAvx2 && avx2::Available()) {
            intra = QuantIntraAvx2;
            nonIntra = QuantNonIntraAvx2;
            iintra2 = IquantIntraMpeg2Avx2;
            inonIntra2 = avx2::IquantNonIntraMpeg2;
        }
        if (vector_level() >= kVectorAvx512 && avx512::Available()) scan = avx512::ScanBlock;
    }
#endif
    std::lock_guard<std::mutex> lock(kernel_slot_mutex());
    set_kernel_slot(scan_block, scan);
    set_kernel_slot(quant_intra, intra);
    set_kernel_slot(quant_non_intra, nonIntra);
    set_kernel_slot(iquant_intra_mpeg1, iintra1);
    set_kernel_slot(iquant_non_intra_mpeg1, inonIntra1);
    set_kernel_slot(iquant_intra_mpeg2, iintra2);
    set_kernel_slot(iquant_non_intra_mpeg2, inonIntra2);
}

void iquant_intra(const int16_t* src, int16_t* dst, int p, const uint8_t* wi, int qs) {
    (video_engine().p.mpeg2 ? iquant_intra_mpeg2 : iquant_intra_mpeg1)(src, dst, p, wi, qs);
}

void iquant_non_intra(const int16_t* src, int16_t* dst, const uint8_t* wn, int qs) {
    (video_engine().p.mpeg2 ? iquant_non_intra_mpeg2 : iquant_non_intra_mpeg1)(src, dst, wn, qs);
}

}  // namespace mpegenc

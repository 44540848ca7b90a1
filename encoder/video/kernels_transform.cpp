// Block transform kernels: forward and inverse 8x8 DCT, prediction error, prediction add and
// the field statistics of the frame/field DCT decision. The portable forms are bit-exact
// integer transforms. The SSE2 kernel set has 16-byte vector forms of both transforms and of
// the three sample kernels that give exactly the portable results, so the reconstruction is
// the same whichever set codes.
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "encoder/common/cpu.h"
#include "encoder/video/kernels_avx2.h"
#include "encoder/video/sse2_util.h"
#include "encoder/video/video_engine.h"

namespace mpegenc {

ForwardDctFunc forward_dct = nullptr;
DctPairFunc forward_dct_pair = nullptr;
DctPairFunc inverse_dct_pair = nullptr;
InverseDctFunc inverse_dct = nullptr;
SubPredictionFunc sub_prediction = nullptr;
AddPredictionFunc add_prediction = nullptr;
FieldSumsFunc field_sums = nullptr;

namespace {

// Limits an inverse-transform output to -256..255.
inline int16_t Limit(int v) { return static_cast<int16_t>(v < -256 ? -256 : (v > 255 ? 255 : v)); }
inline uint8_t Pixel(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// One 1-D pass of the integer forward transform over eight values at stride `step`.
// Row pass (first = true) keeps two extra bits; the column pass removes them.
void ForwardPass(int32_t* d, int step, bool first) {
    const int32_t x0 = d[0], x1 = d[step], x2 = d[2 * step], x3 = d[3 * step], x4 = d[4 * step],
                  x5 = d[5 * step], x6 = d[6 * step], x7 = d[7 * step];
    const int32_t a0 = x0 + x7, a7 = x0 - x7, a1 = x1 + x6, a6 = x1 - x6;
    const int32_t a2 = x2 + x5, a5 = x2 - x5, a3 = x3 + x4, a4 = x3 - x4;
    const int32_t b0 = a0 + a3, b3 = a0 - a3, b1 = a1 + a2, b2 = a1 - a2;
    const int shift = first ? 11 : 15;
    const int32_t round = 1 << (shift - 1);
    if (first) {
        d[0] = (b0 + b1) * 4;
        d[4 * step] = (b0 - b1) * 4;
    } else {
        d[0] = (b0 + b1 + 2) >> 2;
        d[4 * step] = (b0 - b1 + 2) >> 2;
    }
    const int32_t z = (b2 + b3) * 4433;
    d[2 * step] = (z + 6270 * b3 + round) >> shift;
    d[6 * step] = (z - 15137 * b2 + round) >> shift;
    int32_t z1 = a4 + a7, z2 = a5 + a6, z3 = a4 + a6, z4 = a5 + a7;
    const int32_t z5 = 9633 * (z3 + z4);
    z1 = -7373 * z1;
    z2 = -20995 * z2;
    z3 = -16069 * z3 + z5;
    z4 = -3196 * z4 + z5;
    d[7 * step] = (2446 * a4 + z1 + z3 + round) >> shift;
    d[5 * step] = (16819 * a5 + z2 + z4 + round) >> shift;
    d[3 * step] = (25172 * a6 + z2 + z3 + round) >> shift;
    d[step] = (12299 * a7 + z1 + z4 + round) >> shift;
}

constexpr int W1 = 2841, W2 = 2676, W3 = 2408, W5 = 1609, W6 = 1108, W7 = 565;

// (181 * v + 128) >> 8, the 1/sqrt(2) rotation step. For coefficients at the edge of
// their range 181 * v no longer fits 32 bits, so v is taken as 256 * q + r (0 <= r < 256):
// 181 * q + ((181 * r + 128) >> 8) is the same value and never overflows.
inline int Rotate45(int v) { return 181 * (v >> 8) + ((181 * (v & 255) + 128) >> 8); }

void InverseRow(int16_t* b) {
    if (!(b[1] | b[2] | b[3] | b[4] | b[5] | b[6] | b[7])) {
        const int16_t v = static_cast<int16_t>(b[0] * 8);
        for (int i = 0; i < 8; ++i) b[i] = v;
        return;
    }
    int x0 = (b[0] * 2048) + 128, x1 = b[4] * 2048;
    int x4 = W1 * b[1] + W7 * b[7], x5 = W7 * b[1] - W1 * b[7];
    int x6 = W3 * b[3] + W5 * b[5], x7 = W3 * b[5] - W5 * b[3];
    int x8 = x0 + x1;
    x0 -= x1;
    int x3 = W2 * b[2] + W6 * b[6], x2 = W6 * b[2] - W2 * b[6];
    x1 = x4 + x6;
    x4 -= x6;
    x6 = x5 + x7;
    x5 -= x7;
    x7 = x8 + x3;
    x8 -= x3;
    x3 = x0 + x2;
    x0 -= x2;
    x2 = Rotate45(x4 + x5);
    x4 = Rotate45(x4 - x5);
    b[0] = static_cast<int16_t>((x7 + x1) >> 8);
    b[1] = static_cast<int16_t>((x3 + x2) >> 8);
    b[2] = static_cast<int16_t>((x0 + x4) >> 8);
    b[3] = static_cast<int16_t>((x8 + x6) >> 8);
    b[4] = static_cast<int16_t>((x8 - x6) >> 8);
    b[5] = static_cast<int16_t>((x0 - x4) >> 8);
    b[6] = static_cast<int16_t>((x3 - x2) >> 8);
    b[7] = static_cast<int16_t>((x7 - x1) >> 8);
}

void InverseColumn(int16_t* c) {
    const int c0 = c[0], c1 = c[8], c2 = c[16], c3 = c[24], c4 = c[32], c5 = c[40], c6 = c[48],
              c7 = c[56];
    if (!(c1 | c2 | c3 | c4 | c5 | c6 | c7)) {
        const int16_t v = Limit((c0 + 32) >> 6);
        for (int i = 0; i < 8; ++i) c[8 * i] = v;
        return;
    }
    int x0 = c0 * 256 + 8192, x1 = c4 * 256;
    int x4 = (W1 * c1 + W7 * c7 + 4) >> 3, x5 = (W7 * c1 - W1 * c7 + 4) >> 3;
    int x6 = (W3 * c3 + W5 * c5 + 4) >> 3, x7 = (W3 * c5 - W5 * c3 + 4) >> 3;
    int x3 = (W2 * c2 + W6 * c6 + 4) >> 3, x2 = (W6 * c2 - W2 * c6 + 4) >> 3;
    int x8 = x0 + x1;
    x0 -= x1;
    x1 = x4 + x6;
    x4 -= x6;
    x6 = x5 + x7;
    x5 -= x7;
    x7 = x8 + x3;
    x8 -= x3;
    x3 = x0 + x2;
    x0 -= x2;
    x2 = Rotate45(x4 + x5);
    x4 = Rotate45(x4 - x5);
    c[0] = Limit((x7 + x1) >> 14);
    c[8] = Limit((x3 + x2) >> 14);
    c[16] = Limit((x0 + x4) >> 14);
    c[24] = Limit((x8 + x6) >> 14);
    c[32] = Limit((x8 - x6) >> 14);
    c[40] = Limit((x0 - x4) >> 14);
    c[48] = Limit((x3 - x2) >> 14);
    c[56] = Limit((x7 - x1) >> 14);
}

// The pair through the set's own single-block form.
void ForwardDctPairOfSingles(int16_t* blocks) {
    forward_dct(blocks);
    forward_dct(blocks + 64);
}
void InverseDctPairOfSingles(int16_t* blocks) {
    inverse_dct(blocks);
    inverse_dct(blocks + 64);
}

void SubPredictionPortable(const uint8_t* pred, const uint8_t* src, int stride, int16_t* block) {
    for (int i = 0; i < 8; ++i, pred += stride, src += stride)
        for (int j = 0; j < 8; ++j) block[i * 8 + j] = static_cast<int16_t>(src[j] - pred[j]);
}

void AddPredictionPortable(const uint8_t* pred, uint8_t* dst, int stride, const int16_t* block) {
    for (int i = 0; i < 8; ++i, pred += stride, dst += stride)
        for (int j = 0; j < 8; ++j) dst[j] = Pixel(pred[j] + block[i * 8 + j]);
}

void FieldSumsPortable(const uint8_t* src, const uint8_t* pred, int stride, int* s0, int* s1, int* q0,
                       int* q1, int* s01) {
    int a0 = 0, a1 = 0, b0 = 0, b1 = 0, c = 0;
    for (int line = 0; line < 16; line += 2) {
        const uint8_t* st = src + line * stride;
        const uint8_t* pt = pred + line * stride;
        for (int j = 0; j < 16; ++j) {
            const int e0 = st[j] - pt[j];
            const int e1 = st[j + stride] - pt[j + stride];
            a0 += e0;
            a1 += e1;
            b0 += e0 * e0;
            b1 += e1 * e1;
            c += e0 * e1;
        }
    }
    *s0 = a0;
    *s1 = a1;
    *q0 = b0;
    *q1 = b1;
    *s01 = c;
}

#if defined(__SSE2__)
// 16-byte vector forms (kernel set 5).

inline __m128i LoadL(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

void SubPredictionSse2(const uint8_t* pred, const uint8_t* src, int stride, int16_t* block) {
    const __m128i z = _mm_setzero_si128();
    for (int i = 0; i < 8; ++i, pred += stride, src += stride)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * i),
                         _mm_sub_epi16(_mm_unpacklo_epi8(LoadL(src), z), _mm_unpacklo_epi8(LoadL(pred), z)));
}

void AddPredictionSse2(const uint8_t* pred, uint8_t* dst, int stride, const int16_t* block) {
    const __m128i z = _mm_setzero_si128();
    for (int i = 0; i < 8; ++i, pred += stride, dst += stride) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
        const __m128i sum = _mm_adds_epi16(_mm_unpacklo_epi8(LoadL(pred), z), b);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(sum, sum));
    }
}

void FieldSumsSse2(const uint8_t* src, const uint8_t* pred, int stride, int* s0, int* s1, int* q0, int* q1,
                   int* s01) {
    const __m128i z = _mm_setzero_si128(), ones = _mm_set1_epi16(1);
    __m128i a0 = z, a1 = z, b0 = z, b1 = z, c = z;
    for (int line = 0; line < 16; line += 2) {
        const uint8_t* st = src + line * stride;
        const uint8_t* pt = pred + line * stride;
        for (int half = 0; half < 16; half += 8) {
            const __m128i e0 = _mm_sub_epi16(_mm_unpacklo_epi8(LoadL(st + half), z), _mm_unpacklo_epi8(LoadL(pt + half), z));
            const __m128i e1 = _mm_sub_epi16(_mm_unpacklo_epi8(LoadL(st + stride + half), z),
                                             _mm_unpacklo_epi8(LoadL(pt + stride + half), z));
            a0 = _mm_add_epi32(a0, _mm_madd_epi16(e0, ones));
            a1 = _mm_add_epi32(a1, _mm_madd_epi16(e1, ones));
            b0 = _mm_add_epi32(b0, _mm_madd_epi16(e0, e0));
            b1 = _mm_add_epi32(b1, _mm_madd_epi16(e1, e1));
            c = _mm_add_epi32(c, _mm_madd_epi16(e0, e1));
        }
    }
    using sse2::SumEpi32;
    *s0 = SumEpi32(a0);
    *s1 = SumEpi32(a1);
    *q0 = SumEpi32(b0);
    *q1 = SumEpi32(b1);
    *s01 = SumEpi32(c);
}

// The passes below are forced inline so that the eight rows stay in registers instead of
// going through memory between the steps.
[[gnu::always_inline]] inline void Transpose8x8(__m128i* r) {
    const __m128i t0 = _mm_unpacklo_epi16(r[0], r[1]), t1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i t2 = _mm_unpacklo_epi16(r[2], r[3]), t3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i t4 = _mm_unpacklo_epi16(r[4], r[5]), t5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i t6 = _mm_unpacklo_epi16(r[6], r[7]), t7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
    const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
    const __m128i u4 = _mm_unpacklo_epi32(t4, t6), u5 = _mm_unpackhi_epi32(t4, t6);
    const __m128i u6 = _mm_unpacklo_epi32(t5, t7), u7 = _mm_unpackhi_epi32(t5, t7);
    r[0] = _mm_unpacklo_epi64(u0, u4);
    r[1] = _mm_unpackhi_epi64(u0, u4);
    r[2] = _mm_unpacklo_epi64(u1, u5);
    r[3] = _mm_unpackhi_epi64(u1, u5);
    r[4] = _mm_unpacklo_epi64(u2, u6);
    r[5] = _mm_unpackhi_epi64(u2, u6);
    r[6] = _mm_unpacklo_epi64(u3, u7);
    r[7] = _mm_unpackhi_epi64(u3, u7);
}

using sse2::Pair;

// (p * (ca, cb) + q * (cc, cd) + round) >> shift for eight lanes, where p and q interleave two
// inputs each: the products of the portable transform's rotations, multiplied out into one
// weight per input so that each output is a sum of 16 x 16-bit products in 32 bits.
template <int Shift>
inline __m128i Rotate(__m128i pLo, __m128i pHi, __m128i qLo, __m128i qHi, __m128i wp, __m128i wq) {
    const __m128i round = _mm_set1_epi32(1 << (Shift - 1));
    const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(pLo, wp), _mm_madd_epi16(qLo, wq)), round), Shift);
    const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(pHi, wp), _mm_madd_epi16(qHi, wq)), round), Shift);
    return _mm_packs_epi32(lo, hi);
}
template <int Shift>
inline __m128i Rotate2(__m128i pLo, __m128i pHi, __m128i wp) {
    const __m128i round = _mm_set1_epi32(1 << (Shift - 1));
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pLo, wp), round), Shift),
                           _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pHi, wp), round), Shift));
}

// One pass of the portable forward transform over eight vectors x[0..7] (input k of eight
// parallel transforms). The first pass keeps the factor 4 on outputs 0 and 4; the second
// pass adds the final (y + 4) >> 3 of the portable form.
template <bool First>
[[gnu::always_inline]] inline void ForwardPassSse2(__m128i* x) {
    const __m128i a0 = _mm_add_epi16(x[0], x[7]), a7 = _mm_sub_epi16(x[0], x[7]);
    const __m128i a1 = _mm_add_epi16(x[1], x[6]), a6 = _mm_sub_epi16(x[1], x[6]);
    const __m128i a2 = _mm_add_epi16(x[2], x[5]), a5 = _mm_sub_epi16(x[2], x[5]);
    const __m128i a3 = _mm_add_epi16(x[3], x[4]), a4 = _mm_sub_epi16(x[3], x[4]);
    const __m128i b0 = _mm_add_epi16(a0, a3), b3 = _mm_sub_epi16(a0, a3);
    const __m128i b1 = _mm_add_epi16(a1, a2), b2 = _mm_sub_epi16(a1, a2);
    const __m128i b01Lo = _mm_unpacklo_epi16(b0, b1), b01Hi = _mm_unpackhi_epi16(b0, b1);
    const __m128i b23Lo = _mm_unpacklo_epi16(b2, b3), b23Hi = _mm_unpackhi_epi16(b2, b3);
    const __m128i a45Lo = _mm_unpacklo_epi16(a4, a5), a45Hi = _mm_unpackhi_epi16(a4, a5);
    const __m128i a67Lo = _mm_unpacklo_epi16(a6, a7), a67Hi = _mm_unpackhi_epi16(a6, a7);
    constexpr int S = First ? 11 : 15;
    __m128i y[8];
    if (First) {
        y[0] = _mm_slli_epi16(_mm_add_epi16(b0, b1), 2);
        y[4] = _mm_slli_epi16(_mm_sub_epi16(b0, b1), 2);
    } else {
        // b0 + b1 can exceed 16 bits here: sum in 32 bits.
        y[0] = Rotate2<2>(b01Lo, b01Hi, Pair(1, 1));
        y[4] = Rotate2<2>(b01Lo, b01Hi, Pair(1, -1));
    }
    y[2] = Rotate2<S>(b23Lo, b23Hi, Pair(4433, 10703));
    y[6] = Rotate2<S>(b23Lo, b23Hi, Pair(-10704, 4433));
    y[7] = Rotate<S>(a45Lo, a45Hi, a67Lo, a67Hi, Pair(-11363, 9633), Pair(-6436, 2260));
    y[5] = Rotate<S>(a45Lo, a45Hi, a67Lo, a67Hi, Pair(9633, 2261), Pair(-11362, 6437));
    y[3] = Rotate<S>(a45Lo, a45Hi, a67Lo, a67Hi, Pair(-6436, -11362), Pair(-2259, 9633));
    y[1] = Rotate<S>(a45Lo, a45Hi, a67Lo, a67Hi, Pair(2260, 6437), Pair(9633, 11363));
    if (!First)
        for (int k = 0; k < 8; ++k) y[k] = _mm_srai_epi16(_mm_add_epi16(y[k], _mm_set1_epi16(4)), 3);
    for (int k = 0; k < 8; ++k) x[k] = y[k];
}

// The portable transform bit for bit, for prediction errors within -255..255 (every block
// the engine transforms): the row pass works on eight rows at once after a transpose, the
// column pass on eight columns.
void ForwardDctSse2(int16_t* block) {
    __m128i r[8];
    for (int i = 0; i < 8; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
    Transpose8x8(r);
    ForwardPassSse2<true>(r);
    Transpose8x8(r);
    ForwardPassSse2<false>(r);
    for (int i = 0; i < 8; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * i), r[i]);
}
// v * 181 (of values small enough for it to fit).
inline __m128i Times181(__m128i v) {
    // 181 = 128 + 32 + 16 + 4 + 1
    return _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(v, 7), _mm_slli_epi32(v, 5)),
                                       _mm_add_epi32(_mm_slli_epi32(v, 4), _mm_slli_epi32(v, 2))),
                         v);
}
// The portable transform's Rotate45: (181 * v + 128) >> 8 without overflow, from the
// high part v >> 8 and the low byte of v.
inline __m128i Rotate45(__m128i v) {
    const __m128i low = _mm_and_si128(v, _mm_set1_epi32(255));
    return _mm_add_epi32(Times181(_mm_srai_epi32(v, 8)),
                         _mm_srai_epi32(_mm_add_epi32(Times181(low), _mm_set1_epi32(128)), 8));
}
inline __m128i Madd(__m128i pairs, int16_t a, int16_t b) { return _mm_madd_epi16(pairs, Pair(a, b)); }

// One pass of the portable inverse transform over four lanes of 32-bit values: p04, p17, p35
// and p26 interleave the inputs (0, 4), (1, 7), (3, 5) and (2, 6). Row pass (Column = false):
// outputs >> 8; column pass: the odd products rounded by 3 bits first, outputs >> 14.
template <bool Column>
[[gnu::always_inline]] inline void InverseLanes(__m128i p04, __m128i p17, __m128i p35, __m128i p26, __m128i* out) {
    const __m128i r3 = _mm_set1_epi32(4), r8 = _mm_set1_epi32(128);
    __m128i x0, x1, x2, x3, x4, x5, x6, x7, x8;
    if (Column) {
        x8 = _mm_add_epi32(Madd(p04, 256, 256), _mm_set1_epi32(8192));  // x0 + x1
        x0 = _mm_add_epi32(Madd(p04, 256, -256), _mm_set1_epi32(8192)); // x0 - x1
        x4 = _mm_srai_epi32(_mm_add_epi32(Madd(p17, W1, W7), r3), 3);
        x5 = _mm_srai_epi32(_mm_add_epi32(Madd(p17, W7, -W1), r3), 3);
        x6 = _mm_srai_epi32(_mm_add_epi32(Madd(p35, W3, W5), r3), 3);
        x7 = _mm_srai_epi32(_mm_add_epi32(Madd(p35, -W5, W3), r3), 3);
        x3 = _mm_srai_epi32(_mm_add_epi32(Madd(p26, W2, W6), r3), 3);
        x2 = _mm_srai_epi32(_mm_add_epi32(Madd(p26, W6, -W2), r3), 3);
    } else {
        x8 = _mm_add_epi32(Madd(p04, 2048, 2048), r8);
        x0 = _mm_add_epi32(Madd(p04, 2048, -2048), r8);
        x4 = Madd(p17, W1, W7);
        x5 = Madd(p17, W7, -W1);
        x6 = Madd(p35, W3, W5);
        x7 = Madd(p35, -W5, W3);
        x3 = Madd(p26, W2, W6);
        x2 = Madd(p26, W6, -W2);
    }
    x1 = _mm_add_epi32(x4, x6);
    x4 = _mm_sub_epi32(x4, x6);
    x6 = _mm_add_epi32(x5, x7);
    x5 = _mm_sub_epi32(x5, x7);
    x7 = _mm_add_epi32(x8, x3);
    x8 = _mm_sub_epi32(x8, x3);
    x3 = _mm_add_epi32(x0, x2);
    x0 = _mm_sub_epi32(x0, x2);
    x2 = Rotate45(_mm_add_epi32(x4, x5));
    x4 = Rotate45(_mm_sub_epi32(x4, x5));
    constexpr int S = Column ? 14 : 8;
    out[0] = _mm_srai_epi32(_mm_add_epi32(x7, x1), S);
    out[1] = _mm_srai_epi32(_mm_add_epi32(x3, x2), S);
    out[2] = _mm_srai_epi32(_mm_add_epi32(x0, x4), S);
    out[3] = _mm_srai_epi32(_mm_add_epi32(x8, x6), S);
    out[4] = _mm_srai_epi32(_mm_sub_epi32(x8, x6), S);
    out[5] = _mm_srai_epi32(_mm_sub_epi32(x0, x4), S);
    out[6] = _mm_srai_epi32(_mm_sub_epi32(x3, x2), S);
    out[7] = _mm_srai_epi32(_mm_sub_epi32(x7, x1), S);
}

// Low 16 bits of each 32-bit lane (the portable form's store to a 16-bit value), packed.
inline __m128i Wrap16(__m128i lo, __m128i hi) {
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 16), 16), _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16));
}

// Eight parallel 1-D transforms: x[k] holds input k of each. Rows store their outputs as
// 16-bit values; columns limit theirs to -256..255.
template <bool Column>
[[gnu::always_inline]] inline void InversePassSse2(__m128i* x) {
    __m128i lo[8], hi[8];
    InverseLanes<Column>(_mm_unpacklo_epi16(x[0], x[4]), _mm_unpacklo_epi16(x[1], x[7]),
                         _mm_unpacklo_epi16(x[3], x[5]), _mm_unpacklo_epi16(x[2], x[6]), lo);
    InverseLanes<Column>(_mm_unpackhi_epi16(x[0], x[4]), _mm_unpackhi_epi16(x[1], x[7]),
                         _mm_unpackhi_epi16(x[3], x[5]), _mm_unpackhi_epi16(x[2], x[6]), hi);
    for (int k = 0; k < 8; ++k) {
        if (Column)
            x[k] = _mm_max_epi16(_mm_min_epi16(_mm_packs_epi32(lo[k], hi[k]), _mm_set1_epi16(255)), _mm_set1_epi16(-256));
        else
            x[k] = Wrap16(lo[k], hi[k]);
    }
}

// The portable inverse transform bit for bit (its all-zero shortcuts give what the general
// formulas give), eight rows and then eight columns at a time.
void InverseDctSse2(int16_t* block) {
    __m128i r[8];
    for (int i = 0; i < 8; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
    Transpose8x8(r);
    InversePassSse2<false>(r);
    Transpose8x8(r);
    InversePassSse2<true>(r);
    for (int i = 0; i < 8; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * i), r[i]);
}
#endif

}  // namespace

void forward_dct_portable(int16_t* block) {
    int32_t d[64];
    for (int i = 0; i < 64; ++i) d[i] = block[i];
    for (int r = 0; r < 8; ++r) ForwardPass(d + 8 * r, 1, true);
    for (int c = 0; c < 8; ++c) ForwardPass(d + c, 8, false);
    for (int i = 0; i < 64; ++i) block[i] = static_cast<int16_t>((d[i] + 4) >> 3);
}

void inverse_dct_portable(int16_t* block) {
    for (int r = 0; r < 8; ++r) InverseRow(block + 8 * r);
    for (int c = 0; c < 8; ++c) InverseColumn(block + c);
}

// Every set reconstructs with the portable inverse transform's results (the SSE2 form gives
// them bit for bit), so the reconstruction loop matches a decoder using that exact transform.
void install_transform_kernels() {
    ForwardDctFunc forward = forward_dct_portable;
    InverseDctFunc inverse = inverse_dct_portable;
    SubPredictionFunc sub = SubPredictionPortable;
    AddPredictionFunc add = AddPredictionPortable;
    FieldSumsFunc sums = FieldSumsPortable;
    DctPairFunc forwardPair = ForwardDctPairOfSingles, inversePair = InverseDctPairOfSingles;
#if defined(__SSE2__)
    if (effective_kernel_set(kernel_set_code()) == 5) {
        forward = ForwardDctSse2;
        inverse = InverseDctSse2;
        sub = SubPredictionSse2;
        add = AddPredictionSse2;
        sums = FieldSumsSse2;
        if (vector_level() >= kVectorAvx2 && avx2::Available()) {
            sub = avx2::SubPrediction;
            add = avx2::AddPrediction;
            sums = avx2::FieldSums;
            forwardPair = avx2::ForwardDctPair;
            inversePair = avx2::InverseDctPair;
        }
    }
#endif
    std::lock_guard<std::mutex> lock(kernel_slot_mutex());
    set_kernel_slot(forward_dct, forward);
    set_kernel_slot(forward_dct_pair, forwardPair);
    set_kernel_slot(inverse_dct_pair, inversePair);
    set_kernel_slot(inverse_dct, inverse);
    set_kernel_slot(sub_prediction, sub);
    set_kernel_slot(add_prediction, add);
    set_kernel_slot(field_sums, sums);
}

}  // namespace mpegenc

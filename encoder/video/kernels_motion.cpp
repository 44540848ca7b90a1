// Cost kernels of the motion search: SADs of whole-sample and half-sample blocks, squared
// errors of single and interpolated predictions, the zero-motion test and the intra cost.
// The portable forms are plain loops; the SSE2 kernel set has 16-byte vector forms that give
// the same results, except the half-sample values some of them build from byte averages.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "encoder/common/cpu.h"
#include "encoder/video/kernels_avx2.h"
#include "encoder/video/sse2_util.h"
#include "encoder/video/video_engine.h"

namespace mpegenc {

SadHalfpelFunc sad_halfpel = nullptr;
SseHalfpelFunc sse_halfpel = nullptr;
SseBidirFunc sse_bidir = nullptr;
ZeroMotionFunc zero_motion_test = nullptr;
IntraCostFunc intra_cost = nullptr;
BlockSadFunc sad_16 = nullptr;
BlockSadFunc sad_8 = nullptr;
SadFiveFunc sad_4_five = nullptr;
SadEightFunc sad_4_eight = nullptr;
SadSixteenFunc sad_4_sixteen = nullptr;
SadHalfpelNineFunc sad_halfpel_nine = nullptr;
BlockSadNineFunc sad_16_nine = nullptr;
BlockSadNineFunc sad_8_nine = nullptr;
QuarterBestFunc quarter_best = nullptr;

namespace {

inline int AbsDiff(int a, int b) { return a > b ? a - b : b - a; }

// One row of the half-sample prediction of a 16-wide block.
template <int H, int V>
inline void PredictRow(const uint8_t* r, int stride, uint8_t* out) {
    for (int j = 0; j < 16; ++j) {
        if (!H && !V)
            out[j] = r[j];
        else if (H && !V)
            out[j] = static_cast<uint8_t>((r[j] + r[j + 1] + 1) >> 1);
        else if (!H && V)
            out[j] = static_cast<uint8_t>((r[j] + r[j + stride] + 1) >> 1);
        else
            out[j] = static_cast<uint8_t>((r[j] + r[j + 1] + r[j + stride] + r[j + stride + 1] + 2) >> 2);
    }
}

template <int H, int V>
int SadHalfpelCase(const uint8_t* r, const uint8_t* c, int stride, int rows, int limit) {
    int sum = 0;
    uint8_t p[16];
    for (int i = 0; i < rows; ++i, r += stride, c += stride) {
        PredictRow<H, V>(r, stride, p);
        int row = 0;
        for (int j = 0; j < 16; ++j) row += AbsDiff(c[j], p[j]);
        sum += row;
        // Only the whole-sample case stops early; the running sum is at least the limit.
        if (!H && !V && sum >= limit) return sum;
    }
    return sum;
}

int SadHalfpelPortable(const uint8_t* r, const uint8_t* c, int stride, int h, int v, int rows, int limit) {
    switch ((h ? 1 : 0) | (v ? 2 : 0)) {
        case 0: return SadHalfpelCase<0, 0>(r, c, stride, rows, limit);
        case 1: return SadHalfpelCase<1, 0>(r, c, stride, rows, limit);
        case 2: return SadHalfpelCase<0, 1>(r, c, stride, rows, limit);
        default: return SadHalfpelCase<1, 1>(r, c, stride, rows, limit);
    }
}

void SadHalfpelNinePortable(const uint8_t* r, const uint8_t* c, int stride, int out[9]) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            out[3 * (dy + 1) + dx + 1] = SadHalfpelPortable(r + (dy < 0 ? -stride : 0) + (dx < 0 ? -1 : 0), c, stride,
                                                            dx != 0, dy != 0, 16, 65536);
}

template <int H, int V>
int SseHalfpelCase(const uint8_t* r, const uint8_t* c, int stride, int rows) {
    int sum = 0;
    uint8_t p[16];
    for (int i = 0; i < rows; ++i, r += stride, c += stride) {
        PredictRow<H, V>(r, stride, p);
        for (int j = 0; j < 16; ++j) {
            const int d = p[j] - c[j];
            sum += d * d;
        }
    }
    return sum;
}

int SseHalfpelPortable(const uint8_t* r, const uint8_t* c, int stride, int h, int v, int rows) {
    switch ((h ? 1 : 0) | (v ? 2 : 0)) {
        case 0: return SseHalfpelCase<0, 0>(r, c, stride, rows);
        case 1: return SseHalfpelCase<1, 0>(r, c, stride, rows);
        case 2: return SseHalfpelCase<0, 1>(r, c, stride, rows);
        default: return SseHalfpelCase<1, 1>(r, c, stride, rows);
    }
}

void PredictAnyRow(const uint8_t* r, int stride, int h, int v, uint8_t* out) {
    switch ((h ? 1 : 0) | (v ? 2 : 0)) {
        case 0: PredictRow<0, 0>(r, stride, out); break;
        case 1: PredictRow<1, 0>(r, stride, out); break;
        case 2: PredictRow<0, 1>(r, stride, out); break;
        default: PredictRow<1, 1>(r, stride, out); break;
    }
}

int SseBidirPortable(const uint8_t* rf, const uint8_t* rb, const uint8_t* c, int stride, int hf, int vf, int hb,
                     int vb, int rows) {
    int sum = 0;
    uint8_t pf[16], pb[16];
    for (int i = 0; i < rows; ++i, rf += stride, rb += stride, c += stride) {
        PredictAnyRow(rf, stride, hf, vf, pf);
        PredictAnyRow(rb, stride, hb, vb, pb);
        for (int j = 0; j < 16; ++j) {
            const int d = ((pf[j] + pb[j] + 1) >> 1) - c[j];
            sum += d * d;
        }
    }
    return sum;
}

int ZeroMotionPortable(const uint8_t* r, const uint8_t* c, int stride, int rows) {
    int n = 0;
    for (int i = 0; i < rows; ++i, r += stride, c += stride)
        for (int j = 0; j < 16; ++j) n += AbsDiff(r[j], c[j]) > 3 ? 1 : 0;
    if (rows == 8) n *= 2;
    return n < 40 ? 1 : 0;
}

int IntraCostPortable(const uint8_t* c, int stride, int rows) {
    uint32_t s1 = 0, s2 = 0;
    for (int i = 0; i < rows; ++i, c += stride)
        for (int j = 0; j < 16; ++j) {
            s1 += c[j];
            s2 += static_cast<uint32_t>(c[j]) * c[j];
        }
    return static_cast<int>(s2 - (s1 * s1) / (16u * static_cast<uint32_t>(rows)));
}

template <int W>
int SadWidth(const uint8_t* r, const uint8_t* c, int stride, int rows) {
    int sum = 0;
    for (int i = 0; i < rows; ++i, r += stride, c += stride)
        for (int j = 0; j < W; ++j) sum += AbsDiff(r[j], c[j]);
    return sum;
}

template <int W>
void SadNine(const uint8_t* r, const uint8_t* c, int stride, int out[9]) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) out[3 * (dy + 1) + dx + 1] = SadWidth<W>(r + dy * stride + dx, c, stride, W);
}

void SadFivePortable(const uint8_t* r, const uint8_t* c, int stride, int rows, int out[5]) {
    for (int k = 0; k < 5; ++k) out[k] = 0;
    for (int i = 0; i < rows; ++i, r += stride, c += stride)
        for (int k = 0; k < 5; ++k)
            for (int j = 0; j < 4; ++j) out[k] += AbsDiff(c[j], r[j + k]);
}

int SadEightPortable(const uint8_t* r, const uint8_t* c, int stride, int out[8]) {
    int best = 1 << 30;
    for (int k = 0; k < 8; ++k) {
        out[k] = 0;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) out[k] += AbsDiff(c[i * stride + j], r[i * stride + j + k]);
        best = out[k] < best ? out[k] : best;
    }
    return best;
}

// Sixteen positions as two groups of eight of the set's own sad_4_eight.
void SadSixteenFromEight(const uint8_t* r, const uint8_t* c, int stride, int out[16]) {
    sad_4_eight(r, c, stride, out);
    sad_4_eight(r + 8, c, stride, out + 8);
}

#if defined(__SSE2__)
// 16-byte vector forms (kernel set 5).

inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
using sse2::SumEpi32;
using sse2::SumSad;
// Sum of squared differences of 16 bytes, as four 32-bit partial sums.
inline __m128i SquaredDiff(__m128i a, __m128i b) {
    const __m128i z = _mm_setzero_si128();
    const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z));
    const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z));
    return _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi));
}
// avg(max(a - 1, 0), b): the byte-average form of a two-row half-sample value.
inline __m128i AvgLowered(__m128i a, __m128i b) { return _mm_avg_epu8(_mm_subs_epu8(a, _mm_set1_epi8(1)), b); }

// Row i of a 16-wide half-sample prediction. The diagonal case is the byte-average form that
// lowers the upper row's horizontal average.
template <int H, int V>
inline __m128i PredictRow16(const uint8_t* r, int stride) {
    if (!H && !V) return Load16(r);
    if (H && !V) return _mm_avg_epu8(Load16(r), Load16(r + 1));
    if (!H && V) return _mm_avg_epu8(Load16(r), Load16(r + stride));
    return AvgLowered(_mm_avg_epu8(Load16(r), Load16(r + 1)), _mm_avg_epu8(Load16(r + stride), Load16(r + stride + 1)));
}

template <int H, int V>
int SadHalfpelCaseSse2(const uint8_t* r, const uint8_t* c, int stride, int rows) {
    __m128i acc = _mm_setzero_si128();
    if (H && V) {
        // Pairs of rows: the horizontal averages of the odd rows of the block are lowered.
        __m128i up = _mm_avg_epu8(Load16(r), Load16(r + 1));
        for (int i = 0; i < rows; i += 2, r += 2 * stride, c += 2 * stride) {
            const uint8_t* r1 = r + stride;
            const uint8_t* r2 = r1 + stride;
            const __m128i mid = _mm_subs_epu8(_mm_avg_epu8(Load16(r1), Load16(r1 + 1)), _mm_set1_epi8(1));
            const __m128i low = _mm_avg_epu8(Load16(r2), Load16(r2 + 1));
            acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_avg_epu8(up, mid), Load16(c)));
            acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_avg_epu8(mid, low), Load16(c + stride)));
            up = low;
        }
        return SumSad(acc);
    }
    for (int i = 0; i < rows; ++i, r += stride, c += stride)
        acc = _mm_add_epi64(acc, _mm_sad_epu8(PredictRow16<H, V>(r, stride), Load16(c)));
    return SumSad(acc);
}

// No early stop: the limit only allows one.
int SadHalfpelSse2(const uint8_t* r, const uint8_t* c, int stride, int h, int v, int rows, int) {
    switch ((h ? 1 : 0) | (v ? 2 : 0)) {
        case 0: return SadHalfpelCaseSse2<0, 0>(r, c, stride, rows);
        case 1: return SadHalfpelCaseSse2<1, 0>(r, c, stride, rows);
        case 2: return SadHalfpelCaseSse2<0, 1>(r, c, stride, rows);
        default: return SadHalfpelCaseSse2<1, 1>(r, c, stride, rows);
    }
}

// All nine positions in one pass over the rows: each reference row is loaded once and its
// two horizontal averages shared. The diagonal positions lower the horizontal average of
// every odd row counted from their own first row, as SadHalfpelCaseSse2<1, 1> does: for the
// upper ones (first row y - 1) that is rows y, y + 2, ..., for the lower ones (first row y)
// rows y + 1, y + 3, ...
void SadHalfpelNineSse2(const uint8_t* r, const uint8_t* c, int stride, int out[9]) {
    const __m128i one = _mm_set1_epi8(1);
    __m128i acc[9];
    for (__m128i& a : acc) a = _mm_setzero_si128();
    const uint8_t* row = r - stride;
    // Row j of the window (j = 0 is row y - 1): the samples at x and the averages with the
    // left and right neighbours.
    __m128i f0 = Load16(row), l0 = _mm_avg_epu8(Load16(row - 1), f0), h0 = _mm_avg_epu8(f0, Load16(row + 1));
    row += stride;
    __m128i f1 = Load16(row), l1 = _mm_avg_epu8(Load16(row - 1), f1), h1 = _mm_avg_epu8(f1, Load16(row + 1));
    for (int i = 0; i < 16; ++i, c += stride) {
        row += stride;
        const __m128i f2 = Load16(row), l2 = _mm_avg_epu8(Load16(row - 1), f2), h2 = _mm_avg_epu8(f2, Load16(row + 1));
        const __m128i cur = Load16(c);
        acc[1] = _mm_add_epi64(acc[1], _mm_sad_epu8(_mm_avg_epu8(f0, f1), cur));
        acc[3] = _mm_add_epi64(acc[3], _mm_sad_epu8(l1, cur));
        acc[4] = _mm_add_epi64(acc[4], _mm_sad_epu8(f1, cur));
        acc[5] = _mm_add_epi64(acc[5], _mm_sad_epu8(h1, cur));
        acc[7] = _mm_add_epi64(acc[7], _mm_sad_epu8(_mm_avg_epu8(f1, f2), cur));
        if (i & 1) {
            // Upper diagonals: rows j = i (lowered) and i + 1; lower: rows i + 1 (lowered), i + 2.
            acc[0] = _mm_add_epi64(acc[0], _mm_sad_epu8(_mm_avg_epu8(_mm_subs_epu8(l0, one), l1), cur));
            acc[2] = _mm_add_epi64(acc[2], _mm_sad_epu8(_mm_avg_epu8(_mm_subs_epu8(h0, one), h1), cur));
            acc[6] = _mm_add_epi64(acc[6], _mm_sad_epu8(_mm_avg_epu8(_mm_subs_epu8(l1, one), l2), cur));
            acc[8] = _mm_add_epi64(acc[8], _mm_sad_epu8(_mm_avg_epu8(_mm_subs_epu8(h1, one), h2), cur));
        } else {
            acc[0] = _mm_add_epi64(acc[0], _mm_sad_epu8(_mm_avg_epu8(l0, _mm_subs_epu8(l1, one)), cur));
            acc[2] = _mm_add_epi64(acc[2], _mm_sad_epu8(_mm_avg_epu8(h0, _mm_subs_epu8(h1, one)), cur));
            acc[6] = _mm_add_epi64(acc[6], _mm_sad_epu8(_mm_avg_epu8(l1, _mm_subs_epu8(l2, one)), cur));
            acc[8] = _mm_add_epi64(acc[8], _mm_sad_epu8(_mm_avg_epu8(h1, _mm_subs_epu8(h2, one)), cur));
        }
        f0 = f1, l0 = l1, h0 = h1;
        f1 = f2, l1 = l2, h1 = h2;
    }
    for (int k = 0; k < 9; ++k) out[k] = SumSad(acc[k]);
}

template <int H, int V>
int SseHalfpelCaseSse2(const uint8_t* r, const uint8_t* c, int stride, int rows) {
    __m128i acc = _mm_setzero_si128();
    for (int i = 0; i < rows; ++i, r += stride, c += stride)
        acc = _mm_add_epi32(acc, SquaredDiff(PredictRow16<H, V>(r, stride), Load16(c)));
    return SumEpi32(acc);
}

int SseHalfpelSse2(const uint8_t* r, const uint8_t* c, int stride, int h, int v, int rows) {
    switch ((h ? 1 : 0) | (v ? 2 : 0)) {
        case 0: return SseHalfpelCaseSse2<0, 0>(r, c, stride, rows);
        case 1: return SseHalfpelCaseSse2<1, 0>(r, c, stride, rows);
        case 2: return SseHalfpelCaseSse2<0, 1>(r, c, stride, rows);
        default: return SseHalfpelCaseSse2<1, 1>(r, c, stride, rows);
    }
}

// avg(max(avg(A, B) - 1, 0), avg(C, D)) with B, C, D the right, lower and lower-right
// neighbours picked by the half flags: exact for v = 0, at most one low for v = 1.
inline __m128i BidirSample(const uint8_t* r, int stride, int h, int v) {
    const uint8_t* l = r + (v ? stride : 0);
    return AvgLowered(_mm_avg_epu8(Load16(r), Load16(r + h)), _mm_avg_epu8(Load16(l), Load16(l + h)));
}

int SseBidirSse2(const uint8_t* rf, const uint8_t* rb, const uint8_t* c, int stride, int hf, int vf, int hb,
                 int vb, int rows) {
    __m128i acc = _mm_setzero_si128();
    hf = hf ? 1 : 0;
    hb = hb ? 1 : 0;
    for (int i = 0; i < rows; ++i, rf += stride, rb += stride, c += stride) {
        const __m128i p = _mm_avg_epu8(BidirSample(rf, stride, hf, vf), BidirSample(rb, stride, hb, vb));
        acc = _mm_add_epi32(acc, SquaredDiff(p, Load16(c)));
    }
    return SumEpi32(acc);
}

int ZeroMotionSse2(const uint8_t* r, const uint8_t* c, int stride, int rows) {
    // Count the samples with |R - C| <= 3 per lane: f > 216 of 256 is fewer than 40 above 3.
    const __m128i three = _mm_set1_epi8(3), one = _mm_set1_epi8(1), z = _mm_setzero_si128();
    __m128i acc = z;
    for (int i = 0; i < rows; i += 2, r += 2 * stride, c += 2 * stride)
        for (int k = 0; k < 2; ++k) {
            const __m128i a = Load16(r + k * stride), b = Load16(c + k * stride);
            const __m128i ad = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
            const __m128i small = _mm_cmpeq_epi8(_mm_subs_epu8(ad, three), z);
            acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_and_si128(small, one), z));
        }
    int f = SumSad(acc);
    if (rows == 8) f *= 2;
    return f > 216 ? 1 : 0;
}

int IntraCostSse2(const uint8_t* c, int stride, int rows) {
    const __m128i z = _mm_setzero_si128();
    __m128i s1 = z, s2 = z;
    for (int i = 0; i < rows; ++i, c += stride) {
        const __m128i a = Load16(c);
        s1 = _mm_add_epi64(s1, _mm_sad_epu8(a, z));
        const __m128i lo = _mm_unpacklo_epi8(a, z), hi = _mm_unpackhi_epi8(a, z);
        s2 = _mm_add_epi32(s2, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
    }
    const uint32_t S1 = static_cast<uint32_t>(SumSad(s1)), S2 = static_cast<uint32_t>(SumEpi32(s2));
    return static_cast<int>(S2 - (S1 * S1) / (16u * static_cast<uint32_t>(rows)));
}

int Sad16Sse2(const uint8_t* r, const uint8_t* c, int stride, int rows) {
    __m128i acc = _mm_setzero_si128();
    for (int i = 0; i < rows; i += 4, r += 4 * stride, c += 4 * stride) {
        acc = _mm_add_epi64(acc, _mm_sad_epu8(Load16(r), Load16(c)));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(Load16(r + stride), Load16(c + stride)));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(Load16(r + 2 * stride), Load16(c + 2 * stride)));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(Load16(r + 3 * stride), Load16(c + 3 * stride)));
    }
    return SumSad(acc);
}

int Sad8Sse2(const uint8_t* r, const uint8_t* c, int stride, int rows) {
    __m128i acc = _mm_setzero_si128();
    for (int i = 0; i < rows; i += 2, r += 2 * stride, c += 2 * stride) {
        const __m128i a = _mm_unpacklo_epi64(Load8(r), Load8(r + stride));
        const __m128i b = _mm_unpacklo_epi64(Load8(c), Load8(c + stride));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(a, b));
    }
    return SumSad(acc);
}

// The nine positions row by row: each current row is loaded once for the three rows and
// three columns of reference it meets.
void Sad16NineSse2(const uint8_t* r, const uint8_t* c, int stride, int out[9]) {
    __m128i acc[9];
    for (__m128i& a : acc) a = _mm_setzero_si128();
    for (int i = 0; i < 16; ++i, c += stride) {
        const __m128i cur = Load16(c);
        const uint8_t* row = r + (i - 1) * stride;
        for (int d = 0; d < 3; ++d, row += stride) {
            acc[3 * d] = _mm_add_epi64(acc[3 * d], _mm_sad_epu8(Load16(row - 1), cur));
            acc[3 * d + 1] = _mm_add_epi64(acc[3 * d + 1], _mm_sad_epu8(Load16(row), cur));
            acc[3 * d + 2] = _mm_add_epi64(acc[3 * d + 2], _mm_sad_epu8(Load16(row + 1), cur));
        }
    }
    for (int k = 0; k < 9; ++k) out[k] = SumSad(acc[k]);
}

// Eight-wide: the left and centre columns share one SAD, one per 64-bit half.
void Sad8NineSse2(const uint8_t* r, const uint8_t* c, int stride, int out[9]) {
    __m128i pair[3], right[3];
    for (int d = 0; d < 3; ++d) pair[d] = right[d] = _mm_setzero_si128();
    for (int i = 0; i < 8; ++i, c += stride) {
        const __m128i cur = Load8(c), both = _mm_unpacklo_epi64(cur, cur);
        const uint8_t* row = r + (i - 1) * stride;
        for (int d = 0; d < 3; ++d, row += stride) {
            pair[d] = _mm_add_epi64(pair[d], _mm_sad_epu8(_mm_unpacklo_epi64(Load8(row - 1), Load8(row)), both));
            right[d] = _mm_add_epi64(right[d], _mm_sad_epu8(Load8(row + 1), cur));
        }
    }
    for (int d = 0; d < 3; ++d) {
        out[3 * d] = _mm_cvtsi128_si32(pair[d]);
        out[3 * d + 1] = _mm_cvtsi128_si32(_mm_srli_si128(pair[d], 8));
        out[3 * d + 2] = _mm_cvtsi128_si32(right[d]);
    }
}

void SadFiveSse2(const uint8_t* r, const uint8_t* c, int stride, int rows, int out[5]) {
    // Each 64-bit half holds the 4-wide reference window at one offset; the current 4 bytes
    // sit in both halves, the rest of each half is masked to zero.
    const __m128i mask = _mm_set_epi32(0, -1, 0, -1);
    __m128i s01 = _mm_setzero_si128(), s23 = s01, s4 = s01;
    for (int i = 0; i < rows; ++i, r += stride, c += stride) {
        int32_t cw;
        std::memcpy(&cw, c, 4);
        const __m128i cur = _mm_and_si128(_mm_set1_epi32(cw), mask);
        const __m128i ref = Load8(r);
        const __m128i w01 = _mm_unpacklo_epi64(ref, _mm_srli_epi64(ref, 8));
        const __m128i w23 = _mm_unpacklo_epi64(_mm_srli_epi64(ref, 16), _mm_srli_epi64(ref, 24));
        s01 = _mm_add_epi64(s01, _mm_sad_epu8(_mm_and_si128(w01, mask), cur));
        s23 = _mm_add_epi64(s23, _mm_sad_epu8(_mm_and_si128(w23, mask), cur));
        s4 = _mm_add_epi64(s4, _mm_sad_epu8(_mm_and_si128(_mm_srli_epi64(ref, 32), mask), cur));
    }
    out[0] = _mm_cvtsi128_si32(s01);
    out[1] = _mm_cvtsi128_si32(_mm_srli_si128(s01, 8));
    out[2] = _mm_cvtsi128_si32(s23);
    out[3] = _mm_cvtsi128_si32(_mm_srli_si128(s23, 8));
    out[4] = _mm_cvtsi128_si32(s4);
}

// Eight positions as five and three from two five-position steps (the second reads up to
// 13 bytes past ref, inside the 16 the slot allows).
int SadEightSse2(const uint8_t* r, const uint8_t* c, int stride, int out[8]) {
    int more[5];
    SadFiveSse2(r, c, stride, 4, out);
    SadFiveSse2(r + 5, c, stride, 4, more);
    out[5] = more[0];
    out[6] = more[1];
    out[7] = more[2];
    int best = out[0];
    for (int k = 1; k < 8; ++k) best = out[k] < best ? out[k] : best;
    return best;
}

// The AVX2 interpolated cost for an even number of rows, the SSE2 form for an odd one.
int SseBidirAvx2(const uint8_t* rf, const uint8_t* rb, const uint8_t* c, int stride, int hf, int vf, int hb, int vb,
                 int rows) {
    if (rows & 1) return SseBidirSse2(rf, rb, c, stride, hf, vf, hb, vb, rows);
    return avx2::SseBidir(rf, rb, c, stride, hf, vf, hb, vb, rows);
}
#endif

// The AVX2 quarter level where it takes the window, the plain form elsewhere.
int QuarterBestAvx2(const QuarterWindow& w, int cand[3][2]) {
    if (avx2::QuarterBest(w.ref, w.cur, w.stride, w.left, w.right, w.top, w.bottom, w.cx, w.cy, cand))
        return (w.right - w.left + 1) * (w.bottom - w.top + 1);
    return quarter_best_plain(w, cand);
}

}  // namespace

void install_block_sad_kernels() {
    BlockSadFunc s16 = SadWidth<16>, s8 = SadWidth<8>;
    SadFiveFunc five = SadFivePortable;
    SadEightFunc eight = SadEightPortable;
    SadSixteenFunc sixteen = SadSixteenFromEight;
    BlockSadNineFunc nine16 = SadNine<16>, nine8 = SadNine<8>;
    QuarterBestFunc quarter = quarter_best_plain;
#if defined(__SSE2__)
    if (effective_kernel_set(kernel_set_code()) == 5) {
        s16 = Sad16Sse2;
        s8 = Sad8Sse2;
        five = SadFiveSse2;
        eight = SadEightSse2;
        nine16 = Sad16NineSse2;
        nine8 = Sad8NineSse2;
        if (vector_level() >= kVectorAvx2 && avx2::Available()) {
            s16 = avx2::Sad16;
            nine16 = avx2::Sad16Nine;
            nine8 = avx2::Sad8Nine;
            eight = avx2::Sad4Eight;
            sixteen = avx2::Sad4Sixteen;
            quarter = QuarterBestAvx2;
        }
    }
#endif
    std::lock_guard<std::mutex> lock(kernel_slot_mutex());
    set_kernel_slot(sad_16, s16);
    set_kernel_slot(sad_8, s8);
    set_kernel_slot(sad_4_five, five);
    set_kernel_slot(sad_4_eight, eight);
    set_kernel_slot(sad_4_sixteen, sixteen);
    set_kernel_slot(sad_16_nine, nine16);
    set_kernel_slot(sad_8_nine, nine8);
    set_kernel_slot(quarter_best, quarter);
}

void install_motion_kernels() {
    SadHalfpelFunc halfpel = SadHalfpelPortable;
    SseHalfpelFunc sseHalfpel = SseHalfpelPortable;
    SseBidirFunc bidir = SseBidirPortable;
    ZeroMotionFunc zero = ZeroMotionPortable;
    IntraCostFunc intra = IntraCostPortable;
    SadHalfpelNineFunc halfpelNine = SadHalfpelNinePortable;
#if defined(__SSE2__)
    if (effective_kernel_set(kernel_set_code()) == 5) {
        halfpel = SadHalfpelSse2;
        halfpelNine = SadHalfpelNineSse2;
        sseHalfpel = SseHalfpelSse2;
        bidir = SseBidirSse2;
        zero = ZeroMotionSse2;
        intra = IntraCostSse2;
        if (vector_level() >= kVectorAvx2 && avx2::Available()) {
            halfpelNine = avx2::SadHalfpelNine;
            sseHalfpel = avx2::SseHalfpel;
            bidir = SseBidirAvx2;
            zero = avx2::ZeroMotion;
        }
    }
#endif
    {
        std::lock_guard<std::mutex> lock(kernel_slot_mutex());
        set_kernel_slot(sad_halfpel, halfpel);
        set_kernel_slot(sse_halfpel, sseHalfpel);
        set_kernel_slot(sse_bidir, bidir);
        set_kernel_slot(zero_motion_test, zero);
        set_kernel_slot(intra_cost, intra);
        set_kernel_slot(sad_halfpel_nine, halfpelNine);
    }
    // The search follows the run's parameters: the state's own choice, not a shared slot.
    VideoEngineState& e = video_engine();
    switch (e.p.search_mode) {
        case 0: e.motion_search = search_spiral; break;
        case 1: e.motion_search = search_cross; break;
        case 2: e.motion_search = search_alternating; break;
        case 3: e.motion_search = search_diagonal; break;
        default: e.motion_search = search_pyramid; break;
    }
}

}  // namespace mpegenc

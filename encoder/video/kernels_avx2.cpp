// AVX2 forms of the motion search's cost kernels, installed in kernel set 5 when the
// processor has AVX2 (vector_level). Each takes two rows of a 16-wide block in one 32-byte
// register and gives exactly what the SSE2 form it replaces gives, byte-average
// half-sample values included, so the stream does not depend on the level.
// This file alone is compiled for AVX2; nothing here runs unless the probe found it.
#include <cstddef>
#include <cstdint>

#include "encoder/video/kernels_avx2.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace mpegenc::avx2 {

namespace {

inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// Rows p (low half) and p + stride (high half).
inline __m256i LoadPair(const uint8_t* p, int stride) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(p)), Load16(p + stride), 1);
}
// Sum of the four 64-bit lanes of a _mm256_sad_epu8 total.
inline int SumSad(__m256i s) {
    const __m128i t = _mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    return _mm_cvtsi128_si32(t) + _mm_cvtsi128_si32(_mm_srli_si128(t, 8));
}
inline int SumEpi32(__m256i s) {
    __m128i t = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    t = _mm_add_epi32(t, _mm_srli_si128(t, 8));
    t = _mm_add_epi32(t, _mm_srli_si128(t, 4));
    return _mm_cvtsi128_si32(t);
}
inline __m256i SquaredDiff(__m256i a, __m256i b) {
    const __m256i z = _mm256_setzero_si256();
    const __m256i lo = _mm256_sub_epi16(_mm256_unpacklo_epi8(a, z), _mm256_unpacklo_epi8(b, z));
    const __m256i hi = _mm256_sub_epi16(_mm256_unpackhi_epi8(a, z), _mm256_unpackhi_epi8(b, z));
    return _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi));
}

}  // namespace

int Sad16(const uint8_t* r, const uint8_t* c, int stride, int rows) {
    __m256i acc = _mm256_setzero_si256();
    for (int i = 0; i < rows; i += 4, r += 4 * stride, c += 4 * stride) {
        acc = _mm256_add_epi64(acc, _mm256_sad_epu8(LoadPair(r, stride), LoadPair(c, stride)));
        acc = _mm256_add_epi64(acc, _mm256_sad_epu8(LoadPair(r + 2 * stride, stride), LoadPair(c + 2 * stride, stride)));
    }
    return SumSad(acc);
}

// The nine whole-sample positions, two current rows at a time.
void Sad16Nine(const uint8_t* r, const uint8_t* c, int stride, int out[9]) {
    __m256i acc[9];
    for (__m256i& a : acc) a = _mm256_setzero_si256();
    for (int i = 0; i < 16; i += 2, c += 2 * stride) {
        const __m256i cur = LoadPair(c, stride);
        const uint8_t* row = r + (i - 1) * stride;
        for (int d = 0; d < 3; ++d, row += stride) {
            acc[3 * d] = _mm256_add_epi64(acc[3 * d], _mm256_sad_epu8(LoadPair(row - 1, stride), cur));
            acc[3 * d + 1] = _mm256_add_epi64(acc[3 * d + 1], _mm256_sad_epu8(LoadPair(row, stride), cur));
            acc[3 * d + 2] = _mm256_add_epi64(acc[3 * d + 2], _mm256_sad_epu8(LoadPair(row + 1, stride), cur));
        }
    }
    for (int k = 0; k < 9; ++k) out[k] = SumSad(acc[k]);
}

// An 8 x 8 block at the nine whole-sample positions: each reference row j (-1 .. 8) is
// loaded once as its three column offsets (qwords 0-2) and met by the current rows j + 1,
// j and j - 1 (vertical offsets -1, 0, +1), each current row broadcast to every qword. Reads
// one sample either side of the block's columns, as the SSE2 form does.
void Sad8Nine(const uint8_t* r, const uint8_t* c, int stride, int out[9]) {
    __m256i acc[3] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    __m256i cur[8];
    for (int i = 0; i < 8; ++i) {
        int64_t row;
        __builtin_memcpy(&row, c + i * stride, 8);
        cur[i] = _mm256_set1_epi64x(row);
    }
    for (int j = -1; j <= 8; ++j) {
        const uint8_t* p = r + j * stride;
        const __m128i left = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p - 1));
        const __m128i mid = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        const __m128i right = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 1));
        const __m256i ref = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(left, mid)), right, 1);
        if (j + 1 <= 7) acc[0] = _mm256_add_epi64(acc[0], _mm256_sad_epu8(ref, cur[j + 1]));
        if (j >= 0 && j <= 7) acc[1] = _mm256_add_epi64(acc[1], _mm256_sad_epu8(ref, cur[j]));
        if (j >= 1) acc[2] = _mm256_add_epi64(acc[2], _mm256_sad_epu8(ref, cur[j - 1]));
    }
    for (int d = 0; d < 3; ++d) {
        alignas(32) int64_t v[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(v), acc[d]);
        out[3 * d] = static_cast<int>(v[0]);
        out[3 * d + 1] = static_cast<int>(v[1]);
        out[3 * d + 2] = static_cast<int>(v[2]);
    }
}

// The nine half-sample positions around a whole-sample position, as the SSE2 form computes
// them: window rows j = i, i + 1, i + 2 (j = 0 is the row above the block) for current row
// i, with the diagonal positions lowering the horizontal average of every odd row counted
// from their own first row. Rows i (even) and i + 1 (odd) go in the low and high halves, so
// the lowering moves from one operand to the other between the halves.
void SadHalfpelNine(const uint8_t* r, const uint8_t* c, int stride, int out[9]) {
    const __m256i lowLo = _mm256_setr_epi64x(0x0101010101010101LL, 0x0101010101010101LL, 0, 0);
    const __m256i lowHi = _mm256_setr_epi64x(0, 0, 0x0101010101010101LL, 0x0101010101010101LL);
    __m256i acc[9];
    for (__m256i& a : acc) a = _mm256_setzero_si256();
    const uint8_t* row = r - stride;
    auto rowsAt = [stride](const uint8_t* p, __m256i* f, __m256i* l, __m256i* h) {
        *f = LoadPair(p, stride);
        *l = _mm256_avg_epu8(LoadPair(p - 1, stride), *f);
        *h = _mm256_avg_epu8(*f, LoadPair(p + 1, stride));
    };
    for (int i = 0; i < 16; i += 2, c += 2 * stride, row += 2 * stride) {
        __m256i f0, l0, h0, f1, l1, h1, f2, l2, h2;
        rowsAt(row, &f0, &l0, &h0);               // window rows i, i + 1
        rowsAt(row + stride, &f1, &l1, &h1);      // i + 1, i + 2
        rowsAt(row + 2 * stride, &f2, &l2, &h2);  // i + 2, i + 3
        const __m256i cur = LoadPair(c, stride);
        acc[1] = _mm256_add_epi64(acc[1], _mm256_sad_epu8(_mm256_avg_epu8(f0, f1), cur));
        acc[3] = _mm256_add_epi64(acc[3], _mm256_sad_epu8(l1, cur));
        acc[4] = _mm256_add_epi64(acc[4], _mm256_sad_epu8(f1, cur));
        acc[5] = _mm256_add_epi64(acc[5], _mm256_sad_epu8(h1, cur));
        acc[7] = _mm256_add_epi64(acc[7], _mm256_sad_epu8(_mm256_avg_epu8(f1, f2), cur));
        // Even current row (low half): the second operand lowered; odd (high half): the first.
        auto diag = [&](__m256i a, __m256i b) {
            return _mm256_avg_epu8(_mm256_subs_epu8(a, lowHi), _mm256_subs_epu8(b, lowLo));
        };
        acc[0] = _mm256_add_epi64(acc[0], _mm256_sad_epu8(diag(l0, l1), cur));
        acc[2] = _mm256_add_epi64(acc[2], _mm256_sad_epu8(diag(h0, h1), cur));
        acc[6] = _mm256_add_epi64(acc[6], _mm256_sad_epu8(diag(l1, l2), cur));
        acc[8] = _mm256_add_epi64(acc[8], _mm256_sad_epu8(diag(h1, h2), cur));
    }
    for (int k = 0; k < 9; ++k) out[k] = SumSad(acc[k]);
}

// Squared error of a 16-wide half-sample prediction: the SSE2 form's row values (byte
// averages, the diagonal one lowering its upper row's horizontal average), two rows at a time.
int SseHalfpel(const uint8_t* r, const uint8_t* c, int stride, int h, int v, int rows) {
    const __m256i one = _mm256_set1_epi8(1);
    __m256i acc = _mm256_setzero_si256();
    for (int i = 0; i < rows; i += 2, r += 2 * stride, c += 2 * stride) {
        __m256i p = LoadPair(r, stride);
        if (h && v) {
            const __m256i up = _mm256_avg_epu8(p, LoadPair(r + 1, stride));
            const __m256i low = _mm256_avg_epu8(LoadPair(r + stride, stride), LoadPair(r + stride + 1, stride));
            p = _mm256_avg_epu8(_mm256_subs_epu8(up, one), low);
        } else if (h) {
            p = _mm256_avg_epu8(p, LoadPair(r + 1, stride));
        } else if (v) {
            p = _mm256_avg_epu8(p, LoadPair(r + stride, stride));
        }
        acc = _mm256_add_epi32(acc, SquaredDiff(p, LoadPair(c, stride)));
    }
    return SumEpi32(acc);
}

// A 4 x 4 block at eight consecutive positions: one multiple-SAD instruction per row gives
// the eight row sums, exact 16-bit totals (at most 16 x 255).
int Sad4Eight(const uint8_t* r, const uint8_t* c, int stride, int out[8]) {
    __m128i acc = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i, r += stride, c += stride) {
        int32_t word;
        __builtin_memcpy(&word, c, 4);
        acc = _mm_add_epi16(acc, _mm_mpsadbw_epu8(Load16(r), _mm_cvtsi32_si128(word), 0));
    }
    const __m256i wide = _mm256_cvtepu16_epi32(acc);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), wide);
    return _mm_cvtsi128_si32(_mm_minpos_epu16(acc)) & 0xFFFF;
}

// Sixteen positions: the low lane takes row bytes 0-15 (positions 0-7), the high lane bytes
// 8-23 (positions 8-15), each against the block's row in one multiple-SAD instruction.
void Sad4Sixteen(const uint8_t* r, const uint8_t* c, int stride, int out[16]) {
    __m256i acc = _mm256_setzero_si256();
    for (int i = 0; i < 4; ++i, r += stride, c += stride) {
        int32_t word;
        __builtin_memcpy(&word, c, 4);
        const __m256i row = _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(r)), Load16(r + 8), 1);
        acc = _mm256_add_epi16(acc, _mm256_mpsadbw_epu8(row, _mm256_set1_epi32(word), 0));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepu16_epi32(_mm256_castsi256_si128(acc)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), _mm256_cvtepu16_epi32(_mm256_extracti128_si256(acc, 1)));
}

// The quarter level of the pyramid search in two passes over the window. The first takes
// the SADs of sixteen positions of a row at a time (as Sad4Sixteen) into a table and keeps,
// for each of the sixteen columns of a group, the three lowest SADs met there; merged, these
// give the window's third-lowest SAD T. It bounds the SAD of every position among the three
// best: three positions have SAD <= T, and as the squared distance stays below 65536, a
// lower SAD is a lower cost whatever the distances. The second pass gives only the
// positions of SAD <= T (three unless SADs tie) their costs and keeps the
// three lowest as keys cost << 24 | row << 12 | column, whose order is that of the costs and,
// at equal cost, that of the visits.
bool QuarterBest(const uint8_t* ref, const uint8_t* cur, int stride, int left, int right, int top, int bottom,
                 int cx, int cy, int cand[3][2]) {
    const int cols = right - left + 1, rows = bottom - top + 1;
    if (cols < 1 || cols > 64 || rows < 1 || rows > 64) return false;
    auto far = [](int a, int b, int c) {
        const int d0 = a > c ? a - c : c - a, d1 = b > c ? b - c : c - b;
        return d0 > d1 ? d0 : d1;
    };
    const int fx = far(left, right, cx), fy = far(top, bottom, cy);
    if (fx * fx + fy * fy >= 65536) return false;
    const int groups = (cols + 15) >> 4;
    // A group reads 24 bytes of each of its four rows from its first position on.
    constexpr int kCopyStride = 72;
    const uint8_t* base = ref + static_cast<long>(top) * stride + left;
    long step = stride;
    alignas(32) uint8_t copy[(64 + 3) * kCopyStride];
    if (left + 16 * groups + 8 > stride) {
        // The reads would pass the end of the rows (and of the plane on its last row): the
        // window's rows are read from a copy, zeros after their end.
        const int have = stride - left;
        for (int i = 0; i < rows + 3; ++i) {
            __builtin_memcpy(copy + i * kCopyStride, base + static_cast<long>(i) * stride, have);
            __builtin_memset(copy + i * kCopyStride + have, 0, kCopyStride - have);
        }
        base = copy;
        step = kCopyStride;
    }
    __m256i word[4];
    for (int i = 0; i < 4; ++i) {
        int32_t w;
        __builtin_memcpy(&w, cur + static_cast<long>(i) * stride, 4);
        word[i] = _mm256_set1_epi32(w);
    }
    // Columns past the window's last one in its last group count as 0xFFFF.
    const __m256i past = _mm256_cmpgt_epi16(_mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                            _mm256_set1_epi16(static_cast<int16_t>(cols - 16 * (groups - 1) - 1)));
    alignas(32) uint16_t sads[64 * 64];
    __m256i m0 = _mm256_set1_epi16(-1), m1 = m0, m2 = m0;
    for (int r = 0; r < rows; ++r) {
        const uint8_t* p = base + r * step;
        for (int g = 0; g < groups; ++g) {
            const uint8_t* q = p + 16 * g;
            __m256i acc = _mm256_setzero_si256();
            for (int i = 0; i < 4; ++i, q += step) {
                const __m256i row = _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(q)), Load16(q + 8), 1);
                acc = _mm256_add_epi16(acc, _mm256_mpsadbw_epu8(row, word[i], 0));
            }
            if (g == groups - 1) acc = _mm256_or_si256(acc, past);
            _mm256_store_si256(reinterpret_cast<__m256i*>(sads + (r * groups + g) * 16), acc);
            // The column's three lowest so far, from each place the larger passed on.
            __m256i t = _mm256_min_epu16(m0, acc);
            acc = _mm256_max_epu16(m0, acc);
            m0 = t;
            t = _mm256_min_epu16(m1, acc);
            acc = _mm256_max_epu16(m1, acc);
            m1 = t;
            m2 = _mm256_min_epu16(m2, acc);
        }
    }
    // The columns' lowest three merged, halving the columns each step: the window's three
    // lowest SADs in the first column, the third of them the bound.
    __m128i l0 = _mm256_castsi256_si128(m0), l1 = _mm256_castsi256_si128(m1), l2 = _mm256_castsi256_si128(m2);
    auto insert = [&](__m128i b) {
        __m128i t = _mm_min_epu16(l0, b);
        b = _mm_max_epu16(l0, b);
        l0 = t;
        t = _mm_min_epu16(l1, b);
        b = _mm_max_epu16(l1, b);
        l1 = t;
        l2 = _mm_min_epu16(l2, b);
    };
    auto merge = [&](__m128i b0, __m128i b1, __m128i b2) {
        insert(b0);
        insert(b1);
        insert(b2);
    };
    merge(_mm256_extracti128_si256(m0, 1), _mm256_extracti128_si256(m1, 1), _mm256_extracti128_si256(m2, 1));
    merge(_mm_srli_si128(l0, 8), _mm_srli_si128(l1, 8), _mm_srli_si128(l2, 8));
    merge(_mm_srli_si128(l0, 4), _mm_srli_si128(l1, 4), _mm_srli_si128(l2, 4));
    merge(_mm_srli_si128(l0, 2), _mm_srli_si128(l1, 2), _mm_srli_si128(l2, 2));
    int bound = _mm_cvtsi128_si32(l2) & 0xFFFF;
    // With fewer than three positions every position stays; 16 x 255 is above any SAD, and
    // below the columns past the window.
    if (bound > 16 * 255) bound = 16 * 255;
    const __m256i limit = _mm256_set1_epi16(static_cast<int16_t>(bound));
    uint64_t best[3] = {UINT64_MAX, UINT64_MAX, UINT64_MAX};
    for (int r = 0; r < rows; ++r) {
        const int rowSq = (top + r - cy) * (top + r - cy);
        for (int g = 0; g < groups; ++g) {
            const uint16_t* s = sads + (r * groups + g) * 16;
            const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(s));
            // Two mask bits per position under the bound.
            unsigned bits = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_min_epu16(v, limit), v)));
            while (bits) {
                const int k = __builtin_ctz(bits) >> 1;
                bits &= bits - 1;
                bits &= bits - 1;
                const int col = 16 * g + k, dx = left + col - cx;
                const uint64_t cost = (static_cast<uint64_t>(s[k]) << 16) + static_cast<uint64_t>(dx * dx + rowSq);
                uint64_t key = cost << 24 | static_cast<uint64_t>(r) << 12 | static_cast<uint64_t>(col);
                for (uint64_t& b : best) {
                    const uint64_t swap = (b ^ key) & (0 - static_cast<uint64_t>(key < b));
                    b ^= swap;
                    key ^= swap;
                }
            }
        }
    }
    for (int c = 0; c < 3; ++c) {
        const bool has = best[c] != UINT64_MAX;
        cand[c][0] = has ? left + static_cast<int>(best[c] & 0xFFF) : 0;
        cand[c][1] = has ? top + static_cast<int>((best[c] >> 12) & 0xFFF) : 0;
    }
    return true;
}

namespace {

inline void StorePair(uint8_t* p, int stride, __m256i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + stride), _mm256_extracti128_si256(v, 1));
}

template <int H, int V, int Average>
void PredictPairs(const uint8_t* r, uint8_t* d, int stride, int rows) {
    const __m256i z = _mm256_setzero_si256(), two = _mm256_set1_epi16(2);
    for (int i = 0; i < rows; i += 2, r += 2 * stride, d += 2 * stride) {
        __m256i p;
        if (!H && !V) {
            p = LoadPair(r, stride);
        } else if (H && !V) {
            p = _mm256_avg_epu8(LoadPair(r, stride), LoadPair(r + 1, stride));
        } else if (!H && V) {
            p = _mm256_avg_epu8(LoadPair(r, stride), LoadPair(r + stride, stride));
        } else {
            const __m256i a = LoadPair(r, stride), b = LoadPair(r + 1, stride);
            const __m256i c = LoadPair(r + stride, stride), e = LoadPair(r + stride + 1, stride);
            const __m256i lo = _mm256_srli_epi16(
                _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_unpacklo_epi8(a, z), _mm256_unpacklo_epi8(b, z)),
                                                  _mm256_add_epi16(_mm256_unpacklo_epi8(c, z), _mm256_unpacklo_epi8(e, z))),
                                 two),
                2);
            const __m256i hi = _mm256_srli_epi16(
                _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_unpackhi_epi8(a, z), _mm256_unpackhi_epi8(b, z)),
                                                  _mm256_add_epi16(_mm256_unpackhi_epi8(c, z), _mm256_unpackhi_epi8(e, z))),
                                 two),
                2);
            p = _mm256_packus_epi16(lo, hi);  // within each lane, so each row keeps its order
        }
        if (Average) p = _mm256_avg_epu8(p, LoadPair(d, stride));
        StorePair(d, stride, p);
    }
}

template <int Average>
void PredictPairsOf(const uint8_t* r, uint8_t* d, int stride, int rows, int h, int v) {
    switch (h | (v << 1)) {
        case 0: PredictPairs<0, 0, Average>(r, d, stride, rows); break;
        case 1: PredictPairs<1, 0, Average>(r, d, stride, rows); break;
        case 2: PredictPairs<0, 1, Average>(r, d, stride, rows); break;
        default: PredictPairs<1, 1, Average>(r, d, stride, rows); break;
    }
}

}  // namespace

void Predict16(const uint8_t* r, uint8_t* d, int stride, int rows, int h, int v, int average) {
    average ? PredictPairsOf<1>(r, d, stride, rows, h, v) : PredictPairsOf<0>(r, d, stride, rows, h, v);
}

namespace {

// Eight bytes of each of four rows p, p + stride, p + 2 stride, p + 3 stride, in that order.
inline __m256i LoadQuad8(const uint8_t* p, long stride) {
    int64_t r[4];
    for (int i = 0; i < 4; ++i) __builtin_memcpy(&r[i], p + i * stride, 8);
    return _mm256_setr_epi64x(r[0], r[1], r[2], r[3]);
}
inline void StoreQuad8(uint8_t* p, long stride, __m256i v) {
    const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), lo);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + stride), _mm_unpackhi_epi64(lo, lo));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 2 * stride), hi);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 3 * stride), _mm_unpackhi_epi64(hi, hi));
}

template <int H, int V, int Average>
void PredictQuads8(const uint8_t* r, uint8_t* d, long stride, int rows) {
    const __m256i z = _mm256_setzero_si256(), two = _mm256_set1_epi16(2);
    for (int i = 0; i < rows; i += 4, r += 4 * stride, d += 4 * stride) {
        __m256i p;
        if (!H && !V) {
            p = LoadQuad8(r, stride);
        } else if (H && !V) {
            p = _mm256_avg_epu8(LoadQuad8(r, stride), LoadQuad8(r + 1, stride));
        } else if (!H && V) {
            p = _mm256_avg_epu8(LoadQuad8(r, stride), LoadQuad8(r + stride, stride));
        } else {
            const __m256i a = LoadQuad8(r, stride), b = LoadQuad8(r + 1, stride);
            const __m256i c = LoadQuad8(r + stride, stride), e = LoadQuad8(r + stride + 1, stride);
            auto sum = [&](auto unpack) {
                return _mm256_srli_epi16(
                    _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(unpack(a, z), unpack(b, z)),
                                                      _mm256_add_epi16(unpack(c, z), unpack(e, z))),
                                     two),
                    2);
            };
            const __m256i lo = sum([](__m256i x, __m256i y) { return _mm256_unpacklo_epi8(x, y); });
            const __m256i hi = sum([](__m256i x, __m256i y) { return _mm256_unpackhi_epi8(x, y); });
            p = _mm256_packus_epi16(lo, hi);  // within each lane, so the rows keep their places
        }
        if (Average) p = _mm256_avg_epu8(p, LoadQuad8(d, stride));
        StoreQuad8(d, stride, p);
    }
}

template <int Average>
void PredictQuads8Of(const uint8_t* r, uint8_t* d, long stride, int rows, int h, int v) {
    switch (h | (v << 1)) {
        case 0: PredictQuads8<0, 0, Average>(r, d, stride, rows); break;
        case 1: PredictQuads8<1, 0, Average>(r, d, stride, rows); break;
        case 2: PredictQuads8<0, 1, Average>(r, d, stride, rows); break;
        default: PredictQuads8<1, 1, Average>(r, d, stride, rows); break;
    }
}

}  // namespace

void Predict8(const uint8_t* r, uint8_t* d, int stride, int rows, int h, int v, int average) {
    average ? PredictQuads8Of<1>(r, d, stride, rows, h, v) : PredictQuads8Of<0>(r, d, stride, rows, h, v);
}

void AddPrediction(const uint8_t* pred, uint8_t* dst, int stride, const int16_t* block) {
    for (int i = 0; i < 8; i += 2, pred += 2 * stride, dst += 2 * stride) {
        const __m128i p2 = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred)),
                                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred + stride)));
        const __m256i sum = _mm256_adds_epi16(_mm256_cvtepu8_epi16(p2),
                                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 8 * i)));
        // Row i in the low lane, row i + 1 in the high one, each packed within its lane.
        const __m256i packed = _mm256_packus_epi16(sum, sum);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + stride), _mm256_extracti128_si256(packed, 1));
    }
}

void FieldSums(const uint8_t* src, const uint8_t* pred, int stride, int* s0, int* s1, int* q0, int* q1, int* s01) {
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i a0 = _mm256_setzero_si256(), a1 = a0, b0 = a0, b1 = a0, c = a0;
    for (int line = 0; line < 16; line += 2, src += 2 * stride, pred += 2 * stride) {
        const __m256i e0 = _mm256_sub_epi16(_mm256_cvtepu8_epi16(Load16(src)), _mm256_cvtepu8_epi16(Load16(pred)));
        const __m256i e1 =
            _mm256_sub_epi16(_mm256_cvtepu8_epi16(Load16(src + stride)), _mm256_cvtepu8_epi16(Load16(pred + stride)));
        a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(e0, ones));
        a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(e1, ones));
        b0 = _mm256_add_epi32(b0, _mm256_madd_epi16(e0, e0));
        b1 = _mm256_add_epi32(b1, _mm256_madd_epi16(e1, e1));
        c = _mm256_add_epi32(c, _mm256_madd_epi16(e0, e1));
    }
    *s0 = SumEpi32(a0);
    *s1 = SumEpi32(a1);
    *q0 = SumEpi32(b0);
    *q1 = SumEpi32(b1);
    *s01 = SumEpi32(c);
}

unsigned BlockVariance(const uint8_t* b, int stride) {
    const __m256i z = _mm256_setzero_si256();
    const __m256i top = LoadQuad8(b, stride), bottom = LoadQuad8(b + 4 * stride, stride);
    const uint32_t s1 = static_cast<uint32_t>(SumSad(_mm256_add_epi64(_mm256_sad_epu8(top, z), _mm256_sad_epu8(bottom, z))));
    auto squares = [&](__m256i v) {
        const __m256i lo = _mm256_unpacklo_epi8(v, z), hi = _mm256_unpackhi_epi8(v, z);
        return _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi));
    };
    const uint32_t s2 = static_cast<uint32_t>(SumEpi32(_mm256_add_epi32(squares(top), squares(bottom))));
    return (64u * s2 - s1 * s1) >> 11;
}

// Squared error of the average of two 16-wide half-sample predictions (forward rf, backward
// rb), two rows a step, each row's samples as the SSE2 form builds them:
// avg(max(avg(A, B) - 1, 0), avg(C, D)) with B, C, D picked by the half flags.
int SseBidir(const uint8_t* rf, const uint8_t* rb, const uint8_t* c, int stride, int hf, int vf, int hb, int vb,
             int rows) {
    const __m256i one = _mm256_set1_epi8(1);
    auto sample = [&](const uint8_t* r, int h, int v) {
        const uint8_t* l = r + (v ? stride : 0);
        const __m256i up = _mm256_avg_epu8(LoadPair(r, stride), LoadPair(r + h, stride));
        const __m256i low = _mm256_avg_epu8(LoadPair(l, stride), LoadPair(l + h, stride));
        return _mm256_avg_epu8(_mm256_subs_epu8(up, one), low);
    };
    hf = hf ? 1 : 0;
    hb = hb ? 1 : 0;
    __m256i acc = _mm256_setzero_si256();
    for (int i = 0; i < rows; i += 2, rf += 2 * stride, rb += 2 * stride, c += 2 * stride) {
        const __m256i p = _mm256_avg_epu8(sample(rf, hf, vf), sample(rb, hb, vb));
        acc = _mm256_add_epi32(acc, SquaredDiff(p, LoadPair(c, stride)));
    }
    return SumEpi32(acc);
}

void SubPrediction(const uint8_t* pred, const uint8_t* src, int stride, int16_t* block) {
    for (int i = 0; i < 8; i += 2, pred += 2 * stride, src += 2 * stride) {
        const __m128i s2 = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)),
                                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + stride)));
        const __m128i p2 = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred)),
                                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred + stride)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 8 * i),
                            _mm256_sub_epi16(_mm256_cvtepu8_epi16(s2), _mm256_cvtepu8_epi16(p2)));
    }
}

int ZeroMotion(const uint8_t* r, const uint8_t* c, int stride, int rows) {
    // The samples with |R - C| <= 3, two rows a step, counted as the SSE2 form counts them.
    const __m256i three = _mm256_set1_epi8(3), one = _mm256_set1_epi8(1), z = _mm256_setzero_si256();
    __m256i acc = z;
    for (int i = 0; i < rows; i += 2, r += 2 * stride, c += 2 * stride) {
        const __m256i a = LoadPair(r, stride), b = LoadPair(c, stride);
        const __m256i ad = _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
        const __m256i small = _mm256_cmpeq_epi8(_mm256_subs_epu8(ad, three), z);
        acc = _mm256_add_epi64(acc, _mm256_sad_epu8(_mm256_and_si256(small, one), z));
    }
    int f = SumSad(acc);
    if (rows == 8) f *= 2;
    return f > 216 ? 1 : 0;
}

int SmoothRow(const uint8_t* s, const uint8_t* up, const uint8_t* down, uint8_t* d, int j, int width, int centre,
              int shift) {
    const __m256i z = _mm256_setzero_si256(), weight = _mm256_set1_epi16(static_cast<int16_t>(centre));
    const __m128i count = _mm_cvtsi32_si128(shift);
    auto load = [](const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); };
    for (; j + 33 <= width; j += 32) {
        const __m256i c = load(s + j), l = load(s + j - 1), r = load(s + j + 1), u = load(up + j), dn = load(down + j);
        auto sum = [&](auto unpack) {
            const __m256i n = _mm256_add_epi16(_mm256_add_epi16(unpack(l, z), unpack(r, z)),
                                               _mm256_add_epi16(unpack(u, z), unpack(dn, z)));
            return _mm256_srl_epi16(_mm256_add_epi16(_mm256_mullo_epi16(unpack(c, z), weight), n), count);
        };
        const __m256i lo = sum([](__m256i a, __m256i b) { return _mm256_unpacklo_epi8(a, b); });
        const __m256i hi = sum([](__m256i a, __m256i b) { return _mm256_unpackhi_epi8(a, b); });
        // Unpacking and packing both work within each 16-byte lane, so the order comes back.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + j), _mm256_packus_epi16(lo, hi));
    }
    return j;
}

namespace {

// Sixteen BGRx pixels to Y, Cb and Cr bytes, the SSE2 form's values.
class PixelConverter {
public:
    explicit PixelConverter(const int16_t w[9])
        : wyBG_(Pair(w[2], w[1])), wyR1_(Pair(w[0], 16384)), wbBG_(Pair(w[5], w[4])), wbR1_(Pair(w[3], 16384)),
          wrBG_(Pair(w[8], w[7])), wrR1_(Pair(w[6], 16384)) {}

    [[gnu::always_inline]] void Sixteen(const uint8_t* p, __m128i& y, __m128i& cb, __m128i& cr) const {
        __m256i bg0, r10, bg1, r11;
        Split(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), bg0, r10);
        Split(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), bg1, r11);
        const __m256i off16 = _mm256_set1_epi16(16), off128 = _mm256_set1_epi16(128);
        y = Narrow(_mm256_add_epi16(_mm256_packs_epi32(Sum(bg0, r10, wyBG_, wyR1_), Sum(bg1, r11, wyBG_, wyR1_)), off16));
        cb = Narrow(
            _mm256_add_epi16(_mm256_packs_epi32(Sum(bg0, r10, wbBG_, wbR1_), Sum(bg1, r11, wbBG_, wbR1_)), off128));
        cr = Narrow(
            _mm256_add_epi16(_mm256_packs_epi32(Sum(bg0, r10, wrBG_, wrR1_), Sum(bg1, r11, wrBG_, wrR1_)), off128));
    }

private:
    static __m256i Pair(int16_t a, int16_t b) {
        return _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(a)) | (static_cast<int32_t>(b) << 16));
    }
    // Eight pixels: pixels 0-3 in the low lane, 4-7 in the high one, as (B, G) and (R, 1)
    // pairs; the fourth byte of every pixel becomes 1, weighted 16384 (half of 2^15, the
    // rounding) as in the SSE2 form.
    [[gnu::always_inline]] static void Split(__m256i px, __m256i& bg, __m256i& r1) {
        const __m256i z = _mm256_setzero_si256();
        px = _mm256_or_si256(_mm256_and_si256(px, _mm256_set1_epi32(0x00FFFFFF)), _mm256_set1_epi32(0x01000000));
        const __m256 lo = _mm256_castsi256_ps(_mm256_unpacklo_epi8(px, z));
        const __m256 hi = _mm256_castsi256_ps(_mm256_unpackhi_epi8(px, z));
        bg = _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
        r1 = _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    [[gnu::always_inline]] static __m256i Sum(__m256i bg, __m256i r1, __m256i wBG, __m256i wR1) {
        return _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(bg, wBG), _mm256_madd_epi16(r1, wR1)), 15);
    }
    // 16-bit values of pixels (0-3, 8-11 | 4-7, 12-15) put in order and narrowed to bytes.
    [[gnu::always_inline]] static __m128i Narrow(__m256i v) {
        v = _mm256_permute4x64_epi64(v, _MM_SHUFFLE(3, 1, 2, 0));
        return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    }

    __m256i wyBG_, wyR1_, wbBG_, wbR1_, wrBG_, wrR1_;
};

inline void Store16(uint8_t* d, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v); }

}  // namespace

// The rows are read from the bottom of the picture up, so each step crosses into other 4 KB
// pages, where the processor's own prefetching stops: the line of the row to be read next is
// asked for while this one is converted.
int Convert(const uint8_t* src, uint8_t* y, uint8_t* cb, uint8_t* cr, int srcStride, int dstStride, int width,
            int rows, const int16_t w[9]) {
    const PixelConverter px(w);
    const int done = width & ~15;
    for (int i = 0; i < rows; ++i, src -= srcStride, y += dstStride, cb += dstStride, cr += dstStride) {
        const uint8_t* next = src - srcStride;
        for (int j = 0; j < done; j += 16) {
            _mm_prefetch(reinterpret_cast<const char*>(next + 4 * j), _MM_HINT_T0);
            __m128i vy, vb, vr;
            px.Sixteen(src + 4 * j, vy, vb, vr);
            Store16(y + j, vy);
            Store16(cb + j, vb);
            Store16(cr + j, vr);
        }
    }
    return done;
}

int ConvertDecimate(const uint8_t* src, uint8_t* y, uint8_t* cb, uint8_t* cr, int srcStride, int yStride,
                    int cStride, int width, int rows, const int16_t w[9]) {
    const PixelConverter px(w);
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const int done = width & ~15;
    for (int i = 0; i + 1 < rows;
         i += 2, src -= 2 * static_cast<ptrdiff_t>(srcStride), y += 2 * yStride, cb += cStride, cr += cStride) {
        const uint8_t* below = src - srcStride;  // the picture's next row down, a row up in memory
        const uint8_t* next = below - srcStride;
        for (int j = 0; j < done; j += 16) {
            _mm_prefetch(reinterpret_cast<const char*>(next + 4 * j), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(next - srcStride + 4 * j), _MM_HINT_T0);
            __m128i y0, b0, r0, y1, b1, r1;
            px.Sixteen(src + 4 * j, y0, b0, r0);
            px.Sixteen(below + 4 * j, y1, b1, r1);
            Store16(y + j, y0);
            Store16(y + yStride + j, y1);
            // The decimation's byte averages: the two rows, then each even/odd pair, each
            // rounding up; Cb in the low and Cr in the high half of the result.
            const __m128i vb = _mm_avg_epu8(b0, b1), vr = _mm_avg_epu8(r0, r1);
            const __m128i mb = _mm_avg_epu16(_mm_and_si128(vb, lowBytes), _mm_srli_epi16(vb, 8));
            const __m128i mr = _mm_avg_epu16(_mm_and_si128(vr, lowBytes), _mm_srli_epi16(vr, 8));
            const __m128i c = _mm_packus_epi16(mb, mr);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + j / 2), c);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + j / 2), _mm_unpackhi_epi64(c, c));
        }
    }
    return done;
}

// The 8 x 8 forward transform of two blocks at once: register k holds vector k of the first
// block in its low lane and of the second in its high lane, and every step (unpacking, the
// 16-bit products summed in pairs, packing) stays within a lane, so each lane computes
// exactly what the SSE2 form computes for its block.
namespace {

inline __m256i PairW(int16_t a, int16_t b) {
    return _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(a)) | (static_cast<int32_t>(b) << 16));
}

[[gnu::always_inline]] inline void Transpose8x8Lanes(__m256i* r) {
    const __m256i t0 = _mm256_unpacklo_epi16(r[0], r[1]), t1 = _mm256_unpackhi_epi16(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi16(r[2], r[3]), t3 = _mm256_unpackhi_epi16(r[2], r[3]);
    const __m256i t4 = _mm256_unpacklo_epi16(r[4], r[5]), t5 = _mm256_unpackhi_epi16(r[4], r[5]);
    const __m256i t6 = _mm256_unpacklo_epi16(r[6], r[7]), t7 = _mm256_unpackhi_epi16(r[6], r[7]);
    const __m256i u0 = _mm256_unpacklo_epi32(t0, t2), u1 = _mm256_unpackhi_epi32(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi32(t1, t3), u3 = _mm256_unpackhi_epi32(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi32(t4, t6), u5 = _mm256_unpackhi_epi32(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi32(t5, t7), u7 = _mm256_unpackhi_epi32(t5, t7);
    r[0] = _mm256_unpacklo_epi64(u0, u4);
    r[1] = _mm256_unpackhi_epi64(u0, u4);
    r[2] = _mm256_unpacklo_epi64(u1, u5);
    r[3] = _mm256_unpackhi_epi64(u1, u5);
    r[4] = _mm256_unpacklo_epi64(u2, u6);
    r[5] = _mm256_unpackhi_epi64(u2, u6);
    r[6] = _mm256_unpacklo_epi64(u3, u7);
    r[7] = _mm256_unpackhi_epi64(u3, u7);
}

template <int Shift>
inline __m256i RotateW(__m256i pLo, __m256i pHi, __m256i qLo, __m256i qHi, __m256i wp, __m256i wq) {
    const __m256i round = _mm256_set1_epi32(1 << (Shift - 1));
    const __m256i lo = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(pLo, wp), _mm256_madd_epi16(qLo, wq)), round), Shift);
    const __m256i hi = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(pHi, wp), _mm256_madd_epi16(qHi, wq)), round), Shift);
    return _mm256_packs_epi32(lo, hi);
}
template <int Shift>
inline __m256i Rotate2W(__m256i pLo, __m256i pHi, __m256i wp) {
    const __m256i round = _mm256_set1_epi32(1 << (Shift - 1));
    return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(pLo, wp), round), Shift),
                              _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(pHi, wp), round), Shift));
}

// One pass over eight vectors (input k of sixteen parallel 1-D transforms, eight per block),
// with the weights and rounding of the SSE2 form.
template <bool First>
[[gnu::always_inline]] inline void ForwardPassW(__m256i* x) {
    const __m256i a0 = _mm256_add_epi16(x[0], x[7]), a7 = _mm256_sub_epi16(x[0], x[7]);
    const __m256i a1 = _mm256_add_epi16(x[1], x[6]), a6 = _mm256_sub_epi16(x[1], x[6]);
    const __m256i a2 = _mm256_add_epi16(x[2], x[5]), a5 = _mm256_sub_epi16(x[2], x[5]);
    const __m256i a3 = _mm256_add_epi16(x[3], x[4]), a4 = _mm256_sub_epi16(x[3], x[4]);
    const __m256i b0 = _mm256_add_epi16(a0, a3), b3 = _mm256_sub_epi16(a0, a3);
    const __m256i b1 = _mm256_add_epi16(a1, a2), b2 = _mm256_sub_epi16(a1, a2);
    const __m256i b01Lo = _mm256_unpacklo_epi16(b0, b1), b01Hi = _mm256_unpackhi_epi16(b0, b1);
    const __m256i b23Lo = _mm256_unpacklo_epi16(b2, b3), b23Hi = _mm256_unpackhi_epi16(b2, b3);
    const __m256i a45Lo = _mm256_unpacklo_epi16(a4, a5), a45Hi = _mm256_unpackhi_epi16(a4, a5);
    const __m256i a67Lo = _mm256_unpacklo_epi16(a6, a7), a67Hi = _mm256_unpackhi_epi16(a6, a7);
    constexpr int S = First ? 11 : 15;
    __m256i y[8];
    if (First) {
        y[0] = _mm256_slli_epi16(_mm256_add_epi16(b0, b1), 2);
        y[4] = _mm256_slli_epi16(_mm256_sub_epi16(b0, b1), 2);
    } else {
        y[0] = Rotate2W<2>(b01Lo, b01Hi, PairW(1, 1));
        y[4] = Rotate2W<2>(b01Lo, b01Hi, PairW(1, -1));
    }
    y[2] = Rotate2W<S>(b23Lo, b23Hi, PairW(4433, 10703));
    y[6] = Rotate2W<S>(b23Lo, b23Hi, PairW(-10704, 4433));
    y[7] = RotateW<S>(a45Lo, a45Hi, a67Lo, a67Hi, PairW(-11363, 9633), PairW(-6436, 2260));
    y[5] = RotateW<S>(a45Lo, a45Hi, a67Lo, a67Hi, PairW(9633, 2261), PairW(-11362, 6437));
    y[3] = RotateW<S>(a45Lo, a45Hi, a67Lo, a67Hi, PairW(-6436, -11362), PairW(-2259, 9633));
    y[1] = RotateW<S>(a45Lo, a45Hi, a67Lo, a67Hi, PairW(2260, 6437), PairW(9633, 11363));
    if (!First)
        for (int k = 0; k < 8; ++k) y[k] = _mm256_srai_epi16(_mm256_add_epi16(y[k], _mm256_set1_epi16(4)), 3);
    for (int k = 0; k < 8; ++k) x[k] = y[k];
}

}  // namespace


// The inverse transform of two blocks at once, lane by lane as ForwardDctPair: each lane
// computes what the SSE2 form computes for its block, 32-bit lanes where it has them.
namespace {

constexpr int W1 = 2841, W2 = 2676, W3 = 2408, W5 = 1609, W6 = 1108, W7 = 565;

inline __m256i Times181W(__m256i v) {
    return _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(v, 7), _mm256_slli_epi32(v, 5)),
                                             _mm256_add_epi32(_mm256_slli_epi32(v, 4), _mm256_slli_epi32(v, 2))),
                            v);
}
// (181 * v + 128) >> 8 from the high part v >> 8 and the low byte, without overflow.
inline __m256i Rotate45W(__m256i v) {
    const __m256i low = _mm256_and_si256(v, _mm256_set1_epi32(255));
    return _mm256_add_epi32(Times181W(_mm256_srai_epi32(v, 8)),
                            _mm256_srai_epi32(_mm256_add_epi32(Times181W(low), _mm256_set1_epi32(128)), 8));
}
inline __m256i MaddW(__m256i pairs, int16_t a, int16_t b) { return _mm256_madd_epi16(pairs, PairW(a, b)); }

template <bool Column>
[[gnu::always_inline]] inline void InverseLanesW(__m256i p04, __m256i p17, __m256i p35, __m256i p26, __m256i* out) {
    const __m256i r3 = _mm256_set1_epi32(4), r8 = _mm256_set1_epi32(128);
    __m256i x0, x1, x2, x3, x4, x5, x6, x7, x8;
    if (Column) {
        x8 = _mm256_add_epi32(MaddW(p04, 256, 256), _mm256_set1_epi32(8192));
        x0 = _mm256_add_epi32(MaddW(p04, 256, -256), _mm256_set1_epi32(8192));
        x4 = _mm256_srai_epi32(_mm256_add_epi32(MaddW(p17, W1, W7), r3), 3);
        x5 = _mm256_srai_epi32(_mm256_add_epi32(MaddW(p17, W7, -W1), r3), 3);
        x6 = _mm256_srai_epi32(_mm256_add_epi32(MaddW(p35, W3, W5), r3), 3);
        x7 = _mm256_srai_epi32(_mm256_add_epi32(MaddW(p35, -W5, W3), r3), 3);
        x3 = _mm256_srai_epi32(_mm256_add_epi32(MaddW(p26, W2, W6), r3), 3);
        x2 = _mm256_srai_epi32(_mm256_add_epi32(MaddW(p26, W6, -W2), r3), 3);
    } else {
        x8 = _mm256_add_epi32(MaddW(p04, 2048, 2048), r8);
        x0 = _mm256_add_epi32(MaddW(p04, 2048, -2048), r8);
        x4 = MaddW(p17, W1, W7);
        x5 = MaddW(p17, W7, -W1);
        x6 = MaddW(p35, W3, W5);
        x7 = MaddW(p35, -W5, W3);
        x3 = MaddW(p26, W2, W6);
        x2 = MaddW(p26, W6, -W2);
    }
    x1 = _mm256_add_epi32(x4, x6);
    x4 = _mm256_sub_epi32(x4, x6);
    x6 = _mm256_add_epi32(x5, x7);
    x5 = _mm256_sub_epi32(x5, x7);
    x7 = _mm256_add_epi32(x8, x3);
    x8 = _mm256_sub_epi32(x8, x3);
    x3 = _mm256_add_epi32(x0, x2);
    x0 = _mm256_sub_epi32(x0, x2);
    x2 = Rotate45W(_mm256_add_epi32(x4, x5));
    x4 = Rotate45W(_mm256_sub_epi32(x4, x5));
    constexpr int S = Column ? 14 : 8;
    out[0] = _mm256_srai_epi32(_mm256_add_epi32(x7, x1), S);
    out[1] = _mm256_srai_epi32(_mm256_add_epi32(x3, x2), S);
    out[2] = _mm256_srai_epi32(_mm256_add_epi32(x0, x4), S);
    out[3] = _mm256_srai_epi32(_mm256_add_epi32(x8, x6), S);
    out[4] = _mm256_srai_epi32(_mm256_sub_epi32(x8, x6), S);
    out[5] = _mm256_srai_epi32(_mm256_sub_epi32(x0, x4), S);
    out[6] = _mm256_srai_epi32(_mm256_sub_epi32(x3, x2), S);
    out[7] = _mm256_srai_epi32(_mm256_sub_epi32(x7, x1), S);
}

// The low 16 bits of each 32-bit lane, packed (a store to a 16-bit value).
inline __m256i Wrap16W(__m256i lo, __m256i hi) {
    return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(lo, 16), 16),
                              _mm256_srai_epi32(_mm256_slli_epi32(hi, 16), 16));
}

template <bool Column>
[[gnu::always_inline]] inline void InversePassW(__m256i* x) {
    __m256i lo[8], hi[8];
    InverseLanesW<Column>(_mm256_unpacklo_epi16(x[0], x[4]), _mm256_unpacklo_epi16(x[1], x[7]),
                          _mm256_unpacklo_epi16(x[3], x[5]), _mm256_unpacklo_epi16(x[2], x[6]), lo);
    InverseLanesW<Column>(_mm256_unpackhi_epi16(x[0], x[4]), _mm256_unpackhi_epi16(x[1], x[7]),
                          _mm256_unpackhi_epi16(x[3], x[5]), _mm256_unpackhi_epi16(x[2], x[6]), hi);
    for (int k = 0; k < 8; ++k) {
        if (Column)
            x[k] = _mm256_max_epi16(_mm256_min_epi16(_mm256_packs_epi32(lo[k], hi[k]), _mm256_set1_epi16(255)),
                                    _mm256_set1_epi16(-256));
        else
            x[k] = Wrap16W(lo[k], hi[k]);
    }
}

inline void LoadBlockPair(const int16_t* blocks, __m256i* r) {
    for (int i = 0; i < 8; ++i)
        r[i] = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 8 * i))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 64 + 8 * i)), 1);
}

inline void StoreBlockPair(int16_t* blocks, const __m256i* r) {
    for (int i = 0; i < 8; ++i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + 8 * i), _mm256_castsi256_si128(r[i]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + 64 + 8 * i), _mm256_extracti128_si256(r[i], 1));
    }
}

}  // namespace

void ForwardDctPair(int16_t* blocks) {
    __m256i r[8];
    LoadBlockPair(blocks, r);
    Transpose8x8Lanes(r);
    ForwardPassW<true>(r);
    Transpose8x8Lanes(r);
    ForwardPassW<false>(r);
    StoreBlockPair(blocks, r);
}

void InverseDctPair(int16_t* blocks) {
    __m256i r[8];
    LoadBlockPair(blocks, r);
    Transpose8x8Lanes(r);
    InversePassW<false>(r);
    Transpose8x8Lanes(r);
    InversePassW<true>(r);
    StoreBlockPair(blocks, r);
}

// Non-intra levels trunc(c * recip[i]) limited to -max..max, sixteen coefficients a step: the
// SSE2 form's single-precision products and truncation, 1 when any level is not zero.
int QuantNonIntra(const int16_t* src, int16_t* dst, const float* recip, int max) {
    const __m256i hiLimit = _mm256_set1_epi16(static_cast<int16_t>(max)),
                  loLimit = _mm256_set1_epi16(static_cast<int16_t>(-max));
    __m256i any = _mm256_setzero_si256();
    for (int i = 0; i < 64; i += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256 lo = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(v)));
        const __m256 hi = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(v, 1)));
        const __m256i qlo = _mm256_cvttps_epi32(_mm256_mul_ps(lo, _mm256_loadu_ps(recip + i)));
        const __m256i qhi = _mm256_cvttps_epi32(_mm256_mul_ps(hi, _mm256_loadu_ps(recip + i + 8)));
        // The pack works within lanes: coefficients 0-3, 8-11 | 4-7, 12-15, put back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(qlo, qhi), _MM_SHUFFLE(3, 1, 2, 0));
        const __m256i level = _mm256_max_epi16(_mm256_min_epi16(packed, hiLimit), loLimit);
        any = _mm256_or_si256(any, level);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), level);
    }
    return _mm256_testz_si256(any, any) ? 0 : 1;
}

// MPEG-2 non-intra reconstruction as the portable form: (2L + sign(L)) * Wn * qs / 32
// truncated toward zero, limited to -2048..2047, then the mismatch control on the sum's parity.
void IquantNonIntraMpeg2(const int16_t* src, int16_t* dst, const uint8_t* wn, int qs) {
    const __m256i z = _mm256_setzero_si256(), q = _mm256_set1_epi16(static_cast<int16_t>(qs));
    const __m256i bias = _mm256_set1_epi32(31), one = _mm256_set1_epi16(1);
    __m256i acc = z;
    for (int i = 0; i < 64; i += 16) {
        const __m256i w = _mm256_mullo_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(wn + i))), q);
        const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i sign = _mm256_sub_epi16(_mm256_cmpgt_epi16(z, l), _mm256_cmpgt_epi16(z, _mm256_sub_epi16(z, l)));
        const __m256i twice = _mm256_add_epi16(_mm256_add_epi16(l, l), sign);
        const __m256i pl = _mm256_mullo_epi16(twice, w), ph = _mm256_mulhi_epi16(twice, w);
        // Unpacking and the pack below both work within lanes, so the order comes back.
        __m256i lo = _mm256_unpacklo_epi16(pl, ph), hi = _mm256_unpackhi_epi16(pl, ph);
        lo = _mm256_srai_epi32(_mm256_add_epi32(lo, _mm256_and_si256(_mm256_srai_epi32(lo, 31), bias)), 5);
        hi = _mm256_srai_epi32(_mm256_add_epi32(hi, _mm256_and_si256(_mm256_srai_epi32(hi, 31), bias)), 5);
        const __m256i v = _mm256_max_epi16(_mm256_min_epi16(_mm256_packs_epi32(lo, hi), _mm256_set1_epi16(2047)),
                                           _mm256_set1_epi16(-2048));
        acc = _mm256_add_epi16(acc, _mm256_and_si256(v, one));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), v);
    }
    if ((SumEpi32(_mm256_madd_epi16(acc, one)) & 1) == 0) dst[63] = static_cast<int16_t>(dst[63] ^ 1);
}

// Intra levels trunc(|c| * recip[i] + 0.5) with the coefficient's sign, limited to `limit`,
// sixteen a step as the SSE2 form (coefficient 0 left to the caller); 1 when no AC level
// exceeds 255.
int QuantIntra(const int16_t* src, int16_t* dst, const float* recip, int limit) {
    const __m256i lim = _mm256_set1_epi16(static_cast<int16_t>(limit)), over = _mm256_set1_epi16(255);
    const __m256i notFirst = _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256 half = _mm256_set1_ps(0.5f);
    __m256i flag = _mm256_setzero_si256();
    for (int i = 0; i < 64; i += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i sign = _mm256_srai_epi16(v, 15);
        const __m256i a = _mm256_sub_epi16(_mm256_xor_si256(v, sign), sign);
        const __m256 lo = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(a)));
        const __m256 hi = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(a, 1)));
        const __m256i qlo = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(lo, _mm256_loadu_ps(recip + i)), half));
        const __m256i qhi = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(hi, _mm256_loadu_ps(recip + i + 8)), half));
        __m256i level = _mm256_permute4x64_epi64(_mm256_packs_epi32(qlo, qhi), _MM_SHUFFLE(3, 1, 2, 0));
        if (i == 0) level = _mm256_and_si256(level, notFirst);  // the DC takes no part in the check
        flag = _mm256_or_si256(flag, _mm256_cmpgt_epi16(level, over));
        level = _mm256_min_epi16(level, lim);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_sub_epi16(_mm256_xor_si256(level, sign), sign));
    }
    return _mm256_testz_si256(flag, flag) ? 1 : 0;
}

// MPEG-2 intra reconstruction as the portable form: dc in coefficient 0, L * Wi * qs / 16
// truncated toward zero and limited to -2048..2047 elsewhere, then the mismatch control.
void IquantIntraMpeg2(const int16_t* src, int16_t* dst, int16_t dc, const uint8_t* wi, int qs) {
    const __m256i z = _mm256_setzero_si256(), q = _mm256_set1_epi16(static_cast<int16_t>(qs));
    const __m256i bias = _mm256_set1_epi32(15), one = _mm256_set1_epi16(1);
    const __m256i first = _mm256_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    __m256i acc = z;
    for (int i = 0; i < 64; i += 16) {
        const __m256i w = _mm256_mullo_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(wi + i))), q);
        const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i pl = _mm256_mullo_epi16(l, w), ph = _mm256_mulhi_epi16(l, w);
        __m256i lo = _mm256_unpacklo_epi16(pl, ph), hi = _mm256_unpackhi_epi16(pl, ph);
        lo = _mm256_srai_epi32(_mm256_add_epi32(lo, _mm256_and_si256(_mm256_srai_epi32(lo, 31), bias)), 4);
        hi = _mm256_srai_epi32(_mm256_add_epi32(hi, _mm256_and_si256(_mm256_srai_epi32(hi, 31), bias)), 4);
        __m256i v = _mm256_max_epi16(_mm256_min_epi16(_mm256_packs_epi32(lo, hi), _mm256_set1_epi16(2047)),
                                     _mm256_set1_epi16(-2048));
        if (i == 0) v = _mm256_blendv_epi8(v, _mm256_set1_epi16(dc), first);
        acc = _mm256_add_epi16(acc, _mm256_and_si256(v, one));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), v);
    }
    if ((SumEpi32(_mm256_madd_epi16(acc, one)) & 1) == 0) dst[63] = static_cast<int16_t>(dst[63] ^ 1);
}

bool Available() { return true; }

}  // namespace mpegenc::avx2

#else

namespace mpegenc::avx2 {
int Sad16(const uint8_t*, const uint8_t*, int, int) { return 0; }
void Sad16Nine(const uint8_t*, const uint8_t*, int, int*) {}
void Sad8Nine(const uint8_t*, const uint8_t*, int, int*) {}
void Predict16(const uint8_t*, uint8_t*, int, int, int, int, int) {}
void SubPrediction(const uint8_t*, const uint8_t*, int, int16_t*) {}
int ZeroMotion(const uint8_t*, const uint8_t*, int, int) { return 0; }
int SmoothRow(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int j, int, int, int) { return j; }
void SadHalfpelNine(const uint8_t*, const uint8_t*, int, int*) {}
int SseHalfpel(const uint8_t*, const uint8_t*, int, int, int, int) { return 0; }
int Sad4Eight(const uint8_t*, const uint8_t*, int, int*) { return 0; }
int Convert(const uint8_t*, uint8_t*, uint8_t*, uint8_t*, int, int, int, int, const int16_t*) { return 0; }
int ConvertDecimate(const uint8_t*, uint8_t*, uint8_t*, uint8_t*, int, int, int, int, int, const int16_t*) { return 0; }
void ForwardDctPair(int16_t*) {}
int QuantIntra(const int16_t*, int16_t*, const float*, int) { return 0; }
void IquantIntraMpeg2(const int16_t*, int16_t*, int16_t, const uint8_t*, int) {}
int QuantNonIntra(const int16_t*, int16_t*, const float*, int) { return 0; }
void IquantNonIntraMpeg2(const int16_t*, int16_t*, const uint8_t*, int) {}
void InverseDctPair(int16_t*) {}
void Sad4Sixteen(const uint8_t*, const uint8_t*, int, int*) {}
bool QuarterBest(const uint8_t*, const uint8_t*, int, int, int, int, int, int, int, int (*)[2]) { return false; }
void Predict8(const uint8_t*, uint8_t*, int, int, int, int, int) {}
void AddPrediction(const uint8_t*, uint8_t*, int, const int16_t*) {}
void FieldSums(const uint8_t*, const uint8_t*, int, int*, int*, int*, int*, int*) {}
unsigned BlockVariance(const uint8_t*, int) { return 0; }
int SseBidir(const uint8_t*, const uint8_t*, const uint8_t*, int, int, int, int, int, int) { return 0; }
bool Available() { return false; }
}  // namespace mpegenc::avx2

#endif

/*
 * Converts runs of 4-byte pixels between RGB and Cb, Cr, Y, and from RGB to luma bytes. The scalar
 * routines work with signed sums and clamp; the lane and SSE2 routines share another, unsigned
 * 16-bit arithmetic whose order of additions and subtractions matters. Those two take pixels in
 * groups of four and pass the remaining one to three to the scalar routine, so the end of a run
 * can round differently from its start. Callers get a constant table row from
 * SelectColorConverters and call through its pointers; nothing here keeps state between calls.
 */
#include "pixel/colorconv.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace pixel {

// ---- Scalar -------------------------------------------------------------------------------

void RgbToYCbCrScalar(const uint8_t* s, uint8_t* d, size_t n) {
    if (!s || !d) return;
    for (size_t i = 0; i < n; ++i, s += 4, d += 4) {
        // All three channels are read before the first store, which lets source and destination be
        // the same array. Byte 3 of the destination is left as it was. Pure red (255, 0, 0) gives
        // Y 76, Cr 255 and Cb 84.
        const int b = s[0], g = s[1], r = s[2];
        const uint8_t y = ClampByte(LumaOf(r, g, b));
        const uint8_t cr = ClampByte(CrTermOf(r, g, b) + 128);
        const uint8_t cb = ClampByte(CbTermOf(r, g, b) + 128);
        d[0] = cb, d[1] = cr, d[2] = y;
    }
}

void YCbCrToRgbScalar(const uint8_t* s, uint8_t* d, size_t n) {
    if (!s || !d) return;
    for (size_t i = 0; i < n; ++i, s += 4, d += 4) {
        uint8_t r, g, b;
        // The stored order is Cb, Cr, Y, so the luma argument comes from byte 2.
        RgbOf(s[2], s[0], s[1], &r, &g, &b);
        d[0] = b, d[1] = g, d[2] = r;
    }
}

void RgbToLumaScalar(const uint8_t* s, uint8_t* d, size_t n) {
    if (!s || !d) return;
    // No clamp is needed: the weights add up to 65533, so white gives 254 and black 0. In place,
    // the write at i never gets ahead of the read at 4 * i.
    for (size_t i = 0; i < n; ++i, s += 4) d[i] = static_cast<uint8_t>(LumaOf(s[2], s[1], s[0]));
}

// ---- Vector arithmetic lane by lane ---------------------------------------------------------
// Unsigned 16-bit lanes: products keep their high half, sums and differences saturate at 0 and
// 65535, results pack to bytes with unsigned saturation.

namespace {

// High half of a 16-bit product, as _mm_mulhi_epu16 gives it. A weight c therefore stands for c /
// 65536, which is always below 1.
inline unsigned T(unsigned x, unsigned c) { return (x * c) >> 16; }
inline unsigned AddS(unsigned a, unsigned b) { return a + b > 65535 ? 65535 : a + b; }
inline unsigned SubS(unsigned a, unsigned b) { return a > b ? a - b : 0; }
inline uint8_t Pack(unsigned v) { return static_cast<uint8_t>(v > 255 ? 255 : v); }

inline void YccLane(const uint8_t* s, uint8_t* d) {
    const unsigned b = s[0], g = s[1], r = s[2];
    // Each product is truncated on its own, so white gives 75 + 149 + 29 = 253, where the scalar
    // formula gives 254.
    const unsigned y = AddS(AddS(T(r, 19530), T(g, 38535)), T(b, 7471));
    // The 128 is added before anything is subtracted, because SubS stops at 0 and an early
    // negative result would be lost. Pure green gives Cr 128 - 106 = 22 and Cb 128 - 84 = 44.
    const unsigned cr = SubS(SubS(AddS(128, T(r, 32767)), T(g, 27432)), T(b, 5334));
    const unsigned cb = SubS(SubS(AddS(128, T(b, 32767)), T(r, 11055)), T(g, 21711));
    d[0] = Pack(cb), d[1] = Pack(cr), d[2] = Pack(y), d[3] = 0;
}

inline void RgbLane(const uint8_t* s, uint8_t* d) {
    const unsigned cb = s[0], cr = s[1], y = s[2];
    // The factor 1.402 is too large for one high product, so the input is multiplied by 4 and the
    // weight is a quarter of it. The constants 179, 135 and 226 take out the 128 offset of the
    // chroma afterwards. Grey with Y 100 and Cb = Cr = 128 gives 100 + 179 - 179 = 100 for red,
    // and 100 for green and blue too.
    const unsigned r = SubS(AddS(y, T(4 * cr, 22970)), 179);
    const unsigned g = SubS(SubS(AddS(y, 135), T(cr, 46791)), T(cb, 22544));
    const unsigned b = SubS(AddS(y, T(4 * cb, 29032)), 226);
    d[0] = Pack(b), d[1] = Pack(g), d[2] = Pack(r), d[3] = 0;
}

inline uint8_t LumaLane(const uint8_t* s) {
    return Pack(AddS(AddS(T(s[2], 19530), T(s[1], 38535)), T(s[0], 7471)));
}

}  // namespace

// Four pixels per step; the last pixelCount mod 4 by the scalar routine.
void RgbToYCbCrLanes(const uint8_t* s, uint8_t* d, size_t n) {
    if (!s || !d) return;
    // Rounds down to a multiple of four: 10 pixels give 8 by lanes and 2 by the scalar code.
    const size_t whole = n & ~size_t(3);
    for (size_t i = 0; i < whole; ++i) YccLane(s + 4 * i, d + 4 * i);
    RgbToYCbCrScalar(s + 4 * whole, d + 4 * whole, n - whole);
}

void YCbCrToRgbLanes(const uint8_t* s, uint8_t* d, size_t n) {
    if (!s || !d) return;
    const size_t whole = n & ~size_t(3);
    for (size_t i = 0; i < whole; ++i) RgbLane(s + 4 * i, d + 4 * i);
    YCbCrToRgbScalar(s + 4 * whole, d + 4 * whole, n - whole);
}

void RgbToLumaLanes(const uint8_t* s, uint8_t* d, size_t n) {
    if (!s || !d) return;
    const size_t whole = n & ~size_t(3);
    for (size_t i = 0; i < whole; ++i) d[i] = LumaLane(s + 4 * i);
    // The destination moves one byte per pixel here, against four in the source.
    RgbToLumaScalar(s + 4 * whole, d + whole, n - whole);
}

// ---- SSE2 --------------------------------------------------------------------------------

#ifdef __SSE2__
namespace {

// The four 16-bit channels of four pixels: byte k of every pixel in one register.
struct Planes {
    __m128i c0, c1, c2;
};

// Splits 16 bytes (four pixels) into three 16-bit channel vectors (lanes 0..3 used).
inline Planes Split(const uint8_t* p) {
    // The unaligned load puts no demand on the caller's pointer. It reads 16 bytes, which the
    // whole groups of four guarantee.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i mask = _mm_set1_epi32(0xFF);
    Planes out;
    out.c0 = _mm_and_si128(v, mask);
    out.c1 = _mm_and_si128(_mm_srli_epi32(v, 8), mask);
    out.c2 = _mm_and_si128(_mm_srli_epi32(v, 16), mask);
    // Narrow the 32-bit lanes to 16 bits (values fit, no saturation).
    out.c0 = _mm_packs_epi32(out.c0, out.c0);
    out.c1 = _mm_packs_epi32(out.c1, out.c1);
    out.c2 = _mm_packs_epi32(out.c2, out.c2);
    return out;
}

// Packs three 16-bit channel vectors into four pixels with byte 3 = 0.
inline void Join(uint8_t* p, __m128i b0, __m128i b1, __m128i b2) {
    const __m128i zero = _mm_setzero_si128();
    // This pack reads its lanes as signed, so a value of 32768 or more would become 0. The sums
    // here stay far below that (at most 255 + 451), which makes it match Pack.
    const __m128i p0 = _mm_packus_epi16(b0, zero), p1 = _mm_packus_epi16(b1, zero);
    const __m128i p2 = _mm_packus_epi16(b2, zero);
    const __m128i lo = _mm_unpacklo_epi8(p0, p1);   // b0 b1 per pixel
    const __m128i hi = _mm_unpacklo_epi8(p2, zero); // b2 0 per pixel
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi16(lo, hi));
}

// Weights above 32767, such as 38535, turn negative as a short, but the unsigned multiply reads
// the same bits as the intended value.
inline __m128i Mul(__m128i x, int c) { return _mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(c))); }
inline __m128i K(int c) { return _mm_set1_epi16(static_cast<short>(c)); }

}  // namespace

void RgbToYCbCrVector(const uint8_t* s, uint8_t* d, size_t n) {
    if (!s || !d) return;
    const size_t whole = n & ~size_t(3);
    for (size_t i = 0; i < whole; i += 4) {
        const Planes p = Split(s + 4 * i);  // c0 = B, c1 = G, c2 = R
        const __m128i y = _mm_adds_epu16(_mm_adds_epu16(Mul(p.c2, 19530), Mul(p.c1, 38535)), Mul(p.c0, 7471));
        const __m128i cr = _mm_subs_epu16(_mm_subs_epu16(_mm_adds_epu16(K(128), Mul(p.c2, 32767)), Mul(p.c1, 27432)),
                                          Mul(p.c0, 5334));
        const __m128i cb = _mm_subs_epu16(_mm_subs_epu16(_mm_adds_epu16(K(128), Mul(p.c0, 32767)), Mul(p.c2, 11055)),
                                          Mul(p.c1, 21711));
        Join(d + 4 * i, cb, cr, y);
    }
    RgbToYCbCrScalar(s + 4 * whole, d + 4 * whole, n - whole);
}

void YCbCrToRgbVector(const uint8_t* s, uint8_t* d, size_t n) {
    if (!s || !d) return;
    const size_t whole = n & ~size_t(3);
    for (size_t i = 0; i < whole; i += 4) {
        const Planes p = Split(s + 4 * i);  // c0 = Cb, c1 = Cr, c2 = Y
        const __m128i r = _mm_subs_epu16(_mm_adds_epu16(p.c2, Mul(_mm_slli_epi16(p.c1, 2), 22970)), K(179));
        const __m128i g = _mm_subs_epu16(_mm_subs_epu16(_mm_adds_epu16(p.c2, K(135)), Mul(p.c1, 46791)),
                                         Mul(p.c0, 22544));
        const __m128i b = _mm_subs_epu16(_mm_adds_epu16(p.c2, Mul(_mm_slli_epi16(p.c0, 2), 29032)), K(226));
        Join(d + 4 * i, b, g, r);
    }
    YCbCrToRgbScalar(s + 4 * whole, d + 4 * whole, n - whole);
}

void RgbToLumaVector(const uint8_t* s, uint8_t* d, size_t n) {
    if (!s || !d) return;
    const size_t whole = n & ~size_t(3);
    for (size_t i = 0; i < whole; i += 4) {
        const Planes p = Split(s + 4 * i);
        const __m128i y = _mm_adds_epu16(_mm_adds_epu16(Mul(p.c2, 19530), Mul(p.c1, 38535)), Mul(p.c0, 7471));
        const __m128i packed = _mm_packus_epi16(y, y);
        const int four = _mm_cvtsi128_si32(packed);
        // Copied bytewise because d + i need not be aligned for an int.
        __builtin_memcpy(d + i, &four, 4);
    }
    RgbToLumaScalar(s + 4 * whole, d + whole, n - whole);
}
#else
// Without SSE2 the vector names still exist, so the table below is the same in both builds.
void RgbToYCbCrVector(const uint8_t* s, uint8_t* d, size_t n) { RgbToYCbCrLanes(s, d, n); }
void YCbCrToRgbVector(const uint8_t* s, uint8_t* d, size_t n) { YCbCrToRgbLanes(s, d, n); }
void RgbToLumaVector(const uint8_t* s, uint8_t* d, size_t n) { RgbToLumaLanes(s, d, n); }
#endif

namespace {

const ColorConverters kScalar = {RgbToYCbCrScalar, YCbCrToRgbScalar, RgbToLumaScalar};
const ColorConverters kVector = {RgbToYCbCrVector, YCbCrToRgbVector, RgbToLumaVector};
// Indexed directly by level; the range check in SelectColorConverters must follow the size of this
// table.
const ColorConverters* const kTable[6] = {&kScalar, &kScalar, &kScalar, &kVector, &kVector, &kVector};

}  // namespace

int SelectColorConverters(const ColorConverters** out, int level) {
    if (!out || level < 0 || level > 5) return 1;
    *out = kTable[level];
    return 0;
}

}  // namespace pixel

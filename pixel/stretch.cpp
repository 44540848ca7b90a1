// Row copying and bilinear stretching of 32-bit pictures, and the placement into a rectangle.
#include "pixel/stretch.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "pixel/cpu.h"
#include "pixel/pixelfilter.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace pixel {

namespace {

// ---- Row copiers ------------------------------------------------------------------------------

void CopyPlain(void* d, const void* s, size_t n) { std::memcpy(d, s, n); }

// The tail of a block copy: 4-byte words, then bytes.
void CopyTail(uint8_t* d, const uint8_t* s, size_t n) {
    // memcpy of 4 bytes puts no alignment demand on either pointer.
    for (; n >= 4; n -= 4, d += 4, s += 4) std::memcpy(d, s, 4);
    for (; n; --n) *d++ = *s++;
}

// Takes any length, including 0; what is left after the 16-byte steps, at most 15 bytes, goes to
// CopyTail.
void CopyBlocks16(void* dv, const void* sv, size_t n) {
    auto* d = static_cast<uint8_t*>(dv);
    auto* s = static_cast<const uint8_t*>(sv);
    for (; n >= 16; n -= 16, d += 16, s += 16) std::memcpy(d, s, 16);
    CopyTail(d, s, n);
}

void CopyBlocks64(void* dv, const void* sv, size_t n) {
    auto* d = static_cast<uint8_t*>(dv);
    auto* s = static_cast<const uint8_t*>(sv);
#ifdef __SSE2__
    // Aligning uses up at most 63 bytes, so from 128 bytes on at least one full 64-byte step
    // remains.
    if (n >= 128) {
        // Align the destination to 64 bytes, then move 64 bytes per step.
        const size_t head = (64 - (reinterpret_cast<uintptr_t>(d) & 63)) & 63;
        CopyTail(d, s, head);
        d += head, s += head, n -= head;
        for (; n >= 64; n -= 64, d += 64, s += 64) {
            // Only the destination has been aligned, so the source needs unaligned loads.
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
            const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48));
            // The aligned store requires a 16-byte boundary and may fault without it; the head
            // copy above provides it.
            _mm_store_si128(reinterpret_cast<__m128i*>(d), a);
            _mm_store_si128(reinterpret_cast<__m128i*>(d + 16), b);
            _mm_store_si128(reinterpret_cast<__m128i*>(d + 32), c);
            _mm_store_si128(reinterpret_cast<__m128i*>(d + 48), e);
        }
    }
#endif
    // Handles the last 0 to 63 bytes after the block loop, or the whole copy when it is short or
    // SSE2 is not compiled in.
    CopyBlocks16(d, s, n);
}

// ---- Stretching ----------------------------------------------------------------------------------

// Walks the destination rectangle with 16.16 source positions; `interior` computes every pixel
// but those of the last column and the last row, which all stretchers share.
template <class Interior>
void StretchWith(const uint8_t* src, const RECT& sr, int ss, uint8_t* dst, const RECT& dr, int ds, Interior interior) {
    // Right and bottom are exclusive, so a rectangle from 0 to 3 covers three pixels.
    const int sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    const int dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    // An empty or inverted rectangle on either side leaves the destination untouched. It also
    // keeps the subtractions below from going negative before they become unsigned.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    // Dividing by dw - 1 puts the first and last pixels of both rows on each other. Stretching 3
    // pixels to 5 gives a step of 32768, so the columns are 0, 0.5, 1, 1.5 and 2. Rounding down
    // keeps positions from passing the last column, and 64 bits leave room for the shift.
    const uint64_t hstep = dw > 1 ? (uint64_t(sw - 1) << 16) / uint64_t(dw - 1) : 0;
    const uint64_t vstep = dh > 1 ? (uint64_t(sh - 1) << 16) / uint64_t(dh - 1) : 0;
    // The last column and row of the source; a destination one pixel wide (or high) has a
    // step of 0 and takes the source's first column (or row) instead.
    const int lastCol = dw == 1 ? sr.left : sr.right - 1, lastRow = dh == 1 ? sr.top : sr.bottom - 1;
    auto at = [&](int x, int y) { return src + size_t(y) * ss + size_t(x) * 4; };

    uint64_t y = uint64_t(sr.top) << 16;
    // Stops one row early; the last row is written after the loop from lastRow itself, so rounding
    // in vstep cannot shift it.
    for (int dy = 0; dy + 1 < dh; ++dy, y += vstep) {
        const int sy = int(y >> 16), sy1 = std::min(sy + 1, lastRow);
        const uint32_t t = uint32_t(y & 0xFFFF);
        uint8_t* out = dst + size_t(dr.top + dy) * ds + size_t(dr.left) * 4;
        // The row pointers start at column 0 because x already includes sr.left. The count leaves
        // out the last column, which is written just below.
        interior(at(0, sy), at(0, sy1), t, uint64_t(sr.left) << 16, hstep, dw - 1, lastCol, out);
        const uint8_t *s0 = at(lastCol, sy), *s1 = at(lastCol, sy1);
        // In the last column only the rows are blended. The weights add up to 65535 but the shift
        // divides by 65536, so equal inputs come out one lower unless they are 0: 255 gives 254.
        for (int i = 0; i < 4; ++i) out[4 * (dw - 1) + i] = uint8_t((s0[i] * (65535 - t) + s1[i] * t) >> 16);
    }
    // The last row blends only along the row, and is also the sole row written when dh is 1.
    uint8_t* out = dst + size_t(dr.top + dh - 1) * ds + size_t(dr.left) * 4;
    uint64_t x = uint64_t(sr.left) << 16;
    for (int dx = 0; dx + 1 < dw; ++dx, x += hstep) {
        const int sx = int(x >> 16), sx1 = std::min(sx + 1, lastCol);
        const uint32_t u = uint32_t(x & 0xFFFF);
        const uint8_t *s0 = at(sx, lastRow), *s1 = at(sx1, lastRow);
        for (int i = 0; i < 4; ++i) out[4 * dx + i] = uint8_t((s0[i] * (65535 - u) + s1[i] * u) >> 16);
    }
    // The corner pixel is copied without any blending, so it keeps its exact value.
    std::memcpy(out + 4 * (dw - 1), at(lastCol, lastRow), 4);
}

// Turns a per-pixel interpolation into the row step of StretchWith: `count` pixels from the
// 16.16 source column x0 on, between source rows row0 and row1 (t the row fraction).
template <class Pixel>
auto PerPixel(Pixel pixel) {
    // The functor is captured by value, so the returned row step does not depend on the argument's
    // lifetime.
    return [pixel](const uint8_t* row0, const uint8_t* row1, uint32_t t, uint64_t x, uint64_t hstep, int count,
                   int lastCol, uint8_t* out) {
        for (int dx = 0; dx < count; ++dx, x += hstep) {
            // The right neighbour stops at lastCol, so a source one pixel wide blends with itself
            // instead of reading past the rectangle.
            const int sx = int(x >> 16), sx1 = std::min(sx + 1, lastCol);
            pixel(row0 + 4 * sx, row0 + 4 * sx1, row1 + 4 * sx, row1 + 4 * sx1, uint32_t(x & 0xFFFF), t, out + 4 * dx);
        }
    };
}

// Both pointers start with the plain routines, so copying and stretching work before
// SelectBlitRoutines has run.
std::atomic<RowCopyFn> g_rowCopier{CopyPlain};
std::atomic<StretchFn> g_stretcher{StretchBilinear};

}  // namespace

void StretchBilinear(const uint8_t* src, const RECT& sr, int ss, uint8_t* dst, const RECT& dr, int ds) {
    StretchWith(src, sr, ss, dst, dr, ds,
                PerPixel([](const uint8_t* s00, const uint8_t* s01, const uint8_t* s10, const uint8_t* s11, uint32_t u,
                   uint32_t t, uint8_t* out) {
                    // Fractions are cut to 11 bits, 0 to 2047, so that the product of two weights
                    // and a byte stays within 32 bits.
                    const uint32_t fx = (u >> 5) & 0x7FF, fy = t >> 5;
                    // The four weights add up to 2047 * 2047 = 4190209, just under the 2^22 the
                    // shift divides by. Four bytes of 255 therefore sum to 1068503295 and come out
                    // as 254.
                    const uint32_t w00 = (2047 - fx) * (2047 - fy), w01 = fx * (2047 - fy);
                    const uint32_t w10 = (2047 - fx) * fy, w11 = fx * fy;
                    for (int i = 0; i < 4; ++i)
                        out[i] = uint8_t((s00[i] * w00 + s01[i] * w01 + s10[i] * w10 + s11[i] * w11) >> 22);
                }));
}

// Interpolation the way unsigned 16-bit vector lanes do it: each byte scaled by 256, every
// product keeping its high 16 bits (weights of `Bits` bits, w and its complement), first along
// the row, then between the rows, and the 8 extra bits dropped at the end.
template <int Bits>
inline uint8_t Lanes(unsigned s00, unsigned s01, unsigned s10, unsigned s11, unsigned wx, unsigned wy) {
    // The largest weight; a weight and its complement add up to this, not to 1 << Bits.
    constexpr unsigned one = (1u << Bits) - 1;
    // Each product is shifted before the addition, as separate lanes would do; adding first could
    // round differently and break the match with StretchSse2. With Bits at 16 the largest product,
    // 65280 * 65535, still fits 32 bits.
    const unsigned top = ((s00 << 8) * (one - wx) >> Bits) + ((s01 << 8) * wx >> Bits);
    const unsigned bottom = ((s10 << 8) * (one - wx) >> Bits) + ((s11 << 8) * wx >> Bits);
    // Four samples of 255 with zero weights go from 65280 to 65279 along the row and 65278 between
    // the rows, and the final shift gives 254.
    return uint8_t((((top * (one - wy)) >> Bits) + ((bottom * wy) >> Bits)) >> 8);
}

template <int Bits>
void StretchWeights(const uint8_t* src, const RECT& sr, int ss, uint8_t* dst, const RECT& dr, int ds) {
    StretchWith(src, sr, ss, dst, dr, ds,
                PerPixel([](const uint8_t* s00, const uint8_t* s01, const uint8_t* s10, const uint8_t* s11, uint32_t u,
                            uint32_t t, uint8_t* out) {
                    // With 15 bits the lowest bit of the fraction is lost, so 32769 and 32768 both
                    // become 16384; with 16 bits the fraction is used whole.
                    const unsigned wx = u >> (16 - Bits), wy = t >> (16 - Bits);
                    for (int i = 0; i < 4; ++i) out[i] = Lanes<Bits>(s00[i], s01[i], s10[i], s11[i], wx, wy);
                }));
}

#ifdef __SSE2__
// The 16-bit lane arithmetic two destination pixels per step; the last odd one, and sources one
// pixel wide (whose right neighbour is the pixel itself), go through the plain lanes.
void StretchSse2(const uint8_t* src, const RECT& sr, int ss, uint8_t* dst, const RECT& dr, int ds) {
    // The vector loop loads a pixel and its right neighbour in one 8-byte read, which would run
    // past a source of one column. Empty rectangles also take this way and return without writing.
    if (sr.right - sr.left < 2) {
        StretchWeights<16>(src, sr, ss, dst, dr, ds);
        return;
    }
    StretchWith(src, sr, ss, dst, dr, ds,
                [](const uint8_t* row0, const uint8_t* row1, uint32_t t, uint64_t x, uint64_t hstep, int count,
                   int lastCol, uint8_t* out) {
                    const __m128i zero = _mm_setzero_si128();
                    // The casts keep the 16-bit pattern. A value above 32767 looks negative as a
                    // short, but _mm_mulhi_epu16 reads it as unsigned.
                    const __m128i wy = _mm_set1_epi16(static_cast<short>(t)), wyc = _mm_set1_epi16(static_cast<short>(65535 - t));
                    int dx = 0;
                    for (; dx + 2 <= count; dx += 2, x += 2 * hstep) {
                        // The two pixels have separate positions: when enlarging, a and b may name
                        // the same source pixel with different fractions.
                        const uint64_t x1 = x + hstep;
                        const int a = int(x >> 16), b = int(x1 >> 16);
                        const unsigned ua = unsigned(x & 0xFFFF), ub = unsigned(x1 & 0xFFFF);
                        // Interior positions stay left of the last column, so s01 is the next pixel.
                        auto pair = [&](const uint8_t* row) {
                            const __m128i pa = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * a));
                            const __m128i pb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * b));
                            return _mm_unpacklo_epi32(pa, pb);  // s00(a) s00(b) s01(a) s01(b)
                        };
                        // _mm_set_epi16 lists the highest lane first, so ua weights the low four
                        // lanes, where pair() has put pixel a.
                        const __m128i wx = _mm_set_epi16(short(ub), short(ub), short(ub), short(ub), short(ua), short(ua),
                                                         short(ua), short(ua));
                        // Subtracting from -1, which is 65535 in each lane, gives the complement
                        // weight 65535 - wx.
                        const __m128i wxc = _mm_sub_epi16(_mm_set1_epi16(-1), wx);
                        auto along = [&](__m128i p) {
                            // Interleaving with zero as the first operand puts each byte in the
                            // high half of its lane, the same as s << 8 in Lanes. The low half of
                            // p holds the two left neighbours, the high half the two right ones.
                            const __m128i left = _mm_unpacklo_epi8(zero, p), right = _mm_unpackhi_epi8(zero, p);
                            return _mm_add_epi16(_mm_mulhi_epu16(left, wxc), _mm_mulhi_epu16(right, wx));
                        };
                        const __m128i top = along(pair(row0)), bottom = along(pair(row1));
                        // The sums stay below 65280, so the additions do not wrap; after the shift
                        // the lanes hold at most 254 and the pack below does not saturate.
                        const __m128i v = _mm_srli_epi16(
                            _mm_add_epi16(_mm_mulhi_epu16(top, wyc), _mm_mulhi_epu16(bottom, wy)), 8);
                        // Writes 8 bytes, exactly the two pixels of this step.
                        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * dx), _mm_packus_epi16(v, v));
                    }
                    // At most one pixel remains. x and dx have already moved on with the loop, so
                    // the plain lanes continue at the right position with the same arithmetic.
                    PerPixel([](const uint8_t* s00, const uint8_t* s01, const uint8_t* s10, const uint8_t* s11,
                                uint32_t u, uint32_t tt, uint8_t* o) {
                        for (int i = 0; i < 4; ++i) o[i] = Lanes<16>(s00[i], s01[i], s10[i], s11[i], u, tt);
                    })(row0, row1, t, x, hstep, count - dx, lastCol, out + 4 * dx);
                });
}
#endif

void StretchWeights15(const uint8_t* src, const RECT& sr, int ss, uint8_t* dst, const RECT& dr, int ds) {
    StretchWeights<15>(src, sr, ss, dst, dr, ds);
}

void StretchWeights16(const uint8_t* src, const RECT& sr, int ss, uint8_t* dst, const RECT& dr, int ds) {
    StretchWeights<16>(src, sr, ss, dst, dr, ds);
}

// Levels 1 to 4 share the 16-byte copier; anything outside 1 to 5 gets plain memcpy.
RowCopyFn RowCopierForLevel(int level) {
    if (level == 5) return CopyBlocks64;
    if (level >= 1 && level <= 4) return CopyBlocks16;
    return CopyPlain;
}

StretchFn StretcherForLevel(int level) {
#ifdef __SSE2__
    if (level == 5) return StretchSse2;
#endif
    // Level 5 gets here only without SSE2. StretchWeights16 uses the same arithmetic as
    // StretchSse2, so the picture is the same either way.
    if (level >= 3 && level <= 5) return StretchWeights16;
    // These levels keep one fraction bit fewer, so their pixels can differ slightly from those of
    // levels 3 to 5.
    if (level == 1 || level == 2) return StretchWeights15;
    return StretchBilinear;
}

RowCopyFn CurrentRowCopier() { return g_rowCopier.load(); }
StretchFn CurrentStretcher() { return g_stretcher.load(); }

}  // namespace pixel

// The two stores are separate, so a thread reading in between can get the new copier with the old
// stretcher. A pointer fetched earlier stays in use until its holder asks again.
void SelectBlitRoutines() {
    const int level = GetProcessorLevel();
    pixel::g_rowCopier.store(pixel::RowCopierForLevel(level));
    pixel::g_stretcher.store(pixel::StretcherForLevel(level));
}

// Returns 1 before writing anything if an argument is rejected, otherwise 0. The rectangle is
// measured from the top while the destination's rows are stored bottom first, hence the H - ...
// terms. The unnamed int is ignored.
int StretchIntoRect(const uint8_t* source, uint8_t* destination, int sourceWidth, int sourceHeight,
                    SIZE destinationSize, const RECT& rect, int, COLORREF colour) {
    const int W = destinationSize.cx, H = destinationSize.cy;
    if (!source || !destination || sourceWidth <= 0 || sourceHeight <= 0 || W <= 0 || H <= 0) return 1;
    if (!pixel::FrameBytes(uint32_t(sourceWidth), uint32_t(sourceHeight)) || !pixel::FrameBytes(uint32_t(W), uint32_t(H)))
        return 1;
    // The rectangle must be non-empty and lie inside the destination, because the stretcher itself
    // does no clipping against the buffer.
    if (rect.left < 0 || rect.top < 0 || rect.right > W || rect.bottom > H || rect.left >= rect.right ||
        rect.top >= rect.bottom)
        return 1;
    // COLORREF keeps red in the low byte, while the pixel value has blue there, so the two swap:
    // 0x00112233 becomes 0x00332211. The top byte is 0.
    const uint32_t pixelValue = ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
    // Fills columns from `from` up to but not including `to`; equal bounds write nothing, as when
    // the rectangle touches an edge.
    auto fill = [&](int row, int from, int to) {
        uint8_t* p = destination + (size_t(row) * W + from) * 4;
        for (int x = from; x < to; ++x, p += 4) std::memcpy(p, &pixelValue, 4);
    };
    // With H = 100, top = 10 and bottom = 30, this fills rows 0 to 69, the picture takes rows 70
    // to 89, and the last loop fills rows 90 to 99.
    for (int row = 0; row < H - rect.bottom; ++row) fill(row, 0, W);
    for (int row = H - rect.bottom; row < H - rect.top; ++row) {
        fill(row, 0, rect.left);
        fill(row, rect.right, W);
    }
    for (int row = H - rect.top; row < H; ++row) fill(row, 0, W);
    const RECT whole{0, 0, sourceWidth, sourceHeight};
    // Only the position is mirrored, not the picture: source row 0 lands on row H - rect.bottom,
    // so the source must have the same row order as the destination.
    const RECT target{rect.left, H - rect.bottom, rect.right, H - rect.top};
    // Both strides are width * 4, so rows must be packed without padding. The stretcher covers the
    // whole target, which is why the fills above leave it out.
    pixel::CurrentStretcher()(source, whole, sourceWidth * 4, destination, target, W * 4);
    return 0;
}

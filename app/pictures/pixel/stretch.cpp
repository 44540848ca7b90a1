// Row copying and bilinear stretching of 32-bit pictures, and the placement into a rectangle.
#include "app/pictures/pixel/stretch.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "app/pictures/pixel/cpu.h"
#include "app/pictures/pixel/pixelfilter.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace pixel {

namespace {

// ---- Row copiers ------------------------------------------------------------------------------

void CopyPlain(void* d, const void* s, size_t n) { std::memcpy(d, s, n); }

// The tail of a block copy: 4-byte words, then bytes.
void CopyTail(uint8_t* d, const uint8_t* s, size_t n) {
    // The fixed-size memcpy moves a word without requiring either pointer to be aligned. With n =
    // 7 one word and three single bytes are copied; n = 0 copies nothing.
    for (; n >= 4; n -= 4, d += 4, s += 4) std::memcpy(d, s, 4);
    for (; n; --n) *d++ = *s++;
}

// Whole 16-byte blocks go first and CopyTail takes the remaining 0 to 15 bytes. For n = 39 that is
// two blocks, then one word and three bytes. As with memcpy, the ranges must not overlap.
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
    // The head below takes at most 63 bytes, so from 128 bytes on at least one full 64-byte step
    // remains. Shorter copies go straight to CopyBlocks16.
    if (n >= 128) {
        // Align the destination to 64 bytes, then move 64 bytes per step.
        const size_t head = (64 - (reinterpret_cast<uintptr_t>(d) & 63)) & 63;
        // The head runs up to the next 64-byte boundary: an address with remainder 5 gives 59
        // bytes, an aligned one gives 0. It must be copied first, because _mm_store_si128 below
        // faults on an address that is not a multiple of 16. The source may stay unaligned, hence
        // the loadu reads.
        CopyTail(d, s, head);
        d += head, s += head, n -= head;
        for (; n >= 64; n -= 64, d += 64, s += 64) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
            const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48));
            _mm_store_si128(reinterpret_cast<__m128i*>(d), a);
            _mm_store_si128(reinterpret_cast<__m128i*>(d + 16), b);
            _mm_store_si128(reinterpret_cast<__m128i*>(d + 32), c);
            _mm_store_si128(reinterpret_cast<__m128i*>(d + 48), e);
        }
    }
#endif
    // Takes the up to 63 bytes the loop left over, or the whole copy when the vector part was
    // passed by.
    CopyBlocks16(d, s, n);
}

// ---- Stretching ----------------------------------------------------------------------------------

// Walks the destination rectangle with 16.16 source positions; `interior` computes every pixel
// but those of the last column and the last row, which all stretchers share.
template <class Interior>
void StretchWith(const uint8_t* src, const RECT& sr, int ss, uint8_t* dst, const RECT& dr, int ds, Interior interior) {
    const int sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    const int dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    // The step maps the first destination pixel to the first source pixel and the last to the
    // last. Stretching 3 columns to 5 gives (2 << 16) / 4 = 32768, so the columns start at 0, 0.5,
    // 1 and 1.5, and the fifth is written separately from the last source column. The division
    // rounds down, so a position cannot run past the source.
    const uint64_t hstep = dw > 1 ? (uint64_t(sw - 1) << 16) / uint64_t(dw - 1) : 0;
    const uint64_t vstep = dh > 1 ? (uint64_t(sh - 1) << 16) / uint64_t(dh - 1) : 0;
    // The last column and row of the source; a destination one pixel wide (or high) has a
    // step of 0 and takes the source's first column (or row) instead.
    const int lastCol = dw == 1 ? sr.left : sr.right - 1, lastRow = dh == 1 ? sr.top : sr.bottom - 1;
    auto at = [&](int x, int y) { return src + size_t(y) * ss + size_t(x) * 4; };

    uint64_t y = uint64_t(sr.top) << 16;
    for (int dy = 0; dy + 1 < dh; ++dy, y += vstep) {
        // The limit matters for a source one row high, where sy + 1 would lie outside it; both
        // rows are then the same. In a higher source, the rows of this loop stay above the last
        // one.
        const int sy = int(y >> 16), sy1 = std::min(sy + 1, lastRow);
        const uint32_t t = uint32_t(y & 0xFFFF);
        uint8_t* out = dst + size_t(dr.top + dy) * ds + size_t(dr.left) * 4;
        uint64_t x = uint64_t(sr.left) << 16;
        for (int dx = 0; dx + 1 < dw; ++dx, x += hstep) {
            const int sx = int(x >> 16), sx1 = std::min(sx + 1, lastCol);
            interior(at(sx, sy), at(sx1, sy), at(sx, sy1), at(sx1, sy1), uint32_t(x & 0xFFFF), t, out + 4 * dx);
        }
        const uint8_t *s0 = at(lastCol, sy), *s1 = at(lastCol, sy1);
        // The last column has no right neighbour, so it blends between its two rows only. The
        // weights add up to 65535, so 255 × 65535 >> 16 = 254 is the largest result and fits the
        // byte.
        for (int i = 0; i < 4; ++i) out[4 * (dw - 1) + i] = uint8_t((s0[i] * (65535 - t) + s1[i] * t) >> 16);
    }
    // The last row has no row below it and blends along the row only; its final pixel is then
    // copied unchanged from the source corner. For a destination one pixel high this is the only
    // part that runs.
    uint8_t* out = dst + size_t(dr.top + dh - 1) * ds + size_t(dr.left) * 4;
    uint64_t x = uint64_t(sr.left) << 16;
    for (int dx = 0; dx + 1 < dw; ++dx, x += hstep) {
        const int sx = int(x >> 16), sx1 = std::min(sx + 1, lastCol);
        const uint32_t u = uint32_t(x & 0xFFFF);
        const uint8_t *s0 = at(sx, lastRow), *s1 = at(sx1, lastRow);
        for (int i = 0; i < 4; ++i) out[4 * dx + i] = uint8_t((s0[i] * (65535 - u) + s1[i] * u) >> 16);
    }
    std::memcpy(out + 4 * (dw - 1), at(lastCol, lastRow), 4);
}

// Both pointers start with the plain routines, so the getters below return a usable function even
// before SelectBlitRoutines has run.
std::atomic<RowCopyFn> g_rowCopier{CopyPlain};
std::atomic<StretchFn> g_stretcher{StretchBilinear};

}  // namespace

void StretchBilinear(const uint8_t* src, const RECT& sr, int ss, uint8_t* dst, const RECT& dr, int ds) {
    StretchWith(src, sr, ss, dst, dr, ds,
                [](const uint8_t* s00, const uint8_t* s01, const uint8_t* s10, const uint8_t* s11, uint32_t u,
                   uint32_t t, uint8_t* out) {
                    // Both fractions are cut to 11 bits (0 to 2047), so the four weights add up to
                    // 2047 × 2047 = 4190209, just under 1 << 22. The largest sum, 255 × 4190209,
                    // still fits 32 bits. Halfway between 0 and 200 in an unshifted row, fx = 1024
                    // and w01 = 1024 × 2047, giving 99.
                    const uint32_t fx = (u >> 5) & 0x7FF, fy = t >> 5;
                    const uint32_t w00 = (2047 - fx) * (2047 - fy), w01 = fx * (2047 - fy);
                    const uint32_t w10 = (2047 - fx) * fy, w11 = fx * fy;
                    for (int i = 0; i < 4; ++i)
                        out[i] = uint8_t((s00[i] * w00 + s01[i] * w01 + s10[i] * w10 + s11[i] * w11) >> 22);
                });
}

// Interpolation the way 16-bit vector lanes do it: a + ((b − a) × w >> bits), the shift
// rounding toward minus infinity, first along the row, then between the rows.
template <int Bits>
void StretchWeights(const uint8_t* src, const RECT& sr, int ss, uint8_t* dst, const RECT& dr, int ds) {
    StretchWith(src, sr, ss, dst, dr, ds,
                [](const uint8_t* s00, const uint8_t* s01, const uint8_t* s10, const uint8_t* s11, uint32_t u,
                   uint32_t t, uint8_t* out) {
                    // With 15 bits the lowest bit of the fraction is dropped; with 16 it is used
                    // whole. The weight stays below one, so each result lies between its two
                    // inputs. At a quarter of the way with 15 bits (8192), 10 to 20 gives 12,
                    // while 20 to 10 gives 17, because -2.5 is rounded to -3.
                    const int wx = int(u >> (16 - Bits)), wy = int(t >> (16 - Bits));
                    for (int i = 0; i < 4; ++i) {
                        const int top = s00[i] + (((s01[i] - s00[i]) * wx) >> Bits);
                        const int bottom = s10[i] + (((s11[i] - s10[i]) * wx) >> Bits);
                        out[i] = uint8_t(top + (((bottom - top) * wy) >> Bits));
                    }
                });
}

void StretchWeights15(const uint8_t* src, const RECT& sr, int ss, uint8_t* dst, const RECT& dr, int ds) {
    StretchWeights<15>(src, sr, ss, dst, dr, ds);
}

void StretchWeights16(const uint8_t* src, const RECT& sr, int ss, uint8_t* dst, const RECT& dr, int ds) {
    StretchWeights<16>(src, sr, ss, dst, dr, ds);
}

// Any level outside 1 to 5, including 0 and negative ones, gets the plain copy, so the result is
// never null.
RowCopyFn RowCopierForLevel(int level) {
    if (level == 5) return CopyBlocks64;
    if (level >= 1 && level <= 4) return CopyBlocks16;
    return CopyPlain;
}

// The levels are split differently from the row copiers: 2 and 3 share a copier but get 15-bit and
// 16-bit weights here. The three stretchers round differently, so output bytes can depend on the
// level.
StretchFn StretcherForLevel(int level) {
    if (level >= 3 && level <= 5) return StretchWeights16;
    if (level == 1 || level == 2) return StretchWeights15;
    return StretchBilinear;
}

RowCopyFn CurrentRowCopier() { return g_rowCopier.load(); }
StretchFn CurrentStretcher() { return g_stretcher.load(); }

}  // namespace pixel

// The two stores are separate, so a thread reading in between can get the new copier together with
// the old stretcher.
void SelectBlitRoutines() {
    const int level = GetProcessorLevel();
    pixel::g_rowCopier.store(pixel::RowCopierForLevel(level));
    pixel::g_stretcher.store(pixel::StretcherForLevel(level));
}

// Places the whole source, stretched, into `rect` and fills the rest of the destination with
// `colour`. Returns 1 before writing anything when a pointer is null, a size is refused, or the
// rectangle is empty or reaches outside the destination; otherwise 0. Both pictures are packed,
// with width × 4 bytes per row.
int StretchIntoRect(const uint8_t* source, uint8_t* destination, int sourceWidth, int sourceHeight,
                    SIZE destinationSize, const RECT& rect, int, COLORREF colour) {
    const int W = destinationSize.cx, H = destinationSize.cy;
    if (!source || !destination || sourceWidth <= 0 || sourceHeight <= 0 || W <= 0 || H <= 0) return 1;
    if (!pixel::FrameBytes(uint32_t(sourceWidth), uint32_t(sourceHeight)) || !pixel::FrameBytes(uint32_t(W), uint32_t(H)))
        return 1;
    if (rect.left < 0 || rect.top < 0 || rect.right > W || rect.bottom > H || rect.left >= rect.right ||
        rect.top >= rect.bottom)
        return 1;
    // Swaps the red and blue bytes of the COLORREF: 0x0000FF becomes 0xFF0000. The top byte is 0.
    const uint32_t pixelValue = ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
    auto fill = [&](int row, int from, int to) {
        uint8_t* p = destination + (size_t(row) * W + from) * 4;
        for (int x = from; x < to; ++x, p += 4) std::memcpy(p, &pixelValue, 4);
    };
    for (int row = 0; row < H - rect.bottom; ++row) fill(row, 0, W);
    // `rect` counts rows from the top, while memory row 0 is the bottom one. With H = 100, top 10
    // and bottom 30, the rectangle covers memory rows 70 to 89. Here only the parts left and right
    // of it are filled.
    for (int row = H - rect.bottom; row < H - rect.top; ++row) {
        fill(row, 0, rect.left);
        fill(row, rect.right, W);
    }
    for (int row = H - rect.top; row < H; ++row) fill(row, 0, W);
    const RECT whole{0, 0, sourceWidth, sourceHeight};
    // The target uses the same flipped rows as the fills. Source row 0 goes to its first memory
    // row, so the source must be stored bottom row first too.
    const RECT target{rect.left, H - rect.bottom, rect.right, H - rect.top};
    pixel::CurrentStretcher()(source, whole, sourceWidth * 4, destination, target, W * 4);
    return 0;
}

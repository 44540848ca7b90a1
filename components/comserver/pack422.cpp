// Packing a planar 4:2:0 picture into 4:2:2 rows; see PlyxPack422 in plyx.h.
#include <algorithm>
#include <cstdint>

#include "components/comserver/plyx.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Plain packing of pixels [from, width) of one row; `pairs` of chroma samples per row.
void PackRowPlain(const uint8_t* y, const uint8_t* p1, const uint8_t* p2, uint8_t* out, uint32_t from,
                  uint32_t width, uint32_t format) {
    // Two pixels share one sample of each chroma plane, so the loop steps by pairs and writes four
    // bytes per pair. With an odd width the last pixel has no partner and its bytes stay as they
    // were: width 5 writes output bytes 0 to 7.
    for (uint32_t x = from; x + 1 < width; x += 2) {
        // A null plane means the picture has no chroma rows; 128 is the middle value, which gives
        // grey.
        uint8_t c1 = p1 ? p1[x / 2] : 128;
        uint8_t c2 = p2 ? p2[x / 2] : 128;
        uint8_t* o = out + x * 2;
        if (format == kPlyxFormatPacked4) {
            o[0] = c2;
            o[1] = y[x];
            o[2] = c1;
            o[3] = y[x + 1];
        } else {
            o[0] = y[x];
            o[1] = c2;
            o[2] = y[x + 1];
            o[3] = c1;
        }
    }
}

#if defined(__SSE2__)
// 16 pixels at a time; returns the first pixel not written.
uint32_t PackRowVector(const uint8_t* y, const uint8_t* p1, const uint8_t* p2, uint8_t* out, uint32_t width,
                       uint32_t format) {
    uint32_t x = 0;
    // Stops at the last full group, because each step loads 16 luma bytes and stores 32. For width
    // 40 it returns 32, and the plain code packs pixels 32 to 39.
    for (; x + 16 <= width; x += 16) {
        __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
        __m128i c1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1 + x / 2));
        __m128i c2 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p2 + x / 2));
        __m128i chroma = _mm_unpacklo_epi8(c2, c1);  // P2 P1 P2 P1 ...
        __m128i lo, hi;
        if (format == kPlyxFormatPacked4) {
            lo = _mm_unpacklo_epi8(chroma, luma);
            hi = _mm_unpackhi_epi8(chroma, luma);
        } else {
            lo = _mm_unpacklo_epi8(luma, chroma);
            hi = _mm_unpackhi_epi8(luma, chroma);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 2), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 2 + 16), hi);
    }
    return x;
}
#endif

}  // namespace

void PlyxPack422(const uint8_t* planar, uint8_t* out, uint32_t width, uint32_t height, uint32_t format,
                 bool pictureOrder, bool vector) {
    if (!planar || !out || width == 0 || height == 0) return;
    size_t lumaSize = static_cast<size_t>(width) * height;
    // Odd sizes round down, so the last row of an odd height has no chroma row of its own.
    uint32_t chromaWidth = width / 2, chromaRows = height / 2;
    size_t chromaSize = static_cast<size_t>(chromaWidth) * chromaRows;
    const uint8_t* plane1 = planar + lumaSize;
    const uint8_t* plane2 = plane1 + chromaSize;
    size_t outStride = static_cast<size_t>(width) * 2;
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* y = planar + static_cast<size_t>(row) * width;
        const uint8_t* p1 = nullptr;
        const uint8_t* p2 = nullptr;
        if (chromaRows > 0) {
            // Two picture rows share a chroma row, and the clamp gives an odd last row the one
            // above: height 5 has 2 chroma rows, used as 0, 0, 1, 1, 1.
            uint32_t r = std::min(row / 2, chromaRows - 1);
            p1 = plane1 + static_cast<size_t>(r) * chromaWidth;
            p2 = plane2 + static_cast<size_t>(r) * chromaWidth;
        }
        // Unless the caller asks for picture order the rows are written bottom-up: with height 4,
        // row 0 lands in output row 3.
        uint8_t* o = out + (pictureOrder ? row : height - 1 - row) * outStride;
        uint32_t done = 0;
#if defined(__SSE2__)
        // The vector code loads chroma without a null check, so a picture without chroma rows must
        // take the plain path. p1 and p2 are set together, which makes testing one enough.
        if (vector && p1) done = PackRowVector(y, p1, p2, o, width, format);
#else
        (void)vector;
#endif
        // The pixels after the last full group of 16 (or all of them) with the plain code.
        PackRowPlain(y, p1, p2, o, done, width, format);
    }
}

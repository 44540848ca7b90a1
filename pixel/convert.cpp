// Converters between 24-bit RGB, 32-bit RGB, YUY2 and 24-bit V, U, Y pictures, and the
// converter object that places pictures into rectangles.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pixel/colorconv.h"
#include "pixel/cpu.h"
#include "pixel/pixelfilter.h"
#include "pixel/stretch.h"

namespace pixel {

namespace {

// Row y of the source and the destination row it goes to.
template <class RowFn>
void EachRow(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int height, bool flip, RowFn row) {
    // Strides are in bytes, and row padding in the destination is not written. With flip and a
    // height of 3, source rows 0, 1, 2 go to destination rows 2, 1, 0.
    if (!src || !dst || height <= 0) return;
    for (int y = 0; y < height; ++y)
        row(src + size_t(y) * srcStride, dst + size_t(flip ? height - 1 - y : y) * dstStride);
}

// Vector lane arithmetic (unsigned 16-bit, high products, saturating sums).
inline unsigned T(unsigned x, unsigned c) { return (x * c) >> 16; }
// The operands are 32-bit, so the sum cannot wrap before it is limited.
inline unsigned AddS(unsigned a, unsigned b) { return std::min(a + b, 65535u); }
inline unsigned SubS(unsigned a, unsigned b) { return a > b ? a - b : 0; }
inline uint8_t Pack(unsigned v) { return uint8_t(std::min(v, 255u)); }

}  // namespace

void Rgb24ToRgb32(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height, bool flip) {
    EachRow(src, srcStride, dst, dstStride, height, flip, [&](const uint8_t* s, uint8_t* d) {
        // Only width pixels are converted; the fourth byte is set to 0, not left over from the
        // destination.
        for (int x = 0; x < width; ++x, s += 3, d += 4) d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 0;
    });
}

void Rgb32ToRgb24(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height, bool flip) {
    EachRow(src, srcStride, dst, dstStride, height, flip, [&](const uint8_t* s, uint8_t* d) {
        for (int x = 0; x < width; ++x, s += 4, d += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
    });
}

void Rgb32ToYuy2(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height, bool flip,
                 int level) {
    const bool vector = level >= 3 && level <= 5;
    EachRow(src, srcStride, dst, dstStride, height, flip, [&](const uint8_t* s, uint8_t* d) {
        // Each step writes one group Y0, U, Y1, V for two pixels. An odd width still writes a
        // whole last group, so a destination row needs 4 * ((width + 1) / 2) bytes.
        for (int x = 0; x < width; x += 2, d += 4) {
            const uint8_t* p0 = s + 4 * x;
            const uint8_t* p1 = x + 1 < width ? p0 + 4 : p0;
            // The last pixel of an odd row is done by the scalar code, as a pair with itself.
            if (vector && x + 1 < width) {
                auto y = [](const uint8_t* p) {
                    // These luma weights are not those of the frame converters in colorconv.cpp:
                    // white gives 76 + 150 + 29 = 255 here and 253 there. Keep the two sets apart
                    // when changing either.
                    return Pack(AddS(AddS(T(p[2], 19595), T(p[1], 38551)), T(p[0], 7471)));
                };
                auto cb = [](const uint8_t* p) {
                    return SubS(SubS(AddS(128, T(p[0], 32767)), T(p[2], 11055)), T(p[1], 21711));
                };
                auto cr = [](const uint8_t* p) {
                    return SubS(SubS(AddS(128, T(p[2], 32767)), T(p[1], 27432)), T(p[0], 5334));
                };
                d[0] = y(p0), d[2] = y(p1);
                // The pair's chroma is averaged with halves rounded up, before the limit to a
                // byte: 84 and 85 give 85.
                d[1] = Pack((cb(p0) + cb(p1) + 1) >> 1);
                d[3] = Pack((cr(p0) + cr(p1) + 1) >> 1);
            } else {
                d[0] = ClampByte(LumaOf(p0[2], p0[1], p0[0]));
                d[2] = ClampByte(LumaOf(p1[2], p1[1], p1[0]));
                // The 256 is the 128 offset for both pixels, added before halving; halves round
                // down here. Terms of -44 and -43 give (-87 + 256) >> 1 = 84.
                d[1] = ClampByte((CbTermOf(p0[2], p0[1], p0[0]) + CbTermOf(p1[2], p1[1], p1[0]) + 256) >> 1);
                d[3] = ClampByte((CrTermOf(p0[2], p0[1], p0[0]) + CrTermOf(p1[2], p1[1], p1[0]) + 256) >> 1);
            }
        }
    });
}

void Yuy2ToRgb32(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height, bool flip,
                 int level) {
    const bool vector = level >= 3 && level <= 5;
    EachRow(src, srcStride, dst, dstStride, height, flip, [&](const uint8_t* s, uint8_t* d) {
        for (int x = 0; x < width; ++x, d += 4) {
            // Two neighbouring pixels share one group and its chroma, without interpolation. Pixel
            // 3 uses the group at byte 4 and takes its luma from byte 2 of it.
            const uint8_t* pair = s + 4 * (x / 2);
            const unsigned y = pair[(x & 1) * 2], u = pair[1], v = pair[3];
            if (vector) {
                d[2] = Pack(SubS(AddS(y, T(4 * v, 22970)), 179));
                d[1] = Pack(SubS(SubS(AddS(y, 135), T(v, 46791)), T(u, 22544)));
                d[0] = Pack(SubS(AddS(y, T(4 * u, 29032)), 226));
            } else {
                RgbOf(int(y), int(u), int(v), &d[2], &d[1], &d[0]);
            }
            d[3] = 0;
        }
    });
}

void Rgb24ToYuy2(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height, bool flip) {
    EachRow(src, srcStride, dst, dstStride, height, flip, [&](const uint8_t* s, uint8_t* d) {
        for (int x = 0; x < width; x += 2, d += 4) {
            // For an odd width the last pixel is paired with itself, so nothing is read past the
            // row's pixels.
            const uint8_t* p[2] = {s + 3 * x, x + 1 < width ? s + 3 * x + 3 : s + 3 * x};
            int u = 0, v = 0;
            for (int k = 0; k < 2; ++k) {
                const int b = p[k][0], g = p[k][1], r = p[k][2];
                // The 0x8000 rounds to nearest. The weights add up to 65535, so white gives 255.
                d[2 * k] = ClampByte((19595 * r + 38469 * g + 7471 * b + 0x8000) >> 16);
                // The limit is needed for each pixel before summing: pure red gives 128 + 128 =
                // 256 for V, and pure blue the same for U. No lower limit is needed, since the
                // smallest value is 1.
                v += std::min(255, ((32768 * r - 27459 * g - 5308 * b + 0x8000) >> 16) + 128);
                u += std::min(255, ((32768 * b - 21692 * g - 11075 * r + 0x8000) >> 16) + 128);
            }
            d[1] = ClampByte(u >> 1);
            d[3] = ClampByte(v >> 1);
        }
    });
}

void Yuy2ToRgb24(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height, bool flip) {
    EachRow(src, srcStride, dst, dstStride, height, flip, [&](const uint8_t* s, uint8_t* d) {
        for (int x = 0; x < width; ++x, d += 3) {
            const uint8_t* pair = s + 4 * (x / 2);
            const int y = pair[(x & 1) * 2], u = pair[1], v = pair[3];
            // The constant joins the chroma offset and the rounding: 91881 * 128 - 32768 =
            // 11728000. The constants for green and blue are built the same way, so chroma 128
            // leaves the luma unchanged.
            d[2] = ClampByte(y + ((91881 * v - 11728000) >> 16));
            d[1] = ClampByte(y - ((22544 * u + 46792 * v - 8842240) >> 16));
            // The division truncates towards zero, unlike the shifts above. For u = 0 it gives
            // -219, where a shift would give -220.
            d[0] = ClampByte(y + (112852 * u - 14412288) / 65536);
        }
    });
}

void RgbToVuy24(const uint8_t* src, int srcStride, int bitsPerPixel, uint8_t* dst, int dstStride, int width,
                int height, bool flip) {
    // A depth other than 32 is taken as 3 bytes per pixel.
    const int step = bitsPerPixel == 32 ? 4 : 3;
    EachRow(src, srcStride, dst, dstStride, height, flip, [&](const uint8_t* s, uint8_t* d) {
        for (int x = 0; x < width; ++x, s += step, d += 3) {
            const int b = s[0], g = s[1], r = s[2];
            // Cr comes first and Cb second, the reverse of the filter chain's frame pixels, so the
            // two layouts cannot be exchanged.
            d[0] = ClampByte(CrTermOf(r, g, b) + 128);
            d[1] = ClampByte(CbTermOf(r, g, b) + 128);
            d[2] = ClampByte(LumaOf(r, g, b));
        }
    });
}

void Vuy24ToRgb(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int bitsPerPixel, int width,
                int height, bool flip) {
    const int step = bitsPerPixel == 32 ? 4 : 3;
    EachRow(src, srcStride, dst, dstStride, height, flip, [&](const uint8_t* s, uint8_t* d) {
        for (int x = 0; x < width; ++x, s += 3, d += step) {
            // RgbOf takes Y, Cb, Cr, which is this layout read from the last byte to the first.
            RgbOf(s[2], s[1], s[0], &d[2], &d[1], &d[0]);
            if (step == 4) d[3] = 0;
        }
    });
}

// ---- Converter object -------------------------------------------------------------------------

CPixelConverter::CPixelConverter() : level(GetProcessorLevel()), temp(nullptr), tempSize(0) {}

CPixelConverter::~CPixelConverter() { PixelFree(temp); }

// Returns a buffer of at least the given size that only grows. Its contents are not kept when it
// grows, and a pointer from an earlier call is then dead. A failed allocation keeps the old block.
uint8_t* CPixelConverter::Temp(size_t bytes) {
    if (bytes > tempSize) {
        auto* grown = static_cast<uint8_t*>(PixelAlloc(bytes));
        if (!grown) return nullptr;
        PixelFree(temp);
        temp = grown;
        tempSize = bytes;
    }
    return temp;
}

namespace {

bool RectInside(const RECT& r, int width, int height) {
    // Right and bottom are exclusive, so 0..720 fits a width of 720. Empty and reversed rectangles
    // are refused, which keeps the sizes computed from them positive.
    return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height && r.left < r.right &&
           r.top < r.bottom;
}

}  // namespace

// Cuts a rectangle from a bottom-up picture and puts it, stretched if the sizes differ, into a
// bordered picture of the same depth. The work is done in 32 bits, with 24-bit pictures converted
// on the way in and out. Rectangles count rows from the top; a missing one means the whole
// picture. Returns 0 on success and 1 on failure.
int CPixelConverter::Place(const uint8_t* source, int bits, int sourceWidth, int sourceHeight, const RECT* sourceRect,
                           uint8_t* destination, SIZE destinationSize, const RECT* destinationRect, COLORREF border,
                           size_t* bytes) {
    const int W = destinationSize.cx, H = destinationSize.cy;
    if ((bits != 24 && bits != 32) || W <= 0 || H <= 0 || !FrameBytes(uint32_t(W), uint32_t(H))) return 1;
    const size_t dstStride = bits == 24 ? size_t(Stride24(W)) : size_t(W) * 4;
    // Without a destination this is a size query: it needs bytes, and neither the source nor the
    // rectangles are looked at.
    if (!destination) {
        if (!bytes) return 1;
        *bytes = dstStride * H;
        return 0;
    }
    if (!source || sourceWidth <= 0 || sourceHeight <= 0 || !FrameBytes(uint32_t(sourceWidth), uint32_t(sourceHeight)))
        return 1;
    const RECT src = sourceRect ? *sourceRect : RECT{0, 0, sourceWidth, sourceHeight};
    const RECT dst = destinationRect ? *destinationRect : RECT{0, 0, W, H};
    if (!RectInside(src, sourceWidth, sourceHeight) || !RectInside(dst, W, H)) return 1;

    const int sw = src.right - src.left, sh = src.bottom - src.top;
    const size_t srcStride = bits == 24 ? size_t(Stride24(sourceWidth)) : size_t(sourceWidth) * 4;
    const int bpp = bits / 8;
    // The source rectangle as a 32-bit picture of its own (bottom-up rows), then the whole
    // destination as a 32-bit picture when the destination has 24 bits.
    const size_t cropBytes = size_t(sw) * sh * 4;
    const size_t outBytes = bits == 24 ? size_t(W) * H * 4 : 0;
    // Both pictures come from a single request, because a second Temp call could free the block
    // holding the first.
    uint8_t* work = Temp(cropBytes + outBytes);
    if (!work) return 1;
    uint8_t* crop = work;
    // Rows are stored from the bottom up, so the cut starts at the rectangle's lowest row: with a
    // height of 100 and bottom 30, at stored row 70.
    const uint8_t* firstRow = source + size_t(sourceHeight - src.bottom) * srcStride + size_t(src.left) * bpp;
    if (bits == 24) Rgb24ToRgb32(firstRow, int(srcStride), crop, sw * 4, sw, sh, false);
    else
        for (int y = 0; y < sh; ++y) std::memcpy(crop + size_t(y) * sw * 4, firstRow + y * srcStride, size_t(sw) * 4);

    uint8_t* out32 = bits == 24 ? work + cropBytes : destination;
    const int dw = dst.right - dst.left, dh = dst.bottom - dst.top;
    if (dw == sw && dh == sh) {
        // COLORREF holds red in its low byte, while the pixel needs blue there, so the two are
        // swapped: 0x00112233 becomes 0x00332211.
        const uint32_t value = ((border & 0xFF) << 16) | (border & 0xFF00) | ((border >> 16) & 0xFF);
        // The whole picture is filled first, and the image rows are then copied over the border
        // colour.
        for (size_t i = 0; i < size_t(W) * H; ++i) std::memcpy(out32 + 4 * i, &value, 4);
        RowCopyFn copy = RowCopierForLevel(level);
        for (int y = 0; y < sh; ++y)
            copy(out32 + (size_t(H - dst.bottom + y) * W + dst.left) * 4, crop + size_t(y) * sw * 4, size_t(sw) * 4);
    } else {
        // StretchIntoRect fills the border and stretches through the process-wide stretcher.
        if (StretchIntoRect(crop, out32, sw, sh, destinationSize, dst, 0, border)) return 1;
    }
    // Converts the full picture, border included, not just the destination rectangle.
    if (bits == 24) Rgb32ToRgb24(out32, W * 4, destination, int(dstStride), W, H, false);
    if (bytes) *bytes = dstStride * H;
    return 0;
}

}  // namespace pixel

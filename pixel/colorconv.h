// Frame colour conversions between 32-bit RGB pixels (bytes B, G, R, X) and the filter
// chain's frame pixels (bytes Cb, Cr, Y, unused; Cb and Cr offset by 128), and RGB to a luma
// plane of one byte per pixel.
//
// Two families: the scalar routines (levels 0..2) and the vector routines (levels 3..5),
// which use other weights and truncate each product, so their results may differ from the
// scalar ones by a few levels. Both are correct output. Source and destination may be the
// same array; a missing one makes the routine do nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pixel {

typedef void (*ColorConvertFn)(const uint8_t* source, uint8_t* destination, size_t pixelCount);

// One row of the converter table: slot 0 RGB to frame pixels, slot 1 back, slot 2 RGB to luma.
struct ColorConverters {
    ColorConvertFn rgbToYCbCr;
    ColorConvertFn yCbCrToRgb;
    ColorConvertFn rgbToLuma;
};

// Stores the table row for `level` in *out: 0, or 1 when out is missing or the level is
// outside 0..5 (out untouched).
int SelectColorConverters(const ColorConverters** out, int level);

void RgbToYCbCrScalar(const uint8_t* source, uint8_t* destination, size_t pixelCount);
void YCbCrToRgbScalar(const uint8_t* source, uint8_t* destination, size_t pixelCount);
void RgbToLumaScalar(const uint8_t* source, uint8_t* destination, size_t pixelCount);

// Vector arithmetic: SSE2 where the build has it, else the same arithmetic lane by lane.
void RgbToYCbCrVector(const uint8_t* source, uint8_t* destination, size_t pixelCount);
void YCbCrToRgbVector(const uint8_t* source, uint8_t* destination, size_t pixelCount);
void RgbToLumaVector(const uint8_t* source, uint8_t* destination, size_t pixelCount);

// The vector arithmetic written lane by lane, without vector instructions (reference for the
// SSE2 code, and the code on processors without it).
void RgbToYCbCrLanes(const uint8_t* source, uint8_t* destination, size_t pixelCount);
void YCbCrToRgbLanes(const uint8_t* source, uint8_t* destination, size_t pixelCount);
void RgbToLumaLanes(const uint8_t* source, uint8_t* destination, size_t pixelCount);

// The scalar per-pixel formulas, shared with the picture converters.
inline uint8_t ClampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
inline int LumaOf(int r, int g, int b) { return (19594 * r + 38469 * g + 7470 * b) >> 16; }
inline int CrTermOf(int r, int g, int b) { return (32767 * r - 27438 * g - 5327 * b) >> 16; }
inline int CbTermOf(int r, int g, int b) { return (-11058 * r - 21709 * g + 32767 * b) >> 16; }
// Frame pixel (Y, Cb, Cr as stored) to R, G, B.
inline void RgbOf(int y, int cb, int cr, uint8_t* r, uint8_t* g, uint8_t* b) {
    const int u = cb - 128, v = cr - 128;
    *r = ClampByte(y + ((91880 * v) >> 16));
    *g = ClampByte(y - ((22553 * u) >> 16) - ((46801 * v) >> 16));
    *b = ClampByte(y + ((116128 * u) >> 16));
}

}  // namespace pixel

using pixel::SelectColorConverters;

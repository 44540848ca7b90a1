// 32-bit picture operations: bilinear stretching into a rectangle with a border colour, row
// copying, and the converters between 24-bit RGB, 32-bit RGB, packed 4:2:2 YUV (YUY2) and
// 24-bit V, U, Y pictures, with a converter object that places a picture into a rectangle.
//
// 32-bit pixels are bytes B, G, R, X; 24-bit pixels B, G, R with rows padded to 4 bytes.
// Rectangles are {left, top, right, bottom}, right and bottom exclusive. StretchIntoRect and
// the converter object treat memory as a bottom-up bitmap (memory row 0 is the bottom row).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/types.h"

namespace pixel {

typedef void (*RowCopyFn)(void* destination, const void* source, size_t bytes);
// Stretches the source rectangle onto the destination rectangle (memory-row order, strides
// in bytes). The rectangles must lie inside their pictures and be non-empty.
typedef void (*StretchFn)(const uint8_t* source, const RECT& sourceRect, int sourceStride, uint8_t* destination,
                          const RECT& destinationRect, int destinationStride);

// The routine pair for a processor level (0..5; other values as 0).
RowCopyFn RowCopierForLevel(int level);
StretchFn StretcherForLevel(int level);

// The reference: integer bilinear stretch with 11-bit weights (level 0). Interior pixels
// that land exactly on a source pixel of 255 come out as 254.
void StretchBilinear(const uint8_t* source, const RECT& sourceRect, int sourceStride, uint8_t* destination,
                     const RECT& destinationRect, int destinationStride);
// The same positions and edges with 15-bit (levels 1, 2) or 16-bit (levels 3..5) weights;
// within two levels of the reference.
void StretchWeights15(const uint8_t* source, const RECT& sourceRect, int sourceStride, uint8_t* destination,
                      const RECT& destinationRect, int destinationStride);
void StretchWeights16(const uint8_t* source, const RECT& sourceRect, int sourceStride, uint8_t* destination,
                      const RECT& destinationRect, int destinationStride);

// The routines SelectBlitRoutines chose (level 0 ones until it runs).
RowCopyFn CurrentRowCopier();
StretchFn CurrentStretcher();

}  // namespace pixel

// Sets the process-wide row copier and stretcher from the processor level.
void SelectBlitRoutines();

// Fills the destination (destinationSize, stride 4 × width) outside `rect` with `colour`
// (0x00BBGGRR) and stretches the whole source (sourceWidth × sourceHeight, stride
// 4 × sourceWidth) into `rect`. 0; 1 when a picture is missing, a size is not positive or the
// rectangle is empty or not inside the destination (nothing written then).
int StretchIntoRect(const uint8_t* source, uint8_t* destination, int sourceWidth, int sourceHeight,
                    SIZE destinationSize, const RECT& rect, int spare, COLORREF colour);

namespace pixel {

// ---- Picture converters ----------------------------------------------------------------------
// Each converts width × height pixels; strides in bytes. `flip` turns a bottom-up picture into
// a top-down one or back (source row y goes to destination row height − 1 − y). YUY2 rows hold
// Y0 U Y1 V per pixel pair (an odd last pixel takes a pair of its own).

void Rgb24ToRgb32(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height, bool flip);
void Rgb32ToRgb24(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height, bool flip);
// Levels 3..5 use the vector arithmetic (other weights), below the scalar one.
void Rgb32ToYuy2(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height, bool flip,
                 int level);
void Yuy2ToRgb32(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height, bool flip,
                 int level);
void Rgb24ToYuy2(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height, bool flip);
void Yuy2ToRgb24(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height, bool flip);
// bitsPerPixel 24 or 32 for the RGB side; the V, U, Y picture has 3 bytes per pixel.
void RgbToVuy24(const uint8_t* src, int srcStride, int bitsPerPixel, uint8_t* dst, int dstStride, int width,
                int height, bool flip);
void Vuy24ToRgb(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int bitsPerPixel, int width,
                int height, bool flip);

// Row size of a 24-bit picture (padded to 4 bytes).
inline int Stride24(int width) { return (width * 3 + 3) & ~3; }

// Places pictures into rectangles of other pictures, keeping a growing temporary buffer.
class CPixelConverter {
public:
    CPixelConverter();
    ~CPixelConverter();
    CPixelConverter(const CPixelConverter&) = delete;
    CPixelConverter& operator=(const CPixelConverter&) = delete;

    // Places `sourceRect` of a bottom-up picture (24 or 32 bits) into `destinationRect` of a
    // bottom-up destination of the same depth and of `destinationSize`, filling the rest with
    // `border`: by row copies when the sizes match, else stretched. A null sourceRect means
    // the whole source, a null destinationRect the whole destination. Without a destination
    // only *bytes is set (24 bits: padded row size × height; 32 bits: 4 × width × height).
    // 0; 1 for bad arguments (a rectangle outside its picture or empty, a missing picture or
    // size) or when memory runs out, with nothing written.
    int Place(const uint8_t* source, int bitsPerPixel, int sourceWidth, int sourceHeight, const RECT* sourceRect,
              uint8_t* destination, SIZE destinationSize, const RECT* destinationRect, COLORREF border,
              size_t* bytes);

    int level;          // processor level, taken at construction
    uint8_t* temp;      // temporary pictures
    size_t tempSize;

private:
    uint8_t* Temp(size_t bytes);
};

}  // namespace pixel

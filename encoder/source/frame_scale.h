// Frame placement, stretch and deinterlace of grabbed frames. Frames are 32-bit pixels
// (blue, green, red, a fourth byte that carries nothing), rows of width x 4 bytes, the
// bottom picture line first. Rectangles and rows are counted in memory order.
#pragma once

#include <cstdint>

namespace mpegenc {

// Left, top, right (exclusive), bottom (exclusive).
struct FrameRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Source and destination rectangles of a stretch mode: 0 whole onto whole, 1 one to one
// into the display area, 2 fit inside with borders, 3 fill and crop. The display size is
// the shape the picture is shown at. Modes outside 0..3 give false and leave both untouched.
bool compute_stretch_rects(int mode, int srcW, int srcH, int dstW, int dstH, int dispW, int dispH,
                           FrameRect* src, FrameRect* dst);

// Copies the source rectangle onto the destination rectangle, writing nothing outside it.
typedef void (*StretchFunc)(const uint8_t* src, const FrameRect& sr, int srcStride, uint8_t* dst,
                            const FrameRect& dr, int dstStride);
// Replaces combed odd rows (in memory order) in place.
typedef void (*DeinterlaceFunc)(uint8_t* frame, int stride, int rows);

// The reference arithmetic: 16.16 positions, 16-bit weights on the edge bands and 11-bit
// bilinear weights inside; the fourth byte is written only by the edge copies.
void stretch_reference(const uint8_t* src, const FrameRect& sr, int srcStride, uint8_t* dst,
                       const FrameRect& dr, int dstStride);
// The form of the vector kernel sets: the same bands and positions, 15-bit weights in two
// truncating stages on values scaled by 4, every byte of the pixel computed.
void stretch_vector(const uint8_t* src, const FrameRect& sr, int srcStride, uint8_t* dst,
                    const FrameRect& dr, int dstStride);
// The comb-measure deinterlacer. The vector kernel sets reach the same decisions, so
// every set uses it.
void deinterlace_reference(uint8_t* frame, int stride, int rows);

// The kernels of a kernel-set code (codes outside 0..5 count as 0).
StretchFunc stretch_kernel_for(int kernelSet);
DeinterlaceFunc deinterlace_kernel_for(int kernelSet);

}  // namespace mpegenc

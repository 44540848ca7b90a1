// The input picture's fused kernel: colour conversion and chroma decimation in one pass.
#pragma once

#include <cstdint>

#include "encoder/video/video_engine.h"

namespace mpegenc {

// BGRx rows (src, then src - srcStride, ...; rows even, width even) to Y (stride yStride)
// and straight to the 2:1 decimated Cb and Cr (width / 2 samples a row, stride cStride,
// one row per two rows): the bytes of convert_to_ycbcr followed by decimate_2x2 over the
// same rows, without the full-size chroma planes between them.
typedef void (*ConvertDecimateFunc)(const ColourMatrix& matrix, const uint8_t* src, uint8_t* y, uint8_t* cb,
                                    uint8_t* cr, int srcStride, int yStride, int cStride, int width, int rows);

// Set by install_input_kernels where the kernel set has such a pass (set 5); null otherwise.
extern ConvertDecimateFunc convert_decimate_ycbcr;

}  // namespace mpegenc

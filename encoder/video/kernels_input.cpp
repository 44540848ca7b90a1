// Input picture kernels: RGB to Y/Cb/Cr conversion, 2:1 decimation and the luminance
// prefilters.
#include <cstdint>

#include "encoder/common/cpu.h"
#include "encoder/video/video_engine.h"

namespace mpegenc {

ConvertFunc convert_to_ycbcr = nullptr;
DecimateFunc decimate_2x2 = nullptr;
PrefilterFunc prefilter_level1 = nullptr;
PrefilterFunc prefilter_level2 = nullptr;

namespace {

// Rows 1..7 by matrix_coefficients: Y<-R,G,B, Cb<-R,G,B, Cr<-R,G,B in units of 1/32768.
constexpr int32_t kColourRows[8][9] = {
    {9798, 19235, 3736, -5538, -10846, 16384, 16384, -13730, -2654},  // unused: as row 3
    {6963, 23442, 2363, -3768, -12648, 16384, 16384, -14877, -1507},
    {9798, 19235, 3736, -5538, -10846, 16384, 16384, -13730, -2654},
    {9798, 19235, 3736, -5538, -10846, 16384, 16384, -13730, -2654},
    {9830, 19333, 3604, -5538, -10846, 16384, 16384, -13795, -2589},
    {9798, 19235, 3736, -5538, -10846, 16384, 16384, -13730, -2654},
    {9798, 19235, 3736, -5538, -10846, 16384, 16384, -13730, -2654},
    {6947, 22970, 2851, -3801, -12583, 16384, 16384, -14582, -1802},
};

int32_t g_coef[9];

inline uint8_t Sat(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

void ConvertPortable(const uint8_t* src, uint8_t* y, uint8_t* cb, uint8_t* cr, int srcStride,
                     int dstStride, int width, int rows) {
    const int32_t* c = g_coef;
    for (int i = 0; i < rows; ++i, src -= srcStride, y += dstStride, cb += dstStride, cr += dstStride) {
        const uint8_t* p = src;
        for (int j = 0; j < width; ++j, p += 4) {
            const int32_t B = p[0], G = p[1], R = p[2];
            y[j] = Sat((((c[0] * R + c[1] * G + c[2] * B) * 219 >> 8) + 540672) >> 15);
            cb[j] = Sat((c[3] * R + c[4] * G + c[5] * B + 4210688) >> 15);
            cr[j] = Sat((c[6] * R + c[7] * G + c[8] * B + 4210688) >> 15);
        }
    }
}

void DecimatePortable(const uint8_t* src, uint8_t* dst, int srcStride, int outWidth, int outRows) {
    for (int i = 0; i < outRows; ++i, src += 2 * srcStride, dst += outWidth)
        for (int j = 0; j < outWidth; ++j)
            dst[j] = static_cast<uint8_t>(
                (src[2 * j] + src[2 * j + 1] + src[srcStride + 2 * j] + src[srcStride + 2 * j + 1] + 2) >> 2);
}

// The byte-average form of the SSE kernel sets: avg(avg(A, C), avg(B, D)).
void DecimateAverage(const uint8_t* src, uint8_t* dst, int srcStride, int outWidth, int outRows) {
    for (int i = 0; i < outRows; ++i, src += 2 * srcStride, dst += outWidth)
        for (int j = 0; j < outWidth; ++j) {
            const int l = (src[2 * j] + src[srcStride + 2 * j] + 1) >> 1;
            const int r = (src[2 * j + 1] + src[srcStride + 2 * j + 1] + 1) >> 1;
            dst[j] = static_cast<uint8_t>((l + r + 1) >> 1);
        }
}

// Centre weight `centre` (12 or 4) with the four neighbours; a missing neighbour counts as
// the centre sample.
template <int Centre, int Shift>
void Smooth(const uint8_t* src, uint8_t* dst, int width, int rows) {
    for (int i = 0; i < rows; ++i) {
        const uint8_t* s = src + static_cast<long>(i) * width;
        uint8_t* d = dst + static_cast<long>(i) * width;
        for (int j = 0; j < width; ++j) {
            const int c = s[j];
            const int l = j > 0 ? s[j - 1] : c;
            const int r = j + 1 < width ? s[j + 1] : c;
            const int u = i > 0 ? s[j - width] : c;
            const int dn = i + 1 < rows ? s[j + width] : c;
            d[j] = static_cast<uint8_t>((Centre * c + l + r + u + dn) >> Shift);
        }
    }
}

}  // namespace

void load_colour_matrix(int code) {
    if (code < 1 || code > 7) code = 3;
    for (int i = 0; i < 9; ++i) g_coef[i] = kColourRows[code][i];
}

void install_input_kernels() {
    const int set = effective_kernel_set(kernel_set_code());
    convert_to_ycbcr = ConvertPortable;
    decimate_2x2 = (set == 3 || set == 5) ? DecimateAverage : DecimatePortable;
    prefilter_level1 = Smooth<12, 4>;
    prefilter_level2 = Smooth<4, 3>;
}

// Vertical two-row mean. The last row has no row below it and keeps its own samples, so
// every row of the destination is written.
void prefilter_blend(const uint8_t* src, uint8_t* dst, int width, int rows) {
    if (rows <= 0) return;
    for (int i = 0; i + 1 < rows; ++i) {
        const uint8_t* a = src + static_cast<long>(i) * width;
        uint8_t* d = dst + static_cast<long>(i) * width;
        for (int j = 0; j < width; ++j) d[j] = static_cast<uint8_t>((a[j] + a[j + width] + 1) >> 1);
    }
    const long last = static_cast<long>(rows - 1) * width;
    for (int j = 0; j < width; ++j) dst[last + j] = src[last + j];
}

}  // namespace mpegenc

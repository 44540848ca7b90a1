// Motion-compensated block prediction, the intra prediction fill and the block variance.
#include <cstdint>

#include "encoder/video/video_engine.h"

namespace mpegenc {

PredictBlockFunc predict_block = nullptr;
FillBlockFunc fill_block_128 = nullptr;
BlockVarianceFunc block_variance = nullptr;

namespace {

template <int H, int V>
void PredictCase(const uint8_t* r, uint8_t* d, int stride, int width, int rows, int average) {
    for (int i = 0; i < rows; ++i, r += stride, d += stride) {
        for (int j = 0; j < width; ++j) {
            int p;
            if (!H && !V)
                p = r[j];
            else if (H && !V)
                p = (r[j] + r[j + 1] + 1) >> 1;
            else if (!H && V)
                p = (r[j] + r[j + stride] + 1) >> 1;
            else
                p = (r[j] + r[j + 1] + r[j + stride] + r[j + stride + 1] + 2) >> 2;
            d[j] = static_cast<uint8_t>(average ? (d[j] + p + 1) >> 1 : p);
        }
    }
}

void PredictBlockPortable(const uint8_t* ref, uint8_t* dst, int stride, int width, int rows, int x,
                          int y, int mx, int my, int average) {
    const uint8_t* r = ref + static_cast<long>(y + (my >> 1)) * stride + x + (mx >> 1);
    uint8_t* d = dst + static_cast<long>(y) * stride + x;
    switch ((mx & 1) | ((my & 1) << 1)) {
        case 0: PredictCase<0, 0>(r, d, stride, width, rows, average); break;
        case 1: PredictCase<1, 0>(r, d, stride, width, rows, average); break;
        case 2: PredictCase<0, 1>(r, d, stride, width, rows, average); break;
        default: PredictCase<1, 1>(r, d, stride, width, rows, average); break;
    }
}

void FillBlockPortable(uint8_t* dst, int width, int rows, int stride) {
    for (int i = 0; i < rows; ++i, dst += stride)
        for (int j = 0; j < width; ++j) dst[j] = 128;
}

unsigned BlockVariancePortable(const uint8_t* b, int stride) {
    uint32_t s1 = 0, s2 = 0;
    for (int i = 0; i < 8; ++i, b += stride)
        for (int j = 0; j < 8; ++j) {
            s1 += b[j];
            s2 += static_cast<uint32_t>(b[j]) * b[j];
        }
    return (64u * s2 - s1 * s1) >> 11;
}

}  // namespace

void install_prediction_kernels() {
    predict_block = PredictBlockPortable;
    fill_block_128 = FillBlockPortable;
}

void install_activity_kernel() { block_variance = BlockVariancePortable; }

}  // namespace mpegenc

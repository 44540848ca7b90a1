// Cost kernels of the motion search: SADs of whole-sample and half-sample blocks, squared
// errors of single and interpolated predictions, the zero-motion test and the intra cost.
// The forms here are plain loops the compiler can vectorise; every kernel set installs them.
#include <cstdint>
#include <cstdlib>

#include "encoder/common/cpu.h"
#include "encoder/video/video_engine.h"

namespace mpegenc {

SadHalfpelFunc sad_halfpel = nullptr;
SseHalfpelFunc sse_halfpel = nullptr;
SseBidirFunc sse_bidir = nullptr;
ZeroMotionFunc zero_motion_test = nullptr;
IntraCostFunc intra_cost = nullptr;
BlockSadFunc sad_16 = nullptr;
BlockSadFunc sad_8 = nullptr;
SadFiveFunc sad_4_five = nullptr;

namespace {

inline int AbsDiff(int a, int b) { return a > b ? a - b : b - a; }

// One row of the half-sample prediction of a 16-wide block.
template <int H, int V>
inline void PredictRow(const uint8_t* r, int stride, uint8_t* out) {
    for (int j = 0; j < 16; ++j) {
        if (!H && !V)
            out[j] = r[j];
        else if (H && !V)
            out[j] = static_cast<uint8_t>((r[j] + r[j + 1] + 1) >> 1);
        else if (!H && V)
            out[j] = static_cast<uint8_t>((r[j] + r[j + stride] + 1) >> 1);
        else
            out[j] = static_cast<uint8_t>((r[j] + r[j + 1] + r[j + stride] + r[j + stride + 1] + 2) >> 2);
    }
}

template <int H, int V>
int SadHalfpelCase(const uint8_t* r, const uint8_t* c, int stride, int rows, int limit) {
    int sum = 0;
    uint8_t p[16];
    for (int i = 0; i < rows; ++i, r += stride, c += stride) {
        PredictRow<H, V>(r, stride, p);
        int row = 0;
        for (int j = 0; j < 16; ++j) row += AbsDiff(c[j], p[j]);
        sum += row;
        // Only the whole-sample case stops early; the running sum is at least the limit.
        if (!H && !V && sum >= limit) return sum;
    }
    return sum;
}

int SadHalfpelPortable(const uint8_t* r, const uint8_t* c, int stride, int h, int v, int rows, int limit) {
    switch ((h ? 1 : 0) | (v ? 2 : 0)) {
        case 0: return SadHalfpelCase<0, 0>(r, c, stride, rows, limit);
        case 1: return SadHalfpelCase<1, 0>(r, c, stride, rows, limit);
        case 2: return SadHalfpelCase<0, 1>(r, c, stride, rows, limit);
        default: return SadHalfpelCase<1, 1>(r, c, stride, rows, limit);
    }
}

template <int H, int V>
int SseHalfpelCase(const uint8_t* r, const uint8_t* c, int stride, int rows) {
    int sum = 0;
    uint8_t p[16];
    for (int i = 0; i < rows; ++i, r += stride, c += stride) {
        PredictRow<H, V>(r, stride, p);
        for (int j = 0; j < 16; ++j) {
            const int d = p[j] - c[j];
            sum += d * d;
        }
    }
    return sum;
}

int SseHalfpelPortable(const uint8_t* r, const uint8_t* c, int stride, int h, int v, int rows) {
    switch ((h ? 1 : 0) | (v ? 2 : 0)) {
        case 0: return SseHalfpelCase<0, 0>(r, c, stride, rows);
        case 1: return SseHalfpelCase<1, 0>(r, c, stride, rows);
        case 2: return SseHalfpelCase<0, 1>(r, c, stride, rows);
        default: return SseHalfpelCase<1, 1>(r, c, stride, rows);
    }
}

void PredictAnyRow(const uint8_t* r, int stride, int h, int v, uint8_t* out) {
    switch ((h ? 1 : 0) | (v ? 2 : 0)) {
        case 0: PredictRow<0, 0>(r, stride, out); break;
        case 1: PredictRow<1, 0>(r, stride, out); break;
        case 2: PredictRow<0, 1>(r, stride, out); break;
        default: PredictRow<1, 1>(r, stride, out); break;
    }
}

int SseBidirPortable(const uint8_t* rf, const uint8_t* rb, const uint8_t* c, int stride, int hf, int vf, int hb,
                     int vb, int rows) {
    int sum = 0;
    uint8_t pf[16], pb[16];
    for (int i = 0; i < rows; ++i, rf += stride, rb += stride, c += stride) {
        PredictAnyRow(rf, stride, hf, vf, pf);
        PredictAnyRow(rb, stride, hb, vb, pb);
        for (int j = 0; j < 16; ++j) {
            const int d = ((pf[j] + pb[j] + 1) >> 1) - c[j];
            sum += d * d;
        }
    }
    return sum;
}

int ZeroMotionPortable(const uint8_t* r, const uint8_t* c, int stride, int rows) {
    int n = 0;
    for (int i = 0; i < rows; ++i, r += stride, c += stride)
        for (int j = 0; j < 16; ++j) n += AbsDiff(r[j], c[j]) > 3 ? 1 : 0;
    if (rows == 8) n *= 2;
    return n < 40 ? 1 : 0;
}

int IntraCostPortable(const uint8_t* c, int stride, int rows) {
    uint32_t s1 = 0, s2 = 0;
    for (int i = 0; i < rows; ++i, c += stride)
        for (int j = 0; j < 16; ++j) {
            s1 += c[j];
            s2 += static_cast<uint32_t>(c[j]) * c[j];
        }
    return static_cast<int>(s2 - (s1 * s1) / (16u * static_cast<uint32_t>(rows)));
}

template <int W>
int SadWidth(const uint8_t* r, const uint8_t* c, int stride, int rows) {
    int sum = 0;
    for (int i = 0; i < rows; ++i, r += stride, c += stride)
        for (int j = 0; j < W; ++j) sum += AbsDiff(r[j], c[j]);
    return sum;
}

void SadFivePortable(const uint8_t* r, const uint8_t* c, int stride, int rows, int out[5]) {
    for (int k = 0; k < 5; ++k) out[k] = 0;
    for (int i = 0; i < rows; ++i, r += stride, c += stride)
        for (int k = 0; k < 5; ++k)
            for (int j = 0; j < 4; ++j) out[k] += AbsDiff(c[j], r[j + k]);
}

}  // namespace

void install_block_sad_kernels() {
    // One form serves every kernel-set code.
    (void)effective_kernel_set(kernel_set_code());
    sad_16 = SadWidth<16>;
    sad_8 = SadWidth<8>;
    sad_4_five = SadFivePortable;
}

void install_motion_kernels() {
    (void)effective_kernel_set(kernel_set_code());
    sad_halfpel = SadHalfpelPortable;
    sse_halfpel = SseHalfpelPortable;
    sse_bidir = SseBidirPortable;
    zero_motion_test = ZeroMotionPortable;
    intra_cost = IntraCostPortable;
    switch (video_engine().p.search_mode) {
        case 0: motion_search = search_spiral; break;
        case 1: motion_search = search_cross; break;
        case 2: motion_search = search_alternating; break;
        case 3: motion_search = search_diagonal; break;
        default: motion_search = search_pyramid; break;
    }
}

}  // namespace mpegenc

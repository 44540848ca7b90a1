// Block transform kernels: forward and inverse 8x8 DCT, prediction error, prediction add and
// the field statistics of the frame/field DCT decision. The portable forms are bit-exact
// integer transforms; the accelerated kernel sets use the same forms here.
#include <cstdint>

#include "encoder/common/cpu.h"
#include "encoder/video/video_engine.h"

namespace mpegenc {

ForwardDctFunc forward_dct = nullptr;
InverseDctFunc inverse_dct = nullptr;
SubPredictionFunc sub_prediction = nullptr;
AddPredictionFunc add_prediction = nullptr;
FieldSumsFunc field_sums = nullptr;

namespace {

// Limits an inverse-transform output to -256..255.
inline int16_t Limit(int v) { return static_cast<int16_t>(v < -256 ? -256 : (v > 255 ? 255 : v)); }
inline uint8_t Pixel(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// One 1-D pass of the integer forward transform over eight values at stride `step`.
// Row pass (first = true) keeps two extra bits; the column pass removes them.
void ForwardPass(int32_t* d, int step, bool first) {
    const int32_t x0 = d[0], x1 = d[step], x2 = d[2 * step], x3 = d[3 * step], x4 = d[4 * step],
                  x5 = d[5 * step], x6 = d[6 * step], x7 = d[7 * step];
    const int32_t a0 = x0 + x7, a7 = x0 - x7, a1 = x1 + x6, a6 = x1 - x6;
    const int32_t a2 = x2 + x5, a5 = x2 - x5, a3 = x3 + x4, a4 = x3 - x4;
    const int32_t b0 = a0 + a3, b3 = a0 - a3, b1 = a1 + a2, b2 = a1 - a2;
    const int shift = first ? 11 : 15;
    const int32_t round = 1 << (shift - 1);
    if (first) {
        d[0] = (b0 + b1) * 4;
        d[4 * step] = (b0 - b1) * 4;
    } else {
        d[0] = (b0 + b1 + 2) >> 2;
        d[4 * step] = (b0 - b1 + 2) >> 2;
    }
    const int32_t z = (b2 + b3) * 4433;
    d[2 * step] = (z + 6270 * b3 + round) >> shift;
    d[6 * step] = (z - 15137 * b2 + round) >> shift;
    int32_t z1 = a4 + a7, z2 = a5 + a6, z3 = a4 + a6, z4 = a5 + a7;
    const int32_t z5 = 9633 * (z3 + z4);
    z1 = -7373 * z1;
    z2 = -20995 * z2;
    z3 = -16069 * z3 + z5;
    z4 = -3196 * z4 + z5;
    d[7 * step] = (2446 * a4 + z1 + z3 + round) >> shift;
    d[5 * step] = (16819 * a5 + z2 + z4 + round) >> shift;
    d[3 * step] = (25172 * a6 + z2 + z3 + round) >> shift;
    d[step] = (12299 * a7 + z1 + z4 + round) >> shift;
}

constexpr int W1 = 2841, W2 = 2676, W3 = 2408, W5 = 1609, W6 = 1108, W7 = 565;

void InverseRow(int16_t* b) {
    if (!(b[1] | b[2] | b[3] | b[4] | b[5] | b[6] | b[7])) {
        const int16_t v = static_cast<int16_t>(b[0] * 8);
        for (int i = 0; i < 8; ++i) b[i] = v;
        return;
    }
    int x0 = (b[0] * 2048) + 128, x1 = b[4] * 2048;
    int x4 = W1 * b[1] + W7 * b[7], x5 = W7 * b[1] - W1 * b[7];
    int x6 = W3 * b[3] + W5 * b[5], x7 = W3 * b[5] - W5 * b[3];
    int x8 = x0 + x1;
    x0 -= x1;
    int x3 = W2 * b[2] + W6 * b[6], x2 = W6 * b[2] - W2 * b[6];
    x1 = x4 + x6;
    x4 -= x6;
    x6 = x5 + x7;
    x5 -= x7;
    x7 = x8 + x3;
    x8 -= x3;
    x3 = x0 + x2;
    x0 -= x2;
    x2 = (181 * (x4 + x5) + 128) >> 8;
    x4 = (181 * (x4 - x5) + 128) >> 8;
    b[0] = static_cast<int16_t>((x7 + x1) >> 8);
    b[1] = static_cast<int16_t>((x3 + x2) >> 8);
    b[2] = static_cast<int16_t>((x0 + x4) >> 8);
    b[3] = static_cast<int16_t>((x8 + x6) >> 8);
    b[4] = static_cast<int16_t>((x8 - x6) >> 8);
    b[5] = static_cast<int16_t>((x0 - x4) >> 8);
    b[6] = static_cast<int16_t>((x3 - x2) >> 8);
    b[7] = static_cast<int16_t>((x7 - x1) >> 8);
}

void InverseColumn(int16_t* c) {
    const int c0 = c[0], c1 = c[8], c2 = c[16], c3 = c[24], c4 = c[32], c5 = c[40], c6 = c[48],
              c7 = c[56];
    if (!(c1 | c2 | c3 | c4 | c5 | c6 | c7)) {
        const int16_t v = Limit((c0 + 32) >> 6);
        for (int i = 0; i < 8; ++i) c[8 * i] = v;
        return;
    }
    int x0 = c0 * 256 + 8192, x1 = c4 * 256;
    int x4 = (W1 * c1 + W7 * c7 + 4) >> 3, x5 = (W7 * c1 - W1 * c7 + 4) >> 3;
    int x6 = (W3 * c3 + W5 * c5 + 4) >> 3, x7 = (W3 * c5 - W5 * c3 + 4) >> 3;
    int x3 = (W2 * c2 + W6 * c6 + 4) >> 3, x2 = (W6 * c2 - W2 * c6 + 4) >> 3;
    int x8 = x0 + x1;
    x0 -= x1;
    x1 = x4 + x6;
    x4 -= x6;
    x6 = x5 + x7;
    x5 -= x7;
    x7 = x8 + x3;
    x8 -= x3;
    x3 = x0 + x2;
    x0 -= x2;
    x2 = (181 * (x4 + x5) + 128) >> 8;
    x4 = (181 * (x4 - x5) + 128) >> 8;
    c[0] = Limit((x7 + x1) >> 14);
    c[8] = Limit((x3 + x2) >> 14);
    c[16] = Limit((x0 + x4) >> 14);
    c[24] = Limit((x8 + x6) >> 14);
    c[32] = Limit((x8 - x6) >> 14);
    c[40] = Limit((x0 - x4) >> 14);
    c[48] = Limit((x3 - x2) >> 14);
    c[56] = Limit((x7 - x1) >> 14);
}

void SubPredictionPortable(const uint8_t* pred, const uint8_t* src, int stride, int16_t* block) {
    for (int i = 0; i < 8; ++i, pred += stride, src += stride)
        for (int j = 0; j < 8; ++j) block[i * 8 + j] = static_cast<int16_t>(src[j] - pred[j]);
}

void AddPredictionPortable(const uint8_t* pred, uint8_t* dst, int stride, const int16_t* block) {
    for (int i = 0; i < 8; ++i, pred += stride, dst += stride)
        for (int j = 0; j < 8; ++j) dst[j] = Pixel(pred[j] + block[i * 8 + j]);
}

void FieldSumsPortable(const uint8_t* src, const uint8_t* pred, int stride, int* s0, int* s1, int* q0,
                       int* q1, int* s01) {
    int a0 = 0, a1 = 0, b0 = 0, b1 = 0, c = 0;
    for (int line = 0; line < 16; line += 2) {
        const uint8_t* st = src + line * stride;
        const uint8_t* pt = pred + line * stride;
        for (int j = 0; j < 16; ++j) {
            const int e0 = st[j] - pt[j];
            const int e1 = st[j + stride] - pt[j + stride];
            a0 += e0;
            a1 += e1;
            b0 += e0 * e0;
            b1 += e1 * e1;
            c += e0 * e1;
        }
    }
    *s0 = a0;
    *s1 = a1;
    *q0 = b0;
    *q1 = b1;
    *s01 = c;
}

}  // namespace

void forward_dct_portable(int16_t* block) {
    int32_t d[64];
    for (int i = 0; i < 64; ++i) d[i] = block[i];
    for (int r = 0; r < 8; ++r) ForwardPass(d + 8 * r, 1, true);
    for (int c = 0; c < 8; ++c) ForwardPass(d + c, 8, false);
    for (int i = 0; i < 64; ++i) block[i] = static_cast<int16_t>((d[i] + 4) >> 3);
}

void inverse_dct_portable(int16_t* block) {
    for (int r = 0; r < 8; ++r) InverseRow(block + 8 * r);
    for (int c = 0; c < 8; ++c) InverseColumn(block + c);
}

// Every kernel set takes the portable forms: they are exact, and the reconstruction loop
// then matches a decoder that uses the same inverse transform.
void install_transform_kernels() {
    forward_dct = forward_dct_portable;
    inverse_dct = inverse_dct_portable;
    sub_prediction = SubPredictionPortable;
    add_prediction = AddPredictionPortable;
    field_sums = FieldSumsPortable;
}

}  // namespace mpegenc

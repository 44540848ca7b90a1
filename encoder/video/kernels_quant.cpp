// Forward and inverse quantisation of 8x8 coefficient blocks, with MPEG-1 oddification and
// MPEG-2 mismatch control.
#include <cstdint>
#include <cstdlib>

#include "encoder/video/video_engine.h"

namespace mpegenc {

QuantIntraFunc quant_intra = nullptr;
QuantNonIntraFunc quant_non_intra = nullptr;
IquantIntraFunc iquant_intra_mpeg1 = nullptr, iquant_intra_mpeg2 = nullptr;
IquantNonIntraFunc iquant_non_intra_mpeg1 = nullptr, iquant_non_intra_mpeg2 = nullptr;

namespace {

inline int Sign(int v) { return (v > 0) - (v < 0); }
inline int Clamp2048(int v) { return v < -2048 ? -2048 : (v > 2047 ? 2047 : v); }

int QuantIntraExact(const int16_t* src, int16_t* dst, int p, const uint8_t* wi, int qs) {
    const bool mpeg2 = video_engine().p.mpeg2 != 0;
    const int d = src[0], r = 4 >> p, s = 3 - p;
    dst[0] = static_cast<int16_t>(d >= 0 ? (d + r) >> s : -((r - d) >> s));
    int ok = 1;
    for (int i = 1; i < 64; ++i) {
        const int v = src[i];
        const int a = std::abs(v);
        const int w = wi[i] * qs;
        int level = (32 * a + w) / (2 * w);
        if (level > 255) {
            ok = 0;
            level = mpeg2 ? (level > 2047 ? 2047 : level) : 255;
        }
        dst[i] = static_cast<int16_t>(v < 0 ? -level : level);
    }
    return ok;
}

int QuantNonIntraExact(const int16_t* src, int16_t* dst, const uint16_t* wn16, const uint16_t*, int qs) {
    const int max = video_engine().p.mpeg2 ? 2047 : 255;
    int nonzero = 0;
    for (int i = 0; i < 64; ++i) {
        const int v = src[i];
        int level = 32 * std::abs(v) / (2 * wn16[i] * qs);
        if (level > max) level = max;
        dst[i] = static_cast<int16_t>(v < 0 ? -level : level);
        nonzero |= level;
    }
    return nonzero != 0;
}

void IquantIntraMpeg1(const int16_t* src, int16_t* dst, int p, const uint8_t* wi, int qs) {
    dst[0] = static_cast<int16_t>(src[0] * (1 << (3 - p)));
    for (int i = 1; i < 64; ++i) {
        int v = src[i] * wi[i] * qs / 16;
        if (v != 0 && (v & 1) == 0) v -= Sign(v);
        dst[i] = static_cast<int16_t>(Clamp2048(v));
    }
}

void IquantNonIntraMpeg1(const int16_t* src, int16_t* dst, const uint8_t* wn, int qs) {
    for (int i = 0; i < 64; ++i) {
        const int l = src[i];
        int v = 0;
        if (l) {
            v = (2 * l + Sign(l)) * wn[i] * qs / 32;
            if (v != 0 && (v & 1) == 0) v -= Sign(v);
        }
        dst[i] = static_cast<int16_t>(Clamp2048(v));
    }
}

void Mismatch(int16_t* dst) {
    int sum = 0;
    for (int i = 0; i < 64; ++i) sum += dst[i];
    if ((sum & 1) == 0) dst[63] = static_cast<int16_t>(dst[63] ^ 1);
}

void IquantIntraMpeg2(const int16_t* src, int16_t* dst, int p, const uint8_t* wi, int qs) {
    dst[0] = static_cast<int16_t>(src[0] * (1 << (3 - p)));
    for (int i = 1; i < 64; ++i) dst[i] = static_cast<int16_t>(Clamp2048(src[i] * wi[i] * qs / 16));
    Mismatch(dst);
}

void IquantNonIntraMpeg2(const int16_t* src, int16_t* dst, const uint8_t* wn, int qs) {
    for (int i = 0; i < 64; ++i) {
        const int l = src[i];
        dst[i] = static_cast<int16_t>(l ? Clamp2048((2 * l + Sign(l)) * wn[i] * qs / 32) : 0);
    }
    Mismatch(dst);
}

}  // namespace

// The exact forms serve every kernel set: the inverse forms must match them bit for bit,
// and the forward forms of the other sets only approximate them.
void install_quant_kernels() {
    quant_intra = QuantIntraExact;
    quant_non_intra = QuantNonIntraExact;
    iquant_intra_mpeg1 = IquantIntraMpeg1;
    iquant_non_intra_mpeg1 = IquantNonIntraMpeg1;
    iquant_intra_mpeg2 = IquantIntraMpeg2;
    iquant_non_intra_mpeg2 = IquantNonIntraMpeg2;
}

void iquant_intra(const int16_t* src, int16_t* dst, int p, const uint8_t* wi, int qs) {
    (video_engine().p.mpeg2 ? iquant_intra_mpeg2 : iquant_intra_mpeg1)(src, dst, p, wi, qs);
}

void iquant_non_intra(const int16_t* src, int16_t* dst, const uint8_t* wn, int qs) {
    (video_engine().p.mpeg2 ? iquant_non_intra_mpeg2 : iquant_non_intra_mpeg1)(src, dst, wn, qs);
}

}  // namespace mpegenc

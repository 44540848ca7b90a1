/*
 * Decides which part of a grabbed picture lands on which part of the encoder's frame, resamples
 * 32-bit pixels between two such rectangles, and replaces combed rows in place. Both exported
 * stretch functions run one Stretch template, so their bands and sample positions agree and only
 * the blend arithmetic differs. Deinterlacing is separate from the stretch and judges single bytes
 * against the rows around them. No state is kept between calls.
 */
#include "encoder/source/frame_scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace mpegenc {

namespace {

// The source has the display area's shape but for the rounding of a whole-pixel area (an
// area 853.33 pixels wide given as 853).
bool SameShape(double s, double r) { return std::fabs(s - r) <= 0.002 * std::max(s, r); }

}  // namespace

bool compute_stretch_rects(int mode, int srcW, int srcH, int dstW, int dstH, int dispW, int dispH,
                           FrameRect* src, FrameRect* dst) {
    if (mode < 0 || mode > 3 || !src || !dst) return false;
    // Both rectangles start as the whole frames, and a case that leaves early keeps them, so a
    // display size of zero or less gives the full extent.
    FrameRect s{0, 0, srcW, srcH};
    FrameRect d{0, 0, dstW, dstH};
    switch (mode) {
        case 0:
            break;
        case 1: {
            // One source pixel per display pixel, centred: crop what is larger than the
            // display area, border what is smaller.
            auto axis = [](int srcN, int dispN, int dstN, int* s0, int* s1, int* d0, int* d1) {
                // Each axis is settled alone, so one picture can be cropped in width and bordered
                // in height.
                if (dispN <= 0) return;
                // Source 720 on display 640 takes columns 40 to 680 and fills the whole
                // destination width with them.
                if (srcN > dispN) {
                    *s0 = (srcN - dispN) >> 1;
                    *s1 = *s0 + dispN;
                    *d0 = 0;
                    *d1 = dstN;
                } else {
                    *s0 = 0;
                    *s1 = srcN;
                    // The border is measured in destination pixels, whose scale can differ from
                    // the display's. Source 320, display 640 and destination 720 give t = 360, so
                    // the picture occupies 180 to 540.
                    const int t = static_cast<int>(static_cast<double>(dispN - srcN) * dstN / dispN);
                    *d0 = t >> 1;
                    *d1 = srcN * dstN / dispN + (t >> 1);
                }
            };
            axis(srcW, dispW, dstW, &s.left, &s.right, &d.left, &d.right);
            axis(srcH, dispH, dstH, &s.top, &s.bottom, &d.top, &d.bottom);
            break;
        }
        case 2: {
            if (srcW <= 0 || srcH <= 0 || dispW <= 0 || dispH <= 0) break;
            // S and R are the scales at which width and height would just fill the display area.
            // The smaller one limits the picture; the larger would push the other axis outside.
            const double S = static_cast<double>(dispW) / srcW;
            const double R = static_cast<double>(dispH) / srcH;
            // Fitted as it is, a 1280 x 720 movie in the 853 x 480 area would leave one line of the picture black.
            if (SameShape(S, R)) break;
            if (R > S) {
                const int h = static_cast<int>(S * srcH * dstH / dispH);
                d.top = (dstH - h) >> 1;
                d.bottom = d.top + h;
            } else {
                const int w = static_cast<int>(R * srcW * dstW / dispW);
                d.left = (dstW - w) >> 1;
                d.right = d.left + w;
            }
            break;
        }
        case 3: {
            if (dispW <= 0 || dispH <= 0) break;
            // Here the ratios are source pixels per display pixel, and the smaller one decides how
            // much source is kept. 1280 x 720 shown at 640 x 480 gives S = 2 and R = 1.5, so w =
            // 960 and columns 160 to 1120 are used.
            const double S = static_cast<double>(srcW) / dispW;
            const double R = static_cast<double>(srcH) / dispH;
            if (R > S) {
                const int h = static_cast<int>(S * dispH);
                s.top = (srcH - h) >> 1;
                s.bottom = s.top + h;
            } else {
                const int w = static_cast<int>(R * dispW);
                s.left = (srcW - w) >> 1;
                s.right = s.left + w;
            }
            break;
        }
    }
    *src = s;
    *dst = d;
    return true;
}

namespace {

inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Blend of two pixels with a 16-bit fraction `f` (0..65535) of the second.
template <bool Vector>
inline void Blend2(const uint8_t* a, const uint8_t* b, uint32_t f, uint8_t* out) {
    if (Vector) {
        // The two weights add up to 32767 against a divisor of 32768, so two pixels of 100 give
        // 399 after the first shift and 99 at the end.
        const int w = static_cast<int>(f >> 1);
        for (int c = 0; c < 4; ++c) {
            const int v = (a[c] * 4 * (32767 - w) + b[c] * 4 * w) >> 15;
            out[c] = Clamp255(v >> 2);
        }
    } else {
        for (int c = 0; c < 3; ++c)
            out[c] = static_cast<uint8_t>((a[c] * (65535u - f) + b[c] * f) >> 16);
    }
}

// Bilinear blend of a 2 x 2 neighbourhood: a, b in the first row, c, d in the second; fx and
// fy are 16-bit fractions.
template <bool Vector>
inline void Blend4(const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d, uint32_t fx,
                   uint32_t fy, uint8_t* out) {
    if (Vector) {
        const int wx = static_cast<int>(fx >> 1), wy = static_cast<int>(fy >> 1);
        for (int k = 0; k < 4; ++k) {
            const int top = (a[k] * 4 * (32767 - wx) + b[k] * 4 * wx) >> 15;
            const int bottom = (c[k] * 4 * (32767 - wx) + d[k] * 4 * wx) >> 15;
            const int v = (top * (32767 - wy) + bottom * wy) >> 15;
            out[k] = Clamp255(v >> 2);
        }
    } else {
        // Fractions are cut to 11 bits so that a byte times two weights fits 32 bits: 255 * 2047 *
        // 2047 is about 1.07 billion. The shift by 22 removes both weights' scale.
        const uint32_t wx = fx >> 5, wy = fy >> 5;
        const uint32_t w00 = (2047 - wx) * (2047 - wy), w01 = wx * (2047 - wy);
        const uint32_t w10 = (2047 - wx) * wy, w11 = wx * wy;
        for (int k = 0; k < 3; ++k)
            out[k] = static_cast<uint8_t>((a[k] * w00 + b[k] * w01 + c[k] * w10 + d[k] * w11) >> 22);
    }
}

template <bool Vector>
void Stretch(const uint8_t* src, const FrameRect& sr, int srcStride, uint8_t* dst, const FrameRect& dr,
             int dstStride) {
    const int sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    const int dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    if (!src || !dst || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    // Positions are 16.16 fixed point in 32 bits, so rectangle sizes and edges must stay below
    // 65536.
    const uint32_t stepX = (static_cast<uint32_t>(sw) << 16) / static_cast<uint32_t>(dw);
    const uint32_t stepY = (static_cast<uint32_t>(sh) << 16) / static_cast<uint32_t>(dh);
    // The whole-number enlargement is also the width of the edge bands, which repeat the outermost
    // source pixels. When shrinking it is 0 and there are no bands.
    const int ex = dw / sw, ey = dh / sh;
    // The first interior sample lies half a band in. Four columns onto eight give a step of 0.5
    // and ex = 2: two columns are copied on each side and the four between sample at 0.5, 1.0, 1.5
    // and 2.0.
    const uint32_t x0 = (static_cast<uint32_t>(sr.left) << 16) + ((stepX * static_cast<uint32_t>(ex)) >> 1);
    const int innerLeft = dr.left + ex, innerRight = dr.right - ex;  // interior columns [innerLeft, innerRight)
    const int lastCol = sr.right - 1, lastRow = sr.bottom - 1;

    auto pixel = [&](int row, int col) { return src + static_cast<long>(row) * srcStride + col * 4; };

    // A row of the top or bottom band: one source row, horizontal interpolation only.
    auto bandRow = [&](uint8_t* out, int row) {
        for (int x = dr.left; x < std::min(innerLeft, dr.right); ++x) std::memcpy(out + x * 4, pixel(row, sr.left), 4);
        uint32_t X = x0;
        for (int x = innerLeft; x < innerRight; ++x, X += stepX) {
            const int k = static_cast<int>(X >> 16);
            const int k1 = std::min(k + 1, lastCol);
            Blend2<Vector>(pixel(row, k), pixel(row, k1), X & 0xFFFF, out + x * 4);
        }
        for (int x = std::max(innerRight, dr.left); x < dr.right; ++x) std::memcpy(out + x * 4, pixel(row, lastCol), 4);
    };

    // Y is the position of the first interior row, because the band rows leave the loop body
    // before Y is stepped.
    uint32_t Y = (static_cast<uint32_t>(sr.top) << 16) + stepY * static_cast<uint32_t>(ey) / 2;
    for (int y = dr.top; y < dr.bottom; ++y) {
        uint8_t* out = dst + static_cast<long>(y) * dstStride;
        if (y < dr.top + ey) {
            bandRow(out, sr.top);
            continue;
        }
        if (y >= dr.bottom - ey) {
            bandRow(out, lastRow);
            continue;
        }
        const int r = static_cast<int>(Y >> 16), r1 = std::min(r + 1, lastRow);
        const uint32_t fy = Y & 0xFFFF;
        Y += stepY;
        for (int x = dr.left; x < std::min(innerLeft, dr.right); ++x)
            Blend2<Vector>(pixel(r, sr.left), pixel(r1, sr.left), fy, out + x * 4);
        uint32_t X = x0;
        for (int x = innerLeft; x < innerRight; ++x, X += stepX) {
            const int k = static_cast<int>(X >> 16);
            const int k1 = std::min(k + 1, lastCol);
            Blend4<Vector>(pixel(r, k), pixel(r, k1), pixel(r1, k), pixel(r1, k1), X & 0xFFFF, fy, out + x * 4);
        }
        for (int x = std::max(innerRight, dr.left); x < dr.right; ++x)
            Blend2<Vector>(pixel(r, lastCol), pixel(r1, lastCol), fy, out + x * 4);
    }
}

}  // namespace

void stretch_reference(const uint8_t* src, const FrameRect& sr, int srcStride, uint8_t* dst, const FrameRect& dr,
                       int dstStride) {
    Stretch<false>(src, sr, srcStride, dst, dr, dstStride);
}

void stretch_vector(const uint8_t* src, const FrameRect& sr, int srcStride, uint8_t* dst, const FrameRect& dr,
                    int dstStride) {
    Stretch<true>(src, sr, srcStride, dst, dr, dstStride);
}

void deinterlace_reference(uint8_t* frame, int stride, int rows) {
    if (!frame || stride <= 0 || rows < 2) return;
    // Row j - 1 is replaced only after every measure that reads it (those of rows j - 2 .. j)
    // is taken, and replacements read even rows only, so the frame can be changed in place
    // with the same result as measuring the untouched frame.
    auto row = [&](int j) -> const uint8_t* {
        // A missing neighbour is mirrored by two rows, not one, so it keeps its odd or even parity
        // and comes from the same field.
        if (j < 0) j = 1;
        if (j >= rows) j = rows - 2;
        return frame + static_cast<size_t>(j) * stride;
    };
    std::vector<int> f0(static_cast<size_t>(stride)), f1(f0.size()), f2(f0.size());
    auto measure = [&](int j, std::vector<int>& out) {
        if (j >= rows) {
            std::fill(out.begin(), out.end(), 0);
            return;
        }
        const uint8_t *above = row(j - 1), *here = row(j), *below = row(j + 1);
        for (int c = 0; c < stride; ++c) {
            const int d = above[c] - below[c];
            // The measure is high when a byte differs from both neighbours in the same direction
            // while they agree with each other. Neighbours of 120 around 100 give 4000; a ramp of
            // 100, 110, 120 gives -1610.
            out[static_cast<size_t>(c)] = 10 * ((below[c] - here[c]) * (above[c] - here[c]) - ((d * d * 625) >> 12));
        }
    };
    measure(0, f0);
    measure(1, f1);
    // Running up to rows itself covers the last odd row of an even-height frame; there both
    // neighbours are the row above. Rows alternating by 8 sum to 2560 and stay, by 9 to 3240 and
    // are replaced.
    for (int j = 2; j <= rows; j += 2) {
        measure(j, f2);
        const uint8_t *up = row(j - 2), *down = row(j);
        uint8_t* out = frame + static_cast<size_t>(j - 1) * stride;
        for (int c = 0; c < stride; ++c)
            if (f0[static_cast<size_t>(c)] + 2 * f1[static_cast<size_t>(c)] + f2[static_cast<size_t>(c)] > 2916)
                out[c] = static_cast<uint8_t>((down[c] + up[c]) >> 1);
        // The even row just measured is the upper neighbour of the next odd row, so its values are
        // reused.
        std::swap(f0, f2);
        measure(j + 1, f1);
    }
}

StretchFunc stretch_kernel_for(int kernelSet) {
    return kernelSet >= 1 && kernelSet <= 5 ? stretch_vector : stretch_reference;
}

DeinterlaceFunc deinterlace_kernel_for(int) { return deinterlace_reference; }

}  // namespace mpegenc

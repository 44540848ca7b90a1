// Noise-cut stage: blends each interior pixel with what up to five earlier frames say of it.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pixel/stages.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr int kSlots = 6;

// Every interior pixel: against each earlier frame the earlier pixel when its colour is close
// (distance below the colour limit), else the current pixel on detail (luma Laplacian above the
// detail limit), else the five-point average of the current frame; the sum of these triples
// (at most 5 × 255) is averaged and blended with the source. The current pixel's own choice
// is the same for every earlier frame, so it is worked out once.
template <bool Vector>
void NoiseRow(const PixelNoisePass& pass, size_t rowOffset, size_t stride, const uint8_t* in, uint8_t* out,
              uint32_t from, uint32_t to) {
    const uint8_t* row = pass.current + rowOffset;
    const uint8_t* up = row - stride;
    const uint8_t* down = row + stride;
    for (uint32_t x = from; x < to; ++x) {
        const size_t at = 4 * size_t(x);
        const uint8_t* c = row + at;
        unsigned sum[3] = {0, 0, 0};
        int local[3];
        bool haveLocal = false;
        for (int i = 0; i < pass.count; ++i) {
            const uint8_t* h = pass.earlier[i] + rowOffset + at;
            const int distance = std::abs(c[0] - h[0]) + std::abs(c[1] - h[1]) + std::abs(c[2] - h[2]);
            const int* triple;
            int earlier[3];
            if (distance < pass.colorLimit) {
                earlier[0] = h[0], earlier[1] = h[1], earlier[2] = h[2];
                triple = earlier;
            } else {
                if (!haveLocal) {
                    const int laplacian = up[at + 2] + down[at + 2] + c[-4 + 2] + c[4 + 2] - 4 * c[2];
                    for (int k = 0; k < 3; ++k)
                        local[k] = std::abs(laplacian) > pass.detailLimit
                                       ? c[k]
                                       : ((c[k] + up[at + k] + down[at + k] + c[k - 4] + c[k + 4]) * 13107) >> 16;
                    haveLocal = true;
                }
                triple = local;
            }
            for (int k = 0; k < 3; ++k) {
                sum[k] += unsigned(triple[k]);
                if (Vector && sum[k] > 65535) sum[k] = 65535;
            }
        }
        for (int k = 0; k < 3; ++k) {
            const uint32_t avg = (sum[k] * pass.inv) >> 16;
            const uint32_t s = in[at + k];
            const uint32_t v = Vector ? ((s * pass.a0) >> 16) + ((avg * pass.a1) >> 16) : (s * pass.a0 + avg * pass.a1) >> 16;
            out[at + k] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
        out[at + 3] = in[at + 3];
    }
}

// Copies the first and last rows and the first and last pixel of the others; false when the
// frame has no interior pixel (then it was copied whole).
bool NoiseBorders(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height) {
    const size_t stride = size_t(width) * 4;
    if (height <= 2 || width <= 2) {
        std::memcpy(dst, src, stride * height);
        return false;
    }
    std::memcpy(dst, src, stride);
    std::memcpy(dst + (height - 1) * stride, src + (height - 1) * stride, stride);
    for (uint32_t y = 1; y + 1 < height; ++y) {
        std::memcpy(dst + y * stride, src + y * stride, 4);
        std::memcpy(dst + y * stride + stride - 4, src + y * stride + stride - 4, 4);
    }
    return true;
}

template <bool Vector>
void NoiseKernel(const PixelNoisePass& pass, const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height) {
    if (!NoiseBorders(src, dst, width, height)) return;
    const size_t stride = size_t(width) * 4;
    for (uint32_t y = 1; y + 1 < height; ++y)
        NoiseRow<Vector>(pass, y * stride, stride, src + y * stride, dst + y * stride, 1, width - 1);
}

}  // namespace

void PixelNoiseLanes(const PixelNoisePass& pass, const uint8_t* source, uint8_t* destination, uint32_t width,
                     uint32_t height) {
    NoiseKernel<true>(pass, source, destination, width, height);
}

namespace {

#ifdef __SSE2__
// The vector kernel four pixels per step: per-pixel choices as masks, the sums and the blend
// in unsigned 16-bit lanes (saturating sums, high products), the row's rest by the lanes code.
void NoiseKernelSse2(const PixelNoisePass& pass, const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height) {
    if (!NoiseBorders(src, dst, width, height)) return;
    const size_t stride = size_t(width) * 4;
    const __m128i zero = _mm_setzero_si128();
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128i colorLimit = _mm_set1_epi32(pass.colorLimit), detailLimit = _mm_set1_epi32(pass.detailLimit);
    const __m128i third = _mm_set1_epi16(13107);
    const __m128i inv = _mm_set1_epi16(static_cast<short>(pass.inv));
    const __m128i a0 = _mm_set1_epi16(static_cast<short>(pass.a0)), a1 = _mm_set1_epi16(static_cast<short>(pass.a1));
    const __m128i low3 = _mm_set1_epi32(0x00FFFFFF), top = _mm_set1_epi32(int(0xFF000000u));
    auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    auto luma = [&](__m128i v) { return _mm_and_si128(_mm_srli_epi32(v, 16), byteMask); };
    auto absI32 = [](__m128i v) {
        const __m128i sign = _mm_srai_epi32(v, 31);
        return _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
    };
    // 16-bit lanes of pixels 0, 1 (lo) or 2, 3 (hi), and a per-pixel mask widened to them.
    auto lo16 = [&](__m128i v) { return _mm_unpacklo_epi8(v, zero); };
    auto hi16 = [&](__m128i v) { return _mm_unpackhi_epi8(v, zero); };
    auto select = [](__m128i mask, __m128i a, __m128i b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    };

    for (uint32_t y = 1; y + 1 < height; ++y) {
        const size_t rowOffset = y * stride;
        const uint8_t* row = pass.current + rowOffset;
        const uint8_t* in = src + rowOffset;
        uint8_t* out = dst + rowOffset;
        uint32_t x = 1;
        for (; x + 4 < width; x += 4) {
            const size_t at = 4 * size_t(x);
            const __m128i c = load(row + at), u = load(row + at - stride), d = load(row + at + stride);
            const __m128i l = load(row + at - 4), r = load(row + at + 4);
            // The pixel's own choice: itself on detail, else the five-point average.
            const __m128i lap = _mm_sub_epi32(_mm_add_epi32(_mm_add_epi32(luma(u), luma(d)), _mm_add_epi32(luma(l), luma(r))),
                                              _mm_slli_epi32(luma(c), 2));
            const __m128i detail = _mm_cmpgt_epi32(absI32(lap), detailLimit);
            const __m128i detailLo = _mm_unpacklo_epi32(detail, detail), detailHi = _mm_unpackhi_epi32(detail, detail);
            auto average = [&](auto widen) {
                const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(widen(c), widen(u)), _mm_add_epi16(widen(d), widen(l))),
                                                  widen(r));
                return _mm_mulhi_epu16(sum, third);
            };
            const __m128i localLo = select(detailLo, lo16(c), average(lo16));
            const __m128i localHi = select(detailHi, hi16(c), average(hi16));
            __m128i sumLo = zero, sumHi = zero;
            for (int i = 0; i < pass.count; ++i) {
                const __m128i h = load(pass.earlier[i] + rowOffset + at);
                const __m128i diff = _mm_and_si128(_mm_or_si128(_mm_subs_epu8(c, h), _mm_subs_epu8(h, c)), low3);
                const __m128i distance = _mm_add_epi32(_mm_add_epi32(_mm_and_si128(diff, byteMask),
                                                                     _mm_and_si128(_mm_srli_epi32(diff, 8), byteMask)),
                                                       _mm_srli_epi32(diff, 16));
                const __m128i close = _mm_cmplt_epi32(distance, colorLimit);
                sumLo = _mm_adds_epu16(sumLo, select(_mm_unpacklo_epi32(close, close), lo16(h), localLo));
                sumHi = _mm_adds_epu16(sumHi, select(_mm_unpackhi_epi32(close, close), hi16(h), localHi));
            }
            const __m128i s = load(in + at);
            auto blend = [&](__m128i sum, __m128i source) {
                const __m128i avg = _mm_mulhi_epu16(sum, inv);
                return _mm_add_epi16(_mm_mulhi_epu16(source, a0), _mm_mulhi_epu16(avg, a1));
            };
            const __m128i v = _mm_packus_epi16(blend(sumLo, lo16(s)), blend(sumHi, hi16(s)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at),
                             _mm_or_si128(_mm_and_si128(v, low3), _mm_and_si128(s, top)));
        }
        NoiseRow<true>(pass, rowOffset, stride, in, out, x, width - 1);
    }
}
#endif

}  // namespace

CNoisCutFilter::CNoisCutFilter()
    : CPixelFilter(kStageNoisCut), strength(128), depth(3), colorThreshold(128), detailThreshold(70), storedCount(0),
      ringPosition(0), recordOnly(0), lastFrame(0xFFFFFFFFu) {
#ifdef __SSE2__
    kernel = processorLevel == 5 ? NoiseKernelSse2 : NoiseKernel<false>;
#else
    kernel = processorLevel == 5 ? NoiseKernel<true> : NoiseKernel<false>;
#endif
}

CNoisCutFilter::~CNoisCutFilter() = default;

int CNoisCutFilter::Process(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t frameNumber) {
    const size_t bytes = pixel::FrameBytes(width, height);
    if (!src || !bytes || (!dst && !recordOnly)) return 1;
    // Six history frames; the sums of the passes stay in registers, so no accumulator frame.
    if (EnsureScratch(static_cast<uint32_t>(bytes * kSlots))) return 1;

    if (frameNumber == lastFrame) {
        // The same frame again replaces its own slot.
        if (storedCount > 0) --storedCount;
        ringPosition = static_cast<uint8_t>((ringPosition + kSlots - 1) % kSlots);
    } else if (frameNumber < lastFrame || uint64_t(frameNumber) > uint64_t(lastFrame) + 3) {
        storedCount = 0;
        ringPosition = 0;
    }
    lastFrame = frameNumber;
    // A ring position outside the ring (written by a caller) starts the history afresh.
    if (ringPosition >= kSlots || storedCount > kSlots) storedCount = 0, ringPosition = 0;

    auto slot = [&](int k) { return scratch + size_t(k) * bytes; };
    uint8_t* current = slot(ringPosition);
    std::memcpy(current, src, bytes);

    if (!recordOnly) {
        // The slot at the ring position now holds this frame, so at most five earlier ones exist.
        const int n = std::min({int(depth), int(storedCount), kSlots - 1});
        PixelNoisePass pass{};
        pass.current = current;
        pass.count = n;
        for (int i = 1; i <= n; ++i) pass.earlier[i - 1] = slot((ringPosition - i + kSlots) % kSlots);
        pass.colorLimit = colorThreshold >> 3;
        pass.detailLimit = detailThreshold;
        pass.inv = n ? 65535u / uint32_t(n) : 0;
        const double x = n > 0 ? strength / 255.0 : 0.0;
        pass.a1 = static_cast<uint32_t>(x * 65535.0);
        pass.a0 = static_cast<uint32_t>((1.0 - x) * 65535.0);
        kernel(pass, src, dst, width, height);
    }

    ringPosition = static_cast<uint8_t>((ringPosition + 1) % kSlots);
    storedCount = static_cast<uint8_t>(std::min(storedCount + 1, kSlots));
    return 0;
}

// Noise-cut stage: blends each interior pixel with what up to five earlier frames say of it.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/pictures/pixel/stages.h"

namespace {

constexpr int kSlots = 6;

// One pass over the interior pixels against one earlier frame: the earlier pixel when its
// colour is close, the current pixel on detail, else the five-point average of the current
// frame. `first` stores the triple, later passes add to it (at most 5 × 255, no overflow).
template <bool Saturate>
void Accumulate(const uint8_t* cur, const uint8_t* earlier, uint16_t* acc, uint32_t width, uint32_t height, int q,
                int detail, bool first) {
    const size_t stride = size_t(width) * 4;
    for (uint32_t y = 1; y + 1 < height; ++y) {
        const uint8_t* row = cur + y * stride;
        const uint8_t* up = row - stride;
        const uint8_t* down = row + stride;
        const uint8_t* old = earlier + y * stride;
        uint16_t* sums = acc + size_t(y) * width * 4;
        for (uint32_t x = 1; x + 1 < width; ++x) {
            const uint8_t* c = row + 4 * x;
            const uint8_t* h = old + 4 * x;
            int triple[3];
            const int distance = std::abs(c[0] - h[0]) + std::abs(c[1] - h[1]) + std::abs(c[2] - h[2]);
            if (distance < q) {
                triple[0] = h[0], triple[1] = h[1], triple[2] = h[2];
            } else if (std::abs(up[4 * x + 2] + down[4 * x + 2] + c[-4 + 2] + c[4 + 2] - 4 * c[2]) > detail) {
                triple[0] = c[0], triple[1] = c[1], triple[2] = c[2];
            } else {
                for (int i = 0; i < 3; ++i)
                    triple[i] = ((c[i] + up[4 * x + i] + down[4 * x + i] + c[i - 4] + c[i + 4]) * 13107) >> 16;
            }
            uint16_t* s = sums + 4 * x;
            for (int i = 0; i < 3; ++i) {
                if (first) {
                    s[i] = static_cast<uint16_t>(triple[i]);
                } else {
                    const unsigned v = unsigned(s[i]) + unsigned(triple[i]);
                    s[i] = static_cast<uint16_t>(Saturate && v > 65535 ? 65535 : v);
                }
            }
        }
    }
}

void AccumulateInteger(const uint8_t* c, const uint8_t* e, uint16_t* a, uint32_t w, uint32_t h, int q, int d,
                       bool first) {
    Accumulate<false>(c, e, a, w, h, q, d, first);
}

void AccumulateVector(const uint8_t* c, const uint8_t* e, uint16_t* a, uint32_t w, uint32_t h, int q, int d,
                      bool first) {
    Accumulate<true>(c, e, a, w, h, q, d, first);
}

// Writes the destination: borders from the source, interior pixels blended with the average
// of the accumulated triples. Vector: each product shifted before the sum.
template <bool Vector>
void Blend(const uint8_t* src, const uint16_t* acc, uint8_t* dst, uint32_t width, uint32_t height, uint32_t inv,
           uint32_t a0, uint32_t a1) {
    const size_t stride = size_t(width) * 4;
    if (height <= 2 || width <= 2) {
        std::memcpy(dst, src, stride * height);
        return;
    }
    std::memcpy(dst, src, stride);
    std::memcpy(dst + (height - 1) * stride, src + (height - 1) * stride, stride);
    for (uint32_t y = 1; y + 1 < height; ++y) {
        const uint8_t* in = src + y * stride;
        uint8_t* out = dst + y * stride;
        const uint16_t* sums = acc + size_t(y) * width * 4;
        std::memcpy(out, in, 4);
        std::memcpy(out + stride - 4, in + stride - 4, 4);
        for (uint32_t x = 1; x + 1 < width; ++x) {
            for (int i = 0; i < 3; ++i) {
                const uint32_t avg = inv ? (uint32_t(sums[4 * x + i]) * inv) >> 16 : 0;
                const uint32_t s = in[4 * x + i];
                const uint32_t v = Vector ? ((s * a0) >> 16) + ((avg * a1) >> 16) : (s * a0 + avg * a1) >> 16;
                out[4 * x + i] = static_cast<uint8_t>(v > 255 ? 255 : v);
            }
            out[4 * x + 3] = in[4 * x + 3];
        }
    }
}

void BlendInteger(const uint8_t* s, const uint16_t* a, uint8_t* d, uint32_t w, uint32_t h, uint32_t inv, uint32_t a0,
                  uint32_t a1) {
    Blend<false>(s, a, d, w, h, inv, a0, a1);
}

void BlendVector(const uint8_t* s, const uint16_t* a, uint8_t* d, uint32_t w, uint32_t h, uint32_t inv, uint32_t a0,
                 uint32_t a1) {
    Blend<true>(s, a, d, w, h, inv, a0, a1);
}

}  // namespace

CNoisCutFilter::CNoisCutFilter()
    : CPixelFilter(kStageNoisCut), strength(128), depth(3), colorThreshold(128), detailThreshold(70), storedCount(0),
      ringPosition(0), recordOnly(0), lastFrame(0xFFFFFFFFu) {
    const bool vector = processorLevel == 5;
    accumulate = vector ? AccumulateVector : AccumulateInteger;
    firstPass = accumulate;
    blend = vector ? BlendVector : BlendInteger;
}

CNoisCutFilter::~CNoisCutFilter() = default;

int CNoisCutFilter::Process(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t frameNumber) {
    const size_t bytes = pixel::FrameBytes(width, height);
    if (!src || !bytes || (!dst && !recordOnly)) return 1;
    // Six history frames and the accumulator (four 16-bit sums per pixel, two frame sizes).
    if (EnsureScratch(static_cast<uint32_t>(bytes * 8))) return 1;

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
        const int q = colorThreshold >> 3;
        const uint32_t inv = n ? 65535u / uint32_t(n) : 0;
        auto* acc = reinterpret_cast<uint16_t*>(scratch + size_t(kSlots) * bytes);
        for (int i = 1; i <= n; ++i) {
            const uint8_t* earlier = slot((ringPosition - i + kSlots) % kSlots);
            (i == 1 ? firstPass : accumulate)(current, earlier, acc, width, height, q, detailThreshold, i == 1);
        }
        const double x = n > 0 ? strength / 255.0 : 0.0;
        const auto a1 = static_cast<uint32_t>(x * 65535.0);
        const auto a0 = static_cast<uint32_t>((1.0 - x) * 65535.0);
        blend(src, acc, dst, width, height, inv, a0, a1);
    }

    ringPosition = static_cast<uint8_t>((ringPosition + 1) % kSlots);
    storedCount = static_cast<uint8_t>(std::min(storedCount + 1, kSlots));
    return 0;
}

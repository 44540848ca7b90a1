// Noise-cut stage: blends each interior pixel with what up to five earlier frames say of it.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/pictures/pixel/stages.h"

namespace {

constexpr int kSlots = 6;

// Every interior pixel: against each earlier frame the earlier pixel when its colour is close
// (distance below the colour limit), else the current pixel on detail (luma Laplacian above the
// detail limit), else the five-point average of the current frame; the sum of these triples
// (at most 5 × 255) is averaged and blended with the source. The current pixel's own choice
// is the same for every earlier frame, so it is worked out once.
template <bool Vector>
void NoiseKernel(const PixelNoisePass& pass, const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height) {
    const size_t stride = size_t(width) * 4;
    if (height <= 2 || width <= 2) {
        std::memcpy(dst, src, stride * height);
        return;
    }
    std::memcpy(dst, src, stride);
    std::memcpy(dst + (height - 1) * stride, src + (height - 1) * stride, stride);
    for (uint32_t y = 1; y + 1 < height; ++y) {
        const size_t rowOffset = y * stride;
        const uint8_t* row = pass.current + rowOffset;
        const uint8_t* up = row - stride;
        const uint8_t* down = row + stride;
        const uint8_t* in = src + rowOffset;
        uint8_t* out = dst + rowOffset;
        std::memcpy(out, in, 4);
        std::memcpy(out + stride - 4, in + stride - 4, 4);
        for (uint32_t x = 1; x + 1 < width; ++x) {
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
                const uint32_t v = Vector ? ((s * pass.a0) >> 16) + ((avg * pass.a1) >> 16)
                                          : (s * pass.a0 + avg * pass.a1) >> 16;
                out[at + k] = static_cast<uint8_t>(v > 255 ? 255 : v);
            }
            out[at + 3] = in[at + 3];
        }
    }
}

}  // namespace

CNoisCutFilter::CNoisCutFilter()
    : CPixelFilter(kStageNoisCut), strength(128), depth(3), colorThreshold(128), detailThreshold(70), storedCount(0),
      ringPosition(0), recordOnly(0), lastFrame(0xFFFFFFFFu) {
    kernel = processorLevel == 5 ? NoiseKernel<true> : NoiseKernel<false>;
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

// 4:2:2 packing of 1920x1080 planar 4:2:0 frames: the container reader's plain and vector
// packing (format 8, YVYU byte order) against libswscale's yuv420p -> yvyu422 conversion
// with nearest-sample chroma (the same result). Prints frames per second and the ratios.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "components/comserver/plyx.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

template <class F>
double FramesPerSecond(int frames, F&& packOne) {
    packOne();  // warm up
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) packOne();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return frames / took.count();
}

}  // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    if (frames < 1) frames = 1;
    std::vector<uint8_t> planar(size_t(kWidth) * kHeight * 3 / 2);
    for (size_t i = 0; i < planar.size(); ++i) planar[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
    std::vector<uint8_t> out(size_t(kWidth) * kHeight * 2);

    double plain = FramesPerSecond(frames, [&] {
        PlyxPack422(planar.data(), out.data(), kWidth, kHeight, kPlyxFormatPacked8, true, false);
    });
    double vector = FramesPerSecond(frames, [&] {
        PlyxPack422(planar.data(), out.data(), kWidth, kHeight, kPlyxFormatPacked8, true, true);
    });

    SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight, AV_PIX_FMT_YVYU422,
                                     SWS_POINT, nullptr, nullptr, nullptr);
    if (!sws) {
        std::fprintf(stderr, "swscale context failed\n");
        return 1;
    }
    const uint8_t* src[4] = {planar.data(), planar.data() + kWidth * kHeight,
                             planar.data() + kWidth * kHeight + kWidth * kHeight / 4, nullptr};
    const int srcStride[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
    uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {kWidth * 2, 0, 0, 0};
    double swscale = FramesPerSecond(frames, [&] { sws_scale(sws, src, srcStride, 0, kHeight, dst, dstStride); });
    sws_freeContext(sws);

    std::printf("4:2:2 packing, %dx%d, %d frames\n", kWidth, kHeight, frames);
    std::printf("  plain   %8.1f frames/s  (%.2f x swscale)\n", plain, plain / swscale);
    std::printf("  vector  %8.1f frames/s  (%.2f x swscale)\n", vector, vector / swscale);
    std::printf("  swscale %8.1f frames/s\n", swscale);
    return 0;
}

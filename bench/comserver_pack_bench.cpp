// 4:2:2 packing of 1920x1080 planar 4:2:0 frames: the container reader's plain and vector
// packing (format 8, YVYU byte order) against libswscale's yuv420p -> yvyu422 conversion
// with nearest-sample chroma (the same result). Prints frames per second and the ratios.
//
//   comserver_pack_bench [frames]                       the in-process comparison
//   comserver_pack_bench pack IN.yuv OUT.yuv [vector|plain]
// The second form is one whole run for bench/comserver_pack_bench.sh: every 1920x1080
// yuv420p frame of IN.yuv packed to YVYU 4:2:2 and written to OUT.yuv, frame by frame.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

int PackFile(const char* inPath, const char* outPath, bool vector) {
    FILE* in = std::fopen(inPath, "rb");
    FILE* out = in ? std::fopen(outPath, "wb") : nullptr;
    if (!in || !out) {
        std::fprintf(stderr, "cannot open %s\n", in ? outPath : inPath);
        return 1;
    }
    std::vector<uint8_t> planar(size_t(kWidth) * kHeight * 3 / 2), packed(size_t(kWidth) * kHeight * 2);
    long frames = 0;
    while (std::fread(planar.data(), 1, planar.size(), in) == planar.size()) {
        PlyxPack422(planar.data(), packed.data(), kWidth, kHeight, kPlyxFormatPacked8, true, vector);
        if (std::fwrite(packed.data(), 1, packed.size(), out) != packed.size()) return 1;
        ++frames;
    }
    std::fclose(in);
    if (std::fclose(out) != 0) return 1;
    std::printf("%ld frames\n", frames);
    return frames > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "pack") == 0)
        return PackFile(argv[2], argv[3], !(argc > 4 && std::strcmp(argv[4], "plain") == 0));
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

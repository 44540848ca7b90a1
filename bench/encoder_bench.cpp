// Encodes a raw clip (32-bit BGRx, bottom row first) with CMpegVideoEncoder through a
// scripted grab stage and prints the frames per second of the encode.
//   encoder_bench <raw> <width> <height> <frames> <pal:0|1> <bit rate> <out.m2v> [N M]
// N and M, when given, replace the preset's GOP length and anchor distance.
// With "yuv" first, the raw file holds planar 4:2:0 frames (top row first, as ffmpeg writes
// them with `-pix_fmt yuv420p -f rawvideo`), which the engine codes as they are, without its
// colour conversion (the same work another encoder given yuv420p does):
//   encoder_bench yuv <raw.yuv> <width> <height> <frames> <pal:0|1> <bit rate> <out.m2v> [N M]
// With "convert" first, it writes the clip as the engine's input conversion sees it instead
// (planar 4:2:0, the colour matrix of the NTSC or PAL preset), so that another encoder can be
// given the very pictures this one codes and both can be measured against them:
//   encoder_bench convert <raw> <width> <height> <frames> <pal:0|1> <out.yuv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "encoder/api/encoder_access.h"
#include "encoder/api/mpegencoder.h"
#include "encoder/common/cpu.h"
#include "testing/scripted/raw_grab.h"
#include "encoder/video/video_engine.h"

namespace {

int Convert(char** argv) {
    const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
    const long long frames = std::atoll(argv[4]);
    if (w <= 0 || h <= 0 || (w & 1) || (h & 1)) return 2;
    std::FILE* in = std::fopen(argv[1], "rb");
    std::FILE* out = std::fopen(argv[6], "wb");
    if (!in || !out) {
        std::fprintf(stderr, "cannot open %s or %s\n", argv[1], argv[6]);
        return 1;
    }
    const mpegenc::ColourMatrix matrix = mpegenc::load_colour_matrix(std::atoi(argv[5]) ? 5 : 4);
    mpegenc::install_input_kernels();
    const size_t area = static_cast<size_t>(w) * h;
    std::vector<uint8_t> rgb(area * 4), y(area), cb(area), cr(area), sub(area / 4);
    for (long long f = 0; f < frames; ++f) {
        if (std::fread(rgb.data(), 1, rgb.size(), in) != rgb.size()) break;
        mpegenc::convert_to_ycbcr(matrix, rgb.data() + (area - w) * 4, y.data(), cb.data(), cr.data(), 4 * w, w, w, h);
        std::fwrite(y.data(), 1, area, out);
        for (uint8_t* plane : {cb.data(), cr.data()}) {
            mpegenc::decimate_2x2(plane, sub.data(), w, w / 2, h / 2);
            std::fwrite(sub.data(), 1, sub.size(), out);
        }
    }
    std::fclose(in);
    return std::fclose(out) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // What loading the shared library does: the kernel set of this processor.
    mpegenc::select_kernel_set();
    if (argc == 8 && std::string(argv[1]) == "convert") return Convert(argv + 1);
    const bool planar = argc > 1 && std::string(argv[1]) == "yuv";
    if (planar) {
        --argc;
        ++argv;
    }
    if (argc != 8 && argc != 10) {
        std::fprintf(stderr, "usage: %s [yuv] raw width height frames pal bitrate out [N M]\n"
                             "       %s convert raw width height frames pal out.yuv\n", argv[0], argv[0]);
        return 2;
    }
    enctest::raw_source() =
        enctest::RawSource{argv[1], std::atoi(argv[2]), std::atoi(argv[3]), std::atoll(argv[4]), planar};
    SetMediaGrabFactory(enctest::RawFileGrab::Make);
    CMpegVideoEncoder enc(std::atoi(argv[5]) ? VIDEO_FORMAT_720x576 : VIDEO_FORMAT_720x480);
    if (planar) mpegenc::video_engine_set_planar_input(*mpegenc::EncoderAccess::Context(enc), true);
    enc.SetRateMode(RATE_MODE_CBR);
    enc.SetBitRate(std::atof(argv[6]));
    if (argc == 10) enc.SetGopStruct(std::atoi(argv[8]), std::atoi(argv[9]));
    // A quantiser scale in ENCODER_BENCH_FIXED_QUANT codes every macroblock with it, to compare
    // the coding alone with another encoder's fixed-scale output. The run is then a
    // variable-rate one, so that no stuffing pads the pictures and the size is what was coded.
    if (const char* fq = std::getenv("ENCODER_BENCH_FIXED_QUANT")) {
        mpegenc::video_engine_set_fixed_quant(*mpegenc::EncoderAccess::Context(enc), std::atoi(fq));
        enc.SetRateMode(RATE_MODE_VBR);
    }
    const std::string out = argv[7];
    const std::wstring wout(out.begin(), out.end());
    const auto t0 = std::chrono::steady_clock::now();
    const tag_ENCODE_ERR r = enc.Encode(reinterpret_cast<IAMTimeline*>(0x1000), wout.c_str(), nullptr, nullptr);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    SetMediaGrabFactory(nullptr);
    if (r != ENCODE_ERR_NONE) {
        std::fprintf(stderr, "encode failed: %d\n", static_cast<int>(r));
        return 1;
    }
    std::printf("%.2f\n", std::atoll(argv[4]) / s);
    return 0;
}

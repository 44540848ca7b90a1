// Encodes a raw clip (32-bit BGRx, bottom row first) with CMpegVideoEncoder through a
// scripted grab stage and prints the frames per second of the encode.
//   encoder_bench <raw> <width> <height> <frames> <pal:0|1> <bit rate> <out.m2v>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "encoder/api/mpegencoder.h"
#include "encoder/tests/raw_grab.h"

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s raw width height frames pal bitrate out\n", argv[0]);
        return 2;
    }
    enctest::raw_source() = enctest::RawSource{argv[1], std::atoi(argv[2]), std::atoi(argv[3]), std::atoll(argv[4])};
    SetMediaGrabFactory(enctest::RawFileGrab::Make);
    CMpegVideoEncoder enc(std::atoi(argv[5]) ? VIDEO_FORMAT_720x576 : VIDEO_FORMAT_720x480);
    enc.SetRateMode(RATE_MODE_CBR);
    enc.SetBitRate(std::atof(argv[6]));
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

// The audio engine on a raw PCM file, and an SNR measure for the benchmark script.
//   encoder_audio_bench encode <in.s16le stereo> <rate> <kbit/s> <model 1|2> <out.mp2>
//     prints the seconds of the encode
//   encoder_audio_bench snr <source.s16le> <decoded.s16le>
//     prints the SNR in dB of the decoded stereo PCM after lining it up with the source
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "encoder/api/engine.h"
#include "encoder/api/params.h"

namespace {

std::vector<int16_t> ReadPcm(const char* path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(1);
    }
    const auto size = static_cast<size_t>(in.tellg());
    std::vector<int16_t> v(size / 2);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * 2));
    return v;
}

// The input read as the engine asks for it, 4,800 frames (19,200 bytes) at a time, into one
// buffer: the whole file is never held (a 10-minute clip would be 115 MB of page faults).
struct Source {
    std::FILE* file = nullptr;
    unsigned total = 0;  // stereo frames in the file
    unsigned next = 0;
    std::vector<int16_t> buffer = std::vector<int16_t>(2 * 4800);
    bool Open(const char* path) {
        file = std::fopen(path, "rb");
        if (!file || std::fseek(file, 0, SEEK_END) != 0) return false;
        const long size = std::ftell(file);
        std::rewind(file);
        total = size > 0 ? static_cast<unsigned>(size / 4) : 0;
        return true;
    }
    ~Source() {
        if (file) std::fclose(file);
    }
    static int Pull(unsigned, unsigned* count, unsigned* bytes, unsigned char** data, void* user) {
        auto* s = static_cast<Source*>(user);
        if (s->next >= s->total) return 10;
        const unsigned n = std::min(4800u, s->total - s->next);
        if (std::fread(s->buffer.data(), 4, n, s->file) != n) return 10;
        *count = n;
        *bytes = n * 4;
        *data = reinterpret_cast<unsigned char*>(s->buffer.data());
        s->next += n;
        return 0;
    }
};

int BitrateIndex(int kbps) {
    const int table[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    for (int i = 1; i < 15; ++i)
        if (table[i] == kbps) return i;
    return -1;
}

int Encode(char** argv) {
    Source src;
    if (!src.Open(argv[2])) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    const int rate = std::atoi(argv[3]), index = BitrateIndex(std::atoi(argv[4])), model = std::atoi(argv[5]);
    if (index < 0 || src.total == 0) {
        std::fprintf(stderr, "bad bit rate or empty input\n");
        return 2;
    }
    mpegenc::MpegAudioParam p{};
    mpegenc::mpeg_audio_param_preset(&p, rate == 48000 ? 2 : 10);
    p.sample_rate = rate;
    p.bitrate_index = index;
    p.psychoacoustic_model = model;
    const std::string out = argv[6];
    const std::wstring wout(out.begin(), out.end());
    const auto t0 = std::chrono::steady_clock::now();
    mpegenc::EngineContext context;
    const int ok =
        mpegenc::mpeg_audio_encode(context, &p, wout.c_str(), 0, src.total - 1, Source::Pull, nullptr, &src);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (ok != 1) {
        std::fprintf(stderr, "encode failed\n");
        return 1;
    }
    std::printf("%.3f\n", secs);
    return 0;
}

int Snr(char** argv) {
    const auto src = ReadPcm(argv[2]), dec = ReadPcm(argv[3]);
    const size_t n = std::min(src.size(), dec.size());
    auto measure = [&](int delay, size_t limit) {
        double s = 0, e = 0;
        for (size_t i = 9600; i + 2 * delay + 9600 < std::min(n, limit); ++i) {
            const double a = src[i], b = dec[i + 2 * static_cast<size_t>(delay)];
            s += a * a;
            e += (a - b) * (a - b);
        }
        return e > 0 ? 10 * std::log10(s / e) : 200.0;
    };
    int best = 0;
    double bestSnr = -1e9;
    for (int d = 0; d <= 1200; ++d) {  // the delay from the first ten seconds
        const double v = measure(d, 2 * 480000);
        if (v > bestSnr) bestSnr = v, best = d;
    }
    std::printf("%.2f\n", measure(best, n));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && !std::strcmp(argv[1], "encode")) return Encode(argv);
    if (argc == 4 && !std::strcmp(argv[1], "snr")) return Snr(argv);
    std::fprintf(stderr,
                 "usage: %s encode in.s16le rate kbps model out.mp2\n"
                 "       %s snr source.s16le decoded.s16le\n",
                 argv[0], argv[0]);
    return 2;
}

// Thumbnail benchmark of the media detector: 100 pictures of 56×42 taken at times spread over
// a 1920×1080 MPEG-2 program stream, against 100 runs of `ffmpeg -ss t -i file -frames:v 1`
// scaling to the same size. Prints both times and their ratio (ours ÷ ffmpeg's).
//
//   vlmediadet_bench [seconds of the generated file, default 60] [work folder, default /tmp]
//   vlmediadet_bench grab FILE SECONDS
// The second form is one whole run of our side for bench/vlmediadet_bench.sh: the 100
// pictures of the given file (SECONDS long) through one detector, and a check sum of them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "components/comserver/vlmediadet.h"
#include "platform/com/atl.h"

namespace {

constexpr int kThumbnails = 100;

std::vector<double> Times(int seconds) {
    std::vector<double> times;
    for (int i = 0; i < kThumbnails; ++i) times.push_back((seconds - 1) * double(i) / kThumbnails);
    return times;
}

// The pictures through one detector; false (with a message) when one fails.
bool Grab(const std::string& file, const std::vector<double>& times, uint64_t* sum) {
    CComPtr<IVlMediaDet> det;
    if (FAILED(CreateVlMediaDet(IID_IVlMediaDet, reinterpret_cast<void**>(&det)))) return false;
    std::wstring wide(file.begin(), file.end());
    CComBSTR name(wide.c_str());
    if (FAILED(det->put_Filename(name))) {
        std::fprintf(stderr, "put_Filename failed\n");
        return false;
    }
    std::vector<unsigned char> picture(7096);
    for (double t : times) {
        long size = static_cast<long>(picture.size());
        if (FAILED(det->GetBitmapBits(t, &size, picture.data(), 56, 42))) {
            std::fprintf(stderr, "grab at %.2f s failed\n", t);
            return false;
        }
        for (long i = 0; i < size; ++i) *sum += picture[size_t(i)] * uint64_t(i % 251 + 1);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "grab") == 0) {
        if (!std::getenv("DVDSUITE_SETTINGS_ROOT")) {
            std::fprintf(stderr, "set DVDSUITE_SETTINGS_ROOT to a scratch folder\n");
            return 2;
        }
        CoInitialize(nullptr);
        uint64_t sum = 0;
        if (!Grab(argv[2], Times(std::atoi(argv[3])), &sum)) return 1;
        std::printf("%d pictures of 56x42, check %llu\n", kThumbnails, static_cast<unsigned long long>(sum));
        return 0;
    }
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const std::string folder = argc > 2 ? argv[2] : "/tmp";
    const std::string file = folder + "/vlmediadet_bench_1080.mpg";
    char cmd[1024];
    std::snprintf(cmd, sizeof(cmd),
                  "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=%d -c:v mpeg2video "
                  "-b:v 12M -g 12 -f vob '%s' </dev/null",
                  seconds, file.c_str());
    if (std::system(cmd) != 0) {
        std::fprintf(stderr, "ffmpeg could not make the test file\n");
        return 1;
    }
    if (!std::getenv("DVDSUITE_SETTINGS_ROOT")) {
        static std::string root = folder + "/vlmediadet_bench_settings";
        setenv("DVDSUITE_SETTINGS_ROOT", root.c_str(), 1);
    }
    CoInitialize(nullptr);
    const std::vector<double> times = Times(seconds);

    using Clock = std::chrono::steady_clock;
    const auto ours0 = Clock::now();
    uint64_t sum = 0;
    if (!Grab(file, times, &sum)) return 1;
    const double ours = std::chrono::duration<double>(Clock::now() - ours0).count();

    const auto theirs0 = Clock::now();
    for (double t : times) {
        std::snprintf(cmd, sizeof(cmd),
                      "ffmpeg -v error -y -ss %.3f -i '%s' -frames:v 1 -vf scale=56:42 -f rawvideo "
                      "-pix_fmt bgr24 /dev/null </dev/null",
                      t, file.c_str());
        if (std::system(cmd) != 0) return 1;
    }
    const double theirs = std::chrono::duration<double>(Clock::now() - theirs0).count();
    std::printf("%d thumbnails of 56x42 from a %d s 1920x1080 MPEG-2 stream\n", kThumbnails, seconds);
    std::printf("VlMediaDet (one object, one open): %.2f s (%.1f ms each)\n", ours, ours * 1000 / kThumbnails);
    std::printf("ffmpeg -ss t -frames:v 1 (one run each): %.2f s (%.1f ms each)\n", theirs, theirs * 1000 / kThumbnails);
    std::printf("time ratio: %.2f\n", ours / theirs);
    std::remove(file.c_str());
    return 0;
}

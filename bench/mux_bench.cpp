// Multiplexing speed: ten minutes of DVD video and AC-3 audio through MuxTitleVob, against
// mjpegtools' `mplex -f 8` on the same elementary streams.
// Usage: mux_bench [work folder] [seconds]   (default: a folder under /tmp, 600 s)
//        mux_bench once VIDEO.m2v AUDIO.ac3 OUT.vob   (one multiplexing, nothing else: the
//        whole process bench/mux_bench.sh times against mplex)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/dvd_streams.h"
#include "vtsauthor/mux/mux.h"

namespace fs = std::filesystem;

using dvd_bench::MakeStreams;
using dvd_bench::Seconds;
using dvd_bench::Wide;

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "once") {
        if (!MuxTitleVob(Wide(argv[2]).c_str(), Wide(argv[3]).c_str(), Wide(argv[4]).c_str(), nullptr, nullptr, 0,
                         nullptr, nullptr)) {
            std::fprintf(stderr, "MuxTitleVob failed: %d\n", MuxGetError());
            return 1;
        }
        return 0;
    }
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "mux_bench";
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 600;
    std::string video, audio;
    if (!MakeStreams(dir, seconds, "", "-bf 2 -g 12", "made", &video, &audio)) return 1;

    auto start = std::chrono::steady_clock::now();
    const int ok = MuxTitleVob(Wide(video).c_str(), Wide(audio).c_str(), Wide((dir / "ours.vob").string()).c_str(),
                               nullptr, nullptr, 0, nullptr, nullptr);
    const double ours = Seconds(start);
    if (!ok) {
        std::printf("MuxTitleVob failed: %d\n", MuxGetError());
        return 1;
    }

    start = std::chrono::steady_clock::now();
    const std::string mplex = "mplex -v 0 -f 8 -o '" + (dir / "mplex.vob").string() + "' '" + video + "' '" + audio + "'";
    if (std::system(mplex.c_str()) != 0) return 1;
    const double theirs = Seconds(start);

    std::printf("MuxTitleVob %.2f s, mplex -f 8 %.2f s, ratio %.2f\n", ours, theirs, ours / theirs);
    return 0;
}

// Multiplexing speed: ten minutes of DVD video and AC-3 audio through MuxTitleVob, against
// mjpegtools' `mplex -f 8` on the same elementary streams.
// Usage: mux_bench [work folder] [seconds]   (default: a folder under /tmp, 600 s)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "vtsauthor/mux/mux.h"

namespace fs = std::filesystem;

namespace {

double Seconds(const std::chrono::steady_clock::time_point& since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "mux_bench";
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 600;
    fs::create_directories(dir);
    const std::string video = (dir / "video.m2v").string(), audio = (dir / "audio.ac3").string();
    const std::string tag = std::to_string(seconds);
    if (!fs::exists(dir / ("made" + tag))) {
        std::printf("making %d s of streams in %s\n", seconds, dir.c_str());
        const std::string make =
            "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -t " + tag +
            " -target ntsc-dvd -bf 2 -g 12 -an -f mpeg2video '" + video +
            "' && ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t " + tag +
            " -ac 2 -c:a ac3 -b:a 192k -f ac3 '" + audio + "' && touch '" + (dir / ("made" + tag)).string() + "'";
        if (std::system(make.c_str()) != 0) return 1;
    }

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

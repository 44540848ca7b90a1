// Decode-and-grab speed of a media graph: a 720x480 MPEG-2 program stream through the
// file source, the video decoder, the Sample Grabber and the Null Renderer with no clock,
// against `ffmpeg -f null` on the same file (and against ffmpeg converting to BGRA, the
// work the graph's decoder also does).
// Usage: media_bench [work folder] [seconds]   (default: a folder under /tmp, 60 s)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/media_bench_common.h"

namespace fs = std::filesystem;
using namespace media_bench;

namespace {

// Returns the frames delivered, or -1.
long RunGraph(const std::string& file) {
    IGraphBuilder* graph = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph))))
        return -1;
    long frames = -1;
    IBaseFilter* source = nullptr;
    std::wstring wide(file.begin(), file.end());
    if (SUCCEEDED(graph->AddSourceFilter(wide.c_str(), L"Source", &source))) {
        IPin* out = FirstPin(source, PINDIR_OUTPUT);
        frames = GrabAndCount(graph, out, true);
        if (out) out->Release();
        source->Release();
    }
    graph->Release();
    return frames;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "media_bench";
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const std::string file = PrepareClip(dir, seconds);
    if (file.empty()) return 1;
    CoInitialize(nullptr);
    EnsureRegistered();

    RunGraph(file);  // warm the file cache and the registry
    auto start = std::chrono::steady_clock::now();
    long frames = RunGraph(file);
    double graphTime = Seconds(start);
    if (frames <= 0) {
        std::printf("graph failed\n");
        return 1;
    }
    double ffTime = TimeFfmpeg(file, "");
    double ffBgraTime = TimeFfmpeg(file, "-pix_fmt bgra");
    if (ffTime < 0 || ffBgraTime < 0) return 1;

    std::printf("frames: %ld\n", frames);
    std::printf("graph (decode, RGB32, grab):  %.3f s  %.1f frames/s\n", graphTime, frames / graphTime);
    std::printf("ffmpeg -f null:               %.3f s  %.1f frames/s  graph speed %.2fx\n", ffTime, frames / ffTime,
                ffTime / graphTime);
    std::printf("ffmpeg -pix_fmt bgra -f null: %.3f s  %.1f frames/s  graph speed %.2fx\n", ffBgraTime,
                frames / ffBgraTime, ffBgraTime / graphTime);
    return 0;
}

// Decode-and-grab speed of a media graph: a 720x480 MPEG-2 program stream through the
// file source, the video decoder, the Sample Grabber and the Null Renderer with no clock,
// against `ffmpeg -f null` on the same file (and against ffmpeg converting to BGRA, the
// work the graph's decoder also does).
// Usage: media_bench [work folder] [seconds]   (default: a folder under /tmp, 60 s)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/media/media_internal.h"

namespace fs = std::filesystem;
using namespace plat::media;

namespace {

double Seconds(const std::chrono::steady_clock::time_point& since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Counter : plat::ComObject<ISampleGrabberCB> {
    std::atomic<long> frames{0};
    HRESULT SampleCB(double, IMediaSample*) override {
        ++frames;
        return S_OK;
    }
    HRESULT BufferCB(double, BYTE*, long) override { return S_OK; }
};

IPin* FirstPin(IBaseFilter* f, PIN_DIRECTION want) {
    IEnumPins* e = nullptr;
    f->EnumPins(&e);
    IPin* p = nullptr;
    while (e && e->Next(1, &p, nullptr) == S_OK) {
        PIN_DIRECTION d;
        p->QueryDirection(&d);
        if (d == want) break;
        p->Release();
        p = nullptr;
    }
    if (e) e->Release();
    return p;
}

// Returns the frames delivered, or -1.
long RunGraph(const std::string& file) {
    IGraphBuilder* graph = nullptr;
    IBaseFilter *grabber = nullptr, *null = nullptr, *source = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph))))
        return -1;
    CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&grabber));
    CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&null));
    ISampleGrabber* sg = nullptr;
    grabber->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&sg));
    auto* counter = new Counter;
    counter->AddRef();
    sg->SetCallback(counter, 0);
    // Decoded pictures only: without a type the grabber would take the compressed stream.
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = MEDIASUBTYPE_RGB32;
    sg->SetMediaType(&mt);
    graph->AddFilter(grabber, L"Grabber");
    graph->AddFilter(null, L"Null Renderer");
    IMediaFilter* mf = nullptr;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf));
    mf->SetSyncSource(nullptr);
    mf->Release();
    long frames = -1;
    std::wstring wide(file.begin(), file.end());
    if (SUCCEEDED(graph->AddSourceFilter(wide.c_str(), L"Source", &source))) {
        IPin *out = FirstPin(source, PINDIR_OUTPUT), *gin = FirstPin(grabber, PINDIR_INPUT);
        IPin *gout = FirstPin(grabber, PINDIR_OUTPUT), *nin = FirstPin(null, PINDIR_INPUT);
        if (SUCCEEDED(graph->Connect(out, gin)) && SUCCEEDED(graph->ConnectDirect(gout, nin, nullptr))) {
            IMediaControl* mc = nullptr;
            IMediaEvent* me = nullptr;
            graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&mc));
            graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&me));
            long code = 0;
            if (SUCCEEDED(mc->Run()) && me->WaitForCompletion(600000, &code) == S_OK && code == EC_COMPLETE)
                frames = counter->frames;
            mc->Stop();
            mc->Release();
            me->Release();
        }
        for (IPin* p : {out, gin, gout, nin})
            if (p) p->Release();
        source->Release();
    }
    sg->SetCallback(nullptr, 0);
    counter->Release();
    sg->Release();
    grabber->Release();
    null->Release();
    graph->Release();
    return frames;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "media_bench";
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    fs::create_directories(dir / "settings");
    setenv("DVDSUITE_SETTINGS_ROOT", (dir / "settings").c_str(), 0);
    const std::string tag = std::to_string(seconds);
    const std::string file = (dir / ("clip" + tag + ".mpg")).string();
    if (!fs::exists(file)) {
        std::printf("making %d s of 720x480 MPEG-2 in %s\n", seconds, file.c_str());
        const std::string make = "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -t " + tag +
                                 " -c:v mpeg2video -b:v 6M -g 15 -bf 2 -pix_fmt yuv420p -an -f vob '" + file + "'";
        if (std::system(make.c_str()) != 0) return 1;
    }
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
    start = std::chrono::steady_clock::now();
    if (std::system(("ffmpeg -loglevel error -i '" + file + "' -f null - </dev/null").c_str()) != 0) return 1;
    double ffTime = Seconds(start);
    start = std::chrono::steady_clock::now();
    if (std::system(("ffmpeg -loglevel error -i '" + file + "' -pix_fmt bgra -f null - </dev/null").c_str()) != 0) return 1;
    double ffBgraTime = Seconds(start);

    std::printf("frames: %ld\n", frames);
    std::printf("graph (decode, RGB32, grab):  %.3f s  %.1f frames/s\n", graphTime, frames / graphTime);
    std::printf("ffmpeg -f null:               %.3f s  %.1f frames/s  graph speed %.2fx\n", ffTime, frames / ffTime,
                ffTime / graphTime);
    std::printf("ffmpeg -pix_fmt bgra -f null: %.3f s  %.1f frames/s  graph speed %.2fx\n", ffBgraTime,
                frames / ffBgraTime, ffBgraTime / graphTime);
    return 0;
}

// Pieces shared by the media benchmarks: the test clip, the ffmpeg runs they are measured
// against, and a Sample Grabber + Null Renderer tail that counts the frames a graph delivers
// with no clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/media/media_internal.h"

namespace media_bench {
using namespace plat::media;

inline double Seconds(const std::chrono::steady_clock::time_point& since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Points the settings root into `dir` and makes (once) `seconds` of 720x480 MPEG-2 program
// stream there. Returns the clip's path, or empty when ffmpeg fails.
inline std::string PrepareClip(const std::filesystem::path& dir, int seconds) {
    std::filesystem::create_directories(dir / "settings");
    setenv("DVDSUITE_SETTINGS_ROOT", (dir / "settings").c_str(), 0);
    const std::string tag = std::to_string(seconds);
    const std::string file = (dir / ("clip" + tag + ".mpg")).string();
    if (!std::filesystem::exists(file)) {
        std::printf("making %d s of 720x480 MPEG-2 in %s\n", seconds, file.c_str());
        const std::string make =
            "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -t " + tag +
            " -c:v mpeg2video -b:v 6M -g 15 -bf 2 -pix_fmt yuv420p -an -f vob '" + file + "'";
        if (std::system(make.c_str()) != 0) return {};
    }
    return file;
}

// The time ffmpeg takes to decode `file` into the null muxer with the extra output options
// (such as "-pix_fmt bgra"), or a negative value when it fails.
inline double TimeFfmpeg(const std::string& file, const std::string& outputOptions) {
    const auto start = std::chrono::steady_clock::now();
    const std::string run =
        "ffmpeg -loglevel error -i '" + file + "' " + outputOptions + " -f null - </dev/null";
    if (std::system(run.c_str()) != 0) return -1;
    return Seconds(start);
}

struct FrameCounter : plat::ComObject<ISampleGrabberCB> {
    std::atomic<long> frames{0};
    HRESULT SampleCB(double, IMediaSample*) override {
        ++frames;
        return S_OK;
    }
    HRESULT BufferCB(double, BYTE*, long) override { return S_OK; }
};

inline IPin* FirstPin(IBaseFilter* f, PIN_DIRECTION want) {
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

// Adds a Sample Grabber and a Null Renderer to `graph`, connects `out` through them, runs the
// graph with no clock to its end and returns the frames the grabber saw, or -1. With
// `decodedOnly` the grabber takes RGB32 pictures only (without a type it would take a
// compressed stream).
inline long GrabAndCount(IGraphBuilder* graph, IPin* out, bool decodedOnly) {
    IBaseFilter *grabber = nullptr, *null = nullptr;
    CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                     reinterpret_cast<void**>(&grabber));
    CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                     reinterpret_cast<void**>(&null));
    if (!grabber || !null) {
        if (grabber) grabber->Release();
        if (null) null->Release();
        return -1;
    }
    ISampleGrabber* sg = nullptr;
    grabber->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&sg));
    auto* counter = new FrameCounter;
    sg->SetCallback(counter, 0);
    if (decodedOnly) {
        AM_MEDIA_TYPE mt{};
        mt.majortype = MEDIATYPE_Video;
        mt.subtype = MEDIASUBTYPE_RGB32;
        sg->SetMediaType(&mt);
    }
    graph->AddFilter(grabber, L"Grabber");
    graph->AddFilter(null, L"Null Renderer");
    IMediaFilter* mf = nullptr;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf));
    mf->SetSyncSource(nullptr);
    mf->Release();
    long frames = -1;
    IPin *gin = FirstPin(grabber, PINDIR_INPUT), *gout = FirstPin(grabber, PINDIR_OUTPUT),
         *nin = FirstPin(null, PINDIR_INPUT);
    if (out && SUCCEEDED(graph->Connect(out, gin)) && SUCCEEDED(graph->ConnectDirect(gout, nin, nullptr))) {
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
    for (IPin* p : {gin, gout, nin})
        if (p) p->Release();
    sg->SetCallback(nullptr, 0);
    counter->Release();
    sg->Release();
    grabber->Release();
    null->Release();
    return frames;
}

}  // namespace media_bench

// Rendering speed of an editing timeline: a 720x480 MPEG-2 clip placed on a timeline (its
// first and second halves on two tracks with a one-second crossfade between them), rendered
// by the render engine into a Sample Grabber and a Null Renderer with no clock, against
// `ffmpeg -f null` decoding the same file (and converting it to BGRA).
// Usage: timeline_bench [work folder] [seconds]   (default: a folder under /tmp, 60 s)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

IAMTimeline* BuildTimeline(const std::string& file, int seconds, std::vector<IUnknown*>& held) {
    IAMTimeline* tl = nullptr;
    CoCreateInstance(CLSID_AMTimeline, nullptr, CLSCTX_INPROC_SERVER, IID_IAMTimeline,
                     reinterpret_cast<void**>(&tl));
    auto node = [&](TIMELINE_MAJOR_TYPE t) {
        IAMTimelineObj* o = nullptr;
        tl->CreateEmptyNode(&o, t);
        held.push_back(o);
        return o;
    };
    IAMTimelineObj* group = node(TIMELINE_MAJOR_TYPE_GROUP);
    CMediaType mt;
    MakeVideoType(mt, MEDIASUBTYPE_RGB32, 720, 480, 0);
    IAMTimelineGroup* g = nullptr;
    group->QueryInterface(IID_IAMTimelineGroup, reinterpret_cast<void**>(&g));
    g->SetMediaType(&mt);
    g->SetOutputFPS(30000.0 / 1001);
    g->Release();
    tl->AddGroup(group);
    IAMTimelineComp* comp = nullptr;
    group->QueryInterface(IID_IAMTimelineComp, reinterpret_cast<void**>(&comp));
    const REFERENCE_TIME half = seconds * UNITS / 2, total = seconds * UNITS;
    BSTR name = SysAllocString(std::wstring(file.begin(), file.end()).c_str());
    IAMTimelineObj* tracks[2];
    for (int i = 0; i < 2; ++i) {
        tracks[i] = node(TIMELINE_MAJOR_TYPE_TRACK);
        comp->VTrackInsBefore(tracks[i], -1);
        IAMTimelineObj* s = node(TIMELINE_MAJOR_TYPE_SOURCE);
        // First half on the lower track, the rest (from one second earlier) on the upper one.
        REFERENCE_TIME a = i == 0 ? 0 : half - UNITS, b = i == 0 ? half : total;
        s->SetStartStop(a, b);
        IAMTimelineSrc* src = nullptr;
        s->QueryInterface(IID_IAMTimelineSrc, reinterpret_cast<void**>(&src));
        src->SetMediaTimes(a, b);
        src->SetMediaName(name);
        src->Release();
        IAMTimelineTrack* t = nullptr;
        tracks[i]->QueryInterface(IID_IAMTimelineTrack, reinterpret_cast<void**>(&t));
        t->SrcAdd(s);
        t->Release();
    }
    SysFreeString(name);
    comp->Release();
    IAMTimelineObj* fade = node(TIMELINE_MAJOR_TYPE_TRANSITION);
    fade->SetSubObjectGUID(CLSID_DxtFade);
    fade->SetStartStop(half - UNITS, half);
    IAMTimelineTransable* on = nullptr;
    tracks[1]->QueryInterface(IID_IAMTimelineTransable, reinterpret_cast<void**>(&on));
    on->TransAdd(fade);
    on->Release();
    return tl;
}

// Returns the frames delivered, or -1.
long Render(const std::string& file, int seconds) {
    std::vector<IUnknown*> held;
    IAMTimeline* tl = BuildTimeline(file, seconds, held);
    IRenderEngine* engine = nullptr;
    CoCreateInstance(CLSID_RenderEngine, nullptr, CLSCTX_INPROC_SERVER, IID_IRenderEngine,
                     reinterpret_cast<void**>(&engine));
    engine->SetTimelineObject(tl);
    long frames = -1;
    IGraphBuilder* graph = nullptr;
    if (SUCCEEDED(engine->ConnectFrontEnd()) && SUCCEEDED(engine->GetFilterGraph(&graph))) {
        IBaseFilter *grabber = nullptr, *null = nullptr;
        CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                         reinterpret_cast<void**>(&grabber));
        CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                         reinterpret_cast<void**>(&null));
        ISampleGrabber* sg = nullptr;
        grabber->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&sg));
        auto* counter = new Counter;
        sg->SetCallback(counter, 0);
        graph->AddFilter(grabber, L"Grabber");
        graph->AddFilter(null, L"Null Renderer");
        IMediaFilter* mf = nullptr;
        graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf));
        mf->SetSyncSource(nullptr);
        mf->Release();
        IPin* out = nullptr;
        engine->GetGroupOutputPin(0, &out);
        IPin *gin = FirstPin(grabber, PINDIR_INPUT), *gout = FirstPin(grabber, PINDIR_OUTPUT),
             *nin = FirstPin(null, PINDIR_INPUT);
        if (SUCCEEDED(graph->Connect(out, gin)) &&
            SUCCEEDED(graph->ConnectDirect(gout, nin, nullptr))) {
            IMediaControl* mc = nullptr;
            IMediaEvent* me = nullptr;
            graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&mc));
            graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&me));
            long code = 0;
            if (SUCCEEDED(mc->Run()) && me->WaitForCompletion(600000, &code) == S_OK &&
                code == EC_COMPLETE)
                frames = counter->frames;
            mc->Stop();
            mc->Release();
            me->Release();
        }
        for (IPin* p : {out, gin, gout, nin})
            if (p) p->Release();
        sg->SetCallback(nullptr, 0);
        counter->Release();
        sg->Release();
        grabber->Release();
        null->Release();
        graph->Release();
    }
    engine->ScrapIt();
    engine->Release();
    for (IUnknown* u : held) u->Release();
    tl->ClearAllGroups();
    tl->Release();
    return frames;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir =
        argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "timeline_bench";
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    fs::create_directories(dir / "settings");
    setenv("DVDSUITE_SETTINGS_ROOT", (dir / "settings").c_str(), 0);
    const std::string tag = std::to_string(seconds);
    const std::string file = (dir / ("clip" + tag + ".mpg")).string();
    if (!fs::exists(file)) {
        std::printf("making %d s of 720x480 MPEG-2 in %s\n", seconds, file.c_str());
        const std::string make =
            "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -t " +
            tag + " -c:v mpeg2video -b:v 6M -g 15 -bf 2 -pix_fmt yuv420p -an -f vob '" + file + "'";
        if (std::system(make.c_str()) != 0) return 1;
    }
    CoInitialize(nullptr);
    EnsureRegistered();

    Render(file, 2);  // warm the file cache and the registry
    auto start = std::chrono::steady_clock::now();
    long frames = Render(file, seconds);
    double renderTime = Seconds(start);
    if (frames <= 0) {
        std::printf("render failed\n");
        return 1;
    }
    start = std::chrono::steady_clock::now();
    if (std::system(("ffmpeg -loglevel error -i '" + file + "' -f null - </dev/null").c_str()) != 0)
        return 1;
    double ffTime = Seconds(start);
    start = std::chrono::steady_clock::now();
    if (std::system(("ffmpeg -loglevel error -i '" + file + "' -pix_fmt bgra -f null - </dev/null")
                        .c_str()) != 0)
        return 1;
    double ffBgraTime = Seconds(start);

    std::printf("frames: %ld\n", frames);
    std::printf("timeline render (2 tracks, crossfade): %.3f s  %.1f frames/s\n", renderTime,
                frames / renderTime);
    std::printf(
        "ffmpeg -f null:                        %.3f s  %.1f frames/s  render speed %.2fx\n",
        ffTime, frames / ffTime, ffTime / renderTime);
    std::printf(
        "ffmpeg -pix_fmt bgra -f null:          %.3f s  %.1f frames/s  render speed %.2fx\n",
        ffBgraTime, frames / ffBgraTime, ffBgraTime / renderTime);
    return 0;
}

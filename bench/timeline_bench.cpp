// Rendering speed of an editing timeline: a 720x480 MPEG-2 clip placed on a timeline (its
// first and second halves on two tracks with a one-second crossfade between them), rendered
// by the render engine into a Sample Grabber and a Null Renderer with no clock, against
// `ffmpeg -f null` decoding the same file (and converting it to BGRA).
// Usage: timeline_bench [work folder] [seconds]   (default: a folder under /tmp, 60 s)
//        timeline_bench once CLIP.mpg SECONDS   (one render of that timeline, printing the
//        frames delivered: the whole process bench/timeline_bench.sh times against ffmpeg;
//        DVDSUITE_SETTINGS_ROOT names the settings folder)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/media_bench_common.h"

namespace fs = std::filesystem;
using namespace media_bench;

namespace {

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
        IPin* out = nullptr;
        engine->GetGroupOutputPin(0, &out);
        frames = GrabAndCount(graph, out, false);
        if (out) out->Release();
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
    if (argc == 4 && std::string(argv[1]) == "once") {
        CoInitialize(nullptr);
        EnsureRegistered();
        const long frames = Render(argv[2], std::atoi(argv[3]));
        if (frames <= 0) {
            std::fprintf(stderr, "render failed\n");
            return 1;
        }
        std::printf("frames: %ld\n", frames);
        return 0;
    }
    const fs::path dir =
        argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "timeline_bench";
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const std::string file = PrepareClip(dir, seconds);
    if (file.empty()) return 1;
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
    double ffTime = TimeFfmpeg(file, "");
    double ffBgraTime = TimeFfmpeg(file, "-pix_fmt bgra");
    if (ffTime < 0 || ffBgraTime < 0) return 1;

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

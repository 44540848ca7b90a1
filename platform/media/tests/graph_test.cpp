// Graphs over generated files: rendering, timestamps, seeking, callbacks and errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/media_internal.h"

namespace fs = std::filesystem;
using namespace plat::media;

namespace {
// COM is used from the test thread.
struct ComApartment {
    ComApartment() { CoInitialize(nullptr); }
} g_apartment;
}  // namespace

namespace {

std::string Fixture(const std::string& name, const std::string& args) {
    std::string path = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/" + name;
    if (!fs::exists(path)) {
        std::string cmd = "ffmpeg -v error -y " + args + " '" + path + "' </dev/null";
        if (std::system(cmd.c_str()) != 0) return "";
    }
    return path;
}

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

struct Recorder : plat::ComObject<ISampleGrabberCB> {
    std::mutex m;
    std::vector<double> times;
    HRESULT SampleCB(double t, IMediaSample*) override {
        std::lock_guard<std::mutex> l(m);
        times.push_back(t);
        return S_OK;
    }
    HRESULT BufferCB(double, BYTE*, long) override { return S_OK; }
};

struct Graph {
    IGraphBuilder* graph = nullptr;
    IBaseFilter* grabberFilter = nullptr;
    ISampleGrabber* grabber = nullptr;
    IBaseFilter* null = nullptr;
    Graph() {
        EnsureRegistered();
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
        CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                         reinterpret_cast<void**>(&grabberFilter));
        grabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&grabber));
        CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&null));
        AM_MEDIA_TYPE mt{};
        mt.majortype = MEDIATYPE_Video;
        mt.subtype = MEDIASUBTYPE_RGB24;
        grabber->SetMediaType(&mt);
        // The grabber's output can only connect once its input has: rendering the file
        // connects the decoder to the grabber and the grabber to the null renderer.
        graph->AddFilter(grabberFilter, L"Grabber");
        IMediaFilter* mf = nullptr;
        graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf));
        mf->SetSyncSource(nullptr);
        mf->Release();
    }
    ~Graph() {
        IMediaControl* mc = nullptr;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&mc));
        mc->Stop();
        mc->Release();
        grabber->Release();
        grabberFilter->Release();
        null->Release();
        graph->Release();
    }
    long RunToEnd() {
        IMediaControl* mc = nullptr;
        IMediaEvent* me = nullptr;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&mc));
        graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&me));
        long code = 0;
        if (SUCCEEDED(mc->Run())) me->WaitForCompletion(20000, &code);
        mc->Stop();
        mc->Release();
        me->Release();
        return code;
    }
};

}  // namespace

TEST(Graph, RenderFileDeliversEveryFrameOnceInOrder) {
    struct Case {
        const char* name;
        const char* args;
    } cases[] = {
        {"ps.mpg", "-f lavfi -i testsrc=size=176x144:rate=25:duration=2 -c:v mpeg2video -g 12 -bf 2 -f vob"},
        {"clip.avi", "-f lavfi -i testsrc=size=176x144:rate=25:duration=2 -c:v mpeg4"},
        {"clip.mp4", "-f lavfi -i testsrc=size=176x144:rate=25:duration=2 -c:v libx264 -bf 2 -pix_fmt yuv420p"},
    };
    for (const Case& c : cases) {
        std::string path = Fixture(c.name, c.args);
        ASSERT_FALSE(path.empty()) << c.name;
        Graph g;
        auto* rec = new Recorder;
        g.grabber->SetCallback(rec, 0);
        ASSERT_TRUE(SUCCEEDED(g.graph->RenderFile(Wide(path).c_str(), nullptr))) << c.name;
        g.graph->AddFilter(g.null, L"Null Renderer");
        IBaseFilter* vr = nullptr;
        ASSERT_EQ(g.graph->FindFilterByName(L"Video Renderer", &vr), S_OK) << c.name;
        g.graph->RemoveFilter(vr);
        vr->Release();
        IPin *out = nullptr, *in = nullptr;
        g.grabberFilter->FindPin(L"Out", &out);
        g.null->FindPin(L"In", &in);
        ASSERT_EQ(g.graph->ConnectDirect(out, in, nullptr), S_OK) << c.name;
        out->Release();
        in->Release();
        EXPECT_EQ(g.RunToEnd(), EC_COMPLETE) << c.name;
        ASSERT_EQ(rec->times.size(), 50u) << c.name;
        for (size_t i = 0; i < rec->times.size(); ++i) EXPECT_NEAR(rec->times[i], i * 0.04, 0.002) << c.name << " " << i;
        g.grabber->SetCallback(nullptr, 0);
        rec->Release();
    }
}

TEST(Graph, CorruptAndMissingFilesFail) {
    std::string bad = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/bad.mpg";
    FILE* f = std::fopen(bad.c_str(), "wb");
    for (int i = 0; i < 4096; ++i) std::fputc((i * 7919) & 0xff, f);
    std::fclose(f);
    Graph g;
    EXPECT_TRUE(FAILED(g.graph->RenderFile(Wide(bad).c_str(), nullptr)));
    EXPECT_TRUE(FAILED(g.graph->RenderFile(L"/nonexistent/file.mpg", nullptr)));
}

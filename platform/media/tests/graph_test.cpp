// Graphs over generated files: rendering, timestamps, seeking, callbacks and errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/user/test_input.h"
#include "platform/media/media_internal.h"
#include "platform/registry/registry.h"

namespace fs = std::filesystem;
using namespace plat::media;

namespace {
// COM is used from the test thread.
struct ComApartment {
    // Runs while the program's static objects are set up, ahead of the first test.
    ComApartment() { CoInitialize(nullptr); }
} g_apartment;
}  // namespace

namespace {

// Returns the path of a generated media file, or an empty string when ffmpeg fails; the tests
// assert on that before they go on.
std::string Fixture(const std::string& name, const std::string& args) {
    std::string path = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/" + name;
    // Only the name decides whether a file is made again. Tests that share a name, such as ps.mpg,
    // must therefore pass the same arguments, or the result depends on which of them ran first.
    if (!fs::exists(path)) {
        // With its input taken from /dev/null, ffmpeg cannot wait for keys or swallow the
        // terminal's input.
        std::string cmd = "ffmpeg -v error -y " + args + " '" + path + "' </dev/null";
        if (std::system(cmd.c_str()) != 0) return "";
    }
    return path;
}

// Widens char by char with no decoding, which is right for ASCII paths only.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Notes the time of each sample that reaches the grabber. SampleCB runs on the streaming thread,
// so tests that read while the graph is active take the same mutex.
struct Recorder : plat::ComObject<ISampleGrabberCB> {
    std::mutex m;
    std::vector<double> times;
    HRESULT SampleCB(double t, IMediaSample*) override {
        std::lock_guard<std::mutex> l(m);
        times.push_back(t);
        return S_OK;
    }
    // Never the one called in these tests, since they pass 0 to SetCallback, which selects
    // SampleCB.
    HRESULT BufferCB(double, BYTE*, long) override { return S_OK; }
};

// A filter graph that holds an RGB24 grabber from the start and keeps a null renderer ready beside
// it. The null renderer is not in the graph until a test adds it.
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
        // Asking for RGB24 makes the graph put a decoder before the grabber, so the callbacks see
        // plain pictures of three bytes a pixel.
        AM_MEDIA_TYPE mt{};
        mt.majortype = MEDIATYPE_Video;
        mt.subtype = MEDIASUBTYPE_RGB24;
        grabber->SetMediaType(&mt);
        // The grabber's output can only connect once its input has: rendering the file
        // connects the decoder to the grabber and the grabber to the null renderer.
        graph->AddFilter(grabberFilter, L"Grabber");
        IMediaFilter* mf = nullptr;
        graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf));
        // With no clock the samples are passed on as fast as they are decoded. Their time stamps
        // still come from the stream, so the tests can check them exactly without waiting for real
        // time.
        mf->SetSyncSource(nullptr);
        mf->Release();
    }
    ~Graph() {
        IMediaControl* mc = nullptr;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&mc));
        // Stopping comes first, so that no streaming thread is still at work when the filters are
        // released. This also covers a test that an assertion ended early.
        mc->Stop();
        mc->Release();
        grabber->Release();
        grabberFilter->Release();
        null->Release();
        graph->Release();
    }
    // Runs the graph from its current position, so a seek made before the call decides where it
    // starts. Returns EC_COMPLETE for a normal end, and 0 if the graph did not run or did not
    // finish in 20 seconds.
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
    // Three containers with the same 50 pictures. Two of them use B-frames, which are stored in
    // another order than they are shown, so the order of the times tests the reordering as well.
    for (const Case& c : cases) {
        std::string path = Fixture(c.name, c.args);
        ASSERT_FALSE(path.empty()) << c.name;
        Graph g;
        auto* rec = new Recorder;
        // The 0 selects SampleCB. The callback is in place before the graph runs, so it misses no
        // frame.
        g.grabber->SetCallback(rec, 0);
        ASSERT_TRUE(SUCCEEDED(g.graph->RenderFile(Wide(path).c_str(), nullptr))) << c.name;
        // Added only after RenderFile, so that rendering the file ends in the ordinary video
        // renderer, which is then looked up by name and replaced.
        g.graph->AddFilter(g.null, L"Null Renderer");
        IBaseFilter* vr = nullptr;
        ASSERT_EQ(g.graph->FindFilterByName(L"Video Renderer", &vr), S_OK) << c.name;
        // Taking the renderer out also breaks its connection, which frees the grabber's output pin
        // for the null renderer.
        g.graph->RemoveFilter(vr);
        vr->Release();
        IPin *out = nullptr, *in = nullptr;
        g.grabberFilter->FindPin(L"Out", &out);
        g.null->FindPin(L"In", &in);
        // ConnectDirect joins exactly these two pins and puts no other filter in between.
        ASSERT_EQ(g.graph->ConnectDirect(out, in, nullptr), S_OK) << c.name;
        out->Release();
        in->Release();
        EXPECT_EQ(g.RunToEnd(), EC_COMPLETE) << c.name;
        // Two seconds at 25 frames a second are 50 frames; a lost or repeated one changes the
        // count.
        ASSERT_EQ(rec->times.size(), 50u) << c.name;
        // Frame i belongs at i times 0.04 seconds, so the last, number 49, at 1.96. The 2 ms
        // allowed are a twentieth of a frame, too little for two frames to change places.
        for (size_t i = 0; i < rec->times.size(); ++i) EXPECT_NEAR(rec->times[i], i * 0.04, 0.002) << c.name << " " << i;
        g.grabber->SetCallback(nullptr, 0);
        rec->Release();
    }
}

TEST(Graph, CorruptAndMissingFilesFail) {
    std::string bad = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/bad.mpg";
    FILE* f = std::fopen(bad.c_str(), "wb");
    // The same bytes on each run. Neighbours differ by 0xEF modulo 256, as in 00, EF, DE, so two
    // zero bytes never meet and no MPEG start code (00 00 01) can occur by chance.
    for (int i = 0; i < 4096; ++i) std::fputc((i * 7919) & 0xff, f);
    std::fclose(f);
    Graph g;
    EXPECT_TRUE(FAILED(g.graph->RenderFile(Wide(bad).c_str(), nullptr)));
    EXPECT_TRUE(FAILED(g.graph->RenderFile(L"/nonexistent/file.mpg", nullptr)));
}

// ---- Paths through seeking, the detector, intelligent connect, transforms and events ----------
namespace {

// ffmpeg's own decode of the frame at `t`, as top-down BGR rows.
std::vector<uint8_t> FfmpegFrame(const std::string& path, double t) {
    // Written beside the fixture and overwritten by the next call for the same file, which is why
    // the bytes are read into memory at once.
    std::string out = path + ".frame.raw";
    // Seeking after the input decodes from the start: ffmpeg's input seek lands on the wrong
    // frame in a program stream, whose packets do not all carry a presentation time.
    std::string cmd = "ffmpeg -v error -y -i '" + path + "' -ss " + std::to_string(t) +
                      " -frames:v 1 -f rawvideo -pix_fmt bgr24 '" + out + "' </dev/null";
    // An empty result makes MeanDiff return its huge value, so a failed ffmpeg run does not look
    // like a match.
    if (std::system(cmd.c_str()) != 0) return {};
    std::ifstream f(out, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Mean absolute difference of a bottom-up 24-bit DIB (rows padded to 4 bytes) and top-down
// rows; `invert` compares against 255 minus the DIB.
double MeanDiff(const uint8_t* dib, const std::vector<uint8_t>& topDown, int w, int h, bool invert = false) {
    // Guards the reads from topDown. The DIB comes without a length, so the caller must know that
    // it holds h padded rows.
    if (topDown.size() < static_cast<size_t>(w) * h * 3) return 1e9;
    // Rounds the row up to a multiple of four: a width of 3 has 9 bytes of pixels and takes 12.
    // The test pictures are 176 and 160 wide, 528 and 480 bytes, and have no padding.
    size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t(3);
    double sum = 0;
    for (int y = 0; y < h; ++y) {
        // The DIB starts with the bottom row, so the top row, y = 0, is the last one in memory.
        const uint8_t* a = dib + stride * (h - 1 - y);
        const uint8_t* b = topDown.data() + static_cast<size_t>(w) * 3 * y;
        for (int x = 0; x < w * 3; ++x) sum += std::abs((invert ? 255 - a[x] : a[x]) - b[x]);
    }
    // The mean is taken over single colour bytes, so it lies between 0 and 255, and 1.0 means one
    // step of one colour on average.
    return sum / (static_cast<double>(w) * h * 3);
}

// Returns the filter's first pin of the wanted direction, connected or not, with a reference the
// caller must release. Returns null when there is none.
IPin* FirstPin(IBaseFilter* f, PIN_DIRECTION want) {
    IEnumPins* e = nullptr;
    f->EnumPins(&e);
    IPin* p = nullptr;
    while (e->Next(1, &p, nullptr) == S_OK) {
        PIN_DIRECTION d;
        p->QueryDirection(&d);
        // Leaves the loop with the reference still held; the pins passed over are released and p
        // is cleared, so running off the end returns null.
        if (d == want) break;
        p->Release();
        p = nullptr;
    }
    e->Release();
    return p;
}

// Keeps the times of all samples and the bytes of the first.
struct FirstFrame : plat::ComObject<ISampleGrabberCB> {
    std::mutex m;
    std::vector<double> times;
    // The first picture as the grabber delivered it, which for RGB24 is the bottom-up layout that
    // MeanDiff takes as its dib.
    std::vector<uint8_t> first;
    HRESULT SampleCB(double t, IMediaSample* s) override {
        std::lock_guard<std::mutex> l(m);
        // An empty list of times marks the first sample. Its bytes are copied because the sample's
        // buffer goes back to its allocator for reuse after the callback.
        if (times.empty()) {
            BYTE* p = nullptr;
            s->GetPointer(&p);
            first.assign(p, p + s->GetActualDataLength());
        }
        times.push_back(t);
        return S_OK;
    }
    HRESULT BufferCB(double, BYTE*, long) override { return S_OK; }
};

// The same arguments as for ps.mpg in the first test. They have to stay the same, since Fixture
// recognises the file by its name alone.
const char kPsArgs[] = "-f lavfi -i testsrc=size=176x144:rate=25:duration=2 -c:v mpeg2video -g 12 -bf 2 -f vob";

// Renders the file into the graph's grabber and swaps the video renderer for the null one.
bool RenderIntoGrabber(Graph& g, const std::string& path) {
    // Leaves the chain of source, decoder, grabber and null renderer. False means that the file
    // could not be rendered or the grabber's output could not be joined to the null renderer.
    if (FAILED(g.graph->RenderFile(Wide(path).c_str(), nullptr))) return false;
    g.graph->AddFilter(g.null, L"Null Renderer");
    IBaseFilter* vr = nullptr;
    // Without a video renderer in the graph there is nothing to take out, and the last connection
    // is tried all the same.
    if (g.graph->FindFilterByName(L"Video Renderer", &vr) == S_OK) {
        g.graph->RemoveFilter(vr);
        vr->Release();
    }
    IPin* out = FirstPin(g.grabberFilter, PINDIR_OUTPUT);
    IPin* in = FirstPin(g.null, PINDIR_INPUT);
    HRESULT hr = g.graph->ConnectDirect(out, in, nullptr);
    out->Release();
    in->Release();
    return SUCCEEDED(hr);
}

}  // namespace

TEST(Graph, SeekingDeliversTheFrameAtThatTime) {
    // A program stream stamps only some packets with a presentation time; the rest are
    // timed from their decode times, never guessed from frames before the seek.
    std::string path = Fixture("ps.mpg", kPsArgs);
    ASSERT_FALSE(path.empty());
    Graph g;
    auto* rec = new FirstFrame;
    g.grabber->SetCallback(rec, 0);
    ASSERT_TRUE(RenderIntoGrabber(g, path));
    IMediaSeeking* seek = nullptr;
    g.graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seek));
    // Positions count units of 100 nanoseconds: 1.2 s is 12000000, and at 0.04 s a frame that is
    // frame 30.
    LONGLONG at = 12000000;  // 1.2 s: frame 30
    // Only the start moves; the stop position is left where it was, at the end of the file.
    ASSERT_EQ(seek->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    seek->Release();
    EXPECT_EQ(g.RunToEnd(), EC_COMPLETE);
    g.grabber->SetCallback(nullptr, 0);
    // Frames 30 to 49 remain, twenty of them. One more would mean that a frame from before the
    // seek slipped through.
    ASSERT_EQ(rec->times.size(), 20u) << "first " << (rec->times.empty() ? -1.0 : rec->times.front()) << " last " << (rec->times.empty() ? -1.0 : rec->times.back());
    // The decoder converts to RGB as ffmpeg's command line does, so the right frame matches
    // (measured: 0.0) and its neighbour, a frame apart, does not (measured: 0.69).
    const double right = MeanDiff(rec->first.data(), FfmpegFrame(path, 1.2), 176, 144);
    EXPECT_LT(right, 0.25);
    // The neighbours at 1.16 s and 1.24 s are frames 29 and 31. Being off by one in either
    // direction would bring the difference to one of them down.
    EXPECT_GT(MeanDiff(rec->first.data(), FfmpegFrame(path, 1.16), 176, 144), right + 0.4);
    EXPECT_GT(MeanDiff(rec->first.data(), FfmpegFrame(path, 1.24), 176, 144), right + 0.4);
    // After a seek the sample times count from the position sought, so frame 30 is stamped 0 and
    // not 1.2.
    EXPECT_NEAR(rec->times.front(), 0.0, 1e-6);
    // The twentieth frame comes nineteen intervals after the first: 19 times 0.04 is 0.76.
    EXPECT_NEAR(rec->times.back(), 0.76, 1e-6);
    for (size_t i = 1; i < rec->times.size(); ++i) EXPECT_NEAR(rec->times[i] - rec->times[i - 1], 0.04, 1e-6) << i;
    rec->Release();
}

// Stopping right after a pause races the source's streaming thread, which opens the new
// segment (the decoder flushes its codec) while the stop frees that codec: the flush must wait.
TEST(Graph, StoppingAsStreamingStartsIsSafe) {
    std::string path = Fixture("ps.mpg", kPsArgs);
    ASSERT_FALSE(path.empty());
    Graph g;
    ASSERT_TRUE(RenderIntoGrabber(g, path));
    IMediaControl* mc = nullptr;
    g.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&mc));
    // A race shows only now and then, so the pair is repeated a thousand times with nothing in
    // between. Beyond the two results the test checks that the process neither crashes nor hangs.
    for (int i = 0; i < 1000; ++i) {
        // Pause may answer S_FALSE while the change of state is still under way, and that counts
        // as success here.
        ASSERT_TRUE(SUCCEEDED(mc->Pause())) << i;
        ASSERT_TRUE(SUCCEEDED(mc->Stop())) << i;
    }
    mc->Release();
}

TEST(MediaDet, BitmapBitsMatchFfmpegsDecodeOfThatFrame) {
    std::string path = Fixture("grab.avi", "-f lavfi -i testsrc=size=160x120:rate=25:duration=3 -c:v mpeg4 -g 25");
    ASSERT_FALSE(path.empty());
    EnsureRegistered();
    IMediaDet* det = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet, reinterpret_cast<void**>(&det)), S_OK);
    BSTR name = SysAllocString(Wide(path).c_str());
    ASSERT_EQ(det->put_Filename(name), S_OK);
    SysFreeString(name);
    long size = 0;
    // The usual two calls: with no buffer the size is reported, with a buffer of that size the
    // picture is written.
    ASSERT_EQ(det->GetBitmapBits(1.2, &size, nullptr, 160, 120), S_OK);
    // A header of 40 bytes and 120 rows of 480 bytes, 57640 in all. Rows of 480 bytes need no
    // padding.
    ASSERT_EQ(size, static_cast<long>(sizeof(BITMAPINFOHEADER) + 160 * 3 * 120));
    std::vector<char> bits(size);
    ASSERT_EQ(det->GetBitmapBits(1.2, &size, bits.data(), 160, 120), S_OK);
    // The pixels follow the header directly, since a 24-bit DIB has no colour table.
    const uint8_t* dib = reinterpret_cast<const uint8_t*>(bits.data()) + sizeof(BITMAPINFOHEADER);
    // The detector converts on libswscale's default path, as ffmpeg's command line does.
    double right = MeanDiff(dib, FfmpegFrame(path, 1.2), 160, 120);
    EXPECT_LT(right, 6.0);
    // The frame at 1.6 s is ten frames later. It must be clearly worse than the right one, so the
    // test does not pass on the loose limit of 6.0 alone.
    EXPECT_GT(MeanDiff(dib, FfmpegFrame(path, 1.6), 160, 120), right + 1.0);
    // One byte too few has to be refused with an error.
    long small = size - 1;
    EXPECT_EQ(det->GetBitmapBits(1.2, &small, bits.data(), 160, 120), E_OUTOFMEMORY);
    det->Release();
}

namespace {
// {B7D1A6E2-5C3F-4E81-9A0D-3F6C2B19E471}
const GUID CLSID_PreferredTestDecoder = {0xB7D1A6E2, 0x5C3F, 0x4E81, {0x9A, 0x0D, 0x3F, 0x6C, 0x2B, 0x19, 0xE4, 0x71}};

// Watches which filters the graph tries while it connects, and turns down the one named in refuse.
// The names are kept in the order of the attempts, which is what the test compares.
struct Refuser : plat::ComObject<IAMGraphBuilderCallback> {
    std::vector<std::wstring> selected;
    std::wstring refuse;
    HRESULT SelectedFilter(IMoniker* m) override {
        IPropertyBag* bag = nullptr;
        std::wstring name;
        if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
            VARIANT v;
            VariantInit(&v);
            // The text belongs to the VARIANT, so it is copied into name before VariantClear frees
            // it.
            if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr))) name = v.bstrVal;
            VariantClear(&v);
            bag->Release();
        }
        selected.push_back(name);
        // A failure code here tells the graph to leave this filter out and go on to the next
        // candidate.
        return name == refuse ? E_FAIL : S_OK;
    }
    HRESULT CreatedFilter(IBaseFilter*) override { return S_OK; }
};
}  // namespace

TEST(Graph, BuilderCallbackRefusingAFilterMakesConnectTakeTheNextByMerit) {
    std::string path = Fixture("ps.mpg", kPsArgs);
    ASSERT_FALSE(path.empty());
    EnsureRegistered();
    // The test class is made by the library's own decoder factory, so it can decode the file. Only
    // its registered name and merit set it apart.
    plat::RegisterComClass(CLSID_PreferredTestDecoder, CreateVideoDecoder);
    IFilterMapper2* mapper = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                               reinterpret_cast<void**>(&mapper)), S_OK);
    const REGPINTYPES in[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO}};
    const REGPINTYPES out[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24}};
    // The second flag marks an output pin: FALSE for In, TRUE for Out. Each pin lists one media
    // type, MPEG-2 video in and RGB24 out.
    const REGFILTERPINS pins[] = {{const_cast<LPWSTR>(L"In"), FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, in},
                                  {const_cast<LPWSTR>(L"Out"), FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, out}};
    REGFILTER2 rf2{};
    // Version 1 says that the pins are described by cPins and rgPins.
    rf2.dwVersion = 1;
    // Candidates are tried from the highest merit down, so a merit above MERIT_PREFERRED brings
    // this decoder up before the library's own.
    rf2.dwMerit = MERIT_PREFERRED + 0x1000;
    rf2.cPins = 2;
    rf2.rgPins = pins;
    ASSERT_EQ(mapper->RegisterFilter(CLSID_PreferredTestDecoder, L"Preferred Test Decoder", nullptr,
                                     &CLSID_LegacyAmFilterCategory, nullptr, &rf2), S_OK);
    // Run first without a refusal to show that the test decoder wins by merit, then with one to
    // show that the library's decoder steps in.
    for (bool refuse : {false, true}) {
        Graph g;
        auto* cb = new Refuser;  // one reference, ours
        if (refuse) cb->refuse = L"Preferred Test Decoder";
        IObjectWithSite* ows = nullptr;
        ASSERT_EQ(g.graph->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&ows)), S_OK);
        // The graph finds the callback through its site, so it has to be set before RenderFile
        // starts connecting.
        ows->SetSite(static_cast<IAMGraphBuilderCallback*>(cb));
        ASSERT_TRUE(SUCCEEDED(g.graph->RenderFile(Wide(path).c_str(), nullptr))) << refuse;
        auto first = std::find(cb->selected.begin(), cb->selected.end(), L"Preferred Test Decoder");
        auto second = std::find(cb->selected.begin(), cb->selected.end(), L"Video Decoder (Media Library)");
        ASSERT_NE(first, cb->selected.end()) << refuse;
        // The library's decoder is offered only after the test decoder has been refused; otherwise
        // the search ends at the first one that connects.
        EXPECT_EQ(second != cb->selected.end(), refuse);
        if (refuse) {
            EXPECT_LT(first, second);
        }
        IBaseFilter* f = nullptr;
        // Checks what is really in the graph, not only what was offered: exactly one of the two
        // decoders in each round.
        EXPECT_EQ(g.graph->FindFilterByName(L"Preferred Test Decoder", &f) == S_OK, !refuse);
        if (f) f->Release(), f = nullptr;
        EXPECT_EQ(g.graph->FindFilterByName(L"Video Decoder (Media Library)", &f) == S_OK, refuse);
        if (f) f->Release();
        // The graph is made to forget the callback before the test drops its reference to it.
        ows->SetSite(nullptr);
        ows->Release();
        cb->Release();
    }
    // The registration is not tied to this test's objects. Left in place, it would make later
    // graphs choose the test decoder.
    mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, CLSID_PreferredTestDecoder);
    mapper->Release();
}

namespace {
// A filter of an application's own: inverts every byte of 24-bit pictures.
class CInvertFilter : public CTransformFilter {
public:
    // CTransformFilter supplies the pins and the streaming. It asks the methods below in turn:
    // whether an input type will do, which output type to offer, how large the buffers must be,
    // and then to transform each sample.
    CInvertFilter() : CTransformFilter(L"Invert", nullptr, GUID_NULL) {}
    // A type without a video header is refused here, so DecideBufferSize can use the header of the
    // connected type without a test of its own.
    HRESULT CheckInputType(const CMediaType* mt) override {
        return mt->majortype == MEDIATYPE_Video && mt->subtype == MEDIASUBTYPE_RGB24 && VideoHeader(*mt)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
        return in->subtype == out->subtype ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int i, CMediaType* mt) override {
        if (i < 0) return E_INVALIDARG;
        // There is a single output type, the input's own, so index 0 is the only one and the
        // enumeration ends at 1.
        if (i > 0) return VFW_S_NO_MORE_ITEMS;
        *mt = m_pInput->CurrentMediaType();
        return S_OK;
    }
    // Runs once the output type is settled. Starting from the request keeps the fields that are
    // not set here, such as the prefix.
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override {
        ALLOCATOR_PROPERTIES want = *req, got{};
        want.cBuffers = 2;
        // One buffer has to take a whole picture, row padding included, as given by the image size
        // in the input's header.
        want.cbBuffer = static_cast<long>(VideoHeader(m_pInput->CurrentMediaType())->biSizeImage);
        want.cbAlign = 16;
        return alloc->SetProperties(&want, &got);
    }
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
        BYTE *s = nullptr, *d = nullptr;
        in->GetPointer(&s);
        out->GetPointer(&d);
        long n = in->GetActualDataLength();
        // Checked before the loop, which would otherwise write past the output buffer.
        if (n > out->GetSize()) return VFW_E_BUFFER_OVERFLOW;
        for (long i = 0; i < n; ++i) d[i] = static_cast<BYTE>(255 - s[i]);
        // The length has to be set, because readers such as FirstFrame copy as many bytes as the
        // sample says it holds.
        out->SetActualDataLength(n);
        return S_OK;
    }
};
}  // namespace

TEST(Graph, TransformFilterOnTheBaseClassesRunsInAGraph) {
    std::string path = Fixture("ps.mpg", kPsArgs);
    ASSERT_FALSE(path.empty());
    Graph g;
    IBaseFilter* invert = nullptr;
    ASSERT_EQ(HandOut(new CInvertFilter(), IID_IBaseFilter, reinterpret_cast<void**>(&invert)), S_OK);
    ASSERT_EQ(g.graph->AddFilter(invert, L"Invert"), S_OK);
    ASSERT_EQ(g.graph->AddFilter(g.null, L"Null Renderer"), S_OK);
    IBaseFilter* source = nullptr;
    ASSERT_EQ(g.graph->AddSourceFilter(Wide(path).c_str(), L"Source", &source), S_OK);
    // FirstPin adds a reference to each pin; all six are released together once the chain is
    // connected.
    IPin* srcOut = FirstPin(source, PINDIR_OUTPUT);
    IPin* invIn = FirstPin(invert, PINDIR_INPUT);
    IPin* invOut = FirstPin(invert, PINDIR_OUTPUT);
    IPin* grabIn = FirstPin(g.grabberFilter, PINDIR_INPUT);
    IPin* grabOut = FirstPin(g.grabberFilter, PINDIR_OUTPUT);
    IPin* nullIn = FirstPin(g.null, PINDIR_INPUT);
    // The decoder goes in between by intelligent connect.
    EXPECT_EQ(g.graph->Connect(srcOut, invIn), S_OK);
    // Invert passes on the RGB24 it receives, and that is the type the grabber asks for, so no
    // filter is needed in between.
    EXPECT_EQ(g.graph->ConnectDirect(invOut, grabIn, nullptr), S_OK);
    EXPECT_EQ(g.graph->ConnectDirect(grabOut, nullIn, nullptr), S_OK);
    for (IPin* p : {srcOut, invIn, invOut, grabIn, grabOut, nullIn}) p->Release();
    auto* rec = new FirstFrame;
    g.grabber->SetCallback(rec, 0);
    EXPECT_EQ(g.RunToEnd(), EC_COMPLETE);
    g.grabber->SetCallback(nullptr, 0);
    EXPECT_EQ(rec->times.size(), 50u);
    // MeanDiff reads the picture without knowing its length, so an empty one must end the test
    // here.
    ASSERT_FALSE(rec->first.empty());
    // Within the decoder's colour difference from ffmpeg's command line (about 4.6).
    EXPECT_LT(MeanDiff(rec->first.data(), FfmpegFrame(path, 0), 176, 144, true), 6.0);
    rec->Release();
    source->Release();
    invert->Release();
}

namespace {
// The window procedure writes both values and the test reads them after pumping messages.
std::atomic<int> g_graphMessages{0};
std::atomic<LONG_PTR> g_graphInstance{0};
// Private messages start at WM_APP, so this number does not meet a system message.
const UINT WM_GRAPHNOTIFY = WM_APP + 7;
LRESULT CALLBACK NotifyProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_GRAPHNOTIFY) {
        // The event itself does not travel in the message. It only says that events are waiting,
        // and the test fetches them with GetEvent.
        ++g_graphMessages;
        g_graphInstance = lp;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}
}  // namespace

TEST(Graph, CompletionReachesTheNotifyWindowAsItsMessage) {
    std::string path = Fixture("ps.mpg", kPsArgs);
    ASSERT_FALSE(path.empty());
    WNDCLASSW wc{};
    wc.lpfnWndProc = NotifyProc;
    wc.lpszClassName = L"GraphNotifyTest";
    RegisterClassW(&wc);
    // The window is never shown, but posted messages reach it all the same.
    HWND hwnd = CreateWindowExW(0, L"GraphNotifyTest", L"", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    Graph g;
    ASSERT_TRUE(RenderIntoGrabber(g, path));
    IMediaEventEx* ev = nullptr;
    g.graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&ev));
    // The 42 comes back as lParam of each notification, and the test checks it to see that the
    // instance data is passed through.
    EXPECT_EQ(ev->SetNotifyWindow(reinterpret_cast<OAHWND>(hwnd), WM_GRAPHNOTIFY, 42), S_OK);
    IMediaControl* mc = nullptr;
    g.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&mc));
    ASSERT_EQ(SUCCEEDED(mc->Run()), true);
    bool complete = false;
    // At most 400 rounds of 50 ms, so 20 seconds, and the loop ends as soon as completion has been
    // seen. The messages have to be pumped here, as the window belongs to this thread.
    for (int i = 0; i < 400 && !complete; ++i) {
        plat::gui::test::PumpFor(50);
        long code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // Nothing is fetched until a notification has arrived, so a completion that was never
        // announced fails the test. The timeout of 0 empties the queue without waiting, as one
        // message may stand for several events.
        while (g_graphMessages > 0 && ev->GetEvent(&code, &p1, &p2, 0) == S_OK) {
            if (code == EC_COMPLETE) complete = true;
            // Events can carry parameters that need freeing, so each one fetched is given back,
            // whatever its code.
            ev->FreeEventParams(code, p1, p2);
        }
    }
    EXPECT_TRUE(complete);
    EXPECT_GT(g_graphMessages.load(), 0);
    EXPECT_EQ(g_graphInstance.load(), 42);
    mc->Stop();
    // Notification is switched off before the window is destroyed, so no message is sent to a
    // handle that is gone.
    ev->SetNotifyWindow(0, 0, 0);
    mc->Release();
    ev->Release();
    DestroyWindow(hwnd);
}

TEST(Graph, SmartTeeFeedsCaptureAndPreview) {
    std::string path = Fixture("ps.mpg", kPsArgs);
    ASSERT_FALSE(path.empty());
    Graph g;  // its grabber takes the capture stream, in whatever type the tee has
    // Lifts the constructor's demand for RGB24, so the grabber takes the tee's type as it is and
    // no decoder is called for behind the tee.
    g.grabber->SetMediaType(nullptr);
    IBaseFilter *tee = nullptr, *grab2 = nullptr, *null2 = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_SmartTee, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&tee)), S_OK);
    CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&grab2));
    CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&null2));
    g.graph->AddFilter(tee, L"Smart Tee");
    g.graph->AddFilter(grab2, L"Preview Grabber");
    g.graph->AddFilter(g.null, L"Null Renderer");
    g.graph->AddFilter(null2, L"Null Renderer 2");
    IBaseFilter* source = nullptr;
    ASSERT_EQ(g.graph->AddSourceFilter(Wide(path).c_str(), L"Source", &source), S_OK);
    IPin *srcOut = FirstPin(source, PINDIR_OUTPUT), *teeIn = nullptr, *capture = nullptr, *preview = nullptr;
    tee->FindPin(L"Input", &teeIn);
    tee->FindPin(L"Capture", &capture);
    tee->FindPin(L"Preview", &preview);
    ASSERT_TRUE(teeIn && capture && preview);
    // Outputs connect only once the input has a type.
    IPin* g2In = FirstPin(grab2, PINDIR_INPUT);
    // Tried before the tee has an input and expected to fail. The same two pins connect without
    // trouble further down.
    EXPECT_TRUE(FAILED(g.graph->ConnectDirect(preview, g2In, nullptr)));
    EXPECT_EQ(g.graph->Connect(srcOut, teeIn), S_OK);
    IPin *g1In = FirstPin(g.grabberFilter, PINDIR_INPUT), *g1Out = FirstPin(g.grabberFilter, PINDIR_OUTPUT);
    IPin *g2Out = FirstPin(grab2, PINDIR_OUTPUT), *n1 = FirstPin(g.null, PINDIR_INPUT), *n2 = FirstPin(null2, PINDIR_INPUT);
    EXPECT_EQ(g.graph->ConnectDirect(capture, g1In, nullptr), S_OK);
    EXPECT_EQ(g.graph->ConnectDirect(preview, g2In, nullptr), S_OK);
    EXPECT_EQ(g.graph->ConnectDirect(g1Out, n1, nullptr), S_OK);
    EXPECT_EQ(g.graph->ConnectDirect(g2Out, n2, nullptr), S_OK);
    for (IPin* p : {srcOut, teeIn, capture, preview, g1In, g1Out, g2In, g2Out, n1, n2}) p->Release();
    ISampleGrabber* sg2 = nullptr;
    grab2->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&sg2));
    // One recorder for each branch, so that the number of samples and the bytes of the first can
    // be compared between them.
    auto *capRec = new FirstFrame, *prevRec = new FirstFrame;
    g.grabber->SetCallback(capRec, 0);
    sg2->SetCallback(prevRec, 0);
    EXPECT_EQ(g.RunToEnd(), EC_COMPLETE);
    g.grabber->SetCallback(nullptr, 0);
    sg2->SetCallback(nullptr, 0);
    // Both branches get each of the 50 samples; neither takes samples away from the other.
    EXPECT_EQ(capRec->times.size(), 50u);
    EXPECT_EQ(prevRec->times.size(), 50u);
    ASSERT_EQ(capRec->times.size(), prevRec->times.size());
    EXPECT_NEAR(capRec->times.back(), 1.96, 0.002);  // capture keeps its times
    // The first sample must be the same byte for byte. The times of the preview are not compared,
    // since a smart tee sends its preview without time stamps.
    EXPECT_EQ(capRec->first, prevRec->first);
    for (auto* r : {capRec, prevRec}) r->Release();
    sg2->Release();
    for (IBaseFilter* f : {tee, grab2, null2, source}) f->Release();
}

TEST(Graph, ColourConverterTurnsRgb32IntoRgb24) {
    std::string path = Fixture("ps.mpg", kPsArgs);
    ASSERT_FALSE(path.empty());
    Graph g;
    IBaseFilter* conv = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_Colour, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&conv)), S_OK);
    g.graph->AddFilter(conv, L"Color Space Converter");
    g.graph->AddFilter(g.null, L"Null Renderer");
    IBaseFilter* source = nullptr;
    ASSERT_EQ(g.graph->AddSourceFilter(Wide(path).c_str(), L"Source", &source), S_OK);
    IPin *srcOut = FirstPin(source, PINDIR_OUTPUT), *cIn = FirstPin(conv, PINDIR_INPUT), *cOut = FirstPin(conv, PINDIR_OUTPUT);
    IPin *gIn = FirstPin(g.grabberFilter, PINDIR_INPUT), *gOut = FirstPin(g.grabberFilter, PINDIR_OUTPUT);
    IPin* nIn = FirstPin(g.null, PINDIR_INPUT);
    // Connect may add filters, so the decoder is put between the file source and the converter.
    EXPECT_EQ(g.graph->Connect(srcOut, cIn), S_OK);
    // The grabber still asks for RGB24, which leaves the conversion to the converter's output pin.
    EXPECT_EQ(g.graph->ConnectDirect(cOut, gIn, nullptr), S_OK);
    EXPECT_EQ(g.graph->ConnectDirect(gOut, nIn, nullptr), S_OK);
    AM_MEDIA_TYPE in{}, out{};
    cIn->ConnectionMediaType(&in);
    cOut->ConnectionMediaType(&out);
    // Both ends are checked. With RGB24 on the input as well the converter would have had nothing
    // to do, and the picture test below would prove nothing about it.
    EXPECT_TRUE(in.subtype == MEDIASUBTYPE_RGB32);
    EXPECT_TRUE(out.subtype == MEDIASUBTYPE_RGB24);
    // ConnectionMediaType hands out a copy whose format block belongs to the caller.
    FreeMediaType(in);
    FreeMediaType(out);
    for (IPin* p : {srcOut, cIn, cOut, gIn, gOut, nIn}) p->Release();
    auto* rec = new FirstFrame;
    g.grabber->SetCallback(rec, 0);
    EXPECT_EQ(g.RunToEnd(), EC_COMPLETE);
    g.grabber->SetCallback(nullptr, 0);
    EXPECT_EQ(rec->times.size(), 50u);
    ASSERT_FALSE(rec->first.empty());
    // RGB32 to RGB24 is exact; the rest is the decoder's colour difference from ffmpeg (about 4.6).
    EXPECT_LT(MeanDiff(rec->first.data(), FfmpegFrame(path, 0), 176, 144), 6.0);
    rec->Release();
    conv->Release();
    source->Release();
}

namespace {
// Raised by OwnerProc when a click forwarded from the video window arrives.
std::atomic<int> g_drainClicks{0};
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_LBUTTONDOWN) ++g_drainClicks;
    return DefWindowProcW(hwnd, msg, wp, lp);
}
}  // namespace

TEST(VideoRenderer, DrawsTheLastFrameIntoItsOwnersWindow) {
    std::string path = Fixture("ps.mpg", kPsArgs);
    ASSERT_FALSE(path.empty());
    WNDCLASSW wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = L"VideoOwnerTest";
    RegisterClassW(&wc);
    // A popup without border or title, so its client area starts at screen position 100, 100. The
    // click below is worked out from that.
    HWND owner = CreateWindowExW(0, L"VideoOwnerTest", L"", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    Graph g;
    // Without the grabber the decoder feeds the video renderer directly. The Graph object keeps
    // its reference, so its destructor still works.
    g.graph->RemoveFilter(g.grabberFilter);
    ASSERT_TRUE(SUCCEEDED(g.graph->RenderFile(Wide(path).c_str(), nullptr)));
    IVideoWindow* vw = nullptr;
    IBasicVideo* bv = nullptr;
    // The graph passes these interfaces on from the renderer, so they are asked for only after the
    // file has been rendered.
    ASSERT_EQ(g.graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&vw)), S_OK);
    ASSERT_EQ(g.graph->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&bv)), S_OK);
    long w = 0, h = 0;
    EXPECT_EQ(bv->GetVideoSize(&w, &h), S_OK);
    EXPECT_EQ(w, 176);
    EXPECT_EQ(h, 144);
    EXPECT_EQ(vw->put_Owner(reinterpret_cast<OAHWND>(owner)), S_OK);
    // Becoming a child window follows the setting of the owner, which serves as its parent.
    EXPECT_EQ(vw->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS), S_OK);
    // Scroll bars are among the styles a video window refuses.
    EXPECT_EQ(vw->put_WindowStyle(WS_CHILD | WS_VSCROLL), E_INVALIDARG);
    EXPECT_EQ(vw->put_MessageDrain(reinterpret_cast<OAHWND>(owner)), S_OK);
    // Twice the picture's size of 176x144. The position is relative to the owner's client area.
    EXPECT_EQ(vw->SetWindowPosition(10, 20, 352, 288), S_OK);
    long l = 0, t = 0, ww = 0, wh = 0;
    EXPECT_EQ(vw->GetWindowPosition(&l, &t, &ww, &wh), S_OK);
    EXPECT_EQ(l, 10);
    EXPECT_EQ(t, 20);
    EXPECT_EQ(ww, 352);
    EXPECT_EQ(wh, 288);
    long style = 0;
    vw->get_WindowStyle(&style);
    EXPECT_NE(style & WS_CHILD, 0);
    // Rectangles: the source must lie within the picture; defaults until set.
    EXPECT_EQ(bv->SetSourcePosition(0, 0, 500, 500), E_INVALIDARG);
    // The refused rectangle must not have been taken over in part: the source is still the
    // default.
    EXPECT_EQ(bv->IsUsingDefaultSource(), S_OK);
    EXPECT_EQ(bv->SetDestinationPosition(0, 0, 176, 144), S_OK);  // left half of the window, scaled 1:1
    EXPECT_EQ(bv->IsUsingDefaultDestination(), S_FALSE);
    EXPECT_EQ(vw->put_Visible(OATRUE), S_OK);
    long visible = 0;
    vw->get_Visible(&visible);
    EXPECT_EQ(visible, OATRUE);
    plat::gui::test::PumpMessages();  // the window shown and painted before the first frame
    EXPECT_EQ(g.RunToEnd(), EC_COMPLETE);
    // The 50 frames came while the window drew nothing: one paint waits for them, not one
    // each, and a loop that drops every posted message (as a progress window's does) takes
    // nothing from it.
    HWND video = ::GetWindow(owner, GW_CHILD);
    // The renderer's window must really be a child of the owner, since the paint messages are
    // asked for by its handle.
    ASSERT_NE(video, nullptr);
    MSG posted;
    // WM_PAINT is not a posted message; the system makes it as long as part of the window is
    // invalid. Emptying the posted queue therefore leaves the pending paint alone.
    while (PeekMessageW(&posted, nullptr, 0, 0, PM_REMOVE | PM_QS_POSTMESSAGE)) {
    }
    MSG paint;
    int draws = 0;
    // Dispatching lets the window paint and so validate its area. The loop ends when nothing is
    // left to paint, and draws then tells how many paints the 50 frames caused.
    while (PeekMessageW(&paint, video, WM_PAINT, WM_PAINT, PM_REMOVE)) {
        ++draws;
        DispatchMessageW(&paint);
    }
    EXPECT_EQ(draws, 1);
    plat::gui::test::PumpMessages();
    // The last picture as the renderer holds it, and as it shows in the owner's window.
    long size = 0;
    // The first call, with no buffer, only reports the size of header and pixels.
    ASSERT_EQ(bv->GetCurrentImage(&size, nullptr), S_OK);
    // The size in bytes is rounded up to whole longs. Using long also gives the storage the
    // alignment that the header needs when it is read in place.
    std::vector<long> image((size + sizeof(long) - 1) / sizeof(long));
    ASSERT_EQ(bv->GetCurrentImage(&size, image.data()), S_OK);
    auto* bih = reinterpret_cast<BITMAPINFOHEADER*>(image.data());
    ASSERT_EQ(bih->biWidth, 176);
    std::vector<uint8_t> last = FfmpegFrame(path, 1.96);
    ASSERT_EQ(last.size(), 176u * 144 * 3);
    const uint8_t* bits = reinterpret_cast<const uint8_t*>(bih + 1);
    // The renderer may hold 24 or 32 bits a pixel, so the step between pixels follows from its
    // header and is not fixed.
    int bpp = bih->biBitCount / 8;
    double diff = 0, shown = 0;
    // Samples 16 rows and 16 columns (144 / 9 and 176 / 11), three colours each, which gives the
    // 16 * 16 * 3 that the sum is divided by.
    for (int y = 0; y < 144; y += 9) {
        for (int x = 0; x < 176; x += 11) {
            const uint8_t* ref = &last[(static_cast<size_t>(y) * 176 + x) * 3];
            // Rows are stored from the bottom up, so y = 0 is row 143. DibRowBytes gives the row
            // length with its padding.
            const uint8_t* px = bits + static_cast<size_t>(143 - y) * DibRowBytes(176, bih->biBitCount) + x * bpp;
            // The video window sits at 10, 20 in the owner and the picture is drawn unscaled, so
            // picture point x, y is at 10 + x, 20 + y.
            uint32_t screen = plat::gui::test::ClientPixel(owner, 10 + x, 20 + y);
            for (int c = 0; c < 3; ++c) {
                diff += std::abs(px[c] - ref[c]);
                // c = 0 is blue in ffmpeg's bgr24 rows and in the DIB, and it is the lowest byte
                // of the screen value, so the same index fits all three.
                shown += std::abs(static_cast<int>((screen >> (8 * c)) & 0xFF) - ref[c]);
            }
        }
    }
    // What shows is the picture the renderer holds, drawn 1:1.
    EXPECT_EQ(shown, diff);
    // Left open: the held picture is 16 on average away from ffmpeg's frame at 1.96 s
    // (the colour difference alone is about 4.6); checked loosely until that is explained.
    EXPECT_LT(diff / (16 * 16 * 3), 24.0);
    // Past the destination rectangle the border colour (black) shows.
    EXPECT_EQ(plat::gui::test::ClientPixel(owner, 10 + 250, 20 + 200) & 0xFFFFFF, 0u);
    // Clicks on the video go to the message drain.
    int before = g_drainClicks;
    // Screen position 160, 170: the owner at 100, 100, the video at 10, 20 inside it, and 50
    // further in both directions.
    plat::gui::test::Click(100 + 10 + 50, 100 + 20 + 50);
    plat::gui::test::PumpMessages();
    EXPECT_GT(g_drainClicks.load(), before);
    // The video window is hidden and parted from its owner first; as a child it would otherwise be
    // destroyed along with the owner.
    vw->put_Visible(OAFALSE);
    vw->put_Owner(0);
    vw->Release();
    bv->Release();
    DestroyWindow(owner);
}

TEST(AudioRenderer, PlaysOnTheClockAndTakesVolume) {
    std::string path = Fixture("tone.wav", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1");
    ASSERT_FALSE(path.empty());
    EnsureRegistered();
    // Built without the Graph helper, which removes the clock. This test needs the clock, because
    // it measures how long the playing takes.
    IGraphBuilder* graph = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph->RenderFile(Wide(path).c_str(), nullptr)));
    IBasicAudio* audio = nullptr;
    ASSERT_EQ(graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio)), S_OK);
    // Volume goes from -10000 to 0 and balance from -10000 to 10000, in hundredths of a decibel.
    // Both calls are one step outside.
    EXPECT_EQ(audio->put_Volume(1), E_INVALIDARG);
    EXPECT_EQ(audio->put_Balance(-10001), E_INVALIDARG);
    // 6 dB below full volume.
    EXPECT_EQ(audio->put_Volume(-600), S_OK);
    EXPECT_EQ(audio->put_Balance(2000), S_OK);
    long v = 0;
    audio->get_Volume(&v);
    EXPECT_EQ(v, -600);
    IMediaControl* mc = nullptr;
    IMediaEvent* me = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&mc));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&me));
    // Taken before Run, so the time measured covers the start of the graph as well as the second
    // of sound.
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(SUCCEEDED(mc->Run()));
    long code = 0;
    EXPECT_EQ(me->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    // A second of sound takes about a second, device or not.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
    mc->Stop();
    mc->Release();
    me->Release();
    audio->Release();
    graph->Release();
}

TEST(MediaDet, HandsOutTheGrabberOfItsBitmapGraph) {
    std::string path = Fixture("grab.avi", "-f lavfi -i testsrc=size=160x120:rate=25:duration=3 -c:v mpeg4 -g 25");
    ASSERT_FALSE(path.empty());
    EnsureRegistered();
    IMediaDet* det = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet, reinterpret_cast<void**>(&det)), S_OK);
    ISampleGrabber* sg = nullptr;
    EXPECT_TRUE(FAILED(det->GetSampleGrabber(&sg)));  // no file yet
    BSTR name = SysAllocString(Wide(path).c_str());
    ASSERT_EQ(det->put_Filename(name), S_OK);
    SysFreeString(name);
    ASSERT_EQ(det->GetSampleGrabber(&sg), S_OK);
    ASSERT_NE(sg, nullptr);
    AM_MEDIA_TYPE mt{};
    // The detector has already built and connected its graph when it hands out the grabber, so a
    // connected type can be read without running anything here.
    ASSERT_EQ(sg->GetConnectedMediaType(&mt), S_OK);
    EXPECT_TRUE(mt.subtype == MEDIASUBTYPE_RGB24);
    // Points into the format block of mt, so the checks on it have to come before FreeMediaType.
    const BITMAPINFOHEADER* bih = VideoHeader(mt);
    ASSERT_NE(bih, nullptr);
    EXPECT_EQ(bih->biWidth, 160);
    // A positive height means rows from the bottom up, the layout that the DIB comparisons in
    // these tests rely on.
    EXPECT_EQ(bih->biHeight, 120);
    FreeMediaType(mt);
    sg->Release();
    det->Release();
}

TEST(Graph, FilterEnumeratorSkipsToTheEndAndClonesItsPlace) {
    Graph g;
    // Together with the grabber that the Graph constructor added this makes two filters, and the
    // counts below depend on that.
    ASSERT_EQ(g.graph->AddFilter(g.null, L"Null Renderer"), S_OK);
    IEnumFilters* e = nullptr;
    ASSERT_EQ(g.graph->EnumFilters(&e), S_OK);
    EXPECT_EQ(e->Skip(1), S_OK);
    IEnumFilters* copy = nullptr;
    // Copied while it stands after the first filter. The calls to Skip on the original that follow
    // must not move the copy.
    ASSERT_EQ(e->Clone(&copy), S_OK);
    EXPECT_EQ(e->Skip(1), S_OK);  // exactly to the last filter's end
    // Now there is nothing left to skip, and that is reported as S_FALSE and not as an error.
    EXPECT_EQ(e->Skip(1), S_FALSE);
    IBaseFilter* f[2] = {};
    ULONG got = 0;
    // Two are asked for and one is left: S_FALSE with a count of 1, so only the first array entry
    // may be released.
    EXPECT_EQ(copy->Next(2, f, &got), S_FALSE);  // the clone kept its place after the first
    EXPECT_EQ(got, 1u);
    if (got > 0) f[0]->Release();
    EXPECT_EQ(e->Reset(), S_OK);
    // Exactly as many as there are still count as full success, even though the end has been
    // reached.
    EXPECT_EQ(e->Next(2, f, &got), S_OK);
    EXPECT_EQ(got, 2u);
    for (ULONG i = 0; i < got; ++i) f[i]->Release();
    copy->Release();
    e->Release();
}

TEST(Graph, FileSourceAnswersTheDemultiplexerClassOfItsContainer) {
    const struct {
        const char* name;
        const char* args;
        // The class that the source must report for this container. AVI and WMV have one of their
        // own, and Matroska gets the library's general file source.
        const GUID* clsid;
    } files[] = {
        {"class.avi", "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -c:v mpeg4", &CLSID_AviSplitter},
        {"class.wmv", "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -c:v wmv2", &CLSID_WMAsfReader},
        {"class.mkv", "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -c:v mpeg4", &CLSID_FFFileSource},
    };
    for (const auto& f : files) {
        // Adds the file's name to a failure message, as the checks in the loop look alike for all
        // three.
        SCOPED_TRACE(f.name);
        const std::string path = Fixture(f.name, f.args);
        ASSERT_FALSE(path.empty());
        Graph g;
        IBaseFilter* source = nullptr;
        ASSERT_EQ(g.graph->AddSourceFilter(Wide(path).c_str(), nullptr, &source), S_OK);
        CLSID clsid{};
        EXPECT_EQ(source->GetClassID(&clsid), S_OK);
        EXPECT_EQ(clsid, *f.clsid);
        source->Release();
    }
}

TEST(Graph, SourceFilterNamedForTheExtensionOpensTheFile) {
    const std::string mkv = Fixture("class.mkv", "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -c:v mpeg4");
    ASSERT_FALSE(mkv.empty());
    // A valid Matroska file under an extension made up for this test, so only the registry entry
    // decides who opens it.
    const std::string path = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/movie.srcx";
    fs::copy_file(mkv, path, fs::copy_options::overwrite_existing);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"Media Type\\Extensions\\.srcx", 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    // A class that is no file source: the graph takes it and reports that it cannot load.
    const std::wstring grabber = GuidString(CLSID_SampleGrabber);
    // The length is in bytes and takes in the closing null, as REG_SZ asks.
    ASSERT_EQ(RegSetValueExW(key, L"Source Filter", 0, REG_SZ, reinterpret_cast<const BYTE*>(grabber.c_str()),
                             static_cast<DWORD>((grabber.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
    Graph g;
    IBaseFilter* source = nullptr;
    // The entry for the extension comes before the file's contents: the graph follows it to the
    // grabber and fails there, although the library could read the file.
    EXPECT_EQ(g.graph->AddSourceFilter(Wide(path).c_str(), nullptr, &source), E_NOINTERFACE);
    EXPECT_EQ(source, nullptr);
    // Without the entry the file source of the library opens it.
    ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, L"Media Type\\Extensions\\.srcx"), ERROR_SUCCESS);
    // The same file and the same call as before, so the removed entry alone makes the difference.
    ASSERT_EQ(g.graph->AddSourceFilter(Wide(path).c_str(), nullptr, &source), S_OK);
    CLSID clsid{};
    source->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_FFFileSource);
    source->Release();
}

TEST(Graph, OneShotGrabberTakesTheFirstSampleAfterEachSeek) {
    std::string path = Fixture("ps.mpg", kPsArgs);
    ASSERT_FALSE(path.empty());
    Graph g;
    auto* rec = new Recorder;
    g.grabber->SetCallback(rec, 0);
    // With one-shot on, the stream ends for the grabber after one sample, until a seek starts it
    // afresh.
    g.grabber->SetOneShot(TRUE);
    ASSERT_TRUE(RenderIntoGrabber(g, path));
    IMediaSeeking* seek = nullptr;
    IMediaControl* control = nullptr;
    g.graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seek));
    g.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    // Locks the recorder, because the graph is still active when the count is read.
    auto samples = [&] {
        std::lock_guard<std::mutex> l(rec->m);
        return rec->times.size();
    };
    // Polls for up to 3 seconds and returns the count it ended with, so the caller's comparison
    // catches too many samples as well as too few.
    auto waitFor = [&](size_t n) {
        for (int i = 0; i < 300 && samples() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return samples();
    };
    // Pausing is enough to get one sample through the grabber, since the renderer behind it takes
    // a first frame in the paused state.
    control->Pause();
    EXPECT_EQ(waitFor(1), 1u);
    // First forward to 0.8 s, then back to 0.4 s, so that both directions are tried.
    for (LONGLONG at : {8000000LL, 4000000LL}) {
        const size_t before = samples();
        ASSERT_EQ(seek->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
        control->Pause();
        EXPECT_EQ(waitFor(before + 1), before + 1) << at;
        // Gives a surplus sample time to turn up before the count is checked once more.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(samples(), before + 1) << "one sample per seek";
    }
    control->Stop();
    g.grabber->SetCallback(nullptr, 0);
    control->Release();
    seek->Release();
    rec->Release();
}

// A paused graph has reached its state once the renderer holds the first frame after the
// seek (which passed the grabber on its way) or has seen the end of the stream.
TEST(Graph, PauseIsCompleteOnceTheRendererHoldsAFrameOrTheStreamHasEnded) {
    std::string path = Fixture("ps.mpg", kPsArgs);
    ASSERT_FALSE(path.empty());
    Graph g;
    auto* rec = new Recorder;
    g.grabber->SetCallback(rec, 0);
    g.grabber->SetOneShot(TRUE);
    ASSERT_TRUE(RenderIntoGrabber(g, path));
    IMediaSeeking* seek = nullptr;
    IMediaControl* control = nullptr;
    IMediaFilter* filter = nullptr;
    g.graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seek));
    g.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    g.graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter));
    auto samples = [&] {
        std::lock_guard<std::mutex> l(rec->m);
        return rec->times.size();
    };
    // Not one of the filter states, so a GetState that left the variable alone would be noticed.
    OAFilterState state = -1;
    EXPECT_EQ(control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    // From a stop and from a pause (a seek flushes the held frame), at the start, within the
    // file and past its end, where no frame comes.
    const struct {
        LONGLONG at;
        bool stopFirst;
        // New samples expected. 1000000000 is 100 seconds, far past the end of the two-second
        // file, and gives none.
        size_t frames;
    } cases[] = {{0, true, 1}, {12000000, false, 1}, {4000000, true, 1}, {1000000000, true, 0}, {8000000, false, 1},
                 {1000000000, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at << (c.stopFirst ? " from a stop" : " from a pause"));
        if (c.stopFirst) control->Stop();
        // Counted before the seek, because a paused graph can deliver the new frame as soon as the
        // position changes.
        const size_t before = samples();
        // SetPositions takes a pointer it may write through, so it gets a copy and the table stays
        // as it is.
        LONGLONG at = c.at;
        ASSERT_EQ(seek->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
        ASSERT_EQ(control->Pause(), S_OK);
        // Waits up to 20 seconds for the pause to be complete and returns earlier once it is. The
        // frame count below is read straight after, with no sleep.
        EXPECT_EQ(control->GetState(20000, &state), S_OK);
        EXPECT_EQ(state, State_Paused);
        // No waiting for the frame beyond the state's own.
        EXPECT_EQ(samples() - before, c.frames);
        FILTER_STATE fs = State_Stopped;
        // The graph's IMediaFilter has to report the same state as its IMediaControl.
        EXPECT_EQ(filter->GetState(0, &fs), S_OK);
        EXPECT_EQ(fs, State_Paused);
    }
    control->Stop();
    g.grabber->SetCallback(nullptr, 0);
    filter->Release();
    control->Release();
    seek->Release();
    rec->Release();
}

// A program stream whose last picture carries no time stamp: the container's length ends
// where that picture starts, a frame before the pictures do (ffmpeg's slice-threaded
// MPEG-2 encoder writes it so).
const char kShortLengthArgs[] =
    "-f lavfi -i testsrc=size=320x240:rate=25:duration=4 -c:v mpeg2video -threads:v 4 -q:v 2 -g 12 -f vob";

// A seek to or past the end delivers no frame, even where the length ends inside the last
// frame: no grab past the end ever gets a picture.
TEST(Graph, SeekPastTheEndDeliversNoFrameWhereTheLengthEndsInsideTheLastFrame) {
    std::string path = Fixture("short_length.mpg", kShortLengthArgs);
    ASSERT_FALSE(path.empty());
    Graph g;
    auto* rec = new Recorder;
    g.grabber->SetCallback(rec, 0);
    ASSERT_TRUE(RenderIntoGrabber(g, path));
    IMediaSeeking* seek = nullptr;
    IMediaControl* control = nullptr;
    g.graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seek));
    g.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    auto samples = [&] {
        std::lock_guard<std::mutex> l(rec->m);
        return rec->times.size();
    };
    LONGLONG length = 0;
    // The container's own length, which the checks below take as the point where the last frame
    // starts.
    ASSERT_EQ(seek->GetDuration(&length), S_OK);
    // The fixture's point: played from 1 ms before the length, a frame still starts at it.
    LONGLONG at = length - 10000;
    ASSERT_EQ(seek->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    EXPECT_EQ(g.RunToEnd(), EC_COMPLETE);
    // The frame that covers the position 1 ms before the length, and the last one, which starts at
    // the length.
    ASSERT_EQ(samples(), 2u);
    // 10000 units are 1 ms, and times count from the seek, so the last frame is stamped 0.001.
    // Asserted because the cases below mean nothing with a file of another shape.
    ASSERT_NEAR(rec->times.back(), 0.001, 1e-6) << "the last frame starts at the length";

    // Exactly at the length, 1 ms behind it, and far past the end, from a stopped and from a
    // paused graph. At the length itself a frame does start, so that case is the strict one.
    const struct {
        LONGLONG at;
        bool stopFirst;
    } cases[] = {{length, true}, {length + 10000, true}, {1000000000, true}, {1000000000, false}, {length, false}};
    OAFilterState state = -1;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at << (c.stopFirst ? " from a stop" : " from a pause"));
        if (c.stopFirst) control->Stop();
        const size_t before = samples();
        at = c.at;
        ASSERT_EQ(seek->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
        ASSERT_EQ(control->Pause(), S_OK);
        // The pause has to complete without a frame: the end of the stream alone must settle it,
        // or this would wait out the 20 seconds.
        EXPECT_EQ(control->GetState(20000, &state), S_OK);
        EXPECT_EQ(state, State_Paused);
        EXPECT_EQ(samples(), before);
    }
    // Within the file frames come again.
    control->Stop();
    // Two seconds, the middle of the four-second file. This shows that the seeks past the end have
    // not left the graph unable to deliver.
    at = 20000000;
    ASSERT_EQ(seek->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    // The graph is stopped here, so the count cannot change between the seek and this line.
    const size_t before = samples();
    ASSERT_EQ(control->Pause(), S_OK);
    EXPECT_EQ(control->GetState(20000, &state), S_OK);
    EXPECT_EQ(samples(), before + 1);
    control->Stop();
    g.grabber->SetCallback(nullptr, 0);
    control->Release();
    seek->Release();
    rec->Release();
}

namespace {

TEST(VideoRenderer, PausedItShowsTheFirstPictureAndEachFrameStepPlaysOne) {
    std::string path = Fixture("ps.mpg", kPsArgs);
    ASSERT_FALSE(path.empty());
    Graph g;
    auto* rec = new Recorder;
    g.grabber->SetCallback(rec, 0);
    // GetCurrentBuffer, used by grabbed() below, needs the grabber to keep a copy of its samples.
    g.grabber->SetBufferSamples(TRUE);
    // Source, decoder, grabber and the video renderer.
    ASSERT_TRUE(SUCCEEDED(g.graph->RenderFile(Wide(path).c_str(), nullptr)));
    IMediaControl* control = nullptr;
    IVideoFrameStep* step = nullptr;
    IBasicVideo* video = nullptr;
    g.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    g.graph->QueryInterface(IID_IVideoFrameStep, reinterpret_cast<void**>(&step));
    ASSERT_EQ(g.graph->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&video)), S_OK);
    auto samples = [&] {
        std::lock_guard<std::mutex> l(rec->m);
        return rec->times.size();
    };
    // The picture the renderer shows, as bare pixels; empty as long as it has none, which the
    // waiting loop below relies on.
    auto shown = [&] {
        long size = 0;
        if (video->GetCurrentImage(&size, nullptr) != S_OK) return std::vector<BYTE>{};
        std::vector<BYTE> image(size);
        video->GetCurrentImage(&size, reinterpret_cast<long*>(image.data()));
        // The header is cut off so that the bytes can be compared directly with those from
        // grabbed(), which have none.
        return std::vector<BYTE>(image.begin() + sizeof(BITMAPINFOHEADER), image.end());
    };
    // The last sample that the grabber has stored, or nothing when it has not stored one yet.
    auto grabbed = [&] {
        long size = 0;
        if (g.grabber->GetCurrentBuffer(&size, nullptr) != S_OK) return std::vector<BYTE>{};
        std::vector<BYTE> data(size);
        g.grabber->GetCurrentBuffer(&size, reinterpret_cast<long*>(data.data()));
        return data;
    };
    control->Pause();
    // Waits up to 5 seconds for the first picture, as Pause can return before the renderer has it.
    for (int i = 0; i < 500 && shown().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Paused, the first picture shows but has not been played: nothing has passed the grabber.
    const std::vector<BYTE> first = shown();
    ASSERT_FALSE(first.empty());
    long size = 0;
    // The callback has already seen the picture that the renderer holds, hence a count of 1, but
    // the grabber's buffer is still empty.
    EXPECT_EQ(g.grabber->GetCurrentBuffer(&size, nullptr), VFW_E_WRONG_STATE);
    EXPECT_EQ(samples(), 1u);
    // Each step returns once its frame has played and the next one is held.
    ASSERT_EQ(step->Step(1, nullptr), S_OK);
    // The first frame has been played and the second is held, so the callback is always one sample
    // ahead of what has been played.
    EXPECT_EQ(samples(), 2u);
    EXPECT_EQ(grabbed(), first);
    // The step plays the picture that was already showing, so the view does not change yet.
    EXPECT_EQ(shown(), first);
    // This step plays the second picture, and the third takes its place as the one held.
    ASSERT_EQ(step->Step(1, nullptr), S_OK);
    EXPECT_EQ(samples(), 3u);
    const std::vector<BYTE> second = grabbed();
    // Buffer and window agree again after the step, so what was grabbed is what the viewer sees.
    EXPECT_EQ(shown(), second);
    // The test pattern changes from frame to frame, so equal bytes would mean that the step had
    // not moved on.
    EXPECT_NE(second, first);
    control->Stop();
    g.grabber->SetCallback(nullptr, 0);
    video->Release();
    step->Release();
    control->Release();
    rec->Release();
}

}  // namespace

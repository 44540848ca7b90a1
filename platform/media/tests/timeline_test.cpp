// Editing timelines rendered through the render engine into a Sample Grabber: trimming,
// transitions, colour and still sources, stretch modes, volume envelopes and hosted effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/crtstring.h"
#include "platform/media/dxtrans.h"
#include "platform/media/media_internal.h"

namespace fs = std::filesystem;
using namespace plat::media;

namespace {

// Being a namespace-scope object, it runs CoInitialize during static initialisation on the main
// thread, before any test body asks Make for a COM object.
struct ComApartment {
    ComApartment() { CoInitialize(nullptr); }
} g_apartment;

// The file name is the cache key: an existing file is returned without looking at args, so changed
// arguments need a new name or a cleared directory. Tests that share a name, such as tl_still.png,
// must pass identical arguments. An ffmpeg failure gives an empty string, which callers assert
// against. DVDSUITE_TEST_ROOT must be set, since the result of getenv goes straight into a string.
std::string Fixture(const std::string& name, const std::string& args) {
    std::string path = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/" + name;
    if (!fs::exists(path)) {
        // The command goes through the shell, so args carries its own quoting. Reading from
        // /dev/null keeps ffmpeg off the test's standard input.
        std::string cmd = "ffmpeg -v error -y " + args + " '" + path + "' </dev/null";
        if (std::system(cmd.c_str()) != 0) return "";
    }
    return path;
}

// Widens byte by byte without decoding, so it is right for ASCII paths and would garble multi-byte
// characters.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The caller owns the reference returned. A failed creation is recorded with EXPECT, which does
// not stop the test, so the code after the call still runs.
template <class T>
T* Make(REFCLSID clsid) {
    T* p = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(T),
                               reinterpret_cast<void**>(&p)),
              S_OK);
    return p;
}

// QueryInterface adds a reference, so each result needs its own Release even when the source
// pointer is only borrowed. The HRESULT is dropped: an unsupported interface shows up as a null
// pointer.
template <class T>
T* As(IUnknown* u) {
    T* p = nullptr;
    u->QueryInterface(__uuidof(T), reinterpret_cast<void**>(&p));
    return p;
}

// A timeline under construction; nodes are released with it.
struct Timeline {
    IAMTimeline* tl = Make<IAMTimeline>(CLSID_AMTimeline);
    // Holds the creation reference of nodes and property setters. The pointers the helpers return
    // are therefore borrowed: they stay valid as long as this Timeline and must not be released by
    // the test.
    std::vector<IUnknown*> held;
    // The creation references go first, then the groups, and the timeline object itself last
    // because ClearAllGroups still needs it.
    ~Timeline() {
        for (auto* u : held) u->Release();
        tl->ClearAllGroups();
        tl->Release();
    }
    IAMTimelineObj* Node(TIMELINE_MAJOR_TYPE type) {
        IAMTimelineObj* o = nullptr;
        EXPECT_EQ(tl->CreateEmptyNode(&o, type), S_OK);
        held.push_back(o);
        return o;
    }
    // Groups are numbered in the order they are added, and that number is what Render takes: the
    // first call makes group 0, the second group 1. Any bits value other than 24 gives a 32-bit
    // group. Size and rate are set before the group joins the timeline.
    IAMTimelineObj* VideoGroup(int w, int h, double fps, int bits = 32) {
        IAMTimelineObj* g = Node(TIMELINE_MAJOR_TYPE_GROUP);
        CMediaType mt;
        MakeVideoType(mt, bits == 24 ? MEDIASUBTYPE_RGB24 : MEDIASUBTYPE_RGB32, w, h, 0);
        IAMTimelineGroup* grp = As<IAMTimelineGroup>(g);
        EXPECT_EQ(grp->SetMediaType(&mt), S_OK);
        EXPECT_EQ(grp->SetOutputFPS(fps), S_OK);
        grp->Release();
        EXPECT_EQ(tl->AddGroup(g), S_OK);
        return g;
    }
    // The format is fixed at two channels of 16 bits; the audio tests rely on this when they step
    // through samples in pairs.
    IAMTimelineObj* AudioGroup(int rate) {
        IAMTimelineObj* g = Node(TIMELINE_MAJOR_TYPE_GROUP);
        CMediaType mt;
        MakePcmType(mt, 2, static_cast<DWORD>(rate), 16);
        IAMTimelineGroup* grp = As<IAMTimelineGroup>(g);
        EXPECT_EQ(grp->SetMediaType(&mt), S_OK);
        grp->Release();
        EXPECT_EQ(tl->AddGroup(g), S_OK);
        return g;
    }
    // Priority -1 appends, so a track made later lies above those made earlier. The tests depend
    // on this order to know which picture covers which and what a transition starts from.
    IAMTimelineObj* Track(IAMTimelineObj* comp) {
        IAMTimelineObj* t = Node(TIMELINE_MAJOR_TYPE_TRACK);
        IAMTimelineComp* c = As<IAMTimelineComp>(comp);
        EXPECT_EQ(c->VTrackInsBefore(t, -1), S_OK);
        c->Release();
        return t;
    }
    // a and b are seconds on the timeline, ma and mb seconds within the file. Their ratio sets the
    // speed: 0 to 1 on the timeline with 0 to 2 in the file plays at double speed. The times must
    // be set before SrcAdd, which rejects a source that overlaps another on the track.
    IAMTimelineObj* Source(IAMTimelineObj* track, const std::string& path, double a, double b,
                           double ma, double mb, int stretch = RESIZEF_STRETCH) {
        IAMTimelineObj* s = Node(TIMELINE_MAJOR_TYPE_SOURCE);
        EXPECT_EQ(s->SetStartStop2(a, b), S_OK);
        IAMTimelineSrc* src = As<IAMTimelineSrc>(s);
        EXPECT_EQ(src->SetMediaTimes2(ma, mb), S_OK);
        // The name must be a real BSTR, with its length prefix, and stays the caller's to free
        // after the call.
        BSTR name = SysAllocString(Wide(path).c_str());
        EXPECT_EQ(src->SetMediaName(name), S_OK);
        SysFreeString(name);
        EXPECT_EQ(src->SetStretchMode(stretch), S_OK);
        src->Release();
        IAMTimelineTrack* t = As<IAMTimelineTrack>(track);
        EXPECT_EQ(t->SrcAdd(s), S_OK);
        t->Release();
        return s;
    }
    // A property setter with one property of values (time in seconds, value, interpolate).
    IPropertySetter* Setter(const wchar_t* name,
                            std::vector<std::tuple<double, VARIANT, DWORD>> values) {
        // The setter goes into held, so the timeline helper releases it and callers may pass the
        // result straight on to a node.
        IPropertySetter* ps = Make<IPropertySetter>(CLSID_PropertySetter);
        held.push_back(ps);
        // The last field tells AddProp how many entries to read from the array, so it must equal
        // the number of values pushed below.
        DEXTER_PARAM p{SysAllocString(name), 0, static_cast<LONG>(values.size())};
        std::vector<DEXTER_VALUE> v;
        // Seconds become 100-nanosecond units, so 1.0 is stored as 10000000. The VARIANTs are
        // copied bitwise, which suits the numbers used here; a string value would need its
        // ownership handled.
        for (auto& [t, val, interp] : values)
            v.push_back(DEXTER_VALUE{val, static_cast<REFERENCE_TIME>(t * UNITS), interp});
        EXPECT_EQ(ps->AddProp(p, v.data()), S_OK);
        SysFreeString(p.Name);
        return ps;
    }
    // With swap FALSE the picture goes from what lies below to the track that carries the
    // transition; with TRUE it goes from that track to what lies below. The class and times are
    // set before TransAdd attaches the node.
    IAMTimelineObj* Transition(IAMTimelineObj* track, REFCLSID clsid, double a, double b,
                               BOOL swap) {
        IAMTimelineObj* t = Node(TIMELINE_MAJOR_TYPE_TRANSITION);
        EXPECT_EQ(t->SetSubObjectGUID(clsid), S_OK);
        EXPECT_EQ(t->SetStartStop2(a, b), S_OK);
        IAMTimelineTrans* tr = As<IAMTimelineTrans>(t);
        tr->SetSwapInputs(swap);
        tr->Release();
        IAMTimelineTransable* on = As<IAMTimelineTransable>(track);
        EXPECT_EQ(on->TransAdd(t), S_OK);
        on->Release();
        return t;
    }
    // Priority -1 places the effect after those already on the object, so effects keep the order
    // of the calls. ps may be null for an effect that needs no properties.
    IAMTimelineObj* Effect(IAMTimelineObj* on, REFCLSID clsid, double a, double b,
                           IPropertySetter* ps) {
        IAMTimelineObj* e = Node(TIMELINE_MAJOR_TYPE_EFFECT);
        EXPECT_EQ(e->SetSubObjectGUID(clsid), S_OK);
        EXPECT_EQ(e->SetStartStop2(a, b), S_OK);
        if (ps) {
            EXPECT_EQ(e->SetPropertySetter(ps), S_OK);
        }
        IAMTimelineEffectable* fx = As<IAMTimelineEffectable>(on);
        EXPECT_EQ(fx->EffectInsBefore(e, -1), S_OK);
        fx->Release();
        return e;
    }
};

VARIANT I4(LONG v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}
VARIANT R8(double v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_R8;
    x.dblVal = v;
    return x;
}

// Copies every buffer, because the data belongs to the sample and is good only during the
// callback. The lock is there because callbacks arrive on a streaming thread.
struct Collector : plat::ComObject<ISampleGrabberCB> {
    std::mutex m;
    std::vector<std::vector<BYTE>> buffers;
    // The interface demands this method, but callback mode 1 makes the grabber call BufferCB
    // instead.
    HRESULT SampleCB(double, IMediaSample*) override { return S_OK; }
    HRESULT BufferCB(double, BYTE* data, long n) override {
        std::lock_guard<std::mutex> l(m);
        buffers.emplace_back(data, data + n);
        return S_OK;
    }
};

// Renders one group of the timeline into a grabber and gives every buffer delivered.
std::vector<std::vector<BYTE>> Render(IAMTimeline* tl, long group) {
    std::vector<std::vector<BYTE>> out;
    // The steps depend on one another: the engine needs the timeline before ConnectFrontEnd can
    // build the front of the graph, and the group output pin asked for further down comes from
    // that front end.
    IRenderEngine* engine = Make<IRenderEngine>(CLSID_RenderEngine);
    EXPECT_EQ(engine->SetTimelineObject(tl), S_OK);
    EXPECT_EQ(engine->ConnectFrontEnd(), S_OK);
    IGraphBuilder* graph = nullptr;
    EXPECT_EQ(engine->GetFilterGraph(&graph), S_OK);
    IBaseFilter* grabberFilter = Make<IBaseFilter>(CLSID_SampleGrabber);
    IBaseFilter* null = Make<IBaseFilter>(CLSID_NullRenderer);
    graph->AddFilter(grabberFilter, L"Grabber");
    graph->AddFilter(null, L"Null Renderer");
    ISampleGrabber* grabber = As<ISampleGrabber>(grabberFilter);
    auto* collector = new Collector();
    // Mode 1 selects BufferCB; mode 0 would select SampleCB, which in Collector keeps nothing.
    grabber->SetCallback(collector, 1);
    IPin* pin = nullptr;
    EXPECT_EQ(engine->GetGroupOutputPin(group, &pin), S_OK);
    IPin *gin = nullptr, *gout = nullptr, *nin = nullptr;
    // The pin may be called In or Input, so the second name is tried when the first finds nothing;
    // the output pin is handled the same way.
    grabberFilter->FindPin(L"In", &gin);
    if (!gin) grabberFilter->FindPin(L"Input", &gin);
    grabberFilter->FindPin(L"Out", &gout);
    if (!gout) grabberFilter->FindPin(L"Output", &gout);
    null->FindPin(L"In", &nin);
    EXPECT_EQ(graph->Connect(pin, gin), S_OK);
    EXPECT_EQ(graph->Connect(gout, nin), S_OK);
    IMediaFilter* mf = As<IMediaFilter>(graph);
    // Without a clock the graph runs as fast as it can rather than in real time, so a three-second
    // timeline need not take three seconds. It has to be set before Run.
    mf->SetSyncSource(nullptr);
    mf->Release();
    IMediaControl* control = As<IMediaControl>(graph);
    IMediaEvent* events = As<IMediaEvent>(graph);
    EXPECT_EQ(control->Run(), S_OK);
    long code = 0;
    // Waits at most 60 seconds. The event code is checked as well, because an abort by error or by
    // the user also ends the wait.
    EXPECT_EQ(events->WaitForCompletion(60000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    // Stopping first ends the streaming, so the buffers can then be copied without taking the
    // collector's lock.
    control->Stop();
    out = collector->buffers;
    // Pointers may still be null here, since the EXPECT checks above do not end the function when
    // a pin or interface is not obtained.
    for (IUnknown* u :
         std::initializer_list<IUnknown*>{pin, gin, gout, nin, grabber, control, events})
        if (u) u->Release();
    // Takes down what the engine built while its graph is still referenced; the pins were released
    // just before.
    engine->ScrapIt();
    engine->Release();
    grabberFilter->Release();
    null->Release();
    graph->Release();
    collector->Release();
    return out;
}

// Pixel (x, y) from the top of a bottom-up 32-bit frame, as 0xRRGGBB.
uint32_t Px(const std::vector<BYTE>& f, int w, int h, int x, int y) {
    // Row 0 of the picture is the last row in memory. For a 64x48 frame, pixel (10, 10) starts at
    // byte (37 * 64 + 10) * 4 = 9512. Bytes lie in the order blue, green, red, and the fourth is
    // left out of the result. Rows of four-byte pixels need no padding.
    const BYTE* p = f.data() + (static_cast<size_t>(h - 1 - y) * w + x) * 4;
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

// Compares blue, green and red separately, so the tolerance is in steps of one channel (0 to 255)
// and an error in blue cannot carry into green. The top byte is not compared.
void ExpectColour(uint32_t got, uint32_t want, int tolerance, const std::string& what) {
    for (int s = 0; s < 24; s += 8)
        EXPECT_NEAR(int((got >> s) & 0xFF), int((want >> s) & 0xFF), tolerance)
            << what << std::hex << " got " << got << " want " << want;
}

// a × (1 − p) + b × p per channel.
uint32_t Blend(uint32_t a, uint32_t b, double p) {
    // Halfway between 0x204080 and 0xC0A060, red is (32 + 192) / 2, green (64 + 160) / 2 and blue
    // (128 + 96) / 2, each 112, which gives 0x707070.
    uint32_t r = 0;
    for (int s = 0; s < 24; s += 8)
        r |= static_cast<uint32_t>(std::lround(((a >> s) & 0xFF) * (1 - p) + ((b >> s) & 0xFF) * p))
             << s;
    return r;
}

// A clip of one colour for its first second and another after it, losslessly coded.
std::string TwoColourClip(const std::string& name, const char* first, const char* then) {
    // The result is 30 frames of the first colour and 90 of the second. The first second serves as
    // a marker: if trimming started too early, its colour would turn up where a test expects the
    // second. FFV1 with bgr0 avoids any conversion to YUV, which is why the checks can allow as
    // little as one step.
    return Fixture(name, std::string("-f lavfi -i \"color=c=") + first +
                             ":s=64x48:r=30:d=1,format=bgr0[a];color=c=" + then +
                             ":s=64x48:r=30:d=3,format=bgr0[b];[a][b]concat=n=2:v=1:a=0[out0]\" "
                             "-c:v ffv1 -pix_fmt bgr0");
}

}  // namespace

TEST(Timeline, TrimmedClipsWithCrossfade) {
    // These are the second colours of the two clips, the ones left after trimming.
    const uint32_t c1 = 0x204080, c2 = 0xC0A060;
    std::string a = TwoColourClip("tl_a.mkv", "0x000000", "0x204080");
    std::string b = TwoColourClip("tl_b.mkv", "0xFFFFFF", "0xC0A060");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    Timeline t;
    IAMTimelineObj* g = t.VideoGroup(64, 48, 30);
    IAMTimelineObj* low = t.Track(g);
    IAMTimelineObj* high = t.Track(g);
    // Each clip trimmed past its first second; B starts one second before A ends.
    t.Source(low, a, 0, 2, 1.5, 3.5);
    // On the timeline this overlaps the first clip from 1 to 2 s, exactly the span of the fade.
    // The clips can overlap because they lie on different tracks.
    t.Source(high, b, 1, 3, 1.2, 3.2);
    t.Transition(high, CLSID_DxtFade, 1, 2, FALSE);
    REFERENCE_TIME d = 0;
    t.tl->GetDuration(&d);
    // The duration runs to the end of the last source, at 3 s, and does not add up the two lengths
    // of 2 s.
    EXPECT_EQ(d, 3 * UNITS);
    auto frames = Render(t.tl, 0);
    // Three seconds at 30 frames per second.
    ASSERT_EQ(frames.size(), 90u);
    ExpectColour(Px(frames[0], 64, 48, 10, 10), c1, 1, "first frame");
    // Frame 29 starts at 0.967 s and is the last one before the fade, which begins with frame 30.
    ExpectColour(Px(frames[29], 64, 48, 10, 10), c1, 1, "before the fade");
    // Frame 45 lies at 1.5 s, half way through the fade from 1 to 2 s, so the expected colour is
    // 0x707070.
    ExpectColour(Px(frames[45], 64, 48, 32, 24), Blend(c1, c2, 0.5), 2, "middle of the fade");
    // Frame 60 lies at 2 s, the first frame past the fade, and must show none of the first clip.
    ExpectColour(Px(frames[60], 64, 48, 10, 10), c2, 1, "after the fade");
    ExpectColour(Px(frames[89], 64, 48, 63, 47), c2, 1, "last frame");
}

// A file that alone fills the frame is scaled straight into the delivered samples; the same
// file under an empty track is composed first. Both give the same bytes, scaled or not.
TEST(Timeline, ASoleFileGivesTheComposedPictures) {
    // The first clip has the size of the group, so it needs no scaling; the second, 96x40, must be
    // both narrowed and heightened.
    const std::string clips[] = {
        Fixture("tl_yuv.avi", "-f lavfi -i testsrc2=s=64x48:r=30:d=1 -c:v mpeg4 -q:v 2"),
        Fixture("tl_yuv_wide.avi", "-f lavfi -i testsrc2=s=96x40:r=30:d=1 -c:v mpeg4 -q:v 2")};
    for (const std::string& clip : clips) {
        ASSERT_FALSE(clip.empty());
        Timeline t;
        t.Source(t.Track(t.VideoGroup(64, 48, 30)), clip, 0, 1, 0, 1);
        IAMTimelineObj* composed = t.VideoGroup(64, 48, 30);
        t.Source(t.Track(composed), clip, 0, 1, 0, 1);
        // The second track adds no picture; its presence alone makes group 1 differ from group 0.
        t.Track(composed);
        auto direct = Render(t.tl, 0), layered = Render(t.tl, 1);
        ASSERT_EQ(direct.size(), 30u) << clip;
        ASSERT_EQ(layered.size(), direct.size()) << clip;
        // Compares whole buffers, so the fourth byte of each pixel has to match too, which Px
        // would not show.
        for (size_t i = 0; i < direct.size(); ++i) EXPECT_EQ(direct[i], layered[i]) << clip << " frame " << i;
        // If the clip stood still, wrong frame timing would go unnoticed by the comparison above.
        EXPECT_NE(direct[0], direct[29]) << "the pictures move";
    }
}

// The grabber hands each sample on as it came, not a copy of it: a second grabber behind the
// first sees the very buffers the first was given.
TEST(Timeline, GrabberPassesItsSamplesOn) {
    std::string pic = Fixture("tl_still.png", "-f lavfi -i color=c=0x3060C0:s=32x24 -frames:v 1");
    ASSERT_FALSE(pic.empty());
    Timeline t;
    t.Source(t.Track(t.VideoGroup(32, 24, 10)), pic, 0, 1, 0, 1);
    // Notes the address of each sample's data. The addresses are only compared later, not read
    // through, so it does not matter that the samples are gone by then.
    struct Seen : plat::ComObject<ISampleGrabberCB> {
        std::mutex m;
        std::vector<BYTE*> buffers;
        HRESULT SampleCB(double, IMediaSample* s) override {
            BYTE* p = nullptr;
            s->GetPointer(&p);
            std::lock_guard<std::mutex> l(m);
            buffers.push_back(p);
            return S_OK;
        }
        HRESULT BufferCB(double, BYTE*, long) override { return S_OK; }
    };
    IRenderEngine* engine = Make<IRenderEngine>(CLSID_RenderEngine);
    ASSERT_EQ(engine->SetTimelineObject(t.tl), S_OK);
    ASSERT_EQ(engine->ConnectFrontEnd(), S_OK);
    IGraphBuilder* graph = nullptr;
    ASSERT_EQ(engine->GetFilterGraph(&graph), S_OK);
    IBaseFilter* first = Make<IBaseFilter>(CLSID_SampleGrabber);
    IBaseFilter* second = Make<IBaseFilter>(CLSID_SampleGrabber);
    IBaseFilter* null = Make<IBaseFilter>(CLSID_NullRenderer);
    graph->AddFilter(first, L"Grabber");
    graph->AddFilter(second, L"Grabber 2");
    graph->AddFilter(null, L"Null Renderer");
    Seen* seen[2] = {new Seen(), new Seen()};
    ISampleGrabber* grabbers[2] = {As<ISampleGrabber>(first), As<ISampleGrabber>(second)};
    // Mode 0 delivers the IMediaSample itself, from which the real data pointer can be taken.
    for (int i = 0; i < 2; ++i) grabbers[i]->SetCallback(seen[i], 0);
    IPin *out = nullptr, *in1 = nullptr, *out1 = nullptr, *in2 = nullptr, *out2 = nullptr, *nin = nullptr;
    ASSERT_EQ(engine->GetGroupOutputPin(0, &out), S_OK);
    first->FindPin(L"In", &in1);
    first->FindPin(L"Out", &out1);
    second->FindPin(L"In", &in2);
    second->FindPin(L"Out", &out2);
    null->FindPin(L"In", &nin);
    EXPECT_EQ(graph->Connect(out, in1), S_OK);
    // The two grabbers are chained directly, with no filter between them that could bring in
    // buffers of its own.
    EXPECT_EQ(graph->Connect(out1, in2), S_OK);
    EXPECT_EQ(graph->Connect(out2, nin), S_OK);
    IMediaFilter* mf = As<IMediaFilter>(graph);
    mf->SetSyncSource(nullptr);
    mf->Release();
    IMediaControl* control = As<IMediaControl>(graph);
    IMediaEvent* events = As<IMediaEvent>(graph);
    EXPECT_EQ(control->Run(), S_OK);
    long code = 0;
    EXPECT_EQ(events->WaitForCompletion(60000, &code), S_OK);
    control->Stop();
    // One second at 10 frames per second. Checking the count also keeps two empty lists from
    // passing as equal.
    ASSERT_EQ(seen[0]->buffers.size(), 10u);
    // Compares addresses in order of arrival; equal pixels in a different buffer would fail.
    EXPECT_EQ(seen[1]->buffers, seen[0]->buffers);
    for (int i = 0; i < 2; ++i) {
        // The grabbers let go of the callback objects before the test drops its own references to
        // them.
        grabbers[i]->SetCallback(nullptr, 0);
        grabbers[i]->Release();
        seen[i]->Release();
    }
    for (IUnknown* u : std::initializer_list<IUnknown*>{out, in1, out1, in2, out2, nin, control, events}) u->Release();
    engine->ScrapIt();
    engine->Release();
    for (IBaseFilter* f : {first, second, null}) f->Release();
    graph->Release();
}

// A 24-bit group gives the same pixels as a 32-bit one, packed three bytes each in rows padded
// to four bytes; seven columns leave three after the groups of four.
TEST(Timeline, TwentyFourBitGroupPacksTheSamePixels) {
    std::string pic = Fixture("tl_pattern.png", "-f lavfi -i testsrc2=s=7x5 -frames:v 1");
    ASSERT_FALSE(pic.empty());
    Timeline t;
    // Makes group 0 with 32 bits and group 1 with 24 bits from the same picture, in the order of
    // the list.
    for (int bits : {32, 24}) t.Source(t.Track(t.VideoGroup(7, 5, 5, bits)), pic, 0, 1, 0, 1);
    auto wide = Render(t.tl, 0), packed = Render(t.tl, 1);
    ASSERT_FALSE(wide.empty());
    ASSERT_EQ(packed.size(), wide.size());
    // Seven pixels take 21 bytes, rounded up to 24 per row, so five rows make 120 bytes.
    ASSERT_EQ(packed[0].size(), 5u * 24);
    int differ = 0, colours = 0;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            // Bottom-up like Px, but with the padded row length: pixel (6, 0) starts at 4 * 24 +
            // 18 = 114, and three padding bytes follow it.
            const BYTE* p = packed[0].data() + (4 - y) * 24 + x * 3;
            const uint32_t got = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
            // A comparison adds 0 or 1, so these are counts of pixels: those that differ between
            // the groups, and those unlike the top left pixel.
            differ += got != Px(wide[0], 7, 5, x, y);
            colours += got != Px(wide[0], 7, 5, 0, 0);
        }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(colours, 10);   // the pattern is not one colour
}

TEST(Timeline, ColourSourceFadesInAndStillLastsItsDuration) {
    std::string pic = Fixture("tl_still.png", "-f lavfi -i color=c=0x3060C0:s=32x24 -frames:v 1");
    ASSERT_FALSE(pic.empty());
    Timeline t;
    IAMTimelineObj* g = t.VideoGroup(32, 24, 25);
    IAMTimelineObj* video = t.Track(g);
    // The media times are both 0: a still has no length of its own, so the 2 s come from the
    // timeline span alone.
    IAMTimelineObj* still = t.Source(video, pic, 0, 2, 0, 0);
    IAMTimelineSrc* src = As<IAMTimelineSrc>(still);
    src->SetDefaultFPS(0);
    src->Release();
    // A white colour source over the first second, faded from white into the picture.
    IAMTimelineObj* aux = t.Track(g);
    IAMTimelineObj* colour = t.Node(TIMELINE_MAJOR_TYPE_SOURCE);
    colour->SetSubObjectGUID(CLSID_GenBlkVid);
    colour->SetStartStop2(0, 1);
    // White has equal channels, so it reads the same whether taken as RGB or as a colour
    // reference.
    colour->SetPropertySetter(t.Setter(L"Color", {{0.0, I4(0xFFFFFF), DEXTERF_JUMP}}));
    IAMTimelineTrack* auxTrack = As<IAMTimelineTrack>(aux);
    ASSERT_EQ(auxTrack->SrcAdd(colour), S_OK);
    auxTrack->Release();
    // Swapped, because the white lies on the upper track and has to be the starting picture,
    // giving way to the still below.
    t.Transition(aux, CLSID_DxtFade, 0, 1, TRUE);
    // A black colour source after the picture.
    IAMTimelineObj* after = t.Node(TIMELINE_MAJOR_TYPE_SOURCE);
    after->SetSubObjectGUID(CLSID_GenBlkVid);
    after->SetStartStop2(2, 3);
    // The value is a colour reference with red in the low byte, so 0x0000FF is pure red; the last
    // check expects it as 0xFF0000.
    after->SetPropertySetter(t.Setter(L"Color", {{0.0, I4(0x0000FF), DEXTERF_JUMP}}));
    IAMTimelineTrack* videoTrack = As<IAMTimelineTrack>(video);
    ASSERT_EQ(videoTrack->SrcAdd(after), S_OK);
    videoTrack->Release();
    auto frames = Render(t.tl, 0);
    // Three seconds at 25 frames per second: two of the still and one of the colour after it.
    ASSERT_EQ(frames.size(), 75u);
    ExpectColour(Px(frames[0], 32, 24, 5, 5), 0xFFFFFF, 1, "starts white");
    // Frame 12 is 0.48 of the way through the fade. Red is 255 * 0.52 + 48 * 0.48 = 156, and with
    // green 179 and blue 225 the expected colour is 0x9CB3E1.
    ExpectColour(Px(frames[12], 32, 24, 5, 5), Blend(0xFFFFFF, 0x3060C0, 12.0 / 25), 2, "half way");
    // Frames 25 to 49 run from the end of the fade to the end of the still, so the picture has to
    // hold for its whole span.
    for (int i = 25; i < 50; ++i)
        ExpectColour(Px(frames[i], 32, 24, 16, 12), 0x3060C0, 2, "still " + std::to_string(i));
    ExpectColour(Px(frames[50], 32, 24, 16, 12), 0xFF0000, 0, "colour after the still");
}

TEST(Timeline, StretchModesPlaceAWidePicture) {
    // White inside a green border 40 pixels wide.
    std::string pic = Fixture("tl_wide.png",
                              "-f lavfi -i color=c=0x00FF00:s=1280x720 -vf "
                              "drawbox=x=40:y=40:w=1200:h=640:color=white:t=fill -frames:v 1");
    ASSERT_FALSE(pic.empty());
    struct Case {
        int mode;
        int x, y;
        uint32_t want;
    };
    const uint32_t G = 0x00FF00, W = 0xFFFFFF, K = 0x000000;
    // The 1280x720 picture goes into 720x480. Stretching leaves borders of 22.5 and 26.7 pixels.
    // Cropping takes the unscaled middle from (280, 120), which is all white. Preserving the
    // aspect gives 720x405 with black bars of 37.5 rows, so row 45 is already green border.
    // Without a letterbox the picture is 853x480 and loses 66.7 columns on each side: the side
    // borders vanish, while the top and bottom ones stay.
    const Case cases[] = {
        {RESIZEF_STRETCH, 0, 0, G},
        {RESIZEF_STRETCH, 10, 240, G},
        {RESIZEF_STRETCH, 360, 240, W},
        {RESIZEF_STRETCH, 360, 470, G},
        {RESIZEF_CROP, 0, 0, W},
        {RESIZEF_CROP, 719, 479, W},
        {RESIZEF_PRESERVEASPECTRATIO, 360, 10, K},
        {RESIZEF_PRESERVEASPECTRATIO, 360, 45, G},
        {RESIZEF_PRESERVEASPECTRATIO, 5, 240, G},
        {RESIZEF_PRESERVEASPECTRATIO, 360, 240, W},
        {RESIZEF_PRESERVEASPECTRATIO, 360, 470, K},
        {RESIZEF_PRESERVEASPECTRATIO_NOLETTERBOX, 360, 5, G},
        {RESIZEF_PRESERVEASPECTRATIO_NOLETTERBOX, 5, 240, W},
        {RESIZEF_PRESERVEASPECTRATIO_NOLETTERBOX, 360, 475, G},
    };
    // Relies on the four RESIZEF constants having the values 0 to 3. A table entry with another
    // value would be skipped without a failure.
    for (int mode = 0; mode < 4; ++mode) {
        Timeline t;
        IAMTimelineObj* g = t.VideoGroup(720, 480, 10);
        // A tenth of a second at 10 frames per second gives exactly one frame.
        t.Source(t.Track(g), pic, 0, 0.1, 0, 0, mode);
        auto frames = Render(t.tl, 0);
        ASSERT_EQ(frames.size(), 1u);
        for (const Case& c : cases)
            if (c.mode == mode)
                ExpectColour(Px(frames[0], 720, 480, c.x, c.y), c.want, 12,
                             "mode " + std::to_string(mode) + " at " + std::to_string(c.x) + "," +
                                 std::to_string(c.y));
    }
}

TEST(Timeline, VolumeEnvelopeFallsToSilence) {
    std::string tone =
        Fixture("tl_tone.wav", "-f lavfi -i sine=frequency=441:sample_rate=44100:duration=3 -ac 2");
    ASSERT_FALSE(tone.empty());
    Timeline t;
    IAMTimelineObj* g = t.AudioGroup(48000);
    IAMTimelineObj* track = t.Track(g);
    t.Source(track, tone, 0, 3, 0, 3);
    // The gain stays at 1 until 1 s, then falls in a straight line to 0 at 3 s, because the last
    // value interpolates from the one before it. At 2 s it is 0.5.
    t.Effect(track, CLSID_AudMixer, 0, 3,
             t.Setter(L"Vol", {{0.0, R8(1.0), DEXTERF_JUMP},
                               {1.0, R8(1.0), DEXTERF_JUMP},
                               {3.0, R8(0.0), DEXTERF_INTERPOLATE}}));
    auto buffers = Render(t.tl, 1 - 1);
    std::vector<int16_t> pcm;
    for (auto& b : buffers) {
        // Each buffer is read as 16-bit samples, hence half as many as bytes. Left and right stay
        // interleaved in pcm.
        const auto* s = reinterpret_cast<const int16_t*>(b.data());
        pcm.insert(pcm.end(), s, s + b.size() / 2);
    }
    // Two channels of 48000 samples for 3 s make 288000. The file has 44100 per second, so this
    // also pins the length after resampling.
    ASSERT_EQ(pcm.size(), 2u * 3 * 48000);
    // Root mean square over both channels between two times in seconds. The frame index is cut to
    // a whole number before doubling, so a window starts on a left sample: 0.1 s gives index 9600.
    auto rms = [&](double from, double to) {
        double sum = 0;
        size_t a = static_cast<size_t>(from * 48000) * 2, b = static_cast<size_t>(to * 48000) * 2;
        for (size_t i = a; i < b; ++i) sum += double(pcm[i]) * pcm[i];
        return std::sqrt(sum / double(b - a));
    };
    const double full = rms(0.1, 0.9);
    // Proves there is sound at all; otherwise the ratios below would divide by almost nothing.
    EXPECT_GT(full, 1000);
    // The window is centred on 2 s, where the gain is 0.5, so the slope on both sides averages
    // out.
    EXPECT_NEAR(rms(1.95, 2.05) / full, 0.5, 0.03);
    // In the last 20 ms the gain falls from 0.01 to 0, well under the limit of 0.02.
    EXPECT_LT(rms(2.98, 3.0) / full, 0.02);
}

namespace {

DEFINE_GUID(CLSID_TestInvert, 0x5F4C6DA0, 0x3B1E, 0x4C57, 0x9A, 0x62, 0x2E, 0x8D, 0x41, 0x70, 0xC3,
            0x11);

// A one-input effect that inverts red, green and blue, through the ARGB row pointers.
class CInvert : public CDXBaseNTo1, public IDXEffect {
public:
    // These results are static because the instance is created through the class factory while
    // rendering, and the test holds no pointer to it. They carry over between renders until reset.
    static std::atomic<int> calls;
    static std::atomic<float> lastProgress;
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // IUnknown is answered from the IDXTransform side whichever base is asked, since COM
        // requires one identity pointer per object. IDispatch goes through IDXEffect, which
        // derives from it.
        if (riid == IID_IUnknown || riid == IID_IDXTransform)
            *ppv = static_cast<IDXTransform*>(this);
        else if (riid == IID_IDXEffect || riid == IID_IDispatch)
            *ppv = static_cast<IDXEffect*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // One counter serves both bases, so a reference taken through either interface keeps the whole
    // object alive.
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The count is kept in a local because refs_ is gone once the object has deleted itself.
        ULONG left = --refs_;
        if (!left) delete this;
        return left;
    }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // One property, "ManagerAddr": a pointer-sized number.
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        // Takes one name per call and ignores case. The number handed back only has to agree with
        // the one Invoke tests for.
        if (count != 1 || _wcsicmp(names[0], L"ManagerAddr") != 0) return DISP_E_UNKNOWNNAME;
        ids[0] = 10004;
        return S_OK;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        // Accepts nothing but setting the property with exactly one argument; reading it back is
        // refused too.
        if (id != 10004 || !(flags & DISPATCH_PROPERTYPUT) || !params || params->cArgs != 1)
            return DISP_E_MEMBERNOTFOUND;
        VARIANT v;
        VariantInit(&v);
        // Converts to 64 bits unsigned, so other numeric types work as well. When the conversion
        // fails, manager keeps its old value and the caller gets the error.
        HRESULT hr = VariantChangeType(&v, &params->rgvarg[0], 0, VT_UI8);
        if (SUCCEEDED(hr)) manager = static_cast<uintptr_t>(v.ullVal);
        return hr;
    }
    static std::atomic<uintptr_t> manager;
    DECLARE_IDXEFFECT_METHODS
    HRESULT WorkProc(const CDXTWorkInfoNTo1& wi, BOOL*) override {
        IDXARGBReadPtr* in = nullptr;
        IDXARGBReadWritePtr* out = nullptr;
        // Input and output are locked over their own bounds, because the block may lie at
        // different places on the two surfaces. The size used for both is that of DoBnds.
        HRESULT hr =
            InputSurface()->LockSurface(&wi.DoBnds, m_ulLockTimeOut, DXLOCKF_READ,
                                        IID_IDXARGBReadPtr, reinterpret_cast<void**>(&in), nullptr);
        if (FAILED(hr)) return hr;
        hr = OutputSurface()->LockSurface(&wi.OutputBnds, m_ulLockTimeOut, DXLOCKF_READWRITE,
                                          IID_IDXARGBReadWritePtr, reinterpret_cast<void**>(&out),
                                          nullptr);
        // The input is already locked at this point and has to be let go before returning.
        if (FAILED(hr)) {
            in->Release();
            return hr;
        }
        const LONG w = wi.DoBnds.u.D[DXB_X].Max - wi.DoBnds.u.D[DXB_X].Min;
        const LONG h = wi.DoBnds.u.D[DXB_Y].Max - wi.DoBnds.u.D[DXB_Y].Min;
        std::vector<DXSAMPLE> frame(static_cast<size_t>(w) * h);
        // FALSE asks for colours not multiplied by alpha, so flipping their bits is a true
        // inversion whatever the alpha. The final 0 means no gap between rows, which matches the
        // tightly packed vector.
        DXPACKEDRECTDESC desc{frame.data(), FALSE, RECT{0, 0, w, h}, 0};
        in->MoveToRow(0);
        in->UnpackRect(&desc);
        // The mask spares the top byte: 0xFF204080 becomes 0xFFDFBF7F, with alpha unchanged.
        for (DXSAMPLE& s : frame) s = DXSAMPLE((static_cast<DWORD>(s) ^ 0x00FFFFFFu));
        out->MoveToRow(0);
        out->PackRect(&desc);
        // Releasing the row pointers ends the locks on the surfaces, so this comes after the
        // pixels are packed.
        in->Release();
        out->Release();
        // Counts blocks of work, not frames. The test's expected 25 therefore also requires each
        // frame to be handled in a single block.
        ++calls;
        lastProgress = GetEffectProgress();
        return S_OK;
    }

private:
    // Starts at 1 for whoever creates the object; the class factory gives that reference back with
    // Release.
    std::atomic<ULONG> refs_{1};
};
std::atomic<int> CInvert::calls{0};
std::atomic<float> CInvert::lastProgress{0};
std::atomic<uintptr_t> CInvert::manager{0};

}  // namespace

TEST(Timeline, HostedEffectInvertsEveryFrame) {
    plat::RegisterComClass(CLSID_TestInvert, [](REFIID riid, void** ppv) {
        // The object starts with one reference and QueryInterface adds the caller's, so the
        // Release leaves just that one. If the interface is refused, the same Release deletes the
        // object.
        auto* e = new CInvert();
        HRESULT hr = e->QueryInterface(riid, ppv);
        e->Release();
        return hr;
    });
    std::string clip =
        Fixture("tl_moving.mkv",
                "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -c:v ffv1 -pix_fmt bgr0");
    ASSERT_FALSE(clip.empty());
    // Builds the same timeline with or without the effect, so any difference between the two
    // renders comes from the effect alone.
    auto build = [&](Timeline& t, bool effect) {
        IAMTimelineObj* g = t.VideoGroup(64, 48, 25);
        IAMTimelineObj* track = t.Track(g);
        t.Source(track, clip, 0, 1, 0, 1);
        if (!effect) return;
        // The address of an object of the program, as the pixel-filter effect is given it.
        VARIANT address;
        VariantInit(&address);
        address.vt = VT_UI8;
        // The address of the Timeline serves as a value the test can recognise later. The effect
        // stores it as a number and does not follow it.
        address.ullVal = reinterpret_cast<uintptr_t>(&t);
        t.Effect(track, CLSID_TestInvert, 0, 1,
                 t.Setter(L"ManagerAddr", {{0.0, address, DEXTERF_JUMP}}));
    };
    Timeline plain, inverted;
    build(plain, false);
    build(inverted, true);
    auto a = Render(plain.tl, 0);
    // Reset right before the render being counted, because the counter is shared by all instances.
    CInvert::calls = 0;
    auto b = Render(inverted.tl, 0);
    ASSERT_EQ(a.size(), 25u);
    ASSERT_EQ(b.size(), 25u);
    EXPECT_EQ(CInvert::calls.load(), 25);
    // The last of the 25 frames starts at 0.96 s of an effect lasting 1 s, so progress ends at
    // 24/25 and does not reach 1.
    EXPECT_NEAR(CInvert::lastProgress.load(), 24.0 / 25.0, 1e-3);
    EXPECT_EQ(CInvert::manager.load(), reinterpret_cast<uintptr_t>(&inverted));
    // Checks a grid of every fifth column and seventh row. Px leaves out the top byte, so flipping
    // 24 bits of the plain pixel gives the exact value wanted, with no tolerance.
    for (size_t f = 0; f < a.size(); ++f)
        for (int y = 0; y < 48; y += 7)
            for (int x = 0; x < 64; x += 5)
                ASSERT_EQ(Px(b[f], 64, 48, x, y), Px(a[f], 64, 48, x, y) ^ 0xFFFFFFu)
                    << "frame " << f;
    // With effects turned off the timeline renders as if the effect were not there.
    ASSERT_EQ(inverted.tl->EnableEffects(FALSE), S_OK);
    auto c = Render(inverted.tl, 0);
    ASSERT_EQ(c.size(), a.size());
    // One frame from the middle is compared in full, byte for byte.
    EXPECT_EQ(c[12], a[12]);
}

TEST(Timeline, TransitionLooksHalfWay) {
    // A is the picture of the lower track and B that of the upper one, which the transition brings
    // in.
    const uint32_t A = 0xFF0000, B = 0x0000FF;
    struct Case {
        const GUID* clsid;
        const wchar_t* prop;  // a property of the transition, or of an alpha setter on B
        std::vector<std::pair<const wchar_t*, LONG>> values;
        std::vector<std::tuple<int, int, uint32_t>> pixels;
    };
    // Pixels are chosen well to either side of the half-way edge, except for the compositor: its
    // 16x12 picture at (8, 4) covers columns 8 to 23 and rows 4 to 15, so (23, 15) is the last
    // pixel inside. For the key, alpha 128 of 255 gives red 127 and blue 128, so 0x7F0080.
    const Case cases[] = {
        {&CLSID_DxtWipeRight, nullptr, {}, {{5, 24, B}, {58, 24, A}}},
        {&CLSID_DxtWipeDown, nullptr, {}, {{32, 5, B}, {32, 42, A}}},
        {&CLSID_DxtSlideLeft, nullptr, {}, {{58, 24, B}, {5, 24, A}}},
        {&CLSID_DxtIris, nullptr, {}, {{32, 24, B}, {2, 2, A}, {32, 2, A}}},
        {&CLSID_DxtBarnDoor, nullptr, {}, {{32, 2, B}, {2, 24, A}}},
        {&CLSID_DxtCompositor,
         L"transition",
         {{L"Width", 16}, {L"Height", 12}, {L"OffsetX", 8}, {L"OffsetY", 4}},
         {{10, 6, B}, {23, 15, B}, {30, 30, A}, {2, 2, A}}},
        {&CLSID_DxtKey, L"alpha", {{L"Alpha", 128}}, {{32, 24, Blend(A, B, 128.0 / 255)}}},
    };
    for (const Case& c : cases) {
        Timeline t;
        IAMTimelineObj* g = t.VideoGroup(64, 48, 10);
        // A braced list is evaluated from left to right, so tracks[0] is sure to be the lower
        // track.
        IAMTimelineObj* tracks[2] = {t.Track(g), t.Track(g)};
        for (int i = 0; i < 2; ++i) {
            IAMTimelineObj* s = t.Node(TIMELINE_MAJOR_TYPE_SOURCE);
            s->SetSubObjectGUID(CLSID_GenBlkVid);
            s->SetStartStop2(0, 1);
            // Colour references are 0x00BBGGRR.
            s->SetPropertySetter(
                t.Setter(L"Color", {{0.0, I4(i == 0 ? 0x0000FF : 0xFF0000), DEXTERF_JUMP}}));
            IAMTimelineTrack* tr = As<IAMTimelineTrack>(tracks[i]);
            ASSERT_EQ(tr->SrcAdd(s), S_OK);
            tr->Release();
        }
        IAMTimelineObj* trans = t.Transition(tracks[1], *c.clsid, 0, 1, FALSE);
        if (c.prop) {
            IPropertySetter* ps = Make<IPropertySetter>(CLSID_PropertySetter);
            // Handing the setter to held makes the Timeline release it, as it does with those made
            // by Setter.
            t.held.push_back(ps);
            for (auto& [name, value] : c.values) {
                DEXTER_PARAM p{SysAllocString(name), 0, 1};
                DEXTER_VALUE v{I4(value), 0, DEXTERF_JUMP};
                ASSERT_EQ(ps->AddProp(p, &v), S_OK);
                SysFreeString(p.Name);
            }
            // The alpha value belongs to an effect on B's track, the other properties to the
            // transition itself. The string is built so that the text is compared and not the
            // pointers.
            if (std::wstring(c.prop) == L"alpha")
                t.Effect(tracks[1], CLSID_DxtAlphaSetter, 0, 1, ps);
            else
                trans->SetPropertySetter(ps);
        }
        auto frames = Render(t.tl, 0);
        // One second at 10 frames per second, so frame 5, read below, lies exactly half way.
        ASSERT_EQ(frames.size(), 10u);
        for (auto& [x, y, want] : c.pixels)
            ExpectColour(Px(frames[5], 64, 48, x, y), want, 2,
                         "case " + std::to_string(&c - cases));
    }
}

TEST(Timeline, FrontEndRebuildSeekingAndGraphDump) {
    Timeline t;
    IAMTimelineObj* g = t.VideoGroup(32, 24, 10);
    IAMTimelineObj* s = t.Node(TIMELINE_MAJOR_TYPE_SOURCE);
    s->SetSubObjectGUID(CLSID_GenBlkVid);
    s->SetStartStop2(0, 2);
    IAMTimelineTrack* track = As<IAMTimelineTrack>(t.Track(g));
    ASSERT_EQ(track->SrcAdd(s), S_OK);
    track->Release();
    IRenderEngine* engine = Make<IRenderEngine>(CLSID_RenderEngine);
    ASSERT_EQ(engine->SetTimelineObject(t.tl), S_OK);
    ASSERT_EQ(engine->ConnectFrontEnd(), S_OK);
    // A repeated call without changes has to give plain S_OK, in contrast to the reset warning
    // tested at the end.
    ASSERT_EQ(engine->ConnectFrontEnd(), S_OK);  // nothing changed
    IGraphBuilder* graph = nullptr;
    ASSERT_EQ(engine->GetFilterGraph(&graph), S_OK);
    IBaseFilter* grabberFilter = Make<IBaseFilter>(CLSID_SampleGrabber);
    // The graph dump is searched for this very name.
    graph->AddFilter(grabberFilter, L"Grabber");
    IPin *pin = nullptr, *gin = nullptr;
    // The pins are not available until ConnectFrontEnd has run. The grabber's input pin is kept
    // until the end, where its connection is tested again.
    ASSERT_EQ(engine->GetGroupOutputPin(0, &pin), S_OK);
    grabberFilter->FindPin(L"In", &gin);
    if (!gin) grabberFilter->FindPin(L"Input", &gin);
    ASSERT_NE(gin, nullptr);
    ASSERT_EQ(graph->Connect(pin, gin), S_OK);
    pin->Release();

    // The graph dump names the engine's filter, the grabber and their connection.
    const std::string dump = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/graph.txt";
    IXml2Dex* xml = Make<IXml2Dex>(CLSID_Xml2Dex);
    BSTR name = SysAllocString(Wide(dump).c_str());
    ASSERT_EQ(xml->WriteGrfFile(graph, name), S_OK);
    SysFreeString(name);
    xml->Release();
    std::string text;
    if (FILE* f = std::fopen(dump.c_str(), "rb")) {
        // Reads at most the first 4096 bytes, so both texts searched for must lie within them. If
        // the file cannot be opened, text stays empty and both checks fail.
        char buf[4096];
        size_t n = std::fread(buf, 1, sizeof(buf), f);
        text.assign(buf, n);
        std::fclose(f);
    }
    EXPECT_NE(text.find("FILTER \"Timeline Output\""), std::string::npos) << text;
    EXPECT_NE(text.find("-> \"Grabber\""), std::string::npos) << text;

    // Seeking: the stream starts at the new place, its first sample at stream time 0.
    IBaseFilter* null = Make<IBaseFilter>(CLSID_NullRenderer);
    graph->AddFilter(null, L"Null Renderer");
    IPin *gout = nullptr, *nin = nullptr;
    grabberFilter->FindPin(L"Out", &gout);
    if (!gout) grabberFilter->FindPin(L"Output", &gout);
    null->FindPin(L"In", &nin);
    ASSERT_EQ(graph->Connect(gout, nin), S_OK);
    // Records the start time of each buffer in seconds, which shows where the stream begins after
    // the seek.
    struct Times : plat::ComObject<ISampleGrabberCB> {
        std::mutex m;
        std::vector<double> t;
        HRESULT SampleCB(double, IMediaSample*) override { return S_OK; }
        HRESULT BufferCB(double when, BYTE*, long) override {
            std::lock_guard<std::mutex> l(m);
            t.push_back(when);
            return S_OK;
        }
    };
    auto* times = new Times();
    ISampleGrabber* grabber = As<ISampleGrabber>(grabberFilter);
    grabber->SetCallback(times, 1);
    IMediaSeeking* seeking = As<IMediaSeeking>(graph);
    ASSERT_NE(seeking, nullptr);
    // The seek goes to 1 s of the 2 s timeline.
    LONGLONG duration = 0, at = UNITS;
    seeking->GetDuration(&duration);
    EXPECT_EQ(duration, 2 * UNITS);
    // Moves the start only; the stop position is left as it was. It happens before Run, so no
    // samples from the old place get in.
    ASSERT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr,
                                    AM_SEEKING_NoPositioning),
              S_OK);
    IMediaFilter* mf = As<IMediaFilter>(graph);
    mf->SetSyncSource(nullptr);
    mf->Release();
    IMediaControl* control = As<IMediaControl>(graph);
    IMediaEvent* events = As<IMediaEvent>(graph);
    ASSERT_EQ(control->Run(), S_OK);
    long code = 0;
    EXPECT_EQ(events->WaitForCompletion(30000, &code), S_OK);
    control->Stop();
    // The whole timeline has 20 frames, and 10 of them remain after the first second.
    ASSERT_EQ(times->t.size(), 10u);
    EXPECT_DOUBLE_EQ(times->t[0], 0.0);
    // The grabber filter lives on past this point, so it must let go of the callback before the
    // test drops its reference.
    grabber->SetCallback(nullptr, 0);
    for (IUnknown* u :
         std::initializer_list<IUnknown*>{seeking, control, events, grabber, gout, nin, null})
        u->Release();
    times->Release();

    // A changed group type rebuilds the pins: connections made to them are gone.
    CMediaType mt;
    // Only the pixel format differs from before; size and rate stay the same, and that is enough
    // for a reset.
    MakeVideoType(mt, MEDIASUBTYPE_RGB24, 32, 24, 0);
    IAMTimelineGroup* grp = As<IAMTimelineGroup>(g);
    grp->SetMediaType(&mt);
    grp->Release();
    EXPECT_EQ(engine->ConnectFrontEnd(), S_WARN_OUTPUTRESET);
    // The warning comes once; with nothing changed since, the next call is plain again.
    EXPECT_EQ(engine->ConnectFrontEnd(), S_OK);
    IPin* peer = nullptr;
    // An unconnected pin answers ConnectedTo with an error, which proves the old connection was
    // really taken apart.
    EXPECT_NE(gin->ConnectedTo(&peer), S_OK);
    if (peer) peer->Release();
    gin->Release();
    engine->ScrapIt();
    engine->Release();
    grabberFilter->Release();
    graph->Release();
}

TEST(Timeline, EffectCategoriesListTransitionsAndRegisteredTransforms) {
    EnsureRegistered();
    ICatRegister* cats = Make<ICatRegister>(CLSID_StdComponentCategoriesMgr);
    ASSERT_NE(cats, nullptr);
    CATID transform = CATID_DXImageTransform;
    // Puts the test effect in the image transform category; the check on the first effects
    // category below depends on it.
    ASSERT_EQ(cats->RegisterClassImplCategories(CLSID_TestInvert, 1, &transform), S_OK);
    cats->Release();
    auto guids = [](REFCLSID category) {
        std::vector<std::wstring> out;
        ICreateDevEnum* devEnum = Make<ICreateDevEnum>(CLSID_SystemDeviceEnum);
        IEnumMoniker* e = nullptr;
        // Compares with S_OK because an empty category gives S_FALSE, which counts as success but
        // comes without an enumerator.
        if (devEnum->CreateClassEnumerator(category, &e, 0) == S_OK) {
            IMoniker* m = nullptr;
            while (e->Next(1, &m, nullptr) == S_OK) {
                IPropertyBag* bag = nullptr;
                VARIANT name, guid;
                VariantInit(&name);
                VariantInit(&guid);
                // The chain stops at the first failure, so an entry lacking either property is
                // skipped. The text is copied into the list before the VARIANT that owns it is
                // cleared.
                if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                               reinterpret_cast<void**>(&bag))) &&
                    SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) &&
                    SUCCEEDED(bag->Read(L"guid", &guid, nullptr)))
                    out.push_back(guid.bstrVal);
                // Clearing is valid even when a read failed, because both were initialised to
                // empty.
                VariantClear(&name);
                VariantClear(&guid);
                if (bag) bag->Release();
                m->Release();
            }
            e->Release();
        }
        devEnum->Release();
        return out;
    };
    auto has = [](const std::vector<std::wstring>& list, REFGUID g) {
        // Compares text, so GuidString has to write an identifier in the same form, letter case
        // included, as the property bag.
        return std::find(list.begin(), list.end(), GuidString(g)) != list.end();
    };
    const auto transitions = guids(CLSID_VideoEffects2Category);
    for (const GUID* g : {&CLSID_DxtFade, &CLSID_DxtWipeRight, &CLSID_DxtWipeDown,
                          &CLSID_DxtSlideLeft, &CLSID_DxtIris, &CLSID_DxtBarnDoor})
        EXPECT_TRUE(has(transitions, *g))
            << std::string(GuidString(*g).begin(), GuidString(*g).end());
    // The two categories have to stay apart: the registered transform appears here, while a
    // built-in transition must not.
    const auto effects = guids(CLSID_VideoEffects1Category);
    EXPECT_TRUE(has(effects, CLSID_TestInvert));
    EXPECT_FALSE(has(effects, CLSID_DxtFade));
}

TEST(Timeline, AudioSourceSpeedFollowsItsMediaTimes) {
    std::string tone =
        Fixture("tl_tone.wav", "-f lavfi -i sine=frequency=441:sample_rate=44100:duration=3 -ac 2");
    ASSERT_FALSE(tone.empty());
    // The source fills one second of timeline in each round, so these are also the speeds: normal,
    // double and half.
    for (double mediaSeconds : {1.0, 2.0, 0.5}) {
        Timeline t;
        IAMTimelineObj* g = t.AudioGroup(48000);
        t.Source(t.Track(g), tone, 0, 1, 0, mediaSeconds);
        auto buffers = Render(t.tl, 0);
        std::vector<int16_t> left;
        for (auto& b : buffers) {
            const auto* s = reinterpret_cast<const int16_t*>(b.data());
            // Takes the first of each pair, the left channel; the bound guards against half a pair
            // at the end of a buffer.
            for (size_t i = 0; i + 1 < b.size() / 2; i += 2) left.push_back(s[i]);
        }
        // One second at 48000, however much of the file was used.
        ASSERT_EQ(left.size(), 48000u);
        int crossings = 0;
        // Counts changes of sign from 0.1 to 0.9 s, leaving out the edges. At normal speed 441 Hz
        // gives about 706 crossings, and dividing by 1.6 leads back to the frequency; at double
        // speed it is about 1411, so 882 Hz.
        for (size_t i = 4800; i < 43200; ++i) crossings += (left[i - 1] < 0) != (left[i] < 0);
        // Two crossings per cycle over 0.8 s.
        EXPECT_NEAR(crossings / 1.6, 441.0 * mediaSeconds, 4.0) << mediaSeconds;
    }
}

TEST(Timeline, ObjectModelRules) {
    Timeline t;
    IAMTimelineObj* g = t.VideoGroup(32, 24, 30000.0 / 1001);
    IAMTimelineObj* track = t.Track(g);
    IAMTimelineTrack* tr = As<IAMTimelineTrack>(track);
    // Returns the result of SrcAdd so that refusals can be tested. A refused node is still held,
    // and released, by the Timeline.
    auto source = [&](double a, double b) {
        IAMTimelineObj* s = t.Node(TIMELINE_MAJOR_TYPE_SOURCE);
        s->SetStartStop2(a, b);
        return tr->SrcAdd(s);
    };
    EXPECT_EQ(source(0, 2), S_OK);
    EXPECT_EQ(source(3, 4), S_OK);
    EXPECT_EQ(source(1.5, 3.5), E_INVALIDARG);  // overlaps both
    // Ends that merely touch do not overlap: a source covers its start but not its stop.
    EXPECT_EQ(source(2, 3), S_OK);              // fills the gap exactly
    long count = 0;
    tr->GetSourcesCount(&count);
    EXPECT_EQ(count, 3);
    // at is both input and output: it says where to look from, and the loop relies on GetNextSrc
    // moving it past the source it returns.
    REFERENCE_TIME at = 0, start = 0, stop = 0;
    std::vector<REFERENCE_TIME> starts;
    IAMTimelineObj* next = nullptr;
    while (tr->GetNextSrc(&next, &at) == S_OK) {
        next->GetStartStop(&start, &stop);
        starts.push_back(start);
        next->Release();
    }
    // Sources come back by time, although the middle one was added last.
    EXPECT_EQ(starts, (std::vector<REFERENCE_TIME>{0, 2 * UNITS, 3 * UNITS}));
    REFERENCE_TIME d = 0;
    t.tl->GetDuration(&d);
    EXPECT_EQ(d, 4 * UNITS);

    // Times snap to the nearest frame and never below its exact boundary, so that
    // (stop - start) x rate gives whole frames back.
    struct Snap {
        REFERENCE_TIME in, out;
    };
    // At 29.97 frames per second a frame lasts 333666.67 units. One second is 29.97 frames, which
    // snaps to 30, exactly 10010000. 500000 is 1.4985 frames, so 1, and its boundary is rounded up
    // to 333667.
    for (Snap c :
         {Snap{UNITS, 10010000}, Snap{10010004, 10010000}, Snap{500000, 333667}, Snap{0, 0}}) {
        REFERENCE_TIME a = c.in, b = c.in;
        g->FixTimes(&a, &b);
        EXPECT_EQ(a, c.out) << c.in;
        // Cutting off the fraction must give the frame number back. 333667 gives 1, whereas 333666
        // would give 0.999998 and so 0. The 1e-9 absorbs floating-point error on exact boundaries.
        EXPECT_EQ(static_cast<long long>(a * (30000.0 / 1001) / UNITS + 1e-9),
                  static_cast<long long>(std::llround(c.in * (30000.0 / 1001) / UNITS)));
    }

    // Effects go in priority order and RemoveAll takes each out of the track.
    IAMTimelineObj* e1 = t.Effect(track, CLSID_DxtAlphaSetter, 0, 1, nullptr);
    IAMTimelineObj* e2 = t.Effect(track, CLSID_DxtAlphaSetter, 0, 1, nullptr);
    IAMTimelineEffectable* fx = As<IAMTimelineEffectable>(track);
    IAMTimelineObj* first = nullptr;
    fx->GetEffect(&first, 0);
    // Compares pointers, so the list has to return the very object that was added first.
    EXPECT_EQ(first, e1);
    first->Release();
    long effects = 0;
    fx->EffectGetCount(&effects);
    for (long i = 0; i < effects; ++i) {
        IAMTimelineObj* e = nullptr;
        // Index 0 each time, because every removal moves the next effect to the front; counting
        // the index up would miss the second one.
        ASSERT_EQ(fx->GetEffect(&e, 0), S_OK);
        EXPECT_EQ(e, i == 0 ? e1 : e2);
        // The effect detaches itself from its track. It stays valid afterwards through the
        // references here and in held.
        e->RemoveAll();
        e->Release();
    }
    fx->EffectGetCount(&effects);
    EXPECT_EQ(effects, 0);
    long sources = 0, withComps = 0;
    t.tl->GetCountOfType(0, &sources, &withComps, TIMELINE_MAJOR_TYPE_SOURCE);
    // Four sources were created, but the one refused for overlapping belongs to no track and is
    // not counted.
    EXPECT_EQ(sources, 3);
    fx->Release();
    tr->Release();
}

// A simulated DV camcorder recorded into an AVI file, read back by ffprobe.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "platform/media/capture.h"
#include "platform/media/media_internal.h"
#include "platform/media/qedit.h"
#include "platform/registry/registry.h"

using namespace plat::media;

namespace {

// The constructor runs during static initialisation, before main starts the tests, so COM is
// initialised on the thread that later runs the test bodies.
struct ComApartment {
    ComApartment() { CoInitialize(nullptr); }
} g_apartment;

// Runs cmd through the shell and returns what it wrote to standard output, read in pieces of up to
// 511 characters. The exit status is not looked at: a command that could not run gives an empty or
// short string, and the caller's search in that text then fails.
std::string Output(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (fgets(buf, sizeof(buf), p)) out += buf;
    pclose(p);
    return out;
}

// Turns the simulated devices on or off.
void Simulate(DWORD dv, DWORD hdv, DWORD tuner) {
    HKEY key = nullptr;
    // Opens the key if it exists already, so values from an earlier run are overwritten. ASSERT_EQ
    // needs a function returning void, and on failure it leaves only Simulate, not the calling
    // test.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, PLAT_CAPTURE_SETTINGS_KEY, 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // All three values are written on each call. The settings outlive a test, so a device switched
    // on by one test must be switched off explicitly by the next.
    const std::pair<const wchar_t*, DWORD> values[] = {
        {L"SimulatedDV", dv}, {L"SimulatedHDV", hdv}, {L"SimulatedTuner", tuner}};
    for (auto& [name, value] : values)
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof(value));
    RegCloseKey(key);
}

// The first device of a category, bound to its filter.
IBaseFilter* FirstDevice(REFCLSID category) {
    // Comes before the first CoCreateInstance. CaptureGraph makes no such call itself, so the
    // tests here build it after FirstDevice has returned.
    EnsureRegistered();
    ICreateDevEnum* devEnum = nullptr;
    IEnumMoniker* monikers = nullptr;
    IMoniker* moniker = nullptr;
    IBaseFilter* filter = nullptr;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                     reinterpret_cast<void**>(&devEnum));
    // CreateClassEnumerator answers S_FALSE with a null enumerator for an empty category, and that
    // would pass a SUCCEEDED test. Comparing with S_OK keeps Next from being called on null;
    // filter then stays null and the caller's ASSERT_NE reports it.
    if (devEnum && devEnum->CreateClassEnumerator(category, &monikers, 0) == S_OK &&
        monikers->Next(1, &moniker, nullptr) == S_OK)
        moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    // Any of the three can be null when an earlier step failed. The returned filter has a
    // reference of its own, which the caller must release.
    for (IUnknown* u : std::initializer_list<IUnknown*>{moniker, monikers, devEnum})
        if (u) u->Release();
    return filter;
}

// A filter graph with a capture graph builder bound to it.
struct CaptureGraph {
    // Both pointers are owned here and released by the destructor. The tests release their own
    // filter and pin references at their end, while this object is still in scope.
    IGraphBuilder* graph = nullptr;
    ICaptureGraphBuilder2* builder = nullptr;
    CaptureGraph() {
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void**>(&graph));
        CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                         IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&builder));
        // From here on RenderStream and SetOutputFileName add their filters to this graph, the
        // same one that RunUntil starts and stops.
        builder->SetFiltergraph(graph);
    }
    ~CaptureGraph() {
        builder->Release();
        graph->Release();
    }
    // Runs the graph for a while and stops it.
    void RunFor(int seconds) {
        // A condition that never holds makes RunUntil use up the whole time, so RunFor(2) runs for
        // two seconds. The false it returns carries no news and is dropped.
        RunUntil([] { return false; }, std::chrono::seconds(seconds));
    }
    // Runs the graph until `done` holds (checked every few milliseconds) or `bound` has
    // passed, and stops it; true when `done` held.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
        IMediaControl* control = nullptr;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        EXPECT_EQ(control->Run(), S_OK);
        const auto until = std::chrono::steady_clock::now() + bound;
        bool held = false;
        // The condition is tested before the clock, so it is asked at least once, and a condition
        // that holds just as the time runs out still counts as held.
        while (!(held = done()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The graph is stopped before returning because the callers hand the recorded file to
        // ffprobe next, and the writing filters must have finished with it by then.
        EXPECT_EQ(control->Stop(), S_OK);
        control->Release();
        return held;
    }
};

// Gives the same path twice: wide for the COM call, and narrow through native for the ffprobe
// command line. DVDSUITE_TEST_ROOT must be set.
std::wstring TestFile(const std::string& name, std::string* native) {
    *native = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/" + name;
    // Each char is widened by itself with no decoding, so the path has to be plain ASCII.
    return std::wstring(native->begin(), native->end());
}

// Counts the frames that pass the preview grabber. BufferCB runs on a streaming thread while the
// test thread polls frames, which is why the counters are atomic.
struct FrameCounter : plat::ComObject<ISampleGrabberCB> {
    std::atomic<int> frames{0};
    std::atomic<int> datedFrames{0};
    HRESULT SampleCB(double, IMediaSample*) override { return S_OK; }
    HRESULT BufferCB(double, BYTE* data, long n) override {
        // A 525-line DV frame is ten sequences of 12000 bytes, and 72000 is where the seventh
        // begins. The length is tested first, so the fixed offsets are read only in a buffer of
        // 120000 bytes. A buffer of another size still raises frames, and the two counts then
        // differ.
        ++frames;
        // The recording date and time packs of a 525-line frame.
        if (n == 120000 && data[72000 + 118] == 0x62 && data[72000 + 126] == 0x63) ++datedFrames;
        return S_OK;
    }
};

}  // namespace

TEST(CaptureTool, DvCamcorderRecordsTypeTwoAvi) {
    // The settings are written before the device is looked up, so that the enumeration in
    // FirstDevice finds the DV camcorder and neither of the other two.
    Simulate(1, 0, 0);
    IBaseFilter* camera = FirstDevice(CLSID_VideoInputDeviceCategory);
    ASSERT_NE(camera, nullptr);
    CaptureGraph cg;
    ASSERT_EQ(cg.graph->AddFilter(camera, L"Video Capture"), S_OK);
    // The capture windows' DV graph: a tee, the capture branch into the AVI file, the
    // preview branch through the DV splitter into a grabber.
    IBaseFilter *tee = nullptr, *splitter = nullptr, *grabberFilter = nullptr, *mux = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_SmartTee, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&tee)),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_DVSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&splitter)),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&grabberFilter)),
              S_OK);
    // The filters must be in the graph before their pins can be connected, so all three are added
    // first.
    cg.graph->AddFilter(tee, L"Video Smart Tee0013");
    cg.graph->AddFilter(splitter, L"DV Splitter");
    cg.graph->AddFilter(grabberFilter, L"Grabber");
    ISampleGrabber* grabber = nullptr;
    grabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&grabber));
    // Only the major type and the subtype are asked for; the zeroed rest leaves the format open.
    // Asking for DV keeps the frames compressed, so BufferCB sees whole DV frames and not decoded
    // pictures.
    AM_MEDIA_TYPE want{};
    want.majortype = MEDIATYPE_Video;
    want.subtype = MEDIASUBTYPE_dvsd;
    grabber->SetMediaType(&want);
    auto* counter = new FrameCounter();
    // The 1 selects BufferCB; 0 would select SampleCB, which counts nothing here.
    grabber->SetCallback(counter, 1);
    // With the tee given as the last filter, the builder joins the camera's interleaved capture
    // pin to the tee's input. The tee's outputs are connected by hand below.
    ASSERT_EQ(cg.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, camera,
                                       nullptr, tee),
              S_OK);
    IPin *preview = nullptr, *splitIn = nullptr, *splitVideo = nullptr, *grabIn = nullptr;
    ASSERT_EQ(tee->FindPin(L"Preview", &preview), S_OK);
    // TRUE and 0 ask for the first pin in that direction that is not connected yet, whatever its
    // name or type.
    ASSERT_EQ(cg.builder->FindPin(splitter, PINDIR_INPUT, nullptr, nullptr, TRUE, 0, &splitIn),
              S_OK);
    ASSERT_EQ(cg.graph->Connect(preview, splitIn), S_OK);
    // Looked up after the splitter's input is connected. The first free output is expected to
    // carry the video, since the grabber it goes to takes DV video only.
    ASSERT_EQ(cg.builder->FindPin(splitter, PINDIR_OUTPUT, nullptr, nullptr, TRUE, 0, &splitVideo),
              S_OK);
    ASSERT_EQ(cg.builder->FindPin(grabberFilter, PINDIR_INPUT, nullptr, nullptr, TRUE, 0, &grabIn),
              S_OK);
    ASSERT_EQ(cg.graph->Connect(splitVideo, grabIn), S_OK);
    std::string path;
    IFileSinkFilter* sink = nullptr;
    // Adds the AVI multiplexer and the file writer to the graph and returns both, so they are in
    // place when the capture pin is rendered.
    ASSERT_EQ(cg.builder->SetOutputFileName(&MEDIASUBTYPE_Avi,
                                            TestFile("capture.avi", &path).c_str(), &mux, &sink),
              S_OK);
    IPin* capture = nullptr;
    ASSERT_EQ(tee->FindPin(L"Capture", &capture), S_OK);
    // Render tries the filters already in the graph before it adds others, so the capture branch
    // finds its way into the multiplexer. No target filter is named here.
    ASSERT_EQ(cg.graph->Render(capture), S_OK);
    // Five seconds of tape. The camcorder paces its frames by the clock but never drops
    // one, so on a slow machine the same recording only takes longer: wait for the frames,
    // not for the time.
    constexpr int kFrames = 150;
    // 150 frames at 30000/1001 a second last 5.005 seconds. The two minutes only bound a run that
    // is stuck or very slow; a normal run ends as soon as the count is reached.
    ASSERT_TRUE(cg.RunUntil([&] { return counter->frames.load() >= kFrames; },
                            std::chrono::minutes(2)))
        << counter->frames.load() << " frames";
    // Read after the graph has stopped, so the number is final. It can be above 150, because
    // frames go on arriving between the last poll and the stop.
    const int frames = counter->frames.load();
    EXPECT_EQ(counter->datedFrames.load(), frames);

    // The compact writer prints one line for each stream, with fields in ffprobe's own order and
    // not in the order of the request: codec_name comes before codec_type in the strings looked
    // for below.
    const std::string probe = Output(
        "ffprobe -v error -show_entries stream=codec_type,codec_name,sample_rate,nb_frames "
        "-show_entries format=duration -of compact '" +
        path + "'");
    EXPECT_NE(probe.find("codec_name=dvvideo|codec_type=video"), std::string::npos) << probe;
    // A separate PCM stream beside the video is what makes this a type 2 file; in type 1 the sound
    // stays inside the DV stream.
    EXPECT_NE(probe.find("codec_name=pcm_s16le|codec_type=audio|sample_rate=48000"),
              std::string::npos)
        << probe;
    // The word and its equals sign are nine characters, the offset used below to reach the number.
    // For exactly 150 frames the expected length is 5.005 seconds, and the 0.4 allowed either way
    // is about twelve frames.
    const size_t at = probe.find("duration=");
    ASSERT_NE(at, std::string::npos) << probe;
    // The file holds what the preview showed (up to the frames in flight when it stopped).
    EXPECT_NEAR(std::stod(probe.substr(at + 9)), frames * 1001 / 30000.0, 0.4) << probe;
    // The grabber lets go of the callback before the test gives up its own reference to the
    // counter at the end.
    grabber->SetCallback(nullptr, 0);
    for (IUnknown* u :
         std::initializer_list<IUnknown*>{capture, preview, splitIn, splitVideo, grabIn, sink, mux,
                                          grabber, grabberFilter, splitter, tee, camera})
        if (u) u->Release();
    counter->Release();
}

TEST(CaptureTool, TimelineThroughTheMpeg2EncoderStandIn) {
    EnsureRegistered();
    IAMTimeline* tl = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_AMTimeline, nullptr, CLSCTX_INPROC_SERVER, IID_IAMTimeline,
                               reinterpret_cast<void**>(&tl)),
              S_OK);
    // Keeps the reference that CreateEmptyNode returned for each node, so the raw pointers below
    // stay valid until the loop at the end of the test releases them.
    std::vector<IUnknown*> held;
    auto node = [&](TIMELINE_MAJOR_TYPE t) {
        IAMTimelineObj* o = nullptr;
        tl->CreateEmptyNode(&o, t);
        held.push_back(o);
        return o;
    };
    // A two-second red picture and silence, as the slide-show maker's groups are made.
    IAMTimelineObj* vg = node(TIMELINE_MAJOR_TYPE_GROUP);
    IAMTimelineObj* ag = node(TIMELINE_MAJOR_TYPE_GROUP);
    CMediaType vt, at;
    MakeVideoType(vt, MEDIASUBTYPE_RGB24, 720, 480, 0);
    MakePcmType(at, 2, 48000, 16);
    IAMTimelineGroup* g = nullptr;
    vg->QueryInterface(IID_IAMTimelineGroup, reinterpret_cast<void**>(&g));
    g->SetMediaType(&vt);
    g->SetOutputFPS(29.97);
    g->Release();
    ag->QueryInterface(IID_IAMTimelineGroup, reinterpret_cast<void**>(&g));
    g->SetMediaType(&at);
    g->Release();
    // The order of these two calls sets the group numbers: the video is group 0 and the audio
    // group 1, as GetGroupOutputPin is asked below.
    tl->AddGroup(vg);
    tl->AddGroup(ag);
    IAMTimelineObj* track = node(TIMELINE_MAJOR_TYPE_TRACK);
    IAMTimelineComp* comp = nullptr;
    vg->QueryInterface(IID_IAMTimelineComp, reinterpret_cast<void**>(&comp));
    // A priority of -1 puts the track after any others in the group.
    comp->VTrackInsBefore(track, -1);
    comp->Release();
    IAMTimelineObj* red = node(TIMELINE_MAJOR_TYPE_SOURCE);
    // The source names a generator class in place of a media file, so the timeline needs no input
    // from disk.
    red->SetSubObjectGUID(CLSID_GenBlkVid);
    // Times are in units of 100 nanoseconds and UNITS is one second, so the source lasts from 0 to
    // 20000000.
    red->SetStartStop(0, 2 * UNITS);
    IPropertySetter* ps = nullptr;
    CoCreateInstance(CLSID_PropertySetter, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertySetter,
                     reinterpret_cast<void**>(&ps));
    // The last field says that one value follows, and AddProp is given the address of that single
    // DEXTER_VALUE.
    DEXTER_PARAM p{SysAllocString(L"Color"), 0, 1};
    DEXTER_VALUE v{};
    v.v.vt = VT_I4;
    v.v.lVal = 0x0000FF;
    ps->AddProp(p, &v);
    SysFreeString(p.Name);
    red->SetPropertySetter(ps);
    ps->Release();
    IAMTimelineTrack* tt = nullptr;
    track->QueryInterface(IID_IAMTimelineTrack, reinterpret_cast<void**>(&tt));
    // The source is added with its times and its colour already set.
    ASSERT_EQ(tt->SrcAdd(red), S_OK);
    tt->Release();
    IAMTimelineObj* atrack = node(TIMELINE_MAJOR_TYPE_TRACK);
    ag->QueryInterface(IID_IAMTimelineComp, reinterpret_cast<void**>(&comp));
    // No source is put on this track, so the audio group yields only silence.
    comp->VTrackInsBefore(atrack, -1);
    comp->Release();

    IRenderEngine* engine = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_RenderEngine, nullptr, CLSCTX_INPROC_SERVER, IID_IRenderEngine,
                               reinterpret_cast<void**>(&engine)),
              S_OK);
    engine->SetTimelineObject(tl);
    // Builds the graph up to the groups' output pins. It needs the timeline set first, and the
    // graph and the pins are fetched only afterwards.
    ASSERT_EQ(engine->ConnectFrontEnd(), S_OK);
    IGraphBuilder* graph = nullptr;
    engine->GetFilterGraph(&graph);
    ICaptureGraphBuilder2* builder = nullptr;
    CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                     IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&builder));
    // The builder must work on the engine's own graph: the encoder has to be in the same graph as
    // the group pins for Connect to join them.
    builder->SetFiltergraph(graph);
    std::string path;
    IBaseFilter* encoder = nullptr;
    IFileSinkFilter* sink = nullptr;
    // SetOutputFileName accepts the class of a multiplexer as well as a media subtype, so the
    // encoder itself comes back where the AVI test gets its multiplexer.
    ASSERT_EQ(builder->SetOutputFileName(&CLSID_Mpeg2EncoderMux,
                                         TestFile("slides.mpg", &path).c_str(), &encoder, &sink),
              S_OK);
    IMpeg2AudioSettings* audio = nullptr;
    ASSERT_EQ(encoder->QueryInterface(IID_IMpeg2AudioSettings, reinterpret_cast<void**>(&audio)),
              S_OK);
    BYTE rec[MPEG2_AUDIO_SETTINGS_SIZE];
    // The record is filled with defaults first and only one byte is changed. The probe below
    // checks that the change arrived, as bit_rate=128000.
    audio->GetAudioDefaults(rec, 4);
    rec[12] = 8;  // 128 kbit/s
    ASSERT_EQ(audio->SetAudioSettings(rec), S_OK);
    audio->Release();
    IPin *vpin = nullptr, *apin = nullptr, *vin = nullptr, *ain = nullptr;
    engine->GetGroupOutputPin(0, &vpin);
    engine->GetGroupOutputPin(1, &apin);
    encoder->FindPin(L"Video In", &vin);
    encoder->FindPin(L"Audio In", &ain);
    ASSERT_EQ(graph->Connect(vpin, vin), S_OK);
    ASSERT_EQ(graph->Connect(apin, ain), S_OK);
    IMediaFilter* mf = nullptr;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf));
    // Without a clock the graph runs as fast as the encoder can work and does not take the
    // timeline's two seconds.
    mf->SetSyncSource(nullptr);
    mf->Release();
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    ASSERT_EQ(control->Run(), S_OK);
    long code = 0;
    // Waits up to 60 seconds. The code is checked as well, since an aborted graph also ends the
    // wait but with another event.
    EXPECT_EQ(events->WaitForCompletion(60000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    control->Stop();
    const std::string probe = Output(
        "ffprobe -v error -show_entries stream=codec_name,width,height,sample_rate,bit_rate "
        "-show_entries format=format_name,duration -of compact '" +
        path + "'");
    EXPECT_NE(probe.find("codec_name=mpeg2video|width=720|height=480"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_name=mp2|sample_rate=48000|bit_rate=128000"), std::string::npos)
        << probe;
    EXPECT_NE(probe.find("format_name=mpeg"), std::string::npos) << probe;
    // Without an aspect code in the settings the picture is 4:3, as DVD-Video needs it.
    const std::string aspect = Output("ffprobe -v error -select_streams v:0 -show_entries "
                                      "stream=display_aspect_ratio -of csv=p=0 '" + path + "'");
    // rfind with position 0 matches only at the start of the text, so the line break that ffprobe
    // adds after the ratio does no harm.
    EXPECT_EQ(aspect.rfind("4:3", 0), 0u) << aspect;
    for (IUnknown* u : std::initializer_list<IUnknown*>{vpin, apin, vin, ain, control, events, sink,
                                                        encoder, builder})
        if (u) u->Release();
    // Takes the engine's graph apart once the test has let go of its pins and of the encoder.
    engine->ScrapIt();
    engine->Release();
    graph->Release();
    for (IUnknown* u : held) u->Release();
    tl->ClearAllGroups();
    tl->Release();
}

TEST(CaptureTool, HdvCamcorderStreamStoredByTheTransportStreamWriter) {
    Simulate(0, 1, 0);
    IBaseFilter* camera = FirstDevice(CLSID_VideoInputDeviceCategory);
    ASSERT_NE(camera, nullptr);
    CaptureGraph cg;
    cg.graph->AddFilter(camera, L"Video Capture");
    std::string path;
    IBaseFilter* writer = nullptr;
    IFileSinkFilter* sink = nullptr;
    ASSERT_EQ(cg.builder->SetOutputFileName(&CLSID_MpegTsWriter,
                                            TestFile("tape.m2t", &path).c_str(), &writer, &sink),
              S_OK);
    // No media type is given, so the camera's capture pin is connected with whatever type it
    // offers. The stream is stored without an encoder, and the 1440x1080 checked below comes from
    // the camera.
    ASSERT_EQ(cg.builder->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, camera, nullptr, writer),
              S_OK);
    cg.RunFor(2);
    const std::string probe = Output(
        "ffprobe -v error -show_entries stream=codec_name,width,height -show_entries "
        "format=format_name -of compact '" +
        path + "'");
    EXPECT_NE(probe.find("codec_name=mpeg2video|width=1440|height=1080"), std::string::npos)
        << probe;
    EXPECT_NE(probe.find("format_name=mpegts"), std::string::npos) << probe;
    // No null tests are needed here: the assertions above have ended the test already if one of
    // these could not be had.
    for (IUnknown* u : std::initializer_list<IUnknown*>{sink, writer, camera}) u->Release();
}

TEST(CaptureTool, TunerCardRecordsRawVideoAndPcmIntoAvi) {
    Simulate(0, 0, 1);
    IBaseFilter* video = FirstDevice(CLSID_VideoInputDeviceCategory);
    // The tuner card shows up as two devices in two categories. One Simulate call has to bring up
    // both.
    IBaseFilter* audio = FirstDevice(CLSID_AudioInputDeviceCategory);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    CaptureGraph cg;
    cg.graph->AddFilter(video, L"Video Capture");
    cg.graph->AddFilter(audio, L"Audio Capture");
    std::string path;
    IBaseFilter* mux = nullptr;
    IFileSinkFilter* sink = nullptr;
    ASSERT_EQ(cg.builder->SetOutputFileName(&MEDIASUBTYPE_Avi,
                                            TestFile("analog.avi", &path).c_str(), &mux, &sink),
              S_OK);
    ASSERT_EQ(
        cg.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, video, nullptr, mux),
        S_OK);
    // The second stream goes into the same multiplexer as the video, so both end in one file.
    ASSERT_EQ(
        cg.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, audio, nullptr, mux),
        S_OK);
    cg.RunFor(2);
    const std::string probe = Output(
        "ffprobe -v error -show_entries stream=codec_name,width,height,pix_fmt,sample_rate "
        "-of compact '" +
        path + "'");
    // RGB24 lies in memory as blue, green, red, which is why ffprobe names it bgr24.
    EXPECT_NE(probe.find("codec_name=rawvideo|width=720|height=480|pix_fmt=bgr24"),
              std::string::npos)
        << probe;
    EXPECT_NE(probe.find("codec_name=pcm_s16le|sample_rate=48000"), std::string::npos) << probe;
    for (IUnknown* u : std::initializer_list<IUnknown*>{sink, mux, video, audio}) u->Release();
}

TEST(CaptureTool, DvCamcorderRecordsMpeg2ThroughTheEncoderStandIn) {
    Simulate(1, 0, 0);
    IBaseFilter* camera = FirstDevice(CLSID_VideoInputDeviceCategory);
    ASSERT_NE(camera, nullptr);
    CaptureGraph cg;
    cg.graph->AddFilter(camera, L"Video Capture");
    std::string path;
    IBaseFilter* encoder = nullptr;
    IFileSinkFilter* sink = nullptr;
    ASSERT_EQ(cg.builder->SetOutputFileName(&CLSID_Mpeg2EncoderMux,
                                            TestFile("dv.mpg", &path).c_str(), &encoder, &sink),
              S_OK);
    IPin* capture = nullptr;
    // Picks the camera's interleaved pin, which carries sound and picture in one stream.
    ASSERT_EQ(cg.builder->FindPin(camera, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE,
                                  &MEDIATYPE_Interleaved, TRUE, 0, &capture),
              S_OK);
    // The encoder is in the graph already, so Render can end both halves of the stream there and
    // add what is needed to split and decode it. The probe asks for both an MPEG-2 picture and an
    // MP2 sound stream.
    ASSERT_EQ(cg.graph->Render(capture), S_OK);
    cg.RunFor(2);
    const std::string probe = Output(
        "ffprobe -v error -show_entries stream=codec_name,width,height,sample_rate "
        "-of compact '" +
        path + "'");
    EXPECT_NE(probe.find("codec_name=mpeg2video|width=720|height=480"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_name=mp2|sample_rate=48000"), std::string::npos) << probe;
    for (IUnknown* u : std::initializer_list<IUnknown*>{capture, sink, encoder, camera})
        u->Release();
}

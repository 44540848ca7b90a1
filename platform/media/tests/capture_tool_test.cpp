// A simulated DV camcorder recorded into an AVI file, read back by ffprobe.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/media/capture.h"
#include "platform/media/media_internal.h"
#include "platform/media/qedit.h"
#include "platform/registry/registry.h"

using namespace plat::media;

namespace {

struct ComApartment {
    ComApartment() { CoInitialize(nullptr); }
} g_apartment;

std::string Output(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (fgets(buf, sizeof(buf), p)) out += buf;
    pclose(p);
    return out;
}

struct FrameCounter : plat::ComObject<ISampleGrabberCB> {
    std::atomic<int> frames{0};
    std::atomic<int> datedFrames{0};
    HRESULT SampleCB(double, IMediaSample*) override { return S_OK; }
    HRESULT BufferCB(double, BYTE* data, long n) override {
        ++frames;
        // The recording date and time packs of a 525-line frame.
        if (n == 120000 && data[72000 + 118] == 0x62 && data[72000 + 126] == 0x63) ++datedFrames;
        return S_OK;
    }
};

}  // namespace

TEST(CaptureTool, DvCamcorderRecordsTypeTwoAvi) {
    EnsureRegistered();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, PLAT_CAPTURE_SETTINGS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    DWORD on = 1;
    RegSetValueExW(key, L"SimulatedDV", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof(on));
    RegCloseKey(key);

    ICreateDevEnum* devEnum = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                               reinterpret_cast<void**>(&devEnum)),
              S_OK);
    IEnumMoniker* monikers = nullptr;
    ASSERT_EQ(devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0), S_OK);
    IMoniker* moniker = nullptr;
    ASSERT_EQ(monikers->Next(1, &moniker, nullptr), S_OK);
    IBaseFilter* camera = nullptr;
    ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&camera)), S_OK);

    IGraphBuilder* graph = nullptr;
    ICaptureGraphBuilder2* builder = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                               reinterpret_cast<void**>(&builder)),
              S_OK);
    builder->SetFiltergraph(graph);
    ASSERT_EQ(graph->AddFilter(camera, L"Video Capture"), S_OK);

    // The capture windows' DV graph: a tee, the capture branch into the AVI file, the
    // preview branch through the DV splitter into a grabber.
    IBaseFilter *tee = nullptr, *splitter = nullptr, *grabberFilter = nullptr, *mux = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_SmartTee, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&tee)), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_DVSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&splitter)), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&grabberFilter)),
              S_OK);
    graph->AddFilter(tee, L"Video Smart Tee0013");
    graph->AddFilter(splitter, L"DV Splitter");
    graph->AddFilter(grabberFilter, L"Grabber");
    ISampleGrabber* grabber = nullptr;
    grabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&grabber));
    AM_MEDIA_TYPE want{};
    want.majortype = MEDIATYPE_Video;
    want.subtype = MEDIASUBTYPE_dvsd;
    grabber->SetMediaType(&want);
    auto* counter = new FrameCounter();
    grabber->SetCallback(counter, 1);
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, camera, nullptr, tee), S_OK);
    IPin *preview = nullptr, *splitIn = nullptr, *splitVideo = nullptr, *grabIn = nullptr;
    ASSERT_EQ(tee->FindPin(L"Preview", &preview), S_OK);
    ASSERT_EQ(builder->FindPin(splitter, PINDIR_INPUT, nullptr, nullptr, TRUE, 0, &splitIn), S_OK);
    ASSERT_EQ(graph->Connect(preview, splitIn), S_OK);
    ASSERT_EQ(builder->FindPin(splitter, PINDIR_OUTPUT, nullptr, nullptr, TRUE, 0, &splitVideo), S_OK);
    ASSERT_EQ(builder->FindPin(grabberFilter, PINDIR_INPUT, nullptr, nullptr, TRUE, 0, &grabIn), S_OK);
    ASSERT_EQ(graph->Connect(splitVideo, grabIn), S_OK);

    const std::string path = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/capture.avi";
    IFileSinkFilter* sink = nullptr;
    ASSERT_EQ(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, std::wstring(path.begin(), path.end()).c_str(), &mux, &sink), S_OK);
    IPin* capture = nullptr;
    ASSERT_EQ(tee->FindPin(L"Capture", &capture), S_OK);
    ASSERT_EQ(graph->Render(capture), S_OK);

    IMediaControl* control = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    ASSERT_EQ(control->Run(), S_OK);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    ASSERT_EQ(control->Stop(), S_OK);
    EXPECT_GE(counter->frames.load(), 140);
    EXPECT_EQ(counter->datedFrames.load(), counter->frames.load());

    const std::string probe = Output("ffprobe -v error -show_entries stream=codec_type,codec_name,sample_rate,nb_frames "
                                  "-show_entries format=duration -of compact '" + path + "'");
    EXPECT_NE(probe.find("codec_name=dvvideo|codec_type=video"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_name=pcm_s16le|codec_type=audio|sample_rate=48000"), std::string::npos) << probe;
    const size_t at = probe.find("duration=");
    ASSERT_NE(at, std::string::npos) << probe;
    EXPECT_NEAR(std::stod(probe.substr(at + 9)), 5.0, 0.4) << probe;

    for (IUnknown* u : std::initializer_list<IUnknown*>{capture, preview, splitIn, splitVideo, grabIn, sink, mux, control,
                                                         grabber, grabberFilter, splitter, tee, camera, moniker, monikers,
                                                         devEnum, builder, graph})
        if (u) u->Release();
    counter->Release();
}

TEST(CaptureTool, TimelineThroughTheMpeg2EncoderStandIn) {
    EnsureRegistered();
    IAMTimeline* tl = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_AMTimeline, nullptr, CLSCTX_INPROC_SERVER, IID_IAMTimeline, reinterpret_cast<void**>(&tl)), S_OK);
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
    tl->AddGroup(vg);
    tl->AddGroup(ag);
    IAMTimelineObj* track = node(TIMELINE_MAJOR_TYPE_TRACK);
    IAMTimelineComp* comp = nullptr;
    vg->QueryInterface(IID_IAMTimelineComp, reinterpret_cast<void**>(&comp));
    comp->VTrackInsBefore(track, -1);
    comp->Release();
    IAMTimelineObj* red = node(TIMELINE_MAJOR_TYPE_SOURCE);
    red->SetSubObjectGUID(CLSID_GenBlkVid);
    red->SetStartStop(0, 2 * UNITS);
    IPropertySetter* ps = nullptr;
    CoCreateInstance(CLSID_PropertySetter, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertySetter, reinterpret_cast<void**>(&ps));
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
    ASSERT_EQ(tt->SrcAdd(red), S_OK);
    tt->Release();
    IAMTimelineObj* atrack = node(TIMELINE_MAJOR_TYPE_TRACK);
    ag->QueryInterface(IID_IAMTimelineComp, reinterpret_cast<void**>(&comp));
    comp->VTrackInsBefore(atrack, -1);
    comp->Release();

    IRenderEngine* engine = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_RenderEngine, nullptr, CLSCTX_INPROC_SERVER, IID_IRenderEngine, reinterpret_cast<void**>(&engine)), S_OK);
    engine->SetTimelineObject(tl);
    ASSERT_EQ(engine->ConnectFrontEnd(), S_OK);
    IGraphBuilder* graph = nullptr;
    engine->GetFilterGraph(&graph);
    ICaptureGraphBuilder2* builder = nullptr;
    CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&builder));
    builder->SetFiltergraph(graph);
    const std::string path = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/slides.mpg";
    IBaseFilter* encoder = nullptr;
    IFileSinkFilter* sink = nullptr;
    ASSERT_EQ(builder->SetOutputFileName(&CLSID_Mpeg2EncoderMux, std::wstring(path.begin(), path.end()).c_str(), &encoder, &sink), S_OK);
    IMpeg2AudioSettings* audio = nullptr;
    ASSERT_EQ(encoder->QueryInterface(IID_IMpeg2AudioSettings, reinterpret_cast<void**>(&audio)), S_OK);
    BYTE rec[MPEG2_AUDIO_SETTINGS_SIZE];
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
    mf->SetSyncSource(nullptr);
    mf->Release();
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    ASSERT_EQ(control->Run(), S_OK);
    long code = 0;
    EXPECT_EQ(events->WaitForCompletion(60000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    control->Stop();
    const std::string probe = Output("ffprobe -v error -show_entries stream=codec_name,width,height,sample_rate,bit_rate "
                                     "-show_entries format=format_name,duration -of compact '" + path + "'");
    EXPECT_NE(probe.find("codec_name=mpeg2video|width=720|height=480"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_name=mp2|sample_rate=48000|bit_rate=128000"), std::string::npos) << probe;
    EXPECT_NE(probe.find("format_name=mpeg"), std::string::npos) << probe;
    for (IUnknown* u : std::initializer_list<IUnknown*>{vpin, apin, vin, ain, control, events, sink, encoder, builder})
        if (u) u->Release();
    engine->ScrapIt();
    engine->Release();
    graph->Release();
    for (IUnknown* u : held) u->Release();
    tl->ClearAllGroups();
    tl->Release();
}

TEST(CaptureTool, HdvCamcorderStreamStoredByTheTransportStreamWriter) {
    EnsureRegistered();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, PLAT_CAPTURE_SETTINGS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    DWORD on = 1, off = 0;
    RegSetValueExW(key, L"SimulatedDV", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof(off));
    RegSetValueExW(key, L"SimulatedHDV", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof(on));
    RegCloseKey(key);
    ICreateDevEnum* devEnum = nullptr;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, reinterpret_cast<void**>(&devEnum));
    IEnumMoniker* monikers = nullptr;
    ASSERT_EQ(devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0), S_OK);
    IMoniker* moniker = nullptr;
    ASSERT_EQ(monikers->Next(1, &moniker, nullptr), S_OK);
    IBaseFilter* camera = nullptr;
    ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&camera)), S_OK);
    IGraphBuilder* graph = nullptr;
    ICaptureGraphBuilder2* builder = nullptr;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
    CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&builder));
    builder->SetFiltergraph(graph);
    graph->AddFilter(camera, L"Video Capture");
    const std::string path = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/tape.m2t";
    IBaseFilter* writer = nullptr;
    IFileSinkFilter* sink = nullptr;
    ASSERT_EQ(builder->SetOutputFileName(&CLSID_MpegTsWriter, std::wstring(path.begin(), path.end()).c_str(), &writer, &sink), S_OK);
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, camera, nullptr, writer), S_OK);
    IMediaControl* control = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    ASSERT_EQ(control->Run(), S_OK);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    control->Stop();
    const std::string probe = Output("ffprobe -v error -show_entries stream=codec_name,width,height -show_entries "
                                     "format=format_name -of compact '" + path + "'");
    EXPECT_NE(probe.find("codec_name=mpeg2video|width=1440|height=1080"), std::string::npos) << probe;
    EXPECT_NE(probe.find("format_name=mpegts"), std::string::npos) << probe;
    for (IUnknown* u : std::initializer_list<IUnknown*>{control, sink, writer, camera, moniker, monikers, devEnum, builder, graph})
        if (u) u->Release();
}

TEST(CaptureTool, TunerCardRecordsRawVideoAndPcmIntoAvi) {
    EnsureRegistered();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, PLAT_CAPTURE_SETTINGS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    DWORD on = 1, off = 0;
    RegSetValueExW(key, L"SimulatedDV", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof(off));
    RegSetValueExW(key, L"SimulatedHDV", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof(off));
    RegSetValueExW(key, L"SimulatedTuner", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof(on));
    RegCloseKey(key);
    ICreateDevEnum* devEnum = nullptr;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, reinterpret_cast<void**>(&devEnum));
    IBaseFilter* devices[2] = {};
    const GUID* categories[2] = {&CLSID_VideoInputDeviceCategory, &CLSID_AudioInputDeviceCategory};
    for (int i = 0; i < 2; ++i) {
        IEnumMoniker* monikers = nullptr;
        ASSERT_EQ(devEnum->CreateClassEnumerator(*categories[i], &monikers, 0), S_OK);
        IMoniker* moniker = nullptr;
        ASSERT_EQ(monikers->Next(1, &moniker, nullptr), S_OK);
        ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&devices[i])), S_OK);
        moniker->Release();
        monikers->Release();
    }
    IGraphBuilder* graph = nullptr;
    ICaptureGraphBuilder2* builder = nullptr;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
    CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&builder));
    builder->SetFiltergraph(graph);
    graph->AddFilter(devices[0], L"Video Capture");
    graph->AddFilter(devices[1], L"Audio Capture");
    const std::string path = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/analog.avi";
    IBaseFilter* mux = nullptr;
    IFileSinkFilter* sink = nullptr;
    ASSERT_EQ(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, std::wstring(path.begin(), path.end()).c_str(), &mux, &sink), S_OK);
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, devices[0], nullptr, mux), S_OK);
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, devices[1], nullptr, mux), S_OK);
    IMediaControl* control = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    ASSERT_EQ(control->Run(), S_OK);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    control->Stop();
    const std::string probe = Output("ffprobe -v error -show_entries stream=codec_name,width,height,pix_fmt,sample_rate "
                                     "-of compact '" + path + "'");
    EXPECT_NE(probe.find("codec_name=rawvideo|width=720|height=480|pix_fmt=bgr24"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_name=pcm_s16le|sample_rate=48000"), std::string::npos) << probe;
    for (IUnknown* u : std::initializer_list<IUnknown*>{control, sink, mux, devices[0], devices[1], devEnum, builder, graph})
        if (u) u->Release();
}

TEST(CaptureTool, DvCamcorderRecordsMpeg2ThroughTheEncoderStandIn) {
    EnsureRegistered();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, PLAT_CAPTURE_SETTINGS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    DWORD on = 1, off = 0;
    RegSetValueExW(key, L"SimulatedDV", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof(on));
    RegSetValueExW(key, L"SimulatedHDV", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof(off));
    RegSetValueExW(key, L"SimulatedTuner", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof(off));
    RegCloseKey(key);
    ICreateDevEnum* devEnum = nullptr;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, reinterpret_cast<void**>(&devEnum));
    IEnumMoniker* monikers = nullptr;
    ASSERT_EQ(devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0), S_OK);
    IMoniker* moniker = nullptr;
    ASSERT_EQ(monikers->Next(1, &moniker, nullptr), S_OK);
    IBaseFilter* camera = nullptr;
    ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&camera)), S_OK);
    IGraphBuilder* graph = nullptr;
    ICaptureGraphBuilder2* builder = nullptr;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
    CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&builder));
    builder->SetFiltergraph(graph);
    graph->AddFilter(camera, L"Video Capture");
    const std::string path = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/dv.mpg";
    IBaseFilter* encoder = nullptr;
    IFileSinkFilter* sink = nullptr;
    ASSERT_EQ(builder->SetOutputFileName(&CLSID_Mpeg2EncoderMux, std::wstring(path.begin(), path.end()).c_str(), &encoder, &sink), S_OK);
    IPin* capture = nullptr;
    ASSERT_EQ(builder->FindPin(camera, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, TRUE, 0, &capture), S_OK);
    ASSERT_EQ(graph->Render(capture), S_OK);
    IMediaControl* control = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    ASSERT_EQ(control->Run(), S_OK);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    control->Stop();
    const std::string probe = Output("ffprobe -v error -show_entries stream=codec_name,width,height,sample_rate "
                                     "-show_entries format=duration -of compact '" + path + "'");
    EXPECT_NE(probe.find("codec_name=mpeg2video|width=720|height=480"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_name=mp2|sample_rate=48000"), std::string::npos) << probe;
    for (IUnknown* u : std::initializer_list<IUnknown*>{capture, control, sink, encoder, camera, moniker, monikers, devEnum, builder, graph})
        if (u) u->Release();
}

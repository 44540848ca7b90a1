// Capture devices: the device lists, the simulated tape's transport and time code, and the
// simulated tuner card's two cascaded crossbars and tuner.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/media/capture.h"
#include "platform/media/capture_internal.h"
#include "platform/media/ffcommon.h"
#include "platform/media/media_internal.h"
#include "platform/registry/registry.h"

using namespace plat::media;

namespace {

struct ComApartment {
    ComApartment() { CoInitialize(nullptr); }
} g_apartment;

void SetSimulation(const wchar_t* name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, PLAT_CAPTURE_SETTINGS_KEY, 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
}

struct Device {
    std::wstring name, path;
    IMoniker* moniker = nullptr;
};

std::vector<Device> ListDevices(REFCLSID category) {
    EnsureRegistered();
    std::vector<Device> out;
    ICreateDevEnum* devEnum = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ICreateDevEnum, reinterpret_cast<void**>(&devEnum)),
              S_OK);
    IEnumMoniker* e = nullptr;
    if (devEnum->CreateClassEnumerator(category, &e, 0) == S_OK) {
        IMoniker* m = nullptr;
        while (e->Next(1, &m, nullptr) == S_OK) {
            IPropertyBag* bag = nullptr;
            Device d;
            if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                           reinterpret_cast<void**>(&bag)))) {
                VARIANT v;
                VariantInit(&v);
                if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr))) d.name = v.bstrVal;
                VariantClear(&v);
                if (SUCCEEDED(bag->Read(L"DevicePath", &v, nullptr))) d.path = v.bstrVal;
                VariantClear(&v);
                bag->Release();
            }
            d.moniker = m;
            out.push_back(d);
        }
        e->Release();
    }
    devEnum->Release();
    return out;
}

IBaseFilter* BindDevice(REFCLSID category, const std::wstring& name) {
    IBaseFilter* f = nullptr;
    for (Device& d : ListDevices(category)) {
        if (d.name == name && !f) {
            EXPECT_EQ(d.moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                              reinterpret_cast<void**>(&f)),
                      S_OK);
        }
        d.moniker->Release();
    }
    return f;
}

// A filter graph with a capture graph builder working on it.
struct CaptureGraph {
    IGraphBuilder* graph = nullptr;
    ICaptureGraphBuilder2* builder = nullptr;
    CaptureGraph() {
        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&graph)),
                  S_OK);
        EXPECT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&builder)),
                  S_OK);
        if (graph && builder) {
            EXPECT_EQ(builder->SetFiltergraph(graph), S_OK);
        }
    }
    ~CaptureGraph() {
        if (builder) builder->Release();
        if (graph) graph->Release();
    }
    bool Ready() const { return graph && builder; }
};

// Frames of a binary-coded decimal hh:mm:ss:ff time code at 30 frames per second.
long Frames(DWORD bcd) {
    auto dec = [](DWORD b) { return static_cast<long>((b >> 4) * 10 + (b & 15)); };
    return ((dec(bcd >> 24 & 0xFF) * 60 + dec(bcd >> 16 & 0xFF)) * 60 + dec(bcd >> 8 & 0xFF)) * 30 +
           dec(bcd & 0xFF);
}

}  // namespace

TEST(Capture, SimulatedDevicesAreListedOnlyWhenTurnedOn) {
    auto names = [](REFCLSID cat) {
        std::vector<std::wstring> n;
        for (Device& d : ListDevices(cat)) {
            if (d.name.find(L"simulated") != std::wstring::npos || d.name == PLAT_SIMULATED_DV_NAME)
                n.push_back(d.name + L"|" + d.path);
            d.moniker->Release();
        }
        return n;
    };
    SetSimulation(L"SimulatedDV", 0);
    SetSimulation(L"SimulatedHDV", 0);
    SetSimulation(L"SimulatedTuner", 0);
    EXPECT_TRUE(names(CLSID_VideoInputDeviceCategory).empty());
    SetSimulation(L"SimulatedDV", 1);
    SetSimulation(L"SimulatedHDV", 1);
    SetSimulation(L"SimulatedTuner", 1);
    EXPECT_EQ(names(CLSID_VideoInputDeviceCategory),
              (std::vector<std::wstring>{
                  std::wstring(PLAT_SIMULATED_DV_NAME) + L"|\\\\?\\sim#dv#0",
                  std::wstring(PLAT_SIMULATED_HDV_NAME) + L"|\\\\?\\sim#hdv#0",
                  std::wstring(PLAT_SIMULATED_TUNER_NAME) + L"|\\\\?\\sim#tuner#0"}));
    EXPECT_EQ(names(CLSID_AudioInputDeviceCategory),
              (std::vector<std::wstring>{std::wstring(PLAT_SIMULATED_TUNER_AUDIO_NAME) +
                                         L"|\\\\?\\sim#tuner-audio#0"}));
}

// Where nothing says otherwise (a fresh settings root), the emulated DV deck and tuner card
// stand in while no real video device is connected; a written value still decides.
TEST(Capture, TheDeckAndTunerStandInWhereNoDeviceIsConnected) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, PLAT_CAPTURE_SETTINGS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    for (const wchar_t* name : {L"SimulatedDV", L"SimulatedHDV", L"SimulatedTuner"}) RegDeleteValueW(key, name);
    RegCloseKey(key);
    std::error_code ec;
    const bool realDevice = std::filesystem::directory_iterator("/sys/class/video4linux", ec) !=
                            std::filesystem::directory_iterator();
    auto paths = [](REFCLSID category) {
        std::vector<std::wstring> out;
        for (Device& d : ListDevices(category)) {
            if (d.path.rfind(L"\\\\?\\sim#", 0) == 0) out.push_back(d.path);
            d.moniker->Release();
        }
        return out;
    };
    const std::vector<std::wstring> none, video = {PLAT_SIMULATED_DV_PATH, PLAT_SIMULATED_TUNER_PATH},
                                          audio = {PLAT_SIMULATED_TUNER_AUDIO_PATH};
    EXPECT_EQ(paths(CLSID_VideoInputDeviceCategory), realDevice ? none : video);
    EXPECT_EQ(paths(CLSID_AudioInputDeviceCategory), realDevice ? none : audio);
    if (!realDevice) {
        IBaseFilter* deck = BindDevice(CLSID_VideoInputDeviceCategory, PLAT_SIMULATED_DV_NAME);
        ASSERT_NE(deck, nullptr);
        IAMExtDevice* device = nullptr;
        ASSERT_EQ(deck->QueryInterface(IID_IAMExtDevice, reinterpret_cast<void**>(&device)), S_OK);
        long type = 0;
        EXPECT_EQ(device->GetCapability(ED_DEVCAP_DEVICE_TYPE, &type, nullptr), S_OK);
        EXPECT_EQ(type, ED_DEVTYPE_VCR) << "a deck, with its transport";
        device->Release();
        deck->Release();
    }
    SetSimulation(L"SimulatedDV", 0);
    SetSimulation(L"SimulatedTuner", 0);
    EXPECT_EQ(paths(CLSID_VideoInputDeviceCategory), none);
    EXPECT_EQ(paths(CLSID_AudioInputDeviceCategory), none);
}

TEST(Capture, TransportModesMoveTheSimulatedTimecode) {
    SetSimulation(L"SimulatedDV", 1);
    IBaseFilter* deck = BindDevice(CLSID_VideoInputDeviceCategory, PLAT_SIMULATED_DV_NAME);
    ASSERT_NE(deck, nullptr);
    IAMExtDevice* device = nullptr;
    IAMExtTransport* transport = nullptr;
    IAMTimecodeReader* reader = nullptr;
    ASSERT_EQ(deck->QueryInterface(IID_IAMExtDevice, reinterpret_cast<void**>(&device)), S_OK);
    ASSERT_EQ(deck->QueryInterface(IID_IAMExtTransport, reinterpret_cast<void**>(&transport)),
              S_OK);
    ASSERT_EQ(deck->QueryInterface(IID_IAMTimecodeReader, reinterpret_cast<void**>(&reader)), S_OK);
    long type = 0;
    ASSERT_EQ(device->GetCapability(ED_DEVCAP_DEVICE_TYPE, &type, nullptr), S_OK);
    EXPECT_EQ(type, ED_DEVTYPE_VCR);
    auto now = [&] {
        TIMECODE_SAMPLE s{};
        s.dwFlags = ED_DEVCAP_TIMECODE_READ;
        EXPECT_EQ(reader->GetTimecode(&s), S_OK);
        return Frames(s.timecode.dwFrames);
    };
    auto run = [&](long mode, int ms) {
        EXPECT_EQ(transport->put_Mode(mode), S_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        long m = 0;
        transport->get_Mode(&m);
        return m;
    };
    EXPECT_EQ(now(), 0);
    EXPECT_EQ(run(ED_MODE_PLAY, 400), ED_MODE_PLAY);
    run(ED_MODE_STOP, 0);
    const long played = now();
    EXPECT_GE(played, 9);  // about 12 frames in 0.4 s
    EXPECT_LE(played, 30);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(now(), played);  // stopped
    run(ED_MODE_FF, 200);
    run(ED_MODE_FREEZE, 0);
    const long wound = now();
    EXPECT_GT(wound, played + 60);  // fast forward goes many times faster than play
    run(ED_MODE_STEP_FWD, 0);
    EXPECT_EQ(now(), wound + 1);
    run(ED_MODE_STEP_REV, 0);
    run(ED_MODE_STEP_REV, 0);
    EXPECT_EQ(now(), wound - 1);
    run(ED_MODE_REW, 200);
    run(ED_MODE_STOP, 0);
    EXPECT_LT(now(), wound - 60);
    run(ED_MODE_REW, 2000);
    EXPECT_EQ(now(), 0);  // the tape start stops the rewind
    reader->Release();
    transport->Release();
    device->Release();
    deck->Release();

    SetSimulation(L"SimulatedDV", 2);  // a camera: no transport to drive
    IBaseFilter* camera = BindDevice(CLSID_VideoInputDeviceCategory, PLAT_SIMULATED_DV_NAME);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(camera->QueryInterface(IID_IAMExtDevice, reinterpret_cast<void**>(&device)), S_OK);
    ASSERT_EQ(camera->QueryInterface(IID_IAMExtTransport, reinterpret_cast<void**>(&transport)),
              S_OK);
    device->GetCapability(ED_DEVCAP_DEVICE_TYPE, &type, nullptr);
    EXPECT_EQ(type, ED_DEVTYPE_CAMERA);
    EXPECT_TRUE(FAILED(transport->put_Mode(ED_MODE_PLAY)));
    transport->Release();
    device->Release();
    camera->Release();
}

namespace {

struct Hop {
    IAMCrossbar* crossbar;
    long in, out, inType;
};

// Every route from a pin through the crossbars in front of it to a physical connector,
// each as its hops from the connector to the device.
void FindRoutes(IPin* pin, std::vector<Hop>& path, std::vector<std::vector<Hop>>& routes) {
    IPin* up = nullptr;
    IAMCrossbar* xbar = nullptr;
    if (FAILED(pin->ConnectedTo(&up)) || !up) return;
    PIN_INFO info{};
    up->QueryPinInfo(&info);
    if (!info.pFilter ||
        FAILED(info.pFilter->QueryInterface(IID_IAMCrossbar, reinterpret_cast<void**>(&xbar)))) {
        // A filter that is not a crossbar (the tuner) ends the chain.
        if (!path.empty()) routes.emplace_back(path.rbegin(), path.rend());
        if (info.pFilter) info.pFilter->Release();
        up->Release();
        return;
    }
    long outs = 0, ins = 0;
    xbar->get_PinCounts(&outs, &ins);
    // Crossbars list inputs first, then outputs: find the output index of the pin.
    long outIndex = -1;
    IEnumPins* e = nullptr;
    info.pFilter->EnumPins(&e);
    std::vector<IPin*> inputs;
    IPin* p = nullptr;
    long o = 0;
    while (e->Next(1, &p, nullptr) == S_OK) {
        PIN_DIRECTION d;
        p->QueryDirection(&d);
        if (d == PINDIR_INPUT) {
            inputs.push_back(p);
            continue;
        }
        if (p == up) outIndex = o;
        ++o;
        p->Release();
    }
    e->Release();
    for (long i = 0; i < ins; ++i) {
        long related = 0, type = 0;
        xbar->get_CrossbarPinInfo(TRUE, i, &related, &type);
        if (type >= PhysConn_Audio_Tuner || xbar->CanRoute(outIndex, i) != S_OK) continue;
        path.push_back(Hop{xbar, i, outIndex, type});
        IPin* next = nullptr;
        if (SUCCEEDED(inputs[i]->ConnectedTo(&next)) && next) {
            next->Release();
            FindRoutes(inputs[i], path, routes);
        } else {
            routes.emplace_back(path.rbegin(), path.rend());  // a connector of this crossbar
        }
        path.pop_back();
    }
    for (IPin* in : inputs) in->Release();
    info.pFilter->Release();
    up->Release();
    xbar->Release();  // the graph keeps the crossbars alive
}

}  // namespace

TEST(Capture, RoutesThroughTwoCascadedCrossbarsAndTunes) {
    SetSimulation(L"SimulatedTuner", 1);
    IBaseFilter* card = BindDevice(CLSID_VideoInputDeviceCategory, PLAT_SIMULATED_TUNER_NAME);
    ASSERT_NE(card, nullptr);
    CaptureGraph cg;
    ASSERT_TRUE(cg.Ready());
    IGraphBuilder* graph = cg.graph;
    ICaptureGraphBuilder2* builder = cg.builder;
    ASSERT_EQ(graph->AddFilter(card, L"Analog Capture"), S_OK);
    IAMStreamConfig* config = nullptr;
    EXPECT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, card,
                                     IID_IAMStreamConfig, reinterpret_cast<void**>(&config)),
              E_NOINTERFACE);
    ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, card,
                                     IID_IAMStreamConfig, reinterpret_cast<void**>(&config)),
              S_OK);
    config->Release();
    IPin* analogIn = nullptr;
    ASSERT_EQ(builder->FindPin(card, PINDIR_INPUT, &PIN_CATEGORY_ANALOGVIDEOIN, nullptr, FALSE, 0,
                               &analogIn),
              S_OK);
    std::vector<Hop> path;
    std::vector<std::vector<Hop>> routes;
    FindRoutes(analogIn, path, routes);
    analogIn->Release();
    // Tuner, composite and S-Video through both crossbars; a second composite on the one
    // next to the device.
    ASSERT_EQ(routes.size(), 4u);
    std::vector<std::pair<long, size_t>> found;
    for (auto& r : routes) found.emplace_back(r.front().inType, r.size());
    EXPECT_EQ(found, (std::vector<std::pair<long, size_t>>{{PhysConn_Video_Tuner, 2u},
                                                           {PhysConn_Video_Composite, 2u},
                                                           {PhysConn_Video_SVideo, 2u},
                                                           {PhysConn_Video_Composite, 1u}}));
    // Switching the S-Video route on routes both crossbars.
    for (Hop& h : routes[2]) EXPECT_EQ(h.crossbar->Route(h.out, h.in), S_OK);
    for (Hop& h : routes[2]) {
        long routed = -1;
        h.crossbar->get_IsRoutedTo(h.out, &routed);
        EXPECT_EQ(routed, h.in);
    }
    EXPECT_NE(routes[2][0].crossbar->Route(0, 3), S_OK);  // audio onto the video output
    IAMTVTuner* tuner = nullptr;
    ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, card, IID_IAMTVTuner,
                                     reinterpret_cast<void**>(&tuner)),
              S_OK);
    long signal = 0, freq = 0;
    ASSERT_EQ(tuner->put_Channel(4, -1, -1), S_OK);
    tuner->SignalPresent(&signal);
    EXPECT_EQ(signal, AMTUNER_SIGNALPRESENT);
    tuner->get_VideoFrequency(&freq);
    EXPECT_EQ(freq, 67250000);
    ASSERT_EQ(tuner->put_Channel(5, -1, -1), S_OK);
    tuner->SignalPresent(&signal);
    EXPECT_EQ(signal, AMTUNER_NOSIGNAL);
    tuner->Release();
    IAMAnalogVideoDecoder* decoder = nullptr;
    EXPECT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, card,
                                     IID_IAMAnalogVideoDecoder, reinterpret_cast<void**>(&decoder)),
              S_OK);
    if (decoder) decoder->Release();
    card->Release();
}

TEST(Capture, StreamControlStopsTheCapturePinAndReportsTheCookie) {
    SetSimulation(L"SimulatedDV", 1);
    IBaseFilter* camera = BindDevice(CLSID_VideoInputDeviceCategory, PLAT_SIMULATED_DV_NAME);
    ASSERT_NE(camera, nullptr);
    CaptureGraph cg;
    ASSERT_TRUE(cg.Ready());
    IGraphBuilder* graph = cg.graph;
    ICaptureGraphBuilder2* builder = cg.builder;
    graph->AddFilter(camera, L"Video Capture");
    IBaseFilter* splitter = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_DVSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&splitter)),
              S_OK);
    graph->AddFilter(splitter, L"DV Splitter");
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, camera, nullptr,
                                    splitter),
              S_OK);
    REFERENCE_TIME start = 0, stop = UNITS / 2;
    ASSERT_EQ(builder->ControlStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, camera, &start,
                                     &stop, 0, 777),
              S_OK);
    EXPECT_EQ(builder->ControlStream(&PIN_CATEGORY_PREVIEW, nullptr, camera, &start, &stop, 0, 1),
              E_FAIL);
    IMediaControl* control = nullptr;
    IMediaEventEx* events = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events));
    ASSERT_EQ(control->Run(), S_OK);
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    bool stopped = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!stopped && std::chrono::steady_clock::now() < until) {
        if (events->GetEvent(&code, &p1, &p2, 100) != S_OK) continue;
        stopped = code == EC_STREAM_CONTROL_STOPPED && p2 == 777;
        events->FreeEventParams(code, p1, p2);
    }
    EXPECT_TRUE(stopped);
    control->Stop();
    // The stop forgot the control: a new run flows past the old stop time.
    IAMDroppedFrames* frames = nullptr;
    ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, camera,
                                     IID_IAMDroppedFrames, reinterpret_cast<void**>(&frames)),
              S_OK);
    long before = 0, after = 0;
    frames->GetNumNotDropped(&before);
    ASSERT_EQ(control->Run(), S_OK);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (after - before < 30 && std::chrono::steady_clock::now() < bound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        frames->GetNumNotDropped(&after);
    }
    EXPECT_GE(after - before, 30);
    control->Stop();
    frames->Release();
    for (IUnknown* u : std::initializer_list<IUnknown*>{control, events, splitter, camera}) u->Release();
}

namespace {

// The date and time packs of a DV frame at one place: "YYYY-MM-DD hh:mm:ss" with the
// two-digit year as 20YY, or "" when the place holds no pair of packs.
std::string DatePacksAt(const std::vector<uint8_t>& f, size_t at) {
    if (at + 10 > f.size() || f[at] != 0x62 || f[at + 8] != 0x63) return "";
    auto dec = [](uint8_t b, uint8_t tensMask) { return ((b >> 4) & tensMask) * 10 + (b & 15); };
    char text[32];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", 2000 + dec(f[at + 4], 15),
                  dec(f[at + 3], 1), dec(f[at + 2], 3), dec(f[at + 12], 3), dec(f[at + 11], 7),
                  dec(f[at + 10], 7));
    return text;
}

}  // namespace

TEST(Capture, DvFramesCarryTheRecordingDateWithItsBreaks) {
    const int64_t start = 1741944413;  // 2025-03-14 09:26:53 UTC
    struct Case {
        bool pal;
        int64_t position;
        const char* date;
    };
    const Case cases[] = {
        {false, 0, "2025-03-14 09:26:53"},  {false, 29, "2025-03-14 09:26:53"},
        {false, 31, "2025-03-14 09:26:54"}, {false, 45, "2025-03-14 09:26:48"},
        {true, 0, "2025-03-14 09:26:53"},   {true, 25, "2025-03-14 09:26:54"},
        {true, 45, "2025-03-14 09:26:48"},  {true, 60, "2025-03-14 10:26:49"},
    };
    for (const Case& c : cases) {
        DvFrameMaker maker(c.pal);
        ASSERT_TRUE(maker.Ok());
        // Six seconds back from frame 40, an hour forward from frame 50.
        maker.SetRecordingDates(start, {{40, -6}, {50, 3600}});
        std::vector<uint8_t> frame;
        ASSERT_TRUE(maker.Make(c.position, frame));
        ASSERT_EQ(frame.size(), c.pal ? 144000u : 120000u);
        SCOPED_TRACE(std::to_string(c.position) + (c.pal ? " PAL" : " NTSC"));
        // The subcode of the second half of the frame (sequence 6) and the auxiliary
        // packs of every sequence carry the date.
        EXPECT_EQ(DatePacksAt(frame, 72000 + 80 + 38), c.date);
        EXPECT_EQ(frame[240 + 3 + 10], 0x62);
        EXPECT_EQ(frame[240 + 3 + 15], 0x63);
    }
}

TEST(Capture, PalDvDeviceSendsSixTwentyFiveLineFrames) {
    SetSimulation(L"SimulatedDV", 2);
    for (DWORD pal : {0u, 1u}) {
        SetSimulation(L"SimulatedDVPal", pal);
        IBaseFilter* camera = BindDevice(CLSID_VideoInputDeviceCategory, PLAT_SIMULATED_DV_NAME);
        ASSERT_NE(camera, nullptr);
        IEnumPins* e = nullptr;
        IPin* pin = nullptr;
        ASSERT_EQ(camera->EnumPins(&e), S_OK);
        ASSERT_EQ(e->Next(1, &pin, nullptr), S_OK);
        IEnumMediaTypes* types = nullptr;
        AM_MEDIA_TYPE* mt = nullptr;
        ASSERT_EQ(pin->EnumMediaTypes(&types), S_OK);
        ASSERT_EQ(types->Next(1, &mt, nullptr), S_OK);
        EXPECT_EQ(mt->lSampleSize, pal ? 144000u : 120000u);
        DeleteMediaType(mt);
        types->Release();
        pin->Release();
        e->Release();
        camera->Release();
    }
    SetSimulation(L"SimulatedDVPal", 0);
}

TEST(Capture, UnpluggedDeviceLeavesTheListAndReportsItsLoss) {
    SetSimulation(L"SimulatedTuner", 1);
    auto listed = [] {
        bool found = false;
        for (Device& d : ListDevices(CLSID_VideoInputDeviceCategory)) {
            found = found || d.path == PLAT_SIMULATED_TUNER_PATH;
            d.moniker->Release();
        }
        return found;
    };
    IBaseFilter* card = BindDevice(CLSID_VideoInputDeviceCategory, PLAT_SIMULATED_TUNER_NAME);
    ASSERT_NE(card, nullptr);
    CaptureGraph cg;
    ASSERT_TRUE(cg.Ready());
    cg.graph->AddFilter(card, L"Analog Capture");
    IBaseFilter* sink = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&sink)),
              S_OK);
    cg.graph->AddFilter(sink, L"Sink");
    ASSERT_EQ(cg.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, card, nullptr, sink),
              S_OK);
    IMediaControl* control = nullptr;
    IMediaEventEx* events = nullptr;
    cg.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    cg.graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events));
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_TRUE(listed());
    SetCaptureDevicePlugged(PLAT_SIMULATED_TUNER_PATH, false);
    EXPECT_FALSE(listed());
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    bool lost = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!lost && std::chrono::steady_clock::now() < until) {
        if (events->GetEvent(&code, &p1, &p2, 100) != S_OK) continue;
        lost = code == EC_DEVICE_LOST;
        events->FreeEventParams(code, p1, p2);
    }
    EXPECT_TRUE(lost);
    SetCaptureDevicePlugged(PLAT_SIMULATED_TUNER_PATH, true);
    EXPECT_TRUE(listed());
    control->Stop();
    for (IUnknown* u : std::initializer_list<IUnknown*>{control, events, sink, card}) u->Release();
}

TEST(Capture, CamcorderTapeInputAndSplitterPictureSizeAtConnection) {
    SetSimulation(L"SimulatedDV", 2);
    for (DWORD pal : {0u, 1u}) {
        SetSimulation(L"SimulatedDVPal", pal);
        IBaseFilter* camera = BindDevice(CLSID_VideoInputDeviceCategory, PLAT_SIMULATED_DV_NAME);
        ASSERT_NE(camera, nullptr);
        CaptureGraph cg;
        ASSERT_TRUE(cg.Ready());
        cg.graph->AddFilter(camera, L"Video Capture");
        // The tape input is there (a capture device with input pins) but takes nothing.
        IPin* tapeIn = nullptr;
        ASSERT_EQ(cg.builder->FindPin(camera, PINDIR_INPUT, nullptr, nullptr, FALSE, 0, &tapeIn), S_OK);
        CMediaType dv;
        dv.InitMediaType();
        dv.majortype = MEDIATYPE_Interleaved;
        dv.subtype = MEDIASUBTYPE_dvsd;
        EXPECT_NE(tapeIn->QueryAccept(&dv), S_OK);
        tapeIn->Release();
        IBaseFilter* splitter = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_DVSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&splitter)),
                  S_OK);
        cg.graph->AddFilter(splitter, L"DV Splitter");
        ASSERT_EQ(cg.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, camera,
                                           nullptr, splitter),
                  S_OK);
        // Before any frame, the video output describes the source's picture.
        IPin* video = nullptr;
        ASSERT_EQ(cg.builder->FindPin(splitter, PINDIR_OUTPUT, nullptr, nullptr, FALSE, 0, &video),
                  S_OK);
        IEnumMediaTypes* types = nullptr;
        AM_MEDIA_TYPE* mt = nullptr;
        ASSERT_EQ(video->EnumMediaTypes(&types), S_OK);
        ASSERT_EQ(types->Next(1, &mt, nullptr), S_OK);
        ASSERT_GE(mt->cbFormat, sizeof(FFCODECINFO));
        EXPECT_EQ(reinterpret_cast<const FFCODECINFO*>(mt->pbFormat)->height, pal ? 576 : 480);
        DeleteMediaType(mt);
        types->Release();
        video->Release();
        splitter->Release();
        camera->Release();
    }
    SetSimulation(L"SimulatedDVPal", 0);
}

TEST(Capture, TunerCardWithoutItsTunerStillListsTheTunerConnector) {
    SetSimulation(L"SimulatedTuner", 2);
    IBaseFilter* card = BindDevice(CLSID_VideoInputDeviceCategory, PLAT_SIMULATED_TUNER_NAME);
    ASSERT_NE(card, nullptr);
    CaptureGraph cg;
    ASSERT_TRUE(cg.Ready());
    cg.graph->AddFilter(card, L"Analog Capture");
    IAMTVTuner* tuner = nullptr;
    EXPECT_TRUE(FAILED(cg.builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, card,
                                                 IID_IAMTVTuner, reinterpret_cast<void**>(&tuner))));
    IPin* analogIn = nullptr;
    ASSERT_EQ(cg.builder->FindPin(card, PINDIR_INPUT, &PIN_CATEGORY_ANALOGVIDEOIN, nullptr, FALSE, 0,
                                  &analogIn),
              S_OK);
    std::vector<Hop> path;
    std::vector<std::vector<Hop>> routes;
    FindRoutes(analogIn, path, routes);
    analogIn->Release();
    ASSERT_EQ(routes.size(), 4u);
    EXPECT_EQ(routes[0].front().inType, PhysConn_Video_Tuner);
    card->Release();
    SetSimulation(L"SimulatedTuner", 1);
}

TEST(Capture, OutsideFiltersCanBeMissing) {
    EnsureRegistered();
    const struct {
        const wchar_t* setting;
        const CLSID* clsid;
    } cases[] = {{L"MissingMpeg2Encoder", &CLSID_Mpeg2EncoderMux},
                 {L"MissingTsWriter", &CLSID_MpegTsWriter}};
    for (const auto& c : cases) {
        for (DWORD missing : {1u, 0u}) {
            SetSimulation(c.setting, missing);
            IBaseFilter* filter = nullptr;
            const HRESULT hr = CoCreateInstance(*c.clsid, nullptr, CLSCTX_INPROC_SERVER,
                                                IID_IBaseFilter, reinterpret_cast<void**>(&filter));
            if (missing) {
                EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
                EXPECT_EQ(filter, nullptr);
            } else {
                EXPECT_EQ(hr, S_OK);
                if (filter) filter->Release();
            }
        }
    }
}

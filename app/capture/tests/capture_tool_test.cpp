// Recordings of the simulated devices through the capture state machine, driven tick by tick
// (OnTimer called in a loop while the owner's messages are pumped), judged by ffprobe: a DV
// deck into AVI, MPEG-2 at each quality, an HDV transport stream with its file-name rules, an
// analog tuner back into preview, and a batch of tape segments.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "app/capture/capture_timer.h"
#include "app/capture/tests/capture_test_support.h"
#include "app/frame/sys_settings.h"
#include "app/resources/resource_ids.h"

namespace capturetool {

using captest::Devices;
using captest::SetSimulation;

bool HaveFfprobe()
{
    if (std::system("command -v ffprobe >/dev/null") == 0) return true;
    if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") ADD_FAILURE() << "ffprobe missing";
    return false;
}

std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (fgets(buffer, sizeof(buffer), p)) out += buffer;
        pclose(p);
    }
    return out;
}

std::string Probe(const std::string& path, const std::string& entries)
{
    return Output("ffprobe -v error " + entries + " -of compact '" + path + "' 2>&1");
}

double Duration(const std::string& path)
{
    const std::string text = Output("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'");
    return text.empty() ? -1 : std::atof(text.c_str());
}

// The bit rate of a stream's packets (bits per second of its duration).
double PacketRate(const std::string& path, const char* stream)
{
    const std::string text = Output(std::string("ffprobe -v error -select_streams ") + stream +
                                    " -show_entries packet=size,pts_time -of csv=p=0 '" + path + "'");
    double bytes = 0, first = -1, last = 0;
    size_t packets = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        double pts = 0;
        long size = 0;
        if (std::sscanf(line.c_str(), "%lf,%ld", &pts, &size) != 2) continue;
        bytes += size;
        if (first < 0 || pts < first) first = pts;
        last = std::max(last, pts);
        ++packets;
    }
    if (packets < 2 || last <= first) return 0;
    return bytes * 8 / ((last - first) * packets / (packets - 1));
}

std::string Native(const CString& path)
{
    std::wstring wide(path.GetString());
    return std::string(wide.begin(), wide.end());
}

int g_shown = 0;
int CountMessage(const wchar_t*, UINT)
{
    ++g_shown;
    return IDOK;
}

// The owner of a capture state machine, as the capture windows are: it answers the graph's
// notification, turns "STOPPED CAPTURE" into the timed-stop command, and counts the reports.
class Owner {
public:
    Owner()
    {
        static ATOM atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = &Owner::Proc;
            wc.lpszClassName = L"CaptureToolOwner";
            return ::RegisterClassW(&wc);
        }();
        (void)atom;
        m_hWnd = ::CreateWindowExW(0, L"CaptureToolOwner", L"", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr, nullptr,
                                   nullptr);
        Owners()[m_hWnd] = this;
    }
    ~Owner()
    {
        Owners().erase(m_hWnd);
        ::DestroyWindow(m_hWnd);
    }
    HWND hwnd() const { return m_hWnd; }
    CCaptureTimer* timer = nullptr;
    std::map<UINT, int> counts;

private:
    static std::map<HWND, Owner*>& Owners()
    {
        static std::map<HWND, Owner*> owners;
        return owners;
    }
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        auto found = Owners().find(hwnd);
        if (found == Owners().end() || msg < 0xC000) return ::DefWindowProcW(hwnd, msg, wParam, lParam);
        Owner* self = found->second;
        ++self->counts[msg];
        if (self->timer && msg == UWM_CAPTURE_FILTER_GRAPH_NOTIFY) self->timer->HandleGraphEvents();
        if (self->timer && msg == UWM_STOPPED_CAPTURE) self->timer->SetCommand(CAPTURE_CMD_TIMED_STOPPED);
        return 0;
    }
    HWND m_hWnd = nullptr;
};

// A state machine on the simulated devices, with its owner, recording into the test folder.
struct Machine {
    Owner owner;
    CCaptureDeviceList list;
    CCaptureTimer timer;
    CCaptureTimer::MessageShower previous;
    std::string folder = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/capture/";

    Machine()
    {
        std::filesystem::create_directories(folder);
        owner.timer = &timer;
        previous = CCaptureTimer::SetMessageShower(&CountMessage);
        g_shown = 0;
        EXPECT_TRUE(timer.Setup(owner.hwnd(), owner.hwnd(), TV_SYSTEM_NTSC, &list));
    }
    ~Machine()
    {
        timer.StopAll();
        timer.GetGraph()->Teardown();
        ClearCaptureDeviceList(&list);
        CCaptureTimer::SetMessageShower(previous);
    }
    // One tick, then the owner's messages for a tick's time.
    void Tick()
    {
        timer.OnTimer(CaptureTimerId);
        plat::gui::test::PumpFor(CaptureTimerPeriod);
    }
    bool TickUntil(const std::function<bool()>& done, int seconds)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            Tick();
        }
        return true;
    }
    bool Reach(int state) { return TickUntil([&] { return timer.GetState() == state; }, 20); }
    void Name(const wchar_t* name, int encodeType, int quality)
    {
        CSysSettings* settings = CSysSettings::GetInstance();
        const int savedType = settings->m_nEncodeType, savedQuality = settings->m_nCaptureQuality;
        settings->m_nEncodeType = encodeType;
        settings->m_nCaptureQuality = quality;
        timer.SetFileName(CString(std::wstring(folder.begin(), folder.end()).c_str()), name);
        settings->m_nEncodeType = savedType;
        settings->m_nCaptureQuality = savedQuality;
    }
    // Frames the device has delivered so far.
    long Delivered()
    {
        CCaptureGraph* graph = timer.GetGraph();
        IAMDroppedFrames* dropped = nullptr;
        long count = 0;
        if (graph->m_pBuilder && graph->m_pVideoCapture &&
            SUCCEEDED(graph->m_pBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, nullptr, graph->m_pVideoCapture,
                                                       IID_IAMDroppedFrames, reinterpret_cast<void**>(&dropped)))) {
            dropped->GetNumNotDropped(&count);
            dropped->Release();
        }
        return count;
    }
    // The frames a recording can hold: at least those delivered from when its start was seen
    // to take effect to when its stop was asked, at most those from when its start was asked
    // to when its stop was seen done. The commands go out on the machine's ticks, which a
    // loaded machine runs late, while the device delivers at its own pace.
    struct Span {
        long least = 0, most = 0;
    };
    // Records from `startState` until the device delivered `frames` more frames, and stops.
    Span Record(int startState, int recordingState, long frames)
    {
        EXPECT_TRUE(Reach(startState));
        const long asked = Delivered();
        timer.SetCommand(CAPTURE_CMD_START_RECORDING);
        Tick();
        EXPECT_EQ(timer.GetState(), recordingState);
        const long first = Delivered();
        EXPECT_TRUE(TickUntil([&] { return Delivered() - first >= frames; }, 90));
        const long stopping = Delivered();
        timer.SetCommand(CAPTURE_CMD_STOP_RECORDING);
        Tick();
        return {stopping - first, Delivered() - asked};
    }
};

TEST(CaptureTool, DvDeckRecordsItsTapeIntoAvi)
{
    if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe missing";
    Devices(1, 0, 0);
    Machine m;
    m.Name(L"CAPdeck", 0, 1);
    const Machine::Span frames = m.Record(CAPTURE_STATE_DECK_STOPPED, CAPTURE_STATE_DECK_RECORDING, 150);
    EXPECT_EQ(m.timer.GetState(), CAPTURE_STATE_DECK_STOPPED);
    EXPECT_FALSE(m.timer.IsCaptureRunning());
    const std::string path = Native(m.timer.GetPath());
    EXPECT_EQ(path, m.folder + "CAPdeck.avi");
    const std::string probe = Probe(path, "-show_entries stream=codec_type,codec_name,sample_rate");
    EXPECT_NE(probe.find("codec_name=dvvideo|codec_type=video"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_name=pcm_s16le|codec_type=audio|sample_rate=48000"), std::string::npos) << probe;
    // The file holds the frames recorded, however late the start and stop took effect (give
    // or take those in flight at either end).
    const double frame = 1001 / 30000.0;
    EXPECT_GE(Duration(path), frames.least * frame - 0.3) << frames.least << ".." << frames.most;
    EXPECT_LE(Duration(path), frames.most * frame + 0.3) << frames.least << ".." << frames.most;
    EXPECT_GE(Duration(path), 4.7);
}

TEST(CaptureTool, Mpeg2AtEachQualityHasItsVideoAndAudioRates)
{
    if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe missing";
    Devices(2, 0, 0);  // a camera
    const struct {
        int quality;
        double video;
        const char* audio;
    } cases[] = {{0, 8000000, "bit_rate=320000"}, {1, 6000000, "bit_rate=224000"}, {2, 4500000, "bit_rate=128000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        Machine m;
        const std::wstring name = L"CAPq" + std::to_wstring(c.quality);
        m.Name(name.c_str(), 1, c.quality);
        m.Record(CAPTURE_STATE_CAMERA, CAPTURE_STATE_CAMERA_RECORDING, 90);
        EXPECT_EQ(m.timer.GetState(), CAPTURE_STATE_CAMERA);
        const std::string path = Native(m.timer.GetPath());
        EXPECT_EQ(path.substr(path.size() - 4), ".mpg");
        const std::string probe = Probe(path, "-show_entries stream=codec_name,width,height,bit_rate");
        EXPECT_NE(probe.find("codec_name=mpeg2video|width=720|height=480"), std::string::npos) << probe;
        EXPECT_NE(probe.find(std::string("codec_name=mp2|") + c.audio), std::string::npos) << probe;
        const double rate = PacketRate(path, "v:0");
        EXPECT_GT(rate, c.video * 0.9) << rate;
        EXPECT_LT(rate, c.video * 1.1) << rate;
    }
}

TEST(CaptureTool, HdvRecordsTransportStreamsUnderItsNameRules)
{
    if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe missing";
    // The full device list leaves an HDV camcorder out (it offers no stream configuration),
    // so a tuner card makes the list ready; the camcorder, enumerated first, is opened.
    Devices(0, 1, 1);
    Machine m;
    m.Name(L"CAPhdv", 0, 1);
    m.Record(CAPTURE_STATE_DECK_STOPPED, CAPTURE_STATE_DECK_RECORDING, 60);
    EXPECT_TRUE(m.timer.IsHdv());
    std::vector<std::string> files = {m.folder + "CAPhdv.m2t"};
    // The graph takes any path for HDV: without a dot it stays, with two only the last part
    // is replaced.
    CCaptureGraph* graph = m.timer.GetGraph();
    for (const char* name : {"hdvplain", "hdv.take.avi"}) {
        const std::string native = m.folder + name;
        ASSERT_TRUE(graph->StartCapture(std::wstring(native.begin(), native.end()).c_str(), 0, 1));
        const long first = m.Delivered();
        EXPECT_TRUE(m.TickUntil([&] { return m.Delivered() - first >= 60; }, 60));
        EXPECT_TRUE(graph->StopCapture());
    }
    files.push_back(m.folder + "hdvplain");
    files.push_back(m.folder + "hdv.take.m2t");
    EXPECT_FALSE(std::filesystem::exists(m.folder + "CAPhdv.avi"));
    EXPECT_FALSE(std::filesystem::exists(m.folder + "hdv.take.avi"));
    for (const std::string& file : files) {
        const std::string probe =
            Probe(file, "-show_entries stream=codec_name,width,height -show_entries format=format_name");
        EXPECT_NE(probe.find("codec_name=mpeg2video|width=1440|height=1080"), std::string::npos) << file << probe;
        EXPECT_NE(probe.find("format_name=mpegts"), std::string::npos) << file << probe;
    }
}

TEST(CaptureTool, AnalogTunerRecordsAndStopsBackIntoPreview)
{
    if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe missing";
    Devices(0, 0, 1);
    Machine m;
    m.Name(L"CAPtuner", 0, 1);
    m.Record(CAPTURE_STATE_TUNER, CAPTURE_STATE_TUNER_RECORDING, 45);
    EXPECT_EQ(m.timer.GetState(), CAPTURE_STATE_TUNER);
    EXPECT_EQ(m.timer.GetGraph()->m_pOutputFilter, nullptr);
    // The preview goes on: frames keep coming and the machine stays with the tuner.
    const long after = m.Delivered();
    EXPECT_TRUE(m.TickUntil([&] { return m.Delivered() > after + 5; }, 20));
    m.Tick();
    EXPECT_EQ(m.timer.GetState(), CAPTURE_STATE_TUNER);
    const std::string path = Native(m.timer.GetPath());
    const std::string probe = Probe(path, "-show_entries stream=codec_name,width,height,sample_rate");
    EXPECT_NE(probe.find("codec_name=rawvideo|width=720|height=480"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_name=pcm_s16le|sample_rate=48000"), std::string::npos) << probe;
    EXPECT_GT(Duration(path), 1.0);
}

TEST(CaptureTool, BatchOfThreeSegmentsWithAnEmptyMiddleOne)
{
    if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe missing";
    Devices(1, 0, 0);
    Machine m;
    m.Name(L"CAPbatch", 0, 1);
    CCaptureSegmentList segments;
    const DWORD in1 = CTimeCode::Pack(0, 0, 1, 0), out1 = CTimeCode::Pack(0, 0, 3, 0);
    const DWORD in3 = CTimeCode::Pack(0, 0, 10, 0), out3 = CTimeCode::Pack(0, 0, 11, 15);
    segments.Add(CaptureSegment{in1, out1});
    segments.Add(CaptureSegment{in3, in3});
    segments.Add(CaptureSegment{in3, out3});
    m.timer.SetSegmentList(&segments);
    m.timer.SetBatchFlag(TRUE);
    ASSERT_TRUE(m.Reach(CAPTURE_STATE_DECK_STOPPED));
    m.timer.SetCommand(CAPTURE_CMD_START_RECORDING);
    ASSERT_TRUE(m.TickUntil([&] { return m.owner.counts[UWM_AUTO_CAPTURE_END] > 0; }, 180));
    EXPECT_EQ(m.timer.GetState(), CAPTURE_STATE_DECK_STOPPED);
    EXPECT_EQ(g_shown, 1);
    EXPECT_EQ(m.owner.counts[UWM_STOPPED_CAPTURE], 2);
    EXPECT_FALSE(std::filesystem::exists(m.folder + "CAPbatch_02.avi"));
    const struct {
        const char* file;
        double seconds;
    } files[] = {{"CAPbatch_01.avi", 2.0}, {"CAPbatch_03.avi", 1.5}};
    for (const auto& f : files) {
        const std::string path = m.folder + f.file;
        const std::string probe = Probe(path, "-show_entries stream=codec_name");
        EXPECT_NE(probe.find("codec_name=dvvideo"), std::string::npos) << f.file << probe;
        // Within three frames of out - in.
        EXPECT_NEAR(Duration(path), f.seconds, 0.1) << f.file;
    }
}

}  // namespace capturetool

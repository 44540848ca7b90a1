// The audio wrapper filter in a real graph: a sox-made 48 kHz WAV rendered into a sink that
// takes 44.1 kHz only. With the switch on, intelligent connection puts the filter in
// between and the tone keeps its pitch and level (judged by sox); off, it is passed over.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "components/pcmbridge/filter.h"
#include "components/pcmbridge/tests/pcm_fixture.h"
#include "platform/kernel/module.h"
#include "platform/registry/registry.h"

using namespace pcmtest;
namespace fs = std::filesystem;

namespace {

// The namespace-scope instance initialises COM during static initialisation, so the
// CoCreateInstance call in RenderInto44k finds it done before a test body starts.
struct ComApartment {
    ComApartment() { CoInitialize(nullptr); }
} g_apartment;

bool HaveSox() { return std::system("command -v sox >/dev/null 2>&1") == 0; }

void SkipOrFailWithoutSox() {
    if (HaveSox()) return;
    // getenv gives null when CI is unset, so the pointer is tested before it becomes a string;
    // only the exact value "true" selects the failure branch.
    if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "sox is missing";
    GTEST_SKIP() << "sox is missing";
}

// DVDSUITE_TEST_ROOT must be set and name a writable directory, because both the generated input
// and the rendered output are written there.
std::string Root() { return std::getenv("DVDSUITE_TEST_ROOT"); }

// Collects standard output alone, so a command that reports on standard error has to redirect it.
// A pipe that can't be opened gives an empty string, just like a command that prints nothing.
std::string Capture(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (fgets(buf, sizeof(buf), p)) out += buf;
    pclose(p);
    return out;
}

// The number after "<label>:" on sox's stat line that starts with the label's words.
bool StatValue(const std::string& text, const char* first, const char* second, double& value) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string a, b;
        words >> a >> b;
        // Both words have to match, since sox also prints lines such as "RMS delta:" and "Maximum
        // amplitude:". The colon belongs to the second word because extraction splits on white
        // space.
        if (a == first && b == std::string(second) + ":") return static_cast<bool>(words >> value);
    }
    return false;
}

// "Rough frequency" and "RMS amplitude" of sox's stat effect.
bool SoxStat(const std::string& path, double& freq, double& rms) {
    // The stat effect reports on standard error, hence the redirection into the pipe; -n drops the
    // audio itself.
    const std::string text = Capture("sox '" + path + "' -n stat 2>&1");
    return StatValue(text, "Rough", "frequency", freq) && StatValue(text, "RMS", "amplitude", rms);
}

// Shifting out the low byte first gives the little-endian order RIFF needs on a host of either
// byte order.
void Put32(std::ofstream& f, uint32_t v) {
    for (int i = 0; i < 4; ++i) f.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put16(std::ofstream& f, uint16_t v) {
    f.put(static_cast<char>(v & 0xFF));
    f.put(static_cast<char>(v >> 8));
}

void WriteWav(const std::string& path, const std::vector<BYTE>& data, const WAVEFORMATEX& w) {
    std::ofstream f(path, std::ios::binary);
    f.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: a 44-byte header less 8 is 36, plus the
    // samples.
    Put32(f, static_cast<uint32_t>(36 + data.size()));
    f.write("WAVEfmt ", 8);
    Put32(f, 16);
    Put16(f, 1);
    Put16(f, w.nChannels);
    Put32(f, w.nSamplesPerSec);
    Put32(f, w.nAvgBytesPerSec);
    Put16(f, w.nBlockAlign);
    Put16(f, w.wBitsPerSample);
    f.write("data", 4);
    Put32(f, static_cast<uint32_t>(data.size()));
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

void SetSwitch(DWORD value) {
    HKEY k = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, kAudioConverterKeys[0], 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    RegSetValueExW(k, L"Enable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(k);
}

bool GraphHolds(IGraphBuilder* graph, REFCLSID clsid) {
    IEnumFilters* e = nullptr;
    graph->EnumFilters(&e);
    IBaseFilter* f = nullptr;
    bool found = false;
    // Next hands over a reference with the filter, so the loop releases it on every pass,
    // including passes after a match.
    while (e && e->Next(1, &f, nullptr) == S_OK) {
        CLSID id{};
        f->GetClassID(&id);
        found = found || id == clsid;
        f->Release();
    }
    if (e) e->Release();
    return found;
}

struct Outcome {
    HRESULT connect = E_FAIL;
    bool bridged = false;
    long completion = 0;
    std::vector<BYTE> pcm;
};

// Connects the file source to the 44.1 kHz sink and leaves it to the graph to find filters for the
// gap. Set the switch before calling; a failed connection returns early values with no PCM.
Outcome RenderInto44k(const std::string& wav) {
    Outcome o;
    plat::media::EnsureRegistered();
    IGraphBuilder* graph = nullptr;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
    IMediaFilter* mf = nullptr;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf));
    mf->SetSyncSource(nullptr);  // as fast as the data goes
    mf->Release();
    auto* sink = new CollectSink(Pcm(44100, 16, 2));
    // The test's own reference keeps the sink alive whatever the graph takes and drops, until the
    // matching NonDelegatingRelease after the graph is gone.
    sink->NonDelegatingAddRef();
    graph->AddFilter(sink, L"44.1 kHz sink");
    IBaseFilter* source = nullptr;
    // Widens byte by byte, which is right for ASCII paths.
    std::wstring wide(wav.begin(), wav.end());
    if (SUCCEEDED(graph->AddSourceFilter(wide.c_str(), L"Source", &source))) {
        IEnumPins* pins = nullptr;
        source->EnumPins(&pins);
        IPin* out = nullptr;
        pins->Next(1, &out, nullptr);
        pins->Release();
        o.connect = graph->Connect(out, &sink->Pin());
        out->Release();
        o.bridged = GraphHolds(graph, CLSID_AudioConverterFilter);
        if (SUCCEEDED(o.connect)) {
            IMediaControl* mc = nullptr;
            IMediaEvent* me = nullptr;
            graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&mc));
            graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&me));
            // The wait ends when SinkPin::EndOfStream posts EC_COMPLETE; without that event it
            // would last the full 30 seconds.
            if (SUCCEEDED(mc->Run())) me->WaitForCompletion(30000, &o.completion);
            mc->Stop();
            mc->Release();
            me->Release();
            o.pcm = sink->Pin().All();
        }
        source->Release();
    }
    graph->Release();
    sink->NonDelegatingRelease();
    return o;
}

}  // namespace

TEST(AudioWrapperGraph, BridgesA48kToneIntoA44kSinkWhileSwitchedOn) {
    SkipOrFailWithoutSox();
    const std::string wav = Root() + "/tone48k.wav";
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 2 -b 16 '" + wav + "' synth 3 sine 1000 vol 0.5").c_str()), 0);
    double inFreq = 0, inRms = 0;
    ASSERT_TRUE(SoxStat(wav, inFreq, inRms));

    HMODULE module = LoadLibraryA(PCMBRIDGE_PATH);
    ASSERT_NE(module, nullptr);
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    ASSERT_TRUE(reg);
    ASSERT_EQ(reg(), S_OK);

    // The switched-off pass runs with the filter already registered, so its failure shows that the
    // switch, not a missing registration, keeps the filter out.
    SetSwitch(0);
    Outcome off = RenderInto44k(wav);
    EXPECT_TRUE(FAILED(off.connect));
    EXPECT_FALSE(off.bridged);

    SetSwitch(1);
    Outcome on = RenderInto44k(wav);
    ASSERT_EQ(on.connect, S_OK);
    EXPECT_TRUE(on.bridged);
    EXPECT_EQ(on.completion, EC_COMPLETE);
    // Three seconds at 44.1 kHz, to within one block unit of output (147 frames).
    const long frames = static_cast<long>(on.pcm.size() / 4);
    // The 3 * 48000 = 144000 input frames are 900 units of 160, and 900 * 147 = 132300 = 3 *
    // 44100. The tolerance allows for one unit.
    EXPECT_NEAR(frames, 3 * 44100, 147);
    const std::string outWav = Root() + "/tone44k.wav";
    WriteWav(outWav, on.pcm, Pcm(44100, 16, 2));
    EXPECT_EQ(Capture("soxi -r '" + outWav + "'"), "44100\n");
    double outFreq = 0, outRms = 0;
    ASSERT_TRUE(SoxStat(outWav, outFreq, outRms));
    // The measured input is the reference instead of the nominal 1000 Hz, so any bias in sox's
    // rough estimate affects both sides alike.
    EXPECT_NEAR(outFreq, inFreq, inFreq * 0.01);
    EXPECT_NEAR(outRms, inRms, inRms * 0.01);
}

// The audio wrapper filter: its switch and type checks, proposals, buffers, streaming with
// carry-over and flush, its settings interface and its registration.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "components/pcmbridge/filter.h"
#include "components/pcmbridge/tests/pcm_fixture.h"
#include "platform/kernel/module.h"
#include "platform/registry/registry.h"

using namespace pcmtest;

namespace {

// Exercises the audio wrapper filter alone, inside a source, filter and sink chain, and through
// its built module. The fixture deletes both registry switches before each test, so a test that
// connects a chain has to call SwitchOn before building it. Chain connects its pins in the
// constructor and keeps the results for the test to assert; Start, Push and the source's End then
// drive data, and the sink collects what arrives. The expected sizes follow from 48000 to 44100
// Hz, where 160 input frames become 147.
struct ComApartment {
    ComApartment() { CoInitialize(nullptr); }
} g_apartment;

// A null value deletes the whole key, which stands for a switch that was never set. The assertion
// leaves only this helper on failure, not the calling test.
void SetSwitch(const wchar_t* key, const DWORD* value) {
    if (!value) {
        RegDeleteKeyW(HKEY_CURRENT_USER, key);
        return;
    }
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    RegSetValueExW(k, L"Enable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(value), sizeof(*value));
    RegCloseKey(k);
}

void SwitchOn() {
    const DWORD one = 1;
    SetSwitch(kAudioConverterKeys[0], &one);
}

// Holds a CUnknown-based object by one counted reference.
template <class T>
struct Held {
    // A new CUnknown object has a count of zero, so the first AddRef makes this holder its owner
    // and the Release destroys it if nobody else holds it. The non-delegating calls act on the
    // object's own count. Do not copy a Held: the copy would release the same reference again.
    T* p;
    explicit Held(T* object) : p(object) { p->NonDelegatingAddRef(); }
    ~Held() { p->NonDelegatingRelease(); }
    T* operator->() const { return p; }
};

// source -> wrapper -> sink, connected pin to pin.
struct Chain {
    // Members are destroyed in reverse order, after the destructor body has stopped the filters
    // and disconnected the pins.
    Held<PushSource> source;
    Held<CAudioConverterFilter> filter;
    Held<CollectSink> sink;
    HRESULT connectIn = E_FAIL, connectOut = E_FAIL;
    Chain(const WAVEFORMATEX& in, const WAVEFORMATEX& out, long sourceBuffer = 192000)
        : source(new PushSource(PcmType(in), sourceBuffer)),
          filter(static_cast<CAudioConverterFilter*>(CAudioConverterFilter::CreateInstance(nullptr, nullptr))),
          sink(new CollectSink(out)) {
        // The input side has to connect first, because the filter offers no output types until its
        // input is connected. If it fails, connectOut keeps E_FAIL.
        connectIn = source->Pin().Connect(filter->GetPin(0), nullptr);
        if (SUCCEEDED(connectIn)) connectOut = filter->GetPin(1)->Connect(&sink->Pin(), nullptr);
    }
    ~Chain() {
        Stop();
        // Disconnect clears only the pin it is called on, so both ends of both connections are
        // taken apart.
        filter->GetPin(1)->Disconnect();
        sink->Pin().Disconnect();
        source->Pin().Disconnect();
        filter->GetPin(0)->Disconnect();
    }
    // Starts from the sink upwards, so each filter is ready before the one that feeds it. Stop
    // goes the other way and silences the source first.
    HRESULT Start() {
        HRESULT hr = sink->Pause();
        if (SUCCEEDED(hr)) hr = filter->Pause();
        if (SUCCEEDED(hr)) hr = source->Pause();
        return hr;
    }
    void Stop() {
        source->Stop();
        filter->Stop();
        sink->Stop();
    }
    HRESULT Push(const std::vector<BYTE>& data, REFERENCE_TIME start, const CMediaType* change = nullptr) {
        // The end time is 1000 units after the start, which the streaming test checks on the
        // output.
        return source->Push(data.data(), static_cast<long>(data.size()), start, start + 1000, true, change);
    }
};

}  // namespace

class AudioWrapper : public ::testing::Test {
protected:
    // Registry values outlive a test, so both keys are removed here and no test depends on what
    // ran before it.
    void SetUp() override {
        for (const wchar_t* k : kAudioConverterKeys) SetSwitch(k, nullptr);
    }
};

TEST_F(AudioWrapper, InputTypeNeedsTheSwitchAndPlainPcm) {
    Held<CAudioConverterFilter> f(static_cast<CAudioConverterFilter*>(CAudioConverterFilter::CreateInstance(nullptr, nullptr)));
    CMediaType good = PcmType(Pcm(44100, 16, 2));
    EXPECT_EQ(f->CheckInputType(nullptr), E_POINTER);
    // The switch: absent, 0, or 1 under either key.
    const DWORD zero = 0, one = 1, two = 2;
    // The cases cover a value other than 1, which does not count as on, and a 0 under the first
    // key with a 1 under the second, which does: one key cannot veto the other.
    struct SwitchCase {
        const DWORD* own;
        const DWORD* program;
        HRESULT expected;
    } switches[] = {
        {nullptr, nullptr, VFW_E_TYPE_NOT_ACCEPTED}, {&zero, nullptr, VFW_E_TYPE_NOT_ACCEPTED},
        {&two, nullptr, VFW_E_TYPE_NOT_ACCEPTED},    {&one, nullptr, S_OK},
        {nullptr, &one, S_OK},                       {&zero, &one, S_OK},
        {nullptr, &zero, VFW_E_TYPE_NOT_ACCEPTED},
    };
    for (const SwitchCase& c : switches) {
        SetSwitch(kAudioConverterKeys[0], c.own);
        SetSwitch(kAudioConverterKeys[1], c.program);
        EXPECT_EQ(f->CheckInputType(&good), c.expected);
    }
    // A switch of the wrong type does not count.
    SetSwitch(kAudioConverterKeys[1], nullptr);
    HKEY k = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, kAudioConverterKeys[0], 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    // The text with its terminator takes four bytes, the same as a DWORD, so the size alone would
    // not reject it.
    RegSetValueExW(k, L"Enable", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"1"), 2 * sizeof(wchar_t));
    RegCloseKey(k);
    EXPECT_EQ(f->CheckInputType(&good), VFW_E_TYPE_NOT_ACCEPTED);

    SwitchOn();
    // The accepted rows sit on the limits of 8000 and 96000 Hz, and the refused rates lie one step
    // outside them. Each refused row differs from an acceptable format in a single property.
    struct FormatCase {
        const char* what;
        WAVEFORMATEX wfx;
        HRESULT expected;
    } formats[] = {
        {"8-bit mono 8 kHz", Pcm(8000, 8, 1), S_OK},
        {"16-bit stereo 96 kHz", Pcm(96000, 16, 2), S_OK},
        {"rate below 8000", Pcm(7999, 16, 2), VFW_E_TYPE_NOT_ACCEPTED},
        {"rate above 96000", Pcm(96001, 16, 2), VFW_E_TYPE_NOT_ACCEPTED},
        {"three channels", Pcm(44100, 16, 3), VFW_E_TYPE_NOT_ACCEPTED},
        {"24-bit", Pcm(44100, 24, 2), VFW_E_TYPE_NOT_ACCEPTED},
        {"extensible tag", Pcm(44100, 16, 2, 0xFFFE), VFW_E_TYPE_NOT_ACCEPTED},
        {"float tag", Pcm(44100, 16, 2, 3), VFW_E_TYPE_NOT_ACCEPTED},
    };
    for (const FormatCase& c : formats) {
        CMediaType mt = PcmType(c.wfx);
        EXPECT_EQ(f->CheckInputType(&mt), c.expected) << c.what;
    }
    // Each of these copies spoils one property of the good type: major type, subtype, format type
    // or format block. A dropped check therefore shows up by itself.
    CMediaType video = good;
    video.SetType(&MEDIATYPE_Video);
    CMediaType mpeg = good;
    mpeg.SetSubtype(&MEDIASUBTYPE_MPEG1Audio);
    CMediaType otherFormat = good;
    otherFormat.SetFormatType(&FORMAT_VideoInfo);
    CMediaType noBlock = good;
    noBlock.ResetFormatBuffer();
    for (CMediaType* mt : {&video, &mpeg, &otherFormat, &noBlock}) EXPECT_EQ(f->CheckInputType(mt), VFW_E_TYPE_NOT_ACCEPTED);
}

TEST_F(AudioWrapper, SettingsInterfaceKeepsAcceptedValuesOnly) {
    Held<CAudioConverterFilter> f(static_cast<CAudioConverterFilter*>(CAudioConverterFilter::CreateInstance(nullptr, nullptr)));
    IAudioConverterConfig* config = nullptr;
    ASSERT_EQ(f->NonDelegatingQueryInterface(IID_IAudioConverterConfig, reinterpret_cast<void**>(&config)), S_OK);
    IBaseFilter* base = nullptr;
    // Reaching the filter interface from the settings interface shows that both belong to one COM
    // object. The returned reference is released at once.
    ASSERT_EQ(config->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&base)), S_OK);
    base->Release();
    const auto& c = f->Configuration();
    EXPECT_EQ(c.channels, 2);
    EXPECT_EQ(c.bitsPerSample, 16);
    EXPECT_EQ(c.samplesPerSec, 44100u);
    // Each of the three options defaults to 1.
    EXPECT_EQ(c.optionA + c.optionB + c.optionC, 3u);
    EXPECT_EQ(c.value, 0u);
    // The refused values come before the accepted one, and the check after the loop shows that the
    // accepted one was stored.
    for (WORD ch : {0, 3, 1}) EXPECT_EQ(config->SetChannels(ch), ch == 1 ? S_OK : E_FAIL);
    EXPECT_EQ(c.channels, 1);
    for (WORD bits : {24, 0, 8}) EXPECT_EQ(config->SetBitsPerSample(bits), bits == 8 ? S_OK : E_FAIL);
    EXPECT_EQ(c.bitsPerSample, 8);
    const DWORD accepted[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    for (DWORD rate : accepted) {
        EXPECT_EQ(config->SetSampleRate(rate), S_OK);
        EXPECT_EQ(c.samplesPerSec, rate);
    }
    // All of these are refused, so the last accepted rate, 48000, must remain. 96000 is among them
    // although the filter offers it as an output rate.
    for (DWORD rate : {96000u, 0u, 44099u, 7999u}) EXPECT_EQ(config->SetSampleRate(rate), E_FAIL);
    EXPECT_EQ(c.samplesPerSec, 48000u);
    // The options take any DWORD, including 0 and the largest value.
    EXPECT_EQ(config->SetOptionA(7), S_OK);
    EXPECT_EQ(config->SetOptionB(0), S_OK);
    EXPECT_EQ(config->SetOptionC(0xFFFFFFFF), S_OK);
    EXPECT_EQ(config->SetOptionValue(42), S_OK);
    EXPECT_EQ(c.optionA, 7u);
    EXPECT_EQ(c.optionC, 0xFFFFFFFFu);
    EXPECT_EQ(c.value, 42u);
    config->Release();
}

TEST_F(AudioWrapper, NegotiatesProposalsAndOneSecondBuffers) {
    // Before any connection: no proposals, and the pair of identical formats is refused.
    {
        Held<CAudioConverterFilter> f(static_cast<CAudioConverterFilter*>(CAudioConverterFilter::CreateInstance(nullptr, nullptr)));
        CMediaType mt;
        // Output proposals depend on a connected input, so even position 0 fails here.
        EXPECT_EQ(f->GetMediaType(0, &mt), E_UNEXPECTED);
        CMediaType a = PcmType(Pcm(48000, 16, 2)), b = PcmType(Pcm(44100, 16, 2));
        EXPECT_EQ(f->CheckTransform(nullptr, &b), E_POINTER);
        // The same type on both sides is refused only while the input pin is unconnected, as it is
        // in this block.
        EXPECT_EQ(f->CheckTransform(&a, &a), VFW_E_TYPE_NOT_ACCEPTED);
        CMediaType noBlock = b;
        noBlock.ResetFormatBuffer();
        EXPECT_EQ(f->CheckTransform(&a, &noBlock), VFW_E_TYPE_NOT_ACCEPTED);
        // The accepted call stores the pair, which the next two lines read back.
        EXPECT_EQ(f->CheckTransform(&a, &b), S_OK);
        // The unary plus makes a temporary copy: EXPECT_EQ takes references, and a field of the
        // packed structure may not be bound to one.
        EXPECT_EQ(+f->AgreedInput().nSamplesPerSec, 48000u);
        EXPECT_EQ(+f->AgreedOutput().nSamplesPerSec, 44100u);
    }
    SwitchOn();
    Chain c(Pcm(48000, 16, 2), Pcm(44100, 16, 2));
    ASSERT_EQ(c.connectIn, S_OK);
    ASSERT_EQ(c.connectOut, S_OK);
    EXPECT_EQ(+c.filter->AgreedInput().nSamplesPerSec, 48000u);
    EXPECT_EQ(+c.filter->AgreedOutput().nSamplesPerSec, 44100u);
    CMediaType mt;
    // Position -1 is an error, while 40, the first past the table, is the normal end of the list.
    EXPECT_EQ(c.filter->GetMediaType(-1, &mt), E_INVALIDARG);
    EXPECT_EQ(c.filter->GetMediaType(40, &mt), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(c.filter->GetMediaType(0, nullptr), E_POINTER);
    struct Proposal {
        int index;
        // The index is four times the rate's place plus the variant: 44100 is third, so its rows
        // start at 8, and the last row is 9 * 4 + 3 = 39.
        DWORD rate;
        WORD bits, channels;
    } proposals[] = {{0, 96000, 16, 2}, {8, 44100, 16, 2}, {9, 44100, 16, 1}, {10, 44100, 8, 2}, {39, 8000, 8, 1}};
    for (const Proposal& p : proposals) {
        ASSERT_EQ(c.filter->GetMediaType(p.index, &mt), S_OK);
        // 18 bytes is the complete structure including cbSize, so the copy below stays within the
        // block.
        ASSERT_EQ(mt.cbFormat, 18u);
        WAVEFORMATEX w{};
        std::memcpy(&w, mt.pbFormat, sizeof(w));
        EXPECT_EQ(mt.majortype, MEDIATYPE_Audio);
        EXPECT_EQ(mt.subtype, MEDIASUBTYPE_PCM);
        EXPECT_EQ(mt.formattype, FORMAT_WaveFormatEx);
        EXPECT_EQ(+w.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(+w.nSamplesPerSec, p.rate);
        EXPECT_EQ(+w.wBitsPerSample, p.bits);
        EXPECT_EQ(+w.nChannels, p.channels);
        EXPECT_EQ(+w.nBlockAlign, p.bits * p.channels / 8);
        EXPECT_EQ(+w.nAvgBytesPerSec, p.rate * w.nBlockAlign);
        EXPECT_EQ(+w.cbSize, 0);
        EXPECT_EQ(mt.lSampleSize, +w.nBlockAlign);
    }
    // One second of output plus 128 bytes per buffer.
    IMemAllocator* alloc = static_cast<CBaseOutputPin*>(c.filter->GetPin(1))->Allocator();
    ASSERT_NE(alloc, nullptr);
    ALLOCATOR_PROPERTIES props{};
    alloc->GetProperties(&props);
    // 44100 frames of 4 bytes are 176400, and 128 more make 176528.
    EXPECT_EQ(props.cbBuffer, 176528);
    // The count is not chosen by the filter but taken over from the allocator on its input side.
    EXPECT_EQ(props.cBuffers, 3);
    // Live pins carry the transform filter's names.
    EXPECT_STREQ(c.filter->GetPin(0)->Name(), L"XForm In");
    EXPECT_STREQ(c.filter->GetPin(1)->Name(), L"XForm Out");
}

TEST_F(AudioWrapper, StreamsThroughTheCarryOverAndFlushesAtTheEnd) {
    SwitchOn();
    Chain c(Pcm(48000, 16, 2), Pcm(44100, 16, 2));
    ASSERT_EQ(c.connectOut, S_OK);
    ASSERT_EQ(c.Start(), S_OK);
    // Two seconds of input at 4 bytes per frame, reserved when streaming starts.
    EXPECT_EQ(c.filter->CarryOverCapacity(), 48000u * 4 * 2);
    std::vector<BYTE> a = Sine16(1000, 2, 1000, 48000, 10000);
    ASSERT_EQ(c.Push(a, 10000000), S_OK);
    ASSERT_EQ(c.sink->Pin().samples.size(), 1u);
    // Of 1000 frames, 40 lie past the last whole unit and one unit of 160 is held as well. The 800
    // that remain become 735.
    EXPECT_EQ(c.sink->Pin().samples[0].length, 735 * 4);
    EXPECT_EQ(c.filter->CarryOverFill(), 200u * 4);
    EXPECT_EQ(c.sink->Pin().samples[0].start, 10000000);  // times copied as they came
    EXPECT_EQ(c.sink->Pin().samples[0].stop, 10001000);
    // A sample shorter than one block unit (in bytes) is converted on its own.
    std::vector<BYTE> tiny(100);
    ASSERT_EQ(c.Push(tiny, 20000000), S_OK);
    ASSERT_EQ(c.sink->Pin().samples.size(), 2u);
    EXPECT_EQ(c.sink->Pin().samples[1].length, 22 * 4);
    EXPECT_EQ(c.filter->CarryOverFill(), 200u * 4);
    // End of stream: what is held comes out with the last sample's times, then the end.
    ASSERT_EQ(c.source->End(), S_OK);
    ASSERT_EQ(c.sink->Pin().samples.size(), 3u);
    // The exact result is 183.75 frames, and the fraction is cut off.
    EXPECT_EQ(c.sink->Pin().samples[2].length, 183 * 4);  // 200 * 44100 / 48000
    // The flushed frames came from the first sample but carry the times of the most recent one.
    EXPECT_EQ(c.sink->Pin().samples[2].start, 20000000);
    EXPECT_EQ(c.sink->Pin().endOfStreams, 1);
    EXPECT_EQ(c.filter->CarryOverFill(), 0u);

    // A new run flushes nothing remembered from the last one.
    c.Stop();
    // Stopping frees the carry-over buffer and does not merely empty it.
    EXPECT_EQ(c.filter->CarryOverCapacity(), 0u);
    ASSERT_EQ(c.Start(), S_OK);
    // Ending the second run without data must add no sample and still pass on the end of stream,
    // hence 3 samples and 2 ends.
    ASSERT_EQ(c.source->End(), S_OK);
    EXPECT_EQ(c.sink->Pin().samples.size(), 3u);
    EXPECT_EQ(c.sink->Pin().endOfStreams, 2);
}

TEST_F(AudioWrapper, LongSamplesAreSplitAcrossBuffersWithNothingLost) {
    SwitchOn();
    // Three seconds in one sample: more than the carry-over's two seconds and three
    // output buffers' worth.
    Chain c(Pcm(48000, 16, 2), Pcm(44100, 16, 2), 48000 * 4 * 3);
    ASSERT_EQ(c.connectOut, S_OK);
    ASSERT_EQ(c.Start(), S_OK);
    std::vector<BYTE> big = Sine16(48000 * 3, 2, 440, 48000, 12000);
    // Receive sends 44100, 44100 and 43953 frames for this one push and keeps a unit of 160
    // frames. The end of stream turns that unit into the last 147, which makes 132300 in all.
    ASSERT_EQ(c.Push(big, 0), S_OK);
    ASSERT_EQ(c.source->End(), S_OK);
    long total = 0;
    for (const Received& r : c.sink->Pin().samples) {
        EXPECT_LE(r.length, r.bufferSize);
        EXPECT_EQ(r.length % 4, 0);
        total += r.length;
    }
    EXPECT_GE(c.sink->Pin().samples.size(), 3u);
    EXPECT_EQ(total, 44100 * 3 * 4);
    // The joined output is the same as one conversion of the whole input.
    CPcmResampler whole;
    ASSERT_TRUE(whole.SetFormats(Pcm(48000, 16, 2), Pcm(44100, 16, 2)));
    DWORD len = static_cast<DWORD>(big.size());
    // The 16 spare bytes are room beyond the exact size; the buffer is cut to the reported length
    // after the conversion.
    std::vector<BYTE> ref(44100 * 3 * 4 + 16);
    ASSERT_TRUE(whole.Convert(big.data(), ref.data(), &len));
    ref.resize(len);
    std::vector<BYTE> got = c.sink->Pin().All();
    ASSERT_EQ(got.size(), ref.size());
    // Pieces join where the held-back frames start and read the same real frames past
    // their ends, so they match the whole conversion up to a rounding step.
    int worst = 0;
    // Compares 16-bit values put together from their low and high bytes, since a step of 1 can
    // change both bytes.
    for (size_t i = 0; i + 1 < got.size(); i += 2) {
        const int a = static_cast<int16_t>(static_cast<uint16_t>(got[i] | (got[i + 1] << 8)));
        const int b = static_cast<int16_t>(static_cast<uint16_t>(ref[i] | (ref[i + 1] << 8)));
        worst = std::max(worst, std::abs(a - b));
    }
    EXPECT_LE(worst, 1);
}

TEST_F(AudioWrapper, FormatChangeDropsTheCarryOverAndKeepsTheAgreedFormats) {
    SwitchOn();
    Chain c(Pcm(48000, 16, 2), Pcm(44100, 16, 2));
    ASSERT_EQ(c.connectOut, S_OK);
    ASSERT_EQ(c.Start(), S_OK);
    std::vector<BYTE> a = Sine16(1000, 2, 1000, 48000, 10000);
    ASSERT_EQ(c.Push(a, 0), S_OK);
    EXPECT_EQ(c.filter->CarryOverFill(), 800u);
    // The format is the same as before, so only the presence of a type on the sample triggers the
    // restart.
    CMediaType changed = PcmType(Pcm(48000, 16, 2));
    changed.lSampleSize = 7;  // marks the carried type
    ASSERT_EQ(c.Push(a, 1000, &changed), S_OK);
    ASSERT_EQ(c.sink->Pin().samples.size(), 2u);
    // Had the 200 frames been kept, 1200 frames would have been available, of which 960 are used
    // and 882 come out. A length of 735 frames shows a fresh start.
    EXPECT_EQ(c.sink->Pin().samples[1].length, 735 * 4);  // the 200 held frames were dropped
    EXPECT_EQ(c.filter->CarryOverFill(), 800u);
    // The marker value shows that the type attached to the sample reached the input pin.
    EXPECT_EQ(c.filter->GetPin(0)->CurrentMediaType().lSampleSize, 7u);
    EXPECT_EQ(+c.filter->Converter().OutputFormat().nSamplesPerSec, 44100u);
}

TEST_F(AudioWrapper, RegistersThroughItsModuleAndCreatesByClass) {
    HMODULE module = LoadLibraryA(PCMBRIDGE_PATH);
    ASSERT_NE(module, nullptr);
    using Entry = HRESULT (*)();
    auto reg = reinterpret_cast<Entry>(GetProcAddress(module, "DllRegisterServer"));
    auto unreg = reinterpret_cast<Entry>(GetProcAddress(module, "DllUnregisterServer"));
    ASSERT_TRUE(reg && unreg && GetProcAddress(module, "DllGetClassObject") && GetProcAddress(module, "DllCanUnloadNow"));
    // Registration has to come first, because CoCreateInstance below finds the server through it.
    ASSERT_EQ(reg(), S_OK);
    bool found = false;
    // Searches by class identifier, as other filters may be registered in the same category.
    for (const auto& f : plat::media::ReadFilterRegistry(CLSID_LegacyAmFilterCategory)) {
        if (f.clsid != CLSID_AudioConverterFilter) continue;
        found = true;
        EXPECT_EQ(f.name, L"HALVERN Audio Wrapper Filter");
        EXPECT_EQ(f.merit, 0x00600001u);
        ASSERT_EQ(f.pins.size(), 2u);
    }
    EXPECT_TRUE(found);
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_AudioConverterFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&filter)), S_OK);
    IAudioConverterConfig* config = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_IAudioConverterConfig, reinterpret_cast<void**>(&config)), S_OK);
    // A refused value shows that the settings interface works on an object created through COM as
    // well.
    EXPECT_EQ(config->SetChannels(3), E_FAIL);
    config->Release();
    IPin* pin = nullptr;
    // The live pin is found by the base class's name, not by the name "Input" in the registration
    // data.
    EXPECT_EQ(filter->FindPin(L"XForm In", &pin), S_OK);
    if (pin) pin->Release();
    filter->Release();
    // Unregistering also cleans up after the test; the loop below confirms that the entry is gone.
    ASSERT_EQ(unreg(), S_OK);
    for (const auto& f : plat::media::ReadFilterRegistry(CLSID_LegacyAmFilterCategory))
        EXPECT_NE(f.clsid, CLSID_AudioConverterFilter);
}

// The audio wrapper filter: a transform filter that converts PCM audio between rates,
// channel counts and sample sizes. Intelligent connection inserts it by its merit between a
// PCM output and an input that refuses that format; it accepts input only while its
// per-user switch is on.
#pragma once

#include <vector>

#include "components/pcmbridge/resampler.h"
#include "platform/media/streams.h"

// {ACE0312B-7F79-443D-890C-5C09F08C27A8}
DEFINE_GUID(CLSID_AudioConverterFilter, 0xACE0312B, 0x7F79, 0x443D, 0x89, 0x0C, 0x5C, 0x09, 0xF0, 0x8C, 0x27, 0xA8);
// {C471E1F1-9AFA-4D3A-B5D3-13987B3A17E2}
DEFINE_GUID(IID_IAudioConverterConfig, 0xC471E1F1, 0x9AFA, 0x4D3A, 0xB5, 0xD3, 0x13, 0x98, 0x7B, 0x3A, 0x17, 0xE2);

// Settings kept by the filter for a caller; the conversion follows the connected types.
struct IAudioConverterConfig : IUnknown {
    virtual HRESULT SetChannels(WORD channels) = 0;            // 1 or 2
    virtual HRESULT SetBitsPerSample(WORD bits) = 0;           // 8 or 16
    virtual HRESULT SetSampleRate(DWORD rate) = 0;             // 8000 ... 48000, the usual rates
    virtual HRESULT SetOptionA(DWORD value) = 0;
    virtual HRESULT SetOptionB(DWORD value) = 0;
    virtual HRESULT SetOptionC(DWORD value) = 0;
    virtual HRESULT SetOptionValue(DWORD value) = 0;
};

// The registry switch: HKEY_CURRENT_USER <key>, DWORD "Enable" = 1 turns the filter on.
// The filter's own key and the one the authoring program writes are both honoured.
inline constexpr const wchar_t* kAudioConverterKeys[] = {L"Software\\Q.N.T\\Filters\\AudioConverter",
                                                         L"Software\\HALVERN\\Filters\\AudioConverter"};

// One entry of the output proposals.
struct AudioConverterOutputEntry {
    DWORD rate;
    WORD bits;
    WORD channels;
};
inline constexpr int kAudioConverterProposals = 40;
const AudioConverterOutputEntry& AudioConverterProposal(int index);

class CAudioConverterFilter : public CTransformFilter, public IAudioConverterConfig {
public:
    CAudioConverterFilter(LPCWSTR name, LPUNKNOWN outer, HRESULT* phr);
    ~CAudioConverterFilter() override;
    static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Transform filter operations.
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

    // IAudioConverterConfig.
    HRESULT SetChannels(WORD channels) override;
    HRESULT SetBitsPerSample(WORD bits) override;
    HRESULT SetSampleRate(DWORD rate) override;
    HRESULT SetOptionA(DWORD value) override;
    HRESULT SetOptionB(DWORD value) override;
    HRESULT SetOptionC(DWORD value) override;
    HRESULT SetOptionValue(DWORD value) override;

    struct Config {
        WORD channels = 2;
        WORD bitsPerSample = 16;
        DWORD samplesPerSec = 44100;
        DWORD optionA = 1, optionB = 1, optionC = 1;
        DWORD value = 0;
    };
    const Config& Configuration() const { return m_config; }
    const WAVEFORMATEX& AgreedInput() const { return m_agreedIn; }
    const WAVEFORMATEX& AgreedOutput() const { return m_agreedOut; }
    const CPcmResampler& Converter() const { return m_converter; }
    DWORD CarryOverFill() const { return m_fill; }
    size_t CarryOverCapacity() const { return m_carry.size(); }

private:
    // Times and flags of the last input sample, copied so that the flush at the end of the
    // stream never reads a sample that went back to its allocator.
    struct SampleProps {
        bool valid = false;
        HRESULT timeResult = E_FAIL;
        REFERENCE_TIME start = 0, end = 0;
        HRESULT mediaTimeResult = E_FAIL;
        LONGLONG mediaStart = 0, mediaEnd = 0;
        HRESULT sync = S_FALSE, preroll = S_FALSE, discontinuity = S_FALSE;
    };
    static SampleProps PropsOf(IMediaSample* sample);
    static HRESULT ApplyProps(const SampleProps& props, IMediaSample* out);
    HRESULT Process(IMediaSample* in, IMediaSample* out);
    HRESULT DeliverPending();
    bool AllocateCarryOver();
    bool ReadEnableSwitch() const;

    WAVEFORMATEX m_agreedIn{};
    WAVEFORMATEX m_agreedOut{};
    CPcmResampler m_converter;
    std::vector<BYTE> m_carry;
    DWORD m_fill = 0;
    bool m_flush = false;
    bool m_more = false;  // the last output was cut to its buffer; more is held
    SampleProps m_last;
    Config m_config;
};

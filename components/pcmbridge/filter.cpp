// The audio wrapper filter's type negotiation, buffer sizes and streaming.
#include "components/pcmbridge/filter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/registry/registry.h"

namespace {

// Converts PCM audio between an upstream and a downstream pin, holding back part of the input so
// that consecutive blocks join. Negotiation comes first: CheckInputType admits plain PCM while the
// registry switch is on, and CheckTransform records the format pair that StartStreaming later
// gives to the converter. While streaming, Receive lets the base class call Transform, which runs
// Process once, and DeliverPending repeats Process while m_more is set. EndOfStream empties the
// carry-over through the same loop before the end goes downstream. m_carry and m_fill are shared
// by all these steps and must change together.
constexpr AudioConverterOutputEntry MakeEntry(DWORD rate, WORD bits, WORD channels) { return {rate, bits, channels}; }

// GetMediaType uses its position as the row number, so the row order is the order in which output
// types are offered. Row 9 is rate 2, variant 1: 44100 Hz, 16-bit, mono.
struct ProposalTable {
    AudioConverterOutputEntry rows[kAudioConverterProposals];
    constexpr ProposalTable() : rows{} {
        // Ten rates with four variants fill exactly the 40 rows; another rate needs a longer loop
        // and a larger kAudioConverterProposals as well.
        const DWORD rates[10] = {96000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
        for (int r = 0; r < 10; ++r) {
            rows[r * 4 + 0] = MakeEntry(rates[r], 16, 2);
            rows[r * 4 + 1] = MakeEntry(rates[r], 16, 1);
            rows[r * 4 + 2] = MakeEntry(rates[r], 8, 2);
            rows[r * 4 + 3] = MakeEntry(rates[r], 8, 1);
        }
    }
};
constexpr ProposalTable kProposals;

// The first 18 bytes of a format block; missing bytes read as zero.
WAVEFORMATEX FormatOf(const AM_MEDIA_TYPE& mt) {
    WAVEFORMATEX wfx{};
    if (mt.pbFormat) std::memcpy(&wfx, mt.pbFormat, std::min<ULONG>(mt.cbFormat, sizeof(WAVEFORMATEX)));
    return wfx;
}

}  // namespace

// The index is used unchecked and must lie in 0 to 39.
const AudioConverterOutputEntry& AudioConverterProposal(int index) { return kProposals.rows[index]; }

CAudioConverterFilter::CAudioConverterFilter(LPCWSTR name, LPUNKNOWN outer, HRESULT* phr)
    : CTransformFilter(name, outer, CLSID_AudioConverterFilter) {
    (void)phr;
}

CAudioConverterFilter::~CAudioConverterFilter() = default;

// The constructor does not write phr, so the one failure reported here is lack of memory: a null
// return, plus E_OUTOFMEMORY if the caller passed a place for it.
CUnknown* CAudioConverterFilter::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
    auto* filter = new (std::nothrow) CAudioConverterFilter(nullptr, outer, phr);
    if (!filter && phr) *phr = E_OUTOFMEMORY;
    return filter;
}

// Adds the settings interface to those of the base class. GetInterface counts a reference for the
// caller, who has to release it.
HRESULT CAudioConverterFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IAudioConverterConfig) return GetInterface(static_cast<IAudioConverterConfig*>(this), ppv);
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

// One key with Enable = 1 is enough: a missing key or a 0 under the first path only moves the
// search on to the second. The registry is read anew on each call, so a changed switch takes
// effect at the next type check and does not touch a running stream.
bool CAudioConverterFilter::ReadEnableSwitch() const {
    for (const wchar_t* path : kAudioConverterKeys) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        DWORD type = 0, value = 0, size = sizeof(value);
        LONG r = RegQueryValueExW(key, L"Enable", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
        // The type is checked besides the size, because a short string can also occupy four bytes.
        if (r == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(value) && value == 1) return true;
    }
    return false;
}

HRESULT CAudioConverterFilter::CheckInputType(const CMediaType* mtIn) {
    if (!mtIn) return E_POINTER;
    if (!ReadEnableSwitch()) return VFW_E_TYPE_NOT_ACCEPTED;
    // Sixteen bytes are enough, since plain PCM blocks may end before cbSize; FormatOf then reads
    // that field as zero.
    if (mtIn->formattype != FORMAT_WaveFormatEx || mtIn->majortype != MEDIATYPE_Audio ||
        mtIn->subtype != MEDIASUBTYPE_PCM || !mtIn->pbFormat || mtIn->cbFormat < sizeof(WAVEFORMATEX) - 2)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const WAVEFORMATEX wfx = FormatOf(*mtIn);
    // Only plain PCM can be converted; an extensible or other tagged format would pass
    // here and then have every sample dropped.
    if (wfx.wFormatTag != WAVE_FORMAT_PCM) return VFW_E_TYPE_NOT_ACCEPTED;
    if (wfx.nChannels != 1 && wfx.nChannels != 2) return VFW_E_TYPE_NOT_ACCEPTED;
    if (wfx.nSamplesPerSec < 8000 || wfx.nSamplesPerSec > 96000) return VFW_E_TYPE_NOT_ACCEPTED;
    if (wfx.wBitsPerSample != 8 && wfx.wBitsPerSample != 16) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

// Success has a side effect: the pair is stored and becomes what StartStreaming and a format
// change set the converter to. The last accepted call wins, and a refused call leaves the stored
// pair as it was.
HRESULT CAudioConverterFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
    if (!mtIn || !mtOut) return E_POINTER;
    if (mtIn->majortype != MEDIATYPE_Audio || mtIn->subtype != MEDIASUBTYPE_PCM || !mtOut->pbFormat ||
        mtOut->cbFormat == 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const WAVEFORMATEX in = FormatOf(*mtIn);
    const WAVEFORMATEX out = FormatOf(*mtOut);
    // The base class creates its pins on the first GetPin call, so this has to come before
    // m_pInput is used. The other methods that call GetPin(0) do so for the same reason.
    GetPin(0);
    // Equal formats are refused only while the input is unconnected. Once it is connected, an
    // output with the same format is accepted and the converter merely copies.
    if (!m_pInput->IsConnected() && in.wFormatTag == out.wFormatTag && in.nAvgBytesPerSec == out.nAvgBytesPerSec &&
        in.nChannels == out.nChannels && in.wBitsPerSample == out.wBitsPerSample)
        return VFW_E_TYPE_NOT_ACCEPTED;
    m_agreedIn = in;
    m_agreedOut = out;
    return S_OK;
}

// Starts from a copy of the connected input type and overwrites its type, sample size and format
// block with the proposal. The position is tested before mt, so a position past the end reports
// VFW_S_NO_MORE_ITEMS even with a null mt.
HRESULT CAudioConverterFilter::GetMediaType(int position, CMediaType* mt) {
    GetPin(0);
    if (!m_pInput->IsConnected()) return E_UNEXPECTED;
    if (position < 0) return E_INVALIDARG;
    if (position >= kAudioConverterProposals) return VFW_S_NO_MORE_ITEMS;
    if (!mt) return E_POINTER;
    *mt = m_pInput->CurrentMediaType();
    if (mt->formattype != FORMAT_WaveFormatEx) return E_UNEXPECTED;
    const AudioConverterOutputEntry& e = kProposals.rows[position];
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = e.channels;
    wfx.wBitsPerSample = e.bits;
    wfx.nSamplesPerSec = e.rate;
    // For 16-bit stereo at 44100 Hz this gives a block of 4 bytes and 176400 bytes per second.
    wfx.nBlockAlign = static_cast<WORD>(e.bits * e.channels / 8);
    wfx.nAvgBytesPerSec = wfx.nBlockAlign * e.rate;
    wfx.cbSize = 0;
    mt->SetType(&MEDIATYPE_Audio);
    mt->SetSubtype(&MEDIASUBTYPE_PCM);  // the subtype that the tag 1 stands for
    mt->SetSampleSize(wfx.nBlockAlign);
    mt->SetTemporalCompression(FALSE);
    mt->SetFormatType(&FORMAT_WaveFormatEx);
    if (!mt->SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof(wfx))) return E_UNEXPECTED;
    return S_OK;
}

// Asks for buffers of one second of output plus 128 bytes, while count, alignment and prefix are
// taken over from the input allocator. The input therefore has to be connected first. 44100 Hz,
// 16-bit stereo gives 176400 + 128 = 176528 bytes.
HRESULT CAudioConverterFilter::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) {
    GetPin(0);
    if (!m_pInput->IsConnected()) return E_UNEXPECTED;
    if (!alloc || !request) return E_POINTER;
    IMemAllocator* inAlloc = nullptr;
    HRESULT hr = m_pInput->GetAllocator(&inAlloc);
    if (FAILED(hr)) return hr;
    ALLOCATOR_PROPERTIES inProps{};
    hr = inAlloc->GetProperties(&inProps);
    // GetAllocator returned a counted reference; releasing it before the result is tested covers
    // the failure path too.
    inAlloc->Release();
    if (FAILED(hr)) return hr;
    const WAVEFORMATEX out = FormatOf(m_pOutput->CurrentMediaType());
    const uint64_t bytesPerSecond =
        static_cast<uint64_t>(out.wBitsPerSample) * out.nSamplesPerSec * out.nChannels / 8;
    // The sum is formed in 64 bits and has to fit the signed long of cbBuffer before the cast
    // below.
    if (bytesPerSecond + 128 > 0x7FFFFFFF) return E_FAIL;
    ALLOCATOR_PROPERTIES want{};
    want.cBuffers = inProps.cBuffers;
    want.cbAlign = inProps.cbAlign;
    want.cbPrefix = inProps.cbPrefix;
    want.cbBuffer = static_cast<long>(bytesPerSecond + 128);
    ALLOCATOR_PROPERTIES actual{};
    hr = alloc->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may succeed and still grant less than requested, so the actual values decide.
    if (actual.cBuffers < want.cBuffers || actual.cbBuffer < want.cbBuffer) return E_FAIL;
    *request = actual;
    return S_OK;
}

// Empties the carry-over and sizes it for two seconds of agreed input: 48000 Hz, 16-bit stereo
// gives 4 * 48000 * 2 = 384000 bytes. On failure the buffer is empty and m_fill is 0, so no stale
// fill count points into it.
bool CAudioConverterFilter::AllocateCarryOver() {
    const uint64_t bytes = static_cast<uint64_t>(m_agreedIn.wBitsPerSample) * m_agreedIn.nChannels / 8 *
                           m_agreedIn.nSamplesPerSec * 2;
    m_fill = 0;
    try {
        // Swapping with an empty vector really frees the old block, so old and new are not held at
        // the same time and no old bytes are copied.
        std::vector<BYTE>().swap(m_carry);
        m_carry.resize(static_cast<size_t>(bytes));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Needs the pair stored by CheckTransform. If SetFormats refuses that pair, streaming still
// starts, but Process then answers each sample with S_FALSE.
HRESULT CAudioConverterFilter::StartStreaming() {
    if (!AllocateCarryOver()) return E_OUTOFMEMORY;
    m_converter.SetFormats(m_agreedIn, m_agreedOut);
    m_flush = false;
    m_more = false;
    m_last = SampleProps();  // a sample of an earlier run is never flushed
    return S_OK;
}

HRESULT CAudioConverterFilter::StopStreaming() {
    m_converter.Clear();
    std::vector<BYTE>().swap(m_carry);
    m_fill = 0;
    m_more = false;
    return S_OK;
}

// Keeps the result codes along with the values, because ApplyProps needs them to tell a full time
// span from a start without an end and from no time at all.
CAudioConverterFilter::SampleProps CAudioConverterFilter::PropsOf(IMediaSample* sample) {
    SampleProps p;
    p.valid = true;
    p.timeResult = sample->GetTime(&p.start, &p.end);
    p.mediaTimeResult = sample->GetMediaTime(&p.mediaStart, &p.mediaEnd);
    p.sync = sample->IsSyncPoint();
    p.preroll = sample->IsPreroll();
    p.discontinuity = sample->IsDiscontinuity();
    return p;
}

HRESULT CAudioConverterFilter::ApplyProps(const SampleProps& p, IMediaSample* out) {
    if (p.timeResult == S_OK) {
        // SetTime and SetMediaTime take non-const pointers, hence the local copies.
        REFERENCE_TIME s = p.start, e = p.end;
        out->SetTime(&s, &e);
    } else if (p.timeResult == VFW_S_NO_STOP_TIME) {
        REFERENCE_TIME s = p.start;
        out->SetTime(&s, nullptr);
    }
    if (p.mediaTimeResult == S_OK) {
        LONGLONG s = p.mediaStart, e = p.mediaEnd;
        out->SetMediaTime(&s, &e);
    }
    // All three flags are checked before the first is set; a code other than S_OK or S_FALSE is an
    // error from the input sample and fails the output.
    const HRESULT flags[3] = {p.sync, p.preroll, p.discontinuity};
    for (HRESULT f : flags)
        if (f != S_OK && f != S_FALSE) return E_UNEXPECTED;
    out->SetSyncPoint(p.sync == S_OK);
    out->SetPreroll(p.preroll == S_OK);
    out->SetDiscontinuity(p.discontinuity == S_OK);
    return S_OK;
}

HRESULT CAudioConverterFilter::Transform(IMediaSample* in, IMediaSample* out) {
    if (!in || !out) return E_POINTER;
    AM_MEDIA_TYPE* changed = nullptr;
    if (in->GetMediaType(&changed) == S_OK && changed) {
        // A format change: start over from the agreed formats with an empty carry-over.
        m_converter.SetFormats(m_agreedIn, m_agreedOut);
        // The result is kept until the new type has been set on the pin and freed, so a failed
        // allocation does not leak it.
        const bool allocated = AllocateCarryOver();
        // CMediaType makes its own copy of the format block, which is why the original can be
        // deleted below.
        CMediaType mt(*changed);
        GetPin(0);
        m_pInput->SetMediaType(&mt);
        DeleteMediaType(changed);
        if (!allocated) return E_OUTOFMEMORY;
    }
    // Must precede Process, which stamps the output from m_last. Clearing m_more matters as well:
    // Process takes a set m_more to mean that it should ignore the input sample.
    m_last = PropsOf(in);
    m_more = false;
    return Process(in, out);
}

// Fills one output sample: from the carry-over at a flush or while output is pending,
// otherwise from the input sample (directly when it is shorter than a block unit, else
// through the carry-over, holding back what the next sample needs).
HRESULT CAudioConverterFilter::Process(IMediaSample* in, IMediaSample* out) {
    BYTE* dst = nullptr;
    if (FAILED(out->GetPointer(&dst)) || !dst) return E_POINTER;
    const long room = out->GetSize();
    const DWORD cap = room > 0 ? static_cast<DWORD>(room) : 0;
    DWORD lout = 0;
    bool ok = false;
    // m_more is read once and cleared, and set again only after a successful conversion that
    // leaves something to send. A pass that produces nothing therefore ends the loop in
    // DeliverPending.
    const bool pending = m_more;
    m_more = false;
    if (m_flush) {
        // A call without a destination only reports the size. With no consumed argument nothing is
        // held back, so all remaining frames count: 200 frames from 48000 to 44100 Hz give 183.
        DWORD whole = m_fill;
        if (m_fill > 0 && m_converter.Convert(m_carry.data(), nullptr, &whole) && whole <= cap) {
            lout = m_fill;
            ok = m_converter.Convert(m_carry.data(), dst, &lout) != FALSE;
            m_fill = 0;
            m_flush = false;
        } else if (m_fill > 0) {
            // More than one buffer: whole units now, the rest in further samples.
            DWORD consumed = 0;
            // lout goes in as the input length and comes back as the output length, here and in
            // the calls below.
            lout = m_fill;
            ok = m_converter.Convert(m_carry.data(), dst, &lout, &consumed, cap) != FALSE && consumed > 0;
            if (ok) {
                // Source and destination overlap, so memmove is required. m_flush stays set, and
                // the next pass continues from the new front.
                std::memmove(m_carry.data(), m_carry.data() + consumed, m_fill - consumed);
                m_fill -= consumed;
                m_more = true;
            }
        }
        // Whatever could not be converted is dropped and all three states are reset; otherwise the
        // flush would repeat without end.
        if (!ok) {
            m_fill = 0;
            m_flush = false;
            m_more = false;
        }
    } else {
        BYTE* data = nullptr;
        const long length = (!pending && in && SUCCEEDED(in->GetPointer(&data)) && data) ? in->GetActualDataLength() : 0;
        const DWORD l = length > 0 ? static_cast<DWORD>(length) : 0;
        // A pending pass arrives with no input and length 0, and the first test keeps it out of
        // this direct path. The direct path leaves the carry-over untouched.
        if (!pending && l < m_converter.BlockUnit()) {
            DWORD size = l;
            if (l > 0 && m_converter.Convert(data, nullptr, &size) && size <= cap) {
                lout = l;
                ok = m_converter.Convert(data, dst, &lout) != FALSE;
            }
        } else {
            if (!m_converter.IsSetUp()) return S_FALSE;  // nothing is kept that cannot be converted
            if (!pending && l > 0) {
                // The sum is taken as size_t so that it cannot wrap in 32 bits.
                if (static_cast<size_t>(m_fill) + l > m_carry.size()) {
                    // A sample longer than the carry-over was sized for: grow it.
                    try {
                        // Doubling keeps repeated growth rare, and the second operand covers a
                        // single huge sample. With 384000 bytes reserved and 576000 arriving, the
                        // buffer grows to 768000.
                        m_carry.resize(std::max(m_carry.size() * 2, static_cast<size_t>(m_fill) + l));
                    } catch (const std::bad_alloc&) {
                        return E_OUTOFMEMORY;
                    }
                }
                std::memcpy(m_carry.data() + m_fill, data, l);
                m_fill += l;
            }
            // Two calls are made: the first finds the output size without a limit, the second
            // converts what fits the buffer. For three seconds of 48000 Hz, 16-bit stereo going to
            // 44100 Hz, the first reports 528612 bytes and the second writes 176400 into a buffer
            // of 176528, so m_more is set.
            DWORD consumed = 0, unlimited = m_fill, unlimitedConsumed = 0;
            if (m_fill > 0 && m_converter.Convert(m_carry.data(), nullptr, &unlimited, &unlimitedConsumed)) {
                lout = m_fill;
                ok = m_converter.Convert(m_carry.data(), dst, &lout, &consumed, cap) != FALSE;
            }
            if (ok) {
                std::memmove(m_carry.data(), m_carry.data() + consumed, m_fill - consumed);
                m_fill -= consumed;
                m_more = unlimited > lout;
            }
        }
    }
    // S_FALSE tells the base class that there is no output for this input, which is not an error;
    // input already stored stays in the carry-over.
    if (!ok) return S_FALSE;
    // Each piece cut from one input sample gets the same times and flags, those of m_last.
    HRESULT hr = ApplyProps(m_last, out);
    if (FAILED(hr)) return hr;
    out->SetActualDataLength(static_cast<long>(lout));
    return S_OK;
}

// Sends the output still held after a sample that did not fit one buffer.
HRESULT CAudioConverterFilter::DeliverPending() {
    // Each pass fetches a fresh delivery buffer and releases it whatever the outcome. S_FALSE from
    // Process skips the delivery and ends the loop, because m_more was cleared there.
    while (m_more) {
        IMediaSample* out = nullptr;
        HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        hr = Process(nullptr, out);
        if (hr == S_OK) hr = m_pOutput->Deliver(out);
        out->Release();
        if (FAILED(hr)) {
            m_more = false;
            return hr;
        }
    }
    return S_OK;
}

// The base class delivers at most one output per input, so output beyond the first buffer is sent
// here, before the next input can arrive.
HRESULT CAudioConverterFilter::Receive(IMediaSample* sample) {
    HRESULT hr = CTransformFilter::Receive(sample);
    if (FAILED(hr)) {
        m_more = false;
        return hr;
    }
    return DeliverPending();
}

// The held input has to go out before the base class forwards the end of stream. The result of the
// flush is not passed on: the end is forwarded even if the flush fails, and the carry-over is
// emptied either way.
HRESULT CAudioConverterFilter::EndOfStream() {
    GetPin(0);
    if (m_pOutput->IsConnected() && m_last.valid && m_fill > 0) {
        m_flush = true;
        m_more = true;  // at least the one flush sample
        DeliverPending();
    }
    m_flush = false;
    m_more = false;
    m_fill = 0;
    return CTransformFilter::EndOfStream();
}

// The setters only store into m_config; a refused value leaves the earlier one in place.
HRESULT CAudioConverterFilter::SetChannels(WORD channels) {
    if (channels != 1 && channels != 2) return E_FAIL;
    m_config.channels = channels;
    return S_OK;
}
HRESULT CAudioConverterFilter::SetBitsPerSample(WORD bits) {
    if (bits != 8 && bits != 16) return E_FAIL;
    m_config.bitsPerSample = bits;
    return S_OK;
}
// This list stops at 48000, so 96000 is refused here although the output proposals contain it.
HRESULT CAudioConverterFilter::SetSampleRate(DWORD rate) {
    static constexpr DWORD kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    if (std::find(std::begin(kRates), std::end(kRates), rate) == std::end(kRates)) return E_FAIL;
    m_config.samplesPerSec = rate;
    return S_OK;
}
HRESULT CAudioConverterFilter::SetOptionA(DWORD value) {
    m_config.optionA = value;
    return S_OK;
}
HRESULT CAudioConverterFilter::SetOptionB(DWORD value) {
    m_config.optionB = value;
    return S_OK;
}
HRESULT CAudioConverterFilter::SetOptionC(DWORD value) {
    m_config.optionC = value;
    return S_OK;
}
HRESULT CAudioConverterFilter::SetOptionValue(DWORD value) {
    m_config.value = value;
    return S_OK;
}

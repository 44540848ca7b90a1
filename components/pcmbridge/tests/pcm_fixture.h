// Test filters around the audio wrapper filter: a source that pushes PCM samples from the
// test thread, and a sink that takes one PCM format only and keeps what it receives.
#pragma once

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/media/media_internal.h"
#include "platform/media/streams.h"

namespace pcmtest {

// Derives the dependent fields: 16 bits and 2 channels give 4 bytes a frame, and at 44100 Hz
// 176400 bytes a second. Nothing is checked, so a test can build formats the converter must
// refuse, such as zero channels or another tag.
inline WAVEFORMATEX Pcm(DWORD rate, WORD bits, WORD channels, WORD tag = WAVE_FORMAT_PCM) {
    WAVEFORMATEX w{};
    w.wFormatTag = tag;
    w.nChannels = channels;
    w.nSamplesPerSec = rate;
    w.wBitsPerSample = bits;
    w.nBlockAlign = static_cast<WORD>(bits * channels / 8);
    w.nAvgBytesPerSec = rate * w.nBlockAlign;
    return w;
}

// Sets the major type, subtype and format type that SinkPin::CheckMediaType compares. The subtype
// is PCM whatever tag w carries.
inline CMediaType PcmType(const WAVEFORMATEX& w) {
    CMediaType mt;
    mt.InitMediaType();
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    mt.SetSampleSize(w.nBlockAlign);
    mt.SetFormat(reinterpret_cast<const BYTE*>(&w), sizeof(w));
    return mt;
}

// 16-bit interleaved frames of a sine on every channel.
inline std::vector<BYTE> Sine16(size_t frames, WORD channels, double freq, double rate, double amplitude) {
    std::vector<BYTE> out(frames * channels * 2);
    for (size_t n = 0; n < frames; ++n) {
        // The amplitude is in sample units and must stay within 32767 to fit the cast. At 1000 Hz
        // and 48000 frames a second a period is 48 frames, so frame 12 holds the positive peak.
        auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * freq * static_cast<double>(n) / rate)));
        for (WORD c = 0; c < channels; ++c) {
            // Going through uint16_t keeps the sign bit out of the shift: -2 becomes 0xFFFE and is
            // stored as FE, FF.
            out[(n * channels + c) * 2] = static_cast<BYTE>(static_cast<uint16_t>(v) & 0xFF);
            out[(n * channels + c) * 2 + 1] = static_cast<BYTE>(static_cast<uint16_t>(v) >> 8);
        }
    }
    return out;
}

class PushSource;
class PushPin : public CBaseOutputPin {
public:
    PushPin(CBaseFilter* f, CCritSec* lock, const CMediaType& mt, long bufferSize)
        : CBaseOutputPin(L"push", f, lock, nullptr, L"Out"), type_(mt), bufferSize_(bufferSize) {}
    // The whole media type has to be equal, so the pin connects with the one type it was built
    // with and no variant of it.
    HRESULT CheckMediaType(const CMediaType* mt) override { return *mt == type_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
    HRESULT GetMediaType(int i, CMediaType* mt) override {
        if (i < 0) return E_INVALIDARG;
        if (i > 0) return VFW_S_NO_MORE_ITEMS;
        *mt = type_;
        return S_OK;
    }
    // The downstream pin's buffer request is ignored; bufferSize_ alone sets the size, so it must
    // cover the largest block given to Push.
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES*) override {
        ALLOCATOR_PROPERTIES want{}, got{};
        want.cBuffers = 3;
        want.cbBuffer = bufferSize_;
        want.cbAlign = 1;
        return alloc->SetProperties(&want, &got);
    }
    CMediaType type_;
    long bufferSize_;
};

class PushSource : public CBaseFilter {
public:
    PushSource(const CMediaType& mt, long bufferSize)
        : CBaseFilter(L"PushSource", nullptr, &lock_, GUID_NULL), pin_(this, &lock_, mt, bufferSize) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
    // Sends one sample; a type makes it a format change.
    HRESULT Push(const BYTE* data, long size, REFERENCE_TIME start, REFERENCE_TIME stop, bool sync = true,
                 const CMediaType* change = nullptr) {
        IMediaSample* s = nullptr;
        // Fails when no buffer can be had, for example before the pin is connected, and that
        // result goes back to the caller with nothing sent.
        HRESULT hr = pin_.GetDeliveryBuffer(&s, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* p = nullptr;
        s->GetPointer(&p);
        // There is no check against the buffer's capacity: size must not exceed the bufferSize
        // given to the constructor.
        std::memcpy(p, data, static_cast<size_t>(size));
        s->SetActualDataLength(size);
        s->SetTime(&start, &stop);
        s->SetSyncPoint(sync);
        if (change) s->SetMediaType(const_cast<CMediaType*>(change));
        hr = pin_.Deliver(s);
        // Drops this side's reference after delivery. The pool holds three buffers, so without
        // this a fourth Push would find none free.
        s->Release();
        return hr;
    }
    HRESULT End() { return pin_.DeliverEndOfStream(); }
    PushPin& Pin() { return pin_; }

private:
    // Declared ahead of pin_, so the lock is constructed before the pin that holds its address and
    // destroyed after it.
    CCritSec lock_;
    PushPin pin_;
};

// A copy of one sample, taken because the buffer returns to its allocator after Receive. The start
// and stop times mean something only when timeResult is a success code.
struct Received {
    std::vector<BYTE> data;
    long length = 0;
    long bufferSize = 0;
    HRESULT timeResult = E_FAIL;
    REFERENCE_TIME start = 0, stop = 0;
    bool sync = false;
};

class SinkPin : public CBaseInputPin {
public:
    SinkPin(CBaseFilter* f, CCritSec* lock, const WAVEFORMATEX& accept)
        : CBaseInputPin(L"sink", f, lock, nullptr, L"In"), accept_(accept) {}
    HRESULT CheckMediaType(const CMediaType* mt) override {
        // Sixteen bytes reach to the end of wBitsPerSample, so the copy below fills every field
        // that is compared.
        if (mt->majortype != MEDIATYPE_Audio || mt->subtype != MEDIASUBTYPE_PCM || mt->formattype != FORMAT_WaveFormatEx ||
            mt->cbFormat < 16)
            return VFW_E_TYPE_NOT_ACCEPTED;
        WAVEFORMATEX w{};
        // A 16-byte format leaves cbSize zero, and a longer extended one is cut to the size of
        // WAVEFORMATEX.
        std::memcpy(&w, mt->pbFormat, std::min<size_t>(mt->cbFormat, sizeof(w)));
        return w.wFormatTag == accept_.wFormatTag && w.nChannels == accept_.nChannels &&
                       w.nSamplesPerSec == accept_.nSamplesPerSec && w.wBitsPerSample == accept_.wBitsPerSample
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Receive(IMediaSample* s) override {
        HRESULT hr = CBaseInputPin::Receive(s);
        // The base class answers S_FALSE while flushing, which is a success code, so the test is
        // against S_OK; such samples are not recorded.
        if (hr != S_OK) return hr;
        Received r;
        BYTE* p = nullptr;
        s->GetPointer(&p);
        r.length = s->GetActualDataLength();
        r.bufferSize = s->GetSize();
        r.data.assign(p, p + r.length);
        r.timeResult = s->GetTime(&r.start, &r.stop);
        r.sync = s->IsSyncPoint() == S_OK;
        std::lock_guard<std::mutex> l(m);
        samples.push_back(std::move(r));
        return S_OK;
    }
    HRESULT EndOfStream() override {
        {
            std::lock_guard<std::mutex> l(m);
            ++endOfStreams;
        }
        // Posted after the lock is released, so the mutex isn't held during the call out to the
        // graph.
        m_pFilter->NotifyEvent(EC_COMPLETE, S_OK, 0);
        return S_OK;
    }
    // Joins the data in order of arrival, ignoring time stamps, into a copy that later samples
    // can't change.
    std::vector<BYTE> All() {
        std::lock_guard<std::mutex> l(m);
        std::vector<BYTE> out;
        for (auto& r : samples) out.insert(out.end(), r.data.begin(), r.data.end());
        return out;
    }
    // Guards samples and endOfStreams, which the delivering thread writes while a test thread may
    // read them.
    std::mutex m;
    std::vector<Received> samples;
    int endOfStreams = 0;
    WAVEFORMATEX accept_;
};

class CollectSink : public CBaseFilter {
public:
    explicit CollectSink(const WAVEFORMATEX& accept)
        : CBaseFilter(L"CollectSink", nullptr, &lock_, GUID_NULL), pin_(this, &lock_, accept) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
    SinkPin& Pin() { return pin_; }

private:
    CCritSec lock_;
    SinkPin pin_;
};

}  // namespace pcmtest

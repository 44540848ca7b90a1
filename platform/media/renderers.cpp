// Renderers: a common base that holds samples while paused, waits for their time on the
// reference clock while running and sends EC_COMPLETE at the end of the stream; the Null
// Renderer, the video renderer and the audio renderer.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/media/media_internal.h"

namespace plat::media {
namespace {

class CRenderer;

class CRendererPin : public CBaseInputPin {
public:
    CRendererPin(CRenderer* r, CBaseFilter* f, CCritSec* lock, const wchar_t* name)
        : CBaseInputPin(L"Renderer pin", f, lock, nullptr, name), renderer_(r) {}
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

private:
    CRenderer* renderer_;
};

class CRenderer : public CBaseFilter, public IRendererStep {
public:
    CRenderer(const wchar_t* name, REFCLSID clsid, bool video, const wchar_t* pinName)
        : CBaseFilter(name, nullptr, &lock_, clsid), video_(video), pin_(this, this, &lock_, pinName) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IRendererStep) return GetInterface(static_cast<IRendererStep*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }

    HRESULT Stop() override {
        {
            std::lock_guard<std::mutex> l(m_);
            eosPending_ = false;
            cv_.notify_all();
        }
        CAutoLock lock(&lock_);
        HRESULT hr = CBaseFilter::Stop();
        Wake();
        return hr;
    }
    HRESULT Pause() override {
        CAutoLock lock(&lock_);
        HRESULT hr = CBaseFilter::Pause();
        Wake();
        return hr;
    }
    HRESULT Run(REFERENCE_TIME t) override {
        CAutoLock lock(&lock_);
        HRESULT hr = CBaseFilter::Run(t);
        bool eos = false;
        {
            std::lock_guard<std::mutex> l(m_);
            eos = eosPending_;
            eosPending_ = false;
            cv_.notify_all();
        }
        if (eos) NotifyEvent(EC_COMPLETE, S_OK, 0);
        return hr;
    }

    // ---- IRendererStep ----
    BOOL IsVideoRenderer() override { return video_; }
    HRESULT SetStep(DWORD frames) override {
        std::lock_guard<std::mutex> l(m_);
        step_ = frames;
        cv_.notify_all();
        return S_OK;
    }
    HRESULT CancelStep() override { return SetStep(0); }

    virtual HRESULT CheckType(const CMediaType* mt) = 0;
    virtual void Render(IMediaSample* sample) = 0;

    HRESULT Receive(IMediaSample* sample) {
        std::unique_lock<std::mutex> l(m_);
        // Paused: hold the sample until running, a frame step, a flush or a stop.
        cv_.wait(l, [&] { return m_State != State_Paused || step_ > 0 || pin_.IsFlushing(); });
        if (m_State == State_Stopped || pin_.IsFlushing()) return S_FALSE;
        bool stepping = m_State == State_Paused && step_ > 0;
        REFERENCE_TIME s = 0, e = 0;
        if (!stepping && m_pClock && sample->GetTime(&s, &e) != VFW_E_SAMPLE_TIME_NOT_SET) {
            for (;;) {
                REFERENCE_TIME now = 0;
                m_pClock->GetTime(&now);
                REFERENCE_TIME due = m_tStart + s;
                if (now >= due || m_State != State_Running || pin_.IsFlushing()) break;
                cv_.wait_for(l, std::chrono::microseconds((due - now) / 10));
            }
            if (m_State == State_Stopped || pin_.IsFlushing()) return S_FALSE;
        }
        l.unlock();
        Render(sample);
        l.lock();
        if (stepping && --step_ == 0) {
            l.unlock();
            NotifyEvent(EC_STEP_COMPLETE, FALSE, 0);
        }
        return S_OK;
    }
    HRESULT EndOfStream() {
        {
            std::lock_guard<std::mutex> l(m_);
            if (m_State != State_Running) {
                eosPending_ = m_State == State_Paused;
                return S_OK;
            }
        }
        NotifyEvent(EC_COMPLETE, S_OK, 0);
        return S_OK;
    }
    void Wake() {
        std::lock_guard<std::mutex> l(m_);
        cv_.notify_all();
    }

protected:
    CCritSec lock_;
    bool video_;
    std::mutex m_;
    std::condition_variable cv_;
    DWORD step_ = 0;
    bool eosPending_ = false;
    CRendererPin pin_;
};

HRESULT CRendererPin::CheckMediaType(const CMediaType* mt) { return renderer_->CheckType(mt); }
HRESULT CRendererPin::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    return renderer_->Receive(sample);
}
HRESULT CRendererPin::EndOfStream() {
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return renderer_->EndOfStream();
}
HRESULT CRendererPin::BeginFlush() {
    CBaseInputPin::BeginFlush();
    renderer_->Wake();
    return S_OK;
}
HRESULT CRendererPin::EndFlush() { return CBaseInputPin::EndFlush(); }

class CNullRenderer : public CRenderer {
public:
    CNullRenderer() : CRenderer(L"Null Renderer", CLSID_NullRenderer, false, L"In") {}
    HRESULT CheckType(const CMediaType*) override { return S_OK; }
    void Render(IMediaSample*) override {}
};

// Keeps the last picture; an application shows it through the window layer.
class CVideoRenderer : public CRenderer {
public:
    CVideoRenderer() : CRenderer(L"Video Renderer", CLSID_VideoRenderer, true, L"Input") {}
    HRESULT CheckType(const CMediaType* mt) override {
        if (mt->majortype != MEDIATYPE_Video) return S_FALSE;
        if (mt->subtype != MEDIASUBTYPE_RGB32 && mt->subtype != MEDIASUBTYPE_RGB24) return S_FALSE;
        return VideoHeader(*mt) ? S_OK : S_FALSE;
    }
    void Render(IMediaSample* sample) override {
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        std::lock_guard<std::mutex> l(frameLock_);
        frame_.assign(p, p + sample->GetActualDataLength());
    }

private:
    std::mutex frameLock_;
    std::vector<BYTE> frame_;
};

// Plays nothing audible here: the samples are consumed on the reference clock, so a
// graph with sound keeps its pace without a device.
class CAudioRenderer : public CRenderer, public IBasicAudio {
public:
    CAudioRenderer() : CRenderer(L"Audio Renderer", CLSID_DSoundRender, false, L"Audio Input pin (rendered)") {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IBasicAudio || riid == IID_IDispatch) return GetInterface(static_cast<IBasicAudio*>(this), ppv);
        return CRenderer::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT CheckType(const CMediaType* mt) override {
        if (mt->majortype != MEDIATYPE_Audio || mt->subtype != MEDIASUBTYPE_PCM || mt->formattype != FORMAT_WaveFormatEx ||
            mt->cbFormat < sizeof(WAVEFORMATEX))
            return S_FALSE;
        return S_OK;
    }
    void Render(IMediaSample*) override {}
    HRESULT GetTypeInfoCount(UINT* n) override {
        if (n) *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT put_Volume(long v) override {
        if (v < -10000 || v > 0) return E_INVALIDARG;
        volume_ = v;
        return S_OK;
    }
    HRESULT get_Volume(long* v) override {
        if (!v) return E_POINTER;
        *v = volume_;
        return S_OK;
    }
    HRESULT put_Balance(long b) override {
        if (b < -10000 || b > 10000) return E_INVALIDARG;
        balance_ = b;
        return S_OK;
    }
    HRESULT get_Balance(long* b) override {
        if (!b) return E_POINTER;
        *b = balance_;
        return S_OK;
    }

private:
    long volume_ = 0;
    long balance_ = 0;
};

}  // namespace

HRESULT CreateNullRenderer(REFIID riid, void** ppv) { return HandOut(new CNullRenderer(), riid, ppv); }
HRESULT CreateVideoRenderer(REFIID riid, void** ppv) { return HandOut(new CVideoRenderer(), riid, ppv); }
HRESULT CreateAudioRenderer(REFIID riid, void** ppv) { return HandOut(new CAudioRenderer(), riid, ppv); }
HRESULT CreateSmartTee(REFIID, void** ppv) {
    if (ppv) *ppv = nullptr;
    return E_NOTIMPL;
}
HRESULT CreateColourConverter(REFIID, void** ppv) {
    if (ppv) *ppv = nullptr;
    return E_NOTIMPL;
}

}  // namespace plat::media

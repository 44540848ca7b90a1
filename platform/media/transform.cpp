// CTransformFilter: one input, one output, one output sample per input sample.
#include "platform/media/streams.h"

// ---- Input pin -----------------------------------------------------------------------------------
CTransformInputPin::CTransformInputPin(LPCWSTR pObjectName, CTransformFilter* f, HRESULT* phr, LPCWSTR pName)
    : CBaseInputPin(pObjectName, f, &f->m_csFilter, phr, pName), m_pTransformFilter(f) {}

HRESULT CTransformInputPin::CheckConnect(IPin* pPin) {
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pPin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CheckConnect(pPin);
}
HRESULT CTransformInputPin::BreakConnect() {
    m_pTransformFilter->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}
HRESULT CTransformInputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, pReceivePin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CompleteConnect(pReceivePin);
}
HRESULT CTransformInputPin::CheckMediaType(const CMediaType* mtIn) {
    HRESULT hr = m_pTransformFilter->CheckInputType(mtIn);
    if (hr != S_OK) return hr;
    CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
    if (out && out->IsConnected())
        return m_pTransformFilter->CheckTransform(mtIn, &out->CurrentMediaType());
    return S_OK;
}
HRESULT CTransformInputPin::SetMediaType(const CMediaType* mt) {
    HRESULT hr = CBasePin::SetMediaType(mt);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_INPUT, mt);
}
HRESULT CTransformInputPin::EndOfStream() {
    CAutoLock lock(&m_pTransformFilter->m_csReceive);
    HRESULT hr = CheckStreaming();
    if (hr == S_OK) hr = m_pTransformFilter->EndOfStream();
    return hr;
}
HRESULT CTransformInputPin::BeginFlush() {
    CAutoLock lock(&m_pTransformFilter->m_csFilter);
    if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
    HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->BeginFlush();
}
HRESULT CTransformInputPin::EndFlush() {
    CAutoLock lock(&m_pTransformFilter->m_csFilter);
    if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
    HRESULT hr = m_pTransformFilter->EndFlush();
    if (FAILED(hr)) return hr;
    return CBaseInputPin::EndFlush();
}
HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    CBasePin::NewSegment(tStart, tStop, dRate);
    return m_pTransformFilter->NewSegment(tStart, tStop, dRate);
}
HRESULT CTransformInputPin::Receive(IMediaSample* pSample) {
    CAutoLock lock(&m_pTransformFilter->m_csReceive);
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK) return hr;
    return m_pTransformFilter->Receive(pSample);
}

// ---- Output pin ----------------------------------------------------------------------------------
CTransformOutputPin::CTransformOutputPin(LPCWSTR pObjectName, CTransformFilter* f, HRESULT* phr, LPCWSTR pName)
    : CBaseOutputPin(pObjectName, f, &f->m_csFilter, phr, pName), m_pTransformFilter(f) {}
CTransformOutputPin::~CTransformOutputPin() = default;

HRESULT CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMediaSeeking) {
        // Seeking goes to whatever feeds this filter.
        IPin* up = m_pTransformFilter->m_pInput ? m_pTransformFilter->m_pInput->GetConnected() : nullptr;
        if (!up) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return up->QueryInterface(riid, ppv);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}
HRESULT CTransformOutputPin::CheckConnect(IPin* pPin) {
    if (!m_pTransformFilter->m_pInput->IsConnected()) return E_UNEXPECTED;
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CheckConnect(pPin);
}
HRESULT CTransformOutputPin::BreakConnect() {
    m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}
HRESULT CTransformOutputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CompleteConnect(pReceivePin);
}
HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
    return m_pTransformFilter->DecideBufferSize(pAlloc, pProp);
}
HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* mtOut) {
    if (!m_pTransformFilter->m_pInput->IsConnected()) return E_INVALIDARG;
    return m_pTransformFilter->CheckTransform(&m_pTransformFilter->m_pInput->CurrentMediaType(), mtOut);
}
HRESULT CTransformOutputPin::SetMediaType(const CMediaType* pmt) {
    HRESULT hr = CBasePin::SetMediaType(pmt);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, pmt);
}
HRESULT CTransformOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (!m_pTransformFilter->m_pInput->IsConnected()) return VFW_S_NO_MORE_ITEMS;
    return m_pTransformFilter->GetMediaType(iPosition, pMediaType);
}

// ---- Filter ----------------------------------------------------------------------------------------
CTransformFilter::CTransformFilter(LPCWSTR pName, LPUNKNOWN pUnk, REFCLSID clsid)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid) {}
CTransformFilter::~CTransformFilter() {
    delete m_pInput;
    delete m_pOutput;
}
CBasePin* CTransformFilter::CreateInputPin() { return new CTransformInputPin(L"Transform input pin", this, nullptr, L"XForm In"); }
CBasePin* CTransformFilter::CreateOutputPin() {
    return new CTransformOutputPin(L"Transform output pin", this, nullptr, L"XForm Out");
}
CBasePin* CTransformFilter::GetPin(int n) {
    if (!m_pInput) {
        m_pInput = static_cast<CTransformInputPin*>(CreateInputPin());
        m_pOutput = static_cast<CTransformOutputPin*>(CreateOutputPin());
    }
    if (n == 0) return m_pInput;
    if (n == 1) return m_pOutput;
    return nullptr;
}
HRESULT CTransformFilter::FindPin(LPCWSTR id, IPin** pp) {
    if (!id || !pp) return E_POINTER;
    GetPin(0);
    if (std::wstring(id) == L"In") id = m_pInput->Name();
    if (std::wstring(id) == L"Out") id = m_pOutput->Name();
    return CBaseFilter::FindPin(id, pp);
}
HRESULT CTransformFilter::Stop() {
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Stopped) return NOERROR;
    GetPin(0);
    if (!m_pInput->IsConnected() || !m_pOutput->IsConnected()) {
        m_State = State_Stopped;
        m_bEOSDelivered = FALSE;
        return NOERROR;
    }
    // Release a streaming thread waiting for an output buffer before taking its lock.
    m_pInput->Inactive();
    m_pOutput->Inactive();
    CAutoLock lock2(&m_csReceive);
    HRESULT hr = StopStreaming();
    if (SUCCEEDED(hr)) {
        m_State = State_Stopped;
        m_bEOSDelivered = FALSE;
    }
    return hr;
}
HRESULT CTransformFilter::Pause() {
    CAutoLock lock(&m_csFilter);
    GetPin(0);
    HRESULT hr = NOERROR;
    if (m_State == State_Paused) return NOERROR;
    if (!m_pInput->IsConnected()) {
        if (m_pOutput->IsConnected() && !m_bEOSDelivered) {
            m_pOutput->DeliverEndOfStream();
            m_bEOSDelivered = TRUE;
        }
    } else if (!m_pOutput->IsConnected()) {
        // Nothing downstream: samples are dropped.
    } else if (m_State == State_Stopped) {
        CAutoLock lock2(&m_csReceive);
        hr = StartStreaming();
    }
    if (SUCCEEDED(hr)) hr = CBaseFilter::Pause();
    m_bSampleSkipped = FALSE;
    m_bQualityChanged = FALSE;
    return hr;
}
HRESULT CTransformFilter::Transform(IMediaSample*, IMediaSample*) { return E_UNEXPECTED; }
HRESULT CTransformFilter::SetMediaType(PIN_DIRECTION, const CMediaType*) { return NOERROR; }
HRESULT CTransformFilter::CheckConnect(PIN_DIRECTION, IPin*) { return NOERROR; }
HRESULT CTransformFilter::BreakConnect(PIN_DIRECTION) { return NOERROR; }
HRESULT CTransformFilter::CompleteConnect(PIN_DIRECTION, IPin*) { return NOERROR; }

HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOut) {
    *ppOut = nullptr;
    REFERENCE_TIME s = 0, e = 0;
    HRESULT timed = pSample->GetTime(&s, &e);
    IMediaSample* out = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, SUCCEEDED(timed) ? &s : nullptr, SUCCEEDED(timed) ? &e : nullptr,
                                              m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0);
    if (FAILED(hr)) return hr;
    if (timed == S_OK) {
        out->SetTime(&s, &e);
    } else if (timed == VFW_S_NO_STOP_TIME) {
        out->SetTime(&s, nullptr);
    }
    out->SetSyncPoint(pSample->IsSyncPoint() == S_OK);
    out->SetDiscontinuity(m_bSampleSkipped || pSample->IsDiscontinuity() == S_OK);
    m_bSampleSkipped = FALSE;
    out->SetPreroll(pSample->IsPreroll() == S_OK);
    LONGLONG ms = 0, me = 0;
    if (pSample->GetMediaTime(&ms, &me) == S_OK) out->SetMediaTime(&ms, &me);
    *ppOut = out;
    return S_OK;
}
HRESULT CTransformFilter::Receive(IMediaSample* pSample) {
    if (!m_pOutput->IsConnected()) return NOERROR;
    IMediaSample* out = nullptr;
    HRESULT hr = InitializeOutputSample(pSample, &out);
    if (FAILED(hr)) return hr;
    hr = Transform(pSample, out);
    if (FAILED(hr)) {
        out->Release();
        return hr;
    }
    if (hr == NOERROR) {
        hr = m_pOutput->Deliver(out);
        m_bSampleSkipped = FALSE;
    } else {
        // S_FALSE: the sample is dropped on purpose.
        m_bSampleSkipped = TRUE;
        hr = NOERROR;
    }
    out->Release();
    return hr;
}
HRESULT CTransformFilter::EndOfStream() {
    if (!m_pOutput->IsConnected()) return NOERROR;
    return m_pOutput->DeliverEndOfStream();
}
HRESULT CTransformFilter::BeginFlush() { return m_pOutput->DeliverBeginFlush(); }
HRESULT CTransformFilter::EndFlush() { return m_pOutput->DeliverEndFlush(); }
HRESULT CTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    if (m_pOutput->IsConnected()) return m_pOutput->DeliverNewSegment(tStart, tStop, dRate);
    return S_OK;
}

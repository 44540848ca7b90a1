// Base classes: objects, media types, samples, allocators, pins and filters.
#include "platform/media/streams.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {
std::atomic<long> g_objects{0};

// The inner IUnknown of a CUnknown: what an aggregating owner (or the object itself when
// not aggregated) holds.
struct InnerUnknown : IUnknown {
    INonDelegatingUnknown* self;
    explicit InnerUnknown(INonDelegatingUnknown* s) : self(s) {}
    virtual ~InnerUnknown() = default;
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return self->NonDelegatingQueryInterface(riid, ppv); }
    ULONG AddRef() override { return self->NonDelegatingAddRef(); }
    ULONG Release() override { return self->NonDelegatingRelease(); }
};

wchar_t* CoTaskWideCopy(const std::wstring& s) {
    auto* p = static_cast<wchar_t*>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
    if (p) std::wmemcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// Enumerates a snapshot of media types.
class CEnumMediaTypesSnapshot
    : public plat::SnapshotEnum<CEnumMediaTypesSnapshot, IEnumMediaTypes, CMediaType, AM_MEDIA_TYPE*> {
public:
    explicit CEnumMediaTypesSnapshot(std::vector<CMediaType> types, size_t pos = 0)
        : SnapshotEnum(std::move(types), pos) {}
    HRESULT Next(ULONG c, AM_MEDIA_TYPE** pp, ULONG* fetched) override {
        if (pp && c > 1 && !fetched) return E_INVALIDARG;
        return SnapshotEnum::Next(c, pp, fetched);
    }
    static AM_MEDIA_TYPE* Give(const CMediaType& mt) { return CreateMediaType(&mt); }
};

// Holds a reference on each pin of its snapshot.
class CEnumPinsSnapshot : public plat::SnapshotEnum<CEnumPinsSnapshot, IEnumPins, IPin*, IPin*> {
public:
    explicit CEnumPinsSnapshot(std::vector<IPin*> pins, size_t pos = 0) : SnapshotEnum(std::move(pins), pos) {
        for (IPin* p : items_) p->AddRef();
    }
    ~CEnumPinsSnapshot() override {
        for (IPin* p : items_) p->Release();
    }
    HRESULT Next(ULONG c, IPin** pp, ULONG* fetched) override {
        if (pp && c > 1 && !fetched) return E_INVALIDARG;
        return SnapshotEnum::Next(c, pp, fetched);
    }
    static IPin* Give(IPin* p) {
        p->AddRef();
        return p;
    }
};
}  // namespace

LONGLONG llMulDiv(LONGLONG a, LONGLONG b, LONGLONG c, LONGLONG d) {
    if (c == 0) return 0x7FFFFFFFFFFFFFFFLL;
    __int128 r = static_cast<__int128>(a) * b + d;
    return static_cast<LONGLONG>(r / c);
}

// ---- Media type helpers --------------------------------------------------------------------------
void FreeMediaType(AM_MEDIA_TYPE& mt) {
    if (mt.cbFormat && mt.pbFormat) CoTaskMemFree(mt.pbFormat);
    mt.cbFormat = 0;
    mt.pbFormat = nullptr;
    if (mt.pUnk) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

void DeleteMediaType(AM_MEDIA_TYPE* pmt) {
    if (!pmt) return;
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
    if (!target || !source) return E_POINTER;
    *target = *source;
    if (source->cbFormat && source->pbFormat) {
        target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
        if (!target->pbFormat) {
            target->cbFormat = 0;
            return E_OUTOFMEMORY;
        }
        std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    } else {
        target->pbFormat = nullptr;
        target->cbFormat = 0;
    }
    if (target->pUnk) target->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src) {
    auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!mt) return nullptr;
    if (!src) {
        std::memset(mt, 0, sizeof(*mt));
        return mt;
    }
    if (FAILED(CopyMediaType(mt, src))) {
        CoTaskMemFree(mt);
        return nullptr;
    }
    return mt;
}

// ---- CUnknown ----------------------------------------------------------------------------------
CUnknown::CUnknown(LPCWSTR, LPUNKNOWN pUnk) {
    m_ownInner = pUnk == nullptr;
    m_pUnknown = pUnk ? pUnk : new InnerUnknown(this);
    ++g_objects;
}
CUnknown::~CUnknown() {
    if (m_ownInner) delete static_cast<InnerUnknown*>(m_pUnknown);
    --g_objects;
}
long CUnknown::ObjectCount() { return g_objects.load(); }

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown) {
        if (m_ownInner) return GetInterface(m_pUnknown, ppv);
        // Aggregated: the inner unknown is this object's own non-delegating face.
        return E_NOINTERFACE;
    }
    return E_NOINTERFACE;
}
ULONG CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(++m_cRef); }
ULONG CUnknown::NonDelegatingRelease() {
    long r = --m_cRef;
    if (r == 0) {
        m_cRef = 1;  // guards against re-entry while destroying
        delete this;
        return 0;
    }
    return static_cast<ULONG>(r);
}

HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = pUnk;
    pUnk->AddRef();
    return NOERROR;
}

// ---- CMediaType ----------------------------------------------------------------------------------
CMediaType::CMediaType() { InitMediaType(); }
CMediaType::CMediaType(const GUID* type) {
    InitMediaType();
    majortype = *type;
}
CMediaType::CMediaType(const AM_MEDIA_TYPE& mt) {
    InitMediaType();
    CopyMediaType(this, &mt);
}
CMediaType::CMediaType(const CMediaType& mt) : AM_MEDIA_TYPE() {
    InitMediaType();
    CopyMediaType(this, &mt);
}
CMediaType::~CMediaType() { FreeMediaType(*this); }
CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& mt) {
    Set(mt);
    return *this;
}
CMediaType& CMediaType::operator=(const CMediaType& mt) {
    Set(mt);
    return *this;
}
HRESULT CMediaType::Set(const AM_MEDIA_TYPE& mt) {
    if (&mt == this) return S_OK;
    FreeMediaType(*this);
    return CopyMediaType(this, &mt);
}
bool CMediaType::operator==(const CMediaType& mt) const {
    return majortype == mt.majortype && subtype == mt.subtype && formattype == mt.formattype &&
           cbFormat == mt.cbFormat && (cbFormat == 0 || std::memcmp(pbFormat, mt.pbFormat, cbFormat) == 0);
}
void CMediaType::InitMediaType() {
    std::memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
    lSampleSize = 1;
    bFixedSizeSamples = TRUE;
}
void CMediaType::SetSampleSize(ULONG size) {
    if (size == 0) {
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = size;
    }
}
BOOL CMediaType::SetFormat(const BYTE* p, ULONG length) {
    if (!AllocFormatBuffer(length)) return FALSE;
    if (length) std::memcpy(pbFormat, p, length);
    return TRUE;
}
BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
    if (cbFormat == length && pbFormat) return pbFormat;
    BYTE* p = static_cast<BYTE*>(CoTaskMemAlloc(length ? length : 1));
    if (!p) return nullptr;
    if (pbFormat) CoTaskMemFree(pbFormat);
    pbFormat = p;
    cbFormat = length;
    return p;
}
BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
    BYTE* p = static_cast<BYTE*>(CoTaskMemAlloc(length ? length : 1));
    if (!p) return nullptr;
    if (pbFormat) {
        std::memcpy(p, pbFormat, cbFormat < length ? cbFormat : length);
        CoTaskMemFree(pbFormat);
    }
    pbFormat = p;
    cbFormat = length;
    return p;
}
void CMediaType::ResetFormatBuffer() {
    if (pbFormat) CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}
BOOL CMediaType::MatchesPartial(const CMediaType* p) const {
    if (p->majortype != GUID_NULL && majortype != p->majortype) return FALSE;
    if (p->subtype != GUID_NULL && subtype != p->subtype) return FALSE;
    if (p->formattype != GUID_NULL) {
        if (formattype != p->formattype) return FALSE;
        if (p->cbFormat && (cbFormat != p->cbFormat || std::memcmp(pbFormat, p->pbFormat, cbFormat) != 0))
            return FALSE;
    }
    return TRUE;
}
BOOL CMediaType::IsPartiallySpecified() const {
    return majortype == GUID_NULL || subtype == GUID_NULL || formattype == GUID_NULL;
}

// ---- CMediaSample ---------------------------------------------------------------------------------
CMediaSample::CMediaSample(LPCWSTR, CBaseAllocator* pAllocator, HRESULT* phr, BYTE* pBuffer, LONG length)
    : m_pBuffer(pBuffer), m_cbBuffer(length), m_pAllocator(pAllocator) {
    if (phr) *phr = S_OK;
}
CMediaSample::~CMediaSample() {
    if (m_pMediaType) DeleteMediaType(m_pMediaType);
}
HRESULT CMediaSample::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IMediaSample || riid == IID_IUnknown) return GetInterface(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}
ULONG CMediaSample::AddRef() { return static_cast<ULONG>(++m_cRef); }
ULONG CMediaSample::Release() {
    long r = --m_cRef;
    if (r == 0) {
        if (m_pAllocator) {
            m_pAllocator->ReleaseBuffer(this);
        } else {
            delete this;
        }
    }
    return static_cast<ULONG>(r);
}
void CMediaSample::Reset() {
    m_dwFlags = 0;
    m_lActual = m_cbBuffer;
    if (m_pMediaType) {
        DeleteMediaType(m_pMediaType);
        m_pMediaType = nullptr;
    }
}
HRESULT CMediaSample::SetPointer(BYTE* ptr, LONG cBytes) {
    if (cBytes < 0) return VFW_E_BUFFER_OVERFLOW;
    m_pBuffer = ptr;
    m_cbBuffer = cBytes;
    m_lActual = cBytes;
    return S_OK;
}
HRESULT CMediaSample::GetPointer(BYTE** pp) {
    if (!pp) return E_POINTER;
    *pp = m_pBuffer;
    return S_OK;
}
long CMediaSample::GetSize() { return m_cbBuffer; }
HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
    if (!start || !end) return E_POINTER;
    if (!(m_dwFlags & Sample_StopValid)) {
        if (!(m_dwFlags & Sample_TimeValid)) return VFW_E_SAMPLE_TIME_NOT_SET;
        *start = m_Start;
        *end = m_Start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *start = m_Start;
    *end = m_End;
    return S_OK;
}
HRESULT CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
    if (!start) {
        m_dwFlags &= ~(Sample_TimeValid | Sample_StopValid);
        return S_OK;
    }
    m_Start = *start;
    m_dwFlags |= Sample_TimeValid;
    if (end) {
        m_End = *end;
        m_dwFlags |= Sample_StopValid;
    } else {
        m_dwFlags &= ~Sample_StopValid;
    }
    return S_OK;
}
HRESULT CMediaSample::IsSyncPoint() { return (m_dwFlags & Sample_SyncPoint) ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetSyncPoint(BOOL b) {
    m_dwFlags = b ? (m_dwFlags | Sample_SyncPoint) : (m_dwFlags & ~Sample_SyncPoint);
    return S_OK;
}
HRESULT CMediaSample::IsPreroll() { return (m_dwFlags & Sample_Preroll) ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetPreroll(BOOL b) {
    m_dwFlags = b ? (m_dwFlags | Sample_Preroll) : (m_dwFlags & ~Sample_Preroll);
    return S_OK;
}
long CMediaSample::GetActualDataLength() { return m_lActual; }
HRESULT CMediaSample::SetActualDataLength(long len) {
    if (len < 0 || len > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
    m_lActual = len;
    return S_OK;
}
HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** pp) {
    if (!pp) return E_POINTER;
    if (!(m_dwFlags & Sample_TypeChanged) || !m_pMediaType) {
        *pp = nullptr;
        return S_FALSE;
    }
    *pp = CreateMediaType(m_pMediaType);
    return *pp ? S_OK : E_OUTOFMEMORY;
}
HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* pmt) {
    if (m_pMediaType) {
        DeleteMediaType(m_pMediaType);
        m_pMediaType = nullptr;
    }
    if (!pmt) {
        m_dwFlags &= ~Sample_TypeChanged;
        return S_OK;
    }
    m_pMediaType = CreateMediaType(pmt);
    if (!m_pMediaType) return E_OUTOFMEMORY;
    m_dwFlags |= Sample_TypeChanged;
    return S_OK;
}
HRESULT CMediaSample::IsDiscontinuity() { return (m_dwFlags & Sample_Discontinuity) ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetDiscontinuity(BOOL b) {
    m_dwFlags = b ? (m_dwFlags | Sample_Discontinuity) : (m_dwFlags & ~Sample_Discontinuity);
    return S_OK;
}
HRESULT CMediaSample::GetMediaTime(LONGLONG* s, LONGLONG* e) {
    if (!s || !e) return E_POINTER;
    if (!(m_dwFlags & Sample_MediaTimeValid)) return VFW_E_MEDIA_TIME_NOT_SET;
    *s = m_MediaStart;
    *e = m_MediaEnd;
    return S_OK;
}
HRESULT CMediaSample::SetMediaTime(LONGLONG* s, LONGLONG* e) {
    if (!s) {
        m_dwFlags &= ~Sample_MediaTimeValid;
        return S_OK;
    }
    if (!e) return E_POINTER;
    m_MediaStart = *s;
    m_MediaEnd = *e;
    m_dwFlags |= Sample_MediaTimeValid;
    return S_OK;
}

// ---- Allocators ------------------------------------------------------------------------------------
CBaseAllocator::CBaseAllocator(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr) : CUnknown(pName, pUnk) {
    if (phr) *phr = S_OK;
}
CBaseAllocator::~CBaseAllocator() = default;

HRESULT CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* req, ALLOCATOR_PROPERTIES* actual) {
    if (!req || !actual) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
    if (m_lAllocated != static_cast<long>(m_free.size())) return VFW_E_BUFFERS_OUTSTANDING;
    m_lCount = req->cBuffers > 0 ? req->cBuffers : 1;
    m_lSize = req->cbBuffer;
    m_lAlignment = req->cbAlign > 0 ? req->cbAlign : 1;
    m_lPrefix = req->cbPrefix;
    m_bChanged = true;
    actual->cBuffers = m_lCount;
    actual->cbBuffer = m_lSize;
    actual->cbAlign = m_lAlignment;
    actual->cbPrefix = m_lPrefix;
    return S_OK;
}
HRESULT CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* p) {
    if (!p) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_lock);
    p->cBuffers = m_lCount;
    p->cbBuffer = m_lSize;
    p->cbAlign = m_lAlignment;
    p->cbPrefix = m_lPrefix;
    return S_OK;
}
HRESULT CBaseAllocator::Commit() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bCommitted) return S_OK;
    if (m_lSize <= 0 || m_lCount <= 0) return VFW_E_SIZENOTSET;
    m_bCommitted = true;
    if (m_bDecommitInProgress) {
        m_bDecommitInProgress = false;
        return S_OK;
    }
    HRESULT hr = Alloc();
    if (FAILED(hr)) m_bCommitted = false;
    return hr;
}
HRESULT CBaseAllocator::Decommit() {
    bool free = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_bCommitted) return S_OK;
        m_bCommitted = false;
        if (static_cast<long>(m_free.size()) == m_lAllocated) {
            free = true;
        } else {
            m_bDecommitInProgress = true;
        }
        m_freed.notify_all();
        if (free) Free();
    }
    return S_OK;
}
HRESULT CBaseAllocator::Alloc() {
    m_bChanged = false;
    return S_OK;
}
HRESULT CBaseAllocator::GetBuffer(IMediaSample** pp, REFERENCE_TIME*, REFERENCE_TIME*, DWORD flags) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    CMediaSample* sample = nullptr;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
            if (!m_free.empty()) {
                sample = m_free.back();
                m_free.pop_back();
                break;
            }
            if (flags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
            m_freed.wait(lock);
        }
    }
    sample->Reset();
    sample->m_cRef = 1;
    NonDelegatingAddRef();  // each sample out holds its allocator
    *pp = sample;
    return S_OK;
}
HRESULT CBaseAllocator::ReleaseBuffer(IMediaSample* p) {
    if (!p) return E_POINTER;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_free.push_back(static_cast<CMediaSample*>(p));
        m_freed.notify_one();
        if (m_bDecommitInProgress && static_cast<long>(m_free.size()) == m_lAllocated) {
            m_bDecommitInProgress = false;
            Free();
        }
    }
    NonDelegatingRelease();
    return S_OK;
}

CMemAllocator::CMemAllocator(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr) : CBaseAllocator(pName, pUnk, phr) {}
CMemAllocator::~CMemAllocator() { ReallyFree(); }
CUnknown* CMemAllocator::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    return new CMemAllocator(L"CMemAllocator", pUnk, phr);
}
HRESULT CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* req, ALLOCATOR_PROPERTIES* actual) {
    if (!req || !actual) return E_POINTER;
    if (req->cbAlign > 0 && (req->cbAlign & (req->cbAlign - 1))) return VFW_E_BADALIGN;
    ALLOCATOR_PROPERTIES r = *req;
    if (r.cbAlign <= 0) r.cbAlign = 1;
    // The buffer plus prefix is rounded up to the alignment.
    long whole = r.cbBuffer + r.cbPrefix;
    if (whole % r.cbAlign) r.cbBuffer += r.cbAlign - whole % r.cbAlign;
    return CBaseAllocator::SetProperties(&r, actual);
}
HRESULT CMemAllocator::Alloc() {
    if (!m_bChanged && m_pBuffer) return S_OK;
    if (m_lAllocated != static_cast<long>(m_free.size())) return VFW_E_BUFFERS_OUTSTANDING;
    ReallyFree();
    long align = m_lAlignment < 16 ? 16 : m_lAlignment;
    long stride = m_lSize + m_lPrefix;
    if (stride % align) stride += align - stride % align;
    size_t total = static_cast<size_t>(stride) * m_lCount + align;
    m_pBuffer = static_cast<BYTE*>(std::malloc(total));
    if (!m_pBuffer) return E_OUTOFMEMORY;
    BYTE* base = reinterpret_cast<BYTE*>((reinterpret_cast<uintptr_t>(m_pBuffer) + align - 1) &
                                         ~static_cast<uintptr_t>(align - 1));
    for (long i = 0; i < m_lCount; ++i) {
        auto* s = new CMediaSample(L"Sample", this, nullptr, base + i * stride + m_lPrefix, m_lSize);
        m_all.push_back(s);
        m_free.push_back(s);
    }
    m_lAllocated = m_lCount;
    m_bChanged = false;
    return S_OK;
}
void CMemAllocator::Free() {
    // Memory is kept until the properties change or the allocator goes.
}
void CMemAllocator::ReallyFree() {
    for (CMediaSample* s : m_all) delete s;
    m_all.clear();
    m_free.clear();
    m_lAllocated = 0;
    std::free(m_pBuffer);
    m_pBuffer = nullptr;
}

// ---- CBaseFilter ----------------------------------------------------------------------------------
CBaseFilter::CBaseFilter(LPCWSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid)
    : CUnknown(pName, pUnk), m_clsid(clsid), m_pLock(pLock) {}
CBaseFilter::~CBaseFilter() {
    if (m_pClock) m_pClock->Release();
}
HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist)
        return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}
HRESULT CBaseFilter::GetClassID(CLSID* p) {
    if (!p) return E_POINTER;
    *p = m_clsid;
    return S_OK;
}
HRESULT CBaseFilter::Stop() {
    CAutoLock lock(m_pLock);
    HRESULT result = S_OK;
    if (m_State != State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Inactive();
                if (FAILED(hr) && SUCCEEDED(result)) result = hr;
            }
        }
    }
    m_State = State_Stopped;
    return result;
}
HRESULT CBaseFilter::Pause() {
    CAutoLock lock(m_pLock);
    if (m_State == State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Active();
                if (FAILED(hr)) return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}
HRESULT CBaseFilter::Run(REFERENCE_TIME tStart) {
    CAutoLock lock(m_pLock);
    m_tStart = tStart;
    if (m_State == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    if (m_State != State_Running) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Run(tStart);
                if (FAILED(hr)) return hr;
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}
HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* s) {
    if (!s) return E_POINTER;
    *s = m_State;
    return S_OK;
}
HRESULT CBaseFilter::SetSyncSource(IReferenceClock* clock) {
    CAutoLock lock(m_pLock);
    if (clock) clock->AddRef();
    if (m_pClock) m_pClock->Release();
    m_pClock = clock;
    return S_OK;
}
HRESULT CBaseFilter::GetSyncSource(IReferenceClock** pp) {
    if (!pp) return E_POINTER;
    CAutoLock lock(m_pLock);
    *pp = m_pClock;
    if (m_pClock) m_pClock->AddRef();
    return S_OK;
}
HRESULT CBaseFilter::EnumPins(IEnumPins** pp) {
    if (!pp) return E_POINTER;
    std::vector<IPin*> pins;
    for (int i = 0; i < GetPinCount(); ++i)
        if (CBasePin* p = GetPin(i)) pins.push_back(p);
    *pp = new CEnumPinsSnapshot(std::move(pins));
    return S_OK;
}
HRESULT CBaseFilter::FindPin(LPCWSTR id, IPin** pp) {
    if (!id || !pp) return E_POINTER;
    *pp = nullptr;
    for (int i = 0; i < GetPinCount(); ++i) {
        CBasePin* p = GetPin(i);
        if (p && std::wcscmp(p->Name(), id) == 0) {
            *pp = p;
            p->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}
HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (!info) return E_POINTER;
    std::wcsncpy(info->achName, m_pName.c_str(), MAX_FILTER_NAME - 1);
    info->achName[MAX_FILTER_NAME - 1] = 0;
    info->pGraph = m_pGraph;
    if (m_pGraph) m_pGraph->AddRef();
    return S_OK;
}
HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    CAutoLock lock(m_pLock);
    m_pGraph = graph;
    m_pSink = nullptr;
    if (graph) {
        IMediaEventSink* sink = nullptr;
        if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
            m_pSink = sink;
            sink->Release();  // the graph outlives its filters' membership
        }
        m_pName = name ? name : L"";
    } else {
        m_pName.clear();
    }
    return S_OK;
}
HRESULT CBaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }
HRESULT CBaseFilter::NotifyEvent(long code, LONG_PTR p1, LONG_PTR p2) {
    IMediaEventSink* sink = m_pSink;
    if (!sink) return E_NOTIMPL;
    if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_STREAM_ERROR_STOPPED) {
        // The graph counts renderers that finished; it wants to know who sent it.
        if (p2 == 0) p2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    }
    return sink->Notify(code, p1, p2);
}
HRESULT CBaseFilter::StreamTime(REFERENCE_TIME& rt) {
    CAutoLock lock(m_pLock);
    if (!m_pClock) return VFW_E_NO_CLOCK;
    HRESULT hr = m_pClock->GetTime(&rt);
    if (FAILED(hr)) return hr;
    rt -= m_tStart;
    return S_OK;
}
BOOL CBaseFilter::IsActive() { return m_State != State_Stopped; }
BOOL CBaseFilter::IsStopped() { return m_State == State_Stopped; }

// ---- CBasePin ----------------------------------------------------------------------------------
CBasePin::CBasePin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
                   PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr), m_pName(pName ? pName : L""), m_dir(dir), m_pLock(pLock), m_pFilter(pFilter) {
    if (phr) *phr = S_OK;
}
CBasePin::~CBasePin() {
    if (m_Connected) m_Connected->Release();
}
HRESULT CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IPin || riid == IID_IUnknown) return GetInterface(static_cast<IPin*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}
ULONG CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }
ULONG CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

HRESULT CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    if (!pReceivePin) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    CMediaType mt;
    if (pmt) mt = *pmt;
    return AgreeMediaType(pReceivePin, pmt ? &mt : nullptr);
}
HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
    if (pmt && !pmt->IsPartiallySpecified()) return AttemptConnection(pReceivePin, pmt);
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int i = 0; i < 2; ++i) {
        IEnumMediaTypes* e = nullptr;
        HRESULT hr = (i == 0) ? pReceivePin->EnumMediaTypes(&e) : EnumMediaTypes(&e);
        if (SUCCEEDED(hr) && e) {
            hr = TryMediaTypes(pReceivePin, pmt, e);
            e->Release();
            if (SUCCEEDED(hr)) return S_OK;
            if (hr != VFW_E_NO_ACCEPTABLE_TYPES) last = hr;
        }
    }
    return last;
}
HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* e) {
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        AM_MEDIA_TYPE* t = nullptr;
        ULONG got = 0;
        if (e->Next(1, &t, &got) != S_OK || got != 1) break;
        CMediaType candidate(*t);
        DeleteMediaType(t);
        if (pmt && !candidate.MatchesPartial(pmt)) continue;
        HRESULT hr = AttemptConnection(pReceivePin, &candidate);
        if (SUCCEEDED(hr)) return hr;
        if (hr != E_FAIL && hr != VFW_E_TYPE_NOT_ACCEPTED && hr != E_INVALIDARG) last = hr;
    }
    return last;
}
HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(pmt);
    if (hr == S_OK) {
        m_Connected = pReceivePin;
        m_Connected->AddRef();
        hr = SetMediaType(pmt);
        if (SUCCEEDED(hr)) {
            hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
            if (SUCCEEDED(hr)) {
                hr = CompleteConnect(pReceivePin);
                if (SUCCEEDED(hr)) return hr;
                pReceivePin->Disconnect();
            }
        }
    } else if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) {
        hr = VFW_E_TYPE_NOT_ACCEPTED;
    }
    BreakConnect();
    if (m_Connected) {
        m_Connected->Release();
        m_Connected = nullptr;
    }
    return hr;
}
HRESULT CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    if (!pConnector || !pmt) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    CMediaType mt(*pmt);
    hr = CheckMediaType(&mt);
    if (hr != S_OK) {
        BreakConnect();
        return (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
    }
    m_Connected = pConnector;
    m_Connected->AddRef();
    hr = SetMediaType(&mt);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(pConnector);
        if (SUCCEEDED(hr)) return S_OK;
    }
    m_Connected->Release();
    m_Connected = nullptr;
    BreakConnect();
    return hr;
}
HRESULT CBasePin::Disconnect() {
    CAutoLock lock(m_pLock);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    if (!m_Connected) return S_FALSE;
    HRESULT hr = BreakConnect();
    if (FAILED(hr)) return hr;
    m_Connected->Release();
    m_Connected = nullptr;
    return S_OK;
}
HRESULT CBasePin::ConnectedTo(IPin** pp) {
    if (!pp) return E_POINTER;
    *pp = m_Connected;
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    m_Connected->AddRef();
    return S_OK;
}
HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    if (!pmt) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (!m_Connected) {
        std::memset(pmt, 0, sizeof(*pmt));
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(pmt, &m_mt);
}
HRESULT CBasePin::QueryPinInfo(PIN_INFO* info) {
    if (!info) return E_POINTER;
    info->pFilter = m_pFilter;
    m_pFilter->AddRef();
    std::wcsncpy(info->achName, m_pName.c_str(), MAX_PIN_NAME - 1);
    info->achName[MAX_PIN_NAME - 1] = 0;
    info->dir = m_dir;
    return S_OK;
}
HRESULT CBasePin::QueryDirection(PIN_DIRECTION* d) {
    if (!d) return E_POINTER;
    *d = m_dir;
    return S_OK;
}
HRESULT CBasePin::QueryId(LPWSTR* id) {
    if (!id) return E_POINTER;
    *id = CoTaskWideCopy(m_pName);
    return *id ? S_OK : E_OUTOFMEMORY;
}
HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    if (!pmt) return E_POINTER;
    CMediaType mt(*pmt);
    HRESULT hr = CheckMediaType(&mt);
    return hr == S_OK ? S_OK : S_FALSE;
}
HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** pp) {
    if (!pp) return E_POINTER;
    std::vector<CMediaType> types;
    for (int i = 0; i < 64; ++i) {
        CMediaType mt;
        if (GetMediaType(i, &mt) != S_OK) break;
        types.push_back(mt);
    }
    *pp = new CEnumMediaTypesSnapshot(std::move(types));
    return S_OK;
}
HRESULT CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }
HRESULT CBasePin::EndOfStream() { return S_OK; }
HRESULT CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}
HRESULT CBasePin::SetMediaType(const CMediaType* pmt) {
    m_mt = *pmt;
    return S_OK;
}
HRESULT CBasePin::CheckConnect(IPin* pPin) {
    PIN_DIRECTION d;
    HRESULT hr = pPin->QueryDirection(&d);
    if (FAILED(hr)) return hr;
    if (d == m_dir) return VFW_E_INVALID_DIRECTION;
    return S_OK;
}
HRESULT CBasePin::BreakConnect() { return S_OK; }
HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }
HRESULT CBasePin::GetMediaType(int iPosition, CMediaType*) {
    return iPosition < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

// ---- CBaseOutputPin ----------------------------------------------------------------------------------
CBaseOutputPin::CBaseOutputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                               LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT) {}
CBaseOutputPin::~CBaseOutputPin() {
    if (m_pAllocator) m_pAllocator->Release();
    if (m_pInputPin) m_pInputPin->Release();
}
HRESULT CBaseOutputPin::CheckConnect(IPin* pPin) {
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr)) return hr;
    IMemInputPin* in = nullptr;
    hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&in));
    if (FAILED(hr)) return E_NOINTERFACE;
    if (m_pInputPin) m_pInputPin->Release();
    m_pInputPin = in;
    return S_OK;
}
HRESULT CBaseOutputPin::CompleteConnect(IPin*) { return DecideAllocator(m_pInputPin, &m_pAllocator); }
HRESULT CBaseOutputPin::BreakConnect() {
    if (m_pAllocator) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    return S_OK;
}
HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** pp) {
    auto* a = new CMemAllocator(L"CMemAllocator", nullptr, nullptr);
    return a->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(pp));
}
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
    if (!pPin || !ppAlloc) return E_POINTER;
    auto drop = [ppAlloc] {
        if (*ppAlloc) {
            (*ppAlloc)->Release();
            *ppAlloc = nullptr;
        }
    };
    drop();
    ALLOCATOR_PROPERTIES prop{};
    pPin->GetAllocatorRequirements(&prop);
    if (prop.cbAlign == 0) prop.cbAlign = 1;
    // Sizes the allocator just obtained (when `got` succeeded) and hands it to the input.
    auto agree = [&](HRESULT got) {
        if (FAILED(got)) return got;
        HRESULT hr = DecideBufferSize(*ppAlloc, &prop);
        return SUCCEEDED(hr) ? pPin->NotifyAllocator(*ppAlloc, FALSE) : hr;
    };
    // The input pin's own allocator first, then one of ours.
    if (SUCCEEDED(agree(pPin->GetAllocator(ppAlloc)))) return S_OK;
    drop();
    HRESULT hr = agree(InitAllocator(ppAlloc));
    if (SUCCEEDED(hr)) return S_OK;
    drop();
    return hr;
}
HRESULT CBaseOutputPin::Active() {
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}
HRESULT CBaseOutputPin::Inactive() {
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}
HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** pp, REFERENCE_TIME* s, REFERENCE_TIME* e, DWORD flags) {
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->GetBuffer(pp, s, e, flags);
}
HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
    if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
    return m_pInputPin->Receive(sample);
}
HRESULT CBaseOutputPin::DeliverEndOfStream() {
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    return m_Connected->EndOfStream();
}
HRESULT CBaseOutputPin::DeliverBeginFlush() {
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    return m_Connected->BeginFlush();
}
HRESULT CBaseOutputPin::DeliverEndFlush() {
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    return m_Connected->EndFlush();
}
HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    return m_Connected->NewSegment(tStart, tStop, dRate);
}

// ---- CBaseInputPin ---------------------------------------------------------------------------------
CBaseInputPin::CBaseInputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                             LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT) {}
CBaseInputPin::~CBaseInputPin() {
    if (m_pAllocator) m_pAllocator->Release();
}
HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}
HRESULT CBaseInputPin::GetAllocator(IMemAllocator** pp) {
    if (!pp) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (!m_pAllocator) {
        auto* a = new CMemAllocator(L"CMemAllocator", nullptr, nullptr);
        a->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&m_pAllocator));
    }
    *pp = m_pAllocator;
    m_pAllocator->AddRef();
    return S_OK;
}
HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* a, BOOL readOnly) {
    if (!a) return E_POINTER;
    CAutoLock lock(m_pLock);
    a->AddRef();
    if (m_pAllocator) m_pAllocator->Release();
    m_pAllocator = a;
    m_bReadOnly = readOnly;
    return S_OK;
}
HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }
HRESULT CBaseInputPin::CheckStreaming() {
    if (!IsConnected()) return VFW_E_NOT_CONNECTED;
    if (IsStopped()) return VFW_E_WRONG_STATE;
    if (m_bFlushing) return S_FALSE;
    if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
    return S_OK;
}
HRESULT CBaseInputPin::Receive(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    AM_MEDIA_TYPE* mt = nullptr;
    if (sample->GetMediaType(&mt) == S_OK && mt) {
        CMediaType newType(*mt);
        DeleteMediaType(mt);
        hr = CheckMediaType(&newType);
        if (hr != S_OK) {
            m_bRunTimeError = true;
            EndOfStream();
            m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
            return VFW_E_INVALIDMEDIATYPE;
        }
        SetMediaType(&newType);
    }
    return S_OK;
}
HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** samples, long n, long* done) {
    if (!samples || !done) return E_POINTER;
    HRESULT hr = S_OK;
    *done = 0;
    while (*done < n) {
        hr = Receive(samples[*done]);
        if (hr != S_OK) break;
        ++*done;
    }
    return hr;
}
HRESULT CBaseInputPin::BeginFlush() {
    m_bFlushing = true;
    return S_OK;
}
HRESULT CBaseInputPin::EndFlush() {
    m_bFlushing = false;
    m_bRunTimeError = false;
    return S_OK;
}
HRESULT CBaseInputPin::BreakConnect() {
    if (m_pAllocator) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    return S_OK;
}
HRESULT CBaseInputPin::Active() {
    m_bRunTimeError = false;
    m_bFlushing = false;
    return S_OK;
}
HRESULT CBaseInputPin::Inactive() {
    m_bRunTimeError = false;
    if (m_pAllocator) return m_pAllocator->Decommit();
    return S_OK;
}

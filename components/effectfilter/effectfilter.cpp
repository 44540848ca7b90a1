// EffectFilter: each rendered frame is read from the input surface, turned into the chain's
// YUV samples, run through the enabled stages of the program's chain and written back as
// ARGB to the output surface. Every frame of every effect object in every process of the
// user takes the named effect lock first, so the shared chain and its buffers serve one
// frame at a time.
#include "components/effectfilter/effectfilter.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "pixel/cpu.h"
#include "pixel/pixelfilter.h"
#include "platform/com/oleauto.h"
#include "platform/kernel/globalmem.h"
#include "platform/kernel/sync.h"

namespace {

// The longest a frame waits for another frame's turn before it gives up. A wait without limit
// would hang every effect of every process of the logon for good once a renderer dies holding
// the named event (an event, unlike a mutex, is not released by its holder's death).
constexpr DWORD kEffectLockWaitMs = 30000;

// Maps script names to dispatch ids. GetIDsOfNames resolves names from this table and Invoke
// switches on the ids, so a new member needs a row here and a case there.
const plat::DispatchMember kMembers[] = {
    {L"Capabilities", kDispCapabilities}, {L"Progress", kDispProgress}, {L"StepResolution", kDispStepResolution},
    {L"Duration", kDispDuration},         {L"ManagerAddr", kDispManagerAddr},
};

// Releases what a work call holds on every way out.
struct FrameHold {
    // Set only once the wait has succeeded, so a call that timed out never signals the event and
    // lets a second frame in beside the one still running. The handle itself stays the effect's;
    // it is signalled here, not closed.
    HANDLE lock = nullptr;
    IDXARGBReadPtr* in = nullptr;
    IDXARGBReadWritePtr* out = nullptr;
    ~FrameHold() {
        // The surface locks go first and the event last, so this frame has let go of its surfaces
        // before the next one gets its turn.
        if (in) in->Release();
        if (out) out->Release();
        if (lock) SetEvent(lock);
    }
};

plat::ComModule g_module;

}  // namespace

plat::ComModule* EffectFilterModule() { return &g_module; }

CEffectFilter::CEffectFilter() : CDXBaseNTo1(1) {
    // Paired with the Unlock that ends the destructor, so the module stays locked while an effect
    // object exists.
    g_module.Lock();
    // Auto-reset and initially signalled: a successful wait takes the turn and SetEvent hands it
    // on. The initial state counts only for whoever creates the event; a later opener gets the
    // existing one in its current state, so a new effect does not disturb a frame in progress. On
    // failure m_lock is null and WorkProc returns E_FAIL.
    m_lock = CreateEventA(nullptr, FALSE, TRUE, "QNT Effect Event");
    // Aggregated: the marshaler's IMarshal answers for this object's identity.
    CoCreateFreeThreadedMarshaler(static_cast<IEffectFilter*>(this), &m_marshaler);
}

CEffectFilter::~CEffectFilter() {
    if (m_marshaler) m_marshaler->Release();
    for (auto& sink : m_sinks) sink.second->Release();
    if (m_clientSite) m_clientSite->Release();
    if (m_workArea) GlobalFree(m_workArea);
    if (m_lock) CloseHandle(m_lock);
    g_module.Unlock();
}

HRESULT CEffectFilter::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The class has several interface bases, each with its own pointer value. IUnknown must give
    // the same pointer on every query, since COM compares it to tell objects apart; changing this
    // cast for one path only would break that identity.
    if (riid == IID_IUnknown || riid == IID_IDXTransform)
        *ppv = static_cast<IDXTransform*>(this);
    else if (riid == IID_IEffectFilter || riid == IID_IDXEffect || riid == IID_IDispatch)
        *ppv = static_cast<IEffectFilter*>(this);
    else if (riid == IID_IObjectSafety)
        *ppv = static_cast<IObjectSafety*>(this);
    else if (riid == IID_IPersistStorage || riid == IID_IPersist)
        *ppv = static_cast<IPersistStorage*>(this);
    else if (riid == IID_IOleObject)
        *ppv = static_cast<IOleObject*>(this);
    else if (riid == IID_IMarshal)
        return m_marshaler ? m_marshaler->QueryInterface(riid, ppv) : E_NOINTERFACE;
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG CEffectFilter::AddRef() { return ++m_refs; }

ULONG CEffectFilter::Release() {
    // The count is kept in a local because the member no longer exists after the delete.
    const ULONG left = --m_refs;
    if (!left) delete this;
    return left;
}

HRESULT CEffectFilter::GetTypeInfoCount(UINT* count) {
    // Zero type infos matches GetTypeInfo, which fails for every index; late-bound callers go
    // through GetIDsOfNames and Invoke instead.
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT CEffectFilter::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT CEffectFilter::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    return plat::DispatchTable(kMembers, sizeof(kMembers) / sizeof(kMembers[0])).GetIDsOfNames(names, count, ids);
}

HRESULT CEffectFilter::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                              UINT* argErr) {
    VARIANT* args[1];
    UINT count = 0;
    HRESULT hr = plat::DispatchTable::CollectArguments(params, flags, args, 1, &count);
    if (FAILED(hr)) return hr;
    // A call flagged as a method but without arguments is treated as a property read, since some
    // script hosts set both flags. A write needs exactly one argument.
    const bool get = (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) && count == 0;
    const bool put = (flags & DISPATCH_PROPERTYPUT) && count == 1;
    auto give = [&](VARTYPE type, auto value) {
        if (!result) return;
        // Frees whatever the caller's variant held before it is overwritten, so result must point
        // to an initialised VARIANT. A null result means the caller doesn't want the value.
        VariantClear(result);
        result->vt = type;
        if (type == VT_R4) result->fltVal = static_cast<float>(value);
        else result->lVal = static_cast<LONG>(value);
    };
    VARIANT v;
    VariantInit(&v);
    switch (id) {
        case kDispCapabilities: {
            if (!get) return DISP_E_MEMBERNOTFOUND;
            long caps = 0;
            hr = get_Capabilities(&caps);
            if (SUCCEEDED(hr)) give(VT_I4, caps);
            return hr;
        }
        case kDispProgress:
        case kDispDuration:
        case kDispStepResolution: {
            if (get) {
                float value = 0;
                hr = id == kDispProgress ? get_Progress(&value)
                     : id == kDispDuration ? get_Duration(&value)
                                           : get_StepResolution(&value);
                if (SUCCEEDED(hr)) give(VT_R4, value);
                return hr;
            }
            // StepResolution can be read but not written.
            if (!put || id == kDispStepResolution) return DISP_E_MEMBERNOTFOUND;
            // Converts into the local v, so the caller's argument keeps its type and value; an
            // integer 1, for example, arrives in put_Progress as 1.0. The error index is 0 because
            // there is only one argument.
            if (FAILED(VariantChangeType(&v, args[0], 0, VT_R4))) {
                if (argErr) *argErr = 0;
                return DISP_E_TYPEMISMATCH;
            }
            return id == kDispProgress ? put_Progress(v.fltVal) : put_Duration(v.fltVal);
        }
        case kDispManagerAddr: {
            if (!put) return DISP_E_MEMBERNOTFOUND;
            // The address arrives as a 32-bit value from a 32-bit caller's habit (VT_I4, taken
            // as unsigned) or whole as a 64-bit one.
            uintptr_t address = 0;
            const VARTYPE type = args[0]->vt;
            // Going through uint32_t prevents sign extension in a 64-bit process: an lVal of
            // -2147483648 becomes 0x80000000, not 0xFFFFFFFF80000000.
            if (type == VT_I4 || type == VT_INT) address = static_cast<uint32_t>(args[0]->lVal);
            else if (type == VT_UI4 || type == VT_UINT) address = args[0]->ulVal;
            else if (type == VT_I8 || type == VT_UI8) address = static_cast<uintptr_t>(args[0]->ullVal);
            else if (SUCCEEDED(VariantChangeType(&v, args[0], 0, VT_UI8))) address = static_cast<uintptr_t>(v.ullVal);
            else {
                if (argErr) *argErr = 0;
                return DISP_E_TYPEMISMATCH;
            }
            return put_ManagerAddr(address);
        }
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}

HRESULT CEffectFilter::put_ManagerAddr(uintptr_t newVal) {
    // Only stored here; WorkProc reads it anew for each frame. Zero detaches the chain, and frames
    // are then copied unchanged.
    m_managerAddr = newVal;
    return S_OK;
}

HRESULT CEffectFilter::GetInterfaceSafetyOptions(REFIID, DWORD* supported, DWORD* enabled) {
    if (!supported || !enabled) return E_POINTER;
    *supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
    *enabled = m_safety;
    return S_OK;
}

HRESULT CEffectFilter::SetInterfaceSafetyOptions(REFIID, DWORD mask, DWORD enabled) {
    const DWORD known = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
    // Unknown bits are refused before anything changes, so a failed call leaves the earlier
    // options in place.
    if (mask & ~known) return E_FAIL;
    // Only bits named in mask change. With m_safety 1, mask 2 and enabled 2 the result is 3; with
    // mask 2 and enabled 0 it is 1 again.
    m_safety = (m_safety & ~mask) | (enabled & mask);
    return S_OK;
}

HRESULT CEffectFilter::OnSetup(DWORD) {
    m_processorLevel = GetProcessorLevel();
    // Until this has run m_converters may be unset, and WorkProc then takes its plain copy path.
    pixel::SelectColorConverters(&m_converters, m_processorLevel);
    return S_OK;
}

uint32_t CEffectFilter::ChainTime(uint32_t length, float progress) {
    // Rounds to the nearest whole unit of length, halves upwards: length 25 at progress 0.5 gives
    // 12.5 + 0.5, so 13. The product is formed in double to keep long lengths exact beyond float
    // precision.
    return static_cast<uint32_t>(std::floor(static_cast<double>(length) * progress + 0.5));
}

bool CEffectFilter::EnsureWorkArea(uint32_t pixels) {
    // The block is reused while the pixel count stays the same, even if the shape changes: 640 ×
    // 480 and 480 × 640 both need 307200 pixels.
    if (m_workArea && m_workPixels != pixels) {
        GlobalFree(m_workArea);
        m_workArea = nullptr;
        // Cleared together with the pointer, so a failed allocation below leaves a consistent
        // empty state and the next frame tries again.
        m_workPixels = 0;
    }
    if (!m_workArea) {
        // Eight bytes a pixel hold two frames of 4-byte samples back to back. For 720 × 576 that
        // is 414720 pixels and 3317760 bytes, with the second frame starting at byte 1658880.
        m_workArea = static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED, size_t(pixels) * 8));
        if (!m_workArea) return false;
        m_workPixels = pixels;
    }
    return true;
}

HRESULT CEffectFilter::WorkProc(const CDXTWorkInfoNTo1& WI, BOOL*) {
    FrameHold hold;
    // Taking the turn comes before touching the surfaces, the chain or the work area. From here on
    // each return passes through hold, which gives back whatever was obtained so far.
    if (!m_lock || WaitForSingleObject(m_lock, kEffectLockWaitMs) != WAIT_OBJECT_0) return E_FAIL;
    hold.lock = m_lock;
    HRESULT hr = InputSurface()->LockSurface(&WI.DoBnds, m_ulLockTimeOut, 0, IID_IDXARGBReadPtr,
                                             reinterpret_cast<void**>(&hold.in), nullptr);
    if (FAILED(hr)) return hr;
    hr = OutputSurface()->LockSurface(&WI.OutputBnds, m_ulLockTimeOut, DXLOCKF_READWRITE, IID_IDXARGBReadWritePtr,
                                      reinterpret_cast<void**>(&hold.out), nullptr);
    if (FAILED(hr)) return hr;
    // The size comes from the input bounds and is used for the output too, so OutputBnds must
    // cover at least as many columns and rows.
    const LONG width = WI.DoBnds.u.D[DXB_X].Max - WI.DoBnds.u.D[DXB_X].Min;
    const LONG height = WI.DoBnds.u.D[DXB_Y].Max - WI.DoBnds.u.D[DXB_Y].Min;
    // An empty rectangle is a success with nothing to draw.
    if (width <= 0 || height <= 0) return S_OK;

    auto* chain = reinterpret_cast<CFilterManager*>(m_managerAddr);
    if (chain && chain->CountEnabled() > 0 && m_converters) {
        // Counted in 64 bits because 65536 × 65536 would wrap to 0 in 32. The limit is tested
        // before the count is narrowed for EnsureWorkArea.
        const uint64_t pixels = uint64_t(width) * uint64_t(height);
        if (pixels > pixel::kMaxFramePixels || !EnsureWorkArea(static_cast<uint32_t>(pixels))) return E_FAIL;
        auto* frameA = reinterpret_cast<DXBASESAMPLE*>(m_workArea);
        auto* frameB = reinterpret_cast<DXBASESAMPLE*>(m_workArea + size_t(pixels) * 4);
        // Premultiplied samples with no padding between rows, so the frame is one run of width ×
        // height samples, as the converters expect.
        DXPACKEDRECTDESC desc{frameA, TRUE, RECT{0, 0, width, height}, 0};
        hold.in->MoveToRow(0);
        hold.in->UnpackRect(&desc);
        const uint32_t time = ChainTime(chain->length, GetEffectProgress());
        // Converted in place in frame A. The chain then reads A and leaves its result in B, which
        // is converted back in place.
        m_converters->rgbToYCbCr(reinterpret_cast<uint8_t*>(frameA), reinterpret_cast<uint8_t*>(frameA), pixels);
        chain->Run(reinterpret_cast<uint8_t*>(frameA), reinterpret_cast<uint8_t*>(frameB),
                   static_cast<uint32_t>(width), static_cast<uint32_t>(height), time);
        m_converters->yCbCrToRgb(reinterpret_cast<uint8_t*>(frameB), reinterpret_cast<uint8_t*>(frameB), pixels);
        // The same descriptor now points at the result; rectangle, premultiplied flag and padding
        // stay as they were for reading.
        desc.pSamples = frameB;
        hold.out->MoveToRow(0);
        hold.out->PackRect(&desc);
        return S_OK;
    }
    // No chain, or nothing enabled in it: the frame is copied row by row.
    std::vector<DXPMSAMPLE> row(static_cast<size_t>(width));
    for (LONG y = 0; y < height; ++y) {
        // Both positions are set for each row, so the copy doesn't depend on where the previous
        // read or write left the pointers.
        hold.in->MoveToRow(static_cast<ULONG>(y));
        hold.in->UnpackPremult(row.data(), static_cast<ULONG>(width), FALSE);
        hold.out->MoveToRow(static_cast<ULONG>(y));
        hold.out->PackPremultAndMove(row.data(), static_cast<ULONG>(width));
    }
    return S_OK;
}

HRESULT CreateEffectFilter(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    auto* effect = new (std::nothrow) CEffectFilter();
    if (!effect) return E_OUTOFMEMORY;
    HRESULT hr = effect->QueryInterface(riid, ppv);
    // Drops the creation reference. After a successful query the caller's reference keeps the
    // object alive; after a failed one this destroys it.
    effect->Release();
    return hr;
}

// ---- Persistence in a storage ---------------------------------------------------------------
// Nothing of the effect belongs in a storage (progress and duration are the timeline's, the
// chain address is the running program's), so the object is never dirty and every storage
// call only keeps the protocol's states.

HRESULT CEffectFilter::GetClassID(CLSID* pClassID) {
    if (!pClassID) return E_POINTER;
    *pClassID = CLSID_EffectFilter;
    return S_OK;
}

// S_FALSE means unchanged, yet it is a success code: callers must compare with S_OK, not use
// SUCCEEDED.
HRESULT CEffectFilter::IsDirty() { return S_FALSE; }

HRESULT CEffectFilter::InitNew(IStorage* pStg) {
    if (!pStg) return E_POINTER;
    m_storageState = 0;
    return S_OK;
}

HRESULT CEffectFilter::Load(IStorage* pStg) {
    if (!pStg) return E_POINTER;
    m_storageState = 0;
    return S_OK;
}

HRESULT CEffectFilter::Save(IStorage* pStgSave, BOOL) {
    if (!pStgSave) return E_POINTER;
    // m_storageState is 0 in normal use, 1 between Save and SaveCompleted, and 2 after
    // HandsOffStorage. In state 2 saving is refused until SaveCompleted brings a new storage or
    // InitNew or Load starts over.
    if (m_storageState == 2) return E_UNEXPECTED;
    m_storageState = 1;
    return S_OK;
}

HRESULT CEffectFilter::SaveCompleted(IStorage* pStgNew) {
    // Leaving the hands-off state takes a storage; after a plain Save null is accepted. No storage
    // pointer is kept in either case.
    if (m_storageState == 2 && !pStgNew) return E_UNEXPECTED;
    m_storageState = 0;
    return S_OK;
}

HRESULT CEffectFilter::HandsOffStorage() {
    m_storageState = 2;
    return S_OK;
}

// ---- Embedding ------------------------------------------------------------------------------
// The effect draws nothing of its own and has no verbs: a container keeps its site and
// extent, and its advise sinks are held until it takes them back.

HRESULT CEffectFilter::SetClientSite(IOleClientSite* pClientSite) {
    // The new site is referenced before the old one is released, so setting the same site again
    // can't destroy it in between. Null just clears the site.
    if (pClientSite) pClientSite->AddRef();
    if (m_clientSite) m_clientSite->Release();
    m_clientSite = pClientSite;
    return S_OK;
}

HRESULT CEffectFilter::GetClientSite(IOleClientSite** ppClientSite) {
    if (!ppClientSite) return E_POINTER;
    *ppClientSite = m_clientSite;
    // Without a site the call still succeeds and hands out null; otherwise the caller owns the
    // added reference.
    if (m_clientSite) m_clientSite->AddRef();
    return S_OK;
}

HRESULT CEffectFilter::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }
HRESULT CEffectFilter::Close(DWORD) { return S_OK; }
HRESULT CEffectFilter::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }

HRESULT CEffectFilter::GetMoniker(DWORD, DWORD, IMoniker** ppmk) {
    if (ppmk) *ppmk = nullptr;
    return E_NOTIMPL;
}

HRESULT CEffectFilter::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }

HRESULT CEffectFilter::GetClipboardData(DWORD, IDataObject** ppDataObject) {
    if (ppDataObject) *ppDataObject = nullptr;
    return E_NOTIMPL;
}

HRESULT CEffectFilter::DoVerb(LONG, MSG*, IOleClientSite*, LONG, HWND, const RECT*) { return OLEOBJ_E_INVALIDVERB; }

HRESULT CEffectFilter::EnumVerbs(IEnumOLEVERB** ppEnumOleVerb) {
    if (ppEnumOleVerb) *ppEnumOleVerb = nullptr;
    return OLEOBJ_E_NOVERBS;
}

HRESULT CEffectFilter::Update() { return S_OK; }
HRESULT CEffectFilter::IsUpToDate() { return S_OK; }

HRESULT CEffectFilter::GetUserClassID(CLSID* pClsid) { return GetClassID(pClsid); }

HRESULT CEffectFilter::GetUserType(DWORD, LPOLESTR* pszUserType) {
    if (!pszUserType) return E_POINTER;
    static const wchar_t kName[] = L"EffectFilter";
    *pszUserType = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof kName));
    if (!*pszUserType) return E_OUTOFMEMORY;
    std::memcpy(*pszUserType, kName, sizeof kName);
    return S_OK;
}

HRESULT CEffectFilter::SetExtent(DWORD dwDrawAspect, SIZEL* psizel) {
    if (!psizel) return E_POINTER;
    // One extent is kept, for the content aspect; GetExtent refuses the other aspects in the same
    // way.
    if (dwDrawAspect != DVASPECT_CONTENT) return E_INVALIDARG;
    m_extent = *psizel;
    return S_OK;
}

HRESULT CEffectFilter::GetExtent(DWORD dwDrawAspect, SIZEL* psizel) {
    if (!psizel) return E_POINTER;
    if (dwDrawAspect != DVASPECT_CONTENT) return E_INVALIDARG;
    *psizel = m_extent;
    return S_OK;
}

HRESULT CEffectFilter::Advise(IAdviseSink* pAdvSink, DWORD* pdwConnection) {
    if (!pAdvSink || !pdwConnection) return E_INVALIDARG;
    // This reference is released by Unadvise, or by the destructor for sinks never taken back.
    pAdvSink->AddRef();
    *pdwConnection = m_nextSink++;
    m_sinks.emplace_back(*pdwConnection, pAdvSink);
    return S_OK;
}

HRESULT CEffectFilter::Unadvise(DWORD dwConnection) {
    for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
        if (it->first != dwConnection) continue;
        // Released before the erase, which invalidates the iterator; the loop is left at once for
        // that reason.
        it->second->Release();
        m_sinks.erase(it);
        return S_OK;
    }
    return OLE_E_NOCONNECTION;
}

HRESULT CEffectFilter::EnumAdvise(IEnumSTATDATA** ppenumAdvise) {
    if (ppenumAdvise) *ppenumAdvise = nullptr;
    return E_NOTIMPL;
}

HRESULT CEffectFilter::GetMiscStatus(DWORD, DWORD* pdwStatus) {
    if (!pdwStatus) return E_POINTER;
    *pdwStatus = 0;
    return S_OK;
}

HRESULT CEffectFilter::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

// EffectFilter: the image effect that runs the program's pixel-filter chain over every frame
// an editing timeline renders. The program hands it the chain's address as the property
// ManagerAddr; without a chain, or with no enabled stage, frames are copied unchanged.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "pixel/colorconv.h"
#include "platform/com/objidl.h"
#include "platform/media/dxtrans.h"

// {5936964D-50EC-44BB-9D6F-AF64DA9F8384}
DEFINE_GUID(CLSID_EffectFilter, 0x5936964D, 0x50EC, 0x44BB, 0x9D, 0x6F, 0xAF, 0x64, 0xDA, 0x9F, 0x83, 0x84);
// {11B2662F-14CB-4352-BEBE-588DBF4F5BB6}
DEFINE_GUID(IID_IEffectFilter, 0x11B2662F, 0x14CB, 0x4352, 0xBE, 0xBE, 0x58, 0x8D, 0xBF, 0x4F, 0x5B, 0xB6);
// The type library EFFECTFILTERDLLLib {DE020F9C-A0FC-4C42-BC35-60A0576F8867}, version 1.0.
DEFINE_GUID(LIBID_EFFECTFILTERDLLLib, 0xDE020F9C, 0xA0FC, 0x4C42, 0xBC, 0x35, 0x60, 0xA0, 0x57, 0x6F, 0x88, 0x67);

// The effect's interface (dual): the effect properties and one write-only property, the
// address of the program's chain (a pointer-sized value).
struct IEffectFilter : IDXEffect {
    typedef IDXEffect BaseInterface;
    virtual HRESULT put_ManagerAddr(uintptr_t newVal) = 0;
};
PLAT_INTERFACE_IID(IEffectFilter, IID_IEffectFilter)

// Dispatch ids of the effect's properties.
enum : DISPID {
    kDispCapabilities = 10000,
    kDispProgress = 10001,
    kDispStepResolution = 10002,
    kDispDuration = 10003,
    kDispManagerAddr = 10004,
};

// Besides the effect it answers, as an embeddable control does: persistence in a storage
// (nothing of it is stored: the chain address lives only as long as the program's chain),
// the object side of embedding, and marshalling through a free-threaded marshaler, which
// hands callers on any thread the object itself.
class CEffectFilter : public CDXBaseNTo1,
                      public IEffectFilter,
                      public IObjectSafety,
                      public IPersistStorage,
                      public IOleObject {
public:
    CEffectFilter();
    ~CEffectFilter() override;
    CEffectFilter(const CEffectFilter&) = delete;
    CEffectFilter& operator=(const CEffectFilter&) = delete;

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IDispatch (no type library here: the property table answers)
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT* argErr) override;

    // IDXEffect, from the base
    DECLARE_IDXEFFECT_METHODS

    // IEffectFilter
    HRESULT put_ManagerAddr(uintptr_t newVal) override;

    // IObjectSafety
    HRESULT GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) override;
    HRESULT SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) override;

    // IPersistStorage
    HRESULT GetClassID(CLSID* pClassID) override;
    HRESULT IsDirty() override;
    HRESULT InitNew(IStorage* pStg) override;
    HRESULT Load(IStorage* pStg) override;
    HRESULT Save(IStorage* pStgSave, BOOL fSameAsLoad) override;
    HRESULT SaveCompleted(IStorage* pStgNew) override;
    HRESULT HandsOffStorage() override;

    // IOleObject
    HRESULT SetClientSite(IOleClientSite* pClientSite) override;
    HRESULT GetClientSite(IOleClientSite** ppClientSite) override;
    HRESULT SetHostNames(LPCOLESTR szContainerApp, LPCOLESTR szContainerObj) override;
    HRESULT Close(DWORD dwSaveOption) override;
    HRESULT SetMoniker(DWORD dwWhichMoniker, IMoniker* pmk) override;
    HRESULT GetMoniker(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) override;
    HRESULT InitFromData(IDataObject* pDataObject, BOOL fCreation, DWORD dwReserved) override;
    HRESULT GetClipboardData(DWORD dwReserved, IDataObject** ppDataObject) override;
    HRESULT DoVerb(LONG iVerb, MSG* lpmsg, IOleClientSite* pActiveSite, LONG lindex, HWND hwndParent,
                   const RECT* lprcPosRect) override;
    HRESULT EnumVerbs(IEnumOLEVERB** ppEnumOleVerb) override;
    HRESULT Update() override;
    HRESULT IsUpToDate() override;
    HRESULT GetUserClassID(CLSID* pClsid) override;
    HRESULT GetUserType(DWORD dwFormOfType, LPOLESTR* pszUserType) override;
    HRESULT SetExtent(DWORD dwDrawAspect, SIZEL* psizel) override;
    HRESULT GetExtent(DWORD dwDrawAspect, SIZEL* psizel) override;
    HRESULT Advise(IAdviseSink* pAdvSink, DWORD* pdwConnection) override;
    HRESULT Unadvise(DWORD dwConnection) override;
    HRESULT EnumAdvise(IEnumSTATDATA** ppenumAdvise) override;
    HRESULT GetMiscStatus(DWORD dwAspect, DWORD* pdwStatus) override;
    HRESULT SetColorScheme(LOGPALETTE* pLogpal) override;

    // The transform
    HRESULT OnSetup(DWORD flags) override;
    HRESULT WorkProc(const CDXTWorkInfoNTo1& WI, BOOL* pbContinue) override;

    // What the object holds, for its tests.
    uintptr_t ManagerAddr() const { return m_managerAddr; }
    const void* WorkArea() const { return m_workArea; }
    uint32_t WorkAreaPixels() const { return m_workPixels; }
    int ProcessorLevel() const { return m_processorLevel; }
    // The chain's time argument for a progress: length × progress, halves rounded up.
    static uint32_t ChainTime(uint32_t length, float progress);

private:
    bool EnsureWorkArea(uint32_t pixels);

    std::atomic<ULONG> m_refs{1};
    uintptr_t m_managerAddr = 0;
    uint8_t* m_workArea = nullptr;  // frame A then frame B, fixed global memory
    uint32_t m_workPixels = 0;      // the pixel count of one frame it was made for
    const pixel::ColorConverters* m_converters = nullptr;
    int m_processorLevel = 0;
    HANDLE m_lock = nullptr;  // "QNT Effect Event"
    DWORD m_safety = 0;
    IUnknown* m_marshaler = nullptr;  // the aggregated free-threaded marshaler
    // Storage state: 0 normal, 1 saved without being told it is complete (no scribble),
    // 2 hands off the storage until SaveCompleted gives one back.
    int m_storageState = 0;
    IOleClientSite* m_clientSite = nullptr;
    SIZEL m_extent = {};
    std::vector<std::pair<DWORD, IAdviseSink*>> m_sinks;
    DWORD m_nextSink = 1;
};

HRESULT CreateEffectFilter(REFIID riid, void** ppv);
// Live effect objects and server locks, for DllCanUnloadNow.
plat::ComModule* EffectFilterModule();

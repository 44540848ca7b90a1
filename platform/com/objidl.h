// Streams, persistence, property bags, monikers, the running object table, component
// categories and the system device enumerator.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/oleauto.h"

DEFINE_GUID(IID_ISequentialStream, 0x0C733A30, 0x2A1C, 0x11CE, 0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D);
DEFINE_GUID(IID_IStream, 0x0000000C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IBindCtx, 0x0000000E, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IMoniker, 0x0000000F, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IRunningObjectTable, 0x00000010, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IEnumMoniker, 0x00000102, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IPersistStream, 0x00000109, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IPersist, 0x0000010C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IPropertyBag, 0x55272A00, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);
DEFINE_GUID(IID_IErrorLog, 0x3127CA40, 0x446E, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);
DEFINE_GUID(IID_IPersistPropertyBag, 0x37D84F60, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);
DEFINE_GUID(IID_ICatRegister, 0x0002E012, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(CLSID_StdComponentCategoriesMgr, 0x0002E005, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(CLSID_SystemDeviceEnum, 0x62BE5D10, 0x60EB, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
DEFINE_GUID(CLSID_ItemMoniker, 0x00000304, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(CLSID_CDeviceMoniker, 0x4315D437, 0x5B8C, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
DEFINE_GUID(IID_ICreateDevEnum, 0x29840822, 0x5B84, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
DEFINE_GUID(CLSID_VideoInputDeviceCategory, 0x860BB310, 0x5D01, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
DEFINE_GUID(CLSID_AudioInputDeviceCategory, 0x33D9A762, 0x90C8, 0x11D0, 0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
DEFINE_GUID(CLSID_VideoCompressorCategory, 0x33D9A760, 0x90C8, 0x11D0, 0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
DEFINE_GUID(CLSID_AudioCompressorCategory, 0x33D9A761, 0x90C8, 0x11D0, 0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
DEFINE_GUID(CLSID_AudioRendererCategory, 0xE0F158E1, 0xCB04, 0x11D0, 0xBD, 0x4E, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
DEFINE_GUID(CLSID_LegacyAmFilterCategory, 0x083863F1, 0x70DE, 0x11D0, 0xBD, 0x40, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);

// Streams.
#define STREAM_SEEK_SET 0
#define STREAM_SEEK_CUR 1
#define STREAM_SEEK_END 2
#define STGTY_STREAM 2
#define STATFLAG_DEFAULT 0
#define STATFLAG_NONAME 1
#define STG_E_INVALIDFUNCTION ((HRESULT)0x80030001L)
#define STG_E_MEDIUMFULL ((HRESULT)0x80030070L)
#define STG_E_ACCESSDENIED ((HRESULT)0x80030005L)

struct STATSTG {
    LPOLESTR pwcsName;
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};

struct ISequentialStream : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
};
PLAT_INTERFACE_IID(ISequentialStream, IID_ISequentialStream)

struct IStream : ISequentialStream {
    typedef ISequentialStream BaseInterface;
    virtual HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER libNewSize) = 0;
    virtual HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                           ULARGE_INTEGER* pcbWritten) = 0;
    virtual HRESULT Commit(DWORD grfCommitFlags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
    virtual HRESULT UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
    virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
    virtual HRESULT Clone(IStream** ppstm) = 0;
};
typedef IStream* LPSTREAM;
PLAT_INTERFACE_IID(IStream, IID_IStream)

// A growable stream in memory holding a copy of the given bytes (may be none), at
// position 0 with one reference.
IStream* SHCreateMemStream(const BYTE* pInit, UINT cbInit);

// Persistence.
struct IPersist : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT GetClassID(CLSID* pClassID) = 0;
};
PLAT_INTERFACE_IID(IPersist, IID_IPersist)

struct IPersistStream : IPersist {
    typedef IPersist BaseInterface;
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* pStm) = 0;
    virtual HRESULT Save(IStream* pStm, BOOL fClearDirty) = 0;
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* pcbSize) = 0;
};
PLAT_INTERFACE_IID(IPersistStream, IID_IPersistStream)

struct IErrorLog : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT AddError(LPCOLESTR pszPropName, EXCEPINFO* pExcepInfo) = 0;
};
PLAT_INTERFACE_IID(IErrorLog, IID_IErrorLog)

struct IPropertyBag : IUnknown {
    typedef IUnknown BaseInterface;
    // With pVar->vt VT_EMPTY the value comes in its stored type; otherwise it is
    // converted to pVar->vt.
    virtual HRESULT Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) = 0;
    virtual HRESULT Write(LPCOLESTR pszPropName, VARIANT* pVar) = 0;
};
PLAT_INTERFACE_IID(IPropertyBag, IID_IPropertyBag)

struct IPersistPropertyBag : IPersist {
    typedef IPersist BaseInterface;
    virtual HRESULT InitNew() = 0;
    virtual HRESULT Load(IPropertyBag* pPropBag, IErrorLog* pErrorLog) = 0;
    virtual HRESULT Save(IPropertyBag* pPropBag, BOOL fClearDirty, BOOL fSaveAllProperties) = 0;
};
PLAT_INTERFACE_IID(IPersistPropertyBag, IID_IPersistPropertyBag)

// Binding contexts carry nothing here; they exist so that callers can pass one.
struct IBindCtx : IUnknown {
    typedef IUnknown BaseInterface;
};
typedef IBindCtx* LPBC;
PLAT_INTERFACE_IID(IBindCtx, IID_IBindCtx)
HRESULT CreateBindCtx(DWORD reserved, LPBC* ppbc);

struct IEnumMoniker;
struct IMoniker : IPersistStream {
    typedef IPersistStream BaseInterface;
    virtual HRESULT BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) = 0;
    virtual HRESULT BindToStorage(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid, void** ppvObj) = 0;
    virtual HRESULT Reduce(IBindCtx* pbc, DWORD dwReduceHowFar, IMoniker** ppmkToLeft, IMoniker** ppmkReduced) = 0;
    virtual HRESULT ComposeWith(IMoniker* pmkRight, BOOL fOnlyIfNotGeneric, IMoniker** ppmkComposite) = 0;
    virtual HRESULT Enum(BOOL fForward, IEnumMoniker** ppenumMoniker) = 0;
    virtual HRESULT IsEqual(IMoniker* pmkOtherMoniker) = 0;
    virtual HRESULT Hash(DWORD* pdwHash) = 0;
    virtual HRESULT IsRunning(IBindCtx* pbc, IMoniker* pmkToLeft, IMoniker* pmkNewlyRunning) = 0;
    virtual HRESULT GetTimeOfLastChange(IBindCtx* pbc, IMoniker* pmkToLeft, FILETIME* pFileTime) = 0;
    virtual HRESULT Inverse(IMoniker** ppmk) = 0;
    virtual HRESULT CommonPrefixWith(IMoniker* pmkOther, IMoniker** ppmkPrefix) = 0;
    virtual HRESULT RelativePathTo(IMoniker* pmkOther, IMoniker** ppmkRelPath) = 0;
    // The name is allocated with CoTaskMemAlloc.
    virtual HRESULT GetDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR* ppszDisplayName) = 0;
    virtual HRESULT ParseDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR pszDisplayName,
                                     ULONG* pchEaten, IMoniker** ppmkOut) = 0;
    virtual HRESULT IsSystemMoniker(DWORD* pdwMksys) = 0;
};
typedef IMoniker* LPMONIKER;
PLAT_INTERFACE_IID(IMoniker, IID_IMoniker)

struct IEnumMoniker : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMoniker** ppenum) = 0;
};
PLAT_INTERFACE_IID(IEnumMoniker, IID_IEnumMoniker)

// The running object table answers, but holds nothing: no object is ever running.
struct IEnumMoniker;
struct IRunningObjectTable : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT Register(DWORD grfFlags, IUnknown* punkObject, IMoniker* pmkObjectName, DWORD* pdwRegister) = 0;
    virtual HRESULT Revoke(DWORD dwRegister) = 0;
    virtual HRESULT IsRunning(IMoniker* pmkObjectName) = 0;
    virtual HRESULT GetObject(IMoniker* pmkObjectName, IUnknown** ppunkObject) = 0;
    virtual HRESULT NoteChangeTime(DWORD dwRegister, FILETIME* pfiletime) = 0;
    virtual HRESULT GetTimeOfLastChange(IMoniker* pmkObjectName, FILETIME* pfiletime) = 0;
    virtual HRESULT EnumRunning(IEnumMoniker** ppenumMoniker) = 0;
};
PLAT_INTERFACE_IID(IRunningObjectTable, IID_IRunningObjectTable)
HRESULT GetRunningObjectTable(DWORD reserved, IRunningObjectTable** pprot);
// A moniker named by the delimiter followed by the item (its display name).
HRESULT CreateItemMoniker(LPCOLESTR lpszDelim, LPCOLESTR lpszItem, IMoniker** ppmk);

// Component categories, kept under HKEY_CLASSES_ROOT as the system keeps them.
typedef GUID CATID;
typedef const GUID& REFCATID;
struct CATEGORYINFO {
    CATID catid;
    LCID lcid;
    OLECHAR szDescription[128];
};
struct ICatRegister : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT RegisterCategories(ULONG cCategories, CATEGORYINFO rgCategoryInfo[]) = 0;
    virtual HRESULT UnRegisterCategories(ULONG cCategories, CATID rgcatid[]) = 0;
    virtual HRESULT RegisterClassImplCategories(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) = 0;
    virtual HRESULT UnRegisterClassImplCategories(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) = 0;
    virtual HRESULT RegisterClassReqCategories(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) = 0;
    virtual HRESULT UnRegisterClassReqCategories(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) = 0;
};
PLAT_INTERFACE_IID(ICatRegister, IID_ICatRegister)

// What a scriptable object promises about calls and data from callers it does not trust.
DEFINE_GUID(IID_IObjectSafety, 0xCB5BDC81, 0x93C1, 0x11CF, 0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64);
#define INTERFACESAFE_FOR_UNTRUSTED_CALLER 0x00000001
#define INTERFACESAFE_FOR_UNTRUSTED_DATA 0x00000002
struct IObjectSafety : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT GetInterfaceSafetyOptions(REFIID riid, DWORD* pdwSupportedOptions, DWORD* pdwEnabledOptions) = 0;
    virtual HRESULT SetInterfaceSafetyOptions(REFIID riid, DWORD dwOptionSetMask, DWORD dwEnabledOptions) = 0;
};
PLAT_INTERFACE_IID(IObjectSafety, IID_IObjectSafety)

// Persistence in a structured storage. The storage itself is opaque here: no object of the
// layer opens or enumerates one.
DEFINE_GUID(IID_IStorage, 0x0000000B, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IPersistStorage, 0x0000010A, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
struct IStorage;
struct IPersistStorage : IPersist {
    typedef IPersist BaseInterface;
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT InitNew(IStorage* pStg) = 0;
    virtual HRESULT Load(IStorage* pStg) = 0;
    virtual HRESULT Save(IStorage* pStgSave, BOOL fSameAsLoad) = 0;
    virtual HRESULT SaveCompleted(IStorage* pStgNew) = 0;
    virtual HRESULT HandsOffStorage() = 0;
};
PLAT_INTERFACE_IID(IPersistStorage, IID_IPersistStorage)

// Embedding: the object side of an OLE container's conversation. The container's own
// interfaces are opaque here.
DEFINE_GUID(IID_IOleObject, 0x00000112, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IOleClientSite, 0x00000118, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
#define OLE_S_USEREG ((HRESULT)0x00040000L)
#define OLE_E_NOCONNECTION ((HRESULT)0x80040004L)
#define OLEOBJ_E_NOVERBS ((HRESULT)0x80040180L)
#define OLEOBJ_E_INVALIDVERB ((HRESULT)0x80040181L)
#define DVASPECT_CONTENT 1
// The container's site and advise sink: the layer only holds references to them, so their
// own methods are left out.
struct IOleClientSite : IUnknown {
    typedef IUnknown BaseInterface;
};
PLAT_INTERFACE_IID(IOleClientSite, IID_IOleClientSite)
DEFINE_GUID(IID_IAdviseSink, 0x0000010F, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
struct IAdviseSink : IUnknown {
    typedef IUnknown BaseInterface;
};
PLAT_INTERFACE_IID(IAdviseSink, IID_IAdviseSink)
struct IDataObject;
struct IEnumOLEVERB;
struct IEnumSTATDATA;
struct MSG;
struct LOGPALETTE;
typedef SIZE SIZEL;
struct IOleObject : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT SetClientSite(IOleClientSite* pClientSite) = 0;
    virtual HRESULT GetClientSite(IOleClientSite** ppClientSite) = 0;
    virtual HRESULT SetHostNames(LPCOLESTR szContainerApp, LPCOLESTR szContainerObj) = 0;
    virtual HRESULT Close(DWORD dwSaveOption) = 0;
    virtual HRESULT SetMoniker(DWORD dwWhichMoniker, IMoniker* pmk) = 0;
    virtual HRESULT GetMoniker(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) = 0;
    virtual HRESULT InitFromData(IDataObject* pDataObject, BOOL fCreation, DWORD dwReserved) = 0;
    virtual HRESULT GetClipboardData(DWORD dwReserved, IDataObject** ppDataObject) = 0;
    virtual HRESULT DoVerb(LONG iVerb, MSG* lpmsg, IOleClientSite* pActiveSite, LONG lindex, HWND hwndParent,
                           const RECT* lprcPosRect) = 0;
    virtual HRESULT EnumVerbs(IEnumOLEVERB** ppEnumOleVerb) = 0;
    virtual HRESULT Update() = 0;
    virtual HRESULT IsUpToDate() = 0;
    virtual HRESULT GetUserClassID(CLSID* pClsid) = 0;
    virtual HRESULT GetUserType(DWORD dwFormOfType, LPOLESTR* pszUserType) = 0;
    virtual HRESULT SetExtent(DWORD dwDrawAspect, SIZEL* psizel) = 0;
    virtual HRESULT GetExtent(DWORD dwDrawAspect, SIZEL* psizel) = 0;
    virtual HRESULT Advise(IAdviseSink* pAdvSink, DWORD* pdwConnection) = 0;
    virtual HRESULT Unadvise(DWORD dwConnection) = 0;
    virtual HRESULT EnumAdvise(IEnumSTATDATA** ppenumAdvise) = 0;
    virtual HRESULT GetMiscStatus(DWORD dwAspect, DWORD* pdwStatus) = 0;
    virtual HRESULT SetColorScheme(LOGPALETTE* pLogpal) = 0;
};
PLAT_INTERFACE_IID(IOleObject, IID_IOleObject)

// Marshalling. Every object of this layer lives in one process, so the only marshaler is
// the free-threaded one: it hands the interface pointer itself through the stream.
DEFINE_GUID(IID_IMarshal, 0x00000003, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(CLSID_InProcFreeMarshaler, 0x0000033A, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
#define MSHCTX_LOCAL 0
#define MSHCTX_NOSHAREDMEM 1
#define MSHCTX_DIFFERENTMACHINE 2
#define MSHCTX_INPROC 3
#define MSHLFLAGS_NORMAL 0
#define MSHLFLAGS_TABLESTRONG 1
#define MSHLFLAGS_TABLEWEAK 2
#define CO_E_OBJNOTCONNECTED ((HRESULT)0x800401FDL)
struct IMarshal : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT GetUnmarshalClass(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext,
                                      DWORD mshlflags, CLSID* pCid) = 0;
    virtual HRESULT GetMarshalSizeMax(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext,
                                      DWORD mshlflags, DWORD* pSize) = 0;
    virtual HRESULT MarshalInterface(IStream* pStm, REFIID riid, void* pv, DWORD dwDestContext,
                                     void* pvDestContext, DWORD mshlflags) = 0;
    virtual HRESULT UnmarshalInterface(IStream* pStm, REFIID riid, void** ppv) = 0;
    virtual HRESULT ReleaseMarshalData(IStream* pStm) = 0;
    virtual HRESULT DisconnectObject(DWORD dwReserved) = 0;
};
PLAT_INTERFACE_IID(IMarshal, IID_IMarshal)

// The free-threaded marshaler aggregated by `punkOuter` (which must be given): its
// non-delegating IUnknown answers IMarshal, whose other calls go to the outer object.
// MarshalInterface writes a reference to the interface asked of the outer object into the
// stream; UnmarshalInterface takes it back (answering the interface asked for) and
// ReleaseMarshalData drops it. A table-strong marshal keeps its reference until released.
HRESULT CoCreateFreeThreadedMarshaler(IUnknown* punkOuter, IUnknown** ppunkMarshal);

// The system device enumerator.
#define CDEF_DEVMON_FILTER 0x2
struct ICreateDevEnum : IUnknown {
    typedef IUnknown BaseInterface;
    // S_FALSE with a null enumerator when the category holds no device.
    virtual HRESULT CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker,
                                          DWORD dwFlags) = 0;
};
PLAT_INTERFACE_IID(ICreateDevEnum, IID_ICreateDevEnum)

namespace plat {

// A property of a device as its moniker's property bag reports it.
struct DeviceProperty {
    std::wstring name;
    VARTYPE type;        // VT_BSTR, VT_I4 or VT_UI4
    std::wstring text;   // for VT_BSTR
    LONGLONG number;     // for the integer types
};

// A device of a category: its display name ("@device:..."), the class that
// BindToObject creates (it is then loaded with IPersistPropertyBag when it has that
// interface), and its properties ("FriendlyName", "CLSID", "DevicePath", ...). The
// "CLSID" property is added from clsid when not given.
struct DeviceDescription {
    std::wstring displayName;
    CLSID clsid;
    std::vector<DeviceProperty> properties;
};

// Adds a device to a category (the media layer registers its filters and devices here).
// A device with the same display name in the category is replaced.
void RegisterDevice(REFCLSID category, const DeviceDescription& device);
// Removes every device of the category that was registered with RegisterDevice.
void UnregisterDevices(REFCLSID category);

// A provider lists the devices of a category at enumeration time (capture devices that
// come and go). Returns a cookie for RemoveDeviceProvider.
typedef std::function<void(std::vector<DeviceDescription>& devices)> DeviceProvider;
DWORD AddDeviceProvider(REFCLSID category, DeviceProvider provider);
void RemoveDeviceProvider(DWORD cookie);

// Helpers for DeviceDescription.
DeviceProperty StringProperty(const std::wstring& name, const std::wstring& value);
DeviceProperty NumberProperty(const std::wstring& name, LONG value);

// A property bag in memory (names compared case-insensitively in ASCII).
HRESULT CreateMemoryPropertyBag(const std::vector<DeviceProperty>& properties, IPropertyBag** bag);

}  // namespace plat

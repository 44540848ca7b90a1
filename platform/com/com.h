// COM core: IUnknown, GUID helpers, HRESULT codes, apartments, the class table,
// class factories, in-process servers and task memory.
//
// Interfaces are plain abstract structs whose first three slots are QueryInterface,
// AddRef and Release, as in the binary standard. Each interface names its IID through
// PLAT_INTERFACE_IID so that __uuidof(IFoo) and IID_PPV_ARGS work.
#pragma once

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/base/errors.h"

typedef wchar_t OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef GUID* LPGUID;
typedef CLSID* LPCLSID;
typedef IID* LPIID;
typedef long SCODE;

// Declares a GUID constant with its value: DEFINE_GUID(IID_IFoo, 0x..., 0x..., 0x..., b0..b7).
// Each translation unit gets its own copy: an inline (vaguely linked) object would become
// a unique symbol, which keeps a shared library from ever being unloaded.
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    static constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

// More HRESULT codes (the common ones are in platform/base/errors.h).
#define E_PENDING ((HRESULT)0x8000000AL)
#define E_CHANGED_STATE ((HRESULT)0x8000000CL)
#define REGDB_E_READREGDB ((HRESULT)0x80040150L)
#define REGDB_E_KEYMISSING ((HRESULT)0x80040152L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define REGDB_E_IIDNOTREG ((HRESULT)0x80040155L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#define CLASS_E_NOTLICENSED ((HRESULT)0x80040112L)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)
#define CO_E_ALREADYINITIALIZED ((HRESULT)0x800401F1L)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3L)
#define CO_E_IIDSTRING ((HRESULT)0x800401F4L)
#define CO_E_DLLNOTFOUND ((HRESULT)0x800401F8L)
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9L)
#define CO_E_OBJNOTREG ((HRESULT)0x800401FBL)
#define CO_E_NOT_SUPPORTED ((HRESULT)0x80004021L)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)
#define MK_E_UNAVAILABLE ((HRESULT)0x800401E3L)
#define MK_E_NOOBJECT ((HRESULT)0x800401E5L)
#define MK_E_NOSTORAGE ((HRESULT)0x800401EDL)
#define MK_E_NOINVERSE ((HRESULT)0x800401ECL)
#define MK_S_REDUCED_TO_SELF ((HRESULT)0x000401E2L)
#define STG_E_INVALIDPARAMETER ((HRESULT)0x80030057L)
#define DISP_E_UNKNOWNINTERFACE ((HRESULT)0x80020001L)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003L)
#define DISP_E_PARAMNOTFOUND ((HRESULT)0x80020004L)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005L)
#define DISP_E_UNKNOWNNAME ((HRESULT)0x80020006L)
#define DISP_E_NONAMEDARGS ((HRESULT)0x80020007L)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008L)
#define DISP_E_EXCEPTION ((HRESULT)0x80020009L)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000AL)
#define DISP_E_BADINDEX ((HRESULT)0x8002000BL)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000EL)
#define DISP_E_PARAMNOTOPTIONAL ((HRESULT)0x8002000FL)
#define TYPE_E_ELEMENTNOTFOUND ((HRESULT)0x8002802BL)
#define SELFREG_E_TYPELIB ((HRESULT)0x80040200L)
#define SELFREG_E_CLASS ((HRESULT)0x80040201L)
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1fff)
#define SCODE_CODE(sc) ((sc)&0xFFFF)
#define FACILITY_WIN32 7
#define FACILITY_ITF 4

// Class contexts and apartment models.
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_DISABLE_OLE1DDE 0x4
#define COINIT_SPEED_OVER_MEMORY 0x8
#define REGCLS_SINGLEUSE 0
#define REGCLS_MULTIPLEUSE 1
#define REGCLS_MULTI_SEPARATE 2
#define CHARS_IN_GUID 39

namespace plat {
// The IID of an interface type, declared next to the interface with PLAT_INTERFACE_IID.
template <class T>
struct InterfaceIid;
}  // namespace plat

#define PLAT_INTERFACE_IID(Interface, iid)               \
    namespace plat {                                     \
    template <>                                          \
    struct InterfaceIid<Interface> {                     \
        static constexpr GUID Value() { return iid; }    \
    };                                                   \
    }
#define __uuidof(Interface) (::plat::InterfaceIid<std::remove_cv_t<Interface>>::Value())
#define IID_PPV_ARGS(pp)                                                                       \
    ::plat::InterfaceIid<std::remove_cv_t<std::remove_pointer_t<std::remove_reference_t<decltype(*(pp))>>>>::Value(), \
        reinterpret_cast<void**>(pp)

DEFINE_GUID(GUID_NULL, 0x00000000, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
#define CLSID_NULL GUID_NULL
#define IID_NULL GUID_NULL
DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

    // The typed form of QueryInterface.
    template <class Q>
    HRESULT QueryInterface(Q** pp) {
        return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
    }
};
typedef IUnknown* LPUNKNOWN;
PLAT_INTERFACE_IID(IUnknown, IID_IUnknown)

struct IClassFactory : IUnknown {
    typedef IUnknown BaseInterface;
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    virtual HRESULT LockServer(BOOL fLock) = 0;
};
typedef IClassFactory* LPCLASSFACTORY;
PLAT_INTERFACE_IID(IClassFactory, IID_IClassFactory)

// GUID strings: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid);
// Writes the 38 characters and the terminator; returns the characters written including
// the terminator, or 0 when cchMax is too small.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// Allocates the string with CoTaskMemAlloc.
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
HRESULT CoCreateGuid(GUID* pguid);
// The class of a ProgID: HKEY_CLASSES_ROOT\<ProgID>\CLSID, or REGDB_E_CLASSNOTREG
// (CO_E_CLASSSTRING when the value is no class string).
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);

// Apartments: counted per thread. The first call on a thread gives S_OK, further calls
// S_FALSE (RPC_E_CHANGED_MODE for another model); each success needs a CoUninitialize.
HRESULT CoInitialize(LPVOID pvReserved);
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
void CoUninitialize();

// Class objects and instances. A class is found first among those registered by the
// process (CoRegisterClassObject), then as an in-process server named by the registry
// value HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid,
                         LPVOID* ppv);
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv);
HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags,
                              LPDWORD lpdwRegister);
HRESULT CoRevokeClassObject(DWORD dwRegister);
// Unloads in-process servers whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();
void CoFreeUnusedLibrariesEx(DWORD dwUnloadDelay, DWORD dwReserved);

LPVOID CoTaskMemAlloc(SIZE_T cb);
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
void CoTaskMemFree(LPVOID pv);

// The entry points of an in-process server.
typedef HRESULT (*LPFNGETCLASSOBJECT)(REFCLSID, REFIID, LPVOID*);
typedef HRESULT (*LPFNCANUNLOADNOW)();

namespace plat {

// The in-process server path registered for a class, or empty (for tools and tests).
std::wstring ComServerPathForClass(REFCLSID clsid);

// A count of live objects and server locks, for a server's DllCanUnloadNow.
class ComModule {
public:
    void Lock() { count_.fetch_add(1); }
    void Unlock() { count_.fetch_sub(1); }
    long LockCount() const { return count_.load(); }
    HRESULT CanUnloadNow() const { return count_.load() == 0 ? S_OK : S_FALSE; }

private:
    std::atomic<long> count_{0};
};

// Walks an interface and its bases (each interface names its base as BaseInterface).
template <class I>
bool InterfaceMatches(REFIID iid) {
    if (iid == InterfaceIid<I>::Value()) return true;
    if constexpr (std::is_same_v<I, IUnknown>) {
        return false;
    } else {
        return InterfaceMatches<typename I::BaseInterface>(iid);
    }
}

// Base for classes implementing one or more interfaces: reference counting, and a
// QueryInterface that answers IUnknown, each listed interface and their bases. A class
// answering more interfaces overrides QueryInterface and calls this one last. When a
// ComModule is given, every live object holds one lock on it.
template <class First, class... Rest>
class ComObject : public First, public Rest... {
public:
    explicit ComObject(ComModule* module = nullptr) : module_(module) {
        if (module_) module_->Lock();
    }
    virtual ~ComObject() {
        if (module_) module_->Unlock();
    }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(static_cast<First*>(this));
        } else if (!FindInterface<First, Rest...>(riid, ppv)) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(refs_.fetch_add(1) + 1); }
    ULONG Release() override {
        long left = refs_.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    // The typed form, hidden by the override above otherwise.
    template <class Q>
    HRESULT QueryInterface(Q** pp) {
        return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
    }

    // The IUnknown of this object.
    IUnknown* GetUnknown() { return static_cast<IUnknown*>(static_cast<First*>(this)); }

private:
    template <class I, class... More>
    bool FindInterface(REFIID riid, void** ppv) {
        if (InterfaceMatches<I>(riid)) {
            *ppv = static_cast<I*>(this);
            return true;
        }
        if constexpr (sizeof...(More) > 0) return FindInterface<More...>(riid, ppv);
        return false;
    }

    std::atomic<long> refs_{1};
    ComModule* module_;
};

// Creates an object of class T with one reference and hands out the wanted interface.
template <class T, class... Args>
HRESULT CreateComObject(REFIID riid, void** ppv, Args&&... args) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    T* object = new (std::nothrow) T(std::forward<Args>(args)...);
    if (!object) return E_OUTOFMEMORY;
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

// Base of an enumerator (IEnumXxx) over a snapshot of items. Next hands out
// `Derived::Give(item)` for each item from the cursor on; Skip and Reset move the cursor
// (Skip answers S_FALSE only when fewer items than asked were left); Clone makes another
// Derived over the same items at the same place, so Derived has a constructor taking
// (std::vector<Item>, size_t at).
template <class Derived, class Interface, class Item, class Out>
class SnapshotEnum : public ComObject<Interface> {
public:
    explicit SnapshotEnum(std::vector<Item> items, size_t at) : items_(std::move(items)), at_(at) {}
    HRESULT Next(ULONG count, Out* out, ULONG* fetched) override {
        if (!out) return E_POINTER;
        ULONG n = 0;
        while (n < count && at_ < items_.size()) out[n++] = Derived::Give(items_[at_++]);
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        const size_t left = at_ < items_.size() ? items_.size() - at_ : 0;
        at_ = items_.size() - left + std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        at_ = 0;
        return S_OK;
    }
    HRESULT Clone(Interface** out) override {
        if (!out) return E_POINTER;
        *out = new Derived(items_, at_);
        return S_OK;
    }

protected:
    std::vector<Item> items_;
    size_t at_;
};

// A class factory that calls a creation function; aggregation is refused.
typedef HRESULT (*ComCreateFunction)(REFIID riid, void** ppv);
class ComClassFactory : public ComObject<IClassFactory> {
public:
    explicit ComClassFactory(ComCreateFunction create, ComModule* module = nullptr)
        : ComObject<IClassFactory>(module), create_(create), serverModule_(module) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return create_(riid, ppv);
    }
    HRESULT LockServer(BOOL lock) override {
        if (serverModule_) lock ? serverModule_->Lock() : serverModule_->Unlock();
        return S_OK;
    }

private:
    ComCreateFunction create_;
    ComModule* serverModule_;
};

// Registers a class of this process by its creation function; returns the cookie for
// CoRevokeClassObject (0 on failure).
DWORD RegisterComClass(REFCLSID clsid, ComCreateFunction create);

// Writes HKEY_CLASSES_ROOT\CLSID\{clsid} with a description and InprocServer32 = path
// (ThreadingModel as given, may be null), as a server's DllRegisterServer does.
HRESULT RegisterInprocServer(REFCLSID clsid, const wchar_t* description, const wchar_t* path,
                             const wchar_t* threadingModel);
// Removes HKEY_CLASSES_ROOT\CLSID\{clsid} and everything below it.
HRESULT UnregisterInprocServer(REFCLSID clsid);

// What a self-registering automation server writes for one class of its type library: the
// class key (description, ProgID, VersionIndependentProgID, InprocServer32 with its threading
// model, Programmable, TypeLib), both ProgIDs (the version-independent one with CurVer), the
// type library's key (version, win32 path of the server) and its dual interface's key.
struct AutomationClass {
    const CLSID* clsid;
    const wchar_t* description;
    const wchar_t* progId;                    // versioned, "server.Class.1"
    const wchar_t* versionIndependentProgId;  // "server.Class"
    const wchar_t* threadingModel;
    const GUID* libid;
    const wchar_t* libraryName;
    const wchar_t* libraryVersion;  // "1.0"
    const IID* iid;
    const wchar_t* interfaceName;
};
HRESULT RegisterAutomationClass(const AutomationClass& info, const wchar_t* path);
// Removes every key RegisterAutomationClass wrote.
HRESULT UnregisterAutomationClass(const AutomationClass& info);

}  // namespace plat

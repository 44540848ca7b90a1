#include "platform/com/com.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "platform/com/com_internal.h"

// ---- GUID strings ----

namespace {

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// Reads exactly `digits` hex digits.
bool ReadHex(const wchar_t*& p, int digits, uint64_t* value) {
    uint64_t v = 0;
    for (int i = 0; i < digits; ++i) {
        int d = HexDigit(p[i]);
        if (d < 0) return false;
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    p += digits;
    *value = v;
    return true;
}

bool ParseGuid(const wchar_t* s, GUID* out) {
    if (!s || s[0] != L'{') return false;
    const wchar_t* p = s + 1;
    uint64_t v = 0;
    GUID g{};
    if (!ReadHex(p, 8, &v) || *p++ != L'-') return false;
    g.Data1 = static_cast<uint32_t>(v);
    if (!ReadHex(p, 4, &v) || *p++ != L'-') return false;
    g.Data2 = static_cast<uint16_t>(v);
    if (!ReadHex(p, 4, &v) || *p++ != L'-') return false;
    g.Data3 = static_cast<uint16_t>(v);
    for (int i = 0; i < 8; ++i) {
        if (i == 2 && *p++ != L'-') return false;
        if (!ReadHex(p, 2, &v)) return false;
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    if (*p++ != L'}' || *p != 0) return false;
    *out = g;
    return true;
}

}  // namespace

HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
    if (!pclsid) return E_INVALIDARG;
    if (!lpsz || !*lpsz) {
        *pclsid = GUID_NULL;
        return lpsz ? CO_E_CLASSSTRING : S_OK;
    }
    if (!ParseGuid(lpsz, pclsid)) {
        *pclsid = GUID_NULL;
        return CO_E_CLASSSTRING;
    }
    return S_OK;
}

HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
    if (!lpiid) return E_INVALIDARG;
    if (!lpsz) {
        *lpiid = GUID_NULL;
        return S_OK;
    }
    if (!ParseGuid(lpsz, lpiid)) {
        *lpiid = GUID_NULL;
        return E_INVALIDARG;
    }
    return S_OK;
}

int StringFromGUID2(REFGUID g, LPOLESTR lpsz, int cchMax) {
    if (!lpsz || cchMax < CHARS_IN_GUID) return 0;
    swprintf(lpsz, cchMax, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
             g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
             g.Data4[6], g.Data4[7]);
    return CHARS_IN_GUID;
}

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
    if (!lplpsz) return E_INVALIDARG;
    *lplpsz = static_cast<LPOLESTR>(CoTaskMemAlloc(CHARS_IN_GUID * sizeof(OLECHAR)));
    if (!*lplpsz) return E_OUTOFMEMORY;
    StringFromGUID2(rclsid, *lplpsz, CHARS_IN_GUID);
    return S_OK;
}

HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz) { return StringFromCLSID(rclsid, lplpsz); }

HRESULT CoCreateGuid(GUID* pguid) {
    if (!pguid) return E_INVALIDARG;
    static std::mutex lock;
    static std::random_device device;
    std::lock_guard<std::mutex> guard(lock);
    uint8_t bytes[16];
    for (int i = 0; i < 16; i += 4) {
        uint32_t r = device();
        std::memcpy(bytes + i, &r, 4);
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant
    pguid->Data1 = static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
    pguid->Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    pguid->Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    std::memcpy(pguid->Data4, bytes + 8, 8);
    return S_OK;
}

// ---- Apartments ----

namespace {
struct Apartment {
    int count = 0;
    DWORD model = 0;
};
thread_local Apartment tApartment;
}  // namespace

HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(LPVOID, DWORD dwCoInit) {
    const DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
    if (tApartment.count > 0) {
        if (tApartment.model != model) return RPC_E_CHANGED_MODE;
        ++tApartment.count;
        return S_FALSE;
    }
    tApartment.count = 1;
    tApartment.model = model;
    return S_OK;
}

void CoUninitialize() {
    if (tApartment.count > 0 && --tApartment.count == 0) CoFreeUnusedLibraries();
}

namespace plat {
bool ComInitializedOnThread() { return tApartment.count > 0; }
}  // namespace plat

// ---- The class table of the process ----

namespace {

struct RegisteredClass {
    DWORD cookie;
    CLSID clsid;
    IUnknown* object;
};

std::mutex& ClassLock() {
    static std::mutex lock;
    return lock;
}
// The table holds a reference to each registered object; whatever is still registered
// when the process ends is released with the table, so nothing the process owns is left
// unfreed at exit.
struct ClassTable {
    std::vector<RegisteredClass> classes;
    ~ClassTable() {
        for (const RegisteredClass& c : classes) c.object->Release();
    }
};
std::vector<RegisteredClass>& Classes() {
    static ClassTable table;
    return table.classes;
}
DWORD gNextCookie = 1;

// Built-in classes of this layer (the device enumerator, the category manager).
HRESULT BuiltInClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    plat::ComCreateFunction create = plat::BuiltInClass(clsid);
    if (!create) return CLASS_E_CLASSNOTAVAILABLE;
    return plat::CreateComObject<plat::ComClassFactory>(riid, ppv, create);
}

}  // namespace

HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD, DWORD, LPDWORD lpdwRegister) {
    if (!pUnk || !lpdwRegister) return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(ClassLock());
    pUnk->AddRef();
    DWORD cookie = gNextCookie++;
    Classes().push_back({cookie, rclsid, pUnk});
    *lpdwRegister = cookie;
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD dwRegister) {
    IUnknown* released = nullptr;
    {
        std::lock_guard<std::mutex> guard(ClassLock());
        auto& classes = Classes();
        for (auto it = classes.begin(); it != classes.end(); ++it) {
            if (it->cookie == dwRegister) {
                released = it->object;
                classes.erase(it);
                break;
            }
        }
    }
    if (!released) return CO_E_OBJNOTREG;
    released->Release();
    return S_OK;
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    if (!plat::ComInitializedOnThread()) return CO_E_NOTINITIALIZED;
    {
        IUnknown* registered = nullptr;
        {
            std::lock_guard<std::mutex> guard(ClassLock());
            for (auto& c : Classes()) {
                if (c.clsid == rclsid) {
                    registered = c.object;
                    registered->AddRef();
                    break;
                }
            }
        }
        if (registered) {
            HRESULT hr = registered->QueryInterface(riid, ppv);
            registered->Release();
            return hr;
        }
    }
    HRESULT hr = BuiltInClassObject(rclsid, riid, ppv);
    if (hr != CLASS_E_CLASSNOTAVAILABLE) return hr;
    if (!(dwClsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    return plat::GetServerClassObject(rclsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(pUnkOuter, riid, ppv);
    factory->Release();
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
}

void CoFreeUnusedLibraries() { plat::FreeUnusedServers(); }
void CoFreeUnusedLibrariesEx(DWORD, DWORD) { plat::FreeUnusedServers(); }

namespace plat {
DWORD RegisterComClass(REFCLSID clsid, ComCreateFunction create) {
    if (!create) return 0;
    IClassFactory* factory = nullptr;
    if (FAILED(CreateComObject<ComClassFactory>(IID_IClassFactory, reinterpret_cast<void**>(&factory),
                                                create)))
        return 0;
    DWORD cookie = 0;
    HRESULT hr = CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    factory->Release();
    return SUCCEEDED(hr) ? cookie : 0;
}
}  // namespace plat

// ---- Task memory ----

LPVOID CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }

LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
    if (!pv) return CoTaskMemAlloc(cb);
    if (cb == 0) {
        std::free(pv);
        return nullptr;
    }
    return std::realloc(pv, cb);
}

void CoTaskMemFree(LPVOID pv) { std::free(pv); }

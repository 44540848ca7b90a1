// comserver: the in-process server of the media helper classes. Each class the server offers
// is one row of kServerClasses; the server's entry points walk that table.
#include "components/comserver/comserver.h"

#include "components/comserver/vlmediadet.h"
#include "platform/com/com.h"
#include "platform/kernel/module.h"

namespace {

struct ServerClass {
    const CLSID* clsid;
    plat::ComCreateFunction create;
    plat::AutomationClass registration;
};

// The classes of this server (a row per class; the null row ends the table).
const ServerClass kServerClasses[] = {
    {&CLSID_VlMediaDet, CreateVlMediaDet,
     {&CLSID_VlMediaDet, L"VlMediaDet Class", L"comserver.VlMediaDet.1", L"comserver.VlMediaDet", L"Both",
      &LIBID_COMSERVERLib, L"COMSERVERLib", L"1.0", &IID_IVlMediaDet, L"IVlMediaDet"}},
    {nullptr, nullptr, {}},
};

// This module's own path, as registered under InprocServer32.
const wchar_t* ServerPath() {
    static wchar_t path[4096];
    DWORD n = GetModuleFileNameW(plat::ModuleOfAddress(reinterpret_cast<const void*>(&ServerPath)), path, 4096);
    return n > 0 && n < 4096 ? path : nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    for (const ServerClass& c : kServerClasses) {
        if (!c.clsid || *c.clsid != clsid) continue;
        auto* factory = new plat::ComClassFactory(c.create, ComserverModule());
        HRESULT hr = factory->QueryInterface(riid, ppv);
        factory->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return ComserverModule()->CanUnloadNow(); }

// Writes each class's keys, its ProgIDs and the type library's keys.
extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    const wchar_t* path = ServerPath();
    if (!path) return SELFREG_E_CLASS;
    for (const ServerClass& c : kServerClasses) {
        if (!c.clsid) continue;
        HRESULT hr = plat::RegisterAutomationClass(c.registration, path);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    HRESULT result = S_OK;
    for (const ServerClass& c : kServerClasses) {
        if (!c.clsid) continue;
        HRESULT hr = plat::UnregisterAutomationClass(c.registration);
        if (FAILED(hr)) result = hr;
    }
    return result;
}

// comserver: the in-process server of the media helper classes. Each class the server offers
// is one row of kServerClasses; the server's entry points walk that table.
#include "components/comserver/comserver.h"

#include "platform/com/com.h"

namespace {

plat::ComModule g_module;

struct ServerClass {
    const CLSID* clsid;
    plat::ComCreateFunction create;
};

// The classes of this server (a row per class; the null row ends the table).
const ServerClass kServerClasses[] = {
    {nullptr, nullptr},
};

}  // namespace

plat::ComModule* ComserverModule() { return &g_module; }

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    for (const ServerClass& c : kServerClasses) {
        if (!c.clsid || *c.clsid != clsid) continue;
        auto* factory = new plat::ComClassFactory(c.create, &g_module);
        HRESULT hr = factory->QueryInterface(riid, ppv);
        factory->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return g_module.CanUnloadNow(); }

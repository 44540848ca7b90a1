// effectfilter: the in-process server of the pixel-filter image effect, with its
// registration (class, ProgIDs, type library and the image-transform category).
#include "components/effectfilter/effectfilter.h"
#include "platform/com/atl.h"
#include "platform/kernel/module.h"

namespace {

// Exports the four entry points by which COM loads, unloads and registers this in-process server.
// The table below is shared by both registration calls, so the keys written and the keys removed
// come from the same names and ids. Object creation goes through a class factory that calls
// CreateEffectFilter, and the module from EffectFilterModule decides when the library may go.
const plat::AutomationClass kRegistration = {
    &CLSID_EffectFilter, L"EffectFilter", L"effectfilter.effectfilter.1", L"effectfilter.effectfilter", L"Both",
    &LIBID_EFFECTFILTERDLLLib, L"EFFECTFILTERDLLLib", L"1.0", &IID_IEffectFilter, L"IEffectFilter"};

// Asks for the module holding this very function, so the path is the server's and not the host
// program's. A result of 4096 means the path was cut, and is treated as failure.
const wchar_t* ServerPath() {
    static wchar_t path[4096];
    DWORD n = GetModuleFileNameW(plat::ModuleOfAddress(reinterpret_cast<const void*>(&ServerPath)), path, 4096);
    return n > 0 && n < 4096 ? path : nullptr;
}

HRESULT Categories(bool add) {
    CComPtr<ICatRegister> categories;
    HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatRegister,
                                  reinterpret_cast<void**>(&categories));
    if (FAILED(hr)) return hr;
    CATID ids[] = {CATID_DXImageTransform};
    return add ? categories->RegisterClassImplCategories(CLSID_EffectFilter, 1, ids)
               : categories->UnRegisterClassImplCategories(CLSID_EffectFilter, 1, ids);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (clsid != CLSID_EffectFilter) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new plat::ComClassFactory(CreateEffectFilter, EffectFilterModule());
    HRESULT hr = factory->QueryInterface(riid, ppv);
    // Drops the creation reference: the caller's stays, or a refused interface ends the factory.
    factory->Release();
    return hr;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return EffectFilterModule()->CanUnloadNow();
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    const wchar_t* path = ServerPath();
    if (!path) return SELFREG_E_CLASS;
    HRESULT hr = plat::RegisterAutomationClass(kRegistration, path);
    if (FAILED(hr)) return hr;
    return Categories(true);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    Categories(false);
    return plat::UnregisterAutomationClass(kRegistration);
}

// Stand-in used while the registry or the module loader is not part of the build: only
// classes registered by the process itself can be created.
#include "platform/com/com_internal.h"
#include "platform/com/objidl.h"

HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) {
    if (!progId || !clsid) return E_INVALIDARG;
    *clsid = GUID_NULL;
    return REGDB_E_CLASSNOTREG;
}

namespace plat {
std::wstring ComServerPathForClass(REFCLSID) { return L""; }
HRESULT GetServerClassObject(REFCLSID, REFIID, void** ppv) {
    if (ppv) *ppv = nullptr;
    return REGDB_E_CLASSNOTREG;
}
void FreeUnusedServers() {}
HRESULT RegisterInprocServer(REFCLSID, const wchar_t*, const wchar_t*, const wchar_t*) { return SELFREG_E_CLASS; }
HRESULT UnregisterInprocServer(REFCLSID) { return SELFREG_E_CLASS; }
HRESULT RegisterAutomationClass(const AutomationClass&, const wchar_t*) { return SELFREG_E_CLASS; }
HRESULT UnregisterAutomationClass(const AutomationClass&) { return SELFREG_E_CLASS; }
HRESULT CreateCategoryManager(REFIID, void** ppv) {
    if (ppv) *ppv = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}
}  // namespace plat

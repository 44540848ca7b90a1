// In-process servers found through HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, and
// the component category manager, which keeps its records in the same registry.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/com_internal.h"
#include "platform/com/objidl.h"
#include "platform/kernel/module.h"
#include "platform/registry/registry.h"

namespace {

std::wstring GuidText(REFGUID g) {
    wchar_t text[CHARS_IN_GUID];
    StringFromGUID2(g, text, CHARS_IN_GUID);
    return text;
}

// Reads a string value (REG_SZ or REG_EXPAND_SZ) of a key; empty when absent.
std::wstring ReadString(HKEY root, const std::wstring& path, const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return L"";
    std::wstring result;
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && bytes >= sizeof(wchar_t)) {
        std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, 0);
        DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
            ERROR_SUCCESS)
            result.assign(buffer.data());
    }
    RegCloseKey(key);
    return result;
}

LONG WriteString(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& value) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return rc;
}

struct LoadedServer {
    std::wstring path;
    HMODULE module;
    LPFNCANUNLOADNOW canUnload;
};

std::mutex gServerLock;
std::vector<LoadedServer> gServers;

}  // namespace

HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) {
    if (!progId || !clsid) return E_INVALIDARG;
    *clsid = GUID_NULL;
    const std::wstring text = ReadString(HKEY_CLASSES_ROOT, std::wstring(progId) + L"\\CLSID", nullptr);
    if (text.empty()) return REGDB_E_CLASSNOTREG;
    return SUCCEEDED(CLSIDFromString(text.c_str(), clsid)) ? S_OK : CO_E_CLASSSTRING;
}

namespace plat {

std::wstring ComServerPathForClass(REFCLSID clsid) {
    return ReadString(HKEY_CLASSES_ROOT, L"CLSID\\" + GuidText(clsid) + L"\\InprocServer32", nullptr);
}

HRESULT GetServerClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    std::wstring path = ComServerPathForClass(clsid);
    if (path.empty()) return REGDB_E_CLASSNOTREG;
    HMODULE module = nullptr;
    {
        std::lock_guard<std::mutex> guard(gServerLock);
        for (auto& s : gServers)
            if (s.path == path) module = s.module;
        if (!module) {
            module = LoadLibraryW(path.c_str());
            if (!module) return CO_E_DLLNOTFOUND;
            auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
            gServers.push_back({path, module, canUnload});
        }
    }
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    if (!getClassObject) return CO_E_ERRORINDLL;
    return getClassObject(clsid, riid, ppv);
}

void FreeUnusedServers() {
    std::vector<HMODULE> unload;
    {
        std::lock_guard<std::mutex> guard(gServerLock);
        for (auto it = gServers.begin(); it != gServers.end();) {
            if (it->canUnload && it->canUnload() == S_OK) {
                unload.push_back(it->module);
                it = gServers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (HMODULE m : unload) FreeLibrary(m);
}

HRESULT RegisterInprocServer(REFCLSID clsid, const wchar_t* description, const wchar_t* path,
                             const wchar_t* threadingModel) {
    if (!path) return E_INVALIDARG;
    const std::wstring key = L"CLSID\\" + GuidText(clsid);
    if (WriteString(HKEY_CLASSES_ROOT, key, nullptr, description ? description : L"") != ERROR_SUCCESS ||
        WriteString(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", nullptr, path) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    if (threadingModel &&
        WriteString(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", L"ThreadingModel", threadingModel) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    return S_OK;
}

HRESULT RegisterAutomationClass(const AutomationClass& info, const wchar_t* path) {
    if (!path || !info.clsid || !info.progId || !info.versionIndependentProgId || !info.libid || !info.iid)
        return E_INVALIDARG;
    HRESULT hr = RegisterInprocServer(*info.clsid, info.description, path, info.threadingModel);
    if (FAILED(hr)) return hr;
    const std::wstring classKey = L"CLSID\\" + GuidText(*info.clsid);
    const std::wstring libid = GuidText(*info.libid);
    const std::wstring description = info.description ? info.description : L"";
    const std::wstring version = info.libraryVersion ? info.libraryVersion : L"1.0";
    std::wstring folder(path);
    const size_t slash = folder.find_last_of(L"\\/");
    folder = slash == std::wstring::npos ? L"" : folder.substr(0, slash);
    const std::wstring libKey = L"TypeLib\\" + libid + L"\\" + version;
    const std::wstring ifaceKey = L"Interface\\" + GuidText(*info.iid);
    // The standard marshaller of dual interfaces.
    const std::wstring dualProxy = L"{00020424-0000-0000-C000-000000000046}";
    struct Row {
        std::wstring key;
        const wchar_t* name;
        std::wstring value;
    };
    const Row rows[] = {
        {classKey + L"\\ProgID", nullptr, info.progId},
        {classKey + L"\\VersionIndependentProgID", nullptr, info.versionIndependentProgId},
        {classKey + L"\\Programmable", nullptr, L""},
        {classKey + L"\\TypeLib", nullptr, libid},
        {info.progId, nullptr, description},
        {std::wstring(info.progId) + L"\\CLSID", nullptr, GuidText(*info.clsid)},
        {info.versionIndependentProgId, nullptr, description},
        {std::wstring(info.versionIndependentProgId) + L"\\CLSID", nullptr, GuidText(*info.clsid)},
        {std::wstring(info.versionIndependentProgId) + L"\\CurVer", nullptr, info.progId},
        {libKey, nullptr, info.libraryName ? info.libraryName : L""},
        {libKey + L"\\0\\win32", nullptr, path},
        {libKey + L"\\FLAGS", nullptr, L"0"},
        {libKey + L"\\HELPDIR", nullptr, folder},
        {ifaceKey, nullptr, info.interfaceName ? info.interfaceName : L""},
        {ifaceKey + L"\\ProxyStubClsid32", nullptr, dualProxy},
        {ifaceKey + L"\\TypeLib", nullptr, libid},
        {ifaceKey + L"\\TypeLib", L"Version", version},
    };
    for (const Row& row : rows)
        if (WriteString(HKEY_CLASSES_ROOT, row.key, row.name, row.value) != ERROR_SUCCESS) return SELFREG_E_CLASS;
    return S_OK;
}

HRESULT UnregisterAutomationClass(const AutomationClass& info) {
    if (!info.clsid || !info.progId || !info.versionIndependentProgId || !info.libid || !info.iid)
        return E_INVALIDARG;
    HRESULT hr = UnregisterInprocServer(*info.clsid);
    const std::wstring keys[] = {info.progId, info.versionIndependentProgId, L"TypeLib\\" + GuidText(*info.libid),
                                 L"Interface\\" + GuidText(*info.iid)};
    for (const std::wstring& key : keys) {
        LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) hr = SELFREG_E_CLASS;
    }
    return hr;
}

HRESULT UnregisterInprocServer(REFCLSID clsid) {
    LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + GuidText(clsid)).c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return SELFREG_E_CLASS;
    return S_OK;
}

}  // namespace plat

// ---- Component categories ----

namespace {

class CategoryManager : public plat::ComObject<ICatRegister> {
public:
    HRESULT RegisterCategories(ULONG count, CATEGORYINFO info[]) override {
        if (count && !info) return E_POINTER;
        for (ULONG i = 0; i < count; ++i) {
            wchar_t locale[16];
            swprintf(locale, 16, L"%lx", static_cast<unsigned long>(info[i].lcid));
            std::wstring description(info[i].szDescription, wcsnlen(info[i].szDescription, 128));
            if (WriteString(HKEY_CLASSES_ROOT, L"Component Categories\\" + GuidText(info[i].catid), locale,
                            description) != ERROR_SUCCESS)
                return E_FAIL;
        }
        return S_OK;
    }
    HRESULT UnRegisterCategories(ULONG count, CATID ids[]) override {
        if (count && !ids) return E_POINTER;
        for (ULONG i = 0; i < count; ++i)
            RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"Component Categories\\" + GuidText(ids[i])).c_str());
        return S_OK;
    }
    HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID ids[]) override {
        return AddClassCategories(clsid, L"Implemented Categories", count, ids);
    }
    HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID ids[]) override {
        return RemoveClassCategories(clsid, L"Implemented Categories", count, ids);
    }
    HRESULT RegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID ids[]) override {
        return AddClassCategories(clsid, L"Required Categories", count, ids);
    }
    HRESULT UnRegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID ids[]) override {
        return RemoveClassCategories(clsid, L"Required Categories", count, ids);
    }

private:
    static HRESULT AddClassCategories(REFCLSID clsid, const wchar_t* kind, ULONG count, CATID ids[]) {
        if (count && !ids) return E_POINTER;
        for (ULONG i = 0; i < count; ++i) {
            HKEY key = nullptr;
            std::wstring path = L"CLSID\\" + GuidText(clsid) + L"\\" + kind + L"\\" + GuidText(ids[i]);
            if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                nullptr) != ERROR_SUCCESS)
                return E_FAIL;
            RegCloseKey(key);
        }
        return S_OK;
    }
    static HRESULT RemoveClassCategories(REFCLSID clsid, const wchar_t* kind, ULONG count, CATID ids[]) {
        if (count && !ids) return E_POINTER;
        for (ULONG i = 0; i < count; ++i) {
            std::wstring path = L"CLSID\\" + GuidText(clsid) + L"\\" + kind + L"\\" + GuidText(ids[i]);
            RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
        }
        return S_OK;
    }
};

}  // namespace

namespace plat {
HRESULT CreateCategoryManager(REFIID riid, void** ppv) { return CreateComObject<CategoryManager>(riid, ppv); }
}  // namespace plat

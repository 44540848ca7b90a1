// A small in-process server for the COM tests: one dual class, the four standard entry
// points, and self-registration under HKEY_CLASSES_ROOT.
#include "platform/com/tests/test_server.h"

#include <string>

#include "platform/com/atl.h"
#include "platform/com/objidl.h"
#include "platform/kernel/module.h"
#include "platform/kernel/module_descriptor.h"

namespace {

plat::ComModule gModule;

const plat::DispatchMember kMembers[] = {{L"Add", 1}, {L"Name", 2}};

class TestCalc : public plat::ComObject<ITestCalc> {
public:
    TestCalc() : ComObject(&gModule) {}

    HRESULT Add(LONG a, LONG b, LONG* sum) override {
        if (!sum) return E_POINTER;
        *sum = a + b;
        return S_OK;
    }
    HRESULT get_Name(BSTR* name) override { return name_.CopyTo(name); }
    HRESULT put_Name(BSTR name) override {
        name_ = name;
        return S_OK;
    }

    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return plat::DispatchTable(kMembers, 2).GetIDsOfNames(names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT* argErr) override {
        VARIANT* args[2];
        UINT count = 0;
        HRESULT hr = plat::DispatchTable::CollectArguments(params, flags, args, 2, &count);
        if (FAILED(hr)) return hr;
        if (id == 1 && (flags & DISPATCH_METHOD)) {
            if (count != 2) return DISP_E_BADPARAMCOUNT;
            CComVariant a, b;
            if (FAILED(VariantChangeType(&a, args[0], 0, VT_I4))) {
                if (argErr) *argErr = 1;
                return DISP_E_TYPEMISMATCH;
            }
            if (FAILED(VariantChangeType(&b, args[1], 0, VT_I4))) {
                if (argErr) *argErr = 0;
                return DISP_E_TYPEMISMATCH;
            }
            LONG sum = 0;
            Add(a.lVal, b.lVal, &sum);
            if (result) {
                VariantClear(result);
                result->vt = VT_I4;
                result->lVal = sum;
            }
            return S_OK;
        }
        if (id == 2 && (flags & DISPATCH_PROPERTYGET)) {
            if (count != 0) return DISP_E_BADPARAMCOUNT;
            if (!result) return E_POINTER;
            VariantClear(result);
            result->vt = VT_BSTR;
            return get_Name(&result->bstrVal);
        }
        if (id == 2 && (flags & DISPATCH_PROPERTYPUT)) {
            if (count != 1) return DISP_E_BADPARAMCOUNT;
            CComVariant text;
            if (FAILED(VariantChangeType(&text, args[0], 0, VT_BSTR))) return DISP_E_TYPEMISMATCH;
            return put_Name(text.bstrVal);
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    CComBSTR name_;
};

HRESULT CreateCalc(REFIID riid, void** ppv) { return plat::CreateComObject<TestCalc>(riid, ppv); }

std::wstring OwnPath() {
    wchar_t path[4096];
    DWORD n = GetModuleFileNameW(plat::ModuleOfAddress(reinterpret_cast<const void*>(&CreateCalc)), path, 4096);
    return std::wstring(path, n);
}

}  // namespace

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (clsid != CLSID_TestCalc) return CLASS_E_CLASSNOTAVAILABLE;
    return plat::CreateComObject<plat::ComClassFactory>(riid, ppv, CreateCalc, &gModule);
}

HRESULT DllCanUnloadNow() { return gModule.CanUnloadNow(); }

HRESULT DllRegisterServer() {
    HRESULT hr = plat::RegisterInprocServer(CLSID_TestCalc, L"Test calculator", OwnPath().c_str(), L"Both");
    if (FAILED(hr)) return hr;
    CComPtr<ICatRegister> categories;
    hr = categories.CoCreateInstance(CLSID_StdComponentCategoriesMgr);
    if (FAILED(hr)) return hr;
    CATID ids[] = {CATID_TestCalculators};
    return categories->RegisterClassImplCategories(CLSID_TestCalc, 1, ids);
}

HRESULT DllUnregisterServer() { return plat::UnregisterInprocServer(CLSID_TestCalc); }

DVDSUITE_EXPORTS(DVDSUITE_EXPORT(1, DllCanUnloadNow), DVDSUITE_EXPORT(2, DllGetClassObject),
                 DVDSUITE_EXPORT(3, DllRegisterServer), DVDSUITE_EXPORT(4, DllUnregisterServer));

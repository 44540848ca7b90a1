#include <gtest/gtest.h>

#include "platform/base/text.h"
#include "platform/com/atl.h"
#include "platform/com/objidl.h"
#include "platform/com/tests/test_server.h"
#include "platform/kernel/module.h"
#include "platform/kernel/path.h"
#include "platform/registry/registry.h"

namespace {

typedef HRESULT (*EntryPoint)();
DEFINE_GUID(CLSID_Ghost, 0x3E0A8A12, 0x7C1B, 0x4D2E, 0x9F, 0x30, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66);
DEFINE_GUID(CATID_Test, 0x3E0A8A13, 0x7C1B, 0x4D2E, 0x9F, 0x30, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66);

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        HMODULE server = LoadLibraryA(COM_TEST_SERVER_PATH);
        ASSERT_NE(server, nullptr);
        auto registerServer = reinterpret_cast<EntryPoint>(GetProcAddress(server, "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), S_OK);
        FreeLibrary(server);
    }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(ServerTest, CreatedThroughTheRegistryAndUnloadedAfterRelease) {
    // The server registers its own path, as a Windows path.
    EXPECT_EQ(plat::ToNativePath(plat::ComServerPathForClass(CLSID_TestCalc)), COM_TEST_SERVER_PATH);
    {
        CComPtr<ITestCalc> calc;
        ASSERT_EQ(calc.CoCreateInstance(CLSID_TestCalc, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        LONG sum = 0;
        EXPECT_EQ(calc->Add(2, 40, &sum), S_OK);
        EXPECT_EQ(sum, 42);

        // While an object lives the server refuses to unload.
        HMODULE loaded = GetModuleHandleA(COM_TEST_SERVER_PATH);
        ASSERT_NE(loaded, nullptr);
        auto canUnload = reinterpret_cast<EntryPoint>(GetProcAddress(loaded, "DllCanUnloadNow"));
        ASSERT_NE(canUnload, nullptr);
        EXPECT_EQ(canUnload(), S_FALSE);
        CoFreeUnusedLibraries();
        EXPECT_EQ(calc->Add(1, 1, &sum), S_OK);

        CComPtr<ITestCalc> second = calc;
        calc.Release();
        EXPECT_EQ(canUnload(), S_FALSE);
        second.Release();
        EXPECT_EQ(canUnload(), S_OK);
    }
    CoFreeUnusedLibraries();
    EXPECT_EQ(GetModuleHandleA(COM_TEST_SERVER_PATH), nullptr);

    // Unregistered, the class is gone.
    HMODULE server = LoadLibraryA(COM_TEST_SERVER_PATH);
    ASSERT_NE(server, nullptr);
    auto unregisterServer = reinterpret_cast<EntryPoint>(GetProcAddress(server, "DllUnregisterServer"));
    ASSERT_EQ(unregisterServer(), S_OK);
    FreeLibrary(server);
    void* p = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestCalc, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCalc, &p), REGDB_E_CLASSNOTREG);
}

TEST_F(ServerTest, MissingServerFileIsReported) {
    ASSERT_EQ(plat::RegisterInprocServer(CLSID_Ghost, L"ghost", L"/nonexistent/libghost.so", nullptr), S_OK);
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_Ghost, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), CO_E_DLLNOTFOUND);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(plat::UnregisterInprocServer(CLSID_Ghost), S_OK);
}

TEST_F(ServerTest, DualInterfaceThroughIDispatch) {
    CComPtr<IDispatch> dispatch;
    ASSERT_EQ(dispatch.CoCreateInstance(CLSID_TestCalc), S_OK);

    LPOLESTR names[] = {const_cast<LPOLESTR>(L"add")};
    DISPID id = 0;
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    EXPECT_EQ(id, 1);
    LPOLESTR unknown[] = {const_cast<LPOLESTR>(L"Subtract")};
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, unknown, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);

    // Arguments are passed last to first; a string argument is converted.
    CComVariant args[2] = {CComVariant(L"5"), CComVariant(37)};
    DISPPARAMS params = {args, nullptr, 2, 0};
    CComVariant result;
    ASSERT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 42);

    CComVariant bad[2] = {CComVariant(L"five"), CComVariant(1)};
    DISPPARAMS badParams = {bad, nullptr, 2, 0};
    UINT argErr = 99;
    EXPECT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &badParams, &result, nullptr, &argErr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);

    CComVariant name(L"calc");
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS putParams = {&name, &put, 1, 1};
    ASSERT_EQ(dispatch->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYPUT, &putParams, nullptr, nullptr, nullptr), S_OK);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    CComVariant got;
    ASSERT_EQ(dispatch->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &got, nullptr, nullptr), S_OK);
    EXPECT_STREQ(got.bstrVal, L"calc");
    EXPECT_EQ(dispatch->Invoke(9, IID_NULL, 0, DISPATCH_METHOD, &none, &got, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
}

// Reads a string value of HKEY_CLASSES_ROOT; "<missing>" when the key or value is absent.
std::wstring ClassesValue(const std::wstring& path, const wchar_t* name = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return L"<missing>";
    wchar_t text[512] = {};
    DWORD type = 0, bytes = sizeof(text) - sizeof(wchar_t);
    LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? std::wstring(text) : L"<missing>";
}

TEST_F(ServerTest, AutomationClassKeysWrittenFoundByProgIdAndRemoved) {
    DEFINE_GUID(LIBID_Ghost, 0x3E0A8A14, 0x7C1B, 0x4D2E, 0x9F, 0x30, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66);
    DEFINE_GUID(IID_IGhost, 0x3E0A8A15, 0x7C1B, 0x4D2E, 0x9F, 0x30, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66);
    const plat::AutomationClass info = {&CLSID_Ghost, L"Ghost Class", L"ghost.Ghost.1", L"ghost.Ghost", L"Both",
                                        &LIBID_Ghost, L"GHOSTLib", L"1.0", &IID_IGhost, L"IGhost"};
    ASSERT_EQ(plat::RegisterAutomationClass(info, L"C:\\srv\\libghost.so"), S_OK);
    const std::wstring cls = L"CLSID\\{3E0A8A12-7C1B-4D2E-9F30-112233445566}";
    const std::wstring lib = L"{3E0A8A14-7C1B-4D2E-9F30-112233445566}";
    struct {
        std::wstring key;
        const wchar_t* name;
        std::wstring want;
    } rows[] = {
        {cls, nullptr, L"Ghost Class"},
        {cls + L"\\InprocServer32", nullptr, L"C:\\srv\\libghost.so"},
        {cls + L"\\InprocServer32", L"ThreadingModel", L"Both"},
        {cls + L"\\ProgID", nullptr, L"ghost.Ghost.1"},
        {cls + L"\\VersionIndependentProgID", nullptr, L"ghost.Ghost"},
        {cls + L"\\Programmable", nullptr, L""},
        {cls + L"\\TypeLib", nullptr, lib},
        {L"ghost.Ghost\\CurVer", nullptr, L"ghost.Ghost.1"},
        {L"TypeLib\\" + lib + L"\\1.0", nullptr, L"GHOSTLib"},
        {L"TypeLib\\" + lib + L"\\1.0\\0\\win32", nullptr, L"C:\\srv\\libghost.so"},
        {L"Interface\\{3E0A8A15-7C1B-4D2E-9F30-112233445566}\\TypeLib", nullptr, lib},
    };
    for (const auto& row : rows) EXPECT_EQ(ClassesValue(row.key, row.name), row.want) << std::wstring(row.key);
    for (const wchar_t* progId : {L"ghost.Ghost.1", L"ghost.Ghost"}) {
        CLSID found{};
        EXPECT_EQ(CLSIDFromProgID(progId, &found), S_OK);
        EXPECT_EQ(found, CLSID_Ghost);
    }
    ASSERT_EQ(plat::UnregisterAutomationClass(info), S_OK);
    for (const auto& row : rows) EXPECT_EQ(ClassesValue(row.key, row.name), L"<missing>") << std::wstring(row.key);
    CLSID gone{};
    EXPECT_EQ(CLSIDFromProgID(L"ghost.Ghost", &gone), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CLSIDFromProgID(nullptr, &gone), E_INVALIDARG);
}

TEST_F(ServerTest, ComponentCategoriesAreRecorded) {
    CComPtr<ICatRegister> categories;
    ASSERT_EQ(categories.CoCreateInstance(CLSID_StdComponentCategoriesMgr), S_OK);
    CATEGORYINFO info{CATID_Test, 0x409, L"Test category"};
    ASSERT_EQ(categories->RegisterCategories(1, &info), S_OK);
    CATID ids[] = {CATID_Test};
    ASSERT_EQ(categories->RegisterClassImplCategories(CLSID_TestCalc, 1, ids), S_OK);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT,
                            L"CLSID\\{3E0A8A10-7C1B-4D2E-9F30-112233445566}\\Implemented Categories\\"
                            L"{3E0A8A13-7C1B-4D2E-9F30-112233445566}",
                            0, KEY_READ, &key),
              ERROR_SUCCESS);
    if (key) RegCloseKey(key);
    ASSERT_EQ(categories->UnRegisterClassImplCategories(CLSID_TestCalc, 1, ids), S_OK);
    ASSERT_EQ(categories->UnRegisterCategories(1, ids), S_OK);
}

}  // namespace

#include <gtest/gtest.h>

#include "platform/com/atl.h"
#include "platform/com/dxdiag.h"

namespace {

// Reads the DirectX version the way the program's start-up check does.
TEST(DxDiag, SystemInfoReportsDirectX9c) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    {
        CComPtr<IDxDiagProvider> provider;
        ASSERT_EQ(CoCreateInstance(CLSID_DxDiagProvider, nullptr, CLSCTX_INPROC_SERVER, IID_IDxDiagProvider,
                                   reinterpret_cast<void**>(&provider)),
                  S_OK);
        CComPtr<IDxDiagContainer> root;
        EXPECT_EQ(provider->GetRootContainer(&root), CO_E_NOTINITIALIZED);

        DXDIAG_INIT_PARAMS params{};
        params.dwSize = 12;
        params.dwDxDiagHeaderVersion = DXDIAG_DX9_SDK_VERSION;
        EXPECT_EQ(provider->Initialize(&params), E_INVALIDARG);
        params.dwSize = 16;
        ASSERT_EQ(provider->Initialize(&params), S_OK);
        ASSERT_EQ(provider->GetRootContainer(&root), S_OK);

        CComPtr<IDxDiagContainer> system;
        ASSERT_EQ(root->GetChildContainer(L"DxDiag_SystemInfo", &system), S_OK);
        CComVariant major, minor, letter, missing;
        ASSERT_EQ(system->GetProp(L"dwDirectXVersionMajor", &major), S_OK);
        ASSERT_EQ(system->GetProp(L"dwDirectXVersionMinor", &minor), S_OK);
        ASSERT_EQ(system->GetProp(L"szDirectXVersionLetter", &letter), S_OK);
        EXPECT_EQ(major.vt, VT_UI4);
        EXPECT_EQ(major.ulVal, 9u);
        EXPECT_EQ(minor.vt, VT_UI4);
        EXPECT_EQ(minor.ulVal, 0u);
        ASSERT_EQ(letter.vt, VT_BSTR);
        EXPECT_EQ(letter.bstrVal[0], L'c');
        EXPECT_TRUE(FAILED(system->GetProp(L"NoSuchProperty", &missing)));
        CComPtr<IDxDiagContainer> none;
        EXPECT_TRUE(FAILED(root->GetChildContainer(L"NoSuchContainer", &none)));
        const DWORD packed = (major.ulVal << 16) | (minor.ulVal << 8) | (letter.bstrVal[0] - L'a' + 1);
        EXPECT_GT(packed, 0x8FFFFu);
    }
    CoUninitialize();
}

}  // namespace

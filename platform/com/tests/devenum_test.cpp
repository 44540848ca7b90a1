#include <gtest/gtest.h>

#include "platform/com/atl.h"
#include "platform/com/objidl.h"

namespace {

DEFINE_GUID(CLSID_TestCapture, 0x6B1D0C2E, 0x1111, 0x4222, 0x93, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66);
DEFINE_GUID(CATEGORY_Test, 0x6B1D0C2F, 0x1111, 0x4222, 0x93, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66);

// A device object that remembers the device path its moniker gave it.
class CaptureDevice : public plat::ComObject<IPersistPropertyBag> {
public:
    HRESULT GetClassID(CLSID* id) override {
        *id = CLSID_TestCapture;
        return S_OK;
    }
    HRESULT InitNew() override { return S_OK; }
    HRESULT Load(IPropertyBag* bag, IErrorLog*) override {
        CComVariant path;
        HRESULT hr = bag->Read(L"DevicePath", &path, nullptr);
        if (SUCCEEDED(hr)) lastPath = path.bstrVal;
        return hr;
    }
    HRESULT Save(IPropertyBag*, BOOL, BOOL) override { return E_NOTIMPL; }
    static inline std::wstring lastPath;
};

HRESULT CreateCapture(REFIID riid, void** ppv) { return plat::CreateComObject<CaptureDevice>(riid, ppv); }

class DeviceEnumTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
    void TearDown() override {
        plat::UnregisterDevices(CATEGORY_Test);
        CoUninitialize();
    }
};

TEST_F(DeviceEnumTest, EmptyCategoryGivesSFalse) {
    CComPtr<ICreateDevEnum> devEnum;
    ASSERT_EQ(devEnum.CoCreateInstance(CLSID_SystemDeviceEnum), S_OK);
    CComPtr<IEnumMoniker> monikers;
    EXPECT_EQ(devEnum->CreateClassEnumerator(CATEGORY_Test, &monikers, 0), S_FALSE);
    EXPECT_TRUE(!monikers);
}

TEST_F(DeviceEnumTest, MonikersCarryPropertiesAndBind) {
    DWORD cookie = plat::RegisterComClass(CLSID_TestCapture, CreateCapture);
    plat::RegisterDevice(CATEGORY_Test, {L"@device:pnp:\\\\?\\dv#cam", CLSID_TestCapture,
                                         {plat::StringProperty(L"FriendlyName", L"Microsoft DV Camera and VCR"),
                                          plat::StringProperty(L"DevicePath", L"/dev/video7")}});
    DWORD provider = plat::AddDeviceProvider(CATEGORY_Test, [](std::vector<plat::DeviceDescription>& list) {
        list.push_back({L"@device:sw:second", CLSID_TestCapture,
                        {plat::StringProperty(L"FriendlyName", L"Second"), plat::NumberProperty(L"Merit", 7)}});
    });

    CComPtr<ICreateDevEnum> devEnum;
    ASSERT_EQ(devEnum.CoCreateInstance(CLSID_SystemDeviceEnum), S_OK);
    CComPtr<IEnumMoniker> monikers;
    ASSERT_EQ(devEnum->CreateClassEnumerator(CATEGORY_Test, &monikers, 0), S_OK);

    CComPtr<IMoniker> first, second, third;
    ULONG fetched = 0;
    ASSERT_EQ(monikers->Next(1, &first, &fetched), S_OK);
    ASSERT_EQ(monikers->Next(1, &second, &fetched), S_OK);
    EXPECT_EQ(monikers->Next(1, &third, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    CComPtr<IPropertyBag> bag;
    ASSERT_EQ(first->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)), S_OK);
    CComVariant name, clsid, missing;
    ASSERT_EQ(bag->Read(L"FriendlyName", &name, nullptr), S_OK);
    EXPECT_STREQ(name.bstrVal, L"Microsoft DV Camera and VCR");
    ASSERT_EQ(bag->Read(L"CLSID", &clsid, nullptr), S_OK);
    EXPECT_STREQ(clsid.bstrVal, L"{6B1D0C2E-1111-4222-9333-444455556666}");
    EXPECT_TRUE(FAILED(bag->Read(L"Nothing", &missing, nullptr)));

    // A typed read converts.
    CComPtr<IPropertyBag> bag2;
    ASSERT_EQ(second->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag2)), S_OK);
    CComVariant merit;
    merit.vt = VT_BSTR;
    merit.bstrVal = nullptr;
    ASSERT_EQ(bag2->Read(L"merit", &merit, nullptr), S_OK);
    EXPECT_STREQ(merit.bstrVal, L"7");

    LPOLESTR display = nullptr;
    ASSERT_EQ(first->GetDisplayName(nullptr, nullptr, &display), S_OK);
    EXPECT_STREQ(display, L"@device:pnp:\\\\?\\dv#cam");
    CoTaskMemFree(display);

    CComPtr<IPersist> object;
    ASSERT_EQ(first->BindToObject(nullptr, nullptr, IID_IPersist, reinterpret_cast<void**>(&object)), S_OK);
    EXPECT_EQ(CaptureDevice::lastPath, L"/dev/video7");

    plat::RemoveDeviceProvider(provider);
    CoRevokeClassObject(cookie);
}

}  // namespace

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/com/atl.h"
#include "platform/base/text.h"
#include "platform/com/objidl.h"

namespace {

DEFINE_GUID(CLSID_TestCounter, 0x1A2B3C4D, 0x5E6F, 0x4711, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67);
DEFINE_GUID(IID_ICounter, 0x9F8E7D6C, 0x5B4A, 0x4321, 0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07);

struct ICounter : IUnknown {
    typedef IUnknown BaseInterface;
    virtual LONG Next() = 0;
};
}  // namespace
PLAT_INTERFACE_IID(ICounter, IID_ICounter)

namespace {

plat::ComModule gModule;

class Counter : public plat::ComObject<ICounter, IPersist> {
public:
    Counter() : ComObject(&gModule) {}
    LONG Next() override { return ++value_; }
    HRESULT GetClassID(CLSID* id) override {
        *id = CLSID_TestCounter;
        return S_OK;
    }

private:
    LONG value_ = 0;
};

HRESULT CreateCounter(REFIID riid, void** ppv) { return plat::CreateComObject<Counter>(riid, ppv); }

TEST(Guid, StringRoundTrip) {
    wchar_t text[CHARS_IN_GUID];
    ASSERT_EQ(StringFromGUID2(CLSID_SystemDeviceEnum, text, CHARS_IN_GUID), 39);
    EXPECT_STREQ(text, L"{62BE5D10-60EB-11D0-BD3B-00A0C911CE86}");
    EXPECT_EQ(StringFromGUID2(CLSID_SystemDeviceEnum, text, 38), 0);

    CLSID parsed;
    ASSERT_EQ(CLSIDFromString(L"{62be5d10-60eb-11d0-bd3b-00a0c911ce86}", &parsed), S_OK);
    EXPECT_TRUE(parsed == CLSID_SystemDeviceEnum);

    LPOLESTR allocated = nullptr;
    ASSERT_EQ(StringFromCLSID(IID_IUnknown, &allocated), S_OK);
    EXPECT_STREQ(allocated, L"{00000000-0000-0000-C000-000000000046}");
    CoTaskMemFree(allocated);

    GUID fresh, back;
    ASSERT_EQ(CoCreateGuid(&fresh), S_OK);
    StringFromGUID2(fresh, text, CHARS_IN_GUID);
    ASSERT_EQ(IIDFromString(text, &back), S_OK);
    EXPECT_TRUE(back == fresh);
}

TEST(Guid, BadStringsAreRefused) {
    const wchar_t* bad[] = {
        L"62BE5D10-60EB-11D0-BD3B-00A0C911CE86",      // no braces
        L"{62BE5D10-60EB-11D0-BD3B-00A0C911CE8}",     // short
        L"{62BE5D10-60EB-11D0-BD3B-00A0C911CE866}",   // long
        L"{62BE5D10-60EB-11D0-BD3B00A0-C911CE86}",    // dash misplaced
        L"{62BE5D1G-60EB-11D0-BD3B-00A0C911CE86}",    // not hex
        L"{62BE5D10-60EB-11D0-BD3B-00A0C911CE86}x",   // trailing text
        L"",
    };
    for (const wchar_t* s : bad) {
        CLSID id = CLSID_SystemDeviceEnum;
        EXPECT_EQ(CLSIDFromString(s, &id), CO_E_CLASSSTRING) << plat::WideToUtf8(s);
        EXPECT_TRUE(id == GUID_NULL);
        IID iid;
        EXPECT_EQ(IIDFromString(s, &iid), E_INVALIDARG);
    }
    EXPECT_EQ(CLSIDFromString(L"{}", nullptr), E_INVALIDARG);
}

TEST(Apartment, CountsPerThread) {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    std::thread other([] {
        // Another thread starts uninitialised.
        void* p = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, &p),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    });
    other.join();
    CoUninitialize();
    CoUninitialize();
    void* p = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_ALL, IID_ICreateDevEnum, &p),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(p, nullptr);
}

TEST(ClassTable, RegisteredClassIsCreatedAndCounted) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter, &none),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(none, nullptr);

    DWORD cookie = plat::RegisterComClass(CLSID_TestCounter, CreateCounter);
    ASSERT_NE(cookie, 0u);
    {
        CComPtr<ICounter> counter;
        ASSERT_EQ(counter.CoCreateInstance(CLSID_TestCounter), S_OK);
        EXPECT_EQ(counter->Next(), 1);
        EXPECT_EQ(gModule.LockCount(), 1);

        // QueryInterface follows the interface bases and keeps identity.
        CComQIPtr<IPersist> persist(static_cast<IUnknown*>(counter));
        ASSERT_TRUE(persist != nullptr);
        CLSID id;
        EXPECT_EQ(persist->GetClassID(&id), S_OK);
        EXPECT_TRUE(id == CLSID_TestCounter);
        CComPtr<IUnknown> a, b;
        counter->QueryInterface(&a);
        persist->QueryInterface(&b);
        EXPECT_EQ(a.p, b.p);
        IDispatch* dispatch = reinterpret_cast<IDispatch*>(1);
        EXPECT_EQ(counter->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), E_NOINTERFACE);
        EXPECT_EQ(dispatch, nullptr);

        // Aggregation is refused by the plain factory.
        CComPtr<IClassFactory> factory;
        ASSERT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)),
                  S_OK);
        void* aggregated = nullptr;
        EXPECT_EQ(factory->CreateInstance(counter, IID_IUnknown, &aggregated), CLASS_E_NOAGGREGATION);
    }
    EXPECT_EQ(gModule.LockCount(), 0);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
    CoUninitialize();
}

TEST(Bstr, LayoutAndLengths) {
    BSTR s = SysAllocString(L"abc");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(SysStringByteLen(s), 3u * sizeof(OLECHAR));
    uint32_t prefix;
    std::memcpy(&prefix, reinterpret_cast<char*>(s) - 4, 4);
    EXPECT_EQ(prefix, 3u * sizeof(OLECHAR));
    EXPECT_EQ(s[3], L'\0');

    // Embedded nulls count; reallocating from its own characters is safe.
    BSTR n = SysAllocStringLen(L"a\0b", 3);
    EXPECT_EQ(SysStringLen(n), 3u);
    ASSERT_TRUE(SysReAllocStringLen(&s, s + 1, 2));
    EXPECT_STREQ(s, L"bc");
    ASSERT_TRUE(SysReAllocString(&s, L"longer text"));
    EXPECT_EQ(SysStringLen(s), 11u);
    SysFreeString(s);
    SysFreeString(n);
    SysFreeString(nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);

    BSTR bytes = SysAllocStringByteLen("xyz", 3);
    EXPECT_EQ(SysStringByteLen(bytes), 3u);
    EXPECT_EQ(std::memcmp(bytes, "xyz", 4), 0);
    SysFreeString(bytes);

    CComBSTR holder(L"Hello");
    holder += L", world";
    EXPECT_TRUE(holder == L"Hello, world");
    EXPECT_EQ(holder.Length(), 12u);
    CComBSTR copy = holder;
    EXPECT_NE(copy.m_str, holder.m_str);
    EXPECT_TRUE(CComBSTR() == L"");
}

TEST(Memory, TaskMemoryAndStreams) {
    void* p = CoTaskMemAlloc(16);
    ASSERT_NE(p, nullptr);
    std::memset(p, 7, 16);
    p = CoTaskMemRealloc(p, 4096);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(p)[15], 7);
    CoTaskMemFree(p);
    CoTaskMemFree(nullptr);

    const BYTE data[] = {1, 2, 3, 4, 5};
    CComPtr<IStream> stream;
    stream.Attach(SHCreateMemStream(data, sizeof(data)));
    BYTE buffer[8] = {};
    ULONG read = 0;
    EXPECT_EQ(stream->Read(buffer, 8, &read), S_FALSE);
    EXPECT_EQ(read, 5u);
    LARGE_INTEGER back;
    back.QuadPart = -2;
    ULARGE_INTEGER pos;
    ASSERT_EQ(stream->Seek(back, STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, 3u);
    back.QuadPart = -10;
    EXPECT_NE(stream->Seek(back, STREAM_SEEK_SET, &pos), S_OK);
    STATSTG stat;
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 5u);
}

TEST(RunningObjectTable, HoldsNothing) {
    CComPtr<IRunningObjectTable> table;
    ASSERT_EQ(GetRunningObjectTable(0, &table), S_OK);
    CComPtr<IUnknown> object;
    EXPECT_EQ(table->GetObject(nullptr, &object), MK_E_UNAVAILABLE);
    EXPECT_EQ(table->IsRunning(nullptr), S_FALSE);
}

TEST(ItemMoniker, NamedByDelimiterAndItemAndRegisteredByCookie) {
    CComPtr<IMoniker> item, same, other;
    ASSERT_EQ(CreateItemMoniker(L"!", L"FilterGraph 1 pid 2", &item), S_OK);
    ASSERT_EQ(CreateItemMoniker(L"!", L"FilterGraph 1 pid 2", &same), S_OK);
    ASSERT_EQ(CreateItemMoniker(L"!", L"FilterGraph 3 pid 2", &other), S_OK);
    LPOLESTR name = nullptr;
    ASSERT_EQ(item->GetDisplayName(nullptr, nullptr, &name), S_OK);
    EXPECT_STREQ(name, L"!FilterGraph 1 pid 2");
    CoTaskMemFree(name);
    EXPECT_EQ(item->IsEqual(same), S_OK);
    EXPECT_EQ(item->IsEqual(other), S_FALSE);
    CLSID id{};
    ASSERT_EQ(item->GetClassID(&id), S_OK);
    EXPECT_TRUE(id == CLSID_ItemMoniker);
    CComPtr<IUnknown> bound;
    EXPECT_EQ(item->BindToObject(nullptr, nullptr, IID_IUnknown, reinterpret_cast<void**>(&bound)), MK_E_UNAVAILABLE);
    IMoniker* none = nullptr;
    EXPECT_EQ(CreateItemMoniker(L"!", nullptr, &none), E_INVALIDARG);
    EXPECT_EQ(none, nullptr);

    CComPtr<IRunningObjectTable> table;
    ASSERT_EQ(GetRunningObjectTable(0, &table), S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(table->Register(0, item, item, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(table->Revoke(cookie), S_OK);
}

}  // namespace

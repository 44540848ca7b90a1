#include "platform/com/objidl.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/base/text.h"
#include "platform/com/atl.h"
#include "platform/com/com_internal.h"
#include "platform/com/dxdiag.h"

using plat::ComObject;

// ---- A stream in memory ----

namespace {

class MemoryStream : public ComObject<IStream> {
public:
    MemoryStream(const BYTE* data, size_t size) : data_(data, data + size) {}

    HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
        if (!pv && cb) return STG_E_INVALIDPARAMETER;
        size_t available = pos_ < data_.size() ? data_.size() - pos_ : 0;
        size_t n = std::min<size_t>(cb, available);
        if (n) std::memcpy(pv, data_.data() + pos_, n);
        pos_ += n;
        if (read) *read = static_cast<ULONG>(n);
        return n == cb ? S_OK : S_FALSE;
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
        if (!pv && cb) return STG_E_INVALIDPARAMETER;
        if (pos_ + cb > data_.size()) data_.resize(pos_ + cb);
        if (cb) std::memcpy(data_.data() + pos_, pv, cb);
        pos_ += cb;
        if (written) *written = cb;
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
        long long base = 0;
        if (origin == STREAM_SEEK_SET) base = 0;
        else if (origin == STREAM_SEEK_CUR) base = static_cast<long long>(pos_);
        else if (origin == STREAM_SEEK_END) base = static_cast<long long>(data_.size());
        else return STG_E_INVALIDFUNCTION;
        long long target = base + move.QuadPart;
        if (target < 0) return STG_E_INVALIDFUNCTION;
        pos_ = static_cast<size_t>(target);
        if (position) position->QuadPart = pos_;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER size) override {
        if (size.QuadPart > (1ull << 40)) return STG_E_MEDIUMFULL;
        data_.resize(static_cast<size_t>(size.QuadPart));
        return S_OK;
    }
    HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
        if (!target) return STG_E_INVALIDPARAMETER;
        size_t available = pos_ < data_.size() ? data_.size() - pos_ : 0;
        size_t n = static_cast<size_t>(std::min<ULONGLONG>(cb.QuadPart, available));
        ULONG done = 0;
        HRESULT hr = n ? target->Write(data_.data() + pos_, static_cast<ULONG>(n), &done) : S_OK;
        pos_ += n;
        if (read) read->QuadPart = n;
        if (written) written->QuadPart = done;
        return hr;
    }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPARAMETER;
        std::memset(stat, 0, sizeof(*stat));
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = data_.size();
        return S_OK;
    }
    HRESULT Clone(IStream** out) override {
        if (!out) return STG_E_INVALIDPARAMETER;
        auto* copy = new (std::nothrow) MemoryStream(data_.data(), data_.size());
        if (!copy) return E_OUTOFMEMORY;
        copy->pos_ = pos_;
        *out = copy;
        return S_OK;
    }

private:
    std::vector<BYTE> data_;
    size_t pos_ = 0;
};

}  // namespace

IStream* SHCreateMemStream(const BYTE* pInit, UINT cbInit) {
    if (!pInit) cbInit = 0;
    return new (std::nothrow) MemoryStream(pInit, cbInit);
}

// ---- The free-threaded marshaler ----

namespace {

// The marshal data: a tag, the marshal flags and the interface pointer holding one
// reference of its own (little-endian, 16 bytes).
constexpr DWORD kMarshalTag = 0x314D5446;  // "FTM1"
constexpr DWORD kMarshalBytes = 16;

HRESULT ReadMarshalData(IStream* stream, DWORD* flags, IUnknown** object) {
    if (!stream) return E_POINTER;
    BYTE data[kMarshalBytes] = {};
    ULONG read = 0;
    HRESULT hr = stream->Read(data, sizeof data, &read);
    if (FAILED(hr)) return hr;
    DWORD tag = 0;
    std::memcpy(&tag, data, 4);
    if (read != sizeof data || tag != kMarshalTag) return E_INVALIDARG;
    std::memcpy(flags, data + 4, 4);
    uint64_t address = 0;
    std::memcpy(&address, data + 8, 8);
    *object = reinterpret_cast<IUnknown*>(static_cast<uintptr_t>(address));
    return *object ? S_OK : E_INVALIDARG;
}

class FreeThreadedMarshaler {
public:
    explicit FreeThreadedMarshaler(IUnknown* outer) : inner_(this), marshal_(this), outer_(outer) {}

    // The non-delegating IUnknown the outer object holds.
    class Inner : public IUnknown {
    public:
        explicit Inner(FreeThreadedMarshaler* owner) : owner_(owner) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            if (!ppv) return E_POINTER;
            *ppv = nullptr;
            if (riid == IID_IUnknown)
                *ppv = static_cast<IUnknown*>(this);
            else if (riid == IID_IMarshal)
                *ppv = static_cast<IMarshal*>(&owner_->marshal_);
            else
                return E_NOINTERFACE;
            static_cast<IUnknown*>(*ppv)->AddRef();
            return S_OK;
        }
        ULONG AddRef() override { return static_cast<ULONG>(owner_->refs_.fetch_add(1) + 1); }
        ULONG Release() override {
            const long left = owner_->refs_.fetch_sub(1) - 1;
            if (left == 0) delete owner_;
            return static_cast<ULONG>(left);
        }

    private:
        FreeThreadedMarshaler* owner_;
    };

    // IMarshal, whose IUnknown is the outer object's.
    class Marshal : public IMarshal {
    public:
        explicit Marshal(FreeThreadedMarshaler* owner) : owner_(owner) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override { return owner_->outer_->QueryInterface(riid, ppv); }
        ULONG AddRef() override { return owner_->outer_->AddRef(); }
        ULONG Release() override { return owner_->outer_->Release(); }

        HRESULT GetUnmarshalClass(REFIID, void*, DWORD, void*, DWORD, CLSID* pCid) override {
            if (!pCid) return E_POINTER;
            *pCid = CLSID_InProcFreeMarshaler;
            return S_OK;
        }
        HRESULT GetMarshalSizeMax(REFIID, void*, DWORD, void*, DWORD, DWORD* pSize) override {
            if (!pSize) return E_POINTER;
            *pSize = kMarshalBytes;
            return S_OK;
        }
        HRESULT MarshalInterface(IStream* pStm, REFIID riid, void*, DWORD, void*, DWORD mshlflags) override {
            if (!pStm) return E_POINTER;
            IUnknown* object = nullptr;
            HRESULT hr = owner_->outer_->QueryInterface(riid, reinterpret_cast<void**>(&object));
            if (FAILED(hr)) return hr;
            BYTE data[kMarshalBytes] = {};
            std::memcpy(data, &kMarshalTag, 4);
            std::memcpy(data + 4, &mshlflags, 4);
            const uint64_t address = reinterpret_cast<uintptr_t>(object);
            std::memcpy(data + 8, &address, 8);
            ULONG written = 0;
            hr = pStm->Write(data, sizeof data, &written);
            if (FAILED(hr) || written != sizeof data) {
                object->Release();
                return FAILED(hr) ? hr : STG_E_MEDIUMFULL;
            }
            return S_OK;  // the reference travels with the data
        }
        HRESULT UnmarshalInterface(IStream* pStm, REFIID riid, void** ppv) override {
            if (!ppv) return E_POINTER;
            *ppv = nullptr;
            DWORD flags = 0;
            IUnknown* object = nullptr;
            HRESULT hr = ReadMarshalData(pStm, &flags, &object);
            if (FAILED(hr)) return hr;
            hr = object->QueryInterface(riid, ppv);
            // A normal marshal is taken once: its reference goes with the unmarshal. Table
            // marshals stay until ReleaseMarshalData.
            if (flags == MSHLFLAGS_NORMAL) object->Release();
            return hr;
        }
        HRESULT ReleaseMarshalData(IStream* pStm) override {
            DWORD flags = 0;
            IUnknown* object = nullptr;
            const HRESULT hr = ReadMarshalData(pStm, &flags, &object);
            if (FAILED(hr)) return hr;
            object->Release();
            return S_OK;
        }
        HRESULT DisconnectObject(DWORD) override { return S_OK; }

    private:
        FreeThreadedMarshaler* owner_;
    };

    Inner inner_;
    Marshal marshal_;
    IUnknown* outer_;  // not counted: the outer object owns this one
    std::atomic<long> refs_{1};
};

}  // namespace

HRESULT CoCreateFreeThreadedMarshaler(IUnknown* punkOuter, IUnknown** ppunkMarshal) {
    if (!ppunkMarshal) return E_INVALIDARG;
    *ppunkMarshal = nullptr;
    if (!punkOuter) return E_INVALIDARG;
    auto* marshaler = new (std::nothrow) FreeThreadedMarshaler(punkOuter);
    if (!marshaler) return E_OUTOFMEMORY;
    *ppunkMarshal = &marshaler->inner_;
    return S_OK;
}

// ---- Property bags ----

namespace {

class MemoryPropertyBag : public ComObject<IPropertyBag> {
public:
    explicit MemoryPropertyBag(const std::vector<plat::DeviceProperty>& properties) {
        for (const auto& p : properties) {
            CComVariant v;
            if (p.type == VT_BSTR) v = CComVariant(p.text.c_str());
            else if (p.type == VT_UI4) v = CComVariant(static_cast<unsigned int>(p.number));
            else if (p.type == VT_I8) v = CComVariant(static_cast<LONGLONG>(p.number));
            else v = CComVariant(static_cast<int>(p.number));
            values_.push_back({p.name, v});
        }
    }
    HRESULT Read(LPCOLESTR name, VARIANT* var, IErrorLog*) override {
        if (!name || !var) return E_POINTER;
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& entry : values_) {
            if (plat::CompareNoCaseAscii(std::wstring_view(name), entry.first) == 0) {
                if (var->vt == VT_EMPTY) return VariantCopy(var, &entry.second);
                VARTYPE wanted = var->vt;
                return VariantChangeType(var, &entry.second, 0, wanted);
            }
        }
        return E_INVALIDARG;
    }
    HRESULT Write(LPCOLESTR name, VARIANT* var) override {
        if (!name || !var) return E_POINTER;
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& entry : values_) {
            if (plat::CompareNoCaseAscii(std::wstring_view(name), entry.first) == 0) {
                return VariantCopy(&entry.second, var);
            }
        }
        values_.push_back({name, CComVariant(*var)});
        return S_OK;
    }

private:
    std::mutex lock_;
    std::vector<std::pair<std::wstring, CComVariant>> values_;
};

}  // namespace

namespace plat {

HRESULT CreateMemoryPropertyBag(const std::vector<DeviceProperty>& properties, IPropertyBag** bag) {
    if (!bag) return E_POINTER;
    *bag = new (std::nothrow) MemoryPropertyBag(properties);
    return *bag ? S_OK : E_OUTOFMEMORY;
}

DeviceProperty StringProperty(const std::wstring& name, const std::wstring& value) {
    return DeviceProperty{name, VT_BSTR, value, 0};
}

DeviceProperty NumberProperty(const std::wstring& name, LONG value) {
    return DeviceProperty{name, VT_I4, L"", value};
}

}  // namespace plat

// ---- Binding contexts and the running object table ----

namespace {

class BindContext : public ComObject<IBindCtx> {};

class RunningObjectTable : public ComObject<IRunningObjectTable> {
public:
    HRESULT Register(DWORD, IUnknown* object, IMoniker* name, DWORD* cookie) override {
        if (!object || !name || !cookie) return E_INVALIDARG;
        *cookie = next_++;
        return S_OK;
    }
    HRESULT Revoke(DWORD) override { return S_OK; }
    HRESULT IsRunning(IMoniker*) override { return S_FALSE; }
    HRESULT GetObject(IMoniker*, IUnknown** object) override {
        if (object) *object = nullptr;
        return MK_E_UNAVAILABLE;
    }
    HRESULT NoteChangeTime(DWORD, FILETIME*) override { return S_OK; }
    HRESULT GetTimeOfLastChange(IMoniker*, FILETIME*) override { return MK_E_UNAVAILABLE; }
    HRESULT EnumRunning(IEnumMoniker** out) override;

private:
    std::atomic<DWORD> next_{1};
};

}  // namespace

HRESULT CreateBindCtx(DWORD, LPBC* ppbc) {
    if (!ppbc) return E_INVALIDARG;
    *ppbc = new (std::nothrow) BindContext();
    return *ppbc ? S_OK : E_OUTOFMEMORY;
}

HRESULT GetRunningObjectTable(DWORD, IRunningObjectTable** pprot) {
    if (!pprot) return E_INVALIDARG;
    *pprot = new (std::nothrow) RunningObjectTable();
    return *pprot ? S_OK : E_OUTOFMEMORY;
}

// ---- Device monikers and the system device enumerator ----

namespace {

class DeviceMoniker : public ComObject<IMoniker> {
public:
    explicit DeviceMoniker(plat::DeviceDescription device) : device_(std::move(device)) {}

    HRESULT GetClassID(CLSID* id) override {
        if (!id) return E_POINTER;
        *id = CLSID_CDeviceMoniker;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream*) override { return E_NOTIMPL; }
    HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        IUnknown* object = nullptr;
        HRESULT hr = CoCreateInstance(device_.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                      reinterpret_cast<void**>(&object));
        if (FAILED(hr)) return hr;
        // A device object learns which device it is from the moniker's properties.
        IPersistPropertyBag* persist = nullptr;
        if (SUCCEEDED(object->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist)))) {
            IPropertyBag* bag = nullptr;
            hr = plat::CreateMemoryPropertyBag(device_.properties, &bag);
            if (SUCCEEDED(hr)) {
                hr = persist->Load(bag, nullptr);
                bag->Release();
            }
            persist->Release();
            if (FAILED(hr)) {
                object->Release();
                return hr;
            }
        }
        hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }
    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        IPropertyBag* bag = nullptr;
        HRESULT hr = plat::CreateMemoryPropertyBag(device_.properties, &bag);
        if (FAILED(hr)) return hr;
        hr = bag->QueryInterface(riid, ppv);
        bag->Release();
        return hr;
    }
    HRESULT Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker** reduced) override {
        if (!reduced) return E_POINTER;
        *reduced = this;
        AddRef();
        return MK_S_REDUCED_TO_SELF;
    }
    HRESULT ComposeWith(IMoniker*, BOOL, IMoniker** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT Enum(BOOL, IEnumMoniker** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        return S_OK;
    }
    HRESULT IsEqual(IMoniker* other) override {
        if (!other) return S_FALSE;
        LPOLESTR name = nullptr;
        if (FAILED(other->GetDisplayName(nullptr, nullptr, &name))) return S_FALSE;
        bool same = device_.displayName == name;
        CoTaskMemFree(name);
        return same ? S_OK : S_FALSE;
    }
    HRESULT Hash(DWORD* hash) override {
        if (!hash) return E_POINTER;
        DWORD h = 0;
        for (wchar_t c : device_.displayName) h = h * 31 + static_cast<DWORD>(c);
        *hash = h;
        return S_OK;
    }
    HRESULT IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return S_FALSE; }
    HRESULT GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return MK_E_UNAVAILABLE; }
    HRESULT Inverse(IMoniker** out) override {
        if (out) *out = nullptr;
        return MK_E_NOINVERSE;
    }
    HRESULT CommonPrefixWith(IMoniker*, IMoniker** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT RelativePathTo(IMoniker*, IMoniker** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
        if (!name) return E_POINTER;
        size_t bytes = (device_.displayName.size() + 1) * sizeof(OLECHAR);
        *name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (!*name) return E_OUTOFMEMORY;
        std::memcpy(*name, device_.displayName.c_str(), bytes);
        return S_OK;
    }
    HRESULT ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT IsSystemMoniker(DWORD* kind) override {
        if (kind) *kind = 0;  // MKSYS_NONE
        return S_FALSE;
    }

private:
    plat::DeviceDescription device_;
};

// An item moniker: the delimiter and the item name, compared by that display name. It binds
// to nothing itself; the running object table is where such names are registered.
class ItemMoniker : public DeviceMoniker {
public:
    explicit ItemMoniker(plat::DeviceDescription name) : DeviceMoniker(std::move(name)) {}
    HRESULT GetClassID(CLSID* id) override {
        if (!id) return E_POINTER;
        *id = CLSID_ItemMoniker;
        return S_OK;
    }
    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return MK_E_UNAVAILABLE;
    }
    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return MK_E_UNAVAILABLE;
    }
};

class MonikerEnumerator : public ComObject<IEnumMoniker> {
public:
    explicit MonikerEnumerator(std::vector<plat::DeviceDescription> devices) : devices_(std::move(devices)) {}
    HRESULT Next(ULONG count, IMoniker** out, ULONG* fetched) override {
        if (!out || (count > 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        while (n < count && next_ < devices_.size()) {
            out[n] = new (std::nothrow) DeviceMoniker(devices_[next_]);
            if (!out[n]) break;
            ++n;
            ++next_;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        size_t left = devices_.size() - next_;
        next_ += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumMoniker** out) override {
        if (!out) return E_POINTER;
        auto* copy = new (std::nothrow) MonikerEnumerator(devices_);
        if (!copy) return E_OUTOFMEMORY;
        copy->next_ = next_;
        *out = copy;
        return S_OK;
    }

private:
    std::vector<plat::DeviceDescription> devices_;
    size_t next_ = 0;
};

HRESULT RunningObjectTable::EnumRunning(IEnumMoniker** out) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) MonikerEnumerator({});
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT CreateItemMoniker(LPCOLESTR delimiter, LPCOLESTR item, IMoniker** ppmk) {
    if (!ppmk) return E_INVALIDARG;
    *ppmk = nullptr;
    if (!item) return E_INVALIDARG;
    plat::DeviceDescription name{std::wstring(delimiter ? delimiter : L"") + item, GUID_NULL, {}};
    *ppmk = new (std::nothrow) ItemMoniker(std::move(name));
    return *ppmk ? S_OK : E_OUTOFMEMORY;
}

namespace {

struct CategoryDevice {
    CLSID category;
    plat::DeviceDescription device;
};
struct CategoryProvider {
    DWORD cookie;
    CLSID category;
    plat::DeviceProvider provider;
};
std::mutex gDeviceLock;
std::vector<CategoryDevice> gDevices;
std::vector<CategoryProvider> gProviders;
DWORD gNextProvider = 1;

void CompleteDevice(plat::DeviceDescription& device) {
    bool hasClsid = false;
    for (const auto& p : device.properties)
        if (plat::CompareNoCaseAscii(p.name, L"CLSID") == 0) hasClsid = true;
    if (!hasClsid) {
        wchar_t text[CHARS_IN_GUID];
        StringFromGUID2(device.clsid, text, CHARS_IN_GUID);
        device.properties.push_back(plat::StringProperty(L"CLSID", text));
    }
}

class SystemDeviceEnum : public ComObject<ICreateDevEnum> {
public:
    HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** out, DWORD) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        std::vector<plat::DeviceDescription> devices;
        std::vector<plat::DeviceProvider> providers;
        {
            std::lock_guard<std::mutex> guard(gDeviceLock);
            for (const auto& d : gDevices)
                if (d.category == category) devices.push_back(d.device);
            for (const auto& p : gProviders)
                if (p.category == category) providers.push_back(p.provider);
        }
        // Providers run outside the lock: they may register devices themselves.
        for (auto& provider : providers) {
            std::vector<plat::DeviceDescription> found;
            provider(found);
            for (auto& d : found) {
                CompleteDevice(d);
                devices.push_back(std::move(d));
            }
        }
        if (devices.empty()) return S_FALSE;
        *out = new (std::nothrow) MonikerEnumerator(std::move(devices));
        return *out ? S_OK : E_OUTOFMEMORY;
    }
};

HRESULT CreateSystemDeviceEnum(REFIID riid, void** ppv) {
    return plat::CreateComObject<SystemDeviceEnum>(riid, ppv);
}

}  // namespace

namespace plat {

void RegisterDevice(REFCLSID category, const DeviceDescription& device) {
    DeviceDescription copy = device;
    CompleteDevice(copy);
    std::lock_guard<std::mutex> guard(gDeviceLock);
    for (auto& d : gDevices) {
        if (d.category == category && d.device.displayName == copy.displayName) {
            d.device = std::move(copy);
            return;
        }
    }
    gDevices.push_back({category, std::move(copy)});
}

void UnregisterDevices(REFCLSID category) {
    std::lock_guard<std::mutex> guard(gDeviceLock);
    gDevices.erase(std::remove_if(gDevices.begin(), gDevices.end(),
                                  [&](const CategoryDevice& d) { return d.category == category; }),
                   gDevices.end());
}

DWORD AddDeviceProvider(REFCLSID category, DeviceProvider provider) {
    if (!provider) return 0;
    std::lock_guard<std::mutex> guard(gDeviceLock);
    DWORD cookie = gNextProvider++;
    gProviders.push_back({cookie, category, std::move(provider)});
    return cookie;
}

void RemoveDeviceProvider(DWORD cookie) {
    std::lock_guard<std::mutex> guard(gDeviceLock);
    gProviders.erase(std::remove_if(gProviders.begin(), gProviders.end(),
                                    [&](const CategoryProvider& p) { return p.cookie == cookie; }),
                     gProviders.end());
}

HRESULT CreateCategoryManager(REFIID riid, void** ppv);
HRESULT CreateDxDiagProvider(REFIID riid, void** ppv);

ComCreateFunction BuiltInClass(REFCLSID clsid) {
    if (clsid == CLSID_SystemDeviceEnum) return CreateSystemDeviceEnum;
    if (clsid == CLSID_StdComponentCategoriesMgr) return CreateCategoryManager;
    if (clsid == CLSID_DxDiagProvider) return CreateDxDiagProvider;
    return nullptr;
}

}  // namespace plat

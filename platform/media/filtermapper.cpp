// The filter registry: FilterData encoding, registry entries under
// HKCR\CLSID\{category}\Instance\{clsid}, filter monikers and the filter mapper.
#include <algorithm>
#include <cstring>
#include <map>

#include "platform/media/media_internal.h"
#include "platform/registry/registry.h"

namespace plat::media {

// Gives the braced form, such as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}. CHARS_IN_GUID counts the
// terminator, so the buffer fits exactly. Registry key names, CLSID values and display names all
// use this form, and CLSIDFromString parses it back in ReadFilterRegistry.
std::wstring GuidString(REFGUID guid) {
    wchar_t text[CHARS_IN_GUID];
    StringFromGUID2(guid, text, CHARS_IN_GUID);
    return text;
}

namespace {

// Overwrites four existing bytes, lowest first, so the caller must have grown the buffer past `at
// + 4` beforehand. For example 0x00200000 is stored as 00 00 20 00.
void PutDword(std::vector<BYTE>& out, size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<BYTE>(v >> (8 * i));
}
void AppendDword(std::vector<BYTE>& out, DWORD v) {
    out.resize(out.size() + 4);
    PutDword(out, out.size() - 4, v);
}
// Reads what PutDword wrote, byte by byte, so `p` needs no alignment. Each byte is widened to
// DWORD before the shift, because shifting a promoted int by 24 could reach its sign bit. There is
// no length check here: the caller must have four bytes.
DWORD GetDword(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}
// Data1 to Data3 go out low byte first, while Data4 is a plain byte array copied unchanged.
// ReadGuid mirrors this order, so the two must change together.
void WriteGuid(std::vector<BYTE>& out, size_t at, const GUID& g) {
    PutDword(out, at, g.Data1);
    out[at + 4] = static_cast<BYTE>(g.Data2);
    out[at + 5] = static_cast<BYTE>(g.Data2 >> 8);
    out[at + 6] = static_cast<BYTE>(g.Data3);
    out[at + 7] = static_cast<BYTE>(g.Data3 >> 8);
    std::memcpy(&out[at + 8], g.Data4, 8);
}
GUID ReadGuid(const BYTE* p) {
    GUID g;
    g.Data1 = GetDword(p);
    g.Data2 = static_cast<WORD>(p[4] | (p[5] << 8));
    g.Data3 = static_cast<WORD>(p[6] | (p[7] << 8));
    std::memcpy(g.Data4, p + 8, 8);
    return g;
}

}  // namespace

// Layout: version, merit, pin count, reserved; per pin a 24-byte record ("0pi3" with the
// pin's index in the first byte, flags, instances, type count, medium count, offset of the
// pin category) followed by its 16-byte type records ("0ty3", reserved, offsets of major
// and minor type) and medium offsets; then the GUIDs, each once, at the offsets named.
std::vector<BYTE> EncodeFilterData(const REGFILTER2& rf2) {
    // A common form for both versions of pin description, so the writing code below needs only one
    // path. The pointers refer to the caller's structures and are used only during this call.
    struct Pin {
        DWORD flags;
        UINT instances;
        std::vector<std::pair<const GUID*, const GUID*>> types;
        std::vector<const REGPINMEDIUM*> mediums;
        const CLSID* category;
    };
    std::vector<Pin> pins;
    // The version decides which member of the REGFILTER2 union is valid: rgPins for 1, otherwise
    // rgPins2.
    if (rf2.dwVersion == 1) {
        for (ULONG i = 0; i < rf2.cPins; ++i) {
            const REGFILTERPINS& p = rf2.rgPins[i];
            Pin pin{};
            // Version 1 pins state their properties as separate BOOLs, folded here into the flag
            // bits that version 2 uses. Such pins have no instance count, mediums or category, so
            // those stay at the zero values from `Pin{}`.
            pin.flags = (p.bRendered ? REG_PINFLAG_B_RENDERER : 0) | (p.bOutput ? REG_PINFLAG_B_OUTPUT : 0) |
                        (p.bZero ? REG_PINFLAG_B_ZERO : 0) | (p.bMany ? REG_PINFLAG_B_MANY : 0);
            for (UINT t = 0; t < p.nMediaTypes; ++t)
                pin.types.emplace_back(p.lpMediaType[t].clsMajorType, p.lpMediaType[t].clsMinorType);
            pins.push_back(pin);
        }
    } else {
        for (ULONG i = 0; i < rf2.cPins2; ++i) {
            const REGFILTERPINS2& p = rf2.rgPins2[i];
            Pin pin{};
            pin.flags = p.dwFlags;
            pin.instances = p.cInstances;
            for (UINT t = 0; t < p.nMediaTypes; ++t)
                pin.types.emplace_back(p.lpMediaType[t].clsMajorType, p.lpMediaType[t].clsMinorType);
            for (UINT m = 0; m < p.nMediums; ++m) pin.mediums.push_back(&p.lpMedium[m]);
            pin.category = p.clsPinCategory;
            pins.push_back(pin);
        }
    }
    std::vector<BYTE> out;
    // The output is marked version 2 even for version 1 input, since its pins were converted
    // above.
    AppendDword(out, 2);
    AppendDword(out, rf2.dwMerit);
    AppendDword(out, static_cast<DWORD>(pins.size()));
    AppendDword(out, 0);
    // GUID pool fixups: (position of the offset field, guid).
    std::vector<std::pair<size_t, GUID>> guidRefs;
    // Offsets are filled in once all records are laid out, as only then is it known where the
    // GUIDs and mediums start. The fields are remembered as positions, not pointers, because every
    // growth of `out` may move its memory.
    std::vector<std::pair<size_t, REGPINMEDIUM>> mediumRefs;
    for (size_t i = 0; i < pins.size(); ++i) {
        const Pin& p = pins[i];
        size_t at = out.size();
        out.resize(at + 24);
        // The signature starts with the index as a character, so pin 2 is marked "2pi3".
        // DecodeFilterData checks only the last three characters.
        out[at] = static_cast<BYTE>('0' + i);
        out[at + 1] = 'p';
        out[at + 2] = 'i';
        out[at + 3] = '3';
        PutDword(out, at + 4, p.flags);
        PutDword(out, at + 8, p.instances);
        PutDword(out, at + 12, static_cast<DWORD>(p.types.size()));
        PutDword(out, at + 16, static_cast<DWORD>(p.mediums.size()));
        PutDword(out, at + 20, 0);
        // Without a category the field keeps 0, which can't be a real offset because the header
        // occupies the start of the data.
        if (p.category) guidRefs.emplace_back(at + 20, *p.category);
        for (size_t t = 0; t < p.types.size(); ++t) {
            size_t tt = out.size();
            out.resize(tt + 16);
            out[tt] = static_cast<BYTE>('0' + t);
            out[tt + 1] = 't';
            out[tt + 2] = 'y';
            out[tt + 3] = '3';
            PutDword(out, tt + 4, 0);
            // A missing type pointer is stored as a reference to a real GUID_NULL in the pool, not
            // as offset 0. TypeMatches later treats that GUID as a wildcard.
            guidRefs.emplace_back(tt + 8, p.types[t].first ? *p.types[t].first : GUID_NULL);
            guidRefs.emplace_back(tt + 12, p.types[t].second ? *p.types[t].second : GUID_NULL);
        }
        for (const REGPINMEDIUM* m : p.mediums) {
            size_t mm = out.size();
            out.resize(mm + 4);
            mediumRefs.emplace_back(mm, *m);
        }
    }
    // Takes each reference in turn, reuses the GUID's earlier copy if there is one, and otherwise
    // appends it. Example: one pin without category and with one type has its pin record at 16 and
    // its type record at 40. A major type and a different minor type then land at 56 and 72, and
    // the fields at 48 and 52 receive those offsets.
    std::vector<std::pair<GUID, size_t>> pool;
    for (auto& [field, guid] : guidRefs) {
        size_t offset = 0;
        for (auto& [g, o] : pool)
            if (g == guid) offset = o;
        // Zero serves as "not in the pool yet": the 16-byte header is already written, so a pooled
        // GUID can't have offset 0.
        if (!offset) {
            offset = out.size();
            out.resize(offset + 16);
            WriteGuid(out, offset, guid);
            pool.emplace_back(guid, offset);
        }
        PutDword(out, field, static_cast<DWORD>(offset));
    }
    // Mediums are 24 bytes each, a GUID and two DWORDs, and follow the GUID pool. Unlike the GUIDs
    // they aren't shared, so equal mediums are written again.
    for (auto& [field, medium] : mediumRefs) {
        size_t offset = out.size();
        out.resize(offset + 24);
        WriteGuid(out, offset, medium.clsMedium);
        PutDword(out, offset + 16, medium.dw1);
        PutDword(out, offset + 20, medium.dw2);
        PutDword(out, field, static_cast<DWORD>(offset));
    }
    return out;
}

// Walks the records in the order EncodeFilterData lays them out and follows the type offsets back
// to their GUIDs. Instance counts, mediums and pin categories are not returned. On failure `pins`
// may already hold the pins read before the bad record, and `merit` is set once the version has
// been accepted.
bool DecodeFilterData(const BYTE* data, size_t size, DWORD& merit, std::vector<RegisteredPin>& pins) {
    pins.clear();
    if (!data || size < 16) return false;
    DWORD version = GetDword(data);
    if (version != 1 && version != 2) return false;
    merit = GetDword(data + 4);
    DWORD count = GetDword(data + 8);
    // The limits on pins, types and mediums bound the work and memory that a damaged count could
    // demand.
    if (count > 256) return false;
    // Offset 0 means no GUID was given and reads as GUID_NULL. A nonzero offset must leave 16
    // bytes before the end of the data, or decoding fails.
    auto guidAt = [&](DWORD offset, GUID& g) {
        if (offset == 0) {
            g = GUID_NULL;
            return true;
        }
        if (static_cast<size_t>(offset) + 16 > size) return false;
        g = ReadGuid(data + offset);
        return true;
    };
    size_t at = 16;
    for (DWORD i = 0; i < count; ++i) {
        if (at + 24 > size || data[at + 1] != 'p' || data[at + 2] != 'i' || data[at + 3] != '3') return false;
        RegisteredPin pin;
        pin.flags = GetDword(data + at + 4);
        DWORD types = GetDword(data + at + 12);
        DWORD mediums = GetDword(data + at + 16);
        at += 24;
        if (types > 1024 || mediums > 1024) return false;
        for (DWORD t = 0; t < types; ++t) {
            if (at + 16 > size || data[at + 1] != 't' || data[at + 2] != 'y' || data[at + 3] != '3') return false;
            GUID major, minor;
            if (!guidAt(GetDword(data + at + 8), major) || !guidAt(GetDword(data + at + 12), minor)) return false;
            pin.types.emplace_back(major, minor);
            at += 16;
        }
        // Steps over the medium offsets without reading them, as the next pin record starts right
        // after. Three mediums move the position by 12 bytes.
        at += 4 * static_cast<size_t>(mediums);
        if (at > size) return false;
        pins.push_back(std::move(pin));
    }
    return true;
}

namespace {

// Registering, unregistering and reading all build their path here, so a change applies to the
// three alike.
std::wstring InstanceKey(REFCLSID category) { return L"CLSID\\" + GuidString(category) + L"\\Instance"; }

// Asks for the size first and then for the data. `out` is left untouched on failure, which lets
// callers keep a default or fall back to something else. Values of a type other than REG_SZ count
// as failure.
bool ReadString(HKEY key, const wchar_t* name, std::wstring& out) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) return false;
    // A registry string may be stored without its terminator. The extra zeroed character ensures
    // that the assign below stops inside the buffer.
    std::vector<BYTE> buf(size + sizeof(wchar_t));
    if (RegQueryValueExW(key, name, nullptr, &type, buf.data(), &size) != ERROR_SUCCESS) return false;
    out.assign(reinterpret_cast<const wchar_t*>(buf.data()));
    return true;
}

// The registry wants the size in bytes with the terminator included, so "CLSID" takes 6 *
// sizeof(wchar_t).
void WriteString(HKEY key, const wchar_t* name, const std::wstring& value) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// A property bag over one registered filter. FilterData comes as VT_ARRAY | VT_UI1
// would on the system; this automation layer has no safe arrays, so the bytes are
// given as a byte-length BSTR (SysStringByteLen gives the size).
class FilterPropertyBag : public plat::ComObject<IPropertyBag> {
public:
    explicit FilterPropertyBag(RegisteredFilter f) : f_(std::move(f)) {}
    // The requested type in `v` is ignored: each known name comes back as a new BSTR that the
    // caller must free. The variant's old content is overwritten without being cleared, so it
    // should own nothing. An unknown name gives E_INVALIDARG, and so does FilterData when the
    // filter has none.
    HRESULT Read(LPCOLESTR name, VARIANT* v, IErrorLog*) override {
        if (!name || !v) return E_POINTER;
        std::wstring n = name;
        if (n == L"FriendlyName") {
            v->vt = VT_BSTR;
            v->bstrVal = SysAllocString(f_.name.c_str());
            return S_OK;
        }
        if (n == L"CLSID") {
            v->vt = VT_BSTR;
            v->bstrVal = SysAllocString(GuidString(f_.clsid).c_str());
            return S_OK;
        }
        if (n == L"FilterData" && !f_.filterData.empty()) {
            v->vt = VT_BSTR;
            // The byte-length form is needed because the data is binary: it holds zero bytes, and
            // its length need not be a whole number of characters.
            v->bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(f_.filterData.data()),
                                               static_cast<UINT>(f_.filterData.size()));
            return S_OK;
        }
        return E_INVALIDARG;
    }
    HRESULT Write(LPCOLESTR, VARIANT*) override { return E_FAIL; }

private:
    RegisteredFilter f_;
};

// Stands for one registered filter and keeps its own copy of the entry, so later registry changes
// don't affect it. BindToObject creates the filter itself, while BindToStorage gives its
// properties without creating it. Moniker operations that make no sense for a single filter set
// their output to null and decline.
class FilterMoniker : public plat::ComObject<IMoniker> {
public:
    explicit FilterMoniker(RegisteredFilter f) : f_(std::move(f)) {}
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
        return CoCreateInstance(f_.clsid, nullptr, CLSCTX_INPROC_SERVER, riid, ppv);
    }
    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        auto* bag = new FilterPropertyBag(f_);
        HRESULT hr = bag->QueryInterface(riid, ppv);
        // Drops the reference held since creation. If QueryInterface succeeded, the caller's
        // reference keeps the bag alive; if it failed, this destroys the bag.
        bag->Release();
        return hr;
    }
    HRESULT Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker** reduced) override {
        if (!reduced) return E_POINTER;
        *reduced = this;
        // The same object is handed out as the result, so it needs a reference of its own for the
        // caller to release.
        AddRef();
        return MK_S_REDUCED_TO_SELF;
    }
    HRESULT ComposeWith(IMoniker*, BOOL, IMoniker** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT Enum(BOOL, IEnumMoniker** out) override {
        if (out) *out = nullptr;
        return S_OK;
    }
    // Compares identity only: two monikers made separately for the same filter are not equal,
    // though their hashes agree.
    HRESULT IsEqual(IMoniker* other) override { return other == this ? S_OK : S_FALSE; }
    HRESULT Hash(DWORD* h) override {
        if (!h) return E_POINTER;
        *h = f_.clsid.Data1;
        return S_OK;
    }
    HRESULT IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return S_FALSE; }
    HRESULT GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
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
    // Builds the name from category and CLSID, as "@device:sw:{category}\{clsid}". The caller
    // frees the string with CoTaskMemFree.
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
        if (!name) return E_POINTER;
        std::wstring text = L"@device:sw:" + GuidString(f_.category) + L"\\" + GuidString(f_.clsid);
        *name = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
        if (!*name) return E_OUTOFMEMORY;
        std::wmemcpy(*name, text.c_str(), text.size() + 1);
        return S_OK;
    }
    HRESULT ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT IsSystemMoniker(DWORD* kind) override {
        if (kind) *kind = 0;
        return S_FALSE;
    }

private:
    RegisteredFilter f_;
};

// Enumerates a list of entries taken when it was made. Monikers aren't stored: Give creates a new
// one, with its own copy of the entry, for each item handed out.
class MonikerList : public plat::SnapshotEnum<MonikerList, IEnumMoniker, RegisteredFilter, IMoniker*> {
public:
    explicit MonikerList(std::vector<RegisteredFilter> f, size_t pos = 0) : SnapshotEnum(std::move(f), pos) {}
    static IMoniker* Give(const RegisteredFilter& f) { return new FilterMoniker(f); }
};

// GUID_NULL on either side matches anything, and major and minor types are judged separately. A
// pin registered with major type video and a null minor type accepts video of any subtype, but not
// audio.
bool TypeMatches(const std::pair<GUID, GUID>& reg, const GUID& major, const GUID& minor) {
    auto wild = [](const GUID& a, const GUID& b) { return a == GUID_NULL || b == GUID_NULL || a == b; };
    return wild(reg.first, major) && wild(reg.second, minor);
}

// Holds no state of its own: registrations go straight to the registry, and each enumeration reads
// it afresh. The filter data methods work purely on memory.
class FilterMapper : public plat::ComObject<IFilterMapper2, IAMFilterData> {
public:
    HRESULT CreateCategory(REFCLSID category, DWORD merit, LPCWSTR description) override {
        HKEY key = nullptr;
        // A category is itself recorded as an instance, under one fixed category, with the same
        // path shape that InstanceKey produces. Its merit is a separate DWORD value, whereas a
        // filter's merit sits inside its FilterData.
        std::wstring path = L"CLSID\\{DA4E3DA0-D07D-11D0-BD50-00A0C911CE86}\\Instance\\" + GuidString(category);
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return E_FAIL;
        WriteString(key, L"FriendlyName", description ? description : L"");
        WriteString(key, L"CLSID", GuidString(category));
        RegSetValueExW(key, L"Merit", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&merit), 4);
        RegCloseKey(key);
        return S_OK;
    }
    // The key is named by `instance`, or by the CLSID when that is null, and a null category means
    // the legacy filter category. Both must be given as they were to RegisterFilter, or a
    // different key is looked for. A key that doesn't exist comes back as a failure code.
    HRESULT UnregisterFilter(const CLSID* category, LPCOLESTR instance, REFCLSID filter) override {
        std::wstring path = InstanceKey(category ? *category : CLSID_LegacyAmFilterCategory) + L"\\" +
                            (instance ? std::wstring(instance) : GuidString(filter));
        LONG r = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
        return r == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(r);
    }
    HRESULT RegisterFilter(REFCLSID clsid, LPCWSTR name, IMoniker** moniker, const CLSID* category,
                           LPCOLESTR instance, const REGFILTER2* rf2) override {
        if (!rf2 || !name) return E_POINTER;
        if (rf2->dwVersion != 1 && rf2->dwVersion != 2) return E_INVALIDARG;
        RegisteredFilter f;
        f.clsid = clsid;
        f.category = category ? *category : CLSID_LegacyAmFilterCategory;
        f.name = name;
        f.merit = rf2->dwMerit;
        f.filterData = EncodeFilterData(*rf2);
        std::wstring path =
            InstanceKey(f.category) + L"\\" + (instance ? std::wstring(instance) : GuidString(clsid));
        HKEY key = nullptr;
        // Opens the key if it already exists, so registering a filter again under the same name
        // replaces its values.
        LONG r = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (r != ERROR_SUCCESS) return HRESULT_FROM_WIN32(r);
        WriteString(key, L"FriendlyName", f.name);
        WriteString(key, L"CLSID", GuidString(clsid));
        RegSetValueExW(key, L"FilterData", 0, REG_BINARY, f.filterData.data(),
                       static_cast<DWORD>(f.filterData.size()));
        RegCloseKey(key);
        if (moniker) {
            // Fills in the pins by decoding the bytes just written, so the moniker carries the
            // same entry that ReadFilterRegistry would build. This must come before `f` is moved
            // away.
            DecodeFilterData(f.filterData.data(), f.filterData.size(), f.merit, f.pins);
            *moniker = new FilterMoniker(std::move(f));
        }
        return S_OK;
    }
    // Filters the legacy category by merit, direction, types and rendering. The unnamed parameters
    // (flags, mediums and pin categories) have no influence. Results keep the order of
    // ReadFilterRegistry, highest merit first, and no match still succeeds with an empty
    // enumerator.
    HRESULT EnumMatchingFilters(IEnumMoniker** out, DWORD, BOOL exact, DWORD merit, BOOL inputNeeded,
                                DWORD cInputTypes, const GUID* inputTypes, const REGPINMEDIUM*, const CLSID*,
                                BOOL render, BOOL outputNeeded, DWORD cOutputTypes, const GUID* outputTypes,
                                const REGPINMEDIUM*, const CLSID*) override {
        if (!out) return E_POINTER;
        std::vector<RegisteredFilter> matching;
        for (RegisteredFilter& f : ReadFilterRegistry(CLSID_LegacyAmFilterCategory)) {
            if (f.merit < merit) continue;
            // A side for which no types were asked is satisfied from the start. Otherwise one
            // matching type on one pin of that direction is enough.
            bool hasIn = false, hasOut = false, inOk = cInputTypes == 0, outOk = cOutputTypes == 0, rendered = false;
            for (const RegisteredPin& p : f.pins) {
                bool output = p.flags & REG_PINFLAG_B_OUTPUT;
                (output ? hasOut : hasIn) = true;
                if (p.flags & REG_PINFLAG_B_RENDERER) rendered = true;
                DWORD c = output ? cOutputTypes : cInputTypes;
                const GUID* types = output ? outputTypes : inputTypes;
                // The caller's array holds pairs, major type then minor type, so a count of 2
                // reads four GUIDs, indexes 0 to 3. In exact mode GUID_NULL is no wildcard and
                // matches only GUID_NULL.
                for (DWORD i = 0; i < c; ++i) {
                    for (auto& t : p.types) {
                        bool match = exact ? (t.first == types[2 * i] && t.second == types[2 * i + 1])
                                           : TypeMatches(t, types[2 * i], types[2 * i + 1]);
                        if (match) (output ? outOk : inOk) = true;
                    }
                }
            }
            if (inputNeeded && !hasIn) continue;
            if (outputNeeded && !hasOut) continue;
            if (!inOk || !outOk) continue;
            if (render && !rendered) continue;
            // Moving out of `f` is fine, as the list being walked is a temporary that lives just
            // for this loop.
            matching.push_back(std::move(f));
        }
        *out = new MonikerList(std::move(matching));
        return S_OK;
    }
    // Turns encoded bytes back into a REGFILTER2 within a single allocation, so the caller frees
    // everything with one CoTaskMemFree. `result` receives the block, whose first field is the
    // pointer to the structure. The inner pointers refer to the block itself, so a bytewise copy
    // would still point into the original.
    HRESULT ParseFilterData(BYTE* data, ULONG cb, BYTE** result) override {
        if (!data || !result) return E_POINTER;
        *result = nullptr;
        DWORD merit = 0;
        std::vector<RegisteredPin> pins;
        if (!DecodeFilterData(data, cb, merit, pins)) return VFW_E_BAD_KEY;
        // One block: REGFILTER2*, REGFILTER2, pins, type records, GUIDs.
        size_t types = 0;
        // The total must be known before allocating, because type records and GUIDs follow all
        // pins. Two pins with three types between them need 3 type records and 6 GUIDs.
        for (auto& p : pins) types += p.types.size();
        size_t size = sizeof(REGFILTER2*) + sizeof(REGFILTER2) + pins.size() * sizeof(REGFILTERPINS2) +
                      types * (sizeof(REGPINTYPES) + 2 * sizeof(GUID));
        BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(size));
        if (!block) return E_OUTOFMEMORY;
        // Instance counts, mediums and categories aren't decoded, so their fields must read as
        // zero or null.
        std::memset(block, 0, size);
        auto* rf2 = reinterpret_cast<REGFILTER2*>(block + sizeof(REGFILTER2*));
        *reinterpret_cast<REGFILTER2**>(block) = rf2;
        auto* rp = reinterpret_cast<REGFILTERPINS2*>(rf2 + 1);
        auto* rt = reinterpret_cast<REGPINTYPES*>(rp + pins.size());
        auto* rg = reinterpret_cast<GUID*>(rt + types);
        rf2->dwVersion = 2;
        rf2->dwMerit = merit;
        rf2->cPins2 = static_cast<ULONG>(pins.size());
        rf2->rgPins2 = rp;
        for (size_t i = 0; i < pins.size(); ++i) {
            rp[i].dwFlags = pins[i].flags;
            rp[i].nMediaTypes = static_cast<UINT>(pins[i].types.size());
            rp[i].lpMediaType = rt;
            // `rt` and `rg` run on across pins, so each pin's types are contiguous from its
            // lpMediaType. Every type uses up one record and two GUIDs, matching the size computed
            // above.
            for (auto& t : pins[i].types) {
                rg[0] = t.first;
                rg[1] = t.second;
                rt->clsMajorType = &rg[0];
                rt->clsMinorType = &rg[1];
                ++rt;
                rg += 2;
            }
        }
        *result = block;
        return S_OK;
    }
    // Produces the same bytes that RegisterFilter stores as FilterData. The caller frees them with
    // CoTaskMemFree.
    HRESULT CreateFilterData(REGFILTER2* rf2, BYTE** out, ULONG* cb) override {
        if (!rf2 || !out || !cb) return E_POINTER;
        std::vector<BYTE> data = EncodeFilterData(*rf2);
        *out = static_cast<BYTE*>(CoTaskMemAlloc(data.size()));
        if (!*out) return E_OUTOFMEMORY;
        std::memcpy(*out, data.data(), data.size());
        *cb = static_cast<ULONG>(data.size());
        return S_OK;
    }
};

}  // namespace

// Reads each subkey of the category into an entry and sorts them by merit. A category that doesn't
// exist gives an empty list, and a subkey that can't be opened or has no valid CLSID is skipped.
std::vector<RegisteredFilter> ReadFilterRegistry(REFCLSID category) {
    std::vector<RegisteredFilter> result;
    HKEY root = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, InstanceKey(category).c_str(), 0, KEY_READ, &root) != ERROR_SUCCESS)
        return result;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        // The length must be set again on every pass, because RegEnumKeyExW replaces it with the
        // length of the name found. Key names have at most 255 characters, so 256 leaves room for
        // the terminator.
        DWORD len = 256;
        if (RegEnumKeyExW(root, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, name, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        RegisteredFilter f;
        f.category = category;
        std::wstring clsid;
        // Without a CLSID value the key's own name is tried, which works for filters registered
        // without an instance name, since RegisterFilter then names the key by CLSID.
        if (!ReadString(key, L"CLSID", clsid)) clsid = name;
        if (FAILED(CLSIDFromString(clsid.c_str(), &f.clsid))) {
            RegCloseKey(key);
            continue;
        }
        ReadString(key, L"FriendlyName", f.name);
        DWORD type = 0, size = 0;
        if (RegQueryValueExW(key, L"FilterData", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size > 0) {
            f.filterData.resize(size);
            RegQueryValueExW(key, L"FilterData", nullptr, &type, f.filterData.data(), &size);
            // Trims the buffer to the size the second query reported.
            f.filterData.resize(size);
            // The result isn't checked, so an entry whose data can't be decoded still stays in the
            // list.
            DecodeFilterData(f.filterData.data(), f.filterData.size(), f.merit, f.pins);
        }
        RegCloseKey(key);
        result.push_back(std::move(f));
    }
    RegCloseKey(root);
    // Stable, so filters of equal merit stay in the order the registry listed them.
    std::stable_sort(result.begin(), result.end(),
                     [](const RegisteredFilter& a, const RegisteredFilter& b) { return a.merit > b.merit; });
    return result;
}

// The moniker takes a copy of `filter`, so the caller's entry need not outlive it. The caller owns
// the reference returned.
HRESULT CreateFilterMoniker(const RegisteredFilter& filter, IMoniker** moniker) {
    if (!moniker) return E_POINTER;
    *moniker = new FilterMoniker(filter);
    return S_OK;
}

HRESULT CreateFilterMapper(REFIID riid, void** ppv) { return plat::CreateComObject<FilterMapper>(riid, ppv); }

}  // namespace plat::media

#include "platform/registry/registry.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/handles.h"
#include "platform/registry/hive.h"
#include "platform/registry/regtext.h"

using namespace plat::regimpl;

namespace {

constexpr size_t kMaxKeyNameChars = 255;
constexpr size_t kMaxValueNameChars = 16383;

// What a key handle names: a path in one hive, and the id the key had when it was opened
// (0 for the predefined keys, whose base always counts as present).
struct KeyRef {
    int hive = 0;
    std::vector<std::wstring> path;
    uint64_t id = 0;
    REGSAM access = KEY_ALL_ACCESS;
};

class RegKeyObject : public plat::KernelObject {
public:
    explicit RegKeyObject(KeyRef r) : ref(std::move(r)) {}
    KeyRef ref;
};

using OptText = std::optional<std::wstring>;

OptText Wide(LPCWSTR s) { return s ? OptText(std::wstring(s)) : std::nullopt; }
OptText FromA(LPCSTR s) { return s ? OptText(FromAnsi(s)) : std::nullopt; }

REGSAM NormalizeSam(REGSAM sam) {
    REGSAM out = sam & ~static_cast<REGSAM>(KEY_WOW64_RES);
    if (sam & (GENERIC_ALL | MAXIMUM_ALLOWED)) out |= KEY_ALL_ACCESS;
    if (sam & GENERIC_READ) out |= KEY_READ;
    if (sam & GENERIC_WRITE) out |= KEY_WRITE;
    if (sam & GENERIC_EXECUTE) out |= KEY_EXECUTE;
    return out;
}

bool Allowed(const KeyRef& ref, REGSAM need) { return (ref.access & need) == need; }

bool IsPredefined(HKEY h, KeyRef& ref) {
    const auto v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h));
    if (reinterpret_cast<uintptr_t>(h) != static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<int32_t>(v))) ||
        v < 0x80000000u || v > 0x80000005u)
        return false;
    ref = KeyRef();
    switch (v) {
        case 0x80000000u:
            ref.hive = kHiveLocalMachine;
            ref.path = {L"Software", L"Classes"};
            return true;
        case 0x80000001u: ref.hive = kHiveCurrentUser; return true;
        case 0x80000002u: ref.hive = kHiveLocalMachine; return true;
        case 0x80000003u: ref.hive = kHiveUsers; return true;
        default: ref.hive = -1; return true;  // known to Windows, not kept here
    }
}

LONG Resolve(HKEY h, KeyRef& ref) {
    if (!h) return ERROR_INVALID_HANDLE;
    if (IsPredefined(h, ref)) return ref.hive < 0 ? ERROR_INVALID_HANDLE : ERROR_SUCCESS;
    const DWORD saved = GetLastError();
    auto object = plat::LookupHandleAs<RegKeyObject>(reinterpret_cast<HANDLE>(h));
    SetLastError(saved);
    if (!object) return ERROR_INVALID_HANDLE;
    ref = object->ref;
    return ERROR_SUCCESS;
}

// Splits "a\b\c" into its names; empty parts (doubled, leading or trailing separators)
// are skipped.
LONG SplitPath(const OptText& sub, std::vector<std::wstring>& parts) {
    parts.clear();
    if (!sub) return ERROR_SUCCESS;
    size_t start = 0;
    const std::wstring& s = *sub;
    while (start <= s.size()) {
        size_t sep = s.find(L'\\', start);
        if (sep == std::wstring::npos) sep = s.size();
        if (sep > start) {
            if (sep - start > kMaxKeyNameChars) return ERROR_INVALID_PARAMETER;
            parts.push_back(s.substr(start, sep - start));
        }
        start = sep + 1;
    }
    return ERROR_SUCCESS;
}

// Walks to the key a handle names. create makes missing parts of a predefined key's base
// path (HKEY_CLASSES_ROOT's Software\Classes).
LONG Locate(Key& root, const KeyRef& ref, bool create, uint64_t& nextId, bool& changed, Key*& out,
            Key** parent = nullptr) {
    Key* k = &root;
    Key* up = nullptr;
    for (const auto& part : ref.path) {
        Key* sub = k->FindSub(part);
        if (!sub) {
            if (ref.id != 0) return ERROR_KEY_DELETED;
            if (!create) return ERROR_FILE_NOT_FOUND;
            sub = k->AddSub(part, nextId++, NowFileTime());
            changed = true;
        }
        up = k;
        k = sub;
    }
    if (ref.id != 0 && k->id != ref.id) return ERROR_KEY_DELETED;
    out = k;
    if (parent) *parent = up;
    return ERROR_SUCCESS;
}

LONG Transact(const KeyRef& ref, const HiveStore::Operation& op) {
    return GetHive(ref.hive).Transact(op);
}

LONG OpenKeyImpl(HKEY h, const OptText& sub, REGSAM sam, bool create, LPDWORD disposition,
                 PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyRef base;
    LONG rc = Resolve(h, base);
    if (rc != ERROR_SUCCESS) return rc;
    std::vector<std::wstring> parts;
    if ((rc = SplitPath(sub, parts)) != ERROR_SUCCESS) return rc;
    KeyRef made = base;
    made.access = NormalizeSam(sam);
    DWORD disp = REG_OPENED_EXISTING_KEY;
    rc = Transact(base, [&](Key& root, uint64_t& nextId, bool& changed) -> LONG {
        Key* k;
        LONG r = Locate(root, base, create, nextId, changed, k);
        if (r != ERROR_SUCCESS) return r;
        for (const auto& part : parts) {
            Key* next = k->FindSub(part);
            if (!next) {
                if (!create) return ERROR_FILE_NOT_FOUND;
                if (!Allowed(base, KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
                const uint64_t now = NowFileTime();
                k->lastWrite = now;
                next = k->AddSub(part, nextId++, now);
                changed = true;
                disp = REG_CREATED_NEW_KEY;
            }
            made.path.push_back(next->name);
            k = next;
        }
        made.id = k->id;
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) return rc;
    HANDLE handle = plat::InsertHandle(std::make_shared<RegKeyObject>(std::move(made)));
    if (!handle) return ERROR_OUTOFMEMORY;
    *result = reinterpret_cast<HKEY>(handle);
    if (disposition) *disposition = disp;
    return ERROR_SUCCESS;
}

// String values travel as wchar_t units inside; the A calls convert them.
bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

std::vector<BYTE> AnsiDataToWide(const BYTE* data, DWORD cb) {
    const std::wstring w = FromAnsi(std::string_view(reinterpret_cast<const char*>(data), cb));
    std::vector<BYTE> out(w.size() * sizeof(wchar_t));
    if (!out.empty()) std::memcpy(out.data(), w.data(), out.size());
    return out;
}

std::vector<BYTE> WideDataToAnsi(const std::vector<BYTE>& data) {
    std::wstring w(data.size() / sizeof(wchar_t), L'\0');
    if (!w.empty()) std::memcpy(w.data(), data.data(), w.size() * sizeof(wchar_t));
    const std::string a = ToAnsi(w);
    return std::vector<BYTE>(a.begin(), a.end());
}

// Windows' rules for returning value data: no buffer gives the size; a short buffer gives
// ERROR_MORE_DATA with the size needed.
LONG ReturnData(const std::vector<BYTE>& data, LPBYTE out, LPDWORD cb) {
    if (!cb) return ERROR_SUCCESS;
    const DWORD need = static_cast<DWORD>(data.size());
    if (!out) {
        *cb = need;
        return ERROR_SUCCESS;
    }
    if (*cb < need) {
        *cb = need;
        return ERROR_MORE_DATA;
    }
    if (need) std::memcpy(out, data.data(), need);
    *cb = need;
    return ERROR_SUCCESS;
}

LONG QueryValueImpl(HKEY h, const OptText& name, LPDWORD type, LPBYTE data, LPDWORD cb, bool ansi) {
    if (data && !cb) return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    LONG rc = Resolve(h, ref);
    if (rc != ERROR_SUCCESS) return rc;
    if (!Allowed(ref, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    const std::wstring valueName = name.value_or(L"");
    DWORD foundType = 0;
    std::vector<BYTE> bytes;
    rc = Transact(ref, [&](Key& root, uint64_t& nextId, bool& changed) -> LONG {
        Key* k;
        LONG r = Locate(root, ref, false, nextId, changed, k);
        if (r != ERROR_SUCCESS) return r;
        const Value* v = k->FindValue(valueName);
        if (!v) return ERROR_FILE_NOT_FOUND;
        foundType = v->type;
        bytes = v->data;
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) return rc;
    if (ansi && IsStringType(foundType)) bytes = WideDataToAnsi(bytes);
    if (type) *type = foundType;
    return ReturnData(bytes, data, cb);
}

LONG SetValueImpl(HKEY h, const OptText& name, DWORD type, const BYTE* data, DWORD cb, bool ansi) {
    if (!data && cb) return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    LONG rc = Resolve(h, ref);
    if (rc != ERROR_SUCCESS) return rc;
    if (!Allowed(ref, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    Value value;
    value.name = name.value_or(L"");
    if (value.name.size() > kMaxValueNameChars) return ERROR_INVALID_PARAMETER;
    value.type = type;
    if (ansi && IsStringType(type)) value.data = AnsiDataToWide(data, cb);
    else if (cb) value.data.assign(data, data + cb);
    return Transact(ref, [&](Key& root, uint64_t& nextId, bool& changed) -> LONG {
        Key* k;
        LONG r = Locate(root, ref, true, nextId, changed, k);
        if (r != ERROR_SUCCESS) return r;
        if (Value* old = k->FindValue(value.name)) {
            old->type = value.type;
            old->data = value.data;
        } else {
            k->values.push_back(value);
        }
        k->lastWrite = NowFileTime();
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG DeleteValueImpl(HKEY h, const OptText& name) {
    KeyRef ref;
    LONG rc = Resolve(h, ref);
    if (rc != ERROR_SUCCESS) return rc;
    if (!Allowed(ref, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    const std::wstring valueName = name.value_or(L"");
    return Transact(ref, [&](Key& root, uint64_t& nextId, bool& changed) -> LONG {
        Key* k;
        LONG r = Locate(root, ref, false, nextId, changed, k);
        if (r != ERROR_SUCCESS) return r;
        for (auto it = k->values.begin(); it != k->values.end(); ++it)
            if (SameName(it->name, valueName)) {
                k->values.erase(it);
                k->lastWrite = NowFileTime();
                changed = true;
                return ERROR_SUCCESS;
            }
        return ERROR_FILE_NOT_FOUND;
    });
}

enum class DeleteMode {
    KeyOnly,       // RegDeleteKey: the key must have no sub-keys
    Tree,          // RegDeleteTree / SHDeleteKey: the key and everything below it
    ContentsOnly,  // RegDeleteTree with no sub-key: everything below the handle's key
};

LONG DeleteKeyImpl(HKEY h, const OptText& sub, DeleteMode mode) {
    KeyRef ref;
    LONG rc = Resolve(h, ref);
    if (rc != ERROR_SUCCESS) return rc;
    std::vector<std::wstring> parts;
    if ((rc = SplitPath(sub, parts)) != ERROR_SUCCESS) return rc;
    const bool basePredefined = ref.id == 0;
    return Transact(ref, [&](Key& root, uint64_t& nextId, bool& changed) -> LONG {
        Key* k;
        Key* parent = nullptr;
        LONG r = Locate(root, ref, false, nextId, changed, k, &parent);
        if (r != ERROR_SUCCESS) return r;
        for (const auto& part : parts) {
            Key* next = k->FindSub(part);
            if (!next) return ERROR_FILE_NOT_FOUND;
            parent = k;
            k = next;
        }
        const uint64_t now = NowFileTime();
        if (mode == DeleteMode::ContentsOnly) {
            if (!k->values.empty() || !k->subkeys.empty()) changed = true;
            k->values.clear();
            k->subkeys.clear();
            k->lastWrite = now;
            return ERROR_SUCCESS;
        }
        // A hive's root and the predefined keys themselves cannot be deleted.
        if (!parent || (parts.empty() && basePredefined)) return ERROR_ACCESS_DENIED;
        if (mode == DeleteMode::KeyOnly && !k->subkeys.empty()) return ERROR_ACCESS_DENIED;
        parent->RemoveSub(k);
        parent->lastWrite = now;
        changed = true;
        return ERROR_SUCCESS;
    });
}

struct KeyInfo {
    std::wstring name;
    uint64_t time = 0;
};

LONG EnumKeyImpl(HKEY h, DWORD index, KeyInfo& info) {
    KeyRef ref;
    LONG rc = Resolve(h, ref);
    if (rc != ERROR_SUCCESS) return rc;
    if (!Allowed(ref, KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
    return Transact(ref, [&](Key& root, uint64_t& nextId, bool& changed) -> LONG {
        Key* k;
        LONG r = Locate(root, ref, false, nextId, changed, k);
        if (r != ERROR_SUCCESS) return r;
        if (index >= k->subkeys.size()) return ERROR_NO_MORE_ITEMS;
        info.name = k->subkeys[index]->name;
        info.time = k->subkeys[index]->lastWrite;
        return ERROR_SUCCESS;
    });
}

// Copies a name with its terminator into a buffer of cch characters; the count comes back
// without the terminator.
template <class C>
LONG ReturnName(const std::basic_string<C>& name, C* out, LPDWORD cch) {
    if (!out || !cch) return ERROR_INVALID_PARAMETER;
    if (name.size() + 1 > *cch) {
        *cch = static_cast<DWORD>(name.size());
        return ERROR_MORE_DATA;
    }
    std::memcpy(out, name.c_str(), (name.size() + 1) * sizeof(C));
    *cch = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

void SetFileTime(PFILETIME out, uint64_t t) {
    if (!out) return;
    out->dwLowDateTime = static_cast<DWORD>(t);
    out->dwHighDateTime = static_cast<DWORD>(t >> 32);
}

template <class C>
LONG EnumKeyExT(HKEY h, DWORD index, C* name, LPDWORD cchName, C* cls, LPDWORD cchClass,
                PFILETIME time, bool ansi) {
    if (!name || !cchName) return ERROR_INVALID_PARAMETER;
    KeyInfo info;
    LONG rc = EnumKeyImpl(h, index, info);
    if (rc != ERROR_SUCCESS) return rc;
    std::basic_string<C> text;
    if constexpr (sizeof(C) == 1) text = ToAnsi(info.name);
    else text = info.name;
    (void)ansi;
    rc = ReturnName(text, name, cchName);
    if (rc != ERROR_SUCCESS) return rc;
    if (cls && cchClass) {
        if (*cchClass < 1) return ERROR_MORE_DATA;
        cls[0] = 0;
    }
    if (cchClass) *cchClass = 0;
    SetFileTime(time, info.time);
    return ERROR_SUCCESS;
}

template <class C>
LONG EnumValueT(HKEY h, DWORD index, C* name, LPDWORD cchName, LPDWORD type, LPBYTE data,
                LPDWORD cb) {
    if (!name || !cchName) return ERROR_INVALID_PARAMETER;
    if (data && !cb) return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    LONG rc = Resolve(h, ref);
    if (rc != ERROR_SUCCESS) return rc;
    if (!Allowed(ref, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    Value found;
    rc = Transact(ref, [&](Key& root, uint64_t& nextId, bool& changed) -> LONG {
        Key* k;
        LONG r = Locate(root, ref, false, nextId, changed, k);
        if (r != ERROR_SUCCESS) return r;
        if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
        found = k->values[index];
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) return rc;
    std::basic_string<C> text;
    if constexpr (sizeof(C) == 1) {
        text = ToAnsi(found.name);
        if (IsStringType(found.type)) found.data = WideDataToAnsi(found.data);
    } else {
        text = found.name;
    }
    rc = ReturnName(text, name, cchName);
    if (type) *type = found.type;
    const LONG dataRc = ReturnData(found.data, data, cb);
    return rc != ERROR_SUCCESS ? rc : dataRc;
}

template <class C>
LONG QueryInfoKeyT(HKEY h, C* cls, LPDWORD cchClass, LPDWORD subKeys, LPDWORD maxSubKeyLen,
                   LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                   LPDWORD maxValueLen, LPDWORD securityDescriptor, PFILETIME lastWrite) {
    if (cls && !cchClass) return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    LONG rc = Resolve(h, ref);
    if (rc != ERROR_SUCCESS) return rc;
    if (!Allowed(ref, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    DWORD nSub = 0, nVal = 0, maxSub = 0, maxName = 0, maxData = 0;
    uint64_t time = 0;
    rc = Transact(ref, [&](Key& root, uint64_t& nextId, bool& changed) -> LONG {
        Key* k;
        LONG r = Locate(root, ref, false, nextId, changed, k);
        if (r != ERROR_SUCCESS) return r;
        nSub = static_cast<DWORD>(k->subkeys.size());
        nVal = static_cast<DWORD>(k->values.size());
        for (const auto& s : k->subkeys) {
            const size_t n = sizeof(C) == 1 ? ToAnsi(s->name).size() : s->name.size();
            maxSub = std::max(maxSub, static_cast<DWORD>(n));
        }
        for (const auto& v : k->values) {
            const size_t n = sizeof(C) == 1 ? ToAnsi(v.name).size() : v.name.size();
            maxName = std::max(maxName, static_cast<DWORD>(n));
            maxData = std::max(maxData, static_cast<DWORD>(v.data.size()));
        }
        time = k->lastWrite;
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) return rc;
    if (cls) {
        if (*cchClass < 1) {
            *cchClass = 0;
            return ERROR_MORE_DATA;
        }
        cls[0] = 0;
    }
    if (cchClass) *cchClass = 0;
    if (subKeys) *subKeys = nSub;
    if (maxSubKeyLen) *maxSubKeyLen = maxSub;
    if (maxClassLen) *maxClassLen = 0;
    if (values) *values = nVal;
    if (maxValueNameLen) *maxValueNameLen = maxName;
    if (maxValueLen) *maxValueLen = maxData;
    if (securityDescriptor) *securityDescriptor = 0;
    SetFileTime(lastWrite, time);
    return ERROR_SUCCESS;
}

// RegQueryValue: the default value of a sub-key as text; a key without one reads as "".
template <class C>
LONG QueryDefaultT(HKEY h, const OptText& sub, C* data, PLONG cb) {
    HKEY key = h;
    bool opened = false;
    if (sub && !sub->empty()) {
        LONG rc = OpenKeyImpl(h, sub, KEY_QUERY_VALUE, false, nullptr, &key);
        if (rc != ERROR_SUCCESS) return rc;
        opened = true;
    }
    DWORD size = cb ? static_cast<DWORD>(*cb < 0 ? 0 : *cb) : 0;
    LONG rc = QueryValueImpl(key, std::nullopt, nullptr, reinterpret_cast<LPBYTE>(data),
                             cb ? &size : nullptr, sizeof(C) == 1);
    if (rc == ERROR_FILE_NOT_FOUND) {
        size = sizeof(C);
        if (data && cb && *cb >= static_cast<LONG>(sizeof(C))) data[0] = 0;
        else if (data && cb) rc = ERROR_MORE_DATA;
        if (rc != ERROR_MORE_DATA) rc = ERROR_SUCCESS;
    }
    if (cb && (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA)) *cb = static_cast<LONG>(size);
    if (opened) RegCloseKey(key);
    return rc;
}

// RegSetValue: sets the default value of a sub-key (created when missing) to text.
template <class C>
LONG SetDefaultT(HKEY h, const OptText& sub, DWORD type, const C* data) {
    if (type != REG_SZ || !data) return ERROR_INVALID_PARAMETER;
    HKEY key = h;
    bool opened = false;
    if (sub && !sub->empty()) {
        LONG rc = OpenKeyImpl(h, sub, KEY_SET_VALUE, true, nullptr, &key);
        if (rc != ERROR_SUCCESS) return rc;
        opened = true;
    }
    size_t n = 0;
    while (data[n]) ++n;
    const LONG rc = SetValueImpl(key, std::nullopt, REG_SZ, reinterpret_cast<const BYTE*>(data),
                                 static_cast<DWORD>((n + 1) * sizeof(C)), sizeof(C) == 1);
    if (opened) RegCloseKey(key);
    return rc;
}

}  // namespace

// ---- wide forms ----

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    return OpenKeyImpl(hKey, Wide(lpSubKey), samDesired, false, nullptr, phkResult);
}

LONG RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    if (!lpSubKey || !*lpSubKey) {
        KeyRef ref;
        const LONG rc = Resolve(hKey, ref);
        *phkResult = rc == ERROR_SUCCESS ? hKey : nullptr;
        return rc;
    }
    return OpenKeyImpl(hKey, Wide(lpSubKey), MAXIMUM_ALLOWED, false, nullptr, phkResult);
}

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                     const LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (!lpSubKey) {
        if (phkResult) *phkResult = nullptr;
        return ERROR_INVALID_PARAMETER;
    }
    return OpenKeyImpl(hKey, Wide(lpSubKey), samDesired, true, lpdwDisposition, phkResult);
}

LONG RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    if (!lpSubKey || !*lpSubKey) {
        KeyRef ref;
        const LONG rc = Resolve(hKey, ref);
        *phkResult = rc == ERROR_SUCCESS ? hKey : nullptr;
        return rc;
    }
    return OpenKeyImpl(hKey, Wide(lpSubKey), MAXIMUM_ALLOWED, true, nullptr, phkResult);
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
    return QueryValueImpl(hKey, Wide(lpValueName), lpType, lpData, lpcbData, false);
}

LONG RegQueryValueW(HKEY hKey, LPCWSTR lpSubKey, LPWSTR lpData, PLONG lpcbData) {
    return QueryDefaultT(hKey, Wide(lpSubKey), lpData, lpcbData);
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                    DWORD cbData) {
    return SetValueImpl(hKey, Wide(lpValueName), dwType, lpData, cbData, false);
}

LONG RegSetValueW(HKEY hKey, LPCWSTR lpSubKey, DWORD dwType, LPCWSTR lpData, DWORD) {
    return SetDefaultT(hKey, Wide(lpSubKey), dwType, lpData);
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) { return DeleteValueImpl(hKey, Wide(lpValueName)); }

LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    if (!lpSubKey) return ERROR_INVALID_PARAMETER;
    return DeleteKeyImpl(hKey, Wide(lpSubKey), DeleteMode::KeyOnly);
}

LONG RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM, DWORD) { return RegDeleteKeyW(hKey, lpSubKey); }

LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
    if (!lpSubKey) return DeleteKeyImpl(hKey, std::nullopt, DeleteMode::ContentsOnly);
    return DeleteKeyImpl(hKey, Wide(lpSubKey), DeleteMode::Tree);
}

LSTATUS SHDeleteKeyW(HKEY hKey, LPCWSTR pszSubKey) {
    return DeleteKeyImpl(hKey, Wide(pszSubKey), DeleteMode::Tree);
}

LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD,
                   LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    return EnumKeyExT(hKey, dwIndex, lpName, lpcchName, lpClass, lpcchClass, lpftLastWriteTime, false);
}

LONG RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName) {
    return EnumKeyExT<wchar_t>(hKey, dwIndex, lpName, &cchName, nullptr, nullptr, nullptr, false);
}

LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    return EnumValueT(hKey, dwIndex, lpValueName, lpcchValueName, lpType, lpData, lpcbData);
}

LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                      LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
    return QueryInfoKeyT(hKey, lpClass, lpcchClass, lpcSubKeys, lpcbMaxSubKeyLen, lpcbMaxClassLen,
                         lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen, lpcbSecurityDescriptor,
                         lpftLastWriteTime);
}

// ---- ANSI forms ----

LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    return OpenKeyImpl(hKey, FromA(lpSubKey), samDesired, false, nullptr, phkResult);
}

LONG RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    const OptText sub = FromA(lpSubKey);
    return RegOpenKeyW(hKey, sub ? sub->c_str() : nullptr, phkResult);
}

LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired,
                     const LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (!lpSubKey) {
        if (phkResult) *phkResult = nullptr;
        return ERROR_INVALID_PARAMETER;
    }
    return OpenKeyImpl(hKey, FromA(lpSubKey), samDesired, true, lpdwDisposition, phkResult);
}

LONG RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    const OptText sub = FromA(lpSubKey);
    return RegCreateKeyW(hKey, sub ? sub->c_str() : nullptr, phkResult);
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
    return QueryValueImpl(hKey, FromA(lpValueName), lpType, lpData, lpcbData, true);
}

LONG RegQueryValueA(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData, PLONG lpcbData) {
    return QueryDefaultT(hKey, FromA(lpSubKey), lpData, lpcbData);
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                    DWORD cbData) {
    return SetValueImpl(hKey, FromA(lpValueName), dwType, lpData, cbData, true);
}

LONG RegSetValueA(HKEY hKey, LPCSTR lpSubKey, DWORD dwType, LPCSTR lpData, DWORD) {
    return SetDefaultT(hKey, FromA(lpSubKey), dwType, lpData);
}

LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) { return DeleteValueImpl(hKey, FromA(lpValueName)); }

LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    if (!lpSubKey) return ERROR_INVALID_PARAMETER;
    return DeleteKeyImpl(hKey, FromA(lpSubKey), DeleteMode::KeyOnly);
}

LONG RegDeleteKeyExA(HKEY hKey, LPCSTR lpSubKey, REGSAM, DWORD) { return RegDeleteKeyA(hKey, lpSubKey); }

LONG RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) {
    if (!lpSubKey) return DeleteKeyImpl(hKey, std::nullopt, DeleteMode::ContentsOnly);
    return DeleteKeyImpl(hKey, FromA(lpSubKey), DeleteMode::Tree);
}

LSTATUS SHDeleteKeyA(HKEY hKey, LPCSTR pszSubKey) {
    return DeleteKeyImpl(hKey, FromA(pszSubKey), DeleteMode::Tree);
}

LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD,
                   LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    return EnumKeyExT(hKey, dwIndex, lpName, lpcchName, lpClass, lpcchClass, lpftLastWriteTime, true);
}

LONG RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName) {
    return EnumKeyExT<char>(hKey, dwIndex, lpName, &cchName, nullptr, nullptr, nullptr, true);
}

LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    return EnumValueT(hKey, dwIndex, lpValueName, lpcchValueName, lpType, lpData, lpcbData);
}

LONG RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                      LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
    return QueryInfoKeyT(hKey, lpClass, lpcchClass, lpcSubKeys, lpcbMaxSubKeyLen, lpcbMaxClassLen,
                         lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen, lpcbSecurityDescriptor,
                         lpftLastWriteTime);
}

// ---- handles ----

LONG RegCloseKey(HKEY hKey) {
    KeyRef ref;
    if (!hKey) return ERROR_INVALID_HANDLE;
    if (IsPredefined(hKey, ref)) return ERROR_SUCCESS;
    const DWORD saved = GetLastError();
    auto object = plat::LookupHandleAs<RegKeyObject>(reinterpret_cast<HANDLE>(hKey));
    const bool closed = object && plat::CloseKernelHandle(reinterpret_cast<HANDLE>(hKey));
    SetLastError(saved);
    return closed ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegFlushKey(HKEY hKey) {
    KeyRef ref;
    return Resolve(hKey, ref);
}

namespace plat {
void RegistryForgetCache() {
    for (int i = 0; i < kHiveCount; ++i) GetHive(i).Forget();
}
}  // namespace plat

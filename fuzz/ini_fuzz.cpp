// INI files through the private-profile functions: every section and key listed and read.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/registry/privprofile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring path = fuzz::WideInput(data, size, "input.ini");
    std::vector<wchar_t> names(4096), keys(4096), value(512);
    const DWORD n = GetPrivateProfileSectionNamesW(names.data(), static_cast<DWORD>(names.size()), path.c_str());
    for (const wchar_t* s = names.data(); s < names.data() + n && *s; s += wcslen(s) + 1) {
        const DWORD k = GetPrivateProfileStringW(s, nullptr, L"", keys.data(), static_cast<DWORD>(keys.size()), path.c_str());
        for (const wchar_t* key = keys.data(); key < keys.data() + k && *key; key += wcslen(key) + 1) {
            GetPrivateProfileStringW(s, key, L"", value.data(), static_cast<DWORD>(value.size()), path.c_str());
            GetPrivateProfileIntW(s, key, 0, path.c_str());
        }
        GetPrivateProfileSectionW(s, keys.data(), static_cast<DWORD>(keys.size()), path.c_str());
        BYTE blob[16];
        GetPrivateProfileStructW(s, L"Struct", blob, sizeof(blob), path.c_str());
    }
    return 0;
}

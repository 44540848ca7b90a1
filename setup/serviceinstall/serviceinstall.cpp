// serviceinstall: the count of installed products that use the shared device-access service.
// Each installation raises "GenSvcCount" under HKEY_LOCAL_MACHINE\Software\Q.N.T, each removal
// lowers it; the removal that takes the count to zero learns that it may remove the service.
#include "platform/kernel/module_descriptor.h"
#include "platform/registry/registry.h"

namespace {

constexpr const char* kCountValue = "GenSvcCount";

// A missing or unreadable value counts as 0.
DWORD ReadCount(HKEY key) {
    DWORD count = 0, type = 0, size = sizeof(count);
    if (RegQueryValueExA(key, kCountValue, nullptr, &type, reinterpret_cast<LPBYTE>(&count), &size) !=
            ERROR_SUCCESS ||
        size != sizeof(count))
        return 0;
    return count;
}

bool WriteCount(HKEY key, DWORD count) {
    return RegSetValueExA(key, kCountValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count),
                          sizeof(count)) == ERROR_SUCCESS;
}

}  // namespace

int WEP(int) { return 1; }

int SvcInc() {
    // "Software" is always there on a set-up machine; a fresh settings root may lack it.
    HKEY software = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &software,
                        nullptr) != ERROR_SUCCESS)
        return 0;
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(software, "Q.N.T", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition) !=
        ERROR_SUCCESS) {
        RegCloseKey(software);
        return 0;
    }
    int result = WriteCount(key, ReadCount(key) + 1) ? 1 : 0;
    RegCloseKey(key);
    RegCloseKey(software);
    return result;
}

int SvcDec() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Q.N.T", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return 0;
    DWORD count = ReadCount(key);
    if (count != 0) {
        --count;
        if (!WriteCount(key, count) || count > 0) {
            RegCloseKey(key);
            return 0;
        }
    }
    // The last user is gone: the value goes, and the key as well when nothing else is in it.
    RegDeleteValueA(key, kCountValue);
    DWORD subkeys = 0, values = 0;
    char name[513];
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof(name);
        if (RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        ++subkeys;
    }
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof(name);
        if (RegEnumValueA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        ++values;
    }
    RegCloseKey(key);
    if (subkeys == 0 && values == 0) {
        HKEY software = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_ALL_ACCESS, &software) == ERROR_SUCCESS) {
            RegDeleteKeyA(software, "Q.N.T");
            RegCloseKey(software);
        }
    }
    return 1;
}

DVDSUITE_EXPORTS(DVDSUITE_EXPORT(1, WEP), DVDSUITE_EXPORT(2, SvcInc), DVDSUITE_EXPORT(3, SvcDec));

#include "burnengine/api/supportini.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/registry/privprofile.h"

namespace {

// Num is an outside value: a count beyond this is taken as this many.
constexpr UINT kMaxSupportedNames = 4096;

}  // namespace

void ReadSupportIni(const std::string& path, QKSupportedName** list, DWORD* count) {
    *list = nullptr;
    *count = 0;
    UINT num = GetPrivateProfileIntA("Support", "Num", 0, path.c_str());
    if (static_cast<INT>(num) <= 0) return;
    if (num > kMaxSupportedNames) num = kMaxSupportedNames;
    auto* names = new (std::nothrow) QKSupportedName[num];
    if (!names) return;
    for (UINT i = 0; i < num; ++i) {
        char key[16];
        std::snprintf(key, sizeof(key), "Drv%u", i);
        char buffer[32] = {};
        GetPrivateProfileStringA("Support", key, "", buffer, sizeof(buffer), path.c_str());
        std::memcpy(names[i].name, buffer, sizeof(names[i].name));
    }
    *list = names;
    *count = num;
}

bool SupportedNameMatches(const QKSupportedName& slot, LPCSTR product) {
    return product && std::strncmp(slot.name, product, sizeof(slot.name)) == 0;
}

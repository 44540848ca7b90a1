// Regsvr32.exe: registers or unregisters an in-process server (see sysprograms.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/types.h"
#include "platform/com/com.h"
#include "platform/kernel/module.h"

namespace {

void Log(int argc, char** argv) {
    const char* path = std::getenv("DVDSUITE_REGSVR32_LOG");
    if (!path || !*path) return;
    FILE* f = std::fopen(path, "a");
    if (!f) return;
    for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
    std::fprintf(f, "\n");
    std::fclose(f);
}

bool IsSwitch(const char* a, char letter) {
    return (a[0] == '/' || a[0] == '-') && (a[1] == letter || a[1] == letter - 'a' + 'A') && a[2] == 0;
}

// "/x" or "/x:text"; anything longer that starts with a slash is a path of this system.
bool LooksLikeSwitch(const char* a) {
    return (a[0] == '/' || a[0] == '-') && a[1] != 0 && (a[2] == 0 || a[2] == ':');
}

}  // namespace

int main(int argc, char** argv) {
    Log(argc, argv);
    bool silent = false, unregister = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (IsSwitch(argv[i], 's')) silent = true;
        else if (IsSwitch(argv[i], 'u')) unregister = true;
        else if (LooksLikeSwitch(argv[i])) {
            if (!silent) std::printf("Unrecognized flag: %s\n", argv[i]);
            return 1;
        } else files.emplace_back(argv[i]);
    }
    if (files.size() != 1) {
        if (!silent) std::printf("Usage: Regsvr32.exe [/u] [/s] dllname\n");
        return 1;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    // A server's registration may use COM itself (component categories, type libraries), so
    // the thread joins an apartment before the server is loaded and leaves it at the end.
    const HRESULT com = CoInitialize(nullptr);
    if (FAILED(com)) {
        if (!silent) std::printf("CoInitialize failed. Return code was: 0x%08x\n", static_cast<unsigned>(com));
        return 2;
    }
    struct Apartment {
        ~Apartment() { CoUninitialize(); }
    } apartment;
    HMODULE module = LoadLibraryA(files[0].c_str());
    if (!module) {
        if (!silent) std::printf("LoadLibrary(\"%s\") failed.\n", files[0].c_str());
        return 3;
    }
    auto function = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, entry));
    if (!function) {
        if (!silent) std::printf("%s was loaded, but the %s entry point was not found.\n", files[0].c_str(), entry);
        return 4;
    }
    HRESULT hr = function();
    if (FAILED(hr)) {
        if (!silent) std::printf("%s in %s failed. Return code was: 0x%08x\n", entry, files[0].c_str(), static_cast<unsigned>(hr));
        return 5;
    }
    if (!silent) std::printf("%s in %s succeeded.\n", entry, files[0].c_str());
    return 0;
}

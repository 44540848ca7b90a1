// Shared helpers of the set-up helpers' tests: the per-process test root, a copy of a built
// library in a folder of the test's choosing (the libraries look for files beside
// themselves) and registry shortcuts.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/kernel/module.h"
#include "platform/registry/registry.h"

namespace setuptest {

namespace fs = std::filesystem;

inline std::string TestRoot() { return std::getenv("DVDSUITE_TEST_ROOT"); }

// Copies the built library into `folder` (created) and loads the copy.
inline HMODULE LoadCopy(const std::string& built, const std::string& folder) {
    fs::create_directories(folder);
    std::string target = folder + "/" + fs::path(built).filename().string();
    fs::copy_file(built, target, fs::copy_options::overwrite_existing);
    return LoadLibraryA(target.c_str());
}

template <typename F>
F Export(HMODULE module, const char* name) {
    return reinterpret_cast<F>(GetProcAddress(module, name));
}

inline void SetString(HKEY root, const char* subkey, const char* name, const std::string& value) {
    HKEY key = nullptr;
    RegCreateKeyExA(root, subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

// The string value, or "<absent>".
inline std::string GetString(HKEY root, const char* subkey, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<absent>";
    char value[600] = {};
    DWORD size = sizeof(value) - 1;
    LONG rc = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(value), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? std::string(value) : std::string("<absent>");
}

inline bool KeyExists(HKEY root, const char* subkey) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

}  // namespace setuptest

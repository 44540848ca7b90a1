// Shared helpers of the app_ui tests: a fresh folder per test under the per-process test
// root, Windows paths for it, and PNG output for a person to look at.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/gui/user/test_input.h"
#include "platform/kernel/path.h"

namespace uitest {

inline std::string TestRoot()
{
    const char* root = std::getenv("DVDSUITE_TEST_ROOT");
    return root ? root : "/tmp";
}

// A new empty folder named after the test.
inline std::string FreshFolder(const std::string& name)
{
    std::string dir = TestRoot() + "/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::wstring Win(const std::string& native) { return plat::ToWindowsPath(native); }

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Where PNGs for people go: DVDSUITE_PNG_DIR, else the test root.
inline std::string PngPath(const std::string& name)
{
    const char* env = std::getenv("DVDSUITE_PNG_DIR");
    return (env ? std::string(env) : TestRoot()) + "/" + name;
}

}  // namespace uitest

// Small helpers of the model tests that work with files on disk and outside programs: paths
// both ways between the model's backslash form and the file system, whether a program is
// installed, and a command's output.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/base/cstring.h"

namespace modeltest {

// An empty folder of its own for the running test: "<prefix><process>_<test name>" in the
// temporary folder, emptied if an earlier run left it.
inline std::filesystem::path FreshTestFolder(const std::string& prefix) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      (prefix + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline CString W(const std::filesystem::path& p) { return CString(p.wstring().c_str()); }

// A path the model composed with backslashes, as the file system names it.
inline std::string Native(const CString& path) {
    std::string s = std::filesystem::path(std::wstring(path.GetString())).string();
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

inline bool Have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string Capture(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    return out;
}

}  // namespace modeltest

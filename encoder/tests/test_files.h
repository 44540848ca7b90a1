// Small file helpers for the encoder tests: everything lives under the test root.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace enctest {

inline std::filesystem::path TestDir() {
    const char* root = std::getenv("DVDSUITE_TEST_ROOT");
    std::filesystem::path dir = std::filesystem::path(root ? root : "/tmp") / "encoder";
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::wstring WPath(const std::filesystem::path& p) { return p.wstring(); }

inline std::vector<unsigned char> ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::filesystem::path& p, const std::vector<unsigned char>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace enctest

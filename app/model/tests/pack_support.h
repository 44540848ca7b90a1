// The template pack drawn by the build beside the test program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace modeltest {

inline std::filesystem::path PackDir() { return std::filesystem::path(APP_MODEL_PACK_DIR); }

// The template folders of one type folder of the pack.
inline std::vector<std::filesystem::path> PackFolders(const char* type) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(PackDir() / type, ec))
        if (e.is_directory()) out.push_back(e.path());
    return out;
}

// Width and height from a BMP file's header; (0, 0) when it is no BMP.
inline std::pair<int, int> BmpSize(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    unsigned char h[26] = {};
    if (!in.read(reinterpret_cast<char*>(h), sizeof(h)) || h[0] != 'B' || h[1] != 'M') return {0, 0};
    auto le32 = [&](int at) {
        return static_cast<int32_t>(h[at] | (h[at + 1] << 8) | (h[at + 2] << 16) | (static_cast<uint32_t>(h[at + 3]) << 24));
    };
    const int32_t height = le32(22);
    return {le32(18), height < 0 ? -height : height};
}

}  // namespace modeltest

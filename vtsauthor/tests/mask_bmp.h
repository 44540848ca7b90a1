// Writes 8-bit palettised BMP masks for the menu tests: grey levels 0, 100, 150 and 255 at
// palette entries 0 to 3, so entry k is pixel code k.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace menutest {

inline void PutLe(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// `code(x, y)` gives the palette entry of the pixel at (x, y), y counted from the top.
// `colours` palette entries are written (0: all 256), `bits` goes into the picture header.
inline void WriteMask(const std::string& path, int width, int height, const std::function<int(int, int)>& code,
                      int colours = 256, int bits = 8) {
    const int entries = colours == 0 ? 256 : colours;
    const uint32_t offset = 14 + 40 + 4 * entries;
    const uint32_t size = offset + static_cast<uint32_t>(width) * height;
    std::string s = "BM";
    PutLe(s, size, 4);
    PutLe(s, 0, 4);
    PutLe(s, offset, 4);
    PutLe(s, 40, 4);
    PutLe(s, static_cast<uint32_t>(width), 4);
    PutLe(s, static_cast<uint32_t>(height), 4);
    PutLe(s, 1, 2);
    PutLe(s, static_cast<uint32_t>(bits), 2);
    PutLe(s, 0, 4);
    PutLe(s, static_cast<uint32_t>(width) * height, 4);
    PutLe(s, 2835, 4);
    PutLe(s, 2835, 4);
    PutLe(s, colours == 256 ? 0 : static_cast<uint32_t>(colours), 4);
    PutLe(s, 0, 4);
    const uint8_t greys[4] = {0, 100, 150, 255};
    for (int i = 0; i < entries; ++i) {
        const uint8_t g = i < 4 ? greys[i] : 0;
        s.push_back(static_cast<char>(g));
        s.push_back(static_cast<char>(g));
        s.push_back(static_cast<char>(g));
        s.push_back(0);
    }
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x) s.push_back(static_cast<char>(code(x, y)));
    std::ofstream(path, std::ios::binary) << s;
}

// Pixel code of (x, y) in a mask that shows `rects` (left, top, right, bottom) with code 3.
inline int InRects(const std::vector<std::array<int, 4>>& rects, int x, int y) {
    for (const auto& r : rects)
        if (x >= r[0] && x < r[2] && y >= r[1] && y < r[3]) return 3;
    return 0;
}

}  // namespace menutest

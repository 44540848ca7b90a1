// The pictures the test codec plug-in makes of frame n, for the plug-in and the tests alike.
// A frame's payload starts with its frame number (32-bit little-endian); the codec header
// holds the width and the height.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ucftest {

inline uint8_t LumaAt(uint32_t x, uint32_t y, uint32_t n) { return static_cast<uint8_t>(x + 2 * y + 5 * n); }
inline uint8_t Plane1At(uint32_t x, uint32_t y, uint32_t n) { return static_cast<uint8_t>(3 * x + y + n + 60); }
inline uint8_t Plane2At(uint32_t x, uint32_t y, uint32_t n) { return static_cast<uint8_t>(x + 3 * y + 2 * n + 120); }
inline uint8_t RgbByteAt(size_t i, uint32_t n) { return static_cast<uint8_t>(i * 3 + n * 11); }

// Planar 4:2:0: luma, then the two quarter-size planes.
inline std::vector<uint8_t> PlanarPicture(uint32_t w, uint32_t h, uint32_t n) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3 / 2);
    size_t at = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) p[at++] = LumaAt(x, y, n);
    for (uint32_t y = 0; y < h / 2; ++y)
        for (uint32_t x = 0; x < w / 2; ++x) p[at++] = Plane1At(x, y, n);
    for (uint32_t y = 0; y < h / 2; ++y)
        for (uint32_t x = 0; x < w / 2; ++x) p[at++] = Plane2At(x, y, n);
    return p;
}

inline std::vector<uint8_t> RgbPicture(uint32_t w, uint32_t h, uint32_t n) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < p.size(); ++i) p[i] = RgbByteAt(i, n);
    return p;
}

}  // namespace ucftest

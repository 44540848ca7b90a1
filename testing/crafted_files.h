// Small files that declare more than they hold, made byte by byte for the tests and the
// bad-input benchmark: a Matroska file declaring any length, and a 1-bit BMP of any size.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace crafted {

using Bytes = std::vector<uint8_t>;

namespace detail {

// An EBML element: its ID as written, its size as a variable-length number, its data.
inline Bytes Element(uint32_t id, const Bytes& data) {
    Bytes out;
    for (int shift = 24; shift >= 0; shift -= 8)
        if (id >> shift || !out.empty()) out.push_back(static_cast<uint8_t>(id >> shift));
    int length = 1;
    while (length < 8 && data.size() >= (uint64_t{1} << (7 * length)) - 1) ++length;
    const uint64_t size = data.size() | (uint64_t{1} << (7 * length));
    for (int i = length - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}
inline Bytes Uint(uint32_t id, uint64_t value) {
    Bytes data;
    do data.insert(data.begin(), static_cast<uint8_t>(value)); while (value >>= 8);
    return Element(id, data);
}
inline Bytes Float(uint32_t id, double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    Bytes data;
    for (int i = 7; i >= 0; --i) data.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    return Element(id, data);
}
inline Bytes Text(uint32_t id, const std::string& text) { return Element(id, Bytes(text.begin(), text.end())); }
inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace detail

// A Matroska file of one track whose segment declares `milliseconds` of length (the
// timecode scale is 1 ms): a 16 x 16 raw I420 video track, or 48 kHz 16-bit stereo PCM,
// holding one block of 384 bytes. Under 600 bytes whatever length it declares.
inline Bytes MatroskaDeclaring(double milliseconds, bool video) {
    using namespace detail;
    const Bytes header = Element(0x1A45DFA3, Join({Uint(0x4286, 1), Uint(0x42F7, 1), Uint(0x42F2, 4), Uint(0x42F3, 8),
                                                   Text(0x4282, "matroska"), Uint(0x4287, 4), Uint(0x4285, 2)}));
    const Bytes info = Element(0x1549A966, Join({Uint(0x2AD7B1, 1000000), Text(0x4D80, "crafted"),
                                                 Text(0x5741, "crafted"), Float(0x4489, milliseconds)}));
    const Bytes kind = video ? Join({Uint(0x83, 1), Text(0x86, "V_UNCOMPRESSED"),
                                     Element(0xE0, Join({Uint(0xB0, 16), Uint(0xBA, 16), Text(0x2EB524, "I420")}))})
                             : Join({Uint(0x83, 2), Text(0x86, "A_PCM/INT/LIT"),
                                     Element(0xE1, Join({Float(0xB5, 48000.0), Uint(0x9F, 2), Uint(0x6264, 16)}))});
    const Bytes tracks = Element(0x1654AE6B, Element(0xAE, Join({Uint(0xD7, 1), Uint(0x73C5, 1), kind})));
    Bytes block = {0x81, 0, 0, 0x80};  // track 1, time 0, a key frame
    block.resize(block.size() + 384, 0x80);
    const Bytes cluster = Element(0x1F43B675, Join({Uint(0xE7, 0), Element(0xA3, block)}));
    return Join({header, Element(0x18538067, Join({info, tracks, cluster}))});
}

// A bottom-up 1-bit BMP of width x height pixels with its two-colour table and every row,
// the rows alternating pixels.
inline Bytes OneBitBmp(int32_t width, int32_t height) {
    const uint32_t row = (static_cast<uint32_t>(width) + 31) / 32 * 4;
    const uint32_t offset = 14 + 40 + 8, total = offset + row * static_cast<uint32_t>(height);
    Bytes b;
    auto le = [&b](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    b.push_back('B'), b.push_back('M');
    le(total, 4), le(0, 4), le(offset, 4);
    le(40, 4), le(static_cast<uint32_t>(width), 4), le(static_cast<uint32_t>(height), 4), le(1, 2), le(1, 2);
    le(0, 4), le(row * static_cast<uint32_t>(height), 4), le(2835, 4), le(2835, 4), le(2, 4), le(0, 4);
    le(0x00000000, 4), le(0x00FFFFFF, 4);
    b.resize(total, 0x55);
    return b;
}

}  // namespace crafted

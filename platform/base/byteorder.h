// Multi-byte fields in byte buffers, little- and big-endian: the one reader and writer of the
// fields the suite stores and sends (SCSI command blocks and drive answers are big-endian; UDF,
// WAV, RIFF and most of the suite's own records are little-endian).
//
// GetLe32(p) reads the four bytes at p, lowest first; PutBe16(p, v) writes the low 16 bits of v
// at p, highest first. A getter returns the field's own width (24-bit fields as 32 bits); a
// putter writes the low bits of its value and nothing else. The pointers need no alignment.
#pragma once

#include <cstdint>

namespace plat {

// ---- Little-endian ----------------------------------------------------------------------

constexpr uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
constexpr uint32_t GetLe24(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
}
constexpr uint32_t GetLe32(const uint8_t* p) { return GetLe24(p) | static_cast<uint32_t>(p[3]) << 24; }
constexpr uint64_t GetLe64(const uint8_t* p) { return GetLe32(p) | static_cast<uint64_t>(GetLe32(p + 4)) << 32; }

constexpr void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
constexpr void PutLe24(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
}
constexpr void PutLe32(uint8_t* p, uint32_t v) {
    PutLe24(p, v);
    p[3] = static_cast<uint8_t>(v >> 24);
}
constexpr void PutLe64(uint8_t* p, uint64_t v) {
    PutLe32(p, static_cast<uint32_t>(v));
    PutLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

// ---- Big-endian -------------------------------------------------------------------------

constexpr uint16_t GetBe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
constexpr uint32_t GetBe24(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}
constexpr uint32_t GetBe32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | GetBe24(p + 1); }
constexpr uint64_t GetBe64(const uint8_t* p) { return static_cast<uint64_t>(GetBe32(p)) << 32 | GetBe32(p + 4); }

constexpr void PutBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
constexpr void PutBe24(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 16);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v);
}
constexpr void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    PutBe24(p + 1, v);
}
constexpr void PutBe64(uint8_t* p, uint64_t v) {
    PutBe32(p, static_cast<uint32_t>(v >> 32));
    PutBe32(p + 4, static_cast<uint32_t>(v));
}

}  // namespace plat

// Assembly of a Video CD still stream from the multiplexed normal- and high-resolution
// pictures: a fixed sector 0, then the sectors of both streams with fresh clock references.
#pragma once

#include <cstdint>

namespace mpegenc {

inline constexpr int kVcdSectorSize = 2324;
inline constexpr int64_t kVcdSectorClock = 1200;  // 90 kHz units per sector (1/75 s)

// Sector 0 of a Video CD still stream.
void vcd_still_sector0(uint8_t* sector);
// Writes the clock reference `scr` (90 kHz) into the five bytes of an MPEG-1 pack header.
void vcd_write_pack_scr(uint8_t* fiveBytes, int64_t scr);
// Builds the output from the two multiplexed streams; tag_ENCODE_ERR 0 or 3 (file error).
int vcd_assemble_still(const wchar_t* normalMux, const wchar_t* highMux, const wchar_t* output);

}  // namespace mpegenc

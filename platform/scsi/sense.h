// The fields of fixed-format sense data (response codes 70h and 71h), by name, for whatever
// holds the bytes: a driver's command block, an ASPI request's sense area, a provider's
// result. Header-only; the pointer is the first byte of the sense data, which must hold at
// least the bytes of the field read (18 for every field here).
//
//   byte 0      bit 7 VALID (the information field is defined), bits 6-0 response code
//   byte 2      bits 7-5 FILEMARK, EOM, ILI; bits 3-0 sense key
//   bytes 3-6   information (big-endian)
//   byte 7      additional sense length (10 for the 18-byte form)
//   byte 12/13  additional sense code and qualifier (ASC, ASCQ)
//   bytes 15-17 sense-key specific: bit 7 of byte 15 SKSV, a progress indication in 16-17
#pragma once

#include <cstdint>

#include "platform/base/byteorder.h"

namespace plat::scsi {

inline constexpr uint8_t kFixedSenseLength = 18;

constexpr bool SenseValid(const uint8_t* s) { return (s[0] & 0x80) != 0; }
constexpr uint8_t SenseResponseCode(const uint8_t* s) { return s[0] & 0x7F; }
// Current (70h) or deferred (71h) errors in the fixed format.
constexpr bool SenseIsFixedFormat(const uint8_t* s) { return (s[0] & 0x7E) == 0x70; }
// Byte 2 as it stands: the sense key with the FILEMARK, EOM and ILI bits above it.
constexpr uint8_t SenseKeyByte(const uint8_t* s) { return s[2]; }
constexpr uint8_t SenseKey(const uint8_t* s) { return s[2] & 0x0F; }
constexpr uint32_t SenseInformation(const uint8_t* s) { return GetBe32(s + 3); }
constexpr uint8_t SenseAsc(const uint8_t* s) { return s[12]; }
constexpr uint8_t SenseAscq(const uint8_t* s) { return s[13]; }
// The sense key (the flags above it aside), ASC and ASCQ are the ones given.
constexpr bool SenseIs(const uint8_t* s, uint8_t key, uint8_t asc, uint8_t ascq) {
    return SenseKey(s) == key && SenseAsc(s) == asc && SenseAscq(s) == ascq;
}
constexpr bool SenseKeySpecificValid(const uint8_t* s) { return (s[15] & 0x80) != 0; }
// The progress indication of a NOT READY answer during a format or blank (0-FFFFh).
constexpr uint16_t SenseProgress(const uint8_t* s) { return GetBe16(s + 16); }

// Fixed-format current-error sense data: response code 70h, the key byte as given, additional
// length 10, ASC and ASCQ. The other bytes are left as they are (callers start from zeros).
constexpr void PutFixedSense(uint8_t* s, uint8_t keyByte, uint8_t asc, uint8_t ascq) {
    s[0] = 0x70;
    s[2] = keyByte;
    s[7] = 10;
    s[12] = asc;
    s[13] = ascq;
}
// Sets VALID and the information field.
constexpr void PutSenseInformation(uint8_t* s, uint32_t information) {
    s[0] |= 0x80;
    PutBe32(s + 3, information);
}
// Sets SKSV and the progress indication.
constexpr void PutSenseProgress(uint8_t* s, uint16_t progress) {
    s[15] = 0x80;
    PutBe16(s + 16, progress);
}

}  // namespace plat::scsi

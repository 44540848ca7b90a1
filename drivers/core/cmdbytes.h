// Big-endian CDB field writers shared by the command builders.
#pragma once

#include "platform/base/types.h"

namespace drvcmd {

inline void Be16(BYTE* out, DWORD v) {
    out[0] = static_cast<BYTE>(v >> 8);
    out[1] = static_cast<BYTE>(v);
}
inline void Be24(BYTE* out, DWORD v) {
    out[0] = static_cast<BYTE>(v >> 16);
    Be16(out + 1, v);
}
inline void Be32(BYTE* out, DWORD v) {
    out[0] = static_cast<BYTE>(v >> 24);
    Be24(out + 1, v);
}
inline DWORD GetBe32(const BYTE* in) {
    return (DWORD(in[0]) << 24) | (DWORD(in[1]) << 16) | (DWORD(in[2]) << 8) | in[3];
}
// Packed MSF (minute in the low byte) as three CDB bytes M, S, F.
inline void Msf(BYTE* out, DWORD packed) {
    out[0] = static_cast<BYTE>(packed);
    out[1] = static_cast<BYTE>(packed >> 8);
    out[2] = static_cast<BYTE>(packed >> 16);
}

}  // namespace drvcmd

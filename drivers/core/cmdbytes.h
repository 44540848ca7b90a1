// CDB fields of the command builders that are not plain byte-order fields (those are
// platform/base/byteorder.h's).
#pragma once

#include "platform/base/types.h"

namespace drvcmd {

// Packed MSF (minute in the low byte) as three CDB bytes M, S, F.
inline void Msf(BYTE* out, DWORD packed) {
    out[0] = static_cast<BYTE>(packed);
    out[1] = static_cast<BYTE>(packed >> 8);
    out[2] = static_cast<BYTE>(packed >> 16);
}

}  // namespace drvcmd

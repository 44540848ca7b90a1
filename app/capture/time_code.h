// Camera time codes hh:mm:ss:ff packed as four binary-coded decimal bytes (hours in the top
// byte), with arithmetic at 30 (mode 0) or 25 (mode 1) frames per second.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

class CTimeCode {
public:
    CTimeCode() = default;
    virtual ~CTimeCode() = default;

    // 0 or 1; anything else sets 0.
    void SetFrameRate(int mode);
    int GetFrameRate() const { return m_nMode; }

    // 59 -> 0x59, and back; a hexadecimal letter digit counts 10 to 15 (0x5A -> 60).
    static int ToBCD(int value);
    static int FromBCD(int value);

    // Each number is reduced to its low 8 bits first; a number of 100 or more spills its
    // hundreds digit into the next field (off the top for the hours).
    static DWORD Pack(int hours, int minutes, int seconds, int frames);
    static void Unpack(DWORD packed, int* hours, int* minutes, int* seconds, int* frames);

    DWORD Add(DWORD a, DWORD b) const;
    // a - b, or 0 when a is smaller than b.
    DWORD Subtract(DWORD a, DWORD b) const;
    uint64_t ToSixtieths(DWORD packed) const;

private:
    int Rate() const { return m_nMode == 1 ? 25 : 30; }
    int m_nMode = 0;
};

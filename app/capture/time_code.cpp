/*
 * Converts time codes between packed decimal bytes and plain numbers and calculates with them. Add
 * and Subtract unpack both operands, carry or borrow from the frames up to the hours, and pack the
 * result again. The frame rate matters only there and in ToSixtieths, so the same packed value can
 * mean a different length after SetFrameRate.
 */
#include "app/capture/time_code.h"

void CTimeCode::SetFrameRate(int mode) { m_nMode = (mode == 0 || mode == 1) ? mode : 0; }

int CTimeCode::ToBCD(int value)
{
    int result = 0;
    // Zero and negative values skip the loop and give 0.
    for (int shift = 0; value > 0 && shift < 32; shift += 4) {
        result |= (value % 10) << shift;
        value /= 10;
    }
    return result;
}

int CTimeCode::FromBCD(int value)
{
    // Unsigned, so the shift brings in zeros and the loop ends even when the top bit is set.
    unsigned v = static_cast<unsigned>(value);
    int result = 0;
    for (int scale = 1; v != 0; scale *= 10) {
        result += static_cast<int>(v & 15) * scale;
        v >>= 4;
    }
    return result;
}

DWORD CTimeCode::Pack(int hours, int minutes, int seconds, int frames)
{
    auto field = [](int v) { return static_cast<DWORD>(ToBCD(v & 0xFF)); };
    return field(hours) << 24 | field(minutes) << 16 | field(seconds) << 8 | field(frames);
}

void CTimeCode::Unpack(DWORD packed, int* hours, int* minutes, int* seconds, int* frames)
{
    if (hours) *hours = FromBCD(static_cast<int>(packed >> 24 & 0xFF));
    if (minutes) *minutes = FromBCD(static_cast<int>(packed >> 16 & 0xFF));
    if (seconds) *seconds = FromBCD(static_cast<int>(packed >> 8 & 0xFF));
    if (frames) *frames = FromBCD(static_cast<int>(packed & 0xFF));
}

DWORD CTimeCode::Add(DWORD a, DWORD b) const
{
    int h1, m1, s1, f1, h2, m2, s2, f2;
    Unpack(a, &h1, &m1, &s1, &f1);
    Unpack(b, &h2, &m2, &s2, &f2);
    // At 30 frames, 00:00:59:20 plus 00:00:00:15 has 35 frames: 5 stay and one second carries,
    // which makes 60 seconds and carries a minute, giving 00:01:00:05.
    const int frameSum = f1 + f2;
    const int secondSum = s1 + s2 + frameSum / Rate();
    const int minuteSum = m1 + m2 + secondSum / 60;
    const int hours = h1 + h2 + minuteSum / 60;
    return Pack(hours, minuteSum % 60, secondSum % 60, frameSum % Rate());
}

DWORD CTimeCode::Subtract(DWORD a, DWORD b) const
{
    // Packed decimal codes compare in time order because the larger units sit in the higher bytes.
    if (a < b) return 0;
    int h1, m1, s1, f1, h2, m2, s2, f2;
    Unpack(a, &h1, &m1, &s1, &f1);
    Unpack(b, &h2, &m2, &s2, &f2);
    // At 25 frames, 00:01:00:05 minus 00:00:00:10 borrows a second (30 - 10 = 20 frames), then the
    // seconds at -1 borrow a minute, giving 00:00:59:20.
    if (f1 < f2) {
        f1 += Rate();
        --s1;
    }
    if (s1 < s2) {
        s1 += 60;
        --m1;
    }
    if (m1 < m2) {
        m1 += 60;
        --h1;
    }
    return Pack(h1 - h2, m1 - m2, s1 - s2, f1 - f2);
}

uint64_t CTimeCode::ToSixtieths(DWORD packed) const
{
    if (packed == 0) return 0;
    int h, m, s, f;
    Unpack(packed, &h, &m, &s, &f);
    // Frames are scaled with integer division: frame 24 at 25 per second is 1440 / 25 = 57
    // sixtieths.
    return static_cast<uint64_t>(h) * 216000 + static_cast<uint64_t>(m) * 3600 +
           static_cast<uint64_t>(s) * 60 + static_cast<uint64_t>(f * 60 / Rate());
}

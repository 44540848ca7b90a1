// Media attributes of a VOB owner and the time and colour conversions the IFO builders share.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

class CMediaParam {
public:
    CMediaParam() { Reset(); }
    virtual ~CMediaParam() = default;

    void Reset();
    int IsValid() const;

    BYTE videoCoding;      // 1 MPEG-1, 2 MPEG-2
    BYTE pictureSize;      // 0 720, 1 704, 2 352 full height, 3 352 half height
    BYTE aspect;           // 0 4:3, 1 16:9
    BYTE tvSystem;         // 0 NTSC, 1 PAL
    BYTE frameRate;        // 3 NTSC (30), 1 PAL (25)
    BYTE audioCoding;      // 0 none, 1 LPCM, 2 AC-3, 3 MPEG-1 audio
    BYTE quantization;     // LPCM 0/1/2, AC-3 3 (DRC), MPEG 0
    BYTE sampleRate;       // 0 48 kHz, 1 96 kHz
    BYTE channels;         // channels minus one
    DWORD userOperations;  // 0x80000000: none named, the PGC keeps 0
};

// 90 kHz ticks to a frame count; 0 (frames 0) for a TV system other than 0 or 1.
int FramesFrom90kHz(uint32_t ticks, int* frames, int tvSystem);
// The eight digits of a playback time (hours, minutes, seconds, frames; tens then units).
int PlaybackTimeDigits(uint32_t ticks, BYTE digits[8], int tvSystem);
// The four BCD bytes of a DVD playback time, the frame-rate code in bits 7-6 of the last.
int PlaybackTimeBcd(uint32_t ticks, BYTE bcd[4], int tvSystem, int frameRateCode);
void RgbToYCbCr(BYTE red, BYTE green, BYTE blue, BYTE* y, BYTE* cb, BYTE* cr);

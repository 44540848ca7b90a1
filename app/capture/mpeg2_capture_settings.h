// The three settings records of the outside MPEG-2 encoder used for capture: video (877
// bytes), audio (36) and multiplexer (108). They are exchanged with the encoder's settings
// interfaces byte for byte, packed and little-endian; the capture graph keeps one of each,
// fetches the encoder's defaults into it and overwrites only the members written here.
#pragma once

#include <cstdint>

#include "platform/base/types.h"
#include "platform/media/capture.h"

struct Mpeg2VideoSettings {
    BYTE bytes[MPEG2_VIDEO_SETTINGS_SIZE];
};
struct Mpeg2AudioSettings {
    BYTE bytes[MPEG2_AUDIO_SETTINGS_SIZE];
};
struct Mpeg2MuxSettings {
    BYTE bytes[MPEG2_MUX_SETTINGS_SIZE];
};
static_assert(sizeof(Mpeg2VideoSettings) == 877);
static_assert(sizeof(Mpeg2AudioSettings) == 36);
static_assert(sizeof(Mpeg2MuxSettings) == 108);

// Field offsets written by the capture.
enum : unsigned {
    MPEG2_VIDEO_BIT_RATE_OFFSET = 64,  // 64-bit floating point, bits per second
    MPEG2_VIDEO_WIDTH_OFFSET = 408,
    MPEG2_VIDEO_HEIGHT_OFFSET = 412,
    MPEG2_AUDIO_BIT_RATE_OFFSET = 12,  // MPEG-1 Layer II bit-rate index
};

// The video bit rate of a capture quality (0 8,000,000, 1 6,000,000, 2 4,500,000 bit/s);
// 0 for any other quality, which keeps the encoder's default.
double CaptureVideoBitRate(int quality);
// The audio bit-rate index of a capture quality (0 13, 1 11, 2 8, that is 320, 224 and 128
// kbit/s); -1 for any other quality, which keeps the encoder's default.
int CaptureAudioRateIndex(int quality);

// Overwrite the capture's members of records that hold the encoder's defaults.
void WriteCaptureVideoSettings(Mpeg2VideoSettings& rec, int quality, long width, long height);
void WriteCaptureAudioSettings(Mpeg2AudioSettings& rec, int quality);
void WriteCaptureMuxSettings(Mpeg2MuxSettings& rec);

// Readers of the fields, for the encoder's side and the tests.
int32_t Mpeg2SettingsInt(const BYTE* rec, unsigned offset);
double Mpeg2SettingsDouble(const BYTE* rec, unsigned offset);

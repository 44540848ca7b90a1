// Pieces of the MPEG-1 audio engine that the tests reach directly.
#pragma once

#include <cstdint>

#include "encoder/api/params.h"
#include "encoder/common/engine_state.h"

namespace mpegenc {

// The audio engine's part of an encoder's context: the parameter block its runs code with.
struct AudioContext {
    MpegAudioParam params{};
};
// Made by the first use on the thread that owns the context; null when memory is short.
AudioContext* audio_context_of(EngineContext& context);

}  // namespace mpegenc

namespace mpegenc::audio {

// Engine error code for a sample rate other than 32,000, 44,100 or 48,000 Hz.
inline constexpr int kAudioBadRate = 16;
// Engine error code for a pull that fails before the last sample.
inline constexpr int kAudioPullFailed = 10;
// Engine error code for a write error of the output.
inline constexpr int kAudioWriteError = 7;

// Largest j in 0..62 with scalefactor[j] >= m (0 when none).
int scale_factor_index(double m);
// The scfsi and the indices after the transmission pattern is applied.
int choose_scfsi(int index[3]);
// CRC-16 (0x8005, preset 0xFFFF) over `bits` bits of value, most significant first.
void crc_update(uint32_t value, int bits, unsigned* crc);
// Layer II quantisation of x (|x| <= 1) for a class: the code.
unsigned quantise_layer2(double x, int cls);

}  // namespace mpegenc::audio

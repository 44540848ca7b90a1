// Audio engine test support: PCM held in memory and handed out through the engine's pull
// callback in buffers of a chosen size, and a music-like test signal.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "encoder/api/engine.h"
#include "encoder/api/params.h"
#include "encoder/tests/test_files.h"

namespace enctest {

struct PcmSource {
    std::vector<int16_t> samples;  // interleaved, `channels` per sample frame
    int channels = 2;
    unsigned frameCount() const { return static_cast<unsigned>(samples.size() / channels); }
    unsigned bufferFrames = 1000;  // sample frames per buffer
    unsigned failAt = ~0u;         // the pull at or past this sample frame fails
    unsigned next = 0;
    std::vector<int> percents;

    static int Pull(unsigned, unsigned* count, unsigned* bytes, unsigned char** data, void* user) {
        auto* s = static_cast<PcmSource*>(user);
        if (s->next >= s->failAt || s->next >= s->frameCount()) return 10;
        const unsigned n = std::min(s->bufferFrames, s->frameCount() - s->next);
        *count = n;
        *bytes = n * 2 * static_cast<unsigned>(s->channels);
        *data = reinterpret_cast<unsigned char*>(s->samples.data() + static_cast<size_t>(s->next) * s->channels);
        s->next += n;
        return 0;
    }
    static void Progress(const wchar_t*, int percent, void* user) {
        static_cast<PcmSource*>(user)->percents.push_back(percent);
    }
};

// A few seconds of something like music: a chord of harmonics with a slow melody, a little
// vibrato, decaying notes and some noise; left and right differ.
inline std::vector<int16_t> MusicSignal(int rate, double seconds) {
    const size_t n = static_cast<size_t>(rate * seconds);
    std::vector<int16_t> out(n * 2);
    uint32_t seed = 12345;
    const double notes[] = {220.0, 261.63, 329.63, 392.0, 293.66, 349.23, 440.0, 246.94};
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const int note = static_cast<int>(t * 4) % 8;
        const double tn = t * 4 - std::floor(t * 4);
        const double env = std::exp(-3 * tn);
        double l = 0, r = 0;
        for (int h = 1; h <= 6; ++h) {
            const double f = notes[note] * h * (1 + 0.003 * std::sin(2 * M_PI * 5 * t));
            l += env * std::sin(2 * M_PI * f * t) / h;
            r += env * std::sin(2 * M_PI * f * 1.5 * t + h) / (h + 1);
        }
        l += 0.3 * std::sin(2 * M_PI * 110 * t);
        r += 0.3 * std::sin(2 * M_PI * 110 * t + 0.5);
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<int>(seed >> 16) - 32768) / 32768.0 * 0.02;
        out[2 * i] = static_cast<int16_t>(std::lround(7000 * (l + noise)));
        out[2 * i + 1] = static_cast<int16_t>(std::lround(7000 * (r - noise)));
    }
    return out;
}

inline mpegenc::MpegAudioParam AudioPreset(int preset) {
    mpegenc::MpegAudioParam p{};
    mpegenc::mpeg_audio_param_preset(&p, preset);
    return p;
}

// Runs the engine on `context` (an encoder's own, as a test holds it).
inline int EncodeAudio(mpegenc::EngineContext& context, mpegenc::MpegAudioParam p, PcmSource& src,
                       const std::filesystem::path& out) {
    src.next = 0;
    return mpegenc::mpeg_audio_encode(context, &p, WPath(out).c_str(), 0, src.frameCount() - 1, PcmSource::Pull,
                                      PcmSource::Progress, &src);
}

}  // namespace enctest

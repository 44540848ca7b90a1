// Test support: small MPEG-1 program streams made pack by pack (2324-byte packs as a Video
// CD carries them), with the sequence header and audio frame header fields a test asks for.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/byteorder.h"

namespace mpegtest {

struct StreamSpec {
    int width = 352;
    int height = 288;
    int rateCode = 3;          // 25 Hz
    int aspect = 8;
    uint32_t bitRate = 1150000;
    uint8_t audio1 = 0xFD;     // sync low bits, MPEG-1, Layer II, no CRC
    uint8_t audio2 = 0xB0;     // 224 kbit/s, 44.1 kHz
    uint8_t audio3 = 0x04;     // stereo
    bool mpeg2 = false;        // pack header marker bits 01
    int stuffing = 0;          // 0xFF bytes in the audio packet header
    int packs = 40;
};

enum PackKind { kVideoHeader, kVideo, kAudioHeader, kAudio, kPadding };

// Pack k of a stream: a video pack with system header, the sequence header pack, an audio
// pack with system header, the first audio pack, then video with every fifth pack audio
// and every seventh padding.
inline PackKind KindOf(int k) {
    switch (k) {
    case 0: return kVideoHeader;
    case 1: return kVideo;
    case 2: return kAudioHeader;
    case 3: return kAudio;
    default: return k % 5 == 4 ? kAudio : k % 7 == 0 ? kPadding : kVideo;
    }
}

inline std::vector<uint8_t> MakePack(const StreamSpec& s, int k) {
    std::vector<uint8_t> p(2324, 0);
    // Payload bytes that never form a start code.
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(k) * 13) % 200 + 16);
    const uint8_t head[12] = {0, 0, 1, 0xBA, static_cast<uint8_t>(s.mpeg2 ? 0x44 : 0x21), 0x00, 0x01, 0x00, 0x01,
                              0x80, 0x1B, 0x91};
    std::copy(head, head + 12, p.begin());
    const PackKind kind = KindOf(k);
    if (kind == kVideoHeader || kind == kAudioHeader) {
        const uint8_t stream = kind == kVideoHeader ? 0xE0 : 0xC0;
        const uint8_t sys[16] = {0, 0, 1, 0xBB, 0x00, 0x09, 0x80, 0x1B, 0x91, 0x01, 0xE1, 0xFF, stream, stream, 0x2E, 0};
        std::copy(sys, sys + 16, p.begin() + 12);
        const uint8_t pad[4] = {0, 0, 1, 0xBE};
        std::copy(pad, pad + 4, p.begin() + 28);
        plat::PutBe16(&p[32], 2324 - 34);
        std::fill(p.begin() + 34, p.end(), 0xFF);
        return p;
    }
    const uint8_t id = kind == kVideo ? 0xE0 : kind == kAudio ? 0xC0 : 0xBE;
    p[12] = 0, p[13] = 0, p[14] = 1, p[15] = id;
    plat::PutBe16(&p[16], 2324 - 18);
    if (kind == kPadding) {
        std::fill(p.begin() + 18, p.end(), 0xFF);
        return p;
    }
    size_t at = 18;
    if (kind == kAudio)
        for (int i = 0; i < s.stuffing; ++i) p[at++] = 0xFF;
    p[at++] = 0x0F;  // no time stamps
    if (kind == kVideo && k == 1) {
        const uint32_t rate = s.bitRate / 400;
        const uint8_t seq[12] = {0, 0, 1, 0xB3, static_cast<uint8_t>(s.width >> 4),
                                 static_cast<uint8_t>((s.width & 0xF) << 4 | s.height >> 8),
                                 static_cast<uint8_t>(s.height), static_cast<uint8_t>(s.aspect << 4 | s.rateCode),
                                 static_cast<uint8_t>(rate >> 10), static_cast<uint8_t>(rate >> 2),
                                 static_cast<uint8_t>((rate & 3) << 6 | 0x20 | 0), static_cast<uint8_t>(20 << 3)};
        std::copy(seq, seq + 12, p.begin() + static_cast<long>(at));
    } else if (kind == kAudio) {
        const uint8_t frame[4] = {0xFF, s.audio1, s.audio2, s.audio3};
        std::copy(frame, frame + 4, p.begin() + static_cast<long>(at));
    }
    return p;
}

inline std::vector<uint8_t> MakeStream(const StreamSpec& s) {
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(s.packs) * 2324);
    for (int k = 0; k < s.packs; ++k) {
        const std::vector<uint8_t> p = MakePack(s, k);
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

}  // namespace mpegtest

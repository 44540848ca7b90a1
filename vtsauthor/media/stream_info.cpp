#include "vtsauthor/media/stream_info.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "vtsauthor/media/media_file.h"

namespace vts {
namespace {

// Reads bits most-significant first from a byte buffer; reading past the end yields zeros
// and marks the reader as overrun.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t length) : m_data(data), m_length(length) {}
    uint32_t Get(int bits) {
        uint32_t value = 0;
        for (int i = 0; i < bits; ++i) {
            size_t byte = m_bit >> 3;
            uint32_t bit = 0;
            if (byte < m_length)
                bit = (m_data[byte] >> (7 - (m_bit & 7))) & 1;
            else
                m_overrun = true;
            value = (value << 1) | bit;
            ++m_bit;
        }
        return value;
    }
    void SkipBits(size_t bits) {
        m_bit += bits;
        if ((m_bit + 7) / 8 > m_length) m_overrun = true;
    }
    size_t BytePosition() const { return (m_bit + 7) / 8; }
    bool Overrun() const { return m_overrun; }

private:
    const uint8_t* m_data;
    size_t m_length;
    size_t m_bit = 0;
    bool m_overrun = false;
};

bool IsStartCode(const uint8_t* p, uint8_t code) {
    return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == code;
}

// Passes when no GOP start code comes before the first sequence header, looking at most up
// to the third sequence header.
bool SequenceOrderIsSound(const uint8_t* bytes, size_t length) {
    int sequenceHeaders = 0;
    for (size_t i = 3; i < length; ++i) {
        if (bytes[i - 3] != 0 || bytes[i - 2] != 0 || bytes[i - 1] != 1) continue;
        if (bytes[i] == 0xB3) {
            if (++sequenceHeaders == 3) break;
        } else if (bytes[i] == 0xB8 && sequenceHeaders == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

int CDVDStreamInfo::GetStreamId(DWORD* id, DWORD* subId) const {
    if (!id || !subId) return 0;
    *id = m_streamId;
    *subId = m_subStreamId;
    return 1;
}

void CDVDStreamInfo::GetInfo(MEDIA_STREAM_INFO* info) const {
    if (info) std::memcpy(info, &m_info, sizeof m_info);
}

void CDVDStreamInfo::Reset() {
    m_streamId = 0;
    m_subStreamId = 0;
    std::memset(&m_info, 0, sizeof m_info);
}

int CDVDStreamInfo::ParseHeader(const uint8_t*, size_t) { return 0; }
int CDVDStreamInfo::ParseFile(LPCWSTR) { return 0; }

int CDVDStreamInfo::ParseFileHead(LPCWSTR path, size_t headBytes) {
    Reset();
    CMediaReader reader;
    if (!reader.Open(path)) return 0;
    // No larger than the file, and not cleared: only the bytes read are parsed.
    const int64_t size = reader.Size();
    const size_t room = size < 0 ? headBytes : static_cast<size_t>(std::clamp<int64_t>(size, 1, static_cast<int64_t>(headBytes)));
    std::unique_ptr<uint8_t[]> head(new (std::nothrow) uint8_t[room]);
    if (!head) return 0;
    const size_t got = reader.Read(head.get(), room);
    return ParseHeader(head.get(), got);
}

int CDVDStreamInfoMPEGVideo::ParseHeader(const uint8_t* bytes, size_t length) {
    Reset();
    if (!bytes || length < kMinimumBytes || !IsStartCode(bytes, 0xB3)) return 0;
    MEDIA_VIDEO_FIELDS& v = m_info.video;
    m_info.kind = MEDIA_STREAM_MPEG_VIDEO;
    BitReader bits(bytes + 4, length - 4);
    v.width = static_cast<WORD>(bits.Get(12));
    v.height = static_cast<WORD>(bits.Get(12));
    v.aspect = static_cast<BYTE>(bits.Get(4));
    v.frameRate = static_cast<BYTE>(bits.Get(4));
    uint32_t rate = bits.Get(18);
    v.bitRate = rate == 0x3FFFF ? -1 : static_cast<INT32>(rate * 400);
    bits.Get(1);   // marker
    bits.Get(10);  // vbv_buffer_size
    v.constrained = static_cast<BYTE>(bits.Get(1));
    if (bits.Get(1)) bits.SkipBits(64 * 8);  // intra quantiser matrix
    if (bits.Get(1)) bits.SkipBits(64 * 8);  // non-intra quantiser matrix
    size_t next = 4 + bits.BytePosition();
    if (next + 6 <= length && IsStartCode(bytes + next, 0xB5)) {
        v.mpegVersion = 2;
        const uint8_t* ext = bytes + next + 4;
        if ((ext[0] >> 4) == 1) {
            v.progressive = (ext[1] >> 3) & 1;
            v.chromaFormat = (ext[1] >> 1) & 3;
        }
        v.structureFlag = SequenceOrderIsSound(bytes, length) ? 1 : 0;
    } else {
        // MPEG-1 has no sequence extension; it gets the same order check so that an
        // MPEG-1 stream can pass the 352-pixel (target 1) acceptance rules.
        v.mpegVersion = 1;
        v.structureFlag = SequenceOrderIsSound(bytes, length) ? 1 : 0;
    }
    return 1;
}

int CDVDStreamInfoMPEGAudio::ParseHeader(const uint8_t* bytes, size_t length) {
    Reset();
    // MPEG-1 audio only: the ID bit must be set, so MPEG-2 low-rate streams are refused.
    if (!bytes || length < 4 || bytes[0] != 0xFF || (bytes[1] & 0xF8) != 0xF8) return 0;
    MEDIA_MPEG_AUDIO_FIELDS& a = m_info.audio;
    m_info.kind = MEDIA_STREAM_MPEG_AUDIO;
    a.layer = (bytes[1] >> 1) & 3;
    a.protectionBit = bytes[1] & 1;
    a.bitrateIndex = bytes[2] >> 4;
    a.samplingIndex = (bytes[2] >> 2) & 3;
    a.privateBit = bytes[2] & 1;
    a.mode = bytes[3] >> 6;
    a.emphasis = bytes[3] & 3;
    return 1;
}

int CDVDStreamInfoDolbyAC3::ParseHeader(const uint8_t* bytes, size_t length) {
    Reset();
    if (!bytes || length < 10 || bytes[0] != 0x0B || bytes[1] != 0x77) return 0;
    MEDIA_AC3_FIELDS& a = m_info.ac3;
    m_info.kind = MEDIA_STREAM_AC3;
    // Sync word (2 bytes), crc1 (2 bytes), then fscod and frmsizecod.
    a.fscod = bytes[4] >> 6;
    a.frmsizecod = bytes[4] & 0x3F;
    // Bit stream information: bsid and bsmod fill byte 5, acmod starts byte 6.
    BitReader bits(bytes + 6, 4);
    a.acmod = static_cast<BYTE>(bits.Get(3));
    if ((a.acmod & 1) && a.acmod != 1) bits.Get(2);  // cmixlev
    if (a.acmod & 4) bits.Get(2);                    // surmixlev
    if (a.acmod == 2) bits.Get(2);                   // dsurmod
    a.lfeon = static_cast<BYTE>(bits.Get(1));
    bits.Get(5);                // dialnorm
    if (bits.Get(1)) bits.Get(8);  // compre, compr
    a.langcode = static_cast<BYTE>(bits.Get(1));
    return 1;
}

int CDVDStreamInfoLinearPCM::ParseHeader(const uint8_t*, size_t) {
    Reset();
    m_info.kind = MEDIA_STREAM_LPCM;
    return 1;
}

int CDVDStreamInfoLinearPCM::ParseFile(LPCWSTR) { return ParseHeader(nullptr, 0); }

int CheckStreamInfo(const MEDIA_STREAM_INFO* info, int pal, int target) {
    if (!info) return 0;
    switch (info->kind) {
        case MEDIA_STREAM_MPEG_VIDEO: {
            const MEDIA_VIDEO_FIELDS& v = info->video;
            if (pal != 0 && pal != 1) return 0;
            const int w = v.width, h = v.height, a = v.aspect, f = v.frameRate;
            if (target == 1) {
                if (v.mpegVersion != 1) return 0;
                if (v.bitRate < 0 || v.bitRate > 1856000) return 0;
                if (pal == 0 && !(w == 352 && h == 240 && f == 4 && a == 12)) return 0;
                if (pal == 1 && !(w == 352 && h == 288 && f == 3 && a == 8)) return 0;
            } else if (target == 2) {
                if (v.mpegVersion != 2) return 0;
                if (v.bitRate > 9800000) return 0;
                const int wantRate = pal ? 3 : 4;
                if (f != wantRate) return 0;
                const int fullHeight = pal ? 576 : 480;
                const int halfHeight = pal ? 288 : 240;
                bool ok = false;
                if ((w == 720 || w == 704) && h == fullHeight) {
                    ok = a == 3 || a == 2;
                } else if (w == 352 && h == fullHeight) {
                    ok = a == 2;
                } else if (w == 352 && h == halfHeight) {
                    ok = a == 2 && v.progressive == 1 &&
                         (pal ? v.chromaFormat == 1
                              : (v.chromaFormat >= 1 && v.chromaFormat <= 3));
                }
                if (!ok) return 0;
            } else {
                return 0;
            }
            return v.structureFlag != 0 ? 1 : 0;
        }
        case MEDIA_STREAM_MPEG_AUDIO: {
            const MEDIA_MPEG_AUDIO_FIELDS& a = info->audio;
            if (pal != 0 && pal != 1) return 0;
            if (a.layer != 2 || a.mode == 2 || a.samplingIndex != 1) return 0;
            if (a.emphasis != 0 || a.privateBit != 0) return 0;
            const DWORD top = a.mode == 3 ? 10 : 14;
            return a.bitrateIndex >= 4 && a.bitrateIndex <= top ? 1 : 0;
        }
        case MEDIA_STREAM_AC3: {
            const MEDIA_AC3_FIELDS& a = info->ac3;
            return a.fscod == 0 && a.frmsizecod >= 8 && a.frmsizecod <= 31 && a.acmod >= 1 &&
                           a.acmod <= 7
                       ? 1
                       : 0;
        }
        default:
            return 0;
    }
}

}  // namespace vts

// Helpers of the multiplexer tests: small elementary streams built byte by byte, and a
// reader that splits a multiplexed stream into its sectors and packets.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace muxtest {

using Bytes = std::vector<uint8_t>;

struct Picture {
    int type;           // 1 I, 2 P, 3 B
    int tr;             // temporal reference
    int size = 600;     // bytes of slice data
    bool gop = false;   // a GOP header in front
    bool seq = false;   // a sequence header in front (the first picture always has one)
    int structure = 3;  // MPEG-2 picture_structure
    bool repeat = false;
};

struct VideoSpec {
    bool mpeg2 = true;
    int width = 352, height = 288;
    int frameRateCode = 3;
    int bitRate = 5000;         // units of 400 bit/s
    bool vbr = false;           // vbv_delay 0xFFFF
    bool endCode = true;
    std::vector<Picture> pictures;
};

inline void Put(Bytes& b, std::initializer_list<int> v) {
    for (int x : v) b.push_back(static_cast<uint8_t>(x));
}

// Bits packed most significant first, then padded with zeros to whole bytes.
struct BitPack {
    Bytes& out;
    uint64_t acc = 0;
    int n = 0;
    void operator()(uint32_t v, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            acc = acc << 1 | (v >> i & 1);
            if (++n == 8) {
                out.push_back(static_cast<uint8_t>(acc));
                acc = 0;
                n = 0;
            }
        }
    }
    void Align() {
        while (n) (*this)(0, 1);
    }
};

inline void SequenceHeader(Bytes& b, const VideoSpec& s) {
    Put(b, {0, 0, 1, 0xB3});
    BitPack w{b};
    w(s.width, 12); w(s.height, 12); w(2, 4); w(s.frameRateCode, 4); w(s.bitRate, 18); w(1, 1);
    w(20, 10); w(0, 1); w(0, 1); w(0, 1);
    w.Align();
    if (s.mpeg2) {
        Put(b, {0, 0, 1, 0xB5});
        w(1, 4); w(0x48, 8); w(1, 1); w(1, 2); w(0, 2); w(0, 2); w(0, 12); w(1, 1); w(0, 8); w(0, 1);
        w(0, 2); w(0, 5);
        w.Align();
    }
}

// Slice data without any start code prefix inside.
inline void Slices(Bytes& b, int size, int seed) {
    Put(b, {0, 0, 1, 0x01});
    for (int i = 0; i < size - 4; ++i) b.push_back(static_cast<uint8_t>(0x11 + (i * 7 + seed) % 200));
}

inline Bytes MakeVideo(const VideoSpec& s) {
    Bytes b;
    for (size_t i = 0; i < s.pictures.size(); ++i) {
        const Picture& p = s.pictures[i];
        if (i == 0 || p.seq) SequenceHeader(b, s);
        if (i == 0 || p.gop) Put(b, {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00});
        Put(b, {0, 0, 1, 0x00});
        BitPack w{b};
        w(p.tr, 10); w(p.type, 3); w(s.vbr ? 0xFFFF : 0x1234, 16);
        if (p.type >= 2) w(0x7, 4);
        if (p.type == 3) w(0x7, 4);
        w(0, 1);
        w.Align();
        if (s.mpeg2) {
            Put(b, {0, 0, 1, 0xB5});
            w(8, 4); w(0xFFFF, 16); w(0, 2); w(p.structure, 2);
            w(1, 1); w(1, 1); w(0, 1); w(0, 1); w(0, 1); w(0, 1); w(p.repeat ? 1 : 0, 1); w(1, 1);
            w(1, 1); w(0, 1);
            w.Align();
        }
        Slices(b, p.size, static_cast<int>(i));
    }
    if (s.endCode) Put(b, {0, 0, 1, 0xB7});
    return b;
}

// A GOP of n pictures in the usual I B B P order (decode order), each with its own GOP
// header on its I picture.
inline std::vector<Picture> Gops(int gops, int perGop, int size = 1500) {
    std::vector<Picture> v;
    for (int g = 0; g < gops; ++g) {
        v.push_back({1, 2, size * 3, true, g % 2 == 0});
        for (int k = 1; k < perGop; k += 3) {
            v.push_back({3, k - 1, size / 2});
            v.push_back({3, k, size / 2});
            if (k + 3 < perGop) v.push_back({2, k + 4, size});
        }
    }
    return v;
}

// MPEG-1 Layer II frames: 48 kHz (index 1) or 44.1 kHz (index 0), bit-rate index `bri`.
inline Bytes MakeMp2(int frames, int bri = 8, int sfi = 1, bool padEveryOther = false) {
    static const int kbps[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    static const int hz[3] = {44100, 48000, 32000};
    Bytes b;
    for (int f = 0; f < frames; ++f) {
        const bool pad = padEveryOther && f % 2 == 1;
        const int len = 144 * kbps[bri] * 1000 / hz[sfi] + (pad ? 1 : 0);
        Put(b, {0xFF, 0xFD, bri << 4 | sfi << 2 | (pad ? 2 : 0), 0x04});
        for (int i = 4; i < len; ++i) b.push_back(static_cast<uint8_t>(0x20 + (f + i) % 90));
    }
    return b;
}

struct Packet {
    int id = 0;                  // stream id; 0 for none
    bool pts = false, dts = false;
    uint64_t ptsValue = 0, dtsValue = 0;
    bool stdField = false;
    size_t headerSize = 0;       // from the start code to the payload
    Bytes payload;               // without the LPCM sub-header
    Bytes lpcmHeader;
};

struct Sector {
    uint64_t scr = 0;
    bool systemHeader = false;
    std::vector<int> systemStreams;
    std::vector<Packet> packets;  // padding packets have id 0xBE
    bool endCode = false;         // 00 00 01 B9 at the end
    size_t trailingZeros = 0;
};

inline uint64_t ReadStamp(const uint8_t* p) {
    return (uint64_t(p[0] >> 1 & 7) << 30) | (uint64_t(p[1]) << 22) | (uint64_t(p[2] >> 1) << 15) |
           (uint64_t(p[3]) << 7) | (p[4] >> 1);
}

// Splits a stream into sectors; fails the sector (empty packets) where the layout is off.
inline std::vector<Sector> ReadSectors(const Bytes& s, size_t sectorSize, bool mpeg2, bool* ok) {
    std::vector<Sector> out;
    *ok = s.size() % sectorSize == 0;
    for (size_t at = 0; *ok && at < s.size(); at += sectorSize) {
        const uint8_t* b = s.data() + at;
        Sector sec;
        size_t n = 0;
        auto code = [&](size_t i) { return b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 ? b[i + 3] : -1; };
        if (code(0) != 0xBA) { *ok = false; break; }
        if (mpeg2) {
            sec.scr = (uint64_t(b[4] >> 3 & 7) << 30) | (uint64_t(b[4] & 3) << 28) | (uint64_t(b[5]) << 20) |
                      (uint64_t(b[6] >> 3) << 15) | (uint64_t(b[6] & 3) << 13) | (uint64_t(b[7]) << 5) | (b[8] >> 3);
            n = 14 + (b[13] & 7);
        } else {
            sec.scr = ReadStamp(b + 4);
            n = 12;
        }
        while (n + 4 <= sectorSize) {
            const int c = code(n);
            if (c == 0xB9) { sec.endCode = true; n += 4; continue; }
            if (c < 0xBB) break;
            const size_t len = size_t(b[n + 4]) << 8 | b[n + 5];
            if (c == 0xBB) {
                sec.systemHeader = true;
                for (size_t i = n + 12; i + 2 < n + 6 + len; i += 3) sec.systemStreams.push_back(b[i]);
                n += 6 + len;
                continue;
            }
            Packet p;
            p.id = c;
            const size_t end = n + 6 + len;
            if (end > sectorSize) { *ok = false; break; }
            size_t h = n + 6;
            if (c != 0xBE && c != 0xBF) {
                if (mpeg2) {
                    const int flags = b[h + 1];
                    const size_t hdl = b[h + 2];
                    p.pts = flags & 0x80;
                    p.dts = (flags & 0xC0) == 0xC0;
                    if (p.pts) p.ptsValue = ReadStamp(b + h + 3);
                    if (p.dts) p.dtsValue = ReadStamp(b + h + 8);
                    p.stdField = flags & 1;
                    h += 3 + hdl;
                } else {
                    while (b[h] == 0xFF) ++h;
                    if ((b[h] & 0xC0) == 0x40) { p.stdField = true; h += 2; }
                    if ((b[h] & 0xF0) == 0x20) { p.pts = true; p.ptsValue = ReadStamp(b + h); h += 5; }
                    else if ((b[h] & 0xF0) == 0x30) {
                        p.pts = p.dts = true;
                        p.ptsValue = ReadStamp(b + h);
                        p.dtsValue = ReadStamp(b + h + 5);
                        h += 10;
                    } else ++h;
                }
                if (c == 0xBD) {
                    p.lpcmHeader.assign(b + h, b + h + 7);
                    h += 7;
                }
            }
            p.headerSize = h - n;
            p.payload.assign(b + h, b + end);
            sec.packets.push_back(p);
            n = end;
        }
        while (n < sectorSize && b[n] == 0) { ++n; ++sec.trailingZeros; }
        if (n != sectorSize) *ok = false;
        out.push_back(sec);
    }
    return out;
}

// Payload bytes of every packet of one stream, in order.
inline Bytes Demux(const std::vector<Sector>& sectors, int id) {
    Bytes b;
    for (const auto& s : sectors)
        for (const auto& p : s.packets)
            if (p.id == id) b.insert(b.end(), p.payload.begin(), p.payload.end());
    return b;
}

}  // namespace muxtest

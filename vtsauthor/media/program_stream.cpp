#include "vtsauthor/media/program_stream.h"

namespace vts {

int CProgramStreamWalker::NextStartCode() {
    uint8_t w[4];
    if (!ReadExact(w, 4)) return -1;
    while (!(w[0] == 0 && w[1] == 0 && w[2] == 1)) {
        int b = m_reader.ReadByte();
        if (b < 0) return -1;
        w[0] = w[1];
        w[1] = w[2];
        w[2] = w[3];
        w[3] = static_cast<uint8_t>(b);
    }
    return w[3];
}

bool CProgramStreamWalker::ParsePackHeader(uint64_t& scr) {
    uint8_t b[10];
    if (!ReadExact(b, 1)) return false;
    if ((b[0] & 0xC0) == 0x40) {
        // MPEG-2: SCR base and extension in six bytes, mux rate in three, stuffing length.
        if (!ReadExact(b + 1, 9)) return false;
        scr = (uint64_t((b[0] >> 3) & 7) << 30) | (uint64_t(b[0] & 3) << 28) |
              (uint64_t(b[1]) << 20) | (uint64_t(b[2] >> 3) << 15) | (uint64_t(b[2] & 3) << 13) |
              (uint64_t(b[3]) << 5) | uint64_t(b[4] >> 3);
        uint64_t stuffing = b[9] & 7;
        return m_reader.Skip(stuffing) == stuffing;
    }
    if ((b[0] & 0xC0) == 0x00) {
        // MPEG-1: SCR in five bytes with marker bits, then three bytes of mux rate.
        if (!ReadExact(b + 1, 7)) return false;
        scr = (uint64_t((b[0] >> 1) & 7) << 30) | (uint64_t(b[1]) << 22) |
              (uint64_t(b[2] >> 1) << 15) | (uint64_t(b[3]) << 7) | uint64_t(b[4] >> 1);
        return true;
    }
    return false;
}

bool CProgramStreamWalker::SkipSystemHeader() {
    uint8_t len[2];
    if (!ReadExact(len, 2)) return false;
    uint64_t n = (len[0] << 8) | len[1];
    return m_reader.Skip(n) == n;
}

bool CProgramStreamWalker::SkipPacket() { return SkipSystemHeader(); }

int64_t CProgramStreamWalker::ParsePesHeader(bool wantPts, double* pts) {
    if (pts) *pts = kNoTimeStamp;
    uint8_t len[2];
    if (!ReadExact(len, 2)) return -1;
    const int64_t packetLength = (len[0] << 8) | len[1];
    int64_t consumed = 0;
    int b;
    do {
        b = m_reader.ReadByte();
        if (b < 0) return -1;
        ++consumed;
    } while (b == 0xFF && consumed < packetLength);

    if ((b & 0xC0) == 0x80) {
        // MPEG-2 syntax: flags, header data length, optional fields.
        uint8_t f[2];
        if (!ReadExact(f, 2)) return -1;
        consumed += 2;
        int64_t headerLength = f[1];
        if (wantPts && (f[0] & 0xC0) && headerLength >= 5) {
            uint8_t p[5];
            if (!ReadExact(p, 5)) return -1;
            uint64_t value = (uint64_t((p[0] >> 1) & 7) << 30) | (uint64_t(p[1]) << 22) |
                             (uint64_t(p[2] >> 1) << 15) | (uint64_t(p[3]) << 7) |
                             uint64_t(p[4] >> 1);
            if (pts) *pts = static_cast<double>(value) * 300.0;
            headerLength -= 5;
            consumed += 5;
        }
        if (m_reader.Skip(headerLength) != static_cast<uint64_t>(headerLength)) return -1;
        consumed += headerLength;
    } else {
        // MPEG-1 syntax: optional STD buffer field, then PTS / PTS+DTS or the 0x0F marker.
        if ((b & 0xC0) == 0x40) {
            if (m_reader.ReadByte() < 0) return -1;
            b = m_reader.ReadByte();
            if (b < 0) return -1;
            consumed += 2;
        }
        int64_t extra = 0;
        if ((b & 0xF0) == 0x20)
            extra = 4;
        else if ((b & 0xF0) == 0x30)
            extra = 9;
        if (extra) {
            if (m_reader.Skip(extra) != static_cast<uint64_t>(extra)) return -1;
            consumed += extra;
        }
    }
    if (consumed > packetLength) return -1;
    return packetLength - consumed;
}

}  // namespace vts

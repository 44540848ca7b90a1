/*
 * Builds container files in memory as little-endian bytes. The Put functions append integers to a
 * byte vector, the descriptor data functions use them to build bodies, and Writer wraps bodies and
 * payloads in their headers at the end of its buffer. MakeMovie puts the frame packets in a
 * separate body first, because the index ahead of them must hold their positions, then joins
 * header, descriptors, index and body in file order.
 */
#include "components/comserver/tests/vgm2_writer.h"

#include <fstream>

namespace vgm2 {

// Keeps only the low 16 bits: 0x12345 is written as 45 23.
void Put16(Bytes& b, uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void Put64(Bytes& b, uint64_t v) {
    Put32(b, static_cast<uint32_t>(v));
    Put32(b, static_cast<uint32_t>(v >> 32));
}

// The length byte leaves out the terminating zero, and an empty title gets no terminator at all. A
// title must stay within 255 bytes to fit the count.
void Writer::Header(uint32_t duration, uint8_t descriptors, const std::string& title) {
    bytes.insert(bytes.end(), {'V', 'G', 'M', '2', 0, 0, 0, 0});
    Put32(bytes, duration);
    bytes.push_back(descriptors);
    bytes.push_back(static_cast<uint8_t>(title.size()));
    if (!title.empty()) {
        bytes.insert(bytes.end(), title.begin(), title.end());
        bytes.push_back(0);
    }
}

void Writer::Descriptor(uint8_t type, uint32_t codecId, const Bytes& data) {
    bytes.push_back(type);
    Put32(bytes, codecId);
    Put32(bytes, static_cast<uint32_t>(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
}

void Writer::Packet(uint8_t stream, uint8_t flags, uint32_t time, const Bytes& payload, bool extra, bool wide) {
    // Bits 1 and 2 follow `wide` whatever the caller passed: 0x31 becomes 0x37 in the wide form
    // and stays 0x31 in the narrow one.
    flags = static_cast<uint8_t>((flags & ~6) | (wide ? 6 : 0));
    size_t width = wide ? 4 : 2;
    // The size counts the whole packet, header included: a 4-byte payload with the extra value
    // gives 12 in the narrow form and 18 in the wide one.
    size_t size = 2 + width + width + (extra ? width : 0) + payload.size();
    bytes.push_back(stream);
    bytes.push_back(flags);
    auto put = [&](uint32_t v) { wide ? Put32(bytes, v) : Put16(bytes, v); };
    put(time);
    put(static_cast<uint32_t>(size));
    if (extra) put(0x5A5A);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
}

void Writer::Save(const std::string& path) const {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes VideoData(uint32_t width, uint32_t height, uint32_t length, uint32_t fourth) {
    Bytes b;
    Put32(b, length);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, fourth);
    Put32(b, width);  // codec header: width, height
    Put32(b, height);
    return b;
}

Bytes AudioData(uint32_t length, uint32_t second) {
    Bytes b;
    Put32(b, length);
    Put32(b, second);
    b.insert(b.end(), {1, 2, 3});  // audio extra data
    return b;
}

Bytes IndexData(uint64_t firstIndexPosition) {
    Bytes b(4, 0);
    Put64(b, firstIndexPosition);
    b.resize(34, 0);  // more than the 30 bytes kept
    return b;
}

Bytes EndData(uint8_t version, uint32_t key) {
    Bytes b{version, 0, 0, 0};
    Put32(b, key);
    return b;
}

Bytes Type6Data(uint32_t milliseconds, uint64_t video, uint64_t audio) {
    Bytes b(2, 0);
    Put32(b, milliseconds);
    Put64(b, video);
    Put64(b, audio);
    b.resize(32, 0);
    return b;
}

Bytes TimeTableData(uint32_t version, uint64_t position, uint32_t count) {
    Bytes b;
    Put32(b, version);
    Put32(b, static_cast<uint32_t>(position));
    Put32(b, static_cast<uint32_t>(position >> 32));
    Put32(b, count);
    Put32(b, 0);
    Put32(b, 0);
    return b;
}

// A countOverride of zero or more replaces the stored count but not the entries, so the two can
// disagree.
Bytes IndexPayload(const std::vector<IndexEntry>& entries, int countOverride) {
    Bytes b;
    Put16(b, countOverride >= 0 ? static_cast<uint32_t>(countOverride) : static_cast<uint32_t>(entries.size()));
    for (const IndexEntry& e : entries) {
        b.push_back(e.stream);
        Put32(b, e.frame);
        Put32(b, e.time);
        b.push_back(e.flags);
        Put64(b, e.position);
        Put16(b, 0);
    }
    return b;
}

Bytes MakeMovie(const Movie& m) {
    // Must match the place of the descriptor carrying m.codecId in the list written below.
    uint8_t videoStream = m.twoVideo ? 4 : 1;
    // Packet data after the index packet; positions are fixed up once its size is known.
    Writer body;
    std::vector<uint64_t> framePositions;
    for (uint32_t f = 0; f < m.frames; ++f) {
        uint32_t time = m.startMs + f * m.frameMs;
        if (m.twoVideo) body.Packet(1, 1, time, Bytes{0xEE, 0xEE, 0xEE, 0xEE}, false, m.wide);
        if (m.filler) body.Filler(1 + f % 3);
        // Taken after the filler, so it names the packet's first byte, relative to the body.
        framePositions.push_back(body.bytes.size());
        Bytes payload;
        Put32(payload, f);
        // Payload lengths cycle from 4 to 8 bytes; frame 7 gets its number and two padding bytes.
        payload.resize(4 + f % 5, 0xCD);
        // keyEvery must not be zero when there are frames.
        uint8_t flags = (f % m.keyEvery == 0) ? 1 : 0;
        body.Packet(videoStream, flags | 0x30, time, payload, true, m.wide);
        if (m.audio) body.Packet(2, 1, time, Bytes(6, 0x11), false, m.wide);
    }
    Writer w;
    uint8_t count = m.twoVideo ? 5 : 4;
    // Taken before the count grows, so it is the number of the end-record descriptor, which comes
    // last.
    uint8_t endStream = count;
    if (m.endVersion) ++count;
    w.Header(m.duration, count, "test movie");
    w.Descriptor(0, 0, IndexData(0));
    w.Descriptor(2, m.twoVideo ? 0x00210027 : m.codecId, VideoData(m.width, m.height, m.videoLength, 0));
    // Without audio the descriptor stays, with length 0, so the later descriptors keep their
    // numbers.
    w.Descriptor(1, 0x55, AudioData(m.audio ? 7 : 0, 0));
    w.Descriptor(6, 0, Type6Data(m.type6Ms));
    if (m.twoVideo) w.Descriptor(2, m.codecId, VideoData(m.width, m.height, m.videoLength, 0));
    if (m.endVersion) w.Descriptor(5, 0, EndData(m.endVersion, kEndKey));
    // Stream and flags, time, size and entry count take 2 bytes each, and an entry takes 20; two
    // entries make 48. This must change along with IndexPayload and the narrow packet header.
    size_t indexSize = 2 + 2 + 2 + 2 + m.indexed.size() * 20;
    // Every descriptor must be written by now, as the buffer size is part of the absolute
    // positions.
    uint64_t dataStart = w.bytes.size() + indexSize;
    std::vector<IndexEntry> entries;
    // A listed key frame past the movie's last frame points at the first frame's packet.
    for (uint32_t k : m.indexed)
        entries.push_back({videoStream, k, m.startMs + k * m.frameMs, 1,
                           dataStart + (k < framePositions.size() ? framePositions[k] : 0)});
    // Narrow even in a wide movie, as indexSize assumes.
    w.Packet(0, 0, 0, IndexPayload(entries), false, false);
    w.bytes.insert(w.bytes.end(), body.bytes.begin(), body.bytes.end());
    if (m.endSector) {
        // Rounds up to a multiple of 2048: 2049 becomes 4096, while 2048 stays and gets no filler.
        w.PadTo((w.bytes.size() + 2047) / 2048 * 2048);
        // The end-record packet at the sector's start (16-bit forms): its size field holds the
        // 1 and the 'V' of the signature.
        Bytes sector{endStream, 0};
        Put16(sector, m.endTime);
        sector.push_back(1);
        sector.insert(sector.end(), {'V', 'G', '2', '-', 'E', 'N', 'D', 'S'});
        sector.resize(16, 0);
        Put32(sector, kEndKey);
        sector.resize(22, 0);  // the payload starts at byte 6
        Put32(sector, 9);     // payload bytes 16-19: audio length
        Put32(sector, 4242);  // payload bytes 20-23: video length
        sector.resize(2048, 0);
        w.bytes.insert(w.bytes.end(), sector.begin(), sector.end());
        w.bytes.insert(w.bytes.end(), size_t(m.junkSectors) * 2048, 0);
    }
    return w.bytes;
}

}  // namespace vgm2

// Writes small container files ("VGM2") for the tests: headers, descriptors of every type,
// packets in both size forms, filler, index and time-table packets, end records, and a
// ready-made movie with options for the damaged and unusual variants.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vgm2 {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint32_t v);
void Put32(Bytes& b, uint32_t v);
void Put64(Bytes& b, uint64_t v);

struct Writer {
    Bytes bytes;
    void Header(uint32_t duration, uint8_t descriptors, const std::string& title = "");
    void Descriptor(uint8_t type, uint32_t codecId, const Bytes& data);
    // A packet; `extra` adds the video packets' extra value; `wide` uses the 32-bit forms.
    void Packet(uint8_t stream, uint8_t flags, uint32_t time, const Bytes& payload, bool extra, bool wide);
    void Filler(size_t n) { bytes.insert(bytes.end(), n, 0xBB); }
    void PadTo(size_t size, uint8_t value = 0xBB) {
        if (bytes.size() < size) bytes.insert(bytes.end(), size - bytes.size(), value);
    }
    void Save(const std::string& path) const;
};

// Descriptor data.
Bytes VideoData(uint32_t width, uint32_t height, uint32_t length, uint32_t fourth);
Bytes AudioData(uint32_t length, uint32_t second);
Bytes IndexData(uint64_t firstIndexPosition);
Bytes EndData(uint8_t version, uint32_t key);
Bytes Type6Data(uint32_t milliseconds, uint64_t video = 0, uint64_t audio = 0);
Bytes TimeTableData(uint32_t version, uint64_t position, uint32_t count);

struct IndexEntry {
    uint8_t stream;
    uint32_t frame;
    uint32_t time;
    uint8_t flags;
    uint64_t position;
};
Bytes IndexPayload(const std::vector<IndexEntry>& entries, int countOverride = -1);

// A movie: descriptors 0 index, 1 video, 2 audio, 3 type 6 (and 4 a second video descriptor
// when `twoVideo`, which then carries the frames while stream 1 carries decoy packets).
// Frame f has time start + f * frameMs, a key frame every `keyEvery`, payload = f and
// padding; an audio packet with the same time follows each frame. The index lists the key
// frames named in `indexed`.
struct Movie {
    uint32_t codecId = 0x00010027;
    uint32_t width = 32, height = 8;
    uint32_t frames = 20;
    uint32_t keyEvery = 4;
    uint32_t frameMs = 40;
    uint32_t startMs = 100;
    uint32_t duration = 1;  // header duration
    bool wide = false;
    bool filler = false;
    bool audio = true;
    bool twoVideo = false;
    std::vector<uint32_t> indexed = {0, 8};
    uint32_t type6Ms = 1234;
    uint32_t videoLength = 20;
    // An end-record descriptor of this version (0: none), last in the list, with key
    // kEndKey; with `endSector`, the data is padded with filler to a sector boundary and an
    // end-record sector follows (time endTime, video length 4242, audio length 9), then
    // `junkSectors` sectors of zeros.
    uint8_t endVersion = 0;
    bool endSector = false;
    uint32_t junkSectors = 0;
    uint32_t endTime = 777;
};
constexpr uint32_t kEndKey = 0xC0FFEE;
Bytes MakeMovie(const Movie& m);

}  // namespace vgm2

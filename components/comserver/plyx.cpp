// The Plyx container reader: parsing, locating, decoding; see plyx.h.
#include "components/comserver/plyx.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pixel/cpu.h"
#include "components/comserver/plyx_internal.h"
#include "platform/kernel/fileapi.h"

namespace {

// The end record is looked for only at multiples of this size.
constexpr uint64_t kSectorSize = 2048;
// How many sectors before the last readable one are searched for the end record.
constexpr uint32_t kEndSearchSectors = 80;
// Compared with the whole codec id in PlyxDecodeFrame: packed pictures of this codec are written
// in picture order, those of other codecs bottom-up.
constexpr uint32_t kPictureOrderCodec = 0x00010027;

// The integers of the file are little-endian. Building them from bytes works at unaligned offsets,
// which the packed heads and entries need.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Get64(const uint8_t* p) { return Get32(p) | (static_cast<uint64_t>(Get32(p + 4)) << 32); }

// A null path gives the same result as a failed open, so callers test one value. Write sharing
// lets a file be read while another handle is still writing it.
HANDLE OpenShared(const char* path) {
    if (!path) return INVALID_HANDLE_VALUE;
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Reads up to `n` bytes at `pos`; the number read.
size_t ReadAt(HANDLE f, uint64_t pos, void* buf, size_t n) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(pos);
    if (!SetFilePointerEx(f, to, nullptr, FILE_BEGIN)) return 0;
    size_t done = 0;
    // ReadFile counts in a DWORD and may return less than asked, so the read goes on in pieces of
    // at most 1 GiB until it is complete, fails or meets the end of the file.
    while (done < n) {
        DWORD got = 0;
        DWORD want = static_cast<DWORD>(std::min<size_t>(n - done, 1u << 30));
        if (!ReadFile(f, static_cast<uint8_t*>(buf) + done, want, &got, nullptr) || got == 0) break;
        done += got;
    }
    return done;
}

// All or nothing: a partly filled buffer counts as a failure.
bool ReadExact(HANDLE f, uint64_t pos, void* buf, size_t n) { return ReadAt(f, pos, buf, n) == n; }

// A failed query gives 0, which callers then treat like an empty file when they limit counts and
// positions by it.
uint64_t FileSize(HANDLE f) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(f, &size)) return 0;
    return static_cast<uint64_t>(size.QuadPart);
}

// One parsed packet head with absolute file positions. The payload and payloadSize leave out the
// head, while next is start plus the full packet size.
struct Packet {
    uint8_t stream = 0;
    uint8_t flags = 0;
    uint32_t time = 0;
    uint64_t start = 0;    // the stream byte
    uint64_t payload = 0;  // position of the payload
    uint64_t payloadSize = 0;
    uint64_t next = 0;     // position after the packet
};

enum PacketResult { kPacketOk, kPacketEnd, kPacketBadStream };

// The stream whose packets carry the extra value (the video descriptor in effect).
struct PacketLayout {
    uint8_t count;
    bool hasVideo;
    uint8_t video;
};

// The second test keeps hasVideo true after OpenContainer has cleared the video flag. The video
// packets are still in the file, and their longer head must still be measured correctly to find
// the payload of each.
PacketLayout LayoutOf(const PlyxContainer& c) {
    return {c.descriptorCount, c.present[kKindVideo] || c.videoDescriptor[0] == 2, c.streamIndex[kKindVideo]};
}

// Parses the packet head at `pos`, skipping filler bytes. A stream index not below the
// descriptor count gives kPacketBadStream with `start` set (the caller resumes two bytes on);
// the end of the file, or a size smaller than the head, gives kPacketEnd.
PacketResult ReadPacketHead(HANDLE f, uint64_t pos, const PacketLayout& layout, Packet* p) {
    // The longest head is 14 bytes (2 + 4 + 4 + 4), so one read covers it and also skips a run of
    // filler quickly.
    uint8_t head[32];
    for (;;) {
        size_t got = ReadAt(f, pos, head, sizeof(head));
        if (got == 0) return kPacketEnd;
        size_t i = 0;
        while (i < got && head[i] == 0xBB) ++i;
        // The whole read was filler; go on behind it.
        if (i == got) {
            pos += got;
            continue;
        }
        pos += i;
        // Filler moved the start, so read again to have the head at index 0 and complete.
        if (i > 0) got = ReadAt(f, pos, head, sizeof(head));
        if (got < 2) return kPacketEnd;
        p->start = pos;
        p->stream = head[0];
        p->flags = head[1];
        // Only start and the first two bytes are valid in this case; the size was not parsed, so
        // there is no next position to follow.
        if (p->stream >= layout.count) return kPacketBadStream;
        // Flag bit 4 widens the time field and bit 2 the size field from two bytes to four.
        size_t timeWidth = (p->flags & 4) ? 4 : 2;
        size_t sizeWidth = (p->flags & 2) ? 4 : 2;
        bool video = layout.hasVideo && p->stream == layout.video;
        // A video head has one more field, as wide as the size field, whose value is not used
        // here. With flags 0 the head takes 6 bytes, or 8 for video; with flags 6 it takes 10, or
        // 14 for video.
        size_t headSize = 2 + timeWidth + sizeWidth + (video ? sizeWidth : 0);
        if (got < headSize) return kPacketEnd;
        p->time = timeWidth == 4 ? Get32(head + 2) : Get16(head + 2);
        // The size counts the head too: a non-video packet at 1000 with flags 0 and size 100 has
        // its payload at 1006, 94 payload bytes, and the next packet at 1100.
        uint64_t size = sizeWidth == 4 ? Get32(head + 2 + timeWidth) : Get16(head + 2 + timeWidth);
        // This also keeps the subtraction below from wrapping and puts next beyond pos, so that
        // loops following next make progress.
        if (size < headSize) return kPacketEnd;  // a packet must at least hold its own head
        p->payload = pos + headSize;
        p->payloadSize = size - headSize;
        p->next = pos + size;
        return kPacketOk;
    }
}

// Reads up to `n` bytes of a packet's payload (zero-filled beyond it); false on a short read
// of the part the payload holds.
bool ReadPayload(HANDLE f, const Packet& p, uint8_t* buf, size_t n) {
    // Clearing first lets callers read fixed offsets even when the payload is shorter than the
    // buffer.
    std::memset(buf, 0, n);
    size_t want = static_cast<size_t>(std::min<uint64_t>(n, p.payloadSize));
    return ReadExact(f, p.payload, buf, want);
}

// Whether sector `s` can be read whole.
bool SectorReadable(HANDLE f, uint64_t s) {
    uint8_t buf[kSectorSize];
    return ReadExact(f, s * kSectorSize, buf, kSectorSize);
}

// Tests raw bytes at fixed offsets without parsing the packet head; the caller parses it
// afterwards. The key ties the record to the file's own end descriptor.
bool SectorHoldsEnd(HANDLE f, uint64_t s, uint32_t endKey) {
    uint8_t buf[50];
    if (!ReadExact(f, s * kSectorSize, buf, sizeof(buf))) return false;
    return buf[4] == 1 && std::memcmp(buf + 5, "VG2-ENDS", 8) == 0 && Get32(buf + 16) == endKey;
}

// The position of the end-record sector, or false when there is none.
bool FindEndSector(HANDLE f, uint64_t fileSize, uint32_t endKey, uint64_t* position) {
    // A partial sector at the end is not counted: 5000 bytes give 2 sectors, so the search starts
    // at sector 1.
    uint64_t count = fileSize / kSectorSize;
    if (count == 0) return false;
    uint64_t last = count - 1;
    if (!SectorReadable(f, last)) {
        // The last sector that can be read, by binary search.
        if (!SectorReadable(f, 0)) return false;
        // Each step keeps lo readable and hi unreadable, so when they are neighbours lo is the
        // last sector before the unreadable part.
        uint64_t lo = 0, hi = last;  // lo readable, hi not
        while (hi - lo > 1) {
            uint64_t mid = lo + (hi - lo) / 2;
            if (SectorReadable(f, mid)) lo = mid;
            else hi = mid;
        }
        last = lo;
    }
    if (SectorHoldsEnd(f, last, endKey)) {
        *position = last * kSectorSize;
        return true;
    }
    // The last sector was tested above, so only those before it remain. With last = 200 the loop
    // covers 120 to 199 and takes the lowest match.
    uint64_t first = last > kEndSearchSectors ? last - kEndSearchSectors : 0;
    for (uint64_t s = first; s < last; ++s) {
        if (SectorHoldsEnd(f, s, endKey)) {
            *position = s * kSectorSize;
            return true;
        }
    }
    return false;
}

// Reads `keep` bytes of a descriptor's data (zero-filled when the data is shorter) and skips
// the rest; false on a short read.
bool KeepAndSkip(HANDLE f, uint64_t* pos, uint32_t size, uint8_t* keep, size_t keepSize) {
    std::memset(keep, 0, keepSize);
    // Only the part that is kept gets read. The position still moves by the full announced size,
    // so the next descriptor is found even when this one is longer than the buffer.
    size_t n = std::min<size_t>(keepSize, size);
    if (!ReadExact(f, *pos, keep, n)) return false;
    *pos += size;
    return true;
}

// Each descriptor is a 9-byte head (type at 0, a 32-bit value at 1, data size at 5) followed by
// its data. Its place in the list, not its type, is the stream number that packets carry. When a
// kind occurs twice, the later descriptor replaces the earlier one.
int ParseDescriptors(HANDLE f, PlyxContainer* c, uint64_t* pos, uint8_t count) {
    for (uint8_t i = 0; i < count; ++i) {
        uint8_t head[9];
        if (!ReadExact(f, *pos, head, sizeof(head))) return kPlyxBadFile;
        *pos += sizeof(head);
        uint8_t type = head[0];
        uint32_t size = Get32(head + 5);
        switch (type) {
        case 0:
            if (!KeepAndSkip(f, pos, size, c->indexData, sizeof(c->indexData))) return kPlyxBadFile;
            c->present[kKindIndex] = true;
            c->streamIndex[kKindIndex] = i;
            c->firstIndexPosition = Get64(c->indexData + 4);
            break;
        case 1: {
            // Without this check the subtraction below would wrap for a short descriptor.
            if (size < 8) return kPlyxBadFile;  // smaller than its fixed part
            if (!ReadExact(f, *pos, c->audioParams, 8)) return kPlyxBadFile;
            uint32_t extra = size - 8;
            // At most 256 extra bytes are kept, but the position skips all of them: size 400 keeps
            // 256 and moves on by 400.
            uint32_t kept = std::min<uint32_t>(extra, 256);
            c->audioExtra.assign(kept, 0);
            if (kept && !ReadExact(f, *pos + 8, c->audioExtra.data(), kept)) return kPlyxBadFile;
            *pos += size;
            c->present[kKindAudio] = true;
            c->streamIndex[kKindAudio] = i;
            c->audioLength = Get32(c->audioParams);
            c->audioSecond = Get32(c->audioParams + 4);
            break;
        }
        case 2: {
            if (size < 16) return kPlyxBadFile;  // smaller than its fixed part
            if (!ReadExact(f, *pos, c->videoParams, 16)) return kPlyxBadFile;
            uint32_t kept = std::min<uint32_t>(size - 16, sizeof(c->codecHeader));
            // The plug-in gets this whole buffer at start-up, without its length, so the bytes
            // beyond the kept part must be zero.
            std::memset(c->codecHeader, 0, sizeof(c->codecHeader));
            if (kept && !ReadExact(f, *pos + 16, c->codecHeader, kept)) return kPlyxBadFile;
            c->codecHeaderSize = kept;
            *pos += size;
            // The first byte of this copy, type 2, is what LayoutOf tests.
            std::memcpy(c->videoDescriptor, head, sizeof(head));
            c->present[kKindVideo] = true;
            c->streamIndex[kKindVideo] = i;
            c->videoCodecId = Get32(head + 1);
            c->videoLength = Get32(c->videoParams);
            c->videoFourth = Get32(c->videoParams + 12);
            break;
        }
        case 5:
            if (!KeepAndSkip(f, pos, size, c->endData, sizeof(c->endData))) return kPlyxBadFile;
            c->present[kKindEnd] = true;
            c->streamIndex[kKindEnd] = i;
            break;
        case 6:
            if (!KeepAndSkip(f, pos, size, c->type6Data, sizeof(c->type6Data))) return kPlyxBadFile;
            break;
        case 7:
            if (!KeepAndSkip(f, pos, size, c->timeTableData, sizeof(c->timeTableData))) return kPlyxBadFile;
            // A time table whose first value is not 1 makes the whole file unreadable, not just
            // the table.
            if (Get32(c->timeTableData) != 1) return kPlyxBadFile;
            c->present[kKindTimeTable] = true;
            c->streamIndex[kKindTimeTable] = i;
            break;
        case 230:
            if (!KeepAndSkip(f, pos, size, c->kind230Data, sizeof(c->kind230Data))) return kPlyxBadFile;
            c->present[kKind230] = true;
            c->streamIndex[kKind230] = i;
            break;
        // Unknown types are skipped but still use up a stream number, so the numbers of the later
        // streams stay right.
        default:
            *pos += size;
            break;
        }
    }
    // The type-6 values stand in for a fourth video value and a second audio value of 0.
    uint64_t sixVideo = Get64(c->type6Data + 6);
    uint64_t sixAudio = Get64(c->type6Data + 14);
    // The replacement matters later: a stream with a length of 0 is still accepted when this
    // second value is not 0.
    if (c->videoFourth == 0) c->videoFourth = sixVideo;
    if (c->audioSecond == 0) c->audioSecond = sixAudio;
    return kPlyxOk;
}

// Fills the container in the order the parts depend on each other: header, descriptors, end
// record, key-frame index, time table, first packets. A broken header or descriptor fails the
// open; a missing index or time table is tolerated. Without a usable video or audio stream the
// result is kPlyxNone.
int OpenContainer(PlyxContainerParams* params, PlyxContainer* c) {
    HANDLE f = OpenShared(params->filePath);
    if (f == INVALID_HANDLE_VALUE) return kPlyxBadFile;
    // Closes the handle on each way out, including an exception from a vector. Each stream opens a
    // handle of its own.
    struct Closer {
        HANDLE h;
        ~Closer() { CloseHandle(h); }
    } closer{f};
    uint64_t fileSize = FileSize(f);
    // The header holds the signature at 0, the duration at 8, the descriptor count at 12 and the
    // title length at 13.
    uint8_t header[14];
    if (!ReadExact(f, 0, header, sizeof(header))) return kPlyxBadFile;
    if (std::memcmp(header, "VGM2", 4) != 0) return kPlyxBadFile;
    c->duration = Get32(header + 8);
    c->descriptorCount = header[12];
    uint8_t titleLength = header[13];
    uint64_t pos = sizeof(header);
    if (titleLength) {
        uint8_t title[257];
        // The title takes one byte more than its length, at most 256 bytes here. It is read to
        // check that it is there and then dropped.
        if (!ReadExact(f, pos, title, titleLength + 1u)) return kPlyxBadFile;
        pos += titleLength + 1u;
    }
    int r = ParseDescriptors(f, c, &pos, c->descriptorCount);
    if (r != kPlyxOk) return r;
    c->dataStart = pos;
    PacketLayout layout = LayoutOf(*c);

    // End record: the real duration and lengths of a file whose header was not finished.
    if (c->present[kKindEnd] && c->endData[0] >= 2 && c->duration == 0 && fileSize > kSectorSize) {
        // Tried only when the header has no duration and an end descriptor of at least 2 exists.
        // If the record is not found or does not parse, the header's values stay and the open goes
        // on.
        uint64_t at = 0;
        Packet p;
        if (FindEndSector(f, fileSize, Get32(c->endData + 4), &at) &&
            ReadPacketHead(f, at, layout, &p) == kPacketOk && p.stream == c->streamIndex[kKindEnd]) {
            uint8_t payload[24];
            if (ReadPayload(f, p, payload, sizeof(payload))) {
                // The time of the end packet itself serves as the duration.
                c->duration = p.time;
                c->audioLength = Get32(payload + 16);
                c->videoLength = Get32(payload + 20);
                // All ones mean that the index position is not known yet. In a file below 4 GiB
                // the low half decides alone; in a larger one it could be part of a real position,
                // so the high half must be all ones too. The index is then taken to follow the end
                // record.
                bool lowUnknown = static_cast<uint32_t>(c->firstIndexPosition) == 0xFFFFFFFFu;
                bool highUnknown = (c->firstIndexPosition >> 32) == 0xFFFFFFFFu;
                if (c->present[kKindIndex] && lowUnknown && (fileSize < (uint64_t(1) << 32) || highUnknown))
                    c->firstIndexPosition = p.next;
            }
        }
    }
    // The position is still unknown, so go on without an index; Walk then starts at the first
    // video packet.
    if (static_cast<uint32_t>(c->firstIndexPosition) == 0xFFFFFFFFu) c->present[kKindIndex] = false;

    // Key-frame index packets, one after another.
    if (c->present[kKindIndex]) {
        // A low half of 0 means that the index packets start where the packet data starts.
        uint64_t at = static_cast<uint32_t>(c->firstIndexPosition) == 0 ? c->dataStart : c->firstIndexPosition;
        for (;;) {
            // The index packets must follow one another directly: the first byte of another
            // stream, or a filler byte, ends the list. Entries gathered before that stay in use.
            uint8_t first = 0;
            if (!ReadExact(f, at, &first, 1) || first != c->streamIndex[kKindIndex]) break;
            Packet p;
            if (ReadPacketHead(f, at, layout, &p) != kPacketOk || p.payloadSize < 2) break;
            uint8_t countBytes[2];
            if (!ReadExact(f, p.payload, countBytes, 2)) break;
            uint64_t entries = Get16(countBytes);
            // The count in the packet is limited by what the payload and the rest of the file can
            // hold, so a wrong count cannot cause an oversized allocation.
            uint64_t room = std::min<uint64_t>(p.payloadSize - 2, fileSize > p.payload + 2 ? fileSize - p.payload - 2 : 0);
            entries = std::min<uint64_t>(entries, room / kPlyxIndexEntrySize);
            if (entries == 0) break;
            std::vector<uint8_t> raw(entries * kPlyxIndexEntrySize);
            size_t got = ReadAt(f, p.payload + 2, raw.data(), raw.size());
            // After a short read only the entries that arrived whole are used.
            entries = got / kPlyxIndexEntrySize;
            if (entries == 0) break;
            for (uint64_t e = 0; e < entries; ++e) {
                const uint8_t* q = raw.data() + e * kPlyxIndexEntrySize;
                // An entry is laid out as fields of 1, 4, 4, 1 and 8 bytes, without padding.
                c->index.push_back({q[0], Get32(q + 1), Get32(q + 5), q[9], Get64(q + 10)});
            }
            at = p.next;
        }
    }
    if (!c->present[kKindVideo] && !c->present[kKindAudio]) return kPlyxNone;

    // Time table, at most as many entries as its descriptor announced and the file can hold.
    if (c->present[kKindTimeTable]) {
        uint64_t at = Get32(c->timeTableData + 4) | (static_cast<uint64_t>(Get32(c->timeTableData + 8)) << 32);
        uint64_t announced = Get32(c->timeTableData + 12);
        // Bounds the table by the file size before anything is allocated from it.
        announced = std::min<uint64_t>(announced, fileSize / kPlyxTimeEntrySize);
        Packet p;
        uint8_t countBytes[4];
        if (ReadPacketHead(f, at, layout, &p) == kPacketOk && p.payloadSize >= 4 &&
            ReadExact(f, p.payload, countBytes, 4)) {
            // The smallest of three counts wins: the one in the packet, the one in the descriptor,
            // and the number of entries the payload can hold after its 4-byte count.
            uint64_t n = std::min<uint64_t>(Get32(countBytes), announced);
            n = std::min<uint64_t>(n, (p.payloadSize - 4) / kPlyxTimeEntrySize);
            c->timeTable.assign(n * kPlyxTimeEntrySize, 0);
            size_t got = ReadAt(f, p.payload + 4, c->timeTable.data(), c->timeTable.size());
            // Cuts the table back to whole entries when the read came up short.
            c->timeTable.resize(got / kPlyxTimeEntrySize * kPlyxTimeEntrySize);
        } else {
            // A table that cannot be read is dropped, and the file still opens.
            c->present[kKindTimeTable] = false;
        }
    }

    // With a known duration, streams without lengths are not usable.
    if (c->duration != 0) {
        // With a duration of 0 this test is skipped, because the lengths of an unfinished file may
        // be 0 although it has data.
        if (c->videoLength == 0 && c->videoFourth == 0) c->present[kKindVideo] = false;
        if (c->audioLength == 0 && c->audioSecond == 0) c->present[kKindAudio] = false;
        if (!c->present[kKindVideo] && !c->present[kKindAudio]) return kPlyxNone;
    }

    // The first packet of each stream kind.
    uint64_t at = c->dataStart;
    // Walks the packets from the start of the data until each stream still present has shown its
    // first one. If a described stream has no packets, the walk runs on to the end packet or the
    // end of the file.
    for (;;) {
        bool needVideo = c->present[kKindVideo] && !c->sawFirstVideo;
        bool needAudio = c->present[kKindAudio] && !c->sawFirstAudio;
        if (!needVideo && !needAudio) break;
        Packet p;
        PacketResult pr = ReadPacketHead(f, at, layout, &p);
        if (pr == kPacketEnd) break;
        if (pr == kPacketBadStream) {
            // A bad stream number leaves no size to follow, so the search for the next head goes
            // on two bytes later.
            at = p.start + 2;
            continue;
        }
        if (c->present[kKindEnd] && p.stream == c->streamIndex[kKindEnd]) break;
        if (needVideo && p.stream == c->streamIndex[kKindVideo]) {
            c->sawFirstVideo = true;
            c->firstVideoPosition = p.start;
            c->firstVideoTime = p.time;
        } else if (needAudio && p.stream == c->streamIndex[kKindAudio]) {
            c->sawFirstAudio = true;
            c->firstAudioPosition = p.start;
            c->firstAudioTime = p.time;
        }
        at = p.next;
    }
    // A stream that was described but has no packet is reported as absent.
    if (!c->sawFirstVideo) c->present[kKindVideo] = false;
    if (!c->sawFirstAudio) c->present[kKindAudio] = false;
    if (!c->present[kKindVideo] && !c->present[kKindAudio]) return kPlyxNone;
    return kPlyxOk;
}

// --- Locating ---------------------------------------------------------------------------

enum WalkMode { kWalkFirstKeyFrom, kWalkLastKeyUpTo, kWalkFrameAtTime };

// Frame numbers count video packets from 0, and the position is the start of the packet head,
// where reading can resume.
struct WalkAnswer {
    uint32_t frame = 0;
    uint32_t time = 0;  // relative
    uint64_t position = 0;
};

// Times before the base time become 0 instead of wrapping.
uint32_t Relative(const PlyxStream* s, uint32_t time) { return time >= s->baseTime ? time - s->baseTime : 0; }

// The walk behind the key-frame searches, the seek and the time lookup. 1 with an answer,
// 0 when the data ended first (or, for the time lookup, the start cannot be read).
int Walk(PlyxStream* s, WalkMode mode, bool byFrame, uint32_t key, WalkAnswer* answer) {
    const PlyxContainer* c = s->container;
    PacketLayout layout = LayoutOf(*c);
    // Start at the last indexed key frame at or before the key.
    uint64_t pos = s->firstVideoPosition;
    // Must always match pos: an index entry sets both, and from there the walk counts the frames
    // itself.
    uint32_t frame = 0;
    // Skips entries of other streams and those without the key-frame flag. Of the rest, the last
    // in list order that does not pass the key wins: with key frames 0, 30 and 60 and key 45, the
    // walk starts at 30 instead of reading from the beginning.
    for (const PlyxIndexEntry& e : c->index) {
        if (e.stream != s->videoIndex || !(e.flags & 1)) continue;
        uint32_t value = byFrame ? e.frame : Relative(s, e.time);
        if (value <= key) {
            pos = e.position;
            frame = e.frame;
        }
    }
    bool haveAnswer = false;
    bool havePrevious = false;
    WalkAnswer previous;
    bool haveLastKey = false;
    WalkAnswer lastKey;
    bool first = true;
    for (;;) {
        Packet p;
        PacketResult pr = ReadPacketHead(s->file, pos, layout, &p);
        // Returns before the end handling below, so a start that cannot be read is not taken for a
        // frame total.
        if (pr == kPacketEnd && first && mode == kWalkFrameAtTime) return kPlyxNone;
        first = false;
        if (pr == kPacketBadStream) {
            pos = p.start + 2;
            continue;
        }
        if (pr == kPacketEnd || (c->present[kKindEnd] && p.stream == c->streamIndex[kKindEnd])) break;
        // Moves on before the stream test, so packets of other streams are passed over without
        // being counted.
        pos = p.next;
        if (p.stream != s->videoIndex) continue;
        WalkAnswer here{frame++, Relative(s, p.time), p.start};
        bool isKey = p.flags & 1;
        uint32_t value = byFrame ? here.frame : here.time;
        switch (mode) {
        case kWalkFirstKeyFrom:
            // The answer is overwritten by each key frame on the way, so it has a meaning only
            // when the result is kPlyxOk.
            if (isKey) {
                *answer = here;
                if (value >= key) return kPlyxOk;
            }
            break;
        case kWalkLastKeyUpTo:
            // Keeps the latest key frame until the key's own frame is reached, which also proves
            // that this frame exists. With key frames 0 and 30 and key 45, it reads up to 45 and
            // answers 30.
            if (isKey && here.frame <= key) {
                *answer = here;
                haveAnswer = true;
            }
            if (here.frame >= key) {
                // No key frame was met on the way, so the frame reached is the answer itself.
                if (!haveAnswer) *answer = here;
                return kPlyxOk;
            }
            break;
        case kWalkFrameAtTime:
            if (here.time == key) {
                *answer = here;
                return kPlyxOk;
            }
            // Example with key 60, a key frame at time 0 and a plain frame at 40: if the next
            // frame, at 80, is plain, the answer is the one at 40; if it is a key frame, the
            // answer is the one at 0.
            if (here.time > key) {
                // A non-key frame passing the key: the frame before it is the answer. A key frame
                // passing it: the last key frame at or before the key, which decodes on its own.
                if (isKey && haveLastKey)
                    *answer = lastKey;
                else
                    *answer = havePrevious ? previous : here;
                return kPlyxOk;
            }
            if (isKey) {
                lastKey = here;
                haveLastKey = true;
            }
            previous = here;
            havePrevious = true;
            break;
        }
    }
    // The end of the data: the frame total is learnt.
    if (!s->totalKnown) {
        s->totalKnown = true;
        // The counter already points past the last frame, so it equals the total: frames 0 to 99
        // leave 100.
        s->total = frame;
    }
    // A time beyond the last frame gives the last frame.
    if (mode == kWalkFrameAtTime && havePrevious) {
        *answer = previous;
        return kPlyxOk;
    }
    return kPlyxNone;
}

// The codec instance must be closed while its plug-in is still loaded, so the unload comes second.
// The handles are reset, and the null tests let PlyxCreateStream use this on a stream that is only
// partly set up.
void CloseStreamParts(PlyxStream* s) {
    if (s->codecHandle && s->codec.closeCodec) s->codec.closeCodec(s->codecHandle);
    s->codecHandle = nullptr;
    UcfUnloadCodec(&s->codec);
    if (s->file != INVALID_HANDLE_VALUE) CloseHandle(s->file);
    s->file = INVALID_HANDLE_VALUE;
}

// Isolates the lowest set bit through the two's complement: 20 (binary 10100) gives 4.
uint32_t LowestFormat(uint32_t mask) { return mask & (~mask + 1); }

// Bytes for one picture: 320 x 240 needs 115200 as planar, 153600 as packed and 230400 as RGB. The
// size for the stored format is that of a planar picture, not of the compressed frame.
size_t OutputSize(const PlyxStream* s, uint32_t format) {
    size_t pixels = static_cast<size_t>(s->width) * s->height;
    switch (format) {
    case kPlyxFormatStored:
    case kPlyxFormatPlanar: return pixels * 3 / 2;
    case kPlyxFormatPacked4:
    case kPlyxFormatPacked8: return pixels * 2;
    default: return pixels * 3;
    }
}

// Grows `buffer` to at least `size` bytes, the new ones zero; false when memory runs out.
bool Grow(std::vector<uint8_t>* buffer, size_t size) {
    // The buffers do not shrink, so their size can exceed the current frame; the callers keep the
    // used length themselves.
    if (buffer->size() >= size) return true;
    try {
        buffer->resize(size, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

// Bits 20 to 27 may differ as long as the plug-in's id is not lower; the other bits must match.
// Plug-in 0x00210027 fits file 0x00010027, but not the other way round.
bool PlyxCodecIdFits(uint32_t plugin, uint32_t file) {
    if (plugin == file) return true;
    return ((plugin ^ file) & ~0x0FF00000u) == 0 && plugin >= file;
}

int PlyxOpenContainer(PlyxContainerParams* params) {
    if (!params) return kPlyxBadArgument;
    // Cleared before any work, so a failed open leaves no container behind. The old pointer is
    // overwritten without being freed, so an earlier container must be closed first.
    params->hasVideo = 0;
    params->hasAudio = 0;
    params->container = nullptr;
    PlyxContainer* c = new (std::nothrow) PlyxContainer();
    if (!c) return kPlyxNoMemory;
    int r;
    // The vectors filled during parsing may throw; the exception is turned into a result code
    // here.
    try {
        r = OpenContainer(params, c);
    } catch (const std::bad_alloc&) {
        r = kPlyxNoMemory;
    }
    if (r != kPlyxOk) {
        delete c;
        return r;
    }
    params->hasVideo = c->present[kKindVideo] ? 1 : 0;
    params->hasAudio = c->present[kKindAudio] ? 1 : 0;
    // From here params owns the container, until PlyxCloseContainer deletes it.
    params->container = c;
    return kPlyxOk;
}

// All ones mark a missing container, because 0 can be a stored length.
uint64_t PlyxGetVideoLength(PlyxContainerParams* params) {
    if (!params || !params->container) return ~uint64_t(0);
    return params->container->videoLength;
}

// Streams keep a plain pointer to the container, so they must be destroyed before this call.
// Closing twice, or with null, does nothing and still succeeds.
int PlyxCloseContainer(PlyxContainerParams* params) {
    if (params) {
        delete params->container;
        params->container = nullptr;
    }
    return kPlyxOk;
}

int PlyxCreateStream(PlyxContainerParams* params, PlyxStream** out) {
    if (!params || !params->container || !out) return kPlyxBadArgument;
    PlyxContainer* c = params->container;
    PlyxStream* s = new (std::nothrow) PlyxStream();
    if (!s) return kPlyxNoMemory;
    // Each failure after the allocation goes through here, so the file, codec and stream are
    // released and the caller's pointer stays unchanged.
    auto fail = [&](int code) {
        CloseStreamParts(s);
        delete s;
        return code;
    };
    // Borrowed, not owned.
    s->container = c;
    s->file = OpenShared(params->filePath);
    if (s->file == INVALID_HANDLE_VALUE) return fail(kPlyxBadFile);
    if (!c->present[kKindVideo]) return fail(kPlyxNoVideo);
    std::string folder = params->codecFolder ? params->codecFolder : "";
    // Of the plug-ins the scan returns for this codec id, the first is loaded.
    std::vector<std::string> names = UcfScanCodecFolder(folder, 1, 1, c->videoCodecId);
    if (names.empty()) return fail(kPlyxNoCodec);
    if (!UcfLoadCodec(UcfFolderPrefix(folder) + names.front(), &s->codec)) return fail(kPlyxCodecLoadFailed);
    void* handle = nullptr;
    s->codec.initCodec(c->codecHeader, &handle);
    // Success is judged by the handle alone, which is why it is preset to null.
    if (!handle) return fail(kPlyxCodecInitFailed);
    s->codecHandle = handle;
    // Zeroed so that values the plug-in does not fill in read as 0; the first three are used.
    uint32_t format[16] = {};
    s->codec.askFormat(handle, format);
    s->width = format[0];
    s->height = format[1];
    s->thirdValue = format[2];
    // The picture comes from the file's codec header: one beyond the pixel limit is refused as
    // the buffers it needs (lengths are 32-bit, and its RGB size fits them).
    if (static_cast<uint64_t>(s->width) * s->height > kPlyxMaxPixels) return fail(kPlyxNoMemory);
    // The size of one planar picture, 460800 bytes for 640 x 480. It also serves as the upper
    // limit for a compressed frame in PlyxDecodeFrame.
    s->frameCapacity = static_cast<uint64_t>(s->width) * s->height * 3 / 2;
    s->format = kPlyxFormatStored;
    s->videoIndex = c->streamIndex[kKindVideo];
    s->firstVideoPosition = c->firstVideoPosition;
    // Relative times count from the earlier of the first video and first audio packet. With video
    // starting at 120 and audio at 100 the base is 100, and the first video frame has relative
    // time 20.
    if (c->sawFirstVideo && c->sawFirstAudio && c->present[kKindAudio])
        s->baseTime = std::min(c->firstVideoTime, c->firstAudioTime);
    else
        s->baseTime = c->firstVideoTime;
    *out = s;
    return kPlyxOk;
}

// With mode 1 the key is a frame number, otherwise a relative time. The outputs may be null and
// are written only on success.
int PlyxFindKeyFrameFrom(PlyxContainerParams*, int mode, uint32_t key, uint32_t* keyFrame, uint32_t* relativeTime,
                         PlyxStream* stream) {
    if (!stream) return kPlyxBadArgument;
    WalkAnswer a;
    int r = Walk(stream, kWalkFirstKeyFrom, mode == 1, key, &a);
    if (r != kPlyxOk) return r;
    if (keyFrame) *keyFrame = a.frame;
    if (relativeTime) *relativeTime = a.time;
    return kPlyxOk;
}

int PlyxGetStreamInfo(PlyxContainerParams*, PlyxStreamInfo* info, PlyxStream* stream) {
    if (!stream || !info) return kPlyxBadArgument;
    const PlyxContainer* c = stream->container;
    *info = PlyxStreamInfo();
    // One bit for each of the five formats, the same masks that PlyxSetOutputFormat accepts.
    info->formats = 0x1F;
    info->width = stream->width;
    info->height = stream->height;
    info->thirdValue = stream->thirdValue;
    // The stored value is in milliseconds: 90500 gives 90.5.
    info->seconds = Get32(c->type6Data + 2) * 0.001;
    info->constant = 0x21;
    // Points into the container, so it is valid only while the container is open.
    info->videoDescriptor = c->videoDescriptor;
    return kPlyxOk;
}

int PlyxSetOutputFormat(PlyxContainerParams*, uint32_t formatMask, PlyxStream* stream) {
    if (!stream || formatMask < 1 || formatMask > 31) return kPlyxBadArgument;
    // A mask may offer several formats; the lowest bit wins.
    uint32_t format = LowestFormat(formatMask);
    if (format == stream->format) return kPlyxOk;
    size_t size = OutputSize(stream, format);
    if (stream->output.size() < size) {
        try {
            // Frees the old buffer before allocating the new one, so both are not held at once. A
            // picture pointer handed out earlier becomes invalid here.
            std::vector<uint8_t>().swap(stream->output);
            stream->output.assign(size, 0);
        } catch (const std::bad_alloc&) {
            return kPlyxNoMemory;
        }
    }
    // Set only once the buffer exists; when memory runs out the old format stays in effect.
    stream->format = format;
    return kPlyxOk;
}

int PlyxSeekKeyFrame(PlyxContainerParams*, uint32_t keyFrame, PlyxStream* stream) {
    if (!stream) return kPlyxBadArgument;
    WalkAnswer a;
    int r = Walk(stream, kWalkLastKeyUpTo, true, keyFrame, &a);
    // Tested before the walk's result, because the walk may just have learnt the total. With 100
    // frames, asking for 101 gives kPlyxBadArgument, while 100 gives the walk's kPlyxNone.
    if (stream->totalKnown && keyFrame > stream->total) return kPlyxBadArgument;
    if (r != kPlyxOk) return r;
    // The file position and the frame number describe the same key frame and must change together,
    // since PlyxDecodeFrame counts on from them.
    stream->position = a.position;
    stream->decodePosition = a.frame;
    stream->hasDecodePosition = true;
    // Selects the vector code for packing. Decoding requires a seek first, so the flag is set by
    // then.
    stream->mmx = (pixel::GetCpuFeatureFlags() & pixel::kCpuMmx) != 0;
    return kPlyxOk;
}

// Reads and decodes each frame from the current decode position up to the target, then returns the
// target only. It needs a seek beforehand. A target before the decode position decodes nothing and
// returns kPlyxOk with null data, so going back takes a new seek.
int PlyxDecodeFrame(PlyxContainerParams*, uint32_t target, const uint8_t** data, uint32_t* length,
                    uint32_t* relativeTime, int* endFlag, PlyxStream* stream) {
    if (!stream || !stream->codecHandle || !stream->hasDecodePosition) return kPlyxBadArgument;
    const PlyxContainer* c = stream->container;
    PacketLayout layout = LayoutOf(*c);
    if (data) *data = nullptr;
    if (length) *length = 0;
    if (endFlag) *endFlag = 0;
    bool decoded = false;
    const uint64_t fileSize = FileSize(stream->file);
    uint32_t lastTime = 0;
    uint64_t lastSize = 0;
    // After a seek to key frame 30 with target 45, 16 frames go through the plug-in, the first 15
    // marked as skipped.
    for (uint32_t f = stream->decodePosition; f <= target; ++f) {
        bool found = false;
        for (;;) {
            Packet p;
            PacketResult pr = ReadPacketHead(stream->file, stream->position, layout, &p);
            if (pr != kPacketOk) break;
            if (c->present[kKindEnd] && p.stream == c->streamIndex[kKindEnd]) break;
            if (p.stream != stream->videoIndex) {
                stream->position = p.next;
                continue;
            }
            // A frame larger than the picture's buffer, or reaching past the end of the file,
            // ends the reading; the buffer grows only to frames the file holds.
            if (p.payloadSize > stream->frameCapacity || p.payload + p.payloadSize > fileSize) break;
            size_t n = static_cast<size_t>(p.payloadSize);
            // The plug-in is told it has kPlyxPlugInReadLimit bytes whatever the frame size, so
            // the buffer must hold at least that many. Stored frames do not go to the plug-in and
            // need just their own size.
            size_t room = stream->format == kPlyxFormatStored ? n : std::max<size_t>(n, kPlyxPlugInReadLimit);
            if (!Grow(&stream->compressed, room)) return kPlyxNoMemory;
            if (ReadAt(stream->file, p.payload, stream->compressed.data(), n) != n) break;
            // Zeros after the frame where the plug-in may read (the rest of a longer frame before).
            if (stream->compressedUsed > n)
                std::fill(stream->compressed.begin() + static_cast<std::ptrdiff_t>(n),
                          stream->compressed.begin() + static_cast<std::ptrdiff_t>(stream->compressedUsed), 0);
            // Remembered for the clearing above: when a frame of 900 bytes is followed by one of
            // 500, bytes 500 to 899 are zeroed.
            stream->compressedUsed = n;
            // Advances only after the frame was read in full, so a failed read leaves the position
            // at that packet.
            stream->position = p.next;
            lastTime = Relative(stream, p.time);
            lastSize = n;
            found = true;
            break;
        }
        if (!found) {
            if (endFlag) *endFlag = 1;
            if (!stream->totalKnown) {
                // Frames 0 to f - 1 were found, so f is the total.
                stream->totalKnown = true;
                stream->total = f;
            }
            // Keeps the frame number in step with the file position, so a later call tries this
            // same frame again.
            stream->decodePosition = f;
            decoded = false;
            break;
        }
        if (stream->format != kPlyxFormatStored) {
            bool rgb = stream->format == kPlyxFormatRgb24;
            bool packed = stream->format == kPlyxFormatPacked4 || stream->format == kPlyxFormatPacked8;
            if (!Grow(&stream->output, OutputSize(stream, stream->format)) ||
                (packed && !Grow(&stream->planar, static_cast<size_t>(stream->frameCapacity))))
                return kPlyxNoMemory;
            // Packed formats are decoded to an intermediate planar picture first; the others go
            // straight into the output buffer.
            uint8_t* out = (rgb || stream->format == kPlyxFormatPlanar) ? stream->output.data() : stream->planar.data();
            // Frames before the target are needed only for the decoder's state, so they carry the
            // skip flag.
            uint32_t flags = (rgb ? 0u : uint32_t(kUcfFlagPlanar)) | (f < target ? uint32_t(kUcfFlagSkipFrame) : 0u);
            uint32_t produced = 0;
            stream->codec.processFrame(stream->codecHandle, out, &produced, flags, stream->compressed.data(),
                                       kPlyxPlugInReadLimit, 0);
        }
        stream->decodePosition = f + 1;
        decoded = f == target;
        // Without this, a target of UINT32_MAX would let f wrap to 0 and the loop would not end.
        if (f == UINT32_MAX) break;
    }
    // Still kPlyxOk: null data, and the end flag if reading stopped, tell the caller that there is
    // no picture. The relative time is not written.
    if (!decoded) return kPlyxOk;
    // Packing runs once, for the target frame; skipped frames are not converted.
    if (stream->format == kPlyxFormatPacked4 || stream->format == kPlyxFormatPacked8)
        PlyxPack422(stream->planar.data(), stream->output.data(), stream->width, stream->height, stream->format,
                    c->videoCodecId == kPictureOrderCodec, stream->mmx);
    if (stream->format == kPlyxFormatStored) {
        // The returned pointers refer to the stream's own buffers, so the next decode may
        // overwrite or move the data, and destroying the stream frees it.
        if (data) *data = stream->compressed.data();
        if (length) *length = static_cast<uint32_t>(lastSize);
    } else {
        if (data) *data = stream->output.data();
        if (length) *length = static_cast<uint32_t>(OutputSize(stream, stream->format));
    }
    if (relativeTime) *relativeTime = lastTime;
    return kPlyxOk;
}

// Only blocks decoding until the next seek; the plug-in instance, the buffers and the learnt total
// are kept.
int PlyxResetDecoder(PlyxContainerParams*, PlyxStream* stream) {
    if (!stream) return kPlyxBadArgument;
    stream->hasDecodePosition = false;
    return kPlyxOk;
}

// The container is left alone, since it belongs to the caller's params.
int PlyxDestroyStream(PlyxContainerParams*, PlyxStream* stream) {
    if (!stream) return kPlyxBadArgument;
    CloseStreamParts(stream);
    delete stream;
    return kPlyxOk;
}

int PlyxFrameAtTime(PlyxContainerParams*, PlyxStream* stream, uint32_t* relativeTime, uint32_t* frame) {
    if (!stream || !relativeTime || !frame) return kPlyxBadArgument;
    // The walk may learn the frame total when it reaches the end. Both values are put back
    // afterwards, so a time lookup does not change how a later PlyxSeekKeyFrame judges its frame
    // number.
    bool known = stream->totalKnown;
    uint32_t total = stream->total;
    WalkAnswer a;
    // relativeTime is both input and output: the wanted time goes in and the time of the frame
    // found comes out. On failure neither output is changed.
    int r = Walk(stream, kWalkFrameAtTime, false, *relativeTime, &a);
    stream->totalKnown = known;
    stream->total = total;
    if (r != kPlyxOk) return r;
    *frame = a.frame;
    *relativeTime = a.time;
    return kPlyxOk;
}

// What opening a media file may cost before FFmpeg builds anything from it, and what taking
// one picture from a movie may decode.
//
// FFmpeg's reader of ISO base media files (MP4, MOV, 3GP) builds its whole sample index when
// the file is opened, from the counts the file's boxes declare: a sample table whose samples
// all have one declared size holds no entry of its own, so a few hundred bytes can declare
// eighty million samples and cost gigabytes. The counts are read here first and held against
// what a file of that size can hold: every sample of a track indexed sample by sample takes
// at least one byte of the file, a table lies inside its box, and a track has few samples
// shorter than a millisecond (those are read by the hundred thousand when the streams are
// probed, as nothing else ends the probe).
//
// The reader takes a box of a known type wherever it finds one inside the boxes it reads (a
// sample size box inside a data information box, or among a sample entry's own boxes, counts
// all the same, for the track read last), and a box larger than the box around it is read up
// to that box's end. So the boxes are found twice: walked as the reader walks them (every box
// it reads boxes in, each child cut at its parent's end), and searched for in every byte
// outside the media data (a candidate being a type whose size field before it gives a box
// that lies inside its top-level box, or, among a sample entry's boxes, one cut at the end of
// its sample description). A track's counts are those of the boxes inside its track box;
// duplicates add up, which only ever counts more.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/media/ffcommon.h"

namespace plat::media {
namespace {

constexpr uint32_t Tag(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 | static_cast<uint8_t>(s[3]);
}

uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint64_t Be64(const uint8_t* p) { return static_cast<uint64_t>(Be32(p)) << 32 | Be32(p + 4); }

// Samples shorter than a millisecond a track may hold.
constexpr uint64_t kShortSamples = 4096;
// Index entries any file may declare beyond one a byte.
constexpr uint64_t kEntrySlack = 4096;
// The most header bytes a compressed movie header may inflate to, and the most bytes zlib
// makes of one byte.
constexpr uint64_t kMaxInflatedHeader = 64ull << 20;
constexpr uint64_t kZlibMaxRatio = 1032;
// Compressed headers inside compressed headers, and boxes inside boxes, at most.
constexpr int kMaxInflateDepth = 4;
constexpr int kMaxBoxDepth = 32;

// Bytes of the file, or of an inflated header, read at an offset.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // All `n` bytes at `at`, or false.
    virtual bool Read(int64_t at, void* to, size_t n) const = 0;
    virtual int64_t Size() const = 0;
};

class FileSource final : public ByteSource {
public:
    FileSource(int fd, int64_t size) : fd_(fd), size_(size) {}
    bool Read(int64_t at, void* to, size_t n) const override {
        auto* out = static_cast<uint8_t*>(to);
        while (n) {
            const ssize_t got = pread(fd_, out, n, at);
            if (got <= 0) return false;
            out += got;
            at += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }
    int64_t Size() const override { return size_; }

private:
    int fd_;
    int64_t size_;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool Read(int64_t at, void* to, size_t n) const override {
        if (at < 0 || static_cast<uint64_t>(at) > bytes_.size() || n > bytes_.size() - static_cast<size_t>(at))
            return false;
        std::memcpy(to, bytes_.data() + at, n);
        return true;
    }
    int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }

private:
    std::vector<uint8_t> bytes_;
};

// A candidate box: its type, where it starts and where its body starts and ends.
struct Box {
    uint32_t type;
    int64_t start, body, end;
};

bool Wanted(uint32_t type) {
    switch (type) {
        case Tag("trak"): case Tag("mdhd"): case Tag("hdlr"): case Tag("mvhd"): case Tag("stsz"):
        case Tag("stz2"): case Tag("stts"): case Tag("stco"): case Tag("co64"): case Tag("stsc"):
        case Tag("stss"): case Tag("stps"): case Tag("ctts"): case Tag("elst"): case Tag("trun"):
        case Tag("tfra"): case Tag("sidx"): case Tag("cmov"): case Tag("stsd"):
            return true;
        default:
            return false;
    }
}

// The candidates of the wanted types in [begin, end). A candidate lies inside that range,
// except in a sample description (`entries`, as walked): the reader reads the boxes after a
// sample entry's own fields up to the entry's end, so a box there past its end counts, cut
// at the description's end. Elsewhere a size past the range is taken for bytes that only
// look like a box (text, pictures).
void Search(const ByteSource& src, int64_t begin, int64_t end, const std::vector<Box>& entries,
            std::vector<Box>& out) {
    constexpr int64_t kBlock = 1 << 16, kAhead = 12;
    std::vector<uint8_t> buf(static_cast<size_t>(kBlock + 4 + kAhead));
    for (int64_t at = begin; at < end; at += kBlock) {
        // The block of type positions [at, at + kBlock), with the size field before each and
        // a 64-bit size after it.
        const int64_t from = std::max(begin, at - 4), to = std::min(end, at + kBlock + kAhead);
        const size_t n = static_cast<size_t>(to - from);
        if (!src.Read(from, buf.data(), n)) return;
        for (int64_t p = std::max(at, begin + 4); p + 4 <= std::min(end, at + kBlock); ++p) {
            const uint8_t* typeBytes = buf.data() + (p - from);
            const uint32_t type = Be32(typeBytes);
            if (!Wanted(type)) continue;
            const int64_t start = p - 4;
            uint64_t size = Be32(typeBytes - 4);
            int64_t header = 8;
            if (size == 1) {
                if (p + 12 > to) continue;
                size = Be64(typeBytes + 4);
                header = 16;
            } else if (size == 0) {
                size = static_cast<uint64_t>(end - start);
            }
            if (size < static_cast<uint64_t>(header) || start + header > end) continue;
            int64_t boxEnd = size > static_cast<uint64_t>(end - start) ? -1 : start + static_cast<int64_t>(size);
            for (const Box& e : entries)
                if (boxEnd < 0 && start >= e.body && start + header <= e.end) boxEnd = e.end;
            if (boxEnd < 0) continue;
            out.push_back({type, start, start + header, boxEnd});
        }
    }
}

// The boxes the reader reads boxes in.
bool Container(uint32_t type) {
    switch (type) {
        case Tag("moov"): case Tag("trak"): case Tag("mdia"): case Tag("minf"): case Tag("stbl"):
        case Tag("dinf"): case Tag("edts"): case Tag("mvex"): case Tag("moof"): case Tag("traf"):
        case Tag("tref"): case Tag("udta"): case Tag("sinf"): case Tag("schi"): case Tag("mfra"):
        case Tag("ilst"): case Tag("wave"): case Tag("meta"):
            return true;
        default:
            return false;
    }
}

// The boxes as the reader walks [begin, end): each box cut at the end of the one around it.
void Walk(const ByteSource& src, int64_t begin, int64_t end, int depth, std::vector<Box>& out) {
    if (depth > kMaxBoxDepth) return;
    for (int64_t at = begin; at + 8 <= end;) {
        uint8_t head[16];
        if (!src.Read(at, head, 8)) return;
        uint64_t size = Be32(head);
        const uint32_t type = Be32(head + 4);
        int64_t header = 8;
        if (size == 1) {
            if (at + 16 > end || !src.Read(at + 8, head + 8, 8)) return;
            size = Be64(head + 8);
            header = 16;
        } else if (size == 0) {
            size = static_cast<uint64_t>(end - at);
        }
        if (size < static_cast<uint64_t>(header)) return;  // a terminator, or damage: the list ends
        const int64_t boxEnd = size > static_cast<uint64_t>(end - at) ? end : at + static_cast<int64_t>(size);
        if (Wanted(type)) out.push_back({type, at, at + header, boxEnd});
        if (Container(type)) {
            // A full-box meta starts its boxes after its version and flags.
            uint8_t vf[4] = {1};
            const bool full = type == Tag("meta") && at + header + 4 <= boxEnd && src.Read(at + header, vf, 4) &&
                              !vf[0] && !vf[1] && !vf[2] && !vf[3];
            Walk(src, at + header + (full ? 4 : 0), boxEnd, depth + 1, out);
        }
        at = boxEnd;
    }
}

struct Track {
    uint32_t handler = 0;
    uint32_t timescale = 0;
    uint64_t samples = 0;       // the sample size boxes' counts
    uint64_t chunks = 0;
    uint64_t timedSamples = 0;  // samples the time-to-sample tables cover
    uint64_t shortSamples = 0;  // of those, samples under a millisecond
    uint64_t timeEntries = 0;
    uint32_t firstDelta = 0;
    uint64_t edits = 0;
};

struct Weighing {
    uint32_t movieScale = 0;
    int tracks = 0;
    uint64_t entries = 0;        // index entries the tracks make
    uint64_t editedEntries = 0;  // the same with every edit of a track copying its index
    uint64_t fragmentSamples = 0;
    uint64_t inflated = 0;
    bool refused = false;
};

bool TableFits(uint64_t header, uint64_t entries, uint64_t entryBytes, int64_t bodyBytes) {
    if (bodyBytes < 0) return false;
    if (entryBytes && entries > (static_cast<uint64_t>(bodyBytes) + entryBytes) / entryBytes) return false;
    return header + entries * entryBytes <= static_cast<uint64_t>(bodyBytes);
}

void Weigh(const ByteSource& src, int64_t fileBytes, int depth, Weighing& w);

void FinishTrack(const Track& t, Weighing& w) {
    // Old uncompressed sound (one time entry of one unit) is indexed by pieces of chunks.
    const bool chunked = t.handler == Tag("soun") && t.timeEntries == 1 && t.firstDelta == 1;
    const uint64_t entries = chunked ? t.chunks + t.samples / 1024 : t.samples;
    if (!chunked) {
        const uint64_t untimed = t.samples > t.timedSamples ? t.samples - t.timedSamples : 0;
        if (t.shortSamples + untimed > kShortSamples) w.refused = true;
    }
    w.entries += entries;
    w.editedEntries += entries * std::max<uint64_t>(1, std::min<uint64_t>(t.edits, 1u << 20));
}

// A time-to-sample table: how many samples it times, and how many last under 1 ms.
void WeighTimes(const ByteSource& src, const Box& box, uint64_t scale, Weighing& w, Track& t) {
    uint8_t head[8];
    const int64_t bodyBytes = box.end - box.body;
    if (bodyBytes < 8 || !src.Read(box.body, head, 8)) return;
    const uint64_t entries = Be32(head + 4);
    if (!TableFits(8, entries, 8, bodyBytes)) {
        w.refused = true;
        return;
    }
    const bool first = t.timeEntries == 0;
    t.timeEntries += entries;
    std::vector<uint8_t> block(8 * 4096);
    for (uint64_t done = 0; done < entries;) {
        const uint64_t n = std::min<uint64_t>(4096, entries - done);
        if (!src.Read(box.body + 8 + static_cast<int64_t>(done * 8), block.data(), n * 8)) return;
        for (uint64_t i = 0; i < n; ++i) {
            const uint64_t count = Be32(&block[i * 8]), delta = Be32(&block[i * 8 + 4]);
            if (first && done + i == 0) t.firstDelta = static_cast<uint32_t>(delta);
            t.timedSamples += count;
            if (delta * 1000 < scale) t.shortSamples += count;
        }
        done += n;
    }
}

// A compressed movie header (zlib): inflated and weighed like a file of its own.
void WeighCompressedHeader(const ByteSource& src, const Box& box, int64_t fileBytes, int depth, Weighing& w) {
    uint32_t method = 0;
    int64_t data = -1, dataBytes = 0;
    for (int64_t at = box.body; at + 8 <= box.end;) {
        uint8_t head[12];
        if (!src.Read(at, head, 8)) return;
        const uint64_t size = Be32(head);
        if (size < 8 || size > static_cast<uint64_t>(box.end - at)) break;
        const uint32_t type = Be32(head + 4);
        if (type == Tag("dcom") && size >= 12 && src.Read(at + 8, head + 8, 4)) method = Be32(head + 8);
        if (type == Tag("cmvd")) data = at + 8, dataBytes = static_cast<int64_t>(size) - 8;
        at += static_cast<int64_t>(size);
    }
    if (method != Tag("zlib") || data < 0 || dataBytes < 4) return;  // the reader refuses it
    if (depth >= kMaxInflateDepth) {
        w.refused = true;
        return;
    }
    uint8_t lenBytes[4];
    if (!src.Read(data, lenBytes, 4)) return;
    const uint64_t declared = Be32(lenBytes), packed = static_cast<uint64_t>(dataBytes - 4);
    if (declared > kMaxInflatedHeader || packed > kMaxInflatedHeader || declared > packed * kZlibMaxRatio + 64 ||
        w.inflated + declared > kMaxInflatedHeader) {
        w.refused = true;
        return;
    }
    std::vector<uint8_t> in(packed), out(declared ? declared : 1);
    if (packed && !src.Read(data + 4, in.data(), packed)) return;
    uLongf got = static_cast<uLongf>(declared);
    if (uncompress(out.data(), &got, in.data(), static_cast<uLong>(packed)) != Z_OK) return;
    w.inflated += got;
    out.resize(got);
    const MemorySource inner(std::move(out));
    Weigh(inner, fileBytes, depth + 1, w);
}

// The table boxes that must lie inside their boxes, with their entry sizes.
bool TableBoxFits(const ByteSource& src, const Box& box, uint64_t* count) {
    uint8_t b[32] = {};
    const int64_t bodyBytes = box.end - box.body;
    const size_t have = static_cast<size_t>(std::min<int64_t>(bodyBytes, sizeof b));
    *count = 0;
    if (!have || !src.Read(box.body, b, have)) return true;
    switch (box.type) {
        case Tag("stsz"):
            if (have < 12) return true;
            *count = Be32(b + 8);
            return Be32(b + 4) != 0 || TableFits(12, *count, 4, bodyBytes);
        case Tag("stz2"):
            if (have < 12) return true;
            *count = Be32(b + 8);
            return 12 + (*count * b[7] + 7) / 8 <= static_cast<uint64_t>(bodyBytes);
        case Tag("stco"):
        case Tag("co64"):
        case Tag("stsc"):
        case Tag("stss"):
        case Tag("stps"):
        case Tag("ctts"): {
            if (have < 8) return true;
            *count = Be32(b + 4);
            const uint64_t each = box.type == Tag("stsc") ? 12 : box.type == Tag("ctts") || box.type == Tag("co64") ? 8 : 4;
            return TableFits(8, *count, each, bodyBytes);
        }
        case Tag("elst"):
            if (have < 8) return true;
            *count = Be32(b + 4);
            return TableFits(8, *count, b[0] == 1 ? 20 : 12, bodyBytes);
        case Tag("trun"): {
            if (have < 8) return true;
            const uint32_t flags = Be32(b) & 0xFFFFFF;
            *count = Be32(b + 4);
            const uint64_t header = 8 + (flags & 1 ? 4 : 0) + (flags & 4 ? 4 : 0);
            const uint64_t each = (flags & 0x100 ? 4 : 0) + (flags & 0x200 ? 4 : 0) + (flags & 0x400 ? 4 : 0) +
                                  (flags & 0x800 ? 4 : 0);
            return TableFits(header, *count, each, bodyBytes);
        }
        case Tag("tfra"): {
            if (have < 16) return true;
            const uint32_t sizes = Be32(b + 8);
            const uint64_t each = (b[0] == 1 ? 16 : 8) + ((sizes >> 4) & 3) + ((sizes >> 2) & 3) + (sizes & 3) + 3;
            return TableFits(16, Be32(b + 12), each, bodyBytes);
        }
        case Tag("sidx"): {
            const size_t at = b[0] == 1 ? 30 : 22;
            if (have < at + 2) return true;
            return TableFits(at + 2, static_cast<uint64_t>(b[at]) << 8 | b[at + 1], 12, bodyBytes);
        }
        default:
            return true;
    }
}

void Weigh(const ByteSource& src, int64_t fileBytes, int depth, Weighing& w) {
    const int64_t size = src.Size();
    std::vector<Box> boxes;
    Walk(src, 0, size, 0, boxes);
    std::vector<Box> entries;
    for (const Box& b : boxes)
        if (b.type == Tag("stsd")) entries.push_back(b);
    // Every top-level box but the media data searched.
    for (int64_t at = 0; at + 8 <= size;) {
        uint8_t head[16];
        if (!src.Read(at, head, 8)) break;
        uint64_t boxSize = Be32(head);
        const uint32_t type = Be32(head + 4);
        if (boxSize == 1) {
            if (at + 16 > size || !src.Read(at + 8, head + 8, 8)) break;
            boxSize = Be64(head + 8);
        } else if (boxSize == 0) {
            boxSize = static_cast<uint64_t>(size - at);
        }
        if (boxSize < 8) {
            Search(src, at, size, entries, boxes);  // damage: the rest is searched
            break;
        }
        const int64_t boxEnd = boxSize > static_cast<uint64_t>(size - at) ? size : at + static_cast<int64_t>(boxSize);
        if (type != Tag("mdat")) Search(src, at, boxEnd, entries, boxes);
        at = boxEnd;
    }
    // A box both walked and found counts once, as walked.
    std::stable_sort(boxes.begin(), boxes.end(),
                     [](const Box& a, const Box& b) { return a.start != b.start ? a.start < b.start : a.type < b.type; });
    boxes.erase(std::unique(boxes.begin(), boxes.end(),
                            [](const Box& a, const Box& b) { return a.start == b.start && a.type == b.type; }),
                boxes.end());
    std::vector<Box> tracks;
    for (const Box& b : boxes) {
        if (b.type == Tag("trak")) tracks.push_back(b);
        if (b.type == Tag("mvhd") && !w.movieScale) {
            uint8_t m[24];
            if (b.end - b.body >= 24 && src.Read(b.body, m, 24)) w.movieScale = m[0] == 1 ? Be32(m + 20) : Be32(m + 12);
        }
    }
    w.tracks += static_cast<int>(tracks.size());
    if (w.tracks > kMaxMediaStreams) {
        w.refused = true;
        return;
    }
    std::vector<Track> facts(tracks.size());
    for (const Box& b : boxes) {
        if (w.refused) return;
        if (b.type == Tag("cmov")) {
            WeighCompressedHeader(src, b, fileBytes, depth, w);
            continue;
        }
        uint64_t count = 0;
        if (!TableBoxFits(src, b, &count)) {
            w.refused = true;
            return;
        }
        if (b.type == Tag("trun")) w.fragmentSamples += count;
        for (size_t k = 0; k < tracks.size(); ++k) {
            if (b.start <= tracks[k].start || b.end > tracks[k].end) continue;
            Track& t = facts[k];
            uint8_t m[24] = {};
            const bool head = b.end - b.body >= 24 && src.Read(b.body, m, 24);
            switch (b.type) {
                case Tag("mdhd"):
                    if (head && !t.timescale) t.timescale = m[0] == 1 ? Be32(m + 20) : Be32(m + 12);
                    break;
                case Tag("hdlr"):
                    if (b.end - b.body >= 12 && src.Read(b.body, m, 12) && !t.handler) t.handler = Be32(m + 8);
                    break;
                case Tag("stsz"):
                case Tag("stz2"):
                    t.samples += count;
                    break;
                case Tag("stco"):
                case Tag("co64"):
                    t.chunks += count;
                    break;
                case Tag("elst"):
                    t.edits = std::max(t.edits, count);
                    break;
                default:
                    break;
            }
        }
    }
    // The time tables last: a track's time scale is known by then.
    for (const Box& b : boxes)
        for (size_t k = 0; k < tracks.size() && b.type == Tag("stts"); ++k)
            if (b.start > tracks[k].start && b.end <= tracks[k].end) {
                const uint64_t scale = facts[k].timescale ? facts[k].timescale : w.movieScale ? w.movieScale : 1;
                WeighTimes(src, b, scale, w, facts[k]);
            }
    for (const Track& t : facts) FinishTrack(t, w);
}

bool IsMovieReader(const AVInputFormat* format) {
    return format && format->name && std::strstr(format->name, "mov") != nullptr &&
           std::strstr(format->name, "mp4") != nullptr;
}

}  // namespace

MovieBoxes WeighMovieBoxes(const std::string& native) {
    const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return MovieBoxes::kRefused;
    struct stat st{};
    Weighing w;
    int64_t fileBytes = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        fileBytes = st.st_size;
        const FileSource src(fd, fileBytes);
        Weigh(src, fileBytes, 0, w);
    } else {
        w.refused = true;
    }
    close(fd);
    if (w.refused) return MovieBoxes::kRefused;
    const uint64_t room = static_cast<uint64_t>(fileBytes) + kEntrySlack;
    if (w.entries + w.fragmentSamples > room) return MovieBoxes::kRefused;
    if (w.editedEntries + w.fragmentSamples > room) return MovieBoxes::kWithoutEditLists;
    return MovieBoxes::kAllowed;
}

int OpenMediaFile(AVFormatContext** ctx, const std::string& native) {
    *ctx = nullptr;
    if (native.empty()) return AVERROR(ENOENT);
    // The reader avformat_open_input would choose: one that reads files by name, else the
    // one the file's first bytes name.
    AVProbeData byName{};
    byName.filename = native.c_str();
    int score = AVPROBE_SCORE_RETRY;
    const AVInputFormat* format = av_probe_input_format2(&byName, 0, &score);
    if (!format) {
        AVIOContext* pb = nullptr;
        if (avio_open(&pb, native.c_str(), AVIO_FLAG_READ) < 0) return AVERROR(ENOENT);
        const int probed = av_probe_input_buffer2(pb, &format, native.c_str(), nullptr, 0, 0);
        avio_closep(&pb);
        if (probed < 0 || !format) return AVERROR_INVALIDDATA;
    }
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "max_streams", kMaxMediaStreams, 0);
    if (IsMovieReader(format)) {
        switch (WeighMovieBoxes(native)) {
            case MovieBoxes::kRefused:
                av_dict_free(&options);
                return AVERROR_INVALIDDATA;
            case MovieBoxes::kWithoutEditLists:
                av_dict_set(&options, "ignore_editlist", "1", 0);
                break;
            case MovieBoxes::kAllowed:
                break;
        }
    }
    const int result = avformat_open_input(ctx, native.c_str(), format, &options);
    av_dict_free(&options);
    if (result < 0) *ctx = nullptr;
    return result;
}

UsedStreams FirstStreams(const AVFormatContext* ctx) {
    UsedStreams used;
    for (unsigned i = 0; ctx && i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        const AVMediaType kind = st->codecpar->codec_type;
        if (kind == AVMEDIA_TYPE_VIDEO && used.video < 0) used.video = static_cast<int>(i);
        if (kind == AVMEDIA_TYPE_AUDIO && used.audio < 0) used.audio = static_cast<int>(i);
    }
    return used;
}

int64_t GrabPixelBudget(int64_t framePixels, int64_t fileBytes) {
    const int64_t floor = (kGrabFramesPastKey + 1) * std::max<int64_t>(framePixels, 1);
    const int64_t bySize = fileBytes >= kMaxGrabPixels / kGrabPixelsPerByte ? kMaxGrabPixels
                                                                            : kGrabPixelsPerByte * std::max<int64_t>(fileBytes, 0);
    return std::max(floor, bySize);
}

}  // namespace plat::media

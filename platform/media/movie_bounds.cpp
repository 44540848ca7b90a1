// What opening a media file may cost before FFmpeg builds anything from it, and what taking
// one picture from a movie may decode.
//
// FFmpeg's reader of ISO base media files (MP4, MOV, 3GP) builds its whole sample index when
// the file is opened, from the counts the file's boxes declare: a sample table whose samples
// all have one declared size holds no entry of its own, so a few hundred bytes can declare
// eighty million samples and cost gigabytes. The boxes are read here first and the counts
// held against what a file of that size can hold: every sample of a track indexed sample by
// sample takes at least one byte of the file, a table lies inside its box, and a track has
// few samples shorter than a millisecond (those are read by the hundred thousand when the
// streams are probed, as nothing else ends the probe).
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
constexpr int kMaxBoxDepth = 16;

// Bytes of the file, or of an inflated header, read at an offset.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // All `n` bytes at `at`, or false.
    virtual bool Read(int64_t at, void* to, size_t n) const = 0;
};

class FileSource final : public ByteSource {
public:
    explicit FileSource(int fd) : fd_(fd) {}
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

private:
    int fd_;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool Read(int64_t at, void* to, size_t n) const override {
        if (at < 0 || static_cast<uint64_t>(at) > bytes_.size() || n > bytes_.size() - static_cast<size_t>(at))
            return false;
        std::memcpy(to, bytes_.data() + at, n);
        return true;
    }

private:
    const std::vector<uint8_t>& bytes_;
};

struct Track {
    uint32_t handler = 0;
    uint32_t timescale = 0;
    uint64_t samples = 0;        // the sample size box's count
    uint64_t chunks = 0;
    uint64_t timedSamples = 0;   // samples the time-to-sample table covers
    uint64_t shortSamples = 0;   // of those, samples under a millisecond
    uint64_t timeEntries = 0;
    uint32_t firstDelta = 0;
    uint64_t edits = 0;
};

struct Weighing {
    int64_t fileBytes = 0;
    uint32_t movieScale = 0;
    int tracks = 0;
    uint64_t entries = 0;        // index entries the tracks make
    uint64_t editedEntries = 0;  // the same with every edit of a track copying its index
    uint64_t fragmentSamples = 0;
    uint64_t inflated = 0;
    bool refused = false;
    int depth = 0;
};

bool TableFits(uint64_t header, uint64_t entries, uint64_t entryBytes, int64_t bodyBytes) {
    if (bodyBytes < 0) return false;
    if (entryBytes && entries > (static_cast<uint64_t>(bodyBytes) + entryBytes) / entryBytes) return false;
    return header + entries * entryBytes <= static_cast<uint64_t>(bodyBytes);
}

void Walk(const ByteSource& src, int64_t begin, int64_t end, Weighing& w, Track* track);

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

// The time-to-sample table: how many samples it times, and how many last under 1 ms.
void WeighTimes(const ByteSource& src, int64_t body, int64_t bodyBytes, Weighing& w, Track& t) {
    uint8_t head[8];
    if (bodyBytes < 8 || !src.Read(body, head, 8)) return;
    const uint64_t entries = Be32(head + 4);
    if (!TableFits(8, entries, 8, bodyBytes)) {
        w.refused = true;
        return;
    }
    const uint64_t scale = t.timescale ? t.timescale : w.movieScale ? w.movieScale : 1;
    t.timeEntries = entries;
    std::vector<uint8_t> block(8 * 4096);
    for (uint64_t done = 0; done < entries;) {
        const uint64_t n = std::min<uint64_t>(4096, entries - done);
        if (!src.Read(body + 8 + static_cast<int64_t>(done * 8), block.data(), n * 8)) return;
        for (uint64_t i = 0; i < n; ++i) {
            const uint64_t count = Be32(&block[i * 8]), delta = Be32(&block[i * 8 + 4]);
            if (done + i == 0) t.firstDelta = static_cast<uint32_t>(delta);
            t.timedSamples += count;
            if (delta * 1000 < scale) t.shortSamples += count;
        }
        done += n;
    }
}

// A compressed movie header (zlib): inflated and weighed like the file's own boxes.
void WeighCompressedHeader(const ByteSource& src, int64_t body, int64_t bodyBytes, Weighing& w, Track* track) {
    uint32_t method = 0;
    int64_t data = -1, dataBytes = 0;
    for (int64_t at = body; at + 8 <= body + bodyBytes;) {
        uint8_t head[12];
        if (!src.Read(at, head, 8)) return;
        const uint64_t size = Be32(head);
        if (size < 8 || size > static_cast<uint64_t>(body + bodyBytes - at)) break;
        const uint32_t type = Be32(head + 4);
        if (type == Tag("dcom") && size >= 12 && src.Read(at + 8, head + 8, 4)) method = Be32(head + 8);
        if (type == Tag("cmvd")) data = at + 8, dataBytes = static_cast<int64_t>(size) - 8;
        at += static_cast<int64_t>(size);
    }
    if (method != Tag("zlib") || data < 0 || dataBytes < 4) return;  // the reader refuses it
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
    const MemorySource inner(out);
    Walk(inner, 0, static_cast<int64_t>(got), w, track);
}

void WeighBox(const ByteSource& src, uint32_t type, int64_t body, int64_t bodyBytes, Weighing& w, Track* track) {
    uint8_t b[32] = {};
    const size_t have = static_cast<size_t>(std::min<int64_t>(bodyBytes, sizeof b));
    if (have && !src.Read(body, b, have)) return;
    switch (type) {
        case Tag("moov"):
        case Tag("mdia"):
        case Tag("minf"):
        case Tag("stbl"):
        case Tag("edts"):
        case Tag("moof"):
        case Tag("traf"):
        case Tag("mfra"):
            Walk(src, body, body + bodyBytes, w, track);
            return;
        case Tag("trak"): {
            if (++w.tracks > kMaxMediaStreams) {
                w.refused = true;
                return;
            }
            Track t;
            Walk(src, body, body + bodyBytes, w, &t);
            FinishTrack(t, w);
            return;
        }
        case Tag("cmov"):
            WeighCompressedHeader(src, body, bodyBytes, w, track);
            return;
        case Tag("mvhd"):
            if (have >= 24) w.movieScale = b[0] == 1 ? Be32(b + 20) : Be32(b + 12);
            return;
        case Tag("trun"): {
            if (have < 8) return;
            const uint32_t flags = Be32(b) & 0xFFFFFF;
            const uint64_t count = Be32(b + 4);
            const uint64_t header = 8 + (flags & 1 ? 4 : 0) + (flags & 4 ? 4 : 0);
            const uint64_t each = (flags & 0x100 ? 4 : 0) + (flags & 0x200 ? 4 : 0) + (flags & 0x400 ? 4 : 0) +
                                  (flags & 0x800 ? 4 : 0);
            if (!TableFits(header, count, each, bodyBytes)) w.refused = true;
            w.fragmentSamples += count;
            return;
        }
        case Tag("tfra"): {
            if (have < 16) return;
            const uint32_t sizes = Be32(b + 8);
            const uint64_t each = (b[0] == 1 ? 16 : 8) + ((sizes >> 4) & 3) + ((sizes >> 2) & 3) + (sizes & 3) + 3;
            if (!TableFits(16, Be32(b + 12), each, bodyBytes)) w.refused = true;
            return;
        }
        case Tag("sidx"): {
            const size_t at = b[0] == 1 ? 30 : 22;
            if (have < at + 2) return;
            const uint64_t count = static_cast<uint64_t>(b[at]) << 8 | b[at + 1];
            if (!TableFits(at + 2, count, 12, bodyBytes)) w.refused = true;
            return;
        }
        default:
            break;
    }
    if (!track) return;
    switch (type) {
        case Tag("mdhd"):
            if (have >= 24) track->timescale = b[0] == 1 ? Be32(b + 20) : Be32(b + 12);
            return;
        case Tag("hdlr"):
            if (have >= 12) track->handler = Be32(b + 8);
            return;
        case Tag("stsz"): {
            if (have < 12) return;
            track->samples = Be32(b + 8);
            if (Be32(b + 4) == 0 && !TableFits(12, track->samples, 4, bodyBytes)) w.refused = true;
            return;
        }
        case Tag("stz2"): {
            if (have < 12) return;
            track->samples = Be32(b + 8);
            const uint64_t bits = track->samples * b[7];
            if (12 + (bits + 7) / 8 > static_cast<uint64_t>(bodyBytes)) w.refused = true;
            return;
        }
        case Tag("stts"):
            WeighTimes(src, body, bodyBytes, w, *track);
            return;
        case Tag("stco"):
        case Tag("co64"):
            if (have < 8) return;
            track->chunks = Be32(b + 4);
            if (!TableFits(8, track->chunks, type == Tag("co64") ? 8 : 4, bodyBytes)) w.refused = true;
            return;
        case Tag("stsc"):
        case Tag("stss"):
        case Tag("stps"):
        case Tag("ctts"): {
            if (have < 8) return;
            const uint64_t each = type == Tag("stsc") ? 12 : type == Tag("ctts") ? 8 : 4;
            if (!TableFits(8, Be32(b + 4), each, bodyBytes)) w.refused = true;
            return;
        }
        case Tag("elst"):
            if (have < 8) return;
            track->edits = Be32(b + 4);
            if (!TableFits(8, track->edits, b[0] == 1 ? 20 : 12, bodyBytes)) w.refused = true;
            return;
        default:
            return;
    }
}

void Walk(const ByteSource& src, int64_t begin, int64_t end, Weighing& w, Track* track) {
    if (++w.depth > kMaxBoxDepth) {
        --w.depth;
        return;
    }
    for (int64_t at = begin; at + 8 <= end && !w.refused;) {
        uint8_t head[16];
        if (!src.Read(at, head, 8)) break;
        uint64_t size = Be32(head);
        const uint32_t type = Be32(head + 4);
        int64_t header = 8;
        if (size == 1) {
            if (at + 16 > end || !src.Read(at + 8, head + 8, 8)) break;
            size = Be64(head + 8);
            header = 16;
        } else if (size == 0) {
            size = static_cast<uint64_t>(end - at);
        }
        if (size < static_cast<uint64_t>(header)) break;  // a terminator, or damage: the list ends
        const int64_t boxEnd = size > static_cast<uint64_t>(end - at) ? end : at + static_cast<int64_t>(size);
        WeighBox(src, type, at + header, boxEnd - at - header, w, track);
        at = boxEnd;
    }
    --w.depth;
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
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        w.fileBytes = st.st_size;
        const FileSource src(fd);
        Walk(src, 0, w.fileBytes, w, nullptr);
    } else {
        w.refused = true;
    }
    close(fd);
    if (w.refused) return MovieBoxes::kRefused;
    const uint64_t room = static_cast<uint64_t>(w.fileBytes) + kEntrySlack;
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

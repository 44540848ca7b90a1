// Multiplexer run outline and stream analysis: the inputs are checked, each elementary
// stream is walked once and one fixed-size record per picture or audio frame goes into a
// temporary file, with the sizes and time stamps the packet loop needs.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>

#include "encoder/common/bitio.h"
#include "encoder/common/engine_state.h"
#include "encoder/mux/mux_engine.h"
#include "platform/base/byteorder.h"
#include "platform/kernel/fileapi.h"

namespace mpegenc {

namespace {

// A double as the 64-bit little-endian pattern of its bits.
void PutF64(uint8_t* p, double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    plat::PutLe64(p, v);
}
double GetF64(const uint8_t* p) {
    const uint64_t v = plat::GetLe64(p);
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}

// Size of a file in bytes, with the engine codes of the input check.
bool FileSize(const std::wstring& name, double* size) {
    HANDLE f = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        engine_set_error(kEngineCannotOpen);
        return false;
    }
    LARGE_INTEGER s;
    const bool ok = GetFileSizeEx(f, &s);
    CloseHandle(f);
    if (!ok) {
        engine_set_error(kMuxNoSize);
        return false;
    }
    *size = static_cast<double>(s.QuadPart);
    return true;
}

double Position(const BitReader* r) { return bitwriter_bit_count(r); }

// Moves to the next start code: reads byte by byte from the next byte boundary until the
// prefix 0x000001, then the code byte. *start is the bit position of the prefix.
bool NextStartCode(BitReader* r, uint32_t* code, double* start) {
    uint32_t bit;
    while (r->bitIndex != 8)
        if (!bitreader_get_bit(r, &bit)) return false;
    uint32_t window = 0xFFFFFFFFu, byte;
    for (;;) {
        if (!bitreader_get_bits(r, &byte, 8)) return false;
        window = window << 8 | byte;
        if ((window & 0xFFFFFFu) == 1u) {
            if (!bitreader_get_bits(r, &byte, 8)) return false;
            *code = byte;
            *start = Position(r) - 32;
            return true;
        }
    }
}

bool Bits(BitReader* r, int n, uint32_t* v) {
    if (bitreader_get_bits(r, v, n)) return true;
    engine_set_error(kMuxBadStream);
    return false;
}

// Reads the picture coding extension that must follow a picture header; *structure and
// *repeat get its picture_structure and repeat_first_field.
bool PictureCodingExtension(BitReader* r, uint32_t* structure, uint32_t* repeat) {
    uint32_t code, id, skip, rest;
    double start;
    if (!NextStartCode(r, &code, &start) || code != 0xB5 || !bitreader_get_bits(r, &id, 4) ||
        id != 8 || !bitreader_get_bits(r, &skip, 18) || !bitreader_get_bits(r, structure, 2) ||
        !bitreader_get_bits(r, &rest, 7)) {
        engine_set_error(kMuxBadStream);
        return false;
    }
    *repeat = rest & 1;
    return true;
}

void ReportScan(MuxRun& run, double doneBytes) {
    const double total = 2 * (run.videoSize + run.audioSize);
    if (total > 0) mux_report(run, static_cast<int>(std::floor(doneBytes / total * 100)));
}

}  // namespace

int mpeg_mux_read_sequence_header(const MuxRun& run, VideoStreamInfo* v) {
    BitReader r;
    if (!bitreader_open(&r, run.videoName.c_str())) return 0;
    uint32_t code;
    double start;
    if (!NextStartCode(&r, &code, &start) || code != 0xB3 || start != 0) {
        bitreader_close(&r);
        engine_set_error(kMuxBadStream);
        return 0;
    }
    double gop = -1;
    bool extension = false, sawRepeat = false, repeatAtZero = false, detecting = false;
    while (NextStartCode(&r, &code, &start)) {
        if (gop < 0) {
            if (code == 0xB5) extension = true;
            if (code == 0xB8) {
                gop = start / 8;
                if (!extension) break;
                detecting = true;
            }
            continue;
        }
        if (!detecting || code == 0xB3 || code == 0xB8) break;
        if (code != 0x00) continue;
        uint32_t tr, skip, structure, repeat;
        if (!bitreader_get_bits(&r, &tr, 10) || !bitreader_get_bits(&r, &skip, 19)) break;
        uint32_t c2;
        double s2;
        // An extension other than the picture coding one, or a field picture, ends the look.
        if (!NextStartCode(&r, &c2, &s2) || c2 != 0xB5 || !bitreader_get_bits(&r, &skip, 4) ||
            skip != 8 || !bitreader_get_bits(&r, &skip, 18) ||
            !bitreader_get_bits(&r, &structure, 2) || structure != 3 ||
            !bitreader_get_bits(&r, &repeat, 7))
            break;
        if (repeat & 1) {
            sawRepeat = true;
            if (tr == 0) repeatAtZero = true;
        }
    }
    bitreader_close(&r);
    v->mpeg2 = extension;
    v->pulldown = !sawRepeat ? 0 : repeatAtZero ? 2 : 1;
    v->savedHeaderLength = 0;
    if (gop > 0 && gop <= kMaxSavedHeader) {
        HANDLE f = CreateFileW(run.videoName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(gop);
        if (f == INVALID_HANDLE_VALUE || !ReadFile(f, v->savedHeader, want, &got, nullptr) ||
            got != want) {
            if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
            engine_set_error(kMuxReadFailed);
            return 0;
        }
        CloseHandle(f);
        v->savedHeaderLength = static_cast<int>(want);
    }
    return 1;
}

namespace {

double FrameRateOf(int code) {
    switch (code) {
        case 1: return 24000.0 / 1001;
        case 2: return 24;
        case 3: return 25;
        case 4: return 30000.0 / 1001;
        case 5: return 30;
        case 6: return 50;
        case 7: return 60000.0 / 1001;
        case 8: return 60;
        default: return 25;
    }
}

bool WriteRecord(std::FILE* f, const uint8_t* bytes, size_t n) {
    if (std::fwrite(bytes, 1, n, f) == n) return true;
    engine_set_error(kMuxWriteFailed);
    return false;
}

// The analysis walk of the video stream; the record file is open.
int64_t WalkVideo(MuxRun& run, BitReader* r) {
    VideoStreamInfo& v = run.video;
    const int mode = v.pulldownInForce;
    const double rate = FrameRateOf(v.frameRateCode);
    const double f = 1.0 / rate;
    const double g = 1.5 * f;
    int e = static_cast<int>(std::ceil(rate - 1e-9));
    if (e == 30 && (mode == 1 || mode == 2)) e = 24;

    double noteStart = -1;
    bool seqSeen = false, gopSeen = false, extensions = v.mpeg2;
    bool pending = false;
    VideoAccessUnit cur;
    double curStart = 0, lastEnd = 0;
    int64_t index = 0, inGop = 0, records = 0;
    int firstField = 0;
    double typeSum[5] = {};
    double markPos = 0, peakBits = 0;
    int sinceMark = 0;
    double smallestPts = 8589934590.0;

    auto complete = [&](double end) -> bool {
        cur.length = static_cast<uint32_t>(std::ceil((end - curStart) / 8));
        uint8_t b[kVideoRecordSize];
        mux_pack_video_record(cur, b);
        if (!WriteRecord(run.videoRecords, b, sizeof b)) return false;
        if (cur.type >= 1 && cur.type <= 4) typeSum[cur.type] += cur.length;
        lastEnd = end;
        pending = false;
        ++records;
        return true;
    };

    uint32_t code;
    double start;
    for (;;) {
        if (engine_cancel_requested()) {
            engine_set_error(kEngineCancelled);
            return -1;
        }
        if (!NextStartCode(r, &code, &start)) break;
        ReportScan(run, start / 8);
        if (code == 0xB3) {
            v.sequenceHeaders++;
            noteStart = start;
            seqSeen = true;
        } else if (code == 0xB5) {
            extensions = true;
        } else if (code == 0xB8) {
            v.gops++;
            inGop = 0;
            if (noteStart < 0) noteStart = start;
            gopSeen = true;
        } else if (code == 0x00) {
            uint32_t tr, type, delay, structure = 3, repeat;
            if (!Bits(r, 10, &tr) || !Bits(r, 3, &type)) return -1;
            if (extensions) {
                if (!Bits(r, 16, &delay)) return -1;
                if (delay == 0xFFFF) v.vbr = true;
                if (!PictureCodingExtension(r, &structure, &repeat)) return -1;
            }
            bool fresh = true;
            if (structure != 3) {
                if (firstField == 0) firstField = static_cast<int>(structure);
                else if (static_cast<int>(structure) != firstField) fresh = false;
            }
            if (!fresh) continue;  // the second field joins the first field's access unit
            const double s = noteStart >= 0 ? noteStart : start;
            if (pending && !complete(s)) return -1;
            if (++sinceMark == e + 1) {
                peakBits = std::max(peakBits, s - markPos);
                markPos = s;
                sinceMark = 1;
            }
            cur = VideoAccessUnit{};
            cur.type = static_cast<uint16_t>(type);
            cur.flags = static_cast<uint16_t>((seqSeen || index == 0 ? 1 : 0) | (gopSeen ? 2 : 0));
            cur.headerBytes = noteStart >= 0 ? static_cast<uint32_t>((start - noteStart) / 8) : 0;
            const int64_t k = static_cast<int64_t>(tr) - inGop + index;
            if (mode == 1 || mode == 2) {
                double dts = static_cast<double>(index / 2) * (f + g);
                if (index % 2) dts += mode == 2 ? f : g;
                if (mode == 1 && index > 0) dts -= f / 2;
                double pts = f + static_cast<double>(k / 2) * (f + g);
                if (k % 2) pts += mode == 2 ? g : f;
                cur.dts = dts * kTicksPerSecond;
                cur.pts = pts * kTicksPerSecond;
                if (inGop == 0) {
                    const double rf = std::round(f * kTicksPerSecond), rg = std::round(g * kTicksPerSecond);
                    double off = static_cast<double>(tr / 2) * (rf + rg);
                    if (tr % 2) off += mode == 2 ? rg : rf;
                    cur.firstPictureOffset = static_cast<uint32_t>(off);
                }
            } else {
                cur.dts = static_cast<double>(index) * f * kTicksPerSecond;
                cur.pts = static_cast<double>(k + 1) * f * kTicksPerSecond;
                if (inGop == 0)
                    cur.firstPictureOffset = tr * static_cast<uint32_t>(f * kTicksPerSecond);
            }
            curStart = s;
            pending = true;
            noteStart = -1;
            seqSeen = gopSeen = false;
            v.pictures++;
            if (type >= 1 && type <= 4) v.typeCount[type]++;
            v.largestPts = std::max(v.largestPts, cur.pts);
            smallestPts = std::min(smallestPts, cur.pts);
            ++index;
            ++inGop;
        } else if (code == 0xB7) {
            if (pending && !complete(start + 32)) return -1;
            v.sequenceEnds++;
        }
    }
    // A stream without a closing sequence end code keeps its last picture: the record runs
    // to the end of the file.
    if (pending && !complete(Position(r))) return -1;

    v.length = lastEnd / 8;
    for (int t = 1; t <= 4; ++t)
        if (v.typeCount[t]) v.typeAverage[t] = typeSum[t] / v.typeCount[t];
    double fin = 1.0 / rate;
    if ((mode == 1 || mode == 2) && v.frameRateCode == 4) fin = 1001.0 / 24000;
    if ((mode == 1 || mode == 2) && v.frameRateCode == 5) fin = 1.0 / 24;
    v.peakBitRate = static_cast<int>(std::ceil(peakBits / 400));
    if (v.pictures)
        v.averageBitRate = static_cast<int>(std::ceil(v.length / v.pictures / fin / 1250)) * 25;
    run.audioStart = v.pictures ? smallestPts : 0;
    return records;
}

}  // namespace

MuxRun* mux_run_of(EngineContext& context) {
    if (!context.mux) context.mux = new (std::nothrow) MuxRun();
    return context.mux;
}

Timecode mux_timecode(double t, bool mpeg2) {
    Timecode c;
    if (t < 0) {
        c.negative = true;
        t = -t;
    }
    c.base = static_cast<uint64_t>(std::floor((t + 0.5) / 300));
    c.extension = mpeg2 ? static_cast<int>(t - std::floor(t / 300) * 300) : 0;
    return c;
}

double timecode_ticks(const Timecode& t) {
    const double v = static_cast<double>(t.base) * 300 + t.extension;
    return t.negative ? -v : v;
}

void mux_pack_video_record(const VideoAccessUnit& u, uint8_t* b) {
    std::memset(b, 0, kVideoRecordSize);
    plat::PutLe32(b, u.length);
    PutF64(b + 8, u.dts);
    PutF64(b + 16, u.pts);
    plat::PutLe16(b + 24, u.type);
    plat::PutLe16(b + 26, u.flags);
    plat::PutLe32(b + 28, u.headerBytes);
    plat::PutLe32(b + 32, u.firstPictureOffset);
}

VideoAccessUnit mux_unpack_video_record(const uint8_t* b) {
    VideoAccessUnit u;
    u.length = plat::GetLe32(b);
    u.dts = GetF64(b + 8);
    u.pts = GetF64(b + 16);
    u.type = plat::GetLe16(b + 24);
    u.flags = plat::GetLe16(b + 26);
    u.headerBytes = plat::GetLe32(b + 28);
    u.firstPictureOffset = plat::GetLe32(b + 32);
    return u;
}

void mux_pack_audio_record(const AudioAccessUnit& u, uint8_t* b) {
    std::memset(b, 0, kAudioRecordSize);
    plat::PutLe32(b, u.length);
    PutF64(b + 8, u.pts);
}

AudioAccessUnit mux_unpack_audio_record(const uint8_t* b) {
    AudioAccessUnit u;
    u.length = plat::GetLe32(b);
    u.pts = GetF64(b + 8);
    return u;
}

void mux_report(MuxRun& run, int percent) {
    if (percent == run.lastPercent) return;
    run.lastPercent = percent;
    if (run.progress) run.progress(L"", percent, run.owner);
}

std::FILE* mux_create_record_file(const char* prefix, std::string* path) {
    std::error_code ec;
    // Made at once under a unique name in the temporary folder: a name picked first and
    // opened later in the working folder could be taken over by another process, and the
    // working folder may not be writable.
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    std::string pattern = (dir / (std::string(prefix) + "XXXXXX")).string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        engine_set_error(kEngineCannotCreate);
        return nullptr;
    }
    std::FILE* f = fdopen(fd, "w+b");
    if (!f) {
        ::close(fd);
        ::unlink(pattern.c_str());
        engine_set_error(kEngineCannotCreate);
        return nullptr;
    }
    *path = pattern;
    return f;
}

namespace {
void CloseRecordFile(std::FILE** f, std::string* path) {
    if (*f) std::fclose(*f);
    *f = nullptr;
    if (!path->empty()) ::unlink(path->c_str());
    path->clear();
}
}  // namespace

void mux_close_records(MuxRun& run) {
    CloseRecordFile(&run.videoRecords, &run.videoRecordPath);
    CloseRecordFile(&run.audioRecords, &run.audioRecordPath);
}

int mpeg_mux_check_inputs(MuxRun& run) {
    if (run.streams & 1) {
        if (!FileSize(run.videoName, &run.videoSize)) return 0;
        BitReader r;
        uint32_t first = 0;
        if (!bitreader_open(&r, run.videoName.c_str())) return 0;
        const bool ok = bitreader_get_bits(&r, &first, 32);
        bitreader_close(&r);
        if (!ok || first != 0x000001B3u) {
            engine_set_error(kMuxBadStream);
            return 0;
        }
    }
    if (run.streams & 2) {
        if (!FileSize(run.audioName, &run.audioSize)) return 0;
        BitReader r;
        if (!bitreader_open(&r, run.audioName.c_str())) return 0;
        const bool ok = bitreader_get_bits(&r, &run.audioFirst12, 12);
        bitreader_close(&r);
        if (!ok) {
            engine_set_error(kMuxReadFailed);
            return 0;
        }
    }
    return 1;
}

int64_t mpeg_mux_scan_video(MuxRun& run) {
    VideoStreamInfo& v = run.video;
    if (!mpeg_mux_read_sequence_header(run, &v)) return -1;
    v.pulldownInForce = run.p.pulldownMode;
    if (run.p.pulldownMode == 3) v.pulldownInForce = run.p.muxType >= 2 ? v.pulldown : 0;
    if (v.pulldownInForce == 3) v.pulldownInForce = 0;

    BitReader r;
    if (!bitreader_open(&r, run.videoName.c_str())) return -1;
    uint32_t code = 0, marker = 0, value = 0;
    double start;
    bool ok = NextStartCode(&r, &code, &start) && code == 0xB3;
    if (ok) ok = Bits(&r, 12, &value), v.width = static_cast<int>(value);
    if (ok) ok = Bits(&r, 12, &value), v.height = static_cast<int>(value);
    if (ok) ok = Bits(&r, 4, &value), v.aspect = static_cast<int>(value);
    if (ok) ok = Bits(&r, 4, &value), v.frameRateCode = static_cast<int>(value);
    if (ok) ok = Bits(&r, 18, &value), v.headerBitRate = static_cast<int>(value);
    if (ok) ok = Bits(&r, 1, &marker) && marker == 1;
    if (ok) ok = Bits(&r, 10, &value), v.vbvBufferSize = static_cast<int>(value);
    if (ok) ok = Bits(&r, 1, &value), v.constrained = static_cast<int>(value);
    if (!ok) {
        bitreader_close(&r);
        engine_set_error(kMuxBadStream);
        return -1;
    }
    bitreader_close(&r);
    run.videoRecords = mux_create_record_file("tmp_v", &run.videoRecordPath);
    if (!run.videoRecords) return -1;
    int64_t n = -1;
    if (bitreader_open(&r, run.videoName.c_str())) {
        n = WalkVideo(run, &r);
        bitreader_close(&r);
    }
    if (n < 0) CloseRecordFile(&run.videoRecords, &run.videoRecordPath);
    return n;
}

namespace {

const int kLayer1Kbps[15] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
const int kLayer2Kbps[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
const double kSamplingKHz[3] = {44.1, 48, 32};

bool PutAudioRecord(MuxRun& run, uint32_t length, double pts) {
    AudioAccessUnit u;
    u.length = length;
    u.pts = pts;
    uint8_t b[kAudioRecordSize];
    mux_pack_audio_record(u, b);
    return WriteRecord(run.audioRecords, b, sizeof b);
}

int64_t ScanLpcm(MuxRun& run) {
    AudioStreamInfo& a = run.audio;
    a.layer = 0;
    a.bitRateIndex = 192;
    a.samplingIndex = 1;
    a.frameLength = a.frameLengthPadded = kLpcmFrameBytes;
    a.bitRateKbps = 1536;
    a.samplingKHz = 48;
    a.samplesPerFrame = 80;
    const double size = run.audioSize;
    int64_t n = 0;
    for (double at = 0; at < size; at += kLpcmFrameBytes, ++n) {
        if (engine_cancel_requested()) {
            engine_set_error(kEngineCancelled);
            return -1;
        }
        if (n % 4096 == 0) ReportScan(run, run.videoSize + at);
        // The last frame holds only what the file has left.
        const uint32_t len = static_cast<uint32_t>(std::min<double>(kLpcmFrameBytes, size - at));
        if (!PutAudioRecord(run, len, run.audioStart + static_cast<double>(n) * kLpcmFrameTicks)) return -1;
    }
    a.frames = a.framesUnpadded = static_cast<int>(n);
    a.length = size;
    return n;
}

int64_t ScanMpegAudio(MuxRun& run, BitReader* r) {
    AudioStreamInfo& a = run.audio;
    uint32_t h;
    if (!bitreader_get_bits(r, &h, 32)) {
        engine_set_error(kMuxReadFailed);
        return -1;
    }
    const uint32_t id = h >> 19 & 1, layer = h >> 17 & 3, bri = h >> 12 & 15, sfi = h >> 10 & 3;
    // MPEG-1 Layer I or II with a fixed bit rate and a known sampling frequency.
    if (id != 1 || (layer != 3 && layer != 2) || bri == 0 || bri == 15 || sfi == 3) {
        engine_set_error(kMuxBadStream);
        return -1;
    }
    a.layer = static_cast<int>(layer);
    a.protection = h >> 16 & 1;
    a.bitRateIndex = static_cast<int>(bri);
    a.samplingIndex = static_cast<int>(sfi);
    a.mode = h >> 6 & 3;
    a.modeExtension = h >> 4 & 3;
    a.copyright = h >> 3 & 1;
    a.original = h >> 2 & 1;
    a.emphasis = h & 3;
    a.bitRateKbps = layer == 3 ? kLayer1Kbps[bri] : kLayer2Kbps[bri];
    a.samplingKHz = kSamplingKHz[sfi];
    a.samplesPerFrame = layer == 3 ? 384 : 1152;
    const double hz = a.samplingKHz * 1000;
    if (layer == 2) {
        a.frameLength = static_cast<int>(144.0 * a.bitRateKbps * 1000 / hz);
        a.frameLengthPadded = a.frameLength + 1;
    } else {
        a.frameLength = 4 * static_cast<int>(12.0 * a.bitRateKbps * 1000 / hz);
        a.frameLengthPadded = a.frameLength + 4;
    }
    const double size = run.audioSize;
    double frameStart = 0;
    int64_t n = 0;
    for (;;) {
        if (engine_cancel_requested()) {
            engine_set_error(kEngineCancelled);
            return -1;
        }
        ReportScan(run, run.videoSize + frameStart);
        const bool padded = h >> 9 & 1;
        const int len = padded ? a.frameLengthPadded : a.frameLength;
        (padded ? a.framesPadded : a.framesUnpadded)++;
        const uint32_t stored = static_cast<uint32_t>(std::min<double>(len, size - frameStart));
        const double pts = run.audioStart + static_cast<double>(n) * a.samplesPerFrame / a.samplingKHz * 27000;
        if (!PutAudioRecord(run, stored, pts)) return -1;
        ++n;
        // Skip the frame body, then look for the next header of the same kind.
        uint32_t skip;
        bool more = true;
        for (int left = len - 4; left > 0 && more; left -= 4)
            more = bitreader_get_bits(r, &skip, left >= 4 ? 32 : 8 * left) != 0;
        if (!more || !bitreader_get_bits(r, &h, 32)) break;
        for (;;) {
            if ((h >> 19) == 0x1FFFu && (h >> 17 & 3) == layer && (h >> 12 & 15) == bri &&
                (h >> 10 & 3) == sfi)
                break;
            uint32_t byte;
            if (!bitreader_get_bits(r, &byte, 8)) {
                more = false;
                break;
            }
            h = h << 8 | byte;
        }
        if (!more) break;
        frameStart = Position(r) / 8 - 4;
    }
    a.frames = static_cast<int>(n);
    a.length = size;
    return n;
}

}  // namespace

int64_t mpeg_mux_scan_audio(MuxRun& run) {
    run.audioRecords = mux_create_record_file("tmp_a", &run.audioRecordPath);
    if (!run.audioRecords) return -1;
    int64_t n = -1;
    if ((run.audioFirst12 & 0xFFF) != 0xFFF) {
        n = ScanLpcm(run);
    } else {
        BitReader r;
        if (bitreader_open(&r, run.audioName.c_str())) {
            n = ScanMpegAudio(run, &r);
            bitreader_close(&r);
        }
    }
    if (n < 0) CloseRecordFile(&run.audioRecords, &run.audioRecordPath);
    return n;
}

int mpeg_mux_param_apply(const MuxParams* block) {
    EngineContext* context = bound_engine_context();
    MuxRun* run = context ? mux_run_of(*context) : nullptr;
    if (!run) {
        engine_set_error(kEngineOutOfMemory);
        return 0;
    }
    run->p = *block;
    return 1;
}

const MuxParams* mux_engine_params(const EngineContext& context) { return context.mux ? &context.mux->p : nullptr; }

const MuxRun* mux_run_state(const EngineContext& context) { return context.mux; }

int mpeg_mux_files(const wchar_t* video, const wchar_t* audio, const wchar_t*, const wchar_t* output,
                   EngineProgressFunc progress, void* owner) {
    EngineContext* context = bound_engine_context();
    MuxRun* state = context ? mux_run_of(*context) : nullptr;
    if (!state) {
        engine_set_error(kEngineOutOfMemory);
        return 0;
    }
    MuxRun& run = *state;
    const MuxParams params = run.p;
    mux_close_records(run);
    run = MuxRun{};
    run.p = params;
    run.progress = progress;
    run.owner = owner;
    if (!output) {
        engine_set_error(kMuxNoOutput);
        return 0;
    }
    run.outputName = output;
    if (video) run.videoName = video, run.streams |= 1;
    if (audio) run.audioName = audio, run.streams |= 2;
    if (!mpeg_mux_check_inputs(run)) return 0;
    if (run.streams & 1) {
        run.videoRecordCount = mpeg_mux_scan_video(run);
        if (run.videoRecordCount < 0) return 0;
    }
    if (run.streams & 2) {
        run.audioRecordCount = mpeg_mux_scan_audio(run);
        if (run.audioRecordCount < 0) {
            mux_close_records(run);
            return 0;
        }
    }
    const int ok = mpeg_mux_output_stream(run);
    mux_close_records(run);
    return ok;
}

}  // namespace mpegenc

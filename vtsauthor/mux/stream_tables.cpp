/*
 * Scans elementary video, audio and subpicture streams and writes one fixed-size record per
 * picture, audio frame or unit to a table file, holding its size in bytes and its times in ticks.
 * AnalyzeVideo runs PrescanVideo first, because the pulldown pattern found there shapes the time
 * stamps, and then walks the start codes. Summaries go to the shared State(); ExpandStills and
 * BuildSubpictureTable take the frame rate from its video summary, so AnalyzeVideo has to run
 * before them. MarkChapters patches a finished picture table in place, while ExpandStills writes a
 * new table and deletes the old one.
 */
#include "vtsauthor/mux/stream_tables.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "platform/base/byteorder.h"
#include "vtsauthor/media/media_file.h"
#include "vtsauthor/mux/bit_reader.h"

namespace vts::mux {
namespace {

constexpr size_t kTableBuffer = 64 * 1024;

// Assembles the value from the highest byte down, so the result doesn't depend on the host's byte
// order, and copies the bits with memcpy because p may be unaligned.
double GetLeDouble(const uint8_t* p) {
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = (u << 8) | p[i];
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

// A table file opened for reading and patching in place.
class CTableFile {
public:
    ~CTableFile() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool Open(const std::wstring& path, bool write) {
        m_fd = ::open(NativePath(path).c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        return m_fd >= 0;
    }
    int64_t Size() const {
        const off_t end = ::lseek(m_fd, 0, SEEK_END);
        return end < 0 ? -1 : end;
    }
    // A short read counts as a failure, so callers never see a partly filled buffer reported as
    // good. The offset is passed explicitly, which keeps reads independent of the file position
    // that Size() moves.
    bool ReadAt(uint64_t offset, void* data, size_t size) const {
        return ::pread(m_fd, data, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
    }
    bool WriteAt(uint64_t offset, const void* data, size_t size) const {
        return ::pwrite(m_fd, data, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
    }

private:
    int m_fd = -1;
};

// Start of display slot x and decode slot i, in frame durations. Under pulldown pictures
// alternate between 1.5 and 1 frame on screen, so each pair lasts 2.5 frames.
double DisplaySlot(int64_t x, int pulldown) {
    if (pulldown == 0) return static_cast<double>(x + 1);
    double t = 1.0 + static_cast<double>(x / 2) * 2.5;
    if (x & 1) t += pulldown == 1 ? 1.0 : 1.5;
    return t;
}

// From the second picture on, decode slot i equals display slot i - 1, so a picture is decoded as
// the previous slot is shown. Pulldown 1 gives 0, 1, 2, 3.5 and pulldown 2 gives 0, 1, 2.5, 3.5.
// The half-frame step back under pulldown 1 is what keeps the two sequences aligned, so change
// both functions together.
double DecodeSlot(int64_t i, int pulldown) {
    if (pulldown == 0) return static_cast<double>(i);
    double t = static_cast<double>(i / 2) * 2.5;
    if (i & 1) t += pulldown == 1 ? 1.5 : 1.0;
    if (pulldown == 1 && i > 0) t -= 0.5;
    return t;
}

// The timing file read back: the video and audio starts and the picture entries in order.
class CTimingReader {
public:
    // 0 (with the error set) when the file cannot be used; a file of 16 bytes or less is
    // ignored.
    int Open(const std::wstring& path) {
        // No path is not an error: the reader stays inactive, HasEntry() is false, and the caller
        // goes on with computed times alone.
        if (path.empty()) return 1;
        if (!m_reader.Open(path.c_str())) return Fail(MUX_ERR_TABLE_OPEN);
        if (m_reader.Size() <= 16) {
            m_reader.Close();
            return 1;
        }
        uint8_t head[8];
        if (m_reader.Read(head, 8) != 8) return Fail(MUX_ERR_READ);
        m_videoStart = GetLeDouble(head);
        // Skips the audio start, which TimingStarts reads for the audio side.
        if (m_reader.Skip(8) != 8) return Fail(MUX_ERR_SEEK);
        m_active = true;
        return NextEntry();
    }
    bool Active() const { return m_active; }
    double VideoStart() const { return m_videoStart; }
    bool HasEntry() const { return m_haveEntry; }
    int32_t EntryNumber() const { return m_number; }
    double EntryTime() const { return m_time; }
    // Entries are 12 bytes: a 32-bit picture number and a double time, both little-endian. Number
    // -1 ends the list and clears HasEntry(). Callers must stop there, and a file that ends
    // without that entry fails as a read error.
    int NextEntry() {
        uint8_t entry[12];
        if (m_reader.Read(entry, 12) != 12) return Fail(MUX_ERR_READ);
        m_number = static_cast<int32_t>(plat::GetLe32(entry));
        m_time = GetLeDouble(entry + 4);
        m_haveEntry = m_number != -1;
        return 1;
    }

private:
    CMediaReader m_reader;
    bool m_active = false;
    bool m_haveEntry = false;
    double m_videoStart = 0;
    int32_t m_number = -1;
    double m_time = 0;
};

// Starts of the video and audio time stamps in a timing file of more than 16 bytes.
bool TimingStarts(const std::wstring& path, double* video, double* audio) {
    if (path.empty() || FileSize(path) <= 16) return false;
    CMediaReader reader;
    uint8_t head[16];
    if (!reader.Open(path.c_str()) || reader.Read(head, 16) != 16) return false;
    *video = GetLeDouble(head);
    *audio = GetLeDouble(head + 8);
    return true;
}

std::wstring LowerExtension(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    const size_t dot = path.rfind(L'.');
    // A dot before the last separator belongs to a directory name, so "a.b/c" has no extension.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return {};
    std::wstring ext = path.substr(dot + 1);
    for (auto& c : ext) c = static_cast<wchar_t>(towlower(c));
    return ext;
}

}  // namespace

void StorePicture(const PictureRecord& r, uint8_t out[kPictureRecordSize]) {
    // Clears the bytes that no field below covers, such as 10 and 11, so that equal records give
    // equal bytes in the file.
    std::memset(out, 0, kPictureRecordSize);
    plat::PutLe32(out, r.size);
    plat::PutLe16(out + 4, r.type);
    plat::PutLe16(out + 6, r.flags);
    plat::PutLe16(out + 8, r.headerOffset);
    plat::PutLe32(out + 12, r.gopDelay);
    plat::PutLe32(out + 16, r.temporalReference);
    // Time records are 16 bytes apart, at 20, 36 and 52. LoadPicture repeats these offsets, and
    // MarkChapters writes cellStart at 68 directly, so the three places must change together.
    PutTimeRecord(out + 20, ToTimeRecord(r.dts));
    PutTimeRecord(out + 36, ToTimeRecord(r.pts));
    PutTimeRecord(out + 52, ToTimeRecord(r.end));
    plat::PutLe32(out + 68, r.cellStart);
    out[72] = r.repeated;
}

PictureRecord LoadPicture(const uint8_t in[kPictureRecordSize]) {
    PictureRecord r;
    r.size = plat::GetLe32(in);
    r.type = static_cast<uint16_t>(plat::GetLe16(in + 4));
    r.flags = static_cast<uint16_t>(plat::GetLe16(in + 6));
    r.headerOffset = static_cast<uint16_t>(plat::GetLe16(in + 8));
    r.gopDelay = plat::GetLe32(in + 12);
    r.temporalReference = plat::GetLe32(in + 16);
    r.dts = FromTimeRecord(GetTimeRecord(in + 20));
    r.pts = FromTimeRecord(GetTimeRecord(in + 36));
    r.end = FromTimeRecord(GetTimeRecord(in + 52));
    r.cellStart = plat::GetLe32(in + 68);
    r.repeated = in[72];
    return r;
}

void StoreAudio(const AudioRecord& r, uint8_t out[kAudioRecordSize]) {
    plat::PutLe32(out, r.size);
    PutTimeRecord(out + 4, ToTimeRecord(r.pts));
}

AudioRecord LoadAudio(const uint8_t in[kAudioRecordSize]) {
    return AudioRecord{plat::GetLe32(in), FromTimeRecord(GetTimeRecord(in + 4))};
}

void StoreSubpicture(const SubpictureRecord& r, uint8_t out[kSubpictureRecordSize]) {
    plat::PutLe32(out, r.size);
    PutTimeRecord(out + 4, ToTimeRecord(r.start));
    PutTimeRecord(out + 20, ToTimeRecord(r.end));
}

SubpictureRecord LoadSubpicture(const uint8_t in[kSubpictureRecordSize]) {
    return SubpictureRecord{plat::GetLe32(in), FromTimeRecord(GetTimeRecord(in + 4)),
                            FromTimeRecord(GetTimeRecord(in + 20))};
}

// Maps the frame_rate_code of an MPEG sequence header. Other codes fall back to 25, so the result
// is never zero and callers can divide by it.
double FrameRate(int code) {
    switch (code) {
        case 1: return 24000.0 / 1001.0;
        case 2: return 24.0;
        case 3: return 25.0;
        case 4: return 30000.0 / 1001.0;
        case 5: return 30.0;
        case 6: return 50.0;
        case 7: return 60000.0 / 1001.0;
        case 8: return 60.0;
        default: return 25.0;
    }
}

bool PrescanVideo(const std::wstring& video, VideoSummary& summary) {
    CBitReader r;
    if (!r.Open(video)) return Fail(MUX_ERR_TABLE_OPEN);
    // The stream has to begin with a sequence header; AnalyzeVideo relies on this when it later
    // skips the first 32 bits unchecked.
    if (r.GetBits(32) != 0x000001B3u || r.AtEnd()) return Fail(MUX_ERR_OTHER);

    // The opening headers up to the first GOP header (at most 256 bytes).
    r.SeekByte(0);
    uint8_t head[256];
    int headCount = 0;
    uint32_t last = 0xFFFFFFFF;
    for (int i = 0; i < 256; ++i) {
        const uint32_t byte = r.GetBits(8);
        if (r.AtEnd()) break;
        head[headCount++] = static_cast<uint8_t>(byte);
        last = (last << 8) | byte;
        if (last == 0x000001B8u) {
            // The four bytes of the GOP start code are already stored by now, so they are taken
            // off again. Without a GOP header in the first 256 bytes, the whole block is kept.
            headCount -= 4;
            break;
        }
    }
    std::memcpy(summary.head, head, headCount);
    summary.headCount = headCount;

    // Was there a sequence extension before the first GOP header?
    r.SeekByte(0);
    bool extension = false;
    for (;;) {
        const int code = r.NextStartCode();
        // A stream without a GOP header is accepted, and pulldown keeps the value it came in with;
        // AnalyzeVideo passes a freshly reset summary.
        if (code < 0) return true;
        if (code == 0xB5) extension = true;
        if (code == 0xB8) break;
    }
    summary.pulldown = 0;
    // Without an extension the stream is MPEG-1, which has no repeat_first_field bit, so pulldown
    // stays 0.
    if (!extension) return true;

    // The first GOP's frame pictures and their repeat_first_field bits.
    bool anyRepeat = false, firstRepeat = false;
    int code = r.NextStartCode();
    while (code == 0x00) {
        const uint32_t tr = r.GetBits(10);
        // Passes over slices and user data to this picture's coding extension. Reaching another
        // picture, a header or the end instead means there is none, and the walk stops with what
        // it has found so far.
        do {
            code = r.NextStartCode();
        } while (code > 0x00 && code != 0xB3 && code != 0xB5 && code != 0xB8);
        // Extension id 8 is the picture coding extension. The reads below follow its bit order
        // exactly, so none can be dropped even though most values are unused.
        if (code != 0xB5 || r.GetBits(4) != 8) break;
        r.GetBits(16);  // f_codes
        r.GetBits(2);   // intra_dc_precision
        if (r.GetBits(2) != 3) break;  // a field picture ends the walk
        r.GetBits(6);  // top_field_first .. alternate_scan
        const bool repeat = r.GetBits(1) != 0;
        if (r.AtEnd()) break;
        if (repeat) {
            anyRepeat = true;
            if (tr == 0) firstRepeat = true;
        }
        // Extensions are skipped here too, since more may follow the coding extension. A sequence
        // or GOP header ends the loop, which limits the test to the first GOP.
        do {
            code = r.NextStartCode();
        } while (code > 0x00 && code != 0xB3 && code != 0xB8);
    }
    // If the picture shown first (temporal reference 0) repeats a field, it lasts 1.5 frames and
    // the long picture leads each pair: pattern 2. If only others repeat, the short one leads:
    // pattern 1. DisplaySlot and DecodeSlot use the same numbering.
    summary.pulldown = firstRepeat ? 2 : anyRepeat ? 1 : 0;
    return true;
}

int AnalyzeVideo(const std::wstring& video, const std::wstring& timingPath, const std::wstring& table,
                 VideoTableResult* result) {
    MuxState& s = State();
    VideoSummary& vs = s.videoSummary;
    vs = VideoSummary();
    s.variableBitRate = false;
    // Every failure from here on also removes the table, so no half-written one is left for a
    // later step to read.
    auto fail = [&](int code) {
        Fail(code);
        DeleteMediaFile(table.c_str());
        return 0;
    };
    if (!PrescanVideo(video, vs)) return fail(MUX_ERR_OTHER);
    CMediaWriter out;
    if (!out.Create(table.c_str(), kTableBuffer)) return fail(MUX_ERR_TABLE_OPEN);
    CTimingReader timing;
    if (!timing.Open(timingPath)) return fail(MUX_ERR_READ);
    CBitReader r;
    if (!r.Open(video)) return fail(MUX_ERR_TABLE_OPEN);
    const double fileSize = static_cast<double>(r.Size());

    // Sequence header.
    r.GetBits(32);
    vs.width = static_cast<int>(r.GetBits(12));
    vs.height = static_cast<int>(r.GetBits(12));
    vs.aspect = static_cast<int>(r.GetBits(4));
    vs.frameRateCode = static_cast<int>(r.GetBits(4));
    vs.bitRateValue = static_cast<int>(r.GetBits(18));
    // This is the marker bit that must be 1; a zero means the header is damaged.
    if (r.GetBits(1) != 1 || r.AtEnd()) return fail(MUX_ERR_OTHER);
    vs.vbvBufferSize = static_cast<int>(r.GetBits(10));
    vs.constrained = static_cast<int>(r.GetBits(1));
    // The first sequence header is consumed here, outside the loop below, so it is counted by
    // hand. For the same reason sequencePending starts true with position 0, which gives the first
    // picture the bytes from the start of the file.
    vs.sequenceHeaders = 1;

    const int pulldown = vs.pulldown;
    const double rate = FrameRate(vs.frameRateCode);
    const double f = 1.0 / rate;
    const double frameTicks = f * kTicksPerSecond;
    // The number of pictures in roughly one second, used as the peak window: 29.97 gives 30 and 25
    // gives 25. The small subtraction stops rounding noise from lifting a whole rate to the next
    // number. Under pulldown a 30-frame display carries 24 coded pictures.
    int wholeFps = static_cast<int>(std::ceil(rate - 1e-9));
    if (wholeFps == 30 && pulldown) wholeFps = 24;
    double videoStart = timing.Active() ? timing.VideoStart() : 0.0;
    // The first picture has display slot 1, so the origin moves back to match and picture 1 needs
    // no adjustment when its timing entry equals the video start. Under pulldown the mean picture
    // length, 1.25 frames, is used instead.
    videoStart -= (pulldown ? 1.25 : 1.0) * frameTicks;

    bool sequencePending = true, gopPending = false;
    uint64_t sequencePos = 0, gopPos = 0;
    int64_t gopFirstIndex = 0;
    bool pending = false;
    PictureRecord current;
    uint64_t currentStart = 0;
    int currentType = 0;
    int64_t index = 0;
    double adjustment = 0.0;
    double smallestPts = 0.0;
    bool havePts = false;
    double typeBytes[4] = {};
    uint64_t windowBytes = 0;
    int windowPictures = 0;
    uint64_t peakBytes = 0;

    // A picture's size is known only where the next one's data begins, so each record is held back
    // in current and written one step late. The caller passes the first byte that no longer
    // belongs to it.
    auto writePending = [&](uint64_t endPos) {
        current.size = static_cast<uint32_t>(endPos - currentStart);
        uint8_t bytes[kPictureRecordSize];
        StorePicture(current, bytes);
        if (!out.Write(bytes, sizeof bytes)) return false;
        ++vs.records;
        if (currentType >= 1 && currentType <= 4) typeBytes[currentType - 1] += current.size;
        windowBytes += current.size;
        // Windows follow one another without overlap, so the peak is the largest of these blocks
        // and not of every possible run of pictures. The last, partly filled window is compared
        // after the loop.
        if (++windowPictures >= wholeFps) {
            peakBytes = std::max(peakBytes, windowBytes);
            windowBytes = 0;
            windowPictures = 0;
        }
        pending = false;
        return true;
    };

    for (;;) {
        const int code = r.NextStartCode();
        if (code < 0) break;
        const uint64_t pos = r.BytePosition() - 4;
        if (code == 0x00) {
            // Headers in front of a picture belong to that picture, not to the previous one. With
            // a sequence header at 5000, a GOP header at 5100 and the picture at 5108, the
            // previous record ends at 5000 and this one gets a headerOffset of 108.
            const uint64_t dataStart = sequencePending ? sequencePos : gopPending ? gopPos : pos;
            if (pending && !writePending(dataStart)) return fail(MUX_ERR_WRITE);
            const uint32_t tr = r.GetBits(10);
            const int type = static_cast<int>(r.GetBits(3));
            const uint32_t vbvDelay = r.GetBits(16);
            // In MPEG-2 a vbv_delay of 0xFFFF marks variable bit rate. The mpeg2 flag is set by an
            // extension code earlier in the stream, so the order of the codes matters here.
            if (vs.mpeg2 && vbvDelay == 0xFFFF) s.variableBitRate = true;

            current = PictureRecord();
            current.type = static_cast<uint16_t>(type);
            current.temporalReference = tr;
            current.flags = static_cast<uint16_t>((sequencePending ? kPictureSequenceHeader : 0) |
                                                  (gopPending ? kPictureGopHeader : 0));
            current.headerOffset = static_cast<uint16_t>(current.flags ? pos - dataStart : 0);
            if (gopPending) {
                current.gopDelay = static_cast<uint32_t>(
                    std::llround((DisplaySlot(tr, pulldown) - DisplaySlot(0, pulldown)) * frameTicks));
            }
            // Temporal references restart at every GOP, so the number of pictures before the GOP
            // is added. In a GOP that starts at index 12, reference 2 is display picture 14.
            const int64_t x = gopFirstIndex + tr;
            const double pts = DisplaySlot(x, pulldown) * frameTicks;
            // Keep the source's timing: at each picture the timing file names, the times move
            // by whole frames to where the source showed that picture.
            const int32_t number = static_cast<int32_t>(index + 1);
            // Entries number pictures from 1 in decode order and must be ascending. Once set, an
            // adjustment stays in force for later pictures. For display slot 11 and an entry 12.1
            // frames after the video start, without pulldown, the difference is 12.1 - 11 + 1 =
            // 2.1, so times move by 2 frames.
            while (timing.HasEntry() && timing.EntryNumber() <= number) {
                if (timing.EntryNumber() == number)
                    adjustment = std::llround((timing.EntryTime() - pts - videoStart) / frameTicks) * frameTicks;
                if (!timing.NextEntry()) return fail(MUX_ERR_READ);
            }
            current.dts = DecodeSlot(index, pulldown) * frameTicks + adjustment;
            current.pts = pts + adjustment;
            current.end = DisplaySlot(x + 1, pulldown) * frameTicks + adjustment;
            if (!havePts || current.pts < smallestPts) smallestPts = current.pts, havePts = true;
            currentStart = dataStart;
            currentType = type;
            pending = true;
            ++index;
            ++vs.pictures;
            if (type >= 1 && type <= 4) ++vs.typeCount[type - 1];
            sequencePending = gopPending = false;
            // Video analysis fills 0 to 30 percent; AnalyzeAudio continues from 30 to 35.
            if (!ReportPercent(static_cast<int>(r.BytePosition() / fileSize * 30.0))) return fail(MUX_ERR_CANCELLED);
        } else if (code == 0xB3) {
            ++vs.sequenceHeaders;
            sequencePending = true;
            sequencePos = pos;
        } else if (code == 0xB5) {
            vs.mpeg2 = true;
        } else if (code == 0xB7) {
            if (pending) {
                current.flags |= kPictureSequenceEnd;
                // The four-byte end code counts as part of the picture before it. Writing now
                // clears pending, so the next picture does not write this record a second time.
                if (!writePending(pos + 4)) return fail(MUX_ERR_WRITE);
            }
        } else if (code == 0xB8) {
            ++vs.gops;
            gopPending = true;
            gopPos = pos;
            // Holds the decode index of the GOP's first picture, which is the base for the
            // temporal references that follow.
            gopFirstIndex = index;
        }
    }
    // Checked before the last record is written, because that record takes everything up to the
    // end of the file and would hide a scan that stopped early.
    if (r.ReadError()) return fail(MUX_ERR_READ);
    if (pending && !writePending(static_cast<uint64_t>(r.Size()))) return fail(MUX_ERR_WRITE);
    if (!out.Flush()) return fail(MUX_ERR_WRITE);
    out.Close();
    if (vs.pictures == 0) return fail(MUX_ERR_OTHER);

    // Summary.
    peakBytes = std::max(peakBytes, windowBytes);
    vs.totalBytes = static_cast<uint64_t>(r.Size());
    // Under pulldown a coded picture lasts 1.25 display frames on average, so 30000/1001 frames on
    // screen are 24000/1001 coded pictures per second.
    vs.frameDuration = pulldown ? (vs.frameRateCode == 4 ? 1001.0 / 24000.0 : 1.0 / 24.0) : f;
    for (int t = 0; t < 4; ++t) vs.typeAverage[t] = vs.typeCount[t] ? typeBytes[t] / vs.typeCount[t] : 0.0;
    vs.gopAverage = vs.gops ? static_cast<double>(vs.totalBytes) / vs.gops : 0.0;
    const double bytesPerSecond = static_cast<double>(vs.totalBytes) / vs.pictures / vs.frameDuration;
    // Rounds up to the next 10,000 bit/s (1250 bytes) and stores units of 400 bit/s, 25 to each
    // step. For example, 500,000 bytes per second give 400 steps and a value of 10000, which is 4
    // Mbit/s.
    vs.averageBitRate = static_cast<int>(std::ceil(bytesPerSecond / 1250.0)) * 25;
    // The same 400 bit/s unit, rounded up, with one window of pictures taken as one second.
    vs.peakBitRate = static_cast<int>((peakBytes * 8 + 399) / 400);
    if (result) {
        result->pictures = vs.pictures;
        result->smallestPts = smallestPts;
    }
    return 1;
}

bool ReadPictureTable(const std::wstring& table, std::vector<PictureRecord>& out) {
    out.clear();
    CMediaReader reader;
    if (!reader.Open(table.c_str())) return false;
    uint8_t bytes[kPictureRecordSize];
    size_t n;
    while ((n = reader.Read(bytes, sizeof bytes)) == sizeof bytes) out.push_back(LoadPicture(bytes));
    // A read of zero bytes means the table ended on a record boundary. A partial last record gives
    // false, although out then still holds the whole records before it. The audio and subpicture
    // readers follow the same rule.
    return n == 0;
}

bool ReadAudioTable(const std::wstring& table, std::vector<AudioRecord>& out) {
    out.clear();
    CMediaReader reader;
    if (!reader.Open(table.c_str())) return false;
    uint8_t bytes[kAudioRecordSize];
    size_t n;
    while ((n = reader.Read(bytes, sizeof bytes)) == sizeof bytes) out.push_back(LoadAudio(bytes));
    return n == 0;
}

bool ReadSubpictureTable(const std::wstring& table, std::vector<SubpictureRecord>& out) {
    out.clear();
    CMediaReader reader;
    if (!reader.Open(table.c_str())) return false;
    uint8_t bytes[kSubpictureRecordSize];
    size_t n;
    while ((n = reader.Read(bytes, sizeof bytes)) == sizeof bytes) out.push_back(LoadSubpicture(bytes));
    return n == 0;
}

int MarkChapters(const std::wstring& table, const int* frames, int count) {
    CTableFile file;
    if (!file.Open(table, true)) return Fail(MUX_ERR_TABLE_OPEN);
    const int64_t size = file.Size();
    if (size < 0) return Fail(MUX_ERR_SEEK);
    // Rounds down, so a trailing piece shorter than a record is ignored here.
    const int64_t records = size / kPictureRecordSize;
    // Chapter frames count pictures in display order, as a viewer sees them. The I pictures,
    // in decode order, with their display numbers: a GOP's pictures are shown from the GOP's
    // first decode position on, in temporal-reference order, so an open GOP's leading B
    // pictures come before their I picture on screen but after it in the stream.
    struct IPicture {
        int64_t record;
        int64_t shown;
    };
    std::vector<IPicture> intra;
    int64_t gopFirst = 0;
    for (int64_t i = 0; i < records; ++i) {
        uint8_t bytes[kPictureRecordSize];
        if (!file.ReadAt(i * kPictureRecordSize, bytes, sizeof bytes)) return Fail(MUX_ERR_READ);
        const PictureRecord record = LoadPicture(bytes);
        // The same numbering as in AnalyzeVideo: the GOP's first record index plus the temporal
        // reference gives the display position.
        if (record.flags & kPictureGopHeader) gopFirst = i;
        if (record.type == 1) intra.push_back({i, gopFirst + record.temporalReference});
    }
    for (int c = 0; c < count; ++c) {
        // A cell starts at the first I picture shown at or after the chapter's picture; a
        // chapter beyond the last I picture cannot start one. Searching the records in decode
        // order from the chapter's number would pass over an I picture shown just after the
        // chapter's frame (it is decoded before its B pictures) and start the cell a GOP late.
        const int64_t frame = std::max(frames[c], 0);
        auto it = std::find_if(intra.begin(), intra.end(), [&](const IPicture& p) { return p.shown >= frame; });
        if (it == intra.end()) return Fail(MUX_ERR_READ);
        uint8_t bytes[kPictureRecordSize];
        // The whole record is read and written back with one field changed. Marks are written
        // chapter by chapter, so a later failure leaves the earlier ones in the table.
        if (!file.ReadAt(it->record * kPictureRecordSize, bytes, sizeof bytes)) return Fail(MUX_ERR_READ);
        plat::PutLe32(bytes + 68, 1);
        if (!file.WriteAt(it->record * kPictureRecordSize, bytes, sizeof bytes)) return Fail(MUX_ERR_WRITE);
    }
    return 1;
}

// Turns a table with one record per still into one with a record per displayed frame, so each
// still stays up for the given seconds. The original table and its path are untouched unless every
// write succeeds.
int ExpandStills(std::wstring& table, int* pictures, double seconds, int holdIndex, int holdFrames,
                 TempFiles& temps) {
    const VideoSummary& vs = State().videoSummary;
    const double rate = FrameRate(vs.frameRateCode);
    const double frameTicks = kTicksPerSecond / rate;
    // Rounds up to whole frames, with at least one: 5 seconds give 125 frames at 25 fps and 150 at
    // 29.97.
    const int n = std::max(1, static_cast<int>(std::ceil(rate * seconds - 1e-9)));
    const int spacing = static_cast<int>(std::ceil(rate * 0.4 - 1e-9));

    std::vector<PictureRecord> stills;
    if (!ReadPictureTable(table, stills)) return Fail(MUX_ERR_READ);
    const std::wstring expanded = temps.Make(L"tvi");
    CMediaWriter out;
    if (expanded.empty() || !out.Create(expanded.c_str(), kTableBuffer)) return Fail(MUX_ERR_TABLE_OPEN);

    int64_t j = 0;
    // Takes the record by value because its times are replaced. They come from one running counter
    // across all stills, so the new table has no gaps and the source times don't matter.
    auto put = [&](PictureRecord r) {
        r.dts = j * frameTicks;
        r.pts = (j + 1) * frameTicks;
        r.end = (j + 2) * frameTicks;
        ++j;
        uint8_t bytes[kPictureRecordSize];
        StorePicture(r, bytes);
        return out.Write(bytes, sizeof bytes);
    };
    for (int k = 0; k < static_cast<int>(stills.size()); ++k) {
        int count = n;
        // The held still and the one after it share a single still's time. With 125 frames and a
        // hold of 25, they get 25 and 100, and the total stays 125. BuildSubpictureTable splits
        // its times the same way.
        if (holdIndex >= 0 && k == holdIndex) count = holdFrames;
        if (holdIndex >= 0 && k == holdIndex + 1) count = n - holdFrames;
        // A hold longer than the pair's share would leave the next still no frame at all.
        if (count < 1) return Fail(MUX_ERR_OTHER);
        PictureRecord still = stills[k];
        still.cellStart = 1;
        if (!put(still)) return Fail(MUX_ERR_WRITE);
        for (int position = 1; position < count; ++position) {
            PictureRecord repeat;
            repeat.repeated = 1;
            // Type 1 (I) comes at each multiple of spacing, except close to the end of the still,
            // where the next still follows soon anyway. With 125 frames and a spacing of 10, these
            // are positions 10 to 110; position 120 has only 5 left and becomes type 2.
            repeat.type = position % spacing == 0 && count - position > spacing ? 1 : 2;
            if (!put(repeat)) return Fail(MUX_ERR_WRITE);
        }
    }
    if (!out.Flush()) return Fail(MUX_ERR_WRITE);
    out.Close();
    // The old table goes only after the new one is flushed and closed, and the caller's path is
    // switched to the new file.
    DeleteMediaFile(table.c_str());
    table = expanded;
    *pictures = static_cast<int>(j);
    return 1;
}

namespace {

// Bit rates in kbit/s for MPEG-1, by layer number minus 1 and header index. Index 0 (free format)
// has no rate, and index 15 lies outside the table, so MpegFrameSize must reject both before the
// lookup.
const int kMpegBitRates[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // Layer III
};
const int kMpegSampleRates[3] = {44100, 48000, 32000};
// Each rate serves two consecutive frmsizecod values, so it is looked up with half the code.
const int kAc3BitRates[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160,
                              192, 224, 256, 320, 384, 448, 512, 576, 640};
const int kAc3SampleRates[3] = {48000, 44100, 32000};

struct MpegHeader {
    int layer = 0;  // as coded: 3 Layer I, 2 Layer II, 1 Layer III
    int bitrateIndex = 0;
    int samplingIndex = 0;
    int padding = 0;
};

// Only splits the fields; the caller checks the sync bits. The header must be read with its first
// byte as the highest one.
MpegHeader ParseMpeg(uint32_t h) {
    MpegHeader m;
    m.layer = (h >> 17) & 3;
    m.bitrateIndex = (h >> 12) & 15;
    m.samplingIndex = (h >> 10) & 3;
    m.padding = (h >> 9) & 1;
    return m;
}

// Frame size in bytes (whole slots, as decoders count them); 0 for a header that names no size.
int MpegFrameSize(const MpegHeader& m) {
    if (m.layer == 0 || m.bitrateIndex == 0 || m.bitrateIndex == 15 || m.samplingIndex == 3) return 0;
    const int layerNumber = 4 - m.layer;
    const int bitRate = kMpegBitRates[layerNumber - 1][m.bitrateIndex] * 1000;
    const int sampleRate = kMpegSampleRates[m.samplingIndex];
    if (layerNumber == 1) return (12 * bitRate / sampleRate + m.padding) * 4;
    return 144 * bitRate / sampleRate + m.padding;
}

int Ac3FrameBytes(int fscod, int frmsizecod) {
    if (fscod > 2 || frmsizecod > 37) return 0;
    const int kbps = kAc3BitRates[frmsizecod / 2];
    int words = fscod == 0 ? 2 * kbps : fscod == 2 ? 3 * kbps : kbps * 1536 * 1000 / 44100 / 16;
    if (fscod == 1) words += frmsizecod & 1;
    return words * 2;
}

}  // namespace

int AnalyzeAudio(const std::wstring& audio, const std::wstring& timing, double startTicks,
                 const std::wstring& table, AudioTableResult* result) {
    MuxState& s = State();
    AudioSummary& as = s.audioSummary;
    as = AudioSummary();
    auto fail = [&](int code) {
        Fail(code);
        DeleteMediaFile(table.c_str());
        return 0;
    };
    double videoStart = 0, audioStart = 0;
    // Keeps the source's offset between sound and picture by moving every audio time by the
    // difference of the two starts.
    if (TimingStarts(timing, &videoStart, &audioStart)) startTicks += audioStart - videoStart;

    CBitReader r;
    if (!r.Open(audio)) return fail(MUX_ERR_TABLE_OPEN);
    CMediaWriter out;
    if (!out.Create(table.c_str(), kTableBuffer)) return fail(MUX_ERR_TABLE_OPEN);
    const uint64_t size = static_cast<uint64_t>(r.Size());
    const std::wstring ext = LowerExtension(audio);
    // The name can rule out a format, since raw PCM samples may happen to look like a sync word.
    // Otherwise the first bytes decide, and whatever matches neither MPEG nor AC-3 is taken as
    // PCM.
    const bool namedAc3 = ext.find(L"ac3") != std::wstring::npos;
    const bool namedPcm = ext.find(L"pcm") != std::wstring::npos;
    const uint32_t first = size >= 4 ? r.GetBits(32) : 0;

    int records = 0;
    double frameTicks = 0;
    // Each time is computed from the record count rather than summed up, so rounding errors don't
    // build up over a long file. The branches below must set frameTicks before the first call.
    auto put = [&](uint32_t bytes) {
        uint8_t record[kAudioRecordSize];
        StoreAudio(AudioRecord{bytes, startTicks + records * frameTicks}, record);
        ++records;
        return out.Write(record, sizeof record);
    };
    auto progress = [&](uint64_t pos) {
        return ReportPercent(static_cast<int>(static_cast<double>(pos) / static_cast<double>(size) * 5.0 + 30.0));
    };

    if (size >= 4 && (first >> 20) == 0xFFF && !namedAc3 && !namedPcm) {
        if (!((first >> 19) & 1)) return fail(MUX_ERR_OTHER);  // not MPEG-1 audio
        const MpegHeader m = ParseMpeg(first);
        if (MpegFrameSize(m) == 0) return fail(MUX_ERR_OTHER);
        as.format = m.layer;
        // These are the raw header codes, not decoded values; frame sizes and durations are worked
        // out separately.
        as.fields[0] = (first >> 16) & 1;
        as.fields[1] = m.bitrateIndex;
        as.fields[2] = m.samplingIndex;
        as.fields[3] = (first >> 6) & 3;
        as.fields[4] = (first >> 4) & 3;
        as.fields[5] = (first >> 3) & 1;
        as.fields[6] = (first >> 2) & 1;
        as.fields[7] = first & 3;
        as.frameSize = MpegFrameSize(MpegHeader{m.layer, m.bitrateIndex, m.samplingIndex, 0});
        as.paddedFrameSize = MpegFrameSize(MpegHeader{m.layer, m.bitrateIndex, m.samplingIndex, 1});
        const int samples = m.layer == 3 ? 384 : 1152;
        // There are 27000 ticks in a millisecond, so 1152 samples at 48 kHz last 648000 ticks, or
        // 24 ms.
        frameTicks = samples * 27000.0 / (kMpegSampleRates[m.samplingIndex] / 1000.0);
        uint64_t pos = 0;
        uint32_t header = first;
        for (;;) {
            const int frame = MpegFrameSize(ParseMpeg(header));
            if (frame == 0 || pos + frame > size) break;  // a cut-off last frame is left out
            // Look for the next header of the same kind; bytes skipped on the way stay with
            // this frame so that the table covers the file without gaps.
            uint64_t next = pos + frame;
            bool found = false;
            while (next + 4 <= size) {
                r.SeekByte(next);
                const uint32_t h = r.GetBits(32);
                const MpegHeader hm = ParseMpeg(h);
                // The comparison demands the 12 sync bits and the MPEG-1 bit together. Matching
                // layer, bit rate and sampling rate as well makes it less likely that audio data
                // is mistaken for a header.
                if (h >= 0xFFF80000u && hm.layer == m.layer && hm.bitrateIndex == m.bitrateIndex &&
                    hm.samplingIndex == m.samplingIndex) {
                    header = h;
                    found = true;
                    break;
                }
                ++next;
            }
            // Nothing more was found, so the rest of the file goes to this last record.
            if (!found) next = size;
            if (!put(static_cast<uint32_t>(next - pos))) return fail(MUX_ERR_WRITE);
            pos = next;
            if (!progress(pos)) return fail(MUX_ERR_CANCELLED);
            if (!found) break;
        }
    } else if (size >= 6 && (first >> 16) == 0x0B77 && !namedPcm) {
        // The byte after the sync word and checksum holds the sampling code in its top 2 bits and
        // the size code in the lower 6.
        r.SeekByte(4);
        const int fscod = static_cast<int>(r.GetBits(2));
        const int frmsizecod = static_cast<int>(r.GetBits(6));
        if (Ac3FrameBytes(fscod, frmsizecod) == 0) return fail(MUX_ERR_OTHER);
        as.format = 4;
        as.fields[0] = fscod;
        as.fields[1] = kAc3BitRates[frmsizecod / 2];
        as.frameSize = as.paddedFrameSize = Ac3FrameBytes(fscod, frmsizecod);
        if (fscod == 1) as.paddedFrameSize = Ac3FrameBytes(fscod, frmsizecod | 1);
        // 1536 samples at 48 kHz last 864000 ticks, or 32 ms.
        frameTicks = 1536 * 27000.0 / (kAc3SampleRates[fscod] / 1000.0);
        uint64_t pos = 0;
        for (;;) {
            // The size is read again for each frame, because at 44.1 kHz the code may change
            // between frames. Before each pass at least 6 bytes are known to remain, so this byte
            // exists.
            r.SeekByte(pos + 4);
            const int code = static_cast<int>(r.GetBits(8));
            const int frame = Ac3FrameBytes(code >> 6, code & 0x3F);
            if (frame == 0 || pos + frame > size) break;
            uint64_t next = pos + frame;
            // The next sync word, searched from where this frame should end.
            bool found = false;
            while (next + 6 <= size) {
                r.SeekByte(next);
                if (r.GetBits(16) == 0x0B77) {
                    found = true;
                    break;
                }
                ++next;
            }
            // Unlike in the MPEG branch, bytes after the last frame are not added to its record.
            if (!found) next = pos + frame;
            if (!put(static_cast<uint32_t>(next - pos))) return fail(MUX_ERR_WRITE);
            pos = next;
            if (!progress(pos)) return fail(MUX_ERR_CANCELLED);
            if (!found) break;
        }
    } else {
        as.format = 5;
        as.fields[0] = 192;
        as.fields[1] = 1;
        as.frameSize = as.paddedFrameSize = 320;
        // 320 bytes last 45000 ticks, or 1/600 second, which is 192,000 bytes per second, as for
        // 48 kHz stereo with 16-bit samples.
        frameTicks = 45000.0;
        for (uint64_t pos = 0; pos < size; pos += 320) {
            // The last block may be shorter, but it still counts as a full one in the duration. An
            // empty file writes no records, so progress never divides by a size of zero.
            if (!put(static_cast<uint32_t>(std::min<uint64_t>(320, size - pos)))) return fail(MUX_ERR_WRITE);
            if (!progress(pos)) return fail(MUX_ERR_CANCELLED);
        }
    }
    if (r.ReadError()) return fail(MUX_ERR_READ);
    if (!out.Flush()) return fail(MUX_ERR_WRITE);
    out.Close();
    // This is the whole file size, including any tail that no record covers.
    as.totalBytes = size;
    as.frameCount = as.recordCount = records;
    as.duration = records * frameTicks / kTicksPerSecond;
    if (result) result->records = records;
    return 1;
}

int BuildSubpictureTable(const std::wstring& subpicture, double seconds, int holdIndex, int holdFrames,
                         const std::wstring& table, int* units) {
    MuxState& s = State();
    auto fail = [&](int code) {
        Fail(code);
        DeleteMediaFile(table.c_str());
        return 0;
    };
    const double rate = FrameRate(s.videoSummary.frameRateCode);
    const double frameTicks = kTicksPerSecond / rate;
    // Must give the same frame count per still as ExpandStills, or the subpictures drift away from
    // their pictures.
    const int64_t m = static_cast<int64_t>(std::ceil(rate * seconds - 1e-9));
    CTableFile file;
    if (!file.Open(subpicture, false)) return fail(MUX_ERR_TABLE_OPEN);
    const int64_t size = file.Size();
    if (size < 0) return fail(MUX_ERR_SEEK);
    CMediaWriter out;
    if (!out.Create(table.c_str(), kTableBuffer)) return fail(MUX_ERR_TABLE_OPEN);

    int64_t pos = 0;
    int i = 0;
    while (pos < size) {
        if (i >= 99) return fail(MUX_ERR_SUBPICTURE);
        // With no duration all units would fall on the same time, so a single one is the limit.
        if (seconds == 0 && i >= 1) return fail(MUX_ERR_SUBPICTURE);
        uint8_t head[2];
        if (!file.ReadAt(pos, head, 2)) return fail(MUX_ERR_READ);
        // A unit begins with its own size as a 16-bit big-endian number that includes these two
        // bytes, so adding it to pos leads to the next unit.
        const uint32_t unit = (head[0] << 8) | head[1];
        // A unit must hold at least its size and control pointer, and lie inside the file.
        if (unit < 4 || pos + unit > size) return fail(MUX_ERR_READ);
        int64_t startFrame = i * m, endFrame = (i + 1) * m;
        if (holdIndex >= 0 && i == holdIndex) endFrame = holdFrames + i * m;
        // After the hold, units move back one slot because two stills shared one. With 125 frames
        // per still, holdIndex 1 and a hold of 25, the units cover frames 0-125, 125-150, 150-250
        // and 250-375.
        if (holdIndex >= 0 && i > holdIndex) {
            startFrame = i == holdIndex + 1 ? (i - 1) * m + holdFrames : (i - 1) * m;
            endFrame = i * m;
        }
        SubpictureRecord record;
        record.size = unit;
        // The extra frame matches the picture tables, where the first picture is shown one frame
        // after decoding starts.
        record.start = (startFrame + 1) * frameTicks;
        // For half a second or less no end time is recorded, and the field is stored as 0.
        record.end = seconds <= 0.5 ? 0.0 : (endFrame + 1) * frameTicks;
        uint8_t bytes[kSubpictureRecordSize];
        StoreSubpicture(record, bytes);
        if (!out.Write(bytes, sizeof bytes)) return fail(MUX_ERR_WRITE);
        pos += unit;
        ++i;
    }
    if (!out.Flush()) return fail(MUX_ERR_WRITE);
    out.Close();
    s.subpictureSummary.bits = static_cast<uint64_t>(size) * 8;
    s.subpictureSummary.units = i;
    if (units) *units = i;
    return 1;
}

}  // namespace vts::mux

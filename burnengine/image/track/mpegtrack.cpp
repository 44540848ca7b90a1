/*
 * Checks an MPEG-1 system stream against Video CD limits and turns its packs into Mode 2 disc
 * blocks. CMpegFileReader finds packs by their start code, sorts them by stream and parses their
 * headers; CMpegTrack::Init accepts a file only when those results pass. ScanAndClose has to run
 * before blocks are read, because it builds the pack table and count from which Read takes
 * subheaders and file offsets. Reading uses the track's own handle, apart from the reader's.
 */
#include "burnengine/image/track/mpegtrack.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/kernel/fileapi.h"

namespace {

constexpr BYTE kPackStart[4] = {0x00, 0x00, 0x01, 0xBA};
constexpr BYTE kSystemHeader[4] = {0x00, 0x00, 0x01, 0xBB};
constexpr BYTE kSequenceHeader[4] = {0x00, 0x00, 0x01, 0xB3};
// Smallest stride the scan accepts: a pack header and the start of a packet.
constexpr DWORD kMinPackSize = 32;
constexpr int kSurveyPacks = 52;
// FindPackOfClass tolerates this many unclassified packs in total, not in a row; the 22nd ends the
// search.
constexpr int kMaxOtherPacks = 21;

// Layer I, II and III bit rates of MPEG-1 audio in kbit/s by the header's index.
constexpr DWORD kBitRates[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
};

// Failure becomes null here, so handles in this code are tested as plain booleans. The share mode
// lets others read the file while it is open but not write to it.
HANDLE OpenRead(LPCSTR path) {
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

void CloseOpen(HANDLE& h) {
    if (h) CloseHandle(h);
    h = nullptr;
}

bool SeekTo(HANDLE h, ULONGLONG offset) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(h, to, nullptr, FILE_BEGIN) != FALSE;
}

// Reads up to `bytes` (fewer at the end of the file) into `*got`; false when a read fails.
bool ReadAvailable(HANDLE h, BYTE* buffer, DWORD bytes, DWORD* got) {
    *got = 0;
    // ReadFile may deliver less than asked, so the loop goes on until the request is filled or a
    // read of zero bytes marks the end of the file.
    while (*got < bytes) {
        DWORD n = 0;
        if (!ReadFile(h, buffer + *got, bytes - *got, &n, nullptr)) return false;
        if (n == 0) break;
        *got += n;
    }
    return true;
}

// A failed read looks like a short one here. ReadPack calls ReadAvailable directly because it has
// to tell the two apart.
DWORD ReadUpTo(HANDLE h, BYTE* buffer, DWORD bytes) {
    DWORD got = 0;
    ReadAvailable(h, buffer, bytes, &got);
    return got;
}

bool Matches(const BYTE* at, const BYTE (&code)[4]) { return std::memcmp(at, code, 4) == 0; }

// The mask drops the last-pack flag, so an entry that carries it still counts as audio.
bool IsAudioEntry(BYTE entry) {
    entry &= 7;
    return entry == kMpegEntryAudio || entry == kMpegEntryAudioHeader;
}

BYTE EntryOfClass(int packClass) {
    switch (packClass) {
    case MPEG_PACK_AUDIO_HEADER: return kMpegEntryAudioHeader;
    case MPEG_PACK_VIDEO_HEADER: return kMpegEntryVideoHeader;
    case MPEG_PACK_AUDIO: return kMpegEntryAudio;
    case MPEG_PACK_VIDEO: return kMpegEntryVideo;
    default: return kMpegEntryOther;
    }
}

// Where a packet's data begins after its MPEG-1 header (stuffing, buffer size and time
// stamps), counted from the pack start; 16 when the header does not parse.
DWORD PacketDataStart(const BYTE* pack, DWORD bytes) {
    // Byte 18 follows the 12-byte pack header, the 4-byte packet start code and the 2-byte packet
    // length. With three stuffing bytes, a buffer size field starting 0x60 and a time stamp
    // starting 0x21, the position moves from 18 to 21, 23 and then 28.
    DWORD at = 18;
    int stuffing = 0;
    while (at < bytes && pack[at] == 0xFF && stuffing < 16) ++at, ++stuffing;
    if (at < bytes && (pack[at] & 0xC0) == 0x40) at += 2;
    if (at >= bytes) return 16;
    if ((pack[at] & 0xF0) == 0x20) at += 5;
    else if ((pack[at] & 0xF0) == 0x30) at += 10;
    else if (pack[at] == 0x0F) at += 1;
    else return 16;
    return at < bytes ? at : 16;
}

}  // namespace

// ---- CMpegFileReader -----------------------------------------------------------------------

CMpegFileReader::~CMpegFileReader() {
    CloseFile();
    delete[] m_classes;
}

// The file has to begin with a pack start code, and its size has to fit the 32-bit m_size. On
// failure *size is 0 and the reader stays closed, even if another file was open before.
int CMpegFileReader::Open(LPCSTR path, DWORD* size) {
    CloseFile();
    if (size) *size = 0;
    if (!path) return 0;
    HANDLE h = OpenRead(path);
    if (!h) return 0;
    LARGE_INTEGER s{};
    BYTE head[4] = {};
    if (!GetFileSizeEx(h, &s) || s.QuadPart < 16 || s.QuadPart > 0xFFFFFFFFLL || ReadUpTo(h, head, 4) != 4 ||
        !Matches(head, kPackStart)) {
        CloseOpen(h);
        return 0;
    }
    m_file = h;
    m_size = static_cast<DWORD>(s.QuadPart);
    size_t n = std::strlen(path);
    if (n >= sizeof(m_path)) n = sizeof(m_path) - 1;
    std::memcpy(m_path, path, n);
    m_path[n] = '\0';
    if (size) *size = m_size;
    return 1;
}

void CMpegFileReader::CloseFile() { CloseOpen(m_file); }

// Gives 0 for a closed file, a position at or past the end and a failed read alike; callers take
// each as the end of the data.
DWORD CMpegFileReader::ReadAt(LONGLONG position, BYTE* buffer, DWORD bytes) {
    if (!m_file || position < 0 || static_cast<ULONGLONG>(position) >= m_size) return 0;
    if (!SeekTo(m_file, static_cast<ULONGLONG>(position))) return 0;
    return ReadUpTo(m_file, buffer, bytes);
}

int CMpegFileReader::NextPack(LONGLONG* position, BYTE* buffer) {
    if (!position || !buffer) return 0;
    // A negative position starts at the beginning of the file. Otherwise the search resumes 2000
    // bytes after the current pack, so that pack is not found again; a pack starting closer than
    // that is passed over.
    LONGLONG at = *position < 0 ? 0 : *position + 2000;
    // Every round moves forward by at least one byte and reads stop at the end of the
    // file, so the search ends.
    for (;;) {
        const DWORD n = ReadAt(at, buffer, kMpegPackBytes);
        if (n < 4) return 0;
        // Without the zeroed tail, bytes of an earlier pack would be classified and parsed as part
        // of this one.
        if (n < kMpegPackBytes) std::memset(buffer + n, 0, kMpegPackBytes - n);
        DWORD found = n;
        for (DWORD i = 0; i + 4 <= n; ++i) {
            if (Matches(buffer + i, kPackStart)) {
                found = i;
                break;
            }
        }
        if (found == 0) {
            *position = at;
            return 1;
        }
        // The next round reads again from the start code, so on success the buffer begins with the
        // pack itself.
        if (found < n) {
            at += found;
            continue;
        }
        // A first block without any start code means the file is not searched further, and a short
        // read means its end was reached.
        if (at == 0 || n < kMpegPackBytes) return 0;
        // Stepping four bytes less than a full read makes the blocks overlap, so a start code
        // split across two reads is still found.
        at += kMpegPackBytes - 4;
    }
}

// The caller has to supply at least 26 bytes. A system-header pack whose byte 25 matches neither
// value falls through to byte 15, which is then 0xBB, and so ends as MPEG_PACK_OTHER. Only stream
// numbers 0xC0 and 0xE0 are recognised; any other stream counts as other.
int CMpegFileReader::ClassifyPack(const BYTE* b) {
    if (!b) return MPEG_PACK_OTHER;
    if (Matches(b + 12, kSystemHeader)) {
        if (b[25] == 0xC0) return MPEG_PACK_AUDIO_HEADER;
        if (b[25] == 0xE0) return MPEG_PACK_VIDEO_HEADER;
    }
    if (b[15] == 0xC0) return MPEG_PACK_AUDIO;
    if (b[15] == 0xE0) return MPEG_PACK_VIDEO;
    return MPEG_PACK_OTHER;
}

// The search starts at the beginning of the file on each call: *position is output only and keeps
// its value when nothing is found. On success the buffer holds the pack found.
int CMpegFileReader::FindPackOfClass(LONGLONG* position, BYTE* buffer, int packClass) {
    LONGLONG at = -1;
    int others = 0;
    while (NextPack(&at, buffer)) {
        const int c = ClassifyPack(buffer);
        if (c == packClass) {
            if (position) *position = at;
            return 1;
        }
        if (c == MPEG_PACK_OTHER && ++others > kMaxOtherPacks) return 0;
    }
    return 0;
}

// A header flag is set only if the header pack comes before any plain pack of its stream. The
// order video header, video, audio header, audio sets all four flags, which is what Init demands.
// If the buffer can't be allocated, all four come out 0.
void CMpegFileReader::SurveyStreams(int* videoSeen, int* videoHeaderFirst, int* audioSeen,
                                    int* audioHeaderFirst) {
    int vs = 0, vh = 0, as = 0, ah = 0;
    BYTE* buffer = new (std::nothrow) BYTE[kMpegPackBytes];
    if (buffer) {
        LONGLONG at = -1;
        for (int k = 0; k < kSurveyPacks && NextPack(&at, buffer); ++k) {
            switch (ClassifyPack(buffer)) {
            case MPEG_PACK_AUDIO_HEADER: if (!as) ah = 1; break;
            case MPEG_PACK_VIDEO_HEADER: if (!vs) vh = 1; break;
            case MPEG_PACK_AUDIO: as = 1; break;
            case MPEG_PACK_VIDEO: vs = 1; break;
            default: break;
            }
        }
        delete[] buffer;
    }
    if (videoSeen) *videoSeen = vs;
    if (videoHeaderFirst) *videoHeaderFirst = vh;
    if (audioSeen) *audioSeen = as;
    if (audioHeaderFirst) *audioHeaderFirst = ah;
}

int CMpegFileReader::IsMpeg1() {
    BYTE buffer[kMpegPackBytes];
    LONGLONG at = 0;
    if (!FindPackOfClass(&at, buffer, MPEG_PACK_VIDEO)) return 0;
    // The byte after the pack start code begins with bits 0010 in MPEG-1 and 01 in MPEG-2, so 0x21
    // passes and 0x44 does not.
    return (buffer[4] & 0xC0) == 0 ? 1 : 0;
}

// Measures from the first pack of the class to the next pack of any class. The result is 0 when
// the class is missing or no pack follows.
DWORD CMpegFileReader::PackSizeAfter(int packClass) {
    BYTE buffer[kMpegPackBytes];
    LONGLONG first = 0;
    if (!FindPackOfClass(&first, buffer, packClass)) return 0;
    LONGLONG next = first;
    if (!NextPack(&next, buffer)) return 0;
    return static_cast<DWORD>(next - first);
}

// The members change only when both sizes are known. ReadPack later takes its strides from them,
// so they have to come from the file being read.
int CMpegFileReader::GetPackSizes(DWORD* videoPackSize, DWORD* audioPackSize) {
    const DWORD sizes[2] = {PackSizeAfter(MPEG_PACK_VIDEO_HEADER), PackSizeAfter(MPEG_PACK_AUDIO_HEADER)};
    if (!sizes[0] || !sizes[1]) return 0;
    m_videoPackSize = sizes[0];
    m_audioPackSize = sizes[1];
    if (videoPackSize) *videoPackSize = sizes[0];
    if (audioPackSize) *audioPackSize = sizes[1];
    return 1;
}

void CMpegFileReader::ParseVideoPack(const BYTE* pack, DWORD bytes, MpegVideoInfo* out) {
    if (!out) return;
    *out = MpegVideoInfo{};
    if (!pack || bytes < 18) return;
    out->packetLength = (static_cast<DWORD>(pack[16]) << 8) | pack[17];
    // The margin of 12 covers the 4-byte start code and the eight bytes of fields read after it.
    for (DWORD j = 16; j + 12 <= bytes; ++j) {
        if (!Matches(pack + j, kSequenceHeader)) continue;
        const BYTE* s = pack + j + 4;
        // Width and height are 12 bits each and share the middle byte: 0x16 0x00 0xF0 gives 352 by
        // 240.
        out->width = (static_cast<DWORD>(s[0]) << 4) | (s[1] >> 4);
        out->height = (static_cast<DWORD>(s[1] & 0x0F) << 8) | s[2];
        out->aspectCode = s[3] >> 4;
        out->frameRateCode = s[3] & 0x0F;
        // The rate is an 18-bit count of 400 bit/s units. Bytes 2 and 0xCE with both top bits of
        // the next one set give 2875, so 1,150,000 bit/s.
        out->bitRate = ((static_cast<DWORD>(s[4]) << 10) | (static_cast<DWORD>(s[5]) << 2) | (s[6] >> 6)) * 400;
        // A 10-bit count of 2048-byte units: 20 gives 40,960 bytes.
        out->vbvBytes = (((static_cast<DWORD>(s[6]) & 0x1F) << 5) | (s[7] >> 3)) * 2048;
        break;
    }
    // Size and frame rate have to match together. Codes 4, 3 and 1 stand for 29.97, 25 and 23.976
    // frames per second, so 352 by 240 at 25 stays kVcdFormatNone.
    out->vcdFormat = kVcdFormatNone;
    if (out->width == 352 && out->height == 240 && out->frameRateCode == 4) out->vcdFormat = kVcdFormatNtsc;
    if (out->width == 352 && out->height == 288 && out->frameRateCode == 3) out->vcdFormat = kVcdFormatPal;
    if (out->width == 352 && out->height == 240 && out->frameRateCode == 1) out->vcdFormat = kVcdFormatFilm;
}

void CMpegFileReader::ParseAudioPack(const BYTE* pack, DWORD bytes, MpegAudioInfo* out) {
    if (!out) return;
    *out = MpegAudioInfo{};
    if (!pack || bytes < 18) return;
    out->packetLength = (static_cast<DWORD>(pack[16]) << 8) | pack[17];
    // The frame header is looked for in the packet's data: searched from byte 16, the
    // packet header's stuffing bytes (0xFF) would be taken for its sync word and a valid
    // stream refused.
    for (DWORD i = PacketDataStart(pack, bytes); i + 4 <= bytes; ++i) {
        if (pack[i] != 0xFF || pack[i + 1] < 0xF0) continue;
        out->layerField = (pack[i + 1] >> 1) & 3;
        const DWORD index = pack[i + 2] >> 4;
        // The layer field counts backwards (3 is Layer I, 1 is Layer III), hence the row 3 -
        // layerField. Header bytes 0xFF 0xFD 0xB0 give field 2 and index 11, which is 224,000
        // bit/s at sampling index 0.
        if (out->layerField >= 1 && index < 15) out->bitRate = kBitRates[3 - out->layerField][index] * 1000;
        else out->bitRate = 0xFFFFFFFF;  // reserved layer or bit rate: never compliant
        out->samplingIndex = (pack[i + 2] >> 2) & 3;
        out->mode = pack[i + 3] >> 6;
        break;
    }
}

void CMpegFileReader::ReadVideoInfo(MpegVideoInfo* out) {
    if (!out) return;
    *out = MpegVideoInfo{};
    BYTE buffer[kMpegPackBytes];
    LONGLONG at = 0;
    if (FindPackOfClass(&at, buffer, MPEG_PACK_VIDEO)) ParseVideoPack(buffer, kMpegPackBytes, out);
    // This has to follow ParseVideoPack, which resets the whole record. The size is measured at
    // the header pack, while the other fields come from the first plain video pack.
    out->packSize = PackSizeAfter(MPEG_PACK_VIDEO_HEADER);
}

void CMpegFileReader::ReadAudioInfo(MpegAudioInfo* out) {
    if (!out) return;
    *out = MpegAudioInfo{};
    BYTE buffer[kMpegPackBytes];
    LONGLONG at = 0;
    if (FindPackOfClass(&at, buffer, MPEG_PACK_AUDIO)) ParseAudioPack(buffer, kMpegPackBytes, out);
    out->packSize = PackSizeAfter(MPEG_PACK_AUDIO_HEADER);
}

// Every test is evaluated, so *r shows each result and not just the first failure. The rate limit
// is inclusive: 1,152,000 bit/s passes.
int CMpegFileReader::CheckVideo(const MpegVideoInfo& v, MpegVideoCheck* r) {
    MpegVideoCheck c{};
    c.packetLength = v.packetLength <= kMpegPackBytes;
    c.packSize = v.packSize <= kMpegPackBytes;
    c.width = v.width == 352;
    c.height = v.height == 288 || v.height == 240;
    c.aspect = v.aspectCode == 1 || v.aspectCode == 8 || v.aspectCode == 12;
    c.frameRate = v.frameRateCode == 1 || v.frameRateCode == 3 || v.frameRateCode == 4;
    c.bitRate = v.bitRate <= 1152000;
    c.format = v.vcdFormat != kVcdFormatNone;
    if (r) *r = c;
    return c.packetLength && c.packSize && c.width && c.height && c.aspect && c.frameRate && c.bitRate && c.format;
}

// The accepted stream is Layer II (field 2) at 44.1 kHz (index 0), up to 224 kbit/s and not single
// channel (mode 3). The 0xFFFFFFFF that ParseAudioPack stores for an unusable rate fails the
// limit.
int CMpegFileReader::CheckAudio(const MpegAudioInfo& a, MpegAudioCheck* r) {
    MpegAudioCheck c{};
    c.packSize = a.packSize <= kMpegPackBytes;
    c.packetLength = a.packetLength <= kMpegPackBytes;
    c.layer = a.layerField == 2;
    c.bitRate = a.bitRate <= 224000;
    c.sampling = a.samplingIndex == 0;
    c.mode = a.mode != 3;
    if (r) *r = c;
    return c.packSize && c.packetLength && c.layer && c.bitRate && c.sampling && c.mode;
}

// Two packs share a byte, the even one in the low half and the odd one in the high half: pack 5 is
// the high half of byte 2. The other half is preserved, and an index outside the table is ignored.
void CMpegFileReader::SetPackClass(DWORD index, BYTE entry) {
    if (!m_classes || index / 2 >= m_classBytes) return;
    BYTE& b = m_classes[index / 2];
    if (index & 1) b = static_cast<BYTE>((b & 0x0F) | ((entry & 0x0F) << 4));
    else b = static_cast<BYTE>((b & 0xF0) | (entry & 0x0F));
}

BYTE CMpegFileReader::GetPackClass(DWORD index) const {
    if (!m_classes || index / 2 >= m_classBytes) return kMpegEntryOther;
    const BYTE b = m_classes[index / 2];
    return static_cast<BYTE>((index & 1) ? (b >> 4) : (b & 0x0F));
}

int CMpegFileReader::ScanPacks(MpegProgressProc progress, void* window, DWORD* packCount) {
    if (packCount) *packCount = 0;
    if (!m_file) return 0;
    DWORD video = 0, audio = 0;
    // A stride under a pack header's size would walk a file in steps of a few bytes (or none).
    if (!GetPackSizes(&video, &audio) || video < kMinPackSize || audio < kMinPackSize) return 0;
    // One entry for every pack the smaller stride allows, so no pack falls outside.
    const DWORD most = m_size / std::min(video, audio) + 1;
    delete[] m_classes;
    // For a file of 2,324,000 bytes with both strides 2324, `most` is 1001 and needs 501 bytes;
    // the first term gives 1162, so that is allocated.
    m_classBytes = std::max(m_size / 2000, most / 2 + 1);
    m_classes = new (std::nothrow) BYTE[m_classBytes]();
    if (!m_classes) {
        m_classBytes = 0;
        return 0;
    }
    DWORD at = 0, count = 0;
    long lastVideo = -1, lastAudio = -1;
    int whole = 1;
    BYTE head[64];
    while (at < m_size) {
        // A last pack cut short by the file's end counts like any other: its block holds what
        // the file has of it, the rest zero.
        std::memset(head, 0, sizeof head);
        // 64 bytes are enough, because ClassifyPack looks no further than byte 25.
        if (ReadAt(at, head, sizeof head) == 0) {
            whole = 0;
            break;
        }
        const BYTE entry = EntryOfClass(ClassifyPack(head));
        const bool isAudio = IsAudioEntry(entry);
        // Packs that are neither audio nor video advance by the video stride. ReadPack adds up
        // offsets by the same rule, and the two have to stay alike or blocks would be read from
        // the wrong places.
        const DWORD stride = isAudio ? audio : video;
        SetPackClass(count, entry);
        if (isAudio) lastAudio = static_cast<long>(count);
        else if (entry != kMpegEntryOther) lastVideo = static_cast<long>(count);
        ++count;
        at += stride;
        if (progress) {
            // The product is formed in 64 bits, since offset times 100 no longer fits 32 bits
            // beyond about 42.9 MB.
            LONG_PTR percent = static_cast<LONG_PTR>(static_cast<ULONGLONG>(at) * 100 / m_size);
            if (percent < 1) percent = 1;
            progress(window, kMpegScanMessage, 0, percent);
        }
    }
    if (progress && whole) progress(window, kMpegScanMessage, 0, 100);
    // Which pack is last is known only after the loop. SetPackClass replaces the whole entry, so
    // the class is read back and combined with the flag.
    if (lastVideo >= 0) SetPackClass(static_cast<DWORD>(lastVideo), GetPackClass(static_cast<DWORD>(lastVideo)) | kMpegEntryLast);
    if (lastAudio >= 0) SetPackClass(static_cast<DWORD>(lastAudio), GetPackClass(static_cast<DWORD>(lastAudio)) | kMpegEntryLast);
    // The count is handed out even when a read failed midway; only the return value tells a
    // complete scan from a partial one.
    if (packCount) *packCount = count;
    return whole;
}

int CMpegFileReader::AnalyseBuffer(DWORD size, const BYTE* buffer, MpegVideoInfo* video, MpegAudioInfo* audio) {
    // Sizes up to 50 are refused first because size - 50 is unsigned and would wrap. The loop
    // bound then leaves ClassifyPack enough bytes after every position tested.
    if (!buffer || size <= 50) return 0;
    MpegVideoInfo v{};
    MpegAudioInfo a{};
    bool haveVideo = false, haveAudio = false;
    // The first pack of each stream; its distance to the next pack is the stream's pack size.
    long videoFrom = -1, audioFrom = -1;
    DWORD videoSize = 0, audioSize = 0;
    for (DWORD i = 0; i < size - 50; ++i) {
        if (!Matches(buffer + i, kPackStart)) continue;
        // The distances are taken before this pack can become a stream's first one; the other way
        // round, a pack would be measured against itself and give 0. With video at 0, audio at
        // 2324 and another pack at 4648, both sizes are 2324.
        if (videoFrom >= 0 && !videoSize) videoSize = i - static_cast<DWORD>(videoFrom);
        if (audioFrom >= 0 && !audioSize) audioSize = i - static_cast<DWORD>(audioFrom);
        const DWORD bytes = std::min<DWORD>(size - i, kMpegPackBytes);
        const int c = ClassifyPack(buffer + i);
        // The records come from packets of the stream itself (as the file reader takes them):
        // in a system-header pack bytes 16-17 hold the header's length, not the packet's, and
        // the sequence or frame header is seldom there, so a valid stream would be misread.
        if (c == MPEG_PACK_AUDIO_HEADER || c == MPEG_PACK_AUDIO) {
            if (audioFrom < 0) audioFrom = static_cast<long>(i);
            if (c == MPEG_PACK_AUDIO && !haveAudio) {
                ParseAudioPack(buffer + i, bytes, &a);
                haveAudio = true;
            }
        } else if (c == MPEG_PACK_VIDEO_HEADER || c == MPEG_PACK_VIDEO) {
            if (videoFrom < 0) videoFrom = static_cast<long>(i);
            if (c == MPEG_PACK_VIDEO && !haveVideo) {
                ParseVideoPack(buffer + i, bytes, &v);
                haveVideo = true;
            }
        }
        // The outputs are written only once both records and both sizes are known; until then the
        // caller's structures stay untouched.
        if (haveVideo && haveAudio && videoSize && audioSize) {
            v.packSize = videoSize;
            a.packSize = audioSize;
            if (video) *video = v;
            if (audio) *audio = a;
            return 1;
        }
    }
    return 0;
}

// ---- CMpegTrack ----------------------------------------------------------------------------

CMpegTrack::~CMpegTrack() { CloseOpen(m_file); }

// Returns 0 only if the file opens, is MPEG-1, has both streams introduced by their header packs
// and passes both checks; any step that fails leaves TRACKERR_WRONG_KIND. The reader is closed
// either way, and a path too long for m_path is cut.
int CMpegTrack::Init(LPCSTR path) {
    if (!path) return TRACKERR_WRONG_KIND;
    size_t n = std::strlen(path);
    if (n >= sizeof(m_path)) n = sizeof(m_path) - 1;
    std::memcpy(m_path, path, n);
    m_path[n] = '\0';
    int rc = TRACKERR_WRONG_KIND;
    int vs = 0, vh = 0, as = 0, ah = 0;
    if (m_reader.Open(m_path, &m_fileSize) && m_reader.IsMpeg1()) {
        m_reader.SurveyStreams(&vs, &vh, &as, &ah);
        if (vs && vh && as && ah) {
            m_reader.ReadVideoInfo(&m_video);
            m_reader.ReadAudioInfo(&m_audio);
            // The packs are counted later, by ScanAndClose.
            if (CMpegFileReader::CheckVideo(m_video, nullptr) && CMpegFileReader::CheckAudio(m_audio, nullptr))
                rc = 0;
        }
    }
    m_reader.CloseFile();
    if (rc != 0) m_packCount = 0;
    return rc;
}

// Reopens the file if Init has closed it. If that fails, the previous pack count stays; otherwise
// the count found is stored, even from a partial scan.
void CMpegTrack::ScanAndClose(MpegProgressProc progress, void* window) {
    DWORD size = 0;
    if (!m_reader.IsOpen() && !m_reader.Open(m_path, &size)) return;
    DWORD count = 0;
    m_reader.ScanPacks(progress, window, &count);
    m_packCount = count;
    m_reader.CloseFile();
}

// The pack table was built from the file as it was at Init, so a file that can't be opened or has
// another size is refused. Only the size is compared, not the content.
int CMpegTrack::Prepare(CDriverProxy* drive) {
    (void)drive;
    HANDLE h = OpenRead(m_path);
    if (!h) return TRACKERR_SOURCE_CHANGED;
    LARGE_INTEGER s{};
    const bool same = GetFileSizeEx(h, &s) && s.QuadPart == static_cast<LONGLONG>(m_fileSize);
    CloseOpen(h);
    return same ? 0 : TRACKERR_SOURCE_CHANGED;
}

int CMpegTrack::Open() {
    CloseOpen(m_file);
    m_file = OpenRead(m_path);
    if (!m_file) return TRACKERR_OPEN;
    m_position = 0;
    // Offset 0 and pack 0 have to be set together: ReadPack trusts m_fileOffset as the start of
    // m_nextPack.
    m_fileOffset = 0;
    m_nextPack = 0;
    return 0;
}

int CMpegTrack::ReadPack(DWORD pack, BYTE* out) {
    const DWORD video = m_reader.GetVideoPackSize(), audio = m_reader.GetAudioPackSize();
    if (!m_file) return TRACKERR_READ;
    // Reading in sequence uses the running offset; a jump adds up the strides of all packs before
    // the wanted one. With video at 2324 and audio at 2304 bytes, pack 2 after one of each starts
    // at 4628.
    if (pack != m_nextPack) {
        ULONGLONG offset = 0;
        for (DWORD k = 0; k < pack; ++k) offset += IsAudioEntry(m_reader.GetPackClass(k)) ? audio : video;
        m_fileOffset = offset;
        m_nextPack = pack;
    }
    const DWORD bytes = IsAudioEntry(m_reader.GetPackClass(pack)) ? audio : video;
    // The last pack may end with the file: what is there is read, the rest of the block
    // stays zero.
    DWORD got = 0;
    // The size test comes before the read because eight bytes of the block are taken by the
    // subheaders, and a larger pack would run past the block's end.
    if (bytes > kBlockMode2 - 8 || !SeekTo(m_file, m_fileOffset) || !ReadAvailable(m_file, out, bytes, &got) ||
        got == 0)
        return TRACKERR_READ;
    // The position moves by the stride, not by the bytes received, and only after success, so a
    // failed pack can be asked for again.
    m_fileOffset += bytes;
    ++m_nextPack;
    return 0;
}

// Blocks before kMpegLeadBlocks and after the last pack carry zero data and the default subheader,
// except the track's final block, which gets 0x61.
void CMpegTrack::FillBlock(BYTE* block, DWORD index) {
    std::memset(block, 0, kBlockMode2);
    const BYTE file = static_cast<BYTE>(m_trackNumber - 1);
    BYTE sub[4] = {file, 0, 0x60, 0};
    if (index >= kMpegLeadBlocks && index - kMpegLeadBlocks < m_packCount) {
        const BYTE entry = m_reader.GetPackClass(index - kMpegLeadBlocks);
        const BYTE base = entry & 7;
        if (base == kMpegEntryVideo || base == kMpegEntryVideoHeader) {
            sub[1] = 1, sub[2] = 0x62, sub[3] = 0x0F;
        } else if (base == kMpegEntryAudio || base == kMpegEntryAudioHeader) {
            sub[1] = 1, sub[2] = 0x64, sub[3] = 0x7F;
        }
        // The last pack of each stream is marked in the low bit: 0x62 becomes 0x63 for video and
        // 0x64 becomes 0x65 for audio.
        if ((entry & kMpegEntryLast) && base != kMpegEntryOther) sub[2] |= 0x01;
    } else if (index + 1 == GetBlockCount()) {
        sub[2] = 0x61;
    }
    // The four subheader bytes are stored twice, so pack data starts at byte 8, where Read points
    // ReadPack.
    std::memcpy(block, sub, 4);
    std::memcpy(block + 4, sub, 4);
}

int CMpegTrack::Read(BYTE* buffer, DWORD blocks, DWORD* blocksRead) {
    if (blocksRead) *blocksRead = 0;
    if (!buffer) return TRACKERR_READ;
    for (DWORD i = 0; i < blocks; ++i) {
        const DWORD index = m_position + i;
        BYTE* block = buffer + static_cast<size_t>(i) * kBlockMode2;
        FillBlock(block, index);
        if (index >= kMpegLeadBlocks && index - kMpegLeadBlocks < m_packCount) {
            const int rc = ReadPack(index - kMpegLeadBlocks, block + 8);
            // On an error *blocksRead stays 0 and m_position does not move, although earlier
            // blocks of the buffer are already filled; the same call can be repeated.
            if (rc != 0) return rc;
        }
    }
    m_position += blocks;
    if (blocksRead) *blocksRead = blocks;
    return 0;
}

int CMpegTrack::Close() {
    CloseOpen(m_file);
    return 0;
}

int CMpegTrack::Cleanup(int reserved) {
    (void)reserved;
    return 0;
}

int CMpegTrack::GetKind(LPSTR path) {
    // The caller's buffer has to hold the path with its terminator, at most the size of m_path. A
    // null pointer asks for the kind alone.
    if (path) std::memcpy(path, m_path, std::strlen(m_path) + 1);
    return TRACK_KIND_MPEG;
}

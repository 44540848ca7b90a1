/*
 * Supplies CD audio blocks from two kinds of source: a WAV or AIFF file on disk, and a track of an
 * audio disc in a CD-ROM drive, named by its small marker file. Both track classes are used in the
 * order Init, Prepare, Open, Read, Close, Cleanup. Prepare checks that the source is still there
 * and, for a disc track not read directly, copies it to a temporary file. Open sets the start
 * position, Read then runs sequentially and passes the samples through an optional filter, and
 * Cleanup removes the files made on the way. The free WAV functions share one chunk scanner with
 * the file track, which scans again at Prepare and Open because the file may have changed.
 */
#include "burnengine/image/track/wavetrack.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "drivers/core/utility.h"
#include "platform/base/byteorder.h"
#include "platform/base/handles.h"
#include "platform/kernel/drivetable.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/sync.h"

namespace {

// Turns INVALID_HANDLE_VALUE into null, so the callers can test a handle with a plain `if`. Other
// programs may read the file while it is open here, but not write to it.
HANDLE OpenRead(LPCSTR path) {
    if (!path || !*path) return nullptr;
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

// Replaces an existing file and shares it with nobody, so the handle must be closed before the
// file can be opened again or deleted.
HANDLE CreateWrite(LPCSTR path) {
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

// Nulls the caller's variable as well, which makes a second call on the same handle do nothing.
void CloseFile(HANDLE& h) {
    if (h) CloseHandle(h);
    h = nullptr;
}

bool Seek(HANDLE h, ULONGLONG offset) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(h, to, nullptr, FILE_BEGIN) != 0;
}

// A failed read and the end of the file both give 0, and a short read gives the smaller count.
// Callers therefore compare the result with the count they wanted.
DWORD ReadSome(HANDLE h, void* buffer, DWORD bytes) {
    DWORD got = 0;
    if (!ReadFile(h, buffer, bytes, &got, nullptr)) return 0;
    return got;
}

bool WriteAll(HANDLE h, const void* buffer, DWORD bytes) {
    DWORD done = 0;
    return WriteFile(h, buffer, bytes, &done, nullptr) && done == bytes;
}

// A failure counts as size 0, with which ScanWav finds no chunks and the CD marker check fails.
ULONGLONG FileSize(HANDLE h) {
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(h, &size)) return 0;
    return static_cast<ULONGLONG>(size.QuadPart);
}

// Free space for a file at `path`: by drive letter as the library does, or by the folder
// itself for a path without one.
bool HasRoomFor(LPCSTR path, ULONGLONG bytes) {
    if (path && path[0] && path[1] == ':') return drvcore::HasFreeSpace(path, bytes) != 0;
    char folder[MAX_PATH] = {};
    drvcore::GetFolderPart(path, folder, sizeof(folder));
    ULARGE_INTEGER available = {}, total = {}, free = {};
    if (!GetDiskFreeSpaceExA(folder[0] ? folder : ".", &available, &total, &free)) return false;
    // `available` is what the current user may still take, which a disk quota can make smaller
    // than the volume's free space.
    return available.QuadPart >= bytes;
}

// A RIFF WAVE file's "fmt " and "data" chunks.
struct WavLayout {
    bool riff = false;            // "RIFF" form "WAVE"
    bool hasFormat = false;
    bool hasData = false;
    BYTE format[40] = {};         // start of the "fmt " chunk's body
    // The size stated in the file. It can exceed the 40 bytes kept in `format`, and callers check
    // it before they rely on a field.
    DWORD formatSize = 0;
    ULONGLONG dataOffset = 0;
    // Taken from the chunk header as it stands, without comparing it to the length of the file.
    DWORD dataSize = 0;
};

// Walks the chunk list from byte 12 until both chunks are found, the file ends or a read fails,
// and keeps the first chunk of each kind. There is no error code: the flags tell how far the scan
// came, so callers must test them before using the other fields.
WavLayout ScanWav(HANDLE h) {
    WavLayout w;
    BYTE head[12];
    if (!Seek(h, 0) || ReadSome(h, head, 12) != 12) return w;
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return w;
    w.riff = true;
    const ULONGLONG end = FileSize(h);
    ULONGLONG at = 12;
    while (at + 8 <= end && !(w.hasFormat && w.hasData)) {
        BYTE chunk[8];
        if (!Seek(h, at) || ReadSome(h, chunk, 8) != 8) break;
        const DWORD size = plat::GetLe32(chunk + 4);
        if (!w.hasFormat && std::memcmp(chunk, "fmt ", 4) == 0) {
            w.formatSize = size;
            // A longer chunk is cut to the buffer and a shorter one leaves zeros behind it. The
            // next position comes from `size`, not from what was read, so neither case upsets the
            // walk.
            DWORD take = size < sizeof(w.format) ? size : sizeof(w.format);
            if (ReadSome(h, w.format, take) != take) break;
            w.hasFormat = true;
        } else if (!w.hasData && std::memcmp(chunk, "data", 4) == 0) {
            w.dataOffset = at + 8;
            w.dataSize = size;
            w.hasData = true;
        }
        // Chunks are padded to an even length that their size field leaves out: a 5-byte chunk at
        // 12 is followed by the next one at 12 + 8 + 5 + 1 = 26. The 64-bit sum keeps a size near
        // 4 GiB from wrapping back into the file.
        at += 8 + static_cast<ULONGLONG>(size) + (size & 1);
    }
    return w;
}

}  // namespace

// ---- WAV helpers ------------------------------------------------------------------------------

BOOL ReadWavFormat(LPCSTR path, BYTE format[14], DWORD* dataSize) {
    HANDLE h = OpenRead(path);
    if (!h) return FALSE;
    WavLayout w = ScanWav(h);
    CloseFile(h);
    // The first 14 bytes of the format end before the bits-per-sample field, so a chunk of 14
    // bytes is enough here, while the other readers need 16.
    if (!w.hasFormat || !w.hasData || w.formatSize < 14) return FALSE;
    if (format) std::memcpy(format, w.format, 14);
    if (dataSize) *dataSize = w.dataSize;
    return TRUE;
}

// Returns a handle placed on the first sample byte, or null. The caller owns it and gives it back
// with CloseWavData. The sample format is not looked at.
HANDLE OpenWavData(LPCSTR path) {
    HANDLE h = OpenRead(path);
    if (!h) return nullptr;
    WavLayout w = ScanWav(h);
    if (!w.hasData || !Seek(h, w.dataOffset)) {
        CloseFile(h);
        return nullptr;
    }
    return h;
}

// A short read is an error like a failed one. The end of the data chunk is not known here, so the
// caller must limit `bytes` itself or it will run into whatever chunk follows.
int ReadWavData(HANDLE wav, void* buffer, DWORD bytes) {
    if (!wav) return 9;
    return ReadSome(wav, buffer, bytes) == bytes ? 0 : 9;
}

void CloseWavData(HANDLE wav) {
    if (wav) CloseHandle(wav);
}

void BuildWavHeader(BYTE header[44], DWORD dataSize, WORD channels, DWORD rate, WORD bits) {
    std::memcpy(header, "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: 36 more header bytes plus the
    // samples.
    plat::PutLe32(header + 4, dataSize + 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    plat::PutLe32(header + 16, 16);
    plat::PutLe16(header + 20, 1);
    plat::PutLe16(header + 22, channels);
    plat::PutLe32(header + 24, rate);
    // Bytes per second, then bytes per sample frame: 2 channels, 44,100 Hz and 16 bits give
    // 176,400 and 4.
    plat::PutLe32(header + 28, channels * rate * bits / 8);
    plat::PutLe16(header + 32, static_cast<WORD>(channels * bits / 8));
    plat::PutLe16(header + 34, bits);
    std::memcpy(header + 36, "data", 4);
    plat::PutLe32(header + 40, dataSize);
}

// The same fields as in the header's "fmt " body, plus a final zero word that says no extra format
// bytes follow.
void BuildWaveFormat(BYTE format[18], WORD channels, DWORD rate, WORD bits) {
    plat::PutLe16(format, 1);
    plat::PutLe16(format + 2, channels);
    plat::PutLe32(format + 4, rate);
    plat::PutLe32(format + 8, channels * rate * bits / 8);
    plat::PutLe16(format + 12, static_cast<WORD>(channels * bits / 8));
    plat::PutLe16(format + 14, bits);
    plat::PutLe16(format + 16, 0);
}

// Lowers the sample rate of a file that must already be 16-bit mono, by keeping one sample out of
// every `step` without averaging: 44,100 to 11,025 Hz gives a step of 4. Returns 0, or 2 for no
// room, 3 for an unreadable source, 4 for an unsuitable format or rate, 5 for no memory, 6 when a
// file cannot be opened, 8 for a write error and 9 for a read error.
int ConvertWavToMono(LPCSTR source, LPCSTR destination, DWORD rate, DWORD* size,
                     DWORD* written, WavProgressFunc progress, void* user) {
    if (size) *size = 0;
    if (written) *written = 0;
    HANDLE probe = OpenRead(source);
    if (!probe) return 3;
    WavLayout w = ScanWav(probe);
    CloseFile(probe);
    if (!w.hasFormat || !w.hasData || w.formatSize < 16) return 3;
    const WORD channels = plat::GetLe16(w.format + 2);
    const DWORD sourceRate = plat::GetLe32(w.format + 4);
    const WORD bits = plat::GetLe16(w.format + 14);
    // The two rate tests also protect the arithmetic below: a rate of 0 would divide by zero, and
    // a source slower than the target would give a step of 0.
    if (channels != 1 || bits != 16 || rate == 0 || sourceRate < rate) return 4;
    const DWORD step = sourceRate / rate;
    // The room asked for is what the output takes: one sample of every `step`. Asking for
    // `step` times the source's size would refuse conversions that fit.
    const ULONGLONG need = w.dataSize / step + 44;
    // Set before the room test, so a caller that gets 2 can still tell how much space is needed.
    if (size) *size = static_cast<DWORD>(need);
    if (!HasRoomFor(destination, need)) return 2;

    constexpr DWORD kRun = 100000;
    BYTE* in = new (std::nothrow) BYTE[kRun];
    BYTE* out = new (std::nothrow) BYTE[kRun];
    if (!in || !out) {
        delete[] in;
        delete[] out;
        return 5;
    }
    HANDLE src = OpenWavData(source);
    HANDLE dst = src ? CreateWrite(destination) : nullptr;
    int rc = 0;
    if (!src || !dst) rc = 6;
    BYTE header[44];
    if (!rc) {
        // The sizes are not known yet; this header holds the place until the loop has counted the
        // output.
        BuildWavHeader(header, 0, 1, rate, 16);
        if (!WriteAll(dst, header, 44)) rc = 8;
    }
    DWORD done = 0, outBytes = 0;
    // Drops an odd last byte, so that just whole 16-bit samples are counted.
    const DWORD total = w.dataSize & ~1u;
    while (!rc && done < total) {
        DWORD run = total - done < kRun ? total - done : kRun;
        // Cuts the run to whole groups of `step` samples, so the next run starts on a kept sample
        // again. With a step of 3, 100,000 bytes become 99,996, a multiple of 6. Without this the
        // spacing would slip at each buffer boundary.
        run -= run % (2 * step) ? run % (2 * step) : 0;
        if (run == 0) break;  // a tail shorter than one kept sample
        if (ReadWavData(src, in, run) != 0) {
            rc = 9;
            break;
        }
        DWORD n = 0;
        // Copies the first sample of each group, low and high byte, so `n` ends as run / step.
        for (DWORD at = 0; at + 1 < run; at += 2 * step) {
            out[n++] = in[at];
            out[n++] = in[at + 1];
        }
        if (!WriteAll(dst, out, n)) {
            rc = 8;
            break;
        }
        outBytes += n;
        done += run;
        // The total comes first, then the bytes done. When a tail was dropped, the last call stays
        // below the total.
        if (progress) progress(total, done, user);
    }
    if (!rc) {
        // Now that the output is counted, the data size at byte 40 and the RIFF size at byte 4 are
        // filled in.
        BYTE field[4];
        plat::PutLe32(field, outBytes);
        if (!Seek(dst, 40) || !WriteAll(dst, field, 4)) rc = 8;
        plat::PutLe32(field, outBytes + 36);
        if (!rc && (!Seek(dst, 4) || !WriteAll(dst, field, 4))) rc = 8;
    }
    CloseWavData(src);
    CloseFile(dst);
    delete[] in;
    delete[] out;
    // Counts sample bytes without the header, and is set after a run that stopped early too.
    if (written) *written = outBytes;
    return rc;
}

// ---- CWaveTrack ------------------------------------------------------------------------------

CWaveTrack::CWaveTrack() = default;

// Frees the name of the converted file but not the file, which Cleanup deletes. Cleanup must
// therefore run before the track is destroyed.
CWaveTrack::~CWaveTrack() {
    StopPreview();
    CloseFile(m_file);
    delete[] m_converted;
}

// Accepts PCM, stereo, 16 bits, 44,100 Hz. A file that is no WAV or not PCM is invalid, while PCM
// with other parameters is unsupported, a difference Init and its callers can report. The outputs
// are set on success alone, and a last partial block is not counted.
int CWaveTrack::ParseWav(LPCSTR path, DWORD* blocks, ULONGLONG* dataOffset, BOOL* playable) {
    HANDLE h = OpenRead(path);
    if (!h) return TRACKERR_AUDIO_OPEN;
    WavLayout w = ScanWav(h);
    CloseFile(h);
    if (!w.riff || !w.hasFormat || w.formatSize < 16) return TRACKERR_INVALID_AUDIO;
    if (plat::GetLe16(w.format) != 1) return TRACKERR_INVALID_AUDIO;
    if (plat::GetLe16(w.format + 2) != 2 || plat::GetLe16(w.format + 14) != 16) return TRACKERR_UNSUPPORTED_AUDIO;
    if (plat::GetLe32(w.format + 4) != 44100) return TRACKERR_UNSUPPORTED_AUDIO;
    if (!w.hasData) return TRACKERR_INVALID_AUDIO;
    *blocks = w.dataSize / kBlockRaw;
    *dataOffset = w.dataOffset;
    // 44,100 Hz 16-bit stereo PCM is what the wave output takes.
    if (playable) *playable = TRUE;
    return 0;
}

// The AIFF counterpart of ParseWav, with big-endian sizes. The SSND body starts with two 4-byte
// fields, hence samples at chunk start + 16 and a sample size of `size` - 8. The outputs can be
// set even when the result is an error, so callers use them after a return of 0.
int CWaveTrack::ParseAiff(LPCSTR path, DWORD* blocks, ULONGLONG* dataOffset) {
    HANDLE h = OpenRead(path);
    if (!h) return TRACKERR_INVALID_AUDIO;
    BYTE head[64] = {};
    if (ReadSome(h, head, 4) != 4 || std::memcmp(head, "FORM", 4) != 0) {
        CloseFile(h);
        return TRACKERR_INVALID_AUDIO;
    }
    bool comm = false, ssnd = false;
    int rc = 0;
    ULONGLONG at = 12;
    // COMM and SSND may come in either order. The limit of 21 chunks ends the walk on a file that
    // has neither.
    for (int n = 0; n < 21 && !(comm && ssnd); ++n) {
        std::memset(head, 0, sizeof(head));
        if (!Seek(h, at)) break;
        DWORD got = ReadSome(h, head, sizeof(head));
        if (got < 8) break;
        const DWORD size = plat::GetBe32(head + 4);
        if (std::memcmp(head, "COMM", 4) == 0) {
            // 8 bytes of chunk header and the 18 bytes of a COMM body, up to the end of the sample
            // rate.
            if (got < 26) break;
            const WORD channels = static_cast<WORD>((head[8] << 8) | head[9]);
            const WORD bits = static_cast<WORD>((head[14] << 8) | head[15]);
            // The rate is an 80-bit extended float. Exponent 0x400E means 2 to the 15th, and with
            // the mantissa starting 0xAC44 that is 44,100. The second form takes AC 44 00 00 at
            // the same place, the same number without an exponent in front.
            const bool rateOk = (head[16] == 0x40 && head[17] == 0x0E && head[18] == 0xAC &&
                                 head[19] == 0x44) ||
                                (head[16] == 0xAC && head[17] == 0x44 && head[18] == 0 &&
                                 head[19] == 0);
            if (channels != 2 || bits != 16 || !rateOk) {
                rc = TRACKERR_UNSUPPORTED_AUDIO;
                break;
            }
            comm = true;
        } else if (std::memcmp(head, "SSND", 4) == 0) {
            *blocks = size >= 8 ? (size - 8) / kBlockRaw : 0;
            *dataOffset = at + 16;
            ssnd = true;
        }
        at += 8 + static_cast<ULONGLONG>(size) + (size & 1);
    }
    CloseFile(h);
    if (rc) return rc;
    return (comm && ssnd) ? 0 : TRACKERR_INVALID_AUDIO;
}

// Tries WAV first, then AIFF, and sets the members after one of them succeeded, so a failed call
// leaves the earlier state as it was.
int CWaveTrack::Init(LPCSTR path) {
    if (!path || std::strlen(path) >= sizeof(m_path)) return TRACKERR_AUDIO_OPEN;
    DWORD blocks = 0;
    ULONGLONG offset = 0;
    BOOL playable = FALSE;
    int wavRc = ParseWav(path, &blocks, &offset, &playable);
    BOOL aiff = FALSE;
    if (wavRc != 0) {
        int aiffRc = ParseAiff(path, &blocks, &offset);
        // When both parsers refuse, the AIFF error is used if the file is an AIFF of the wrong
        // format. Otherwise the WAV error describes the file better.
        if (aiffRc != 0) return aiffRc == TRACKERR_UNSUPPORTED_AUDIO ? aiffRc : wavRc;
        aiff = TRUE;
        playable = FALSE;
    }
    CopyText(m_path, sizeof(m_path), path);
    m_aiff = aiff;
    m_wholeBlocks = blocks;
    m_dataOffset = offset;
    m_playable = playable;
    m_first = 0;
    m_length = blocks;
    // An empty track has no last block; 0 stands in for it, and m_length tells the two cases
    // apart.
    m_last = blocks ? blocks - 1 : 0;
    m_position = 0;
    return 0;
}

int CWaveTrack::Prepare(CDriverProxy* drive) {
    (void)drive;
    DWORD blocks = 0;
    ULONGLONG offset = 0;
    // A source that can no longer be parsed has changed as much as one of another length.
    int rc = m_aiff ? ParseAiff(m_path, &blocks, &offset) : ParseWav(m_path, &blocks, &offset, nullptr);
    if (rc || blocks != m_wholeBlocks) return TRACKERR_SOURCE_CHANGED;
    // The samples can have moved while their count stayed the same, for instance when a chunk in
    // front of them grew. An equal count also keeps a range from SetRange valid.
    m_dataOffset = offset;
    return 0;
}

// Leaves the file pointer at the first block of the range, from where Read goes on without
// seeking. m_position counts from the start of that range, not from the start of the file.
int CWaveTrack::Open() {
    CloseFile(m_file);
    m_position = 0;
    if (m_aiff) {
        m_file = OpenRead(m_path);
        if (!m_file || !Seek(m_file, m_dataOffset + static_cast<ULONGLONG>(m_first) * kBlockRaw)) {
            CloseFile(m_file);
            return TRACKERR_AUDIO_OPEN;
        }
    } else {
        // The converted file has its own header, so its data offset is scanned here rather than
        // taken from m_dataOffset. The range start applies to it too, so it must hold the whole
        // track, not just the range.
        LPCSTR path = (m_useConverted && m_converted) ? m_converted : m_path;
        HANDLE h = OpenRead(path);
        if (!h) return TRACKERR_AUDIO_OPEN;
        WavLayout w = ScanWav(h);
        if (!w.hasData || !Seek(h, w.dataOffset + static_cast<ULONGLONG>(m_first) * kBlockRaw)) {
            CloseFile(h);
            return TRACKERR_AUDIO_READ;
        }
        m_file = h;
    }
    if (m_filter) m_filter->BeginTrack(m_filterIds, m_filterCount,
                                       static_cast<ULONGLONG>(GetBlockCount()) * kBlockRaw);
    return 0;
}

// Fills the whole buffer: `out` blocks come from the file and the rest are zeros, which are
// silence. blocksRead reports `out`, so the caller can see where the track ended.
int CWaveTrack::Read(BYTE* buffer, DWORD blocks, DWORD* blocksRead) {
    if (blocksRead) *blocksRead = 0;
    if (!buffer) return TRACKERR_AUDIO_READ;
    const size_t bytes = static_cast<size_t>(blocks) * kBlockRaw;
    const DWORD out = TakeBlocks(m_position, m_length, blocks);
    const DWORD want = out * kBlockRaw;
    if (m_aiff) {
        // Cleared before the read because the byte swap below runs over the entire buffer;
        // swapping zeros leaves them zero.
        std::memset(buffer, 0, bytes);
        if (want && (!m_file || ReadSome(m_file, buffer, want) != want)) return TRACKERR_READ;
        // AIFF samples are big-endian.
        for (size_t i = 0; i + 1 < bytes; i += 2) {
            BYTE t = buffer[i];
            buffer[i] = buffer[i + 1];
            buffer[i + 1] = t;
        }
    } else {
        if (want && (!m_file || ReadSome(m_file, buffer, want) != want)) return TRACKERR_AUDIO_READ;
        std::memset(buffer + want, 0, bytes - want);
    }
    // The filter also gets the silence after the last block, so it sees a full buffer at the end
    // of the track as well.
    if (m_filter) m_filter->Process(buffer, static_cast<DWORD>(bytes));
    if (blocksRead) *blocksRead = out;
    return 0;
}

int CWaveTrack::Close() {
    CloseFile(m_file);
    m_position = 0;
    if (m_filter) m_filter->EndTrack();
    return 0;
}

// Deletes the converted file and forgets its name, after which Open falls back to the source file.
// The source itself is left alone.
int CWaveTrack::Cleanup(int reserved) {
    (void)reserved;
    if (m_converted) {
        DeleteFileA(m_converted);
        delete[] m_converted;
        m_converted = nullptr;
    }
    return 0;
}

int CWaveTrack::GetKind(LPSTR path) {
    // No length is passed, so the caller's buffer must have room for the longest path Init
    // accepts, with its NUL.
    if (path) std::strcpy(path, m_path);
    return TRACK_KIND_WAVE;
}

DWORD CWaveTrack::GetBlockCount() { return m_length; }

// Copies the ids, dropping those beyond kMaxFilterIds. A null list or a negative count clears the
// selection. The new list reaches the filter at the next Open.
void CWaveTrack::SetFilterIds(const int* ids, int count) {
    std::memset(m_filterIds, 0, sizeof(m_filterIds));
    if (count < 0) count = 0;
    if (count > kMaxFilterIds) count = kMaxFilterIds;
    if (ids && count) std::memcpy(m_filterIds, ids, count * sizeof(int));
    m_filterCount = ids ? count : 0;
}

void CWaveTrack::GetFilterIds(int* ids, int* count) {
    // The caller's array needs room for up to kMaxFilterIds entries, as the count is handed out
    // alongside and not checked beforehand.
    if (ids) std::memcpy(ids, m_filterIds, m_filterCount * sizeof(int));
    if (count) *count = m_filterCount;
}

// Takes ownership of `path`, which must come from new char[]. The name held before is freed but
// its file stays on disk. Null clears the name.
void CWaveTrack::SetConvertedFile(char* path) {
    delete[] m_converted;
    m_converted = path;
}

// Both ends are included: 10 to 19 gives 10 blocks. A range that is reversed or passes the end is
// ignored, and the length returned is then the old one. The file position follows at the next
// Open, so set the range before opening.
DWORD CWaveTrack::SetRange(DWORD first, DWORD last) {
    if (first <= last && last < m_wholeBlocks) {
        m_first = first;
        m_last = last;
        m_length = last - first + 1;
    }
    return m_length;
}

void CWaveTrack::GetRange(DWORD* first, DWORD* last) {
    if (first) *first = m_first;
    if (last) *last = m_last;
}

void CWaveTrack::GetWholeBlockCount(DWORD* out) {
    if (out) *out = m_wholeBlocks;
}

int CWaveTrack::Play(HWND notify) {
    (void)notify;
    StopPreview();
    return TRACKERR_PREVIEW_OPEN;
}

void CWaveTrack::StopPreview() { m_previewDevice = 0; }

int CWaveTrack::GetPreviewPosition(DWORD* samples) {
    if (samples) *samples = 0;
    return m_previewDevice ? 0 : TRACKERR_PREVIEW_PLAY;
}

// ---- CCddaFileTrack ----------------------------------------------------------------------------

CCddaFileTrack::CCddaFileTrack() = default;

// Close gives the drive back if a direct read is still going on. Temporary and converted files are
// left to Cleanup.
CCddaFileTrack::~CCddaFileTrack() {
    Close();
    delete[] m_converted;
}

// The size is compared first, so the fixed offsets are not read from a shorter buffer.
BOOL CCddaFileTrack::IsValidMarker(const BYTE* marker, DWORD size) {
    return marker && size == kCddaMarkerSize && std::memcmp(marker, "RIFF", 4) == 0 &&
           std::memcmp(marker + 8, "CDDAfmt", 7) == 0;
}

int CCddaFileTrack::Init(LPCSTR markerPath) {
    if (!markerPath || !*markerPath || std::strlen(markerPath) >= sizeof(m_markerPath))
        return TRACKERR_INVALID_AUDIO;
    char root[4] = {markerPath[0], ':', '\\', '\0'};
    if (markerPath[1] != ':' || GetDriveTypeA(root) != DRIVE_CDROM) return TRACKERR_INVALID_AUDIO;
    HANDLE h = OpenRead(markerPath);
    if (!h) return TRACKERR_INVALID_AUDIO;
    // One byte larger than a marker, so that a longer file shows itself by the count read.
    BYTE marker[kCddaMarkerSize + 1] = {};
    const ULONGLONG size = FileSize(h);
    DWORD got = ReadSome(h, marker, sizeof(marker));
    CloseFile(h);
    if (size != kCddaMarkerSize || !IsValidMarker(marker, got)) return TRACKERR_INVALID_AUDIO;
    return InitFromMarker(markerPath, marker);
}

// Takes the marker unchecked; Init validates it beforehand, and other callers must do the same.
// The drive letter is kept as a number from 0 for A, which is also what a missing path or a
// non-letter gives.
int CCddaFileTrack::InitFromMarker(LPCSTR markerPath, const BYTE marker[kCddaMarkerSize]) {
    CopyText(m_markerPath, sizeof(m_markerPath), markerPath);
    std::memcpy(m_marker, marker, kCddaMarkerSize);
    char letter = markerPath ? markerPath[0] : 'A';
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    m_driveLetter = (letter >= 'A' && letter <= 'Z') ? letter - 'A' : 0;
    m_trackNumber = plat::GetLe16(marker + 22);
    m_serial = plat::GetLe32(marker + 24);
    m_start = plat::GetLe32(marker + 28);
    m_length = plat::GetLe32(marker + 32);
    return 0;
}

void CCddaFileTrack::GetSourceInfo(int* driveLetter, DWORD* serial, int* trackNumber) {
    if (driveLetter) *driveLetter = m_driveLetter;
    if (serial) *serial = m_serial;
    if (trackNumber) *trackNumber = m_trackNumber;
}

// Blocks the calling thread for up to 30 pauses of two seconds, one minute in all. A drive that is
// empty or not ready just costs one attempt. The entire marker must match, serial number included,
// so the same track number on another disc is not enough.
int CCddaFileTrack::WaitForDisc() {
    for (int attempt = 0; attempt < 31; ++attempt) {
        if (attempt) Sleep(2000);
        HANDLE h = OpenRead(m_markerPath);
        if (!h) continue;
        BYTE marker[kCddaMarkerSize + 1] = {};
        DWORD got = ReadSome(h, marker, sizeof(marker));
        CloseFile(h);
        if (got == kCddaMarkerSize && std::memcmp(marker, m_marker, kCddaMarkerSize) == 0) return 0;
    }
    return 1;
}

void CCddaFileTrack::SetTempFolder(LPCSTR folder) {
    CopyText(m_tempFolder, sizeof(m_tempFolder), folder);
}

void CCddaFileTrack::SetPrompt(HMODULE module, HWND parent, int on, CddaWaitDialogFunc dialog) {
    m_promptModule = module;
    m_promptParent = parent;
    m_promptOn = on;
    m_waitDialog = dialog;
}

// Matches drives by their description, which must start with a bracket and the letter: "(E" fits
// drive number 4. Registry indexes start at 1. m_drive is cleared first, so a failed search leaves
// no pointer from an earlier one.
int CCddaFileTrack::FindDrive() {
    m_drive = nullptr;
    if (!m_registry) return TRACKERR_SOURCE_DRIVE_ABSENT;
    const int count = m_registry->GetDriveCount();
    for (int i = 1; i <= count; ++i) {
        LPCSTR description = m_registry->GetDriveDescription(i);
        if (!description || description[0] != '(') continue;
        char letter = description[1];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        if (letter - 'A' == m_driveLetter) {
            m_drive = m_registry->GetDrive(i);
            break;
        }
    }
    return m_drive ? 0 : TRACKERR_SOURCE_DRIVE_ABSENT;
}

int CCddaFileTrack::CheckDisc(LPSTR message) {
    if (message) message[0] = '\0';
    BYTE status = 0;
    DWORD start = 0, length = 0;
    // The start must match exactly, but the length may be two blocks shorter or one longer than
    // the marker says: for 1000 blocks, 998 to 1001 pass.
    if (m_drive && m_drive->GetTrackInfo(m_trackNumber, &status, &start, &length) == 0 &&
        status == 15 && start == m_start && length + 2 >= m_length && length <= m_length + 1)
        return 1;
    // `message` needs 512 bytes. It is empty when the disc suits.
    if (message) {
        LPCSTR text = m_promptModule ? drvcore::LoadResString(m_promptModule, 12405) : "";
        CopyText(message, 512, text);
    }
    return 0;
}

int CCddaFileTrack::CheckSourceDisc(CDriverProxy* drive, LPSTR text256, void* output) {
    (void)drive;
    // AskForDisc passes `this` to the dialog, and it comes back here as an untyped pointer. The
    // cast holds as long as both sides use CCddaFileTrack.
    auto* track = static_cast<CCddaFileTrack*>(output);
    char reason[512] = {};
    const int suits = track ? track->CheckDisc(reason) : 0;
    // The dialog's buffer holds 256 bytes; the reason is cut to fit.
    if (text256) CopyText(text256, 256, reason);
    return suits;
}

int CCddaFileTrack::AskForDisc() {
    // With prompting off the disc is accepted without a check.
    if (!m_promptOn) return 0;
    char prompt[600] = {};
    LPCSTR format = m_promptModule ? drvcore::LoadResString(m_promptModule, 12404) : "";
    // The resource text serves as the format string, so it must take the drive letter and then the
    // number, both passed as int.
    std::snprintf(prompt, sizeof(prompt), format ? format : "", 'A' + m_driveLetter,
                  static_cast<int>(m_promptNumber));
    CDriverProxy* proxy = m_drive ? m_drive->GetProxy() : nullptr;
    // Without the dialog or a driver to watch, nobody can be asked: the disc that is in
    // the drive decides.
    if (!m_waitDialog || !proxy) return CheckDisc(nullptr) ? 0 : TRACKERR_CANCELLED;
    const int suits = m_waitDialog(m_promptModule, m_promptParent, this, kDiscCheckedByCallback, proxy, prompt,
                                   &CCddaFileTrack::CheckSourceDisc);
    return suits ? 0 : TRACKERR_CANCELLED;
}

// Undoes the start sequence in Extract and Open: hidden drives return, the read session ends and
// the audio mode is reset. The m_reading flag makes repeated calls harmless, so error paths and
// Close can both call it.
void CCddaFileTrack::EndAudioReading() {
    if (!m_reading) return;
    if (m_registry) m_registry->ShowDrives();
    if (m_drive) {
        m_drive->AudioRead(2, 0, 0, nullptr);
        m_drive->SetAudioMode(0);
    }
    m_reading = false;
}

// Copies the track from the disc to a temporary file. Each stage runs while `rc` is 0, and all
// paths after the name is made meet at the clean-up below. Needs m_drive from FindDrive.
int CCddaFileTrack::Extract() {
    if (!drvcore::MakeTempFileName(m_tempFolder[0] ? m_tempFolder : nullptr, "VLR", m_tempPath))
        return TRACKERR_TEMP_CREATE;
    const ULONGLONG bytes = static_cast<ULONGLONG>(m_length) * kBlockRaw;
    int rc = 0;
    BYTE* buffer = nullptr;
    HANDLE out = nullptr;
    DWORD done = 0;
    if (!HasRoomFor(m_tempPath, bytes)) rc = TRACKERR_NO_SPACE;
    if (!rc) {
        buffer = new (std::nothrow) BYTE[20 * kBlockRaw];
        if (!buffer) rc = TRACKERR_NO_MEMORY;
    }
    if (!rc) {
        m_drive->SetAudioMode(1);
        if (m_registry) m_registry->HideDrives();
        // Set before the start command, so a failed start is undone by EndAudioReading too.
        m_reading = true;
        if (m_drive->AudioRead(0, 0, 0, nullptr) != 0) rc = TRACKERR_SOURCE_DRIVE_READ;
    }
    if (!rc) {
        out = CreateWrite(m_tempPath);
        if (!out) rc = TRACKERR_TEMP_CREATE;
    }
    BYTE header[44] = {};
    // Reserves the 44 header bytes with zeros when the file is to be converted; the real header is
    // written once the copy is complete.
    if (!rc && m_useConverted && !WriteAll(out, header, 44)) rc = TRACKERR_TEMP_WRITE;
    while (!rc && done < m_length) {
        // Runs of 20 blocks fit the buffer: a track of 45 is read as 20, 20 and 5.
        const DWORD run = m_length - done < 20 ? m_length - done : 20;
        if (m_drive->AudioRead(1, m_start + done, run, buffer) != 0) {
            rc = TRACKERR_SOURCE_DRIVE_READ;
            break;
        }
        if (!WriteAll(out, buffer, run * kBlockRaw)) {
            rc = TRACKERR_TEMP_WRITE;
            break;
        }
        done += run;
        if (m_progress) {
            TrackProgressRecord record = {};
            record.field[2] = 7;
            record.field[3] = 1;
            record.field[7] = done;
            record.field[8] = m_length;
            record.field[11] = reinterpret_cast<ULONG_PTR>("");
            m_progress(m_progressUser, &record);
        }
        // Asked once per run, so a cancel takes effect after at most 20 more blocks.
        if (m_cancel && m_cancel(7, m_cancelUser) != 0) rc = TRACKERR_CANCELLED;
    }
    // Runs on success and failure alike, before the file is finished, so the drive is not held
    // longer than needed.
    EndAudioReading();
    if (!rc && m_useConverted) {
        BuildWavHeader(header, done * kBlockRaw, 2, 44100, 16);
        if (!Seek(out, 0) || !WriteAll(out, header, 44)) rc = TRACKERR_TEMP_WRITE;
    }
    CloseFile(out);
    delete[] buffer;
    // The file had to be closed first, since it is open without sharing and could not be deleted.
    // The emptied path keeps Cleanup from deleting it again and makes a later Open fail.
    if (rc) {
        DeleteFileA(m_tempPath);
        m_tempPath[0] = '\0';
    }
    return rc;
}

int CCddaFileTrack::Prepare(CDriverProxy* drive) {
    (void)drive;
    int rc = FindDrive();
    if (rc) return rc;
    // A direct track makes no copy, so the disc is asked for in Open, when it is about to be read.
    if (IsDirect()) return 0;
    rc = AskForDisc();
    if (rc) return rc;
    return Extract();
}

// Chooses among three sources: the drive itself, the converted WAV, or the file from Extract.
// Closing first ends a session left from an earlier Open.
int CCddaFileTrack::Open() {
    Close();
    m_position = 0;
    if (IsDirect()) {
        int rc = FindDrive();
        if (rc) return rc;
        rc = AskForDisc();
        if (rc) return rc;
        m_drive->SetAudioMode(1);
        if (m_registry) m_registry->HideDrives();
        m_reading = true;
        if (m_drive->AudioRead(0, 0, 0, nullptr) != 0) {
            EndAudioReading();
            return TRACKERR_SOURCE_DRIVE_READ;
        }
        // In direct mode the position is an absolute block on the disc; in the two file modes it
        // counts from the start of the track.
        m_position = m_start;
    } else if (m_useConverted && m_converted) {
        m_wav = OpenWavData(m_converted);
        if (!m_wav) return TRACKERR_OPEN;
    } else {
        m_file = OpenRead(m_tempPath);
        if (!m_file) return TRACKERR_OPEN;
        // A temporary file made with the WAV header starts after it.
        if (m_useConverted && !Seek(m_file, 44)) {
            CloseFile(m_file);
            return TRACKERR_OPEN;
        }
    }
    if (m_filter) m_filter->BeginTrack(m_filterIds, m_filterCount,
                                       static_cast<ULONGLONG>(m_length) * kBlockRaw);
    return 0;
}

// Unlike CWaveTrack, this reports the full number of blocks asked for, silence at the end
// included, so the caller must know the length from elsewhere.
int CCddaFileTrack::Read(BYTE* buffer, DWORD blocks, DWORD* blocksRead) {
    if (blocksRead) *blocksRead = 0;
    if (!buffer) return TRACKERR_SOURCE_DRIVE_READ;
    const DWORD bytes = blocks * kBlockRaw;
    if (IsDirect()) {
        if (!m_drive || m_drive->AudioRead(1, m_position, blocks, buffer) != 0)
            return TRACKERR_SOURCE_DRIVE_READ;
        m_position += blocks;
    } else {
        // The extracted file holds the track's blocks; past its end come zeros.
        const DWORD inFile = TakeBlocks(m_position, m_length, blocks) * kBlockRaw;
        if (inFile) {
            const bool ok = m_wav ? ReadWavData(m_wav, buffer, inFile) == 0
                                  : (m_file && ReadSome(m_file, buffer, inFile) == inFile);
            if (!ok) return TRACKERR_SOURCE_DRIVE_READ;
        }
        std::memset(buffer + inFile, 0, bytes - inFile);
    }
    if (m_filter) m_filter->Process(buffer, bytes);
    if (blocksRead) *blocksRead = blocks;
    return 0;
}

int CCddaFileTrack::Close() {
    // Noted before the handles are cleared, so the filter gets one EndTrack per successful opening
    // and none from the Close at the start of Open.
    const bool wasOpen = m_reading || m_file || m_wav;
    EndAudioReading();
    CloseFile(m_file);
    if (m_wav) CloseWavData(m_wav);
    m_wav = nullptr;
    if (wasOpen && m_filter) m_filter->EndTrack();
    return 0;
}

int CCddaFileTrack::Cleanup(int reserved) {
    (void)reserved;
    if (IsDirect()) return 0;
    // An open handle would keep Windows from deleting the files below.
    Close();
    if (m_tempPath[0]) DeleteFileA(m_tempPath);
    m_tempPath[0] = '\0';
    if (m_converted) {
        DeleteFileA(m_converted);
        delete[] m_converted;
        m_converted = nullptr;
    }
    return 0;
}

int CCddaFileTrack::GetKind(LPSTR path) {
    // As in CWaveTrack, the caller's buffer must hold the longest stored path.
    if (path) std::strcpy(path, m_markerPath);
    return TRACK_KIND_CDDA;
}

ULONGLONG CCddaFileTrack::GetTempSpace() {
    return m_direct ? 0 : static_cast<ULONGLONG>(m_length) * kBlockRaw;
}

void CCddaFileTrack::SetFilterIds(const int* ids, int count) {
    std::memset(m_filterIds, 0, sizeof(m_filterIds));
    if (count < 0) count = 0;
    if (count > kMaxFilterIds) count = kMaxFilterIds;
    if (ids && count) std::memcpy(m_filterIds, ids, count * sizeof(int));
    m_filterCount = ids ? count : 0;
}

void CCddaFileTrack::GetFilterIds(int* ids, int* count) {
    if (ids) std::memcpy(ids, m_filterIds, m_filterCount * sizeof(int));
    if (count) *count = m_filterCount;
}

// Same ownership rule as CWaveTrack: a new char[] string, freed here, in Cleanup or by the
// destructor.
void CCddaFileTrack::SetConvertedFile(char* path) {
    delete[] m_converted;
    m_converted = path;
}

// Reading tracks into WAV, AIFF or raw files and the caller's buffers, the real length of a
// track, and the disc's CD-Text with its queries.
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "burnengine/api/callback.h"
#include "burnengine/api/handle.h"
#include "burnengine/api/lasterror.h"
#include "burnengine/api/mediumaccess.h"
#include "burnengine/api/qkapi.h"
#include "burnengine/drive/driverproxy.h"
#include "burnengine/image/cdtext/cdtext.h"
#include "burnengine/image/track/wavetrack.h"
#include "drivers/core/utility.h"
#include "platform/base/byteorder.h"
#include "platform/kernel/fileapi.h"

namespace {

constexpr DWORD kRunBlocks = 20;

// The read kind of a block: 0 Mode 1, 1 Mode 2, 2 audio.
DWORD TrackKindAt(QKLibHandle* handle, DWORD block) {
    if (handle->cddaReadMode) return 2;
    CDriverProxy* proxy = handle->writer;
    SffMediaInfo3 media;
    if (ReadMediaInfo3(proxy, &media) != 0) return 2;
    DWORD previous = 2;
    for (DWORD t = 1; t <= media.recordedTrackCount; ++t) {
        SffTrackInfo3 track;
        if (ReadTrackInfo3(proxy, t, 15, &track) != 0) break;
        const DWORD kind = track.dataMode == 1 ? 0 : track.dataMode == 2 ? 1 : 2;
        if (t == 1) previous = kind;
        if (block < track.trackStart) return previous;
        if (block <= track.trackStart + track.trackLength) return kind;
        previous = kind;
    }
    return 2;
}

WORD BlockSizeOf(DWORD kind) { return kind == 0 ? 2048 : kind == 1 ? 2336 : 2352; }
DWORD FormOf(DWORD kind) { return kind == 0 ? 16 : 17; }

int OpenRun(CDriverProxy* proxy, DWORD kind, DWORD first) {
    if (kind == 2) return proxy->Call(26, static_cast<DWORD>(0), first, static_cast<WORD>(0), static_cast<BYTE*>(nullptr));
    return proxy->ReadEx(0, 0, static_cast<WORD>(kRunBlocks), nullptr, BlockSizeOf(kind), FormOf(kind));
}

int ReadRun(CDriverProxy* proxy, DWORD kind, DWORD block, DWORD count, BYTE* buffer) {
    if (kind == 2) return proxy->Call(26, static_cast<DWORD>(1), block, static_cast<WORD>(count), buffer);
    return proxy->ReadEx(1, block, static_cast<WORD>(count), buffer, BlockSizeOf(kind), FormOf(kind));
}

int CloseRun(CDriverProxy* proxy, DWORD kind) {
    if (kind == 2) return proxy->Call(26, static_cast<DWORD>(2), static_cast<DWORD>(0), static_cast<WORD>(0), static_cast<BYTE*>(nullptr));
    return proxy->ReadEx(2, 0, 0, nullptr, 0, FormOf(kind));
}

}  // namespace

void FillWaveHeader(BYTE* header, DWORD dataSize, WORD channels, DWORD rate, WORD bits) {
    BuildWavHeader(header, dataSize, channels, rate, bits);
}

// The 54-byte AIFF header of 44,100 Hz 16-bit stereo samples.
void FillAiffHeader(BYTE* header, DWORD dataSize) {
    std::memcpy(header, "FORM", 4);
    plat::PutBe32(header + 4, dataSize + (dataSize & 1) + 46);
    std::memcpy(header + 8, "AIFFCOMM", 8);
    plat::PutBe32(header + 16, 18);
    plat::PutBe16(header + 20, 2);
    plat::PutBe32(header + 22, dataSize / 4);
    plat::PutBe16(header + 26, 16);
    static const BYTE kRate[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    std::memcpy(header + 28, kRate, 10);
    std::memcpy(header + 38, "SSND", 4);
    plat::PutBe32(header + 42, dataSize + 8);
    plat::PutBe32(header + 46, 0);
    plat::PutBe32(header + 50, 0);
}

extern "C" BOOL QKReadCD(QKLibHandle* handle, DWORD first, DWORD count, LPCSTR path, DWORD format, DWORD speed) {
    if (!handle || !handle->writer || !path) return MapLibError(QKERR_PARAMETER);
    if (!QKReady(handle)) return FALSE;
    CDriverProxy* proxy = handle->writer;
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return MapLibError(QKERR_FILE_IO);

    int code = 0;
    proxy->CtlEjectButton(1);
    const DWORD kind = TrackKindAt(handle, first);
    const bool aiff = kind == 2 && format == 1;
    const WORD blockSize = BlockSizeOf(kind);
    if (kind == 2 && (format == 0 || format == 1)) {
        BYTE header[54];
        const DWORD dataSize = count * 2352;
        DWORD size = 44;
        if (aiff) {
            FillAiffHeader(header, dataSize);
            size = 54;
        } else {
            FillWaveHeader(header, dataSize, 2, 44100, 16);
        }
        DWORD written = 0;
        if (!WriteFile(file, header, size, &written, nullptr) || written != size) code = QKERR_FILE_IO;
    }
    bool runOpen = false;
    std::vector<BYTE> buffer;
    if (code == 0) {
        code = OpenRun(proxy, kind, first);
        runOpen = code == 0;
    }
    if (code == 0) {
        proxy->SetSpeedCode(speed);
        proxy->ClearLastError();
        buffer.assign(static_cast<size_t>(kRunBlocks) * 2352, 0);
        SendEvent(handle, QKEVENT_BEGIN, 0);
        SendEvent(handle, QKEVENT_CANCEL_ALLOWED, 0);
        SendEvent(handle, QKEVENT_PERCENT_FOLLOWS, 0);
        SendStatus(handle, QKSTATUS_READ, 0);
        DWORD done = 0;
        while (done < count) {
            const DWORD remaining = count - done;
            const DWORD n = remaining < kRunBlocks ? remaining : kRunBlocks;
            int rc = ReadRun(proxy, kind, first + done, n, buffer.data());
            // The last blocks of a track may not read back; they are written as they stand.
            if (rc != 0 && remaining > kRunBlocks) {
                code = rc;
                break;
            }
            const DWORD bytes = n * blockSize;
            if (aiff)
                for (DWORD i = 0; i + 1 < bytes; i += 2) std::swap(buffer[i], buffer[i + 1]);
            DWORD written = 0;
            if (!WriteFile(file, buffer.data(), bytes, &written, nullptr) || written != bytes) {
                // A failed write leaves a short file behind: reported, not passed as a success.
                code = QKERR_FILE_IO;
                break;
            }
            done += n;
            const DWORD percent = static_cast<DWORD>(drvcore::Percent(count, done));
            if (SendEvent(handle, QKEVENT_PROGRESS, 10 * percent) != 0) {
                code = QKERR_CANCELLED;
                break;
            }
        }
        SendEvent(handle, QKEVENT_END, 0);
    }
    if (runOpen) CloseRun(proxy, kind);
    proxy->CtlEjectButton(0);
    proxy->SetSpeedCode(255);
    proxy->Ready();
    CloseHandle(file);
    if (code != 0) {
        DeleteFileA(path);
        return MapLibError(code);
    }
    return TRUE;
}

extern "C" BOOL QKReadCDStreamOpen(QKLibHandle* handle, DWORD speed) {
    if (!handle || !handle->writer) return MapLibError(QKERR_PARAMETER);
    if (!QKReady(handle)) return FALSE;
    CDriverProxy* proxy = handle->writer;
    proxy->ClearLastError();
    proxy->CtlEjectButton(1);
    proxy->SetSpeedCode(speed);
    proxy->ClearLastError();
    handle->streamFirstReadPending = 1;
    return TRUE;
}

extern "C" BOOL QKReadCDStreamRead(QKLibHandle* handle, DWORD first, DWORD count, BYTE* buffer) {
    if (!handle || !handle->writer || !buffer) return MapLibError(QKERR_PARAMETER);
    CDriverProxy* proxy = handle->writer;
    if (handle->streamFirstReadPending) {
        handle->streamTrackKind = TrackKindAt(handle, first);
        handle->streamBlockSize = BlockSizeOf(handle->streamTrackKind);
        int rc = OpenRun(proxy, handle->streamTrackKind, first);
        if (rc != 0) return MapLibError(rc);
        handle->streamFirstReadPending = 0;
    }
    // The driver reads at most 65535 blocks a call; larger counts go in parts.
    DWORD done = 0;
    while (done < count) {
        const DWORD n = count - done < 0xFFFF ? count - done : 0xFFFF;
        int rc = ReadRun(proxy, handle->streamTrackKind, first + done, n,
                         buffer + static_cast<size_t>(done) * handle->streamBlockSize);
        if (rc != 0) return MapLibError(rc);
        done += n;
    }
    return TRUE;
}

extern "C" BOOL QKReadCDStreamClose(QKLibHandle* handle) {
    if (!handle || !handle->writer) return MapLibError(QKERR_PARAMETER);
    CDriverProxy* proxy = handle->writer;
    if (!handle->streamFirstReadPending) CloseRun(proxy, handle->streamTrackKind);
    handle->streamFirstReadPending = 0;
    proxy->CtlEjectButton(0);
    proxy->SetSpeedCode(255);
    proxy->ClearLastError();
    return TRUE;
}

extern "C" BOOL QKSearchRealLength(QKLibHandle* handle, DWORD track, DWORD first, DWORD length, DWORD* out) {
    if (!handle || !handle->writer || !out) return MapLibError(QKERR_PARAMETER);
    *out = length;
    CDriverProxy* proxy = handle->writer;
    proxy->ClearLastError();
    if (!(ReadDriveCaps(proxy).b & 0x1000)) return TRUE;
    SffTrackInfo3 record;
    if (ReadTrackInfo3(proxy, track, 15, &record) != 0) return TRUE;
    const DWORD mode = (record.dataMode == 1 || record.dataMode == 2) ? 1 : 15;
    proxy->Call(55, track, mode, first, first + length - 1, out);
    return TRUE;
}

// ---- CD-Text --------------------------------------------------------------------------------

extern "C" BOOL QKLoadCDText(QKLibHandle* handle, BYTE** out) {
    if (!handle || !out || !handle->writer) return MapLibError(QKERR_PARAMETER);
    if (!QKReady(handle)) return FALSE;
    CDriverProxy* proxy = handle->writer;
    proxy->ClearLastError();
    DWORD length = 0;
    // The length is the drive's word: one far beyond any CD-TEXT (8 blocks of 256 packs of
    // 18 bytes) is refused rather than allocated.
    if (proxy->Call(65, static_cast<BYTE*>(nullptr), &length) != 0 || length < 32 || length > 0x1000000)
        return MapLibError(QKERR_NO_CDTEXT);
    BYTE* buffer = new (std::nothrow) BYTE[length + 10];
    if (!buffer) return MapLibError(QKERR_NO_CDTEXT);
    std::memset(buffer, 0, length + 10);
    // The driver's length is the data length of the answer, which does not count the 2-byte
    // length field at its start: the whole answer is 2 bytes longer.
    const DWORD whole = length + 2;
    DWORD read = whole;
    if (proxy->Call(65, buffer, &read) != 0 || read < 32) {
        delete[] buffer;
        handle->cdTextSize = 0;
        return MapLibError(QKERR_NO_CDTEXT);
    }
    // The drive may answer less than it announced; the queries walk only what was read.
    handle->cdTextSize = read < whole ? read : whole;
    *out = buffer;
    return TRUE;
}

extern "C" BOOL QKUnloadCDText(QKLibHandle* handle, BYTE* buffer) {
    if (!handle || !buffer) return MapLibError(QKERR_PARAMETER);
    delete[] buffer;
    handle->cdTextSize = 0;
    return TRUE;
}

namespace {

bool CdTextReady(QKLibHandle* handle, const BYTE* buffer) { return handle && buffer && handle->cdTextSize != 0; }

bool BlockValid(QKLibHandle* handle, const BYTE* buffer, DWORD block) {
    CCdText text;
    return block >= 1 && static_cast<int>(block) <= text.GetLanguageCount(buffer, handle->cdTextSize);
}

bool TrackValid(QKLibHandle* handle, const BYTE* buffer, DWORD track) {
    CCdText text;
    int first = 0, last = 0;
    text.GetTrackRange(&first, &last, buffer, handle->cdTextSize);
    return static_cast<int>(track) <= last;
}

}  // namespace

extern "C" BOOL QKGetTEXTLanguageNum(QKLibHandle* handle, const BYTE* buffer, DWORD* count) {
    if (!CdTextReady(handle, buffer) || !count) return MapLibError(QKERR_PARAMETER);
    CCdText text;
    *count = static_cast<DWORD>(text.GetLanguageCount(buffer, handle->cdTextSize));
    return TRUE;
}

extern "C" BOOL QKGetTEXTLanguageCode(QKLibHandle* handle, const BYTE* buffer, BYTE* code, DWORD block) {
    if (!CdTextReady(handle, buffer) || !code || !BlockValid(handle, buffer, block)) return MapLibError(QKERR_PARAMETER);
    CCdText text;
    *code = static_cast<BYTE>(text.GetLanguageCode(static_cast<int>(block), buffer, handle->cdTextSize));
    return TRUE;
}

extern "C" BOOL QKGetTEXTFirstTrack(QKLibHandle* handle, const BYTE* buffer, DWORD* first, DWORD* last, DWORD) {
    if (!CdTextReady(handle, buffer) || !first || !last) return MapLibError(QKERR_PARAMETER);
    CCdText text;
    int a = 0, b = 0;
    text.GetTrackRange(&a, &b, buffer, handle->cdTextSize);
    *first = static_cast<DWORD>(a);
    *last = static_cast<DWORD>(b);
    return TRUE;
}

extern "C" BOOL QKGetTEXTAlbumTitle(QKLibHandle* handle, const BYTE* buffer, LPSTR out, DWORD track, DWORD block) {
    if (!CdTextReady(handle, buffer) || !out || !BlockValid(handle, buffer, block) || !TrackValid(handle, buffer, track))
        return MapLibError(QKERR_PARAMETER);
    std::memset(out, 0, 4);
    CCdText text;
    text.GetTitle(out, static_cast<int>(block), static_cast<int>(track), buffer, handle->cdTextSize);
    return TRUE;
}

extern "C" BOOL QKGetTEXTAlbumArtist(QKLibHandle* handle, const BYTE* buffer, LPSTR out, DWORD track, DWORD block) {
    if (!CdTextReady(handle, buffer) || !out || !BlockValid(handle, buffer, block) || !TrackValid(handle, buffer, track))
        return MapLibError(QKERR_PARAMETER);
    std::memset(out, 0, 4);
    CCdText text;
    text.GetPerformer(out, static_cast<int>(block), static_cast<int>(track), buffer, handle->cdTextSize);
    return TRUE;
}

// ---- ROM twins ------------------------------------------------------------------------------

#define QK_ON_READER(call)                            \
    if (!handle) return MapLibError(QKERR_PARAMETER); \
    ReaderAsWriter scope(handle);                     \
    return call

extern "C" BOOL QKReadCDROM(QKLibHandle* handle, DWORD first, DWORD count, LPCSTR path, DWORD format, DWORD speed) {
    QK_ON_READER(QKReadCD(handle, first, count, path, format, speed));
}
extern "C" BOOL QKReadCDStreamOpenROM(QKLibHandle* handle, DWORD speed) { QK_ON_READER(QKReadCDStreamOpen(handle, speed)); }
extern "C" BOOL QKReadCDStreamReadROM(QKLibHandle* handle, DWORD first, DWORD count, BYTE* buffer) {
    QK_ON_READER(QKReadCDStreamRead(handle, first, count, buffer));
}
extern "C" BOOL QKReadCDStreamCloseROM(QKLibHandle* handle) { QK_ON_READER(QKReadCDStreamClose(handle)); }
extern "C" BOOL QKSearchRealLengthROM(QKLibHandle* handle, DWORD track, DWORD first, DWORD length, DWORD* out) {
    QK_ON_READER(QKSearchRealLength(handle, track, first, length, out));
}
extern "C" BOOL QKLoadCDTextROM(QKLibHandle* handle, BYTE** out) { QK_ON_READER(QKLoadCDText(handle, out)); }

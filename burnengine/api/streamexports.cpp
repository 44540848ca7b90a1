// Caller-fed and packet writing: the stream write of one 2048-byte data track
// (QKFWriteGetSector, QKFWriteOpen, QKFWrite, QKFWriteClose), the audio CD fed block by block
// by a callback (QKWriteAudioCDBuf), and packet writing on a formatted rewritable medium.
// These drive the recorder's own session and track operations without the write engine.
#include <cstring>
#include <new>

#include "burnengine/api/handle.h"
#include "burnengine/api/lasterror.h"
#include "burnengine/api/mediumaccess.h"
#include "burnengine/api/qkapi.h"
#include "burnengine/drive/drivedevice.h"
#include "burnengine/drive/driverproxy.h"
#include "drivers/core/sff_records.h"

namespace {

BOOL MapResult(int code) { return code == 0 ? TRUE : MapLibError(code); }

constexpr DWORD kAudioBufferBytes = 37632;  // 16 blocks of 2352 bytes

// The fastest DVD write speed the medium allows.
void SetFastestDvdSpeed(CDriverProxy* proxy) {
    CDriveDevice device;
    const bool plus = device.IsDvdPlusMedium(proxy) != 0;
    DWORD count = 0;
    proxy->Call(plus ? 119 : 116, &count);
    DWORD best = 0;
    bool have = false;
    for (DWORD i = 0; i < count && i < 64; ++i) {
        DWORD speed = 0;
        if (proxy->Call(plus ? 120 : 117, i, &speed) != 0) continue;
        DWORD allowed = speed;
        if (proxy->Call(122, speed, &allowed) != 0) continue;
        if (!have || allowed > best) best = allowed;
        have = true;
    }
    if (have) proxy->Call(124, best);
}

SffTrackRow* StreamRows(QKLibHandle* handle) { return reinterpret_cast<SffTrackRow*>(handle->streamWriteTracks); }

}  // namespace

extern "C" BOOL QKFWriteGetSector(QKLibHandle* handle, DWORD* blocks) {
    if (!handle || !blocks || !handle->writer) return MapLibError(QKERR_PARAMETER);
    handle->readerLast = 0;
    if (!QKReady(handle)) return FALSE;
    CDriverProxy* proxy = handle->writer;
    DWORD answer = 27;
    if (proxy->Context()->command.bridgeController) answer = 24;
    if (ReadDriveCaps(proxy).c & 0x8) {
        DWORD length = 0;  // the driver's fixed write length comes back through its out value
        if (proxy->Call(104, &length) == 0 && length > 0) answer = length;
    }
    *blocks = answer;
    return TRUE;
}

extern "C" BOOL QKFWriteOpen(QKLibHandle* handle, DWORD blockCount, DWORD speed) {
    if (!handle || blockCount == 0 || !handle->writer) return MapLibError(QKERR_PARAMETER);
    handle->readerLast = 0;
    handle->streamWriteOpen = 0;
    if (!QKReady(handle)) return FALSE;
    CDriverProxy* proxy = handle->writer;
    DWORD perWrite = 0;
    if (!QKFWriteGetSector(handle, &perWrite)) return FALSE;
    delete[] handle->streamWriteBuffer;
    handle->streamWriteBuffer = new (std::nothrow) BYTE[static_cast<size_t>(perWrite) * 2048];
    if (!handle->streamWriteBuffer) return MapLibError(QKERR_NO_MEMORY);
    proxy->SetWorkBuffer(handle->streamWriteBuffer, perWrite * 2048);
    proxy->SetSpeed(speed);
    proxy->SetTestWrite(0);
    CDriveDevice device;
    const bool dvd = device.IsDvdMedium(proxy) != 0;
    const bool randomDvd = dvd && (device.IsDvdPlusRwMedium(proxy, nullptr) || device.IsDvdRamMedium(proxy, nullptr, nullptr));
    SffWriteDescription header{};
    header.writeMode = dvd && !randomDvd ? 0 : 1;
    header.discType = 5;
    header.trackCount = 1;
    header.firstTrackNumber = 1;
    std::memset(handle->streamWriteTracks, 0, sizeof handle->streamWriteTracks);
    SffTrackRow* rows = StreamRows(handle);
    rows[0].pregapExtra = 150;
    rows[0].dataBlocks = blockCount;
    rows[0].trackKind = 1;
    rows[0].sourceBlockSize = 2048;
    rows[0].postgap = 0;
    std::memset(handle->streamWriteParams, 0, sizeof handle->streamWriteParams);
    std::memcpy(handle->streamWriteParams, &header, std::min(sizeof header, sizeof handle->streamWriteParams));
    proxy->SetWriteParams(header, rows);
    const DriveCaps caps = ReadDriveCaps(proxy);
    if ((caps.b & 0x4000000) || (caps.b & 0x80000000u)) proxy->UnderRunFree(1);
    if (caps.b & 0x40) {
        DWORD allowed = speed;
        if (proxy->Call(53, speed, &allowed) == 0) proxy->SetSpeed(allowed);
    }
    proxy->ClearLastError();
    QKDiscLock(handle, 1);
    if (dvd) SetFastestDvdSpeed(proxy);
    // A failure after the tray was locked leaves it locked (the client unlocks it with
    // QKDiscLock) and releases the work buffer. A session that was started is ended: nothing
    // else could end it, since QKFWriteClose does nothing for a write that never opened, and
    // the disc would be left unfinished.
    auto undo = [&](int code, bool sessionStarted) {
        if (sessionStarted) {
            proxy->Recover();
        }
        proxy->SetWorkBuffer(nullptr, 0);
        delete[] handle->streamWriteBuffer;
        handle->streamWriteBuffer = nullptr;
        return MapLibError(code);
    };
    int rc = proxy->StartSession();
    if (rc != 0) return undo(rc, false);
    rc = proxy->WriteNewTrack();
    if (rc != 0) return undo(rc, true);
    handle->streamWriteOpen = 1;
    return TRUE;
}

extern "C" BOOL QKFWrite(QKLibHandle* handle, BYTE* buffer, WORD count) {
    if (!handle || !buffer || !handle->writer) return MapLibError(QKERR_PARAMETER);
    handle->readerLast = 0;
    return MapResult(handle->writer->WriteContinue(count, buffer));
}

extern "C" BOOL QKFWriteClose(QKLibHandle* handle) {
    if (!handle || !handle->writer) return MapLibError(QKERR_PARAMETER);
    handle->readerLast = 0;
    if (!handle->streamWriteOpen) return TRUE;
    CDriverProxy* proxy = handle->writer;
    int rc = proxy->EndTrack();
    if (rc == 0) rc = proxy->EndSession();
    proxy->SetWorkBuffer(nullptr, 0);
    delete[] handle->streamWriteBuffer;
    handle->streamWriteBuffer = nullptr;
    handle->streamWriteOpen = 0;
    if (rc != 0) return MapLibError(rc);
    QKDiscLock(handle, 0);
    return TRUE;
}

extern "C" BOOL QKWriteAudioCDBuf(QKLibHandle* handle, QKAudioBufFunc callback, ULONG_PTR user) {
    if (!handle || !handle->writer || !callback) return MapLibError(QKERR_PARAMETER);
    handle->readerLast = 0;
    if (!QKReady(handle)) return FALSE;
    CDriverProxy* proxy = handle->writer;
    proxy->SetSpeed(255);
    proxy->SetWriteOption(255);
    WORD profile = 0;
    proxy->GetProfile(&profile);
    if (profile != 9 && profile != 10) return MapLibError(QKERR_PARAMETER);
    SffMediaInfo3 media;
    if (ReadMediaInfo3(proxy, &media) != 0 || media.freeBlocks != media.totalBlocks)
        return MapLibError(QKERR_PARAMETER);
    const DriveCaps caps = ReadDriveCaps(proxy);
    proxy->UnderRunFree(1);
    proxy->ClearLastError();

    SffWriteDescription header{};
    SffTrackRow* previous = nullptr;
    proxy->GetWriteParams(&header, &previous);
    header.writeMode = 1;
    header.discType = 0;
    header.trackCount = 99;
    header.firstTrackNumber = 1;
    header.keepOpen = 0;
    // The packs of an earlier write are gone: none are announced.
    header.cdTextPresent = 0;
    header.cdTextPackCount = 0;
    header.cdTextPacks = nullptr;
    auto* rows = new (std::nothrow) SffTrackRow[99]();
    auto* buffer = new (std::nothrow) BYTE[kAudioBufferBytes];
    if (!rows || !buffer) {
        delete[] rows;
        delete[] buffer;
        return MapLibError(QKERR_NO_MEMORY);
    }
    for (int i = 0; i < 99; ++i) {
        rows[i].pregapExtra = 150;
        rows[i].trackKind = 0;
        rows[i].sourceBlockSize = 2352;
    }
    proxy->SetTestWrite(0);
    proxy->SetWriteParams(header, rows);

    int error = 0;
    callback(1, nullptr, nullptr, user);
    if (proxy->StartSession() != 0) {
        error = QKERR_USAGE;
    } else {
        for (WORD track = 0; track < 99; ++track) {
            if (callback(2, nullptr, nullptr, user) == 3) {
                if (track == 0) error = QKERR_USAGE;
                break;
            }
            if (proxy->WriteNewTrack() != 0) {
                error = QKERR_USAGE;
                break;
            }
            for (;;) {
                DWORD length = kAudioBufferBytes;
                const int answer = callback(5, buffer, &length, user);
                if (length > kAudioBufferBytes || length % 2352 != 0 || (answer != 1 && answer != 2)) {
                    error = QKERR_USAGE;
                    break;
                }
                if (length != 0 && proxy->WriteContinue(static_cast<WORD>(length / 2352), buffer) != 0) {
                    error = QKERR_DRIVE;
                    break;
                }
                if (answer == 2) break;
            }
            callback(3, nullptr, nullptr, user);
            if (proxy->EndTrack() != 0) {
                if (!error) error = QKERR_USAGE;
                break;
            }
            if (error) break;
        }
        callback(4, nullptr, nullptr, user);
        if (proxy->EndSession() != 0 && !error) error = QKERR_USAGE;
    }
    if (caps.c & 0x8000) proxy->Call(128, 0u);
    // The table goes back out of the context before it is released.
    SffWriteDescription after{};
    proxy->GetWriteParams(&after, nullptr);
    proxy->Context()->trackTable = nullptr;
    delete[] rows;
    delete[] buffer;
    if (error) return MapLibError(error);
    return TRUE;
}

// ---- Packet writing ---------------------------------------------------------------------------------

extern "C" BOOL QKFormatFP(QKLibHandle* handle, DWORD value, BYTE option) {
    if (!handle || !handle->writer) return MapLibError(QKERR_PARAMETER);
    CDriverProxy* proxy = handle->writer;
    proxy->CtlEjectButton(1);
    handle->readerLast = 0;
    proxy->ClearLastError();
    const int rc = proxy->Call(148, value, option);
    proxy->CtlEjectButton(0);
    return MapResult(rc);
}

extern "C" BOOL QKStartWriteFP(QKLibHandle* handle, DWORD speed) {
    if (!handle || !handle->writer) return MapLibError(QKERR_PARAMETER);
    CDriverProxy* proxy = handle->writer;
    proxy->SetSpeed(speed);
    int rc = proxy->Call(143);
    if (rc == 0) rc = proxy->Call(144);
    return MapResult(rc);
}

extern "C" BOOL QKWriteFP(QKLibHandle* handle, DWORD address, BYTE* buffer, WORD count) {
    if (!handle || !handle->writer) return MapLibError(QKERR_PARAMETER);
    CDriverProxy* proxy = handle->writer;
    int rc = proxy->SetAddressFP(address);
    if (rc == 0) rc = proxy->Call(145, count, buffer);
    return MapResult(rc);
}

extern "C" BOOL QKEndWriteFP(QKLibHandle* handle) {
    if (!handle || !handle->writer) return MapLibError(QKERR_PARAMETER);
    CDriverProxy* proxy = handle->writer;
    int rc = proxy->Call(146);
    if (rc == 0) rc = proxy->Call(147);
    return MapResult(rc);
}

extern "C" BOOL QKGetInfoFP(QKLibHandle* handle, DWORD* flag, QKFPInfo* info) {
    if (!handle || !handle->writer || !info || !flag) return MapLibError(QKERR_PARAMETER);
    CDriverProxy* proxy = handle->writer;
    handle->readerLast = 0;
    proxy->ClearLastError();
    *flag = 0;
    QKFPInfo record{};
    const int rc = proxy->Call(149, flag, &record);
    if (rc != 0) return MapLibError(rc);
    *info = record;
    return TRUE;
}

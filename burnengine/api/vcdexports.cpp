// Video CD writing. Composed: MPEG files collected into the handle's track list behind the
// Video CD data track and written through the write engine. Streamed: track 1 is reserved for
// the file system, each MPEG track is written at once as 2336-byte Mode 2 Form 2 sectors from
// the client's program-stream data, and the file system of the tracks actually written goes
// into the reserved track at the end.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "burnengine/api/callback.h"
#include "burnengine/api/handle.h"
#include "burnengine/api/lasterror.h"
#include "burnengine/api/libdialogs.h"
#include "burnengine/api/mediumaccess.h"
#include "burnengine/api/qkapi.h"
#include "burnengine/api/vcdstream.h"
#include "burnengine/drive/driverproxy.h"
#include "burnengine/image/track/mpegtrack.h"
#include "burnengine/image/track/tracklist.h"
#include "burnengine/image/track/vcdbuilder.h"
#include "burnengine/write/writeengine.h"
#include "drivers/core/sff_context.h"

namespace {

BOOL MapResult(int code) { return code == 0 ? TRUE : MapLibError(code); }

int EngineStatusThunk(const WriteEngineStatus* status, void* user) {
    return EngineEvent(status, static_cast<QKLibHandle*>(user));
}
int EngineCancelThunk(int state, void* user) { return EngineStopQuery(state, static_cast<QKLibHandle*>(user)); }

// The layout record of the file-system builder: count, starts and lengths of the first
// `count` tracks, and the play-back control folder.
VcdLayoutRecord LayoutOf(const QKVCDTrkInfo& info, const char* folder) {
    VcdLayoutRecord layout{};
    const DWORD count = std::min<DWORD>(info.count, 99);
    layout.words[0] = count;
    for (DWORD k = 0; k < count; ++k) {
        layout.words[1 + k] = info.start[k];
        layout.words[100 + k] = info.length[k];
    }
    std::memcpy(layout.folder, folder, sizeof layout.folder);
    layout.folder[sizeof layout.folder - 1] = '\0';
    return layout;
}

}  // namespace

// Composed Video CD: the block from the list, and the layout handed to track 1 when it is
// the play-back-control builder.
void RebuildTrackInfo(QKLibHandle* handle) {
    QKVCDTrkInfo& info = handle->vcdTrackInfo;
    std::memset(&info, 0, sizeof info);
    CTrackList* list = handle->trackList;
    const int count = std::min(list->GetTrackCount(), 99);
    info.count = static_cast<DWORD>(count);
    for (int n = 1; n <= count; ++n) {
        int start = 0, postGap = 0;
        list->GetTrackStart(n, &start);
        list->GetPostGap(n, &postGap);
        CTrack* track = list->GetTrack(n);
        info.start[n - 1] = static_cast<DWORD>(std::max(start, 0));
        info.length[n - 1] = static_cast<DWORD>(postGap) + (track ? track->GetBlockCount() : 0);
        if (auto* mpeg = dynamic_cast<CMpegTrack*>(track)) info.standard[n - 1] = static_cast<DWORD>(mpeg->GetVideoFormat());
    }
    if (count >= 2) {
        if (auto* pbc = dynamic_cast<CVcdPbcBuilder*>(list->GetTrack(1))) {
            const VcdLayoutRecord layout = LayoutOf(info, handle->vcdPbcFolder);
            pbc->SetVcdLayout(&layout);
        }
    }
}

namespace {

// The stream check's progress goes to the check window as the window message it handles.
void CheckProgress(void* window, DWORD message, ULONG_PTR wParam, LONG_PTR lParam) {
    if (window) LibSendMessage(window, message, wParam, lParam);
}

}  // namespace

void CheckAddedMpegTrack(CTrackList* list, int position, HWND parent) {
    const int added = list->GetTrackCount() == 2 ? 2 : position;
    auto* mpeg = dynamic_cast<CMpegTrack*>(list->GetTrack(added));
    if (!mpeg) return;
    CMpegCheckWindow window;
    window.Show(parent, LibraryModule());
    mpeg->ScanAndClose(&CheckProgress, window.Handle());
    window.Close();
}

namespace {

// ---- Stream write ----------------------------------------------------------------------------------

constexpr DWORD kSectorsPerBuffer = 28;
constexpr DWORD kSectorBytes = 2336;
constexpr DWORD kBufferBytes = kSectorsPerBuffer * kSectorBytes;  // 65,408
constexpr DWORD kPackRoom = kSectorBytes - 8;
constexpr DWORD kFrontMargin = 30;
constexpr DWORD kRearMargin = 45;

void Subheader(BYTE* sector, BYTE file, BYTE channel, BYTE submode, BYTE coding) {
    const BYTE sub[4] = {file, channel, submode, coding};
    std::memcpy(sector, sub, 4);
    std::memcpy(sector + 4, sub, 4);
}

// The subheader's file number: the track's number less one, as on the composed disc's MPEG
// tracks (1 for the first MPEG track). Players and rippers read 0 as no file at all.
BYTE FileNumber(const QKLibHandle* handle) { return static_cast<BYTE>(handle->vcdTrackInfo.count); }

// Margin sectors in runs of at most 28; the last sector of the rear margin ends the record.
int WriteMargin(QKLibHandle* handle, DWORD sectors, bool rear) {
    VcdStreamState* s = handle->vcdStream;
    DWORD left = sectors;
    while (left > 0) {
        const DWORD run = std::min(left, kSectorsPerBuffer);
        std::memset(s->sectors, 0, static_cast<size_t>(run) * kSectorBytes);
        for (DWORD i = 0; i < run; ++i) Subheader(s->sectors + i * kSectorBytes, FileNumber(handle), 0, 0x60, 0);
        if (rear && run == left) {
            BYTE* last = s->sectors + (run - 1) * kSectorBytes;
            last[2] |= 0x01;
            last[6] |= 0x01;
        }
        const int rc = handle->writer->WriteContinue(static_cast<WORD>(run), s->sectors);
        if (rc != 0) return rc;
        s->trackSectors += run;
        left -= run;
    }
    return 0;
}

}  // namespace

int VcdStreamPackKind(const BYTE* pack) {
    static const BYTE kSystemHeader[4] = {0, 0, 1, 0xBB};
    const BYTE id = std::memcmp(pack + 12, kSystemHeader, 4) == 0 ? pack[25] : pack[15];
    return id == 0xC0 ? 1 : id == 0xE0 ? 0 : 2;
}

DWORD VcdStreamFormSectors(VcdStreamState* s, BYTE fileNumber, const BYTE* data, DWORD count, DWORD maxSectors,
                           BYTE* out) {
    static const BYTE kPackStart[4] = {0, 0, 1, 0xBA};
    if (data && count) {
        std::memcpy(s->carry + s->carryCount, data, count);
        s->carryCount += count;
    }
    DWORD at = 0, formed = 0;
    while (formed < maxSectors && s->carryCount - at >= 26) {
        const BYTE* pack = s->carry + at;
        DWORD size;
        int kind;
        if (std::memcmp(pack, kPackStart, 4) == 0) {
            kind = VcdStreamPackKind(pack);
            size = kind == 1 ? s->audioPackSize : s->videoPackSize;
        } else {
            // Bytes that are no pack start are skipped up to the next one, so that a stray
            // byte cannot shift every later sector.
            DWORD next = at + 1;
            while (next + 4 <= s->carryCount && std::memcmp(s->carry + next, kPackStart, 4) != 0) ++next;
            if (next + 4 > s->carryCount) {
                at = s->carryCount > 3 ? s->carryCount - 3 : at;
                break;
            }
            at = next;
            continue;
        }
        if (s->carryCount - at < size) break;
        BYTE* sector = out + static_cast<size_t>(formed) * kSectorBytes;
        std::memset(sector, 0, kSectorBytes);
        if (kind == 0) Subheader(sector, fileNumber, 1, 0x62, 0x0F);
        else if (kind == 1) Subheader(sector, fileNumber, 1, 0x64, 0x7F);
        else Subheader(sector, fileNumber, 0, 0x60, 0x00);
        std::memcpy(sector + 8, pack, size);
        at += size;
        ++formed;
    }
    std::memmove(s->carry, s->carry + at, s->carryCount - at);
    s->carryCount -= at;
    return formed;
}

void ReleaseVcdStream(QKLibHandle* handle) {
    if (!handle || !handle->vcdStream) return;
    if (handle->writer && handle->writer->Context()->workBuffer == handle->vcdStream->work)
        handle->writer->SetWorkBuffer(nullptr, 0);
    delete[] handle->vcdStream->work;
    delete[] handle->vcdStream->sectors;
    delete[] handle->vcdStream->carry;
    delete handle->vcdStream;
    handle->vcdStream = nullptr;
}

// ---- Composed Video CD -------------------------------------------------------------------------------

extern "C" BOOL QKVCDStart(QKLibHandle* handle) {
    if (!handle || !handle->trackList) return MapLibError(QKERR_PARAMETER);
    handle->readerLast = 0;
    std::memset(&handle->vcdTrackInfo, 0, sizeof handle->vcdTrackInfo);
    QKDeleteTrack(handle, 0);
    handle->trackList->SetWriteMode(0);
    handle->vcdComposing = 1;
    handle->mirrorPhase = 255;
    return TRUE;
}

extern "C" BOOL QKVCDSetPBCFolder(QKLibHandle* handle, LPCSTR folder) {
    if (!handle || !folder) return MapLibError(QKERR_PARAMETER);
    // A folder that does not fit the field is refused rather than cut to another path.
    if (std::strlen(folder) >= sizeof handle->vcdPbcFolder) return MapLibError(QKERR_PARAMETER);
    std::strcpy(handle->vcdPbcFolder, folder);
    return TRUE;
}

extern "C" BOOL QKVCDAddMPEG(QKLibHandle* handle, LPCSTR path, HWND parent) {
    if (!handle || !path || !handle->trackList) return MapLibError(QKERR_PARAMETER);
    CTrackList* list = handle->trackList;
    // Track 1 is made with the first MPEG track: the play-back-control builder when a
    // prepared folder is named, else the plain Video CD file system.
    if (list->GetTrackCount() == 0) list->SetPlaybackControl(handle->vcdPbcFolder[0] ? 1 : 0);
    const int position = list->GetTrackCount() + 1;
    const int rc = list->AddTrack(position, TRACK_KIND_MPEG, path);
    if (rc == 0) CheckAddedMpegTrack(list, position, parent);
    RebuildTrackInfo(handle);
    return MapResult(rc);
}

extern "C" BOOL QKVCDGetTrkInfo(QKLibHandle* handle, QKVCDTrkInfo* info) {
    if (!handle || !info) return MapLibError(QKERR_PARAMETER);
    if (handle->vcdComposing) RebuildTrackInfo(handle);
    std::memcpy(info, &handle->vcdTrackInfo, sizeof *info);
    return TRUE;
}

extern "C" BOOL QKVCDWrite(QKLibHandle* handle, QKWriteParam* param) {
    if (!handle || !param || !handle->writer || !handle->trackList) return MapLibError(QKERR_PARAMETER);
    handle->readerLast = 0;
    CDriverProxy* proxy = handle->writer;
    CTrackList* list = handle->trackList;
    if (!QKReady(handle)) return FALSE;
    DWORD total = 0;
    if (!QKGetTotalSize(handle, &total)) return FALSE;
    if (total == 0) return MapLibError(QKERR_NO_DATA);
    if (list->GetTrackCount() < 2) return MapLibError(QKERR_NO_DATA);
    if (list->GetTrack(1)->GetKind(nullptr) != TRACK_KIND_VCD) return MapLibError(QKERR_PARAMETER);
    handle->writeParams = param;
    SelectCdWriteSpeed(handle, param);

    CWriteEngine engine;
    engine.Reset();
    engine.SetStatusCallback(&EngineStatusThunk, handle);
    engine.SetCancelCallback(&EngineCancelThunk, handle);
    engine.SetTrackList(list);
    engine.SetDriveProxy(proxy);
    engine.SetVerifyByCommand((param->flags & 0x01) ? 1 : 0);
    engine.SetVerifyByReadBack((param->flags & 0x02) ? 1 : 0);
    const DriveCaps caps = ReadDriveCaps(proxy);
    if ((caps.b & 0x4000000) || (caps.b & 0x80000000u)) proxy->UnderRunFree((param->flags & 0x08) ? 1 : 0);
    proxy->ClearLastError();
    const int mode = param->mode == 1 ? 2 : param->mode == 2 ? 3 : 1;
    if (param->flags & 0x04) engine.SetEjectAfter(0);
    handle->lastPosition = 0;
    handle->progressTotal = 0;
    handle->passCount = 0;
    handle->cancelFlag = 0;
    handle->writeMode = param->mode;
    const int rc = engine.WriteTracks(nullptr, mode, 60, static_cast<int>(param->cacheData),
                                      static_cast<int>(param->cacheVideoCD), static_cast<int>(param->cacheOther), 255);
    handle->mirrorPhase = handle->cancelFlag ? 4 : rc == 0 ? 255 : 5;
    // A write that succeeds clears the last error, as every composed write does: kept, an
    // earlier failure's code would report a drive error after the success.
    if (rc == 0) {
        ClearLibLastError();
        return TRUE;
    }
    if (handle->cancelFlag) return MapLibError(QKERR_CANCELLED);
    return MapLibError(rc);
}

extern "C" BOOL QKVCDAbortWrite(QKLibHandle* handle) {
    if (!handle) return MapLibError(QKERR_PARAMETER);
    handle->cancelFlag = 1;
    return TRUE;
}

extern "C" BOOL QKVCDQueryProgress(QKLibHandle* handle, DWORD* percent, DWORD* phase, DWORD* pass) {
    if (!handle) return MapLibError(QKERR_PARAMETER);
    if (percent) *percent = handle->mirrorPercent;
    if (phase) *phase = handle->mirrorPhase;
    if (pass) *pass = handle->mirrorPass;
    return TRUE;
}

extern "C" BOOL QKVCDEnd(QKLibHandle* handle) {
    if (!handle || !handle->trackList) return MapLibError(QKERR_PARAMETER);
    std::memset(&handle->vcdTrackInfo, 0, sizeof handle->vcdTrackInfo);
    handle->trackList->DeleteTrack(0);
    handle->trackList->SetPlaybackControl(0);
    handle->vcdComposing = 0;
    return TRUE;
}

// ---- Streamed Video CD -------------------------------------------------------------------------------

extern "C" BOOL QKVCDStreamStart(QKLibHandle* handle, DWORD reservedBlocks, DWORD speed) {
    if (!handle || !handle->writer) return MapLibError(QKERR_PARAMETER);
    handle->readerLast = 0;
    handle->streamWriteOpen = 0;
    if (!QKReady(handle)) return FALSE;
    CDriverProxy* proxy = handle->writer;
    ReleaseVcdStream(handle);
    auto* s = new (std::nothrow) VcdStreamState();
    if (s) {
        s->work = new (std::nothrow) BYTE[kBufferBytes];
        s->sectors = new (std::nothrow) BYTE[kBufferBytes];
        s->carry = new (std::nothrow) BYTE[2 * kBufferBytes];
    }
    handle->vcdStream = s;
    if (!s || !s->work || !s->sectors || !s->carry) {
        ReleaseVcdStream(handle);
        return MapLibError(QKERR_NO_MEMORY);
    }
    s->reservedBlocks = reservedBlocks;
    proxy->SetWorkBuffer(s->work, kBufferBytes);
    proxy->SetSpeed(speed);
    proxy->SetTestWrite(0);
    SffWriteDescription header{};
    header.writeMode = 1;
    header.discType = 4;
    header.trackCount = 98;
    header.firstTrackNumber = 2;
    std::memset(handle->streamWriteTracks, 0, sizeof handle->streamWriteTracks);
    auto* rows = reinterpret_cast<SffTrackRow*>(handle->streamWriteTracks);
    for (int i = 0; i < 99; ++i) {
        rows[i].pregapExtra = 150;
        rows[i].dataBlocks = 0xFFFF;
        rows[i].trackKind = 2;
        rows[i].sourceBlockSize = static_cast<WORD>(kSectorBytes);
        rows[i].postgap = 0;
    }
    std::memset(handle->streamWriteParams, 0, sizeof handle->streamWriteParams);
    std::memcpy(handle->streamWriteParams, &header, std::min(sizeof header, sizeof handle->streamWriteParams));
    std::memset(&handle->vcdTrackInfo, 0, sizeof handle->vcdTrackInfo);
    proxy->SetWriteParams(header, rows);
    const DriveCaps caps = ReadDriveCaps(proxy);
    if ((caps.b & 0x4000000) || (caps.b & 0x80000000u)) proxy->UnderRunFree(1);
    if (caps.b & 0x40) {
        DWORD allowed = speed;
        if (proxy->Call(53, speed, &allowed) == 0) proxy->SetSpeed(allowed);
    }
    proxy->ClearLastError();
    QKDiscLock(handle, 1);
    int rc = proxy->Call(137, reservedBlocks);
    if (rc == 0) rc = proxy->StartSession();
    handle->vcdTrackInfo.count = 1;
    handle->vcdTrackInfo.start[1] = reservedBlocks + 152;
    return MapResult(rc);
}

extern "C" BOOL QKVCDStreamTrkStart(QKLibHandle* handle) {
    if (!handle || !handle->writer || !handle->vcdStream) return MapLibError(QKERR_PARAMETER);
    handle->readerLast = 0;
    handle->vcdStream->carryCount = 0;
    handle->vcdStream->trackSectors = 0;
    handle->vcdStream->trackOpen = 1;
    return MapResult(handle->writer->WriteNewTrack());
}

extern "C" BOOL QKVCDStreamTrkWrite(QKLibHandle* handle, DWORD count, const BYTE* data) {
    if (!handle || count == 0 || !data || count > kBufferBytes) return MapLibError(QKERR_PARAMETER);
    VcdStreamState* s = handle->vcdStream;
    if (!s || !handle->writer || !s->trackOpen) return MapLibError(QKERR_PARAMETER);
    handle->readerLast = 0;
    if (s->trackSectors == 0) {
        MpegVideoInfo video{};
        MpegAudioInfo audio{};
        if (!CMpegFileReader::AnalyseBuffer(count, data, &video, &audio)) return MapLibError(QKERR_PARAMETER);
        // A pack that cannot go whole into one sector cannot be written as the format asks.
        if (video.packSize > kPackRoom || audio.packSize > kPackRoom || video.packSize < 26 || audio.packSize < 26)
            return MapLibError(QKERR_PARAMETER);
        s->videoPackSize = video.packSize;
        s->audioPackSize = audio.packSize;
        s->videoStandard = video.vcdFormat;
        const int rc = WriteMargin(handle, kFrontMargin, false);
        if (rc != 0) return MapLibError(rc);
        // Where the drive put the track: its next writable address less what was written.
        // Drives differ in the gap they leave behind a reserved track, so the address the
        // driver reports wins over the 152 blocks counted from the track before.
        const LONG next = handle->writer->Context()->nextWriteAddress;
        const DWORD n = handle->vcdTrackInfo.count;
        if (next > static_cast<LONG>(s->trackSectors) && n >= 1 && n < 99)
            handle->vcdTrackInfo.start[n] = static_cast<DWORD>(next) - s->trackSectors;
    }
    // At most 28 sectors are formed at a time; whole packs beyond them are written in
    // further runs of the same call, so only an incomplete pack stays in the carry.
    const BYTE* next = data;
    DWORD nextCount = count;
    for (;;) {
        const DWORD formed = VcdStreamFormSectors(s, FileNumber(handle), next, nextCount, kSectorsPerBuffer, s->sectors);
        next = nullptr;
        nextCount = 0;
        if (formed == 0) break;
        const int rc = handle->writer->WriteContinue(static_cast<WORD>(formed), s->sectors);
        if (rc != 0) return MapLibError(rc);
        s->trackSectors += formed;
        if (formed < kSectorsPerBuffer) break;
    }
    return TRUE;
}

extern "C" BOOL QKVCDStreamTrkEnd(QKLibHandle* handle) {
    if (!handle || !handle->writer || !handle->vcdStream) return MapLibError(QKERR_PARAMETER);
    handle->readerLast = 0;
    VcdStreamState* s = handle->vcdStream;
    int rc = WriteMargin(handle, kRearMargin, true);
    if (rc != 0) return MapLibError(rc);
    QKVCDTrkInfo& info = handle->vcdTrackInfo;
    const DWORD n = info.count;
    if (n >= 1 && n < 99) {
        if (n + 1 < 99) info.start[n + 1] = info.start[n] + s->trackSectors + 152;
        info.length[n] = s->trackSectors;
        info.standard[n] = s->videoStandard;
        info.count = n + 1;
    }
    s->trackOpen = 0;
    rc = handle->writer->EndTrack();
    return MapResult(rc);
}

extern "C" BOOL QKVCDStreamEnd(QKLibHandle* handle) {
    if (!handle) return MapLibError(QKERR_PARAMETER);
    CDriverProxy* proxy = handle->writer;
    VcdStreamState* s = handle->vcdStream;
    if (!proxy || !s) {
        ReleaseVcdStream(handle);
        if (proxy) QKDiscLock(handle, 0);
        return MapLibError(QKERR_PARAMETER);
    }
    handle->readerLast = 0;
    const QKVCDTrkInfo& info = handle->vcdTrackInfo;
    VcdLayoutRecord layout = LayoutOf(info, handle->vcdPbcFolder);
    // Track 1's length is what was reserved for it.
    layout.words[1] = 0;
    layout.words[100] = s->reservedBlocks;
    std::unique_ptr<CVcdTrackBase> builder;
    if (handle->vcdPbcFolder[0]) {
        auto* pbc = new (std::nothrow) CVcdPbcBuilder();
        if (pbc) pbc->SetVcdLayout(&layout);
        builder.reset(pbc);
    } else {
        auto* plain = new (std::nothrow) CVcdBuilder();
        if (plain) {
            BYTE standards[99];
            for (int k = 0; k < 99; ++k) standards[k] = static_cast<BYTE>(info.standard[k]);
            plain->SetWrittenLayout(&layout, standards);
        }
        builder.reset(plain);
    }
    // The reserved track is written only from a built image: a file system that could not be
    // built fails the call rather than leaving empty sectors in its place.
    int rc = builder ? builder->Prepare(proxy) : static_cast<int>(TRACKERR_NO_MEMORY);
    if (rc == 0) rc = builder->Open();
    if (rc == 0) rc = proxy->Call(138);
    if (rc == 0) {
        DWORD remainder = s->reservedBlocks;
        while (remainder != 0 && rc == 0) {
            const DWORD run = std::min(remainder, kSectorsPerBuffer);
            DWORD got = 0;
            rc = builder->Read(s->sectors, run, &got);
            if (rc == 0) rc = proxy->Call(139, static_cast<WORD>(run), static_cast<void*>(s->sectors));
            remainder -= run;
        }
        if (rc == 0) rc = proxy->Call(140);
    }
    if (builder) {
        builder->Close();
        builder->Cleanup(0);
    }
    ReleaseVcdStream(handle);
    QKDiscLock(handle, 0);
    return MapResult(rc);
}

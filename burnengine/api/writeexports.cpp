// Writing, erasing and closing discs: QKWriteCD with the caller's QKWriteParam, the cue-sheet
// and fixed-packet writes, QKErase on a worker thread, QKCloseDisc, the speed selection they
// share and the diagnostic write log.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <atomic>
#include <string>

#include "burnengine/api/callback.h"
#include "burnengine/api/handle.h"
#include "burnengine/api/lasterror.h"
#include "burnengine/api/mediumaccess.h"
#include "burnengine/api/qkapi.h"
#include "burnengine/api/vcdstream.h"
#include "burnengine/drive/drivedevice.h"
#include "burnengine/drive/driverproxy.h"
#include "burnengine/image/cdtext/cdtext.h"
#include "burnengine/image/track/cuesheet.h"
#include "burnengine/image/track/datatrack.h"
#include "burnengine/image/track/tracklist.h"
#include "burnengine/write/keystate.h"
#include "drivers/core/utility.h"
#include "burnengine/write/writeengine.h"
#include "platform/base/wintime.h"
#include "platform/kernel/module.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"
#include "platform/registry/privprofile.h"
#include "platform/resources/resources.h"

namespace {

// A write, erase or close that succeeds clears the last error: kept, an earlier failure's
// code would report a drive error after the success, with the sense and texts of the error
// cache this operation cleared when it started.
BOOL SucceededOrMapped(int code) {
    if (code != 0) return MapLibError(code);
    ClearLibLastError();
    return TRUE;
}

bool In(int value, std::initializer_list<int> list) {
    for (int v : list)
        if (v == value) return true;
    return false;
}

std::string LibString(UINT id) {
    char text[256] = {};
    LoadStringA(LibraryModule(), id, text, sizeof text);
    return text;
}

int EngineStatusThunk(const WriteEngineStatus* status, void* user) {
    return EngineEvent(status, static_cast<QKLibHandle*>(user));
}
int EngineCancelThunk(int state, void* user) { return EngineStopQuery(state, static_cast<QKLibHandle*>(user)); }

int DataCancel(int event, void* user) { return EngineStopQuery(event, static_cast<QKLibHandle*>(user)); }

// The data track's image building reaches the client as the engine's image states.
void DataBuildProgress(const BuildProgress* progress, void* user) {
    if (!progress) return;
    WriteEngineStatus status{};
    status.state = progress->phase == 7 || progress->phase == 27 ? ENGINE_IMAGE_WRITE : ENGINE_IMAGE_FILE_A;
    status.trackBlocks = progress->totalSectors;
    status.trackBlocksDone = progress->progressSectors;
    status.text = progress->name;
    EngineEvent(&status, static_cast<QKLibHandle*>(user));
}

// The data track: track 1 when its kind is 0, 30, 38 or 39.
CDataTrack* DataTrackOf(CTrackList* list) {
    if (!list || list->GetTrackCount() < 1) return nullptr;
    CTrack* first = list->GetTrack(1);
    const int kind = first ? first->GetKind(nullptr) : -1;
    if (!In(kind, {0, 30, 38, 39})) return nullptr;
    return dynamic_cast<CDataTrack*>(first);
}

// The root "X:\" of a drive index, kept for the length of the process (the data track holds
// the pointer).
const char* DriveRoot(DWORD index) {
    static char roots[26][4];
    const DWORD i = index % 26;
    std::snprintf(roots[i], sizeof roots[i], "%c:\\", static_cast<char>('A' + i));
    return roots[i];
}

// The CD-TEXT limits, checked when the drive writes CD-TEXT and the list holds some.
int CheckCdText(QKLibHandle* handle, const DriveCaps& caps) {
    CTrackList* list = handle->trackList;
    if ((caps.b & 0x400000) && list->IsCdTextEnabled()) return CheckCdTextForWrite(list);
    return 0;
}

// What every composed write hands the data track opening the list: the layer-break handling
// of a dual-layer disc (the caller's flag and the layer mode), the UDF-only choice (or the
// refusal of files ISO 9660 cannot take), the callbacks and the temporary folder.
int PrepareDataTrackOptions(QKLibHandle* handle, const QKWriteParam* param, CDataTrack* data, int kind,
                            bool* udfOnly) {
    *udfOnly = false;
    if (data && In(kind, {0, 38, 39})) {
        data->SetLayerBreakFlag((param->flags & 0x20) ? 1 : 0);
        data->SetBreakSetting(handle->dvdVideoLayerMode);
    }
    if (data && In(kind, {0, 30, 39})) {
        if (handle->udfConfig[1] & 0x1) {
            *udfOnly = true;
        } else if (data->HasLargeFiles()) {
            if (handle->udfConfig[1] & 0x2) return QKERR_ISO9660_FILE;
            *udfOnly = true;
        }
        data->SetCancelCallback(&DataCancel, handle);
        data->SetProgressCallback(&DataBuildProgress, handle);
        data->SetTempFolder(handle->tempFolder[0] ? handle->tempFolder : DriveRoot(param->tempDrive));
    }
    return 0;
}

// ---- Speed selection -----------------------------------------------------------------------------

void SelectDvdSpeed(CDriverProxy* proxy, bool plus, DWORD selection) {
    const int numOrdinal = plus ? 119 : 116, getOrdinal = plus ? 120 : 117;
    DWORD count = 0;
    proxy->Call(numOrdinal, &count);
    DWORD chosen = 0;
    bool have = false;
    for (DWORD i = 0; i < count && i < 64; ++i) {
        DWORD speed = 0;
        if (proxy->Call(getOrdinal, i, &speed) != 0) continue;
        DWORD allowed = speed;
        if (proxy->Call(122, speed, &allowed) != 0) continue;
        if (!have || (selection == 1 && allowed > chosen)) chosen = allowed;
        have = true;
        if (selection == 0) break;
    }
    if (have) proxy->Call(124, chosen);
}

void SelectCdSpeedFromMask(QKLibHandle* handle);

void SelectWriteSpeed(QKLibHandle* handle, const QKWriteParam* param) {
    CDriverProxy* proxy = handle->writer;
    proxy->SetSpeed(param->speed);
    proxy->SetWriteOption(255);
    if (handle->forceSpeed == 2) return;
    CDriveDevice device;
    if (device.IsDvdMedium(proxy)) {
        if (device.IsDvdRamMedium(proxy, nullptr, nullptr)) return;
        SelectDvdSpeed(proxy, device.IsDvdPlusMedium(proxy) != 0, handle->forceSpeed);
        return;
    }
    SelectCdSpeedFromMask(handle);
}

// The fastest or slowest speed of the drive's mask that the medium allows.
void SelectCdSpeedFromMask(QKLibHandle* handle) {
    CDriverProxy* proxy = handle->writer;
    DriveCaps caps = ReadDriveCaps(proxy);
    DWORD mask = caps.speedMask;
    if (caps.b & 0x40) {
        DWORD kept = 0;
        for (int bit = 0; bit < 32; ++bit) {
            const DWORD value = 1u << bit;
            if (!(mask & value)) continue;
            DWORD allowed = 0;
            if (proxy->Call(53, value, &allowed) == 0 && allowed == value) kept |= value;
        }
        mask = kept;
    }
    DWORD speed = 255;
    if (mask) {
        int bit = handle->forceSpeed == 1 ? 31 : 0;
        while (!(mask & (1u << bit))) bit += handle->forceSpeed == 1 ? -1 : 1;
        speed = 1u << bit;
    }
    proxy->SetSpeed(speed);
}

// ---- The write log --------------------------------------------------------------------------------

std::string LogPath() {
    char module[MAX_PATH] = {};
    GetModuleFileNameA(LibraryModule(), module, sizeof module);
    std::string folder = module;
    const size_t cut = folder.find_last_of("\\/");
    folder = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
    return folder + LibString(500);
}

const char* SpeedFactor(DWORD code) {
    switch (code) {
        case 1: return "1";
        case 2: return "2";
        case 8: return "4";
        case 16: return "6";
        case 32: return "8";
        default: return "12";
    }
}

void WriteLog(QKLibHandle* handle, const QKWriteParam* param) {
    const std::string path = LogPath();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char section[64];
    std::snprintf(section, sizeof section, "%d-%d-%d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    auto put = [&](UINT key, const std::string& value) {
        WritePrivateProfileStringA(section, LibString(key).c_str(), value.c_str(), path.c_str());
    };
    auto putTrack = [&](UINT key, int track, const std::string& value) {
        char name[64];
        std::snprintf(name, sizeof name, LibString(key).c_str(), track);
        WritePrivateProfileStringA(section, name, value.c_str(), path.c_str());
    };
    put(501, LibString(param->mode == 1 ? 504 : param->mode == 2 ? 503 : 502));
    put(530, SpeedFactor(param->speed));
    DWORD discMode = 0;
    QKGetDAOorTAO(handle, &discMode);
    put(505, LibString(discMode == 0 ? 507 : 506));
    put(508, LibString((param->flags & 0x04) ? 510 : 509));
    DWORD type = 3;
    QKGetCDPy(handle, &type);
    // A disc of none of the three types is written as the first.
    put(511, LibString(type == 1 ? 513 : type == 2 ? 514 : 512));
    DWORD count = 0;
    QKGetTrackNum(handle, &count);
    put(515, std::to_string(count));
    auto* text = new QKCDTextBlock();
    put(516, LibString(QKGetCDText(handle, text, 0) ? 509 : 510));
    delete text;
    char catalog[14] = {};
    if (!QKGetCatalog(handle, catalog)) catalog[0] = 0;
    put(520, catalog);
    for (DWORD n = 1; n <= count; ++n) {
        DWORD mode = 0;
        QKGetTrackPy(handle, n, &mode);
        putTrack(525, static_cast<int>(n), LibString(mode == 0 ? 526 : mode == 1 ? 527 : 528));
        QKTrackDetail detail{};
        QKGetTrackDetail(handle, n, &detail);
        putTrack(521, static_cast<int>(n), std::to_string(detail.preGap));
        putTrack(522, static_cast<int>(n), std::to_string(detail.length));
        putTrack(523, static_cast<int>(n), std::to_string(detail.postGap));
        putTrack(529, static_cast<int>(n), detail.source);
        char isrc[13] = {};
        if (!QKGetISRC(handle, n, isrc)) isrc[0] = 0;
        putTrack(524, static_cast<int>(n), isrc);
    }
}

// ---- Engine set-up shared by the writes ------------------------------------------------------------

void SetUpEngine(CWriteEngine& engine, QKLibHandle* handle, CTrackList* list, const QKWriteParam* param,
                 bool sessionOption) {
    engine.Reset();
    engine.SetStatusCallback(&EngineStatusThunk, handle);
    engine.SetCancelCallback(&EngineCancelThunk, handle);
    engine.SetTrackList(list);
    engine.SetDriveProxy(handle->writer);
    engine.SetVerifyByCommand((param->flags & 0x01) ? 1 : 0);
    engine.SetVerifyByReadBack((param->flags & 0x02) ? 1 : 0);
    engine.SetVerifyTimeout(handle->verifyTimeout);
    if (sessionOption && handle->noSessionClose && list->GetWriteMode() == 1) {
        engine.SetLeaveSessionOpen(1);
        engine.SetVerifyByCommand(0);
        engine.SetVerifyByReadBack(0);
    }
}

int EngineMode(DWORD paramMode) { return paramMode == 1 ? 2 : paramMode == 2 ? 3 : 1; }

void UnderrunProtection(CDriverProxy* proxy, const QKWriteParam* param) {
    const DriveCaps caps = ReadDriveCaps(proxy);
    if ((caps.b & 0x4000000) || (caps.b & 0x80000000u)) proxy->UnderRunFree((param->flags & 0x08) ? 1 : 0);
}

// Runs the engine between the write events; 0 or the engine's result.
int RunEngine(CWriteEngine& engine, QKLibHandle* handle, const QKWriteParam* param, int mode) {
    NotifyOperationBegin(handle, QKOperation::Write);
    CTrackList* list = engine.GetTrackList();
    PrepareWriteProgress(handle, param, list && list->GetWriteMode() == 1);
    const int rc = engine.WriteTracks(nullptr, mode, 60, static_cast<int>(param->cacheData),
                                      static_cast<int>(param->cacheVideoCD), static_cast<int>(param->cacheOther), 255);
    NotifyOperationEnd(handle, QKOperation::Write, rc == 0);
    return rc;
}

BOOL WriteResult(QKLibHandle* handle, int rc) {
    if (rc != 0 && handle->cancelFlag) return MapLibError(QKERR_CANCELLED);
    return SucceededOrMapped(rc);
}

// What a DVD or BD preparation changed, put back after the write.
struct PreparedDataTrack {
    CDataTrack* track = nullptr;
    int savedKind = 0;
    int savedPostGap = 0;
    bool active = false;
    CTrackList* list = nullptr;
    // Keeps the track's sector kind and the first post-gap, and clears that post-gap.
    void Save(CDataTrack* data, CTrackList* trackList) {
        track = data;
        list = trackList;
        savedKind = data->GetKind(nullptr);
        list->GetPostGap(1, &savedPostGap);
        list->SetPostGap(1, 0);
        active = true;
    }
    void Restore() {
        if (!active) return;
        list->SetPostGap(1, savedPostGap);
        track->SelectUdfBuilder(0);
        track->SetSectorType(static_cast<DWORD>(savedKind));
        track->Relayout();
        active = false;
    }
};

// The DVD preparation of the data track; 0 or 1 when the medium cannot take it.
int PrepareForDvd(QKLibHandle* handle, CDataTrack* data, bool udfOnly, PreparedDataTrack* saved) {
    CDriverProxy* proxy = handle->writer;
    CTrackList* list = handle->trackList;
    SffMediaInfo3 media;
    if (ReadMediaInfo3(proxy, &media) != 0) return 1;
    WORD profile = 0;
    std::memcpy(&profile, reinterpret_cast<const BYTE*>(&media) + 37, 2);
    saved->Save(data, list);
    CDriveDevice device;
    DWORD start = 0;
    int kind = saved->savedKind;
    switch (profile) {
        case 0x11: case 0x1B: case 0x2B:
            if (handle->udfConfig[0] == 3 && data->SelectUdfBuilder(1) != 0) return 1;
            if (media.recordedTrackCount == 0) kind = 39;
            if (udfOnly) {
                if (kind == 0) return 1;
                kind = 38;
            }
            break;
        case 0x12:
            device.IsDvdRamMedium(proxy, &start, nullptr);
            if (handle->udfConfig[0] == 3 && data->SelectUdfBuilder(1) != 0) return 1;
            kind = udfOnly ? 38 : 39;
            break;
        case 0x13: case 0x14: case 0x17:
            proxy->GetFirstWriteAddress(&start);
            if (handle->udfConfig[0] == 3 && data->SelectUdfBuilder(1) != 0) return 1;
            kind = udfOnly ? 38 : 39;
            break;
        case 0x15: case 0x16:
            if ((list->GetWriteMode() == 1 && list->GetOpenNext()) || media.recordedTrackCount != 0) {
                if (!(ReadDriveCaps(proxy).d & 0x2)) return 1;
            } else if (handle->udfConfig[0] == 3 && data->SelectUdfBuilder(1) != 0) {
                return 1;
            }
            kind = udfOnly ? 38 : 39;
            break;
        case 0x1A:
            device.IsDvdPlusRwMedium(proxy, &start);
            if (handle->udfConfig[0] == 3 && data->SelectUdfBuilder(1) != 0) return 1;
            kind = udfOnly ? 38 : 39;
            break;
        default:
            break;
    }
    (void)start;
    if (data->SetSectorType(static_cast<DWORD>(kind)) != 0) return 1;
    return data->Relayout() == 0 ? 0 : 1;
}

// The BD preparation: UDF 2.50 unless the configuration asks for UDF 1.02; 0 or 1.
int PrepareForBd(QKLibHandle* handle, CDataTrack* data, bool udfOnly, PreparedDataTrack* saved) {
    CTrackList* list = handle->trackList;
    saved->Save(data, list);
    if (data->SelectUdfBuilder(handle->udfConfig[0] != 0 ? 1 : 0) != 0) return 1;
    const WORD profile = MediumProfile(handle->writer);
    int kind = saved->savedKind;
    if (profile == 0x41 || profile == 0x43) kind = udfOnly ? 38 : 39;
    if (data->SetSectorType(static_cast<DWORD>(kind)) != 0) return 1;
    return data->Relayout() == 0 ? 0 : 1;
}

// The fastest BD write speed the drive lists for a BD-RE.
void SelectBdSpeed(CDriverProxy* proxy) {
    DWORD count = 0;
    proxy->Call(172, &count);
    DWORD best = 0;
    bool have = false;
    for (DWORD i = 0; i < count && i < 64; ++i) {
        DWORD speed = 0, fitted = 0;  // the adaptability check writes the speed it fits to
        if (proxy->Call(173, i, &speed) != 0 || proxy->Call(175, speed, &fitted) != 0) continue;
        if (!have || speed > best) best = speed;
        have = true;
    }
    if (have) proxy->Call(174, best);
}

}  // namespace

void SelectCdWriteSpeed(QKLibHandle* handle, const QKWriteParam* param) {
    CDriverProxy* proxy = handle->writer;
    proxy->SetSpeed(param->speed);
    proxy->SetWriteOption(255);
    if (handle->forceSpeed != 2) SelectCdSpeedFromMask(handle);
}

extern "C" BOOL QKWriteCD(QKLibHandle* handle, QKWriteParam* param) {
    CWriteEngine engine;
    if (!handle || !param || !handle->writer || !handle->trackList) return MapLibError(QKERR_PARAMETER);
    handle->readerLast = 0;
    CDriverProxy* proxy = handle->writer;
    CTrackList* list = handle->trackList;
    if (!QKReady(handle)) return FALSE;
    DWORD total = 0;
    if (!QKGetTotalSize(handle, &total)) return FALSE;
    if (total == 0) return MapLibError(QKERR_NO_DATA);
    const DriveCaps caps = ReadDriveCaps(proxy);
    if (const int rc = CheckCdText(handle, caps); rc != 0) return MapLibError(rc);
    handle->writeParams = param;
    if (DiagnosticKeyHeld(kKeyControl)) WriteLog(handle, param);
    SelectWriteSpeed(handle, param);

    CTrack* first = list->GetTrack(1);
    const int kind = first ? first->GetKind(nullptr) : -1;
    CDataTrack* data = DataTrackOf(list);
    bool udfOnly = false;
    if (const int rc = PrepareDataTrackOptions(handle, param, data, kind, &udfOnly); rc != 0) return MapLibError(rc);
    WORD profile = 0;
    proxy->GetProfile(&profile);
    if (In(profile, {0x42, 0x50, 0x51, 0x52, 0x53, 0x58, 0x5A})) return MapLibError(QKERR_PARAMETER);

    PreparedDataTrack saved;
    CDriveDevice device;
    CDvdRamDriver bdQueries;
    if (device.IsDvdMedium(proxy) && data && In(kind, {0, 30, 39})) {
        if (PrepareForDvd(handle, data, udfOnly, &saved) != 0) {
            saved.Restore();
            return MapLibError(QKERR_PARAMETER);
        }
    } else if (bdQueries.IsBdMedium(proxy)) {
        if (data && In(kind, {0, 30, 38, 39}) && PrepareForBd(handle, data, udfOnly, &saved) != 0) {
            saved.Restore();
            return MapLibError(QKERR_PARAMETER);
        }
        if (profile == 0x43) SelectBdSpeed(proxy);
    }
    // The kind may have changed in the preparation above.
    if (data && In(data->GetKind(nullptr), {0, 38, 39})) data->SetCustomFlag((handle->customFlags & 0x100) ? 1 : 0);
    SetUpEngine(engine, handle, list, param, true);
    UnderrunProtection(proxy, param);
    const bool hdBurn = (caps.c & 0x8000) != 0;
    if (hdBurn) proxy->Call(128, (param->flags & 0x10) ? 1u : 0u);
    proxy->ClearLastError();
    if (param->flags & 0x04) engine.SetEjectAfter(0);
    const int rc = RunEngine(engine, handle, param, EngineMode(param->mode));
    saved.Restore();
    if (data) {
        data->SetProgressCallback(nullptr, nullptr);
        data->SetCancelCallback(nullptr, nullptr);
    }
    if (hdBurn && (param->flags & 0x10)) proxy->Call(128, 0u);
    return WriteResult(handle, rc);
}

extern "C" BOOL QKWriteCDByCueSheet(QKLibHandle* handle, QKWriteParam* param, LPCSTR path) {
    if (!handle || !param || !path || !handle->writer) return MapLibError(QKERR_PARAMETER);
    handle->readerLast = 0;
    if (!QKReady(handle)) return FALSE;
    SelectWriteSpeed(handle, param);
    CCueSheetParser parser;
    if (!parser.Open(path)) return MapLibError(QKERR_PARAMETER);
    CTrackList list(1, 0);
    list.SetWriteMode(0);
    const int composed = ComposeCueSheetList(parser, path, &list);
    if (composed != 0) return MapLibError(composed);
    CWriteEngine engine;
    SetUpEngine(engine, handle, &list, param, true);
    UnderrunProtection(handle->writer, param);
    handle->writer->ClearLastError();
    if (param->flags & 0x04) engine.SetEjectAfter(0);
    const int rc = RunEngine(engine, handle, param, EngineMode(param->mode));
    return WriteResult(handle, rc);
}

extern "C" BOOL QKWriteCDFP(QKLibHandle* handle, QKWriteParam* param, DWORD start) {
    if (!handle || !param || !handle->writer || !handle->trackList) return MapLibError(QKERR_PARAMETER);
    handle->readerLast = 0;
    if (!QKReady(handle)) return FALSE;
    DWORD total = 0;
    if (!QKGetTotalSize(handle, &total)) return FALSE;
    if (total == 0) return MapLibError(QKERR_NO_DATA);
    if (const int rc = CheckCdText(handle, ReadDriveCaps(handle->writer)); rc != 0) return MapLibError(rc);
    handle->writeParams = param;
    SelectWriteSpeed(handle, param);
    CTrackList* list = handle->trackList;
    CTrack* first = list->GetTrack(1);
    bool udfOnly = false;
    if (const int rc = PrepareDataTrackOptions(handle, param, DataTrackOf(list), first ? first->GetKind(nullptr) : -1,
                                               &udfOnly);
        rc != 0)
        return MapLibError(rc);
    CWriteEngine engine;
    SetUpEngine(engine, handle, list, param, false);
    if (param->flags & 0x04) engine.SetEjectAfter(0);
    engine.SetFixedPackets(1, start);
    const int rc = RunEngine(engine, handle, param, 2);
    engine.SetFixedPackets(0, 0);
    if (CDataTrack* data = DataTrackOf(list)) {
        data->SetProgressCallback(nullptr, nullptr);
        data->SetCancelCallback(nullptr, nullptr);
    }
    return WriteResult(handle, rc);
}

// ---- Erasing ------------------------------------------------------------------------------------------

namespace {

struct EraseJob {
    CDriverProxy* proxy;
    DWORD blankType;
    std::atomic<int> done{0};
    std::atomic<int> cancel{0};  // set by the waiting caller; read on the worker thread
    int result = 0;
};

// The driver's loop callback during an erase: runs on the worker thread once per round of
// the driver's wait and passes a cancel on to the driver, which ends the wait.
void EraseLoop(DWORD_PTR user) {
    auto* job = reinterpret_cast<EraseJob*>(user);
    if (job->cancel.load()) job->proxy->Context()->cancelRequested = 1;
}

DWORD WINAPI EraseWorker(LPVOID parameter) {
    auto* job = static_cast<EraseJob*>(parameter);
    job->proxy->CtlEjectButton(1);
    job->result = job->proxy->Blank(job->blankType);
    job->proxy->CtlEjectButton(0);
    job->done = 1;
    return 0;
}

DWORD BlankTypeOf(DWORD mode) {
    switch (mode) {
        case 0: return 6;
        case 1: return 1;
        case 3: return 5;
        default: return 0;
    }
}

}  // namespace

extern "C" BOOL QKErase(QKLibHandle* handle, DWORD mode) {
    if (!handle || !handle->writer) return MapLibError(QKERR_PARAMETER);
    CDriverProxy* proxy = handle->writer;
    const DriveCaps caps = ReadDriveCaps(proxy);
    if (!(caps.b & 0x1) || (mode == 0 && (caps.b & 0x80))) return MapLibError(QKERR_USAGE);
    int rc = proxy->Ready();
    if (rc != 0) return MapLibError(rc);
    proxy->ClearLastError();
    proxy->SetSpeedCode(255);
    // The DVD-RAM formatter and quick erase count their progress in percent; the other
    // drivers' waits count up to FFFFh.
    CDriveDevice device;
    const DWORD progressFull = device.IsDvdRamMedium(proxy, nullptr, nullptr) ? 100 : 0xFFFF;
    EraseJob job;
    job.proxy = proxy;
    job.blankType = BlankTypeOf(mode);
    proxy->SetLoopCallback(&EraseLoop, reinterpret_cast<DWORD_PTR>(&job));
    HANDLE worker = CreateThread(nullptr, 0, &EraseWorker, &job, 0, nullptr);
    if (!worker) {
        proxy->SetLoopCallback(nullptr, 0);
        return MapLibError(QKERR_NO_MEMORY);
    }
    NotifyOperationBegin(handle, QKOperation::Erase);
    int step = 0;
    DWORD lastStep = GetTickCount();
    // The worker ends when the driver's blank does; the driver bounds its own wait.
    while (!job.done) {
        if (WaitForSingleObject(worker, 1000) == WAIT_OBJECT_0) break;
        if (caps.b & 0x8000) {
            WORD progress = 0;
            if (proxy->Call(63, &progress) == 0) {
                // Tenths of a percent in whole percents, as every other progress.
                const DWORD value = 10u * static_cast<DWORD>(drvcore::Percent(progressFull, progress));
                if (SendEvent(handle, QKEVENT_PROGRESS, std::min<DWORD>(1000u, value)) != 0 && handle->cancelEnable)
                    job.cancel = 1;
            }
        } else if (step < 90 && GetTickCount() - lastStep > 2000) {
            ++step;
            lastStep = GetTickCount();
            if (SendEvent(handle, QKEVENT_PROGRESS, 10u * static_cast<DWORD>(step)) != 0 && handle->cancelEnable)
                job.cancel = 1;
        }
    }
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);
    proxy->SetLoopCallback(nullptr, 0);
    // A cancel that the driver honoured is the client's cancel, not a drive failure.
    if (job.result == kSffErrCancelled) {
        NotifyOperationEnd(handle, QKOperation::Erase, false);
        return MapLibError(QKERR_CANCELLED);
    }
    NotifyOperationEnd(handle, QKOperation::Erase, job.result == 0);
    return SucceededOrMapped(job.result);
}

extern "C" BOOL QKCloseDisc(QKLibHandle* handle) {
    if (!handle || !handle->writer) return MapLibError(QKERR_PARAMETER);
    if (!QKReady(handle)) return FALSE;
    handle->writer->ClearLastError();
    QKDiscLock(handle, 1);
    const int answer = handle->writer->Call(191);
    QKDiscLock(handle, 0);
    return SucceededOrMapped(answer == 0 ? static_cast<int>(QKERR_USAGE) : 0);
}

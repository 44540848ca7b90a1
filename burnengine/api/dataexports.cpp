// Data layout and session import exports: the file layout of the data track that opens the
// handle's track list, its file system and volume label, the image it builds, the import of
// an earlier session, and which file system a DVD or BD session carries. The drive adapter
// the data track reads earlier sessions through also lives here.
#include <cstring>
#include <string>

#include "burnengine/api/callback.h"
#include "burnengine/api/handle.h"
#include "burnengine/api/lasterror.h"
#include "burnengine/api/mediumaccess.h"
#include "burnengine/api/qkapi.h"
#include "burnengine/drive/driverproxy.h"
#include "burnengine/image/fs/discreader.h"
#include "burnengine/image/track/datatrack.h"
#include "burnengine/image/track/tracklist.h"

// ---- The drive adapter ----------------------------------------------------------------------

CProxySessionDrive::CProxySessionDrive(CDriverProxy* proxy) : m_proxy(proxy) {}

int CProxySessionDrive::GetTrackInfo(int track, SessionTrackInfo* info) {
    SffTrackInfo3 record;
    const int rc = ReadTrackInfo3(m_proxy, static_cast<DWORD>(track), 15, &record);
    if (rc != 0) return rc;
    info->start = record.trackStart;
    info->length = record.trackLength;
    info->dataMode = record.dataMode;
    info->status = record.dataMode == 15 ? 15 : 0;
    return 0;
}

int CProxySessionDrive::ReadSectors(int phase, DWORD sector, WORD count, BYTE* buffer, WORD sectorSize,
                                    int modeCode) {
    return m_proxy->ReadEx(static_cast<DWORD>(phase), sector, count, buffer, sectorSize,
                           static_cast<DWORD>(modeCode));
}

int CProxySessionDrive::GetSessionCount(DWORD* sessions) {
    *sessions = 0;
    const int rc = m_proxy->GetNumSession(sessions);
    *sessions &= 0xFFFF;
    return rc;
}

int CProxySessionDrive::GetFirstWritableAddress(DWORD* sector) { return m_proxy->GetFirstWriteAddress(sector); }

int CProxySessionDrive::LockDisc(int on) { return m_proxy->CtlEjectButton(on ? 1 : 0); }

int CProxySessionDrive::GetLayerCapacity(DWORD* blocks) {
    *blocks = 0;
    return m_proxy->GetDLSep(blocks);
}

int CProxySessionDrive::GetMediumProfile(WORD* profile, DWORD* tracks) {
    *profile = 0;
    *tracks = 0;
    SffMediaInfo3 media;
    const int rc = ReadMediaInfo3(m_proxy, &media);
    if (rc != 0) return rc;
    *tracks = media.recordedTrackCount;
    return m_proxy->GetProfile(profile);
}

void CProxySessionDrive::ClearLastError() { m_proxy->ClearLastError(); }

namespace {

// The data track hands the write's proxy to the library, which lends one adapter per proxy
// for the duration of the call it serves.
thread_local CProxySessionDrive* g_resolved = nullptr;

CSessionDrive* ResolveDrive(CDriverProxy* proxy) {
    delete g_resolved;
    g_resolved = proxy ? new CProxySessionDrive(proxy) : nullptr;
    return g_resolved;
}

struct ResolverInstaller {
    ResolverInstaller() { CDataTrack::SetDriveResolver(&ResolveDrive); }
} g_installer;

DWORD SessionLoaded(CDataTrack* track) {
    return track->GetSessionInfo(nullptr, nullptr, nullptr, nullptr, nullptr) ? 1 : 0;
}

BOOL MapResult(int result) { return result == 0 ? TRUE : MapLibError(result); }

// The data track: track 1 of the list when its kind is 0, 30 or 39.
CDataTrack* DataTrackOf(QKLibHandle* handle) {
    if (!handle || !handle->trackList || handle->trackList->GetTrackCount() < 1) return nullptr;
    CTrack* first = handle->trackList->GetTrack(1);
    if (!first) return nullptr;
    const int kind = first->GetKind(nullptr);
    if (kind != 0 && kind != 30 && kind != 39) return nullptr;
    return dynamic_cast<CDataTrack*>(first);
}

// The data track's file events reach the client as status events.
int DataFileEvent(int event, const char*, const char* text2, int, int, void* user) {
    return FileEvent(event, reinterpret_cast<ULONG_PTR>(text2), static_cast<QKLibHandle*>(user));
}

int DataCancel(int event, void* user) { return EngineStopQuery(event, static_cast<QKLibHandle*>(user)); }

void DataProgress(const BuildProgress* progress, void* user) {
    auto* handle = static_cast<QKLibHandle*>(user);
    if (!progress || !progress->totalSectors) return;
    const unsigned long long permille = 1000ull * progress->progressSectors / progress->totalSectors;
    if (SendEvent(handle, QKEVENT_PROGRESS, static_cast<DWORD>(permille > 1000 ? 1000 : permille)) != 0)
        handle->cancelFlag = 1;
}

// An editing operation, then the commit (the layout's check and size calculation).
BOOL Commit(CDataTrack* track, int result) {
    if (result != 0) return MapLibError(result);
    return MapResult(track->Relayout());
}

// The editing operations that report file events: registered first, events 1, 7, 4 before
// and 2 after.
template <typename Op>
BOOL WithFileEvents(QKLibHandle* handle, CDataTrack* track, Op op) {
    track->SetFileEventCallback(&DataFileEvent, handle);
    NotifyOperationBegin(handle, QKOperation::FileLayout);
    int rc = op();
    if (rc == 0) rc = track->Relayout();
    NotifyOperationEnd(handle, QKOperation::FileLayout, rc == 0);
    return MapResult(rc);
}

void CopyField(char* out, size_t size, const char* text) {
    std::memset(out, 0, size);
    if (text) std::memcpy(out, text, strnlen(text, size - 1));
}

void FillFileEntry(CFileTree& tree, const FileTreeNode& node, QKFileEntry* entry) {
    std::memset(entry, 0, sizeof(*entry));
    entry->attributes = node.attributes & (0x10 | 0x02);
    if (node.kind == kEntryEarlierSession) entry->attributes |= 0x100;
    entry->timeStamp = static_cast<ULONGLONG>(node.lastWrite.dwHighDateTime) << 32 | node.lastWrite.dwLowDateTime;
    entry->sizeLow = node.sizeLow;
    entry->sizeHigh = node.sizeHigh;
    CopyField(entry->sourcePath, sizeof(entry->sourcePath), node.sourcePath);
    CopyField(entry->name, sizeof(entry->name), node.name);
    CopyField(entry->shortText, sizeof(entry->shortText), node.shortName);
    (void)tree;
}

// Splits a layout path at its last "\" into the folder and the name.
void SplitLayoutPath(const char* path, std::string* folder, std::string* name) {
    const std::string text = path ? path : "";
    const size_t cut = text.find_last_of("\\/");
    if (cut == std::string::npos) {
        folder->clear();
        *name = text;
    } else {
        *folder = text.substr(0, cut);
        *name = text.substr(cut + 1);
    }
}

}  // namespace

// ---- Layout options ------------------------------------------------------------------------

extern "C" BOOL QKSetOnTheFly(QKLibHandle* handle, DWORD flag) {
    CDataTrack* track = DataTrackOf(handle);
    if (!track) return MapLibError(QKERR_PARAMETER);
    track->SetOnTheFly(flag ? 1 : 0);
    return TRUE;
}

extern "C" BOOL QKGetOnTheFly(QKLibHandle* handle, DWORD* flag) {
    CDataTrack* track = DataTrackOf(handle);
    if (!track || !flag) return MapLibError(QKERR_PARAMETER);
    *flag = static_cast<DWORD>(track->GetOnTheFly());
    return TRUE;
}

extern "C" BOOL QKSetVolume(QKLibHandle* handle, LPCSTR label) {
    CDataTrack* track = DataTrackOf(handle);
    if (!track || !label) return MapLibError(QKERR_PARAMETER);
    QKVolumeInfo info;
    track->GetVolumeInfo(&info);
    CopyField(info.volumeId, sizeof(info.volumeId), label);
    track->SetVolumeInfo(&info);
    return TRUE;
}

extern "C" BOOL QKGetVolume(QKLibHandle* handle, LPSTR label) {
    CDataTrack* track = DataTrackOf(handle);
    if (!track || !label) return MapLibError(QKERR_PARAMETER);
    QKVolumeInfo info;
    track->GetVolumeInfo(&info);
    std::memcpy(label, info.volumeId, std::strlen(info.volumeId) + 1);
    return TRUE;
}

extern "C" BOOL QKSetLgType(QKLibHandle* handle, DWORD type) {
    CDataTrack* track = DataTrackOf(handle);
    if (!track) return MapLibError(QKERR_PARAMETER);
    return Commit(track, track->SetLogicalType(type == 0 ? 1 : 0));
}

extern "C" BOOL QKGetLgType(QKLibHandle* handle, DWORD* type) {
    CDataTrack* track = DataTrackOf(handle);
    if (!track || !type) return MapLibError(QKERR_PARAMETER);
    *type = track->GetLogicalType() ? 0 : 1;
    return TRUE;
}

extern "C" BOOL QKSetPyType(QKLibHandle* handle, DWORD type) {
    CDataTrack* track = DataTrackOf(handle);
    if (!track) return MapLibError(QKERR_PARAMETER);
    int rc;
    if (type == 0) {
        rc = track->SetSectorType(0);
    } else if (type == 3) {
        rc = track->SetSectorType(39);
    } else {
        rc = track->SetSectorType(30);
    }
    return Commit(track, rc);
}

// ---- Editing --------------------------------------------------------------------------------

extern "C" BOOL QKAddFile(QKLibHandle* handle, LPCSTR folder, LPCSTR source) {
    CDataTrack* track = DataTrackOf(handle);
    if (!track || !folder || !source) return MapLibError(QKERR_PARAMETER);
    return WithFileEvents(handle, track, [&] { return track->AddFile(folder, source); });
}

extern "C" BOOL QKDeleteFile(QKLibHandle* handle, LPCSTR path) {
    CDataTrack* track = DataTrackOf(handle);
    if (!track) return MapLibError(QKERR_PARAMETER);
    return WithFileEvents(handle, track, [&]() -> int {
        if (path && *path) return track->DeleteFile(path);
        // Everything goes, the imported session with it.
        int rc = track->UnloadSession();
        FileTreeNode* root = track->Tree().GetRoot();
        while (rc == 0 && root && root->firstChild) {
            const std::string name = root->firstChild->name ? root->firstChild->name : "";
            rc = track->DeleteFile(name.c_str());
        }
        return rc;
    });
}

extern "C" BOOL QKMoveFile(QKLibHandle* handle, LPCSTR path, LPCSTR folder) {
    CDataTrack* track = DataTrackOf(handle);
    if (!track || !path || !folder) return MapLibError(QKERR_PARAMETER);
    return WithFileEvents(handle, track, [&] { return track->MoveFile(folder, path); });
}

extern "C" BOOL QKCreateDir(QKLibHandle* handle, LPCSTR parent, LPCSTR name) {
    CDataTrack* track = DataTrackOf(handle);
    if (!track || !parent || !name || !*name) return MapLibError(QKERR_PARAMETER);
    return Commit(track, track->CreateFolder(parent, name, 1));
}

extern "C" BOOL QKRename(QKLibHandle* handle, LPCSTR path, LPCSTR newName) {
    CDataTrack* track = DataTrackOf(handle);
    if (!track || !path || !newName || !*newName) return MapLibError(QKERR_PARAMETER);
    std::string folder, name;
    SplitLayoutPath(path, &folder, &name);
    return Commit(track, track->Rename(folder.c_str(), name.c_str(), newName));
}

extern "C" BOOL QKGetFileAttribute(QKLibHandle* handle, LPCSTR path, QKFileEntry* entry) {
    CDataTrack* track = DataTrackOf(handle);
    if (!track || !path || !entry) return MapLibError(QKERR_PARAMETER);
    FileTreeNode node{};
    const int rc = track->Tree().GetEntry(path, &node);
    if (rc != 0) return MapLibError(rc);
    FillFileEntry(track->Tree(), node, entry);
    return TRUE;
}

extern "C" BOOL QKGetNumFile(QKLibHandle* handle, DWORD* files, DWORD* folders) {
    CDataTrack* track = DataTrackOf(handle);
    if (!track || !files || !folders) return MapLibError(QKERR_PARAMETER);
    int f = 0, d = 0;
    track->Tree().GetCounts(&d, &f);
    *files = static_cast<DWORD>(f);
    *folders = static_cast<DWORD>(d);
    return TRUE;
}

// ---- Image and sessions ---------------------------------------------------------------------

extern "C" BOOL QKCreateImg(QKLibHandle* handle, LPCSTR path) {
    CDataTrack* track = DataTrackOf(handle);
    if (!track || !path || !*path) return MapLibError(QKERR_PARAMETER);
    if (SessionLoaded(track)) return MapLibError(QKERR_PARAMETER);
    track->SetCancelCallback(&DataCancel, handle);
    track->SetProgressCallback(&DataProgress, handle);
    handle->cancelFlag = 0;
    NotifyOperationBegin(handle, QKOperation::CreateImage);
    int rc = track->BuildImage(path, 0, 1, nullptr, 0);
    if (rc == 0 && handle->cancelFlag) rc = QKERR_CANCELLED;
    NotifyOperationEnd(handle, QKOperation::CreateImage, rc == 0);
    track->SetProgressCallback(nullptr, nullptr);
    track->SetCancelCallback(nullptr, nullptr);
    if (rc != 0 && handle->cancelFlag) return MapLibError(QKERR_CANCELLED);
    return MapResult(rc);
}

extern "C" BOOL QKIsLoadSes(QKLibHandle* handle, DWORD* loaded) {
    CDataTrack* track = DataTrackOf(handle);
    if (!track || !loaded) return MapLibError(QKERR_PARAMETER);
    *loaded = SessionLoaded(track);
    return TRUE;
}

extern "C" BOOL QKUnloadSes(QKLibHandle* handle) {
    CDataTrack* track = DataTrackOf(handle);
    if (!track) return MapLibError(QKERR_PARAMETER);
    return Commit(track, track->UnloadSession());
}

extern "C" BOOL QKLoadSes(QKLibHandle* handle, DWORD trackNumber) {
    if (!handle || trackNumber == 0 || !handle->writer || !handle->trackList) return MapLibError(QKERR_PARAMETER);
    CDataTrack* track = DataTrackOf(handle);
    if (!track) {
        const int rc = handle->trackList->AddTrack(1, TRACK_KIND_DATA, nullptr);
        track = DataTrackOf(handle);
        if (rc != 0 || !track) {
            SendEvent(handle, QKEVENT_END, 0);
            return MapLibError(rc != 0 ? rc : static_cast<int>(QKERR_PARAMETER));
        }
    }
    if (SessionLoaded(track)) return MapLibError(QKERR_PARAMETER);
    track->SetFileEventCallback(&DataFileEvent, handle);
    NotifyOperationBegin(handle, QKOperation::FileLayout);
    CProxySessionDrive drive(handle->writer);
    int rc = track->LoadSession(static_cast<int>(trackNumber), &drive, nullptr);
    if (rc == 0) {
        QKTrackInfo info = {};
        if (!QKGetTrackInfo(handle, trackNumber, &info)) {
            NotifyOperationEnd(handle, QKOperation::FileLayout, false);
            return FALSE;
        }
        rc = track->SetSectorType(info.mode != 0 ? 30 : 0);
        if (rc == 0) rc = track->Relayout();
    }
    NotifyOperationEnd(handle, QKOperation::FileLayout, rc == 0);
    return MapResult(rc);
}

extern "C" BOOL QKGetDVDFileSystem(QKLibHandle* handle, DWORD trackNumber, DWORD* out) {
    if (!handle || trackNumber == 0 || !out || !handle->writer) return MapLibError(QKERR_PARAMETER);
    out[0] = out[1] = 0;
    if (!QKReady(handle)) return FALSE;
    CDriverProxy* proxy = handle->writer;
    proxy->ClearLastError();
    SffMediaInfo3 media;
    int rc = ReadMediaInfo3(proxy, &media);
    if (rc != 0) return MapLibError(rc);
    WORD profile = 0;
    std::memcpy(&profile, reinterpret_cast<const BYTE*>(&media) + 37, 2);
    const bool known = (profile >= 0x10 && profile <= 0x17) || profile == 0x1A || profile == 0x1B ||
                       profile == 0x2B || (profile >= 0x40 && profile <= 0x43) ||
                       (profile >= 0x50 && profile <= 0x53) || profile == 0x58 || profile == 0x5A;
    if (!known) return MapLibError(QKERR_PARAMETER);
    CProxySessionDrive drive(proxy);
    DiscFsSource source{0, trackNumber, nullptr, &drive, nullptr, 0};
    DiscFsRecord record{};
    CDiscFsReader reader;
    rc = reader.DetectFileSystem(&source, &record);
    if (rc != 0) return MapLibError(rc);
    out[0] = record.udfRevision;
    switch (record.fsCode) {
        case 0: case 30: out[1] = 0; break;
        case 38: out[1] = 1; break;
        case 39: out[1] = 2; break;
        case 42: out[1] = 3; break;
        default: out[1] = 255; break;
    }
    return TRUE;
}

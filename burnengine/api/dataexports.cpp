// Data layout and session import exports: the file layout of the data track that opens the
// handle's track list, its file system and volume label, the image it builds, the import of
// an earlier session, and which file system a DVD or BD session carries. The drive adapter
// the data track reads earlier sessions through also lives here.
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "burnengine/api/callback.h"
#include "burnengine/api/handle.h"
#include "burnengine/api/lasterror.h"
#include "burnengine/api/mediumaccess.h"
#include "burnengine/api/qkapi.h"
#include "burnengine/drive/drivedevice.h"
#include "burnengine/drive/driverproxy.h"
#include "burnengine/image/fs/discreader.h"
#include "burnengine/image/track/datatrack.h"
#include "burnengine/image/track/tracklist.h"
#include "burnengine/image/track/vcdbuilder.h"
#include "burnengine/write/keystate.h"
#include "platform/base/codepage.h"

// ---- The drive adapter ----------------------------------------------------------------------

CProxySessionDrive::CProxySessionDrive(CDriverProxy* proxy) : m_proxy(proxy) {}

// On failure the proxy's code is returned and info stays untouched, so callers must test the
// result before reading it. The status field is derived, not read: it is 15 when the data mode is
// 15 and 0 for every other mode. ScanSessions skips tracks by that same data mode.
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

// The count is zeroed before the call and cut to its low 16 bits afterwards, so 0x00020003 becomes
// 3. The mask runs whatever the call returned, and the proxy's code is passed on unchanged.
int CProxySessionDrive::GetSessionCount(DWORD* sessions) {
    *sessions = 0;
    const int rc = m_proxy->GetNumSession(sessions);
    *sessions &= 0xFFFF;
    return rc;
}

int CProxySessionDrive::GetFirstWritableAddress(DWORD* sector) { return m_proxy->GetFirstWriteAddress(sector); }

// The drive call gets exactly 0 or 1, whatever non-zero value the caller uses for on.
int CProxySessionDrive::LockDisc(int on) { return m_proxy->CtlEjectButton(on ? 1 : 0); }

int CProxySessionDrive::GetLayerCapacity(DWORD* blocks) {
    *blocks = 0;
    return m_proxy->GetDLSep(blocks);
}

// Both outputs are zeroed first, so a failed media query leaves 0 in each and the profile is not
// asked for. If only the profile query fails, the track count is already filled in.
int CProxySessionDrive::GetMediumProfile(WORD* profile, DWORD* tracks) {
    *profile = 0;
    *tracks = 0;
    SffMediaInfo3 media;
    const int rc = ReadMediaInfo3(m_proxy, &media);
    if (rc != 0) return rc;
    *tracks = media.recordedTrackCount;
    return m_proxy->GetProfile(profile);
}

// The result is 0 in every case; the two words are copied from the capabilities record as
// ReadDriveCaps delivers it.
int CProxySessionDrive::GetLayerCapabilities(DWORD* wordA, DWORD* wordC) {
    const DriveCaps caps = ReadDriveCaps(m_proxy);
    *wordA = caps.a;
    *wordC = caps.c;
    return 0;
}

void CProxySessionDrive::ClearLastError() { m_proxy->ClearLastError(); }

namespace {

// The data track hands the write's proxy to the library, which lends one adapter per proxy
// for the duration of the call it serves.
thread_local CProxySessionDrive* g_resolved = nullptr;

// The adapter lent by the previous call on this thread is deleted first, so a returned pointer is
// good only until the next resolve on the same thread. A null proxy just drops the old adapter and
// yields null. Because the slot is thread-local, two threads writing at once cannot delete each
// other's adapter.
CSessionDrive* ResolveDrive(CDriverProxy* proxy) {
    delete g_resolved;
    g_resolved = proxy ? new CProxySessionDrive(proxy) : nullptr;
    return g_resolved;
}

// The constructor of this namespace-scope object registers ResolveDrive during static
// initialisation, so no export has to do it before the data track first needs a drive.
struct ResolverInstaller {
    ResolverInstaller() { CDataTrack::SetDriveResolver(&ResolveDrive); }
} g_installer;

// With all five outputs null, only the return value of GetSessionInfo matters here; it is reduced
// to exactly 0 or 1, because QKIsLoadSes hands it to the client.
DWORD SessionLoaded(CDataTrack* track) {
    return track->GetSessionInfo(nullptr, nullptr, nullptr, nullptr, nullptr) ? 1 : 0;
}

// Success never goes through MapLibError; for a failure the value MapLibError returns becomes the
// export's result.
BOOL MapResult(int result) { return result == 0 ? TRUE : MapLibError(result); }

// The data track: track 1 of the list when its kind is 0, 30 or 39.
CDataTrack* DataTrackOf(QKLibHandle* handle) {
    // Null covers every refusal at once: no handle, no list, an empty list or another kind of
    // first track. An export that got a non-null track may therefore use the handle without
    // testing it again.
    if (!handle || !handle->trackList || handle->trackList->GetTrackCount() < 1) return nullptr;
    CTrack* first = handle->trackList->GetTrack(1);
    if (!first) return nullptr;
    const int kind = first->GetKind(nullptr);
    if (kind != 0 && kind != 30 && kind != 39) return nullptr;
    // The kind alone does not prove the class, so the cast has the last word: a first track of a
    // matching kind but another class gives null instead of a wrongly typed pointer.
    return dynamic_cast<CDataTrack*>(first);
}

// The data track's file events reach the client as status events.
int DataFileEvent(int event, const char*, const char* text2, int, int, void* user) {
    // Only the second text goes on, as the numeric value of its pointer; the first text and the
    // two numbers are dropped. The user pointer must be the library handle, as registered in
    // WithFileEvents and QKLoadSes.
    return FileEvent(event, reinterpret_cast<ULONG_PTR>(text2), static_cast<QKLibHandle*>(user));
}

int DataCancel(int event, void* user) { return EngineStopQuery(event, static_cast<QKLibHandle*>(user)); }

void DataProgress(const BuildProgress* progress, void* user) {
    auto* handle = static_cast<QKLibHandle*>(user);
    // A total of 0 sectors would divide by zero below, so such a report is dropped without an
    // event.
    if (!progress || !progress->totalSectors) return;
    // The product is formed in 64 bits, because 1000 times 5,000,000 sectors would no longer fit
    // in 32. For example, 2,000 of 8,000 sectors give 250, and anything above 1000 is sent as
    // 1000.
    const unsigned long long permille = 1000ull * progress->progressSectors / progress->totalSectors;
    // A non-zero answer from the client is remembered in the handle, not returned to the track;
    // QKCreateImg looks at the flag once the build is over.
    if (SendEvent(handle, QKEVENT_PROGRESS, static_cast<DWORD>(permille > 1000 ? 1000 : permille)) != 0)
        handle->cancelFlag = 1;
}

// An editing operation, then the commit (the layout's check and size calculation).
BOOL Commit(CDataTrack* track, int result) {
    // A failed edit returns before Relayout, so the edit's own error code is the one reported and
    // the layout is not recalculated.
    if (result != 0) return MapLibError(result);
    return MapResult(track->Relayout());
}

// The editing operations that report file events: registered first, events 1, 7, 4 before
// and 2 after.
template <typename Op>
BOOL WithFileEvents(QKLibHandle* handle, CDataTrack* track, Op op) {
    // The callback stays registered after the export returns, with the library handle as its user
    // pointer.
    track->SetFileEventCallback(&DataFileEvent, handle);
    NotifyOperationBegin(handle, QKOperation::FileLayout);
    int rc = op();
    // Relayout runs only after a successful edit, but the code falls through to the end
    // notification in both cases. Keep that single exit: an early return would leave the client
    // with a begin that has no end.
    if (rc == 0) rc = track->Relayout();
    NotifyOperationEnd(handle, QKOperation::FileLayout, rc == 0);
    return MapResult(rc);
}

void CopyField(char* out, size_t size, const char* text) {
    // Clearing the whole field first supplies the terminator, since at most size - 1 characters
    // are copied after it. A 40-character text going into a 33-byte field keeps its first 32
    // characters, and a null text leaves the field empty. The size must be at least 1, or size - 1
    // wraps around.
    std::memset(out, 0, size);
    if (text) std::memcpy(out, text, strnlen(text, size - 1));
}

void FillFileEntry(CFileTree& tree, const FileTreeNode& node, QKFileEntry* entry) {
    std::memset(entry, 0, sizeof(*entry));
    // Only the bits 0x10 and 0x02 of the stored attributes reach the client; 0x100 is added for
    // entries that came from an earlier session. PublicAttributes applies the same rule for the
    // walk, so the two have to change together.
    entry->attributes = node.attributes & (0x10 | 0x02);
    if (node.kind == kEntryEarlierSession) entry->attributes |= 0x100;
    // The cast comes before the shift, so the high half moves within 64 bits; shifting the 32-bit
    // value by 32 would be undefined.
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
    // Either slash counts as a separator. "a\b\c.txt" gives "a\b" and "c.txt", "c.txt" gives an
    // empty folder, and a trailing separator gives an empty name, which EntryAt relies on to
    // refuse the path. A null path is handled like an empty one.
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
    // The option is stored without a Commit, unlike the logical and sector types below.
    track->SetOnTheFly(flag ? 1 : 0);
    return TRUE;
}

extern "C" BOOL QKGetOnTheFly(QKLibHandle* handle, DWORD* flag) {
    CDataTrack* track = DataTrackOf(handle);
    if (!track || !flag) return MapLibError(QKERR_PARAMETER);
    *flag = static_cast<DWORD>(track->GetOnTheFly());
    return TRUE;
}

// The Video CD data track when it opens the list: its builder carries the volume label.
CVcdTrackBase* VcdTrackOf(QKLibHandle* handle) {
    if (!handle || !handle->trackList || handle->trackList->GetTrackCount() < 1) return nullptr;
    // No kind is tested here; the cast alone decides, so any other first track gives null and the
    // volume exports go on to the plain data track.
    return dynamic_cast<CVcdTrackBase*>(handle->trackList->GetTrack(1));
}

extern "C" BOOL QKSetVolume(QKLibHandle* handle, LPCSTR label) {
    // A null label skips this branch even for a Video CD track and ends in the parameter check
    // below.
    if (CVcdTrackBase* vcd = VcdTrackOf(handle); vcd && label) {
        QKVolumeInfo info;
        vcd->GetVolumeInfo(&info);
        CopyField(info.volumeId, sizeof(info.volumeId), label);
        vcd->SetVolumeInfo(&info);
        return TRUE;
    }
    CDataTrack* track = DataTrackOf(handle);
    if (!track || !label) return MapLibError(QKERR_PARAMETER);
    QKVolumeInfo info;
    // The current record is read first and only its label replaced, so the other volume fields go
    // back as they were. CopyField cuts a label that is too long for the field instead of refusing
    // it.
    track->GetVolumeInfo(&info);
    CopyField(info.volumeId, sizeof(info.volumeId), label);
    track->SetVolumeInfo(&info);
    return TRUE;
}

// There is no size parameter, so the caller's buffer must hold as many bytes as the volumeId
// field, terminator included.
extern "C" BOOL QKGetVolume(QKLibHandle* handle, LPSTR label) {
    if (CVcdTrackBase* vcd = VcdTrackOf(handle); vcd && label) {
        QKVolumeInfo info;
        vcd->GetVolumeInfo(&info);
        // The length is capped at one less than the field, so a label that fills it completely is
        // still copied within bounds; the next line then writes the terminator at that same
        // length.
        std::memcpy(label, info.volumeId, strnlen(info.volumeId, sizeof(info.volumeId) - 1));
        label[strnlen(info.volumeId, sizeof(info.volumeId) - 1)] = '\0';
        return TRUE;
    }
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
    // The client's numbering is the reverse of the track's: type 0 becomes logical type 1, and
    // every other value becomes 0. QKGetLgType turns it back, so setting 5 reads back as 1.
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
    // Type 0 selects sector type 0, type 3 selects 39, and everything else, 1 and 2 included,
    // selects 30. These are the same three numbers that DataTrackOf accepts as track kinds.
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
    // Only null is refused here; an empty folder text is passed on to the track.
    if (!track || !folder || !source) return MapLibError(QKERR_PARAMETER);
    return WithFileEvents(handle, track, [&] { return track->AddFile(folder, source); });
}

extern "C" BOOL QKDeleteFile(QKLibHandle* handle, LPCSTR path) {
    CDataTrack* track = DataTrackOf(handle);
    if (!track) return MapLibError(QKERR_PARAMETER);
    return WithFileEvents(handle, track, [&]() -> int {
        // A null or empty path does not fail: it asks for the whole layout to be cleared, which
        // the rest of this lambda does.
        if (path && *path) return track->DeleteFile(path);
        // Everything goes, the imported session with it.
        int rc = track->UnloadSession();
        FileTreeNode* root = track->Tree().GetRoot();
        // The first child is fetched anew on each pass, because deleting it moves the next one up.
        // The test of rc matters: without it, an entry that cannot be deleted would stay first and
        // the loop would never end.
        while (rc == 0 && root && root->firstChild) {
            // The name is copied because the delete call may release the node that holds it.
            const std::string name = root->firstChild->name ? root->firstChild->name : "";
            rc = track->DeleteFile(name.c_str());
        }
        return rc;
    });
}

extern "C" BOOL QKMoveFile(QKLibHandle* handle, LPCSTR path, LPCSTR folder) {
    CDataTrack* track = DataTrackOf(handle);
    if (!track || !path || !folder) return MapLibError(QKERR_PARAMETER);
    // The track takes the target folder first and the entry second, the opposite of this export's
    // order.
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
    // The track wants the parent folder and the old name apart. For "docs\a.txt" it gets "docs"
    // and "a.txt", and for an entry at the top level an empty folder.
    SplitLayoutPath(path, &folder, &name);
    return Commit(track, track->Rename(folder.c_str(), name.c_str(), newName));
}

extern "C" BOOL QKGetFileAttribute(QKLibHandle* handle, LPCSTR path, QKFileEntry* entry) {
    CDataTrack* track = DataTrackOf(handle);
    if (!track || !path || !entry) return MapLibError(QKERR_PARAMETER);
    // GetEntry fills a local copy, but the text pointers inside it are shared with the tree, so
    // the entry is filled at once, before the layout can change.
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
    // GetCounts delivers folders first and files second, while the export's parameters run the
    // other way round.
    track->Tree().GetCounts(&d, &f);
    *files = static_cast<DWORD>(f);
    *folders = static_cast<DWORD>(d);
    return TRUE;
}

// ---- Image and sessions ---------------------------------------------------------------------

extern "C" BOOL QKCreateImg(QKLibHandle* handle, LPCSTR path) {
    CDataTrack* track = DataTrackOf(handle);
    if (!track || !path || !*path) return MapLibError(QKERR_PARAMETER);
    // An image is refused while an earlier session is loaded; the client has to call QKUnloadSes
    // first.
    if (SessionLoaded(track)) return MapLibError(QKERR_PARAMETER);
    track->SetCancelCallback(&DataCancel, handle);
    track->SetProgressCallback(&DataProgress, handle);
    // Cleared before the build, or a stop left over from an earlier operation would make this one
    // count as cancelled.
    handle->cancelFlag = 0;
    NotifyOperationBegin(handle, QKOperation::CreateImage);
    int rc = track->BuildImage(path, 0, 1, nullptr, 0);
    // The build can finish with 0 although the client asked to stop in a late progress event.
    // Turning that into a cancellation before the end notification keeps the event and the return
    // value in agreement.
    if (rc == 0 && handle->cancelFlag) rc = QKERR_CANCELLED;
    NotifyOperationEnd(handle, QKOperation::CreateImage, rc == 0);
    // The callbacks are taken off again on success and failure alike, so later work on this track
    // does not report as an image build.
    track->SetProgressCallback(nullptr, nullptr);
    track->SetCancelCallback(nullptr, nullptr);
    // Once the client has asked to stop, whatever code the build gave up with is reported as a
    // cancellation.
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
    // The layout was calculated with the imported session in it, so Commit works it out again
    // after a successful unload.
    return Commit(track, track->UnloadSession());
}

extern "C" BOOL QKLoadSes(QKLibHandle* handle, DWORD trackNumber) {
    if (!handle || trackNumber == 0 || !handle->writer || !handle->trackList) return MapLibError(QKERR_PARAMETER);
    CDataTrack* track = DataTrackOf(handle);
    // A handle whose list does not open with a data track gets one added here. The lookup is then
    // repeated, since DataTrackOf decides whether the new track can be used. On failure the end
    // event is sent directly, because the begin notification has not run yet.
    if (!track) {
        const int rc = handle->trackList->AddTrack(1, TRACK_KIND_DATA, nullptr);
        track = DataTrackOf(handle);
        if (rc != 0 || !track) {
            SendEvent(handle, QKEVENT_END, 0);
            return MapLibError(rc != 0 ? rc : static_cast<int>(QKERR_PARAMETER));
        }
    }
    // One session at a time: a second import is refused until the first has been unloaded.
    if (SessionLoaded(track)) return MapLibError(QKERR_PARAMETER);
    track->SetFileEventCallback(&DataFileEvent, handle);
    NotifyOperationBegin(handle, QKOperation::FileLayout);
    CProxySessionDrive drive(handle->writer);
    int rc = track->LoadSession(static_cast<int>(trackNumber), 0, &drive, nullptr);
    if (rc == 0) {
        QKTrackInfo info = {};
        // This return bypasses the common exit, so it sends the matching end notification itself.
        // It gives back a plain FALSE, without MapLibError, so that an error recorded by
        // QKGetTrackInfo is not replaced.
        if (!QKGetTrackInfo(handle, trackNumber, &info)) {
            NotifyOperationEnd(handle, QKOperation::FileLayout, false);
            return FALSE;
        }
        // The new layout takes its sector type from the imported track: mode 0 gives type 0, any
        // other mode gives 30. This comes before Relayout, so that the sizes are worked out with
        // the final type.
        rc = track->SetSectorType(info.mode != 0 ? 30 : 0);
        if (rc == 0) rc = track->Relayout();
    }
    NotifyOperationEnd(handle, QKOperation::FileLayout, rc == 0);
    return MapResult(rc);
}

// The out parameter must point to two values: the first receives the UDF revision, the second the
// file system's number. Both are 0 if the call fails after the parameter check but before
// detection succeeds.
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
    // The profile is copied from byte 37 of the record. That offset is odd, so memcpy is used
    // instead of reading a WORD through a cast pointer. The line depends on the exact byte layout
    // of SffMediaInfo3 and must follow any change to it.
    std::memcpy(&profile, reinterpret_cast<const BYTE*>(&media) + 37, 2);
    // These are MMC profile numbers: DVD types lie in 0x10 to 0x2B and BD types in 0x40 to 0x43.
    // CD profiles such as 0x09 fall outside the list and are refused as a parameter error.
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
    // The reader's codes are matched as they come, without FileSystemKindOf. 0 and 30 give 0, 38
    // gives 1, 39 gives 2 and 42 gives 3; any other code, packet variants such as 41 included,
    // gives 255.
    switch (record.fsCode) {
        case 0: case 30: out[1] = 0; break;
        case 38: out[1] = 1; break;
        case 39: out[1] = 2; break;
        case 42: out[1] = 3; break;
        default: out[1] = 255; break;
    }
    return TRUE;
}

// ---- Listings -------------------------------------------------------------------------------

namespace {

// A listing remembers the layout path of its current entry, not the entry itself: the layout
// may change between two calls, and a path that no longer leads anywhere ends the listing
// instead of reaching freed memory.
struct Listing {
    // Empty means there is no current entry: ListNext then answers false without looking at the
    // tree.
    std::string current;
};

// The independent listings that are alive, with the handle each belongs to; a find handle
// the library did not give out (or gave to another handle) is refused.
std::mutex g_listingsLock;
// The key is the find handle itself. The map owns the listings in it; the listing behind
// QKFindFirst is kept in the library handle instead and never appears here.
std::map<Listing*, QKLibHandle*> g_listings;

// Moves a listing to its folder's first entry; false when the folder is missing or empty.
bool ListFirst(CDataTrack* track, LPCSTR folder, Listing* listing, QKFileEntry* entry) {
    CFileTree& tree = track->Tree();
    FileTreeNode* first = nullptr;
    // The entry and the listing are written only after a first node was found, so a false result
    // leaves both as they were.
    if (tree.FindFirst(folder, nullptr, &first) != 0 || !first) return false;
    listing->current = tree.GetPathString(first);
    FillFileEntry(tree, *first, entry);
    return true;
}

// Moves a listing to the entry after its current one; false at the end (or when the current
// entry has gone from the layout).
bool ListNext(CDataTrack* track, Listing* listing, QKFileEntry* entry) {
    CFileTree& tree = track->Tree();
    FileTreeNode current{};
    // The stored path is looked up afresh and the step goes through the found entry's next
    // pointer. With "docs\a.txt" stored and b.txt after it, the path becomes "docs\b.txt". If
    // a.txt was deleted or renamed between the calls, the lookup fails and the listing ends, even
    // though b.txt is still there.
    if (listing->current.empty() || tree.GetEntry(listing->current.c_str(), &current) != 0 || !current.next)
        return false;
    listing->current = tree.GetPathString(current.next);
    FillFileEntry(tree, *current.next, entry);
    return true;
}

Listing* OwnListing(QKLibHandle* handle) { return static_cast<Listing*>(handle->findEntry); }

// Deleting null is harmless, so this may be called when no listing is open. The findOpen flag is
// left alone; callers that close the listing clear it themselves.
void DropOwnListing(QKLibHandle* handle) {
    delete OwnListing(handle);
    handle->findEntry = nullptr;
}

// The live listing behind a find handle of this library handle, or null.
Listing* LiveListing(QKLibHandle* handle, QKFindHandle find) {
    std::lock_guard<std::mutex> lock(g_listingsLock);
    // The pointer from the client is only compared with the keys, never dereferenced, so a stale
    // or made-up find handle simply is not found. A listing that belongs to another library handle
    // is treated the same way.
    const auto it = g_listings.find(static_cast<Listing*>(find));
    return it != g_listings.end() && it->second == handle ? it->first : nullptr;
}

// The entry at a layout path (not the root), for changing it in place.
FileTreeNode* EntryAt(CFileTree& tree, LPCSTR path) {
    std::string folder, name;
    SplitLayoutPath(path, &folder, &name);
    if (name.empty()) return nullptr;
    // The path is put together again so that a forward slash before the last name becomes a
    // backslash; "docs/a.txt" is looked up as "docs\a.txt".
    const std::string whole = folder.empty() ? name : folder + "\\" + name;
    FileTreeNode copy{};
    if (tree.GetEntry(whole.c_str(), &copy) != 0 || !copy.parent) return nullptr;
    // GetEntry yields a copy, and changing that would not reach the layout. The copy shares its
    // name pointer with the real node, so comparing the pointers, not the texts, among the
    // parent's children finds the node itself.
    for (FileTreeNode* node = copy.parent->firstChild; node; node = node->next)
        if (node->name == copy.name) return node;
    return nullptr;
}

DWORD PublicAttributes(const FileTreeNode& node) {
    DWORD attributes = node.attributes & (0x10 | 0x02);
    if (node.kind == kEntryEarlierSession) attributes |= 0x100;
    return attributes;
}

}  // namespace

// Frees both kinds of listing that belong to the handle: its own one and the independent ones in
// the map. Find handles the client still holds for it are refused from then on.
void ReleaseListings(QKLibHandle* handle) {
    if (!handle) return;
    DropOwnListing(handle);
    handle->findOpen = 0;
    std::lock_guard<std::mutex> lock(g_listingsLock);
    for (auto it = g_listings.begin(); it != g_listings.end();) {
        if (it->second == handle) {
            // The key is already deleted when the entry is erased. That works because erasing by
            // iterator neither compares nor dereferences keys, and it returns the next position,
            // so the loop must not advance again.
            delete it->first;
            it = g_listings.erase(it);
        } else {
            ++it;
        }
    }
}

extern "C" BOOL QKFindFirst(QKLibHandle* handle, LPCSTR folder, QKFileEntry* entry) {
    CDataTrack* track = DataTrackOf(handle);
    if (!track || !folder || !entry) return MapLibError(QKERR_PARAMETER);
    std::memset(entry, 0, sizeof(*entry));
    // A new search ends the previous one before it is known to succeed. If the folder is missing
    // or empty, the handle is left with no open listing.
    DropOwnListing(handle);
    handle->findOpen = 0;
    auto* listing = new Listing;
    if (!ListFirst(track, folder, listing, entry)) {
        delete listing;
        return MapLibError(QKERR_USAGE);
    }
    handle->findEntry = listing;
    handle->findOpen = 1;
    return TRUE;
}

extern "C" BOOL QKFindNext(QKLibHandle* handle, QKFileEntry* entry) {
    CDataTrack* track = DataTrackOf(handle);
    if (!track || !entry || !handle->findOpen || !OwnListing(handle)) return MapLibError(QKERR_PARAMETER);
    // QKERR_USAGE marks the end of the folder. The listing is gone by then, so a further
    // QKFindNext fails with QKERR_PARAMETER instead.
    if (!ListNext(track, OwnListing(handle), entry)) {
        // The listing stays open without a current entry.
        DropOwnListing(handle);
        return MapLibError(QKERR_USAGE);
    }
    return TRUE;
}

extern "C" BOOL QKFindClose(QKLibHandle* handle) {
    if (!DataTrackOf(handle) || !handle->findOpen || !OwnListing(handle)) return MapLibError(QKERR_PARAMETER);
    DropOwnListing(handle);
    handle->findOpen = 0;
    return TRUE;
}

extern "C" BOOL QKFindFileFirst(QKLibHandle* handle, LPCSTR folder, QKFileEntry* entry, QKFindHandle* find) {
    CDataTrack* track = DataTrackOf(handle);
    if (!track || !folder || !entry || !find) return MapLibError(QKERR_PARAMETER);
    std::memset(entry, 0, sizeof(*entry));
    *find = nullptr;
    auto* listing = new Listing;
    // The listing is registered only after its first entry was found, so a failed search leaves
    // nothing in the map and a null find handle.
    if (!ListFirst(track, folder, listing, entry)) {
        delete listing;
        return MapLibError(QKERR_USAGE);
    }
    {
        // The lock covers only the map, not the walk through the tree before it.
        std::lock_guard<std::mutex> lock(g_listingsLock);
        g_listings[listing] = handle;
    }
    *find = listing;
    return TRUE;
}

// The independent listings go on only with a selected writer in the library handle.
extern "C" BOOL QKFindFileNext(QKLibHandle* handle, QKFindHandle find, QKFileEntry* entry) {
    CDataTrack* track = DataTrackOf(handle);
    Listing* listing = handle ? LiveListing(handle, find) : nullptr;
    if (!track || !listing || !entry || !handle->writer) return MapLibError(QKERR_PARAMETER);
    if (!ListNext(track, listing, entry)) {
        // Unlike QKFindNext, this keeps the listing alive and registered at the end. Further calls
        // give QKERR_USAGE again, and the client still has to release it with QKFindFileClose.
        listing->current.clear();
        return MapLibError(QKERR_USAGE);
    }
    return TRUE;
}

extern "C" BOOL QKFindFileClose(QKLibHandle* handle, QKFindHandle* find) {
    if (!handle || !find || !handle->writer) return MapLibError(QKERR_PARAMETER);
    Listing* listing = LiveListing(handle, *find);
    if (!listing) return MapLibError(QKERR_PARAMETER);
    {
        // LiveListing has already released the lock, which a std::mutex requires before the same
        // thread may take it again. Erasing comes before deleting, so a lookup cannot return a
        // listing that has been freed.
        std::lock_guard<std::mutex> lock(g_listingsLock);
        g_listings.erase(listing);
    }
    delete listing;
    *find = nullptr;
    return TRUE;
}

// ---- Hidden entries and the walk ---------------------------------------------------------------

extern "C" BOOL QKSetFileHidden(QKLibHandle* handle, LPCSTR path, DWORD hidden) {
    CDataTrack* track = DataTrackOf(handle);
    if (!track || !path) return MapLibError(QKERR_PARAMETER);
    FileTreeNode* node = EntryAt(track->Tree(), path);
    if (!node) return MapLibError(QKERR_PARAMETER);
    // The bit is changed in the tree's own node, which is why EntryAt is used and not a copy from
    // GetEntry. No Relayout follows.
    if (hidden) node->attributes |= kAttrHidden;
    else node->attributes &= ~kAttrHidden;
    // Set even when the hidden bit already had the requested value.
    node->attributesChanged = 1;
    return TRUE;
}

extern "C" BOOL QKGetFileHidden(QKLibHandle* handle, LPCSTR path, DWORD* hidden) {
    CDataTrack* track = DataTrackOf(handle);
    if (!track || !path || !hidden) return MapLibError(QKERR_PARAMETER);
    const FileTreeNode* node = EntryAt(track->Tree(), path);
    if (!node) return MapLibError(QKERR_PARAMETER);
    *hidden = (node->attributes & kAttrHidden) ? 1 : 0;
    return TRUE;
}

namespace {

// Calls the callback for each entry from `first` on, depth first; false when it answered
// non-zero.
bool WalkEntries(QKLibHandle* handle, const FileTreeNode* first, const std::string& parent) {
    for (const FileTreeNode* node = first; node; node = node->next) {
        // Top-level entries start from an empty parent and get no leading separator: "docs" comes
        // first, then "docs\a.txt". The text lives only for this pass, so the callback must copy
        // the path if it wants to keep it.
        std::string path = parent;
        if (!path.empty()) path += '\\';
        path += node->name ? node->name : "";
        QKEnumFileInfo info{};
        info.attributes = PublicAttributes(*node);
        info.timeStamp = static_cast<ULONGLONG>(node->lastWrite.dwHighDateTime) << 32 | node->lastWrite.dwLowDateTime;
        info.size = node->Size();
        info.sourcePath = node->sourcePath ? node->sourcePath : "";
        info.path = path.c_str();
        // The loop reads the node's children and its next pointer after the callback returns, so
        // the callback must not remove entries from the layout.
        if (handle->enumCallback(&info, handle->enumCallbackUser) != 0) return false;
        // A stop inside a folder is handed up through each level, so no further entry is reported
        // anywhere.
        if (node->firstChild && !WalkEntries(handle, node->firstChild, path)) return false;
    }
    return true;
}

}  // namespace

extern "C" BOOL QKEnumFile(QKLibHandle* handle, QKEnumFileFunc callback, ULONG_PTR user) {
    CDataTrack* track = DataTrackOf(handle);
    if (!track || !callback) return MapLibError(QKERR_PARAMETER);
    // The walk reads the callback from the handle for each entry, so another QKEnumFile on the
    // same handle from inside the callback would replace it for the rest of the outer walk.
    handle->enumCallback = callback;
    handle->enumCallbackUser = user;
    const FileTreeNode* root = track->Tree().GetRoot();
    // An empty layout counts as success without a single callback, while a walk stopped by the
    // callback is reported as QKERR_PARAMETER.
    if (!root || !root->firstChild) return TRUE;
    if (!WalkEntries(handle, root->firstChild, std::string())) return MapLibError(QKERR_PARAMETER);
    return TRUE;
}

// ---- Session enumeration ------------------------------------------------------------------------

namespace {

// A text field of the primary volume descriptor into a zeroed, NUL-terminated field.
void CopyDescriptorText(char* out, const BYTE* descriptor, size_t offset, size_t length) {
    // No terminator is written here: it comes from the memset in FillSessionInfo, so the target
    // must be at least one byte longer than length. Padding blanks at the end of the text are
    // kept.
    std::memcpy(out, descriptor + offset, length);
}

// A 17-character descriptor date as year, month, 0, day, hour, minute, second, hundredths.
void ConvertDate(WORD* out, const BYTE* digits) {
    // Builds the value digit by digit: "45" gives 4, then 4 * 10 + 5 = 45. A character that is not
    // a digit counts as 0 but still takes its place, so " 7" gives 7.
    auto number = [digits](int from, int count) {
        WORD value = 0;
        for (int i = from; i < from + count; ++i) {
            const BYTE c = digits[i];
            value = static_cast<WORD>(value * 10 + (c >= '0' && c <= '9' ? c - '0' : 0));
        }
        return value;
    };
    // The words stand in the order of a SYSTEMTIME, with the weekday left at 0 and hundredths
    // where milliseconds would be. The 17th byte, the time zone offset, is not read.
    out[0] = number(0, 4);
    out[1] = number(4, 2);
    out[2] = 0;
    out[3] = number(6, 2);
    out[4] = number(8, 2);
    out[5] = number(10, 2);
    out[6] = number(12, 2);
    out[7] = number(14, 2);
}

void FillSessionInfo(QKSessionInfo* info, DWORD track, const SffTrackInfo3& record, const BYTE* descriptor) {
    std::memset(info, 0, sizeof(*info));
    info->track = track;
    info->session = record.sessionNumber;
    // Without a descriptor the track and session numbers are still delivered, and present stays 0
    // to show that the texts and dates are empty.
    if (!descriptor) return;
    // The offsets are zero-based positions in the ISO 9660 primary volume descriptor. From 190 on
    // the fields adjoin: 190 + 128 = 318, and so on up to 776 + 37 = 813, where the four 17-byte
    // dates begin.
    CopyDescriptorText(info->systemId, descriptor, 8, 32);
    CopyDescriptorText(info->volumeId, descriptor, 40, 32);
    CopyDescriptorText(info->volumeSetId, descriptor, 190, 128);
    CopyDescriptorText(info->publisherId, descriptor, 318, 128);
    CopyDescriptorText(info->preparerId, descriptor, 446, 128);
    CopyDescriptorText(info->applicationId, descriptor, 574, 128);
    CopyDescriptorText(info->copyrightFileId, descriptor, 702, 37);
    CopyDescriptorText(info->abstractFileId, descriptor, 739, 37);
    CopyDescriptorText(info->bibliographicFileId, descriptor, 776, 37);
    ConvertDate(info->creationDate, descriptor + 813);
    ConvertDate(info->modificationDate, descriptor + 830);
    ConvertDate(info->expirationDate, descriptor + 847);
    ConvertDate(info->effectiveDate, descriptor + 864);
    info->present = 1;
}

constexpr DWORD kMaxDiscTracks = 99;

// Scans tracks `first` to `last` (0: the medium's last track) of the disc in the handle's
// writer with the tray locked and reports each one with a readable file system to `found`
// (track number, its record, the descriptor of its volume or null when `wantVolume` is
// false). Returns 0 or the first failure code.
template <typename Found>
int ScanSessions(CDriverProxy* proxy, DWORD first, DWORD last, bool wantVolume, Found found) {
    int rc = proxy->Ready();
    // This return is allowed only because the tray is not locked yet. After the lock every path
    // has to reach the unlock at the end, which is why the loop uses break and not return.
    if (rc != 0) return rc;
    proxy->CtlEjectButton(1);
    if (last == 0) {
        SffMediaInfo3 media;
        rc = ReadMediaInfo3(proxy, &media);
        // If the media query fails, last becomes 0, so the loop is skipped and the failure is
        // returned after the unlock. The cap of 99 also bounds what the enumerating exports write:
        // their callers' arrays need room for up to 99 entries.
        last = rc == 0 ? media.recordedTrackCount : 0;
        if (last > kMaxDiscTracks) last = kMaxDiscTracks;
    }
    for (DWORD track = first; rc == 0 && track <= last; ++track) {
        SffTrackInfo3 record;
        rc = ReadTrackInfo3(proxy, track, 14, &record);
        // Failing to read a track's record ends the scan with that code, whereas a track without a
        // detectable file system is merely passed over below.
        if (rc != 0) break;
        if (record.dataMode == 15) continue;
        CProxySessionDrive drive(proxy);
        DiscFsSource source{0, track, nullptr, &drive, nullptr, 0};
        DiscFsRecord fsRecord{};
        CDiscFsReader reader;
        if (reader.DetectFileSystem(&source, &fsRecord) != 0) {
            // A track without a file system is an ordinary case, so the error left in the proxy is
            // cleared before it can be taken for a failure of a later step.
            proxy->ClearLastError();
            continue;
        }
        BYTE descriptor[2048] = {};
        bool haveVolume = false;
        if (wantVolume) {
            // A descriptor that cannot be read does not drop the track: it is still reported, with
            // null in place of the descriptor.
            haveVolume = reader.ReadVolumeInfo(&source, descriptor) == 0;
            if (!haveVolume) proxy->ClearLastError();
        }
        found(track, record, haveVolume ? descriptor : nullptr);
    }
    const int unlock = proxy->CtlEjectButton(0);
    // A failure of the scan takes precedence; the unlock's own result counts only when everything
    // before it succeeded.
    return rc != 0 ? rc : unlock;
}

}  // namespace

extern "C" BOOL QKGetEnumLoadSes(QKLibHandle* handle, DWORD* count, DWORD* tracks) {
    if (!handle || !handle->writer || !count || !tracks) return MapLibError(QKERR_PARAMETER);
    *count = 0;
    const int rc = ScanSessions(handle->writer, 1, 0, false, [&](DWORD track, const SffTrackInfo3&, const BYTE*) {
        // The count doubles as the write index, so tracks found before a failure stay in the array
        // with a matching count.
        tracks[(*count)++] = track;
    });
    return MapResult(rc);
}

extern "C" BOOL QKGetEnumLoadSesEx(QKLibHandle* handle, DWORD* count, QKSessionInfo* sessions) {
    if (!handle || !handle->writer || !count || !sessions) return MapLibError(QKERR_PARAMETER);
    *count = 0;
    const int rc = ScanSessions(handle->writer, 1, 0, true,
                                [&](DWORD track, const SffTrackInfo3& record, const BYTE* descriptor) {
                                    // Each reported track fills the next record, including one
                                    // whose volume could not be read; the client tells them apart
                                    // by the present field.
                                    FillSessionInfo(&sessions[(*count)++], track, record, descriptor);
                                });
    return MapResult(rc);
}

extern "C" BOOL QKGetEnumLoadSesExROM(QKLibHandle* handle, DWORD* count, QKSessionInfo* sessions) {
    // The object has to stay in scope for the whole nested call, which works on the handle's
    // writer.
    ReaderAsWriter reader(handle);
    return QKGetEnumLoadSesEx(handle, count, sessions);
}

extern "C" BOOL QKLoadSesEx(QKLibHandle* handle, DWORD trackNumber, QKSessionInfo* session) {
    if (!handle || !handle->writer || trackNumber == 0 || trackNumber > kMaxDiscTracks || !session)
        return MapLibError(QKERR_PARAMETER);
    // First and last are the same track, so the medium's track count is not queried. Despite its
    // name the export only describes the session; the layout is changed by QKLoadSes.
    const int rc = ScanSessions(handle->writer, trackNumber, trackNumber, true,
                                [&](DWORD track, const SffTrackInfo3& record, const BYTE* descriptor) {
                                    FillSessionInfo(session, track, record, descriptor);
                                });
    return MapResult(rc);
}

extern "C" BOOL QKLoadSesExROM(QKLibHandle* handle, DWORD trackNumber, QKSessionInfo* session) {
    ReaderAsWriter reader(handle);
    return QKLoadSesEx(handle, trackNumber, session);
}

namespace {

// The reader marks a file system on a packet-written medium with its own code: 1, 31, 33,
// 40, 41 and 43 beside 0, 30, 32, 38, 39 and 42.
bool PacketFlagOf(DWORD code) {
    return code == 1 || code == 31 || code == 33 || code == 40 || code == 41 || code == 43;
}

// The file system's kind whether or not it was written in packets.
DWORD FileSystemKindOf(DWORD code) {
    // Most packet codes are one above their plain kind: 1 gives 0, 31 gives 30, 33 gives 32 and 43
    // gives 42. The codes 40 and 41 lie two above theirs and need their own cases, since
    // subtracting 1 would turn 40 into 39, a different kind.
    return code == 40 ? 38 : code == 41 ? 39 : PacketFlagOf(code) ? code - 1 : code;
}

}  // namespace

BOOL IsPacketWrittenDisc(CDriverProxy* proxy) {
    // Without this capability bit the answer is FALSE before the disc is queried at all.
    if (!proxy || !(ReadDriveCaps(proxy).b & 0x100000)) return FALSE;
    CDriveDevice device;
    WORD packet = 0;
    // For a medium that is not a DVD the drive's packet flag is enough to go on. A DVD must also
    // be in a drive that can write it and must have at least one recorded track.
    if (!device.IsDvdMedium(proxy)) {
        if (proxy->IsPacket(&packet) != 0 || !packet) return FALSE;
    } else {
        if (!device.SupportsDvdWrite(proxy)) return FALSE;
        if (proxy->IsPacketDVD(&packet) != 0 || !packet) return FALSE;
        SffMediaInfo3 media;
        if (ReadMediaInfo3(proxy, &media) != 0 || media.recordedTrackCount == 0) return FALSE;
    }
    CProxySessionDrive drive(proxy);
    DiscFsSource source{0, 1, nullptr, &drive, nullptr, 0};
    DiscFsRecord record{};
    CDiscFsReader reader;
    if (reader.DetectFileSystem(&source, &record) != 0) {
        proxy->ClearLastError();
        // The drive has already reported packet writing at this point, so a first track whose file
        // system cannot be recognised still counts as packet-written.
        return TRUE;
    }
    const DWORD code = record.fsCode;
    const bool packetFlag = PacketFlagOf(code);
    const DWORD kind = FileSystemKindOf(code);
    if (kind == 0) return FALSE;
    if (kind == 38 || kind == 39) {
        // Ctrl+5 held: a developer's check that takes a UDF disc as not packet-written.
        if (DiagnosticKeyHeld(kKeyControl) && DiagnosticKeyHeld('5')) {
            DiagnosticMessage("Check", plat::WideToAnsi(L"強制パケットチェックFALSE").c_str());
            return FALSE;
        }
        // For kinds 38 and 39 the reader's own code must confirm the drive's report: code 38 gives
        // FALSE, while code 40 gives TRUE unless the medium's profile is 0x53. Kinds other than
        // these and 0 rely on the drive's report and end in the TRUE below.
        return packetFlag && MediumProfile(proxy) != 0x53 ? TRUE : FALSE;
    }
    return TRUE;
}

bool CarriesRewritableFileSystem(CDriverProxy* proxy) {
    if (!proxy) return false;
    CProxySessionDrive drive(proxy);
    DiscFsSource source{0, 1, nullptr, &drive, nullptr, 0};
    DiscFsRecord record{};
    CDiscFsReader reader;
    if (reader.DetectFileSystem(&source, &record) != 0) {
        proxy->ClearLastError();
        return false;
    }
    // The packet variants are folded into their plain kinds first, so code 43 is accepted just
    // like 42. Kinds 38 and 39 also need a revision value of 1 or 2.
    const DWORD kind = FileSystemKindOf(record.fsCode);
    if (kind == 42) return true;
    return (kind == 38 || kind == 39) && (record.udfRevision == 1 || record.udfRevision == 2);
}

DWORD DetectPacketFileSystem(CDriverProxy* proxy) {
    if (!proxy) return 0;
    SffMediaInfo3 media;
    if (ReadMediaInfo3(proxy, &media) != 0 || media.recordedTrackCount == 0) return 0;
    CProxySessionDrive drive(proxy);
    // The last recorded track is examined here, where the two functions above look at track 1.
    DiscFsSource source{0, media.recordedTrackCount, nullptr, &drive, nullptr, 0};
    DiscFsRecord record{};
    CDiscFsReader reader;
    if (reader.DetectFileSystem(&source, &record) != 0) {
        proxy->ClearLastError();
        return 0;
    }
    const DWORD kind = FileSystemKindOf(record.fsCode);
    // Kinds 38 and 39 are both answered with 39, packet-written or not. A 0 stands for any other
    // file system as well as for a missing proxy, a medium without recorded tracks and a failed
    // detection.
    return kind == 38 || kind == 39 ? 39 : 0;
}

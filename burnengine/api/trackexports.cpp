// The track list of the handle: adding, removing and moving tracks, their gaps, ISRC and
// control flags, the disc's write method, catalogue number and CD-Text, and the public codes
// of the list's kinds and formats.
#include <cstring>

#include "burnengine/api/handle.h"
#include "burnengine/api/lasterror.h"
#include "burnengine/api/qkapi.h"
#include "burnengine/api/vcdstream.h"
#include "burnengine/drive/driverproxy.h"
#include "burnengine/image/track/datatrack.h"
#include "burnengine/image/track/filetrack.h"
#include "burnengine/image/track/tracklist.h"

namespace {

CTrackList* ListOf(QKLibHandle* handle) { return handle ? handle->trackList : nullptr; }

bool ValidTrack(CTrackList* list, DWORD track) {
    return list && track >= 1 && track <= static_cast<DWORD>(list->GetTrackCount());
}

bool TrackAtOnce(CTrackList* list) { return list->GetWriteMode() != 0; }

BOOL MapResult(int code) { return code == 0 ? TRUE : MapLibError(code); }

int KindOf(CTrack* track) { return track ? track->GetKind(nullptr) : -1; }

DWORD PublicTrackFormat(int kind) {
    switch (kind) {
    case 0: return 0;
    case 1: case 14: return 1;
    case 30: case 32: return 2;
    case 15: case 16: case 17: case 18: case 31: case 33: return 3;
    case 2: return 4;
    case 7: return 5;
    case 34: return 6;
    case 11: return 7;
    case 35: return 8;
    case 20: return 9;
    case 21: case 22: case 23: case 24: return 10;
    case 6: case 25: return 11;
    case 39: return 12;
    default: return 13;
    }
}

DWORD PublicDiscFormat(CTrackList* list) {
    if (list->IsCdExtra()) return 6;
    const int f = list->GetLogicalType();
    switch (f) {
    case 3: case 9: case 12: case 13: return 2;
    case 4: case 6: case 8: return 3;
    case 11: return 4;
    case 14: case 16: case 17: case 19: return 1;
    case 15: return 5;
    case 2: case 5: case 7: case 18: return 0;
    default: return 7;  // below 2, 10, and 20 or above
    }
}

// The raw modes of a raw file track: (public mode, block size) by the list's mode 0..4.
struct RawModePair {
    DWORD mode, blockSize;
};
constexpr RawModePair kRawModes[5] = {{9, 2048}, {9, 2352}, {10, 2336}, {10, 2352}, {25, 2352}};

bool IsRawKind(int kind) { return kind == 20 || kind == 21 || kind == 25; }

// Five capital letters or digits, then seven digits.
bool IsrcValid(const char* text) {
    if (std::strlen(text) != 12) return false;
    for (int i = 0; i < 12; ++i) {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        if (i < 5 ? !(digit || (c >= 'A' && c <= 'Z')) : !digit) return false;
    }
    return true;
}

bool CatalogValid(const char* text) {
    if (std::strlen(text) != 13) return false;
    for (int i = 0; i < 13; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// The file-ordering rule of the data layout, asked when an added file meets one of the same
// name: 1 lets the incoming file take the place of the existing one. In update mode the
// incoming file always wins; otherwise the newer one does, and on equal time stamps a copy
// already on the disc (an earlier session's) wins over one from the computer.
int FileOrder(const FileTreeReplaceQuery* query, void* user) {
    const QKLibHandle* handle = static_cast<const QKLibHandle*>(user);
    if (handle->updateFlag == 1) return 1;
    const FILETIME& first = query->existing->lastWrite;
    const FILETIME& second = query->incoming->lastWrite;
    if (first.dwHighDateTime != second.dwHighDateTime) return first.dwHighDateTime < second.dwHighDateTime ? 1 : 0;
    if (first.dwLowDateTime != second.dwLowDateTime) return first.dwLowDateTime < second.dwLowDateTime ? 1 : 0;
    return query->existing->kind != kEntryEarlierSession && query->incoming->kind == kEntryEarlierSession ? 1 : 0;
}

}  // namespace

extern "C" BOOL QKAddTrack(QKLibHandle* handle, DWORD position, LPCSTR source, HWND parent) {
    CTrackList* list = ListOf(handle);
    if (!list) return MapLibError(QKERR_PARAMETER);
    const int count = list->GetTrackCount();
    int at = static_cast<int>(position);
    if (position < 1 || position > static_cast<DWORD>(count)) at = count + 1;
    if (!source) {
        const int rc = list->AddTrack(1, TRACK_KIND_DATA, nullptr);
        if (rc != 0) return MapResult(rc);
        if (CDataTrack* data = dynamic_cast<CDataTrack*>(list->GetTrack(1))) data->SetReplaceCallback(FileOrder, handle);
        return TRUE;
    }
    int code = list->AddTrack(at, TRACK_KIND_WAVE, source);
    if (code == 0) return TRUE;
    if (code == TRACKERR_UNSUPPORTED_AUDIO) return MapLibError(code);
    code = list->AddTrack(at, TRACK_KIND_IMAGE, source);
    if (code == 0) return TRUE;
    code = list->AddTrack(at, TRACK_KIND_MPEG, source);
    if (code == 0) {
        CheckAddedMpegTrack(list, at, parent);
        return TRUE;
    }
    if (code == TRACKLIST_ERR_MPEG_FIRST) return MapLibError(code);
    code = list->AddTrack(at, TRACK_KIND_RAW_MODE1, source);
    return MapResult(code);
}

extern "C" BOOL QKDeleteTrack(QKLibHandle* handle, DWORD track) {
    CTrackList* list = ListOf(handle);
    if (!list || track > static_cast<DWORD>(list->GetTrackCount())) return MapLibError(QKERR_PARAMETER);
    DWORD format = PublicDiscFormat(list);
    if (format == 4 && (list->GetTrackCount() == 2 || track == 1)) track = 0;
    list->DeleteTrack(static_cast<int>(track));
    // The play-back control's layout follows the tracks that remain.
    if (handle->vcdComposing) RebuildTrackInfo(handle);
    return TRUE;
}

extern "C" BOOL QKGetTrackNum(QKLibHandle* handle, DWORD* count) {
    CTrackList* list = ListOf(handle);
    if (!list || !count) return MapLibError(QKERR_PARAMETER);
    *count = static_cast<DWORD>(list->GetTrackCount());
    return TRUE;
}

extern "C" BOOL QKChangeTrack(QKLibHandle* handle, DWORD from, DWORD to) {
    CTrackList* list = ListOf(handle);
    if (!ValidTrack(list, from) || !ValidTrack(list, to) || from == to) return MapLibError(QKERR_PARAMETER);
    list->MoveTrack(static_cast<int>(from), static_cast<int>(to));
    return TRUE;
}

extern "C" BOOL QKGetTrackDetail(QKLibHandle* handle, DWORD track, QKTrackDetail* detail) {
    CTrackList* list = ListOf(handle);
    if (!ValidTrack(list, track) || !detail) return MapLibError(QKERR_PARAMETER);
    const int n = static_cast<int>(track);
    int pre = 0, extra = 0, post = 0, start = 0;
    list->GetPreGap(n, &pre);
    list->GetExtraPreGap(n, &extra);
    list->GetPostGap(n, &post);
    list->GetTrackStart(n, &start);
    CTrack* source = list->GetTrack(n);
    detail->preGap = static_cast<DWORD>(pre + extra);
    detail->length = source->GetBlockCount();
    detail->start = static_cast<DWORD>(start);
    detail->postGap = static_cast<DWORD>(post);
    char name[MAX_PATH * 2] = {};
    const int kind = source->GetKind(name);
    std::memcpy(detail->source, name, sizeof(detail->source) - 1);
    detail->source[sizeof(detail->source) - 1] = '\0';
    if (!TrackAtOnce(list)) detail->gapMode = 0;
    else if ((kind != 2 && kind != 34) || list->GetAudioRunOut() == 0) detail->gapMode = 2;
    return TRUE;
}

extern "C" BOOL QKGetTotalSize(QKLibHandle* handle, DWORD* blocks) {
    CTrackList* list = ListOf(handle);
    if (!list || !blocks) return MapLibError(QKERR_PARAMETER);
    *blocks = 0;
    if (list->GetTrackCount() == 0) return TRUE;
    if (list->GetTrackCount() == 1) {
        auto* data = dynamic_cast<CDataTrack*>(list->GetTrack(1));
        const DWORD format = PublicTrackFormat(KindOf(list->GetTrack(1)));
        FileTreeNode* root = data ? data->Tree().GetRoot() : nullptr;
        if (data && (format == 0 || format == 2) && (!root || !root->firstChild)) return TRUE;
    }
    int total = 0;
    list->GetTotalBlocks(&total);
    *blocks = total > 0 ? static_cast<DWORD>(total) : 0;
    return TRUE;
}

extern "C" BOOL QKGetDAOorTAO(QKLibHandle* handle, DWORD* mode) {
    CTrackList* list = ListOf(handle);
    if (!list || !mode) return MapLibError(QKERR_PARAMETER);
    *mode = TrackAtOnce(list) ? 0 : 1;
    return TRUE;
}

extern "C" BOOL QKSetDAOorTAO(QKLibHandle* handle, DWORD discAtOnce) {
    CTrackList* list = ListOf(handle);
    if (!list) return MapLibError(QKERR_PARAMETER);
    if (discAtOnce == 1) {
        QKDriveInfo info = {};
        if (!handle->writer || !QKGetDriveInfo(handle, &info) || !(info.flags & 0x1)) return MapLibError(QKERR_USAGE);
        list->SetWriteMode(0);
        list->SetOpenNext(0);
    } else {
        list->SetWriteMode(1);
    }
    return TRUE;
}

extern "C" BOOL QKGetONP(QKLibHandle* handle, DWORD* value) {
    CTrackList* list = ListOf(handle);
    if (!list || !value) return MapLibError(QKERR_PARAMETER);
    *value = static_cast<DWORD>(list->GetOpenNext()) & 0xFFFF;
    return TRUE;
}

extern "C" BOOL QKSetONP(QKLibHandle* handle, DWORD value) {
    CTrackList* list = ListOf(handle);
    if (!list) return MapLibError(QKERR_PARAMETER);
    if (!TrackAtOnce(list)) return MapLibError(QKERR_USAGE);
    return MapResult(list->SetOpenNext(static_cast<int>(value & 0xFFFF)));
}

extern "C" BOOL QKGetCatalog(QKLibHandle* handle, LPSTR text) {
    CTrackList* list = ListOf(handle);
    if (!list || !text) return MapLibError(QKERR_PARAMETER);
    if (TrackAtOnce(list)) return MapLibError(QKERR_USAGE);
    return MapResult(list->GetCatalog(1, text));
}

extern "C" BOOL QKSetCatalog(QKLibHandle* handle, LPCSTR text) {
    CTrackList* list = ListOf(handle);
    if (!list || !text) return MapLibError(QKERR_PARAMETER);
    if (TrackAtOnce(list)) return MapLibError(QKERR_USAGE);
    if (text[0] && !CatalogValid(text)) return MapLibError(QKERR_CATALOG);
    return MapResult(list->SetCatalog(1, text));
}

extern "C" BOOL QKGetCDLg(QKLibHandle* handle, DWORD* format) {
    CTrackList* list = ListOf(handle);
    if (!list || !format) return MapLibError(QKERR_PARAMETER);
    *format = PublicDiscFormat(list);
    return TRUE;
}

extern "C" BOOL QKGetCDPy(QKLibHandle* handle, DWORD* type) {
    CTrackList* list = ListOf(handle);
    if (!list || !type) return MapLibError(QKERR_PARAMETER);
    const int p = list->GetPhysicalType();
    *type = (p == 1 || p == 4) ? 0 : (p == 3 || p == 5) ? 1 : p == 2 ? 2 : 3;
    return TRUE;
}

extern "C" BOOL QKGetTrackLg(QKLibHandle* handle, DWORD track, DWORD* format) {
    CTrackList* list = ListOf(handle);
    if (!ValidTrack(list, track) || !format) return MapLibError(QKERR_PARAMETER);
    *format = PublicTrackFormat(KindOf(list->GetTrack(static_cast<int>(track))));
    return TRUE;
}

extern "C" BOOL QKGetTrackPy(QKLibHandle* handle, DWORD track, DWORD* mode) {
    CTrackList* list = ListOf(handle);
    if (!ValidTrack(list, track) || !mode) return MapLibError(QKERR_PARAMETER);
    const int m = list->GetTrack(static_cast<int>(track))->GetModeCode();
    if (m == 16 || m == 32) *mode = 0;
    else if ((m >= 17 && m <= 20) || (m >= 33 && m <= 36)) *mode = 1;
    else *mode = 2;
    return TRUE;
}

extern "C" BOOL QKSetRawTrackMode(QKLibHandle* handle, DWORD track, DWORD mode, DWORD blockSize) {
    CTrackList* list = ListOf(handle);
    if (!ValidTrack(list, track)) return MapLibError(QKERR_PARAMETER);
    auto* raw = dynamic_cast<CFileTrack*>(list->GetTrack(static_cast<int>(track)));
    if (!raw || !IsRawKind(raw->GetKind(nullptr))) return MapLibError(QKERR_PARAMETER);
    for (int i = 0; i < 5; ++i) {
        if (kRawModes[i].mode == mode && kRawModes[i].blockSize == blockSize) {
            raw->SetMode(i);
            return TRUE;
        }
    }
    return MapLibError(QKERR_PARAMETER);
}

extern "C" BOOL QKGetRawTrackMode(QKLibHandle* handle, DWORD track, DWORD* mode, DWORD* blockSize) {
    CTrackList* list = ListOf(handle);
    if (!ValidTrack(list, track) || !mode || !blockSize) return MapLibError(QKERR_PARAMETER);
    auto* raw = dynamic_cast<CFileTrack*>(list->GetTrack(static_cast<int>(track)));
    if (!raw || !IsRawKind(raw->GetKind(nullptr))) return MapLibError(QKERR_PARAMETER);
    const int m = raw->GetMode();
    if (m < 0 || m > 4) return MapLibError(QKERR_PARAMETER);
    *mode = kRawModes[m].mode;
    *blockSize = kRawModes[m].blockSize;
    return TRUE;
}

extern "C" BOOL QKGetTrackCtrl(QKLibHandle* handle, DWORD track, DWORD* flags) {
    CTrackList* list = ListOf(handle);
    if (!ValidTrack(list, track) || !flags) return MapLibError(QKERR_PARAMETER);
    DWORD control[5] = {};
    list->GetTrackControl(static_cast<int>(track), control);
    *flags = (control[0] ? 0x2 : 0) | (control[1] ? 0x1 : 0);
    return TRUE;
}

extern "C" BOOL QKSetTrackCtrl(QKLibHandle* handle, DWORD track, DWORD flags) {
    CTrackList* list = ListOf(handle);
    if (!ValidTrack(list, track)) return MapLibError(QKERR_PARAMETER);
    // The words past the two flags keep the track's values.
    DWORD control[5] = {};
    list->GetTrackControl(static_cast<int>(track), control);
    control[0] = (flags & 0x2) ? 1 : 0;
    control[1] = (flags & 0x1) ? 1 : 0;
    return MapResult(list->SetTrackControl(static_cast<int>(track), control));
}

extern "C" BOOL QKGetPreGap(QKLibHandle* handle, DWORD track, DWORD* blocks) {
    CTrackList* list = ListOf(handle);
    if (!ValidTrack(list, track) || !blocks) return MapLibError(QKERR_PARAMETER);
    int pre = 0, extra = 0;
    list->GetPreGap(static_cast<int>(track), &pre);
    list->GetExtraPreGap(static_cast<int>(track), &extra);
    *blocks = static_cast<DWORD>(pre + extra);
    return TRUE;
}

extern "C" BOOL QKSetPreGap(QKLibHandle* handle, DWORD track, DWORD blocks) {
    CTrackList* list = ListOf(handle);
    if (!ValidTrack(list, track)) return MapLibError(QKERR_PARAMETER);
    if (TrackAtOnce(list)) return MapLibError(QKERR_USAGE);
    list->SetExtraPreGap(static_cast<int>(track), 0);
    return MapResult(list->SetPreGap(static_cast<int>(track), static_cast<int>(blocks)));
}

extern "C" BOOL QKGetPostGap(QKLibHandle* handle, DWORD track, DWORD* blocks) {
    CTrackList* list = ListOf(handle);
    if (!ValidTrack(list, track) || !blocks) return MapLibError(QKERR_PARAMETER);
    int post = 0;
    list->GetPostGap(static_cast<int>(track), &post);
    *blocks = static_cast<DWORD>(post);
    return TRUE;
}

extern "C" BOOL QKSetPostGap(QKLibHandle* handle, DWORD track, DWORD blocks) {
    CTrackList* list = ListOf(handle);
    if (!ValidTrack(list, track)) return MapLibError(QKERR_PARAMETER);
    return MapResult(list->SetPostGap(static_cast<int>(track), static_cast<int>(blocks)));
}

extern "C" BOOL QKGetISRC(QKLibHandle* handle, DWORD track, LPSTR isrc) {
    CTrackList* list = ListOf(handle);
    if (!list || !isrc) return MapLibError(QKERR_PARAMETER);
    if (TrackAtOnce(list)) return MapLibError(QKERR_USAGE);
    if (!ValidTrack(list, track)) return MapLibError(QKERR_PARAMETER);
    return MapResult(list->GetIsrc(static_cast<int>(track), isrc));
}

extern "C" BOOL QKSetISRC(QKLibHandle* handle, DWORD track, LPCSTR isrc) {
    CTrackList* list = ListOf(handle);
    if (!ValidTrack(list, track) || !isrc) return MapLibError(QKERR_PARAMETER);
    if (TrackAtOnce(list)) return MapLibError(QKERR_USAGE);
    if (isrc[0] && !IsrcValid(isrc)) return MapLibError(QKERR_ISRC);
    return MapResult(list->SetIsrc(static_cast<int>(track), isrc));
}

extern "C" BOOL QKSetCDText(QKLibHandle* handle, const QKCDTextBlock* block, DWORD language) {
    CTrackList* list = ListOf(handle);
    if (!list) return MapLibError(QKERR_PARAMETER);
    if (TrackAtOnce(list)) return MapLibError(QKERR_USAGE);
    const int which = language ? 2 : 1;
    const int bit = language ? 2 : 1;
    // Index 0 is the album; the list keeps texts only for the tracks it holds, and an index
    // past its tracks would name the album again.
    const int last = list->GetTrackCount() < 99 ? list->GetTrackCount() : 99;
    for (int i = 0; i <= last; ++i) {
        list->SetTitle(i, "", which);
        list->SetPerformer(i, "", which);
    }
    if (!block) {
        list->SetCdTextBlocks(list->GetCdTextBlocks() & ~bit);
        return TRUE;
    }
    char text[kCDTextEntrySize];
    for (int i = 0; i <= last; ++i) {
        // The caller's texts need not be terminated: at most 160 bytes are taken.
        std::memcpy(text, block->titles[i], 160);
        text[160] = '\0';
        if (text[0]) list->SetTitle(i, text, which);
        std::memcpy(text, block->performers[i], 160);
        text[160] = '\0';
        if (text[0]) list->SetPerformer(i, text, which);
    }
    list->SetCdTextBlocks(list->GetCdTextBlocks() | bit);
    return TRUE;
}

extern "C" BOOL QKGetCDText(QKLibHandle* handle, QKCDTextBlock* block, DWORD language) {
    CTrackList* list = ListOf(handle);
    if (!list || !block) return MapLibError(QKERR_PARAMETER);
    if (TrackAtOnce(list)) return MapLibError(QKERR_USAGE);
    const int which = language ? 2 : 1;
    const int bit = language ? 2 : 1;
    if (!(list->GetCdTextBlocks() & bit)) return MapLibError(QKERR_PARAMETER);
    std::memset(block, 0, sizeof(*block));
    const int last = list->GetTrackCount() < 99 ? list->GetTrackCount() : 99;
    for (int i = 0; i <= last; ++i) {
        list->GetTitle(i, block->titles[i], which);
        list->GetPerformer(i, block->performers[i], which);
    }
    return TRUE;
}

/*
 * Holds the ordered tracks of one disc and turns their lengths, gaps and sessions into block
 * addresses. Tracks enter through AddTrack or InsertTrack; a policy object, when the list has one,
 * makes the track objects and decides which kind may stand at which position. Once inserted, a
 * track object belongs to the list, which deletes it on removal or destruction. Setters mostly
 * just store values, and the getters for lengths and addresses call Layout first, which recomputes
 * them from the records. Prepare runs the callback, the tracks' own preparation and the optional
 * sound pass before Layout, because Layout asks the tracks for their block counts. Track and
 * session numbers are 1-based, while the record array starts at 0.
 */
#include "burnengine/image/track/tracklist.h"

#include <cstring>
#include <new>

#include "burnengine/image/track/soundengine.h"
#include "burnengine/image/track/wavetrack.h"
#include "burnengine/image/track/datatrack.h"
#include "burnengine/image/track/filetrack.h"
#include "burnengine/image/track/mpegtrack.h"
#include "burnengine/image/track/vcdbuilder.h"

namespace {

constexpr int kFirstSessionGap = 11250;  // lead-out + lead-in + pre-gap after session 1
// The lead-out of a later session is 2250 blocks instead of 6750, which makes this gap 4500 blocks
// shorter than the first.
constexpr int kLaterSessionGap = 6750;

// CheckAdd lets these kinds stand only as track 1, and refuses a second one when track 1 already
// is one. A kind in neither this set nor the stream set only has to pass the track count limit.
bool IsDiscWideKind(int kind) {
    return kind == 0 || kind == 1 || kind == 11 || kind == 30 || kind == 31 || kind == 33;
}

bool IsStreamKind(int kind) {
    return kind == 2 || kind == 20 || kind == 21 || kind == 25 || kind == 34 || kind == 35 ||
           kind == 36 || kind == 44;
}

// Kind 25, raw CD-DA, is not covered here, so CheckAdd and GetLogicalType name it separately.
bool IsAudio(int kind) {
    return kind == 2 || kind == 34 || kind == 36 || kind == 37 || kind == 44 || kind == 45 ||
           kind == 46;
}

void SetCdText(char* slot, LPCSTR text) {
    // At most 160 bytes of text are kept.
    CopyText(slot, kCdTextSize, text);
}

}  // namespace

// The early return also protects the unsigned subtraction below it from wrapping. With position
// 95, count 100 and blocks 10 the result is 5 and position becomes 100; the next call returns 0,
// which marks the end of the source.
DWORD TakeBlocks(DWORD& position, DWORD count, DWORD blocks) {
    if (position >= count) return 0;
    DWORD out = (blocks < count - position) ? blocks : count - position;
    position += out;
    return out;
}

void CopyText(LPSTR out, size_t size, LPCSTR text) {
    if (!out || size == 0) return;
    size_t n = text ? std::strlen(text) : 0;
    // Cannot wrap, because a size of 0 has already returned. Longer text is cut without any error,
    // so callers that must refuse long input check the length themselves, as SetIsrc does.
    if (n > size - 1) n = size - 1;
    if (n) std::memcpy(out, text, n);
    out[n] = '\0';
}

// ---- CTrackKindPolicy ----------------------------------------------------------------------

namespace {
// The record receives the object only after Init has succeeded. On failure the object is deleted
// here and the record keeps the null that CreateTrack put there, so a caller may delete
// record->track without freeing anything twice.
template <class T>
int InitTrack(LPCSTR path, TrackRecord* record) {
    auto* track = new (std::nothrow) T();
    if (!track) return TRACKERR_NO_MEMORY;
    int rc = track->Init(path);
    if (rc != 0) {
        delete track;
        return rc;
    }
    record->track = track;
    return 0;
}
}  // namespace

// Makes the object for a kind and leaves it in the record, where the caller owns it until
// InsertTrack succeeds. A result of 0 does not prove that there is an object: a kind without a
// case returns 0 with a null track, and AddTrack turns that into TRACKERR_NOT_AVAILABLE.
int CTrackKindPolicy::CreateTrack(CTrackList* list, int kind, LPCSTR path, TrackRecord* record) {
    (void)list;
    record->track = nullptr;
    switch (kind) {
    case TRACK_KIND_WAVE:
        return InitTrack<CWaveTrack>(path, record);
    case TRACK_KIND_CDDA:
        return InitTrack<CCddaFileTrack>(path, record);
    case TRACK_KIND_DATA: {
        auto* track = new (std::nothrow) CDataTrack();
        if (!track) return TRACKERR_NO_MEMORY;
        record->track = track;
        return 0;
    }
    case TRACK_KIND_IMAGE: {
        // A split image's index first; when the path is not one, a single image file, whose
        // code is the answer when both refuse.
        if (InitTrack<CImageListTrack>(path, record) == 0) return 0;
        return InitTrack<CImageFileTrack>(path, record);
    }
    case TRACK_KIND_RAW_MODE1:
    case TRACK_KIND_RAW_MODE2:
    case TRACK_KIND_RAW_AUDIO:
        return InitTrack<CFileTrack>(path, record);
    case TRACK_KIND_VCD: {
        // The cast gives both branches a common base type, which the conditional expression needs.
        // The playback-control flag is read only at this moment, so changing it later does not
        // replace a builder that already exists.
        CVcdTrackBase* track = m_playbackControl ? static_cast<CVcdTrackBase*>(new (std::nothrow) CVcdPbcBuilder())
                                                 : new (std::nothrow) CVcdBuilder();
        if (!track) return TRACKERR_NO_MEMORY;
        track->SetTrackList(list);
        record->track = track;
        return 0;
    }
    case TRACK_KIND_MPEG:
        return InitTrack<CMpegTrack>(path, record);
    default:
        return 0;
    }
}

// Position is 1-based, and count + 1 means append. MoveTrack calls this with the moving track
// already taken out, so the count and the neighbours are those of the shortened list.
int CTrackKindPolicy::CheckAdd(CTrackList* list, int position, int kind) {
    const int count = list->GetTrackCount();
    // Free numbering lifts the 99-track limit but not the room for 200 records: a 201st
    // track would be written past the end of the list.
    if (count >= kMaxTracks || (count >= 99 && !list->GetFreeNumbering()))
        return TRACKLIST_ERR_TOO_MANY;
    // With one audio track in the list, a data track is accepted at position 1, pushing the audio
    // to track 2, but refused at position 2.
    if (IsDiscWideKind(kind)) {
        if (count == 0) return 0;
        CTrack* first = list->GetTrack(1);
        if (first && IsDiscWideKind(first->GetKind(nullptr))) return TRACKLIST_ERR_ORDER;
        return position == 1 ? 0 : TRACKLIST_ERR_ORDER;
    }
    if (IsStreamKind(kind)) {
        // Inserting pushes the track at this position back, so that track must itself be a stream
        // or audio kind; this keeps a disc-wide track first. In a list of data then audio, a WAV
        // file is refused at position 1 and accepted at 2. Appending skips the test because
        // nothing is displaced.
        if (position >= 1 && position <= count) {
            CTrack* there = list->GetTrack(position);
            int k = there ? there->GetKind(nullptr) : -1;
            if (!(k == 20 || k == 21 || k == 25 || k == 35 || IsAudio(k))) return TRACKLIST_ERR_ORDER;
        }
        return 0;
    }
    return 0;
}

// Only the kind of track 1 decides, except that kinds 0, 1 and 20 also look at the count: alone
// they give 2, with further tracks 4. The result -1 is not a type but tells
// CTrackList::GetLogicalType to use its stored value.
int CTrackKindPolicy::GetLogicalType(CTrackList* list) {
    const int count = list->GetTrackCount();
    if (count == 0) return 1;
    CTrack* first = list->GetTrack(1);
    const int kind = first ? first->GetKind(nullptr) : -1;
    switch (kind) {
    case 0: case 1: case 20:
        return count == 1 ? 2 : 4;
    case 2: case 25: case 34: case 36: case 37: case 44: case 45: case 46:
        return 3;
    case 11:
        return 11;
    case 21: case 30: case 31:
        return 16;
    case 33:
        return 15;
    case 38: case 39: case 40: case 41: case 42: case 43:
        return 22;
    default:
        // A first track of a kind without a rule keeps the list's own type.
        return -1;
    }
}

// ---- CTrackList ------------------------------------------------------------------------------

CTrackList::CTrackList(int logicalType, int noPolicy) : m_noPolicy(noPolicy) {
    // These four are set here and not in Reset, so a later Reset keeps the callback and the sound
    // settings.
    m_prepareCallback = nullptr;
    m_prepareUser = nullptr;
    m_soundOn = 0;
    m_soundEngine = nullptr;
    Reset();
    // Must follow Reset, which sets the type to 1 and would overwrite the caller's value.
    m_logicalType = logicalType;
}

CTrackList::~CTrackList() {
    for (int i = 0; i < m_count; ++i) delete m_records[i].track;
    delete m_policy;
}

// Restores options, disc texts and catalog numbers to their defaults but keeps the tracks and
// their gaps; of the records only the fixed start is cleared. The policy is created once and
// survives later calls, along with its playback-control setting.
int CTrackList::Reset() {
    m_cdTextMask = 0;
    m_discTitle1[0] = m_discTitle2[0] = m_discPerformer1[0] = m_discPerformer2[0] = '\0';
    m_logicalType = 1;
    for (int s = 0; s <= kMaxSessions; ++s) {
        m_runOut[s] = 0;
        m_trackAtOnce[s] = 1;
        m_catalog[s][0] = '\0';
    }
    // Goes with the track-at-once default of session 1; SetWriteMode keeps the same pairing of 2
    // blocks for track-at-once and 0 otherwise.
    m_runOut[1] = 2;
    m_firstTrack = 1;
    m_openNext = 1;
    if (m_count == 0) m_sessionCount = 0;
    m_spareValue = 0;
    m_totalBlocks = m_dataBlocks = 0;
    // The same value that Layout computes for a list without tracks.
    m_leadOut = -150;
    for (auto& r : m_records) r.fixedStart = -1;
    for (auto& f : m_preGapInSource) f = 0;
    m_audioRunOut = 1;
    m_prepareCheck = 1;
    m_cleanup = 1;
    m_noRunOut = 0;
    m_freeNumbering = 0;
    m_engineFlag = 1;
    m_spareFlag = 0;
    if (!m_policy && !m_noPolicy) m_policy = new CTrackKindPolicy();
    return 0;
}

// Takes ownership only when it returns 0; after an error the caller still has to delete the track.
// A position outside the list means append. Layout is not run here, so the new record's start and
// lengths are filled in by the next call that needs them.
int CTrackList::InsertTrack(int position, CTrack* track) {
    if (!track) return TRACKLIST_ERR_RANGE;
    if (position < 1 || position > m_count) position = m_count + 1;
    if (m_policy) {
        int rc = m_policy->CheckAdd(this, position, track->GetKind(nullptr));
        if (rc) return rc;
    } else if (m_count >= kMaxTracks || (m_count >= 99 && !m_freeNumbering)) {
        return TRACKLIST_ERR_TOO_MANY;
    }
    if (m_sessionCount == 0) m_sessionCount = 1;
    // Copies from the end so that no record is overwritten before it has moved. With 3 tracks and
    // position 2, slot 2 goes to slot 3, then slot 1 to slot 2, which frees slot 1 for the new
    // track. The limit check above guarantees the extra slot.
    for (int i = m_count; i >= position; --i) m_records[i] = m_records[i - 1];
    TrackRecord r;
    r.session = m_sessionCount;
    r.extraPreGap = 0;
    r.preGap = 150;
    r.fixedStart = -1;
    // Mode code 0 is audio, so only a data track that asks for it starts with a 150-block
    // post-gap.
    r.postGap = (track->GetModeCode() != 0 && track->NeedsPostGap() == 1) ? 150 : 0;
    r.track = track;
    m_records[position - 1] = r;
    ++m_count;
    return 0;
}

// Creates a track from a path and inserts it. Without a policy nothing can be created and the
// result is TRACKERR_NOT_AVAILABLE; such a list is filled through InsertTrack. Until the insertion
// succeeds, each error path has to delete the new object itself.
int CTrackList::AddTrack(int position, int kind, LPCSTR path) {
    if (position < 1 || position > m_count) position = m_count + 1;
    if (m_policy && m_count == 0 && kind == TRACK_KIND_MPEG) {
        // A Video CD starts with its file-system track, made from the same source.
        TrackRecord vcd, mpeg;
        int rc = m_policy->CreateTrack(this, TRACK_KIND_VCD, path, &vcd);
        if (rc == 0 && !vcd.track) rc = TRACKERR_NOT_AVAILABLE;
        if (rc) return rc;
        rc = m_policy->CreateTrack(this, TRACK_KIND_MPEG, path, &mpeg);
        if (rc == 0 && !mpeg.track) rc = TRACKERR_NOT_AVAILABLE;
        if (rc) {
            // This track is not in the list yet, so nothing else would free it.
            delete vcd.track;
            return rc;
        }
        // The results can be ignored for objects that report kinds 11 and 35: the first goes into
        // an empty list, and the second is appended at position 2 behind a count of 1, which
        // CheckAdd accepts.
        InsertTrack(1, vcd.track);
        InsertTrack(2, mpeg.track);
        return 0;
    }
    if (m_policy) {
        // Tests the requested kind before the source is touched. InsertTrack tests again with the
        // kind the finished object reports, which for a disc image may differ from the requested
        // one.
        int rc = m_policy->CheckAdd(this, position, kind);
        if (rc) return rc;
    }
    TrackRecord made;
    int rc = m_policy ? m_policy->CreateTrack(this, kind, path, &made) : TRACKERR_NOT_AVAILABLE;
    if (rc) {
        delete made.track;
        return rc;
    }
    // A kind that makes no track object is refused: an empty record would be dereferenced by
    // every later query of the list.
    if (!made.track) return TRACKERR_NOT_AVAILABLE;
    if (m_count > 0) {
        // Once track 1 is the Video CD file system, only MPEG tracks may follow, and an MPEG track
        // is refused in a list that starts with anything else. The requested kind is compared
        // here, not the one the object reports.
        const bool vcdFirst = Rec(1).track->GetKind(nullptr) == TRACK_KIND_VCD;
        if (vcdFirst && kind != TRACK_KIND_MPEG) {
            delete made.track;
            return TRACKLIST_ERR_AFTER_VCD;
        }
        if (!vcdFirst && kind == TRACK_KIND_MPEG) {
            delete made.track;
            return TRACKLIST_ERR_MPEG_FIRST;
        }
    }
    rc = InsertTrack(position, made.track);
    if (rc) delete made.track;
    return rc;
}

void CTrackList::ClearTexts() {
    m_cdTextMask = 0;
    m_discTitle1[0] = m_discTitle2[0] = m_discPerformer1[0] = m_discPerformer2[0] = '\0';
    m_catalog[1][0] = '\0';
    for (auto& r : m_records) {
        r.isrc[0] = '\0';
        r.title1[0] = r.title2[0] = r.performer1[0] = r.performer2[0] = '\0';
    }
}

// Closes holes in the session numbers after a deletion: 1, 1, 3, 3 becomes 1, 1, 2, 2. An empty
// list counts as one session.
void CTrackList::RenumberSessions() {
    WORD number = 0;
    WORD previous = 0;
    for (int i = 0; i < m_count; ++i) {
        WORD original = m_records[i].session;
        if (i == 0 || original != previous) ++number;
        // The old number must be remembered, not the new one. In the example the second 3 would
        // otherwise be compared with 2 and start a session of its own.
        previous = original;
        m_records[i].session = number;
    }
    m_sessionCount = m_count ? m_records[m_count - 1].session : 1;
}

// Index 0 deletes all tracks, any other index just one. The result comes from Layout, so an error
// such as TRACKLIST_ERR_FIXED_START means that the remaining tracks do not fit their fixed
// addresses; the deletion itself has already happened.
int CTrackList::DeleteTrack(int index) {
    if (index == 0) {
        for (int i = 0; i < m_count; ++i) {
            delete m_records[i].track;
            m_records[i] = TrackRecord();
        }
        m_count = 0;
        m_sessionCount = 1;
        ClearTexts();
        return Layout();
    }
    if (!ValidIndex(index)) return TRACKLIST_ERR_RANGE;
    delete Rec(index).track;
    for (int i = index; i < m_count; ++i) m_records[i - 1] = m_records[i];
    --m_count;
    // After the shift this slot still holds a copy of the last record, or the deleted pointer if
    // the last track was removed. Clearing it leaves no stale pointer or text behind the end.
    m_records[m_count] = TrackRecord();
    RenumberSessions();
    if (m_count == 0) ClearTexts();
    return Layout();
}

CTrack* CTrackList::GetTrack(int index) {
    return ValidIndex(index) ? Rec(index).track : nullptr;
}

// The target is the position in the finished list. Moving track 1 of A B C D to 3 first gives B C
// D, then B C A D. A track may only move within its session, which keeps each session's tracks
// together.
int CTrackList::MoveTrack(int from, int to) {
    if (!ValidIndex(from) || !ValidIndex(to) || from == to) return TRACKLIST_ERR_RANGE;
    const bool sameSession = Rec(from).session == Rec(to).session;
    TrackRecord moving = Rec(from);
    // Check the rules as if the track were taken out of the list.
    for (int i = from; i < m_count; ++i) m_records[i - 1] = m_records[i];
    --m_count;
    int rc = m_policy ? m_policy->CheckAdd(this, to, moving.track->GetKind(nullptr)) : 0;
    if (rc) {
        // Opens the gap again and puts the record back, so a refused move leaves the list as it
        // was.
        for (int i = m_count; i >= from; --i) m_records[i] = m_records[i - 1];
        m_records[from - 1] = moving;
        ++m_count;
        return rc;
    }
    if (!sameSession) {
        for (int i = m_count; i >= from; --i) m_records[i] = m_records[i - 1];
        m_records[from - 1] = moving;
        ++m_count;
        return TRACKLIST_ERR_MOVE_SESSION;
    }
    for (int i = m_count; i >= to; --i) m_records[i] = m_records[i - 1];
    m_records[to - 1] = moving;
    ++m_count;
    return Layout();
}

int CTrackList::GetTrackCount() { return m_count; }

int CTrackList::GetTrackControl(int index, DWORD* flags) {
    if (!ValidIndex(index) || !flags) return TRACKLIST_ERR_RANGE;
    // Copies the whole control array, so the caller's buffer must hold as many DWORDs as the
    // record does.
    std::memcpy(flags, Rec(index).control, sizeof(Rec(index).control));
    return 0;
}

int CTrackList::SetTrackControl(int index, const DWORD* flags) {
    if (!ValidIndex(index) || !flags) return TRACKLIST_ERR_RANGE;
    std::memcpy(Rec(index).control, flags, sizeof(Rec(index).control));
    return 0;
}

// The value from SetLogicalType counts only without a policy or when the policy answers -1. With a
// policy, an empty list reports 1 whatever was stored.
int CTrackList::GetLogicalType() {
    if (!m_policy) return m_logicalType;
    int type = m_policy->GetLogicalType(this);
    return type < 0 ? m_logicalType : type;
}

// The copy contains the track pointer, but the list remains the owner; the caller must not delete
// it or use it after the track is deleted.
int CTrackList::GetTrackRecord(int index, TrackRecord* out) {
    if (!ValidIndex(index) || !out) return TRACKLIST_ERR_RANGE;
    *out = Rec(index);
    return 0;
}

int CTrackList::SetLogicalType(int value) {
    m_logicalType = value;
    return 0;
}

// The policy itself never returns codes 5 to 9, 12 to 14 or 17 to 19; they get here only as a
// stored type. IsCdTextEnabled relies on 1 being the result for audio discs.
int CTrackList::GetPhysicalType() {
    switch (GetLogicalType()) {
    case 2: case 4: case 5: case 6: case 7: case 8: case 18: return 4;
    case 3: case 9: case 12: case 13: return 1;
    case 11: case 14: case 16: case 17: return 3;
    case 15: return 2;
    case 19: return 5;
    case 22: return 6;
    default: return 0;
    }
}

int CTrackList::GetWriteMode() { return m_trackAtOnce[1]; }

// Applies to session 1; SetSessionWriteMode does the same for the others. The run-out changes with
// the mode because Layout adds it to track lengths, so existing addresses change too.
int CTrackList::SetWriteMode(int trackAtOnce) {
    m_trackAtOnce[1] = trackAtOnce;
    m_runOut[1] = trackAtOnce == 1 ? 2 : 0;
    return 0;
}

void CTrackList::SetPrepareCallback(TrackListPrepareCallback callback, void* user) {
    m_prepareCallback = callback;
    m_prepareUser = user;
}

// The first error ends the sequence, and tracks prepared before it stay prepared until
// CleanupTracks. With the prepare check off, the callback and Layout still run but the tracks and
// the sound pass are skipped.
int CTrackList::Prepare(CDriverProxy* drive) {
    if (m_prepareCallback) {
        int rc = m_prepareCallback(drive, this, m_prepareUser, m_prepareCheck);
        if (rc) return rc;
    }
    if (m_prepareCheck) {
        // Every track learns whether converted audio will be used before the first one is
        // prepared.
        for (int i = 1; i <= m_count; ++i) Rec(i).track->SetUseConverted(m_soundOn);
        for (int i = 1; i <= m_count; ++i) {
            int rc = Rec(i).track->Prepare(drive);
            if (rc) return rc;
        }
        if (m_soundOn) {
            int rc = RunSoundProcessing();
            if (rc) return rc;
        }
    }
    return Layout();
}

// Hands the source paths, at most 100, to the engine in track order and gives each track its
// converted file. A missing, unloaded or unopenable engine counts as success, and no track
// receives a file.
int CTrackList::RunSoundProcessing() {
    CSoundEngine* engine = m_soundEngine;
    if (!engine || !engine->IsLoaded()) return 0;
    LPCSTR paths[100] = {};
    int n = 0;
    for (int i = 1; i <= m_count && n < 100; ++i) paths[n++] = Rec(i).track->GetSourcePath();
    if (engine->QKSndEngOpen(m_soundParams[0], 0) == 0) return 0;
    int files = engine->QKSndEngNmlzExecute(paths, n, m_soundParams[0], 0, 0, 0, 0, 1,
                                            m_soundParams[1], m_soundParams[2]);
    int rc = 0;
    // Result i belongs to track i + 1 only if there is one file per path, so any other number is
    // an error.
    if (files == n) {
        for (int i = 0; i < n; ++i) {
            LPCSTR out = engine->QKSndEngGetFile(i);
            size_t len = out ? std::strlen(out) : 0;
            // Allocated with new[] because SetConvertedFile takes ownership and releases it with
            // delete[]. The zero-initialised extra bytes terminate the copied path.
            char* copy = new (std::nothrow) char[len + 10]();
            if (!copy) {
                rc = TRACKERR_NO_MEMORY;
                // Leaves only the loop, so the engine is still closed below. Tracks served before
                // this keep their files.
                break;
            }
            if (len) std::memcpy(copy, out, len);
            Rec(i + 1).track->SetConvertedFile(copy);
        }
    } else {
        rc = TRACKLIST_ERR_SOUND_ENGINE;
    }
    engine->QKSndEngClose();
    return rc;
}

// Works from the last track to the first and stops at the first error. Sound processing is
// switched off in any case, so it has to be requested again before the next Prepare.
int CTrackList::CleanupTracks(int value) {
    int rc = 0;
    if (m_cleanup) {
        for (int i = m_count; i >= 1; --i) {
            rc = Rec(i).track->Cleanup(value);
            if (rc) break;
        }
    }
    m_soundOn = 0;
    return rc;
}

int CTrackList::GetPostGap(int index, int* out) {
    if (!ValidIndex(index) || !out) return TRACKLIST_ERR_RANGE;
    *out = Rec(index).postGap;
    return 0;
}

// Returns the gap after Layout has stretched it for short tracks, whereas GetPostGap returns the
// requested one. As in the other getters that run Layout, the output is written even when Layout
// fails and may then date from an earlier run, so check the result first.
int CTrackList::GetEffectivePostGap(int index, int* out) {
    if (!ValidIndex(index) || !out) return TRACKLIST_ERR_RANGE;
    int rc = Layout();
    *out = Rec(index).effectivePostGap;
    return rc;
}

int CTrackList::SetPostGap(int index, int blocks) {
    // A negative gap would start a track inside the one before it: the layout would overlap.
    if (!ValidIndex(index) || blocks < 0) return TRACKLIST_ERR_RANGE;
    Rec(index).postGap = blocks;
    return 0;
}

int CTrackList::GetIsrc(int index, LPSTR out) {
    if (!out) return TRACKLIST_ERR_RANGE;
    out[0] = '\0';
    if (!ValidIndex(index)) return TRACKLIST_ERR_RANGE;
    CopyText(out, kIsrcSize, Rec(index).isrc);
    return 0;
}

// Text of 13 or more characters is refused, not cut, because a shortened code would be a different
// code.
int CTrackList::SetIsrc(int index, LPCSTR text) {
    if (!ValidIndex(index) || !text || std::strlen(text) >= 13) return TRACKLIST_ERR_RANGE;
    CopyText(Rec(index).isrc, kIsrcSize, text);
    return 0;
}

// An index outside the list, not just 0, selects the disc's own texts, so a title set for track 6
// of a 5-track list becomes the disc title. Null is returned only for a block other than 1 or 2.
char* CTrackList::TextSlot(int index, bool title, int block) {
    if (block != 1 && block != 2) return nullptr;
    if (index <= 0 || index > m_count) {
        if (title) return block == 1 ? m_discTitle1 : m_discTitle2;
        return block == 1 ? m_discPerformer1 : m_discPerformer2;
    }
    TrackRecord& r = Rec(index);
    if (title) return block == 1 ? r.title1 : r.title2;
    return block == 1 ? r.performer1 : r.performer2;
}

int CTrackList::SetTitle(int index, LPCSTR text, int block) {
    char* slot = TextSlot(index, true, block);
    if (!slot || !text) return TRACKLIST_ERR_RANGE;
    SetCdText(slot, text);
    return 0;
}

// The caller's buffer must hold kCdTextSize bytes. It is emptied first, so it reads as "" when the
// block number is refused.
int CTrackList::GetTitle(int index, LPSTR out, int block) {
    if (!out) return TRACKLIST_ERR_RANGE;
    out[0] = '\0';
    char* slot = TextSlot(index, true, block);
    if (!slot) return TRACKLIST_ERR_RANGE;
    CopyText(out, kCdTextSize, slot);
    return 0;
}

int CTrackList::SetPerformer(int index, LPCSTR text, int block) {
    char* slot = TextSlot(index, false, block);
    if (!slot || !text) return TRACKLIST_ERR_RANGE;
    SetCdText(slot, text);
    return 0;
}

int CTrackList::GetPerformer(int index, LPSTR out, int block) {
    if (!out) return TRACKLIST_ERR_RANGE;
    out[0] = '\0';
    char* slot = TextSlot(index, false, block);
    if (!slot) return TRACKLIST_ERR_RANGE;
    CopyText(out, kCdTextSize, slot);
    return 0;
}

void CTrackList::SetCdTextBlocks(int mask) { m_cdTextMask = mask; }
int CTrackList::GetCdTextBlocks() { return m_cdTextMask; }

// Needs at least one text block, a first session not written track-at-once, and either an audio
// disc or a CD Extra.
int CTrackList::IsCdTextEnabled() {
    if (m_cdTextMask == 0 || m_trackAtOnce[1] == 1) return 0;
    return (GetPhysicalType() == 1 || IsCdExtra()) ? 1 : 0;
}

// True for exactly two sessions, the first all audio and the second a single data track. Ten audio
// tracks plus one data track in session 2 qualify; a second track in session 2 does not.
int CTrackList::IsCdExtra() {
    if (m_count < 2 || m_sessionCount != 2) return 0;
    int dataInSecond = 0, inSecond = 0;
    for (int i = 1; i <= m_count; ++i) {
        const TrackRecord& r = Rec(i);
        const int mode = r.track->GetModeCode();
        if (r.session == 1) {
            if (mode != 0) return 0;
        } else {
            ++inSecond;
            if (mode != 0) ++dataInSecond;
        }
    }
    return (inSecond == 1 && dataInSecond == 1) ? 1 : 0;
}

int CTrackList::GetPreGap(int index, int* out) {
    if (!ValidIndex(index) || !out) return TRACKLIST_ERR_RANGE;
    *out = Rec(index).preGap;
    return 0;
}

// Layout may replace the stored value: in track-at-once mode each track gets 150, and track 1 gets
// 150 if its two gaps together are shorter. The earlier value is not kept, so switching the write
// mode back does not restore it.
int CTrackList::SetPreGap(int index, int blocks) {
    // A negative gap would start a track inside the one before it: the layout would overlap.
    if (!ValidIndex(index) || blocks < 0) return TRACKLIST_ERR_RANGE;
    Rec(index).preGap = blocks;
    return 0;
}

int CTrackList::GetExtraPreGap(int index, int* out) {
    if (!ValidIndex(index) || !out) return TRACKLIST_ERR_RANGE;
    *out = Rec(index).extraPreGap;
    return 0;
}

int CTrackList::SetExtraPreGap(int index, int blocks) {
    // A negative gap would start a track inside the one before it: the layout would overlap.
    if (!ValidIndex(index) || blocks < 0) return TRACKLIST_ERR_RANGE;
    Rec(index).extraPreGap = blocks;
    return 0;
}

// The flag is stored by position and not in the record, so moving or deleting tracks leaves it
// where it was.
int CTrackList::SetPreGapInSource(int trackNumber, int flag) {
    if (trackNumber < 1 || trackNumber > kMaxTracks) return TRACKLIST_ERR_RANGE;
    m_preGapInSource[trackNumber] = flag;
    return 0;
}

int CTrackList::GetPreGapInSource(int trackNumber) {
    if (trackNumber < 1 || trackNumber > kMaxTracks) return 0;
    return m_preGapInSource[trackNumber];
}

int CTrackList::GetCatalog(int session, LPSTR out) {
    if (!out) return TRACKLIST_ERR_RANGE;
    out[0] = '\0';
    if (session < 1 || session > kMaxSessions) return TRACKLIST_ERR_RANGE;
    CopyText(out, kCatalogSize, m_catalog[session]);
    return 0;
}

int CTrackList::SetCatalog(int session, LPCSTR text) {
    if (session < 1 || session > kMaxSessions || !text || std::strlen(text) > 13)
        return TRACKLIST_ERR_RANGE;
    CopyText(m_catalog[session], kCatalogSize, text);
    return 0;
}

// Free numbering widens the range from 1 to 99 to 0 to 65535.
int CTrackList::SetFirstTrackNumber(int number) {
    if (!m_freeNumbering && (number < 1 || number > 99)) return TRACKLIST_ERR_RANGE;
    // The number is kept in 16 bits: a larger one would silently become another number.
    if (number < 0 || number > 0xFFFF) return TRACKLIST_ERR_RANGE;
    m_firstTrack = static_cast<WORD>(number);
    return 0;
}

int CTrackList::GetFirstTrackNumber() { return m_firstTrack; }

int CTrackList::SetOpenNext(int value) {
    if (m_trackAtOnce[1] != 1) return TRACKLIST_ERR_OPEN_NEXT;
    m_openNext = static_cast<WORD>(value);
    return 0;
}

int CTrackList::GetOpenNext() { return m_openNext; }
void CTrackList::SetSpareValue(int value) { m_spareValue = value; }
int CTrackList::GetSpareValue() { return m_spareValue; }

int CTrackList::GetTrackTotalLength(int index, int* out) {
    if (!ValidIndex(index) || !out) return TRACKLIST_ERR_RANGE;
    int rc = Layout();
    *out = Rec(index).totalLength;
    return rc;
}

int CTrackList::GetTotalBlocks(int* out) {
    if (!out) return TRACKLIST_ERR_RANGE;
    int rc = Layout();
    *out = m_totalBlocks;
    return rc;
}

int CTrackList::GetDataBlocks(int* out) {
    if (!out) return TRACKLIST_ERR_RANGE;
    int rc = Layout();
    *out = m_dataBlocks;
    return rc;
}

int CTrackList::GetLeadOutAddress(int* out) {
    if (!out) return TRACKLIST_ERR_RANGE;
    int rc = Layout();
    *out = m_leadOut;
    return rc;
}

// Sums the total lengths before the track without the gaps between sessions, so from session 2 on
// it is lower than GetTrackStart. If track 1 takes 1150 blocks, track 2 with a 150-block pre-gap
// lies at 1150 + 150 - 150 = 1150; in session 2 GetTrackStart would give 12400.
int CTrackList::GetTrackDataAddress(int index, int* out) {
    if (!ValidIndex(index) || !out) return TRACKLIST_ERR_RANGE;
    int rc = Layout();
    if (index == 1) {
        *out = 0;
        return rc;
    }
    int sum = 0;
    for (int i = 1; i < index; ++i) sum += Rec(i).totalLength;
    *out = sum + Rec(index).extraPreGap + Rec(index).preGap - 150;
    return rc;
}

int CTrackList::GetTrackSession(int index, int* out) {
    if (!ValidIndex(index) || !out) return TRACKLIST_ERR_RANGE;
    *out = Rec(index).session;
    return 0;
}

int CTrackList::GetSessionWriteMode(int session) {
    // The value 99 marks a bad session, since 0 and 1 are real modes.
    if (session < 1 || session > m_sessionCount) return 99;
    return m_trackAtOnce[session];
}

int CTrackList::SetSessionWriteMode(int session, int trackAtOnce) {
    if (session < 1 || session > m_sessionCount) return TRACKLIST_ERR_SESSION;
    m_trackAtOnce[session] = trackAtOnce;
    m_runOut[session] = trackAtOnce == 1 ? 2 : 0;
    return 0;
}

// Sessions must run upward without holes, so a track may join only the session of its predecessor
// or the one after it. All later tracks are pulled along: in a 5-track, one-session list, session
// 2 for track 4 gives 1, 1, 1, 2, 2. Choosing session 1 for track 4 afterwards merges everything
// again.
int CTrackList::SetTrackSession(int session, int index) {
    if (!ValidIndex(index)) return TRACKLIST_ERR_RANGE;
    if (session <= 0 || session > m_sessionCount + 1 || session > kMaxSessions)
        return TRACKLIST_ERR_SESSION;
    if (index == 1 && session != 1) return TRACKLIST_ERR_SESSION;
    if (index > 1) {
        const int previous = Rec(index - 1).session;
        if (session != previous && session != previous + 1) return TRACKLIST_ERR_SESSION;
    }
    for (int i = index; i <= m_count; ++i) Rec(i).session = static_cast<WORD>(session);
    m_sessionCount = Rec(m_count).session;
    return 0;
}

int CTrackList::GetSessionCount() { return m_sessionCount; }

// Both ends are inclusive. Tracks count from 1, so 0 can stand for "not found".
int CTrackList::GetSessionTracks(int session, int* first, int* last) {
    int f = 0, l = 0;
    for (int i = 1; i <= m_count; ++i) {
        if (Rec(i).session == session) {
            if (!f) f = i;
            l = i;
        }
    }
    if (!f) return TRACKLIST_ERR_SESSION;
    if (first) *first = f;
    if (last) *last = l;
    return 0;
}

// Does not move the track: Layout compares the address with the one it computes and fails if they
// differ. The value -1 removes the condition.
int CTrackList::SetFixedStart(int index, int address) {
    if (!ValidIndex(index)) return TRACKLIST_ERR_RANGE;
    Rec(index).fixedStart = address;
    return 0;
}

int CTrackList::GetTrackStart(int index, int* out) {
    if (!ValidIndex(index) || !out) return TRACKLIST_ERR_RANGE;
    int rc = Layout();
    *out = Rec(index).fixedStart != -1 ? Rec(index).fixedStart : Rec(index).start;
    return rc;
}

void CTrackList::SetAudioRunOut(int flag) { m_audioRunOut = flag; }
int CTrackList::GetAudioRunOut() { return m_audioRunOut; }
void CTrackList::SetPrepareCheck(int flag) { m_prepareCheck = flag; }
void CTrackList::SetCleanup(int flag) { m_cleanup = flag; }
void CTrackList::SetNoRunOut(int flag) { m_noRunOut = flag; }
void CTrackList::SetFreeNumbering(int flag) { m_freeNumbering = flag; }
int CTrackList::GetFreeNumbering() { return m_freeNumbering; }
int CTrackList::IsAudioKind(int kind) { return IsAudio(kind) ? 1 : 0; }

// Affects only Video CD builders created afterwards, so it must be called before the first MPEG
// track is added.
void CTrackList::SetPlaybackControl(int flag) {
    if (m_policy) m_policy->SetPlaybackControl(flag);
}

void CTrackList::SetSoundProcessing(int on, CSoundEngine* engine, int param1, int param2,
                                    int param3) {
    m_soundOn = on;
    m_soundEngine = engine;
    m_soundParams[0] = param1;
    m_soundParams[1] = param2;
    m_soundParams[2] = param3;
}

void CTrackList::SetEngineFlag(int value) { m_engineFlag = value; }
int CTrackList::GetEngineFlag() { return m_engineFlag; }

int CTrackList::IsImageCopy() {
    if (m_count == 0) return 0;
    switch (Rec(1).track->GetKind(nullptr)) {
    case 1: case 3: case 5: case 14: case 15: case 16: case 17: case 18:
    case 31: case 33: case 40: case 41: case 43:
        return 1;
    default:
        return 0;
    }
}

void CTrackList::SetSpareFlag(int value) { m_spareFlag = value; }

int CTrackList::GetSessionRunOut(int session) const {
    if (session < 1 || session > kMaxSessions) return 0;
    return m_runOut[session];
}

// Walks the tracks once, carrying the next free address, and writes gaps, starts and lengths back
// into the records. On an error it stops at once: later records and the lead-out keep their old
// values and the totals are partial.
int CTrackList::Layout() {
    m_totalBlocks = 0;
    m_dataBlocks = 0;
    // Starting at -150 puts the data of track 1 at address 0 after the standard 150-block pre-gap.
    int address = -150;
    int previousSession = 1;
    if (m_count >= 1 && Rec(1).extraPreGap + Rec(1).preGap < 150) {
        Rec(1).extraPreGap = 0;
        Rec(1).preGap = 150;
    }
    for (int i = 1; i <= m_count; ++i) {
        TrackRecord& r = Rec(i);
        if (r.session > previousSession)
            address += previousSession == 1 ? kFirstSessionGap : kLaterSessionGap;
        int length = static_cast<int>(r.track->GetBlockCount());
        // These blocks already contain the pre-gap, which would otherwise be counted twice. A
        // source of 5000 blocks with a 150-block gap leaves 4850, so the total is 5000 again. A
        // source shorter than its gaps stays unchanged, as the length would become negative.
        if (i > 1 && m_preGapInSource[i] && length >= r.extraPreGap + r.preGap)
            length -= r.extraPreGap + r.preGap;
        r.effectivePostGap = r.postGap;
        // A track is at least 300 blocks, four seconds at 75 blocks per second. A 200-block track
        // with a post-gap of 50 reaches only 250, so its effective gap becomes 100; the requested
        // gap stays in postGap.
        if (length + r.postGap < 300) r.effectivePostGap = 300 - length;
        if (m_trackAtOnce[1] == 1) {
            r.extraPreGap = 0;
            r.preGap = 150;
        }
        const int mode = r.track->GetModeCode();
        // The audio run-out flag matters only for mode codes 0 and 1; other modes take the
        // session's run-out regardless. The no-run-out option overrides both.
        int runOut = (m_audioRunOut || (mode != 0 && mode != 1)) ? GetSessionRunOut(r.session) : 0;
        if (m_noRunOut) runOut = 0;
        r.start = address + r.extraPreGap + r.preGap;
        if (r.fixedStart != -1 && r.fixedStart != r.start) return TRACKLIST_ERR_FIXED_START;
        r.totalLength = r.extraPreGap + r.preGap + length + r.effectivePostGap + runOut;
        address += r.totalLength;
        m_totalBlocks += r.totalLength;
        m_dataBlocks += length + r.effectivePostGap;
        // Adds the same gap to the total that was added to the address above. Testing for session
        // 2 matches testing for a previous session of 1, because sessions follow each other
        // without holes.
        if (i > 1 && r.session != Rec(i - 1).session)
            m_totalBlocks += r.session == 2 ? kFirstSessionGap : kLaterSessionGap;
        previousSession = r.session;
    }
    m_leadOut = address;
    // The first 150 blocks lie before address 0. A single 1000-block track written track-at-once
    // takes 150 + 1000 + 2 = 1152 blocks, giving a total of 1002, equal to the lead-out address.
    if (m_count >= 1) m_totalBlocks -= 150;
    // A plain Video CD tells its menu-segment maker whether the first movie is not NTSC.
    if (m_count >= 2 && m_policy && !m_policy->IsPlaybackControl()) {
        // Repeated on each successful layout, so replacing track 2 updates the word. If track 2 is
        // not an MPEG track, the word is 0.
        if (auto* vcd = dynamic_cast<CVcdBuilder*>(Rec(1).track)) {
            auto* mpeg = dynamic_cast<CMpegTrack*>(Rec(2).track);
            vcd->MenuSegmentMaker().SetFirstWord(mpeg && mpeg->GetVideoFormat() != kVcdFormatNtsc ? 1 : 0);
        }
    }
    return 0;
}

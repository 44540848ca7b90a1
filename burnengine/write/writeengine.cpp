/*
 * Writes a track list to disc as a state machine: WriteTracks classifies the medium, sets up the
 * buffers and then calls Step until the state is WSTATE_DONE, and each handler does one piece of
 * work and chooses the next state. A pass runs from the session layout through track start, data,
 * post-gap and track end to the session end, and a test pass can lead back to the layout for the
 * real one. A handler that fails between the track start and the session end goes to
 * WSTATE_RECOVER; those before go to WSTATE_FINISH, which restores the drive's settings. status_
 * holds the state, the progress counters and the last result, and is what the callbacks see. The
 * flags set by ClassifyMedium steer nearly all later choices, so it must run first.
 */
#include "burnengine/write/writeengine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "burnengine/drive/drivedevice.h"
#include "burnengine/drive/driverproxy.h"
#include "burnengine/image/fs/udfbuilder.h"
#include "burnengine/image/cdtext/cdtext.h"
#include "burnengine/image/track/datatrack.h"
#include "burnengine/image/track/tracklist.h"
#include "burnengine/write/keystate.h"
#include "burnengine/write/shredder.h"
#include "drivers/core/sff_records.h"
#include "platform/base/byteorder.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"

namespace {

bool In(int value, std::initializer_list<int> list) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Microseconds of a clock that never runs backwards; this is why OnStartSession sets usPerTick_ to
// 1.0.
int64_t Ticks() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The driver's loop callback during a write: the library's exports pass no window, so there
// is nothing to pump; the engine hands a stop the client asked for to the driver.
void DriverLoop(DWORD_PTR engine) { reinterpret_cast<CWriteEngine*>(engine)->OnDriverLoop(); }

// The record is cleared before the request flags are set, so fields the driver leaves alone read
// as 0. Returns the driver's code, 0 on success.
int ReadMedium(CDriverProxy* proxy, SffMediaInfo3* record) {
    std::memset(record, 0, sizeof(*record));
    record->requestFlags = 3;
    return proxy->GetMediaInfo3(record);
}

}  // namespace

void CWriteEngine::OnDriverLoop() {
    // Closing a track or session sends no progress of its own, so the status callback hears
    // of each round of the drive wait there and the client can answer it with a stop.
    if (statusProc_ && (status_.state == WSTATE_END_TRACK || status_.state == WSTATE_END_SESSION)) {
        // The closing-wait state goes into a copy: Step and the recovery go by status_.state,
        // which must still name the closing state when the driver call returns.
        WriteEngineStatus round = status_;
        round.state = ENGINE_CLOSING_WAIT;
        statusProc_(&round, statusUser_);
    }
    // Only the driver's flag is set here. cancel_ is read in WriteTracks between steps, so it
    // cannot reach a driver call that is still waiting.
    if (cancelProc_ && cancelProc_(status_.state, cancelUser_)) proxy_->Context()->cancelRequested = 1;
}

// ---- Audio-master switch ----------------------------------------------------------------------

namespace {
// Reads four little-endian words at bytes 44, 48, 52 and 56 of the drive record. The record starts
// zeroed, so what the call does not fill in reads as a missing capability.
void CapWords(CDriverProxy* proxy, DWORD* words) {
    BYTE record[256] = {};
    proxy->GetDriveInfo3(record);
    for (int i = 0; i < 4; ++i) words[i] = plat::GetLe32(record + 44 + 4 * i);
}
}  // namespace

BOOL CAudioMasterSwitch::IsSupported(CDriverProxy* proxy) {
    DWORD w[4];
    CapWords(proxy, w);
    return (w[1] & 0x4) || (w[2] & 0x4000) ? TRUE : FALSE;
}

BOOL CAudioMasterSwitch::IsSupportedByFeature(CDriverProxy* proxy) {
    DWORD w[4];
    CapWords(proxy, w);
    return (w[2] & 0x4000) ? TRUE : FALSE;
}

// Answers 0 for a drive without the switch as well, so a result of 0 does not prove that the mode
// was changed.
int CAudioMasterSwitch::SetMode(CDriverProxy* proxy, BOOL on) {
    if (!IsSupported(proxy)) return 0;
    return proxy->Call(98, static_cast<DWORD>(on ? 1 : 0));
}

BOOL CAudioMasterSwitch::GetMode(CDriverProxy* proxy) {
    if (!IsSupported(proxy)) return FALSE;
    // Starts at 0, so a call that fails without an answer reads as switched off.
    DWORD flag = 0;
    proxy->Call(99, &flag);
    return flag ? TRUE : FALSE;
}

// A medium whose record cannot be read does not qualify. Otherwise it must be write-once, hold no
// recorded track and have at least 328500 free blocks.
BOOL CAudioMasterSwitch::MediumQualifies(CDriverProxy* proxy) {
    SffMediaInfo3 m;
    if (ReadMedium(proxy, &m) != 0) return FALSE;
    return m.rewritable == 0 && m.freeBlocks >= 328500 && m.recordedTrackCount == 0 ? TRUE : FALSE;
}

BOOL CAudioMasterSwitch::IsSingleSession(CTrackList* list) {
    return list && list->GetSessionCount() == 1 ? TRUE : FALSE;
}

// ---- Object -------------------------------------------------------------------------------------

CWriteEngine::CWriteEngine() { Reset(); }

CWriteEngine::~CWriteEngine() {
    // The producer thread fills ring_ from the tracks, so it has to end before the ring is freed.
    cache_.Stop();
    FreeBuffers(1);
    delete[] rows_;
    delete[] cdTextPacks_;
    delete[] perfDescriptors_;
    delete shredder_;
}

// Sets the options and the run's state to their defaults: test pass, then real pass, with recovery
// and eject on and source erasing off. Buffers, callbacks and the track list are not touched.
void CWriteEngine::Reset() {
    verifyByCommand_ = verifyByReadBack_ = 0;
    ejectAfter_ = 1;
    recover_ = 1;
    leaveOpen_ = 0;
    skipMediumCheck_ = 0;
    imageOnly_ = 0;
    fixedPackets_ = 0;
    fixedPacketStart_ = 0;
    reloadBeforeVerify_ = 0;
    verifyTimeout_ = 60000;
    // 255 means that no changer slot is selected; OnCapacity then sends no slot to the drive.
    changerSlot_ = 255;
    pumpWindow_ = nullptr;
    // Mode 1 is a test pass alone, 2 the real pass alone and 3 a test pass followed by the real
    // one.
    mode_ = 3;
    testPass_ = 0;
    passKind_ = 0;
    session_ = 1;
    cancel_ = 0;
    planCommand_ = planReadBack_ = 0;
    eraseSources_ = 0;
    std::memset(&status_, 0, sizeof(status_));
    status_.mode = 3;
    status_.state = WSTATE_START;
}

// Track numbers start at 1. A missing list or a number out of range gives null, which callers must
// expect.
CTrack* CWriteEngine::Track(int number) {
    if (!list_ || number < 1 || number > list_->GetTrackCount()) return nullptr;
    return list_->GetTrack(number);
}

// The -1 for a missing track is in none of the kind sets, so such a track takes no data-track
// branch.
int CWriteEngine::TrackKind(int number) {
    CTrack* t = Track(number);
    return t ? t->GetKind(nullptr) : -1;
}

// Closes the current track only if OnStartTrack opened it; a track read through the cache is left
// alone. Clearing the flag makes repeated calls harmless, which matters because both the failure
// paths and the post-gap call this.
void CWriteEngine::CloseOwnTrack() {
    if (openedHere_ && track_) track_->Close();
    openedHere_ = 0;
}

// ---- Buffers ---------------------------------------------------------------------------------------

int CWriteEngine::SetTrackCacheUse(int data, int videoCd, int other) {
    // Marks each track as cached or not by its kind. The answer is 1 when at least one track is
    // cached, and it decides whether AllocateBuffers creates a ring at all.
    int any = 0;
    const int count = list_ ? list_->GetTrackCount() : 0;
    for (int n = 1; n <= count; ++n) {
        CTrack* t = Track(n);
        if (!t) continue;
        const int kind = t->GetKind(nullptr);
        const int choice = In(kind, {0, 30, 38, 40}) ? data : kind == 35 ? videoCd : other;
        t->SetCached(choice ? 1 : 0);
        if (choice) any = 1;
    }
    return any;
}

DWORD CWriteEngine::ChooseBlocksPerWrite(DWORD transferSize, int* packetAligned) {
    (void)transferSize;
    // The rules below run from general to specific and a later one overrides an earlier one. A 0
    // that survives to the end means no prescribed size, and AllocateBuffers then derives one from
    // the 64 KB buffer.
    DWORD blocks = 0;
    int aligned = 0;
    if (proxy_->Context()->command.bridgeController) blocks = 24;
    if (caps_[2] & 0x8) {
        DWORD length = 0;  // the driver's fixed write length comes back through its out value
        if (proxy_->Call(104, &length) == 0 && length > 0 && length < 0x10000) blocks = length;
    }
    if (incremental_) {
        blocks = 16;
        // An aligned size makes OnWriteData and OnWritePostgap always send full runs, with the
        // last one padded.
        aligned = 1;
    }
    if (dvd_ && list_ && list_->GetSessionCount() > 1) {
        if (In(profile_, {0x11, 0x13, 0x14, 0x17})) blocks = 16, aligned = 1;
        else if (In(profile_, {0x53, 0x5A})) blocks = 32, aligned = 1;
    }
    if (fixedPackets_) {
        // The driver's fixed-packet record: track, mode, start, packet size (+8), track size.
        DWORD flag = 0;
        BYTE info[16] = {};
        if (proxy_->Call(149, &flag, static_cast<void*>(info)) == 0 && flag && plat::GetLe32(info + 8))
            blocks = plat::GetLe32(info + 8);
    }
    // The transfer limit comes last because it must hold for whatever was chosen above. With a
    // limit of 65536, a choice of 32 or of 0 becomes 16, while 24 stays 24. A reported limit of 0
    // changes nothing.
    const DWORD maxTransfer = proxy_->GetMaxTransferLength();
    if (maxTransfer != 0 && maxTransfer < 79968 && (blocks > 31 || blocks == 0)) blocks = 16;
    if (packetAligned) *packetAligned = aligned;
    return blocks;
}

int CWriteEngine::AllocateBuffers(int readAheadSlots, int useCache) {
    transferSize_ = 65536;
    DWORD blocks = ChooseBlocksPerWrite(transferSize_, &packetAligned_);
    // Used for tracks beyond the size table. Without a prescribed size it is 65536 / 2352 = 27
    // blocks, which fits the buffer for blocks of up to 2352 bytes.
    defaultBlocksPerWrite_ = blocks ? blocks : 65536 / 2352;
    const int count = list_->GetTrackCount();
    for (int n = 1; n <= count && n <= kWriteSizeEntries; ++n) {
        CTrack* t = Track(n);
        const DWORD size = t ? t->GetBlockSize() : 2048;
        // A block size of 0 would divide by zero below.
        if (size == 0) continue;
        // The count carries over from track to track and can only shrink. A 2048-byte track first
        // gives 32; a 2352-byte track after it would need 75264 bytes, so the count drops to 27
        // and stays 27 for the tracks that follow.
        if (blocks == 0) blocks = 65536 / size;
        if (blocks * size > 65536) blocks = 65536 / size;
        sizes_[n - 1].blocks = blocks;
        sizes_[n - 1].bytes = blocks * size;
    }
    // Frees what an earlier run left behind and ends a producer still using the old ring, before
    // the pointers are overwritten.
    FreeBuffers(1);
    workBuffer_ = new (std::nothrow) BYTE[65536];
    readBackBuffer_ = new (std::nothrow) BYTE[65536];
    dataBuffer_ = new (std::nothrow) BYTE[65536];
    if (useCache) {
        // The ring gets 30 slots of 64 KB on top of those asked for: 20 slots give 50 * 65536 =
        // 3276800 bytes.
        ringSize_ = static_cast<DWORD>(readAheadSlots + 30) * 65536;
        ring_ = new (std::nothrow) BYTE[ringSize_];
    }
    // A partial success is undone as a whole, so later code finds either all the buffers or none.
    if (!workBuffer_ || !readBackBuffer_ || !dataBuffer_ || (useCache && !ring_)) {
        FreeBuffers(1);
        return WENGINE_ERR_NO_MEMORY;
    }
    return 0;
}

// The pointers are set to null after the release, so the call can be repeated. ring_ doubles as
// the sign that the cache is in use, which OnStartSession tests.
void CWriteEngine::FreeBuffers(int freeRing) {
    if (freeRing) {
        cache_.Stop();
        delete[] ring_;
        ring_ = nullptr;
        ringSize_ = 0;
    }
    delete[] workBuffer_;
    delete[] readBackBuffer_;
    delete[] dataBuffer_;
    workBuffer_ = readBackBuffer_ = dataBuffer_ = nullptr;
}

// Sent at set-up and again before the real pass that follows a test pass; a drive without the
// capability bit is not asked.
void CWriteEngine::ResetUnderrunCounter() {
    if (caps_[0] & 0x10000) proxy_->Call(82, static_cast<DWORD>(0));
}

// ---- Medium classification and checks ------------------------------------------------------------

void CWriteEngine::AudioMasterSwitch() {
    CAudioMasterSwitch am;
    // The mode is switched off before the medium is examined and comes on again only if this
    // medium qualifies, so a setting from an earlier disc does not carry over.
    if (am.GetMode(proxy_)) am.SetMode(proxy_, FALSE);
    if (am.MediumQualifies(proxy_)) am.SetMode(proxy_, TRUE);
}

// Fills caps_, profile_ and the medium flags from the drive. WriteTracks calls it once per run,
// before the mode, the block sizes and the medium checks, all of which read these fields; the
// sessions and passes that follow use the same values.
void CWriteEngine::ClassifyMedium() {
    CDriveDevice device;
    CDvdRamDriver bdQueries;
    BYTE record[256] = {};
    proxy_->GetDriveInfo3(record);
    for (int i = 0; i < 4; ++i) caps_[i] = plat::GetLe32(record + 44 + 4 * i);
    profile_ = MediumProfile(proxy_);
    dvd_ = device.IsDvdMedium(proxy_) ? 1 : 0;
    bd_ = bdQueries.IsBdMedium(proxy_) ? 1 : 0;
    dvdPlus_ = device.IsDvdPlusMedium(proxy_) ? 1 : 0;
    dvdRam_ = device.IsDvdRamMedium(proxy_, nullptr, nullptr) ? 1 : 0;
    overwritable_ = device.IsDvdPlusRwMedium(proxy_, nullptr) ? 1 : 0;
    const BOOL listAppendable = list_ && list_->GetWriteMode() == 1 && list_->GetOpenNext() ? TRUE : FALSE;
    incremental_ = device.IsAppendableDvdMinus(listAppendable, proxy_) ? 1 : 0;
    dvdMinusRwClass_ = device.IsDvdMinusRw(listAppendable, proxy_) ? 1 : 0;
    // Set for a rewritable BD, and for an HD DVD-RW when the list's write mode is 1. Such media
    // skip the search for the next track before the write and go through FinishFileSystem at the
    // session end.
    randomWrite_ = bdQueries.GetBdReSize(proxy_, nullptr) ||
                           (list_ && list_->GetWriteMode() == 1 && device.IsHdDvdRwMedium(proxy_, nullptr))
                       ? 1
                       : 0;
}

int CWriteEngine::CheckMedium() {
    // Drops the descriptors read for an earlier medium; they would otherwise go on steering the
    // speed shown by OnWriteData.
    SetSpeedDescriptors(nullptr, 0);
    // Leaves freeKnown_ at 0, which makes CheckSessionCapacity skip its space check too.
    if (fixedPackets_) return 0;
    const int count = list_->GetTrackCount();
    if (count == 0) return WENGINE_ERR_EMPTY;
    SffMediaInfo3 medium;
    int rc = ReadMedium(proxy_, &medium);
    if (rc != 0) return rc;
    tracksOnDisc_ = medium.recordedTrackCount;
    // The tracks already on the disc count as well. With a limit of 99, a disc of 95 tracks takes
    // 4 more and refuses 5; at exactly 99 the write is allowed, but the list is no longer left
    // open for another session.
    const DWORD total = static_cast<DWORD>(count) + tracksOnDisc_;
    const DWORD limit = (caps_[0] & 0x100) ? 80 : 99;
    if (total > limit) return WENGINE_ERR_TOO_MANY_TRACKS;
    int neededBlocks = 0;
    // A BD has no pre-gaps, run-outs or session gaps: it needs the tracks' blocks and their
    // post-gaps alone (the list's data blocks), where a CD needs the whole layout.
    if (bd_)
        list_->GetDataBlocks(&neededBlocks);
    else
        list_->GetTotalBlocks(&neededBlocks);
    DWORD needed = neededBlocks > 0 ? static_cast<DWORD>(neededBlocks) : 0;
    DWORD free = medium.freeBlocks;
    freeBlocks_ = free;
    // Tells a count of 0 that was read from one that never was.
    freeKnown_ = 1;
    if (DiagnosticKeyHeld(kKeyShift) && DiagnosticKeyHeld('F')) {
        char text[64];
        std::snprintf(text, sizeof text, "Free:%d Data:%d", static_cast<int>(free), static_cast<int>(needed));
        DiagnosticMessage("Check", text);
        // Any result but 0 ends the run, so showing the figures also stops the write before it
        // starts.
        return 1;
    }
    if (free < needed) return WENGINE_ERR_NO_SPACE;
    if (packetAligned_) {
        // Aligned runs use up whole packets, so the need is rounded up to a multiple of 16: 100
        // blocks become 115 / 16 * 16 = 112. The space is then compared again, because the first
        // check used the unrounded figure.
        needed = (needed + 15) / 16 * 16;
        if (profile_ == 0x11 && tracksOnDisc_ == 0) {
            DWORD area = 0;
            if (proxy_->Call(136, &area) == 0 && area) free = area;
        }
        if (DiagnosticKeyHeld(kKeyShift) && DiagnosticKeyHeld('K')) {
            char text[64];
            std::snprintf(text, sizeof text, "Free:%d Data:%d", static_cast<int>(free), static_cast<int>(needed));
            DiagnosticMessage("Check", text);
            return 1;
        }
        if (free < needed) return WENGINE_ERR_NO_SPACE;
    }
    // The open-next setting belongs to the caller's list and may be cleared below. The old value
    // is kept and the change noted, so OnFinish can put it back on the failure paths too.
    savedOpenNext_ = list_->GetOpenNext();
    leaveOpenChanged_ = 1;
    // Media other than DVD get profile 0 and therefore always meet the space test below, where
    // another session must still fit: with 300000 blocks needed and 310000 free, 310000 is less
    // than 313500 and the list is not left open.
    const WORD sessionProfile = dvd_ ? profile_ : 0;
    if (total >= limit ||
        (!In(sessionProfile, {0x11, 0x13, 0x14, 0x15, 0x17}) && free < needed + 13500))
        list_->SetOpenNext(0);
    if (profile_ == 0x2B && !(caps_[2] & 0x20000000)) return WENGINE_ERR_PLUS_DUAL_LAYER;
    if (!dvd_ && !bd_) {
        if (caps_[0] & 0x4) {
            BYTE atip[28] = {};
            // A failed read does not refuse the disc; only a value that was read can.
            if (proxy_->Call(77, static_cast<DWORD>(sizeof(atip)), atip) == 0 && (atip[16] & 0x0F) > 5)
                return WENGINE_ERR_ATIP;
        }
        if ((caps_[0] & 0x10) && proxy_->IsSupportCdrwUS() == 0) return WENGINE_ERR_ULTRA_SPEED;
        // The media-type test answers through its out flag; a driver without it lets the
        // medium pass.
        auto mediaTypeSuits = [this] {
            DWORD suits = 1;
            proxy_->Call(89, &suits);
            return suits != 0;
        };
        if ((caps_[0] & 0x400000) && !mediaTypeSuits()) return WENGINE_ERR_MEDIA_TYPE;
        if ((caps_[2] & 0x1) && !mediaTypeSuits()) return WENGINE_ERR_MEDIA_TYPE2;
    } else if (dvd_) {
        if (profile_ == 0x1A && (caps_[3] & 0x800)) return WENGINE_ERR_PLUS_RW;
        const DWORD current = static_cast<DWORD>(proxy_->Call(125));
        DWORD suited = current;
        // The user is asked only when the driver suggests another value and a confirm callback is
        // set. Declining cancels the write; without a callback the current value stays.
        if (proxy_->Call(122, current, &suited) == 0 && suited != current && confirmProc_) {
            if (confirmProc_(255, confirmUser_)) proxy_->Call(124, suited);
            else return WENGINE_ERR_CANCELLED;
        }
    }
    DWORD hdBurn = 0;
    if (caps_[2] & 0x8000) proxy_->Call(129, &hdBurn);
    if (!dvd_ && !bd_ && !hdBurn && (caps_[1] & 0x40) && confirmProc_) {
        DWORD suited = 0;
        // Unlike the DVD query above, a failure here ends the check with the driver's error.
        rc = proxy_->Call(53, proxy_->GetSpeed(), &suited);
        if (rc != 0) return rc;
        if (suited != proxy_->GetSpeed()) {
            if (confirmProc_(static_cast<int>(suited), confirmUser_)) proxy_->SetSpeed(suited);
            else return WENGINE_ERR_CANCELLED;
        }
    }
    if (caps_[0] & 0x10000000) {
        const DWORD speed = proxy_->GetSpeed();
        if (speedQuery_ && (speed == 0x800 || speed == 0x200)) {
            proxy_->SetSpeedCode(speed);
            WORD size = 0;
            // The first call has no buffer and only asks for the size, the second fetches the
            // data. The copy is limited to the bytes allocated, in case the second call reports a
            // larger size than the first.
            if (proxy_->Call(86, static_cast<BYTE*>(nullptr), &size) == 0 && size) {
                std::vector<BYTE> read(size);
                if (proxy_->Call(86, read.data(), &size) == 0)
                    SetSpeedDescriptors(read.data(), std::min<DWORD>(size, static_cast<DWORD>(read.size())));
            }
        }
        DWORD slow = 0;
        if (proxy_->Call(87, &slow) == 0 && slow) return WENGINE_ERR_MEDIA_SPEED;
    }
    return 0;
}

int CWriteEngine::SupportsDiscStructure05(CDriverProxy* proxy, int* flag) {
    *flag = 0;
    // READ DISC STRUCTURE with format FFh asks for the list of structures the drive knows. It is
    // read twice: first the 4-byte header for the length, then the whole list. The return value is
    // 0 in all cases; the answer is in flag, which stays 0 when a command fails.
    BYTE cdb[12] = {0xAD, 0, 0, 0, 0, 0, 0, 0xFF, 0, 4, 0, 0};
    BYTE head[4] = {};
    if (proxy->Call(91, static_cast<const BYTE*>(cdb), static_cast<WORD>(12), static_cast<DWORD>(2),
                    static_cast<void*>(head), static_cast<DWORD>(4)) != 0)
        return 0;
    const DWORD length = static_cast<DWORD>(head[0]) << 8 | head[1];
    if (length < 4) return 0;
    // The length field does not count its own two bytes. A length of 10 gives 12 bytes in all: the
    // 4-byte header and two entries of 4 bytes. An entry counts when its format is 05h and bit 7
    // says that the drive accepts it for sending.
    const DWORD total = length + 2;
    std::vector<BYTE> data(total);
    cdb[8] = static_cast<BYTE>(total >> 8);
    cdb[9] = static_cast<BYTE>(total);
    if (proxy->Call(91, static_cast<const BYTE*>(cdb), static_cast<WORD>(12), static_cast<DWORD>(2),
                    static_cast<void*>(data.data()), total) != 0)
        return 0;
    for (DWORD at = 4; at + 4 <= total; at += 4)
        if (data[at] == 0x05 && (data[at + 1] & 0x80)) *flag = 1;
    return 0;
}

int CWriteEngine::SendDiscStructure05(CDriverProxy* proxy, BYTE value) {
    // SEND DISC STRUCTURE for format 05h with 8 bytes of parameters. The length field in the data
    // is 6, because it leaves out its own two bytes, and value goes into the first byte behind the
    // header.
    const BYTE cdb[12] = {0xBF, 0, 0, 0, 0, 0, 0, 0x05, 0, 0x08, 0, 0};
    BYTE data[8] = {0x00, 0x06, 0x00, 0x00, value, 0, 0, 0};
    return proxy->Call(91, cdb, static_cast<WORD>(12), static_cast<DWORD>(3), static_cast<void*>(data),
                       static_cast<DWORD>(8));
}

int CWriteEngine::CheckSessionCapacity(int session) {
    (void)session;
    discStructureFlag_ = 0;
    // Prepare comes before the checks, since they read the session start and the block count of
    // the first track.
    int rc = list_->Prepare(proxy_);
    if (rc == 0) rc = CheckDataTrackPlace();
    if (rc != 0) return rc;
    const int kind = TrackKind(1);
    // Only against the free blocks the medium check read: where it was skipped (fixed
    // packets) or no disc is written (image only), a count of 0 would refuse every data track.
    if (In(kind, {0, 38, 39}) && freeKnown_ && !imageOnly_) {
        CTrack* first = Track(1);
        int postgap = 0;
        if (tracksOnDisc_ >= 1 && static_cast<int>(tracksOnDisc_) <= list_->GetTrackCount())
            list_->GetEffectivePostGap(static_cast<int>(tracksOnDisc_), &postgap);
        if (static_cast<ULONGLONG>(first->GetBlockCount()) + static_cast<DWORD>(postgap) > freeBlocks_)
            return WENGINE_ERR_NO_SPACE;
    }
    // A data track that asks for the disc-structure setting of a DVD-R/RW written disc at
    // once gets it when the drive can take it; the finish state clears it again.
    if (In(kind, {0, 38, 39})) {
        auto* data = dynamic_cast<CDataTrack*>(Track(1));
        if (data && data->GetCustomFlag() && list_->GetSessionWriteMode(session_) == 0 &&
            In(profile_, {0x11, 0x14})) {
            int supported = 0;
            SupportsDiscStructure05(proxy_, &supported);
            if (supported) {
                // The flag is set whatever the drive answers, so OnFinish sends the value 0 again
                // in either case.
                discStructureFlag_ = 1;
                SendDiscStructure05(proxy_, 4);
            }
        }
    }
    return 0;
}

// ---- The disc before and after ---------------------------------------------------------------------

int CWriteEngine::CheckDiscBeforeWrite() {
    // Stays 0 on the early returns below. CheckDataTrackPlace then has nothing to compare and
    // passes, and CheckDiscAfterWrite passes too unless its caller must know the state.
    discChecked_ = 0;
    // A BD-RE that was never formatted has no user area: it is refused for that, where its
    // free space (none) would read as a disc without room.
    if (profile_ == 0x43 && !fixedPackets_ && IsUnformattedDisc(proxy_)) return WENGINE_ERR_NOT_FORMATTED;
    // Media written in place (and fixed packets at the caller's address) take any write
    // wherever it goes; there is no next track to find.
    if (fixedPackets_ || overwritable_ || dvdRam_ || randomWrite_ || profile_ == 0x13) return 0;
    DiscState state;
    if (ReadDiscState(proxy_, &state) != 0 || !state.known) {
        // A drive without the commands is written as before.
        proxy_->ClearLastError();
        return 0;
    }
    if (state.discStatus == 3) return 0;
    // Kept as the state to compare with: CheckDataTrackPlace uses its next track start, and
    // CheckDiscAfterWrite adds the list's tracks to its track count.
    discBefore_ = state;
    discChecked_ = 1;
    if (state.discStatus == 2) return WENGINE_ERR_DISC_CLOSED;
    if (state.unfinished) return WENGINE_ERR_DISC_UNFINISHED;
    // A CD whose first session holds tracks but was never closed (its close failed, or it
    // was left open) has no table of contents a drive will read, and the medium's figures
    // come from it: nothing can be added to such a disc.
    if (!dvd_ && !bd_ && state.lastSession == 1 && state.sessions <= 1 && state.recordedTracks > 0)
        return WENGINE_ERR_DISC_UNFINISHED;
    if (state.recordedTracks == 0) return 0;
    // Behind data already on the disc only tracks without addresses (audio) and file systems
    // the library lays out itself for where they land can go; a ready-made image holds
    // addresses counted from the start of the disc.
    const int count = list_->GetTrackCount();
    for (int n = 1; n <= count; ++n) {
        CTrack* t = Track(n);
        if (t && t->GetModeCode() != kModeAudio && !dynamic_cast<CDataTrack*>(t)) return WENGINE_ERR_TRACK_PLACE;
    }
    return 0;
}

// The addresses inside a file system are fixed once it is laid out, so one made for a different
// start than the disc's next track would be unreadable there. An empty disc, an unknown start or
// an image-only run has nothing to compare and passes.
int CWriteEngine::CheckDataTrackPlace() {
    if (!discChecked_ || discBefore_.recordedTracks == 0 || !discBefore_.startKnown || imageOnly_) return 0;
    auto* data = dynamic_cast<CDataTrack*>(Track(1));
    if (!data || !In(TrackKind(1), {0, 30, 38, 39})) return 0;
    return data->GetSessionStart() == discBefore_.nextTrackStart ? 0 : WENGINE_ERR_TRACK_PLACE;
}

// mustKnow decides what an unanswered question means: OnFinish lets a drive that cannot report its
// state pass, while the recovery must have proof and takes it as a failure. Except on a BD, a disc
// with 2 tracks before and 3 in the list must show 5.
int CWriteEngine::CheckDiscAfterWrite(bool mustKnow) {
    if (!discChecked_) return mustKnow ? WENGINE_ERR_DISC_STATE : 0;
    DiscState after;
    if (ReadDiscState(proxy_, &after) != 0 || !after.known) {
        proxy_->ClearLastError();
        return mustKnow ? WENGINE_ERR_DISC_STATE : 0;
    }
    if (after.unfinished || (after.lastSession == 1 && !leaveOpen_)) return WENGINE_ERR_DISC_STATE;
    // A BD's file system may take tracks of its own; elsewhere every list track is one track.
    if (!bd_ && after.recordedTracks != discBefore_.recordedTracks + list_->GetTrackCount())
        return WENGINE_ERR_DISC_STATE;
    return 0;
}

// Answers from recoverFrom_, which Step sets as a handler switches to WSTATE_RECOVER, so it is
// meaningful only while OnRecover runs. A test pass closes nothing on the disc and never counts.
bool CWriteEngine::FailedWhileClosing() {
    if (passKind_ != 2 || testPass_) return false;
    // Every block was written: the failure came while the session's last track or the
    // session itself was closed, in the list's last session.
    const bool closing = recoverFrom_ == WSTATE_END_SESSION ||
                         (recoverFrom_ == WSTATE_END_TRACK && status_.currentTrack >= sessionLast_);
    return closing && session_ >= std::max(1, list_->GetSessionCount());
}

// Goes by what the disc shows, not by the recovery's return code; a disc whose state cannot be
// read does not count as closed.
bool CWriteEngine::ClosedByRecovery() { return FailedWhileClosing() && CheckDiscAfterWrite(true) == 0; }

bool CWriteEngine::CloseAgainAfterRecovery() {
    if (!FailedWhileClosing() || list_->GetSessionWriteMode(session_) != 1) return false;
    // A close the client stopped stays stopped.
    if (cancel_ || status_.lastResult == kSffErrCancelled) return false;
    // The drive's recovery of an incremental DVD flushes its cache and closes nothing: with
    // the flush done, the track and then the session are closed as the end states close them.
    if (recoverFrom_ == WSTATE_END_TRACK && proxy_->EndTrack() != 0) return false;
    if (!leaveOpen_ && proxy_->EndSession() != 0) return false;
    return true;
}

// ---- Session layout ---------------------------------------------------------------------------------

int CWriteEngine::BuildSessionLayout() {
    // The driver's current description is the starting point: header is copied from it below, so
    // fields this method does not set keep their values.
    SffWriteDescription previous{};
    SffTrackRow* previousRows = nullptr;
    proxy_->GetWriteParams(&previous, &previousRows);
    // Only the engine's own table is released; a stream write's table belongs to the handle.
    if (previousRows && previousRows == rows_) proxy_->Context()->trackTable = nullptr;
    // The driver's pointer to the table has been cleared above; freeing the rows first would leave
    // it pointing at released memory.
    delete[] rows_;
    rows_ = nullptr;
    proxy_->SetWorkBuffer(workBuffer_, 65536);

    const int method = list_->GetSessionWriteMode(session_);
    if (method < 0 || method > 2) return WENGINE_ERR_WRITE_METHOD;
    int format = 0;
    switch (list_->GetPhysicalType()) {
        case 1: format = 0; break;
        case 2: format = 3; break;
        case 3: format = 4; break;
        case 5: format = 6; break;
        case 4: case 6: format = 5; break;
        default: return WENGINE_ERR_DISC_FORMAT;
    }
    int first = 0, last = 0;
    if (list_->GetSessionTracks(session_, &first, &last) != 0) return WENGINE_ERR_EMPTY;
    sessionFirst_ = first;
    sessionLast_ = last;
    const int sessions = std::max(1, list_->GetSessionCount());

    SffWriteDescription header = previous;
    header.writeMode = static_cast<DWORD>(method);
    header.discType = static_cast<DWORD>(format);
    header.trackCount = static_cast<SHORT>(last - first + 1);
    header.firstTrackNumber = static_cast<SHORT>(list_->GetFirstTrackNumber());
    // A session with another one behind it stays open. The last one follows the list's setting,
    // and only with write method 1; the other methods always close it.
    WORD next = session_ < sessions ? 1 : static_cast<WORD>(list_->GetOpenNext() ? 1 : 0);
    if (session_ >= sessions && method != 1) next = 0;
    header.keepOpen = next;
    std::memset(header.catalogNumber, 0, sizeof(header.catalogNumber));
    std::memset(header.reserved33, 0, sizeof(header.reserved33));
    if (method != 1) {
        char catalog[kCatalogSize] = {};
        list_->GetCatalog(session_, catalog);
        std::memcpy(header.catalogNumber, catalog, 13);
    }
    header.cdTextPresent = 0;
    header.cdTextPackCount = 0;
    header.cdTextPacks = nullptr;
    delete[] cdTextPacks_;
    cdTextPacks_ = nullptr;
    // CD-TEXT goes into the lead-in of the first session only. The header points straight at
    // cdTextPacks_, so the packs must live until the next layout or the destructor releases them.
    if (session_ == 1 && (caps_[1] & 0x400000) && list_->IsCdTextEnabled()) {
        CCdText text;
        const int packs = text.GetPackCount(list_, 1) + text.GetPackCount(list_, 2);
        if (packs > 0) {
            cdTextPacks_ = new (std::nothrow) BYTE[static_cast<size_t>(packs) * kCdTextLeadInPackSize];
            if (!cdTextPacks_) return WENGINE_ERR_NO_MEMORY;
            text.BuildLeadIn(list_, cdTextPacks_);
            header.cdTextPresent = 1;
            header.cdTextPackCount = static_cast<DWORD>(packs);
            header.cdTextPacks = cdTextPacks_;
        }
    }

    // The track and block counters start again for each session; OnWriteData and OnWritePostgap
    // add to them.
    status_.currentTrack = static_cast<int16_t>(first);
    status_.trackIndex = 1;
    status_.sessionTracks = static_cast<int16_t>(last - first + 1);
    status_.listTracks = static_cast<int16_t>(list_->GetTrackCount());
    status_.trackBlocksDone = status_.trackBlocks = status_.sessionBlocksDone = 0;

    const int count = last - first + 1;
    // The rows start zeroed, so fields that are set only for some tracks, such as the ISRC, are
    // defined in all of them.
    rows_ = new (std::nothrow) SffTrackRow[count]();
    if (!rows_) return WENGINE_ERR_NO_MEMORY;
    DWORD sessionBlocks = 0;
    for (int n = first; n <= last; ++n) {
        CTrack* t = Track(n);
        TrackRecord record;
        if (!t || list_->GetTrackRecord(n, &record) != 0) return WENGINE_ERR_EMPTY;
        SffTrackRow& row = rows_[n - first];
        int postgap = 0;
        list_->GetEffectivePostGap(n, &postgap);
        if (postgap < 0) postgap = 0;
        // Remembered by track number for OnStartTrack, which leaves entry 0 to hold the value of
        // the track being written.
        if (n <= kWriteSizeEntries) postgaps_[n] = static_cast<DWORD>(postgap);
        row.pregap = static_cast<DWORD>(std::max(0, record.preGap));
        row.pregapExtra = static_cast<DWORD>(std::max(0, record.extraPreGap));
        row.postgap = static_cast<DWORD>(postgap);
        row.dataBlocks = t->GetBlockCount();
        const int mode = t->GetModeCode();
        // Modes 0 and 1 become kind 0, modes 16 and 32 kind 1, and 17 to 20 and 33 to 36 kind 2.
        // Any other mode fails the layout before the drive has been given the session.
        if (mode == 0 || mode == 1) row.trackKind = 0;
        else if (mode == 16 || mode == 32) row.trackKind = 1;
        else if ((mode >= 17 && mode <= 20) || (mode >= 33 && mode <= 36)) row.trackKind = 2;
        else return WENGINE_ERR_SECTOR_MODE;
        row.sourceBlockSize = static_cast<WORD>(t->GetBlockSize());
        WORD flags = 0;
        // The flags are gathered in one word and split at the end: the low byte goes to
        // controlFlags, the high byte to trackFlags. A track with control[1] and control[4] gives
        // 0x110, hence 0x10 and 0x01.
        if (record.control[1]) flags |= 0x10;
        if (record.control[3]) flags |= 0x04;
        if (method != 1) {
            if (record.control[4]) flags |= 0x100;
            if (record.control[0]) flags |= 0x08;
            char isrc[kIsrcSize] = {};
            list_->GetIsrc(n, isrc);
            std::memcpy(row.isrc, isrc, 12);
        }
        if (list_->GetPreGapInSource(n)) flags |= 0x400;
        row.controlFlags = static_cast<BYTE>(flags);
        row.trackFlags = static_cast<BYTE>(flags >> 8);
        // Pre-gaps are left out, because the progress counters take in data and post-gap blocks
        // only.
        sessionBlocks += row.dataBlocks + row.postgap;
    }
    status_.sessionBlocks = sessionBlocks;
    proxy_->SetTestWrite(static_cast<DWORD>(testPass_));
    // Fixed packets replace the list's write method only here, so the choices above that depend on
    // it have already been made with the list's own value.
    if (fixedPackets_) header.writeMode = 3;
    header_ = header;
    // The driver keeps a pointer to rows_, not a second table, so the rows must stay allocated
    // until trackTable has been cleared.
    return proxy_->SetWriteParams(header, rows_);
}

// ---- The run ------------------------------------------------------------------------------------------

int CWriteEngine::WriteTracks(HWND pumpWindow, int mode, int readAheadSlots, int cacheData, int cacheVideoCd,
                              int cacheOther, int changerSlot) {
    status_.currentSpeed = 0;
    ddcd_ = overwritable_ = dvdRam_ = 0;
    freeBlocks_ = 0;
    freeKnown_ = 0;
    pumpWindow_ = pumpWindow;
    HANDLE thread = GetCurrentThread();
    const int priority = GetThreadPriority(thread);
    // Raised for the whole run, since a late write call can starve the drive. The old priority
    // comes back at the end, unless it could not be read.
    SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST);

    int result = 0;
    bool prepared = false;
    int effective = mode;
    if (list_ && proxy_) {
        AudioMasterSwitch();
        ClassifyMedium();
        // The rules from here on drop the test pass for media or drives that cannot simulate: mode
        // 3 becomes a plain write, and mode 1 is refused further down.
        if (dvdRam_ || incremental_) effective = 2;
        // The drivers write a BD without a simulation mode: a test pass would record the whole
        // disc, and the real pass of a test, then write run would write it a second time.
        if (bd_) effective = 2;
        if (dvd_) {
            if (caps_[2] & 0x4000000) effective = 2;
            if (profile_ == 0x11 && list_->GetSessionCount() >= 2) effective = 2;
            if ((profile_ == 0x15 || profile_ == 0x16) && (caps_[3] & 0x1)) effective = 2;
            if (dvdPlus_ && !(caps_[2] & 0x10000)) effective = 2;
        }
        // A BD in a drive whose driver does not take it for one (its capabilities name no BD)
        // is refused as a medium the drive cannot write, before anything is sent: written, its
        // driver would take it for a CD or DVD and either fail on a command a BD does not
        // take (a cue sheet) or report success for a disc whose sessions read back as none.
        if (!bd_ && profile_ >= 0x40 && profile_ <= 0x43) result = WENGINE_ERR_MEDIA_TYPE;
        // A medium without a simulated pass cannot be test written: a test-only run would write
        // it for real, so it is refused here, before the drive is set up or written.
        else if (mode == 1 && effective != 1) result = WENGINE_ERR_NO_TEST_WRITE;
    }
    if (result == 0 && list_ && proxy_) {
        dvdSpeedFamily_ = 0;
        if (dvd_ && !dvdRam_) {
            // Remembers which family of speed call applies, 1 for DVD minus and 2 for plus media,
            // so the end of the run restores the saved speed with the matching one.
            dvdSpeedFamily_ = dvdPlus_ ? 2 : 1;
            savedDvdSpeed_ = static_cast<DWORD>(proxy_->Call(125));
        }
        // A drive that asks for the loop callback (capability C 0x200) gets it: each round of
        // its waits then reports the closing wait and passes a cancel on to the driver.
        (void)pumpWindow;
        if (caps_[2] & 0x200) {
            proxy_->SetLoopCallback(&DriverLoop, reinterpret_cast<DWORD_PTR>(this));
            loopInstalled_ = 1;
        }
        reportsSpeed_ = (caps_[0] & 0x8000000) ? 1 : 0;
        if (caps_[0] & 0x4000000) {
            DWORD flag = 0;
            if (proxy_->IsDDCD(&flag) == 0) ddcd_ = flag ? 1 : 0;
        }
        changerSlot_ = changerSlot;
        ResetUnderrunCounter();
        // Must come before the allocation, because its answer decides whether a ring is needed.
        const int useCache = SetTrackCacheUse(cacheData, cacheVideoCd, cacheOther);
        mode_ = effective;
        status_.mode = effective;
        result = AllocateBuffers(readAheadSlots, useCache);
        // Set even when the allocation failed: the loop callback and the saved speed are in place
        // by now and have to be undone below.
        prepared = true;
    }
    // Without a list or a drive the set-up above is skipped, but the loop still runs once: OnStart
    // answers WENGINE_ERR_NO_LIST and sets WSTATE_DONE.
    if (result == 0) {
        do {
            // The client is asked once before each step, so a stop takes effect at the next run of
            // blocks at the latest, in the handlers that test cancel_.
            cancel_ = cancelProc_ ? cancelProc_(status_.state, cancelUser_) : 0;
            Step();
            // A close that failed and that the recovery then finished leaves the disc as asked:
            // the failure is not the run's result.
            if (closeRecovered_) result = 0, closeRecovered_ = 0;
            // The first error is the run's result. The loop goes on after it, because recovery and
            // finish still have to run, and what they report does not replace it.
            if (status_.lastResult != 0 && result == 0) result = status_.lastResult;
            if (statusProc_) statusProc_(&status_, statusUser_);
        } while (status_.state != WSTATE_DONE);
    }
    if (prepared) {
        SffTrackRow* rows = nullptr;
        proxy_->GetWriteParams(nullptr, &rows);
        // The engine's table is taken back from the driver before it is freed; a table that is not
        // the engine's own is left in place.
        if (rows && rows == rows_) proxy_->Context()->trackTable = nullptr;
        delete[] rows_;
        rows_ = nullptr;
    }
    if (endProc_) endProc_(result, endUser_);
    FreeBuffers(ring_ ? 1 : 0);
    if (prepared) {
        if (dvdSpeedFamily_ == 1) proxy_->Call(118, savedDvdSpeed_);
        else if (dvdSpeedFamily_ == 2) proxy_->Call(121, savedDvdSpeed_);
        if (loopInstalled_) proxy_->SetLoopCallback(nullptr, 0);
        loopInstalled_ = 0;
    }
    if (priority != THREAD_PRIORITY_ERROR_RETURN) SetThreadPriority(thread, priority);
    return result;
}

const WriteEngineStatus* CWriteEngine::Step() {
    const int state = status_.state;
    int rc = 0;
    bool store = true;
    switch (state) {
        // A finished engine starts over from WSTATE_DONE just as from WSTATE_START, so the same
        // object can run again.
        case WSTATE_START:
        case WSTATE_DONE: rc = OnStart(); break;
        case WSTATE_INIT_PASS: rc = OnInitPass(); break;
        case WSTATE_PREPARE: rc = OnPrepare(); break;
        case WSTATE_READY: rc = OnReady(); break;
        case WSTATE_CAPACITY: rc = OnCapacity(); break;
        case WSTATE_RAM_CHECK: rc = OnRamCheck(); break;
        case WSTATE_START_PASS: rc = OnStartPass(); break;
        case WSTATE_START_SESSION: rc = OnStartSession(); break;
        case WSTATE_START_TRACK: rc = OnStartTrack(); break;
        case WSTATE_WRITE_DATA: rc = OnWriteData(); break;
        case WSTATE_WRITE_POSTGAP: rc = OnWritePostgap(); break;
        case WSTATE_END_TRACK: rc = OnEndTrack(); break;
        case WSTATE_END_SESSION: rc = OnEndSession(); break;
        // Recover and finish do not store their return value, so the error that led to them stays
        // in lastResult for the callbacks.
        case WSTATE_RECOVER: rc = OnRecover(); store = false; break;
        case WSTATE_VERIFY_COMMAND: rc = OnVerifyByCommand(); break;
        case WSTATE_VERIFY_READBACK: rc = OnVerifyByReadBack(); break;
        case WSTATE_ERASE_FILES: rc = OnEraseFiles(); break;
        case WSTATE_ERASE_IMAGES: rc = OnEraseImages(); break;
        case WSTATE_FINISH: rc = OnFinish(); store = false; break;
        default:
            status_.state = WSTATE_DONE;
            rc = WENGINE_ERR_STATE;
            break;
    }
    if (store) status_.lastResult = rc;
    // Keeps the outcome of the last working step. OnFinish reads it to tell a completed write from
    // a failed one, so the finish and recover steps must not overwrite it.
    if (state != WSTATE_FINISH && state != WSTATE_RECOVER) lastStepOk_ = rc == 0;
    if (status_.state == WSTATE_RECOVER && state != WSTATE_RECOVER) recoverFrom_ = state;
    // True once the real pass has closed its last session, either directly or through the
    // recovery. Verification is planned only then, and the source files are erased at once only if
    // no verification has taken over the next state.
    const bool closed = (state == WSTATE_END_SESSION || (state == WSTATE_RECOVER && closeRecovered_)) &&
                        status_.state == WSTATE_FINISH && passKind_ == 2 && rc == 0;
    if (closed) {
        SetUpVerification();
        if (status_.state == WSTATE_FINISH && status_.lastResult == 0 && eraseSources_) {
            status_.state = WSTATE_ERASE_FILES;
            eraseIndex_ = -1;
        }
    }
    return &status_;
}

// ---- States ---------------------------------------------------------------------------------------------

int CWriteEngine::OnStart() {
    if (!list_ || !proxy_) {
        status_.state = WSTATE_DONE;
        return WENGINE_ERR_NO_LIST;
    }
    // These flags record what this run has changed or learned. OnFinish undoes only what they
    // name, so values from an earlier run must not survive.
    sessionStarted_ = 0;
    leaveOpenChanged_ = 0;
    discStructureFlag_ = 0;
    ramCheckStarted_ = 0;
    discChecked_ = 0;
    recoverFrom_ = closeRecovered_ = 0;
    status_.state = WSTATE_INIT_PASS;
    return 0;
}

// Mode 2 starts with the real pass. Modes 1 and 3 start with the test pass, and with mode 3
// StartRealPass switches over later.
int CWriteEngine::OnInitPass() {
    if (mode_ == 2) {
        testPass_ = 0;
        passKind_ = 2;
    } else {
        testPass_ = 1;
        passKind_ = 1;
    }
    session_ = 1;
    status_.sessionBlocksDone = 0;
    status_.state = WSTATE_PREPARE;
    return 0;
}

int CWriteEngine::OnPrepare() {
    proxy_->ClearLastError();
    int rc = proxy_->Ready();
    // Read even when the drive is not ready, because OnFinish sets this speed again on the failure
    // path too.
    savedSpeed_ = proxy_->GetSpeed();
    if (rc == 0) rc = proxy_->CtlEjectButton(1);
    // What the disc already holds comes first: a closed or unfinished disc is refused for
    // what it is, before its free space (none, or none that a reader would find) is weighed.
    if (rc == 0) rc = CheckDiscBeforeWrite();
    if (rc == 0 && !skipMediumCheck_) rc = CheckMedium();
    if (rc != 0) {
        status_.state = WSTATE_FINISH;
        return rc;
    }
    track_ = Track(1);
    CountVerifyNeeds(&planCommand_, &planReadBack_);
    const int kind = TrackKind(1);
    // Sources are erased only when the first track is of a data kind and a disc is really written;
    // an image-only run must leave them alone.
    if (!In(kind, {0, 30, 38, 39}) || imageOnly_) eraseSources_ = 0;
    // Builds a bit set of the phases to come: 4 test, 8 write, 1 a track with its source flag set,
    // 2 RAM check, 10h and 20h the two verifications, 40h erasing. A test, then write run with
    // read-back verification gives 12 + 32 = 44.
    INT32 plan = mode_ == 1 ? 4 : mode_ == 2 ? 8 : 12;
    const int count = list_->GetTrackCount();
    for (int n = 1; n <= count; ++n)
        if (CTrack* t = Track(n); t && t->GetSourceFlag()) plan |= 1;
    if (mode_ == 2 || mode_ == 3) {
        if (planCommand_) plan |= 0x10;
        if (planReadBack_) plan |= 0x20;
        if (eraseSources_) plan |= 0x40;
    }
    if (track_) track_->SetBridgeMarkMode(2);
    // -1 means the drive's own verify setting was not asked for; 0 and 1 mean it is off or on.
    driveVerifyState_ = -1;
    ramCheckPlanned_ = 0;
    CDriveDevice device;
    CDvdRamDriver bdQueries;
    if (bdQueries.GetBdRNextAddress(proxy_, nullptr) && bdQueries.SupportsBdOption(proxy_)) {
        DWORD on = 1;
        proxy_->GetVerify(&on);
        driveVerifyState_ = on ? 1 : 0;
    } else if (dvdRam_ && device.SupportsWriteVerify(proxy_)) {
        // Starts at 1, so a call that gives no answer counts as verify switched on and plans no
        // RAM check.
        DWORD on = 1;
        proxy_->GetVerify(&on);
        if (on) {
            if (track_) track_->SetBridgeMarkMode(0);
            driveVerifyState_ = 1;
        } else {
            if (track_) track_->SetBridgeMarkMode(1);
            plan |= 2;
            // With the drive's verify off, the check becomes a step of its own: OnCapacity sees
            // this flag and goes to WSTATE_RAM_CHECK before the pass starts.
            ramCheckPlanned_ = 1;
            driveVerifyState_ = 0;
        }
        if (!(DiagnosticKeyHeld(kKeyShift) && DiagnosticKeyHeld('B') && DiagnosticKeyHeld('2')))
            ApplyDvdRamTrackOption(track_);
    }
    status_.phaseFlags = plan;
    status_.state = WSTATE_READY;
    return 0;
}

// Runs after OnPrepare has chosen the mark mode and overrides it with 1 when the medium carries
// its own volume mark.
void CWriteEngine::ApplyDvdRamTrackOption(CTrack* track) {
    CDriveDevice device;
    if (track && device.HasOwnVolumeMark(proxy_)) track->SetBridgeMarkMode(1);
}

int CWriteEngine::OnReady() {
    // The plan that OnPrepare put here has been reported for one round of the status callback;
    // from now on the field names the current phase.
    status_.phaseFlags = WPHASE_READY;
    status_.state = WSTATE_CAPACITY;
    return 0;
}

int CWriteEngine::OnCapacity() {
    const int rc = CheckSessionCapacity(session_);
    if (rc != 0) {
        status_.state = WSTATE_FINISH;
        return rc;
    }
    if (ramCheckPlanned_) {
        status_.state = WSTATE_RAM_CHECK;
        status_.phaseFlags = WPHASE_RAM_CHECK;
    } else {
        status_.state = WSTATE_START_PASS;
    }
    if (changerSlot_ != 255) proxy_->Call(70, static_cast<DWORD>(changerSlot_));
    return 0;
}

// Entered once for each session of each pass. The layout has to be rebuilt every time, since it
// depends on session_ and on whether this is a test pass.
int CWriteEngine::OnStartPass() {
    int rc = proxy_->Open();
    if (rc != 0) {
        status_.state = WSTATE_FINISH;
        return rc;
    }
    proxy_->CtlEjectButton(1);
    proxy_->ClearLastError();
    rc = BuildSessionLayout();
    if (rc != 0) {
        status_.state = WSTATE_FINISH;
        return rc;
    }
    status_.phaseFlags = testPass_ ? WPHASE_TEST : WPHASE_REAL;
    status_.state = WSTATE_START_SESSION;
    if (CTrack* first = Track(1)) first->InspectDrive(proxy_);
    return 0;
}

int CWriteEngine::OnStartSession() {
    timing_ = DiagnosticKeyHeld('E') ? 1 : 0;
    if (timing_) {
        usPerTick_ = 1.0;
        timedUs_ = 0;
        timedWrites_ = 0;
        lastTick_ = 0;
    }
    if (ring_) {
        // The producer reads the current session's tracks only, so it needs the first and last
        // numbers from BuildSessionLayout. It starts before the drive's session, which gives the
        // ring time to fill.
        const int rc = cache_.Start(list_, ring_, ringSize_, sizes_, sessionFirst_, sessionLast_);
        if (rc != 0) {
            status_.state = WSTATE_FINISH;
            return rc;
        }
    }
    const int rc = proxy_->StartSession();
    if (rc != 0) {
        // The producer is already running here, and WSTATE_FINISH must not find it still reading
        // the tracks.
        cache_.Stop();
        status_.state = WSTATE_FINISH;
        return rc;
    }
    // From here on OnFinish treats the disc as touched and checks its state after a real pass.
    sessionStarted_ = 1;
    status_.currentTrack = static_cast<int16_t>(sessionFirst_);
    status_.trackIndex = 1;
    status_.state = WSTATE_START_TRACK;
    return 0;
}

int CWriteEngine::OnStartTrack() {
    if (fixedPackets_) nextPacket_ = fixedPacketStart_;
    const int n = status_.currentTrack;
    track_ = Track(n);
    if (!track_) {
        cache_.Stop();
        status_.state = WSTATE_RECOVER;
        return WENGINE_ERR_TRACK_MISSING;
    }
    // Sets up the counters that OnWriteData and OnWritePostgap run down to 0. A track of 1000
    // blocks with a post-gap of 150 reports a total of 1150.
    dataLeft_ = track_->GetBlockCount();
    blockSize_ = static_cast<WORD>(track_->GetBlockSize());
    perWrite_ = n <= kWriteSizeEntries ? sizes_[n - 1].blocks : defaultBlocksPerWrite_;
    postgapLeft_ = n <= kWriteSizeEntries ? postgaps_[n] : 0;
    postgaps_[0] = postgapLeft_;
    status_.trackBlocks = dataLeft_ + postgapLeft_;
    status_.trackBlocksDone = 0;
    postgapReady_ = 0;
    openedHere_ = 0;
    ReportSourceName();
    // Only uncached tracks are opened here, because OnWriteData reads those itself; the data of a
    // cached one arrives through the ring.
    if (!track_->IsCached()) {
        const int rc = track_->Open();
        if (rc != 0) {
            cache_.Stop();
            status_.state = WSTATE_RECOVER;
            return rc;
        }
        openedHere_ = 1;
    }
    const int rc = proxy_->WriteNewTrack();
    if (rc != 0) {
        CloseOwnTrack();
        cache_.Stop();
        status_.state = WSTATE_RECOVER;
        return rc;
    }
    status_.trackActive = testPass_ ? 1 : 0;
    status_.state = WSTATE_WRITE_DATA;
    return 0;
}

// Writes one run of blocks per call and stays in the same state until dataLeft_ is 0, so the
// callbacks and a cancel get their turn between runs.
int CWriteEngine::OnWriteData() {
    // The common way out on failure: the track is closed if it was opened here, the producer ends,
    // and the recovery takes over with the error as the result.
    auto fail = [&](int rc) {
        CloseOwnTrack();
        cache_.Stop();
        status_.state = WSTATE_RECOVER;
        return rc;
    };
    if (cancel_) return fail(WENGINE_ERR_CANCELLED);
    if (dataLeft_ == 0) {
        status_.state = WSTATE_WRITE_POSTGAP;
        return 0;
    }
    // With 40 blocks left and 16 per write, the runs are 16, 16 and 8. In aligned mode the last
    // one is sent as 16 with 8 zeroed blocks, while the progress still adds up to 40.
    const DWORD count = std::min(dataLeft_, perWrite_);
    int rc = 0;
    if (track_->IsCached()) {
        rc = cache_.Take(dataBuffer_);
    } else {
        DWORD got = 0;
        rc = track_->Read(dataBuffer_, count, &got);
    }
    if (rc != 0) return fail(rc);
    DWORD writeCount = packetAligned_ ? perWrite_ : count;
    if (fixedPackets_) {
        proxy_->SetAddressFP(nextPacket_);
        // A short fixed packet is filled up from the track's post-gap. With 10 blocks left, a
        // packet of 16 and a post-gap of 150, six blocks move over and 144 remain for
        // OnWritePostgap.
        if (writeCount < perWrite_ && postgapLeft_ >= perWrite_ - writeCount) {
            postgapLeft_ -= perWrite_ - writeCount;
            writeCount = perWrite_;
        }
    }
    // Blocks behind the track's data in a padded run carry no track data.
    if (writeCount > count)
        std::memset(dataBuffer_ + static_cast<size_t>(count) * blockSize_, 0,
                    static_cast<size_t>(writeCount - count) * blockSize_);
    // Measures from the end of the last write call to the start of this one, which is the time
    // spent on getting the data, not on writing it.
    if (timing_ && lastTick_) {
        timedUs_ += static_cast<double>(Ticks() - lastTick_) * usPerTick_;
        ++timedWrites_;
    }
    rc = proxy_->WriteContinue(static_cast<WORD>(writeCount), dataBuffer_);
    if (rc != 0) return fail(rc);
    if (fixedPackets_) nextPacket_ += writeCount;
    if (timing_) lastTick_ = Ticks();
    status_.trackBlocksDone += count;
    status_.sessionBlocksDone += count;
    // Only the track's own blocks are taken off, not the padding, so the count ends at exactly 0.
    dataLeft_ -= count;
    if (reportsSpeed_) {
        status_.currentSpeed = proxy_->GetCurrentSpeed();
        DWORD size = 0;
        const BYTE* descriptors = GetSpeedDescriptors(&size);
        // The buffer must hold the 8-byte header and one whole descriptor of 24 bytes, since bytes
        // 16 to 23 of it are read. Up to the block named at byte 16, the big-endian value at byte
        // 20 replaces the speed the driver reported.
        if (descriptors && size >= 8 + 24) {
            DWORD position = status_.sessionBlocksDone;
            if (position > status_.sessionBlocks) position -= status_.sessionBlocks;
            const BYTE* d = descriptors + 8;
            if (position <= plat::GetBe32(d + 16)) status_.currentSpeed = static_cast<INT32>(plat::GetBe32(d + 20));
        }
    }
    return 0;
}

int CWriteEngine::OnWritePostgap() {
    // Done once per track: the data source is no longer needed, and one prepared buffer serves all
    // the post-gap runs.
    if (!postgapReady_) {
        CloseOwnTrack();
        if (postgapLeft_) {
            std::memset(dataBuffer_, 0, transferSize_);
            const DWORD offset = track_->GetDataOffset();
            if (track_->GetModeCode() == 17 && offset >= 6 && blockSize_) {
                for (DWORD at = 0; at + blockSize_ <= transferSize_; at += blockSize_) {
                    // Mode 17 blocks carry their subheader twice in the 8 bytes before the data,
                    // so the submode bytes lie 6 and 2 bytes ahead of it: with a data offset of 8,
                    // at bytes 2 and 6. The bit 08h marks the zeroed block as a data block.
                    dataBuffer_[at + offset - 6] |= 0x08;
                    dataBuffer_[at + offset - 2] |= 0x08;
                }
            }
        }
        postgapReady_ = 1;
    }
    if (cancel_) {
        cache_.Stop();
        status_.state = WSTATE_RECOVER;
        return WENGINE_ERR_CANCELLED;
    }
    if (postgapLeft_ == 0) {
        status_.state = WSTATE_END_TRACK;
        return 0;
    }
    const DWORD count = std::min(perWrite_, postgapLeft_);
    postgapLeft_ -= count;
    // As with the track's data, an aligned run is sent in full but only the real post-gap blocks
    // are counted.
    const DWORD writeCount = packetAligned_ ? perWrite_ : count;
    if (fixedPackets_) proxy_->SetAddressFP(nextPacket_);
    const int rc = proxy_->WriteContinue(static_cast<WORD>(writeCount), dataBuffer_);
    if (rc != 0) {
        cache_.Stop();
        status_.state = WSTATE_RECOVER;
        return rc;
    }
    if (fixedPackets_) nextPacket_ += writeCount;
    status_.trackBlocksDone += count;
    status_.sessionBlocksDone += count;
    return 0;
}

int CWriteEngine::OnEndTrack() {
    status_.trackActive = 0;
    const int rc = proxy_->EndTrack();
    if (rc != 0) {
        cache_.Stop();
        status_.state = WSTATE_RECOVER;
        return rc;
    }
    // More tracks in this session go back to WSTATE_START_TRACK with the cache still running; it
    // was started for all of them and must not be stopped here.
    if (status_.currentTrack < sessionLast_) {
        ++status_.currentTrack;
        ++status_.trackIndex;
        status_.state = WSTATE_START_TRACK;
        return 0;
    }
    if (leaveOpen_ && list_->GetSessionWriteMode(session_) == 1) {
        // No session end is written. A test pass still leads to the real pass, which
        // would otherwise never run while the write reports success.
        cache_.Stop();
        if (mode_ == 3 && testPass_) StartRealPass();
        else status_.state = WSTATE_FINISH;
        return 0;
    }
    status_.state = WSTATE_END_SESSION;
    return 0;
}

// Writes count blocks of 2048 bytes at a given address, outside the sequential stream. In aligned
// mode a short run is completed with what the disc already holds: 5 blocks in a packet of 16 keep
// blocks 5 to 15 as they are. The address must be the start of a packet, since the run is laid
// over its first blocks.
int CWriteEngine::ForceWriteRun(DWORD address, DWORD count, BYTE* data) {
    if (packetAligned_ && count < perWrite_) {
        // Read the whole packet, lay the run over its start and write the packet.
        proxy_->ReadEx(0, 0, static_cast<WORD>(perWrite_), nullptr, 2048, 16);
        int rc = proxy_->ReadEx(1, address, static_cast<WORD>(perWrite_), readBackBuffer_, 2048, 16);
        // Step 0 sets up the read, 1 reads and 2 ends it; the end is sent before the result is
        // tested, so a failed read is closed as well.
        proxy_->ReadEx(2, 0, 0, nullptr, 0, 0);
        if (rc != 0) return rc;
        std::memcpy(readBackBuffer_, data, static_cast<size_t>(count) * 2048);
        return proxy_->Call(97, address, static_cast<WORD>(perWrite_), readBackBuffer_);
    }
    return proxy_->Call(97, address, static_cast<WORD>(count), data);
}

int CWriteEngine::WriteSecondAnchor(CTrack* track) {
    (void)track;
    BYTE first[2048] = {}, last[2048] = {};
    proxy_->ReadEx(0, 0, 1, nullptr, 2048, 16);
    int rc = proxy_->ReadEx(1, 256, 1, first, 2048, 16);
    SffMediaInfo3 medium;
    if (rc == 0) rc = ReadMedium(proxy_, &medium);
    // Stays 0 when the medium could not be read or reports no blocks; nothing is then written.
    const DWORD lastBlock = rc == 0 && medium.totalBlocks ? medium.totalBlocks - 1 : 0;
    int lastRead = rc == 0 && lastBlock ? proxy_->ReadEx(1, lastBlock, 1, last, 2048, 16) : 1;
    proxy_->ReadEx(2, 0, 0, nullptr, 0, 0);
    if (rc != 0 || lastBlock == 0) return rc;
    DWORD mb = 0, ml = 0, rb = 0, rl = 0, tag = 0;
    // Block 256 is where UDF keeps an anchor. If it does not parse as one, the disc has no such
    // file system and there is nothing to copy, which is no error.
    if (CUdfDvdBuilder::ParseAnchor(first, &mb, &ml, &rb, &rl, &tag, 256) != 0) return 0;
    DWORD mb2 = 0, ml2 = 0, rb2 = 0, rl2 = 0, tag2 = 0;
    // The anchor in the last block is rewritten only if it is unreadable or points elsewhere, so
    // an unchanged disc gets no extra write.
    const bool same = lastRead == 0 && CUdfDvdBuilder::ParseAnchor(last, &mb2, &ml2, &rb2, &rl2, &tag2, lastBlock) == 0 &&
                      mb == mb2 && ml == ml2 && rb == rb2 && rl == rl2 && tag == tag2;
    if (same) return 0;
    CUdfDvdBuilder builder;
    std::memset(last, 0, sizeof last);
    // A new anchor is built instead of copying the first, because its tag holds the number of the
    // block it lies in.
    builder.MakeAnchor(last, mb, ml, rb, rl, lastBlock, static_cast<WORD>(tag));
    return proxy_->Call(97, lastBlock, static_cast<WORD>(1), static_cast<BYTE*>(last));
}

// Completes media that are written in place. The blocks the track held back go first, then the
// second anchor where one is needed, and the track end is sent last because these writes come
// after the one OnEndTrack sent.
int CWriteEngine::FinishFileSystem() {
    cache_.Stop();
    CTrack* track = track_;
    if (track && track->GetDeferredBlockCount() > 0 && track->OpenDeferred() == 0) {
        int rc = 0;
        for (;;) {
            DWORD start = 0, got = 0;
            // Each round returns a run and its start address; the loop ends on an error or when no
            // blocks are left. The source is closed in both cases before the error is passed on.
            rc = track->ReadDeferred(&start, dataBuffer_, perWrite_ ? perWrite_ : 16, &got);
            if (rc != 0 || got == 0) break;
            rc = ForceWriteRun(start, got, dataBuffer_);
            if (rc != 0) break;
        }
        track->CloseDeferred();
        if (rc != 0) return rc;
    }
    if (dvdRam_ || (overwritable_ && track && track->GetCloseFlag())) {
        const int rc = WriteSecondAnchor(track);
        if (rc != 0) return rc;
    }
    return proxy_->EndTrack();
}

int CWriteEngine::OnEndSession() {
    cache_.Stop();
    if (overwritable_ || dvdRam_ || dvdMinusRwClass_ || randomWrite_) {
        const int rc = FinishFileSystem();
        if (rc != 0) {
            status_.state = WSTATE_RECOVER;
            return rc;
        }
    }
    const int rc = proxy_->EndSession();
    if (rc != 0) {
        status_.state = WSTATE_RECOVER;
        return rc;
    }
    const int sessions = std::max(1, list_->GetSessionCount());
    // The next session returns to WSTATE_START_PASS, which builds its layout. Only after the last
    // session does a test pass hand over to the real one.
    if (session_ < sessions) {
        ++session_;
        status_.state = WSTATE_START_PASS;
    } else if (mode_ == 3 && testPass_) {
        StartRealPass();
    } else {
        status_.state = WSTATE_FINISH;
    }
    if (timing_ && timedWrites_) {
        const double average = timedUs_ / timedWrites_;
        const long long us = static_cast<long long>(average);
        char text[64];
        // Splits the average into seconds, milliseconds and microseconds: 1234567 gives 1, 234 and
        // 567.
        std::snprintf(text, sizeof text, "%ds.%03dms.%03d\xCE\xBCs", static_cast<int>(us / 1000000),
                      static_cast<int>(us / 1000 % 1000), static_cast<int>(us % 1000));
        DiagnosticMessage("Performance", text);
    }
    return 0;
}

// Goes back to the start of the pass, not to WSTATE_PREPARE, so the medium check and the plan are
// not repeated. All sessions are written again from the first.
void CWriteEngine::StartRealPass() {
    ResetUnderrunCounter();
    session_ = 1;
    testPass_ = 0;
    passKind_ = 2;
    status_.state = WSTATE_START_PASS;
}

int CWriteEngine::OnRecover() {
    // With recovery switched off the result is -1, so such a failure can never be taken for a
    // finished close.
    const int rc = recover_ ? proxy_->Recover() : -1;
    // The recovery ends a session the way closing it does (flushing the drive's cache and
    // closing what is open); when that finished the close that failed, the disc holds what
    // was asked, and the run goes on as after a session end that succeeded. A recovery that
    // only flushed leaves a track-at-once close to be done again.
    if (rc == 0 && (ClosedByRecovery() || (CloseAgainAfterRecovery() && ClosedByRecovery()))) {
        closeRecovered_ = 1;
        lastStepOk_ = 1;
        status_.lastResult = 0;
        status_.state = WSTATE_FINISH;
        return 0;
    }
    status_.state = eraseSources_ ? WSTATE_ERASE_IMAGES : WSTATE_FINISH;
    // Answering 0 does not hide the failure: Step keeps the earlier lastResult for this state.
    return 0;
}

// Undoes what the run changed on the drive and in the list, on success and on failure alike, so
// each step tests its own flag or is harmless when nothing was changed.
int CWriteEngine::OnFinish() {
    cache_.Stop();
    if (leaveOpenChanged_) list_->SetOpenNext(savedOpenNext_);
    leaveOpenChanged_ = 0;
    if (sessionStarted_ && (caps_[1] & 0x20000000)) proxy_->Call(100);
    if (discStructureFlag_) SendDiscStructure05(proxy_, 0);
    discStructureFlag_ = 0;
    proxy_->SetIOBlockSize(2048);
    proxy_->SetSpeed(savedSpeed_);
    proxy_->SetSpeedCode(255);
    proxy_->CtlEjectButton(0);
    // A run that wrote the disc reports success only for a disc that holds what was asked.
    if (passKind_ == 2 && lastStepOk_ && sessionStarted_) {
        // Has to come before the eject below, while the disc can still be read.
        const int rc = CheckDiscAfterWrite();
        if (rc != 0) {
            // Stored directly, because Step does not keep the return value of this state;
            // WriteTracks takes the run's result from lastResult.
            status_.lastResult = rc;
            lastStepOk_ = 0;
        }
    }
    // Called for a real pass that ended well, and only if the client gave both a callback and its
    // user pointer.
    if (passKind_ == 2 && lastStepOk_ && completionProc_ && completionUser_) completionProc_(completionUser_);
    if (ejectAfter_) proxy_->Eject();
    FinishHook();
    ReleaseTrackList(0);
    testPass_ = 1;
    status_.state = WSTATE_DONE;
    return 0;
}

int CWriteEngine::ReleaseTrackList(int flag) { return list_ ? list_->CleanupTracks(flag) : 0; }

int CWriteEngine::FinishHook() { return 0; }

int CWriteEngine::ReportSourceName() {
    if (!sourceNameProc_ || !track_) return 0;
    // GetKind fills in the source name as a second result. The last byte is forced to zero, so the
    // callback gets a terminated string whatever was written.
    char name[MAX_PATH * 2] = {};
    track_->GetKind(name);
    name[sizeof(name) - 1] = '\0';
    return sourceNameProc_(status_.currentTrack, name, sourceNameUser_);
}

// The pointer stays the engine's own and is valid until the next SetSpeedDescriptors, which the
// next medium check calls. Without descriptors it is null and the size is 0.
const BYTE* CWriteEngine::GetSpeedDescriptors(DWORD* size) const {
    if (size) *size = perfDescriptors_ ? perfSize_ : 0;
    return perfDescriptors_;
}

// Replaces the stored descriptors with a copy, so the caller may release its buffer. A null
// pointer or a size of 0 only clears them. The size is set last and stays 0 if the allocation
// fails.
int CWriteEngine::SetSpeedDescriptors(const BYTE* descriptors, DWORD size) {
    delete[] perfDescriptors_;
    perfDescriptors_ = nullptr;
    perfSize_ = 0;
    if (!descriptors || !size) return 0;
    perfDescriptors_ = new (std::nothrow) BYTE[size];
    if (!perfDescriptors_) return WENGINE_ERR_NO_MEMORY;
    std::memcpy(perfDescriptors_, descriptors, size);
    perfSize_ = size;
    return 0;
}

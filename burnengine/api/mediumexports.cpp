// Medium queries and drive control: readiness, disc and track information, tray, lock,
// speeds, the raw command, and the ROM twins that run the same code on the reader.
#include <cstring>
#include <thread>
#include <chrono>

#include "burnengine/api/handle.h"
#include "burnengine/api/lasterror.h"
#include "burnengine/api/mediumaccess.h"
#include "burnengine/api/qkapi.h"
#include "burnengine/drive/drivedevice.h"
#include "burnengine/drive/driverproxy.h"
#include "platform/base/byteorder.h"

namespace {

// Answers questions about the disc and drive and sends drive commands, by calling the driver
// through the proxy in the handle's writer field. Exports check their arguments, many wait for the
// drive with QKReady, and optional features are first looked up in the capability words from
// ReadDriveCaps. Driver calls go through named proxy methods or by ordinal number, with 0 meaning
// success and other codes handed to MapLibError. The ROM twins put the reader in the writer field
// for the length of one call, so code here must take the drive from the handle each time and not
// keep it.
void SleepMs(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Null handle or no writer: error 2. Otherwise the writer with its flags cleared.
CDriverProxy* Writer(QKLibHandle* handle) {
    // Sets no error itself: the caller has to test for null and map QKERR_PARAMETER.
    if (!handle || !handle->writer) return nullptr;
    // Marks the writer as the drive used last. In a ROM twin the ReaderAsWriter destructor runs
    // after the export and sets the flag back to 1.
    handle->readerLast = 0;
    handle->writer->ClearLastError();
    return handle->writer;
}

BOOL MapResult(int result) { return result == 0 ? TRUE : MapLibError(result); }

// The driver's sense data of the last failing operation.
DriverErrorCache Cached(CDriverProxy* proxy) {
    DriverErrorCache cache;
    proxy->GetCachedError(&cache);
    return cache;
}

// Takes a plain function pointer, so only lambdas without captures fit. Exports with an argument
// to pass, such as QKDiscLock, spell out the same steps themselves.
BOOL OneOrdinal(QKLibHandle* handle, int (*call)(CDriverProxy*)) {
    CDriverProxy* proxy = Writer(handle);
    if (!proxy) return MapLibError(QKERR_PARAMETER);
    return MapResult(call(proxy));
}

// The DVD profiles with a DVD or DVD+ speed list.
enum class PerfList { None, Dvd, DvdPlus };
PerfList ListOfProfile(WORD profile) {
    switch (profile) {
    case 0x11: case 0x13: case 0x14: case 0x15: case 0x16: return PerfList::Dvd;
    case 0x1A: case 0x1B: case 0x2B: return PerfList::DvdPlus;
    default: return PerfList::None;
    }
}

// Decides whether a speed list applies and which one. With medium set, the loaded disc's profile
// counts and plus is ignored; otherwise plus picks a representative profile. For example, medium 0
// and plus 1 give 0x1B, hence DvdPlus, and QKGetDVDWritePerf then uses ordinals 119 and 120. The
// list is meaningful only when the answer is true, and the callers must have checked the handle
// and its writer.
bool DvdPerfProfile(QKLibHandle* handle, DWORD medium, DWORD plus, PerfList* list) {
    DriveCaps caps = ReadDriveCaps(handle->writer);
    if (!(caps.a & 0x80000)) return false;
    WORD profile = 0;
    if (medium) {
        DWORD isDvd = 0;
        // If the profile cannot be read it stays 0, which ListOfProfile turns into None, so the
        // call is refused.
        if (!QKIsDVD(handle, &isDvd, &profile) || !isDvd) return false;
    } else {
        profile = plus ? 0x1B : 0x11;
    }
    *list = ListOfProfile(profile);
    return *list != PerfList::None;
}

// Needs both the drive's capability bit and one of the three profiles on the loaded disc, so
// without a suitable disc the answer is false even on a capable drive.
bool BdPerfAllowed(QKLibHandle* handle) {
    DriveCaps caps = ReadDriveCaps(handle->writer);
    if (!(caps.d & 0x20)) return false;
    WORD profile = 0;
    if (handle->writer->GetProfile(&profile) != 0) return false;
    return profile == 0x41 || profile == 0x42 || profile == 0x43;
}

// Walks a speed list: numOrdinal gives the count, getOrdinal each speed; with a check ordinal
// a speed is kept only when the medium allows it unchanged.
BOOL ListSpeeds(CDriverProxy* proxy, int numOrdinal, int getOrdinal, int checkOrdinal, DWORD* count,
                DWORD* speeds) {
    // Starts at 0, so a count call that fails without writing gives an empty list rather than a
    // random number of rounds.
    DWORD total = 0;
    proxy->Call(numOrdinal, &total);
    // On entry count holds the room in speeds, and on return the number of speeds found. The room
    // has to be read before the result overwrites it.
    const DWORD room = *count;
    DWORD kept = 0;
    // The limit of 256 bounds the loop if the driver reports an absurd count.
    for (DWORD i = 0; i < total && i < 256; ++i) {
        DWORD speed = 0;
        proxy->Call(getOrdinal, i, &speed);
        if (checkOrdinal) {
            DWORD allowed = 0;
            // A different speed in the answer means the medium would not run at the one asked for,
            // so that entry is dropped, as is one whose check fails.
            if (proxy->Call(checkOrdinal, speed, &allowed) != 0 || allowed != speed) continue;
        }
        // Speeds beyond the room are counted but not stored. With room for 2 and three accepted
        // speeds, two are written and count becomes 3, which tells the caller how much space to
        // bring. A null speeds only counts.
        if (speeds && kept < room) speeds[kept] = speed;
        ++kept;
    }
    *count = kept;
    return TRUE;
}

}  // namespace

// ---- Shared helpers -----------------------------------------------------------------------

int ReadMediaInfo3(CDriverProxy* proxy, SffMediaInfo3* record) {
    // The request value lies inside the record, so it must be set after the clearing. The zeros
    // also keep stack leftovers out of fields the driver does not fill.
    std::memset(record, 0, sizeof(*record));
    record->requestFlags = 3;
    return proxy->GetMediaInfo3(record);
}

int ReadTrackInfo3(CDriverProxy* proxy, DWORD track, BYTE request, SffTrackInfo3* record) {
    std::memset(record, 0, sizeof(*record));
    record->requestFlags = request;
    // The driver takes the track as 16 bits, so the number is narrowed here.
    return proxy->Call(49, static_cast<WORD>(track), record);
}

DriveCaps ReadDriveCaps(CDriverProxy* proxy) {
    // The record starts as zeros and the call's result is not looked at. If the driver writes
    // nothing, every capability bit reads as off and callers treat the optional features as
    // absent.
    BYTE record[256] = {};
    proxy->GetDriveInfo3(record);
    DriveCaps caps;
    caps.speedMask = plat::GetLe32(record + 36);
    caps.a = plat::GetLe32(record + 44);
    caps.b = plat::GetLe32(record + 48);
    caps.c = plat::GetLe32(record + 52);
    caps.d = plat::GetLe32(record + 56);
    return caps;
}

bool WaitDriveReady(CDriverProxy* proxy) {
    for (int i = 0; i < 20; ++i) {
        // The pause comes before each test, so even a ready drive costs 20 ms, and one that never
        // gets ready at least 400 ms.
        SleepMs(20);
        if (proxy->Ready() == 0) return true;
    }
    return false;
}

// ---- Readiness and information --------------------------------------------------------------

extern "C" BOOL QKReady(QKLibHandle* handle) {
    CDriverProxy* proxy = Writer(handle);
    if (!proxy) return MapLibError(QKERR_PARAMETER);
    if (!WaitDriveReady(proxy)) return MapLibError(QKERR_NOT_READY);
    return TRUE;
}

extern "C" BOOL QKGetDiscInfo(QKLibHandle* handle, QKDiscInfo* info) {
    if (!handle || !info || !handle->writer) return MapLibError(QKERR_PARAMETER);
    if (!QKReady(handle)) return FALSE;
    CDriverProxy* proxy = Writer(handle);
    // Set before the capability test, so a drive that cannot report packet writing answers 0.
    info->packetWritten = 0;
    DriveCaps caps = ReadDriveCaps(proxy);
    if (caps.b & 0x100000) {
        info->packetWritten = IsPacketWrittenDisc(proxy) ? 1 : 0;
        // The probing of the file system may fail on the way to its answer; its error flags must
        // not be taken for those of the queries that follow.
        proxy->ClearLastError();
        // With packetRead off, a packet-written disc gets this short answer: only packetWritten
        // and rewritable are filled, and the other fields keep what the caller had in them.
        if (info->packetWritten && !handle->packetRead) {
            DWORD rw = 0;
            int rc = proxy->IsRW(&rw);
            if (rc != 0) return MapLibError(rc);
            info->rewritable = rw;
            return TRUE;
        }
    }
    SffMediaInfo3 media;
    int rc = ReadMediaInfo3(proxy, &media);
    if (rc != 0) return MapLibError(rc);
    info->rewritable = media.rewritable;
    // The empty disc is tested first, so a disc without sessions and recorded tracks gets status 3
    // whatever its discKind says.
    if (media.sessionCount == 0 && media.recordedTrackCount == 0) info->status = 3;
    else if (media.discKind == 2) info->status = 1;
    else if (media.discKind == 3) info->status = 2;
    else info->status = 0;
    std::memset(info->catalog, 0, sizeof(info->catalog));
    std::memcpy(info->catalog, media.mediaCatalogNumber, 13);
    // The larger number wins, so capacity is never below the free space. With a total of 0 and
    // 300,000 free blocks, the capacity is 300,000.
    info->capacity = media.totalBlocks > media.freeBlocks ? media.totalBlocks : media.freeBlocks;
    info->freeBlocks = media.freeBlocks;
    info->sessionCount = media.sessionCount;
    info->trackCount = media.recordedTrackCount;
    return TRUE;
}

extern "C" BOOL QKGetDiscInfoEx(QKLibHandle* handle, QKDiscInfoEx* info) {
    if (!handle || !info) return MapLibError(QKERR_PARAMETER);
    // Filled in a zeroed local record, so fields that the short packet answer skips reach the
    // caller as 0.
    QKDiscInfo own = {};
    own.size = sizeof(own);
    if (!QKGetDiscInfo(handle, &own)) return FALSE;
    // The first four bytes are left out of the copy, so the caller's own value there survives.
    std::memcpy(reinterpret_cast<BYTE*>(&info->info) + 4, reinterpret_cast<BYTE*>(&own) + 4, sizeof(own) - 4);
    WORD profile = 0;
    if (!QKGetProfile(handle, &profile)) return FALSE;
    info->profile = profile;
    return TRUE;
}

extern "C" BOOL QKGetTrackInfo(QKLibHandle* handle, DWORD track, QKTrackInfo* info) {
    if (!handle || !info || track < 1 || track > 99 || !handle->writer) return MapLibError(QKERR_PARAMETER);
    if (!QKReady(handle)) return FALSE;
    CDriverProxy* proxy = Writer(handle);
    DWORD tracks = 0, sessions = 0;
    int rc = proxy->GetNumTrack(&tracks);
    if (rc != 0) return MapLibError(rc);
    tracks &= 0xFFFF;  // the driver answers 16 bits
    rc = proxy->GetNumSession(&sessions);
    if (rc != 0) return MapLibError(rc);
    sessions &= 0xFFFF;
    SffTrackInfo3 record;
    rc = ReadTrackInfo3(proxy, track, 2, &record);
    if (rc != 0) return MapLibError(rc);
    // Data modes 1 and 2 become 0 and 1; every other value becomes 2.
    info->mode = record.dataMode == 1 ? 0 : record.dataMode == 2 ? 1 : 2;
    info->start = record.trackStart;
    info->length = record.trackLength;
    info->session = record.sessionNumber;
    info->control = record.control;

    CDriveDevice device;
    // Only a track with a successor in a later session can need its length corrected, so a DVD,
    // the last track and a single-session disc skip the second read.
    if (!device.IsDvdMedium(proxy) && track < tracks && sessions > 1) {
        SffTrackInfo3 next;
        rc = ReadTrackInfo3(proxy, track + 1, 2, &next);
        if (rc != 0) return MapLibError(rc);
        if (next.sessionNumber != record.sessionNumber) {
            // The sectors that must lie between two sessions: 11,400 after the first and 6,900
            // after a later one.
            const long long gap = record.sessionNumber == 1 ? 11400 : 6900;
            // Signed 64-bit arithmetic, because the difference can be negative and would wrap
            // round to a huge value in a DWORD.
            const long long room = static_cast<long long>(next.trackStart) - record.trackStart - record.trackLength;
            if (room < gap) {
                // The reported length reaches into the gap, so it is cut back to where the gap
                // begins. A session 1 track at 0 with length 20,000 and the next track at 25,000
                // leaves room for 5,000, less than 11,400, so its length becomes 13,600.
                long long length = static_cast<long long>(next.trackStart) - record.trackStart - gap;
                // If the tracks start closer together than the gap itself, the result is negative
                // and the length becomes 0.
                info->length = length > 0 ? static_cast<DWORD>(length) : 0;
            }
        }
    }
    return TRUE;
}

extern "C" BOOL QKGetTrackISRC(QKLibHandle* handle, DWORD track, LPSTR isrc) {
    if (!handle || !isrc || track < 1 || track > 99 || !handle->writer) return MapLibError(QKERR_PARAMETER);
    if (!QKReady(handle)) return FALSE;
    SffTrackInfo3 record;
    ReadTrackInfo3(Writer(handle), track, 13, &record);
    // The buffer needs 13 bytes: 12 characters, and the last zero of this clearing as their
    // terminator.
    std::memset(isrc, 0, 13);
    std::memcpy(isrc, record.isrc, 12);
    return TRUE;
}

extern "C" BOOL QKGetFirstTrack(QKLibHandle* handle, DWORD* first) {
    CDriverProxy* proxy = Writer(handle);
    if (!proxy || !first) return MapLibError(QKERR_PARAMETER);
    // The driver zeroes both numbers before it asks the drive, so a medium without disc
    // information (none loaded, unreadable) answers first track 0 and the export still succeeds.
    WORD number = 0, last = 0;
    proxy->Call(25, &number, &last);
    *first = number;
    return TRUE;
}

extern "C" BOOL QKEject(QKLibHandle* handle) {
    return OneOrdinal(handle, [](CDriverProxy* p) { return p->Eject(); });
}

extern "C" BOOL QKLoad(QKLibHandle* handle) {
    return OneOrdinal(handle, [](CDriverProxy* p) { return p->Load(); });
}

extern "C" BOOL QKDiscLock(QKLibHandle* handle, DWORD lock) {
    CDriverProxy* proxy = Writer(handle);
    if (!proxy) return MapLibError(QKERR_PARAMETER);
    // Only the low byte reaches the driver, so a lock value of 0x100 arrives as 0.
    return MapResult(proxy->CtlEjectButton(static_cast<BYTE>(lock & 0xFF)));
}

extern "C" BOOL QKGetProfile(QKLibHandle* handle, WORD* profile) {
    CDriverProxy* proxy = Writer(handle);
    if (!proxy || !profile) return MapLibError(QKERR_PARAMETER);
    return MapResult(proxy->GetProfile(profile));
}

// Asks the driver at once, without the readiness loop, so a caller that has just loaded a disc
// should wait with QKReady first.
extern "C" BOOL QKGetFirstWriteAddress(QKLibHandle* handle, DWORD* address) {
    CDriverProxy* proxy = Writer(handle);
    if (!proxy || !address) return MapLibError(QKERR_PARAMETER);
    return MapResult(proxy->GetFirstWriteAddress(address));
}

// ---- Tray and medium sense ------------------------------------------------------------------

extern "C" BOOL QKIsOpenTray(QKLibHandle* handle, DWORD* open) {
    if (!handle || !open || !handle->writer) return MapLibError(QKERR_PARAMETER);
    *open = 0;
    CDriverProxy* proxy = handle->writer;
    proxy->ClearLastError();
    // One test after a short pause, not the loop of QKReady: a drive with an open tray would only
    // run that loop to its end.
    SleepMs(100);
    if (proxy->Ready() == 0) return TRUE;
    DriverErrorCache cache = Cached(proxy);
    // Sense key 2 with code 0x3A means that no medium is present. Qualifier 2 reports an open tray
    // and 0 gives no tray position; both count as open, while 1, a closed tray, does not.
    if (cache.senseKey == 2 && cache.asc == 0x3A && (cache.ascq == 2 || cache.ascq == 0)) *open = 1;
    return TRUE;
}

extern "C" BOOL QKIsMediaInsert(QKLibHandle* handle, DWORD* inserted) {
    if (!handle || !inserted || !handle->writer) return MapLibError(QKERR_PARAMETER);
    *inserted = 0;
    CDriverProxy* proxy = handle->writer;
    // Waits while the drive is still making up its mind, up to 100 rounds or at least 10 seconds.
    // Running out of rounds is not an error: the call succeeds with inserted at 0.
    for (int round = 0; round < 100; ++round) {
        SleepMs(100);
        // Cleared in each round so that the sense data read below belongs to this test and not to
        // an earlier one.
        proxy->ClearLastError();
        if (proxy->Ready() == 0) {
            *inserted = 1;
            break;
        }
        DriverErrorCache cache = Cached(proxy);
        // Qualifiers 1 and 2 state the tray position and settle that no disc is there, so waiting
        // ends. Qualifier 0 leaves it open and the loop goes on.
        if (cache.senseKey == 2 && cache.asc == 0x3A && (cache.ascq == 1 || cache.ascq == 2)) break;
    }
    return TRUE;
}

// ---- Speeds, identity and capacity ----------------------------------------------------------

extern "C" BOOL QKGetWriteSpeed(QKLibHandle* handle, DWORD* mask) {
    if (!handle || !mask || !handle->writer) return MapLibError(QKERR_PARAMETER);
    if (!QKReady(handle)) return FALSE;
    CDriverProxy* proxy = Writer(handle);
    DriveCaps caps = ReadDriveCaps(proxy);
    // Without this capability bit the drive's own mask is returned as it is, with no check against
    // the disc.
    if (!(caps.b & 0x40)) {
        *mask = caps.speedMask;
        return TRUE;
    }
    DWORD speeds = caps.speedMask;
    if (caps.c & 0x200000) {
        BYTE record[256] = {};
        // The more specific list replaces the mask only if the driver delivers it; otherwise the
        // mask of the drive record stays in use.
        if (proxy->GetDriveSupportSpeed(record) == 0) speeds = plat::GetLe32(record);
    }
    DWORD kept = 0;
    for (int bit = 0; bit < 32; ++bit) {
        const DWORD one = 1u << bit;
        if (!(speeds & one)) continue;
        DWORD allowed = 0;
        // Each speed is offered alone and kept only when the driver gives the same bit back. From
        // a mask of 0x0E, where 0x08 is answered with 0x04, the result is 0x06.
        if (proxy->Call(53, one, &allowed) == 0 && allowed == one) kept |= one;
    }
    *mask = kept;
    return TRUE;
}

extern "C" BOOL QKGetDiscID(QKLibHandle* handle, BYTE* id) {
    if (!handle || !id || !handle->writer) return MapLibError(QKERR_PARAMETER);
    if (!QKReady(handle)) return FALSE;
    CDriverProxy* proxy = Writer(handle);
    DriveCaps caps = ReadDriveCaps(proxy);
    // Cleared before the query, so a drive without the capability or a failed read gives three
    // zeros with a successful return.
    id[0] = id[1] = id[2] = 0;
    BYTE atip[28] = {};
    if ((caps.b & 0x40000000) && proxy->Call(77, static_cast<DWORD>(sizeof(atip)), atip) == 0) {
        id[0] = atip[8];
        id[1] = atip[9];
        id[2] = atip[10];
    }
    return TRUE;
}

extern "C" BOOL QKIsDVD(QKLibHandle* handle, DWORD* flag, WORD* profile) {
    if (!handle || !flag || !handle->writer) return MapLibError(QKERR_PARAMETER);
    *flag = 0;
    CDriveDevice device;
    if (device.IsDvdMedium(handle->writer)) {
        *flag = 1;
        // The profile is optional and written only for a DVD medium, so callers that read it
        // afterwards must give it a starting value, as DvdPerfProfile does.
        if (profile) handle->writer->GetProfile(profile);
    }
    return TRUE;
}

extern "C" BOOL QKGetL0Capacity(QKLibHandle* handle, DWORD* blocks) {
    if (!handle || !blocks || !handle->writer) return MapLibError(QKERR_PARAMETER);
    *blocks = 0;
    DriveCaps caps = ReadDriveCaps(handle->writer);
    // Either bit is enough for the query. A result of 0 blocks with a successful return means that
    // no layer size was available.
    if ((caps.c & 0x20000000) || (caps.a & 0x800)) handle->writer->GetDLSep(blocks);
    return TRUE;
}

extern "C" BOOL QKGetLockStatus(QKLibHandle* handle, DWORD* locked) {
    if (!handle || !locked || !handle->writer) return MapLibError(QKERR_PARAMETER);
    *locked = 0;
    CDriverProxy* proxy = handle->writer;
    DriveCaps caps = ReadDriveCaps(proxy);
    // A driver without the capability query would answer "success" with an empty page.
    if ((caps.c & 0x80000000) && proxy->Entry(153)) {
        // Each thread has its own buffer, which keeps the 2048 bytes off the stack. It outlives
        // the call, so it is cleared before every use.
        static thread_local BYTE page[2048];
        std::memset(page, 0, sizeof(page));
        if (proxy->GetCapability(22, page) == 0 && (page[6] & 0x2)) *locked = 1;
    }
    return TRUE;
}

extern "C" BOOL QKGetDVDWritePerf(QKLibHandle* handle, DWORD* count, DWORD* speeds, DWORD medium, DWORD plus) {
    if (!handle || !count || !handle->writer) return MapLibError(QKERR_PARAMETER);
    PerfList list;
    if (!DvdPerfProfile(handle, medium, plus, &list)) return MapLibError(QKERR_PARAMETER);
    // The check ordinal is passed only when the loaded disc was asked about. With medium at 0
    // there is no disc to test against and the whole list is returned.
    if (list == PerfList::Dvd) return ListSpeeds(handle->writer, 116, 117, medium ? 122 : 0, count, speeds);
    return ListSpeeds(handle->writer, 119, 120, medium ? 122 : 0, count, speeds);
}

extern "C" BOOL QKSetDVDWritePerf(QKLibHandle* handle, DWORD speed, DWORD medium, DWORD plus) {
    if (!handle || !handle->writer) return MapLibError(QKERR_PARAMETER);
    PerfList list;
    if (!DvdPerfProfile(handle, medium, plus, &list)) return MapLibError(QKERR_PARAMETER);
    // The ordinal has to match the list the speed came from: 118 belongs to 116 and 117, and 121
    // to 119 and 120. The driver's answer is not part of the result.
    handle->writer->Call(list == PerfList::Dvd ? 118 : 121, speed);
    return TRUE;
}

extern "C" BOOL QKGetBDWritePerf(QKLibHandle* handle, DWORD* count, DWORD* speeds) {
    if (!handle || !count || !handle->writer) return MapLibError(QKERR_PARAMETER);
    if (!BdPerfAllowed(handle)) return MapLibError(QKERR_PARAMETER);
    // The check ordinal is always given here, because BdPerfAllowed has already made sure that a
    // suitable disc is loaded.
    return ListSpeeds(handle->writer, 172, 173, 175, count, speeds);
}

extern "C" BOOL QKSetBDWritePerf(QKLibHandle* handle, DWORD speed) {
    if (!handle || !handle->writer) return MapLibError(QKERR_PARAMETER);
    if (!BdPerfAllowed(handle)) return MapLibError(QKERR_PARAMETER);
    handle->writer->Call(174, speed);
    return TRUE;
}

extern "C" BOOL QKGetCopyMode(QKLibHandle* handle, ULONG_PTR a, ULONG_PTR b) {
    if (!handle || !handle->writer) return MapLibError(QKERR_PARAMETER);
    handle->writer->ClearLastError();
    if (!(ReadDriveCaps(handle->writer).b & 0x8000000)) return MapLibError(QKERR_PARAMETER);
    handle->writer->Call(76, a, b);
    return TRUE;
}

extern "C" BOOL QKIsDDCD(QKLibHandle* handle, DWORD* flag) {
    if (!handle || !flag || !handle->writer) return MapLibError(QKERR_PARAMETER);
    *flag = 0;
    // A drive without the capability gives QKERR_USAGE, which lets a caller tell it from a query
    // that the driver failed. The flag is 0 in the first case.
    if (!(ReadDriveCaps(handle->writer).a & 0x4000000)) return MapLibError(QKERR_USAGE);
    CDriverProxy* proxy = Writer(handle);
    if (proxy->IsDDCD(flag) != 0) return MapLibError(QKERR_NO_CDTEXT);
    return TRUE;
}

// ---- Raw commands ---------------------------------------------------------------------------

extern "C" BOOL QKCommand(QKLibHandle* handle, const BYTE* cdb, DWORD cdbLength, BYTE* data, DWORD dataLength,
                          BYTE* sense, DWORD senseLength, DWORD direction) {
    // Worked out before the arguments are checked, hence its own test for a null command.
    const bool readToc = cdb && cdbLength > 0 && cdb[0] == 0x43;
    // The first two bytes of a table of contents hold its length. Zeroed here, they show after the
    // call whether the drive sent anything: if 804 bytes were asked for and 12 came, they read 0
    // and 10, and the short transfer counts as success.
    if (readToc && data && dataLength > 2) data[0] = data[1] = 0;
    if (!handle || !cdb || !handle->writer) return MapLibError(QKERR_PARAMETER);
    if (sense && senseLength) std::memset(sense, 0, senseLength);
    CDriverProxy* proxy = Writer(handle);
    int rc = proxy->Call(91, cdb, static_cast<WORD>(cdbLength), direction, static_cast<void*>(data), dataLength);
    if (rc == 0) return TRUE;
    // A table of contents shorter than asked for is still an answer.
    if (rc == 1101 && readToc && data && dataLength > 2 && (data[0] | data[1])) return TRUE;
    if (sense && senseLength) {
        const SffCommandBlock& block = proxy->Context()->command;
        // Copies no more than the smaller of the two buffers; any further bytes of the caller's
        // keep the zeros written at the start.
        DWORD n = senseLength < sizeof(block.senseBuffer) ? senseLength : sizeof(block.senseBuffer);
        std::memcpy(sense, block.senseBuffer, n);
    }
    return MapLibError(rc);
}

extern "C" BOOL QKReadTrackInfo(QKLibHandle* handle, DWORD track, BYTE* buffer, WORD length) {
    if (!handle) return MapLibError(QKERR_PARAMETER);
    // The call returns TRUE even when the command fails, so the zeros are what a caller sees if
    // the drive sent nothing.
    if (buffer) std::memset(buffer, 0, length);
    // Byte 1 selects addressing by track number, byte 5 is the track, and bytes 7 and 8 are the
    // length with the high byte first: a length of 0x0124 gives 0x01 and 0x24.
    BYTE cdb[12] = {0x52, 1, 0, 0, 0, static_cast<BYTE>(track & 0xFF), 0, static_cast<BYTE>(length >> 8),
                    static_cast<BYTE>(length & 0xFF)};
    BYTE sense[1];
    QKCommand(handle, cdb, sizeof(cdb), buffer, length, sense, sizeof(sense), 2);
    return TRUE;
}

// ---- ROM twins ------------------------------------------------------------------------------

#define QK_ON_READER(call)                         \
    if (!handle) return MapLibError(QKERR_PARAMETER); \
    ReaderAsWriter scope(handle);                  \
    return call

// The scope object lives until the export has returned, so the whole call runs on the reader
// before the writer is put back. With no reader selected, the writer field is null meanwhile and
// the export answers QKERR_PARAMETER.
extern "C" BOOL QKReadyROM(QKLibHandle* handle) { QK_ON_READER(QKReady(handle)); }
extern "C" BOOL QKGetDiscInfoROM(QKLibHandle* handle, QKDiscInfo* info) { QK_ON_READER(QKGetDiscInfo(handle, info)); }
extern "C" BOOL QKGetTrackInfoROM(QKLibHandle* handle, DWORD track, QKTrackInfo* info) {
    QK_ON_READER(QKGetTrackInfo(handle, track, info));
}
extern "C" BOOL QKEjectROM(QKLibHandle* handle) { QK_ON_READER(QKEject(handle)); }
extern "C" BOOL QKDiscLockROM(QKLibHandle* handle, DWORD lock) { QK_ON_READER(QKDiscLock(handle, lock)); }
extern "C" BOOL QKGetCopyModeROM(QKLibHandle* handle, ULONG_PTR a, ULONG_PTR b) {
    QK_ON_READER(QKGetCopyMode(handle, a, b));
}
extern "C" BOOL QKIsDDCDROM(QKLibHandle* handle, DWORD* flag) { QK_ON_READER(QKIsDDCD(handle, flag)); }
// QKCommandCDROM checks its handle like the other twins: swapping the proxies of a null
// handle would crash.
extern "C" BOOL QKCommandCDROM(QKLibHandle* handle, const BYTE* cdb, DWORD cdbLength, BYTE* data, DWORD dataLength,
                               BYTE* sense, DWORD senseLength, DWORD direction) {
    // QKCommand also copies the sense data inside this scope, so it comes from the reader's
    // context and not from the writer's.
    QK_ON_READER(QKCommand(handle, cdb, cdbLength, data, dataLength, sense, senseLength, direction));
}

// BD track and medium information: BD-R from disc and track information, BD-RE (written
// without sessions) from its capacity and the UDF volume on it.
#include "drivers/mmc/core/sff_bdwrite.h"
#include "drivers/mmc/core/sff_dvdram.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "platform/base/byteorder.h"

namespace {

DWORD CapacityBlocks(DrvSffContext* ctx, DWORD* out) {
    BYTE answer[8] = {};
    const DWORD rc = SffCmdReadCapacity(&ctx->command, answer);
    if (rc == 0) *out = plat::GetBe32(answer) + 1;
    return rc;
}

}  // namespace

DWORD SffIsBDRE(DrvSffContext* ctx) { return SffCurrentProfile(ctx) == 0x43 ? 1 : 0; }

DWORD SffGetBdTrackInfo(DrvSffContext* ctx, DWORD track, SffTrackInfo3* record) {
    if (!ctx || !record) return kSffErrHostAdapter;
    if (SffIsBDRE(ctx)) return SffGetCapacityTrack(ctx, track, record);
    DWORD rc = 0;
    if (SffTypeIn(ctx->driveType, {40, 99, 100, 113})) {
        // A failed READ CAPACITY is reported: answering 0 would describe an empty track as read.
        rc = SffCapacityOnlyTrack(ctx, track, record);
        record->layoutCode = 9;
        return rc;
    }
    BYTE info[32] = {};
    rc = SffReadTrackInfo(ctx, 1, track, sizeof(info), info);
    if (rc) return rc;
    record->dataMode = 1;
    record->sessionNumber = info[3];
    record->trackModeNibble = info[5] & 0x0F;
    const DWORD start = plat::GetBe32(info + 8);
    record->trackStart = start & 0x80000000u ? 0 : start;
    record->freeBlocks = plat::GetBe32(info + 16);
    record->fixedPacketSize = plat::GetBe32(info + 20);
    record->trackLength = plat::GetBe32(info + 24);
    const DWORD lastRecorded = plat::GetBe32(info + 28);
    // The last recorded address gives the written length of an open track; an address
    // below the start (a foreign answer) is not taken, and a start read as 0 (top bit set)
    // counts from 0: the raw start would wrap the length past the medium's end.
    if (plat::GetBe16(info) >= 30 && lastRecorded != 0 && lastRecorded >= record->trackStart)
        record->trackLength = lastRecorded - record->trackStart + 1;
    if (record->trackLength == 0) CapacityBlocks(ctx, &record->trackLength);
    record->layoutCode = 9;
    return 0;
}

DWORD SffGetBdReMediaInfo(DrvSffContext* ctx, SffMediaInfo3* record) {
    if (!ctx || !record) return kSffErrHostAdapter;
    SffClearKeepingRequest(record);
    record->recordValid = record->mediumPresent = record->rewritable = 1;
    record->sessionCount = record->recordedTrackCount = 1;
    const WORD profile = SffCurrentProfile(ctx);
    SffTrackInfo3 track = {};
    DWORD rc = SffGetCapacityTrack(ctx, 1, &track);
    if (rc == 0) {
        DWORD capacity = 0;
        rc = CapacityBlocks(ctx, &capacity);
        if (rc == 0) {
            record->totalBlocks = record->freeBlocks = capacity;
            if (track.trackLength != 0) {
                const DWORD used = track.trackStart + track.trackLength;
                record->freeBlocks = capacity > used ? capacity - used : 0;
            } else {
                record->sessionCount = record->recordedTrackCount = 0;
            }
        }
    }
    if (record->freeBlocks < 513) record->freeBlocks = 0;
    if (record->freeBlocks == 0) record->noFreeSpace = 1;
    SffPutRecordProfile(record, profile);
    // A failed capacity query is reported: going on to the disc information would answer
    // success for a record that holds no capacity.
    if (rc) return rc;
    BYTE info[30] = {};
    rc = SffReadDiscInfo(ctx, sizeof(info), info);
    if (rc) return rc;
    if ((info[2] & 3) == 0) {
        record->totalBlocks = record->freeBlocks = 0;
        record->sessionCount = record->recordedTrackCount = 0;
        record->mediaCatalogNumber[3] = 1;
        record->noFreeSpace = 0;
    }
    return 0;
}

DWORD SffGetBdMediaInfo(DrvSffContext* ctx, SffMediaInfo3* record) {
    if (!ctx || !record) return kSffErrHostAdapter;
    if (SffIsBDRE(ctx)) return SffGetBdReMediaInfo(ctx, record);
    SffClearKeepingRequest(record);
    const WORD profile = SffCurrentProfile(ctx);
    BYTE info[30] = {};
    DWORD rc = SffReadDiscInfo(ctx, sizeof(info), info);
    if (rc) return rc;
    SffFillFromDiscInfo(record, info, profile);
    const int lastSession = (info[2] >> 2) & 3;
    if (lastSession == 1 && (info[2] & 3) == 1) record->lastSessionOpen = 1;
    if (info[2] & 3) {
        SffTrackInfo3 track = {};
        rc = SffGetBdTrackInfo(ctx, SffCountRecorded(record, info), &track);
        if (rc == 0) {
            record->totalBlocks = track.trackStart + track.trackLength;
            if (ctx->driveType == 99) {
                record->resultFlags |= kSffMediaComplete;
                return rc;
            }
            if (lastSession != 3) {
                DWORD total = 0, used = 0;
                rc = SffGetWritableEnd(ctx, &total);
                record->totalBlocks = total;
                rc = SffGetBdFreeBlocks(ctx, &used);
                record->freeBlocks = total > used ? total - used : 0;
                if (record->freeBlocks) record->noFreeSpace = 0;
            }
        }
    }
    if (record->recordedTrackCount == 0) {
        DWORD end = 0;
        rc = SffGetWritableEnd(ctx, &end);
        record->totalBlocks = record->freeBlocks = end;
    }
    record->resultFlags |= kSffMediaComplete;
    return rc;
}

// ---- BD-RE writing ------------------------------------------------------------------------------

bool SffStartBdReSessionIfBdRe(DrvSffContext* ctx, DWORD* rc) {
    if (!SffIsBdDrive(ctx) || !SffIsBDRE(ctx)) return false;
    ctx->dvdPath = kSffBdRePath;
    *rc = SffStartSessionBdRe(ctx);
    return true;
}

DWORD SffStartSessionBdRe(DrvSffContext* ctx) {
    if (ctx->writeState != 1) return 0;
    ctx->trackIndex = 0;
    ctx->nextWriteAddress = 0;
    ctx->writeState = 3;
    ctx->trackNumber = 1;
    SffMediaInfo3 medium{};
    const DWORD rc = SffGetBdReMediaInfo(ctx, &medium);
    if (rc == 0 && medium.recordedTrackCount != 0) {
        SffTrackInfo3 track{};
        if (SffGetCapacityTrack(ctx, 1, &track) == 0) ctx->nextWriteAddress = static_cast<LONG>(track.trackLength);
    }
    DrvSFFSetIOBlockSize(ctx, 2048);
    return rc;
}

DWORD SffBeginTrackBdRe(DrvSffContext* ctx) {
    if (ctx->writeState != 3 && ctx->writeState != 6) return 0;
    if (ctx->writeState == 6) {
        ++ctx->trackNumber;
        ++ctx->trackIndex;
    }
    ctx->trackBlocksWritten = 0;
    ctx->writeState = 4;
    // On the BD path the drive is told the track's range and speed; its answer does not stop
    // the track.
    DWORD offered = 0;
    if (ctx->bdMedium && DrvSFFGetBDPerfNum(ctx, &offered) == 0 && offered >= 2) {
        const DWORD start = static_cast<DWORD>(ctx->nextWriteAddress);
        SffSetStreamingForBd(ctx, ctx->bdWriteSpeed, start, start + SffTrackLength(ctx, ctx->trackIndex));
    }
    return 0;
}

DWORD SffWriteBlocksBdRe(DrvSffContext* ctx, WORD count, BYTE* buffer) {
    if (ctx->writeState == 4) {
        ctx->writeState = 5;
        // Writing starts on a whole 32-block cluster.
        ctx->nextWriteAddress = (ctx->nextWriteAddress + 31) / 32 * 32;
    } else if (ctx->writeState != 5) {
        return 0;
    }
    if (!buffer && count) return kSffErrNoMemory;
    const DWORD rc = ctx->bdMedium ? SffWriteBdRun(ctx, count, buffer, true)
                                   : SffWriteDvdRamAt(ctx, static_cast<DWORD>(ctx->nextWriteAddress), count, buffer);
    if (rc) return rc;
    // Both counters advance, as on every other medium: the library's progress and the
    // track's written length read the blocks-written count.
    ctx->nextWriteAddress += count;
    ctx->trackBlocksWritten += count;
    return 0;
}

DWORD SffEndTrackBdRe(DrvSffContext* ctx) {
    ctx->writeState = 6;
    return 0;
}

DWORD SffEndSessionBdRe(DrvSffContext* ctx) {
    if (ctx->writeState == 6) ctx->writeState = 8;
    // The drive's cache holds the last written blocks until it is flushed: a flush that
    // fails leaves the disc incomplete, and that is reported.
    return SffCmdSyncCache(&ctx->command, 0, 0, 0);
}

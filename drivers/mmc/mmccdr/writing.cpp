// mmccdr's CD writing: the write parameters page through MODE SENSE(6)/MODE SELECT(6) with
// its length by drive type, track at once, disc at once with a cue sheet and CD-Text in the
// lead-in, the raw disc-at-once writer of type 8, the closing steps and what follows them,
// the drive waits and the tray operations. A DVD on the two DVD recorders goes to the DVD
// path (dvdwrite.cpp) from the session start on.
#include <cstring>
#include <new>

#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/mmccdr/mmccdr.h"
#include "platform/base/byteorder.h"
#include "platform/scsi/sense.h"

namespace mmccdr {

namespace {

// Does no bounds check: the table must exist and i must lie below trackCount. Callers reach this
// after HasTracks or inside a loop over trackCount.
const SffTrackRow& Row(const DrvSffContext* ctx, int i) { return ctx->trackTable[i]; }
DWORD Pregap(const SffTrackRow& r) { return r.pregap + r.pregapExtra; }
DWORD Length(const SffTrackRow& r) { return r.dataBlocks + r.postgap; }

bool HasTracks(const DrvSffContext* ctx) { return ctx->trackTable && ctx->writeDescription.trackCount > 0; }

// The struct is zeroed first, so a capability that FillDriveInfo leaves alone reads as absent.
SffDriveInfo3 Caps(DrvSffContext* ctx) {
    SffDriveInfo3 info{};
    FillDriveInfo(ctx, &info);
    return info;
}

// Types that close a session (and a repaired track) without Immed: no wait follows.
bool ClosesWithoutImmed(DWORD t) {
    // The list and the comparison together cover kUnknownType and every number above it, so an
    // unrecognised drive gets the plain blocking close.
    return SffTypeIn(t, {1, 2, 3, 7, 9, 11, 21, 23, 29, 31, kUnknownType}) || t > kUnknownType;
}

// The track-mode bits of page byte 3 from the row's flags.
BYTE TrackModeBits(const SffTrackRow& r) {
    // Bits are moved one by one because the row and the page order them differently. A row with
    // controlFlags 0x18 and trackFlags 0x01 gives 0x02 | 0x01 | 0x10 = 0x13.
    BYTE b = 0;
    if (r.controlFlags & 0x08) b |= 0x02;
    if (r.controlFlags & 0x10) b |= 0x01;
    if (r.controlFlags & 0x20) b |= 0x08;
    if (r.trackFlags & 0x01) b |= 0x10;
    return b;
}

// The track's settings of page bytes 3, 4 and 14-15 (audio pause or data block type).
void PutTrackSettings(BYTE* p, const SffTrackRow& r) {
    // The mask keeps the top three bits, so the 0xC0 that the session setup puts there for an open
    // session survives each track change. With 0xC0 in place, a data track without flags ends as
    // 0xC4.
    p[3] = static_cast<BYTE>((p[3] & 0xE0) | TrackModeBits(r));
    if (r.trackKind == 0) {
        p[4] = 0;
        // The pause length goes in high byte first: a pregap of 150 blocks is stored as 0x00,
        // 0x96.
        p[14] = static_cast<BYTE>(Pregap(r) >> 8);
        p[15] = static_cast<BYTE>(Pregap(r));
    } else {
        p[3] |= 0x04;
        // trackKind 1 is written as block type 8 and every other data kind as 13. Bytes 14 and 15
        // are cleared so that no pause of an earlier audio track stays in the page.
        p[4] = r.trackKind == 1 ? 8 : 13;
        p[14] = p[15] = 0;
    }
}

// WRITE(10) at `address`; types 18 and 34 send it again while the drive reports a long write
// in progress (2/04/08), up to the busy bound.
DWORD WriteRun(DrvSffContext* ctx, DWORD address, DWORD blocks, BYTE* data) {
    DWORD rc = 0;
    const bool retry = SffTypeIn(ctx->driveType, {18, kDvdRecorderB});
    for (DWORD tries = 0; tries < kSffBusyRetryMax; ++tries) {
        rc = SffCmdWrite10(&ctx->command, 0, address, static_cast<WORD>(blocks), data);
        // For the other types the loop ends after one pass, whatever the result. For the two
        // retrying types any answer but 2/04/08 ends it, and when the bound is reached the last
        // busy error goes back to the caller.
        if (!retry || !SenseIs(ctx, rc, 2, 0x04, 0x08)) break;
    }
    return rc;
}

// Re-reads the disc's track numbers and the next writable address after a close.
void Reread(DrvSffContext* ctx) {
    // The two queries are independent, and a failed one leaves the old value in the context. The
    // new track number is one past the last on the disc: last = 3 gives 4.
    WORD first = 0, last = 0;
    if (DrvMMCGetFirstTrackNo(ctx, &first, &last) == 0) ctx->trackNumber = last + 1u;
    int nwa = 0;
    if (DrvMMCGetFirstWriteAddress(ctx, &nwa) == 0) ctx->nextWriteAddress = nwa;
}

// The tray cycle of type 5 with revision characters 0 and 2 "1" and "0" and 3 below "D".
bool Type5CyclesTray(const DrvSffContext* ctx) {
    return ctx->driveType == 5 && RevisionChar(ctx, 0) == '1' && RevisionChar(ctx, 2) == '0' &&
           RevisionChar(ctx, 3) < 'D';
}

// The TEST UNIT READY wait behind a reload: `tries` polls `ms` apart until one succeeds. A
// missing medium ends it at once with 0 and `noMedium` set.
DWORD WaitReady(DrvSffContext* ctx, DWORD tries, DWORD ms, bool* noMedium) {
    *noMedium = false;
    // With `tries` at 0 nothing is sent and the result is 0.
    DWORD rc = 0;
    for (DWORD i = 0; i < tries; ++i) {
        rc = SffCmdTestUnitReady(&ctx->command);
        if (rc == 0) return 0;
        if (rc == kSffErrCheckCondition && plat::scsi::SenseAsc(ctx->command.senseBuffer) == 0x3A) {
            *noMedium = true;
            return 0;
        }
        // No sleep follows the last poll, so 300 tries at 1000 ms sleep for at most 299 seconds.
        if (i + 1 < tries) SffSleep(ms);
    }
    return rc;
}

}  // namespace

// A negative key, asc or ascq matches anything, so (2, 4, -1) accepts every 2/04 answer. The sense
// buffer is looked at only when rc is a check condition; after any other result it need not belong
// to this command.
bool SenseIs(const DrvSffContext* ctx, DWORD rc, int key, int asc, int ascq) {
    if (rc != kSffErrCheckCondition) return false;
    const BYTE* s = ctx->command.senseBuffer;
    if (key >= 0 && plat::scsi::SenseKey(s) != key) return false;
    if (asc >= 0 && plat::scsi::SenseAsc(s) != asc) return false;
    if (ascq >= 0 && plat::scsi::SenseAscq(s) != ascq) return false;
    return true;
}

// ---- Write parameters page ----------------------------------------------------------------

BYTE WritePageLength(DWORD t) {
    // The 4 bytes between the two lengths are the same 4 that ReadWritePage and WriteWritePage
    // take off when a drive refuses the long form.
    return SffTypeIn(t, {2, 3, 4, 5, 7, 11, 13, 17, 19, 21, 23, 24, 27, 28, 29, 30, 32}) ? 68 : 64;
}

// Each of these types has 68 as its first length, so its second try is made with 64.
static bool PageRetries(DWORD t) { return SffTypeIn(t, {3, 7, 21, 23, 29}); }

// On return wp->length holds the length of the last attempt, and WriteWritePage sends the list
// back with it. Reading first lets the callers change single bits and keep the drive's other
// settings.
DWORD ReadWritePage(DrvSffContext* ctx, WritePage* wp) {
    SffMemZero(wp, sizeof(*wp));
    wp->length = WritePageLength(ctx->driveType);
    DWORD rc = SffCmdModeSense6(&ctx->command, 0x05, wp->list, wp->length);
    if (rc && PageRetries(ctx->driveType)) {
        wp->length = static_cast<BYTE>(wp->length - 4);
        // Clears whatever the refused command may have left, so the shorter reply does not mix
        // with old bytes.
        SffMemZero(wp->list, sizeof(wp->list));
        rc = SffCmdModeSense6(&ctx->command, 0x05, wp->list, wp->length);
    }
    return rc;
}

DWORD WriteWritePage(DrvSffContext* ctx, WritePage* wp) {
    // MODE SENSE returns the data length, medium type and device-specific byte here; for MODE
    // SELECT they are set to zero. Byte 3, the block descriptor length, stays as read because it
    // tells the drive where the page begins.
    wp->list[0] = wp->list[1] = wp->list[2] = 0;
    DWORD rc = SffWriteModePage(ctx, wp->list, wp->length);
    // The length test stops a second shortening: if ReadWritePage already went from 68 to 64, a
    // refusal is final and 60 is not tried.
    if (rc && PageRetries(ctx->driveType) && wp->length == WritePageLength(ctx->driveType)) {
        wp->length = static_cast<BYTE>(wp->length - 4);
        rc = SffWriteModePage(ctx, wp->list, wp->length);
    }
    return rc;
}

// Reads the page, edits it in place and writes it back once. With `flush` it selects plain track
// at once without the test bit; otherwise write type and test bit come from the write description
// and settings. The order of the edits matters, as later ones override earlier ones.
DWORD SffSetupSessionWriteParams(DrvSffContext* ctx, bool flush) {
    const DWORD t = ctx->driveType;
    WritePage wp;
    DWORD rc = ReadWritePage(ctx, &wp);
    if (rc) return rc;
    BYTE* p = wp.Page();
    const bool test = ctx->writeSettings.testWrite == 1;
    if (flush) {
        // Write type 1 is track at once. The mask also clears the test bit 0x10, while bits 5 to 7
        // stay for the underrun step below.
        p[2] = static_cast<BYTE>((p[2] & 0xE0) | 0x01);
    } else {
        // The type follows writeMode, not the entry point that started the session: 1 gives track
        // at once, any other value session at once. Audio master mode replaces either with 8. A
        // page byte of 0x42 with test write and writeMode 1 becomes 0x40 | 0x10 | 0x01 = 0x51.
        BYTE type = ctx->writeDescription.writeMode == 1 ? 0x01 : 0x02;
        if (ctx->amMode && SffIsAudioMasterDrive(ctx)) type = 0x08;
        p[2] = static_cast<BYTE>((p[2] & 0xE0) | (test ? 0x10 : 0) | type);
    }
    const SffDriveInfo3 caps = Caps(ctx);
    // Bit 0x40 of page byte 2 switches on buffer underrun protection. It is touched only when
    // capsB has its bit and capsA does not have the other. A flush sets it whatever the user
    // chose; a normal session follows underrunFree.
    if ((caps.capsB & 0x4000000) && !(caps.capsA & 0x100000)) {
        if (flush) {
            p[2] |= 0x40;
        } else {
            if (ctx->underrunFree)
                p[2] |= 0x40;
            else
                p[2] &= 0x1F;
            // The two top bits are set whether underrunFree is on or off; only a flush leaves the
            // counter alone.
            ctx->linkCounter |= 0xC0000000u;
        }
    }
    // A separate capability with its own command, so a drive may get this in addition to the page
    // bit. The last argument is 0 for a test write and 1 for a real one.
    if (!flush && (caps.capsB & 0x80000000u)) SffSetLinkMode(ctx, ctx->underrunFree, test ? 0 : 1);
    const SffWriteDescription& d = ctx->writeDescription;
    // The catalogue number goes through the page only for track at once; for disc at once
    // SffBuildCueSheet puts it in the cue sheet. 0x80 in byte 16 marks it valid, the 13 digits
    // fill bytes 17 to 29, and without a number the valid mark is cleared.
    if (d.writeMode == 1 && d.catalogNumber[0]) {
        p[16] = 0x80;
        std::memcpy(p + 17, d.catalogNumber, 13);
        p[30] = 0;
    } else {
        std::memset(p + 16, 0, 13);
    }
    // Overwrites the whole byte, so it must come before PutTrackSettings, which fills in the low
    // five bits and keeps these two.
    p[3] = d.keepOpen ? 0xC0 : 0x00;
    // These types get the first track's settings along with the session. For the others they reach
    // the page when SffSetupTrackWriteParams runs, which in track at once happens for each new
    // track.
    if (HasTracks(ctx) && SffTypeIn(t, {5, 8, 9, 11, 13, 14, 15, 16, 18, 25, 26, 27, 34})) {
        const SffTrackRow& first = Row(ctx, 0);
        PutTrackSettings(p, first);
        if (t == 8) {
            // Type 8 takes the block length from the block descriptor behind the 4-byte header, in
            // its bytes 5 to 7, high byte first: 2048 is 00 08 00, 2332 is 00 09 1C and 2352 is 00
            // 09 30.
            const DWORD size = first.trackKind == 1 ? 2048 : first.trackKind == 2 ? 2332 : 2352;
            wp.list[4 + 5] = static_cast<BYTE>(size >> 16);
            wp.list[4 + 6] = static_cast<BYTE>(size >> 8);
            wp.list[4 + 7] = static_cast<BYTE>(size);
        }
    }
    // Page byte 8 is the session format. A discType outside the listed values leaves the format
    // that the drive reported.
    switch (d.discType) {
        case 0: case 5: p[8] = 0x00; break;
        case 3: p[8] = 0x10; break;
        case 4: case 6: p[8] = 0x20; break;
        default: break;
    }
    // Must follow the switch: on these types an audio first track forces format 0 even when
    // discType asked for 0x10 or 0x20.
    if (HasTracks(ctx) && Row(ctx, 0).trackKind == 0 && SffTypeIn(t, {4, 17, 18, 19, 24, 28, 30, 32})) p[8] = 0;
    return WriteWritePage(ctx, &wp);
}

DWORD SffSetupTrackWriteParams(DrvSffContext* ctx, int index) {
    // This is the range check for DrvMMCWriteNewTrack, which advances trackIndex without comparing
    // it to trackCount.
    if (!HasTracks(ctx) || index < 0 || index >= ctx->writeDescription.trackCount) return kSffErrHostAdapter;
    const SffTrackRow& r = Row(ctx, index);
    const WORD size = r.trackKind == 0 ? 2352 : r.trackKind == 1 ? 2048 : 2332;
    // For these four types the size is only recorded in the command block, while the rest go
    // through DrvMMCSetIOBlockSize, whose failure ends the setup. DrvMMCWriteContinue later
    // compares command.blockSize with the source block size to decide on repacking.
    if (SffTypeIn(ctx->driveType, {1, 2, 9, 18})) {
        ctx->command.blockSize = size;
    } else {
        const DWORD rc = DrvMMCSetIOBlockSize(ctx, size);
        if (rc) return rc;
    }
    WritePage wp;
    DWORD rc = ReadWritePage(ctx, &wp);
    if (rc) return rc;
    BYTE* p = wp.Page();
    PutTrackSettings(p, r);
    // Bytes 32 onward are the page's ISRC field. Clearing them drops its valid mark, so a code
    // left in the page is not written to this track.
    std::memset(p + 32, 0, 12);
    return WriteWritePage(ctx, &wp);
}

// Takes the page back to a neutral state after a session. The result is that of the first write;
// the second one may fail without the caller hearing of it.
DWORD SffResetWriteParams(DrvSffContext* ctx) {
    WritePage wp;
    DWORD rc = ReadWritePage(ctx, &wp);
    if (rc) return rc;
    BYTE* p = wp.Page();
    // These types get the whole byte set to plain track at once. The rest keep their write type in
    // the low four bits and lose the test, link size and underrun bits.
    if (SffTypeIn(ctx->driveType, {7, 21, 23, 29}))
        p[2] = 1;
    else
        p[2] &= 0x0F;
    rc = WriteWritePage(ctx, &wp);
    if (rc == 0) {
        // Leaves the drive with the test bit set once the reset has been accepted, so a write sent
        // before the next setup is only simulated. The next session setup clears the bit through
        // its 0xE0 mask.
        p[2] |= 0x10;
        WriteWritePage(ctx, &wp);
    }
    return rc;
}

// ---- Waits and tray ----------------------------------------------------------------------------

DWORD SffWaitDriveIdle(DrvSffContext* ctx, DWORD mode) {
    // Polls until the answer no longer means busy and returns that answer, which is 0 or the error
    // that ended the wait. The callers here pass mode 0 after a cache flush and mode 1 after a
    // session close. Mode 2 records progress for some types and cannot be cancelled.
    const DWORD t = ctx->driveType;
    enum Poll { kTur, kDiscInfo };
    Poll poll = kTur;
    DWORD sleep = 2000;
    // Decides which sense answers mean that work is still going on. Anything else, a real error
    // included, ends the wait. Type 9 waits only on 2/04/07, type 12 also takes 5/64/00 as busy,
    // and type 20 takes any sense with key 2.
    auto going = [&](DWORD rc) {
        if (SffTypeIn(t, {4, 7, 17, 19, 21, 23, 24, 28, 29, 30, 32, 34})) return SenseIs(ctx, rc, 2, 4, -1);
        if (t == 9) return SenseIs(ctx, rc, 2, 4, 7);
        if (t == 12) return SenseIs(ctx, rc, 5, 0x64, 0) || (mode == 0 && SenseIs(ctx, rc, 2, 4, 1));
        if (SffTypeIn(t, {14, 15, 16, 25, 26})) return SenseIs(ctx, rc, 2, 4, 7) || (mode == 2 && SenseIs(ctx, rc, 2, 4, 1));
        if (t == 20) return SenseIs(ctx, rc, 2, -1, -1);
        return SenseIs(ctx, rc, 2, 4, -1);
    };
    // These types are polled with READ DISC INFORMATION instead of TEST UNIT READY. The data is
    // thrown away; only the command's result counts.
    if (SffTypeIn(t, {4, 7, 17, 19, 21, 23, 24, 28, 29, 30, 32, 34})) {
        poll = kDiscInfo;
        sleep = 2500;
    } else if (t == 12 || t == 20) {
        poll = kDiscInfo;
        sleep = 100;
    } else if (SffTypeIn(t, {14, 15, 16, 25, 26})) {
        sleep = 100;
    }
    const bool progress = mode == 2 && SffTypeIn(t, {14, 15, 16, 25, 26});
    DWORD rc = 0;
    // Bounded: a drive that stays busy ends the wait with its last answer.
    for (DWORD pass = 0; pass < kSffWaitMaxPasses; ++pass) {
        BYTE info[32];
        rc = poll == kDiscInfo ? SffCmdReadDiscInfo(&ctx->command, info, sizeof(info))
                               : SffCmdTestUnitReady(&ctx->command);
        // The answer is judged before REQUEST SENSE goes out below, because that command uses the
        // same command block and may change its sense buffer.
        const bool more = going(rc);
        if (progress) {
            BYTE sense[18] = {};
            SffCommandBlock& b = ctx->command;
            BYTE keep[64];
            // The first 64 sense bytes are saved and put back around the progress query, so a
            // caller that examines the sense after the wait sees that of the poll.
            std::memcpy(keep, b.senseBuffer, sizeof(keep));
            if (SffCmdRequestSense(&b, sense, sizeof(sense)) == 0)
                ctx->eraseProgress = plat::scsi::SenseProgress(sense);
            std::memcpy(b.senseBuffer, keep, sizeof(keep));
        }
        // Completion is tested before cancellation: an operation that has just finished reports
        // its own result even if a cancel is pending.
        if (!more) return rc;
        if (mode != 2 && SffLoopTick(ctx)) return kSffErrCancelled;
        SffSleep(sleep);
    }
    return rc;
}

// Ejects and reloads the disc so that the drive reads it anew. The results of the tray commands
// are ignored; the wait that follows decides the outcome.
DWORD SffCycleTray(DrvSffContext* ctx) {
    SffCommandBlock* b = &ctx->command;
    // The lock has to come off first, since a drive with medium removal prevented refuses to
    // eject.
    SffCmdPreventAllow(b, 0);
    // 0x02 sets the load/eject bit without start, which opens the tray; 0x03 further down adds
    // start, which closes it and spins up.
    SffCmdStartStopUnit(b, 0, 0x02);
    SffSleep(100);
    SffCmdStartStopUnit(b, 0, 0x03);
    bool noMedium = false;
    const DWORD rc = WaitReady(ctx, 300, 1000, &noMedium);
    // With no disc in the drive there is nothing to protect, so the tray stays unlocked and this
    // counts as success. After a timeout the lock is set again and the last error is returned.
    if (noMedium) return 0;
    SffCmdPreventAllow(b, 1);
    return rc;
}

DWORD SffReloadChangerSlot(DrvSffContext* ctx) {
    SffCommandBlock* b = &ctx->command;
    SffCmdPreventAllow(b, 0);
    BYTE status[8] = {};
    // The slot number is in the low five bits of status byte 0 (0x83 means slot 3) and has to be
    // fetched before the unload. If the query fails, no disc is moved and only the lock is
    // restored.
    DWORD rc = SffCmdMechanismStatus(b, status, sizeof(status));
    if (rc == 0) {
        SffCmdLoadUnloadCd(b, 0, 2, 0);
        SffSleep(1000);
        const BYTE slot = static_cast<BYTE>(status[0] & 0x1F);
        // The load gets one more try a second later. The result of that try is not checked,
        // because WaitReady reports whether a disc came back.
        if (SffCmdLoadUnloadCd(b, 0, 3, slot) != 0) {
            SffSleep(1000);
            SffCmdLoadUnloadCd(b, 0, 3, slot);
        }
        bool noMedium = false;
        rc = WaitReady(ctx, 300, 1000, &noMedium);
        if (noMedium) return 0;
    }
    SffCmdPreventAllow(b, 1);
    return rc;
}

// ---- Track at once ---------------------------------------------------------------------------

static void FollowUpTao(DrvSffContext* ctx) {
    const DWORD t = ctx->driveType;
    const bool test = ctx->writeSettings.testWrite != 0;
    if (t == 1) {
        SffCmdRezeroUnit(&ctx->command, 0x40);
        Reread(ctx);
    } else {
        mmccdr::SffResetWriteParams(ctx);
        if (t == 9) Reread(ctx);
    }
    if (t == 2) SffCmdRezeroUnit(&ctx->command, 0x40);
    // After a simulation these types have the disc reloaded; type 16 does it through its changer
    // slot. The types on the last line cycle the tray after real and test writes alike.
    if (test && (t == 14 || t == 15)) mmccdr::SffCycleTray(ctx);
    if (test && t == 16) mmccdr::SffReloadChangerSlot(ctx);
    if (SffTypeIn(t, {3, 7, 21}) || Type5CyclesTray(ctx)) mmccdr::SffCycleTray(ctx);
}

}  // namespace mmccdr

using namespace mmccdr;

// Begins the sequence that writeState guards: 3 session started, 4 track opened, 5 track data
// running, 6 track ended, 8 session ended. A new track is accepted in 3 or 6 and data in 4 or 5;
// other states give kWrongState.
DWORD DrvMMCStartSession(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    // Cleared first so that a flag from an earlier DVD session does not send the calls of this CD
    // session down the DVD path.
    ctx->dvdPath = 0;
    // The DVD path looks at the writing state before it starts a session.
    if (IsDvdRecorderWithDvd(ctx)) {
        ctx->dvdPath = 1;
        return SffDvdStartSession(ctx);
    }
    ctx->writeState = 3;
    ctx->trackIndex = 0;
    if (Caps(ctx).capsC & 2) SffApplyVariRec(ctx);
    WORD first = 0, last = 0;
    DWORD rc = DrvMMCGetFirstTrackNo(ctx, &first, &last);
    if (rc) return rc;
    ctx->trackNumber = last + 1u;
    rc = mmccdr::SffSetupSessionWriteParams(ctx, false);
    if (rc) return rc;
    return DrvMMCSetSpeed(ctx, ctx->writeSettings.speedCode);
}

DWORD DrvMMCWriteNewTrack(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    if (ctx->dvdPath) return SffDvdNewTrack(ctx);
    // State 6 means a track was just ended, so index and number move on together. In state 3 the
    // first track is opened with the values the session start has set.
    if (ctx->writeState == 6) {
        ++ctx->trackIndex;
        ++ctx->trackNumber;
    } else if (ctx->writeState != 3) {
        return kWrongState;
    }
    ctx->writeState = 4;
    ctx->trackBlocksWritten = 0;
    return mmccdr::SffSetupTrackWriteParams(ctx, ctx->trackIndex);
}

DWORD DrvMMCWriteContinue(DrvSffContext* ctx, WORD blocks, BYTE* data) {
    if (!ctx) return kSffErrHostAdapter;
    if (ctx->dvdPath) return SffDvdWriteContinue(ctx, blocks, data);
    if (!HasTracks(ctx) || ctx->trackIndex >= ctx->writeDescription.trackCount) return kSffErrHostAdapter;
    if (ctx->writeState == 4) {
        ctx->writeState = 5;
        int nwa = 0;
        // The drive is asked for the address once per track, at its first data call, because
        // closing the previous track moves the writable position. Later calls count on from there.
        const DWORD rc = DrvMMCGetFirstWriteAddress(ctx, &nwa);
        if (rc) return rc;
        ctx->nextWriteAddress = nwa;
    } else if (ctx->writeState != 5) {
        return kWrongState;
    }
    // A null pointer is accepted only together with a block count of 0.
    if (!data && blocks) return kSffErrHostAdapter;
    const SffTrackRow& r = Row(ctx, ctx->trackIndex);
    const WORD size = ctx->command.blockSize;
    BYTE* out = data;
    // Repacking is needed when the source sectors differ in size from the drive's blocks. The
    // output must fit the work buffer: 10 blocks of 2048 need 20480 bytes. For 2352-byte sources
    // the 16 passed along is the length of the 12-byte sync pattern and 4-byte header that open a
    // raw data sector.
    if (r.sourceBlockSize && size && r.sourceBlockSize != size) {
        if (!ctx->workBuffer || static_cast<DWORD>(blocks) * size > ctx->workBufferSize) return kSffErrNoMemory;
        SffRepackSectors(data, r.sourceBlockSize, blocks, ctx->workBuffer, size, r.sourceBlockSize == 2352 ? 16 : 0);
        out = ctx->workBuffer;
    }
    const DWORD rc = WriteRun(ctx, static_cast<DWORD>(ctx->nextWriteAddress), blocks, out);
    // Address and count move only after a successful write, so a failed run does not shift the
    // position.
    if (rc == 0) {
        ctx->nextWriteAddress += blocks;
        ctx->trackBlocksWritten += blocks;
    }
    return rc;
}

DWORD DrvMMCEndTrack(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    if (ctx->dvdPath) return SffDvdEndTrack(ctx);
    const DWORD t = ctx->driveType;
    // The state changes before the flush, so the track counts as ended even when the flush fails.
    ctx->writeState = 6;
    DWORD rc;
    // These types flush with Immed and are then polled until idle; the others hold the command
    // until the cache is on the disc.
    if (SffTypeIn(t, {0, 4, 6, 8, 10, 12, 17, 18, 19, 20, 22, 24, 28, 30, 32, 33, 34})) {
        rc = SffCmdSyncCache(&ctx->command, 1, 0, 0);
        if (rc == 0) rc = mmccdr::SffWaitDriveIdle(ctx, 0);
    } else {
        rc = SffCmdSyncCache(&ctx->command, 0, 0, 0);
    }
    // For these three types a failed flush is not final: an explicit close of this track is tried,
    // and its result replaces the error.
    if (rc && SffTypeIn(t, {1, 2, 9}))
        rc = SffCmdCloseTrackSession(&ctx->command, 0, 1, static_cast<BYTE>(ctx->trackNumber));
    if (rc) return rc;
    SffUpdateLinkCounter(ctx, LinkEvent::Track);
    return 0;
}

DWORD DrvMMCEndSession(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    if (ctx->dvdPath) return SffDvdEndSession(ctx);
    const DWORD t = ctx->driveType;
    ctx->writeState = 8;
    DWORD rc = 0;
    // A simulated session has nothing on the disc to close, so a test write goes straight to the
    // follow-up.
    if (!ctx->writeSettings.testWrite) {
        if (ClosesWithoutImmed(t)) {
            rc = SffCmdCloseTrackSession(&ctx->command, 0, 2, 0);
        } else {
            rc = SffCmdCloseTrackSession(&ctx->command, 1, 2, 0);
            if (rc == 0) rc = mmccdr::SffWaitDriveIdle(ctx, 1);
        }
        if (rc && SffTypeIn(t, {0, 1, 6, 8, 10, 14, 15, 16, 22, 25, 26, 33, 34})) {
            // The drive refused to leave the session open: close it as the last one.
            WritePage wp;
            if (ReadWritePage(ctx, &wp) == 0) {
                // Clears the two bits that SffSetupSessionWriteParams sets for keepOpen, so 0xC4
                // becomes 0x04. The close is repeated even if the page could not be read, and its
                // result is the one returned.
                wp.Page()[3] &= 0x3F;
                WriteWritePage(ctx, &wp);
            }
            rc = SffCmdCloseTrackSession(&ctx->command, 0, 2, 0);
        }
    }
    // Runs after a failed close too. It must come after the close, because it rewrites the write
    // parameters page on which the close depends.
    FollowUpTao(ctx);
    SffSleep(1000);
    if (rc == 0) SffUpdateLinkCounter(ctx, LinkEvent::TaoSession);
    return rc;
}

DWORD DrvMMCFlushTao(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    DWORD rc = mmccdr::SffSetupSessionWriteParams(ctx, true);
    if (rc) return rc;
    // trackIndex is 0 during the track setup and is restored on success and failure alike, so the
    // caller's position in the track table is not lost.
    const SHORT keep = ctx->trackIndex;
    ctx->trackIndex = 0;
    rc = mmccdr::SffSetupTrackWriteParams(ctx, 0);
    ctx->trackIndex = keep;
    return rc;
}

// ---- Disc at once ----------------------------------------------------------------------------

namespace mmccdr {

// Works out where the lead-in begins, how long it is and at which address the cue sheet starts.
// `out` is filled in stages, so after an error it may be partly set.
DWORD SffReadStartAddresses(DrvSffContext* ctx, StartAddresses* out) {
    BYTE info[32] = {};
    DWORD rc = SffCmdReadDiscInfo(&ctx->command, info, sizeof(info));
    if (rc) return rc;
    // Minutes, seconds and frames become blocks at 75 per second. 450150 is 100 minutes plus the
    // 150-block pregap. A lead-in at 97:26:00 is block 438450, so it starts at -11700 and is 11550
    // long, which ends it at -150.
    const LONG a = (static_cast<LONG>(info[17]) * 60 + info[18]) * 75 + info[19];
    out->leadInTime = static_cast<DWORD>(a);
    out->leadInStart = a - 450150;
    out->leadInLength = static_cast<DWORD>(a > 450000 ? a - 450000 : 450000 - a);
    BYTE track[28] = {};
    // Track 0xFF asks for the incomplete or invisible track, whose next writable address is in
    // bytes 12 to 15, high byte first.
    rc = SffCmdReadTrackInfo(&ctx->command, 1, 0xFF, track, sizeof(track));
    if (rc) return rc;
    out->nextWritable = static_cast<LONG>(plat::GetBe32(track + 12));
    // The cue sheet begins with the 150 blocks before the first track: 0 gives -150 and 11700
    // gives 11550. A negative address already points into that gap and is used as it is.
    out->firstCue = out->nextWritable == 0 ? -150 : out->nextWritable > 0 ? out->nextWritable - 150 : out->nextWritable;
    return 0;
}

namespace {

// Builds the control half of a cue entry in the high four bits; the callers OR in 0x01 as the
// address half. A data track with controlFlags 0x08 gives 0x40 | 0x20 | 0x01 = 0x61.
BYTE CueCtl(const SffTrackRow& r) {
    BYTE c = r.trackKind == 0 ? ((r.controlFlags & 0x10) ? 0x10 : 0x00) : 0x40;
    if (r.controlFlags & 0x08) c |= 0x20;
    return c;
}

// The low bit tells the drive that the host sends full 2352-byte data sectors, so kind 1 gives
// 0x10 or 0x11. It must match the data, as disc at once sends sectors without repacking them.
BYTE CueForm(const SffTrackRow& r) {
    if (r.trackKind == 0) return 0x00;
    BYTE f = r.trackKind == 1 ? 0x10 : 0x20;
    if (r.sourceBlockSize == 2352) f |= 0x01;
    return f;
}

// On these types the lead-in and lead-out entries do not copy control and form from the
// neighbouring track but use a fixed 0x01 for both.
bool PlainLeadTypes(DWORD t) { return SffTypeIn(t, {7, 12, 18, 21, 23, 27, 29}); }

}  // namespace

// Must count exactly what SffBuildCueSheet writes, since SendCueSheet sizes its buffer from it.
// The base of 2 is lead-in and lead-out. With a catalogue number, one track with pregap and ISRC
// and one with neither, the sum is 2 + 2 + 4 + 1 = 9 entries, or 72 bytes.
DWORD SffCueSheetEntries(const DrvSffContext* ctx) {
    const SffWriteDescription& d = ctx->writeDescription;
    DWORD count = 2 + (d.catalogNumber[0] ? 2 : 0);
    for (int i = 0; i < d.trackCount; ++i) {
        const SffTrackRow& r = Row(ctx, i);
        count += 1 + (Pregap(r) ? 1 : 0) + (r.isrc[0] ? 2 : 0);
    }
    return count;
}

// Fills 8-byte entries in disc order and returns their number. The caller must supply a zeroed
// buffer of SffCueSheetEntries entries, because unused bytes of the catalogue entries are not
// written here.
DWORD SffBuildCueSheet(const DrvSffContext* ctx, LONG start, bool cdText, BYTE* sheet) {
    const DWORD t = ctx->driveType;
    const SffWriteDescription& d = ctx->writeDescription;
    BYTE* e = sheet;
    // The 13 digits do not fit one entry, so 7 go into the first and 6 into the second, whose last
    // byte stays zero.
    if (d.catalogNumber[0]) {
        e[0] = 0x02;
        std::memcpy(e + 1, d.catalogNumber, 7);
        e[8] = 0x02;
        std::memcpy(e + 9, d.catalogNumber + 7, 6);
        e += 16;
    }
    const SffTrackRow& first = Row(ctx, 0);
    BYTE leadCtl = 0x01, leadForm = 0x01;
    if (!PlainLeadTypes(t)) {
        leadCtl = static_cast<BYTE>(CueCtl(first) | 0x01);
        leadForm = t == kDvdRecorderB ? 0x01 : static_cast<BYTE>(CueForm(first) | 0x01);
    }
    // Comes after the type-dependent choice, so 0x41 announces CD-Text in the lead-in on every
    // type.
    if (cdText) leadForm = 0x41;
    SffMakeCueEntry(e, leadCtl, 0, 0, leadForm, 0, -150);
    e += 8;
    LONG a = start;
    for (int i = 0; i < d.trackCount; ++i) {
        const SffTrackRow& r = Row(ctx, i);
        const BYTE number = static_cast<BYTE>(d.firstTrackNumber + i);
        const BYTE ctl = static_cast<BYTE>(CueCtl(r) | 0x01);
        const BYTE form = CueForm(r);
        const BYTE scms = (r.trackFlags & 0x01) ? 0x80 : 0x00;
        // The 12 ISRC characters are split 6 and 6 over two entries that repeat control and track
        // number. They have to stand before the track's index entries.
        if (r.isrc[0]) {
            e[0] = static_cast<BYTE>(0x03 | ((r.controlFlags & 0x10) ? 0x10 : 0) | ((r.controlFlags & 0x08) ? 0x20 : 0));
            e[1] = number;
            std::memcpy(e + 2, r.isrc, 6);
            e[8] = e[0];
            e[9] = number;
            std::memcpy(e + 10, r.isrc + 6, 6);
            e += 16;
        }
        // `a` runs along the disc: index 0 stands at the start of the pregap and index 1 after it.
        // From -150 with a pregap of 150, index 1 is at 0. A track without pregap has no index 0
        // entry.
        if (Pregap(r)) {
            SffMakeCueEntry(e, ctl, number, 0, form, scms, a);
            e += 8;
            a += static_cast<LONG>(Pregap(r));
        }
        SffMakeCueEntry(e, ctl, number, 1, form, scms, a);
        e += 8;
        a += static_cast<LONG>(Length(r));
        // With this flag dataBlocks already includes the pregap, so it is taken off again to avoid
        // counting it twice. With 1000 data blocks and a pregap of 150 from -150, the next track
        // starts at 850 instead of 1000. DrvMMCWriteContinueDO reads the same flag and then sends
        // no pregap of its own.
        if (r.trackFlags & 0x04) a -= static_cast<LONG>(Pregap(r));
    }
    const SffTrackRow& last = Row(ctx, d.trackCount - 1);
    BYTE outCtl = 0x01, outForm = 0x01;
    if (!PlainLeadTypes(t)) {
        outCtl = static_cast<BYTE>(CueCtl(last) | 0x01);
        outForm = static_cast<BYTE>(CueForm(last) | 0x01);
        if (t == kDvdRecorderB) outForm = last.trackKind == 0 ? 0x01 : last.trackKind == 1 ? 0x14 : 0x24;
    }
    // 0xAA is the lead-out's track number. Its address is the end of the last track, which fixes
    // the length of the session.
    SffMakeCueEntry(e, outCtl, 0xAA, 1, outForm, 0, a);
    e += 8;
    return static_cast<DWORD>(e - sheet) / 8;
}

static DWORD SendCueSheet(DrvSffContext* ctx, LONG start, bool cdText) {
    const DWORD count = SffCueSheetEntries(ctx);
    BYTE* sheet = new (std::nothrow) BYTE[count * 8];
    if (!sheet) return kSffErrNoMemory;
    std::memset(sheet, 0, count * 8);
    const DWORD used = SffBuildCueSheet(ctx, start, cdText, sheet);
    SffWriteDescription& d = ctx->writeDescription;
    // The caller's copy is made before sending, so it is there even when the drive refuses the
    // sheet. It is cut off at the size the caller gave.
    if (d.cueSheetCopy && d.cueSheetCopySize)
        std::memcpy(d.cueSheetCopy, sheet, used * 8 < d.cueSheetCopySize ? used * 8 : d.cueSheetCopySize);
    const DWORD rc = SffCmdSendCueSheet(&ctx->command, sheet, used * 8);
    delete[] sheet;
    return rc;
}

// Fills the lead-in with the CD-Text packs, repeated until cdTextLeadInLength is used up. Position
// and remainder are kept in the context. command.blockSize is left at 96, and
// DrvMMCWriteContinueDO sets it again at the start of each track.
DWORD SffWriteCdTextLeadIn(DrvSffContext* ctx) {
    const DWORD t = ctx->driveType;
    const SffWriteDescription& d = ctx->writeDescription;
    if (ctx->cdTextLeadInLength == 0) return 0;
    if (!d.cdTextPacks || d.cdTextPackCount == 0 || !ctx->workBuffer) return kSffErrHostAdapter;
    ctx->command.blockSize = 96;
    const DWORD room = ctx->workBufferSize / 96;
    // The block count per write is limited to 32 or 30 on some types and otherwise by the work
    // buffer; the limit also yields to a smaller buffer.
    DWORD run = SffTypeIn(t, {2, 21, 23, 29}) ? 32 : SffTypeIn(t, {30, 32}) ? 30 : room;
    if (run > room) run = room;
    if (run == 0) return kSffErrNoMemory;
    DWORD cursor = 0;
    while (ctx->cdTextLeadInLength) {
        const DWORD n = run < ctx->cdTextLeadInLength ? run : ctx->cdTextLeadInLength;
        // Each 96-byte block holds four packs of 24 bytes. The cursor lives outside the outer
        // loop, so the cycle goes on from one write to the next: 10 packs in a run of 32 blocks go
        // round 12 times and stop after 8 more, and the next run starts with pack 8.
        for (DWORD k = 0; k < 4 * n; ++k) {
            std::memcpy(ctx->workBuffer + k * 24, d.cdTextPacks + cursor * 24, 24);
            if (++cursor == d.cdTextPackCount) cursor = 0;
        }
        const DWORD rc = WriteRun(ctx, ctx->cdTextLeadInStart, n, ctx->workBuffer);
        if (rc) return rc;
        ctx->cdTextLeadInStart += n;
        ctx->cdTextLeadInLength -= n;
    }
    return 0;
}

// ---- Raw disc-at-once writer (type 8) ----------------------------------------------------------

namespace {

// The raw runs go out as this build's WRITE(10) with its busy resends; a raw write without a
// running session or in the wrong state reports the wrong state.
constexpr SffRawRunStyle kRawRuns{WriteRun, kWrongState};

DWORD RawRun(DrvSffContext* ctx, DWORD total, DWORD run, const BYTE* data, DWORD step) {
    return SffWriteRawRuns(ctx, total, run, data, step, &kRawRuns);
}

// May be called when there is no writer. The writer's own resources are released before the
// object, and the pointer is cleared so that a second call does nothing.
void FreeRawWriter(DrvSffContext* ctx) {
    if (!ctx->rawWriter) return;
    SffRawWriterFree(ctx->rawWriter);
    delete ctx->rawWriter;
    ctx->rawWriter = nullptr;
}

// Sets up the drive and the raw writer, then writes the lead-in itself, since no cue sheet is sent
// on this path. The track number comes from the write description instead of the drive.
DWORD RawStart(DrvSffContext* ctx) {
    ctx->dvdPath = 0;
    ctx->writeState = 3;
    ctx->trackIndex = 0;
    ctx->trackNumber = static_cast<DWORD>(ctx->writeDescription.firstTrackNumber);
    FreeRawWriter(ctx);
    // The raw page: 4-byte header, no block descriptor, page 05h of 52 bytes.
    BYTE list[56] = {};
    // 0x32 is the 50 bytes that follow the two header bytes of the page. Write type 3 is raw, with
    // 0x10 added for a test write, and data block type 1 is 2352 bytes with 16 bytes of P and Q
    // sub-channel.
    list[4] = 0x05;
    list[5] = 0x32;
    list[6] = static_cast<BYTE>(ctx->writeSettings.testWrite ? 0x13 : 0x03);
    list[8] = 0x01;
    DWORD rc = SffWriteModePage(ctx, list, sizeof(list));
    if (rc) return rc;
    rc = DrvMMCSetIOBlockSize(ctx, static_cast<WORD>(kSffRawStrideQ));
    if (rc) return rc;
    rc = DrvMMCSetSpeed(ctx, ctx->writeSettings.speedCode);
    if (rc) return rc;
    StartAddresses s{};
    rc = SffReadStartAddresses(ctx, &s);
    if (rc) return rc;
    ctx->nextWriteAddress = s.leadInStart;
    SffRawWriter* w = new (std::nothrow) SffRawWriter;
    if (!w) return kSffErrNoMemory;
    SffRawWriterInit(w);
    rc = SffRawWriterOpen(w, s.leadInTime, &ctx->writeDescription, ctx->trackTable, 30);
    // The writer is handed to the context only after it has opened, so a failure here frees the
    // local object and leaves rawWriter null.
    if (rc) {
        SffRawWriterFree(w);
        delete w;
        return rc;
    }
    w->rawPW = 0;  // 2352 bytes of sector and 16 of Q sub-channel
    ctx->rawWriter = w;
    SffRawWriterSetMode(w, 0, 0, 0, 0);
    return RawRun(ctx, s.leadInLength, 25, nullptr, 0);
}

DWORD RawContinue(DrvSffContext* ctx, WORD blocks, BYTE* data) {
    return SffWriteRawDaoBlocks(ctx, blocks, data, &kRawRuns);
}

DWORD RawEndSession(DrvSffContext* ctx) {
    ctx->writeState = 8;
    SffRawWriter* w = ctx->rawWriter;
    DWORD leadOut = 0;
    if (w && !ctx->writeSettings.testWrite) {
        // The lead-out keeps the kind, source size and number of the last track. Its 6750 blocks
        // are 90 seconds at 75 blocks per second; a test write leaves them out.
        SffRawWriterSetMode(w, 3, w->sectorKind, w->sourceBlockSize, w->trackNumber);
        leadOut = RawRun(ctx, 6750, 20, nullptr, 0);
    }
    // The cache is flushed even after a failed lead-out, and an error of the flush takes
    // precedence over that of the lead-out.
    DWORD rc = SffCmdSyncCache(&ctx->command, 0, 0, 0);
    // The flush alone would report a session whose lead-out never reached the disc as
    // written: the unfinished disc is the session's error.
    if (rc == 0) rc = leadOut;
    mmccdr::SffResetWriteParams(ctx);
    SffSleep(2000);
    FreeRawWriter(ctx);
    return rc;
}

// The disc-at-once counterpart of FollowUpTao. It reads track number and next address again after
// most reloads and rezeros, since the values from before no longer describe the disc. Errors are
// not reported.
void FollowUpDao(DrvSffContext* ctx) {
    const DWORD t = ctx->driveType;
    const bool test = ctx->writeSettings.testWrite != 0;
    if (t == 1) {
        SffCmdRezeroUnit(&ctx->command, 0x40);
        Reread(ctx);
    } else {
        mmccdr::SffResetWriteParams(ctx);
    }
    if (t == 2) SffCmdRezeroUnit(&ctx->command, 0x40);
    if (t == 5) {
        if (Type5CyclesTray(ctx)) mmccdr::SffCycleTray(ctx);
        SffCmdRezeroUnit(&ctx->command, 0);
        Reread(ctx);
    }
    if (t == 13 || t == 27) {
        SffCmdRezeroUnit(&ctx->command, 0);
        Reread(ctx);
    }
    if (test && (t == 14 || t == 15)) {
        mmccdr::SffCycleTray(ctx);
        Reread(ctx);
    }
    if (test && t == 16) {
        mmccdr::SffReloadChangerSlot(ctx);
        Reread(ctx);
    }
    if (SffTypeIn(t, {3, 7, 21})) mmccdr::SffCycleTray(ctx);
}

}  // namespace
}  // namespace mmccdr

// The order is fixed: write parameters, speed, addresses, cue sheet, then CD-Text. The cue sheet
// needs the start address, and the drive needs the cue sheet before it accepts lead-in or track
// data. Type 8 leaves for the raw writer before any of this.
DWORD DrvMMCStartSessionDO(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    ctx->dvdPath = 0;
    if (IsDvdRecorderWithDvd(ctx)) {
        ctx->dvdPath = 1;
        return SffDvdStartSession(ctx);
    }
    if (!HasTracks(ctx)) return kSffErrHostAdapter;
    if (ctx->driveType == 8) return RawStart(ctx);
    if (Caps(ctx).capsC & 2) SffApplyVariRec(ctx);
    const bool cdText = ctx->writeDescription.cdTextPresent != 0;
    ctx->writeState = 3;
    ctx->trackIndex = 0;
    WORD first = 0, last = 0;
    DWORD rc = DrvMMCGetFirstTrackNo(ctx, &first, &last);
    if (rc) return rc;
    ctx->trackNumber = last + 1u;
    // Stored back because SffBuildCueSheet numbers the tracks from it: on a disc whose last track
    // is 3, the sheet starts with 4.
    ctx->writeDescription.firstTrackNumber = static_cast<SHORT>(last + 1);
    rc = mmccdr::SffSetupSessionWriteParams(ctx, false);
    if (rc) return rc;
    rc = DrvMMCSetSpeed(ctx, ctx->writeSettings.speedCode);
    if (rc) return rc;
    StartAddresses s{};
    rc = SffReadStartAddresses(ctx, &s);
    if (rc) return rc;
    ctx->nextWriteAddress = s.firstCue;
    rc = SendCueSheet(ctx, s.firstCue, cdText);
    if (rc || !cdText) return rc;
    ctx->cdTextLeadInLength = s.leadInLength;
    ctx->cdTextLeadInStart = static_cast<DWORD>(s.leadInStart);
    if (SffTypeIn(ctx->driveType, {22, 33})) return 0;  // written at the first track
    return mmccdr::SffWriteCdTextLeadIn(ctx);
}

DWORD DrvMMCWriteNewTrackDO(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    if (ctx->dvdPath) return SffDvdNewTrack(ctx);
    if (ctx->writeState == 6) {
        // Checked before anything moves, so a call past the last track leaves index, number and
        // state unchanged. No command is sent, since the cue sheet has already described every
        // track.
        if (ctx->trackIndex + 1 >= ctx->writeDescription.trackCount) return kSffErrHostAdapter;
        ++ctx->trackIndex;
        ++ctx->trackNumber;
    } else if (ctx->writeState != 3) {
        return kWrongState;
    }
    ctx->writeState = 4;
    ctx->trackBlocksWritten = 0;
    return 0;
}

DWORD DrvMMCWriteContinueDO(DrvSffContext* ctx, WORD blocks, BYTE* data) {
    if (!ctx) return kSffErrHostAdapter;
    if (ctx->dvdPath) return SffDvdWriteContinue(ctx, blocks, data);
    if (!HasTracks(ctx) || ctx->trackIndex >= ctx->writeDescription.trackCount) return kSffErrHostAdapter;
    if (ctx->driveType == 8) return RawContinue(ctx, blocks, data);
    const SffTrackRow& r = Row(ctx, ctx->trackIndex);
    if (ctx->writeState == 4) {
        // For these two types the lead-in that the session start put off is written now, ahead of
        // the first pregap. If it fails, the state stays 4 and another call goes on with the
        // remaining length.
        if (SffTypeIn(ctx->driveType, {22, 33}) && ctx->trackIndex == 0 && ctx->writeDescription.cdTextPresent) {
            const DWORD rc = mmccdr::SffWriteCdTextLeadIn(ctx);
            if (rc) return rc;
        }
        ctx->writeState = 5;
        ctx->command.blockSize = r.sourceBlockSize;
        // The cue sheet promised a pregap that the source data does not contain, so zero blocks
        // are sent for it. A buffer of 65536 bytes holds 27 blocks of 2352, so 150 blocks go out
        // as five runs of 27 and one of 15. They advance the address but are not counted in
        // trackBlocksWritten.
        if (!(r.trackFlags & 0x04) && Pregap(r)) {
            if (!ctx->workBuffer || ctx->workBufferSize < 2352) return kSffErrNoMemory;
            std::memset(ctx->workBuffer, 0, ctx->workBufferSize);
            const DWORD run = ctx->workBufferSize / 2352;
            for (DWORD left = Pregap(r); left;) {
                const DWORD n = left < run ? left : run;
                const DWORD rc = WriteRun(ctx, static_cast<DWORD>(ctx->nextWriteAddress), n, ctx->workBuffer);
                if (rc) return rc;
                ctx->nextWriteAddress += static_cast<LONG>(n);
                left -= n;
            }
        }
    } else if (ctx->writeState != 5) {
        return kWrongState;
    }
    if (!data && blocks) return kSffErrHostAdapter;
    const DWORD rc = WriteRun(ctx, static_cast<DWORD>(ctx->nextWriteAddress), blocks, data);
    if (rc == 0) {
        ctx->nextWriteAddress += blocks;
        ctx->trackBlocksWritten += blocks;
    }
    return rc;
}

DWORD DrvMMCEndTrackDO(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    if (ctx->dvdPath) return SffDvdEndTrack(ctx);
    // Only the state changes: the tracks of a disc-at-once session follow one another without a
    // flush or a close between them.
    ctx->writeState = 6;
    return 0;
}

DWORD DrvMMCEndSessionDO(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    if (ctx->dvdPath) return SffDvdEndSession(ctx);
    if (ctx->driveType == 8) return RawEndSession(ctx);
    const DWORD t = ctx->driveType;
    ctx->writeState = 8;
    DWORD rc;
    // The first group waits inside the flush command, type 18 is polled without a flush, and the
    // rest flush with Immed and are then polled. No close command is sent, as the cue sheet
    // already includes the lead-out.
    if (SffTypeIn(t, {1, 2, 3, 5, 7, 9, 11, 13, 14, 15, 16, 21, 23, 27, 29, 31}) || t >= kUnknownType) {
        rc = SffCmdSyncCache(&ctx->command, 0, 0, 0);
    } else if (t == 18) {
        rc = mmccdr::SffWaitDriveIdle(ctx, 0);
    } else {
        rc = SffCmdSyncCache(&ctx->command, 1, 0, 0);
        if (rc == 0) rc = mmccdr::SffWaitDriveIdle(ctx, 0);
    }
    // The follow-up, the pause and the link counter update run whatever the result was; the return
    // value is still that of the flush or wait.
    FollowUpDao(ctx);
    SffSleep(2000);
    SffUpdateLinkCounter(ctx, LinkEvent::DaoSession);
    return rc;
}

// ---- Tray ------------------------------------------------------------------------------------

DWORD DrvMMCCtlEjectButton(DrvSffContext* ctx, DWORD lock) {
    if (!ctx) return kSffErrHostAdapter;
    return SffCmdPreventAllow(&ctx->command, static_cast<BYTE>(lock));
}

DWORD DrvMMCEject(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    SffSleep(500);
    // Unlocks first, because a locked drive refuses the eject. Only the result of the eject itself
    // is returned.
    SffCmdPreventAllow(&ctx->command, 0);
    return SffCmdStartStopUnit(&ctx->command, 0, 0x02);
}

DWORD DrvMMCLoad(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    return SffCmdStartStopUnit(&ctx->command, 0, 0x03);
}

DWORD DrvMMCOpenTrayBeforeVerify(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    SffCmdPreventAllow(&ctx->command, 0);
    SffCmdStartStopUnit(&ctx->command, 0, 0x02);
    SffSleep(1000);
    SffCmdStartStopUnit(&ctx->command, 0, 0x03);
    // Waits at most 30 polls with 500 ms between them, about 15 seconds. A drive that is still not
    // ready is not reported: the tray is locked and 0 is returned either way.
    for (int i = 0; i < 30; ++i) {
        if (SffCmdTestUnitReady(&ctx->command) == 0) break;
        SffSleep(500);
    }
    SffCmdPreventAllow(&ctx->command, 1);
    return 0;
}

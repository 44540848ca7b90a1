// Bringing a drive and its medium back into a usable state: the end of a write that the
// library aborted, the tray cycle of the closing paths and before verifying, the check and
// repair of a CD whose last track or session was left open, and the write-parameters page
// put back after a simulated session. The knowledge is in which drive types need which step.
#include "drivers/mmc/core/sff_recover.h"

#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_ddcd.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "platform/scsi/sense.h"

namespace {

bool Is48XGTE(const DrvSffContext* ctx) { return SffProductAt(ctx, 4, "48XGTE"); }

// The settling wait after an aborted write: 5 s, then readiness (bounded: two minutes of
// one-second pauses), then 1 s more.
void SettlingWait(DrvSffContext* ctx) {
    SffSleep(5000);
    for (DWORD i = 0; i < kSffSettleMaxPolls; ++i) {
        if (DrvSFFReady(ctx) == 0) break;
        if (SffLoopTick(ctx)) return;
        SffSleep(1000);
    }
    SffSleep(1000);
}

// The product tests override the type list: a type 94 drive that matches 48XGTE is not settled
// although 94 is listed, and DrvSFFRecover flushes its cache with SyncAndWait instead.
bool NeedsSettling(const DrvSffContext* ctx) {
    if (Is48XGTE(ctx) || SffProductAt(ctx, 8, "CRX230")) return false;
    return SffTypeIn(ctx->driveType, {5,   9,   10,  12,  19,  21,  25,  34,  37,  39,  40,  42,  43,  55,
                                      63,  67,  68,  69,  78,  79,  84,  90,  94,  95,  100, 102, 103, 109,
                                      114, 119, 120, 126, 127, 130, 135, 136, 139, 140, 145, 160, 163, 166});
}

DWORD SyncAndWait(DrvSffContext* ctx) {
    const DWORD rc = SffCmdSyncCache(&ctx->command, 1, 0, 0);
    return rc ? rc : SffWaitUntilDone(ctx, 0);
}

// State 6 of a track-at-once recovery: the listed drives close the track first.
DWORD RecoverEndedTrack(DrvSffContext* ctx) {
    if (SffTypeIn(ctx->driveType, {1, 4, 16, 45, 46, 51, 104, 111, 115, 133, 142, 155})) SffRecoverSession(ctx);
    return DrvSFFEndSession(ctx);
}

}  // namespace

// ---- Write-parameters page shared by the page writers here ---------------------------------------

WORD SffRecoverPageLength(const DrvSffContext* ctx) { return static_cast<WORD>(60 + SffModePageExtraLength(ctx)); }

// Alters the caller's buffer in place. The mode data length that MODE SENSE puts in bytes 0 and 1
// is reserved in MODE SELECT, so sensed data must pass through here before it goes back.
DWORD SffSelectRecoverPage(DrvSffContext* ctx, BYTE* page, WORD length) {
    for (int i : {0, 1, 3, 4, 5, 6, 7}) page[i] = 0;
    if (SffTypeModePageQuirk(ctx->driveType)) return SffCmdModeSelect10(&ctx->command, 1, page, 60);
    return SffCmdModeSelect10(&ctx->command, 0, page, length);
}

// The page goes out with the test-write bit (0x10 of byte 2) first clear, then set, and for the
// types listed last clear once more. The first failing select stops the later ones and gives the
// result.
DWORD SffSetSessionCloseParams(DrvSffContext* ctx) {
    const WORD length = SffRecoverPageLength(ctx);
    BYTE buf[72] = {};
    DWORD rc = SffReadWritePage(ctx, buf, length);
    if (rc) return rc;
    BYTE* p = buf + 8;
    for (int i : {5, 6, 7, 9, 16, 30, 32, 45, 47}) p[i] = 0;
    p[2] &= static_cast<BYTE>(~0x10);
    if (SffTypeIn(ctx->driveType, {23, 24, 59, 66, 75, 76, 82, 83, 85, 86, 91, 92, 98, 99, 110, 113, 117, 118, 128,
                                   129, 143, 144, 149, 153, 157, 159}))
        p[2] = 0x01;
    rc = SffSelectRecoverPage(ctx, buf, length);
    p[2] |= 0x10;
    if (rc == 0) rc = SffSelectRecoverPage(ctx, buf, length);
    if (SffTypeIn(ctx->driveType, {25, 55, 77, 84, 95, 109, 130, 136, 139, 163, 166}) ||
        (ctx->driveType == 134 &&
         (SffProductAt(ctx, 13, "767") || SffProductAt(ctx, 13, "867") || SffProductAt(ctx, 13, "967")))) {
        p[2] &= static_cast<BYTE>(~0x10);
        if (rc == 0) rc = SffSelectRecoverPage(ctx, buf, length);
    }
    return rc;
}

// ---- Tray ----------------------------------------------------------------------------------------

DWORD SffCycleTray(DrvSffContext* ctx) {
    SffCommandBlock* blk = &ctx->command;
    // The button must be unlocked first, since a drive that prevents medium removal refuses the
    // eject. Then 0x02 opens the tray, and 0x03 loads it and starts the disc.
    DrvSFFCtlEjectButton(ctx, 0);
    SffCmdStartStopUnit(blk, 0, 0x02);
    SffSleep(100);
    SffCmdStartStopUnit(blk, 0, 0x03);
    SffSleep(1000);
    DWORD rc = 0;
    for (int i = 0; i < 120; ++i) {
        rc = DrvSFFReady(ctx);
        if (rc == 0) break;
        // ASC 0x3A means no medium. It is believed only when a second query one second later
        // repeats it, because a disc being loaded can report it for a moment. Other failures keep
        // polling, and a timeout still locks the button and returns the last code.
        if (plat::scsi::SenseAsc(ctx->command.senseBuffer) == 0x3A) {
            SffSleep(1000);
            rc = DrvSFFReady(ctx);
            if (rc == 0) break;
            // No medium: the button stays unlocked.
            if (plat::scsi::SenseAsc(ctx->command.senseBuffer) == 0x3A) return 0;
        }
        SffSleep(1000);
    }
    DrvSFFCtlEjectButton(ctx, 1);
    return rc;
}

DWORD DrvSFFOpenTrayBeforeVerify(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    if (ctx->driveType == 45 && ctx->writeDescription.writeMode != 1) return 0;
    SffCycleTray(ctx);
    return 0;
}

// ---- Recovery after an aborted write --------------------------------------------------------------

DWORD SffRecoverSession(DrvSffContext* ctx) {
    if (ctx->writeSettings.testWrite) return 0;
    SffSleep(3000);
    for (int i = 0; i < 201 && SffCmdTestUnitReady(&ctx->command) != 0; ++i) SffSleep(500);
    // Close function 1 closes a track, not a session; the callers here follow it with
    // DrvSFFEndSession.
    const DWORD rc = SffCmdCloseTrackSession(&ctx->command, 1, 1, static_cast<BYTE>(ctx->trackNumber));
    return rc ? rc : SffWaitUntilDone(ctx, 1);
}

DWORD DrvSFFRecover(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    if ((ctx->dvdPath || ctx->bdMedium) && SffIsDvdWriterType(ctx))
        return SffActiveProfile().bdRecorderFlow ? SffRecoverDvdWrite(ctx) : SffRecoverDvd(ctx);
    const DWORD t = ctx->driveType;
    if (NeedsSettling(ctx)) SettlingWait(ctx);
    if (ctx->ddcdMedium && t == 45) {
        ctx->writeState = 6;
        SffRecoverSession(ctx);
        return DrvSFFEndSession(ctx);
    }
    const DWORD mode = ctx->writeDescription.writeMode;
    if (mode == 0) {
        DWORD rc = 0;
        if ((t == 94 && Is48XGTE(ctx)) || SffTypeIn(t, {46, 104, 111, 114, 115, 133, 140, 142, 155}))
            rc = SyncAndWait(ctx);
        // The results of both end calls are dropped: in mode 0 the returned code is that of the
        // cache flush, or 0 for types that skip it.
        if (!SffTypeIn(t, {21, 34, 37, 40, 42, 48, 114, 140})) {
            DrvSFFEndTrackDO(ctx);
            DrvSFFEndSessionDO(ctx);
        }
        if (t == 4) SettlingWait(ctx);
        return rc;
    }
    if (mode != 1) return 0;
    if (t == 94 && Is48XGTE(ctx)) SyncAndWait(ctx);
    // These drives get the track and session closed whatever the write state says. A test write
    // falls through to the checks below.
    if ((SffTypeIn(t, {9, 10, 19, 43, 67, 78, 94}) || (t == 105 && SffProductAt(ctx, 5, "552"))) &&
        !ctx->writeSettings.testWrite) {
        ctx->writeState = 6;
        SffRecoverSession(ctx);
        return DrvSFFEndSession(ctx);
    }
    if (SffTypeIn(t, {11, 17, 34})) {
        ctx->writeState = 6;
        return 0;
    }
    if (ctx->writeState == 5) {
        DrvSFFEndTrack(ctx);
        if (SffTypeIn(t, {1,  4,  16, 37,  42,  45,  46,  48,  49,  51,  93,  96,  102, 104,
                          107, 111, 115, 119, 122, 133, 134, 138, 142, 145, 155, 162, 165}))
            SffRecoverSession(ctx);
        return DrvSFFEndSession(ctx);
    }
    if (ctx->writeState == 6) return RecoverEndedTrack(ctx);
    if (ctx->trackIndex == 0) return 0;
    ctx->writeState = 6;
    return RecoverEndedTrack(ctx);
}

// ---- Check and repair of an open CD ---------------------------------------------------------------

DWORD SffInspectOpenSession(DrvSffContext* ctx, DWORD* flags, BYTE* disc, BYTE* track) {
    *flags = 0;
    DrvSFFReady(ctx);
    SffMemZero(disc, 30);
    SffMemZero(track, 28);
    DWORD rc = SffReadDiscInfo(ctx, 30, disc);
    if (rc) return rc;
    // Bits 0-1 give the disc status: 0 empty, 1 incomplete, 2 complete. Empty and complete discs
    // return early with the track buffer still all zero. For example, 0x05 is an incomplete disc
    // whose last session, bits 2-3, is incomplete too.
    const BYTE status = disc[2] & 3;
    if (status == 0 || status == 2) {
        *flags = status == 0 ? 4 : 8;
        return 0;
    }
    const DWORD t = ctx->driveType;
    if (SffTypeIn(t, {38, 39, 68, 69, 103, 127, 160})) {
        BYTE scratch[28];
        // The answers are thrown away; on these drives the disc information is read again only
        // after each track has been queried three times.
        for (DWORD n = 1; n <= disc[6]; ++n)
            for (int i = 0; i < 3; ++i) SffReadTrackInfo(ctx, 1, n, sizeof(scratch), scratch);
        rc = SffReadDiscInfo(ctx, 30, disc);
        if (rc) return rc;
    }
    const bool lastOpen = ((disc[2] >> 2) & 3) == 1;
    if (SffTypeIn(t, {31, 36, 38, 39, 42, 44, 48, 63, 68, 69, 96, 97, 103, 125, 127, 135, 160, 164})) {
        DWORD n = disc[6];
        // With the last session open, these drives leave out the highest track number: disc[6] = 3
        // reads tracks 1 and 2, and disc[6] = 1 leaves none, which returns success with no flags.
        if (lastOpen && n > 0 && SffTypeIn(t, {38, 39, 44, 68, 69, 97, 103, 125, 127, 160, 164})) --n;
        if (n == 0) return 0;
        bool any = false;
        BYTE scratch[28];
        for (DWORD i = 1; i <= n; ++i) {
            rc = SffReadTrackInfo(ctx, 1, i, sizeof(scratch), scratch);
            if (rc == 0) {
                SffMemCopy(scratch, track, 28);
                any = true;
            }
        }
        if (!any) return rc;
    } else {
        rc = SffReadTrackInfo(ctx, 1, disc[6], 28, track);
        if (rc) return rc;
    }
    if (lastOpen) *flags |= 2;
    // Bit 0x20 of byte 5 is the damage bit of READ TRACK INFORMATION. It is tested before the
    // packet bits, so a damaged packet track is still reported for closing.
    if (track[5] & 0x20) {
        *flags |= 1;
        return 0;
    }
    // Packet tracks are left alone: the assignment also discards a session-open flag set above,
    // giving 8 and not 10.
    if (track[6] & 0x30) *flags = 8;
    return 0;
}

DWORD DrvSFFMediaCheck(DrvSffContext* ctx, DWORD* flags) {
    if (!ctx || !flags) return kSffErrHostAdapter;
    BYTE disc[30], track[28];
    return SffInspectOpenSession(ctx, flags, disc, track);
}

DWORD SffSetRepairWriteParams(DrvSffContext* ctx, const BYTE* disc, const BYTE* track, DWORD sessionFormatZero) {
    const WORD length = SffRecoverPageLength(ctx);
    BYTE buf[72] = {};
    const DWORD rc = SffReadWritePage(ctx, buf, length);
    if (rc) return rc;
    BYTE* p = buf + 8;
    const BYTE dataMode = track[6] & 0x0F;
    p[2] = 0x01;
    // 0xC0 allows a further session. The mask keeps the track mode and copy bit but drops the
    // damage bit, whose place in this page means fixed packets: 0x24 becomes 0xC4.
    p[3] = static_cast<BYTE>(0xC0 | (track[5] & 0x1F));
    p[4] = dataMode == 1 ? 0x08 : dataMode == 2 ? 0x0D : 0x00;
    p[5] = p[6] = p[7] = p[9] = 0;
    // A disc type other than these three, such as 0xFF for undefined, is replaced by a choice
    // based on the data mode.
    if (disc[8] == 0x00 || disc[8] == 0x10 || disc[8] == 0x20)
        p[8] = disc[8];
    else
        p[8] = dataMode == 1 ? 0x00 : 0x20;
    if (sessionFormatZero) p[8] = 0x00;
    // Must come after the override above: on these drives a mode 2 track keeps session format 0x20
    // even when zero was asked for.
    if (p[4] == 0x0D && SffTypeIn(ctx->driveType, {16, 45, 46, 51, 104, 111, 115, 133, 142, 155})) p[8] = 0x20;
    for (int i : {16, 30, 32, 45, 47}) p[i] = 0;
    return SffSelectRecoverPage(ctx, buf, length);
}

// Works in order: inspect, close the damaged track, inspect again, close the open session. A blank
// or complete disc passes through without a close command; only the speed and write parameters are
// sent.
DWORD DrvSFFMediaRepair(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    DWORD flags = 0;
    BYTE disc[30], track[28];
    DWORD rc = SffInspectOpenSession(ctx, &flags, disc, track);
    if (rc) return rc;
    DrvSFFSetSpeed(ctx, 2);
    if (SffHasAudioMasterMode(ctx)) SffSetBlankSpeed(ctx);
    rc = SffSetRepairWriteParams(ctx, disc, track, 0);
    if (rc) return rc;
    if (flags & 1) {
        rc = SffCmdCloseTrackSession(&ctx->command, 1, 1, track[2]);
        if (rc == 0) rc = SffWaitUntilDone(ctx, 1);
        if (rc) return rc;
    }
    // Closing the track changes what the drive reports, so the flags and both information blocks
    // are refreshed before the session parameters are built from them.
    rc = SffInspectOpenSession(ctx, &flags, disc, track);
    if (rc) return rc;
    rc = SffSetRepairWriteParams(ctx, disc, track, 0);
    if (rc) return rc;
    DWORD last = 0;
    if (flags & 2) {
        last = SffCmdCloseTrackSession(&ctx->command, 1, 2, 0);
        if (last == 0) last = SffWaitUntilDone(ctx, 1);
        if (last == 0) {
            DrvSFFSetSpeed(ctx, 255);
            return 0;
        }
        if (SffTypeIn(ctx->driveType, {7, 30, 54, 70, 101})) {
            rc = SffSetRepairWriteParams(ctx, disc, track, 1);
            if (rc) return rc;
            last = SffCmdCloseTrackSession(&ctx->command, 1, 2, 0);
            if (last == 0) last = SffWaitUntilDone(ctx, 1);
        }
    }
    DrvSFFSetSpeed(ctx, 255);
    return last;
}

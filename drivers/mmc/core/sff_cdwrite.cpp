// Track-at-once CD writing, the completion wait after long operations, and the closing
// helpers of the recovery and vendor paths that CD writing calls.
#include "drivers/mmc/core/sff_bdwrite.h"
#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_ddcd.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "platform/scsi/sense.h"

#include <cstring>
#include <functional>

namespace {

// The sense helpers read what the context's command block last recorded, so a caller has to test
// the sense before it sends another command through the same block.
BYTE SenseKey(const DrvSffContext* ctx) { return plat::scsi::SenseKey(ctx->command.senseBuffer); }
BYTE SenseAsc(const DrvSffContext* ctx) { return plat::scsi::SenseAsc(ctx->command.senseBuffer); }
BYTE SenseAscq(const DrvSffContext* ctx) { return plat::scsi::SenseAscq(ctx->command.senseBuffer); }
bool SenseIs(const DrvSffContext* ctx, BYTE key, BYTE asc, BYTE ascq) {
    return SenseKey(ctx) == key && SenseAsc(ctx) == asc && SenseAscq(ctx) == ascq;
}

// Serves as a probe: the 30 bytes are dropped and only the result and the sense left behind matter
// to the waits.
DWORD ReadDiscInfo30(DrvSffContext* ctx) {
    BYTE info[32] = {};
    return SffCmdReadDiscInfo(&ctx->command, info, 30);
}

DWORD ModeSenseAll4(DrvSffContext* ctx) {
    BYTE b[8] = {};
    return SffCmdModeSense10(&ctx->command, 0x3F, b, 4);
}

// One polling wait: sends `probe` until it succeeds, `interval` ms apart, while `goOn`
// accepts the failure; at most kSffWaitMaxPasses passes (the last error then ends it).
DWORD Poll(DrvSffContext* ctx, const std::function<DWORD()>& probe, DWORD interval, bool callback,
           const std::function<bool(DWORD)>& goOn) {
    // The callback runs before the error is judged, so a cancel wins even over an error that would
    // have ended the wait. The sleep comes last, so success and a refused error return without
    // delay. With a 100 ms interval the 3000 passes amount to at least 300 s, with 1000 ms to at
    // least 50 minutes.
    DWORD rc = 0;
    for (DWORD pass = 0; pass < kSffWaitMaxPasses; ++pass) {
        rc = probe();
        if (rc == 0) return 0;
        if (callback && SffLoopTick(ctx)) return kSffErrCancelled;
        if (!goOn(rc)) return rc;
        SffSleep(interval);
    }
    return rc;
}

// n passes of DrvSFFReady after `gap` ms each; false when one fails.
bool ReadyPasses(DrvSffContext* ctx, int n, DWORD gap) {
    // The gap comes before each check, so a drive that reports ready for a moment and drops back
    // is noticed: three passes with a gap of 1000 need it ready at three points a second apart.
    for (int i = 0; i < n; ++i) {
        SffSleep(gap);
        if (DrvSFFReady(ctx) != 0) return false;
    }
    return true;
}

// Builds the low five bits of byte 3 of the write parameters page: the Q control nibble
// (pre-emphasis, copy permitted, data track, four channels) and the copy bit 10h. A data track
// with controlFlags 08h gives 02h | 04h = 06h. Pre-emphasis is dropped when the caller says the
// drive does not take it.
BYTE ControlBits(const DrvSffContext* ctx, const SffTrackRow& row, bool preemphasisAllowed) {
    BYTE b = 0;
    if ((row.controlFlags & 0x10) && preemphasisAllowed) b |= 0x01;
    if (row.controlFlags & 0x08) b |= 0x02;
    if (row.trackKind != 0) b |= 0x04;
    if (row.controlFlags & 0x20) b |= 0x08;
    if (row.trackFlags & 0x01) b |= 0x10;
    (void)ctx;
    return b;
}

}  // namespace

// ---- Drive-type tests ------------------------------------------------------------------------

DWORD SffUsesWrite10(const DrvSffContext* ctx) {
    return SffTypeIn(ctx->driveType, {21, 25, 34, 37, 40, 42, 45, 48, 50, 53, 55, 77, 79, 80, 84, 89, 90, 95, 96,
                                      100, 109, 112, 114, 120, 121, 126, 130, 131, 132, 136, 137, 139, 140, 141,
                                      147, 152, 154, 158, 161, 163, 166, 167})
               ? 1
               : 0;
}

// Answers 1 only for sense 2/04/08 (long write in progress) on a listed drive type, after a 10 ms
// pause, so the caller can send the same command again at once. It must be called straight after
// the failed write, while that sense is still there.
DWORD SffRetryWhenBusy(DrvSffContext* ctx) {
    const bool listed =
        SffTypeIn(ctx->driveType, {2, 7, 15, 16, 18, 20, 36, 38, 39, 57, 72, 80, 97, 98, 99, 157}) ||
        SffTypeInRanges(ctx->driveType, {{23, 26}, {28, 31}, {41, 41}, {44, 47}, {49, 51}, {53, 55}, {59, 61},
                                         {63, 66}, {68, 70}, {72, 73}, {75, 77}, {82, 86}, {88, 89}, {91, 95},
                                         {101, 105}, {107, 113}, {115, 119}, {121, 122}, {125, 125},
                                         {127, 139}, {141, 155}, {159, 167}});
    if (!listed || !SenseIs(ctx, 2, 0x04, 0x08)) return 0;
    SffSleep(10);
    return 1;
}

// ---- Sector repacking and time helpers -------------------------------------------------------

void SffRepackSectors(const BYTE* source, DWORD sourceBlockSize, DWORD count, BYTE* destination,
                      DWORD destinationBlockSize, DWORD offset) {
    const CdBlockLayout layout{source, sourceBlockSize, count, destination, destinationBlockSize,
                               static_cast<WORD>(offset)};
    ConvertBlockLayout(&layout);
}

BYTE SffToBcd(BYTE value) { return ToBcd(value); }

BYTE SffSessionFormatByte(const DrvSffContext* ctx, BYTE current) {
    switch (ctx->writeDescription.discType) {
        case 0:
        case 5: return 0x00;
        case 3: return 0x10;
        case 4:
        case 6: return 0x20;
        default: return current;
    }
}

// The three outputs are written only on success; on a result of 1 they keep what the caller had in
// them.
DWORD SffLbaToMsf(LONG address, BYTE* minute, BYTE* second, BYTE* frame, DWORD noOffset) {
    BYTE msf[3];
    if (LbaToMsf(address, msf, noOffset ? TRUE : FALSE)) return 1;
    *minute = msf[0];
    *second = msf[1];
    *frame = msf[2];
    return 0;
}

WORD SffQCrc(DWORD length, const BYTE* bytes) { return CdQCrc(bytes, length); }

// ---- Writing one run ---------------------------------------------------------------------

// WRITE(10) or WRITE(12) by drive type, sent again while the drive reports a long write in
// progress (bounded: a drive that stays busy ends the write with its error).
DWORD SffWriteBlocks(DrvSffContext* ctx, DWORD address, DWORD blocks, BYTE* data) {
    DWORD rc = 0;
    // At 10 ms per busy answer, 6000 tries keep one write going for at least 60 s before the busy
    // error is returned.
    for (DWORD tries = 0; tries < kSffBusyRetryMax; ++tries) {
        // WRITE(10) carries a 16-bit block count, so on those drives a run must stay at or below
        // 65535 blocks; the track-at-once caller passes a WORD and keeps to that.
        rc = SffUsesWrite10(ctx) ? SffCmdWrite10(&ctx->command, 0, address, static_cast<WORD>(blocks), data)
                                 : SffCmdWrite12(&ctx->command, 0, address, blocks, data);
        if (rc == 0 || !SffRetryWhenBusy(ctx)) return rc;
    }
    return rc;
}

// ---- Completion wait -----------------------------------------------------------------------

DWORD SffWaitUntilDone(DrvSffContext* ctx, DWORD mode) {
    const DWORD t = ctx->driveType;
    // The loop callback at each poll, except while blanking or formatting (mode 2).
    const bool cb = mode != 2;
    SffCommandBlock* blk = &ctx->command;
    auto rdi = [ctx] { return ReadDiscInfo30(ctx); };
    auto tur = [blk] { return SffCmdTestUnitReady(blk); };
    auto ready = [ctx] { return DrvSFFReady(ctx); };
    auto keyIs2Code4 = [ctx](DWORD) { return SenseKey(ctx) == 2 && SenseAsc(ctx) == 0x04; };

    if (t == 146 && (SffProductAt(ctx, 11, "750") || SffProductAt(ctx, 11, "751") || SffProductAt(ctx, 11, "760") ||
                     SffProductAt(ctx, 11, "800") || SffProductAt(ctx, 11, "830"))) {
        // Each failure counts as still busy here, so a lasting error is returned only once the
        // passes run out. Type 146 with another product string matches no later list and ends in
        // the TEST UNIT READY wait at the bottom.
        return Poll(ctx, rdi, 100, cb, [](DWORD) { return true; });
    }
    if (SffTypeIn(t, {0, 6, 13, 14, 52, 56, 58, 71, 81, 106, 123, 124, 156})) {
        DWORD rc = 0;
        for (DWORD pass = 0; pass < kSffWaitMaxPasses; ++pass) {
            // While blanking, progress is fetched before the readiness test and published in
            // eraseProgress; a failed REQUEST SENSE leaves the previous value. Type 0 is left out
            // and polls without progress.
            if (mode == 2 && t != 0) {
                SffSleep(2000);
                BYTE sense[18] = {};
                if (SffCmdRequestSense(blk, sense, 18) == 0)
                    ctx->eraseProgress = plat::scsi::SenseProgress(sense);
            }
            rc = SffCmdTestUnitReady(blk);
            if (rc == 0) return 0;
            if (cb && SffLoopTick(ctx)) return kSffErrCancelled;
            SffSleep(500);
            // ASC/ASCQ 04/07 (operation in progress) goes on whatever the sense key is. 2/04/01
            // (becoming ready) goes on only while blanking, and for type 0 not even then; any
            // other error ends the wait.
            if (SenseAsc(ctx) == 0x04 && SenseAscq(ctx) == 0x07) continue;
            if (mode == 2 && t != 0 && SenseIs(ctx, 2, 0x04, 0x01)) continue;
            return rc;
        }
        return rc;
    }
    if (SffTypeIn(t, {1, 4})) {
        // These drives answer 5/64/00 (illegal mode for this track) while they are still busy, so
        // an illegal-request error must not end the wait here.
        return Poll(ctx, rdi, 100, cb, [ctx, mode](DWORD) {
            return SenseIs(ctx, 5, 0x64, 0x00) || (mode == 0 && SenseIs(ctx, 2, 0x04, 0x01));
        });
    }
    if (t == 2) {
        if (mode != 0) return Poll(ctx, ready, 100, cb, [ctx](DWORD) { return SenseIs(ctx, 2, 0x04, 0x08); });
        DWORD rc = Poll(ctx, rdi, 100, true, [ctx](DWORD) { return SenseIs(ctx, 2, 0x04, 0x07); });
        // ASC 57h (unable to recover the table of contents) is taken as the end of the operation:
        // the tray is cycled and the wait reports success, whatever the cycle returned.
        if (rc && SenseKey(ctx) == 2 && SenseAsc(ctx) == 0x57) {
            SffCycleTray(ctx);
            return 0;
        }
        return rc;
    }
    if (SffTypeIn(t, {5, 8})) {
        // Outside mode 0 the probe is the session close itself, sent again for as long as the
        // drive answers 6/2E/00. Unlike the other probes it acts on the disc, so it cannot be
        // swapped for a plain status command.
        if (mode != 0)
            return Poll(ctx, [blk] { return SffCmdCloseTrackSession(blk, 1, 2, 0); }, 100, cb,
                        [ctx](DWORD) { return SenseIs(ctx, 6, 0x2E, 0x00); });
        return Poll(ctx, [ctx] { return ModeSenseAll4(ctx); }, 100, true, [ctx, t](DWORD) {
            return SenseIs(ctx, 5, 0x2C, 0x00) || (t == 8 && SenseIs(ctx, 2, 0x04, 0x07));
        });
    }
    if (SffTypeIn(t, {7, 30, 54, 70, 101})) {
        // Types 7 and 30 ask for disc information only with "21" or "22" at offset 4 of the
        // product string; otherwise PREVENT ALLOW is their sole probe.
        const bool discInfoFirst =
            SffTypeIn(t, {54, 70, 101}) || SffProductAt(ctx, 4, "21") || SffProductAt(ctx, 4, "22");
        DWORD rc = 0;
        for (DWORD pass = 0; pass < kSffWaitMaxPasses; ++pass) {
            if (cb && SffLoopTick(ctx)) return kSffErrCancelled;
            if (discInfoFirst) {
                rc = ReadDiscInfo30(ctx);
                if (rc == 0) return 0;
                SffSleep(100);
                // 2/04/08 starts the next pass; any other disc information error falls through to
                // PREVENT ALLOW, which then decides whether the wait ends.
                if (SenseIs(ctx, 2, 0x04, 0x08)) continue;
            }
            rc = SffCmdPreventAllow(blk, 1);
            if (rc == 0) return 0;
            SffSleep(100);
            if (!SenseIs(ctx, 2, 0x04, 0x08)) return rc;
        }
        return rc;
    }
    // Only 2/04/07 keeps modes 1 and 2 waiting, while mode 0 probes with MODE SENSE and waits on
    // 5/2C/00 (command sequence error). DrvSFFEndTrack drops the mode 0 result for both types.
    if (SffTypeIn(t, {9, 10})) {
        auto on207 = [ctx](DWORD) { return SenseIs(ctx, 2, 0x04, 0x07); };
        if (mode == 1) {
            SffSleep(5000);
            return Poll(ctx, rdi, 2000, true, on207);
        }
        if (mode == 2) return Poll(ctx, ready, 2000, cb, on207);
        SffSleep(5000);
        return Poll(ctx, [ctx] { return ModeSenseAll4(ctx); }, 2000, true,
                    [ctx](DWORD) { return SenseIs(ctx, 5, 0x2C, 0x00); });
    }
    if (SffTypeIn(t, {11, 12, 17})) return Poll(ctx, rdi, 1000, cb, [ctx](DWORD) { return SenseKey(ctx) == 2; });
    if (SffTypeIn(t, {15, 16, 45, 46, 51, 57, 65, 104, 111, 115, 116, 133, 142, 148, 155})) {
        const bool anyError = SffTypeIn(t, {45, 46, 104, 111, 115, 116, 133, 142, 155});
        // The rounds matter to type 116 alone: after disc information succeeds it must also pass
        // three ready checks a second apart, or the polling starts over. Other types return in the
        // first round. After ten rounds one last ready check gives the result.
        for (DWORD round = 0; round < 10; ++round) {
            DWORD rc = Poll(ctx, rdi, 1000, cb, [ctx, anyError](DWORD) {
                return anyError || SenseIs(ctx, 5, 0x64, 0x00) || (SenseKey(ctx) == 2 && SenseAsc(ctx) == 0x04);
            });
            if (rc || t != 116 || ReadyPasses(ctx, 3, 1000)) return rc;
        }
        return DrvSFFReady(ctx);
    }
    if (SffTypeIn(t, {19, 43, 67, 78, 94})) {
        SffSleep(5000);
        return Poll(ctx, rdi, 2000, cb, keyIs2Code4);
    }
    if (SffTypeIn(t, {20, 23, 24, 25, 28, 29, 36, 41, 44, 53, 55, 59, 60, 61, 63, 66, 72, 75, 76, 77, 80, 88, 91,
                      92, 95, 97, 98, 99, 102, 105, 109, 110, 112, 113, 117, 118, 125, 135, 136, 137, 139, 141,
                      143, 144, 145, 147, 157, 159, 161, 163, 164, 166}) ||
        SffTypeInRanges(t, {{82, 86}, {128, 132}, {149, 153}})) {
        // With "EC" at offset 7, type 164 gets 5 s of rest before each probe as well, so a pass
        // takes at least 7.5 s instead of 2.5 s.
        const bool slow = t == 164 && SffProductAt(ctx, 7, "EC");
        return Poll(ctx, [ctx, slow] {
            if (slow) SffSleep(5000);
            return ReadDiscInfo30(ctx);
        }, 2500, cb, keyIs2Code4);
    }
    // Default wait for the types not matched above. Type 48 goes on after any failure, the rest
    // only on 2/04/xx, and type 107 must then pass three ready checks 500 ms apart or poll again,
    // for up to ten rounds.
    for (DWORD round = 0; round < 10; ++round) {
        DWORD rc = Poll(ctx, tur, 1000, cb, [ctx, t](DWORD) {
            return t == 48 || (SenseKey(ctx) == 2 && SenseAsc(ctx) == 0x04);
        });
        if (rc || t != 107 || ReadyPasses(ctx, 3, 500)) return rc;
    }
    return DrvSFFReady(ctx);
}

// ---- Closing helpers -----------------------------------------------------------------------

DWORD SffSetWriteParamsCd(DrvSffContext* ctx, DWORD first, DWORD second) {
    SffDriveInfo3 info{};
    DrvSFFGetDriveInfo3(ctx, &info);
    if (first) ctx->linkCounter |= 0x80000000u;
    if (second) ctx->linkCounter |= 0x40000000u;
    BYTE buf[24] = {};
    DWORD rc = SffCmdModeSense10(&ctx->command, 0x30, buf, 24);
    if (rc) return rc;
    // The mode data length and the block descriptor length in the header must go back as zero;
    // byte 2, the medium type, stays as the drive gave it.
    for (int i : {0, 1, 3, 4, 5, 6, 7}) buf[i] = 0;
    BYTE* p = buf + 8;
    p[0] = 0x30;
    p[1] = 0x0E;
    for (int i = 6; i < 16; ++i) p[i] = 0;
    p[3] = static_cast<BYTE>((p[3] & ~1) | (first ? 1 : 0));
    // Bit 20h of page byte 3 is touched only when the capability bit and the drive's own page byte
    // 2 both allow it. The sense is inverted: a set opcSetting clears the bit, a zero one sets it.
    if ((info.capsA & 0x1000000) && (p[2] & 0x20)) {
        if (ctx->opcSetting)
            p[3] &= static_cast<BYTE>(~0x20);
        else
            p[3] |= 0x20;
    }
    return SffCmdModeSelect10(&ctx->command, SffTypeModePageQuirk(ctx->driveType) ? 1 : 0, buf, 24);
}

// ---- Track at once ------------------------------------------------------------------------

DWORD SffSetupTrackWriteParams(DrvSffContext* ctx, DWORD index, DWORD force) {
    if (!ctx->trackTable || static_cast<SHORT>(index) >= ctx->writeDescription.trackCount) return kSffErrHostAdapter;
    const DWORD t = ctx->driveType;
    // 60 is the 8-byte mode header plus the 52-byte page. The extra length must keep the total
    // within the 80-byte buffer, including the 8 bytes added by the second read below.
    WORD length = static_cast<WORD>(60 + SffModePageExtraLength(ctx));
    BYTE buf[80] = {};
    DWORD rc = SffCmdModeSense10(&ctx->command, 0x05, buf, length);
    if (rc) return rc;
    BYTE* p = buf + 8;
    // When neither the page code nor the page length stands where expected, these types have put
    // an 8-byte block descriptor before the page. The page is read again with 8 more bytes and
    // moved down over the descriptor; clearing header bytes 6 and 7 afterwards tells the drive
    // that none is sent.
    if (SffTypeIn(t, {10, 19, 43, 67, 78}) && p[0] != 0x05 && p[1] != 0x32) {
        rc = SffCmdModeSense10(&ctx->command, 0x05, buf, static_cast<WORD>(length + 8));
        if (rc) return rc;
        std::memmove(p, p + 8, 52);
    }
    const SffTrackRow& row = ctx->trackTable[index];
    for (int i : {0, 1, 3, 4, 5, 6, 7}) buf[i] = 0;
    // Write type 1 is track at once and 10h is the test-write bit. The top three bits stay as read
    // until the rules below settle them: a test write with underrunFree on a covered drive ends as
    // 01h | 10h | 40h = 51h.
    p[2] = static_cast<BYTE>(0x01 | (ctx->writeSettings.testWrite ? 0x10 : 0) | (p[2] & 0xE0));
    auto underrunRule = [&](bool counter) {
        if (force) {
            p[2] |= 0x40;
            return;
        }
        if (ctx->underrunFree)
            p[2] = static_cast<BYTE>((p[2] & ~0xE0) | 0x40);
        else
            p[2] &= static_cast<BYTE>(~0xE0);
        // Marks both top bits of linkCounter at the first track; DrvSFFEndTrack keeps just these
        // two when it starts its vendor step.
        if (counter && index == 0) ctx->linkCounter |= 0xC0000000u;
    };
    bool ruled = false;
    SffDriveInfo3 info{};
    if (DrvSFFGetDriveInfo3(ctx, &info) == 0 && (info.capsB & (1u << 26)) && !(info.capsA & (1u << 20))) {
        underrunRule(true);
        ruled = true;
    }
    if (SffTypeIn(t, {68, 127, 103, 160, 69}) ||
        (t == 39 && (SffProductAt(ctx, 4, "78") || SffProductAt(ctx, 10, "78")))) {
        underrunRule(false);
        ruled = true;
    }
    // A drive that no rule covers gets the top three bits cleared, even with `force`.
    if (!ruled) p[2] &= static_cast<BYTE>(~0xE0);
    if (!force && (info.capsB & 0x80000000u)) {
        // The second flag is set for each type except 14 during a test write. The result is
        // ignored, so a refused page 30h does not stop the track setup.
        const DWORD second = t == 14 ? (ctx->writeSettings.testWrite ? 0 : 1) : 1;
        SffSetWriteParamsCd(ctx, ctx->underrunFree, second);
    }
    // C0h in the multi-session field lets another session follow, 00h does not. A data track with
    // copy permitted on a disc kept open gives C0h | 06h = C6h.
    p[3] = static_cast<BYTE>((ctx->writeDescription.keepOpen ? 0xC0 : 0x00) |
                             ControlBits(ctx, row, !SffTypeIn(t, {5, 9, 10, 141, 147, 168})));
    // Block type 0 is raw 2352, 8 is Mode 1 with 2048 bytes and 13 is Mode 2 with 2332. These
    // sizes must match what SffPackTaoBlocks delivers, so change both together.
    WORD blockSize = 2352;
    p[4] = 0;
    if (row.trackKind == 1) {
        p[4] = 8;
        blockSize = 2048;
    } else if (row.trackKind == 2) {
        p[4] = 13;
        blockSize = 2332;
    }
    DrvSFFSetIOBlockSize(ctx, blockSize);
    p[5] = p[6] = p[7] = 0;
    p[8] = SffSessionFormatByte(ctx, p[8]);
    // On these types an audio first track forces the CD-DA session format, even when the disc type
    // asked for 10h or 20h.
    if (SffTypeIn(t, {7, 30, 54, 70, 101}) && ctx->trackTable[0].trackKind == 0) p[8] = 0;
    p[9] = 0;
    if (row.trackKind == 0) {
        // The audio pause length goes out in blocks, high byte first: 150 blocks (2 s) become 00h
        // 96h. Data tracks keep the drive's value.
        const DWORD pregap = row.pregap + row.pregapExtra;
        p[14] = static_cast<BYTE>(pregap >> 8);
        p[15] = static_cast<BYTE>(pregap);
    }
    // Bytes 16 and 32 hold the valid flags of the catalogue number and the ISRC, so both are sent
    // as absent.
    for (int i : {16, 30, 32, 45, 47}) p[i] = 0;
    if (SffTypeModePageQuirk(t)) return SffCmdModeSelect10(&ctx->command, 1, buf, 60);
    return SffCmdModeSelect10(&ctx->command, 0, buf, length);
}

// The CD path runs on writeState: 1 becomes 3 here, 4 at DrvSFFWriteNewTrack, 5 at the first
// write, 6 at DrvSFFEndTrack, then 4 again for a further track or 8 at DrvSFFEndSession. Blu-ray
// and DVD are offered the call first; a helper that takes it leaves its result in rc. In any state
// but 1 the CD path does nothing and returns 0.
DWORD DrvSFFStartSession(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    DWORD rc = 0;
    if (SffStartBdSessionIfBd(ctx, &rc)) return rc;
    if (SffStartDvdSessionIfDvd(ctx, &rc)) return rc;
    if (ctx->writeState != 1) return 0;
    SffSetVendorRecordingMode(ctx, ctx->variRecOn, ctx->variRecValue, 0);
    ctx->writeState = 3;
    ctx->trackIndex = 0;
    ctx->currentWriteSpeed = 0;
    ctx->speedMonitor = 0;
    ctx->monitorMinute = 255;
    if (SffTypeIn(ctx->driveType, {52, 58, 81})) {
        DWORD present = 0, bit4 = 0, check = 0;
        SffReadSpeedControlFlags(ctx, &present, &bit4, &check);
        ctx->speedMonitor = present;
    }
    WORD tracks = 0;
    rc = DrvSFFGetNumTrack(ctx, &tracks);
    if (rc) return rc;
    // trackNumber counts on from the tracks already on the disc, while trackIndex counts rows of
    // trackTable from 0: with 3 tracks present, the first new one is number 4 at index 0.
    ctx->trackNumber = tracks + 1u;
    return DrvSFFSetSpeed(ctx, ctx->writeSettings.speedCode);
}

DWORD DrvSFFWriteNewTrack(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    if (ctx->bdMedium) return SffBeginTrackBd(ctx);
    if (SffOnDdcdPath(ctx)) return SffBeginTrack(ctx);
    if (SffOnDvdPath(ctx)) return SffStartTrackByMedia(ctx);
    if (ctx->writeState == 3 || ctx->writeState == 6) {
        // Only a finished track moves the counters on, since DrvSFFStartSession has already set
        // them for the first. A repeated call in state 4 just sends the same track's page again.
        if (ctx->writeState == 6) {
            ++ctx->trackNumber;
            ++ctx->trackIndex;
        }
        ctx->trackBlocksWritten = 0;
        ctx->writeState = 4;
    }
    return SffSetupTrackWriteParams(ctx, static_cast<DWORD>(ctx->trackIndex), 0);
}

// Brings a run to the block size set by SffSetupTrackWriteParams. Returns either the caller's data
// or the context's work buffer, which the next packed run overwrites, so the result must be
// written before the next call and not freed. Null means an unsupported Mode 2 size or a run too
// big for the work buffer.
BYTE* SffPackTaoBlocks(DrvSffContext* ctx, WORD blocks, BYTE* data) {
    const SffTrackRow& row = ctx->trackTable[ctx->trackIndex];
    if (row.trackKind == 1 && row.sourceBlockSize != 2048) {
        if (!ctx->workBuffer || static_cast<DWORD>(blocks) * 2048 > ctx->workBufferSize) return nullptr;
        // Offset 16 skips the 12 sync and 4 header bytes of a raw sector to reach its 2048 user
        // bytes.
        SffRepackSectors(data, row.sourceBlockSize, blocks, ctx->workBuffer, 2048, 16);
        return ctx->workBuffer;
    }
    if (row.trackKind == 2) {
        // A 2352-byte sector needs its 16 sync and header bytes skipped, while 2336 bytes already
        // start at the subheader. Either way 2332 bytes are taken, leaving out the last 4 of the
        // 2336.
        const DWORD offset = row.sourceBlockSize == 2352 ? 16 : row.sourceBlockSize == 2336 ? 0 : 0xFFFF;
        if (offset == 0xFFFF || !ctx->workBuffer || static_cast<DWORD>(blocks) * 2332 > ctx->workBufferSize)
            return nullptr;
        SffRepackSectors(data, row.sourceBlockSize, blocks, ctx->workBuffer, 2332, offset);
        return ctx->workBuffer;
    }
    return data;
}

DWORD DrvSFFWriteContinue(DrvSffContext* ctx, WORD blocks, BYTE* data) {
    if (!ctx) return kSffErrHostAdapter;
    if (ctx->bdMedium) return SffWriteBlocksBd(ctx, blocks, data);
    if (SffOnDdcdPath(ctx)) return SffWriteDdcdBlocks(ctx, blocks, data);
    if (SffOnDvdPath(ctx)) return SffWriteBlocksByMedia(ctx, blocks, data);
    // The first write of a track asks the drive for its start address, on the listed types after 3
    // s of rest. State 4 lasts until that succeeds, so a failed query is made again by the next
    // call.
    if (ctx->writeState == 4) {
        if (SffTypeIn(ctx->driveType, {2, 20, 23, 24, 25, 28, 29, 41, 44, 50, 55, 59, 60, 61, 66, 72, 75, 76, 88, 89,
                                       91, 92, 95, 97, 98, 99, 105, 109, 110, 113, 117, 118, 121, 125, 128, 129,
                                       130, 136, 139, 143, 144, 149, 150, 151, 153, 154, 157, 159, 163, 164, 166,
                                       167}) ||
            SffTypeInRanges(ctx->driveType, {{82, 86}}))
            SffSleep(3000);
        DWORD nwa = 0;
        DWORD rc = DrvSFFGetFirstWriteAddress(ctx, &nwa);
        // Writing starts only from an address the drive gave: moved on first, the next run
        // would be written at the address left from before.
        if (rc) return rc;
        ctx->writeState = 5;
        ctx->nextWriteAddress = static_cast<LONG>(nwa);
    } else if (ctx->writeState != 5) {
        return 0;
    }
    if (!data && blocks) return kSffErrHostAdapter;
    BYTE* out = SffPackTaoBlocks(ctx, blocks, data);
    if (!out) return kSffErrNoMemory;
    const DWORD rc = SffWriteBlocks(ctx, static_cast<DWORD>(ctx->nextWriteAddress), blocks, out);
    // Address and block count advance only after a successful write: 27 blocks from address 0 make
    // the next run start at 27, and after a failure the position is unchanged.
    if (rc == 0) {
        ctx->nextWriteAddress += blocks;
        ctx->trackBlocksWritten += blocks;
    }
    if (ctx->speedMonitor) SffSampleWriteSpeed(ctx);
    return rc;
}

DWORD DrvSFFEndTrack(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    if (ctx->bdMedium) return SffEndTrackBd(ctx);
    if (SffOnDdcdPath(ctx)) return SffFinishTrack(ctx);
    if (SffOnDvdPath(ctx)) return SffEndTrackByMedia(ctx);
    const DWORD t = ctx->driveType;
    ctx->writeState = 6;
    DWORD rc;
    // These drives get a plain SYNCHRONIZE CACHE, which returns once the flush is done. The others
    // get 02h, the immediate bit, so the command returns early and SffWaitUntilDone has to follow.
    if (SffTypeIn(t, {5, 36, 143}) || std::strncmp(ctx->vendorId, "LITE-ON", 7) == 0) {
        rc = SffCmdSyncCache(&ctx->command, 0, 0, 0);
    } else {
        rc = SffCmdSyncCache(&ctx->command, 0x02, 0, 0);
        if (rc == 0) rc = SffWaitUntilDone(ctx, 0);
        // For these types the outcome of the flush and the wait is discarded and the track counts
        // as ended.
        if (SffTypeIn(t, {9, 10, 43, 67, 78, 94, 168})) rc = 0;
        if (t == 116 && SffProductAt(ctx, 12, "4522") && ctx->writeSettings.testWrite) SffRefreshWriteParams(ctx, 1);
    }
    if (!SffTypeIn(t, {39, 68, 127, 103, 160, 69})) {
        SffVendorFinalize(ctx, 1, 0);
    } else {
        // The session-end vendor step runs with only the two top bits of linkCounter left. If it
        // leaves the low 16 bits at zero, the saved value comes back: C0000005h is cut to
        // C0000000h and restored. DrvSFFEndSession skips this step for the same types, so the two
        // lists must stay equal.
        const DWORD kept = ctx->linkCounter;
        ctx->linkCounter &= 0xC0000000u;
        SffVendorFinalize(ctx, 1, 1);
        if ((ctx->linkCounter & 0xFFFF) == 0) ctx->linkCounter = kept;
        SffVendorFinalize(ctx, 1, 0);
    }
    return rc;
}

DWORD SffClosesInTestWrite(const DrvSffContext* ctx) {
    if (ctx->driveType == 160 && SffActiveProfile().ad190TestClose &&
        (SffProductBegins(ctx, "DVD RW AD-5190A") || SffProductBegins(ctx, "DVD RW AD-7190A")))
        return 1;
    return SffTypeIn(ctx->driveType, {9, 10, 19, 25, 43, 53, 55, 67, 77, 78, 80, 84, 94, 95, 102, 109, 112, 119, 130,
                                      131, 132, 136, 137, 139, 141, 142, 145, 147, 152, 161, 163, 166})
               ? 1
               : 0;
}

DWORD SffNeedsParamReset(DrvSffContext* ctx) {
    const DWORD t = ctx->driveType;
    if (!SffTypeIn(t, {113, 121, 135, 143, 148, 159}) &&
        !(t == 81 && ((SffProductAt(ctx, 1, "52") && SffProductAt(ctx, 7, "52")) ||
                      (SffProductAt(ctx, 10, "52") && SffProductAt(ctx, 12, "24")))))
        return 0;
    const DWORD keep = ctx->writeSettings.testWrite;
    // The setup function reads testWrite from the context, so it is changed for each pass and put
    // back afterwards. Only the context is restored: the last page sent to the drive carries test
    // write 1. Failures are ignored.
    for (DWORD v : {1u, 0u, 1u}) {
        ctx->writeSettings.testWrite = v;
        SffSetupSessionWriteParams(ctx, 0);
    }
    ctx->writeSettings.testWrite = keep;
    return 0;
}

DWORD SffRefreshWriteParams(DrvSffContext* ctx, DWORD always) {
    if (!always && !SffTypeIn(ctx->driveType, {119, 142, 148})) return 0;
    const DWORD keep = ctx->writeSettings.testWrite;
    // The page is built from row 0 of trackTable, not from the track just written.
    for (DWORD v : {1u, 0u, 1u}) {
        ctx->writeSettings.testWrite = v;
        SffSetupTrackWriteParams(ctx, 0, 0);
    }
    ctx->writeSettings.testWrite = keep;
    return 0;
}

DWORD DrvSFFEndSession(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    if (ctx->bdMedium) return SffEndSessionBd(ctx);
    if (SffOnDdcdPath(ctx)) return SffFinishSession(ctx);
    if (SffOnDvdPath(ctx)) return SffEndSessionByMedia(ctx);
    const DWORD t = ctx->driveType;
    DWORD rc = 0;
    bool closed = false;
    // Only a finished track leads to a close. In other states the vendor step, the speed reset,
    // the parameter refreshes and the final pause still run, and the result is 0.
    if (ctx->writeState == 6) {
        ctx->writeState = 8;
        closed = true;
        if (!ctx->writeSettings.testWrite) {
            // The close is started first and then waited for in mode 1; an error from either is
            // what the caller gets.
            rc = SffCmdCloseTrackSession(&ctx->command, 1, 2, 0);
            if (rc == 0) rc = SffWaitUntilDone(ctx, 1);
        } else {
            // In a test write the close and its wait are best effort, and their results do not
            // reach the caller.
            if (SffClosesInTestWrite(ctx) && SffCmdCloseTrackSession(&ctx->command, 1, 2, 0) == 0)
                SffWaitUntilDone(ctx, 1);
            // The page goes back to a normal write; a failure here leaves the drive in
            // simulation and is reported.
            rc = SffSetSessionCloseParams(ctx);
        }
    }
    if (!SffTypeIn(t, {39, 68, 127, 103, 160, 69})) SffVendorFinalize(ctx, 1, 1);
    if (rc == 0) DrvSFFSetSpeed(ctx, 255);
    // Types 119 and 148 cycle the tray after a test write; the type 167 model does so only when
    // this call closed the session without error.
    if ((SffTypeIn(t, {119, 148}) && ctx->writeSettings.testWrite) ||
        (t == 167 && SffProductBegins(ctx, "DVD8631") && closed && rc == 0))
        SffCycleTray(ctx);
    else if (SffActiveProfile().bdRecorderFlow && t == 141 && ctx->writeSettings.testWrite &&
             (SffProductAt(ctx, 13, "203") || SffProductAt(ctx, 13, "205") || SffProductAt(ctx, 13, "206")))
        SffCycleTray(ctx);
    SffNeedsParamReset(ctx);
    SffRefreshWriteParams(ctx, 0);
    SffSleep(3000);
    return rc;
}

// Sends no cache flush: it sets the write parameters of the first track again with `force` on,
// which also skips page 30h and the linkCounter marks.
DWORD DrvSFFFlushTao(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    return SffSetupTrackWriteParams(ctx, 0, 1);
}

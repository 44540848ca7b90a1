// DVD+R, DVD+R DL and DVD+RW writing: the session start with the DVD+RW background format
// and the DVD+R DL layer break, the writer that pads a dual-layer track with zero blocks,
// the track end and the close with its close-function choice; the DVD+RW formatter and the
// DVD+ blanking.
#include <new>
#include <vector>

#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "platform/base/byteorder.h"

namespace {

// Writes DVD+ media as a sequence driven by writeState: the session start takes 1 to 3, block
// writes accept only 4 or 5, the track end sets 6 and the close turns 6 into 8. A step called in
// the wrong state mostly returns 0 without touching the drive. The session start fixes
// nextWriteAddress and the zero-block budget padBlocks; writes draw on that budget to fill their
// last run, and the track end writes out what remains. plusWriteOnce splits both start and close
// into a write-once and a rewritable branch, and plusFormatted carries the start's decision to the
// rewritable close. Blanking reuses the same steps with a track table of its own.
constexpr DWORD kPlusRwFullBlocks = 2295104;

// Rounds up to a multiple of 16: 17 becomes 32, while 16 stays 16.
DWORD Round16(DWORD v) { return (v + 15) & ~15u; }

DWORD PlusPerfCount(DrvSffContext* ctx) {
    DWORD n = 0;
    DrvSFFGetDVDPlusPerfNum(ctx, &n);
    return n;
}

// WRITE(10) of already packed 2048-byte blocks, repeated while the drive reports a long
// write in progress (bounded).
DWORD WritePacked(DrvSffContext* ctx, DWORD address, WORD count, BYTE* data) {
    DWORD rc = 0;
    for (DWORD tries = 0; tries < kSffBusyRetryMax; ++tries) {
        rc = SffCmdWrite10(&ctx->command, 0, address, count, data);
        // Only the long-write answer is retried, at the same address; success and every other
        // error return at once.
        if (!SffSenseIs(ctx, rc, 0x08)) return rc;
        SffSleep(50);
    }
    // The retries ran out, so the last busy answer goes back as a failure.
    return rc;
}

}  // namespace

// Takes its address from the caller and leaves nextWriteAddress alone, which lets blanking write
// from block 0. A null buffer is accepted only with a count of 0.
DWORD DrvSFFForceWriteDVDPlus(DrvSffContext* ctx, DWORD address, WORD count, BYTE* buffer) {
    if (!ctx) return kSffErrHostAdapter;
    if (!buffer && count) return kSffErrNoMemory;
    return SffWriteBusyRetry(ctx, address, count, buffer, false);
}

DWORD SffHasDvdPlusWrite(DrvSffContext* ctx) {
    SffDriveInfo3 info{};
    DrvSFFGetDriveInfo3(ctx, &info);
    return info.capsC & 0x10000u ? 1 : 0;
}

DWORD SffHasPlusSpeedList(DrvSffContext* ctx) { return PlusPerfCount(ctx) > 1 ? 1 : 0; }

// Reads page 05h, changes it and sends it back: 8 header bytes plus a 52-byte page (2 bytes of
// page header and the 0x32 that follow). Page bytes from 4 on keep the drive's own values.
DWORD SffSetWriteParamsDvdPlus(DrvSffContext* ctx) {
    BYTE buf[60] = {};
    DWORD rc = SffCmdModeSense10(&ctx->command, 0x05, buf, 60);
    if (rc) return rc;
    // The header returned by MODE SENSE holds a data length that is reserved in MODE SELECT, so it
    // goes back as zeros.
    SffMemZero(buf, 8);
    buf[8] = 0x05;
    buf[9] = 0x32;
    buf[10] = ctx->writeSettings.testWrite ? 0x10 : 0x00;
    buf[11] = 0x00;
    DrvSFFSetIOBlockSize(ctx, 2048);
    return SffCmdModeSelect10(&ctx->command, 0, buf, 60);
}

// The leading 0x000A counts the 10 bytes after the length field. The block count is big-endian in
// the last four bytes: 2086912 is sent as 00 1F D8 00.
DWORD SffSendLayerBoundary(DrvSffContext* ctx, DWORD blocks) {
    BYTE list[12] = {0x00, 0x0A};
    list[8] = static_cast<BYTE>(blocks >> 24);
    list[9] = static_cast<BYTE>(blocks >> 16);
    list[10] = static_cast<BYTE>(blocks >> 8);
    list[11] = static_cast<BYTE>(blocks);
    return SffCmdSendDiscStructure(&ctx->command, 0x20, list, sizeof(list));
}

DWORD SffGetPlusLayer0Size(DrvSffContext* ctx, DWORD* out) {
    *out = 0;
    BYTE t[40] = {};
    const DWORD rc = SffReadTrackInfo(ctx, 1, 0xFF, sizeof(t), t);
    if (rc) return rc;
    // The length field does not count its own two bytes, so 38 is the least that covers the
    // address in bytes 36 to 39.
    const SHORT length = static_cast<SHORT>(plat::GetBe16(t));
    // The BD recorder build takes the read compatibility address whatever the reply's length.
    if (length < 38 && !SffActiveProfile().bdRecorderFlow) {
        // A nonzero return makes both callers go on without padding and, in the automatic case,
        // without sending a boundary.
        if (ctx->driveType != 152 || !SffActiveProfile().plusFormatType152Fallback) return 1;
        *out = 265696;
        return 0;
    }
    *out = plat::GetBe32(t + 36) + 1;
    return 0;
}

// Splits the track evenly over both layers, but never below the layer 0 size read from the drive.
// With length 100 and a size of 200, half rounds to 64 and the size to 208: the break is 208 and
// the padding 2 * 208 - 100 = 316 blocks.
DWORD SffSetAutoLayerBreak(DrvSffContext* ctx, DWORD length) {
    ctx->padBlocks = 0;
    DWORD c = 0;
    if (SffGetPlusLayer0Size(ctx, &c)) return 0;
    DWORD h = Round16(length / 2);
    // Halving drops the odd block: length 33 gives 16, and two layers of 16 would be one block
    // short, so the break becomes 32.
    if (2 * h < length) h += 16;
    const DWORD c16 = Round16(c);
    DWORD brk = h;
    if (c16 > h) {
        ctx->padBlocks = 2 * c16 - length;
        brk = c16;
    }
    return SffSendLayerBoundary(ctx, brk);
}

// Pads for the boundary the drive already has. With a rounded size of 208, a track of 100 gets 108
// blocks to fill layer 0; a track of 250 already passes it and gets only 6, to end on a 16-block
// boundary.
DWORD SffSetPlusPadding(DrvSffContext* ctx, DWORD length) {
    ctx->padBlocks = 0;
    DWORD c = 0;
    if (SffGetPlusLayer0Size(ctx, &c)) return 0;
    const DWORD c16 = Round16(c);
    if (c16 > length) ctx->padBlocks = c16 - length;
    else if (length % 16) ctx->padBlocks = 16 - length % 16;
    return 0;
}

DWORD SffFormatDvdPlusRW(DrvSffContext* ctx, DWORD restart) {
    // A 4-byte header announcing 8 bytes, then one descriptor: block count, format type 26h
    // shifted left by two (0x98), and parameters. A restart leaves the block count at zero and
    // sets only the last byte.
    BYTE list[12] = {0x00, 0x82, 0x00, 0x08, 0, 0, 0, 0, 0x98, 0, 0, 0};
    bool quick = false;
    if (restart) {
        list[11] = 0x01;
    } else {
        // 0x00230540 is 2295104, the same value as kPlusRwFullBlocks.
        list[4] = 0x00;
        list[5] = 0x23;
        list[6] = 0x05;
        list[7] = 0x40;
        SffDriveInfo3 info{};
        DrvSFFGetDriveInfo3(ctx, &info);
        // Quick start needs both the drive's capability bit and the caller's setting; it also
        // selects the shorter wait below.
        if ((info.capsC & 0x400000u) && ctx->quickStart) {
            list[11] |= 0x02;
            quick = true;
        }
        DWORD small = 0;
        // For a small disc the full-size count is replaced by the one the drive lists for type
        // 26h. If that cannot be read, no format is started.
        if (SffReadDvdPhysicalInfo(ctx, &small) == 0 && small) {
            DWORD blocks = 0;
            const DWORD rc = SffGetFormatCapacity(ctx, 0x26, &blocks);
            if (rc) return rc;
            list[4] = static_cast<BYTE>(blocks >> 24);
            list[5] = static_cast<BYTE>(blocks >> 16);
            list[6] = static_cast<BYTE>(blocks >> 8);
            list[7] = static_cast<BYTE>(blocks);
        }
    }
    DWORD rc = SffCmdFormatUnit(&ctx->command, 0x11, list, sizeof(list));
    if (rc) return rc;
    if (!quick) return SffWaitDvdDone(ctx, 1);
    // After a quick start the first ready answer is enough. Only the not-ready sense continues the
    // polling, and when the rounds run out that last answer is returned.
    for (DWORD round = 0; round < kSffDvdWaitMaxRounds * 7; ++round) {
        rc = SffCmdTestUnitReady(&ctx->command);
        if (rc == 0) return 0;
        SffSleep(300);
        if (SffLoopTick(ctx)) return kSffErrCancelled;
        if (!SffSenseIs(ctx, rc, -1)) return rc;
    }
    return rc;
}

DWORD SffStartSessionDvdPlus(DrvSffContext* ctx) {
    ctx->plusPadding = 0;
    ctx->padBlocks = 0;
    // The padding fields are cleared before this test, so a call in another state still drops any
    // padding left over.
    if (ctx->writeState != 1) return 0;
    ctx->writeState = 3;
    ctx->trackIndex = 0;
    ctx->trackNumber = 1;
    DWORD nwa = 0;
    SffGetDvdNextWritable(ctx, &nwa);
    ctx->nextWriteAddress = static_cast<LONG>(nwa);
    const DWORD t = ctx->driveType;
    if (SffTypeIn(t, {152, 154, 158, 161, 167})) SffSetWriteParamsTrack(ctx, 0, 0);
    if (t == 134 && SffProductAt(ctx, 12, "842S")) {
        ctx->writeSettings.testWrite = 0;
        SffSetWriteParamsDvdPlus(ctx);
    }
    if (SffHasDvdPlusWrite(ctx)) SffSetWriteParamsDvdPlus(ctx);
    const DWORD firstLength = SffTrackLength(ctx, 0);
    const DWORD s = static_cast<DWORD>(ctx->nextWriteAddress);
    if (SffHasPlusSpeedList(ctx)) SffSetStreamingForMedia(ctx, ctx->dvdPlusSpeed, s, s + firstLength);

    SffMediaInfo3 m{};
    if (ctx->plusWriteOnce) {
        const DWORD rc = SffGetDvdMediaInfo(ctx, &m);
        // The close passes this number to the drive, so it must be the track after those already
        // recorded.
        ctx->trackNumber = m.recordedTrackCount + 1u;
        DrvSFFSetIOBlockSize(ctx, 2048);
        WORD profile = 0;
        DrvSFFGetProfile(ctx, &profile);
        // Profile 2Bh is DVD+R dual layer. plusPadding stays set even when no padding is needed,
        // because the close function depends on it.
        if (rc == 0 && profile == 0x2B) {
            ctx->plusPadding = 1;
            ctx->padBlocks = 0;
            // A break is chosen only for the first track of a disc that is to be closed; otherwise
            // the budget stays 0.
            if (m.recordedTrackCount == 0 && !ctx->writeDescription.keepOpen) {
                // The layer boundary's answer is the result: a refused boundary leaves the drive's
                // own, where the padding counted for this one would not end layer 0.
                if (ctx->layerBreak == 0) return SffSetAutoLayerBreak(ctx, firstLength);
                // This value keeps the drive's own boundary and only pads up to it.
                if (ctx->layerBreak == 0xFFFFFFFFu) return SffSetPlusPadding(ctx, firstLength);
                // An explicit break must leave at least half the track on layer 0, or the
                // padding count would be negative; such a break is refused.
                if (static_cast<unsigned long long>(ctx->layerBreak) * 2 < firstLength)
                    return kSffErrBadLayerBreak;
                // Makes both layers equally long: a break at 1000 with a track of 1600 blocks
                // needs 400 blocks of padding.
                ctx->padBlocks = 2 * ctx->layerBreak - firstLength;
                return SffSendLayerBoundary(ctx, ctx->layerBreak);
            }
        }
        return rc;
    }

    // DVD+RW.
    if (SffGetDvdMediaInfo(ctx, &m) == 0 && m.recordedTrackCount) {
        SffTrackInfo3 ti{};
        // Continues on the last block of the recorded length: 1601 recorded blocks give a start at
        // 1600.
        if (SffGetDvdTrackInfo(ctx, 1, &ti) == 0) ctx->nextWriteAddress = static_cast<LONG>(ti.trackLength) - 1;
    }
    ctx->plusFormatted = 0;
    DrvSFFSetIOBlockSize(ctx, 2048);
    BYTE info[30] = {};
    DWORD rc = SffReadDiscInfo(ctx, sizeof(info), info);
    if (rc == 0) {
        // The low two bits are the background format status: 0 not formatted, 1 started but
        // stopped, 2 running, 3 complete.
        switch (info[7] & 3) {
            case 0:
                // Tells the close that this session began the format, so it closes without first
                // asking for the format status.
                ctx->plusFormatted = 1;
                rc = SffFormatDvdPlusRW(ctx, 0);
                break;
            case 1: {
                BYTE caps[12] = {};
                rc = SffCmdReadFormatCapacities(&ctx->command, caps, sizeof(caps));
                // Only a descriptor of the full-size capacity gets its format restarted. The
                // restart's result is not kept; rc remains the answer of the capacity query.
                if (rc == 0 && plat::GetBe32(caps + 4) == kPlusRwFullBlocks) SffFormatDvdPlusRW(ctx, 1);
                // With nothing recorded yet, the disc is closed like a freshly formatted one.
                if (m.recordedTrackCount == 0) ctx->plusFormatted = 1;
                break;
            }
            default: break;
        }
        SffReadDiscInfo(ctx, sizeof(info), info);
    }
    if (SffTypeIn(t, {122, 134, 165}) && SffHasPlusSpeedList(ctx))
        SffSetStreamingForMedia(ctx, ctx->dvdPlusSpeed, s, s + firstLength);
    return rc;
}

DWORD SffBeginTrackDvdPlus(DrvSffContext* ctx) { return SffBeginTrackPlain(ctx); }

DWORD SffWriteBlocksDvdPlus(DrvSffContext* ctx, WORD count, BYTE* buffer) {
    if (ctx->writeState == 4) ctx->writeState = 5;
    else if (ctx->writeState != 5) return 0;
    if (!buffer && count) return kSffErrNoMemory;
    BYTE* p = SffPackTrackDataDvd(ctx, count, buffer);
    if (!p) return kSffErrNoMemory;
    DWORD n = count;
    // Completes a partial 16-block run from the padding budget, if the budget covers it: 20 blocks
    // with 100 in the budget go out as 32, leaving 88. The packed buffer must have room for up to
    // 15 blocks beyond count.
    if (ctx->plusPadding && ctx->padBlocks > 0 && count % 16 && 16u - count % 16 <= ctx->padBlocks) {
        n = Round16(count);
        SffMemZero(p + static_cast<size_t>(count) * 2048, static_cast<size_t>(n - count) * 2048);
        ctx->padBlocks -= n - count;
    }
    const DWORD rc = WritePacked(ctx, static_cast<DWORD>(ctx->nextWriteAddress), static_cast<WORD>(n), p);
    if (rc) return rc;
    ctx->nextWriteAddress += n;
    // Counts only the caller's blocks, while the write address also moves past the zeros.
    ctx->trackBlocksWritten += count;
    return 0;
}

DWORD SffEndTrackDvdPlus(DrvSffContext* ctx) {
    DWORD result = 0;
    if (ctx->plusPadding && ctx->padBlocks > 0) {
        ctx->writeState = 5;
        // The BD recorder build pads in runs of 32 blocks (16 on types 157 and 159).
        const DWORD run = SffActiveProfile().bdRecorderFlow && !SffTypeIn(ctx->driveType, {157, 159}) ? 32 : 16;
        std::vector<BYTE> zeros;
        try {
            // A failed allocation leaves the vector empty, which is reported as no memory; the
            // cache flush below still runs.
            zeros.assign(run * 2048, 0);
        } catch (const std::bad_alloc&) {
        }
        if (zeros.empty()) result = kSffErrNoMemory;
        while (!zeros.empty() && ctx->padBlocks > 0) {
            // The last run may be shorter: 40 blocks in runs of 32 go out as 32 and 8.
            const WORD n = static_cast<WORD>(ctx->padBlocks < run ? ctx->padBlocks : run);
            const DWORD rc = WritePacked(ctx, static_cast<DWORD>(ctx->nextWriteAddress), n, zeros.data());
            if (rc) {
                // The layer-0 padding did not reach the drive: the disc would close short of
                // its layer break, so the failure is reported.
                result = rc;
                break;
            }
            ctx->nextWriteAddress += n;
            ctx->padBlocks -= n;
            if (SffLoopTick(ctx)) {
                result = kSffErrCancelled;
                break;
            }
        }
        ctx->padBlocks = 0;
    }
    // Set even after a failed or cancelled padding run, since the close does nothing in any other
    // state.
    ctx->writeState = 6;
    if (SffCmdSyncCache(&ctx->command, 0x02, 0, 0) == 0) SffWaitDvdDone(ctx, 0);
    return result;
}

DWORD SffEndSessionDvdPlus(DrvSffContext* ctx) {
    if (ctx->writeState != 6) return 0;
    ctx->writeState = 8;
    DWORD e = 0;
    if (ctx->plusWriteOnce) {
        // The track is closed before the session. If the drive refuses, only the wait is skipped
        // and the session close is still tried.
        if (SffCmdCloseTrackSession(&ctx->command, 1, 1, static_cast<BYTE>(ctx->trackNumber)) == 0)
            SffWaitDvdDone(ctx, 0);
        BYTE f = 6;
        // Keeping the disc open takes precedence; then dual layer or the compatibility setting
        // selects 5, and the rest are closed with 6.
        if (ctx->writeDescription.keepOpen) f = 2;
        else if (ctx->plusPadding || ctx->dvdPlusCompatible) f = 5;
        const DWORD rc = SffCmdCloseTrackSession(&ctx->command, 1, f, 0);
        if (rc) return rc;
        e = SffWaitDvdDone(ctx, 0);
    } else {
        BYTE info[30] = {};
        DWORD rc = 0;
        if (ctx->plusFormatted) {
            rc = SffCmdCloseTrackSession(&ctx->command, 1, ctx->dvdPlusCompatible ? 2 : 3, 0);
            if (rc == 0) rc = SffWaitDvdDone(ctx, 0);
        } else {
            rc = SffReadDiscInfo(ctx, sizeof(info), info);
            // When this session did not begin the format, a close is sent only while the
            // background format is still running.
            if (rc == 0 && (info[7] & 3) == 2) {
                rc = SffCmdCloseTrackSession(&ctx->command, 1, 2, 0);
                if (rc == 0) rc = SffWaitDvdDone(ctx, 0);
            }
        }
        if (rc) return rc;
        rc = SffReadDiscInfo(ctx, sizeof(info), info);
        if (rc) return rc;
        // The status is read again because the format may still be running after the close;
        // function 0 then stops it.
        if ((info[7] & 3) == 2) {
            rc = SffCmdCloseTrackSession(&ctx->command, 1, 0, 0);
            if (rc) return rc;
            e = SffWaitDvdDone(ctx, 0);
        }
    }
    if (e) return e;
    if (SffHasDvdPlusWrite(ctx)) {
        // Toggles the test-write bit in the drive's page and ends on 0, so testWrite is off after
        // a successful close.
        for (DWORD t : {0u, 1u, 0u, 1u, 0u}) {
            ctx->writeSettings.testWrite = t;
            SffSetWriteParamsDvdPlus(ctx);
        }
    }
    return e;
}

DWORD SffBlankDvdPlus(DrvSffContext* ctx, DWORD mode) {
    if (mode == 23) {
        ctx->eraseProgress = 0;
        const DWORD keep = ctx->quickStart;
        // With quick start off, the formatter waits for the drive to finish instead of returning
        // at the first ready answer. The caller's setting is restored on success and failure
        // alike.
        ctx->quickStart = 0;
        DWORD rc = SffFormatDvdPlusRW(ctx, 0);
        if (rc == 0) {
            rc = SffCmdCloseTrackSession(&ctx->command, 1, 0, 0);
            if (rc == 0) rc = SffWaitDvdDone(ctx, 0);
        }
        ctx->quickStart = keep;
        return rc;
    }
    // The session start does nothing unless the state is 1.
    ctx->writeState = 1;
    ctx->eraseProgress = 0;
    SffTrackRow row{};
    row.trackKind = 1;
    row.sourceBlockSize = 2048;
    SffTrackRow* savedTable = ctx->trackTable;
    (void)savedTable;
    ctx->trackTable = &row;
    ctx->writeDescription.trackCount = 1;
    ctx->writeDescription.firstTrackNumber = 1;
    ctx->writeDescription.keepOpen = 0;
    if (SffHasDvdPlusWrite(ctx)) {
        ctx->writeSettings.testWrite = 0;
        SffSetWriteParamsDvdPlus(ctx);
    }
    DWORD n = 272;
    SffTrackInfo3 ti{};
    // Mode 0 clears the recorded length, capped at the full disc. Other modes, or a failed track
    // query, clear just the first 272 blocks.
    if (mode == 0 && SffGetDvdTrackInfo(ctx, 1, &ti) == 0)
        n = ti.trackLength < kPlusRwFullBlocks ? ti.trackLength : kPlusRwFullBlocks;
    const DWORD step = SffActiveProfile().dvdPlusBlankRun ? SffActiveProfile().dvdPlusBlankRun : 16;
    std::vector<BYTE> zeros(step * 2048, 0);
    DWORD rc = SffStartSessionDvdPlus(ctx);
    if (rc == 0) rc = SffBeginTrackDvdPlus(ctx);
    for (DWORD a = 0; rc == 0 && a < n; a += step) {
        const WORD run = static_cast<WORD>(n - a < step ? n - a : step);
        ctx->writeState = 5;
        rc = DrvSFFForceWriteDVDPlus(ctx, a, run, zeros.data());
        // Scales the percentage so that 100 percent fills the 16-bit field: half done gives 32767.
        ctx->eraseProgress = static_cast<WORD>(static_cast<double>(a + run) * 100.0 / n * 655.35);
    }
    if (rc == 0) {
        rc = SffEndTrackDvdPlus(ctx);
        if (rc == 0) {
            // Stops the background format that the session start may have set going, once the
            // zeros are flushed.
            rc = SffCmdCloseTrackSession(&ctx->command, 1, 0, 0);
            if (rc == 0) rc = SffWaitDvdDone(ctx, 0);
        }
    }
    // The table pointed at a local row, so the pointer must not outlive this call.
    ctx->trackTable = nullptr;
    return rc;
}

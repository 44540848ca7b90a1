// DVD writing by medium family. The writing operations of both the track-at-once and the
// disc-at-once sets hand DVD media to the dispatchers here, which pick the family path from
// the flags chosen at session start: the default one-pass path (blank DVD-R, DVD-RW, DVD-R
// DL), appending DVD-R and DVD-RW, DVD-R DL by layer jump, and DVD+R, DVD+R DL and DVD+RW.
#include "drivers/mmc/core/sff_dvdwrite.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_ddcd.h"
#include "drivers/mmc/core/sff_dvdram.h"
#include "drivers/mmc/core/sff_hddvd.h"
#include "platform/base/byteorder.h"
#include "platform/base/wintime.h"
#include "platform/scsi/sense.h"

namespace {

// Gives 0 if the query writes nothing. No family test matches 0, so such a medium ends up on the
// default path.
WORD CurrentProfile(DrvSffContext* ctx) {
    WORD p = 0;
    DrvSFFGetProfile(ctx, &p);
    return p;
}

bool ProductHasAt(const DrvSffContext* ctx, size_t from, const char* text) {
    return SffProductAt(ctx, from, text);
}

// Callers compare this with 2: a drive for which fewer speeds are known is written without a SET
// STREAMING request.
DWORD DvdSpeedCount(DrvSffContext* ctx) {
    DWORD n = 0;
    DrvSFFGetDVDPerfNum(ctx, &n);
    return n;
}

// In this file every Sync or Close that succeeds is followed by SffWaitDvdDone, which waits for
// the work the command has started. New callers should keep that pairing.
DWORD Sync(DrvSffContext* ctx) { return SffCmdSyncCache(&ctx->command, 0x02, 0, 0); }
DWORD Close(DrvSffContext* ctx, BYTE function, BYTE track) {
    return SffCmdCloseTrackSession(&ctx->command, 1, function, track);
}

// MODE SENSE(10) of page 05h into `buf` (60 bytes) with the header cleared and the page's
// first two bytes set; the caller fills the rest and sends it with SendPage.
DWORD SensePage(DrvSffContext* ctx, BYTE* buf) {
    SffMemZero(buf, 60);
    const DWORD rc = SffCmdModeSense10(&ctx->command, 0x05, buf, 60);
    if (rc) return rc;
    // The header that came with the answer must not be sent back in a MODE SELECT, so it is
    // zeroed. The page begins at byte 8, and its length byte 0x32 is 50, which makes 8 + 2 + 50 =
    // 60 bytes in all.
    SffMemZero(buf, 8);
    buf[8] = 0x05;
    buf[9] = 0x32;
    return 0;
}
// Sets the transfer block size to 2048 before the page goes out, matching the 2048-byte blocks
// that the write functions here send.
DWORD SendPage(DrvSffContext* ctx, BYTE* buf) {
    DrvSFFSetIOBlockSize(ctx, 2048);
    return SffCmdModeSelect10(&ctx->command, 0, buf, 60);
}

// Polls until the drive is ready again, with the loop callback once per round.
template <typename Poll>
DWORD PollBounded(DrvSffContext* ctx, DWORD intervalMs, Poll poll) {
    DWORD rc = 0;
    for (DWORD round = 0; round < kSffDvdWaitMaxRounds; ++round) {
        bool done = false;
        rc = poll(done);
        if (done) return rc;
        SffSleep(intervalMs);
        if (SffLoopTick(ctx)) return kSffErrCancelled;
    }
    // Running out of rounds is an error even if the last poll returned 0 without setting done, so
    // a caller can't mistake the bound for a finished drive.
    return rc ? rc : kSffErrHostAdapter;
}

}  // namespace

// ---- Shared pieces ----------------------------------------------------------------------------

bool SffSenseIs(const DrvSffContext* ctx, DWORD rc, int ascq) {
    // The sense bytes are read only for a check condition, as for other results they may belong to
    // an earlier command. Key 2 with ASC 04h is "not ready"; ASCQ 08h narrows it to a long write
    // in progress, and a negative ascq accepts every reason.
    if (rc != kSffErrCheckCondition) return false;
    const BYTE* s = ctx->command.senseBuffer;
    return plat::scsi::SenseKeyByte(s) == 2 && plat::scsi::SenseAsc(s) == 0x04 &&
           (ascq < 0 || plat::scsi::SenseAscq(s) == ascq);
}

DWORD SffTrackLength(const DrvSffContext* ctx, int index) {
    // Data blocks plus postgap, or 0 for a missing table or an index out of range. Pregap is not
    // counted, and the length is used for streaming ranges and reservations alike.
    if (!ctx->trackTable || index < 0 || index >= ctx->writeDescription.trackCount) return 0;
    const SffTrackRow& r = ctx->trackTable[index];
    return r.dataBlocks + r.postgap;
}

static WORD BlockSizeOf(const DrvSffContext* ctx) {
    const int i = ctx->trackIndex;
    if (!ctx->trackTable || i < 0 || i >= ctx->writeDescription.trackCount) return 2048;
    const WORD s = ctx->trackTable[i].sourceBlockSize;
    return s ? s : 2048;
}

BYTE* SffPackTrackDataDvd(DrvSffContext* ctx, WORD count, BYTE* buffer) {
    const WORD size = BlockSizeOf(ctx);
    // Sectors that are already 2048 bytes are returned in place without a copy. Otherwise the
    // result lies in the context's work buffer, is owned by the context, and holds until the next
    // call packs over it. A null result means the run doesn't fit.
    if (size == 2048) return buffer;
    // Never pack past the work buffer: a run too long for it is refused by the caller.
    if (!ctx->workBuffer || static_cast<DWORD>(count) * 2048u > ctx->workBufferSize) return nullptr;
    // In a 2352-byte sector the user data is taken from byte 24, behind sync, header and
    // subheader; for the other sizes it is taken from byte 8.
    SffRepackSectors(buffer, size, count, ctx->workBuffer, 2048, size == 2352 ? 24 : 8);
    return ctx->workBuffer;
}

// Repeats the same WRITE(10) while the drive reports a long write in progress, 50 ms apart. Any
// other outcome, good or bad, is returned at once, and after the last try the busy error itself is
// the result.
DWORD SffWriteBusyRetry(DrvSffContext* ctx, DWORD address, WORD count, BYTE* buffer, bool loopCallback) {
    DWORD rc = 0;
    for (DWORD tries = 0; tries < kSffBusyRetryMax; ++tries) {
        // Packed again on every try, so the source buffer must stay unchanged until the function
        // returns.
        BYTE* p = SffPackTrackDataDvd(ctx, count, buffer);
        if (!p) return kSffErrNoMemory;
        rc = SffCmdWrite10(&ctx->command, 0, address, count, p);
        if (!SffSenseIs(ctx, rc, 0x08)) return rc;
        if (loopCallback && SffLoopTick(ctx)) return kSffErrCancelled;
        SffSleep(50);
    }
    return rc;
}

// The busy-retry write at nextWriteAddress with the counters moved on success.
static DWORD WriteAndAdvance(DrvSffContext* ctx, WORD count, BYTE* buffer) {
    // On failure both counters stay put, so nextWriteAddress still names the first block that was
    // not written.
    const DWORD rc = SffWriteBusyRetry(ctx, static_cast<DWORD>(ctx->nextWriteAddress), count, buffer, true);
    if (rc) return rc;
    ctx->nextWriteAddress += count;
    ctx->trackBlocksWritten += count;
    return 0;
}

namespace {

// The drive's progress from REQUEST SENSE (current sense, valid bit set): bytes 16-17 times 66,
// kept when it has grown.
void ReadSenseProgress(DrvSffContext* ctx) {
    BYTE sense[18] = {};
    if (SffCmdRequestSense(&ctx->command, sense, sizeof(sense)) == 0 && plat::scsi::SenseValid(sense) &&
        plat::scsi::SenseResponseCode(sense) == 0x70) {
        // A reading of 500 is stored as 33000. Keeping the greater value means the displayed
        // progress doesn't move back between polls.
        const DWORD v = (plat::GetBe16(sense + 16) * 66u) & 0xFFFF;
        if (v > ctx->eraseProgress) ctx->eraseProgress = static_cast<WORD>(v);
    }
}

// The drive counts as finished once READ DISC INFORMATION and TEST UNIT READY both succeed in the
// same round. A "not ready" sense from either keeps the loop going, and any other failure is
// returned at once.
DWORD WaitDvdByDiscInfo(DrvSffContext* ctx, DWORD wantProgress) {
    DWORD rc = kSffErrHostAdapter;
    for (DWORD round = 0; round < kSffDvdWaitMaxRounds; ++round) {
        if (SffLoopTick(ctx)) return kSffErrCancelled;
        if (wantProgress) ReadSenseProgress(ctx);
        BYTE info[30] = {};
        rc = SffCmdReadDiscInfo(&ctx->command, info, sizeof(info));
        // The pause comes before the result is looked at, so even a drive that is already done
        // takes two seconds here.
        SffSleep(2000);
        if (rc == 0) {
            rc = SffCmdTestUnitReady(&ctx->command);
            if (rc == 0) return 0;
        }
        if (!SffSenseIs(ctx, rc, -1)) return rc;
    }
    return rc;  // the drive never became ready within the bound: its last failure
}

}  // namespace

// The build's profile may select the disc information loop for all drives. Otherwise the drive
// type decides between polling by READ DISC INFORMATION alone and the loop that starts from TEST
// UNIT READY.
DWORD SffWaitDvdDone(DrvSffContext* ctx, DWORD wantProgress) {
    if (SffActiveProfile().dvdWaitByDiscInfo) return WaitDvdByDiscInfo(ctx, wantProgress);
    BYTE info[30];
    if (SffTypeIn(ctx->driveType, {53, 73, 80, 93, 109, 110, 112, 122, 125, 128, 129, 130, 131, 132, 134, 136,
                                   137, 138, 139, 141, 144, 147, 149, 150, 151, 152, 153, 159, 161, 162, 163,
                                   164, 165, 166})) {
        // The first answer that isn't "not ready" ends the wait, and its status is handed on:
        // success returns 0, a real error returns that error.
        return PollBounded(ctx, 2000, [&](bool& done) {
            const DWORD rc = SffCmdReadDiscInfo(&ctx->command, info, sizeof(info));
            done = rc == 0 || !SffSenseIs(ctx, rc, -1);
            return rc;
        });
    }
    // Some types, such as 128 and 144, stand in both lists. They have already left through the
    // branch above, so their entries here have no effect.
    const bool progress = wantProgress && SffTypeIn(ctx->driveType, {71, 103, 106, 115, 123, 124, 128, 129, 133, 142,
                                                                     144, 146, 149, 153, 154, 155, 156, 157, 158,
                                                                     160, 167, 168});
    const bool endsOnReady = SffActiveProfile().dvdWaitEndsOnReady;
    DWORD last = kSffErrHostAdapter;
    for (DWORD round = 0; round < kSffDvdWaitMaxRounds; ++round) {
        SffSleep(2000);
        DWORD rc = SffCmdTestUnitReady(&ctx->command);
        if (endsOnReady) {
            // A ready drive ends the wait; any failure is polled again, up to the bound.
            if (rc == 0) return 0;
            last = rc;
        } else if (rc == 0) {
            if (SffActiveProfile().dvdWaitSkipsDiscInfo) return 0;
            // A ready answer is checked against the disc information: if that still says "not
            // ready", the polling goes on. Other failures of this second command count as finished
            // and give 0.
            rc = SffCmdReadDiscInfo(&ctx->command, info, sizeof(info));
            if (rc == 0 || !SffSenseIs(ctx, rc, -1)) return 0;
        } else if (!SffSenseIs(ctx, rc, -1)) {
            return rc;
        }
        if (rc) last = rc;
        if (SffLoopTick(ctx)) return kSffErrCancelled;
        if (progress) {
            // With progress wanted, a round takes four seconds instead of two, which also doubles
            // the longest possible wait.
            SffSleep(2000);
            ReadSenseProgress(ctx);
        }
    }
    return last;  // the drive never became ready within the bound: its last failure
}

namespace {

// The session-at-once write-parameters page of DVD writing and of the DVD capacity queries;
// `bufeQuirk` turns on the drive type 146 "760A" rule of the writing path.
DWORD WriteParamsDvd(DrvSffContext* ctx, DWORD highDensity, bool bufeQuirk) {
    BYTE buf[60];
    DWORD rc = SensePage(ctx, buf);
    if (rc) return rc;
    BYTE* p = buf + 8;
    // The low four bits are the write type, 2 for session at once; 0x10 is the test write bit. The
    // buffer underrun protection bit, 0x40, is added below.
    p[2] = ctx->writeSettings.testWrite ? 0x12 : 0x02;
    SffDriveInfo3 info{};
    DrvSFFGetDriveInfo3(ctx, &info);
    // Builds with this switch go by the user's setting alone. The others also need the capability
    // bit from the drive information before they touch the underrun bit.
    if (SffActiveProfile().dvdParamsBufeBySwitch) {
        if (ctx->underrunFree) p[2] |= 0x40;
        ctx->linkCounter = 0;
    } else if (info.capsB & 0x4000000u) {
        if (ctx->underrunFree) p[2] |= 0x40;
        else p[2] &= 0x1F;
        if (bufeQuirk && ctx->driveType == 146 && ProductHasAt(ctx, 11, "760A")) p[2] |= 0x40;
        ctx->linkCounter |= 0xC0000000u;
        // The mark set on the line above is taken back for these types, so the order of the two
        // statements matters.
        if (SffTypeIn(ctx->driveType, {115, 128, 133, 142, 149, 155})) ctx->linkCounter = 0;
    }
    // 0xC0 sets both multi-session bits and leaves the disc open for a further session; 0 closes
    // it for good.
    p[3] = ctx->writeDescription.keepOpen ? 0xC0 : 0x00;
    p[4] = 0x08;
    if (highDensity) {
        p[4] = 0x88;
        // Just the write type is replaced, while the test and underrun bits are kept: 0x52 with
        // write mode 1 becomes 0x51.
        p[2] = static_cast<BYTE>((p[2] & 0xF0) | (ctx->writeDescription.writeMode == 1 ? 1 : 2));
        ctx->linkCounter = 0;
    }
    return SendPage(ctx, buf);
}

}  // namespace

DWORD SffSetWriteParamsTrack(DrvSffContext* ctx, int /*trackIndex*/, DWORD hdBurn) {
    return WriteParamsDvd(ctx, hdBurn, true);
}

// Builds the same page as SffSetWriteParamsTrack but without the "760A" rule, so for that model
// the underrun bit here follows the setting.
DWORD SffSetWriteParamsDvd(DrvSffContext* ctx, DWORD /*unused*/, DWORD highDensity) {
    if (!ctx) return kSffErrHostAdapter;
    return WriteParamsDvd(ctx, highDensity, false);
}

DWORD SffResetWriteParams(DrvSffContext* ctx) {
    const DWORD keep = ctx->writeSettings.testWrite;
    // The page goes out with test write on, off and on again, and its results are ignored. Only
    // the setting in the context is restored; the drive keeps the last page sent until another
    // replaces it.
    for (DWORD t : {1u, 0u, 1u}) {
        ctx->writeSettings.testWrite = t;
        SffSetWriteParamsTrack(ctx, 0, 0);
    }
    ctx->writeSettings.testWrite = keep;
    return 0;
}

// writeState carries the order of calls: 3 is session started, 4 track begun, 5 blocks written, 6
// track ended and 8 session closed. The index and number move on only from 6, as the session start
// has already set them for the first track. In other states the call does nothing and returns 0.
DWORD SffBeginTrackPlain(DrvSffContext* ctx) {
    if (ctx->writeState != 3 && ctx->writeState != 6) return 0;
    if (ctx->writeState == 6) {
        ++ctx->trackIndex;
        ++ctx->trackNumber;
    }
    ctx->trackBlocksWritten = 0;
    ctx->writeState = 4;
    return 0;
}

DWORD SffRecoverDvd(DrvSffContext* ctx) {
    // An address of 0 means that nothing has been written yet, so there is nothing to flush.
    // SffRecoverDvdWrite below has no such test and always flushes.
    if (ctx->nextWriteAddress == 0) return 0;
    if (SffTypeIn(ctx->driveType, {122, 134, 165})) SffSleep(3000);
    const DWORD rc = Sync(ctx);
    if (rc) return rc;
    return SffWaitDvdDone(ctx, 0);
}

DWORD SffRecoverDvdWrite(DrvSffContext* ctx) {
    if (SffTypeIn(ctx->driveType, {122, 134, 165}) || (ctx->driveType == 162 && ProductHasAt(ctx, 11, "5582")))
        SffSleep(3000);
    const DWORD rc = Sync(ctx);
    if (rc) return rc;
    return SffWaitDvdDone(ctx, 0);
}

DWORD SffIsAppendable(DrvSffContext* ctx) {
    SffMediaInfo3 m{};
    SffGetDvdMediaInfo(ctx, &m);
    // The sum is tested as a whole: recorded tracks or an open-disc request give 1. The info
    // starts zeroed, so an unanswered query counts as no tracks.
    return m.recordedTrackCount != 0 || ctx->writeDescription.keepOpen ? 1 : 0;
}

// ---- Medium classification and the dispatchers ------------------------------------------------

static void ClearFamilyFlags(DrvSffContext* ctx) {
    // The context outlives a session, and the dispatchers go by these flags alone. One left over
    // from the previous disc would send the next one down the wrong family path, and an old jump
    // address would split its writes.
    ctx->hdBurnMode = ctx->plusFamily = ctx->minusRAppend = ctx->minusRwAppend = ctx->plusWriteOnce = 0;
    ctx->ramMedium = ctx->minusDualLayer = ctx->layerJump = ctx->hdRDualLayer = ctx->hdRw = 0;
    ctx->appendable = ctx->hdR = 0;
    ctx->padBlocks = 0;
    ctx->jumpAddress = ctx->layer0Size = ctx->layer1Address = 0;
}

// The BD-RE path counts on every drive; any other non-zero path value counts only on a drive type
// that writes DVDs.
bool SffOnDvdPath(DrvSffContext* ctx) {
    return ctx->dvdPath == kSffBdRePath || (ctx->dvdPath && SffIsDvdWriterType(ctx));
}

// True means that the session was taken here and rc holds its result, which may be an error. False
// leaves rc unset by the last tests and tells the caller to go on with its CD path. The media are
// tried in order: DDCD, BD-RE, DVD, then the high-density option.
bool SffStartDvdSessionIfDvd(DrvSffContext* ctx, DWORD* rc) {
    ctx->dvdPath = 0;
    ctx->ddcdMedium = 0;
    if (SffStartDdcdSessionIfDdcd(ctx, rc)) return true;
    // A BD-RE is written in place, behind what it holds, with no track, cue sheet or
    // write-parameters page: the CD paths would send it those, so it takes a path of its own.
    if (SffStartBdReSessionIfBdRe(ctx, rc)) return true;
    if (SffIsDvdWriterType(ctx)) {
        DWORD dvd = 0;
        DrvSFFIsDVD(ctx, &dvd);
        ctx->dvdPath = dvd;
        if (dvd) {
            *rc = SffStartSessionByMedia(ctx);
            return true;
        }
    }
    if (!SffGetCapableOption(ctx)) return false;
    ctx->dvdPath = 1;
    *rc = SffStartSessionHdBurn(ctx);
    return true;
}

// Flags are set one after another, and the first family that fits returns, so later flags stay 0.
// The sequence of the tests is therefore part of the classification and must not be changed
// lightly.
DWORD SffStartSessionByMedia(DrvSffContext* ctx) {
    ClearFamilyFlags(ctx);
    SffSetVendorRecordingMode(ctx, ctx->variRecOn, ctx->variRecValue, 1);
    const WORD profile = CurrentProfile(ctx);
    // The BD recorder build has no HD DVD path: its flags stay clear, and so does the
    // appendable-medium test only that path reads.
    if (!SffActiveProfile().bdRecorderFlow) {
        ctx->hdRDualLayer = profile == 0x58;
        ctx->hdRw = profile == 0x53;
        ctx->hdR = profile == 0x51;
        ctx->appendable = SffIsAppendable(ctx);
    }
    ctx->ramMedium = profile == 0x12;
    if (ctx->ramMedium) return SffStartSessionDvdRam(ctx);
    // Tested before the DVD-RW case because SffIsDvdRAppend also accepts a blank DVD-RW that the
    // user wants written like a DVD-R.
    ctx->minusRAppend = SffIsDvdRAppend(ctx);
    if (ctx->minusRAppend || ctx->hdR) return SffStartSessionDvdRAppend(ctx);
    // Set before the HD DVD-RW return, so that medium can carry both flags. The dispatchers test
    // hdRw ahead of minusRwAppend for this reason.
    ctx->minusRwAppend = SffIsDvdRwAppend(ctx);
    if (ctx->hdRw) return SffStartSessionHdDvdRw(ctx);
    if (ctx->hdRDualLayer) return SffStartSessionHdDvdRDL(ctx);
    if (ctx->minusRwAppend) return SffStartSessionDvdRwAppend(ctx);
    // Layer jump discs share the session start of appended DVD-R, since both just need the state
    // and the track number. They part ways when the track begins.
    ctx->layerJump = SffIsDvdRDLLayerJump(ctx);
    if (ctx->layerJump) return SffStartSessionDvdRAppend(ctx);
    ctx->minusDualLayer = profile == 0x15;
    ctx->plusFamily = profile == 0x1A || profile == 0x1B || profile == 0x2B;
    ctx->plusWriteOnce = profile == 0x1B || profile == 0x2B;
    if (ctx->plusFamily) return SffStartSessionDvdPlus(ctx);
    // What remains is the default path. It starts only from state 1; in any other state the call
    // leaves state and track number alone and returns success.
    if (ctx->writeState != 1) return 0;
    ctx->writeState = 3;
    ctx->trackIndex = 0;
    WORD tracks = 0;
    const DWORD rc = DrvSFFGetNumTrack(ctx, &tracks);
    ctx->trackNumber = tracks + 1u;
    return rc;
}

// ---- The high-density CD mode ------------------------------------------------------------------

DWORD SffHdBurnWriteSize(const DrvSffContext* ctx) {
    // The limits are inclusive: code 16 gives 900 and code 17 gives 1800. The result becomes the
    // write size per 1000 ms in SetStreamingHdBurn.
    const DWORD code = ctx->writeSettings.speedCode;
    if (code <= 16) return 900;
    if (code <= 128) return 1800;
    if (code <= 1024) return 2700;
    return 3600;
}

// SET STREAMING over the blocks of the current track from the next writable address, with the
// write size of the speed code.
static DWORD SetStreamingHdBurn(DrvSffContext* ctx) {
    const DWORD start = static_cast<DWORD>(ctx->nextWriteAddress);
    BYTE d[28] = {};
    d[0] = 0x01;
    plat::PutBe32(d + 4, start);
    plat::PutBe32(d + 8, start + SffTrackLength(ctx, ctx->trackIndex));
    plat::PutBe32(d + 12, 0xFFFF);
    plat::PutBe32(d + 16, 1000);
    plat::PutBe32(d + 20, SffHdBurnWriteSize(ctx));
    plat::PutBe32(d + 24, 1000);
    return SffCmdSetStreaming(&ctx->command, d, sizeof(d));
}

DWORD SffSendDateStamp(DrvSffContext* ctx) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char digits[15];
    // The remainders keep each field to its width, so the text is exactly 14 digits plus the
    // terminator and fits the 15 bytes.
    std::snprintf(digits, sizeof(digits), "%04d%02d%02d%02d%02d%02d", now.wYear % 10000, now.wMonth % 100,
                  now.wDay % 100, now.wHour % 100, now.wMinute % 100, now.wSecond % 100);
    // The length 0x14 is 20, the 22 bytes of the list less the two of the length field. The digits
    // fill bytes 8 to 21, and the terminator is not sent.
    BYTE list[22] = {0x00, 0x14};
    SffMemCopy(digits, list + 8, 14);
    return SffCmdSendDiscStructure(&ctx->command, 0x0F, list, sizeof(list));
}

DWORD SffFormatQuick(DrvSffContext* ctx) {
    const DWORD rc = SffCmdFormatUnitDefault(&ctx->command);
    return rc ? rc : SffWaitDvdDone(ctx, 0);
}

DWORD SffStartSessionHdBurn(DrvSffContext* ctx) {
    // Every family flag of an earlier session is cleared, so no family step takes this one.
    ClearFamilyFlags(ctx);
    ctx->hdBurnMode = 1;
    ctx->writeState = 3;
    ctx->trackIndex = 0;
    WORD tracks = 0;
    DWORD rc = DrvSFFGetNumTrack(ctx, &tracks);
    if (rc) return rc;
    ctx->trackNumber = tracks + 1u;
    DWORD nwa = 0;
    // The address is read before the page and the streaming request because the range starts
    // there, and it also tells a blank medium from a written one.
    rc = SffGetDvdNextWritable(ctx, &nwa);
    if (rc) return rc;
    ctx->nextWriteAddress = static_cast<LONG>(nwa);
    rc = SffSetWriteParamsTrack(ctx, ctx->trackIndex, 1);
    if (rc) return rc;
    BYTE toc[28] = {};
    // The bytes returned are not used; only a failure of the command matters, and it ends the
    // session start.
    rc = SffCmdReadToc(&ctx->command, 0, 0, 0, toc, sizeof(toc));
    if (rc) return rc;
    rc = SetStreamingHdBurn(ctx);
    // A blank medium (writing starts at 0) is formatted for the mode first.
    if (rc || nwa != 0) return rc;
    return SffFormatQuick(ctx);
}

// The default track start: write type 2 with the track reserved at its full length. On the
// high-density CD path the session start has set the page and the address: the track gets the
// disc's timestamp (not with write type 1, which reserves nothing either) and its streaming.
static DWORD BeginTrackDefault(DrvSffContext* ctx) {
    SffBeginTrackPlain(ctx);
    DWORD rc = 0;
    // An ordinary DVD gets its write page first and is asked for its next writable address
    // afterwards. Either failure leaves rc set, which skips the reservation and the streaming
    // below.
    if (!ctx->hdBurnMode) {
        rc = SffSetWriteParamsTrack(ctx, ctx->trackIndex, 0);
        DWORD nwa = 0;
        if (rc == 0) {
            rc = SffGetDvdNextWritable(ctx, &nwa);
            ctx->nextWriteAddress = static_cast<LONG>(nwa);
        }
    }
    const DWORD length = SffTrackLength(ctx, ctx->trackIndex);
    if (ctx->hdBurnMode) {
        const bool writeType1 = ctx->writeDescription.writeMode == 1;
        if (!writeType1 && rc == 0) rc = SffSendDateStamp(ctx);
        if (rc == 0) rc = SetStreamingHdBurn(ctx);
        if (writeType1) return rc;
    }
    // hdRDualLayer is tested here because SffStartTrackByMedia has no branch for it, so such a
    // disc can arrive on the default path, where it must not reserve.
    if (!ctx->hdRDualLayer && rc == 0) rc = SffCmdReserveTrack(&ctx->command, length);
    // The result is ignored: a refused speed request doesn't stop the track. The range begins at 0
    // because this path writes a disc from its start.
    if (!ctx->hdBurnMode && rc == 0 && DvdSpeedCount(ctx) >= 2)
        SffSetStreamingForMedia(ctx, ctx->dvdSpeed, 0, length);
    return rc;
}

// Several flags can be set at once, so the order of the tests decides. Keep it in step with the
// write and end dispatchers below, or one track would be handled by two families.
DWORD SffStartTrackByMedia(DrvSffContext* ctx) {
    if (ctx->dvdPath == kSffBdRePath) return SffBeginTrackBdRe(ctx);
    if (ctx->hdR) return SffBeginTrackHdDvdR(ctx);
    if (ctx->hdRw || ctx->ramMedium) return SffBeginTrackPlain(ctx);
    if (ctx->minusRAppend) return SffBeginTrackDvdRAppend(ctx);
    if (ctx->minusRwAppend) return SffBeginTrackPlain(ctx);
    if (ctx->plusFamily) return SffBeginTrackDvdPlus(ctx);
    if (ctx->layerJump) return SffBeginTrackLayerJump(ctx);
    return BeginTrackDefault(ctx);
}

static DWORD WriteDefault(DrvSffContext* ctx, WORD count, BYTE* buffer) {
    // The first run of a track moves the state from 4 to 5. In any other state the blocks are not
    // written and 0 is returned, so the state must have been set by a track start.
    if (ctx->writeState == 4) ctx->writeState = 5;
    else if (ctx->writeState != 5) return 0;
    if (!buffer && count) return kSffErrNoMemory;
    return WriteAndAdvance(ctx, count, buffer);
}

DWORD SffWriteBlocksByMedia(DrvSffContext* ctx, WORD count, BYTE* buffer) {
    if (ctx->dvdPath == kSffBdRePath) return SffWriteBlocksBdRe(ctx, count, buffer);
    if (ctx->hdRw) return SffWriteBlocksHdDvdRw(ctx, count, buffer);
    // The HD DVD-R writer serves both layer counts, although the two are told apart at track start
    // and session end.
    if (ctx->hdR || ctx->hdRDualLayer) return SffWriteBlocksHdDvdR(ctx, count, buffer);
    if (ctx->ramMedium) return SffWriteBlocksDvdRam(ctx, count, buffer);
    if (ctx->minusRAppend) return SffWriteBlocksDvdRAppend(ctx, count, buffer);
    if (ctx->minusRwAppend) return SffWriteBlocksDvdRwAppend(ctx, count, buffer);
    if (ctx->plusFamily) return SffWriteBlocksDvdPlus(ctx, count, buffer);
    if (ctx->layerJump) return SffWriteBlocksLayerJump(ctx, count, buffer);
    return WriteDefault(ctx, count, buffer);
}

// A DVD-R or DVD-RW track reserved by RESERVE TRACK covers whole 16-block ECC blocks, and the
// drive ends the disc only once every reserved block is written: the blocks between the end of
// the track's data and the end of its reservation are written as zeros.
static DWORD PadReservedTrack(DrvSffContext* ctx) {
    if (ctx->hdRDualLayer || ctx->hdBurnMode || ctx->writeState != 5) return 0;
    const DWORD length = SffTrackLength(ctx, ctx->trackIndex);
    // Rounded up to the next multiple of 16: a length of 100 gives 112, so 12 zero blocks follow.
    // A length of 96 is already whole and needs none.
    const DWORD reserved = (length + 15u) / 16u * 16u;
    // A track whose own data isn't complete is not padded, since zeros would then stand in the
    // place of missing data.
    if (ctx->trackBlocksWritten < length || ctx->trackBlocksWritten >= reserved) return 0;
    // Static so that the 32 KB don't lie on the stack. At most 15 blocks remain to be padded, so
    // the buffer always holds the whole run.
    static BYTE zeros[16 * 2048];
    while (ctx->trackBlocksWritten < reserved) {
        const WORD count = static_cast<WORD>(reserved - ctx->trackBlocksWritten);
        DWORD rc = 0;
        for (DWORD tries = 0; tries < kSffBusyRetryMax; ++tries) {
            rc = SffCmdWrite10(&ctx->command, 0, static_cast<DWORD>(ctx->nextWriteAddress), count, zeros);
            if (!SffSenseIs(ctx, rc, 0x08)) break;
            if (SffLoopTick(ctx)) return kSffErrCancelled;
            SffSleep(50);
        }
        if (rc) return rc;
        ctx->nextWriteAddress += count;
        ctx->trackBlocksWritten += count;
    }
    return 0;
}

static DWORD EndTrackDefault(DrvSffContext* ctx) {
    // Must run before the state becomes 6, because the padding acts only in state 5. If it fails,
    // the state stays 5 and the track isn't marked as ended.
    if (const DWORD rc = PadReservedTrack(ctx)) return rc;
    if (ctx->driveType == 134 && SffProductBegins(ctx, "DVD-RAM UJ870BJ")) {
        DWORD rc = Sync(ctx);
        if (rc == 0) rc = SffWaitDvdDone(ctx, 0);
        if (rc) return rc;
    }
    ctx->writeState = 6;
    return 0;
}

// Appended DVD-R, layer jump and both kinds of HD DVD-R end a track with flush and CLOSE TRACK.
// The rewritable families go through SffEndTrackSync, which only flushes.
DWORD SffEndTrackByMedia(DrvSffContext* ctx) {
    if (ctx->dvdPath == kSffBdRePath) return SffEndTrackBdRe(ctx);
    if (ctx->hdRDualLayer) return SffEndTrackDvdRAppend(ctx);
    if (ctx->hdRw) return SffEndTrackSync(ctx);
    if (ctx->ramMedium) return SffEndTrackDvdRam(ctx);
    if (ctx->minusRAppend) return SffEndTrackDvdRAppend(ctx);
    if (ctx->minusRwAppend) return SffEndTrackSync(ctx);
    if (ctx->plusFamily) return SffEndTrackDvdPlus(ctx);
    if (ctx->layerJump || ctx->hdR) return SffEndTrackDvdRAppend(ctx);
    return EndTrackDefault(ctx);
}

static bool Type103Listed(const DrvSffContext* ctx) {
    if (ProductHasAt(ctx, 11, "1300M")) return true;
    // Matches every "ND-" name whose number begins with 2, while the 3000 and 4000 models must be
    // listed one by one below.
    if (ProductHasAt(ctx, 8, "ND-") && ProductHasAt(ctx, 11, "2")) return true;
    for (const char* m : {"ND-3100", "ND-3500", "ND-3520", "ND-3521", "ND-3540", "ND-3550", "ND-4550"})
        if (ProductHasAt(ctx, 8, m)) return true;
    return false;
}

static bool Type152KeepsTray(const DrvSffContext* ctx) {
    // Must come before the letter tests: a product name ending in "GSA-H30N" has its N at position
    // 15 and would otherwise keep the tray closed.
    if (SffProductBegins(ctx, "DVD-RAM GSA-H30")) return false;
    if (ctx->productId[15] == 'N' || ctx->productId[14] == 'N' || ctx->productId[11] == 'T') return true;
    for (const char* p : {"DVDRAM_GSA-T10N", "DVDRAM GSA-U10N", "BDDVDRW CT10N", "DVDRAM GSA-U20N", "DVDRAM GT10N"})
        if (SffProductBegins(ctx, p)) return true;
    return false;
}

// The oldest build's rule: the name alone keeps the tray closed.
static bool Type152KeepsTrayByName(const DrvSffContext* ctx) {
    // Has the same letter tests and names as Type152KeepsTray but no "GSA-H30" exception, so that
    // model can keep its tray closed under this rule.
    if (ctx->productId[15] == 'N' || ctx->productId[14] == 'N' || ctx->productId[11] == 'T') return true;
    for (const char* p : {"DVDRAM_GSA-T10N", "DVDRAM GSA-U10N", "BDDVDRW CT10N", "DVDRAM GSA-U20N", "DVDRAM GT10N"})
        if (SffProductBegins(ctx, p)) return true;
    return false;
}

// The default close: the drive ends a one-pass disc itself once the reserved track is full;
// the driver flushes, waits, and applies the drive models' closing quirks.
static DWORD EndSessionDefault(DrvSffContext* ctx) {
    const DWORD t = ctx->driveType;
    DWORD e = 0;
    bool handled = false;
    // These types have a close of their own after the flush. The state test ensures that it runs
    // once, after an ended track, since the state is moved to 8 at once.
    if (ctx->writeState == 6 && SffTypeIn(t, {80, 132, 137, 152, 159, 161, 167})) {
        handled = true;
        ctx->writeState = 8;
        DWORD rc = Sync(ctx);
        if (rc == 0) rc = SffWaitDvdDone(ctx, 0);
        e = rc;
        if (rc == 0) {
            if (SffTypeIn(t, {80, 132, 137})) {
                SffCycleTray(ctx);
            } else if (t == 152 && SffActiveProfile().type152TrayByName) {
                if (!Type152KeepsTrayByName(ctx)) SffCycleTray(ctx);
            } else if (t == 152) {
                SffDriveInfo3 info{};
                DrvSFFGetDriveInfo3(ctx, &info);
                // The tray moves only if the drive information has some bit set above the lowest
                // 14 and the model isn't one that keeps its tray shut.
                if ((info.capsB & 0xFFFFC000u) && !Type152KeepsTray(ctx)) SffCycleTray(ctx);
            } else {
                if (t == 167) {
                    // Type 167 is sent an explicit session close. Its failure leaves the function
                    // here, without the resets and model steps below.
                    rc = Close(ctx, 2, 0);
                    if (rc) return rc;
                    SffWaitDvdDone(ctx, 0);
                }
                SffResetWriteParams(ctx);
            }
        }
    } else if (!SffTypeIn(t, {80, 132, 137, 152, 159, 161, 167}) && ctx->minusDualLayer &&
               ((t == 146 && ProductHasAt(ctx, 11, "716")) || (t == 134 && ProductHasAt(ctx, 12, "852S")))) {
        handled = true;
        ctx->writeState = 8;
        const DWORD rc = Sync(ctx);
        e = rc ? rc : SffWaitDvdDone(ctx, 0);
        SffResetWriteParams(ctx);
    } else if (ctx->writeState == 6) {
        handled = true;
        ctx->writeState = 8;
        // Every drive gets its cache flushed before the wait: a drive that is not told to
        // flush may still hold the end of the track when the wait reports ready. A build that
        // names its type-146 models flushes only those.
        const bool flush = t != 146 || !SffActiveProfile().type146FlushByName || ProductHasAt(ctx, 11, "750") ||
                           ProductHasAt(ctx, 11, "751") || ProductHasAt(ctx, 11, "755") ||
                           ProductHasAt(ctx, 11, "760");
        e = flush ? Sync(ctx) : 0;
        if (e == 0) {
            e = SffWaitDvdDone(ctx, 0);
            // With write type 1 nothing was reserved, so the drive can't end the disc by itself
            // and the session is closed explicitly.
            if (ctx->hdBurnMode && ctx->writeDescription.writeMode == 1 && Close(ctx, 2, 0) == 0)
                SffWaitDvdDone(ctx, 0);
        }
    }
    (void)handled;
    // From here on the steps run whatever the state and whatever error e holds; the high-density
    // step tests e itself.
    if (ctx->minusDualLayer && t == 141 && ctx->productId[14] == '9') SffCycleTray(ctx);
    if (t == 103 && Type103Listed(ctx)) SffCycleTray(ctx);
    if (SffTypeIn(t, {93, 110, 122, 125, 128, 129, 134, 138, 144, 149, 150, 151, 153, 162, 164, 165}))
        SffVendorFinalize(ctx, 0, 1);
    if (ctx->hdBurnMode && e == 0) SffCycleTray(ctx);
    // For a test write on these two types the result of the close is discarded after a pause, and
    // the session ends as a success.
    if (SffTypeIn(t, {157, 159}) && ctx->writeSettings.testWrite) {
        SffSleep(2000);
        e = 0;
    }
    if (ctx->writeSettings.testWrite) {
        // Here too a test write reports success, after one more flush and wait; the "9586" case
        // below resets the page but keeps its error.
        if (t == 160 && SffActiveProfile().ad7585hTestClose && SffProductBegins(ctx, "DVD RW AD-7585H")) {
            if (Sync(ctx) == 0) SffWaitDvdDone(ctx, 0);
            e = 0;
            SffResetWriteParams(ctx);
        } else if (t == 162 && ProductHasAt(ctx, 12, "9586")) {
            SffResetWriteParams(ctx);
        }
    }
    return e;
}

DWORD SffEndSessionByMedia(DrvSffContext* ctx) {
    if (ctx->dvdPath == kSffBdRePath) return SffEndSessionBdRe(ctx);
    if (ctx->hdRDualLayer) return SffEndSessionHdDvdRDL(ctx);
    if (ctx->hdRw) return SffEndSessionHdDvdRw(ctx);
    if (ctx->hdR) return SffEndSessionHdDvdR(ctx);
    if (ctx->ramMedium) return SffEndSessionDvdRam(ctx);
    if (ctx->minusRAppend) return SffEndSessionDvdRAppend(ctx);
    if (ctx->minusRwAppend) return SffEndSessionDvdRwAppend(ctx);
    if (ctx->plusFamily) return SffEndSessionDvdPlus(ctx);
    if (ctx->layerJump) return SffEndSessionLayerJump(ctx);
    return EndSessionDefault(ctx);
}

// ---- DVD-R and DVD-RW ---------------------------------------------------------------------------

static bool ReadDiscInfo30(DrvSffContext* ctx, BYTE* info) {
    // Cleared first, so bytes that a short answer doesn't fill read as 0.
    SffMemZero(info, 30);
    return SffReadDiscInfo(ctx, 30, info) == 0;
}

static bool Track1IsPacket(DrvSffContext* ctx) {
    BYTE t[28] = {};
    // Bit 5 of byte 6 marks a track written in packets, that is, incrementally. A failed read
    // counts as not packet written.
    return SffReadTrackInfo(ctx, 1, 1, sizeof(t), t) == 0 && (t[6] & 0x20);
}

// Decides between appending and the one-pass default. The low two bits of info[2] are the disc
// status, 0 for blank, and the next two the state of the last session, 3 for complete. A blank
// DVD-R is appended to only if the disc is to stay open.
DWORD SffIsDvdRAppend(DrvSffContext* ctx) {
    const WORD profile = CurrentProfile(ctx);
    BYTE info[30];
    if (SffActiveProfile().dvdRAppendPlain) {
        if (profile != 0x11 || !ReadDiscInfo30(ctx, info)) return 0;
        if ((info[2] & 3) == 0) return ctx->writeDescription.keepOpen ? 1 : 0;
        // A value of 0x01 has session state 0 and can be appended to. With 0x0E the last session
        // is complete, so the answer depends on whether track 1 was written in packets.
        return ((info[2] >> 2) & 3) != 3 || Track1IsPacket(ctx) ? 1 : 0;
    }
    // The BD recorder build counts DVD-R alone: no HD DVD-R profile, no blank DVD-RW case.
    const bool bdRecorder = SffActiveProfile().bdRecorderFlow;
    const bool minusR = profile == 0x11 || (!bdRecorder && (profile == 0x51 || profile == 0x58));
    if (minusR && ReadDiscInfo30(ctx, info)) {
        if ((info[2] & 3) != 0) {
            // For these types the session state alone decides; the other drives are judged by the
            // packet bit of track 1.
            if (SffTypeIn(ctx->driveType, {115, 133, 142, 155})) return ((info[2] >> 2) & 3) < 3 ? 1 : 0;
            return Track1IsPacket(ctx) ? 1 : 0;
        }
        return ctx->writeDescription.keepOpen ? 1 : 0;
    }
    // With blankRwAsR set, a blank DVD-RW of profile 0x14 takes the DVD-R path even when the disc
    // is not to stay open.
    if (!bdRecorder && ctx->blankRwAsR && profile == 0x14 && ReadDiscInfo30(ctx, info))
        return (info[2] & 3) == 0 ? 1 : 0;
    return 0;
}

DWORD SffIsDvdRwAppend(DrvSffContext* ctx) {
    const WORD profile = CurrentProfile(ctx);
    BYTE info[30];
    const bool hdRw = profile == 0x53 && !SffActiveProfile().bdRecorderFlow;
    if ((!SffTypeIn(profile, {0x13, 0x14, 0x17}) && !hdRw) || !ReadDiscInfo30(ctx, info)) return 0;
    // A DVD-RW written in one pass has no packet bit on track 1 and so falls back to the default
    // path, like a blank one that is to be closed.
    if ((info[2] & 3) != 0) return Track1IsPacket(ctx) ? 1 : 0;
    return ctx->writeDescription.keepOpen ? 1 : 0;
}

DWORD SffIsDvdRDLLayerJump(DrvSffContext* ctx) {
    const WORD profile = CurrentProfile(ctx);
    BYTE info[30];
    if ((profile != 0x15 && profile != 0x16) || !ReadDiscInfo30(ctx, info)) return 0;
    // A written disc counts only in profile 0x16, where its recording already uses layer jumps. A
    // written 0x15 disc is left to the default path.
    if ((info[2] & 3) != 0) return profile == 0x16 ? 1 : 0;
    return ctx->writeDescription.keepOpen ? 1 : 0;
}

DWORD SffSetWriteParamsDvdMinus(DrvSffContext* ctx) {
    BYTE buf[60];
    const DWORD rc = SensePage(ctx, buf);
    if (rc) return rc;
    BYTE* p = buf + 8;
    // Write type 0 is incremental writing, and 0x20 marks the link size in p[5] as valid, here 16
    // blocks. Test write and underrun protection make it 0x70.
    p[2] = 0x20;
    if (ctx->writeSettings.testWrite) p[2] |= 0x10;
    if (ctx->underrunFree || (ctx->driveType == 146 && ProductHasAt(ctx, 11, "760A"))) p[2] |= 0x40;
    p[3] = ctx->writeDescription.keepOpen ? 0xC0 : 0x00;
    p[4] = 0x08;
    p[5] = 0x10;
    ctx->linkCounter = 0;
    return SendPage(ctx, buf);
}

// The next writable address isn't read here, as the appending writer asks for it with the first
// blocks of each track.
DWORD SffStartSessionDvdRAppend(DrvSffContext* ctx) {
    ctx->writeState = 3;
    ctx->trackIndex = 0;
    SffMediaInfo3 m{};
    const DWORD rc = SffGetDvdMediaInfo(ctx, &m);
    if (rc == 0) ctx->trackNumber = m.recordedTrackCount + 1u;
    return rc;
}

DWORD SffBeginTrackDvdRAppend(DrvSffContext* ctx) {
    SffBeginTrackPlain(ctx);
    if (DvdSpeedCount(ctx) >= 2) {
        const DWORD a = static_cast<DWORD>(ctx->nextWriteAddress);
        SffSetStreamingForMedia(ctx, ctx->dvdSpeed, a, a + SffTrackLength(ctx, ctx->trackIndex));
    }
    return 0;
}

DWORD SffWriteBlocksDvdRAppend(DrvSffContext* ctx, WORD count, BYTE* buffer) {
    // The address is asked for anew on each track instead of being counted on from the last,
    // because closing a track also uses up blocks. The page has to be in place before the first
    // write.
    if (ctx->writeState == 4) {
        ctx->writeState = 5;
        DWORD nwa = 0;
        DWORD rc = SffGetDvdNextWritable(ctx, &nwa);
        if (rc) return rc;
        ctx->nextWriteAddress = static_cast<LONG>(nwa);
        rc = SffSetWriteParamsDvdMinus(ctx);
        if (rc) return rc;
    } else if (ctx->writeState != 5) {
        return 0;
    }
    if (!buffer && count) return kSffErrNoMemory;
    return WriteAndAdvance(ctx, count, buffer);
}

namespace {

// The first error of a run of closing steps, with the command that failed: the steps behind
// it send commands of their own (the waits read the disc information), and the error record
// is taken from the command block when the operation returns, so the failed command and its
// sense are put back there for it to name.
class FirstCloseError {
public:
    explicit FirstCloseError(DrvSffContext* ctx) : ctx_(ctx) {}
    // Takes a step's result; false when the user cancelled, so no further step runs.
    bool Step(DWORD rc) {
        // Only the first failure is kept. The command block is copied at that moment, since the
        // next step would overwrite it.
        if (first_ == 0 && rc != 0) {
            first_ = rc;
            failed_ = ctx_->command;
        }
        // An ordinary failure still returns true, so a chain of steps joined with && stops for a
        // cancel and for nothing else.
        return rc != kSffErrCancelled;
    }
    // Call it after the last step, because any command sent later would replace the restored
    // sense. Only the command bytes, sense and status fields are put back; the rest of the block
    // stays as it is.
    DWORD Result() {
        if (first_ != 0) {
            SffCommandBlock& block = ctx_->command;
            block.cdbLength = failed_.cdbLength;
            std::memcpy(block.cdb, failed_.cdb, sizeof block.cdb);
            std::memcpy(block.senseBuffer, failed_.senseBuffer, sizeof block.senseBuffer);
            block.status = failed_.status;
            block.statusExtra = failed_.statusExtra;
            block.senseValid = failed_.senseValid;
            block.adapterStatus = failed_.adapterStatus;
        }
        return first_;
    }

private:
    DrvSffContext* ctx_;
    DWORD first_ = 0;
    SffCommandBlock failed_{};
};

}  // namespace

// Every step runs, also behind a failed one (the track is closed even when the flush
// failed); the first error is the result.
DWORD SffEndTrackDvdRAppend(DrvSffContext* ctx) {
    // Set before the steps, so that a failed track close still lets the session close run, which
    // requires state 6.
    ctx->writeState = 6;
    FirstCloseError first(ctx);
    if (first.Step(Sync(ctx)) && first.Step(SffWaitDvdDone(ctx, 0)) &&
        first.Step(Close(ctx, 1, static_cast<BYTE>(ctx->trackNumber))))
        first.Step(SffWaitDvdDone(ctx, 0));
    return first.Result();
}

DWORD SffEndSessionDvdRAppend(DrvSffContext* ctx) {
    if (ctx->writeState != 6) return 0;
    ctx->writeState = 8;
    FirstCloseError first(ctx);
    if (first.Step(Close(ctx, 2, 0))) first.Step(SffWaitDvdDone(ctx, 0));
    const DWORD rc = first.Result();
    // Sent only after a clean close: its commands would otherwise replace the failed command that
    // Result has just put back.
    if (rc == 0) SffRepeatWriteParamsDvdMinus(ctx);
    return rc;
}

DWORD SffRepeatWriteParamsDvdMinus(DrvSffContext* ctx) {
    const DWORD keep = ctx->writeSettings.testWrite;
    DWORD rc = 0;
    // The page is sent three times with test write on, off and on, and the result of the last one
    // is returned. The setting in the context is restored afterwards.
    for (DWORD t : {1u, 0u, 1u}) {
        ctx->writeSettings.testWrite = t;
        rc = SffSetWriteParamsDvdMinus(ctx);
    }
    ctx->writeSettings.testWrite = keep;
    return rc;
}

// FORMAT UNIT of a DVD-RW with format type 15h (quick) or 13h (grow), P taken from the
// drive's 15h descriptor.
static DWORD FormatDvdRw(DrvSffContext* ctx, BYTE descriptorByte) {
    BYTE list[260] = {};
    DWORD rc = SffCmdReadFormatCapacities(&ctx->command, list, 12);
    if (rc) return rc;
    // The first 12 bytes are read just for the list length in byte 3, which excludes the 4-byte
    // header. A length of 32 gives 36 bytes in all, and the loop then looks at the descriptors at
    // 12, 20 and 28.
    DWORD total = list[3] + 4u;
    if (total > sizeof(list)) total = sizeof(list);
    rc = SffCmdReadFormatCapacities(&ctx->command, list, static_cast<WORD>(total));
    if (rc) return rc;
    // Used when the drive lists no descriptor of type 15h. The format type sits in the upper six
    // bits of its byte, so 15h appears as 0x54 and 13h as 0x4C.
    BYTE pValue = 16;
    for (DWORD off = 12; off + 8 <= total; off += 8)
        if (list[off + 4] == 0x54) {
            pValue = list[off + 7];
            break;
        }
    // 0xA2 includes the immediate bit, so the command returns while the drive is still formatting
    // and the wait below is needed. The descriptor length is 8, and the block count is left at 0.
    BYTE params[12] = {0x00, 0xA2, 0x00, 0x08, 0, 0, 0, 0, descriptorByte, 0, 0, pValue};
    rc = SffCmdFormatUnit(&ctx->command, 0x11, params, sizeof(params));
    if (rc) return rc;
    return SffWaitDvdDone(ctx, 0);
}

DWORD SffQuickFormatDvdRw(DrvSffContext* ctx) { return FormatDvdRw(ctx, 0x54); }
DWORD SffQuickGrowDvdRw(DrvSffContext* ctx) { return FormatDvdRw(ctx, 0x4C); }

// The address is read once, for the whole session: later tracks count on from it, because neither
// SffBeginTrackPlain nor the DVD-RW writer asks again. The format comes last, after page and
// streaming are set.
DWORD SffStartSessionDvdRwAppend(DrvSffContext* ctx) {
    ctx->writeState = 3;
    ctx->trackIndex = 0;
    SffMediaInfo3 m{};
    DWORD rc = SffGetDvdMediaInfo(ctx, &m);
    if (rc) return rc;
    ctx->trackNumber = m.recordedTrackCount + 1u;
    DWORD nwa = 0;
    rc = SffGetDvdNextWritable(ctx, &nwa);
    if (rc) return rc;
    ctx->nextWriteAddress = static_cast<LONG>(nwa);
    rc = SffSetWriteParamsDvdMinus(ctx);
    if (rc) return rc;
    if (DvdSpeedCount(ctx) >= 2) SffSetStreamingForMedia(ctx, ctx->dvdSpeed, nwa, nwa + SffTrackLength(ctx, 0));
    // A disc without recorded tracks gets the quick format; otherwise only the last session is
    // grown and the earlier tracks stay.
    return m.recordedTrackCount == 0 ? SffQuickFormatDvdRw(ctx) : SffQuickGrowDvdRw(ctx);
}

DWORD SffWriteBlocksDvdRwAppend(DrvSffContext* ctx, WORD count, BYTE* buffer) {
    if (ctx->writeState == 4) {
        ctx->writeState = 5;
        // The page is sent again for every track, but unlike the DVD-R writer this one doesn't ask
        // for the address.
        const DWORD rc = SffSetWriteParamsDvdMinus(ctx);
        if (rc) return rc;
    } else if (ctx->writeState != 5) {
        return 0;
    }
    if (!buffer && count) return kSffErrNoMemory;
    return WriteAndAdvance(ctx, count, buffer);
}

// Doesn't close the track, and the wait is skipped if the flush fails, so the first error is still
// in the command block on return.
DWORD SffEndTrackSync(DrvSffContext* ctx) {
    ctx->writeState = 6;
    DWORD rc = Sync(ctx);
    if (rc == 0) rc = SffWaitDvdDone(ctx, 0);
    return rc;
}

DWORD SffEndSessionDvdRwAppend(DrvSffContext* ctx) {
    if (ctx->writeState != 6) return 0;
    ctx->writeState = 8;
    DWORD rc = Close(ctx, 2, 0);
    if (rc == 0) rc = SffWaitDvdDone(ctx, 0);
    // After a clean close type 167 has its tray cycled; on an error the tray is left alone.
    if (rc == 0 && ctx->driveType == 167) SffCycleTray(ctx);
    return rc;
}

// ---- DVD-R DL by layer jump -----------------------------------------------------------------------

static DWORD LayerJumpPage(DrvSffContext* ctx) {
    BYTE buf[60];
    DWORD rc = SensePage(ctx, buf);
    if (rc) return rc;
    BYTE* p = buf + 8;
    // Write type 4 is layer jump recording; with test write and underrun protection the byte
    // becomes 0x54.
    p[2] = 0x04;
    if (ctx->writeSettings.testWrite) p[2] |= 0x10;
    if (ctx->underrunFree) p[2] |= 0x40;
    p[3] = ctx->writeDescription.keepOpen ? 0xC0 : 0x00;
    p[4] = 0x08;
    ctx->linkCounter = 0;
    return SendPage(ctx, buf);
}

// The output is cleared first, so a failed command leaves 0. The size follows the 4-byte header
// and four further bytes.
DWORD SffReadLayer0Size(DrvSffContext* ctx, DWORD* out) {
    *out = 0;
    BYTE b[32] = {};
    const DWORD rc = SffCmdReadDiscStructure(&ctx->command, 0, 0, 0x20, 0, b, sizeof(b));
    if (rc) return rc;
    *out = plat::GetBe32(b + 8);
    return 0;
}

DWORD SffSetWriteParamsLayerJump(DrvSffContext* ctx, int /*trackIndex*/, DWORD reserveBlocks, DWORD pageOnly) {
    DWORD rc = LayerJumpPage(ctx);
    // The page-only form serves SffRepeatWriteParamsLayerJump, which runs after the session is
    // closed and must not reserve another track.
    if (pageOnly || rc) return rc;
    rc = SffReadLayer0Size(ctx, &ctx->layer0Size);
    if (rc) return rc;
    SffCmdReserveTrack(&ctx->command, reserveBlocks);
    BYTE info[30] = {};
    rc = SffCmdReadDiscInfo(&ctx->command, info, sizeof(info));
    if (rc) return rc;
    BYTE t[48] = {};
    // Byte 5 of the disc information is the first track of the last session. Its track information
    // supplies the track size at 24 and the next layer jump address at 40.
    rc = SffCmdReadTrackInfo(&ctx->command, 1, info[5], t, sizeof(t));
    if (rc) return rc;
    const DWORD jump = plat::GetBe32(t + 40);
    if (jump == 0) {
        // No jump address reported: the drive places the track itself, written in order (a
        // jump taken at address 1 would send every later run to an address made of nothing).
        ctx->jumpAddress = 0;
        ctx->layer1Address = static_cast<DWORD>(ctx->nextWriteAddress);
        return 0;
    }
    ctx->jumpAddress = jump + 1;
    // Worked through: with a track size of 4000, a start address of 0, a reservation of 3200 and a
    // reported jump of 1599, jumpAddress is 1600 and layer1Address is 4000 - 0 - 3200 + 1600 + 1 =
    // 2401.
    ctx->layer1Address = plat::GetBe32(t + 24) - static_cast<DWORD>(ctx->nextWriteAddress) - reserveBlocks +
                         ctx->jumpAddress + 1;
    return 0;
}

DWORD SffBeginTrackLayerJump(DrvSffContext* ctx) {
    SffBeginTrackPlain(ctx);
    // Clears the jump of the previous track, so that a failure below can't leave an address that
    // belongs to another track.
    ctx->jumpAddress = ctx->layer0Size = 0;
    const DWORD length = SffTrackLength(ctx, ctx->trackIndex);
    DWORD h = length / 2;
    // Half of the track is rounded up to whole 16-block units and then doubled, so both layers get
    // the same share: a length of 1000 gives 500, then 512, and a reservation of 1024.
    h = (h + 15) & ~15u;
    const DWORD r = 2 * h;
    if (DvdSpeedCount(ctx) >= 2) {
        const DWORD a = static_cast<DWORD>(ctx->nextWriteAddress);
        SffSetStreamingForMedia(ctx, ctx->dvdSpeed, a, a + r);
    }
    DWORD nwa = 0;
    const DWORD rc = SffGetDvdNextWritable(ctx, &nwa);
    if (rc) return rc;
    // Must be stored before the parameters are set, as the second layer's address is worked out
    // from it.
    ctx->nextWriteAddress = static_cast<LONG>(nwa);
    return SffSetWriteParamsLayerJump(ctx, ctx->trackIndex, r, 0);
}

DWORD SffWriteBlocksLayerJump(DrvSffContext* ctx, WORD count, BYTE* buffer) {
    if (ctx->writeState == 4) ctx->writeState = 5;
    else if (ctx->writeState != 5) return 0;
    if (!buffer && count) return kSffErrNoMemory;
    // Packed once, ahead of the retries, so that the split below can address the second part
    // inside the same 2048-byte blocks.
    BYTE* packed = SffPackTrackDataDvd(ctx, count, buffer);
    if (!packed) return kSffErrNoMemory;
    const DWORD a = static_cast<DWORD>(ctx->nextWriteAddress);
    // nextWriteAddress keeps counting across the jump as if the track were continuous. Comparing
    // it with j tells which layer a run belongs to; the real target on the second layer is
    // layer1Address.
    const DWORD j = ctx->jumpAddress;
    DWORD rc = 0;
    bool upper = false;
    for (DWORD pass = 0; pass < kSffBusyRetryMax; ++pass) {
        if (j == 0) {
            rc = SffCmdWrite10(&ctx->command, 0, a, count, packed);
        } else if (j > a && a + count > j) {
            // For a = 1590, count = 32 and j = 1600, 10 blocks go to 1590 and the other 22 to
            // layer1Address, read from byte 20480 of the packed data. A run that ends exactly at j
            // isn't split.
            const WORD first = static_cast<WORD>(j - a), rest = static_cast<WORD>(count - first);
            rc = SffCmdWrite10(&ctx->command, 0, a, first, packed);
            if (rc == 0) {
                // The second part has its own retry loop. Going round the outer loop would write
                // the first part again at an address already used.
                for (DWORD tries = 0; tries < kSffBusyRetryMax; ++tries) {
                    rc = SffCmdWrite10(&ctx->command, 0, ctx->layer1Address, rest, packed + first * 2048u);
                    if (!SffSenseIs(ctx, rc, -1)) break;
                    if (SffLoopTick(ctx)) return kSffErrCancelled;
                    SffSleep(50);
                }
                if (rc) return rc;
                // Moved here by the second part only; upper stays false, so the code after the
                // loop doesn't add the whole count on top.
                ctx->layer1Address += rest;
            }
        } else if (j > a) {
            rc = SffCmdWrite10(&ctx->command, 0, a, count, packed);
        } else {
            // Only noted here; layer1Address moves after the loop, once the write has succeeded,
            // so a retry goes to the same address.
            upper = true;
            rc = SffCmdWrite10(&ctx->command, 0, ctx->layer1Address, count, packed);
        }
        if (!SffSenseIs(ctx, rc, -1)) break;
        if (SffLoopTick(ctx)) return kSffErrCancelled;
        SffSleep(50);
    }
    if (rc) return rc;
    ctx->nextWriteAddress += count;
    ctx->trackBlocksWritten += count;
    if (upper) ctx->layer1Address += count;
    return 0;
}

DWORD SffEndSessionLayerJump(DrvSffContext* ctx) {
    if (ctx->writeState != 6) return 0;
    ctx->writeState = 8;
    FirstCloseError first(ctx);
    if (first.Step(Close(ctx, 2, 0))) first.Step(SffWaitDvdDone(ctx, 0));
    const DWORD rc = first.Result();
    // As with appended DVD-R, the pages are repeated only after success, which keeps a failed
    // command in the block for the error record.
    if (rc == 0) SffRepeatWriteParamsLayerJump(ctx);
    return rc;
}

DWORD SffRepeatWriteParamsLayerJump(DrvSffContext* ctx) {
    const DWORD keep = ctx->writeSettings.testWrite;
    DWORD rc = 0;
    // Unlike the DVD-R version, a fourth pass sends the user's own setting, so the drive ends with
    // that page and the returned status belongs to it.
    for (DWORD t : {1u, 0u, 1u, keep}) {
        ctx->writeSettings.testWrite = t;
        rc = SffSetWriteParamsLayerJump(ctx, 0, 0, 1);
    }
    ctx->writeSettings.testWrite = keep;
    return rc;
}

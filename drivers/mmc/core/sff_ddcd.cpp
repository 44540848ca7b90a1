// The DDCD path: session start, a track-at-once write-parameters page of its own (page
// length 34h, data block type 0Ah), a block writer that asks the drive for the first
// writable address, and the track and session ends with the CD completion wait.
#include "drivers/mmc/core/sff_ddcd.h"

#include <vector>

#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "platform/base/byteorder.h"

namespace {

const SffTrackRow* CurrentRow(const DrvSffContext* ctx, int index) {
    // A missing table or an index outside 0 to trackCount - 1 gives null, so callers must test the
    // row before reading its flags.
    if (!ctx->trackTable || index < 0 || index >= ctx->writeDescription.trackCount) return nullptr;
    return &ctx->trackTable[index];
}

}  // namespace

DWORD DrvSFFIsDDCD(DrvSffContext* ctx, DWORD* out) {
    if (!ctx || !out) return kSffErrHostAdapter;
    *out = 0;
    BYTE head[4] = {};
    const DWORD rc = SffCmdReadTocFormat(&ctx->command, 0, 4, 0, head, sizeof(head));
    if (rc) return rc;
    const DWORD length = plat::GetBe16(head);
    // The length field does not count its own two bytes, so length 3 means five bytes in all, the
    // least that includes byte 4. Anything shorter is reported as no DDCD, not as an error.
    if (length < 3) return 0;
    std::vector<BYTE> atip(length + 16, 0);
    // A failure of this second read is not passed on: *out stays 0 and the call still returns 0.
    if (SffCmdReadTocFormat(&ctx->command, 0, 4, 0, atip.data(), static_cast<WORD>(length + 2)) == 0)
        *out = atip[4] & 0x08;
    return 0;
}

bool SffOnDdcdPath(const DrvSffContext* ctx) { return ctx->ddcdMedium && ctx->driveType == 45; }

bool SffStartDdcdSessionIfDdcd(DrvSffContext* ctx, DWORD* rc) {
    if (ctx->driveType != 45) return false;
    DWORD ddcd = 0;
    // The return code can be dropped because a failed query leaves ddcd at 0, which sends the
    // caller down the non-DDCD route.
    DrvSFFIsDDCD(ctx, &ddcd);
    if (!ddcd) return false;
    // Set before the session starts, so the flag stays set even when SffBeginSession fails; the
    // caller then gets true with the error in rc.
    ctx->ddcdMedium = 1;
    *rc = SffBeginSession(ctx);
    return true;
}

DWORD SffBeginSession(DrvSffContext* ctx) {
    // Only state 1 starts a session. The state moves on before the drive is asked anything, so a
    // repeated call returns 0 and does nothing.
    if (ctx->writeState != 1) return 0;
    ctx->trackIndex = 0;
    ctx->writeState = 3;
    WORD tracks = 0;
    const DWORD rc = DrvSFFGetNumTrack(ctx, &tracks);
    if (rc) return rc;
    ctx->trackNumber = tracks + 1u;
    return DrvSFFSetSpeed(ctx, ctx->writeSettings.speedCode);
}

DWORD SffSetDdcdWriteParams(DrvSffContext* ctx, int trackIndex) {
    BYTE buf[60] = {};
    // The page follows the 8-byte mode parameter header, which stays zero.
    BYTE* p = buf + 8;
    p[0] = 0x05;
    p[1] = 0x34;
    p[2] = static_cast<BYTE>(0x01 | (ctx->writeSettings.testWrite ? 0x10 : 0));
    // The top two bits let a further session follow, and the low nibble 4 marks a data track. With
    // keepOpen and the row flag both set, the byte becomes D4h.
    p[3] = ctx->writeDescription.keepOpen ? 0xC4 : 0x04;
    const SffTrackRow* row = CurrentRow(ctx, trackIndex);
    if (row && (row->trackFlags & 0x01)) p[3] |= 0x10;
    p[4] = 0x0A;
    p[8] = 0x20;
    DrvSFFSetIOBlockSize(ctx, 2048);
    return SffCmdModeSelect10(&ctx->command, 0, buf, sizeof(buf));
}

DWORD SffBeginTrack(DrvSffContext* ctx) {
    SffBeginTrackPlain(ctx);
    return SffSetDdcdWriteParams(ctx, ctx->trackIndex);
}

BYTE* SffPackTrackData(DrvSffContext* ctx, WORD count, BYTE* buffer) { return SffPackTrackDataDvd(ctx, count, buffer); }

DWORD SffWriteDdcdBlocks(DrvSffContext* ctx, WORD count, BYTE* buffer) {
    // The first write of a track asks the drive for its start address; later writes rely on the
    // running count in nextWriteAddress.
    if (ctx->writeState == 4) {
        ctx->writeState = 5;
        DWORD first = 0;
        const DWORD rc = DrvSFFGetFirstWriteAddress(ctx, &first);
        if (rc) return rc;
        ctx->nextWriteAddress = static_cast<LONG>(first);
    } else if (ctx->writeState != 5) {
        // In any other state nothing is written, yet the result is 0.
        return 0;
    }
    if (!buffer && count) return kSffErrNoMemory;
    DWORD rc = 0;
    // Long write in progress is answered by sending the run again at once; bounded, so a
    // drive that stays busy ends the write with its error.
    for (DWORD tries = 0; tries < kSffBusyRetryMax; ++tries) {
        BYTE* packed = SffPackTrackData(ctx, count, buffer);
        if (!packed) return kSffErrNoMemory;
        rc = SffCmdWrite10(&ctx->command, 0, static_cast<DWORD>(ctx->nextWriteAddress), count, packed);
        if (!SffSenseIs(ctx, rc, 0x08)) break;
    }
    if (rc) return rc;
    // Both counters advance only after a successful write: address 1000 with count 32 becomes
    // 1032.
    ctx->nextWriteAddress += count;
    ctx->trackBlocksWritten += count;
    return 0;
}

DWORD SffFinishTrack(DrvSffContext* ctx) {
    // SffFinishSession acts only in state 6, so this call has to come first.
    ctx->writeState = 6;
    const DWORD rc = SffCmdSyncCache(&ctx->command, 1, 0, 0);
    if (rc) return rc;
    return SffWaitUntilDone(ctx, 0);
}

DWORD SffFinishSession(DrvSffContext* ctx) {
    if (ctx->writeState != 6) return 0;
    ctx->writeState = 8;
    // A test write skips the close command, but the state has already reached 8.
    if (ctx->writeSettings.testWrite) return 0;
    const DWORD rc = SffCmdCloseTrackSession(&ctx->command, 1, 2, 0);
    if (rc) return rc;
    return SffWaitUntilDone(ctx, 1);
}

DWORD SffGetCdFreeBlocks(DrvSffContext* ctx, DWORD* out) {
    *out = 0;
    BYTE info[30] = {};
    DWORD rc = SffReadDiscInfo(ctx, sizeof(info), info);
    if (rc) return rc;
    if ((info[2] & 3) == 2) return 0;
    // Hours, minutes, seconds and frames are folded into frames at 75 a second: 0:79:59:74 gives
    // 359999, less 54019 is 305980.
    const LONG end = ((static_cast<LONG>(info[20]) * 60 + info[21]) * 60 + info[22]) * 75 + info[23] - 54019;
    BYTE track[28] = {};
    rc = SffReadTrackInfo(ctx, 1, 0xFF, sizeof(track), track);
    if (rc) return rc;
    // Signed values keep the comparison valid when end is negative; an end at or below start
    // yields 0 instead of wrapping.
    const LONG start = static_cast<LONG>(plat::GetBe32(track + 8));
    *out = end > start ? static_cast<DWORD>(end - start) : 0;
    return 0;
}

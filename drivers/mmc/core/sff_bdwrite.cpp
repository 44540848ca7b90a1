// BD recording of the builds with a BD path: speeds, sessions, tracks, writes, closing,
// waits, erasing and the packet test (see sff_bdwrite.h).
#include "drivers/mmc/core/sff_bdwrite.h"

#include <cstring>
#include <memory>
#include <new>

#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "platform/base/byteorder.h"

namespace {

// Drives BD recording through one drive context: a table row found by product and drive type
// supplies speeds and streaming settings, and the session, track, write and close functions turn
// them into drive commands. Progress is held in writeState: 3 after the session start, 4 when a
// track is begun, 5 while blocks are written, 6 when the track has ended and 8 once the BD-R close
// has begun. SffStartSessionBd sets bdReMedium and bdRMedium, and the later steps branch on them,
// so it must run first. The erase runs pass through the same states but send their zeros with
// explicit addresses.
bool RowMatches(const char* product, const char* productId) {
    const size_t n = SffStrLength(product);
    return n && SffStrLength(productId) >= n && SffMemCompare(product, productId, n) == 0;
}

// Sense key 2 with ASC 04h (the drive is becoming ready or busy).
bool NotReady(const DrvSffContext* ctx, DWORD rc) { return SffSenseIs(ctx, rc, -1); }

// Busy with an earlier write or operation: 2/04h/07h or 08h.
bool BusyWriting(const DrvSffContext* ctx, DWORD rc) { return SffSenseIs(ctx, rc, 0x08) || SffSenseIs(ctx, rc, 0x07); }

// The BD speed bands: a reported speed inside a band stands for its nominal speed. Two bands
// have fractional bounds and are compared in floating point.
struct BdBand {
    // Both bounds are inclusive. The tolerance does not widen the band: it is how far a reported
    // speed may lie above the request and still be accepted for it.
    double low, high;
    DWORD nominal, tolerance;
};
// The bands do not overlap, so a reported speed maps to one nominal speed at most: 4500 stands for
// 4446, while 5000 falls in no band and is ignored.
constexpr BdBand kBdBands[] = {
    {4146, 4746, 4446, 150},       {6369, 6969, 6669, 150},   {8592, 9192, 8892, 150},
    {9925.8, 10525.8, 10225, 150}, {17484, 18084, 17784, 150}, {21930, 22530, 22230, 150},
    {26573, 27373, 26973, 400},    {35565, 36365, 35965, 400}, {44360, 45560, 44960, 600},
    {53352, 54552, 53952, 600},
};

DWORD Profile(DrvSffContext* ctx) { return SffCurrentProfile(ctx); }

DWORD Sync(DrvSffContext* ctx, BYTE immediate) { return SffCmdSyncCache(&ctx->command, immediate, 0, 0); }

}  // namespace

// ---- Speeds ---------------------------------------------------------------------------------------

const SffBdRecord* SffFindBdRow(const DrvSffContext* ctx) {
    const SffDriverProfile& p = SffActiveProfile();
    // Product rows come before the fallback, and the first match wins. The product is compared as
    // a prefix, so a short product placed before a longer one with the same start and type hides
    // it. An empty product matches nothing.
    for (size_t i = 0; i < p.bdRowCount; ++i)
        if (RowMatches(p.bdRows[i].product, ctx->productId) && p.bdRows[i].record.typeCode == ctx->driveType)
            return &p.bdRows[i].record;
    // The fallback looks at the drive type alone, for drives whose product text is in no row.
    for (size_t i = 0; i < p.bdFallbackCount; ++i)
        if (p.bdFallback[i].typeCode == ctx->driveType) return &p.bdFallback[i];
    return nullptr;
}

DWORD DrvSFFGetBDPerfNum(DrvSffContext* ctx, DWORD* count) {
    if (!ctx || !count) return kSffErrHostAdapter;
    *count = 0;
    // A drive without a row is no error: the count stays 0 and the call succeeds.
    if (const SffBdRecord* r = SffFindBdRow(ctx)) *count = r->offered.count;
    return 0;
}

DWORD DrvSFFGetBDPerf(DrvSffContext* ctx, DWORD index, DWORD* speed) {
    if (!ctx || !speed) return kSffErrHostAdapter;
    *speed = 0;
    const SffBdRecord* r = SffFindBdRow(ctx);
    // An index past the list leaves the speed at 0 with a success code, so callers have to take 0
    // as "no such speed".
    if (r && index < r->offered.count && index < 8) *speed = r->offered.speeds[index];
    return 0;
}

DWORD DrvSFFSetBDPerf(DrvSffContext* ctx, DWORD speed) {
    if (!ctx) return kSffErrHostAdapter;
    ctx->bdWriteSpeed = speed;
    return 0;
}

DWORD SffBdUsesPerfReport(const DrvSffContext* ctx) {
    if (SffTypeIn(ctx->driveType, {103, 110, 123, 124, 125, 128, 129, 136, 144, 146, 149, 153, 156, 157, 159, 160,
                                   163, 164, 166, 168}))
        return 1;
    // Type 141 covers drives of both kinds, so the product text decides here. Without a match the
    // speeds are read from the mode page instead.
    return ctx->driveType == 141 &&
                   (SffProductBegins(ctx, "BD-RW   BDR-205") || SffProductBegins(ctx, "BD-RW   BDR-206"))
               ? 1
               : 0;
}

DWORD SffBdAsksFiftyDescriptors(const DrvSffContext* ctx) {
    return ctx->driveType == 146 || SffProductBegins(ctx, "BD RW BD-5300S") ? 1 : 0;
}

// Fills the match and extra lists from GET PERFORMANCE type 03h, the write speed descriptors.
// Normally one request learns the length and a second fetches that many descriptors; drives asked
// for fifty at once need only the first if it succeeds.
DWORD SffBdReadPerfSpeeds(DrvSffContext* ctx, SffBdRecord* working) {
    BYTE reply[2048];
    DWORD length = 0;
    bool haveLength = false;
    WORD n = 0;
    if (SffBdAsksFiftyDescriptors(ctx)) {
        n = 50;
        SffMemZero(reply, sizeof(reply));
        if (SffCmdGetPerformance(&ctx->command, 0, 0, n, 0x03, reply) == 0) {
            // The data length counts 4 header bytes and 16 for each descriptor, so dividing by 16
            // gives the number of descriptors: three give 52, and 52 / 16 = 3.
            length = plat::GetBe16(reply + 2);
            haveLength = true;
        }
    }
    if (!haveLength) {
        // A drive asked for fifty descriptors is asked for fifty again.
        if (SffTypeIn(ctx->driveType, {157, 159})) n = 1;
        SffMemZero(reply, sizeof(reply));
        if (SffCmdGetPerformance(&ctx->command, 0, 0, n, 0x03, reply)) return 0;
        length = plat::GetBe16(reply + 2);
        // 2040 is the reply buffer less its 8-byte header. A length of zero or above that counts
        // as no usable answer, and the caller keeps the requested speed.
        if (length == 0 || length > 2040) return 0;
        // For type 136 a length below 16 is taken as a number of descriptors: 3 becomes 48, which
        // asks for three.
        if (ctx->driveType == 136 && length < 16) length *= 16;
        SffMemZero(reply, sizeof(reply));
        const DWORD rc = SffCmdGetPerformance(&ctx->command, 0, 0, static_cast<WORD>(length / 16), 0x03, reply);
        // Returning 1 here leaves the lists as copied from the table, so the caller fits the
        // request to those. For the three excepted types the error is ignored and the reply is
        // parsed as it stands; in a buffer still zeroed every speed is 0 and is skipped.
        if (rc && !SffTypeIn(ctx->driveType, {136, 157, 159})) return 1;
    }
    working->match.count = 0;
    working->extra.count = 0;
    // No more descriptors than the reply holds behind its 8-byte header.
    DWORD descriptors = length / 16;
    // The fifty-descriptor path has not checked the length, so the bound is needed here: (2048 -
    // 8) / 16 = 127 descriptors at most.
    if (descriptors > (sizeof(reply) - 8) / 16) descriptors = (sizeof(reply) - 8) / 16;
    for (DWORD i = 0; i < descriptors; ++i) {
        const DWORD speed = plat::GetBe16(reply + 8 + 16 * i + 14);
        if (speed == 0) continue;
        bool known = false;
        // Several descriptors can carry the same speed. Each speed is kept once, in the order
        // reported, and no more than eight are stored.
        for (DWORD k = 0; k < working->match.count; ++k) known = known || working->match.speeds[k] == speed;
        if (known || working->match.count >= 8) continue;
        working->match.speeds[working->match.count++] = speed;
        working->extra.speeds[working->extra.count++] = speed;
    }
    return 1;
}

// Reads the speeds from mode page 2Ah in two steps: 40 bytes to learn the descriptor count, then
// the page with its descriptors. Once the count is known a failure returns 1, which leaves the
// table's speeds in force.
DWORD SffBdReadCapPageSpeeds(DrvSffContext* ctx, SffBdRecord* working) {
    BYTE head[40] = {};
    if (SffCmdModeSense10(&ctx->command, 0x2A, head, sizeof(head))) return 0;
    // Offset 38 is the 8-byte mode header plus byte 30 of the page, where the number of write
    // speed descriptors stands.
    const DWORD n = plat::GetBe16(head + 38);
    if (n == 0) return 0;
    // The full length is kept within what a 16-bit transfer length can ask, and only the
    // descriptors that length covers are read: the length cut to 16 bits would be shorter
    // than the descriptors read from the buffer.
    DWORD want = n * 4 + 40;
    if (want > 0xFFFF) want = 0xFFFF;
    std::unique_ptr<BYTE[]> page(new (std::nothrow) BYTE[want]);
    if (!page) return 1;
    SffMemZero(page.get(), want);
    if (SffCmdModeSense10(&ctx->command, 0x2A, page.get(), static_cast<WORD>(want))) return 1;
    DWORD count = n < 8 ? n : 8;
    const DWORD fit = (want - 40) / 4;
    if (count > fit) count = fit;
    working->match.count = count;
    // Descriptors start at byte 40, take 4 bytes each and hold the speed in their last two, so the
    // speeds lie at 42, 46, 50 and so on.
    for (DWORD i = 0; i < count; ++i) working->match.speeds[i] = plat::GetBe16(page.get() + 42 + 4 * i);
    return 1;
}

// Fits a requested speed to what the drive reports for the loaded medium. Without a table row
// *result is not cleared and the caller's value goes on to the snap below, so it must be set
// before the call.
DWORD DrvSFFMediaAdaptabilityBD(DrvSffContext* ctx, DWORD requested, DWORD* result) {
    if (!ctx || !result) return kSffErrHostAdapter;
    DWORD fastest = 0;
    if (const SffBdRecord* row = SffFindBdRow(ctx)) {
        // Work on a copy: the readers overwrite the lists, and the row belongs to the shared
        // profile table.
        SffBdRecord working = *row;
        *result = 0;
        const DWORD read =
            SffBdUsesPerfReport(ctx) ? SffBdReadPerfSpeeds(ctx, &working) : SffBdReadCapPageSpeeds(ctx, &working);
        // The drive gave no speeds to compare with, so the request goes through unchanged.
        if (read == 0) {
            *result = requested;
            return 0;
        }
        const DWORD count = working.match.count < 8 ? working.match.count : 8;
        for (DWORD i = 0; i < count; ++i) {
            const DWORD s = working.match.speeds[i];
            for (const BdBand& b : kBdBands) {
                if (static_cast<double>(s) < b.low || static_cast<double>(s) > b.high) continue;
                if (b.nominal > fastest) fastest = b.nominal;
                // The first reported speed less than the tolerance above the request is taken, and
                // later ones replace it only when equal to the request. The order of the list
                // therefore matters: for a request of 9000, a list of 17784, 8892, 4446 gives
                // 8892, but the reverse order gives 4446.
                if (s == requested || (*result == 0 && requested + b.tolerance > s)) *result = b.nominal;
            }
        }
    }
    // Snap to the request; the differences are unsigned, so a request below the window
    // never snaps.
    const DWORD v = *result;
    const DWORD window = v >= 44955 ? 400 : 300;
    // A result close to the request becomes the request itself. With 8892 found, 9000 is returned
    // as 9000 because 8700 <= 8892 <= 9300, while a request of 10000 stays at 8892 because 9700 is
    // above it.
    if (requested >= window && requested - window <= v && v <= requested + window) *result = requested;
    // Nothing fitted, for instance because the request is below every reported speed: the fastest
    // nominal speed is used.
    if (*result == 0) *result = fastest;
    return 0;
}

namespace {

// Builds the 28-byte SET STREAMING descriptor. Each size is paired with a time of 1000 ms, so the
// sizes read directly as kilobytes per second.
DWORD SendStreaming(DrvSffContext* ctx, DWORD readSize, DWORD writeSize, DWORD start, DWORD end, BYTE flags) {
    BYTE d[28] = {};
    d[0] = flags;
    plat::PutBe32(d + 4, start);
    plat::PutBe32(d + 8, end);
    plat::PutBe32(d + 12, readSize);
    plat::PutBe32(d + 16, 1000);
    plat::PutBe32(d + 20, writeSize);
    plat::PutBe32(d + 24, 1000);
    return SffCmdSetStreaming(&ctx->command, d, sizeof(d));
}

// Bit 0 of the descriptor is the random access flag; types 103 and 160 get it cleared.
BYTE StreamingFlags(const DrvSffContext* ctx) { return SffTypeIn(ctx->driveType, {103, 160}) ? 0 : 1; }

DWORD OfferedCount(DrvSffContext* ctx) {
    DWORD n = 0;
    DrvSFFGetBDPerfNum(ctx, &n);
    return n;
}

}  // namespace

DWORD SffSetStreamingForBd(DrvSffContext* ctx, DWORD speed, DWORD start, DWORD end) {
    if (!ctx) return kSffErrHostAdapter;
    const SffBdRecord* row = SffFindBdRow(ctx);
    // A drive without a row, or whose row does not turn streaming on, is sent no command, and that
    // counts as success.
    if (!row || row->streamingOn != 1) return 0;
    // The request is passed by value, so the same variable can take the fitted speed. Should the
    // fit fail, it still holds the request.
    DrvSFFMediaAdaptabilityBD(ctx, speed, &speed);
    return SendStreaming(ctx, row->readSize, speed, start, end, StreamingFlags(ctx));
}

// Sends the sizes as given, with no table lookup and no fitting to the medium; the zero fill uses
// it to ask for 65535 both ways.
DWORD SffBdSetStreamingRange(DrvSffContext* ctx, DWORD readSize, DWORD writeSize, DWORD start, DWORD end) {
    if (!ctx) return kSffErrHostAdapter;
    return SendStreaming(ctx, readSize, writeSize, start, end, StreamingFlags(ctx));
}

DWORD DrvSFFSetSpeedMax(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    // Only type 162 with one of these product numbers at offset 11 gets the command; other drives
    // return success untouched.
    if (ctx->driveType != 162 || !(SffProductAt(ctx, 11, "5582") || SffProductAt(ctx, 11, "5583"))) return 0;
    return SendStreaming(ctx, 65535, 65535, 0, 0xFFFFFFFFu, 0);
}

// ---- Commands and the wait -------------------------------------------------------------------------

DWORD SffCmdWrite12Flag40(SffCommandBlock* block, DWORD address, DWORD blocks, BYTE* data) {
    SffCmdSetupData(block, SffTemplate(block, kTplWrite12), data, blocks);
    block->cdb[1] = 0;
    plat::PutBe32(block->cdb + 2, address);
    plat::PutBe32(block->cdb + 6, blocks);
    block->cdb[10] = 0x40;
    return SffCmdExecute(block);
}

DWORD SffCmdReadDiscStructureBd(SffCommandBlock* block, BYTE* data, WORD length) {
    SffCmdSetupData(block, SffTemplate(block, kTplReadDiscStructure), data, length);
    block->cdb[1] = 0x01;  // media type: BD
    // Address, layer and format stay zero; only the media type and the 16-bit length, high byte
    // first, vary from the plain command.
    plat::PutBe32(block->cdb + 2, 0);
    block->cdb[6] = 0;
    block->cdb[7] = 0;
    block->cdb[8] = static_cast<BYTE>(length >> 8);
    block->cdb[9] = static_cast<BYTE>(length);
    return SffCmdExecute(block);
}

// Polls until the drive answers without error. A "not ready" sense means another round; any other
// error ends the wait at once and is returned. A cancel from SffLoopTick is returned as
// kSffErrCancelled.
DWORD SffWaitBdDone(DrvSffContext* ctx) {
    DWORD rc = 0;
    for (DWORD round = 0; round < kSffBdWaitMaxRounds; ++round) {
        // Type 141 is polled with READ DISC INFORMATION in place of TEST UNIT READY. Like type 162
        // it is asked before the first sleep, so a finished drive costs no delay.
        if (ctx->driveType == 141) {
            BYTE info[30] = {};
            rc = SffCmdReadDiscInfo(&ctx->command, info, sizeof(info));
            if (rc == 0) return 0;
            SffSleep(2000);
            if (SffLoopTick(ctx)) return kSffErrCancelled;
            if (!NotReady(ctx, rc)) return rc;
        } else if (ctx->driveType == 162) {
            rc = SffCmdTestUnitReady(&ctx->command);
            if (rc == 0) return 0;
            SffSleep(2000);
            if (SffLoopTick(ctx)) return kSffErrCancelled;
            if (!NotReady(ctx, rc)) return rc;
        } else {
            // Other types sleep first, so each wait takes at least two seconds even when the drive
            // is already done.
            SffSleep(2000);
            rc = SffCmdTestUnitReady(&ctx->command);
            if (rc == 0) return 0;
            if (SffLoopTick(ctx)) return kSffErrCancelled;
            if (!NotReady(ctx, rc)) return rc;
        }
    }
    return rc;  // the drive stayed busy past the bound: its last answer
}

DWORD SffBdUsesWrite10(const DrvSffContext* ctx) {
    return SffProductBegins(ctx, "BD RW BD-5300S") || SffProductBegins(ctx, "iHBS112   2") ||
                   SffProductBegins(ctx, "iHBS212   2")
               ? 1
               : 0;
}

DWORD SffWriteBdRun(DrvSffContext* ctx, WORD count, BYTE* buffer, bool mayUseWrite10) {
    if (!buffer && count) return kSffErrNoMemory;
    BYTE* data = SffPackTrackDataDvd(ctx, count, buffer);
    if (!data) return kSffErrNoMemory;
    // Every retry goes to the same address. The run does not advance nextWriteAddress; its callers
    // do that after a success.
    const DWORD address = static_cast<DWORD>(ctx->nextWriteAddress);
    DWORD rc = 0;
    for (DWORD tries = 0; tries < kSffBusyRetryMax; ++tries) {
        if (mayUseWrite10 && SffBdUsesWrite10(ctx))
            rc = SffCmdWrite10(&ctx->command, 0, address, count, data);
        else if (!ctx->verifyAfterWrite && count == 32 && address % 16 == 0)
            rc = SffCmdWrite12Flag40(&ctx->command, address, count, data);
        else
            rc = SffCmdWrite12(&ctx->command, 0, address, count, data);
        // Success leaves the loop here as well as any error other than busy. If the tries run out,
        // the last busy error is returned.
        if (!BusyWriting(ctx, rc)) break;
        if (SffLoopTick(ctx)) return kSffErrCancelled;
        SffSleep(50);
    }
    return rc;
}

// ---- Sessions, tracks and writes -------------------------------------------------------------------

DWORD SffIsBdR(DrvSffContext* ctx) {
    const DWORD p = Profile(ctx);
    // Profiles 41h and 42h are the sequential and random recording modes of BD-R; 43h is BD-RE.
    return p == 0x41 || p == 0x42 ? 1 : 0;
}

bool SffStartBdSessionIfBd(DrvSffContext* ctx, DWORD* rc) {
    // False tells the caller to go on with its other routes, and *rc is not touched.
    if (!SffActiveProfile().bdWriting) return false;
    ctx->bdMedium = 0;
    DWORD bd = 0;
    DrvSFFIsBD(ctx, &bd);
    ctx->bdMedium = bd;
    if (!bd) return false;
    // The CD, DDCD and DVD routes stay closed for the whole session.
    ctx->dvdPath = 0;
    ctx->ddcdMedium = 0;
    *rc = SffStartSessionBd(ctx);
    // True means that the BD route was taken, not that it succeeded: a failed session start is
    // reported in *rc.
    return true;
}

DWORD SffStartSessionBd(DrvSffContext* ctx) {
    // Flags left from an earlier session with another kind of disc would steer the later steps
    // down the wrong route.
    ctx->plusFamily = ctx->plusWriteOnce = ctx->minusDualLayer = ctx->ramMedium = 0;
    ctx->minusRAppend = ctx->minusRwAppend = 0;
    ctx->hdBurnMode = 0;
    const DWORD profile = Profile(ctx);
    ctx->bdReMedium = profile == 0x43;
    ctx->bdRMedium = SffIsBdR(ctx);
    if (ctx->bdReMedium) return SffStartSessionBdRe(ctx);
    if (ctx->bdRMedium) return SffStartSessionBdR(ctx);
    // Reached for a BD that is neither BD-RE nor BD-R by profile. A session already past state 1
    // is left as it is.
    if (ctx->writeState != 1) return 0;
    ctx->writeState = 3;
    ctx->trackIndex = 0;
    WORD tracks = 0;
    const DWORD rc = DrvSFFGetNumTrack(ctx, &tracks);
    ctx->trackNumber = tracks + 1u;
    return rc;
}

DWORD SffStartSessionBdR(DrvSffContext* ctx) {
    ctx->writeState = 3;
    ctx->trackIndex = 0;
    SffMediaInfo3 medium{};
    const DWORD rc = SffGetBdMediaInfo(ctx, &medium);
    // The new track follows those already recorded: with three on the disc it is number 4.
    if (rc == 0) ctx->trackNumber = medium.recordedTrackCount + 1u;
    return rc;
}

namespace {

// A BD track's length: the track's blocks plus the count stored before them.
DWORD TrackSize(const DrvSffContext* ctx) { return SffTrackLength(ctx, ctx->trackIndex); }

void NextTrack(DrvSffContext* ctx) {
    // State 6 means that a track was just ended, so the counters move on. After a session start
    // (state 3) they already name the first track, and in any other state nothing changes.
    if (ctx->writeState == 6) {
        ++ctx->trackNumber;
        ++ctx->trackIndex;
    }
    if (ctx->writeState == 3 || ctx->writeState == 6) {
        ctx->trackBlocksWritten = 0;
        ctx->writeState = 4;
    }
}

void StreamTrack(DrvSffContext* ctx) {
    // With fewer than two offered speeds there is no choice to make, so no streaming command is
    // sent.
    if (OfferedCount(ctx) < 2) return;
    const DWORD start = static_cast<DWORD>(ctx->nextWriteAddress);
    // The drive's answer does not stop the track: a drive without streaming writes at its
    // own speed.
    SffSetStreamingForBd(ctx, ctx->bdWriteSpeed, start, start + TrackSize(ctx));
}

// The order matters: the write parameters are set first, then the next writable address is read,
// and then the track is reserved with its full length. The streaming result is ignored, as in
// StreamTrack.
DWORD BeginTrackOtherBd(DrvSffContext* ctx) {
    NextTrack(ctx);
    DWORD rc = SffSetWriteParamsDvd(ctx, static_cast<DWORD>(ctx->trackIndex), 0);
    if (rc == 0) {
        DWORD nwa = 0;
        rc = SffGetBdFreeBlocks(ctx, &nwa);
        ctx->nextWriteAddress = static_cast<LONG>(nwa);
    }
    const DWORD size = TrackSize(ctx);
    if (rc) return rc;
    rc = SffCmdReserveTrack(&ctx->command, size);
    if (rc) return rc;
    if (OfferedCount(ctx) >= 2) SffSetStreamingForBd(ctx, ctx->bdWriteSpeed, 0, size);
    return 0;
}

}  // namespace

// Nothing is reserved for BD-R, and the writable address is not read here: the first write of the
// track does that.
DWORD SffBeginTrackBdR(DrvSffContext* ctx) {
    NextTrack(ctx);
    StreamTrack(ctx);
    return 0;
}

DWORD SffBeginTrackBd(DrvSffContext* ctx) {
    if (ctx->bdReMedium) return SffBeginTrackBdRe(ctx);
    if (ctx->bdRMedium) return SffBeginTrackBdR(ctx);
    return BeginTrackOtherBd(ctx);
}

DWORD SffWriteBlocksBdR(DrvSffContext* ctx, WORD count, BYTE* buffer) {
    if (ctx->writeState == 4) {
        // State 5 must be set before the padding below, because the padding calls this function
        // again and must go straight to the write rather than read the address and pad once more.
        ctx->writeState = 5;
        DWORD nwa = 0;
        const DWORD rc = SffGetBdFreeBlocks(ctx, &nwa);
        if (rc) return rc;
        ctx->nextWriteAddress = static_cast<LONG>(nwa);
        if (nwa % 32) {
            // Writing starts on a 32-block cluster: the blocks up to it are written as zeros.
            const WORD pad = static_cast<WORD>(32 - nwa % 32);
            std::unique_ptr<BYTE[]> zeros(new (std::nothrow) BYTE[pad * 2048u]());
            if (!zeros) return kSffErrNoMemory;
            const DWORD padRc = SffWriteBlocksBdR(ctx, pad, zeros.get());
            if (padRc) return padRc;
        }
    } else if (ctx->writeState != 5) {
        // A write outside a begun track sends nothing and still returns success.
        return 0;
    }
    const DWORD rc = SffWriteBdRun(ctx, count, buffer, false);
    if (rc) return rc;
    // The counters move only after a successful run, so after an error they still point at the
    // blocks that failed.
    ctx->nextWriteAddress += count;
    ctx->trackBlocksWritten += count;
    return 0;
}

DWORD SffWriteBlocksBd(DrvSffContext* ctx, WORD count, BYTE* buffer) {
    if (ctx->bdReMedium) return SffWriteBlocksBdRe(ctx, count, buffer);
    if (ctx->bdRMedium) return SffWriteBlocksBdR(ctx, count, buffer);
    if (ctx->writeState == 4) ctx->writeState = 5;
    else if (ctx->writeState != 5) return 0;
    if (!buffer && count) return kSffErrNoMemory;
    DWORD rc = 0;
    for (DWORD tries = 0; tries < kSffBusyRetryMax; ++tries) {
        rc = SffCmdWrite10(&ctx->command, 0, static_cast<DWORD>(ctx->nextWriteAddress), count, buffer);
        // Only sense 2/04h/08h is retried on this route; 07h ends the loop like any other error.
        if (!SffSenseIs(ctx, rc, 0x08)) break;
        if (SffLoopTick(ctx)) return kSffErrCancelled;
    }
    if (rc) return rc;
    ctx->nextWriteAddress += count;
    ctx->trackBlocksWritten += count;
    return 0;
}

DWORD SffEndTrackBdR(DrvSffContext* ctx) {
    ctx->writeState = 6;
    // 02h is the immediate bit: the drive answers before its cache is on the disc, so the wait
    // below has to come before the track is closed.
    DWORD rc = Sync(ctx, 0x02);
    if (rc) return rc;
    SffWaitBdDone(ctx);
    // Function 1 closes the track by number, again with an immediate answer, hence the second
    // wait.
    rc = SffCmdCloseTrackSession(&ctx->command, 1, 1, static_cast<BYTE>(ctx->trackNumber));
    if (rc) return rc;
    return SffWaitBdDone(ctx);
}

DWORD SffEndTrackBd(DrvSffContext* ctx) {
    if (ctx->bdRMedium) return SffEndTrackBdR(ctx);
    ctx->writeState = 6;
    return 0;
}

// Tells whether the session is closed by a command of its own before the disc is finalized. The
// drives named here, matched by type and product together, go straight to finalizing.
DWORD SffBdNeedsSessionClose(const DrvSffContext* ctx) {
    if (ctx->driveType == 146 && (SffProductBegins(ctx, "iHBS112   2") || SffProductBegins(ctx, "iHBS212   2")))
        return 0;
    if (ctx->driveType == 160 && SffProductBegins(ctx, "BD RW BD-5300S")) return 0;
    return 1;
}

namespace {

DWORD CloseAndWait(DrvSffContext* ctx, BYTE function) {
    const DWORD rc = SffCmdCloseTrackSession(&ctx->command, 1, function, 0);
    if (rc) return rc;
    return SffWaitBdDone(ctx);
}

}  // namespace

DWORD SffEndSessionBdR(DrvSffContext* ctx) {
    if (ctx->writeState != 6) return 0;
    // The state moves on before the commands are sent, so a second call does nothing even if the
    // closing failed.
    ctx->writeState = 8;
    // Function 2 closes the session and leaves the disc open for more; function 6 at the end
    // finalizes it. Each must be finished before the next is sent, which is why CloseAndWait
    // polls.
    if (ctx->writeDescription.keepOpen) return CloseAndWait(ctx, 2);
    if (SffBdNeedsSessionClose(ctx)) {
        const DWORD rc = CloseAndWait(ctx, 2);
        if (rc) return rc;
    }
    return CloseAndWait(ctx, 6);
}

DWORD SffEndSessionBd(DrvSffContext* ctx) {
    if (ctx->bdReMedium) return SffEndSessionBdRe(ctx);
    if (ctx->bdRMedium) return SffEndSessionBdR(ctx);
    // Closing is provided for BD-RE and BD-R only; another BD ends with this error.
    return kSffErrNoFormatCapacity;
}

// ---- Erasing -----------------------------------------------------------------------------------------

namespace {

// The one-track session the erasing runs write through, on a track entry of its own.
struct LocalSession {
    // Points the context at a track entry inside this object, which describes one track of
    // 2048-byte blocks, and sets the state to that of a session not yet started.
    explicit LocalSession(DrvSffContext* c) : ctx(c) {
        row.trackKind = 1;
        row.sourceBlockSize = 2048;
        ctx->writeState = 1;
        ctx->eraseProgress = 0;
        ctx->trackTable = &row;
        ctx->writeDescription.trackCount = 1;
        ctx->writeDescription.firstTrackNumber = 1;
        ctx->writeDescription.keepOpen = 0;
    }
    // The entry goes away with this object, so the context must not keep its address. The earlier
    // table is not restored.
    ~LocalSession() { ctx->trackTable = nullptr; }
    DrvSffContext* ctx;
    SffTrackRow row{};
};

DWORD LastLba(DrvSffContext* ctx, DWORD* last) {
    BYTE answer[8] = {};
    const DWORD rc = SffCmdReadCapacity(&ctx->command, answer);
    // READ CAPACITY returns the address of the last block, not the number of blocks.
    if (rc == 0) *last = plat::GetBe32(answer);
    return rc;
}

DWORD WriteZeros(DrvSffContext* ctx, DWORD address, WORD count, BYTE* zeros, bool write12Flag40) {
    DWORD rc = 0;
    for (DWORD tries = 0; tries < kSffBusyRetryMax; ++tries) {
        rc = write12Flag40 ? SffCmdWrite12Flag40(&ctx->command, address, count, zeros)
                           : SffCmdWrite10(&ctx->command, 0, address, count, zeros);
        if (!SffSenseIs(ctx, rc, 0x08)) break;
        if (SffLoopTick(ctx)) return kSffErrCancelled;
        SffSleep(50);
    }
    return rc;
}

DWORD ZeroFill(DrvSffContext* ctx, DWORD limit, WORD run, bool write12Flag40) {
    DWORD last = 0;
    DWORD rc = LastLba(ctx, &last);
    if (rc) return rc;
    // The loop covers blocks 0 to total - 1 and the last block is written separately. With a last
    // address of 1000, no lower limit and runs of 16, that is 62 full runs, one of 8 blocks, and
    // then block 1000.
    const DWORD total = limit < last ? limit : last;
    // The generic build sets the fastest CD speed where the others send SET STREAMING.
    const bool cdSpeed = SffActiveProfile().bdReFillByCdSpeed;
    rc = cdSpeed ? SffCmdSetCdSpeed(&ctx->command, 0xFFFF, 0xFFFF) : SffBdSetStreamingRange(ctx, 65535, 65535, 0, total);
    LocalSession session(ctx);
    std::unique_ptr<BYTE[]> zeros(new (std::nothrow) BYTE[run * 2048u]());
    if (!zeros) return rc;
    rc = SffStartSessionBdRe(ctx);
    if (rc == 0) rc = SffBeginTrackBdRe(ctx);
    if (rc) return rc;
    // Sent again after the session and track start, so that the top speed is the last setting made
    // before the zeros.
    if (cdSpeed)
        SffCmdSetCdSpeed(&ctx->command, 0xFFFF, 0xFFFF);
    else
        SffBdSetStreamingRange(ctx, 65535, 65535, 0, total);
    // WriteZeros bypasses the block writing functions that normally move the state, so 5 and later
    // 6 are set by hand.
    ctx->writeState = 5;
    for (DWORD done = 0; done < total;) {
        const WORD n = static_cast<WORD>(total - done < run ? total - done : run);
        rc = WriteZeros(ctx, done, n, zeros.get(), write12Flag40);
        if (rc) return rc;
        done += n;
        ctx->eraseProgress = static_cast<WORD>(SffPercent(total, done));
    }
    WriteZeros(ctx, last, 1, zeros.get(), write12Flag40);
    ctx->writeState = 6;
    return SffEndSessionBdRe(ctx);
}

}  // namespace

DWORD SffBdReZeroFill16(DrvSffContext* ctx, DWORD limit) { return ZeroFill(ctx, limit, 16, false); }

DWORD SffBdReZeroFill32(DrvSffContext* ctx, DWORD limit) { return ZeroFill(ctx, limit, 32, true); }

// Type 0 formats the disc and, unless it was empty before, fills it with zeros; any other type is
// the quick erase.
DWORD SffBlankBdRe(DrvSffContext* ctx, DWORD type) {
    if (!ctx) return kSffErrHostAdapter;
    if (type == 0) {
        ctx->eraseProgress = 0;
        SffMediaInfo3 medium{};
        DWORD rc = SffGetBdReMediaInfo(ctx, &medium);
        if (rc) return rc;
        BYTE info[30] = {};
        // Taken before the format, because it decides afterwards whether zeros are needed. Status
        // 0 means an empty disc; if the information cannot be read, the disc counts as used.
        const bool blank = SffReadDiscInfo(ctx, sizeof(info), info) == 0 && (info[2] & 3) == 0;
        BYTE head[12] = {};
        rc = SffCmdReadFormatCapacities(&ctx->command, head, sizeof(head));
        if (rc) return rc;
        // The first request only serves to learn the list length; the second fetches the 4-byte
        // header and the whole list.
        const DWORD listLength = head[3];
        std::unique_ptr<BYTE[]> list(new (std::nothrow) BYTE[listLength + 4]());
        if (!list) return kSffErrNoMemory;
        rc = SffCmdReadFormatCapacities(&ctx->command, list.get(), static_cast<WORD>(listLength + 4));
        if (rc) return rc;
        const BYTE* chosen = nullptr;
        // Entries are 8 bytes behind the header. A list of 24 bytes gives entries at 4, 12 and 20,
        // the last ending at 28, the end of the buffer.
        for (DWORD i = 0; i < (listLength + 4) / 8 && 4 + 8 * i + 8 <= listLength + 4; ++i) {
            const BYTE* e = list.get() + 4 + 8 * i;
            // Descriptor types 1 and 2 describe the unformatted or current capacity, not a format
            // to choose, so the first entry of another kind is taken.
            if (e[4] == 1 || e[4] == 2) continue;
            chosen = e;
            break;
        }
        if (!chosen) return 0;
        // Header of the format parameters: 82h sets the options-valid and immediate bits, and 8 is
        // the length of the descriptor that follows. Its block count is copied from the chosen
        // entry.
        BYTE param[12] = {0x00, 0x82, 0x00, 0x08};
        SffMemCopy(chosen, param + 4, 4);
        param[8] = 0x00;
        param[9] = 0x00;
        param[10] = 0x50;
        param[11] = 0x00;
        rc = SffCmdFormatUnit(&ctx->command, 0x11, param, sizeof(param));
        if (rc) return rc;
        DWORD round = 0;
        for (;; ++round) {
            SffSleep(3000);
            rc = SffCmdTestUnitReady(&ctx->command);
            if (rc == 0) break;
            // The format runs on after the command returns. Polling goes on only while the drive
            // reports not ready, for at most 1800 rounds of 3 seconds, or 90 minutes.
            if (!NotReady(ctx, rc) || round + 1 >= kSffBdWaitMaxRounds) return rc;
        }
        if (blank) return 0;
        // The limit of FFFFFFFFh leaves the disc's own last address as the bound. Type 116 is
        // filled in flagged runs of 32 unless the profile fills by CD speed; the others use
        // WRITE(10) in runs of 16.
        return ctx->driveType == 116 && !SffActiveProfile().bdReFillByCdSpeed ? SffBdReZeroFill32(ctx, 0xFFFFFFFFu) : SffBdReZeroFill16(ctx, 0xFFFFFFFFu);
    }
    // Quick erase: zeros over the first 320 blocks (the volume structures) and the last.
    DrvSFFSetIOBlockSize(ctx, 2048);
    {
        BYTE block16[2048];
        SffCmdRead10(&ctx->command, 16, 1, block16);
    }
    DWORD last = 0;
    DWORD rc = LastLba(ctx, &last);
    if (rc) return rc;
    LocalSession session(ctx);
    std::unique_ptr<BYTE[]> zeros(new (std::nothrow) BYTE[16 * 2048]());
    if (!zeros) return 0;
    rc = SffStartSessionBdRe(ctx);
    if (rc == 0) rc = SffBeginTrackBdRe(ctx);
    if (rc) return rc;
    ctx->writeState = 5;
    // Twenty runs of 16 blocks; progress counts the run just written, so it goes from 5 to 100
    // percent.
    for (DWORD done = 0; done < 320; done += 16) {
        rc = WriteZeros(ctx, done, 16, zeros.get(), false);
        if (rc) return rc;
        ctx->eraseProgress = static_cast<WORD>(SffPercent(320, done + 16));
    }
    WriteZeros(ctx, last, 1, zeros.get(), false);
    ctx->writeState = 6;
    return SffEndSessionBdRe(ctx);
}

DWORD DrvSFFIsPacketBD(DrvSffContext* ctx, WORD* flag) {
    if (!ctx || !flag) return kSffErrHostAdapter;
    *flag = 0;
    const DWORD p = Profile(ctx);
    if (p != 0x41 && p != 0x42 && p != 0x43) return 0;
    BYTE info[30] = {};
    if (SffReadDiscInfo(ctx, sizeof(info), info)) return 0;
    // An empty disc holds no packets, so the flag stays 0 and no track is read.
    if ((info[2] & 3) == 0) return 0;
    // Bits 2 and 3 give the state of the last session, where 3 is complete. On these types an
    // unfinished session counts as packet writing: 05h sets the flag, 0Eh does not.
    if (SffTypeIn(ctx->driveType, {80, 115, 133, 137, 142, 152, 155, 161}) && ((info[2] >> 2) & 3) < 3) *flag = 1;
    BYTE track[28] = {};
    if (SffReadTrackInfo(ctx, 1, 1, sizeof(track), track)) return 0;
    // Bit 5 of byte 6 marks track 1 as written in packets. If the track cannot be read, the answer
    // from the session state stands.
    if (track[6] & 0x20) *flag = 1;
    return 0;
}

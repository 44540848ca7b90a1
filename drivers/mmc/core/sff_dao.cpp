// Disc-at-once CD writing: the cue-sheet way (SEND CUE SHEET, CD-Text in the lead-in) and
// the raw way, where the raw writer builds every sector and its sub-channel.
#include <cstring>
#include <new>

#include "drivers/mmc/core/sff_bdwrite.h"
#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_ddcd.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "platform/base/byteorder.h"
#include "platform/scsi/sense.h"

namespace {

// Writes a CD in one pass, either by sending a cue sheet and then the blocks, or by letting a raw
// writer build the sectors. The calls go start session, then for each track new track, write and
// end track, and at last end session; BD, DDCD and DVD media are handed on at the top of each.
// writeState carries the progress: 3 session started, 4 track opened, 5 blocks flowing, 6 track
// ended, 8 closing. A rawWriter in the context marks the raw way for the later calls, and
// nextWriteAddress moves on after accepted writes.
const SffTrackRow& Row(const DrvSffContext* ctx, int i) { return ctx->trackTable[i]; }
// Both parts count wherever a pre-gap is written, described or skipped, so the cue sheet and the
// blocks that follow it agree.
DWORD Pregap(const SffTrackRow& r) { return r.pregap + r.pregapExtra; }

// Builds the control bits in the upper half of the byte and leaves the lower half zero for the
// caller, which adds the ADR value 1. A data track with copying permitted gives 60h here and 61h
// in the sheet; the 10h bit is taken for audio alone.
BYTE CueControl(const DrvSffContext* ctx, const SffTrackRow& r) {
    BYTE c = r.trackKind == 0 ? ((r.controlFlags & 0x10) ? 0x10 : 0x00) : 0x40;
    if ((r.controlFlags & 0x08) && SffCueCopyBitAllowed(ctx)) c |= 0x20;
    return c;
}

// The form must describe what DrvSFFWriteContinueDO will send. A kind 1 track from 2352-byte
// sectors is 11h, but on a repacking drive the same track goes out as 2048 bytes and is 10h.
BYTE CueForm(const DrvSffContext* ctx, const SffTrackRow& r) {
    if (r.trackKind == 0) return 0x00;
    const bool raw = r.sourceBlockSize == 2352 && !SffDaoRepacks(ctx);
    return r.trackKind == 1 ? (raw ? 0x11 : 0x10) : (raw ? 0x21 : 0x20);
}

// The address is signed because a first pre-gap lies below zero; the cast sends -150 as FFFFFF6Ah.
// A failed write leaves the address where it was.
DWORD WriteRun(DrvSffContext* ctx, DWORD blocks, BYTE* data) {
    const DWORD rc = SffWriteBlocks(ctx, static_cast<DWORD>(ctx->nextWriteAddress), blocks, data);
    if (rc == 0) ctx->nextWriteAddress += static_cast<LONG>(blocks);
    return rc;
}

}  // namespace

// ---- The raw way ------------------------------------------------------------------------------

DWORD SffSetupRawWriteParams(DrvSffContext* ctx, DWORD cdText) {
    BYTE buf[72] = {};
    DWORD rc = SffCmdModeSense10(&ctx->command, 0x05, buf, 60);
    if (rc) return rc;
    // The sensed header is sent back as the header of MODE SELECT, where the mode data length is
    // reserved and has to be zero. Byte 2 is kept.
    for (int i : {0, 1, 3, 4, 5, 6, 7}) buf[i] = 0;
    BYTE* p = buf + 8;
    // Replaces the whole byte: 03h is the raw write type, and 10h makes it a simulation.
    p[2] = static_cast<BYTE>(0x03 | (ctx->writeSettings.testWrite ? 0x10 : 0));
    SffDriveInfo3 info{};
    // The same capability test as in SffSetupSessionWriteParams. The two top bits of linkCounter
    // are set whenever it passes, even if underrun protection itself is switched off.
    if (DrvSFFGetDriveInfo3(ctx, &info) == 0 && (info.capsB & (1u << 26)) && !(info.capsA & (1u << 20))) {
        if (ctx->underrunFree) p[2] |= 0x40;
        ctx->linkCounter |= 0xC0000000u;
    }
    // The track bits come from the row at trackIndex, so the index must be valid before this page
    // is built; a session without tracks sends zero bits.
    const SffTrackRow* row = ctx->writeDescription.trackCount > 0 ? &Row(ctx, ctx->trackIndex) : nullptr;
    BYTE b3 = 0;
    if (row) {
        if (row->controlFlags & 0x10) b3 |= 0x01;
        if (row->controlFlags & 0x08) b3 |= 0x02;
        if (row->trackKind != 0) b3 |= 0x04;
        if (row->controlFlags & 0x20) b3 |= 0x08;
        if (row->trackFlags & 0x01) b3 |= 0x10;
    }
    p[3] = b3;
    // Block type and transfer size belong together: type 3 carries the full P-W sub-channel that
    // CD-Text needs, type 1 just the Q form. The next line sets the matching stride, from which
    // the byte count of each write follows.
    p[4] = cdText ? 3 : 1;
    DrvSFFSetIOBlockSize(ctx, static_cast<WORD>(cdText ? kSffRawStridePW : kSffRawStrideQ));
    p[8] = SffSessionFormatByte(ctx, p[8]);
    for (int i : {5, 6, 7, 9, 16, 30, 32, 45, 47}) p[i] = 0;
    // Sent without the save bit, so the page applies to the current settings.
    return SffCmdModeSelect10(&ctx->command, 0, buf, 60);
}

DWORD SffStartRawDaoSession(DrvSffContext* ctx) {
    ctx->dvdPath = 0;
    ctx->writeState = 3;
    // Set ahead of the write parameters, which read the track row at this index.
    ctx->trackIndex = 0;
    ctx->trackNumber = static_cast<DWORD>(ctx->writeDescription.firstTrackNumber);
    const SffWriteDescription& d = ctx->writeDescription;
    // CD-Text counts as present when the flag, the pack count and the pack pointer are all there;
    // this chooses the block type and stride for the whole session.
    const DWORD cdText = d.cdTextPresent && d.cdTextPackCount && d.cdTextPacks ? 1 : 0;
    DWORD rc = SffSetupRawWriteParams(ctx, cdText);
    if (rc) return rc;
    rc = DrvSFFSetSpeed(ctx, ctx->writeSettings.speedCode);
    if (rc) return rc;
    LONG leadInStart = 0, nwa = 0;
    DWORD leadInTime = 0, leadInLength = 0;
    rc = SffGetSessionStart(ctx, &leadInStart, &leadInTime, &leadInLength, &nwa);
    if (rc) return rc;
    // Writing begins with the lead-in, at a negative address. With a lead-in at 97:00:00 it starts
    // at -13650 and runs 13500 blocks, which leaves the address at -150, the start of the first
    // pre-gap.
    ctx->nextWriteAddress = leadInStart;
    SffRawWriter* w = new (std::nothrow) SffRawWriter;
    if (!w) return kSffErrNoMemory;
    SffRawWriterInit(w);
    rc = SffRawWriterOpen(w, leadInTime, &ctx->writeDescription, ctx->trackTable, 30);
    // The context does not own the writer yet, so a failed open has to free it here.
    if (rc) {
        SffRawWriterFree(w);
        delete w;
        return rc;
    }
    // From here on the context owns the writer, even if the lead-in below fails, and
    // SffFinishDaoSession is what releases it.
    ctx->rawWriter = w;
    // The second argument selects the area the writer builds: 0 for the lead-in, 1 for a pre-gap,
    // 2 for track data and 3 for the lead-out.
    SffRawWriterSetMode(w, 0, 0, 0, 0);
    return SffWriteRawRuns(ctx, leadInLength, 25, nullptr, 0);
}

DWORD SffFinishDaoSession(DrvSffContext* ctx) {
    ctx->writeState = 8;
    SffRawWriter* w = ctx->rawWriter;
    DWORD leadOutError = 0;
    // A simulated session ends without a lead-out but still goes through the flush, the page and
    // the cleanup.
    if (w && !ctx->writeSettings.testWrite) {
        // The lead-out keeps the sector kind, block size and track number of the last track
        // written. It is 6750 blocks, 90 seconds at 75 a second, sent in runs of 20.
        SffRawWriterSetMode(w, 3, w->sectorKind, w->sourceBlockSize, w->trackNumber);
        // A failed lead-out run ends the loop and is the session's error: dropped, it would report
        // a disc without its lead-out as written.
        leadOutError = SffWriteRawRuns(ctx, 6750, 20, nullptr, 0);
    }
    // The flush is sent even after a failed lead-out, so blocks already accepted are not left in
    // the cache. A flush or wait error takes precedence over the lead-out error.
    DWORD rc = SffCmdSyncCache(&ctx->command, 0x02, 0, 0);
    if (rc == 0) rc = SffWaitUntilDone(ctx, 0);
    if (rc == 0) rc = leadOutError;
    SffSetSessionCloseParams(ctx);
    SffSleep(2000);
    if (w) {
        SffRawWriterFree(w);
        delete w;
        // The later calls choose their way by this pointer; left set, it would send the next
        // cue-sheet session to a writer that has been freed.
        ctx->rawWriter = nullptr;
    }
    if (ctx->driveType == 167 && rc == 0) {
        // SffSetupRawWriteParams reads the test flag from the context, so the flag is borrowed to
        // send the page as test, real and test again, and then put back. The results of these
        // pages do not change the session's code.
        const DWORD keep = ctx->writeSettings.testWrite;
        for (DWORD v : {1u, 0u, 1u}) {
            ctx->writeSettings.testWrite = v;
            SffSetupRawWriteParams(ctx, ctx->writeDescription.cdTextPresent);
        }
        ctx->writeSettings.testWrite = keep;
        if (SffProductBegins(ctx, "DVD8631")) SffCycleTray(ctx);
    }
    return rc;
}

// The first track comes from state 3 with the index already on it; a later one comes from state 6
// and steps forward. In any other state nothing changes and 0 is returned.
DWORD SffBeginDaoTrack(DrvSffContext* ctx) {
    if (ctx->writeState != 3 && ctx->writeState != 6) return 0;
    if (ctx->writeState == 6) {
        // Tested before the counters move: with three tracks, index 2 is the last, and a request
        // for a fourth leaves index and number as they are.
        if (ctx->trackIndex + 1 >= ctx->writeDescription.trackCount) return kSffErrHostAdapter;
        ++ctx->trackNumber;
        ++ctx->trackIndex;
    }
    ctx->trackBlocksWritten = 0;
    // State 4 tells the next write that it is the first of its track and has to deal with the
    // pre-gap.
    ctx->writeState = 4;
    return 0;
}

DWORD SffWriteDaoBlocks(DrvSffContext* ctx, WORD blocks, BYTE* data) { return SffWriteRawDaoBlocks(ctx, blocks, data); }

// Sends no command. State 6 is what allows SffBeginDaoTrack to step to the next track.
DWORD SffEndDaoTrack(DrvSffContext* ctx) {
    ctx->writeState = 6;
    return 0;
}

// ---- Raw runs ------------------------------------------------------------------------------

DWORD SffWriteRawRuns(DrvSffContext* ctx, DWORD total, DWORD run, const BYTE* data, DWORD sourceStep,
                      const SffRawRunStyle* style) {
    SffRawWriter* w = ctx->rawWriter;
    // A style brings its own error code for a missing writer and its own write function; without
    // one the CD defaults apply.
    if (!w) return style ? style->wrongState : kSffErrHostAdapter;
    const bool plain = SffActiveProfile().rawRunsByWrite10;
    while (total) {
        // A pre-gap of 150 blocks in runs of 20 goes out as seven full runs and one of 10. A total
        // of 0 never enters the loop and succeeds.
        const DWORD n = total < run ? total : run;
        // With null data the writer makes the sectors itself, as it does for lead-in, generated
        // pre-gap and lead-out.
        BYTE* out = SffRawWriterFill(w, data, n);
        if (!out) return kSffErrNoMemory;
        const DWORD address = static_cast<DWORD>(ctx->nextWriteAddress);
        // The style's function wins over the profile's plain WRITE(10), and SffWriteBlocks is the
        // default.
        const DWORD rc = style  ? style->write(ctx, address, n, out)
                         : plain ? SffCmdWrite10(&ctx->command, 0, address, static_cast<WORD>(n), out)
                                 : SffWriteBlocks(ctx, address, n, out);
        if (rc) return rc;
        ctx->nextWriteAddress += static_cast<LONG>(n);
        // The source advances by the caller's sector size, which differs from the size of the
        // finished sectors in out: they carry the sub-channel as well.
        if (data) data += static_cast<size_t>(n) * sourceStep;
        total -= n;
    }
    return 0;
}

DWORD SffWriteRawDaoBlocks(DrvSffContext* ctx, WORD blocks, BYTE* data, const SffRawRunStyle* style) {
    SffRawWriter* w = ctx->rawWriter;
    if (!w) return style ? style->wrongState : kSffErrHostAdapter;
    if (!ctx->trackTable || ctx->trackIndex < 0 || ctx->trackIndex >= ctx->writeDescription.trackCount)
        return kSffErrHostAdapter;
    const SffTrackRow& row = Row(ctx, ctx->trackIndex);
    const DWORD kind = row.trackKind == 0 ? 0x00 : row.trackKind == 1 ? 0x10 : 0x11;
    // Counts from the place in the track table, not from the session's first track number.
    const WORD trackNo = static_cast<WORD>(ctx->trackIndex + 1);
    // A row without a source size is stepped through in full 2352-byte sectors.
    const DWORD step = row.sourceBlockSize ? row.sourceBlockSize : 2352;
    if (ctx->writeState == 4) {
        // Marks the track as flowing before the pre-gap is written, so a later call does not start
        // the pre-gap again.
        ctx->writeState = 5;
        ctx->pendingPregap = 0;
        // Without flag 04h the source holds no pre-gap and the writer generates it here; with the
        // flag the caller's own blocks begin with it and are counted off below.
        if (!(row.trackFlags & 0x04)) {
            SffRawWriterSetMode(w, 1, kind, row.sourceBlockSize, trackNo);
            const DWORD rc = SffWriteRawRuns(ctx, Pregap(row), 20, nullptr, 0, style);
            if (rc) return rc;
            SffRawWriterSetMode(w, 2, kind, row.sourceBlockSize, trackNo);
        } else {
            ctx->pendingPregap = Pregap(row);
            SffRawWriterSetMode(w, ctx->pendingPregap ? 1 : 2, kind, row.sourceBlockSize, trackNo);
        }
    } else if (ctx->writeState != 5) {
        return style ? style->wrongState : 0;
    }
    // A null pointer is fine for a call with 0 blocks, which can still have written the generated
    // pre-gap.
    if (!data && blocks) return kSffErrHostAdapter;
    DWORD left = blocks;
    if (ctx->pendingPregap) {
        // A call may straddle the end of the pre-gap. With 150 pending and calls of 32 blocks,
        // four calls leave 22; the fifth sends 22 blocks as pre-gap, switches the writer to track
        // data and sends the other 10.
        const DWORD n = left < ctx->pendingPregap ? left : ctx->pendingPregap;
        const DWORD rc = SffWriteRawRuns(ctx, n, 20, data, step, style);
        if (rc) return rc;
        ctx->pendingPregap -= n;
        data += static_cast<size_t>(n) * step;
        left -= n;
        if (ctx->pendingPregap == 0) SffRawWriterSetMode(w, 2, kind, row.sourceBlockSize, trackNo);
    }
    const DWORD rc = SffWriteRawRuns(ctx, left, 20, data, step, style);
    // Counts the caller's blocks, including a pre-gap they contain, but not one generated by the
    // writer. A call that fails part way adds nothing.
    if (rc == 0) ctx->trackBlocksWritten += blocks;
    return rc;
}

// ---- Drive-type tests ------------------------------------------------------------------------

DWORD SffUsesRawDao(const DrvSffContext* ctx) {
    // Decides the way for the whole session. Type 89 takes the raw way unless its product name has
    // 5232X at offset 6.
    if (ctx->driveType == 89) return SffProductAt(ctx, 6, "5232X") ? 0 : 1;
    return SffTypeIn(ctx->driveType, {19, 21, 34, 37, 42, 48, 50, 96, 102, 121, 145, 154, 167}) ? 1 : 0;
}

// Tells whether sectors are cut down before they are sent. CueForm and DrvSFFWriteContinueDO both
// ask, and they must get the same answer, or the cue sheet would announce another form than the
// blocks have.
DWORD SffDaoRepacks(const DrvSffContext* ctx) {
    if (ctx->driveType == 46) return SffProductAt(ctx, 11, "175") ? 1 : 0;
    if (ctx->driveType == 62) return SffProductAt(ctx, 6, "09") ? 1 : 0;
    return SffTypeIn(ctx->driveType, {12, 40, 53, 77, 80, 84, 94, 95, 109, 112, 114, 119, 130, 131, 132, 136, 137,
                                      139, 140, 141, 147, 152, 161, 163, 166})
               ? 1
               : 0;
}

// The 4240 test applies to type 65 alone and comes before the profile's shortcut. The 4241 test
// applies to a drive of any type.
DWORD SffCueCopyBitAllowed(const DrvSffContext* ctx) {
    if (ctx->driveType == 65 && SffProductAt(ctx, 12, "4240")) return 0;
    if (SffActiveProfile().copyBitRefusedByType65Only) return 1;
    if (ctx->driveType == 116 || SffProductAt(ctx, 12, "4241")) return 0;
    return 1;
}

// ---- Session start --------------------------------------------------------------------------

DWORD SffGetSessionStart(DrvSffContext* ctx, LONG* leadInStart, DWORD* leadInTime, DWORD* leadInLength,
                         LONG* nextWritable) {
    BYTE info[32] = {};
    DWORD rc = SffReadDiscInfo(ctx, 30, info);
    if (rc) return rc;
    // Minute, second and frame of the lead-in become frames: 97:00:00 is 436500, hence a length of
    // 13500 up to 100:00:00 and a start of -13650. The extra 150 is the two-second offset between
    // disc time and block addresses.
    const LONG t = (static_cast<LONG>(info[17]) * 60 + info[18]) * 75 + info[19];
    *leadInTime = static_cast<DWORD>(t);
    *leadInLength = static_cast<DWORD>(t > 450000 ? t - 450000 : 450000 - t);
    *leadInStart = t - 450150;
    BYTE track[28] = {};
    // Track FFh asks for the invisible track, whose bytes 12 to 15 hold the next writable address.
    rc = SffReadTrackInfo(ctx, 1, 0xFF, 28, track);
    if (rc) return rc;
    *nextWritable = static_cast<LONG>(plat::GetBe32(track + 12));
    return 0;
}

// Reads the write parameters page, changes it and sends it back. Some of the steps overrule
// earlier ones, so their order matters: the all-audio case follows the session format, and the
// pause argument follows the track's own pause.
DWORD SffSetupSessionWriteParams(DrvSffContext* ctx, DWORD pause) {
    const DWORD t = ctx->driveType;
    // Some drives have a longer page; the buffer holds 80 bytes, so the extra part may be at most
    // 20.
    const WORD length = static_cast<WORD>(60 + SffModePageExtraLength(ctx));
    BYTE buf[80] = {};
    DWORD rc = SffCmdModeSense10(&ctx->command, 0x05, buf, length);
    if (rc) return rc;
    for (int i : {0, 1, 3, 4, 5, 6, 7}) buf[i] = 0;
    BYTE* p = buf + 8;
    // Session-at-once is write type 2; the audio-master mode takes 8 when it is both requested and
    // supported.
    BYTE type = 0x02;
    if (ctx->amMode && SffHasAudioMasterMode(ctx)) type = 0x08;
    // The top three bits of the sensed byte are kept for now and settled below: the underrun rule
    // replaces them, or they are cleared.
    p[2] = static_cast<BYTE>((p[2] & 0xE0) | type | (ctx->writeSettings.testWrite ? 0x10 : 0));
    SffDriveInfo3 info{};
    bool ruled = false;
    // Puts 40h or nothing in place of the top three bits, depending on the setting, and records
    // that they are decided so that the fallback leaves them alone.
    auto underrun = [&] {
        if (ctx->underrunFree)
            p[2] = static_cast<BYTE>((p[2] & ~0xE0) | 0x40);
        else
            p[2] &= static_cast<BYTE>(~0xE0);
        ruled = true;
    };
    const bool infoOk = DrvSFFGetDriveInfo3(ctx, &info) == 0;
    if (infoOk && (info.capsB & (1u << 26)) && !(info.capsA & (1u << 20))) {
        underrun();
        ctx->linkCounter |= 0xC0000000u;
    }
    if (SffTypeIn(t, {68, 127, 103, 160, 69}) ||
        (t == 39 && (SffProductAt(ctx, 4, "78") || SffProductAt(ctx, 10, "78"))))
        underrun();
    // No rule applied, so whatever the drive had reported in these bits must not be sent back to
    // it.
    if (!ruled) p[2] &= static_cast<BYTE>(~0xE0);
    if (infoOk && (info.capsB & 0x80000000u))
        SffSetWriteParamsCd(ctx, ctx->underrunFree, t == 14 ? (ctx->writeSettings.testWrite ? 0 : 1) : 1);
    // C0h announces that another session may follow; 0 closes the disc with this one.
    p[3] = ctx->writeDescription.keepOpen ? 0xC0 : 0x00;
    // The page takes the current track's control bits on these drives (the BD recorder build
    // adds its type-116 recorders).
    if ((SffTypeIn(t, {9, 10, 11, 17, 19, 25, 43, 53, 55, 67, 77, 78, 80, 84, 94, 95, 109, 112, 119, 130, 131, 132,
                       136, 137, 139, 141, 147, 152, 161, 163, 166}) ||
         (t == 116 && SffActiveProfile().bdRecorderFlow)) &&
        ctx->trackTable && ctx->writeDescription.trackCount > 0) {
        const SffTrackRow& r = Row(ctx, ctx->trackIndex);
        // Types 9 and 10 are in the list for the other control bits but do not take this one.
        if ((r.controlFlags & 0x10) && !SffTypeIn(t, {9, 10})) p[3] |= 0x01;
        if (r.controlFlags & 0x08) p[3] |= 0x02;
        if (r.trackKind != 0) p[3] |= 0x04;
        if (r.controlFlags & 0x20) p[3] |= 0x08;
        if (r.trackFlags & 0x01) p[3] |= 0x10;
        p[4] = r.trackKind == 1 ? 8 : r.trackKind == 2 ? 13 : 0;
        if (r.trackKind == 0) {
            // The pause of an audio track is its pre-gap.
            const DWORD pregap = Pregap(r);
            // The length is stored high byte first, so 150 blocks become 00h and 96h.
            p[14] = static_cast<BYTE>(pregap >> 8);
            p[15] = static_cast<BYTE>(pregap);
        }
    }
    p[8] = SffSessionFormatByte(ctx, p[8]);
    // On these drives a disc with audio tracks alone gets session format 0, whatever
    // SffSessionFormatByte chose; one data track is enough to keep that choice.
    if (SffTypeIn(t, {4, 16, 45, 46, 51, 104, 111, 115, 133, 142, 155})) {
        bool anyData = false;
        for (int i = 0; ctx->trackTable && i < ctx->writeDescription.trackCount; ++i)
            if (Row(ctx, i).trackKind != 0) anyData = true;
        if (!anyData) p[8] = 0;
    }
    // Overrides a track's own pre-gap with the standard 150 blocks, two seconds.
    if (pause) {
        p[14] = 0x00;
        p[15] = 0x96;
    }
    for (int i : {5, 6, 7, 9, 16, 30, 32, 45, 47}) p[i] = 0;
    // Drives with the page quirk get the save bit, the others do not.
    return SffCmdModeSelect10(&ctx->command, SffTypeModePageQuirk(t) ? 1 : 0, buf, length);
}

// An entry is eight bytes long, with its start as minute, second and frame in the last three.
void SffMakeCueEntry(BYTE* e, BYTE ctlAdr, BYTE track, BYTE index, BYTE dataForm, BYTE scms, LONG address) {
    e[0] = ctlAdr;
    e[1] = track;
    e[2] = index;
    e[3] = dataForm;
    e[4] = scms;
    BYTE m = 0, s = 0, f = 0;
    SffLbaToMsf(address, &m, &s, &f, 0);
    e[5] = m;
    e[6] = s;
    e[7] = f;
}

// Works in two passes over the tracks, one to count the entries and one to fill them. The
// conditions for catalog number, ISRC and pre-gap must be the same in both, or the second pass
// would run past the buffer or leave empty entries.
DWORD SffSendCueSheet(DrvSffContext* ctx, DWORD cdText, LONG start) {
    const DWORD t = ctx->driveType;
    const SffWriteDescription& d = ctx->writeDescription;
    if (!ctx->trackTable || d.trackCount <= 0) return kSffErrHostAdapter;
    // The product lists below name drives whose sheet goes out without the catalog number, without
    // the ISRCs or without both; the session is still written.
    bool catalogOn = true, isrcOn = true;
    const bool both = (t == 64 && SffProductAt(ctx, 11, "230A")) || (t == 116 && SffProductAt(ctx, 12, "H32N")) ||
                      (t == 166 && SffProductAt(ctx, 12, "L532"));
    if (SffTypeIn(t, {120, 158}) || (t == 99 && SffProductBegins(ctx, "CRW5232/AAO PRO")) || both) catalogOn = false;
    if (both || SffTypeIn(t, {76, 82, 85, 86, 91, 99, 113, 117, 118, 143, 157, 159}) ||
        (t == 23 && SffProductAt(ctx, 5, "16102")) || (t == 107 && SffProductAt(ctx, 5, "782")) ||
        (t == 166 && (SffProductAt(ctx, 12, "L802A") || SffProductAt(ctx, 12, "H653F") ||
                      SffProductBegins(ctx, "CDDVDW TS-H653R"))) ||
        (t == 146 && (SffProductBegins(ctx, "iHAS122   8") || SffProductBegins(ctx, "DVD A  DH20A4P") ||
                      SffProductBegins(ctx, "DVD A  DH16AAS") || SffProductBegins(ctx, "DVD A  DH16ABLH") ||
                      SffProductBegins(ctx, "DVD A  DH22A9P"))))
        isrcOn = false;
    const bool catalog = catalogOn && d.catalogNumber[0] != 0;
    // Lead-in and lead-out take one entry each and the catalog number two. With a catalog number
    // and two tracks that both have an ISRC and a pre-gap, the count is 4 + 2 * 4 = 12 entries, or
    // 96 bytes.
    DWORD count = 2 + (catalog ? 2 : 0);
    for (int i = 0; i < d.trackCount; ++i) {
        const SffTrackRow& r = Row(ctx, i);
        count += (isrcOn && r.isrc[0] ? 2 : 0) + (Pregap(r) ? 1 : 0) + 1;
    }
    BYTE* sheet = new (std::nothrow) BYTE[count * 8];
    if (!sheet) return kSffErrNoMemory;
    std::memset(sheet, 0, count * 8);
    BYTE* e = sheet;
    // The 13 digits do not fit one entry, so the first takes 7 and the second 6; the byte behind
    // the last digit stays zero.
    if (catalog) {
        e[0] = 0x02;
        std::memcpy(e + 1, d.catalogNumber, 7);
        e[8] = 0x02;
        std::memcpy(e + 9, d.catalogNumber + 7, 6);
        e += 16;
    }
    const bool firstControlTypes = SffTypeIn(t, {53, 77, 112, 131, 141, 147});
    // The lead-in entry. Its data form gains 40h when CD-Text will be written there.
    SffMakeCueEntry(e, firstControlTypes ? static_cast<BYTE>(CueControl(ctx, Row(ctx, 0)) | 1) : 0x01, 0, 0,
                    cdText ? 0x41 : 0x01, 0, -150);
    e += 8;
    LONG a = start;
    for (int i = 0; i < d.trackCount; ++i) {
        const SffTrackRow& r = Row(ctx, i);
        const BYTE number = static_cast<BYTE>(d.firstTrackNumber + i);
        const BYTE control = CueControl(ctx, r);
        const BYTE form = CueForm(ctx, r);
        const BYTE scms = (r.trackFlags & 0x01) ? 0x80 : 0x00;
        // Twelve ISRC characters are split 6 and 6 over two entries, which must stand ahead of the
        // track's index entries. The ADR value 3 marks them, with the copy bit under the same
        // drive rule as elsewhere.
        if (isrcOn && r.isrc[0]) {
            e[0] = static_cast<BYTE>(((r.controlFlags & 0x10) ? 0x13 : 0x03) |
                                     ((r.controlFlags & 0x08) && SffCueCopyBitAllowed(ctx) ? 0x20 : 0));
            e[1] = number;
            std::memcpy(e + 2, r.isrc, 6);
            e[8] = e[0];
            e[9] = number;
            std::memcpy(e + 10, r.isrc + 6, 6);
            e += 16;
        }
        // Index 0 exists when there is a pre-gap; otherwise the track begins directly with index
        // 1.
        if (Pregap(r)) {
            SffMakeCueEntry(e, static_cast<BYTE>(control | 1), number, 0, form, scms, a);
            e += 8;
            a += static_cast<LONG>(Pregap(r));
        }
        SffMakeCueEntry(e, static_cast<BYTE>(control | 1), number, 1, form, scms, a);
        e += 8;
        a += static_cast<LONG>(r.dataBlocks + r.postgap);
        // With flag 04h the data blocks already include the pre-gap, which was added above and has
        // to come off again. From -150, a pre-gap of 150 and 1150 blocks end at 1000, the same as
        // 1000 blocks without the flag.
        if (r.trackFlags & 0x04) a -= static_cast<LONG>(Pregap(r));
    }
    BYTE leadOutCtl = 0x01, leadOutForm = 0x01;
    if (firstControlTypes) {
        const SffTrackRow& last = Row(ctx, d.trackCount - 1);
        leadOutCtl = static_cast<BYTE>(CueControl(ctx, last) | 1);
        // The lead-out follows the last track on these drives: 01h after audio, 14h after kind 1
        // and 24h after kind 2.
        leadOutForm = last.trackKind == 0 ? 0x01 : last.trackKind == 1 ? 0x14 : 0x24;
    }
    // Track number AAh marks the lead-out, and the running address is by now the end of the last
    // track.
    SffMakeCueEntry(e, leadOutCtl, 0xAA, 1, leadOutForm, 0, a);
    const DWORD rc = SffCmdSendCueSheet(&ctx->command, sheet, count * 8);
    delete[] sheet;
    return rc;
}

// ---- Disc at once ----------------------------------------------------------------------------

namespace {

// The cue-sheet session start, with or without CD-Text in the lead-in: the session state and
// the audio-master page, the track count (its failure ends a session without CD-Text), the
// session start read (read once more for the retrying drive types), the session page, the
// speed and the cue sheet. Without CD-Text the second round repeats the track count and what
// follows it; with CD-Text it repeats the state and the page, and not the count.
DWORD StartCueSheetSession(DrvSffContext* ctx, bool cdText) {
    const DWORD t = ctx->driveType;
    const bool retrying = SffTypeIn(t, {91, 99, 117, 118, 157});
    DWORD rc = 0;
    bool pageSent = false;
    LONG leadInStart = 0;
    DWORD leadInTime = 0, leadInLength = 0;
    WORD tracks = 0;
    for (int pass = 0; pass < (retrying ? 2 : 1); ++pass) {
        if (pass == 0 || cdText) {
            ctx->writeState = 3;
            ctx->trackIndex = 0;
            ctx->currentWriteSpeed = 0;
            ctx->speedMonitor = 0;
            ctx->monitorMinute = 255;
            if (SffHasAudioMasterMode(ctx) && ctx->amMode) {
                rc = SffSetupSessionWriteParams(ctx, 0);
                if (rc) return rc;
                pageSent = true;
            }
        }
        if (pass == 0 || !cdText) {
            rc = DrvSFFGetNumTrack(ctx, &tracks);
            // With CD-Text a failed count does not end the session; the code of the session start
            // read replaces it.
            if (rc && !cdText) return rc;
        }
        // Numbering goes on from the tracks on the disc: after three of them the new session
        // begins with track 4.
        ctx->writeDescription.firstTrackNumber = static_cast<SHORT>(tracks + 1);
        ctx->trackNumber = tracks + 1u;
        const bool pageEachRound =
            SffActiveProfile().bdRecorderFlow
                ? t == 162
                : t == 146 && (SffProductAt(ctx, 11, "750") || SffProductAt(ctx, 11, "751"));
        if (SffTypeIn(t, {134, 165}) || pageEachRound) SffSetupSessionWriteParams(ctx, 1);
        LONG nwa = 0;
        rc = SffGetSessionStart(ctx, &leadInStart, &leadInTime, &leadInLength, &nwa);
        if (rc == 0) {
            // The first pre-gap starts 150 blocks ahead of the reported address, so 0 gives -150
            // and 11400 gives 11250. A negative address already includes it and is used as it is.
            ctx->nextWriteAddress = nwa == 0 ? -150 : (nwa > 0 ? nwa - 150 : nwa);
            break;
        }
    }
    if (rc) return rc;
    // The page has to reach the drive before speed and cue sheet; it is skipped when the
    // audio-master branch has sent it already.
    if (!pageSent) {
        rc = SffSetupSessionWriteParams(ctx, 0);
        if (rc) return rc;
    }
    rc = DrvSFFSetSpeed(ctx, ctx->writeSettings.speedCode);
    if (rc) return rc;
    rc = SffSendCueSheet(ctx, cdText ? 1 : 0, ctx->nextWriteAddress);
    if (rc == 0 && cdText) {
        // Kept until the first track's first write, when SffWriteCdTextLeadIn uses them up. They
        // are stored just for a sheet the drive has accepted.
        ctx->cdTextLeadInLength = leadInLength;
        ctx->cdTextLeadInStart = static_cast<DWORD>(leadInStart);
    }
    return rc;
}

}  // namespace

DWORD SffStartDaoSessionCdText(DrvSffContext* ctx) { return StartCueSheetSession(ctx, true); }

// Settles the way for the session. BD and DVD are tried first, and their helpers report through rc
// whether a session they took over has started; after that the drive type chooses between the raw
// writer and the cue sheet.
DWORD DrvSFFStartSessionDO(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    DWORD rc = 0;
    if (SffStartBdSessionIfBd(ctx, &rc)) return rc;
    if (SffStartDvdSessionIfDvd(ctx, &rc)) return rc;
    // A session without tracks has nothing to describe: its cue sheet would hold no track.
    if (!ctx->trackTable || ctx->writeDescription.trackCount <= 0) return kSffErrHostAdapter;
    if (SffUsesRawDao(ctx)) return SffStartRawDaoSession(ctx);
    SffSetVendorRecordingMode(ctx, ctx->variRecOn, ctx->variRecValue, 0);
    if (ctx->writeDescription.cdTextPresent) return SffStartDaoSessionCdText(ctx);
    return StartCueSheetSession(ctx, false);
}

DWORD SffWriteCdTextLeadIn(DrvSffContext* ctx) {
    const DWORD t = ctx->driveType;
    const SffWriteDescription& d = ctx->writeDescription;
    // The length is counted down as blocks are written, so a repeated call finds 0 and does
    // nothing.
    if (ctx->cdTextLeadInLength == 0) return 0;
    if (!d.cdTextPacks || d.cdTextPackCount == 0 || !ctx->workBuffer) return kSffErrHostAdapter;
    // The lead-in blocks are pure sub-channel: 96 bytes hold four packs of 24. The caller has to
    // set the track's block size again afterwards.
    DrvSFFSetIOBlockSize(ctx, 96);
    std::memset(ctx->workBuffer, 0, ctx->workBufferSize);
    // The odd remainder goes first so that the later runs are full: 13500 blocks begin with 20,
    // and 337 runs of 40 follow.
    DWORD run = ctx->cdTextLeadInLength % 40;
    if (run == 0) run = 40;
    if (SffTypeIn(t, {63, 84, 135})) run = ctx->workBufferSize / 96;
    if (SffTypeIn(t, {70, 101})) run = 30;
    if (SffTypeIn(t, {80, 132, 137, 152, 161})) run = 10;
    const DWORD firstRun = run;
    const DWORD maxRun = ctx->workBufferSize / 96;
    if (maxRun == 0) return kSffErrNoMemory;
    DWORD cursor = 0;
    bool first = true;
    while (ctx->cdTextLeadInLength) {
        DWORD n = run < ctx->cdTextLeadInLength ? run : ctx->cdTextLeadInLength;
        // Caps the run at what the work buffer holds, whichever rule above or below chose it.
        if (n > maxRun) n = maxRun;
        for (DWORD k = 0; k < 4 * n; ++k) {
            std::memcpy(ctx->workBuffer + k * 24, d.cdTextPacks + cursor * 24, 24);
            // The packs repeat in a ring, and the cursor carries over from run to run, so the
            // sequence has no break at a run's edge.
            if (++cursor == d.cdTextPackCount) cursor = 0;
        }
        DWORD rc = SffWriteBlocks(ctx, ctx->cdTextLeadInStart, n, ctx->workBuffer);
        // On type 146 a failed first write with 18 zero sense bytes counts as accepted; with any
        // sense data, or on a later run, the error stands.
        if (rc && t == 146 && first) {
            bool zero = true;
            for (int i = 0; i < 18; ++i) zero = zero && ctx->command.senseBuffer[i] == 0;
            if (zero) rc = 0;
        }
        if (rc) return rc;
        first = false;
        ctx->cdTextLeadInStart += n;
        ctx->cdTextLeadInLength -= n;
        run = SffTypeIn(t, {80, 132, 137, 152, 161}) ? 10 : SffTypeIn(t, {63, 70, 84, 101, 135}) ? firstRun : 40;
    }
    return 0;
}

// The media are tested in the same order as in the write and end calls, so a track stays on one
// path from start to end.
DWORD DrvSFFWriteNewTrackDO(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    if (ctx->bdMedium) return SffBeginTrackBd(ctx);
    if (SffOnDdcdPath(ctx)) return SffBeginTrack(ctx);
    if (SffOnDvdPath(ctx)) return SffStartTrackByMedia(ctx);
    if (ctx->rawWriter) return SffBeginDaoTrack(ctx);
    if (ctx->driveType == 62 && (SffProductAt(ctx, 6, "05") || SffProductAt(ctx, 6, "09"))) DrvSFFReady(ctx);
    // The cue-sheet way moves the state as the raw way does; no command is sent.
    return SffBeginDaoTrack(ctx);
}

// Gives back the caller's own pointer when the sectors already have the right size or are audio,
// and the shared work buffer otherwise. That buffer is overwritten by the next packed run, so the
// result must be sent before the next call.
BYTE* SffPackDaoBlocks(DrvSffContext* ctx, WORD blocks, BYTE* data) {
    const SffTrackRow& row = Row(ctx, ctx->trackIndex);
    DWORD size = 0;
    if (row.trackKind == 1 && row.sourceBlockSize != 2048) size = 2048;
    if (row.trackKind == 2 && row.sourceBlockSize != 2336) size = 2336;
    if (!size) return data;
    // Never pack past the work buffer: a run too long for it is refused by the caller.
    if (!ctx->workBuffer || static_cast<DWORD>(blocks) * size > ctx->workBufferSize) return nullptr;
    SffRepackSectors(data, row.sourceBlockSize, blocks, ctx->workBuffer, size, 16);
    return ctx->workBuffer;
}

DWORD DrvSFFWriteContinueDO(DrvSffContext* ctx, WORD blocks, BYTE* data) {
    if (!ctx) return kSffErrHostAdapter;
    if (ctx->bdMedium) return SffWriteBlocksBd(ctx, blocks, data);
    if (SffOnDdcdPath(ctx)) return SffWriteDdcdBlocks(ctx, blocks, data);
    if (SffOnDvdPath(ctx)) return SffWriteBlocksByMedia(ctx, blocks, data);
    if (ctx->rawWriter) return SffWriteDaoBlocks(ctx, blocks, data);
    // Outside an opened track the call does nothing and still returns 0.
    if (ctx->writeState != 4 && ctx->writeState != 5) return 0;
    const SffTrackRow& row = Row(ctx, ctx->trackIndex);
    const bool repack = SffDaoRepacks(ctx) != 0;
    if (ctx->writeState == 4) {
        // Comes before the state moves to 5. If the lead-in fails, the track stays in state 4 and
        // a later call goes on with the part of the lead-in still unwritten.
        if (ctx->trackIndex == 0 && ctx->writeDescription.cdTextPresent) {
            const DWORD rc = SffWriteCdTextLeadIn(ctx);
            if (rc) return rc;
        }
        WORD size = row.sourceBlockSize;
        if (repack && row.trackKind == 1) size = 2048;
        if (repack && row.trackKind == 2) size = 2336;
        ctx->writeState = 5;
        // Must follow the CD-Text lead-in, which left the block size at 96.
        DrvSFFSetIOBlockSize(ctx, size);
        if (!(row.trackFlags & 0x04) && Pregap(row)) {
            if (!ctx->workBuffer || ctx->workBufferSize < 2352) return kSffErrNoMemory;
            // The pre-gap's data form is the track's: zero blocks of its block size.
            std::memset(ctx->workBuffer, 0, ctx->workBufferSize);
            // Sized for the largest sector, so smaller ones fit as well. A buffer of 65536 bytes
            // would hold 27 and is limited to 20, which sends 150 blocks as seven runs of 20 and
            // one of 10.
            DWORD run = ctx->workBufferSize / 2352;
            if (run > 20) run = 20;
            for (DWORD left = Pregap(row); left;) {
                const DWORD n = left < run ? left : run;
                const DWORD rc = WriteRun(ctx, n, ctx->workBuffer);
                if (rc) return rc;
                left -= n;
            }
        }
    }
    if (!data && blocks) return kSffErrHostAdapter;
    DWORD rc;
    if (!repack) {
        rc = WriteRun(ctx, blocks, data);
        if (ctx->speedMonitor) SffSampleWriteSpeed(ctx);
    } else {
        BYTE* out = SffPackDaoBlocks(ctx, blocks, data);
        if (!out) return kSffErrNoMemory;
        rc = 0;
        // Repeats the same write while the drive answers not ready with a long write in progress
        // (02/04/08). Any other error ends the loop at once, and after kSffBusyRetryMax attempts
        // the last code is returned.
        for (DWORD tries = 0; tries < kSffBusyRetryMax; ++tries) {
            rc = SffUsesWrite10(ctx)
                     ? SffCmdWrite10(&ctx->command, 0, static_cast<DWORD>(ctx->nextWriteAddress), blocks, out)
                     : SffCmdWrite12(&ctx->command, 0, static_cast<DWORD>(ctx->nextWriteAddress), blocks, out);
            const BYTE* sense = ctx->command.senseBuffer;
            if (rc == 0 || !(plat::scsi::SenseKeyByte(sense) == 2 && plat::scsi::SenseAsc(sense) == 0x04 &&
                             plat::scsi::SenseAscq(sense) == 0x08))
                break;
        }
        // This path does not go through WriteRun, so it has to move the address itself.
        if (rc == 0) ctx->nextWriteAddress += blocks;
    }
    if (rc == 0) ctx->trackBlocksWritten += blocks;
    return rc;
}

DWORD DrvSFFEndTrackDO(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    if (ctx->bdMedium) return SffEndTrackBd(ctx);
    if (SffOnDdcdPath(ctx)) return SffFinishTrack(ctx);
    if (SffOnDvdPath(ctx)) return SffEndTrackByMedia(ctx);
    if (ctx->rawWriter) return SffEndDaoTrack(ctx);
    // Lets SffBeginDaoTrack step to the next track; the cue sheet has already told the drive where
    // this one ends.
    ctx->writeState = 6;
    return 0;
}

// Flushes the cache, takes the drive out of its session settings and then runs the extra steps of
// particular drives. The first error is the one returned, and the steps for particular drives do
// not alter it.
DWORD DrvSFFEndSessionDO(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    if (ctx->bdMedium) return SffEndSessionBd(ctx);
    if (SffOnDdcdPath(ctx)) return SffFinishSession(ctx);
    if (SffOnDvdPath(ctx)) return SffEndSessionByMedia(ctx);
    if (ctx->rawWriter) return SffFinishDaoSession(ctx);
    const DWORD t = ctx->driveType;
    const bool test = ctx->writeSettings.testWrite != 0;
    ctx->writeState = 8;
    if (t == 65 && SffProductAt(ctx, 12, "4320")) {
        SffCmdSyncCache(&ctx->command, 0x02, 0, 0);
        SffWaitUntilDone(ctx, 0);
    }
    DWORD rc;
    // These types get no flush command here and are just waited for.
    if (SffTypeIn(t, {15, 16, 45, 46, 51, 57, 65, 104, 111, 115, 133, 142, 155})) {
        rc = SffWaitUntilDone(ctx, 0);
    } else if (std::strncmp(ctx->vendorId, "LITE-ON", 7) == 0) {
        // Without the immediate bit the command returns when the flush is done, so no wait
        // follows.
        rc = SffCmdSyncCache(&ctx->command, 0, 0, 0);
    } else {
        rc = SffCmdSyncCache(&ctx->command, 0x02, 0, 0);
        // The wait only behind an accepted flush: a wait that succeeds would hide the failed flush.
        if (rc == 0) rc = SffWaitUntilDone(ctx, 0);
    }
    // In a simulation a failed flush or wait does not count; the drive gets two seconds and the
    // session goes on as successful.
    if (test && rc) {
        SffSleep(2000);
        rc = 0;
    }
    if ((t == 15 && SffProductAt(ctx, 13, "8") && test) || SffTypeIn(t, {57, 65, 116, 148}) ||
        (SffTypeIn(t, {16, 51, 46, 115, 155, 133, 142, 111, 104, 45}) && test))
        SffSleep(2000);
    SffVendorFinalize(ctx, 0, 1);
    const DWORD closeRc = SffSetSessionCloseParams(ctx);
    if (rc == 0) rc = closeRc;  // a page left in simulation is an error of the session
    if (rc == 0) DrvSFFSetSpeed(ctx, 255);
    // Types 114 and 140 cycle the tray, except for the listed products; a type 114 drive with 48
    // at offset 14 is exempt just with revision T500 in either case.
    if (SffTypeIn(t, {114, 140}) &&
        !(t == 114 && SffProductAt(ctx, 14, "48") && (std::strncmp(ctx->command.revision, "T500", 4) == 0 ||
                                                       std::strncmp(ctx->command.revision, "t500", 4) == 0)) &&
        !SffProductAt(ctx, 12, "L462") && !SffProductAt(ctx, 14, "24"))
        SffCycleTray(ctx);
    const DWORD keep = ctx->writeSettings.testWrite;
    // SffSetupSessionWriteParams takes the test flag from the context, so the flag is lent to each
    // value in turn and restored at the end. The results of these pages are not looked at.
    auto toggle = [&](std::initializer_list<DWORD> values) {
        for (DWORD v : values) {
            ctx->writeSettings.testWrite = v;
            SffSetupSessionWriteParams(ctx, 0);
        }
        ctx->writeSettings.testWrite = keep;
    };
    // At most one of these sequences runs: after a simulation on the 4522 the page ends as a real
    // write, on type 89 as well, and on the drives of the last branch as a test write.
    if (t == 116 && SffProductAt(ctx, 12, "4522") && test)
        toggle({0, 1, 0});
    else if (t == 89)
        toggle({1, 0});
    else if ((t == 160 && SffActiveProfile().ad190TestClose && (SffProductBegins(ctx, "DVD RW AD-5190A") || SffProductBegins(ctx, "DVD RW AD-7190A"))) ||
             SffTypeIn(t, {82, 91, 99, 113, 114, 117, 118, 143, 148, 157, 159}))
        toggle({1, 0, 1});
    if (t == 118 && (SffProductBegins(ctx, "COMBO SOHC-5236K") ||
                     (SffProductBegins(ctx, "COMBO SOHC-4836K") && std::strncmp(ctx->command.revision, "SKE4", 4) != 0)))
        SffCycleTray(ctx);
    if (SffActiveProfile().bdRecorderFlow && t == 141 && test &&
        (SffProductAt(ctx, 13, "205") || SffProductAt(ctx, 13, "206")))
        SffCycleTray(ctx);
    return rc;
}

// mmccommon writing: the choice of path by medium at session start, the CD paths (track at
// once, disc at once by cue sheet with CD-Text in the lead-in, disc at once raw through the
// core's raw writer), the DVD family, DDCD and BD paths through the core's routines, this
// build's waits and the recovery after an aborted write. No drive-type steps: the page and
// the commands are the same for every drive.
#include <cstring>
#include <new>
#include <vector>

#include "drivers/mmc/core/sff_bdwrite.h"
#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_ddcd.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/mmccommon/generic.h"
#include "drivers/mmc/mmccommon/writing.h"

namespace mmccommon {

namespace {

// Both parts count together in the cue sheet, in the pause field of the page and in the zero
// blocks written ahead of a track; these three have to agree or the addresses drift apart.
DWORD Pregap(const SffTrackRow& r) { return r.pregap + r.pregapExtra; }

// Null stands for a missing table or an index outside 0 to trackCount - 1. SetupCdPage then falls
// back to default page values, while the write routines return an error.
const SffTrackRow* RowAt(const DrvSffContext* ctx, int index) {
    if (!ctx->trackTable || index < 0 || index >= ctx->writeDescription.trackCount) return nullptr;
    return &ctx->trackTable[index];
}

// StartCueSession and WriteCueBlocks both ask this, so the lead-in form announced in the cue sheet
// and the packs written later follow the same answer. A flag without packs, or packs without a
// count, means no CD-Text.
bool CdTextOn(const DrvSffContext* ctx) {
    const SffWriteDescription& d = ctx->writeDescription;
    return d.cdTextPresent && d.cdTextPackCount && d.cdTextPacks;
}

// WRITE(10) at `address`, sent again at once while the drive reports it is becoming ready
// (2/04h, and ASCQ `ascq` when not negative); bounded, the last failure is returned.
DWORD WriteResend(DrvSffContext* ctx, DWORD address, DWORD count, BYTE* data, int ascq) {
    DWORD rc = 0;
    for (DWORD tries = 0; tries < kSffBusyRetryMax; ++tries) {
        rc = SffCmdWrite10(&ctx->command, 0, address, static_cast<WORD>(count), data);
        // Success and errors other than the awaited not-ready sense leave the loop at once. There
        // is no sleep between tries, so the bound is a number of commands and not a time.
        if (rc == 0 || !SffSenseIs(ctx, rc, ascq)) return rc;
    }
    return rc;
}

// The caller's disc-at-once blocks as the cue sheet announces them: Mode 1 as 2048-byte and
// Mode 2 as 2336-byte user data (repacked from raw sectors), audio as it is.
BYTE* PackDaoBlocks(DrvSffContext* ctx, WORD count, BYTE* data) {
    const SffTrackRow* row = RowAt(ctx, ctx->trackIndex);
    if (!row || row->trackKind == 0) return data;
    const DWORD size = row->trackKind == 1 ? 2048 : 2336;
    if (row->sourceBlockSize == size) return data;
    // The whole request must fit in one go: 16 Mode 1 blocks need 16 * 2048 = 32768 bytes.
    if (!ctx->workBuffer || static_cast<DWORD>(count) * size > ctx->workBufferSize) return nullptr;
    SffRepackSectors(data, row->sourceBlockSize, count, ctx->workBuffer, size, 16);
    return ctx->workBuffer;
}

enum PageKind { kTaoPage, kSessionPage, kRawPage, kRawTextPage };

// The write parameters page (5) for the CD paths, built from the track at `index`. The page is
// read and written with 60 bytes, and once more with 64 when the drive refuses the first.
DWORD SetupCdPage(DrvSffContext* ctx, int index, PageKind kind) {
    const GenericDriveState& s = State(ctx);
    const SffTrackRow* row = RowAt(ctx, index);
    DWORD rc = 0;
    // Only a refused MODE SELECT leads to the second length; a failing MODE SENSE returns at once.
    // The buffer is declared inside the loop, so the second pass starts again from what the drive
    // reports.
    for (WORD length : {WORD{60}, WORD{64}}) {
        BYTE buf[72] = {};
        rc = SffCmdModeSense10(&ctx->command, 0x05, buf, length);
        if (rc) return rc;
        // These are bytes of the 8-byte mode parameter header. The mode data length in bytes 0 and
        // 1 is reserved when the page is sent back, so it has to be zero.
        for (int i : {0, 1, 3, 4, 5, 6, 7}) buf[i] = 0;
        // From here p[n] is byte n of the page itself. This relies on the page following the
        // header directly, with no block descriptor between them.
        BYTE* p = buf + 8;
        const BYTE test = ctx->writeSettings.testWrite ? 0x10 : 0;
        // The low bits hold the write type: 1 track at once, 2 session at once, 3 raw. A session
        // page with test write on gives 0x12.
        p[2] = static_cast<BYTE>((kind == kTaoPage ? 1 : kind == kSessionPage ? 2 : 3) | test);
        // Bit 0x40 turns on the drive's buffer underrun protection; the mask 0x1F keeps the write
        // type and the test bit. A protected track-at-once test write ends as 0x51.
        auto underrun = [&] {
            if (ctx->underrunFree)
                p[2] |= 0x40;
            else
                p[2] &= 0x1F;
        };
        if (kind == kTaoPage) {
            // Either of the two capability bits is enough for the underrun setting, but
            // SffSetWriteParamsCd below needs the top one.
            if (s.capWord2 & 0x84000000u) {
                underrun();
                // Sets the two top bits and leaves the lower 30 alone. Doing it at the first track
                // is enough, as the OR is not undone for later tracks here.
                if (index == 0) ctx->linkCounter |= 0xC0000000u;
            }
            if (s.capWord2 & 0x80000000u) SffSetWriteParamsCd(ctx, ctx->underrunFree, 1);
        } else if (kind == kSessionPage) {
            // Unlike the other kinds, the session page applies the underrun setting without asking
            // for a capability bit first.
            underrun();
            ctx->linkCounter |= 0xC0000000u;
            if (s.capWord2 & 0x80000000u) SffSetWriteParamsCd(ctx, ctx->underrunFree, 1);
        } else if ((s.capWord2 & 0x84000000u) && !(s.capWord1 & 0x100000u)) {
            underrun();
            ctx->linkCounter |= 0xC0000000u;
        }
        // The two top bits are the multi-session field: 0xC0 allows a further session after this
        // one, 0x00 does not.
        BYTE b3 = ctx->writeDescription.keepOpen ? 0xC0 : 0x00;
        WORD blockSize = 2352;
        if (row) {
            // The low four bits form the track's control nibble: pre-emphasis, copy permitted,
            // data, four channels. A data track with copying permitted on a disc kept open gives
            // 0xC0 | 0x02 | 0x04 = 0xC6. Pre-emphasis goes into the page for the raw kinds alone;
            // in a session write SendCueSheet carries it.
            if ((kind == kRawPage || kind == kRawTextPage) && (row->controlFlags & 0x10)) b3 |= 0x01;
            if (row->controlFlags & 0x08) b3 |= 0x02;
            if (row->trackKind != 0) b3 |= 0x04;
            if (row->controlFlags & 0x20) b3 |= 0x08;
            if (row->trackFlags & 0x01) b3 |= 0x10;
        }
        p[3] = b3;
        if (kind == kRawPage || kind == kRawTextPage) {
            // The data block type and blockSize must be changed together, because the drive works
            // out the length of each WRITE from the type while the host side uses the size.
            p[4] = kind == kRawTextPage ? 3 : 1;
            blockSize = static_cast<WORD>(kind == kRawTextPage ? kSffRawStridePW : kSffRawStrideQ);
        } else if (row && row->trackKind == 1) {
            // Type 8 is Mode 1 with 2048 bytes of user data, and type 13 below is mixed Mode 2
            // with 2332 bytes.
            p[4] = 8;
            blockSize = 2048;
        } else if (row && row->trackKind == 2) {
            p[4] = 13;
            blockSize = 2332;
        } else {
            p[4] = 0;
            // The pause length is stored high byte first: 150 blocks become 0x00 0x96. Data tracks
            // do not pass here and keep the bytes the drive reported.
            const DWORD pause = row ? Pregap(*row) : 0;
            p[14] = static_cast<BYTE>(pause >> 8);
            p[15] = static_cast<BYTE>(pause);
        }
        DrvSFFSetIOBlockSize(ctx, blockSize);
        const DWORD disc = ctx->writeDescription.discType;
        // Session format: 0x00 for CD-DA or CD-ROM, 0x10 for CD-I, 0x20 for CD-ROM XA. A disc type
        // not listed here leaves the drive's own value in place.
        if (disc == 0 || disc == 5) p[8] = 0x00;
        if (disc == 3) p[8] = 0x10;
        if (disc == 4 || disc == 6) p[8] = 0x20;
        // A session page describes the whole session, so one data track is enough to keep the disc
        // type's format. The other kinds look at the first track alone: audio followed by XA data
        // keeps 0x20 in a session write but gets 0 in track at once.
        if (kind == kSessionPage) {
            bool allAudio = ctx->trackTable != nullptr;
            for (int i = 0; ctx->trackTable && i < ctx->writeDescription.trackCount; ++i)
                if (ctx->trackTable[i].trackKind != 0) allAudio = false;
            if (allAudio) p[8] = 0;
        } else if (const SffTrackRow* first = RowAt(ctx, 0); first && first->trackKind == 0) {
            p[8] = 0;
        }
        // Bytes 16 and 32 open the catalogue number and ISRC fields; with their top bit clear the
        // drive takes both as absent, so values left from an earlier write are not used.
        for (int i : {5, 6, 7, 9, 16, 30, 32, 45, 47}) p[i] = 0;
        rc = SffCmdModeSelect10(&ctx->command, 0, buf, length);
        if (rc == 0) return 0;
    }
    return rc;
}

// Sends the page three times (test write on, off, on) and restores the flag; the answers are
// not looked at.
void ResetPage(DrvSffContext* ctx, PageKind kind) {
    const DWORD keep = ctx->writeSettings.testWrite;
    for (DWORD v : {1u, 0u, 1u}) {
        ctx->writeSettings.testWrite = v;
        SetupCdPage(ctx, ctx->trackIndex, kind);
    }
    ctx->writeSettings.testWrite = keep;
}

// The medium flags of a session start. Returns the path taken.
enum Path { kCd, kBd, kDdcd, kDvd, kHighDensity };

// Asks for BD, then DDCD, then DVD and stops at the first yes; a query that fails counts as no,
// and CD is what remains. The flags are cleared first because OnBd, OnDdcd and OnDvd steer the
// later calls of the session by them, and one left from an earlier disc would send a CD down the
// wrong path.
Path DecideMedium(DrvSffContext* ctx) {
    ctx->bdMedium = 0;
    ctx->ddcdMedium = 0;
    ctx->dvdPath = 0;
    DWORD flag = 0;
    if (DrvSFFIsBD(ctx, &flag) == 0 && flag) {
        ctx->bdMedium = 1;
        return kBd;
    }
    flag = 0;
    if (DrvSFFIsDDCD(ctx, &flag) == 0 && flag) {
        ctx->ddcdMedium = 1;
        return kDdcd;
    }
    flag = 0;
    if (DrvSFFIsDVD(ctx, &flag) == 0 && flag) {
        ctx->dvdPath = 1;
        return kDvd;
    }
    return kCd;
}

// Used as the length of the streaming range. It leaves out pregapExtra and postgap, and is 0 when
// there is no current row.
DWORD CurrentTrackSize(const DrvSffContext* ctx) {
    const SffTrackRow* row = RowAt(ctx, ctx->trackIndex);
    return row ? row->pregap + row->dataBlocks : 0;
}

// The return code is not looked at: count starts at 0, so a query that fills in nothing means no
// SET STREAMING.
bool SeveralWriteSpeeds(DrvSffContext* ctx) {
    DWORD count = 0;
    mmccommon::DrvSFFGetDVDPerfNum(ctx, &count);
    return count > 1;
}

// The DVD session start, and for DVD+ media SET STREAMING over the session's blocks with the
// DVD+ performance.
DWORD StartDvd(DrvSffContext* ctx) {
    // The double-layer boundary is sent by the session start by medium, where the library's
    // layer-break choice is: a boundary at half the track sent here for every DVD+R DL would
    // override that choice, and would be sent on a disc that already holds data.
    const DWORD rc = SffStartSessionByMedia(ctx);
    if (rc) return rc;
    const WORD profile = SffCurrentProfile(ctx);
    // These are DVD+RW, DVD+R and DVD+R DL.
    if (profile == 0x1A || profile == 0x1B || profile == 0x2B) {
        // A negative address would turn into a huge unsigned start, so it is raised to 0. The
        // range then runs from start over the current track's blocks; the result of SET STREAMING
        // does not affect the session start.
        const DWORD start = static_cast<DWORD>(ctx->nextWriteAddress < 0 ? 0 : ctx->nextWriteAddress);
        mmccommon::SffSetStreamingForMedia(ctx, ctx->dvdPlusSpeed, start, start + CurrentTrackSize(ctx));
    }
    return 0;
}

// The DVD track start, and for DVD-R/RW and HD DVD-R/RW media SET STREAMING with the DVD
// performance when the drive reports more than one write speed.
DWORD StartDvdTrack(DrvSffContext* ctx) {
    const DWORD rc = SffStartTrackByMedia(ctx);
    if (rc) return rc;
    const WORD profile = SffCurrentProfile(ctx);
    // The DVD-R and DVD-RW profiles: 0x11 is DVD-R, 0x13 and 0x14 are DVD-RW, 0x15 and 0x16 are
    // DVD-R DL. HD DVD-R is 0x51 and HD DVD-RW is 0x53.
    const bool minus = profile == 0x11 || profile == 0x13 || profile == 0x14 || profile == 0x15 || profile == 0x16;
    const bool hd = profile == 0x51 || profile == 0x53;
    // The speed query goes to the drive only when the profile matches, as the test stops at the
    // first false part.
    if ((minus || hd) && SeveralWriteSpeeds(ctx)) {
        if (hd)
            mmccommon::SffSetStreamingHdDvd(ctx, ctx->dvdSpeed, 0, CurrentTrackSize(ctx));
        else
            mmccommon::SffSetStreamingForMedia(ctx, ctx->dvdSpeed, 0, CurrentTrackSize(ctx));
    }
    return 0;
}

// The high-density CD path of a drive that offers it: the DVD writing routines on a CD medium.
DWORD StartHighDensity(DrvSffContext* ctx) {
    ctx->bdMedium = 0;
    ctx->ddcdMedium = 0;
    // DecideMedium has answered CD by now; setting this flag is what makes OnDvd send the
    // following track, write and end calls to the DVD routines.
    ctx->dvdPath = 1;
    ctx->writeState = 3;
    ctx->trackIndex = 0;
    WORD tracks = 0;
    DWORD rc = DrvSFFGetNumTrack(ctx, &tracks);
    if (rc) return rc;
    ctx->trackNumber = tracks + 1u;
    DWORD nwa = 0;
    // A failure here is remembered and not returned; it matters only for the format decision at
    // the end.
    const bool known = SffGetDvdNextWritable(ctx, &nwa) == 0;
    ctx->nextWriteAddress = static_cast<LONG>(nwa);
    SffSetWriteParamsDvd(ctx, 0, 1);
    BYTE atip[28] = {};
    // The bytes read are not used afterwards, but a drive that fails the command ends the session
    // start.
    rc = SffCmdReadToc(&ctx->command, 0, 4, 0, atip, sizeof(atip));
    if (rc) return rc;
    mmccommon::SffSetStreamingMax(ctx, 0, CurrentTrackSize(ctx));
    // A blank medium (writing starts at 0) is given the quick format first; an address the
    // drive did not report is no reason to format.
    if (!known || nwa != 0) return 0;
    rc = SffCmdFormatUnitDefault(&ctx->command);
    return rc ? rc : SffWaitDvdDone(ctx, 0);
}

bool OnBd(const DrvSffContext* ctx) { return ctx->bdMedium != 0; }
bool OnDdcd(const DrvSffContext* ctx) { return ctx->ddcdMedium != 0; }
bool OnDvd(const DrvSffContext* ctx) { return ctx->dvdPath != 0; }

// A BD that is neither BD-R nor BD-RE is not written.
bool BdWritable(DrvSffContext* ctx) {
    // 0x41 and 0x42 are BD-R in its sequential and random recording modes, 0x43 is BD-RE. A
    // BD-ROM, 0x40, is therefore refused.
    const WORD profile = SffCurrentProfile(ctx);
    return profile == 0x41 || profile == 0x42 || profile == 0x43;
}

DWORD StartBd(DrvSffContext* ctx) {
    if (!BdWritable(ctx)) return kSffErrNoFormatCapacity;
    return SffStartSessionBd(ctx);
}

// The BD session end: a BD-R closes the session and, unless it stays open, finalizes the
// disc, waiting after each step that succeeded; a BD-RE ends through the core's routine.
DWORD EndBdSession(DrvSffContext* ctx) {
    if (!BdWritable(ctx)) return kSffErrNoFormatCapacity;
    if (!ctx->bdRMedium) return SffEndSessionBd(ctx);
    // Anything but a finished track (state 6) returns success without a command, so a second call
    // does not close again: the first one has moved the state to 8.
    if (ctx->writeState != 6) return 0;
    ctx->writeState = 8;
    // Close function 2 closes the session and 6 below finalizes the disc. The first argument asks
    // for an immediate return, which is why each close is followed by a wait.
    DWORD rc = SffCmdCloseTrackSession(&ctx->command, 1, 2, 0);
    if (rc == 0) rc = SffWaitBdDone(ctx);
    if (ctx->writeDescription.keepOpen) return rc;
    rc = SffCmdCloseTrackSession(&ctx->command, 1, 6, 0);
    if (rc == 0) rc = SffWaitBdDone(ctx);
    return rc;
}

// The BD track start, with SET STREAMING at the BD performance when the drive reports more
// than one write speed.
DWORD StartBdTrack(DrvSffContext* ctx) {
    if (!BdWritable(ctx)) return kSffErrNoFormatCapacity;
    const DWORD rc = SffBeginTrackBd(ctx);
    if (rc) return rc;
    // Comes after SffBeginTrackBd has succeeded, and its own result is not returned: a track can
    // start without the streaming setting.
    if (SeveralWriteSpeeds(ctx)) {
        const DWORD start = static_cast<DWORD>(ctx->nextWriteAddress < 0 ? 0 : ctx->nextWriteAddress);
        mmccommon::SffSetStreamingBd(ctx, State(ctx).bdPerformance, start, start + CurrentTrackSize(ctx));
    }
    return 0;
}

// ---- Disc at once, cue sheet --------------------------------------------------------------

// Lead-in start and length of the session, and the next writable address lowered by the
// 150-block pre-gap (0 becomes -150).
DWORD SessionStart(DrvSffContext* ctx) {
    LONG leadInStart = 0, nwa = 0;
    DWORD leadInTime = 0, leadInLength = 0;
    DWORD rc = SffGetSessionStart(ctx, &leadInStart, &leadInTime, &leadInLength, &nwa);
    // One repeat covers a first query that fails; the second answer is final.
    if (rc) rc = SffGetSessionStart(ctx, &leadInStart, &leadInTime, &leadInLength, &nwa);
    if (rc) return rc;
    // An address of 0 becomes -150 and 1000 becomes 850, while one that is already negative stays.
    // SendCueSheet starts its track entries here and WriteCueBlocks writes its first block here,
    // so both see the same start.
    ctx->nextWriteAddress = nwa == 0 ? -150 : nwa > 0 ? nwa - 150 : nwa;
    // A negative address is kept as its two's complement, the form in which WRITE(10) carries it:
    // -150 is 0xFFFFFF6A.
    ctx->cdTextLeadInStart = static_cast<DWORD>(leadInStart);
    ctx->cdTextLeadInLength = leadInLength;
    return 0;
}

// The order matters: the track count gives the numbers for the cue sheet, SessionStart gives its
// start address, and the page must select session at once before the sheet is sent. Data follows
// through WriteCueBlocks.
DWORD StartCueSession(DrvSffContext* ctx) {
    ctx->writeState = 3;
    ctx->trackIndex = 0;
    WORD tracks = 0;
    DWORD rc = DrvSFFGetNumTrack(ctx, &tracks);
    if (rc) return rc;
    // Replaces the caller's number by the next free one: on a disc with 2 tracks the session
    // starts at track 3. SendCueSheet numbers its entries from this field.
    ctx->writeDescription.firstTrackNumber = static_cast<SHORT>(tracks + 1);
    ctx->trackNumber = tracks + 1u;
    rc = SessionStart(ctx);
    if (rc) return rc;
    const bool cdText = CdTextOn(ctx);
    // With CD-Text a failing speed or page command ends the start. Without it their results are
    // not looked at and the cue sheet decides.
    if (cdText) {
        rc = mmccommon::DrvSFFSetSpeed(ctx, ctx->writeSettings.speedCode);
        if (rc) return rc;
        ResetPage(ctx, kSessionPage);
        rc = SetupCdPage(ctx, 0, kSessionPage);
        if (rc) return rc;
    } else {
        // With no length left, WriteLeadInText would return at once, so the drive's lead-in is
        // left alone.
        ctx->cdTextLeadInLength = 0;
        SetupCdPage(ctx, 0, kSessionPage);
        mmccommon::DrvSFFSetSpeed(ctx, ctx->writeSettings.speedCode);
    }
    const LONG start = ctx->nextWriteAddress;
    // The second attempt sends a plainer sheet, with neutral lead-in and lead-out entries, to a
    // drive that refused the first. The track entries are the same in both.
    rc = SendCueSheet(ctx, 1, cdText ? 1 : 0, start);
    if (rc) rc = SendCueSheet(ctx, 0, cdText ? 1 : 0, start);
    return rc;
}

// The first call of a track (state 4) writes what comes before the data: the CD-Text lead-in on
// the first track, then the pre-gap. State 5 goes straight to the data. Other states write nothing
// and return success.
DWORD WriteCueBlocks(DrvSffContext* ctx, WORD count, BYTE* data) {
    const SffTrackRow* row = RowAt(ctx, ctx->trackIndex);
    if (!row) return kSffErrHostAdapter;
    if (ctx->writeState == 4) {
        if (ctx->trackIndex == 0 && CdTextOn(ctx)) {
            const DWORD rc = WriteLeadInText(ctx);
            if (rc) return rc;
        }
        ctx->writeState = 5;
        WORD size = row->sourceBlockSize;
        if (row->trackKind == 1) size = 2048;
        if (row->trackKind == 2) size = 2336;
        // Must come after WriteLeadInText, which sets the block size to 96. The size chosen here
        // has to equal what PackDaoBlocks delivers.
        DrvSFFSetIOBlockSize(ctx, size);
        // Flag 0x04 means the caller's data already contains the pre-gap, and SendCueSheet counts
        // it that way too. Without the flag the gap is written here as zeros, since the cue sheet
        // has announced it.
        if (!(row->trackFlags & 0x04) && Pregap(*row)) {
            if (!ctx->workBuffer || ctx->workBufferSize < 2352) return kSffErrNoMemory;
            std::memset(ctx->workBuffer, 0, ctx->workBufferSize);
            // Counted at 2352 bytes a block, the largest of the sizes for audio and data, and held
            // to 20 blocks a write. A gap of 150 takes seven writes of 20 and one of 10.
            DWORD run = ctx->workBufferSize / 2352;
            if (run > 20) run = 20;
            for (DWORD left = Pregap(*row); left;) {
                const DWORD n = left < run ? left : run;
                const DWORD rc = WriteResend(ctx, static_cast<DWORD>(ctx->nextWriteAddress), n, ctx->workBuffer, -1);
                if (rc) return rc;
                ctx->nextWriteAddress += static_cast<LONG>(n);
                left -= n;
            }
        }
    } else if (ctx->writeState != 5) {
        return 0;
    }
    if (!data && count) return kSffErrHostAdapter;
    BYTE* out = PackDaoBlocks(ctx, count, data);
    if (!out) return kSffErrNoMemory;
    // ASCQ 08h reports a long write in progress: the drive's buffer is full for the moment, so the
    // same blocks are offered again.
    const DWORD rc = WriteResend(ctx, static_cast<DWORD>(ctx->nextWriteAddress), count, out, 0x08);
    if (rc) return rc;
    // Address and count move only after a successful write, so after an error they still point at
    // the blocks that failed.
    ctx->nextWriteAddress += count;
    ctx->trackBlocksWritten += count;
    return 0;
}

DWORD EndCueSession(DrvSffContext* ctx) {
    ctx->writeState = 8;
    // 0x02 asks for an immediate return; the drive goes on writing, and the wait below finds out
    // when it is done. The lead-out needs no write here, as the cue sheet's last entry describes
    // it.
    DWORD rc = SffCmdSyncCache(&ctx->command, 0x02, 0, 0);
    if (rc == 0) rc = mmccommon::SffWaitUntilDone(ctx, 0);
    SffSleep(2000);
    // A test write leaves nothing on the disc to complete, so errors from the flush or the wait
    // are not passed on.
    return ctx->writeSettings.testWrite ? 0 : rc;
}

// ---- Disc at once, raw ---------------------------------------------------------------------

DWORD StartRawSession(DrvSffContext* ctx) {
    ctx->dvdPath = 0;
    ctx->writeState = 3;
    ctx->trackIndex = 0;
    ctx->trackNumber = static_cast<DWORD>(ctx->writeDescription.firstTrackNumber);
    DWORD rc = SetupCdPage(ctx, 0, CdTextOn(ctx) ? kRawTextPage : kRawPage);
    if (rc) return rc;
    rc = mmccommon::DrvSFFSetSpeed(ctx, ctx->writeSettings.speedCode);
    if (rc) return rc;
    LONG leadInStart = 0, nwa = 0;
    DWORD leadInTime = 0, leadInLength = 0;
    rc = SffGetSessionStart(ctx, &leadInStart, &leadInTime, &leadInLength, &nwa);
    if (rc) return rc;
    // Writing begins at the lead-in and not at the next writable address, which is read here but
    // not used.
    ctx->nextWriteAddress = leadInStart;
    // A writer left from an earlier session is released first. Its contents and the object are
    // freed separately, and the pointer is cleared so that an early return below leaves no
    // dangling one.
    if (ctx->rawWriter) {
        SffRawWriterFree(ctx->rawWriter);
        delete ctx->rawWriter;
        ctx->rawWriter = nullptr;
    }
    SffRawWriter* w = new (std::nothrow) SffRawWriter;
    if (!w) return kSffErrNoMemory;
    SffRawWriterInit(w);
    rc = SffRawWriterOpen(w, leadInTime, &ctx->writeDescription, ctx->trackTable, 30);
    if (rc) {
        SffRawWriterFree(w);
        delete w;
        return rc;
    }
    // The context takes ownership only after a successful open, and must have it before
    // SffWriteRawRuns, which is given just the context.
    ctx->rawWriter = w;
    SffRawWriterSetMode(w, 0, 0, 0, 0);
    return SffWriteRawRuns(ctx, leadInLength, 25, nullptr, 0);
}

// The lead-out runs work through ctx->rawWriter, so the writer is freed at the very end. Clearing
// the pointer ends the raw path for later calls.
DWORD EndRawSession(DrvSffContext* ctx) {
    ctx->writeState = 8;
    SffRawWriter* w = ctx->rawWriter;
    DWORD leadOut = 0;
    if (w && !ctx->writeSettings.testWrite) {
        SffRawWriterSetMode(w, 3, w->sectorKind, w->sourceBlockSize, w->trackNumber);
        // 6750 blocks are 90 seconds at 75 blocks a second. In a test write the lead-out is
        // skipped and leadOut stays 0.
        leadOut = SffWriteRawRuns(ctx, 6750, 20, nullptr, 0);
    }
    DWORD rc = SffCmdSyncCache(&ctx->command, 0x02, 0, 0);
    if (rc == 0) rc = mmccommon::SffWaitUntilDone(ctx, 0);
    // A lead-out that did not reach the disc leaves it unfinished: that is the session's error.
    if (rc == 0) rc = leadOut;
    ResetPage(ctx, kSessionPage);
    SffSleep(2000);
    if (w) {
        SffRawWriterFree(w);
        delete w;
        ctx->rawWriter = nullptr;
    }
    return rc;
}

bool RawChosen(DrvSffContext* ctx) { return State(ctx).options.useCueSheet == 0; }

}  // namespace

// ---- Shared pieces ---------------------------------------------------------------------------

DWORD SffSetupTrackWriteParams(DrvSffContext* ctx, DWORD index) {
    // Takes the index from the caller, while the session and raw variants below use the context's
    // current track.
    return SetupCdPage(ctx, static_cast<int>(index), kTaoPage);
}
DWORD SffSetupSessionWriteParams(DrvSffContext* ctx) { return SetupCdPage(ctx, ctx->trackIndex, kSessionPage); }
DWORD SffSetupRawWriteParams(DrvSffContext* ctx, DWORD cdText) {
    return SetupCdPage(ctx, ctx->trackIndex, cdText ? kRawTextPage : kRawPage);
}
void SffResetWriteParams(DrvSffContext* ctx) { ResetPage(ctx, kTaoPage); }

// Polls until READ DISC INFORMATION and then TEST UNIT READY both succeed, since a drive may
// answer the first while still busy. Even a ready drive takes three seconds: one before the loop,
// one at the start of the pass and one between the two commands.
DWORD SffWaitUntilDone(DrvSffContext* ctx, DWORD mode) {
    SffSleep(1000);
    DWORD rc = 0;
    for (DWORD pass = 0; pass < kSffWaitMaxPasses; ++pass) {
        // In mode 2 the tick is not called, so the wait cannot be cancelled from there.
        if (mode != 2 && SffLoopTick(ctx)) return kSffErrCancelled;
        SffSleep(1000);
        BYTE info[32] = {};
        rc = SffCmdReadDiscInfo(&ctx->command, info, 30);
        if (rc == 0) {
            SffSleep(1000);
            rc = SffCmdTestUnitReady(&ctx->command);
            if (rc == 0) return 0;
        }
        // Only a not-ready answer is worth another pass; other errors are returned at once.
        if (!SffSenseIs(ctx, rc, -1)) return rc;
    }
    return rc;  // still busy at the bound: the last not-ready answer
}

// Builds 8-byte entries in disc order: lead-in, for each track an index 0 when it has a pre-gap
// and an index 1, then the lead-out as track 0xAA. firstTry chooses lead-in control and lead-out
// form from the tracks; 0 uses neutral values for both.
DWORD SendCueSheet(DrvSffContext* ctx, DWORD firstTry, DWORD cdText, LONG start) {
    const SffWriteDescription& d = ctx->writeDescription;
    if (!ctx->trackTable || d.trackCount <= 0) return kSffErrHostAdapter;
    std::vector<BYTE> sheet;
    try {
        // A track adds at most two entries of 8 bytes, and lead-in and lead-out add 16 together: 3
        // tracks need at most 64 bytes. With this reserved the inserts below do not allocate, so
        // the one catch here is enough.
        sheet.reserve(static_cast<size_t>(d.trackCount) * 16 + 16);
    } catch (const std::bad_alloc&) {
        return kSffErrNoMemory;
    }
    auto add = [&](BYTE control, BYTE track, BYTE index, BYTE form, BYTE scms, LONG address) {
        BYTE e[8];
        // The low nibble is the ADR field, and 1 marks an entry that gives a position. A data
        // track's 0x40 thus goes out as 0x41.
        SffMakeCueEntry(e, static_cast<BYTE>(control | 0x01), track, index, form, scms, address);
        sheet.insert(sheet.end(), e, e + 8);
    };
    auto control = [](const SffTrackRow& r) -> BYTE {
        return r.trackKind == 0 ? ((r.controlFlags & 0x10) ? 0x10 : 0x00) : 0x40;
    };
    auto form = [](const SffTrackRow& r) -> BYTE { return r.trackKind == 0 ? 0x00 : r.trackKind == 1 ? 0x10 : 0x20; };
    const SffTrackRow& first = ctx->trackTable[0];
    const SffTrackRow& last = ctx->trackTable[d.trackCount - 1];
    // Form 0x41 tells the drive that the host will send the lead-in's CD-Text, which
    // WriteLeadInText then has to do; with 0x01 the drive makes the lead-in alone.
    add(firstTry ? control(first) : 0, 0, 0, cdText ? 0x41 : 0x01, 0, -150);
    LONG at = start;
    for (int i = 0; i < d.trackCount; ++i) {
        const SffTrackRow& r = ctx->trackTable[i];
        const BYTE number = static_cast<BYTE>(d.firstTrackNumber + i);
        const BYTE scms = r.trackKind == 0 && (r.trackFlags & 0x01) ? 0x80 : 0x00;
        const DWORD pregap = Pregap(r);
        if (pregap) {
            // With start -150 and a pre-gap of 150, index 0 lies at -150 and index 1 at 0. A track
            // without a pre-gap gets no index 0 entry.
            add(control(r), number, 0, form(r), scms, at);
            at += static_cast<LONG>(pregap);
        }
        add(control(r), number, 1, form(r), scms, at);
        LONG size = static_cast<LONG>(r.dataBlocks + r.postgap);
        // When dataBlocks already includes the pre-gap, it must not be counted twice: 1150 blocks
        // with a gap of 150 advance the address by 1000 after index 1.
        if (r.trackFlags & 0x04) size -= static_cast<LONG>(pregap);
        at += size;
    }
    if (firstTry) {
        // The lead-out takes the form of the last track, so a disc ending in Mode 1 or Mode 2 data
        // gets a data lead-out (0x14 or 0x24) and not an audio one.
        const BYTE leadOutForm = last.trackKind == 0 ? 0x01 : last.trackKind == 1 ? 0x14 : 0x24;
        add(control(last), 0xAA, 1, leadOutForm, 0, at);
    } else {
        add(0, 0xAA, 1, 0x01, 0, at);
    }
    return SffCmdSendCueSheet(&ctx->command, sheet.data(), static_cast<DWORD>(sheet.size()));
}

// Fills the whole lead-in with the CD-Text packs, repeated round and round. Must run before the
// first program block, as the cue sheet has promised it. Address and remaining length are kept in
// the context and used up, so a second call finds length 0 and does nothing.
DWORD WriteLeadInText(DrvSffContext* ctx) {
    const SffWriteDescription& d = ctx->writeDescription;
    if (ctx->cdTextLeadInLength == 0) return 0;
    if (!d.cdTextPacks || d.cdTextPackCount == 0 || !ctx->workBuffer) return kSffErrHostAdapter;
    // One lead-in block carries 96 bytes of subcode, which is four packs of 24 bytes. The caller
    // has to set the block size again afterwards.
    DrvSFFSetIOBlockSize(ctx, 96);
    const DWORD room = ctx->workBufferSize / 96;
    if (room == 0) return kSffErrNoMemory;
    DWORD run = State(ctx).options.leadInRun32 ? 32 : room;
    // The option may ask for 32 blocks, but never more than the work buffer holds.
    if (run > room) run = room;
    DWORD cursor = 0;
    while (ctx->cdTextLeadInLength) {
        const DWORD n = run < ctx->cdTextLeadInLength ? run : ctx->cdTextLeadInLength;
        for (DWORD k = 0; k < 4 * n; ++k) {
            // The cursor carries on from one run to the next, so the pack order does not break
            // between writes. With 10 packs a run of 32 blocks takes 128: twelve full rounds and 8
            // more, and the next run starts at pack 8.
            std::memcpy(ctx->workBuffer + k * 24, d.cdTextPacks + cursor * 24, 24);
            if (++cursor == d.cdTextPackCount) cursor = 0;
        }
        const DWORD rc = WriteResend(ctx, ctx->cdTextLeadInStart, n, ctx->workBuffer, -1);
        if (rc) return rc;
        ctx->cdTextLeadInStart += n;
        ctx->cdTextLeadInLength -= n;
    }
    return 0;
}

// ---- Track at once (5 to 9) ---------------------------------------------------------------------

DWORD DrvSFFStartSession(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    switch (DecideMedium(ctx)) {
    case kBd: return StartBd(ctx);
    case kDdcd: return SffBeginSession(ctx);
    case kDvd: return StartDvd(ctx);
    default: break;
    }
    // Asked only once the medium has turned out to be a CD; the high-density path then takes over,
    // whatever the write state is.
    if (mmccommon::SffGetCapableOption(ctx)) return StartHighDensity(ctx);
    if (ctx->writeState != 1) return 0;
    ctx->writeState = 3;
    ctx->trackIndex = 0;
    WORD tracks = 0;
    const DWORD rc = DrvSFFGetNumTrack(ctx, &tracks);
    if (rc) return rc;
    ctx->trackNumber = tracks + 1u;
    return mmccommon::DrvSFFSetSpeed(ctx, ctx->writeSettings.speedCode);
}

DWORD DrvSFFWriteNewTrack(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    if (OnBd(ctx)) return StartBdTrack(ctx);
    if (OnDdcd(ctx)) return SffBeginTrack(ctx);
    if (OnDvd(ctx)) return StartDvdTrack(ctx);
    if (ctx->writeState == 6) {
        // Checked before the counters move, so asking for a track past the table leaves index,
        // number and state as they were.
        if (ctx->trackIndex + 1 >= ctx->writeDescription.trackCount) return kSffErrHostAdapter;
        ++ctx->trackIndex;
        ++ctx->trackNumber;
    }
    if (ctx->writeState == 3 || ctx->writeState == 6) {
        ctx->trackBlocksWritten = 0;
        ctx->writeState = 4;
    }
    // Track at once sends the page for each track, because mode, block type and pause can differ
    // between them.
    return mmccommon::SffSetupTrackWriteParams(ctx, static_cast<DWORD>(ctx->trackIndex));
}

DWORD DrvSFFWriteContinue(DrvSffContext* ctx, WORD blocks, BYTE* data) {
    if (!ctx) return kSffErrHostAdapter;
    if (OnBd(ctx)) return BdWritable(ctx) ? SffWriteBlocksBd(ctx, blocks, data) : kSffErrNoFormatCapacity;
    if (OnDdcd(ctx)) return SffWriteDdcdBlocks(ctx, blocks, data);
    if (OnDvd(ctx)) return SffWriteBlocksByMedia(ctx, blocks, data);
    // The first write of a track asks the drive where it starts; after that the address is counted
    // on here. The question has to follow the track's page, which DrvSFFWriteNewTrack has sent.
    if (ctx->writeState == 4) {
        ctx->writeState = 5;
        SffSleep(3000);
        DWORD nwa = 0;
        const DWORD rc = mmccommon::DrvSFFGetFirstWriteAddress(ctx, &nwa);
        if (rc) return rc;
        ctx->nextWriteAddress = static_cast<LONG>(nwa);
    } else if (ctx->writeState != 5) {
        return 0;
    }
    if (!RowAt(ctx, ctx->trackIndex) || (!data && blocks)) return kSffErrHostAdapter;
    BYTE* out = SffPackTaoBlocks(ctx, blocks, data);
    if (!out) return kSffErrNoMemory;
    const DWORD rc = WriteResend(ctx, static_cast<DWORD>(ctx->nextWriteAddress), blocks, out, -1);
    if (rc) return rc;
    ctx->nextWriteAddress += blocks;
    ctx->trackBlocksWritten += blocks;
    return 0;
}

DWORD DrvSFFEndTrack(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    if (OnBd(ctx)) return BdWritable(ctx) ? SffEndTrackBd(ctx) : kSffErrNoFormatCapacity;
    if (OnDdcd(ctx)) return SffFinishTrack(ctx);
    if (OnDvd(ctx)) return SffEndTrackByMedia(ctx);
    ctx->writeState = 6;
    DWORD rc = SffCmdSyncCache(&ctx->command, 0x02, 0, 0);
    // When the immediate flush fails, it is sent once more without the immediate bit. That command
    // returns when the flush is over, so no wait follows.
    if (rc) return SffCmdSyncCache(&ctx->command, 0, 0, 0);
    // The track is ended only when the drive has taken its blocks: a failure is returned.
    return mmccommon::SffWaitUntilDone(ctx, 0);
}

DWORD DrvSFFEndSession(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    if (OnBd(ctx)) return EndBdSession(ctx);
    if (OnDdcd(ctx)) return SffFinishSession(ctx);
    if (OnDvd(ctx)) return SffEndSessionByMedia(ctx);
    DWORD rc = 0;
    // Without an ended track no close is sent, but the page is still reset below.
    if (ctx->writeState == 6) {
        ctx->writeState = 8;
        rc = SffCmdCloseTrackSession(&ctx->command, 1, 2, 0);
        if (rc == 0) rc = mmccommon::SffWaitUntilDone(ctx, 0);
        // A test write has recorded no session, so a failing close is expected and counts as
        // success.
        if (ctx->writeSettings.testWrite) rc = 0;
    }
    mmccommon::SffResetWriteParams(ctx);
    SffSleep(3000);
    return rc;
}

// ---- Disc at once (38 to 42) ------------------------------------------------------------------

DWORD DrvSFFStartSessionDO(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    switch (DecideMedium(ctx)) {
    case kBd: return StartBd(ctx);
    case kDdcd: return SffBeginSession(ctx);
    case kDvd: return StartDvd(ctx);
    default: break;
    }
    // The raw choice comes before the high-density option, so a drive set to raw does not take the
    // DVD routines on a CD.
    if (RawChosen(ctx)) return StartRawSession(ctx);
    if (mmccommon::SffGetCapableOption(ctx)) return StartHighDensity(ctx);
    return StartCueSession(ctx);
}

DWORD DrvSFFWriteNewTrackDO(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    if (OnBd(ctx)) return StartBdTrack(ctx);
    if (OnDdcd(ctx)) return SffBeginTrack(ctx);
    if (OnDvd(ctx)) return StartDvdTrack(ctx);
    // Cue sheet path only; the answer is not looked at.
    if (!ctx->rawWriter) DrvSFFReady(ctx);
    if (ctx->writeState == 6) {
        if (ctx->trackIndex + 1 >= ctx->writeDescription.trackCount) return kSffErrHostAdapter;
        ++ctx->trackIndex;
        ++ctx->trackNumber;
    }
    // No page is sent here, unlike in track at once: the one set at session start covers the whole
    // disc.
    if (ctx->writeState == 3 || ctx->writeState == 6) {
        ctx->trackBlocksWritten = 0;
        ctx->writeState = 4;
    }
    return 0;
}

DWORD DrvSFFWriteContinueDO(DrvSffContext* ctx, WORD blocks, BYTE* data) {
    if (!ctx) return kSffErrHostAdapter;
    if (OnBd(ctx)) return BdWritable(ctx) ? SffWriteBlocksBd(ctx, blocks, data) : kSffErrNoFormatCapacity;
    if (OnDdcd(ctx)) return SffWriteDdcdBlocks(ctx, blocks, data);
    if (OnDvd(ctx)) return SffWriteBlocksByMedia(ctx, blocks, data);
    if (ctx->rawWriter) return SffWriteRawDaoBlocks(ctx, blocks, data);
    return WriteCueBlocks(ctx, blocks, data);
}

DWORD DrvSFFEndTrackDO(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    if (OnBd(ctx)) return BdWritable(ctx) ? SffEndTrackBd(ctx) : kSffErrNoFormatCapacity;
    if (OnDdcd(ctx)) return SffFinishTrack(ctx);
    if (OnDvd(ctx)) return SffEndTrackByMedia(ctx);
    // No flush between tracks: disc at once is one continuous write, and the cache is flushed at
    // the session end.
    ctx->writeState = 6;
    return 0;
}

DWORD DrvSFFEndSessionDO(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    if (OnBd(ctx)) return EndBdSession(ctx);
    if (OnDdcd(ctx)) return SffFinishSession(ctx);
    if (OnDvd(ctx)) return SffEndSessionByMedia(ctx);
    if (ctx->rawWriter) return EndRawSession(ctx);
    return EndCueSession(ctx);
}

// ---- Recovery (21) ------------------------------------------------------------------------------

DWORD DrvSFFRecover(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    SffSleep(1000);
    // At most nine checks a second apart. A drive that is still not ready is not an error here;
    // the commands below will report it.
    for (int i = 0; i < 9 && DrvSFFReady(ctx) != 0; ++i) SffSleep(1000);
    if (OnDvd(ctx) || OnBd(ctx)) {
        SffSleep(3000);
        const DWORD rc = SffCmdSyncCache(&ctx->command, 0x02, 0, 0);
        return rc ? rc : SffWaitDvdDone(ctx, 0);
    }
    const DWORD method = ctx->writeDescription.writeMode;
    if (method == 0) {
        const DWORD rc = SffCmdSyncCache(&ctx->command, 0x02, 0, 0);
        return rc ? rc : mmccommon::SffWaitUntilDone(ctx, 0);
    }
    if (method != 1) return 0;
    // DrvSFFEndSession closes the session only in state 6, and an aborted write may have stopped
    // in another one.
    ctx->writeState = 6;
    // A failed flush does not stop the recovery, as the track still has to be closed before the
    // session can be.
    if (SffCmdSyncCache(&ctx->command, 0x02, 0, 0) == 0) mmccommon::SffWaitUntilDone(ctx, 0);
    DWORD rc = SffCmdCloseTrackSession(&ctx->command, 1, 1, static_cast<BYTE>(ctx->trackNumber));
    if (rc) return rc;
    rc = mmccommon::SffWaitUntilDone(ctx, 0);
    if (rc) return rc;
    return mmccommon::DrvSFFEndSession(ctx);
}

}  // namespace mmccommon

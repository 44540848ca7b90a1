// The S3 operations of the CDU948S, CDU924S and CDU920S on the S2 set; see s2set.h.
#include <cstring>
#include <new>
#include <vector>

#include "drivers/core/cdsector.h"
#include "drivers/core/scsicmd.h"
#include "drivers/core/sysutil.h"
#include "drivers/legacy/s2/s2set.h"
#include "platform/base/byteorder.h"
#include "platform/scsi/sense.h"

using namespace legacy;

namespace {

// Adds disc at once writing, CD-Text and per-model speeds to the S2 operations, and falls back on
// these for the shared work. StartSessionDO does most of it: it sets speed and mode pages, sends a
// cue sheet that describes the whole disc and, if asked, writes the CD-Text lead-in.
// WriteContinueDO then only streams bytes, since track boundaries are already fixed by the sheet.
// Model differences hang on one character of the product text.
SffCommandBlock* Cmd(DrvSffContext* ctx) { return &ctx->command; }

// The model by the thirteenth character of the product text.
enum class Model { Cdu920, Cdu924, Cdu948 };
// Any character other than 0 or 4 counts as the CDU948, so an unknown model gets the widest set of
// speeds and the extra cue sheet entries.
Model ModelOf(const DrvSffContext* ctx) {
    switch (ctx->command.productIdRaw[12]) {
        case '0': return Model::Cdu920;
        case '4': return Model::Cdu924;
        default: return Model::Cdu948;
    }
}

// The length is in bytes and must stay within 2097151, as the mask trims only the CDB. The cast is
// needed for ExecuteCdb's pointer type; the transfer is outgoing.
DWORD E1(DrvSffContext* ctx, const BYTE* data, DWORD bytes) {
    BYTE cdb[10] = {0xE1};
    plat::PutBe24(cdb + 1, bytes & 0x1FFFFF);
    return ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirOut, const_cast<BYTE*>(data), bytes);
}

// The 52-byte vendor parameter block: read (F9h), first 16 bytes cleared, byte 1 = 50,
// written back (F8h).
DWORD ParameterBlock(DrvSffContext* ctx) {
    BYTE block[52] = {};
    BYTE cdb[10] = {0xF9};
    plat::PutBe16(cdb + 7, sizeof block);
    DWORD rc = ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirIn, block, sizeof block);
    if (rc) return rc;
    std::memset(block, 0, 16);
    block[1] = 50;
    // The same CDB serves for writing back, with its length of 52 still in bytes 7 and 8. Bytes 16
    // to 51 return as read.
    cdb[0] = 0xF8;
    return ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirOut, block, sizeof block);
}

// Takes a logical address and stores it as BCD minute, second and frame. Address -150 is 00:00:00
// and 16350 is 03:40:00, stored as 03h 40h 00h.
void PutEntry(BYTE* e, BYTE ctlAdr, BYTE track, BYTE index, BYTE form, LONG address) {
    e[0] = ctlAdr;
    e[1] = track;
    e[2] = index;
    e[3] = form;
    e[4] = 0;
    BYTE msf[3] = {};
    LbaToMsf(address, msf, FALSE);
    e[5] = ToBcd(msf[0]);
    e[6] = ToBcd(msf[1]);
    e[7] = ToBcd(msf[2]);
}

// Digits two per byte, high nibble first, from `p`.
void PackDigits(BYTE* p, const char* digits, int count) {
    // Digits are ORed in, so the target must be zeroed first. "12" becomes 12h; an odd count, such
    // as the 13 catalogue digits, leaves the last low nibble at 0.
    for (int i = 0; i < count; ++i) {
        const BYTE d = static_cast<BYTE>(digits[i] - 0x30) & 0x0F;
        p[i / 2] |= (i % 2) ? d : static_cast<BYTE>(d << 4);
    }
}

// The CD-Text lead-in: blocks of four 24-byte packs, the pack list repeated from its first
// pack, for the lead-in length the drive gives in page 22h.
DWORD WriteCdTextLeadIn(DrvSffContext* ctx) {
    const SffWriteDescription& d = ctx->writeDescription;
    // 96 bytes are four packs of 24. Only the context's size changes, and each way out sets it
    // back to 2352 for the track data that follows.
    ctx->command.blockSize = 96;
    BYTE list[kS2Page22];
    DWORD rc = sony::ReadPage22(ctx, list);
    if (rc) {
        ctx->command.blockSize = 2352;
        return rc;
    }
    // Lead-in time runs up to 100:00:00, which is 450000 blocks. A start of 97:30:00 is 438750 and
    // leaves 11250 blocks to fill; a start at or past the end leaves none.
    const DWORD start = sony::MsfBlocks(list + 37);
    DWORD remaining = start < 450000 ? 450000 - start : 0;
    const DWORD packs = d.cdTextPackCount;
    // No pack list, or no buffer for a run, leaves nothing to repeat into the lead-in.
    if (remaining && (!ctx->workBuffer || ctx->workBufferSize < 32 * 96 || !d.cdTextPacks || packs == 0)) {
        ctx->command.blockSize = 2352;
        return kSffErrNoMemory;
    }
    std::memset(ctx->workBuffer, 0, ctx->workBufferSize);
    DWORD next = 0;
    while (remaining) {
        const DWORD run = remaining < 32 ? remaining : 32;
        for (DWORD i = 0; i < run * 4; ++i) {
            std::memcpy(ctx->workBuffer + 24 * i, d.cdTextPacks + 24 * next, 24);
            // The position carries over between runs, so the pack list repeats without a break:
            // with 5 packs, a full run of 128 ends ready to go on at pack 3.
            next = (next + 1) % packs;
        }
        if ((rc = E1(ctx, ctx->workBuffer, run * 96)) != 0) break;
        remaining -= run;
    }
    ctx->command.blockSize = 2352;
    return rc;
}

}  // namespace

// Writes the lead-in, the tracks in order, the lead-out and, on the CDU948, catalogue and ISRC
// entries. `sheet` needs S3CueSheetCapacity bytes: a track takes at most two position and two ISRC
// entries, and three more cover lead-in, lead-out and catalogue. One audio track without gap or
// codes gives 24 bytes.
DWORD S3BuildCueSheet(DrvSffContext* ctx, BYTE* sheet, bool cdText) {
    const SffWriteDescription& d = ctx->writeDescription;
    BYTE* e = sheet;
    PutEntry(e, 0x01, 0, 0, cdText ? 0xC0 : 0x00, -150);
    e += 8;
    // Starts at 00:00:00. A first track with a gap of 150 gets index 0 at -150 and index 1 at
    // address 0.
    LONG running = -150;
    for (int i = 0; i < d.trackCount; ++i) {
        const SffTrackRow& r = ctx->trackTable[i];
        const BYTE track = ToBcd(static_cast<BYTE>(d.firstTrackNumber + i));
        // The high nibble collects the control bits; the 1 ORed in later is the ADR. A data track
        // with flag 08h gives 61h.
        BYTE control = 0;
        if (r.controlFlags & 0x10) control |= 0x10;
        if (r.controlFlags & 0x08) control |= 0x20;
        if (r.trackKind != 0) control |= 0x40;
        BYTE form = 0x01;
        // Kind 1 gives 10h and other data kinds 20h, with the low bit set for 2352-byte source
        // blocks, so a raw mode 1 track is 11h.
        if (r.trackKind != 0) form = static_cast<BYTE>((r.trackKind == 1 ? 0x10 : 0x20) | (r.sourceBlockSize == 2352 ? 1 : 0));
        // Without a gap there is no index 0 entry, and index 1 starts right where the previous
        // track ended.
        if (r.pregap || r.pregapExtra) {
            PutEntry(e, static_cast<BYTE>(control | 1), track, 0, 0x00, running);
            e += 8;
            running += static_cast<LONG>(r.pregap + r.pregapExtra);
        }
        PutEntry(e, static_cast<BYTE>(control | 1), track, 1, form, running);
        e += 8;
        running += static_cast<LONG>(r.dataBlocks + r.postgap);
    }
    PutEntry(e, 0x01, 0xAA, 1, 0, running);
    e += 8;
    if (ModelOf(ctx) == Model::Cdu948) {
        if (d.catalogNumber[0]) {
            std::memset(e, 0, 8);
            e[0] = 0x02;
            PackDigits(e + 1, d.catalogNumber, 13);
            e += 8;
        }
        for (int i = 0; i < d.trackCount; ++i) {
            const SffTrackRow& r = ctx->trackTable[i];
            if (!r.isrc[0]) continue;
            const BYTE track = ToBcd(static_cast<BYTE>(d.firstTrackNumber + i));
            // An ISRC takes two entries: five characters as text in the first, seven digits packed
            // into four bytes in the second. Both are cleared together because PackDigits ORs.
            std::memset(e, 0, 16);
            e[0] = 0x03;
            e[1] = track;
            std::memcpy(e + 3, r.isrc, 5);
            e[8] = 0x03;
            e[9] = track;
            PackDigits(e + 12, r.isrc + 5, 7);
            e += 16;
        }
    }
    return static_cast<DWORD>(e - sheet);
}

DWORD DrvS3GetDriveInfo3(DrvSffContext* ctx, BYTE* record) {
    // Works on a copy, so the shared S2 profile stays as it is for other callers.
    Profile p = kS2Profile;
    p.capabilities = 0x23;
    switch (ModelOf(ctx)) {
        case Model::Cdu920: p.writeSpeeds = 3, p.readSpeeds = 3, p.features = 0x101400; break;
        case Model::Cdu924: p.writeSpeeds = 3, p.readSpeeds = 0x0B, p.features = 0x101400; break;
        case Model::Cdu948: p.writeSpeeds = 0x0B, p.readSpeeds = 0x2B, p.features = 0x701400; break;
    }
    return CommonGetDriveInfo3(ctx, p, record);
}

DWORD DrvS3GetDriveInfo(DrvSffContext* ctx, BYTE* record) {
    BYTE three[64];
    DrvS3GetDriveInfo3(ctx, three);
    // The shorter record is the longer one without its bytes 40 to 43, so `record` needs room for
    // 48 bytes.
    std::memcpy(record, three, 40);
    std::memcpy(record + 40, three + 44, 8);
    return 0;
}

DWORD DrvS3SetSpeed(DrvSffContext* ctx, DWORD speedCode) {
    BYTE value = 1;
    const Model m = ModelOf(ctx);
    if (speedCode == 1)
        value = 0;
    else if (speedCode == 2)
        value = 1;
    else if (speedCode == 8)
        value = m == Model::Cdu920 ? 1 : 3;
    else
        value = m == Model::Cdu920 ? 1 : m == Model::Cdu924 ? 3 : 0xFF;
    BYTE list[kS2Page31] = {};
    DWORD rc = ScsiModeSense6(Cmd(ctx), 0x31, sizeof list, list);
    if (rc) return rc;
    list[0] = list[1] = list[2] = 0;
    list[14] = value;
    return ScsiModeSelect6(Cmd(ctx), 0, sizeof list, list);
}

DWORD DrvS3GetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* record) {
    DWORD rc = DrvS2GetMediaInfo3(ctx, record);
    // Only the CDU948 goes on to read the catalogue number for the disc, with track 0. A valid
    // answer replaces the one from S2; otherwise that one stays.
    if (rc || ModelOf(ctx) != Model::Cdu948 || (record->requestFlags & kSffMediaNoCatalog)) return rc;
    BYTE q[24] = {};
    rc = ScsiReadSubChannel(Cmd(ctx), q, sizeof q, 2, 0, 0x40, 0);
    if (rc == 0 && (q[8] & 0x80)) std::memcpy(record->mediaCatalogNumber, q + 9, 13);
    record->resultFlags |= kSffMediaHasCatalog;
    return rc;
}

DWORD DrvS3GetCDText(DrvSffContext* ctx, BYTE* buffer, DWORD* length) {
    BYTE cdb[10] = {0x43, 0, 5};
    // Meant for two calls: first with a null buffer to learn the length from the 4-byte header,
    // then with a buffer of that size. At most 65535 bytes can be asked for, and this second call
    // leaves *length unchanged.
    if (buffer) {
        plat::PutBe16(cdb + 7, *length & 0xFFFF);
        return ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirIn, buffer, *length & 0xFFFF);
    }
    BYTE head[4] = {};
    plat::PutBe16(cdb + 7, sizeof head);
    const DWORD rc = ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirIn, head, sizeof head);
    if (rc == 0) *length = DWORD(head[0]) << 8 | head[1];
    return rc;
}

DWORD DrvS3Recover(DrvSffContext* ctx) {
    // Write mode 1 has tracks and a session to close, so S2 handles it. Other modes send a single
    // E2h.
    if (ctx->writeDescription.writeMode == 1) return DrvS2Recover(ctx);
    const BYTE cdb[10] = {0xE2};
    return ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirNone, nullptr, 0);
}

DWORD DrvS3StartSessionDO(DrvSffContext* ctx) {
    DWORD rc = EnterSession(ctx);
    if (rc) return rc;
    ctx->trackNumber = 1;
    const bool cdText = ctx->writeDescription.cdTextPresent != 0;
    if ((rc = DrvS2SetIOBlockSize(ctx, 2352)) != 0) return rc;
    if ((rc = DrvS3SetSpeed(ctx, ctx->writeSettings.speedCode)) != 0) return rc;
    BYTE list[kS2Page22];
    if ((rc = sony::ReadPage22(ctx, list)) != 0) return rc;
    // The opposite of track at once, where SessionPage puts C0h into byte 14 on a blank disc.
    list[14] = list[31] = 0;
    if ((rc = sony::WritePage22(ctx, list)) != 0) return rc;
    if ((cdText || ModelOf(ctx) == Model::Cdu948) && (rc = ParameterBlock(ctx)) != 0) return rc;
    BYTE page20[kS2Page20] = {};
    if ((rc = ScsiModeSense6(Cmd(ctx), 0x20, sizeof page20, page20)) != 0) return rc;
    page20[0] = page20[2] = page20[14] = page20[17] = 0;
    page20[15] = ctx->writeSettings.testWrite == 1 ? 2 : 0;
    if ((rc = ScsiModeSelect6(Cmd(ctx), 0, sizeof page20, page20)) != 0) return rc;
    BYTE* sheet = new (std::nothrow) BYTE[S3CueSheetCapacity(ctx->writeDescription.trackCount)];
    if (!sheet) return kSffErrNoMemory;
    const DWORD length = S3BuildCueSheet(ctx, sheet, cdText);
    // Copied out before sending, so the caller has the sheet even if the drive refuses it.
    CopyCueSheetToCaller(ctx, sheet, length);
    BYTE cdb[10] = {0xE0};
    plat::PutBe24(cdb + 1, length & 0xFFFFF);
    rc = ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirOut, sheet, length);
    // Freed before the result is tested, so an error leaves no memory behind.
    delete[] sheet;
    if (rc) return rc;
    // Comes last because the lead-in can only follow a cue sheet the drive has accepted.
    return cdText ? WriteCdTextLeadIn(ctx) : 0;
}

DWORD DrvS3WriteNewTrackDO(DrvSffContext* ctx) { return EnterTrack(ctx); }

DWORD DrvS3WriteContinueDO(DrvSffContext* ctx, WORD blocks, BYTE* data) {
    bool first = false;
    DWORD rc = CheckWriting(ctx, &first);
    if (rc) return rc;
    // Set on every call; `first` is not used, as no track start command is needed here.
    ctx->writeState = kStateWriting;
    const DWORD bytes = DWORD(blocks) * ctx->command.blockSize;
    rc = E1(ctx, data, bytes);
    const BYTE* sense = ctx->command.senseBuffer;
    // Only sense 6/80h/00h is retried; any other error goes straight back. The wait is 60 polls
    // with 500 ms pauses, about 30 seconds, and the blocks are sent again even if the drive never
    // reported ready.
    if (rc == kSffErrCheckCondition && plat::scsi::SenseIs(sense, 6, 0x80, 0)) {
        // The drive refused the blocks while busy: wait for it (bounded) and send the same
        // blocks once more; their outcome is the result, as the first ones were not written.
        for (DWORD i = 0; i < kS3ReadyPolls; ++i) {
            if (ScsiTestUnitReady(Cmd(ctx)) == 0) break;
            drvutil::SleepMs(kS3ReadyPauseMs);
        }
        rc = E1(ctx, data, bytes);
    }
    return rc;
}

// Sends none of the F0h or F6h of track at once, since the cue sheet already gives the track's
// end.
DWORD DrvS3EndTrackDO(DrvSffContext* ctx) { return EndTrackState(ctx); }
DWORD DrvS3EndSessionDO(DrvSffContext* ctx) { return EndSessionState(ctx); }

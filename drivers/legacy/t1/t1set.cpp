// The T1 command set; see t1set.h.
#include "drivers/legacy/t1/t1set.h"

#include <cstring>
#include <new>

#include "drivers/core/cdsector.h"
#include "drivers/core/mmccmd.h"
#include "drivers/core/scsicmd.h"
#include "drivers/core/sysutil.h"
#include "platform/base/byteorder.h"
#include "platform/scsi/sense.h"

using namespace legacy;

namespace legacy {
// The rows run from special to general: {2, 0x3A} stands ahead of the bare 2 row, {3, 0x0C} ahead
// of the bare 3, {11, 0xAD} ahead of the bare 11, and the row of -1 values comes last. A search
// that takes the first hit depends on this order.
const SenseRule kT1SenseRules[] = {
    {1, -1, -1, -1, 1, 104},     {2, 0x3A, -1, -1, 3, 101},   {2, -1, -1, -1, 2, 103}, {3, 0x0C, -1, -1, 10, 102},
    {3, -1, -1, -1, 4, 104},     {4, -1, -1, -1, 5, 104},     {5, -1, -1, -1, 6, 104}, {6, -1, -1, -1, 7, 103},
    {8, -1, -1, -1, 8, 103},     {11, 0xAD, -1, -1, 10, 102}, {11, -1, -1, -1, 9, 104}, {13, -1, -1, -1, 11, 104},
    {-1, -1, -1, -1, 12, 104},
};
const size_t kT1SenseRuleCount = sizeof kT1SenseRules / sizeof kT1SenseRules[0];
const Profile kT1Profile = {3, 11, 35, 0x101000, 5700, kT1SenseRules, kT1SenseRuleCount, false};
}  // namespace legacy

namespace {

constexpr DWORD kEndWaitMs = 8000;
constexpr DWORD kLoadPolls = 120;

SffCommandBlock* Cmd(DrvSffContext* ctx) { return &ctx->command; }
const SffTrackRow& Row(const DrvSffContext* ctx, int i) { return ctx->trackTable[i]; }
// Maps 0 to 0, 3 to 4, 5 to 1 and other disc types to 2. The result is added into a command byte
// by both DrvT1EndSession and DrvT1StartSessionDO, so the two write methods share one mapping.
BYTE FixationType(DWORD discType) { return discType == 0 ? 0 : discType == 3 ? 4 : discType == 5 ? 1 : 2; }

// Vendor page 23h: byte 2 the speed value, byte 3 the test-write flag (-1 keeps a byte).
DWORD EditPage23(DrvSffContext* ctx, int speed, int test) {
    // The list is a 4-byte header, an 8-byte block descriptor and the page itself from offset 12,
    // so page byte 2 is list[14] and byte 3 is list[15].
    BYTE list[20] = {};
    DWORD rc = ScsiModeSense6(Cmd(ctx), 0x23, sizeof list, list);
    if (rc) return rc;
    // The answer to MODE SENSE is reused as the MODE SELECT list. The mode data length is reserved
    // there and goes back as 0, and rewriting the page code clears the flag bit that a sense
    // answer may carry in the same byte.
    list[0] = 0;
    list[12] = 0x23;
    list[13] = 6;
    if (speed >= 0) list[14] = static_cast<BYTE>(speed);
    if (test >= 0) list[15] = static_cast<BYTE>(test);
    return ScsiModeSelect6(Cmd(ctx), 0x10, sizeof list, list);
}

// MODE SELECT(6) of a block descriptor with density code and block length.
DWORD BlockSizeWithDensity(DrvSffContext* ctx, DWORD size, BYTE density) {
    BYTE list[12] = {};
    list[3] = 8;
    list[4] = density;
    // The block length field is the three bytes from 9 on; a 32-bit store at 8 fills it and leaves
    // the reserved byte 8 at 0 for sizes below 2^24. For example 2352 becomes 00 00 09 30.
    plat::PutBe32(list + 8, size);
    const DWORD rc = ScsiModeSelect6(Cmd(ctx), 0x10, sizeof list, list);
    // The context follows the drive only after an accepted change, so a refused MODE SELECT leaves
    // the old size on record.
    if (rc == 0) ctx->command.blockSize = static_cast<WORD>(size);
    return rc;
}

DWORD VendorIn(DrvSffContext* ctx, const BYTE* cdb, BYTE* data, DWORD bytes) {
    // The buffer is cleared first, so bytes that a short answer doesn't deliver read as 0 instead
    // of stack contents.
    std::memset(data, 0, bytes);
    return ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirIn, data, bytes);
}

// Sends E2h with the kind in byte 3 and takes the big-endian address from answer bytes 1 to 4.
// Byte 0 is skipped, and the caller's address stays unchanged on an error. The address is signed.
DWORD FirstAddress(DrvSffContext* ctx, BYTE kind, LONG* address) {
    const BYTE cdb[10] = {0xE2, 0, 0, kind, 0, 0, 0, 0, 5, 0};
    BYTE answer[5];
    const DWORD rc = VendorIn(ctx, cdb, answer, sizeof answer);
    if (rc == 0) *address = static_cast<LONG>(plat::GetBe32(answer + 1));
    return rc;
}

// Fills 20 bytes, so the caller's buffer must hold at least that many; DrvT1GetTrackInfo and
// DrvT1GetTrackInfo2 pick their fields out of it by fixed offset.
DWORD TrackAnswer(DrvSffContext* ctx, DWORD track, BYTE* answer) {
    const BYTE cdb[10] = {0xE5, 0, 0, 0, 0, static_cast<BYTE>(track), 0, 0, 20, 0};
    return VendorIn(ctx, cdb, answer, 20);
}

// WRITE(6) at address 0 (WRITE(10) above 255 blocks) with the control byte and a byte count.
DWORD WriteAtZero(DrvSffContext* ctx, WORD blocks, BYTE control, BYTE* data, DWORD bytes) {
    // The length field of WRITE(6) is one byte, and there a 0 stands for 256 blocks, so 256 and
    // above need the 16-bit field of WRITE(10).
    if (blocks <= 255) {
        const BYTE cdb[6] = {0x0A, 0, 0, 0, static_cast<BYTE>(blocks), control};
        return ExecuteCdb(Cmd(ctx), cdb, 6, kSffDirOut, data, bytes);
    }
    BYTE cdb[10] = {0x2A};
    plat::PutBe16(cdb + 7, blocks);
    cdb[9] = control;
    return ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirOut, data, bytes);
}

// Returns header byte 1 of a MODE SENSE(6) for page 3Fh and, if asked, byte 2 without its top bit.
// The command's own result is not passed on, so callers that need a disc call DrvT1Ready first.
BYTE MediumByte(DrvSffContext* ctx, BYTE* second) {
    BYTE header[4] = {};
    ScsiModeSense6(Cmd(ctx), 0x3F, sizeof header, header);
    if (second) *second = header[2] & 0x7F;
    return header[1];
}

// Eject (flag 0) or load (flag 1): after a load, Ready up to 120 times a second apart; a
// drive without a medium ends the wait at once.
DWORD DiscCycle(DrvSffContext* ctx, bool load) {
    drvutil::SleepMs(500);
    // The eject button is released ahead of the unload, because FinishDisc leaves it with the lock
    // value 1 and a drive that prevents removal refuses to eject.
    if (!load) DrvT1CtlEjectButton(ctx, 0);
    // In START STOP UNIT, 2 is the load/eject bit alone, which ejects, and 3 adds the start bit,
    // which loads.
    DWORD rc = ScsiStartStopUnit(Cmd(ctx), load ? 3 : 2);
    if (rc || !load) return rc;
    for (DWORD poll = 0; poll < kLoadPolls; ++poll) {
        rc = DrvT1Ready(ctx);
        if (rc == 0) return 0;
        if (rc == kSffErrCheckCondition && plat::scsi::SenseAsc(ctx->command.senseBuffer) == 0x3A) return 0;
        drvutil::SleepMs(1000);
    }
    // After 120 polls the last Ready error is returned, so a disc that never settles shows up as
    // the error it gave.
    return rc;
}

// Ejects and reloads the disc after writing, which makes the drive read the disc afresh. The
// results of the first Ready and of the eject are dropped; the reload decides the return value,
// and the button gets the lock value 1 on either outcome.
DWORD FinishDisc(DrvSffContext* ctx) {
    drvutil::SleepMs(kEndWaitMs);
    DrvT1Ready(ctx);
    DiscCycle(ctx, false);
    const DWORD rc = DiscCycle(ctx, true);
    DrvT1CtlEjectButton(ctx, 1);
    return rc;
}

// Zero blocks of a kind (0 lead-in, 2 pre-gap, 4 lead-out), encoded as raw sectors for a
// data track, sent in runs of the conversion buffer.
DWORD WriteGenerated(DrvSffContext* ctx, DWORD count, DWORD kind, int trackIndex) {
    LegacyState& st = State(ctx);
    const DWORD perRun = ctx->workBufferSize / 2352;
    // A count of 0 passes without a buffer, since a track with no pre-gap has nothing to generate.
    // Otherwise the buffer must hold at least one raw sector of 2352 bytes, or the loop below
    // could not advance.
    if (count && (!ctx->workBuffer || perRun == 0)) return kSffErrNoMemory;
    const bool data = Row(ctx, trackIndex).trackKind != 0;
    // The lead-in counts on its own address, so headerAddress still points at the first pre-gap
    // block when the lead-in is done. Pre-gap and lead-out carry on the same count as the track
    // data.
    LONG& address = kind == kCdBlockKindLeadIn ? st.leadInAddress : st.headerAddress;
    while (count) {
        // A run never exceeds perRun and so fits the buffer. With perRun 300, a count of 600 goes
        // out as 255, 255 and 90, while a count of 280 goes out in one WRITE(10).
        const WORD n = static_cast<WORD>(count < perRun ? count : (perRun > 255 ? 255 : perRun));
        std::memset(ctx->workBuffer, 0, DWORD(n) * 2352);
        // An audio track is sent as plain zeros, which is silence; a data track needs the zeros
        // turned into full sectors that carry their address.
        if (data) EncodeBlocksInPlace(ctx->workBuffer, n, address, kind);
        const DWORD rc = WriteAtZero(ctx, n, 0, ctx->workBuffer, DWORD(n) * 2352);
        if (rc) return rc;
        // Moved only after a successful write, so on an error the address still names the first
        // block of the failed run.
        address += n;
        count -= n;
    }
    return 0;
}

DWORD SetUpEncoder(DrvSffContext* ctx, int trackIndex) {
    const SffTrackRow& r = Row(ctx, trackIndex);
    // The two flag sets travel in one word, controlFlags in the low byte and trackFlags in the
    // high byte.
    if (SetupSectorFormat(ctx->writeDescription.writeMode, r.trackKind, r.controlFlags | WORD(r.trackFlags) << 8,
                          r.sourceBlockSize, 0xA00) != kCdFormatOk)
        return kErrUnsupportedMode;
    SetEncoderBuffer(ctx->workBuffer, ctx->workBufferSize);
    return 0;
}

}  // namespace

DWORD DrvT1Init(DrvSffContext* ctx) {
    ctx->writeState = kStateOpened;
    InitSectorEncoder();
    // The result is dropped on purpose of opening with no disc in the drive: Init succeeds either
    // way. The command also uses up a pending unit attention, which would otherwise fail the next
    // command.
    ScsiTestUnitReady(Cmd(ctx));
    return 0;
}
DWORD DrvT1Ready(DrvSffContext* ctx) { return CommonReady(ctx); }
DWORD DrvT1Eject(DrvSffContext* ctx) { return CommonEject(ctx); }
DWORD DrvT1CtlEjectButton(DrvSffContext* ctx, DWORD lock) { return CommonCtlEjectButton(ctx, lock); }
DWORD DrvT1GetIOBlockSize(DrvSffContext* ctx, WORD* size) { return CommonGetIOBlockSize(ctx, size); }
DWORD DrvT1SetIOBlockSize(DrvSffContext* ctx, WORD size) { return ScsiSetBlockSize(Cmd(ctx), size); }
DWORD DrvT1Diagnostic(DrvSffContext* ctx, BYTE* out) { return CommonDiagnostic(ctx, out); }
DWORD DrvT1GetDriveInfo(DrvSffContext* ctx, BYTE* record) { return CommonGetDriveInfo(ctx, kT1Profile, record); }
DWORD DrvT1GetDriveInfo3(DrvSffContext* ctx, BYTE* record) { return CommonGetDriveInfo3(ctx, kT1Profile, record); }
DWORD DrvT1GetDriveSupportSpeed(DrvSffContext*, DWORD* writeSpeeds, DWORD* readSpeeds) {
    return CommonGetDriveSupportSpeed(kT1Profile, writeSpeeds, readSpeeds);
}
DWORD DrvT1GetErrMsgStr(DrvSffContext* ctx, const SffErrorRecord* record, char* message, char* advice) {
    return CommonGetErrMsgStr(ctx, kT1Profile, record, message, advice);
}
DWORD DrvT1GetFreeAreaMultiSes(DrvSffContext* ctx, DWORD* blocks) { return DrvT1GetFreeArea(ctx, blocks); }
DWORD DrvT1IsPacket(DrvSffContext*, WORD* out) {
    *out = 0;
    return 0;
}
DWORD DrvT1IsRW(DrvSffContext*, WORD* out) {
    *out = 0;
    return 0;
}

DWORD DrvT1SetSpeed(DrvSffContext* ctx, DWORD speedCode) {
    // Codes 1, 2 and 8 become the page values 1, 2 and 4, and other codes, such as the 255 from
    // DrvT1GetRealTrackLength, become 0. The -1 keeps the test-write flag that DrvT1StartSession
    // has just set in the same page.
    return EditPage23(ctx, speedCode == 1 ? 1 : speedCode == 2 ? 2 : speedCode == 8 ? 4 : 0, -1);
}

// ---- Information ------------------------------------------------------------------------

DWORD DrvT1GetAllArea(DrvSffContext* ctx, DWORD* blocks) {
    DWORD last = 0, length = 0;
    const DWORD rc = ScsiReadCapacity(Cmd(ctx), &last, &length);
    // READ CAPACITY gives the last address. The 450 blocks are taken off only where they fit, so a
    // small value can't wrap: 333000 gives 332550, while 449 stays 449.
    if (rc == 0) *blocks = last >= 450 ? last - 450 : last;
    return rc;
}

DWORD DrvT1GetFirstWriteAddress(DrvSffContext* ctx, DWORD* address) {
    LONG a = 0;
    const DWORD rc = FirstAddress(ctx, 1, &a);
    if (rc == 0) *address = static_cast<DWORD>(a);
    return rc;
}

DWORD DrvT1GetFreeArea(DrvSffContext* ctx, DWORD* blocks) {
    *blocks = 0;
    DWORD rc = DrvT1Ready(ctx);
    if (rc) return rc;
    const BYTE medium = MediumByte(ctx, nullptr);
    // The same test as in DrvT1GetMediaInfo: a medium that gets status 1 or 3 there has no free
    // blocks here, and that is a success with 0, not an error.
    if ((medium & 0x40) || !(medium & 0x08)) return 0;
    DWORD all = 0;
    LONG first = 0;
    if ((rc = DrvT1GetAllArea(ctx, &all)) != 0) return rc;
    if ((rc = FirstAddress(ctx, 1, &first)) != 0) return rc;
    // In 64 bits and not below 0: an address beyond the capacity would wrap to a huge count.
    const LONGLONG free = static_cast<LONGLONG>(all) - first;
    *blocks = free <= 0 ? 0 : free > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<DWORD>(free);
    return 0;
}

DWORD DrvT1GetNumSession(DrvSffContext* ctx, WORD* count) {
    BYTE toc[4] = {};
    const DWORD rc = ScsiReadToc(Cmd(ctx), 0, 0, 0x40, sizeof toc, toc);
    // Answer byte 2 is taken as the number of sessions; DrvT1GetMediaInfo3 reads byte 3 of the
    // same answer as the open flag of the last session.
    if (rc == 0) *count = toc[2];
    return rc;
}

DWORD DrvT1GetFirstTrackNo(DrvSffContext* ctx, WORD* first, WORD* last) {
    BYTE toc[4] = {};
    const DWORD rc = ScsiReadToc(Cmd(ctx), 0, 0, 0, sizeof toc, toc);
    if (rc == 0) {
        *first = toc[2];
        *last = toc[3];
    }
    return rc;
}

DWORD DrvT1GetNumTrack(DrvSffContext* ctx, WORD* count) {
    WORD first = 0, last = 0;
    const DWORD rc = DrvT1GetFirstTrackNo(ctx, &first, &last);
    // A first track of 0 means no tracks, where the subtraction would give 1. First 3 and last 7
    // give 5.
    if (rc == 0) *count = first ? static_cast<WORD>(last - first + 1) : 0;
    return rc;
}

namespace {
// The catalogue number as digits: the drive answers values 0 to 9.
void ReadCatalogue(DrvSffContext* ctx, char* out) {
    WORD tracks = 0;
    if (DrvT1GetNumTrack(ctx, &tracks) != 0 || tracks == 0) return;
    BYTE q[24] = {};
    if (ScsiReadSubChannel(Cmd(ctx), q, sizeof q, 2, 0, 0x40, 1) != 0 || q[8] == 0) return;
    for (int i = 0; i < 13; ++i) out[i] = static_cast<char>(q[9 + i] + 0x30);
}

// Leaves out untouched unless the valid bit in q[8] is set. Nothing is terminated here: 12
// characters are written.
void ReadIsrc(DrvSffContext* ctx, DWORD track, char* out) {
    BYTE q[24] = {};
    if (ScsiReadSubChannel(Cmd(ctx), q, sizeof q, 3, 0, 0x40, static_cast<BYTE>(track)) != 0 || !(q[8] & 0x80))
        return;
    // The first five characters come as values offset by 0x30, so 0x11 becomes 'A'.
    // T1BuildSessionTable applies the reverse when it writes them. The other seven are copied as
    // they come.
    for (int i = 0; i < 5; ++i) out[i] = static_cast<char>(q[9 + i] + 0x30);
    std::memcpy(out + 5, q + 14, 7);
}

// Walks the sessions from the last one down and takes the first whose starting track, toc[6], is
// not above the wanted track. With sessions starting at tracks 1, 4 and 6, track 5 fails session 3
// (6 > 5) and matches session 2. A result of 0 means that no session was found.
BYTE SessionOfTrack(DrvSffContext* ctx, DWORD track) {
    WORD sessions = 0;
    if (DrvT1GetNumSession(ctx, &sessions) != 0) return 0;
    for (WORD s = sessions; s >= 1; --s) {
        BYTE toc[12] = {};
        if (ScsiReadToc(Cmd(ctx), 0, static_cast<BYTE>(s), 0x40, sizeof toc, toc) == 0 && toc[6] <= track)
            return static_cast<BYTE>(s);
    }
    return 0;
}

void MediumWords(BYTE medium, BYTE second, SffMediaInfo3* r) {
    DWORD* words = &r->recordValid;
    // Spreads bits 7 down to 2 over six consecutive DWORD fields from recordValid on, so the order
    // of those fields in SffMediaInfo3 must not change. 0x48 gives 0, 1, 0, 0, 1, 0.
    for (int i = 0; i < 6; ++i) words[i] = (medium >> (7 - i)) & 1;
    r->discKind = medium & 3;
    r->reserved32 = second;
}
}  // namespace

DWORD DrvT1GetMediaInfo(DrvSffContext* ctx, SffMediaInfo* record) {
    const DWORD rc = DrvT1Ready(ctx);
    if (rc) return rc;
    // The request flags are input in the same record that is about to be cleared, so they are
    // saved and put back.
    const BYTE request = record->requestFlags;
    std::memset(record, 0, sizeof *record);
    record->requestFlags = request;
    BYTE second = 0;
    const BYTE medium = MediumByte(ctx, &second);
    // Bit 0x20 picks the lower status of each pair: 0x28 gives 2, 0x08 gives 4 and 0x60 gives 1.
    if ((medium & 0x40) || !(medium & 0x08))
        record->status = (medium & 0x20) ? 1 : 3;
    else
        record->status = (medium & 0x20) ? 2 : 4;
    record->reserved4 = second;
    if (!(request & kSffMediaNoCatalog)) ReadCatalogue(ctx, record->mediaCatalogNumber);
    return 0;
}

DWORD DrvT1GetMediaInfo2(DrvSffContext* ctx, SffMediaInfo2* record) {
    SffMediaInfo3 r = {};
    BYTE second = 0;
    // Ready first, as the first layout does: without it a drive without a disc would answer
    // zeroed medium words and the record would report success.
    const DWORD rc = DrvT1Ready(ctx);
    if (rc) return rc;
    const BYTE medium = MediumByte(ctx, &second);
    MediumWords(medium, second, &r);
    // Kind 1 is narrowed down by the first track of the last session: data mode 1 keeps it at 1,
    // another mode makes it 2. If one of the queries fails, the kind from the medium byte stands.
    if (r.discKind == 1) {
        WORD sessions = 0;
        BYTE toc[12] = {};
        if (DrvT1GetNumSession(ctx, &sessions) == 0 &&
            ScsiReadToc(Cmd(ctx), 0, static_cast<BYTE>(sessions), 0x40, sizeof toc, toc) == 0) {
            SffTrackInfo3 t = {};
            // Bits 1 and 8 spare the session search and the TOC read in DrvT1GetTrackInfo2, as
            // only dataMode is wanted here.
            t.requestFlags = 0x0B;
            if (DrvT1GetTrackInfo2(ctx, toc[6], &t) == 0) r.discKind = t.dataMode == 1 ? 1 : 2;
        }
    }
    if (!(record->requestFlags & kSffMediaNoCatalog)) ReadCatalogue(ctx, r.mediaCatalogNumber);
    std::memcpy(record->head, &r, sizeof record->head);
    return 0;
}

DWORD DrvT1GetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* record) {
    const BYTE request = record->requestFlags;
    SffMediaInfo2 two = {};
    two.requestFlags = request;
    DWORD rc = DrvT1GetMediaInfo2(ctx, &two);
    if (rc) return rc;
    std::memset(record, 0, sizeof *record);
    // The second layout's head is the front part of this record, so it is copied over whole; the
    // fields set afterwards would be overwritten if they came first.
    std::memcpy(record, two.head, sizeof two.head);
    record->rewritable = 0;
    record->requestFlags = request;
    if (!(request & kSffMediaNoCapacity)) {
        if ((rc = DrvT1GetAllArea(ctx, &record->totalBlocks)) != 0) return rc;
        if ((rc = DrvT1GetFreeArea(ctx, &record->freeBlocks)) != 0) return rc;
        BYTE toc[4] = {};
        if ((rc = ScsiReadToc(Cmd(ctx), 0, 0, 0x40, sizeof toc, toc)) != 0) return rc;
        record->sessionCount = toc[2];
        record->lastSessionOpen = toc[3] != 0 ? 1 : 0;
        WORD tracks = 0;
        if ((rc = DrvT1GetNumTrack(ctx, &tracks)) != 0) return rc;
        record->recordedTrackCount = tracks;
    }
    // Reached only when the queries above have succeeded; an error in the capacity part returns
    // before it.
    record->resultFlags = 7;
    return 0;
}

DWORD DrvT1GetTrackInfo(DrvSffContext* ctx, WORD track, SffTrackInfo* record) {
    BYTE answer[20];
    const DWORD rc = TrackAnswer(ctx, track, answer);
    if (rc) return rc;
    record->trackStart = plat::GetBe32(answer + 2);
    record->trackLength = plat::GetBe32(answer + 6);
    const BYTE mode = answer[11] & 0x0F;
    // Data modes 1 and 2 count as a data track, and the other values of the nibble as audio.
    record->trackKind = mode == 1 || mode == 2 ? 1 : 0;
    if (!(record->requestFlags & 1)) record->sessionNumber = SessionOfTrack(ctx, track);
    if (!(record->requestFlags & kSffTrackNoIsrc)) ReadIsrc(ctx, track, record->isrc);
    return 0;
}

DWORD DrvT1GetTrackInfo2(DrvSffContext* ctx, WORD track, SffTrackInfo3* r) {
    BYTE answer[20];
    DWORD rc = TrackAnswer(ctx, track, answer);
    if (rc) return rc;
    r->trackNumber = track;
    r->trackStart = plat::GetBe32(answer + 2);
    r->trackLength = plat::GetBe32(answer + 6);
    r->trackModeNibble = answer[10] & 0x0F;
    r->reserved14[0] = answer[10] >> 4;
    r->dataMode = answer[11] & 0x0F;
    r->reserved14[1] = answer[11] >> 4;
    r->freeBlocks = plat::GetBe32(answer + 12);
    r->fixedPacketSize = plat::GetBe32(answer + 16);
    r->layoutCode = 15;
    if (!(r->requestFlags & 0x08)) {
        BYTE toc[12] = {};
        // The TOC is asked for from this track on, so its first descriptor, whose ADR and control
        // nibbles sit in byte 5, belongs to the track itself.
        if ((rc = ScsiReadToc(Cmd(ctx), 0, static_cast<BYTE>(track), 0, sizeof toc, toc)) != 0) return rc;
        r->adr = toc[5] >> 4;
        r->control = toc[5] & 0x0F;
    }
    if (!(r->requestFlags & 1)) r->sessionNumber = SessionOfTrack(ctx, track);
    if (!(r->requestFlags & kSffTrackNoIsrc)) ReadIsrc(ctx, track, r->isrc);
    return 0;
}

DWORD DrvT1GetTrackInfo3(DrvSffContext* ctx, WORD track, SffTrackInfo3* record) {
    return DrvT1GetTrackInfo2(ctx, track, record);
}

// ---- Reading ----------------------------------------------------------------------------

DWORD DrvT1Read(DrvSffContext* ctx, DWORD address, WORD count, BYTE* buffer) {
    return ScsiRead6(Cmd(ctx), address, count, buffer);
}

DWORD DrvT1ReadEx(DrvSffContext* ctx, DWORD type, DWORD address, DWORD count, BYTE* buffer, DWORD hostBlockSize,
                  DWORD) {
    // The type splits a read into steps: 0 sets the host block size, 1 reads and 2 restores 2048
    // bytes. Steps 0 and 2 transfer no data.
    switch (type) {
        case 0: return BlockSizeWithDensity(ctx, hostBlockSize, 0);
        case 1: {
            // A failed read is repeated once, and the caller sees the result of the second
            // attempt.
            if (ScsiRead6(Cmd(ctx), address, static_cast<WORD>(count), buffer) == 0) return 0;
            return ScsiRead6(Cmd(ctx), address, static_cast<WORD>(count), buffer);
        }
        case 2: return BlockSizeWithDensity(ctx, 2048, 0);
        default: return 0;
    }
}

DWORD DrvT1ReadCDDA(DrvSffContext* ctx, DWORD type, DWORD address, WORD count, BYTE* buffer) {
    DWORD rc = 0;
    // Type 0 opens a run by switching to 2352-byte blocks with density 4, type 1 continues it and
    // type 2 closes it by going back to 2048. Each may carry data, and a count of 0 skips the read
    // but not the switch.
    switch (type) {
        case 0:
            if ((rc = BlockSizeWithDensity(ctx, 2352, 4)) != 0) return rc;
            return count ? ScsiRead6(Cmd(ctx), address, count, buffer) : 0;
        case 1: return count ? ScsiRead6(Cmd(ctx), address, count, buffer) : 0;
        case 2:
            if (count && (rc = ScsiRead6(Cmd(ctx), address, count, buffer)) != 0) return rc;
            return BlockSizeWithDensity(ctx, 2048, 0);
        default: return 0;
    }
}

DWORD DrvT1Verify(DrvSffContext* ctx, DWORD address, DWORD count) {
    if (count == 0) return 0;
    BYTE cdb[10] = {0x2F};
    plat::PutBe32(cdb + 2, address);
    plat::PutBe16(cdb + 7, count);
    return ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirNone, nullptr, 0);
}

// ---- Track at once ----------------------------------------------------------------------

DWORD DrvT1StartSession(DrvSffContext* ctx) {
    DWORD rc = EnterSession(ctx);
    if (rc) return rc;
    WORD tracks = 0;
    if ((rc = DrvT1GetNumTrack(ctx, &tracks)) != 0) return rc;
    // The next track follows the recorded ones: with 3 tracks on the disc, writing starts at track
    // 4.
    ctx->trackNumber = tracks + 1u;
    // Both this call and DrvT1SetSpeed read page 23h and change one field, so neither undoes the
    // other's value.
    if ((rc = EditPage23(ctx, -1, ctx->writeSettings.testWrite == 1 ? 1 : 0)) != 0) return rc;
    return DrvT1SetSpeed(ctx, ctx->writeSettings.speedCode);
}

DWORD DrvT1WriteNewTrack(DrvSffContext* ctx) {
    DWORD rc = EnterTrack(ctx);
    if (rc) return rc;
    if ((rc = FirstAddress(ctx, 1, &State(ctx).headerAddress)) != 0) return rc;
    const BYTE kind = Row(ctx, ctx->trackIndex).trackKind;
    // The block length matches what DrvT1WriteContinue sends: 2352 for audio, 2048 of user data
    // for kind 1, and 2332 for kind 2, the larger of its two packed sizes.
    return BlockSizeWithDensity(ctx, kind == 0 ? 2352 : kind == 1 ? 2048 : 2332, kind == 0 ? 4 : 0);
}

DWORD DrvT1WriteContinue(DrvSffContext* ctx, WORD blocks, BYTE* data) {
    bool first = false;
    DWORD rc = CheckWriting(ctx, &first);
    if (rc) return rc;
    const SffTrackRow& r = Row(ctx, ctx->trackIndex);
    BYTE mode = 0, control = 0;
    BYTE* out = data;
    DWORD bytes = DWORD(blocks) * r.sourceBlockSize;
    if (r.trackKind == 1) {
        mode = 1;
        bytes = DWORD(blocks) * 2048;
        // Blocks that already are 2048 bytes go out straight from the caller's buffer; other sizes
        // are converted into the work buffer first.
        if (r.sourceBlockSize != 2048) {
            // A run larger than the conversion buffer would be converted past its end.
            if (!ctx->workBuffer || ctx->workBufferSize < bytes) return kSffErrNoMemory;
            const CdBlockLayout layout = {data, r.sourceBlockSize, blocks, ctx->workBuffer, 2048, 16};
            ConvertBlockLayout(&layout);
            out = ctx->workBuffer;
        }
    } else if (r.trackKind == 2) {
        mode = 2;
        control = 0x40;
        // A run larger than the conversion buffer would be packed past its end.
        if (!ctx->workBuffer || ctx->workBufferSize < DWORD(blocks) * 2332) return kSffErrNoMemory;
        // A 2352-byte source block begins with 12 sync and 4 header bytes, which are skipped so
        // that block points at the subheader.
        const DWORD offset = r.sourceBlockSize == 2352 ? 16 : 0;
        bytes = 0;
        for (WORD i = 0; i < blocks; ++i) {
            const BYTE* block = data + DWORD(i) * r.sourceBlockSize + offset;
            // Bit 0x20 of the submode byte marks Form 2: 8 subheader bytes plus 2324 of data,
            // against 8 plus 2048 for Form 1. Blocks are packed without gaps, so Form 1, Form 2,
            // Form 1 make 2056 + 2332 + 2056 = 6444 bytes.
            const DWORD n = (block[2] & 0x20) ? 2332 : 2056;
            std::memcpy(ctx->workBuffer + bytes, block, n);
            bytes += n;
        }
        out = ctx->workBuffer;
    } else {
        mode = (r.controlFlags & 0x10) ? 5 : 4;
    }
    // The first run of a track goes out with E6h, which carries the track mode along with the
    // data; later runs are ordinary writes.
    if (first) {
        const BYTE cdb[10] = {0xE6, 0, 0, 0, 0, 0, mode, static_cast<BYTE>(blocks >> 8), static_cast<BYTE>(blocks),
                              control};
        if ((rc = ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirOut, out, bytes)) != 0) return rc;
        // Set only after the command succeeded. The blocks are counted below on the same
        // condition, so trackBlocksWritten covers accepted runs only.
        ctx->writeState = kStateWriting;
    } else if ((rc = WriteAtZero(ctx, blocks, control, out, bytes)) != 0) {
        return rc;
    }
    ctx->trackBlocksWritten += blocks;
    return 0;
}

DWORD DrvT1EndTrack(DrvSffContext* ctx) {
    DWORD rc = EndTrackState(ctx);
    if (rc) return rc;
    rc = MmcSynchronizeCache(Cmd(ctx), FALSE);
    // The wait follows a failed flush too, and the flush result is what the caller gets.
    drvutil::SleepMs(kEndWaitMs);
    return rc;
}

DWORD DrvT1EndSession(DrvSffContext* ctx) {
    DWORD rc = EndSessionState(ctx);
    if (rc) return rc;
    // A test write leaves nothing to fixate, so the command is skipped, but the disc is still
    // cycled.
    if (ctx->writeSettings.testWrite != 1) {
        const BYTE cdb[10] = {0xE9, 0, 0, 0, 0, 0, 0, 0,
                              static_cast<BYTE>(0x10 + (ctx->writeDescription.keepOpen ? 8 : 0) +
                                                FixationType(ctx->writeDescription.discType)),
                              0};
        rc = ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirNone, nullptr, 0);
    }
    const DWORD cycle = FinishDisc(ctx);
    // The fixation error takes precedence, as the disc is cycled even after a failed fixation.
    return rc ? rc : cycle;
}

// ---- Disc at once -----------------------------------------------------------------------

DWORD T1BuildSessionTable(DrvSffContext* ctx, LONG start, BYTE* table) {
    const SffWriteDescription& d = ctx->writeDescription;
    LONG address = start;
    BYTE* e = table;
    for (int i = 0; i < d.trackCount; ++i, e += 20) {
        const SffTrackRow& r = Row(ctx, i);
        std::memset(e, 0, 20);
        e[1] = 0x14;
        e[2] = static_cast<BYTE>((r.trackKind ? 4 : 0) + ((r.controlFlags & 0x10) ? 1 : 0) +
                                 ((r.controlFlags & 0x08) ? 2 : 0) + (r.isrc[0] ? 0x80 : 0));
        if (r.isrc[0]) {
            // The ISRC is stored as five values less 0x30, then its seven digits in BCD, two to a
            // byte, with the last digit alone in the high nibble of byte 11.
            for (int c = 0; c < 5; ++c) e[3 + c] = static_cast<BYTE>(r.isrc[c] - 0x30);
            for (int c = 0; c < 3; ++c)
                e[8 + c] = static_cast<BYTE>((r.isrc[5 + 2 * c] - '0') << 4 | (r.isrc[6 + 2 * c] - '0'));
            e[11] = static_cast<BYTE>((r.isrc[11] - '0') << 4);
        }
        // Bytes 12 and 16 hold the track's start after its pre-gap and the address just past its
        // post-gap. From start 0 with a pre-gap of 150 and 1000 data blocks they are 150 and 1150;
        // a next track with the same pre-gap starts at 1300.
        address += static_cast<LONG>(r.pregap + r.pregapExtra);
        plat::PutBe32(e + 12, static_cast<DWORD>(address));
        address += static_cast<LONG>(r.dataBlocks + r.postgap);
        plat::PutBe32(e + 16, static_cast<DWORD>(address));
    }
    return static_cast<DWORD>(e - table);
}

DWORD DrvT1StartSessionDO(DrvSffContext* ctx) {
    // Tested before the encoder is set up, so a call in the wrong state doesn't disturb the shared
    // encoder.
    if (ctx->writeState != kStateOpened) return kErrWrongState;
    const SffWriteDescription& d = ctx->writeDescription;
    // 1 to 99 tracks: the session table has room for 99 rows and an empty one has no first
    // track to encode.
    if (d.trackCount <= 0 || d.trackCount > 99) return kErrUnsupportedMode;
    DWORD rc = SetUpEncoder(ctx, 0);
    if (rc) return rc;
    EnterSession(ctx);
    ctx->trackNumber = static_cast<DWORD>(d.firstTrackNumber);
    LegacyState& st = State(ctx);
    if ((rc = EditPage23(ctx, -1, ctx->writeSettings.testWrite == 1 ? 1 : 0)) != 0) return rc;
    if ((rc = DrvT1SetSpeed(ctx, ctx->writeSettings.speedCode)) != 0) return rc;
    if ((rc = BlockSizeWithDensity(ctx, 2352, 0)) != 0) return rc;
    BYTE sizes[4];
    const BYTE ee[10] = {0xEE, 0, 0, 0, 0, 0, 0, 0, 4, 0};
    if ((rc = VendorIn(ctx, ee, sizes, sizeof sizes)) != 0) return rc;
    // The answer holds two big-endian 16-bit counts. The lead-out count is kept in the drive's
    // state until DrvT1EndSessionDO writes it.
    st.leadInBlocks = DWORD(sizes[0]) << 8 | sizes[1];
    st.leadOutBlocks = DWORD(sizes[2]) << 8 | sizes[3];
    if ((rc = FirstAddress(ctx, 9, &st.headerAddress)) != 0) return rc;
    // The table is built from the address the drive reports for kind 9, the same value from which
    // headerAddress counts on through pre-gaps and data.
    const LONG start = st.headerAddress;
    st.leadInAddress = -150;
    // A 4-byte header with no block descriptor, then page 22h with 8 bytes of content.
    BYTE page22[14] = {};
    page22[4] = 0x22;
    page22[5] = 8;
    // Thirteen digits are packed as six BCD pairs and a last high nibble: 4901234567894 becomes 49
    // 01 23 45 67 89 40. Without a number the page is still sent, with these bytes at 0.
    if (d.catalogNumber[0]) {
        page22[6] = 1;
        for (int i = 0; i < 6; ++i)
            page22[7 + i] = static_cast<BYTE>((d.catalogNumber[2 * i] - '0') << 4 | (d.catalogNumber[2 * i + 1] - '0'));
        page22[13] = static_cast<BYTE>((d.catalogNumber[12] - '0') << 4);
    }
    if ((rc = ScsiModeSelect6(Cmd(ctx), 0x10, sizeof page22, page22)) != 0) return rc;
    BYTE table[99 * 20];
    const DWORD length = T1BuildSessionTable(ctx, start, table);
    // The table must reach the drive before the lead-in, since it describes the layout of the
    // whole session. The kind of the first track picks the 0x20 or 0x10 base for byte 6.
    const BYTE ed[10] = {0xED, 0, 0, 0, 0, 0,
                         static_cast<BYTE>((Row(ctx, 0).trackKind == 2 ? 0x20 : 0x10) + FixationType(d.discType)),
                         static_cast<BYTE>(length >> 8), static_cast<BYTE>(length), 0};
    if ((rc = ExecuteCdb(Cmd(ctx), ed, 10, kSffDirOut, table, length)) != 0) return rc;
    return WriteGenerated(ctx, st.leadInBlocks, kCdBlockKindLeadIn, 0);
}

DWORD DrvT1WriteNewTrackDO(DrvSffContext* ctx) {
    DWORD rc = EnterTrack(ctx);
    if (rc) return rc;
    // Tracks may differ in kind and source block size, so the encoder is set up again for this row
    // before its pre-gap is generated.
    if ((rc = SetUpEncoder(ctx, ctx->trackIndex)) != 0) return rc;
    const SffTrackRow& r = Row(ctx, ctx->trackIndex);
    return WriteGenerated(ctx, r.pregap + r.pregapExtra, 2, ctx->trackIndex);
}

DWORD DrvT1WriteContinueDO(DrvSffContext* ctx, WORD blocks, BYTE* data) {
    bool first = false;
    DWORD rc = CheckWriting(ctx, &first);
    if (rc) return rc;
    ctx->writeState = kStateWriting;
    LegacyState& st = State(ctx);
    // The sector encoder is shared by every drive of this plug-in: convert into this
    // drive's own work buffer, never one a closed drive left behind.
    SetEncoderBuffer(ctx->workBuffer, ctx->workBufferSize);
    BYTE* encoded = EncodeBlocksForWrite(data, blocks, st.headerAddress);
    if (!encoded) return kSffErrNoMemory;
    if ((rc = WriteAtZero(ctx, blocks, 0, encoded, DWORD(blocks) * 2352)) != 0) return rc;
    // The header address moves by the blocks written, so the next run, or the next track's
    // pre-gap, continues without a hole.
    st.headerAddress += blocks;
    ctx->trackBlocksWritten += blocks;
    return 0;
}

DWORD DrvT1EndTrackDO(DrvSffContext* ctx) { return EndTrackState(ctx); }

DWORD DrvT1EndSessionDO(DrvSffContext* ctx) {
    DWORD rc = EndSessionState(ctx);
    if (rc) return rc;
    // The lead-out is generated after the format of the first track, like the lead-in, so the
    // encoder goes back from the last track's row to row 0.
    if ((rc = SetUpEncoder(ctx, 0)) != 0) return rc;
    if ((rc = WriteGenerated(ctx, State(ctx).leadOutBlocks, 4, 0)) != 0) return rc;
    rc = MmcSynchronizeCache(Cmd(ctx), FALSE);
    const DWORD cycle = FinishDisc(ctx);
    return rc ? rc : cycle;
}

DWORD DrvT1Recover(DrvSffContext* ctx) {
    // Other methods than track at once get only a cache flush and the wait, and report success
    // whatever the flush returned.
    if (ctx->writeDescription.writeMode != kCdWriteMethodTao) {
        MmcSynchronizeCache(Cmd(ctx), FALSE);
        drvutil::SleepMs(kEndWaitMs);
        return 0;
    }
    static const RecoverOps ops = {DrvT1EndTrack, DrvT1EndSession, DrvT1EndTrackDO, DrvT1EndSessionDO};
    return RecoverSkeleton(ctx, ops);
}

// ---- Real track length ------------------------------------------------------------------

DWORD T1FindTrackEndByPosition(DrvSffContext* ctx, DWORD track, DWORD start, DWORD end, DWORD* length) {
    *length = 0;
    DWORD best = 0;
    bool found = false;
    int passes = 4;
    for (LONG windowEnd = static_cast<LONG>(end); static_cast<LONG>(start) + 160 <= windowEnd; windowEnd -= 160) {
        for (int pass = 0; pass < passes; ++pass) {
            // The 170 addresses run 10 past the window end, so neighbouring windows overlap: for
            // end 1000 the first covers 841 to 1010 and the next 681 to 850.
            for (LONG at = windowEnd - 159; at < windowEnd - 159 + 170; ++at) {
                if (at < 0) continue;
                ScsiSeek6(Cmd(ctx), static_cast<DWORD>(at));
                BYTE q[16] = {};
                if (ScsiReadSubChannel(Cmd(ctx), q, sizeof q, 1, 0, 0x40, 0) != 0) continue;
                // Bytes 6 and 7 are track and index. Index 0 is the pre-gap, which doesn't count
                // towards the track.
                if (q[6] == track && q[7] != 0) {
                    const DWORD a = plat::GetBe32(q + 8);
                    if (!found || a > best) {
                        // The remaining passes over the window still run after a hit and can raise
                        // this value. With start 1000 and a highest address of 1499, the length is
                        // 500.
                        best = a;
                        *length = a - start + 1;
                    }
                    found = true;
                }
            }
        }
        if (found) break;
        // The first window, at the expected end, is scanned four times; the ones further back
        // once.
        passes = 1;
    }
    return 0;
}

DWORD DrvT1GetRealTrackLength(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD start, DWORD end, DWORD* length) {
    DrvT1SetSpeed(ctx, 255);
    *length = end - start + 1;
    WORD tracks = 0;
    const DWORD rc = DrvT1GetNumTrack(ctx, &tracks);
    if (rc) return rc;
    // The last track keeps the length computed from start and end; earlier ones are measured, by
    // position for mode 15 and by the last readable block otherwise.
    if (track != tracks) {
        if (mode == 15) {
            T1FindTrackEndByPosition(ctx, track, start, end, length);
        } else {
            BlockSizeWithDensity(ctx, 2352, 0);
            *length = FindLastReadableBlock(ctx, start, end) - start + 1;
        }
    }
    // Puts back the 2048-byte blocks that ordinary reads use, after the raw size set for the
    // search above.
    BlockSizeWithDensity(ctx, 2048, 0);
    return 0;
}

// The S2 command set; see s2set.h.
#include "drivers/legacy/s2/s2set.h"

#include <cstring>
#include <new>
#include <vector>

#include "drivers/core/cdsector.h"
#include "drivers/core/scsicmd.h"
#include "drivers/core/sysutil.h"
#include "drivers/legacy/r2/r2set.h"
#include "platform/base/byteorder.h"

using namespace legacy;

namespace legacy {
// Drives the writers through mode pages 20h, 22h, 23h and 31h and a few vendor commands, for disc
// information, reading and track at once writing. Page 22h is the hub: a method reads it, changes
// bytes and writes it all back, and its byte 30 picks the track that page 23h then describes.
// Writing runs in the order StartSession, WriteNewTrack, WriteContinue, EndTrack, EndSession, held
// in step by ctx->writeState, with Recover closing what an aborted run left open. The current
// block size lives in ctx->command.blockSize and has to match the drive, because write lengths and
// buffer checks are worked out from it.
const SenseRule kS2SenseRules[] = {
    {1, -1, -1, -1, 1, 104},      {2, 0x04, -1, -1, 2, 103},  {2, 0x3A, -1, -1, 3, 101}, {2, -1, -1, -1, 4, 101},
    {3, -1, -1, -1, 5, 104},      {4, 0x09, -1, -1, 7, 104},  {4, -1, -1, -1, 6, 104},   {5, -1, -1, -1, 8, 104},
    {6, 0xC5, 0xCB, -1, 9, 102},  {6, -1, -1, -1, 10, 103},   {11, -1, -1, -1, 11, 104}, {-1, -1, -1, -1, 12, 104},
};
// The rows for a particular additional sense code stand before the -1 row of the same key, and the
// row of all -1 stands last. A new specific row belongs above its key's general one; the count
// follows by itself.
const size_t kS2SenseRuleCount = sizeof kS2SenseRules / sizeof kS2SenseRules[0];
// The S3 operations copy this profile and replace only speeds, capabilities and features, so a
// change to the other fields reaches those models too.
const Profile kS2Profile = {3, 0x1B, 0x21, 0x101400, 6700, kS2SenseRules, kS2SenseRuleCount, false};

namespace sony {
// The buffer must hold all 44 bytes. It is cleared first, so bytes the drive does not return read
// as zero.
DWORD ReadPage22(DrvSffContext* ctx, BYTE* list) {
    std::memset(list, 0, kS2Page22);
    return ScsiModeSense6(&ctx->command, 0x22, kS2Page22, list);
}
// Changes the caller's list in place. Bytes 0 to 3 are the mode header and 4 to 11 the block
// descriptor, hence the 8 in byte 3; the page itself starts at byte 12. The list should come fresh
// from ReadPage22, since every other byte goes back as it stands.
DWORD WritePage22(DrvSffContext* ctx, BYTE* list) {
    list[0] = list[1] = 0;
    list[3] = 8;
    list[4] = 0;
    return ScsiModeSelect6(&ctx->command, 0, kS2Page22, list);
}
// The 150 blocks before address 0 are still included: 74:00:00 gives 333000, not 332850. Callers
// that want an address or a capacity take them off.
DWORD MsfBlocks(const BYTE* p) { return DWORD(p[0]) * 4500 + DWORD(p[1]) * 75 + p[2]; }
}  // namespace sony
}  // namespace legacy

namespace {

using sony::MsfBlocks;
using sony::ReadPage22;
using sony::WritePage22;

SffCommandBlock* Cmd(DrvSffContext* ctx) { return &ctx->command; }
// No range check here: trackIndex must already name a row of trackTable.
const SffTrackRow& Row(const DrvSffContext* ctx) { return ctx->trackTable[ctx->trackIndex]; }
BYTE DiscState(const BYTE* page22) { return page22[28] >> 6; }  // 0 blank, 1 appendable, 2 closed

// For commands without data. Only bytes 2 and 8 vary, and EndSession uses byte 8 to ask for the
// session to be kept open.
DWORD Vendor(DrvSffContext* ctx, BYTE opcode, BYTE b2 = 0, BYTE b8 = 0) {
    const BYTE cdb[10] = {opcode, 0, b2, 0, 0, 0, 0, 0, b8, 0};
    return ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirNone, nullptr, 0);
}

// The CDB carries a byte count, not a block count: 32 blocks of 2352 give 75264, or 01h 26h 00h.
// Only the CDB value is masked, so a run must stay within 2097151 bytes for it to agree with the
// data sent.
DWORD E1(DrvSffContext* ctx, BYTE* data, DWORD bytes) {
    BYTE cdb[10] = {0xE1};
    plat::PutBe24(cdb + 1, bytes & 0x1FFFFF);
    return ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirOut, data, bytes);
}

// The selected track's page 23h after writing byte 30 of page 22h (the track selector).
DWORD SelectAndRead(DrvSffContext* ctx, BYTE* page22, BYTE track, BYTE* page23) {
    // The drive has to receive the selector before page 23h is read, or the page would describe
    // the track chosen earlier. The caller's list keeps the new selector afterwards.
    page22[30] = track;
    DWORD rc = WritePage22(ctx, page22);
    if (rc) return rc;
    std::memset(page23, 0, kS2Page23);
    return ScsiModeSense6(Cmd(ctx), 0x23, kS2Page23, page23);
}
// Byte 17 serves as the number of the drive's current track. The caller must have filled page22
// with ReadPage22 first.
DWORD CurrentTrackPage(DrvSffContext* ctx, BYTE* page22, BYTE* page23) {
    return SelectAndRead(ctx, page22, page22[17], page23);
}

// The session page of StartSession and WriteNewTrack.
DWORD SessionPage(DrvSffContext* ctx) {
    BYTE list[kS2Page22];
    DWORD rc = ReadPage22(ctx, list);
    if (rc) return rc;
    // Only a blank disc still takes a disc type; on an appendable one bytes 14 and 15 go back as
    // read. GetMediaInfo2 and GetMediaInfo3 later derive discKind from byte 15, so the values 00h,
    // 10h and 20h must match there.
    if (DiscState(list) == 0) {
        list[14] = 0xC0;
        switch (ctx->writeDescription.discType) {
            case 0:
            case 5: list[15] = 0x00; break;
            case 3: list[15] = 0x10; break;
            case 4:
            case 6: list[15] = 0x20; break;
            default: break;
        }
    }
    // Points the selector at the current track, so the page 23h that WriteNewTrack reads next
    // belongs to the track about to be written.
    list[31] = 0;
    list[30] = list[17];
    return WritePage22(ctx, list);
}

// Blocks of the whole disc, less the 150 before address 0. A value under 150 is kept as it is,
// because the unsigned subtraction would wrap.
DWORD Capacity(DrvSffContext* ctx, DWORD* blocks) {
    BYTE list[kS2Page22];
    *blocks = 0;
    DWORD rc = ReadPage22(ctx, list);
    if (rc) return rc;
    DWORD capacity = 0;
    // Three FFh bytes mean the page gives no time, and READ CAPACITY supplies the figure instead.
    // Otherwise 74:00:00 gives 333000 and the result is 332850.
    if (list[25] == 0xFF && list[26] == 0xFF && list[27] == 0xFF) {
        DWORD last = 0, length = 0;
        if ((rc = ScsiReadCapacity(Cmd(ctx), &last, &length)) != 0) return rc;
        capacity = last;
    } else {
        capacity = MsfBlocks(list + 25);
    }
    *blocks = capacity >= 150 ? capacity - 150 : capacity;
    return 0;
}

// The mode of a data track from the mode byte of its first 2340-byte block: 1 or 2.
BYTE ProbeMode(DrvSffContext* ctx, DWORD start) {
    // The probe must leave the block size as it found it, since callers may be in the middle of
    // reads of another size.
    const WORD saved = ctx->command.blockSize;
    std::vector<BYTE> block(2340);
    DrvS2SetIOBlockSize(ctx, 2340);
    // A refused change leaves the drive's own block size, which the block may not fit.
    const DWORD rc = ScsiBlocksFit(Cmd(ctx), 1, block.size()) ? ScsiRead6Alt(Cmd(ctx), start, 1, block.data())
                                                              : kErrUnsupportedMode;
    // Restored whether or not the read worked.
    DrvS2SetIOBlockSize(ctx, saved);
    // A 2340-byte block starts after the sync bytes, so its header is bytes 0 to 3 and byte 3 is
    // the mode. Only a good read with a 1 there gives 1; a failed read also ends up as 2.
    return rc == 0 && block[3] == 1 ? 1 : 2;
}

// The length reaches to the start of the next track, or to the lead-out for the last one, so it
// takes in any gap between them, including the lead-out and lead-in between two sessions.
struct TrackPlace {
    DWORD start = 0, length = 0;
    BYTE control = 0, adr = 0;
};
// Takes two table of contents entries and subtracts their starts: a track at 1000 with the next at
// 16000 has length 15000.
DWORD PlaceOf(DrvSffContext* ctx, WORD track, TrackPlace& p) {
    BYTE toc[12] = {};
    DWORD rc = ScsiReadToc(Cmd(ctx), 0, static_cast<BYTE>(track), 0, sizeof toc, toc);
    if (rc) return rc;
    p.start = plat::GetBe32(toc + 8);
    // One byte holds both values: 14h splits into control 4 (a data track) and ADR 1.
    p.control = toc[5] & 0x0F;
    p.adr = toc[5] >> 4;
    WORD first = 0, last = 0;
    if ((rc = DrvS2GetFirstTrackNo(ctx, &first, &last)) != 0) return rc;
    // AAh is the lead-out's track number, used where no later track exists to mark the end.
    const BYTE next = track >= last ? 0xAA : static_cast<BYTE>(track + 1);
    if ((rc = ScsiReadToc(Cmd(ctx), 0, next, 0, sizeof toc, toc)) != 0) return rc;
    p.length = plat::GetBe32(toc + 8) - p.start;
    return 0;
}

// Leaves `out` alone when the drive does not flag the code as valid, and still returns 0, so the
// caller has to clear the field beforehand. Exactly 12 characters are copied, with no terminator.
DWORD ReadIsrc(DrvSffContext* ctx, WORD track, char* out) {
    BYTE q[24] = {};
    const DWORD rc = ScsiReadSubChannel(Cmd(ctx), q, sizeof q, 3, 0, 0x40, static_cast<BYTE>(track));
    if (rc == 0 && (q[8] & 0x80)) std::memcpy(out, q + 9, 12);
    return rc;
}
// Like ReadIsrc, but copies 13 digits. Success does not mean that a number was found.
DWORD ReadCatalogue(DrvSffContext* ctx, BYTE track, char* out) {
    BYTE q[24] = {};
    const DWORD rc = ScsiReadSubChannel(Cmd(ctx), q, sizeof q, 2, 0, 0x40, track);
    if (rc == 0 && (q[8] & 0x80)) std::memcpy(out, q + 9, 13);
    return rc;
}

// Goes from the last session down and takes the first whose opening track is not above `track`.
// With sessions opening at tracks 1 and 4, track 3 fails against 4 and matches 1, giving session
// 1. Zero means not found or a failed command.
BYTE SessionByToc(DrvSffContext* ctx, WORD track) {
    WORD sessions = 0;
    if (DrvS2GetNumSession(ctx, &sessions) != 0) return 0;
    for (WORD s = sessions; s >= 1; --s) {
        BYTE toc[12] = {};
        if (ScsiReadToc(Cmd(ctx), 0, static_cast<BYTE>(s), 0xC0, sizeof toc, toc) != 0) return 0;
        if (toc[6] <= track) return static_cast<BYTE>(s);
    }
    return 0;
}

}  // namespace

// The result of the test is dropped on purpose of opening: a drive with no disc, or with a unit
// attention pending, still initialises.
DWORD DrvS2Init(DrvSffContext* ctx) {
    ctx->writeState = kStateOpened;
    ScsiTestUnitReady(Cmd(ctx));
    return 0;
}

// Three tries without a pause. A pending unit attention is reported once and then cleared, so a
// later try can succeed; the last result is returned.
DWORD DrvS2Ready(DrvSffContext* ctx) {
    DWORD rc = 0;
    for (int i = 0; i < 3; ++i)
        if ((rc = ScsiTestUnitReady(Cmd(ctx))) == 0) break;
    return rc;
}

DWORD DrvS2GetDriveInfo(DrvSffContext* ctx, BYTE* record) { return CommonGetDriveInfo(ctx, kS2Profile, record); }
DWORD DrvS2GetDriveInfo3(DrvSffContext* ctx, BYTE* record) { return CommonGetDriveInfo3(ctx, kS2Profile, record); }
DWORD DrvS2Eject(DrvSffContext* ctx) { return CommonEject(ctx); }
DWORD DrvS2CtlEjectButton(DrvSffContext* ctx, DWORD lock) { return CommonCtlEjectButton(ctx, lock); }
DWORD DrvS2GetIOBlockSize(DrvSffContext* ctx, WORD* size) { return CommonGetIOBlockSize(ctx, size); }
// The context changes only once the drive has accepted the size, which keeps the two in step for
// later transfers.
DWORD DrvS2SetIOBlockSize(DrvSffContext* ctx, WORD size) {
    const DWORD rc = ScsiSetBlockSize(Cmd(ctx), size);
    if (rc == 0) ctx->command.blockSize = size;
    return rc;
}
DWORD DrvS2Diagnostic(DrvSffContext* ctx, BYTE* out) { return CommonDiagnostic(ctx, out); }
DWORD DrvS2GetErrMsgStr(DrvSffContext* ctx, const SffErrorRecord* record, char* message, char* advice) {
    return CommonGetErrMsgStr(ctx, kS2Profile, record, message, advice);
}
DWORD DrvS2IsRW(DrvSffContext*, WORD* out) {
    *out = 0;
    return 0;
}

// Reads the page first so that its other bytes go back unchanged. Codes 1, 2 and 8 become 0, 1 and
// 3; any other code becomes FFh.
DWORD DrvS2SetSpeed(DrvSffContext* ctx, DWORD speedCode) {
    BYTE list[kS2Page31] = {};
    DWORD rc = ScsiModeSense6(Cmd(ctx), 0x31, sizeof list, list);
    if (rc) return rc;
    list[0] = list[1] = list[2] = 0;
    list[14] = speedCode == 1 ? 0 : speedCode == 2 ? 1 : speedCode == 8 ? 3 : 0xFF;
    return ScsiModeSelect6(Cmd(ctx), 0, sizeof list, list);
}

// A failed read is repeated once, and the second result is the one returned.
DWORD DrvS2Read(DrvSffContext* ctx, DWORD address, WORD count, BYTE* buffer) {
    if (ScsiRead6Alt(Cmd(ctx), address, count, buffer) == 0) return 0;
    return ScsiRead6Alt(Cmd(ctx), address, count, buffer);
}

// A three-step protocol: type 0 sets the block size, type 1 reads and may be repeated, type 2
// returns to 2048. The count of a read is passed on as 16 bits, so it must stay below 65536.
DWORD DrvS2ReadEx(DrvSffContext* ctx, DWORD type, DWORD address, DWORD count, BYTE* buffer, DWORD blockSize) {
    switch (type) {
        case 0: return DrvS2SetIOBlockSize(ctx, static_cast<WORD>(blockSize));
        case 1: return DrvS2Read(ctx, address, static_cast<WORD>(count), buffer);
        case 2: return DrvS2SetIOBlockSize(ctx, 2048);
        default: return 0;
    }
}

DWORD DrvS2ReadCDDA(DrvSffContext* ctx, DWORD type, DWORD address, WORD count, BYTE* buffer) {
    // A count of 0 succeeds without a command, so the opening and closing steps can be called with
    // nothing to read.
    auto read = [&]() -> DWORD { return count ? ScsiReadCdda(Cmd(ctx), address, buffer, count, 0) : 0; };
    switch (type) {
        case 0: {
            // Only the context's size is set here; no block size command goes to the drive, unlike
            // the return to 2048 in step 2.
            ctx->command.blockSize = 2352;
            std::vector<BYTE> scratch(2352);
            // A trial read of block 0 into a scratch buffer. Its result is ignored, and the
            // caller's own read decides the outcome.
            ScsiReadCdda(Cmd(ctx), 0, scratch.data(), 1, 0);
            return read();
        }
        case 1: return read();
        case 2: {
            const DWORD rc = read();
            if (rc) return rc;
            return DrvS2SetIOBlockSize(ctx, 2048);
        }
        default: return 0;
    }
}

// Checks that blocks can be read; the data lands in the work buffer and is not compared. A count
// of 0 is the opening call, which sets 2352-byte blocks.
DWORD DrvS2Verify(DrvSffContext* ctx, DWORD address, DWORD count) {
    if (count == 0) return DrvS2SetIOBlockSize(ctx, 2352);
    // A run larger than the conversion buffer would be read past its end.
    if (!ctx->workBuffer || ctx->workBufferSize < count * ctx->command.blockSize) return kSffErrNoMemory;
    return ScsiRead6Alt(Cmd(ctx), address, static_cast<WORD>(count), ctx->workBuffer);
}

// ---- Information ---------------------------------------------------------------------------

DWORD DrvS2GetAllArea(DrvSffContext* ctx, DWORD* blocks) { return Capacity(ctx, blocks); }

DWORD DrvS2GetFreeArea(DrvSffContext* ctx, DWORD* blocks) {
    DWORD capacity = 0;
    // An error here leaves capacity at 0, which then shows as no free space and not as a failure.
    Capacity(ctx, &capacity);
    BYTE list[kS2Page22], track[kS2Page23];
    *blocks = 0;
    DWORD rc = ReadPage22(ctx, list);
    if (rc) return rc;
    switch (DiscState(list)) {
        case 0: *blocks = capacity; break;
        case 1: {
            // An appendable disc loses what is used up to the time in page 23h: a capacity of
            // 332850 and a time of 10:00:00 (45000) leave 287850. A closed disc falls to the
            // default and keeps 0.
            if ((rc = CurrentTrackPage(ctx, list, track)) != 0) return rc;
            const DWORD used = MsfBlocks(track + 37);
            // Not below 0: a used area beyond the capacity would wrap to a huge free count.
            *blocks = capacity > used ? capacity - used : 0;
            break;
        }
        default: break;
    }
    return 0;
}

DWORD DrvS2GetFreeAreaMultiSes(DrvSffContext* ctx, DWORD* blocks) {
    return FreeAreaLessReserve(ctx, DrvS2GetFreeArea, blocks);
}

DWORD DrvS2GetFirstTrackNo(DrvSffContext* ctx, WORD* first, WORD* last) {
    *first = *last = 0;
    BYTE list[kS2Page22];
    DWORD rc = ReadPage22(ctx, list);
    // A blank disc answers 0 and 0 with success and no READ TOC is sent. Callers recognise it by
    // the zeros.
    if (rc || DiscState(list) == 0) return rc;
    BYTE toc[4] = {};
    if ((rc = ScsiReadToc(Cmd(ctx), 0, 0, 0, sizeof toc, toc)) != 0) return rc;
    *first = toc[2];
    *last = toc[3];
    return 0;
}

// Counts from the difference, so tracks 5 to 12 give 8. The test for last being 0 keeps a blank
// disc, or an error, from counting as one track.
DWORD DrvS2GetNumTrack(DrvSffContext* ctx, WORD* count) {
    WORD first = 0, last = 0;
    const DWORD rc = DrvS2GetFirstTrackNo(ctx, &first, &last);
    *count = last == 0 ? 0 : static_cast<WORD>(last - first + 1);
    return rc;
}

DWORD DrvS2GetNumSession(DrvSffContext* ctx, WORD* count) {
    *count = 0;
    BYTE list[kS2Page22];
    DWORD rc = ReadPage22(ctx, list);
    if (rc || DiscState(list) == 0) return rc;
    BYTE toc[4] = {};
    // Header byte 3 is the number of the last session, which is also the count because sessions
    // are numbered from 1.
    if ((rc = ScsiReadToc(Cmd(ctx), 0, 0, 0x40, sizeof toc, toc)) != 0) return rc;
    *count = toc[3];
    return 0;
}

DWORD DrvS2GetFirstWriteAddress(DrvSffContext* ctx, DWORD* address) {
    *address = 0;
    BYTE list[kS2Page22], track[kS2Page23];
    DWORD rc = ReadPage22(ctx, list);
    // With byte 14 at zero the address stays 0 and the call succeeds, so 0 alone does not tell the
    // caller that the drive gave an address.
    if (rc || list[14] == 0) return rc;
    if ((rc = CurrentTrackPage(ctx, list, track)) != 0) return rc;
    *address = plat::GetBe32(track + 24);
    return 0;
}

DWORD DrvS2GetSessionInfo(DrvSffContext* ctx, SffMediaInfo* record) {
    BYTE toc[4] = {};
    DWORD rc = ScsiReadToc(Cmd(ctx), 0, 0, 0x40, sizeof toc, toc);
    if (rc) return rc;
    record->status = toc[2];
    std::memset(record->mediaCatalogNumber, 0, sizeof record->mediaCatalogNumber);
    if (record->requestFlags & 1) return 0;
    return ReadCatalogue(ctx, toc[2], record->mediaCatalogNumber);
}

// Status 0 is not ready, 2 has free blocks and 1 has none. Failures in the optional parts,
// reserved4 and the catalogue number, leave zeros and do not fail the call.
DWORD DrvS2GetMediaInfo(DrvSffContext* ctx, SffMediaInfo* record) {
    DWORD rc = DrvS2Ready(ctx);
    if (rc) {
        record->status = 0;
        return rc;
    }
    DWORD free = 0;
    if ((rc = DrvS2GetFreeArea(ctx, &free)) != 0) return rc;
    record->status = free > 0 ? 2 : 1;
    record->reserved4 = 0;
    if (!(record->requestFlags & 1)) {
        BYTE list[kS2Page22];
        if (ReadPage22(ctx, list) == 0) record->reserved4 = plat::GetBe32(list + 20);
    }
    std::memset(record->mediaCatalogNumber, 0, sizeof record->mediaCatalogNumber);
    if (!(record->requestFlags & kSffMediaNoCatalog)) {
        WORD first = 0, last = 0;
        if (DrvS2GetFirstTrackNo(ctx, &first, &last) == 0 && first != 0)
            ReadCatalogue(ctx, static_cast<BYTE>(first), record->mediaCatalogNumber);
    }
    return 0;
}

DWORD DrvS2GetMediaInfo2(DrvSffContext* ctx, SffMediaInfo2* record) {
    const BYTE request = record->requestFlags;
    SffMediaInfo one = {};
    // Only the two low request bits are handed down; the caller's full flags are put back after
    // the copy into head.
    one.requestFlags = request & 3;
    const DWORD rc = DrvS2GetMediaInfo(ctx, &one);
    SffMediaInfo3 r = {};
    if (rc == 0 && one.status != 0) {
        r.recordValid = 1;
        r.noFreeSpace = (one.status == 1 || one.status == 3) ? 1 : 0;
        r.writable = r.noFreeSpace ? 0 : 1;
        r.mediumPresent = (one.status == 1 || one.status == 2) ? 1 : 0;
        r.reserved32 = one.reserved4;
        std::memcpy(r.mediaCatalogNumber, one.mediaCatalogNumber, sizeof r.mediaCatalogNumber);
        WORD sessions = 0;
        if (DrvS2GetNumSession(ctx, &sessions) == 0) r.multiSession = sessions >= 2 ? 1 : 0;
        BYTE list[kS2Page22];
        if (ReadPage22(ctx, list) == 0)
            r.discKind = list[15] == 0x00 ? 1 : list[15] == 0x10 ? 3 : list[15] == 0x20 ? 2 : 0;
        WORD first = 0, last = 0;
        if (DrvS2GetFirstTrackNo(ctx, &first, &last) == 0) {
            // Looks for the first audio track, one whose control bit 04h is clear. The test for t
            // >= 1 keeps a blank disc, where both numbers are 0, out of the loop.
            for (WORD t = first; t >= 1 && t <= last; ++t) {
                BYTE toc[12] = {};
                if (ScsiReadToc(Cmd(ctx), 0, static_cast<BYTE>(t), 0, sizeof toc, toc) == 0 && !(toc[5] & 0x04)) {
                    r.reserved20 = 1;
                    break;
                }
            }
        }
    }
    // Copied after a failure too, when r is still all zeros, so the caller never keeps stale
    // fields in head.
    std::memcpy(record->head, &r, sizeof record->head);
    record->requestFlags = request;
    record->reserved51 = 0;
    return rc;
}

DWORD DrvS2GetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* r) {
    const BYTE request = r->requestFlags;
    // Everything but the request flags is wiped first, so a field that is skipped or not reached
    // reads as zero.
    std::memset(r, 0, sizeof *r);
    r->requestFlags = request;
    DWORD rc = DrvS2Ready(ctx);
    if (rc) return rc;
    r->recordValid = 1;
    r->mediumPresent = 1;
    r->reserved20 = 1;
    BYTE list[kS2Page22];
    if ((rc = ReadPage22(ctx, list)) != 0) return rc;
    const bool closed = DiscState(list) == 2;
    r->noFreeSpace = closed ? 1 : 0;
    r->writable = closed ? 0 : 1;
    // Bit 1 gives multiSession and bit 0 lastSessionOpen; a value of 3 sets both.
    const BYTE flags = list[28] & 3;
    r->multiSession = (flags == 2 || flags == 3) ? 1 : 0;
    r->lastSessionOpen = (flags == 1 || flags == 3) ? 1 : 0;
    if (DiscState(list) != 0) {
        if (list[15] == 0x10) {
            r->discKind = 3;
        } else if (list[15] == 0x20) {
            r->discKind = 2;
        } else {
            // Byte 15 at 00h does not settle the kind, so the first track of the last session is
            // probed. An audio track reports mode 15 and leaves discKind at 0.
            BYTE toc[12] = {};
            if (ScsiReadToc(Cmd(ctx), 0, 0, 0x40, sizeof toc, toc) == 0) {
                SffTrackInfo3 t = {};
                t.requestFlags = 0x03;
                if (DrvS2GetTrackInfo3(ctx, toc[6], &t) == 0 && (t.dataMode == 1 || t.dataMode == 2))
                    r->discKind = t.dataMode;
            }
        }
        if (!(request & kSffMediaNoCapacity)) {
            DrvS2GetNumSession(ctx, &r->sessionCount);
            DrvS2GetNumTrack(ctx, &r->recordedTrackCount);
        }
        if (!(request & 1)) {
            r->reserved32 = plat::GetBe32(list + 20);
            r->resultFlags |= 1;
        }
        if (!(request & kSffMediaNoCatalog)) {
            if ((rc = ReadCatalogue(ctx, list[16], r->mediaCatalogNumber)) != 0) return rc;
            r->resultFlags |= kSffMediaHasCatalog;
        }
    }
    if (!(request & kSffMediaNoCapacity)) {
        if ((rc = DrvS2GetAllArea(ctx, &r->totalBlocks)) != 0) return rc;
        // A closed disc is not asked for free blocks and keeps 0. The complete flag is set only
        // after each needed query has worked.
        if (!closed && (rc = DrvS2GetFreeArea(ctx, &r->freeBlocks)) != 0) return rc;
        r->resultFlags |= kSffMediaComplete;
    }
    return 0;
}

DWORD DrvS2GetTrackInfo(DrvSffContext* ctx, WORD track, SffTrackInfo* record) {
    // trackKind is an input as well: a value other than 0 on entry skips the ISRC. It has to be
    // saved before the result overwrites it.
    const BYTE modeOnEntry = record->trackKind;
    TrackPlace p;
    DWORD rc = PlaceOf(ctx, track, p);
    if (rc) return rc;
    record->trackStart = p.start;
    record->trackLength = p.length;
    std::memset(record->isrc, 0, sizeof record->isrc);
    if (modeOnEntry == 0 && !(record->requestFlags & kSffTrackNoIsrc)) ReadIsrc(ctx, track, record->isrc);
    BYTE list[kS2Page22], page[kS2Page23];
    if ((rc = ReadPage22(ctx, list)) != 0) return rc;
    if (list[14] != 0) {
        if ((rc = SelectAndRead(ctx, list, static_cast<BYTE>(track), page)) != 0) return rc;
        if (!(record->requestFlags & 1)) record->sessionNumber = page[18];
        // The top two bits carry the copy setting and are masked off: the 50h that WriteNewTrack
        // stores for a mode 1 track becomes 10h, so kind 1.
        const BYTE mode = page[16] & 0x3F;
        record->trackKind = mode == 0x10 ? 1 : (mode == 0x11 || mode == 0x12) ? 2 : 0;
    } else {
        // Without page 23h the session comes from the table of contents, and a data track's mode
        // from reading its first block.
        record->sessionNumber = list[18] == 1 ? 1 : SessionByToc(ctx, track);
        record->trackKind = (p.control & 0x04) ? ProbeMode(ctx, p.start) : 0;
    }
    return 0;
}

DWORD DrvS2GetTrackInfo3(DrvSffContext* ctx, WORD track, SffTrackInfo3* r) {
    const BYTE request = r->requestFlags;
    WORD sessions = 0;
    DWORD rc = DrvS2GetNumSession(ctx, &sessions);
    if (rc) return rc;
    TrackPlace p;
    if ((rc = PlaceOf(ctx, track, p)) != 0) return rc;
    r->adr = p.adr;
    r->control = p.control;
    if (!(request & kSffTrackNoIsrc) && (rc = ReadIsrc(ctx, track, r->isrc)) != 0) return rc;
    r->trackNumber = track;
    r->trackStart = p.start;
    r->trackLength = p.length;
    r->layoutCode |= 0x08;
    // 15 marks an audio track, whose blocks have no mode byte to probe.
    r->dataMode = (p.control & 0x04) ? ProbeMode(ctx, p.start) : 15;
    if (!(request & 1)) {
        if (sessions <= 1) {
            r->sessionNumber = 1;
        } else {
            BYTE head[4] = {};
            if ((rc = ScsiReadToc(Cmd(ctx), 0, 0, 0x80, sizeof head, head)) != 0) return rc;
            std::vector<BYTE> list;
            try {
                // The length field does not count its own two bytes, hence the 2 added: a field of
                // 46 makes 48 bytes, a 4-byte header and four entries of 11.
                list.assign(static_cast<size_t>(head[0] << 8 | head[1]) + 2, 0);
            } catch (const std::bad_alloc&) {
                return kSffErrNoMemory;
            }
            if ((rc = ScsiReadToc(Cmd(ctx), 0, 0, 0x80, static_cast<WORD>(list.size()), list.data())) != 0) return rc;
            BYTE firstOf[100] = {}, lastOf[100] = {};
            for (size_t q = 4; q + 11 <= list.size(); q += 11) {
                const BYTE point = FromBcd(list[q + 3]), session = list[q];
                // Entries whose point lies outside 1 to 99 describe no track. They are skipped,
                // which also keeps the indexes within the two arrays.
                if (point < 1 || point > 99 || session > 99) continue;
                if (!firstOf[session] || point < firstOf[session]) firstOf[session] = point;
                if (point > lastOf[session]) lastOf[session] = point;
            }
            // The track belongs to the session whose lowest and highest track enclose it. If none
            // does, sessionNumber keeps the caller's value.
            for (BYTE s = 1; s < 100; ++s)
                if (firstOf[s] && track >= firstOf[s] && track <= lastOf[s]) r->sessionNumber = s;
        }
    }
    return 0;
}

// Failures and blank discs both answer 0 with success, so the result code cannot be used to tell
// them apart.
DWORD DrvS2IsPacket(DrvSffContext* ctx, WORD* out) {
    *out = 0;
    BYTE list[kS2Page22], page[kS2Page23];
    if (ReadPage22(ctx, list) != 0 || DiscState(list) == 0) return 0;
    if (CurrentTrackPage(ctx, list, page) == 0 && (page[17] == 1 || page[17] == 2)) *out = 1;
    return 0;
}

// ---- Track at once -------------------------------------------------------------------------

DWORD DrvS2StartSession(DrvSffContext* ctx) {
    DWORD rc = EnterSession(ctx);
    if (rc) return rc;
    BYTE page20[kS2Page20] = {};
    if ((rc = ScsiModeSense6(Cmd(ctx), 0x20, sizeof page20, page20)) != 0) return rc;
    const BYTE test = ctx->writeSettings.testWrite == 1 ? 2 : 0;
    // Page 20h is written only when the test setting really changes; 2 in byte 15 turns test
    // writing on.
    if (page20[15] != test) {
        page20[0] = page20[2] = 0;
        page20[15] = test;
        if ((rc = ScsiModeSelect6(Cmd(ctx), 0, sizeof page20, page20)) != 0) return rc;
    }
    WORD n = 0;
    if ((rc = DrvS2GetNumTrack(ctx, &n)) != 0) return rc;
    // The next track to write: a blank disc with 0 tracks gives 1, a disc with 3 gives 4.
    ctx->trackNumber = n + 1u;
    if ((rc = SessionPage(ctx)) != 0) return rc;
    return DrvS2SetSpeed(ctx, ctx->writeSettings.speedCode);
}

DWORD DrvS2WriteNewTrack(DrvSffContext* ctx) {
    DWORD rc = EnterTrack(ctx);
    if (rc) return rc;
    const SffTrackRow& r = Row(ctx);
    ctx->trackBlocksWritten = r.postgap + r.dataBlocks;
    // Must precede the page 23h read below, because it sets the track selector.
    if ((rc = SessionPage(ctx)) != 0) return rc;
    BYTE page[kS2Page23] = {};
    if (ScsiModeSense6(Cmd(ctx), 0x23, sizeof page, page) == 0) {
        // Builds the track mode from kind and flags: a mode 1 track without flag 08h gives 10h
        // with 40h, so 50h; audio with flags 10h and 08h gives 82h. If the page cannot be read,
        // this step is passed over without an error.
        BYTE mode = r.trackKind == 1 ? 0x10 : r.trackKind == 2 ? 0x12 : ((r.controlFlags & 0x10) ? 0x02 : 0x00);
        mode |= (r.controlFlags & 0x08) ? 0x80 : 0x40;
        page[0] = page[1] = 0;
        page[3] = 8;
        page[4] = 0;
        page[16] = mode;
        page[17] = 0;
        if ((rc = ScsiModeSelect6(Cmd(ctx), 0, sizeof page, page)) != 0) return rc;
    }
    // Fixes the drive's block size for the track. WriteContinue compares the source size with it
    // to decide on conversion.
    return DrvS2SetIOBlockSize(ctx, r.trackKind == 0 ? 2352 : r.trackKind == 1 ? 2048 : 2336);
}

DWORD DrvS2WriteContinue(DrvSffContext* ctx, WORD blocks, BYTE* data) {
    bool first = false;
    DWORD rc = CheckWriting(ctx, &first);
    if (rc) return rc;
    if (first) {
        // Set before F5h is sent, so that if the command fails Recover finds a track being written
        // and ends it.
        ctx->writeState = kStateWriting;
        const BYTE cdb[10] = {0xF5};
        if ((rc = ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirNone, nullptr, 0)) != 0) return rc;
    }
    const SffTrackRow& r = Row(ctx);
    BYTE* out = data;
    const DWORD drive = ctx->command.blockSize;
    // Audio goes out as it is. Data is repacked only when sizes differ, for example 2352-byte
    // source blocks for a 2048-byte track; the work buffer then needs 2048 bytes for each block.
    if (r.trackKind != 0 && r.sourceBlockSize != drive) {
        // A run larger than the conversion buffer would be converted past its end.
        if (!ctx->workBuffer || ctx->workBufferSize < DWORD(blocks) * drive) return kSffErrNoMemory;
        const CdBlockLayout layout = {data, r.sourceBlockSize, blocks, ctx->workBuffer, drive, 16};
        ConvertBlockLayout(&layout);
        out = ctx->workBuffer;
    }
    return E1(ctx, out, DWORD(blocks) * drive);
}

DWORD DrvS2EndTrack(DrvSffContext* ctx) {
    DWORD rc = EndTrackState(ctx);
    if (rc) return rc;
    // In a real write a refused F0h is followed by F6h, yet the caller still gets the F0h error. A
    // test write only waits for the drive.
    rc = Vendor(ctx, 0xF0);
    if (ctx->writeSettings.testWrite == 1)
        DrvS2Ready(ctx);
    else if (rc)
        Vendor(ctx, 0xF6);
    return rc;
}

DWORD DrvS2EndSession(DrvSffContext* ctx) {
    const DWORD rc = EndSessionState(ctx);
    if (rc) return rc;
    // A test write has recorded nothing to close, so F1h is left out and the call succeeds after
    // polling.
    if (ctx->writeSettings.testWrite != 1) return Vendor(ctx, 0xF1, 0, ctx->writeDescription.keepOpen ? 1 : 0);
    DrvS2Ready(ctx);
    return 0;
}

// Ends an open track, then the session. The track's own result is dropped so that closing the
// session is still tried.
DWORD DrvS2Recover(DrvSffContext* ctx) {
    DrvS2Ready(ctx);
    if (ctx->writeState == kStateWriting) {
        DrvS2EndTrack(ctx);
    } else if (ctx->writeState != kStateTrackEnded) {
        // At the first track with nothing being written there is no session to close. On a later
        // track the state is moved to track ended, as earlier tracks still need their session
        // closed.
        if (ctx->trackIndex == 0) return 0;
        ctx->writeState = kStateTrackEnded;
    }
    return DrvS2EndSession(ctx);
}

// The shared scan is handed the S2 speed, track count and block size operations, so changes to
// those also affect this measurement.
DWORD DrvS2GetRealTrackLength(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD start, DWORD end, DWORD* length) {
    return ricoh::RealTrackLength(
        ctx, track, mode, start, end, length, DrvS2SetSpeed, DrvS2GetNumTrack, DrvS2SetIOBlockSize,
        [](DrvSffContext* c, DWORD t, DWORD s, DWORD e, DWORD* l) { ricoh::AudioScan(c, t, s, e, l, false, false, false); },
        FindLastReadableBlock);
}

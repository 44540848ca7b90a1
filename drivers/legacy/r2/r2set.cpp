// The Ricoh E-series command set; see r2set.h.
#include "drivers/legacy/r2/r2set.h"

#include <cstring>
#include <new>
#include <vector>

#include "drivers/core/cdsector.h"
#include "drivers/core/drvtext.h"
#include "drivers/core/scsicmd.h"
#include "drivers/core/sysutil.h"
#include "platform/base/byteorder.h"

using namespace legacy;

namespace legacy {

// Builds two texts for one error record: the message becomes the scheme's heading (the text at its
// base number), a line break and the cause, and the advice buffer gets one advice text. Host
// adapter errors are handed on whole. Otherwise kErrOtherStatus is tested before the status byte,
// and the sense rules are consulted only for status 2 with valid sense.
DWORD SchemeErrMsgStr(DrvSffContext* ctx, const MessageScheme& s, const SffErrorRecord* record, char* message,
                      char* advice) {
    message[0] = advice[0] = '\0';
    if (record->code == kSffErrHostAdapter) return GetAdapterErrorText(&ctx->adapterModule, record, message, advice);
    const UINT b = s.base;
    // The default advice stands unless a matched sense rule or the busy case replaces it.
    UINT text = 0, help = b + s.defaultAdvice;
    if (record->code == kErrOtherStatus) {
        text = b + (record->statusExtra == 7 ? s.rejected : s.phase);
    } else if (record->status == 2 && record->senseValid) {
        // The first matching rule wins, and a negative field matches anything. With kR2Rules,
        // sense key 2 and ASC 3Ah stop at the third row and give message 6100 + 3 = 6103 and
        // advice 6100 + 101 = 6201.
        for (size_t i = 0; i < s.ruleCount; ++i) {
            const SenseRule& r = s.rules[i];
            if (r.key >= 0 && r.key != record->senseKey) continue;
            // A rule with an ASC accepts either of its two codes. When asc is negative the test is
            // skipped and asc2 is not looked at.
            if (r.asc >= 0 && r.asc != record->asc && r.asc2 != record->asc) continue;
            if (r.opcode >= 0 && r.opcode != record->opcode) continue;
            text = b + r.message;
            help = b + r.advice;
            break;
        }
    } else if (record->status == 2) {
        text = b + s.noSense;
    } else if (record->status == 8) {
        text = b + s.busy;
        help = b + s.busyAdvice;
    } else if (record->status == 0x22) {
        text = b + s.terminated;
    } else {
        text = b + s.other;
    }
    // The cause is loaded into a buffer of its own because message already holds the heading it is
    // appended to.
    char chosen[256] = {};
    LoadDriverText(&ctx->messageModule, b, message);
    LoadDriverText(&ctx->messageModule, text, chosen);
    AppendString(message, "\r\n");
    AppendString(message, chosen);
    LoadDriverText(&ctx->adviceModule, help, advice);
    return 0;
}

namespace {
// Order matters: the rows for a key with a particular ASC (2/04h, 2/3Ah, 4/09h, 11/ADh) must stand
// before the general row of that key, or they would never be reached. The last row matches
// everything, so valid sense data never leaves the search without a text.
const SenseRule kR2Rules[] = {
    {1, -1, -1, -1, 1, 104},     {2, 0x04, -1, -1, 2, 103},   {2, 0x3A, -1, -1, 3, 101}, {2, -1, -1, -1, 4, 101},
    {3, -1, -1, -1, 5, 104},     {4, 0x09, -1, -1, 7, 104},   {4, -1, -1, -1, 6, 104},   {5, -1, -1, -1, 8, 104},
    {6, -1, -1, -1, 9, 103},     {8, -1, -1, -1, 10, 103},    {11, 0xAD, -1, -1, 13, 102}, {11, -1, -1, -1, 12, 104},
    {13, -1, -1, -1, 14, 104},   {-1, -1, -1, -1, 15, 104},
};
// Same ordering rule as kR2Rules, with one more special row for key 3. ASC 11h there gives 5107,
// any other medium error 5106. The message offsets run from 2 to 17 instead of 1 to 15, so rows
// can't be copied between the two tables unchanged.
const SenseRule kR1Rules[] = {
    {1, -1, -1, -1, 2, 104},     {2, 0x04, -1, -1, 3, 103},   {2, 0x3A, -1, -1, 4, 101}, {2, -1, -1, -1, 5, 101},
    {3, 0x11, -1, -1, 7, 104},   {3, -1, -1, -1, 6, 104},     {4, 0x09, -1, -1, 9, 104}, {4, -1, -1, -1, 8, 104},
    {5, -1, -1, -1, 10, 104},    {6, -1, -1, -1, 11, 103},    {8, -1, -1, -1, 12, 103},  {11, 0xAD, -1, -1, 15, 102},
    {11, -1, -1, -1, 14, 104},   {13, -1, -1, -1, 16, 104},   {-1, -1, -1, -1, 17, 104},
};
}  // namespace

// The fixed cases use the message offsets directly behind those of the rules: 16 to 21 after 1 to
// 15 here, 18 to 23 after 2 to 17 in kR1Scheme. A new rule message needs an offset outside both
// ranges. The rule count comes from the array, so adding a row needs no change here.
const MessageScheme kR2Scheme = {6100, kR2Rules, sizeof kR2Rules / sizeof kR2Rules[0], 16, 17, 18, 19, 20, 21, 103, 104};
const MessageScheme kR1Scheme = {5100, kR1Rules, sizeof kR1Rules / sizeof kR1Rules[0], 18, 19, 20, 21, 22, 23, 103, 104};
// The number is how many bytes to ask of TrackAnswer when the full answer is wanted, the flag
// selects the RO1060C's command layouts. Answer buffers that serve both variants are 23 bytes, the
// larger of the two lengths.
const RicohVariant kR2Variant = {20, false};
const RicohVariant kR1Variant = {23, true};

}  // namespace legacy

namespace {

const Profile kR2Profile = {3, 11, 0x1023, 0x100420, 6100, nullptr, 0, false};
const Profile kR1Profile = {2, 2, 0x121, 0x100C08, 5100, nullptr, 0, false};

// The RO1060C's read conversion buffer of ReadEx lives in the set's private area.
struct RicohState {
    // Stands first, so it begins exactly where the private area begins. Its rawReadBuffer is owned
    // by DrvR1ReadEx, which allocates and frees it.
    LegacyState frame;
    DWORD readBlocks;  // blocks the conversion buffer holds
    DWORD driveBlock;  // 2048 or 2056
};
// RState lays this struct over a fixed byte array. Without the check, a field added here could
// push it over the end into whatever follows in the context.
static_assert(sizeof(RicohState) <= sizeof(DrvSffContext::DriverPrivate));
// No constructor runs on this memory, so the state is whatever the area holds. rawReadBuffer has
// to be null or a live allocation before DrvR1ReadEx is first called, because its kind 0 deletes
// the pointer.
RicohState& RState(DrvSffContext* ctx) { return *reinterpret_cast<RicohState*>(ctx->driverPrivate.bytes); }

SffCommandBlock* Cmd(DrvSffContext* ctx) { return &ctx->command; }
// Refers to the live table row at the current trackIndex, without a range check. The reference
// follows later changes to that row but not a change of trackIndex.
const SffTrackRow& Row(const DrvSffContext* ctx) { return ctx->trackTable[ctx->trackIndex]; }

// The buffer is cleared before the command, so bytes the drive does not deliver read as 0 instead
// of as old stack contents.
DWORD VendorIn(DrvSffContext* ctx, const BYTE* cdb, BYTE* data, DWORD bytes) {
    std::memset(data, 0, bytes);
    return ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirIn, data, bytes);
}
DWORD VendorNone(DrvSffContext* ctx, const BYTE* cdb) { return ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirNone, nullptr, 0); }
// SYNCHRONIZE CACHE with address and length 0, which covers everything the drive still holds in
// its buffer.
DWORD Synchronize(DrvSffContext* ctx) {
    const BYTE cdb[10] = {0x35};
    return VendorNone(ctx, cdb);
}

// Page 31h: the speed nibble (-1 keeps it) and the test bit (-1 keeps it); the RO1060C's
// 18-byte form carries the test flag as 20h in byte 14 and no speed.
DWORD Page31(DrvSffContext* ctx, const RicohVariant& v, int speedNibble, int test) {
    const BYTE length = v.older ? 18 : 16;
    BYTE list[18] = {};
    // The page is read, changed and written back, so bits that are not addressed here return to
    // the drive as it reported them.
    DWORD rc = ScsiModeSense6(Cmd(ctx), 0x31, length, list);
    if (rc) return rc;
    // The first header bytes are reported values that must go back as zero in a MODE SELECT. Byte
    // 3, the block descriptor length, is kept, since the positions used below depend on it.
    list[0] = list[1] = list[2] = 0;
    // This form sets bytes 14 to 17 afresh instead of merging them, and speedNibble has no effect
    // on it.
    if (v.older) {
        list[15] = list[16] = list[17] = 0;
        list[14] = test == 1 ? 0x20 : 0;
    } else {
        list[14] = 0;
        // The speed already sits in the upper half of its byte and needs no shift. With byte 15 at
        // 41h, a speed of 20h gives 21h with the test bit untouched, and a later test of 0 gives
        // 20h with the speed untouched.
        if (speedNibble >= 0) list[15] = static_cast<BYTE>((list[15] & 0x0F) | speedNibble);
        if (test >= 0) list[15] = static_cast<BYTE>((list[15] & 0xF0) | (test ? 1 : 0));
    }
    return ScsiModeSelect6(Cmd(ctx), 0, length, list);
}
DWORD TestBit(DrvSffContext* ctx, const RicohVariant& v, bool on) { return Page31(ctx, v, -1, on ? 1 : 0); }
// Sets the test bit and clears it again, ignoring both results, so that afterwards the drive is
// out of test mode if it accepted the second command. It uses the RO-1420C's page form and
// therefore belongs to the DrvR2 calls only.
void ToggleTestBit(DrvSffContext* ctx) {
    TestBit(ctx, kR2Variant, true);
    TestBit(ctx, kR2Variant, false);
}

// Data tracks give their kind, 1 or 2. Every other kind gives 4, or 5 when control flag 10h is
// set. DrvR2GetFirstWriteAddress later reads this byte back out of page 21h.
BYTE TrackModeByte(const SffTrackRow& r) {
    if (r.trackKind == 1) return 1;
    if (r.trackKind == 2) return 2;
    return (r.controlFlags & 0x10) ? 5 : 4;
}
// A Mode 2 block is 2056 bytes for the older drive (8 bytes of sub-header and 2048 of data) and
// 2336 for the other one. Every kind except 1 and 2 is sent as whole 2352-byte sectors.
DWORD BlockLengthOf(const SffTrackRow& r, bool older) {
    if (r.trackKind == 1) return 2048;
    if (r.trackKind == 2) return older ? 2056 : 2336;
    return 2352;
}

// Page 21h (RO-1420C) of a track.
DWORD Page21(DrvSffContext* ctx, const SffTrackRow& r) {
    BYTE list[28] = {};
    const DWORD length = BlockLengthOf(r, false);
    // The list is a 4-byte header, the 8-byte block descriptor announced here and the page from
    // byte 12: two bytes of page header and 0Eh = 14 of content, 28 in all. The block length is
    // the descriptor's last three bytes, at 9 to 11.
    list[3] = 8;
    plat::PutBe24(list + 9, length);
    list[12] = 0x21;
    list[13] = 0x0E;
    list[15] = TrackModeByte(r);
    list[16] = static_cast<BYTE>(ctx->trackNumber);
    const DWORD rc = ScsiModeSelect6(Cmd(ctx), 0, sizeof list, list);
    // Transfer lengths are worked out from this size, as in DrvR2Read, so it may change only once
    // the drive has accepted the new length.
    if (rc == 0) ctx->command.blockSize = static_cast<WORD>(length);
    return rc;
}

// The disc type in page 22h's coding. Types other than 0, 3 and 5 share 21h. The same discType is
// coded differently by DiscFormatCode and by the two EndSession calls, so these mappings can't
// stand in for one another.
BYTE SessionFormatR1(DWORD discType) {
    switch (discType) {
        case 0: return 0x01;
        case 5: return 0x11;
        case 3: return 0x31;
        default: return 0x21;
    }
}

// Page 22h (RO1060C) of a track.
DWORD Page22Track(DrvSffContext* ctx, const SffTrackRow& r) {
    BYTE list[28] = {};
    const DWORD length = BlockLengthOf(r, true);
    list[3] = 8;
    plat::PutBe24(list + 9, length);
    // Keeps the top three bits of the 24-bit length clear. The lengths used here don't reach them:
    // 2352 is 930h and goes out as 00 09 30.
    list[9] &= 0x1F;
    list[12] = 0x22;
    list[13] = 0x0E;
    // The upper digit is read back by DrvR1GetFirstWriteAddress, which gets 7, 1 or 5 from these
    // three values. Changing a value here changes what that query sends to the drive.
    list[14] = r.trackKind == 0 ? 0x70 : r.trackKind == 1 ? 0x10 : 0x52;
    // Flag 08h works in reverse here: bit 04h is set when the flag is absent. WriteModeByte and
    // the cue sheet set their bit when it is present.
    list[16] = static_cast<BYTE>(((r.controlFlags & 0x08) ? 0 : 0x04) | ((r.controlFlags & 0x10) ? 0x02 : 0));
    list[17] = SessionFormatR1(ctx->writeDescription.discType);
    list[24] = r.trackKind == 0 ? 1 : 2;
    const DWORD rc = ScsiModeSelect6(Cmd(ctx), 0, sizeof list, list);
    if (rc == 0) ctx->command.blockSize = static_cast<WORD>(length);
    return rc;
}

// Page 22h (RO-1420C): the catalogue number, two digits a byte.
DWORD Page22Catalogue(DrvSffContext* ctx) {
    BYTE list[14] = {};
    const char* n = ctx->writeDescription.catalogNumber;
    // There is no block descriptor in this list, so the page starts right behind the 4-byte
    // header: 4 + 2 + 8 = 14 bytes.
    list[4] = 0x22;
    list[5] = 8;
    list[6] = 1;
    // Thirteen characters are taken without looking for a terminator, so the number must be
    // complete. Even positions fill the upper half of a byte and odd ones the lower: 4012345678901
    // becomes 40 12 34 56 78 90 10, the last half staying 0.
    for (int i = 0; i < 13; ++i) {
        const BYTE digit = static_cast<BYTE>(n[i] - 0x30) & 0x0F;
        list[7 + i / 2] |= (i % 2) ? digit : static_cast<BYTE>(digit << 4);
    }
    return ScsiModeSelect6(Cmd(ctx), 0x10, sizeof list, list);
}

// Kinds 1 and 2 stand for themselves and others give 4, plus 1 for flag 10h. Flag 08h adds 10h in
// every case. An audio track with both flags therefore gives 15h.
BYTE WriteModeByte(const SffTrackRow& r) {
    BYTE b = r.trackKind == 1 ? 1 : r.trackKind == 2 ? 2 : static_cast<BYTE>(((r.controlFlags & 0x10) ? 1 : 0) | 4);
    if (r.controlFlags & 0x08) b |= 0x10;
    return b;
}

// The command that carries the first run of a track, which is why it names the track as well as
// the block count. The RO-1420C also takes the write mode here, while the RO1060C has it from page
// 22h. Later runs go out as ordinary writes.
DWORD E6(DrvSffContext* ctx, const RicohVariant& v, WORD blocks, const BYTE* data, DWORD bytes) {
    BYTE cdb[10] = {0xE6};
    if (v.older) {
        cdb[2] = static_cast<BYTE>(ctx->trackNumber);
        plat::PutBe24(cdb + 6, blocks);
        cdb[6] &= 0x1F;
    } else {
        cdb[5] = static_cast<BYTE>(ctx->trackNumber);
        cdb[6] = WriteModeByte(Row(ctx));
        plat::PutBe16(cdb + 7, blocks);
    }
    return ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirOut, const_cast<BYTE*>(data), bytes);
}

// Closes a session or disc; the type byte combines the disc form with bit 08h, as worked out by
// DrvR2EndSession and DrvR2Finalize.
DWORD E9(DrvSffContext* ctx, BYTE type) {
    const BYTE cdb[10] = {0xE9, 0, 0, 0, 0, 0, 0, 0, type, 0};
    return VendorNone(ctx, cdb);
}
// The RO1060C's form of the closing command: flags in byte 2 and the disc form in byte 3, where
// the RO-1420C has one combined byte 8.
DWORD E9Older(DrvSffContext* ctx, BYTE byte2, BYTE type) {
    const BYTE cdb[10] = {0xE9, 0, byte2, type};
    return VendorNone(ctx, cdb);
}
// Opcode EDh with all parameters zero and no data. The RO-1420C's disc-at-once start sends the
// same opcode with a cue sheet, so the two uses must not be mixed up.
DWORD EdFlush(DrvSffContext* ctx) {
    const BYTE cdb[10] = {0xED};
    return VendorNone(ctx, cdb);
}

// READ CAPACITY with the RO-1420C's byte 8 or the RO1060C's control byte.
DWORD Capacity(DrvSffContext* ctx, const RicohVariant& v, bool closed, DWORD* value) {
    BYTE cdb[10] = {0x25};
    if (v.older)
        cdb[9] = closed ? 0 : 0x80;
    else
        cdb[8] = closed ? 0 : 2;
    BYTE reply[8];
    const DWORD rc = VendorIn(ctx, cdb, reply, sizeof reply);
    // Only the first of the reply's two big-endian words is used. On failure the caller's value
    // stays as it was.
    if (rc == 0) *value = plat::GetBe32(reply);
    return rc;
}

}  // namespace
namespace legacy::ricoh {
// Writes count zero blocks of 2352 bytes in runs that fit the work buffer. A 65536-byte buffer
// holds 27 blocks, so 100 blocks go out as 27, 27, 27 and 19. The work buffer's contents are lost,
// and the first failing write ends the loop.
DWORD ZeroBlocks(DrvSffContext* ctx, DWORD count) {
    const DWORD perRun = ctx->workBufferSize / 2352;
    // With room for no whole block the runs would be 0 blocks long and the loop below would never
    // end.
    if (count && (!ctx->workBuffer || perRun == 0)) return kSffErrNoMemory;
    std::memset(ctx->workBuffer, 0, ctx->workBufferSize);
    while (count) {
        const DWORD n = count < perRun ? count : perRun;
        const DWORD rc = ScsiWrite6Alt(Cmd(ctx), 0, static_cast<WORD>(n), ctx->workBuffer);
        if (rc) return rc;
        count -= n;
    }
    return 0;
}

}  // namespace legacy::ricoh
namespace {
using ricoh::ZeroBlocks;

// The disc form for the cue sheet command. It agrees with the type in DrvR2EndSession for disc
// types 0, 3 and 5, but the remaining types give 2 here and 3 there.
BYTE DiscFormatCode(DWORD discType) { return discType == 0 ? 0 : discType == 5 ? 1 : discType == 3 ? 4 : 2; }

// ---- Information, shared by both writers -------------------------------------------------

DWORD NumTrack(DrvSffContext* ctx, WORD* count) {
    BYTE toc[4] = {};
    const DWORD rc = ScsiReadToc(Cmd(ctx), 0, 0, 0, sizeof toc, toc);
    if (rc == 0) *count = toc[3];
    return rc;
}
// The same header read in the session format, selected by 40h, where byte 3 is the number of the
// last complete session.
DWORD NumSession(DrvSffContext* ctx, WORD* count) {
    BYTE toc[4] = {};
    const DWORD rc = ScsiReadToc(Cmd(ctx), 0, 0, 0x40, sizeof toc, toc);
    if (rc == 0) *count = toc[3];
    return rc;
}

// Declared ahead because the calls form a circle: MediaRecord3 asks AllArea and FreeArea, and both
// ask for a medium record of their own through ShortMedium.
DWORD MediaRecord3(DrvSffContext* ctx, const RicohVariant& v, SffMediaInfo3* r);

DWORD ShortMedium(DrvSffContext* ctx, const RicohVariant& v, BYTE request, SffMediaInfo3* three) {
    std::memset(three, 0, sizeof *three);
    // The added flag is what ends that circle. Without it the inner record would work out the
    // areas again, and each of those calls would ask for another record.
    three->requestFlags = static_cast<BYTE>(request | kSffMediaNoCapacity);
    return MediaRecord3(ctx, v, three);
}
// Status 1 is recorded and not writable, 2 recorded and writable, 3 neither, 4 blank and writable.
// AllArea and FreeArea treat 1 and 3 alike, as media with no room for writing.
DWORD StatusOf(const SffMediaInfo3& r) {
    const bool recorded = r.mediumPresent != 0;
    if (r.writable) return recorded ? 2 : 4;
    return recorded ? 1 : 3;
}

// The capacity question depends on whether the medium can still be written, so the status is
// fetched first. 375 blocks are taken off, but only from values that large: 333000 becomes 332625,
// while 300 stays 300 instead of wrapping below zero.
DWORD AllArea(DrvSffContext* ctx, const RicohVariant& v, DWORD* blocks) {
    SffMediaInfo3 m;
    DWORD rc = ShortMedium(ctx, v, 7, &m);
    if (rc) return rc;
    const DWORD status = StatusOf(m);
    DWORD capacity = 0;
    if ((rc = Capacity(ctx, v, status == 1 || status == 3, &capacity)) != 0) return rc;
    *blocks = capacity > 374 ? capacity - 375 : capacity;
    return 0;
}

DWORD FreeArea(DrvSffContext* ctx, const RicohVariant& v, DWORD* blocks) {
    SffMediaInfo3 m;
    DWORD rc = ShortMedium(ctx, v, 7, &m);
    if (rc) return rc;
    const DWORD status = StatusOf(m);
    // A medium that can't be written has no free area, so the answer is 0 and the drive is not
    // asked about a next track.
    if (status == 1 || status == 3) {
        *blocks = 0;
        return 0;
    }
    WORD n = 0;
    if ((rc = NumTrack(ctx, &n)) != 0) return rc;
    BYTE answer[23];
    // The free space is asked of the track after the last recorded one, n + 1, and stands in bytes
    // 12 to 15 of its answer. The same 375 blocks as in AllArea are then taken off, again without
    // going below zero.
    if ((rc = ricoh::TrackAnswer(ctx, n + 1u, v.trackAnswerLength, answer)) != 0) return rc;
    DWORD free = plat::GetBe32(answer + 12);
    // A value with its top bit set counts as no free space on the RO-1420C. Read as unsigned it
    // would otherwise appear as more than two thousand million blocks.
    if (!v.older && (answer[12] & 0x80)) free = 0;
    *blocks = free > 374 ? free - 375 : free;
    return 0;
}

// The record is input and output: requestFlags says what to leave out and is the only field to
// survive the clearing. A failure part of the way through returns the error with the fields filled
// so far, so a caller must not use the record unless the result is 0.
DWORD MediaRecord3(DrvSffContext* ctx, const RicohVariant& v, SffMediaInfo3* r) {
    const BYTE request = r->requestFlags;
    std::memset(r, 0, sizeof *r);
    r->requestFlags = request;
    BYTE medium = 0;
    DWORD rc = ricoh::MediumByte(ctx, &medium);
    if (rc) return rc;
    // With bit 80h clear, the fields taken from the medium byte stay 0 and the call still
    // succeeds. An absent medium is therefore seen in recordValid and not in the result.
    const bool present = (medium & 0x80) != 0;
    if (present) {
        r->recordValid = 1;
        r->noFreeSpace = (medium & 0x08) ? 0 : 1;
        r->mediumPresent = (medium & 0x20) ? 1 : 0;
        r->multiSession = (medium & 0x10) ? 1 : 0;
        r->writable = (medium & 0x08) ? 1 : 0;
        r->reserved20 = (medium & 0x04) ? 1 : 0;
        r->discKind = medium & 0x03;
        if (!(request & kSffMediaNoCatalog)) {
            BYTE toc[4] = {};
            if ((rc = ScsiReadToc(Cmd(ctx), 0, 0, 0, sizeof toc, toc)) != 0) return rc;
            BYTE q[24] = {};
            if ((rc = ScsiReadSubChannel(Cmd(ctx), q, sizeof q, 2, 0, 0x40, toc[2])) != 0) return rc;
            // The number is copied only when the drive marks it valid. The flag below is set
            // either way and says that the catalogue was asked for, not that one was found.
            if (q[8] & 0x80) std::memcpy(r->mediaCatalogNumber, q + 9, 13);
            r->resultFlags |= kSffMediaHasCatalog;
        }
    }
    if (!(request & kSffMediaNoCapacity)) {
        if ((rc = AllArea(ctx, v, &r->totalBlocks)) != 0) return rc;
        if ((rc = FreeArea(ctx, v, &r->freeBlocks)) != 0) return rc;
        if ((rc = NumSession(ctx, &r->sessionCount)) != 0) return rc;
        WORD n = 0;
        if ((rc = NumTrack(ctx, &n)) != 0) return rc;
        r->recordedTrackCount = n;
        BYTE answer[23];
        // An answer for track n + 2 is taken as the sign of an open session, and a refusal is a
        // normal result, not an error. Both Finalize calls rest on this field.
        r->lastSessionOpen = ricoh::TrackAnswer(ctx, n + 2u, v.trackAnswerLength, answer) == 0 ? 1 : 0;
        r->resultFlags |= kSffMediaComplete;
    }
    return 0;
}

// The session of a track: READ TOC of the sessions from the last one down until one whose
// first track is not above the track.
BYTE SessionOfTrack(DrvSffContext* ctx, DWORD track) {
    WORD sessions = 0;
    if (NumSession(ctx, &sessions) != 0) return 0;
    // Counting stops at 1, so the unsigned counter can't wrap. With sessions starting at tracks 1,
    // 4 and 7, track 5 is below 7 but not below 4 and belongs to session 2. A result of 0 means
    // that it could not be found out.
    for (WORD s = sessions; s >= 1; --s) {
        BYTE toc[12] = {};
        if (ScsiReadToc(Cmd(ctx), 0, static_cast<BYTE>(s), 0xC0, sizeof toc, toc) != 0) return 0;
        if (toc[6] <= track) return static_cast<BYTE>(s);
    }
    return 0;
}

// The RO1060C reports the ISRC in the sub-channel's packed form: five 6-bit codes, then
// seven BCD digits.
void UnpackIsrc(const BYTE* q, char* out) {
    // The two lowest bits of the fourth byte are filler and are shifted out. The first code then
    // lies in bits 29 to 24, and adding 30h restores the character: code 11h becomes 41h, the
    // letter A.
    const DWORD bits = plat::GetBe32(q + 9) >> 2;  // 30 bits of bytes 9-12, most significant first
    for (int i = 0; i < 5; ++i) out[i] = static_cast<char>(((bits >> (6 * (4 - i))) & 0x3F) + 0x30);
    // Seven digits from four bytes, upper half first: 97h gives 9 and then 7. The lower half of
    // the last byte is unused. Twelve characters are written in all, with no terminator.
    for (int i = 0; i < 7; ++i) {
        const BYTE b = q[13 + i / 2];
        out[5 + i] = static_cast<char>(((i % 2) ? (b & 0x0F) : (b >> 4)) + 0x30);
    }
}

// Fills the record without clearing it, so fields that are skipped, such as the ISRC of a data
// track, keep their earlier contents. The caller should pass a zeroed record with requestFlags
// set, as TrackRecordShort does.
DWORD TrackRecord3(DrvSffContext* ctx, const RicohVariant& v, WORD track, SffTrackInfo3* r) {
    const BYTE request = r->requestFlags;
    BYTE medium = 0;
    DWORD rc = ricoh::MediumByte(ctx, &medium);
    if (rc) return rc;
    BYTE a[23];
    // The bytes from 12 on describe free space and packet size and are asked for only while the
    // medium is writable. The length test further down keeps them from being read out of a 12-byte
    // answer.
    const BYTE length = (medium & 0x08) ? v.trackAnswerLength : 12;
    if ((rc = ricoh::TrackAnswer(ctx, track, length, a)) != 0) return rc;
    r->trackNumber = track;
    r->trackStart = plat::GetBe32(a + 2);
    r->trackLength = plat::GetBe32(a + 6);
    if (v.older) {
        BYTE toc[12] = {};
        if ((rc = ScsiReadToc(Cmd(ctx), 0, 0, 0, 4, toc)) != 0) return rc;
        // For the last track the older drive's length is replaced by the distance to the lead-out,
        // track AAh. A track starting at 20000 with the lead-out at 250000 is 230000 blocks long.
        if (track == toc[3]) {
            if ((rc = ScsiReadToc(Cmd(ctx), 0, 0xAA, 0, sizeof toc, toc)) != 0) return rc;
            r->trackLength = plat::GetBe32(toc + 8) - r->trackStart;
        }
    }
    r->trackModeNibble = a[10] & 0x07;
    if (!v.older) {
        const BYTE high = a[10] & 0xF0;
        r->reserved14[0] = high == 0x10 ? 1 : high == 0x20 ? 2 : high == 0xF0 ? 15 : 0;
    }
    // The two drives number data modes differently. Codes 0, 4 and 5 of the older one mean mode 2,
    // the other one uses 1 and 2 directly. Everything else becomes 15, the value that
    // RealTrackLength treats as audio.
    const BYTE mode = a[11] & 0x0F;
    if (v.older)
        r->dataMode = (mode == 0 || mode == 4 || mode == 5) ? 2 : mode == 1 ? 1 : 15;
    else
        r->dataMode = mode == 1 ? 1 : mode == 2 ? 2 : 15;
    if (r->dataMode == 15 && !(request & kSffTrackNoIsrc)) {
        BYTE q[24] = {};
        // A failed read or an ISRC not marked valid is no error: the record is returned without
        // one. The older drive's packed form has to be unpacked, the other one's twelve characters
        // are copied as they come.
        if (ScsiReadSubChannel(Cmd(ctx), q, sizeof q, 3, 0, 0x40, static_cast<BYTE>(track)) == 0 && (q[8] & 0x80)) {
            if (v.older)
                UnpackIsrc(q, r->isrc);
            else
                std::memcpy(r->isrc, q + 9, 12);
        }
    }
    r->reserved14[1] = a[11] >> 4;
    if (length > 12) {
        // Values with the top bit set are reported as 0 instead of as huge unsigned numbers.
        r->freeBlocks = (a[12] & 0x80) ? 0 : plat::GetBe32(a + 12);
        r->fixedPacketSize = (a[16] & 0x80) ? 0 : plat::GetBe32(a + 16);
    }
    // Request bits 08h and 01h leave out the TOC query and the session search. The search can cost
    // one TOC read per session, and its failure shows as session 0 instead of failing the call.
    if (!(request & 0x08)) {
        BYTE toc[12] = {};
        if ((rc = ScsiReadToc(Cmd(ctx), 0, static_cast<BYTE>(track), 0, sizeof toc, toc)) != 0) return rc;
        r->adr = toc[5] >> 4;
        r->control = toc[5] & 0x0F;
    }
    if (!(request & 0x01)) r->sessionNumber = SessionOfTrack(ctx, track);
    r->layoutCode = 15;
    return 0;
}

// Runs the long query on a zeroed local record and copies what the short one has room for. Mode 15
// becomes track kind 0. On failure the caller's record is not touched.
DWORD TrackRecordShort(DrvSffContext* ctx, const RicohVariant& v, WORD track, SffTrackInfo* record) {
    SffTrackInfo3 t = {};
    t.requestFlags = record->requestFlags;
    const DWORD rc = TrackRecord3(ctx, v, track, &t);
    if (rc) return rc;
    record->trackLength = t.trackLength;
    record->trackStart = t.trackStart;
    record->trackKind = t.dataMode == 1 || t.dataMode == 2 ? t.dataMode : 0;
    record->sessionNumber = t.sessionNumber;
    std::memcpy(record->isrc, t.isrc, sizeof record->isrc);
    return 0;
}

DWORD MediaRecord2(DrvSffContext* ctx, const RicohVariant& v, SffMediaInfo2* record) {
    const BYTE request = record->requestFlags;
    SffMediaInfo3 m = {};
    m.requestFlags = static_cast<BYTE>(request | kSffMediaNoCapacity);
    const DWORD rc = MediaRecord3(ctx, v, &m);
    if (rc) return rc;
    // The older record's head is a byte copy of the beginning of the newer one, so the two layouts
    // must stay in step.
    std::memcpy(record->head, &m, sizeof record->head);
    // The caller's own flags are put back, because the query ran with kSffMediaNoCapacity added to
    // them.
    record->requestFlags = request;
    record->reserved51 = 0;
    return 0;
}

DWORD MediaRecordShort(DrvSffContext* ctx, const RicohVariant& v, SffMediaInfo* record) {
    SffMediaInfo3 m;
    const DWORD rc = ShortMedium(ctx, v, record->requestFlags, &m);
    if (rc) return rc;
    record->status = StatusOf(m);
    record->reserved4 = 0;
    std::memcpy(record->mediaCatalogNumber, m.mediaCatalogNumber, sizeof record->mediaCatalogNumber);
    return 0;
}

// Finalize's question whether the disc can be closed. The finalizable flag is worked out with
// the areas, so they are not skipped here (skipping them would leave the flag 0 and no disc
// would ever be closed).
DWORD Finalizable(DrvSffContext* ctx, const RicohVariant& v, SffMediaInfo3* m) {
    std::memset(m, 0, sizeof *m);
    m->requestFlags = kSffMediaNoCatalog | 1;
    return MediaRecord3(ctx, v, m);
}

}  // namespace

// ---- Shared steps ------------------------------------------------------------------------

namespace legacy::ricoh {

// Asks before encoding whether a run fits the work buffer. Equal block sizes need no room there,
// and kind 0 counts as 2352 whatever its source size is. The answer depends on the encoder's
// current drive block size, so SetupSectorFormat must have run for this track. The product is
// formed in 64 bits so that it can't wrap and pass the test.
bool EncodedRunFits(const DrvSffContext* ctx, const SffTrackRow& row, DWORD blocks) {
    const DWORD drive = SectorEncoderDriveBlockSize();
    const DWORD host = row.trackKind == 0 ? 2352 : row.sourceBlockSize;
    if (drive == host) return true;
    return ctx->workBuffer && static_cast<unsigned long long>(blocks) * drive <= ctx->workBufferSize;
}

// Fetches only the 4-byte mode header, whose second byte is the medium type. MediaRecord3 and
// TrackRecord3 take its bits apart. On failure medium is set to 0, which reads as no medium
// present.
DWORD MediumByte(DrvSffContext* ctx, BYTE* medium) {
    BYTE header[4] = {};
    const DWORD rc = ScsiModeSense6(Cmd(ctx), 0x3F, sizeof header, header);
    *medium = rc == 0 ? header[1] : 0;
    return rc;
}

// Command E5h about one track, of whose number one byte is sent. The answer buffer must hold
// length bytes, all of which are cleared before the command. Asking about a track beyond the last
// one is normal use here and may be refused.
DWORD TrackAnswer(DrvSffContext* ctx, DWORD track, BYTE length, BYTE* answer) {
    const BYTE cdb[10] = {0xE5, 0, 0, 0, 0, static_cast<BYTE>(track), 0, 0, length, 0};
    return VendorIn(ctx, cdb, answer, length);
}

// Finds the last address at which the sub-channel still names the track, searching windows of 160
// blocks from the end towards the start. The length is that address minus start plus 1. If the
// track is never seen, length is not written, so the value the caller put there becomes the
// result.
void AudioScan(DrvSffContext* ctx, DWORD track, DWORD start, DWORD end, DWORD* length, bool seekScan, bool needIndex,
               bool playAudio10) {
    // Ten more blocks are covered than a window is long, so neighbouring windows overlap and an
    // end close to their border is not missed.
    constexpr DWORD kWindow = 160, kPlayed = 170, kPolls = 501;
    if (end < start) return;
    DWORD windowEnd = end;
    DWORD best = 0;
    for (;;) {
        // The comparison is written as a sum because windowEnd minus 159 could fall below zero.
        // With start 1000 and end 1400 the windows are 1241 to 1400, 1081 to 1240 and, cut short,
        // 1000 to 1080.
        const DWORD windowStart = windowEnd >= start + kWindow - 1 ? windowEnd - (kWindow - 1) : start;
        bool found = false;
        DWORD failed = 0;
        if (seekScan) {
            for (DWORD i = 0; i < kPlayed; ++i) {
                BYTE q[16] = {};
                if (ScsiSeek6(Cmd(ctx), windowStart + i) != 0 ||
                    ScsiReadSubChannel(Cmd(ctx), q, sizeof q, 1, 0, 0x40, 0) != 0) {
                    // Failures add up over the whole window and a success does not reset them, so
                    // the time spent on an unreadable stretch stays bounded.
                    if (++failed >= kFailedPollLimit) break;
                    drvutil::SleepMs(kFailedPollPauseMs);
                    continue;
                }
                if (q[6] == track) {
                    const DWORD l = plat::GetBe32(q + 8) - start + 1;
                    // The drive reports where it actually landed, and that need not rise with each
                    // seek. The largest length seen is kept instead of the latest.
                    if (l > best) best = l;
                    found = true;
                }
            }
            if (found) *length = best;
        } else {
            // The result of the play command is not needed: if nothing plays, the first good poll
            // shows a status other than 11h and leaves the loop.
            const DWORD rcPlay = playAudio10 ? ScsiPlayAudio10(Cmd(ctx), windowStart, kPlayed)
                                             : ScsiPlayAudio12(Cmd(ctx), windowStart, kPlayed);
            (void)rcPlay;
            for (DWORD polls = 0; polls < kPolls;) {
                BYTE q[16] = {};
                if (ScsiReadSubChannel(Cmd(ctx), q, sizeof q, 1, 0, 0x40, 0) != 0) {
                    // A sub-channel read that keeps failing ends the window after a bounded
                    // number of paused retries.
                    if (++failed >= kFailedPollLimit) break;
                    drvutil::SleepMs(kFailedPollPauseMs);
                    continue;
                }
                // Only successful reads use up the poll limit; failed ones have their own.
                ++polls;
                // While the drive plays forward, each match overwrites the length, so the last one
                // stands. With needIndex set, positions at index 0, the pause before a track,
                // don't count.
                if (q[6] == track && (!needIndex || q[7] != 0)) {
                    *length = plat::GetBe32(q + 8) - start + 1;
                    found = true;
                }
                // 11h is the audio status for a play in progress. Any other value means that the
                // position no longer moves.
                if (q[1] != 0x11) break;
            }
        }
        // The search runs from the back, so the first window containing the track already holds
        // its end.
        if (found) return;
        // The first test ends the search once the window has reached start, the second keeps the
        // subtraction below from wrapping.
        if (start + kWindow > windowEnd || windowEnd < kWindow) return;
        windowEnd -= kWindow;
    }
}

// The procedure both writers share; the steps in which they differ come in as functions. The
// nominal length, end minus start plus 1, is stored first and remains the answer if the track
// count can't be read.
DWORD RealTrackLength(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD start, DWORD end, DWORD* length,
                      SpeedFn speed, CountFn tracks, BlockSizeFn blockSize, AudioFn audio, DataFn data) {
    speed(ctx, 255);
    *length = end - start + 1;
    WORD count = 0;
    const DWORD rc = tracks(ctx, &count);
    if (rc) return rc;
    // The last track keeps its nominal length. This returns before any block size has been
    // changed.
    if (track == count) return 0;
    if (mode == 15) {
        audio(ctx, track, start, end, length);
    } else {
        // The result is not checked here. If the change is refused, the search functions test for
        // themselves whether a block fits their buffer.
        blockSize(ctx, 2352);
        *length = data(ctx, start, end) - start + 1;
    }
    // Done after audio tracks as well, so both ways leave the drive at 2048.
    blockSize(ctx, 2048);
    return 0;
}

// Tests the first block of each 9000-block window from the back, then walks forward from the first
// one that reads until a read fails. From 0 to 19999 it tries 11000, then 2000, then 0. If none of
// them reads, it returns end, which leaves the nominal length.
DWORD LastReadableByWindows(DrvSffContext* ctx, DWORD start, DWORD end) {
    constexpr DWORD kWindow = 9000;
    std::vector<BYTE> block(2352);
    // At the drive's own block size (the change refused) a block may not fit: no search.
    if (!ScsiBlocksFit(Cmd(ctx), 1, block.size())) return end;
    DWORD windowEnd = end;
    for (;;) {
        // The first window back from 19999 starts at 19999 - 9000 + 1 = 11000. The last one is cut
        // off at start.
        const DWORD windowStart = windowEnd - start + 1 > kWindow ? windowEnd - kWindow + 1 : start;
        if (ScsiRead10(Cmd(ctx), windowStart, 1, block.data()) == 0) {
            DWORD last = windowStart;
            for (DWORD a = windowStart + 1; a <= end; ++a) {
                if (ScsiRead10(Cmd(ctx), a, 1, block.data()) != 0) break;
                last = a;
            }
            return last;
        }
        if (windowStart == start) return end;
        windowEnd = windowStart - 1;
    }
}

// Narrows the end down by fifths: it steps through the range until a block fails, then repeats
// between the last good and the first bad block. For 0 to 999 the step is 200. If 600 fails, the
// range becomes 400 to 600 with a step of 40. It assumes that everything behind the first bad
// block is bad too.
DWORD LastReadableByStepping(DrvSffContext* ctx, DWORD start, DWORD end) {
    std::vector<BYTE> block(2352);
    if (!ScsiBlocksFit(Cmd(ctx), 1, block.size())) return end;
    // A block counts as unreadable only after failing twice, so a passing error does not cut the
    // track short.
    auto reads = [&](DWORD a) {
        return ScsiRead10(Cmd(ctx), a, 1, block.data()) == 0 || ScsiRead10(Cmd(ctx), a, 1, block.data()) == 0;
    };
    DWORD s = start, e = end;
    for (;;) {
        // Below 30 blocks the range is tested one by one, which ends the narrowing. It also keeps
        // the step at 6 or more, so it can't become 0.
        if (e - s + 1 < 30) {
            for (DWORD a = s; a <= e; ++a)
                if (!reads(a)) return a > start ? a - 1 : start;
            return e;
        }
        const DWORD step = (e - s + 1) / 5;
        DWORD previous = s;
        bool failed = false;
        for (DWORD a = s;; a += step) {
            // The last step is cut to the end of the range so that the end itself is tested: after
            // 800 comes 999, not 1000.
            if (a > e) a = e;
            if (!reads(a)) {
                // Nothing in this range was readable, so the answer is the block before it, but
                // never one before the track's start.
                if (a == s) return a > start ? a - 1 : start;
                s = previous;
                e = a;
                failed = true;
                break;
            }
            previous = a;
            if (a == e) break;
        }
        if (!failed) return e;
    }
}

}  // namespace legacy::ricoh

// ---- RO-1420C ------------------------------------------------------------------------------

DWORD DrvR2Init(DrvSffContext* ctx) {
    ctx->writeState = kStateOpened;
    InitSectorEncoder();
    return 0;
}
DWORD DrvR2GetDriveInfo3(DrvSffContext* ctx, BYTE* record) { return CommonGetDriveInfo3(ctx, kR2Profile, record); }
DWORD DrvR2GetDriveInfo(DrvSffContext* ctx, BYTE* record) {
    CommonGetDriveInfo(ctx, kR2Profile, record);
    const char* revision = ctx->command.revision;
    // Compares the revision as text: any 0.x and those 1.x whose third character is below 4.
    // Revision 1.30 gets the extra capability bit and 1.40 does not.
    if (revision[0] == '0' || (revision[0] == '1' && revision[2] < '4')) {
        const DWORD caps = kR2Profile.capabilities | 0x200;
        std::memcpy(record + 40, &caps, 4);
    }
    return 0;
}
DWORD DrvR2GetDriveSupportSpeed(DrvSffContext*, DWORD* writeSpeeds, DWORD* readSpeeds) {
    return CommonGetDriveSupportSpeed(kR2Profile, writeSpeeds, readSpeeds);
}
DWORD DrvR2Ready(DrvSffContext* ctx) { return CommonReady(ctx); }
DWORD DrvR2Eject(DrvSffContext* ctx) { return CommonEject(ctx); }
DWORD DrvR2CtlEjectButton(DrvSffContext* ctx, DWORD lock) { return CommonCtlEjectButton(ctx, lock); }
DWORD DrvR2GetIOBlockSize(DrvSffContext* ctx, WORD* size) { return CommonGetIOBlockSize(ctx, size); }
DWORD DrvR2SetIOBlockSize(DrvSffContext* ctx, WORD size) { return ScsiSetBlockSize(Cmd(ctx), size); }
DWORD DrvR2Diagnostic(DrvSffContext* ctx, BYTE* out) { return CommonDiagnostic(ctx, out); }
DWORD DrvR2GetErrMsgStr(DrvSffContext* ctx, const SffErrorRecord* record, char* message, char* advice) {
    return SchemeErrMsgStr(ctx, kR2Scheme, record, message, advice);
}
DWORD DrvR2IsRW(DrvSffContext*, WORD* out) {
    *out = 0;
    return 0;
}

DWORD DrvR2SetSpeed(DrvSffContext* ctx, DWORD speedCode) {
    // Codes 1 and 2 have their own values, 8 and 255 share 40h, and any other code gives 0. The -1
    // passed on keeps the test bit, so the speed can be changed in the middle of a test write.
    const int nibble = speedCode == 1 ? 0x10 : speedCode == 2 ? 0x20 : (speedCode == 8 || speedCode == 255) ? 0x40 : 0;
    return Page31(ctx, kR2Variant, nibble, -1);
}

DWORD DrvR2GetFirstTrackNo(DrvSffContext* ctx, WORD* first, WORD* last) {
    BYTE toc[4] = {};
    const DWORD rc = ScsiReadToc(Cmd(ctx), 0, 0, 0, sizeof toc, toc);
    if (rc == 0) {
        *first = toc[2];
        *last = toc[3];
    }
    return rc;
}
DWORD DrvR2GetNumTrack(DrvSffContext* ctx, WORD* count) { return NumTrack(ctx, count); }
DWORD DrvR2GetNumSession(DrvSffContext* ctx, WORD* count) { return NumSession(ctx, count); }

DWORD DrvR2GetFirstWriteAddress(DrvSffContext* ctx, DWORD* address) {
    BYTE page[28] = {};
    DWORD rc = ScsiModeSense6(Cmd(ctx), 0x21, sizeof page, page);
    if (rc) return rc;
    // Byte 15 of page 21h is the track mode that Page21 stored. The address therefore belongs to
    // the mode now set in the drive, which need not be that of the next track. It is returned in
    // bytes 1 to 4 of the reply.
    const BYTE cdb[10] = {0xE2, 0, 0, page[15], 0, 0, 0, 0, 6, 0};
    BYTE reply[6];
    if ((rc = VendorIn(ctx, cdb, reply, sizeof reply)) == 0) *address = plat::GetBe32(reply + 1);
    return rc;
}

DWORD DrvR2GetAllArea(DrvSffContext* ctx, DWORD* blocks) { return AllArea(ctx, kR2Variant, blocks); }
DWORD DrvR2GetFreeArea(DrvSffContext* ctx, DWORD* blocks) { return FreeArea(ctx, kR2Variant, blocks); }
DWORD DrvR2GetFreeAreaMultiSes(DrvSffContext* ctx, DWORD* blocks) { return DrvR2GetFreeArea(ctx, blocks); }
DWORD DrvR2GetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* record) { return MediaRecord3(ctx, kR2Variant, record); }
DWORD DrvR2GetMediaInfo2(DrvSffContext* ctx, SffMediaInfo2* record) { return MediaRecord2(ctx, kR2Variant, record); }
DWORD DrvR2GetMediaInfo(DrvSffContext* ctx, SffMediaInfo* record) { return MediaRecordShort(ctx, kR2Variant, record); }
DWORD DrvR2GetTrackInfo3(DrvSffContext* ctx, WORD track, SffTrackInfo3* record) {
    return TrackRecord3(ctx, kR2Variant, track, record);
}
DWORD DrvR2GetTrackInfo2(DrvSffContext* ctx, WORD track, SffTrackInfo3* record) {
    return DrvR2GetTrackInfo3(ctx, track, record);
}
DWORD DrvR2GetTrackInfo(DrvSffContext* ctx, WORD track, SffTrackInfo* record) {
    return TrackRecordShort(ctx, kR2Variant, track, record);
}

// Asks for two bytes of track 1's answer, takes the track number in the second one and queries
// that track in full. Bits 01h and 04h must both be set for a yes. A refused query counts as no,
// and the call itself does not fail.
DWORD DrvR2IsPacket(DrvSffContext* ctx, WORD* out) {
    *out = 0;
    BYTE a[20];
    if (ricoh::TrackAnswer(ctx, 1, 2, a) != 0 || a[1] == 0) return 0;
    const BYTE t = a[1];
    if (ricoh::TrackAnswer(ctx, t, 20, a) == 0 && (a[10] & 0x05) == 0x05) *out = 1;
    return 0;
}

// Reads by the smallest CDB that holds the address and the count.
DWORD DrvR2Read(DrvSffContext* ctx, DWORD address, WORD count, BYTE* buffer) {
    const DWORD bytes = DWORD(count) * ctx->command.blockSize;
    auto once = [&]() -> DWORD {
        // Address 70000 needs the 12-byte form, address 500 with 300 blocks the 10-byte form, and
        // address 500 with 20 blocks the 6-byte form, whose count is a single byte.
        if (address > 0xFFFF) {
            BYTE cdb[12] = {0xA8};
            plat::PutBe32(cdb + 2, address);
            plat::PutBe32(cdb + 6, count);
            return ExecuteCdb(Cmd(ctx), cdb, 12, kSffDirIn, buffer, bytes);
        }
        if (count > 255) {
            BYTE cdb[10] = {0x28};
            plat::PutBe32(cdb + 2, address);
            plat::PutBe16(cdb + 7, count);
            return ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirIn, buffer, bytes);
        }
        BYTE cdb[6] = {0x08, static_cast<BYTE>((address >> 16) & 0x1F), static_cast<BYTE>(address >> 8),
                       static_cast<BYTE>(address), static_cast<BYTE>(count), 0};
        return ExecuteCdb(Cmd(ctx), cdb, 6, kSffDirIn, buffer, bytes);
    };
    // One retry: the first error is dropped and the second attempt's result is returned.
    return once() == 0 ? 0 : once();
}

// A read in three parts: kind 0 sets the block size, kind 1 reads and may be repeated, kind 2 goes
// back to 2048. Kind 1 relies on the size left by kind 0, from which DrvR2Read works out its
// transfer length.
DWORD DrvR2ReadEx(DrvSffContext* ctx, DWORD type, DWORD address, DWORD count, BYTE* buffer, DWORD blockSize) {
    switch (type) {
        case 0: return DrvR2SetIOBlockSize(ctx, static_cast<WORD>(blockSize));
        case 1: return count ? DrvR2Read(ctx, address, static_cast<WORD>(count), buffer) : 0;
        case 2: return DrvR2SetIOBlockSize(ctx, 2048);
        default: return 0;
    }
}

// Unlike in DrvR2ReadEx, each of the three kinds also reads: 0 sets the block size before its run,
// 1 is a run in between, and 2 restores 2048 after the last one.
DWORD DrvR2ReadCDDA(DrvSffContext* ctx, DWORD type, DWORD address, WORD count, BYTE* buffer) {
    auto read = [&]() -> DWORD {
        if (count == 0) return 0;
        const DWORD rc = ScsiReadCdda(Cmd(ctx), address, buffer, count, 0);
        // The samples are put into the other byte order, only after a successful read.
        // DrvR1ReadCDDA passes its data on without this step.
        if (rc == 0) SwapBytePairs(buffer, DWORD(count) * 2352);
        return rc;
    };
    DWORD rc = 0;
    switch (type) {
        case 0:
            if ((rc = DrvR2SetIOBlockSize(ctx, 2352)) != 0) return rc;
            return read();
        case 1: return read();
        case 2:
            if ((rc = read()) != 0) return rc;
            return DrvR2SetIOBlockSize(ctx, 2048);
        default: return 0;
    }
}

DWORD DrvR2Verify(DrvSffContext* ctx, DWORD address, DWORD count) {
    BYTE cdb[10] = {0x2F};
    plat::PutBe32(cdb + 2, address);
    plat::PutBe16(cdb + 7, count);
    return VendorNone(ctx, cdb);
}

// ---- Track at once -------------------------------------------------------------------------

DWORD DrvR2StartSession(DrvSffContext* ctx) {
    DWORD rc = EnterSession(ctx);
    if (rc) return rc;
    if ((rc = TestBit(ctx, kR2Variant, ctx->writeSettings.testWrite == 1)) != 0) return rc;
    WORD n = 0;
    if ((rc = NumTrack(ctx, &n)) != 0) return rc;
    ctx->trackNumber = n + 1u;
    if ((rc = DrvR2SetSpeed(ctx, ctx->writeSettings.speedCode)) != 0) return rc;
    DWORD address = 0;
    if ((rc = DrvR2GetFirstWriteAddress(ctx, &address)) != 0) return rc;
    ctx->nextWriteAddress = static_cast<LONG>(address);
    return 0;
}

DWORD DrvR2WriteNewTrack(DrvSffContext* ctx) {
    DWORD rc = EnterTrack(ctx);
    if (rc) return rc;
    const SffTrackRow& r = Row(ctx);
    ctx->trackBlocksWritten = r.postgap + r.dataBlocks;
    // The drive must know the track's mode and block length before the first run arrives. The
    // encoder is then set to turn the host's blocks into that format.
    if ((rc = Page21(ctx, r)) != 0) return rc;
    rc = SetupSectorFormat(ctx->writeDescription.writeMode, r.trackKind, r.controlFlags, r.sourceBlockSize,
                           0x40000003);
    SetEncoderBuffer(ctx->workBuffer, ctx->workBufferSize);
    return rc;
}

DWORD DrvR2WriteContinue(DrvSffContext* ctx, WORD blocks, BYTE* data) {
    bool first = false;
    DWORD rc = CheckWriting(ctx, &first);
    if (rc) return rc;
    // A run whose encoded blocks would not fit the conversion buffer is refused before
    // anything is encoded or sent.
    if (!ricoh::EncodedRunFits(ctx, Row(ctx), blocks)) return kSffErrNoMemory;
    // The sector encoder is shared by every drive of this plug-in: convert into this
    // drive's own work buffer, never one a closed drive left behind.
    SetEncoderBuffer(ctx->workBuffer, ctx->workBufferSize);
    // The address is passed along because sectors encoded for the drive can carry their own
    // position.
    BYTE* out = EncodeBlocksForWrite(data, blocks, ctx->nextWriteAddress);
    if (!out) return kSffErrNoMemory;
    // The length counts blocks of the size sent to the drive, not of the host's size.
    const DWORD bytes = DWORD(blocks) * SectorEncoderDriveBlockSize();
    if (first) {
        // Set before the command goes out, so that after a failed first write DrvR2Recover still
        // finds a track that has to be ended.
        ctx->writeState = kStateWriting;
        rc = E6(ctx, kR2Variant, blocks, out, bytes);
    } else {
        BYTE cdb[10] = {0x2A};
        // The address stays 0 in later runs; only the count is filled in.
        plat::PutBe16(cdb + 7, blocks);
        rc = ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirOut2, out, bytes);
    }
    ctx->nextWriteAddress += blocks;
    return rc;
}

DWORD DrvR2EndTrack(DrvSffContext* ctx) {
    const DWORD rc = EndTrackState(ctx);
    return rc ? rc : Synchronize(ctx);
}

DWORD DrvR2EndSession(DrvSffContext* ctx) {
    DWORD rc = EndSessionState(ctx);
    if (rc) return rc;
    // A test write has recorded nothing, so there is no session to close and the step is left out.
    if (ctx->writeSettings.testWrite != 1) {
        // A refused speed does not stop the closing command, but it is the error reported unless
        // the speed change went well.
        rc = DrvR2SetSpeed(ctx, 2);
        const DWORD t = ctx->writeDescription.discType;
        // The low bits give the disc form and bit 08h keeps the disc open. Disc type 3 kept open
        // gives 4 + 8 = 0Ch.
        const BYTE type = static_cast<BYTE>((t == 0 ? 0 : t == 5 ? 1 : t == 3 ? 4 : 3) |
                                            (ctx->writeDescription.keepOpen ? 8 : 0));
        const DWORD rcFix = E9(ctx, type);
        if (rc == 0) rc = rcFix;
    }
    ToggleTestBit(ctx);
    return rc;
}

// Brings an interrupted write to an orderly end. Outside write mode 1 only the cache is flushed.
// In mode 1 it carries out whatever steps are still due for the state reached, and finally takes
// the drive out of test mode.
DWORD DrvR2Recover(DrvSffContext* ctx) {
    DWORD rc = 0;
    if (ctx->writeDescription.writeMode != 1) {
        ctx->writeState = kStateSessionEnded;
        rc = Synchronize(ctx);
    } else if (ctx->writeState == kStateWriting) {
        rc = DrvR2EndTrack(ctx);
        // Closing is tried even when ending the track failed, and its result is the one returned.
        rc = DrvR2EndSession(ctx);
    } else if (ctx->writeState == kStateTrackEnded) {
        rc = DrvR2EndSession(ctx);
    } else if (ctx->trackIndex != 0) {
        // Earlier tracks are complete although the current one has not been written. The state is
        // moved on so that the session can be closed around them. At track index 0 there is
        // nothing to close.
        ctx->writeState = kStateTrackEnded;
        rc = DrvR2EndSession(ctx);
    }
    ToggleTestBit(ctx);
    return rc;
}

DWORD DrvR2Finalize(DrvSffContext* ctx) {
    SffMediaInfo3 m;
    DWORD rc = Finalizable(ctx, kR2Variant, &m);
    if (rc) return rc;
    if (!m.lastSessionOpen) return 0;
    // A test bit left over from an earlier session would keep the closing command from recording
    // anything.
    TestBit(ctx, kR2Variant, false);
    DrvR2SetSpeed(ctx, 2);
    const BYTE t = m.discKind;
    // Starts from the disc kind the drive reports, not from the write description, so the numbers
    // differ from DrvR2EndSession: kind 1 gives 1 and kind 3 gives 4. Bit 08h is set in every
    // case.
    rc = E9(ctx, static_cast<BYTE>((t == 0 ? 0 : t == 1 ? 1 : t == 3 ? 4 : 3) | 8));
    DrvR2SetSpeed(ctx, 255);
    return rc;
}

DWORD DrvR2Flush(DrvSffContext* ctx) {
    ToggleTestBit(ctx);
    return 0;
}

// ---- Disc at once --------------------------------------------------------------------------

DWORD R2BuildCueSheet(DrvSffContext* ctx, BYTE* sheet, LONG start) {
    const SffWriteDescription& d = ctx->writeDescription;
    LONG running = start;
    for (int i = 0; i < d.trackCount; ++i) {
        const SffTrackRow& r = ctx->trackTable[i];
        BYTE* e = sheet + 20 * i;
        std::memset(e, 0, 20);
        e[1] = 0x14;
        e[2] = static_cast<BYTE>((r.trackKind != 0 ? 0x04 : 0) | ((r.controlFlags & 0x10) ? 0x01 : 0) |
                                 ((r.controlFlags & 0x08) ? 0x02 : 0));
        if (r.isrc[0]) {
            // Bit 80h announces the ISRC. Its first five characters are stored less 30h, so A
            // becomes 11h, and the seven digits are packed two to a byte, upper half first.
            e[2] |= 0x80;
            for (int c = 0; c < 5; ++c) e[3 + c] = static_cast<BYTE>(r.isrc[c] - 0x30);
            for (int c = 0; c < 7; ++c) {
                const BYTE digit = static_cast<BYTE>(r.isrc[5 + c] - 0x30) & 0x0F;
                e[8 + c / 2] |= (c % 2) ? digit : static_cast<BYTE>(digit << 4);
            }
        }
        // From -150 with a pregap of 150 and 10000 data blocks, the first track begins at 0 and
        // ends at 10000. A second track with the same pregap then begins at 10150.
        const LONG begin = running + static_cast<LONG>(r.pregap + r.pregapExtra);
        const LONG next = begin + static_cast<LONG>(r.dataBlocks + r.postgap);
        plat::PutBe32(e + 12, static_cast<DWORD>(begin));
        plat::PutBe32(e + 16, static_cast<DWORD>(next));
        running = next;
    }
    return 20u * static_cast<DWORD>(d.trackCount > 0 ? d.trackCount : 0);
}

// Starts a disc-at-once write. Settings, block size and catalogue number go first, then the cue
// sheet, then the lead-in as zero blocks. The drive states the lengths of lead-in and lead-out
// itself; the second is kept in the state for DrvR2EndSessionDO.
DWORD DrvR2StartSessionDO(DrvSffContext* ctx) {
    DWORD rc = EnterSession(ctx);
    if (rc) return rc;
    LegacyState& st = State(ctx);
    if ((rc = TestBit(ctx, kR2Variant, ctx->writeSettings.testWrite == 1)) != 0) return rc;
    if ((rc = DrvR2SetSpeed(ctx, ctx->writeSettings.speedCode)) != 0) return rc;
    if ((rc = DrvR2SetIOBlockSize(ctx, 2352)) != 0) return rc;
    const BYTE ee[10] = {0xEE, 0, 0, 0, 0, 0, 0, 0, 4, 0};
    BYTE counts[4];
    if ((rc = VendorIn(ctx, ee, counts, sizeof counts)) != 0) return rc;
    st.leadInBlocks = DWORD(counts[0]) << 8 | counts[1];
    st.leadOutBlocks = DWORD(counts[2]) << 8 | counts[3];
    // Must equal the start handed to R2BuildCueSheet below, or the addresses encoded into the
    // sectors would disagree with the sheet.
    ctx->nextWriteAddress = -150;
    if (ctx->writeDescription.catalogNumber[0] && (rc = Page22Catalogue(ctx)) != 0) return rc;
    const int tracks = ctx->writeDescription.trackCount > 0 ? ctx->writeDescription.trackCount : 0;
    // The extra byte keeps the buffer from being empty when there are no tracks.
    std::vector<BYTE> sheet(20 * static_cast<size_t>(tracks) + 1);
    const DWORD length = R2BuildCueSheet(ctx, sheet.data(), -150);
    CopyCueSheetToCaller(ctx, sheet.data(), length);
    BYTE ed[10] = {0xED};
    ed[6] = DiscFormatCode(ctx->writeDescription.discType);
    plat::PutBe16(ed + 7, length);
    if ((rc = ExecuteCdb(Cmd(ctx), ed, 10, kSffDirOut, sheet.data(), length)) != 0) return rc;
    return ZeroBlocks(ctx, st.leadInBlocks);
}

// Here the driver writes the pregap itself, as zero blocks, before the caller delivers any track
// data. For data tracks these blocks are encoded as sectors with their addresses.
DWORD DrvR2WriteNewTrackDO(DrvSffContext* ctx) {
    DWORD rc = EnterTrack(ctx);
    if (rc) return rc;
    const SffTrackRow& r = Row(ctx);
    SetEncoderBuffer(ctx->workBuffer, ctx->workBufferSize);
    if ((rc = SetupSectorFormat(ctx->writeDescription.writeMode, r.trackKind, r.controlFlags, r.sourceBlockSize,
                                0x50000A00)) != 0)
        return rc;
    const DWORD perRun = ctx->workBufferSize / 2352;
    DWORD gap = r.pregap + r.pregapExtra;
    // As in ZeroBlocks, a buffer without room for one block would make the loop endless.
    if (gap && (!ctx->workBuffer || perRun == 0)) return kSffErrNoMemory;
    while (gap) {
        const DWORD n = gap < perRun ? gap : perRun;
        std::memset(ctx->workBuffer, 0, n * 2352);
        // Encoded with the address of the run's first block, so this must come before the address
        // is moved on.
        if (r.trackKind != 0) EncodeBlocksInPlace(ctx->workBuffer, n, ctx->nextWriteAddress, 2);
        ctx->nextWriteAddress += static_cast<LONG>(n);
        if ((rc = ScsiWrite6Alt(Cmd(ctx), 0, static_cast<WORD>(n), ctx->workBuffer)) != 0) return rc;
        gap -= n;
    }
    return 0;
}

DWORD DrvR2WriteContinueDO(DrvSffContext* ctx, WORD blocks, BYTE* data) {
    bool first = false;
    DWORD rc = CheckWriting(ctx, &first);
    if (rc) return rc;
    if (!ricoh::EncodedRunFits(ctx, Row(ctx), blocks)) return kSffErrNoMemory;
    ctx->writeState = kStateWriting;
    // The sector encoder is shared by every drive of this plug-in: convert into this
    // drive's own work buffer, never one a closed drive left behind.
    SetEncoderBuffer(ctx->workBuffer, ctx->workBufferSize);
    BYTE* out = EncodeBlocksForWrite(data, blocks, ctx->nextWriteAddress);
    if (!out) return kSffErrNoMemory;
    // The write takes its length from the command block's size, so the encoder's drive size is put
    // in for this one command. The old value returns whether or not the write succeeds.
    const WORD saved = ctx->command.blockSize;
    ctx->command.blockSize = static_cast<WORD>(SectorEncoderDriveBlockSize());
    rc = ScsiWrite6Alt(Cmd(ctx), 0, blocks, out);
    ctx->command.blockSize = saved;
    if (rc == 0) ctx->nextWriteAddress += blocks;
    return rc;
}

DWORD DrvR2EndTrackDO(DrvSffContext* ctx) { return EndTrackState(ctx); }

DWORD DrvR2EndSessionDO(DrvSffContext* ctx) {
    DWORD rc = EndSessionState(ctx);
    if (rc) return rc;
    // Writes the lead-out with the length the drive gave at the start. The flush runs even if this
    // fails, and the earlier of the two errors is returned.
    rc = ZeroBlocks(ctx, State(ctx).leadOutBlocks);
    const DWORD flushed = Synchronize(ctx);
    if (rc == 0) rc = flushed;
    ToggleTestBit(ctx);
    DrvR2Ready(ctx);
    return rc;
}

DWORD DrvR2GetRealTrackLength(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD start, DWORD end, DWORD* length) {
    // Audio ends are found by playing and polling, with index 0 accepted and the 12-byte play
    // command. An end that is not found leaves the nominal length in place.
    return ricoh::RealTrackLength(
        ctx, track, mode, start, end, length, DrvR2SetSpeed, DrvR2GetNumTrack, DrvR2SetIOBlockSize,
        [](DrvSffContext* c, DWORD t, DWORD s, DWORD e, DWORD* l) { ricoh::AudioScan(c, t, s, e, l, false, false, false); },
        ricoh::LastReadableByWindows);
}

// ---- RO1060C -------------------------------------------------------------------------------

DWORD DrvR1Init(DrvSffContext* ctx) {
    ctx->writeState = kStateOpened;
    DrvR2Ready(ctx);
    return 0;
}
DWORD DrvR1GetDriveInfo3(DrvSffContext* ctx, BYTE* record) { return CommonGetDriveInfo3(ctx, kR1Profile, record); }
DWORD DrvR1GetDriveInfo(DrvSffContext* ctx, BYTE* record) { return CommonGetDriveInfo(ctx, kR1Profile, record); }
DWORD DrvR1GetDriveSupportSpeed(DrvSffContext*, DWORD* writeSpeeds, DWORD* readSpeeds) {
    return CommonGetDriveSupportSpeed(kR1Profile, writeSpeeds, readSpeeds);
}
// Does nothing, since this drive's form of page 31h carries no speed. It exists so that the shared
// steps can call it like the other writer's.
DWORD DrvR1SetSpeed(DrvSffContext*, DWORD) { return 0; }
DWORD DrvR1GetErrMsgStr(DrvSffContext* ctx, const SffErrorRecord* record, char* message, char* advice) {
    return SchemeErrMsgStr(ctx, kR1Scheme, record, message, advice);
}
DWORD DrvR1IsPacket(DrvSffContext*, WORD* out) {
    *out = 0;
    return 0;
}

DWORD DrvR1GetAllArea(DrvSffContext* ctx, DWORD* blocks) { return AllArea(ctx, kR1Variant, blocks); }
DWORD DrvR1GetFreeArea(DrvSffContext* ctx, DWORD* blocks) { return FreeArea(ctx, kR1Variant, blocks); }
DWORD DrvR1GetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* record) { return MediaRecord3(ctx, kR1Variant, record); }
DWORD DrvR1GetMediaInfo2(DrvSffContext* ctx, SffMediaInfo2* record) { return MediaRecord2(ctx, kR1Variant, record); }
DWORD DrvR1GetMediaInfo(DrvSffContext* ctx, SffMediaInfo* record) { return MediaRecordShort(ctx, kR1Variant, record); }
DWORD DrvR1GetTrackInfo3(DrvSffContext* ctx, WORD track, SffTrackInfo3* record) {
    return TrackRecord3(ctx, kR1Variant, track, record);
}
DWORD DrvR1GetTrackInfo(DrvSffContext* ctx, WORD track, SffTrackInfo* record) {
    return TrackRecordShort(ctx, kR1Variant, track, record);
}

DWORD DrvR1GetFirstWriteAddress(DrvSffContext* ctx, DWORD* address) {
    BYTE page[28] = {};
    DWORD rc = ScsiModeSense6(Cmd(ctx), 0x22, sizeof page, page);
    if (rc) return rc;
    // Takes the track mode from the upper digit of byte 14, where Page22Track put it: 70h gives 7,
    // 10h gives 1 and 52h gives 5.
    const BYTE cdb[10] = {0xE2, 0, 0, static_cast<BYTE>((page[14] >> 4) & 0x07), 0, 0, 0, 0, 6, 0};
    BYTE reply[6];
    if ((rc = VendorIn(ctx, cdb, reply, sizeof reply)) == 0) *address = plat::GetBe32(reply + 1);
    return rc;
}

DWORD DrvR1Read(DrvSffContext* ctx, DWORD address, WORD count, BYTE* buffer) {
    if (ScsiRead6Alt(Cmd(ctx), address, count, buffer) == 0) return 0;
    return ScsiRead6Alt(Cmd(ctx), address, count, buffer);
}

DWORD DrvR1ReadCDDA(DrvSffContext* ctx, DWORD type, DWORD address, WORD count, BYTE* buffer) {
    auto read = [&]() -> DWORD { return count ? ScsiReadCdda(Cmd(ctx), address, buffer, count, 0) : 0; };
    DWORD rc = 0;
    switch (type) {
        case 0:
            // Only the size used for transfer lengths changes here; no command goes to the drive.
            // Kind 2 does send one to return to 2048.
            ctx->command.blockSize = 2352;
            return read();
        case 1: return read();
        case 2:
            if ((rc = read()) != 0) return rc;
            return DrvR2SetIOBlockSize(ctx, 2048);
        default: return 0;
    }
}

DWORD DrvR1ReadEx(DrvSffContext* ctx, DWORD type, DWORD address, DWORD count, BYTE* buffer, DWORD hostBlockSize,
                  DWORD sectorCode) {
    RicohState& st = RState(ctx);
    switch (type) {
        case 0: {
            // A repeated kind 0 without a kind 2 between them would otherwise lose the earlier
            // buffer.
            delete[] st.frame.rawReadBuffer;
            st.frame.rawReadBuffer = new (std::nothrow) BYTE[static_cast<size_t>(count ? count : 1) * 2352];
            // Set to 0 before the allocation is tested, so a block count above 0 always goes with
            // an existing buffer.
            st.readBlocks = 0;
            if (!st.frame.rawReadBuffer) return kSffErrNoMemory;
            st.readBlocks = count;
            st.driveBlock = sectorCode == 16 ? 2048 : 2056;
            return DrvR2SetIOBlockSize(ctx, static_cast<WORD>(st.driveBlock));
        }
        case 1: {
            // The buffer holds the blocks announced at kind 0; a larger read is refused
            // rather than run past its end.
            if (!st.frame.rawReadBuffer || count > st.readBlocks) return kErrUnsupportedMode;
            if (count == 0) return 0;
            const DWORD drive = st.driveBlock;
            // Equal sizes need no conversion and go straight into the caller's buffer.
            if (drive == hostBlockSize) return DrvR1Read(ctx, address, static_cast<WORD>(count), buffer);
            // The drive's blocks arrive in the conversion buffer (count x 2352 bytes holds
            // them) and are cut or widened into the caller's layout.
            const DWORD rc = DrvR1Read(ctx, address, static_cast<WORD>(count), st.frame.rawReadBuffer);
            if (rc) return rc;
            // The offset is where the drive's block and the host's block line up. In a 2352-byte
            // sector the drive's data follows 12 sync and 4 header bytes, so 16. For 2048 bytes
            // the 8-byte sub-header of a 2056-byte block is skipped.
            const WORD offset = hostBlockSize == 2352 ? 16 : hostBlockSize == 2336 ? 0 : 8;
            const CdBlockLayout layout = {st.frame.rawReadBuffer, drive, count, buffer, hostBlockSize, offset};
            ConvertBlockLayout(&layout);
            return 0;
        }
        case 2: {
            delete[] st.frame.rawReadBuffer;
            // Cleared so that a later kind 1 is refused and a later kind 0 does not free the
            // buffer twice.
            st.frame.rawReadBuffer = nullptr;
            st.readBlocks = 0;
            return DrvR2SetIOBlockSize(ctx, 2048);
        }
        default: return 0;
    }
}

// Unlike DrvR2StartSession it does not ask for the first write address, because DrvR1WriteContinue
// does not use one.
DWORD DrvR1StartSession(DrvSffContext* ctx) {
    DWORD rc = EnterSession(ctx);
    if (rc) return rc;
    WORD n = 0;
    if ((rc = NumTrack(ctx, &n)) != 0) return rc;
    ctx->trackNumber = n + 1u;
    if ((rc = TestBit(ctx, kR1Variant, ctx->writeSettings.testWrite == 1)) != 0) return rc;
    return DrvR1SetSpeed(ctx, ctx->writeSettings.speedCode);
}

DWORD DrvR1WriteNewTrack(DrvSffContext* ctx) {
    DWORD rc = EnterTrack(ctx);
    if (rc) return rc;
    const SffTrackRow& r = Row(ctx);
    ctx->trackBlocksWritten = r.postgap + r.dataBlocks;
    return Page22Track(ctx, r);
}

// Sends a run in the drive's block size. Audio goes out unchanged. Data tracks are rearranged in
// the work buffer into 2048 or 2056 bytes when the host's size differs, the same sizes that
// Page22Track announced through BlockLengthOf.
DWORD DrvR1WriteContinue(DrvSffContext* ctx, WORD blocks, BYTE* data) {
    bool first = false;
    DWORD rc = CheckWriting(ctx, &first);
    if (rc) return rc;
    const SffTrackRow& r = Row(ctx);
    BYTE* out = data;
    DWORD drive = r.sourceBlockSize;
    if (r.trackKind != 0) {
        drive = r.trackKind == 1 ? 2048 : 2056;
        if (r.sourceBlockSize != drive && !(r.trackKind == 1 && r.sourceBlockSize == 2048)) {
            // A run larger than the conversion buffer would be converted past its end.
            if (!ctx->workBuffer || ctx->workBufferSize < DWORD(blocks) * drive) return kSffErrNoMemory;
            // From a 2352-byte host sector the 16 bytes of sync and header are dropped. A
            // 2336-byte block already starts at the sub-header and is cut from its beginning.
            const WORD offset = r.sourceBlockSize == 2352 ? 16 : 0;
            if (r.sourceBlockSize == 2048) {
                // A Mode 2 block from 2048 host bytes: a zero sub-header, then the payload.
                const CdBlockLayout layout = {data, 2048, blocks, ctx->workBuffer, drive, 8};
                ConvertBlockLayout(&layout);
            } else {
                const CdBlockLayout layout = {data, r.sourceBlockSize, blocks, ctx->workBuffer, drive, offset};
                ConvertBlockLayout(&layout);
            }
            out = ctx->workBuffer;
        }
    }
    const DWORD bytes = DWORD(blocks) * drive;
    if (first) {
        ctx->writeState = kStateWriting;
        return E6(ctx, kR1Variant, blocks, out, bytes);
    }
    const WORD saved = ctx->command.blockSize;
    // The size is replaced for this command only, as in DrvR2WriteContinueDO, because the length
    // sent depends on it.
    ctx->command.blockSize = static_cast<WORD>(drive);
    rc = ScsiWrite6Alt(Cmd(ctx), 0, blocks, out);
    ctx->command.blockSize = saved;
    return rc;
}

DWORD DrvR1EndTrack(DrvSffContext* ctx) { return DrvR2EndTrack(ctx); }

DWORD DrvR1EndSession(DrvSffContext* ctx) {
    DWORD rc = EndSessionState(ctx);
    if (rc) return rc;
    // After a test write there is nothing to close, so the drive only gets the flush command.
    if (ctx->writeSettings.testWrite == 1) return EdFlush(ctx);
    const DWORD t = ctx->writeDescription.discType;
    // Disc types 0 and 5 share form 0, 3 gives 1 and the rest 2. The flag byte is 2, or 3 when the
    // disc stays open.
    const BYTE type = (t == 0 || t == 5) ? 0 : t == 3 ? 1 : 2;
    return E9Older(ctx, static_cast<BYTE>(2 | (ctx->writeDescription.keepOpen ? 1 : 0)), type);
}

// Works from the state reached, like its counterpart for the RO-1420C, but reports kErrWrongState
// when no track has been started. The result of ending the track is dropped in favour of that of
// closing the session.
DWORD DrvR1Recover(DrvSffContext* ctx) {
    if (ctx->writeState == kStateWriting) {
        DrvR1EndTrack(ctx);
        return DrvR1EndSession(ctx);
    }
    if (ctx->writeState == kStateTrackEnded) return DrvR1EndSession(ctx);
    if (ctx->trackIndex == 0) return kErrWrongState;
    ctx->writeState = kStateTrackEnded;
    return DrvR1EndSession(ctx);
}

DWORD DrvR1Finalize(DrvSffContext* ctx) {
    SffMediaInfo3 m;
    DWORD rc = Finalizable(ctx, kR1Variant, &m);
    if (rc) return rc;
    if (!m.lastSessionOpen) return 0;
    TestBit(ctx, kR1Variant, false);
    DrvR1SetSpeed(ctx, 2);
    // Uses the flag byte 3 that DrvR1EndSession sends for a disc kept open, with the form taken
    // from the disc kind the drive reports. The flush follows only if this command succeeded.
    rc = E9Older(ctx, 3, m.discKind == 3 ? 1 : m.discKind == 2 ? 2 : 0);
    if (rc == 0) rc = EdFlush(ctx);
    DrvR1SetSpeed(ctx, 255);
    return rc;
}

DWORD DrvR1Flush(DrvSffContext* ctx) { return EdFlush(ctx); }

DWORD DrvR1GetRealTrackLength(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD start, DWORD end, DWORD* length) {
    // Differs from the RO-1420C in both searches: audio is scanned by seeking block by block
    // instead of playing, and data ends are found by narrowing steps instead of fixed windows.
    return ricoh::RealTrackLength(
        ctx, track, mode, start, end, length, DrvR1SetSpeed, DrvR2GetNumTrack, DrvR2SetIOBlockSize,
        [](DrvSffContext* c, DWORD t, DWORD s, DWORD e, DWORD* l) {
            // A track whose end the scan never sees reports length 0.
            *l = 0;
            ricoh::AudioScan(c, t, s, e, l, true, false, false);
        },
        ricoh::LastReadableByStepping);
}

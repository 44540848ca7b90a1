// The MATSHITA command set; see m1set.h.
#include "drivers/legacy/m1/m1set.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "drivers/core/cdsector.h"
#include "drivers/core/mmccmd.h"
#include "drivers/core/scsicmd.h"
#include "drivers/core/sysutil.h"
#include "drivers/legacy/oldcore/oldcore.h"
#include "platform/base/byteorder.h"

using namespace legacy;
using namespace oldcore;
using namespace c1;

namespace m1 {

namespace {
// Sense key, ASC (-1 any), second ASC, opcode, message offset, advice offset from 6900.
constexpr SenseRule kM1Sense[] = {
    {1, -1, -1, -1, 1, 103}, {2, 0x04, -1, -1, 2, 102}, {2, -1, -1, -1, 3, 100},
    {3, -1, -1, -1, 4, 103}, {4, 0xC5, -1, -1, 10, 101}, {4, -1, -1, -1, 5, 103},
    {5, -1, -1, -1, 6, 103}, {6, -1, -1, -1, 7, 102}, {8, -1, -1, -1, 8, 102},
    {0x0B, -1, -1, -1, 9, 103}, {-1, -1, -1, -1, 12, 103},
};
// The table's offsets are added to 6900, so the row for sense key 3 (4 and 103) stands for message
// 6904 and advice 7003.
void M1SenseMessage(const SffErrorRecord* r, UINT* message, UINT* advice) {
    SenseByRules(r, kM1Sense, 6900, message, advice);
}

// REZERO UNIT with 40h in byte 5: ends a test write.
DWORD M1CmdRezero(DrvSffContext* ctx) {
    const BYTE cdb[6] = {0x01, 0, 0, 0, 0, 0x40};
    return ExecuteCdb(Cmd(ctx), cdb, 6, kSffDirNone, nullptr, 0);
}

// Bytes 7-8 carry the answer length high byte first (24 gives 00h 18h), and `data` must hold that
// many bytes. Track 0 asks about the disc as a whole; the control byte picks the answer, 40h for
// the capacity and C0h for disc type and track mode.
DWORD M1CmdVendorE9(DrvSffContext* ctx, BYTE track, WORD length, BYTE control, BYTE* data) {
    return Cdb10(ctx, {0xE9, 0, 0, 0, 0, 0, track, BYTE(length >> 8), BYTE(length), control},
                 kSffDirIn, data, length);
}

// E2h: a track's start (data mode, control bits, track number; bytes 5 = 1 and 9 = 40h).
DWORD M1CmdVendorE2(DrvSffContext* ctx, BYTE mode, BYTE control, BYTE track) {
    return Cdb10(ctx, {0xE2, 0, mode, control, track, 1, 0, 0, 0, 0x40});
}
// E3h: the session close, bits in bytes 1 and 8.
DWORD M1CmdVendorE3(DrvSffContext* ctx, BYTE bits1, BYTE bits8) {
    return Cdb10(ctx, {0xE3, bits1, 0, 0, 0, 0, 0, 0, bits8, 0});
}
// E6h: the cue sheet with its disc-type byte (byte 2) and length (bytes 7-8).
DWORD M1CmdVendorE6(DrvSffContext* ctx, BYTE* sheet, WORD length, BYTE discType) {
    return Cdb10(ctx, {0xE6, 0, discType, 0, 0, 0, 0, BYTE(length >> 8), BYTE(length), 0}, kSffDirOut,
                 sheet, length);
}
// 5Fh with the track number in byte 5, no data.
DWORD M1CmdVendor5F(DrvSffContext* ctx, BYTE track) { return Cdb10(ctx, {0x5F, 0, 0, 0, 0, track}); }

// READ CD-DA (D4h) of `count` blocks, sub-code bits 0 in byte 11.
DWORD M1CmdReadCdda(DrvSffContext* ctx, DWORD address, DWORD count, BYTE* buffer) {
    // Address and block count are both 32 bits wide here, in bytes 2-5 and 6-9. The transfer size
    // is fixed at 2352 bytes a block whatever block size the context holds, so the buffer must
    // have room for `count * 2352`.
    BYTE cdb[12] = {0xD4};
    plat::PutBe32(cdb + 2, address);
    plat::PutBe32(cdb + 6, count);
    return ExecuteCdb(Cmd(ctx), cdb, 12, kSffDirIn, buffer, count * 2352);
}

// The 6-byte READ has room for a 21-bit address (up to 1FFFFFh) and an 8-bit count, so anything
// larger goes out as READ(10), where `control` is not passed on. The 6-byte transfer length
// follows the context's block size, which must therefore match the mode set in the drive.
DWORD M1CmdRead6(DrvSffContext* ctx, DWORD address, DWORD count, void* buffer, BYTE control) {
    if (address > 0x1FFFFF || count > 255)
        return ScsiRead10(Cmd(ctx), address, static_cast<WORD>(count), buffer);
    const BYTE cdb[6] = {
        0x08,   BYTE((address >> 16) & 0x1F), BYTE(address >> 8), BYTE(address), BYTE(count),
        control};
    return ExecuteCdb(Cmd(ctx), cdb, 6, kSffDirIn, buffer, count * ctx->command.blockSize);
}

// `first`, `last` and `count` describe the whole table of contents, while `start`, `adr` and
// `control` belong to the one track asked for. `adr` keeps its place in the high nibble and is not
// shifted down.
struct TocRange {
    BYTE first = 0, last = 0;
    WORD count = 0;
    DWORD start = 0;
    BYTE adr = 0, control = 0;
};
// Twelve bytes are the 4-byte header plus a single 8-byte descriptor, so one call gives the track
// range and the start of `track`. Track AAh gives the start of the lead-out. With a first track of
// 1 and a last of 12, `count` is 12. On failure `t` is left as it was.
DWORD M1ReadTocRange(DrvSffContext* ctx, BYTE track, TocRange* t) {
    BYTE toc[12] = {};
    const DWORD rc = LegacyReadToc(Cmd(ctx), track, 0, sizeof toc, toc);
    if (rc) return rc;
    t->first = toc[2];
    t->last = toc[3];
    t->count = static_cast<WORD>(toc[3] - toc[2] + 1);
    t->start = plat::GetBe32(toc + 8);
    t->adr = toc[5] & 0xF0;
    t->control = toc[5] & 0x0F;
    return 0;
}

// Searches the full table of contents for the track's entry and takes its session number. A track
// that is not listed is no error: the result is 0 with `*session` set to 0, and callers must allow
// for that.
DWORD M1FindTrackSession(DrvSffContext* ctx, DWORD track, BYTE* session) {
    BYTE header[4] = {};
    DWORD rc = LegacyReadToc(Cmd(ctx), 0, 0x80, sizeof header, header);
    if (rc) return rc;
    std::vector<BYTE> toc;
    try {
        // The length field does not count its own two bytes, hence the 2 added. A length of 46
        // gives 48 bytes: the 4-byte header and four entries of 11 bytes.
        toc.assign((DWORD(header[0]) << 8 | header[1]) + 2u, 0);
    } catch (const std::bad_alloc&) {
        return kSffErrNoMemory;
    }
    // Keeps the header bytes within the buffer even when the drive reports a length of 0 or 1.
    if (toc.size() < 4) toc.resize(4);
    if ((rc = LegacyReadToc(Cmd(ctx), 0, 0x80, static_cast<WORD>(toc.size()), toc.data())) != 0)
        return rc;
    *session = 0;
    const DWORD length = DWORD(toc[0]) << 8 | toc[1];
    // The second read may report another length than the first, so an entry must fit both the
    // buffer and the new length. Points from A0h up are not tracks and are passed over; the rest
    // are BCD, so 12h matches track 12.
    for (DWORD off = 4; off + 11 <= toc.size() && off + 11 <= length + 2; off += 11)
        if (toc[off + 3] < 0xA0 && FromBcd(toc[off + 3]) == track) {
            *session = toc[off];
            break;
        }
    return 0;
}

// The data code stays in the high nibble, so callers compare it with 20h or 30h rather than 2 or
// 3; the flags are shifted down to 0-15.
DWORD M1ReadTrackMode(DrvSffContext* ctx, BYTE track, BYTE* dataCode, BYTE* flags) {
    BYTE answer[24];
    const DWORD rc = M1CmdVendorE9(ctx, track, sizeof answer, 0xC0, answer);
    *dataCode = answer[6] & 0xF0;
    *flags = answer[5] >> 4;
    return rc;
}

// Turns byte 2 of the disc answer into a code: 10h gives 3, 20h gives 2, and 0 needs a closer look
// at the first track of the last session, giving 1 or 0. A value outside these three leaves the
// code at 0.
DWORD M1ReadDiscTypeCode(DrvSffContext* ctx, BYTE* code) {
    BYTE answer[24];
    DWORD rc = M1CmdVendorE9(ctx, 0, sizeof answer, 0xC0, answer);
    if (rc) return rc;
    *code = 0;
    if (answer[2] == 0x10) {
        *code = 3;
    } else if (answer[2] == 0x20) {
        *code = 2;
    } else if (answer[2] == 0) {
        WORD sessions = 0;
        if ((rc = DrvM1GetNumSession(ctx, &sessions)) != 0) return rc;
        TocRange range;
        if ((rc = M1ReadTocRange(ctx, 0, &range)) != 0) return rc;
        // The counter is wider than `range.last`, so it can pass a last track of 255 without
        // wrapping round.
        for (DWORD t = range.first;; ++t) {
            // Reached when no track belongs to the last session, and also when the range is empty,
            // since the bound is tested before any track is looked up.
            if (t > range.last) return 1006;
            BYTE session = 0;
            if ((rc = M1FindTrackSession(ctx, t, &session)) != 0) return rc;
            if (session == sessions) {
                // Reuses `answer`, which now describes the track and no longer the disc. A byte 6
                // above 15 means a nonzero data code in the high nibble, the same nibble that
                // M1ReadTrackMode extracts.
                if ((rc = M1CmdVendorE9(ctx, static_cast<BYTE>(t), sizeof answer, 0xC0, answer)) !=
                    0)
                    return rc;
                *code = answer[6] > 15 ? 1 : 0;
                break;
            }
        }
    }
    return 0;
}

// Page 24h: the disc-type byte for the disc mode; bytes 16-23 cleared.
DWORD M1SetSessionPages(DrvSffContext* ctx) {
    // The page is read, changed and written back whole, so the fields not touched here keep the
    // drive's own values. A disc type outside the cases below also leaves byte 14 as the drive
    // reported it.
    BYTE page[24] = {};
    DWORD rc = SffCmdModeSense6(Cmd(ctx), 0x24, sizeof page, page);
    if (rc) return rc;
    const DWORD disc = ctx->writeDescription.discType;
    if (disc == 0 || disc == 5)
        page[14] = 0;
    else if (disc == 3)
        page[14] = 0x10;
    else if (disc == 4 || disc == 6)
        page[14] = 0x20;
    std::memset(page + 16, 0, 8);
    // These three header bytes describe the drive's answer, and the first, the data length, is
    // reserved in a MODE SELECT. Byte 3, the block descriptor length, has to stay because it tells
    // the drive where the page begins.
    page[0] = page[1] = page[2] = 0;
    return SffCmdModeSelect6(Cmd(ctx), sizeof page, page);
}

DWORD M1SetTestWritePage(DrvSffContext* ctx) {
    BYTE page[16] = {};
    DWORD rc = SffCmdModeSense6(Cmd(ctx), 0x23, sizeof page, page);
    if (rc) return rc;
    // Only the low two bits change: 41h becomes 42h for a test write and 40h for a real one.
    // Setting the bits in both cases also undoes a test mode left over from an earlier session.
    page[15] = static_cast<BYTE>((page[15] & ~3) | (ctx->writeSettings.testWrite ? 2 : 0));
    page[0] = page[1] = page[2] = 0;
    return SffCmdModeSelect6(Cmd(ctx), sizeof page, page);
}

// Must agree with the mapping in M1SetSessionPages, which puts the same byte in page 24h for track
// at once; this one feeds the cue sheet command. Disc types outside the listed ones yield
// `current`.
BYTE DiscTypeByte(DWORD disc, BYTE current) {
    if (disc == 0 || disc == 5) return 0;
    if (disc == 3) return 0x10;
    if (disc == 4 || disc == 6) return 0x20;
    return current;
}

// Strips sync and header from 2352-byte host blocks of a data track, in place.
void M1StripSync(DrvSffContext* ctx, DWORD count, BYTE* data) {
    // Audio blocks have no sync or header and pass through whole, as do blocks the host already
    // delivers in another size. The context's block size must already be that of the track,
    // because it sets how much of each block is kept.
    const SffTrackRow& r = Row(ctx);
    if (r.trackKind == 0 || r.sourceBlockSize != 2352) return;
    const DWORD size = ctx->command.blockSize;
    // Block i moves from `i * 2352 + 16` (12 sync and 4 header bytes skipped) to `i * size`. With
    // 2048-byte blocks, block 1 goes from 2368 to 2048. Each target lies below its source, so
    // going upwards never overwrites a block still to be moved. The caller's buffer is changed, so
    // the same data must not be passed through twice.
    for (DWORD i = 0; i < count; ++i) std::memmove(data + i * size, data + i * 2352 + 16, size);
}

// Translates the table row into the two bytes of the E2h command. A row of kind 1 with control
// flag 08h gives mode 2 and control 40h | 20h = 60h; an audio row without flags gives 0 and 0. The
// track number comes from the context and must be set by then.
DWORD M1StartTrack(DrvSffContext* ctx) {
    const SffTrackRow& r = Row(ctx);
    BYTE mode = 0, control = 0;
    if (r.trackKind == 0) {
        control = (r.controlFlags & 0x10) ? 0x10 : 0;
    } else {
        mode = r.trackKind == 1 ? 2 : 1;
        control = 0x40;
    }
    if (r.controlFlags & 0x08) control |= 0x20;
    if (r.controlFlags & 0x40) control |= 2;
    return M1CmdVendorE2(ctx, mode, control, static_cast<BYTE>(ctx->trackNumber));
}

// Unloading first releases the medium lock, as a locked drive would refuse the eject. Loading
// waits until the disc can be used, and both directions begin with a pause of half a second.
DWORD M1ReloadDisc(DrvSffContext* ctx, bool load) {
    drvutil::SleepMs(500);
    if (!load) {
        C1CmdPreventAllow(Cmd(ctx), 0);
        return SffCmdStartStopUnit(Cmd(ctx), 2);
    }
    DWORD rc = SffCmdStartStopUnit(Cmd(ctx), 3);
    if (rc) return rc;
    // Up to 120 rounds with a one-second pause after each failure, so about two minutes at least
    // before the last error is returned.
    for (int i = 0; i < 120; ++i) {
        rc = DrvM1Ready(ctx);
        // ASC 3Ah says that there is no medium. Waiting longer would not help, so an empty tray
        // ends the wait as a success.
        if (rc == 0 || FailedWithAsc(ctx, rc, 0x3A)) return 0;
        drvutil::SleepMs(1000);
    }
    return rc;
}

// Returns the data form and sets the control bits for one cue entry. Only the high nibble of
// `*control` is ever used, which leaves the low nibble free for the 1, 2 or 3 that M1BuildCueSheet
// adds. A row of kind 2 gives form 4 on disc type 3, form 3 on disc type 6 and form 1 otherwise.
BYTE M1CueTrackFormat(const DrvSffContext* ctx, const SffTrackRow& r, BYTE* control) {
    BYTE form = 0;
    *control = 0;
    if (r.trackKind == 0) {
        if ((r.controlFlags & 3) == 0 && (r.controlFlags & 0x40)) *control = 0x80;
        if (r.controlFlags & 0x10) *control |= 0x10;
    } else if (r.trackKind == 1) {
        form = 2;
        *control = 0x40;
    } else {
        const DWORD disc = ctx->writeDescription.discType;
        form = disc == 3 ? 4 : disc == 6 ? 3 : 1;
        *control = 0x40;
    }
    if (r.controlFlags & 0x08) *control |= 0x20;
    return form;
}
}  // namespace

const MessageLayout kM1Messages = {6900, 13, 14, 15, 16, 17, 18, 7003, 7002, M1SenseMessage};

// Chooses the 6-byte WRITE for addresses up to 65535 and counts up to 255, else WRITE(10). The
// write calls in this set pass address 0, so for them the count alone decides: 255 blocks still
// fit the short form, 256 do not. The byte count comes from the block size in `b`, which must be
// the track's.
DWORD M1CmdWrite6(SffCommandBlock* b, DWORD address, DWORD count, void* data) {
    const DWORD bytes = count * b->blockSize;
    if (address > 65535 || count > 255) {
        BYTE cdb[10] = {0x2A};
        plat::PutBe32(cdb + 2, address);
        plat::PutBe16(cdb + 7, count);
        return ExecuteCdb(b, cdb, 10, kSffDirOut, data, bytes);
    }
    const BYTE cdb[6] = {
        0x0A, BYTE((address >> 16) & 0x1F), BYTE(address >> 8), BYTE(address), BYTE(count), 0};
    return ExecuteCdb(b, cdb, 6, kSffDirOut, data, bytes);
}

// Fills `c` from the drive's answer on its writable area. A disc without one is not an error:
// `nextWritable` is then -1, `free` and `blank` are 0, and `total` is looked up only if `allArea`
// asks for it.
DWORD M1ReadDiscCapacity(DrvSffContext* ctx, bool allArea, DiscCapacity* c) {
    std::memset(c, 0, sizeof *c);
    BYTE answer[12];
    const DWORD rc = M1CmdVendorE9(ctx, 0, sizeof answer, 0x40, answer);
    if (rc == 0) {
        c->free = plat::GetBe32(answer + 8) - 7;
        // The drive's 32 bits and 150 summed modulo 2^32 (no signed overflow).
        c->nextWritable = static_cast<LONG>(plat::GetBe32(answer + 4) + 150u);
        // On an empty disc the drive's start of FFFFFF6Ah (-150) becomes 0, which marks the disc
        // blank. With a raw free count of 330007, `free` and `total` are then both 330000.
        c->total = c->free + static_cast<DWORD>(c->nextWritable);
        c->blank = c->nextWritable == 0 ? 1 : 0;
        return 0;
    }
    if (!FailedWithAsc(ctx, rc, 0xC0)) return rc;
    // No writable track: the capacity comes from READ CAPACITY.
    c->nextWritable = -1;
    // Callers that need only the free space or the next address are spared a second command, and
    // must not use `total` in this case.
    if (!allArea) return 0;
    DWORD last = 0, length = 0;
    const DWORD r = LegacyReadCapacity(Cmd(ctx), &last, &length);
    if (r == 0) c->total = last;
    return r;
}

// Two entries are for the lead-in and lead-out, two for a catalogue number, and each track takes
// two more, or four with an ISRC. Three tracks, one with an ISRC, plus a catalogue number make 2 +
// 2 + 6 + 2 = 12 entries, or 96 bytes. M1BuildCueSheet writes without a bounds check, so any entry
// added there must be counted here too.
DWORD M1CueEntryCount(const DrvSffContext* ctx) {
    const SffWriteDescription& d = ctx->writeDescription;
    DWORD n = 2 + (d.catalogNumber[0] ? 2 : 0);
    for (int i = 0; i < d.trackCount; ++i) n += 2 + (ctx->trackTable[i].isrc[0] ? 2 : 0);
    return n;
}

namespace {
// One 8-byte cue entry: control/ADR, track (BCD), index (BCD), data form, 0, and the BCD
// minute, second and frame of the block address plus 150.
void M1CueEntry(BYTE* e, BYTE ctl, BYTE track, BYTE index, BYTE form, LONG address) {
    // `track` arrives already in BCD, or as AAh for the lead-out, while `index` is converted here.
    // Address -150 comes out as 00:00:00 and address 0 as 00:02:00.
    BYTE msf[3] = {};
    LbaToMsf(address, msf, FALSE);
    const BYTE bytes[8] = {ctl, track, ToBcd(index), form, 0, ToBcd(msf[0]), ToBcd(msf[1]), ToBcd(msf[2])};
    std::memcpy(e, bytes, 8);
}
}  // namespace

// Writes the entries in disc order, with `a` as the running block address, and returns the length
// in bytes. The buffer must be zeroed and hold 8 bytes for each entry of M1CueEntryCount. For a
// first track with a pre-gap of 150 and 1000 blocks, index 0 is at -150, index 1 at 0, and what
// follows starts at 1000 (00:15:25).
DWORD M1BuildCueSheet(DrvSffContext* ctx, BYTE* sheet) {
    const SffWriteDescription& d = ctx->writeDescription;
    BYTE* e = sheet;
    LONG a = -150;
    auto entry = [&](BYTE ctl, BYTE track, BYTE index, BYTE form, LONG address) {
        M1CueEntry(e, ctl, track, index, form, address);
        e += 8;
    };
    BYTE c = 0;
    // The catalogue and lead-in entries take their control bits and form from the first track, so
    // the table must have at least one row; DrvM1StartSessionDO checks this beforehand.
    BYTE form = M1CueTrackFormat(ctx, ctx->trackTable[0], &c);
    if (d.catalogNumber[0]) {
        // The 13 digits are split over two entries, 7 and then 6. The last byte of the second
        // entry is not written and is 0 only because the caller cleared the buffer.
        e[0] = static_cast<BYTE>(c | 2);
        std::memcpy(e + 1, d.catalogNumber, 7);
        e[8] = static_cast<BYTE>(c | 2);
        std::memcpy(e + 9, d.catalogNumber + 7, 6);
        e += 16;
    }
    entry(static_cast<BYTE>(c | 1), 0, 0, form, -150);  // the lead-in, 00:00:00
    for (int i = 0; i < d.trackCount; ++i) {
        const SffTrackRow& r = ctx->trackTable[i];
        form = M1CueTrackFormat(ctx, r, &c);
        const BYTE track = ToBcd(static_cast<BYTE>(d.firstTrackNumber + i));
        if (r.isrc[0]) {
            // An ISRC has 12 characters, 6 in each of two entries. The track number takes up byte
            // 1 here, so there is room for one character fewer than in a catalogue entry.
            e[0] = static_cast<BYTE>(c | 3);
            e[1] = track;
            std::memcpy(e + 2, r.isrc, 6);
            e[8] = static_cast<BYTE>(c | 3);
            e[9] = track;
            std::memcpy(e + 10, r.isrc + 6, 6);
            e += 16;
        }
        entry(static_cast<BYTE>(c | 1), track, 0, form, a);
        a += static_cast<LONG>(r.pregapExtra + r.pregap);
        entry(static_cast<BYTE>(c | 1), track, 1, form, a);
        a += static_cast<LONG>(r.dataBlocks + r.postgap);
    }
    // `c` and `form` still hold the last track's values, which the lead-out takes over, and `a` is
    // now the first address after the last track.
    entry(static_cast<BYTE>(c | 1), 0xAA, 1, form, a);
    return static_cast<DWORD>(e - sheet);
}

}  // namespace m1

using namespace m1;

// ---- Start-up, block size, speed ------------------------------------------------------------

DWORD DrvM1Init(DrvSffContext* ctx) {
    ctx->writeState = kStateOpened;
    InitSectorEncoder();
    // The result is dropped on purpose of the return value: opening succeeds even without a disc
    // in the drive.
    LegacyTestUnitReady(Cmd(ctx));
    return 0;
}

// Tries up to three times without a pause, because a drive reports a condition such as a changed
// disc once and then clears it. The error of the last try is returned.
DWORD DrvM1Ready(DrvSffContext* ctx) {
    DWORD rc = 0;
    for (int i = 0; i < 3; ++i)
        if ((rc = LegacyTestUnitReady(Cmd(ctx))) == 0) break;
    return rc;
}

// Sends a 4-byte header and one 8-byte block descriptor without a page. The size goes into the
// last three bytes, high byte first: 2352 gives 00h 09h 30h. The context's block size changes only
// if the drive accepts the new one, because transfer lengths are computed from it and must match
// what the drive uses.
DWORD DrvM1SetIOBlockSize(DrvSffContext* ctx, WORD size) {
    BYTE list[12] = {};
    list[3] = 8;
    list[4] = size == 2336 ? 0x81 : 0;
    plat::PutBe24(list + 9, size);
    const DWORD rc = SffCmdModeSelect6(Cmd(ctx), sizeof list, list);
    if (rc == 0) ctx->command.blockSize = size;
    return rc;
}

DWORD DrvM1GetIOBlockSize(DrvSffContext* ctx, WORD* size) { return DrvC1GetIOBlockSize(ctx, size); }

DWORD DrvM1SetSpeed(DrvSffContext* ctx, DWORD speedCode) {
    BYTE page[16] = {};
    const DWORD rc = SffCmdModeSense6(Cmd(ctx), 0x20, sizeof page, page);
    if (rc) return rc;
    // Codes other than 1 and 2 all select 4, including the 255 that DrvM1GetRealTrackLength
    // passes.
    page[14] = speedCode == 1 ? 1 : speedCode == 2 ? 2 : 4;
    page[0] = page[1] = page[2] = 0;
    return SffCmdModeSelect6(Cmd(ctx), sizeof page, page);
}

// Both values are constants and the drive is not asked. DrvM1GetDriveInfo3 passes the same 3 and
// 11, so the two must be changed together.
DWORD DrvM1GetDriveSupportSpeed(DrvSffContext*, DWORD* writeSpeeds, DWORD* readSpeeds) {
    *writeSpeeds = 3;
    *readSpeeds = 11;
    return 0;
}

DWORD DrvM1GetDriveInfo(DrvSffContext* ctx, BYTE* record) {
    // The record is 48 bytes long: clearing 60 would write past the caller's record.
    std::memset(record, 0, 48);
    return FillDriveInfo(ctx, record, 3, 43, 0x1000);
}

DWORD DrvM1GetDriveInfo3(DrvSffContext* ctx, BYTE* record) {
    return FillDriveInfo3(ctx, record, 3, 11, 43, 0x101000);
}

DWORD DrvM1Eject(DrvSffContext* ctx) { return SffCmdStartStopUnit(Cmd(ctx), 2); }
DWORD DrvM1CtlEjectButton(DrvSffContext* ctx, DWORD lock) { return DrvC1CtlEjectButton(ctx, lock); }
DWORD DrvM1Diagnostic(DrvSffContext* ctx, BYTE* out) { return DrvC1Diagnostic(ctx, out); }
DWORD DrvM1GetErrMsgStr(DrvSffContext* ctx, const SffErrorRecord* record, char* message,
                        char* advice) {
    return ErrMsgStr(ctx, kM1Messages, record, message, advice);
}

// ---- Disc and track information ---------------------------------------------------------------

DWORD DrvM1GetAllArea(DrvSffContext* ctx, DWORD* blocks) {
    DiscCapacity c;
    const DWORD rc = M1ReadDiscCapacity(ctx, true, &c);
    if (rc == 0) *blocks = c.total;
    return rc;
}

// A disc with no writable track reports success with 0 free blocks.
DWORD DrvM1GetFreeArea(DrvSffContext* ctx, DWORD* blocks) {
    DiscCapacity c;
    const DWORD rc = M1ReadDiscCapacity(ctx, false, &c);
    if (rc == 0) *blocks = c.free;
    return rc;
}

DWORD DrvM1GetFreeAreaMultiSes(DrvSffContext* ctx, DWORD* blocks) {
    return DrvM1GetFreeArea(ctx, blocks);
}

DWORD DrvM1GetFirstWriteAddress(DrvSffContext* ctx, DWORD* address) {
    DiscCapacity c;
    const DWORD rc = M1ReadDiscCapacity(ctx, false, &c);
    // With no writable track the -1 turns into FFFFFFFFh while the call still returns 0, so
    // callers have to test for that value.
    if (rc == 0) *address = static_cast<DWORD>(c.nextWritable);
    return rc;
}

DWORD DrvM1GetNumTrack(DrvSffContext* ctx, WORD* count) {
    DiscCapacity c;
    DWORD rc = M1ReadDiscCapacity(ctx, false, &c);
    if (rc) return rc;
    *count = 0;
    // A blank disc has no table of contents to read, so the answer of 0 is given before the drive
    // is asked for one.
    if (c.blank) return 0;
    TocRange t;
    if ((rc = M1ReadTocRange(ctx, 0, &t)) != 0) return rc;
    *count = t.count;
    return 0;
}

DWORD DrvM1GetFirstTrackNo(DrvSffContext* ctx, WORD* first, WORD* last) {
    DiscCapacity c;
    DWORD rc = M1ReadDiscCapacity(ctx, false, &c);
    if (rc) return rc;
    *first = *last = 0;
    if (c.blank) return 0;
    TocRange t;
    if ((rc = M1ReadTocRange(ctx, 0, &t)) != 0) return rc;
    *first = t.first;
    *last = t.last;
    return 0;
}

// Control 40h selects the session form of the table of contents, where byte 3 is the number of the
// last complete session. As sessions count from 1, it also serves as their number.
DWORD DrvM1GetNumSession(DrvSffContext* ctx, WORD* count) {
    BYTE toc[12] = {};
    const DWORD rc = LegacyReadToc(Cmd(ctx), 0, 0x40, sizeof toc, toc);
    if (rc == 0) *count = toc[3];
    return rc;
}

DWORD DrvM1GetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* r) {
    DWORD rc = DrvM1Ready(ctx);
    if (rc) return rc;
    // The caller's request bits sit in the record that is about to be cleared, so they are saved
    // first and put back.
    const BYTE request = r->requestFlags;
    std::memset(r, 0, sizeof *r);
    r->requestFlags = request;
    r->recordValid = 1;
    DiscCapacity c;
    if ((rc = M1ReadDiscCapacity(ctx, true, &c)) != 0) return rc;
    r->totalBlocks = c.total;
    r->freeBlocks = c.free;
    // 270000 blocks are 60 minutes at 75 blocks a second, so the field tells longer discs from
    // shorter ones. DrvM1GetMediaInfo relies on this when it derives the status.
    r->mediumPresent = c.total >= 270000 ? 1 : 0;  // capacity class
    r->noFreeSpace = c.free == 0 ? 1 : 0;
    r->writable = r->noFreeSpace ? 0 : 1;  // open
    if (c.blank) {
        // Sets the bits for the track data (4), the catalogue number (2) and page 24h (1) at once:
        // on a blank disc the zeros already in the record are the answer to all three.
        r->resultFlags = 7;
        return 0;
    }
    WORD sessions = 0;
    if ((rc = DrvM1GetNumSession(ctx, &sessions)) != 0) return rc;
    r->sessionCount = sessions;
    r->multiSession = sessions > 1 ? 1 : 0;
    TocRange range;
    if ((rc = M1ReadTocRange(ctx, 0, &range)) != 0) return rc;
    r->recordedTrackCount = range.count;
    r->resultFlags |= 4;
    // The last track is left out, so a disc with one track never enters the loop. Bit 4 of the
    // control nibble marks a data track; the first track without it settles the question.
    for (DWORD t = range.first; t < range.last; ++t) {
        TocRange one;
        if ((rc = M1ReadTocRange(ctx, static_cast<BYTE>(t), &one)) != 0) return rc;
        if (!(one.control & 4)) {
            r->reserved20 = 1;  // an audio track before the last
            break;
        }
    }
    BYTE code = 0;
    if ((rc = M1ReadDiscTypeCode(ctx, &code)) != 0) return rc;
    r->discKind = code;
    if (!(request & 1)) {
        BYTE page[24] = {};
        if ((rc = SffCmdModeSense6(Cmd(ctx), 0x24, sizeof page, page)) != 0) return rc;
        r->reserved32 = plat::GetBe32(page + 16);
        r->resultFlags |= 1;
    }
    if (!(request & kSffMediaNoCatalog)) {
        BYTE q[24] = {};
        if ((rc = LegacyReadSubChannel(Cmd(ctx), q, sizeof q, 2, 0)) != 0) return rc;
        // The top bit of byte 8 says whether the 13 digits after it are valid. Without it the
        // number stays zeroed, yet the result bit is set, as the question has been answered.
        if (q[8] & 0x80) std::memcpy(r->mediaCatalogNumber, q + 9, 13);
        r->resultFlags |= 2;
    }
    return 0;
}

DWORD DrvM1GetMediaInfo2(DrvSffContext* ctx, SffMediaInfo2* record) {
    return MediaInfo2From(DrvM1GetMediaInfo3, ctx, record, 0, false);
}

// Status 1 and 2 are for the larger capacity class, 3 and 4 for the smaller, and the odd ones mean
// no free space: an open disc of 333000 blocks gives 2. The record is filled in on failure as
// well, so the return code must be checked first.
DWORD DrvM1GetMediaInfo(DrvSffContext* ctx, SffMediaInfo* record) {
    SffMediaInfo3 r = {};
    r.requestFlags = record->requestFlags;
    const DWORD rc = DrvM1GetMediaInfo3(ctx, &r);
    const bool closed = r.noFreeSpace != 0, klass = r.mediumPresent != 0;
    record->status = closed ? (klass ? 1 : 3) : (klass ? 2 : 4);
    record->reserved4 = r.reserved32;
    std::memcpy(record->mediaCatalogNumber, r.mediaCatalogNumber, 13);
    return rc;
}

DWORD DrvM1GetTrackInfo3(DrvSffContext* ctx, WORD track, SffTrackInfo3* r) {
    const BYTE request = r->requestFlags;
    std::memset(r, 0, sizeof *r);
    r->requestFlags = request;
    r->trackNumber = track;
    BYTE session = 0;
    DWORD rc = M1FindTrackSession(ctx, track, &session);
    if (rc) return rc;
    r->sessionNumber = session;
    TocRange t;
    if ((rc = M1ReadTocRange(ctx, static_cast<BYTE>(track), &t)) != 0) return rc;
    r->trackStart = t.start;
    r->adr = t.adr;
    r->control = t.control;
    const bool lastTrack = track >= t.last;
    TocRange next;
    // The length is the distance to the next start, which for the last track is the lead-out, AAh.
    if ((rc = M1ReadTocRange(ctx, lastTrack ? 0xAA : static_cast<BYTE>(track + 1), &next)) != 0)
        return rc;
    DWORD length = next.start - t.start;
    if (!lastTrack) {
        BYTE nextSession = 0;
        if ((rc = M1FindTrackSession(ctx, track + 1u, &nextSession)) != 0) return rc;
        // Between two sessions lie a lead-out, a lead-in and a pre-gap that are not part of the
        // track: 6750 + 4500 + 150 = 11400 blocks after the first session, 2250 + 4500 + 150 =
        // 6900 after later ones. A track at 20000 that ends session 1, with the next track at
        // 131400, is thus 100000 blocks long.
        if (nextSession != session) length -= session == 1 ? 11400 : 6900;
    }
    r->trackLength = length;
    BYTE code = 0, flags = 0;
    if ((rc = M1ReadTrackMode(ctx, static_cast<BYTE>(track), &code, &flags)) != 0) return rc;
    r->dataMode = code == 0                                        ? 15
                  : code == 0x20                                   ? 1
                  : (code == 0x30 || code == 0x40 || code == 0x80) ? 2
                                                                   : 0;
    r->trackModeNibble = flags;
    if (!(request & kSffTrackNoIsrc)) {
        BYTE q[24] = {};
        if ((rc = LegacyReadSubChannel(Cmd(ctx), q, sizeof q, 3, static_cast<BYTE>(track))) != 0)
            return rc;
        if (q[8] & 0x80) std::memcpy(r->isrc, q + 9, 12);
    }
    return 0;
}

DWORD DrvM1GetTrackInfo2(DrvSffContext* ctx, WORD track, SffTrackInfo3* record) {
    return DrvM1GetTrackInfo3(ctx, track, record);
}

DWORD DrvM1GetTrackInfo(DrvSffContext* ctx, WORD track, SffTrackInfo* record) {
    return ShortTrackInfoFrom(DrvM1GetTrackInfo3, ctx, track, record);
}

// Works in two steps: the disc answer names a track in byte 3, and that track's own answer tells
// its kind in the low nibble of byte 6. A failed command or a track number of 0 counts as "not
// packet", and the call returns 0 in every case.
DWORD DrvM1IsPacket(DrvSffContext* ctx, WORD* out) {
    *out = 0;
    BYTE head[4];
    if (M1CmdVendorE9(ctx, 0, sizeof head, 0xC0, head) != 0) return 0;
    if (head[3] == 0) return 0;
    BYTE answer[24];
    if (M1CmdVendorE9(ctx, head[3], sizeof answer, 0xC0, answer) == 0) {
        const BYTE kind = answer[6] & 0x0F;
        if (kind == 2 || kind == 3) *out = 1;
    }
    return 0;
}

DWORD DrvM1IsRW(DrvSffContext*, WORD* out) {
    *out = 0;
    return 0;
}

// ---- Reading
// --------------------------------------------------------------------------------------

DWORD DrvM1Read(DrvSffContext* ctx, DWORD address, WORD count, BYTE* buffer) {
    return M1CmdRead6(ctx, address, count, buffer, 0);
}

DWORD DrvM1Verify(DrvSffContext* ctx, DWORD address, DWORD count) {
    if (count == 0) return 0;
    return MmcVerify10(Cmd(ctx), address, static_cast<WORD>(count));
}

// Phase 0 switches to 2352-byte blocks ahead of its read, and phase 2 goes back to 2048 after its
// read; other phases only read.
DWORD DrvM1ReadCDDA(DrvSffContext* ctx, DWORD phase, DWORD address, WORD count, BYTE* buffer) {
    DWORD rc = 0;
    if (phase == 0 && (rc = DrvM1SetIOBlockSize(ctx, 2352)) != 0) return rc;
    if (count == 0) return 0;
    if ((rc = M1CmdReadCdda(ctx, address, count, buffer)) != 0) return rc;
    if (phase == 2) return DrvM1SetIOBlockSize(ctx, 2048);
    return 0;
}

// Unlike DrvM1ReadCDDA, each phase does just one thing: 0 sets the block size, 1 reads, 2 restores
// 2048. Phase 0 must come first, as the read takes its transfer size from the context.
DWORD DrvM1ReadEx(DrvSffContext* ctx, DWORD phase, DWORD address, DWORD count, BYTE* buffer,
                  DWORD hostBlockSize, DWORD) {
    switch (phase) {
        case 0:
            return DrvM1SetIOBlockSize(ctx, static_cast<WORD>(hostBlockSize));
        case 1:
            return M1CmdRead6(ctx, address, count, buffer, 0);
        case 2:
            return DrvM1SetIOBlockSize(ctx, 2048);
        default:
            return 0;
    }
}

DWORD DrvM1GetRealTrackLength(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD first, DWORD last,
                              DWORD* length) {
    static constexpr TrackLengthStyle kStyle = {
        [](DrvSffContext* c) { return DrvM1SetSpeed(c, 255); }, DrvM1GetNumTrack,
        V2FindTrackEndBySubchannel, DrvM1SetIOBlockSize,
        [](DrvSffContext* c, DWORD f, DWORD l, DWORD* n) {
            DrvM1SetIOBlockSize(c, 2352);
            *n = C1FindLastReadableBlock(c, f, l) - f + 1;
            return DWORD(0);
        }};
    return RealTrackLengthWith(ctx, kStyle, track, mode, first, last, length);
}

// ---- Track at once
// ----------------------------------------------------------------------------------

DWORD DrvM1StartSession(DrvSffContext* ctx) {
    DWORD rc = EnterSession(ctx);
    if (rc) return rc;
    WORD first = 0, last = 0;
    if ((rc = DrvM1GetFirstTrackNo(ctx, &first, &last)) != 0) return rc;
    // The new track follows the last one on the disc. On a blank disc `last` is 0, so numbering
    // starts at 1.
    ctx->trackNumber = last + 1u;
    if ((rc = M1SetSessionPages(ctx)) != 0) return rc;
    if ((rc = M1SetTestWritePage(ctx)) != 0) return rc;
    return DrvM1SetSpeed(ctx, ctx->writeSettings.speedCode);
}

DWORD DrvM1WriteNewTrack(DrvSffContext* ctx) {
    // No track past the last row: advancing would read beyond the track table.
    if (ctx->writeState == kStateTrackEnded &&
        ctx->trackIndex + 1 >= ctx->writeDescription.trackCount)
        return kErrWrongState;
    const DWORD rc = EnterTrack(ctx);
    if (rc) return rc;
    const BYTE kind = Row(ctx).trackKind;
    // Sets the size the drive receives, not the size the host delivers; M1StripSync brings
    // 2352-byte data blocks down to it before each write.
    return DrvM1SetIOBlockSize(ctx, kind == 0 ? 2352 : kind == 1 ? 2048 : 2336);
}

// The first call for a track opens it on the drive, and later calls only write. The state moves to
// writing before the start command, so if that command fails, DrvM1Recover still ends the track.
// Blocks are counted only after a successful write.
DWORD DrvM1WriteContinue(DrvSffContext* ctx, WORD count, BYTE* data) {
    DWORD rc = 0;
    if (ctx->writeState == kStateTrack) {
        ctx->writeState = kStateWriting;
        if ((rc = M1StartTrack(ctx)) != 0) return rc;
    } else if (ctx->writeState != kStateWriting) {
        return kErrWrongState;
    }
    M1StripSync(ctx, count, data);
    rc = M1CmdWrite6(Cmd(ctx), 0, count, data);
    if (rc == 0) ctx->trackBlocksWritten += count;
    return rc;
}

DWORD DrvM1EndTrack(DrvSffContext* ctx) {
    DWORD rc = EndTrackState(ctx);
    if (rc) return rc;
    rc = MmcSynchronizeCache(Cmd(ctx), FALSE);
    if (rc && !ctx->writeSettings.testWrite) M1CmdVendor5F(ctx, static_cast<BYTE>(ctx->trackNumber));
    return rc;
}

DWORD DrvM1EndSession(DrvSffContext* ctx) {
    const DWORD rc = EndSessionState(ctx);
    if (rc) return rc;
    // A test write has recorded nothing that could be closed, so it ends with REZERO UNIT and the
    // close command is left out.
    if (ctx->writeSettings.testWrite) return M1CmdRezero(ctx);
    return M1CmdVendorE3(ctx, 0, ctx->writeDescription.keepOpen ? 1 : 0);
}

// Other write methods only have the cache flushed. For track at once, an open track is ended first
// and then the session is closed. Between tracks, with at least one behind it, the state is set
// back to "track ended" so that the close can follow; on the first track with nothing being
// written there is nothing to close.
DWORD DrvM1Recover(DrvSffContext* ctx) {
    if (ctx->writeDescription.writeMode != kCdWriteMethodTao)
        return MmcSynchronizeCache(Cmd(ctx), FALSE);
    if (ctx->writeState == kStateWriting) {
        DrvM1EndTrack(ctx);
    } else if (ctx->writeState != kStateTrackEnded) {
        if (ctx->trackIndex == 0) return 0;
        ctx->writeState = kStateTrackEnded;
    }
    return DrvM1EndSession(ctx);
}

// ---- Disc at once
// -------------------------------------------------------------------------------------

DWORD DrvM1StartSessionDO(DrvSffContext* ctx) {
    if (ctx->writeState != kStateOpened) return kErrWrongState;
    DiscCapacity c;
    DWORD rc = M1ReadDiscCapacity(ctx, false, &c);
    if (rc) return rc;
    // The cue sheet describes the disc from its very start, so this method accepts a blank disc
    // only.
    if (!c.blank) return kErrWrongState;
    ctx->nextWriteAddress = 0;
    EnterSession(ctx);
    ctx->trackNumber = static_cast<DWORD>(ctx->writeDescription.firstTrackNumber);
    if ((rc = M1SetTestWritePage(ctx)) != 0) return rc;
    if ((rc = DrvM1SetSpeed(ctx, ctx->writeSettings.speedCode)) != 0) return rc;
    // A session without tracks has no cue sheet: its first row would be read from nowhere.
    if (ctx->writeDescription.trackCount <= 0) return kErrWrongState;
    std::vector<BYTE> sheet;
    try {
        sheet.assign(8 * M1CueEntryCount(ctx), 0);
    } catch (const std::bad_alloc&) {
        return kSffErrNoMemory;
    }
    const DWORD length = M1BuildCueSheet(ctx, sheet.data());
    // The caller gets its copy before the sheet is sent, and so has it even if the drive turns the
    // sheet down.
    CopyCueSheetToCaller(ctx, sheet.data(), length);
    const BYTE type = DiscTypeByte(ctx->writeDescription.discType, 0);
    return M1CmdVendorE6(ctx, sheet.data(), static_cast<WORD>(length), type);
}

DWORD DrvM1WriteNewTrackDO(DrvSffContext* ctx) {
    // No track past the last row: advancing would read beyond the track table.
    if (ctx->writeState == kStateTrackEnded &&
        ctx->trackIndex + 1 >= ctx->writeDescription.trackCount)
        return kErrWrongState;
    return EnterTrack(ctx);
}

// The first call for a track sets the block size in the context and writes the pre-gap, and only
// then the caller's data. Pre-gap blocks are counted neither in `nextWriteAddress` nor in
// `trackBlocksWritten`. `data` must not lie in the work buffer, which is cleared for the pre-gap.
DWORD DrvM1WriteContinueDO(DrvSffContext* ctx, WORD count, BYTE* data) {
    DWORD rc = 0;
    if (ctx->writeState == kStateTrack) {
        ctx->writeState = kStateWriting;
        const SffTrackRow& r = Row(ctx);
        if (r.trackKind > 2) return kErrWrongState;
        ctx->command.blockSize = static_cast<WORD>(r.trackKind == 0   ? 2352
                                                   : r.trackKind == 1 ? 2048
                                                                      : 2336);
        // The pre-gap as zero blocks.
        DWORD n = r.pregapExtra + r.pregap;
        // Dividing by the largest block size makes a run fit for every track kind. A work buffer
        // of 65536 bytes takes 27 blocks, so a pre-gap of 150 goes out as five runs of 27 and one
        // of 15. A result of 0 is refused below, since the loop would otherwise never end.
        const DWORD perRun = ctx->workBufferSize / 2352;
        if (n && (perRun == 0 || !ctx->workBuffer)) return kSffErrNoMemory;
        if (n) std::memset(ctx->workBuffer, 0, ctx->workBufferSize);
        while (n) {
            const DWORD run = std::min<DWORD>(n, perRun);
            if ((rc = M1CmdWrite6(Cmd(ctx), 0, run, ctx->workBuffer)) != 0) return rc;
            n -= run;
        }
    } else if (ctx->writeState != kStateWriting) {
        return kErrWrongState;
    }
    M1StripSync(ctx, count, data);
    if ((rc = M1CmdWrite6(Cmd(ctx), 0, count, data)) != 0) return rc;
    ctx->nextWriteAddress += count;
    ctx->trackBlocksWritten += count;
    return 0;
}

DWORD DrvM1EndTrackDO(DrvSffContext* ctx) { return EndTrackState(ctx); }

// The cache must be flushed before anything else, as the disc is about to leave the drive. After a
// real write the disc is ejected and loaded again, and the button is locked at the end because
// M1ReloadDisc released it for the eject.
DWORD DrvM1EndSessionDO(DrvSffContext* ctx) {
    DWORD rc = EndSessionState(ctx);
    if (rc) return rc;
    if ((rc = MmcSynchronizeCache(Cmd(ctx), FALSE)) != 0) return rc;
    if (ctx->writeSettings.testWrite) return M1CmdRezero(ctx);
    DrvM1Ready(ctx);
    if ((rc = M1ReloadDisc(ctx, false)) != 0) return rc;
    if ((rc = M1ReloadDisc(ctx, true)) != 0) return rc;
    return DrvM1CtlEjectButton(ctx, 1);
}

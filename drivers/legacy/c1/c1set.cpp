// The C1 command set; see c1set.h.
#include "drivers/legacy/c1/c1set.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "drivers/core/cdsector.h"
#include "drivers/core/drvtext.h"
#include "drivers/core/scsicmd.h"
#include "drivers/core/sysutil.h"
#include "drivers/legacy/oldcore/oldcore.h"
#include "platform/base/byteorder.h"
#include "platform/scsi/sense.h"

using namespace legacy;
using namespace oldcore;

namespace c1 {

// ---- Shared helpers --------------------------------------------------------------------------

DWORD Cdb10(DrvSffContext* ctx, std::initializer_list<BYTE> bytes, DWORD direction, void* data,
            DWORD length) {
    // The command block starts as zeros, so callers list the bytes just up to their last non-zero
    // one. The list must not exceed 10 bytes, since the copy takes its length from the list.
    BYTE cdb[10] = {};
    std::copy(bytes.begin(), bytes.end(), cdb);
    // For both input directions the buffer is cleared first, so a short or failed transfer leaves
    // zeros instead of bytes from an earlier command.
    if (data && (direction == kSffDirIn || direction == kSffDirIn2)) std::memset(data, 0, length);
    return ExecuteCdb(Cmd(ctx), cdb, 10, direction, data, length);
}

DWORD ShortTrackInfoFrom(DWORD (*full)(DrvSffContext*, WORD, SffTrackInfo3*), DrvSffContext* ctx,
                         WORD track, SffTrackInfo* record) {
    SffTrackInfo3 r = {};
    // The larger record is queried with two more request bits. In C1TrackInfo2 bit 8 means that
    // the ADR and control given in the record are kept, and they are 0 here because `r` starts
    // zeroed.
    r.requestFlags = static_cast<BYTE>(record->requestFlags | 0x0C);
    const DWORD rc = full(ctx, track, &r);
    record->trackLength = r.trackLength;
    record->trackStart = r.trackStart;
    record->sessionNumber = r.sessionNumber;
    std::memcpy(record->isrc, r.isrc, 12);
    // Modes other than 1 and 2 become kind 0, including the 15 that C1TrackInfo2 stores for an
    // audio track. The fields are copied whatever `rc` says, so a query that fails early leaves
    // zeros in the record.
    record->trackKind = r.dataMode == 1 ? 1 : r.dataMode == 2 ? 2 : 0;
    return rc;
}

DWORD MediaInfo2From(DWORD (*full)(DrvSffContext*, SffMediaInfo3*), DrvSffContext* ctx,
                     SffMediaInfo2* record, BYTE extraRequest, bool stopOnFailure) {
    SffMediaInfo3 r = {};
    r.requestFlags = static_cast<BYTE>(record->requestFlags | extraRequest);
    const DWORD rc = full(ctx, &r);
    // With `stopOnFailure` a failed query leaves the caller's record untouched. Otherwise what was
    // gathered is still copied, and the failure code is returned beside it.
    if (rc && stopOnFailure) return rc;
    // The record is input and output at once, so the request byte is saved before the record is
    // cleared and put back at the end.
    const BYTE request = record->requestFlags;
    std::memset(record, 0, sizeof *record);
    // The first 36 bytes of the larger record fill the start of `head`, and the 13 catalogue
    // digits follow at offset 36, up to offset 48.
    std::memcpy(record->head, &r, 36);
    std::memcpy(record->head + 36, r.mediaCatalogNumber, 13);
    record->requestFlags = request;
    return rc;
}

// ---- Messages ---------------------------------------------------------------------------------

namespace {
// Sense key, ASC (-1 any), second ASC, opcode, message offset, advice offset from 7100.
constexpr SenseRule kC1Sense[] = {
    {1, -1, -1, -1, 1, 104},      {2, 0x04, -1, -1, 2, 103},   {2, -1, -1, -1, 3, 101},
    {3, -1, -1, -1, 4, 104},      {4, 0x09, -1, -1, 6, 104},   {4, -1, -1, -1, 5, 104},
    {5, -1, -1, -1, 8, 104},      {6, -1, -1, -1, 9, 103},     {8, -1, -1, -1, 10, 103},
    {0x0B, 0xBA, -1, -1, 7, 102}, {0x0B, -1, -1, -1, 11, 104}, {-1, -1, -1, -1, 12, 104},
};
void C1SenseMessage(const SffErrorRecord* r, UINT* message, UINT* advice) {
    SenseByRules(r, kC1Sense, 7100, message, advice);
}
}  // namespace

void SenseByRules(const SffErrorRecord* record, const SenseRule* rules, size_t count, UINT base,
                  UINT* message, UINT* advice) {
    // The message number stays relative to the base because ErrMsgStr adds the base itself, while
    // the advice number is made absolute here. With base 7100 a rule holding message 4 and advice
    // 104 gives 4 and 7204.
    const SenseRule* rule = MatchSenseRule(rules, count, record);
    *message = rule ? rule->message : 0;
    *advice = base + (rule ? rule->advice : 0);
}

const MessageLayout kC1Messages = {7100, 13, 14, 15, 16, 17, 18, 7204, 7203, C1SenseMessage};

DWORD ErrMsgStr(DrvSffContext* ctx, const MessageLayout& layout, const SffErrorRecord* record,
                char* message, char* advice) {
    // Both texts are emptied before anything is looked up, so the caller gets valid strings on the
    // host adapter path as well.
    message[0] = advice[0] = '\0';
    if (record->code == kSffErrHostAdapter)
        return GetAdapterErrorText(&ctx->adapterModule, record, message, advice);
    const UINT b = layout.base;
    UINT text = 0, help = layout.defaultAdvice;
    // The order of these tests matters: the record's code is looked at before its SCSI status, and
    // status 2 (check condition) is split by whether sense data came with it. Status 8 is busy and
    // replaces the default advice too; status 22h is command terminated.
    if (record->code == kErrOtherStatus) {
        text = record->statusExtra == 7 ? layout.rejected : layout.phase;
    } else if (record->status == 2 && record->senseValid) {
        layout.sense(record, &text, &help);
    } else if (record->status == 2) {
        text = layout.noSense;
    } else if (record->status == 8) {
        text = layout.busy;
        help = layout.busyAdvice;
    } else if (record->status == 0x22) {
        text = layout.terminated;
    } else {
        text = layout.other;
    }
    char chosen[256] = {};
    // The message becomes two lines: the string numbered `b`, a line break, and the string
    // numbered `b` + `text`. The second is loaded into a buffer of its own because `message`
    // already holds the first, so `message` must have room for both.
    LoadDriverText(&ctx->messageModule, b, message);
    LoadDriverText(&ctx->messageModule, b + text, chosen);
    AppendString(message, "\r\n");
    AppendString(message, chosen);
    LoadDriverText(&ctx->adviceModule, help, advice);
    return 0;
}

// ---- Small helpers ------------------------------------------------------------------------------

BYTE ControlAdr(const SffTrackRow& row) {
    // The result has the Q sub-channel's form, control in the high nibble and ADR 1 in the low
    // one. Row flag 10h (pre-emphasis) counts for audio alone, while 08h adds the copy bit to
    // either kind: audio with 18h gives 31h, data with 18h gives 61h.
    BYTE c = IsData(row) ? 0x41 : ((row.controlFlags & 0x10) ? 0x11 : 0x01);
    if (row.controlFlags & 0x08) c |= 0x20;
    return c;
}

namespace {
// Sense code 8Fh is how this command set recognises a blank disc. Callers turn it into an ordinary
// answer, such as 0 sessions or 0 tracks, instead of an error.
bool Blank(const DrvSffContext* ctx, DWORD rc) { return FailedWithAsc(ctx, rc, 0x8F); }

// The medium type: byte 1 of the MODE SENSE(6) header of page 3Fh.
DWORD MediumType(DrvSffContext* ctx, BYTE* medium) {
    BYTE header[4] = {};
    // The four header bytes are enough, so the pages after them are not requested. `*medium` is
    // assigned whatever the result is, so callers test the return code before they use it.
    const DWORD rc = SffCmdModeSense6(Cmd(ctx), 0x3F, sizeof header, header);
    *medium = header[1];
    return rc;
}

// The full TOC (all sessions) into `toc`; 1003 when the copy cannot be had.
DWORD FullToc(DrvSffContext* ctx, std::vector<BYTE>& toc) { return C1ReadFullToc(Cmd(ctx), toc); }

// Calls f(entry) for each 11-byte full-TOC entry until it returns true.
template <class F>
void ForEachEntry(const std::vector<BYTE>& toc, F f) {
    // The TOC must hold at least its two length bytes. The length leaves those two out but
    // includes the two session bytes, hence the - 2: a length of 46 gives (46 - 2) / 11 = 4
    // entries. The loop also ends where the copy ends, so a longer stated length is not followed
    // past the vector.
    const DWORD length = DWORD(toc[0]) << 8 | toc[1];
    const DWORD count = length >= 2 ? (length - 2) / 11 : 0;
    for (DWORD i = 0; i < count && 4 + (i + 1) * 11 <= toc.size(); ++i)
        if (f(&toc[4 + i * 11])) return;
}

DWORD C1ReadCatalogue(DrvSffContext* ctx, char* out) {
    BYTE q[24] = {};
    // The 13 bytes are cleared first and filled only when the read succeeds and byte 8, which
    // holds the valid flag, is not 0. A disc without a catalogue number therefore gives zeros and
    // result 0. No terminator is added.
    std::memset(out, 0, 13);
    const DWORD rc = LegacyReadSubChannel(Cmd(ctx), q, sizeof q, 2, 0);
    if (rc == 0 && q[8]) std::memcpy(out, q + 9, 13);
    return rc;
}

DWORD C1ReadIsrc(DrvSffContext* ctx, DWORD track, char* out) {
    BYTE q[24] = {};
    std::memset(out, 0, 12);
    // Sub-channel format 3 is the ISRC and needs the track number, unlike format 2 for the
    // catalogue. A track without an ISRC gives 12 zero bytes with result 0.
    const DWORD rc = LegacyReadSubChannel(Cmd(ctx), q, sizeof q, 3, static_cast<BYTE>(track));
    if (rc == 0 && q[8]) std::memcpy(out, q + 9, 12);
    return rc;
}

// The SEC byte of the first C0h entry / the PSEC byte of the first A0h entry.
DWORD ReadPointC0(DrvSffContext* ctx, DWORD* value) { return C1ReadPointC0(Cmd(ctx), value); }

DWORD C1ReadDiscTypeByte(DrvSffContext* ctx, BYTE* value) {
    std::vector<BYTE> toc;
    *value = 0;
    const DWORD rc = FullToc(ctx, toc);
    if (rc) return rc;
    // Returning true ends the walk at the first A0h entry. A TOC without one leaves 0 and still
    // succeeds, so the caller cannot tell it from a disc whose type byte is 0.
    ForEachEntry(toc, [&](const BYTE* e) {
        if (e[3] != 0xA0) return false;
        *value = e[9];
        return true;
    });
    return 0;
}

// The length of the disc's last track from its start: the lead-out start (READ TOC of AAh)
// less the start.
DWORD C1LengthToLeadOut(DrvSffContext* ctx, DWORD start, DWORD* length) {
    BYTE toc[12] = {};
    const DWORD rc = LegacyReadToc(Cmd(ctx), 0xAA, 0, sizeof toc, toc);
    if (rc == 0) *length = plat::GetBe32(toc + 8) - start;
    return rc;
}

// What ReadTrackToc learns about one track. `adrControl` is the raw TOC byte with ADR in the high
// nibble, and `control` is its low nibble alone. The zero defaults are what a caller sees for a
// blank disc.
struct TrackToc {
    DWORD start = 0, length = 0;
    BYTE control = 0, adrControl = 0, mode = 0;  // mode 0 audio, 1, 2
};

// Start, mode and length of a track from READ TOC; *blank when the disc has no TOC.
DWORD ReadTrackToc(DrvSffContext* ctx, WORD track, TrackToc* t, bool* blank) {
    BYTE toc[12] = {};
    *blank = false;
    DWORD rc = LegacyReadToc(Cmd(ctx), static_cast<BYTE>(track), 0, sizeof toc, toc);
    if (rc) {
        *blank = Blank(ctx, rc);
        // A blank disc returns 0 with `*blank` set and `*t` unfilled, so callers must test both
        // before they use the track.
        return *blank ? 0 : rc;
    }
    t->start = plat::GetBe32(toc + 8);
    t->adrControl = toc[5];
    t->control = toc[5] & 0x0F;
    const BYTE lastTrack = toc[3];
    if (t->control & 4) {
        // A data track's mode is not in the TOC, so its first block is read. Blocks of 2340 bytes
        // start right after the 12 sync bytes, which puts the header at bytes 0 to 3 and the mode
        // at byte 3. Anything but 1 counts as mode 2.
        if ((rc = DrvC1SetIOBlockSize(ctx, 2340)) != 0) return rc;
        std::vector<BYTE> block(2352, 0);
        rc = DrvC1Read(ctx, t->start, 1, block.data());
        t->mode = block[3] == 1 ? 1 : 2;
        // The block size goes back to 2048 before the read's result is tested, so a failed read
        // does not leave the drive at 2340. When both steps fail, the read's error is the one
        // returned.
        const DWORD back = DrvC1SetIOBlockSize(ctx, 2048);
        if (rc) return rc;
        if (back) return back;
    }
    // The last track has no following TOC entry to subtract from, so its end is taken from the
    // lead-out.
    if (track >= lastTrack) return C1LengthToLeadOut(ctx, t->start, &t->length);
    BYTE next[12] = {};
    if ((rc = LegacyReadToc(Cmd(ctx), static_cast<BYTE>(track + 1), 0, sizeof next, next)) != 0) return rc;
    // The length runs to the next track's index 1 and so includes that track's pre-gap: starts of
    // 0 and 15000 give 15000 blocks.
    t->length = plat::GetBe32(next + 8) - t->start;
    return 0;
}

// The session of a track: the session byte of the first A1h entry whose last track (BCD) is
// at least the track.
DWORD TrackSession(DrvSffContext* ctx, WORD track, BYTE* session) {
    std::vector<BYTE> toc;
    const DWORD rc = FullToc(ctx, toc);
    if (rc) return rc;
    // With A1h entries saying that session 1 ends at track 3 and session 2 at track 5, track 4
    // skips the first (3 < 4) and takes session 2. This relies on the sessions coming in ascending
    // order. When no entry fits, `*session` keeps the caller's value and the result is 0.
    ForEachEntry(toc, [&](const BYTE* e) {
        if (e[3] != 0xA1 || FromBcd(e[8]) < track) return false;
        *session = e[0];
        return true;
    });
    return 0;
}
}  // namespace

// ---- Disc state -------------------------------------------------------------------------------

DWORD C1IsDiscClosed(DrvSffContext* ctx, DWORD* closed) {
    *closed = 1;
    BYTE medium = 0;
    DWORD rc = MediumType(ctx, &medium);
    if (rc) return rc;
    // These medium types are answered as closed without a look at the TOC, since the answer was
    // set to 1 at the start. The other types go by the TOC.
    if (medium == 1 || medium == 2 || medium == 3 || medium == 5 || medium == 6 || medium == 7)
        return 0;
    std::vector<BYTE> toc;
    rc = FullToc(ctx, toc);
    if (rc) {
        if (Blank(ctx, rc)) {
            *closed = 0;
            return 0;
        }
        return rc;
    }
    // A B0h entry carries the start time of the next possible session, and FF FF FF there means
    // that none can follow. The callback returns false throughout, so the last B0h entry, that of
    // the newest session, decides. Without such an entry the disc counts as closed.
    ForEachEntry(toc, [&](const BYTE* e) {
        if (e[3] == 0xB0) *closed = (e[4] == 0xFF && e[5] == 0xFF && e[6] == 0xFF) ? 1 : 0;
        return false;
    });
    return 0;
}

namespace {
// The lead-out start plus the offsets for one or several sessions; `blankAnswer` on a blank disc.
DWORD NextStart(DrvSffContext* ctx, LONG* answer, LONG blankAnswer, LONG oneSession, LONG more) {
    BYTE toc[12] = {};
    DWORD rc = C1CmdReadToc(Cmd(ctx), 0xAA, 0, sizeof toc, toc);
    if (rc) {
        if (Blank(ctx, rc)) {
            *answer = blankAnswer;
            return 0;
        }
        return rc;
    }
    WORD sessions = 0;
    // The session count picks the distance, because the lead-out after the first session is longer
    // than later ones. For C1GetNextSessionStart a lead-out at 100000 gives 111250 with one
    // session and 106750 with two.
    if ((rc = DrvC1GetNumSession(ctx, &sessions)) != 0) return rc;
    // The drive's 32 bits and the offset summed modulo 2^32 (no signed overflow on a lead-out
    // near 2^31), as on every sound answer.
    *answer = static_cast<LONG>(plat::GetBe32(toc + 8) + static_cast<DWORD>(sessions == 1 ? oneSession : more));
    return 0;
}
}  // namespace

DWORD C1GetNextSessionStart(DrvSffContext* ctx, LONG* start) {
    // 11250 is 6750 blocks of lead-out and 4500 of lead-in; after later sessions the lead-out is
    // 2250, which makes 6750. A blank disc starts at -150, so that a pre-gap of 150 puts the first
    // track at address 0.
    return NextStart(ctx, start, -150, 11250, 6750);
}

// ---- Settings -----------------------------------------------------------------------------------

DWORD C1SetTestWrite(DrvSffContext* ctx, DWORD flag) {
    return C1SetTestWritePage(Cmd(ctx), flag, flag);
}

DWORD C1SetWriteSpeed(DrvSffContext* ctx, DWORD speedCode) {
    // Speed codes 1, 2 and 8 become the page values 0, 1 and 2; anything else becomes FFh.
    // DrvC1GetRealTrackLength makes use of that by passing FFFFh.
    const BYTE code = speedCode == 1 ? 0 : speedCode == 2 ? 1 : speedCode == 8 ? 2 : 0xFF;
    return C1SetSpeedPage(Cmd(ctx), code);
}

DWORD C1SetTrackBlockFormat(DrvSffContext* ctx, const SffTrackRow& row) {
    const DWORD selector = row.trackKind == 0 ? 1 : row.trackKind == 1 ? 2 : 3;
    const DWORD rc = C1SetBlockFormat(Cmd(ctx), selector);
    // The remembered block size changes only after the drive has accepted the format, so the two
    // stay in step when the command fails.
    if (rc == 0)
        ctx->command.blockSize = static_cast<WORD>(row.trackKind == 0   ? 2352
                                                   : row.trackKind == 1 ? 2048
                                                                        : 2336);
    return rc;
}

DWORD C1CheckDisc(DrvSffContext* ctx) {
    // The check is a pair of ECh commands, 1 and then 0, and the second is sent only if the first
    // succeeds. A refusal of the first with sense key 5 becomes 7120, 7121 or 7122 by its ASC;
    // other errors pass unchanged. DrvC1bStartSession stops on a failure, while the other callers
    // ignore the result.
    const DWORD rc = C1CmdVendorEC(Cmd(ctx), 1);
    if (rc == 0) return C1CmdVendorEC(Cmd(ctx), 0);
    if (rc == kSffErrCheckCondition && plat::scsi::SenseKeyByte(ctx->command.senseBuffer) == 5) {
        const BYTE asc = SenseAsc(ctx);
        return asc == 0xCD ? 7120 : asc == 0xCE ? 7121 : 7122;
    }
    return rc;
}

DWORD C1SetReadBlockSize(DrvSffContext* ctx, DWORD size) {
    BYTE list[12] = {};
    // A MODE SELECT list of a 4-byte header and one 8-byte block descriptor: byte 3 is the
    // descriptor's length, byte 4 the density code and bytes 9 to 11 the block length, high byte
    // first. 2352 is 930h and goes out as 00 09 30.
    list[3] = 8;
    list[4] = size == 2352 ? 0x04 : 0x00;
    list[9] = static_cast<BYTE>((size >> 16) & 0x1F);
    list[10] = static_cast<BYTE>(size >> 8);
    list[11] = static_cast<BYTE>(size);
    const DWORD rc = SffCmdModeSelect6(Cmd(ctx), sizeof list, list);
    // Transfer sizes depend on this remembered value, for example the buffer check in VerifyWith,
    // so it changes only when the drive has taken the new size.
    if (rc == 0) ctx->command.blockSize = static_cast<WORD>(size);
    return rc;
}

BYTE* EncodeRun(DrvSffContext* ctx, BYTE* data, DWORD count, LONG address, DWORD hostBlockSize) {
    // The run must fit the work buffer when the encoder changes the block size, and the product is
    // formed in 64 bits so that it cannot wrap. With a 65536-byte buffer 27 blocks of 2352 (63504
    // bytes) fit and 28 do not. Callers report the null as kSffErrNoMemory.
    const DWORD drive = SectorEncoderDriveBlockSize();
    if (drive != hostBlockSize &&
        static_cast<unsigned long long>(count) * drive > ctx->workBufferSize)
        return nullptr;
    // The sector encoder is shared by every drive of this plug-in: convert into this
    // drive's own work buffer, never one a closed drive left behind.
    SetEncoderBuffer(ctx->workBuffer, ctx->workBufferSize);
    return EncodeBlocksForWrite(data, count, address);
}

// ---- Layout, pre-gaps, TOC ------------------------------------------------------------------

DWORD SendArea(DrvSffContext* ctx, DWORD start, DWORD count, BYTE flag, BYTE control, DWORD track,
               BYTE index) {
    // B3h names the block range and the C2h descriptor then says what it is, so the two go out as
    // a pair in this order. The track number travels as BCD: track 12 is sent as 12h.
    DWORD rc = C1CmdVendorB3(Cmd(ctx), start, count);
    if (rc) return rc;
    BYTE descriptor[4] = {flag, control, ToBcd(static_cast<BYTE>(track)), index};
    return C1CmdVendorC2(Cmd(ctx), descriptor, sizeof descriptor, 0);
}

void BuildTrackDescriptor(DrvSffContext* ctx, BYTE* block) {
    const C1State& st = St(ctx);
    const SffTrackRow& row = Row(ctx);
    std::memset(block, 0, 2352);
    std::memcpy(block, "TDI", 3);
    // The pre-gap length is split into two BCD bytes of two decimal digits each: 150 gives 01h and
    // 50h.
    block[3] = ToBcd(static_cast<BYTE>(row.pregap / 100 % 100));
    block[4] = ToBcd(static_cast<BYTE>(row.pregap % 100));
    block[5] = ctx->trackNumber == st.firstTrack ? 1 : 0;
    block[6] = static_cast<BYTE>(st.firstTrack);
    block[7] = static_cast<BYTE>(ctx->trackNumber);
    auto unit = [](BYTE* u, DWORD track) {
        u[0] = ToBcd(static_cast<BYTE>(track));
        u[1] = 0x80;
        u[2] = u[3] = u[4] = 0xFF;
    };
    // The current track's unit sits at byte 8 and the session's earlier tracks follow from byte 24
    // in steps of 16, ascending. When the session starts at track 1 and track 3 is being written,
    // the order is 3, 1, 2. Bytes not set by `unit` stay 0 from the memset, and the loop ends when
    // a whole unit no longer fits the block.
    unit(block + 8, ctx->trackNumber);
    BYTE* u = block + 24;
    for (DWORD t = st.firstTrack; t < ctx->trackNumber && u + 16 <= block + 2352; ++t, u += 16)
        unit(u, t);
}

namespace {
// Writes `n` blocks of the buffer's prepared content in runs of at most one buffer, flag 80h.
DWORD WriteFillRuns(DrvSffContext* ctx, DWORD n, DWORD blockSize) {
    // Whole blocks per buffer. With 65536 bytes and blocks of 2352 this is 27, so 150 blocks go
    // out as five runs of 27 and one of 15. A buffer smaller than one block must be refused below,
    // because a run of 0 would keep the loop from ending.
    const DWORD perRun = ctx->workBufferSize / blockSize;
    if (n && perRun == 0) return kSffErrNoMemory;
    while (n) {
        // The third limit is there because WRITE(10) holds the block count in 16 bits.
        const WORD run = static_cast<WORD>(std::min<DWORD>({n, perRun, 0xFFFF}));
        const DWORD rc = C1CmdWrite10(Cmd(ctx), static_cast<DWORD>(ctx->nextWriteAddress), run,
                                      0x80, ctx->workBuffer);
        if (rc) return rc;
        // The address moves after each successful run, so on a failure it still marks the end of
        // what was accepted.
        ctx->nextWriteAddress += run;
        n -= run;
    }
    return 0;
}
}  // namespace

DWORD C2WritePregap(DrvSffContext* ctx) {
    const SffTrackRow& row = Row(ctx);
    DWORD n = row.pregap;
    DWORD size = 2352;
    if (IsData(row)) {
        BYTE block[2352];
        BuildTrackDescriptor(ctx, block);
        // The first five pre-gap blocks are left to the drive.
        const DWORD skipped = std::min<DWORD>(n, 5);
        ctx->nextWriteAddress += 5;
        n -= skipped;
        size = row.trackKind == 1 ? 2048 : 2336;
        const DWORD perRun = ctx->workBufferSize / size;
        // WriteFillRuns sends the same buffer for each run, so it is filled with copies of the
        // descriptor block. For kind 1 the first 2048 bytes of the descriptor are used, otherwise
        // the first 2336. Of a 150-block pre-gap 145 blocks are written here, and the address
        // advances by 150 in all.
        for (DWORD i = 0; i < perRun; ++i) std::memcpy(ctx->workBuffer + i * size, block, size);
    } else {
        std::memset(ctx->workBuffer, 0, ctx->workBufferSize);
    }
    return WriteFillRuns(ctx, n, size);
}

DWORD C1WriteDaoPregap(DrvSffContext* ctx) {
    const SffTrackRow& row = Row(ctx);
    // In disc-at-once mode the whole pre-gap is written as zeros, for data tracks too: no
    // descriptor block is built and no blocks are left to the drive, unlike in C2WritePregap.
    const DWORD size = row.trackKind == 1 ? 2048 : row.trackKind == 2 ? 2336 : 2352;
    std::memset(ctx->workBuffer, 0, ctx->workBufferSize);
    return WriteFillRuns(ctx, row.pregap, size);
}

DWORD BuildTocList(DrvSffContext* ctx, BYTE* list, bool discAtOnce, bool runOut) {
    const C1State& st = St(ctx);
    const SffWriteDescription& d = ctx->writeDescription;
    const int n = d.trackCount;
    // The list is a 3-byte head, 5 bytes per track and three closing entries of 5 bytes, which
    // makes 33 bytes for 3 tracks. The caller's buffer must hold this much, and there must be at
    // least one track because the first and last rows are read below.
    std::memset(list, 0, 5 * n + 18);
    BYTE* e = list + 3;
    LONG address = st.sessionStart;
    auto msf = [](BYTE* out, LONG a) {
        BYTE m[3] = {};
        LbaToMsf(a, m, FALSE);
        out[0] = ToBcd(m[0]);
        out[1] = ToBcd(m[1]);
        out[2] = ToBcd(m[2]);
    };
    for (int i = 0; i < n; ++i, e += 5) {
        const SffTrackRow& r = ctx->trackTable[i];
        e[0] = ControlAdr(r);
        e[1] = ToBcd(static_cast<BYTE>(st.firstTrack + i));
        // The entry gives the track's index 1, that is its start plus the pre-gap: a session start
        // of -150 and a pre-gap of 150 give 0.
        msf(e + 2, address + static_cast<LONG>(r.pregap));
        // The running address must grow exactly as the areas sent to the drive do. With `runOut` a
        // data track counts 2 blocks more, as in TrackAreas, so a pre-gap of 150 and 1000 data
        // blocks move it by 1152.
        address +=
            static_cast<LONG>(r.pregap + r.dataBlocks + r.postgap + (runOut && IsData(r) ? 2 : 0));
    }
    const SffTrackRow& firstRow = ctx->trackTable[0];
    const SffTrackRow& lastRow = ctx->trackTable[n - 1];
    BYTE a0 = ControlAdr(lastRow), a12 = ControlAdr(lastRow), discType = 0;
    // Disc-at-once takes the A0h control byte from the first track and the other two from the
    // last, reduced to data or audio, and adds the disc type. Otherwise the last track's full
    // control byte serves for the three entries and the type stays 0.
    if (discAtOnce) {
        a0 = IsData(firstRow) ? 0x41 : 0x01;
        a12 = IsData(lastRow) ? 0x41 : 0x01;
        discType = d.discType == 3 ? 0x10 : (d.discType == 4 || d.discType == 6) ? 0x20 : 0;
    }
    // The closing entries are A0h with the first track number, A1h with the last one and A2h with
    // the lead-out, which starts where the running address ended.
    e[0] = a0;
    e[1] = 0xA0;
    e[2] = ToBcd(static_cast<BYTE>(st.firstTrack));
    e[3] = discType;
    e += 5;
    e[0] = a12;
    e[1] = 0xA1;
    e[2] = ToBcd(static_cast<BYTE>(st.firstTrack + n - 1));
    e += 5;
    e[0] = a12;
    e[1] = 0xA2;
    msf(e + 2, address);
    return 5 * n + 18;
}

DWORD C2CloseSession(DrvSffContext* ctx) {
    DWORD rc = C1CmdVendorE4(Cmd(ctx));
    // ASC ADh on E4h counts as success and ends the closing here, before a TOC is sent.
    if (FailedWithAsc(ctx, rc, 0xAD)) return 0;
    if (rc) return rc;
    std::vector<BYTE> list(5 * ctx->writeDescription.trackCount + 18);
    const DWORD length = BuildTocList(ctx, list.data(), false, true);
    if ((rc = C1CmdVendorC2(Cmd(ctx), list.data(), static_cast<WORD>(length), 0)) != 0) return rc;
    // 80h goes with E3h when the session is not to be kept open. C1RecoverLayout and
    // C2CloseDCutSession end in the same way.
    return C1CmdVendorE3(Cmd(ctx), ctx->writeDescription.keepOpen == 0 ? 0x80 : 0);
}

DWORD C2SetDaoPage22(DrvSffContext* ctx) { return C1SetPage22(Cmd(ctx), 0, 2); }

DWORD C2SendDaoToc(DrvSffContext* ctx) {
    std::vector<BYTE> list(5 * ctx->writeDescription.trackCount + 18);
    // No run-out blocks are counted, because C2SendDaoLayout adds none to its areas; the TOC
    // addresses would otherwise drift by 2 after each data track.
    const DWORD length = BuildTocList(ctx, list.data(), true, false);
    return C1CmdVendorC2(Cmd(ctx), list.data(), static_cast<WORD>(length), 0);
}

DWORD C1RecoverLayout(DrvSffContext* ctx) {
    C1State& st = St(ctx);
    const LONG limit = ctx->nextWriteAddress;
    // Only the tracks begun so far are laid out, up to and including the current one; later rows
    // of the table are left out.
    const int n = ctx->trackIndex + 1;
    DWORD rc = C1CmdVendorE4(Cmd(ctx));
    if (rc) return rc;
    LONG address = st.sessionStart;
    bool stop = false;
    // Announces an area, cut at the next write address; a cut area is the last one sent.
    auto area = [&](DWORD size, BYTE flag, BYTE control, DWORD track, BYTE index) -> DWORD {
        if (stop) return 0;
        // An area that would start at or past the limit is not sent, and `stop` turns the
        // remaining calls into no-ops. One that crosses it is shortened: from address 1000 with
        // size 500 and a limit of 1200, 200 blocks are sent.
        if (address >= limit) {
            stop = true;
            return 0;
        }
        if (address + static_cast<LONG>(size) > limit) {
            size = static_cast<DWORD>(limit - address);
            stop = true;
        }
        const DWORD r =
            SendArea(ctx, static_cast<DWORD>(address), size, flag, control, track, index);
        address += static_cast<LONG>(size);
        return r;
    };
    for (int i = 0; i < n && !stop; ++i) {
        const SffTrackRow& r = ctx->trackTable[i];
        const BYTE c = ControlAdr(r);
        const DWORD track = st.firstTrack + i;
        // A track is announced as its pre-gap with index 0, its first block alone with flag 1, the
        // remaining data with flag 0 and a tail of post-gap and run-out with flag 1 again. The
        // lone first block is why one is taken off the data count.
        if ((rc = area(r.pregap, 1, c, track, 0)) != 0) return rc;
        if ((rc = area(1, 1, c, track, 1)) != 0) return rc;
        if ((rc = area(r.dataBlocks ? r.dataBlocks - 1 : 0, 0, c, track, 1)) != 0) return rc;
        const DWORD tail = r.postgap + (IsData(r) ? 2 : 0);
        if (tail && (rc = area(tail, 1, c, track, 1)) != 0) return rc;
    }
    rc = C1CmdVendorE1(Cmd(ctx));
    // As in C2CloseSession, ASC ADh ends the work as a success, and no TOC is sent then.
    if (FailedWithAsc(ctx, rc, 0xAD)) return 0;
    if (rc) return rc;
    // The TOC of the tracks begun, the lead-out at the next write address.
    std::vector<BYTE> list(5 * n + 18, 0);
    BYTE* e = list.data() + 3;
    LONG running = st.sessionStart;
    auto msf = [](BYTE* out, LONG a) {
        BYTE m[3] = {};
        LbaToMsf(a, m, FALSE);
        out[0] = ToBcd(m[0]);
        out[1] = ToBcd(m[1]);
        out[2] = ToBcd(m[2]);
    };
    BYTE c = 0;
    for (int i = 0; i < n; ++i, e += 5) {
        const SffTrackRow& r = ctx->trackTable[i];
        c = ControlAdr(r);
        e[0] = c;
        e[1] = ToBcd(static_cast<BYTE>(st.firstTrack + i));
        LONG index1 = running + static_cast<LONG>(r.pregap);
        // Writing may have stopped inside the last track's pre-gap, which would put its index 1
        // beyond the end. With a start of 5000, a pre-gap of 150 and a limit of 5100 the entry
        // says 5100.
        if (i == n - 1) index1 = std::min(index1, limit);
        msf(e + 2, index1);
        running += static_cast<LONG>(r.pregap + r.dataBlocks + r.postgap + (IsData(r) ? 2 : 0));
    }
    e[0] = c;
    e[1] = 0xA0;
    e[2] = ToBcd(static_cast<BYTE>(st.firstTrack));
    e += 5;
    e[0] = c;
    e[1] = 0xA1;
    e[2] = ToBcd(static_cast<BYTE>(st.firstTrack + ctx->trackIndex));
    e += 5;
    e[0] = c;
    e[1] = 0xA2;
    msf(e + 2, limit);
    if ((rc = C1CmdVendorC2(Cmd(ctx), list.data(), static_cast<WORD>(list.size()), 0)) != 0)
        return rc;
    return C1CmdVendorE3(Cmd(ctx), ctx->writeDescription.keepOpen == 0 ? 0x80 : 0);
}

// ---- Track information core -----------------------------------------------------------------

DWORD C1TrackInfoShort(DrvSffContext* ctx, WORD track, SffTrackInfo* record, bool readIsrc) {
    const BYTE request = record->requestFlags;
    std::memset(record, 0, sizeof *record);
    record->requestFlags = request;
    TrackToc t;
    bool blank = false;
    DWORD rc = ReadTrackToc(ctx, track, &t, &blank);
    // On a blank disc this returns 0 with an empty record, in which nothing but the request byte
    // is kept.
    if (rc || blank) return rc;
    record->trackStart = t.start;
    record->trackLength = t.length;
    record->trackKind = t.mode;
    DWORD last = 0;
    // Request bit 1 skips the session lookup. Running out of memory ends the call at once; another
    // failure of the lookup is returned only when the ISRC is skipped as well, and otherwise the
    // result is 0.
    if (!(request & 1)) {
        if ((last = TrackSession(ctx, track, &record->sessionNumber)) == kSffErrNoMemory)
            return last;
    }
    if (request & kSffTrackNoIsrc) return last;
    if (readIsrc) C1ReadIsrc(ctx, track, record->isrc);
    return 0;
}

DWORD C1TrackInfo2(DrvSffContext* ctx, WORD track, SffTrackInfo3* r, bool readIsrc) {
    const BYTE request = r->requestFlags, adr = r->adr, control = r->control;
    std::memset(r, 0, sizeof *r);
    r->requestFlags = request;
    // With request bit 8 the caller's ADR and control survive the clearing and are not replaced by
    // those of the TOC below.
    if (request & 8) {
        r->adr = adr;
        r->control = control;
    }
    r->trackNumber = track;
    TrackToc t;
    bool blank = false;
    DWORD rc = ReadTrackToc(ctx, track, &t, &blank);
    if (rc || blank) return rc;
    r->trackStart = t.start;
    if (!(request & 8)) {
        r->adr = t.adrControl >> 4;
        r->control = t.control;
    }
    BYTE& firstFlags = r->trackModeNibble;
    BYTE& secondFlags = r->reserved14[1];
    // The control nibble is spread over two flag bytes. Control 4 (data) gives 4 and 0; control 5
    // (data with the low bit set) gives 5 in the first and 8 in the second; the copy bit 2 becomes
    // bit 1 of the second.
    if (t.control & 1) firstFlags |= 1;
    if (t.control & 4) {
        firstFlags |= (t.control & 1) ? 5 : 4;
        if (t.control & 1) secondFlags |= 8;
    }
    if (t.control & 2) secondFlags |= 1;
    r->layoutCode |= 1 | 8;
    // Audio is marked with mode 15, the same value that chooses the audio scan in
    // RealTrackLengthWith.
    r->dataMode = (t.control & 4) ? t.mode : 15;
    r->trackLength = t.length;
    // A failure here ends the call with the track's fields already filled, but without session
    // number and ISRC.
    if ((rc = DrvC1GetFreeArea(ctx, &r->freeBlocks)) != 0) return rc;
    DWORD last = 0;
    if (!(request & 1)) {
        if ((last = TrackSession(ctx, track, &r->sessionNumber)) == kSffErrNoMemory) return last;
    }
    r->reserved54[12] = r->reserved54[13] = 0;  // the trailing word (offset 64)
    r->reserved54[10] = r->reserved54[11] = 0;
    if (request & kSffTrackNoIsrc) return last;
    if (readIsrc) C1ReadIsrc(ctx, track, r->isrc);
    return 0;
}

DWORD C1IsPacketWithBuffer(DrvSffContext* ctx, WORD* out, DWORD bufferSize) {
    *out = 0;
    BYTE header[4] = {};
    // A drive that refuses C4h is answered as not packet-written: `*out` is 0 and so is the
    // result. The first call fetches just the header, whose length tells how much to request in
    // the second.
    if (C1CmdVendorC4(Cmd(ctx), header, sizeof header) != 0) return 0;
    const DWORD length = DWORD(header[0]) << 8 | header[1];
    // The list is read into a buffer of the set's fixed size: never beyond it.
    std::vector<BYTE> list(bufferSize, 0);
    // The length field leaves out its own two bytes, hence the + 2. A stated length of 5000 with a
    // 2048-byte buffer asks for 2048 bytes, and the loop below is bounded by the same number.
    const DWORD asked = std::min<DWORD>(length + 2, bufferSize);
    if (C1CmdVendorC4(Cmd(ctx), list.data(), static_cast<WORD>(asked)) != 0) return 0;
    const DWORD end = std::min(length, asked);
    for (DWORD off = 4; off < end && off + 10 <= asked; off += 10) {
        const BYTE b = list[off];
        // The high nibble must be 1 and control bits 1 and 4 must both be set, which marks a data
        // track recorded incrementally: 15h matches, 14h does not. One such track is enough.
        if ((b & 0xF0) == 0x10 && (b & 5) == 5) {
            *out = 1;
            break;
        }
    }
    return 0;
}

DWORD FindTrackEndBySubchannel(DrvSffContext* ctx, DWORD track, DWORD first, DWORD last,
                               DWORD* length, bool play10, bool needIndex1, bool retryRead) {
    LONG e = static_cast<LONG>(last);
    for (;;) {
        bool found = false;
        // Each try plays 170 blocks from 159 before the supposed end, so it runs 10 blocks past
        // it. The tries step back by 160 until the track is met.
        const DWORD start = static_cast<DWORD>(e - 159);
        const DWORD rc =
            play10 ? ScsiPlayAudio10(Cmd(ctx), start, 170) : ScsiPlayAudio12(Cmd(ctx), start, 170);
        if (rc == 0) {
            // The current position is polled while it lies in the track; every poll, failed
            // ones too, counts toward the bound, and the repeating set pauses between polls.
            for (DWORD poll = 0; poll < kSubchannelPolls; ++poll) {
                if (retryRead && poll) drvutil::SleepMs(kSubchannelPollPause);
                BYTE q[16] = {};
                if (LegacyReadSubChannel(Cmd(ctx), q, sizeof q, 1, 0) != 0) {
                    if (retryRead) continue;
                    break;
                }
                // Bytes 6 and 7 of the answer are the current track and index. Polling ends once
                // the position has left the track, or has index 0 or above 1 when index 1 is
                // required. The length is overwritten by each matching poll, so the last position
                // inside the track remains.
                if (q[6] != track || (needIndex1 && q[7] != 1)) break;
                *length = plat::GetBe32(q + 8) - first + 1;
                found = true;
                // Audio status 11h means that play is in progress; with another status the
                // position no longer moves and further polls would add nothing.
                if (q[1] != 0x11) break;
            }
        }
        // The search also ends when another step back would reach before the track's first block.
        // `*length` then keeps the value that the caller put there.
        if (found || e - 160 < static_cast<LONG>(first)) break;
        e -= 160;
    }
    return 0;
}

}  // namespace c1

using namespace c1;

// ---- Start-up and simple operations ------------------------------------------------------------

DWORD DrvC1Init(DrvSffContext* ctx) {
    ctx->writeState = kStateOpened;
    InitSectorEncoder();
    // Phase 0 of ReadExWith frees this pointer before it allocates, so it must be null before the
    // first read.
    St(ctx).frame.rawReadBuffer = nullptr;
    // The result is dropped on purpose: the first command to a drive often just reports a pending
    // unit attention, and this one takes it away before the block size is read.
    LegacyTestUnitReady(Cmd(ctx));
    WORD size = 0;
    return DrvC1GetIOBlockSize(ctx, &size);
}

DWORD DrvC1Ready(DrvSffContext* ctx) {
    // The first call may fail merely to report a unit attention, such as a changed disc. Reporting
    // clears it, so the second call's result is the real one.
    if (C1CmdTestUnitReady(Cmd(ctx)) == 0) return 0;
    return C1CmdTestUnitReady(Cmd(ctx));
}

DWORD DrvC1GetIOBlockSize(DrvSffContext* ctx, WORD* size) {
    DWORD value = 0;
    const DWORD rc = LegacyGetBlockSize(Cmd(ctx), &value);
    if (rc == 0 && size) *size = static_cast<WORD>(value);
    return rc;
}

DWORD DrvC1SetIOBlockSize(DrvSffContext* ctx, WORD size) {
    return SffModeSelectBlockSize(Cmd(ctx), size);
}
DWORD DrvC1Eject(DrvSffContext* ctx) { return SffCmdStartStopUnit(Cmd(ctx), 2); }
DWORD DrvC1CtlEjectButton(DrvSffContext* ctx, DWORD lock) {
    return C1CmdPreventAllow(Cmd(ctx), static_cast<BYTE>(lock ? 1 : 0));
}

DWORD DrvC1Diagnostic(DrvSffContext* ctx, BYTE* out) {
    const DWORD rc = C1CmdSendDiagnostic(Cmd(ctx));
    // A check condition is the outcome this call reports: sense key, ASC and ASCQ go to `out` and
    // the result is 0. On success or another error `out` is not written, so the caller should
    // clear it beforehand.
    if (rc != kSffErrCheckCondition) return rc;
    out[0] = plat::scsi::SenseKeyByte(ctx->command.senseBuffer);
    out[1] = plat::scsi::SenseAsc(ctx->command.senseBuffer);
    out[2] = plat::scsi::SenseAscq(ctx->command.senseBuffer);
    return 0;
}

DWORD DrvC1GetNumSession(DrvSffContext* ctx, WORD* count) {
    BYTE toc[4] = {};
    // 40h in the control byte asks READ TOC for session information, in which byte 3 is the number
    // of the last complete session.
    const DWORD rc = LegacyReadToc(Cmd(ctx), 0, 0x40, sizeof toc, toc);
    if (rc) {
        if (!Blank(ctx, rc)) return rc;
        *count = 0;
        return 0;
    }
    *count = toc[3];
    return 0;
}

DWORD DrvC1GetFirstTrackNo(DrvSffContext* ctx, WORD* first, WORD* last) {
    BYTE toc[4] = {};
    const DWORD rc = LegacyReadToc(Cmd(ctx), 0, 0, sizeof toc, toc);
    if (rc) {
        if (!Blank(ctx, rc)) return rc;
        *first = *last = 0;
        return 0;
    }
    *first = toc[2];
    *last = toc[3];
    return 0;
}

DWORD DrvC1GetNumTrack(DrvSffContext* ctx, WORD* count) {
    WORD first = 0;
    // The count is really the last track's number. The two are equal as long as the disc's
    // numbering starts at 1.
    return DrvC1GetFirstTrackNo(ctx, &first, count);
}

DWORD DrvC1GetFirstWriteAddress(DrvSffContext* ctx, DWORD* address) {
    LONG a = 0;
    // Each offset is 150 more than in C1GetNextSessionStart: 0 against -150, 11400 against 11250,
    // 6900 against 6750. This address therefore lies after the 150-block pre-gap and the session
    // start before it.
    const DWORD rc = NextStart(ctx, &a, 0, 11400, 6900);
    if (rc == 0) *address = static_cast<DWORD>(a);
    return rc;
}

DWORD DrvC1GetAllArea(DrvSffContext* ctx, DWORD* blocks) {
    DWORD recorded = 0, vendor = 0, length = 0;
    DWORD rc = C1CmdReadCapacity(Cmd(ctx), 0, &recorded, &length);
    if (rc) return rc;
    if ((rc = C1CmdReadCapacity(Cmd(ctx), 0x80, &vendor, &length)) != 0) return rc;
    DWORD closed = 0;
    rc = C1IsDiscClosed(ctx, &closed);
    // An open disc adds the unrecorded part less 150 blocks: 200000 recorded and 100000 free give
    // 299850. A remainder of 150 or less is added whole. When the closed state cannot be read, the
    // disc is counted as open and the error is still returned.
    if (rc == 0 && closed)
        *blocks = recorded;
    else
        *blocks = recorded + (vendor > 150 ? vendor - 150 : vendor);
    return rc;
}

DWORD c1::C1FreeArea(DrvSffContext* ctx, DWORD* blocks, DWORD reserve) {
    DWORD vendor = 0, length = 0;
    DWORD rc = C1CmdReadCapacity(Cmd(ctx), 0x80, &vendor, &length);
    if (rc) return rc;
    DWORD answer = vendor, closed = 0;
    rc = C1IsDiscClosed(ctx, &closed);
    // A closed disc has nothing free whatever the drive reports. The reserve is taken off only
    // when more than that is left, so with a reserve of 150 an answer of 1000 becomes 850 and one
    // of 100 stays 100.
    if (rc == 0 && closed) answer = 0;
    *blocks = answer > reserve ? answer - reserve : answer;
    return rc;
}

DWORD DrvC1GetFreeArea(DrvSffContext* ctx, DWORD* blocks) { return C1FreeArea(ctx, blocks, 150); }

DWORD c1::C1EnterSessionAtNext(DrvSffContext* ctx) {
    DWORD rc = EnterSession(ctx);
    if (rc) return rc;
    WORD tracks = 0;
    if ((rc = DrvC1GetNumTrack(ctx, &tracks)) != 0) return rc;
    // Track numbers run on through the sessions, so the new session starts after the disc's last
    // track. A blank disc has 0 tracks and begins with track 1 at address -150.
    ctx->trackNumber = tracks + 1u;
    LONG next = 0;
    if ((rc = C1GetNextSessionStart(ctx, &next)) != 0) return rc;
    ctx->nextWriteAddress = next;
    return 0;
}

DWORD c1::C1SetTrackBlockFormatOnChange(DrvSffContext* ctx, const SffTrackRow& r) {
    // The format command is sent for the first track and then just when the kind differs from the
    // previous row; audio, audio, data sends it for rows 0 and 2.
    if (ctx->trackIndex == 0 || r.trackKind != ctx->trackTable[ctx->trackIndex - 1].trackKind)
        return C1SetTrackBlockFormat(ctx, r);
    return 0;
}

DWORD c1::C1PrepareTrack(DrvSffContext* ctx, DWORD flags, DWORD (*pregap)(DrvSffContext*),
                         DWORD (*blockFormat)(DrvSffContext*, const SffTrackRow&)) {
    C1State& st = St(ctx);
    const SffTrackRow& r = Row(ctx);
    st.hostBlockSize = r.sourceBlockSize;
    DWORD rc = blockFormat(ctx, r);
    if (rc) return rc;
    // The encoder is set up before the pre-gap is written and the counters start after it, so
    // pre-gap blocks do not count as track data. The drive's block format comes first because the
    // pre-gap already goes out in it.
    SetupSectorFormat(ctx->writeDescription.writeMode, r.trackKind, SubMode(r), r.sourceBlockSize,
                      flags);
    SetEncoderBuffer(ctx->workBuffer, ctx->workBufferSize);
    if ((rc = pregap(ctx)) != 0) return rc;
    ctx->trackBlocksWritten = 0;
    // The caller has to deliver exactly this many blocks: the write functions compare their count
    // with it to recognise the last run. A data track's two run-out blocks are not part of it.
    st.blocksExpected = r.dataBlocks + r.postgap;
    return 0;
}

DWORD DrvC1GetFreeAreaMultiSes(DrvSffContext* ctx, DWORD* blocks) {
    DWORD free = 0;
    // The query's result is ignored and `free` starts at 0, so a query that fails early gives 0
    // blocks. 9000 blocks are held back: 10000 free gives 1000, and 8999 gives 0.
    DrvC1GetFreeArea(ctx, &free);
    *blocks = free < 9000 ? 0 : free - 9000;
    return 0;
}

DWORD DrvC1IsRW(DrvSffContext*, WORD* out) {
    *out = 0;
    return 0;
}

// ---- Medium records -----------------------------------------------------------------------------

DWORD DrvC1GetMediaInfo(DrvSffContext* ctx, SffMediaInfo* record) {
    const BYTE request = record->requestFlags;
    std::memset(record, 0, sizeof *record);
    record->requestFlags = request;
    DWORD rc = C1CmdTestUnitReady(Cmd(ctx));
    if (rc) return rc;
    DWORD closed = 0;
    if ((rc = C1IsDiscClosed(ctx, &closed)) != 0) return rc;
    BYTE m = 0;
    if ((rc = MediumType(ctx, &m)) != 0) return rc;
    // The status follows from medium type and closed state: types 0 and 81h to 83h give 1 closed
    // or 2 open, 1 to 3 give 1, 5 to 7 give 3, and 85h to 87h give 3 closed or 4 open. Another
    // type stays at 99. An open disc of type 82h thus gives 2.
    DWORD status = 99;
    if (m == 0)
        status = closed ? 1 : 2;
    else if (m >= 1 && m <= 3)
        status = 1;
    else if (m >= 5 && m <= 7)
        status = 3;
    else if (m >= 0x81 && m <= 0x83)
        status = closed ? 1 : 2;
    else if (m >= 0x85 && m <= 0x87)
        status = closed ? 3 : 4;
    record->status = status;
    // These two reads are extras: their results are ignored, and a disc without a catalogue number
    // or a C0h entry still gets a complete record.
    if (!(request & 2)) C1ReadCatalogue(ctx, record->mediaCatalogNumber);
    if (!(request & 1)) ReadPointC0(ctx, &record->reserved4);
    return 0;
}

namespace {
// The shared body of the second and third medium records.
DWORD MediaRecord(DrvSffContext* ctx, SffMediaInfo3* r, bool third) {
    const BYTE request = r->requestFlags;
    std::memset(r, 0, sizeof *r);
    r->requestFlags = request;
    DWORD rc = C1CmdTestUnitReady(Cmd(ctx));
    if (rc) return rc;
    r->recordValid = 1;  // present
    DWORD closed = 0;
    BYTE m = 0;
    // When either query fails the medium words stay 0 and the record goes on with the tracks and
    // the disc type.
    if (C1IsDiscClosed(ctx, &closed) == 0 && MediumType(ctx, &m) == 0) {
        r->noFreeSpace = closed;
        const DWORD open = closed ? 0 : 1;
        DWORD& klass = r->mediumPresent;  // capacity-class word
        DWORD& openWord = r->writable;
        DWORD& thirdWord = r->reserved20;
        // The cases follow the bits of the medium type. Bit 80h, or type 0, lets the open state
        // through; bit 4 makes `klass` 0; low bits of 2 or 3 set `thirdWord`. Type 86h on an open
        // disc gives 0, 1, 1. An unlisted type leaves the three words at 0.
        switch (m) {
            case 0:
                klass = 1;
                openWord = open;
                break;
            case 1:
                klass = 1;
                openWord = 0;
                thirdWord = 0;
                break;
            case 2:
            case 3:
                klass = 1;
                openWord = 0;
                thirdWord = 1;
                break;
            case 5:
                klass = 0;
                openWord = 0;
                thirdWord = 0;
                break;
            case 6:
            case 7:
                klass = 0;
                openWord = 0;
                thirdWord = 1;
                break;
            case 0x81:
                klass = 1;
                openWord = open;
                thirdWord = 0;
                break;
            case 0x82:
            case 0x83:
                klass = 1;
                openWord = open;
                thirdWord = 1;
                break;
            case 0x85:
                klass = 0;
                openWord = open;
                thirdWord = 0;
                break;
            case 0x86:
            case 0x87:
                klass = 0;
                openWord = open;
                thirdWord = 1;
                break;
            default:
                break;
        }
        WORD sessions = 0;
        DrvC1GetNumSession(ctx, &sessions);
        r->multiSession = sessions > 1 ? 1 : 0;
        if (third) {
            r->sessionCount = sessions;
            r->lastSessionOpen = openWord;  // the writable word
        }
    }
    WORD tracks = 0;
    if (third) {
        DrvC1GetNumTrack(ctx, &tracks);
        r->recordedTrackCount = tracks;
    }
    BYTE type = 0;
    C1ReadDiscTypeByte(ctx, &type);
    // Type bytes 10h and 20h settle the kind for both records. For the rest the second record
    // answers 1 for type 0 and 0 otherwise, while the third looks at the tracks themselves, and a
    // failure there ends the call.
    if (type == 0x10)
        r->discKind = 3;
    else if (type == 0x20)
        r->discKind = 2;
    else if (!third)
        r->discKind = type == 0 ? 1 : 0;
    else {
        BYTE kind = 0;
        if ((rc = C1DiscTypeFromTracks(ctx, tracks, &kind)) != 0) return rc;
        r->discKind = kind;
    }
    // In the third record the bits of `resultFlags` tell which optional values were read: 1 for
    // the C0h value, 2 for the catalogue. Bit 4 is set further down with the block counts.
    if (!(request & 1) && ReadPointC0(ctx, &r->reserved32) == 0 && third) r->resultFlags |= 1;
    DWORD last = 0;
    if (!(request & 2)) {
        last = C1ReadCatalogue(ctx, r->mediaCatalogNumber);
        if (last == 0 && third) r->resultFlags |= 2;
    }
    // The second record answers 0 once its queries ran, also when the catalogue is skipped:
    // the plain result of the last query (the point-C0 or disc-type read of the full TOC)
    // would fail the record of every blank disc, whose TOC cannot be read.
    if (!third) return (request & 2) ? last : 0;
    DrvC1GetAllArea(ctx, &r->totalBlocks);
    rc = DrvC1GetFreeArea(ctx, &r->freeBlocks);
    r->resultFlags |= 4;
    r->reserved70[0] = 0;
    return rc;
}
}  // namespace

DWORD c1::C1DiscTypeFromTracks(DrvSffContext* ctx, WORD count, BYTE* kind) {
    return oldcore::C1DiscTypeFromTracks(ctx, count, kind, &DrvC1GetTrackInfo3);
}

DWORD DrvC1GetMediaInfo2(DrvSffContext* ctx, SffMediaInfo2* record) {
    SffMediaInfo3 r = {};
    r.requestFlags = record->requestFlags;
    const DWORD rc = MediaRecord(ctx, &r, false);
    // The start of the larger record is copied as it stands, so `head` must keep the layout of
    // SffMediaInfo3's first bytes. The copy is made on failure too, and the result is returned
    // unchanged.
    std::memcpy(record->head, &r, sizeof record->head);
    record->reserved49 = 0;
    record->requestFlags = r.requestFlags;
    record->reserved51 = 0;
    return rc;
}

DWORD DrvC1GetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* record) {
    return MediaRecord(ctx, record, true);
}

DWORD DrvC1GetTrackInfo(DrvSffContext* ctx, WORD track, SffTrackInfo* record) {
    return C1TrackInfoShort(ctx, track, record, true);
}
DWORD DrvC1GetTrackInfo2(DrvSffContext* ctx, WORD track, SffTrackInfo3* record) {
    return C1TrackInfo2(ctx, track, record, true);
}
DWORD DrvC1GetTrackInfo3(DrvSffContext* ctx, WORD track, SffTrackInfo3* record) {
    return C1TrackInfo2(ctx, track, record, true);
}

DWORD DrvC1IsPacket(DrvSffContext* ctx, WORD* out) { return C1IsPacketWithBuffer(ctx, out, 2048); }

DWORD DrvC1MediaAdaptability(DrvSffContext* ctx, DWORD requested, DWORD* answer) {
    BYTE header[2] = {};
    // A drive that refuses EBh gives result 0 with `*answer` unwritten, so the caller should set
    // it beforehand. The two bytes read here are the list's length without themselves.
    if (C1CmdVendorEB(Cmd(ctx), header, sizeof header) != 0) return 0;
    const DWORD length = DWORD(header[0]) << 8 | header[1];
    std::vector<BYTE> list;
    try {
        list.assign(length + 2, 0);
    } catch (const std::bad_alloc&) {
        return kSffErrNoMemory;
    }
    if (C1CmdVendorEB(Cmd(ctx), list.data(), static_cast<WORD>(list.size())) != 0) return 0;
    // Speed codes 1 and 2 become list indexes 0 and 1, everything else index 2; `kCodes` turns the
    // index back into the code. An index missing from the list leaves the answer at 1.
    DWORD index = requested == 1 ? 0 : requested == 2 ? 1 : 2;
    *answer = 1;
    static const DWORD kCodes[3] = {1, 2, 8};
    // Each refusal moves one index down and rescans the list from its first entry.
    for (bool rescan = true; rescan;) {
        rescan = false;
        // Entry i at bytes 2 + 2i, while 2i is below the list length.
        for (DWORD off = 2; off - 2 < length && off + 1 < list.size(); off += 2) {
            if (list[off] != index) continue;
            // A zero second byte accepts the speed. Asked for 8 with index 2 refused and index 1
            // accepted, the answer is 2. The index only goes down and index 0 does not rescan, so
            // the loop ends.
            if (list[off + 1] == 0) {
                *answer = kCodes[index];
            } else if (index != 0) {
                --index;
                rescan = true;
            }
            break;
        }
    }
    return 0;
}

// ---- Reading
// --------------------------------------------------------------------------------------

DWORD DrvC1Read(DrvSffContext* ctx, DWORD address, WORD count, BYTE* buffer) {
    if (LegacyRead6(Cmd(ctx), address, count, buffer) == 0) return 0;
    return LegacyRead6(Cmd(ctx), address, count, buffer);
}

namespace {
DWORD C1OpenCdda(DrvSffContext* ctx) {
    // The drive gets two seconds after the block size change before audio reading starts. The
    // readiness check only clears a pending condition; its result does not matter.
    drvutil::SleepMs(2000);
    DrvC1Ready(ctx);
    return 0;
}
// With both switches false a failed ReadEx run is repeated block by block and the payload offset
// depends on the sector type. The closing 2 lets Verify read a run at most twice.
constexpr ReadStyle kC1Reads = {C1SetReadBlockSize, 2340, false, false, C1OpenCdda, 2};
}  // namespace

DWORD c1::VerifyWith(DrvSffContext* ctx, const ReadStyle& style, DWORD address, DWORD count) {
    // A count of 0 is the preparing call: it sets 2340-byte blocks for the reads that follow and
    // touches no blocks itself.
    if (count == 0) return DrvC1SetIOBlockSize(ctx, 2340);
    // A run larger than the write buffer would be read past its end.
    if (!ctx->workBuffer || ctx->workBufferSize < count * ctx->command.blockSize)
        return kSffErrNoMemory;
    const WORD n = static_cast<WORD>(count);
    DWORD rc = 0;
    // The run passes as soon as one read succeeds; the error returned is that of the last try. The
    // data lands in the work buffer and is not compared with anything.
    for (DWORD i = 0; i < style.checkReads; ++i)
        if ((rc = LegacyRead6(Cmd(ctx), address, n, ctx->workBuffer)) == 0) return 0;
    return rc;
}

DWORD c1::ReadCddaWith(DrvSffContext* ctx, const ReadStyle& style, DWORD phase, DWORD address,
                       WORD count, BYTE* buffer) {
    auto read = [&]() {
        if (LegacyReadCdda(Cmd(ctx), address, buffer, count, 0) == 0) return DWORD(0);
        return LegacyReadCdda(Cmd(ctx), address, buffer, count, 0);
    };
    // Phase 0 switches to 2352-byte blocks and starts audio reading, phase 1 reads on, and phase 2
    // reads the last run and then goes back to 2048. Each phase may carry blocks; with a count of
    // 0 just its switching is done.
    switch (phase) {
        case 0: {
            DWORD rc = style.setReadBlockSize(ctx, 2352);
            if (rc) return rc;
            rc = style.openCdda(ctx);
            return count ? read() : rc;
        }
        case 1:
            return count ? read() : 0;
        case 2: {
            if (count) {
                const DWORD rc = read();
                if (rc) return rc;
            }
            return style.setReadBlockSize(ctx, 2048);
        }
        default:
            return 0;
    }
}

DWORD c1::ReadExWith(DrvSffContext* ctx, const ReadStyle& style, DWORD phase, DWORD address,
                     DWORD count, BYTE* buffer, DWORD hostBlockSize, DWORD sectorType) {
    C1State& st = St(ctx);
    switch (phase) {
        case 0: {
            const DWORD rc = style.setReadBlockSize(ctx, 2340);
            if (rc) return rc;
            // A buffer left by an earlier phase 0 without its phase 2 is released here. A count of
            // 0 still allocates one block, while `rawReadBlocks` stays 0 so that phase 1 refuses
            // larger runs.
            delete[] st.frame.rawReadBuffer;
            st.frame.rawReadBuffer = new (std::nothrow)
                BYTE[static_cast<size_t>(count ? count : 1) * style.bufferStride];
            st.frame.rawReadBlocks = st.frame.rawReadBuffer ? count : 0;
            if (!st.frame.rawReadBuffer) return kSffErrNoMemory;
            if (hostBlockSize == 2340) return 0;
            const bool plain = sectorType == 16 || sectorType == 32;
            const bool form =
                (sectorType >= 17 && sectorType <= 20) || (sectorType >= 33 && sectorType <= 36);
            // A 2340-byte block starts with 4 header bytes, and a mode 2 form sector has 8
            // sub-header bytes after them. So the user data starts at 4 or at 12: type 16 with
            // 2048-byte host blocks takes 4, type 17 with 2048 takes 12, and type 17 with 2336
            // takes 4 because the sub-header belongs to the data.
            if (plain)
                st.payloadOffset = (hostBlockSize == 2048 || hostBlockSize == 2336) ? 4 : 12;
            else if (form || style.modeTwoOffsetForAny)
                st.payloadOffset = hostBlockSize == 2336 ? 4 : 12;
            else
                st.payloadOffset = 12;
            return 0;
        }
        case 1: {
            if (!st.frame.rawReadBuffer || count == 0) return 0;
            // More blocks than phase 0 announced would be read past the raw buffer's end.
            if (count > st.frame.rawReadBlocks) return kErrUnsupportedMode;
            BYTE* raw = st.frame.rawReadBuffer;
            const WORD n = static_cast<WORD>(count);
            if (LegacyRead6(Cmd(ctx), address, n, raw) != 0) {
                if (style.wholeRunRetry) {
                    const DWORD rc = LegacyRead6(Cmd(ctx), address, n, raw);
                    if (rc) return rc;
                } else {
                    // Reading one block at a time gets a run through when a long transfer fails
                    // but single blocks can be read. The first block that fails ends the call.
                    for (DWORD i = 0; i < count; ++i) {
                        const DWORD rc = LegacyRead6(Cmd(ctx), address + i, 1, raw + i * 2340);
                        if (rc) return rc;
                    }
                }
            }
            if (hostBlockSize == 2340) {
                std::memcpy(buffer, raw, static_cast<size_t>(count) * 2340);
            } else {
                // The converter takes `hostBlockSize` bytes at `payloadOffset` out of each
                // 2340-byte raw block and packs them closely into the caller's buffer.
                const CdBlockLayout layout = {raw,    2340,          count,
                                              buffer, hostBlockSize, st.payloadOffset};
                ConvertBlockLayout(&layout);
            }
            return 0;
        }
        case 2:
            delete[] st.frame.rawReadBuffer;
            st.frame.rawReadBuffer = nullptr;
            st.frame.rawReadBlocks = 0;
            style.setReadBlockSize(ctx, 2048);
            return 0;
        default:
            return 0;
    }
}

DWORD DrvC1Verify(DrvSffContext* ctx, DWORD address, DWORD count) {
    return VerifyWith(ctx, kC1Reads, address, count);
}

DWORD DrvC1ReadCDDA(DrvSffContext* ctx, DWORD phase, DWORD address, WORD count, BYTE* buffer) {
    return ReadCddaWith(ctx, kC1Reads, phase, address, count, buffer);
}

DWORD DrvC1ReadEx(DrvSffContext* ctx, DWORD phase, DWORD address, DWORD count, BYTE* buffer,
                  DWORD hostBlockSize, DWORD sectorType) {
    return ReadExWith(ctx, kC1Reads, phase, address, count, buffer, hostBlockSize, sectorType);
}

namespace {
constexpr DWORD kSubcodeBlock = 2368;  // 2352 audio bytes and 16 sub-code bytes

// MODE SELECT(6) of density 04h and 2368-byte blocks; on success the current block size.
DWORD C1SetRawSubcodeBlockSize(DrvSffContext* ctx) {
    BYTE list[12] = {};
    list[3] = 8;
    list[4] = 0x04;
    // 2368 is 940h and is stored as 00 09 40 in the descriptor's block length.
    plat::PutBe24(list + 9, kSubcodeBlock);
    const DWORD rc = SffCmdModeSelect6(Cmd(ctx), sizeof list, list);
    if (rc == 0) ctx->command.blockSize = kSubcodeBlock;
    return rc;
}

DWORD C1FindTrackEndBySubcode(DrvSffContext* ctx, DWORD track, DWORD first, DWORD last,
                              DWORD* length) {
    constexpr DWORD kBlock = kSubcodeBlock, kRun = 10;
    std::vector<BYTE> buffer;
    try {
        // Without memory the scan is given up with result 0, and `*length` keeps the value that
        // RealTrackLengthWith set beforehand.
        buffer.assign(kBlock * kRun, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    C1SetRawSubcodeBlockSize(ctx);
    LONG n = static_cast<LONG>(last);
    for (;;) {
        bool matched = false;
        if (n > 78) {
            // One pass covers 80 blocks, from n - 79 to n, in eight runs of ten. A run that fails
            // is skipped and the scan goes on with the next.
            for (LONG at = n - 79; at <= n; at += kRun) {
                // At the drive's own block size (the change refused) a run may not fit.
                if (!ScsiBlocksFit(Cmd(ctx), kRun, buffer.size()) ||
                    LegacyRead6(Cmd(ctx), static_cast<DWORD>(at), kRun, buffer.data()) != 0)
                    continue;
                for (DWORD i = 0; i < kRun; ++i) {
                    const BYTE* sub = buffer.data() + i * kBlock + 2352;
                    // A block belongs to the track when byte 2 of its sub-code holds the track
                    // number in BCD and the index in byte 3 is not 0, which leaves out pre-gaps.
                    // Later matches overwrite earlier ones, so the last block wins: with `first`
                    // 1000 a match at 5999 gives 5000.
                    if (FromBcd(sub[2]) == track && sub[3] != 0) {
                        *length = static_cast<DWORD>(at) + i - first + 1;
                        matched = true;
                    }
                }
            }
        }
        if (matched || n < static_cast<LONG>(first) + 80) break;
        n -= 80;
    }
    return 0;
}
}  // namespace

DWORD c1::RealTrackLengthWith(DrvSffContext* ctx, const TrackLengthStyle& style, DWORD track,
                              DWORD mode, DWORD first, DWORD last, DWORD* length) {
    style.speedStep(ctx);
    *length = last - first + 1;
    WORD tracks = 0;
    // The length set above is the answer for the disc's last track, and also when the track count
    // cannot be read; no scan is made then.
    if (style.trackCount(ctx, &tracks) != 0 || track == tracks) return 0;
    if (mode == 15)
        style.audioScan(ctx, track, first, last, length);
    else
        style.dataScan(ctx, first, last, length);
    // The scans change the drive's block size, so it is set back to 2048 at the end whether or not
    // they found the end.
    style.setBlockSize(ctx, 2048);
    return 0;
}

DWORD c1::C1GetRealTrackLengthByRead(DrvSffContext* ctx, DWORD first, DWORD last, DWORD* length) {
    // The size is set to 2340 before the probing reads. The length then runs from the first block
    // up to and including the last readable one.
    DrvC1SetIOBlockSize(ctx, 2340);
    *length = C1FindLastReadableBlock(ctx, first, last) - first + 1;
    return 0;
}

DWORD c1::V2FindTrackEndBySubchannel(DrvSffContext* ctx, DWORD track, DWORD first, DWORD last,
                                     DWORD* length) {
    return FindTrackEndBySubchannel(ctx, track, first, last, length, false, false, false);
}

DWORD DrvC1GetRealTrackLength(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD first, DWORD last,
                              DWORD* length) {
    static constexpr TrackLengthStyle kStyle = {
        [](DrvSffContext* c) { return C1SetWriteSpeed(c, 0xFFFF); }, DrvC1GetNumTrack,
        C1FindTrackEndBySubcode, DrvC1SetIOBlockSize, C1GetRealTrackLengthByRead};
    return RealTrackLengthWith(ctx, kStyle, track, mode, first, last, length);
}

DWORD DrvC1GetErrMsgStr(DrvSffContext* ctx, const SffErrorRecord* record, char* message,
                        char* advice) {
    return ErrMsgStr(ctx, kC1Messages, record, message, advice);
}

// ---- CD-R55S drive information ------------------------------------------------------------------

DWORD DrvC2GetDriveInfo(DrvSffContext* ctx, BYTE* record) {
    return FillDriveInfo(ctx, record, 11, 43, 0x103440);
}
DWORD DrvC2GetDriveInfo3(DrvSffContext* ctx, BYTE* record) {
    return FillDriveInfo3(ctx, record, 11, 0xA9, 43, 0x103440);
}
DWORD DrvC2GetDriveSupportSpeed(DrvSffContext*, DWORD* writeSpeeds, DWORD* readSpeeds) {
    *writeSpeeds = 11;
    *readSpeeds = 0xA9;
    return 0;
}
DWORD DrvC2SetSpeed(DrvSffContext* ctx, DWORD speedCode) {
    // Unlike C1SetWriteSpeed this also knows code 32, which becomes page value 4.
    const BYTE code = speedCode == 1    ? 0
                      : speedCode == 2  ? 1
                      : speedCode == 8  ? 2
                      : speedCode == 32 ? 4
                                        : 0xFF;
    return C1SetSpeedPage(Cmd(ctx), code);
}

// ---- Track at once
// --------------------------------------------------------------------------------

namespace {
// One track's two areas of the layout from `address`; E1h after it in the first pass.
DWORD TrackAreas(DrvSffContext* ctx, const SffTrackRow& r, DWORD track, LONG* address) {
    const BYTE c = ControlAdr(r);
    DWORD rc = SendArea(ctx, static_cast<DWORD>(*address), r.pregap, 1, c, track, 0);
    if (rc) return rc;
    *address += static_cast<LONG>(r.pregap);
    // The second area holds data, post-gap and a data track's two run-out blocks. From address
    // -150, a pre-gap of 150 and 1000 data blocks give areas of 150 at -150 and 1002 at 0, and the
    // address ends at 1002. DrvC2WriteContinue moves the write address by the same two blocks.
    const DWORD size = r.postgap + r.dataBlocks + (IsData(r) ? 2 : 0);
    if ((rc = SendArea(ctx, static_cast<DWORD>(*address), size, 0, c, track, 1)) != 0) return rc;
    *address += static_cast<LONG>(size);
    return 0;
}

// The session's first track (the disc's tracks + 1, as the session start found) and its start.
DWORD SetLayoutStart(DrvSffContext* ctx) {
    C1State& st = St(ctx);
    st.firstTrack = static_cast<WORD>(ctx->trackNumber);
    ctx->writeDescription.firstTrackNumber = static_cast<SHORT>(st.firstTrack);
    return C1GetNextSessionStart(ctx, &st.sessionStart);
}

DWORD C2SendTrackLayout(DrvSffContext* ctx) {
    DWORD rc = SetLayoutStart(ctx);
    if (rc) return rc;
    const C1State& st = St(ctx);
    for (int pass = 0; pass < 2; ++pass) {
        // The layout is sent twice, the first time with an E1h after each track whose result is
        // ignored. A refused E4h skips its pass, so the returned result is that of the second
        // pass.
        if ((rc = C1CmdVendorE4(Cmd(ctx))) != 0) continue;
        LONG address = st.sessionStart;
        for (int i = 0; i < ctx->writeDescription.trackCount; ++i) {
            if ((rc = TrackAreas(ctx, ctx->trackTable[i], st.firstTrack + i, &address)) != 0)
                return rc;
            if (pass == 0) C1CmdVendorE1(Cmd(ctx));
        }
    }
    return rc;
}

// The common start of a session: state, track number, next write address, test write, speed.
DWORD SessionStart(DrvSffContext* ctx, DWORD (*speed)(DrvSffContext*, DWORD)) {
    DWORD rc = C1EnterSessionAtNext(ctx);
    if (rc) return rc;
    if ((rc = C1SetTestWrite(ctx, ctx->writeSettings.testWrite)) != 0) return rc;
    return speed(ctx, ctx->writeSettings.speedCode);
}

DWORD PrepareTrack(DrvSffContext* ctx, DWORD flags, DWORD (*pregap)(DrvSffContext*)) {
    return C1PrepareTrack(ctx, flags, pregap, C1SetTrackBlockFormatOnChange);
}

// State 3 or 6 (advancing) to 4, without side effects on a wrong state.
DWORD NextTrackState(DrvSffContext* ctx) {
    // The tests come first because EnterTrack advances the track, and afterwards the row it
    // selects is used without another bounds check.
    if (ctx->writeState != kStateSession && ctx->writeState != kStateTrackEnded)
        return kErrWrongState;
    // No track past the last row: advancing would read beyond the track table.
    if (ctx->writeState == kStateTrackEnded &&
        ctx->trackIndex + 1 >= ctx->writeDescription.trackCount)
        return kErrWrongState;
    return EnterTrack(ctx);
}
}  // namespace

DWORD DrvC2StartSession(DrvSffContext* ctx) {
    DWORD rc = SessionStart(ctx, C1SetWriteSpeed);
    if (rc) return rc;
    // When the first track is audio its block format is set before the layout is sent, and the
    // drive must report ready again after the change. PrepareTrack sends the format once more for
    // that track.
    if (ctx->writeDescription.trackCount > 0 && !IsData(ctx->trackTable[0])) {
        if ((rc = C1SetTrackBlockFormat(ctx, ctx->trackTable[0])) != 0) return rc;
        if ((rc = C1CmdTestUnitReady(Cmd(ctx))) != 0) return rc;
    }
    C1CheckDisc(ctx);
    return C2SendTrackLayout(ctx);
}

DWORD DrvC2WriteNewTrack(DrvSffContext* ctx) {
    const DWORD rc = NextTrackState(ctx);
    if (rc) return rc;
    return PrepareTrack(ctx, 3, C2WritePregap);
}

DWORD DrvC2WriteContinue(DrvSffContext* ctx, WORD count, BYTE* data) {
    bool first = false;
    DWORD rc = CheckWriting(ctx, &first);
    if (rc) return rc;
    C1State& st = St(ctx);
    ctx->writeState = kStateWriting;
    // This is worked out before the write because the last run must go out with flag 0 instead of
    // 80h. With 1000 blocks expected and 980 written, a run of 20 is the last, while a run of 19
    // is not.
    const bool more = ctx->trackBlocksWritten + count < st.blocksExpected;
    BYTE* encoded = EncodeRun(ctx, data, count, ctx->nextWriteAddress, Row(ctx).sourceBlockSize);
    if (!encoded) return kSffErrNoMemory;
    if ((rc = C1CmdWrite10(Cmd(ctx), static_cast<DWORD>(ctx->nextWriteAddress), count,
                           more ? 0x80 : 0, encoded)) != 0)
        return rc;
    ctx->nextWriteAddress += count;
    ctx->trackBlocksWritten += count;
    // The two run-out blocks after a data track's last write.
    if (!more && IsData(Row(ctx))) ctx->nextWriteAddress += 2;
    return 0;
}

DWORD DrvC2EndTrack(DrvSffContext* ctx) { return EndTrackState(ctx); }

DWORD DrvC2EndSession(DrvSffContext* ctx) {
    DWORD rc = EndSessionState(ctx);
    if (rc) return rc;
    // The TOC is sent only after the state check has passed, and the final E4h follows once the
    // session is closed. The disc check between them does not influence the result.
    if ((rc = C2CloseSession(ctx)) != 0) return rc;
    C1CheckDisc(ctx);
    return C1CmdVendorE4(Cmd(ctx));
}

// ---- Disc at once
// --------------------------------------------------------------------------------

namespace {
DWORD C2SendDaoLayout(DrvSffContext* ctx) {
    DWORD rc = SetLayoutStart(ctx);
    if (rc) return rc;
    const C1State& st = St(ctx);
    const SffWriteDescription& d = ctx->writeDescription;
    if ((rc = C1CmdVendorE4(Cmd(ctx))) != 0) return rc;
    const bool firstData = d.trackCount > 0 && IsData(ctx->trackTable[0]);
    if (d.catalogNumber[0]) {
        // The record starts with 0 and a control/ADR byte: ADR 2 marks a catalogue number, and 40h
        // is added when the first track is data. The 13 digits fill it up to its 15 bytes.
        BYTE record[15] = {0, static_cast<BYTE>(firstData ? 0x42 : 0x02)};
        std::memcpy(record + 2, d.catalogNumber, 13);
        if ((rc = C1CmdVendorC2(Cmd(ctx), record, sizeof record, 0)) != 0) return rc;
    }
    LONG address = st.sessionStart;
    for (int i = 0; i < d.trackCount; ++i) {
        const SffTrackRow& r = ctx->trackTable[i];
        const BYTE c = ControlAdr(r);
        const DWORD track = st.firstTrack + i;
        if (r.isrc[0]) {
            // ADR 3 marks an ISRC. Its 12 characters leave the last of the 15 bytes 0, and the
            // row's position, counted from 1, goes along with the command.
            BYTE record[15] = {0, static_cast<BYTE>(IsData(r) ? 0x43 : 0x03)};
            std::memcpy(record + 2, r.isrc, 12);
            if ((rc = C1CmdVendorC2(Cmd(ctx), record, sizeof record, static_cast<BYTE>(i + 1))) !=
                0)
                return rc;
        }
        if (r.pregap) {
            if ((rc = SendArea(ctx, static_cast<DWORD>(address), r.pregap, 1, c, track, 0)) != 0)
                return rc;
            address += static_cast<LONG>(r.pregap);
        }
        if ((rc = SendArea(ctx, static_cast<DWORD>(address), r.dataBlocks + r.postgap, 0, c, track,
                           1)) != 0)
            return rc;
        // No run-out is added here, unlike in TrackAreas; C2SendDaoToc counts in the same way.
        address += static_cast<LONG>(r.dataBlocks + r.postgap);
    }
    return 0;
}
}  // namespace

DWORD DrvC2StartSessionDO(DrvSffContext* ctx) {
    DWORD rc = SessionStart(ctx, C1SetWriteSpeed);
    if (rc) return rc;
    if ((rc = C2SetDaoPage22(ctx)) != 0) return rc;
    C1CheckDisc(ctx);
    // In disc-at-once mode the TOC goes out before the first block, because the lead-in is
    // recorded ahead of the tracks. The layout must come before it, since that step sets the first
    // track number and the session start which the TOC list uses.
    if ((rc = C2SendDaoLayout(ctx)) != 0) return rc;
    return C2SendDaoToc(ctx);
}

DWORD DrvC1WriteNewTrackDO(DrvSffContext* ctx) {
    const DWORD rc = NextTrackState(ctx);
    if (rc) return rc;
    return PrepareTrack(ctx, 0x500, C1WriteDaoPregap);
}

DWORD DrvC1WriteContinueDO(DrvSffContext* ctx, WORD count, BYTE* data) {
    bool first = false;
    DWORD rc = CheckWriting(ctx, &first);
    if (rc) return rc;
    ctx->writeState = kStateWriting;
    const bool lastTrack = ctx->trackIndex + 1 >= ctx->writeDescription.trackCount;
    // Flag 80h stays on across track borders, so that the write goes on from one track to the
    // next. Only the last run of the last track goes out with 0.
    const bool more = ctx->trackBlocksWritten + count < St(ctx).blocksExpected || !lastTrack;
    BYTE* encoded = EncodeRun(ctx, data, count, ctx->nextWriteAddress, Row(ctx).sourceBlockSize);
    if (!encoded) return kSffErrNoMemory;
    if ((rc = C1CmdWrite10(Cmd(ctx), static_cast<DWORD>(ctx->nextWriteAddress), count,
                           more ? 0x80 : 0, encoded)) != 0)
        return rc;
    ctx->nextWriteAddress += count;
    ctx->trackBlocksWritten += count;
    return 0;
}

DWORD DrvC1EndTrackDO(DrvSffContext* ctx) {
    // Ending a track changes the state and sends no command, because the recording runs on; the
    // next track may start from here.
    if (ctx->writeState != kStateTrack && ctx->writeState != kStateWriting) return kErrWrongState;
    ctx->writeState = kStateTrackEnded;
    return 0;
}

DWORD DrvC2EndSessionDO(DrvSffContext* ctx) {
    const DWORD rc = EndSessionState(ctx);
    if (rc) return rc;
    // No TOC is sent, as DrvC2StartSessionDO has already done that. What remains is the disc
    // check, whose result is ignored, and the closing E4h.
    C1CheckDisc(ctx);
    return C1CmdVendorE4(Cmd(ctx));
}

// ---- DCut
// ------------------------------------------------------------------------------------------

DWORD DrvC2StartSessionDCut(DrvSffContext* ctx) {
    DWORD rc = C1EnterSessionAtNext(ctx);
    if (rc) return rc;
    C1State& st = St(ctx);
    // In a DCut session this field holds the free blocks found at the start, not a track's
    // expected length. DrvC2WriteNewTrackDCut takes it as the limit for the open-ended track area.
    if ((rc = DrvC1GetFreeArea(ctx, &st.blocksExpected)) != 0) return rc;
    st.firstTrack = static_cast<WORD>(ctx->trackNumber);
    ctx->writeDescription.firstTrackNumber = static_cast<SHORT>(st.firstTrack);
    st.sessionStart = ctx->nextWriteAddress;
    if ((rc = C1SetTestWrite(ctx, ctx->writeSettings.testWrite)) != 0) return rc;
    if ((rc = C1SetWriteSpeed(ctx, ctx->writeSettings.speedCode)) != 0) return rc;
    if (ctx->writeDescription.trackCount > 0 &&
        (rc = C1SetTrackBlockFormat(ctx, ctx->trackTable[0])) != 0)
        return rc;
    C1CheckDisc(ctx);
    return C1CmdVendorE4(Cmd(ctx));
}

namespace {
// One area of a DCut write at the next write address: B3h and its descriptor.
DWORD C2SendDCutArea(DrvSffContext* ctx, DWORD count, BYTE flag, BYTE index) {
    const SffTrackRow& r = Row(ctx);
    return SendArea(ctx, static_cast<DWORD>(ctx->nextWriteAddress), count, flag, ControlAdr(r),
                    ctx->trackNumber, index);
}

// The TOC list of the tracks written (index-1 starts from the rows' length fields), A1h the
// current track, the lead-out at the next write address; then E3h.
DWORD C2CloseDCutSession(DrvSffContext* ctx) {
    const C1State& st = St(ctx);
    const int n = ctx->trackIndex + 1;
    std::vector<BYTE> list(5 * n + 18, 0);
    BYTE* e = list.data() + 3;
    auto msf = [](BYTE* out, LONG a) {
        BYTE m[3] = {};
        LbaToMsf(a, m, FALSE);
        out[0] = ToBcd(m[0]);
        out[1] = ToBcd(m[1]);
        out[2] = ToBcd(m[2]);
    };
    BYTE c = 0;
    for (int i = 0; i < n; ++i, e += 5) {
        c = ControlAdr(ctx->trackTable[i]);
        e[0] = c;
        e[1] = ToBcd(static_cast<BYTE>(st.firstTrack + i));
        // No running address is needed: DrvC2WriteNewTrackDCut has replaced each written row's
        // `dataBlocks` with the address of its index 1. Rows must not be refilled before the
        // session is closed.
        msf(e + 2, static_cast<LONG>(ctx->trackTable[i].dataBlocks));
    }
    e[0] = c;
    e[1] = 0xA0;
    e[2] = ToBcd(static_cast<BYTE>(st.firstTrack));
    e += 5;
    e[0] = c;
    e[1] = 0xA1;
    e[2] = ToBcd(static_cast<BYTE>(st.firstTrack + ctx->trackIndex));
    e += 5;
    e[0] = c;
    e[1] = 0xA2;
    msf(e + 2, ctx->nextWriteAddress);
    const DWORD rc = C1CmdVendorC2(Cmd(ctx), list.data(), static_cast<WORD>(list.size()), 0);
    if (rc) return rc;
    return C1CmdVendorE3(Cmd(ctx), ctx->writeDescription.keepOpen == 0 ? 0x80 : 0);
}
}  // namespace

DWORD DrvC2WriteNewTrackDCut(DrvSffContext* ctx) {
    DWORD rc = NextTrackState(ctx);
    if (rc) return rc;
    C1State& st = St(ctx);
    SffTrackRow& r = ctx->trackTable[ctx->trackIndex];
    st.hostBlockSize = r.sourceBlockSize;
    if ((rc = C1SetTrackBlockFormat(ctx, r)) != 0) return rc;
    if ((rc = C1CmdVendorE4(Cmd(ctx))) != 0) return rc;
    SetupSectorFormat(ctx->writeDescription.writeMode, r.trackKind, SubMode(r), r.sourceBlockSize,
                      3);
    SetEncoderBuffer(ctx->workBuffer, ctx->workBufferSize);
    // The pre-gap area is announced and written first. The write address then stands at index 1,
    // from where the second area takes the rest.
    if ((rc = C2SendDCutArea(ctx, r.pregap, 1, 0)) != 0) return rc;
    if ((rc = C2WritePregap(ctx)) != 0) return rc;
    const LONG next = ctx->nextWriteAddress;
    // Not below 0: an address beyond the free blocks would wrap to a huge area.
    const DWORD rest = st.blocksExpected > static_cast<DWORD>(next)
                           ? st.blocksExpected - static_cast<DWORD>(next)
                           : 0;
    // The track's length is not known yet, so its area takes what is left: a limit of 300000 and a
    // start of 5000 give 295000 blocks. The result is kept and returned after the row and the
    // counter are set.
    rc = C2SendDCutArea(ctx, rest, 0, 1);
    // A written track's length field holds where its index 1 starts.
    r.dataBlocks = static_cast<DWORD>(next);
    ctx->trackBlocksWritten = 0;
    return rc;
}

DWORD DrvC2WriteContinueDCut(DrvSffContext* ctx, WORD count, BYTE* data, DWORD last) {
    bool first = false;
    DWORD rc = CheckWriting(ctx, &first);
    if (rc) return rc;
    ctx->writeState = kStateWriting;
    // The caller says through `last` which run ends the track, since no expected length exists to
    // compare with; that run goes out with flag 0.
    BYTE* encoded = EncodeRun(ctx, data, count, ctx->nextWriteAddress, Row(ctx).sourceBlockSize);
    if (!encoded) return kSffErrNoMemory;
    if ((rc = C1CmdWrite10(Cmd(ctx), static_cast<DWORD>(ctx->nextWriteAddress), count,
                           last ? 0 : 0x80, encoded)) != 0)
        return rc;
    ctx->nextWriteAddress += count;
    ctx->trackBlocksWritten += count;
    // As track-at-once writing: a data track's two run-out blocks follow its last write.
    if (last && IsData(Row(ctx))) ctx->nextWriteAddress += 2;
    return 0;
}

DWORD DrvC2EndSessionDCut(DrvSffContext* ctx) {
    DWORD rc = EndSessionState(ctx);
    if (rc) return rc;
    if ((rc = C1CmdVendorE4(Cmd(ctx))) != 0) return rc;
    // The TOC is built from the write address reached, so it can only be sent after the last track
    // is complete. An E4h comes before it and another ends the session.
    if ((rc = C2CloseDCutSession(ctx)) != 0) return rc;
    C1CheckDisc(ctx);
    return C1CmdVendorE4(Cmd(ctx));
}

// ---- Recover
// ----------------------------------------------------------------------------------------

DWORD DrvC1Recover(DrvSffContext* ctx) {
    // One terminating block (zeros) at the next write address.
    if (ctx->workBuffer)
        std::memset(ctx->workBuffer, 0, std::min<DWORD>(ctx->workBufferSize, 2352));
    // A single block with flag 0 ends the write that earlier runs left open with 80h.
    const DWORD rc =
        C1CmdWrite10(Cmd(ctx), static_cast<DWORD>(ctx->nextWriteAddress), 1, 0, ctx->workBuffer);
    if (ctx->writeSettings.testWrite) return rc;
    // The address moves past that block and two more. C1RecoverLayout uses the result both as the
    // limit of its areas and as the lead-out address. A test write stops before this, as it leaves
    // nothing on the disc to close.
    ctx->nextWriteAddress += 3;
    return C1RecoverLayout(ctx);
}

// ---- CD-R50S
// -----------------------------------------------------------------------------------------

DWORD DrvC1bGetDriveInfo(DrvSffContext* ctx, BYTE* record) {
    return FillDriveInfo(ctx, record, 11, 43, 0x100D40);
}
DWORD DrvC1bGetDriveInfo3(DrvSffContext* ctx, BYTE* record) {
    return FillDriveInfo3(ctx, record, 11, 11, 43, 0x100D40);
}
DWORD DrvC1bGetDriveSupportSpeed(DrvSffContext*, DWORD* writeSpeeds, DWORD* readSpeeds) {
    *writeSpeeds = 11;
    *readSpeeds = 11;
    return 0;
}
DWORD DrvC1bSetSpeed(DrvSffContext* ctx, DWORD speedCode) {
    return C1SetWriteSpeed(ctx, speedCode);
}

namespace {
// The layout start of the CD-R50S's track-by-track layout: index 0, the session's first track
// number and start. Kept in this drive's context, so that two drives of one loaded driver
// never share a layout position.
DWORD C1StartTrackLayout(DrvSffContext* ctx) {
    C1State& st = St(ctx);
    const DWORD rc = SetLayoutStart(ctx);
    if (rc) return rc;
    // The position starts with the session's first row. From here C1SendTrackLayout carries it on,
    // one row for each new track.
    st.layoutIndex = 0;
    st.layoutTrack = st.firstTrack;
    st.layoutAddress = st.sessionStart;
    return 0;
}

// E4h, then the pre-gap and track areas of the next track of the layout (as one track of the
// two-pass layout, without E1h); on success the layout moves to the track after it.
DWORD C1SendTrackLayout(DrvSffContext* ctx) {
    C1State& st = St(ctx);
    // No layout past the last row: it would be read beyond the track table.
    if (st.layoutIndex >= ctx->writeDescription.trackCount) return kErrWrongState;
    DWORD rc = C1CmdVendorE4(Cmd(ctx));
    if (rc) return rc;
    // The address is worked on in a copy, and the stored position moves only after both areas were
    // accepted. A failed call therefore leaves the layout at the same track.
    LONG address = st.layoutAddress;
    if ((rc = TrackAreas(ctx, ctx->trackTable[st.layoutIndex], st.layoutTrack, &address)) != 0)
        return rc;
    ++st.layoutIndex;
    ++st.layoutTrack;
    st.layoutAddress = address;
    return 0;
}
}  // namespace

DWORD DrvC1bStartSession(DrvSffContext* ctx) {
    DWORD rc = SessionStart(ctx, C1SetWriteSpeed);
    if (rc) return rc;
    if (ctx->writeDescription.trackCount > 0 && !IsData(ctx->trackTable[0])) {
        if ((rc = C1SetTrackBlockFormat(ctx, ctx->trackTable[0])) != 0) return rc;
        if ((rc = C1CmdTestUnitReady(Cmd(ctx))) != 0) return rc;
    }
    // Here a failed disc check ends the session start, unlike in DrvC2StartSession, where it is
    // ignored.
    if ((rc = C1CheckDisc(ctx)) != 0) return rc;
    return C1StartTrackLayout(ctx);
}

DWORD DrvC1bWriteNewTrack(DrvSffContext* ctx) {
    // The state is tested before the layout goes out, since C1SendTrackLayout sends commands and
    // advances the layout position. NextTrackState tests it again and makes the actual change.
    if (ctx->writeState != kStateSession && ctx->writeState != kStateTrackEnded)
        return kErrWrongState;
    DWORD rc = C1SendTrackLayout(ctx);
    if (rc) return rc;
    if ((rc = NextTrackState(ctx)) != 0) return rc;
    return PrepareTrack(ctx, 3, C2WritePregap);
}

DWORD C1ReloadDisc(DrvSffContext* ctx, bool load) {
    drvutil::SleepMs(500);
    if (!load) {
        // Removal is allowed first, because a locked drive refuses to eject. START STOP UNIT with
        // 2 opens the drive; the 3 used below loads the disc and starts it.
        C1CmdPreventAllow(Cmd(ctx), 0);
        return SffCmdStartStopUnit(Cmd(ctx), 2);
    }
    DWORD rc = SffCmdStartStopUnit(Cmd(ctx), 3);
    if (rc) return rc;
    // The drive is asked up to 120 times with a second between tries. ASC 3Ah, no medium, also
    // counts as finished, so a tray that came back empty does not use up the whole wait. After the
    // last try its error is returned.
    for (int i = 0; i < 120; ++i) {
        rc = DrvC1Ready(ctx);
        if (rc == 0 || FailedWithAsc(ctx, rc, 0x3A)) return 0;
        drvutil::SleepMs(1000);
    }
    return rc;
}

DWORD DrvC1bEndSession(DrvSffContext* ctx) {
    DWORD rc = EndSessionState(ctx);
    if (rc) return rc;
    if ((rc = C2CloseSession(ctx)) != 0) return rc;
    C1CheckDisc(ctx);
    if ((rc = C1CmdVendorE4(Cmd(ctx))) != 0) return rc;
    // The disc is ejected and loaded again after closing, which makes the drive read it afresh
    // with the new session. A failure to eject skips the loading.
    if ((rc = C1ReloadDisc(ctx, false)) != 0) return rc;
    return C1ReloadDisc(ctx, true);
}

DWORD DrvC1bEndSessionDO(DrvSffContext* ctx) {
    DWORD rc = EndSessionState(ctx);
    if (rc) return rc;
    C1CheckDisc(ctx);
    if ((rc = C1CmdVendorE4(Cmd(ctx))) != 0) return rc;
    // The same eject and reload as after track-at-once writing, but without a TOC being sent,
    // since that belongs to the start of a disc-at-once session.
    if ((rc = C1ReloadDisc(ctx, false)) != 0) return rc;
    return C1ReloadDisc(ctx, true);
}

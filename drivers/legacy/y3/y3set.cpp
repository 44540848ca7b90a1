// The Y3 command set; see y3set.h.
#include "drivers/legacy/y3/y3set.h"

#include <cstring>
#include <new>
#include <vector>

#include "drivers/core/cdsector.h"
#include "drivers/core/sff_records.h"
#include "drivers/core/mmccmd.h"
#include "drivers/core/scsicmd.h"
#include "drivers/core/sysutil.h"
#include "platform/base/byteorder.h"
#include "platform/scsi/sense.h"

using namespace legacy;

namespace legacy {
// Rows that narrow a first value stand ahead of the general row for it, as {2, 0x04, ...} before
// {2, -1, ...}, and the row with -1 in its first four columns comes last. Keep that order when
// adding rows.
const SenseRule kY3SenseRules[] = {
    {1, -1, -1, -1, 1, 104},      {2, 0x04, -1, -1, 2, 103},   {2, -1, -1, -1, 3, 101},
    {3, 0x0C, -1, 0x2A, 10, 102}, {3, -1, -1, -1, 4, 104},     {4, -1, -1, -1, 5, 104},
    {5, 0x10, 0x21, -1, 10, 102}, {5, -1, -1, -1, 6, 104},     {6, -1, -1, -1, 7, 103},
    {8, -1, -1, -1, 8, 103},      {11, -1, -1, -1, 9, 104},    {-1, -1, -1, -1, 12, 104},
};
// Taken from the array itself, so a new row needs no second edit here.
const size_t kY3SenseRuleCount = sizeof kY3SenseRules / sizeof kY3SenseRules[0];
}  // namespace legacy

namespace {

// Four header bytes and eight of block descriptor put the page at offset 12: list[14] is page byte
// 2, list[20] is page byte 8, and 56 bytes remain for the page. The functions below use both list
// offsets and a `page` pointer for the same bytes.
constexpr BYTE kPageLength = 68;  // MODE SENSE(6) list of page 05h: header, descriptor, page
// Room for 225 cue entries of 8 bytes.
constexpr DWORD kCueSheetBytes = 1800;

SffCommandBlock* Cmd(DrvSffContext* ctx) { return &ctx->command; }
const SffTrackRow& Row(const DrvSffContext* ctx) { return ctx->trackTable[ctx->trackIndex]; }

// The list must hold kPageLength bytes. It is cleared first, so bytes the drive does not return
// read as zero rather than as stack contents.
DWORD SensePage(DrvSffContext* ctx, BYTE* list) {
    std::memset(list, 0, kPageLength);
    return ScsiModeSense6(Cmd(ctx), 0x05, kPageLength, list);
}
// Sends back a list that SensePage filled. The first three header bytes have no use in MODE SELECT
// and are cleared in the caller's buffer; byte 3, the descriptor length, stays, so the block
// descriptor travels with the page.
DWORD SelectPage(DrvSffContext* ctx, BYTE* list) {
    list[0] = list[1] = list[2] = 0;
    return ScsiModeSelect6(Cmd(ctx), 0x10, kPageLength, list);
}

// Test writing on or off in page 05h, the rest of the page as the drive keeps it.
DWORD SwitchTestWrite(DrvSffContext* ctx, bool on) {
    BYTE list[kPageLength];
    DWORD rc = SensePage(ctx, list);
    if (rc) return rc;
    // The low nibble is the write type and is kept; the whole high nibble is replaced. With 0x42
    // in the byte, on gives 0x12 and off gives 0x02.
    list[14] = static_cast<BYTE>((list[14] & 0x0F) | (on ? 0x10 : 0));
    // The last four bytes lie beyond the 52 bytes of the standard page and go back as zeros.
    std::memset(list + 64, 0, 4);
    return SelectPage(ctx, list);
}

// Clears 34 bytes whatever `length` is, so the buffer must always have that size. In the answer,
// byte 2 holds the disc status (bits 0-1), the state of the last session (bits 2-3) and the
// erasable bit (10h); byte 3 is the first track, 4 the session count, 5 and 6 the first and last
// track of the last session, 8 the disc type.
DWORD DiscInfo(DrvSffContext* ctx, BYTE* info, WORD length = 34) {
    std::memset(info, 0, 34);
    return MmcReadDiscInformation(Cmd(ctx), length, info);
}
// Clears 28 bytes but asks for 24 by default, so the track size at byte 24 reads as zero unless
// the caller passes 28, as FactsOf does. Other fields used here: start at 8, next writable address
// at 12, free blocks at 16, packet size at 20.
DWORD TrackInfo(DrvSffContext* ctx, DWORD track, BYTE* info, WORD length = 24) {
    std::memset(info, 0, 28);
    return MmcReadTrackInformation(Cmd(ctx), 1, track, length, info);
}
// 0 is a blank disc, 1 an appendable one, 2 a complete one.
BYTE DiscStatus(const BYTE* info) { return info[2] & 3; }

// The address is signed because a disc-at-once session starts in the first pre-gap: -150 goes out
// as FFFFFF6Ah. `blockSize` must be the size the drive is set to, or the transfer length will not
// match the block count.
DWORD WriteBlocks(DrvSffContext* ctx, LONG address, WORD count, BYTE* data, DWORD blockSize) {
    BYTE cdb[10] = {0x2A};
    plat::PutBe32(cdb + 2, static_cast<DWORD>(address));
    plat::PutBe16(cdb + 7, count);
    return ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirOut2, data, count * blockSize);
}

// Fills one 8-byte cue sheet entry; the address goes into bytes 5 to 7 as minutes, seconds and
// frames. The caller moves its own pointer on by 8.
void PutCueEntry(BYTE* e, BYTE ctlAdr, BYTE track, BYTE index, BYTE form, BYTE scms, LONG address) {
    e[0] = ctlAdr;
    e[1] = track;
    e[2] = index;
    e[3] = form;
    e[4] = scms;
    LbaToMsf(address, e + 5, FALSE);
}

}  // namespace

// The one-line operations hand over to the functions shared by the legacy sets; those that depend
// on the drive model take it from g_PluginProfile, so this source itself names no model.
DWORD DrvY3Init(DrvSffContext* ctx) { return CommonInit(ctx, g_PluginProfile); }
DWORD DrvY3GetDriveInfo(DrvSffContext* ctx, BYTE* record) { return CommonGetDriveInfo(ctx, g_PluginProfile, record); }
DWORD DrvY3Ready(DrvSffContext* ctx) { return CommonReady(ctx); }
DWORD DrvY3Eject(DrvSffContext* ctx) { return CommonEject(ctx); }
DWORD DrvY3CtlEjectButton(DrvSffContext* ctx, DWORD lock) { return CommonCtlEjectButton(ctx, lock); }
DWORD DrvY3GetIOBlockSize(DrvSffContext* ctx, WORD* size) { return CommonGetIOBlockSize(ctx, size); }
DWORD DrvY3SetIOBlockSize(DrvSffContext* ctx, WORD size) { return CommonSetIOBlockSize(ctx, size); }
DWORD DrvDoDiagnostic(DrvSffContext* ctx) { return CommonDoDiagnostic(ctx); }
DWORD DrvY3Diagnostic(DrvSffContext* ctx, BYTE* out) { return CommonDiagnostic(ctx, out); }
DWORD DrvGetBuffSize(DrvSffContext* ctx, DWORD* size) { return CommonGetBuffSize(ctx, size); }
DWORD DrvY3GetDriveInfo3(DrvSffContext* ctx, BYTE* record) { return CommonGetDriveInfo3(ctx, g_PluginProfile, record); }
DWORD DrvY3GetDriveSupportSpeed(DrvSffContext*, DWORD* writeSpeeds, DWORD* readSpeeds) {
    return CommonGetDriveSupportSpeed(g_PluginProfile, writeSpeeds, readSpeeds);
}
DWORD DrvY3GetErrMsgStr(DrvSffContext* ctx, const SffErrorRecord* record, char* message, char* advice) {
    return CommonGetErrMsgStr(ctx, g_PluginProfile, record, message, advice);
}
DWORD DrvY3GetFreeAreaMultiSes(DrvSffContext* ctx, DWORD* blocks) {
    return FreeAreaLessReserve(ctx, DrvY3GetFreeArea, blocks);
}

// The codes are not speed factors: the values are kilobytes per second, with 176 for single speed,
// so code 8 asks for 706, which is 4x. Code 16 sets only the read speed, to 1056 (6x). A field
// left at FFFFh asks for the drive's maximum, which is what callers passing 255 rely on.
DWORD DrvY3SetSpeed(DrvSffContext* ctx, DWORD speedCode) {
    WORD read = 0xFFFF, write = 0xFFFF;
    switch (speedCode) {
        case 1: read = write = 176; break;
        case 2: read = write = 353; break;
        case 8: read = write = 706; break;
        case 16: read = 1056; break;
        default: break;
    }
    return MmcSetCdSpeed(Cmd(ctx), read, write);
}

// ---- Information ------------------------------------------------------------------------

DWORD DrvY3GetFreeArea(DrvSffContext* ctx, DWORD* blocks) {
    BYTE info[34], track[28];
    DWORD rc = DiscInfo(ctx, info);
    if (rc) return rc;
    *blocks = 0;
    // A complete disc has no open track to ask about, so the answer is the zero already stored.
    if (DiscStatus(info) == 2) return 0;
    // Track number FFh addresses the invisible track, the one that the next write would go to.
    rc = TrackInfo(ctx, 0xFF, track);
    if (rc) return rc;
    *blocks = plat::GetBe32(track + 16);
    return 0;
}

// A blank disc is all free area. Otherwise the size is the next writable address of the last track
// plus the free blocks: 100000 and 230000 give 330000. The free count goes to a local first, so a
// failure there leaves *blocks as it was.
DWORD DrvY3GetAllArea(DrvSffContext* ctx, DWORD* blocks) {
    BYTE info[34], track[28];
    DWORD rc = DiscInfo(ctx, info);
    if (rc) return rc;
    if (DiscStatus(info) == 0) return DrvY3GetFreeArea(ctx, blocks);
    rc = TrackInfo(ctx, info[6], track);
    if (rc) return rc;
    DWORD free = 0;
    rc = DrvY3GetFreeArea(ctx, &free);
    if (rc) return rc;
    *blocks = plat::GetBe32(track + 12) + free;
    return 0;
}

// Gives 0 for a blank disc, else the next writable address of the last track. Y3BuildCueSheet
// takes the 0 as its sign of a blank disc and starts at -150 instead.
DWORD DrvY3GetFirstWriteAddress(DrvSffContext* ctx, DWORD* address) {
    BYTE info[34], track[28];
    DWORD rc = DiscInfo(ctx, info);
    if (rc) return rc;
    *address = 0;
    if (DiscStatus(info) == 0) return 0;
    rc = TrackInfo(ctx, info[6], track);
    if (rc) return rc;
    *address = plat::GetBe32(track + 12);
    return 0;
}

// On an appendable disc the drive's count includes the session still to be written, so it is taken
// off: a count of 3 gives 2 with status 1, but 3 with status 2.
DWORD DrvY3GetNumSession(DrvSffContext* ctx, WORD* count) {
    BYTE info[34];
    const DWORD rc = DiscInfo(ctx, info);
    if (rc) return rc;
    *count = DiscStatus(info) == 0 ? 0 : static_cast<WORD>(info[4] - (DiscStatus(info) == 1 ? 1 : 0));
    return 0;
}

DWORD DrvY3GetNumTrack(DrvSffContext* ctx, WORD* count) {
    // Only the four-byte TOC header is read: byte 2 is the first track number, byte 3 the last.
    // First 1 and last 12 give 12; a last number of 0 is handled apart because the formula would
    // give 1 for 0 and 0.
    BYTE info[34], toc[4] = {};
    DWORD rc = DiscInfo(ctx, info);
    if (rc) return rc;
    *count = 0;
    if (DiscStatus(info) == 0) return 0;
    rc = ScsiReadToc(Cmd(ctx), 0, 0, 0, sizeof toc, toc);
    if (rc) return rc;
    *count = toc[3] == 0 ? 0 : static_cast<WORD>(toc[3] - toc[2] + 1);
    return 0;
}

DWORD DrvY3GetFirstTrackNo(DrvSffContext* ctx, WORD* first, WORD* last) {
    BYTE toc[4] = {};
    *first = *last = 0;
    // A TOC that cannot be read is not an error here: the caller gets 0 and 0 with a success code,
    // so it has to test the numbers.
    if (ScsiReadToc(Cmd(ctx), 0, 0, 0, sizeof toc, toc) != 0) return 0;
    *first = toc[2];
    *last = toc[3];
    return 0;
}

// A disc that cannot be queried counts as not rewritable; the return value is 0 in either case.
DWORD DrvY3IsRW(DrvSffContext* ctx, WORD* out) {
    BYTE info[34];
    *out = 0;
    if (DiscInfo(ctx, info) == 0 && (info[2] & 0x10)) *out = 1;
    return 0;
}

DWORD DrvY3IsPacket(DrvSffContext* ctx, WORD* out) {
    BYTE info[34], track[28];
    *out = 0;
    if (DiscInfo(ctx, info) != 0 || DiscStatus(info) == 0) return 0;
    DWORD last = info[6];
    // Unless the last session is complete (state 3), its last track is the one still open and is
    // left out of the search. The test for zero keeps the unsigned number from wrapping.
    if (((info[2] >> 2) & 3) != 3 && last > 0) --last;
    for (DWORD t = 1; t <= last; ++t) {
        // Bits 20h and 10h mark packet writing and fixed packets. A track whose query fails is
        // passed over and the search goes on.
        if (TrackInfo(ctx, t, track) == 0 && (track[6] & 0x30)) {
            *out = 1;
            break;
        }
    }
    return 0;
}

// ---- Reading ----------------------------------------------------------------------------

DWORD DrvY3Read(DrvSffContext* ctx, DWORD address, WORD count, BYTE* buffer) {
    // One silent retry: the first failure is dropped and the caller sees the result of the second
    // attempt.
    if (ScsiRead6Alt(Cmd(ctx), address, count, buffer) == 0) return 0;
    return ScsiRead6Alt(Cmd(ctx), address, count, buffer);
}

DWORD DrvY3ReadCDDA(DrvSffContext* ctx, DWORD type, DWORD address, WORD count, BYTE* buffer) {
    // One read job spans several calls: type 0 switches the drive to 2352-byte blocks and then
    // reads like type 1, type 1 reads on, and type 2 reads the last run and sets 2048 again once
    // that read has succeeded. A count of 0 with type 0 only does the switch.
    switch (type) {
        case 0: {
            const DWORD rc = ScsiSetBlockSize(Cmd(ctx), 2352);
            if (rc) return rc;
            [[fallthrough]];
        }
        case 1: return count == 0 ? 0 : ScsiReadCdda(Cmd(ctx), address, buffer, count, 0);
        case 2: {
            if (count == 0) return 0;
            const DWORD rc = ScsiReadCdda(Cmd(ctx), address, buffer, count, 0);
            return rc ? rc : ScsiSetBlockSize(Cmd(ctx), 2048);
        }
        default: return 0;
    }
}

DWORD DrvY3Verify(DrvSffContext* ctx, DWORD address, DWORD count) {
    // A count of 0 is the opening call, which sets raw block size; the later calls depend on it.
    if (count == 0) return CommonSetIOBlockSize(ctx, 2352);
    // A run larger than the conversion buffer would be read past its end.
    if (!ctx->workBuffer || ctx->workBufferSize < count * ctx->command.blockSize) return kSffErrNoMemory;
    // The blocks land in the conversion buffer and nobody looks at them; whether the drive could
    // read them is the whole result.
    return ScsiRead6Alt(Cmd(ctx), address, static_cast<WORD>(count), ctx->workBuffer);
}

// ---- Track at once ----------------------------------------------------------------------

DWORD DrvY3StartSession(DrvSffContext* ctx) {
    DWORD rc = EnterSession(ctx);
    if (rc) return rc;
    WORD tracks = 0;
    if ((rc = DrvY3GetNumTrack(ctx, &tracks)) != 0) return rc;
    // The new track follows those in the TOC: 3 tracks make this one number 4.
    ctx->trackNumber = tracks + 1u;
    // Must come before the page is read again below, since that edit keeps bit 10h, the test-write
    // bit, as it finds it.
    if ((rc = SwitchTestWrite(ctx, ctx->writeSettings.testWrite == 1)) != 0) return rc;
    if ((rc = DrvY3SetSpeed(ctx, ctx->writeSettings.speedCode)) != 0) return rc;
    BYTE list[kPageLength];
    if ((rc = SensePage(ctx, list)) != 0) return rc;
    // Write type 1 is track at once.
    list[14] = static_cast<BYTE>((list[14] & 0x10) | 1);
    // The top two bits tell whether another session may follow: both set when the disc is to stay
    // open, both clear otherwise.
    list[15] = static_cast<BYTE>((list[15] & 0x3F) | (ctx->writeDescription.keepOpen ? 0xC0 : 0));
    BYTE format = 0;
    // Only a session that begins with a data track takes its format from the disc type; one that
    // begins with audio keeps 00h.
    if (ctx->writeDescription.trackCount > 0 && ctx->trackTable[0].trackKind != 0) {
        const DWORD type = ctx->writeDescription.discType;
        format = type == 3 ? 0x10 : (type == 4 || type == 6) ? 0x20 : 0x00;
    }
    list[20] = format;
    list[19] = 0;
    // Page bytes 17 to 29 are the digits of the catalogue number; clearing them keeps a number
    // left in the drive off this disc.
    std::memset(list + 29, 0, 13);
    return SelectPage(ctx, list);
}

DWORD DrvY3WriteNewTrack(DrvSffContext* ctx) {
    const DWORD rc = EnterTrack(ctx);
    if (rc) return rc;
    const BYTE kind = Row(ctx).trackKind;
    // Only the block size is set here. Page 05h waits for the first DrvY3WriteContinue, where
    // SetUpTaoTrack compares this size with that of the source rows. 2048 and 2332 pair with the
    // block types 8 and 13 chosen there, so change them together.
    return CommonSetIOBlockSize(ctx, kind == 0 ? 2352 : kind == 1 ? 2048 : 2332);
}

namespace {
// Runs once per track, at its first write: fills page 05h from the track row, decides whether the
// incoming blocks need converting, and fetches the address to write to.
DWORD SetUpTaoTrack(DrvSffContext* ctx) {
    const SffTrackRow& row = Row(ctx);
    BYTE list[kPageLength];
    DWORD rc = SensePage(ctx, list);
    if (rc) return rc;
    BYTE* page = list + 12;
    // Keeps the two multi-session bits that DrvY3StartSession stored and rebuilds the rest from
    // the row.
    page[3] &= 0xC0;
    if (row.controlFlags & 0x08) page[3] |= 0x10 | 0x02;
    if (row.controlFlags & 0x20) page[3] |= 0x08;
    if (row.trackKind == 0) {
        page[4] = 0;
        // For audio the drive makes the pre-gap itself from this pause length, so no gap blocks
        // are written in this mode.
        plat::PutBe16(page + 14, row.pregap);
    } else {
        // Block type 8 is mode 1 with 2048 bytes, 13 is mode 2 with 2332 bytes.
        page[4] = row.trackKind == 1 ? 8 : 13;
        page[3] |= 0x04;
        plat::PutBe16(page + 14, 0);
    }
    std::memcpy(page + 33, row.isrc, 12);
    page[45] = 0;
    if ((rc = SelectPage(ctx, list)) != 0) return rc;
    LegacyState& st = State(ctx);
    // A raw block begins with 12 sync bytes and a 4-byte header, so the user part starts at 16.
    // For audio the offset has no effect, as equal sizes turn conversion off below.
    st.convertOffset = row.sourceBlockSize == 2352 ? 16 : 0;
    if (row.sourceBlockSize == ctx->command.blockSize) {
        // A zero convertFrom is what DrvY3WriteContinue tests to send the caller's data
        // unconverted. It must be reset for each track, or the setting of the one before would
        // carry over.
        st.convertFrom = st.convertTo = 0;
    } else {
        st.convertFrom = row.sourceBlockSize;
        st.convertTo = ctx->command.blockSize;
    }
    DWORD address = 0;
    if ((rc = DrvY3GetFirstWriteAddress(ctx, &address)) != 0) return rc;
    ctx->nextWriteAddress = static_cast<LONG>(address);
    return 0;
}
}  // namespace

DWORD DrvY3WriteContinue(DrvSffContext* ctx, WORD blocks, BYTE* data) {
    bool first = false;
    DWORD rc = CheckWriting(ctx, &first);
    if (rc) return rc;
    if (first) {
        // The state moves to writing only after the set-up has succeeded, so a failed set-up does
        // not pass for a started track.
        if ((rc = SetUpTaoTrack(ctx)) != 0) return rc;
        ctx->writeState = kStateWriting;
    }
    LegacyState& st = State(ctx);
    BYTE* source = data;
    if (st.convertFrom) {
        // A run larger than the conversion buffer would be converted past its end.
        if (!ctx->workBuffer || ctx->workBufferSize < DWORD(blocks) * st.convertTo) return kSffErrNoMemory;
        // Takes each source block of convertFrom bytes to convertTo bytes from convertOffset on:
        // raw 2352-byte mode 1 input leaves as bytes 16 to 2063 of each block. The caller's buffer
        // is not changed.
        const CdBlockLayout layout = {data, st.convertFrom, blocks, ctx->workBuffer, st.convertTo, st.convertOffset};
        ConvertBlockLayout(&layout);
        source = ctx->workBuffer;
    }
    rc = WriteBlocks(ctx, ctx->nextWriteAddress, blocks, source, ctx->command.blockSize);
    if (rc) return rc;
    // Address and count advance only after a successful write, so after a failure they still name
    // the run that was refused.
    ctx->nextWriteAddress += blocks;
    ctx->trackBlocksWritten += blocks;
    return 0;
}

DWORD DrvY3EndTrack(DrvSffContext* ctx) {
    const DWORD rc = EndTrackState(ctx);
    if (rc) return rc;
    return MmcSynchronizeCache(Cmd(ctx), FALSE);
}

DWORD DrvY3EndSession(DrvSffContext* ctx) {
    DWORD rc = EndSessionState(ctx);
    if (rc) return rc;
    const bool test = ctx->writeSettings.testWrite == 1;
    // Function 2 closes the session. After a test run nothing is on the disc to close, and the
    // long wait below is skipped as well.
    if (!test) MmcCloseTrackSession(Cmd(ctx), 0, 2, FALSE);
    const DWORD on = SwitchTestWrite(ctx, true);
    rc = SwitchTestWrite(ctx, false);
    if (!test) drvutil::SleepMs(10000);
    // The return value comes from the two page changes, the earlier failure first. Both are tried
    // in every case, and the page is left with test writing off if the second succeeds.
    return on ? on : rc;
}

// ---- Disc at once -----------------------------------------------------------------------

DWORD Y3BuildCueSheet(DrvSffContext* ctx, BYTE* sheet, DWORD* rc) {
    // Walks the track table once to check the size and once to write the entries: optional
    // catalogue number, lead-in, then for each track its optional ISRC, optional index 0 and index
    // 1, and last the lead-out. `address` runs along and gives each entry its time. The sheet must
    // hold kCueSheetBytes.
    const SffWriteDescription& d = ctx->writeDescription;
    *rc = 0;
    std::memset(sheet, 0, kCueSheetBytes);
    if (d.trackCount <= 0) {
        *rc = kErrUnsupportedMode;
        return 0;
    }
    DWORD start = 0;
    if ((*rc = DrvY3GetFirstWriteAddress(ctx, &start)) != 0) return 0;
    LONG address = start == 0 ? -150 : static_cast<LONG>(start);
    // The builder also sets where writing begins; DrvY3WriteNewTrackDO and DrvY3WriteContinueDO go
    // on from this address, so it has to run before them.
    ctx->nextWriteAddress = address;

    // `ctl` is the control nibble in the upper half of the byte, ready to be joined with the ADR
    // value; `form` is the data form of the track's main channel.
    struct Kind {
        BYTE ctl, form;
    };
    // Turns a row into control and data form, and clears *ok for a kind and block size that do not
    // go together. A mode 1 track of 2048-byte blocks gives 40h and form 10h; with flag 08h its
    // control becomes 60h.
    auto kindOf = [](const SffTrackRow& r, bool* ok) {
        Kind k = {0, 0};
        *ok = true;
        if (r.trackKind == 0) {
            k.ctl = static_cast<BYTE>(((r.controlFlags & 0x20) ? 0x80 : 0) | ((r.controlFlags & 0x10) ? 0x10 : 0));
        } else if (r.trackKind == 1 && (r.sourceBlockSize == 2048 || r.sourceBlockSize == 2352)) {
            k = {0x40, static_cast<BYTE>(r.sourceBlockSize == 2048 ? 0x10 : 0x11)};
        } else if (r.trackKind == 2 && (r.sourceBlockSize == 2336 || r.sourceBlockSize == 2352)) {
            k = {0x40, static_cast<BYTE>(r.sourceBlockSize == 2336 ? 0x20 : 0x21)};
        } else {
            *ok = false;
        }
        if (r.controlFlags & 0x08) k.ctl |= 0x20;
        return k;
    };
    // Entries the sheet will hold; a session that does not fit is refused.
    DWORD entries = 2 + (d.catalogNumber[0] ? 2 : 0);
    for (int i = 0; i < d.trackCount; ++i) {
        const SffTrackRow& r = ctx->trackTable[i];
        // Counts exactly what the second pass writes. 99 tracks with pre-gaps and a catalogue
        // number need 2 + 2 + 99 * 2 = 202 entries, 1616 bytes, and fit; with an ISRC on each
        // there would be 400 entries, 3200 bytes, and the sheet is refused. A new kind of entry
        // must be added to this sum too.
        entries += (r.isrc[0] ? 2 : 0) + ((r.pregap || r.pregapExtra) ? 1 : 0) + 1;
    }
    if (entries * 8 > kCueSheetBytes) {
        *rc = kErrUnsupportedMode;
        return 0;
    }
    BYTE* e = sheet;
    // The 13 digits take two entries, 7 in the first and 6 in the second; the last byte stays zero
    // from the clearing above.
    if (d.catalogNumber[0]) {
        e[0] = 0x02;
        std::memcpy(e + 1, d.catalogNumber, 7);
        e[8] = 0x02;
        std::memcpy(e + 9, d.catalogNumber + 7, 6);
        e += 16;
    }
    bool ok = true;
    const Kind first = kindOf(ctx->trackTable[0], &ok);
    if (!ok) {
        *rc = kErrUnsupportedMode;
        return 0;
    }
    PutCueEntry(e, static_cast<BYTE>(first.ctl | 1), 0, 0, 0, 0, -150);
    e += 8;
    Kind last = first;
    for (int i = 0; i < d.trackCount; ++i) {
        const SffTrackRow& r = ctx->trackTable[i];
        last = kindOf(r, &ok);
        if (!ok) {
            *rc = kErrUnsupportedMode;
            return 0;
        }
        const BYTE number = static_cast<BYTE>(d.firstTrackNumber + i);
        const BYTE scms = (r.controlFlags & 0x08) ? 0x80 : 0;
        if (r.isrc[0]) {
            // ADR 3 marks an ISRC entry. Its 12 characters are split into 6 and 6, each half after
            // the control byte and the track number.
            e[0] = static_cast<BYTE>(last.ctl | 3);
            e[1] = number;
            std::memcpy(e + 2, r.isrc, 6);
            e[8] = static_cast<BYTE>(last.ctl | 3);
            e[9] = number;
            std::memcpy(e + 10, r.isrc + 6, 6);
            e += 16;
        }
        if (r.pregap || r.pregapExtra) {
            PutCueEntry(e, static_cast<BYTE>(last.ctl | 1), number, 0, last.form, scms, address);
            e += 8;
            // Index 1 follows the whole pre-gap. On a blank disc with a first pre-gap of 150,
            // index 0 stands at -150 and index 1 at 0; with 1000 blocks and no post-gap the next
            // track then begins at 1000.
            address += static_cast<LONG>(r.pregap + r.pregapExtra);
        }
        PutCueEntry(e, static_cast<BYTE>(last.ctl | 1), number, 1, last.form, scms, address);
        e += 8;
        address += static_cast<LONG>(r.dataBlocks + r.postgap);
    }
    // The lead-out, track AAh, starts where the last track ends and carries that track's control
    // bits.
    PutCueEntry(e, static_cast<BYTE>(last.ctl | 1), 0xAA, 1, 0, 0, address);
    e += 8;
    return static_cast<DWORD>(e - sheet);
}

DWORD DrvY3StartSessionDO(DrvSffContext* ctx) {
    // In another state the call does nothing and still returns 0.
    if (ctx->writeState != kStateOpened) return 0;
    EnterSession(ctx);
    ctx->trackNumber = static_cast<DWORD>(ctx->writeDescription.firstTrackNumber);
    DWORD rc = SwitchTestWrite(ctx, ctx->writeSettings.testWrite == 1);
    if (rc) return rc;
    if ((rc = DrvY3SetSpeed(ctx, ctx->writeSettings.speedCode)) != 0) return rc;
    BYTE list[kPageLength];
    if ((rc = SensePage(ctx, list)) != 0) return rc;
    // Write type 2 is session at once; the test-write bit set just before is kept.
    list[14] = static_cast<BYTE>((list[14] & 0x10) | 2);
    list[15] &= 0x3F;
    BYTE blockType = 0, format = 0;
    // The disc type picks block type and session format together. Types not listed, audio among
    // them, use raw 2352-byte blocks (0) and format 00h.
    switch (ctx->writeDescription.discType) {
        case 3: blockType = 9, format = 0x10; break;
        case 4:
        case 6: blockType = 9, format = 0x20; break;
        case 5: blockType = 8, format = 0x00; break;
        default: break;
    }
    list[16] = blockType;
    list[20] = format;
    list[19] = 0;
    std::memset(list + 29, 0, 13);
    std::memset(list + 64, 0, 4);
    // The page goes out before the cue sheet, because the drive accepts a sheet only in
    // session-at-once mode.
    if ((rc = SelectPage(ctx, list)) != 0) return rc;
    BYTE* sheet = new (std::nothrow) BYTE[kCueSheetBytes];
    if (!sheet) return kSffErrNoMemory;
    const DWORD length = Y3BuildCueSheet(ctx, sheet, &rc);
    // A failed build leaves its code in rc; then the sheet is neither copied nor sent, and only
    // the buffer is released.
    if (rc == 0) {
        CopyCueSheetToCaller(ctx, sheet, length);
        rc = MmcSendCueSheet(Cmd(ctx), length, sheet);
    }
    delete[] sheet;
    return rc;
}

DWORD DrvY3WriteNewTrackDO(DrvSffContext* ctx) {
    DWORD rc = EnterTrack(ctx);
    if (rc) return rc;
    const SffTrackRow& row = Row(ctx);
    BYTE list[kPageLength];
    if ((rc = SensePage(ctx, list)) != 0) return rc;
    BYTE* page = list + 12;
    // Rebuilds the track bits of the byte; the multi-session bits stay as DrvY3StartSessionDO left
    // them.
    page[3] &= 0xC0;
    if (row.controlFlags & 0x08) page[3] |= 0x02;
    WORD length = 2352;
    if (row.trackKind == 0) {
        page[4] = 0;
        plat::PutBe16(page + 14, row.pregap);
        if (row.controlFlags & 0x10) page[3] |= 0x01;
        if (row.controlFlags & 0x20) page[3] |= 0x08;
    } else {
        // Raw data blocks use block type 0 just as audio does; the data bit set below tells the
        // two apart.
        if (row.sourceBlockSize == 2352) {
            page[4] = 0;
        } else if (row.trackKind == 1 && row.sourceBlockSize == 2048) {
            length = 2048, page[4] = 8;
        } else if (row.trackKind == 2 && row.sourceBlockSize == 2336) {
            length = 2336, page[4] = 9;
        } else {
            return kErrUnsupportedMode;
        }
        page[3] |= 0x04;
        plat::PutBe16(page + 14, 0);
    }
    // Bytes 9 to 11 of the list are the block length in the descriptor, so one MODE SELECT changes
    // block size and page together.
    plat::PutBe24(list + 9, length);
    if ((rc = SelectPage(ctx, list)) != 0) return rc;
    // The size went to the drive in the list above and not through CommonSetIOBlockSize, so the
    // command block is brought into line by hand, and only once the drive has accepted it.
    ctx->command.blockSize = length;
    // The pre-gap as zero blocks of the track's own block size, both counts for every track:
    // the cue sheet starts the session at -150 with the first track's pre-gap, so leaving the
    // first track's first count unwritten would shift its data into the pre-gap and every
    // later track off its cue-sheet address.
    const DWORD counts[2] = {row.pregap, row.pregapExtra};
    // Counted in the largest block size, so a run fits for the smaller ones too: a 65536-byte
    // buffer gives 27 blocks.
    const DWORD perRun = ctx->workBufferSize / 2352;
    for (DWORD count : counts) {
        if (count && (!ctx->workBuffer || perRun == 0)) return kSffErrNoMemory;
        if (count) std::memset(ctx->workBuffer, 0, ctx->workBufferSize);
        while (count) {
            const WORD n = static_cast<WORD>(count < perRun ? count : (perRun > 0xFFFF ? 0xFFFF : perRun));
            if ((rc = WriteBlocks(ctx, ctx->nextWriteAddress, n, ctx->workBuffer, length)) != 0) return rc;
            // Moves the address through the gap to the track's index 1. The gap blocks are not
            // added to trackBlocksWritten, which DrvY3EndTrackDO compares with data and post-gap
            // alone.
            ctx->nextWriteAddress += n;
            count -= n;
        }
    }
    return 0;
}

DWORD DrvY3WriteContinueDO(DrvSffContext* ctx, WORD blocks, BYTE* data) {
    bool first = false;
    DWORD rc = CheckWriting(ctx, &first);
    if (rc) return rc;
    ctx->writeState = kStateWriting;
    // Nothing is converted in this mode: the data must come in the block size that
    // DrvY3WriteNewTrackDO chose for the row.
    rc = WriteBlocks(ctx, ctx->nextWriteAddress, blocks, data, ctx->command.blockSize);
    if (rc) return rc;
    ctx->nextWriteAddress += blocks;
    ctx->trackBlocksWritten += blocks;
    return 0;
}

DWORD DrvY3EndTrackDO(DrvSffContext* ctx) {
    const DWORD rc = EndTrackState(ctx);
    if (rc) return rc;
    const SffTrackRow& row = Row(ctx);
    // The cue sheet gave the track this many blocks, so any other count would put the following
    // tracks off their addresses. With 1000 data blocks and a post-gap of 150, exactly 1150 must
    // have been written.
    return ctx->trackBlocksWritten == row.dataBlocks + row.postgap ? 0 : kErrWrongState;
}

DWORD DrvY3EndSessionDO(DrvSffContext* ctx) {
    DWORD rc = EndSessionState(ctx);
    if (rc) return rc;
    // No close command is needed: the cue sheet already describes the lead-out, and emptying the
    // cache lets the drive finish the session.
    rc = MmcSynchronizeCache(Cmd(ctx), FALSE);
    if (rc && ctx->writeSettings.testWrite == 1) return SwitchTestWrite(ctx, false);
    return rc;
}

DWORD DrvY3Recover(DrvSffContext* ctx) {
    // The closing operations of both write modes, handed to the shared recovery; the order of the
    // four follows RecoverOps.
    static const RecoverOps ops = {DrvY3EndTrack, DrvY3EndSession, DrvY3EndTrackDO, DrvY3EndSessionDO};
    return RecoverSkeleton(ctx, ops);
}

// ---- Real track length ------------------------------------------------------------------

DWORD Y3FindTrackEndBySubcode(DrvSffContext* ctx, DWORD track, DWORD start, DWORD end, DWORD* length) {
    // Searches windows of 80 blocks from the end of the track backwards, in runs of 10. Each block
    // comes as 2352 bytes of audio and 16 of Q sub-channel, hence 2368. *length is written only on
    // a match, so the caller must store a fallback first; a failed allocation also returns 0.
    constexpr DWORD kBlock = 2368, kRun = 10, kWindow = 80;
    BYTE* buffer = new (std::nothrow) BYTE[kRun * kBlock];
    if (!buffer) return 0;
    CommonSetIOBlockSize(ctx, kBlock);
    // Signed on purpose: with a start near 0 the last step takes windowEnd below zero and ends the
    // loop, where an unsigned value would wrap. An end of 1000 gives the windows 921 to 1000, 841
    // to 920 and so on.
    for (LONG windowEnd = static_cast<LONG>(end); windowEnd >= static_cast<LONG>(start); windowEnd -= kWindow) {
        if (g_PluginProfile.olderCore && windowEnd <= 78) continue;
        LONG from = windowEnd - static_cast<LONG>(kWindow) + 1;
        if (from < static_cast<LONG>(start)) from = static_cast<LONG>(start);
        bool found = false;
        for (LONG at = from; at <= windowEnd; at += kRun) {
            // The last run is shorter when the window was cut at the track start.
            const DWORD n = static_cast<DWORD>(windowEnd - at + 1) < kRun ? static_cast<DWORD>(windowEnd - at + 1) : kRun;
            // At the drive's own block size (the change refused) a run may not fit.
            if (!ScsiBlocksFit(Cmd(ctx), n, kRun * kBlock) ||
                MmcReadCd(Cmd(ctx), 0, static_cast<DWORD>(at), n, 0x10, 0, 2, buffer) != 0)
                continue;
            for (DWORD i = 0; i < n; ++i) {
                const BYTE* q = buffer + i * kBlock + 2352;
                // Q byte 1 is the track number in BCD and byte 2 the index; index 0 is a pre-gap
                // and does not count. The scan goes upwards without stopping, so the highest
                // matching block of the window sets the length: start 1000 with a match at 5003
                // gives 4004.
                if (FromBcd(q[1]) == track && q[2] != 0) {
                    *length = static_cast<DWORD>(at) + i - start + 1;
                    found = true;
                }
            }
        }
        // Checked after the whole window, since a later run may hold a higher match.
        if (found) break;
    }
    delete[] buffer;
    return 0;
}

DWORD DrvY3GetRealTrackLength(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD start, DWORD end, DWORD* length) {
    DrvY3SetSpeed(ctx, 255);
    *length = end - start + 1;
    // Mode 15, the value TrackRecord gives an audio track, is measured by sub-channel; other modes
    // by the last raw block that can be read. If the sub-channel scan finds nothing, the full
    // range stored above stands.
    if (mode == 15) {
        Y3FindTrackEndBySubcode(ctx, track, start, end, length);
    } else {
        CommonSetIOBlockSize(ctx, 2352);
        *length = FindLastReadableBlock(ctx, start, end) - start + 1;
    }
    // Both ways change the block size, so 2048 is set again before returning.
    CommonSetIOBlockSize(ctx, 2048);
    return 0;
}

// ---- Media check and repair -------------------------------------------------------------

namespace {
// Flags: 4 blank, 8 complete or packet written, 2 last session incomplete, 1 last track damaged.
// `info` and `last` are handed out for DrvY3MediaRepair; on a blank or complete disc `last` is not
// touched, so a caller that reads it must clear it first.
DWORD CheckMedium(DrvSffContext* ctx, DWORD* flags, BYTE* info, BYTE* last) {
    *flags = 0;
    DWORD rc = DrvY3Ready(ctx);
    if (rc) return rc;
    if ((rc = DiscInfo(ctx, info)) != 0) return rc;
    if (DiscStatus(info) == 0) {
        *flags = 4;
        return 0;
    }
    if (DiscStatus(info) == 2) {
        *flags = 8;
        return 0;
    }
    BYTE answer[28];
    std::memset(last, 0, 28);
    // Asks track after track until the drive refuses one, which leaves the record of the highest
    // known track in `last`.
    for (DWORD t = 1; t <= 98; ++t) {
        if (TrackInfo(ctx, t, answer) != 0) break;
        std::memcpy(last, answer, 28);
    }
    if (((info[2] >> 2) & 3) == 1) *flags |= 2;
    if (last[5] & 0x20) *flags |= 1;
    // Assigned, not added: a packet-written track drops the bits 1 and 2, so the repair closes
    // nothing on such a disc.
    if (last[6] & 0x30) *flags = 8;
    return 0;
}
}  // namespace

DWORD DrvY3MediaCheck(DrvSffContext* ctx, DWORD* flags) {
    BYTE info[34], last[28];
    return CheckMedium(ctx, flags, info, last);
}

DWORD DrvY3MediaRepair(DrvSffContext* ctx) {
    // `last` starts as zeros because CheckMedium returns early for a blank or complete disc, and
    // the page below is built from it in any case.
    BYTE info[34], last[28] = {};
    DWORD flags = 0;
    DWORD rc = CheckMedium(ctx, &flags, info, last);
    if (rc) return rc;
    if ((rc = DrvY3SetSpeed(ctx, 2)) != 0) return rc;
    BYTE list[kPageLength];
    if ((rc = SensePage(ctx, list)) != 0) return rc;
    BYTE* page = list + 12;
    const BYTE dataMode = last[6] & 0x0F;
    // Track at once with test writing off.
    page[2] = 1;
    // Allows a further session and copies the track mode and copy bit of the damaged track; the
    // damage bit (20h) is masked out.
    page[3] = static_cast<BYTE>(0xC0 | (last[5] & 0x1F));
    page[4] = dataMode == 2 ? 13 : dataMode == 15 ? 0 : 8;
    page[5] = page[6] = page[7] = page[9] = 0;
    // Keeps a known disc type. Any other value, such as FFh for an undefined one, falls back to
    // the data mode: 20h for mode 2, else 00h.
    page[8] = (info[8] == 0x00 || info[8] == 0x10 || info[8] == 0x20) ? info[8] : dataMode == 2 ? 0x20 : 0x00;
    std::memset(page + 16, 0, 13);
    std::memset(page + 32, 0, 12);
    if ((rc = SelectPage(ctx, list)) != 0) return rc;
    // The track has to be closed before the session that contains it, and either failure returns
    // at once. When neither bit is set, only the page and the speed have changed.
    if ((flags & 1) && (rc = MmcCloseTrackSession(Cmd(ctx), last[2], 1, FALSE)) != 0) return rc;
    if ((flags & 2) && (rc = MmcCloseTrackSession(Cmd(ctx), 0, 2, FALSE)) != 0) return rc;
    return DrvY3SetSpeed(ctx, 255);
}

// ---- Medium and track records ---------------------------------------------------------

namespace {

// The catalogue number by READ SUB-CHANNEL format 2; empty when the disc carries none.
DWORD ReadCatalogue(DrvSffContext* ctx, char* out) {
    // `out` takes exactly 13 digits with no terminator, and is cleared first so that a failure
    // also reads as empty. Bit 80h of byte 8 says that the number after it is valid.
    BYTE q[24] = {};
    std::memset(out, 0, 13);
    const DWORD rc = ScsiReadSubChannel(Cmd(ctx), q, sizeof q, 2, 0, 0x40, 0);
    if (rc == 0 && (q[8] & 0x80)) std::memcpy(out, q + 9, 13);
    return rc;
}

// The ISRC of a track by READ SUB-CHANNEL format 3, when its valid bit is set.
void ReadIsrc(DrvSffContext* ctx, DWORD track, char* out) {
    // Unlike ReadCatalogue this leaves `out` alone when there is no valid code, so the caller's
    // buffer should be cleared beforehand. 12 characters are stored, without a terminator.
    BYTE q[24] = {};
    if (ScsiReadSubChannel(Cmd(ctx), q, sizeof q, 3, 0, 0x40, static_cast<BYTE>(track)) == 0 && (q[8] & 0x80))
        std::memcpy(out, q + 9, 12);
}

// The data mode of a data track from the mode byte of its first raw block: 1 or 2.
BYTE DataModeOf(DrvSffContext* ctx, DWORD start) {
    const WORD saved = ctx->command.blockSize;
    std::vector<BYTE> raw(2352);
    CommonSetIOBlockSize(ctx, 2352);
    // A refused change leaves the drive's own block size, which the block may not fit.
    const DWORD rc = ScsiBlocksFit(Cmd(ctx), 1, raw.size()) ? ScsiRead6Alt(Cmd(ctx), start, 1, raw.data())
                                                            : kErrUnsupportedMode;
    CommonSetIOBlockSize(ctx, saved);
    // Byte 15 follows the 12 sync bytes and the 3 address bytes. Whatever is not a readable 1
    // counts as mode 2, a failed read included.
    return rc == 0 && raw[15] == 1 ? 1 : 2;
}

struct TrackFacts {
    DWORD start = 0, length = 0, free = 0, packet = 0;
    BYTE session = 0, modeNibble = 0, dataMode = 0;  // data mode 0 audio, 1, 2
    bool data = false;
};

// Start, length, session and data mode of a track. A track the drive does not know (sense
// 3/11h) gives zeros and the failure.
DWORD FactsOf(DrvSffContext* ctx, DWORD track, TrackFacts& f) {
    BYTE toc[12] = {}, ti[28] = {};
    DWORD rc = ScsiReadToc(Cmd(ctx), 0, 0, 0, 4, toc);
    if (rc) return rc;
    // Saved now because later TOC reads reuse the buffer.
    const BYTE lastTrack = toc[3];
    // Asks for all 28 bytes: the track size used below lies in the last four.
    rc = TrackInfo(ctx, track, ti, 28);
    if (rc) return rc;
    f.start = plat::GetBe32(ti + 8);
    f.session = ti[3];
    f.modeNibble = ti[5] & 0x0F;
    f.free = plat::GetBe32(ti + 16);
    f.packet = plat::GetBe32(ti + 20);
    if (track == lastTrack) {
        if ((rc = ScsiReadToc(Cmd(ctx), 0, 0xAA, 0, sizeof toc, toc)) != 0) return rc;
        // The last track ends at the lead-out (track AAh): a lead-out at 200000 and a start at
        // 150000 give 50000.
        f.length = plat::GetBe32(toc + 8) - f.start;
    } else {
        // The track's size field: its next-writable field less the start would be the plain
        // form, but a closed track reports no next writable address (0), which gives a length
        // of minus its start.
        f.length = plat::GetBe32(ti + 24);
    }
    f.data = ti[5] & 0x04;
    if (f.data) {
        if ((rc = ScsiReadToc(Cmd(ctx), 0, static_cast<BYTE>(track), 0, sizeof toc, toc)) != 0) return rc;
        // For a data track the start from the TOC replaces the drive's track start, and the mode
        // is read from the block there. The length was worked out before this and is not adjusted.
        f.start = plat::GetBe32(toc + 8);
        f.dataMode = DataModeOf(ctx, f.start);
    }
    return 0;
}

// Reads r->requestFlags, so a caller that clears the record has to put them back first.
DWORD TrackRecord(DrvSffContext* ctx, WORD track, SffTrackInfo3* r, bool isrc) {
    TrackFacts f;
    DWORD rc = FactsOf(ctx, track, f);
    if (rc) return rc;
    r->trackNumber = track;
    r->trackStart = f.start;
    r->trackLength = f.length;
    r->sessionNumber = f.session;
    r->trackModeNibble = f.modeNibble;
    r->freeBlocks = f.free;
    r->fixedPacketSize = f.packet;
    r->layoutCode = 15;
    BYTE toc[6] = {};
    if ((rc = ScsiReadToc(Cmd(ctx), 0, static_cast<BYTE>(track), 0, sizeof toc, toc)) != 0) return rc;
    r->adr = toc[5] >> 4;
    r->control = toc[5] & 0x0F;
    // 15 stands for audio, which keeps it apart from the data modes 1 and 2.
    r->dataMode = f.data ? f.dataMode : 15;
    if (isrc && !f.data && !(r->requestFlags & kSffTrackNoIsrc)) {
        drvutil::SleepMs(500);
        ReadIsrc(ctx, track, r->isrc);
    }
    return 0;
}

DWORD MediaRecord2(DrvSffContext* ctx, SffMediaInfo2* record, bool erasable) {
    // Kept aside because the copy into `head` at the end may overwrite it.
    const BYTE request = record->requestFlags;
    SffMediaInfo3 r = {};
    BYTE info[34];
    DWORD rc = DiscInfo(ctx, info);
    if (rc) return rc;
    r.recordValid = 1;
    // Whatever the name suggests, this is 1 for a disc that is not complete and 0 for a complete
    // one; MediaRecord3 stores the same.
    r.noFreeSpace = DiscStatus(info) != 2 ? 1 : 0;
    r.mediumPresent = 1;
    const DWORD sessions = info[4] - (DiscStatus(info) == 1 ? 1u : 0u);
    r.multiSession = sessions > 1 ? 1 : 0;
    if (erasable && DiscStatus(info) == 2) r.rewritable = (info[2] & 0x10) ? 1 : 0;
    // A catalogue read that fails ends this record with its error, while MediaRecord3 merely
    // leaves out its flag.
    if (!(request & kSffMediaNoCatalog) && (rc = ReadCatalogue(ctx, r.mediaCatalogNumber)) != 0) return rc;
    if ((rc = DiscInfo(ctx, info)) != 0) return rc;
    if (info[8] == 0x20) {
        r.discKind = 2;
    } else if (info[8] == 0x10) {
        r.discKind = 3;
    } else if (info[8] == 0x00) {
        BYTE ti[28];
        // Disc type 00h covers audio and mode 1 alike; the data bit of the first track decides.
        // The 19 bytes asked for include it at byte 5.
        if (TrackInfo(ctx, info[3], ti, 19) == 0 && (ti[5] & 0x04)) r.discKind = 1;
    }
    std::memcpy(record->head, &r, sizeof record->head);
    record->requestFlags = request;
    record->reserved51 = 0;
    return 0;
}

DWORD MediaRecord3(DrvSffContext* ctx, SffMediaInfo3* r, bool erasable, bool isrc) {
    const BYTE request = r->requestFlags;
    std::memset(r, 0, sizeof *r);
    r->requestFlags = request;
    BYTE info[34];
    // Nine bytes are enough: the disc type at byte 8 is the last field used.
    DWORD rc = DiscInfo(ctx, info, 9);
    if (rc) return rc;
    r->recordValid = 1;
    r->noFreeSpace = DiscStatus(info) != 2 ? 1 : 0;
    r->mediumPresent = 1;
    if (erasable) r->rewritable = (info[2] & 0x10) ? 1 : 0;
    if ((rc = DrvY3GetAllArea(ctx, &r->totalBlocks)) != 0) return rc;
    if ((rc = DrvY3GetFreeArea(ctx, &r->freeBlocks)) != 0) return rc;
    if (DiscStatus(info) != 0) {
        r->writable = DiscStatus(info) == 2 ? 1 : 0;
        const BYTE lastState = (info[2] >> 2) & 3;
        // An empty last session (state 0) is in the drive's count but holds nothing: 3 becomes 2.
        r->sessionCount = static_cast<WORD>(info[4] - (lastState == 0 ? 1 : 0));
        // From the first track of the disc to the last track of the last session. If that session
        // is not complete its final track is still to be written: tracks 1 to 13 give 12. The
        // clamp below covers a count that would drop under zero.
        int tracks = info[6] - info[3] + 1;
        if (lastState != 3) {
            --tracks;
            r->lastSessionOpen = 1;
        }
        r->recordedTrackCount = static_cast<WORD>(tracks < 0 ? 0 : tracks);
        r->resultFlags |= 1;  // the optional item: nothing to report on this set
        // The catalogue's bit tells that the read was done; a disc without a number reads as
        // an empty one.
        if (!(request & kSffMediaNoCatalog) && ReadCatalogue(ctx, r->mediaCatalogNumber) == 0)
            r->resultFlags |= kSffMediaHasCatalog;
        if (info[8] == 0x10) {
            r->discKind = 3;
        } else if (info[8] == 0x20) {
            r->discKind = 2;
        } else {
            // The track records of the disc's tracks; the data mode of the last session's first
            // track decides.
            for (WORD track = 1; track <= r->recordedTrackCount; ++track) {
                SffTrackInfo3 t = {};
                t.requestFlags = 14;
                // Every track record is read, but only the one numbered info[5] sets the kind; a
                // track that fails is skipped.
                if (TrackRecord(ctx, track, &t, isrc) == 0 && track == info[5])
                    r->discKind = t.dataMode == 1 ? 1 : t.dataMode == 2 ? 2 : 0;
            }
        }
    }
    // Also reached for a blank disc, whose record then has just the areas and the basic flags.
    r->resultFlags |= kSffMediaComplete;
    return 0;
}

}  // namespace

DWORD DrvY3GetMediaInfo(DrvSffContext* ctx, SffMediaInfo* record) {
    BYTE info[34];
    const DWORD rc = DiscInfo(ctx, info);
    if (rc) return rc;
    record->status = DiscStatus(info) == 2 ? 1 : 2;
    // A failed catalogue read is ignored here; the number is then left empty.
    if (!(record->requestFlags & kSffMediaNoCatalog)) ReadCatalogue(ctx, record->mediaCatalogNumber);
    return 0;
}

// The Y3 forms do not report whether a disc is rewritable but do read ISRCs; the Y5 forms further
// down are the other way round.
DWORD DrvY3GetMediaInfo2(DrvSffContext* ctx, SffMediaInfo2* record) { return MediaRecord2(ctx, record, false); }
DWORD DrvY3GetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* record) { return MediaRecord3(ctx, record, false, true); }

DWORD DrvY3GetTrackInfo(DrvSffContext* ctx, WORD track, SffTrackInfo* record) {
    TrackFacts f;
    const DWORD rc = FactsOf(ctx, track, f);
    if (rc) {
        // Sense 3/11h, an unrecovered read error, clears start, length and kind, yet the error is
        // still returned. After any other failure the record is unchanged.
        if (rc == kSffErrCheckCondition && plat::scsi::SenseKey(ctx->command.senseBuffer) == 3 &&
            plat::scsi::SenseAsc(ctx->command.senseBuffer) == 0x11)
            record->trackStart = record->trackLength = record->trackKind = 0;
        return rc;
    }
    record->trackStart = f.start;
    record->trackLength = f.length;
    record->sessionNumber = f.session;
    record->trackKind = f.data ? f.dataMode : 0;
    if (!(record->requestFlags & kSffTrackNoIsrc)) ReadIsrc(ctx, track, record->isrc);
    return 0;
}

DWORD DrvY3GetTrackInfo2(DrvSffContext* ctx, WORD track, SffTrackInfo3* record) {
    return TrackRecord(ctx, track, record, true);
}

DWORD DrvY3GetTrackInfo3(DrvSffContext* ctx, WORD track, SffTrackInfo3* record) {
    const BYTE request = record->requestFlags;
    std::memset(record, 0, sizeof *record);
    // TrackRecord tests these flags for the ISRC, so they are restored before the call.
    record->requestFlags = request;
    return TrackRecord(ctx, track, record, true);
}

DWORD DrvGetSessionInfo(DrvSffContext* ctx, SffMediaInfo* record) {
    BYTE toc[12] = {};
    const DWORD rc = ScsiReadToc(Cmd(ctx), 0, 0, 0x40, sizeof toc, toc);
    if (rc) return rc;
    // With format 40h, multi-session information, byte 6 is the first track of the last complete
    // session.
    record->status = toc[6];
    if (record->requestFlags & 1) return 0;
    return ReadCatalogue(ctx, record->mediaCatalogNumber);
}

DWORD DrvY3ReadEx(DrvSffContext* ctx, DWORD type, DWORD address, DWORD count, BYTE* buffer, DWORD hostBlockSize,
                  DWORD subMode) {
    LegacyState& st = State(ctx);
    // Type 0 opens the raw read, type 1 reads and type 2 closes it. Type 1 works in the buffer
    // kept in LegacyState, so the opening call has to come first.
    switch (type) {
        case 0: return OpenRawRead(ctx, count, hostBlockSize, subMode);
        case 1: {
            if (count == 0 || !buffer) return 0;
            if (const DWORD refused = CheckRawRead(ctx, count)) return refused;
            DWORD got = count;
            DWORD rc = ScsiRead10(Cmd(ctx), address, static_cast<WORD>(count), st.rawReadBuffer);
            if (rc) {
                // The run failed as a whole, so it is read again block by block up to the first
                // bad one. If all succeed this time, rc ends as 0.
                got = 0;
                for (DWORD i = 0; i < count; ++i) {
                    rc = ScsiRead10(Cmd(ctx), address + i, 1, st.rawReadBuffer + i * 2352);
                    if (rc) break;
                    ++got;
                }
            }
            // Delivers what was read even on an error: if the sixth of 16 blocks fails, five are
            // handed over together with the code of that failure.
            DeliverRawBlocks(ctx, got, buffer, hostBlockSize);
            return rc;
        }
        case 2: return CloseRawRead(ctx);
        default: return 0;
    }
}

// ---- The CD-RW writer's additions --------------------------------------------------------

DWORD DrvY5GetMediaInfo2(DrvSffContext* ctx, SffMediaInfo2* record) { return MediaRecord2(ctx, record, true); }
DWORD DrvY5GetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* record) { return MediaRecord3(ctx, record, true, false); }
DWORD DrvY5GetTrackInfo2(DrvSffContext* ctx, WORD track, SffTrackInfo3* record) {
    return TrackRecord(ctx, track, record, false);
}
DWORD DrvY5GetTrackInfo3(DrvSffContext* ctx, WORD track, SffTrackInfo3* record) {
    const BYTE request = record->requestFlags;
    std::memset(record, 0, sizeof *record);
    record->requestFlags = request;
    return TrackRecord(ctx, track, record, false);
}

// Sends BLANK (A1h). `type` fills byte 1 as it is, so the caller's value carries the blanking type
// and any other bit of that byte; `address` goes into bytes 2 to 5.
DWORD DrvY5Blank(DrvSffContext* ctx, DWORD type, DWORD address) {
    BYTE cdb[12] = {0xA1};
    cdb[1] = static_cast<BYTE>(type);
    plat::PutBe32(cdb + 2, address);
    return ExecuteCdb(Cmd(ctx), cdb, 12, kSffDirNone, nullptr, 0);
}

// Gives 2 for a rewritable disc and otherwise hands back `kind` unchanged; *out is not written
// when the medium query fails.
DWORD DrvY5MediaAdaptability(DrvSffContext* ctx, DWORD kind, DWORD* out) {
    SffMediaInfo3 r = {};
    r.requestFlags = 0x03;
    const DWORD rc = DrvY5GetMediaInfo3(ctx, &r);
    if (rc) return rc;
    *out = r.rewritable ? 2 : kind;
    return 0;
}

// The JVC writers; see v2set.h.
#include "drivers/legacy/v2/v2set.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "drivers/core/cdsector.h"
#include "drivers/core/mmccmd.h"
#include "drivers/core/sysutil.h"
#include "drivers/legacy/oldcore/oldcore.h"
#include "platform/base/byteorder.h"

using namespace legacy;
using namespace oldcore;
using namespace c1;

namespace v2 {

namespace {
// The JVC sense table (advice offsets from 5300). Its first row, key 0Bh with ASC BAh read as a
// transfer too slow, is the V4 build's only: the V2b build starts at the second.
constexpr SenseRule kJvcSense[] = {
    {0x0B, 0xBA, -1, -1, 7, 102},
    {1, -1, -1, -1, 1, 104}, {2, 0x04, -1, -1, 2, 103}, {2, -1, -1, -1, 3, 101},
    {3, -1, -1, -1, 4, 104}, {4, 0x09, -1, -1, 6, 104}, {4, 0xBA, -1, -1, 7, 102},
    {4, -1, -1, -1, 5, 104}, {5, -1, -1, -1, 8, 104}, {6, -1, -1, -1, 9, 103},
    {7, 0xB7, -1, -1, 7, 102}, {7, -1, -1, -1, 12, 104}, {8, -1, -1, -1, 10, 103},
    {0x0B, -1, -1, -1, 11, 104}, {-1, -1, -1, -1, 12, 104},
};
// The sense table of the XR-W2040/2042 and, without its first row, of the XR-W2010.
void V2SenseMessage(const SffErrorRecord* r, UINT* m, UINT* a) { SenseByRules(r, kJvcSense, 5300, m, a); }
// The start pointer and the count move by one together, so the row that only V4 uses must stay
// first in the table. Any other row placed before it would be dropped here instead.
void V2bSenseMessage(const SffErrorRecord* r, UINT* m, UINT* a) {
    SenseByRules(r, kJvcSense + 1, std::size(kJvcSense) - 1, 5300, m, a);
}

}  // namespace

// The two layouts differ only in their last member, the function that turns sense data into
// message numbers. DrvV4GetErrMsgStr and DrvV2bGetErrMsgStr each pass their own.
const MessageLayout kV4Messages = {5300, 13, 14, 15, 16, 17, 18, 5404, 5403, V2SenseMessage};
const MessageLayout kV2bMessages = {5300, 13, 14, 15, 16, 17, 18, 5404, 5403, V2bSenseMessage};

// Read-modify-write of the mode parameters: the 12 bytes are the 4-byte header and one 8-byte
// block descriptor. Bytes not overwritten below go back as the drive reported them, and a failed
// read sends nothing.
DWORD V2SetBlockFormat(DrvSffContext* ctx, BYTE density, DWORD length) {
    BYTE list[12] = {};
    const DWORD rc = SffCmdModeSense6(Cmd(ctx), 0x3F, sizeof list, list);
    if (rc) return rc;
    // The mode data length is reserved in MODE SELECT and has to go back as zero. Byte 3 is the
    // block descriptor length, so it is set to 8 whatever the drive returned.
    list[0] = 0;
    list[3] = 8;
    list[4] = density;
    // The block length is the descriptor's last three bytes, 9 to 11, high byte first: 2352 goes
    // out as 00 09 30.
    plat::PutBe24(list + 9, length);
    return SffCmdModeSelect6(Cmd(ctx), sizeof list, list);
}

// The starting values are those of Form 1, so every selector other than 0, 1 and 4 ends there. The
// form kept in the state is 1 for Form 1, 0 for Form 2 and FFh for formats that have no Mode 2
// form.
DWORD V2SetTrackBlockFormat(DrvSffContext* ctx, DWORD selector) {
    BYTE density = 0x83, form = 1;
    DWORD length = 2336;
    if (selector == 0) {
        density = 0x04;
        length = 2352;
        form = 0xFF;
    } else if (selector == 1) {
        density = 0x01;
        length = 2048;
        form = 0xFF;
    } else if (selector == 4) {
        density = 0x82;
        form = 0;
    }
    const DWORD rc = V2SetBlockFormat(ctx, density, length);
    if (rc == 0) {
        // Block size and form are recorded only once the drive has accepted the format.
        // V2SplitByForm compares against this form to decide whether a switch is needed, so it
        // must not run ahead of the drive.
        ctx->command.blockSize = static_cast<WORD>(length);
        St(ctx).form = form;
    }
    return rc;
}

DWORD V2SetReadBlockSize(DrvSffContext* ctx, DWORD size) {
    // The form is forgotten before the command goes out, even if that command then fails. FFh
    // matches neither Mode 2 form, so the next Mode 2 run sends its block format again instead of
    // relying on the one in use before the read.
    St(ctx).form = 0xFF;
    const DWORD rc = V2SetBlockFormat(ctx, size == 2352 ? 0x04 : size == 2340 ? 0x00 : 0x01, size);
    if (rc == 0) ctx->command.blockSize = static_cast<WORD>(size);
    return rc;
}

DWORD V2SetWriteSpeed(DrvSffContext* ctx, DWORD speedCode) {
    // Only code 1 selects page value 0. Every other code, including the 255 passed by
    // DrvV2GetRealTrackLength, selects 1.
    return C1SetSpeedPage(Cmd(ctx), speedCode == 1 ? 0 : 1);
}

DWORD V2GetFreeArea(DrvSffContext* ctx, DWORD* blocks) { return C1FreeArea(ctx, blocks, 750); }

}  // namespace v2

using namespace v2;

namespace {
// The V2 builders of C2h and ECh: the C1 rows without their parameter byte (C2h byte 6 always
// 0, ECh byte 1 always 0).
DWORD V2CmdVendorC2(DrvSffContext* ctx, void* list, WORD length) {
    return C1CmdVendorC2(Cmd(ctx), list, length, 0);
}
DWORD V2CmdVendorEC(DrvSffContext* ctx) { return C1CmdVendorEC(Cmd(ctx), 0); }
// BLANK (A1h, 12 bytes): the blanking type bits in byte 1, the address in bytes 2-5.
DWORD V4CmdBlank(DrvSffContext* ctx, BYTE type, DWORD address) {
    BYTE cdb[12] = {0xA1, type};
    plat::PutBe32(cdb + 2, address);
    return ExecuteCdb(Cmd(ctx), cdb, 12, kSffDirNone, nullptr, 0);
}
// The session close and the disc-at-once TOC of the TEAC writers: their TOC lists go as the
// C2h of the V2 builders, the same bytes.
DWORD V2CloseSession(DrvSffContext* ctx) { return C2CloseSession(ctx); }
DWORD V2SendDaoToc(DrvSffContext* ctx) { return C2SendDaoToc(ctx); }

// The first track number and session start of the layout.
DWORD LayoutStart(DrvSffContext* ctx) {
    C1State& st = St(ctx);
    st.firstTrack = static_cast<WORD>(ctx->trackNumber);
    ctx->writeDescription.firstTrackNumber = static_cast<SHORT>(st.firstTrack);
    return C1GetNextSessionStart(ctx, &st.sessionStart);
}

// Walks the track table from the session start and announces each track as consecutive areas: the
// pregap under index 0, the first block of index 1 by itself, then the rest. The running address
// moves on only after an area was accepted, and the first failure ends the walk.
DWORD V2SendTrackLayout(DrvSffContext* ctx) {
    DWORD rc = LayoutStart(ctx);
    if (rc) return rc;
    if ((rc = C1CmdVendorE4(Cmd(ctx))) != 0) return rc;
    const C1State& st = St(ctx);
    const int n = ctx->writeDescription.trackCount;
    LONG a = st.sessionStart;
    // The lambda captures the address by reference, so each call announces at its current value.
    // It does not move the address: the caller adds the size afterwards.
    auto area = [&](DWORD size, BYTE flag, BYTE c, DWORD track, BYTE index) {
        const DWORD r = SendArea(ctx, static_cast<DWORD>(a), size, flag, c, track, index);
        return r;
    };
    for (int i = 0; i < n; ++i) {
        const SffTrackRow& r = ctx->trackTable[i];
        const BYTE c = ControlAdr(r);
        const DWORD t = st.firstTrack + i;
        // Two run-out blocks follow a data track and none follow an audio track. DrvV2EndTrack
        // adds the same two to the write position, so both places must change together.
        const DWORD runOut = IsData(r) ? 2 : 0;
        if ((rc = area(r.pregap, 1, c, t, 0)) != 0) return rc;
        a += static_cast<LONG>(r.pregap);
        if ((rc = area(1, 1, c, t, 1)) != 0) return rc;
        a += 1;
        if (i + 1 < n) {
            // One block of the track has already been announced, hence the minus one. A data track
            // of 1000 blocks without postgap gives areas of 1, 999 and 2 blocks; an audio track of
            // that size has no tail, and the empty area is not sent.
            if ((rc = area(r.dataBlocks - 1, 0, c, t, 1)) != 0) return rc;
            a += static_cast<LONG>(r.dataBlocks - 1);
            const DWORD tail = r.postgap + runOut;
            if (tail) {
                if ((rc = area(tail, 0, c, t, 1)) != 0) return rc;
                a += static_cast<LONG>(tail);
            }
        } else {
            // The last track's final 150 blocks (and run-out) are announced as a separate area.
            const DWORD body = r.dataBlocks - 1 + r.postgap + runOut - 150;
            // For a last audio track of 1000 blocks with a pregap of 150 and no postgap, starting
            // at 0: the pregap lies at 0, the single block at 150, a body of 849 at 151, and the
            // closing 150 blocks at 1000, ending at 1150.
            if ((rc = area(body, 0, c, t, 1)) != 0) return rc;
            a += static_cast<LONG>(body);
            if ((rc = area(runOut + 150, 1, c, t, 1)) != 0) return rc;
            a += 150;
        }
    }
    return 0;
}

// State 3 or 6 (advancing) to 4; nothing changes on a wrong state.
DWORD NextTrack(DrvSffContext* ctx) {
    if (ctx->writeState != kStateSession && ctx->writeState != kStateTrackEnded)
        return kErrWrongState;
    // No track past the last row: advancing would read beyond the track table.
    if (ctx->writeState == kStateTrackEnded &&
        ctx->trackIndex + 1 >= ctx->writeDescription.trackCount)
        return kErrWrongState;
    // Reached from a fresh session, or after a finished track that has a successor. With three
    // tracks, a finished track at index 2 was refused above because 2 + 1 is not below 3.
    return EnterTrack(ctx);
}

// The row's track kind serves directly as the block format selector. A Mode 2 track (kind 2)
// therefore starts out in Form 1, and V2SplitByForm switches the drive later if the data turns out
// to be Form 2.
DWORD PrepareTrack(DrvSffContext* ctx, DWORD flags, DWORD (*pregap)(DrvSffContext*)) {
    return C1PrepareTrack(ctx, flags, pregap, [](DrvSffContext* c, const SffTrackRow& r) {
        return V2SetTrackBlockFormat(c, r.trackKind);
    });
}

// The next piece of a run: a Mode 2 run is cut where its blocks change form, and the drive is
// switched to the piece's form first.
DWORD V2SplitByForm(DrvSffContext* ctx, DWORD remaining, const BYTE* data, DWORD* piece) {
    const SffTrackRow& r = Row(ctx);
    *piece = remaining;
    const DWORD size = r.sourceBlockSize;
    // Only Mode 2 blocks that arrive with their sub-header can show their form. Other tracks and
    // block sizes go out as one piece in the format PrepareTrack set.
    if (r.trackKind != 2 || (size != 2352 && size != 2336)) return 0;
    // Offset of the submode byte, the third of the sub-header; its bit 20h marks Form 2. A
    // 2352-byte block has 16 bytes of sync and header in front, giving 18, while a 2336-byte block
    // starts with the sub-header, giving 2.
    const DWORD at = size == 2352 ? 16 + 2 : 2;
    auto form2 = [&](DWORD i) { return (data[i * size + at] & 0x20) != 0; };
    const bool f2 = form2(0);
    // The scan stops at the first block of the other form. Ten blocks of which the first four are
    // Form 1 give a piece of 4; WriteRun then calls again with 6 remaining and gets them as one
    // Form 2 piece.
    for (DWORD i = 1; i < remaining; ++i)
        if (form2(i) != f2) {
            *piece = i;
            break;
        }
    const BYTE wanted = f2 ? 0 : 1;
    // A mode select is sent only when the drive is not already in the wanted form. Selector 4
    // records form 0 and selector 3 records form 1, the values compared here.
    if (St(ctx).form != wanted) return V2SetTrackBlockFormat(ctx, f2 ? 4 : 3);
    return 0;
}

// Writes one host run as one or more WRITE(10) commands, cut by V2SplitByForm so that each command
// carries blocks of a single form. Both the track-at-once and the disc-at-once operations end here
// and differ only in which write counts as the final one.
DWORD WriteRun(DrvSffContext* ctx, WORD count, BYTE* data, bool discAtOnce) {
    bool first = false;
    DWORD rc = CheckWriting(ctx, &first);
    if (rc) return rc;
    ctx->writeState = kStateWriting;
    const C1State& st = St(ctx);
    const DWORD hostSize = Row(ctx).sourceBlockSize;
    const bool lastTrack = ctx->trackIndex + 1 >= ctx->writeDescription.trackCount;
    DWORD done = 0;
    while (done < count) {
        DWORD piece = 0;
        BYTE* at = data + static_cast<size_t>(done) * hostSize;
        // The split comes first because it may change the drive's block format, which has to be in
        // place before this piece is written.
        if ((rc = V2SplitByForm(ctx, count - done, at, &piece)) != 0) return rc;
        const bool lastPiece = done + piece >= count;
        const bool completes = ctx->trackBlocksWritten + piece >= st.blocksExpected;
        // With 100 blocks expected, 90 written and a run of 20 cut into 10 and 10, the first piece
        // already reaches 100 but is not the last of its run, so only the second is final. In
        // disc-at-once mode the end of a track is final only on the last track, so writing runs on
        // across track boundaries.
        const bool final = completes && lastPiece && (!discAtOnce || lastTrack);
        BYTE* encoded = EncodeRun(ctx, at, piece, ctx->nextWriteAddress, hostSize);
        if (!encoded) return kSffErrNoMemory;
        if ((rc = C1CmdWrite10(Cmd(ctx), static_cast<DWORD>(ctx->nextWriteAddress),
                               static_cast<WORD>(piece), final ? 0 : 0x80, encoded)) != 0)
            return rc;
        // Position and block count advance only after the drive took the piece. If a later piece
        // fails, the earlier ones stay counted and the address is that of the failed piece.
        ctx->nextWriteAddress += static_cast<LONG>(piece);
        ctx->trackBlocksWritten += piece;
        done += piece;
    }
    return 0;
}

DWORD SessionStart(DrvSffContext* ctx) {
    const DWORD rc = C1EnterSessionAtNext(ctx);
    return rc ? rc : C1SetTestWrite(ctx, ctx->writeSettings.testWrite);
}
}  // namespace

DWORD DrvV2StartSession(DrvSffContext* ctx) {
    DWORD rc = SessionStart(ctx);
    if (rc) return rc;
    const DWORD speed = V2SetWriteSpeed(ctx, ctx->writeSettings.speedCode);
    // This command is sent even when setting the speed failed, and its own result is not looked
    // at. The speed error is returned just after it.
    V2CmdVendorEC(ctx);
    if (speed) return speed;
    // When the first track is audio, the drive is put into the 2352-byte format before the layout
    // is sent. The track count is tested first, so an empty table is not read.
    if (ctx->writeDescription.trackCount > 0 && !IsData(ctx->trackTable[0])) {
        if ((rc = V2SetTrackBlockFormat(ctx, 0)) != 0) return rc;
        if ((rc = C1CmdTestUnitReady(Cmd(ctx))) != 0) return rc;
    }
    return V2SendTrackLayout(ctx);
}

DWORD DrvV2WriteNewTrack(DrvSffContext* ctx) {
    const DWORD rc = NextTrack(ctx);
    if (rc) return rc;
    return PrepareTrack(ctx, 3, C2WritePregap);
}

DWORD DrvV2WriteContinue(DrvSffContext* ctx, WORD count, BYTE* data) {
    return WriteRun(ctx, count, data, false);
}

DWORD DrvV2EndTrack(DrvSffContext* ctx) {
    const DWORD rc = EndTrackState(ctx);
    if (rc) return rc;
    // The run-out blocks of a data track are counted here.
    if (IsData(Row(ctx))) {
        // These are the two run-out blocks that V2SendTrackLayout announced after the data track.
        // Counting them keeps the write position in step with the announced addresses.
        ctx->nextWriteAddress += 2;
        ctx->trackBlocksWritten += 2;
    }
    return 0;
}

DWORD DrvV2EndSession(DrvSffContext* ctx) {
    const DWORD rc = EndSessionState(ctx);
    if (rc) return rc;
    // The closing command goes out only if the session state allowed the end. The disc-at-once
    // counterpart sends none, since its TOC list was already sent at session start.
    return V2CloseSession(ctx);
}

namespace {
// The disc-at-once layout differs from V2SendTrackLayout in three ways: a track's ISRC goes out
// before its areas, an empty pregap is left out, and the closing area of the last track is 160
// blocks long.
DWORD V2SendDaoLayout(DrvSffContext* ctx) {
    DWORD rc = LayoutStart(ctx);
    if (rc) return rc;
    if ((rc = C1CmdVendorE4(Cmd(ctx))) != 0) return rc;
    const C1State& st = St(ctx);
    const int n = ctx->writeDescription.trackCount;
    LONG a = st.sessionStart;
    for (int i = 0; i < n; ++i) {
        const SffTrackRow& r = ctx->trackTable[i];
        const BYTE c = ControlAdr(r);
        const DWORD t = st.firstTrack + i;
        if (r.isrc[0]) {
            // The low digit 3 of the second byte is the Q sub-channel mode that carries an ISRC,
            // and 40h is added for a data track. The track number is in BCD, so track 12 is sent
            // as 12h, followed by the 12 ISRC characters.
            BYTE record[15] = {0, static_cast<BYTE>(IsData(r) ? 0x43 : 0x03),
                               ToBcd(static_cast<BYTE>(t))};
            std::memcpy(record + 3, r.isrc, 12);
            if ((rc = V2CmdVendorC2(ctx, record, sizeof record)) != 0) return rc;
        }
        if (r.pregap) {
            if ((rc = SendArea(ctx, static_cast<DWORD>(a), r.pregap, 1, c, t, 0)) != 0) return rc;
            a += static_cast<LONG>(r.pregap);
        }
        if ((rc = SendArea(ctx, static_cast<DWORD>(a), 1, 1, c, t, 1)) != 0) return rc;
        // One block has already been announced, and the last track also holds back 150. With 1000
        // blocks, a pregap of 150 and a start at 0, the body is 849 blocks at 151 and the closing
        // area covers 1000 to 1159, ten blocks past the track's own end.
        const DWORD body = r.dataBlocks + r.postgap - (i + 1 == n ? 151 : 1);
        if ((rc = SendArea(ctx, static_cast<DWORD>(a + 1), body, 0, c, t, 1)) != 0) return rc;
        a += 1 + static_cast<LONG>(body);
        if (i + 1 == n) {
            if ((rc = SendArea(ctx, static_cast<DWORD>(a), 160, 1, c, t, 1)) != 0) return rc;
            a += 160;
        }
    }
    return 0;
}
}  // namespace

DWORD DrvV2StartSessionDO(DrvSffContext* ctx) {
    DWORD rc = SessionStart(ctx);
    if (rc) return rc;
    // Unlike the track-at-once start, a speed error ends the start here, before the ECh command,
    // the layout or the TOC is sent.
    if ((rc = V2SetWriteSpeed(ctx, ctx->writeSettings.speedCode)) != 0) return rc;
    if ((rc = C2SetDaoPage22(ctx)) != 0) return rc;
    V2CmdVendorEC(ctx);
    if ((rc = V2SendDaoLayout(ctx)) != 0) return rc;
    return V2SendDaoToc(ctx);
}

DWORD DrvV2WriteNewTrackDO(DrvSffContext* ctx) {
    const DWORD rc = NextTrack(ctx);
    if (rc) return rc;
    return PrepareTrack(ctx, 0x500, C1WriteDaoPregap);
}

DWORD DrvV2WriteContinueDO(DrvSffContext* ctx, WORD count, BYTE* data) {
    return WriteRun(ctx, count, data, true);
}

DWORD DrvV2EndSessionDO(DrvSffContext* ctx) { return EndSessionState(ctx); }

// ---- Capacities and counts ---------------------------------------------------------------------

DWORD DrvV2GetFreeArea(DrvSffContext* ctx, DWORD* blocks) { return V2GetFreeArea(ctx, blocks); }

DWORD DrvV2GetAllArea(DrvSffContext* ctx, DWORD* blocks) {
    DWORD recorded = 0, length = 0, free = 0;
    // The block length is fetched only because the command returns it along with the capacity. The
    // caller's value is written only after both queries succeed.
    DWORD rc = C1CmdReadCapacity(Cmd(ctx), 0, &recorded, &length);
    if (rc) return rc;
    if ((rc = V2GetFreeArea(ctx, &free)) != 0) return rc;
    *blocks = recorded + free;
    return 0;
}

// With 10000 free blocks the answer is 1000. Anything below 9000 gives 0, so the unsigned
// subtraction cannot wrap.
DWORD DrvV2GetFreeAreaMultiSes(DrvSffContext* ctx, DWORD* blocks) {
    DWORD free = 0;
    V2GetFreeArea(ctx, &free);
    *blocks = free < 9000 ? 0 : free - 9000;
    return 0;
}

DWORD DrvV2GetNumSession(DrvSffContext* ctx, WORD* count) {
    BYTE toc[12] = {};
    const DWORD rc = LegacyReadToc(Cmd(ctx), 0, 0x40, sizeof toc, toc);
    if (rc) {
        // ASC 8Fh on this read is answered as a disc with no sessions, not as an error. Any other
        // failure is passed on and leaves the count untouched.
        if (!FailedWithAsc(ctx, rc, 0x8F)) return rc;
        *count = 0;
        return 0;
    }
    *count = toc[3];
    return 0;
}

namespace {
// The CD-DA opening reads block 0 once.
DWORD V2OpenCdda(DrvSffContext* ctx) {
    std::vector<BYTE> scratch(2352);
    return LegacyReadCdda(Cmd(ctx), 0, scratch.data(), 1, 0);
}
// One style serves Verify, ReadCDDA and ReadEx. Its block size setter is V2SetReadBlockSize, which
// also makes the writer forget its Mode 2 form.
constexpr ReadStyle kV2Reads = {V2SetReadBlockSize, 2352, true, true, V2OpenCdda, 1};
}  // namespace

DWORD DrvV2Verify(DrvSffContext* ctx, DWORD address, DWORD count) {
    return VerifyWith(ctx, kV2Reads, address, count);
}

DWORD DrvV2SetSpeed(DrvSffContext* ctx, DWORD speedCode) { return V2SetWriteSpeed(ctx, speedCode); }

DWORD DrvV2GetTrackInfo(DrvSffContext* ctx, WORD track, SffTrackInfo* record) {
    return C1TrackInfoShort(ctx, track, record, false);
}
DWORD DrvV2GetTrackInfo2(DrvSffContext* ctx, WORD track, SffTrackInfo3* record) {
    return C1TrackInfo2(ctx, track, record, false);
}

// ---- Reading
// ----------------------------------------------------------------------------------------

DWORD DrvV2ReadCDDA(DrvSffContext* ctx, DWORD phase, DWORD address, WORD count, BYTE* buffer) {
    return ReadCddaWith(ctx, kV2Reads, phase, address, count, buffer);
}

DWORD DrvV2ReadEx(DrvSffContext* ctx, DWORD phase, DWORD address, DWORD count, BYTE* buffer,
                  DWORD hostBlockSize, DWORD sectorType) {
    return ReadExWith(ctx, kV2Reads, phase, address, count, buffer, hostBlockSize, sectorType);
}

DWORD DrvV2GetRealTrackLength(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD first, DWORD last,
                              DWORD* length) {
    static constexpr TrackLengthStyle kStyle = {
        [](DrvSffContext* c) { return V2SetWriteSpeed(c, 255); }, DrvC1GetNumTrack,
        V2FindTrackEndBySubchannel, DrvC1SetIOBlockSize, C1GetRealTrackLengthByRead};
    return RealTrackLengthWith(ctx, kStyle, track, mode, first, last, length);
}

// ---- XR-W2040/2042
// ---------------------------------------------------------------------------------

DWORD DrvV4GetDriveInfo(DrvSffContext* ctx, BYTE* record) {
    return FillDriveInfo(ctx, record, 3, 43, 0x101881);
}
DWORD DrvV4GetDriveInfo3(DrvSffContext* ctx, BYTE* record) {
    return FillDriveInfo3(ctx, record, 3, 19, 43, 0x101881);
}
// The 3 and 19 are also what DrvV4GetDriveInfo3 passes for its record, so the two must be changed
// together. The same holds for 3 and 11 in the V2b pair.
DWORD DrvV4GetDriveSupportSpeed(DrvSffContext*, DWORD* writeSpeeds, DWORD* readSpeeds) {
    *writeSpeeds = 3;
    *readSpeeds = 19;
    return 0;
}
DWORD DrvV4SetSpeed(DrvSffContext* ctx, DWORD speedCode) {
    // Not the mapping of V2SetWriteSpeed: code 4, for example, selects FFh here but 1 there. The
    // session start operations use V2SetWriteSpeed.
    return C1SetSpeedPage(Cmd(ctx), speedCode == 1 ? 0 : speedCode == 2 ? 1 : 0xFF);
}

// A closed disc has nothing free. Otherwise the result is the distance from the first writable
// address to the whole capacity: 300000 blocks in all with a first address of 111400 leave 188600.
DWORD DrvV4GetFreeArea(DrvSffContext* ctx, DWORD* blocks) {
    DWORD closed = 0;
    DWORD rc = C1IsDiscClosed(ctx, &closed);
    if (rc) return rc;
    if (closed) {
        *blocks = 0;
        return 0;
    }
    DWORD all = 0, first = 0;
    if ((rc = DrvV2GetAllArea(ctx, &all)) != 0) return rc;
    if ((rc = DrvC1GetFirstWriteAddress(ctx, &first)) != 0) return rc;
    *blocks = all - first;
    return 0;
}

// Fills the record step by step and returns at the first failure, so an error can leave it partly
// filled. The request flags are input and are saved across the clearing. DrvV4GetMediaInfo and
// DrvV4GetMediaInfo2 are built on this operation.
DWORD DrvV4GetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* r) {
    const BYTE request = r->requestFlags;
    std::memset(r, 0, sizeof *r);
    r->requestFlags = request;
    DWORD rc = DrvC1Ready(ctx);
    if (rc) return rc;
    r->recordValid = 1;
    BYTE header[4] = {};
    if ((rc = SffCmdModeSense6(Cmd(ctx), 0x3F, sizeof header, header)) != 0) return rc;
    // Byte 1 of the mode header is the medium type. The groups set one flag, both or the other,
    // and an unlisted type sets neither.
    switch (header[1]) {
        case 0:
        case 1:
        case 0x81:
            r->mediumPresent = 1;
            break;
        case 2:
        case 3:
        case 0x82:
        case 0x83:
            r->mediumPresent = 1;
            r->reserved20 = 1;
            break;
        case 6:
        case 7:
        case 0x86:
        case 0x87:
            r->reserved20 = 1;
            break;
        default:
            break;
    }
    BYTE info[32] = {};
    if ((rc = MmcReadDiscInformation(Cmd(ctx), sizeof info, info)) != 0) return rc;
    // Byte 2 of the disc information holds the erasable bit (10h) and, in bits 2 and 3, the state
    // of the last session, where 1 means incomplete. A value of 14h sets both fields.
    if (info[2] & 0x10) r->rewritable = 1;
    if (((info[2] >> 2) & 3) == 1) r->lastSessionOpen = 1;  // the writable word
    WORD tracks = 0;
    if ((rc = DrvC1GetNumTrack(ctx, &tracks)) != 0) return rc;
    r->recordedTrackCount = tracks;
    r->discKind = 0;
    if (tracks) {
        if (info[8] == 0x10) {
            r->discKind = 3;
        } else if (info[8] == 0x20) {
            r->discKind = 2;
        } else {
            BYTE toc[12] = {};
            // The disc type byte did not settle the kind, so a track's data mode decides. In the
            // session form of the TOC, byte 6 is the first track of the last complete session.
            if ((rc = LegacyReadToc(Cmd(ctx), 0, 0x40, sizeof toc, toc)) != 0) return rc;
            SffTrackInfo3 t = {};
            t.requestFlags = 0x0E;
            if ((rc = DrvC1GetTrackInfo3(ctx, toc[6], &t)) != 0) return rc;
            r->discKind = t.dataMode == 1 ? 1 : t.dataMode == 2 ? 2 : 0;
        }
    }
    WORD sessions = 0;
    if ((rc = DrvV2GetNumSession(ctx, &sessions)) != 0) return rc;
    r->sessionCount = sessions;
    r->multiSession = sessions > 1 ? 1 : 0;
    if ((rc = DrvV2GetAllArea(ctx, &r->totalBlocks)) != 0) return rc;
    if ((rc = DrvV4GetFreeArea(ctx, &r->freeBlocks)) != 0) return rc;
    // Set only after both the total and the free block counts have been read.
    r->resultFlags |= 4;
    if (r->freeBlocks)
        r->writable = 1;  // open
    else
        r->noFreeSpace = 1;  // closed
    if ((request & kSffMediaNoCatalog) || tracks == 0) return 0;
    BYTE q[24] = {};
    rc = LegacyReadSubChannel(Cmd(ctx), q, sizeof q, 2, 0);
    // The top bit of byte 8 says whether the 13 catalog digits that follow are valid. A disc
    // without a catalog number still succeeds, while a failed read returns its error with the rest
    // of the record filled.
    if (rc == 0 && (q[8] & 0x80)) {
        std::memcpy(r->mediaCatalogNumber, q + 9, 13);
        r->resultFlags |= 2;
    }
    return rc;
}

DWORD DrvV4GetMediaInfo2(DrvSffContext* ctx, SffMediaInfo2* record) {
    SffMediaInfo3 r = {};
    r.requestFlags = record->requestFlags;
    const DWORD rc = DrvV4GetMediaInfo3(ctx, &r);
    // The flags are taken before the clearing and put back last, because the copy also overwrites
    // the head of the record. The copy happens even when the query failed, so the return code
    // decides whether the contents count.
    const BYTE request = record->requestFlags;
    std::memset(record, 0, sizeof *record);
    std::memcpy(record->head, &r, 36);  // the first nine words
    std::memcpy(record->head + 36, r.mediaCatalogNumber, 13);
    record->requestFlags = request;
    return rc;
}

DWORD DrvV4GetMediaInfo(DrvSffContext* ctx, SffMediaInfo* record) {
    SffMediaInfo3 r = {};
    r.requestFlags = record->requestFlags;
    const DWORD rc = DrvV4GetMediaInfo3(ctx, &r);
    const bool closed = r.noFreeSpace != 0, klass = r.mediumPresent != 0;
    // Closed gives 1 or 3 and open gives 2 or 4, the lower number when the medium flag is set. If
    // the query fails before the free area is known, the disc counts as open here, so callers must
    // check the return code.
    record->status = closed ? (klass ? 1 : 3) : (klass ? 2 : 4);
    record->reserved4 = r.reserved32;
    std::memcpy(record->mediaCatalogNumber, r.mediaCatalogNumber, 13);
    return rc;
}

DWORD DrvV4IsPacket(DrvSffContext*, WORD* out) {
    *out = 0;
    return 0;
}

DWORD DrvV4IsRW(DrvSffContext* ctx, WORD* out) {
    BYTE info[32] = {};
    *out = 0;
    // A failed query is answered as not rewritable, with success returned.
    if (MmcReadDiscInformation(Cmd(ctx), sizeof info, info) == 0 && (info[2] & 0x10)) *out = 1;
    return 0;
}

DWORD DrvV4Blank(DrvSffContext* ctx, DWORD type, DWORD address) {
    // Bit 10h is the immediate bit of BLANK: the command returns at once and the drive goes on
    // blanking, which is why the loop below has to wait. Type 1 is sent as 11h.
    DWORD rc = V4CmdBlank(ctx, static_cast<BYTE>((type & 0xFF) | 0x10), address);
    if (rc) return rc;
    // The drive reports that it is becoming ready (2/04h) or that the medium changed (6/28h)
    // while it blanks: polled once a second, within a bound.
    for (DWORD poll = 0; poll < kV4BlankPolls; ++poll) {
        rc = DrvC1Ready(ctx);
        const bool busy =
            rc == kSffErrCheckCondition && ((SenseKey(ctx) == 2 && SenseAsc(ctx) == 0x04) ||
                                            (SenseKey(ctx) == 6 && SenseAsc(ctx) == 0x28));
        // Success and any other error both end the wait and are returned as they are. Only the two
        // busy reports lead to another poll.
        if (!busy) return rc;
        drvutil::SleepMs(1000);
    }
    // Reached when all 5400 polls, about 90 minutes, found the drive busy. The caller then gets
    // the last check condition.
    return rc;
}

DWORD DrvV4GetErrMsgStr(DrvSffContext* ctx, const SffErrorRecord* record, char* message,
                        char* advice) {
    return ErrMsgStr(ctx, kV4Messages, record, message, advice);
}

// ---- XR-W2010
// ---------------------------------------------------------------------------------------

DWORD DrvV2bGetDriveInfo(DrvSffContext* ctx, BYTE* record) {
    return FillDriveInfo(ctx, record, 3, 43, 0x101808);
}
DWORD DrvV2bGetDriveInfo3(DrvSffContext* ctx, BYTE* record) {
    return FillDriveInfo3(ctx, record, 3, 11, 43, 0x101808);
}
DWORD DrvV2bGetDriveSupportSpeed(DrvSffContext*, DWORD* writeSpeeds, DWORD* readSpeeds) {
    *writeSpeeds = 3;
    *readSpeeds = 11;
    return 0;
}
DWORD DrvV2bIsPacket(DrvSffContext* ctx, WORD* out) { return C1IsPacketWithBuffer(ctx, out, 1024); }
DWORD DrvV2bGetErrMsgStr(DrvSffContext* ctx, const SffErrorRecord* record, char* message,
                         char* advice) {
    return ErrMsgStr(ctx, kV2bMessages, record, message, advice);
}

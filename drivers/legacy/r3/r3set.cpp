// The R3 command set; see r3set.h.
#include "drivers/legacy/r3/r3set.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "drivers/core/cdsector.h"
#include "drivers/core/mmccmd.h"
#include "drivers/core/scsicmd.h"
#include "drivers/core/sysutil.h"
#include "drivers/legacy/r2/r2set.h"
#include "drivers/legacy/y3/y3set.h"
#include "platform/base/byteorder.h"
#include "platform/scsi/sense.h"

using namespace legacy;

namespace legacy {
// Rows that name a value in the second column stand ahead of the row with the same first value and
// -1 there, and the row of four -1 values is last. Keep that order when adding rows, so that a
// search from the top meets the special case before the general one.
const SenseRule kR3SenseRules[] = {
    {1, -1, -1, -1, 1, 104},   {2, 0x04, -1, -1, 2, 103}, {2, -1, -1, -1, 3, 101},    {3, -1, -1, -1, 4, 104},
    {4, -1, -1, -1, 5, 104},   {5, 0x10, -1, -1, 10, 102}, {5, -1, -1, -1, 6, 104},   {6, -1, -1, -1, 7, 103},
    {8, -1, -1, -1, 8, 103},   {11, 0x10, -1, -1, 10, 102}, {11, -1, -1, -1, 9, 104}, {-1, -1, -1, -1, 12, 104},
};
const size_t kR3SenseRuleCount = sizeof kR3SenseRules / sizeof kR3SenseRules[0];
const Profile kR3Profile = {3, 0x13, 0x23, 0x101401, 6500, kR3SenseRules, kR3SenseRuleCount, false};
}  // namespace legacy

namespace {

// One list size serves both sense and select. The list is a 4-byte header, an 8-byte block
// descriptor and then the page, so page byte 0 is list[12] and the test-write bit of page byte 2
// is in list[14]. Every list offset below counts this way.
constexpr BYTE kPageLength = 64;
// Bounds the wait after the tray closes by a number of commands, not by time.
constexpr DWORD kTrayPolls = 32;

SffCommandBlock* Cmd(DrvSffContext* ctx) { return &ctx->command; }
const SffTrackRow& Row(const DrvSffContext* ctx, int i) { return ctx->trackTable[i]; }

// Fills a caller's buffer that must hold kPageLength bytes. Callers change a few bytes of the
// result and send the same list back, so settings they don't touch keep the drive's values.
DWORD SensePage5(DrvSffContext* ctx, BYTE* list) {
    std::memset(list, 0, kPageLength);
    return ScsiModeSense6(Cmd(ctx), 0x05, kPageLength, list);
}
DWORD SelectPage5(DrvSffContext* ctx, BYTE* list, bool clearHeader = true) {
    // The first three header bytes carry information only when sensed and are cleared for a
    // select; list[3], the descriptor length, must survive.
    if (clearHeader) list[0] = list[1] = list[2] = 0;
    return ScsiModeSelect6(Cmd(ctx), 0x10, kPageLength, list);
}

// Test writing on or off; nothing is sent when the page already says so.
DWORD TestWriteSetting(DrvSffContext* ctx, bool on) {
    BYTE list[kPageLength];
    DWORD rc = SensePage5(ctx, list);
    if (rc) return rc;
    // The comparison is on the one bit alone, so a page that already agrees costs a single MODE
    // SENSE.
    if (((list[14] & 0x10) != 0) == on) return 0;
    // Only the low four bits, the write type, are kept; the bits above the test bit are cleared
    // too. With 0x41 in the page, switching on sends 0x11.
    list[14] = static_cast<BYTE>((list[14] & 0x0F) | (on ? 0x10 : 0));
    return SelectPage5(ctx, list);
}

// The drive's block size by a 12-byte list without the page-format bit.
DWORD SelectBlockSize(DrvSffContext* ctx, DWORD length) {
    BYTE list[12] = {};
    // Announces the one 8-byte block descriptor that fills the rest of the list; the block length
    // is its last three bytes, so 2352 goes out as 00 09 30.
    list[3] = 8;
    plat::PutBe24(list + 9, length);
    list[9] &= 0x1F;
    const DWORD rc = ScsiModeSelect6(Cmd(ctx), 0, sizeof list, list);
    // The remembered size changes only once the drive has accepted it, so that later transfers are
    // sized by what the drive really uses.
    if (rc == 0) ctx->command.blockSize = static_cast<WORD>(length);
    return rc;
}

// The buffer must hold 34 bytes whatever length is asked for: all of it is cleared first, so the
// bytes beyond a shorter request read as zero.
DWORD DiscInfo(DrvSffContext* ctx, BYTE* info, WORD length = 34) {
    std::memset(info, 0, 34);
    return MmcReadDiscInformation(Cmd(ctx), length, info);
}
// Clears 28 bytes, so the buffer must be that large even for the shorter requests of 19 or 24
// bytes. The 1 selects addressing by track number.
DWORD TrackInfo(DrvSffContext* ctx, DWORD track, BYTE* info, WORD length) {
    std::memset(info, 0, 28);
    return MmcReadTrackInformation(Cmd(ctx), 1, track, length, info);
}
// 0 is a blank disc, 1 one that can be appended to, 2 a complete one.
BYTE DiscStatus(const BYTE* info) { return info[2] & 3; }
// Bits 2-3 hold the state of the last session: 0 is empty, 1 incomplete, 3 complete.
bool LastSessionComplete(const BYTE* info) { return ((info[2] >> 2) & 3) == 3; }

// The caller's buffer must hold `length` bytes, since exactly that much is cleared and requested.
DWORD ReadTocFormat(DrvSffContext* ctx, BYTE format, BYTE session, WORD length, BYTE* out) {
    BYTE cdb[10] = {0x43, 0, format};
    cdb[6] = session;
    plat::PutBe16(cdb + 7, length);
    std::memset(out, 0, length);
    return ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirIn, out, length);
}

// A whole TOC of a format (2 full TOC, 3 PMA) of a session into `list`. The list is its
// declared data length and the two length bytes, at most the 65535 bytes one READ TOC can
// ask for: a declared length of 0xFFFE or 0xFFFF is read as far as the command reaches.
DWORD ReadWholeToc(DrvSffContext* ctx, BYTE format, BYTE session, std::vector<BYTE>& list) {
    BYTE head[4];
    // The first read fetches only the 4-byte header, whose first two bytes tell how much the
    // second read has to ask for.
    DWORD rc = ReadTocFormat(ctx, format, session, sizeof head, head);
    if (rc) return rc;
    // The declared length leaves out its own two bytes. A header of 00 2E gives 46 + 2 = 48 bytes:
    // the header and four 11-byte descriptors.
    const WORD length = static_cast<WORD>(std::min<DWORD>((head[0] << 8 | head[1]) + 2u, 0xFFFFu));
    try {
        list.assign(length, 0);
    } catch (const std::bad_alloc&) {
        // Turns the exception into an error code, as the callers work with return codes only.
        return kSffErrNoMemory;
    }
    return ReadTocFormat(ctx, format, session, length, list.data());
}

// The full TOC of a session: the first track (point A0h) and the C0h byte.
DWORD FullTocFacts(DrvSffContext* ctx, BYTE session, BYTE* firstTrack, DWORD* c0) {
    std::vector<BYTE> list;
    const DWORD rc = ReadWholeToc(ctx, 2, session, list);
    if (rc) return rc;
    // Descriptors of 11 bytes follow the 4-byte header; the bound drops a cut-off one at the end,
    // and a list shorter than 15 bytes yields none.
    for (size_t p = 4; p + 11 <= list.size(); p += 11) {
        // Byte 3 of a descriptor is its point, and for A0h byte 8 is the first track number. The
        // outputs are written only on a match, so callers must preset them; a null pointer skips
        // that fact.
        if (list[p + 3] == 0xA0 && firstTrack) *firstTrack = list[p + 8];
        if (list[p + 3] == 0xC0 && c0) *c0 = list[p + 5];
    }
    return 0;
}

// Success doesn't mean that a number was found: `out` is written only if the drive sets the valid
// bit in q[8]. The 13 characters are copied without a terminator, so the caller has to clear the
// field beforehand.
DWORD ReadCatalogue(DrvSffContext* ctx, char* out) {
    BYTE q[24] = {};
    const DWORD rc = ScsiReadSubChannel(Cmd(ctx), q, sizeof q, 2, 0, 0x40, 0);
    if (rc == 0 && (q[8] & 0x80)) std::memcpy(out, q + 9, 13);
    return rc;
}
// Works as ReadCatalogue does, but for one track and with 12 characters; again `out` stays as it
// was when the valid bit is clear.
DWORD ReadIsrc(DrvSffContext* ctx, DWORD track, char* out) {
    BYTE q[24] = {};
    const DWORD rc = ScsiReadSubChannel(Cmd(ctx), q, sizeof q, 3, 0, 0x40, static_cast<BYTE>(track));
    if (rc == 0 && (q[8] & 0x80)) std::memcpy(out, q + 9, 12);
    return rc;
}

// Asks for all pages but takes just the 4-byte header, whose second byte is the medium type. The
// result arrives through `rc`, which must be checked before the returned byte is used.
BYTE MediumByte(DrvSffContext* ctx, DWORD* rc) {
    BYTE header[4] = {};
    *rc = ScsiModeSense6(Cmd(ctx), 0x3F, sizeof header, header);
    return header[1];
}

// Gives the format byte that DrvR3StartSessionDO puts into its cue sheet command. Disc types
// without a case of their own go by the first track: kind 2 gives 3, any other kind or an empty
// track table gives 2.
BYTE DiscFormat(const DrvSffContext* ctx) {
    switch (ctx->writeDescription.discType) {
        case 0: return 0;
        case 5: return 1;
        case 3: return 4;
        default:
            return ctx->writeDescription.trackCount > 0 && ctx->trackTable[0].trackKind == 2 ? 3 : 2;
    }
}

// The address is signed, because a first session starts below zero: -150 travels as FF FF FF 6A.
DWORD WriteAt(DrvSffContext* ctx, LONG address, WORD blocks, BYTE* data, DWORD bytes) {
    BYTE cdb[10] = {0x2A};
    plat::PutBe32(cdb + 2, static_cast<DWORD>(address));
    plat::PutBe16(cdb + 7, blocks);
    return ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirOut2, data, bytes);
}

// The immediate bit is clear, so the command ends only when the drive has written out its cache,
// and a write error held back until then surfaces here.
DWORD Synchronize(DrvSffContext* ctx) {
    const BYTE cdb[10] = {0x35};
    return ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirNone, nullptr, 0);
}

DWORD SetUpEncoder(DrvSffContext* ctx, const SffTrackRow& r, DWORD flags) {
    return SetupSectorFormat(ctx->writeDescription.writeMode, r.trackKind, r.controlFlags, r.sourceBlockSize, flags);
}

// Zero gap blocks in the set-up track form, in runs of the conversion buffer.
DWORD WriteGap(DrvSffContext* ctx, DWORD count, bool data) {
    // Counts whole raw blocks. A 65536-byte buffer takes 27, so a gap of 150 goes out as five runs
    // of 27 and one of 15.
    const DWORD perRun = ctx->workBufferSize / 2352;
    // A gap of zero blocks succeeds even without a buffer; the test for zero also keeps the loop
    // below from running with runs of no blocks.
    if (count && (!ctx->workBuffer || perRun == 0)) return kSffErrNoMemory;
    while (count) {
        const DWORD n = count < perRun ? count : perRun;
        std::memset(ctx->workBuffer, 0, n * 2352);
        // Data blocks need headers made from their own address, so encoding has to come before the
        // address moves on. Audio gaps stay all zero, which is silence.
        if (data) EncodeBlocksInPlace(ctx->workBuffer, n, ctx->nextWriteAddress, 2);
        ctx->nextWriteAddress += static_cast<LONG>(n);
        // The address argument is 0 here, so nextWriteAddress serves the encoder and is not sent.
        // It has already moved past this run if the write fails.
        const DWORD rc = ScsiWrite6Alt(Cmd(ctx), 0, static_cast<WORD>(n), ctx->workBuffer);
        if (rc) return rc;
        count -= n;
    }
    return 0;
}

// Looks at the sense data in the context's command block, so call it straight after the command
// that failed, before another one is sent.
bool SenseIs(DrvSffContext* ctx, BYTE key, BYTE asc) {
    const BYTE* sense = ctx->command.senseBuffer;
    return plat::scsi::SenseKey(sense) == key && plat::scsi::SenseAsc(sense) == asc;
}

// Fills one record from READ TRACK INFORMATION and adds what that reply lacks from the TOC, a raw
// sector and the subchannel. The caller must set requestFlags in the record first. Failures of the
// later, optional reads leave their fields as they were and don't fail the call.
DWORD OneTrackRecord(DrvSffContext* ctx, WORD track, BYTE lastTrack, SffTrackInfo3* r) {
    const BYTE request = r->requestFlags;
    BYTE ti[28];
    DWORD rc = TrackInfo(ctx, track, ti, 24);
    if (rc) {
        // A medium error with code 11h still returns the error, but the record then describes
        // track 0 with the whole capacity as its length. The sense is tested first, because the
        // capacity query sends commands of its own.
        if (rc == kSffErrCheckCondition && SenseIs(ctx, 3, 0x11)) {
            DWORD capacity = 0;
            if (DrvR3GetAllArea(ctx, &capacity) == 0) r->trackLength = capacity;
            r->trackStart = 0;
            r->trackNumber = 0;
        }
        return rc;
    }
    r->trackNumber = track;
    r->trackStart = plat::GetBe32(ti + 8);
    // The last track is measured up to the lead-out (track AAh in the TOC): a lead-out at 20000
    // and a start of 15000 give 5000 blocks. Other tracks are measured up to the address in bytes
    // 12-15 of the track information.
    if (track == lastTrack) {
        BYTE toc[12] = {};
        if ((rc = ScsiReadToc(Cmd(ctx), 0, 0xAA, 0, sizeof toc, toc)) != 0) return rc;
        r->trackLength = plat::GetBe32(toc + 8) - r->trackStart;
    } else {
        r->trackLength = plat::GetBe32(ti + 12) - r->trackStart;
    }
    r->sessionNumber = ti[3];
    r->trackModeNibble = ti[5] & 0x0F;
    r->reserved14[0] = 1;
    // Packs separate bits of the reply into one byte: ti[6] = 0x51 with ti[5] = 0x14 gives 0x08 |
    // 0x04 | 0x01 = 0x0D.
    r->reserved14[1] = static_cast<BYTE>(((ti[6] & 0x40) ? 0x08 : 0) | (((ti[6] & 0x10) && !(ti[6] & 0x20)) ? 0x04 : 0) |
                                         ((ti[5] & 0x10) ? 0x01 : 0));
    const bool data = (ti[5] & 0x04) != 0;
    const BYTE nibble = ti[6] & 0x0F;
    // 15 stands for audio. A data track counts as mode 2 for every nibble other than 1, and so
    // also takes the sector check below.
    r->dataMode = !data ? 15 : nibble == 1 ? 1 : 2;
    r->freeBlocks = plat::GetBe32(ti + 16);
    r->fixedPacketSize = plat::GetBe32(ti + 20);
    // The track information doesn't tell the two forms of mode 2 apart, so the first sector is
    // read raw. Byte 18, after 12 sync, 4 header and 2 subheader bytes, is the submode, and its
    // bit 0x20 marks form 2: 4 is stored for form 2, 2 for form 1.
    if (data && r->dataMode == 2) {
        const WORD saved = ctx->command.blockSize;
        std::vector<BYTE> raw(2352);
        CommonSetIOBlockSize(ctx, 2352);
        // A refused change leaves the drive's own block size, which the block may not fit.
        if (ScsiBlocksFit(Cmd(ctx), 1, raw.size()) && ScsiRead6Alt(Cmd(ctx), r->trackStart, 1, raw.data()) == 0)
            r->reserved28 = (raw[18] & 0x20) ? 4 : 2;
        // Runs whether or not the read worked, so the caller's block size is requested again in
        // either case.
        CommonSetIOBlockSize(ctx, saved);
    }
    r->layoutCode = 15;
    if (!(request & kSffTrackNoIsrc)) ReadIsrc(ctx, track, r->isrc);
    if (!(request & 0x08)) {
        BYTE toc[12] = {};
        if (ScsiReadToc(Cmd(ctx), 0, static_cast<BYTE>(track), 0, sizeof toc, toc) == 0) {
            // The descriptor starts at toc[4] and its second byte holds both values: 0x14 splits
            // into adr 1 and control 4.
            r->adr = toc[5] >> 4;
            r->control = toc[5] & 0x0F;
        }
    }
    return 0;
}

}  // namespace

DWORD DrvR3Init(DrvSffContext* ctx) {
    ctx->writeState = kStateOpened;
    InitSectorEncoder();
    // Starts the context with no raw read open; DrvR3ReadEx reads into this buffer.
    State(ctx).rawReadBuffer = nullptr;
    // The result is ignored, so opening works without a disc. A pending unit attention is reported
    // to this command and not to the first one that matters.
    ScsiTestUnitReady(Cmd(ctx));
    return 0;
}
DWORD DrvR3GetVersion(DrvSffContext*) { return 200; }

DWORD DrvR3GetDriveInfo(DrvSffContext* ctx, BYTE* record) {
    // Works on a copy, since the shared profile is constant and also serves the speed and error
    // text calls.
    Profile p = kR3Profile;
    // The two feature words differ only in bit 0x10, which is set when the sixth product character
    // is not '1'.
    if (ctx->command.productIdRaw[5] != '1') p.features = 0x101411;
    return CommonGetDriveInfo(ctx, p, record);
}
DWORD DrvR3GetDriveSupportSpeed(DrvSffContext*, DWORD* writeSpeeds, DWORD* readSpeeds) {
    return CommonGetDriveSupportSpeed(kR3Profile, writeSpeeds, readSpeeds);
}
// Builds the 64-byte record from the shorter one: bytes 0-39 are the same, the read speeds are
// inserted at 40, the old bytes 40-47 move to 44, and the rest is zero.
DWORD DrvR3GetDriveInfo3(DrvSffContext* ctx, BYTE* record) {
    BYTE info[48];
    DrvR3GetDriveInfo(ctx, info);
    std::memset(record, 0, 64);
    std::memcpy(record, info, 40);
    DWORD write = 0, read = 0;
    DrvR3GetDriveSupportSpeed(ctx, &write, &read);
    std::memcpy(record + 40, &read, 4);
    std::memcpy(record + 44, info + 40, 8);
    return 0;
}
DWORD DrvR3GetBuffSize(DrvSffContext* ctx, DWORD* size) { return CommonGetBuffSize(ctx, size); }
DWORD DrvR3GetErrMsgStr(DrvSffContext* ctx, const SffErrorRecord* record, char* message, char* advice) {
    return CommonGetErrMsgStr(ctx, kR3Profile, record, message, advice);
}

DWORD DrvR3SetSpeed(DrvSffContext* ctx, DWORD speedCode) {
    // 0xFFFF asks the drive for its highest speed and remains for whatever a code doesn't set, so
    // code 255 in DrvR3Finalize lifts both limits.
    WORD read = 0xFFFF, write = 0xFFFF;
    switch (speedCode) {
        case 1: read = write = 176; break;
        case 2: read = write = 353; break;
        // From here on the code limits reading only, and the code is not the multiple: 8 asks for
        // 706 kB/s, about four times the single rate of 176.
        case 8: read = 706; break;
        case 16: read = 1056; break;
        default: break;
    }
    return MmcSetCdSpeed(Cmd(ctx), read, write);
}

DWORD DrvR3OpenTray(DrvSffContext* ctx, DWORD open) {
    if (open) {
        // The eject button call comes first, and if it fails the tray is not opened.
        const DWORD rc = CommonCtlEjectButton(ctx, 0);
        if (rc) return rc;
        // 2 sets the load/eject bit with start clear, which ejects; 3 below sets both, which loads
        // the disc and spins it up.
        return ScsiStartStopUnit(Cmd(ctx), 2);
    }
    DWORD rc = ScsiStartStopUnit(Cmd(ctx), 3);
    if (rc) return rc;
    // Stops at the first success. Otherwise the caller gets the error of the last of the 32 polls.
    for (DWORD i = 0; i < kTrayPolls; ++i)
        if ((rc = ScsiTestUnitReady(Cmd(ctx))) == 0) break;
    return rc;
}
// Sends the same command as closing through DrvR3OpenTray, but returns without waiting for the
// drive to become ready.
DWORD DrvR3Load(DrvSffContext* ctx) { return ScsiStartStopUnit(Cmd(ctx), 3); }

DWORD DrvR3Blank(DrvSffContext* ctx, DWORD type, DWORD address) {
    // Bit 0x10 is the immediate bit: the command returns once blanking has begun, which is why the
    // loop below is needed.
    DWORD rc = MmcBlank(Cmd(ctx), static_cast<BYTE>(type | 0x10), address);
    if (rc) return rc;
    // The drive blanks in the background: poll readiness with a pause while it reports that
    // it is becoming ready, up to a bound.
    for (DWORD i = 0; i < kR3BlankPolls; ++i) {
        rc = CommonReady(ctx);
        // Only sense 2/04h, not ready, keeps the loop going. Success and every other error end it
        // at once, and when the polls run out the last not-ready error is returned.
        if (!(rc == kSffErrCheckCondition && SenseIs(ctx, 2, 0x04))) return rc;
        drvutil::SleepMs(kR3BlankPauseMs);
    }
    return rc;
}

DWORD DrvR3Flush(DrvSffContext* ctx) {
    // Each call sends the page only if its bit has to change. With test writing off, two selects
    // go out; with it already on, only the second does. When the calls succeed, the setting ends
    // up off.
    TestWriteSetting(ctx, true);
    TestWriteSetting(ctx, false);
    return 0;
}

DWORD DrvR3IsRW(DrvSffContext* ctx, WORD* out) {
    // A drive that can't give disc information is reported as holding no rewritable disc; the call
    // itself succeeds either way.
    BYTE info[34];
    *out = DiscInfo(ctx, info) == 0 && (info[2] & 0x10) ? 1 : 0;
    return 0;
}

DWORD DrvR3IsPacket(DrvSffContext* ctx, WORD* out) {
    *out = 0;
    std::vector<BYTE> list;
    // A list that can't be read counts as "no packet writing" and is not passed on as an error.
    if (ReadWholeToc(ctx, 3, 0, list) != 0) return 0;
    for (size_t p = 4; p + 11 <= list.size(); p += 11) {
        const BYTE b = list[p];
        if ((b >> 4) == 1 && (b & 0x05) == 0x05) {
            *out = 1;
            break;
        }
    }
    return 0;
}

DWORD DrvR3ReadCDDA(DrvSffContext* ctx, DWORD type, DWORD address, WORD count, BYTE* buffer) {
    // A count of zero sends no read, so types 0 and 2 can also be used just to switch the block
    // size.
    auto read = [&]() -> DWORD { return count ? ScsiReadCdda(Cmd(ctx), address, buffer, count, 0) : 0; };
    DWORD rc = 0;
    // A sequence of calls: 0 switches to 2352-byte blocks and reads, 1 reads on, 2 reads the last
    // run and goes back to 2048. Type 1 relies on the size that type 0 has set.
    switch (type) {
        case 0:
            if ((rc = CommonSetIOBlockSize(ctx, 2352)) != 0) return rc;
            return read();
        case 1: return read();
        case 2:
            if ((rc = read()) != 0) return rc;
            return CommonSetIOBlockSize(ctx, 2048);
        default: return 0;
    }
}

DWORD DrvR3ReadEx(DrvSffContext* ctx, DWORD type, DWORD address, DWORD count, BYTE* buffer, DWORD hostBlockSize,
                  DWORD subMode) {
    LegacyState& st = State(ctx);
    // Type 0 opens a raw read, 1 transfers and 2 closes. Transfers depend on the buffer kept in
    // the context's state, so the opening call has to come first.
    switch (type) {
        case 0: return OpenRawRead(ctx, count, hostBlockSize, subMode);
        case 1: {
            if (count == 0 || !buffer) return 0;
            // Has to pass before the transfer, which fills rawReadBuffer with as many blocks as
            // the caller asks for.
            if (const DWORD refused = CheckRawRead(ctx, count)) return refused;
            // READ(6) in its second data-in form; READ(10) once the address or count outgrows it.
            const DWORD rc = ScsiRead6Alt(Cmd(ctx), address, static_cast<WORD>(count), st.rawReadBuffer);
            // Data goes through the raw buffer and not straight to the caller, whose block size
            // may differ from the drive's. After a failed read the caller's buffer is left alone.
            if (rc == 0) DeliverRawBlocks(ctx, count, buffer, hostBlockSize);
            return rc;
        }
        case 2: return CloseRawRead(ctx);
        default: return 0;
    }
}

DWORD DrvR3ReadSubCurPos(DrvSffContext* ctx, BYTE* out) {
    std::memset(out, 0, 16);
    return ScsiReadSubChannel(Cmd(ctx), out, 16, 1, 0, 0x40, 0);
}

// ---- Information ---------------------------------------------------------------------------

DWORD DrvR3GetFirstTrackNo(DrvSffContext* ctx, WORD* first, WORD* last) {
    // Both numbers come from the disc information. While the last session is not complete, its
    // last track number counts one that is still to be written and is lowered by one: 5 becomes 4,
    // while 0 stays 0.
    BYTE info[34];
    const DWORD rc = DiscInfo(ctx, info);
    if (rc) return rc;
    *first = info[3];
    *last = static_cast<WORD>(info[6] - (LastSessionComplete(info) || info[6] == 0 ? 0 : 1));
    return 0;
}

DWORD DrvR3GetFirstWriteAddress(DrvSffContext* ctx, DWORD* address) {
    BYTE info[34], ti[28];
    DWORD rc = DiscInfo(ctx, info);
    if (rc) return rc;
    *address = 0;
    // A blank disc starts at 0, and no track is queried for it.
    if (DiscStatus(info) == 0) return 0;
    // info[6] is the last track of the last session; bytes 12-15 of its information hold the next
    // writable address. If the query fails, the caller's address is already 0.
    if ((rc = TrackInfo(ctx, info[6], ti, 24)) != 0) return rc;
    *address = plat::GetBe32(ti + 12);
    return 0;
}

// Uses READ CAPACITY with two extra bits in the control byte, chosen from the disc information, so
// two commands are sent. The output is written only if both succeed.
DWORD DrvR3GetAllArea(DrvSffContext* ctx, DWORD* blocks) {
    BYTE info[34];
    DWORD rc = DiscInfo(ctx, info);
    if (rc) return rc;
    BYTE cdb[10] = {0x25};
    // A rewritable disc with an unfinished last session gives 0xC0, a write-once disc with a
    // complete one gives 0.
    cdb[9] = static_cast<BYTE>(((info[2] & 0x10) ? 0x40 : 0) | (LastSessionComplete(info) ? 0 : 0x80));
    BYTE reply[8] = {};
    if ((rc = ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirIn, reply, sizeof reply)) != 0) return rc;
    *blocks = plat::GetBe32(reply) - 1;
    return 0;
}

DWORD DrvR3GetMediaInfo(DrvSffContext* ctx, SffMediaInfo* record) {
    DWORD rc = 0;
    const BYTE c = MediumByte(ctx, &rc) & 0x0F;
    if (rc) return rc;
    DWORD free = 0;
    if ((rc = DrvY3GetFreeArea(ctx, &free)) != 0) return rc;
    const bool recorded = c >= 1 && c <= 4;
    // Four states from two facts: 1 is recorded and full, 2 recorded with room left, 3 neither, 4
    // not recorded but with free space.
    record->status = free > 0 ? (recorded ? 2 : 4) : (recorded ? 1 : 3);
    if (!(record->requestFlags & 1)) {
        DWORD c0 = 0;
        // Here and for the catalogue number a failure is ignored: both are extras, and the status
        // above is already valid.
        if (FullTocFacts(ctx, 1, nullptr, &c0) == 0) record->reserved4 = c0;
    }
    if (!(record->requestFlags & kSffMediaNoCatalog)) ReadCatalogue(ctx, record->mediaCatalogNumber);
    return 0;
}

DWORD DrvR3GetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* r) {
    // The flags are input and lie inside the record that is cleared next, so they are saved and
    // put back.
    const BYTE request = r->requestFlags;
    std::memset(r, 0, sizeof *r);
    r->requestFlags = request;
    BYTE info[34];
    // Nine bytes reach just to info[8], the disc type, the last one used here.
    DWORD rc = DiscInfo(ctx, info, 9);
    if (rc) return rc;
    const BYTE medium = MediumByte(ctx, &rc);
    if (rc) return rc;
    const BYTE low = medium & 0x0F;
    r->writable = (medium >> 4) == 1 ? 1 : 0;
    r->mediumPresent = low >= 1 && low <= 4 ? 1 : 0;
    r->reserved20 = (low == 2 || low == 3 || low == 6 || low == 7) ? 1 : 0;
    r->multiSession = (low == 4 || low == 8) ? 1 : 0;
    r->recordValid = 1;
    r->rewritable = (info[2] & 0x10) ? 1 : 0;
    if ((rc = DrvR3GetAllArea(ctx, &r->totalBlocks)) != 0) return rc;
    if ((rc = DrvY3GetFreeArea(ctx, &r->freeBlocks)) != 0) return rc;
    // A blank disc skips all of this and still succeeds, with the session and track fields at zero
    // and lastSessionOpen clear; DrvR3Finalize then has nothing to do.
    if (DiscStatus(info) != 0) {
        const BYTE lastState = (info[2] >> 2) & 3;
        int sessions = info[4];
        int tracks = info[6] - info[3] + 1;
        r->noFreeSpace = DiscStatus(info) == 2 ? 1 : 0;
        // An unfinished last session counts a track still to be written, and an empty one is no
        // session yet. First track 1, last track 3, 2 sessions and state 0 give 2 tracks and 1
        // session.
        if (lastState != 3) --tracks;
        if (lastState == 0) --sessions;
        r->sessionCount = static_cast<WORD>(sessions < 0 ? 0 : sessions);
        r->recordedTrackCount = static_cast<WORD>(tracks < 0 ? 0 : tracks);
        BYTE head[4];
        // Byte 3 of the format 1 reply is the number of the last complete session. If it differs
        // from the count above, the last session is still open: a count of 2 against 1 gives 1. A
        // failed read also counts as open.
        r->lastSessionOpen = (ReadTocFormat(ctx, 1, 0, sizeof head, head) != 0 || head[3] != r->sessionCount) ? 1 : 0;
        // Starts as the disc's first track and is replaced by the first track of the last counted
        // session if the full TOC has an A0h entry. The disc kind below is judged by that track.
        BYTE firstTrack = info[3];
        DWORD c0 = 0;
        if (FullTocFacts(ctx, static_cast<BYTE>(r->sessionCount), &firstTrack, &c0) == 0) {
            r->reserved32 = c0;
            r->resultFlags |= 1;
        }
        if (!(request & kSffMediaNoCatalog) && ReadCatalogue(ctx, r->mediaCatalogNumber) == 0)
            r->resultFlags |= kSffMediaHasCatalog;
        if (info[8] == 0x10) {
            r->discKind = 3;
        } else if (info[8] == 0x20) {
            r->discKind = 2;
        } else {
            // Other disc types don't settle the kind, so the track's data mode decides. Nineteen
            // bytes are plenty, as only byte 6 is used, and a failed query leaves the kind at 0.
            BYTE ti[28];
            if (TrackInfo(ctx, firstTrack, ti, 19) == 0) {
                const BYTE mode = ti[6] & 0x0F;
                r->discKind = mode == 1 ? 1 : mode == 2 ? 2 : 0;
            }
        }
        r->resultFlags |= kSffMediaComplete;
    }
    return 0;
}

DWORD DrvR3GetMediaInfo2(DrvSffContext* ctx, SffMediaInfo2* record) {
    const BYTE request = record->requestFlags;
    std::memset(record, 0, sizeof *record);
    record->requestFlags = request;
    // The result is assembled in the larger record and its leading part copied at the end, so the
    // start of SffMediaInfo3 and `head` must keep the same layout.
    SffMediaInfo3 r = {};
    DWORD rc = 0;
    const BYTE medium = MediumByte(ctx, &rc);
    if (rc) return rc;
    const BYTE low = medium & 0x0F, high = medium >> 4;
    // With a low nibble of zero all these flags stay 0. Unlike DrvR3GetMediaInfo3, the rewritable
    // flag comes from the medium byte and not from the disc information.
    if (low != 0) {
        r.recordValid = 1;
        r.writable = high == 1 ? 1 : 0;
        r.rewritable = high == 2 ? 1 : 0;
        if (low >= 1 && low <= 4) r.mediumPresent = 1;
        if (low == 2 || low == 3 || low == 6 || low == 7) r.reserved20 = 1;
        if (low == 4 || low == 8) r.multiSession = 1;
    }
    if (!(request & 1)) {
        DWORD c0 = 0;
        // An error here or in the catalogue read ends the call, whereas DrvR3GetMediaInfo3 carries
        // on. The record then holds only the request flags.
        if ((rc = FullTocFacts(ctx, 1, nullptr, &c0)) != 0) return rc;
        r.reserved32 = c0;
    }
    if (!(request & kSffMediaNoCatalog) && (rc = ReadCatalogue(ctx, r.mediaCatalogNumber)) != 0) return rc;
    BYTE info[34];
    if (DiscInfo(ctx, info) == 0) {
        if (info[8] == 0x20) {
            r.discKind = 2;
        } else if (info[8] == 0x10) {
            r.discKind = 3;
        } else if (info[8] == 0x00) {
            BYTE ti[28];
            // For type 00h a first track with the data bit gives 1. An audio track or a failed
            // query gives 0.
            r.discKind = TrackInfo(ctx, info[3], ti, 19) == 0 && (ti[5] & 0x04) ? 1 : 0;
        }
    }
    std::memcpy(record->head, &r, sizeof record->head);
    record->reserved51 = 0;
    return 0;
}

DWORD DrvR3GetTrackInfo(DrvSffContext* ctx, WORD track, SffTrackInfo* record) {
    BYTE ti[28];
    const DWORD rc = TrackInfo(ctx, track, ti, 28);
    if (rc) {
        // On a medium error with code 11h the three main fields are zeroed, yet the error is still
        // returned.
        if (rc == kSffErrCheckCondition && SenseIs(ctx, 3, 0x11))
            record->trackStart = record->trackLength = record->trackKind = 0;
        return rc;
    }
    record->trackStart = plat::GetBe32(ti + 8);
    record->trackLength = plat::GetBe32(ti + 12) - record->trackStart;
    // 0 is audio, 1 is mode 1, and 2 is any other data track.
    record->trackKind = !(ti[5] & 0x04) ? 0 : (ti[6] & 0x0F) == 1 ? 1 : 2;
    record->sessionNumber = ti[3];
    if (!(record->requestFlags & kSffTrackNoIsrc)) ReadIsrc(ctx, track, record->isrc);
    return 0;
}

DWORD DrvR3GetTrackInfo2(DrvSffContext* ctx, WORD track, SffTrackInfo3* record) {
    BYTE toc[4] = {};
    // The 4-byte TOC header gives the first and last track numbers; the last one is needed even
    // for a single record, as that track is measured differently.
    DWORD rc = ScsiReadToc(Cmd(ctx), 0, 0, 0, sizeof toc, toc);
    if (rc) return rc;
    // Bit 0x8000 in the track number asks for all tracks; without it only the given track is read
    // into the one record.
    if (!(track & 0x8000)) return OneTrackRecord(ctx, track, toc[3], record);
    // One record per track of the table of contents, into the caller's room for the 99 track
    // numbers of a disc: a table whose tracks lie outside 1-99 is refused.
    if (toc[2] < 1 || toc[3] > 99) return kErrUnsupportedMode;
    for (WORD t = toc[2]; t <= toc[3]; ++t) {
        // Records are placed from the first track on: on a disc that starts at 3, track 5 goes to
        // record[2]. Each record's own requestFlags are honoured, so the caller has to set them in
        // all of them.
        SffTrackInfo3* r = record + (t - toc[2]);
        // The first failure ends the loop, and records filled before it stay filled.
        if ((rc = OneTrackRecord(ctx, t, toc[3], r)) != 0) return rc;
    }
    return 0;
}
DWORD DrvR3GetTrackInfo3(DrvSffContext* ctx, WORD track, SffTrackInfo3* record) {
    return DrvR3GetTrackInfo2(ctx, track, record);
}

// ---- Track at once -------------------------------------------------------------------------

DWORD DrvR3StartSession(DrvSffContext* ctx) {
    DWORD rc = EnterSession(ctx);
    if (rc) return rc;
    WORD n = 0;
    if ((rc = DrvY3GetNumTrack(ctx, &n)) != 0) return rc;
    // The new track follows those the disc already has.
    ctx->trackNumber = n + 1u;
    // This changes the same page that is sensed below, so it has to come first; the later sense
    // then picks up the new bit and the select sends it back unchanged.
    if ((rc = TestWriteSetting(ctx, ctx->writeSettings.testWrite == 1)) != 0) return rc;
    if ((rc = DrvR3SetSpeed(ctx, ctx->writeSettings.speedCode)) != 0) return rc;
    BYTE list[kPageLength];
    if ((rc = SensePage5(ctx, list)) != 0) return rc;
    // Write type 1 is track at once; the upper bits, with the test bit among them, are kept.
    list[14] = static_cast<BYTE>((list[14] & 0xF0) | 1);
    // The top two bits decide whether another session may follow; the lower six are left for
    // DrvR3WriteContinue to set for each track.
    list[15] = static_cast<BYTE>((list[15] & 0x3F) | (ctx->writeDescription.keepOpen ? 0xC0 : 0));
    // list[20] is the session format. Types 1 and 2 leave the drive's value, and types without a
    // case also get a block length of 2336 in the descriptor.
    switch (ctx->writeDescription.discType) {
        case 0:
        case 5: list[20] = 0x00; break;
        case 3: list[20] = 0x10; break;
        case 1:
        case 2: break;
        default:
            list[20] = 0x20;
            plat::PutBe32(list + 8, 2336);
            break;
    }
    list[19] = 0;
    std::memset(list + 31, 0, 13);
    return SelectPage5(ctx, list);
}

DWORD DrvR3WriteNewTrack(DrvSffContext* ctx) {
    DWORD rc = EnterTrack(ctx);
    if (rc) return rc;
    ctx->trackBlocksWritten = 0;
    const SffTrackRow& r = Row(ctx, ctx->trackIndex);
    // The block size has to match the data block type that DrvR3WriteContinue selects later: 2352
    // goes with 0, 2048 with 8, 2336 with 9.
    if ((rc = CommonSetIOBlockSize(ctx, r.trackKind == 0 ? 2352 : r.trackKind == 1 ? 2048 : 2336)) != 0) return rc;
    rc = SetUpEncoder(ctx, r, 3);
    if (rc == 0) SetEncoderBuffer(ctx->workBuffer, ctx->workBufferSize);
    return rc;
}

DWORD DrvR3WriteContinue(DrvSffContext* ctx, WORD blocks, BYTE* data) {
    bool first = false;
    DWORD rc = CheckWriting(ctx, &first);
    if (rc) return rc;
    // A run whose encoded blocks would not fit the conversion buffer is refused before
    // anything is encoded or sent.
    if (!ricoh::EncodedRunFits(ctx, Row(ctx, ctx->trackIndex), blocks)) return kSffErrNoMemory;
    // Track settings are held back until the first data arrives and are sent once per track, since
    // the state change keeps later runs out of this branch.
    if (first) {
        ctx->writeState = kStateWriting;
        const SffTrackRow& r = Row(ctx, ctx->trackIndex);
        BYTE list[kPageLength];
        if (SensePage5(ctx, list) == 0) {
            // Keeps only the two session bits and rebuilds the rest from the row. Control flag
            // 0x08 on a data track in a session kept open gives 0xC0 | 0x02 | 0x04 = 0xC6.
            BYTE b15 = list[15] & 0xC0;
            if (r.controlFlags & 0x08) b15 |= 0x02;
            if (r.controlFlags & 0x10) b15 |= 0x01;
            if (r.controlFlags & 0x20) b15 |= 0x08;
            if (r.trackKind != 0) b15 |= 0x04;
            list[15] = b15;
            list[16] = r.trackKind == 0 ? 0 : r.trackKind == 1 ? 8 : 9;
            // Only an audio track has a pause length; for data it is set to 0.
            plat::PutBe16(list + 28, r.trackKind == 0 ? static_cast<WORD>(r.pregapExtra) : 0);
            // 0x80 marks the code as valid. The field is cleared even without one, so that the
            // previous track's code isn't written again.
            list[46] = r.isrc[0] ? 0x80 : 0;
            std::memset(list + 47, 0, 13);
            if (r.isrc[0]) std::memcpy(list + 47, r.isrc, 12);
            if ((rc = SelectPage5(ctx, list)) != 0) return rc;
        }
        DWORD address = 0;
        // The start address is asked for after the page has gone out, and only for the first run;
        // later runs follow on from nextWriteAddress.
        if ((rc = DrvR3GetFirstWriteAddress(ctx, &address)) != 0) return rc;
        ctx->nextWriteAddress = static_cast<LONG>(address);
    }
    // The sector encoder is shared by every drive of this plug-in: convert into this
    // drive's own work buffer, never one a closed drive left behind.
    SetEncoderBuffer(ctx->workBuffer, ctx->workBufferSize);
    BYTE* out = EncodeBlocksForWrite(data, blocks, ctx->nextWriteAddress);
    if (!out) return kSffErrNoMemory;
    // The byte count uses the encoder's output block size, which may differ from that of the
    // caller's data.
    rc = WriteAt(ctx, ctx->nextWriteAddress, blocks, out, DWORD(blocks) * SectorEncoderDriveBlockSize());
    // Both counters move only after a successful write, so after an error they still point to the
    // start of the failed run.
    if (rc == 0) {
        ctx->nextWriteAddress += blocks;
        ctx->trackBlocksWritten += blocks;
    }
    return rc;
}

DWORD DrvR3EndTrack(DrvSffContext* ctx) {
    const DWORD rc = EndTrackState(ctx);
    return rc ? rc : Synchronize(ctx);
}

DWORD DrvR3EndSession(DrvSffContext* ctx) {
    const DWORD rc = EndSessionState(ctx);
    if (rc) return rc;
    // A simulated session left nothing to close, so only the test setting is taken back; a real
    // one is closed with function 2, the session.
    if (ctx->writeSettings.testWrite == 1) return TestWriteSetting(ctx, false);
    return MmcCloseTrackSession(Cmd(ctx), 0, 2, FALSE);
}

DWORD DrvR3Finalize(DrvSffContext* ctx) {
    SffMediaInfo3 m = {};
    m.requestFlags = kSffMediaNoCatalog | kSffMediaNoCapacity;
    DWORD rc = DrvR3GetMediaInfo3(ctx, &m);
    if (rc) return rc;
    // Nothing is sent to a disc whose last session is already closed, nor to a blank one.
    if (!m.lastSessionOpen) return 0;
    // Must come before the close, which would otherwise be simulated too.
    if ((rc = TestWriteSetting(ctx, false)) != 0) return rc;
    if ((rc = DrvR3SetSpeed(ctx, 2)) != 0) return rc;
    BYTE list[kPageLength];
    if ((rc = SensePage5(ctx, list)) != 0) return rc;
    list[14] = 1;
    list[15] |= 0xC0;
    if ((rc = SelectPage5(ctx, list, false)) != 0) return rc;
    if ((rc = MmcCloseTrackSession(Cmd(ctx), 0, 2, FALSE)) != 0) return rc;
    return DrvR3SetSpeed(ctx, 255);
}

DWORD DrvR3Recover(DrvSffContext* ctx) {
    // The shared recovery code gets this set's closing calls for both write methods.
    static const RecoverOps ops = {DrvR3EndTrack, DrvR3EndSession, DrvR3EndTrackDO, DrvR3EndSessionDO};
    return RecoverSkeleton(ctx, ops);
}

// ---- Disc at once --------------------------------------------------------------------------

DWORD DrvR3StartSessionDO(DrvSffContext* ctx) {
    DWORD rc = EnterSession(ctx);
    if (rc) return rc;
    LegacyState& st = State(ctx);
    if ((rc = TestWriteSetting(ctx, ctx->writeSettings.testWrite == 1)) != 0) return rc;
    if ((rc = DrvR3SetSpeed(ctx, ctx->writeSettings.speedCode)) != 0) return rc;
    // Gaps and lead blocks are sent as full 2352-byte blocks, whatever the track kind.
    if ((rc = SelectBlockSize(ctx, 2352)) != 0) return rc;
    const BYTE ee[10] = {0xEE, 0, 0, 0, 0, 0, 0, 0, 4, 0};
    BYTE counts[4] = {};
    // The reply holds two 16-bit counts: the blocks to send ahead of the data, used at the end of
    // this function, and those for the lead-out, kept for DrvR3EndSessionDO.
    if ((rc = ExecuteCdb(Cmd(ctx), ee, 10, kSffDirIn, counts, sizeof counts)) != 0) return rc;
    const DWORD lead = DWORD(counts[0]) << 8 | counts[1];
    st.leadOutBlocks = DWORD(counts[2]) << 8 | counts[3];
    DWORD first = 0;
    if ((rc = DrvR3GetFirstWriteAddress(ctx, &first)) != 0) return rc;
    const LONG a = static_cast<LONG>(first);
    // A disc with nothing on it starts at -150, the two seconds before address 0. For a later
    // session the cue sheet starts at the reported address and writing starts `lead` blocks
    // earlier: 20000 with a lead of 4500 gives 15500.
    const LONG start = a > 0 ? a : -150;
    ctx->nextWriteAddress = a > 0 ? a - static_cast<LONG>(lead) : start;
    BYTE list[kPageLength];
    if ((rc = SensePage5(ctx, list)) != 0) return rc;
    list[14] = static_cast<BYTE>((list[14] & 0xF0) | 1);
    list[19] = 0;
    const char* catalogue = ctx->writeDescription.catalogNumber;
    // The valid mark and the 13 digits are set together. A catalogue number that isn't empty must
    // have all 13 characters, since that many are copied.
    list[30] = catalogue[0] ? 0x80 : 0;
    std::memset(list + 31, 0, 13);
    if (catalogue[0]) std::memcpy(list + 31, catalogue, 13);
    // Only the first track's code goes into the page, and an empty track table counts as having
    // none.
    const char* isrc = ctx->writeDescription.trackCount > 0 ? ctx->trackTable[0].isrc : "";
    list[46] = isrc[0] ? 0x80 : 0;
    std::memset(list + 47, 0, 12);
    if (isrc[0]) std::memcpy(list + 47, isrc, 12);
    if ((rc = SelectPage5(ctx, list)) != 0) return rc;
    const int tracks = ctx->writeDescription.trackCount > 0 ? ctx->writeDescription.trackCount : 0;
    // The extra byte keeps the buffer from being empty when there are no tracks. R2BuildCueSheet
    // isn't told the size, so this formula must cover all that it writes.
    std::vector<BYTE> sheet(20 * static_cast<size_t>(tracks) + 1);
    const DWORD length = R2BuildCueSheet(ctx, sheet.data(), start);
    CopyCueSheetToCaller(ctx, sheet.data(), length);
    BYTE ed[10] = {0xED};
    ed[6] = DiscFormat(ctx);
    plat::PutBe16(ed + 7, length);
    if ((rc = ExecuteCdb(Cmd(ctx), ed, 10, kSffDirOut, sheet.data(), length)) != 0) return rc;
    // The lead blocks may go out only after the drive has accepted the cue sheet, and the first
    // track's gaps follow them.
    return ricoh::ZeroBlocks(ctx, lead);
}

DWORD DrvR3WriteNewTrackDO(DrvSffContext* ctx) {
    DWORD rc = EnterTrack(ctx);
    if (rc) return rc;
    ctx->trackBlocksWritten = 0;
    const int index = ctx->trackIndex;
    const SffTrackRow& r = Row(ctx, index);
    SetEncoderBuffer(ctx->workBuffer, ctx->workBufferSize);
    // The first pre-gap belongs to the previous track's form (the first track has none
    // before it and writes it in its own form); the second is in this track's form. The first
    // track's first pre-gap is written too: the cue sheet starts its data after both counts,
    // and leaving it out would put the data that many blocks before its place.
    const SffTrackRow& before = index > 0 ? Row(ctx, index - 1) : r;
    if (r.pregap) {
        if ((rc = SetUpEncoder(ctx, before, 0x80000A00)) != 0) return rc;
        // Whether the gap is encoded as data follows the form it is written in, here the earlier
        // track's: after a data track, the first gap of an audio track is still data.
        if ((rc = WriteGap(ctx, r.pregap, before.trackKind != 0)) != 0) return rc;
    }
    // Needed even if there is no second gap, because this is the form in which
    // DrvR3WriteContinueDO encodes the track's data.
    if ((rc = SetUpEncoder(ctx, r, 0x80000A00)) != 0) return rc;
    return WriteGap(ctx, r.pregapExtra, r.trackKind != 0);
}

DWORD DrvR3WriteContinueDO(DrvSffContext* ctx, WORD blocks, BYTE* data) {
    bool first = false;
    DWORD rc = CheckWriting(ctx, &first);
    if (rc) return rc;
    if (!ricoh::EncodedRunFits(ctx, Row(ctx, ctx->trackIndex), blocks)) return kSffErrNoMemory;
    ctx->writeState = kStateWriting;
    // The sector encoder is shared by every drive of this plug-in: convert into this
    // drive's own work buffer, never one a closed drive left behind.
    SetEncoderBuffer(ctx->workBuffer, ctx->workBufferSize);
    BYTE* out = EncodeBlocksForWrite(data, blocks, ctx->nextWriteAddress);
    if (!out) return kSffErrNoMemory;
    const WORD saved = ctx->command.blockSize;
    // The write call takes no byte count, so the block size in the command block is set to the
    // encoder's for this one call. It is put back before the result is looked at, so an error
    // can't leave it changed.
    ctx->command.blockSize = static_cast<WORD>(SectorEncoderDriveBlockSize());
    rc = ScsiWrite6Alt(Cmd(ctx), 0, blocks, out);
    ctx->command.blockSize = saved;
    if (rc == 0) {
        ctx->nextWriteAddress += blocks;
        ctx->trackBlocksWritten += blocks;
    }
    return rc;
}

DWORD DrvR3EndTrackDO(DrvSffContext* ctx) {
    const DWORD rc = EndTrackState(ctx);
    if (rc) return rc;
    const SffTrackRow& r = Row(ctx, ctx->trackIndex);
    // The caller must have sent the data and the post-gap: 1000 data blocks with a post-gap of 150
    // need 1150 written. Pre-gaps don't count, since WriteGap moves only the address.
    return ctx->trackBlocksWritten - r.postgap == r.dataBlocks ? 0 : kErrWrongState;
}

DWORD DrvR3EndSessionDO(DrvSffContext* ctx) {
    DWORD rc = EndSessionState(ctx);
    if (rc) return rc;
    // The lead-out count was fetched in DrvR3StartSessionDO. These blocks must be sent before the
    // cache is flushed, so that the flush covers them too.
    ricoh::ZeroBlocks(ctx, State(ctx).leadOutBlocks);
    rc = Synchronize(ctx);
    // Test writing is switched off only after a successful flush, and the flush's error is
    // returned otherwise.
    if (rc == 0 && ctx->writeSettings.testWrite) rc = TestWriteSetting(ctx, false);
    return rc;
}

DWORD DrvR3GetRealTrackLength(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD start, DWORD end, DWORD* length) {
    // The search itself is shared; this set supplies its own speed call, borrows the track count
    // and block size calls of the Y3 set, and fixes the three switches of the audio scan.
    return ricoh::RealTrackLength(
        ctx, track, mode, start, end, length, DrvR3SetSpeed, DrvY3GetNumTrack, DrvY3SetIOBlockSize,
        [](DrvSffContext* c, DWORD t, DWORD s, DWORD e, DWORD* l) { ricoh::AudioScan(c, t, s, e, l, false, true, true); },
        FindLastReadableBlock);
}

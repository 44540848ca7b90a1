// The IMS command set; see p1set.h.
#include "drivers/legacy/p1/p1set.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "drivers/core/cdsector.h"
#include "drivers/core/mmccmd.h"
#include "drivers/core/scsicmd.h"
#include "drivers/core/sysutil.h"
#include "drivers/legacy/oldcore/oldcore.h"
#include "platform/base/byteorder.h"
#include "platform/scsi/sense.h"

using namespace legacy;
using namespace oldcore;
using namespace c1;

namespace p1 {

namespace {
// Sense key, ASC (-1 any), second ASC, opcode, message offset, advice offset from 5500.
constexpr SenseRule kP1Sense[] = {
    {1, -1, -1, -1, 1, 103}, {2, 0x3A, 0x84, -1, 3, 100}, {2, -1, -1, -1, 2, 102},
    {3, -1, -1, -1, 4, 103}, {4, -1, -1, -1, 5, 103}, {5, -1, -1, -1, 6, 103},
    {6, -1, -1, -1, 7, 102}, {8, -1, -1, -1, 8, 102}, {0x0B, 0xAD, -1, -1, 10, 101},
    {0x0B, -1, -1, -1, 9, 103}, {0x0D, -1, -1, -1, 11, 103}, {0x0E, -1, -1, -1, 12, 103},
    {-1, -1, -1, -1, 13, 103},
};
void P1SenseMessage(const SffErrorRecord* r, UINT* message, UINT* advice) {
    SenseByRules(r, kP1Sense, 5500, message, advice);
}
}  // namespace

const MessageLayout kP1Messages = {5500, 14, 15, 16, 17, 18, 19, 5603, 5602, P1SenseMessage};

void BuildCataloguePage(const DrvSffContext* ctx, BYTE page[14]) {
    std::memset(page, 0, 14);
    page[4] = 0x22;
    page[5] = 8;
    const char* mcn = ctx->writeDescription.catalogNumber;
    if (!mcn[0]) return;
    page[6] = 1;
    // Thirteen digits, two per byte, the first in the high nibble.
    for (int i = 0; i < 13; ++i) {
        const BYTE digit = static_cast<BYTE>((mcn[i] - '0') & 0x0F);
        page[7 + i / 2] |= (i % 2 == 0) ? static_cast<BYTE>(digit << 4) : digit;
    }
}

void BuildTrackTable(const DrvSffContext* ctx, LONG start, BYTE* table) {
    LONG a = start;
    for (int i = 0; i < ctx->writeDescription.trackCount; ++i) {
        const SffTrackRow& r = ctx->trackTable[i];
        BYTE* e = table + 20 * i;
        std::memset(e, 0, 20);
        e[1] = 0x14;
        BYTE flags = 0;
        if (IsData(r)) flags |= 4;
        if (r.controlFlags & 0x10) flags |= 1;
        if (r.controlFlags & 0x08) flags |= 2;
        if (!IsData(r) && r.isrc[0]) {
            flags |= 0x80;
            for (int k = 0; k < 5; ++k) e[3 + k] = static_cast<BYTE>(r.isrc[k] - 0x30);
            for (int k = 0; k < 7; ++k) {
                const BYTE digit = static_cast<BYTE>((r.isrc[5 + k] - '0') & 0x0F);
                e[8 + k / 2] |= (k % 2 == 0) ? static_cast<BYTE>(digit << 4) : digit;
            }
        }
        e[2] = flags;
        a += static_cast<LONG>(r.pregapExtra + r.pregap);
        plat::PutBe32(e + 12, static_cast<DWORD>(a));
        a += static_cast<LONG>(r.dataBlocks + r.postgap);
        plat::PutBe32(e + 16, static_cast<DWORD>(a));
    }
}

BYTE TrackTableDiscCode(const DrvSffContext* ctx) {
    const DWORD disc = ctx->writeDescription.discType;
    const bool firstMode1 =
        ctx->writeDescription.trackCount > 0 && ctx->trackTable[0].trackKind == 1;
    if (disc == 5) return 1;
    if (disc == 4 || disc == 6) return firstMode1 ? 2 : 3;
    if (disc == 3) return 4;
    return 0;
}

}  // namespace p1

using namespace p1;

namespace {

DWORD P1CmdRead6(DrvSffContext* ctx, DWORD address, DWORD count, void* buffer) {
    const DWORD bytes = count * ctx->command.blockSize;
    if (address > 65535 || count > 255) {
        BYTE cdb[10] = {0x28};
        plat::PutBe32(cdb + 2, address);
        plat::PutBe16(cdb + 7, count);
        return ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirIn2, buffer, bytes);
    }
    const BYTE cdb[6] = {
        0x08, BYTE((address >> 16) & 0x1F), BYTE(address >> 8), BYTE(address), BYTE(count), 0};
    return ExecuteCdb(Cmd(ctx), cdb, 6, kSffDirIn2, buffer, bytes);
}

DWORD P1CmdWrite6(DrvSffContext* ctx, DWORD address, DWORD count, void* data) {
    const DWORD bytes = count * ctx->command.blockSize;
    if (address > 65535 || count > 255) {
        BYTE cdb[10] = {0x2A};
        plat::PutBe32(cdb + 2, address);
        plat::PutBe16(cdb + 7, count);
        return ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirOut2, data, bytes);
    }
    const BYTE cdb[6] = {
        0x0A, BYTE((address >> 16) & 0x1F), BYTE(address >> 8), BYTE(address), BYTE(count), 0};
    return ExecuteCdb(Cmd(ctx), cdb, 6, kSffDirOut2, data, bytes);
}

DWORD P1CmdModeSelect6(DrvSffContext* ctx, BYTE length, void* list) {
    const BYTE cdb[6] = {0x15, 0x10, 0, 0, length, 0};
    return ExecuteCdb(Cmd(ctx), cdb, 6, kSffDirOut, list, length);
}

DWORD P1CmdReadToc(DrvSffContext* ctx, BYTE track, BYTE control, WORD length, BYTE* data) {
    return Cdb10(ctx, {0x43, 0, 0, 0, 0, 0, track, BYTE(length >> 8), BYTE(length), control},
                 kSffDirIn, data, length);
}

DWORD P1CmdReadSubChannel(DrvSffContext* ctx, BYTE format, BYTE track, WORD length, BYTE* data) {
    return Cdb10(ctx, {0x42, 0, 0x40, format, 0, 0, track, BYTE(length >> 8), BYTE(length), 0},
                 kSffDirIn, data, length);
}

DWORD P1CmdVendorE2(DrvSffContext* ctx, BYTE byte3, BYTE* data) {
    return Cdb10(ctx, {0xE2, 0, 0, byte3, 0, 0, 0, 0, 5, 0}, kSffDirIn, data, 5);
}

DWORD P1CmdVendorE5(DrvSffContext* ctx, BYTE track, BYTE length, BYTE* data) {
    return Cdb10(ctx, {0xE5, 0, 0, 0, 0, track, 0, 0, length, 0}, kSffDirIn, data, length);
}

// Page 23h: speed (byte 14) or test writing (byte 15); the sense result is not looked at.
DWORD EditPage23(DrvSffContext* ctx, int speed, int test) {
    BYTE page[20] = {};
    SffCmdModeSense6(Cmd(ctx), 0x23, sizeof page, page);
    page[0] = 0;
    page[12] = 0x23;
    page[13] = 6;
    if (speed >= 0) page[14] = static_cast<BYTE>(speed);
    if (test >= 0) page[15] = static_cast<BYTE>(test);
    return P1CmdModeSelect6(ctx, sizeof page, page);
}

DWORD P1SetTestWrite(DrvSffContext* ctx) {
    return EditPage23(ctx, -1, ctx->writeSettings.testWrite ? 1 : 0);
}
DWORD P1SetSpeedPage(DrvSffContext* ctx, BYTE speed) { return EditPage23(ctx, speed, -1); }

DWORD P1SendCatalogue(DrvSffContext* ctx) {
    BYTE page[14];
    BuildCataloguePage(ctx, page);
    return P1CmdModeSelect6(ctx, sizeof page, page);
}

DWORD P1ReadStartAddress(DrvSffContext* ctx, LONG* address) {
    BYTE answer[5];
    const DWORD rc = P1CmdVendorE2(ctx, 9, answer);
    if (rc == 0) *address = static_cast<LONG>(plat::GetBe32(answer + 1));
    return rc;
}

// Synthesised raw blocks: leading (kind 0), pre-gap (2) or trailing (4) blocks of `mode`.
DWORD P1WriteRawBlocks(DrvSffContext* ctx, DWORD n, DWORD kind, BYTE mode) {
    if (n == 0) return 0;
    C1State& st = St(ctx);
    SetupSectorFormat(ctx->writeDescription.writeMode, mode, 0, 2352, 0x10000A00);
    const DWORD perRun = ctx->workBufferSize / 2352;
    if (perRun == 0) return kSffErrNoMemory;
    LONG& address = kind == 0 ? st.leadingAddress : st.programAddress;
    while (n) {
        const DWORD run = std::min<DWORD>(n, perRun);
        std::memset(ctx->workBuffer, 0, run * 2352);
        EncodeBlocksInPlace(ctx->workBuffer, run, address, kind);
        address += static_cast<LONG>(run);
        const DWORD rc = P1CmdWrite6(ctx, 0, run, ctx->workBuffer);
        if (rc) return rc;
        n -= run;
    }
    return 0;
}

DWORD SetBlockSize(DrvSffContext* ctx, DWORD size) {
    return SffModeSelectBlockSize(Cmd(ctx), size);
}

// E6h: byte 5 = 0, the track mode code in byte 6, the block count in bytes 7-8; data out.
DWORD P1CmdVendorE6(DrvSffContext* ctx, BYTE mode, WORD count, BYTE* data) {
    return Cdb10(ctx, {0xE6, 0, 0, 0, 0, 0, mode, BYTE(count >> 8), BYTE(count), 0}, kSffDirOut2,
                 data, DWORD(count) * ctx->command.blockSize);
}
// E9h: the bits in byte 8.
DWORD P1CmdVendorE9(DrvSffContext* ctx, BYTE bits) {
    return Cdb10(ctx, {0xE9, 0, 0, 0, 0, 0, 0, 0, bits, 0});
}
// EEh: `length` bytes in.
DWORD P1CmdVendorEE(DrvSffContext* ctx, BYTE* data, BYTE length) {
    return Cdb10(ctx, {0xEE, 0, 0, 0, 0, 0, 0, 0, length, 0}, kSffDirIn, data, length);
}
// EDh: the track table, its bits in byte 6 and its length in bytes 7-8.
DWORD P1CmdSendTrackTable(DrvSffContext* ctx, BYTE bits, BYTE* table, WORD length) {
    return Cdb10(ctx, {0xED, 0, 0, 0, 0, 0, bits, BYTE(length >> 8), BYTE(length), 0}, kSffDirOut,
                 table, length);
}
DWORD P1CmdSeek6(DrvSffContext* ctx, DWORD address) {
    const BYTE cdb[6] = {0x0B, BYTE((address >> 16) & 0x1F), BYTE(address >> 8), BYTE(address), 0, 0};
    return ExecuteCdb(Cmd(ctx), cdb, 6, kSffDirNone, nullptr, 0);
}
DWORD P1CmdVerify10(DrvSffContext* ctx, DWORD address, WORD count) {
    BYTE cdb[10] = {0x2F};
    plat::PutBe32(cdb + 2, address);
    plat::PutBe16(cdb + 7, count);
    return ExecuteCdb(Cmd(ctx), cdb, 10, kSffDirNone, nullptr, 0);
}
DWORD P1CmdSendDiagnostic(DrvSffContext* ctx) {
    const BYTE cdb[6] = {0x1D, 0x14, 0, 0, 0, 0};
    return ExecuteCdb(Cmd(ctx), cdb, 6, kSffDirNone, nullptr, 0);
}

// The encoder set up for a track-at-once track: this drive's buffer, then the track's format
// with audio byte swap and drive layouts 1 and 2 (its result is not looked at).
void P1SetupTrackEncoding(DrvSffContext* ctx, const SffTrackRow& r) {
    SetEncoderBuffer(ctx->workBuffer, ctx->workBufferSize);
    SetupSectorFormat(ctx->writeDescription.writeMode, r.trackKind, SubMode(r), r.sourceBlockSize,
                      0x40000003);
}

// The 20-byte entries of every track from `start`, sent with EDh: 30h when the first track is
// Mode 1, ORed with the disc code.
DWORD P1SendTrackTable(DrvSffContext* ctx, LONG start) {
    std::vector<BYTE> table(20 * static_cast<size_t>(ctx->writeDescription.trackCount));
    BuildTrackTable(ctx, start, table.data());
    const BYTE bits =
        static_cast<BYTE>((ctx->trackTable[0].trackKind == 1 ? 0x30 : 0) | TrackTableDiscCode(ctx));
    return P1CmdSendTrackTable(ctx, bits, table.data(), static_cast<WORD>(table.size()));
}

// The sub-channel scan of the audio track's end: PLAY AUDIO(10) from e - 159, a match only at
// index 1, a failing READ SUB-CHANNEL sent again.
DWORD P1FindTrackEndBySubchannel(DrvSffContext* ctx, DWORD track, DWORD first, DWORD last,
                                 DWORD* length) {
    return FindTrackEndBySubchannel(ctx, track, first, last, length, true, true, true);
}
}  // namespace

// ---- Start-up and settings ----------------------------------------------------------------------

DWORD DrvP1Init(DrvSffContext* ctx) {
    ctx->writeState = kStateOpened;
    InitSectorEncoder();
    DrvP1Ready(ctx);
    return 0;
}

DWORD DrvP1Ready(DrvSffContext* ctx) {
    if (LegacyTestUnitReady(Cmd(ctx)) == 0) return 0;
    return LegacyTestUnitReady(Cmd(ctx));
}

DWORD DrvP1GetIOBlockSize(DrvSffContext* ctx, WORD* size) {
    DWORD value = 0;
    const DWORD rc = LegacyGetBlockSize(Cmd(ctx), &value);
    *size = static_cast<WORD>(value);
    return rc;
}

DWORD DrvP1SetIOBlockSize(DrvSffContext* ctx, WORD size) { return SetBlockSize(ctx, size); }

DWORD DrvP1SetSpeed(DrvSffContext* ctx, DWORD speedCode) {
    return P1SetSpeedPage(ctx, speedCode == 1 ? 1 : speedCode == 2 ? 2 : speedCode == 8 ? 4 : 0);
}

DWORD DrvP1GetDriveInfo3(DrvSffContext* ctx, BYTE* record) {
    return FillDriveInfo3(ctx, record, 3, 11, 35, 0x101400);
}

DWORD DrvP1GetDriveInfo(DrvSffContext* ctx, BYTE* record) {
    return FillDriveInfo(ctx, record, 3, 35, 0x101400);
}

DWORD DrvP1GetDriveSupportSpeed(DrvSffContext*, DWORD* writeSpeeds, DWORD* readSpeeds) {
    *writeSpeeds = 3;
    *readSpeeds = 11;
    return 0;
}

DWORD DrvP1Eject(DrvSffContext* ctx) { return SffCmdStartStopUnit(Cmd(ctx), 2); }
DWORD DrvP1CtlEjectButton(DrvSffContext* ctx, DWORD lock) { return DrvC1CtlEjectButton(ctx, lock); }

DWORD DrvP1Diagnostic(DrvSffContext* ctx, BYTE* out) {
    const DWORD rc = P1CmdSendDiagnostic(ctx);
    if (rc != kSffErrCheckCondition) return rc;
    out[0] = plat::scsi::SenseKeyByte(ctx->command.senseBuffer);
    out[1] = plat::scsi::SenseAsc(ctx->command.senseBuffer);
    out[2] = plat::scsi::SenseAscq(ctx->command.senseBuffer);
    return 0;
}

DWORD DrvP1GetErrMsgStr(DrvSffContext* ctx, const SffErrorRecord* record, char* message,
                        char* advice) {
    return ErrMsgStr(ctx, kP1Messages, record, message, advice);
}

// ---- Disc and track information -----------------------------------------------------------------

DWORD DrvP1GetNumSession(DrvSffContext* ctx, WORD* count) {
    BYTE toc[12];
    const DWORD rc = P1CmdReadToc(ctx, 0, 0x40, sizeof toc, toc);
    if (rc == 0) *count = toc[2];
    return rc;
}

DWORD DrvP1GetNumTrack(DrvSffContext* ctx, WORD* count) {
    BYTE toc[12];
    const DWORD rc = P1CmdReadToc(ctx, 0, 0, sizeof toc, toc);
    if (rc == 0) *count = (toc[2] == 0 && toc[3] == 0) ? 0 : static_cast<WORD>(toc[3] - toc[2] + 1);
    return rc;
}

DWORD DrvP1GetFirstTrackNo(DrvSffContext* ctx, WORD* first, WORD* last) {
    BYTE toc[12];
    const DWORD rc = P1CmdReadToc(ctx, 0, 0, sizeof toc, toc);
    if (rc == 0) {
        *first = toc[2];
        *last = toc[3];
    }
    return rc;
}

DWORD DrvP1GetFirstWriteAddress(DrvSffContext* ctx, DWORD* address) {
    BYTE answer[5];
    const DWORD rc = P1CmdVendorE2(ctx, 1, answer);
    if (rc == 0) *address = plat::GetBe32(answer + 1);
    return rc;
}

DWORD DrvP1GetAllArea(DrvSffContext* ctx, DWORD* blocks) {
    DWORD last = 0, length = 0;
    const DWORD rc = LegacyReadCapacity(Cmd(ctx), &last, &length);
    if (rc == 0) *blocks = last > 449 ? last - 450 : last;
    return rc;
}

DWORD DrvP1GetFreeArea(DrvSffContext* ctx, DWORD* blocks) {
    BYTE header[4] = {};
    DWORD rc = SffCmdModeSense6(Cmd(ctx), 0x3F, sizeof header, header);
    if (rc) return rc;
    *blocks = 0;
    if ((header[1] & 0x40) || !(header[1] & 0x08)) return 0;
    DWORD all = 0, first = 0;
    if ((rc = DrvP1GetAllArea(ctx, &all)) != 0) return rc;
    rc = DrvP1GetFirstWriteAddress(ctx, &first);
    *blocks = all - first;
    return rc;
}

DWORD DrvP1GetFreeAreaMultiSes(DrvSffContext* ctx, DWORD* blocks) {
    return DrvP1GetFreeArea(ctx, blocks);
}

DWORD DrvP1GetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* r) {
    DWORD rc = DrvP1Ready(ctx);
    if (rc) return rc;
    const BYTE request = r->requestFlags;
    std::memset(r, 0, sizeof *r);
    r->requestFlags = request;
    r->recordValid = 1;
    BYTE header[4] = {};
    if ((rc = SffCmdModeSense6(Cmd(ctx), 0x3F, sizeof header, header)) != 0) return rc;
    const BYTE m = header[1];
    if (m & 0x20) r->mediumPresent = 1;  // class
    if (m & 0x08) r->writable = 1;       // open
    if (m & 0x04) r->reserved20 = 1;     // third word
    r->discKind = m & 3;
    if ((rc = DrvP1GetFreeArea(ctx, &r->freeBlocks)) != 0) return rc;
    if (r->freeBlocks == 0) r->noFreeSpace = 1;
    WORD sessions = 0;
    if ((rc = DrvP1GetNumSession(ctx, &sessions)) != 0) return rc;
    // Kept as the drive family has it: a session word of 0 sets the multisession word.
    if (sessions == 0) r->multiSession = 1;
    r->sessionCount = sessions;
    if (!(request & 4)) {
        if ((rc = DrvP1GetAllArea(ctx, &r->totalBlocks)) != 0) return rc;
        WORD tracks = 0;
        if ((rc = DrvP1GetNumTrack(ctx, &tracks)) != 0) return rc;
        r->recordedTrackCount = tracks;
        r->resultFlags |= 4;
    }
    if (!(request & 1)) {
        r->reserved32 = header[2] & 0x7F;
        r->resultFlags |= 1;
    }
    if (sessions && !(request & kSffMediaNoCatalog)) {
        BYTE q[48];
        if ((rc = P1CmdReadSubChannel(ctx, 0, 1, sizeof q, q)) != 0) return rc;
        if (q[16] & 0x80) {
            std::memcpy(r->mediaCatalogNumber, q + 17, 13);
            r->resultFlags |= 2;
        }
    }
    return 0;
}

DWORD DrvP1GetMediaInfo2(DrvSffContext* ctx, SffMediaInfo2* record) {
    return MediaInfo2From(DrvP1GetMediaInfo3, ctx, record, 4, true);
}

DWORD DrvP1GetMediaInfo(DrvSffContext* ctx, SffMediaInfo* record) {
    SffMediaInfo3 r = {};
    r.requestFlags = static_cast<BYTE>(record->requestFlags | 4);
    const DWORD rc = DrvP1GetMediaInfo3(ctx, &r);
    if (rc) return rc;
    const bool closed = r.noFreeSpace != 0, klass = r.mediumPresent != 0;
    record->status = closed ? (klass ? 1 : 3) : (klass ? 2 : 4);
    record->reserved4 = r.reserved32;
    std::memcpy(record->mediaCatalogNumber, r.mediaCatalogNumber, 13);
    return 0;
}

DWORD DrvP1GetTrackInfo3(DrvSffContext* ctx, WORD track, SffTrackInfo3* r) {
    const BYTE request = r->requestFlags, adr = r->adr, control = r->control;
    std::memset(r, 0, sizeof *r);
    r->requestFlags = request;
    r->adr = adr;
    r->control = control;
    r->trackNumber = track;
    BYTE e[20];
    DWORD rc = P1CmdVendorE5(ctx, static_cast<BYTE>(track), sizeof e, e);
    if (rc) return rc;
    r->trackStart = plat::GetBe32(e + 2);
    r->trackLength = plat::GetBe32(e + 6);
    r->trackModeNibble = e[10] & 0x0F;
    r->reserved14[0] = e[10] >> 4;
    r->dataMode = e[11] & 0x0F;
    r->reserved14[1] = e[11] >> 4;
    r->freeBlocks = plat::GetBe32(e + 12);
    r->fixedPacketSize = plat::GetBe32(e + 16);
    r->layoutCode = 15;
    if (!(request & 1)) {
        WORD sessions = 0;
        if ((rc = DrvP1GetNumSession(ctx, &sessions)) != 0) return rc;
        for (WORD n = sessions; n >= 1; --n) {
            BYTE toc[12];
            if ((rc = P1CmdReadToc(ctx, static_cast<BYTE>(n), 0x40, sizeof toc, toc)) != 0)
                return rc;
            if (toc[6] <= track) {
                r->sessionNumber = static_cast<BYTE>(n);
                break;
            }
        }
    }
    if (!(request & 8)) {
        BYTE toc[12];
        if ((rc = P1CmdReadToc(ctx, static_cast<BYTE>(track), 0, sizeof toc, toc)) != 0) return rc;
        r->adr = toc[5] >> 4;
        r->control = toc[5] & 0x0F;
    }
    if (!(request & kSffTrackNoIsrc) && r->dataMode == 15) {
        BYTE q[48];
        if ((rc = P1CmdReadSubChannel(ctx, 0, static_cast<BYTE>(track), sizeof q, q)) != 0)
            return rc;
        if (q[32] & 0x80) std::memcpy(r->isrc, q + 33, 12);
    }
    return 0;
}

DWORD DrvP1GetTrackInfo2(DrvSffContext* ctx, WORD track, SffTrackInfo3* record) {
    return DrvP1GetTrackInfo3(ctx, track, record);
}

DWORD DrvP1GetTrackInfo(DrvSffContext* ctx, WORD track, SffTrackInfo* record) {
    return ShortTrackInfoFrom(DrvP1GetTrackInfo3, ctx, track, record);
}

DWORD DrvP1IsPacket(DrvSffContext* ctx, WORD* out) {
    *out = 0;
    BYTE head[2];
    if (P1CmdVendorE5(ctx, 1, sizeof head, head) != 0 || head[1] == 0) return 0;
    BYTE e[12];
    if (P1CmdVendorE5(ctx, head[1], sizeof e, e) == 0 && (e[10] & 5) == 5) *out = 1;
    return 0;
}

DWORD DrvP1IsRW(DrvSffContext*, WORD* out) {
    *out = 0;
    return 0;
}

// ---- Reading
// --------------------------------------------------------------------------------------

DWORD DrvP1Read(DrvSffContext* ctx, DWORD address, WORD count, BYTE* buffer) {
    if (P1CmdRead6(ctx, address, count, buffer) == 0) return 0;
    return P1CmdRead6(ctx, address, count, buffer);
}

DWORD DrvP1Verify(DrvSffContext* ctx, DWORD address, DWORD count) {
    if (address == 0) {
        if (count == 0) return 0;
        const DWORD rc = P1CmdSeek6(ctx, 0);
        if (rc) return rc;
    }
    return P1CmdVerify10(ctx, address, static_cast<WORD>(count));
}

DWORD DrvP1ReadCDDA(DrvSffContext* ctx, DWORD phase, DWORD address, WORD count, BYTE* buffer) {
    // Audio comes from the drive with its byte pairs swapped: swapped back once here.
    auto read = [&]() {
        const DWORD rc = P1CmdRead6(ctx, address, count, buffer);
        if (rc == 0) SwapBytePairs(buffer, DWORD(count) * 2352);
        return rc;
    };
    DWORD rc = 0;
    switch (phase) {
        case 0:
            if ((rc = SetBlockSize(ctx, 2352)) != 0) return rc;
            return count ? read() : 0;
        case 1:
            return count ? read() : 0;
        case 2:
            if (count && (rc = read()) != 0) return rc;
            return SetBlockSize(ctx, 2048);
        default:
            return 0;
    }
}

DWORD DrvP1ReadEx(DrvSffContext* ctx, DWORD phase, DWORD address, DWORD count, BYTE* buffer,
                  DWORD hostBlockSize, DWORD sectorType) {
    const DWORD payload = (sectorType == 16 || sectorType == 32) ? 2048 : 2336;
    switch (phase) {
        case 0:
            return SetBlockSize(ctx, hostBlockSize == 2352 ? payload : hostBlockSize);
        case 1: {
            DWORD rc = P1CmdRead6(ctx, address, count, buffer);
            if (rc) {
                drvutil::SleepMs(500);
                if ((rc = P1CmdRead6(ctx, address, count, buffer)) != 0) return rc;
            }
            if (hostBlockSize != 2352 || count == 0) return 0;
            // Each payload expanded into a 2352-byte block, payload at byte 16, zeros elsewhere.
            BYTE* scratch = new (std::nothrow) BYTE[static_cast<size_t>(count) * 2352 + 50];
            if (!scratch) return kSffErrNoMemory;
            const CdBlockLayout layout = {buffer, payload, count, scratch, 2352, 16};
            ConvertBlockLayout(&layout);
            std::memcpy(buffer, scratch, static_cast<size_t>(count) * 2352);
            delete[] scratch;
            return 0;
        }
        case 2:
            return SetBlockSize(ctx, 2048);
        default:
            return 0;
    }
}

DWORD DrvP1GetRealTrackLength(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD first, DWORD last,
                              DWORD* length) {
    static constexpr TrackLengthStyle kStyle = {
        [](DrvSffContext* c) { return DrvP1SetSpeed(c, 255); }, DrvP1GetNumTrack,
        P1FindTrackEndBySubchannel, [](DrvSffContext* c, WORD size) { return SetBlockSize(c, size); },
        [](DrvSffContext* c, DWORD f, DWORD l, DWORD* n) {
            SetBlockSize(c, 2352);
            *n = C1FindLastReadableBlock(c, f, l) - f + 1;
            return DWORD(0);
        }};
    return RealTrackLengthWith(ctx, kStyle, track, mode, first, last, length);
}

// ---- Track at once
// ----------------------------------------------------------------------------------

DWORD DrvP1StartSession(DrvSffContext* ctx) {
    DWORD rc = EnterSession(ctx);
    if (rc) return rc;
    WORD tracks = 0;
    if ((rc = DrvP1GetNumTrack(ctx, &tracks)) != 0) return rc;
    ctx->trackNumber = tracks + 1u;
    if ((rc = P1SetTestWrite(ctx)) != 0) return rc;
    if ((rc = P1SendCatalogue(ctx)) != 0) return rc;
    return DrvP1SetSpeed(ctx, ctx->writeSettings.speedCode);
}

DWORD DrvP1WriteNewTrack(DrvSffContext* ctx) {
    // No track past the last row: advancing would read beyond the track table.
    if (ctx->writeState == kStateTrackEnded &&
        ctx->trackIndex + 1 >= ctx->writeDescription.trackCount)
        return kErrWrongState;
    const DWORD rc = EnterTrack(ctx);
    if (rc) return rc;
    const SffTrackRow& r = Row(ctx);
    P1SetupTrackEncoding(ctx, r);
    return SetBlockSize(ctx, r.trackKind == 0 ? 2352 : r.trackKind == 1 ? 2048 : 2336);
}

DWORD DrvP1WriteContinue(DrvSffContext* ctx, WORD count, BYTE* data) {
    if (ctx->writeState != kStateTrack && ctx->writeState != kStateWriting) return kErrWrongState;
    BYTE* encoded = EncodeRun(ctx, data, count, 0, Row(ctx).sourceBlockSize);
    if (!encoded) return kSffErrNoMemory;
    DWORD rc = 0;
    if (ctx->writeState == kStateTrack) {
        ctx->writeState = kStateWriting;
        const SffTrackRow& r = Row(ctx);
        const BYTE mode = r.trackKind == 1          ? 1
                          : r.trackKind == 2        ? 2
                          : (r.controlFlags & 0x10) ? 5
                                                    : 4;
        rc = P1CmdVendorE6(ctx, mode, count, encoded);
    } else {
        rc = P1CmdWrite6(ctx, 0, count, encoded);
    }
    if (rc == 0) ctx->trackBlocksWritten += count;
    return rc;
}

DWORD DrvP1EndTrack(DrvSffContext* ctx) {
    const DWORD rc = EndTrackState(ctx);
    if (rc) return rc;
    return MmcSynchronizeCache(Cmd(ctx), FALSE);
}

DWORD DrvP1EndSession(DrvSffContext* ctx) {
    const DWORD rc = EndSessionState(ctx);
    if (rc) return rc;
    if (ctx->writeSettings.testWrite) return 0;
    const DWORD disc = ctx->writeDescription.discType;
    BYTE code = 0;
    if (disc == 0)
        code = 0;
    else if (disc == 3)
        code = 4;
    else if (disc == 5)
        code = 1;
    else
        code = (ctx->writeDescription.trackCount > 0 && ctx->trackTable[0].trackKind == 1) ? 2 : 3;
    return P1CmdVendorE9(ctx, static_cast<BYTE>((ctx->writeDescription.keepOpen ? 8 : 0) | code));
}

DWORD DrvP1Recover(DrvSffContext* ctx) {
    if (ctx->writeDescription.writeMode != kCdWriteMethodTao) {
        const DWORD rc = MmcSynchronizeCache(Cmd(ctx), FALSE);
        drvutil::SleepMs(1000);
        return rc;
    }
    if (ctx->writeState == kStateWriting) {
        DrvP1EndTrack(ctx);
    } else if (ctx->writeState != kStateTrackEnded) {
        if (ctx->trackIndex == 0) return 0;
        ctx->writeState = kStateTrackEnded;
    }
    return DrvP1EndSession(ctx);
}

// ---- Disc at once
// -------------------------------------------------------------------------------------

DWORD DrvP1StartSessionDO(DrvSffContext* ctx) {
    // A session without tracks has no track table to send (its first row would be read from
    // nowhere): refused before the state changes.
    if (ctx->writeState == kStateOpened && ctx->writeDescription.trackCount <= 0) return kErrWrongState;
    DWORD rc = EnterSession(ctx);
    if (rc) return rc;
    C1State& st = St(ctx);
    SetEncoderBuffer(ctx->workBuffer, ctx->workBufferSize);
    if ((rc = P1SetTestWrite(ctx)) != 0) return rc;
    if ((rc = DrvP1SetSpeed(ctx, ctx->writeSettings.speedCode)) != 0) return rc;
    BYTE counts[4];
    if ((rc = P1CmdVendorEE(ctx, counts, sizeof counts)) != 0) return rc;
    st.leadingBlocks = static_cast<WORD>(counts[0] << 8 | counts[1]);
    st.trailingBlocks = static_cast<WORD>(counts[2] << 8 | counts[3]);
    LONG start = 0;
    if ((rc = P1ReadStartAddress(ctx, &start)) != 0) return rc;
    st.programAddress = start;
    st.leadingAddress = -150;
    if ((rc = P1SendCatalogue(ctx)) != 0) return rc;
    if ((rc = SetBlockSize(ctx, 2352)) != 0) return rc;
    if ((rc = P1SendTrackTable(ctx, start)) != 0) return rc;
    return P1WriteRawBlocks(ctx, st.leadingBlocks, 0, ctx->trackTable[0].trackKind);
}

DWORD DrvP1WriteNewTrackDO(DrvSffContext* ctx) {
    // No track past the last row: advancing would read beyond the track table.
    if (ctx->writeState == kStateTrackEnded &&
        ctx->trackIndex + 1 >= ctx->writeDescription.trackCount)
        return kErrWrongState;
    DWORD rc = EnterTrack(ctx);
    if (rc) return rc;
    const SffTrackRow& r = Row(ctx);
    // An additional pre-gap takes the preceding track's mode (the first track's own).
    const BYTE previous =
        ctx->trackIndex > 0 ? ctx->trackTable[ctx->trackIndex - 1].trackKind : r.trackKind;
    if ((rc = P1WriteRawBlocks(ctx, r.pregapExtra, 2, previous)) != 0) return rc;
    if ((rc = P1WriteRawBlocks(ctx, r.pregap, 2, r.trackKind)) != 0) return rc;
    SetupSectorFormat(ctx->writeDescription.writeMode, r.trackKind,
                      static_cast<WORD>(r.controlFlags | WORD(r.trackFlags) << 8),
                      r.sourceBlockSize, 0x50000A00);
    return 0;
}

DWORD DrvP1WriteContinueDO(DrvSffContext* ctx, WORD count, BYTE* data) {
    if (ctx->writeState != kStateTrack && ctx->writeState != kStateWriting) return kErrWrongState;
    ctx->writeState = kStateWriting;
    C1State& st = St(ctx);
    BYTE* encoded = EncodeRun(ctx, data, count, st.programAddress, Row(ctx).sourceBlockSize);
    if (!encoded) return kSffErrNoMemory;
    const DWORD rc = P1CmdWrite6(ctx, 0, count, encoded);
    if (rc) return rc;
    st.programAddress += count;
    ctx->trackBlocksWritten += count;
    return 0;
}

DWORD DrvP1EndTrackDO(DrvSffContext* ctx) { return EndTrackState(ctx); }

DWORD DrvP1EndSessionDO(DrvSffContext* ctx) {
    DWORD rc = EndSessionState(ctx);
    if (rc) return rc;
    const BYTE lastMode = ctx->trackTable[ctx->writeDescription.trackCount - 1].trackKind;
    if ((rc = P1WriteRawBlocks(ctx, St(ctx).trailingBlocks, 4, lastMode)) != 0) return rc;
    return MmcSynchronizeCache(Cmd(ctx), FALSE);
}

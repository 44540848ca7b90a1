// mmccdr's clean-up around writing: recovery after an aborted write, blanking of a rewritable
// disc, and the repair of a disc whose last track or session was left open.
#include <cstring>

#include "drivers/mmc/mmccdr/mmccdr.h"
#include "platform/scsi/sense.h"

namespace mmccdr {

// A test write returns at once. Otherwise the close goes out even if the drive never became ready,
// so the result is that of the close command alone.
DWORD SffCloseTrackAfterRecovery(DrvSffContext* ctx) {
    if (ctx->writeSettings.testWrite) return 0;
    SffSleep(3000);
    // At most 202 polls, each failed one followed by a pause of 500; running out of polls is not
    // treated as an error.
    for (int i = 0; i < 202; ++i) {
        if (SffCmdTestUnitReady(&ctx->command) == 0) break;
        SffSleep(500);
    }
    return SffCmdCloseTrackSession(&ctx->command, 0, 1, static_cast<BYTE>(ctx->trackNumber));
}

DWORD SffSetBlankSpeed(DrvSffContext* ctx) {
    SffDriveInfo3 info{};
    FillDriveInfo(ctx, &info);
    // Without this bit the medium is not consulted and code 255 asks for the fastest speed.
    if (!(info.capsB & 0x40)) return DrvMMCSetSpeed(ctx, 255);
    // The drive's highest write speed (its bit is its speed code), fitted to the medium.
    DWORD code = 255;
    // For a speed set of 0x2B the scan stops at bit 5 and gives code 0x20. An empty set leaves
    // 255.
    for (int bit = 31; bit >= 0; --bit)
        if (info.writeSpeeds & (1u << bit)) {
            code = 1u << bit;
            break;
        }
    // Preset because a failed medium read leaves the output untouched; the drive's top speed is
    // then used.
    DWORD answer = code;
    DrvMMCMediaAdaptability(ctx, code, &answer);
    return DrvMMCSetSpeed(ctx, answer);
}

// Sends a ready-made write parameters page first. Only if the drive refuses it is the drive's own
// page read, adjusted and written back.
DWORD SffPrepareBlankParams(DrvSffContext* ctx) {
    // 56 bytes are a 4-byte header and a page of 2 + 0x32 = 52 bytes, with no block descriptor.
    BYTE list[56] = {};
    list[4] = 0x05;
    list[5] = 0x32;
    list[6] = 0x03;
    list[8] = 0x01;
    DWORD rc = SffCmdModeSelect6(&ctx->command, 0x10, list, sizeof(list));
    if (rc == 0) return 0;
    const BYTE length = SffTypeIn(ctx->driveType, {4, 17, 19, 24, 28, 30, 32}) ? 68 : 64;
    BYTE page[68] = {};
    rc = SffCmdModeSense6(&ctx->command, 0x05, page, length);
    if (rc) return rc;
    page[0] = page[1] = page[2] = 0;
    // The page starts at 12, after the 4-byte header and an 8-byte block descriptor. The write
    // type in the low nibble survives; the flags above it, test write among them, are cleared.
    page[12 + 2] &= 0x0F;
    return SffWriteModePage(ctx, page, length);
}

// Sets state to 4 for a blank disc and 8 for one to leave alone; otherwise it adds 1 for a damaged
// track and 2 for an open session. The caller must supply 32 bytes for info and 28 for track,
// which stays zeroed on a blank or complete disc.
DWORD SffReadRepairState(DrvSffContext* ctx, DWORD* state, BYTE* info, BYTE* track) {
    const DWORD t = ctx->driveType;
    *state = 0;
    std::memset(info, 0, 32);
    std::memset(track, 0, 28);
    SffCmdTestUnitReady(&ctx->command);
    DWORD rc = SffCmdReadDiscInfo(&ctx->command, info, 32);
    if (rc) return rc;
    const BYTE status = info[2] & 3;
    if (status == 0) {
        *state = 4;
        return 0;
    }
    if (status == 2) {
        *state = 8;
        return 0;
    }
    if (SffTypeIn(t, {0, 12, 18})) {
        rc = SffCmdReadTrackInfo(&ctx->command, 1, info[6], track, 28);
        if (rc) return rc;
    } else {
        // The last track that answers; when none does, the session state alone decides.
        BYTE reply[28];
        for (DWORD n = 1; n <= 99; ++n) {
            std::memset(reply, 0, sizeof(reply));
            // The reply is copied only after a success, so the failing read that ends the loop
            // leaves the previous track's data in place.
            if (SffCmdReadTrackInfo(&ctx->command, 1, n, reply, sizeof(reply)) != 0) break;
            std::memcpy(track, reply, 28);
        }
    }
    if (((info[2] >> 2) & 3) == 1) *state += 2;
    if (track[5] & 0x20) *state += 1;
    // Packet-written tracks override the sums above, so the repair leaves them alone, except on
    // types 12 and 18.
    if (!SffTypeIn(t, {12, 18}) && (track[6] & 0x30)) *state = 8;
    return 0;
}

}  // namespace mmccdr

using namespace mmccdr;

DWORD DrvMMCRecover(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    if (ctx->dvdPath) return SffDvdRecover(ctx);
    const DWORD t = ctx->driveType;
    const DWORD mode = ctx->writeDescription.writeMode;
    if (mode == 0) {
        if (ctx->writeState == 5)
            DrvMMCEndTrackDO(ctx);
        else if (ctx->writeState != 6 && ctx->trackIndex != 0)
            ctx->writeState = 6;
        return DrvMMCEndSessionDO(ctx);
    }
    if (mode != 1) return 0;
    const bool oldFirmware =
        RevisionChar(ctx, 0) < '2' && RevisionChar(ctx, 2) <= '0' && RevisionChar(ctx, 3) < 'J';
    // Revision 1.0A takes this path, while 1.0J and 2.0A fall through to the next branch.
    if ((t == 5 || t == 13) && oldFirmware) {
        DrvMMCEndTrack(ctx);
        if (ctx->writeSettings.testWrite) return 0;
        mmccdr::SffCycleTray(ctx);
        return DrvMMCMediaRepair(ctx);
    }
    if (t == 27 || t == 5 || t == 13) {
        DrvMMCEndTrack(ctx);
        SffCloseTrackAfterRecovery(ctx);
        return DrvMMCEndSession(ctx);
    }
    if (t == 20) {
        DrvMMCEndTrack(ctx);
        return 0;
    }
    if (ctx->writeState == 5) {
        if (t == 2) SffSleep(3000);
        DrvMMCEndTrack(ctx);
        if (t == 12 || t == 18) SffCloseTrackAfterRecovery(ctx);
    } else if (ctx->writeState != 6 && ctx->trackIndex != 0) {
        ctx->writeState = 6;
    }
    return DrvMMCEndSession(ctx);
}

DWORD DrvMMCBlank(DrvSffContext* ctx, DWORD type, DWORD address) {
    if (!ctx) return kSffErrHostAdapter;
    BYTE code;
    // Types 0 to 6 and 16 to 22 share the same codes, so 17 becomes 1. Other values except 24 are
    // refused before any command is sent.
    if (type <= 6)
        code = static_cast<BYTE>(type);
    else if (type >= 16 && type <= 22)
        code = static_cast<BYTE>(type - 16);
    else if (type == 24)
        code = 0;
    else
        return kSffErrNoFormatCapacity;  // no BLANK type for it
    const DWORD t = ctx->driveType;
    mmccdr::SffSetBlankSpeed(ctx);
    const bool inRange = t >= 4 && t <= 34;
    if (inRange && !SffTypeIn(t, {5, 6, 11, 12, 13, 18, 31})) SffPrepareBlankParams(ctx);
    DWORD rc;
    if (!inRange || SffTypeIn(t, {5, 6, 11, 13, 27, 31})) {
        rc = SffCmdBlank(&ctx->command, code, address);
    } else {
        // Bit 0x10 makes the drive answer before the erase is done, so the idle wait must follow.
        rc = type == 24 ? SffCmdBlankAux(&ctx->command) : SffCmdBlank(&ctx->command, static_cast<BYTE>(code | 0x10), address);
        if (rc == 0) rc = mmccdr::SffWaitDriveIdle(ctx, 2);
    }
    // Reached only after success; a failed blanking leaves the blanking speed set.
    if (rc == 0) DrvMMCSetSpeed(ctx, 255);
    return rc;
}

DWORD DrvMMCMediaRepair(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    const DWORD t = ctx->driveType;
    DWORD state = 0;
    BYTE info[32], track[28];
    DWORD rc = SffReadRepairState(ctx, &state, info, track);
    if (rc) return rc;
    DrvMMCSetSpeed(ctx, 2);
    if (t == 5) DrvMMCSetSpeed(ctx, 16);
    if (t == 13) DrvMMCSetSpeed(ctx, 32);
    if (SffIsAudioMasterDrive(ctx)) mmccdr::SffSetBlankSpeed(ctx);
    // A blank or complete disc has no open track to take the page from: nothing is written.
    if (state & (4 | 8)) return DrvMMCSetSpeed(ctx, 255);
    WritePage wp;
    rc = ReadWritePage(ctx, &wp);
    if (rc) return rc;
    BYTE* p = wp.Page();
    const BYTE dataMode = track[6] & 0x0F;
    p[2] = static_cast<BYTE>((p[2] & 0xF0) | 0x01);
    // The top bits allow a further session. The mask keeps the track's mode and copy bit but drops
    // its damage bit, 0x20.
    p[3] = static_cast<BYTE>(0xC0 | (track[5] & 0x1F));
    p[4] = dataMode == 1 ? 8 : dataMode == 2 ? 13 : 0;
    p[5] = p[6] = p[7] = p[9] = 0;
    switch (info[8]) {
        case 0x00: p[8] = 0x00; break;
        case 0x10: p[8] = 0x10; break;
        case 0x20: p[8] = 0x20; break;
        default: p[8] = dataMode == 2 ? 0x20 : 0x00; break;
    }
    std::memset(p + 16, 0, 16);
    std::memset(p + 32, 0, 16);
    rc = WriteWritePage(ctx, &wp);
    if (rc) return rc;
    const bool noImmed = SffTypeIn(t, {1, 2, 3, 7, 9, 11, 21, 23, 29, 31}) || t >= kUnknownType;
    auto close = [&](BYTE function, BYTE number) {
        DWORD r = SffCmdCloseTrackSession(&ctx->command, noImmed ? 0 : 1, function, number);
        if (r == 0 && !noImmed) r = mmccdr::SffWaitDriveIdle(ctx, 1);
        return r;
    };
    if (state & 1) {
        // A reply without a track number falls back to the last track of the disc information. The
        // track is closed before the session that contains it.
        rc = close(1, track[2] ? track[2] : info[6]);
        if (rc) return rc;
    }
    if (state & 2) {
        rc = close(2, 0);
        if (rc) return rc;
    }
    return DrvMMCSetSpeed(ctx, 255);
}

DWORD DrvMMCMediaCheck(DrvSffContext* ctx, DWORD* flags) {
    if (!ctx || !flags) return kSffErrHostAdapter;
    BYTE info[32], track[28];
    return SffReadRepairState(ctx, flags, info, track);
}

DWORD DrvMMCDiagnostic(DrvSffContext* ctx, BYTE* out) {
    if (!ctx) return kSffErrHostAdapter;
    const DWORD rc = SffCmdSendDiagnostic(&ctx->command);
    // Sense data belongs to a check condition only, so after any other result out keeps its old
    // contents. It needs room for three bytes.
    if (rc == kSffErrCheckCondition && out) {
        const BYTE* sense = ctx->command.senseBuffer;
        out[0] = plat::scsi::SenseKey(sense);
        out[1] = plat::scsi::SenseAsc(sense);
        out[2] = plat::scsi::SenseAscq(sense);
    }
    return rc;  // the self-test's own result, a failure included
}

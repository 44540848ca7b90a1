// mmccdr's DVD writing on its two DVD recorders: DVD-R written incrementally, DVD-RW written
// incrementally after a quick format, and the reserved-track way for everything else; the
// session's writing calls come here once its start found a DVD.
#include <cstring>

#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/mmccdr/mmccdr.h"
#include "platform/base/byteorder.h"

namespace mmccdr {

namespace {

DWORD TrackLength(const DrvSffContext* ctx) {
    if (!ctx->trackTable || ctx->trackIndex < 0 || ctx->trackIndex >= ctx->writeDescription.trackCount) return 0;
    const SffTrackRow& r = ctx->trackTable[ctx->trackIndex];
    return r.dataBlocks + r.postgap;
}

bool Incremental(const DrvSffContext* ctx) { return ctx->minusRAppend || ctx->minusRwAppend; }

DWORD Sync(DrvSffContext* ctx) { return SffCmdSyncCache(&ctx->command, 1, 0, 0); }

// The quick format of a DVD-RW before incremental writing: 15h on a disc without tracks, 13h
// (quick grow) otherwise, with the parameter of the drive's 15h descriptor.
DWORD QuickFormat(DrvSffContext* ctx, bool hasTracks) {
    const BYTE type = hasTracks ? 0x13 : 0x15;
    BYTE param = 16;
    BYTE caps[252] = {};
    if (SffCmdReadFormatCapacities(&ctx->command, caps, sizeof(caps)) == 0) {
        const DWORD listLength = caps[3];
        for (DWORD at = 4 + 8; at + 8 <= 4 + listLength && at + 8 <= sizeof(caps); at += 8)
            if ((caps[at + 4] >> 2) == 0x15) {
                param = caps[at + 7];
                break;
            }
    }
    BYTE list[12] = {};
    list[1] = 0xA2;
    list[3] = 8;
    list[8] = static_cast<BYTE>(type << 2);
    list[11] = param;
    const DWORD rc = SffCmdFormatUnit(&ctx->command, 0x11, list, sizeof(list));
    if (rc) return rc;
    return SffWaitDvd(ctx);
}

}  // namespace

bool IsDvdRecorderWithDvd(DrvSffContext* ctx) {
    if (ctx->driveType != kDvdRecorderA && ctx->driveType != kDvdRecorderB) return false;
    DWORD dvd = 0;
    return DrvMMCIsDVD(ctx, &dvd) == 0 && dvd != 0;
}

DWORD SffWaitDvd(DrvSffContext* ctx) {
    DWORD rc = 0;
    for (DWORD round = 0; round < kSffDvdWaitMaxRounds; ++round) {
        BYTE info[32];
        rc = ctx->driveType == kDvdRecorderB ? SffCmdReadDiscInfo(&ctx->command, info, sizeof(info))
                                             : SffCmdTestUnitReady(&ctx->command);
        if (!SenseIs(ctx, rc, 2, 4, -1)) return rc;
        if (SffLoopTick(ctx)) return kSffErrCancelled;
        SffSleep(2000);
    }
    return rc;
}

// Reads page 05h (64 bytes) and puts the parts both DVD forms share: the header and block
// descriptor (2048-byte blocks), page code and length, and the multi-session field.
static DWORD ReadDvdPage(DrvSffContext* ctx, BYTE* list) {
    std::memset(list, 0, 64);
    const DWORD rc = SffCmdModeSense6(&ctx->command, 0x05, list, 64);
    if (rc) return rc;
    list[0] = list[1] = list[2] = 0;
    list[3] = 8;
    std::memset(list + 4, 0, 4);
    list[9] = 0;
    list[10] = 0x08;
    list[11] = 0x00;
    BYTE* p = list + 12;
    p[0] = 0x05;
    p[1] = 0x32;
    p[3] = ctx->writeDescription.keepOpen ? 0xC0 : 0x00;
    return 0;
}

DWORD SffSetupDvdWriteParams(DrvSffContext* ctx) {
    BYTE list[64];
    DWORD rc = ReadDvdPage(ctx, list);
    if (rc) return rc;
    BYTE* p = list + 12;
    p[2] = static_cast<BYTE>(ctx->writeSettings.testWrite ? 0x12 : 0x02);
    SffDriveInfo3 caps{};
    FillDriveInfo(ctx, &caps);
    if (caps.capsB & 0x4000000) {
        if (ctx->underrunFree)
            p[2] |= 0x40;
        else
            p[2] &= 0x1F;
        ctx->linkCounter |= 0xC0000000u;
    }
    rc = SffWriteModePage(ctx, list, 64);
    if (rc == 0) ctx->command.blockSize = 2048;
    return rc;
}

DWORD SffSetupDvdIncrementalParams(DrvSffContext* ctx) {
    BYTE list[64];
    DWORD rc = ReadDvdPage(ctx, list);
    if (rc) return rc;
    BYTE* p = list + 12;
    p[2] = static_cast<BYTE>(0x20 | (ctx->writeSettings.testWrite ? 0x10 : 0) | (ctx->underrunFree ? 0x40 : 0));
    ctx->linkCounter = 0;
    p[4] = 8;
    p[5] = 16;
    rc = SffWriteModePage(ctx, list, 64);
    if (rc == 0) ctx->command.blockSize = 2048;
    return rc;
}

DWORD SffDvdNextWritableAddress(DrvSffContext* ctx, DWORD* out) {
    *out = 0;
    WORD profile = 0;
    DWORD rc = DrvMMCGetProfile(ctx, &profile);
    if (rc) return rc;
    BYTE info[32] = {};
    rc = SffCmdReadDiscInfo(&ctx->command, info, sizeof(info));
    if (rc) return rc;
    const BYTE status = info[2] & 0x03;
    const BYTE last = info[6];
    BYTE track[28] = {};
    if (profile == 0x1B) {
        if (status != 2 && (rc = SffCmdReadTrackInfo(&ctx->command, 1, 0xFF, track, sizeof(track))) == 0)
            *out = plat::GetBe32(track + 12);
    } else if (profile == 0x11) {
        if (status != 0 && (rc = SffCmdReadTrackInfo(&ctx->command, 1, last, track, sizeof(track))) == 0)
            *out = plat::GetBe32(track + 8);
    } else if (profile == 0x13 || profile == 0x14) {
        if (((info[2] >> 2) & 3) == 3 && (rc = SffCmdReadTrackInfo(&ctx->command, 1, last, track, sizeof(track))) == 0 &&
            (track[6] & 0x20))
            *out = plat::GetBe32(track + 8) + plat::GetBe32(track + 24);
    }
    return rc;
}

DWORD SffDvdStartSession(DrvSffContext* ctx) {
    ctx->minusRAppend = ctx->minusRwAppend = 0;
    WORD profile = 0;
    DrvMMCGetProfile(ctx, &profile);
    BYTE info[32] = {};
    DWORD rc = SffCmdReadDiscInfo(&ctx->command, info, sizeof(info));
    if (rc) return rc;
    const bool blank = (info[2] & 0x03) == 0;
    BYTE track[28] = {};
    const bool packet = SffCmdReadTrackInfo(&ctx->command, 1, 1, track, sizeof(track)) == 0 && (track[6] & 0x20);
    const bool incremental = (blank && ctx->writeDescription.keepOpen) || packet;
    if (profile == 0x11 && incremental) {
        ctx->minusRAppend = 1;
        return ::SffStartSessionDvdRAppend(ctx);
    }
    if ((profile == 0x13 || profile == 0x14) && incremental) {
        ctx->minusRwAppend = 1;
        ctx->writeState = 3;
        ctx->trackIndex = 0;
        SffMediaInfo3 m{};
        rc = DrvMMCGetMediaInfo3(ctx, &m);
        if (rc) return rc;
        ctx->trackNumber = m.recordedTrackCount + 1u;
        DWORD nwa = 0;
        rc = SffDvdNextWritableAddress(ctx, &nwa);
        if (rc) return rc;
        ctx->nextWriteAddress = static_cast<LONG>(nwa);
        rc = SffSetupDvdIncrementalParams(ctx);
        if (rc) return rc;
        return QuickFormat(ctx, m.recordedTrackCount != 0);
    }
    if (ctx->writeState != 1) return 0;
    ctx->writeState = 3;
    ctx->trackIndex = 0;
    WORD tracks = 0;
    rc = DrvMMCGetNumTrack(ctx, &tracks);
    ctx->trackNumber = tracks + 1u;
    return rc;
}

DWORD SffDvdNewTrack(DrvSffContext* ctx) {
    if (ctx->writeState == 6) {
        ++ctx->trackIndex;
        ++ctx->trackNumber;
    } else if (ctx->writeState != 3) {
        return 0;
    }
    ctx->writeState = 4;
    ctx->trackBlocksWritten = 0;
    const DWORD length = TrackLength(ctx);
    DWORD speeds = 0;
    const bool severalSpeeds = DrvSFFGetDVDPerfNum(ctx, &speeds) == 0 && speeds > 1;
    if (Incremental(ctx)) {
        if (severalSpeeds) {
            const DWORD a = static_cast<DWORD>(ctx->nextWriteAddress);
            SffSetDvdStreaming(ctx, ctx->dvdSpeed, a, a + length);
        }
        return 0;
    }
    DWORD rc = SffSetupDvdWriteParams(ctx);
    DWORD nwa = 0;
    const DWORD nwaRc = SffDvdNextWritableAddress(ctx, &nwa);
    if (nwaRc == 0) ctx->nextWriteAddress = static_cast<LONG>(nwa);
    if (rc == 0) rc = nwaRc;
    const DWORD reserve = SffCmdReserveTrack(&ctx->command, length);
    if (rc == 0) rc = reserve;
    if (severalSpeeds) SffSetDvdStreaming(ctx, ctx->dvdSpeed, 0, length);
    return rc;
}

DWORD SffDvdWriteContinue(DrvSffContext* ctx, WORD blocks, BYTE* data) {
    if (ctx->writeState == 4) {
        ctx->writeState = 5;
        DWORD rc = 0;
        if (ctx->minusRAppend) {
            DWORD nwa = 0;
            rc = SffDvdNextWritableAddress(ctx, &nwa);
            if (rc) return rc;
            ctx->nextWriteAddress = static_cast<LONG>(nwa);
        }
        if (Incremental(ctx)) rc = SffSetupDvdIncrementalParams(ctx);
        if (rc) return rc;
    } else if (ctx->writeState != 5) {
        return 0;
    }
    if (!data && blocks) return kSffErrHostAdapter;
    const DWORD rc = SffWriteBusyRetry(ctx, static_cast<DWORD>(ctx->nextWriteAddress), blocks, data, true);
    if (rc) return rc;
    ctx->nextWriteAddress += blocks;
    ctx->trackBlocksWritten += blocks;
    return 0;
}

DWORD SffDvdEndTrack(DrvSffContext* ctx) {
    ctx->writeState = 6;
    if (!Incremental(ctx)) return 0;
    DWORD rc = Sync(ctx);
    if (rc == 0) rc = SffWaitDvd(ctx);
    if (rc == 0 && ctx->minusRAppend) {
        rc = SffCmdCloseTrackSession(&ctx->command, 1, 1, static_cast<BYTE>(ctx->trackNumber));
        if (rc == 0) rc = SffWaitDvd(ctx);
    }
    return rc;
}

DWORD SffDvdEndSession(DrvSffContext* ctx) {
    if (Incremental(ctx)) {
        if (ctx->writeState != 6) return 0;
        ctx->writeState = 8;
        DWORD rc = SffCmdCloseTrackSession(&ctx->command, 1, 2, 0);
        if (rc == 0) rc = SffWaitDvd(ctx);
        return rc;
    }
    DWORD rc = 0;
    if (ctx->writeState == 6) {
        ctx->writeState = 8;
        rc = Sync(ctx);
        if (rc == 0) rc = SffWaitDvd(ctx);
    }
    // The page is left as the drive expects it after a DVD session: test write set, cleared
    // and set again; the caller's switch is kept.
    const DWORD keep = ctx->writeSettings.testWrite;
    for (DWORD v : {1u, 0u, 1u}) {
        ctx->writeSettings.testWrite = v;
        SffSetupDvdWriteParams(ctx);
    }
    ctx->writeSettings.testWrite = keep;
    return rc;
}

DWORD SffDvdRecover(DrvSffContext* ctx) {
    DWORD rc = Sync(ctx);
    if (rc == 0) rc = SffWaitDvd(ctx);
    return rc;
}

}  // namespace mmccdr

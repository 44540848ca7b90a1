// mmccommon reading, verifying, blanking and fixed-packet formatting: the same steps for every
// drive, on the core's reading, DVD+, DVD-RAM, BD and fixed-packet routines.
#include <cstring>
#include <new>
#include <vector>

#include "drivers/mmc/core/sff_bdwrite.h"
#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_dvdram.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/core/sff_packet.h"
#include "drivers/mmc/mmccommon/writing.h"
#include "platform/base/byteorder.h"

namespace mmccommon {

namespace {

// READ CD of any sector type with sync, headers, user data and EDC (byte 9 F8h).
DWORD ReadCd(DrvSffContext* ctx, DWORD address, DWORD count, BYTE* buffer) {
    return SffCmdReadCd(&ctx->command, 0, address, count, 0xF8, 0, buffer);
}

// The DVD and BD flags of a read or verify run (decided at its preparing call).
void DecideReadMedium(DrvSffContext* ctx) {
    DWORD dvd = 0, bd = 0;
    DrvSFFIsDVD(ctx, &dvd);
    if (!dvd && mmccommon::SffGetCapableOption(ctx)) dvd = 1;
    DrvSFFIsBD(ctx, &bd);
    ctx->dvdReadPath = dvd;
    ctx->bdReadPath = bd;
}

// A one-track session on a local track entry (Mode 1, 2048-byte blocks, track 1, single
// session); the caller's table is put back by the guard.
struct LocalTrack {
    DrvSffContext* ctx;
    SffTrackRow row{};
    SffTrackRow* savedTable;
    SffWriteDescription savedDescription;
    explicit LocalTrack(DrvSffContext* c) : ctx(c), savedTable(c->trackTable), savedDescription(c->writeDescription) {
        row.trackKind = 1;
        row.sourceBlockSize = 2048;
        ctx->trackTable = &row;
        ctx->writeDescription.trackCount = 1;
        ctx->writeDescription.firstTrackNumber = 1;
        ctx->writeDescription.keepOpen = 0;
        ctx->trackIndex = 0;
        ctx->eraseProgress = 0;
    }
    ~LocalTrack() {
        ctx->trackTable = savedTable;
        ctx->writeDescription = savedDescription;
    }
};

DWORD CloseAndWait(DrvSffContext* ctx) {
    const DWORD rc = SffCmdCloseTrackSession(&ctx->command, 1, 0, 0);
    return rc ? rc : SffWaitDvdDone(ctx, 0);
}

}  // namespace

// ---- Reading (26, 45) and verifying (34) -------------------------------------------------------

DWORD DrvSFFReadCDDA(DrvSffContext* ctx, DWORD first, DWORD address, WORD count, BYTE* buffer) {
    if (!ctx) return kSffErrHostAdapter;
    DWORD rc = 0;
    if (first == 0) {
        SffCmdPlayAudio(&ctx->command, address, 10);
        SffSleep(100);
        SffCmdStopPlayScan(&ctx->command);
        rc = SffSetBlockSize(&ctx->command, 2352);
    }
    if (count && buffer) {
        rc = ReadCd(ctx, address, count, buffer);
        if (rc) rc = ReadCd(ctx, address, count, buffer);
    }
    return rc;
}

DWORD DrvSFFReadEx(DrvSffContext* ctx, DWORD op, DWORD address, DWORD count, BYTE* buffer, DWORD blockSize,
                   DWORD sectorType) {
    if (!ctx) return kSffErrHostAdapter;
    if (op == 0) DecideReadMedium(ctx);
    if (ctx->bdReadPath || ctx->dvdReadPath) {
        const DWORD rc = SffReadBlocks(ctx, op, address, count, buffer, blockSize);
        if (op == 2) ctx->dvdReadPath = 0;
        return rc;
    }
    if (op == 0) return SffSetBlockSize(&ctx->command, 2352);
    if (op != 1 || count == 0) return 0;
    if (!buffer) return kSffErrHostAdapter;
    std::vector<BYTE> raw;
    try {
        raw.resize(static_cast<size_t>(count) * 2352);
    } catch (const std::bad_alloc&) {
        return kSffErrNoMemory;
    }
    DWORD rc = ReadCd(ctx, address, count, raw.data());
    if (rc) {
        SffSleep(200);
        DrvSFFReady(ctx);
        for (DWORD i = 0; i < count; ++i) {
            rc = ReadCd(ctx, address + i, 1, raw.data() + static_cast<size_t>(i) * 2352);
            if (rc) break;
        }
    }
    if (blockSize == 2352) {
        std::memcpy(buffer, raw.data(), raw.size());
    } else {
        const DWORD layout = (sectorType == 16 || sectorType == 32) ? 16 : blockSize == 2048 ? 24 : 16;
        SffRepackSectors(raw.data(), 2352, count, buffer, blockSize, layout);
    }
    return rc;
}

DWORD DrvSFFVerify(DrvSffContext* ctx, DWORD address, DWORD count) {
    if (!ctx) return kSffErrHostAdapter;
    if (count == 0) DecideReadMedium(ctx);
    if (ctx->dvdReadPath || ctx->bdReadPath) {
        if (count == 0) return 0;
        if (!ctx->workBuffer || static_cast<size_t>(count) * 2048 > ctx->workBufferSize) return kSffErrNoMemory;
        SffReadBlocks(ctx, 0, address, count, ctx->workBuffer, 2048);
        const DWORD rc = SffReadBlocks(ctx, 1, address, count, ctx->workBuffer, 2048);
        SffReadBlocks(ctx, 2, address, count, ctx->workBuffer, 2048);
        return rc;
    }
    if (count == 0) return SffSetBlockSize(&ctx->command, 2352);
    if (!ctx->workBuffer || static_cast<size_t>(count) * 2352 > ctx->workBufferSize) return kSffErrNoMemory;
    if (ReadCd(ctx, address, count, ctx->workBuffer) == 0) return 0;
    SffSleep(500);
    for (DWORD i = 0; i < count; ++i) {
        SffSleep(500);
        const DWORD rc = ReadCd(ctx, address + i, 1, ctx->workBuffer);
        if (rc) {
            SffSleep(500);
            return rc;
        }
    }
    return 0;
}

// ---- Blanking (46) ------------------------------------------------------------------------------

DWORD SffPrepareBlank(DrvSffContext* ctx) {
    DWORD rc = 0;
    for (WORD length : {WORD{60}, WORD{64}}) {
        BYTE buf[72] = {};
        rc = SffCmdModeSense10(&ctx->command, 0x05, buf, length);
        if (rc) return rc;
        for (int i : {0, 1, 3, 4, 5, 6, 7}) buf[i] = 0;
        BYTE* p = buf + 8;
        p[2] &= static_cast<BYTE>(~0x10);
        for (int i : {5, 6, 7, 9, 16, 30, 32, 45, 47}) p[i] = 0;
        rc = SffCmdModeSelect10(&ctx->command, 0, buf, length);
        if (rc == 0) return 0;
    }
    return rc;
}

DWORD SffBlankDvdPlus(DrvSffContext* ctx, DWORD type, DWORD address) {
    (void)address;
    if (type == 23) {
        const DWORD keep = ctx->dvdPlusCompatible;
        ctx->dvdPlusCompatible = 0;
        DWORD rc = SffFormatDvdPlusRW(ctx, 0);
        // A close sent after a refused format would answer for it: the format's failure would
        // be reported as an erased disc.
        if (rc == 0) rc = CloseAndWait(ctx);
        ctx->dvdPlusCompatible = keep;
        return rc;
    }
    LocalTrack local(ctx);
    DWORD blocks = 272;
    if (type == 0) {
        SffTrackInfo3 track{};
        if (mmccommon::DrvSFFGetTrackInfo3(ctx, 1, &track) == 0 && track.trackLength) blocks = track.trackLength;
    }
    constexpr DWORD kRun = 20;
    std::vector<BYTE> zeros;
    try {
        zeros.assign(kRun * 2048, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    DWORD rc = SffStartSessionDvdPlus(ctx);
    if (rc == 0) rc = SffBeginTrackDvdPlus(ctx);
    if (rc) return rc;
    for (DWORD at = 0; at < blocks;) {
        const DWORD n = blocks - at < kRun ? blocks - at : kRun;
        rc = DrvSFFForceWriteDVDPlus(ctx, at, static_cast<WORD>(n), zeros.data());
        if (rc) return rc;
        at += n;
        ctx->eraseProgress = static_cast<WORD>(SffPercent(blocks, at) * 65535 / 100);
    }
    ctx->writeState = 6;
    if (SffCmdSyncCache(&ctx->command, 0x02, 0, 0) == 0) SffWaitDvdDone(ctx, 0);
    return CloseAndWait(ctx);
}

DWORD SffBlankDvdRam(DrvSffContext* ctx, DWORD type, DWORD address) {
    (void)address;
    if (type == 0) return SffFormatDvdRam(ctx, 0, 0);
    BYTE block16[2048] = {};
    SffReadBlocks(ctx, 0, 16, 1, block16, 2048);
    const bool iso = SffReadBlocks(ctx, 1, 16, 1, block16, 2048) == 0 && std::memcmp(block16 + 1, "CD001", 5) == 0 &&
                     block16[883] == 0xB2;
    BYTE capacity[8] = {};
    DWORD rc = SffCmdReadCapacity(&ctx->command, capacity);
    if (rc) return rc;
    const DWORD lastBlock = plat::GetBe32(capacity);
    SffSetDvdRamVerify(ctx, 1);
    LocalTrack local(ctx);
    constexpr DWORD kRun = 16;
    std::vector<BYTE> zeros;
    try {
        zeros.assign(kRun * 2048, 0);
    } catch (const std::bad_alloc&) {
        return kSffErrNoMemory;
    }
    rc = SffStartSessionDvdRam(ctx);
    if (rc == 0) rc = SffBeginTrackDvdPlus(ctx);
    if (rc) return rc;
    auto writeRun = [&](DWORD at, DWORD n, BYTE* data) -> DWORD {
        DWORD r = SffWriteDvdRamAt(ctx, at, static_cast<WORD>(n), data);
        if (r == 0) return 0;
        SffSleep(50);
        for (DWORD tries = 0; tries < kSffBusyRetryMax; ++tries) {
            r = SffWriteDvdRamAt(ctx, at, static_cast<WORD>(n), data);
            if (r == 0 || !SffSenseIs(ctx, r, 0x08)) return r;
            if (SffLoopTick(ctx)) return kSffErrCancelled;
            SffSleep(50);
        }
        return r;
    };
    for (DWORD at = 0; at < 320; at += kRun) {
        std::vector<BYTE> run(zeros);
        if (at == 16 && iso) {
            // A minimal volume descriptor and its terminator keep the disc recognisable.
            BYTE* pvd = run.data();
            pvd[0] = 0x01;
            std::memcpy(pvd + 1, "CD001", 5);
            pvd[6] = 0x01;
            pvd[883] = 0xB2;
            BYTE* term = run.data() + 2048;
            term[0] = 0xFF;
            std::memcpy(term + 1, "CD001", 5);
            term[6] = 0x01;
        }
        rc = writeRun(at, kRun, run.data());
        if (rc) return rc;
        ctx->eraseProgress = static_cast<WORD>(SffPercent(320, at + kRun) * 65535 / 100);
    }
    rc = writeRun(lastBlock, 1, zeros.data());
    if (rc) return rc;
    ctx->writeState = 6;
    return SffEndSessionDvdRam(ctx);
}

DWORD DrvSFFBlank(DrvSffContext* ctx, DWORD type, DWORD address) {
    if (!ctx) return kSffErrHostAdapter;
    DWORD bd = 0, dvd = 0;
    const WORD profile = SffCurrentProfile(ctx);
    if (DrvSFFIsBD(ctx, &bd) == 0 && bd && profile == 0x43) return SffBlankBdRe(ctx, type);
    if (DrvSFFIsDVD(ctx, &dvd) == 0 && dvd) {
        if (profile == 0x12) return SffBlankDvdRam(ctx, type, address);
        if (profile == 0x1A || profile == 0x1B) return mmccommon::SffBlankDvdPlus(ctx, type, address);
    }
    mmccommon::DrvSFFSetSpeed(ctx, 255);
    mmccommon::SffPrepareBlank(ctx);
    const DWORD rc = type == 24 ? SffCmdBlankAux(&ctx->command)
                                : SffCmdBlank(&ctx->command, static_cast<BYTE>(type | 0x10), address);
    if (rc) return rc;
    return mmccommon::SffWaitUntilDone(ctx, 2);
}

// ---- Fixed packets (148, 146) -------------------------------------------------------------------

DWORD SffSetFixedPacketParams(DrvSffContext* ctx, BYTE blockType, DWORD packetSize) {
    BYTE head[8] = {};
    DWORD rc = SffCmdModeSense10(&ctx->command, 0x05, head, 4);
    if (rc) return rc;
    WORD length = static_cast<WORD>(plat::GetBe16(head) + 2);
    length = static_cast<WORD>((length + 1) & ~1);
    if (length < 8 + 52) length = 8 + 52;
    if (length > 128) length = 128;
    BYTE buf[128] = {};
    rc = SffCmdModeSense10(&ctx->command, 0x05, buf, length);
    if (rc) return rc;
    for (int i : {0, 1, 3, 4, 5, 6, 7}) buf[i] = 0;
    BYTE* p = buf + 8;
    p[2] = 0x00;
    p[3] = 0x27;
    p[4] = 8;
    for (int i : {5, 6, 7, 9}) p[i] = 0;
    p[8] = blockType == 8 ? 0x00 : 0x20;
    p[10] = static_cast<BYTE>(packetSize >> 24);
    p[11] = static_cast<BYTE>(packetSize >> 16);
    p[12] = static_cast<BYTE>(packetSize >> 8);
    p[13] = static_cast<BYTE>(packetSize);
    for (int i : {16, 30, 32, 45, 47}) p[i] = 0;
    SffSetBlockSize(&ctx->command, 2048);
    rc = SffCmdModeSelect10(&ctx->command, 0, buf, length);
    if (rc) rc = SffCmdModeSelect10(&ctx->command, 1, buf, length);
    return rc;
}

DWORD DrvSFFFormatFP(DrvSffContext* ctx, DWORD packetSize, BYTE blockType) {
    if (!ctx) return kSffErrHostAdapter;
    DWORD rc = mmccommon::DrvSFFBlank(ctx, 17, 0);
    if (rc) return rc;
    BYTE list[256] = {};
    rc = SffCmdReadFormatCapacities(&ctx->command, list, 12);
    if (rc) return rc;
    WORD length = list[3] == 8 ? 68 : static_cast<WORD>(list[3] + 4);
    if (length > sizeof(list)) length = sizeof(list);
    rc = SffCmdReadFormatCapacities(&ctx->command, list, length);
    if (rc) return rc;
    DWORD capacity = 0;
    for (DWORD at = 4; at + 8 <= 4u + list[3] && at + 8 <= length; at += 8)
        if (list[at + 4] == 0) {
            capacity = plat::GetBe32(list + at);
            break;
        }
    rc = mmccommon::SffSetFixedPacketParams(ctx, blockType, packetSize);
    if (rc) return rc;
    if (SffFormatForFixedPacket(ctx, capacity) == 0) return 0;
    DWORD freeBlocks = 0;
    rc = mmccommon::DrvSFFGetFreeArea(ctx, &freeBlocks);
    if (rc) return rc;
    rc = mmccommon::SffSetFixedPacketParams(ctx, blockType, packetSize);
    if (rc) return rc;
    capacity = ((freeBlocks & ~31u) * 32 / 39) & ~31u;
    return SffFormatForFixedPacket(ctx, capacity);
}

DWORD DrvSFFEndTrackFP(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    const DWORD rc = SffCmdSyncCache(&ctx->command, 0x02, 0, 0);
    return rc ? rc : mmccommon::SffWaitUntilDone(ctx, 0);
}

}  // namespace mmccommon

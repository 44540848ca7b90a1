// HD DVD: the family steps of HD DVD-R, HD DVD-RW and HD DVD-R DL, the speed table of the
// known HD DVD recorders, the HD DVD speed operations and the medium adaptability that turns
// a requested speed into one the drive and the medium take.
#include "drivers/mmc/core/sff_hddvd.h"

#include <cstring>
#include <vector>

#include "drivers/mmc/core/sff_dvdwrite.h"
#include "platform/base/byteorder.h"
#include "platform/scsi/sense.h"

namespace {

constexpr SffHdDvdRow kRows[] = {
    {"HDDVD HD-1100A", 103, {{1, {4568}}, {1, {4568}}, {1, {4568}}}},
    {"DVD/HDW SD-L902A", 166, {{1, {4568}}, {1, {4568}}, {1, {4568}}}},
    {"DVD/HDW SD-H903A", 166, {{1, {4568}}, {1, {4568}}, {1, {4568}}}},
    {"DVD/HDW SD-L912A", 166, {{2, {4568, 9136}}, {1, {4568}}, {1, {4568}}}},
};

struct SpeedClass {
    DWORD low, high, nominal;
};
constexpr SpeedClass kClasses[] = {{4418, 4718, 4568}, {8986, 9286, 9136}, {18122, 18422, 18272}};

bool Listed(const SffHdDvdSpeedList& list, DWORD speed) {
    for (DWORD i = 0; i < list.count; ++i)
        if (list.speeds[i] == speed) return true;
    return false;
}

DWORD AbsDiff(DWORD a, DWORD b) { return a > b ? a - b : b - a; }

DWORD HdSpeedCount(DrvSffContext* ctx) {
    DWORD n = 0;
    DrvSFFGetHDDVDPerfNum(ctx, &n);
    return n;
}

DWORD Close(DrvSffContext* ctx, BYTE function) { return SffCmdCloseTrackSession(&ctx->command, 1, function, 0); }

// The busy-retry write at nextWriteAddress with the counters moved on success.
DWORD WriteAndAdvance(DrvSffContext* ctx, WORD count, BYTE* buffer) {
    if (!buffer && count) return kSffErrNoMemory;
    const DWORD rc = SffWriteBusyRetry(ctx, static_cast<DWORD>(ctx->nextWriteAddress), count, buffer, true);
    if (rc) return rc;
    ctx->nextWriteAddress += count;
    ctx->trackBlocksWritten += count;
    return 0;
}

// READ FORMAT CAPACITIES (12 bytes, then the whole list) into `list` (260 bytes).
DWORD ReadFormatList(DrvSffContext* ctx, BYTE* list, DWORD* total) {
    SffMemZero(list, 260);
    DWORD rc = SffCmdReadFormatCapacities(&ctx->command, list, 12);
    if (rc) return rc;
    *total = list[3] + 4u;
    if (*total > 260) *total = 260;
    return SffCmdReadFormatCapacities(&ctx->command, list, static_cast<WORD>(*total));
}

const BYTE* FindDescriptor(const BYTE* list, DWORD total, BYTE byte4) {
    for (DWORD off = 12; off + 8 <= total; off += 8)
        if (list[off + 4] == byte4) return list + off;
    return nullptr;
}

DWORD FormatHdDvdRw(DrvSffContext* ctx, bool full) {
    BYTE list[260];
    DWORD total = 0;
    DWORD rc = ReadFormatList(ctx, list, &total);
    if (rc) return rc;
    BYTE params[12] = {0x00, 0x82, 0x00, 0x08};
    if (full) {
        if (const BYTE* d = FindDescriptor(list, total, 0x64)) SffMemCopy(d, params + 4, 4);
        params[8] = 0x64;
        params[11] = 0x20;
    } else {
        params[7] = 0x20;
        params[8] = 0x54;
        const BYTE* d = FindDescriptor(list, total, 0x54);
        params[11] = d ? d[7] : 16;
    }
    rc = SffCmdFormatUnit(&ctx->command, 0x11, params, sizeof(params));
    if (rc) return rc;
    return SffWaitDvdDone(ctx, 0);
}

}  // namespace

const SffHdDvdRow* SffFindHdDvdRow(const DrvSffContext* ctx) {
    for (const SffHdDvdRow& row : kRows)
        if (std::strncmp(ctx->productId, row.product, std::strlen(row.product)) == 0 &&
            row.driveType == ctx->driveType)
            return &row;
    return nullptr;
}

// ---- Operations by ordinal -----------------------------------------------------------------------

DWORD DrvSFFIsHDDVD(DrvSffContext* ctx, DWORD* out) {
    if (!ctx || !out) return kSffErrHostAdapter;
    WORD profile = 0;
    const DWORD rc = DrvSFFGetProfile(ctx, &profile);
    const BYTE low = static_cast<BYTE>(profile);
    *out = low == 0x50 || low == 0x51 || low == 0x52 || low == 0x53 || low == 0x58 || low == 0x5A ? 1 : 0;
    return rc;
}

DWORD DrvSFFGetHDDVDPerfNum(DrvSffContext* ctx, DWORD* out) {
    if (!ctx || !out) return kSffErrHostAdapter;
    const SffHdDvdRow* row = SffFindHdDvdRow(ctx);
    *out = row ? row->lists[0].count : 0;
    return 0;
}

DWORD DrvSFFGetHDDVDPerf(DrvSffContext* ctx, DWORD index, DWORD* out) {
    if (!ctx || !out) return kSffErrHostAdapter;
    const SffHdDvdRow* row = SffFindHdDvdRow(ctx);
    *out = row && index < row->lists[0].count ? row->lists[0].speeds[index] : 0;
    return 0;
}

DWORD DrvSFFMediaAdaptabilityHDDVD(DrvSffContext* ctx, DWORD speed, DWORD* inout) {
    if (!ctx || !inout) return kSffErrHostAdapter;
    DWORD best = 0;
    if (const SffHdDvdRow* row = SffFindHdDvdRow(ctx)) {
        *inout = 0;
        SffHdDvdSpeedList list = row->lists[0];
        if (SffTypeIn(ctx->driveType, {103, 110, 123, 124, 125, 128, 129, 136, 144, 146, 149, 153, 156, 157, 159,
                                       160, 163, 164, 166, 168})) {
            if (!SffGetHdDvdWriteSpeeds(ctx, &list)) {
                *inout = speed;
                return 0;
            }
            if (SffTypeIn(ctx->driveType, {103, 160})) SffMergeHdDvdRowSpeeds(ctx, &list, row);
        } else if (!SffGetCapsWriteSpeedsHdDvd(ctx, &list)) {
            *inout = speed;
            return 0;
        }
        for (DWORD i = 0; i < list.count && i < 8; ++i) {
            const DWORD s = list.speeds[i];
            for (const SpeedClass& c : kClasses) {
                if (s < c.low || s > c.high) continue;
                if (c.nominal > best) best = c.nominal;
                if (s == speed || (s < speed + 150 && *inout == 0)) *inout = c.nominal;
            }
        }
    }
    const DWORD window = *inout < 8310 ? 150 : 400;
    if (AbsDiff(*inout, speed) <= window) *inout = speed;
    if (*inout == 0) *inout = best;
    return 0;
}

// ---- Speed lists ----------------------------------------------------------------------------------

DWORD SffGetHdDvdWriteSpeeds(DrvSffContext* ctx, SffHdDvdSpeedList* list) {
    std::vector<BYTE> buf(8 + 2040, 0);
    if (SffCmdGetPerformance(&ctx->command, 0, 0, 0, 0x03, buf.data())) return 0;
    const DWORD length = plat::GetBe32(buf.data()) & 0xFFFF;
    if (length < 1 || length > 2040) return 0;
    if (SffCmdGetPerformance(&ctx->command, 0, 0, static_cast<WORD>(length / 16), 0x03, buf.data())) return 1;
    list->count = 0;
    if (length < 16) return 1;
    for (DWORD i = 0; i < length / 16; ++i) {
        const DWORD s = plat::GetBe32(buf.data() + 8 + i * 16 + 12) & 0xFFFF;
        if (s && !Listed(*list, s) && list->count < 8) list->speeds[list->count++] = s;
    }
    return 1;
}

DWORD SffGetCapsWriteSpeedsHdDvd(DrvSffContext* ctx, SffHdDvdSpeedList* list) {
    BYTE head[40] = {};
    if (SffCmdModeSense10(&ctx->command, 0x2A, head, sizeof(head))) return 0;
    const DWORD n = plat::GetBe16(head + 8 + 30);
    if (n == 0) return 0;
    std::vector<BYTE> page(4 * n + 40, 0);
    if (SffCmdModeSense10(&ctx->command, 0x2A, page.data(), static_cast<WORD>(page.size())) == 0) {
        list->count = 0;
        for (DWORD i = 0; i < n && list->count < 8; ++i)
            list->speeds[list->count++] = plat::GetBe16(page.data() + 8 + 32 + 4 * i + 2);
    }
    return 1;
}

DWORD SffMergeHdDvdRowSpeeds(DrvSffContext* ctx, SffHdDvdSpeedList* list, const SffHdDvdRow* row) {
    DWORD top = 0;
    for (DWORD i = 0; i < list->count; ++i)
        if (list->speeds[i] > top) top = list->speeds[i];
    std::vector<BYTE> buf(8 + 2040, 0);
    if (SffCmdGetPerformance(&ctx->command, 0x04, 0, 0, 0x00, buf.data())) return 0;
    const DWORD length = plat::GetBe32(buf.data()) & 0xFFFF;
    if (length < 1 || length > 2040) return 0;
    if (SffCmdGetPerformance(&ctx->command, 0x04, 0, static_cast<WORD>(length / 16), 0x00, buf.data()) ||
        length < 16)
        return 0;
    const DWORD end = plat::GetBe32(buf.data() + 8 + (length / 16 - 1) * 16 + 12) & 0xFFFF;
    if (top >= end) return 0;
    const WORD profile = SffCurrentProfile(ctx);
    if (!SffTypeIn(profile, {0x51, 0x53, 0x58, 0x5A})) return 0;
    const SffHdDvdSpeedList& add = row->lists[0];
    for (DWORD i = 0; i < add.count; ++i) {
        const DWORD r = add.speeds[i];
        bool near = false;
        for (DWORD j = 0; j < list->count; ++j) near = near || AbsDiff(list->speeds[j], r) <= 300;
        if (!near && r <= end + 300 && list->count < 8) list->speeds[list->count++] = r;
    }
    return 0;
}

DWORD SffSetStreamingHdDvd(DrvSffContext* ctx, DWORD speed, DWORD start, DWORD end) {
    if (!SffFindHdDvdRow(ctx)) return 0;
    DWORD w = speed;
    DrvSFFMediaAdaptabilityHDDVD(ctx, speed, &w);
    BYTE d[28] = {};
    d[0] = SffTypeIn(ctx->driveType, {103, 160}) ? 0x00 : 0x01;
    auto put = [&](int at, DWORD v) {
        d[at] = static_cast<BYTE>(v >> 24);
        d[at + 1] = static_cast<BYTE>(v >> 16);
        d[at + 2] = static_cast<BYTE>(v >> 8);
        d[at + 3] = static_cast<BYTE>(v);
    };
    put(4, start);
    put(8, end);
    put(12, 0x0000FFFF);
    put(16, 1000);
    put(20, w);
    put(24, 1000);
    return SffCmdSetStreaming(&ctx->command, d, sizeof(d));
}

DWORD SffSetWriteParamsHdDvd(DrvSffContext* ctx) {
    BYTE buf[60] = {};
    const DWORD rc = SffCmdModeSense10(&ctx->command, 0x05, buf, sizeof(buf));
    if (rc) return rc;
    SffMemZero(buf, 8);
    BYTE* p = buf + 8;
    p[0] = 0x05;
    p[1] = 0x32;
    p[2] = ctx->writeSettings.testWrite ? 0x12 : 0x02;
    p[3] = ctx->writeDescription.keepOpen ? 0xC0 : 0x00;
    p[4] = 0x08;
    DrvSFFSetIOBlockSize(ctx, 2048);
    return SffCmdModeSelect10(&ctx->command, 0, buf, sizeof(buf));
}

// ---- HD DVD-R -------------------------------------------------------------------------------------

DWORD SffBeginTrackHdDvdR(DrvSffContext* ctx) {
    SffBeginTrackPlain(ctx);
    const DWORD length = SffTrackLength(ctx, ctx->trackIndex);
    DWORD nwa = 0;
    const DWORD rc = SffGetDvdNextWritable(ctx, &nwa);
    if (rc) return rc;
    ctx->nextWriteAddress = static_cast<LONG>(nwa);
    if (HdSpeedCount(ctx) >= 2) SffSetStreamingHdDvd(ctx, ctx->dvdSpeed, nwa, nwa + length);
    return 0;
}

DWORD SffWriteBlocksHdDvdR(DrvSffContext* ctx, WORD count, BYTE* buffer) {
    if (ctx->writeState == 4) {
        ctx->writeState = 5;
        DWORD nwa = 0;
        if (SffGetDvdNextWritable(ctx, &nwa) == 0) {
            ctx->nextWriteAddress = static_cast<LONG>(nwa);
            SffSetWriteParamsHdDvd(ctx);
        }
    } else if (ctx->writeState != 5) {
        return 0;
    }
    return WriteAndAdvance(ctx, count, buffer);
}

DWORD SffIsCompletedAfterCloseQuirk(DrvSffContext* ctx, DWORD rc) {
    if (ctx->driveType != 166 || !SffProductAt(ctx, 12, "L902A") || rc != kSffErrCheckCondition) return 0;
    const BYTE* s = ctx->command.senseBuffer;
    if (!plat::scsi::SenseIs(s, 5, 0x72, 0x04)) return 0;
    for (DWORD round = 0; round < kSffDvdWaitMaxRounds; ++round) {
        BYTE info[30] = {};
        const DWORD r = SffCmdReadDiscInfo(&ctx->command, info, sizeof(info));
        if (r == 0) return (info[2] & 3) == 2 ? 1 : 0;
        if (!SffSenseIs(ctx, r, -1)) return 0;
        SffSleep(2000);
        if (SffLoopTick(ctx)) return 0;
    }
    return 0;
}

DWORD SffEndSessionHdDvdR(DrvSffContext* ctx) {
    if (ctx->writeState != 6) return 0;
    ctx->writeState = 8;
    DWORD rc = Close(ctx, 2);
    if (rc == 0) rc = SffWaitDvdDone(ctx, 0);
    if (ctx->writeDescription.keepOpen) return rc;
    rc = Close(ctx, 6);
    if (rc == 0) return SffWaitDvdDone(ctx, 0);
    return SffIsCompletedAfterCloseQuirk(ctx, rc) ? 0 : rc;
}

// ---- HD DVD-RW ------------------------------------------------------------------------------------

DWORD SffQuickFormatHdDvdRw(DrvSffContext* ctx) { return FormatHdDvdRw(ctx, false); }
DWORD SffFormatHdDvdRW(DrvSffContext* ctx) { return FormatHdDvdRw(ctx, true); }

DWORD SffStartSessionHdDvdRw(DrvSffContext* ctx) {
    ctx->writeState = 3;
    ctx->trackIndex = 0;
    SffMediaInfo3 medium{};
    DWORD rc = SffGetDvdMediaInfo(ctx, &medium);
    if (rc) return rc;
    ctx->nextWriteAddress = 0;
    if (ctx->appendable) {
        if (medium.recordedTrackCount != 0) {
            SffTrackInfo3 track{};
            rc = SffGetDvdTrackInfo(ctx, 1, &track);
            if (rc) return rc;
            ctx->nextWriteAddress = static_cast<LONG>(track.trackLength);
        }
    } else {
        DWORD nwa = 0;
        rc = SffGetDvdNextWritable(ctx, &nwa);
        if (rc) return rc;
        ctx->nextWriteAddress = static_cast<LONG>(nwa);
    }
    if (HdSpeedCount(ctx) >= 2) {
        const DWORD a = static_cast<DWORD>(ctx->nextWriteAddress);
        SffSetStreamingHdDvd(ctx, ctx->dvdSpeed, a, a + SffTrackLength(ctx, 0));
    }
    if (ctx->appendable) return SffFormatHdDvdRW(ctx);
    if (medium.recordedTrackCount == 0) return SffQuickFormatHdDvdRw(ctx);
    return 0;
}

DWORD SffWriteBlocksHdDvdRw(DrvSffContext* ctx, WORD count, BYTE* buffer) {
    if (ctx->writeState == 4) {
        ctx->writeState = 5;
        SffSetWriteParamsHdDvd(ctx);
    } else if (ctx->writeState != 5) {
        return 0;
    }
    return WriteAndAdvance(ctx, count, buffer);
}

DWORD SffEndSessionHdDvdRw(DrvSffContext* ctx) {
    if (ctx->writeState != 6) return 0;
    ctx->writeState = 8;
    DWORD rc = Close(ctx, ctx->appendable ? 0 : 2);
    if (rc == 0) rc = SffWaitDvdDone(ctx, 0);
    return rc;
}

// ---- HD DVD-R DL ----------------------------------------------------------------------------------

DWORD SffHdDvdLayerBoundary(DWORD length) {
    DWORD b = (length / 2 + 6559) & ~DWORD{31};
    if (b < 126720) b = 126720;
    return b + 256;
}

DWORD SffStartSessionHdDvdRDL(DrvSffContext* ctx) {
    if (ctx->writeState != 1) return 0;
    ctx->trackIndex = 0;
    ctx->writeState = 3;
    SffMediaInfo3 medium{};
    const DWORD rc = SffGetDvdMediaInfo(ctx, &medium);
    if (rc) return rc;
    ctx->padBlocks = 0;
    ctx->trackNumber = medium.recordedTrackCount + 1u;
    if (medium.recordedTrackCount == 0 && !ctx->writeDescription.keepOpen)
        SffSendLayerBoundary(ctx, SffHdDvdLayerBoundary(SffTrackLength(ctx, 0)));
    return 0;
}

DWORD SffEndSessionHdDvdRDL(DrvSffContext* ctx) {
    if (ctx->writeState != 6) return 0;
    ctx->writeState = 8;
    if (ctx->writeDescription.keepOpen) return 0;
    BYTE params[12] = {0x00, 0x02, 0x00, 0x08, 0, 0, 0, 0, 0x5C, 0, 0, 0};
    DWORD rc = SffCmdFormatUnit(&ctx->command, 0x11, params, sizeof(params));
    if (rc) return rc;
    rc = SffWaitDvdDone(ctx, 0);
    if (rc) return rc;
    rc = Close(ctx, 6);
    if (rc == 0) rc = SffWaitDvdDone(ctx, 0);
    return rc;
}

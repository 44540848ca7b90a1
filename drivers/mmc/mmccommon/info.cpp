// Information operations: what is on the medium and where the next write goes, answered for
// every drive in one way (no drive-type cases); CD media in full, DVD, HD DVD and BD media by
// the core's family routines; the error texts from the error record.
#include <initializer_list>
#include <new>

#include "drivers/mmc/core/sff_ddcd.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/core/sff_text.h"
#include "drivers/mmc/mmccommon/generic.h"
#include "platform/base/byteorder.h"

namespace mmccommon {

namespace {

constexpr DWORD kFirstSessionGap = 11400;  // lead-out 6750 + lead-in 4500 + pre-gap 150
constexpr DWORD kLaterSessionGap = 6900;   // lead-out 2250 + lead-in 4500 + pre-gap 150
// READ SUB-CHANNEL failures the copy-permit watch accepts once play has started.
constexpr int kCopyWatchFailures = 10;

bool IsBd(DrvSffContext* ctx) {
    DWORD bd = 0;
    DrvSFFIsBD(ctx, &bd);
    return bd != 0;
}

bool IsDvdFamily(DrvSffContext* ctx) {
    DWORD dvd = 0;
    DrvSFFIsDVD(ctx, &dvd);
    return dvd != 0 || mmccommon::SffGetCapableOption(ctx) != 0;
}

WORD Profile(DrvSffContext* ctx) {
    WORD profile = 0;
    DrvSFFGetProfile(ctx, &profile);
    return profile;
}

DWORD ReadRaw(DrvSffContext* ctx, DWORD address, BYTE* block) {
    return SffCmdReadCd(&ctx->command, 0, address, 1, 0xF8, 0, block);
}

bool HasSync(const BYTE* block) {
    if (block[0] != 0 || block[11] != 0) return false;
    for (int i = 1; i <= 10; ++i)
        if (block[i] != 0xFF) return false;
    return true;
}

// One copy-permit watch over `answer`: 0 → 1 on a set copy bit, 1 → 2 on a clear one.
void CopyWatch(DrvSffContext* ctx, DWORD address, DWORD* answer) {
    if (SffCmdPlayAudio(&ctx->command, address, 225)) return;
    BYTE q[16];
    for (int i = 0; i < 10; ++i) {
        SffMemZero(q, sizeof(q));
        if (SffCmdReadSubChannel(&ctx->command, 0, 0x40, 1, 0, q, sizeof(q)) == 0 && q[1] == 0x11) break;
        SffSleep(100);
    }
    int reads = 0, failures = 0;
    while (reads < 32 && failures < kCopyWatchFailures) {
        SffMemZero(q, sizeof(q));
        if (SffCmdReadSubChannel(&ctx->command, 0, 0x40, 1, 0, q, sizeof(q))) {
            ++failures;
            SffSleep(100);
            continue;
        }
        ++reads;
        if (q[5] & 0x02) {
            *answer = 1;
        } else if (*answer == 1) {
            *answer = 2;
            break;
        }
        SffSleep(100);
    }
    SffCmdStopPlayScan(&ctx->command);
}

// The last block of a data range that carries the sync pattern, scanning windows of 2250
// blocks from the end backwards; `end` when none does.
DWORD LastSyncBlock(DrvSffContext* ctx, DWORD start, DWORD end) {
    BYTE block[2352];
    constexpr DWORD kWindow = 2250;
    DWORD windowEnd = end;
    while (true) {
        const DWORD windowStart = windowEnd + 1 - start > kWindow ? windowEnd + 1 - kWindow : start;
        bool anyGood = false;
        DWORD lastGood = 0;
        for (DWORD a = windowStart; a <= windowEnd; ++a) {
            SffMemZero(block, sizeof(block));
            DWORD rc = ReadRaw(ctx, a, block);
            if (rc) {
                SffSleep(100);
                rc = ReadRaw(ctx, a, block);
            }
            if (rc || !HasSync(block)) break;  // the first bad block ends the window
            anyGood = true;
            lastGood = a;
        }
        if (anyGood) return lastGood;
        // The window's first block is bad: the window before it.
        if (windowStart == start) return end;
        windowEnd = windowStart - 1;
    }
}

// The offset + 1 of the last audio block that reads, windows of 75 blocks from the end.
DWORD LastAudioBlock(DrvSffContext* ctx, DWORD start, DWORD end, BYTE* buffer, DWORD fallback) {
    constexpr DWORD kWindow = 75, kRun = 20;
    DWORD windowEnd = end;
    while (true) {
        const DWORD windowStart = windowEnd + 1 - start > kWindow ? windowEnd + 1 - kWindow : start;
        bool anyRead = false;
        DWORD lastRead = 0;
        for (DWORD a = windowStart; a <= windowEnd;) {
            const DWORD n = windowEnd + 1 - a < kRun ? windowEnd + 1 - a : kRun;
            if (DrvSFFReadCDDA(ctx, 1, a, static_cast<WORD>(n), buffer) == 0) {
                anyRead = true;
                lastRead = a + n - 1;
            } else {
                for (DWORD b = a; b < a + n; ++b)
                    if (DrvSFFReadCDDA(ctx, 1, b, 1, buffer) == 0) {
                        anyRead = true;
                        lastRead = b;
                    }
            }
            a += n;
        }
        if (anyRead) return lastRead - start + 1;
        if (windowStart == start) return fallback;
        windowEnd = windowStart - 1;
    }
}

}  // namespace

DWORD SffReadDiscInfo(DrvSffContext* ctx, WORD length, BYTE* buffer) {
    DWORD rc = 0;
    for (int i = 0; i < 11; ++i) {
        if (i) SffSleep(500);
        rc = SffCmdReadDiscInfo(&ctx->command, buffer, length);
        if (rc == 0) break;
    }
    return rc;
}

DWORD SffReadTrackInfo(DrvSffContext* ctx, BYTE addressType, DWORD number, WORD length, BYTE* buffer) {
    DWORD rc = 0;
    for (int i = 0; i < 11; ++i) {
        if (i) SffSleep(500);
        rc = SffCmdReadTrackInfo(&ctx->command, addressType, number, buffer, length);
        if (rc == 0) break;
    }
    return rc;
}

DWORD DrvSFFGetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* record) {
    if (!ctx || !record) return kSffErrHostAdapter;
    if (IsBd(ctx)) return SffGetBdMediaInfo(ctx, record);
    if (IsDvdFamily(ctx)) return SffGetDvdMediaInfo(ctx, record);

    const BYTE request = SffClearKeepingRequest(record);
    BYTE info[30] = {};
    DWORD rc = mmccommon::SffReadDiscInfo(ctx, sizeof(info), info);
    if (rc) return rc;
    record->recordValid = record->mediumPresent = 1;
    record->rewritable = info[2] & 0x10 ? 1 : 0;
    record->discKind = 0;
    if (info[2] & 0x03) {
        WORD tracks = 0, sessions = 0;
        rc = DrvSFFGetNumTrack(ctx, &tracks);
        if (rc) return rc;
        record->recordedTrackCount = tracks;
        rc = mmccommon::DrvSFFGetNumSession(ctx, &sessions);
        if (rc) return rc;
        record->sessionCount = sessions;
        record->multiSession = sessions > 1 ? 1 : 0;
        if (info[8] == 0x10) {
            record->discKind = 3;
        } else {
            BYTE session[12] = {};
            rc = SffCmdReadToc(&ctx->command, 0, 1, 0, session, sizeof(session));
            if (rc) return rc;
            SffTrackInfo3 track = {};
            rc = mmccommon::DrvSFFGetTrackInfo3(ctx, session[6], &track);
            if (rc) return rc;
            record->discKind = track.dataMode == 1 ? 1 : track.dataMode == 2 ? 2 : 0;
        }
    }
    if (!(request & kSffMediaNoCatalog)) {
        BYTE sub[24] = {};
        if (SffCmdReadSubChannel(&ctx->command, 0, 0x40, 2, 0, sub, sizeof(sub)) == 0 && sub[8]) {
            SffMemCopy(sub + 9, record->mediaCatalogNumber, 13);
            record->resultFlags |= kSffMediaHasCatalog;
        }
    }
    DWORD free = 0;
    rc = mmccommon::DrvSFFGetFreeArea(ctx, &free);
    if (rc) return rc;
    record->freeBlocks = free;
    if (free)
        record->writable = 1;
    else
        record->noFreeSpace = 1;
    if (!(request & kSffMediaNoCapacity)) {
        DWORD total = 0;
        rc = DrvSFFGetAllArea(ctx, &total);
        if (rc) return rc;
        record->totalBlocks = total;
    }
    record->resultFlags |= kSffMediaComplete;
    return 0;
}

DWORD DrvSFFGetTrackInfo3(DrvSffContext* ctx, WORD track, SffTrackInfo3* record) {
    if (!ctx || !record) return kSffErrHostAdapter;
    SffClearKeepingRequest(record);
    record->trackNumber = track;
    if (IsBd(ctx)) return SffGetBdTrackInfo(ctx, track, record);
    if (IsDvdFamily(ctx)) return SffGetDvdTrackInfo(ctx, track, record);

    BYTE info[28] = {};
    DWORD rc = mmccommon::SffReadTrackInfo(ctx, 1, track, sizeof(info), info);
    if (rc) {
        SffSleep(500);
        return rc;
    }
    const DWORD start = plat::GetBe32(info + 8);
    record->trackStart = start;
    record->sessionNumber = info[3];
    BYTE raw[2352];
    for (int i = 0; i < 5 && (info[6] & 0x0F) == 0; ++i) {
        SffSetBlockSize(&ctx->command, 2352);
        ReadRaw(ctx, start, raw);
        SffMemZero(info, sizeof(info));
        if (mmccommon::SffReadTrackInfo(ctx, 1, track, sizeof(info), info)) break;
    }
    SffSetBlockSize(&ctx->command, 2352);
    ReadRaw(ctx, start + 16, raw);
    ReadRaw(ctx, start + 18, raw);
    record->trackModeNibble = info[5] & 0x0F;
    record->dataMode = info[6] & 0x0F;
    record->freeBlocks = plat::GetBe32(info + 16);
    record->fixedPacketSize = plat::GetBe32(info + 20);

    BYTE toc[12] = {};
    rc = SffCmdReadToc(&ctx->command, 0, 0, static_cast<BYTE>(track), toc, sizeof(toc));
    if (rc) return rc;
    record->adr = toc[5] >> 4;
    record->control = toc[5] & 0x0F;
    const DWORD lastTrack = toc[3];

    // Sector mode of a data track from its first raw block; an audio track is 15.
    if (record->control & 0x04) {
        SffMemZero(raw, sizeof(raw));
        rc = ReadRaw(ctx, start, raw);
        for (int i = 0; rc && i < 10; ++i) {
            SffSleep(100);
            rc = ReadRaw(ctx, start, raw);
        }
        if (rc) return rc;
        record->dataMode = raw[15] == 1 ? 1 : 2;
    } else {
        record->dataMode = 15;
    }

    record->trackLength = plat::GetBe32(info + 24);
    if (track == lastTrack) {
        BYTE leadOut[12] = {};
        if (SffCmdReadToc(&ctx->command, 0, 0, 0xAA, leadOut, sizeof(leadOut)) == 0)
            record->trackLength = plat::GetBe32(leadOut + 8) - start;
    } else {
        BYTE next[28] = {};
        rc = mmccommon::SffReadTrackInfo(ctx, 1, track + 1u, sizeof(next), next);
        if (rc) {
            SffSleep(500);
            return rc;
        }
        // A next track in another session right behind this one: the gap between them is
        // lead-out, lead-in and pre-gap, not track.
        if (next[3] != info[3] && plat::GetBe32(next + 8) == start + record->trackLength)
            record->trackLength -= info[3] == 1 ? kFirstSessionGap : kLaterSessionGap;
    }
    record->layoutCode = 9;
    SffSleep(500);
    return 0;
}

// The first- and second-layout records, cut from this build's full records.
DWORD DrvSFFGetMediaInfo(DrvSffContext* ctx, SffMediaInfo* record) {
    if (!ctx || !record) return kSffErrHostAdapter;
    const BYTE request = SffClearKeepingRequest(record);
    SffMediaInfo3 full = {};
    full.requestFlags = static_cast<BYTE>(request | kSffMediaNoCapacity);
    if (DWORD rc = mmccommon::DrvSFFGetMediaInfo3(ctx, &full)) return rc;
    if (full.noFreeSpace)
        record->status = full.mediumPresent > 0 ? 1 : 3;
    else
        record->status = full.mediumPresent > 0 ? 2 : 4;
    record->reserved4 = full.reserved32;
    SffMemCopy(full.mediaCatalogNumber, record->mediaCatalogNumber, sizeof(record->mediaCatalogNumber));
    return 0;
}

DWORD DrvSFFGetMediaInfo2(DrvSffContext* ctx, SffMediaInfo2* record) {
    if (!ctx || !record) return kSffErrHostAdapter;
    const BYTE request = SffClearKeepingRequest(record);
    SffMediaInfo3 full = {};
    full.requestFlags = static_cast<BYTE>(request | kSffMediaNoCapacity);
    if (DWORD rc = mmccommon::DrvSFFGetMediaInfo3(ctx, &full)) return rc;
    SffMemCopy(&full, record->head, sizeof(record->head));
    return 0;
}

DWORD DrvSFFGetTrackInfo(DrvSffContext* ctx, WORD track, SffTrackInfo* record) {
    if (!ctx || !record) return kSffErrHostAdapter;
    const BYTE request = SffClearKeepingRequest(record);
    SffTrackInfo3 full = {};
    full.requestFlags = static_cast<BYTE>(request | 0x0C);
    if (DWORD rc = mmccommon::DrvSFFGetTrackInfo3(ctx, track, &full)) return rc;
    record->trackLength = full.trackLength;
    record->trackStart = full.trackStart;
    record->sessionNumber = full.sessionNumber;
    SffMemCopy(full.isrc, record->isrc, sizeof(record->isrc));
    record->trackKind = full.dataMode == 1 ? 1 : full.dataMode == 2 ? 2 : 0;
    return 0;
}

DWORD SffForceTaoParams(DrvSffContext* ctx, DWORD on, BYTE* saved) {
    static constexpr int kCleared[] = {5, 6, 7, 8, 9, 16, 30, 32, 45, 47};
    auto clear = [](BYTE* list) {
        list[0] = list[1] = 0;
        for (int at : kCleared) list[8 + at] = 0;
    };
    if (!on) {
        BYTE back[64];
        SffMemCopy(saved, back, sizeof(back));
        clear(back);
        return SffCmdModeSelect10(&ctx->command, 0x10, back, 60);
    }
    for (WORD length : {WORD{60}, WORD{64}}) {
        SffMemZero(saved, 64);
        if (SffCmdModeSense10(&ctx->command, 0x05, saved, length)) return 0;
        if ((saved[8 + 2] & 0x0F) == 1) return 0;
        BYTE page[64];
        SffMemCopy(saved, page, sizeof(page));
        clear(page);
        page[8 + 2] = static_cast<BYTE>((page[8 + 2] & 0xF0) | 1);
        page[8 + 3] = 4;
        page[8 + 4] = 8;
        if (SffCmdModeSelect10(&ctx->command, 0x10, page, length) == 0) return 1;
    }
    return 0;
}

DWORD DrvSFFGetFreeArea(DrvSffContext* ctx, DWORD* blocks) {
    if (!ctx || !blocks) return kSffErrHostAdapter;
    DWORD ddcd = 0;
    DrvSFFIsDDCD(ctx, &ddcd);
    // The core's routine keys BD and DDCD on the active drive table, which this build's
    // generic drives are not in, so the medium decides here.
    if (IsBd(ctx)) return SffGetUsedBlocks(ctx, blocks);
    if (ddcd) return SffGetCdFreeBlocks(ctx, blocks);
    DWORD dvd = 0;
    DrvSFFIsDVD(ctx, &dvd);
    if (dvd) return SffGetDvdBlocks(ctx, blocks);

    BYTE saved[64] = {};
    const DWORD changed = SffForceTaoParams(ctx, 1, saved);
    *blocks = 0;
    BYTE info[30] = {};
    const DWORD rc = mmccommon::SffReadDiscInfo(ctx, sizeof(info), info);
    if (rc) return rc;
    if ((info[2] & 0x03) != 2) {
        BYTE track[28] = {};
        if (mmccommon::SffReadTrackInfo(ctx, 1, 0xFF, sizeof(track), track) == 0) *blocks = plat::GetBe32(track + 16);
    }
    if (changed) SffForceTaoParams(ctx, 0, saved);
    if (mmccommon::SffGetCapableOption(ctx) && (info[2] & 0x03) == 0) *blocks *= 2;
    return 0;
}

DWORD DrvSFFGetFirstWriteAddress(DrvSffContext* ctx, DWORD* address) {
    if (!ctx || !address) return kSffErrHostAdapter;
    DWORD dvd = 0;
    DrvSFFIsDVD(ctx, &dvd);
    if (IsBd(ctx) || dvd) return ::DrvSFFGetFirstWriteAddress(ctx, address);
    *address = 0;
    WORD tracks = 0;
    if (DrvSFFGetNumTrack(ctx, &tracks) || tracks == 0) return 0;
    BYTE saved[64] = {};
    const DWORD changed = SffForceTaoParams(ctx, 1, saved);
    BYTE track[28] = {};
    const DWORD rc = mmccommon::SffReadTrackInfo(ctx, 1, 0xFF, sizeof(track), track);
    if (rc == 0) {
        const LONG next = static_cast<LONG>(plat::GetBe32(track + 12));
        *address = next < 0 ? 0 : static_cast<DWORD>(next);
    }
    if (changed) SffForceTaoParams(ctx, 0, saved);
    return rc;
}

DWORD SffGetDvdBlocks(DrvSffContext* ctx, DWORD* blocks) {
    *blocks = 0;
    const WORD profile = Profile(ctx);
    DWORD small = 0;
    if (profile == 0x1A || profile == 0x1B || profile == 0x2B) {
        if (SffReadDvdPhysicalInfo(ctx, &small)) {
            if (profile == 0x2B)
                *blocks = small ? 1299456 : 4173824;
            else
                *blocks = small ? 714544 : 2295104;
            return 0;
        }
    }
    BYTE info[34] = {};
    if (profile == 0x1A || profile == 0x1B) {
        if (mmccommon::SffReadDiscInfo(ctx, sizeof(info), info)) return 0;
        if (profile == 0x1A) {
            if (info[7] & 0x03) return DrvSFFGetCapacity(ctx, blocks);
            // Unformatted: the first formattable capacity of the full-format type.
            BYTE list[260] = {};
            if (SffCmdReadFormatCapacities(&ctx->command, list, 12)) return 0;
            const DWORD length = list[3] + 4u;
            if (SffCmdReadFormatCapacities(&ctx->command, list, static_cast<WORD>(length))) return 0;
            for (DWORD at = 12; at + 8 <= length && at + 8 <= sizeof(list); at += 8)
                if ((list[at + 4] >> 2) == 0x26) {
                    *blocks = plat::GetBe32(list + at);
                    break;
                }
            return 0;
        }
    } else {
        SffSetWriteParamsDvd(ctx, 0, 0);
        if (mmccommon::SffReadDiscInfo(ctx, sizeof(info), info)) return 0;
        if ((info[2] & 0x03) == 2) return 0;
    }
    BYTE track[36] = {};
    if (mmccommon::SffReadTrackInfo(ctx, 1, info[6], sizeof(track), track) == 0)
        *blocks = plat::GetBe32(track + 12) + plat::GetBe32(track + 16);
    return 0;
}

DWORD DrvSFFGetNumSession(DrvSffContext* ctx, WORD* count) {
    if (!ctx || !count) return kSffErrHostAdapter;
    *count = 0;
    BYTE toc[12] = {};
    const DWORD rc = SffCmdReadToc(&ctx->command, 0, 1, 0, toc, sizeof(toc));
    if (rc) return rc;
    if (toc[2] != toc[3])
        *count = static_cast<WORD>(toc[3] - toc[2] + 1);
    else if (toc[2] != 0)
        *count = 1;
    return 0;
}

DWORD DrvSFFIsPacket(DrvSffContext* ctx, WORD* flag) {
    if (!ctx || !flag) return 0;
    *flag = 0;
    BYTE info[34] = {};
    if (mmccommon::SffReadDiscInfo(ctx, sizeof(info), info) || !(info[2] & 0x01)) return 0;
    DWORD last = info[6];
    if ((info[2] & 0x0C) == 0 && last > 0) --last;
    for (DWORD t = last; t >= 1; --t) {
        BYTE track[28] = {};
        if (mmccommon::SffReadTrackInfo(ctx, 1, t, sizeof(track), track) == 0 && (track[6] & 0x30)) {
            *flag = 1;
            break;
        }
    }
    return 0;
}

DWORD DrvSFFGetCDText(DrvSffContext* ctx, BYTE* buffer, WORD* length) {
    if (!ctx || !length) return kSffErrHostAdapter;
    SffCmdSeek(&ctx->command, 0);
    auto read = [&](BYTE* into, WORD n) {
        const DWORD rc = SffCmdReadToc(&ctx->command, 0, 5, 0, into, n);
        return rc ? SffCmdReadTocFormat(&ctx->command, 0, 5, 0, into, n) : 0;
    };
    if (buffer) return read(buffer, *length);
    BYTE head[4] = {};
    const DWORD rc = read(head, sizeof(head));
    if (rc) return rc;
    const WORD size = static_cast<WORD>(plat::GetBe16(head) & ~1u);
    if (size > 16) {
        *length = size;
        return 0;
    }
    *length = 0;
    return kSffErrNoCdText;
}

DWORD DrvSFFGetCopyPermit(DrvSffContext* ctx, DWORD address, DWORD* answer) {
    if (!ctx || !answer) return 0;
    *answer = 0;
    CopyWatch(ctx, address, answer);
    if (*answer == 2) CopyWatch(ctx, address, answer);
    return 0;
}

DWORD DrvSFFGetRealTrackLength(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD start, DWORD end, DWORD* out) {
    if (!ctx || !out) return kSffErrHostAdapter;
    mmccommon::DrvSFFSetSpeed(ctx, 255);
    *out = end - start + 1;
    WORD tracks = 0;
    const DWORD rc = DrvSFFGetNumTrack(ctx, &tracks);
    if (rc) return rc;
    if (track >= tracks || end < start) return 0;
    if (mode == 15) {
        BYTE* buffer = new (std::nothrow) BYTE[47040];
        if (!buffer) return 0;
        DrvSFFReadCDDA(ctx, 0, start, 0, nullptr);
        *out = LastAudioBlock(ctx, start, end, buffer, *out);
        delete[] buffer;
    } else {
        SffSetBlockSize(&ctx->command, 2352);
        *out = LastSyncBlock(ctx, start, end) - start + 1;
    }
    SffSetBlockSize(&ctx->command, 2048);
    return 0;
}

namespace {

// The length of a disc structure from its 4-byte header: the data length and its two bytes,
// an odd length taken up to the next even one, at most `limit`.
DWORD StructureLength(DrvSffContext* ctx, BYTE format, DWORD limit, DWORD* length) {
    BYTE head[4] = {};
    const DWORD rc = SffCmdReadDiscStructure(&ctx->command, 0, 0, format, 0, head, sizeof(head));
    if (rc) return rc;
    DWORD n = plat::GetBe16(head) + 2u;
    if (n & 1) ++n;
    *length = n < limit ? n : limit;
    return 0;
}

}  // namespace

DWORD DrvSFFReadDVDManufacture(DrvSffContext* ctx, BYTE* buffer) {
    if (!ctx || !buffer) return kSffErrHostAdapter;
    buffer[0] = 0;
    DWORD dvd = 0;
    DrvSFFIsDVD(ctx, &dvd);
    if (!dvd) return 0;
    const WORD profile = Profile(ctx);
    const bool plus = profile == 0x1A || profile == 0x1B || profile == 0x2B;
    const BYTE format = profile == 0x12 ? 0x00 : plus ? 0x11 : 0x0E;
    DWORD n = 0;
    DWORD rc = StructureLength(ctx, format, 2048, &n);
    if (rc) return rc;
    BYTE answer[2048] = {};
    rc = SffCmdReadDiscStructure(&ctx->command, 0, 0, format, 0, answer, static_cast<WORD>(n));
    if (rc) return rc;
    if (profile == 0x11) {
        SffCopyPrerecordedIds(answer, n, buffer);
    } else if (profile == 0x12) {
        SffMemCopy(answer + 553, buffer, 48);
    } else {
        SffMemCopy(answer + (plus ? 23 : 21), buffer, 6);
    }
    return 0;
}

DWORD DrvSFFGetAACS(DrvSffContext* ctx, BYTE* buffer, DWORD* length) {
    if (!ctx) return kSffErrHostAdapter;
    const WORD profile = Profile(ctx);
    if (!(profile >= 0x50 && profile <= 0x53) && profile != 0x58 && profile != 0x5A) return 0;
    DWORD n = 0;
    DWORD rc = StructureLength(ctx, 0x12, 256, &n);
    if (rc) return rc;
    BYTE answer[256] = {};
    rc = SffCmdReadDiscStructure(&ctx->command, 0, 0, 0x12, 0, answer, static_cast<WORD>(n));
    if (rc) return rc;
    if (length) *length = n;
    if (buffer) SffMemCopy(answer, buffer, n);
    return 0;
}

DWORD DrvSFFCtlEjectButton(DrvSffContext* ctx, DWORD lock) {
    if (!ctx) return kSffErrHostAdapter;
    if (lock) {
        SffCmdPreventAllow(&ctx->command, 1);
        return 0;
    }
    SffCmdSetCdSpeed(&ctx->command, 0xFFFF, 0xFFFF);
    SffCmdPreventAllow(&ctx->command, 0);
    SffCmdPreventAllow(&ctx->command, 2);
    SffCmdPreventAllow(&ctx->command, 0);
    return 0;
}

bool SffErrorMessageIds(const SffErrorRecord* r, DWORD* message, DWORD* advice) {
    constexpr WORD kWrite10 = 0x2A, kWrite12 = 0xAA;
    *advice = 7604;
    if (r->code == kSffErrHostAdapter && r->opcode != kWrite10) return false;
    if (r->code == kSffErrHostAdapter) {
        *message = 7510;
        *advice = 7602;
        return true;
    }
    if (r->code == 1103) {
        *message = r->adapterStatus == 7 ? 7513 : 7514;
        return true;
    }
    if (r->status == 0x08) {
        *message = 7516;
        *advice = 7603;
        return true;
    }
    if (r->status == 0x22) {
        *message = 7517;
        return true;
    }
    if (r->status != 0x02) {
        *message = 7518;
        return true;
    }
    if (!r->senseValid) {
        *message = 7515;
        return true;
    }
    const WORD key = r->senseKey & 0x0F, asc = r->asc, ascq = r->ascq, op = r->opcode;
    const bool write = op == kWrite10 || op == kWrite12;
    auto in = [](WORD v, std::initializer_list<WORD> list) {
        for (WORD x : list)
            if (x == v) return true;
        return false;
    };
    auto set = [&](DWORD m, DWORD a) {
        *message = m;
        *advice = a;
        return true;
    };
    if (asc == 0x64 && ascq == 0xC0 && op == kWrite10) return set(7519, 7605);
    if (key == 3 && asc == 0x73 && ascq == 0x03 && op == kWrite10) return set(7519, 7605);
    switch (key) {
        case 1: return set(7501, 7604);
        case 2: return in(asc, {0x04, 0x30, 0x3C}) && write ? set(7502, 7603) : set(7503, 7601);
        // A write error on a write (any qualifier) is taken for a transfer that fell behind.
        case 3: return asc == 0x0C && write ? set(7510, 7602) : set(7504, 7604);
        case 4: return set(7505, 7604);
        case 5:
            if (asc == 0x10) return set(7510, 7602);
            if (in(asc, {0x21, 0x23, 0x24, 0x27, 0x30, 0x63, 0xC0}) && write) return set(7510, 7602);
            return set(7506, 7604);
        case 6: return in(asc, {0x29, 0xC5}) && write ? set(7510, 7602) : set(7507, 7603);
        case 8: return set(7508, 7603);
        case 11: return asc == 0x10 ? set(7510, 7602) : set(7509, 7604);
        default: return set(7512, 7604);
    }
}

DWORD DrvSFFGetErrMsgStr(DrvSffContext* ctx, const SffErrorRecord* record, char* message, char* advice) {
    if (message) message[0] = '\0';
    if (advice) advice[0] = '\0';
    if (!ctx || !record || !message || !advice) return 0;
    DWORD messageId = 0, adviceId = 0;
    if (!SffErrorMessageIds(record, &messageId, &adviceId))
        return SffHostErrorText(ctx->adapterModule, record, message, advice);
    char text[256] = {};
    SffLoadMessage(ctx->messageModule, 7500, message);
    // The caller's buffers hold 256 bytes: the two texts are joined within them.
    SffStrAppendN(message, "\r\n", 256);
    SffLoadMessage(ctx->messageModule, messageId, text);
    SffStrAppendN(message, text, 256);
    SffLoadMessage(ctx->adviceModule, adviceId, advice);
    return 0;
}

}  // namespace mmccommon

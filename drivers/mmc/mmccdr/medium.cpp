// mmccdr's medium, track and reading operations: the medium profile, areas and addresses
// (with the write parameters page set around the queries of the drives that need it), the
// medium and track records, the read check and the DVD block reads of the DVD recorders.
#include <cstring>
#include <new>

#include "drivers/core/block_fit.h"
#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/mmccdr/mmccdr.h"
#include "platform/base/byteorder.h"

namespace mmccdr {

namespace {

DWORD DiscInfo(DrvSffContext* ctx, BYTE* info) {
    std::memset(info, 0, 32);
    return SffCmdReadDiscInfo(&ctx->command, info, 32);
}

DWORD TrackInfo(DrvSffContext* ctx, DWORD track, BYTE* out) {
    std::memset(out, 0, 28);
    return SffCmdReadTrackInfo(&ctx->command, 1, track, out, 28);
}

bool LastSessionEmpty(const BYTE* info) { return ((info[2] >> 2) & 3) == 0; }

BYTE QueryPageLength(DWORD t) { return SffTypeIn(t, {17, 19, 24, 28, 30, 32}) ? 68 : 64; }

// Writes back a page copy kept before a query: header cleared but for the block descriptor
// length 8, the first four descriptor bytes and page bytes 5 to 7 cleared.
void RestorePage(DrvSffContext* ctx, const BYTE* saved, BYTE length) {
    BYTE list[68];
    std::memcpy(list, saved, length);
    list[0] = list[1] = list[2] = 0;
    list[3] = 8;
    std::memset(list + 4, 0, 4);
    std::memset(list + 12 + 5, 0, 3);
    SffWriteModePage(ctx, list, length);
}

// Page 05h set to a track-at-once mode-1 data track (free area) or to write type 1 (next
// writable address) around a query; false when the page could not be read.
bool PreparePage(DrvSffContext* ctx, BYTE* saved, BYTE length, bool freeArea) {
    BYTE list[68] = {};
    if (SffCmdModeSense6(&ctx->command, 0x05, list, length) != 0) return false;
    std::memcpy(saved, list, length);
    list[0] = list[1] = list[2] = 0;
    list[3] = 8;
    std::memset(list + 4, 0, 4);
    BYTE* p = list + 12;
    if (ctx->driveType == kDvdRecorderB)
        p[2] = static_cast<BYTE>((p[2] & ~0x0E) | 0x01);
    else
        p[2] = static_cast<BYTE>((p[2] & 0xF0) | 0x01);
    if (freeArea) {
        p[3] = static_cast<BYTE>((p[3] & 0xF0) | 0x04);
        p[4] = 8;
    }
    std::memset(p + 5, 0, 5);
    if (!freeArea && ctx->driveType == 22) {
        list[11] = 0xC4;
        list[12] = 0x08;
    }
    SffWriteModePage(ctx, list, length);
    return true;
}

DWORD DvdFreeArea(DrvSffContext* ctx, DWORD* out, bool incremental) {
    *out = 0;
    incremental ? SffSetupDvdIncrementalParams(ctx) : SffSetupDvdWriteParams(ctx);
    BYTE info[32];
    DWORD rc = DiscInfo(ctx, info);
    if (rc || (info[2] & 3) == 2) return rc;
    BYTE track[28];
    rc = TrackInfo(ctx, info[6], track);
    if (rc == 0) *out = plat::GetBe32(track + 16) + plat::GetBe32(track + 8);
    return rc;
}

// One 2048-byte block; false when the read fails.
bool ReadBlock(DrvSffContext* ctx, DWORD address, BYTE* block) {
    return SffCmdRead10(&ctx->command, address, 1, block) == 0;
}

// A DVD+RW whose block 16 reads as zeros holds no volume.
bool DvdHasData(DrvSffContext* ctx) {
    BYTE block[2048];
    ctx->command.blockSize = 2048;
    if (!ReadBlock(ctx, 16, block)) return false;
    for (BYTE b : block)
        if (b) return true;
    return false;
}

}  // namespace

// The end of the UDF volume recorded at `start`: its partition's start + length + 1 (0 when
// no anchor or partition descriptor is found).
DWORD SffUdfTrackEnd(DrvSffContext* ctx, DWORD start) {
    BYTE block[2048];
    ctx->command.blockSize = 2048;
    if (!ReadBlock(ctx, start + 256, block)) return 0;
    if (SffCheckUdfTag(block, static_cast<DWORD>(block[10]) | static_cast<DWORD>(block[11]) << 8) != 2) return 0;
    const DWORD location = plat::GetLe32(block + 20);
    DWORD blocks = plat::GetLe32(block + 16) / 2048;
    if (blocks > 256) blocks = 256;  // a sequence is at most a few blocks long
    for (DWORD i = 0; i < blocks; ++i) {
        if (!ReadBlock(ctx, start + location + i, block)) return 0;
        const DWORD crc = static_cast<DWORD>(block[10]) | static_cast<DWORD>(block[11]) << 8;
        if (SffCheckUdfTag(block, crc) == 5) return plat::GetLe32(block + 188) + plat::GetLe32(block + 192) + 1;
    }
    return 0;
}

DWORD SffDvdTrackInfo(DrvSffContext* ctx, DWORD track, SffTrackInfo3* r) {
    SffClearKeepingRequest(r);
    BYTE ti[28];
    const DWORD rc = TrackInfo(ctx, track, ti);
    if (rc) return rc;
    BYTE* raw = reinterpret_cast<BYTE*>(r);
    r->trackNumber = static_cast<WORD>(track);
    r->sessionNumber = ti[3];
    r->trackModeNibble = ti[5] & 0x0F;
    const DWORD start = plat::GetBe32(ti + 8);
    r->trackStart = (start & 0x80000000u) ? 0 : start;
    raw[16] = 1;
    const DWORD nwa = plat::GetBe32(ti + 12), free = plat::GetBe32(ti + 16);
    std::memcpy(raw + 20, &nwa, 4);
    std::memcpy(raw + 24, &free, 4);
    r->trackLength = plat::GetBe32(ti + 24);
    raw[31] = 9;
    WORD profile = 0;
    DrvMMCGetProfile(ctx, &profile);
    const bool packetRw = (profile == 0x13 || profile == 0x14) && (ti[6] & 0x20);
    if (profile == 0x1A || packetRw) {
        const DWORD end = SffUdfTrackEnd(ctx, r->trackStart);
        if (end) {
            DWORD size = end;
            if (packetRw) size = (size + 15) / 16 * 16;
            r->trackLength = size;
        }
    }
    return 0;
}

DWORD SffDvdMediaInfo(DrvSffContext* ctx, SffMediaInfo3* r) {
    SffClearKeepingRequest(r);
    BYTE info[32];
    DWORD rc = DiscInfo(ctx, info);
    if (rc) return rc;
    WORD profile = 0;
    DrvMMCGetProfile(ctx, &profile);
    r->mediaCatalogNumber[0] = static_cast<char>(info[7]);
    SffPutRecordProfile(r, profile);
    r->recordValid = 1;
    r->mediumPresent = 1;
    if (info[2] & 0x10) r->rewritable = 1;
    const BYTE status = info[2] & 3;
    const bool plusRw = profile == 0x1A;
    if (status == 0 || (plusRw && !DvdHasData(ctx))) {
        DWORD area = 0;
        rc = DvdFreeArea(ctx, &area, false);
        if (rc) return rc;
        r->totalBlocks = r->freeBlocks = area;
        if (status != 0) return 0;  // a DVD+RW without a volume: no complete record
        r->resultFlags |= kSffMediaComplete;
        return 0;
    }
    const bool lastComplete = ((info[2] >> 2) & 3) == 3;
    int tracks = static_cast<int>(info[6]) - info[3] + (lastComplete ? 1 : 0);
    int sessions = info[4] - (status == 1 && LastSessionEmpty(info) ? 1 : 0);
    if (tracks < 1) tracks = 1;
    if (sessions < 1) sessions = 1;
    r->recordedTrackCount = static_cast<WORD>(tracks);
    r->sessionCount = static_cast<WORD>(sessions);
    if (sessions > 1) r->multiSession = 1;
    r->discKind = 1;
    r->noFreeSpace = 1;
    SffTrackInfo3 last{};
    rc = SffDvdTrackInfo(ctx, info[6], &last);
    if (rc) return rc;
    r->totalBlocks = last.trackStart + last.trackLength;
    BYTE ti[28];
    const bool packet = TrackInfo(ctx, info[6], ti) == 0 && (ti[6] & 0x20);
    if (!lastComplete) {
        rc = profile == 0x11 ? DrvMMCGetFreeAreaDVDmR(ctx, &r->totalBlocks) : DvdFreeArea(ctx, &r->totalBlocks, false);
        if (rc) return rc;
        DWORD nwa = 0;
        rc = SffDvdNextWritableAddress(ctx, &nwa);
        if (rc) return rc;
        r->freeBlocks = r->totalBlocks - nwa;
        if (r->totalBlocks != nwa) r->noFreeSpace = 0;
    } else if ((profile == 0x13 || profile == 0x14) && packet) {
        DWORD capacity = 0;
        rc = SffGetFormatCapacity(ctx, 0x15, &capacity);
        if (rc) return rc;
        r->totalBlocks = capacity;
        r->freeBlocks = capacity - last.trackStart - last.trackLength;
        if (r->freeBlocks) r->noFreeSpace = 0;
    } else if (plusRw) {
        DWORD area = 0;
        rc = DvdFreeArea(ctx, &area, false);
        if (rc) return rc;
        r->totalBlocks = area;
        const LONG left = static_cast<LONG>(area) - static_cast<LONG>(last.trackStart + last.trackLength);
        r->freeBlocks = left > 0 ? static_cast<DWORD>(left) : 0;
        if (r->freeBlocks) r->noFreeSpace = 0;
    }
    r->resultFlags |= kSffMediaComplete;
    return 0;
}

}  // namespace mmccdr

using namespace mmccdr;

// ---- Profile and medium kind ----------------------------------------------------------------

DWORD DrvMMCGetProfile(DrvSffContext* ctx, WORD* out) {
    if (!ctx || !out) return kSffErrHostAdapter;
    *out = 0;
    BYTE reply[8] = {};
    const DWORD rc = SffCmdGetConfiguration(&ctx->command, 2, 0, reply, sizeof(reply));
    if (rc == 0) *out = static_cast<WORD>(plat::GetBe16(reply + 6));
    return rc;
}

DWORD DrvMMCIsDVD(DrvSffContext* ctx, DWORD* out) {
    if (!ctx || !out) return kSffErrHostAdapter;
    WORD profile = 0;
    const DWORD rc = DrvMMCGetProfile(ctx, &profile);
    // A DVD+R (1Bh) is not counted: neither DVD recorder writes it.
    *out = rc == 0 && ((profile >= 0x10 && profile <= 0x14) || profile == 0x1A) ? 1 : 0;
    return rc;
}

DWORD DrvMMCIsRW(DrvSffContext* ctx, WORD* out) {
    if (!ctx || !out) return kSffErrHostAdapter;
    *out = 0;
    BYTE info[32];
    if (DiscInfo(ctx, info) == 0 && (info[2] & 0x10)) *out = 1;
    return 0;
}

DWORD DrvMMCGetCapacity(DrvSffContext* ctx, DWORD* out) {
    if (!ctx || !out) return kSffErrHostAdapter;
    BYTE reply[8] = {};
    if (SffCmdReadCapacity(&ctx->command, reply) == 0) *out = plat::GetBe32(reply) + 1;
    return 0;
}

DWORD DrvMMCIsPacketDVD(DrvSffContext* ctx, WORD* out) {
    if (!ctx || !out) return kSffErrHostAdapter;
    *out = 0;
    WORD profile = 0;
    DrvMMCGetProfile(ctx, &profile);
    if (profile != 0x11 && profile != 0x13 && profile != 0x14) return 0;
    BYTE info[32], track[28];
    if (DiscInfo(ctx, info) == 0 && (info[2] & 3) != 0 && TrackInfo(ctx, 1, track) == 0 && (track[6] & 0x20))
        *out = 1;
    return 0;
}

// ---- Areas and addresses ---------------------------------------------------------------------

DWORD DrvMMCGetNumSession(DrvSffContext* ctx, WORD* count) {
    if (!ctx || !count) return kSffErrHostAdapter;
    BYTE info[32];
    const DWORD rc = DiscInfo(ctx, info);
    if (rc) return rc;
    *count = static_cast<WORD>(info[4] - (LastSessionEmpty(info) && info[4] ? 1 : 0));
    return 0;
}

DWORD DrvMMCGetFirstTrackNo(DrvSffContext* ctx, WORD* first, WORD* last) {
    if (!ctx || !first || !last) return kSffErrHostAdapter;
    BYTE info[32];
    const DWORD rc = DiscInfo(ctx, info);
    if (rc) return rc;
    *first = info[3];
    *last = static_cast<WORD>(info[6] - (LastSessionEmpty(info) && info[6] ? 1 : 0));
    return 0;
}

DWORD DrvMMCGetNumTrack(DrvSffContext* ctx, WORD* count) {
    if (!ctx || !count) return kSffErrHostAdapter;
    *count = 0;
    WORD first = 0, last = 0;
    const DWORD rc = DrvMMCGetFirstTrackNo(ctx, &first, &last);
    if (rc) return rc;
    if (first == last)
        *count = first && last ? 1 : 0;
    else
        *count = last >= first ? static_cast<WORD>(last - first + 1) : 0;
    return 0;
}

DWORD DrvMMCGetFirstWriteAddress(DrvSffContext* ctx, int* address) {
    if (!ctx || !address) return kSffErrHostAdapter;
    *address = 0;
    if (IsDvdRecorderWithDvd(ctx)) {
        DWORD nwa = 0;
        const DWORD rc = SffDvdNextWritableAddress(ctx, &nwa);
        *address = static_cast<int>(nwa);
        return rc;
    }
    const DWORD t = ctx->driveType;
    const BYTE length = QueryPageLength(t);
    BYTE saved[68];
    const bool prepared = SffTypeIn(t, {0, 6, 10, 22, 33}) && PreparePage(ctx, saved, length, false);
    BYTE track[28];
    const DWORD rc = TrackInfo(ctx, 0xFF, track);
    if (rc == 0) {
        const int nwa = static_cast<int>(plat::GetBe32(track + 12));
        *address = nwa < 0 ? 0 : nwa;
    }
    if (prepared) RestorePage(ctx, saved, length);
    return rc;
}

DWORD DrvMMCGetFreeArea(DrvSffContext* ctx, DWORD* blocks) {
    if (!ctx || !blocks) return kSffErrHostAdapter;
    *blocks = 0;
    if (IsDvdRecorderWithDvd(ctx)) return DvdFreeArea(ctx, blocks, false);
    const DWORD t = ctx->driveType;
    const BYTE length = QueryPageLength(t);
    BYTE saved[68];
    const bool prepared = t >= 12 && t <= 34 && !SffTypeIn(t, {13, 14, 15, 16, 20, 27, 31}) &&
                          PreparePage(ctx, saved, length, true);
    BYTE info[32];
    DWORD rc = DiscInfo(ctx, info);
    if (rc == 0 && (info[2] & 3) != 2) {
        BYTE track[28];
        rc = TrackInfo(ctx, 0xFF, track);
        if (rc == 0) *blocks = plat::GetBe32(track + 16);
    }
    if (prepared) RestorePage(ctx, saved, length);
    // In the audio-master mode these drives write fewer blocks than the medium offers.
    if (rc == 0 && ctx->amMode && SffIsAudioMasterDrive(ctx)) {
        if (*blocks >= 333000 && *blocks <= 350999)
            *blocks = 283350;
        else if (*blocks >= 351000 && *blocks <= 368999)
            *blocks = 305850;
    }
    return rc;
}

DWORD DrvMMCGetAllArea(DrvSffContext* ctx, DWORD* blocks) {
    if (!ctx || !blocks) return kSffErrHostAdapter;
    *blocks = 0;
    BYTE info[32];
    DWORD rc = DiscInfo(ctx, info);
    if (rc) return rc;
    if ((info[2] & 3) == 0) return DrvMMCGetFreeArea(ctx, blocks);
    BYTE track[28];
    rc = TrackInfo(ctx, info[6], track);
    if (rc) return rc;
    if ((info[2] & 3) == 2)
        *blocks = plat::GetBe32(track + 16) + plat::GetBe32(track + 24) + plat::GetBe32(track + 8);
    else
        *blocks = plat::GetBe32(track + 16) + plat::GetBe32(track + 12);
    return 0;
}

DWORD DrvMMCGetFreeAreaDVDmR(DrvSffContext* ctx, DWORD* blocks) {
    if (!ctx || !blocks) return kSffErrHostAdapter;
    return DvdFreeArea(ctx, blocks, true);
}

// ---- Medium and track records ----------------------------------------------------------------

DWORD DrvMMCGetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* r) {
    if (!ctx || !r) return kSffErrHostAdapter;
    if (IsDvdRecorderWithDvd(ctx)) return SffDvdMediaInfo(ctx, r);
    const BYTE request = SffClearKeepingRequest(r);
    r->recordValid = SffCmdTestUnitReady(&ctx->command) == 0 ? 1 : 0;
    r->mediumPresent = 1;
    r->reserved20 = 1;
    BYTE info[32];
    DWORD rc = DiscInfo(ctx, info);
    if (rc) return rc;
    if ((info[2] & 3) == 2)
        r->noFreeSpace = 1;
    else
        r->writable = 1;
    if (info[2] & 0x10) r->rewritable = 1;
    if (((info[2] >> 2) & 3) == 1) r->lastSessionOpen = 1;
    WORD tracks = 0;
    rc = DrvMMCGetNumTrack(ctx, &tracks);
    if (rc) return rc;
    r->recordedTrackCount = tracks;
    if (tracks == 0) {
        r->discKind = 0;
    } else if (info[8] == 0x10) {
        r->discKind = 3;
    } else if (info[8] == 0x20) {
        r->discKind = 2;
    } else {
        BYTE toc[12] = {};
        rc = SffCmdReadTocFormat(&ctx->command, 0, 1, 0, toc, sizeof(toc));
        if (rc) return rc;
        SffTrackInfo3 t{};
        rc = DrvMMCGetTrackInfo3(ctx, toc[6], &t);
        if (rc) return rc;
        r->discKind = t.dataMode == 1 ? 1 : t.dataMode == 15 ? 0 : 2;
    }
    WORD sessions = 0;
    rc = DrvMMCGetNumSession(ctx, &sessions);
    if (rc) return rc;
    r->sessionCount = sessions;
    if (sessions > 1) r->multiSession = 1;
    if (!(request & kSffMediaNoCapacity)) {
        rc = DrvMMCGetAllArea(ctx, &r->totalBlocks);
        if (rc) return rc;
        rc = DrvMMCGetFreeArea(ctx, &r->freeBlocks);
        if (rc) return rc;
        r->resultFlags |= kSffMediaComplete;
    }
    if (!(request & kSffMediaNoCatalog) && tracks) {
        BYTE q[24] = {};
        if (SffCmdReadSubChannel(&ctx->command, 0, 0x40, 2, 0, q, sizeof(q)) == 0 && (q[8] & 0x80)) {
            std::memcpy(r->mediaCatalogNumber, q + 9, 13);
            r->resultFlags |= kSffMediaHasCatalog;
        }
    }
    return 0;
}

namespace {

// The data mode of a data track's first block (its mode byte): 1 for mode 1, 2 otherwise, 1
// when the block cannot be read. READ CD for types 12, 18, 23 and 29, READ(10) at 2352
// bytes for the others.
BYTE DataModeOfFirstBlock(DrvSffContext* ctx, DWORD start, bool readCd) {
    BYTE block[2352] = {};
    DWORD rc;
    if (readCd) {
        const WORD keep = ctx->command.blockSize;
        ctx->command.blockSize = 2352;
        rc = SffCmdReadCd(&ctx->command, 0, start, 1, 0xF8, 0, block);
        ctx->command.blockSize = keep;
    } else {
        rc = DrvMMCSetIOBlockSize(ctx, 2352);
        if (rc == 0) rc = SffCmdRead10(&ctx->command, start, 1, block);
        DrvMMCSetIOBlockSize(ctx, 2048);
    }
    if (rc) return 1;
    return block[15] == 1 ? 1 : 2;
}

// The session of a track from the full TOC; the POINT values of the track entries are taken
// as BCD when they do not follow one another in binary.
DWORD FindTrackSession(DrvSffContext* ctx, DWORD track, BYTE* session) {
    *session = 1;
    BYTE head[4] = {};
    DWORD rc = SffCmdReadTocFormat(&ctx->command, 0, 2, 0, head, sizeof(head));
    if (rc) return rc;
    const DWORD total = plat::GetBe16(head) + 2;
    if (total <= 4) return 0;
    BYTE* toc = new (std::nothrow) BYTE[total];
    if (!toc) return kSffErrNoMemory;
    rc = SffCmdReadTocFormat(&ctx->command, 0, 2, 0, toc, static_cast<WORD>(total));
    if (rc == 0) {
        auto isTrack = [&](DWORD at) { return toc[at + 3] >= 1 && toc[at + 3] <= 0x9F && (toc[at + 1] >> 4) < 2; };
        bool bcd = false;
        int previous = -1;
        for (DWORD at = 4; at + 11 <= total; at += 11) {
            if (!isTrack(at)) continue;
            if (previous >= 0 && toc[at + 3] != previous + 1) bcd = true;
            previous = toc[at + 3];
        }
        for (DWORD at = 4; at + 11 <= total; at += 11) {
            if (!isTrack(at)) continue;
            const BYTE p = toc[at + 3];
            const DWORD number = bcd ? (p >> 4) * 10u + (p & 0x0F) : p;
            if (number == track) {
                *session = toc[at];
                break;
            }
        }
    }
    delete[] toc;
    return rc;
}

// The start of a track from its TOC descriptor (READ TOC format 0).
DWORD TocStart(DrvSffContext* ctx, DWORD track, DWORD* start, BYTE* control) {
    BYTE toc[12] = {};
    const DWORD rc = SffCmdReadTocFormat(&ctx->command, 0, 0, static_cast<BYTE>(track), toc, sizeof(toc));
    if (rc == 0) {
        *start = plat::GetBe32(toc + 8);
        if (control) *control = toc[5];
    }
    return rc;
}

// The record from the TOC alone (type 8 when track information fails).
DWORD TrackInfoFromToc(DrvSffContext* ctx, WORD track, SffTrackInfo3* r, BYTE* adrControl) {
    WORD tracks = 0;
    DWORD rc = DrvMMCGetNumTrack(ctx, &tracks);
    if (rc) return rc;
    DWORD start = 0;
    rc = TocStart(ctx, track, &start, adrControl);
    if (rc) return rc;
    r->trackStart = start;
    BYTE session = 1;
    rc = FindTrackSession(ctx, track, &session);
    if (rc) return rc;
    r->sessionNumber = session;
    if (track >= tracks) {
        DWORD leadOut = 0;
        rc = TocStart(ctx, 0xAA, &leadOut, nullptr);
        if (rc) return rc;
        r->trackLength = leadOut - start;
    } else {
        DWORD next = 0;
        rc = TocStart(ctx, track + 1u, &next, nullptr);
        if (rc) return rc;
        BYTE nextSession = session;
        FindTrackSession(ctx, track + 1u, &nextSession);
        DWORD length = next - start;
        if (nextSession != session) length -= session == 1 ? 11400 : 6900;
        r->trackLength = length;
    }
    return 0;
}

}  // namespace

DWORD DrvMMCGetTrackInfo3(DrvSffContext* ctx, WORD track, SffTrackInfo3* r) {
    if (!ctx || !r) return kSffErrHostAdapter;
    if (IsDvdRecorderWithDvd(ctx)) return SffDvdTrackInfo(ctx, track, r);
    const DWORD t = ctx->driveType;
    const BYTE request = SffClearKeepingRequest(r);
    r->trackNumber = track;
    BYTE toc[12] = {};
    DWORD rc = SffCmdReadTocFormat(&ctx->command, 0, 0, static_cast<BYTE>(track), toc, sizeof(toc));
    if (rc) return rc;
    BYTE ti[28];
    const DWORD tiRc = TrackInfo(ctx, track, ti);
    const bool fromToc = t == 8 && (tiRc != 0 || (ti[6] & 0x01));
    BYTE adrControl = toc[5];
    if (fromToc) {
        rc = TrackInfoFromToc(ctx, track, r, &adrControl);
        if (rc) return rc;
    } else {
        if (tiRc) return tiRc;
        r->trackStart = plat::GetBe32(ti + 8);
        if (t == 2 && track > 1 && r->trackStart == 0) {
            BYTE s[12] = {};
            if (SffCmdReadTocFormat(&ctx->command, 0, 1, 0, s, sizeof(s)) == 0) r->trackStart = plat::GetBe32(s + 8);
        }
        r->sessionNumber = ti[3];
        BYTE head[4] = {};
        WORD last = 0;
        if (SffCmdReadTocFormat(&ctx->command, 0, 0, 0, head, sizeof(head)) == 0) last = head[3];
        if (track >= last) {
            DWORD leadOut = 0;
            rc = TocStart(ctx, 0xAA, &leadOut, nullptr);
            if (rc) return rc;
            r->trackLength = leadOut - r->trackStart;
        } else if (t == 20) {
            // The next track's start, less the gap between sessions when it lies in another one.
            BYTE next[28];
            rc = TrackInfo(ctx, track + 1u, next);
            if (rc) return rc;
            DWORD length = plat::GetBe32(next + 8) - r->trackStart;
            if (next[3] != ti[3]) length -= ti[3] == 1 ? 11400 : 6900;
            r->trackLength = length;
        } else {
            r->trackLength = plat::GetBe32(ti + 24);
        }
    }
    r->adr = static_cast<BYTE>(adrControl >> 4);
    r->control = static_cast<BYTE>(adrControl & 0x0F);
    const BYTE kind = static_cast<BYTE>(r->control & 0x0D);
    r->trackModeNibble = kind == 1 || kind == 4 || kind == 5 ? kind : 0;
    r->layoutCode |= 9;
    if (r->control & 0x04) {
        const BYTE mode = fromToc ? 0 : ti[6] & 0x0F;
        if (SffTypeIn(t, {12, 18, 23, 29}))
            r->dataMode = DataModeOfFirstBlock(ctx, r->trackStart, true);
        else if (mode == 1 || mode == 2)
            r->dataMode = mode;
        else
            r->dataMode = DataModeOfFirstBlock(ctx, r->trackStart, false);
        return 0;
    }
    r->dataMode = 15;
    if (request & kSffTrackNoIsrc) return 0;
    if (t == 23 && ProductChar(ctx, 6) == '4' && track > 58) {
        // This changer reads the ISRC of its later tracks only once they have spun up.
        ::SffCmdPlayAudio(&ctx->command, r->trackStart, static_cast<WORD>(10));
        SffCmdStopPlayScan(&ctx->command);
    }
    BYTE q[24] = {};
    if (SffCmdReadSubChannel(&ctx->command, 0, 0x40, 3, static_cast<BYTE>(track), q, sizeof(q)) == 0 && (q[8] & 0x80))
        std::memcpy(r->isrc, q + 9, 12);
    return 0;
}

// ---- Reading --------------------------------------------------------------------------------

namespace mmccdr {

DWORD SffDvdReadBlocks(DrvSffContext* ctx, DWORD phase, DWORD address, DWORD count, BYTE* buffer,
                       DWORD sectorSize) {
    if (phase == 0) return DrvMMCSetIOBlockSize(ctx, 2048);
    if (phase != 1 || count == 0) return 0;
    DWORD read = count;
    DWORD rc = SffCmdRead10(&ctx->command, address, static_cast<WORD>(count), buffer);
    if (rc) {
        SffSleep(500);
        read = 0;
        for (; read < count; ++read) {
            rc = SffCmdRead10(&ctx->command, address + read, 1, buffer + static_cast<size_t>(read) * 2048);
            if (rc) break;
        }
    }
    if (sectorSize == 2352) {
        // Each 2048-byte block to offset 16 of its 2352-byte slot, from the last backwards;
        // the slot's header and its 288 bytes behind the payload are zeros, and so is the
        // whole slot of a block that could not be read: left unwritten, those bytes would
        // still hold pieces of the packed blocks (or of the caller's earlier data).
        for (DWORD i = count; i-- > 0;) {
            BYTE* slot = buffer + static_cast<size_t>(i) * 2352;
            if (i >= read) {
                std::memset(slot, 0, 2352);
                continue;
            }
            std::memmove(slot + 16, buffer + static_cast<size_t>(i) * 2048, 2048);
            std::memset(slot, 0, 16);
            std::memset(slot + 16 + 2048, 0, 2352 - 16 - 2048);
        }
    }
    return rc;
}

}  // namespace mmccdr

namespace {

// Readiness polls of type 8 after a failed read (one second apart at most).
constexpr int kReadyPolls = 60;

DWORD ReadBuffered(DrvSffContext* ctx, DWORD address, DWORD count, BYTE* buffer, DWORD size, DWORD layout) {
    const DWORD t = ctx->driveType;
    const bool readCd = SffTypeIn(t, {12, 14, 15, 16, 18, 20, 25, 26, 28, 30, 32});
    BYTE* raw = new (std::nothrow) BYTE[static_cast<size_t>(count) * 2352];
    if (!raw) return kSffErrNoMemory;
    auto read = [&](DWORD at, DWORD n, BYTE* out) {
        return readCd ? SffCmdReadCd(&ctx->command, 0, at, n, 0xF8, 0, out)
                      : SffCmdRead10(&ctx->command, at, static_cast<WORD>(n), out);
    };
    ctx->command.blockSize = 2352;
    DWORD rc = read(address, count, raw);
    DWORD good = count;
    if (rc) {
        if (t == 8) {
            // Bounded: a drive that never becomes ready ends the read with its last error.
            for (int i = 0; i < kReadyPolls && SffCmdTestUnitReady(&ctx->command) != 0; ++i) SffSleep(1000);
            DrvMMCSetIOBlockSize(ctx, 2352);
        }
        for (good = 0; good < count; ++good) {
            if (readCd) SffSleep(500);
            rc = read(address + good, 1, raw + static_cast<size_t>(good) * 2352);
            if (rc) break;
        }
    }
    if (size == 2352) {
        std::memcpy(buffer, raw, static_cast<size_t>(good) * 2352);
    } else {
        const DWORD offset = layout == 0x10 || layout == 0x20 || size == 2336 ? 16 : 24;
        SffRepackSectors(raw, 2352, good, buffer, size, offset);
    }
    delete[] raw;
    return rc;
}

DWORD ReadDirect(DrvSffContext* ctx, DWORD address, DWORD count, BYTE* buffer, DWORD size) {
    if (ctx->seekBeforeRead) {
        SffCmdSeek(&ctx->command, address);
        ctx->seekBeforeRead = 0;
    }
    ctx->command.blockSize = static_cast<WORD>(size);
    auto tryRead = [&](DWORD at, DWORD n, BYTE* out) {
        DWORD rc = SffCmdRead10(&ctx->command, at, static_cast<WORD>(n), out);
        if (rc) {
            SffSleep(100);
            SffCmdTestUnitReady(&ctx->command);
            rc = SffCmdRead10(&ctx->command, at, static_cast<WORD>(n), out);
        }
        return rc;
    };
    DWORD rc = tryRead(address, count, buffer);
    if (rc == 0) return 0;
    for (DWORD k = 0; k < count; ++k) {
        rc = tryRead(address + k, 1, buffer + static_cast<size_t>(k) * size);
        if (rc) break;
    }
    return rc;
}

}  // namespace

DWORD DrvMMCReadEx(DrvSffContext* ctx, DWORD phase, DWORD address, DWORD count, BYTE* buffer, DWORD blockSize,
                   DWORD layout) {
    if (!ctx) return kSffErrHostAdapter;
    if (phase == 0) ctx->dvdReadPath = IsDvdRecorderWithDvd(ctx) ? 1 : 0;
    if (ctx->dvdReadPath) {
        const DWORD rc = SffDvdReadBlocks(ctx, phase, address, count, buffer, blockSize);
        if (phase == 2) ctx->dvdReadPath = 0;
        return rc;
    }
    const DWORD t = ctx->driveType;
    const bool buffered = SffTypeIn(t, {5, 8, 12, 13, 14, 15, 16, 18, 19, 20, 24, 25, 26, 27, 28, 30, 32});
    if (phase == 0) {
        if (t == 9) ctx->seekBeforeRead = 1;
        return DrvMMCSetIOBlockSize(ctx, static_cast<WORD>(buffered ? 2352 : blockSize));
    }
    if (phase == 2) return DrvMMCSetIOBlockSize(ctx, 2048);
    if (count == 0) return 0;
    if (!buffer) return kSffErrHostAdapter;
    return buffered ? ReadBuffered(ctx, address, count, buffer, blockSize, layout)
                    : ReadDirect(ctx, address, count, buffer, blockSize);
}

DWORD DrvMMCVerify(DrvSffContext* ctx, DWORD address, DWORD count) {
    if (!ctx) return kSffErrHostAdapter;
    const DWORD t = ctx->driveType;
    if (IsDvdRecorderWithDvd(ctx)) {
        if (count == 0) return SffDvdReadBlocks(ctx, 0, address, 0, ctx->workBuffer, 2048);
        if (!ctx->workBuffer || count * 2048 > ctx->workBufferSize) return kSffErrNoMemory;
        return SffDvdReadBlocks(ctx, 1, address, count, ctx->workBuffer, 2048);
    }
    if (SffTypeIn(t, {4, 7, 8, 9, 17, 19, 20, 21, 22, 24, 33})) {
        if (count == 0) {
            if (t != 7 && t != 21) SffCmdSeek(&ctx->command, 0);
            return DrvMMCSetIOBlockSize(ctx, 2352);
        }
        // READ(10) here carries an 8-bit count: larger counts go in runs of 255 (fewer when
        // the work buffer holds fewer blocks).
        DWORD run = ctx->workBuffer ? ctx->workBufferSize / 2352 : 0;
        if (run > 255) run = 255;
        if (run == 0) return kSffErrNoMemory;
        DWORD rc = 0;
        for (DWORD done = 0; done < count && rc == 0;) {
            const DWORD n = count - done < run ? count - done : run;
            const DWORD at = address + done;
            // The drive's own block size (a refused change) may not let the run fit.
            if (!ScsiBlocksFit(&ctx->command, n, ctx->workBufferSize)) return kSffErrNoMemory;
            rc = SffCmdRead10(&ctx->command, at, static_cast<WORD>(n), ctx->workBuffer);
            if (rc) {
                SffSleep(500);
                rc = SffCmdRead10(&ctx->command, at, static_cast<WORD>(n), ctx->workBuffer);
            }
            if (rc && (t == 7 || t == 21)) {
                rc = 0;
                for (DWORD k = 0; k < n && rc == 0; ++k) {
                    SffSleep(100);
                    rc = SffCmdRead10(&ctx->command, at + k, 1, ctx->workBuffer);
                    if (rc) {
                        SffCmdTestUnitReady(&ctx->command);
                        rc = SffCmdRead10(&ctx->command, at + k, 1, ctx->workBuffer);
                    }
                }
            }
            done += n;
        }
        return rc;
    }
    if (SffTypeIn(t, {0, 1, 2, 3, 5, 6, 10, 11, 13, 31}) || t >= kUnknownType) {
        if (count == 0) return address == 0 && t != 3 ? SffCmdSeek(&ctx->command, 0) : 0;
        return SffCmdVerify10(&ctx->command, address, static_cast<WORD>(count), 0);
    }
    if (count == 0) return DrvMMCSetIOBlockSize(ctx, 2352);
    const DWORD run = ctx->workBuffer ? ctx->workBufferSize / 2352 : 0;
    if (run == 0) return kSffErrNoMemory;
    DWORD rc = 0;
    for (DWORD done = 0; done < count && rc == 0; done += run) {
        const DWORD n = count - done < run ? count - done : run;
        if (!ScsiBlocksFit(&ctx->command, n, ctx->workBufferSize)) return kSffErrNoMemory;
        rc = SffCmdReadCd(&ctx->command, 0, address + done, n, 0xF8, 0, ctx->workBuffer);
        if (rc) {
            SffSleep(500);
            rc = SffCmdReadCd(&ctx->command, 0, address + done, n, 0xF8, 0, ctx->workBuffer);
        }
    }
    return rc;
}

// ---- Folded records --------------------------------------------------------------------------

namespace {

template <class Record>
DWORD ReadFullMedium(DrvSffContext* ctx, Record* record, SffMediaInfo3* full) {
    const BYTE request = SffClearKeepingRequest(record);
    *full = {};
    full->requestFlags = static_cast<BYTE>(request | kSffMediaNoCapacity);
    return DrvMMCGetMediaInfo3(ctx, full);
}

}  // namespace

DWORD DrvMMCGetMediaInfo(DrvSffContext* ctx, SffMediaInfo* record) {
    if (!ctx || !record) return kSffErrHostAdapter;
    SffMediaInfo3 full;
    if (DWORD rc = ReadFullMedium(ctx, record, &full)) return rc;
    // 1 for a complete medium, 2 for one that can be appended to.
    record->status = full.noFreeSpace ? 1 : 2;
    record->reserved4 = full.reserved32;
    SffMemCopy(full.mediaCatalogNumber, record->mediaCatalogNumber, sizeof(record->mediaCatalogNumber));
    return 0;
}

DWORD DrvMMCGetMediaInfo2(DrvSffContext* ctx, SffMediaInfo2* record) {
    if (!ctx || !record) return kSffErrHostAdapter;
    SffMediaInfo3 full;
    if (DWORD rc = ReadFullMedium(ctx, record, &full)) return rc;
    SffMemCopy(&full, record->head, sizeof(record->head));
    return 0;
}

DWORD DrvMMCGetTrackInfo2(DrvSffContext* ctx, WORD track, SffTrackInfo3* record) {
    return DrvMMCGetTrackInfo3(ctx, track, record);
}

DWORD DrvMMCGetTrackInfo(DrvSffContext* ctx, WORD track, SffTrackInfo* record) {
    if (!ctx || !record) return kSffErrHostAdapter;
    const BYTE request = SffClearKeepingRequest(record);
    SffTrackInfo3 full = {};
    full.requestFlags = static_cast<BYTE>(request | 0x0C);
    const DWORD rc = DrvMMCGetTrackInfo2(ctx, track, &full);
    if (rc) return rc;
    record->trackLength = full.trackLength;
    record->trackStart = full.trackStart;
    record->sessionNumber = full.sessionNumber;
    SffMemCopy(full.isrc, record->isrc, sizeof(record->isrc));
    record->trackKind = full.dataMode == 1 ? 1 : full.dataMode == 2 ? 2 : 0;
    return 0;
}

// ---- Disc queries ----------------------------------------------------------------------------

DWORD DrvMMCReadCDDA(DrvSffContext* ctx, DWORD phase, DWORD address, WORD count, BYTE* buffer) {
    if (!ctx) return kSffErrHostAdapter;
    if (phase == 0) {
        const DWORD rc = DrvMMCSetIOBlockSize(ctx, 2352);
        if (rc) return rc;
        if (ctx->driveType == 3) ctx->seekBeforeRead = 1;  // the spin-up goes first
    } else if (ctx->seekBeforeRead) {
        ::SffCmdPlayAudio(&ctx->command, address, static_cast<WORD>(10));
        SffCmdStopPlayScan(&ctx->command);
        ctx->seekBeforeRead = 0;
    }
    DWORD rc = 0;
    if (count) {
        if (!buffer) return kSffErrHostAdapter;
        rc = SffCmdReadCd(&ctx->command, 0x04, address, count, 0x10, 0, buffer);
        if (rc) rc = SffCmdReadCd(&ctx->command, 0x04, address, count, 0x10, 0, buffer);
    }
    if (phase == 2) return DrvMMCSetIOBlockSize(ctx, 2048);
    return rc;
}

DWORD DrvMMCGetCDText(DrvSffContext* ctx, BYTE* buffer, WORD* length) {
    if (!ctx || !length) return kSffErrHostAdapter;
    SffCmdRezeroUnit(&ctx->command, 0);
    if (buffer) return SffCmdReadTocFormat(&ctx->command, 0, 5, 0, buffer, static_cast<WORD>(*length));
    BYTE head[4] = {};
    const DWORD rc = SffCmdReadTocFormat(&ctx->command, 0, 5, 0, head, sizeof(head));
    if (rc == 0) *length = static_cast<WORD>(plat::GetBe16(head));
    return rc;
}

DWORD DrvMMCGetATIP(DrvSffContext* ctx, WORD length, BYTE* buffer) {
    if (!ctx || !buffer) return kSffErrHostAdapter;
    return SffCmdReadTocFormat(&ctx->command, 0, 4, 0, buffer, length);
}

DWORD DrvMMCIsPacket(DrvSffContext* ctx, WORD* flag) {
    if (!ctx || !flag) return kSffErrHostAdapter;
    *flag = 0;
    if (ctx->driveType == 8 || ctx->driveType == 12) {
        BYTE info[32];
        DWORD rc = DiscInfo(ctx, info);
        if (rc || (info[2] & 3) == 0) return rc;
        const DWORD last = info[6] - (LastSessionEmpty(info) && info[6] ? 1 : 0);
        for (DWORD n = 1; n <= last; ++n) {
            BYTE track[28];
            if (TrackInfo(ctx, n, track) == 0 && (track[6] & 0x30)) {
                *flag = 1;
                break;
            }
        }
        return 0;
    }
    BYTE head[4] = {};
    DWORD rc = SffCmdReadTocFormat(&ctx->command, 0, 3, 0, head, sizeof(head));
    if (rc) return rc;
    const DWORD total = plat::GetBe16(head) + 2;
    if (total <= 4) return 0;
    BYTE* pma = new (std::nothrow) BYTE[total];
    if (!pma) return kSffErrNoMemory;
    rc = SffCmdReadTocFormat(&ctx->command, 0, 3, 0, pma, static_cast<WORD>(total));
    if (rc == 0)
        for (DWORD at = 4; at + 11 <= total; at += 11)
            if ((pma[at + 1] >> 4) == 1 && (pma[at + 1] & 0x05) == 0x05) {
                *flag = 1;
                break;
            }
    delete[] pma;
    return rc;
}

DWORD DrvMMCReadDVDManufacture(DrvSffContext* ctx, BYTE* out) {
    if (!ctx || !out) return kSffErrHostAdapter;
    DWORD dvd = 0;
    if (DrvMMCIsDVD(ctx, &dvd) != 0 || !dvd) return 0;
    WORD profile = 0;
    DrvMMCGetProfile(ctx, &profile);
    const BYTE format = profile == 0x12 ? 0x00 : (profile == 0x1A || profile == 0x1B) ? 0x11 : 0x0E;
    BYTE head[4] = {};
    DWORD rc = SffCmdReadDiscStructure(&ctx->command, 0, 0, format, 0, head, sizeof(head));
    if (rc) return rc;
    DWORD length = plat::GetBe16(head) + 2;
    if (length & 1) --length;
    if (length > 2048) length = 2048;
    BYTE reply[2048] = {};
    rc = SffCmdReadDiscStructure(&ctx->command, 0, 0, format, 0, reply, static_cast<WORD>(length));
    if (rc) return rc;
    if (profile == 0x12)
        std::memcpy(out, reply + 553, 48);
    else if (format == 0x11)
        std::memcpy(out, reply + 23, 8);
    else
        std::memcpy(out, reply + 21, 6);
    return 0;
}

DWORD DrvMMCGetFreeAreaMultiSes(DrvSffContext* ctx, DWORD* blocks) { return DrvMMCGetFreeArea(ctx, blocks); }

DWORD DrvMMCIsTao(DrvSffContext* ctx, DWORD* blocks) {
    if (!ctx || !blocks) return kSffErrHostAdapter;
    *blocks = 0;
    BYTE area[28] = {};
    DWORD rc = SffCmdReadTocFormat(&ctx->command, 0, 3, 0, area, 4);
    if (rc) return rc;
    if (plat::GetBe16(area) == 2) return 0;  // no PMA entries
    rc = DrvMMCGetATIP(ctx, sizeof(area), area);
    if (rc) return rc;
    *blocks = (static_cast<DWORD>(area[12]) * 60 + area[13]) * 75 + area[14];
    return 0;
}

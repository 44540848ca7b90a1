// Fixed-packet writing of a CD-RW (format for fixed packets, write runs at any packet address,
// flush), reserved tracks filled afterwards with the track-at-once operations, the check that
// a medium holds packet-written tracks, and the packet length of DVD media.
#include <memory>
#include <new>
#include <vector>

#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/core/sff_packet.h"
#include "platform/base/byteorder.h"
#include "platform/scsi/sense.h"

namespace {

// Bound of the format wait: polls two seconds apart (an hour in all).
constexpr DWORD kFormatWaitPolls = 1800;
// Pause between the retries of a write while the drive reports a long write in progress and
// its buffer is not asked any more.
constexpr DWORD kLongWriteRetryPause = 100;

// Looks at the sense bytes the last command left behind, so it has to be asked before another
// command is sent. A negative ascq, the default, accepts any qualifier.
bool SenseIs(const DrvSffContext* ctx, BYTE key, BYTE asc, int ascq = -1) {
    const BYTE* s = ctx->command.senseBuffer;
    return plat::scsi::SenseKey(s) == key && plat::scsi::SenseAsc(s) == asc &&
           (ascq < 0 || plat::scsi::SenseAscq(s) == ascq);
}

// The last track of the last session, one less when that session is still empty.
DWORD LastTrackOfDisc(const BYTE* info) {
    // Bits 2 and 3 of byte 2 hold the state of the last session, 0 meaning empty. With info[6] =
    // 4, a state of 0 gives 3 and any other gives 4. The test for n > 0 keeps the unsigned count
    // from wrapping.
    DWORD n = info[6];
    if (((info[2] >> 2) & 3) == 0 && n > 0) --n;
    return n;
}

// Clears the mode header (all but the medium type byte) before a MODE SELECT.
void ClearModeHeader(BYTE* buf) {
    // Zero in bytes 6 and 7 declares that no block descriptor follows, which matches the callers'
    // placing of the page right after the 8-byte header.
    for (int i : {0, 1, 3, 4, 5, 6, 7}) buf[i] = 0;
}

// Decides whether DrvSFFIsPacket asks for track information or reads the PMA. Plain type numbers
// come first, then types whose models differ and need the product text. Types 64, 102, 108 and 134
// are decided by that text alone, while 146 and 162 go on to the quirk bit when no name fits.
bool TrackCheckModel(const DrvSffContext* ctx) {
    const DWORD t = ctx->driveType;
    if (SffTypeIn(t, {1, 2, 4, 5, 7, 8, 9, 10, 12, 16, 19, 20, 21, 22, 23, 24, 25, 28, 29, 30, 34, 48, 50, 51, 53, 54, 55,
                      59, 60, 61, 72, 103, 104, 105, 107, 136, 137, 163, 164, 166, 167}) ||
        SffTypeInRanges(t, {{37, 46}, {65, 70}, {75, 80}, {82, 92}, {94, 101}, {109, 121}, {125, 133}, {139, 144},
                            {147, 155}, {157, 161}}))
        return true;
    if (t == 64) return SffProductAt(ctx, 11, "230A");
    if (t == 102) return SffProductAt(ctx, 13, "246");
    if (t == 108) return SffProductAt(ctx, 8, "PREM") && SffProductAt(ctx, 15, "2");
    if (t == 134)
        return (SffProductAt(ctx, 9, "VW") && SffProductAt(ctx, 12, "BN")) || SffProductAt(ctx, 12, "85JS") ||
               SffProductAt(ctx, 12, "852") || SffProductAt(ctx, 1, "UJ-857F") || SffProductAt(ctx, 12, "844") ||
               SffProductAt(ctx, 5, "779") || SffProductAt(ctx, 11, "862PS") ||
               SffStrMatch(ctx->productId, "BD-CMB UJ140AS", 0);
    if (t == 146) {
        if (SffProductAt(ctx, 11, "755A") || SffProductAt(ctx, 11, "760A") || SffProductAt(ctx, 11, "800A") ||
            SffProductAt(ctx, 11, "810") || SffProductAt(ctx, 11, "830"))
            return true;
        for (const char* m : {"iHAS122   8", "DVD A  DH20A4P", "DVD A  DH16AAS", "DVD A  DH16ABLH", "DVD A  DH22A9P",
                              "iHES208   2", "iHES108   2", "iHAS524   B"})
            if (SffStrMatch(ctx->productId, m, 0)) return true;
    }
    if (t == 162 && (SffProductAt(ctx, 12, "9590") || SffProductAt(ctx, 12, "9576"))) return true;
    return (SffDvdRamQuirk(ctx) & 0x10) != 0;
}

// Packet tracks by their track information (the track-checking drives).
void PacketByTrackInfo(DrvSffContext* ctx, WORD* flag) {
    BYTE info[30] = {};
    if (SffReadDiscInfo(ctx, sizeof(info), info)) return;
    if ((info[2] & 3) == 0) return;  // empty disc
    const DWORD t = ctx->driveType;
    // The value 4F has neither bit of the mask 30 set, so the general test below would miss it;
    // these drives need the comparison with the whole byte.
    const bool whole4F = t == 114 || t == 140 || (t == 40 && SffProductAt(ctx, 15, "8"));
    const DWORD n = LastTrackOfDisc(info);
    for (DWORD track = 1; track <= n; ++track) {
        BYTE ti[28] = {};
        // A track that can't be read is skipped, so the flag rests on the readable ones.
        if (SffReadTrackInfo(ctx, 1, track, sizeof(ti), ti)) continue;
        if ((whole4F && ti[6] == 0x4F) || (ti[6] & 0x30)) {
            *flag = 1;
            return;
        }
    }
}

// Packet tracks by the PMA: an entry of a data track recorded incrementally.
void PacketByPma(DrvSffContext* ctx, WORD* flag) {
    BYTE head[4] = {};
    if (SffCmdReadTocFormat(&ctx->command, 0, 3, 0, head, sizeof(head))) return;
    // The length field doesn't count its own two bytes. One 11-byte entry gives 13, plus 2 is 15,
    // made even 14. Below 5 there is no room for an entry's ADR/control byte behind the 4-byte
    // header.
    DWORD length = plat::GetBe16(head) + 2;
    if (length & 1) --length;
    if (length < 5) return;
    std::vector<BYTE> pma(length);
    if (SffCmdReadTocFormat(&ctx->command, 0, 3, 0, pma.data(), static_cast<WORD>(length))) return;
    // The even length can cut the last byte of the last descriptor; its ADR/control byte is
    // still there.
    for (DWORD at = 4; at + 1 < length; at += 11) {
        // The upper four bits must be 1, and the lower ones need both the data bit 4 and the
        // incremental bit 1: 0x15 matches, 0x14 does not.
        const BYTE adrControl = pma[at + 1];
        if ((adrControl >> 4) == 1 && (adrControl & 0x05) == 0x05) {
            *flag = 1;
            return;
        }
    }
}

}  // namespace

// ---- Fixed packets -------------------------------------------------------------------------------------

DWORD SffSetFixedPacketParams(DrvSffContext* ctx, BYTE blockType, DWORD packetSize) {
    // Reads the write parameters page from the drive, changes the fields that matter for fixed
    // packets and sends it back, so the remaining fields keep the drive's own values.
    const DWORD t = ctx->driveType;
    BYTE head[60] = {};
    // The first read is only for the length; three types are asked for 60 bytes instead of the
    // bare 4.
    DWORD rc = SffCmdModeSense10(&ctx->command, 0x05, head, SffTypeIn(t, {9, 10, 15}) ? 60 : 4);
    if (rc) return rc;
    DWORD length = plat::GetBe16(head) + 2;
    if (length & 1) --length;
    // Header and page take 8 + 52 bytes, and the code below writes up to p[47], byte 55 of the
    // buffer. The minimum keeps those writes inside it when a drive reports less.
    if (length < 60) length = 60;
    std::vector<BYTE> buf(length);
    rc = SffCmdModeSense10(&ctx->command, 0x05, buf.data(), static_cast<WORD>(length));
    if (rc) return rc;
    ClearModeHeader(buf.data());
    BYTE* p = buf.data() + 8;
    p[2] = 0x00;  // packet writing, no test write
    p[3] = 0x25;  // fixed packets, track mode 5
    p[4] = blockType;
    p[5] = p[6] = p[7] = 0;
    // Block type 8 is Mode 1 and goes with the plain session format 00; other types get 20, the
    // CD-ROM XA format.
    p[8] = blockType == 8 ? 0x00 : 0x20;
    p[9] = 0;
    // The packet size is stored high byte first: 32 becomes 00 00 00 20.
    p[10] = static_cast<BYTE>(packetSize >> 24);
    p[11] = static_cast<BYTE>(packetSize >> 16);
    p[12] = static_cast<BYTE>(packetSize >> 8);
    p[13] = static_cast<BYTE>(packetSize);
    for (int i : {16, 30, 32, 45, 47}) p[i] = 0;
    DrvSFFSetIOBlockSize(ctx, 2048);
    return SffCmdModeSelect10(&ctx->command, SffTypeModePageQuirk(t) ? 1 : 0, buf.data(), static_cast<WORD>(length));
}

// Walks all tracks without stopping early. The flag follows the last track read, but the record
// keeps the last fixed-packet track found even when a later track clears the flag. The return
// value is that of the last track's read; earlier failures are dropped, and a disc with no tracks
// gives 0.
DWORD DrvSFFGetInfoFP(DrvSffContext* ctx, DWORD* isFixedPacket, SffFixedPacketInfo* record) {
    if (!ctx) return kSffErrHostAdapter;
    DWORD scratch = 0;
    if (!isFixedPacket) isFixedPacket = &scratch;
    *isFixedPacket = 0;
    BYTE info[30] = {};
    DWORD rc = SffReadDiscInfo(ctx, sizeof(info), info);
    if (rc) return rc;
    const DWORD n = LastTrackOfDisc(info);
    for (DWORD track = 1; track <= n; ++track) {
        BYTE ti[32] = {};
        rc = SffReadTrackInfo(ctx, 1, track, sizeof(ti), ti);
        if (rc) continue;
        // The last track read decides.
        *isFixedPacket = (ti[6] & 0x10) ? 1 : 0;
        if (*isFixedPacket && record) {
            record->trackNumber = static_cast<WORD>(track);
            record->dataMode = ti[6] & 0x0F;
            record->trackStart = plat::GetBe32(ti + 8);
            record->packetSize = plat::GetBe32(ti + 20);
            record->trackSize = plat::GetBe32(ti + 24);
        }
    }
    return rc;
}

// Takes block type and packet size from what is already on the medium, so that new packets match
// its format: data mode 2 gives block type 10, any other 8. The result of setting the speed is not
// passed on.
DWORD DrvSFFStartSessionFP(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    DWORD fixed = 0;
    SffFixedPacketInfo record{};
    DWORD rc = DrvSFFGetInfoFP(ctx, &fixed, &record);
    if (rc) return rc;
    rc = SffSetFixedPacketParams(ctx, record.dataMode == 2 ? 10 : 8, record.packetSize);
    if (rc) return rc;
    DrvSFFSetSpeed(ctx, ctx->writeSettings.speedCode);
    return 0;
}

// Waits until the drive reports more than 200000 free buffer bytes, at most 300 times 200 ms,
// about a minute. Running out of polls also returns 0, so success doesn't promise free space; only
// a failed query returns an error.
DWORD SffWaitBufferDrain(DrvSffContext* ctx) {
    BYTE cap[12] = {};
    DWORD rc = SffCmdReadBufferCapacity(&ctx->command, cap, sizeof(cap));
    if (rc) return rc;
    for (int poll = 0; poll < 300; ++poll) {
        const LONG free = static_cast<LONG>(plat::GetBe32(cap + 8));
        // The cast makes values from 0x80000000 up negative, and they end the wait at once.
        // Exactly 200000 still waits.
        if (free < 0 || free > 200000) break;
        SffSleep(200);
        rc = SffCmdReadBufferCapacity(&ctx->command, cap, sizeof(cap));
        if (rc) return rc;
    }
    return 0;
}

// Writes one run at ctx->fixedPacketAddress and doesn't advance it, so the address must be set
// before each run. Only sense 2/04/08, a long write in progress, is retried, up to
// kSffBusyRetryMax times and with the same data; any other error goes straight back to the caller.
DWORD DrvSFFWriteContinueFP(DrvSffContext* ctx, WORD count, BYTE* data) {
    if (!ctx || (!data && count)) return kSffErrHostAdapter;
    DWORD rc = SffCmdWrite10(&ctx->command, 0, ctx->fixedPacketAddress, count, data);
    bool drain = true;
    // The sense test runs right after the write and before the buffer query in the body, whose own
    // command could replace the sense bytes.
    for (DWORD retry = 0; rc && retry < kSffBusyRetryMax && SenseIs(ctx, 2, 0x04, 0x08); ++retry) {
        if (SffLoopTick(ctx)) return kSffErrCancelled;
        // One failed buffer query switches the loop to fixed pauses for all remaining retries, so
        // a drive that rejects the query isn't asked again.
        if (drain && SffWaitBufferDrain(ctx)) drain = false;
        if (!drain) SffSleep(kLongWriteRetryPause);
        rc = SffCmdWrite10(&ctx->command, 0, ctx->fixedPacketAddress, count, data);
    }
    return rc;
}

// Flushes the drive's cache after the last run. For the listed types the result of the flush is
// not reported.
DWORD DrvSFFEndTrackFP(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    const DWORD rc = SffCmdSyncCache(&ctx->command, 0, 0, 0);
    return SffTypeIn(ctx->driveType, {9, 10, 43, 67, 78, 94}) ? 0 : rc;
}

DWORD SffFormatForFixedPacket(DrvSffContext* ctx, DWORD blocks) {
    BYTE list[16] = {};
    list[1] = 0x02;  // immediate
    list[3] = 0x08;
    // Only the low 24 bits of the block count are sent, high byte first: 0x4FF00 becomes 04 FF 00.
    list[13] = static_cast<BYTE>(blocks >> 16);
    list[14] = static_cast<BYTE>(blocks >> 8);
    list[15] = static_cast<BYTE>(blocks);
    // With the immediate bit set the command returns before the formatting is finished, so success
    // here only means that it has started; the loop below waits for the end.
    DWORD rc = SffCmdFormatUnit(&ctx->command, 0x17, list, sizeof(list));
    if (rc) return rc;
    for (DWORD poll = 0; poll < kFormatWaitPolls; ++poll) {
        SffSleep(2000);
        if (SffLoopTick(ctx)) return kSffErrCancelled;
        BYTE info[30] = {};
        rc = SffCmdReadDiscInfo(&ctx->command, info, sizeof(info));
        // Both commands must succeed before the format counts as done. If either fails, rc and the
        // sense bytes tested below belong to that one. When the polls run out, the last error is
        // returned.
        if (rc == 0) rc = SffCmdTestUnitReady(&ctx->command);
        if (rc == 0) return 0;
        if (!SenseIs(ctx, 2, 0x04)) return rc;  // anything but "becoming ready" ends the wait
    }
    return rc;
}

// Tries the size the drive itself offers first and falls back to one worked out from the free area
// if there is no usable offer or that format fails. The write parameters are sent again before
// each attempt, after the queries in between.
DWORD DrvSFFFormatFP(DrvSffContext* ctx, DWORD packetSize, BYTE blockType) {
    if (!ctx) return kSffErrHostAdapter;
    // The result of blanking is not looked at; the steps below run either way.
    DrvSFFBlank(ctx, 17, 0);
    DWORD rc = SffSetFixedPacketParams(ctx, blockType, packetSize);
    if (rc) return rc;
    std::vector<BYTE> caps(2048, 0);
    if (SffCmdReadFormatCapacities(&ctx->command, caps.data(), 12) == 0) {
        // The first 12 bytes give the list length in byte 3, to which the 4-byte header is added.
        // A length of 24 makes 28, and 28 / 8 drops the header's remainder to leave 3 descriptors.
        DWORD length = caps[3] + 4u;
        const DWORD n = length / 8;
        // Asks for room for eight descriptors when only one was announced, but n is already fixed,
        // so the scan still looks at one.
        if (length == 12) length = 68;
        if (SffCmdReadFormatCapacities(&ctx->command, caps.data(), static_cast<WORD>(length)) == 0) {
            DWORD count = 0;
            // Descriptors start behind the header and take 8 bytes each, the block count in the
            // first four. The first one whose byte 4 is wholly zero wins.
            for (DWORD k = 0, at = 4; k < n && at + 8 <= caps.size(); ++k, at += 8)
                if (caps[at + 4] == 0) {
                    count = plat::GetBe32(&caps[at]);
                    break;
                }
            rc = SffSetFixedPacketParams(ctx, blockType, packetSize);
            if (rc) return rc;
            // A count of 0 or above 0x50000, that is 327680 blocks, is not used, and the free area
            // decides instead.
            if (count > 0 && count <= 0x50000 && SffFormatForFixedPacket(ctx, count) == 0) return 0;
        }
    }
    DWORD free = 0;
    // These two types take the free blocks from the information on track FF, bytes 16 to 19,
    // instead of the general query.
    if (SffTypeIn(ctx->driveType, {9, 10})) {
        BYTE ti[28] = {};
        rc = SffReadTrackInfo(ctx, 1, 0xFF, sizeof(ti), ti);
        free = plat::GetBe32(ti + 16);
    } else {
        rc = DrvSFFGetFreeArea(ctx, &free);
    }
    if (rc) return rc;
    // Worked example for the size below: 330000 free blocks round down to 329984, which holds 8461
    // packets of 39, so 8461 * 32 = 270752 user blocks are formatted.
    rc = SffSetFixedPacketParams(ctx, blockType, packetSize);
    if (rc) return rc;
    // Whole packets of 32 user blocks, each taking 39 blocks on the disc.
    return SffFormatForFixedPacket(ctx, ((free & ~31u) / 39) * 32);
}

// ---- Reserved tracks -----------------------------------------------------------------------------------

DWORD DrvSFFReserveTrack(DrvSffContext* ctx, DWORD size) {
    if (!ctx) return kSffErrHostAdapter;
    const DWORD t = ctx->driveType;
    // Five types are asked for 64 bytes instead of 60. None of them is a mode page quirk type, so
    // the select below sends back as many bytes as were read.
    const WORD length = SffTypeIn(t, {7, 30, 54, 70, 101}) ? 64 : 60;
    BYTE buf[64] = {};
    DWORD rc = SffCmdModeSense10(&ctx->command, 0x05, buf, length);
    if (rc) return rc;
    ClearModeHeader(buf);
    BYTE* p = buf + 8;
    p[2] = 0x01;  // track at once
    p[3] = 0xC4;  // multisession, track mode 4
    p[4] = 0x0D;  // Mode 2 with sub-header
    p[5] = p[6] = p[7] = 0;
    p[8] = 0x20;
    p[9] = 0;
    for (int i : {16, 30, 32, 45, 47}) p[i] = 0;
    const bool quirk = SffTypeModePageQuirk(t);
    // The page has to be accepted before the reservation, which is then made under the
    // track-at-once settings; if it is refused, no track is reserved.
    rc = SffCmdModeSelect10(&ctx->command, quirk ? 1 : 0, buf, quirk ? 60 : length);
    if (rc) return rc;
    return SffCmdReserveTrack(&ctx->command, size);
}

// First of three steps, followed by DrvSFFRsvWrite for the data and DrvSFFRsvWriteEnd. It resets
// the track fields so that writing starts with track 1 at address 0. Those fields are already
// changed when setting the speed fails.
DWORD DrvSFFRsvWriteStart(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    ctx->ddcdMedium = 0;
    ctx->dvdPath = 0;
    ctx->trackIndex = 0;
    ctx->trackNumber = 1;
    ctx->nextWriteAddress = 0;
    ctx->writeState = 5;
    const DWORD rc = DrvSFFSetSpeed(ctx, ctx->writeSettings.speedCode);
    if (rc) return rc;
    return SffSetupTrackWriteParams(ctx, 0, 0);
}

DWORD DrvSFFRsvWrite(DrvSffContext* ctx, WORD count, BYTE* data) { return DrvSFFWriteContinue(ctx, count, data); }

// The session is closed only after the track has ended without an error, and the first error is
// the one returned.
DWORD DrvSFFRsvWriteEnd(DrvSffContext* ctx) {
    const DWORD rc = DrvSFFEndTrack(ctx);
    return rc ? rc : DrvSFFEndSession(ctx);
}

// ---- Packet checks -------------------------------------------------------------------------------------

DWORD DrvSFFIsPacket(DrvSffContext* ctx, WORD* flag) {
    if (!ctx || !flag) return kSffErrHostAdapter;
    *flag = 0;
    // In a build with this setting, types 146 and 162 are tested by track information whatever
    // their model, and the BD-ROM test below is skipped.
    const bool byTrack146And162 = SffActiveProfile().packetTestByTrackFor146And162;
    if (SffActiveProfile().bdMedia && !byTrack146And162) {
        WORD profile = 0;
        DrvSFFGetProfile(ctx, &profile);
        if (profile == 0x40) return 0;  // BD-ROM
    }
    // A DVD in a type 97 drive is reported as holding no packet tracks, without reading the disc
    // any further.
    if (ctx->driveType == 97) {
        DWORD dvd = 0;
        DrvSFFIsDVD(ctx, &dvd);
        if (dvd) return 0;
    }
    // Neither check reports its read errors, so an unreadable disc ends like one without packets:
    // flag 0 and return value 0.
    if (TrackCheckModel(ctx) || (byTrack146And162 && SffTypeIn(ctx->driveType, {146, 162})))
        PacketByTrackInfo(ctx, flag);
    else
        PacketByPma(ctx, flag);
    return 0;
}

// Writes to length only for the media listed below. In other cases, including drives that don't
// write DVDs, it returns 0 and the caller's value stands, so the caller has to set a default
// first.
DWORD DrvSFFGetFixWriteLen(DrvSffContext* ctx, DWORD* length) {
    if (!ctx || !length) return kSffErrHostAdapter;
    if (!SffIsDvdWriterType(ctx)) return 0;
    WORD profile = 0;
    DrvSFFGetProfile(ctx, &profile);
    if (SffActiveProfile().bdWriting) {
        // BD media are written in 32-block clusters; the DVD-R DL profiles keep the caller's
        // value in this build.
        if (profile >= 0x41 && profile <= 0x43) *length = 32;
        // Returning here keeps 0x15 and 0x16 away from the switch, whose 32 for them applies only
        // to builds without BD writing.
        if ((profile >= 0x41 && profile <= 0x43) || profile == 0x15 || profile == 0x16) return 0;
    }
    // Examples: DVD-RAM (0x12) gives 16 blocks, DVD+R (0x1B) 32, and DVD+R DL (0x2B) 32 except on
    // types 157 and 159, which get 16.
    switch (profile) {
        case 0x12: *length = 16; break;
        case 0x2B: *length = SffTypeIn(ctx->driveType, {157, 159}) ? 16 : 32; break;
        case 0x1B:
        case 0x15:
        case 0x16: *length = 32; break;
        default: break;
    }
    return 0;
}

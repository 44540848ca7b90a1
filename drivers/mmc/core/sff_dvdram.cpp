// DVD-RAM: written in place like a disk (no track reserved or closed), with the drive's
// verify-after-write switched by mode page 00h; the full format and the quick erase that
// blanking hands over, the write-protection status, and the four check operations with which
// the recording library tests a DVD-RAM by writing and verifying block runs.
#include "drivers/mmc/core/sff_dvdram.h"

#include <cstring>
#include <vector>

#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "platform/base/byteorder.h"
#include "platform/base/wintime.h"

namespace {

bool SenseKey2Asc04(const DrvSffContext* ctx, DWORD rc) { return SffSenseIs(ctx, rc, -1); }

DWORD WriteAt(DrvSffContext* ctx, DWORD address, WORD count, BYTE* buffer) {
    BYTE* packed = SffPackTrackDataDvd(ctx, count, buffer);
    if (!packed) return kSffErrNoMemory;
    return SffCmdWrite10(&ctx->command, 0, address, count, packed);
}

// The INQUIRY product identification (not the alias copy) has `text` from character `from`.
bool InquiryProductAt(const DrvSffContext* ctx, size_t from, const char* text) {
    const size_t n = std::strlen(text);
    if (from < 1 || from - 1 + n > 16) return false;
    return std::memcmp(ctx->command.productIdRaw + from - 1, text, n) == 0;
}

bool IsK16LDrive(const DrvSffContext* ctx) { return ctx->driveType == 147 && InquiryProductAt(ctx, 13, "K16L"); }

// The write-protection status (READ DISC STRUCTURE format C0h, 8 bytes).
DWORD ReadProtection(DrvSffContext* ctx, BYTE* status) {
    SffMemZero(status, 8);
    return SffCmdReadDiscStructure(&ctx->command, 0, 0, 0xC0, 0, status, 8);
}

}  // namespace

DWORD SffIsDvdRam(DrvSffContext* ctx) { return SffCurrentProfile(ctx) == 0x12 ? 1 : 0; }

DWORD SffSetDvdRamVerify(DrvSffContext* ctx, DWORD on) {
    BYTE page[12] = {};
    const DWORD rc = SffCmdModeSense10(&ctx->command, 0x00, page, sizeof(page));
    if (rc) return rc;
    SffMemZero(page, 8);
    page[8] = 0x00;
    page[9] = 0x02;
    page[10] = on ? 0x00 : 0x20;
    page[11] = 0x00;
    return SffCmdModeSelect10(&ctx->command, 0, page, sizeof(page));
}

DWORD SffIsFormatTimeQuirk(DrvSffContext* ctx) {
    return ctx->driveType == 147 && SffProductAt(ctx, 13, "K16") && !InquiryProductAt(ctx, 13, "K16L") ? 1 : 0;
}

// ---- Operations by ordinal ---------------------------------------------------------------------

DWORD DrvSFFIsDVDRamHardProtect(DrvSffContext* ctx) {
    if (!ctx || !SffIsDvdRam(ctx)) return 0;
    BYTE status[8];
    if (ReadProtection(ctx, status)) return 0;
    if (status[4] & 0x04) return 1;
    if (status[4] & 0x02) return 2;
    return 0;
}

DWORD DrvSFFIsDVDRamSoftProtect(DrvSffContext* ctx, DWORD set) {
    if (!ctx) return kSffErrHostAdapter;
    if (!SffIsDvdRam(ctx)) return 0;
    BYTE status[8];
    const DWORD rc = ReadProtection(ctx, status);
    if (rc) return rc;
    if (set)
        status[4] |= 0x02;
    else
        status[4] &= static_cast<BYTE>(~0x02);
    return SffCmdSendDiscStructure(&ctx->command, 0xC0, status, sizeof(status));
}

DWORD DrvSFFDVDRamCheckOpen(DrvSffContext* ctx) {
    if (!ctx) return kSffErrHostAdapter;
    SffSetDvdRamVerify(ctx, 0);
    DrvSFFSetIOBlockSize(ctx, 2048);
    return 0;
}

DWORD DrvSFFDVDRamCheck(DrvSffContext* ctx, DWORD address, DWORD count, BYTE* buffer, DWORD verify) {
    if (!ctx) return kSffErrHostAdapter;
    if (!buffer || count > 0xFFFF) return kSffErrNoMemory;
    const WORD n = static_cast<WORD>(count);
    if (!verify) return SffCmdWrite10(&ctx->command, 0, address, n, buffer);
    DWORD rc = SffCmdWrite10(&ctx->command, 0x08, address, n, buffer);
    if (rc == 0) rc = SffCmdVerify10(&ctx->command, address, n, 0x40);
    if (rc == 0) return 0;
    // The run is written once more with the drive checking it; the first failure is reported.
    SffCmdWriteVerify10(&ctx->command, address, n, buffer);
    return rc;
}

DWORD DrvSFFDVDRamCheckEx(DrvSffContext* ctx, DWORD address, DWORD count, BYTE* buffer, DWORD repeat) {
    if (!ctx) return kSffErrHostAdapter;
    if (!buffer || count > 0xFFFF) return kSffErrNoMemory;
    const WORD n = static_cast<WORD>(count);
    for (DWORD i = 0; i < repeat; ++i) {
        const DWORD rc = SffCmdWrite10(&ctx->command, 0, address + i * count, n, buffer);
        if (rc) return rc;
    }
    SffCmdSyncCache(&ctx->command, 0, 0, 0);
    DWORD last = 0;
    for (DWORD i = 0; i < repeat; ++i) {
        const DWORD rc = SffCmdVerify10(&ctx->command, address + i * count, n, 0);
        if (rc) last = rc;
    }
    return last;
}

DWORD DrvSFFDVDRamCheckClose(DrvSffContext* ctx, DWORD keep) {
    if (!ctx) return kSffErrHostAdapter;
    if (keep == 0) SffCmdSyncCache(&ctx->command, 0, 0, 0);
    return 0;
}

// ---- Family steps of the writing paths ---------------------------------------------------------

DWORD SffSetWriteParamsDvdRam(DrvSffContext* ctx) {
    BYTE buf[60] = {};
    const DWORD rc = SffCmdModeSense10(&ctx->command, 0x05, buf, sizeof(buf));
    if (rc) return rc;
    SffMemZero(buf, 8);
    buf[8] = 0x05;
    buf[9] = 0x32;
    buf[10] = 0x00;
    buf[11] = 0x00;
    DrvSFFSetIOBlockSize(ctx, 2048);
    return SffCmdModeSelect10(&ctx->command, 0, buf, sizeof(buf));
}

DWORD SffDvdRamSessionStart(DrvSffContext* ctx, DWORD recordedLength) {
    DWORD next = recordedLength - 1;
    // The recorded length counts the UDF partition and the one block behind it (the closing
    // anchor) and is raised to one past a 16-block boundary. A volume whose closing anchor
    // already sits on that boundary would lose it to the new session: the session then starts
    // on the next boundary.
    DWORD end = 0;
    if (SffFindUdfPartitionEnd(ctx, &end) && end != 0 && next < end) next = (end + 15) & ~15u;
    return next;
}

DWORD SffStartSessionDvdRam(DrvSffContext* ctx) {
    if (ctx->writeState != 1) return 0;
    ctx->trackIndex = 0;
    ctx->nextWriteAddress = 0;
    ctx->writeState = 3;
    ctx->trackNumber = 1;
    SffMediaInfo3 medium{};
    const DWORD rc = SffGetDvdMediaInfo(ctx, &medium);
    if (rc == 0 && medium.recordedTrackCount != 0) {
        SffTrackInfo3 track{};
        if (SffGetDvdTrackInfo(ctx, 1, &track) == 0 && track.trackLength != 0)
            ctx->nextWriteAddress = static_cast<LONG>(SffDvdRamSessionStart(ctx, track.trackLength));
    }
    if (SffActiveProfile().ramStartTypePage && SffTypeIn(ctx->driveType, {146, 160})) SffSetWriteParamsDvdRam(ctx);
    DrvSFFSetIOBlockSize(ctx, 2048);
    SffSetDvdRamVerify(ctx, ctx->verifyAfterWrite);
    return rc;
}

DWORD SffWriteBlocksDvdRam(DrvSffContext* ctx, WORD count, BYTE* buffer) {
    if (ctx->writeState == 4)
        ctx->writeState = 5;
    else if (ctx->writeState != 5)
        return 0;
    if (!buffer && count) return kSffErrNoMemory;
    const DWORD address = static_cast<DWORD>(ctx->nextWriteAddress);
    // Each round: a write and, when it fails, one more after a pause; a long write in
    // progress starts the next round.
    DWORD rc = 0;
    for (DWORD tries = 0; tries < kSffBusyRetryMax; ++tries) {
        rc = WriteAt(ctx, address, count, buffer);
        if (rc == 0) break;
        SffSleep(50);
        rc = WriteAt(ctx, address, count, buffer);
        if (rc == 0 || !SffSenseIs(ctx, rc, 0x08)) break;
        if (SffLoopTick(ctx)) return kSffErrCancelled;
        SffSleep(50);
    }
    if (rc) return rc;
    ctx->nextWriteAddress += count;
    return 0;
}

DWORD SffWriteDvdRamAt(DrvSffContext* ctx, DWORD address, WORD count, BYTE* buffer) {
    DWORD rc = WriteAt(ctx, address, count, buffer);
    if (SffActiveProfile().ramFormatSinglePoll) {
        // One more try after a pause; its result stands.
        if (rc == 0) return 0;
        SffSleep(50);
        return WriteAt(ctx, address, count, buffer);
    }
    // Each round: a write after a pause, ending on success or on anything but a drive
    // becoming ready; then one more write after a pause, which starts the next round when it
    // fails too.
    for (DWORD tries = 0; rc != 0 && tries < kSffBusyRetryMax; ++tries) {
        SffSleep(50);
        rc = WriteAt(ctx, address, count, buffer);
        if (rc == 0 || !SenseKey2Asc04(ctx, rc)) break;
        if (SffLoopTick(ctx)) return kSffErrCancelled;
        SffSleep(50);
        rc = WriteAt(ctx, address, count, buffer);
    }
    return rc;
}

DWORD SffEndTrackDvdRam(DrvSffContext* ctx) {
    ctx->writeState = 6;
    return 0;
}

DWORD SffEndSessionDvdRam(DrvSffContext* ctx) {
    if (ctx->writeState == 6) ctx->writeState = 8;
    // A cache that could not be flushed leaves written blocks unrecorded: that is reported.
    const DWORD rc = SffCmdSyncCache(&ctx->command, 0, 0, 0);
    SffSetDvdRamVerify(ctx, 1);
    return rc;
}

// ---- Formatting and quick erase -----------------------------------------------------------------

namespace {

// The format time estimate in seconds from the drive's write-speed descriptor, or from the
// capacity at the default speed when the drive has none; a reported speed of 0 counts as the
// default speed.
DWORD FormatEstimate(DrvSffContext* ctx, DWORD* estimate) {
    BYTE perf[8 + 16] = {};
    if (SffCmdGetPerformance(&ctx->command, 0x03, 0, 1, 0x03, perf) != 0) {
        BYTE capacity[8] = {};
        const DWORD rc = SffCmdReadCapacity(&ctx->command, capacity);
        if (rc) return rc;
        *estimate = ((plat::GetBe32(capacity) + 1) * 2 / kSffDvdRamDefaultSpeed) * 2;
        return 0;
    }
    const BYTE* d = perf + 8;
    const DWORD blocks2 = (plat::GetBe32(d + 4) + 1) * 2;
    DWORD read = plat::GetBe32(d + 8), write = plat::GetBe32(d + 12);
    if (read == 0) read = kSffDvdRamDefaultSpeed;
    if (write == 0) write = kSffDvdRamDefaultSpeed;
    *estimate = blocks2 / write + blocks2 / read;
    return 0;
}

// The full format: FORMAT UNIT with the first formattable descriptor, then a bounded wait
// that raises the progress by elapsed time against the estimate.
DWORD FullFormat(DrvSffContext* ctx, DWORD start) {
    ctx->eraseProgress = 0;
    DWORD estimate = 1;
    DWORD rc = FormatEstimate(ctx, &estimate);
    if (rc) return rc;
    estimate = estimate * 135 / 100;
    if (SffIsFormatTimeQuirk(ctx)) estimate = estimate * 12 / 10;
    // At least a second: an estimate of 0 would show the format 99 % done before it starts.
    if (estimate == 0) estimate = 1;

    BYTE list[260] = {};
    rc = SffCmdReadFormatCapacities(&ctx->command, list, 12);
    if (rc) return rc;
    DWORD total = list[3] + 4u;
    if (total > sizeof(list)) total = sizeof(list);
    rc = SffCmdReadFormatCapacities(&ctx->command, list, static_cast<WORD>(total));
    if (rc) return rc;
    const BYTE* chosen = nullptr;
    for (DWORD off = 4; off + 8 <= total; off += 8)
        if (list[off + 4] != 1 && list[off + 4] != 2) {
            chosen = list + off;
            break;
        }
    if (!chosen) return 0;  // nothing the drive offers to format

    BYTE params[12] = {0x00, 0x82, 0x00, 0x08};
    SffMemCopy(chosen, params + 4, 8);
    rc = SffCmdFormatUnit(&ctx->command, 0x11, params, sizeof(params));
    if (rc) return rc;
    for (DWORD round = 0; round < kSffDvdRamFormatMaxRounds; ++round) {
        const DWORD elapsed = (GetTickCount() - start) / 1000;
        const DWORD percent = SffPercent(estimate, elapsed);
        ctx->eraseProgress = static_cast<WORD>(percent > 99 ? 99 : percent);
        SffSleep(kSffDvdRamFormatPollMs);
        if (SffLoopTick(ctx)) return kSffErrCancelled;
        if (SffActiveProfile().ramFormatSinglePoll) {
            // One command per round; not ready polls again, anything else ends the wait.
            BYTE info[30] = {};
            rc = ctx->driveType == 152 && SffProductAt(ctx, 12, "H62N")
                     ? SffCmdReadDiscInfo(&ctx->command, info, sizeof(info))
                     : SffCmdTestUnitReady(&ctx->command);
            if (rc && SenseKey2Asc04(ctx, rc)) continue;
            return rc;
        }
        rc = SffCmdTestUnitReady(&ctx->command);
        if (rc) {
            if (SenseKey2Asc04(ctx, rc)) continue;
            return rc;
        }
        BYTE info[30] = {};
        rc = SffCmdReadDiscInfo(&ctx->command, info, sizeof(info));
        if (rc == 0 || !SenseKey2Asc04(ctx, rc)) return 0;
    }
    return rc;  // still formatting when the bound ran out: the drive's last answer
}

// The quick erase: zeroes blocks 0 to 319 and the last block, keeping a minimal ISO 9660
// descriptor pair at 16 when the medium carried one marked B2h at byte 883.
DWORD QuickErase(DrvSffContext* ctx, bool progress) {
    const DWORD kBlocks = 320;
    std::vector<BYTE> block16(2048, 0);
    SffReadBlocks(ctx, 0, 0, 0, nullptr, 2048);
    SffReadBlocks(ctx, 1, 16, 1, block16.data(), 2048);
    SffReadBlocks(ctx, 2, 0, 0, nullptr, 2048);
    BYTE capacity[8] = {};
    DWORD rc = SffCmdReadCapacity(&ctx->command, capacity);
    // Without the capacity the last block cannot be erased: the erase is refused rather than
    // reported done with that block left as it was.
    if (rc) return rc;
    const DWORD last = plat::GetBe32(capacity);
    SffSetDvdRamVerify(ctx, 1);
    const bool keepDescriptor = block16[0] == 1 && std::memcmp(block16.data() + 1, "CD001", 5) == 0 &&
                                block16[883] == 0xB2;

    // The erase runs as a one-track write of its own; the track table is left empty behind it
    // (the library sets the write description again before a write).
    SffTrackRow row{};
    row.trackKind = 1;
    row.sourceBlockSize = 2048;
    ctx->writeState = 1;
    if (progress) ctx->eraseProgress = 0;
    ctx->trackTable = &row;
    ctx->writeDescription.trackCount = 1;
    ctx->writeDescription.firstTrackNumber = 1;
    ctx->writeDescription.keepOpen = 0;

    std::vector<BYTE> zeros(16 * 2048, 0);
    rc = SffStartSessionDvdRam(ctx);
    if (rc == 0) rc = SffBeginTrackPlain(ctx);
    for (DWORD address = 0; rc == 0 && address < kBlocks; address += 16) {
        const WORD n = static_cast<WORD>(kBlocks - address < 16 ? kBlocks - address : 16);
        ctx->writeState = 5;
        if (address == 16 && keepDescriptor) {
            BYTE* b = zeros.data();
            b[0] = 0x01;
            std::memcpy(b + 1, "CD001", 5);
            b[6] = 0x01;
            b[883] = 0xB2;
            b += 2048;
            b[0] = 0xFF;
            std::memcpy(b + 1, "CD001", 5);
            b[6] = 0x01;
        }
        rc = SffWriteDvdRamAt(ctx, address, n, zeros.data());
        std::fill(zeros.begin(), zeros.begin() + 2 * 2048, 0);
        if (rc == 0 && progress) ctx->eraseProgress = static_cast<WORD>(SffPercent(kBlocks, address + n));
        if (rc == 0 && SffLoopTick(ctx)) rc = kSffErrCancelled;
    }
    if (rc == 0) {
        SffWriteDvdRamAt(ctx, last, 1, zeros.data());
        SffEndTrackDvdRam(ctx);
        rc = SffEndSessionDvdRam(ctx);
    }
    ctx->trackTable = nullptr;
    return rc;
}

}  // namespace

DWORD SffFormatDvdRam(DrvSffContext* ctx, DWORD mode, DWORD /*unused*/) {
    const DWORD start = GetTickCount();
    if (mode == 0) {
        const DWORD rc = FullFormat(ctx, start);
        if (!IsK16LDrive(ctx)) return rc;
        // This drive leaves the old data readable after its format: it is overwritten too.
        return QuickErase(ctx, false);
    }
    return QuickErase(ctx, true);
}

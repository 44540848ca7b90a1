// Reading back: blocks in the sector layout a caller asks for (earlier sessions, images)
// and the check that a run of written blocks reads. DVD and BD media go through the block
// reader, and so does a CD written in fixed packets; other CDs are read as raw sectors and cut
// to the wanted part. One drive family reads Mode 2 sectors form by form.
#include <memory>
#include <new>

#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/core/sff_packet.h"
#include "drivers/mmc/core/sff_reading.h"

namespace {

constexpr DWORD kRaw = 2352;

bool SeeksBeforeRead(const DrvSffContext* ctx) {
    return SffTypeIn(ctx->driveType, {23, 24, 59, 66, 75, 92, 98, 110, 128, 129, 144, 149, 153});
}

// DVD medium in a drive that reads DVDs (or a profile-80h medium).
DWORD DvdMediumPath(DrvSffContext* ctx) {
    DWORD dvd = 0;
    DrvSFFIsDVD(ctx, &dvd);
    return dvd ? 1 : SffIsProfile80h(ctx) ? 1 : 0;
}

// READ CD of whole raw sectors; after a failed run, block by block up to the first failure.
DWORD ReadRawRun(DrvSffContext* ctx, DWORD address, DWORD count, BYTE* raw) {
    DWORD rc = SffCmdReadCd(&ctx->command, 0, address, count, 0xF8, 0, raw);
    if (rc == 0) return 0;
    SffSleep(200);
    DrvSFFReady(ctx);
    for (DWORD i = 0; i < count; ++i) {
        rc = SffCmdReadCd(&ctx->command, 0, address + i, 1, 0xF8, 0, raw + static_cast<size_t>(i) * kRaw);
        if (rc) break;
    }
    return rc;
}

// A fixed-packet track on the medium (such a CD is read in 2048-byte blocks).
DWORD FixedPacketMedium(DrvSffContext* ctx) {
    DWORD fixed = 0;
    DrvSFFGetInfoFP(ctx, &fixed, nullptr);
    return fixed ? 1 : 0;
}

bool ReadsModeByMode(const DrvSffContext* ctx) { return ctx->driveType == 13 && SffProductAt(ctx, 12, "9"); }

// READ CD of a run in one form; after a failure, block by block up to the first failure.
DWORD ReadRunWithFallback(DrvSffContext* ctx, BYTE sectorType, BYTE fields, DWORD address, DWORD count, BYTE* out,
                          DWORD stride) {
    DWORD rc = SffCmdReadCd(&ctx->command, sectorType, address, count, fields, 0, out);
    if (rc == 0) return 0;
    SffSleep(500);
    for (DWORD i = 0; i < count; ++i) {
        rc = SffCmdReadCd(&ctx->command, sectorType, address + i, 1, fields, 0, out + static_cast<size_t>(i) * stride);
        if (rc) break;
    }
    return rc;
}

// Sub-headers a Mode 2 read keeps at a time; longer requests are read in parts of this size.
constexpr DWORD kSubHeaderRows = 50;

DWORD BlockReader(DrvSffContext* ctx, DWORD phase, DWORD address, DWORD count, BYTE* buffer, DWORD blockSize,
                  DWORD* pathFlag) {
    if (phase == 2) *pathFlag = 0;
    return SffReadBlocks(ctx, phase, address, count, buffer, blockSize);
}

}  // namespace

DWORD SffReadRawWithSubHeaders(DrvSffContext* ctx, DWORD address, DWORD count, BYTE* subHeaders, BYTE* raw) {
    SffSetBlockSize(&ctx->command, static_cast<WORD>(kRaw));
    const DWORD rc = ReadRunWithFallback(ctx, 0, 0xF8, address, count, raw, kRaw);
    for (DWORD i = 0; i < count; ++i) SffMemCopy(raw + static_cast<size_t>(i) * kRaw + 16, subHeaders + i * 8, 8);
    return rc;
}

DWORD SffReadRawSectors(DrvSffContext* ctx, DWORD phase, DWORD address, DWORD count, BYTE* buffer,
                        DWORD blockSize, DWORD layout) {
    if (!ctx) return kSffErrHostAdapter;
    if (phase != 1) return 0;
    const bool mode1 = layout == 16 || layout == 32;
    // The caller's blocks must hold what is copied into them: 2048 (Mode 1) or 2336 (Mode 2)
    // bytes, or a whole raw slot.
    if ((count && !buffer) || (blockSize != kRaw && blockSize < (mode1 ? 2048u : 2336u))) return kSffErrNoMemory;
    SffMemZero(buffer, static_cast<size_t>(blockSize) * count);
    std::unique_ptr<BYTE[]> memory(new (std::nothrow) BYTE[static_cast<size_t>(count ? count : 1) * kRaw]);
    if (!memory) return kSffErrNoMemory;
    BYTE* raw = memory.get();
    DWORD rc = 0;
    if (mode1) {
        SffSetBlockSize(&ctx->command, 2048);
        if (count) rc = ReadRunWithFallback(ctx, 0x08, 0x10, address, count, raw, 2048);
        for (DWORD i = 0; i < count; ++i) {
            BYTE* to = buffer + static_cast<size_t>(i) * blockSize + (blockSize == kRaw ? 16 : 0);
            SffMemCopy(raw + static_cast<size_t>(i) * 2048, to, 2048);
        }
        return rc;
    }
    BYTE subHeaders[kSubHeaderRows * 8];
    for (DWORD done = 0; done < count; done += kSubHeaderRows) {
        const DWORD part = count - done < kSubHeaderRows ? count - done : kSubHeaderRows;
        rc = SffReadRawWithSubHeaders(ctx, address + done, part, subHeaders, raw);
        if (rc) return rc;
        SffSetBlockSize(&ctx->command, 2336);
        for (DWORD run = 0; run < part;) {
            const bool form2 = subHeaders[run * 8 + 2] & 0x20;
            DWORD n = 1;
            while (run + n < part && ((subHeaders[(run + n) * 8 + 2] & 0x20) != 0) == form2) ++n;
            const BYTE type = form2 ? 0x14 : 0x10;
            rc = SffCmdReadCd(&ctx->command, type, address + done + run, n, 0x58, 0, raw);
            if (rc) {
                SffSleep(500);
                rc = SffCmdReadCd(&ctx->command, type, address + done + run, n, 0x58, 0, raw);
            }
            for (DWORD i = 0; i < n; ++i) {
                BYTE* to = buffer + static_cast<size_t>(done + run + i) * blockSize + (blockSize == kRaw ? 16 : 0);
                SffMemCopy(raw + static_cast<size_t>(i) * 2336, to, 2336);
            }
            run += n;
        }
    }
    return rc;
}

DWORD DrvSFFReadEx(DrvSffContext* ctx, DWORD phase, DWORD address, DWORD count, BYTE* buffer, DWORD blockSize,
                   DWORD layout) {
    if (!ctx) return kSffErrHostAdapter;
    if (ReadsModeByMode(ctx)) return SffReadRawSectors(ctx, phase, address, count, buffer, blockSize, layout);
    if (SffActiveProfile().bdWriting) {
        // The BD recorder build asks every drive whether the medium is a BD and keeps the answer
        // in the session's BD flag: a BD is read block by block until the next opening call.
        if (phase == 0) {
            DWORD bd = 0;
            DrvSFFIsBD(ctx, &bd);
            ctx->bdMedium = bd ? 1 : 0;
            if (bd) ctx->capability40000 = SffReadsDvd(ctx);
        }
        if (ctx->bdMedium) return SffReadBlocks(ctx, phase, address, count, buffer, blockSize);
    }
    if (phase == 0) {
        ctx->bdReadPath = 0;
        if (SffActiveProfile().bdMedia && !SffActiveProfile().bdWriting && SffIsBdDrive(ctx)) {
            DWORD bd = 0;
            DrvSFFIsBD(ctx, &bd);
            ctx->bdReadPath = bd ? 1 : 0;
        }
    }
    if (ctx->bdReadPath) return BlockReader(ctx, phase, address, count, buffer, blockSize, &ctx->bdReadPath);
    if (phase == 0) {
        ctx->capability40000 = SffReadsDvd(ctx);
        ctx->dvdReadPath = (SffIsDvdWriterType(ctx) || ctx->capability40000) ? DvdMediumPath(ctx) : 0;
        if (!ctx->dvdReadPath) ctx->dvdReadPath = FixedPacketMedium(ctx);
    }
    if (ctx->dvdReadPath) return BlockReader(ctx, phase, address, count, buffer, blockSize, &ctx->dvdReadPath);

    if (phase == 0) {
        if (SeeksBeforeRead(ctx)) ctx->seekBeforeRead = 1;
        return DrvSFFSetIOBlockSize(ctx, static_cast<WORD>(kRaw));
    }
    if (phase == 2) {
        if (ctx->command.sixByteForms) DrvSFFSetIOBlockSize(ctx, 2048);
        return 0;
    }
    if (phase != 1) return 0;
    if (SeeksBeforeRead(ctx) && ctx->seekBeforeRead) {
        SffCmdSeek(&ctx->command, address);
        ctx->seekBeforeRead = 0;
    }
    const DWORD n = count & 0xFFFF;
    if (n == 0) return 0;
    const DWORD skip = (layout == 16 || layout == 32) ? 16 : blockSize == 2048 ? 24 : 16;
    // A block larger than what follows the skip would be cut from past the raw sector.
    if (!buffer || blockSize == 0 || (blockSize != kRaw && blockSize > kRaw - skip)) return kSffErrNoMemory;
    // Zeroed: sectors a failed read leaves out reach the caller as zeros, not as old memory.
    std::unique_ptr<BYTE[]> raw(new (std::nothrow) BYTE[static_cast<size_t>(n) * kRaw]());
    if (!raw) return kSffErrNoMemory;
    const DWORD rc = ReadRawRun(ctx, address, n, raw.get());
    if (blockSize == kRaw) SffMemCopy(raw.get(), buffer, static_cast<size_t>(n) * kRaw);
    else SffRepackSectors(raw.get(), kRaw, n, buffer, blockSize, skip);
    return rc;
}

DWORD DrvSFFVerify(DrvSffContext* ctx, DWORD address, DWORD count) {
    if (!ctx) return kSffErrHostAdapter;
    if (count == 0) {
        ctx->dvdReadPath = SffIsDvdWriterType(ctx) ? DvdMediumPath(ctx) : 0;
        // With a BD path every drive verifies a BD by reading its blocks back, as a DVD.
        if (!ctx->dvdReadPath && SffActiveProfile().bdWriting) {
            DWORD bd = 0;
            DrvSFFIsBD(ctx, &bd);
            ctx->dvdReadPath = bd ? 1 : 0;
        }
        if (!ctx->dvdReadPath) ctx->dvdReadPath = FixedPacketMedium(ctx);
    }
    // The run is read into the library's work buffer, which must hold it.
    const DWORD blockBytes = ctx->dvdReadPath ? 2048 : kRaw;
    if (count && (!ctx->workBuffer || static_cast<unsigned long long>(count) * blockBytes > ctx->workBufferSize))
        return kSffErrNoMemory;
    if (ctx->dvdReadPath) {
        SffReadBlocks(ctx, 0, address, count, ctx->workBuffer, 2048);
        const DWORD rc = SffReadBlocks(ctx, 1, address, count, ctx->workBuffer, 2048);
        SffReadBlocks(ctx, 2, address, count, ctx->workBuffer, 2048);
        return rc;
    }
    if (SffTypeIn(ctx->driveType, {21, 34, 37})) return count == 0 ? 0 : SffCmdVerify12(&ctx->command, address, count);
    if (count == 0) return DrvSFFSetIOBlockSize(ctx, static_cast<WORD>(kRaw));
    DWORD rc = SffCmdReadCd(&ctx->command, 0, address, count, 0xF8, 0, ctx->workBuffer);
    if (rc == 0) return 0;
    SffSleep(500);
    for (DWORD i = 0; i < count; ++i) {
        SffSleep(500);
        rc = SffCmdReadCd(&ctx->command, 0, address + i, 1, 0xF8, 0, ctx->workBuffer);
        if (rc) {
            SffSleep(500);
            return rc;
        }
    }
    return 0;
}

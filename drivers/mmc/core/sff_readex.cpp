// Reading back: blocks in the sector layout a caller asks for (earlier sessions, images)
// and the check that a run of written blocks reads. DVD and BD media go through the block
// reader; CDs are read as raw sectors and cut to the wanted part.
#include <memory>
#include <new>

#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_dvdwrite.h"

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

DWORD BlockReader(DrvSffContext* ctx, DWORD phase, DWORD address, DWORD count, BYTE* buffer, DWORD blockSize,
                  DWORD* pathFlag) {
    if (phase == 2) *pathFlag = 0;
    return SffReadBlocks(ctx, phase, address, count, buffer, blockSize);
}

}  // namespace

DWORD DrvSFFReadEx(DrvSffContext* ctx, DWORD phase, DWORD address, DWORD count, BYTE* buffer, DWORD blockSize,
                   DWORD layout) {
    if (!ctx) return kSffErrHostAdapter;
    if (phase == 0) {
        ctx->bdReadPath = 0;
        if (SffIsBdDrive(ctx)) {
            DWORD bd = 0;
            DrvSFFIsBD(ctx, &bd);
            ctx->bdReadPath = bd ? 1 : 0;
        }
    }
    if (ctx->bdReadPath) return BlockReader(ctx, phase, address, count, buffer, blockSize, &ctx->bdReadPath);
    if (phase == 0) {
        ctx->capability40000 = SffReadsDvd(ctx);
        // Fixed-packet CD media are not looked for: they take the CD path.
        ctx->dvdReadPath = (SffIsDvdWriterType(ctx) || ctx->capability40000) ? DvdMediumPath(ctx) : 0;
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
    std::unique_ptr<BYTE[]> raw(new (std::nothrow) BYTE[static_cast<size_t>(n) * kRaw]);
    if (!raw) return kSffErrNoMemory;
    const DWORD rc = ReadRawRun(ctx, address, n, raw.get());
    if (blockSize == kRaw) SffMemCopy(raw.get(), buffer, static_cast<size_t>(n) * kRaw);
    else SffRepackSectors(raw.get(), kRaw, n, buffer, blockSize, skip);
    return rc;
}

DWORD DrvSFFVerify(DrvSffContext* ctx, DWORD address, DWORD count) {
    if (!ctx) return kSffErrHostAdapter;
    // The run is read into the library's work buffer, which must hold it.
    const DWORD blockBytes = SffIsDvdWriterType(ctx) && ctx->dvdReadPath ? 2048 : kRaw;
    if (count && (!ctx->workBuffer || static_cast<unsigned long long>(count) * blockBytes > ctx->workBufferSize))
        return kSffErrNoMemory;
    if (SffIsDvdWriterType(ctx)) {
        if (count == 0) ctx->dvdReadPath = DvdMediumPath(ctx);
        if (ctx->dvdReadPath) {
            SffReadBlocks(ctx, 0, address, count, ctx->workBuffer, 2048);
            const DWORD rc = SffReadBlocks(ctx, 1, address, count, ctx->workBuffer, 2048);
            SffReadBlocks(ctx, 2, address, count, ctx->workBuffer, 2048);
            return rc;
        }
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

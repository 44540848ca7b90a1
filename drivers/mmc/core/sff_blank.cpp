// Blanking of rewritable media: a CD-RW and a DVD-RW by BLANK (or the erase command AFh),
// a DVD+RW by the DVD+ formatter, a DVD-RAM by its formatter or quick erase, with the
// erasing speed, the write-parameters preparation some drives need and the bounded
// completion wait.
#include "drivers/mmc/core/sff_bdwrite.h"
#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_dvdram.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/core/sff_reading.h"

namespace {

// Drive types that blank without the write-parameters preparation.
bool SkipsPrepare(const DrvSffContext* ctx) {
    if (ctx->driveType == 111) return !SffProductAt(ctx, 10, "880");
    return SffTypeIn(ctx->driveType, {0, 1, 2, 4, 5, 8, 16, 27, 35, 45, 46, 51, 73, 104});
}

}  // namespace

DWORD SffSetBlankSpeed(DrvSffContext* ctx) {
    SffDriveInfo3 info{};
    DrvSFFGetDriveInfo3(ctx, &info);
    if (!(info.capsB & 0x40)) return DrvSFFSetSpeed(ctx, 255);
    // The highest write speed of the drive (its bit is its speed code), adapted to the
    // loaded medium.
    DWORD code = 255;
    for (int bit = 31; bit >= 0; --bit)
        if (info.writeSpeeds & (1u << bit)) {
            code = 1u << bit;
            break;
        }
    DWORD answer = 255;
    DrvSFFMediaAdaptability(ctx, code, &answer);
    return DrvSFFSetSpeed(ctx, answer);
}

DWORD DrvSFFBlank(DrvSffContext* ctx, DWORD type, DWORD address) {
    if (!ctx) return kSffErrHostAdapter;
    if (SffActiveProfile().bdWriting) {
        DWORD bd = 0;
        if (DrvSFFIsBD(ctx, &bd) == 0 && bd && SffCurrentProfile(ctx) == 0x43) return SffBlankBdRe(ctx, type);
    }
    DWORD dvd = 0;
    if (SffIsDvdWriterType(ctx) && DrvSFFIsDVD(ctx, &dvd) == 0 && dvd) {
        WORD profile = 0;
        DrvSFFGetProfile(ctx, &profile);
        if (profile == 0x12) return SffFormatDvdRam(ctx, type, address);
        if (profile == 0x1A || profile == 0x1B) {
            SffDriveInfo3 info{};
            DrvSFFGetDriveInfo3(ctx, &info);
            if (!((info.capsC & 0x20000u) && (type == 0 || type == 16))) return SffBlankDvdPlus(ctx, type);
        } else {
            SffSetStreamingDefault(ctx);
        }
    }
    SffSetBlankSpeed(ctx);
    if (!SkipsPrepare(ctx)) SffPrepareBlank(ctx);
    DWORD rc = type == 24 ? SffCmdBlankAux(&ctx->command)
                          : SffCmdBlank(&ctx->command, static_cast<BYTE>((type & 0xFF) | 0x10), address);
    if (rc == 0) {
        rc = SffWaitUntilDone(ctx, 2);
        if (rc == 0) DrvSFFSetSpeed(ctx, 255);
    }
    if (ctx->driveType == 97 && SffProductAt(ctx, 8, "-A")) {
        DrvSFFCtlEjectButton(ctx, 0);
        DrvSFFEject(ctx);
    }
    return rc;
}

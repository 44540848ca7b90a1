// Incremental recording of blank DVD-RW media and the closing of a DVD-R/RW that an earlier
// run left open.
#include "drivers/mmc/core/sff_driver.h"
#include "drivers/mmc/core/sff_dvdwrite.h"

DWORD DrvSFFSetIncRec(DrvSffContext* ctx, DWORD value) {
    // The appendable DVD-R test reads the flag when the next session starts.
    if (ctx) ctx->blankRwAsR = value;
    return 0;
}

DWORD DrvSFFCloseDisc(DrvSffContext* ctx) {
    if (!ctx || !SffIsDvdWriterType(ctx)) return 0;
    DWORD dvd = 0;
    DrvSFFIsDVD(ctx, &dvd);
    if (!dvd) return 0;
    WORD profile = 0;
    DrvSFFGetProfile(ctx, &profile);
    if (profile != 0x11 && profile != 0x14) return 0;  // sequential DVD-R and DVD-RW only
    if (SffSetWriteParamsDvdMinus(ctx)) return 0;
    BYTE info[30] = {};
    if (SffReadDiscInfo(ctx, sizeof(info), info)) return 0;
    const BYTE lastTrack = info[6];  // last track of the last session (low byte)
    if (lastTrack == 0) return 0;
    ctx->trackNumber = lastTrack;
    // Both closes wait with the bounded DVD wait; one that gives up is a failure here.
    if (SffEndTrackDvdRAppend(ctx)) return 0;
    return SffEndSessionDvdRAppend(ctx) == 0 ? 1 : 0;
}

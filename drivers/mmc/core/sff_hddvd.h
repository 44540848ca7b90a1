// HD DVD writing by family (HD DVD-R, HD DVD-RW, HD DVD-R DL), the HD DVD speed table and
// the HD DVD speed operations.
#pragma once

#include "drivers/mmc/core/sff_driver.h"

// A speed list of the HD DVD table: a count and up to 8 speeds in kB/s (4568 = HD DVD 1x).
struct SffHdDvdSpeedList {
    DWORD count;
    DWORD speeds[8];
};
// One row of the HD DVD speed table, 132 bytes: the product identification, the drive type
// and three speed lists, of which only the first is read.
struct SffHdDvdRow {
    char product[20];
    DWORD driveType;
    SffHdDvdSpeedList lists[3];
};
static_assert(sizeof(SffHdDvdRow) == 132);

const SffHdDvdRow* SffFindHdDvdRow(const DrvSffContext* ctx);
DWORD SffGetHdDvdWriteSpeeds(DrvSffContext* ctx, SffHdDvdSpeedList* list);
DWORD SffGetCapsWriteSpeedsHdDvd(DrvSffContext* ctx, SffHdDvdSpeedList* list);
DWORD SffMergeHdDvdRowSpeeds(DrvSffContext* ctx, SffHdDvdSpeedList* list, const SffHdDvdRow* row);
DWORD SffSetStreamingHdDvd(DrvSffContext* ctx, DWORD speed, DWORD start, DWORD end);
DWORD SffSetWriteParamsHdDvd(DrvSffContext* ctx);
DWORD SffBeginTrackHdDvdR(DrvSffContext* ctx);
DWORD SffWriteBlocksHdDvdR(DrvSffContext* ctx, WORD count, BYTE* buffer);
DWORD SffEndSessionHdDvdR(DrvSffContext* ctx);
// 1 when a failed final close (result `rc`) on the type-166 "L902A" recorder left the disc complete.
DWORD SffIsCompletedAfterCloseQuirk(DrvSffContext* ctx, DWORD rc);
DWORD SffStartSessionHdDvdRw(DrvSffContext* ctx);
DWORD SffQuickFormatHdDvdRw(DrvSffContext* ctx);
DWORD SffFormatHdDvdRW(DrvSffContext* ctx);
DWORD SffWriteBlocksHdDvdRw(DrvSffContext* ctx, WORD count, BYTE* buffer);
DWORD SffEndSessionHdDvdRw(DrvSffContext* ctx);
// The layer boundary an HD DVD-R DL session start sends for a track of `length` blocks.
DWORD SffHdDvdLayerBoundary(DWORD length);
DWORD SffStartSessionHdDvdRDL(DrvSffContext* ctx);
DWORD SffEndSessionHdDvdRDL(DrvSffContext* ctx);

// Ordinals 180-184 (183 is DrvSFFSetDVDPerf under the HD DVD name).
DWORD DrvSFFIsHDDVD(DrvSffContext* ctx, DWORD* out);
DWORD DrvSFFGetHDDVDPerfNum(DrvSffContext* ctx, DWORD* out);
DWORD DrvSFFGetHDDVDPerf(DrvSffContext* ctx, DWORD index, DWORD* out);
DWORD DrvSFFMediaAdaptabilityHDDVD(DrvSffContext* ctx, DWORD speed, DWORD* inout);

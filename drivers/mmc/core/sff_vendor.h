// Vendor features of the recorders: the link counter of the underrun protection, recording
// modes, the automatic write strategy, the battery and disc labels.
#pragma once

#include "drivers/mmc/core/sff_driver.h"

// The link count of the drive's kind added to linkCounter at the end of a track or session
// (SffVendorFinalize once the drive is known to count links); always 0.
DWORD SffAddLinkCount(DrvSffContext* ctx, DWORD perTrack, DWORD atSessionEnd);
// Adds the link count of vendor page 30h to *counter; the MODE SENSE result.
DWORD SffVendorQuery(DrvSffContext* ctx, DWORD* counter);

DWORD DrvSFFJustLinkCounter(DrvSffContext* ctx, DWORD* count);
DWORD DrvSFFGetBatteryInfo(DrvSffContext* ctx, DWORD mode, DWORD speedCode, DWORD* charging, WORD* percent,
                           WORD* value2, WORD* value3, WORD* value4);
DWORD DrvSFFGetBUEFImage(DrvSffContext* ctx);
DWORD DrvSFFGetTatooArea(DrvSffContext* ctx, DWORD* first, DWORD* last);
// `image` holds the label rings from ring 250 on, 3744 bytes a ring.
DWORD DrvSFFWriteTatoo(DrvSffContext* ctx, const BYTE* image);
DWORD DrvSFFWriteTatooWait(DrvSffContext* ctx, DWORD* done);
DWORD DrvSFFGetAutoStorategy(DrvSffContext* ctx, DWORD* on);
DWORD DrvSFFSetAutoStorategy(DrvSffContext* ctx, DWORD on);

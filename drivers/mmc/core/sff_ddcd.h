// The DDCD path: a double-density CD in the DDCD recorder (drive type 45) is written by the
// steps here in place of the track-at-once and disc-at-once CD steps.
#pragma once

#include "drivers/mmc/core/sff_driver.h"

// Ordinal 84: *out = 8 when the medium is a DDCD (ATIP byte 4 bit 08h), else 0.
DWORD DrvSFFIsDDCD(DrvSffContext* ctx, DWORD* out);
// True when the later writing operations take the DDCD steps.
bool SffOnDdcdPath(const DrvSffContext* ctx);
// True when drive type 45 holds a DDCD medium (set the routing flag and start the session
// into `rc`); false for every other drive or medium.
bool SffStartDdcdSessionIfDdcd(DrvSffContext* ctx, DWORD* rc);

DWORD SffBeginSession(DrvSffContext* ctx);
DWORD SffBeginTrack(DrvSffContext* ctx);
DWORD SffSetDdcdWriteParams(DrvSffContext* ctx, int trackIndex);
BYTE* SffPackTrackData(DrvSffContext* ctx, WORD count, BYTE* buffer);
DWORD SffWriteDdcdBlocks(DrvSffContext* ctx, WORD count, BYTE* buffer);
DWORD SffFinishTrack(DrvSffContext* ctx);
DWORD SffFinishSession(DrvSffContext* ctx);
DWORD SffGetCdFreeBlocks(DrvSffContext* ctx, DWORD* out);

// mmccommon writing, reading, verifying, blanking and fixed-packet formatting: this build's
// operations by ordinal where they differ from the core's, and the pieces its tests reach.
#pragma once

#include "drivers/mmc/mmccommon/generic.h"

namespace mmccommon {

// Writing (5-9 track at once, 38-42 disc at once) and recovery (21).
DWORD DrvSFFStartSession(DrvSffContext* ctx);
DWORD DrvSFFWriteNewTrack(DrvSffContext* ctx);
DWORD DrvSFFWriteContinue(DrvSffContext* ctx, WORD blocks, BYTE* data);
DWORD DrvSFFEndTrack(DrvSffContext* ctx);
DWORD DrvSFFEndSession(DrvSffContext* ctx);
DWORD DrvSFFStartSessionDO(DrvSffContext* ctx);
DWORD DrvSFFWriteNewTrackDO(DrvSffContext* ctx);
DWORD DrvSFFWriteContinueDO(DrvSffContext* ctx, WORD blocks, BYTE* data);
DWORD DrvSFFEndTrackDO(DrvSffContext* ctx);
DWORD DrvSFFEndSessionDO(DrvSffContext* ctx);
DWORD DrvSFFRecover(DrvSffContext* ctx);

// The CD write parameters pages of track at once, session at once and raw writing, and the
// reset after a track-at-once session (test write on, off, on).
DWORD SffSetupTrackWriteParams(DrvSffContext* ctx, DWORD index);
DWORD SffSetupSessionWriteParams(DrvSffContext* ctx);
DWORD SffSetupRawWriteParams(DrvSffContext* ctx, DWORD cdText);
void SffResetWriteParams(DrvSffContext* ctx);
// The CD completion wait: mode 2 calls no loop callback. Bounded; the last not-ready answer is
// returned at the bound.
DWORD SffWaitUntilDone(DrvSffContext* ctx, DWORD mode);
// The cue sheet of the session: the first-try form carries the tracks' controls and data forms
// on the lead-in and lead-out, the retry form 0 and 01h.
DWORD SendCueSheet(DrvSffContext* ctx, DWORD firstTry, DWORD cdText, LONG start);
DWORD WriteLeadInText(DrvSffContext* ctx);

// Reading, verifying, blanking and formatting (26, 45, 34, 46, 148, 146).
DWORD DrvSFFReadCDDA(DrvSffContext* ctx, DWORD first, DWORD address, WORD count, BYTE* buffer);
DWORD DrvSFFReadEx(DrvSffContext* ctx, DWORD op, DWORD address, DWORD count, BYTE* buffer, DWORD blockSize,
                   DWORD sectorType);
DWORD DrvSFFVerify(DrvSffContext* ctx, DWORD address, DWORD count);
DWORD DrvSFFBlank(DrvSffContext* ctx, DWORD type, DWORD address);
DWORD SffPrepareBlank(DrvSffContext* ctx);
DWORD SffBlankDvdPlus(DrvSffContext* ctx, DWORD type, DWORD address);
DWORD SffBlankDvdRam(DrvSffContext* ctx, DWORD type, DWORD address);
DWORD DrvSFFFormatFP(DrvSffContext* ctx, DWORD packetSize, BYTE blockType);
DWORD SffSetFixedPacketParams(DrvSffContext* ctx, BYTE blockType, DWORD packetSize);
DWORD DrvSFFEndTrackFP(DrvSffContext* ctx);

}  // namespace mmccommon

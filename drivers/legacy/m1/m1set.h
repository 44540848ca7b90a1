// The MATSHITA CW-7501 command set: no block conversion (the sync and header of 2352-byte
// data blocks are stripped), track-at-once writing started per track by E2h and written with
// WRITE(6) at the drive's own next address, disc-at-once writing by a cue sheet sent with E6h,
// disc and track information from E9h and READ TOC.
#pragma once

#include "drivers/legacy/c1/c1set.h"

namespace m1 {
// The disc capacity record of E9h.
struct DiscCapacity {
    DWORD total;
    DWORD free;
    LONG nextWritable;
    DWORD blank;
};
DWORD M1ReadDiscCapacity(DrvSffContext* ctx, bool allArea, DiscCapacity* capacity);
// WRITE(6) (WRITE(10) above address 65535 or 255 blocks).
DWORD M1CmdWrite6(SffCommandBlock* b, DWORD address, DWORD count, void* data);
// The disc-at-once cue sheet into `sheet` (8 x entries bytes); its length.
DWORD M1BuildCueSheet(DrvSffContext* ctx, BYTE* sheet);
DWORD M1CueEntryCount(const DrvSffContext* ctx);
extern const c1::MessageLayout kM1Messages;
}  // namespace m1

DWORD DrvM1Init(DrvSffContext* ctx);
DWORD DrvM1GetDriveInfo(DrvSffContext* ctx, BYTE* record);
DWORD DrvM1Ready(DrvSffContext* ctx);
DWORD DrvM1StartSession(DrvSffContext* ctx);
DWORD DrvM1WriteNewTrack(DrvSffContext* ctx);
DWORD DrvM1WriteContinue(DrvSffContext* ctx, WORD count, BYTE* data);
DWORD DrvM1EndTrack(DrvSffContext* ctx);
DWORD DrvM1EndSession(DrvSffContext* ctx);
DWORD DrvM1GetAllArea(DrvSffContext* ctx, DWORD* blocks);
DWORD DrvM1GetFreeArea(DrvSffContext* ctx, DWORD* blocks);
DWORD DrvM1GetMediaInfo(DrvSffContext* ctx, SffMediaInfo* record);
DWORD DrvM1GetTrackInfo(DrvSffContext* ctx, WORD track, SffTrackInfo* record);
DWORD DrvM1GetNumSession(DrvSffContext* ctx, WORD* count);
DWORD DrvM1GetNumTrack(DrvSffContext* ctx, WORD* count);
DWORD DrvM1Read(DrvSffContext* ctx, DWORD address, WORD count, BYTE* buffer);
DWORD DrvM1GetIOBlockSize(DrvSffContext* ctx, WORD* size);
DWORD DrvM1SetIOBlockSize(DrvSffContext* ctx, WORD size);
DWORD DrvM1SetSpeed(DrvSffContext* ctx, DWORD speedCode);
DWORD DrvM1GetFirstWriteAddress(DrvSffContext* ctx, DWORD* address);
DWORD DrvM1Recover(DrvSffContext* ctx);
DWORD DrvM1Eject(DrvSffContext* ctx);
DWORD DrvM1CtlEjectButton(DrvSffContext* ctx, DWORD lock);
DWORD DrvM1GetErrMsgStr(DrvSffContext* ctx, const SffErrorRecord* record, char* message,
                        char* advice);
DWORD DrvM1GetFirstTrackNo(DrvSffContext* ctx, WORD* first, WORD* last);
DWORD DrvM1ReadCDDA(DrvSffContext* ctx, DWORD phase, DWORD address, WORD count, BYTE* buffer);
DWORD DrvM1GetTrackInfo2(DrvSffContext* ctx, WORD track, SffTrackInfo3* record);
DWORD DrvM1GetMediaInfo2(DrvSffContext* ctx, SffMediaInfo2* record);
DWORD DrvM1Verify(DrvSffContext* ctx, DWORD address, DWORD count);
DWORD DrvM1GetDriveSupportSpeed(DrvSffContext* ctx, DWORD* writeSpeeds, DWORD* readSpeeds);
DWORD DrvM1StartSessionDO(DrvSffContext* ctx);
DWORD DrvM1WriteNewTrackDO(DrvSffContext* ctx);
DWORD DrvM1WriteContinueDO(DrvSffContext* ctx, WORD count, BYTE* data);
DWORD DrvM1EndTrackDO(DrvSffContext* ctx);
DWORD DrvM1EndSessionDO(DrvSffContext* ctx);
DWORD DrvM1GetFreeAreaMultiSes(DrvSffContext* ctx, DWORD* blocks);
DWORD DrvM1ReadEx(DrvSffContext* ctx, DWORD phase, DWORD address, DWORD count, BYTE* buffer,
                  DWORD hostBlockSize, DWORD sectorType);
DWORD DrvM1GetDriveInfo3(DrvSffContext* ctx, BYTE* record);
DWORD DrvM1GetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* record);
DWORD DrvM1GetTrackInfo3(DrvSffContext* ctx, WORD track, SffTrackInfo3* record);
DWORD DrvM1Diagnostic(DrvSffContext* ctx, BYTE* out);
DWORD DrvM1GetRealTrackLength(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD first, DWORD last,
                              DWORD* length);
DWORD DrvM1IsPacket(DrvSffContext* ctx, WORD* out);
DWORD DrvM1IsRW(DrvSffContext* ctx, WORD* out);

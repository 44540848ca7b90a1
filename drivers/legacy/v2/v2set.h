// The JVC writers (XR-W2040/XR-W2042 and XR-W2010) on the C1 command set: their own block
// formats (density per Mode 2 form) and speeds, a track layout sent once at session start,
// Mode 2 Form 1/Form 2 switching inside a track, the free-area rule, and the operations of
// the XR-W2040/2042 (V4) that use READ DISC INFORMATION and BLANK. Everything else is the C1
// operation of the same ordinal.
#pragma once

#include "drivers/legacy/c1/c1set.h"

namespace v2 {
DWORD V2SetBlockFormat(DrvSffContext* ctx, BYTE density, DWORD length);
// 0: audio (04h, 2352), 1: Mode 1 (01h, 2048), 2 or 3: Form 1 (83h, 2336), 4: Form 2 (82h, 2336).
DWORD V2SetTrackBlockFormat(DrvSffContext* ctx, DWORD selector);
DWORD V2SetReadBlockSize(DrvSffContext* ctx, DWORD size);
DWORD V2SetWriteSpeed(DrvSffContext* ctx, DWORD speedCode);
DWORD V2GetFreeArea(DrvSffContext* ctx, DWORD* blocks);
extern const c1::MessageLayout kV4Messages;
extern const c1::MessageLayout kV2bMessages;
// Bound of Blank's readiness polls (1 s apart).
inline constexpr DWORD kV4BlankPolls = 5400;
}  // namespace v2

DWORD DrvV2StartSession(DrvSffContext* ctx);
DWORD DrvV2WriteNewTrack(DrvSffContext* ctx);
DWORD DrvV2WriteContinue(DrvSffContext* ctx, WORD count, BYTE* data);
DWORD DrvV2EndTrack(DrvSffContext* ctx);
DWORD DrvV2EndSession(DrvSffContext* ctx);
DWORD DrvV2StartSessionDO(DrvSffContext* ctx);
DWORD DrvV2WriteNewTrackDO(DrvSffContext* ctx);
DWORD DrvV2WriteContinueDO(DrvSffContext* ctx, WORD count, BYTE* data);
DWORD DrvV2EndSessionDO(DrvSffContext* ctx);
DWORD DrvV2GetAllArea(DrvSffContext* ctx, DWORD* blocks);
DWORD DrvV2GetFreeArea(DrvSffContext* ctx, DWORD* blocks);
DWORD DrvV2GetFreeAreaMultiSes(DrvSffContext* ctx, DWORD* blocks);
DWORD DrvV2GetNumSession(DrvSffContext* ctx, WORD* count);
DWORD DrvV2Verify(DrvSffContext* ctx, DWORD address, DWORD count);
DWORD DrvV2ReadCDDA(DrvSffContext* ctx, DWORD phase, DWORD address, WORD count, BYTE* buffer);
DWORD DrvV2ReadEx(DrvSffContext* ctx, DWORD phase, DWORD address, DWORD count, BYTE* buffer,
                  DWORD hostBlockSize, DWORD sectorType);
DWORD DrvV2GetRealTrackLength(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD first, DWORD last,
                              DWORD* length);
DWORD DrvV2GetTrackInfo(DrvSffContext* ctx, WORD track, SffTrackInfo* record);
DWORD DrvV2GetTrackInfo2(DrvSffContext* ctx, WORD track, SffTrackInfo3* record);
DWORD DrvV2SetSpeed(DrvSffContext* ctx, DWORD speedCode);

// XR-W2040/2042.
DWORD DrvV4GetDriveInfo(DrvSffContext* ctx, BYTE* record);
DWORD DrvV4GetDriveInfo3(DrvSffContext* ctx, BYTE* record);
DWORD DrvV4GetDriveSupportSpeed(DrvSffContext* ctx, DWORD* writeSpeeds, DWORD* readSpeeds);
DWORD DrvV4SetSpeed(DrvSffContext* ctx, DWORD speedCode);
DWORD DrvV4GetFreeArea(DrvSffContext* ctx, DWORD* blocks);
DWORD DrvV4GetMediaInfo(DrvSffContext* ctx, SffMediaInfo* record);
DWORD DrvV4GetMediaInfo2(DrvSffContext* ctx, SffMediaInfo2* record);
DWORD DrvV4GetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* record);
DWORD DrvV4IsPacket(DrvSffContext* ctx, WORD* out);
DWORD DrvV4IsRW(DrvSffContext* ctx, WORD* out);
DWORD DrvV4Blank(DrvSffContext* ctx, DWORD type, DWORD address);
DWORD DrvV4GetErrMsgStr(DrvSffContext* ctx, const SffErrorRecord* record, char* message,
                        char* advice);

// XR-W2010.
DWORD DrvV2bGetDriveInfo(DrvSffContext* ctx, BYTE* record);
DWORD DrvV2bGetDriveInfo3(DrvSffContext* ctx, BYTE* record);
DWORD DrvV2bGetDriveSupportSpeed(DrvSffContext* ctx, DWORD* writeSpeeds, DWORD* readSpeeds);
DWORD DrvV2bIsPacket(DrvSffContext* ctx, WORD* out);
DWORD DrvV2bGetErrMsgStr(DrvSffContext* ctx, const SffErrorRecord* record, char* message,
                         char* advice);

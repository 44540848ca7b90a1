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

LEGACY_OPERATIONS(V2, StartSession, WriteNewTrack, WriteContinue, EndTrack, EndSession,
                  StartSessionDO, WriteNewTrackDO, WriteContinueDO, EndSessionDO, GetAllArea,
                  GetFreeArea, GetFreeAreaMultiSes, GetNumSession, Verify, ReadCDDA, ReadEx,
                  GetRealTrackLength, GetTrackInfo, GetTrackInfo2, SetSpeed)

// XR-W2040/2042.
LEGACY_OPERATIONS(V4, GetDriveInfo, GetDriveInfo3, GetDriveSupportSpeed, SetSpeed, GetFreeArea,
                  GetMediaInfo, GetMediaInfo2, GetMediaInfo3, IsPacket, IsRW, Blank, GetErrMsgStr)

// XR-W2010.
LEGACY_OPERATIONS(V2b, GetDriveInfo, GetDriveInfo3, GetDriveSupportSpeed, IsPacket, GetErrMsgStr)

// The T1 command set: the T.YUDEN CD-WO EW-50 and SANYO CD-WO CRD-R24S. Vendor commands E2h
// (first writable address), E5h (track information), E6h (write track), E9h (fixation), EDh
// (session table) and EEh (lead-area sizes), vendor pages 22h (catalogue number) and 23h
// (speed, test writing); in disc-at-once mode the host writes the lead-in, the pre-gaps
// and the lead-out as encoded raw sectors.
#pragma once

#include "drivers/core/sff_records.h"
#include "drivers/legacy/frame/legacy_frame.h"

namespace legacy {
extern const SenseRule kT1SenseRules[];
extern const size_t kT1SenseRuleCount;
extern const Profile kT1Profile;
}  // namespace legacy

DWORD DrvT1Init(DrvSffContext* ctx);
DWORD DrvT1GetDriveInfo(DrvSffContext* ctx, BYTE* record);
DWORD DrvT1Ready(DrvSffContext* ctx);
DWORD DrvT1StartSession(DrvSffContext* ctx);
DWORD DrvT1WriteNewTrack(DrvSffContext* ctx);
DWORD DrvT1WriteContinue(DrvSffContext* ctx, WORD blocks, BYTE* data);
DWORD DrvT1EndTrack(DrvSffContext* ctx);
DWORD DrvT1EndSession(DrvSffContext* ctx);
DWORD DrvT1GetAllArea(DrvSffContext* ctx, DWORD* blocks);
DWORD DrvT1GetFreeArea(DrvSffContext* ctx, DWORD* blocks);
DWORD DrvT1GetMediaInfo(DrvSffContext* ctx, SffMediaInfo* record);
DWORD DrvT1GetTrackInfo(DrvSffContext* ctx, WORD track, SffTrackInfo* record);
DWORD DrvT1GetNumSession(DrvSffContext* ctx, WORD* count);
DWORD DrvT1GetNumTrack(DrvSffContext* ctx, WORD* count);
DWORD DrvT1Read(DrvSffContext* ctx, DWORD address, WORD count, BYTE* buffer);
DWORD DrvT1GetIOBlockSize(DrvSffContext* ctx, WORD* size);
DWORD DrvT1SetIOBlockSize(DrvSffContext* ctx, WORD size);
DWORD DrvT1SetSpeed(DrvSffContext* ctx, DWORD speedCode);
DWORD DrvT1GetFirstWriteAddress(DrvSffContext* ctx, DWORD* address);
DWORD DrvT1Recover(DrvSffContext* ctx);
DWORD DrvT1Eject(DrvSffContext* ctx);
DWORD DrvT1CtlEjectButton(DrvSffContext* ctx, DWORD lock);
DWORD DrvT1GetErrMsgStr(DrvSffContext* ctx, const SffErrorRecord* record, char* message, char* advice);
DWORD DrvT1GetFirstTrackNo(DrvSffContext* ctx, WORD* first, WORD* last);
DWORD DrvT1ReadCDDA(DrvSffContext* ctx, DWORD type, DWORD address, WORD count, BYTE* buffer);
DWORD DrvT1GetTrackInfo2(DrvSffContext* ctx, WORD track, SffTrackInfo3* record);
DWORD DrvT1GetMediaInfo2(DrvSffContext* ctx, SffMediaInfo2* record);
DWORD DrvT1Verify(DrvSffContext* ctx, DWORD address, DWORD count);
DWORD DrvT1GetDriveSupportSpeed(DrvSffContext* ctx, DWORD* writeSpeeds, DWORD* readSpeeds);
DWORD DrvT1StartSessionDO(DrvSffContext* ctx);
DWORD DrvT1WriteNewTrackDO(DrvSffContext* ctx);
DWORD DrvT1WriteContinueDO(DrvSffContext* ctx, WORD blocks, BYTE* data);
DWORD DrvT1EndTrackDO(DrvSffContext* ctx);
DWORD DrvT1EndSessionDO(DrvSffContext* ctx);
DWORD DrvT1GetFreeAreaMultiSes(DrvSffContext* ctx, DWORD* blocks);
DWORD DrvT1ReadEx(DrvSffContext* ctx, DWORD type, DWORD address, DWORD count, BYTE* buffer, DWORD hostBlockSize,
                  DWORD subMode);
DWORD DrvT1GetDriveInfo3(DrvSffContext* ctx, BYTE* record);
DWORD DrvT1GetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* record);
DWORD DrvT1GetTrackInfo3(DrvSffContext* ctx, WORD track, SffTrackInfo3* record);
DWORD DrvT1Diagnostic(DrvSffContext* ctx, BYTE* out);
DWORD DrvT1GetRealTrackLength(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD start, DWORD end, DWORD* length);
DWORD DrvT1IsPacket(DrvSffContext* ctx, WORD* out);
DWORD DrvT1IsRW(DrvSffContext* ctx, WORD* out);

// The 20-byte-per-track session table of the session parameters; its length.
DWORD T1BuildSessionTable(DrvSffContext* ctx, LONG start, BYTE* table);
// The audio scan of the real track length by SEEK and the current position.
DWORD T1FindTrackEndByPosition(DrvSffContext* ctx, DWORD track, DWORD start, DWORD end, DWORD* length);

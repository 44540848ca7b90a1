// The IMS CDD2000 command set: a track starts with E6h carrying its first blocks and goes on
// with WRITE(6); E9h closes the session; E5h answers track information. Disc-at-once writing
// sends a track table with EDh and then writes every block raw (sync, header, EDC/ECC,
// scrambled), the blocks before the first track, the pre-gaps and the blocks after the last
// track synthesised by the sector encoder. Audio goes to the drive with its byte pairs swapped
// and is swapped back when read.
#pragma once

#include "drivers/legacy/c1/c1set.h"

namespace p1 {
extern const c1::MessageLayout kP1Messages;
// The catalogue page 22h (14 bytes) for the write's catalogue number.
void BuildCataloguePage(const DrvSffContext* ctx, BYTE page[14]);
// The 20-byte track-table entries of the write from `start`.
void BuildTrackTable(const DrvSffContext* ctx, LONG start, BYTE* table);
// The disc code of the track table and of the session close.
BYTE TrackTableDiscCode(const DrvSffContext* ctx);
}  // namespace p1

DWORD DrvP1Init(DrvSffContext* ctx);
DWORD DrvP1GetDriveInfo(DrvSffContext* ctx, BYTE* record);
DWORD DrvP1Ready(DrvSffContext* ctx);
DWORD DrvP1StartSession(DrvSffContext* ctx);
DWORD DrvP1WriteNewTrack(DrvSffContext* ctx);
DWORD DrvP1WriteContinue(DrvSffContext* ctx, WORD count, BYTE* data);
DWORD DrvP1EndTrack(DrvSffContext* ctx);
DWORD DrvP1EndSession(DrvSffContext* ctx);
DWORD DrvP1GetAllArea(DrvSffContext* ctx, DWORD* blocks);
DWORD DrvP1GetFreeArea(DrvSffContext* ctx, DWORD* blocks);
DWORD DrvP1GetMediaInfo(DrvSffContext* ctx, SffMediaInfo* record);
DWORD DrvP1GetTrackInfo(DrvSffContext* ctx, WORD track, SffTrackInfo* record);
DWORD DrvP1GetNumSession(DrvSffContext* ctx, WORD* count);
DWORD DrvP1GetNumTrack(DrvSffContext* ctx, WORD* count);
DWORD DrvP1Read(DrvSffContext* ctx, DWORD address, WORD count, BYTE* buffer);
DWORD DrvP1GetIOBlockSize(DrvSffContext* ctx, WORD* size);
DWORD DrvP1SetIOBlockSize(DrvSffContext* ctx, WORD size);
DWORD DrvP1SetSpeed(DrvSffContext* ctx, DWORD speedCode);
DWORD DrvP1GetFirstWriteAddress(DrvSffContext* ctx, DWORD* address);
DWORD DrvP1Recover(DrvSffContext* ctx);
DWORD DrvP1Eject(DrvSffContext* ctx);
DWORD DrvP1CtlEjectButton(DrvSffContext* ctx, DWORD lock);
DWORD DrvP1GetErrMsgStr(DrvSffContext* ctx, const SffErrorRecord* record, char* message,
                        char* advice);
DWORD DrvP1GetFirstTrackNo(DrvSffContext* ctx, WORD* first, WORD* last);
DWORD DrvP1ReadCDDA(DrvSffContext* ctx, DWORD phase, DWORD address, WORD count, BYTE* buffer);
DWORD DrvP1GetTrackInfo2(DrvSffContext* ctx, WORD track, SffTrackInfo3* record);
DWORD DrvP1GetMediaInfo2(DrvSffContext* ctx, SffMediaInfo2* record);
DWORD DrvP1Verify(DrvSffContext* ctx, DWORD address, DWORD count);
DWORD DrvP1GetDriveSupportSpeed(DrvSffContext* ctx, DWORD* writeSpeeds, DWORD* readSpeeds);
DWORD DrvP1StartSessionDO(DrvSffContext* ctx);
DWORD DrvP1WriteNewTrackDO(DrvSffContext* ctx);
DWORD DrvP1WriteContinueDO(DrvSffContext* ctx, WORD count, BYTE* data);
DWORD DrvP1EndTrackDO(DrvSffContext* ctx);
DWORD DrvP1EndSessionDO(DrvSffContext* ctx);
DWORD DrvP1GetFreeAreaMultiSes(DrvSffContext* ctx, DWORD* blocks);
DWORD DrvP1ReadEx(DrvSffContext* ctx, DWORD phase, DWORD address, DWORD count, BYTE* buffer,
                  DWORD hostBlockSize, DWORD sectorType);
DWORD DrvP1GetDriveInfo3(DrvSffContext* ctx, BYTE* record);
DWORD DrvP1GetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* record);
DWORD DrvP1GetTrackInfo3(DrvSffContext* ctx, WORD track, SffTrackInfo3* record);
DWORD DrvP1Diagnostic(DrvSffContext* ctx, BYTE* out);
DWORD DrvP1GetRealTrackLength(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD first, DWORD last,
                              DWORD* length);
DWORD DrvP1IsPacket(DrvSffContext* ctx, WORD* out);
DWORD DrvP1IsRW(DrvSffContext* ctx, WORD* out);

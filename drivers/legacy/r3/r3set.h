// The R3 command set of the RICOH MP6200S and MP6201S: an early form of the MMC writing
// commands (disc and track information, SET CD SPEED, CLOSE TRACK/SESSION, BLANK, the write
// parameters page 5 through the 6-byte MODE commands) with the Ricoh cue sheet (EDh) and
// gap sizes (EEh) for disc at once. The operations it has in common with the Y3 set are
// the Y3 set's, exported under the R3 names by the plug-in.
#pragma once

#include "drivers/core/sff_records.h"
#include "drivers/legacy/frame/legacy_frame.h"

namespace legacy {
extern const SenseRule kR3SenseRules[];
extern const size_t kR3SenseRuleCount;
extern const Profile kR3Profile;
// Polls of Blank's readiness wait and the pause between them.
inline constexpr DWORD kR3BlankPolls = 3600;
inline constexpr DWORD kR3BlankPauseMs = 1000;
}  // namespace legacy

DWORD DrvR3Init(DrvSffContext* ctx);
DWORD DrvR3GetVersion(DrvSffContext* ctx);
DWORD DrvR3GetDriveInfo(DrvSffContext* ctx, BYTE* record);
DWORD DrvR3GetDriveInfo3(DrvSffContext* ctx, BYTE* record);
DWORD DrvR3GetDriveSupportSpeed(DrvSffContext* ctx, DWORD* writeSpeeds, DWORD* readSpeeds);
DWORD DrvR3GetBuffSize(DrvSffContext* ctx, DWORD* size);
DWORD DrvR3GetErrMsgStr(DrvSffContext* ctx, const SffErrorRecord* record, char* message, char* advice);
DWORD DrvR3SetSpeed(DrvSffContext* ctx, DWORD speedCode);
DWORD DrvR3OpenTray(DrvSffContext* ctx, DWORD open);
DWORD DrvR3Load(DrvSffContext* ctx);
DWORD DrvR3Blank(DrvSffContext* ctx, DWORD type, DWORD address);
DWORD DrvR3Flush(DrvSffContext* ctx);
DWORD DrvR3IsRW(DrvSffContext* ctx, WORD* out);
DWORD DrvR3IsPacket(DrvSffContext* ctx, WORD* out);
DWORD DrvR3ReadCDDA(DrvSffContext* ctx, DWORD type, DWORD address, WORD count, BYTE* buffer);
// READ SUB-CHANNEL of the current position (sub-Q, 16 bytes) into out.
DWORD DrvR3ReadSubCurPos(DrvSffContext* ctx, BYTE* out);

DWORD DrvR3StartSession(DrvSffContext* ctx);
DWORD DrvR3WriteNewTrack(DrvSffContext* ctx);
DWORD DrvR3WriteContinue(DrvSffContext* ctx, WORD blocks, BYTE* data);
DWORD DrvR3EndTrack(DrvSffContext* ctx);
DWORD DrvR3EndSession(DrvSffContext* ctx);
DWORD DrvR3Finalize(DrvSffContext* ctx);
DWORD DrvR3Recover(DrvSffContext* ctx);
DWORD DrvR3StartSessionDO(DrvSffContext* ctx);
DWORD DrvR3WriteNewTrackDO(DrvSffContext* ctx);
DWORD DrvR3WriteContinueDO(DrvSffContext* ctx, WORD blocks, BYTE* data);
DWORD DrvR3EndTrackDO(DrvSffContext* ctx);
DWORD DrvR3EndSessionDO(DrvSffContext* ctx);

DWORD DrvR3GetFirstTrackNo(DrvSffContext* ctx, WORD* first, WORD* last);
DWORD DrvR3GetFirstWriteAddress(DrvSffContext* ctx, DWORD* address);
DWORD DrvR3GetAllArea(DrvSffContext* ctx, DWORD* blocks);
DWORD DrvR3GetMediaInfo(DrvSffContext* ctx, SffMediaInfo* record);
DWORD DrvR3GetMediaInfo2(DrvSffContext* ctx, SffMediaInfo2* record);
DWORD DrvR3GetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* record);
DWORD DrvR3GetTrackInfo(DrvSffContext* ctx, WORD track, SffTrackInfo* record);
// One track, or every track from the first to the last when bit 15 of `track` is set (the
// records one after the other in the caller's array).
DWORD DrvR3GetTrackInfo2(DrvSffContext* ctx, WORD track, SffTrackInfo3* record);
DWORD DrvR3GetTrackInfo3(DrvSffContext* ctx, WORD track, SffTrackInfo3* record);
DWORD DrvR3GetRealTrackLength(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD start, DWORD end, DWORD* length);

// The Y1 command set: the YAMAHA CDR100 and CDR102, writers without the MMC writing
// commands. The disc state comes from the MODE SENSE header, speed and test writing from
// vendor page 31h, and writing uses the vendor commands E2h (first writable address), E5h
// (track information), E6h (write track), E9h (fixation) and EAh (cue sheet) with WRITE(10);
// the sector encoder builds the raw sectors of data tracks.
#pragma once

#include "drivers/core/sff_records.h"
#include "drivers/legacy/frame/legacy_frame.h"

namespace legacy {
extern const SenseRule kY1SenseRules[];
extern const size_t kY1SenseRuleCount;
// The profile of the plug-in; the write set follows the drive (CDR102: 3, else 11).
Profile Y1Profile(const DrvSffContext* ctx);
}  // namespace legacy

DWORD DrvY1Init(DrvSffContext* ctx);
DWORD DrvY1GetDriveInfo(DrvSffContext* ctx, BYTE* record);
DWORD DrvY1Ready(DrvSffContext* ctx);
DWORD DrvY1StartSession(DrvSffContext* ctx);
DWORD DrvY1WriteNewTrack(DrvSffContext* ctx);
DWORD DrvY1WriteContinue(DrvSffContext* ctx, WORD blocks, BYTE* data);
DWORD DrvY1EndTrack(DrvSffContext* ctx);
DWORD DrvY1EndSession(DrvSffContext* ctx);
DWORD DrvY1GetAllArea(DrvSffContext* ctx, DWORD* blocks);
DWORD DrvY1GetFreeArea(DrvSffContext* ctx, DWORD* blocks);
DWORD DrvY1GetMediaInfo(DrvSffContext* ctx, SffMediaInfo* record);
DWORD DrvY1GetTrackInfo(DrvSffContext* ctx, WORD track, SffTrackInfo* record);
DWORD DrvY1GetNumSession(DrvSffContext* ctx, WORD* count);
DWORD DrvY1GetNumTrack(DrvSffContext* ctx, WORD* count);
DWORD DrvY1Read(DrvSffContext* ctx, DWORD address, WORD count, BYTE* buffer);
DWORD DrvY1GetIOBlockSize(DrvSffContext* ctx, WORD* size);
DWORD DrvY1SetIOBlockSize(DrvSffContext* ctx, WORD size);
DWORD DrvY1SetSpeed(DrvSffContext* ctx, DWORD speedCode);
DWORD DrvY1GetFirstWriteAddress(DrvSffContext* ctx, DWORD* address);
DWORD DrvY1Recover(DrvSffContext* ctx);
DWORD DrvY1Eject(DrvSffContext* ctx);
DWORD DrvY1CtlEjectButton(DrvSffContext* ctx, DWORD lock);
DWORD DrvY1GetErrMsgStr(DrvSffContext* ctx, const SffErrorRecord* record, char* message, char* advice);
DWORD DrvY1GetFirstTrackNo(DrvSffContext* ctx, WORD* first, WORD* last);
DWORD DrvY1ReadCDDA(DrvSffContext* ctx, DWORD type, DWORD address, WORD count, BYTE* buffer);
DWORD DrvY1GetTrackInfo2(DrvSffContext* ctx, WORD track, SffTrackInfo3* record);
DWORD DrvY1GetMediaInfo2(DrvSffContext* ctx, SffMediaInfo2* record);
DWORD DrvY1GetSessionInfo(DrvSffContext* ctx, WORD session, SffMediaInfo* record);
DWORD DrvY1Verify(DrvSffContext* ctx, DWORD address, DWORD count);
DWORD DrvY1DoDiagnostic(DrvSffContext* ctx);
DWORD DrvY1GetDriveSupportSpeed(DrvSffContext* ctx, DWORD* writeSpeeds, DWORD* readSpeeds);
DWORD DrvY1StartSessionDO(DrvSffContext* ctx);
DWORD DrvY1WriteNewTrackDO(DrvSffContext* ctx);
DWORD DrvY1WriteContinueDO(DrvSffContext* ctx, WORD blocks, BYTE* data);
DWORD DrvY1EndTrackDO(DrvSffContext* ctx);
DWORD DrvY1EndSessionDO(DrvSffContext* ctx);
DWORD DrvY1GetFreeAreaMultiSes(DrvSffContext* ctx, DWORD* blocks);
DWORD DrvY1GetBuffSize(DrvSffContext* ctx, DWORD* size);
DWORD DrvY1ReadEx(DrvSffContext* ctx, DWORD type, DWORD address, DWORD count, BYTE* buffer, DWORD hostBlockSize,
                  DWORD subMode);
DWORD DrvY1GetDriveInfo3(DrvSffContext* ctx, BYTE* record);
DWORD DrvY1GetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* record);
DWORD DrvY1GetTrackInfo3(DrvSffContext* ctx, WORD track, SffTrackInfo3* record);
DWORD DrvY1Diagnostic(DrvSffContext* ctx, BYTE* out);
DWORD DrvY1GetRealTrackLength(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD start, DWORD end, DWORD* length);
DWORD DrvY1IsPacket(DrvSffContext* ctx, WORD* out);
DWORD DrvY1IsRW(DrvSffContext* ctx, WORD* out);

// The BCD disc-at-once cue sheet into `sheet` (up to 1800 bytes); its length, 0 with 1001 in
// *rc for a track the set cannot describe or a sheet that does not fit.
DWORD Y1BuildCueSheet(DrvSffContext* ctx, BYTE* sheet, DWORD* rc);
// The audio scan of the real track length: plays 235 blocks from end - 159 and polls the
// current position; windows move back 160 blocks. Polls are bounded per window.
DWORD Y1FindTrackEndBySubchannel(DrvSffContext* ctx, DWORD track, DWORD start, DWORD end, DWORD* length);
// Bounds of the waits that the drive ends: TEST UNIT READY polls of the session close.
inline constexpr DWORD kY1CloseWaitPolls = 1200;

// The S2 command set of the SONY writers: the Sony pages 20h (test writing), 31h (speed),
// 22h (disc and session, with the track selector of byte 30) and 23h (the selected track),
// and the vendor commands F5h (start a track), E1h (write bytes), F0h/F6h (end a track) and
// F1h (close the session). wrdrv_s2 (CDU926S) runs it alone; wrdrv_s2b adds the S3
// operations of the CDU948S, CDU924S and CDU920S (disc at once with the Sony cue sheet,
// CD-Text lead-in, per-model speeds).
#pragma once

#include "drivers/core/sff_records.h"
#include "drivers/legacy/frame/legacy_frame.h"

namespace legacy {
extern const SenseRule kS2SenseRules[];
extern const size_t kS2SenseRuleCount;
extern const Profile kS2Profile;
// S3's wait for the drive after a write it refused with 6/80h/00h: TEST UNIT READY polls
// and the pause between them.
inline constexpr DWORD kS3ReadyPolls = 60;
inline constexpr DWORD kS3ReadyPauseMs = 500;
// The Sony page lengths.
inline constexpr BYTE kS2Page20 = 20, kS2Page31 = 16, kS2Page22 = 44, kS2Page23 = 48;
namespace sony {
// Page 22h read into `list` (44 bytes).
DWORD ReadPage22(DrvSffContext* ctx, BYTE* list);
// Page 22h written back (bytes 0 and 1 cleared, byte 3 = 8, byte 4 = 0).
DWORD WritePage22(DrvSffContext* ctx, BYTE* list);
// Minute, second and frame at p as a block count.
DWORD MsfBlocks(const BYTE* p);
}  // namespace sony
}  // namespace legacy

DWORD DrvS2Init(DrvSffContext* ctx);
DWORD DrvS2GetDriveInfo(DrvSffContext* ctx, BYTE* record);
DWORD DrvS2GetDriveInfo3(DrvSffContext* ctx, BYTE* record);
DWORD DrvS2Ready(DrvSffContext* ctx);
DWORD DrvS2StartSession(DrvSffContext* ctx);
DWORD DrvS2WriteNewTrack(DrvSffContext* ctx);
DWORD DrvS2WriteContinue(DrvSffContext* ctx, WORD blocks, BYTE* data);
DWORD DrvS2EndTrack(DrvSffContext* ctx);
DWORD DrvS2EndSession(DrvSffContext* ctx);
DWORD DrvS2GetAllArea(DrvSffContext* ctx, DWORD* blocks);
DWORD DrvS2GetFreeArea(DrvSffContext* ctx, DWORD* blocks);
DWORD DrvS2GetMediaInfo(DrvSffContext* ctx, SffMediaInfo* record);
DWORD DrvS2GetTrackInfo(DrvSffContext* ctx, WORD track, SffTrackInfo* record);
DWORD DrvS2GetNumSession(DrvSffContext* ctx, WORD* count);
DWORD DrvS2GetNumTrack(DrvSffContext* ctx, WORD* count);
DWORD DrvS2Read(DrvSffContext* ctx, DWORD address, WORD count, BYTE* buffer);
DWORD DrvS2GetIOBlockSize(DrvSffContext* ctx, WORD* size);
DWORD DrvS2SetIOBlockSize(DrvSffContext* ctx, WORD size);
DWORD DrvS2SetSpeed(DrvSffContext* ctx, DWORD speedCode);
DWORD DrvS2GetFirstWriteAddress(DrvSffContext* ctx, DWORD* address);
DWORD DrvS2Recover(DrvSffContext* ctx);
DWORD DrvS2Eject(DrvSffContext* ctx);
DWORD DrvS2CtlEjectButton(DrvSffContext* ctx, DWORD lock);
DWORD DrvS2GetErrMsgStr(DrvSffContext* ctx, const SffErrorRecord* record, char* message, char* advice);
DWORD DrvS2GetFirstTrackNo(DrvSffContext* ctx, WORD* first, WORD* last);
DWORD DrvS2ReadCDDA(DrvSffContext* ctx, DWORD type, DWORD address, WORD count, BYTE* buffer);
DWORD DrvS2GetMediaInfo2(DrvSffContext* ctx, SffMediaInfo2* record);
// The session count in `status` and, unless request bit 0, the catalogue number.
DWORD DrvS2GetSessionInfo(DrvSffContext* ctx, SffMediaInfo* record);
DWORD DrvS2Verify(DrvSffContext* ctx, DWORD address, DWORD count);
DWORD DrvS2GetFreeAreaMultiSes(DrvSffContext* ctx, DWORD* blocks);
DWORD DrvS2ReadEx(DrvSffContext* ctx, DWORD type, DWORD address, DWORD count, BYTE* buffer, DWORD blockSize);
DWORD DrvS2GetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* record);
DWORD DrvS2GetTrackInfo3(DrvSffContext* ctx, WORD track, SffTrackInfo3* record);
DWORD DrvS2Diagnostic(DrvSffContext* ctx, BYTE* out);
DWORD DrvS2GetRealTrackLength(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD start, DWORD end, DWORD* length);
DWORD DrvS2IsPacket(DrvSffContext* ctx, WORD* out);
DWORD DrvS2IsRW(DrvSffContext* ctx, WORD* out);

// ---- S3 (CDU948S, CDU924S, CDU920S) ----------------------------------------------------------
DWORD DrvS3GetDriveInfo(DrvSffContext* ctx, BYTE* record);
DWORD DrvS3GetDriveInfo3(DrvSffContext* ctx, BYTE* record);
DWORD DrvS3SetSpeed(DrvSffContext* ctx, DWORD speedCode);
DWORD DrvS3Recover(DrvSffContext* ctx);
DWORD DrvS3StartSessionDO(DrvSffContext* ctx);
DWORD DrvS3WriteNewTrackDO(DrvSffContext* ctx);
DWORD DrvS3WriteContinueDO(DrvSffContext* ctx, WORD blocks, BYTE* data);
DWORD DrvS3EndTrackDO(DrvSffContext* ctx);
DWORD DrvS3EndSessionDO(DrvSffContext* ctx);
DWORD DrvS3GetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* record);
// CD-Text of the disc (READ TOC format 5): into `buffer` with the caller's length, or, with
// no buffer, only its length.
DWORD DrvS3GetCDText(DrvSffContext* ctx, BYTE* buffer, DWORD* length);
// The Sony cue sheet (8-byte entries) of the session parameters; its length in bytes.
DWORD S3BuildCueSheet(DrvSffContext* ctx, BYTE* sheet, bool cdText);
// Room for the cue sheet of a session of `tracks` tracks.
inline DWORD S3CueSheetCapacity(int tracks) { return 8u * (3u + 4u * static_cast<DWORD>(tracks > 0 ? tracks : 0) + 1u); }

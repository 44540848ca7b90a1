// The S2 command set of the SONY writers: the Sony pages 20h (test writing), 31h (speed),
// 22h (disc and session, with the track selector of byte 30) and 23h (the selected track),
// and the vendor commands F5h (start a track), E1h (write bytes), F0h/F6h (end a track) and
// F1h (close the session). wrdrv_s2 (CDU926S) runs it alone; wrdrv_s2b adds the S3
// operations of the CDU948S, CDU924S and CDU920S (disc at once with the Sony cue sheet,
// CD-Text lead-in, per-model speeds).
#pragma once

#include "drivers/core/sff_records.h"
#include "drivers/legacy/frame/operations.h"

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

LEGACY_OPERATIONS(S2, Init, GetDriveInfo, GetDriveInfo3, Ready, StartSession, WriteNewTrack,
                  WriteContinue, EndTrack, EndSession, GetAllArea, GetFreeArea, GetMediaInfo,
                  GetTrackInfo, GetNumSession, GetNumTrack, Read, GetIOBlockSize, SetIOBlockSize,
                  SetSpeed, GetFirstWriteAddress, Recover, Eject, CtlEjectButton, GetErrMsgStr,
                  GetFirstTrackNo, ReadCDDA, GetMediaInfo2, GetSessionInfo, Verify,
                  GetFreeAreaMultiSes, GetMediaInfo3, GetTrackInfo3, Diagnostic, GetRealTrackLength,
                  IsPacket, IsRW)
// GetSessionInfo gives the session count in `status` and, unless request bit 0, the catalogue
// number. Raw reading takes the host block size alone.
DWORD DrvS2ReadEx(DrvSffContext* ctx, DWORD type, DWORD address, DWORD count, BYTE* buffer, DWORD blockSize);

// ---- S3 (CDU948S, CDU924S, CDU920S) ----------------------------------------------------------
LEGACY_OPERATIONS(S3, GetDriveInfo, GetDriveInfo3, SetSpeed, Recover, StartSessionDO,
                  WriteNewTrackDO, WriteContinueDO, EndTrackDO, EndSessionDO, GetMediaInfo3,
                  GetCDText)
// GetCDText reads the disc's CD-Text with READ TOC format 5.
// The Sony cue sheet (8-byte entries) of the session parameters; its length in bytes.
DWORD S3BuildCueSheet(DrvSffContext* ctx, BYTE* sheet, bool cdText);
// Room for the cue sheet of a session of `tracks` tracks.
inline DWORD S3CueSheetCapacity(int tracks) { return 8u * (3u + 4u * static_cast<DWORD>(tracks > 0 ? tracks : 0) + 1u); }

// The R3 command set of the RICOH MP6200S and MP6201S: an early form of the MMC writing
// commands (disc and track information, SET CD SPEED, CLOSE TRACK/SESSION, BLANK, the write
// parameters page 5 through the 6-byte MODE commands) with the Ricoh cue sheet (EDh) and
// gap sizes (EEh) for disc at once. The operations it has in common with the Y3 set are
// the Y3 set's, exported under the R3 names by the plug-in.
#pragma once

#include "drivers/core/sff_records.h"
#include "drivers/legacy/frame/operations.h"

namespace legacy {
extern const SenseRule kR3SenseRules[];
extern const size_t kR3SenseRuleCount;
extern const Profile kR3Profile;
// Polls of Blank's readiness wait and the pause between them.
inline constexpr DWORD kR3BlankPolls = 3600;
inline constexpr DWORD kR3BlankPauseMs = 1000;
}  // namespace legacy

LEGACY_OPERATIONS(R3, Init, GetVersion, GetDriveInfo, GetDriveInfo3, GetDriveSupportSpeed,
                  GetBuffSize, GetErrMsgStr, SetSpeed, OpenTray, Load, Blank, Flush, IsRW, IsPacket,
                  ReadCDDA, ReadEx, ReadSubCurPos, StartSession, WriteNewTrack, WriteContinue, EndTrack,
                  EndSession, Finalize, Recover, StartSessionDO, WriteNewTrackDO, WriteContinueDO,
                  EndTrackDO, EndSessionDO, GetFirstTrackNo, GetFirstWriteAddress, GetAllArea,
                  GetMediaInfo, GetMediaInfo2, GetMediaInfo3, GetTrackInfo, GetTrackInfo2,
                  GetTrackInfo3, GetRealTrackLength)
// GetTrackInfo2 answers one track, or every track from the first to the last when bit 15 of
// `track` is set (the records one after the other in the caller's array, room for 99; a table
// of contents whose tracks lie outside 1-99 gives 1001 and no record).

// wrdrv_r3.drv: the RICOH MP6200S and MP6201S on the R3 set, by export ordinal; the
// operations it shares with the Y3 set are that set's, under the R3 names.
#include "drivers/core/sysutil.h"
#include "drivers/legacy/r3/r3set.h"
#include "drivers/legacy/y3/y3set.h"
#include "platform/kernel/module_descriptor.h"

namespace legacy {
// What the Y3 operations read of this file.
const Profile g_PluginProfile = {3, 0x13, 0x23, 0x101401, 6500, kR3SenseRules, kR3SenseRuleCount, false};
}  // namespace legacy

DVDSUITE_EXPORTS(DVDSUITE_EXPORT_AS(1, "WEP", drvutil::WEP),
                 LEGACY_EXPORTS(R3, Init, GetDriveInfo, StartSession, WriteNewTrack, WriteContinue, EndTrack,
                                EndSession, GetAllArea, GetMediaInfo, GetTrackInfo, SetSpeed,
                                GetFirstWriteAddress, Recover, GetErrMsgStr, GetFirstTrackNo, ReadCDDA,
                                ReadSubCurPos, OpenTray, GetTrackInfo2, GetVersion, GetMediaInfo2,
                                GetDriveSupportSpeed, StartSessionDO, WriteNewTrackDO, WriteContinueDO,
                                EndTrackDO, EndSessionDO, GetBuffSize, Blank, GetDriveInfo3, GetMediaInfo3,
                                GetTrackInfo3, Finalize, Load, Flush, GetRealTrackLength, IsPacket, IsRW, ReadEx),
                 LEGACY_EXPORTS_AS(R3, Y3, Ready, GetFreeArea, GetNumSession, GetNumTrack, Read, GetIOBlockSize,
                                   SetIOBlockSize, Eject, CtlEjectButton, Verify, GetFreeAreaMultiSes, Diagnostic),
                 LEGACY_EXPORTS_AS(R3, , GetSessionInfo, DoDiagnostic));

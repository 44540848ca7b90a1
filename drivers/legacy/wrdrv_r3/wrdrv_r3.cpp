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

DVDSUITE_EXPORTS(DVDSUITE_EXPORT_AS(1, "WEP", drvutil::WEP), DVDSUITE_EXPORT(2, DrvR3Init),
                 DVDSUITE_EXPORT(3, DrvR3GetDriveInfo), DVDSUITE_EXPORT_AS(4, "DrvR3Ready", DrvY3Ready),
                 DVDSUITE_EXPORT(5, DrvR3StartSession), DVDSUITE_EXPORT(6, DrvR3WriteNewTrack),
                 DVDSUITE_EXPORT(7, DrvR3WriteContinue), DVDSUITE_EXPORT(8, DrvR3EndTrack),
                 DVDSUITE_EXPORT(9, DrvR3EndSession), DVDSUITE_EXPORT(10, DrvR3GetAllArea),
                 DVDSUITE_EXPORT_AS(11, "DrvR3GetFreeArea", DrvY3GetFreeArea),
                 DVDSUITE_EXPORT(12, DrvR3GetMediaInfo), DVDSUITE_EXPORT(13, DrvR3GetTrackInfo),
                 DVDSUITE_EXPORT_AS(14, "DrvR3GetNumSession", DrvY3GetNumSession),
                 DVDSUITE_EXPORT_AS(15, "DrvR3GetNumTrack", DrvY3GetNumTrack),
                 DVDSUITE_EXPORT_AS(16, "DrvR3Read", DrvY3Read),
                 DVDSUITE_EXPORT_AS(17, "DrvR3GetIOBlockSize", DrvY3GetIOBlockSize),
                 DVDSUITE_EXPORT_AS(18, "DrvR3SetIOBlockSize", DrvY3SetIOBlockSize),
                 DVDSUITE_EXPORT(19, DrvR3SetSpeed), DVDSUITE_EXPORT(20, DrvR3GetFirstWriteAddress),
                 DVDSUITE_EXPORT(21, DrvR3Recover), DVDSUITE_EXPORT_AS(22, "DrvR3Eject", DrvY3Eject),
                 DVDSUITE_EXPORT_AS(23, "DrvR3CtlEjectButton", DrvY3CtlEjectButton),
                 DVDSUITE_EXPORT(24, DrvR3GetErrMsgStr), DVDSUITE_EXPORT(25, DrvR3GetFirstTrackNo),
                 DVDSUITE_EXPORT(26, DrvR3ReadCDDA), DVDSUITE_EXPORT(28, DrvR3ReadSubCurPos),
                 DVDSUITE_EXPORT(29, DrvR3OpenTray), DVDSUITE_EXPORT(30, DrvR3GetTrackInfo2),
                 DVDSUITE_EXPORT(31, DrvR3GetVersion), DVDSUITE_EXPORT(32, DrvR3GetMediaInfo2),
                 DVDSUITE_EXPORT_AS(33, "DrvR3GetSessionInfo", DrvGetSessionInfo),
                 DVDSUITE_EXPORT_AS(34, "DrvR3Verify", DrvY3Verify),
                 DVDSUITE_EXPORT_AS(35, "DrvR3DoDiagnostic", DrvDoDiagnostic),
                 DVDSUITE_EXPORT(37, DrvR3GetDriveSupportSpeed), DVDSUITE_EXPORT(38, DrvR3StartSessionDO),
                 DVDSUITE_EXPORT(39, DrvR3WriteNewTrackDO), DVDSUITE_EXPORT(40, DrvR3WriteContinueDO),
                 DVDSUITE_EXPORT(41, DrvR3EndTrackDO), DVDSUITE_EXPORT(42, DrvR3EndSessionDO),
                 DVDSUITE_EXPORT_AS(43, "DrvR3GetFreeAreaMultiSes", DrvY3GetFreeAreaMultiSes),
                 DVDSUITE_EXPORT(44, DrvR3GetBuffSize), DVDSUITE_EXPORT_AS(45, "DrvR3ReadEx", DrvY3ReadEx),
                 DVDSUITE_EXPORT(46, DrvR3Blank), DVDSUITE_EXPORT(47, DrvR3GetDriveInfo3),
                 DVDSUITE_EXPORT(48, DrvR3GetMediaInfo3), DVDSUITE_EXPORT(49, DrvR3GetTrackInfo3),
                 DVDSUITE_EXPORT(50, DrvR3Finalize), DVDSUITE_EXPORT(51, DrvR3Load), DVDSUITE_EXPORT(52, DrvR3Flush),
                 DVDSUITE_EXPORT_AS(54, "DrvR3Diagnostic", DrvY3Diagnostic),
                 DVDSUITE_EXPORT(55, DrvR3GetRealTrackLength), DVDSUITE_EXPORT(64, DrvR3IsPacket),
                 DVDSUITE_EXPORT(66, DrvR3IsRW));

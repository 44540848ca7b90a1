// wrdrv_y1.drv: the YAMAHA CDR100 and CDR102 on the Y1 command set, by export ordinal.
#include "drivers/core/sysutil.h"
#include "drivers/legacy/y1/y1set.h"
#include "platform/kernel/module_descriptor.h"

DVDSUITE_EXPORTS(DVDSUITE_EXPORT_AS(1, "WEP", drvutil::WEP), DVDSUITE_EXPORT(2, DrvY1Init),
                 DVDSUITE_EXPORT(3, DrvY1GetDriveInfo), DVDSUITE_EXPORT(4, DrvY1Ready),
                 DVDSUITE_EXPORT(5, DrvY1StartSession), DVDSUITE_EXPORT(6, DrvY1WriteNewTrack),
                 DVDSUITE_EXPORT(7, DrvY1WriteContinue), DVDSUITE_EXPORT(8, DrvY1EndTrack),
                 DVDSUITE_EXPORT(9, DrvY1EndSession), DVDSUITE_EXPORT(10, DrvY1GetAllArea),
                 DVDSUITE_EXPORT(11, DrvY1GetFreeArea), DVDSUITE_EXPORT(12, DrvY1GetMediaInfo),
                 DVDSUITE_EXPORT(13, DrvY1GetTrackInfo), DVDSUITE_EXPORT(14, DrvY1GetNumSession),
                 DVDSUITE_EXPORT(15, DrvY1GetNumTrack), DVDSUITE_EXPORT(16, DrvY1Read),
                 DVDSUITE_EXPORT(17, DrvY1GetIOBlockSize), DVDSUITE_EXPORT(18, DrvY1SetIOBlockSize),
                 DVDSUITE_EXPORT(19, DrvY1SetSpeed), DVDSUITE_EXPORT(20, DrvY1GetFirstWriteAddress),
                 DVDSUITE_EXPORT(21, DrvY1Recover), DVDSUITE_EXPORT(22, DrvY1Eject),
                 DVDSUITE_EXPORT(23, DrvY1CtlEjectButton), DVDSUITE_EXPORT(24, DrvY1GetErrMsgStr),
                 DVDSUITE_EXPORT(25, DrvY1GetFirstTrackNo), DVDSUITE_EXPORT(26, DrvY1ReadCDDA),
                 DVDSUITE_EXPORT(30, DrvY1GetTrackInfo2), DVDSUITE_EXPORT(32, DrvY1GetMediaInfo2),
                 DVDSUITE_EXPORT(33, DrvY1GetSessionInfo), DVDSUITE_EXPORT(34, DrvY1Verify),
                 DVDSUITE_EXPORT(35, DrvY1DoDiagnostic), DVDSUITE_EXPORT(37, DrvY1GetDriveSupportSpeed),
                 DVDSUITE_EXPORT(38, DrvY1StartSessionDO), DVDSUITE_EXPORT(39, DrvY1WriteNewTrackDO),
                 DVDSUITE_EXPORT(40, DrvY1WriteContinueDO), DVDSUITE_EXPORT(41, DrvY1EndTrackDO),
                 DVDSUITE_EXPORT(42, DrvY1EndSessionDO), DVDSUITE_EXPORT(43, DrvY1GetFreeAreaMultiSes),
                 DVDSUITE_EXPORT(44, DrvY1GetBuffSize), DVDSUITE_EXPORT(45, DrvY1ReadEx),
                 DVDSUITE_EXPORT(47, DrvY1GetDriveInfo3), DVDSUITE_EXPORT(48, DrvY1GetMediaInfo3),
                 DVDSUITE_EXPORT(49, DrvY1GetTrackInfo3), DVDSUITE_EXPORT(54, DrvY1Diagnostic),
                 DVDSUITE_EXPORT(55, DrvY1GetRealTrackLength), DVDSUITE_EXPORT(64, DrvY1IsPacket),
                 DVDSUITE_EXPORT(66, DrvY1IsRW));

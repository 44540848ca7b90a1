// wrdrv_p1.drv: the IMS CDD2000 on the P1 command set, by export ordinal.
#include "drivers/core/sysutil.h"
#include "drivers/legacy/p1/p1set.h"
#include "platform/kernel/module_descriptor.h"

DVDSUITE_EXPORTS(DVDSUITE_EXPORT_AS(1, "WEP", drvutil::WEP), DVDSUITE_EXPORT(2, DrvP1Init),
                 DVDSUITE_EXPORT(3, DrvP1GetDriveInfo), DVDSUITE_EXPORT(4, DrvP1Ready),
                 DVDSUITE_EXPORT(5, DrvP1StartSession), DVDSUITE_EXPORT(6, DrvP1WriteNewTrack),
                 DVDSUITE_EXPORT(7, DrvP1WriteContinue), DVDSUITE_EXPORT(8, DrvP1EndTrack),
                 DVDSUITE_EXPORT(9, DrvP1EndSession), DVDSUITE_EXPORT(10, DrvP1GetAllArea),
                 DVDSUITE_EXPORT(11, DrvP1GetFreeArea), DVDSUITE_EXPORT(12, DrvP1GetMediaInfo),
                 DVDSUITE_EXPORT(13, DrvP1GetTrackInfo), DVDSUITE_EXPORT(14, DrvP1GetNumSession),
                 DVDSUITE_EXPORT(15, DrvP1GetNumTrack), DVDSUITE_EXPORT(16, DrvP1Read),
                 DVDSUITE_EXPORT(17, DrvP1GetIOBlockSize), DVDSUITE_EXPORT(18, DrvP1SetIOBlockSize),
                 DVDSUITE_EXPORT(19, DrvP1SetSpeed), DVDSUITE_EXPORT(20, DrvP1GetFirstWriteAddress),
                 DVDSUITE_EXPORT(21, DrvP1Recover), DVDSUITE_EXPORT(22, DrvP1Eject),
                 DVDSUITE_EXPORT(23, DrvP1CtlEjectButton), DVDSUITE_EXPORT(24, DrvP1GetErrMsgStr),
                 DVDSUITE_EXPORT(25, DrvP1GetFirstTrackNo), DVDSUITE_EXPORT(26, DrvP1ReadCDDA),
                 DVDSUITE_EXPORT(30, DrvP1GetTrackInfo2), DVDSUITE_EXPORT(32, DrvP1GetMediaInfo2),
                 DVDSUITE_EXPORT(34, DrvP1Verify), DVDSUITE_EXPORT(37, DrvP1GetDriveSupportSpeed),
                 DVDSUITE_EXPORT(38, DrvP1StartSessionDO),
                 DVDSUITE_EXPORT(39, DrvP1WriteNewTrackDO),
                 DVDSUITE_EXPORT(40, DrvP1WriteContinueDO), DVDSUITE_EXPORT(41, DrvP1EndTrackDO),
                 DVDSUITE_EXPORT(42, DrvP1EndSessionDO),
                 DVDSUITE_EXPORT(43, DrvP1GetFreeAreaMultiSes), DVDSUITE_EXPORT(45, DrvP1ReadEx),
                 DVDSUITE_EXPORT(47, DrvP1GetDriveInfo3), DVDSUITE_EXPORT(48, DrvP1GetMediaInfo3),
                 DVDSUITE_EXPORT(49, DrvP1GetTrackInfo3), DVDSUITE_EXPORT(54, DrvP1Diagnostic),
                 DVDSUITE_EXPORT(55, DrvP1GetRealTrackLength), DVDSUITE_EXPORT(64, DrvP1IsPacket),
                 DVDSUITE_EXPORT(66, DrvP1IsRW));

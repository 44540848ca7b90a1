// wrdrv_t1.drv: the T.YUDEN CD-WO EW-50 and SANYO CD-WO CRD-R24S on the T1 command set.
#include "drivers/core/sysutil.h"
#include "drivers/legacy/t1/t1set.h"
#include "platform/kernel/module_descriptor.h"

DVDSUITE_EXPORTS(DVDSUITE_EXPORT_AS(1, "WEP", drvutil::WEP), DVDSUITE_EXPORT(2, DrvT1Init),
                 DVDSUITE_EXPORT(3, DrvT1GetDriveInfo), DVDSUITE_EXPORT(4, DrvT1Ready),
                 DVDSUITE_EXPORT(5, DrvT1StartSession), DVDSUITE_EXPORT(6, DrvT1WriteNewTrack),
                 DVDSUITE_EXPORT(7, DrvT1WriteContinue), DVDSUITE_EXPORT(8, DrvT1EndTrack),
                 DVDSUITE_EXPORT(9, DrvT1EndSession), DVDSUITE_EXPORT(10, DrvT1GetAllArea),
                 DVDSUITE_EXPORT(11, DrvT1GetFreeArea), DVDSUITE_EXPORT(12, DrvT1GetMediaInfo),
                 DVDSUITE_EXPORT(13, DrvT1GetTrackInfo), DVDSUITE_EXPORT(14, DrvT1GetNumSession),
                 DVDSUITE_EXPORT(15, DrvT1GetNumTrack), DVDSUITE_EXPORT(16, DrvT1Read),
                 DVDSUITE_EXPORT(17, DrvT1GetIOBlockSize), DVDSUITE_EXPORT(18, DrvT1SetIOBlockSize),
                 DVDSUITE_EXPORT(19, DrvT1SetSpeed), DVDSUITE_EXPORT(20, DrvT1GetFirstWriteAddress),
                 DVDSUITE_EXPORT(21, DrvT1Recover), DVDSUITE_EXPORT(22, DrvT1Eject),
                 DVDSUITE_EXPORT(23, DrvT1CtlEjectButton), DVDSUITE_EXPORT(24, DrvT1GetErrMsgStr),
                 DVDSUITE_EXPORT(25, DrvT1GetFirstTrackNo), DVDSUITE_EXPORT(26, DrvT1ReadCDDA),
                 DVDSUITE_EXPORT(30, DrvT1GetTrackInfo2), DVDSUITE_EXPORT(32, DrvT1GetMediaInfo2),
                 DVDSUITE_EXPORT(34, DrvT1Verify), DVDSUITE_EXPORT(37, DrvT1GetDriveSupportSpeed),
                 DVDSUITE_EXPORT(38, DrvT1StartSessionDO), DVDSUITE_EXPORT(39, DrvT1WriteNewTrackDO),
                 DVDSUITE_EXPORT(40, DrvT1WriteContinueDO), DVDSUITE_EXPORT(41, DrvT1EndTrackDO),
                 DVDSUITE_EXPORT(42, DrvT1EndSessionDO), DVDSUITE_EXPORT(43, DrvT1GetFreeAreaMultiSes),
                 DVDSUITE_EXPORT(45, DrvT1ReadEx), DVDSUITE_EXPORT(47, DrvT1GetDriveInfo3),
                 DVDSUITE_EXPORT(48, DrvT1GetMediaInfo3), DVDSUITE_EXPORT(49, DrvT1GetTrackInfo3),
                 DVDSUITE_EXPORT(54, DrvT1Diagnostic), DVDSUITE_EXPORT(55, DrvT1GetRealTrackLength),
                 DVDSUITE_EXPORT(64, DrvT1IsPacket), DVDSUITE_EXPORT(66, DrvT1IsRW));

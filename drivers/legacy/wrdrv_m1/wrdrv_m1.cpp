// wrdrv_m1.drv: the MATSHITA CW-7501 on the M1 command set, by export ordinal.
#include "drivers/core/sysutil.h"
#include "drivers/legacy/m1/m1set.h"
#include "platform/kernel/module_descriptor.h"

DVDSUITE_EXPORTS(DVDSUITE_EXPORT_AS(1, "WEP", drvutil::WEP), DVDSUITE_EXPORT(2, DrvM1Init),
                 DVDSUITE_EXPORT(3, DrvM1GetDriveInfo), DVDSUITE_EXPORT(4, DrvM1Ready),
                 DVDSUITE_EXPORT(5, DrvM1StartSession), DVDSUITE_EXPORT(6, DrvM1WriteNewTrack),
                 DVDSUITE_EXPORT(7, DrvM1WriteContinue), DVDSUITE_EXPORT(8, DrvM1EndTrack),
                 DVDSUITE_EXPORT(9, DrvM1EndSession), DVDSUITE_EXPORT(10, DrvM1GetAllArea),
                 DVDSUITE_EXPORT(11, DrvM1GetFreeArea), DVDSUITE_EXPORT(12, DrvM1GetMediaInfo),
                 DVDSUITE_EXPORT(13, DrvM1GetTrackInfo), DVDSUITE_EXPORT(14, DrvM1GetNumSession),
                 DVDSUITE_EXPORT(15, DrvM1GetNumTrack), DVDSUITE_EXPORT(16, DrvM1Read),
                 DVDSUITE_EXPORT(17, DrvM1GetIOBlockSize), DVDSUITE_EXPORT(18, DrvM1SetIOBlockSize),
                 DVDSUITE_EXPORT(19, DrvM1SetSpeed), DVDSUITE_EXPORT(20, DrvM1GetFirstWriteAddress),
                 DVDSUITE_EXPORT(21, DrvM1Recover), DVDSUITE_EXPORT(22, DrvM1Eject),
                 DVDSUITE_EXPORT(23, DrvM1CtlEjectButton), DVDSUITE_EXPORT(24, DrvM1GetErrMsgStr),
                 DVDSUITE_EXPORT(25, DrvM1GetFirstTrackNo), DVDSUITE_EXPORT(26, DrvM1ReadCDDA),
                 DVDSUITE_EXPORT(30, DrvM1GetTrackInfo2), DVDSUITE_EXPORT(32, DrvM1GetMediaInfo2),
                 DVDSUITE_EXPORT(34, DrvM1Verify), DVDSUITE_EXPORT(37, DrvM1GetDriveSupportSpeed),
                 DVDSUITE_EXPORT(38, DrvM1StartSessionDO),
                 DVDSUITE_EXPORT(39, DrvM1WriteNewTrackDO),
                 DVDSUITE_EXPORT(40, DrvM1WriteContinueDO), DVDSUITE_EXPORT(41, DrvM1EndTrackDO),
                 DVDSUITE_EXPORT(42, DrvM1EndSessionDO),
                 DVDSUITE_EXPORT(43, DrvM1GetFreeAreaMultiSes), DVDSUITE_EXPORT(45, DrvM1ReadEx),
                 DVDSUITE_EXPORT(47, DrvM1GetDriveInfo3), DVDSUITE_EXPORT(48, DrvM1GetMediaInfo3),
                 DVDSUITE_EXPORT(49, DrvM1GetTrackInfo3), DVDSUITE_EXPORT(54, DrvM1Diagnostic),
                 DVDSUITE_EXPORT(55, DrvM1GetRealTrackLength), DVDSUITE_EXPORT(64, DrvM1IsPacket),
                 DVDSUITE_EXPORT(66, DrvM1IsRW));

// wrdrv_r2.drv: the RICOH RO-1420C on the Ricoh E-series set, by export ordinal.
#include "drivers/core/sysutil.h"
#include "drivers/legacy/r2/r2set.h"
#include "platform/kernel/module_descriptor.h"

DVDSUITE_EXPORTS(DVDSUITE_EXPORT_AS(1, "WEP", drvutil::WEP), DVDSUITE_EXPORT(2, DrvR2Init),
                 DVDSUITE_EXPORT(3, DrvR2GetDriveInfo), DVDSUITE_EXPORT(4, DrvR2Ready),
                 DVDSUITE_EXPORT(5, DrvR2StartSession), DVDSUITE_EXPORT(6, DrvR2WriteNewTrack),
                 DVDSUITE_EXPORT(7, DrvR2WriteContinue), DVDSUITE_EXPORT(8, DrvR2EndTrack),
                 DVDSUITE_EXPORT(9, DrvR2EndSession), DVDSUITE_EXPORT(10, DrvR2GetAllArea),
                 DVDSUITE_EXPORT(11, DrvR2GetFreeArea), DVDSUITE_EXPORT(12, DrvR2GetMediaInfo),
                 DVDSUITE_EXPORT(13, DrvR2GetTrackInfo), DVDSUITE_EXPORT(14, DrvR2GetNumSession),
                 DVDSUITE_EXPORT(15, DrvR2GetNumTrack), DVDSUITE_EXPORT(16, DrvR2Read),
                 DVDSUITE_EXPORT(17, DrvR2GetIOBlockSize), DVDSUITE_EXPORT(18, DrvR2SetIOBlockSize),
                 DVDSUITE_EXPORT(19, DrvR2SetSpeed), DVDSUITE_EXPORT(20, DrvR2GetFirstWriteAddress),
                 DVDSUITE_EXPORT(21, DrvR2Recover), DVDSUITE_EXPORT(22, DrvR2Eject),
                 DVDSUITE_EXPORT(23, DrvR2CtlEjectButton), DVDSUITE_EXPORT(24, DrvR2GetErrMsgStr),
                 DVDSUITE_EXPORT(25, DrvR2GetFirstTrackNo), DVDSUITE_EXPORT(26, DrvR2ReadCDDA),
                 DVDSUITE_EXPORT(30, DrvR2GetTrackInfo2), DVDSUITE_EXPORT(32, DrvR2GetMediaInfo2),
                 DVDSUITE_EXPORT(34, DrvR2Verify), DVDSUITE_EXPORT(37, DrvR2GetDriveSupportSpeed),
                 DVDSUITE_EXPORT(38, DrvR2StartSessionDO), DVDSUITE_EXPORT(39, DrvR2WriteNewTrackDO),
                 DVDSUITE_EXPORT(40, DrvR2WriteContinueDO), DVDSUITE_EXPORT(41, DrvR2EndTrackDO),
                 DVDSUITE_EXPORT(42, DrvR2EndSessionDO), DVDSUITE_EXPORT(43, DrvR2GetFreeAreaMultiSes),
                 DVDSUITE_EXPORT(45, DrvR2ReadEx), DVDSUITE_EXPORT(47, DrvR2GetDriveInfo3),
                 DVDSUITE_EXPORT(48, DrvR2GetMediaInfo3), DVDSUITE_EXPORT(49, DrvR2GetTrackInfo3),
                 DVDSUITE_EXPORT(50, DrvR2Finalize), DVDSUITE_EXPORT(52, DrvR2Flush),
                 DVDSUITE_EXPORT(54, DrvR2Diagnostic), DVDSUITE_EXPORT(55, DrvR2GetRealTrackLength),
                 DVDSUITE_EXPORT(64, DrvR2IsPacket), DVDSUITE_EXPORT(66, DrvR2IsRW));

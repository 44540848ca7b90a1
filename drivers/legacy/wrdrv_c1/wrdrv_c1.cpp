// wrdrv_c1.drv: the TEAC CD-R55S on the C1 command set (writing under the C2 names, with the
// DCut set), by export ordinal.
#include "drivers/core/sysutil.h"
#include "drivers/legacy/c1/c1set.h"
#include "platform/kernel/module_descriptor.h"

DVDSUITE_EXPORTS(
    DVDSUITE_EXPORT_AS(1, "WEP", drvutil::WEP), DVDSUITE_EXPORT(2, DrvC1Init),
    DVDSUITE_EXPORT(3, DrvC2GetDriveInfo), DVDSUITE_EXPORT(4, DrvC1Ready),
    DVDSUITE_EXPORT(5, DrvC2StartSession), DVDSUITE_EXPORT(6, DrvC2WriteNewTrack),
    DVDSUITE_EXPORT(7, DrvC2WriteContinue), DVDSUITE_EXPORT(8, DrvC2EndTrack),
    DVDSUITE_EXPORT(9, DrvC2EndSession), DVDSUITE_EXPORT(10, DrvC1GetAllArea),
    DVDSUITE_EXPORT(11, DrvC1GetFreeArea), DVDSUITE_EXPORT(12, DrvC1GetMediaInfo),
    DVDSUITE_EXPORT(13, DrvC1GetTrackInfo), DVDSUITE_EXPORT(14, DrvC1GetNumSession),
    DVDSUITE_EXPORT(15, DrvC1GetNumTrack), DVDSUITE_EXPORT(16, DrvC1Read),
    DVDSUITE_EXPORT(17, DrvC1GetIOBlockSize), DVDSUITE_EXPORT(18, DrvC1SetIOBlockSize),
    DVDSUITE_EXPORT(19, DrvC2SetSpeed), DVDSUITE_EXPORT(20, DrvC1GetFirstWriteAddress),
    DVDSUITE_EXPORT(21, DrvC1Recover), DVDSUITE_EXPORT(22, DrvC1Eject),
    DVDSUITE_EXPORT(23, DrvC1CtlEjectButton), DVDSUITE_EXPORT(24, DrvC1GetErrMsgStr),
    DVDSUITE_EXPORT(25, DrvC1GetFirstTrackNo), DVDSUITE_EXPORT(26, DrvC1ReadCDDA),
    DVDSUITE_EXPORT(30, DrvC1GetTrackInfo2), DVDSUITE_EXPORT(32, DrvC1GetMediaInfo2),
    DVDSUITE_EXPORT(34, DrvC1Verify), DVDSUITE_EXPORT(37, DrvC2GetDriveSupportSpeed),
    DVDSUITE_EXPORT(38, DrvC2StartSessionDO), DVDSUITE_EXPORT(39, DrvC1WriteNewTrackDO),
    DVDSUITE_EXPORT(40, DrvC1WriteContinueDO), DVDSUITE_EXPORT(41, DrvC1EndTrackDO),
    DVDSUITE_EXPORT(42, DrvC2EndSessionDO), DVDSUITE_EXPORT(43, DrvC1GetFreeAreaMultiSes),
    DVDSUITE_EXPORT(45, DrvC1ReadEx), DVDSUITE_EXPORT(47, DrvC2GetDriveInfo3),
    DVDSUITE_EXPORT(48, DrvC1GetMediaInfo3), DVDSUITE_EXPORT(49, DrvC1GetTrackInfo3),
    DVDSUITE_EXPORT(53, DrvC1MediaAdaptability), DVDSUITE_EXPORT(54, DrvC1Diagnostic),
    DVDSUITE_EXPORT(55, DrvC1GetRealTrackLength), DVDSUITE_EXPORT(58, DrvC2StartSessionDCut),
    DVDSUITE_EXPORT(59, DrvC2WriteNewTrackDCut), DVDSUITE_EXPORT(60, DrvC2WriteContinueDCut),
    DVDSUITE_EXPORT_AS(61, "DrvC2EndTrackDCut", DrvC2EndTrack),
    DVDSUITE_EXPORT(62, DrvC2EndSessionDCut), DVDSUITE_EXPORT(64, DrvC1IsPacket),
    DVDSUITE_EXPORT(66, DrvC1IsRW));

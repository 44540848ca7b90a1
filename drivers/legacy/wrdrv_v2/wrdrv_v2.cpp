// wrdrv_v2.drv: the JVC XR-W2040 and XR-W2042 on the C1 command set with the JVC (V2) and
// XR-W2040/2042 (V4) operations, by export ordinal.
#include "drivers/core/sysutil.h"
#include "drivers/legacy/v2/v2set.h"
#include "platform/kernel/module_descriptor.h"

DVDSUITE_EXPORTS(
    DVDSUITE_EXPORT_AS(1, "WEP", drvutil::WEP), DVDSUITE_EXPORT_AS(2, "DrvV2Init", DrvC1Init),
    DVDSUITE_EXPORT(3, DrvV4GetDriveInfo), DVDSUITE_EXPORT_AS(4, "DrvV2Ready", DrvC1Ready),
    DVDSUITE_EXPORT(5, DrvV2StartSession), DVDSUITE_EXPORT(6, DrvV2WriteNewTrack),
    DVDSUITE_EXPORT(7, DrvV2WriteContinue), DVDSUITE_EXPORT(8, DrvV2EndTrack),
    DVDSUITE_EXPORT(9, DrvV2EndSession), DVDSUITE_EXPORT(10, DrvV2GetAllArea),
    DVDSUITE_EXPORT(11, DrvV4GetFreeArea), DVDSUITE_EXPORT(12, DrvV4GetMediaInfo),
    DVDSUITE_EXPORT_AS(13, "DrvV4GetTrackInfo", DrvV2GetTrackInfo),
    DVDSUITE_EXPORT(14, DrvV2GetNumSession),
    DVDSUITE_EXPORT_AS(15, "DrvV2GetNumTrack", DrvC1GetNumTrack),
    DVDSUITE_EXPORT_AS(16, "DrvV2Read", DrvC1Read),
    DVDSUITE_EXPORT_AS(17, "DrvV2GetIOBlockSize", DrvC1GetIOBlockSize),
    DVDSUITE_EXPORT_AS(18, "DrvV2SetIOBlockSize", DrvC1SetIOBlockSize),
    DVDSUITE_EXPORT(19, DrvV4SetSpeed),
    DVDSUITE_EXPORT_AS(20, "DrvV2GetFirstWriteAddress", DrvC1GetFirstWriteAddress),
    DVDSUITE_EXPORT_AS(21, "DrvV2Recover", DrvC1Recover),
    DVDSUITE_EXPORT_AS(22, "DrvV2Eject", DrvC1Eject),
    DVDSUITE_EXPORT_AS(23, "DrvV2CtlEjectButton", DrvC1CtlEjectButton),
    DVDSUITE_EXPORT(24, DrvV4GetErrMsgStr),
    DVDSUITE_EXPORT_AS(25, "DrvV2GetFirstTrackNo", DrvC1GetFirstTrackNo),
    DVDSUITE_EXPORT(26, DrvV2ReadCDDA),
    DVDSUITE_EXPORT_AS(30, "DrvV4GetTrackInfo2", DrvV2GetTrackInfo2),
    DVDSUITE_EXPORT(32, DrvV4GetMediaInfo2), DVDSUITE_EXPORT(34, DrvV2Verify),
    DVDSUITE_EXPORT(37, DrvV4GetDriveSupportSpeed), DVDSUITE_EXPORT(38, DrvV2StartSessionDO),
    DVDSUITE_EXPORT(39, DrvV2WriteNewTrackDO), DVDSUITE_EXPORT(40, DrvV2WriteContinueDO),
    DVDSUITE_EXPORT_AS(41, "DrvV2EndTrackDO", DrvC1EndTrackDO),
    DVDSUITE_EXPORT(42, DrvV2EndSessionDO), DVDSUITE_EXPORT(43, DrvV2GetFreeAreaMultiSes),
    DVDSUITE_EXPORT(45, DrvV2ReadEx), DVDSUITE_EXPORT(46, DrvV4Blank),
    DVDSUITE_EXPORT(47, DrvV4GetDriveInfo3), DVDSUITE_EXPORT(48, DrvV4GetMediaInfo3),
    DVDSUITE_EXPORT_AS(49, "DrvV4GetTrackInfo3", DrvV2GetTrackInfo2),
    DVDSUITE_EXPORT(55, DrvV2GetRealTrackLength), DVDSUITE_EXPORT(64, DrvV4IsPacket),
    DVDSUITE_EXPORT(66, DrvV4IsRW));

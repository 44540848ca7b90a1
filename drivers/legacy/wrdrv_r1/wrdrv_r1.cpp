// wrdrv_r1.drv: the RICOH RO1060C on the Ricoh E-series set in its older form, by export
// ordinal; the operations it shares with the RO-1420C are that set's, under the R1 names.
#include "drivers/core/sysutil.h"
#include "drivers/legacy/r2/r2set.h"
#include "platform/kernel/module_descriptor.h"

DVDSUITE_EXPORTS(DVDSUITE_EXPORT_AS(1, "WEP", drvutil::WEP), DVDSUITE_EXPORT(2, DrvR1Init),
                 DVDSUITE_EXPORT(3, DrvR1GetDriveInfo), DVDSUITE_EXPORT_AS(4, "DrvR1Ready", DrvR2Ready),
                 DVDSUITE_EXPORT(5, DrvR1StartSession), DVDSUITE_EXPORT(6, DrvR1WriteNewTrack),
                 DVDSUITE_EXPORT(7, DrvR1WriteContinue), DVDSUITE_EXPORT(8, DrvR1EndTrack),
                 DVDSUITE_EXPORT(9, DrvR1EndSession), DVDSUITE_EXPORT(10, DrvR1GetAllArea),
                 DVDSUITE_EXPORT(11, DrvR1GetFreeArea), DVDSUITE_EXPORT(12, DrvR1GetMediaInfo),
                 DVDSUITE_EXPORT(13, DrvR1GetTrackInfo), DVDSUITE_EXPORT_AS(14, "DrvR1GetNumSession", DrvR2GetNumSession),
                 DVDSUITE_EXPORT_AS(15, "DrvR1GetNumTrack", DrvR2GetNumTrack), DVDSUITE_EXPORT(16, DrvR1Read),
                 DVDSUITE_EXPORT_AS(17, "DrvR1GetIOBlockSize", DrvR2GetIOBlockSize),
                 DVDSUITE_EXPORT_AS(18, "DrvR1SetIOBlockSize", DrvR2SetIOBlockSize),
                 DVDSUITE_EXPORT(19, DrvR1SetSpeed), DVDSUITE_EXPORT(20, DrvR1GetFirstWriteAddress),
                 DVDSUITE_EXPORT(21, DrvR1Recover), DVDSUITE_EXPORT_AS(22, "DrvR1Eject", DrvR2Eject),
                 DVDSUITE_EXPORT_AS(23, "DrvR1CtlEjectButton", DrvR2CtlEjectButton),
                 DVDSUITE_EXPORT(24, DrvR1GetErrMsgStr), DVDSUITE_EXPORT_AS(25, "DrvR1GetFirstTrackNo", DrvR2GetFirstTrackNo),
                 DVDSUITE_EXPORT(26, DrvR1ReadCDDA), DVDSUITE_EXPORT_AS(30, "DrvR1GetTrackInfo2", DrvR1GetTrackInfo3),
                 DVDSUITE_EXPORT(32, DrvR1GetMediaInfo2), DVDSUITE_EXPORT_AS(34, "DrvR1Verify", DrvR2Verify),
                 DVDSUITE_EXPORT(37, DrvR1GetDriveSupportSpeed),
                 DVDSUITE_EXPORT_AS(43, "DrvR1GetFreeAreaMultiSes", DrvR1GetFreeArea), DVDSUITE_EXPORT(45, DrvR1ReadEx),
                 DVDSUITE_EXPORT(47, DrvR1GetDriveInfo3), DVDSUITE_EXPORT(48, DrvR1GetMediaInfo3),
                 DVDSUITE_EXPORT(49, DrvR1GetTrackInfo3), DVDSUITE_EXPORT(50, DrvR1Finalize),
                 DVDSUITE_EXPORT(52, DrvR1Flush), DVDSUITE_EXPORT_AS(54, "DrvR1Diagnostic", DrvR2Diagnostic),
                 DVDSUITE_EXPORT(55, DrvR1GetRealTrackLength), DVDSUITE_EXPORT(64, DrvR1IsPacket),
                 DVDSUITE_EXPORT_AS(66, "DrvR1IsRW", DrvR2IsRW));

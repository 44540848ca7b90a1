// wrdrv_r1.drv: the RICOH RO1060C on the Ricoh E-series set in its older form, by export
// ordinal; the operations it shares with the RO-1420C are that set's, under the R1 names.
#include "drivers/core/sysutil.h"
#include "drivers/legacy/r2/r2set.h"
#include "platform/kernel/module_descriptor.h"

DVDSUITE_EXPORTS(DVDSUITE_EXPORT_AS(1, "WEP", drvutil::WEP),
                 LEGACY_EXPORTS(R1, Init, GetDriveInfo, StartSession, WriteNewTrack, WriteContinue, EndTrack,
                                EndSession, GetAllArea, GetFreeArea, GetMediaInfo, GetTrackInfo, Read, SetSpeed,
                                GetFirstWriteAddress, Recover, GetErrMsgStr, ReadCDDA, GetMediaInfo2,
                                GetDriveSupportSpeed, ReadEx, GetDriveInfo3, GetMediaInfo3, GetTrackInfo3,
                                Finalize, Flush, GetRealTrackLength, IsPacket),
                 LEGACY_EXPORTS_AS(R1, R2, Ready, GetNumSession, GetNumTrack, GetIOBlockSize, SetIOBlockSize,
                                   Eject, CtlEjectButton, GetFirstTrackNo, Verify, Diagnostic, IsRW),
                 DVDSUITE_EXPORT_AS(30, "DrvR1GetTrackInfo2", DrvR1GetTrackInfo3),
                 DVDSUITE_EXPORT_AS(43, "DrvR1GetFreeAreaMultiSes", DrvR1GetFreeArea));

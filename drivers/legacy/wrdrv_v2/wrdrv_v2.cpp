// wrdrv_v2.drv: the JVC XR-W2040 and XR-W2042 on the C1 command set with the JVC (V2) and
// XR-W2040/2042 (V4) operations, by export ordinal.
#include "drivers/core/sysutil.h"
#include "drivers/legacy/v2/v2set.h"
#include "platform/kernel/module_descriptor.h"

// Builds the plug-in's export table, tying each ordinal to a function and an exported name. In
// LEGACY_EXPORTS_AS the first prefix is the exported name and the second the set whose code runs,
// so callers see V2 and V4 names even where C1 code answers. Ordinal 49 is bound by hand because
// its name and function differ: GetTrackInfo3 runs DrvV2GetTrackInfo2.
DVDSUITE_EXPORTS(DVDSUITE_EXPORT_AS(1, "WEP", drvutil::WEP),
                 LEGACY_EXPORTS(V2, StartSession, WriteNewTrack, WriteContinue, EndTrack, EndSession, GetAllArea,
                                GetNumSession, ReadCDDA, Verify, StartSessionDO, WriteNewTrackDO, WriteContinueDO,
                                EndSessionDO, GetFreeAreaMultiSes, ReadEx, GetRealTrackLength),
                 LEGACY_EXPORTS(V4, GetDriveInfo, GetFreeArea, GetMediaInfo, SetSpeed, GetErrMsgStr, GetMediaInfo2,
                                GetDriveSupportSpeed, Blank, GetDriveInfo3, GetMediaInfo3, IsPacket, IsRW),
                 LEGACY_EXPORTS_AS(V2, C1, Init, Ready, GetNumTrack, Read, GetIOBlockSize, SetIOBlockSize,
                                   GetFirstWriteAddress, Recover, Eject, CtlEjectButton, GetFirstTrackNo,
                                   EndTrackDO),
                 LEGACY_EXPORTS_AS(V4, V2, GetTrackInfo, GetTrackInfo2),
                 DVDSUITE_EXPORT_AS(49, "DrvV4GetTrackInfo3", DrvV2GetTrackInfo2));

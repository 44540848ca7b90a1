// wrdrv_v2b.drv: the JVC XR-W2010 on the C1 command set with the JVC operations, every export
// under the V2 names; by export ordinal.
#include "drivers/core/sysutil.h"
#include "drivers/legacy/v2/v2set.h"
#include "platform/kernel/module_descriptor.h"

// Builds the export table of a plug-in whose operations carry the V2 prefix outside, whichever set
// implements them. Functions come from V2 itself, from the V2b variants for drive-specific
// answers, and from C1 for the rest. An operation belongs in one list only, since each list claims
// its ordinal. Ordinal 49 is bound by hand, as GetTrackInfo3 runs the GetTrackInfo2 function.
DVDSUITE_EXPORTS(DVDSUITE_EXPORT_AS(1, "WEP", drvutil::WEP),
                 LEGACY_EXPORTS(V2, StartSession, WriteNewTrack, WriteContinue, EndTrack, EndSession, GetAllArea,
                                GetFreeArea, GetTrackInfo, GetNumSession, SetSpeed, ReadCDDA, GetTrackInfo2,
                                Verify, StartSessionDO, WriteNewTrackDO, WriteContinueDO, EndSessionDO,
                                GetFreeAreaMultiSes, ReadEx, GetRealTrackLength),
                 LEGACY_EXPORTS_AS(V2, V2b, GetDriveInfo, GetErrMsgStr, GetDriveSupportSpeed, GetDriveInfo3,
                                   IsPacket),
                 LEGACY_EXPORTS_AS(V2, C1, Init, Ready, GetMediaInfo, GetNumTrack, Read, GetIOBlockSize,
                                   SetIOBlockSize, GetFirstWriteAddress, Recover, Eject, CtlEjectButton,
                                   GetFirstTrackNo, GetMediaInfo2, EndTrackDO, GetMediaInfo3, IsRW),
                 DVDSUITE_EXPORT_AS(49, "DrvV2GetTrackInfo3", DrvV2GetTrackInfo2));

// wrdrv_c1.drv: the TEAC CD-R55S on the C1 command set (writing under the C2 names, with the
// DCut set), by export ordinal.
#include "drivers/legacy/c1/c1_exports.h"

DVDSUITE_EXPORTS(C1_COMMON_EXPORTS,
                 LEGACY_EXPORTS(C2, GetDriveInfo, StartSession, WriteNewTrack, WriteContinue, EndTrack, EndSession,
                                SetSpeed, GetDriveSupportSpeed, StartSessionDO, EndSessionDO, GetDriveInfo3,
                                StartSessionDCut, WriteNewTrackDCut, WriteContinueDCut, EndSessionDCut),
                 DVDSUITE_EXPORT_AS(61, "DrvC2EndTrackDCut", DrvC2EndTrack));

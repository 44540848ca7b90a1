// wrdrv_c1b.drv: the TEAC CD-R50S on the C1 command set, every operation under the C1 names,
// the track layout sent track by track; by export ordinal.
#include "drivers/legacy/c1/c1_exports.h"

DVDSUITE_EXPORTS(C1_COMMON_EXPORTS,
                 LEGACY_EXPORTS_AS(C1, C1b, GetDriveInfo, StartSession, WriteNewTrack, EndSession, SetSpeed,
                                   GetDriveSupportSpeed, EndSessionDO, GetDriveInfo3),
                 LEGACY_EXPORTS_AS(C1, C2, WriteContinue, EndTrack, StartSessionDO));

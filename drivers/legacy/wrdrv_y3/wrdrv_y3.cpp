// wrdrv_y3.drv: the YAMAHA CDR400 on the Y3 command set, its operations by export ordinal.
#include "drivers/legacy/y3/y3_exports.h"

namespace legacy {
const Profile g_PluginProfile = {11, 27, 35, 0x101600, 6300, kY3SenseRules, kY3SenseRuleCount, false};
}

DVDSUITE_EXPORTS(Y3_COMMON_EXPORTS, LEGACY_EXPORTS(Y3, Init, GetDriveInfo, GetTrackInfo2, GetMediaInfo2,
                                                    GetDriveSupportSpeed, GetDriveInfo3, GetMediaInfo3,
                                                    GetTrackInfo3));

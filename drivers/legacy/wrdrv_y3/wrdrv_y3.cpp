// wrdrv_y3.drv: the YAMAHA CDR400 on the Y3 command set, its operations by export ordinal.
#include "drivers/legacy/y3/y3_exports.h"

namespace legacy {
const Profile g_PluginProfile = {11, 27, 35, 0x101600, 6300, kY3SenseRules, kY3SenseRuleCount, false};
}

DVDSUITE_EXPORTS(Y3_COMMON_EXPORTS, DVDSUITE_EXPORT(30, DrvY3GetTrackInfo2), DVDSUITE_EXPORT(32, DrvY3GetMediaInfo2),
                 DVDSUITE_EXPORT(48, DrvY3GetMediaInfo3), DVDSUITE_EXPORT(49, DrvY3GetTrackInfo3), DVDSUITE_EXPORT(2, DrvY3Init), DVDSUITE_EXPORT(3, DrvY3GetDriveInfo),
                 DVDSUITE_EXPORT(37, DrvY3GetDriveSupportSpeed), DVDSUITE_EXPORT(47, DrvY3GetDriveInfo3));

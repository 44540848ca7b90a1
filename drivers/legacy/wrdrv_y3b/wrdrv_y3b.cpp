// wrdrv_y3b.drv: the YAMAHA CRW4260 (CD-RW) on the Y3 command set, with its own start-up,
// drive information, blanking and media adaptability under the Y5 prefix.
#include "drivers/legacy/y3/y3_exports.h"

namespace legacy {
const Profile g_PluginProfile = {11, 27, 35, 0x1016C1, 6300, kY3SenseRules, kY3SenseRuleCount, true};
}

DWORD DrvY5Init(DrvSffContext* ctx) { return DrvY3Init(ctx); }
DWORD DrvY5GetDriveInfo(DrvSffContext* ctx, BYTE* record) { return DrvY3GetDriveInfo(ctx, record); }
DWORD DrvY5GetDriveInfo3(DrvSffContext* ctx, BYTE* record) { return DrvY3GetDriveInfo3(ctx, record); }

DVDSUITE_EXPORTS(Y3_COMMON_EXPORTS, DVDSUITE_EXPORT(30, DrvY5GetTrackInfo2), DVDSUITE_EXPORT(32, DrvY5GetMediaInfo2),
                 DVDSUITE_EXPORT(48, DrvY5GetMediaInfo3), DVDSUITE_EXPORT(49, DrvY5GetTrackInfo3), DVDSUITE_EXPORT(2, DrvY5Init), DVDSUITE_EXPORT(3, DrvY5GetDriveInfo),
                 DVDSUITE_EXPORT(37, DrvY3GetDriveSupportSpeed), DVDSUITE_EXPORT(46, DrvY5Blank),
                 DVDSUITE_EXPORT(47, DrvY5GetDriveInfo3), DVDSUITE_EXPORT(53, DrvY5MediaAdaptability));

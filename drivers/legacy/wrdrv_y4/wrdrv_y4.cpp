// wrdrv_y4.drv: the YAMAHA CDR200 (a 2x writer) on the Y3 command set, with its own
// start-up and drive information under the Y4 prefix.
#include "drivers/legacy/y3/y3_exports.h"

namespace legacy {
const Profile g_PluginProfile = {3, 27, 35, 0x101600, 6300, kY3SenseRules, kY3SenseRuleCount, true};
}

DWORD DrvY4Init(DrvSffContext* ctx) { return DrvY3Init(ctx); }
DWORD DrvY4GetDriveInfo(DrvSffContext* ctx, BYTE* record) { return DrvY3GetDriveInfo(ctx, record); }
DWORD DrvY4GetDriveInfo3(DrvSffContext* ctx, BYTE* record) { return DrvY3GetDriveInfo3(ctx, record); }

DVDSUITE_EXPORTS(Y3_COMMON_EXPORTS, LEGACY_EXPORTS(Y4, Init, GetDriveInfo, GetDriveInfo3),
                 LEGACY_EXPORTS(Y3, GetTrackInfo2, GetMediaInfo2, GetDriveSupportSpeed, GetMediaInfo3,
                                GetTrackInfo3));

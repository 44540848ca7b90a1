// wrdrv_y3b.drv: the YAMAHA CRW4260 (CD-RW) on the Y3 command set, with its own start-up,
// drive information, blanking and media adaptability under the Y5 prefix.
#include "drivers/legacy/y3/y3_exports.h"

namespace legacy {
const Profile g_PluginProfile = {11, 27, 35, 0x1016C1, 6300, kY3SenseRules, kY3SenseRuleCount, true};
}

DWORD DrvY5Init(DrvSffContext* ctx) { return DrvY3Init(ctx); }
DWORD DrvY5GetDriveInfo(DrvSffContext* ctx, BYTE* record) { return DrvY3GetDriveInfo(ctx, record); }
DWORD DrvY5GetDriveInfo3(DrvSffContext* ctx, BYTE* record) { return DrvY3GetDriveInfo3(ctx, record); }

DVDSUITE_EXPORTS(Y3_COMMON_EXPORTS,
                 LEGACY_EXPORTS(Y5, Init, GetDriveInfo, GetTrackInfo2, GetMediaInfo2, Blank, GetDriveInfo3,
                                GetMediaInfo3, GetTrackInfo3, MediaAdaptability),
                 LEGACY_EXPORTS(Y3, GetDriveSupportSpeed));

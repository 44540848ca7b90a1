// wrdrv_s2.drv: the SONY CDU926S on the S2 set (track at once only), by export ordinal.
#include "drivers/legacy/s2/s2_exports.h"

DVDSUITE_EXPORTS(S2_COMMON_EXPORTS,
                 LEGACY_EXPORTS(S2, GetDriveInfo, SetSpeed, Recover, GetDriveInfo3, GetMediaInfo3));

// wrdrv_s2.drv: the SONY CDU926S on the S2 set (track at once only), by export ordinal.
#include "drivers/legacy/s2/s2_exports.h"

DVDSUITE_EXPORTS(S2_COMMON_EXPORTS, DVDSUITE_EXPORT(3, DrvS2GetDriveInfo), DVDSUITE_EXPORT(19, DrvS2SetSpeed),
                 DVDSUITE_EXPORT(21, DrvS2Recover), DVDSUITE_EXPORT(47, DrvS2GetDriveInfo3),
                 DVDSUITE_EXPORT(48, DrvS2GetMediaInfo3));

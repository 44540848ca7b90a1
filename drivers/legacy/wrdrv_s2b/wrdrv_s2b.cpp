// wrdrv_s2b.drv: the SONY CDU948S, CDU924S and CDU920S on the S2 set with the S3
// operations (per-model drive information and speeds, disc at once with the Sony cue sheet
// and CD-Text lead-in, recovery, CD-Text reading), by export ordinal.
#include "drivers/legacy/s2/s2_exports.h"

DVDSUITE_EXPORTS(S2_COMMON_EXPORTS, DVDSUITE_EXPORT(3, DrvS3GetDriveInfo), DVDSUITE_EXPORT(19, DrvS3SetSpeed),
                 DVDSUITE_EXPORT(21, DrvS3Recover), DVDSUITE_EXPORT(38, DrvS3StartSessionDO),
                 DVDSUITE_EXPORT(39, DrvS3WriteNewTrackDO), DVDSUITE_EXPORT(40, DrvS3WriteContinueDO),
                 DVDSUITE_EXPORT(41, DrvS3EndTrackDO), DVDSUITE_EXPORT(42, DrvS3EndSessionDO),
                 DVDSUITE_EXPORT(47, DrvS3GetDriveInfo3), DVDSUITE_EXPORT(48, DrvS3GetMediaInfo3),
                 DVDSUITE_EXPORT(65, DrvS3GetCDText));

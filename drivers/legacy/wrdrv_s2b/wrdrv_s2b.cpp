// wrdrv_s2b.drv: the SONY CDU948S, CDU924S and CDU920S on the S2 set with the S3
// operations (per-model drive information and speeds, disc at once with the Sony cue sheet
// and CD-Text lead-in, recovery, CD-Text reading), by export ordinal.
#include "drivers/legacy/s2/s2_exports.h"

DVDSUITE_EXPORTS(S2_COMMON_EXPORTS,
                 LEGACY_EXPORTS(S3, GetDriveInfo, SetSpeed, Recover, StartSessionDO, WriteNewTrackDO,
                                WriteContinueDO, EndTrackDO, EndSessionDO, GetDriveInfo3, GetMediaInfo3,
                                GetCDText));

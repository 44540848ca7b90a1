// mmcdrive2: the MMC drive driver for the earlier CD-RW, combination and DVD recorders: its
// operations by export ordinal (profile.cpp holds its profile). It offers no BD query, and
// adds incremental recording and closing the disc.
#include "drivers/mmc/core/sff_exports.h"

SFF_DRIVE_EXPORTS(sff::LeftOut(170),
                  sff::Added(DVDSUITE_EXPORT(190, DrvSFFSetIncRec), DVDSUITE_EXPORT(191, DrvSFFCloseDisc)));

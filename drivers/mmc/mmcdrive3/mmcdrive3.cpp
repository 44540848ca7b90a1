// mmcdrive3: the MMC drive driver for current CD, DVD, HD DVD and BD recorders: its
// operations by export ordinal, the full list of the MMC builds (profile.cpp holds its
// profile).
#include "drivers/mmc/core/sff_exports.h"

SFF_DRIVE_EXPORTS(sff::LeftOut(),
                  sff::Added());

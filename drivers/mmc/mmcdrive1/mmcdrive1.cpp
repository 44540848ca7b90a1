// mmcdrive1: the MMC drive driver for the oldest recorder list (CD-R/RW, DDCD, DVD±R/RW,
// DVD-RAM): its operations by export ordinal (profile.cpp holds its profile). It offers no BD
// path and none of the HD DVD and AACS queries; the HD DVD writing routines stay reachable
// from the session start.
#include "drivers/mmc/core/sff_exports.h"

SFF_DRIVE_EXPORTS(sff::LeftOut(134, 135, 158, 160, 170, 180, 181, 182, 183, 184, 192),
                  sff::Added());

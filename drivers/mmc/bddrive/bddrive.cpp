// bddrive: the MMC drive driver for BD recorders, which also write CD, DVD and DVD-RAM media:
// its operations by export ordinal (profile.cpp holds its profile). The HD DVD and AACS
// operations are not offered; the BD ones are added.
#include "drivers/mmc/core/sff_exports.h"

SFF_DRIVE_EXPORTS(sff::LeftOut(180, 181, 182, 183, 184, 192),
                  sff::Added(DVDSUITE_EXPORT(171, DrvSFFIsPacketBD), DVDSUITE_EXPORT(172, DrvSFFGetBDPerfNum),
                             DVDSUITE_EXPORT(173, DrvSFFGetBDPerf), DVDSUITE_EXPORT(174, DrvSFFSetBDPerf),
                             DVDSUITE_EXPORT(175, DrvSFFMediaAdaptabilityBD), DVDSUITE_EXPORT(176, DrvSFFSetSpeedMax)));

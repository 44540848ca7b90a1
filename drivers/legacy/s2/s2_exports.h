// The S2 operations both Sony plug-ins export under the S2 prefix, by ordinal (with WEP at
// 1); wrdrv_s2 adds its drive information, speed, recovery and medium record, wrdrv_s2b the
// S3 operations at those ordinals and the disc-at-once set.
#pragma once

#include "drivers/core/sysutil.h"
#include "drivers/legacy/s2/s2set.h"
#include "platform/kernel/module_descriptor.h"

#define S2_COMMON_EXPORTS                                                                              \
    DVDSUITE_EXPORT_AS(1, "WEP", drvutil::WEP), DVDSUITE_EXPORT(2, DrvS2Init), DVDSUITE_EXPORT(4, DrvS2Ready), \
        DVDSUITE_EXPORT(5, DrvS2StartSession), DVDSUITE_EXPORT(6, DrvS2WriteNewTrack),                  \
        DVDSUITE_EXPORT(7, DrvS2WriteContinue), DVDSUITE_EXPORT(8, DrvS2EndTrack),                      \
        DVDSUITE_EXPORT(9, DrvS2EndSession), DVDSUITE_EXPORT(10, DrvS2GetAllArea),                      \
        DVDSUITE_EXPORT(11, DrvS2GetFreeArea), DVDSUITE_EXPORT(12, DrvS2GetMediaInfo),                  \
        DVDSUITE_EXPORT(13, DrvS2GetTrackInfo), DVDSUITE_EXPORT(14, DrvS2GetNumSession),                \
        DVDSUITE_EXPORT(15, DrvS2GetNumTrack), DVDSUITE_EXPORT(16, DrvS2Read),                          \
        DVDSUITE_EXPORT(17, DrvS2GetIOBlockSize), DVDSUITE_EXPORT(18, DrvS2SetIOBlockSize),             \
        DVDSUITE_EXPORT(20, DrvS2GetFirstWriteAddress), DVDSUITE_EXPORT(22, DrvS2Eject),                \
        DVDSUITE_EXPORT(23, DrvS2CtlEjectButton), DVDSUITE_EXPORT(24, DrvS2GetErrMsgStr),               \
        DVDSUITE_EXPORT(25, DrvS2GetFirstTrackNo), DVDSUITE_EXPORT(26, DrvS2ReadCDDA),                  \
        DVDSUITE_EXPORT(32, DrvS2GetMediaInfo2), DVDSUITE_EXPORT(33, DrvS2GetSessionInfo),              \
        DVDSUITE_EXPORT(34, DrvS2Verify), DVDSUITE_EXPORT(43, DrvS2GetFreeAreaMultiSes),                \
        DVDSUITE_EXPORT(45, DrvS2ReadEx), DVDSUITE_EXPORT(49, DrvS2GetTrackInfo3),                      \
        DVDSUITE_EXPORT(54, DrvS2Diagnostic), DVDSUITE_EXPORT(55, DrvS2GetRealTrackLength),             \
        DVDSUITE_EXPORT(64, DrvS2IsPacket), DVDSUITE_EXPORT(66, DrvS2IsRW)

// The Y3 operations every Yamaha plug-in exports under the Y3 prefix, by ordinal (with WEP
// at 1); each plug-in adds its start-up, drive information and its own operations.
#pragma once

#include "drivers/core/sysutil.h"
#include "drivers/legacy/y3/y3set.h"
#include "platform/kernel/module_descriptor.h"

#define Y3_COMMON_EXPORTS                                                                        \
    DVDSUITE_EXPORT_AS(1, "WEP", drvutil::WEP), DVDSUITE_EXPORT(4, DrvY3Ready),                   \
        DVDSUITE_EXPORT(5, DrvY3StartSession),                                                    \
        DVDSUITE_EXPORT(6, DrvY3WriteNewTrack), DVDSUITE_EXPORT(7, DrvY3WriteContinue),           \
        DVDSUITE_EXPORT(8, DrvY3EndTrack), DVDSUITE_EXPORT(9, DrvY3EndSession),                   \
        DVDSUITE_EXPORT(10, DrvY3GetAllArea), DVDSUITE_EXPORT(11, DrvY3GetFreeArea),              \
        DVDSUITE_EXPORT(12, DrvY3GetMediaInfo), DVDSUITE_EXPORT(13, DrvY3GetTrackInfo),           \
        DVDSUITE_EXPORT(14, DrvY3GetNumSession), DVDSUITE_EXPORT(15, DrvY3GetNumTrack),           \
        DVDSUITE_EXPORT(16, DrvY3Read), DVDSUITE_EXPORT(17, DrvY3GetIOBlockSize),                 \
        DVDSUITE_EXPORT(18, DrvY3SetIOBlockSize), DVDSUITE_EXPORT(19, DrvY3SetSpeed),             \
        DVDSUITE_EXPORT(20, DrvY3GetFirstWriteAddress), DVDSUITE_EXPORT(21, DrvY3Recover),        \
        DVDSUITE_EXPORT(22, DrvY3Eject), DVDSUITE_EXPORT(23, DrvY3CtlEjectButton),                \
        DVDSUITE_EXPORT(24, DrvY3GetErrMsgStr), DVDSUITE_EXPORT(25, DrvY3GetFirstTrackNo),        \
        DVDSUITE_EXPORT(26, DrvY3ReadCDDA), DVDSUITE_EXPORT(33, DrvGetSessionInfo), DVDSUITE_EXPORT(34, DrvY3Verify),                     \
        DVDSUITE_EXPORT(35, DrvDoDiagnostic), DVDSUITE_EXPORT(38, DrvY3StartSessionDO),           \
        DVDSUITE_EXPORT(39, DrvY3WriteNewTrackDO), DVDSUITE_EXPORT(40, DrvY3WriteContinueDO),     \
        DVDSUITE_EXPORT(41, DrvY3EndTrackDO), DVDSUITE_EXPORT(42, DrvY3EndSessionDO),             \
        DVDSUITE_EXPORT(43, DrvY3GetFreeAreaMultiSes), DVDSUITE_EXPORT(44, DrvGetBuffSize), DVDSUITE_EXPORT(45, DrvY3ReadEx),       \
        DVDSUITE_EXPORT(54, DrvY3Diagnostic), DVDSUITE_EXPORT(55, DrvY3GetRealTrackLength),       \
        DVDSUITE_EXPORT(56, DrvY3MediaCheck), DVDSUITE_EXPORT(57, DrvY3MediaRepair),              \
        DVDSUITE_EXPORT(64, DrvY3IsPacket), DVDSUITE_EXPORT(66, DrvY3IsRW)


// The Y3 operations every Yamaha plug-in exports under the Y3 prefix, by ordinal (with WEP
// at 1); each plug-in adds its start-up, drive information and its own operations.
#pragma once

#include "drivers/core/sysutil.h"
#include "drivers/legacy/y3/y3set.h"
#include "platform/kernel/module_descriptor.h"

#define Y3_COMMON_EXPORTS                                                                         \
    DVDSUITE_EXPORT_AS(1, "WEP", drvutil::WEP),                                                    \
        LEGACY_EXPORTS(Y3, Ready, StartSession, WriteNewTrack, WriteContinue, EndTrack, EndSession, \
                       GetAllArea, GetFreeArea, GetMediaInfo, GetTrackInfo, GetNumSession, GetNumTrack, \
                       Read, GetIOBlockSize, SetIOBlockSize, SetSpeed, GetFirstWriteAddress, Recover,   \
                       Eject, CtlEjectButton, GetErrMsgStr, GetFirstTrackNo, ReadCDDA, Verify,          \
                       StartSessionDO, WriteNewTrackDO, WriteContinueDO, EndTrackDO, EndSessionDO,      \
                       GetFreeAreaMultiSes, ReadEx, Diagnostic, GetRealTrackLength, MediaCheck,         \
                       MediaRepair, IsPacket, IsRW),                                                    \
        LEGACY_EXPORTS(, GetSessionInfo, DoDiagnostic, GetBuffSize)

// The C1 operations both TEAC plug-ins export under the C1 names, by ordinal (with WEP at 1);
// wrdrv_c1 adds the CD-R55S writing under the C2 names, wrdrv_c1b the CD-R50S's under the C1
// names.
#pragma once

#include "drivers/core/sysutil.h"
#include "drivers/legacy/c1/c1set.h"
#include "platform/kernel/module_descriptor.h"

#define C1_COMMON_EXPORTS                                                                          \
    DVDSUITE_EXPORT_AS(1, "WEP", drvutil::WEP),                                                    \
        LEGACY_EXPORTS(C1, Init, Ready, GetAllArea, GetFreeArea, GetMediaInfo, GetTrackInfo,        \
                       GetNumSession, GetNumTrack, Read, GetIOBlockSize, SetIOBlockSize,                \
                       GetFirstWriteAddress, Recover, Eject, CtlEjectButton, GetErrMsgStr,              \
                       GetFirstTrackNo, ReadCDDA, GetTrackInfo2, GetMediaInfo2, Verify, WriteNewTrackDO, \
                       WriteContinueDO, EndTrackDO, GetFreeAreaMultiSes, ReadEx, GetMediaInfo3,         \
                       GetTrackInfo3, MediaAdaptability, Diagnostic, GetRealTrackLength, IsPacket, IsRW)

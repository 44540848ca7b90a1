// The S2 operations both Sony plug-ins export under the S2 prefix, by ordinal (with WEP at
// 1); wrdrv_s2 adds its drive information, speed, recovery and medium record, wrdrv_s2b the
// S3 operations at those ordinals and the disc-at-once set.
#pragma once

#include "drivers/core/sysutil.h"
#include "drivers/legacy/s2/s2set.h"
#include "platform/kernel/module_descriptor.h"

#define S2_COMMON_EXPORTS                                                                         \
    DVDSUITE_EXPORT_AS(1, "WEP", drvutil::WEP),                                                    \
        LEGACY_EXPORTS(S2, Init, Ready, StartSession, WriteNewTrack, WriteContinue, EndTrack,       \
                       EndSession, GetAllArea, GetFreeArea, GetMediaInfo, GetTrackInfo, GetNumSession,  \
                       GetNumTrack, Read, GetIOBlockSize, SetIOBlockSize, GetFirstWriteAddress, Eject,  \
                       CtlEjectButton, GetErrMsgStr, GetFirstTrackNo, ReadCDDA, GetMediaInfo2,         \
                       GetSessionInfo, Verify, GetFreeAreaMultiSes, ReadEx, GetTrackInfo3, Diagnostic, \
                       GetRealTrackLength, IsPacket, IsRW)

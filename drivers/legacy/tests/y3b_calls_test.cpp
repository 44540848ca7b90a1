// wrdrv_y3b (the CRW4260) in a test program of its own that carries the plug-in's profile:
// every export called through the loaded plug-in and as the Y3/Y5 operation itself on the
// CRW4260's identity, with the same answer, outputs and commands.
#include <gtest/gtest.h>

#include "drivers/legacy/tests/legacy_support.h"
#include "drivers/legacy/y3/y3set.h"
#include "platform/kernel/module.h"

namespace legacy {
const Profile g_PluginProfile = {11, 27, 35, 0x1016C1, 6300, kY3SenseRules, kY3SenseRuleCount, true};
}

using namespace legacytest;

TEST(Y3bPlugin, EveryOrdinalRunsItsOperation) {
    HMODULE module = LoadLibraryA("wrdrv_y3b.drv");
    ASSERT_NE(module, nullptr);
    {
        LegacyOrdinalChecker checker(module, "YAMAHA", "CRW4260");
        checker.Wep();
        LEGACY_FOR_EACH(LEGACY_CHECK_ROW, Y3, Y3, Ready, StartSession, WriteNewTrack, WriteContinue, EndTrack,
                        EndSession, GetAllArea, GetFreeArea, GetMediaInfo, GetTrackInfo, GetNumSession, GetNumTrack,
                        Read, GetIOBlockSize, SetIOBlockSize, SetSpeed, GetFirstWriteAddress, Recover, Eject,
                        CtlEjectButton, GetErrMsgStr, GetFirstTrackNo, ReadCDDA, Verify, StartSessionDO,
                        WriteNewTrackDO, WriteContinueDO, EndTrackDO, EndSessionDO, GetFreeAreaMultiSes, ReadEx,
                        Diagnostic, GetRealTrackLength, MediaCheck, MediaRepair, IsPacket, IsRW,
                        GetDriveSupportSpeed)
        LEGACY_FOR_EACH(LEGACY_CHECK_ROW, , , GetSessionInfo, DoDiagnostic, GetBuffSize)
        // Start-up and drive information are the Y3 set's under the Y5 names.
        LEGACY_FOR_EACH(LEGACY_CHECK_ROW, Y5, Y3, Init, GetDriveInfo, GetDriveInfo3)
        LEGACY_FOR_EACH(LEGACY_CHECK_ROW, Y5, Y5, GetTrackInfo2, GetMediaInfo2, Blank, GetMediaInfo3, GetTrackInfo3,
                        MediaAdaptability)
        checker.Finish(51);
    }
    FreeLibrary(module);
}

// wrdrv_y4 (the CDR200) in a test program of its own that carries the plug-in's profile:
// every export called through the loaded plug-in and as the Y3 operation itself on the
// CDR200's identity, with the same answer, outputs and commands.
#include <gtest/gtest.h>

#include "drivers/legacy/tests/legacy_support.h"
#include "drivers/legacy/y3/y3set.h"
#include "platform/kernel/module.h"

namespace legacy {
const Profile g_PluginProfile = {3, 27, 35, 0x101600, 6300, kY3SenseRules, kY3SenseRuleCount, true};
}

using namespace legacytest;

TEST(Y4Plugin, EveryOrdinalRunsItsOperation) {
    HMODULE module = LoadLibraryA("wrdrv_y4.drv");
    ASSERT_NE(module, nullptr);
    {
        LegacyOrdinalChecker checker(module, "YAMAHA", "CDR200");
        checker.Wep();
        LEGACY_FOR_EACH(LEGACY_CHECK_ROW, Y3, Y3, Ready, StartSession, WriteNewTrack, WriteContinue, EndTrack,
                        EndSession, GetAllArea, GetFreeArea, GetMediaInfo, GetTrackInfo, GetNumSession, GetNumTrack,
                        Read, GetIOBlockSize, SetIOBlockSize, SetSpeed, GetFirstWriteAddress, Recover, Eject,
                        CtlEjectButton, GetErrMsgStr, GetFirstTrackNo, ReadCDDA, Verify, StartSessionDO,
                        WriteNewTrackDO, WriteContinueDO, EndTrackDO, EndSessionDO, GetFreeAreaMultiSes, ReadEx,
                        Diagnostic, GetRealTrackLength, MediaCheck, MediaRepair, IsPacket, IsRW, GetTrackInfo2,
                        GetMediaInfo2, GetDriveSupportSpeed, GetMediaInfo3, GetTrackInfo3)
        LEGACY_FOR_EACH(LEGACY_CHECK_ROW, , , GetSessionInfo, DoDiagnostic, GetBuffSize)
        // Start-up and drive information are the Y3 set's under the Y4 names.
        LEGACY_FOR_EACH(LEGACY_CHECK_ROW, Y4, Y3, Init, GetDriveInfo, GetDriveInfo3)
        checker.Finish(49);
    }
    FreeLibrary(module);
}

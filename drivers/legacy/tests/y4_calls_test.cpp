// wrdrv_y4 (the CDR200) in a test program of its own that carries the plug-in's profile:
// every export called through the loaded plug-in and as the Y3 operation itself on the
// CDR200's identity, with the same answer, outputs and commands; and the older core's form
// of the audio scan that profile selects.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "drivers/legacy/tests/legacy_support.h"
#include "drivers/legacy/y3/y3set.h"
#include "platform/base/byteorder.h"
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

// The older core's form of the audio sub-code scan: a window of 80 blocks is read only when
// its end lies past block 78, so a track ending at or before it is never scanned and keeps
// its full length; a longer one reads its last window, down to the block after 78's window.
TEST(Y4Plugin, AudioScanSkipsWindowsEndingByBlock78) {
    const struct {
        DWORD end;
        std::vector<DWORD> reads;  // READ CD start addresses
    } cases[] = {
        {70, {}},
        {78, {}},
        {79, {0, 10, 20, 30, 40, 50, 60, 70}},
        {120, {41, 51, 61, 71, 81, 91, 101, 111}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        ScriptTransport transport;
        transport.answer = [](SffCommandBlock* b) -> DWORD {
            if ((b->direction == kSffDirIn || b->direction == kSffDirIn2) && b->data)
                std::memset(b->data, 0, b->byteCount);
            return 0;
        };
        Context ctx(&transport, "YAMAHA", "CDR200");
        DWORD length = 0;
        ASSERT_EQ(DrvY3GetRealTrackLength(ctx.get(), 1, 15, 0, c.end, &length), 0u);
        EXPECT_EQ(length, c.end + 1) << "no block names the track: the length stays whole";
        std::vector<DWORD> reads;
        for (const Sent& s : transport.log)
            if (s.cdb[0] == 0xBE) reads.push_back(plat::GetBe32(&s.cdb[2]));
        EXPECT_EQ(reads, c.reads);
    }
}

// The scenarios in which the BD recorder build's traces differ, run under mmcdrive3: its copy
// bit rules, its question page bytes, the DVD-RAM page of types 146 and 160, the disc
// information behind a ready drive in the completion wait, the page saved around the
// first-write-address question and the packet test's early answer for a BD-ROM.
#include <gtest/gtest.h>

#include "drivers/mmc/tests/build_traces.h"

namespace mmctest {
namespace {

TEST(Mmc3Traces, CopyBitAndTheQuestionPage) {
    for (const auto& c : {std::pair<DWORD, const char*>{116, "BD-RE  BH20N"}, {141, "ABCDEFGHIJK4241"},
                          {65, "ABCDEFGHIJK4240"}})
        EXPECT_EQ(CueTrackControl(c.first, c.second) & 0x20, 0) << c.second;
    EXPECT_EQ(CueTrackControl(141, "BD-RW   BDR-205") & 0x20, 0x20);
    EXPECT_EQ(TaoQuestionPageBytes(146, "iHBS112   2"), 0xC408);
    EXPECT_EQ(TaoQuestionPageBytes(159, "DVDRW SSM-8515S"), 0x040A);
    EXPECT_EQ(TaoQuestionPageBytes(141, "BD-RW   BDR-205"), 0x050A);
}

TEST(Mmc3Traces, DvdRamStartAndTheCompletionWait) {
    EXPECT_EQ(DvdRamStartWritePages(146, "iHBS112   2"), 1u);
    EXPECT_EQ(DvdRamStartWritePages(160, "BD RW BD-5510S"), 1u);
    EXPECT_EQ(DvdRamStartWritePages(116, "BD-RE  BH20N"), 0u);
    for (const auto& c : {std::pair<DWORD, const char*>{116, "BD-RE  BH20N"}, {146, "iHBS112   2"}, {160, "BD RW BD-5510S"},
                          {141, "BD-RW   BDR-205"}, {162, "BD-MLT UJ230AS"}})
        EXPECT_EQ(DvdWaitDiscInfoReads(c.first, c.second), 1u) << c.second;
}

TEST(Mmc3Traces, FirstWriteAddressPageAndThePacketTest) {
    for (const auto& c : {std::pair<DWORD, const char*>{146, "iHBS112   2"}, {64, "CD-RW TYPE 64"}, {134, "DVD-RAM UJ-815"},
                          {113, "COMBO LSC-24081"}})
        EXPECT_EQ(FirstWriteAddressPages(c.first, c.second), 2u) << c.second;
    EXPECT_EQ(PacketTestWay(141, "BD-RW   BDR-205", 0x40), '-');
    EXPECT_EQ(PacketTestWay(146, "iHBS112   2", 0x09), 'P');
    EXPECT_EQ(PacketTestWay(162, "BD-MLT UJ230AS", 0x09), 'P');
}

}  // namespace
}  // namespace mmctest

// The older Yamaha writer identities: INQUIRY names the model, page 05h stays 56 bytes long
// through MODE SELECT(6) (a 68-byte list with its block descriptor), SEND DIAGNOSTIC passes
// and the CD-RW model alone writes CD-RW.
#include <gtest/gtest.h>

#include "testing/recorder/legacy_models.h"
#include "testing/recorder/tests/host.h"

using namespace emurec;
using namespace rectest;

TEST(LegacyWriters, IdentityPageAndDiagnostic) {
    for (const char* product : {"CDR400", "CRW4260", "CDR200"}) {
        SCOPED_TRACE(product);
        auto drive = MakeLegacyWriter(product);
        Host h{*drive};
        Answer inquiry = h.In({0x12, 0, 0, 0, 36, 0}, 36);
        ASSERT_TRUE(inquiry.Good());
        EXPECT_EQ(std::string(inquiry.data.begin() + 8, inquiry.data.begin() + 16), "YAMAHA  ");
        EXPECT_EQ(std::string(inquiry.data.begin() + 16, inquiry.data.begin() + 16 + strlen(product)), product);

        drive->LoadBlank(MediumKind::CdR);
        Answer sense = h.In({0x1A, 0, 0x05, 0, 68, 0}, 68);
        ASSERT_TRUE(sense.Good());
        ASSERT_EQ(sense.data[0], 67);  // mode data length
        EXPECT_EQ(sense.data[12], 0x05);
        EXPECT_EQ(sense.data[13], 54);
        std::vector<uint8_t> list = sense.data;
        list[0] = 0;
        list[14] = 0x12;  // track at once, test write
        ASSERT_TRUE(h.Out({0x15, 0x10, 0, 0, 68, 0}, list).Good());
        Answer again = h.In({0x1A, 0, 0x05, 0, 68, 0}, 68);
        EXPECT_EQ(again.data[13], 54);
        EXPECT_EQ(again.data[14], 0x12);
        EXPECT_TRUE(h.None({0x1D, 0x04, 0, 0, 0, 0}).Good());
        EXPECT_EQ(drive->Profile().CanWrite(MediumKind::CdRw), std::string(product) == "CRW4260");
    }
}

// The Ricoh CD-R/RW writers: INQUIRY names RICOH and the model, page 05h keeps its 52 bytes
// (a 64-byte list with the block descriptor) through MODE SELECT(6), SEND DIAGNOSTIC passes
// and both write CD-RW.
TEST(LegacyWriters, RicohIdentityKeepsTheShortPage) {
    for (const char* product : {"MP6200S", "MP6201S"}) {
        SCOPED_TRACE(product);
        auto drive = MakeLegacyWriter(product);
        Host h{*drive};
        Answer inquiry = h.In({0x12, 0, 0, 0, 36, 0}, 36);
        ASSERT_TRUE(inquiry.Good());
        EXPECT_EQ(std::string(inquiry.data.begin() + 8, inquiry.data.begin() + 16), "RICOH   ");
        EXPECT_EQ(std::string(inquiry.data.begin() + 16, inquiry.data.begin() + 23), product);
        drive->LoadBlank(MediumKind::CdRw);
        Answer sense = h.In({0x1A, 0, 0x05, 0, 64, 0}, 64);
        ASSERT_TRUE(sense.Good());
        EXPECT_EQ(sense.data[0], 63);
        EXPECT_EQ(sense.data[13], 50);
        std::vector<uint8_t> list = sense.data;
        list[0] = 0;
        list[14] = 0x11;
        ASSERT_TRUE(h.Out({0x15, 0x10, 0, 0, 64, 0}, list).Good());
        EXPECT_EQ(h.In({0x1A, 0, 0x05, 0, 64, 0}, 64).data[14], 0x11);
        EXPECT_TRUE(h.None({0x1D, 0x04, 0, 0, 0, 0}).Good());
        EXPECT_TRUE(drive->Profile().CanWrite(MediumKind::CdRw));
    }
}

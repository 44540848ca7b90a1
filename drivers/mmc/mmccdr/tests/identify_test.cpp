// Opening a drive: the model rows by product prefix (blanks included), the alias look-up
// for a product no row names, and the unknown-drive code.
#include "drivers/mmc/mmccdr/tests/support.h"

using namespace cdrtest;

namespace {

struct OpenCase {
    const char* vendor;
    const char* product;  // as INQUIRY gives it
    DWORD type;
    const char* productCopy;
};

TEST(CdrOpen, ModelRowsAliasesAndUnknownDrives) {
    const OpenCase cases[] = {
        {"SANYO   ", "CRD-BP4         ", 23, "CRD-BP4         "},
        {"RICOH   ", "CDRW4420        ", 14, "CDRW4420        "},  // the row's blank takes part
        {"RICOH   ", "CDRW4420", 35, ""},                          // ... and is missing here
        {"PIONEER ", "DVD-RW  DVR-303 ", 34, "DVD-RW  DVR-303 "},
        {"PLEXTOR ", "CD-R   PX-W4012S", 33, "CD-R   PX-W4012S"},
        {"YAMAHA  ", "CRW-F1S         ", 32, "CRW-F1S         "},
        {"SONY    ", "CD-RW  CRX160S  ", 18, "CD-RW  CRX160S  "},
        {"YAMAHA  ", "crw-f1s         ", 35, ""},  // case-sensitive
        // Rebadged names: the real model's type and its product padded to 16 characters.
        {"acme    ", "BURNER BP4 X    ", 23, "CRD-BP4         "},
        {"ACME    ", "QUAD 4420 PLUS  ", 14, "CDRW4420        "},
        {"ACME    ", "GHOST 1         ", 35, "NOT A ROW       "},  // alias of a model not listed
        {"NONAME  ", "WRITER 2000     ", 35, ""},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.product);
        FakeDrive drive;
        auto ctx = NewContext(&drive);
        SetIdentity(ctx.get(), c.vendor, c.product);
        ctx->writeState = 8;
        ctx->command.sixByteForms = 1;
        EXPECT_EQ(DrvMMCInit(ctx.get()), 0u);
        EXPECT_EQ(ctx->driveType, c.type);
        EXPECT_EQ(ctx->writeState, 1u);
        EXPECT_STREQ(ctx->productId, c.productCopy);
        EXPECT_EQ(ctx->command.sixByteForms, 0u);
        // One TEST UNIT READY in its 6-byte form, nothing else.
        ASSERT_EQ(drive.sent.size(), 1u);
        EXPECT_EQ(drive.sent[0], Bytes(6, 0));
    }
}

TEST(CdrOpen, ADriveWithoutADiscStillOpens) {
    FakeDrive drive;
    drive.on[0x00] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 2, 0x3A, 0); };
    auto ctx = NewContext(&drive);
    SetIdentity(ctx.get(), "SANYO   ", "CRD-BP5         ");
    EXPECT_EQ(DrvMMCInit(ctx.get()), 0u);
    EXPECT_EQ(ctx->driveType, 29u);
    EXPECT_STREQ(ctx->vendorId, "SANYO   ");
}

}  // namespace

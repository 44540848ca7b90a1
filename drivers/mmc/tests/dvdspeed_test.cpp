// DVD write speeds: the drive parameter rows, the speed operations, the medium adaptability
// from the capabilities page and from GET PERFORMANCE, the SET STREAMING descriptor, the
// blanking routes, and the streaming request of a DVD write on the emulated recorder.
#include <gtest/gtest.h>

#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/tests/emu_support.h"
#include "platform/base/byteorder.h"

namespace mmctest {
namespace {

void SetRevision(DrvSffContext* ctx, const char* revision) {
    std::memset(ctx->command.revision, 0, sizeof(ctx->command.revision));
    std::memcpy(ctx->command.revision, revision, std::min<size_t>(std::strlen(revision), 4));
}

TEST(DvdParamRow, LookupByProductTypeAndFallback) {
    const struct {
        DWORD type;
        const char* product;
        const char* revision;
        bool found;
        DWORD readSize, countC, countF;
    } cases[] = {
        {152, "DVDRAM GSA-4081B", "1.00", true, 65535, 3, 3},
        {152, "DVDRAM GSA-4082N", "1.00", true, 65535, 4, 3},   // type 152 fallback
        {134, "UJ-830P         ", "1.00", true, 65535, 0, 4},
        {134, "DVD-RAM UJ892AS ", "1.00", true, 65535, 6, 5},
        {160, "DVD RW AD-7200A ", "1.00", true, 65535, 9, 8},
        {160, "DVD RW AD-7200A ", "1.90", false, 0, 0, 0},      // looks for the AD-7170A row
        {103, "DVD_RW ND-1300A ", "1.00", true, 13800, 3, 2},
        {103, "HDDVD HD-1100A  ", "1.00", true, 65535, 4, 6},
        {103, "DVD_RW ND-9999A ", "1.00", false, 0, 0, 0},      // no fallback for type 103
        {73, "DVD-RAM DZ-MV7  ", "1.00", true, 8280, 1, 0},     // fallback 73
        {145, "DVDRW DDW-081   ", "1.00", false, 0, 0, 0},
        {131, "DVD-RW  DVR-K11 ", "1.00", true, 5520, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + c.revision);
        auto ctx = TypedContext(nullptr, c.type, c.product);
        SetRevision(ctx.get(), c.revision);
        const SffDvdParamRow* row = SffFindDvdParamRow(ctx.get());
        ASSERT_EQ(row != nullptr, c.found);
        DWORD n = 99, plus = 99;
        EXPECT_EQ(DrvSFFGetDVDPerfNum(ctx.get(), &n), 0u);
        EXPECT_EQ(DrvSFFGetDVDPlusPerfNum(ctx.get(), &plus), 0u);
        EXPECT_EQ(n, c.countC);
        EXPECT_EQ(plus, c.countF);
        if (row) {
            EXPECT_EQ(row->readSize, c.readSize);
            EXPECT_EQ(row->streaming, 1u);
        }
    }
}

TEST(DvdParamRow, SpeedsByIndex) {
    auto ctx = TypedContext(nullptr, 152, "DVDRAM GSA-4081B");
    const struct {
        bool plus;
        DWORD index, speed;
    } cases[] = {{false, 0, 1385}, {false, 2, 5540}, {false, 3, 0}, {true, 2, 11080}, {true, 3, 0}, {true, 99, 0}};
    for (const auto& c : cases) {
        DWORD s = 7;
        EXPECT_EQ(c.plus ? DrvSFFGetDVDPlusPerf(ctx.get(), c.index, &s) : DrvSFFGetDVDPerf(ctx.get(), c.index, &s), 0u);
        EXPECT_EQ(s, c.speed) << c.plus << " " << c.index;
    }
    EXPECT_EQ(DrvSFFGetDVDPerfNum(ctx.get(), nullptr), kSffErrHostAdapter);
    EXPECT_EQ(DrvSFFSetDVDPerf(ctx.get(), 5540), 0u);
    EXPECT_EQ(DrvSFFSetDVDPlusPerf(ctx.get(), 8310), 0u);
    EXPECT_EQ(ctx->dvdSpeed, 5540u);
    EXPECT_EQ(ctx->dvdPlusSpeed, 8310u);
}

// A drive answering the capabilities page with the given write speeds and GET
// CONFIGURATION with the given profile.
void CapsDrive(FakeDrive& drive, std::vector<DWORD> speeds, WORD profile = 0x11) {
    drive.on[0x5A] = [speeds](SffCommandBlock*, BYTE* data, DWORD length) {
        Bytes page(8 + 32 + 4 * speeds.size(), 0);
        page[8] = 0x2A;
        page[8 + 30] = static_cast<BYTE>(speeds.size() >> 8);
        page[8 + 31] = static_cast<BYTE>(speeds.size());
        for (size_t i = 0; i < speeds.size(); ++i) {
            page[40 + 4 * i + 2] = static_cast<BYTE>(speeds[i] >> 8);
            page[40 + 4 * i + 3] = static_cast<BYTE>(speeds[i]);
        }
        return Answer(data, length, page);
    };
    drive.on[0x46] = [profile](SffCommandBlock*, BYTE* data, DWORD length) {
        return Answer(data, length, Bytes{0, 0, 0, 8, 0, 0, static_cast<BYTE>(profile >> 8), static_cast<BYTE>(profile)});
    };
}

TEST(DvdAdaptability, ClassesFromTheCapabilitiesPage) {
    const struct {
        std::vector<DWORD> listed;
        DWORD requested, expected;
    } cases[] = {
        {{8300, 11000}, 8310, 8310},   // 8300 lies in the 8310 band
        {{11080}, 4000, 11080},        // nothing chosen: the best class
        {{11080, 5540}, 5540, 5540},
        {{3300}, 3320, 3320},
        {{2770, 5540}, 4000, 2770},    // 2770 < 4000 + 150: the first that fits
        {{}, 4000, 4000},              // no speeds reported: the requested one
    };
    for (const auto& c : cases) {
        FakeDrive drive;
        CapsDrive(drive, c.listed);
        auto ctx = TypedContext(&drive, 152, "DVDRAM GSA-4081B");
        DWORD out = 0;
        EXPECT_EQ(DrvSFFMediaAdaptabilityDVD(ctx.get(), c.requested, &out), 0u);
        EXPECT_EQ(out, c.expected) << c.requested;
        EXPECT_TRUE(drive.Of(0xAC).empty());  // type 152 reads the capabilities page
    }
}

TEST(DvdAdaptability, WithoutARowTheStartingValueOrTheRequestedSpeed) {
    const struct {
        DWORD start, requested, expected;
    } cases[] = {{4000, 4100, 4100}, {4000, 4500, 4000}, {8310, 8600, 8600}, {0, 4000, 0}};
    for (const auto& c : cases) {
        FakeDrive drive;
        auto ctx = TypedContext(&drive, 145, "DVDRW DDW-081   ");
        DWORD out = c.start;
        EXPECT_EQ(DrvSFFMediaAdaptabilityDVD(ctx.get(), c.requested, &out), 0u);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(DvdAdaptability, DvdRamTakesTheRequestedSpeed) {
    FakeDrive drive;
    CapsDrive(drive, {11080}, 0x12);
    auto ctx = TypedContext(&drive, 152, "DVDRAM GSA-4081B");
    DWORD out = 0;
    EXPECT_EQ(DrvSFFMediaAdaptabilityDVD(ctx.get(), 2770, &out), 0u);
    EXPECT_EQ(out, 2770u);
    EXPECT_TRUE(drive.Of(0x5A).empty());
}

TEST(DvdAdaptability, WriteSpeedDescriptorsFromGetPerformance) {
    FakeDrive drive;
    drive.on[0xAC] = [](SffCommandBlock* block, BYTE* data, DWORD length) {
        const BYTE* cdb = block->cdb;
        if (cdb[10] != 0x03) return DWORD{0};
        Bytes a(8 + 2 * 16, 0);
        a[3] = 4 + 2 * 16;
        for (int i = 0; i < 2; ++i) {
            const DWORD s = i == 0 ? 8000 : 16000;
            a[8 + 16 * i + 14] = static_cast<BYTE>(s >> 8);
            a[8 + 16 * i + 15] = static_cast<BYTE>(s);
        }
        return Answer(data, length, a);
    };
    auto ctx = TypedContext(&drive, 146, "DVDR   PX-716A  ");
    DWORD out = 0;
    EXPECT_EQ(DrvSFFMediaAdaptabilityDVD(ctx.get(), 8310, &out), 0u);
    EXPECT_EQ(out, 8310u);
    const auto asks = drive.Of(0xAC);
    ASSERT_EQ(asks.size(), 2u);
    EXPECT_EQ(Hex(asks[0]), Hex(Bytes{0xAC, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0}));  // length first
    EXPECT_EQ(asks[1][9], 2);                                                     // then two descriptors
    EXPECT_TRUE(drive.Of(0x5A).empty());
}

TEST(DvdStreaming, DescriptorBytes) {
    RecordingTransport t;
    auto ctx = TypedContext(&t, 152, "DVDRAM GSA-4081B");
    Bytes caps(48, 0);
    caps[8 + 31] = 2;
    Bytes capsList = caps;
    capsList[40 + 2] = 0x2B, capsList[40 + 3] = 0x48;  // 11080
    capsList[44 + 2] = 0x15, capsList[44 + 3] = 0xA4;  // 5540
    t.replies = {Bytes(8, 0), caps, capsList};
    EXPECT_EQ(SffSetStreamingForMedia(ctx.get(), 5540, 0x100, 0x2100), 0u);
    ASSERT_EQ(t.sent.size(), 4u);
    const Sent& s = t.sent[3];
    EXPECT_EQ(Hex(s.cdb), Hex(Bytes{0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 0}));
    EXPECT_EQ(Hex(s.dataOut), Hex(Bytes{0x01, 0, 0, 0, 0, 0, 0x01, 0x00, 0, 0, 0x21, 0x00, 0, 0, 0xFF, 0xFF,
                                        0, 0, 0x03, 0xE8, 0, 0, 0x15, 0xA4, 0, 0, 0x03, 0xE8}));
}

TEST(DvdStreaming, NothingWithoutARowAndDefaultOnlyForSomeTypes) {
    RecordingTransport t;
    auto none = TypedContext(&t, 145, "DVDRW DDW-081   ");
    EXPECT_EQ(SffSetStreamingForMedia(none.get(), 5540, 0, 100), 0u);
    auto cd = TypedContext(&t, 5, "CD-R");
    EXPECT_EQ(SffSetStreamingDefault(cd.get()), 0u);
    EXPECT_TRUE(t.sent.empty());
    auto ram = TypedContext(&t, 134, "UJ-830P         ");
    EXPECT_EQ(SffSetStreamingDefault(ram.get()), 0u);
    ASSERT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(Hex(t.sent[0].cdb), Hex(Bytes{0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 0}));
    EXPECT_EQ(Hex(t.sent[0].dataOut), Hex(Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF,
                                                0, 0, 0x03, 0xE8, 0, 0, 0xFF, 0xFF, 0, 0, 0x03, 0xE8}));
}

TEST(DvdBlank, CdTypesSendBlankOrTheEraseCommand) {
    const struct {
        DWORD type;
        BYTE opcode, byte1, byte2;
        bool blank;
    } cases[] = {{1, 0xA1, 0x11, 0, true}, {0, 0xA1, 0x10, 0, true}, {24, 0xAF, 0, 0xFF, false}};
    for (const auto& c : cases) {
        FakeDrive drive;
        auto ctx = TypedContext(&drive, 16, "CD-RW  CRX120E  ");
        EXPECT_EQ(DrvSFFBlank(ctx.get(), c.type, 0), 0u) << c.type;
        const auto cmds = drive.Of(c.opcode);
        ASSERT_EQ(cmds.size(), 1u) << c.type;
        EXPECT_EQ(cmds[0][1], c.byte1);
        EXPECT_EQ(cmds[0][2], c.byte2);
        EXPECT_EQ(drive.Of(0xA1).empty(), !c.blank);
    }
}

TEST(DvdBlank, DvdPlusRwGoesToTheDvdPlusBlanking) {
    FakeDrive drive;
    drive.on[0x46] = [](SffCommandBlock*, BYTE* data, DWORD length) {
        return Answer(data, length, Bytes{0, 0, 0, 8, 0, 0, 0x00, 0x1A});
    };
    auto ctx = TypedContext(&drive, 152, "DVDRAM GSA-4081B");
    ASSERT_TRUE(SffIsDvdWriterType(ctx.get()));
    EXPECT_EQ(DrvSFFBlank(ctx.get(), 1, 0), 0u);
    EXPECT_TRUE(drive.Of(0xA1).empty());
    const auto writes = drive.Of(0x2A);
    ASSERT_EQ(writes.size(), 17u);  // 272 zero blocks in runs of 16
    EXPECT_EQ(plat::GetBe32(writes[0].data() + 2), 0u);
    EXPECT_EQ(plat::GetBe32(writes[16].data() + 2), 256u);
    EXPECT_EQ(plat::GetBe16(writes[16].data() + 7), 16u);
}

// A DVD write of `blocks` blocks through the disc-at-once operations.
DWORD WriteDao(DrvSffContext* ctx, DWORD blocks) {
    return WriteDvdDao(ctx, std::vector<BYTE>(static_cast<size_t>(blocks) * 2048, 0x5A));
}

TEST(DvdStreaming, DvdWriteOnTheEmulatedRecorderSendsSetStreaming) {
    for (auto kind : {emurec::MediumKind::DvdR, emurec::MediumKind::DvdRw}) {
        EmuDrive emu("DVD-RW  DVR-K11");
        ASSERT_EQ(emu.ctx->driveType, 131u);
        emu.drive->LoadBlank(kind);
        emu.ctx->dvdSpeed = 2770;
        emu.drive->ClearLog();
        ASSERT_EQ(WriteDao(emu.ctx.get(), 64), 0u);
        const auto sent = emu.Sent(0xB6);
        ASSERT_EQ(sent.size(), 1u) << static_cast<int>(kind);
        ASSERT_GE(sent[0].dataOut.size(), 28u);
        const BYTE* d = sent[0].dataOut.data();
        EXPECT_EQ(plat::GetBe32(d + 12), 5520u);  // the type 131 row's read size
        EXPECT_EQ(plat::GetBe32(d + 16), 1000u);
        EXPECT_EQ(plat::GetBe32(d + 24), 1000u);
        EXPECT_EQ(sent[0].status, 0);
    }
}

}  // namespace
}  // namespace mmctest

// Write speeds of the generic build: SET CD SPEED values, the speed probe and the page's
// speed descriptors, GET PERFORMANCE counts and speeds, the nearest supported speed and the
// SET STREAMING descriptors; the medium tests answered for any drive.
#include "drivers/mmc/mmccommon/tests/support.h"
#include "platform/base/byteorder.h"

namespace {

using namespace gtest_generic;
namespace g = mmccommon;

// A scripted drive with a current profile (CD 09h unless set).
struct SpeedDrive : ScriptedDrive {
    SpeedDrive() { currentProfile = 0x09; }
};

DWORD SentSpeed(const Bytes& cdb) { return static_cast<DWORD>(cdb[4] << 8 | cdb[5]); }

TEST(GenericSpeeds, SetCdSpeedByBit) {
    const struct {
        DWORD bit, kBps;
    } cases[] = {{0x1, 176},         {0x8, 706},        {0x200, 2823},      {0x200000, 7056}, {0x400000, 7409},
                 {0x4000000, 8821},  {0x80000, 0xFFFF}, {0x800000, 0xFFFF}, {255, 0xFFFF},    {0x80000000, 0xFFFF}};
    for (const auto& c : cases) {
        SpeedDrive d;
        auto ctx = d.Open();
        d.fake.sent.clear();
        ASSERT_EQ(g::DrvSFFSetSpeed(ctx.get(), c.bit), 0u);
        const auto sent = d.fake.Of(0xBB);
        ASSERT_EQ(sent.size(), 1u) << c.bit;
        EXPECT_EQ(SentSpeed(sent[0]), c.kBps) << std::hex << c.bit;
        EXPECT_EQ(static_cast<DWORD>(sent[0][2] << 8 | sent[0][3]), c.kBps);
    }
    // DVD and BD media take no SET CD SPEED.
    for (WORD profile : {0x11, 0x1A, 0x41, 0x43}) {
        SpeedDrive d;
        d.currentProfile = profile;
        auto ctx = d.Open();
        d.fake.sent.clear();
        EXPECT_EQ(g::DrvSFFSetSpeed(ctx.get(), 0x200), 0u);
        EXPECT_TRUE(d.fake.Of(0xBB).empty()) << profile;
    }
}

// GET PERFORMANCE answers of write-speed descriptors (kB/s), or a raw data length.
void AnswerPerformance(SpeedDrive& d, std::vector<DWORD> speeds, int dataLength = -1) {
    d.fake.on[0xAC] = [speeds, dataLength](SffCommandBlock*, BYTE* data, DWORD length) -> DWORD {
        Bytes reply(8, 0);
        for (DWORD s : speeds) {
            Bytes desc(16, 0);
            plat::PutBe32(&desc[12], s);
            reply.insert(reply.end(), desc.begin(), desc.end());
        }
        plat::PutBe32(&reply[0], dataLength >= 0 ? static_cast<DWORD>(dataLength) : static_cast<DWORD>(reply.size() - 4));
        return mmctest::Answer(data, length, reply);
    };
}

TEST(GenericSpeeds, PerformanceListsFromTheLastDescriptor) {
    SpeedDrive d;
    d.currentProfile = 0x11;
    auto ctx = d.Open();
    // 16x, 8x, 4x listed fastest first: index 0 is the last one, 4x.
    AnswerPerformance(d, {22160, 11080, 5540});
    DWORD count = 9;
    EXPECT_EQ(g::DrvSFFGetDVDPerfNum(ctx.get(), &count), 1u);
    EXPECT_EQ(count, 3u);
    const auto asked = d.fake.Of(0xAC);
    EXPECT_EQ(asked.back()[10], 3);                              // write speed type
    EXPECT_EQ(asked.back()[8] << 8 | asked.back()[9], 6);        // at most six descriptors
    const DWORD expected[] = {5540, 11080, 22160};
    for (DWORD i = 0; i < 3; ++i) {
        DWORD speed = 0;
        EXPECT_EQ(g::DrvSFFGetDVDPerf(ctx.get(), i, &speed), 1u);
        EXPECT_EQ(speed, expected[i]) << i;
    }
    DWORD speed = 77;
    EXPECT_EQ(g::DrvSFFGetDVDPerf(ctx.get(), 3, &speed), 0u);
    EXPECT_EQ(speed, 77u);

    // Lengths that give no speed: count 0 and result 0.
    for (int length : {0, 2041, 4000}) {
        AnswerPerformance(d, {5540}, length);
        count = 9;
        EXPECT_EQ(g::DrvSFFGetDVDPerfNum(ctx.get(), &count), 0u) << length;
        EXPECT_EQ(count, 0u) << length;
    }
    AnswerPerformance(d, {5540}, 2040);
    EXPECT_EQ(g::DrvSFFGetDVDPerfNum(ctx.get(), &count), 1u);
    EXPECT_EQ(count, 127u);
    d.fake.on[0xAC] = [](SffCommandBlock* b, BYTE*, DWORD) -> DWORD { return mmctest::SenseAnswer(b, 5, 0x20, 0); };
    count = 9;
    EXPECT_EQ(g::DrvSFFGetDVDPerfNum(ctx.get(), &count), 0u);
    EXPECT_EQ(count, 0u);
}

// The capabilities page (current values) with write-speed descriptors.
void AnswerSpeedDescriptors(SpeedDrive& d, std::vector<DWORD> speeds) {
    Bytes page(32 + 4 * speeds.size(), 0);
    page[0] = 0x2A;
    plat::PutBe16(&page[30], static_cast<DWORD>(speeds.size()));
    for (size_t i = 0; i < speeds.size(); ++i) plat::PutBe16(&page[32 + 4 * i + 2], speeds[i]);
    d.page = page;
}

TEST(GenericSpeeds, MediaAdaptabilityTakesTheNearestSupportedSpeed) {
    const struct {
        std::vector<DWORD> kBps;
        DWORD asked, answer;
    } cases[] = {
        {{1058, 1764}, 0x20, 0x10},    // fastest below
        {{1764}, 0x8, 0x40},           // slowest above
        {{1764, 3528}, 0x8, 0x40},
        {{706, 1411, 2823}, 0x80, 0x20},
        {{1411}, 0x20, 0x20},          // listed
        {{}, 0x20, 0x20},              // nothing listed: the request
        {{1411}, 255, 255},
        {{9999}, 0x20, 0x20},          // outside every window
    };
    for (const auto& c : cases) {
        SpeedDrive d;
        auto ctx = d.Open();
        AnswerSpeedDescriptors(d, c.kBps);
        DWORD out = 0;
        EXPECT_EQ(g::DrvSFFMediaAdaptability(ctx.get(), c.asked, &out), 0u);
        EXPECT_EQ(out, c.answer) << std::hex << c.asked;
    }
}

TEST(GenericSpeeds, ProbeFallsBackToTheMaximumWriteSpeed) {
    // The drive takes every speed but reports a current write speed in no window.
    SpeedDrive d;
    d.WriteSpeed(7056);
    d.ReadSpeed(7056);
    plat::PutBe16(&d.page[20], 9999);
    auto ctx = d.Open();
    DWORD write = 0, read = 0;
    EXPECT_EQ(g::DrvSFFGetDriveSupportSpeed(ctx.get(), &write, &read), 0u);
    EXPECT_EQ(write, 0x200000u);
    EXPECT_EQ(read, 0x200000u);
    EXPECT_EQ(d.fake.Of(0xBB).size(), 18u);  // one trial per probed bit

    // A drive that settles at the speed asked reports the bits it can reach; 1 never.
    SpeedDrive e;
    WORD current = 0;
    e.fake.on[0xBB] = [&](SffCommandBlock* b, BYTE*, DWORD) -> DWORD {
        current = static_cast<WORD>(b->cdb[4] << 8 | b->cdb[5]);
        if (current > 4234) current = 4234;  // a 24x drive
        return 0;
    };
    auto pageHandler = e.fake.on[0x5A];
    e.fake.on[0x5A] = [&](SffCommandBlock* b, BYTE* data, DWORD length) -> DWORD {
        plat::PutBe16(&e.page[20], current);
        return pageHandler(b, data, length);
    };
    auto ctx2 = e.Open();
    EXPECT_EQ(g::SffProbeSupportedSpeeds(ctx2.get()), 0x2u | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x200 | 0x800 | 0x2000);
}

TEST(GenericSpeeds, StreamingDescriptors) {
    const struct {
        DWORD (*send)(DrvSffContext*, DWORD, DWORD, DWORD);
        BYTE flags;
        DWORD writeSize;
    } cases[] = {
        {g::SffSetStreamingForMedia, 0x01, 11080},
        {[](DrvSffContext* c, DWORD, DWORD s, DWORD e) { return g::SffSetStreamingMax(c, s, e); }, 0x01, 65535},
        {g::SffSetStreamingHdDvd, 0x00, 11080},
        {g::SffSetStreamingBd, 0x00, 11080},
    };
    for (const auto& c : cases) {
        SpeedDrive d;
        auto ctx = d.Open();
        ASSERT_EQ(c.send(ctx.get(), 11080, 16, 0x23FFFF), 0u);
        const auto out = d.fake.OutOf(0xB6);
        ASSERT_EQ(out.size(), 1u);
        Bytes want(28, 0);
        want[0] = c.flags;
        plat::PutBe32(&want[4], 16);
        plat::PutBe32(&want[8], 0x23FFFF);
        plat::PutBe32(&want[12], 65535);
        plat::PutBe32(&want[16], 1000);
        plat::PutBe32(&want[20], c.writeSize);
        plat::PutBe32(&want[24], 1000);
        EXPECT_EQ(mmctest::Hex(out[0]), mmctest::Hex(want));
    }
}

TEST(GenericSpeeds, MediumTestsAndConstants) {
    // Fixed write length: 16 for DVD-RAM, DVD+R and DVD+R DL; left alone otherwise.
    for (WORD profile : {0x12, 0x1B, 0x2B, 0x11, 0x09}) {
        SpeedDrive d;
        d.currentProfile = profile;
        auto ctx = d.Open();
        DWORD length = 5;
        EXPECT_EQ(g::DrvSFFGetFixWriteLen(ctx.get(), &length), 0u);
        EXPECT_EQ(length, profile == 0x11 || profile == 0x09 ? 5u : 16u) << profile;
    }
    SpeedDrive d;
    auto ctx = d.Open();
    DWORD out = 0;
    EXPECT_EQ(g::DrvSFFMediaAdaptabilityAny(ctx.get(), 0x20, &out), 0u);
    EXPECT_EQ(out, 0x20u);
    EXPECT_EQ(g::DrvSFFMediaTypeAdaptability(ctx.get(), &out), 0u);
    EXPECT_EQ(out, 1u);
    EXPECT_EQ(g::DrvSFFGetBUEFImage(ctx.get()), 3u);
    // The high-density option counts only for a drive that lists profile 81h.
    ctx->hdBurnOption = 1;
    EXPECT_EQ(g::SffGetCapableOption(ctx.get()), 0u);
    d.profiles = {0x81, 0x09};
    ctx = d.Open();
    ctx->hdBurnOption = 1;
    EXPECT_EQ(g::SffGetCapableOption(ctx.get()), 1u);
}

TEST(GenericSpeeds, PacketTestsOnTheEmulatedRecorder) {
    using K = emurec::MediumKind;
    Emu emu;
    // A DVD-R with one closed session and the next open: the last session is not complete.
    emu.drive->LoadBlank(K::DvdR);
    {
        rectest::Host h{*emu.drive};
        h.SetWriteParams(0, 8, 5, 3);
        ASSERT_TRUE(h.Write10(0, 1000, rectest::Pattern(0, 1000, 2048)).Good());
        ASSERT_TRUE(h.Sync().Good());
        ASSERT_TRUE(h.Close(1, 1).Good());
    }
    WORD packet = 9;
    EXPECT_EQ(g::DrvSFFIsPacketDVD(emu.ctx.get(), &packet), 0u);
    EXPECT_EQ(packet, 1u);
    EXPECT_EQ(g::DrvSFFIsPacketBD(emu.ctx.get(), &packet), 0u);
    EXPECT_EQ(packet, 0u);
    // A blank DVD-R is no packet medium.
    emu.drive->LoadBlank(K::DvdR);
    EXPECT_EQ(g::DrvSFFIsPacketDVD(emu.ctx.get(), &packet), 0u);
    EXPECT_EQ(packet, 0u);
}

}  // namespace

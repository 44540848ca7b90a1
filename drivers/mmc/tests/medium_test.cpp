// The drive-capability record, medium identification and disc structures, and audio reading,
// against scripted drives.
#include <gtest/gtest.h>

#include "drivers/mmc/tests/test_support.h"
#include "platform/base/byteorder.h"

using namespace mmctest;

namespace {

// GET CONFIGURATION answers: the current profile (RT 2 from feature 0) and a profile list
// (RT 0) holding `profiles`.
void AnswerConfiguration(FakeDrive& fake, WORD current, std::vector<BYTE> profiles) {
    // The handler copies both arguments, so the script outlives this call. Calling the helper
    // again on the same drive replaces the earlier script, which is how a test changes the disc
    // halfway through.
    fake.on[0x46] = [current, profiles](SffCommandBlock* b, BYTE* d, DWORD n) {
        // Eight header bytes, a four-byte feature descriptor header and four bytes per profile.
        // Two profiles make 12 + 8 = 20 bytes, and the length field then holds 16 because it does
        // not count its own four bytes.
        Bytes a(12 + 4 * profiles.size(), 0);
        const DWORD length = static_cast<DWORD>(a.size() - 4);
        a[3] = static_cast<BYTE>(length);
        a[6] = static_cast<BYTE>(current >> 8);
        a[7] = static_cast<BYTE>(current);
        const WORD feature = static_cast<WORD>(plat::GetBe16(b->cdb + 2));
        // RT 2 asks for a single feature. For one other than 0 the answer is a bare zeroed header,
        // with no descriptor behind it and no current profile.
        if (b->cdb[1] == 2 && feature != 0) return Answer(d, n, Bytes(8, 0));  // no such feature
        a[11] = static_cast<BYTE>(4 * profiles.size());
        // Each entry starts with a two-byte profile number, high byte first. Just the low byte is
        // filled in, so the helper can list profiles up to FFh.
        for (size_t i = 0; i < profiles.size(); ++i) a[12 + 4 * i + 1] = profiles[i];
        return Answer(d, n, a);
    };
}

// Types 169, 27 and 35 share the default row. The identity is put together from the address and
// the raw strings already held in the context, so no command is needed for it either.
TEST(SffDriveInfo, DefaultRowAndIdentity) {
    for (DWORD type : {DWORD{169}, DWORD{27}, DWORD{35}}) {
        FakeDrive fake;
        auto ctx = TypedContext(&fake, type, "");
        ctx->command.adapter = 2;
        ctx->command.target = 3;
        std::memcpy(ctx->command.vendorIdRaw, "VENDOR  ", 8);
        // The raw fields are full width and carry no terminator, here exactly 16 characters. The
        // zero bytes that end the strings below must therefore come from the call itself.
        std::memcpy(ctx->command.productIdRaw, "PRODUCT 16 CHARS", 16);
        std::memcpy(ctx->command.revision, "1.0Z", 4);
        SffDriveInfo3 r;
        // A member the call skipped would read back as EEEEEEEEh, so the zeros expected below must
        // really have been stored.
        std::memset(&r, 0xEE, sizeof(r));
        ASSERT_EQ(DrvSFFGetDriveInfo3(ctx.get(), &r), 0u);
        EXPECT_EQ(r.writeSpeeds, 0u);
        EXPECT_EQ(r.readSpeeds, 0u);
        EXPECT_EQ(r.capsA, 0x40000021u);
        EXPECT_EQ(r.capsB, 0x38101200u);
        EXPECT_EQ(r.capsC, 0x80080200u);
        EXPECT_EQ(r.capsD, 0u);
        EXPECT_EQ(r.modelQuirks, 0u);
        EXPECT_TRUE(fake.sent.empty()) << "the default row asks the drive nothing";
        // Identity layout: adapter at 0, target at 1, vendor at 5 to 12, product at 14 to 29 and
        // revision at 31 to 34. Zero bytes at 13, 30 and 35 end the three strings.
        EXPECT_EQ(r.identity[0], 2);
        EXPECT_EQ(r.identity[1], 3);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(r.identity + 5)), "VENDOR  ");
        EXPECT_EQ(std::string(reinterpret_cast<char*>(r.identity + 14)), "PRODUCT 16 CHARS");
        EXPECT_EQ(std::string(reinterpret_cast<char*>(r.identity + 31)), "1.0Z");
        EXPECT_EQ(r.identity[35], 0);

        SffDriveInfo basic;
        std::memset(&basic, 0xEE, sizeof(basic));
        ASSERT_EQ(DrvSFFGetDriveInfo(ctx.get(), &basic), 0u);
        EXPECT_EQ(std::memcmp(basic.identity, r.identity, 36), 0);
        EXPECT_EQ(basic.capsA, r.capsA);
        EXPECT_EQ(basic.capsB, r.capsB);
    }
}

// Type 145 gets its figures without any scripted answer, type 134 depends on the profile list the
// drive reports, and type 119 depends on mode page 2Ah.
TEST(SffDriveInfo, TellingRows) {
    {
        FakeDrive fake;
        auto ctx = TypedContext(&fake, 145, "CDRW/DVD DBW-521");
        SffDriveInfo3 r = {};
        ASSERT_EQ(DrvSFFGetDriveInfo3(ctx.get(), &r), 0u);
        EXPECT_EQ(r.writeSpeeds, 0x0A2222E8u);
        EXPECT_EQ(r.readSpeeds, 0x08000028u);
        EXPECT_EQ(r.capsA, 0x40040023u);
        EXPECT_EQ(r.capsB, 0x7C7010C1u);
        EXPECT_EQ(r.capsC, 0x80080201u);
        DWORD write = 0, read = 0;
        EXPECT_EQ(DrvSFFGetDriveSupportSpeed(ctx.get(), &write, &read), 0u);
        EXPECT_EQ(write, 0x0A2222E8u);
        EXPECT_EQ(read, 0x08000028u);
        // 40040023h has no 80000h bit, so the answer is 0. Type 134 below reports 400D0423h, which
        // does have it.
        EXPECT_EQ(SffIsDvdWriterType(ctx.get()), 0u) << "type 145 writes DVD only with capsA 80000h";
    }
    // The two runs differ in profile 12h, DVD-RAM. Listing it adds 840h to capsC, turning
    // 88080289h into 88080AC9h, and leaves capsA alone.
    for (bool listsRam : {false, true}) {
        FakeDrive fake;
        AnswerConfiguration(fake, 0x08, listsRam ? std::vector<BYTE>{0x12, 0x09} : std::vector<BYTE>{0x09});
        auto ctx = TypedContext(&fake, 134, "DVD-RAM UJ-815");
        SffDriveInfo3 r = {};
        ASSERT_EQ(DrvSFFGetDriveInfo3(ctx.get(), &r), 0u);
        EXPECT_EQ(r.capsA, 0x400D0423u);
        EXPECT_EQ(r.capsC, listsRam ? 0x88080AC9u : 0x88080289u);
    }
    {
        // Row 119 keeps the speeds up to the page's maxima (48x read, 40x write) and learns
        // DVD reading from the page.
        FakeDrive fake;
        // The page starts at byte 8, behind the MODE SENSE(10) header. Its byte 2 carries the
        // DVD-ROM read bit, and the maximum speeds are in kB/s, high byte first: 8467 is 2113h,
        // stored as 21h and 13h.
        fake.on[0x5A] = [](SffCommandBlock*, BYTE* d, DWORD n) {
            Bytes page(30, 0);
            page[8] = 0x2A;
            page[8 + 2] = 0x08;
            page[8 + 8] = 8467 >> 8;
            page[8 + 9] = 8467 & 0xFF;
            page[8 + 18] = 7060 >> 8;
            page[8 + 19] = 7060 & 0xFF;
            return Answer(d, n, page);
        };
        auto ctx = TypedContext(&fake, 119, "CB511D Combo");
        SffDriveInfo3 r = {};
        ASSERT_EQ(DrvSFFGetDriveInfo3(ctx.get(), &r), 0u);
        EXPECT_EQ(r.writeSpeeds, 0x002222E8u);
        EXPECT_EQ(r.readSpeeds, 0x02002048u);
        EXPECT_EQ(r.capsA, 0x40040423u);
        // The top two bits of this byte choose which set of values is returned. 80h for the
        // defaults plus page code 2Ah gives AAh.
        EXPECT_EQ(fake.Of(0x5A)[0][2], 0xAA) << "default values of page 2Ah";
    }
}

TEST(SffDriveInfo, ProfileListMustBeginWithTheProfileFeature) {
    FakeDrive fake;
    // Profile 12h sits at bytes 12-13, just where a profile list would have it, but the feature
    // code at bytes 8-9 is 1. A search that looked at the entries alone would find it by mistake.
    fake.on[0x46] = [](SffCommandBlock*, BYTE* d, DWORD n) {
        return Answer(d, n, {0, 0, 0, 12, 0, 0, 0, 0, 0, 1, 0, 4, 0, 0x12, 0, 0});  // feature 1 first
    };
    auto ctx = TypedContext(&fake, 160, "DVD RW AD-5190A");
    EXPECT_EQ(SffHasProfile(ctx.get(), 0x12), 0u);
    // The same context now gives a different result, so the earlier "no" was not remembered. 12h
    // stands second here, which makes the search go past the first entry.
    AnswerConfiguration(fake, 0, {0x11, 0x12});
    EXPECT_EQ(SffHasProfile(ctx.get(), 0x12), 1u);
    EXPECT_EQ(SffHasProfile(ctx.get(), 0x2B), 0u);
}

// For a disc reported as 10h, the last track number decides whether to look further. With track 2
// the disc structure is read and the profile becomes 16h; with track 1 the 10h stands and no
// structure is read.
TEST(SffMediumId, DualLayerDvdRReportedAsDvdRom) {
    for (BYTE lastTrack : {BYTE{2}, BYTE{1}}) {
        FakeDrive fake;
        AnswerConfiguration(fake, 0x10, {});
        fake.on[0x51] = [lastTrack](SffCommandBlock*, BYTE* d, DWORD n) {
            return Answer(d, n, {0, 32, 0x0E, 1, 1, 1, lastTrack});
        };
        // The format descriptor begins at byte 4. Its first 21h has book type 2, DVD-R, in the
        // high four bits; the 21h at byte 6 has 01b in bits 6-5, which means two layers.
        fake.on[0xAD] = [](SffCommandBlock*, BYTE* d, DWORD n) { return Answer(d, n, {0x08, 0x02, 0, 0, 0x21, 0x0F, 0x21}); };
        auto ctx = TypedContext(&fake, 160, "");
        WORD profile = 0;
        EXPECT_EQ(DrvSFFGetProfile(ctx.get(), &profile), 0u);
        EXPECT_EQ(profile, lastTrack == 2 ? 0x16u : 0x10u);
        EXPECT_EQ(fake.Of(0xAD).size(), lastTrack == 2 ? 1u : 0u);
    }
}

TEST(SffMediumId, MediumClasses) {
    // The HD DVD profiles 53h and 5Ah count as DVD. 18h and 44h lie close to members of a class
    // but must come out as neither.
    const struct {
        WORD profile;
        DWORD dvd, bd;
    } cases[] = {{0x53, 1, 0}, {0x41, 0, 1}, {0x43, 0, 1}, {0x09, 0, 0}, {0x1B, 1, 0}, {0x2B, 1, 0},
                 {0x5A, 1, 0}, {0x18, 0, 0}, {0x12, 1, 0}, {0x44, 0, 0}};
    for (const auto& c : cases) {
        FakeDrive fake;
        AnswerConfiguration(fake, c.profile, {});
        auto ctx = TypedContext(&fake, 160, "");
        // 9 is neither yes nor no, so an output left unwritten would show.
        DWORD dvd = 9, bd = 9;
        EXPECT_EQ(DrvSFFIsDVD(ctx.get(), &dvd), 0u);
        EXPECT_EQ(DrvSFFIsBD(ctx.get(), &bd), 0u);
        EXPECT_EQ(dvd, c.dvd) << c.profile;
        EXPECT_EQ(bd, c.bd) << c.profile;
    }
    // A failing GET CONFIGURATION says "no" with the command's error.
    FakeDrive failing;
    failing.on[0x46] = [](SffCommandBlock*, BYTE*, DWORD) { return DWORD{kSffErrCheckCondition}; };
    auto ctx = TypedContext(&failing, 160, "");
    DWORD dvd = 9;
    EXPECT_EQ(DrvSFFIsDVD(ctx.get(), &dvd), kSffErrCheckCondition);
    EXPECT_EQ(dvd, 0u);
    // A null output is answered with the adapter code, although this drive would fail the command
    // with a check condition.
    EXPECT_EQ(DrvSFFIsDVD(ctx.get(), nullptr), kSffErrHostAdapter);
}

TEST(SffMediumId, DiscStructures) {
    FakeDrive fake;
    AnswerConfiguration(fake, 0x11, {});
    // The handler holds a reference to this variable, so changing it later changes the next answer
    // without a new script.
    BYTE css = 0x02;
    fake.on[0xAD] = [&css](SffCommandBlock* b, BYTE* d, DWORD n) {
        switch (b->cdb[7]) {
            case 0x01: return Answer(d, n, {0, 6, 0, 0, css});
            case 0x03: return Answer(d, n, {0, 5, 0, 0, 0xB1, 0xB2, 0xB3, 0xB4});
            case 0x0E: {  // pre-recorded information: entries 1 and 4, no entry 3
                Bytes a(4 + 3 * 8, 0);
                // The length counts what follows its own two bytes: 28 - 2 = 26. Entries are eight
                // bytes, a number and seven data bytes, and start at 4, 12 and 20.
                a[1] = static_cast<BYTE>(a.size() - 2);
                a[4] = 1;
                a[12] = 4;
                for (int i = 0; i < 7; ++i) a[13 + i] = static_cast<BYTE>('A' + i);
                a[20] = 5;
                return Answer(d, n, a);
            }
            case 0x20: return Answer(d, n, {0, 10, 0, 0, 0x80, 0, 0, 0, 0x00, 0x1E, 0x84, 0x80});
            default: return Answer(d, n, {});
        }
    };
    auto ctx = TypedContext(&fake, 160, "");
    EXPECT_EQ(DrvSFFGetCSS(ctx.get()), 0u);  // system type 02h
    css = 0x01;
    // Protection type 01h gives 1, while 02h, which stands for CPRM, gives 0.
    EXPECT_EQ(DrvSFFGetCSS(ctx.get()), 1u);

    BYTE bca[256] = {};
    DWORD length = 77;
    EXPECT_EQ(DrvSFFGetBCA(ctx.get(), bca, &length), 0u);
    EXPECT_EQ(length, 6u);  // 5 + 2, made even
    // The data is fetched in two steps: four bytes to learn the length, then the whole. 5 + 2 = 7
    // is cut to 6, so the four header bytes stay in front and B1h and B2h land at 4 and 5.
    auto reads = fake.Of(0xAD);
    EXPECT_EQ(plat::GetBe16(&reads[reads.size() - 2][8]), 4u);
    EXPECT_EQ(plat::GetBe16(&reads.back()[8]), 6u);
    EXPECT_EQ(bca[4], 0xB1);
    EXPECT_EQ(bca[5], 0xB2);

    length = 77;
    // The count is taken here because the CSS and BCA calls above have already sent structure
    // reads.
    const size_t before = fake.Of(0xAD).size();
    EXPECT_EQ(DrvSFFGetAACS(ctx.get(), bca, &length), 0u);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(fake.Of(0xAD).size(), before) << "no structure read on a DVD-R";

    BYTE maker[64];
    std::memset(maker, 0xEE, sizeof(maker));
    EXPECT_EQ(DrvSFFReadDVDManufacture(ctx.get(), maker), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(maker), 6), "ABCDEF");  // entry 4 moves up

    // The layer-0 size is only asked of a DVD-R DL or DVD+R DL.
    DWORD layer0 = 5;
    EXPECT_EQ(DrvSFFGetDLSep(ctx.get(), &layer0), 0u);
    EXPECT_EQ(layer0, 0u);
    // Under profile 15h, DVD-R DL, structure 20h is read. The size stands at bytes 8-11: 00 1E 84
    // 80 is 2,000,000 sectors.
    AnswerConfiguration(fake, 0x15, {});
    EXPECT_EQ(DrvSFFGetDLSep(ctx.get(), &layer0), 0u);
    EXPECT_EQ(layer0, 0x1E8480u);
}

TEST(SffMediumId, CapacityTrackFiguresAndPacketWriting) {
    FakeDrive fake;
    AnswerConfiguration(fake, 0x11, {});
    fake.on[0x52] = [](SffCommandBlock*, BYTE* d, DWORD n) {
        Bytes a(48, 0);
        a[6] = 0x20;                                // packet
        a[24] = 0; a[25] = 0; a[26] = 0x03; a[27] = 0xE9;  // size 1001
        a[31] = 99;                                 // last recorded address
        a[43] = 40;                                 // next layer jump
        a[47] = 50;                                 // last layer jump
        return Answer(d, n, a);
    };
    fake.on[0x51] = [](SffCommandBlock*, BYTE* d, DWORD n) { return Answer(d, n, {0, 32, 0x01, 1, 1, 1, 1}); };
    auto ctx = TypedContext(&fake, 160, "");
    DWORD o1 = 0, o3 = 0, o4 = 0;
    // Last addresses turn into next ones: 99 gives 100 and the layer jump 40 gives 41, not the 51
    // that the last jump would give. The size goes up to a multiple of 16: 1001 becomes 63 * 16 =
    // 1008. A null output is accepted.
    EXPECT_EQ(DrvSFFGetTrackFormat4(ctx.get(), 1, &o1, nullptr, &o3, &o4), 0u);
    EXPECT_EQ(o1, 41u);
    EXPECT_EQ(o3, 1008u);
    EXPECT_EQ(o4, 100u);
    WORD packet = 0;
    EXPECT_EQ(DrvSFFIsPacketDVD(ctx.get(), &packet), 0u);
    EXPECT_EQ(packet, 1u);

    // A failed READ CAPACITY still returns 0, so a preset value is what tells a caller that
    // nothing was read.
    DWORD capacity = 1234;
    fake.on[0x25] = [](SffCommandBlock*, BYTE*, DWORD) { return DWORD{kSffErrCheckCondition}; };
    EXPECT_EQ(DrvSFFGetCapacity(ctx.get(), &capacity), 0u);
    EXPECT_EQ(capacity, 1234u) << "left as it was";
    // The drive reports its last address, and the capacity is one more: 230C7Fh becomes 230C80h.
    fake.on[0x25] = [](SffCommandBlock*, BYTE* d, DWORD n) { return Answer(d, n, {0, 0x23, 0x0C, 0x7F, 0, 0, 8, 0}); };
    EXPECT_EQ(DrvSFFGetCapacity(ctx.get(), &capacity), 0u);
    EXPECT_EQ(capacity, 0x230C80u);
}

TEST(SffAudio, PositioningByDriveType) {
    // The type alone does not settle it: the two type 23 rows differ in the product name, and one
    // is positioned while the other is not.
    const struct {
        DWORD type;
        const char* product;
        int playLength;  // -1: no positioning
    } cases[] = {
        {16, "CD-RW  CRX120E", 0},
        {23, "LTR-16102B", 10},
        {23, "CRD-BP1300", -1},
        {4, "CDD2000", 10},
        {169, "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        FakeDrive fake;
        auto ctx = TypedContext(&fake, c.type, c.product);
        std::vector<BYTE> audio(16 * 2352);
        EXPECT_EQ(DrvSFFReadCDDA(ctx.get(), 0, 1000, 16, audio.data()), 0u);
        std::vector<BYTE> order;
        for (const Bytes& cmd : fake.sent) order.push_back(cmd[0]);
        if (c.playLength < 0) {
            EXPECT_EQ(Hex(order), Hex({0xBE}));
        } else {
            // PLAY AUDIO moves the drive to the start address and STOP PLAY ends the playing
            // before READ CD asks for data. The play length is what varies between drives, and 0
            // is a valid one.
            EXPECT_EQ(Hex(order), Hex({0x45, 0x4E, 0xBE}));
            EXPECT_EQ(plat::GetBe32(&fake.sent[0][2]), 1000u);
            EXPECT_EQ(plat::GetBe16(&fake.sent[0][7]), static_cast<DWORD>(c.playLength));
        }
        const Bytes& read = fake.sent.back();
        // 3E8h is address 1000 and 16 the sector count. F8h selects the whole 2352-byte sector,
        // which is why the buffer is 16 * 2352 bytes.
        EXPECT_EQ(Hex(read), Hex({0xBE, 0, 0, 0, 0x03, 0xE8, 0, 0, 16, 0xF8, 0, 0}));
        fake.sent.clear();
        // The second argument 1 continues the run at 1000 + 16, so the drive is already in place
        // and a single READ CD goes out.
        EXPECT_EQ(DrvSFFReadCDDA(ctx.get(), 1, 1016, 16, audio.data()), 0u);
        ASSERT_EQ(fake.sent.size(), 1u) << "positioned once per run";
        EXPECT_EQ(ctx->command.blockSize, 2352u);
    }
}

TEST(SffAudio, BlockSizeRetryAndSixByteTransports) {
    FakeDrive fake;
    int reads = 0;
    fake.on[0xBE] = [&reads](SffCommandBlock*, BYTE*, DWORD) {
        ++reads;
        return DWORD{kSffErrCheckCondition};
    };
    auto ctx = TypedContext(&fake, 169, "");
    // A count of 0 makes the null buffer acceptable: the call sets seekBeforeRead and sends
    // nothing.
    EXPECT_EQ(DrvSFFReadCDDA(ctx.get(), 0, 0, 0, nullptr), 0u);  // only arms the run
    EXPECT_EQ(ctx->seekBeforeRead, 1u);
    EXPECT_TRUE(fake.sent.empty());
    std::vector<BYTE> audio(2352);
    // The read is tried twice, and the second failure is handed to the caller unchanged.
    EXPECT_EQ(DrvSFFReadCDDA(ctx.get(), 1, 5, 1, audio.data()), kSffErrCheckCondition);
    EXPECT_EQ(reads, 2) << "one retry";
    EXPECT_EQ(DrvSFFReadCDDA(ctx.get(), 2, 0, 0, nullptr), 0u);
    EXPECT_EQ(ctx->command.blockSize, 2352u) << "kept on packet transports";

    FakeDrive six;
    auto scsi = TypedContext(&six, 137, "");
    // With the six-byte forms, the drive itself is told the block size. Argument 0 sets 2352 for
    // audio and argument 2 puts 2048 back, with one MODE SELECT(6) each.
    scsi->command.sixByteForms = 1;
    EXPECT_EQ(DrvSFFReadCDDA(scsi.get(), 0, 0, 0, nullptr), 0u);
    EXPECT_EQ(scsi->command.blockSize, 2352u);
    EXPECT_EQ(DrvSFFReadCDDA(scsi.get(), 2, 0, 0, nullptr), 0u);
    EXPECT_EQ(scsi->command.blockSize, 2048u);
    EXPECT_EQ(six.Of(0x15).size(), 2u) << "a block descriptor for each size";
    // Setting the size answers 0 even when the 6-byte MODE SELECT fails.
    six.on[0x15] = [](SffCommandBlock*, BYTE*, DWORD) { return DWORD{kSffErrCheckCondition}; };
    // The getter below reports the 2336 that was asked for, even though the drive refused the
    // command.
    EXPECT_EQ(DrvSFFSetIOBlockSize(scsi.get(), 2336), 0u);
    WORD size = 0;
    EXPECT_EQ(DrvSFFGetIOBlockSize(scsi.get(), &size), 0u);
    EXPECT_EQ(size, 2336u);
}

}  // namespace

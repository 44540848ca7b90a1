// DVD write speeds: the drive parameter rows, the speed operations, the medium adaptability
// from the capabilities page and from GET PERFORMANCE, the SET STREAMING descriptor, the
// blanking routes, and the streaming request of a DVD write on the emulated recorder.
#include <gtest/gtest.h>

#include <map>

#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/tests/emu_support.h"
#include "platform/base/byteorder.h"

namespace mmctest {
namespace {

// Copies at most four characters over a zeroed field, so a shorter revision ends in zero bytes and
// a longer one is cut instead of running on.
void SetRevision(DrvSffContext* ctx, const char* revision) {
    std::memset(ctx->command.revision, 0, sizeof(ctx->command.revision));
    std::memcpy(ctx->command.revision, revision, std::min<size_t>(std::strlen(revision), 4));
}

// Each case fakes only a drive type, product and revision, with a null transport, so the row has
// to be found from those values alone. A drive without a row is not an error for the count calls:
// they still return 0 and report no speeds.
TEST(DvdParamRow, LookupByProductTypeAndFallback) {
    const struct {
        DWORD type;
        const char* product;
        const char* revision;
        bool found;
        // countC is the length of the row's list 2 and countF that of list 5, the two lists the
        // speed operations read.
        DWORD readSize, countC, countF;
    } cases[] = {
        {152, "DVDRAM GSA-4081B", "1.00", true, 65535, 3, 3},
        {152, "DVDRAM GSA-4084N", "1.00", true, 65535, 4, 3},   // type 152 fallback
        {134, "UJ-830P         ", "1.00", true, 65535, 0, 4},
        {134, "DVD-RAM UJ892AS ", "1.00", true, 65535, 6, 5},
        {160, "DVD RW AD-7200A ", "1.00", true, 65535, 9, 8},
        {160, "DVD RW AD-7200A ", "1.90", true, 65535, 8, 7},   // the AD-7170A row
        {103, "DVD_RW ND-1300A ", "1.00", true, 13800, 3, 2},
        {103, "HDDVD HD-1100A  ", "1.00", true, 65535, 4, 6},
        {103, "DVD_RW ND-9999A ", "1.00", false, 0, 0, 0},      // no fallback for type 103
        {73, "DVD-RAM DZ-MV3  ", "1.00", true, 8280, 1, 0},     // fallback 73
        {145, "DVDRW DDW-091   ", "1.00", false, 0, 0, 0},
        {131, "DVD-RW  DVR-K11 ", "1.00", true, 5520, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + c.revision);
        auto ctx = TypedContext(nullptr, c.type, c.product);
        SetRevision(ctx.get(), c.revision);
        const SffDvdParamRow* row = SffFindDvdParamRow(ctx.get());
        ASSERT_EQ(row != nullptr, c.found);
        // Starting at 99 shows that the calls write a 0 when no row exists, and do not merely
        // leave the variable alone.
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

// The main table's rows per drive type, products at their places (blanks included, the row
// that stands twice), the longest lists; the type-103 table's read sizes and its doubled row;
// the fallback table's types in search order.
TEST(DvdParamTable, RowsPerTypeKeysAndLists) {
    // The counts add up to 338, so index 337 in the keys below is the table's last row. The whole
    // map is compared, so a row of a type not named here fails the test as well.
    const std::map<DWORD, size_t> perType = {
        {73, 4},   {102, 2},  {123, 1}, {125, 4},  {134, 80}, {136, 1},  {141, 8},  {145, 2},
        {146, 19}, {147, 6},  {152, 53}, {153, 1}, {157, 11}, {158, 3},  {159, 10}, {160, 56},
        {161, 4},  {162, 13}, {163, 2}, {164, 22}, {165, 2},  {166, 24}, {167, 6},  {168, 4}};
    const SffDvdTable& main = kSffDvdMainTable;
    std::map<DWORD, size_t> counted;
    // The maximum is taken for each list position on its own, so the six numbers need not come
    // from one row.
    std::vector<DWORD> longest(6, 0);
    for (size_t i = 0; i < main.count; ++i) {
        const SffDvdParamRow& r = main.rows[i];
        ++counted[r.driveType];
        EXPECT_EQ(r.streaming, 1u) << r.product;
        EXPECT_EQ(r.readSize, 65535u) << r.product;
        for (int l = 0; l < 6; ++l) longest[l] = std::max(longest[l], r.lists[l].count);
    }
    EXPECT_EQ(counted, perType);
    EXPECT_EQ(longest, (std::vector<DWORD>{11, 5, 12, 11, 5, 11}));
    const struct {
        // The index pins the row's place, not just its presence: a row inserted or removed further
        // up shifts the later ones and fails here. Update the indexes together with the table.
        size_t index;
        const char* product;
        DWORD type;
    } keys[] = {
        {0, "DVD-RAM DZ-MV7", 73},         {4, "DVDRW SDW-041   ", 102},    {13, "UJ-820 ", 134},
        {31, "UJ-825          ", 134},     {65, "UJ-830P", 134},            {90, "DVD-RAM UJ892AS", 134},
        {127, "DVDRAM GSA-4081B", 152},    {194, "IDE 16X        ", 158},   {244, "DVD RW AD-7200A", 160},
        {282, "BD-C26SS-A    ", 164},      {292, "DV-W28EC        ", 164},  {320, "DVD+-RW TS-H653F", 166},
        {321, "DVD+-RW TS-H653F", 166},    {337, "DUW1608/12X", 168},
    };
    for (const auto& k : keys) {
        // Stops the test before an index past the end of the table is read.
        ASSERT_LT(k.index, main.count);
        // The comparison is exact, trailing blanks included: "UJ-825" is stored padded to 16
        // characters, "UJ-830P" without padding. Trimming a stored name would therefore fail here.
        EXPECT_EQ(std::string(main.rows[k.index].product), k.product) << k.index;
        EXPECT_EQ(main.rows[k.index].driveType, k.type) << k.index;
    }

    const SffDvdTable& t103 = kSffDvdType103Table;
    // The two groups, 23 rows reading at 13800 and 26 at 65535, together make up the 49 rows
    // checked below.
    std::map<DWORD, size_t> readSizes;
    std::vector<size_t> nd420;
    for (size_t i = 0; i < t103.count; ++i) {
        EXPECT_EQ(t103.rows[i].driveType, 103u);
        ++readSizes[t103.rows[i].readSize];
        if (std::string(t103.rows[i].product) == "DVDRW420N") nd420.push_back(i);
    }
    EXPECT_EQ(readSizes, (std::map<DWORD, size_t>{{13800, 23}, {65535, 26}}));
    EXPECT_EQ(nd420, (std::vector<size_t>{14, 21}));
    // An assertion, because rows[48] is read next and exists only if the count holds.
    ASSERT_EQ(t103.count, 49u);
    EXPECT_STREQ(t103.rows[0].product, "DVD_RW ND-1200A ");
    EXPECT_STREQ(t103.rows[48].product, "HDDVD HD-1100A");

    // Kept as a vector because the order counts, not only the set of types. Types 103 and 145 are
    // absent, which is why the first test finds no row for an ND-9999A or a DDW-091.
    std::vector<DWORD> fallbackTypes;
    for (size_t i = 0; i < kSffDvdFallbackTable.count; ++i) fallbackTypes.push_back(kSffDvdFallbackTable.rows[i].driveType);
    EXPECT_EQ(fallbackTypes, (std::vector<DWORD>{53,  131, 147, 71,  106, 123, 156, 124, 154, 73,  93,  138, 162, 122,
                                                 134, 109, 136, 130, 139, 80,  137, 152, 132, 110, 112, 115, 155, 133,
                                                 142, 125, 128, 144, 149, 129, 141, 146, 150, 151, 153, 157, 158}));
}

// The speeds a list of the drive's row offers, read through the driver's operations.
std::vector<DWORD> Offered(DrvSffContext* ctx, bool plus) {
    DWORD n = 0;
    // EXPECT is used because ASSERT needs a function returning void. If the count call fails, n
    // keeps its 0 or whatever was written, and the loop below runs to that number.
    EXPECT_EQ(plus ? DrvSFFGetDVDPlusPerfNum(ctx, &n) : DrvSFFGetDVDPerfNum(ctx, &n), 0u);
    std::vector<DWORD> out(n, 0);
    for (DWORD i = 0; i < n; ++i) EXPECT_EQ(plus ? DrvSFFGetDVDPlusPerf(ctx, i, &out[i]) : DrvSFFGetDVDPerf(ctx, i, &out[i]), 0u);
    return out;
}

// Copies the first count entries of the list, so that it can be compared with a plain vector.
std::vector<DWORD> Speeds(const SffDvdSpeedList& list) { return {list.speeds, list.speeds + list.count}; }

// A product as INQUIRY reports it: 16 characters, padded with blanks.
std::string Inquiry(const char* product) {
    std::string p(product);
    // resize pads a short name and would also cut one longer than 16. "DVD-RAM AD-7200A" has
    // exactly 16 characters and passes unchanged.
    p.resize(16, ' ');
    return p;
}

// The rows whose speeds are fixed, as the driver reads them: the offered lists through the
// speed operations, the read size in the SET STREAMING descriptor, the writing lists of the
// row the adaptability works from.
TEST(DvdParamTable, FixedRowsThroughTheSpeedOperations) {
    using V = std::vector<DWORD>;
    const struct {
        DWORD type;
        const char* product;
        DWORD readSize;
        // In the rows below, list 2 is the merge of lists 0 and 1, and list 5 the merge of lists 3
        // and 4, without duplicates and ascending. For the HD-1100A, {2770, 3340, 5540, 8310,
        // 11080} and {3340, 4570, 5540} give the six speeds of list 5. Keep this when changing a
        // row.
        V lists[6];
    } rows[] = {
        {152, "DVDRAM GSA-4081B", 65535,
         {{1385, 2770, 5540}, {1385, 2770}, {1385, 2770, 5540}, {3320, 5540, 11080}, {3320, 5540}, {3320, 5540, 11080}}},
        {134, "UJ-830P", 65535, {{}, {}, {}, {3320, 5540, 8310, 11080}, {3320, 5540}, {3320, 5540, 8310, 11080}}},
        {160, "DVD RW AD-7200A", 65535,
         {{2770, 5540, 8310, 11080, 16620, 22160, 24930, 27700},
          {1385, 2770, 5540, 8310},
          {1385, 2770, 5540, 8310, 11080, 16620, 22160, 24930, 27700},
          {3340, 5540, 8310, 11080, 16620, 22160, 24930, 27700},
          {3340, 5540, 8310, 11080},
          {3340, 5540, 8310, 11080, 16620, 22160, 24930, 27700}}},
        {134, "DVD-RAM UJ892AS", 65535,
         {{2770, 4570, 5540, 8310, 11080},
          {1385, 2770, 5540, 8310},
          {1385, 2770, 4570, 5540, 8310, 11080},
          {3340, 4570, 5540, 8310, 11080},
          {3340, 4570, 5540, 8310, 11080},
          {3340, 4570, 5540, 8310, 11080}}},
        {103, "DVD_RW ND-1300A", 13800,
         {{2770, 5540}, {1385, 2770}, {1385, 2770, 5540}, {3320, 5520}, {3320}, {3320, 5520}}},
        {103, "HDDVD HD-1100A", 65535,
         {{2770, 5540, 8310, 11080},
          {2770, 5540},
          {2770, 5540, 8310, 11080},
          {2770, 3340, 5540, 8310, 11080},
          {3340, 4570, 5540},
          {2770, 3340, 4570, 5540, 8310, 11080}}},
        {103, "DVD_RW ND-1200A ", 13800, {{2770}, {1385, 2770}, {1385, 2770}, {3320, 5520}, {3320}, {3320, 5520}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.product);
        RecordingTransport t;
        auto ctx = TypedContext(&t, r.type, Inquiry(r.product).c_str());
        // false reads list 2 and true reads list 5; the other four lists are reached only through
        // the row itself, further down.
        EXPECT_EQ(Offered(ctx.get(), false), r.lists[2]);
        EXPECT_EQ(Offered(ctx.get(), true), r.lists[5]);
        const SffDvdParamRow* row = SffFindDvdParamRow(ctx.get());
        ASSERT_NE(row, nullptr);
        // The context holds the padded name while the row may store it unpadded, so this shows
        // that the padded name led to the intended row and not to another one of the same type.
        EXPECT_STREQ(row->product, r.product);
        for (int l = 0; l < 6; ++l) EXPECT_EQ(Speeds(row->lists[l]), r.lists[l]) << l;
        EXPECT_EQ(SffSetStreamingForMedia(ctx.get(), 5540, 0, 100), 0u);
        // Guards the back() calls below, which need at least one recorded command.
        ASSERT_FALSE(t.sent.empty());
        // The last command is taken because the driver may ask the drive for its speeds before it
        // sends SET STREAMING (B6h).
        ASSERT_EQ(t.sent.back().cdb[0], 0xB6);
        // Bytes 12 to 15 of the descriptor hold the read size, big-endian: 13800 for the ND-1300A,
        // 65535 for the HD-1100A.
        EXPECT_EQ(plat::GetBe32(t.sent.back().dataOut.data() + 12), r.readSize);
    }
}

// An AD-7200A or AD-5200A with firmware 1.x9 takes the row of its 170 model; the DVD-RAM
// AD-7200A (its "AD-" one place later) and other firmware keep their own.
TEST(DvdParamTable, Ad200OnFirmwareOneXNineTakesTheAd170Row) {
    const struct {
        const char* product;
        const char* revision;
        const char* row;
        // The number of DVD speeds offered, the length of list 2. It drops from 9 to 8 when the
        // AD-7200A takes the other row.
        DWORD offered;
    } cases[] = {
        {"DVD RW AD-7200A", "1.90", "DVD RW AD-7170A", 8}, {"DVD RW AD-7200A", "1.9B", "DVD RW AD-7170A", 8},
        {"DVD RW AD-5200A", "1.95", "DVD RW AD-5170A", 8}, {"DVD RW AD-7200A", "1.80", "DVD RW AD-7200A", 9},
        {"DVD RW AD-7200A", "2.90", "DVD RW AD-7200A", 9}, {"DVD-RAM AD-7200A", "1.90", "DVD-RAM AD-7200A", 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + c.revision);
        auto ctx = TypedContext(nullptr, 160, Inquiry(c.product).c_str());
        SetRevision(ctx.get(), c.revision);
        const SffDvdParamRow* row = SffFindDvdParamRow(ctx.get());
        ASSERT_NE(row, nullptr);
        // The name is checked as well as the count, since the AD-7170A and AD-5170A rows both
        // offer 8 speeds and the count could not tell them apart.
        EXPECT_STREQ(row->product, c.row);
        EXPECT_EQ(Offered(ctx.get(), false).size(), c.offered);
    }
}

// A type-160 recorder reads its speeds through GET PERFORMANCE and joins its row's DVD-R speeds
// up to the drive's end performance: 8310 on a drive listing 8300 and 11000 is 8310; 16620 and
// 2770 are found only in the row.
TEST(DvdParamTable, Type160RowJoinsTheReportedSpeeds) {
    const struct {
        DWORD requested, expected;
    } cases[] = {{8310, 8310}, {16620, 16620}, {4000, 2770}};
    for (const auto& c : cases) {
        FakeDrive drive;
        // One handler answers both forms of GET PERFORMANCE. Type 03h in CDB byte 10 asks for
        // write speed descriptors and gets 8300 and 11000; other requests get one performance
        // descriptor ending at 24930, the limit up to which the row's speeds are joined.
        drive.on[0xAC] = [](SffCommandBlock* block, BYTE* data, DWORD length) {
            const bool writeSpeeds = block->cdb[10] == 0x03;
            const std::vector<DWORD> speeds = writeSpeeds ? std::vector<DWORD>{8300, 11000} : std::vector<DWORD>{24930};
            Bytes a(8 + 16 * speeds.size(), 0);
            // The length field does not count its own four bytes: two descriptors give 4 + 32 = 36
            // in a reply of 40 bytes.
            plat::PutBe32(a.data(), static_cast<DWORD>(4 + 16 * speeds.size()));
            // The speed fills the last four bytes of a 16-byte descriptor, so the two values land
            // at offsets 20 and 36.
            for (size_t i = 0; i < speeds.size(); ++i) plat::PutBe32(a.data() + 8 + 16 * i + 12, speeds[i]);
            return Answer(data, length, a);
        };
        auto ctx = TypedContext(&drive, 160, Inquiry("DVD RW AD-7170A").c_str());
        DWORD out = 0;
        EXPECT_EQ(DrvSFFMediaAdaptabilityDVD(ctx.get(), c.requested, &out), 0u);
        EXPECT_EQ(out, c.expected) << c.requested;
    }
}

// An index past the end of the list is not an error: the call returns 0 and the speed comes back
// as 0. With three speeds, index 2 gives the last one and indexes 3 and 99 both give 0.
TEST(DvdParamRow, SpeedsByIndex) {
    auto ctx = TypedContext(nullptr, 152, "DVDRAM GSA-4081B");
    const struct {
        bool plus;
        DWORD index, speed;
    } cases[] = {{false, 0, 1385}, {false, 2, 5540}, {false, 3, 0}, {true, 2, 11080}, {true, 3, 0}, {true, 99, 0}};
    for (const auto& c : cases) {
        // 7 is not a speed in the row, so an output left unwritten would show.
        DWORD s = 7;
        EXPECT_EQ(c.plus ? DrvSFFGetDVDPlusPerf(ctx.get(), c.index, &s) : DrvSFFGetDVDPerf(ctx.get(), c.index, &s), 0u);
        EXPECT_EQ(s, c.speed) << c.plus << " " << c.index;
    }
    // A null output pointer is refused with an error code.
    EXPECT_EQ(DrvSFFGetDVDPerfNum(ctx.get(), nullptr), kSffErrHostAdapter);
    EXPECT_EQ(DrvSFFSetDVDPerf(ctx.get(), 5540), 0u);
    // The setters store the value without checking it against the row: 8310 is not among this
    // drive's DVD+R speeds of 3320, 5540 and 11080, yet it is kept.
    EXPECT_EQ(DrvSFFSetDVDPlusPerf(ctx.get(), 8310), 0u);
    EXPECT_EQ(ctx->dvdSpeed, 5540u);
    EXPECT_EQ(ctx->dvdPlusSpeed, 8310u);
}

// A drive answering the capabilities page with the given write speeds and GET
// CONFIGURATION with the given profile.
void CapsDrive(FakeDrive& drive, std::vector<DWORD> speeds, WORD profile = 0x11) {
    // The speeds are captured by value because the handler stays in the drive and runs after this
    // function has returned.
    drive.on[0x5A] = [speeds](SffCommandBlock*, BYTE* data, DWORD length) {
        // An 8-byte mode header, 32 bytes of page up to and including the descriptor count, then 4
        // bytes for each speed. Two speeds make 48 bytes.
        Bytes page(8 + 32 + 4 * speeds.size(), 0);
        page[8] = 0x2A;
        // The number of speed descriptors, big-endian in page bytes 30 and 31; a reader needs it
        // to know how far the list goes.
        page[8 + 30] = static_cast<BYTE>(speeds.size() >> 8);
        page[8 + 31] = static_cast<BYTE>(speeds.size());
        for (size_t i = 0; i < speeds.size(); ++i) {
            // A descriptor carries its speed in its last two bytes, so 11080 is stored as 2Bh 48h.
            // A speed above 65535 would lose its high bits here.
            page[40 + 4 * i + 2] = static_cast<BYTE>(speeds[i] >> 8);
            page[40 + 4 * i + 3] = static_cast<BYTE>(speeds[i]);
        }
        return Answer(data, length, page);
    };
    // The current profile stands in bytes 6 and 7 of the GET CONFIGURATION header. The default 11h
    // is DVD-R; the DVD-RAM test passes 12h.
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
        // Sixteen speeds are taken from the page: the seventeenth is never seen.
        {{1385, 1385, 1385, 1385, 1385, 1385, 1385, 1385, 1385, 1385, 1385, 1385, 1385, 1385, 1385, 1385, 8310},
         8310, 1385},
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
    // The output is an input too. A request 100 above a start of 4000, or 290 above 8310, replaces
    // the start value; one 500 above 4000 leaves it, and a start of 0 stays 0.
    const struct {
        DWORD start, requested, expected;
    } cases[] = {{4000, 4100, 4100}, {4000, 4500, 4000}, {8310, 8600, 8600}, {0, 4000, 0}};
    for (const auto& c : cases) {
        FakeDrive drive;
        auto ctx = TypedContext(&drive, 145, "DVDRW DDW-091   ");
        DWORD out = c.start;
        EXPECT_EQ(DrvSFFMediaAdaptabilityDVD(ctx.get(), c.requested, &out), 0u);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(DvdAdaptability, DvdRamTakesTheRequestedSpeed) {
    FakeDrive drive;
    // The page would offer only 11080, so a driver that consulted it could not come back with 2770
    // by way of the list. The check at the end confirms that the page is never requested.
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
        // The explicit DWORD matters: both returns of the lambda must have the same type, and a
        // bare 0 would be an int.
        if (cdb[10] != 0x03) return DWORD{0};
        Bytes a(8 + 2 * 16, 0);
        a[3] = 4 + 2 * 16;
        for (int i = 0; i < 2; ++i) {
            // Both speeds fit in 16 bits, so only the two low bytes of the four-byte field are
            // filled: 8000 is 1Fh 40h. The drive's 8000 counts as the 8310 class, which is why
            // 8310 is expected below.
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
    // Two requests are expected: the first allows no descriptors and yields just the length, 36.
    // The second asks for (36 - 4) / 16 = 2 descriptors, the number in CDB byte 9.
    ASSERT_EQ(asks.size(), 2u);
    EXPECT_EQ(Hex(asks[0]), Hex(Bytes{0xAC, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0}));  // length first
    EXPECT_EQ(asks[1][9], 2);                                                     // then two descriptors
    EXPECT_TRUE(drive.Of(0x5A).empty());
}

// A drive whose GET PERFORMANCE gives the length of its write speed descriptors but fails
// when asked for them: the speed is placed on the row's own DVD-R list. The type-110 fallback
// row lists 1385, 2770 and 5540; a speed it does not list takes the first one below it.
TEST(DvdAdaptability, AFailedSecondGetPerformancePlacesOnTheRowsList) {
    const struct {
        DWORD requested, expected;
    } cases[] = {{5540, 5540}, {2770, 2770}, {4000, 1385}};
    for (const auto& c : cases) {
        FakeDrive drive;
        PerformanceLengthOnly(drive, 52);
        // Type 110 has no rows in the main table, so the row comes from the fallback table,
        // whatever the product is called.
        auto ctx = TypedContext(&drive, 110, Inquiry("CRD-DV1").c_str());
        DWORD out = 0;
        EXPECT_EQ(DrvSFFMediaAdaptabilityDVD(ctx.get(), c.requested, &out), 0u);
        // The list ascends and the first entry below 4000 wins, so the result is 1385 and not the
        // nearer 2770.
        EXPECT_EQ(out, c.expected) << c.requested;
        // Two requests show that the row's list was used after the second one failed, not because
        // the driver never asked for the descriptors.
        ASSERT_EQ(drive.Of(0xAC).size(), 2u);
    }
}

TEST(DvdStreaming, DescriptorBytes) {
    RecordingTransport t;
    auto ctx = TypedContext(&t, 152, "DVDRAM GSA-4081B");
    Bytes caps(48, 0);
    // Announces two speed descriptors, which fill the 48 bytes exactly: 8 + 32 + 2 * 4.
    caps[8 + 31] = 2;
    Bytes capsList = caps;
    capsList[40 + 2] = 0x2B, capsList[40 + 3] = 0x48;  // 11080
    capsList[44 + 2] = 0x15, capsList[44 + 3] = 0xA4;  // 5540
    // The replies are handed out in the order the driver asks: eight zero bytes, then the page
    // with its count but empty speeds, then the page with both speeds. SET STREAMING follows as
    // the fourth command, so a change in the number or order of queries breaks this test.
    t.replies = {Bytes(8, 0), caps, capsList};
    EXPECT_EQ(SffSetStreamingForMedia(ctx.get(), 5540, 0x100, 0x2100), 0u);
    ASSERT_EQ(t.sent.size(), 4u);
    const Sent& s = t.sent[3];
    // CDB byte 10 is the low byte of the parameter length, 28 for one descriptor.
    EXPECT_EQ(Hex(s.cdb), Hex(Bytes{0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 0}));
    // After the first four bytes come big-endian fields of four bytes: start 100h, end 2100h, read
    // size 65535 over 1000 ms, write size 5540 (15A4h) over 1000 ms.
    EXPECT_EQ(Hex(s.dataOut), Hex(Bytes{0x01, 0, 0, 0, 0, 0, 0x01, 0x00, 0, 0, 0x21, 0x00, 0, 0, 0xFF, 0xFF,
                                        0, 0, 0x03, 0xE8, 0, 0, 0x15, 0xA4, 0, 0, 0x03, 0xE8}));
}

TEST(DvdStreaming, NothingWithoutARowAndDefaultOnlyForSomeTypes) {
    // One transport serves the three contexts, so the emptiness check covers the first two calls
    // together and the third drive's command must be the only one recorded.
    RecordingTransport t;
    auto none = TypedContext(&t, 145, "DVDRW DDW-091   ");
    EXPECT_EQ(SffSetStreamingForMedia(none.get(), 5540, 0, 100), 0u);
    auto cd = TypedContext(&t, 5, "CD-R");
    EXPECT_EQ(SffSetStreamingDefault(cd.get()), 0u);
    EXPECT_TRUE(t.sent.empty());
    auto ram = TypedContext(&t, 134, "UJ-830P         ");
    EXPECT_EQ(SffSetStreamingDefault(ram.get()), 0u);
    ASSERT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(Hex(t.sent[0].cdb), Hex(Bytes{0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 0}));
    // The default descriptor is not tied to a speed or a write range: it starts at block 0, ends
    // at FFFFh and carries 65535 as both read and write size.
    EXPECT_EQ(Hex(t.sent[0].dataOut), Hex(Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF,
                                                0, 0, 0x03, 0xE8, 0, 0, 0xFF, 0xFF, 0, 0, 0x03, 0xE8}));
}

TEST(DvdBlank, CdTypesSendBlankOrTheEraseCommand) {
    const struct {
        // The blanking type picks the command. Types 1 and 0 go out as BLANK (A1h) with the type
        // in the low bits of byte 1 and the immediate bit 10h set, giving 11h and 10h; type 24
        // sends AFh instead.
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
        // For type 24 this proves that BLANK was not sent in addition to the other command.
        EXPECT_EQ(drive.Of(0xA1).empty(), !c.blank);
    }
}

TEST(DvdBlank, DvdPlusRwGoesToTheDvdPlusBlanking) {
    FakeDrive drive;
    // Profile 1Ah is DVD+RW, the medium that takes the driver off the BLANK route.
    drive.on[0x46] = [](SffCommandBlock*, BYTE* data, DWORD length) {
        return Answer(data, length, Bytes{0, 0, 0, 8, 0, 0, 0x00, 0x1A});
    };
    auto ctx = TypedContext(&drive, 152, "DVDRAM GSA-4081B");
    ASSERT_TRUE(SffIsDvdWriterType(ctx.get()));
    EXPECT_EQ(DrvSFFBlank(ctx.get(), 1, 0), 0u);
    EXPECT_TRUE(drive.Of(0xA1).empty());
    const auto writes = drive.Of(0x2A);
    ASSERT_EQ(writes.size(), 17u);  // 272 zero blocks in runs of 16
    // WRITE(10) holds its address in bytes 2 to 5 and its block count in bytes 7 and 8. The
    // seventeenth write starts at 16 * 16 = 256 and ends the run at block 272.
    EXPECT_EQ(plat::GetBe32(writes[0].data() + 2), 0u);
    EXPECT_EQ(plat::GetBe32(writes[16].data() + 2), 256u);
    EXPECT_EQ(plat::GetBe16(writes[16].data() + 7), 16u);
}

// A DVD write of `blocks` blocks through the disc-at-once operations.
DWORD WriteDao(DrvSffContext* ctx, DWORD blocks) {
    // The count is widened before the multiplication, so a large number of blocks cannot overflow
    // 32 bits.
    return WriteDvdDao(ctx, std::vector<BYTE>(static_cast<size_t>(blocks) * 2048, 0x5A));
}

TEST(DvdStreaming, DvdWriteOnTheEmulatedRecorderSendsSetStreaming) {
    for (auto kind : {emurec::MediumKind::DvdR, emurec::MediumKind::DvdRw}) {
        EmuDrive emu("DVD-RW  DVR-K11");
        // The type must come out as 131, since the read size expected below belongs to that type's
        // row.
        ASSERT_EQ(emu.ctx->driveType, 131u);
        emu.drive->LoadBlank(kind);
        emu.ctx->dvdSpeed = 2770;
        // Clearing the log after the medium is loaded leaves only the commands of the write
        // itself, so exactly one SET STREAMING can be demanded.
        emu.drive->ClearLog();
        ASSERT_EQ(WriteDao(emu.ctx.get(), 64), 0u);
        const auto sent = emu.Sent(0xB6);
        ASSERT_EQ(sent.size(), 1u) << static_cast<int>(kind);
        // The reads below reach byte 27 of the descriptor, so a shorter one has to stop the test
        // here.
        ASSERT_GE(sent[0].dataOut.size(), 28u);
        const BYTE* d = sent[0].dataOut.data();
        EXPECT_EQ(plat::GetBe32(d + 12), 5520u);  // the type 131 row's read size
        EXPECT_EQ(plat::GetBe32(d + 16), 1000u);
        EXPECT_EQ(plat::GetBe32(d + 24), 1000u);
        // Status 0 means that the emulated recorder accepted the descriptor, not merely that it
        // was sent.
        EXPECT_EQ(sent[0].status, 0);
    }
}

}  // namespace
}  // namespace mmctest

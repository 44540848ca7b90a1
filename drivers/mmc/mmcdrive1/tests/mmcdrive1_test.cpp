// The driver core under mmcdrive1's profile: the plug-in as the recording library meets it,
// drive-type selection with the products this build leaves out, its DVD parameter tables,
// capability records against mmcdrive3's for the same drive answers, and its DVD waits,
// speed lists, closing, DVD-RAM format wait, blanking runs and information retries.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "drivers/mmc/core/sff_dvdram.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/tests/emu_support.h"
#include "drivers/mmc/tests/ordinal_calls.h"
#include "drivers/mmc/tests/ordinal_table.h"
#include "drivers/mmc/tests/row_reach.h"
#include "platform/base/byteorder.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"
#include "platform/scsi/sense.h"

namespace mmctest {
namespace {

std::vector<DWORD> g_sleeps;

// Records every pause of the driver instead of sleeping.
struct SleepLog {
    SleepLog() {
        g_sleeps.clear();
        SffSetSleepHook([](DWORD ms) { g_sleeps.push_back(ms); });
    }
    ~SleepLog() { SffSetSleepHook(nullptr); }
    size_t Count(DWORD ms) const { return static_cast<size_t>(std::count(g_sleeps.begin(), g_sleeps.end(), ms)); }
};

std::string String(HMODULE module, UINT id) {
    char text[512] = {};
    LoadStringA(module, id, text, sizeof(text));
    return text;
}

struct Modules {
    Modules() : mmc1(LoadLibraryA("mmcdrive1.drv")), mmc3(LoadLibraryA("mmcdrive3.drv")) {}
    ~Modules() {
        if (mmc1) FreeLibrary(mmc1);
        if (mmc3) FreeLibrary(mmc3);
    }
    HMODULE mmc1, mmc3;
};

// ---- The plug-in --------------------------------------------------------------------------

TEST(Mmc1Plugin, EveryOrdinalRunsItsOperation) {
    Modules m;
    ASSERT_TRUE(m.mmc1);
    ExpectEveryOrdinalRunsItsOperation(m.mmc1, 127);
}

// The build's table: the core's rows without the queries this build leaves out; each ordinal
// reaches its operation, and no two operations of one signature could change places unseen.
TEST(Mmc1Plugin, TableOfCasesTellsTheOperationsApart) {
    Modules m;
    ASSERT_TRUE(m.mmc1);
    ExpectTableRunsAndTellsApart(m.mmc1, Without(CoreRows(), {134, 135, 158, 160, 170, 180, 181, 182, 183, 184, 192}));
}

TEST(Mmc1Plugin, ExportsExactlyItsOrdinals) {
    Modules m;
    ASSERT_TRUE(m.mmc1);
    std::set<int> exported;
    auto range = [&](int a, int b) {
        for (int i = a; i <= b; ++i) exported.insert(i);
    };
    range(1, 15), range(17, 26), exported.insert(30), exported.insert(32), exported.insert(34), range(37, 43);
    range(45, 49), exported.insert(51), range(53, 57), range(63, 66), range(75, 92), exported.insert(94);
    exported.insert(95), range(97, 131), range(136, 150), range(152, 157), exported.insert(159);
    EXPECT_EQ(exported.size(), 127u);
    for (int ordinal = 1; ordinal <= 200; ++ordinal)
        EXPECT_EQ(GetProcAddress(m.mmc1, MAKEINTRESOURCEA(ordinal)) != nullptr, exported.count(ordinal) == 1)
            << "ordinal " << ordinal;
}

TEST(Mmc1Plugin, StringTableRecordsAndMessages) {
    Modules m;
    ASSERT_TRUE(m.mmc1 && m.mmc3);
    EXPECT_EQ(String(m.mmc1, 1), SFF_GENERATION_MARKER);
    EXPECT_EQ(String(m.mmc1, 2), "");
    EXPECT_EQ(String(m.mmc1, 5), "1");
    const int extra = std::stoi(String(m.mmc1, 9));
    EXPECT_EQ(String(m.mmc1, 10 * (extra + 1) + 10), "");  // nothing behind the announced records
    for (int i = 0; i <= extra; ++i) EXPECT_EQ(String(m.mmc1, 10 * i + 17), "") << i;  // no extra texts
    const struct {
        UINT id;
        const char* text;
    } rows[] = {
        {10, "RICOH"}, {11, "MP6200A"}, {12, "19"}, {13, "3"}, {14, "57"}, {15, "2"}, {16, ""},
        {30, "NEC"}, {31, "PD-1 ODX658"}, {35, ""},
        {40, "PIONEER"}, {41, "DVD-RW  DVR-103"}, {42, "8335"}, {43, "57"}, {44, "243"},
        {46, "CD-R/RW\nDVD-R/RW"},
        {51, "DVD-RAM LF-D310"}, {54, "546"}, {56, "DVD-R/RAM"},
        {71, "CD-RW CW4802"}, {72, "0"}, {75, "1"},
        {80, "Slimtype"}, {81, "COMBI LSC-24121"},
        {15000, "The drive has reported an error."},
        {17607, "Please check the ATAPI connection:\r\n1. Check the ATAPI cable, master/slave order\r\n2. Insert "
                "another disc\r\n3. Restart the computer/drive\r\n4. Enable the VadoZoraz option."},
    };
    for (const auto& r : rows) EXPECT_EQ(String(m.mmc1, r.id), r.text) << r.id;
    EXPECT_FALSE(String(m.mmc1, 5000).empty());
    for (UINT id : {5001u, 5050u, 7500u, 7520u, 7601u, 7606u, 15001u, 17500u, 17606u})
        EXPECT_EQ(String(m.mmc1, id), String(m.mmc3, id)) << id;

    // The version block.
    char path[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(m.mmc1, path, MAX_PATH), 0u);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, block.data()));
    const struct {
        const char* key;
        const char* value;
    } values[] = {
        {"FileVersion", "9, 4, 7, 0"},        {"ProductVersion", "9, 4, 7, 0"},
        {"FileDescription", "CDR(W) Driver"}, {"Comments", "CDR Recording software"},
        {"InternalName", "mmcdrive1"},        {"OriginalFilename", "mmcdrive1.DLL"},
    };
    for (const auto& v : values) {
        void* text = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueA(block.data(), (std::string("\\StringFileInfo\\041103a4\\") + v.key).c_str(), &text,
                                   &length))
            << v.key;
        EXPECT_STREQ(static_cast<const char*>(text), v.value) << v.key;
    }
}

// ---- Drive-type selection -------------------------------------------------------------------

TEST(Mmc1Init, TableExclusionsBlanksAndAliases) {
    const struct {
        const char* vendor;
        const char* product;
        DWORD type;
        const char* vendorCopy;   // null: the INQUIRY vendor
        const char* productCopy;  // null: the INQUIRY product
    } cases[] = {
        {"PIONEER", "DVD-RW  DVR-103", 53, nullptr, nullptr},
        {"HL-DT-ST", "DVD-RAM GSA-H30N", 152, nullptr, nullptr},
        {"RICOH", "MP6200A", 0, nullptr, nullptr},
        {"PLEXTOR", "CRW9420 ", 6, nullptr, nullptr},
        // The rows this build's tables name: rows 1 to 8 of type 6, the last row, the recorders
        // of its DVD rows.
        {"RICOH", "CD-R/RW MP7040A", 6, nullptr, nullptr},
        {"RICOH", "CDRW4420a", 6, nullptr, nullptr},
        {"LITE-ON", "CDRW 5232X", 89, nullptr, nullptr},
        {"HL-DT-ST", "DVDRAM GSA-4081B", 152, nullptr, nullptr},
        {"HL-DT-ST", "DVDRAM GSA-H62N", 152, nullptr, nullptr},
        {"Optiarc", "DVD RW AD-7585H", 160, nullptr, nullptr},
        {"PIONEER", "BD-RW   BDR-101", 141, nullptr, nullptr},
        {"MATSHITA", "BD-MLT UJ-210S", 162, nullptr, nullptr},
        {"MATSHITA", "UJ-835D", 165, nullptr, nullptr},
        {"PLEXTOR", "CRW9420 V2", 6, nullptr, nullptr},
        // The row's blank is part of it: another character, or none, finds no row.
        {"PLEXTOR", "CRW9420X", 169, "", ""},
        {"PLEXTOR", "CRW9420", 169, "", ""},
        // Products of the shared table this build leaves out.
        {"HL-DT-ST", "DVD A  DH16AAS", 169, "", ""},
        {"HL-DT-ST", "DVDRAM GH24NS50", 169, "", ""},
        {"NOBODY", "NO SUCH DRIVE", 169, "", ""},
        // A rebadged drive: the alias table's model lands in the copies and gives its type.
        {"HP      ", "CD-Writer+ 8200 ", 16, "SONY", "CD-RW  CRX120E  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        auto ctx = NewContext(nullptr);
        SetIdentity(ctx.get(), c.vendor, c.product);
        EXPECT_EQ(SffIdentifyDrive(ctx.get()), 0u);
        EXPECT_EQ(ctx->driveType, c.type);
        EXPECT_STREQ(ctx->vendorId, c.vendorCopy ? c.vendorCopy : ctx->command.vendorIdRaw);
        EXPECT_STREQ(ctx->productId, c.productCopy ? c.productCopy : ctx->command.productIdRaw);
    }
    // The same excluded product has its row in mmcdrive3.
    Modules m;
    ASSERT_TRUE(m.mmc3);
    auto init3 = reinterpret_cast<DWORD (*)(DrvSffContext*)>(GetProcAddress(m.mmc3, MAKEINTRESOURCEA(2)));
    FakeDrive fake;
    auto ctx = NewContext(&fake);
    SetIdentity(ctx.get(), "HL-DT-ST", "DVD A  DH16AAS");
    ASSERT_EQ(init3(ctx.get()), 0u);
    EXPECT_EQ(ctx->driveType, 146u);
}

TEST(Mmc1DvdParams, LookupByTableAndFallback) {
    const struct {
        DWORD type;
        const char* product;
        DWORD offered, plusOffered, firstOffered;
    } cases[] = {
        {152, "DVDRAM GSA-4081B", 3, 3, 1385},
        {103, "DVD_RW ND-1200A ", 2, 2, 1385},    // the type-103 table by product alone
        {165, "UJ-835D         ", 5, 4, 1385},    // a row of this build's own
        {134, "DVD-RAM UJ-85JA ", 2, 0, 1385},    // a shared row left out: the type's fallback block
        {53, "DVD-RW  DVR-103 ", 2, 0, 1385},     // fallback of type 53
        {169, "", 0, 0, 0},                       // no model row: no block, no speeds
        {160, "DVDRAM GSA-4081B", 0, 0, 0},       // a product row needs its own type
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        auto ctx = TypedContext(nullptr, c.type, c.product);
        DWORD n = 99, plus = 99, first = 99, beyond = 99;
        EXPECT_EQ(DrvSFFGetDVDPerfNum(ctx.get(), &n), 0u);
        EXPECT_EQ(DrvSFFGetDVDPlusPerfNum(ctx.get(), &plus), 0u);
        EXPECT_EQ(DrvSFFGetDVDPerf(ctx.get(), 0, &first), 0u);
        EXPECT_EQ(DrvSFFGetDVDPerf(ctx.get(), n, &beyond), 0u);
        EXPECT_EQ(n, c.offered);
        EXPECT_EQ(plus, c.plusOffered);
        EXPECT_EQ(first, c.firstOffered);
        EXPECT_EQ(beyond, 0u);  // at or past the count: speed 0
    }
}

bool SameRow(const SffDvdParamRow& a, const SffDvdParamRow& b) {
    if (std::string(a.product) != b.product || a.driveType != b.driveType || a.streaming != b.streaming ||
        a.readSize != b.readSize)
        return false;
    for (int l = 0; l < 6; ++l)
        if (!std::equal(a.lists[l].speeds, a.lists[l].speeds + a.lists[l].count, b.lists[l].speeds,
                        b.lists[l].speeds + b.lists[l].count))
            return false;
    return true;
}

// Every row of this build's DVD tables is reached by its own product through its model table
// (the shared rows less the products it leaves out): its 13 own rows among them. Five main rows
// stand behind an earlier row that begins their product, as in mmcdrive3, and the second
// "DVDRW420N" behind the first.
TEST(Mmc1DvdParams, EveryRowIsReachedByItsOwnProduct) {
    const SffDvdTables& t = SffActiveDvdTables();
    const std::set<std::string> shadowed = {"UJ-820 DVD/CDRW", "UJ-820D DVD/CDRW", "UJ-820P DVD/CDRW",
                                            "DVD-RAM SW-9588A", "DVD+-RW TS-H653F", "DVDRW420N"};
    EXPECT_EQ(ExpectRowsReachedByTheirProducts(t.main, shadowed), 236u - 5u);
    EXPECT_EQ(ExpectRowsReachedByTheirProducts(t.type103, shadowed), 49u - 1u);
}

// This build's tables against the shared ones (mmcdrive3's): the main table keeps 219 shared
// rows as they are, gives four of them other speeds and adds 13 of its own; its rows per drive
// type; the type-103 and fallback tables are the shared ones; no list holds more than 8 speeds;
// read size 65535 in 275 of the 326 rows.
TEST(Mmc1DvdParams, TablesAreTheSharedOnesWithThisBuildsDifferences) {
    const SffDvdTables& mine = SffActiveDvdTables();
    size_t equal = 0, wide = 0, readSize65535 = 0;
    std::vector<std::string> changed, own;
    std::map<DWORD, size_t> perType;
    for (size_t i = 0; i < mine.main.count; ++i) {
        const SffDvdParamRow& row = mine.main.rows[i];
        ++perType[row.driveType];
        const SffDvdParamRow* shared = nullptr;
        for (size_t k = 0; k < kSffDvdMainTable.count && !shared; ++k)
            if (kSffDvdMainTable.rows[k].driveType == row.driveType &&
                std::string(kSffDvdMainTable.rows[k].product) == row.product)
                shared = &kSffDvdMainTable.rows[k];
        if (!shared)
            own.push_back(row.product);
        else if (SameRow(row, *shared))
            ++equal;
        else
            changed.push_back(row.product);
    }
    EXPECT_EQ(equal, 219u);
    EXPECT_EQ(changed, (std::vector<std::string>{"UJ-857F", "DV-W28ECW       ", "CD/DVDW TS-H652D", "CD/DVDW TS-U632A"}));
    EXPECT_EQ(own, (std::vector<std::string>{"DVD-RAM UJ-822S", "DVD-RAM LF-P967", "DVD-RAM UJ-835A", "DVD-RAM UJ-835",
                                             "DVD-R   UJ-835", "UJ-835D", "UJ-835", "DV-W28EAD", "DV-W28SLW", "DV-W28EC",
                                             "BD-RW   BDR-101", "BD-MLT SW-5582", "BD-MLT UJ-210S"}));
    EXPECT_EQ(perType, (std::map<DWORD, size_t>{{73, 4},   {102, 2},  {123, 1},  {125, 4},  {134, 61}, {136, 1},
                                                {141, 6},  {145, 2},  {146, 8},  {147, 6},  {152, 25}, {153, 1},
                                                {157, 11}, {158, 3},  {159, 10}, {160, 23}, {161, 4},  {162, 14},
                                                {163, 2},  {164, 13}, {165, 7},  {166, 18}, {167, 6},  {168, 4}}));
    for (const auto& [table, shared] : {std::pair{mine.type103, kSffDvdType103Table}, std::pair{mine.fallback, kSffDvdFallbackTable}}) {
        ASSERT_EQ(table.count, shared.count);
        for (size_t i = 0; i < table.count; ++i) EXPECT_TRUE(SameRow(table.rows[i], shared.rows[i])) << table.rows[i].product;
    }
    EXPECT_EQ(mine.type103.count, 49u);
    EXPECT_EQ(mine.fallback.count, 41u);
    for (const SffDvdTable& table : {mine.main, mine.type103, mine.fallback})
        for (size_t i = 0; i < table.count; ++i) {
            readSize65535 += table.rows[i].readSize == 65535;
            for (const SffDvdSpeedList& list : table.rows[i].lists) wide += list.count > 8;
        }
    EXPECT_EQ(wide, 0u);
    EXPECT_EQ(readSize65535, 275u);
}

// The speeds each plug-in offers (ordinals 116, 117, 119, 120) for a drive of a type, product
// and firmware.
struct Offer {
    std::vector<DWORD> minus, plus;
};
Offer OfferedBy(HMODULE module, DWORD type, const char* product, const char* revision) {
    using Num = DWORD (*)(DrvSffContext*, DWORD*);
    using At = DWORD (*)(DrvSffContext*, DWORD, DWORD*);
    auto num = reinterpret_cast<Num>(GetProcAddress(module, MAKEINTRESOURCEA(116)));
    auto at = reinterpret_cast<At>(GetProcAddress(module, MAKEINTRESOURCEA(117)));
    auto plusNum = reinterpret_cast<Num>(GetProcAddress(module, MAKEINTRESOURCEA(119)));
    auto plusAt = reinterpret_cast<At>(GetProcAddress(module, MAKEINTRESOURCEA(120)));
    Offer offer;
    if (!num || !at || !plusNum || !plusAt) return offer;
    std::string inquiry(product);
    inquiry.resize(16, ' ');
    auto ctx = TypedContext(nullptr, type, inquiry.c_str());
    std::memcpy(ctx->command.revision, revision, 4);
    for (auto [n, get, out] : {std::tuple{num, at, &offer.minus}, std::tuple{plusNum, plusAt, &offer.plus}}) {
        DWORD count = 0;
        n(ctx.get(), &count);
        out->assign(count, 0);
        for (DWORD i = 0; i < count; ++i) get(ctx.get(), i, &(*out)[i]);
    }
    return offer;
}

// Through both plug-ins: the rows this build shares with mmcdrive3 offer the same speeds; the
// rows it changes, leaves out or has of its own offer its own.
TEST(Mmc1DvdParams, OfferedSpeedsAgainstMmcdrive3) {
    Modules m;
    ASSERT_TRUE(m.mmc1 && m.mmc3);
    using V = std::vector<DWORD>;
    const V r8{1385, 2770, 5540, 8310, 11080}, p8{3320, 5540, 8310, 11080};
    const V ad170{1385, 2770, 5540, 8310, 11080, 16620, 22160, 24930};
    const V ad170Plus{3340, 5540, 8310, 11080, 16620, 22160, 24930};
    const struct {
        DWORD type;
        const char* product;
        const char* revision;
        Offer mine, theirs;
    } cases[] = {
        {152, "DVDRAM GSA-4081B", "1.00", {{1385, 2770, 5540}, {3320, 5540, 11080}}, {{1385, 2770, 5540}, {3320, 5540, 11080}}},
        {103, "DVD_RW ND-1300A", "1.00", {{1385, 2770, 5540}, {3320, 5520}}, {{1385, 2770, 5540}, {3320, 5520}}},
        {160, "DVD RW AD-7200A", "1.90", {ad170, ad170Plus}, {ad170, ad170Plus}},
        // Other speeds.
        {166, "CD/DVDW TS-H652D", "1.00",
         {{1385, 2770, 5540, 8310, 11080, 16620, 22160}, {3320, 5540, 8310, 11080, 16620, 22160}},
         {{1385, 2770, 5540, 8310, 11080, 16620, 22160, 24930}, {3320, 5540, 8310, 11080, 16620, 22160, 24930}}},
        {164, "DV-W28ECW", "1.00", {{1385, 2770, 5540}, {3320, 5540}}, {r8, p8}},
        // Left out: no row (type 160 has no fallback) or the type's fallback.
        {160, "DVD RW AD-7200A", "1.00", {{}, {}},
         {{1385, 2770, 5540, 8310, 11080, 16620, 22160, 24930, 27700}, {3340, 5540, 8310, 11080, 16620, 22160, 24930, 27700}}},
        {134, "DVD-RAM UJ-85JA", "1.00", {{1385, 2770}, {}}, {r8, p8}},
        // This build's own.
        {165, "UJ-835D", "1.00", {r8, p8}, {{}, {}}},
        {141, "BD-RW   BDR-101", "1.00", {r8, {3330, 5540, 8310, 11080}}, {{1385, 2770, 5540}, {3330, 5540}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + c.revision);
        const Offer mine = OfferedBy(m.mmc1, c.type, c.product, c.revision);
        const Offer theirs = OfferedBy(m.mmc3, c.type, c.product, c.revision);
        EXPECT_EQ(mine.minus, c.mine.minus);
        EXPECT_EQ(mine.plus, c.mine.plus);
        EXPECT_EQ(theirs.minus, c.theirs.minus);
        EXPECT_EQ(theirs.plus, c.theirs.plus);
    }
}

// ---- Capability records ---------------------------------------------------------------------

// A drive that lists every DVD profile, every feature the record asks about, DVD reading and
// buffer-underrun-free writing on the capabilities page and the link counter on page 30h.
void AnswerEverything(FakeDrive& fake) {
    fake.on[0x46] = [](SffCommandBlock* b, BYTE* d, DWORD n) {
        const WORD feature = static_cast<WORD>(plat::GetBe16(b->cdb + 2));
        if (b->cdb[1] == 2 && feature != 0) {
            Bytes a(16, 0xFF);
            a[0] = a[1] = a[2] = 0, a[3] = 12;
            a[8] = static_cast<BYTE>(feature >> 8), a[9] = static_cast<BYTE>(feature);
            a[10] = 0x0F, a[11] = 4;
            return Answer(d, n, a);
        }
        const Bytes profiles = {0x08, 0x09, 0x0A, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x1A, 0x1B, 0x2B, 0x81, 0x82};
        Bytes a(12 + 4 * profiles.size(), 0);
        a[3] = static_cast<BYTE>(a.size() - 4);
        a[7] = 0x11;
        a[11] = static_cast<BYTE>(4 * profiles.size());
        for (size_t i = 0; i < profiles.size(); ++i) a[12 + 4 * i + 1] = profiles[i];
        return Answer(d, n, a);
    };
    fake.on[0x5A] = [](SffCommandBlock* b, BYTE* d, DWORD n) {
        Bytes page(64, 0);
        page[8] = b->cdb[2] & 0x3F;
        page[8 + 2] = 0x3F;
        page[8 + 4] = 0x80;
        return Answer(d, n, page);
    };
}

struct Record {
    DWORD write, read, a, b, c, d;
};

Record Fill(HMODULE module, const char* product, const char* revision, bool everything, DWORD bridge = 0) {
    auto init = reinterpret_cast<DWORD (*)(DrvSffContext*)>(GetProcAddress(module, MAKEINTRESOURCEA(2)));
    auto info3 = reinterpret_cast<DWORD (*)(DrvSffContext*, SffDriveInfo3*)>(GetProcAddress(module, MAKEINTRESOURCEA(47)));
    FakeDrive fake;
    if (everything) AnswerEverything(fake);
    auto ctx = NewContext(&fake);
    SetIdentity(ctx.get(), "VENDOR", product);
    std::memcpy(ctx->command.revision, revision, 4);
    ctx->command.externalBridge = bridge;
    if (!init || !info3 || init(ctx.get()) != 0) return {};
    SffDriveInfo3 r;
    std::memset(&r, 0xEE, sizeof(r));
    if (info3(ctx.get(), &r) != 0) return {};
    return {r.writeSpeeds, r.readSpeeds, r.capsA, r.capsB, r.capsC, r.capsD};
}

void ExpectRecord(const Record& got, const Record& want) {
    EXPECT_EQ(got.write, want.write);
    EXPECT_EQ(got.read, want.read);
    EXPECT_EQ(got.a, want.a);
    EXPECT_EQ(got.b, want.b);
    EXPECT_EQ(got.c, want.c);
    EXPECT_EQ(got.d, want.d);
}

TEST(Mmc1DriveInfo, TellingRows) {
    Modules m;
    ASSERT_TRUE(m.mmc1);
    const struct {
        const char* product;
        const char* revision;
        bool everything;
        Record want;
    } cases[] = {
        {"MP6200A", "1.00", false, {0x3, 0x13, 0x40000021, 0x78100001, 0x80080200, 0}},
        {"CD-R/RW MP7040A", "1.19", false, {0xB, 0x8A9, 0x40000423, 0x78109041, 0x80080200, 0}},
        {"CD-R/RW MP7040A", "1.20", false, {0xB, 0x8A9, 0x40000423, 0x78709041, 0x80080200, 0}},
        {"CD-R/RW MP7040A", "2.00", false, {0xB, 0x8A9, 0x40000423, 0x78709041, 0x80080200, 0}},
        {"CDRW/DVD DBW-481", "1.00", false, {0x22222E8, 0x2000028, 0x40040023, 0x7C7010C1, 0x80080201, 0}},
        {"CDRW/DVD DBW-521", "1.00", false, {0xA2222E8, 0x8000028, 0x40040023, 0x7C7010C1, 0x80080201, 0}},
        {"DVDRW DDW-081", "1.00", false, {0x222268, 0x2000028, 0x402C0023, 0x7C7010C1, 0x8808020D, 0}},
        {"DVD RW AD-7200A", "1.00", false, {0x2222268, 0x2000000, 0x400D0423, 0xF8781841, 0x88080208, 0}},
        {"DVD RW AD-7200A", "1.00", true, {0x2222268, 0x2000000, 0x402D0C23, 0xF8781841, 0xA80822CC, 2}},
        // The models named by their own rules.
        {"DVD RW SDW-089I", "1.00", false, {0x2268, 0x2000, 0x402C0423, 0x7C701041, 0x88090209, 0}},
        {"DVD-RW  DVR-118", "1.00", false, {0x222268, 0x200000, 0x402C0423, 0x7C701041, 0x88090209, 0}},
        {"COMBO SOHC-5235K", "1.00", false, {0x0A222268, 0x0A0222AB, 0x40040023, 0x7C701841, 0x80080201, 0}},
        {"NO SUCH DRIVE", "1.00", false, {0, 0, 0x40000021, 0x38101200, 0x80080200, 0}},
        {"NO SUCH DRIVE", "1.00", true, {0, 0, 0x40000021, 0x38101200, 0x80080200, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + c.revision + (c.everything ? " everything" : ""));
        ExpectRecord(Fill(m.mmc1, c.product, c.revision, c.everything), c.want);
    }
    // A CD-RW model behind a bridge (the word after the transport set) reports its lower
    // speed masks.
    for (DWORD bridge : {0u, 1u}) {
        const Record r = Fill(m.mmc1, "CD-R/RW MP7083A", "1.00", false, bridge);
        EXPECT_EQ(r.write, bridge ? 0x1Au : 0x3Au) << bridge;
        EXPECT_EQ(r.read, bridge ? 0x19u : 0x20029u) << bridge;
    }
}

// The four CD-RW models that report lower speed masks behind a bridge, by type and product;
// another model of the same type keeps its masks.
TEST(Mmc1DriveInfo, BridgeLowersTheSpeedsOfFourCdRwModels) {
    const struct {
        DWORD type;
        const char* product;
        DWORD write, read, bridgedWrite, bridgedRead;
    } cases[] = {
        {13, "CD-R/RW MP7083A", 0x3A, 0x20029, 0x1A, 0x19},
        {13, "CD-R/RW RW7083A", 0x3A, 0x20029, 0x1A, 0x19},
        {16, "CD-RW  CRX700E", 0x2A, 0x2088, 0x0A, 0x18},
        {16, "CD-RW  CRX75L", 0x2A, 0x2088, 0x0A, 0x18},
        {16, "CD-RW  CRX120E", 0x2A8, 0x222AB, 0x2A8, 0x222AB},
    };
    for (const auto& c : cases) {
        for (DWORD bridge : {0u, 1u}) {
            SCOPED_TRACE(std::string(c.product) + (bridge ? " bridged" : ""));
            FakeDrive fake;
            auto ctx = TypedContext(&fake, c.type, c.product);
            std::memcpy(ctx->command.revision, "1.00", 4);
            ctx->command.externalBridge = bridge;
            SffDriveInfo3 r;
            ASSERT_EQ(DrvSFFGetDriveInfo3(ctx.get(), &r), 0u);
            EXPECT_EQ(r.writeSpeeds, bridge ? c.bridgedWrite : c.write);
            EXPECT_EQ(r.readSpeeds, bridge ? c.bridgedRead : c.read);
        }
    }
}

// Older writers and DVD drives whose rows, or bits of them, follow the product name and the
// firmware revision: product, revision → the words and the quirk word as the record leaves.
TEST(Mmc1DriveInfo, RevisionAndModelRows) {
    Modules m;
    ASSERT_TRUE(m.mmc1);
    auto init = reinterpret_cast<DWORD (*)(DrvSffContext*)>(GetProcAddress(m.mmc1, MAKEINTRESOURCEA(2)));
    auto info3 = reinterpret_cast<DWORD (*)(DrvSffContext*, SffDriveInfo3*)>(GetProcAddress(m.mmc1, MAKEINTRESOURCEA(47)));
    ASSERT_TRUE(init && info3);
    const struct {
        const char* product;
        const char* revision;
        DWORD type;
        Record want;
        DWORD quirk;
    } cases[] = {
        // Type 7: the row, then the fourth product character.
        {"CRW4416E", "1.00", 7, {0x0B, 0x25B, 0x40000023, 0x781012C1, 0x80080200, 0}, 0},
        // Type 11: the later write modes from 1.36, above a major 1 or a third character above 3
        // (its one listed model is a 2x one, so a drive of that type by another name shows the
        // revision rule); a 2x model by its first and fifth characters.
        {"XR-W4080", "1.00", 11, {0x0B, 0x202B, 0x40000423, 0x381010C1, 0x80080200, 0}, 0},
        {"XR-W4080", "1.35", 11, {0x0B, 0x202B, 0x40000423, 0x381010C1, 0x80080200, 0}, 0},
        {"XR-W4080", "1.36", 11, {0x0B, 0x202B, 0x40000423, 0x387010C1, 0x80080200, 0}, 0},
        {"XR-W4080", "1.40", 11, {0x0B, 0x202B, 0x40000423, 0x387010C1, 0x80080200, 0}, 0},
        {"XR-W4080", "2.00", 11, {0x0B, 0x202B, 0x40000423, 0x387010C1, 0x80080200, 0}, 0},
        {"XR-W2080", "1.00", 11, {0x3, 0x202B, 0x40000423, 0x387010C1, 0x80080200, 0}, 0},
        // Type 13: the MP7083A's own words (its speeds on a direct connection).
        {"CD-R/RW MP7083A", "1.00", 13, {0x3A, 0x20029, 0x40000423, 0x78709841, 0x80080200, 0}, 0},
        // Types 109, 128 and 130: firmware below 32, 2.22 and 33 adds DVD bits to word 3.
        {"DVD-ROM SD-R5002", "1.31", 109, {0, 0, 0, 0, 0x40000, 0}, 0},
        {"DVD-ROM SD-R5002", "1.32", 109, {0, 0, 0, 0, 0, 0}, 0},
        {"DVD-ROM SD-R6012", "1.32", 130, {0, 0, 0, 0, 0x40000, 0}, 0},
        {"DVD-ROM SD-R6012", "1.33", 130, {0, 0, 0, 0, 0, 0}, 0},
        {"CRD-BPDV2", "1.99", 128, {0, 0, 0, 0, 0x4040000, 0}, 0},
        {"CRD-BPDV2", "2.21", 128, {0, 0, 0, 0, 0x4040000, 0}, 0},
        {"CRD-BPDV2", "2.22", 128, {0, 0, 0, 0, 0, 0}, 0},
        {"CRD-BPDV2", "3.00", 128, {0, 0, 0, 0, 0, 0}, 0},
        {"TYPE 149 DRIVE", "2.21", 149, {0, 0, 0, 0, 0x4040000, 0}, 0},
        {"TYPE 149 DRIVE", "2.22", 149, {0, 0, 0, 0, 0, 0}, 0},
        // The AD-7200: every firmware but 1.9x adds quirk bit 8 to its DVD-RAM quirk 1.
        {"DVD RW AD-7200A", "1.00", 160, {0x2222268, 0x2000000, 0x400D0423, 0xF8781841, 0x88080208, 0}, 9},
        {"DVD RW AD-7200A", "1.90", 160, {0x2222268, 0x2000000, 0x400D0423, 0xF8781841, 0x88080208, 0}, 1},
        {"DVD RW AD-7200A", "1.9B", 160, {0x2222268, 0x2000000, 0x400D0423, 0xF8781841, 0x88080208, 0}, 9},
        {"DVD RW AD-7200A", "2.90", 160, {0x2222268, 0x2000000, 0x400D0423, 0xF8781841, 0x88080208, 0}, 9},
    };
    // Rows 109, 128, 130 and 149 are checked by the word-3 bits their revision rule moves.
    const auto revisionOnly = [](DWORD type) { return type == 109 || type == 128 || type == 130 || type == 149; };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + c.revision);
        FakeDrive fake;
        auto ctx = NewContext(&fake);
        SetIdentity(ctx.get(), "VENDOR", c.product);
        std::memcpy(ctx->command.revision, c.revision, 4);
        ASSERT_EQ(init(ctx.get()), 0u);
        // Products outside the model table stand for another model of the type.
        if (ctx->driveType == kSffUnknownDriveType) ctx->driveType = c.type;
        ASSERT_EQ(ctx->driveType, c.type);
        SffDriveInfo3 r;
        std::memset(&r, 0xEE, sizeof(r));
        ASSERT_EQ(info3(ctx.get(), &r), 0u);
        if (revisionOnly(c.type)) {
            EXPECT_EQ(r.capsC & 0x4040000, c.want.c);
        } else {
            ExpectRecord({r.writeSpeeds, r.readSpeeds, r.capsA, r.capsB, r.capsC, r.capsD}, c.want);
        }
        EXPECT_EQ(r.modelQuirks, c.quirk);
    }
}

// Single bits that follow the firmware or the drive's profile list: word 2 bit 4 for firmware
// that records audio masters, word 3 8000h and 2000000h for profiles 81h and 82h.
TEST(Mmc1DriveInfo, FirmwareAndProfileBits) {
    Modules m;
    ASSERT_TRUE(m.mmc1);
    const struct {
        const char* product;
        const char* revision;
        bool everything;
        char word;  // 'A', 'B' or 'C'
        DWORD mask, want;
    } cases[] = {
        {"CRW2200E", "1.0A", false, 'B', 0x4, 0},
        {"CRW2200E", "1.0E", false, 'B', 0x4, 0x4},
        {"CRW2200E", "1.10", false, 'B', 0x4, 0x4},
        {"CRW2200E", "2.00", false, 'B', 0x4, 0x4},
        {"CRW3200E", "1.00", false, 'B', 0x4, 0x4},
        {"CRW-F1E", "1.00", false, 'B', 0x4, 0x4},
        {"CD-R   PX-W4824A", "1.00", false, 'B', 0x4, 0},
        {"DVD-ROM SD-R1102", "1.00", false, 'A', 0x400000, 0x400000},
        {"CRD-BPDV3", "1.00", false, 'C', 0x2008000, 0},
        {"CRD-BPDV3", "1.00", true, 'C', 0x2008000, 0x2008000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + c.revision + (c.everything ? " everything" : ""));
        const Record r = Fill(m.mmc1, c.product, c.revision, c.everything);
        EXPECT_EQ((c.word == 'A' ? r.a : c.word == 'B' ? r.b : r.c) & c.mask, c.want);
    }
}

// Vendor page 30h (the link counter) for types 39 and 44: the tries and pauses of each form,
// and the two words it decides.
TEST(Mmc1DriveInfo, Page30LinkCounterTries) {
    enum Reply { kBitSet, kBitClear, kNotReady, kRejected };
    // A failing request is sent twice by the command layer, so sends count two per try.
    const struct {
        DWORD type;
        const char* product;
        Reply reply;
        size_t sends, pauses;
        DWORD pauseMs;
        bool linkCounter;
    } cases[] = {
        {39, "NR-7700A", kBitSet, 1, 0, 100, true},
        {39, "NR-7700A", kBitClear, 1, 0, 100, false},
        {39, "NR-7700A", kNotReady, 22, 10, 100, false},
        {39, "NR-7700A", kRejected, 22, 10, 100, false},
        {44, "CD-W28E", kBitSet, 1, 0, 10, true},
        {44, "CD-W28E", kNotReady, 10, 4, 10, false},
        {44, "CD-W28E", kRejected, 2, 0, 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " reply " + std::to_string(c.reply));
        FakeDrive fake;
        fake.on[0x5A] = [&c](SffCommandBlock* b, BYTE* d, DWORD n) {
            if (c.reply == kNotReady) return SenseAnswer(b, 2, 0x04, 0x01);
            if (c.reply == kRejected) return SenseAnswer(b, 5, 0x24, 0);
            Bytes page(24, 0);
            page[8] = 0x30;
            page[8 + 2] = c.reply == kBitSet ? 1 : 0;
            return Answer(d, n, page);
        };
        auto ctx = TypedContext(&fake, c.type, c.product);
        std::memcpy(ctx->command.revision, "1.00", 4);
        SleepLog sleeps;
        SffDriveInfo3 r;
        ASSERT_EQ(DrvSFFGetDriveInfo3(ctx.get(), &r), 0u);
        size_t sends = 0;
        for (const Bytes& cdb : fake.Of(0x5A)) sends += (cdb[2] & 0x3F) == 0x30;
        EXPECT_EQ(sends, c.sends);
        EXPECT_EQ(g_sleeps.size(), c.pauses);
        EXPECT_EQ(sleeps.Count(c.pauseMs), c.pauses);
        EXPECT_EQ((r.capsA & 0x10000) != 0, c.linkCounter);
        EXPECT_EQ((r.capsB & 0x80000000) != 0, c.linkCounter);
    }
}

TEST(Mmc1DriveInfo, SameAsMmcdrive3ButForEightProducts) {
    Modules m;
    ASSERT_TRUE(m.mmc1 && m.mmc3);
    // Products both builds list: equal records.
    for (const char* product : {"MP6200A", "CD-R/RW MP7040A", "CDRW/DVD DBW-521", "DVD RW AD-7200A", "DVD-RW  DVR-103",
                                "DVDRAM GSA-4081B", "DVD-RAM GSA-H30N", "DVD-RAM UJ870BJ", "iHAS122   8",
                                "DVD RW SDW-089I", "DVD-RW  DVR-118", "COMBO SOHC-5235K"})
        for (bool everything : {false, true}) {
            SCOPED_TRACE(std::string(product) + (everything ? " everything" : ""));
            ExpectRecord(Fill(m.mmc1, product, "1.00", everything), Fill(m.mmc3, product, "1.00", everything));
        }
    // The eight differences: the field named, with mmcdrive1's and mmcdrive3's values, for a
    // drive listing nothing and one listing everything.
    enum Field { kWrite, kB, kD };
    const struct {
        const char* product;
        Field field;
        DWORD mine, theirs, mineAll, theirsAll;
    } diffs[] = {
        {"DVD-RAM UJ880AS", kWrite, 0x2268, 0x22E8, 0x2268, 0x22E8},
        {"DVD-RAM GH40L", kWrite, 0x2022248, 0x2222268, 0x2022248, 0x2222268},
        {"DVDRAM GH22NS50", kD, 2, 1, 2, 3},
        {"DVDRAM GT10N", kWrite, 0x2240, 0x2248, 0x2240, 0x2248},
        {"DVDRAM GT10N", kD, 0, 1, 2, 3},
        {"DVD RW AD-7580A", kD, 0, 1, 2, 3},
        {"DVD RW AD-7585H", kWrite, 0x2A40, 0x2A48, 0x2A40, 0x2A48},
        {"DVD RW AD-7640A", kD, 0, 1, 2, 3},
        {"DV-W5000E", kB, 0x7C701841, 0x7C7018C1, 0x7C701841, 0x7C7018C1},
    };
    for (const auto& d : diffs) {
        for (bool everything : {false, true}) {
            SCOPED_TRACE(std::string(d.product) + (everything ? " everything" : ""));
            Record mine = Fill(m.mmc1, d.product, "1.00", everything);
            Record theirs = Fill(m.mmc3, d.product, "1.00", everything);
            DWORD* mf = d.field == kWrite ? &mine.write : d.field == kB ? &mine.b : &mine.d;
            DWORD* tf = d.field == kWrite ? &theirs.write : d.field == kB ? &theirs.b : &theirs.d;
            EXPECT_EQ(*mf, everything ? d.mineAll : d.mine);
            EXPECT_EQ(*tf, everything ? d.theirsAll : d.theirs);
            // Everything else agrees.
            *mf = *tf = 0;
            if (std::string(d.product) == "DVDRAM GT10N") mine.write = theirs.write = mine.d = theirs.d = 0;
            ExpectRecord(mine, theirs);
        }
    }
}

// A type-160 model without a name rule of its own takes from a drive listing every profile and
// feature only DVD+R writing (word 1 200000h, word 3 200Ch) and the layer jump (word 4 2): no
// DVD-RAM (C0h), DVD-R DL (800h) or DVD+R DL (20000000h) bits, which mmcdrive3 gives it. A
// named model fills what mmcdrive3 fills.
TEST(Mmc1DriveInfo, Type160WithoutANameRuleTakesDvdPlusAndTheLayerJumpOnly) {
    Modules m;
    ASSERT_TRUE(m.mmc1 && m.mmc3);
    for (const char* product : {"DVD+RW ND-6100A", "DVD RW AD-5170A"}) {
        SCOPED_TRACE(product);
        const Record mine = Fill(m.mmc1, product, "1.00", true), theirs = Fill(m.mmc3, product, "1.00", true);
        EXPECT_EQ(mine.a & 0x200800, 0x200000u);
        EXPECT_EQ(mine.c & 0x200020CC, 0x200Cu);
        EXPECT_EQ(mine.d, 2u);
        EXPECT_EQ(theirs.a & 0x800, 0x800u);
        EXPECT_EQ(theirs.c & 0x200000C0, 0x200000C0u);
        ExpectRecord(mine, {theirs.write, theirs.read, theirs.a & ~0x800u, theirs.b, (theirs.c & ~0x200000C0u) | 0x200C, theirs.d});
        // Listing nothing, both builds agree.
        ExpectRecord(Fill(m.mmc1, product, "1.00", false), Fill(m.mmc3, product, "1.00", false));
    }
    ExpectRecord(Fill(m.mmc1, "DVD RW AD-7200A", "1.00", true), Fill(m.mmc3, "DVD RW AD-7200A", "1.00", true));
}

// The firmware, model and profile rules and the link-counter tries come from the shared table:
// mmcdrive3 fills the same whole record (quirk word included) and asks vendor page 30h as often.
TEST(Mmc1DriveInfo, RevisionRulesAndLinkProbeAgreeWithMmcdrive3) {
    Modules m;
    ASSERT_TRUE(m.mmc1 && m.mmc3);
    enum Page30 { kAnswered, kNotReady, kRejected };
    const struct {
        const char* product;
        const char* revision;
        DWORD type;  // for a product outside the model table
        bool everything;
        Page30 page30;
    } cases[] = {
        {"CRW4416E", "1.00", 7, false, kAnswered},        {"XR-W4080", "1.36", 11, false, kAnswered},
        {"XR-W2080", "1.00", 11, false, kAnswered},       {"CD-R/RW MP7083A", "1.00", 13, false, kAnswered},
        {"DVD-ROM SD-R5002", "1.31", 109, false, kAnswered}, {"DVD-ROM SD-R6012", "1.32", 130, false, kAnswered},
        {"CRD-BPDV2", "2.21", 128, true, kAnswered},      {"TYPE 149 DRIVE", "2.21", 149, false, kAnswered},
        {"DVD RW AD-7200A", "1.00", 160, true, kAnswered}, {"CRW2200E", "1.0E", 54, false, kAnswered},
        {"DVD-ROM SD-R1102", "1.00", 55, false, kAnswered}, {"CRD-BPDV3", "1.00", 153, true, kAnswered},
        {"NR-7700A", "1.00", 39, false, kNotReady},       {"CD-W28E", "1.00", 44, false, kNotReady},
        {"CD-W28E", "1.00", 44, false, kRejected},
    };
    struct Seen {
        SffDriveInfo3 record;
        size_t page30Sends;
    };
    const auto fill = [](HMODULE module, const auto& c) {
        auto init = reinterpret_cast<DWORD (*)(DrvSffContext*)>(GetProcAddress(module, MAKEINTRESOURCEA(2)));
        auto info3 = reinterpret_cast<DWORD (*)(DrvSffContext*, SffDriveInfo3*)>(GetProcAddress(module, MAKEINTRESOURCEA(47)));
        Seen seen{};
        FakeDrive fake;
        if (c.everything) AnswerEverything(fake);
        if (c.page30 != kAnswered) {
            const Page30 reply = c.page30;
            fake.on[0x5A] = [reply](SffCommandBlock* b, BYTE*, DWORD) {
                return reply == kNotReady ? SenseAnswer(b, 2, 0x04, 0x01) : SenseAnswer(b, 5, 0x24, 0);
            };
        }
        auto ctx = NewContext(&fake);
        SetIdentity(ctx.get(), "VENDOR", c.product);
        std::memcpy(ctx->command.revision, c.revision, 4);
        EXPECT_TRUE(init && info3 && init(ctx.get()) == 0);
        if (ctx->driveType == kSffUnknownDriveType) ctx->driveType = c.type;
        EXPECT_EQ(ctx->driveType, c.type);
        fake.sent.clear();
        std::memset(&seen.record, 0xEE, sizeof(seen.record));
        EXPECT_EQ(info3(ctx.get(), &seen.record), 0u);
        for (const Bytes& cdb : fake.Of(0x5A)) seen.page30Sends += (cdb[2] & 0x3F) == 0x30;
        return seen;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + c.revision + (c.everything ? " everything" : ""));
        const Seen mine = fill(m.mmc1, c), theirs = fill(m.mmc3, c);
        EXPECT_EQ(std::memcmp(&mine.record, &theirs.record, sizeof(mine.record)), 0);
        EXPECT_EQ(mine.record.modelQuirks, theirs.record.modelQuirks);
        EXPECT_EQ(mine.page30Sends, theirs.page30Sends);
    }
}

// ---- DVD write speeds -----------------------------------------------------------------------

// GET PERFORMANCE answers: `length` in the header, then descriptors whose write speeds (bytes
// 14-15) are `speeds`.
void AnswerPerformance(FakeDrive& fake, DWORD length, std::vector<DWORD> speeds) {
    fake.on[0xAC] = [length, speeds](SffCommandBlock*, BYTE* d, DWORD n) {
        Bytes a(8 + 16 * speeds.size(), 0);
        a[2] = static_cast<BYTE>(length >> 8), a[3] = static_cast<BYTE>(length);
        for (size_t i = 0; i < speeds.size(); ++i) {
            a[8 + 16 * i + 14] = static_cast<BYTE>(speeds[i] >> 8);
            a[8 + 16 * i + 15] = static_cast<BYTE>(speeds[i]);
        }
        return Answer(d, n, a);
    };
}

TEST(Mmc1DvdSpeeds, GetPerformanceListsKeepEightAndAskByType) {
    {
        // Ten reported speeds (one repeated, one zero): the first 8 distinct non-zero ones.
        FakeDrive fake;
        AnswerPerformance(fake, 160, {1385, 2770, 2770, 0, 4155, 5540, 8310, 11080, 13850, 16620});
        auto ctx = TypedContext(&fake, 157, "DVD+RW DRIVE    ");
        SffDvdWriteSpeedList list{};
        ASSERT_EQ(SffGetDvdWriteSpeeds(ctx.get(), &list), 1u);
        ASSERT_EQ(list.count, 8u);
        EXPECT_EQ(list.speeds[0], 1385u);
        EXPECT_EQ(list.speeds[7], 16620u);
        const auto asks = fake.Of(0xAC);
        ASSERT_EQ(asks.size(), 2u);
        EXPECT_EQ(plat::GetBe16(&asks[0][8]), 1u);  // type 157 first asks one descriptor
        EXPECT_EQ(plat::GetBe16(&asks[1][8]), 10u);
    }
    const struct {
        DWORD type;
        const char* product;
        DWORD length, first, second;
    } cases[] = {
        {136, "DVD-RW DRIVE    ", 2, 0, 2},     // short length times 16: two descriptors
        {136, "DVD-RW DRIVE    ", 48, 0, 3},
        {166, "CD/DVDW TS-H652D", 32, 1, 2},    // "H652D" at 11-15 asks one first
        {166, "CD/DVDW TS-H552D", 32, 0, 2},
        {159, "DVD RECORDER    ", 16, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.product);
        FakeDrive fake;
        AnswerPerformance(fake, c.length, {2770, 5540, 8310});
        auto ctx = TypedContext(&fake, c.type, c.product);
        SffDvdWriteSpeedList list{};
        SffGetDvdWriteSpeeds(ctx.get(), &list);
        const auto asks = fake.Of(0xAC);
        ASSERT_EQ(asks.size(), 2u);
        EXPECT_EQ(plat::GetBe16(&asks[0][8]), c.first);
        EXPECT_EQ(plat::GetBe16(&asks[1][8]), c.second);
    }
}

// A second GET PERFORMANCE that fails leaves the working list as the row gives it: a type-110
// "CRD-DV1" (row 1385, 2770, 5540) asked for 5540 writes at 5540.
TEST(Mmc1DvdSpeeds, AFailedSecondGetPerformancePlacesOnTheRowsList) {
    FakeDrive drive;
    PerformanceLengthOnly(drive, 48);
    auto ctx = TypedContext(&drive, 110, "CRD-DV1         ");
    DWORD out = 0;
    EXPECT_EQ(DrvSFFMediaAdaptabilityDVD(ctx.get(), 5540, &out), 0u);
    EXPECT_EQ(out, 5540u);
    EXPECT_EQ(drive.Of(0xAC).size(), 2u);
}

// ---- Waits, closing, formatting and retries -------------------------------------------------

TEST(Mmc1DvdWait, ReadyEndsAtOnceProgressFromSenseAndTheBound) {
    {
        // Ready at the first poll: no READ DISC INFORMATION follows.
        SleepLog sleeps;
        FakeDrive fake;
        auto ctx = TypedContext(&fake, 160, "DVD RW AD-7200A ");
        EXPECT_EQ(SffWaitDvdDone(ctx.get(), 1), 0u);
        EXPECT_EQ(fake.Of(0x00).size(), 1u);
        EXPECT_TRUE(fake.Of(0x51).empty());
    }
    {
        // Not ready twice with progress in REQUEST SENSE (100 x 66), then ready.
        SleepLog sleeps;
        FakeDrive fake;
        int polls = 0;
        fake.on[0x00] = [&polls](SffCommandBlock* b, BYTE*, DWORD) {
            return ++polls <= 2 ? SenseAnswer(b, 0x02, 0x04, 0x07) : DWORD{0};
        };
        fake.on[0x03] = [](SffCommandBlock*, BYTE* d, DWORD n) {
            Bytes s(18, 0);
            s[0] = 0xF0, s[16] = 0, s[17] = 100;
            return Answer(d, n, s);
        };
        auto ctx = TypedContext(&fake, 160, "DVD RW AD-7200A ");
        EXPECT_EQ(SffWaitDvdDone(ctx.get(), 1), 0u);
        EXPECT_EQ(ctx->eraseProgress, 6600);
        EXPECT_EQ(fake.Of(0x03).size(), 2u);
        EXPECT_EQ(sleeps.Count(2000), 5u);  // three polls, two progress reads
    }
    {
        // A drive that keeps failing with another sense is polled to the bound, then the last
        // failure is reported.
        SleepLog sleeps;
        FakeDrive fake;
        fake.on[0x00] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 0x03, 0x11, 0x00); };
        auto ctx = TypedContext(&fake, 160, "DVD RW AD-7200A ");
        EXPECT_EQ(SffWaitDvdDone(ctx.get(), 0), kSffErrCheckCondition);
        EXPECT_EQ(fake.Of(0x00).size(), kSffDvdWaitMaxRounds);
        EXPECT_EQ(plat::scsi::SenseKeyByte(ctx->command.senseBuffer), 0x03);
    }
}

TEST(Mmc1Closing, Type152TrayByName) {
    const struct {
        const char* product;
        bool cycles;
    } cases[] = {
        {"DVD-RAM GSA-H30N", false},  // 'N' at 15
        {"DVDRAM GSA-H62N ", false},  // 'N' at 14
        {"DVDRAM GT10N    ", false},
        {"DVDRAM GSA-4081B", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        SleepLog sleeps;
        FakeDrive fake;
        auto ctx = TypedContext(&fake, 152, c.product);
        ctx->writeState = 6;
        EXPECT_EQ(SffEndSessionByMedia(ctx.get()), 0u);
        EXPECT_EQ(ctx->writeState, 8);
        EXPECT_EQ(fake.Of(0x35).size(), 1u);
        EXPECT_EQ(!fake.Of(0x1B).empty(), c.cycles);
    }
}

TEST(Mmc1Closing, TestWriteOnAd7585hClosesOnce) {
    // After a test write the session is flushed once; this build sends no second close for
    // the AD-7585H.
    for (bool testWrite : {false, true}) {
        SCOPED_TRACE(testWrite);
        SleepLog sleeps;
        FakeDrive fake;
        auto ctx = TypedContext(&fake, 160, "DVD RW AD-7585H ");
        ctx->writeState = 6;
        ctx->writeSettings.testWrite = testWrite ? 1 : 0;
        EXPECT_EQ(SffEndSessionByMedia(ctx.get()), 0u);
        EXPECT_EQ(fake.Of(0x35).size(), 1u);
    }
}

TEST(Mmc1DvdRam, FormatWaitPollsOneCommandEvery3000Ms) {
    const struct {
        const char* product;
        BYTE polled, other;
    } cases[] = {
        {"DVDRAM GSA-H62N ", 0x51, 0x00},
        {"DVDRAM GSA-4081B", 0x00, 0x51},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        SleepLog sleeps;
        FakeDrive fake;
        fake.on[0x23] = [](SffCommandBlock*, BYTE* d, DWORD n) {
            Bytes list(12, 0);
            list[3] = 8, list[4 + 4] = 0x00;  // one formattable descriptor
            return Answer(d, n, list);
        };
        int polls = 0;
        auto notReadyTwice = [&polls](SffCommandBlock* b, BYTE*, DWORD) {
            return ++polls <= 2 ? SenseAnswer(b, 0x02, 0x04, 0x04) : DWORD{0};
        };
        fake.on[c.polled] = notReadyTwice;
        auto ctx = TypedContext(&fake, 152, c.product);
        EXPECT_EQ(SffFormatDvdRam(ctx.get(), 0, 0), 0u);
        EXPECT_EQ(fake.Of(0x04).size(), 1u);
        EXPECT_EQ(fake.Of(c.polled).size(), 3u);
        EXPECT_TRUE(fake.Of(c.other).empty());
        EXPECT_EQ(sleeps.Count(3000), 3u);
    }
    {
        // A zero-write run that fails is sent once more, 50 ms later; that result stands.
        SleepLog sleeps;
        FakeDrive fake;
        fake.on[0x2A] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 0x02, 0x04, 0x08); };
        auto ctx = TypedContext(&fake, 152, "DVDRAM GSA-4081B");
        std::vector<BYTE> zeros(16 * 2048, 0);
        EXPECT_EQ(SffWriteDvdRamAt(ctx.get(), 0, 16, zeros.data()), kSffErrCheckCondition);
        EXPECT_EQ(fake.Of(0x2A).size(), 2u);
        EXPECT_EQ(sleeps.Count(50), 1u);
    }
}

TEST(Mmc1Info, ReadDiscInformationElevenSendsElevenPauses) {
    SleepLog sleeps;
    FakeDrive fake;
    fake.on[0x51] = [](SffCommandBlock* b, BYTE*, DWORD) { return SenseAnswer(b, 0x05, 0x24, 0x00); };
    auto ctx = TypedContext(&fake, 152, "DVDRAM GSA-H62N ");
    BYTE info[30] = {};
    EXPECT_EQ(SffReadDiscInfo(ctx.get(), sizeof(info), info), kSffErrCheckCondition);
    EXPECT_EQ(fake.Of(0x51).size(), 11u);
    EXPECT_EQ(sleeps.Count(500), 11u);
    EXPECT_EQ(g_sleeps.size(), 11u);
}

// ---- Blanking on the emulated recorder ------------------------------------------------------

TEST(Mmc1Blank, DvdPlusRwInRunsOfTwenty) {
    const struct {
        DWORD type;
        DWORD blocks;  // what the blanking writes
    } cases[] = {
        {0, 1024},  // full: the track's size (the medium's capacity)
        {1, 272},   // quick: 13 runs of 20 and one of 12
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        SleepLog sleeps;
        EmuDrive emu("DVD-RAM GSA-H30N");
        ASSERT_EQ(emu.ctx->driveType, 152u);
        // A formatted disc of 1024 blocks (the emulated medium formats whole).
        emu.drive->LoadBlank(emurec::MediumKind::DvdPlusRw, 1024);
        ASSERT_TRUE(emu.Host().Out({0x04, 0x11, 0, 0, 0, 0}, {0, 0x82, 0, 8, 0, 0, 0, 0, 0x98, 0, 0, 0}).Good());
        emu.drive->ClearLog();
        EXPECT_EQ(DrvSFFBlank(emu.ctx.get(), c.type, 0), 0u);
        const auto writes = emu.Sent(0x2A);
        ASSERT_EQ(writes.size(), (c.blocks + 19) / 20);
        DWORD next = 0;
        for (size_t i = 0; i < writes.size(); ++i) {
            const DWORD count = plat::GetBe16(writes[i].cdb.data() + 7);
            EXPECT_EQ(plat::GetBe32(writes[i].cdb.data() + 2), next);
            EXPECT_EQ(count, i + 1 < writes.size() ? 20u : c.blocks - 20 * (writes.size() - 1));
            next += count;
        }
        EXPECT_EQ(next, c.blocks);
    }
}

// ---- Command lengths --------------------------------------------------------------------------

TEST(Mmc1Commands, CommandLengthIsChosenPerDriveNotStoredInTheTable) {
    // A drive on the SCSI bus that takes the six-byte forms and one that does not, sending in
    // turn: each keeps its own length.
    RecordingTransport t;
    auto six = TypedContext(&t, 137, "SCSI RECORDER   ");
    six->command.sixByteForms = 1;
    auto twelve = TypedContext(&t, 53, "DVD-RW  DVR-103 ");
    SffCmdTestUnitReady(&six->command);
    SffCmdTestUnitReady(&twelve->command);
    SffCmdStartStopUnit(&six->command, 1, 1);
    SffCmdStartStopUnit(&twelve->command, 1, 1);
    SffCmdTestUnitReady(&six->command);
    ASSERT_EQ(t.sent.size(), 5u);
    EXPECT_EQ(t.sent[0].cdb.size(), 6u);
    EXPECT_EQ(t.sent[1].cdb.size(), 12u);
    EXPECT_EQ(t.sent[2].cdb.size(), 6u);
    EXPECT_EQ(t.sent[3].cdb.size(), 12u);
    EXPECT_EQ(t.sent[4].cdb.size(), 6u);
}

}  // namespace
}  // namespace mmctest

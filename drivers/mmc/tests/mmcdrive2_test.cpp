// The driver core under mmcdrive2's profile: the plug-in as the recording library meets it,
// drive-type selection with the products this build leaves out, its DVD parameter tables,
// its switches, the write-speed lists of 8, the capability answers of its own, incremental
// recording of blank DVD-RW media and the closing of a DVD-R/RW left open.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/core/sff_packet.h"
#include "drivers/mmc/mmcdrive2/profile.h"
#include "drivers/mmc/tests/emu_support.h"
#include "drivers/mmc/tests/ordinal_calls.h"
#include "drivers/mmc/tests/ordinal_table.h"
#include "drivers/mmc/tests/row_reach.h"
#include "platform/base/byteorder.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"

namespace mmctest {
namespace {

// ---- The plug-in --------------------------------------------------------------------------

std::string String(HMODULE module, UINT id) {
    char text[256] = {};
    LoadStringA(module, id, text, sizeof(text));
    return text;
}

struct Modules {
    Modules() : mmc2(LoadLibraryA("mmcdrive2.drv")), mmc3(LoadLibraryA("mmcdrive3.drv")) {}
    ~Modules() {
        if (mmc2) FreeLibrary(mmc2);
        if (mmc3) FreeLibrary(mmc3);
    }
    HMODULE mmc2, mmc3;
};

std::set<std::string> Products(HMODULE module) {
    std::set<std::string> out;
    const int extra = std::stoi(String(module, 9));
    for (int i = 0; i <= extra; ++i) out.insert(String(module, 10 * i + 11));
    return out;
}

TEST(Mmc2Plugin, StringTableRecordsAndNoModelSharedWithMmcdrive3) {
    Modules m;
    ASSERT_TRUE(m.mmc2 && m.mmc3);
    EXPECT_EQ(String(m.mmc2, 1), SFF_GENERATION_MARKER);
    EXPECT_EQ(String(m.mmc2, 2), "");
    EXPECT_EQ(String(m.mmc2, 5), "1");
    const int extra = std::stoi(String(m.mmc2, 9));
    int word499 = 0;
    for (int i = 0; i <= extra; ++i) {
        const UINT base = 10 * i + 10;
        SCOPED_TRACE(i);
        EXPECT_FALSE(String(m.mmc2, base).empty());
        EXPECT_LE(String(m.mmc2, base).size(), 8u);
        EXPECT_FALSE(String(m.mmc2, base + 1).empty());
        EXPECT_LE(String(m.mmc2, base + 1).size(), 16u);
        EXPECT_GT(std::stoul(String(m.mmc2, base + 2)), 0u);
        if (String(m.mmc2, base + 4) == "499") ++word499;
        // Only the HD DVD recorder has an extra text.
        EXPECT_EQ(String(m.mmc2, base + 7).empty(), String(m.mmc2, base + 1) != "DVD/HDW SD-L902A");
    }
    EXPECT_EQ(String(m.mmc2, 10 * (extra + 1) + 10), "");  // no record behind the announced ones
    EXPECT_EQ(word499, 10);
    EXPECT_EQ(String(m.mmc2, 10), "Slimtype");
    EXPECT_EQ(String(m.mmc2, 11), "COMBO LSC-24081");
    const UINT last = 10 * extra + 10;
    EXPECT_EQ(String(m.mmc2, last), "HL-DT-ST");
    EXPECT_EQ(String(m.mmc2, last + 1), "DVDRAM GSA-H12N");
    EXPECT_EQ(String(m.mmc2, last + 2), "33554432");
    EXPECT_EQ(String(m.mmc2, last + 6), "CD-R/RW\nDVD±R/RW\nDVD-RAM");
    // Messages are those of mmcdrive3, with their English twins.
    for (UINT id : {5001u, 5050u, 7500u, 7520u, 7601u, 7607u, 17500u}) EXPECT_EQ(String(m.mmc2, id), String(m.mmc3, id)) << id;

    const auto mine = Products(m.mmc2), theirs = Products(m.mmc3);
    for (const std::string& p : mine) EXPECT_EQ(theirs.count(p), 0u) << p;
}

TEST(Mmc2Plugin, ExportsExactlyItsOrdinals) {
    Modules m;
    ASSERT_TRUE(m.mmc2);
    std::set<int> exported;
    auto range = [&](int a, int b) {
        for (int i = a; i <= b; ++i) exported.insert(i);
    };
    range(1, 15), range(17, 26), exported.insert(30), exported.insert(32), exported.insert(34), range(37, 43);
    range(45, 49), exported.insert(51), range(53, 57), range(63, 66), range(75, 92), exported.insert(94);
    exported.insert(95), range(97, 131), range(134, 150), range(152, 160), range(180, 184), range(190, 192);
    EXPECT_EQ(exported.size(), 139u);
    auto at = [&](int ordinal) { return GetProcAddress(m.mmc2, MAKEINTRESOURCEA(ordinal)); };
    for (int ordinal = 1; ordinal <= 200; ++ordinal)
        EXPECT_EQ(at(ordinal) != nullptr, exported.count(ordinal) == 1) << "ordinal " << ordinal;
    EXPECT_EQ(at(118), at(183));
    EXPECT_EQ(at(144), at(147));
    EXPECT_NE(at(190), at(191));
}

TEST(Mmc2Plugin, VersionBlock) {
    Modules m;
    ASSERT_TRUE(m.mmc2);
    char path[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(m.mmc2, path, MAX_PATH), 0u);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00090005u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    const struct {
        const char* key;
        const char* value;
    } texts[] = {{"FileVersion", "9, 5, 0, 1"}, {"InternalName", "mmcdrive2"}};
    for (const auto& t : texts) {
        void* text = nullptr;
        ASSERT_TRUE(VerQueryValueA(block.data(), (std::string("\\StringFileInfo\\041103a4\\") + t.key).c_str(), &text,
                                   &length))
            << t.key;
        EXPECT_STREQ(static_cast<const char*>(text), t.value) << t.key;
    }
}

TEST(Mmc2Plugin, EveryOrdinalRunsItsOperation) {
    Modules m;
    ASSERT_TRUE(m.mmc2);
    ExpectEveryOrdinalRunsItsOperation(m.mmc2, 137);
}

// The build's table: the core's rows without the BD query, with incremental recording and the
// disc close; each ordinal reaches its operation, and no two operations of one signature could
// change places unseen.
TEST(Mmc2Plugin, TableOfCasesTellsTheOperationsApart) {
    Modules m;
    ASSERT_TRUE(m.mmc2);
    std::vector<OrdinalRow> rows = Without(CoreRows(), {170});
    Put(rows, ORDINAL_ROW(190, DrvSFFSetIncRec));
    Put(rows, ORDINAL_ROW(191, DrvSFFCloseDisc, OnMedium(emurec::MediumKind::DvdR)));
    ExpectTableRunsAndTellsApart(m.mmc2, rows);
}

// ---- Drive-type selection -------------------------------------------------------------------

TEST(Mmc2Init, TableAndAliasSelection) {
    const struct {
        const char* vendor;
        const char* product;
        DWORD type;
        const char* vendorCopy;  // null: the INQUIRY vendor
        const char* productCopy;  // null: the INQUIRY product
    } cases[] = {
        {"Slimtype", "COMBO LSC-24081", 113, nullptr, nullptr},
        {"Slimtype", "COMBO LSC-24081X", 113, nullptr, nullptr},  // longer than the row: its code
        {"HL-DT-ST", "DVDRAM GSA-H12N", 152, nullptr, nullptr},
        {"SONY", "CD-RW  CRX120E", 16, nullptr, nullptr},
        {"HP      ", "CD-Writer+ 8200 ", 16, "SONY", "CD-RW  CRX120E  "},  // known to the alias table
        // Products this build leaves out of the shared table find no row.
        {"HL-DT-ST", "iHES208   2", 169, "", ""},
        {"HL-DT-ST", "iHAS524   B", 169, "", ""},
        {"NOBODY", "NO SUCH DRIVE", 169, "", ""},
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
}

// ---- DVD parameter tables -------------------------------------------------------------------

TEST(Mmc2DvdParams, LookupOrderAndTellingRows) {
    const struct {
        const char* product;
        DWORD type;
        bool found;
        DWORD readSize, countA, countD;
    } cases[] = {
        {"DVDRAM GSA-4081B", 152, true, 65535, 3, 3},
        {"DVDRAM GSA-4081B", 160, false, 0, 0, 0},  // the product row needs its own type
        {"DVDRAM GSA-H12N ", 152, true, 65535, 0, 0},  // the type-152 view (readSize of that view)
        {"DVD_RW ND-1300A ", 103, true, 13800, 2, 2},
        {"DVD_RW ND-9999A ", 103, false, 0, 0, 0},
        {"ANYTHING", 53, true, 5520, 2, 0},
        {"ANYTHING", 145, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + std::to_string(c.type));
        const SffDvdParamRow* row = SffFindDvdParamRowById(c.product, c.type);
        ASSERT_EQ(row != nullptr, c.found);
        if (!row) continue;
        EXPECT_EQ(row->driveType, c.type);
        if (c.type == 152 && c.product[7] == 'G' && c.product[11] == 'H') continue;
        EXPECT_EQ(row->readSize, c.readSize);
        EXPECT_EQ(row->lists[0].count, c.countA);
        EXPECT_EQ(row->lists[3].count, c.countD);
    }
    const SffDvdParamRow* lg = SffFindDvdParamRowById("DVDRAM GSA-4081B", 152);
    ASSERT_NE(lg, nullptr);
    EXPECT_EQ(lg->streaming, 1u);
    EXPECT_EQ(lg->lists[3].speeds[2], 11080u);
    EXPECT_EQ(lg->lists[4].speeds[1], 5540u);
    // No list of this build holds more than 8 speeds.
    for (DWORD type = 0; type < 170; ++type) {
        const SffDvdParamRow* r = SffFindDvdParamRowById("", type);
        if (!r) continue;
        for (const auto& l : r->lists) EXPECT_LE(l.count, 8u) << type;
    }
}

// Every row of this build's DVD tables is reached by its own product through its model table.
TEST(Mmc2DvdParams, EveryRowIsReachedByItsOwnProduct) {
    const SffDvdTables& t = SffActiveDvdTables();
    EXPECT_EQ(ExpectRowsReachedByTheirProducts(t.main, {}), t.main.count);
    EXPECT_EQ(ExpectRowsReachedByTheirProducts(t.type103, {}), t.type103.count);
    EXPECT_EQ(t.main.count + t.type103.count, 4u);
}

// ---- Write-speed builders --------------------------------------------------------------------

// GET PERFORMANCE (write speed) answering `speeds` as descriptors.
void AnswerWriteSpeeds(FakeDrive& drive, std::vector<DWORD> speeds) {
    drive.on[0xAC] = [speeds](SffCommandBlock* block, BYTE* data, DWORD length) {
        if (block->cdb[10] != 0x03) return DWORD{0};
        Bytes a(8 + 16 * speeds.size(), 0);
        const DWORD n = static_cast<DWORD>(4 + 16 * speeds.size());
        a[2] = static_cast<BYTE>(n >> 8), a[3] = static_cast<BYTE>(n);
        for (size_t i = 0; i < speeds.size(); ++i) {
            a[8 + 16 * i + 14] = static_cast<BYTE>(speeds[i] >> 8);
            a[8 + 16 * i + 15] = static_cast<BYTE>(speeds[i]);
        }
        return Answer(data, length, a);
    };
}

TEST(Mmc2Speeds, BuildersKeepAtMostTheirRoom) {
    {  // GET PERFORMANCE: 12 distinct speeds (and a repeat and a zero) give the first 8
        FakeDrive drive;
        AnswerWriteSpeeds(drive, {1385, 2770, 0, 4155, 5540, 2770, 6925, 8310, 9695, 11080, 12465, 13850, 16620, 22160});
        auto ctx = TypedContext(&drive, 146, "DVDR   PX-716A  ");
        SffDvdWriteSpeedList list{};
        EXPECT_EQ(SffGetDvdWriteSpeeds(ctx.get(), &list), 1u);
        ASSERT_EQ(list.count, 8u);
        EXPECT_EQ(list.speeds[0], 1385u);
        EXPECT_EQ(list.speeds[2], 4155u);
        EXPECT_EQ(list.speeds[7], 11080u);
    }
    {  // the capabilities page announcing 30 descriptors: 26 are kept, the list's room
        FakeDrive drive;
        drive.on[0x5A] = [](SffCommandBlock*, BYTE* data, DWORD length) {
            Bytes page(40 + 4 * 30, 0);
            page[8 + 31] = 30;
            for (int i = 0; i < 30; ++i) page[40 + 4 * i + 3] = static_cast<BYTE>(i + 1);
            return Answer(data, length, page);
        };
        auto ctx = TypedContext(&drive, 152, "DVDRAM GSA-4081B");
        SffDvdWriteSpeedList list{};
        EXPECT_EQ(SffGetCapsWriteSpeedsDvd(ctx.get(), &list), 1u);
        ASSERT_EQ(list.count, 26u);
        EXPECT_EQ(list.speeds[25], 26u);
        EXPECT_EQ(list.speeds[26], 0u);  // nothing stored past the room
    }
}

TEST(Mmc2Speeds, MergeStopsAtEightSpeeds) {
    FakeDrive drive;
    drive.on[0xAC] = [](SffCommandBlock* block, BYTE* data, DWORD length) {
        Bytes a(8 + 16, 0);  // nominal performance: end speed 30000
        a[3] = 4 + 16;
        a[8 + 14] = 30000 >> 8, a[8 + 15] = 30000 & 0xFF;
        (void)block;
        return Answer(data, length, a);
    };
    auto ctx = TypedContext(&drive, 160, "DVD RW AD-7200A ");
    SffDvdParamRow row{};
    row.lists[0] = SffDvdSpeedList{5, {2770, 5540, 8310, 11080, 16620}};
    SffDvdWriteSpeedList list{4, {1385, 3320, 4155, 6925}};
    SffMergeDvdRowSpeeds(ctx.get(), &list, &row);
    EXPECT_EQ(list.count, 8u);  // four added, the fifth finds no room
    EXPECT_EQ(list.speeds[7], 11080u);
}

// A second GET PERFORMANCE that fails leaves the working list as the row gives it: a type-110
// "CRD-DV1" (row 1385, 2770, 5540) asked for 5540 writes at 5540.
TEST(Mmc2Speeds, AFailedSecondGetPerformancePlacesOnTheRowsList) {
    FakeDrive drive;
    PerformanceLengthOnly(drive, 48);
    auto ctx = TypedContext(&drive, 110, "CRD-DV1         ");
    DWORD out = 0;
    EXPECT_EQ(DrvSFFMediaAdaptabilityDVD(ctx.get(), 5540, &out), 0u);
    EXPECT_EQ(out, 5540u);
    EXPECT_EQ(drive.Of(0xAC).size(), 2u);
}

// ---- Switches -----------------------------------------------------------------------------------

TEST(Mmc2Switches, NoShortReplyFallbackAndNoBdRomAnswer) {
    {
        FakeDrive drive;
        drive.on[0x52] = [](SffCommandBlock*, BYTE* data, DWORD length) { return Answer(data, length, Bytes{0, 20}); };
        auto ctx = TypedContext(&drive, 152, "DVDRAM GSA-4081B");
        DWORD size = 7;
        EXPECT_EQ(SffGetPlusLayer0Size(ctx.get(), &size), 1u);
        EXPECT_EQ(size, 0u);
    }
    {  // a BD-ROM profile does not end the packet check before the drive is asked
        FakeDrive drive;
        drive.on[0x46] = [](SffCommandBlock*, BYTE* data, DWORD length) {
            return Answer(data, length, Bytes{0, 0, 0, 8, 0, 0, 0, 0x40});
        };
        auto ctx = TypedContext(&drive, 16, "CD-RW  CRX120E  ");
        WORD flag = 9;
        DrvSFFIsPacket(ctx.get(), &flag);
        size_t others = drive.sent.size() - drive.Of(0x46).size();
        EXPECT_GT(others, 0u);
    }
}

// ---- Capability record ------------------------------------------------------------------------

TEST(Mmc2DriveInfo, FiveProductsOfTheirOwn) {
    const struct {
        DWORD type;
        const char* product;
        DWORD capsDBefore, capsCBefore;
        bool lists16h;
        DWORD capsD, capsC;
    } cases[] = {
        {152, "DVDRAM GT10N    ", 3, 0x4000000, true, 0, 0x4000000},
        {152, "DVDRAM GT30N    ", 3, 0x4000000, true, 0, 0},
        {152, "DVDRAM GU40N    ", 1, 0, true, 2, 0},
        {152, "DVDRAM GU40N    ", 3, 0, false, 0, 0},
        {152, "DVDRAM GH22NS50 ", 1, 0, false, 2, 0},
        {160, "DVD RW AD-7580A ", 1, 0, true, 2, 0},
        {160, "DVD RW AD-7200A ", 1, 0, false, 1, 0},  // not one of the five
        {134, "DVDRAM GT10N    ", 3, 0, false, 3, 0},  // only types 152 and 160
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        FakeDrive drive;
        const bool has = c.lists16h;
        drive.on[0x46] = [has](SffCommandBlock*, BYTE* data, DWORD length) {
            Bytes a{0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0x11, 1, 0, 0, has ? BYTE{0x16} : BYTE{0x15}, 0, 0};
            return Answer(data, length, a);
        };
        auto ctx = TypedContext(&drive, c.type, c.product);
        SffDriveInfo3 r{};
        r.capsD = c.capsDBefore;
        r.capsC = c.capsCBefore;
        Mmc2AdjustDriveInfo(ctx.get(), &r);
        EXPECT_EQ(r.capsD, c.capsD);
        EXPECT_EQ(r.capsC, c.capsC);
    }
    // The full record still gets the bits every record carries.
    auto ctx = TypedContext(nullptr, 169, "");
    SffDriveInfo3 r{};
    EXPECT_EQ(DrvSFFGetDriveInfo3(ctx.get(), &r), 0u);
    EXPECT_EQ(r.capsA, 0x40000021u);
    EXPECT_EQ(r.capsB, 0x38101200u);
    EXPECT_EQ(r.capsC, 0x80080200u);
}

// ---- Incremental recording and disc closing ------------------------------------------------

bool Sent(const emurec::Drive& drive, std::initializer_list<BYTE> opcodes) {
    for (const auto& e : drive.Log())
        for (BYTE op : opcodes)
            if (!e.cdb.empty() && e.cdb[0] == op) return true;
    return false;
}

// An incremental track of 100 blocks written and flushed, neither track nor session closed.
void WriteOpenTrack(emurec::Drive& drive, emurec::MediumKind kind) {
    using namespace rectest;
    drive.LoadBlank(kind);
    Host h{drive};
    h.SetWriteParams(0, 8, 5, 0);
    ASSERT_TRUE(h.Write10(0, 100, Pattern(0, 100, 2048)).Good());
    ASSERT_TRUE(h.Sync().Good());
}

TEST(Mmc2CloseDisc, OpenDvdRClosesAndReadsBackClosed) {
    EmuDrive emu("DVDRAM GSA-H12N");
    ASSERT_EQ(emu.ctx->driveType, 152u);
    WriteOpenTrack(*emu.drive, emurec::MediumKind::DvdR);
    const auto before = emu.Host().DiscInfo();
    ASSERT_TRUE(before.Good());
    EXPECT_NE(before.data[2] & 3, 2);
    emu.ctx->writeState = 1;  // a context just opened
    EXPECT_EQ(DrvSFFCloseDisc(emu.ctx.get()), 1u);
    EXPECT_EQ(emu.ctx->writeState, 8u);
    const auto after = emu.Host().DiscInfo();
    ASSERT_TRUE(after.Good());
    EXPECT_EQ(after.data[2] & 3, 2);  // complete
    const auto track = emu.Host().TrackInfo(1);
    ASSERT_TRUE(track.Good());
    EXPECT_GE(plat::GetBe32(track.data.data() + 24), 100u);
}

TEST(Mmc2CloseDisc, IncrementalFlagSendsBlankDvdRwDownTheAppendablePath) {
    EmuDrive emu("DVDRAM GSA-H12N");
    emu.drive->LoadBlank(emurec::MediumKind::DvdRw);
    WORD profile = 0;
    ASSERT_EQ(DrvSFFGetProfile(emu.ctx.get(), &profile), 0u);
    ASSERT_EQ(profile, 0x14);
    EXPECT_EQ(SffIsDvdRAppend(emu.ctx.get()), 0u);
    for (DWORD value : {1u, 0x80000000u}) {
        EXPECT_EQ(DrvSFFSetIncRec(emu.ctx.get(), value), 0u);
        EXPECT_EQ(SffIsDvdRAppend(emu.ctx.get()), 1u) << value;
    }
    // Written incrementally and left open, it is closed like a DVD-R.
    WriteOpenTrack(*emu.drive, emurec::MediumKind::DvdRw);
    EXPECT_EQ(SffIsDvdRAppend(emu.ctx.get()), 0u);  // no longer blank: the flag has no say
    EXPECT_EQ(DrvSFFCloseDisc(emu.ctx.get()), 1u);
    EXPECT_EQ(emu.Host().DiscInfo().data[2] & 3, 2);
    EXPECT_EQ(DrvSFFSetIncRec(emu.ctx.get(), 0), 0u);
    EXPECT_EQ(emu.ctx->blankRwAsR, 0u);
}

TEST(Mmc2CloseDisc, OtherMediaAndDrivesAreLeftAlone) {
    const struct {
        const char* product;
        emurec::MediumKind kind;
    } cases[] = {
        {"DVDRAM GSA-H12N", emurec::MediumKind::DvdPlusR},
        {"DVDRAM GSA-H12N", emurec::MediumKind::DvdRam},
        {"DVDRAM GSA-H12N", emurec::MediumKind::CdR},
        {"NO SUCH DRIVE", emurec::MediumKind::DvdR},  // not a DVD recorder type
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + std::to_string(static_cast<int>(c.kind)));
        EmuDrive emu(c.product);
        emu.drive->LoadBlank(c.kind);
        emu.drive->ClearLog();
        EXPECT_EQ(DrvSFFCloseDisc(emu.ctx.get()), 0u);
        EXPECT_FALSE(Sent(*emu.drive, {0x2A, 0xAA, 0x5B, 0x55, 0x35}));
        if (emu.ctx->driveType == 169) {
            EXPECT_TRUE(emu.drive->Log().empty());
        }
    }
}

// The generic DVD close: of the type-146 drives only those named 750, 751, 755 and 760 get
// the early SYNCHRONIZE CACHE before the wait in this build.
TEST(Mmc2CloseDisc, EarlyFlushOfTheGenericCloseOnlyForTheNamedType146Drives) {
    SffSetSleepHook(+[](DWORD) {});
    const struct {
        const char* product;
        size_t flushes;
    } cases[] = {{"DVD A  DH16AAS", 0}, {"DVDR   PX-760A", 1}, {"DVDR   PX-755A", 1}, {"DVDR   PX-716A", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        FakeDrive drive;
        auto ctx = TypedContext(&drive, 146, c.product);
        ctx->writeState = 6;
        EXPECT_EQ(SffEndSessionByMedia(ctx.get()), 0u);
        EXPECT_EQ(ctx->writeState, 8u);
        EXPECT_EQ(drive.Of(0x35).size(), c.flushes);
        EXPECT_FALSE(drive.Of(0x00).empty()) << "the wait runs in every case";
    }
    SffSetSleepHook(nullptr);
}

// ---- CD medium and track information ---------------------------------------------------------

TEST(Mmc2CdInfo, BlankAudioAndTwoSessionDiscs) {
    enum Disc { kBlank, kAudio, kTwoSessions };
    const struct {
        Disc disc;
        BYTE request;
        WORD sessions, tracks;
        DWORD multi;
        bool catalog;
    } cases[] = {
        {kBlank, 0, 0, 0, 0, false},
        {kAudio, 0, 1, 2, 0, true},
        {kAudio, kSffMediaNoCatalog, 1, 2, 0, false},  // no READ SUB-CHANNEL at all
        {kTwoSessions, 0, 2, 2, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.disc) + " request " + std::to_string(c.request));
        EmuDrive emu("CD-RW  CRX120E");
        ASSERT_EQ(emu.ctx->driveType, 16u);
        if (c.disc == kBlank) emu.drive->LoadBlank(emurec::MediumKind::CdR);
        if (c.disc == kAudio) WriteAudioCd(*emu.drive);
        if (c.disc == kTwoSessions) WriteTwoSessionCd(*emu.drive);
        emu.drive->ClearLog();
        SffMediaInfo3 m{};
        m.requestFlags = c.request;
        ASSERT_EQ(DrvSFFGetMediaInfo3(emu.ctx.get(), &m), 0u);
        EXPECT_EQ(m.requestFlags, c.request);
        EXPECT_EQ(m.recordValid, 1u);
        EXPECT_EQ(m.mediumPresent, 1u);
        EXPECT_EQ(m.sessionCount, c.sessions);
        EXPECT_EQ(m.recordedTrackCount, c.tracks);
        EXPECT_EQ(m.multiSession, c.multi);
        EXPECT_TRUE(m.resultFlags & kSffMediaComplete);
        EXPECT_EQ((m.resultFlags & kSffMediaHasCatalog) != 0, c.catalog);
        if (c.catalog) {
            EXPECT_EQ(std::string(m.mediaCatalogNumber, 13), kCatalog);
        }
        if (c.disc == kBlank) {
            EXPECT_GT(m.freeBlocks, 0u);
        }
        if (c.request & kSffMediaNoCatalog) {
            for (const auto& e : emu.Sent(0x42)) EXPECT_NE(e.cdb[3], 2) << "no catalogue number request";
        }
        if (c.disc != kAudio) continue;
        SffTrackInfo3 t{};
        t.requestFlags = c.request;
        ASSERT_EQ(DrvSFFGetTrackInfo3(emu.ctx.get(), 1, &t), 0u);
        EXPECT_EQ(t.dataMode, 15);
        EXPECT_EQ(t.layoutCode, 9);
        EXPECT_EQ(t.trackStart, 0u);
        const std::string isrc(t.isrc, 12);
        EXPECT_EQ(isrc, c.request & kSffTrackNoIsrc ? std::string(12, '\0') : std::string(kIsrc));
    }
}

std::vector<DWORD> g_sleeps;

TEST(Mmc2CdInfo, CdiDiscAndExactTocAllocation) {
    SffSetSleepHook([](DWORD ms) { g_sleeps.push_back(ms); });
    FakeDrive drive;
    drive.on[0x51] = [](SffCommandBlock*, BYTE* data, DWORD length) {
        Bytes info(34, 0);
        info[1] = 32, info[2] = 0x0E, info[8] = 0x10;  // complete, CD-I
        return Answer(data, length, info);
    };
    drive.on[0x43] = [](SffCommandBlock* block, BYTE* data, DWORD length) {
        // Whole TOC: data length 21 (odd); other formats: one session, one track.
        if ((block->cdb[2] & 0x0F) == 2) return Answer(data, length, Bytes{0, 21, 1, 1});
        return Answer(data, length, Bytes{0, 10, 1, 1, 0, 0x14, 1, 0, 0, 0, 0, 0});
    };
    auto ctx = TypedContext(&drive, 57, "CDR-6S52        ");  // reads the whole TOC first
    SffMediaInfo3 m{};
    ASSERT_EQ(DrvSFFGetMediaInfo3(ctx.get(), &m), 0u);
    EXPECT_EQ(m.discKind, 3);
    int whole = 0;
    for (const Bytes& cdb : drive.Of(0x43)) {
        if ((cdb[2] & 0x0F) != 2) continue;
        EXPECT_EQ(plat::GetBe16(&cdb[7]), whole++ == 0 ? 4u : 24u);  // the even length, nothing more
    }
    EXPECT_EQ(whole, 2);
    SffSetSleepHook(nullptr);
}

TEST(Mmc2CdInfo, TrackInfoPauseOnSomeDrivesEvenWhenItFails) {
    SffSetSleepHook([](DWORD ms) { g_sleeps.push_back(ms); });
    // The same failing drive as a type without the pause, then with it: one more sleep of
    // 500 ms at the end.
    std::vector<DWORD> plain;
    for (DWORD type : {52u, 51u, 66u}) {
        SCOPED_TRACE(type);
        g_sleeps.clear();
        FakeDrive drive;
        drive.on[0x52] = [](SffCommandBlock*, BYTE*, DWORD) { return DWORD{kSffErrHostAdapter}; };
        auto ctx = TypedContext(&drive, type, "CD-RW SOMEDRIVE ");
        SffTrackInfo3 t{};
        EXPECT_NE(DrvSFFGetTrackInfo3(ctx.get(), 1, &t), 0u);
        EXPECT_EQ(t.layoutCode, 0);
        if (type == 52) {
            plain = g_sleeps;
            continue;
        }
        ASSERT_EQ(g_sleeps.size(), plain.size() + 1);
        EXPECT_EQ(g_sleeps.back(), 500u);
    }
    SffSetSleepHook(nullptr);
}

// A one-track CD drive for the track record: READ TRACK INFORMATION with the given track mode
// and data mode (start 0, session 1, 1000 blocks) and READ TOC format 0 with the given CONTROL.
void AnswerOneTrack(FakeDrive& drive, BYTE trackMode, BYTE dataMode, BYTE control) {
    drive.on[0x52] = [=](SffCommandBlock*, BYTE* data, DWORD length) {
        Bytes info(28, 0);
        info[3] = 1, info[5] = trackMode, info[6] = dataMode;
        info[26] = 0x03, info[27] = 0xE8;
        return Answer(data, length, info);
    };
    drive.on[0x43] = [=](SffCommandBlock*, BYTE* data, DWORD length) {
        return Answer(data, length, Bytes{0, 10, 1, 1, 0, static_cast<BYTE>(0x10 | control), 1, 0, 0, 0, 0, 0});
    };
}

TEST(Mmc2CdInfo, TrackModeCopyBitJoinsControlOnType15) {
    const struct {
        DWORD type;
        BYTE trackMode, control, want;
    } cases[] = {
        {15, 4, 4, 4},  // no copy bit in the track mode
        {15, 6, 4, 6},  // the track mode's copy bit joins CONTROL
        {15, 6, 6, 6},  // already there: CONTROL stays 6
        {16, 6, 4, 4},  // other types take CONTROL as the TOC gives it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " mode " + std::to_string(c.trackMode) + " control " +
                     std::to_string(c.control));
        FakeDrive drive;
        AnswerOneTrack(drive, c.trackMode, 1, c.control);
        auto ctx = TypedContext(&drive, c.type, "CD-RW SOMEDRIVE ");
        SffTrackInfo3 t{};
        ASSERT_EQ(DrvSFFGetTrackInfo3(ctx.get(), 1, &t), 0u);
        EXPECT_EQ(t.control, c.want);
        EXPECT_EQ(t.adr, 1);
    }
}

TEST(Mmc2CdInfo, WarmUpReadsOfTheFourTypesAreWholeFrames) {
    // A data track whose mode the drive reports at once: no re-read loop, yet the three reads
    // after the track's start still move whole 2352-byte frames, whatever size was set before.
    for (DWORD type : {57u, 65u, 116u, 148u}) {
        SCOPED_TRACE(type);
        FakeDrive drive;
        AnswerOneTrack(drive, 4, 1, 4);
        std::vector<std::pair<DWORD, DWORD>> reads;  // address, byte count
        drive.on[0xBE] = [&reads](SffCommandBlock* block, BYTE*, DWORD length) {
            reads.emplace_back(plat::GetBe32(block->cdb + 2), length);
            return DWORD{0};
        };
        auto ctx = TypedContext(&drive, type, "CD-RW SOMEDRIVE ");
        ctx->command.blockSize = 2048;
        SffTrackInfo3 t{};
        ASSERT_EQ(DrvSFFGetTrackInfo3(ctx.get(), 1, &t), 0u);
        ASSERT_GE(reads.size(), 3u);
        for (DWORD k = 0; k < 3; ++k) {
            EXPECT_EQ(reads[k].first, 16 + k);
            EXPECT_EQ(reads[k].second, 2352u);
        }
    }
}

}  // namespace
}  // namespace mmctest

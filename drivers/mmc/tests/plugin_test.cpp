// The plug-in as the recording library meets it: loaded by name, its string table read as
// the driver registry reads it, its operations bound by ordinal.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "drivers/mmc/core/sff_exports.h"
#include "drivers/mmc/tests/ordinal_calls.h"
#include "drivers/mmc/tests/ordinal_table.h"
#include "drivers/mmc/tests/test_support.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"

using namespace mmctest;

namespace {

class MmcDrive3Plugin : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryA("mmcdrive3.drv");
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override { FreeLibrary(module_); }
    std::string String(UINT id) {
        char text[256];
        LoadStringA(module_, id, text, sizeof(text));
        return text;
    }
    FARPROC Ordinal(int ordinal) { return GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)); }
    HMODULE module_ = nullptr;
};

TEST_F(MmcDrive3Plugin, StringTableCarriesTheRegistryEntries) {
    EXPECT_EQ(String(1), SFF_GENERATION_MARKER);
    EXPECT_EQ(String(2), "");
    EXPECT_EQ(String(5), "1");
    int extra = std::stoi(String(9));
    EXPECT_GE(extra, 0);
    // Every announced model record is there, with a vendor, a product of at most 16
    // characters and decimal capability numbers.
    for (int i = 0; i <= extra; ++i) {
        UINT base = 10 * i + 10;
        EXPECT_FALSE(String(base).empty()) << i;
        EXPECT_LE(String(base).size(), 8u);
        EXPECT_FALSE(String(base + 1).empty()) << i;
        EXPECT_LE(String(base + 1).size(), 16u);
        EXPECT_EQ(String(base + 4), "243");
    }
    EXPECT_EQ(String(10 * (extra + 1) + 10), "");  // nothing behind the last record
    EXPECT_EQ(String(10), "Optiarc");
    EXPECT_EQ(String(11), "DVD RW AD-5910A");
    EXPECT_EQ(String(12), "8192");
    EXPECT_EQ(String(13), "8192");
}

TEST(DriveExportTable, ABuildLeavesOutAndAddsRowsInOrdinalOrder) {
    // Left out: the first operation and the last; added: one in a gap of the list, one before
    // the last row and one after every row.
    constexpr auto rows =
        sff::BuildExports(sff::LeftOut(2, 192), sff::Added(DVDSUITE_EXPORT(200, DrvSFFInit), DVDSUITE_EXPORT(16, DrvSFFReadCDDA),
                                                           DVDSUITE_EXPORT(185, DrvSFFEject)));
    static_assert(rows.size() == sff::kFullExportCount + 1);
    std::map<int, std::string> byOrdinal;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(rows[i - 1].ordinal, rows[i].ordinal) << "row " << i;
        }
        byOrdinal[rows[i].ordinal] = rows[i].name;
    }
    EXPECT_EQ(byOrdinal.count(2), 0u);
    EXPECT_EQ(byOrdinal.count(192), 0u);
    EXPECT_EQ(byOrdinal[1], "WEP");
    EXPECT_EQ(byOrdinal[16], "DrvSFFReadCDDA");
    EXPECT_EQ(byOrdinal[185], "DrvSFFEject");
    EXPECT_EQ(byOrdinal[200], "DrvSFFInit");
    EXPECT_EQ(rows.back().ordinal, 200);
}

TEST_F(MmcDrive3Plugin, ExportsItsOperationsByOrdinal) {
    // Every ordinal of the driver interface, and nothing else.
    const std::set<int> exported = {
        1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  17,  18,  19,  20,  21,
        22,  23,  24,  25,  26,  30,  32,  34,  37,  38,  39,  40,  41,  42,  43,  45,  46,  47,  48,  49,
        51,  53,  54,  55,  56,  57,  63,  64,  65,  66,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,
        85,  86,  87,  88,  89,  90,  91,  92,  94,  95,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106,
        107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126,
        127, 128, 129, 130, 131, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148,
        149, 150, 152, 153, 154, 155, 156, 157, 158, 159, 160, 170, 180, 181, 182, 183, 184, 192};
    for (int ordinal = 1; ordinal <= 192; ++ordinal)
        EXPECT_EQ(Ordinal(ordinal) != nullptr, exported.count(ordinal) == 1) << "ordinal " << ordinal;
    // Each is served by its own operation; only the two pairs that the interface gives one
    // routine share theirs (the fixed-packet new track and session end, the DVD and HD DVD
    // speed setters).
    std::map<FARPROC, int> owner;
    for (int ordinal : exported) {
        const auto [it, fresh] = owner.emplace(Ordinal(ordinal), ordinal);
        if (fresh) continue;
        const std::pair<int, int> shared(it->second, ordinal);
        EXPECT_TRUE(shared == std::make_pair(144, 147) || shared == std::make_pair(118, 183))
            << "ordinals " << it->second << " and " << ordinal << " share one function";
    }
    auto wep = reinterpret_cast<DWORD (*)(DWORD)>(Ordinal(1));
    EXPECT_EQ(wep(0), 1u);
}

// Each operation called through its ordinal in the plug-in does what the operation itself
// does when called in this program: the same answer, the same outputs, the same commands.
// The version block the recording library and the installer read: 9.5.0.7 in the fixed part
// and in the texts, with the build's names.
TEST_F(MmcDrive3Plugin, VersionBlock) {
    char path[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(module_, path, MAX_PATH), 0u);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00090005u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000007u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00090005u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000007u);
    const struct {
        const char* key;
        const char* value;
    } texts[] = {{"FileVersion", "9, 5, 0, 7"},        {"ProductVersion", "9, 5, 0, 7"},
                 {"FileDescription", "CDR(W) Driver"},  {"InternalName", "mmcdrive3"},
                 {"OriginalFilename", "mmcdrive3.DLL"}, {"Comments", "CDR Recording software"}};
    for (const auto& t : texts) {
        void* text = nullptr;
        ASSERT_TRUE(VerQueryValueA(block.data(), (std::string("\\StringFileInfo\\041103a4\\") + t.key).c_str(),
                                   &text, &length))
            << t.key;
        EXPECT_STREQ(static_cast<const char*>(text), t.value) << t.key;
    }
}

TEST_F(MmcDrive3Plugin, EveryOrdinalRunsItsOperation) { ExpectEveryOrdinalRunsItsOperation(module_, 138); }

// The build's table: each ordinal reaches its operation, and no two operations of one
// signature could change places unseen.
TEST_F(MmcDrive3Plugin, TableOfCasesTellsTheOperationsApart) { ExpectTableRunsAndTellsApart(module_, CoreRows()); }

TEST_F(MmcDrive3Plugin, InitThroughOrdinalTwoIdentifiesAScriptedDrive) {
    auto info = scripted::ScriptedDevice::DefaultInfo();
    auto device = std::make_shared<scripted::ScriptedDevice>(info);
    SffDeviceTransport transport(device);
    auto ctx = NewContext(&transport);
    transport.Attach(&ctx->command, false);
    SetIdentity(ctx.get(), "HP      ", "CD-Writer+ 8200 ");  // an alias of a type 16 drive
    ctx->messageModule = ctx->adviceModule = ctx->adapterModule = module_;
    device->Expect({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Sense(0x02, 0x3A, 0x00);
    device->Expect({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

    auto init = reinterpret_cast<DWORD (*)(DrvSffContext*)>(Ordinal(2));
    auto ready = reinterpret_cast<DWORD (*)(DrvSffContext*)>(Ordinal(4));
    ASSERT_TRUE(init && ready);
    EXPECT_EQ(init(ctx.get()), 0u);  // a drive without a medium initialises
    EXPECT_EQ(ctx->driveType, 16u);
    EXPECT_STREQ(ctx->vendorId, "SONY");
    EXPECT_STREQ(ctx->productId, "CD-RW  CRX120E  ");
    EXPECT_EQ(ready(ctx.get()), 0u);
    EXPECT_TRUE(device->Done()) << device->Report();
}

TEST_F(MmcDrive3Plugin, ValueOperationsKeepTheirFieldsAndLoopCallbackIsStored) {
    auto ctx = NewContext(nullptr);
    auto setVariRec = reinterpret_cast<DWORD (*)(DrvSffContext*, DWORD, DWORD)>(Ordinal(102));
    auto getVariRec = reinterpret_cast<DWORD (*)(DrvSffContext*, DWORD*, DWORD*)>(Ordinal(103));
    auto hdBurnSpeed = reinterpret_cast<DWORD (*)(DrvSffContext*, DWORD*)>(Ordinal(135));
    auto audioMaster = reinterpret_cast<DWORD (*)(DrvSffContext*, DWORD*)>(Ordinal(127));
    auto setLoop = reinterpret_cast<DWORD (*)(DrvSffContext*, DrvLoopCallback, DWORD_PTR)>(Ordinal(109));
    auto nothingFP = reinterpret_cast<DWORD (*)(DrvSffContext*)>(Ordinal(144));
    EXPECT_EQ(setVariRec(ctx.get(), 1, 5), 0u);
    DWORD on = 0, value = 0;
    EXPECT_EQ(getVariRec(ctx.get(), &on, &value), 0u);
    EXPECT_EQ(on, 1u);
    EXPECT_EQ(value, 5u);
    DWORD mask = 0;
    hdBurnSpeed(ctx.get(), &mask);
    EXPECT_EQ(mask, 9360u);
    audioMaster(ctx.get(), &mask);
    EXPECT_EQ(mask, 0u);
    ctx->driveType = 101;
    audioMaster(ctx.get(), &mask);
    EXPECT_EQ(mask, 41u);
    EXPECT_EQ(nothingFP(ctx.get()), 0u);

    static DWORD_PTR seen = 0;
    DrvLoopCallback callback = [](DWORD_PTR user) { seen = user; };
    EXPECT_EQ(setLoop(ctx.get(), callback, 0x1234), 0u);
    SffLoopTick(ctx.get());
    EXPECT_EQ(seen, 0x1234u);
    setLoop(ctx.get(), nullptr, 0);
    seen = 0;
    SffLoopTick(ctx.get());  // switched off: nothing is called
    EXPECT_EQ(seen, 0u);
}

}  // namespace

// Start-up and identification: the model table, the alias look-up through phantomdrive,
// the per-drive 6-byte forms, readiness, the settings file, against scripted devices and
// the emulated recorder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "drivers/mmc/tests/row_reach.h"
#include "drivers/mmc/tests/test_support.h"
#include "platform/kernel/module.h"
#include "platform/scsi/sense.h"
#include "testing/recorder/recorder.h"

using namespace mmctest;

namespace {

const scripted::Bytes kTur12 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const scripted::Bytes kTur6 = {0, 0, 0, 0, 0, 0};

// A drive of the given INQUIRY names behind a scripted device that expects the one TEST
// UNIT READY of the start-up.
struct ScriptedDrive {
    ScriptedDrive(const char* vendor, const char* product, bool scsiBus = false) {
        auto info = scripted::ScriptedDevice::DefaultInfo();
        info.vendor = vendor;
        info.product = product;
        device = std::make_shared<scripted::ScriptedDevice>(info);
        transport = std::make_unique<SffDeviceTransport>(device);
        ctx = NewContext(transport.get());
        transport->Attach(&ctx->command, scsiBus);
        // The device layer keeps the names as INQUIRY gives them (blank padded).
        SetIdentity(ctx.get(), vendor, product);
    }
    std::shared_ptr<scripted::ScriptedDevice> device;
    std::unique_ptr<SffDeviceTransport> transport;
    std::unique_ptr<DrvSffContext> ctx;
};

struct TypeCase {
    const char* product;
    DWORD type;
};

TEST(SffIdentify, ProductsTakeTheTypeOfTheirPattern) {
    const TypeCase cases[] = {
        {"MP6200A         ", 0},
        {"CD-R   CDU928E  ", 1},
        {"CD-W512E        ", 28},     // blanks of the pattern take part
        {"CD-RW  CRX220E1 ", 117},
        {"DVD RW AD-5190A ", 160},
        {"DVDRAM GSA-4040B", 137},
        {"BDDVDRW CT10N   ", 152},
        {"DUW1608/ARR2    ", 168},    // firmware suffix behind the pattern
        {"DV-W58EA        ", 151},
        {"DV-W58E         ", 150},
        {"DV-W58E", 169},             // shorter than its pattern's blanks
        {"EMU RECORDER    ", 169},
        {"", 169},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.product);
        ScriptedDrive d("ACME    ", c.product);
        d.device->Expect(kTur12);
        EXPECT_EQ(DrvSFFInit(d.ctx.get()), 0u);
        EXPECT_EQ(d.ctx->driveType, c.type);
        EXPECT_EQ(d.ctx->writeState, 1u);
        if (c.type != kSffUnknownDriveType) {
            EXPECT_STREQ(d.ctx->productId, c.product);
            EXPECT_STREQ(d.ctx->vendorId, "ACME    ");
        } else {
            EXPECT_STREQ(d.ctx->productId, "");
            EXPECT_STREQ(d.ctx->vendorId, "");
        }
        EXPECT_TRUE(d.device->Done()) << d.device->Report();
    }
}

// The rows the table puts in fixed places: the MP6200A first, the eight type-6 writers in rows
// 1 to 8, the "BD-MLT UJ-210S" last; two products stand twice; named recorders by their type.
TEST(SffIdentify, TheTablesFixedRowsAndNamedRecorders) {
    ASSERT_GT(kSffMmc3ModelCount, 9u);
    EXPECT_STREQ(kSffMmc3Models[0].pattern, "MP6200A");
    EXPECT_EQ(kSffMmc3Models[0].driveType, 0u);
    const char* type6[] = {"CD-R/RW MP7040A", "CD-R/RW RW7040A", "CDRW4420a", "CRW9420 "};
    for (size_t i = 1; i <= 8; ++i) EXPECT_EQ(kSffMmc3Models[i].driveType, 6u) << i;
    for (size_t i = 0; i < std::size(type6); ++i) EXPECT_STREQ(kSffMmc3Models[1 + i].pattern, type6[i]);
    EXPECT_STREQ(kSffMmc3Models[kSffMmc3ModelCount - 1].pattern, "BD-MLT UJ-210S");
    EXPECT_EQ(kSffMmc3Models[kSffMmc3ModelCount - 1].driveType, 162u);
    std::map<std::string, int> times;
    for (size_t i = 0; i < kSffMmc3ModelCount; ++i) ++times[kSffMmc3Models[i].pattern];
    for (const auto& [product, n] : times)
        EXPECT_EQ(n, product == "DVDRW420N" || product == "UJDA360" ? 2 : 1) << product;
    const TypeCase named[] = {{"CDRW 5232X      ", 89},  {"DVDRAM GSA-4081B", 152}, {"BD-RW   BDR-101 ", 141},
                              {"DVD-RAM GSA-H30N", 152}, {"DVDRAM GSA-H62N ", 152}, {"DVD RW AD-7585H ", 160},
                              {"CDRW4420a       ", 6},   {"BD-MLT UJ-210S  ", 162}, {"DVDRW420N       ", 103},
                              {"UJDA360         ", 74},  {"BD-MLT SW-5582  ", 162}, {"DVD-RW  DVR-118 ", 160}};
    for (const TypeCase& c : named) EXPECT_EQ(IdentifiedDrive(c.product)->driveType, c.type) << c.product;
}

// Every row of the DVD parameter tables is reached by its own product through the model table.
// Five rows of the main table stand behind an earlier row that begins their product (three
// "UJ-820" rows behind "UJ-820 ", "UJ-820D" and "UJ-820P", the "SW-9588A" behind "SW-9588", the
// second "TS-H653F"), and the second "DVDRW420N" behind the first.
TEST(SffIdentify, EveryDvdParamRowIsReachedByItsOwnProduct) {
    const SffDvdTables& t = SffActiveDvdTables();
    const std::set<std::string> shadowed = {"UJ-820 DVD/CDRW", "UJ-820D DVD/CDRW", "UJ-820P DVD/CDRW",
                                            "DVD-RAM SW-9588A", "DVD+-RW TS-H653F", "DVDRW420N"};
    EXPECT_EQ(ExpectRowsReachedByTheirProducts(t.main, shadowed), 338u - 5u);
    EXPECT_EQ(ExpectRowsReachedByTheirProducts(t.type103, shadowed), 49u - 1u);
}

TEST(SffIdentify, ARebadgedDriveTakesTheRealModelThroughTheAliasTable) {
    struct AliasCase {
        const char* vendor;
        const char* product;
        const char* realVendor;
        const char* realProduct;
        DWORD type;
    };
    const AliasCase cases[] = {
        {"hp      ", "CD-Writer+ 8200 ", "SONY", "CD-RW  CRX120E  ", 16},
        {"        ", "DVDRW 1004IM    ", "DVDRW", "IDE1004         ", 158},
        {"PHILIPS ", "CDD4851 CD-R/RW ", "IDE-CD", "R/RW 12x8x32    ", 50},
        {"hp      ", "DVD RW AD-7561S ", "Optiarc", "DVD RW AD-7560A ", 160},
        {"TEAC    ", "DW-224E-D       ", "TEAC", "DW-224E-V       ", 169},  // real model not in the table
    };
    for (const AliasCase& c : cases) {
        SCOPED_TRACE(c.product);
        ScriptedDrive d(c.vendor, c.product);
        d.device->Expect(kTur12);
        EXPECT_EQ(DrvSFFInit(d.ctx.get()), 0u);
        EXPECT_EQ(d.ctx->driveType, c.type);
        EXPECT_STREQ(d.ctx->vendorId, c.realVendor);
        EXPECT_STREQ(d.ctx->productId, c.realProduct);
        EXPECT_STREQ(d.ctx->command.productIdRaw, c.product);  // the INQUIRY names stay
        EXPECT_STREQ(d.ctx->command.vendorIdRaw, c.vendor);
    }
    // The table's trailing blank takes part: no alias without it.
    ScriptedDrive d("HP      ", "CD-Writer+ 8200");
    d.device->Expect(kTur12);
    DrvSFFInit(d.ctx.get());
    EXPECT_EQ(d.ctx->driveType, kSffUnknownDriveType);
    EXPECT_STREQ(d.ctx->productId, "");
}

TEST(SffIdentify, SixByteFormsAreChosenPerDrive) {
    // Type 137 on a SCSI bus takes 6-byte forms; the same model on a packet bus does not.
    ScriptedDrive scsi("HL-DT-ST", "DVDRAM GSA-4040B", true);
    scsi.device->Expect(kTur6);
    DrvSFFInit(scsi.ctx.get());
    EXPECT_EQ(scsi.ctx->command.sixByteForms, 1u);

    ScriptedDrive packet("HL-DT-ST", "DVDRAM GSA-4040B", false);
    packet.device->Expect(kTur12);
    DrvSFFInit(packet.ctx.get());
    EXPECT_EQ(packet.ctx->command.sixByteForms, 0u);

    // A second drive opened later does not change the first one's forms.
    ScriptedDrive other("ACME    ", "EMU RECORDER    ", true);
    other.device->Expect(kTur12);
    DrvSFFInit(other.ctx.get());
    scsi.device->Expect(kTur6);
    EXPECT_EQ(DrvSFFReady(scsi.ctx.get()), 0u);
    EXPECT_TRUE(scsi.device->Done()) << scsi.device->Report();
    EXPECT_TRUE(packet.device->Done()) << packet.device->Report();
    EXPECT_TRUE(other.device->Done()) << other.device->Report();
}

TEST(SffIdentify, ReadyTriesTwiceAndReportsTheLastAnswer) {
    ScriptedDrive d("ACME    ", "EMU RECORDER    ");
    d.device->Expect(kTur12).Sense(0x06, 0x28, 0x00);
    d.device->Expect(kTur12);
    EXPECT_EQ(DrvSFFReady(d.ctx.get()), 0u);

    d.device->Expect(kTur12).Sense(0x02, 0x3A, 0x00).Times(2);
    EXPECT_EQ(DrvSFFReady(d.ctx.get()), kSffErrCheckCondition);
    EXPECT_EQ(plat::scsi::SenseKey(d.ctx->command.senseBuffer), 0x02);
    EXPECT_EQ(plat::scsi::SenseAsc(d.ctx->command.senseBuffer), 0x3A);

    d.device->Expect(kTur12).Host(plat::scsi::HostStatus::Timeout).Times(2);
    EXPECT_EQ(DrvSFFReady(d.ctx.get()), kSffErrHostAdapter);
    EXPECT_EQ(d.ctx->command.adapterStatus, static_cast<DWORD>(kSffHaCommandTimeout));
    EXPECT_TRUE(d.device->Done()) << d.device->Report();
}

TEST(SffIdentify, InitAndReadyAgainstTheEmulatedRecorder) {
    auto drive = std::make_shared<emurec::Drive>();
    auto device = emurec::MakeDevice(drive, emurec::InfoFor(*drive, "emu0"));
    SffDeviceTransport transport(device);
    auto ctx = NewContext(&transport);
    transport.Attach(&ctx->command, false);

    EXPECT_EQ(DrvSFFInit(ctx.get()), 0u);  // no medium: still initialises
    EXPECT_EQ(ctx->driveType, kSffUnknownDriveType);
    EXPECT_EQ(DrvSFFReady(ctx.get()), kSffErrCheckCondition);
    EXPECT_EQ(plat::scsi::SenseAsc(ctx->command.senseBuffer), 0x3A);

    drive->LoadBlank(emurec::MediumKind::DvdPlusR);
    EXPECT_EQ(DrvSFFReady(ctx.get()), 0u);
    auto log = drive->Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().cdb.size(), 12u);  // packet forms on a packet bus
}

TEST(SffIdentify, ModelTableGivesEachCodeOnceAndNoConflictingPrefixes) {
    std::set<DWORD> codes;
    for (size_t i = 0; i < kSffMmc3ModelCount; ++i) {
        const SffCdModelRow& a = kSffMmc3Models[i];
        EXPECT_LE(std::strlen(a.pattern), 16u) << a.pattern;
        EXPECT_LE(a.driveType, 168u);
        codes.insert(a.driveType);
        for (size_t j = 0; j < kSffMmc3ModelCount; ++j) {
            const SffCdModelRow& b = kSffMmc3Models[j];
            if (i != j && a.driveType != b.driveType) {
                EXPECT_NE(std::strncmp(a.pattern, b.pattern, std::strlen(a.pattern)), 0)
                    << a.pattern << " begins " << b.pattern;
            }
        }
    }
    EXPECT_EQ(codes.size(), 166u);
    EXPECT_EQ(codes.count(27) + codes.count(35) + codes.count(149), 0u);
}

TEST(SffIdentify, DvdRamQuirkBits) {
    const struct {
        DWORD type;
        const char* product;
        DWORD value;
    } cases[] = {
        {134, "DVD-RAM UJ870BJ ", 4}, {134, "DVD-RAM UJ-815  ", 0}, {146, "iHAS122   8     ", 1},
        {146, "iHAS122   9     ", 0}, {152, "DVDRAM GH22NS40 ", 16}, {160, "DVD RW AD-7590A ", 1},
        {162, "DVD-RAM SW-9590 ", 4}, {164, "DV-W28SS-V      ", 1}, {166, "CD/DVDW TS-H653F", 16},
        {166, "CDDVDW TS-H653R ", 16}, {166, "CDDVDW TS-H652M ", 0}, {40, "DVD RW AD-5200A ", 0},
        {162, "SHORT", 0},
    };
    for (const auto& c : cases) {
        auto ctx = NewContext(nullptr);
        ctx->driveType = c.type;
        std::strcpy(ctx->productId, c.product);
        EXPECT_EQ(SffDvdRamQuirk(ctx.get()), c.value) << c.product;
    }
}

// Module paths come back in the Windows form of the C: drive ("C:\\dir\\file").
std::string NativePath(std::string path) {
    if (path.size() >= 2 && path[1] == ':') path.erase(0, 2);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

TEST(SffIdentify, SettingsFileBesideTheModule) {
    // A copy of a module in a folder of its own holds the settings file beside it.
    namespace fs = std::filesystem;
    fs::path folder = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / "host";
    fs::create_directories(folder);
    HMODULE self = LoadLibraryA("phantomdrive.drv");
    ASSERT_NE(self, nullptr);
    char original[MAX_PATH];
    GetModuleFileNameA(self, original, MAX_PATH);
    fs::copy_file(NativePath(original), folder / "hostcopy.drv", fs::copy_options::overwrite_existing);
    FreeLibrary(self);
    HMODULE host = LoadLibraryA((folder / "hostcopy.drv").string().c_str());
    ASSERT_NE(host, nullptr);

    char path[MAX_PATH] = {};
    SffGetIniPath(host, path);
    EXPECT_EQ(NativePath(path), (folder / "").string()) << path;
    EXPECT_EQ(SffReadIniInt(host, "NonUsePoweRec"), 0);  // no file

    std::ofstream(folder / "REVORIVE9.INI") << "[General]\nOther=5\n";
    EXPECT_EQ(SffReadIniInt(host, "NonUsePoweRec"), 0);  // no key
    std::ofstream(folder / "REVORIVE9.INI") << "[General]\nNonUsePoweRec=1\n";
    EXPECT_EQ(SffReadIniInt(host, "NonUsePoweRec"), 1);
    FreeLibrary(host);
}

}  // namespace

namespace {

TEST(SffIdentify, HostSettingsAreReadBesideTheHostProgram) {
    // The settings file beside the program that loaded the driver, not beside the driver.
    namespace fs = std::filesystem;
    char program[MAX_PATH] = {};
    ASSERT_NE(GetModuleFileNameA(nullptr, program, MAX_PATH), 0u);
    const fs::path ini = fs::path(NativePath(program)).parent_path() / "REVORIVE9.INI";
    std::string kept;
    const bool existed = fs::exists(ini);
    if (existed) {
        std::ifstream in(ini);
        kept.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(ini) << "[General]\nNonUsePoweRec=1\n";
    const int on = SffReadHostIniInt("NonUsePoweRec");
    if (existed)
        std::ofstream(ini) << kept;
    else
        fs::remove(ini);
    EXPECT_EQ(on, 1);
}

}  // namespace

// The driver registry and the driver proxy: drivers accepted and refused by their marker,
// model rows read from their string tables, alias rows and the generic row; binding by
// ordinal, missing operations, the first-error cache and the write sets; a drive on the
// emulated recorder matched to the real MMC driver and started through the proxy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "burnengine/api/handle.h"
#include "burnengine/api/lasterror.h"
#include "burnengine/api/qkapi.h"
#include "burnengine/drive/drivedevice.h"
#include "burnengine/drive/driverproxy.h"
#include "burnengine/drive/driverregistry.h"
#include "testing/test_support.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"

namespace fs = std::filesystem;

namespace {

// A drivers' folder holding copies of chosen fake drivers.
class DriverFolder : public ::testing::Test {
protected:
    // The folder is wiped before use as well as after, so drivers left by an interrupted run
    // cannot add rows to the next test's table.
    void SetUp() override {
        folder_ = TestRoot() + "/drivers";
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    // An empty second name keeps the file's own name. Copying over an existing file is allowed, so
    // a test may replace a driver it has already added.
    void Add(const std::string& name, const std::string& as = "") {
        fs::copy_file(std::string(FAKE_DRIVER_FOLDER) + "/" + name, folder_ + "/" + (as.empty() ? name : as),
                      fs::copy_options::overwrite_existing);
    }
    // The trailing backslash matters: the expected driver paths are built by appending a bare file
    // name to this string.
    std::string WinFolder() const { return WinPath(folder_) + "\\"; }
    // Call this before EnumerateDrivers, which scans the folder set here.
    void Configure(CDriverRegistry& registry) { registry.SetLibraryFolder(WinFolder()); }

    std::string folder_;
};

// The marker exists twice, as string 1 of the library's resources and as a constant in the code.
// Both must stay equal, since the registry's marker is compared with the same constant.
TEST(LibraryStrings, MarkerIsTheDriversOwn) {
    char text[256] = {};
    ASSERT_GT(LoadStringA(LibraryModule(), 1, text, sizeof(text)), 0);
    EXPECT_STREQ(text, SFF_GENERATION_MARKER);
    CDriverRegistry registry(LibraryModule(), FALSE);
    EXPECT_EQ(registry.Marker(), SFF_GENERATION_MARKER);
}

// Runs once for a recorder registry and once for a reader registry: with no driver to find, both
// end up with the same single generic row.
TEST_F(DriverFolder, EmptyFolderHoldsTheGenericModelAlone) {
    for (BOOL reading : {FALSE, TRUE}) {
        CDriverRegistry registry(LibraryModule(), reading);
        Configure(registry);
        ASSERT_EQ(registry.EnumerateDrivers(), 0u);
        ASSERT_EQ(registry.ModelCount(), 1u) << reading;
        DriveModelRecord model;
        ASSERT_EQ(registry.GetModel(1, &model), 0u);
        EXPECT_EQ(model.caps3, 0x400);
        // The generic row's path is put together from the folder and a fixed name. The folder is
        // empty here, so the row does not depend on that file being present.
        EXPECT_EQ(std::string(model.driverPath), WinFolder() + "mmccommon.drv");
        EXPECT_EQ(model.vendor[0], '\0');
        // Model numbers start at 1, so with one model both 0 and 2 are out of range. The array
        // returned by Models(), used further down, starts at 0 instead.
        EXPECT_EQ(registry.GetModel(0, &model), kErrRegistryRange);
        EXPECT_EQ(registry.GetModel(2, &model), kErrRegistryRange);
    }
}

// Each file is loaded by name into a recorder and a reader registry, because the same driver may
// suit one mode and be refused in the other. The last part checks that a folder scan comes to the
// same choice.
TEST_F(DriverFolder, DriversAcceptedAndRefusedByMarkerAndMode) {
    for (const char* name : {"good.drv", "shortmarker.drv", "foreign.drv", "entrytwo.drv", "reading.drv"}) Add(name);
    // A file that is no shared object must fail with the load error, as a missing file does, and
    // not with the marker refusal.
    WriteText(folder_ + "/broken.drv", "not a shared object");
    struct Case {
        const char* file;
        DWORD recorder;
        DWORD reader;
    };
    const Case cases[] = {
        {"good.drv", 0, kErrDriverRejected},         // marker with a tail; model rows present
        {"shortmarker.drv", kErrDriverRejected, kErrDriverRejected},
        {"foreign.drv", kErrDriverRejected, kErrDriverRejected},
        {"entrytwo.drv", kErrDriverRejected, kErrDriverRejected},
        {"reading.drv", kErrDriverRejected, 0},      // no model rows: a reading driver
        {"broken.drv", kErrDriverLoad, kErrDriverLoad},
        {"missing.drv", kErrDriverLoad, kErrDriverLoad},
    };
    for (const Case& c : cases) {
        CDriverRegistry recorder(LibraryModule(), FALSE), reader(LibraryModule(), TRUE);
        Configure(recorder);
        Configure(reader);
        fs::remove(folder_ + "/phantomdrive.drv");
        ASSERT_EQ(recorder.EnumerateDrivers(), 0u);
        ASSERT_EQ(reader.EnumerateDrivers(), 0u);
        // The scan has already taken in whatever the folder offers, good.drv included, so only the
        // growth after this point is measured. For good.drv the recorder goes from 3 rows to 5:
        // loading a driver again adds its rows again.
        const DWORD before = recorder.ModelCount(), beforeReader = reader.ModelCount();
        EXPECT_EQ(recorder.LoadDriverModels(c.file), c.recorder) << c.file;
        EXPECT_EQ(reader.LoadDriverModels(c.file), c.reader) << c.file;
        // An accepted driver adds its two model rows to a recorder registry but one row to a
        // reader registry; a refused one adds nothing, so no half-loaded rows may remain.
        EXPECT_EQ(recorder.ModelCount() - before, c.recorder == 0 ? 2u : 0u) << c.file;
        EXPECT_EQ(reader.ModelCount() - beforeReader, c.reader == 0 ? 1u : 0u) << c.file;
    }
    // The whole scan: the recorder keeps the good driver's rows and the generic row; the
    // reader keeps the reading driver (its record only a path) and the generic row.
    CDriverRegistry reader(LibraryModule(), TRUE);
    Configure(reader);
    ASSERT_EQ(reader.EnumerateDrivers(), 0u);
    ASSERT_EQ(reader.ModelCount(), 2u);
    // Driver rows come before the generic row, which is why index 0 is the reading driver and
    // index 1 the generic model.
    EXPECT_EQ(std::string(reader.Models()[0].driverPath), WinFolder() + "reading.drv");
    EXPECT_EQ(reader.Models()[0].driverClass, 0);
    EXPECT_EQ(reader.Models()[1].caps3, 0x400);
}

// Four rows are expected: two from good.drv, one alias from phantomdrive.drv and the generic one.
// The refused foreign.drv leaves no trace and does not stop the scan.
TEST_F(DriverFolder, ModelTableHoldsDriverAliasAndGenericRowsInOrder) {
    Add("good.drv");
    Add("foreign.drv");
    Add("phantomdrive.drv");
    CDriverRegistry registry(LibraryModule(), FALSE);
    Configure(registry);
    ASSERT_EQ(registry.EnumerateDrivers(), 0u);
    ASSERT_EQ(registry.ModelCount(), 4u);
    const DriveModelRecord* m = registry.Models();
    const std::string goodPath = WinFolder() + "good.drv";

    EXPECT_EQ(std::string(m[0].driverPath), goodPath);
    EXPECT_STREQ(m[0].vendor, "FAKEVEND");
    EXPECT_STREQ(m[0].product, "FAKE WRITER ONE");
    EXPECT_EQ(m[0].caps1, 12);
    EXPECT_EQ(m[0].caps2, 34);
    EXPECT_EQ(m[0].caps3, 16);
    EXPECT_EQ(m[0].caps4, 0);
    EXPECT_STREQ(m[0].media, "CD-R/RW");
    EXPECT_EQ(m[0].driverClass, 1);
    // Second row: names cut to 8 and 16 characters, a word that is no number reads 0, the
    // extra media text joins within 47 characters.
    EXPECT_STREQ(m[1].vendor, "FAKEVEND");
    // The cut falls after the 16th character, which is the space behind "TWO"; it is kept, not
    // trimmed.
    EXPECT_STREQ(m[1].product, "FAKE WRITER TWO ");
    EXPECT_EQ(m[1].caps1, 0);
    EXPECT_EQ(m[1].caps3, 1024);
    // The text is 40 digits and 7 letters, exactly the 47 characters that fit.
    EXPECT_EQ(std::string(m[1].media), "0123456789012345678901234567890123456789ABCDEFG");
    // The alias row from phantomdrive, then the generic row.
    EXPECT_STREQ(m[2].vendor, "REBADGE");
    EXPECT_STREQ(m[2].product, "ALIAS WRITER");
    // An alias row has its own vendor and product names but carries the path of good.drv, so a
    // rebadged drive is run by the driver already in the table.
    EXPECT_EQ(std::string(m[2].driverPath), goodPath);
    // The fourth word tells the rows apart: 1 here, 0 in the first row, which good.drv supplied
    // itself.
    EXPECT_EQ(m[2].caps4, 1);
    EXPECT_EQ(m[3].caps3, 0x400);
    EXPECT_EQ(std::string(m[3].driverPath), WinFolder() + "mmccommon.drv");
}

// A VLPROOF.INI in the drivers' folder takes the place of the scan in a recorder registry:
// good.drv lies beside it and yet gives no row, and no generic row is added either.
TEST_F(DriverFolder, ProofListReplacesTheDrivers) {
    Add("good.drv");
    WriteText(folder_ + "/VLPROOF.INI",
              "[BURN-PROOF]\nNumDev=2\nType0=1\nVender0=PROOFVENDOR\nProduct0=PROOF PRODUCT NAME LONG\n"
              "Vender1=PV\nProduct1=SECOND\n");
    CDriverRegistry registry(LibraryModule(), FALSE);
    Configure(registry);
    ASSERT_EQ(registry.EnumerateDrivers(), 0u);
    ASSERT_EQ(registry.ModelCount(), 2u);
    // Type0=1 selects VLSCSI.DLL. The second entry has no Type1 key and falls to VLATAPI.DLL.
    EXPECT_EQ(std::string(registry.Models()[0].driverPath), WinFolder() + "VLSCSI.DLL");
    // The names are cut as driver rows are: "PROOFVENDOR" to 8 characters, the product to 16.
    EXPECT_STREQ(registry.Models()[0].vendor, "PROOFVEN");
    EXPECT_STREQ(registry.Models()[0].product, "PROOF PRODUCT NA");
    EXPECT_EQ(std::string(registry.Models()[1].driverPath), WinFolder() + "VLATAPI.DLL");

    // A list that names no device still counts as a list, so the table stays empty instead of
    // falling back to the scan.
    WriteText(folder_ + "/VLPROOF.INI", "[BURN-PROOF]\nNumDev=0\n");
    CDriverRegistry empty(LibraryModule(), FALSE);
    Configure(empty);
    ASSERT_EQ(empty.EnumerateDrivers(), 0u);
    EXPECT_EQ(empty.ModelCount(), 0u) << "no scan, no generic row";

    // The reader registry never reads it.
    CDriverRegistry reader(LibraryModule(), TRUE);
    Configure(reader);
    ASSERT_EQ(reader.EnumerateDrivers(), 0u);
    // The one row is the generic model: the list is ignored, and good.drv is refused because it
    // has model rows.
    EXPECT_EQ(reader.ModelCount(), 1u);
}

// Fills the table by loading the same driver repeatedly, which works because repeated rows are not
// filtered out.
TEST_F(DriverFolder, FullTableRefusesMoreDrivers) {
    Add("good.drv");
    CDriverRegistry registry(LibraryModule(), FALSE);
    Configure(registry);
    ASSERT_EQ(registry.EnumerateDrivers(), 0u);
    // The break ends the loop at the first refusal; without it a load that adds nothing would keep
    // the loop running forever. The count checked afterwards must be the exact limit.
    while (registry.ModelCount() < kMaxDriveModels)
        if (registry.LoadDriverModels("good.drv") != 0) break;
    EXPECT_EQ(registry.ModelCount(), kMaxDriveModels);
    EXPECT_EQ(registry.LoadDriverModels("good.drv"), kErrRegistryRange);
}

// ---- The proxy over a fake driver ------------------------------------------------------------

class BoundProxy : public DriverFolder {
protected:
    // Binds model 1, the first row of good.drv. Enumeration has to come first, since the model
    // number refers to the table it builds. A failed assertion here keeps the test body from
    // running with a null proxy.
    void SetUp() override {
        DriverFolder::SetUp();
        Add("good.drv");
        registry_ = new CDriverRegistry(LibraryModule(), FALSE);
        Configure(*registry_);
        ASSERT_EQ(registry_->EnumerateDrivers(), 0u);
        ASSERT_EQ(registry_->BindDriver(1), 0u);
        proxy_ = registry_->Proxy();
    }
    // The registry is deleted while the driver file it was bound to still exists; the folder goes
    // afterwards.
    void TearDown() override {
        delete registry_;
        DriverFolder::TearDown();
    }
    CDriverRegistry* registry_ = nullptr;
    // Borrowed from registry_ and not deleted by the fixture, so it must not be used once the
    // registry is gone.
    CDriverProxy* proxy_ = nullptr;
};

// The fake driver exports only some operations. What the proxy answers for a missing one depends
// on the operation, so a caller cannot take 1501 as the sole sign of absence.
TEST_F(BoundProxy, BindingByOrdinalAndMissingOperations) {
    EXPECT_EQ(registry_->BoundModel(), 1u);
    EXPECT_EQ(proxy_->Context()->messageModule, proxy_->Module());
    EXPECT_EQ(proxy_->Init(), 0);
    EXPECT_EQ(proxy_->Context()->writeState, 1u) << "the driver saw the proxy's context";
    // Starts at a nonzero value so that the 0 read back below shows that an output was really
    // cleared.
    DWORD value = 77;
    // Missing operations by rule: 1501 for most, 0 for the optional queries, 1 and 100 for
    // two, and the single output cleared for the four zeroing ones.
    EXPECT_EQ(proxy_->GetNumTrack(&value), kErrNotSupported);
    EXPECT_EQ(proxy_->GetCapacity(&value), 0);
    EXPECT_EQ(proxy_->GetCSS(), 0);
    EXPECT_EQ(proxy_->IsSupportCdrwUS(), 1);
    // Call reaches an operation by its ordinal alone; ordinal 31 is the one whose missing answer
    // is 100.
    EXPECT_EQ(proxy_->Call(31), 100);
    EXPECT_EQ(proxy_->GetDLSep(&value), 0);
    EXPECT_EQ(value, 0u);
    char message[512] = "", advice[512] = "";
    EXPECT_EQ(proxy_->GetErrMsgStr(message, advice), kErrNotSupported);
    // Operations once called without a test of their entry answer 1501 as well.
    for (int ordinal : {58, 62, 67, 75, 84, 86, 88}) EXPECT_EQ(proxy_->Call(ordinal), kErrNotSupported) << ordinal;
    DriverErrorCache cache;
    proxy_->GetCachedError(&cache);
    EXPECT_EQ(cache.cached, 0) << "a missing ordinal is answered before anything is recorded";
}

TEST_F(BoundProxy, DriveInfoFlagsFromTheDriverRecord) {
    QKLibHandle* handle = nullptr;
    ASSERT_TRUE(QKOpen(&handle));
    // The test's own registry stands in for the handle's writer registry.
    CDriverRegistry* own = handle->writerRegistry;
    // The handle is pointed at the fixture's registry and proxy, so the exported function reads
    // the fake driver's record without any drive having been searched for or selected.
    handle->writerRegistry = registry_;
    handle->writer = proxy_;
    QKDriveInfoEx info;
    // The fill pattern shows up any field the call leaves unwritten; the checks for 0 below would
    // then read 0xAB bytes.
    std::memset(&info, 0xAB, sizeof(info));
    ASSERT_TRUE(QKGetDriveInfoEx(handle, &info));
    // A: 0x8 -> 0x2, 0x40000 -> 0x20000, 0x80000 with C 0x4 -> 0x80000; B 0x800000 -> 0x400;
    // the model's word 3 lacks 0x2 -> 0x10000000; 0x3C0 always.
    EXPECT_EQ(info.info.flags, 0x100A07C2u);
    EXPECT_EQ(info.extended, 0u) << "word D (0x30) has neither 0x4 nor 0x8; no caller bytes left";
    EXPECT_EQ(info.info.inquiry.vendor[0], 0) << "no device entry";
    // The fixture's pointers must be out of the handle before it is closed, because TearDown
    // deletes registry_ itself.
    handle->writerRegistry = own;
    handle->writer = nullptr;
    QKClose(handle);
}

// The cache keeps the first failure, not the latest: Eject returns 2002 to its caller, but the
// cache still describes the 2001 from Ready. After ClearLastError the next failure is recorded
// again.
TEST_F(BoundProxy, FirstErrorStaysUntilCleared) {
    proxy_->ClearLastError();
    EXPECT_EQ(proxy_->Init(), 0);
    DriverErrorCache cache;
    proxy_->GetCachedError(&cache);
    EXPECT_EQ(cache.cached, 0) << "a success leaves the cache alone";
    EXPECT_EQ(proxy_->Ready(), 2001);
    EXPECT_EQ(proxy_->Eject(), 2002);
    proxy_->GetCachedError(&cache);
    EXPECT_EQ(cache.code, 2001u);
    EXPECT_EQ(cache.asc, 0x3A);
    EXPECT_EQ(cache.ascq, 1);
    EXPECT_EQ(cache.senseKey, 2);
    EXPECT_EQ(cache.opcode, 0x00);
    EXPECT_EQ(cache.errorClass, 0x3E) << "masked";
    EXPECT_EQ(cache.senseValid, 1);
    // The sense key goes above bit 16, ASC into bits 8 to 15 and ASCQ into the low byte: 2, 3Ah
    // and 1 give 0x00023A01.
    EXPECT_EQ(PackSense(cache), 0x0002'3A01u);
    proxy_->ClearLastError();
    EXPECT_EQ(proxy_->Eject(), 2002);
    proxy_->GetCachedError(&cache);
    EXPECT_EQ(cache.code, 2002u);
    // 1Bh is the SCSI START STOP UNIT command, which ejects the medium, so this entry comes from
    // Eject and not from the earlier Ready, whose opcode was 00h.
    EXPECT_EQ(cache.opcode, 0x1B);
    EXPECT_EQ(cache.asc, 0x53);
}

// The write mode picks the set of write operations that StartSession and its like go to. The fake
// driver's sets differ on purpose: StartSession gives 0 in mode 1, 2003 in mode 0 and is missing
// in mode 2, so the answer tells which set is active.
TEST_F(BoundProxy, WriteSetsFollowTheWriteMethod) {
    SffWriteDescription params = {};
    EXPECT_EQ(proxy_->StartSession(), kErrNotSupported) << "no set before SetWriteParams";
    params.writeMode = 1;
    EXPECT_EQ(proxy_->SetWriteParams(params, nullptr), 0);
    EXPECT_EQ(proxy_->StartSession(), 0);
    EXPECT_EQ(proxy_->WriteNewTrack(), kErrNotSupported);
    params.writeMode = 0;
    EXPECT_EQ(proxy_->SetWriteParams(params, nullptr), 0);
    EXPECT_EQ(proxy_->StartSession(), 2003);
    params.writeMode = 2;
    EXPECT_EQ(proxy_->SetWriteParams(params, nullptr), 0);
    EXPECT_EQ(proxy_->StartSession(), kErrNotSupported);
    // Mode 1 is set again before the bad value: mode 2 would answer 1501, so the 0 at the end can
    // only mean that set 1 survived the refused call.
    params.writeMode = 1;
    proxy_->SetWriteParams(params, nullptr);
    params.writeMode = 7;
    EXPECT_EQ(proxy_->SetWriteParams(params, nullptr), kErrBadWriteMethod);
    EXPECT_EQ(proxy_->StartSession(), 0) << "the set stays as it was";
}

TEST_F(BoundProxy, DevicelessSelectionAnswersNotSupported) {
    CDriverProxy* proxy = nullptr;
    ASSERT_EQ(registry_->SelectDevice(5, &proxy), 0u);
    ASSERT_EQ(proxy, proxy_);
    EXPECT_EQ(registry_->SelectedNumber(), 5u);
    // With no device behind it, the number itself is stored as the adapter, and 255 is stored as
    // the target.
    EXPECT_EQ(proxy->Context()->command.adapter, 5);
    EXPECT_EQ(proxy->Context()->command.target, 255);
    EXPECT_EQ(proxy->Ready(), kErrNotSupported);
    EXPECT_EQ(proxy->Init(), kErrNotSupported);
    BYTE record[64];
    std::memset(record, 0xCC, sizeof(record));
    // This query is the exception: it answers 0 and fills in a fixed record. The buffer is filled
    // with CCh first, so a zero first byte shows that it was written.
    EXPECT_EQ(proxy->GetDriveInfo3(record), 0);
    DWORD a, b, c;
    // The capability words lie at byte offsets 44, 48 and 52. They are copied out because a BYTE
    // array need not be aligned for a DWORD.
    std::memcpy(&a, record + 44, 4);
    std::memcpy(&b, record + 48, 4);
    std::memcpy(&c, record + 52, 4);
    EXPECT_EQ(a, 1058u);
    EXPECT_EQ(b, 0x400800u);
    EXPECT_EQ(c, 0x100000u);
    EXPECT_EQ(record[0], 0);
    // The helpers read the fixed record: no DVD read (bit 18 clear), no drive verify.
    CDriveDevice device;
    EXPECT_FALSE(device.SupportsDvdRead(proxy));
    EXPECT_FALSE(device.SupportsWriteVerify(proxy));
}

// The counterpart of the previous test: with the driver still bound, the helpers see its own
// records and report DVD and BD support.
TEST_F(BoundProxy, HelpersReadTheDriverRecords) {
    CDriveDevice device;
    CDvdRamDriver bd;
    EXPECT_TRUE(device.SupportsDvdRead(proxy_));
    EXPECT_TRUE(device.SupportsDvdWrite(proxy_));
    EXPECT_FALSE(device.IsDvdMedium(proxy_)) << "the driver has no IsDVD";
    EXPECT_TRUE(bd.SupportsBdRead(proxy_));
    EXPECT_TRUE(bd.SupportsBdWrite(proxy_));
    EXPECT_FALSE(bd.SupportsBdOption(proxy_));
    EXPECT_TRUE(device.CanWriteDvd(3, proxy_, FALSE));
    EXPECT_FALSE(device.CanWriteDvd(1, proxy_, TRUE));
    // The layout questions answer TRUE when the medium is not of the kind asked about; here
    // neither a DVD medium nor a BD profile can be established.
    EXPECT_TRUE(device.IsSingleTrackLayout(5, 0, proxy_)) << "no DVD medium";
    EXPECT_TRUE(bd.IsSingleTrackBdLayout(5, 7, proxy_)) << "no BD profile";
    EXPECT_FALSE(device.IsDvdRam26(proxy_));
    EXPECT_EQ(device.IsDvdRamDriverInstalled(), 0u);
}

// One device object is used throughout while the file beneath it changes, so the getters have to
// read RAMCHECK.INI anew and not keep an earlier value.
TEST(RamCheckSettings, DefaultsAndLimits) {
    const std::string host = TestRoot() + "/ramhost";
    fs::create_directories(host);
    CDriveDevice device;
    device.SetHostFolder(WinPath(host) + "\\");
    EXPECT_EQ(device.GetRamCheckLength(), 16u);
    EXPECT_EQ(device.GetRamCheckTimes(), 4u);
    EXPECT_EQ(device.GetRamCheckPercent(), 1u);
    std::string path;
    DWORD blocks = 9;
    // With no data file the result is 0 blocks, not an error of its own.
    EXPECT_EQ(device.GetRamCheckDataBlocks(&path, &blocks), 0u);
    WriteText(host + "/RAMCHECK.INI", "[RamCheck]\nRamCheck_Len=32\nRamCheck_Percents=150\n");
    EXPECT_EQ(device.GetRamCheckLength(), 32u);
    // A percentage above the limit is dropped in favour of the default 1, not cut down to 100. The
    // next check shows that 100 itself is accepted.
    EXPECT_EQ(device.GetRamCheckPercent(), 1u);
    WriteText(host + "/RAMCHECK.INI", "[RamCheck]\nRamCheck_Percents=100\n");
    EXPECT_EQ(device.GetRamCheckPercent(), 100u);
    // 2048 * 3 + 100 = 6244 bytes hold three whole blocks; the last 100 bytes do not count. The
    // temporary stream closes at the end of this statement, so the data is on disk before it is
    // measured.
    std::ofstream(host + "/RAMCHECK.DAT", std::ios::binary) << std::string(2048 * 3 + 100, 'x');
    EXPECT_EQ(device.GetRamCheckDataBlocks(&path, &blocks), 3u);
    EXPECT_EQ(blocks, 3u);
    fs::remove_all(host);
}

// ---- The real MMC driver against the emulated recorder ----------------------------------------

#ifdef MMCDRIVE3_PLUGIN
class RecorderMatch : public DriverFolder {
protected:
    // Sets up two emulated drives, a reader as E and a recorder as F. The recorder's names match a
    // model row of the MMC driver and the reader's match none, so a search has exactly one drive
    // to find.
    void SetUp() override {
        DriverFolder::SetUp();
        fs::copy_file(MMCDRIVE3_PLUGIN, folder_ + "/mmcdrive3.drv");
        const std::string root = TestRoot();
        host_ = root + "/host";
        WriteText(host_ + "/REVORIVE9.INI", "[General]\nUseCDRVLDRV=1\n");
        // Unit attention is switched off so that the first readiness check reports the missing
        // medium, not a pending attention condition.
        WriteText(root + "/emu/recorders.ini",
                  "[device emu0]\nvendor = READER\nproduct = SATA READER\nbus = sata\nwrites = none\n"
                  "unit_attention = no\n"
                  "[device emu1]\nvendor = Optiarc\nproduct = DVD RW AD-5910A\nbus = atapi\nmedium = none\n"
                  "unit_attention = no\n");
        WriteText(root + "/scsi.ini", "[Options]\nLinuxDevices=0\n[Providers]\nemu=" EMURECORDER_PLUGIN "|" + root +
                                          "/emu/recorders.ini\n");
        WriteText(root + "/drives.ini", "[Drives]\nE=device:emu:emu0\nF=device:emu:emu1\n");
    }
    // The two settings files lie in the test root, outside the folder the base class removes, and
    // would otherwise redirect drives in later tests. The error_code forms do not throw if a file
    // is already gone.
    void TearDown() override {
        std::error_code ec;
        fs::remove(TestRoot() + "/drives.ini", ec);
        fs::remove(TestRoot() + "/scsi.ini", ec);
        fs::remove_all(host_, ec);
        DriverFolder::TearDown();
    }
    std::string host_;
};

// Follows a drive through the whole chain: the model table is built first, the search matches
// devices against it, and the selection binds the matched model's driver.
TEST_F(RecorderMatch, DriveMatchedToItsModelAndStartedThroughTheProxy) {
    CDriverRegistry registry(LibraryModule(), FALSE);
    Configure(registry);
    ASSERT_EQ(registry.SetHostFolder(WinPath(host_) + "\\"), 0u);
    ASSERT_EQ(registry.EnumerateDrivers(), 0u);
    ASSERT_EQ(registry.ModelCount(), 3u) << "two records of the MMC driver and the generic one";
    EXPECT_STREQ(registry.Models()[0].product, "DVD RW AD-5910A");
    EXPECT_STREQ(registry.Models()[1].product, "BD-CMB UJ-110");

    ASSERT_EQ(registry.SearchDevices(0, 0xFFFF, nullptr), 1u) << "only the recorder has a model";
    // Found drives and models are separate one-based lists; here drive 1 happens to match model 1.
    EXPECT_EQ(registry.MatchedModel(1), 1u);
    QKDriveEntry entry;
    ASSERT_EQ(registry.GetEntry(1, &entry), 0u);
    // Only the 15 characters of the name are compared, which leaves out whatever fills the rest of
    // the field.
    EXPECT_EQ(std::string(entry.product, 15), "DVD RW AD-5910A");

    CDriverProxy* proxy = nullptr;
    ASSERT_EQ(registry.SelectDevice(1, &proxy), 0u);
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(registry.BoundModel(), 1u);
    EXPECT_EQ(registry.SelectedNumber(), 1u);
    EXPECT_EQ(proxy->Context()->writeState, 1u) << "DrvSFFInit ran";
    // The command block's sense pointer has to lead to the buffer in the same context, or sense
    // data would not arrive where the proxy's context holds it.
    EXPECT_EQ(proxy->Context()->command.senseData, proxy->Context()->command.senseBuffer);
    DriverErrorCache cache;
    proxy->GetCachedError(&cache);
    EXPECT_EQ(cache.cached, 0) << "cleared after the selection";

    // No medium: the driver's readiness answer fails with sense 2/3Ah, kept in the cache.
    EXPECT_NE(proxy->Ready(), 0);
    proxy->GetCachedError(&cache);
    EXPECT_EQ(cache.cached, 1);
    EXPECT_EQ(cache.senseKey, 2);
    EXPECT_EQ(cache.asc, 0x3A);
}

// The same drive seen through the exported functions, working on the handle's own writer registry
// after it has been pointed at the test's folders.
TEST_F(RecorderMatch, ExportsSelectAndDescribeTheDrive) {
    QKLibHandle* handle = nullptr;
    ASSERT_TRUE(QKOpen(&handle));
    CDriverRegistry* registry = handle->writerRegistry;
    Configure(*registry);
    ASSERT_EQ(registry->SetHostFolder(WinPath(host_) + "\\"), 0u);
    ASSERT_EQ(registry->EnumerateDrivers(), 0u);
    ASSERT_EQ(registry->SetHostFolder(WinPath(host_) + "\\"), 0u);
    ASSERT_EQ(registry->SearchDevices(0, 0xFFFF, nullptr), 1u);

    DWORD count = 0;
    ASSERT_TRUE(QKGetDriveCount(handle, &count));
    EXPECT_EQ(count, 1u);
    QKDriveInfo info;
    EXPECT_FALSE(QKGetDriveInfo(handle, &info)) << "no drive selected";
    EXPECT_EQ(GetLibLastError(), 2u);
    ASSERT_TRUE(QKSelectDrive(handle, 1));
    DWORD selected = 0;
    ASSERT_TRUE(QKGetSelectDriveNo(handle, &selected));
    EXPECT_EQ(selected, 1u);

    QKDriveInq inquiry;
    ASSERT_TRUE(QKGetDriveInq(handle, 1, &inquiry));
    // The inquiry keeps the vendor field at its full 8 characters, hence the space after the 7
    // letters.
    EXPECT_STREQ(inquiry.vendor, "Optiarc ");
    EXPECT_EQ(std::string(inquiry.product, 15), "DVD RW AD-5910A");
    EXPECT_EQ(inquiry.letterIndex, 'F' - 'A');
    // 243 is 0xF3, that is 0x80 + 0x40 + 0x20 + 0x10 + 0x3, so bit 0x20 is set and the drive is
    // marked as not listed.
    EXPECT_EQ(inquiry.listed, 0u) << "the model's word 3 (243) has 0x20";
    EXPECT_FALSE(QKGetDriveInq(handle, 2, &inquiry));
    EXPECT_EQ(GetLibLastError(), 2u);

    ASSERT_TRUE(QKGetDriveInfo(handle, &info));
    EXPECT_EQ(std::string(info.inquiry.product, 15), "DVD RW AD-5910A");
    EXPECT_EQ(info.flags & 0x3C0, 0x3C0u) << "always set";
    BYTE record[256] = {};
    EXPECT_EQ(handle->writer->GetDriveInfo3(record), 0);
    DWORD a;
    std::memcpy(&a, record + 44, 4);
    // Flag 0x4000 mirrors bit 30 of the word at offset 44. The expected value is taken from the
    // driver's live record, so the check holds whichever way that bit stands.
    EXPECT_EQ(info.flags & 0x4000, (a & 0x40000000) ? 0x4000u : 0u);
    QKDriveInfoEx ex;
    std::memset(&ex, 0xAB, sizeof(ex));
    ASSERT_TRUE(QKGetDriveInfoEx(handle, &ex));
    // Only the two lowest bits may be set. A leftover ABh byte would also have 0xA8 set and be
    // noticed.
    EXPECT_EQ(ex.extended & ~3u, 0u) << "no caller bytes left";
    EXPECT_EQ(ex.info.flags, info.flags);

    DWORD supported = 0;
    ASSERT_TRUE(QKSupportCount(handle, &supported));
    EXPECT_EQ(supported, 2u) << "the generic model is never listed";
    // Room for 8 and 16 characters and a terminating zero, the widths of the names in the model
    // table.
    char vendor[9], product[17];
    ASSERT_TRUE(QKSupportName(handle, 1, vendor, product));
    EXPECT_STREQ(product, "DVD RW AD-5910A");
    ASSERT_TRUE(QKSupportName(handle, 2, vendor, product));
    EXPECT_STREQ(vendor, "MATSHITA");
    EXPECT_STREQ(product, "BD-CMB UJ-110");
    EXPECT_FALSE(QKSupportName(handle, 3, vendor, product));

    // Number 0 means no drive: the call succeeds and takes the writer away from the handle.
    ASSERT_TRUE(QKSelectDrive(handle, 0));
    EXPECT_EQ(handle->writer, nullptr);
    QKClose(handle);
}

// With no writer found (a scan of no adapter), no drive number selects one.
TEST_F(RecorderMatch, SelectingAWriterWhenNoneWasFoundFails) {
    QKLibHandle* handle = nullptr;
    ASSERT_TRUE(QKOpen(&handle));
    CDriverRegistry* registry = handle->writerRegistry;
    Configure(*registry);
    ASSERT_EQ(registry->SetHostFolder(WinPath(host_) + "\\"), 0u);
    ASSERT_EQ(registry->EnumerateDrivers(), 0u);
    ASSERT_EQ(registry->SearchDevices(0, 0, nullptr), 0u);
    for (DWORD number : {1u, 2u}) {
        // Cleared in each round so that the 2 checked below comes from this selection and not from
        // an earlier call.
        ClearLibLastError();
        EXPECT_FALSE(QKSelectDrive(handle, number)) << number;
        EXPECT_EQ(GetLibLastError(), 2u) << "as QKGetDriveInq answers for a drive not found";
        EXPECT_EQ(handle->writer, nullptr);
        QKDriveInfo info;
        EXPECT_FALSE(QKGetDriveInfo(handle, &info));
    }
    EXPECT_TRUE(QKSelectDrive(handle, 0)) << "selecting none stays allowed";
    QKClose(handle);
}
#endif

// Both searches report success though they find nothing: success means that the search ran, not
// that a drive exists. A null handle, in contrast, is refused with error 2.
TEST(DriveExports, SearchWithoutTheServiceLeavesTheCount) {
    QKLibHandle* handle = nullptr;
    ASSERT_TRUE(QKOpen(&handle));
    ASSERT_TRUE(QKSearch(handle, nullptr));
    ASSERT_TRUE(QKSearchROM(handle, nullptr));
    // Preset to 9 so that the 0 shows the count was really written.
    DWORD count = 9;
    ASSERT_TRUE(QKGetDriveCount(handle, &count));
    EXPECT_EQ(count, 0u);
    ASSERT_TRUE(QKGetDriveCountROM(handle, &count));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(QKSearch(nullptr, nullptr));
    EXPECT_EQ(GetLibLastError(), 2u);
    QKClose(handle);
}

}  // namespace

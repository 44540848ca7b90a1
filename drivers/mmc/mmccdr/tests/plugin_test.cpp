// The mmccdr plug-in as the recording library loads it: its exports by ordinal, its string
// table and version, its error texts in both languages, and the alias look-up through the
// real alias module.
#include "testing/locale_guard.h"

#include <set>
#include <string>

#include "drivers/mmc/mmccdr/exports.h"
#include "drivers/mmc/mmccdr/tests/support.h"
#include "drivers/mmc/tests/emu_support.h"
#include "drivers/mmc/tests/ordinal_calls.h"
#include "drivers/mmc/tests/ordinal_table.h"
#include "platform/base/codepage.h"
#include "platform/base/text.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"

using namespace cdrtest;

namespace {

using Locale = testsupport::ScopedLocale;

class CdrPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryA("mmccdr.drv");
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override { FreeLibrary(module_); }
    FARPROC Op(int ordinal) { return GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)); }
    std::string String(UINT id) {
        char text[512] = {};
        LoadStringA(module_, id, text, sizeof(text));
        return text;
    }
    std::pair<std::string, std::string> Texts(DrvSffContext* ctx, const SffErrorRecord& record) {
        auto op = reinterpret_cast<DWORD (*)(DrvSffContext*, const SffErrorRecord*, char*, char*)>(
            Op(24));
        EXPECT_NE(op, nullptr);
        char message[256] = "junk", advice[256] = "junk";
        EXPECT_EQ(op(ctx, &record, message, advice), 0u);
        return {message, advice};
    }
    std::unique_ptr<DrvSffContext> Context(DWORD type) {
        auto ctx = Drive(nullptr, type);
        ctx->messageModule = ctx->adviceModule = ctx->adapterModule = module_;
        return ctx;
    }
    HMODULE module_ = nullptr;
};

TEST_F(CdrPlugin, ExportsByOrdinal) {
    // Exactly these 97 ordinals are exported.
    const std::set<int> exported = {
        1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  17,  18,  19,  20,  21,
        22,  23,  24,  25,  26,  30,  32,  34,  37,  38,  39,  40,  41,  42,  43,  45,  46,  47,  48,  49,
        51,  53,  54,  55,  56,  57,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,
        77,  78,  79,  80,  82,  88,  90,  91,  92,  94,  95,  98,  99,  100, 101, 102, 103, 109, 110, 111,
        116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 131, 136, 141, 153, 159};
    ASSERT_EQ(exported.size(), 97u);
    for (int ordinal = 1; ordinal < 256; ++ordinal)
        EXPECT_EQ(Op(ordinal) != nullptr, exported.count(ordinal) == 1) << ordinal;
    // The mmcdrive3 operations this build does not offer.
    for (int ordinal : {81,  83,  84,  85,  86,  87,  89,  97,  104, 105, 106, 107,
                        108, 112, 115, 128, 129, 130, 134, 135, 137, 140, 142, 149,
                        150, 152, 154, 155, 156, 157, 158, 160, 170, 180, 184, 192}) {
        EXPECT_EQ(Op(ordinal), nullptr) << ordinal;
    }
    EXPECT_NE(GetProcAddress(module_, "DrvMMCSetLoopCallback"), nullptr);
    EXPECT_NE(GetProcAddress(module_, "DrvMMC_CHGSlotInOut"), nullptr);
    EXPECT_EQ(GetProcAddress(module_, "DrvSetLoopCallback"), nullptr);
}

// Each operation called through its ordinal in the plug-in does what the operation itself does
// in this program, both on a SCSI writer this build's model list names (so the alias look-up,
// the one place the test program's profile differs, is never reached): the same answer, the
// same outputs, the same commands.
TEST_F(CdrPlugin, EveryOrdinalRunsItsOperation) {
    mmctest::OrdinalCase writer;
    writer.vendor = "SANYO";
    writer.product = "CRD-BP4";
    writer.scsiBus = true;
    writer.init = DrvMMCInit;
    mmctest::OrdinalChecker checker(module_, writer, true);
    MMCCDR_EXPORT_ROWS(ORDINAL_CHECK_ROW, ORDINAL_CHECK_ROW_AS)
    checker.Finish(97);
}

// The build's table: each ordinal, by its own list here, reaches its operation, each with a
// case that tells it from the other operations of its signature, so no two could change
// places unseen.
// A closed audio CD of one session and two tracks.
mmctest::CallCase AudioCd() {
    mmctest::CallCase c;
    c.disc = [](emurec::Drive& d) { mmctest::WriteAudioCd(d); };
    return c;
}

std::vector<mmctest::OrdinalRow> CdrRows() {
    using namespace mmctest;
    using emurec::MediumKind;
    return {
        ORDINAL_ROW(1, WEP),
        ORDINAL_ROW(2, DrvMMCInit, InState(6)),
        Row(3, "DrvMMCGetDriveInfo", &DrvSFFGetDriveInfo),
        Row(4, "DrvMMCReady", &DrvSFFReady),
        ORDINAL_ROW(5, DrvMMCStartSession),
        ORDINAL_ROW(6, DrvMMCWriteNewTrack, InState(3, 1)),
        ORDINAL_ROW(7, DrvMMCWriteContinue, InState(4, 1)),
        ORDINAL_ROW(8, DrvMMCEndTrack),
        ORDINAL_ROW(9, DrvMMCEndSession),
        ORDINAL_ROW(10, DrvMMCGetAllArea),
        ORDINAL_ROW(11, DrvMMCGetFreeArea),
        ORDINAL_ROW(12, DrvMMCGetMediaInfo),
        ORDINAL_ROW(13, DrvMMCGetTrackInfo),
        ORDINAL_ROW(14, DrvMMCGetNumSession, AudioCd()),
        ORDINAL_ROW(15, DrvMMCGetNumTrack, AudioCd()),
        ORDINAL_ROW(17, DrvMMCGetIOBlockSize),
        ORDINAL_ROW(18, DrvMMCSetIOBlockSize),
        ORDINAL_ROW(19, DrvMMCSetSpeed),
        ORDINAL_ROW(20, DrvMMCGetFirstWriteAddress),
        ORDINAL_ROW(21, DrvMMCRecover, InState(5, 1)),
        ORDINAL_ROW(22, DrvMMCEject),
        ORDINAL_ROW(23, DrvMMCCtlEjectButton),
        ORDINAL_ROW(24, DrvMMCGetErrMsgStr),
        ORDINAL_ROW(25, DrvMMCGetFirstTrackNo),
        ORDINAL_ROW(26, DrvMMCReadCDDA),
        ForwardsTo(ORDINAL_ROW(30, DrvMMCGetTrackInfo2), 49),
        ORDINAL_ROW(32, DrvMMCGetMediaInfo2),
        ORDINAL_ROW(34, DrvMMCVerify),
        Row(37, "DrvMMCGetDriveSupportSpeed", &DrvSFFGetDriveSupportSpeed),
        ORDINAL_ROW(38, DrvMMCStartSessionDO),
        ORDINAL_ROW(39, DrvMMCWriteNewTrackDO, InState(3, 0)),
        ORDINAL_ROW(40, DrvMMCWriteContinueDO, InState(4, 0)),
        ORDINAL_ROW(41, DrvMMCEndTrackDO),
        ORDINAL_ROW(42, DrvMMCEndSessionDO, InState(6, 0)),
        ForwardsTo(ORDINAL_ROW(43, DrvMMCGetFreeAreaMultiSes), 11),
        ORDINAL_ROW(45, DrvMMCReadEx),
        ORDINAL_ROW(46, DrvMMCBlank),
        ORDINAL_ROW(47, DrvMMCGetDriveInfo3),
        ORDINAL_ROW(48, DrvMMCGetMediaInfo3),
        ORDINAL_ROW(49, DrvMMCGetTrackInfo3),
        ORDINAL_ROW(51, DrvMMCLoad),
        ORDINAL_ROW(53, DrvMMCMediaAdaptability),
        ORDINAL_ROW(54, DrvMMCDiagnostic),
        ORDINAL_ROW(55, DrvMMCGetRealTrackLength),
        ORDINAL_ROW(56, DrvMMCMediaCheck),
        ORDINAL_ROW(57, DrvMMCMediaRepair),
        Row(63, "DrvMMCGetEraseProgress", &DrvSFFGetEraseProgress),
        ORDINAL_ROW(64, DrvMMCIsPacket),
        ORDINAL_ROW(65, DrvMMCGetCDText),
        ORDINAL_ROW(66, DrvMMCIsRW, OnMedium(MediumKind::CdRw)),
        ORDINAL_ROW(67, DrvMMC_CHGGetPrevSlot),
        ORDINAL_ROW(68, DrvMMC_CHGMagazineReady),
        ORDINAL_ROW(69, DrvMMC_CHGSlotInOut),
        ORDINAL_ROW(70, DrvMMC_CHGSlotMove),
        ORDINAL_ROW(71, DrvMMCPlay),
        ORDINAL_ROW(72, DrvMMCStop),
        ORDINAL_ROW(73, DrvMMCPauseResume),
        ORDINAL_ROW(74, DrvMMCCurrentPos),
        Row(75, "DrvMMCUnderRunFree", &DrvSFFUnderRunFree),
        ORDINAL_ROW(76, DrvMMCGetCopyPermit),
        ORDINAL_ROW(77, DrvMMCGetATIP),
        ORDINAL_ROW(78, DrvMMCJustLinkCounter, WithContext([](DrvSffContext* c) { c->linkCounter = 78; })),
        ORDINAL_ROW(79, DrvMMCIsBufferUnderRun),
        ORDINAL_ROW(80, DrvMMCSetCDSpeedOPC),
        Row(82, "DrvMMCSetJustLinkCounter", &DrvSFFSetJustLinkCounter),
        ORDINAL_ROW(88, DrvMMCGetBUEFImage),
        ORDINAL_ROW(90, DrvMMCOpenTrayBeforeVerify),
        Row(91, "DrvMMCCommand", &DrvSFFCommand),
        ORDINAL_ROW(92, DrvMMCIsDVD),
        Row(94, "DrvMMCSetDVDPlusCpmpatible", &DrvSFFSetDVDPlusCpmpatible),
        ORDINAL_ROW(95, DrvMMCGetProfile),
        Row(98, "DrvMMCSetAM_mode", &DrvSFFSetAM_mode),
        Row(99, "DrvMMCGetAM_mode", &DrvSFFGetAM_mode, WithContext([](DrvSffContext* c) { c->amMode = 99; })),
        ORDINAL_ROW(100, DrvMMCFlushTao),
        ORDINAL_ROW(101, DrvMMCIsTao),
        Row(102, "DrvMMCSetVariRec", &DrvSFFSetVariRec),
        Row(103, "DrvMMCGetVariRec", &DrvSFFGetVariRec),
        Row(109, "DrvMMCSetLoopCallback", &DrvSetLoopCallback),
        ORDINAL_ROW(110, DrvMMCGetTatooArea),
        ORDINAL_ROW(111, DrvMMCWriteTatoo),
        Row(116, "DrvMMCGetDVDPerfNum", &DrvSFFGetDVDPerfNum, DistinctDvdLists()),
        Row(117, "DrvMMCGetDVDPerf", &DrvSFFGetDVDPerf, DistinctDvdLists({0})),
        Row(118, "DrvMMCSetDVDPerf", &DrvSFFSetDVDPerf),
        Row(119, "DrvMMCGetDVDPlusPerfNum", &DrvSFFGetDVDPlusPerfNum, DistinctDvdLists()),
        Row(120, "DrvMMCGetDVDPlusPerf", &DrvSFFGetDVDPlusPerf, DistinctDvdLists({0})),
        Row(121, "DrvMMCSetDVDPlusPerf", &DrvSFFSetDVDPlusPerf),
        ORDINAL_ROW(122, DrvMMCMediaAdaptabilityDVD),
        ORDINAL_ROW(123, DrvMMCGetCapacity),
        ORDINAL_ROW(124, DrvMMCSetDVDCurPerf),
        ORDINAL_ROW(125, DrvMMCGetDVDCurPerf),
        ORDINAL_ROW(126, DrvMMCWriteTatooWait),
        ORDINAL_ROW(127, DrvMMCAdvAudioMASTERSpeed, WithContext([](DrvSffContext* c) { c->driveType = 32; })),
        ORDINAL_ROW(131, DrvMMCIsPacketDVD),
        ORDINAL_ROW(136, DrvMMCGetFreeAreaDVDmR),
        ORDINAL_ROW(141, DrvMMCReadDVDManufacture),
        ORDINAL_ROW(153, DrvMMCGetCapability),
        Row(159, "DrvMMCGetBCA", &DrvSFFGetBCA),
    };
}

TEST_F(CdrPlugin, TableOfCasesTellsTheOperationsApart) {
    mmctest::OrdinalCase writer;
    writer.vendor = "SANYO";
    writer.product = "CRD-BP4";
    writer.scsiBus = true;
    writer.init = DrvMMCInit;
    mmctest::ExpectTableRunsAndTellsApart(module_, CdrRows(), writer);
}

TEST_F(CdrPlugin, StringTableAndVersion) {
    EXPECT_EQ(String(1), SFF_GENERATION_MARKER);
    EXPECT_EQ(String(2), "");
    EXPECT_EQ(String(5), "2");
    EXPECT_EQ(String(9), "18");
    EXPECT_EQ(String(10), "CARAVELL");
    EXPECT_EQ(String(11), "CD-R CDR-N820S");
    EXPECT_EQ(String(12), "2091");
    EXPECT_EQ(String(13), "57");
    EXPECT_EQ(String(14), "15");
    EXPECT_EQ(String(15), "");
    EXPECT_EQ(String(16), "");
    EXPECT_EQ(String(171), "CRD-BP4");
    EXPECT_EQ(String(172), "2097152");
    EXPECT_EQ(String(191), "CDBP-241040S");
    EXPECT_EQ(String(193), "8335");
    EXPECT_EQ(String(185), "");
    EXPECT_EQ(String(195), "1");

    char path[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(module_, path, MAX_PATH), 0u);
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(path, handle, size, block.data()));
    const std::pair<const char*, const char*> values[] = {
        {"FileDescription", "CDR Driver"},  {"FileVersion", "8, 6, 1, 0"},
        {"ProductVersion", "8, 6, 1, 0"},   {"InternalName", "mmccdr"},
        {"OriginalFilename", "mmccdr.DLL"}, {"Comments", "CDR Recording software"},
    };
    for (const auto& [key, value] : values) {
        char* text = nullptr;
        UINT length = 0;
        std::string sub = std::string("\\StringFileInfo\\041103a4\\") + key;
        ASSERT_TRUE(
            VerQueryValueA(block.data(), sub.c_str(), reinterpret_cast<LPVOID*>(&text), &length))
            << key;
        EXPECT_STREQ(text, value);
    }
}

SffErrorRecord Sense(WORD key, WORD asc, WORD ascq, WORD opcode) {
    SffErrorRecord r{};
    r.code = kSffErrCheckCondition;
    r.status = 2;
    r.senseValid = 1;
    r.senseKey = key;
    r.asc = asc;
    r.ascq = ascq;
    r.opcode = opcode;
    return r;
}

SffErrorRecord Adapter(DWORD status, WORD opcode) {
    SffErrorRecord r{};
    r.code = kSffErrHostAdapter;
    r.adapterStatus = status;
    r.opcode = opcode;
    return r;
}

const char* const kSlowAdvice =
    "To avoid this problem:\r\n1. Use a high speed CPU/HD or use a high speed host with a fast "
    "SCSI I/O \r\n2. "
    "Defragment the HD\r\n3. Do not select On-The-Fly.";
const char* const kCheckAdvice =
    "Please check the SCSI connection:\r\n1. Check the SCSI cable, terminator and ID\r\n2. Insert "
    "another "
    "disc\r\n3. Restart the computer/drive.";

TEST_F(CdrPlugin, EnglishTextsOfTheErrorRecord) {
    Locale english("en_US.UTF-8");
    const std::string head = "The drive has reported an error.\r\n";
    const struct {
        DWORD type;
        SffErrorRecord record;
        std::string message, advice;
    } cases[] = {
        {25, Adapter(0x12, 0x2A), head + "Data transfer speed is too low.", kSlowAdvice},
        {25, Adapter(0x12, 0x28),
         "A SCSI I/O error occurred.\r\nBad condition in performing the data transfer.",
         kCheckAdvice},
        {0, Adapter(0x12, 0x2A),
         "A SCSI I/O error occurred.\r\nBad condition in performing the data transfer.",
         kCheckAdvice},
        {0, Adapter(3, 0x00),
         "A SCSI I/O error occurred.\r\nAn unexpected SCSI I/O error occurred.", kCheckAdvice},
        {28, Sense(3, 0x73, 3, 0x2A),
         head + "The currently specified recording speed is not supported.",
         "Please replace the disc with media from another manufacturer, or select slower recording "
         "speed."},
        {16, Sense(5, 0x64, 0xC0, 0xAA),
         head + "The currently specified recording speed is not supported.",
         "Please replace the disc with media from another manufacturer, or select slower recording "
         "speed."},
        {0, Sense(2, 0x3A, 0, 0x00), head + "There is no disc in the drive.",
         "Please insert a disc into the drive."},
        {17, Sense(2, 0x04, 0, 0x2A), head + "Data transfer speed is too low.", kSlowAdvice},
        {0, Sense(2, 0x04, 0, 0x2A), head + "The drive is not ready.",
         "Please try again in a moment.."},
        {21, Sense(3, 0x0C, 0, 0x35), head + "Data transfer speed is too low.", kSlowAdvice},
        {0, Sense(3, 0x0C, 0, 0x35), head + "Disc error.", kCheckAdvice},
        {9, Sense(5, 0xC0, 0, 0x2A), head + "Data transfer speed is too low.", kSlowAdvice},
        {0, Sense(5, 0x21, 0, 0x2A), head + "Data transfer speed is too low.", kSlowAdvice},
        {0, Sense(5, 0x24, 0, 0x2A), head + "An illegal request has been reported by SCSI command.",
         kCheckAdvice},
        {6, Sense(6, 0x28, 0, 0x00), head + "Unit attention status.",
         "Please try again in a moment.."},
        {6, Sense(0x0D, 0, 0, 0x00), head + "An unexpected SCSI error occurred.", kCheckAdvice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto ctx = Context(c.type);
        auto [message, advice] = Texts(ctx.get(), c.record);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(advice, c.advice);
    }
    // Other target statuses.
    auto ctx = Context(0);
    SffErrorRecord r{};
    r.code = 1103;
    r.statusExtra = 7;
    EXPECT_EQ(Texts(ctx.get(), r).first, head + "The command has been rejected by SCSI drive.");
    r.statusExtra = 4;
    EXPECT_EQ(Texts(ctx.get(), r).first, head + "An unexpected message phase error occurred.");
    r = SffErrorRecord{};
    r.code = kSffErrCheckCondition;
    r.status = 8;
    EXPECT_EQ(Texts(ctx.get(), r), std::make_pair(head + "The SCSI drive is busy.",
                                                  std::string("Please try again in a moment..")));
    r.status = 2;
    EXPECT_EQ(Texts(ctx.get(), r).first,
              head + "A drive error occurred. The detail of information could not be obtained.");
    r.status = 0x22;
    EXPECT_EQ(Texts(ctx.get(), r).first, head + "The command was terminated.");
    r.status = 0x18;
    EXPECT_EQ(Texts(ctx.get(), r).first, head + "Unexpected status.");
}

TEST_F(CdrPlugin, JapaneseTextsComeFromTheBaseIds) {
    Locale japanese("ja_JP.UTF-8");
    auto cp932 = [](const char* utf8) { return plat::WideToCodePage(932, plat::Utf8ToWide(utf8)); };
    auto ctx = Context(25);
    auto [message, advice] = Texts(ctx.get(), Adapter(0x12, 0x2A));
    EXPECT_EQ(message, cp932("SCSIのｴﾗｰが発生しました。\r\nﾃﾞｰﾀの転送ｽﾋﾟｰﾄﾞが足りません。"));
    EXPECT_EQ(advice.rfind(cp932("この問題を回避するには、\r\n"), 0), 0u);
    auto ctx28 = Context(28);
    auto texts = Texts(ctx28.get(), Sense(3, 0x73, 3, 0x2A));
    EXPECT_EQ(texts.first,
              cp932("SCSIのｴﾗｰが発生しました。\r\nこのメディアには、指定の速度で書き込めません。"));
    EXPECT_EQ(texts.second,
              cp932("他のメーカーのメディアを使用するか、\r\n書き込み速度を落として下さい。"));
    auto adapter = Texts(ctx.get(), Adapter(0x0E, 0x00));
    EXPECT_EQ(adapter.first, cp932("SCSI I/Oｴﾗｰが発生しました。\r\nﾊﾞｽﾘｾｯﾄが発生しました。"));
}

TEST_F(CdrPlugin, OpensThroughTheRealAliasTable) {
    auto init = reinterpret_cast<DWORD (*)(DrvSffContext*)>(Op(2));
    ASSERT_NE(init, nullptr);
    FakeDrive drive;
    auto ctx = NewContext(&drive);
    // A rebadged drive whose real model this build does not list: unknown, with the real
    // product padded to 16 characters.
    SetIdentity(ctx.get(), "PHILIPS ", "CDD4851 CD-R/RW ");
    EXPECT_EQ(init(ctx.get()), 0u);
    EXPECT_EQ(ctx->driveType, 35u);
    EXPECT_STREQ(ctx->vendorId, "IDE-CD");
    EXPECT_STREQ(ctx->productId, "R/RW 12x8x32    ");
    // A listed model through the plug-in's own tables.
    SetIdentity(ctx.get(), "PIONEER ", "DVD-RW  DVR-303 ");
    EXPECT_EQ(init(ctx.get()), 0u);
    EXPECT_EQ(ctx->driveType, 34u);
    // Its capability record through ordinal 47.
    auto info3 = reinterpret_cast<DWORD (*)(DrvSffContext*, SffDriveInfo3*)>(Op(47));
    SffDriveInfo3 record{};
    EXPECT_EQ(info3(ctx.get(), &record), 0u);
    EXPECT_EQ(record.capsB, 0x447018C1u | 0x38000000u);
}

}  // namespace

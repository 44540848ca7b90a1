// The plug-in as the recording library loads it: exactly its ordinals (the absent ones
// absent, shared routines shared), no model strings, its version, and the error texts it
// composes in both languages.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "drivers/mmc/mmccommon/exports.h"
#include "drivers/mmc/mmccommon/generic.h"
#include "drivers/mmc/tests/ordinal_calls.h"
#include "drivers/mmc/tests/ordinal_table.h"
#include "drivers/mmc/tests/test_support.h"
#include "platform/base/codepage.h"
#include "platform/base/text.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"
#include "testing/locale_guard.h"

namespace {

class GenericPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryA(MMCCOMMON_PLUGIN);
        ASSERT_NE(module_, nullptr);
        ctx_ = mmctest::NewContext(nullptr);
        ctx_->messageModule = ctx_->adviceModule = ctx_->adapterModule = module_;
    }
    void TearDown() override {
        if (module_) FreeLibrary(module_);
    }
    FARPROC At(int ordinal) { return GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)); }
    std::pair<std::string, std::string> Texts(const SffErrorRecord& record) {
        auto op = reinterpret_cast<DWORD (*)(DrvSffContext*, const SffErrorRecord*, char*, char*)>(At(24));
        char message[600] = "junk", advice[300] = "junk";
        EXPECT_EQ(op(ctx_.get(), &record, message, advice), 0u);
        return {message, advice};
    }
    std::string String(UINT id) {
        char text[600] = {};
        LoadStringA(module_, id, text, sizeof(text));
        return text;
    }

    HMODULE module_ = nullptr;
    std::unique_ptr<DrvSffContext> ctx_;
};

TEST_F(GenericPlugin, ExportsExactlyItsOrdinals) {
    std::set<int> present;
    for (auto [a, b] : std::initializer_list<std::pair<int, int>>{
             {1, 15},    {17, 26},   {30, 30},   {32, 32},   {34, 34},   {37, 43},   {45, 49},
             {51, 51},   {53, 55},   {63, 66},   {75, 77},   {81, 81},   {84, 84},   {88, 89},
             {91, 92},   {94, 95},   {97, 97},   {100, 101}, {104, 109}, {112, 125}, {128, 136},
             {141, 149}, {151, 151}, {154, 155}, {159, 160}, {170, 175}, {180, 184}, {192, 192}})
        for (int i = a; i <= b; ++i) present.insert(i);
    EXPECT_EQ(present.size(), 117u);
    for (int i = 1; i <= 200; ++i) EXPECT_EQ(At(i) != nullptr, present.count(i) == 1) << i;
    // Shared routines.
    EXPECT_EQ(At(122), At(175));
    EXPECT_EQ(At(122), At(184));
    EXPECT_EQ(At(116), At(119));
    EXPECT_EQ(At(116), At(172));
    EXPECT_EQ(At(116), At(181));
    EXPECT_EQ(At(117), At(120));
    EXPECT_EQ(At(117), At(173));
    EXPECT_EQ(At(117), At(182));
    EXPECT_EQ(At(118), At(183));
    EXPECT_EQ(At(144), At(147));
    EXPECT_EQ(GetProcAddress(module_, "DrvSFFGetDefOption"), At(151));
    EXPECT_EQ(GetProcAddress(module_, "DrvSFFSetGenOption"), At(132));
    EXPECT_EQ(GetProcAddress(module_, "DrvSFFMediaAdaptabilityBD"), At(175));
    // Constant answers.
    EXPECT_EQ(reinterpret_cast<DWORD (*)(DrvSffContext*)>(At(88))(ctx_.get()), 3u);
    DWORD suits = 0;
    EXPECT_EQ(reinterpret_cast<DWORD (*)(DrvSffContext*, DWORD*)>(At(89))(ctx_.get(), &suits), 0u);
    EXPECT_EQ(suits, 1u);
}

// Each operation called through its ordinal in the plug-in does what the operation itself does
// in this program (which runs under the plug-in's profile), both on a drive opened by this
// build's start-up: the same answer, the same outputs, the same commands.
TEST_F(GenericPlugin, EveryOrdinalRunsItsOperation) {
    mmctest::OrdinalCase generic;
    generic.init = mmccommon::DrvSFFInit;
    mmctest::OrdinalChecker checker(module_, generic, true);
    MMCCOMMON_EXPORT_ROWS(ORDINAL_CHECK_ROW, ORDINAL_CHECK_ROW_AS)
    checker.Finish(117);
}

// The build's table: each ordinal, by its own list here, reaches its operation (this
// build's own or the core's), each with a case that tells it from the other operations of its
// signature, so no two could change places unseen.
std::vector<mmctest::OrdinalRow> GenericRows() {
    using namespace mmctest;
    using emurec::MediumKind;
    return {
        ORDINAL_ROW(1, WEP),
        Row(2, "DrvSFFInit", &mmccommon::DrvSFFInit),
        Row(3, "DrvSFFGetDriveInfo", &mmccommon::DrvSFFGetDriveInfo),
        ORDINAL_ROW(4, DrvSFFReady),
        Row(5, "DrvSFFStartSession", &mmccommon::DrvSFFStartSession),
        Row(6, "DrvSFFWriteNewTrack", &mmccommon::DrvSFFWriteNewTrack),
        Row(7, "DrvSFFWriteContinue", &mmccommon::DrvSFFWriteContinue, InState(4, 1)),
        Row(8, "DrvSFFEndTrack", &mmccommon::DrvSFFEndTrack),
        Row(9, "DrvSFFEndSession", &mmccommon::DrvSFFEndSession),
        ORDINAL_ROW(10, DrvSFFGetAllArea),
        Row(11, "DrvSFFGetFreeArea", &mmccommon::DrvSFFGetFreeArea),
        Row(12, "DrvSFFGetMediaInfo", &mmccommon::DrvSFFGetMediaInfo),
        Row(13, "DrvSFFGetTrackInfo", &mmccommon::DrvSFFGetTrackInfo),
        Row(14, "DrvSFFGetNumSession", &mmccommon::DrvSFFGetNumSession),
        ORDINAL_ROW(15, DrvSFFGetNumTrack),
        ORDINAL_ROW(17, DrvSFFGetIOBlockSize, WithContext([](DrvSffContext* c) { c->command.blockSize = 2352; })),
        ORDINAL_ROW(18, DrvSFFSetIOBlockSize),
        Row(19, "DrvSFFSetSpeed", &mmccommon::DrvSFFSetSpeed),
        Row(20, "DrvSFFGetFirstWriteAddress", &mmccommon::DrvSFFGetFirstWriteAddress),
        Row(21, "DrvSFFRecover", &mmccommon::DrvSFFRecover),
        ORDINAL_ROW(22, DrvSFFEject),
        Row(23, "DrvSFFCtlEjectButton", &mmccommon::DrvSFFCtlEjectButton),
        Row(24, "DrvSFFGetErrMsgStr", &mmccommon::DrvSFFGetErrMsgStr),
        ORDINAL_ROW(25, DrvSFFGetFirstTrackNo),
        Row(26, "DrvSFFReadCDDA", &mmccommon::DrvSFFReadCDDA),
        Row(30, "DrvSFFGetTrackInfo2", &mmccommon::DrvSFFGetTrackInfo3),
        Row(32, "DrvSFFGetMediaInfo2", &mmccommon::DrvSFFGetMediaInfo2),
        Row(34, "DrvSFFVerify", &mmccommon::DrvSFFVerify),
        Row(37, "DrvSFFGetDriveSupportSpeed", &mmccommon::DrvSFFGetDriveSupportSpeed),
        Row(38, "DrvSFFStartSessionDO", &mmccommon::DrvSFFStartSessionDO),
        Row(39, "DrvSFFWriteNewTrackDO", &mmccommon::DrvSFFWriteNewTrackDO, InState(3)),
        Row(40, "DrvSFFWriteContinueDO", &mmccommon::DrvSFFWriteContinueDO, InState(4, 0)),
        Row(41, "DrvSFFEndTrackDO", &mmccommon::DrvSFFEndTrackDO),
        Row(42, "DrvSFFEndSessionDO", &mmccommon::DrvSFFEndSessionDO),
        ForwardsTo(ORDINAL_ROW(43, DrvSFFGetFreeAreaMultiSes), 11),
        Row(45, "DrvSFFReadEx", &mmccommon::DrvSFFReadEx),
        Row(46, "DrvSFFBlank", &mmccommon::DrvSFFBlank),
        Row(47, "DrvSFFGetDriveInfo3", &mmccommon::DrvSFFGetDriveInfo3),
        Row(48, "DrvSFFGetMediaInfo3", &mmccommon::DrvSFFGetMediaInfo3),
        Row(49, "DrvSFFGetTrackInfo3", &mmccommon::DrvSFFGetTrackInfo3),
        ORDINAL_ROW(51, DrvSFFLoad),
        Row(53, "DrvSFFMediaAdaptability", &mmccommon::DrvSFFMediaAdaptability),
        ORDINAL_ROW(54, DrvSFFDiagnostic),
        Row(55, "DrvSFFGetRealTrackLength", &mmccommon::DrvSFFGetRealTrackLength),
        ORDINAL_ROW(63, DrvSFFGetEraseProgress, WithContext([](DrvSffContext* c) { c->eraseProgress = 63; })),
        Row(64, "DrvSFFIsPacket", &mmccommon::DrvSFFIsPacket),
        Row(65, "DrvSFFGetCDText", &mmccommon::DrvSFFGetCDText),
        ORDINAL_ROW(66, DrvSFFIsRW),
        ORDINAL_ROW(75, DrvSFFUnderRunFree),
        Row(76, "DrvSFFGetCopyPermit", &mmccommon::DrvSFFGetCopyPermit),
        ORDINAL_ROW(77, DrvSFFGetATIP),
        ORDINAL_ROW(81, DrvSFFInquiry),
        ORDINAL_ROW(84, DrvSFFIsDDCD),
        Row(88, "DrvSFFGetBUEFImage", &mmccommon::DrvSFFGetBUEFImage),
        Row(89, "DrvSFFMediaTypeAdaptability", &mmccommon::DrvSFFMediaTypeAdaptability),
        ORDINAL_ROW(91, DrvSFFCommand),
        ORDINAL_ROW(92, DrvSFFIsDVD, OnMedium(MediumKind::DvdR)),
        ORDINAL_ROW(94, DrvSFFSetDVDPlusCpmpatible),
        ORDINAL_ROW(95, DrvSFFGetProfile),
        ORDINAL_ROW(97, DrvSFFForceWriteDVDPlus),
        ORDINAL_ROW(100, DrvSFFFlushTao),
        ORDINAL_ROW(101, DrvSFFIsTao),
        Row(104, "DrvSFFGetFixWriteLen", &mmccommon::DrvSFFGetFixWriteLen, OnMedium(MediumKind::DvdPlusR)),
        ORDINAL_ROW(105, DrvSFFGetCSS),
        ORDINAL_ROW(106, DrvSFFSetVerify),
        ORDINAL_ROW(107, DrvSFFGetVerify, WithContext([](DrvSffContext* c) { c->verifyAfterWrite = 107; })),
        ORDINAL_ROW(108, DrvSFFIsDVDRamHardProtect, [] {
            CallCase c = OnMedium(MediumKind::DvdRam);
            c.disc = [](emurec::Drive& d) { d.SetRamProtect(0x04); };
            return c;
        }()),
        ORDINAL_ROW(109, DrvSetLoopCallback),
        ORDINAL_ROW(112, DrvSFFDVDRamCheckOpen),
        ORDINAL_ROW(113, DrvSFFDVDRamCheck),
        ORDINAL_ROW(114, DrvSFFDVDRamCheckClose),
        ORDINAL_ROW(115, DrvSFFIsDVDRamSoftProtect, OnMedium(MediumKind::DvdRam)),
        Row(116, "DrvSFFGetDVDPerfNum", &mmccommon::DrvSFFGetDVDPerfNum),
        Row(117, "DrvSFFGetDVDPerf", &mmccommon::DrvSFFGetDVDPerf),
        Row(118, "DrvSFFSetDVDPerf", &mmccommon::DrvSFFSetDVDPerf),
        Row(119, "DrvSFFGetDVDPlusPerfNum", &mmccommon::DrvSFFGetDVDPerfNum),
        Row(120, "DrvSFFGetDVDPlusPerf", &mmccommon::DrvSFFGetDVDPerf),
        ORDINAL_ROW(121, DrvSFFSetDVDPlusPerf),
        Row(122, "DrvSFFMediaAdaptabilityDVD", &mmccommon::DrvSFFMediaAdaptabilityAny),
        ORDINAL_ROW(123, DrvSFFGetCapacity),
        ORDINAL_ROW(124, DrvSFFSetDVDCurPerf, OnMedium(MediumKind::DvdR)),
        ORDINAL_ROW(125, DrvSFFGetDVDCurPerf,
                    WithContext([](DrvSffContext* c) { c->dvdSpeed = 125; }, MediumKind::DvdR)),
        ORDINAL_ROW(128, DrvSFFSetHDBurn),
        ORDINAL_ROW(129, DrvSFFGetHDBurn, WithContext([](DrvSffContext* c) { c->hdBurnOption = 129; })),
        ORDINAL_ROW(130, DrvSFFDVDRamCheckEx),
        Row(131, "DrvSFFIsPacketDVD", &mmccommon::DrvSFFIsPacketDVD, OnMedium(MediumKind::DvdR)),
        Row(132, "DrvSFFSetGenOption", &mmccommon::DrvSFFSetGenOption),
        Row(133, "DrvSFFGetGenOption", &mmccommon::DrvSFFGetGenOption),
        ORDINAL_ROW(134, DrvSFFSetQuickStart),
        ORDINAL_ROW(135, DrvSFFHDBurnSpeed),
        ORDINAL_ROW(136, DrvSFFGetFreeAreaDVDmR),
        Row(141, "DrvSFFReadDVDManufacture", &mmccommon::DrvSFFReadDVDManufacture),
        ORDINAL_ROW(142, DrvSFFSetAddressFP),
        ORDINAL_ROW(143, DrvSFFStartSessionFP),
        Row(144, "DrvSFFWriteNewTrackFP", &mmccommon::DrvSFFNothingFP),
        ORDINAL_ROW(145, DrvSFFWriteContinueFP),
        Row(146, "DrvSFFEndTrackFP", &mmccommon::DrvSFFEndTrackFP),
        Row(147, "DrvSFFEndSessionFP", &mmccommon::DrvSFFNothingFP),
        Row(148, "DrvSFFFormatFP", &mmccommon::DrvSFFFormatFP),
        ORDINAL_ROW(149, DrvSFFGetInfoFP),
        Row(151, "DrvSFFGetDefOption", &mmccommon::DrvSFFGetDefOption),
        ORDINAL_ROW(154, DrvSFFGetDLSep),
        ORDINAL_ROW(155, DrvSFFSetDLSep),
        ORDINAL_ROW(159, DrvSFFGetBCA),
        ORDINAL_ROW(160, DrvSFFGetTrackFormat4),
        ORDINAL_ROW(170, DrvSFFIsBD, OnMedium(MediumKind::BdR)),
        Row(171, "DrvSFFIsPacketBD", &mmccommon::DrvSFFIsPacketBD, OnMedium(MediumKind::BdR)),
        Row(172, "DrvSFFGetBDPerfNum", &mmccommon::DrvSFFGetDVDPerfNum),
        Row(173, "DrvSFFGetBDPerf", &mmccommon::DrvSFFGetDVDPerf),
        Row(174, "DrvSFFSetBDPerf", &mmccommon::DrvSFFSetBDPerf),
        Row(175, "DrvSFFMediaAdaptabilityBD", &mmccommon::DrvSFFMediaAdaptabilityAny),
        ORDINAL_ROW(180, DrvSFFIsHDDVD, OnMedium(MediumKind::HdDvdR)),
        Row(181, "DrvSFFGetHDDVDPerfNum", &mmccommon::DrvSFFGetDVDPerfNum),
        Row(182, "DrvSFFGetHDDVDPerf", &mmccommon::DrvSFFGetDVDPerf),
        Row(183, "DrvSFFSetHDDVDPerf", &mmccommon::DrvSFFSetDVDPerf),
        Row(184, "DrvSFFMediaAdaptabilityHDDVD", &mmccommon::DrvSFFMediaAdaptabilityAny),
        Row(192, "DrvSFFGetAACS", &mmccommon::DrvSFFGetAACS),
    };
}

TEST_F(GenericPlugin, TableOfCasesTellsTheOperationsApart) {
    mmctest::OrdinalCase generic;
    generic.init = mmccommon::DrvSFFInit;
    mmctest::ExpectTableRunsAndTellsApart(module_, GenericRows(), generic);
}

TEST_F(GenericPlugin, NoModelStringsAndItsVersion) {
    for (UINT id = 1; id <= 16; ++id) EXPECT_EQ(String(id), "") << id;
    char path[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(module_, path, MAX_PATH), 0u);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, block.data()));
    void* text = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\041103a4\\FileVersion", &text, &length));
    EXPECT_STREQ(static_cast<const char*>(text), "9, 4, 2, 1");
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\041103a4\\InternalName", &text, &length));
    EXPECT_STREQ(static_cast<const char*>(text), "mmccommon");
}

SffErrorRecord Sense(WORD key, WORD asc, WORD op) {
    SffErrorRecord r = {};
    r.code = kSffErrCheckCondition;
    r.status = 2;
    r.senseValid = 1;
    r.senseKey = key;
    r.asc = asc;
    r.opcode = op;
    return r;
}

TEST_F(GenericPlugin, ErrorTextsInBothLanguages) {
    const std::string checkEn =
        "Please check the ATAPI connection:\r\n1. Check the ATAPI cable, master/slave order\r\n2. Insert another "
        "disc\r\n3. Restart the computer/drive.";
    SffErrorRecord busy = {};
    busy.code = kSffErrCheckCondition;
    busy.status = 8;
    SffErrorRecord adapter = {};
    adapter.code = kSffErrHostAdapter;
    adapter.adapterStatus = 17;
    adapter.opcode = 0x28;
    {
        testsupport::ScopedLocale english("en_US.UTF-8");
        EXPECT_EQ(Texts(Sense(5, 0x21, 0x2A)),
                  std::make_pair(std::string("An ATAPI error occurred.\r\nData transfer speed is too low."),
                                 std::string("To avoid this problem:\r\n1. Use a high speed CPU/HD or use a high "
                                             "speed host with a fast ATAPI I/O \r\n2. Defragment the HD\r\n3. Do "
                                             "not select On-The-Fly.")));
        EXPECT_EQ(Texts(Sense(5, 0x21, 0x28)),
                  std::make_pair(std::string("An ATAPI error occurred.\r\nAn illegal request has been reported by "
                                             "ATAPI command."),
                                 checkEn));
        EXPECT_EQ(Texts(busy), std::make_pair(std::string("An ATAPI error occurred.\r\nThe ATAPI drive is busy."),
                                              std::string("Please try again in a moment..")));
        EXPECT_EQ(Texts(adapter).first, "The drive has reported an error.\r\nA time-out in selection has occurred.");
        EXPECT_EQ(String(17607),
                  "Please check the ATAPI connection:\r\n1. Check the ATAPI cable, master/slave order\r\n2. Insert "
                  "another disc\r\n3. Restart the computer/drive\r\n4. Enable the VadoZoraz option.");
    }
    {
        testsupport::ScopedLocale japanese("ja_JP.UTF-8");
        // Texts come in the ANSI code page, 932 under this locale.
        auto cp932 = [](const std::string& utf8) { return plat::WideToCodePage(932, plat::Utf8ToWide(utf8)); };
        EXPECT_EQ(Texts(Sense(5, 0x21, 0x2A)).first, cp932("ATAPIのｴﾗｰが発生しました。\r\nﾃﾞｰﾀの転送ｽﾋﾟｰﾄﾞが足りません。"));
        EXPECT_EQ(Texts(busy), std::make_pair(cp932("ATAPIのｴﾗｰが発生しました。\r\nBUSY状態です。"),
                                              cp932("しばらく時間をおいてから再試行してください。")));
        EXPECT_EQ(Texts(adapter).first, cp932("ATAPI I/Oｴﾗｰが発生しました。\r\nｾﾚｸｼｮﾝでﾀｲﾑｱｳﾄが発生しました。"));
    }
    // Every row of the message table composes 7500, a line break and its message, with its
    // advice, in either language.
    for (const char* locale : {"en_US.UTF-8", "ja_JP.UTF-8"}) {
        testsupport::ScopedLocale scope(locale);
        const bool ja = std::string(locale) == "ja_JP.UTF-8";
        for (WORD key : {1, 2, 3, 4, 5, 6, 8, 11, 7})
            for (WORD asc : {0x00, 0x04, 0x0C, 0x10, 0x21, 0x29, 0x64, 0x73})
                for (WORD op : {0x28, 0x2A, 0xAA}) {
                    const SffErrorRecord r = Sense(key, asc, op);
                    DWORD m = 0, a = 0;
                    ASSERT_TRUE(mmccommon::SffErrorMessageIds(&r, &m, &a));
                    const auto texts = Texts(r);
                    EXPECT_EQ(texts.first, String(ja ? 7500 : 17500) + "\r\n" + String(ja ? m : m + 10000));
                    EXPECT_EQ(texts.second, String(ja ? a : a + 10000));
                    EXPECT_FALSE(texts.second.empty()) << a;
                }
    }
}

}  // namespace

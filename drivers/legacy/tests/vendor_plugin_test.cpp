// The TEAC, JVC, MATSHITA and IMS plug-ins as the recording library sees them: the string
// tables (marker, model rows), the exact export sets and names, the drive-information words
// and the error texts of each file in both languages.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "drivers/core/sff_records.h"
#include "drivers/legacy/tests/vendor_support.h"
#include "platform/base/codepage.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"
#include "testing/locale_guard.h"

using namespace vendortest;

namespace {

std::set<int> Range(std::initializer_list<std::pair<int, int>> spans) {
    std::set<int> s;
    for (auto [a, b] : spans)
        for (int i = a; i <= b; ++i) s.insert(i);
    return s;
}

struct Model {
    const char *vendor, *product, *read, *write, *features;
};

struct PluginCase {
    const char* file;
    std::vector<Model> models;
    std::set<int> ordinals;
    std::vector<std::pair<int, const char*>> names;  // ordinal and export name
    DWORD info[3];                                   // write set and capability words (ordinal 3)
    DWORD info3[4];                                  // write set, read set, words (ordinal 47)
};

const std::set<int> kCommon = Range({{1, 26},
                                     {30, 30},
                                     {32, 32},
                                     {34, 34},
                                     {37, 43},
                                     {45, 45},
                                     {47, 49},
                                     {55, 55},
                                     {64, 64},
                                     {66, 66}});

std::set<int> With(std::initializer_list<int> extra) {
    std::set<int> s = kCommon;
    s.insert(extra.begin(), extra.end());
    return s;
}

const std::vector<PluginCase>& Cases() {
    static const std::vector<PluginCase> cases = {
        {"wrdrv_c1.drv",
         {{"TEAC", "CD-R55S", "169", "11", "15"}},
         With({53, 54, 58, 59, 60, 61, 62}),
         {{2, "DrvC1Init"},
          {3, "DrvC2GetDriveInfo"},
          {5, "DrvC2StartSession"},
          {19, "DrvC2SetSpeed"},
          {21, "DrvC1Recover"},
          {38, "DrvC2StartSessionDO"},
          {39, "DrvC1WriteNewTrackDO"},
          {42, "DrvC2EndSessionDO"},
          {53, "DrvC1MediaAdaptability"},
          {58, "DrvC2StartSessionDCut"},
          {61, "DrvC2EndTrackDCut"},
          {62, "DrvC2EndSessionDCut"}},
         {11, 43, 0x103440},
         {11, 0xA9, 43, 0x103440}},
        {"wrdrv_c1b.drv",
         {{"TEAC", "CD-R50S", "11", "11", "15"}},
         With({53, 54}),
         {{3, "DrvC1GetDriveInfo"},
          {5, "DrvC1StartSession"},
          {7, "DrvC1WriteContinue"},
          {9, "DrvC1EndSession"},
          {19, "DrvC1SetSpeed"},
          {38, "DrvC1StartSessionDO"},
          {42, "DrvC1EndSessionDO"},
          {47, "DrvC1GetDriveInfo3"}},
         {11, 43, 0x100D40},
         {11, 11, 43, 0x100D40}},
        {"wrdrv_v2.drv",
         {{"JVC", "XR-W2040", "19", "3", "31"}, {"JVC", "XR-W2042", "19", "3", "31"}},
         With({46}),
         {{2, "DrvV2Init"},
          {3, "DrvV4GetDriveInfo"},
          {11, "DrvV4GetFreeArea"},
          {12, "DrvV4GetMediaInfo"},
          {13, "DrvV4GetTrackInfo"},
          {19, "DrvV4SetSpeed"},
          {21, "DrvV2Recover"},
          {24, "DrvV4GetErrMsgStr"},
          {41, "DrvV2EndTrackDO"},
          {46, "DrvV4Blank"},
          {64, "DrvV4IsPacket"},
          {66, "DrvV4IsRW"}},
         {3, 43, 0x101881},
         {3, 19, 43, 0x101881}},
        {"wrdrv_v2b.drv",
         {{"JVC", "XR-W2010", "11", "3", "3"}},
         With({}),
         {{3, "DrvV2GetDriveInfo"},
          {11, "DrvV2GetFreeArea"},
          {12, "DrvV2GetMediaInfo"},
          {24, "DrvV2GetErrMsgStr"},
          {48, "DrvV2GetMediaInfo3"},
          {49, "DrvV2GetTrackInfo3"},
          {64, "DrvV2IsPacket"},
          {66, "DrvV2IsRW"}},
         {3, 43, 0x101808},
         {3, 11, 43, 0x101808}},
        {"wrdrv_m1.drv",
         {{"MATSHITA", "CD-R   CW-7501  ", "11", "3", "11"}},
         With({54}),
         {{2, "DrvM1Init"}, {21, "DrvM1Recover"}, {54, "DrvM1Diagnostic"}, {66, "DrvM1IsRW"}},
         {3, 43, 0x1000},
         {3, 11, 43, 0x101000}},
        {"wrdrv_p1.drv",
         {{"IMS", "CDD2000", "11", "3", "3"}},
         With({54}),
         {{2, "DrvP1Init"},
          {38, "DrvP1StartSessionDO"},
          {54, "DrvP1Diagnostic"},
          {64, "DrvP1IsPacket"}},
         {3, 35, 0x101400},
         {3, 11, 35, 0x101400}},
    };
    return cases;
}

class VendorPlugin : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override {
        module_ = LoadLibraryA(Case().file);
        ASSERT_NE(module_, nullptr) << Case().file;
    }
    void TearDown() override { FreeLibrary(module_); }
    const PluginCase& Case() const { return Cases()[GetParam()]; }
    std::string Raw(UINT id) {
        char buffer[600] = {};
        LoadStringA(module_, id, buffer, sizeof buffer);
        return buffer;
    }
    template <class F>
    F Op(int ordinal) {
        return reinterpret_cast<F>(GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)));
    }
    HMODULE module_ = nullptr;
};

TEST_P(VendorPlugin, StringTableAndExports) {
    const PluginCase& c = Case();
    EXPECT_EQ(Raw(1), SFF_GENERATION_MARKER);
    for (UINT absent : {2u, 5u, 15u, 16u, 17u}) EXPECT_EQ(Raw(absent), "") << absent;
    EXPECT_EQ(Raw(9), c.models.size() > 1 ? std::to_string(c.models.size() - 1) : "");
    for (size_t i = 0; i < c.models.size(); ++i) {
        const UINT b = static_cast<UINT>(10 * i + 10);
        EXPECT_EQ(Raw(b), c.models[i].vendor);
        EXPECT_EQ(Raw(b + 1), c.models[i].product);
        EXPECT_EQ(Raw(b + 2), c.models[i].read);
        EXPECT_EQ(Raw(b + 3), c.models[i].write);
        EXPECT_EQ(Raw(b + 4), c.models[i].features);
    }
    EXPECT_EQ(Raw(UINT(10 * c.models.size() + 10)), "");
    for (int ordinal = 1; ordinal <= 200; ++ordinal)
        EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)) != nullptr,
                  c.ordinals.count(ordinal) == 1)
            << c.file << " ordinal " << ordinal;
    for (auto [ordinal, name] : c.names)
        EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module_, name)),
                  reinterpret_cast<void*>(GetProcAddress(module_, MAKEINTRESOURCEA(ordinal))))
            << c.file << " " << name;
    EXPECT_EQ(Op<int (*)()>(1)(), 1);
}

TEST_P(VendorPlugin, DriveInformationWords) {
    const PluginCase& c = Case();
    ScriptTransport t;
    Context ctx(&t, c.models[0].vendor, c.models[0].product);
    BYTE info[48] = {};
    SffDriveInfo3 info3;
    std::memset(&info3, 0xEE, sizeof info3);
    DWORD write = 0, read = 0;
    ASSERT_EQ(Op<DWORD (*)(DrvSffContext*, BYTE*)>(3)(ctx.get(), info), 0u);
    ASSERT_EQ(Op<DWORD (*)(DrvSffContext*, SffDriveInfo3*)>(47)(ctx.get(), &info3), 0u);
    ASSERT_EQ(Op<DWORD (*)(DrvSffContext*, DWORD*, DWORD*)>(37)(ctx.get(), &write, &read), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info) + 14, strlen(c.models[0].product)),
              c.models[0].product);
    const DWORD* words = reinterpret_cast<const DWORD*>(info + 36);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(words[i], c.info[i]) << c.file << " word " << i;
    EXPECT_EQ(std::memcmp(info3.identity, info, 36), 0);
    EXPECT_EQ(info3.writeSpeeds, c.info3[0]);
    EXPECT_EQ(info3.readSpeeds, c.info3[1]);
    EXPECT_EQ(info3.capsA, c.info3[2]);
    EXPECT_EQ(info3.capsB, c.info3[3]);
    EXPECT_EQ(info3.capsC | info3.capsD | info3.modelQuirks, 0u);
    EXPECT_EQ(write, c.info3[0]);
    EXPECT_EQ(read, c.info3[1]);
}

INSTANTIATE_TEST_SUITE_P(Files, VendorPlugin, ::testing::Range(size_t(0), size_t(6)));

const char* kConnection =
    "Please check the SCSI connection:\r\n1. Check the SCSI cable, terminator and ID\r\n2. Insert "
    "another disc\r\n3. "
    "Restart the computer/drive.";
const char* kSpeed =
    "To avoid this problem:\r\n1. Use a high speed CPU/HD or use a high speed host with a fast "
    "SCSI I/O \r\n2. "
    "Defragment the HD\r\n3. Do not select On-The-Fly.";
const char* kSpeedP1 =
    "To avoid this problem:\r\n1. Use high a speed CPU/HD or Use a high speed host with a fast "
    "SCSI I/O \r\n2. "
    "Defragment the HD\r\n3. Do not select On-The-Fly.";
const char* kAgain = "Please try again in a moment..";
const char* kInsert = "Please insert a disc into the drive.";

// The chosen text and advice of one error record in each file (c1, c1b, v2, v2b, m1, p1).
struct TextRow {
    DWORD code;
    WORD status, extra, key, asc;
    BYTE senseValid;
    std::pair<const char*, const char*> files[6];
};

TEST(VendorTexts, ErrorRecordsInEnglish) {
    testsupport::ScopedLocale en("C");
    using P = std::pair<const char*, const char*>;
    const P notReady = {"The drive is not ready.", kAgain},
            noDisc = {"There is no disc in the drive.", kInsert};
    const P servo = {"Hardware Error: servo control error.", kConnection},
            hw = {"Hardware error.", kConnection};
    const P slow = {"Data transfer speed is too low.", kSpeed},
            term = {"SCSI command has been terminated.", kConnection};
    const P busy = {"The SCSI drive is busy.", kAgain},
            ended = {"The command was terminated.", kConnection};
    const P rejected = {"The command has been rejected by a SCSI drive.", kConnection};
    const P phaseA = {"An unexpected message phase error occurred.", kConnection};
    const P phaseV = {"Unexpected message phase error occurred.", kConnection};
    const P unexpected = {"An unexpected SCSI error occurred.", kConnection};
    const TextRow rows[] = {
        {1102, 2, 0, 2, 0x04, 1, {notReady, notReady, notReady, notReady, notReady, notReady}},
        {1102, 2, 0, 2, 0x3A, 1, {noDisc, noDisc, noDisc, noDisc, noDisc, noDisc}},
        {1102, 2, 0, 4, 0x09, 1, {servo, servo, servo, servo, hw, hw}},
        {1102, 2, 0, 4, 0xC5, 1, {hw, hw, hw, hw, slow, hw}},
        {1102, 2, 0, 0x0B, 0xBA, 1, {slow, slow, slow, term, term, term}},
        {1102,
         2,
         0,
         0x0B,
         0xAD,
         1,
         {term, term, term, term, term, {"Data transfer speed is too low.", kSpeedP1}}},
        {1102,
         2,
         0,
         7,
         0xB7,
         1,
         {{"Unexpected SCSI error.", kConnection},
          {"Unexpected SCSI error.", kConnection},
          slow,
          slow,
          unexpected,
          {"An unexpected SCSI error occurred", kConnection}}},
        {1102,
         2,
         0,
         0x0D,
         0,
         1,
         {{"Unexpected SCSI error.", kConnection},
          {"Unexpected SCSI error.", kConnection},
          unexpected,
          unexpected,
          unexpected,
          {"Volume overflow occurred.", kConnection}}},
        {1102,
         2,
         0,
         0,
         0,
         0,
         {{"A drive error occurred. The detail information could not be obtained.", kConnection},
          {"A drive error occurred. The detail information could not be obtained.", kConnection},
          {"A drive error occurred. The detail of information could not be obtained.", kConnection},
          {"A drive error occurred. The detail of information could not be obtained.", kConnection},
          {"A drive error occurred. The detail of information could not be obtained.", kConnection},
          {"Drive error occurred. The detail of information could not be obtained.", kConnection}}},
        {1103, 8, 7, 0, 0, 0, {rejected, rejected, rejected, rejected, rejected, rejected}},
        {1103, 8, 0, 0, 0, 0, {phaseA, phaseA, phaseV, phaseA, phaseA, phaseA}},
        {1102, 8, 0, 0, 0, 0, {busy, busy, busy, busy, busy, busy}},
        {1102, 0x22, 0, 0, 0, 0, {ended, ended, ended, ended, ended, ended}},
        {1102,
         0x18,
         0,
         0,
         0,
         0,
         {{"Undefined status.", kConnection},
          {"Undefined status.", kConnection},
          {"Unexpected status.", kConnection},
          {"Unexpected status.", kConnection},
          {"Unexpected status.", kConnection},
          {"Unexpected status.", kConnection}}},
    };
    const char* heads[6] = {"A SCSI error occurred.",           "A SCSI error occurred.",
                            "The drive has reported an error.", "The drive has reported an error.",
                            "The drive has reported an error.", "A SCSI error occurred."};
    for (size_t file = 0; file < Cases().size(); ++file) {
        HMODULE module = LoadLibraryA(Cases()[file].file);
        ASSERT_NE(module, nullptr);
        auto texts =
            reinterpret_cast<DWORD (*)(DrvSffContext*, const SffErrorRecord*, char*, char*)>(
                GetProcAddress(module, MAKEINTRESOURCEA(24)));
        ScriptTransport t;
        Context ctx(&t);
        ctx->messageModule = ctx->adviceModule = ctx->adapterModule = module;
        for (const TextRow& r : rows) {
            SffErrorRecord record = {};
            record.code = r.code;
            record.status = r.status;
            record.statusExtra = r.extra;
            record.senseKey = r.key;
            record.asc = r.asc;
            record.senseValid = r.senseValid;
            char message[600] = "x", advice[400] = "x";
            ASSERT_EQ(texts(ctx.get(), &record, message, advice), 0u);
            EXPECT_EQ(std::string(message), std::string(heads[file]) + "\r\n" + r.files[file].first)
                << Cases()[file].file << " key " << r.key << " asc " << r.asc << " status "
                << r.status;
            EXPECT_STREQ(advice, r.files[file].second) << Cases()[file].file << " key " << r.key;
        }
        SffErrorRecord adapter = {};
        adapter.code = kSffErrHostAdapter;
        adapter.adapterStatus = kSffHaSelectionTimeout;
        char message[600], advice[400];
        texts(ctx.get(), &adapter, message, advice);
        EXPECT_STREQ(message,
                     "The drive has reported an error.\r\nA time-out in selection has occurred.");
        EXPECT_STREQ(advice, kConnection);
        FreeLibrary(module);
    }
    // The TEAC disc-check texts.
    for (const char* file : {"wrdrv_c1.drv", "wrdrv_c1b.drv"}) {
        HMODULE module = LoadLibraryA(file);
        char text[300] = {};
        LoadStringA(module, 17120, text, sizeof text);
        EXPECT_STREQ(text, "You cannot record reliably onto the inserted disc.");
        LoadStringA(module, 17121, text, sizeof text);
        EXPECT_STREQ(text, "The currently specified recording speed is not supported.");
        LoadStringA(module, 17122, text, sizeof text);
        EXPECT_STREQ(text, "Recording cannot be executed because there is no Character Code.");
        FreeLibrary(module);
    }
}

TEST(VendorTexts, ErrorRecordsInJapanese) {
    testsupport::ScopedLocale ja("ja_JP.UTF-8");
    auto sjis = [](const char* utf8) {
        return plat::WideToCodePage(932, plat::CodePageToWide(65001, utf8));
    };
    const char* heads[6] = {"SCSIｴﾗｰが発生しました。",     "SCSIｴﾗｰが発生しました。",
                            "ﾄﾞﾗｲﾌﾞがｴﾗｰを報告しました。", "ﾄﾞﾗｲﾌﾞがｴﾗｰを報告しました。",
                            "ﾄﾞﾗｲﾌﾞがｴﾗｰを報告しました。", "SCSIｴﾗｰが発生しました。"};
    for (size_t file = 0; file < Cases().size(); ++file) {
        HMODULE module = LoadLibraryA(Cases()[file].file);
        ASSERT_NE(module, nullptr);
        auto texts =
            reinterpret_cast<DWORD (*)(DrvSffContext*, const SffErrorRecord*, char*, char*)>(
                GetProcAddress(module, MAKEINTRESOURCEA(24)));
        ScriptTransport t;
        Context ctx(&t);
        ctx->messageModule = ctx->adviceModule = ctx->adapterModule = module;
        SffErrorRecord record = {};
        record.code = kSffErrCheckCondition;
        record.status = 2;
        record.senseKey = 2;
        record.asc = 0x3A;
        record.senseValid = 1;
        char message[600], advice[400];
        texts(ctx.get(), &record, message, advice);
        EXPECT_EQ(
            std::string(message),
            sjis((std::string(heads[file]) + "\r\nﾄﾞﾗｲﾌﾞにﾃﾞｨｽｸがｾｯﾄされていません。").c_str()))
            << Cases()[file].file;
        EXPECT_EQ(std::string(advice), sjis("ﾄﾞﾗｲﾌﾞにﾃﾞｨｽｸを入れてください。"))
            << Cases()[file].file;
        FreeLibrary(module);
    }
}

// Every export of wrdrv_c1 and wrdrv_c1b called through the loaded plug-in and as the C1, C2
// or C1b operation itself on the plug-in's drive: the same answer, outputs and commands; no
// two exports of one signature could change places unseen, but for those that answer alike.
TEST(VendorPluginCalls, EveryOrdinalOfTheTeacPluginsRunsItsOperation) {
    using legacytest::LegacyOrdinalChecker;
    auto run = [](const char* file, const char* product, size_t offered, auto rows) {
        SCOPED_TRACE(file);
        HMODULE module = LoadLibraryA(file);
        ASSERT_NE(module, nullptr);
        {
            LegacyOrdinalChecker checker(module, "TEAC", product);
            checker.Wep();
            LEGACY_FOR_EACH(LEGACY_CHECK_ROW, C1, C1, Init, Ready, GetAllArea, GetFreeArea, GetMediaInfo,
                            GetTrackInfo, GetNumSession, GetNumTrack, Read, GetIOBlockSize, SetIOBlockSize,
                            GetFirstWriteAddress, Recover, Eject, CtlEjectButton, GetErrMsgStr, GetFirstTrackNo,
                            ReadCDDA, GetTrackInfo2, GetMediaInfo2, Verify, WriteNewTrackDO, WriteContinueDO,
                            EndTrackDO, GetFreeAreaMultiSes, ReadEx, GetMediaInfo3, GetTrackInfo3,
                            MediaAdaptability, Diagnostic, GetRealTrackLength, IsPacket, IsRW)
            // C1's second and third track records are one record.
            checker.Alike(30, 49);
            rows(checker);
            checker.Finish(offered);
        }
        FreeLibrary(module);
    };
    run("wrdrv_c1.drv", "CD-R55S", 50, [](LegacyOrdinalChecker& checker) {
        LEGACY_FOR_EACH(LEGACY_CHECK_ROW, C2, C2, GetDriveInfo, StartSession, WriteNewTrack, WriteContinue,
                        EndTrack, EndSession, SetSpeed, GetDriveSupportSpeed, StartSessionDO, EndSessionDO,
                        GetDriveInfo3, StartSessionDCut, WriteNewTrackDCut, WriteContinueDCut, EndSessionDCut)
        checker(61, "DrvC2EndTrackDCut", &DrvC2EndTrack);
    });
    run("wrdrv_c1b.drv", "CD-R50S", 45, [](LegacyOrdinalChecker& checker) {
        LEGACY_FOR_EACH(LEGACY_CHECK_ROW, C1, C1b, GetDriveInfo, StartSession, WriteNewTrack, EndSession, SetSpeed,
                        GetDriveSupportSpeed, EndSessionDO, GetDriveInfo3)
        LEGACY_FOR_EACH(LEGACY_CHECK_ROW, C1, C2, WriteContinue, EndTrack, StartSessionDO)
    });
}

}  // namespace

// The Yamaha plug-ins as the recording library sees them: the string-table contract (marker,
// no entry 2 or 5, one model row), the exact export sets, the drive-information words and
// the error texts of each file in both languages.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "drivers/core/drvtext.h"
#include "drivers/core/sff_records.h"
#include "drivers/legacy/tests/legacy_support.h"
#include "platform/base/codepage.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"
#include "testing/locale_guard.h"

using namespace legacytest;

namespace {

struct PluginCase {
    const char* file;
    const char* product;
    const char* readSet;
    const char* writeSet;
    const char* featureText;
    std::set<int> ordinals;
    DWORD writeSpeeds, readSpeeds, features;
};

std::set<int> Range(std::initializer_list<std::pair<int, int>> spans) {
    std::set<int> s;
    for (auto [a, b] : spans)
        for (int i = a; i <= b; ++i) s.insert(i);
    return s;
}

const std::vector<PluginCase>& Cases() {
    static const std::vector<PluginCase> cases = {
        {"wrdrv_y3.drv", "CDR400", "27", "11", "15",
         Range({{1, 26}, {30, 30}, {32, 35}, {37, 45}, {47, 49}, {54, 57}, {64, 64}, {66, 66}}), 11, 27, 0x101600},
        {"wrdrv_y3b.drv", "CRW4260", "27", "11", "31",
         Range({{1, 26}, {30, 30}, {32, 35}, {37, 49}, {53, 57}, {64, 64}, {66, 66}}), 11, 27, 0x1016C1},
        {"wrdrv_y4.drv", "CDR200", "27", "3", "15",
         Range({{1, 26}, {30, 30}, {32, 35}, {37, 45}, {47, 49}, {54, 57}, {64, 64}, {66, 66}}), 3, 27, 0x101600},
    };
    return cases;
}

class YamahaPlugin : public ::testing::TestWithParam<size_t> {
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

TEST_P(YamahaPlugin, StringTableAndExports) {
    const PluginCase& c = Case();
    EXPECT_EQ(Raw(1), SFF_GENERATION_MARKER);
    for (UINT absent : {2u, 5u, 9u, 15u, 16u, 17u, 20u}) EXPECT_EQ(Raw(absent), "") << absent;
    EXPECT_EQ(Raw(10), "YAMAHA");
    EXPECT_EQ(Raw(11), c.product);
    EXPECT_EQ(Raw(12), c.readSet);
    EXPECT_EQ(Raw(13), c.writeSet);
    EXPECT_EQ(Raw(14), c.featureText);
    for (int ordinal = 1; ordinal <= 200; ++ordinal)
        EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)) != nullptr, c.ordinals.count(ordinal) == 1)
            << c.file << " ordinal " << ordinal;
    EXPECT_EQ(Op<int (*)()>(1)(), 1);
}

TEST_P(YamahaPlugin, DriveInformationWords) {
    const PluginCase& c = Case();
    ScriptTransport t;
    Context ctx(&t, "YAMAHA", c.product);
    BYTE info[48] = {};
    SffDriveInfo3 info3;
    std::memset(&info3, 0xEE, sizeof info3);
    DWORD write = 0, read = 0, buffer = 0;
    ASSERT_EQ(Op<DWORD (*)(DrvSffContext*, BYTE*)>(3)(ctx.get(), info), 0u);
    ASSERT_EQ(Op<DWORD (*)(DrvSffContext*, SffDriveInfo3*)>(47)(ctx.get(), &info3), 0u);
    ASSERT_EQ(Op<DWORD (*)(DrvSffContext*, DWORD*, DWORD*)>(37)(ctx.get(), &write, &read), 0u);
    ASSERT_EQ(Op<DWORD (*)(DrvSffContext*, DWORD*)>(44)(ctx.get(), &buffer), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info) + 5, 6), "YAMAHA");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info) + 14, strlen(c.product)), c.product);
    const DWORD* words = reinterpret_cast<const DWORD*>(info + 36);
    EXPECT_EQ(words[0], c.writeSpeeds);
    EXPECT_EQ(words[1], 35u);
    EXPECT_EQ(words[2], c.features);
    EXPECT_EQ(std::memcmp(info3.identity, info, 36), 0);
    EXPECT_EQ(info3.writeSpeeds, c.writeSpeeds);
    EXPECT_EQ(info3.readSpeeds, c.readSpeeds);
    EXPECT_EQ(info3.capsA, 35u);
    EXPECT_EQ(info3.capsB, c.features);
    EXPECT_EQ(info3.capsC | info3.capsD | info3.modelQuirks, 0u);
    EXPECT_EQ(write, c.writeSpeeds);
    EXPECT_EQ(read, c.readSpeeds);
    EXPECT_EQ(buffer, 0x10000u);
}

INSTANTIATE_TEST_SUITE_P(Files, YamahaPlugin, ::testing::Values(0, 1, 2));

// The error record becomes "A SCSI error occurred.", a line break and the text the sense
// table or the status chooses, with its advice; each file in its own English wording.
// Every operation of wrdrv_y3 called through its ordinal does what the Y3 operation does
// when called here (this program carries the plug-in's profile): the same answer, outputs
// and commands; no two exports of one signature could change places unseen.
TEST(YamahaPluginCalls, EveryOrdinalOfWrdrvY3RunsItsOperation) {
    HMODULE module = LoadLibraryA("wrdrv_y3.drv");
    ASSERT_NE(module, nullptr);
    {
        legacytest::LegacyOrdinalChecker checker(module, "YAMAHA", "CDR400");
        checker.Wep();
        LEGACY_FOR_EACH(LEGACY_CHECK_ROW, Y3, Y3, Ready, StartSession, WriteNewTrack, WriteContinue, EndTrack,
                        EndSession, GetAllArea, GetFreeArea, GetMediaInfo, GetTrackInfo, GetNumSession, GetNumTrack,
                        Read, GetIOBlockSize, SetIOBlockSize, SetSpeed, GetFirstWriteAddress, Recover, Eject,
                        CtlEjectButton, GetErrMsgStr, GetFirstTrackNo, ReadCDDA, Verify, StartSessionDO,
                        WriteNewTrackDO, WriteContinueDO, EndTrackDO, EndSessionDO, GetFreeAreaMultiSes, ReadEx,
                        Diagnostic, GetRealTrackLength, MediaCheck, MediaRepair, IsPacket, IsRW, Init, GetDriveInfo,
                        GetTrackInfo2, GetMediaInfo2, GetDriveSupportSpeed, GetDriveInfo3, GetMediaInfo3,
                        GetTrackInfo3)
        LEGACY_FOR_EACH(LEGACY_CHECK_ROW, , , GetSessionInfo, DoDiagnostic, GetBuffSize)
        checker.Finish(49);
    }
    FreeLibrary(module);
}

TEST(YamahaTexts, ErrorRecordsInEnglish) {
    testsupport::ScopedLocale en("C");
    const char* kConnection =
        "Please check the SCSI connection:\r\n1. Check the SCSI cable, terminator and ID\r\n2. Insert another "
        "disc\r\n3. Restart the computer/drive.";
    const char* kSpeed =
        "To avoid this problem:\r\n1. Use a high speed CPU/HD or use a high speed host with a fast SCSI I/O \r\n2. "
        "Defragment the HD\r\n3. Do not select On-The-Fly.";
    struct Row {
        DWORD code;
        WORD status, transport, key, asc, opcode;
        BYTE senseValid;
        const char* y3;   // chosen text in wrdrv_y3
        const char* y3b;  // in wrdrv_y3b
        const char* y4;   // in wrdrv_y4
        const char* advice;
    };
    const Row rows[] = {
        {1102, 2, 0, 1, 0, 0, 1, "The error was recovered.", nullptr, nullptr, kConnection},
        {1102, 2, 0, 2, 0x04, 0, 1, "The drive is not ready.", nullptr, nullptr, "Please try again in a moment.."},
        {1102, 2, 0, 2, 0x3A, 0, 1, "There is no disc in the drive.", nullptr, nullptr,
         "Please insert a disc into the drive."},
        {1102, 2, 0, 3, 0x0C, 0x2A, 1, "Data transfer speed is too low.", "Data transfer speed is too slow.",
         "Data transfer speed is too slow.", kSpeed},
        {1102, 2, 0, 3, 0x0C, 0x28, 1, "Drive error.", "Disc error.", "Disc error.", kConnection},
        {1102, 2, 0, 4, 0, 0, 1, "Hardware error.", nullptr, nullptr, kConnection},
        {1102, 2, 0, 5, 0x21, 0, 1, "Data transfer speed is too low.", "Data transfer speed is too slow.",
         "Data transfer speed is too slow.", kSpeed},
        {1102, 2, 0, 5, 0x24, 0, 1, "An illegal request has been reported by SCSI command.", nullptr, nullptr,
         kConnection},
        {1102, 2, 0, 6, 0x28, 0, 1, "Unit attention status.", nullptr, nullptr, "Please try again in a moment.."},
        {1102, 2, 0, 8, 0, 0, 1, "Blank check status.", nullptr, nullptr, "Please try again in a moment.."},
        {1102, 2, 0, 11, 0, 0, 1, "SCSI command has been terminated.", nullptr, "The SCSI command has been terminated.",
         kConnection},
        {1102, 2, 0, 9, 0, 0, 1, "Unexpected SCSI error occurred.", "An unexpected SCSI error occurred.",
         "An unexpected SCSI error occurred.", kConnection},
        {1102, 2, 0, 0, 0, 0, 0, "A drive error occurred. The detail of information could not be obtained.", nullptr,
         nullptr, kConnection},
        {1103, 8, 0, 0, 0, 0, 0, "Unexpected message phase error occurred.",
         "An unexpected message phase error occurred.", nullptr, kConnection},
        {1103, 8, 7, 0, 0, 0, 0, "The command has been rejected by a SCSI drive.", nullptr, nullptr, kConnection},
        {1102, 8, 0, 0, 0, 0, 0, "The SCSI drive is busy.", nullptr, nullptr, "Please try again in a moment.."},
        {1102, 0x22, 0, 0, 0, 0, 0, "The command was terminated.", nullptr, nullptr, kConnection},
        {1102, 0x18, 0, 0, 0, 0, 0, "Unexpected status.", nullptr, nullptr, kConnection},
    };
    for (size_t file = 0; file < Cases().size(); ++file) {
        HMODULE module = LoadLibraryA(Cases()[file].file);
        ASSERT_NE(module, nullptr);
        auto texts = reinterpret_cast<DWORD (*)(DrvSffContext*, const SffErrorRecord*, char*, char*)>(
            GetProcAddress(module, MAKEINTRESOURCEA(24)));
        ScriptTransport t;
        Context ctx(&t);
        ctx->messageModule = ctx->adviceModule = ctx->adapterModule = module;
        for (const Row& r : rows) {
            SffErrorRecord record = {};
            record.code = r.code;
            record.status = r.status;
            record.statusExtra = r.transport;
            record.senseKey = r.key;
            record.asc = r.asc;
            record.opcode = r.opcode;
            record.senseValid = r.senseValid;
            char message[600] = "x", advice[300] = "x";
            ASSERT_EQ(texts(ctx.get(), &record, message, advice), 0u);
            const char* chosen = file == 1 && r.y3b ? r.y3b : file == 2 && r.y4 ? r.y4 : r.y3;
            EXPECT_EQ(std::string(message), std::string("A SCSI error occurred.\r\n") + chosen)
                << Cases()[file].file << " key " << r.key << " status " << r.status;
            EXPECT_STREQ(advice, r.advice) << Cases()[file].file << " key " << r.key;
        }
        // Host-adapter failures take the adapter texts.
        SffErrorRecord record = {};
        record.code = kSffErrHostAdapter;
        record.adapterStatus = kSffHaSelectionTimeout;
        char message[600], advice[300];
        texts(ctx.get(), &record, message, advice);
        const char* timeout = file == 2 ? "A time-out in selection has occurred" : "A time-out in selection has occurred.";
        EXPECT_EQ(std::string(message), std::string("The drive has reported an error.\r\n") + timeout);
        EXPECT_STREQ(advice, kConnection);
        FreeLibrary(module);
    }
}

// Under the Japanese locale the same records give the Japanese texts (code page 932).
TEST(YamahaTexts, ErrorRecordsInJapanese) {
    testsupport::ScopedLocale ja("ja_JP.UTF-8");
    auto sjis = [](const char* utf8) { return plat::WideToCodePage(932, plat::CodePageToWide(65001, utf8)); };
    for (const PluginCase& c : Cases()) {
        HMODULE module = LoadLibraryA(c.file);
        ASSERT_NE(module, nullptr);
        auto texts = reinterpret_cast<DWORD (*)(DrvSffContext*, const SffErrorRecord*, char*, char*)>(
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
        char message[600], advice[300];
        texts(ctx.get(), &record, message, advice);
        EXPECT_EQ(std::string(message), sjis("SCSIｴﾗｰが発生しました。\r\nﾄﾞﾗｲﾌﾞにﾃﾞｨｽｸがｾｯﾄされていません。")) << c.file;
        EXPECT_EQ(std::string(advice), sjis("ﾄﾞﾗｲﾌﾞにﾃﾞｨｽｸを入れてください。")) << c.file;
        FreeLibrary(module);
    }
}

}  // namespace

// The Ricoh and Sony plug-ins as the recording library sees them: their model rows, exact
// export sets, drive-information words and their texts in both languages.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "drivers/core/sff_records.h"
#include "drivers/legacy/r2/r2set.h"
#include "drivers/legacy/r3/r3set.h"
#include "drivers/legacy/s2/s2set.h"
#include "drivers/legacy/tests/ricoh_sony/rs_support.h"
#include "platform/base/codepage.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"
#include "testing/locale_guard.h"

using namespace legacytest;

namespace {

// Loads each of five plug-in files as a module and compares what it holds with tables written out
// here: string resources, the exports present by ordinal, and the answers those exports give.
// Resources are read through LoadStringA, while behaviour is reached through GetProcAddress with a
// bare ordinal and a cast to the expected signature. Calls that need a drive get a context on a
// ScriptTransport. Cases() feeds the parameterized fixture; the other tests carry their own rows
// and load and free the modules themselves. The two tests with written-out error messages set the
// locale first, because it decides the language.
std::set<int> Range(std::initializer_list<std::pair<int, int>> spans) {
    std::set<int> s;
    for (auto [a, b] : spans)
        for (int i = a; i <= b; ++i) s.insert(i);
    return s;
}

// The capability words are text, not numbers, because they are compared with string resources as
// stored: "03" would not match "3".
struct Model {
    const char* vendor;
    const char* product;
    const char* read;
    const char* write;
    const char* feature;
};
// The models stand in resource order, because the index of a model gives its string ids.
struct PluginCase {
    const char* file;
    std::vector<Model> models;
    std::set<int> ordinals;
};

// 38 ordinals: 26 from the first span, then 3, 1, 1, 3, 2, 1 and 1. Both Sony files build on this
// set, so a change here alters what is expected of both.
const std::set<int> kS2Ordinals =
    Range({{1, 26}, {32, 34}, {43, 43}, {45, 45}, {47, 49}, {54, 55}, {64, 64}, {66, 66}});

// Built on the first call and kept until the program ends, so the references Case() hands out stay
// valid. An entry's position is the test parameter.
const std::vector<PluginCase>& Cases() {
    static const std::vector<PluginCase> cases = {
        {"wrdrv_r2.drv", {{"RICOH", "RO-1420C", "11", "3", "3"}},
         Range({{1, 26}, {30, 30}, {32, 32}, {34, 34}, {37, 43}, {45, 45}, {47, 50}, {52, 52}, {54, 55}, {64, 64},
                {66, 66}})},
        {"wrdrv_r1.drv", {{"RICOH", "RO1060C", "2", "2", "1"}},
         Range({{1, 26}, {30, 30}, {32, 32}, {34, 34}, {37, 37}, {43, 43}, {45, 45}, {47, 50}, {52, 52}, {54, 55},
                {64, 64}, {66, 66}})},
        {"wrdrv_r3.drv", {{"RICOH", "MP6200S", "19", "3", "27"}, {"RICOH", "MP6201S", "19", "3", "27"}},
         Range({{1, 26}, {28, 35}, {37, 52}, {54, 55}, {64, 64}, {66, 66}})},
        {"wrdrv_s2.drv", {{"SONY", "CD-R   CDU926S", "27", "3", "9"}}, kS2Ordinals},
        {"wrdrv_s2b.drv",
         {{"SONY", "CD-R   CDU948S", "35", "11", "15"},
          {"SONY", "CD-R   CDU924S", "11", "3", "15"},
          {"SONY", "CD-R   CDU920S", "3", "3", "15"}},
         [] {
             // Works on a copy, so the six added ordinals, 44 in all, don't reach the other Sony
             // file's set.
             std::set<int> s = kS2Ordinals;
             for (int o : {38, 39, 40, 41, 42, 65}) s.insert(o);
             return s;
         }()},
    };
    return cases;
}

class Plugin : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override {
        module_ = LoadLibraryA(Case().file);
        // A fatal failure here skips the test body, but GoogleTest still runs TearDown, which is
        // why the handle is checked for null there.
        ASSERT_NE(module_, nullptr) << Case().file;
    }
    void TearDown() override {
        if (module_) FreeLibrary(module_);
    }
    const PluginCase& Case() const { return Cases()[GetParam()]; }
    // The buffer starts zeroed and the returned length is ignored, so an id without a string and
    // an id with an empty one both give "". Texts longer than 699 bytes would be cut.
    std::string Raw(UINT id) {
        char buffer[700] = {};
        LoadStringA(module_, id, buffer, sizeof buffer);
        return buffer;
    }
    HMODULE module_ = nullptr;
};

// Row i takes ids 10 * i + 10 to 10 * i + 14: vendor, product, read, write, feature. Three models
// therefore use 10-14, 20-24 and 30-34, and id 40 has to be empty.
TEST_P(Plugin, ModelRowsAndExactExports) {
    testsupport::ScopedLocale en("C");
    const PluginCase& c = Case();
    EXPECT_EQ(Raw(1), SFF_GENERATION_MARKER);
    for (UINT absent : {2u, 5u, 15u, 16u, 17u}) EXPECT_EQ(Raw(absent), "") << absent;
    // Id 9 holds the number of models beyond the first: "2" for three models, "1" for two, and no
    // text for a single one.
    EXPECT_EQ(Raw(9), c.models.size() > 1 ? std::to_string(c.models.size() - 1) : "");
    for (size_t i = 0; i < c.models.size(); ++i) {
        const UINT b = static_cast<UINT>(10 * i + 10);
        EXPECT_EQ(Raw(b), c.models[i].vendor);
        EXPECT_EQ(Raw(b + 1), c.models[i].product);
        EXPECT_EQ(Raw(b + 2), c.models[i].read);
        EXPECT_EQ(Raw(b + 3), c.models[i].write);
        EXPECT_EQ(Raw(b + 4), c.models[i].feature);
    }
    EXPECT_EQ(Raw(10 * static_cast<UINT>(c.models.size()) + 10), "");
    // Presence in the module and membership in the set are compared as two booleans, so a missing
    // export and an extra one both fail.
    for (int ordinal = 1; ordinal <= 200; ++ordinal)
        EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)) != nullptr, c.ordinals.count(ordinal) == 1)
            << c.file << " ordinal " << ordinal;
    EXPECT_EQ(reinterpret_cast<int (*)()>(GetProcAddress(module_, MAKEINTRESOURCEA(1)))(), 1);
}

// The upper bound has to follow the number of entries in Cases(): with 5 here a sixth entry would
// go untested, and a larger bound would index past the vector.
INSTANTIATE_TEST_SUITE_P(Files, Plugin, ::testing::Range<size_t>(0, 5));

// Texts of each file that carry its own wording, as stored (English at id + 10000).
TEST(RicohSonyTexts, OwnWordingKeptByteForByte) {
    struct Row {
        const char* file;
        UINT id;
        const char* text;
    };
    // Some rows differ from their neighbour in a few characters only, which is why whole texts are
    // compared: wrdrv_r1 has a tab and a line feed after "HD." where wrdrv_r2 has CR LF, and the
    // Sony files differ in "a disc" and "another disc". In "ID\\n2." the expected text has a
    // backslash and an n, not a line feed.
    const Row rows[] = {
        {"wrdrv_r1.drv", 15202,
         "To avoid this problem:\r\n1. Use a high speed CPU/HD or use a high speed host with a fast SCSI I/O \r\n2. "
         "Defragment the HD.\t\n3. Do not select On-The-Fly."},
        {"wrdrv_r2.drv", 16202,
         "To avoid this problem:\r\n1. Use a high speed CPU/HD or use a high speed host with a fast SCSI I/O \r\n2. "
         "Defragment the HD.\r\n3. Do not select On-The-Fly."},
        {"wrdrv_s2.drv", 16804,
         "Please check the SCSI connection:\r\n1. Check the SCSI cable, terminator and ID\\n2. Insert a disc\r\n3. "
         "Restart the computer/drive."},
        {"wrdrv_s2b.drv", 16804,
         "Please check the SCSI connection:\r\n1. Check the SCSI cable, terminator and ID\\n2. Insert another "
         "disc\r\n3. Restart the computer/drive."},
        {"wrdrv_s2.drv", 16715, "A drive error occurred. The detail of information could not be obtained."},
        {"wrdrv_s2b.drv", 16715, "A drive error occurred. the detail of information could not be obtained."},
        {"wrdrv_r3.drv", 16511, "Volume overflow occurred."},
        {"wrdrv_r1.drv", 15101, ""},
        {"wrdrv_r1.drv", 15100, "The drive has reported an error."},
        {"wrdrv_s2.drv", 16700, "A SCSI error occurred."},
        {"wrdrv_r3.drv", 15001, "A time-out in selection has occurred."},
    };
    for (const Row& r : rows) {
        HMODULE m = LoadLibraryA(r.file);
        ASSERT_NE(m, nullptr) << r.file;
        char buffer[700] = {};
        LoadStringA(m, r.id, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer), r.text) << r.file << " " << r.id;
        FreeLibrary(m);
    }
}

// One error record and the answer expected for it. The text is only the second line of the
// message, and a null advice stands for the long speed advice, which is checked just by its
// opening words.
struct ErrorRow {
    DWORD code;
    WORD status, transport, key, asc;
    BYTE senseValid;
    const char* text;
    const char* advice;
};
const char* kConnection =
    "Please check the SCSI connection:\r\n1. Check the SCSI cable, terminator and ID\r\n2. Insert another disc\r\n3. "
    "Restart the computer/drive.";
const char* kMoment = "Please try again in a moment..";
const char* kInsert = "Please insert a disc into the drive.";

// Asks ordinal 24 of the module for the message and advice of one row. The caller must pass a
// loaded module that offers this ordinal, as the five files do with their span 1 to 26. The local
// arrays are copied into strings on return.
std::pair<std::string, std::string> Texts(HMODULE m, const ErrorRow& r) {
    auto texts = reinterpret_cast<DWORD (*)(DrvSffContext*, const SffErrorRecord*, char*, char*)>(
        GetProcAddress(m, MAKEINTRESOURCEA(24)));
    ScriptTransport t;
    Context ctx(&t);
    // All three text sources point at the plug-in under test, so whichever one the operation
    // reads, the words come from this file.
    ctx->messageModule = ctx->adviceModule = ctx->adapterModule = m;
    SffErrorRecord record = {};
    record.code = r.code;
    record.status = r.status;
    record.statusExtra = r.transport;
    record.senseKey = r.key;
    record.asc = r.asc;
    record.senseValid = r.senseValid;
    // The "x" is a marker: an output the call left alone would come back as "x" and fail the
    // comparison.
    char message[800] = "x", advice[400] = "x";
    texts(ctx.get(), &record, message, advice);
    return {message, advice};
}

// The RO-1420C and RO1060C place their status texts after the sense texts; R3 and the Sony
// files keep the common layout with their own sense choices.
TEST(RicohSonyTexts, ErrorRecordsChooseTheFilesTexts) {
    testsupport::ScopedLocale en("C");
    struct FileRows {
        const char* file;
        const char* header;
        std::vector<ErrorRow> rows;
    };
    // The same input can lead to different words per file: key 13 gives "Volume overflow
    // occurred." in wrdrv_r2 but "An unexpected SCSI error occurred." in wrdrv_r3. The speed error
    // also arrives differently: key 11 with ADh for wrdrv_r2 and wrdrv_r1, key 5 with 10h for
    // wrdrv_r3, key 6 with CBh for wrdrv_s2.
    const FileRows files[] = {
        {"wrdrv_r2.drv", "The drive has reported an error.",
         {{1102, 2, 0, 2, 0x3A, 1, "There is no disc in the drive.", kInsert},
          {1102, 2, 0, 4, 0x09, 1, "Hardware Error: servo control error.", kConnection},
          {1102, 2, 0, 11, 0xAD, 1, "Data transfer speed is too slow.", nullptr},
          {1102, 2, 0, 13, 0, 1, "Volume overflow occurred.", kConnection},
          {1102, 2, 0, 9, 0, 1, "An unexpected SCSI error occurred.", kConnection},
          {1103, 0, 7, 0, 0, 0, "The command has been rejected by a SCSI drive.", kConnection},
          {1102, 2, 0, 0, 0, 0, "A drive error occurred. The detail of information could not be obtained.", kConnection},
          {1102, 8, 0, 0, 0, 0, "The SCSI drive is busy.", kMoment},
          {1102, 0x22, 0, 0, 0, 0, "The command was terminated.", kConnection},
          {1102, 0x18, 0, 0, 0, 0, "Unexpected status.", kConnection}}},
        {"wrdrv_r1.drv", "The drive has reported an error.",
         {{1102, 2, 0, 1, 0, 1, "The error was recovered.", kConnection},
          {1102, 2, 0, 3, 0x11, 1, "Can not read disc because of a disc error.", kConnection},
          {1102, 2, 0, 5, 0, 1, "Illegal SCSI command request.", kConnection},
          {1102, 2, 0, 11, 0xAD, 1, "Data transfer speed is too low.", nullptr},
          {1103, 0, 0, 0, 0, 0, "An unexpected message phase error occurred.", kConnection},
          {1102, 8, 0, 0, 0, 0, "The SCSI drive is busy.", kMoment},
          {1102, 0x18, 0, 0, 0, 0, "Unexpected status.", kConnection}}},
        {"wrdrv_r3.drv", "The drive has reported an error.",
         {{1102, 2, 0, 2, 0x04, 1, "The drive is not ready.", kMoment},
          {1102, 2, 0, 5, 0x10, 1, "Data transfer speed is too low.", nullptr},
          {1102, 2, 0, 11, 0, 1, "SCSI command has been terminated.", kConnection},
          {1102, 2, 0, 13, 0, 1, "An unexpected SCSI error occurred.", kConnection},
          {1102, 8, 0, 0, 0, 0, "The SCSI drive is busy.", kMoment}}},
        {"wrdrv_s2.drv", "A SCSI error occurred.",
         {{1102, 2, 0, 6, 0xCB, 1, "Data transfer speed is too low.", nullptr},
          {1102, 2, 0, 6, 0x29, 1, "Unit attention status.", kMoment},
          {1102, 2, 0, 2, 0x3A, 1, "There is no disc in the drive.", kInsert},
          {1102, 2, 0, 0, 0, 0, "A drive error occurred. The detail of information could not be obtained.",
           "Please check the SCSI connection:\r\n1. Check the SCSI cable, terminator and ID\\n2. Insert a disc\r\n3. "
           "Restart the computer/drive."}}},
        {"wrdrv_s2b.drv", "A SCSI error occurred.",
         {{1102, 2, 0, 0, 0, 0, "A drive error occurred. the detail of information could not be obtained.",
           "Please check the SCSI connection:\r\n1. Check the SCSI cable, terminator and ID\\n2. Insert another "
           "disc\r\n3. Restart the computer/drive."}}},
    };
    for (const FileRows& f : files) {
        HMODULE m = LoadLibraryA(f.file);
        ASSERT_NE(m, nullptr);
        for (const ErrorRow& r : f.rows) {
            const auto [message, advice] = Texts(m, r);
            EXPECT_EQ(message, std::string(f.header) + "\r\n" + r.text) << f.file << " key " << r.key;
            if (r.advice) {
                EXPECT_EQ(advice, r.advice) << f.file << " key " << r.key;
            } else {
                // Only the shared opening is looked for, as the files don't agree on every byte of
                // this advice; the stored texts of wrdrv_r1 and wrdrv_r2 are compared in full in
                // the test above.
                EXPECT_NE(advice.find("To avoid this problem:"), std::string::npos) << f.file;
            }
        }
        FreeLibrary(m);
    }
}

// Under the Japanese locale each file gives its Japanese texts (code page 932).
TEST(RicohSonyTexts, JapaneseUnderTheJapaneseLocale) {
    testsupport::ScopedLocale ja("ja_JP.UTF-8");
    // The literals here are UTF-8 (65001) and the plug-ins answer in code page 932, so the
    // expected text is converted by way of wide characters.
    auto sjis = [](const char* utf8) { return plat::WideToCodePage(932, plat::CodePageToWide(65001, utf8)); };
    // The last two columns can stay null because Texts() reads only the input columns.
    const ErrorRow busy = {1102, 8, 0, 0, 0, 0, nullptr, nullptr};
    // In English the Ricoh and Sony files open this message with different headers; in Japanese
    // one header and one advice hold for all five.
    for (const char* file : {"wrdrv_r2.drv", "wrdrv_r1.drv", "wrdrv_r3.drv", "wrdrv_s2.drv", "wrdrv_s2b.drv"}) {
        HMODULE m = LoadLibraryA(file);
        ASSERT_NE(m, nullptr);
        const auto [message, advice] = Texts(m, busy);
        EXPECT_EQ(message, sjis("SCSIのｴﾗｰが発生しました。\r\nSCSI装置がBUSY状態です。")) << file;
        EXPECT_EQ(advice, sjis("しばらく時間をおいてから再試行してください。")) << file;
        FreeLibrary(m);
    }
    HMODULE r3 = LoadLibraryA("wrdrv_r3.drv");
    char buffer[700] = {};
    LoadStringA(r3, 6602, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), sjis("この問題を回避するには、\r\n1.高速なﾊｰﾄﾞﾃﾞｨｽｸ・SCSIﾎﾞｰﾄﾞ・ﾊﾟｿｺﾝを使用する。\r\n2."
                                        "ﾊｰﾄﾞﾃﾞｨｽｸのﾌﾗｸﾞﾒﾝﾃｰｼｮﾝをなくす。\r\n3. ｵﾝｻﾞﾌﾗｲを使用しない。"));
    FreeLibrary(r3);
}

// The drive-information words each file reports, per model where a file serves several.
TEST(RicohSonyDriveInfo, WordsPerModel) {
    struct Row {
        const char* file;
        const char* vendor;
        const char* product;
        const char* revision;
        DWORD write, read, caps, features, caps48;
    };
    // For the RO-1420C, revision 1.50 gives 1023h in both records, while 1.30 and 0.90 give 1223h
    // in the 48-byte one: bit 200h is added there alone, hence the separate caps48 column.
    const Row rows[] = {
        {"wrdrv_r2.drv", "RICOH", "RO-1420C", "1.50", 3, 0x0B, 0x1023, 0x100420, 0x1023},
        {"wrdrv_r2.drv", "RICOH", "RO-1420C", "1.30", 3, 0x0B, 0x1023, 0x100420, 0x1223},
        {"wrdrv_r2.drv", "RICOH", "RO-1420C", "0.90", 3, 0x0B, 0x1023, 0x100420, 0x1223},
        {"wrdrv_r1.drv", "RICOH", "RO1060C", "1.00", 2, 2, 0x121, 0x100C08, 0x121},
        {"wrdrv_r3.drv", "RICOH", "MP6200S", "1.00", 3, 0x13, 0x23, 0x101411, 0x23},
        {"wrdrv_r3.drv", "RICOH", "MP6201S", "1.00", 3, 0x13, 0x23, 0x101401, 0x23},
        {"wrdrv_s2.drv", "SONY", "CD-R   CDU926S", "1.00", 3, 0x1B, 0x21, 0x101400, 0x21},
        {"wrdrv_s2b.drv", "SONY", "CD-R   CDU920S", "1.00", 3, 3, 0x23, 0x101400, 0x23},
        {"wrdrv_s2b.drv", "SONY", "CD-R   CDU924S", "1.00", 3, 0x0B, 0x23, 0x101400, 0x23},
        {"wrdrv_s2b.drv", "SONY", "CD-R   CDU948S", "1.00", 0x0B, 0x2B, 0x23, 0x701400, 0x23},
    };
    for (const Row& r : rows) {
        HMODULE m = LoadLibraryA(r.file);
        ASSERT_NE(m, nullptr);
        ScriptTransport t;
        Context ctx(&t, r.vendor, r.product);
        // Has to come before the two calls, since the RO-1420C's answer depends on it; snprintf
        // cuts and terminates the text within the field.
        std::snprintf(ctx->command.revision, sizeof ctx->command.revision, "%s", r.revision);
        SffDriveInfo3 three;
        // The fill makes untouched fields visible: the words expected to be 0 would read EEEEEEEEh
        // if the call skipped them.
        std::memset(&three, 0xEE, sizeof three);
        BYTE info[48] = {};
        reinterpret_cast<DWORD (*)(DrvSffContext*, SffDriveInfo3*)>(GetProcAddress(m, MAKEINTRESOURCEA(47)))(ctx.get(),
                                                                                                            &three);
        reinterpret_cast<DWORD (*)(DrvSffContext*, BYTE*)>(GetProcAddress(m, MAKEINTRESOURCEA(3)))(ctx.get(), info);
        EXPECT_EQ(three.writeSpeeds, r.write) << r.product;
        EXPECT_EQ(three.readSpeeds, r.read) << r.product;
        EXPECT_EQ(three.capsA, r.caps) << r.product;
        EXPECT_EQ(three.capsB, r.features) << r.product;
        EXPECT_EQ(three.capsC | three.capsD | three.modelQuirks, 0u) << r.product;
        EXPECT_EQ(std::memcmp(info, three.identity, 36), 0) << r.product;
        // The 48 bytes are 36 of identity followed by three 32-bit words, at offsets 36, 40 and
        // 44.
        const DWORD* words = reinterpret_cast<const DWORD*>(info + 36);
        EXPECT_EQ(words[0], r.write) << r.product;
        EXPECT_EQ(words[1], r.caps48) << r.product << " " << r.revision;
        EXPECT_EQ(words[2], r.features) << r.product;
        // Neither call may send a command: both records must be filled without asking the drive.
        EXPECT_TRUE(t.log.empty());
        FreeLibrary(m);
    }
}

// Every export of each Ricoh and Sony plug-in called through the loaded plug-in and as the
// operation itself on the plug-in's drive: the same answer, outputs and commands (the R3
// operations the Y3 set serves run under the R3 profile this program carries); no two exports
// of one signature could change places unseen, but for those that answer alike.
TEST(RicohSonyPluginCalls, EveryOrdinalRunsItsOperation) {
    // The ASSERT returns from this lambda only, so a file that fails to load doesn't keep the
    // others from being checked. The offered count is the size of the file's ordinal set in
    // Cases(), for example 46 for wrdrv_r2.
    auto run = [](const char* file, const char* vendor, const char* product, size_t offered, auto rows) {
        SCOPED_TRACE(file);
        HMODULE module = LoadLibraryA(file);
        ASSERT_NE(module, nullptr);
        {
            // The inner block ends the checker's life before FreeLibrary, so it can't outlive the
            // module it was given.
            LegacyOrdinalChecker checker(module, vendor, product);
            checker.Wep();
            rows(checker);
            checker.Finish(offered);
        }
        FreeLibrary(module);
    };
    run("wrdrv_r2.drv", "RICOH", "RO-1420C", 46, [](LegacyOrdinalChecker& checker) {
        LEGACY_FOR_EACH(LEGACY_CHECK_ROW, R2, R2, LEGACY_COMMON_OPERATIONS, ReadEx, Finalize, Flush)
        // R2's second track record is its third, and its multisession free area its free area.
        checker.Alike(30, 49);
        checker.Alike(11, 43);
    });
    // 41 is Wep, 27 operations of the R1 set, 11 taken from the R2 set and the two single rows
    // below. An export added to the plug-in needs a row here and a higher number.
    run("wrdrv_r1.drv", "RICOH", "RO1060C", 41, [](LegacyOrdinalChecker& checker) {
        LEGACY_FOR_EACH(LEGACY_CHECK_ROW, R1, R1, Init, GetDriveInfo, StartSession, WriteNewTrack, WriteContinue,
                        EndTrack, EndSession, GetAllArea, GetFreeArea, GetMediaInfo, GetTrackInfo, Read, SetSpeed,
                        GetFirstWriteAddress, Recover, GetErrMsgStr, ReadCDDA, GetMediaInfo2, GetDriveSupportSpeed,
                        ReadEx, GetDriveInfo3, GetMediaInfo3, GetTrackInfo3, Finalize, Flush, GetRealTrackLength,
                        IsPacket)
        LEGACY_FOR_EACH(LEGACY_CHECK_ROW, R1, R2, Ready, GetNumSession, GetNumTrack, GetIOBlockSize,
                        SetIOBlockSize, Eject, CtlEjectButton, GetFirstTrackNo, Verify, Diagnostic, IsRW)
        checker(30, "DrvR1GetTrackInfo2", &DrvR1GetTrackInfo3);
        // Written out instead of using the macro, because the export's name and the operation that
        // answers it differ.
        checker(43, "DrvR1GetFreeAreaMultiSes", &DrvR1GetFreeArea);
        // Both answer 0 without asking the drive.
        checker.Alike(64, 66);
    });
    run("wrdrv_r3.drv", "RICOH", "MP6200S", 54, [](LegacyOrdinalChecker& checker) {
        // 54 is Wep, 39 operations of the R3 set, 12 served by the Y3 set and 2 whose set argument
        // is empty.
        LEGACY_FOR_EACH(LEGACY_CHECK_ROW, R3, R3, Init, GetDriveInfo, StartSession, WriteNewTrack, WriteContinue,
                        EndTrack, EndSession, GetAllArea, GetMediaInfo, GetTrackInfo, SetSpeed,
                        GetFirstWriteAddress, Recover, GetErrMsgStr, GetFirstTrackNo, ReadCDDA, ReadSubCurPos,
                        OpenTray, GetTrackInfo2, GetVersion, GetMediaInfo2, GetDriveSupportSpeed, StartSessionDO,
                        WriteNewTrackDO, WriteContinueDO, EndTrackDO, EndSessionDO, GetBuffSize, Blank,
                        GetDriveInfo3, GetMediaInfo3, GetTrackInfo3, Finalize, Load, Flush, GetRealTrackLength,
                        IsPacket, IsRW, ReadEx)
        LEGACY_FOR_EACH(LEGACY_CHECK_ROW, R3, Y3, Ready, GetFreeArea, GetNumSession, GetNumTrack, Read,
                        GetIOBlockSize, SetIOBlockSize, Eject, CtlEjectButton, Verify, GetFreeAreaMultiSes,
                        Diagnostic)
        LEGACY_FOR_EACH(LEGACY_CHECK_ROW, R3, , GetSessionInfo, DoDiagnostic)
        // R3's third track record is its second.
        checker.Alike(30, 49);
    });
    // The 32 operations both Sony files take from the S2 set. Each file adds its own rows
    // afterwards: 5 more and Wep make 38 for wrdrv_s2.
    auto s2Common = [](LegacyOrdinalChecker& checker) {
        LEGACY_FOR_EACH(LEGACY_CHECK_ROW, S2, S2, Init, Ready, StartSession, WriteNewTrack, WriteContinue, EndTrack,
                        EndSession, GetAllArea, GetFreeArea, GetMediaInfo, GetTrackInfo, GetNumSession,
                        GetNumTrack, Read, GetIOBlockSize, SetIOBlockSize, GetFirstWriteAddress, Eject,
                        CtlEjectButton, GetErrMsgStr, GetFirstTrackNo, ReadCDDA, GetMediaInfo2, GetSessionInfo,
                        Verify, GetFreeAreaMultiSes, ReadEx, GetTrackInfo3, Diagnostic, GetRealTrackLength,
                        IsPacket, IsRW)
    };
    run("wrdrv_s2.drv", "SONY", "CD-R   CDU926S", 38, [&](LegacyOrdinalChecker& checker) {
        s2Common(checker);
        LEGACY_FOR_EACH(LEGACY_CHECK_ROW, S2, S2, GetDriveInfo, SetSpeed, Recover, GetDriveInfo3, GetMediaInfo3)
    });
    run("wrdrv_s2b.drv", "SONY", "CD-R   CDU948S", 44, [&](LegacyOrdinalChecker& checker) {
        s2Common(checker);
        // Five of these eleven replace operations that wrdrv_s2 takes from the S2 set. The other
        // six, the five ending in DO and GetCDText, account for the six ordinals beyond
        // kS2Ordinals, so 1 + 32 + 11 gives 44.
        LEGACY_FOR_EACH(LEGACY_CHECK_ROW, S3, S3, GetDriveInfo, SetSpeed, Recover, StartSessionDO, WriteNewTrackDO,
                        WriteContinueDO, EndTrackDO, EndSessionDO, GetDriveInfo3, GetMediaInfo3, GetCDText)
    });
}

}  // namespace

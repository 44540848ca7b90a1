// romdrive.drv as the recording library sees it: its string table (marker, no model rows,
// the drive and host-adapter texts of both languages) and its operations by ordinal.
#include "testing/locale_guard.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/core/drvtext.h"
#include "drivers/rom/tests/rom_support.h"
#include "platform/base/codepage.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"

using namespace romtest;

namespace {

using Locale = testsupport::ScopedLocale;

// Loads the driver by its file name for each test and frees it afterwards, so the tests reach it
// through its string table and exports as a host program would. Text goes through LoadDriverText,
// whose result depends on the current locale, so a test sets its locale before calling it; Raw
// reads the string resource directly.
class RomPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryA("romdrive.drv");
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override { FreeLibrary(module_); }
    std::string Raw(UINT id) {
        // Zeroed, so that an id without a string leaves an empty text to compare with.
        char buffer[600] = {};
        LoadStringA(module_, id, buffer, sizeof buffer);
        return buffer;
    }
    std::string Text(UINT id) {
        char buffer[255];
        LoadDriverText(&module_, id, buffer);
        return buffer;
    }
    HMODULE module_ = nullptr;
};

TEST_F(RomPlugin, StringTableMakesItAReadingDriver) {
    EXPECT_EQ(Raw(1), SFF_GENERATION_MARKER);
    for (UINT absent : {2u, 5u, 9u, 10u, 11u, 16u}) EXPECT_EQ(Raw(absent), "") << absent;
}

TEST_F(RomPlugin, TextsFollowTheLocale) {
    {
        // The inner block ends this locale before the Japanese one below begins.
        Locale en("C");
        EXPECT_EQ(Text(7603), "There is no disc in the drive.");
        EXPECT_EQ(Text(7702), "Please try again in a moment..");
        EXPECT_EQ(Text(7617), "Unexpected status.");
        SffErrorRecord record = {};
        record.code = kSffErrHostAdapter;
        record.adapterStatus = 17;
        char message[511], advice[255];
        EXPECT_EQ(GetAdapterErrorText(&module_, &record, message, advice), 0u);
        EXPECT_STREQ(message, "An I/O error occurred.\r\nA time-out in selection has occurred.");
        EXPECT_STREQ(advice,
                     "Please check the connection:\r\n1. Check the cable, terminator and ID\r\n2. Insert another "
                     "disc\r\n3. Restart the computer/drive.");
    }
    // Under the Japanese locale the texts come in code page 932.
    Locale ja("ja_JP.UTF-8");
    // The expected texts are written in UTF-8 and converted by way of wide characters to code page
    // 932, so the comparison is made on the bytes the driver delivers.
    auto sjis = [](const char* utf8) { return plat::WideToCodePage(932, plat::CodePageToWide(65001, utf8)); };
    EXPECT_EQ(Text(7603), sjis("CDRﾄﾞﾗｲﾌﾞにﾒﾃﾞｨｱがｾｯﾄされていません。"));
    EXPECT_EQ(Text(7612), sjis("CDRﾄﾞﾗｲﾌﾞにｺﾏﾝﾄﾞが拒否されました。"));
    // The code stays 0 here, unlike in the record above: GetAdapterErrorText finds its text from
    // the adapter status, and 17 again gives the selection time-out.
    SffErrorRecord record = {};
    record.adapterStatus = 17;
    char message[511], advice[255];
    GetAdapterErrorText(&module_, &record, message, advice);
    EXPECT_EQ(std::string(message), sjis("I/Oｴﾗｰが発生しました。\r\nｾﾚｸｼｮﾝでﾀｲﾑｱｳﾄが発生しました。"));
    EXPECT_EQ(std::string(advice), sjis("1.ﾒﾃﾞｨｱを交換してみる。\r\n2.ｹｰﾌﾞﾙ・ﾀｰﾐﾈｰﾀｰ・SCSI IDのﾁｪｯｸをおこなう。\r\n3.ﾊﾟｿｺﾝ・ﾄﾞﾗｲﾌﾞを再起動する。\r\nこれらを行なっても改善されない場合には、ﾕｰｻﾞｰｻﾎﾟｰﾄにご連絡ください。"));
}

// Ordinal 24 turns the library's error record into the drive text and its advice.
TEST_F(RomPlugin, ErrorTextsOfTheErrorRecord) {
    Locale en("C");
    auto texts = reinterpret_cast<DWORD (*)(DrvSffContext*, const SffErrorRecord*, char*, char*)>(
        GetProcAddress(module_, MAKEINTRESOURCEA(24)));
    ASSERT_NE(texts, nullptr);
    Drive d("X", "X", 0);
    // The texts are looked up in the modules named by the context, so all three must point to the
    // loaded driver before the call.
    d->messageModule = d->adviceModule = d->adapterModule = module_;
    // Code 1103 chooses the text by adapter status. Code 1102 goes by the SCSI status and, for
    // status 2, by the sense data: key 2 gives 7602 with asc 4 but 7603 with asc 3Ah. The row with
    // key 5 has senseValid 0 and expects 7614. Status 18h ends at 7617, the text for an unexpected
    // status.
    struct Case {
        DWORD code;
        WORD status, key, asc;
        BYTE valid;
        DWORD adapter;
        UINT text, advice;
    } const cases[] = {
        {1103, 0, 0, 0, 0, 7, 7612, 7703},    {1103, 0, 0, 0, 0, 3, 7613, 7703},
        {1102, 2, 2, 4, 1, 0, 7602, 7702},    {1102, 2, 2, 0x3A, 1, 0, 7603, 7701},
        {1102, 2, 1, 0, 1, 0, 7601, 7703},    {1102, 2, 6, 0x28, 1, 0, 7607, 7702},
        {1102, 2, 8, 0, 1, 0, 7608, 7702},    {1102, 2, 11, 0, 1, 0, 7609, 7703},
        {1102, 2, 0x0D, 0, 1, 0, 7611, 7703}, {1102, 2, 5, 0x24, 0, 0, 7614, 7703},
        {1102, 8, 0, 0, 0, 0, 7615, 7702},    {1102, 0x22, 0, 0, 0, 0, 7616, 7703},
        {1102, 0x18, 0, 0, 0, 0, 7617, 7703},
    };
    for (const Case& c : cases) {
        SffErrorRecord record = {};
        record.code = c.code;
        record.status = c.status;
        record.senseKey = c.key;
        record.asc = c.asc;
        record.senseValid = c.valid;
        record.adapterStatus = c.adapter;
        char message[511], advice[255];
        // Filled with a non-zero byte so that the function has to write the terminators itself; a
        // zeroed buffer would hide a missing one.
        std::memset(message, 'x', sizeof message);
        std::memset(advice, 'x', sizeof advice);
        EXPECT_EQ(texts(d.get(), &record, message, advice), 0u);
        // A drive error is two lines, the common heading 7600 and the specific text; the advice
        // stands alone.
        EXPECT_EQ(std::string(message), Text(7600) + "\r\n" + Text(c.text)) << c.text;
        EXPECT_EQ(std::string(advice), Text(c.advice)) << c.text;
    }
    SffErrorRecord record = {};
    record.code = 1103;
    record.adapterStatus = 7;
    char message[511], advice[255];
    texts(d.get(), &record, message, advice);
    EXPECT_STREQ(message, "The drive has reported an error.\r\nThe command has been rejected by a drive.");
    // The same record with another code and status now takes the adapter's text, with its own
    // first line in place of heading 7600.
    record.code = kSffErrHostAdapter;
    record.adapterStatus = 17;
    texts(d.get(), &record, message, advice);
    EXPECT_STREQ(message, "An I/O error occurred.\r\nA time-out in selection has occurred.");
}

// Ordinals are the interface between driver and library, so both sides are checked: those in the
// first list must resolve, and those in the second must return null. A new export that takes one
// of the absent numbers fails here.
TEST_F(RomPlugin, OperationsByOrdinal) {
    const std::vector<int> present = {1,  2,  4,  14, 15, 19, 22, 23, 24, 25, 26, 27, 45,  47,  48,  49,  55,  65,
                                      67, 68, 69, 70, 76, 84, 91, 92, 95, 105, 123, 159, 170, 176, 180};
    for (int ordinal : present)
        EXPECT_NE(GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)), nullptr) << ordinal;
    for (int ordinal : {3, 5, 10, 12, 13, 28, 46, 50, 66, 75, 169, 181})
        EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)), nullptr) << ordinal;
    auto wep = reinterpret_cast<int (*)()>(GetProcAddress(module_, MAKEINTRESOURCEA(1)));
    EXPECT_EQ(wep(), 1);

    // Through the exports, one copy serves two drives of different forms.
    auto init = reinterpret_cast<DWORD (*)(DrvSffContext*)>(GetProcAddress(module_, MAKEINTRESOURCEA(2)));
    auto info = reinterpret_cast<DWORD (*)(DrvSffContext*, SffDriveInfo3*)>(GetProcAddress(module_, MAKEINTRESOURCEA(47)));
    Drive scsi("PLEXTOR", "CD-ROM PX-40", 1), atapi("X", "CD-RW  CRX200E", 0);
    AnswerCapsPage(scsi.drive, 706, [](DWORD last) { return last; });
    AnswerCapsPage(atapi.drive, 353, [](DWORD last) { return last; }, 0x08);
    // Both drives are started before either is queried. State kept in the module instead of the
    // context would be overwritten by the second start and show up in the first drive's answers.
    EXPECT_EQ(init(scsi.get()), 0u);
    EXPECT_EQ(init(atapi.get()), 0u);
    SffDriveInfo3 a, b;
    info(scsi.get(), &a);
    info(atapi.get(), &b);
    // The masks differ per drive: the one with maximum 353 reports two speed bits, 0x1 and 0x2,
    // while the other reports five, 0x800 + 0x20 + 0x8 + 0x2 + 0x1 = 0x82B.
    EXPECT_EQ(a.readSpeeds, 0x82Bu);
    EXPECT_EQ(b.readSpeeds, 0x3u);
    EXPECT_EQ(a.capsA, 0x40000000u);
    EXPECT_EQ(b.capsA, 0x44040000u);
    EXPECT_EQ(scsi.rom().RomCommandPath, 1u);
    EXPECT_EQ(atapi.rom().RomCommandPath, 0u);
}

}  // namespace

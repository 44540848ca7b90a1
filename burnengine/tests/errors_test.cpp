// The mapping of internal codes, the last error, and QKGetDLLLastError's texts and sense.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "burnengine/api/handle.h"
#include "burnengine/api/lasterror.h"
#include "burnengine/api/qkapi.h"
#include "burnengine/drive/driverproxy.h"
#include "testing/test_support.h"
#include "platform/base/codepage.h"
#include "platform/resources/resources.h"

namespace {

// The texts as the ANSI code page of the current locale holds them.
std::string Ansi(const char* utf8) { return plat::WideToAnsi(plat::CodePageToWide(CP_UTF8, utf8)); }

TEST(ErrorMapping, InternalCodesToPublicCodes) {
    struct Case {
        int internal;
        DWORD code;
    } cases[] = {
        {0, 0},      {2, 2},      {16, 16},    {37, 37},    {999, 999},  {1201, 1},  {1203, 1},
        {1206, 1},   {1245, 1},   {1223, 3},   {1406, 3},   {1002, 4},   {1003, 4},  {1202, 4},
        {1219, 4},   {1214, 5},   {1215, 5},   {1216, 5},   {1205, 7},   {1207, 7},  {1212, 7},
        {1217, 7},   {1218, 7},   {1102, 10},  {1101, 11},  {1407, 15},  {1418, 21}, {1419, 22},
        {1204, 23},  {1248, 24},  {1243, 25},  {1242, 26},  {1240, 27},  {1238, 28}, {1237, 29},
        {1236, 30},  {1226, 31},  {1224, 32},  {1225, 33},  {1501, 17},  {1000, 17}, {1001, 17},
        {1006, 17},  {1213, 17},  {1401, 17},  {1429, 17},  {50000, 17}, {-1, 17},  {1433, 42}, {1434, 41}, {1435, 43},
        {1423, 17},  {1424, 17},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PublicErrorCode(c.internal), c.code) << c.internal;
        EXPECT_FALSE(MapLibError(c.internal));
        EXPECT_EQ(GetLibLastError(), c.code) << c.internal;
    }
}

TEST(ErrorMapping, LatestFailureWinsAcrossHandles) {
    QKLibHandle* a = nullptr;
    QKLibHandle* b = nullptr;
    ASSERT_TRUE(QKOpen(&a));
    ASSERT_TRUE(QKOpen(&b));
    MapLibError(1102);
    EXPECT_FALSE(QKSetForceSpeed(nullptr, 1));
    EXPECT_EQ(QKGetDLLLastError(a, nullptr, nullptr, nullptr), 2u);
    EXPECT_EQ(QKGetDLLLastError(b, nullptr, nullptr, nullptr), 2u);  // one value for the library
    // Successful calls leave it alone.
    EXPECT_TRUE(QKSetForceSpeed(a, 1));
    EXPECT_EQ(GetLibLastError(), 2u);
    QKClose(a);
    QKClose(b);
}

TEST(ErrorTexts, StringTableHoldsEveryCodeInBothLanguages) {
    HMODULE module = LibraryModule();
    for (UINT code = 1; code <= QKERR_NOT_FORMATTED; ++code) {
        const bool none = code == 10 || code == 11 || code == 36;
        char text[512];
        for (UINT id : {code + 100, code + 200, code + 600, code + 700})
            EXPECT_EQ(LoadStringA(module, id, text, sizeof(text)) == 0, none) << id;
    }
    // No text at ids 100 and 200, so "no error" reads as empty texts.
    char text[512];
    EXPECT_EQ(LoadStringA(module, 100, text, sizeof(text)), 0);
}

class LastErrorTexts : public ::testing::TestWithParam<const char*> {};

TEST_P(LastErrorTexts, AlwaysTheJapaneseTextsInTheAnsiCodePage) {
    LocaleScope locale(GetParam());
    QKLibHandle* handle = nullptr;
    ASSERT_TRUE(QKOpen(&handle));
    char message[512], advice[512];

    MapLibError(QKERR_PARAMETER);
    EXPECT_EQ(QKGetDLLLastError(handle, nullptr, message, advice), 2u);
    EXPECT_EQ(std::string(message), Ansi("パラメーターに誤りがあります。"));
    EXPECT_EQ(std::string(advice), Ansi("ライブラリのマニュアルをお読み下さい。"));

    MapLibError(1216);
    EXPECT_EQ(QKGetDLLLastError(handle, nullptr, message, advice), 5u);
    EXPECT_EQ(std::string(message), Ansi("音楽トラックとして登録できないファイルです。"));
    EXPECT_EQ(std::string(advice), Ansi("登録できるのは、WAV・AIFFファイル（44.1KHz・16Bit・STEREO）です。"));

    MapLibError(3);
    EXPECT_EQ(QKGetDLLLastError(handle, nullptr, message, nullptr), 3u);
    EXPECT_EQ(std::string(message), Ansi("CD-Rに書き込める最大ﾄﾗｯｸ数は、99トラックです。"));

    MapLibError(QKERR_OTHER_INSTANCE);
    EXPECT_EQ(QKGetDLLLastError(handle, nullptr, nullptr, advice), 37u);
    EXPECT_EQ(std::string(advice), Ansi("他のインスタンスを終了後、再起動してください。"));

    MapLibError(QKERR_RESERVED_36);
    std::strcpy(message, "x");
    std::strcpy(advice, "x");
    EXPECT_EQ(QKGetDLLLastError(handle, nullptr, message, advice), 36u);
    EXPECT_STREQ(message, "");
    EXPECT_STREQ(advice, "");

    // The English twins are carried, one line break as CR LF.
    char text[512];
    LoadStringA(LibraryModule(), 602, text, sizeof(text));
    EXPECT_STREQ(text, "Parameter error confirmed.");
    LoadStringA(LibraryModule(), 719, text, sizeof(text));
    EXPECT_STREQ(text, "Set a disc.\r\nPlease wait to retry when already set.");
    LoadStringA(LibraryModule(), 734, text, sizeof(text));
    EXPECT_STREQ(text, "You need to restart Windows.");
    QKClose(handle);
}

INSTANTIATE_TEST_SUITE_P(Locales, LastErrorTexts, ::testing::Values("ja_JP.UTF-8", "en_US.UTF-8"));

// A driver whose message operation names the cached error.
int FakeGetErrMsgStr(void*, DriverErrorCache* cache, LPSTR message, LPSTR advice) {
    std::snprintf(message, 512, "drive message %u", cache->code);
    std::snprintf(advice, 512, "drive advice %02X", cache->opcode);
    return 0;
}

class DriveErrors : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QKOpen(&handle_));
        writer_.SetEntry(kOrdinalGetErrMsgStr, reinterpret_cast<void*>(&FakeGetErrMsgStr));
        reader_.SetEntry(kOrdinalGetErrMsgStr, reinterpret_cast<void*>(&FakeGetErrMsgStr));
        handle_->writer = &writer_;
        handle_->reader = &reader_;
    }
    void TearDown() override {
        handle_->writer = handle_->reader = nullptr;
        QKClose(handle_);
    }
    static DriverErrorCache Error(DWORD code, WORD key, WORD asc, WORD ascq, WORD opcode) {
        DriverErrorCache e = {};
        e.code = code;
        e.senseKey = key;
        e.asc = asc;
        e.ascq = ascq;
        e.opcode = opcode;
        e.senseValid = 1;
        return e;
    }
    QKLibHandle* handle_ = nullptr;
    CDriverProxy writer_, reader_;
};

TEST_F(DriveErrors, DriveErrorGivesDriverTextsAndPackedSense) {
    writer_.CacheErrorRecord(Error(1102, 3, 0x0C, 0x00, 0x2A));
    writer_.CacheErrorRecord(Error(1102, 5, 0x24, 0x00, 0x5A));  // only the first is kept
    MapLibError(1102);
    char message[512], advice[512];
    DWORD sense = 0;
    EXPECT_EQ(QKGetDLLLastError(handle_, &sense, message, advice), 10u);
    EXPECT_EQ(sense, 0x2A030C00u);
    EXPECT_STREQ(message, "drive message 1102");
    EXPECT_STREQ(advice, "drive advice 2A");
    // Without a sense pointer both texts still come.
    std::strcpy(message, "");
    EXPECT_EQ(QKGetDLLLastError(handle_, nullptr, message, advice), 10u);
    EXPECT_STREQ(message, "drive message 1102");

    // The reader's proxy answers when the last operation went to it.
    reader_.CacheErrorRecord(Error(1102, 2, 0x3A, 0x01, 0x00));
    handle_->readerLast = 1;
    EXPECT_EQ(QKGetDLLLastError(handle_, &sense, message, advice), 10u);
    EXPECT_EQ(sense, 0x00023A01u);
    EXPECT_STREQ(advice, "drive advice 00");
}

TEST_F(DriveErrors, TransportErrorLeavesSenseAlone) {
    writer_.CacheErrorRecord(Error(1101, 0, 0, 0, 0x28));
    MapLibError(1101);
    char message[512], advice[512];
    DWORD sense = 0xDEADBEEF;
    EXPECT_EQ(QKGetDLLLastError(handle_, &sense, message, advice), 11u);
    EXPECT_EQ(sense, 0xDEADBEEFu);
    EXPECT_STREQ(message, "drive message 1101");
}

TEST_F(DriveErrors, NotReadyGivesLibraryTextsAndTheFailedTestsSense) {
    writer_.CacheErrorRecord(Error(2, 2, 0x3A, 0x00, 0x00));
    MapLibError(QKERR_NOT_READY);
    char message[512];
    DWORD sense = 0;
    EXPECT_EQ(QKGetDLLLastError(handle_, &sense, message, nullptr), 19u);
    EXPECT_EQ(sense, 0x00023A00u);
    EXPECT_EQ(std::string(message), Ansi("ドライブの準備ができていません。"));
}

TEST_F(DriveErrors, NullHandleWhereTheDriveIsNeededIsAnInvalidHandle) {
    char message[512], advice[512];
    DWORD sense = 7;
    MapLibError(1102);
    EXPECT_EQ(QKGetDLLLastError(nullptr, &sense, message, advice), 2u);
    EXPECT_EQ(sense, 0u);
    EXPECT_EQ(std::string(message), Ansi("パラメーターに誤りがあります。"));
    EXPECT_EQ(GetLibLastError(), 10u);  // the stored error stays
    MapLibError(QKERR_NOT_READY);
    EXPECT_EQ(QKGetDLLLastError(nullptr, &sense, nullptr, nullptr), 2u);
    // Codes that need no drive read fine without a handle.
    EXPECT_EQ(QKGetDLLLastError(nullptr, nullptr, message, nullptr), 19u);
    MapLibError(QKERR_NO_MEMORY);
    EXPECT_EQ(QKGetDLLLastError(nullptr, nullptr, message, nullptr), 4u);

    // A drive error with no drive selected: empty texts, zero sense.
    handle_->writer = nullptr;
    MapLibError(1102);
    EXPECT_EQ(QKGetDLLLastError(handle_, &sense, message, advice), 10u);
    EXPECT_STREQ(message, "");
    EXPECT_EQ(sense, 0u);
}

TEST(DriverProxy, ErrorCacheKeepsTheFirstFailureUntilCleared) {
    CDriverProxy proxy;
    DriverErrorCache e = {};
    e.code = 0;
    proxy.CacheErrorRecord(e);  // a zero result is no failure
    DriverErrorCache out = {};
    proxy.GetCachedError(&out);
    EXPECT_EQ(out.cached, 0);
    e.code = 1102;
    e.errorClass = 0xFF;
    proxy.CacheErrorRecord(e);
    proxy.GetCachedError(&out);
    EXPECT_EQ(out.cached, 1);
    EXPECT_EQ(out.errorClass, 0x3E);
    proxy.ClearLastError();
    proxy.GetCachedError(&out);
    EXPECT_EQ(out.code, 0u);
    char message[512], advice[512];
    EXPECT_EQ(proxy.GetErrMsgStr(message, advice), kErrNotSupported);  // no driver bound
}

}  // namespace

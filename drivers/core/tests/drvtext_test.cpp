// Driver texts: the language choice by the user's locale or the host program's interface, the 254-byte limit, missing ids,
// the host-adapter message by status, and string appending.
#include "testing/locale_guard.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "drivers/core/drvtext.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"

namespace {

using Locale = testsupport::ScopedLocale;

HMODULE Self() { return GetModuleHandleA(nullptr); }

std::string Text(UINT id) {
    HMODULE m = Self();
    char buffer[300];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(LoadDriverText(&m, id, buffer), 0u);
    return buffer;
}

TEST(DriverTexts, LanguageFollowsTheUserLocale) {
    {
        Locale ja("ja_JP.UTF-8");
        EXPECT_EQ(Text(7603), "JA-NO-DISC");
    }
    for (const char* other : {"C", "en_US.UTF-8", "zh_CN.UTF-8", "ko_KR.UTF-8"}) {
        Locale l(other);
        EXPECT_EQ(Text(7603), "There is no disc in the drive.") << other;
    }
}

// Inside a program that named the language of its interface, the driver's texts speak it,
// whatever the locale; without one they follow the locale again.
TEST(DriverTexts, LanguageFollowsTheHostProgramsInterface) {
    const struct {
        const char* locale;
        const wchar_t* language;
        std::string text;
    } cases[] = {
        {"C", L"ja-JP", "JA-NO-DISC"},
        {"en_US.UTF-8", L"ja-JP", "JA-NO-DISC"},
        {"ja_JP.UTF-8", L"en-US", "There is no disc in the drive."},
        {"C", L"", "There is no disc in the drive."},
        {"ja_JP.UTF-8", L"", "JA-NO-DISC"},
    };
    for (const auto& c : cases) {
        Locale l(c.locale);
        const std::wstring list = std::wstring(c.language) + L'\0';
        ASSERT_TRUE(SetProcessPreferredUILanguages(MUI_LANGUAGE_NAME, list.c_str(), nullptr));
        EXPECT_EQ(Text(7603), c.text) << c.locale;
        SetProcessPreferredUILanguages(MUI_LANGUAGE_NAME, nullptr, nullptr);
    }
}

TEST(DriverTexts, LongAndMissingTexts) {
    Locale en("C");
    std::string longText = Text(7700);
    EXPECT_EQ(longText.size(), 254u);
    EXPECT_EQ(longText.substr(0, 10), "0123456789");
    EXPECT_EQ(Text(7777), "");
    HMODULE none = nullptr;
    char buffer[8] = "junk";
    EXPECT_EQ(LoadDriverText(&none, 7603, buffer), 0u);
    EXPECT_STREQ(buffer, "");
}

TEST(DriverTexts, AdapterMessageByStatus) {
    struct Case {
        DWORD status;
        UINT id;
    } cases[] = {{9, 5005},  {11, 5006}, {13, 5007}, {14, 5008}, {15, 5009}, {16, 5010}, {17, 5001},
                 {18, 5002}, {19, 5003}, {20, 5004}, {10, 5011}, {12, 5011}, {0, 5011},  {255, 5011}};
    for (const Case& c : cases) EXPECT_EQ(AdapterStatusTextId(c.status), c.id) << c.status;

    HMODULE m = Self();
    SffErrorRecord record = {};
    record.code = kSffErrHostAdapter;
    char message[511], advice[255];
    {
        Locale ja("ja_JP.UTF-8");
        record.adapterStatus = 17;
        EXPECT_EQ(GetAdapterErrorText(&m, &record, message, advice), 0u);
        EXPECT_STREQ(message, "JA-HEAD\r\nJA-SELECTION");
        EXPECT_STREQ(advice, "JA-ADVICE");
        record.adapterStatus = 12;
        GetAdapterErrorText(&m, &record, message, advice);
        EXPECT_STREQ(message, "JA-HEAD\r\nJA-OTHER");
    }
    Locale en("C");
    record.adapterStatus = 18;
    GetAdapterErrorText(&m, &record, message, advice);
    EXPECT_STREQ(message, "An I/O error occurred.\r\nBad condition in performing the data transfer.");
    EXPECT_STREQ(advice, "Please check the connection:\r\n1. Check the cable");
}

TEST(DriverTexts, AppendString) {
    char text[32] = "";
    AppendString(text, "ab");
    AppendString(text, "");
    AppendString(text, "\r\ncd");
    EXPECT_STREQ(text, "ab\r\ncd");
}

}  // namespace

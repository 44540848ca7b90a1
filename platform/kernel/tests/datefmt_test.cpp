#include "platform/kernel/datefmt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/base/errors.h"

namespace {

// Sets the locale variables for one test and puts them back.
class LocaleScope {
public:
    explicit LocaleScope(const char* lang)
    {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* v = std::getenv(name);
            saved_.push_back({name, v ? v : "", v != nullptr});
            unsetenv(name);
        }
        setenv("LANG", lang, 1);
    }
    ~LocaleScope()
    {
        for (auto& s : saved_) {
            if (s.set)
                setenv(s.name.c_str(), s.value.c_str(), 1);
            else
                unsetenv(s.name.c_str());
        }
    }

private:
    struct Saved { std::string name, value; bool set; };
    std::vector<Saved> saved_;
};

std::wstring Date(DWORD flags, const SYSTEMTIME& t, const wchar_t* picture = nullptr)
{
    wchar_t buffer[80] = {};
    int n = GetDateFormatW(LOCALE_USER_DEFAULT, flags, &t, picture, buffer, 80);
    EXPECT_EQ(n, GetDateFormatW(LOCALE_USER_DEFAULT, flags, &t, picture, nullptr, 0));
    return n ? buffer : L"<failed>";
}

std::wstring Time(DWORD flags, const SYSTEMTIME& t, const wchar_t* picture = nullptr)
{
    wchar_t buffer[80] = {};
    int n = GetTimeFormatW(LOCALE_USER_DEFAULT, flags, &t, picture, buffer, 80);
    return n ? buffer : L"<failed>";
}

TEST(DateFormat, UserLocaleShortDatesAndTimes)
{
    SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = 3;
    t.wDay = 7;
    t.wDayOfWeek = 6;
    t.wHour = 14;
    t.wMinute = 5;
    t.wSecond = 9;
    {
        LocaleScope ja("ja_JP.UTF-8");
        EXPECT_EQ(Date(DATE_SHORTDATE, t), L"2026/03/07");
        EXPECT_EQ(Time(TIME_NOSECONDS, t), L"14:05");
        EXPECT_EQ(Time(0, t), L"14:05:09");
    }
    {
        LocaleScope en("en_US.UTF-8");
        EXPECT_EQ(Date(DATE_SHORTDATE, t), L"3/7/2026");
        EXPECT_EQ(Date(DATE_LONGDATE, t), L"Saturday, March 7, 2026");
        EXPECT_EQ(Time(TIME_NOSECONDS, t), L"2:05 PM");
        EXPECT_EQ(Time(TIME_NOSECONDS | TIME_NOTIMEMARKER, t), L"2:05");
        EXPECT_EQ(Date(0, t, L"yyyy'-'MM'-'dd ddd"), L"2026-03-07 Sat");
        EXPECT_EQ(Time(0, t, L"HH'h'mm"), L"14h05");
    }
}

TEST(DateFormat, BadInputAndSmallBuffers)
{
    SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = 13;
    t.wDay = 1;
    wchar_t buffer[4];
    EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &t, nullptr, buffer, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    t.wMonth = 12;
    EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &t, nullptr, buffer, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    t.wHour = 24;
    EXPECT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &t, nullptr, buffer, 4), 0);
}

}  // namespace

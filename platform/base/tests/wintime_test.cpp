#include <gtest/gtest.h>

#include <cstdlib>
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/base/wintime.h"

namespace {

SYSTEMTIME Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(mo);
    st.wDay = static_cast<WORD>(d);
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(mi);
    st.wSecond = static_cast<WORD>(s);
    st.wMilliseconds = static_cast<WORD>(ms);
    return st;
}

TEST(FileTime, KnownDatesAndTicks) {
    struct {
        SYSTEMTIME st;
        ULONGLONG ticks;
        WORD dayOfWeek;
    } cases[] = {
        {Make(1601, 1, 1), 0, 1},                                  // Monday
        {Make(1970, 1, 1), 116444736000000000ULL, 4},              // Thursday
        {Make(2000, 2, 29, 12, 34, 56, 789), 125963012967890000ULL, 2},
        {Make(2038, 1, 19, 3, 14, 8), 137919572480000000ULL, 2},
        {Make(30827, 12, 31, 23, 59, 59, 999), 0, 0xFFFF},  // the last valid moment
    };
    for (const auto& c : cases) {
        FILETIME ft;
        ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft)) << c.st.wYear;
        if (c.st.wYear != 30827) {
            EXPECT_EQ(plat::FileTimeToTicks(ft), c.ticks) << c.st.wYear;
        }
        SYSTEMTIME back;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_EQ(back.wYear, c.st.wYear);
        EXPECT_EQ(back.wMonth, c.st.wMonth);
        EXPECT_EQ(back.wDay, c.st.wDay);
        EXPECT_EQ(back.wHour, c.st.wHour);
        EXPECT_EQ(back.wMinute, c.st.wMinute);
        EXPECT_EQ(back.wSecond, c.st.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.st.wMilliseconds);
        if (c.dayOfWeek != 0xFFFF) {
            EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek) << c.st.wYear;
        }
    }
    int64_t s, ns;
    plat::UnixFromFileTime(plat::FileTimeFromUnix(1234567890, 123456789), s, ns);
    EXPECT_EQ(s, 1234567890);
    EXPECT_EQ(ns, 123456700);  // 100-ns resolution
    EXPECT_EQ(plat::FileTimeToTicks(plat::FileTimeFromUnix(0)), 116444736000000000ULL);
    EXPECT_EQ(plat::FileTimeToTicks(plat::FileTimeFromUnix(-20000000000LL)), 0u);  // before 1601
}

TEST(FileTime, InvalidInputRejected) {
    SYSTEMTIME bad[] = {Make(2023, 2, 29), Make(1900, 2, 29), Make(2024, 13, 1), Make(2024, 0, 1),
                        Make(2024, 4, 31), Make(1600, 12, 31), Make(2024, 1, 1, 24),
                        Make(2024, 1, 1, 0, 60), Make(2024, 1, 1, 0, 0, 60), Make(2024, 1, 1, 0, 0, 0, 1000)};
    for (const auto& st : bad) {
        FILETIME ft{123, 456};
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(ft.dwLowDateTime, 123u);  // output untouched
    }
    SYSTEMTIME leap = Make(2024, 2, 29);
    FILETIME ft;
    EXPECT_TRUE(SystemTimeToFileTime(&leap, &ft));
    FILETIME huge = plat::TicksToFileTime(0x8000000000000000ULL);
    SYSTEMTIME out;
    EXPECT_FALSE(FileTimeToSystemTime(&huge, &out));
    EXPECT_FALSE(SystemTimeToFileTime(nullptr, &ft));
    FILETIME a = plat::TicksToFileTime(5), b = plat::TicksToFileTime(1ULL << 40);
    EXPECT_EQ(CompareFileTime(&a, &b), -1);
    EXPECT_EQ(CompareFileTime(&b, &a), 1);
    EXPECT_EQ(CompareFileTime(&a, &a), 0);
}

TEST(FileTime, LocalConversionUsesTheZone) {
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    setenv("TZ", "JST-9", 1);
    tzset();
    FILETIME utc = plat::FileTimeFromUnix(0), local, back;
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    EXPECT_EQ(plat::FileTimeToTicks(local) - plat::FileTimeToTicks(utc), 9ULL * 3600 * 10000000);
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(plat::FileTimeToTicks(back), plat::FileTimeToTicks(utc));
    TIME_ZONE_INFORMATION tz;
    EXPECT_EQ(GetTimeZoneInformation(&tz), TIME_ZONE_ID_UNKNOWN);
    EXPECT_EQ(tz.Bias, -540);
    CTime t(1970, 1, 1, 9, 0, 0);
    EXPECT_EQ(t.GetTime(), 0);
    EXPECT_EQ(CTime(utc).GetHour(), 9);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(CTime, FieldsFormatAndSpans) {
    CTime t(2024, 3, 5, 7, 8, 9);
    EXPECT_EQ(t.GetYear(), 2024);
    EXPECT_EQ(t.GetMonth(), 3);
    EXPECT_EQ(t.GetDay(), 5);
    EXPECT_EQ(t.GetHour(), 7);
    EXPECT_EQ(t.GetMinute(), 8);
    EXPECT_EQ(t.GetSecond(), 9);
    EXPECT_EQ(t.GetDayOfWeek(), 3);  // Tuesday
    EXPECT_EQ(t.Format(L"%Y/%m/%d %H:%M:%S"), L"2024/03/05 07:08:09");
    EXPECT_EQ(t.Format("%#m/%#d"), L"3/5");
    EXPECT_EQ(t.Format(L""), L"");
    CTimeSpan span(1, 2, 3, 4);
    EXPECT_EQ(span.GetDays(), 1);
    EXPECT_EQ(span.GetHours(), 2);
    EXPECT_EQ(span.GetMinutes(), 3);
    EXPECT_EQ(span.GetSeconds(), 4);
    EXPECT_EQ(span.GetTotalSeconds(), 93784);
    EXPECT_EQ(span.Format(L"%D:%H:%M:%S"), L"1:02:03:04");
    CTime later = t + span;
    EXPECT_EQ(later - t, span);
    EXPECT_TRUE(later > t);
    EXPECT_EQ(later.GetDay(), 6);
    SYSTEMTIME st;
    ASSERT_TRUE(t.GetAsSystemTime(st));
    EXPECT_EQ(CTime(st), t);
    EXPECT_EQ(CTime(2023, 2, 29, 0, 0, 0).GetTime(), -1);  // invalid fields
    EXPECT_EQ(CTime(2024, 1, 1, 25, 0, 0).GetTime(), -1);
}

TEST(Clock, TicksAndCounterMoveForward) {
    ULONGLONG start = GetTickCount64();
    LARGE_INTEGER c0, c1, f;
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    ASSERT_TRUE(QueryPerformanceCounter(&c0));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(QueryPerformanceCounter(&c1));
    EXPECT_GE(GetTickCount64() - start, 19u);
    EXPECT_GE((c1.QuadPart - c0.QuadPart) * 1000 / f.QuadPart, 19);
    // The 32-bit count is the low half of the 64-bit one; read second, it may be a tick later.
    const DWORD low = static_cast<DWORD>(GetTickCount64());
    EXPECT_LE(GetTickCount() - low, 1u);
    SYSTEMTIME now;
    GetSystemTime(&now);
    EXPECT_GE(now.wYear, 2024);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

}  // namespace

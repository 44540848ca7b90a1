// Clocks and calendar time: tick counts, the performance counter, SYSTEMTIME and
// FILETIME (100-ns ticks since 1601-01-01 UTC) and MFC's CTime and CTimeSpan.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/base/cstring.h"
#include "platform/base/errors.h"

#define TIME_ZONE_ID_INVALID 0xFFFFFFFFu
#define TIME_ZONE_ID_UNKNOWN 0u
#define TIME_ZONE_ID_STANDARD 1u
#define TIME_ZONE_ID_DAYLIGHT 2u

struct TIME_ZONE_INFORMATION {
    LONG Bias;  // minutes: UTC = local + Bias
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
};
typedef TIME_ZONE_INFORMATION* LPTIME_ZONE_INFORMATION;

// Milliseconds of a monotonic clock; the 32-bit count wraps after 49.7 days.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
// Sleep and SleepEx live with the kernel's waits (platform/kernel/sync.h), where an
// alertable sleep can run queued calls.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

void GetSystemTime(LPSYSTEMTIME time);
void GetLocalTime(LPSYSTEMTIME time);
void GetSystemTimeAsFileTime(LPFILETIME time);
// Invalid fields (month 13, 30 February, hour 24...) give FALSE with ERROR_INVALID_PARAMETER.
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
// Shift by the time zone's current offset (daylight saving as it is now), as Windows does.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime);
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);
DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION info);

namespace plat {
constexpr int64_t kFileTimeTicksPerSecond = 10000000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kFileTimeUnixEpochSeconds = 11644473600LL;

inline ULONGLONG FileTimeToTicks(const FILETIME& ft) {
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME TicksToFileTime(ULONGLONG ticks) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}
// Unix time (seconds and nanoseconds since 1970 UTC) to and from FILETIME. Times before
// 1601 clamp to zero.
FILETIME FileTimeFromUnix(int64_t seconds, int64_t nanoseconds = 0);
void UnixFromFileTime(const FILETIME& fileTime, int64_t& seconds, int64_t& nanoseconds);
inline int64_t UnixFromFileTime(const FILETIME& fileTime) {
    int64_t s, ns;
    UnixFromFileTime(fileTime, s, ns);
    return s;
}
}  // namespace plat

class CTimeSpan {
public:
    CTimeSpan() = default;
    CTimeSpan(time_t seconds) : m_span(static_cast<int64_t>(seconds)) {}
    CTimeSpan(LONG days, int hours, int minutes, int seconds)
        : m_span(((static_cast<int64_t>(days) * 24 + hours) * 60 + minutes) * 60 + seconds) {}

    LONGLONG GetDays() const { return m_span / 86400; }
    LONGLONG GetTotalHours() const { return m_span / 3600; }
    LONG GetHours() const { return static_cast<LONG>(GetTotalHours() - GetDays() * 24); }
    LONGLONG GetTotalMinutes() const { return m_span / 60; }
    LONG GetMinutes() const { return static_cast<LONG>(GetTotalMinutes() - GetTotalHours() * 60); }
    LONGLONG GetTotalSeconds() const { return m_span; }
    LONG GetSeconds() const { return static_cast<LONG>(GetTotalSeconds() - GetTotalMinutes() * 60); }
    time_t GetTimeSpan() const { return static_cast<time_t>(m_span); }
    // %D days, %H hours, %M minutes, %S seconds, %% a percent sign.
    CString Format(const wchar_t* format) const;
    CString Format(const char* format) const;

    CTimeSpan operator+(CTimeSpan o) const { return CTimeSpan(static_cast<time_t>(m_span + o.m_span)); }
    CTimeSpan operator-(CTimeSpan o) const { return CTimeSpan(static_cast<time_t>(m_span - o.m_span)); }
    CTimeSpan& operator+=(CTimeSpan o) {
        m_span += o.m_span;
        return *this;
    }
    CTimeSpan& operator-=(CTimeSpan o) {
        m_span -= o.m_span;
        return *this;
    }
    auto operator<=>(const CTimeSpan&) const = default;

private:
    int64_t m_span = 0;
};

// A point in time held as seconds since 1970 UTC; the calendar fields are local time.
// Constructing from invalid fields gives the invalid time -1 (GetTime() == -1).
class CTime {
public:
    CTime() = default;
    CTime(time_t time) : m_time(static_cast<int64_t>(time)) {}
    CTime(int year, int month, int day, int hour, int minute, int second, int dst = -1);
    CTime(const SYSTEMTIME& st, int dst = -1);
    CTime(const FILETIME& ft, int dst = -1);

    static CTime GetCurrentTime();
    static BOOL IsValidFILETIME(const FILETIME& ft);

    time_t GetTime() const { return static_cast<time_t>(m_time); }
    int GetYear() const { return Local().tm_year + 1900; }
    int GetMonth() const { return Local().tm_mon + 1; }
    int GetDay() const { return Local().tm_mday; }
    int GetHour() const { return Local().tm_hour; }
    int GetMinute() const { return Local().tm_min; }
    int GetSecond() const { return Local().tm_sec; }
    // 1 = Sunday ... 7 = Saturday.
    int GetDayOfWeek() const { return Local().tm_wday + 1; }
    struct tm* GetLocalTm(struct tm* out) const;
    struct tm* GetGmtTm(struct tm* out) const;
    bool GetAsSystemTime(SYSTEMTIME& st) const;

    // strftime codes; Microsoft's '#' flag (no leading zeros) is understood.
    CString Format(const wchar_t* format) const;
    CString Format(const char* format) const;
    CString FormatGmt(const wchar_t* format) const;
    CString FormatGmt(const char* format) const;

    CTime operator+(CTimeSpan span) const { return CTime(static_cast<time_t>(m_time + span.GetTotalSeconds())); }
    CTime operator-(CTimeSpan span) const { return CTime(static_cast<time_t>(m_time - span.GetTotalSeconds())); }
    CTimeSpan operator-(CTime other) const { return CTimeSpan(static_cast<time_t>(m_time - other.m_time)); }
    CTime& operator+=(CTimeSpan span) {
        m_time += span.GetTotalSeconds();
        return *this;
    }
    CTime& operator-=(CTimeSpan span) {
        m_time -= span.GetTotalSeconds();
        return *this;
    }
    auto operator<=>(const CTime&) const = default;

private:
    struct tm Local() const;
    CString FormatImpl(const std::string& format, bool gmt) const;

    int64_t m_time = 0;
};

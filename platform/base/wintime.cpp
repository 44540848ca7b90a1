#include "platform/base/wintime.h"

#include <cstring>
#include <ctime>

#include "platform/base/codepage.h"
#include "platform/base/text.h"

namespace {

constexpr int64_t kTicksPerMs = 10000;
constexpr int64_t kSecondsPerDay = 86400;

int64_t MonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

// Ticks since 1601 of a Unix time; the 1601 epoch is day -134774 from 1970.
constexpr int64_t kEpochDays = -134774;

void TicksToSystemTime(ULONGLONG ticks, SYSTEMTIME& st) {
    int64_t totalMs = static_cast<int64_t>(ticks / kTicksPerMs);
    int64_t days = totalMs / (kSecondsPerDay * 1000);
    int64_t msOfDay = totalMs % (kSecondsPerDay * 1000);
    int y, m, d;
    CivilFromDays(days + kEpochDays, y, m, d);
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    st.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    st.wHour = static_cast<WORD>(msOfDay / 3600000);
    st.wMinute = static_cast<WORD>(msOfDay / 60000 % 60);
    st.wSecond = static_cast<WORD>(msOfDay / 1000 % 60);
    st.wMilliseconds = static_cast<WORD>(msOfDay % 1000);
}

// The local zone's offset from UTC (seconds east) at a Unix time.
long OffsetAt(time_t t) {
    tm local;
    if (!localtime_r(&t, &local)) return 0;
    return local.tm_gmtoff;
}

}  // namespace

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }
ULONGLONG GetTickCount64() { return static_cast<ULONGLONG>(MonotonicNs() / 1000000); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) return plat::Fail(ERROR_INVALID_PARAMETER);
    count->QuadPart = MonotonicNs() / 100;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) return plat::Fail(ERROR_INVALID_PARAMETER);
    frequency->QuadPart = plat::kFileTimeTicksPerSecond;
    return TRUE;
}

void GetSystemTimeAsFileTime(LPFILETIME time) {
    if (!time) return;
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    *time = plat::FileTimeFromUnix(ts.tv_sec, ts.tv_nsec);
}

void GetSystemTime(LPSYSTEMTIME time) {
    if (!time) return;
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    TicksToSystemTime(plat::FileTimeToTicks(ft), *time);
}

void GetLocalTime(LPSYSTEMTIME time) {
    if (!time) return;
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    FILETIME ft = plat::FileTimeFromUnix(ts.tv_sec + OffsetAt(ts.tv_sec), ts.tv_nsec);
    TicksToSystemTime(plat::FileTimeToTicks(ft), *time);
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME fileTime) {
    if (!st || !fileTime) return plat::Fail(ERROR_INVALID_PARAMETER);
    if (st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
        st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 ||
        st->wSecond > 59 || st->wMilliseconds > 999)
        return plat::Fail(ERROR_INVALID_PARAMETER);
    int64_t days = DaysFromCivil(st->wYear, st->wMonth, st->wDay) - kEpochDays;
    int64_t ms = ((days * 24 + st->wHour) * 60 + st->wMinute) * 60000 + st->wSecond * 1000 + st->wMilliseconds;
    *fileTime = plat::TicksToFileTime(static_cast<ULONGLONG>(ms) * kTicksPerMs);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME st) {
    if (!fileTime || !st) return plat::Fail(ERROR_INVALID_PARAMETER);
    ULONGLONG ticks = plat::FileTimeToTicks(*fileTime);
    if (ticks >= 0x8000000000000000ull) return plat::Fail(ERROR_INVALID_PARAMETER);
    TicksToSystemTime(ticks, *st);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME local) {
    if (!fileTime || !local) return plat::Fail(ERROR_INVALID_PARAMETER);
    int64_t shift = static_cast<int64_t>(OffsetAt(time(nullptr))) * plat::kFileTimeTicksPerSecond;
    *local = plat::TicksToFileTime(plat::FileTimeToTicks(*fileTime) + static_cast<ULONGLONG>(shift));
    return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME fileTime) {
    if (!local || !fileTime) return plat::Fail(ERROR_INVALID_PARAMETER);
    int64_t shift = static_cast<int64_t>(OffsetAt(time(nullptr))) * plat::kFileTimeTicksPerSecond;
    *fileTime = plat::TicksToFileTime(plat::FileTimeToTicks(*local) - static_cast<ULONGLONG>(shift));
    return TRUE;
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
    if (!a || !b) return a ? 1 : b ? -1 : 0;
    ULONGLONG x = plat::FileTimeToTicks(*a), y = plat::FileTimeToTicks(*b);
    return x < y ? -1 : x > y ? 1 : 0;
}

DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    std::memset(info, 0, sizeof(*info));
    tzset();
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    // The standard offset is the one of whichever half of the year is not in daylight time.
    tm probe = local;
    long standard = local.tm_gmtoff, daylight = local.tm_gmtoff;
    bool hasDaylight = false;
    for (int month : {0, 6}) {
        probe = tm{};
        probe.tm_year = local.tm_year;
        probe.tm_mon = month;
        probe.tm_mday = 1;
        probe.tm_hour = 12;
        probe.tm_isdst = -1;
        time_t t = mktime(&probe);
        if (t == static_cast<time_t>(-1)) continue;
        tm at;
        localtime_r(&t, &at);
        if (at.tm_isdst > 0) {
            daylight = at.tm_gmtoff;
            hasDaylight = true;
        } else {
            standard = at.tm_gmtoff;
        }
    }
    info->Bias = static_cast<LONG>(-standard / 60);
    info->StandardBias = 0;
    info->DaylightBias = hasDaylight ? static_cast<LONG>(-(daylight - standard) / 60) : 0;
    auto copyName = [](WCHAR* dst, const char* name) {
        std::wstring w = plat::Utf8ToWide(name ? name : "");
        size_t n = std::min<size_t>(w.size(), 31);
        std::wmemcpy(dst, w.data(), n);
        dst[n] = 0;
    };
    copyName(info->StandardName, tzname[0]);
    copyName(info->DaylightName, tzname[1]);
    if (!hasDaylight) return TIME_ZONE_ID_UNKNOWN;
    return local.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

namespace plat {

FILETIME FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
    seconds += nanoseconds / 1000000000;
    nanoseconds %= 1000000000;
    if (nanoseconds < 0) {
        nanoseconds += 1000000000;
        --seconds;
    }
    int64_t since1601 = seconds + kFileTimeUnixEpochSeconds;
    if (since1601 < 0) return TicksToFileTime(0);
    if (since1601 > static_cast<int64_t>(0x7FFFFFFFFFFFFFFFull / kFileTimeTicksPerSecond) - 1)
        return TicksToFileTime(0x7FFFFFFFFFFFFFFFull);
    return TicksToFileTime(static_cast<ULONGLONG>(since1601) * kFileTimeTicksPerSecond +
                           static_cast<ULONGLONG>(nanoseconds / 100));
}

void UnixFromFileTime(const FILETIME& fileTime, int64_t& seconds, int64_t& nanoseconds) {
    ULONGLONG ticks = FileTimeToTicks(fileTime);
    seconds = static_cast<int64_t>(ticks / kFileTimeTicksPerSecond) - kFileTimeUnixEpochSeconds;
    nanoseconds = static_cast<int64_t>(ticks % kFileTimeTicksPerSecond) * 100;
}

}  // namespace plat

// ---- CTime / CTimeSpan ----

namespace {
bool FieldsValid(int year, int month, int day, int hour, int minute, int second) {
    return year >= 1900 && year <= 30000 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month) && hour >= 0 && hour <= 23 && minute >= 0 &&
           minute <= 59 && second >= 0 && second <= 59;
}

int64_t FromLocalFields(int year, int month, int day, int hour, int minute, int second, int dst) {
    if (!FieldsValid(year, month, day, hour, minute, second)) return -1;
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = dst < 0 ? -1 : dst > 0 ? 1 : 0;
    return static_cast<int64_t>(mktime(&t));
}

std::string ToNarrow(const wchar_t* s) { return s ? plat::WideToUtf8(s) : std::string(); }
std::string ToNarrowAnsi(const char* s) { return s ? plat::WideToUtf8(plat::AnsiToWide(s)) : std::string(); }
}  // namespace

CTime::CTime(int year, int month, int day, int hour, int minute, int second, int dst)
    : m_time(FromLocalFields(year, month, day, hour, minute, second, dst)) {}

CTime::CTime(const SYSTEMTIME& st, int dst)
    : m_time(FromLocalFields(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, dst)) {}

CTime::CTime(const FILETIME& ft, int dst) {
    (void)dst;
    // The FILETIME is UTC; the instant it names needs no trip through local time.
    m_time = IsValidFILETIME(ft) ? plat::UnixFromFileTime(ft) : -1;
}

BOOL CTime::IsValidFILETIME(const FILETIME& ft) {
    return plat::FileTimeToTicks(ft) < 0x8000000000000000ull ? TRUE : FALSE;
}

CTime CTime::GetCurrentTime() { return CTime(time(nullptr)); }

tm CTime::Local() const {
    tm out{};
    time_t t = static_cast<time_t>(m_time);
    if (!localtime_r(&t, &out)) out = tm{};
    return out;
}

tm* CTime::GetLocalTm(tm* out) const {
    if (!out) return nullptr;
    time_t t = static_cast<time_t>(m_time);
    return localtime_r(&t, out);
}

tm* CTime::GetGmtTm(tm* out) const {
    if (!out) return nullptr;
    time_t t = static_cast<time_t>(m_time);
    return gmtime_r(&t, out);
}

bool CTime::GetAsSystemTime(SYSTEMTIME& st) const {
    tm t;
    if (!GetLocalTm(&t)) return false;
    if (t.tm_year + 1900 < 1601 || t.tm_year + 1900 > 30827) return false;
    st.wYear = static_cast<WORD>(t.tm_year + 1900);
    st.wMonth = static_cast<WORD>(t.tm_mon + 1);
    st.wDayOfWeek = static_cast<WORD>(t.tm_wday);
    st.wDay = static_cast<WORD>(t.tm_mday);
    st.wHour = static_cast<WORD>(t.tm_hour);
    st.wMinute = static_cast<WORD>(t.tm_min);
    st.wSecond = static_cast<WORD>(t.tm_sec);
    st.wMilliseconds = 0;
    return true;
}

CString CTime::FormatImpl(const std::string& format, bool gmt) const {
    // Microsoft's "%#d" (no leading zero) is glibc's "%-d"; "%#c" and "%#x" are the long
    // forms, which strftime spells without the flag.
    std::string f;
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%' || i + 1 >= format.size()) {
            f += c;
            continue;
        }
        char next = format[i + 1];
        if (next == '#' && i + 2 < format.size()) {
            char code = format[i + 2];
            f += (code == 'c' || code == 'x') ? "%" : "%-";
            f += code;
            i += 2;
            continue;
        }
        f += c;
        f += next;
        ++i;
    }
    // A trailing marker tells an empty result apart from a buffer that was too small.
    f += '\x01';
    tm t;
    if (!(gmt ? GetGmtTm(&t) : GetLocalTm(&t))) return CString();
    std::string out(256, '\0');
    while (out.size() <= 65536) {
        size_t n = strftime(out.data(), out.size(), f.c_str(), &t);
        if (n > 0) {
            out.resize(n - 1);
            return CString(plat::Utf8ToWide(out));
        }
        out.resize(out.size() * 4);
    }
    return CString();
}

CString CTime::Format(const wchar_t* format) const { return FormatImpl(ToNarrow(format), false); }
CString CTime::Format(const char* format) const { return FormatImpl(ToNarrowAnsi(format), false); }
CString CTime::FormatGmt(const wchar_t* format) const { return FormatImpl(ToNarrow(format), true); }
CString CTime::FormatGmt(const char* format) const { return FormatImpl(ToNarrowAnsi(format), true); }

CString CTimeSpan::Format(const wchar_t* format) const {
    CString out;
    if (!format) return out;
    for (const wchar_t* p = format; *p; ++p) {
        if (*p != L'%' || !p[1]) {
            out += *p;
            continue;
        }
        wchar_t buf[32];
        switch (*++p) {
            case L'D': swprintf(buf, 32, L"%lld", static_cast<long long>(GetDays())); break;
            case L'H': swprintf(buf, 32, L"%02ld", static_cast<long>(GetHours())); break;
            case L'M': swprintf(buf, 32, L"%02ld", static_cast<long>(GetMinutes())); break;
            case L'S': swprintf(buf, 32, L"%02ld", static_cast<long>(GetSeconds())); break;
            case L'%': swprintf(buf, 32, L"%%"); break;
            default: swprintf(buf, 32, L"%%%lc", static_cast<wint_t>(*p)); break;
        }
        out += buf;
    }
    return out;
}

CString CTimeSpan::Format(const char* format) const {
    if (!format) return CString();
    CString wide(format);
    return Format(wide.GetString());
}

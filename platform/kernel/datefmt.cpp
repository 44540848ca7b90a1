#include "platform/kernel/datefmt.h"

#include <string>

#include "platform/base/codepage.h"
#include "platform/base/errors.h"

namespace {

const wchar_t* const kDaysEn[] = {L"Sunday", L"Monday", L"Tuesday", L"Wednesday", L"Thursday", L"Friday",
                                  L"Saturday"};
const wchar_t* const kDaysJa[] = {L"日曜日", L"月曜日", L"火曜日", L"水曜日", L"木曜日", L"金曜日", L"土曜日"};
const wchar_t* const kMonthsEn[] = {L"January", L"February", L"March",     L"April",   L"May",      L"June",
                                    L"July",    L"August",   L"September", L"October", L"November", L"December"};

std::wstring Number(int value, int width)
{
    std::wstring s = std::to_wstring(value);
    while (static_cast<int>(s.size()) < width)
        s.insert(s.begin(), L'0');
    return s;
}

// Expands a picture; `date` and `time` say which letters are fields (others are copied).
std::wstring Expand(const wchar_t* picture, const SYSTEMTIME& t, bool date, bool time, DWORD flags)
{
    bool japanese = plat::IsJapaneseLocale();
    std::wstring out;
    for (const wchar_t* p = picture; *p;) {
        wchar_t c = *p;
        if (c == L'\'') {
            ++p;
            while (*p) {
                if (*p == L'\'') {
                    if (p[1] == L'\'') {
                        out += L'\'';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                out += *p++;
            }
            continue;
        }
        int run = 1;
        while (p[run] == c)
            ++run;
        bool dateField = date && (c == L'd' || c == L'M' || c == L'y' || c == L'g');
        bool timeField = time && (c == L'h' || c == L'H' || c == L'm' || c == L's' || c == L't');
        if (!dateField && !timeField) {
            out.append(p, run);
            p += run;
            continue;
        }
        p += run;
        switch (c) {
        case L'd':
            if (run <= 2)
                out += Number(t.wDay, run);
            else if (run == 3)
                out += japanese ? std::wstring(kDaysJa[t.wDayOfWeek % 7]).substr(0, 1)
                                : std::wstring(kDaysEn[t.wDayOfWeek % 7]).substr(0, 3);
            else
                out += japanese ? kDaysJa[t.wDayOfWeek % 7] : kDaysEn[t.wDayOfWeek % 7];
            break;
        case L'M':
            if (run <= 2)
                out += Number(t.wMonth, run);
            else if (japanese)
                out += std::to_wstring(t.wMonth) + L"月";
            else
                out += run == 3 ? std::wstring(kMonthsEn[(t.wMonth + 11) % 12]).substr(0, 3)
                                : kMonthsEn[(t.wMonth + 11) % 12];
            break;
        case L'y':
            if (run <= 2)
                out += Number(t.wYear % 100, run);
            else
                out += Number(t.wYear, 4);
            break;
        case L'g':
            out += japanese ? L"西暦" : L"A.D.";
            break;
        case L'h':
        case L'H': {
            int hour = t.wHour;
            if (c == L'h' && !(flags & TIME_FORCE24HOURFORMAT)) {
                hour %= 12;
                if (hour == 0)
                    hour = 12;
            }
            out += Number(hour, run >= 2 ? 2 : 1);
            break;
        }
        case L'm':
            if (!(flags & TIME_NOMINUTESORSECONDS))
                out += Number(t.wMinute, run >= 2 ? 2 : 1);
            break;
        case L's':
            if (!(flags & (TIME_NOSECONDS | TIME_NOMINUTESORSECONDS)))
                out += Number(t.wSecond, run >= 2 ? 2 : 1);
            break;
        case L't':
            if (!(flags & TIME_NOTIMEMARKER) && !(flags & TIME_FORCE24HOURFORMAT)) {
                const wchar_t* marker = japanese ? (t.wHour < 12 ? L"午前" : L"午後") : (t.wHour < 12 ? L"AM" : L"PM");
                out += run == 1 && !japanese ? std::wstring(1, marker[0]) : std::wstring(marker);
            }
            break;
        }
    }
    return out;
}

// Removes the separator that followed a field left out (minutes or seconds).
std::wstring DropEmptyFields(const std::wstring& picture, DWORD flags)
{
    std::wstring out = picture;
    auto erase = [&out](wchar_t field) {
        size_t at = out.find(field);
        if (at == std::wstring::npos)
            return;
        size_t start = at;
        while (start > 0 && out[start - 1] != L'h' && out[start - 1] != L'H' && out[start - 1] != L'm' &&
               out[start - 1] != L's')
            --start;
        size_t end = at;
        while (end < out.size() && out[end] == field)
            ++end;
        out.erase(start, end - start);
    };
    if (flags & (TIME_NOSECONDS | TIME_NOMINUTESORSECONDS))
        erase(L's');
    if (flags & TIME_NOMINUTESORSECONDS)
        erase(L'm');
    if (flags & (TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT)) {
        size_t at = out.find(L't');
        if (at != std::wstring::npos) {
            size_t start = at;
            while (start > 0 && out[start - 1] == L' ')
                --start;
            size_t end = at;
            while (end < out.size() && out[end] == L't')
                ++end;
            out.erase(start, end - start);
        }
    }
    return out;
}

int Store(const std::wstring& text, LPWSTR out, int size)
{
    int needed = static_cast<int>(text.size()) + 1;
    if (size == 0)
        return needed;
    if (!out || size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    text.copy(out, text.size());
    out[text.size()] = 0;
    return needed;
}

bool ValidDate(const SYSTEMTIME& t)
{
    return t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 && t.wDay <= 31 && t.wYear >= 1601;
}

bool ValidTime(const SYSTEMTIME& t)
{
    return t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60;
}

}  // namespace

int GetDateFormatW(LCID, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR out, int size)
{
    SYSTEMTIME t{};
    if (date)
        t = *date;
    else
        GetLocalTime(&t);
    if (size < 0 || !ValidDate(t)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    bool japanese = plat::IsJapaneseLocale();
    const wchar_t* picture = format;
    if (!picture) {
        if (flags & DATE_LONGDATE)
            picture = japanese ? L"yyyy'年'M'月'd'日'" : L"dddd, MMMM d, yyyy";
        else
            picture = japanese ? L"yyyy/MM/dd" : L"M/d/yyyy";
    }
    return Store(Expand(picture, t, true, false, flags), out, size);
}

int GetTimeFormatW(LCID, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out, int size)
{
    SYSTEMTIME t{};
    if (time)
        t = *time;
    else
        GetLocalTime(&t);
    if (size < 0 || !ValidTime(t)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring picture = format ? format : (plat::IsJapaneseLocale() ? L"H:mm:ss" : L"h:mm:ss tt");
    if (!format)
        picture = DropEmptyFields(picture, flags);
    return Store(Expand(picture.c_str(), t, false, true, flags), out, size);
}

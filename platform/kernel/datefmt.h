// Date and time texts by locale (GetDateFormat, GetTimeFormat). The user's locale is
// Japanese or US English as the process locale says (plat::IsJapaneseLocale): Japanese short
// dates read "yyyy/MM/dd" and times "H:mm:ss"; English ones "M/d/yyyy" and "h:mm:ss tt".
// A format picture given by the caller is used as Windows does (d dd ddd dddd, M MM MMM MMMM,
// y yy yyyy, h hh H HH, m mm, s ss, t tt, text in single quotes).
#pragma once

#include "platform/base/wintime.h"

#ifndef LOCALE_USER_DEFAULT
#define LOCALE_USER_DEFAULT 0x0400
#endif
#ifndef LOCALE_SYSTEM_DEFAULT
#define LOCALE_SYSTEM_DEFAULT 0x0800
#endif
#define DATE_SHORTDATE 0x00000001
#define DATE_LONGDATE 0x00000002
#define TIME_NOMINUTESORSECONDS 0x00000001
#define TIME_NOSECONDS 0x00000002
#define TIME_NOTIMEMARKER 0x00000004
#define TIME_FORCE24HOURFORMAT 0x00000008

// The text's length with its terminator; with size 0 the length needed. 0 on failure
// (ERROR_INSUFFICIENT_BUFFER when the buffer is too small, ERROR_INVALID_PARAMETER for a bad
// date or time). A null time means now (local time).
int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR out, int size);
int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out, int size);
inline int GetDateFormat(LCID l, DWORD f, const SYSTEMTIME* d, LPCWSTR p, LPWSTR o, int s) {
    return GetDateFormatW(l, f, d, p, o, s);
}
inline int GetTimeFormat(LCID l, DWORD f, const SYSTEMTIME* t, LPCWSTR p, LPWSTR o, int s) {
    return GetTimeFormatW(l, f, t, p, o, s);
}

// The Windows and Microsoft C-runtime string functions the C code uses, with Microsoft's
// argument meanings: in the wide printf family "%s" is a wide string (see format.h).
// The "_s" functions report errors as return values (EINVAL, ERANGE, STRUNCATE) and
// leave an empty string in the destination, instead of ending the process.
// The TCHAR names (_tcslen, _stprintf, ...) follow UNICODE.
#pragma once

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <cctype>
#include <string>
#include <type_traits>

#include "platform/base/format.h"
#include "platform/base/types.h"

typedef int errno_t;
#ifndef STRUNCATE
#define STRUNCATE 80
#endif
#ifndef _TRUNCATE
#define _TRUNCATE ((size_t)-1)
#endif

// ---- Windows string functions ----
int lstrlenA(LPCSTR text);
int lstrlenW(LPCWSTR text);
LPSTR lstrcpyA(LPSTR dst, LPCSTR src);
LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src);
// Copies at most maxLength - 1 characters and always terminates.
LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int maxLength);
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int maxLength);
LPSTR lstrcatA(LPSTR dst, LPCSTR src);
LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src);
int lstrcmpA(LPCSTR a, LPCSTR b);
int lstrcmpW(LPCWSTR a, LPCWSTR b);
int lstrcmpiA(LPCSTR a, LPCSTR b);
int lstrcmpiW(LPCWSTR a, LPCWSTR b);
inline int lstrlen(LPCSTR t) { return lstrlenA(t); }
inline int lstrlen(LPCWSTR t) { return lstrlenW(t); }
inline LPSTR lstrcpy(LPSTR d, LPCSTR s) { return lstrcpyA(d, s); }
inline LPWSTR lstrcpy(LPWSTR d, LPCWSTR s) { return lstrcpyW(d, s); }
inline LPSTR lstrcpyn(LPSTR d, LPCSTR s, int n) { return lstrcpynA(d, s, n); }
inline LPWSTR lstrcpyn(LPWSTR d, LPCWSTR s, int n) { return lstrcpynW(d, s, n); }
inline LPSTR lstrcat(LPSTR d, LPCSTR s) { return lstrcatA(d, s); }
inline LPWSTR lstrcat(LPWSTR d, LPCWSTR s) { return lstrcatW(d, s); }
inline int lstrcmp(LPCSTR a, LPCSTR b) { return lstrcmpA(a, b); }
inline int lstrcmp(LPCWSTR a, LPCWSTR b) { return lstrcmpW(a, b); }
inline int lstrcmpi(LPCSTR a, LPCSTR b) { return lstrcmpiA(a, b); }
inline int lstrcmpi(LPCWSTR a, LPCWSTR b) { return lstrcmpiW(a, b); }

// ---- case-insensitive comparison and case mapping ----
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t count);
int _wcsicmp(const wchar_t* a, const wchar_t* b);
int _wcsnicmp(const wchar_t* a, const wchar_t* b, size_t count);
inline int _strcmpi(const char* a, const char* b) { return _stricmp(a, b); }
inline int stricmp(const char* a, const char* b) { return _stricmp(a, b); }
char* _strupr(char* text);
char* _strlwr(char* text);
wchar_t* _wcsupr(wchar_t* text);
wchar_t* _wcslwr(wchar_t* text);

// ---- numbers from text and text from numbers ----
int _wtoi(const wchar_t* text);
LONG _wtol(const wchar_t* text);
double _wtof(const wchar_t* text);
__int64 _wtoi64(const wchar_t* text);
__int64 _atoi64(const char* text);
LONG _atol32(const char* text);
// Radix 2..36; a negative value has a sign only in radix 10, as Microsoft's do.
char* _itoa(int value, char* buffer, int radix);
wchar_t* _itow(int value, wchar_t* buffer, int radix);
// JIS X 0208 double-byte code (row and cell bytes 0x21-0x7E) to Shift_JIS and back, by the
// fixed arithmetic between the two encodings; 0 for a code outside the other's range.
unsigned int _mbcjistojms(unsigned int jis);
unsigned int _mbcjmstojis(unsigned int sjis);
char* _ltoa(LONG value, char* buffer, int radix);
wchar_t* _ltow(LONG value, wchar_t* buffer, int radix);
char* _ultoa(ULONG value, char* buffer, int radix);
wchar_t* _ultow(ULONG value, wchar_t* buffer, int radix);
char* _i64toa(__int64 value, char* buffer, int radix);
wchar_t* _i64tow(__int64 value, wchar_t* buffer, int radix);
char* _ui64toa(UINT64 value, char* buffer, int radix);
wchar_t* _ui64tow(UINT64 value, wchar_t* buffer, int radix);
errno_t _itoa_s(int value, char* buffer, size_t size, int radix);
errno_t _itow_s(int value, wchar_t* buffer, size_t size, int radix);
errno_t _i64toa_s(__int64 value, char* buffer, size_t size, int radix);
errno_t _i64tow_s(__int64 value, wchar_t* buffer, size_t size, int radix);

// ---- bounded copies ----
errno_t strcpy_s(char* dst, size_t size, const char* src);
errno_t wcscpy_s(wchar_t* dst, size_t size, const wchar_t* src);
errno_t strncpy_s(char* dst, size_t size, const char* src, size_t count);
errno_t wcsncpy_s(wchar_t* dst, size_t size, const wchar_t* src, size_t count);
errno_t strcat_s(char* dst, size_t size, const char* src);
errno_t wcscat_s(wchar_t* dst, size_t size, const wchar_t* src);
errno_t strncat_s(char* dst, size_t size, const char* src, size_t count);
errno_t wcsncat_s(wchar_t* dst, size_t size, const wchar_t* src, size_t count);
template <size_t N>
errno_t strcpy_s(char (&dst)[N], const char* src) { return strcpy_s(dst, N, src); }
template <size_t N>
errno_t wcscpy_s(wchar_t (&dst)[N], const wchar_t* src) { return wcscpy_s(dst, N, src); }
template <size_t N>
errno_t strncpy_s(char (&dst)[N], const char* src, size_t count) { return strncpy_s(dst, N, src, count); }
template <size_t N>
errno_t wcsncpy_s(wchar_t (&dst)[N], const wchar_t* src, size_t count) { return wcsncpy_s(dst, N, src, count); }
template <size_t N>
errno_t strcat_s(char (&dst)[N], const char* src) { return strcat_s(dst, N, src); }
template <size_t N>
errno_t wcscat_s(wchar_t (&dst)[N], const wchar_t* src) { return wcscat_s(dst, N, src); }

// ---- printf family ----
// _vsnprintf/_snprintf: at most `count` characters; the terminator is written only if
// it fits; -1 when the text was cut. _vsprintf_s/sprintf_s: the whole text or an empty
// string and -1.
int _vsnprintf(char* buffer, size_t count, const char* format, va_list args);
int _vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format, va_list args);
int _vsprintf_s(char* buffer, size_t size, const char* format, va_list args);
int _vswprintf_s(wchar_t* buffer, size_t size, const wchar_t* format, va_list args);
int _vscprintf(const char* format, va_list args);
int _vscwprintf(const wchar_t* format, va_list args);
inline int vsprintf_s(char* b, size_t n, const char* f, va_list a) { return _vsprintf_s(b, n, f, a); }
inline int vswprintf_s(wchar_t* b, size_t n, const wchar_t* f, va_list a) { return _vswprintf_s(b, n, f, a); }

namespace plat {
// Store formatted text by _snprintf's rules and by sprintf_s's rules.
int StoreBounded(char* buffer, size_t count, const std::string& text);
int StoreBounded(wchar_t* buffer, size_t count, const std::wstring& text);
int StoreSecure(char* buffer, size_t size, const std::string& text);
int StoreSecure(wchar_t* buffer, size_t size, const std::wstring& text);
}  // namespace plat

template <class... A>
int _snprintf(char* buffer, size_t count, const char* format, const A&... args) {
    return plat::StoreBounded(buffer, count, plat::Format(format, args...));
}
template <class... A>
int _snwprintf(wchar_t* buffer, size_t count, const wchar_t* format, const A&... args) {
    return plat::StoreBounded(buffer, count, plat::Format(format, args...));
}
template <class... A>
int sprintf_s(char* buffer, size_t size, const char* format, const A&... args) {
    return plat::StoreSecure(buffer, size, plat::Format(format, args...));
}
template <size_t N, class... A>
int sprintf_s(char (&buffer)[N], const char* format, const A&... args) {
    return plat::StoreSecure(buffer, N, plat::Format(format, args...));
}
template <class... A>
int swprintf_s(wchar_t* buffer, size_t size, const wchar_t* format, const A&... args) {
    return plat::StoreSecure(buffer, size, plat::Format(format, args...));
}
template <size_t N, class... A>
int swprintf_s(wchar_t (&buffer)[N], const wchar_t* format, const A&... args) {
    return plat::StoreSecure(buffer, N, plat::Format(format, args...));
}
// The old forms without a size. Given an array they never write past its end; given a
// pointer they trust the caller's buffer, as the originals do.
template <class B, class... A>
int _swprintf(B&& buffer, const wchar_t* format, const A&... args) {
    using T = std::remove_reference_t<B>;
    if constexpr (std::is_array_v<T>) {
        return plat::StoreSecure(buffer, std::extent_v<T>, plat::Format(format, args...));
    } else {
        wchar_t* out = buffer;
        std::wstring text = plat::Format(format, args...);
        std::wmemcpy(out, text.c_str(), text.size() + 1);
        return static_cast<int>(text.size());
    }
}
template <class B, class... A>
int _sprintf(B&& buffer, const char* format, const A&... args) {
    using T = std::remove_reference_t<B>;
    if constexpr (std::is_array_v<T>) {
        return plat::StoreSecure(buffer, std::extent_v<T>, plat::Format(format, args...));
    } else {
        char* out = buffer;
        std::string text = plat::Format(format, args...);
        std::memcpy(out, text.c_str(), text.size() + 1);
        return static_cast<int>(text.size());
    }
}

// ---- TCHAR names ----
#ifdef UNICODE
#define _tcslen wcslen
#define _tcscpy wcscpy
#define _tcsncpy wcsncpy
#define _tcscat wcscat
#define _tcsncat wcsncat
#define _tcscmp wcscmp
#define _tcsncmp wcsncmp
#define _tcsicmp _wcsicmp
#define _tcsnicmp _wcsnicmp
#define _tcschr wcschr
#define _tcsrchr wcsrchr
#define _tcsstr wcsstr
#define _tcsspn wcsspn
#define _tcscspn wcscspn
#define _tcspbrk wcspbrk
#define _tcstok wcstok
#define _tcsupr _wcsupr
#define _tcslwr _wcslwr
#define _tcscpy_s wcscpy_s
#define _tcsncpy_s wcsncpy_s
#define _tcscat_s wcscat_s
#define _stprintf _swprintf
#define _stprintf_s swprintf_s
#define _sntprintf _snwprintf
#define _vsntprintf _vsnwprintf
#define _vstprintf_s vswprintf_s
#define _tcstol wcstol
#define _tcstoul wcstoul
#define _tcstod wcstod
#define _tcstoi64 wcstoll
#define _ttoi _wtoi
#define _ttol _wtol
#define _tstoi _wtoi
#define _tstol _wtol
#define _ttoi64 _wtoi64
#define _tstof _wtof
#define _ttof _wtof
#define _itot _itow
#define _ltot _ltow
#define _ultot _ultow
#define _i64tot _i64tow
#define _itot_s _itow_s
#define _totupper towupper
#define _totlower towlower
#define _istspace iswspace
#define _istdigit iswdigit
#define _istalpha iswalpha
#define _istalnum iswalnum
#define _istxdigit iswxdigit
#define _istupper iswupper
#define _istlower iswlower
#else
#define _tcslen strlen
#define _tcscpy strcpy
#define _tcsncpy strncpy
#define _tcscat strcat
#define _tcsncat strncat
#define _tcscmp strcmp
#define _tcsncmp strncmp
#define _tcsicmp _stricmp
#define _tcsnicmp _strnicmp
#define _tcschr strchr
#define _tcsrchr strrchr
#define _tcsstr strstr
#define _tcsspn strspn
#define _tcscspn strcspn
#define _tcspbrk strpbrk
#define _tcstok strtok
#define _tcsupr _strupr
#define _tcslwr _strlwr
#define _tcscpy_s strcpy_s
#define _tcsncpy_s strncpy_s
#define _tcscat_s strcat_s
#define _stprintf _sprintf
#define _stprintf_s sprintf_s
#define _sntprintf _snprintf
#define _vsntprintf _vsnprintf
#define _vstprintf_s vsprintf_s
#define _tcstol strtol
#define _tcstoul strtoul
#define _tcstod strtod
#define _tcstoi64 strtoll
#define _ttoi atoi
#define _ttol _atol32
#define _tstoi atoi
#define _tstol _atol32
#define _ttoi64 _atoi64
#define _tstof atof
#define _ttof atof
#define _itot _itoa
#define _ltot _ltoa
#define _ultot _ultoa
#define _i64tot _i64toa
#define _itot_s _itoa_s
#define _totupper toupper
#define _totlower tolower
#define _istspace isspace
#define _istdigit isdigit
#define _istalpha isalpha
#define _istalnum isalnum
#define _istxdigit isxdigit
#define _istupper isupper
#define _istlower islower
#endif

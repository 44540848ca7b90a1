#include "platform/base/crtstring.h"

#include <climits>
#include <string>

#include "platform/base/codepage.h"

namespace {

template <class C>
size_t Len(const C* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

template <class C>
int Sign(long long v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

int FoldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

template <class C>
int CompareNoCase(const C* a, const C* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        int ca, cb;
        if constexpr (sizeof(C) == 1) {
            ca = FoldAscii(static_cast<unsigned char>(a[i]));
            cb = FoldAscii(static_cast<unsigned char>(b[i]));
        } else {
            ca = static_cast<int>(plat::ToLowerWide(a[i]));
            cb = static_cast<int>(plat::ToLowerWide(b[i]));
        }
        if (ca != cb) return ca - cb;
        if (!ca) return 0;
    }
    return 0;
}

template <class C>
C* ToText(unsigned long long magnitude, bool negative, C* buffer, int radix) {
    if (!buffer) return buffer;
    if (radix < 2 || radix > 36) {
        buffer[0] = 0;
        return buffer;
    }
    C digits[72];
    int n = 0;
    do {
        unsigned d = static_cast<unsigned>(magnitude % static_cast<unsigned>(radix));
        digits[n++] = static_cast<C>(d < 10 ? '0' + d : 'a' + d - 10);
        magnitude /= static_cast<unsigned>(radix);
    } while (magnitude);
    C* p = buffer;
    if (negative) *p++ = static_cast<C>('-');
    while (n) *p++ = digits[--n];
    *p = 0;
    return buffer;
}

template <class C>
C* SignedToText(long long value, C* buffer, int radix, unsigned long long unsignedMask) {
    if (radix == 10 && value < 0)
        return ToText(0ULL - static_cast<unsigned long long>(value), true, buffer, radix);
    return ToText(static_cast<unsigned long long>(value) & unsignedMask, false, buffer, radix);
}

template <class C>
errno_t SignedToTextSecure(long long value, C* buffer, size_t size, int radix,
                           unsigned long long mask) {
    if (!buffer || size == 0) return EINVAL;
    if (radix < 2 || radix > 36) {
        buffer[0] = 0;
        return EINVAL;
    }
    C tmp[72];
    SignedToText(value, tmp, radix, mask);
    size_t n = Len(tmp);
    if (n + 1 > size) {
        buffer[0] = 0;
        return ERANGE;
    }
    for (size_t i = 0; i <= n; ++i) buffer[i] = tmp[i];
    return 0;
}

template <class C>
errno_t CopySecure(C* dst, size_t size, const C* src, size_t count, bool append) {
    if (!dst || size == 0) return EINVAL;
    size_t start = 0;
    if (append) {
        while (start < size && dst[start]) ++start;
        if (start == size) {
            // The destination is not terminated within its size.
            dst[0] = 0;
            return EINVAL;
        }
    }
    if (!src) {
        dst[0] = 0;
        return EINVAL;
    }
    size_t n = 0;
    while (n < count && src[n]) ++n;
    size_t room = size - start - 1;
    if (n > room) {
        if (count == _TRUNCATE) {
            for (size_t i = 0; i < room; ++i) dst[start + i] = src[i];
            dst[start + room] = 0;
            return STRUNCATE;
        }
        dst[0] = 0;
        return ERANGE;
    }
    for (size_t i = 0; i < n; ++i) dst[start + i] = src[i];
    dst[start + n] = 0;
    return 0;
}

template <class C>
int StoreBoundedText(C* buffer, size_t count, const std::basic_string<C>& text) {
    if (!buffer && count) {
        errno = EINVAL;
        return -1;
    }
    if (text.size() > count) {
        for (size_t i = 0; i < count; ++i) buffer[i] = text[i];
        return -1;
    }
    for (size_t i = 0; i < text.size(); ++i) buffer[i] = text[i];
    if (text.size() < count) buffer[text.size()] = 0;
    return static_cast<int>(text.size());
}

template <class C>
int StoreSecureText(C* buffer, size_t size, const std::basic_string<C>& text) {
    if (!buffer || size == 0) {
        errno = EINVAL;
        return -1;
    }
    if (text.size() + 1 > size) {
        buffer[0] = 0;
        errno = ERANGE;
        return -1;
    }
    for (size_t i = 0; i <= text.size(); ++i) buffer[i] = text[i];
    return static_cast<int>(text.size());
}

template <class C>
int Bounded(C* buffer, size_t count, const C* format, va_list args) {
    if (!format) {
        errno = EINVAL;
        return -1;
    }
    return StoreBoundedText(buffer, count, plat::FormatV(format, args));
}

template <class C>
int Secure(C* buffer, size_t size, const C* format, va_list args) {
    if (!format) {
        errno = EINVAL;
        if (buffer && size) buffer[0] = 0;
        return -1;
    }
    return StoreSecureText(buffer, size, plat::FormatV(format, args));
}

long long ClampTo(long long v, long long lo, long long hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

int lstrlenA(LPCSTR text) { return text ? static_cast<int>(std::strlen(text)) : 0; }
int lstrlenW(LPCWSTR text) { return text ? static_cast<int>(std::wcslen(text)) : 0; }
LPSTR lstrcpyA(LPSTR dst, LPCSTR src) {
    if (!dst || !src) return nullptr;
    return std::strcpy(dst, src);
}
LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src) {
    if (!dst || !src) return nullptr;
    return std::wcscpy(dst, src);
}
LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int maxLength) {
    if (!dst || !src) return nullptr;
    if (maxLength <= 0) return dst;
    int i = 0;
    for (; i < maxLength - 1 && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int maxLength) {
    if (!dst || !src) return nullptr;
    if (maxLength <= 0) return dst;
    int i = 0;
    for (; i < maxLength - 1 && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}
LPSTR lstrcatA(LPSTR dst, LPCSTR src) {
    if (!dst || !src) return nullptr;
    return std::strcat(dst, src);
}
LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src) {
    if (!dst || !src) return nullptr;
    return std::wcscat(dst, src);
}
int lstrcmpA(LPCSTR a, LPCSTR b) {
    if (!a || !b) return a ? 1 : b ? -1 : 0;
    return Sign<char>(std::strcmp(a, b));
}
int lstrcmpW(LPCWSTR a, LPCWSTR b) {
    if (!a || !b) return a ? 1 : b ? -1 : 0;
    return Sign<wchar_t>(std::wcscmp(a, b));
}
int lstrcmpiA(LPCSTR a, LPCSTR b) {
    if (!a || !b) return a ? 1 : b ? -1 : 0;
    std::wstring wa = plat::AnsiToWide(a), wb = plat::AnsiToWide(b);
    return lstrcmpiW(wa.c_str(), wb.c_str());
}
int lstrcmpiW(LPCWSTR a, LPCWSTR b) {
    if (!a || !b) return a ? 1 : b ? -1 : 0;
    return Sign<wchar_t>(CompareNoCase(a, b, SIZE_MAX));
}

int _stricmp(const char* a, const char* b) {
    if (!a || !b) return a ? 1 : b ? -1 : 0;
    return CompareNoCase(a, b, SIZE_MAX);
}
int _strnicmp(const char* a, const char* b, size_t count) {
    if (!a || !b) return a ? 1 : b ? -1 : 0;
    return CompareNoCase(a, b, count);
}
int _wcsicmp(const wchar_t* a, const wchar_t* b) {
    if (!a || !b) return a ? 1 : b ? -1 : 0;
    return CompareNoCase(a, b, SIZE_MAX);
}
int _wcsnicmp(const wchar_t* a, const wchar_t* b, size_t count) {
    if (!a || !b) return a ? 1 : b ? -1 : 0;
    return CompareNoCase(a, b, count);
}
char* _strupr(char* text) {
    if (text)
        for (char* p = text; *p; ++p)
            if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);
    return text;
}
char* _strlwr(char* text) {
    if (text)
        for (char* p = text; *p; ++p)
            if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 32);
    return text;
}
wchar_t* _wcsupr(wchar_t* text) {
    if (text)
        for (wchar_t* p = text; *p; ++p) *p = plat::ToUpperWide(*p);
    return text;
}
wchar_t* _wcslwr(wchar_t* text) {
    if (text)
        for (wchar_t* p = text; *p; ++p) *p = plat::ToLowerWide(*p);
    return text;
}

int _wtoi(const wchar_t* text) {
    return text ? static_cast<int>(ClampTo(std::wcstoll(text, nullptr, 10), INT_MIN, INT_MAX)) : 0;
}
LONG _wtol(const wchar_t* text) { return _wtoi(text); }
double _wtof(const wchar_t* text) { return text ? std::wcstod(text, nullptr) : 0.0; }
__int64 _wtoi64(const wchar_t* text) { return text ? std::wcstoll(text, nullptr, 10) : 0; }
__int64 _atoi64(const char* text) { return text ? std::strtoll(text, nullptr, 10) : 0; }
LONG _atol32(const char* text) {
    return text ? static_cast<LONG>(ClampTo(std::strtoll(text, nullptr, 10), INT_MIN, INT_MAX)) : 0;
}

char* _itoa(int value, char* buffer, int radix) { return SignedToText(value, buffer, radix, 0xFFFFFFFFull); }
wchar_t* _itow(int value, wchar_t* buffer, int radix) { return SignedToText(value, buffer, radix, 0xFFFFFFFFull); }
char* _ltoa(LONG value, char* buffer, int radix) { return SignedToText(value, buffer, radix, 0xFFFFFFFFull); }
wchar_t* _ltow(LONG value, wchar_t* buffer, int radix) { return SignedToText(value, buffer, radix, 0xFFFFFFFFull); }
char* _ultoa(ULONG value, char* buffer, int radix) { return ToText(value, false, buffer, radix); }
wchar_t* _ultow(ULONG value, wchar_t* buffer, int radix) { return ToText(value, false, buffer, radix); }
char* _i64toa(__int64 value, char* buffer, int radix) { return SignedToText(value, buffer, radix, ~0ull); }
wchar_t* _i64tow(__int64 value, wchar_t* buffer, int radix) { return SignedToText(value, buffer, radix, ~0ull); }
char* _ui64toa(UINT64 value, char* buffer, int radix) { return ToText(value, false, buffer, radix); }
wchar_t* _ui64tow(UINT64 value, wchar_t* buffer, int radix) { return ToText(value, false, buffer, radix); }
errno_t _itoa_s(int value, char* buffer, size_t size, int radix) {
    return SignedToTextSecure(value, buffer, size, radix, 0xFFFFFFFFull);
}
errno_t _itow_s(int value, wchar_t* buffer, size_t size, int radix) {
    return SignedToTextSecure(value, buffer, size, radix, 0xFFFFFFFFull);
}
errno_t _i64toa_s(__int64 value, char* buffer, size_t size, int radix) {
    return SignedToTextSecure(value, buffer, size, radix, ~0ull);
}
errno_t _i64tow_s(__int64 value, wchar_t* buffer, size_t size, int radix) {
    return SignedToTextSecure(value, buffer, size, radix, ~0ull);
}

errno_t strcpy_s(char* dst, size_t size, const char* src) { return CopySecure(dst, size, src, SIZE_MAX - 1, false); }
errno_t wcscpy_s(wchar_t* dst, size_t size, const wchar_t* src) { return CopySecure(dst, size, src, SIZE_MAX - 1, false); }
errno_t strncpy_s(char* dst, size_t size, const char* src, size_t count) {
    return CopySecure(dst, size, src, count, false);
}
errno_t wcsncpy_s(wchar_t* dst, size_t size, const wchar_t* src, size_t count) {
    return CopySecure(dst, size, src, count, false);
}
errno_t strcat_s(char* dst, size_t size, const char* src) { return CopySecure(dst, size, src, SIZE_MAX - 1, true); }
errno_t wcscat_s(wchar_t* dst, size_t size, const wchar_t* src) { return CopySecure(dst, size, src, SIZE_MAX - 1, true); }
errno_t strncat_s(char* dst, size_t size, const char* src, size_t count) {
    return CopySecure(dst, size, src, count, true);
}
errno_t wcsncat_s(wchar_t* dst, size_t size, const wchar_t* src, size_t count) {
    return CopySecure(dst, size, src, count, true);
}

int _vsnprintf(char* buffer, size_t count, const char* format, va_list args) {
    return Bounded(buffer, count, format, args);
}
int _vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format, va_list args) {
    return Bounded(buffer, count, format, args);
}
int _vsprintf_s(char* buffer, size_t size, const char* format, va_list args) {
    return Secure(buffer, size, format, args);
}
int _vswprintf_s(wchar_t* buffer, size_t size, const wchar_t* format, va_list args) {
    return Secure(buffer, size, format, args);
}
int _vscprintf(const char* format, va_list args) {
    return format ? static_cast<int>(plat::FormatV(format, args).size()) : -1;
}
int _vscwprintf(const wchar_t* format, va_list args) {
    return format ? static_cast<int>(plat::FormatV(format, args).size()) : -1;
}

namespace plat {
int StoreBounded(char* buffer, size_t count, const std::string& text) { return StoreBoundedText(buffer, count, text); }
int StoreBounded(wchar_t* buffer, size_t count, const std::wstring& text) {
    return StoreBoundedText(buffer, count, text);
}
int StoreSecure(char* buffer, size_t size, const std::string& text) { return StoreSecureText(buffer, size, text); }
int StoreSecure(wchar_t* buffer, size_t size, const std::wstring& text) { return StoreSecureText(buffer, size, text); }
}  // namespace plat

unsigned int _mbcjistojms(unsigned int jis) {
    unsigned int c1 = (jis >> 8) & 0xFF, c2 = jis & 0xFF;
    if (jis > 0xFFFF || c1 < 0x21 || c1 > 0x7E || c2 < 0x21 || c2 > 0x7E) return 0;
    if (c1 & 1) c2 += c2 < 0x60 ? 0x1F : 0x20;
    else c2 += 0x7E;
    c1 = ((c1 + 1) >> 1) + (c1 < 0x5F ? 0x70 : 0xB0);
    return (c1 << 8) | c2;
}

unsigned int _mbcjmstojis(unsigned int sjis) {
    unsigned int s1 = (sjis >> 8) & 0xFF, s2 = sjis & 0xFF;
    bool lead = (s1 >= 0x81 && s1 <= 0x9F) || (s1 >= 0xE0 && s1 <= 0xEF);
    if (sjis > 0xFFFF || !lead || s2 < 0x40 || s2 > 0xFC || s2 == 0x7F) return 0;
    s1 = (s1 - (s1 <= 0x9F ? 0x70 : 0xB0)) << 1;
    if (s2 < 0x9F) {
        --s1;
        s2 -= s2 < 0x7F ? 0x1F : 0x20;
    } else {
        s2 -= 0x7E;
    }
    return (s1 << 8) | s2;
}

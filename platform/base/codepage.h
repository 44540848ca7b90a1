// Code pages: the ANSI code page (932 under a Japanese locale, UTF-8 otherwise), the
// MultiByteToWideChar/WideCharToMultiByte pair with Windows' buffer rules, DBCS-aware
// character stepping, case mapping, and the ATL conversion helper classes.
//
// Strings in the ANSI code page that hold paths must be walked with CharNextA: in CP932
// the second byte of a double-byte character may be 0x5C ('\'), as in "ソ" (83 5C) and
// "表" (95 5C).
#pragma once

#include <string>
#include <string_view>

#include "platform/base/errors.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_SYMBOL 42
#define CP_UTF7 65000
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008

#define WC_COMPOSITECHECK 0x00000200
#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define WC_ERR_INVALID_CHARS 0x00000080

namespace plat {

// True when the user's locale is Japanese: the first of LC_ALL, LC_MESSAGES and LANG
// that is set and non-empty starts with "ja". Every module asks here.
bool IsJapaneseLocale();

// Conversions between wide strings and the ANSI code page. Invalid bytes become U+FFFD
// (U+30FB under CP932). Nothing is lost on the way to the ANSI code page: under CP932 a
// character it lacks is carried as two codes of its user-defined area, which the way back
// reads as that character, so a name in any language survives the program's 8-bit calls.
std::wstring AnsiToWide(std::string_view text);
std::string WideToAnsi(std::wstring_view text);

// The same for a named code page (CP_ACP, CP_OEMCP, 932, CP_UTF8, 1252, 20127, ...). The
// aliases of the ANSI code page (CP_ACP, CP_THREAD_ACP, CP_OEMCP) behave as above; a code
// page named by its number turns a character it lacks into '?' (WideCharToMultiByte's
// default character), as a text for other programs must.
std::wstring CodePageToWide(UINT codePage, std::string_view text);
std::string WideToCodePage(UINT codePage, std::wstring_view text);

// True when the code page is one this layer converts.
bool IsCodePageSupported(UINT codePage);

// Case mapping of one character over the whole of Unicode, whatever the process locale.
wchar_t ToUpperWide(wchar_t c);
wchar_t ToLowerWide(wchar_t c);

}  // namespace plat

UINT GetACP();
UINT GetOEMCP();
BOOL IsValidCodePage(UINT codePage);

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount,
                        LPWSTR wide, int wideCount);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount,
                        LPSTR multiByte, int multiByteCount, LPCSTR defaultChar,
                        LPBOOL usedDefaultChar);

BOOL IsDBCSLeadByte(BYTE testChar);
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar);

// Steps over one character of an ANSI string (a double-byte character under CP932).
// CharNextA stops at the terminator; CharPrevA stops at the start.
LPSTR CharNextA(LPCSTR current);
LPSTR CharPrevA(LPCSTR start, LPCSTR current);
LPSTR CharNextExA(WORD codePage, LPCSTR current, DWORD flags);
LPWSTR CharNextW(LPCWSTR current);
LPWSTR CharPrevW(LPCWSTR start, LPCWSTR current);
inline LPSTR CharNext(LPCSTR current) { return CharNextA(current); }
inline LPWSTR CharNext(LPCWSTR current) { return CharNextW(current); }
inline LPSTR CharPrev(LPCSTR start, LPCSTR current) { return CharPrevA(start, current); }
inline LPWSTR CharPrev(LPCWSTR start, LPCWSTR current) { return CharPrevW(start, current); }

// Case mapping in place. As on Windows, a pointer whose high bits are zero is a single
// character passed by value, and the mapped character comes back the same way.
LPSTR CharUpperA(LPSTR text);
LPWSTR CharUpperW(LPWSTR text);
LPSTR CharLowerA(LPSTR text);
LPWSTR CharLowerW(LPWSTR text);
DWORD CharUpperBuffA(LPSTR text, DWORD length);
DWORD CharUpperBuffW(LPWSTR text, DWORD length);
DWORD CharLowerBuffA(LPSTR text, DWORD length);
DWORD CharLowerBuffW(LPWSTR text, DWORD length);
inline LPSTR CharUpper(LPSTR text) { return CharUpperA(text); }
inline LPWSTR CharUpper(LPWSTR text) { return CharUpperW(text); }
inline LPSTR CharLower(LPSTR text) { return CharLowerA(text); }
inline LPWSTR CharLower(LPWSTR text) { return CharLowerW(text); }

// ATL conversion helpers: each holds its converted copy for its own lifetime, so
// `CT2A(text)` is valid to the end of the full expression (or of the named object).
// TCHAR is wide under UNICODE, so CT2A is CW2A there and a plain copy otherwise.
class CW2A {
public:
    explicit CW2A(LPCWSTR text, UINT codePage = CP_ACP)
        : m_null(text == nullptr),
          m_text(text ? plat::WideToCodePage(codePage, text) : std::string()) {}
    operator LPSTR() { return m_null ? nullptr : m_text.data(); }
    operator LPCSTR() const { return m_null ? nullptr : m_text.c_str(); }

private:
    bool m_null;
    std::string m_text;
};

class CA2W {
public:
    explicit CA2W(LPCSTR text, UINT codePage = CP_ACP)
        : m_null(text == nullptr),
          m_text(text ? plat::CodePageToWide(codePage, text) : std::wstring()) {}
    operator LPWSTR() { return m_null ? nullptr : m_text.data(); }
    operator LPCWSTR() const { return m_null ? nullptr : m_text.c_str(); }

private:
    bool m_null;
    std::wstring m_text;
};

// A same-type "conversion" that still owns a copy, so both build flavours behave alike.
template <class C>
class CPlainCopyT {
public:
    explicit CPlainCopyT(const C* text, UINT codePage = CP_ACP)
        : m_null(text == nullptr), m_text(text ? text : std::basic_string<C>()) {
        (void)codePage;
    }
    operator C*() { return m_null ? nullptr : m_text.data(); }
    operator const C*() const { return m_null ? nullptr : m_text.c_str(); }

private:
    bool m_null;
    std::basic_string<C> m_text;
};

#ifdef UNICODE
typedef CW2A CT2A;
typedef CA2W CA2T;
typedef CPlainCopyT<wchar_t> CT2W;
typedef CPlainCopyT<wchar_t> CW2T;
#else
typedef CPlainCopyT<char> CT2A;
typedef CPlainCopyT<char> CA2T;
typedef CA2W CT2W;
typedef CW2A CW2T;
#endif
typedef CT2A CT2CA;
typedef CA2T CA2CT;
typedef CT2W CT2CW;
typedef CW2T CW2CT;
typedef CW2A CW2CA;
typedef CA2W CA2CW;

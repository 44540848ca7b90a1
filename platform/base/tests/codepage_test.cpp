#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/base/codepage.h"
#include "platform/base/crtstring.h"
#include "platform/base/cstring.h"

namespace {

// Sets the locale variables for one test and restores them after.
class LocaleScope {
public:
    explicit LocaleScope(const char* lang) {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::string(v) : std::string("\x01"));
            unsetenv(name);
        }
        setenv("LANG", lang, 1);
    }
    ~LocaleScope() {
        for (auto& [name, value] : saved_) {
            if (value == "\x01")
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
    }

private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST(CodePage, LocaleDecidesTheAnsiCodePage) {
    {
        LocaleScope scope("ja_JP.UTF-8");
        EXPECT_TRUE(plat::IsJapaneseLocale());
        EXPECT_EQ(GetACP(), 932u);
        setenv("LC_MESSAGES", "en_US.UTF-8", 1);  // LC_MESSAGES comes before LANG
        EXPECT_FALSE(plat::IsJapaneseLocale());
        setenv("LC_ALL", "ja_JP", 1);  // and LC_ALL before both
        EXPECT_TRUE(plat::IsJapaneseLocale());
    }
    LocaleScope scope("en_US.UTF-8");
    EXPECT_FALSE(plat::IsJapaneseLocale());
    EXPECT_EQ(GetACP(), 65001u);
}

// "ソ表" and a path: both characters have 0x5C ('\') as their second byte in CP932.
const char kSoHyoPath932[] = "C:\\\x83\x5C\x95\x5C\\file.txt";
const wchar_t kSoHyoPathWide[] = L"C:\\ソ表\\file.txt";

TEST(CodePage, Cp932RoundTrips) {
    struct {
        const char* cp932;
        const wchar_t* wide;
    } cases[] = {
        {"\x93\xFA\x96\x7B\x8C\xEA", L"日本語"},
        {kSoHyoPath932, kSoHyoPathWide},
        {"\xB6\xC0\xB6\xC5 ABC", L"ｶﾀｶﾅ ABC"},  // half-width katakana are single bytes
        {"\x81\x5F\x87\x40", L"＼①"},
        {"~\\", L"~\\"},  // 0x5C and 0x7E stay ASCII
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::CodePageToWide(932, c.cp932), c.wide);
        EXPECT_EQ(plat::WideToCodePage(932, c.wide), c.cp932);
    }
    LocaleScope scope("ja_JP.SJIS");
    EXPECT_EQ(plat::AnsiToWide(kSoHyoPath932), kSoHyoPathWide);
    CStringA ansi(kSoHyoPathWide);
    EXPECT_STREQ(ansi, kSoHyoPath932);
    EXPECT_EQ(CString(ansi), kSoHyoPathWide);
}

TEST(CodePage, CharNextWalksCp932PathsWhole) {
    LocaleScope scope("ja_JP.SJIS");
    // Count the path separators by walking characters: the 0x5C trail bytes of ソ and 表
    // are not separators.
    int separators = 0;
    const char* last = nullptr;
    for (const char* p = kSoHyoPath932; *p; p = CharNextA(p)) {
        if (*p == '\\') {
            ++separators;
            last = p;
        }
    }
    EXPECT_EQ(separators, 2);
    EXPECT_STREQ(last + 1, "file.txt");
    EXPECT_TRUE(IsDBCSLeadByte(0x83));
    EXPECT_FALSE(IsDBCSLeadByte(0xB6));
    EXPECT_TRUE(IsDBCSLeadByteEx(932, 0x95));
    EXPECT_FALSE(IsDBCSLeadByteEx(932, 0xFD));
    EXPECT_TRUE(IsDBCSLeadByteEx(936, 0xFE));
    EXPECT_FALSE(IsDBCSLeadByteEx(1252, 0x83));
    EXPECT_FALSE(IsDBCSLeadByteEx(CP_UTF8, 0xE3));
    const char* end = kSoHyoPath932 + 7;  // just past 表
    EXPECT_EQ(CharPrevA(kSoHyoPath932, end), kSoHyoPath932 + 5);
    EXPECT_EQ(CharPrevA(kSoHyoPath932, kSoHyoPath932 + 5), kSoHyoPath932 + 3);
    const char* empty = "";
    EXPECT_EQ(CharNextA(empty), empty);  // stops at the terminator
    // MakeReverse keeps double-byte characters whole; MakeUpper leaves their trail bytes.
    CStringA s("a\x83\x5C" "b");
    s.MakeReverse();
    EXPECT_STREQ(s, "b\x83\x5C" "a");
    CStringA t("\x83\x61z");  // a lead byte with an 'a' trail byte
    t.MakeUpper();
    EXPECT_STREQ(t, "\x83\x61Z");
}

// Names in any language through the program's ANSI code page under a Japanese locale: a
// character CP932 lacks comes back as itself, and its bytes are whole double-byte characters
// with no ASCII byte among them (no separator, no wildcard). A code page named by number
// still writes '?' for it.
TEST(CodePage, TheAnsiCodePageCarriesEveryCharacter) {
    LocaleScope scope("ja_JP.UTF-8");
    const wchar_t* const names[] = {
        L"Café_ß.img", L"Café_ß_😀", L"C:\\表示\\Ünïcødé — 한국어 \\x.mpg", L"\xE000\xE757 user-defined",
        L"ｶﾀｶﾅ 日本語 ①", L"\U0010FFFD",
    };
    for (const wchar_t* name : names) {
        SCOPED_TRACE(plat::WideToCodePage(CP_UTF8, name));
        const std::string ansi = plat::WideToAnsi(name);
        EXPECT_EQ(plat::AnsiToWide(ansi), name);
        EXPECT_EQ(CString(CStringA(name)), name);
        EXPECT_STREQ(CA2W(CW2A(name)), name);
        // Through the Windows calls with their buffer rules.
        const int bytes = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
        ASSERT_EQ(bytes, static_cast<int>(ansi.size()) + 1);
        std::string viaApi(static_cast<size_t>(bytes), '\0');
        BOOL used = TRUE;
        ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, name, -1, viaApi.data(), bytes, nullptr, &used), bytes);
        EXPECT_FALSE(used);
        EXPECT_STREQ(viaApi.c_str(), ansi.c_str());
        wchar_t back[64] = {};
        ASSERT_GT(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.c_str(), -1, back, 64), 0);
        EXPECT_STREQ(back, name);
        // Walked by characters, every ASCII byte is one the name had.
        std::wstring ascii, asciiInName;
        for (const char* p = ansi.c_str(); *p; p = CharNextA(p))
            if (CharNextA(p) == p + 1 && static_cast<unsigned char>(*p) < 0x80) ascii += static_cast<wchar_t>(*p);
        for (const wchar_t* p = name; *p; ++p)
            if (*p < 0x80) asciiInName += *p;
        EXPECT_EQ(ascii, asciiInName);
    }
    // Japanese text keeps its CP932 bytes; a numbered code page still defaults.
    EXPECT_EQ(plat::WideToAnsi(L"日本語"), "\x93\xFA\x96\x7B\x8C\xEA");
    EXPECT_EQ(plat::WideToCodePage(932, L"é"), "?");
    // Two user-defined characters as another program wrote them stay as they are.
    EXPECT_EQ(plat::AnsiToWide("\xF0\x40\xF0\x41"), L"\xE000\xE001");
}

TEST(CodePage, BufferRules) {
    const char* text = "abc";
    wchar_t wide[8];
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0), 4);  // with terminator
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, 3, nullptr, 0), 3);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, 8), 4);
    EXPECT_STREQ(wide, L"abc");
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, wide, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MultiByteToWideChar(12345, 0, text, -1, wide, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    char out[16];
    EXPECT_EQ(WideCharToMultiByte(932, 0, L"表", -1, nullptr, 0, nullptr, nullptr), 3);
    EXPECT_EQ(WideCharToMultiByte(932, 0, L"表", -1, out, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(WideCharToMultiByte(932, 0, L"表", -1, out, 3, nullptr, nullptr), 3);
    EXPECT_STREQ(out, "\x95\x5C");

    // Characters the code page lacks: the default character, and the flag says so.
    BOOL used = FALSE;
    EXPECT_EQ(WideCharToMultiByte(932, 0, L"a€b", 3, out, 16, nullptr, &used), 3);
    EXPECT_EQ(std::string(out, 3), "a?b");
    EXPECT_TRUE(used);
    EXPECT_EQ(WideCharToMultiByte(1252, 0, L"é€Ж", 3, out, 16, "#", &used), 3);
    EXPECT_EQ(std::string(out, 3), "\xE9\x80#");
    EXPECT_TRUE(used);
    EXPECT_EQ(WideCharToMultiByte(20127, 0, L"aé", 2, out, 16, nullptr, &used), 2);
    EXPECT_EQ(std::string(out, 2), "a?");
    // UTF-8 has no default character: asking for one is an error.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a", 1, out, 16, nullptr, &used), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, wide, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
    // Code written for a single-byte or DBCS ANSI code page still works when it is UTF-8.
    LocaleScope scope("en_US.UTF-8");
    used = TRUE;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, L"é", 1, out, 16, "?", &used), 2);
    EXPECT_FALSE(used);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, "\xC3\xA9", 2, wide, 8), 1);
    EXPECT_EQ(wide[0], L'é');
}

TEST(CodePage, InvalidInput) {
    wchar_t wide[8];
    struct {
        UINT cp;
        const char* bytes;
        int count;
        const wchar_t* lenient;
    } cases[] = {
        {CP_UTF8, "a\xC3", 2, L"a\xFFFD"},           // truncated sequence
        {CP_UTF8, "\xC0\xAF", 2, L"\xFFFD\xFFFD"},   // overlong '/'
        {CP_UTF8, "\xED\xA0\x80", 3, L"\xFFFD\xFFFD\xFFFD"},  // encoded surrogate
        {932, "a\x83", 2, L"a\x30FB"},               // lead byte without a trail byte
        {932, "\x85\x40", 2, L"\x30FB"},             // unassigned double-byte code
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(c.cp, MB_ERR_INVALID_CHARS, c.bytes, c.count, wide, 8), 0) << c.bytes;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
        int n = MultiByteToWideChar(c.cp, 0, c.bytes, c.count, wide, 8);
        EXPECT_EQ(std::wstring(wide, static_cast<size_t>(n)), c.lenient);
    }
    char out[8];
    wchar_t lone[] = {0xD800, 0};
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 1, out, 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, 1, out, 8, nullptr, nullptr), 3);  // U+FFFD
}

TEST(CodePage, CaseMappingAndAtlHelpers) {
    LocaleScope scope("en_US.UTF-8");
    wchar_t w[] = L"straße é";
    CharUpperW(w);
    EXPECT_STREQ(w, L"STRAßE É");
    char a[] = "abc \xC3\xA9";
    CharUpperA(a);
    EXPECT_STREQ(a, "ABC \xC3\x89");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(CharLowerW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(L'Q')))),
              static_cast<uintptr_t>(L'q'));
    EXPECT_STREQ(CW2A(L"日本"), "\xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_STREQ(CW2A(L"表", 932), "\x95\x5C");
    EXPECT_STREQ(CA2W("\x95\x5C", 932), L"表");
    EXPECT_EQ(static_cast<const char*>(CW2A(nullptr)), nullptr);
    EXPECT_STREQ(CA2T(CT2A(_T("round"))), _T("round"));
}

TEST(CrtString, CopiesAndComparisons) {
    char small[4];
    EXPECT_EQ(strcpy_s(small, "abc"), 0);
    EXPECT_EQ(strcpy_s(small, "abcd"), ERANGE);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(strncpy_s(small, "abcdef", _TRUNCATE), STRUNCATE);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(strcpy_s(small, nullptr), EINVAL);
    EXPECT_EQ(strcpy_s(small, "a"), 0);
    EXPECT_EQ(strcat_s(small, "bc"), 0);
    EXPECT_EQ(strcat_s(small, "d"), ERANGE);
    wchar_t wbuf[6];
    EXPECT_EQ(wcscpy_s(wbuf, L"ab"), 0);
    EXPECT_EQ(wcscat_s(wbuf, L"cde"), 0);
    EXPECT_STREQ(wbuf, L"abcde");
    EXPECT_STREQ(lstrcpynW(wbuf, L"123456789", 4), L"123");
    EXPECT_EQ(lstrlenA(nullptr), 0);
    EXPECT_EQ(_stricmp("ABC", "abc"), 0);
    EXPECT_LT(_strnicmp("abc", "ABD", 3), 0);
    EXPECT_EQ(_strnicmp("abcX", "ABCy", 3), 0);
    EXPECT_EQ(_wcsicmp(L"ÄB", L"äb"), 0);
    EXPECT_EQ(lstrcmpiA("Hello", "hELLO"), 0);
    char up[] = "MiXeD";
    EXPECT_STREQ(_strupr(up), "MIXED");
    EXPECT_STREQ(_strlwr(up), "mixed");
}

TEST(CrtString, NumbersAndPrintf) {
    char buf[40];
    wchar_t wbuf[40];
    EXPECT_STREQ(_itoa(-42, buf, 10), "-42");
    EXPECT_STREQ(_itoa(-1, buf, 16), "ffffffff");
    EXPECT_STREQ(_i64toa(-1, buf, 16), "ffffffffffffffff");
    EXPECT_STREQ(_ui64toa(1ULL << 63, buf, 10), "9223372036854775808");
    EXPECT_STREQ(_itow(255, wbuf, 2), L"11111111");
    EXPECT_STREQ(_i64tow(-5, wbuf, 10), L"-5");
    EXPECT_EQ(_itoa_s(12345, buf, 5, 10), ERANGE);
    EXPECT_EQ(_wtoi(L"  -17x"), -17);
    EXPECT_EQ(_wtoi(L"99999999999"), INT32_MAX);
    EXPECT_EQ(_wtoi64(L"-99999999999"), -99999999999LL);
    EXPECT_EQ(_atoi64("123456789012"), 123456789012LL);
    EXPECT_DOUBLE_EQ(_wtof(L"2.5"), 2.5);

    // Microsoft's _snprintf: no terminator when the text fills the buffer, -1 when cut.
    char four[6] = "zzzzz";
    EXPECT_EQ(_snprintf(four, 4, "%d", 1234), 4);
    EXPECT_EQ(four[4], 'z');
    EXPECT_EQ(_snprintf(four, 4, "%d", 12345), -1);
    EXPECT_EQ(_snprintf(four, 4, "%s", "ab"), 2);
    EXPECT_STREQ(four, "ab");
    EXPECT_EQ(sprintf_s(buf, "%s-%S", "n", L"w"), 3);
    EXPECT_STREQ(buf, "n-w");
    EXPECT_EQ(sprintf_s(four, "%d", 123456), -1);
    EXPECT_STREQ(four, "");
    CString held(L"cs");
    EXPECT_EQ(swprintf_s(wbuf, L"%s/%hs/%I64u", held, "n", 7ULL), 6);
    EXPECT_STREQ(wbuf, L"cs/n/7");
    EXPECT_EQ(_snwprintf(wbuf, 40, L"%5.1f|%-3c|", 1.25, L'x'), 10);
    EXPECT_STREQ(wbuf, L"  1.2|x  |");
#ifdef UNICODE
    EXPECT_EQ(_tcslen(_T("abc")), 3u);
#else
    EXPECT_EQ(_tcslen(_T("abc")), 3u);
    EXPECT_EQ(_ttoi(_T("12")), 12);
#endif
}

}  // namespace

TEST(CodePage, JisAndShiftJisDoubleByteCodes) {
    struct Pair { unsigned jis, sjis; };
    const Pair pairs[] = {
        {0x2121, 0x8140},  // ideographic space
        {0x2422, 0x82A0},  // hiragana a
        {0x2522, 0x8341},  // katakana a
        {0x3021, 0x889F},  // first level-1 kanji
        {0x5E7E, 0x9FFC},  // last row below the 0xE0 lead bytes
        {0x5F21, 0xE040},  // first row on the 0xE0 lead bytes
        {0x7426, 0xEAA4},
    };
    for (const Pair& p : pairs) {
        EXPECT_EQ(_mbcjistojms(p.jis), p.sjis) << std::hex << p.jis;
        EXPECT_EQ(_mbcjmstojis(p.sjis), p.jis) << std::hex << p.sjis;
    }
    // Every row and cell goes there and back.
    for (unsigned row = 0x21; row <= 0x7E; ++row)
        for (unsigned cell = 0x21; cell <= 0x7E; ++cell)
            ASSERT_EQ(_mbcjmstojis(_mbcjistojms((row << 8) | cell)), (row << 8) | cell);
    for (unsigned bad : {0x2020u, 0x217Fu, 0x7F21u, 0x10000u + 0x2121u}) EXPECT_EQ(_mbcjistojms(bad), 0u);
    for (unsigned bad : {0x4142u, 0x8130u, 0x817Fu, 0xA1A1u, 0xF040u}) EXPECT_EQ(_mbcjmstojis(bad), 0u);
}

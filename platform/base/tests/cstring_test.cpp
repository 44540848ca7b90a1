#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/base/codepage.h"
#include "platform/base/cstring.h"

namespace {

TEST(CStringFormat, WideMicrosoftConventions) {
    const wchar_t* wide = L"wide";
    const char* narrow = "narrow";
    struct Case {
        CString got;
        const wchar_t* want;
    };
    CString held(L"held");
    Case cases[] = {
        {plat::Format(L"%s|%S|%hs|%ls|%ws", wide, narrow, narrow, wide, wide).c_str(),
         L"wide|narrow|narrow|wide|wide"},
        {plat::Format(L"%c%C%hc%lc", L'w', 'n', 'h', L'l').c_str(), L"wnhl"},
        {plat::Format(L"%d %u %x %X %02d %5.2f %%", -5, 7u, 255, 255, 3, 3.14159).c_str(),
         L"-5 7 ff FF 03  3.14 %"},
        {plat::Format(L"%I64d %I64u %I64x %lld", -(1LL << 40), 1ULL << 63, 0xABCDEF012345LL,
                      -9LL).c_str(),
         L"-1099511627776 9223372036854775808 abcdef012345 -9"},
        {plat::Format(L"[%-6s][%6s][%.2s][%*d][%-*d][%.*f]", L"ab", L"ab", L"abcdef", 4, 7, 3, 7,
                      1, 2.25).c_str(),
         L"[ab    ][    ab][ab][   7][7  ][2.2]"},
        {plat::Format(L"%+d % d %#x %o %e", 5, 5, 255, 8, 1.5).c_str(), L"+5  5 0xff 10 1.500000e+00"},
        {plat::Format(L"%s and %S", held, CStringA("ansi")).c_str(), L"held and ansi"},
        {plat::Format(L"%s|%S", (const wchar_t*)nullptr, (const char*)nullptr).c_str(),
         L"(null)|(null)"},
        {plat::Format(L"%hd %hhu %ld %Iu", 70000, 300, -1, (size_t)12).c_str(), L"4464 44 -1 12"},
        {plat::Format(L"100%").c_str(), L"100%"},
        {plat::Format(L"%05s|%-05d|", L"ab", 3).c_str(), L"000ab|3    |"},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.got, c.want);
}

CString ThroughVaList(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    CString s;
    s.FormatV(format, args);
    va_end(args);
    return s;
}

CStringA ThroughVaListA(const char* format, ...) {
    va_list args;
    va_start(args, format);
    CStringA s;
    s.FormatV(format, args);
    va_end(args);
    return s;
}

TEST(CStringFormat, VaListFollowsTheDeclaredTypes) {
    EXPECT_EQ(ThroughVaList(L"%s|%S|%hs|%c|%C|%I64d|%ld|%*.*f|%p", L"w", "n", "h", L'x', 'y',
                            -(1LL << 40), (LONG)-2, 6, 1, 2.25, (void*)0x1234),
              L"w|n|h|x|y|-1099511627776|-2|   2.2|0000000000001234");
    EXPECT_EQ(ThroughVaListA("%s|%S|%ls|%c|%C|%I64u|%hs", "n", L"w", L"l", 'c', L'W', 5ULL, "h"),
              "n|w|l|c|W|5|h");
}

TEST(CStringFormat, TypedArgumentsAreNeverMisread) {
    // The template helpers know each argument's type: a string of the other character
    // type converts, and missing arguments print as null or zero.
    EXPECT_EQ(plat::Format(L"%s+%s", CStringA("narrow"), CString(L"wide")), L"narrow+wide");
    EXPECT_EQ(plat::Format("%s+%S", CString(L"wide"), "narrow"), "wide+narrow");
    EXPECT_EQ(plat::Format(L"%s %d|"), L"(null) 0|");
    EXPECT_EQ(plat::Format(L"%d %u %x", 5000000000LL, -1, (BYTE)200), L"705032704 4294967295 c8");
    EXPECT_EQ(plat::Format(L"%.3s|%5s|%-5S|", L"abcdef", std::wstring(L"ab"), std::string("cd")),
              L"abc|   ab|cd   |");
    enum Color { Red = 3 };
    EXPECT_EQ(plat::Format(L"%d %.1f %g", Red, 2.0f, 1e20), L"3 2.0 1e+20");
    EXPECT_EQ(plat::Format(L"%n%d", (int*)nullptr, 4), L"4");
    EXPECT_EQ(plat::Format(L"%Q %5"), L"%Q %5");  // unknown conversions stay as written
}

TEST(CStringFormat, NarrowMicrosoftConventions) {
    CStringA s;
    s.Format("%s|%S|%ls|%hs|%c|%C|%I64d|%5.1f", "n", L"w", L"w", "h", 'c', L'W', -3LL, 2.25);
    EXPECT_STREQ(s, "n|w|w|h|c|W|-3|  2.2");
    CString held(L"ab");
    s.Format("%S-%s", held, CStringA("cd"));
    EXPECT_STREQ(s, "ab-cd");
    s.AppendFormat("+%d", 4);
    EXPECT_STREQ(s, "ab-cd+4");
    // A narrow format on a wide string formats by narrow rules, then widens.
    CString w;
    w.Format("%s=%d", "x", 1);
    EXPECT_STREQ(w, L"x=1");
}

TEST(CString, ConstructionConversionAndOperators) {
    CString a = L"abc";
    CString b = "abc";
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a == L"abc");
    EXPECT_TRUE(L"abc" == a);
    EXPECT_TRUE(a == "abc");
    EXPECT_TRUE(a != L"abd");
    EXPECT_TRUE(a < CString(L"abd"));
    EXPECT_TRUE(a < L"b");
    CString c = a + L"-" + b + L'!' + "x";
    EXPECT_STREQ(c, L"abc-abc!x");
    c += L'y';
    c += "z";
    EXPECT_EQ(c.GetLength(), 11);
    EXPECT_EQ(CString(L'-', 3), L"---");
    EXPECT_EQ(CString(L"abcdef", 3), L"abc");
    EXPECT_EQ(CString((const wchar_t*)nullptr), L"");
    EXPECT_TRUE(CString().IsEmpty());
    EXPECT_EQ(c[0], L'a');
    EXPECT_EQ(c[size_t(1)], L'b');
    EXPECT_EQ(c.GetAt(100), L'\0');  // out of range reads as the terminator
    c.SetAt(0, L'A');
    c.SetAt(-1, L'?');
    EXPECT_EQ(c.Left(3), L"Abc");
    const wchar_t* p = c;
    EXPECT_EQ(p[0], L'A');
    // Conversions through the ANSI code page (UTF-8 here).
    unsetenv("LC_ALL");
    setenv("LANG", "C.UTF-8", 1);
    CString jp = L"日本語";
    CStringA ansi(jp);
    EXPECT_STREQ(ansi, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
    EXPECT_EQ(CString(ansi), jp);
}

TEST(CString, MidLeftRightClamp) {
    CString s = L"abcdef";
    struct {
        CString got;
        const wchar_t* want;
    } cases[] = {
        {s.Mid(2), L"cdef"},     {s.Mid(2, 2), L"cd"},   {s.Mid(-3, 2), L"ab"},
        {s.Mid(4, 100), L"ef"},  {s.Mid(10), L""},       {s.Mid(2, -1), L""},
        {s.Left(-1), L""},       {s.Left(100), L"abcdef"}, {s.Right(2), L"ef"},
        {s.Right(100), L"abcdef"}, {s.Right(-5), L""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(CString, FindReplaceInsertDelete) {
    CString s = L"a.b.c";
    EXPECT_EQ(s.Find(L'.'), 1);
    EXPECT_EQ(s.Find(L'.', 2), 3);
    EXPECT_EQ(s.Find(L'.', 5), -1);
    EXPECT_EQ(s.Find(L'.', -1), -1);
    EXPECT_EQ(s.Find(L"b.c"), 2);
    EXPECT_EQ(s.Find(L"", 5), 5);
    EXPECT_EQ(s.Find(L"x", 6), -1);
    EXPECT_EQ(s.ReverseFind(L'.'), 3);
    EXPECT_EQ(s.FindOneOf(L"cb"), 2);
    EXPECT_EQ(s.FindOneOf(L"xyz"), -1);

    EXPECT_EQ(s.Replace(L".", L"::"), 2);
    EXPECT_EQ(s, L"a::b::c");
    EXPECT_EQ(s.Replace(L"", L"x"), 0);
    EXPECT_EQ(s.Replace(L":", L":"), 4);  // replacing with itself still counts, and ends
    EXPECT_EQ(s.Replace(L':', L'-'), 4);
    EXPECT_EQ(s.Remove(L'-'), 4);
    EXPECT_EQ(s, L"abc");
    EXPECT_EQ(s.Insert(1, L'X'), 4);
    EXPECT_EQ(s.Insert(100, L"end"), 7);
    EXPECT_EQ(s.Insert(-4, L"<"), 8);
    EXPECT_EQ(s, L"<aXbcend");
    EXPECT_EQ(s.Delete(2), 7);
    EXPECT_EQ(s.Delete(4, 100), 4);
    EXPECT_EQ(s.Delete(10, 1), 4);
    EXPECT_EQ(s, L"<abc");
}

TEST(CString, TrimCaseAndCompare) {
    CString s = L" \t hi there \r\n";
    EXPECT_EQ(CString(s).Trim(), L"hi there");
    EXPECT_EQ(CString(s).TrimLeft(), L"hi there \r\n");
    EXPECT_EQ(CString(s).TrimRight(), L" \t hi there");
    EXPECT_EQ(CString(L"xxaxx").Trim(L'x'), L"a");
    EXPECT_EQ(CString(L"-=a=-").Trim(L"-="), L"a");
    EXPECT_EQ(CString(L"xxx").Trim(L'x'), L"");
    EXPECT_EQ(CString(L"Straße Äb").MakeUpper(), L"STRAßE ÄB");
    EXPECT_EQ(CString(L"ÄB").MakeLower(), L"äb");
    EXPECT_EQ(CString(L"abc").MakeReverse(), L"cba");
    EXPECT_LT(CString(L"abc").Compare(L"abd"), 0);
    EXPECT_EQ(CString(L"ABC").CompareNoCase(L"abc"), 0);
    EXPECT_GT(CString(L"b").CompareNoCase(L"A"), 0);
    EXPECT_EQ(CStringA("ABC").CompareNoCase("abc"), 0);
    EXPECT_EQ(CString(L"ab12cd").SpanIncluding(L"abc"), L"ab");
    EXPECT_EQ(CString(L"ab12cd").SpanExcluding(L"21"), L"ab");
}

TEST(CString, Tokenize) {
    CString s = L";;a;bb;;c;";
    int pos = 0;
    std::wstring seen;
    for (CString tok = s.Tokenize(L";", pos); pos != -1; tok = s.Tokenize(L";", pos))
        seen += std::wstring(tok.GetString()) + L"|";
    EXPECT_EQ(seen, L"a|bb|c|");
    // No separators: the rest is one token and the walk then ends.
    pos = 2;
    EXPECT_EQ(s.Tokenize(L"", pos), L"a;bb;;c;");
    EXPECT_EQ(s.Tokenize(L"", pos), L"");
    EXPECT_EQ(pos, -1);
    pos = -1;
    EXPECT_EQ(s.Tokenize(L";", pos), L"");
    EXPECT_EQ(pos, -1);
}

TEST(CString, GetBufferReleaseBuffer) {
    CString s = L"abc";
    wchar_t* p = s.GetBuffer(10);
    wcscpy(p, L"0123456789");
    s.ReleaseBuffer();
    EXPECT_EQ(s, L"0123456789");
    p = s.GetBuffer(2);  // never shrinks what is there
    p[3] = 0;
    s.ReleaseBuffer();
    EXPECT_EQ(s, L"012");
    p = s.GetBufferSetLength(5);
    p[3] = L'x';
    p[4] = L'y';
    s.ReleaseBuffer(5);
    EXPECT_EQ(s, std::wstring(L"012xy"));
    s.GetBuffer(3);
    s.ReleaseBuffer(100);  // a length past the buffer is clamped
    EXPECT_EQ(s.GetLength(), 5);
    CStringA a;
    char* q = a.GetBuffer(MAX_PATH);
    strcpy(q, "path");
    a.ReleaseBuffer();
    EXPECT_EQ(a.GetLength(), 4);
}

bool TestLoader(HINSTANCE module, UINT id, std::wstring& text) {
    if (module != nullptr || id != 101) return false;
    text = L"Loaded %d";
    return true;
}

TEST(CString, LoadStringThroughHook) {
    CString s;
    plat::SetStringLoader(nullptr);
    EXPECT_FALSE(s.LoadString(101));
    plat::SetStringLoader(&TestLoader);
    EXPECT_TRUE(s.LoadString(101));
    EXPECT_EQ(s, L"Loaded %d");
    EXPECT_FALSE(s.LoadString(102));
    EXPECT_TRUE(s.Format(101u, 7));
    EXPECT_EQ(s, L"Loaded 7");
    EXPECT_EQ(CString(reinterpret_cast<const wchar_t*>(101)), L"Loaded %d");
    CStringA a;
    EXPECT_TRUE(a.LoadString(101));
    EXPECT_EQ(a, "Loaded %d");
    plat::SetStringLoader(nullptr);
}

}  // namespace

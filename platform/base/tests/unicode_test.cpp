// Built with UNICODE defined: the TCHAR names and the ATL helpers take wide text.
#include <gtest/gtest.h>

#include "platform/base/codepage.h"
#include "platform/base/crtstring.h"
#include "platform/base/cstring.h"

namespace {

static_assert(sizeof(TCHAR) == sizeof(wchar_t));

TEST(UnicodeBuild, TcharNamesAreWide) {
    TCHAR buf[16];
    EXPECT_EQ(_tcslen(_T("abc")), 3u);
    EXPECT_EQ(_stprintf_s(buf, _T("%s-%d"), _T("x"), 5), 3);
    EXPECT_STREQ(buf, L"x-5");
    EXPECT_EQ(_sntprintf(buf, 16, _T("%hs"), "n"), 1);
    EXPECT_EQ(_stprintf(buf, _T("%s"), CString(L"cs")), 2);
    EXPECT_EQ(_tcsicmp(_T("AbC"), _T("aBc")), 0);
    EXPECT_EQ(_ttoi(_T("42")), 42);
    EXPECT_EQ(_totupper(_T('q')), _T('Q'));
    EXPECT_STREQ(_tcsrchr(_T("a\\b\\c"), _T('\\')), L"\\c");
    CString s;
    s.Format(_T("%s=%S"), _T("k"), "v");
    EXPECT_EQ(s, _T("k=v"));
    LPCTSTR view = s;
    EXPECT_STREQ(view, L"k=v");
    EXPECT_STREQ(CT2A(_T("x"), CP_UTF8), "x");
    EXPECT_STREQ(CA2T("y", CP_UTF8), L"y");
    EXPECT_STREQ(CT2W(_T("z")), L"z");
}

}  // namespace

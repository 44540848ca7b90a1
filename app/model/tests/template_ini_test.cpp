// Reading numbers, lists and strings of a template definition file.
#include <climits>

#include "app/model/template_ini.h"
#include "app/model/tests/template_fixture.h"

namespace {

using modeltest::TemplateTest;

struct IntCase {
    const wchar_t* text;
    int value;
};

// A sign counts only when a digit follows it directly, so "- 5" and "--5" give 0, while blanks or
// a tab before the sign are skipped. Text without leading digits gives 0 as well, which a caller
// can't tell from a real 0.
TEST(TemplateIniParse, IntegersReadLeadingDigitsAndClamp) {
    const IntCase cases[] = {
        {L"12", 12},           {L"  -7", -7},         {L"\t+5", 5},
        {L"12abc", 12},        {L"abc", 0},           {L"", 0},
        {L"- 5", 0},           {L"--5", 0},           {L"2147483647", INT_MAX},
        {L"99999999999999999999", INT_MAX},           {L"-99999999999", INT_MIN},
        {L"-2147483648", INT_MIN},                    {L"007", 7},
    };
    for (const auto& c : cases) EXPECT_EQ(CTemplateIni::ParseInt(c.text), c.value) << c.text;
}

struct ListCase {
    const wchar_t* text;
    BOOL ok;
    // Rows with FALSE leave this empty, because the loop compares values only after a successful
    // parse.
    int values[4];
};

TEST(TemplateIniParse, ListsTakeEachNumberAfterTheNextComma) {
    const ListCase cases[] = {
        {L"1,2,3,4", TRUE, {1, 2, 3, 4}},
        {L"1, 2 ,  3,4", TRUE, {1, 2, 3, 4}},   // blanks after a comma do no harm
        {L"1,2,3,4,5,6", TRUE, {1, 2, 3, 4}},   // text after the last number is ignored
        {L"a,-2,x9,4z", TRUE, {0, -2, 0, 4}},
        {L"1,,3,4", TRUE, {1, 0, 3, 4}},
        {L"1,2,3", FALSE, {}},                  // too few commas
        {L"1 2 3 4", FALSE, {}},
    };
    for (const auto& c : cases) {
        // No row expects -9, so a slot that a successful parse left unwritten shows up as a
        // mismatch.
        int values[4] = {-9, -9, -9, -9};
        ASSERT_EQ(CTemplateIni::ParseIntList(c.text, values, 4), c.ok) << c.text;
        if (c.ok) {
            for (int i = 0; i < 4; ++i) EXPECT_EQ(values[i], c.values[i]) << c.text << " #" << i;
        }
    }
}

TEST_F(TemplateTest, KeysMatchWithoutCaseAndEmptyCountsAsMissing) {
    // Longer than the reader's buffer on purpose: 300 characters go in and 255 come back, cut
    // short yet still reported as found.
    const std::wstring longValue(300, L'x');
    modeltest::WriteUtf16(root_ / "a.ini",
                          L"[Sect]\r\nName =  Value  \r\nEmpty=\r\nPoint=3, 4\r\nShort=5\r\nLong=" + longValue +
                              L"\r\n");
    const CTemplateIni ini(modeltest::Win(root_ / "a.ini"));
    std::wstring text;
    EXPECT_TRUE(ini.GetString(L"sect", L"NAME", text));
    EXPECT_EQ(text, L"Value");
    // Text still holds "Value" from the read above, so the return value alone tells a caller that
    // nothing was found.
    EXPECT_FALSE(ini.GetString(L"Sect", L"Empty", text));
    EXPECT_FALSE(ini.GetString(L"Sect", L"Missing", text));
    EXPECT_FALSE(ini.GetString(L"Other", L"Name", text));
    ASSERT_TRUE(ini.GetString(L"Sect", L"Long", text));
    EXPECT_EQ(text.size(), 255u);  // the reader's buffer holds 255 characters and the end
    POINT pt{};
    EXPECT_TRUE(ini.GetPoint(L"Sect", L"Point", pt));
    EXPECT_EQ(pt.x, 3);
    EXPECT_EQ(pt.y, 4);
    EXPECT_FALSE(ini.GetPoint(L"Sect", L"Short", pt));  // one number where a point needs two
    int n = 0;
    // An empty value is refused here, although ParseInt itself would turn an empty string into 0.
    EXPECT_FALSE(ini.GetInt(L"Sect", L"Empty", n));
}

TEST_F(TemplateTest, MissingFileReadsNothing) {
    const CTemplateIni ini(modeltest::Win(root_ / "none.ini"));
    std::wstring text;
    EXPECT_FALSE(ini.GetString(L"Template", L"Name", text));
}

}  // namespace

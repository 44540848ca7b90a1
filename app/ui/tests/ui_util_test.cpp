/*
 * Tests the UI helpers by comparing their results with literal expected values, mostly through
 * tables of cases walked in a loop. The text, number and rectangle checks are pure calls; the
 * others work on real windows, memory DCs, registry values and folders, which the tests set up
 * themselves. Where a literal would prove little, an independent reference is built instead: iconv
 * for the Japanese encodings and plain BitBlt calls for tiling. Cases inside one test often reuse
 * the same object, so a later line can depend on what an earlier call left in it. GDI objects must
 * be deselected, or their DC deleted, before they are deleted.
 */
#include "app/ui/ui_util.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <vector>

#include "app/ui/tests/ui_test_support.h"
#include "app/ui/ui_tool.h"
#include "platform/base/crtstring.h"
#include "platform/gui/shell/commdlg.h"

namespace {

TEST(ParseHexW, ReadsLastEightCharactersWithNonDigitsAsZero)
{
    struct Case { const WCHAR* text; DWORD expected; };
    // A character that is no digit still takes up a place, so "1G3" is 1 * 256 + 0 * 16 + 3 =
    // 0x103. The last text is written as two literals because a hex escape swallows every hex
    // digit after it; joined, the final 1 would become part of the escape.
    const Case cases[] = {
        {L"", 0},
        {L"0", 0},
        {L"1A", 0x1A},
        {L"ff", 0xFF},
        {L"DeadBeef", 0xDEADBEEF},
        {L"123456789", 0x23456789},   // nine digits: the leftmost is ignored
        {L"1G3", 0x103},              // 'G' is a zero digit in its place
        {L"zzzzzzzz12345678", 0x12345678},
        {L"x1", 0x01},
        {L"\x0141" L"1", 0xA1},       // U+0141: its low byte 0x41 is the digit A
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseHexW(c.text), c.expected) << "text index " << (&c - cases);
        EXPECT_EQ(ParseHexNumber(c.text), c.expected);
    }
    // A null text counts as zero rather than failing.
    EXPECT_EQ(ParseHexW(nullptr), 0u);
}

TEST(CTool, RoundGoesToNearestAndHalvesTowardZero)
{
    // Pairs of a value and its rounded result. 2.5 and 2.6 differ on purpose: the exact half goes
    // to 2, anything beyond it to 3, and the negative values mirror this.
    const std::pair<double, int> cases[] = {{2.5, 2}, {-2.5, -2}, {2.6, 3}, {-2.6, -3}, {2.4, 2}, {0.5, 0},
                                            {-0.5, 0}, {1.5, 1}, {0.0, 0}, {7.0, 7}};
    for (auto [value, expected] : cases)
        EXPECT_EQ(CTool::Round(value), expected) << value;
}

// The rate selects the form of the last field: -1 gives hundredths, 0 gives whole seconds and a
// positive rate gives frames. For example, 3723450 ms is 1 h, 2 min, 3 s and 450 ms, so -1 ends in
// .45; 61040 ms at 30 leaves 40 ms, which is 1.2 frames and shows as .01.
TEST(CTool, FormatTimeByFrameRate)
{
    struct Case { UINT ms; double rate; const WCHAR* expected; };
    const Case cases[] = {
        {3723450, -1, L"1:02:03.45"},
        {3723450, 0, L"1:02:03"},
        {59600, 0, L"0:00:60"},        // whole seconds are rounded, not carried
        {1500, 25, L"0:00:01.12"},     // 12.5 frames: the half goes toward zero
        {61040, 30, L"0:01:01.01"},
        {0, -1, L"0:00:00.00"},
    };
    for (const Case& c : cases) {
        CString out;
        ASSERT_TRUE(CTool::FormatTime(&out, c.ms, c.rate, 0, 0, 0));
        EXPECT_STREQ(out, c.expected) << c.ms << " at " << c.rate;
    }
    // A null output string is refused with FALSE.
    EXPECT_FALSE(CTool::FormatTime(nullptr, 1, 0, 0, 0, 0));
}

TEST(CTool, SetDlgItemDoubleShowsOnlyNeededDecimals)
{
    // The host is never shown; it exists so that the edit has a parent through which the dialog
    // item calls can find it.
    HWND host = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 100, 40, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(host);
    // For a child window the menu parameter carries the control id, here 100, which the calls
    // below use.
    HWND edit = CreateWindowExW(0, L"Edit", L"", WS_CHILD, 0, 0, 90, 20, host, reinterpret_cast<HMENU>(100),
                                nullptr, nullptr);
    ASSERT_TRUE(edit);
    struct Case { double value; int maxDecimals; const WCHAR* expected; };
    // The third member is what the edit must show: trailing zeros go (2.0 with up to 3 decimals is
    // "2"), and surplus decimals are cut, so 7.9 with none is "7" and not "8".
    const Case cases[] = {{1.5, 3, L"1.5"}, {2.0, 3, L"2"}, {1.25, 1, L"1.2"}, {7.9, 0, L"7"}, {-3.75, 4, L"-3.75"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(CTool::SetDlgItemDouble(host, 100, c.value, c.maxDecimals));
        WCHAR text[64] = {};
        GetDlgItemTextW(host, 100, text, 64);
        EXPECT_STREQ(text, c.expected) << c.value;
        // Reading back yields the number shown, not the one passed in: after 7.9 with no decimals
        // the result is 7. The comparison therefore uses the expected text.
        EXPECT_DOUBLE_EQ(CTool::GetDlgItemDouble(host, 100), _wtof(c.expected));
    }
    // An id without a control reads as 0.0, which a caller cannot tell from a real zero.
    EXPECT_EQ(CTool::GetDlgItemDouble(host, 999), 0.0);
    // Destroying the host destroys its child edit as well.
    DestroyWindow(host);
}

// The return value and the text follow different limits. With 1 to 10, "1" is reported as FALSE
// although the text stays "1", because the minimum itself does not count as valid, while "10"
// does. Values outside are replaced by the nearer limit, and a text without a number ends at the
// minimum.
TEST(CTool, ClampNumberTextKeepsOnlyValuesAboveMinimumUpToMaximum)
{
    struct Case { const WCHAR* text; BOOL ok; const WCHAR* after; };
    const Case cases[] = {{L"5", TRUE, L"5"}, {L"10", TRUE, L"10"}, {L"1", FALSE, L"1"},
                          {L"0", FALSE, L"1"}, {L"11", FALSE, L"10"}, {L"abc", FALSE, L"1"}};
    for (const Case& c : cases) {
        CString text = c.text;
        EXPECT_EQ(CTool::ClampNumberText(&text, 1, 10), c.ok) << c.text;
        EXPECT_STREQ(text, c.after) << c.text;
    }
}

TEST(CTool, HexAndGuidTexts)
{
    // The last run of hex digits decides. In "id=1f, x" the d is a run of its own, but 1f follows
    // it and replaces it, and the characters after 1f do not clear the result. Likewise "ab-12"
    // gives 0x12.
    EXPECT_EQ(CTool::ParseHex(L"id=1f, x"), 0x1F);
    EXPECT_EQ(CTool::ParseHex(L"ab-12"), 0x12);
    EXPECT_EQ(CTool::ParseHex(L"xyz"), 0);
    // -1 marks a character that is no hex digit, since 0 is the value of a real one.
    EXPECT_EQ(CTool::HexDigitValue(L'g'), -1);
    GUID guid{};
    ASSERT_TRUE(CTool::ParseGuidText(L"{00021401-0000-0000-C000-000000000046}", &guid));
    EXPECT_EQ(guid.Data1, 0x00021401u);
    // Data4 takes the fourth group and the last one in text order: C000 starts it with 0xC0 and
    // the final 46 is its eighth byte.
    EXPECT_EQ(guid.Data4[0], 0xC0);
    EXPECT_EQ(guid.Data4[7], 0x46);
    // A text that runs out leaves the last fields with what was read.
    ASSERT_TRUE(CTool::ParseGuidText(L"12345678-9abc-d", &guid));
    // The same guid is parsed into again. Data4[0] held 0xC0 from the first text, so the zero
    // expected below shows that fields the short text does not reach are overwritten, not left
    // over.
    EXPECT_EQ(guid.Data2, 0x9ABC);
    EXPECT_EQ(guid.Data3, 0xD);
    EXPECT_EQ(guid.Data4[0], 0);
    EXPECT_FALSE(CTool::ParseGuidText(nullptr, &guid));
}

TEST(CTool, FlagsMediaAndColours)
{
    EXPECT_EQ(CTool::SetFlag(0x10, 0x01, TRUE), 0x11u);
    // Setting a flag of 0 clears the whole value instead of leaving it as it was, so 0x10 becomes
    // 0.
    EXPECT_EQ(CTool::SetFlag(0x10, 0, TRUE), 0u);
    EXPECT_EQ(CTool::SetFlag(0x11, 0x01, FALSE), 0x10u);
    // The expected 50 makes 350 * 1024 half of what medium 1 holds, in the unit the size is passed
    // in.
    EXPECT_EQ(CTool::MediaUsagePercent(1, 350 * 1024), 50);
    EXPECT_EQ(CTool::MediaUsagePercent(0, 1), 1);   // any size shows at least 1 %
    EXPECT_EQ(CTool::MediaUsagePercent(0, 0), 0);
    // Medium 7 yields 0 even for a nonzero size, so the minimum of 1 % does not apply here.
    EXPECT_EQ(CTool::MediaUsagePercent(7, 1000), 0);
    // Each channel has its own factor: 100 * 2 = 200, 200 * 0.5 = 100, and 50 * -1 = -50, which is
    // held at 0.
    EXPECT_EQ(CTool::ScaleColor(RGB(100, 200, 50), 2.0, 0.5, -1.0), RGB(200, 100, 0));
    // Channels are limited to 0..255 before they are packed; an unlimited 300 would spill into the
    // next channel.
    EXPECT_EQ(CTool::MakeColor(300, -5, 128), RGB(255, 0, 128));
}

TEST(CTool, FitRectShrinksProportionallyAndCentres)
{
    RECT area = {0, 0, 100, 50}, out{};
    // The width ratio 100 / 200 is the smaller one, so 200 x 50 becomes 100 x 25. The 25 spare
    // rows leave 12.5 above, which is cut to 12.
    CTool::FitRect(&area, &out, 200, 50);   // too wide: halves
    EXPECT_EQ(out.right - out.left, 100);
    EXPECT_EQ(out.bottom - out.top, 25);
    EXPECT_EQ(out.top, 12);
    // A size that already fits is not enlarged: the margins are (100 - 20) / 2 = 40 and (50 - 10)
    // / 2 = 20.
    CTool::FitRect(&area, &out, 20, 10);    // small: kept, centred
    EXPECT_EQ(out.left, 40);
    EXPECT_EQ(out.top, 20);
    // A size without width has no proportions to keep, so the whole area is returned.
    CTool::FitRect(&area, &out, 0, 10);
    EXPECT_TRUE(EqualRect(&out, &area));
}

TEST(CStringSP, GroupingSplittingAndTrimming)
{
    struct Group { const WCHAR* text; const WCHAR* grouped; };
    const Group groups[] = {{L"1234567", L"1,234,567"}, {L"123456", L",123,456"}, {L"123", L"123"}, {L"12", L"12"}};
    for (const Group& g : groups) {
        CStringSP s = g.text;
        s.InsertGroupSeparators(3, L',');
        EXPECT_STREQ(s, g.grouped);
    }
    CStringSP every = L"abcdefg";
    // Unlike the group separators, which count from the right, these count from the left, so the
    // short piece comes last.
    every.InsertEvery(3, L'-');
    EXPECT_STREQ(every, L"abc-def-g");

    CStringArray parts;
    CStringSP(L"a||b|").Split(parts, L'|');
    // Empty pieces are kept, both between two neighbouring separators and after a final one, so
    // three separators give four parts.
    ASSERT_EQ(parts.GetSize(), 4);
    EXPECT_STREQ(parts[1], L"");
    EXPECT_STREQ(parts[2], L"b");
    EXPECT_STREQ(parts[3], L"");

    CStringSP rest = L"key=value=x";
    CString head;
    // The split is made at the first separator: the head receives what precedes it and the string
    // itself keeps the remainder, including any later separators.
    EXPECT_TRUE(rest.SplitAt(head, L'='));
    EXPECT_STREQ(head, L"key");
    EXPECT_STREQ(rest, L"value=x");
    // When the separator does not occur, the result is FALSE but the head still receives the
    // entire text, so a loop must use the head after the last call too.
    EXPECT_FALSE(rest.SplitAt(head, L";"));
    EXPECT_STREQ(head, L"value=x");

    CStringSP number = L"1,234.5";
    // The conversion changes the string itself: the grouping comma is removed from it, as the next
    // check shows.
    EXPECT_DOUBLE_EQ(number.ToDouble(), 1234.5);
    EXPECT_STREQ(number, L"1234.5");
    CStringSP formatted;
    formatted.FormatNumber(3.14159, 8, 2);
    EXPECT_STREQ(formatted, L"3.14");
    // Decimals beyond the wanted count are cut, so 42.9 with none is "42".
    formatted.FormatNumber(42.9, 6, 0);
    EXPECT_STREQ(formatted, L"42");
    CStringSP lines = L"a\r\nb\nc\r\n";
    // Only the pair of carriage return and line feed is removed; the lone line feed between b and
    // c stays.
    lines.RemoveLineBreaks();
    EXPECT_STREQ(lines, L"ab\nc");
    EXPECT_EQ(CStringSP(L"Hello World").FindNoCase(L"WORLD"), 6);
    EXPECT_EQ(CStringSP(L"Hello").FindNoCase(nullptr), -1);
    CStringSP cut = L"abcdef";
    // A negative length empties the string instead of being ignored.
    cut.Truncate(-1);
    EXPECT_TRUE(cut.IsEmpty());
}

TEST(CRectSP, CentringAndFitting)
{
    CRectSP r(10, 10, 110, 60);
    // The centre x is 60, so a width of 50 spans 35 to 85. A size of 0 leaves that direction
    // alone, here 10 to 60.
    r.CenterSize(50, 0);
    EXPECT_EQ(r, CRect(35, 10, 85, 60));
    CRectSP size(10, 20, 30, 50);
    // In size form, right and bottom hold the width and height: 30 - 10 = 20 and 50 - 20 = 30. The
    // call with FALSE reverses this, so the caller has to know which form a rectangle is in.
    size.ToSizeForm(TRUE);
    EXPECT_EQ(size, CRect(10, 20, 20, 30));
    size.ToSizeForm(FALSE);
    EXPECT_EQ(size, CRect(10, 20, 30, 50));
    CRectSP wide(0, 0, 160, 90);
    RECT area = {0, 0, 80, 80};
    // 160 x 90 is halved to 80 x 45. The margin above is (80 - 45) / 2 = 17.5 and becomes 18,
    // whereas FitRect turns its 12.5 into 12.
    wide.FitInto(&area);
    EXPECT_EQ(wide, CRect(0, 18, 80, 63));
    // The right and bottom edges count as inside here, unlike with PtInRect, which excludes them.
    EXPECT_TRUE(wide.ContainsPoint(80, 63));
    wide.Grow(2, TRUE);
    EXPECT_EQ(wide, CRect(-2, 16, 82, 65));
}

TEST(UiUtil, MulDivAndFitScale)
{
    struct Case { int a, b, c, expected; };
    // The first number is the divisor: the result is b * c / a, rounded and never below 1. So {2,
    // 3, 3} is 4.5 and gives 5, {3, 10, 10} is 33.3 and gives 33, and {4, 1, 2} is 0.5 and gives
    // 1. A divisor of 0 also gives 1.
    const Case cases[] = {{0, 5, 5, 1}, {3, 2, 2, 1}, {2, 3, 3, 5}, {4, 1, 2, 1}, {10, 0, 7, 1}, {3, 10, 10, 33}};
    for (const Case& c : cases)
        EXPECT_EQ(MulDivRoundMin1(c.a, c.b, c.c), c.expected) << c.a << "," << c.b << "," << c.c;
    // The smaller of the two ratios wins: 50 / 100 = 0.5 against 50 / 50 = 1, so the content fits
    // in both directions.
    EXPECT_DOUBLE_EQ(FitScale({0, 0, 100, 50}, {0, 0, 50, 50}), 0.5);
    EXPECT_DOUBLE_EQ(FitScale({0, 0, 0, 50}, {0, 0, 50, 100}), 2.0);   // no width: height ratio alone
    EXPECT_DOUBLE_EQ(FitScale({0, 0, 10, 0}, {0, 0, 30, 100}), 3.0);
}

TEST(UiUtil, AppendPathPartPutsExactlyOneSeparator)
{
    struct Case { const WCHAR* path; const WCHAR* part; const WCHAR* expected; };
    // The separator is added only when both sides have text: an empty part adds nothing to the
    // path, and an empty path gains no leading backslash.
    const Case cases[] = {
        {L"C:", L"dir", L"C:\\dir"},
        {L"C:\\", L"\\dir", L"C:\\dir"},
        {L"C:\\movies", L"a.mpg", L"C:\\movies\\a.mpg"},
        {L"C:\\movies\\", L"a.mpg", L"C:\\movies\\a.mpg"},
        {L"C:\\movies", L"", L"C:\\movies"},
        {L"", L"a.mpg", L"a.mpg"},
    };
    for (const Case& c : cases) {
        // The call receives no buffer size, so the buffer is given room for MAX_PATH characters.
        WCHAR buffer[MAX_PATH];
        wcscpy(buffer, c.path);
        EXPECT_TRUE(AppendPathPart(buffer, c.part));
        EXPECT_STREQ(buffer, c.expected) << c.path << " + " << c.part;
        // The CString variant must agree with the buffer variant on the same table.
        CString s = c.path;
        EXPECT_TRUE(AppendPathPartString(s, c.part));
        EXPECT_STREQ(s, c.expected);
    }
    EXPECT_FALSE(AppendPathPart(nullptr, L"x"));

    // One trailing backslash goes, even that of a drive root: "C:\" becomes "C:", which Windows
    // reads as the drive's current folder rather than its root.
    const std::pair<const WCHAR*, const WCHAR*> trims[] = {
        {L"C:\\movies\\", L"C:\\movies"}, {L"C:\\movies\\a.mpg", L"C:\\movies\\a.mpg"}, {L"C:\\", L"C:"}};
    for (auto [before, after] : trims) {
        WCHAR buffer[MAX_PATH];
        wcscpy(buffer, before);
        EXPECT_TRUE(RemoveTrailingBackslash(buffer));
        EXPECT_STREQ(buffer, after);
    }
    // An empty path has no last character to look at, so the call must report FALSE.
    WCHAR empty[1] = {};
    EXPECT_FALSE(RemoveTrailingBackslash(empty));
}

TEST(CTool, PathsAndFiles)
{
    std::string dir = uitest::FreshFolder("ctool_files");
    uitest::WriteFile(dir + "/movie.mpg", "x");
    // With both movie.mpg and movie0.mpg present, the numbering has to step past 0 and settle on
    // movie1.mpg.
    uitest::WriteFile(dir + "/movie0.mpg", "x");
    std::wstring base = uitest::Win(dir);
    WCHAR path[MAX_PATH];
    wcscpy(path, (base + L"\\movie.mpg").c_str());
    ASSERT_TRUE(CTool::MakeUniqueFileName(path));
    EXPECT_EQ(std::wstring(path), base + L"\\movie1.mpg");
    wcscpy(path, (base + L"\\fresh.mpg").c_str());
    ASSERT_TRUE(CTool::MakeUniqueFileName(path));
    EXPECT_EQ(std::wstring(path), base + L"\\fresh.mpg");

    EXPECT_TRUE(CTool::FileExists((base + L"\\movie.mpg").c_str()));
    EXPECT_FALSE(CTool::FileExists(base.c_str()));   // a folder is not a file

    wcscpy(path, L"C:\\a\\clip.MPG");
    CTool::ChangeExtension(path, L".mpg");
    EXPECT_STREQ(path, L"C:\\a\\clip.MPG");          // same extension ignoring case: untouched
    // The new extension may be given without its dot, which is then added.
    CTool::ChangeExtension(path, L"vob");
    EXPECT_STREQ(path, L"C:\\a\\clip.vob");

    // Paths compare without regard to case or a trailing backslash.
    EXPECT_TRUE(CTool::PathsEqual(L"C:\\Work\\", L"c:\\work"));
    // The first argument is the leading folder and the second the path tested; swapping them
    // changes the answer, as the next line shows.
    EXPECT_TRUE(CTool::PathStartsWith(L"C:\\Work", L"c:\\work\\a.mpg"));
    EXPECT_FALSE(CTool::PathStartsWith(L"C:\\Work\\b", L"C:\\Work"));
    // The two lengths pin the limit: 256 characters pass and 257 do not.
    EXPECT_TRUE(CTool::IsPathLengthValid(std::wstring(256, L'a').c_str()));
    EXPECT_FALSE(CTool::IsPathLengthValid(std::wstring(257, L'a').c_str()));

    WCHAR part[MAX_PATH];
    CTool::GetFileNamePart(L"C:\\x\\y\\clip.mpg", part);
    EXPECT_STREQ(part, L"clip.mpg");
    WCHAR temp[MAX_PATH];
    ASSERT_TRUE(CTool::GetTempFilePath(L"work.tmp", temp));
    std::wstring t = temp;
    // The last nine characters are the backslash and the eight of work.tmp. Together with the next
    // check this requires exactly one separator between folder and name.
    EXPECT_EQ(t.substr(t.size() - 9), L"\\work.tmp");
    EXPECT_EQ(t.find(L"\\\\"), std::wstring::npos);
    WCHAR module[MAX_PATH];
    ASSERT_TRUE(CTool::GetModuleFolder(module));
    // The module folder comes with its trailing backslash, so a file name can be appended
    // directly.
    EXPECT_EQ(module[wcslen(module) - 1], L'\\');

    BOOL ok = FALSE;
    EXPECT_GT(CTool::GetFreeDiskSpace(base.c_str(), &ok), 0.0);
    EXPECT_TRUE(ok);
    // Null means too little space; on success the path comes back. The first amount is larger than
    // any disk, the second a single unit.
    EXPECT_EQ(CTool::CheckFreeSpace(base.c_str(), 1e30), nullptr);
    EXPECT_STREQ(CTool::CheckFreeSpace(base.c_str(), 1.0), base.c_str());
}

TEST(CTool, RegistryValuesRoundTrip)
{
    const WCHAR* key = L"Software\\UiToolTest";
    ASSERT_TRUE(CTool::RegWriteString(L"hello", L"Text", key, HKEY_CURRENT_USER));
    WCHAR buffer[32] = {};
    // The buffer size is passed in bytes, not characters.
    ASSERT_TRUE(CTool::RegReadString(buffer, sizeof(buffer), L"Text", key, HKEY_CURRENT_USER));
    EXPECT_STREQ(buffer, L"hello");
    ASSERT_TRUE(CTool::RegWriteDword(77, L"Count", key, HKEY_CURRENT_USER));
    int value = 0;
    // The value written as a DWORD must also be readable through the int variant.
    ASSERT_TRUE(CTool::RegReadInt(&value, L"Count", key, HKEY_CURRENT_USER));
    EXPECT_EQ(value, 77);
    DWORD d = 0;
    EXPECT_FALSE(CTool::RegReadDword(&d, L"Text", key, HKEY_CURRENT_USER));   // not a REG_DWORD
    EXPECT_FALSE(CTool::RegReadDword(&d, L"Count", L"Software\\Missing", HKEY_CURRENT_USER));
}

// Converts with the system's iconv; empty when it cannot.
std::string Iconv(const char* to, const char* from, const std::string& text)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    // Four times the input plus 16 leaves room for the escapes of ISO-2022-JP. One letter followed
    // by one kana is 4 bytes of UTF-8 and becomes 1 + 3 + 2 + 3 = 9 with its two escapes, well
    // under the 32 reserved.
    std::vector<char> out(text.size() * 4 + 16);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* o = out.data();
    size_t outLeft = out.size();
    size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv(cd, nullptr, nullptr, &o, &outLeft);   // closing escape of a stateful encoding
    iconv_close(cd);
    // The result of the main conversion is kept in rc and tested only now, so the descriptor is
    // closed on failure as well.
    if (rc == static_cast<size_t>(-1))
        return {};
    // iconv has moved o to the end of its output, so this range covers just the bytes written.
    return std::string(out.data(), o);
}

TEST(CTool, JisAndShiftJisAgreeWithIconv)
{
    // The texts cover no escape at all, kana, kanji, repeated switching in both directions, and an
    // ending in two-byte characters that needs a closing escape.
    const char* texts[] = {"plain ASCII only", "ひらがなとカタカナ", "漢字の変換テスト", "mix: abc かな 漢字 XYZ 表示",
                           "最後が漢字"};
    for (const char* utf8 : texts) {
        // Both encodings are made from one UTF-8 text, so converting either must reproduce the
        // other byte for byte.
        std::string sjis = Iconv("SHIFT_JIS", "UTF-8", utf8);
        std::string jis = Iconv("ISO-2022-JP", "UTF-8", utf8);
        ASSERT_FALSE(sjis.empty()) << utf8;
        ASSERT_FALSE(jis.empty()) << utf8;
        CStringA out;
        ASSERT_TRUE(CTool::JisToSjis(jis.c_str(), &out));
        EXPECT_EQ(std::string(out.GetString()), sjis) << utf8;
        ASSERT_TRUE(CTool::SjisToJis(sjis.c_str(), &out));
        EXPECT_EQ(std::string(out.GetString()), jis) << utf8;
    }
    CStringA out;
    ASSERT_TRUE(CTool::JisToSjis("a\nb\r\nc", &out));   // a lone line feed gains its carriage return
    EXPECT_STREQ(out.GetString(), "a\r\nb\r\nc");
    EXPECT_FALSE(CTool::JisToSjis(nullptr, &out));
}

TEST(CTool, DrawingHelpersPaintTheExpectedPixels)
{
    HDC screen = GetDC(nullptr);
    CDC dc;
    ASSERT_TRUE(dc.Attach(CreateCompatibleDC(screen)));
    HBITMAP surface = CreateCompatibleBitmap(screen, 40, 40);
    ReleaseDC(nullptr, screen);
    // The previous bitmap is kept because surface has to be selected out before other code can
    // select it and before it is deleted.
    HGDIOBJ old = SelectObject(dc, surface);
    dc.FillSolidRect(0, 0, 40, 40, RGB(0, 0, 0));

    // Right and bottom are exclusive, so the outermost right column is 11. With a width of 2, the
    // inner frame starts at column 3.
    RECT box = {2, 2, 12, 12};
    CTool::DrawBevel(&dc, &box, 2, RGB(255, 255, 255), RGB(128, 128, 128), 0);
    EXPECT_EQ(dc.GetPixel(2, 5), RGB(255, 255, 255));     // left edge: first colour
    EXPECT_EQ(dc.GetPixel(11, 5), RGB(128, 128, 128));    // right edge: second colour
    EXPECT_EQ(dc.GetPixel(3, 5), RGB(255, 255, 255));     // second frame
    EXPECT_EQ(dc.GetPixel(6, 6), RGB(0, 0, 0));           // inside untouched

    RECT filled = {20, 20, 30, 30};
    // A last argument of 0 fills the rectangle, while 1 below draws just an outline and leaves the
    // middle black.
    CTool::DrawRectangle(&dc, &filled, RGB(0, 255, 0), 0);
    EXPECT_EQ(dc.GetPixel(25, 25), RGB(0, 255, 0));
    RECT outline = {20, 2, 30, 12};
    CTool::DrawRectangle(&dc, &outline, RGB(255, 0, 0), 1);
    EXPECT_EQ(dc.GetPixel(20, 5), RGB(255, 0, 0));
    EXPECT_EQ(dc.GetPixel(25, 7), RGB(0, 0, 0));

    // A 3x2 tile repeated across and down stays inside its rectangle.
    HBITMAP tile = CreateCompatibleBitmap(dc, 3, 2);
    {
        CDC t;
        t.Attach(CreateCompatibleDC(dc));
        HGDIOBJ o = SelectObject(t, tile);
        t.FillSolidRect(0, 0, 3, 2, RGB(0, 0, 255));
        // The yellow pixel marks the origin of the tile, so the checks can tell where each copy
        // begins.
        t.SetPixel(0, 0, RGB(255, 255, 0));
        SelectObject(t, o);
    }
    // Copies start at columns 2, 5 and 8 and at rows 20, 22 and 24. Pixel (9, 24) is thus the
    // second column of a copy and blue, while column 10 and row 25 lie just outside.
    RECT tiled = {2, 20, 10, 25};
    CTool::TileBitmap(&dc, &tiled, tile, TRUE, TRUE);
    EXPECT_EQ(dc.GetPixel(2, 20), RGB(255, 255, 0));
    EXPECT_EQ(dc.GetPixel(5, 22), RGB(255, 255, 0));      // next tile across and down
    EXPECT_EQ(dc.GetPixel(9, 24), RGB(0, 0, 255));
    EXPECT_EQ(dc.GetPixel(10, 20), RGB(0, 0, 0));         // clipped at the right edge
    EXPECT_EQ(dc.GetPixel(2, 25), RGB(0, 0, 0));

    // The helper writes the shortened rectangle back: 0 to 40 limited to 10 to 30. The side that
    // was cut off gets no line, so the frame looks as if it continued.
    RECT frame = {0, 32, 40, 40}, limit = {10, 0, 30, 40};
    CTool::DrawLimitedFrame(&dc, &frame, &limit, RGB(255, 0, 255), FALSE);
    EXPECT_EQ(frame.left, 10);
    EXPECT_EQ(frame.right, 30);
    EXPECT_EQ(dc.GetPixel(15, 32), RGB(255, 0, 255));
    EXPECT_EQ(dc.GetPixel(10, 35), RGB(0, 0, 0));         // the cut left side is not drawn

    // An icon (opaque mask, red image) drawn into a bitmap at a rectangle.
    HBITMAP red = CreateCompatibleBitmap(dc, 4, 4), opaque = CreateBitmap(4, 4, 1, 1, nullptr);
    {
        CDC t;
        t.Attach(CreateCompatibleDC(dc));
        HGDIOBJ o = SelectObject(t, red);
        t.FillSolidRect(0, 0, 4, 4, RGB(255, 0, 0));
        SelectObject(t, opaque);
        // In an icon's mask, black (0) bits are the opaque ones. CreateBitmap was given no bits,
        // so the mask has to be filled before use.
        t.FillSolidRect(0, 0, 4, 4, RGB(0, 0, 0));
        SelectObject(t, o);
    }
    // CreateIconIndirect copies both bitmaps, so they stay owned by the test and are deleted
    // separately from the icon.
    ICONINFO ii{TRUE, 0, 0, opaque, red};
    HICON icon = CreateIconIndirect(&ii);
    ASSERT_TRUE(icon);
    // A bitmap can be selected into just one DC at a time, so surface leaves dc before the helper
    // works on it and returns for the pixel checks.
    SelectObject(dc, old);
    RECT at = {30, 30, 34, 34};
    ASSERT_TRUE(CTool::DrawIconIntoBitmap(surface, icon, &at));
    EXPECT_FALSE(CTool::DrawIconIntoBitmap(surface, nullptr, &at));
    SelectObject(dc, surface);
    EXPECT_EQ(dc.GetPixel(31, 31), RGB(255, 0, 0));
    EXPECT_EQ(dc.GetPixel(35, 31), RGB(0, 0, 0));
    DestroyIcon(icon);
    DeleteObject(red);
    DeleteObject(opaque);

    SelectObject(dc, old);
    DeleteObject(tile);
    DeleteObject(surface);
}

// Tiling lays many tiles out in a work bitmap; the DC must see exactly what one blit per tile
// gives: a 24-bit tile of odd size, across and down or along one axis, under a clip that
// cuts the rectangle, next to a monochrome tile (coloured by the DC's text and background).
TEST(CTool, TileBitmapMatchesOneBlitPerTile)
{
    HDC screen = GetDC(nullptr);
    // Gives both DCs the same size, background and colours, so that any difference found later
    // comes from the tiling alone.
    auto canvas = [&](CDC& dc, HBITMAP& bitmap) {
        dc.Attach(CreateCompatibleDC(screen));
        // The bitmap is made for the screen and not for the new memory DC, whose initial bitmap is
        // monochrome and would make this one monochrome too.
        bitmap = CreateCompatibleBitmap(screen, 64, 48);
        SelectObject(dc, bitmap);
        dc.FillSolidRect(0, 0, 64, 48, RGB(10, 20, 30));
        dc.SetTextColor(RGB(200, 0, 0));
        dc.SetBkColor(RGB(0, 0, 200));
    };
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 5, 3, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP color = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_TRUE(color);
    for (int i = 0; i < 5 * 3; ++i) {
        // Rows of a 24-bit DIB are padded to four bytes.
        uint8_t* px = static_cast<uint8_t*>(bits) + (i / 5) * 16 + (i % 5) * 3;
        // The three formulas give every pixel its own colour and stay within a byte: the last one,
        // i = 14, gives 238, 129 and 196. A tile shifted by even one pixel therefore shows up as a
        // difference.
        px[0] = static_cast<uint8_t>(17 * i), px[1] = static_cast<uint8_t>(255 - 9 * i), px[2] = static_cast<uint8_t>(i * i);
    }
    const uint8_t monoBits[] = {0xA0, 0, 0x40, 0, 0xE0, 0};   // 3x3, one word per row
    HBITMAP mono = CreateBitmap(3, 3, 1, 1, monoBits);
    struct Case { HBITMAP tile; int w, h; BOOL across, down; };
    // The colour tile is tested along both axes and along each one alone, because the single-axis
    // cases must draw one row or one column of tiles.
    const Case cases[] = {{color, 5, 3, TRUE, TRUE}, {color, 5, 3, TRUE, FALSE},
                          {color, 5, 3, FALSE, TRUE}, {mono, 3, 3, TRUE, TRUE}};
    for (const Case& c : cases) {
        CDC tiled, expected;
        HBITMAP b1 = nullptr, b2 = nullptr;
        canvas(tiled, b1);
        canvas(expected, b2);
        // The width of 58 is no multiple of 5 or 3, so the last column of tiles is partial, and
        // the clip cuts away more at the right and bottom.
        const RECT rect = {3, 4, 61, 43};
        const RECT clip = {0, 0, 50, 40};
        tiled.IntersectClipRect(&clip);
        CTool::TileBitmap(&tiled, &rect, c.tile, c.across, c.down);
        HDC mem = CreateCompatibleDC(screen);
        HGDIOBJ o = SelectObject(mem, c.tile);
        expected.IntersectClipRect(&clip);
        // The reference loop draws whole tiles; clipping to rect gives it the cut edges that
        // TileBitmap has to produce itself.
        expected.IntersectClipRect(&rect);
        // Without tiling down the bound is rect.top + 1, which lets the loop run once.
        for (int y = rect.top; y < (c.down ? rect.bottom : rect.top + 1); y += c.h)
            for (int x = rect.left; x < (c.across ? rect.right : rect.left + 1); x += c.w)
                BitBlt(expected, x, y, c.w, c.h, mem, 0, 0, SRCCOPY);
        SelectObject(mem, o);
        DeleteDC(mem);
        // GetPixel answers only inside the clip: both DCs are read whole.
        SelectClipRgn(tiled, nullptr);
        SelectClipRgn(expected, nullptr);
        int differ = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                differ += tiled.GetPixel(x, y) != expected.GetPixel(x, y);
        EXPECT_EQ(differ, 0) << "tile " << c.w << "x" << c.h << " across " << c.across << " down " << c.down;
        // Two untouched canvases would also be equal, so this makes sure that something was drawn.
        EXPECT_NE(tiled.GetPixel(rect.left, rect.top), RGB(10, 20, 30));
        // The bitmaps are still selected, so the DCs go first; a selected bitmap cannot be
        // deleted.
        tiled.DeleteDC();
        expected.DeleteDC();
        DeleteObject(b1);
        DeleteObject(b2);
    }
    DeleteObject(color);
    DeleteObject(mono);
    ReleaseDC(nullptr, screen);
}

TEST(DrawCompatibleBitmap, OwnsTheSizedBitmapAndRestores)
{
    DrawCompatibleBitmap off;
    ASSERT_TRUE(off.Begin(nullptr, 16, 8));
    EXPECT_TRUE(off.m_bActive);
    off.m_dc.FillSolidRect(0, 0, 16, 8, RGB(10, 20, 30));
    EXPECT_EQ(off.m_dc.GetPixel(15, 7), RGB(10, 20, 30));
    off.End();
    EXPECT_FALSE(off.m_bActive);
    BITMAP bm{};
    // The bitmap outlives End: it is released from the DC but stays available to the caller with
    // the requested size.
    ASSERT_TRUE(off.m_bitmap.GetBitmap(&bm));
    EXPECT_EQ(bm.bmWidth, 16);
    // A CBitmap without a handle has nothing to draw on, so Begin must refuse it.
    CBitmap none;
    EXPECT_FALSE(off.Begin(nullptr, &none));
}

TEST(CCurrentDirectoryChange, ChangesAndRestores)
{
    std::string dir = uitest::FreshFolder("curdir");
    WCHAR before[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, before);
    {
        // The inner block matters: the previous folder is restored when this object is destroyed
        // at its end, before the final check.
        CCurrentDirectoryChange change;
        // A file path is accepted and its folder becomes current; file.txt does not exist in the
        // fresh folder.
        ASSERT_TRUE(change.ChangeTo((uitest::Win(dir) + L"\\file.txt").c_str()));
        WCHAR now[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, now);
        EXPECT_TRUE(CTool::PathsEqual(now, uitest::Win(dir).c_str()));
        EXPECT_FALSE(change.ChangeTo(nullptr));
    }
    WCHAR after[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, after);
    EXPECT_STREQ(after, before);
}

TEST(UiUtil, FolderBrowserAnswersOrCancels)
{
    std::string dir = uitest::FreshFolder("browse");
    std::wstring win = uitest::Win(dir);
    // The answer is scripted before the call, so that the modal browser finds it and the test does
    // not wait for a person.
    plat::gui::ScriptFolderAnswer(win);
    CString chosen = L"C:\\";
    EXPECT_TRUE(BrowseForFolderString(nullptr, chosen, L"Pick"));
    EXPECT_TRUE(CTool::PathsEqual(chosen, win.c_str()));

    plat::gui::ScriptFolderAnswer(L"");
    WCHAR path[MAX_PATH];
    wcscpy(path, win.c_str());
    EXPECT_FALSE(BrowseForFolder(nullptr, path, L"Pick"));
    // After a cancel the buffer variant clears the caller's path, while the string variant below
    // leaves it alone. Callers of the buffer variant must keep their own copy if they need the old
    // folder.
    EXPECT_STREQ(path, L"");
    plat::gui::ScriptFolderAnswer(L"");
    EXPECT_FALSE(BrowseForFolderString(nullptr, chosen, L"Pick"));
    EXPECT_TRUE(CTool::PathsEqual(chosen, win.c_str()));   // the string keeps its folder
}

TEST(UiUtil, NotifyParentAndDragScroll)
{
    struct Log { UINT code = 0; int hscroll = -1; int vscroll = -1; };
    // Static, because a window procedure must be a lambda without captures and can reach only such
    // storage. It is reset next, since it would keep its values if the test ran again in the same
    // process.
    static Log log;
    log = Log{};
    WNDCLASSW wc{};
    wc.lpszClassName = L"UiUtilTestParent";
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_NOTIFY) {
            log.code = reinterpret_cast<NMHDR*>(l)->code;
            return 7;
        }
        if (m == WM_HSCROLL)
            log.hscroll = LOWORD(w);
        if (m == WM_VSCROLL)
            log.vscroll = LOWORD(w);
        return DefWindowProcW(h, m, w, l);
    };
    RegisterClassW(&wc);
    HWND parent = CreateWindowExW(0, L"UiUtilTestParent", L"", WS_POPUP | WS_VSCROLL, 0, 0, 100, 100, nullptr,
                                  nullptr, nullptr, nullptr);
    HWND child = CreateWindowExW(0, L"Static", L"", WS_CHILD, 0, 0, 10, 10, parent, reinterpret_cast<HMENU>(42),
                                 nullptr, nullptr);
    NMHDR header{};
    // The 7 is the parent's own answer to WM_NOTIFY, handed back through the helper, which also
    // fills the header's code and the child's id of 42.
    EXPECT_EQ(SendNotifyToParent(child, &header, 1045), 7);
    EXPECT_EQ(log.code, 1045u);
    EXPECT_EQ(header.idFrom, 42u);
    EXPECT_EQ(SendNotifyToParent(parent, &header, 1), 0);   // no parent

    // Position 50 in a range of 0 to 100 leaves room to scroll both up and down, so neither
    // direction is refused for being at its end.
    SCROLLINFO si{sizeof(si), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 10, 50, 0};
    SetScrollInfo(parent, SB_VERT, &si, FALSE);
    RECT client{};
    GetClientRect(parent, &client);
    EXPECT_FALSE(DragAutoScroll(parent, client.right / 2, client.bottom / 2, 8));   // middle: nothing
    // The last argument is the width of the border zone: y = 2 lies within 8 of the top and
    // scrolls a line up; 2 from the bottom scrolls a line down.
    EXPECT_TRUE(DragAutoScroll(parent, client.right / 2, 2, 8));
    EXPECT_EQ(log.vscroll, SB_LINEUP);
    EXPECT_TRUE(DragAutoScroll(parent, client.right / 2, client.bottom - 2, 8));
    EXPECT_EQ(log.vscroll, SB_LINEDOWN);
    // The point is inside the left border zone, but the window has no horizontal range, so the
    // result is FALSE and the log keeps its initial -1.
    EXPECT_FALSE(DragAutoScroll(parent, 2, client.bottom / 2, 8));   // no horizontal range to scroll
    EXPECT_EQ(log.hscroll, -1);
    DestroyWindow(parent);
}

}  // namespace

// Splitting date-time texts and the reader's answers for files without a shooting date.
#include "app/movie/media/exif.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/pictures/dib/dib.h"
#include "platform/imaging/gdiplus.h"

namespace {

// Each byte of the variable becomes one wide character, so the folder's path has to be plain
// ASCII. DVDSUITE_TEST_ROOT must be set, because a std::string cannot be built from a null
// pointer.
std::wstring Root() {
    std::string r = std::getenv("DVDSUITE_TEST_ROOT");
    return std::wstring(r.begin(), r.end());
}

// No part of a date can come out as a dash, so a buffer that still holds it was not written.
constexpr wchar_t kUntouched[] = L"-";

struct Parts {
    // One row for each part, year to second. The longest text accepted below has 20 characters, so
    // 21 leaves room for all of it and the terminator.
    wchar_t v[6][21];
    Parts() {
        for (auto& p : v) wcscpy(p, kUntouched);
    }
};

TEST(ExifTest, SplitDateTimeFillsTheGivenBuffers) {
    CExif exif;
    Parts p;
    ASSERT_TRUE(exif.SplitDateTime("2009:04:30 12:34:56", p.v[0], p.v[1], p.v[2], p.v[3], p.v[4], p.v[5]));
    const wchar_t* expected[6] = {L"2009", L"04", L"30", L"12", L"34", L"56"};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(p.v[i], expected[i]) << i;

    // Only the day buffer: 30 there and nothing else written.
    Parts day;
    // A null pointer stands for a part the caller does not want; the call must still succeed.
    ASSERT_TRUE(exif.SplitDateTime("2009:04:30 12:34:56", nullptr, nullptr, day.v[2], nullptr, nullptr, nullptr));
    EXPECT_STREQ(day.v[2], L"30");
    for (int i : {0, 1, 3, 4, 5}) EXPECT_STREQ(day.v[i], kUntouched) << i;

    // A short text fills only the parts it has.
    Parts shortText;
    ASSERT_TRUE(exif.SplitDateTime("2009:04", shortText.v[0], shortText.v[1], shortText.v[2], shortText.v[3],
                                   shortText.v[4], shortText.v[5]));
    EXPECT_STREQ(shortText.v[0], L"2009");
    EXPECT_STREQ(shortText.v[1], L"04");
    for (int i = 2; i < 6; ++i) EXPECT_STREQ(shortText.v[i], kUntouched) << i;
}

TEST(ExifTest, SplitDateTimeRefusesEmptyAndOverlongTexts) {
    CExif exif;
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"", false},
        {nullptr, false},
        {"2009:04:30 12:34:56", true},           // 19 characters
        {"2009:04:30 12:34:567", true},          // 20
        {"2009:04:30 12:34:5678", false},        // 21
        {"2009:04:30 12:34:56 and more", false},
    };
    for (const Case& c : cases) {
        Parts p;
        EXPECT_EQ(exif.SplitDateTime(c.text, p.v[0], p.v[1], p.v[2], p.v[3], p.v[4], p.v[5]), c.ok)
            << (c.text ? c.text : "(null)");
        // A refused text must also leave the output alone. The year buffer stands for the rest
        // here, being the first that would be filled.
        if (!c.ok) {
            EXPECT_STREQ(p.v[0], kUntouched);
        }
    }
}

TEST(ExifTest, FilesWithoutAShootingDate) {
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    // GDI+ has to be running while pictures are read through it, so the shutdown comes after the
    // last call on exif.
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    const std::wstring bmp = Root() + L"/plain.bmp";
    CDIB d;
    ASSERT_TRUE(d.CreateFilled(8, 8, 0));
    ASSERT_TRUE(d.SaveBMP(bmp.c_str()));

    CExif exif;
    // Only the first byte is 0x55, the rest are zero; that byte and the 1234 below show whether a
    // failed read touched its output.
    BYTE buffer[20] = {0x55};
    __int64 time = 1234;
    // A picture without a date, a file that does not exist and a folder must all give the same
    // answer: size 0 and no time.
    for (const std::wstring& path : {bmp, Root() + L"/missing.jpg", Root()}) {
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        EXPECT_EQ(exif.ReadShootingDate(path.c_str(), buffer, sizeof(buffer)), 0);
        EXPECT_EQ(buffer[0], 0x55);
        EXPECT_FALSE(exif.GetShootingTime(path.c_str(), &time));
        EXPECT_EQ(time, 1234);
    }
    EXPECT_FALSE(exif.GetShootingTime(nullptr, &time));
    EXPECT_FALSE(exif.GetShootingTime(bmp.c_str(), nullptr));
    Gdiplus::GdiplusShutdown(token);
}

}  // namespace

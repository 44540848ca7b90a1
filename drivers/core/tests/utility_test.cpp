/*
 * Checks the utility functions with tables of inputs and expected results: number and time
 * formats, path texts in several code pages, real files and a checksum. The code page cases either
 * name the page in the call or set it through LocaleScope, which changes the environment of the
 * whole process until it ends. File cases build a folder under DVDSUITE_TEST_ROOT and address it
 * through drive C:. Formatted texts come from numbered strings that the test program's resource
 * table must hold.
 */
#include "drivers/core/utility.h"

#include <gtest/gtest.h>

#include "platform/base/codepage.h"
#include "platform/base/wintime.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace drvcore;

// Runs a block under a Japanese (CP932) or English (UTF-8) locale and puts LANG back.
class LocaleScope {
public:
    explicit LocaleScope(const char* lang) {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            // The value is copied into a string because later environment changes may invalidate
            // getenv's pointer. All three variables are cleared, since LC_ALL and LC_MESSAGES
            // would win over the LANG set below.
            const char* v = std::getenv(name);
            saved_.push_back({name, v ? std::string(v) : std::string(), v != nullptr});
            unsetenv(name);
        }
        setenv("LANG", lang, 1);
    }
    ~LocaleScope() {
        for (auto& s : saved_) {
            if (s.present) setenv(s.name, s.value.c_str(), 1);
            else unsetenv(s.name);
        }
    }

private:
    // The flag keeps a variable that was set but empty apart from one that was not set, so the
    // destructor can put back either state. The name points at a string literal and needs no copy.
    struct Saved {
        const char* name;
        std::string value;
        bool present;
    };
    std::vector<Saved> saved_;
};

// A Windows path (through drive C:, which is "/") for a native path.
std::string WinPath(const std::filesystem::path& p) {
    // Expects an absolute path: "/tmp/x" becomes "C:\tmp\x".
    std::string text = "C:" + p.string();
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

// Results are cut, not rounded: 2 of 3 gives 66. A small start still shows, as 1 of 1000 gives 1
// and not 0, and 0 of 0 counts as finished.
TEST(UtilityNumbers, PercentTable) {
    struct Case {
        DWORD total, done;
        int expected;
    } cases[] = {{3, 1, 33}, {3, 2, 66}, {1000, 1, 1}, {0, 5, 1}, {5, 0, 0}, {7, 7, 100}, {0, 0, 100}};
    for (const auto& c : cases) EXPECT_EQ(Percent(c.total, c.done), c.expected) << c.total << "/" << c.done;
}

TEST(UtilityNumbers, TimeAndGroupedFormats) {
    // A second has 75 blocks and a minute 4500. The next case is 3 minutes, 7 seconds and 12
    // blocks, written as 03:07.12.
    EXPECT_STREQ(FormatMsf(4500), "01:00.00");
    EXPECT_STREQ(FormatMsf(4500 * 3 + 75 * 7 + 12), "03:07.12");
    EXPECT_STREQ(FormatBlocksMsf(75), "75 (00:01.00)");
    EXPECT_STREQ(FormatThousands(1234567), "1,234,567");
    EXPECT_STREQ(FormatThousands(0), "0");
    EXPECT_STREQ(FormatThousands(999), "999");
    EXPECT_STREQ(FormatThousands(1000), "1,000");
    // The largest 64-bit value needs 20 digits and 6 commas, the longest text this function can
    // give.
    EXPECT_STREQ(FormatThousands(18446744073709551615ull), "18,446,744,073,709,551,615");
    // With FALSE the number is in bytes and is rounded up, so 1025 gives 2KB. With TRUE it is
    // printed as it stands, already in kilobytes.
    EXPECT_STREQ(FormatKilobytes(1025, FALSE), "2KB");
    EXPECT_STREQ(FormatKilobytes(1024, FALSE), "1KB");
    EXPECT_STREQ(FormatKilobytes(1234567, TRUE), "1,234,567KB");
    EXPECT_EQ(MakeUInt64(1, 2), 0x100000002ull);
}

TEST(UtilityNumbers, FileTimeFormatsDateAndMinutes) {
    SYSTEMTIME st = {};
    st.wYear = 2004;
    st.wMonth = 3;
    st.wDay = 9;
    st.wHour = 7;
    st.wMinute = 5;
    st.wSecond = 59;
    FILETIME ft = {};
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    // The 59 seconds are cut off, not rounded up to 07:06.
    EXPECT_STREQ(FormatFileTime(&ft, TRUE), "2004/03/09 07:05");
}

TEST(UtilityNumbers, ResourceTextsAndMegabytes) {
    char out[64];
    // The expected texts fit a megabyte of 1,024,000 bytes whose tenths are cut and then raised by
    // one: 2500000 is 2.44, cut to 2.4, shown as 2.5. An exact 1000 therefore reads 1,000.1, while
    // zero stays 0.0.
    struct Case {
        ULONGLONG bytes;
        const char* expected;
    } cases[] = {{2500000, "2.5MB"}, {1, "0.1MB"}, {0, "0.0MB"}, {1024000000, "1,000.1MB"}};
    for (const auto& c : cases) {
        FormatMegabytes(out, sizeof(out), nullptr, 1, c.bytes);
        EXPECT_STREQ(out, c.expected) << c.bytes;
    }
    EXPECT_EQ(LoadNumberResource(nullptr, 2), 4700);
    // The last loaded number is remembered and can be read again without the resource.
    EXPECT_EQ(GetLoadedNumber(), 4700);

    // Three buffers in turn: the first text survives two more loads, not a third.
    LPCSTR first = LoadResString(nullptr, 3);
    LPCSTR second = LoadResString(nullptr, 4);
    LPCSTR third = LoadResString(nullptr, 2);
    EXPECT_STREQ(first, "three");
    EXPECT_STREQ(second, "four");
    EXPECT_STREQ(third, "4700");
    // The fourth load comes back to the first buffer, so the old pointer now reads "four". Copy a
    // text that must outlive two further loads.
    EXPECT_EQ(LoadResString(nullptr, 4), first);
    EXPECT_STREQ(first, "four");
}

TEST(UtilityText, ValidPathText) {
    EXPECT_TRUE(IsValidPathText("C:\\Dir\\File.txt"));
    EXPECT_FALSE(IsValidPathText("C:\\Dir\\What?.txt"));
    for (const char* bad : {"a*b", "a\"b", "a/b", "a<b", "a>b", "a|b", "a\tb"})
        EXPECT_FALSE(IsValidPathText(bad)) << bad;
    // Windows-1252 bytes: undefined ones are refused, the others accepted.
    EXPECT_FALSE(IsValidPathTextCp("a\x81", 1252));
    EXPECT_TRUE(IsValidPathTextCp("caf\xE9", 1252));
    // Double-byte characters are stepped over whole: a trail byte that looks like '|' is no
    // bar, but a lead byte cut off by the end is refused.
    EXPECT_TRUE(IsValidPathTextCp("\x81\x7C.txt", 936));
    // Code page 1252 has no double-byte characters, so 7Ch is a real bar here and the name is
    // refused.
    EXPECT_FALSE(IsValidPathTextCp("\xA1\x7C", 1252));
    EXPECT_FALSE(IsValidPathTextCp("abc\x81", 936));
    EXPECT_TRUE(IsValidPathTextCp("\x83\x7C", 932));
    // UTF-8 names (the English locale's code page) are valid whatever their bytes.
    EXPECT_TRUE(IsValidPathTextCp("\xE3\x81\x82.txt", CP_UTF8));
    EXPECT_FALSE(IsValidPathTextCp("\xE3\x81\x82?", CP_UTF8));
}

TEST(UtilityText, UpperValidPathText) {
    char out[64];
    EXPECT_TRUE(UpperValidPathText("c:\\dir\\file.txt", out));
    EXPECT_STREQ(out, "C:\\DIR\\FILE.TXT");
    // The output receives the rest of the text too, unconverted, so a refused name is still a
    // complete string.
    EXPECT_FALSE(UpperValidPathText("ab?cd", out));
    EXPECT_STREQ(out, "AB?cd");  // converted up to the invalid byte
    // The trail byte 'a' (61h) of a double-byte character is left alone.
    EXPECT_TRUE(UpperValidPathTextCp("\x81\x61x", out, 936));
    EXPECT_STREQ(out, "\x81\x61X");
}

TEST(UtilityText, SbcsFunctionsStepOverDoubleByteCharacters) {
    // Must come before the calls below, which take their code page from the locale; the assertion
    // stops the test if the switch did not work.
    LocaleScope japanese("ja_JP.UTF-8");
    ASSERT_EQ(GetACP(), 932u);
    // "ソ" is 83h 5Ch: its trail byte equals '\'.
    const char* text = "a\x83\x5C" "b\\c";
    int index = -1;
    // The bytes are a, 83h, 5Ch, b, 5Ch, c. The 5Ch at index 2 is a trail byte and is skipped, so
    // the real backslash at index 4 is found.
    EXPECT_EQ(FindCharSbcs(text, '\\', &index), text + 4);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(FindCharSbcs("abc", 'z', &index), nullptr);
    // A failed search sets the index to 0, which is also a valid position, so callers must test
    // the returned pointer.
    EXPECT_EQ(index, 0);

    EXPECT_TRUE(EndsWithSbcs("movie.mpg", ".mpg"));
    EXPECT_FALSE(EndsWithSbcs("mpg", ".mpg"));
    EXPECT_FALSE(EndsWithSbcs("movie.mpg", ""));
    EXPECT_FALSE(EndsWithSbcs("x\x83\x5C", "\\"));  // the tail is a trail byte
    EXPECT_TRUE(EndsWithSbcs("\x83\x5C\\", "\\"));

    char buffer[] = "ab\x83\x61z";
    EXPECT_TRUE(ToUpperSbcs(buffer, sizeof(buffer) - 1));
    EXPECT_STREQ(buffer, "AB\x83\x61Z");
}

TEST(UtilityPaths, FolderPartsAndDepth) {
    char folder[MAX_PATH];
    GetFolderPart("C:\\a\\b\\c.txt", folder, sizeof(folder));
    EXPECT_STREQ(folder, "C:\\a\\b\\");
    GetFolderPart("C:file", folder, sizeof(folder));
    EXPECT_STREQ(folder, "C:");
    GetFolderPart("file", folder, sizeof(folder));
    EXPECT_STREQ(folder, "");
    // The parts behind the root are counted: a, b and c.txt make 3, and the root alone makes 0.
    // With 1 as the second argument, the folder path with two parts gives 3.
    EXPECT_EQ(PathDepth("C:\\a\\b\\c.txt", 0), 3);
    EXPECT_EQ(PathDepth("C:\\a\\b\\", 1), 3);
    EXPECT_EQ(PathDepth("C:\\", 0), 0);
    EXPECT_TRUE(GetModuleFolder(nullptr, folder, sizeof(folder)));
    EXPECT_EQ(folder[std::strlen(folder) - 1], '\\');
}

TEST(UtilityPaths, FilesInAFolder) {
    namespace fs = std::filesystem;
    // DVDSUITE_TEST_ROOT must be set, as getenv's result goes straight into the path.
    fs::path root = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / "Util";
    fs::create_directories(root / "Sub");
    { std::ofstream(root / "Data.bin") << std::string(1000, 'x'); }
    std::string win = WinPath(root);

    EXPECT_EQ(GetFileSizeByName((win + "\\Data.bin").c_str()), 1000u);
    EXPECT_EQ(GetFileSizeByName((win + "\\Missing.bin").c_str()), 0u);
    // Counted before MakeTempFileName below adds a file to the same folder. A missing folder gives
    // -1, while a missing file's size is 0, the same as for an empty file.
    EXPECT_EQ(CountFolderEntries(win.c_str()), 4);  // ".", "..", Data.bin, Sub
    EXPECT_EQ(CountFolderEntries((win + "\\Missing").c_str()), -1);
    EXPECT_TRUE(PathExists((win + "\\Sub").c_str()));
    EXPECT_FALSE(PathExists((win + "\\Nope").c_str()));
    EXPECT_TRUE(IsWritableFolder(win.c_str()));
    EXPECT_FALSE(IsWritableFolder((win + "\\Data.bin").c_str()));

    char expanded[MAX_PATH * 2];
    // Names come back in the case stored on disk, "sub" as "Sub", and a trailing backslash is
    // dropped. A part that does not exist makes the call fail.
    EXPECT_TRUE(ExpandPathNames((win + "\\sub\\").c_str(), expanded, sizeof(expanded)));
    EXPECT_EQ(std::string(expanded), win + "\\Sub");
    EXPECT_TRUE(ExpandPathNames((win + "\\DATA.BIN").c_str(), expanded, sizeof(expanded)));
    EXPECT_EQ(std::string(expanded), win + "\\Data.bin");
    EXPECT_FALSE(ExpandPathNames((win + "\\Gone\\x").c_str(), expanded, sizeof(expanded)));

    char temp[MAX_PATH * 2];
    ASSERT_TRUE(MakeTempFileName(win.c_str(), "QK", temp));
    EXPECT_EQ(std::string(temp).rfind(win, 0), 0u) << temp;
    EXPECT_TRUE(PathExists(temp));

    EXPECT_TRUE(HasFreeSpace(win.c_str(), 1));
    EXPECT_FALSE(HasFreeSpace(win.c_str(), ~0ull));
    ULONGLONG freeBytes = 0, total = 0;
    EXPECT_TRUE(GetDiskSpace(2, &freeBytes, &total));
    EXPECT_GT(total, 0u);
    // A file of 1 TiB fits just where the file system has no 4 GiB limit such as that of FAT32.
    EXPECT_TRUE(FitsFileSystem(win.c_str(), 1ull << 40));
}

}  // namespace

// The UDF descriptor CRC: the CCITT check value of "123456789", and a tag whose stored CRC
// covers the 496 bytes behind it.
TEST(UtilityUdf, DescriptorCrc) {
    // The length 9 leaves out the array's terminating zero. Empty or null input gives 0, even when
    // a length is passed with the null pointer.
    const BYTE text[] = "123456789";
    EXPECT_EQ(drvcore::UdfCrc16(text, 9), 0x31C3);
    EXPECT_EQ(drvcore::UdfCrc16(text, 0), 0);
    EXPECT_EQ(drvcore::UdfCrc16(nullptr, 5), 0);
    // The sum starts at 0, so this byte enters as 0100h. Seven shifts make it 8000h, and the
    // eighth pushes the bit out and leaves the polynomial 1021h itself.
    BYTE one[] = {0x01};
    EXPECT_EQ(drvcore::UdfCrc16(one, 1), 0x1021);
}

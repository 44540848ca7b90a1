// The INI-style profile: the saved layout byte for byte, reading back what was saved, the
// line rules of files written by others, the getters' quote and number rules, and failures.
#include <climits>
#include <set>
#include <string>
#include <vector>

#include "app/base/private_profile.h"
#include "app/base/tests/test_support.h"

namespace {

class PrivateProfileTest : public basetest::DriveX {
protected:
    // Loads `bytes` written as X:\in.ini.
    BOOL LoadBytes(CPrivateProfile& profile, const std::string& bytes) {
        WriteBytes(Native("in.ini"), bytes);
        return profile.Load(Win(L"in.ini").c_str());
    }
    static std::wstring Get(const CPrivateProfile& profile, LPCWSTR section, LPCWSTR key) {
        CString out;
        EXPECT_TRUE(profile.GetString(section, key, L"<none>", out));
        return out.GetString();
    }
};

// The order in the file is sorted, not that of the writes: [Menu] comes before [Project] and Menus
// before Titles although both were written later. An empty value keeps its line, and a blank line
// closes each section, the last one included.
TEST_F(PrivateProfileTest, SavesSortedSectionsAsUtf8WithMarkAndCrLf) {
    CPrivateProfile profile;
    ASSERT_TRUE(profile.WriteInt(L"Project", L"Titles", 2));
    ASSERT_TRUE(profile.WriteInt(L"Project", L"Menus", 1));
    ASSERT_TRUE(profile.WriteString(L"Menu", L"Name", L""));
    ASSERT_TRUE(profile.Save(Win(L"out.ini").c_str()));
    EXPECT_EQ(ReadBytes(Native("out.ini")),
              "\xEF\xBB\xBF[Menu]\r\nName=\r\n\r\n[Project]\r\nMenus=1\r\nTitles=2\r\n\r\n");

    // Keys differing only in case are two keys, upper case first; a later write replaces the
    // value, also one of another kind.
    CPrivateProfile cased;
    // Sorting goes by character code, where 'K' comes before 'k'; the lower-case key is written
    // first so that the order of writing can't give the same result.
    cased.WriteString(L"S", L"key", L"lower");
    cased.WriteString(L"S", L"Key", L"upper");
    cased.WriteInt(L"S", L"n", -17);
    cased.WriteInt(L"S", L"v", 5);
    cased.WriteString(L"S", L"v", L"text");
    ASSERT_TRUE(cased.Save(Win(L"cased.ini").c_str()));
    EXPECT_EQ(ReadBytes(Native("cased.ini")), "\xEF\xBB\xBF[S]\r\nKey=upper\r\nkey=lower\r\nn=-17\r\nv=text\r\n\r\n");
}

TEST_F(PrivateProfileTest, SavedFileReadsBackWithJapaneseValues) {
    CPrivateProfile profile;
    profile.WriteString(L"メニュー", L"名前", L"夏休み ＤＶＤ");
    profile.WriteString(L"メニュー", L"Path", L"X:\\作業\\MENU01.bmp");
    profile.WriteInt(L"Project", L"Titles", 3);
    ASSERT_TRUE(profile.Save(Win(L"jp.ini").c_str()));
    // Looks at the raw bytes for the key, the equals sign and the start of the value in UTF-8, so
    // that a matching mistake in Save and Load could not hide.
    EXPECT_NE(ReadBytes(Native("jp.ini")).find("\xE5\x90\x8D\xE5\x89\x8D=\xE5\xA4\x8F"), std::string::npos);

    // Every section comes back, the first one too although the file starts with the mark.
    CPrivateProfile back;
    ASSERT_TRUE(back.Load(Win(L"jp.ini").c_str()));
    EXPECT_EQ(back.GetSections().size(), 2u);
    EXPECT_EQ(Get(back, L"メニュー", L"名前"), L"夏休み ＤＶＤ");
    EXPECT_EQ(Get(back, L"メニュー", L"Path"), L"X:\\作業\\MENU01.bmp");
    int titles = 0;
    EXPECT_TRUE(back.GetInt(L"Project", L"Titles", -1, titles));
    EXPECT_EQ(titles, 3);
    // Load remembers the path it was given.
    EXPECT_EQ(std::wstring(back.GetFilePath()), Win(L"jp.ini"));
}

// Without the mark, each byte becomes the character of the same number, so these three bytes give
// three characters and are not joined as UTF-8 into one.
TEST_F(PrivateProfileTest, FileWithoutMarkIsReadBytePerCharacter) {
    CPrivateProfile profile;
    ASSERT_TRUE(LoadBytes(profile, "[S]\nK=\xE3\x81\x82"));
    EXPECT_EQ(Get(profile, L"S", L"K"), std::wstring(L"\u00E3\u0081\u0082"));
}

TEST_F(PrivateProfileTest, LineRules) {
    CPrivateProfile profile;
    ASSERT_TRUE(LoadBytes(profile,
                          "Before=ignored\r\n"
                          "[ Spaced Name ]\r\n"
                          "  Key \t=\t Value  \r\n"
                          "Two=b=c\n"
                          "=no key\n"
                          "Lonely\n"
                          "Trail=\n"
                          ";comment=1\n"
                          " ;notcomment=1\n"
                          "\n"
                          "[]\n"
                          "Dup=first\n"
                          "Dup=second\n"
                          "\t[Other]\t\n"
                          "Cr=mid\rdle\r\n"
                          "Last=no line end"));
    // Blanks around section names, keys and values go, and only the first '=' splits, so "Two=b=c"
    // holds "b=c". A line without '=' is a key with an empty value, which also holds for "[]": it
    // opens no section, so Dup still lands in Spaced Name, where the later value wins. A ';' marks
    // a comment only in the first column. Lines before the first section are dropped, and a lone
    // "\r" inside a line stays part of the value.
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* value;  // "<none>" when absent
    } cases[] = {
        {L"Spaced Name", L"Key", L"Value"},
        {L"Spaced Name", L"Two", L"b=c"},
        {L"Spaced Name", L"Lonely", L""},
        {L"Spaced Name", L"Trail", L""},
        {L"Spaced Name", L";comment", L"<none>"},
        {L"Spaced Name", L";notcomment", L"1"},
        {L"Spaced Name", L"[]", L""},
        {L"Spaced Name", L"Dup", L"second"},
        {L"Spaced Name", L"Before", L"<none>"},
        {L"Other", L"Cr", L"mid\rdle"},
        {L"Other", L"Last", L"no line end"},
    };
    for (const Case& c : cases) EXPECT_EQ(Get(profile, c.section, c.key), c.value) << c.key;
    EXPECT_EQ(profile.GetSections().size(), 2u);
    // The line "=no key" must leave no entry under an empty key.
    EXPECT_EQ(profile.GetSections().at(L"Spaced Name")->m_entries.count(L""), 0u);
}

TEST_F(PrivateProfileTest, GetStringQuotesAndGetIntReadings) {
    CPrivateProfile profile;
    // Quotes go only as a pair around the value: a single one, or one at the start alone, stays.
    // Numbers are read from the start up to the first character that doesn't fit, so "12abc" is
    // 12, "0x1F" is 0 and "abc" is 0, not the default. The default of 99 appears only where
    // nothing is left to read. Values beyond the range of int stop at INT_MAX or INT_MIN.
    struct Case {
        const wchar_t* stored;
        const wchar_t* asString;
        int asInt;
    } cases[] = {
        {L"\"quoted\"", L"quoted", 0},
        {L"\"", L"\"", 0},
        {L"\"\"", L"", 99},  // quotes removed: an empty value leaves the default
        {L"\"a", L"\"a", 0},
        {L"\"15\"", L"15", 15},
        {L"", L"", 99},
        {L"0x1F", L"0x1F", 0},
        {L"-42", L"-42", -42},
        {L"+5", L"+5", 5},
        {L"12abc", L"12abc", 12},
        {L"abc", L"abc", 0},
        {L" 7", L" 7", 7},
        {L"99999999999", L"99999999999", INT_MAX},
        {L"-99999999999", L"-99999999999", INT_MIN},
    };
    for (const Case& c : cases) {
        // Each pass overwrites the same key, so one profile serves all rows.
        profile.WriteString(L"S", L"K", c.stored);
        EXPECT_EQ(Get(profile, L"S", L"K"), c.asString) << c.stored;
        int value = 0;
        EXPECT_TRUE(profile.GetInt(L"S", L"K", 99, value));
        EXPECT_EQ(value, c.asInt) << c.stored;
    }
    int value = 0;
    // A missing key or section is an ordinary case: the call succeeds and hands back the default.
    EXPECT_TRUE(profile.GetInt(L"S", L"Missing", 7, value));
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(profile.GetInt(L"Missing", L"K", 8, value));
    EXPECT_EQ(value, 8);
}

TEST_F(PrivateProfileTest, BadArgumentsGiveFalseAndTheDefault) {
    CPrivateProfile profile;
    profile.WriteString(L"S", L"K", L"v");
    CString out;
    int value = 0;
    // Null and empty names are refused alike by the getters, but the default is still stored, so a
    // caller that ignores the result has a usable value.
    for (auto [section, key] : std::vector<std::pair<LPCWSTR, LPCWSTR>>{
             {nullptr, L"K"}, {L"S", nullptr}, {L"", L"K"}, {L"S", L""}}) {
        EXPECT_FALSE(profile.GetString(section, key, L"def", out));
        EXPECT_EQ(std::wstring(out), L"def");
        EXPECT_FALSE(profile.GetInt(section, key, 4, value));
        EXPECT_EQ(value, 4);
    }
    // A null default is allowed and reads as an empty text.
    EXPECT_TRUE(profile.GetString(L"S", L"none", nullptr, out));
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_FALSE(profile.WriteString(nullptr, L"K", L"v"));
    EXPECT_FALSE(profile.WriteString(L"S", nullptr, L"v"));
    EXPECT_FALSE(profile.WriteInt(nullptr, L"K", 1));
    // Writing is more lenient than reading: empty names are accepted here and only null ones
    // refused, although the getters would not return this entry.
    EXPECT_TRUE(profile.WriteString(L"", L"", L""));

    EXPECT_FALSE(profile.Save(nullptr));
    EXPECT_FALSE(profile.Save(L""));
    // Save does not create missing folders.
    EXPECT_FALSE(profile.Save(Win(L"missing\\out.ini").c_str()));
}

// A line break would end an entry's line in the file, and the authoring library reads the
// rest as a line of its own: a title or path could add keys or sections. Such a write fails
// and stores nothing.
TEST_F(PrivateProfileTest, LineBreaksInNamesOrValuesAreRefused) {
    struct Case {
        LPCWSTR section, key, value;
    };
    // Covers "\r\n", "\n" and "\r" in a value, and a break in the key and in the section name, as
    // each of them ends up on a line of the file.
    const Case cases[] = {
        {L"Title1", L"Video", L"\"X:\\a.m2v\"\r\nAudio=\"X:\\evil.ac3\""},
        {L"Title1", L"Video", L"line\nbreak"},
        {L"Title1", L"Video", L"carriage\rreturn"},
        {L"Title1", L"Video\n[Project]", L"v"},
        {L"Title1]\r\n[Project", L"Video", L"v"},
    };
    CPrivateProfile profile;
    // Stored under the same section and key that the first three cases write to, so a refused
    // write that still changed or erased the entry would show in the saved file.
    ASSERT_TRUE(profile.WriteString(L"Title1", L"Video", L"\"X:\\kept.m2v\""));
    for (const Case& c : cases) {
        // Names the failing case by its key in the test output.
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.key)));
        EXPECT_FALSE(profile.WriteString(c.section, c.key, c.value));
    }
    ASSERT_TRUE(profile.Save(Win(L"script.ini").c_str()));
    // Comparing the whole file also shows that no refused name left an empty section behind.
    EXPECT_EQ(ReadBytes(Native("script.ini")), "\xEF\xBB\xBF[Title1]\r\nVideo=\"X:\\kept.m2v\"\r\n\r\n");
}

// Saving over a file replaces it whole; a save that cannot be made leaves the old file.
TEST_F(PrivateProfileTest, SaveReplacesTheOldFileWhole) {
    // Far longer than the new content, so any rest of the old file would show after the save.
    WriteBytes(Native("script.ini"), std::string(5000, 'x'));
    CPrivateProfile profile;
    profile.WriteInt(L"Project", L"Titles", 1);
    ASSERT_TRUE(profile.Save(Win(L"script.ini").c_str()));
    EXPECT_EQ(ReadBytes(Native("script.ini")), "\xEF\xBB\xBF[Project]\r\nTitles=1\r\n\r\n");
    // A folder of that name can't be replaced by a file, which makes the save fail at its target.
    std::filesystem::create_directory(Native("folder.ini"));
    EXPECT_FALSE(profile.Save(Win(L"folder.ini").c_str()));
    // A set, because the order in which a folder is listed is not fixed.
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root_)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"folder.ini", "script.ini"})) << "no temporary file is left";
}

TEST_F(PrivateProfileTest, LoadFailuresAndDuplicateSection) {
    CPrivateProfile profile;
    // Gives the profile something to lose, so that the emptiness after the failed load means
    // something.
    profile.WriteString(L"Old", L"K", L"v");
    EXPECT_FALSE(profile.Load(Win(L"missing.ini").c_str()));
    EXPECT_TRUE(profile.GetSections().empty());  // emptied although the load failed
    EXPECT_FALSE(profile.Load(nullptr));
    EXPECT_FALSE(profile.Load(L""));
    std::filesystem::create_directory(Native("folder.ini"));
    EXPECT_FALSE(profile.Load(Win(L"folder.ini").c_str()));

    // An empty file is valid and loads as a profile without sections.
    EXPECT_TRUE(LoadBytes(profile, ""));
    EXPECT_TRUE(profile.GetSections().empty());

    // A second section of the same name stops the load; what came before it stays.
    EXPECT_FALSE(LoadBytes(profile, "[A]\nk=1\n[B]\nk=2\n[A]\nk=3\n[C]\nk=4\n"));
    // Reading ended at the second [A]: A and B are kept, k in A is still 1 and not 3, and C was
    // never reached. A failed load can therefore leave a partly filled profile, and callers must
    // go by the result rather than by the content.
    ASSERT_EQ(profile.GetSections().size(), 2u);
    EXPECT_EQ(Get(profile, L"A", L"k"), L"1");
    EXPECT_EQ(Get(profile, L"B", L"k"), L"2");
    EXPECT_EQ(Get(profile, L"C", L"k"), L"<none>");
}

}  // namespace

#include "platform/registry/privprofile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/base/settings.h"
#include "platform/base/text.h"

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void Put(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string Utf16File(const std::wstring& text) {
    std::string out = "\xFF\xFE";
    for (char16_t c : plat::WideToUtf16(text)) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

class Profile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = plat::SettingsPath("ini-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(dir_);
    }
    std::string File(const char* name) const { return dir_ + "/" + name; }
    std::wstring WFile(const char* name) const { return plat::Utf8ToWide(File(name)); }
    std::string dir_;
};

constexpr const char* kFixture =
    "; leading comment\r\n"
    "[Main]\r\n"
    "  Key1 = value one  \r\n"
    "Quoted = \"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Empty=\r\n"
    "NoEquals\r\n"
    "Dup=first\r\n"
    "dup=second\r\n"
    ";Commented=yes\r\n"
    "[main]\r\n"
    "Key1=from the duplicate section\r\n"
    "Other=x\r\n"
    "[ Second ]\r\n"
    "Num= -42\r\n"
    "Plus=+7\r\n"
    "Bad=abc\r\n"
    "Mixed=12abc\r\n";

TEST_F(Profile, StringLookups) {
    Put(File("a.ini"), kFixture);
    const std::wstring f = WFile("a.ini");
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* def;
        DWORD size;
        const wchar_t* want;
        DWORD rc;
    } cases[] = {
        {L"Main", L"key1", L"d", 64, L"value one", 9},
        {L"MAIN", L"Quoted", L"d", 64, L"  spaced  ", 10},
        {L"Main", L"Single", L"d", 64, L"x", 1},
        {L"Main", L"Half", L"d", 64, L"\"open", 5},
        {L"Main", L"Empty", L"d", 64, L"", 0},
        {L"Main", L"Dup", L"d", 64, L"first", 5},              // first of duplicate keys
        {L"Main", L"Commented", L"d", 64, L"d", 1},            // comment lines hold no keys
        {L"Main", L"Other", L"d", 64, L"d", 1},                // only in the duplicate section
        {L"Main", L"Missing", L"def  \t", 64, L"def", 3},      // default without trailing blanks
        {L"Main", L"Missing", nullptr, 64, L"", 0},
        {L"Nowhere", L"Key1", L"dflt", 64, L"dflt", 4},
        {L"Main", L"Key1", L"d", 4, L"val", 3},                // cut value: nSize - 1
        {L"Main", L"Missing", L"long default", 5, L"long", 4}, // cut default
        {L"Second", L"Num", L"d", 64, L"-42", 3},
    };
    for (const auto& c : cases) {
        wchar_t buf[64];
        wmemset(buf, L'#', 64);
        const DWORD rc = GetPrivateProfileStringW(c.section, c.key, c.def, buf, c.size, f.c_str());
        EXPECT_EQ(c.rc, rc) << c.section << "/" << c.key;
        EXPECT_STREQ(c.want, buf) << c.section << "/" << c.key;
    }
    wchar_t buf[8];
    EXPECT_EQ(0u, GetPrivateProfileStringW(L"Main", L"Key1", L"", buf, 0, f.c_str()));
    // A missing file answers with the default.
    EXPECT_EQ(2u, GetPrivateProfileStringW(L"a", L"b", L"zz", buf, 8, WFile("none.ini").c_str()));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
    // The ANSI form counts bytes in the ANSI code page.
    Put(File("u.ini"), "[S]\nk=\xc3\xa9t\xc3\xa9\n");
    char narrow[16];
    EXPECT_EQ(5u, GetPrivateProfileStringA("s", "K", "", narrow, sizeof narrow, File("u.ini").c_str()));
    EXPECT_STREQ("\xc3\xa9t\xc3\xa9", narrow);
    EXPECT_EQ(3u, GetPrivateProfileStringA("s", "K", "", narrow, 4, File("u.ini").c_str()));
}

TEST_F(Profile, SectionAndKeyListings) {
    Put(File("a.ini"), kFixture);
    const std::wstring f = WFile("a.ini");
    wchar_t buf[128];
    DWORD rc = GetPrivateProfileStringW(nullptr, nullptr, L"ignored", buf, 128, f.c_str());
    EXPECT_EQ(std::wstring(L"Main\0Second\0\0", 13), std::wstring(buf, rc + 1));
    EXPECT_EQ(12u, rc);
    EXPECT_EQ(rc, GetPrivateProfileSectionNamesW(buf, 128, f.c_str()));
    // A cut list ends with two NULs and answers nSize - 2.
    rc = GetPrivateProfileSectionNamesW(buf, 7, f.c_str());
    EXPECT_EQ(5u, rc);
    EXPECT_EQ(std::wstring(L"Main\0\0\0", 7), std::wstring(buf, 7));

    rc = GetPrivateProfileStringW(L"main", nullptr, nullptr, buf, 128, f.c_str());
    EXPECT_EQ(std::wstring(L"Key1\0Quoted\0Single\0Half\0Empty\0NoEquals\0Dup\0\0", 44), std::wstring(buf, rc + 1));
    rc = GetPrivateProfileStringW(L"absent", nullptr, nullptr, buf, 128, f.c_str());
    EXPECT_EQ(0u, rc);
    EXPECT_EQ(0, buf[0]);
    EXPECT_EQ(0, buf[1]);

    rc = GetPrivateProfileSectionW(L"Second", buf, 128, f.c_str());
    EXPECT_EQ(std::wstring(L"Num=-42\0Plus=+7\0Bad=abc\0Mixed=12abc\0\0", 37), std::wstring(buf, rc + 1));
    char narrow[8];
    rc = GetPrivateProfileSectionA("Second", narrow, sizeof narrow, File("a.ini").c_str());
    EXPECT_EQ(6u, rc);
}

TEST_F(Profile, Integers) {
    Put(File("a.ini"), kFixture);
    const std::wstring f = WFile("a.ini");
    EXPECT_EQ(UINT(-42), GetPrivateProfileIntW(L"Second", L"Num", 5, f.c_str()));
    EXPECT_EQ(7u, GetPrivateProfileIntW(L"Second", L"Plus", 5, f.c_str()));
    EXPECT_EQ(5u, GetPrivateProfileIntW(L"Second", L"Bad", 5, f.c_str()));
    EXPECT_EQ(12u, GetPrivateProfileIntW(L"Second", L"Mixed", 5, f.c_str()));
    EXPECT_EQ(UINT(-1), GetPrivateProfileIntW(L"Second", L"Missing", -1, f.c_str()));
    EXPECT_EQ(9u, GetPrivateProfileIntA("Main", "Empty", 9, File("a.ini").c_str()));
}

TEST_F(Profile, WritesKeepCommentsAndLayout) {
    const std::string path = File("w.ini");
    Put(path, "; top\r\n[One]\r\n; inside\r\nA=1\r\nB = 2\r\n\r\n[Two]\r\nC=3\r\n");
    const std::wstring f = WFile("w.ini");
    ASSERT_TRUE(WritePrivateProfileStringW(L"one", L"b", L"22", f.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"One", L"New", L"n", f.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"Three", L"D", L"4", f.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"Two", L"C", nullptr, f.c_str()));
    EXPECT_EQ("; top\r\n[One]\r\n; inside\r\nA=1\r\nB=22\r\nNew=n\r\n\r\n[Two]\r\n[Three]\r\nD=4\r\n", Slurp(path));
    ASSERT_TRUE(WritePrivateProfileStringW(L"TWO", nullptr, nullptr, f.c_str()));
    EXPECT_EQ("; top\r\n[One]\r\n; inside\r\nA=1\r\nB=22\r\nNew=n\r\n\r\n[Three]\r\nD=4\r\n", Slurp(path));
    // Deleting what is not there changes nothing.
    ASSERT_TRUE(WritePrivateProfileStringW(L"Nope", L"x", nullptr, f.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"Nope", nullptr, nullptr, WFile("never.ini").c_str()));
    EXPECT_FALSE(std::filesystem::exists(File("never.ini")));
    // LF files stay LF.
    Put(path, "[S]\nk=v\n");
    ASSERT_TRUE(WritePrivateProfileStringA("S", "k2", "v2", path.c_str()));
    EXPECT_EQ("[S]\nk=v\nk2=v2\n", Slurp(path));
    // A value or name cannot smuggle in lines of its own.
    EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"k", L"x\r\n[Evil]\r\ny=1", f.c_str()));
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
    EXPECT_FALSE(WritePrivateProfileStringW(L"S]", L"k", L"x", f.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"k=j", L"x", f.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringW(nullptr, L"k", L"x", f.c_str()));
    EXPECT_EQ("[S]\nk=v\nk2=v2\n", Slurp(path));
    // A folder that does not exist is an error, not a crash.
    EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"k", L"v", WFile("no/such/dir.ini").c_str()));
    EXPECT_EQ(DWORD(ERROR_PATH_NOT_FOUND), GetLastError());
}

TEST_F(Profile, EncodingsAreReadAndKept) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string prefix;
    } cases[] = {
        {"bom8.ini", "\xEF\xBB\xBF[Sec]\r\n;c\r\nk=\xE6\x97\xA5\xE6\x9C\xAC\r\n", "\xEF\xBB\xBF"},
        {"bom16.ini", Utf16File(L"[Sec]\r\n;c\r\nk=\u65e5\u672c\r\n"), "\xFF\xFE"},
        {"plain8.ini", "[Sec]\r\n;c\r\nk=\xE6\x97\xA5\xE6\x9C\xAC\r\n", "[Sec]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Put(File(c.name), c.bytes);
        const std::wstring f = WFile(c.name);
        wchar_t buf[16];
        ASSERT_EQ(2u, GetPrivateProfileStringW(L"sec", L"K", L"", buf, 16, f.c_str()));
        EXPECT_STREQ(L"\u65e5\u672c", buf);
        ASSERT_TRUE(WritePrivateProfileStringW(L"Sec", L"k2", L"\u00e9", f.c_str()));
        const std::string after = Slurp(File(c.name));
        EXPECT_EQ(0u, after.compare(0, c.prefix.size(), c.prefix));
        ASSERT_EQ(1u, GetPrivateProfileStringW(L"Sec", L"k2", L"", buf, 16, f.c_str()));
        EXPECT_STREQ(L"\u00e9", buf);
        ASSERT_EQ(2u, GetPrivateProfileStringW(L"Sec", L"k", L"", buf, 16, f.c_str()));
        // The comment survived.
        EXPECT_EQ(0u, GetPrivateProfileStringW(L"Sec", L";c", L"", buf, 16, f.c_str()));
        if (c.prefix == "\xFF\xFE") {
            EXPECT_EQ(Utf16File(L"[Sec]\r\n;c\r\nk=\u65e5\u672c\r\nk2=\u00e9\r\n"), after);
        } else {
            EXPECT_NE(std::string::npos, after.find(";c\r\n"));
        }
    }
    // A new file is plain text in the ANSI code page with CR LF line ends.
    ASSERT_TRUE(WritePrivateProfileStringW(L"New", L"k", L"v", WFile("new.ini").c_str()));
    EXPECT_EQ("[New]\r\nk=v\r\n", Slurp(File("new.ini")));
}

TEST_F(Profile, BareNamesLiveInTheWindowsFolder) {
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"k", L"v", L"bare-test.ini"));
    EXPECT_TRUE(std::filesystem::exists(plat::SettingsPath("windows/bare-test.ini")));
    ASSERT_TRUE(WriteProfileStringW(L"windows", L"device", L"none"));
    EXPECT_TRUE(std::filesystem::exists(plat::SettingsPath("windows/win.ini")));
    wchar_t buf[16];
    EXPECT_EQ(4u, GetProfileStringW(L"Windows", L"Device", L"", buf, 16));
    EXPECT_STREQ(L"none", buf);
    ASSERT_TRUE(WriteProfileStringA("windows", "n", "12"));
    EXPECT_EQ(12u, GetProfileIntW(L"windows", L"n", 0));
    EXPECT_EQ(12u, GetPrivateProfileIntA("windows", "n", 0, "WIN.INI"));
}

TEST_F(Profile, SectionsAndStructs) {
    const std::wstring f = WFile("s.ini");
    Put(File("s.ini"), "[S]\r\n; keep me\r\nold=1\r\n[T]\r\nx=y\r\n");
    ASSERT_TRUE(WritePrivateProfileSectionW(L"s", L"a=1\0b=2\0", f.c_str()));
    EXPECT_EQ("[S]\r\na=1\r\nb=2\r\n; keep me\r\n[T]\r\nx=y\r\n", Slurp(File("s.ini")));
    ASSERT_TRUE(WritePrivateProfileSectionA("U", "c=3\0", File("s.ini").c_str()));
    EXPECT_EQ(3u, GetPrivateProfileIntW(L"U", L"c", 0, f.c_str()));

    const BYTE blob[5] = {1, 2, 0xfe, 0, 0x80};
    ASSERT_TRUE(WritePrivateProfileStructW(L"T", L"blob", (LPVOID)blob, sizeof blob, f.c_str()));
    wchar_t text[32];
    GetPrivateProfileStringW(L"T", L"blob", L"", text, 32, f.c_str());
    EXPECT_STREQ(L"0102FE008081", text);  // the bytes, then their sum
    BYTE back[5] = {};
    ASSERT_TRUE(GetPrivateProfileStructW(L"T", L"blob", back, sizeof back, f.c_str()));
    EXPECT_EQ(0, memcmp(blob, back, sizeof blob));
    EXPECT_FALSE(GetPrivateProfileStructW(L"T", L"blob", back, 4, f.c_str()));  // wrong size
    WritePrivateProfileStringW(L"T", L"blob", L"0102FE008082", f.c_str());
    EXPECT_FALSE(GetPrivateProfileStructW(L"T", L"blob", back, sizeof back, f.c_str()));  // bad sum
}

TEST_F(Profile, DuplicatesOnWrite) {
    const std::string path = File("d.ini");
    Put(path, "[S]\nk=1\nK=2\n[s]\nk=3\n");
    const std::wstring f = WFile("d.ini");
    ASSERT_TRUE(WritePrivateProfileStringW(L"s", L"k", L"9", f.c_str()));
    EXPECT_EQ("[S]\nk=9\nK=2\n[s]\nk=3\n", Slurp(path));
    ASSERT_TRUE(WritePrivateProfileStringW(L"s", L"k", nullptr, f.c_str()));
    EXPECT_EQ("[S]\n[s]\nk=3\n", Slurp(path));
    ASSERT_TRUE(WritePrivateProfileStringW(L"s", nullptr, nullptr, f.c_str()));
    EXPECT_EQ("", Slurp(path));
}

// A file is parsed once for any number of reads while it stays the same; a write through
// these functions or from outside (in place, same size, at once) is seen by the next read.
TEST_F(Profile, AFileIsParsedOnceWhileUnchanged) {
    std::string text;
    for (int s = 0; s < 99; ++s) {
        text += "[Pattern" + std::to_string(s) + "]\r\n";
        for (int k = 0; k < 12; ++k) text += "Key" + std::to_string(k) + "=" + std::to_string(s * 100 + k) + "\r\n";
    }
    const std::string path = File("big.ini");
    Put(path, text);
    const std::wstring f = WFile("big.ini");
    const uint64_t before = plat::ProfileFileParses();
    wchar_t buf[64];
    for (int s = 0; s < 99; ++s) {
        const std::wstring section = L"pattern" + std::to_wstring(s);
        for (int k = 0; k < 12; ++k)
            ASSERT_EQ(UINT(s * 100 + k), GetPrivateProfileIntW(section.c_str(), (L"KEY" + std::to_wstring(k)).c_str(), -1, f.c_str()));
        EXPECT_EQ(0u, GetPrivateProfileStringW(section.c_str(), L"Missing", L"", buf, 64, f.c_str()));
    }
    std::vector<wchar_t> list(4096);
    EXPECT_GT(GetPrivateProfileSectionNamesW(list.data(), 4096, f.c_str()), 0u);
    EXPECT_STREQ(L"Pattern0", list.data());
    EXPECT_GT(GetPrivateProfileSectionW(L"Pattern98", list.data(), 4096, f.c_str()), 0u);
    EXPECT_STREQ(L"Key0=9800", list.data());
    EXPECT_EQ(1u, plat::ProfileFileParses() - before);

    // A write through these functions.
    ASSERT_TRUE(WritePrivateProfileStringW(L"Pattern5", L"Key3", L"77", f.c_str()));
    EXPECT_EQ(77u, GetPrivateProfileIntW(L"Pattern5", L"Key3", -1, f.c_str()));
    EXPECT_EQ(501u, GetPrivateProfileIntW(L"Pattern5", L"Key1", -1, f.c_str()));
    EXPECT_EQ(2u, plat::ProfileFileParses() - before);
    // The file rewritten in place from outside, same size, at once; then replaced by another
    // file of that name.
    std::string edited = Slurp(path);
    edited.replace(edited.find("Key3=77"), 7, "Key3=66");
    Put(path, edited);
    EXPECT_EQ(66u, GetPrivateProfileIntW(L"Pattern5", L"Key3", -1, f.c_str()));
    Put(path + ".new", "[Pattern5]\r\nKey3=55\r\n");
    std::filesystem::rename(path + ".new", path);
    EXPECT_EQ(55u, GetPrivateProfileIntW(L"Pattern5", L"Key3", -1, f.c_str()));
    EXPECT_EQ(UINT(-1), GetPrivateProfileIntW(L"Pattern5", L"Key1", -1, f.c_str()));
    std::filesystem::remove(path);
    EXPECT_EQ(UINT(-1), GetPrivateProfileIntW(L"Pattern5", L"Key3", -1, f.c_str()));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST_F(Profile, ConcurrentWritersLoseNothing) {
    const std::string path = File("c.ini");
    constexpr int kKeys = 40;
    pid_t pids[2];
    for (int w = 0; w < 2; ++w) {
        pids[w] = fork();
        if (pids[w] == 0) {
            const std::string section = "W" + std::to_string(w);
            int rc = 0;
            for (int i = 0; i < kKeys; ++i)
                if (!WritePrivateProfileStringA(section.c_str(), ("k" + std::to_string(i)).c_str(),
                                                std::to_string(i).c_str(), path.c_str()))
                    rc = 1;
            _exit(rc);
        }
        ASSERT_GT(pids[w], 0);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int w = 0; w < 2; ++w)
        for (int i = 0; i < kKeys; ++i)
            EXPECT_EQ(UINT(i), GetPrivateProfileIntA(("W" + std::to_string(w)).c_str(),
                                                     ("k" + std::to_string(i)).c_str(), -1, path.c_str()));
}

}  // namespace

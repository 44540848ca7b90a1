#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/base/settings.h"

namespace {

std::string HivePath(const char* name) { return plat::SettingsPath(std::string("registry/") + name); }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, root_.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key_, nullptr));
    }
    void TearDown() override {
        RegCloseKey(key_);
        SHDeleteKeyW(HKEY_CURRENT_USER, root_.c_str());
    }
    static std::wstring TestKey() {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        return L"Software\\RegTest\\" + std::wstring(name.begin(), name.end());
    }
    std::wstring root_ = TestKey();
    HKEY key_ = nullptr;
};

LONG SetDword(HKEY k, const wchar_t* name, DWORD v) {
    return RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

DWORD GetDword(HKEY k, const wchar_t* name, LONG* rc = nullptr) {
    DWORD v = 0, cb = sizeof v, type = 0;
    const LONG r = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &cb);
    if (rc) *rc = r;
    return v;
}

TEST_F(Registry, ValuesOfEveryTypeSurviveAReread) {
    const std::wstring sz = L"text with \"quotes\", 100% ] and a\nnewline \u00e9\u65e5";
    const std::wstring multi = std::wstring(L"one\0two\0\0", 9);
    const BYTE blob[] = {0, 1, 2, 0xff, '"', '\n'};
    const ULONGLONG q = 0x1122334455667788ull;
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key_, L"Sz", 0, REG_SZ, reinterpret_cast<const BYTE*>(sz.c_str()),
                                            (sz.size() + 1) * sizeof(wchar_t)));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key_, L"Expand", 0, REG_EXPAND_SZ,
                                            reinterpret_cast<const BYTE*>(L"%TEMP%\\x"), 9 * sizeof(wchar_t)));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key_, L"Multi", 0, REG_MULTI_SZ,
                                            reinterpret_cast<const BYTE*>(multi.data()), multi.size() * sizeof(wchar_t)));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key_, L"Dword", 0xdeadbeef));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key_, L"Qword", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&q), 8));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key_, L"Bin", 0, REG_BINARY, blob, sizeof blob));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key_, L"None", 0, REG_NONE, nullptr, 0));
    // A string without its terminator and an odd-sized one keep their exact bytes.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key_, L"NoTerm", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"ab"), 2 * sizeof(wchar_t)));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key_, L"Odd", 0, REG_SZ, blob, 3));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key_, L"we\"ird%name]\\", 0, REG_DWORD, blob, 4));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key_, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(L"dflt"), 5 * sizeof(wchar_t)));
    HKEY odd;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyW(key_, L"Sub]key%[x]", &odd));
    RegCloseKey(odd);

    plat::RegistryForgetCache();
    const std::string text = ReadFile(HivePath("HKEY_CURRENT_USER.hive"));
    EXPECT_NE(std::string::npos, text.find("\"Dword\"=dword:deadbeef")) << text;
    EXPECT_NE(std::string::npos, text.find("@=sz:\"dflt\"")) << text;

    struct Expect {
        const wchar_t* name;
        DWORD type;
        std::vector<BYTE> bytes;
    };
    auto wbytes = [](const std::wstring& s) {
        const BYTE* p = reinterpret_cast<const BYTE*>(s.data());
        return std::vector<BYTE>(p, p + s.size() * sizeof(wchar_t));
    };
    const Expect cases[] = {
        {L"Sz", REG_SZ, wbytes(sz + L'\0')},
        {L"Expand", REG_EXPAND_SZ, wbytes(std::wstring(L"%TEMP%\\x") + L'\0')},
        {L"Multi", REG_MULTI_SZ, wbytes(multi)},
        {L"Dword", REG_DWORD, {0xef, 0xbe, 0xad, 0xde}},
        {L"Qword", REG_QWORD, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
        {L"Bin", REG_BINARY, std::vector<BYTE>(blob, blob + sizeof blob)},
        {L"None", REG_NONE, {}},
        {L"NoTerm", REG_SZ, wbytes(L"ab")},
        {L"Odd", REG_SZ, {0, 1, 2}},
        {L"WE\"IRD%NAME]\\", REG_DWORD, {0, 1, 2, 0xff}},
        {L"", REG_SZ, wbytes(std::wstring(L"dflt") + L'\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        BYTE buf[512];
        DWORD type = 99, cb = sizeof buf;
        ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key_, c.name, nullptr, &type, buf, &cb));
        EXPECT_EQ(c.type, type);
        EXPECT_EQ(c.bytes, std::vector<BYTE>(buf, buf + cb));
    }
    wchar_t name[64];
    DWORD cch = 64;
    ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExW(key_, 0, name, &cch, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STREQ(L"Sub]key%[x]", name);
}

TEST_F(Registry, QueryValueBufferRules) {
    const wchar_t text[] = L"hello";  // 6 characters with the terminator
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key_, L"S", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text));
    const DWORD full = sizeof text;
    struct Case {
        bool data;
        bool sizePtr;
        DWORD cb;
        LONG rc;
        DWORD cbAfter;
    } cases[] = {
        {false, true, 0, ERROR_SUCCESS, full},           // size only
        {false, true, 3, ERROR_SUCCESS, full},           // size only, whatever came in
        {true, true, full - 1, ERROR_MORE_DATA, full},   // one byte short
        {true, true, 0, ERROR_MORE_DATA, full},
        {true, true, full, ERROR_SUCCESS, full},         // exact
        {true, true, full + 40, ERROR_SUCCESS, full},    // roomy
        {true, false, 0, ERROR_INVALID_PARAMETER, 0},    // data without a size
        {false, false, 0, ERROR_SUCCESS, 0},             // existence check only
    };
    for (const auto& c : cases) {
        BYTE buf[128];
        std::memset(buf, 0xcc, sizeof buf);
        DWORD cb = c.cb, type = 0;
        const LONG rc = RegQueryValueExW(key_, L"s", nullptr, &type, c.data ? buf : nullptr, c.sizePtr ? &cb : nullptr);
        EXPECT_EQ(c.rc, rc) << c.data << c.sizePtr << c.cb;
        if (c.sizePtr && rc != ERROR_INVALID_PARAMETER) {
            EXPECT_EQ(c.cbAfter, cb);
        }
        if (rc == ERROR_SUCCESS && c.data) {
            EXPECT_STREQ(text, reinterpret_cast<wchar_t*>(buf));
        }
        if (rc != ERROR_INVALID_PARAMETER) {
            EXPECT_EQ(DWORD(REG_SZ), type);
        }
    }
    DWORD cb = 4;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(key_, L"missing", nullptr, nullptr, nullptr, &cb));
    // The ANSI form counts ANSI bytes, terminator included.
    DWORD cba = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key_, "S", nullptr, nullptr, nullptr, &cba));
    EXPECT_EQ(6u, cba);
    char small[3];
    cba = sizeof small;
    EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExA(key_, "S", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &cba));
    EXPECT_EQ(6u, cba);
}

TEST_F(Registry, AnsiAndWideFormsSeeTheSameStrings) {
    const char utf8[] = "caf\xc3\xa9";
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key_, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(utf8), sizeof utf8));
    wchar_t wide[16];
    DWORD cb = sizeof wide, type;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key_, L"NAME", nullptr, &type, reinterpret_cast<BYTE*>(wide), &cb));
    EXPECT_EQ(5 * sizeof(wchar_t), cb);
    EXPECT_STREQ(L"caf\u00e9", wide);

    const wchar_t multi[] = L"a\0\u00e9\0";  // two strings and the list's final NUL
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key_, L"M", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof multi));
    char narrow[16];
    cb = sizeof narrow;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key_, "m", nullptr, &type, reinterpret_cast<BYTE*>(narrow), &cb));
    EXPECT_EQ(std::string("a\0\xc3\xa9\0\0", 6), std::string(narrow, cb));
    // Binary data is never converted.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key_, "B", 0, REG_BINARY, reinterpret_cast<const BYTE*>(utf8), 5));
    cb = sizeof narrow;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key_, L"B", nullptr, &type, reinterpret_cast<BYTE*>(narrow), &cb));
    EXPECT_EQ(5u, cb);
    // Sub-keys created through one form open through the other, ignoring case.
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(key_, "Stra\xc3\x9f" "e", &k));
    RegCloseKey(k);
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(key_, L"STRA\u00dfE", 0, KEY_READ, &k));
    RegCloseKey(k);
}

TEST_F(Registry, CreateOpenAndDispositions) {
    HKEY a, b;
    DWORD disp = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(key_, L"One\\Two\\", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &a, &disp));
    EXPECT_EQ(DWORD(REG_CREATED_NEW_KEY), disp);
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(key_, L"one\\TWO", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &b, &disp));
    EXPECT_EQ(DWORD(REG_OPENED_EXISTING_KEY), disp);
    ASSERT_EQ(ERROR_SUCCESS, SetDword(a, L"v", 7));
    EXPECT_EQ(7u, GetDword(b, L"V"));
    RegCloseKey(a);
    RegCloseKey(b);

    HKEY missing = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(key_, L"Nope", 0, KEY_READ, &missing));
    EXPECT_EQ(nullptr, missing);
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegCreateKeyExW(key_, nullptr, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &a, nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegOpenKeyExW(key_, L"x", 0, KEY_READ, nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegCreateKeyW(key_, std::wstring(256, L'k').c_str(), &a));
    // RegOpenKey / RegCreateKey with no sub-key hand back the same handle.
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyW(key_, L"", &a));
    EXPECT_EQ(key_, a);

    // Handles: bad, closed, and predefined ones that are not kept here.
    EXPECT_EQ(ERROR_INVALID_HANDLE, SetDword(reinterpret_cast<HKEY>(0x12345), L"x", 1));
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(key_, L"One", 0, KEY_READ, &a));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(a));
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(a));
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegOpenKeyExW(HKEY_PERFORMANCE_DATA, L"x", 0, KEY_READ, &a));
    EXPECT_EQ(ERROR_SUCCESS, RegFlushKey(key_));
}

TEST_F(Registry, AccessRightsOfTheHandleAreEnforced) {
    HKEY ro, wo;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, root_.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &ro));
    EXPECT_EQ(ERROR_ACCESS_DENIED, SetDword(ro, L"x", 1));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteValueW(ro, L"x"));
    HKEY sub;
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyExW(ro, L"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, root_.c_str(), 0, KEY_WRITE, &wo));
    EXPECT_EQ(ERROR_SUCCESS, SetDword(wo, L"x", 1));
    LONG rc;
    GetDword(wo, L"x", &rc);
    EXPECT_EQ(ERROR_ACCESS_DENIED, rc);
    EXPECT_EQ(1u, GetDword(ro, L"x"));
    RegCloseKey(ro);
    RegCloseKey(wo);
}

TEST_F(Registry, DeletingKeysAndValues) {
    HKEY parent, child, other;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyW(key_, L"P\\C", &child));
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(key_, L"P", 0, KEY_ALL_ACCESS, &parent));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyW(key_, L"P"));  // it has a sub-key
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyW(key_, L"p\\c"));
    EXPECT_EQ(ERROR_KEY_DELETED, SetDword(child, L"v", 1));
    // A key of the same name made again is not the one the old handle named.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyW(key_, L"P\\C", &other));
    EXPECT_EQ(ERROR_KEY_DELETED, SetDword(child, L"v", 1));
    RegCloseKey(child);
    RegCloseKey(other);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyW(key_, L"Absent"));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegDeleteKeyW(key_, nullptr));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyW(HKEY_CURRENT_USER, L""));

    ASSERT_EQ(ERROR_SUCCESS, SetDword(parent, L"v", 1));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueW(parent, L"V"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueW(parent, L"V"));

    // RegDeleteTree without a sub-key empties the key and keeps it.
    ASSERT_EQ(ERROR_SUCCESS, SetDword(parent, L"v", 1));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(parent, nullptr));
    DWORD subs = 9, values = 9;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(parent, nullptr, nullptr, nullptr, &subs, nullptr, nullptr,
                                              &values, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0u, subs);
    EXPECT_EQ(0u, values);
    // With a sub-key it removes the whole branch; SHDeleteKey does the same.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyW(key_, L"T\\a\\b", &other));
    RegCloseKey(other);
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeW(key_, L"T"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(key_, L"T", 0, KEY_READ, &other));
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(key_, "U\\a\\b", &other));
    RegCloseKey(other);
    EXPECT_EQ(ERROR_SUCCESS, SHDeleteKeyA(key_, "U"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(key_, "U", 0, KEY_READ, &other));
    // Deleting an ancestor invalidates handles below it too.
    EXPECT_EQ(ERROR_SUCCESS, SHDeleteKeyW(key_, L"P"));
    EXPECT_EQ(ERROR_KEY_DELETED, SetDword(parent, L"v", 1));
    RegCloseKey(parent);
}

TEST_F(Registry, Enumerations) {
    for (const wchar_t* name : {L"beta", L"Alpha", L"gamma"}) {
        HKEY k;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyW(key_, name, &k));
        RegCloseKey(k);
    }
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key_, L"zeta", 1));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key_, L"Eta", 2));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key_, L"theta", 3));

    std::vector<std::wstring> keys;
    wchar_t name[32];
    for (DWORD i = 0;; ++i) {
        DWORD cch = 32;
        FILETIME ft{};
        const LONG rc = RegEnumKeyExW(key_, i, name, &cch, nullptr, nullptr, nullptr, &ft);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(ERROR_SUCCESS, rc);
        EXPECT_EQ(wcslen(name), cch);
        EXPECT_NE(0u, ft.dwHighDateTime);
        keys.push_back(name);
    }
    EXPECT_EQ((std::vector<std::wstring>{L"Alpha", L"beta", L"gamma"}), keys);
    char narrow[8];
    EXPECT_EQ(ERROR_SUCCESS, RegEnumKeyA(key_, 2, narrow, sizeof narrow));
    EXPECT_STREQ("gamma", narrow);
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumKeyW(key_, 0, name, 5));  // "Alpha" needs 6
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumKeyW(key_, 3, name, 32));

    std::vector<std::wstring> values;
    for (DWORD i = 0;; ++i) {
        DWORD cch = 32, type = 0, data = 0, cb = sizeof data;
        const LONG rc = RegEnumValueW(key_, i, name, &cch, nullptr, &type, reinterpret_cast<BYTE*>(&data), &cb);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(ERROR_SUCCESS, rc);
        EXPECT_EQ(DWORD(REG_DWORD), type);
        EXPECT_EQ(i + 1, data);
        values.push_back(name);
    }
    EXPECT_EQ((std::vector<std::wstring>{L"zeta", L"Eta", L"theta"}), values);
    DWORD cch = 32, cb = 2;
    BYTE small[2];
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueW(key_, 0, name, &cch, nullptr, nullptr, small, &cb));
    EXPECT_EQ(4u, cb);

    DWORD subs, maxSub, vals, maxName, maxData;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, &subs, &maxSub, nullptr, &vals,
                                              &maxName, &maxData, nullptr, nullptr));
    EXPECT_EQ(3u, subs);
    EXPECT_EQ(5u, maxSub);
    EXPECT_EQ(3u, vals);
    EXPECT_EQ(5u, maxName);
    EXPECT_EQ(4u, maxData);
}

TEST_F(Registry, OldStyleDefaultValueCalls) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueW(key_, L"Def", REG_SZ, L"value", 0));
    wchar_t buf[16];
    LONG cb = sizeof buf;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueW(key_, L"Def", buf, &cb));
    EXPECT_STREQ(L"value", buf);
    EXPECT_EQ(LONG(6 * sizeof(wchar_t)), cb);
    char narrow[16];
    cb = sizeof narrow;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueA(key_, "def", narrow, &cb));
    EXPECT_STREQ("value", narrow);
    // A key without a default value reads as an empty string.
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyW(key_, L"Empty", &k));
    RegCloseKey(k);
    cb = sizeof buf;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueW(key_, L"Empty", buf, &cb));
    EXPECT_STREQ(L"", buf);
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegSetValueW(key_, L"Def", REG_DWORD, L"x", 0));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueW(key_, L"NoSuchKey", buf, &cb));
}

TEST(RegistryHives, ClassesRootIsAViewOfMachineClasses) {
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyW(HKEY_CLASSES_ROOT, L".dvdtest", &k));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(L"X"), 2 * sizeof(wchar_t)));
    RegCloseKey(k);
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\.DVDTEST", 0, KEY_READ, &k));
    RegCloseKey(k);
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_CLASSES_ROOT, L".dvdtest"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.dvdtest", 0, KEY_READ, &k));
    // Each hive has its own file.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyW(HKEY_USERS, L"U1", &k));
    RegCloseKey(k);
    EXPECT_TRUE(std::filesystem::exists(HivePath("HKEY_USERS.hive")));
    EXPECT_TRUE(std::filesystem::exists(HivePath("HKEY_LOCAL_MACHINE.hive")));
}

// ---- several processes ----

// Runs body in a child process and returns its pid; the child leaves through _exit.
template <class F>
pid_t Spawn(F body) {
    const pid_t pid = fork();
    if (pid == 0) {
        int rc = 1;
        try {
            rc = body();
        } catch (...) {
        }
        _exit(rc);
    }
    return pid;
}

TEST(RegistryProcesses, TwoWritersLoseNothing) {
    constexpr int kValues = 150;
    // Load the hive here first: afterwards this process must notice the writers' changes.
    HKEY probe;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyW(HKEY_CURRENT_USER, L"Software\\Writers", &probe));
    RegCloseKey(probe);
    pid_t pids[2];
    for (int w = 0; w < 2; ++w) {
        pids[w] = Spawn([w] {
            HKEY k;
            const std::wstring path = L"Software\\Writers\\W" + std::to_wstring(w);
            if (RegCreateKeyW(HKEY_CURRENT_USER, path.c_str(), &k) != ERROR_SUCCESS) return 2;
            for (int i = 0; i < kValues; ++i)
                if (SetDword(k, (L"v" + std::to_wstring(i)).c_str(), i) != ERROR_SUCCESS) return 3;
            return 0;
        });
        ASSERT_GT(pids[w], 0);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(0, WEXITSTATUS(status));
    }
    for (int w = 0; w < 2; ++w) {
        HKEY k;
        const std::wstring path = L"Software\\Writers\\W" + std::to_wstring(w);
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &k));
        DWORD values = 0;
        ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                                                  nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(DWORD(kValues), values);
        for (int i = 0; i < kValues; ++i) EXPECT_EQ(DWORD(i), GetDword(k, (L"v" + std::to_wstring(i)).c_str()));
        RegCloseKey(k);
    }
    SHDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Writers");
}

TEST(RegistryProcesses, KilledWriterLeavesAConsistentPrefix) {
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    const pid_t pid = Spawn([&] {
        HKEY k;
        if (RegCreateKeyW(HKEY_CURRENT_USER, L"Software\\Killed", &k) != ERROR_SUCCESS) return 2;
        for (int i = 0; i < 1000000; ++i) {
            if (SetDword(k, (L"v" + std::to_wstring(i)).c_str(), i) != ERROR_SUCCESS) return 3;
            if (i == 20) (void)!write(ready[1], "x", 1);
        }
        return 0;
    });
    ASSERT_GT(pid, 0);
    char c;
    ASSERT_EQ(1, read(ready[0], &c, 1));
    usleep(100 * 1000);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status));
    close(ready[0]);
    close(ready[1]);

    plat::RegistryForgetCache();
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Killed", 0, KEY_READ, &k));
    DWORD values = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                                              nullptr, nullptr, nullptr, nullptr));
    EXPECT_GT(values, 20u);
    for (DWORD i = 0; i < values; ++i) {
        LONG rc;
        EXPECT_EQ(i, GetDword(k, (L"v" + std::to_wstring(i)).c_str(), &rc));
        EXPECT_EQ(ERROR_SUCCESS, rc) << i;
    }
    LONG rc;
    GetDword(k, (L"v" + std::to_wstring(values)).c_str(), &rc);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, rc);
    RegCloseKey(k);
    SHDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Killed");
}

TEST(RegistryDamage, MalformedHiveReportsAndKeepsItsData) {
    const std::string path = HivePath("HKEY_USERS.hive");
    // Let the hive exist, then damage it by hand.
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyW(HKEY_USERS, L"Seed", &k));
    RegCloseKey(k);
    const std::string damaged =
        "DVDSUITE-REGISTRY-HIVE 1\n"
        "nextid=10\n"
        "[] id=1 time=0\n"
        "[Good] id=3 time=0\n"
        "\"Kept\"=dword:0000002a\n"
        "\"Broken\"=dword:zz\n"
        "garbage line\n"
        "[Bad%ZZ] id=4 time=0\n"
        "\"Orphan\"=sz:\"x\"\n"
        "[Good\\Deeper] id=5 time=0\n"
        "@=sz:\"deep\"\n";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << damaged;
    }
    plat::RegistryForgetCache();
    EXPECT_EQ(ERROR_REGISTRY_CORRUPT, RegOpenKeyExW(HKEY_USERS, L"Good", 0, KEY_READ, &k));
    // The damaged file was set aside byte for byte.
    std::vector<std::string> copies;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        if (e.path().filename().string().rfind("HKEY_USERS.hive.corrupt-", 0) == 0) copies.push_back(e.path());
    ASSERT_EQ(1u, copies.size());
    EXPECT_EQ(damaged, ReadFile(copies[0]));
    // What parsed is still there, in memory and on disk.
    plat::RegistryForgetCache();
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_USERS, L"Good", 0, KEY_ALL_ACCESS, &k));
    EXPECT_EQ(42u, GetDword(k, L"Kept"));
    wchar_t buf[16];
    LONG cb = sizeof buf;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueW(k, L"Deeper", buf, &cb));
    EXPECT_STREQ(L"deep", buf);
    EXPECT_EQ(ERROR_SUCCESS, SetDword(k, L"After", 1));
    RegCloseKey(k);
    for (const auto& c : copies) std::filesystem::remove(c);

    // A file that is not a hive at all is set aside whole and the hive starts empty.
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "\x01\x02 not a hive";
    }
    plat::RegistryForgetCache();
    EXPECT_EQ(ERROR_REGISTRY_CORRUPT, RegOpenKeyExW(HKEY_USERS, L"Good", 0, KEY_READ, &k));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_USERS, L"Good", 0, KEY_READ, &k));
    int found = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        if (e.path().filename().string().rfind("HKEY_USERS.hive.corrupt-", 0) == 0) {
            EXPECT_EQ("\x01\x02 not a hive", ReadFile(e.path()));
            ++found;
        }
    EXPECT_EQ(1, found);
}

}  // namespace

// Installation count of the shared device-access service: SvcInc and SvcDec through the
// library's exports by name, on the per-test registry.
#include <gtest/gtest.h>

#include <optional>

#include "platform/kernel/module.h"
#include "platform/registry/registry.h"

namespace {

// Checks how SvcInc and SvcDec change the count "GenSvcCount" under one machine key, what they
// return and whether the key survives. The table test builds a registry state with Prepare, makes
// one call and reads the result back through ReadCount and KeyExists; the second test lets the
// count run on from call to call. In both, a decrement answers 1 when it uses up the count or
// finds the key without one, and 0 otherwise.
struct CountLibrary {
    // Must stay the first member: members are initialised in declaration order and the look-ups
    // below use this handle.
    HMODULE module = LoadLibraryA(SERVICEINSTALL_LIBRARY);
    int (*inc)() = reinterpret_cast<int (*)()>(GetProcAddress(module, "SvcInc"));
    int (*dec)() = reinterpret_cast<int (*)()>(GetProcAddress(module, "SvcDec"));
    int (*wep)(int) = reinterpret_cast<int (*)(int)>(GetProcAddress(module, "WEP"));
    ~CountLibrary() { FreeLibrary(module); }
};

void RemoveKey() { RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Q.N.T"); }

bool KeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Q.N.T", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Empty for a missing key as well as for a missing value, so the tests ask KeyExists separately. A
// wrong type is reported as a failure, but the value is still returned.
std::optional<DWORD> ReadCount() {
    DWORD value = 0, size = sizeof(value), type = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Q.N.T", 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    LONG rc = RegQueryValueExA(key, "GenSvcCount", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return {};
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    return value;
}

// Starts by deleting the key, so no case inherits values from the one before. Without a key, the
// count and the other value are ignored.
void Prepare(bool key, std::optional<DWORD> count, bool otherValue) {
    RemoveKey();
    if (!key) return;
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Q.N.T", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                              nullptr),
              ERROR_SUCCESS);
    if (count)
        RegSetValueExA(k, "GenSvcCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*count), sizeof(DWORD));
    // Two bytes: the letter and its terminating null.
    if (otherValue) RegSetValueExA(k, "Other", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2);
    RegCloseKey(k);
}

struct CountCase {
    const char* what;
    bool key;                     // the key exists before the call
    std::optional<DWORD> before;  // its "GenSvcCount"
    bool otherValue;              // it holds another value too
    bool increment;               // SvcInc, else SvcDec
    int result;
    std::optional<DWORD> after;
    bool keyAfter;
};

const CountCase kCases[] = {
    {"inc without the key creates it at 1", false, {}, false, true, 1, 1u, true},
    {"inc raises an existing count", true, 4u, false, true, 1, 5u, true},
    {"dec of 2 leaves 1", true, 2u, false, false, 0, 1u, true},
    {"dec of 1 deletes value and empty key", true, 1u, false, false, 1, {}, false},
    {"dec of a key without the value deletes the key", true, {}, false, false, 1, {}, false},
    {"dec without the key changes nothing", false, {}, false, false, 0, {}, false},
    {"dec of 1 keeps other values and the key", true, 1u, true, false, 1, {}, true},
};

}  // namespace

TEST(ServiceInstallCount, IncrementAndDecrementTable) {
    CountLibrary lib;
    ASSERT_TRUE(lib.module && lib.inc && lib.dec && lib.wep);
    EXPECT_EQ(lib.wep(7), 1);
    for (const CountCase& c : kCases) {
        SCOPED_TRACE(c.what);
        Prepare(c.key, c.before, c.otherValue);
        EXPECT_EQ(c.increment ? lib.inc() : lib.dec(), c.result);
        EXPECT_EQ(ReadCount(), c.after);
        EXPECT_EQ(KeyExists(), c.keyAfter);
        // Removing the count must leave the unrelated value readable, not merely keep the key.
        if (c.otherValue) {
            char text[8] = {};
            DWORD size = sizeof(text);
            HKEY k = nullptr;
            ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Q.N.T", 0, KEY_READ, &k), ERROR_SUCCESS);
            EXPECT_EQ(RegQueryValueExA(k, "Other", nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size),
                      ERROR_SUCCESS);
            RegCloseKey(k);
        }
    }
}

TEST(ServiceInstallCount, InstallsAndRemovalsBalance) {
    CountLibrary lib;
    // A key still holding another value, as the table's last case leaves it, would outlive the
    // final decrement and fail the last check.
    RemoveKey();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(lib.inc(), 1);
    // The count goes 3, 2, 1 and is then deleted, so only the third removal answers 1.
    EXPECT_EQ(lib.dec(), 0);
    EXPECT_EQ(lib.dec(), 0);
    EXPECT_EQ(lib.dec(), 1);
    EXPECT_FALSE(KeyExists());
}

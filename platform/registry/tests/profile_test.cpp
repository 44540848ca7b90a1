#include "platform/registry/profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/base/settings.h"
#include "platform/registry/privprofile.h"
#include "platform/registry/registry.h"

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The same calls against either store; the store-specific checks follow in each test.
void ExerciseProfile(CAppProfile& app) {
    EXPECT_EQ(17u, app.GetProfileInt(L"Settings", L"Missing", 17));
    EXPECT_EQ(CString(L"dflt"), app.GetProfileString(L"Settings", L"Missing", L"dflt"));
    EXPECT_EQ(CString(L""), app.GetProfileString(L"Settings", L"Missing"));

    ASSERT_TRUE(app.WriteProfileInt(L"Settings", L"Count", -5));
    EXPECT_EQ(UINT(-5), app.GetProfileInt(L"settings", L"COUNT", 0));
    ASSERT_TRUE(app.WriteProfileString(L"Settings", L"Name", L"Disc \u65e5\u672c"));
    EXPECT_EQ(CString(L"Disc \u65e5\u672c"), app.GetProfileString(L"Settings", L"name", L"x"));
    const std::wstring longText(1000, L'z');
    ASSERT_TRUE(app.WriteProfileString(L"Settings", L"Long", longText.c_str()));
    EXPECT_EQ(CString(longText.c_str()), app.GetProfileString(L"Settings", L"Long"));

    BYTE blob[] = {0x00, 0x7f, 0x80, 0xff, 0x12};
    ASSERT_TRUE(app.WriteProfileBinary(L"Settings", L"Blob", blob, sizeof blob));
    LPBYTE data = nullptr;
    UINT bytes = 0;
    ASSERT_TRUE(app.GetProfileBinary(L"Settings", L"Blob", &data, &bytes));
    ASSERT_EQ(sizeof blob, bytes);
    EXPECT_EQ(0, memcmp(blob, data, bytes));
    delete[] data;
    EXPECT_FALSE(app.GetProfileBinary(L"Settings", L"Missing", &data, &bytes));
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(0u, bytes);

    // A null value deletes the entry; a null entry deletes the section.
    ASSERT_TRUE(app.WriteProfileString(L"Settings", L"Name", nullptr));
    EXPECT_EQ(CString(L"gone"), app.GetProfileString(L"Settings", L"Name", L"gone"));
    ASSERT_TRUE(app.WriteProfileString(L"Other", L"k", L"v"));
    ASSERT_TRUE(app.WriteProfileString("Other", nullptr, nullptr));
    EXPECT_EQ(CString(L"none"), app.GetProfileString("Other", "k", "none"));
    EXPECT_EQ(UINT(-5), app.GetProfileInt("Settings", "Count", 0));
}

TEST(AppProfile, RegistryStoreAfterSetRegistryKey) {
    CAppProfile app(L"authorstudio");
    app.SetRegistryKey(L"HALVERN");
    EXPECT_STREQ(L"authorstudio", app.m_pszProfileName);
    EXPECT_STREQ(L"HALVERN", app.m_pszRegistryKey);
    ExerciseProfile(app);

    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\HALVERN\\authorstudio\\Settings", 0,
                                           KEY_READ, &key));
    DWORD type = 0, value = 0, size = sizeof value;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"Count", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size));
    EXPECT_EQ(DWORD(REG_DWORD), type);
    EXPECT_EQ(DWORD(-5), value);
    size = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"Blob", nullptr, &type, nullptr, &size));
    EXPECT_EQ(DWORD(REG_BINARY), type);
    EXPECT_EQ(5u, size);
    RegCloseKey(key);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\HALVERN\\authorstudio\\Other", 0, KEY_READ, &key));

    // A value of another type reads as the default.
    ASSERT_TRUE(app.WriteProfileString(L"Settings", L"Text", L"12"));
    EXPECT_EQ(3u, app.GetProfileInt(L"Settings", L"Text", 3));
    // No INI file was made.
    EXPECT_TRUE(Slurp(plat::SettingsPath("windows/authorstudio.INI")).empty());
}

TEST(AppProfile, IniStoreWithoutRegistryKey) {
    CAppProfile app(L"tool");
    EXPECT_STREQ(L"tool.INI", app.m_pszProfileName);
    EXPECT_EQ(nullptr, app.m_pszRegistryKey);
    ExerciseProfile(app);
    const std::string text = Slurp(plat::SettingsPath("windows/tool.INI"));
    EXPECT_NE(std::string::npos, text.find("Count=-5\r\n")) << text;
    EXPECT_NE(std::string::npos, text.find("Blob=AAPHAIPPCB\r\n")) << text;
    EXPECT_EQ(std::string::npos, text.find("[Other]")) << text;
    // The file is an ordinary profile that the private-profile calls read too.
    EXPECT_EQ(UINT(-5), GetPrivateProfileIntW(L"Settings", L"Count", 0, L"tool.ini"));
    HKEY key;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\tool", 0, KEY_READ, &key));
}

}  // namespace

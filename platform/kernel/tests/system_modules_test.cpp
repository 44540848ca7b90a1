#include <gtest/gtest.h>

#include "platform/kernel/module.h"
#include "platform/kernel/system_modules.h"

namespace {

// The installer helper's use: DirectSetup by ordinal, version word 9 or more means done.
TEST(SystemModules, DirectSetupByOrdinal) {
    HMODULE dsetup = LoadLibraryA("DSETUP.dll");
    ASSERT_NE(dsetup, nullptr);
    auto getVersion = reinterpret_cast<INT (*)(DWORD*, DWORD*)>(GetProcAddress(dsetup, MAKEINTRESOURCEA(11)));
    auto setCallback = reinterpret_cast<INT (*)(DSETUP_CALLBACK)>(GetProcAddress(dsetup, MAKEINTRESOURCEA(10)));
    auto install = reinterpret_cast<INT (*)(HWND, LPSTR, DWORD)>(GetProcAddress(dsetup, MAKEINTRESOURCEA(5)));
    ASSERT_NE(getVersion, nullptr);
    ASSERT_NE(setCallback, nullptr);
    ASSERT_NE(install, nullptr);
    DWORD version = 0, revision = 0;
    EXPECT_NE(getVersion(&version, &revision), 0);
    EXPECT_GE(version & 0xFFFF, 9u);
    EXPECT_EQ(install(nullptr, nullptr, 0x10018), DSETUPERR_SUCCESS);
    FreeLibrary(dsetup);
}

// The administrator tests: CheckTokenMembership from ADVAPI32 and the local groups from
// NETAPI32 agree.
TEST(SystemModules, AdministratorChecksByName) {
    HMODULE advapi = LoadLibraryA("ADVAPI32.dll");
    HMODULE netapi = LoadLibraryA("NETAPI32.DLL");
    ASSERT_NE(advapi, nullptr);
    ASSERT_NE(netapi, nullptr);
    auto check = reinterpret_cast<BOOL (*)(HANDLE, PSID, PBOOL)>(GetProcAddress(advapi, "CheckTokenMembership"));
    auto groups = reinterpret_cast<decltype(&NetUserGetLocalGroups)>(GetProcAddress(netapi, "NetUserGetLocalGroups"));
    auto freeBuffer = reinterpret_cast<decltype(&NetApiBufferFree)>(GetProcAddress(netapi, "NetApiBufferFree"));
    ASSERT_NE(check, nullptr);
    ASSERT_NE(groups, nullptr);
    ASSERT_NE(freeBuffer, nullptr);

    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                         0, &admins));
    BOOL member = FALSE;
    ASSERT_TRUE(check(nullptr, admins, &member));
    FreeSid(admins);

    wchar_t user[UNLEN + 1];
    DWORD size = UNLEN + 1;
    ASSERT_TRUE(GetUserNameW(user, &size));
    LPBYTE buffer = nullptr;
    DWORD read = 0, total = 0;
    ASSERT_EQ(groups(nullptr, user, 0, 0, &buffer, 0xFFFF, &read, &total), static_cast<DWORD>(NERR_Success));
    bool admin = false;
    for (DWORD i = 0; i < read; ++i)
        admin = admin || std::wstring(reinterpret_cast<LOCALGROUP_USERS_INFO_0*>(buffer)[i].lgrui0_name) == L"Administrators";
    freeBuffer(buffer);
    EXPECT_EQ(admin, member != FALSE);
    FreeLibrary(netapi);
    FreeLibrary(advapi);
}

}  // namespace

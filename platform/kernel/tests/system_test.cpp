#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/handles.h"
#include "platform/base/settings.h"
#include "platform/base/text.h"
#include "platform/kernel/path.h"
#include "platform/kernel/system.h"

namespace {

TEST(SystemVersion, ReportsXpServicePack3) {
    OSVERSIONINFOA a{};
    a.dwOSVersionInfoSize = sizeof(a);
    ASSERT_TRUE(GetVersionExA(&a));
    EXPECT_EQ(a.dwMajorVersion, 5u);
    EXPECT_EQ(a.dwMinorVersion, 1u);
    EXPECT_EQ(a.dwBuildNumber, 2600u);
    EXPECT_EQ(a.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    EXPECT_STREQ(a.szCSDVersion, "Service Pack 3");

    OSVERSIONINFOEXW w{};
    w.dwOSVersionInfoSize = sizeof(w);
    ASSERT_TRUE(GetVersionEx(&w));
    EXPECT_STREQ(w.szCSDVersion, L"Service Pack 3");
    EXPECT_EQ(w.wServicePackMajor, 3);
    EXPECT_EQ(w.wProductType, VER_NT_WORKSTATION);

    OSVERSIONINFOA bad{};
    bad.dwOSVersionInfoSize = 12;
    SetLastError(0);
    EXPECT_FALSE(GetVersionExA(&bad));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(GetVersion(), 0x0A280105u);
    EXPECT_EQ(LOBYTE(LOWORD(GetVersion())), 5);
}

TEST(SystemVersion, VerifyVersionInfo) {
    struct Case {
        DWORD major, minor;
        WORD sp;
        BYTE condition;
        BOOL expected;
    };
    const Case cases[] = {
        {5, 1, 3, VER_GREATER_EQUAL, TRUE}, {5, 1, 2, VER_GREATER_EQUAL, TRUE}, {5, 0, 4, VER_GREATER_EQUAL, TRUE},
        {5, 1, 4, VER_GREATER_EQUAL, FALSE}, {6, 0, 0, VER_GREATER_EQUAL, FALSE}, {5, 1, 3, VER_EQUAL, TRUE},
        {6, 0, 0, VER_LESS, TRUE},
    };
    for (const auto& c : cases) {
        OSVERSIONINFOEXA info{};
        info.dwOSVersionInfoSize = sizeof(info);
        info.dwMajorVersion = c.major;
        info.dwMinorVersion = c.minor;
        info.wServicePackMajor = c.sp;
        ULONGLONG mask = 0;
        mask = VerSetConditionMask(mask, VER_MAJORVERSION, c.condition);
        mask = VerSetConditionMask(mask, VER_MINORVERSION, c.condition);
        mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, c.condition);
        SetLastError(0);
        BOOL ok = VerifyVersionInfo(&info, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask);
        EXPECT_EQ(ok, c.expected) << c.major << "." << c.minor << " sp" << c.sp;
        if (!ok) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OLD_WIN_VERSION));
        }
    }
    OSVERSIONINFOEXA info{};
    EXPECT_FALSE(VerifyVersionInfo(&info, 0, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_ARGUMENTS));

    BOOL wow = TRUE;
    EXPECT_TRUE(IsWow64Process(reinterpret_cast<HANDLE>(-1), &wow));
    EXPECT_FALSE(wow);
}

TEST(SystemInfo, ProcessorsMemoryAndFolders) {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    EXPECT_GE(si.dwNumberOfProcessors, 1u);
    EXPECT_EQ(si.dwPageSize, static_cast<DWORD>(sysconf(_SC_PAGESIZE)));

    MEMORYSTATUSEX ms{};
    ms.dwLength = sizeof(ms);
    ASSERT_TRUE(GlobalMemoryStatusEx(&ms));
    EXPECT_GT(ms.ullTotalPhys, 0u);
    EXPECT_LE(ms.ullAvailPhys, ms.ullTotalPhys);
    ms.dwLength = 12;
    EXPECT_FALSE(GlobalMemoryStatusEx(&ms));

    wchar_t dir[MAX_PATH];
    UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    ASSERT_GT(n, 0u);
    ASSERT_LT(n, static_cast<UINT>(MAX_PATH));
    std::wstring system(dir, n);
    EXPECT_EQ(system[1], L':');
    EXPECT_TRUE(system.ends_with(L"\\windows\\system32")) << plat::WideToUtf8(system);
    std::string native = plat::ToNativePath(system);
    EXPECT_EQ(native, plat::SettingsPath("windows/system32"));
    EXPECT_EQ(access(native.c_str(), F_OK), 0);  // created on use

    char small[4];
    UINT needed = GetWindowsDirectoryA(small, sizeof(small));
    EXPECT_GT(needed, 4u);
    std::string windows(needed, '\0');
    EXPECT_EQ(GetWindowsDirectoryA(windows.data(), needed), needed - 1);
}

TEST(SystemNames, ComputerAndUser) {
    char name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = sizeof(name);
    ASSERT_TRUE(GetComputerNameA(name, &size));
    EXPECT_EQ(size, std::strlen(name));
    EXPECT_LE(size, static_cast<DWORD>(MAX_COMPUTERNAME_LENGTH));
    for (char* c = name; *c; ++c) EXPECT_FALSE(*c >= 'a' && *c <= 'z');

    DWORD tiny = 1;
    EXPECT_FALSE(GetComputerNameA(name, &tiny));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(tiny, size + 1);

    wchar_t user[UNLEN + 1];
    DWORD userSize = UNLEN + 1;
    ASSERT_TRUE(GetUserNameW(user, &userSize));
    EXPECT_EQ(userSize, wcslen(user) + 1);
}

TEST(SystemEnvironment, GetSetAndExpand) {
    ASSERT_TRUE(SetEnvironmentVariableA("DvdSuiteTestVar", "value-1"));
    char buffer[64];
    EXPECT_EQ(GetEnvironmentVariableA("DvdSuiteTestVar", buffer, sizeof(buffer)), 7u);
    EXPECT_STREQ(buffer, "value-1");
    // Case-insensitive lookup, and the size needed when the buffer is short.
    EXPECT_EQ(GetEnvironmentVariableA("DVDSUITETESTVAR", buffer, 3), 8u);

    wchar_t wide[128];
    DWORD n = ExpandEnvironmentStringsW(L"a %DvdSuiteTestVar% b %NoSuchVariableHere% %% c", wide, 128);
    EXPECT_STREQ(wide, L"a value-1 b %NoSuchVariableHere% %% c");
    EXPECT_EQ(n, wcslen(wide) + 1);
    EXPECT_EQ(ExpandEnvironmentStringsW(L"%DvdSuiteTestVar%", wide, 3), 8u);

    ASSERT_TRUE(SetEnvironmentVariableW(L"DvdSuiteTestVar", nullptr));
    EXPECT_EQ(GetEnvironmentVariableA("DvdSuiteTestVar", buffer, sizeof(buffer)), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
    EXPECT_FALSE(SetEnvironmentVariableA("A=B", "x"));

    EXPECT_GT(GetEnvironmentVariableW(L"SystemRoot", wide, 128), 0u);
}

TEST(SystemUsers, GroupsAgreeAcrossCalls) {
    wchar_t user[UNLEN + 1];
    DWORD size = UNLEN + 1;
    ASSERT_TRUE(GetUserNameW(user, &size));
    LPBYTE buffer = nullptr;
    DWORD read = 0, total = 0;
    ASSERT_EQ(NetUserGetLocalGroups(nullptr, user, 0, LG_INCLUDE_INDIRECT, &buffer, MAX_PREFERRED_LENGTH, &read,
                                    &total),
              static_cast<DWORD>(NERR_Success));
    bool inAdministrators = false, inUsers = false;
    auto* groups = reinterpret_cast<LOCALGROUP_USERS_INFO_0*>(buffer);
    for (DWORD i = 0; i < read; ++i) {
        if (std::wstring(groups[i].lgrui0_name) == L"Administrators") inAdministrators = true;
        if (std::wstring(groups[i].lgrui0_name) == L"Users") inUsers = true;
    }
    NetApiBufferFree(buffer);
    EXPECT_TRUE(inUsers);

    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                         0, 0, &admins));
    BOOL member = FALSE;
    ASSERT_TRUE(CheckTokenMembership(nullptr, admins, &member));
    FreeSid(admins);
    EXPECT_EQ(member != FALSE, inAdministrators);
    EXPECT_EQ(IsUserAnAdmin() != FALSE, inAdministrators);
    if (geteuid() == 0) {
        EXPECT_TRUE(inAdministrators);
    }

    EXPECT_EQ(NetUserGetLocalGroups(nullptr, L"no-such-user-xyz", 0, 0, &buffer, MAX_PREFERRED_LENGTH, &read, &total),
              static_cast<DWORD>(NERR_UserNotFound));
    EXPECT_EQ(NetUserGetLocalGroups(nullptr, user, 1, 0, &buffer, MAX_PREFERRED_LENGTH, &read, &total),
              static_cast<DWORD>(ERROR_INVALID_LEVEL));
}

std::vector<std::vector<std::string>> gSpawned;
bool RecordSpawn(const std::vector<std::string>& argv) {
    gSpawned.push_back(argv);
    return true;
}

TEST(SystemShutdown, ActsOnlyWhenTheSettingAllowsIt) {
    plat::ShutdownRunner previous = plat::SetShutdownRunner(RecordSpawn);
    gSpawned.clear();

    // Off by default: privileges are recorded, requests succeed, nothing runs.
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(reinterpret_cast<HANDLE>(-1), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    TOKEN_PRIVILEGES tp{};
    ASSERT_TRUE(LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &tp.Privileges[0].Luid));
    EXPECT_EQ(tp.Privileges[0].Luid.LowPart, 19u);
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(plat::AdjustedPrivileges().back(), 19u);
    CloseHandle(token);
    LUID luid;
    EXPECT_FALSE(LookupPrivilegeValueA(nullptr, "SeNoSuchPrivilege", &luid));

    EXPECT_FALSE(plat::PowerControlAllowed());
    EXPECT_TRUE(ExitWindowsEx(EWX_SHUTDOWN | EWX_FORCE, 0));
    EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT, 0));
    EXPECT_TRUE(InitiateSystemShutdownW(nullptr, nullptr, 0, TRUE, FALSE));
    EXPECT_TRUE(gSpawned.empty());

    // A setting other than "1" keeps it off.
    { std::ofstream(plat::SettingsPath("system.ini")) << "AllowPowerControl=yes\n"; }
    EXPECT_TRUE(ExitWindowsEx(EWX_POWEROFF, 0));
    EXPECT_TRUE(gSpawned.empty());

    { std::ofstream(plat::SettingsPath("system.ini")) << "[power]\nAllowPowerControl = 1\n"; }
    EXPECT_TRUE(plat::PowerControlAllowed());
    EXPECT_TRUE(ExitWindowsEx(EWX_SHUTDOWN, 0));
    EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT, 0));
    EXPECT_TRUE(ExitWindowsEx(EWX_LOGOFF, 0));
    EXPECT_FALSE(ExitWindowsEx(0x80, 0));
    ASSERT_EQ(gSpawned.size(), 2u);
    EXPECT_EQ(gSpawned[0], (std::vector<std::string>{"systemctl", "poweroff"}));
    EXPECT_EQ(gSpawned[1], (std::vector<std::string>{"systemctl", "reboot"}));
    EXPECT_FALSE(InitiateSystemShutdownA(const_cast<char*>("\\\\OTHERHOST-XYZ"), nullptr, 0, FALSE, TRUE));

    std::remove(plat::SettingsPath("system.ini").c_str());
    plat::SetShutdownRunner(previous);
}

TEST(SystemParameters, ScreenSaverAndPowerOffSwitches) {
    const struct {
        UINT get, set;
    } switches[] = {{SPI_GETSCREENSAVEACTIVE, SPI_SETSCREENSAVEACTIVE}, {SPI_GETPOWEROFFACTIVE, SPI_SETPOWEROFFACTIVE}};
    for (const auto& sw : switches) {
        BOOL active = FALSE;
        ASSERT_TRUE(SystemParametersInfoW(sw.get, 0, &active, 0)) << sw.get;
        EXPECT_TRUE(active);
        ASSERT_TRUE(SystemParametersInfoW(sw.set, FALSE, nullptr, 0));
        ASSERT_TRUE(SystemParametersInfoW(sw.get, 0, &active, 0));
        EXPECT_FALSE(active) << sw.get;
        // Each switch is its own: the other one is still on.
        BOOL other = FALSE;
        const UINT otherGet = sw.get == SPI_GETPOWEROFFACTIVE ? SPI_GETSCREENSAVEACTIVE : SPI_GETPOWEROFFACTIVE;
        ASSERT_TRUE(SystemParametersInfoW(otherGet, 0, &other, 0));
        EXPECT_TRUE(other) << sw.get;
        ASSERT_TRUE(SystemParametersInfoW(sw.set, TRUE, nullptr, SPIF_SENDCHANGE));
        ASSERT_TRUE(SystemParametersInfoW(sw.get, 0, &active, 0));
        EXPECT_TRUE(active);
        SetLastError(0);
        EXPECT_FALSE(SystemParametersInfoW(sw.get, 0, nullptr, 0));
    }
    BOOL active = FALSE;
    EXPECT_FALSE(SystemParametersInfoW(0x0030, 0, &active, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(DirectSetup, ReportsDirectX9c) {
    DWORD version = 0, revision = 0;
    EXPECT_NE(DirectXSetupGetVersion(&version, &revision), 0);
    EXPECT_EQ(version, 0x00040009u);
    EXPECT_EQ(revision, 0x00000904u);
    EXPECT_GE(version & 0xFFFF, 9u);
    EXPECT_EQ(DirectXSetupA(nullptr, nullptr, DSETUP_DIRECTX), DSETUPERR_SUCCESS);
}

}  // namespace

namespace {

std::vector<std::wstring>* g_debugLines = nullptr;
void CollectDebugLine(const std::wstring& text) { g_debugLines->push_back(text); }

// Both forms reach the installed sink unchanged (no line feed added), ANSI text through
// the ANSI code page; removing the sink stops the delivery.
TEST(DebugOutput, SinkReceivesBothForms) {
    std::vector<std::wstring> lines;
    g_debugLines = &lines;
    auto previous = plat::SetDebugOutputSink(&CollectDebugLine);
    OutputDebugStringA("narrow text");
    OutputDebugStringW(L"wide \u00e9 text\n");
    OutputDebugStringA(nullptr);
    plat::SetDebugOutputSink(previous);
    OutputDebugStringW(L"not collected");
    g_debugLines = nullptr;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], L"narrow text");
    EXPECT_EQ(lines[1], L"wide \u00e9 text\n");
}

}  // namespace

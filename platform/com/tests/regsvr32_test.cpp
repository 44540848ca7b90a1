// The system folder's Regsvr32.exe: registration and removal of a server, its exit codes,
// and the arguments it was given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/com/sysprograms.h"
#include "platform/com/tests/test_server.h"
#include "platform/kernel/path.h"
#include "platform/kernel/process.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"
#include "platform/registry/registry.h"

namespace {

std::string SystemRegsvr32() {
    char dir[MAX_PATH + 1];
    UINT n = GetSystemDirectoryA(dir, sizeof(dir));
    return std::string(dir, n) + "\\Regsvr32.exe";
}

// Runs the system folder's Regsvr32.exe with the given arguments; the exit code, or -1.
long RunRegsvr32(const std::string& arguments) {
    std::string line = "\"" + SystemRegsvr32() + "\" " + arguments;
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    DWORD code = 0;
    if (WaitForSingleObject(pi.hProcess, 20000) != WAIT_OBJECT_0) code = 0xFFFF;
    else GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return static_cast<long>(code);
}

bool ClassKeyExists(const wchar_t* sub) {
    HKEY key = nullptr;
    const std::wstring path = std::wstring(L"CLSID\\{3E0A8A10-7C1B-4D2E-9F30-112233445566}\\") + sub;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

bool ServerRegistered() { return ClassKeyExists(L"InprocServer32"); }

// The server's registration files its class under a component category through COM, as
// servers do; the program must have initialised COM for that.
bool CategoryRegistered() {
    return ClassKeyExists(L"Implemented Categories\\{3E0A8A14-7C1B-4D2E-9F30-112233445566}");
}

std::string ReadAll(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

TEST(Regsvr32, RegistersAndRemovesAServerAndReportsFailures) {
    ASSERT_TRUE(plat::EnsureSystemRegsvr32());
    ASSERT_TRUE(plat::EnsureSystemRegsvr32());  // already there
    const std::string root = std::getenv("DVDSUITE_TEST_ROOT");
    const std::string log = root + "/regsvr32.log";
    setenv("DVDSUITE_REGSVR32_LOG", log.c_str(), 1);
    // A server in a folder whose name has a space: the quoted path is one argument.
    const std::string spaced = root + "/with space";
    std::filesystem::create_directories(spaced);
    const std::string server = spaced + "/comtestserver.so";
    std::filesystem::copy_file(COM_TEST_SERVER_PATH, server, std::filesystem::copy_options::overwrite_existing);
    const std::string windowsPath = plat::PathWideToAnsi(plat::ToWindowsPath(server));
    const std::string quoted = "\"" + windowsPath + "\"";

    EXPECT_EQ(RunRegsvr32("/s " + quoted), 0);
    EXPECT_TRUE(ServerRegistered());
    EXPECT_TRUE(CategoryRegistered());
    EXPECT_EQ(RunRegsvr32("/s /u " + quoted), 0);
    EXPECT_FALSE(ServerRegistered());
    EXPECT_FALSE(CategoryRegistered());
    EXPECT_EQ(ReadAll(log), "/s\n" + windowsPath + "\n\n/s\n/u\n" + windowsPath + "\n\n");

    const std::string notAServer = root + "/notes.txt";
    std::ofstream(notAServer) << "text";
    const std::string noEntry = std::filesystem::path(COM_TEST_SERVER_PATH).parent_path().string() + "/libplat_base.so";
    struct Case {
        std::string arguments;
        long code;
    } cases[] = {
        {"/s", 1},
        {"/s /x " + quoted, 1},
        {"/s \"" + root + "/missing.so\"", 3},
        {"/s \"" + notAServer + "\"", 3},
        {"/s \"" + noEntry + "\"", 4},
    };
    for (const Case& c : cases) EXPECT_EQ(RunRegsvr32(c.arguments), c.code) << c.arguments;
    unsetenv("DVDSUITE_REGSVR32_LOG");
}

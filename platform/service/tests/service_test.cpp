#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/base/settings.h"
#include "platform/base/text.h"
#include "platform/service/service.h"

namespace {

// Polls the service until it reaches a state, for at most ten seconds.
bool WaitForState(SC_HANDLE service, DWORD state) {
    for (int i = 0; i < 200; ++i) {
        SERVICE_STATUS s;
        if (QueryServiceStatus(service, &s) && s.dwCurrentState == state) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Services, InstallStartStopDelete) {
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(scm, nullptr);
    const std::wstring binary = L"\"" + plat::Utf8ToWide(SERVICE_HELPER) + L"\" devservice";
    SC_HANDLE svc = CreateServiceW(scm, L"devservice", L"Device Service", SERVICE_ALL_ACCESS,
                                   SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                   binary.c_str(), nullptr, nullptr, L"RPCSS\0", nullptr, nullptr);
    ASSERT_NE(svc, nullptr) << GetLastError();
    EXPECT_EQ(CreateServiceW(scm, L"DEVSERVICE", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                             SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, binary.c_str(), nullptr, nullptr, nullptr,
                             nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SERVICE_EXISTS) << "names ignore case";
    SERVICE_DESCRIPTIONW description{const_cast<LPWSTR>(L"Drive access for every user")};
    EXPECT_TRUE(ChangeServiceConfig2W(svc, SERVICE_CONFIG_DESCRIPTION, &description));

    // The unit file is written into the settings root, never into a system folder.
    std::string unit = ReadFile(plat::SettingsPath("services/units/devservice.service"));
    EXPECT_NE(unit.find("ExecStart=\"" + std::string(SERVICE_HELPER) + "\" \"devservice\""), std::string::npos) << unit;
    EXPECT_NE(unit.find("WantedBy=multi-user.target"), std::string::npos);
    // Running as LocalSystem: root, confined to the optical nodes and raw I/O, with its own
    // runtime folder for its pipes and state folder as its settings root; started again
    // when it fails.
    for (const char* line : {"Restart=on-failure\n", "User=root\n", "RuntimeDirectory=devservice\n", "StateDirectory=devservice\n",
                             "\"DVDSUITE_SETTINGS_ROOT=/var/lib/devservice\"", "DeviceAllow=block-sr rw\n",
                             "DeviceAllow=char-sg rw\n", "CapabilityBoundingSet=CAP_SYS_RAWIO CAP_CHOWN\n"})
        EXPECT_NE(unit.find(line), std::string::npos) << line << "\n" << unit;

    SERVICE_STATUS status;
    ASSERT_TRUE(QueryServiceStatus(svc, &status));
    EXPECT_EQ(status.dwCurrentState, (DWORD)SERVICE_STOPPED);
    EXPECT_FALSE(ControlService(svc, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SERVICE_NOT_ACTIVE);

    ASSERT_TRUE(StartServiceW(svc, 0, nullptr)) << GetLastError();
    ASSERT_TRUE(WaitForState(svc, SERVICE_RUNNING));
    EXPECT_FALSE(StartServiceW(svc, 0, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SERVICE_ALREADY_RUNNING);
    ASSERT_TRUE(ControlService(svc, SERVICE_CONTROL_STOP, &status));
    EXPECT_TRUE(WaitForState(svc, SERVICE_STOPPED));

    EXPECT_TRUE(DeleteService(svc));
    EXPECT_TRUE(CloseServiceHandle(svc));
    EXPECT_EQ(OpenServiceW(scm, L"devservice", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_TRUE(CloseServiceHandle(scm));
    EXPECT_FALSE(CloseServiceHandle(scm));
}

TEST(Services, DeletingARunningServiceWaitsForItsStop) {
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    const std::wstring binary = plat::Utf8ToWide(SERVICE_HELPER) + L" busy";
    SC_HANDLE svc = CreateServiceW(scm, L"busy", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                   SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, binary.c_str(), nullptr, nullptr,
                                   nullptr, nullptr, nullptr);
    ASSERT_NE(svc, nullptr);
    ASSERT_TRUE(StartServiceW(svc, 0, nullptr));
    ASSERT_TRUE(WaitForState(svc, SERVICE_RUNNING));
    EXPECT_TRUE(DeleteService(svc));
    EXPECT_FALSE(DeleteService(svc));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SERVICE_MARKED_FOR_DELETE);
    EXPECT_EQ(CreateServiceW(scm, L"busy", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                             SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, binary.c_str(), nullptr, nullptr, nullptr,
                             nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SERVICE_MARKED_FOR_DELETE);
    SERVICE_STATUS status;
    ASSERT_TRUE(ControlService(svc, SERVICE_CONTROL_STOP, &status));
    ASSERT_TRUE(WaitForState(svc, SERVICE_STOPPED));
    EXPECT_EQ(OpenServiceW(scm, L"busy", SERVICE_ALL_ACCESS), nullptr) << "gone once stopped";
    CloseServiceHandle(svc);
    CloseServiceHandle(scm);
}

TEST(Services, RefusesBadNamesValuesAndHandles) {
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    for (const wchar_t* bad : {L"", L"../escape", L"a\\b", L".."}) {
        EXPECT_EQ(OpenServiceW(scm, bad, SERVICE_ALL_ACCESS), nullptr);
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_NAME);
    }
    EXPECT_EQ(CreateServiceW(scm, L"x", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                             SERVICE_DEMAND_START, 0, L"/bin/true", nullptr, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED) << "connect-only manager handle";
    SC_HANDLE all = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    EXPECT_EQ(CreateServiceW(all, L"x", L"two\nlines", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                             SERVICE_DEMAND_START, 0, L"/bin/true", nullptr, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    SERVICE_STATUS s;
    EXPECT_FALSE(QueryServiceStatus(scm, &s)) << "a manager handle is no service handle";
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_EQ(OpenSCManagerW(L"\\\\other", nullptr, SC_MANAGER_CONNECT), nullptr);
    CloseServiceHandle(scm);
    CloseServiceHandle(all);
}

TEST(Services, DispatcherOutsideAServiceRefusesHandlers) {
    EXPECT_EQ(RegisterServiceCtrlHandlerW(L"none", [](DWORD) {}), nullptr);
    SERVICE_STATUS s{};
    EXPECT_FALSE(SetServiceStatus(nullptr, &s));
    EXPECT_FALSE(StartServiceCtrlDispatcherW(nullptr));
}

}  // namespace

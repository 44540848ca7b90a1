// devservice: the device-access service program. Without a switch it runs the server:
// as the installed service when the AppID's "LocalService" value is set, otherwise in the
// foreground until SIGTERM or SIGINT. Switches (each after '-' or '/', any case):
//   L           trace to the debugger output (standard error here)
//   L:NAME      trace also to NAME in the service's own folder (the settings root: under
//               systemd its state folder), a plain file name only
//   RegServer   remove an installed service, register, run in the foreground from then on
//   Service     as RegServer, then install the service
//   UnregServer remove an installed service and unregister
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/settings.h"
#include "platform/base/text.h"
#include "platform/kernel/fileapi.h"
#include "platform/registry/registry.h"
// The service header spells the access right DELETE with its own suffix.
#undef DELETE
#include "platform/service/service.h"
#include "service/devservice/kethservicemodule.h"

namespace {

const wchar_t kAppId[] = L"{BDFE1F5F-54D8-4ac0-BE31-DAC332CA4449}";
const wchar_t kAppIdKey[] = L"AppID\\{BDFE1F5F-54D8-4ac0-BE31-DAC332CA4449}";
const wchar_t kExeKey[] = L"AppID\\devservice.EXE";
const wchar_t kEventLogKey[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\devservice";

CKethServiceModule& Module() { return CKethServiceModule::Instance(); }

std::wstring ServiceName() { return CKethServiceModule::LoadText(CKethServiceModule::kIdsServiceName); }

// Event-log texts: the journal takes the service's standard output; in the foreground they
// show on the console.
void ReportEvent(const wchar_t* text) {
    std::printf("%s: %s\n", plat::WideToUtf8(ServiceName()).c_str(), plat::WideToUtf8(text).c_str());
    std::fflush(stdout);
}

// What a message box shows elsewhere: install and removal failures go to standard error.
void ShowFailure(const char* text) {
    std::fprintf(stderr, "%s: %s\n", plat::WideToUtf8(ServiceName()).c_str(), text);
}

std::string ProgramPath() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    path[n] = 0;
    return path;
}

// ---- Registration -------------------------------------------------------------------------

bool SetString(HKEY root, const wchar_t* key, const wchar_t* name, const std::wstring& value) {
    HKEY k = nullptr;
    if (RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS) return false;
    const LONG rc = RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
    return rc == ERROR_SUCCESS;
}

bool RegisterScript() {
    const std::wstring program = plat::Utf8ToWide(ProgramPath());
    if (!SetString(HKEY_CLASSES_ROOT, kAppIdKey, nullptr, L"devservice") ||
        !SetString(HKEY_CLASSES_ROOT, kExeKey, L"AppID", kAppId) ||
        !SetString(HKEY_LOCAL_MACHINE, kEventLogKey, L"EventMessageFile", program))
        return false;
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEventLogKey, 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return false;
    const DWORD types = 7;
    const LONG rc = RegSetValueExW(k, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), 4);
    RegCloseKey(k);
    return rc == ERROR_SUCCESS;
}

void UnregisterScript() {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kAppIdKey);
    RegDeleteKeyW(HKEY_CLASSES_ROOT, kAppIdKey);
    RegDeleteKeyW(HKEY_CLASSES_ROOT, kExeKey);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kEventLogKey);
}

void SetLocalService(bool on) {
    if (on) {
        SetString(HKEY_CLASSES_ROOT, kAppIdKey, L"LocalService", ServiceName());
        return;
    }
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kAppIdKey, 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return;
    RegDeleteValueW(k, L"LocalService");
    RegCloseKey(k);
}

bool HasLocalService() {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kAppIdKey, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    const bool has = RegQueryValueExW(k, L"LocalService", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(k);
    return has;
}

// ---- Install and removal ------------------------------------------------------------------

bool ServiceExists() {
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!scm) return false;
    SC_HANDLE svc = OpenServiceW(scm, ServiceName().c_str(), SERVICE_QUERY_CONFIG);
    if (svc) CloseServiceHandle(svc);
    CloseServiceHandle(scm);
    return svc != nullptr;
}

bool RemoveService() {
    if (!ServiceExists()) return true;
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!scm) {
        ShowFailure("Could not open Service Manager");
        return false;
    }
    SC_HANDLE svc = OpenServiceW(scm, ServiceName().c_str(), SERVICE_STOP | DELETE);
    if (!svc) {
        CloseServiceHandle(scm);
        ShowFailure("Could not open service");
        return false;
    }
    SERVICE_STATUS status = {};
    if (!ControlService(svc, SERVICE_CONTROL_STOP, &status)) {
        const DWORD error = GetLastError();
        if (error != ERROR_SERVICE_NOT_ACTIVE && error != ERROR_SERVICE_CANNOT_ACCEPT_CTRL)
            ShowFailure("Could not stop service");
    }
    const bool deleted = DeleteService(svc);
    CloseServiceHandle(svc);
    CloseServiceHandle(scm);
    if (!deleted) ShowFailure("Could not delete service");
    return deleted;
}

// Waits (26 looks, 200 ms apart) until a removed service is gone.
bool WaitServiceGone() {
    for (int look = 0; look < 26; ++look) {
        if (!ServiceExists()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

bool InstallService() {
    if (ServiceExists()) return true;
    const std::string path = ProgramPath();
    if (path.empty() || path.size() > 259) return false;
    const std::wstring quoted = L"\"" + plat::Utf8ToWide(path) + L"\"";
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!scm) {
        ShowFailure("Could not open Service Manager");
        return false;
    }
    const std::wstring display = CKethServiceModule::LoadText(CKethServiceModule::kIdsDisplayName);
    const char* lang = std::setlocale(LC_CTYPE, nullptr);
    const bool japanese = lang && std::strncmp(lang, "ja", 2) == 0;
    std::wstring description = CKethServiceModule::LoadText(
        japanese ? CKethServiceModule::kIdsDescriptionJapanese : CKethServiceModule::kIdsDescription);
    SC_HANDLE svc = CreateServiceW(scm, ServiceName().c_str(), display.c_str(), SERVICE_ALL_ACCESS,
                                   SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                   quoted.c_str(), nullptr, nullptr, L"RPCSS\0", nullptr, nullptr);
    if (!svc) {
        CloseServiceHandle(scm);
        ShowFailure("Could not start service");
        return false;
    }
    SERVICE_DESCRIPTIONW text{description.data()};
    ChangeServiceConfig2W(svc, SERVICE_CONFIG_DESCRIPTION, &text);
    CloseServiceHandle(svc);
    CloseServiceHandle(scm);
    return true;
}

// ---- Switches -----------------------------------------------------------------------------

bool IsSwitch(const std::string& arg, const char* name) {
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) return false;
    return ::strcasecmp(arg.c_str() + 1, name) == 0;
}

// "L" and "L:NAME" from one argument (the rest of the line for the program's own command
// line). Returns true when the argument was a trace switch.
bool TraceSwitch(const std::string& arg, const std::string& restOfLine) {
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/') || (arg[1] != 'L' && arg[1] != 'l')) return false;
    if (arg.size() == 2) {
        Module().Trace().Configure(true, "");
        return true;
    }
    if (arg[2] != ':') return false;
    std::string name = restOfLine.substr(restOfLine.find(':') + 1);
    if (name.size() > 255) name.resize(255);
    if (!name.empty() && name[0] == '"') name = name.size() >= 2 ? name.substr(1, name.size() - 2) : std::string();
    // The service runs as root: its trace goes into its own folder, never into a temporary
    // folder where another user could have put a link under that name, and a name that
    // would lead out of the folder names no file (the trace then goes to standard error
    // only). The file itself is opened without following links (CTraceLog).
    std::string file;
    if (name.find_first_of("/\\") != std::string::npos || name == "." || name == "..") {
        ShowFailure("the trace file must be a plain file name: tracing to standard error only");
    } else if (!name.empty()) {
        file = plat::SettingsPath(name);
    }
    Module().Trace().Configure(true, file);
    return true;
}

// ---- Running ------------------------------------------------------------------------------

SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
SERVICE_STATUS g_status = {SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, SERVICE_ACCEPT_STOP, 0, 0, 0, 0};
HANDLE g_stopEvent = nullptr;

void Report(DWORD state) {
    g_status.dwCurrentState = state;
    if (g_statusHandle) SetServiceStatus(g_statusHandle, &g_status);
}

void WINAPI_Handler(DWORD control) {
    switch (control) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
            Report(SERVICE_STOP_PENDING);
            Module().StopServer();
            SetEvent(g_stopEvent);
            break;
        case SERVICE_CONTROL_INTERROGATE:
            Report(g_status.dwCurrentState);
            break;
        default:
            ReportEvent(L"Bad service request");
    }
}

void ServiceMain(DWORD argc, LPWSTR* argv) {
    for (DWORD i = 1; i < argc; ++i) {
        const std::string arg = plat::WideToUtf8(argv[i]);
        TraceSwitch(arg, arg);
    }
    g_statusHandle = RegisterServiceCtrlHandlerW(ServiceName().c_str(), WINAPI_Handler);
    if (!g_statusHandle) {
        ReportEvent(L"Handler not installed");
        return;
    }
    Report(SERVICE_START_PENDING);
    g_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (Module().StartServer()) {
        ReportEvent(L"Service started");
        Report(SERVICE_RUNNING);
        WaitForSingleObject(g_stopEvent, INFINITE);
    }
    Module().StopServer();
    Report(SERVICE_STOPPED);
    ReportEvent(L"Service stopped");
}

// The foreground run: until SIGTERM or SIGINT, then a clean stop.
int RunForeground() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before the workers start: they inherit it
    if (!Module().StartServer()) {
        ShowFailure("the server could not start");
        return 1;
    }
    ReportEvent(L"Service started");
    int signal = 0;
    sigwait(&signals, &signal);
    Module().StopServer();
    ReportEvent(L"Service stopped");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // Requests and replies of up to 16 MiB pass through the service, copied on their way
    // (the pipe keeps its own copy of what it writes). Blocks that large are mapped apart
    // and go back to the system when freed; the allocator would otherwise raise this
    // threshold after the first of them and keep later ones in the heap of each thread
    // that freed them, where they stay resident while the sessions sit idle.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    std::vector<std::string> args(argv + 1, argv + argc);
    // The trace switches first, so that "L" traces the other switches' work.
    for (size_t i = 0; i < args.size(); ++i) {
        std::string rest = args[i];
        for (size_t j = i + 1; j < args.size(); ++j) rest += " " + args[j];
        TraceSwitch(args[i], rest);
    }
    for (const auto& arg : args) {
        if (IsSwitch(arg, "RegServer") || IsSwitch(arg, "Service")) {
            const bool install = IsSwitch(arg, "Service");
            if (!RemoveService() || !WaitServiceGone()) return 1;
            if (!RegisterScript()) {
                ShowFailure("Could not register");
                return 1;
            }
            SetLocalService(false);
            if (!install) return 0;
            SetLocalService(true);
            return InstallService() ? 0 : 1;
        }
        if (IsSwitch(arg, "UnregServer")) {
            if (!RemoveService()) return 1;
            SetLocalService(false);
            UnregisterScript();
            return 0;
        }
    }
    if (HasLocalService()) {
        const std::wstring name = ServiceName();
        SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(name.c_str()), ServiceMain}, {nullptr, nullptr}};
        return StartServiceCtrlDispatcherW(table) ? 0 : 1;
    }
    return RunForeground();
}

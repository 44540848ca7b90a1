#include "platform/service/service.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/base/codepage.h"
#include "platform/base/errors.h"
#include "platform/base/settings.h"
#include "platform/base/text.h"
#include "platform/kernel/path.h"
#include "platform/kernel/process.h"

namespace fs = std::filesystem;

// Windows' ERROR_INVALID_SERVICE_CONTROL.
constexpr DWORD kErrorInvalidServiceControl = 1052;

namespace {

// ---- Names, records and status files ------------------------------------------------------

bool ValidName(const std::wstring& name) {
    if (name.empty() || name.size() > 256) return false;
    for (wchar_t c : name)
        if (c < 0x20 || c == L'/' || c == L'\\' || c == 0x7F) return false;
    return name != L"." && name != L"..";
}

// Service names compare without regard to ASCII case; files use the lower-case form.
std::string FileKey(const std::wstring& name) {
    std::wstring lower = name;
    for (auto& c : lower)
        if (c >= L'A' && c <= L'Z') c += 32;
    return plat::WideToUtf8(lower);
}

std::string ServicesFolder() {
    std::string folder = plat::SettingsPath("services");
    std::error_code ec;
    fs::create_directories(folder, ec);
    return folder;
}

std::string RecordPath(const std::wstring& name) { return ServicesFolder() + "/" + FileKey(name) + ".ini"; }
std::string StatusPath(const std::wstring& name) { return ServicesFolder() + "/" + FileKey(name) + ".status"; }

std::string UnitFolder() {
    std::ifstream config(ServicesFolder() + "/config.ini");
    std::string line;
    bool inUnits = false;
    while (std::getline(config, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "[Units]") {
            inUnits = true;
        } else if (!line.empty() && line[0] == '[') {
            inUnits = false;
        } else if (inUnits && line.rfind("Folder=", 0) == 0 && line.size() > 7 && line[7] == '/') {
            return line.substr(7);
        }
    }
    return ServicesFolder() + "/units";
}

bool WriteAtomically(const std::string& path, const std::string& text) {
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << text;
        out.flush();
        if (!out) return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

using Record = std::map<std::string, std::string>;

bool ReadRecord(const std::string& path, Record& record) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    record.clear();
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) record[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return true;
}

std::string FormatRecord(const Record& record) {
    std::string text;
    for (const auto& [k, v] : record) text += k + "=" + v + "\n";
    return text;
}

// A value must stay on its line.
bool SafeValue(const std::wstring& value) {
    for (wchar_t c : value)
        if (c == L'\n' || c == L'\r' || c == 0) return false;
    return true;
}

bool ProcessAlive(int pid) {
    if (pid <= 0) return false;
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content;
    std::getline(stat, content);
    size_t close = content.rfind(')');
    if (close == std::string::npos || close + 2 >= content.size()) return true;
    return content[close + 2] != 'Z';
}

SERVICE_STATUS ReadStatus(const std::wstring& name, int* pidOut = nullptr) {
    SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};
    Record r;
    int pid = 0;
    if (ReadRecord(StatusPath(name), r)) {
        pid = std::atoi(r["pid"].c_str());
        status.dwCurrentState = static_cast<DWORD>(std::strtoul(r["state"].c_str(), nullptr, 10));
        status.dwControlsAccepted = static_cast<DWORD>(std::strtoul(r["accepted"].c_str(), nullptr, 10));
        status.dwWin32ExitCode = static_cast<DWORD>(std::strtoul(r["exit"].c_str(), nullptr, 10));
        if (status.dwCurrentState != SERVICE_STOPPED && !ProcessAlive(pid)) {
            status.dwCurrentState = SERVICE_STOPPED;
            status.dwControlsAccepted = 0;
        }
        if (status.dwCurrentState < SERVICE_STOPPED || status.dwCurrentState > SERVICE_PAUSED)
            status.dwCurrentState = SERVICE_STOPPED;
    }
    if (pidOut) *pidOut = pid;
    return status;
}

void WriteStatus(const std::wstring& name, const SERVICE_STATUS& status, int pid) {
    std::ostringstream text;
    text << "state=" << status.dwCurrentState << "\npid=" << pid << "\naccepted=" << status.dwControlsAccepted
         << "\nexit=" << status.dwWin32ExitCode << "\n";
    WriteAtomically(StatusPath(name), text.str());
}

// ---- The service side ---------------------------------------------------------------------

struct ServiceSide {
    std::mutex lock;
    std::wstring name;
    LPHANDLER_FUNCTION handler = nullptr;
    LPHANDLER_FUNCTION_EX handlerEx = nullptr;
    LPVOID context = nullptr;
    SERVICE_STATUS status{};
    int stopPipe[2] = {-1, -1};
    std::atomic<bool> running{false};
};

ServiceSide& Side() {
    static ServiceSide* side = new ServiceSide;
    return *side;
}

void OnStopSignal(int) {
    auto& s = Side();
    if (s.stopPipe[1] >= 0) {
        char b = 1;
        [[maybe_unused]] ssize_t n = ::write(s.stopPipe[1], &b, 1);
    }
}

SERVICE_STATUS_HANDLE TheStatusHandle() { return reinterpret_cast<SERVICE_STATUS_HANDLE>(&Side()); }

void DeliverControl(DWORD control) {
    auto& s = Side();
    LPHANDLER_FUNCTION handler;
    LPHANDLER_FUNCTION_EX handlerEx;
    LPVOID context;
    {
        std::lock_guard<std::mutex> g(s.lock);
        handler = s.handler;
        handlerEx = s.handlerEx;
        context = s.context;
    }
    if (handlerEx)
        handlerEx(control, 0, nullptr, context);
    else if (handler)
        handler(control);
}

// ---- The control manager's handles --------------------------------------------------------

struct ScHandle {
    bool manager;
    std::wstring name;
    DWORD access;
};

std::mutex g_handleLock;
std::set<ScHandle*> g_handles;

SC_HANDLE NewHandle(bool manager, const std::wstring& name, DWORD access) {
    auto* h = new ScHandle{manager, name, access};
    std::lock_guard<std::mutex> g(g_handleLock);
    g_handles.insert(h);
    return reinterpret_cast<SC_HANDLE>(h);
}

ScHandle* Lookup(SC_HANDLE handle, bool manager) {
    auto* h = reinterpret_cast<ScHandle*>(handle);
    std::lock_guard<std::mutex> g(g_handleLock);
    if (!h || !g_handles.count(h) || h->manager != manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return h;
}

bool Allowed(const ScHandle* h, DWORD needed) {
    if ((h->access & needed) == needed) return true;
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

std::wstring Widen(LPCSTR text) { return text ? plat::AnsiToWide(text) : std::wstring(); }

// systemd quoting: every argument in double quotes with \ and " escaped.
std::string UnitCommand(const std::vector<std::string>& argv) {
    std::string out;
    for (const auto& a : argv) {
        if (!out.empty()) out += ' ';
        out += '"';
        for (char c : a) {
            if (c == '"' || c == '\\') out += '\\';
            if (c == '%') out += '%';
            out += c;
        }
        out += '"';
    }
    return out;
}

std::vector<std::string> SplitBinaryPath(const std::wstring& binaryPath) {
    std::vector<std::string> argv;
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(binaryPath.c_str(), &count);
    if (!args) return argv;
    for (int i = 0; i < count; ++i) {
        std::wstring a = args[i];
        if (i == 0 && (a.find(L'\\') != std::wstring::npos || (a.size() > 1 && a[1] == L':'))) {
            std::string native = plat::ToNativePath(std::wstring_view(a));
            argv.push_back(native.empty() ? plat::WideToUtf8(a) : native);
        } else {
            argv.push_back(plat::WideToUtf8(a));
        }
    }
    std::free(args);
    return argv;
}

bool WriteUnitFile(const std::wstring& name, const Record& record) {
    std::error_code ec;
    const std::string folder = UnitFolder();
    fs::create_directories(folder, ec);
    std::vector<std::string> argv = SplitBinaryPath(plat::Utf8ToWide(record.at("BinaryPath")));
    if (argv.empty()) return false;
    // A service that fails (ends by a signal or with an error) is started again: clients
    // would otherwise be refused until someone restarts it by hand.
    std::string text = "[Unit]\nDescription=" + record.at("DisplayName") + "\n\n[Service]\nType=simple\nExecStart=" +
                       UnitCommand(argv) + "\nRestart=on-failure\nRestartSec=1\n";
    if (record.at("StartName") == "LocalSystem") {
        // A system service: it runs as root with its own runtime folder (where it puts its
        // pipes) and state folder (its settings root), may reach only the optical drives'
        // nodes, and keeps only raw I/O and the right to hand its sockets to a group.
        const std::string key = FileKey(name);
        text += "User=root\nRuntimeDirectory=" + key + "\nRuntimeDirectoryMode=0755\nStateDirectory=" + key +
                "\nEnvironment=\"DVDSUITE_SETTINGS_ROOT=/var/lib/" + key + "\" \"DVDSUITE_SYSTEM_PIPE_DIR=/run/" + key +
                "\"\nDeviceAllow=block-sr rw\nDeviceAllow=char-sg rw\nCapabilityBoundingSet=CAP_SYS_RAWIO CAP_CHOWN\n";
    }
    if (record.at("Start") == std::to_string(SERVICE_AUTO_START)) text += "\n[Install]\nWantedBy=multi-user.target\n";
    return WriteAtomically(folder + "/" + FileKey(name) + ".service", text);
}

void RemoveService(const std::wstring& name) {
    std::remove(RecordPath(name).c_str());
    std::remove(StatusPath(name).c_str());
    std::remove((UnitFolder() + "/" + FileKey(name) + ".service").c_str());
}

}  // namespace

namespace plat {
void RequestServiceStop() { OnStopSignal(0); }
}  // namespace plat

// ---- Service side -------------------------------------------------------------------------

BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* table) {
    if (!table || !table[0].lpServiceName || !table[0].lpServiceProc) return plat::Fail(ERROR_INVALID_PARAMETER);
    auto& s = Side();
    if (s.running.exchange(true)) return plat::Fail(ERROR_SERVICE_ALREADY_RUNNING);
    std::wstring name = table[0].lpServiceName;
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.name = name;
        s.handler = nullptr;
        s.handlerEx = nullptr;
        s.status = SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 0};
    }
    if (::pipe2(s.stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        s.running = false;
        return plat::FailFromErrno();
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction oldTerm {}, oldInt {};
    sigaction(SIGTERM, &action, &oldTerm);
    sigaction(SIGINT, &action, &oldInt);

    std::atomic<bool> finished{false};
    LPSERVICE_MAIN_FUNCTIONW main = table[0].lpServiceProc;
    std::thread worker([&finished, main, name]() {
        std::wstring arg0 = name;
        LPWSTR argv[1] = {arg0.data()};
        main(1, argv);
        finished = true;
    });

    bool stopAsked = false;
    int waitedAfterStop = 0;
    BOOL result = TRUE;
    while (!finished) {
        pollfd p{s.stopPipe[0], POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buffer[16];
            while (::read(s.stopPipe[0], buffer, sizeof buffer) > 0) {
            }
            if (!stopAsked) {
                stopAsked = true;
                DeliverControl(SERVICE_CONTROL_STOP);
            }
        }
        // A service that ignores the stop for 30 seconds is left behind.
        if (stopAsked && ++waitedAfterStop > 300) {
            result = plat::Fail(ERROR_SERVICE_REQUEST_TIMEOUT);
            break;
        }
    }
    if (finished)
        worker.join();
    else
        worker.detach();
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    ::close(s.stopPipe[0]);
    ::close(s.stopPipe[1]);
    s.stopPipe[0] = s.stopPipe[1] = -1;
    s.running = false;
    return result;
}

BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* table) {
    if (!table || !table[0].lpServiceName || !table[0].lpServiceProc) return plat::Fail(ERROR_INVALID_PARAMETER);
    static LPSERVICE_MAIN_FUNCTIONA narrowMain;
    narrowMain = table[0].lpServiceProc;
    static std::wstring wideName;
    wideName = Widen(table[0].lpServiceName);
    SERVICE_TABLE_ENTRYW wide[2] = {{wideName.data(),
                                     [](DWORD argc, LPWSTR* argv) {
                                         std::vector<std::string> keep;
                                         std::vector<LPSTR> args;
                                         for (DWORD i = 0; i < argc; ++i) keep.push_back(plat::WideToAnsi(argv[i]));
                                         for (auto& k : keep) args.push_back(k.data());
                                         narrowMain(argc, args.data());
                                     }},
                                    {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(wide);
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(LPCWSTR name, LPHANDLER_FUNCTION_EX handler, LPVOID context) {
    auto& s = Side();
    std::lock_guard<std::mutex> g(s.lock);
    if (!handler || !name || !s.running || name != s.name) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    s.handlerEx = handler;
    s.handler = nullptr;
    s.context = context;
    return TheStatusHandle();
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerW(LPCWSTR name, LPHANDLER_FUNCTION handler) {
    auto& s = Side();
    std::lock_guard<std::mutex> g(s.lock);
    if (!handler || !name || !s.running || name != s.name) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    s.handler = handler;
    s.handlerEx = nullptr;
    return TheStatusHandle();
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(LPCSTR name, LPHANDLER_FUNCTION handler) {
    std::wstring w = Widen(name);
    return RegisterServiceCtrlHandlerW(name ? w.c_str() : nullptr, handler);
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExA(LPCSTR name, LPHANDLER_FUNCTION_EX handler, LPVOID context) {
    std::wstring w = Widen(name);
    return RegisterServiceCtrlHandlerExW(name ? w.c_str() : nullptr, handler, context);
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status) {
    auto& s = Side();
    if (handle != TheStatusHandle() || !s.running) return plat::Fail(ERROR_INVALID_HANDLE);
    if (!status || status->dwCurrentState < SERVICE_STOPPED || status->dwCurrentState > SERVICE_PAUSED)
        return plat::Fail(ERROR_INVALID_DATA);
    std::wstring name;
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.status = *status;
        name = s.name;
    }
    WriteStatus(name, *status, static_cast<int>(::getpid()));
    return TRUE;
}

// ---- Control manager ----------------------------------------------------------------------

SC_HANDLE OpenSCManagerW(LPCWSTR machine, LPCWSTR, DWORD access) {
    if (machine && *machine) {
        SetLastError(ERROR_ACCESS_DENIED);  // remote machines are not reachable
        return nullptr;
    }
    return NewHandle(true, L"", access);
}

SC_HANDLE OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD access) {
    std::wstring m = Widen(machine), d = Widen(database);
    return OpenSCManagerW(machine ? m.c_str() : nullptr, database ? d.c_str() : nullptr, access);
}

SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR name, LPCWSTR displayName, DWORD access, DWORD serviceType,
                         DWORD startType, DWORD errorControl, LPCWSTR binaryPath, LPCWSTR loadOrderGroup,
                         LPDWORD tagId, LPCWSTR dependencies, LPCWSTR startName, LPCWSTR password) {
    (void)loadOrderGroup, (void)password;
    ScHandle* m = Lookup(manager, true);
    if (!m) return nullptr;
    if (!Allowed(m, SC_MANAGER_CREATE_SERVICE)) return nullptr;
    if (!name || !ValidName(name)) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    if (!binaryPath || !*binaryPath || !SafeValue(binaryPath) || (displayName && !SafeValue(displayName)) ||
        (startName && !SafeValue(startName)) || startType > SERVICE_DISABLED) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Record existing;
    if (ReadRecord(RecordPath(name), existing)) {
        SetLastError(existing["Deleted"] == "1" ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS);
        return nullptr;
    }
    Record r;
    r["Name"] = plat::WideToUtf8(name);
    r["DisplayName"] = plat::WideToUtf8(displayName ? displayName : name);
    r["BinaryPath"] = plat::WideToUtf8(binaryPath);
    r["Type"] = std::to_string(serviceType);
    r["Start"] = std::to_string(startType);
    r["ErrorControl"] = std::to_string(errorControl);
    r["StartName"] = plat::WideToUtf8(startName ? startName : L"LocalSystem");
    std::wstring deps;
    for (LPCWSTR d = dependencies; d && *d; d += std::wcslen(d) + 1) deps += (deps.empty() ? L"" : L",") + std::wstring(d);
    r["Dependencies"] = plat::WideToUtf8(deps);
    r["Description"] = "";
    r["Deleted"] = "0";
    if (!WriteUnitFile(name, r) || !WriteAtomically(RecordPath(name), FormatRecord(r))) {
        SetLastError(ERROR_CANNOT_MAKE);
        return nullptr;
    }
    if (tagId) *tagId = 0;
    return NewHandle(false, name, access);
}

SC_HANDLE CreateServiceA(SC_HANDLE manager, LPCSTR name, LPCSTR displayName, DWORD access, DWORD serviceType,
                         DWORD startType, DWORD errorControl, LPCSTR binaryPath, LPCSTR loadOrderGroup,
                         LPDWORD tagId, LPCSTR dependencies, LPCSTR startName, LPCSTR password) {
    std::wstring n = Widen(name), d = Widen(displayName), b = Widen(binaryPath), s = Widen(startName);
    std::wstring deps;
    for (LPCSTR p = dependencies; p && *p; p += std::strlen(p) + 1) deps += Widen(p) + L'\0';
    deps += L'\0';
    (void)loadOrderGroup, (void)password;
    return CreateServiceW(manager, name ? n.c_str() : nullptr, displayName ? d.c_str() : nullptr, access,
                          serviceType, startType, errorControl, binaryPath ? b.c_str() : nullptr, nullptr, tagId,
                          dependencies ? deps.c_str() : nullptr, startName ? s.c_str() : nullptr, nullptr);
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR name, DWORD access) {
    if (!Lookup(manager, true)) return nullptr;
    if (!name || !ValidName(name)) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    Record r;
    if (!ReadRecord(RecordPath(name), r)) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    if (r["Deleted"] == "1" && ReadStatus(name).dwCurrentState == SERVICE_STOPPED) {
        RemoveService(name);  // marked for deletion and no longer running: gone now
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    return NewHandle(false, name, access);
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access) {
    std::wstring n = Widen(name);
    return OpenServiceW(manager, name ? n.c_str() : nullptr, access);
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
    auto* h = reinterpret_cast<ScHandle*>(handle);
    std::lock_guard<std::mutex> g(g_handleLock);
    if (!h || !g_handles.erase(h)) return plat::Fail(ERROR_INVALID_HANDLE);
    delete h;
    return TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status) {
    ScHandle* h = Lookup(service, false);
    if (!h) return FALSE;
    if (!status) return plat::Fail(ERROR_INVALID_PARAMETER);
    if (!Allowed(h, SERVICE_QUERY_STATUS)) return FALSE;
    *status = ReadStatus(h->name);
    return TRUE;
}

BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
    ScHandle* h = Lookup(service, false);
    if (!h) return FALSE;
    if (!status) return plat::Fail(ERROR_INVALID_PARAMETER);
    int pid = 0;
    SERVICE_STATUS current = ReadStatus(h->name, &pid);
    *status = current;
    if (control == SERVICE_CONTROL_INTERROGATE) {
        if (!Allowed(h, SERVICE_INTERROGATE)) return FALSE;
        return current.dwCurrentState == SERVICE_STOPPED ? plat::Fail(ERROR_SERVICE_NOT_ACTIVE) : TRUE;
    }
    if (control != SERVICE_CONTROL_STOP) return plat::Fail(kErrorInvalidServiceControl);
    if (!Allowed(h, SERVICE_STOP)) return FALSE;
    if (current.dwCurrentState == SERVICE_STOPPED) return plat::Fail(ERROR_SERVICE_NOT_ACTIVE);
    if (current.dwCurrentState == SERVICE_STOP_PENDING) return plat::Fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    if (::kill(pid, SIGTERM) != 0) return plat::FailFromErrno();
    status->dwCurrentState = SERVICE_STOP_PENDING;
    return TRUE;
}

BOOL StartServiceW(SC_HANDLE service, DWORD argc, LPCWSTR* argv) {
    (void)argc, (void)argv;
    ScHandle* h = Lookup(service, false);
    if (!h) return FALSE;
    if (!Allowed(h, SERVICE_START)) return FALSE;
    Record r;
    if (!ReadRecord(RecordPath(h->name), r)) return plat::Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    if (r["Deleted"] == "1") return plat::Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    if (r["Start"] == std::to_string(SERVICE_DISABLED)) return plat::Fail(ERROR_SERVICE_DISABLED);
    if (ReadStatus(h->name).dwCurrentState != SERVICE_STOPPED) return plat::Fail(ERROR_SERVICE_ALREADY_RUNNING);
    std::vector<std::string> args = SplitBinaryPath(plat::Utf8ToWide(r["BinaryPath"]));
    if (args.empty()) return plat::Fail(ERROR_BAD_PATHNAME);

    // The service runs detached: a grandchild in a session of its own, never a zombie of ours.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return plat::FailFromErrno();
    pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return plat::FailFromErrno();
    }
    if (child == 0) {
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild == 0) {
            std::vector<char*> v;
            for (auto& a : args) v.push_back(a.data());
            v.push_back(nullptr);
            ::execv(v[0], v.data());
            ::_exit(127);
        }
        [[maybe_unused]] ssize_t n = ::write(report[1], &grandchild, sizeof grandchild);
        ::_exit(0);
    }
    ::close(report[1]);
    pid_t pid = -1;
    [[maybe_unused]] ssize_t n = ::read(report[0], &pid, sizeof pid);
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    if (pid <= 0) return plat::Fail(ERROR_SERVICE_NO_THREAD);
    SERVICE_STATUS pending{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 0};
    WriteStatus(h->name, pending, pid);
    return TRUE;
}

BOOL StartServiceA(SC_HANDLE service, DWORD argc, LPCSTR* argv) {
    (void)argc, (void)argv;
    return StartServiceW(service, 0, nullptr);
}

BOOL DeleteService(SC_HANDLE service) {
    ScHandle* h = Lookup(service, false);
    if (!h) return FALSE;
    if (!Allowed(h, DELETE)) return FALSE;
    Record r;
    if (!ReadRecord(RecordPath(h->name), r)) return plat::Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    if (r["Deleted"] == "1") return plat::Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    if (ReadStatus(h->name).dwCurrentState == SERVICE_STOPPED) {
        RemoveService(h->name);
        return TRUE;
    }
    r["Deleted"] = "1";  // removed once the running service has stopped
    return WriteAtomically(RecordPath(h->name), FormatRecord(r)) ? TRUE : plat::Fail(ERROR_CANTWRITE);
}

BOOL ChangeServiceConfig2W(SC_HANDLE service, DWORD infoLevel, LPVOID info) {
    ScHandle* h = Lookup(service, false);
    if (!h) return FALSE;
    if (!Allowed(h, SERVICE_CHANGE_CONFIG)) return FALSE;
    if (infoLevel != SERVICE_CONFIG_DESCRIPTION || !info) return plat::Fail(ERROR_INVALID_PARAMETER);
    auto* d = static_cast<SERVICE_DESCRIPTIONW*>(info);
    std::wstring text = d->lpDescription ? d->lpDescription : L"";
    if (!SafeValue(text)) return plat::Fail(ERROR_INVALID_PARAMETER);
    Record r;
    if (!ReadRecord(RecordPath(h->name), r)) return plat::Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    r["Description"] = plat::WideToUtf8(text);
    return WriteAtomically(RecordPath(h->name), FormatRecord(r)) ? TRUE : plat::Fail(ERROR_CANTWRITE);
}

BOOL ChangeServiceConfig2A(SC_HANDLE service, DWORD infoLevel, LPVOID info) {
    if (infoLevel != SERVICE_CONFIG_DESCRIPTION || !info) return plat::Fail(ERROR_INVALID_PARAMETER);
    std::wstring text = Widen(static_cast<SERVICE_DESCRIPTIONA*>(info)->lpDescription);
    SERVICE_DESCRIPTIONW wide{text.data()};
    return ChangeServiceConfig2W(service, infoLevel, &wide);
}

BOOL ChangeServiceConfigW(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                          LPCWSTR binaryPath, LPCWSTR, LPDWORD tagId, LPCWSTR, LPCWSTR startName, LPCWSTR,
                          LPCWSTR displayName) {
    ScHandle* h = Lookup(service, false);
    if (!h) return FALSE;
    if (!Allowed(h, SERVICE_CHANGE_CONFIG)) return FALSE;
    Record r;
    if (!ReadRecord(RecordPath(h->name), r)) return plat::Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    if ((binaryPath && !SafeValue(binaryPath)) || (displayName && !SafeValue(displayName)) ||
        (startName && !SafeValue(startName)) || (startType != SERVICE_NO_CHANGE && startType > SERVICE_DISABLED))
        return plat::Fail(ERROR_INVALID_PARAMETER);
    if (serviceType != SERVICE_NO_CHANGE) r["Type"] = std::to_string(serviceType);
    if (startType != SERVICE_NO_CHANGE) r["Start"] = std::to_string(startType);
    if (errorControl != SERVICE_NO_CHANGE) r["ErrorControl"] = std::to_string(errorControl);
    if (binaryPath) r["BinaryPath"] = plat::WideToUtf8(binaryPath);
    if (displayName) r["DisplayName"] = plat::WideToUtf8(displayName);
    if (startName) r["StartName"] = plat::WideToUtf8(startName);
    if (tagId) *tagId = 0;
    if (!WriteUnitFile(h->name, r) || !WriteAtomically(RecordPath(h->name), FormatRecord(r)))
        return plat::Fail(ERROR_CANTWRITE);
    return TRUE;
}

BOOL QueryServiceConfigW(SC_HANDLE service, QUERY_SERVICE_CONFIGW* config, DWORD size, LPDWORD needed) {
    ScHandle* h = Lookup(service, false);
    if (!h) return FALSE;
    if (!needed) return plat::Fail(ERROR_INVALID_PARAMETER);
    if (!Allowed(h, SERVICE_QUERY_CONFIG)) return FALSE;
    Record r;
    if (!ReadRecord(RecordPath(h->name), r)) return plat::Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    const std::wstring strings[] = {plat::Utf8ToWide(r["BinaryPath"]), L"", plat::Utf8ToWide(r["Dependencies"]),
                                    plat::Utf8ToWide(r["StartName"]), plat::Utf8ToWide(r["DisplayName"])};
    size_t total = sizeof(QUERY_SERVICE_CONFIGW);
    for (const auto& s : strings) total += (s.size() + 2) * sizeof(wchar_t);
    *needed = static_cast<DWORD>(total);
    if (!config || size < total) return plat::Fail(ERROR_INSUFFICIENT_BUFFER);
    auto* cursor = reinterpret_cast<wchar_t*>(config + 1);
    LPWSTR out[5];
    for (int i = 0; i < 5; ++i) {
        out[i] = cursor;
        std::wmemcpy(cursor, strings[i].c_str(), strings[i].size());
        cursor += strings[i].size();
        *cursor++ = 0;
        *cursor++ = 0;  // a double terminator keeps the dependency list well formed
    }
    config->dwServiceType = static_cast<DWORD>(std::strtoul(r["Type"].c_str(), nullptr, 10));
    config->dwStartType = static_cast<DWORD>(std::strtoul(r["Start"].c_str(), nullptr, 10));
    config->dwErrorControl = static_cast<DWORD>(std::strtoul(r["ErrorControl"].c_str(), nullptr, 10));
    config->lpBinaryPathName = out[0];
    config->lpLoadOrderGroup = out[1];
    config->dwTagId = 0;
    config->lpDependencies = out[2];
    config->lpServiceStartName = out[3];
    config->lpDisplayName = out[4];
    return TRUE;
}

// setupassist: small operations the installer calls while it installs or removes the suite:
// the outside device library's service key, the local-group test, closing the suite's
// running programs, starting a further set-up program, the current folder and whether the
// device-access service answers.
#include <string>

#include "drivers/core/utility.h"
#include "platform/base/codepage.h"
#include "platform/gui/user/winuser.h"
#include "platform/kernel/module.h"
#include "platform/kernel/path.h"
#include "platform/kernel/process.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"
#include "platform/registry/registry.h"
#include "service/qksvcctrl.h"

namespace {

void DefaultSleep(DWORD milliseconds) { Sleep(milliseconds); }

// The pause between looks for a closing window; tests replace it to run without waiting.
void (*g_sleep)(DWORD) = DefaultSleep;

void SelfMarker() {}

bool SetDword(HKEY key, const char* name, DWORD value) {
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)) ==
           ERROR_SUCCESS;
}

}  // namespace

int WEP(int) { return 1; }

// Registers the outside device library's kernel service. Nothing loads such a filter here;
// the values are written for the installer's sake only.
int Windows2kReg() {
    // The services key is always there on a set-up machine; a fresh settings root may lack it.
    HKEY services = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services", 0, nullptr, 0,
                        KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, nullptr, &services, nullptr) != ERROR_SUCCESS)
        return 0;
    HKEY key = nullptr;
    if (RegCreateKeyExA(services, "cdrvlvsd", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        RegCloseKey(services);
        return 0;
    }
    const char group[] = "Filter";
    bool ok = SetDword(key, "ErrorControl", 0) &&
              RegSetValueExA(key, "Group", 0, REG_SZ, reinterpret_cast<const BYTE*>(group), sizeof(group)) ==
                  ERROR_SUCCESS &&
              SetDword(key, "Start", 1) && SetDword(key, "Tag", 6) && SetDword(key, "Type", 1);
    RegCloseKey(key);
    RegCloseKey(services);
    return ok ? 1 : 0;
}

// 1 when the current user is a direct member of the local group of exactly this name.
int IsAdministrator(LPCSTR groupName) {
    if (!groupName) return 0;
    // Windows 9x has no local groups.
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!GetVersionExA(&version) || version.dwPlatformId != VER_PLATFORM_WIN32_NT) return 0;
    HMODULE netapi = LoadLibraryA("NETAPI32.DLL");
    if (!netapi) return 0;
    typedef NET_API_STATUS (*FreeFn)(LPVOID);
    typedef NET_API_STATUS (*GroupsFn)(LPCWSTR, LPCWSTR, DWORD, DWORD, LPBYTE*, DWORD, LPDWORD, LPDWORD);
    auto freeBuffer = reinterpret_cast<FreeFn>(GetProcAddress(netapi, "NetApiBufferFree"));
    auto localGroups = reinterpret_cast<GroupsFn>(GetProcAddress(netapi, "NetUserGetLocalGroups"));
    int result = 0;
    if (freeBuffer && localGroups) {
        char user[513] = {};
        DWORD size = 512;
        WCHAR wideUser[513] = {};
        if (GetUserNameA(user, &size) &&
            MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, user, -1, wideUser, 512) > 0) {
            LPBYTE buffer = nullptr;
            DWORD read = 0, total = 0;
            if (localGroups(nullptr, wideUser, 0, 0, &buffer, 0xFFFF, &read, &total) == NERR_Success) {
                auto* groups = reinterpret_cast<LOCALGROUP_USERS_INFO_0*>(buffer);
                for (DWORD i = 0; i < read && !result; ++i) {
                    char name[513] = {};
                    if (WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, groups[i].lgrui0_name, -1, name, 512,
                                            nullptr, nullptr) > 0 &&
                        std::string(name) == groupName)
                        result = 1;
                }
            }
            if (buffer) freeBuffer(buffer);
        }
    }
    FreeLibrary(netapi);
    return result;
}

// Asks the top-level window of the class to close: 1 when there was none, 0 when it went
// away within ten looks 500 ms apart, -1 when it is still there.
int UnloadApp(LPCSTR className) {
    HWND window = FindWindowA(className, nullptr);
    if (!window) return 1;
    SendMessageA(window, WM_CLOSE, 0, 0);
    for (int look = 0; look < 10; ++look) {
        g_sleep(500);
        if (!FindWindowA(className, nullptr)) return 0;
    }
    return -1;
}

int UnloadShellGate() { return UnloadApp("VeDodozAdud"); }

// Starts the program with the command line through the platform's process creation, which
// splits the line into arguments and never runs a shell. With `wait`, waits in 250 ms steps
// and ends the program after 30 minutes.
int LaunchSilentSetup(LPCSTR program, LPCSTR commandLine, int wait) {
    std::string line = commandLine ? commandLine : "";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(program, commandLine ? line.data() : nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return 0;
    CloseHandle(info.hThread);
    if (wait) {
        DWORD waited = 0;
        while (WaitForSingleObject(info.hProcess, 250) == WAIT_TIMEOUT) {
            if (waited > 1800000) {
                TerminateProcess(info.hProcess, 0x80004005u);
                break;
            }
            waited += 250;
        }
    }
    CloseHandle(info.hProcess);
    return 1;
}

BOOL SetCurrentPath(LPCSTR folder) { return SetCurrentDirectoryA(folder); }

// 1 when the device-access service answers, asked through the controller library that lies
// beside this library.
int IsQKSvcRun() {
    char folder[300] = {};
    drvcore::GetModuleFolder(plat::ModuleOfAddress(reinterpret_cast<const void*>(&SelfMarker)), folder,
                             sizeof(folder));
    std::string path = std::string(folder) + "DEVSERVICECTL.DLL";
    HMODULE controllerLibrary = LoadLibraryA(path.c_str());
    if (!controllerLibrary) return 0;
    typedef IQkSvcCtrl* (*CreateFn)();
    typedef void (*DeleteFn)(IQkSvcCtrl*);
    auto create = reinterpret_cast<CreateFn>(GetProcAddress(controllerLibrary, "CreateQkSvcCtrl"));
    auto destroy = reinterpret_cast<DeleteFn>(GetProcAddress(controllerLibrary, "DeleteQkSvcCtrl"));
    int result = 0;
    if (create && destroy) {
        if (IQkSvcCtrl* controller = create()) {
            result = controller->IsServiceRunning() == 1 ? 1 : 0;
            destroy(controller);
        }
    }
    FreeLibrary(controllerLibrary);
    return result;
}

// Replaces the pause of UnloadApp (null restores the real one); for tests.
void SetupAssistSetSleepHook(void (*hook)(DWORD)) { g_sleep = hook ? hook : DefaultSleep; }

DVDSUITE_EXPORTS(DVDSUITE_EXPORT(1, WEP), DVDSUITE_EXPORT(2, Windows2kReg), DVDSUITE_EXPORT(3, IsAdministrator),
                 DVDSUITE_EXPORT(4, UnloadShellGate), DVDSUITE_EXPORT(5, UnloadApp),
                 DVDSUITE_EXPORT(6, LaunchSilentSetup), DVDSUITE_EXPORT(7, SetCurrentPath),
                 DVDSUITE_EXPORT(8, IsQKSvcRun), DVDSUITE_EXPORT(9, SetupAssistSetSleepHook));

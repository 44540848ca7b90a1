// Installer utilities of setupassist, called through its exports by name.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/gui/user/winuser.h"
#include "platform/kernel/path.h"
#include "platform/kernel/system.h"
#include "testing/scripted/scripted_peer.h"
#include "setup/tests/setup_support.h"

using namespace setuptest;

namespace {

struct SetupAssist {
    HMODULE module;
    int (*windows2kReg)();
    int (*isAdministrator)(const char*);
    int (*unloadApp)(const char*);
    int (*unloadShellGate)();
    int (*launch)(const char*, const char*, int);
    BOOL (*setCurrentPath)(const char*);
    int (*isSvcRun)();
    void (*setSleepHook)(void (*)(DWORD));

    explicit SetupAssist(HMODULE m) : module(m) {
        windows2kReg = Export<decltype(windows2kReg)>(m, "Windows2kReg");
        isAdministrator = Export<decltype(isAdministrator)>(m, "IsAdministrator");
        unloadApp = Export<decltype(unloadApp)>(m, "UnloadApp");
        unloadShellGate = Export<decltype(unloadShellGate)>(m, "UnloadShellGate");
        launch = Export<decltype(launch)>(m, "LaunchSilentSetup");
        setCurrentPath = Export<decltype(setCurrentPath)>(m, "SetCurrentPath");
        isSvcRun = Export<decltype(isSvcRun)>(m, "IsQKSvcRun");
        setSleepHook = Export<decltype(setSleepHook)>(m, "SetupAssistSetSleepHook");
    }
    ~SetupAssist() { FreeLibrary(module); }
    bool Complete() const {
        return module && windows2kReg && isAdministrator && unloadApp && unloadShellGate && launch &&
               setCurrentPath && isSvcRun && setSleepHook;
    }
};

DWORD ReadDword(HKEY key, const char* name) {
    DWORD value = 0xFFFFFFFF, size = sizeof(value);
    RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), &size);
    return value;
}

TEST(SetupAssist, ServiceKeyOfTheDeviceLibraryTwice) {
    SetupAssist lib(LoadLibraryA(SETUPASSIST_LIBRARY));
    ASSERT_TRUE(lib.Complete());
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(lib.windows2kReg(), 1) << run;
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\cdrvlvsd", 0, KEY_READ,
                                &key),
                  ERROR_SUCCESS);
        EXPECT_EQ(ReadDword(key, "ErrorControl"), 0u);
        EXPECT_EQ(ReadDword(key, "Start"), 1u);
        EXPECT_EQ(ReadDword(key, "Tag"), 6u);
        EXPECT_EQ(ReadDword(key, "Type"), 1u);
        RegCloseKey(key);
        EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\cdrvlvsd", "Group"), "Filter");
    }
}

TEST(SetupAssist, LocalGroupMembershipIsCaseSensitive) {
    SetupAssist lib(LoadLibraryA(SETUPASSIST_LIBRARY));
    ASSERT_TRUE(lib.Complete());
    // Every user is in "Users"; administrators are in "Administrators" as well.
    const int admin = plat::UserIsAdministrator() ? 1 : 0;
    struct Case {
        const char* group;
        int expected;
    } cases[] = {{"Users", 1}, {"users", 0}, {"USERS", 0}, {"Users ", 0}, {"Administrators", admin},
                 {"administrators", 0}, {"NoSuchGroup", 0}, {"", 0}};
    for (const Case& c : cases) EXPECT_EQ(lib.isAdministrator(c.group), c.expected) << "'" << c.group << "'";
}

// ---- Closing running programs --------------------------------------------------------------

constexpr UINT kDestroyNow = WM_USER + 7;

// A window of its own class on its own thread, pumping messages. It closes on WM_CLOSE, or,
// when told to ignore WM_CLOSE, only when kDestroyNow is sent.
class ProgramWindow {
public:
    ProgramWindow(const char* className, bool ignoreClose) : ignoreClose_(ignoreClose) {
        thread_ = std::thread([this, className] { Run(className); });
        for (int i = 0; i < 200 && !window_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~ProgramWindow() {
        if (window_ && IsWindow(window_)) SendMessageA(window_, kDestroyNow, 0, 0);
        thread_.join();
    }
    HWND Window() const { return window_; }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<ProgramWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (msg == WM_CLOSE && self && self->ignoreClose_) return 0;
        if (msg == kDestroyNow) {
            DestroyWindow(hwnd);
            return 0;
        }
        if (msg == WM_DESTROY) PostQuitMessage(0);
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
    void Run(const char* className) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = className;
        RegisterClassA(&wc);
        HWND hwnd = CreateWindowExA(0, className, "program", WS_OVERLAPPEDWINDOW, 0, 0, 100, 80, nullptr, nullptr,
                                    nullptr, nullptr);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        window_ = hwnd;
        MSG msg;
        for (int i = 0; i < 6000 && IsWindow(hwnd); ++i) {
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        UnregisterClassA(className, nullptr);
    }
    bool ignoreClose_;
    std::atomic<HWND> window_{nullptr};
    std::thread thread_;
};

std::vector<DWORD> g_sleeps;
HWND g_closeAfterSleeps = nullptr;
size_t g_sleepsBeforeClose = 0;

// Records each pause; the window marked to close late is destroyed after the given number
// of pauses (a program that needs 1.2 s to close, seen at the third look).
void RecordSleep(DWORD ms) {
    g_sleeps.push_back(ms);
    if (g_closeAfterSleeps && g_sleeps.size() == g_sleepsBeforeClose) SendMessageA(g_closeAfterSleeps, kDestroyNow, 0, 0);
}

TEST(SetupAssist, UnloadAppWaitsForTheWindowToGo) {
    SetupAssist lib(LoadLibraryA(SETUPASSIST_LIBRARY));
    ASSERT_TRUE(lib.Complete());
    lib.setSleepHook(RecordSleep);
    EXPECT_EQ(lib.unloadApp("NoSuchClassHere"), 1);
    EXPECT_EQ(lib.unloadShellGate(), 1);
    EXPECT_TRUE(g_sleeps.empty());

    {  // closes at WM_CLOSE: gone at the first look
        ProgramWindow program("QuickToClose", false);
        ASSERT_TRUE(program.Window());
        EXPECT_EQ(lib.unloadApp("QuickToClose"), 0);
        EXPECT_EQ(g_sleeps, std::vector<DWORD>{500});
    }
    {  // ignores WM_CLOSE but goes away 1.2 s later
        ProgramWindow program("SlowToClose", true);
        g_sleeps.clear();
        g_closeAfterSleeps = program.Window();
        g_sleepsBeforeClose = 3;
        EXPECT_EQ(lib.unloadApp("SlowToClose"), 0);
        EXPECT_EQ(g_sleeps, std::vector<DWORD>(3, 500));
        g_closeAfterSleeps = nullptr;
    }
    {  // never goes: ten looks, then -1
        ProgramWindow program("VeDodozAdud", true);
        g_sleeps.clear();
        EXPECT_EQ(lib.unloadShellGate(), -1);
        EXPECT_EQ(g_sleeps, std::vector<DWORD>(10, 500));
        EXPECT_TRUE(IsWindow(program.Window()));
    }
    lib.setSleepHook(nullptr);
}

// ---- Starting a further set-up program -----------------------------------------------------

TEST(SetupAssist, LaunchPassesArgumentsLiterallyAndWaits) {
    SetupAssist lib(LoadLibraryA(SETUPASSIST_LIBRARY));
    ASSERT_TRUE(lib.Complete());
    const std::string folder = TestRoot() + "/launch";
    fs::create_directories(folder);
    // Blanks, quotes and shell characters reach the program as they are: no shell runs.
    const std::string name = "a b;touch pwned$(id)&|`x`'q'.txt";
    std::string line = "touch \"" + folder + "/" + name + "\"";
    EXPECT_EQ(lib.launch("/usr/bin/touch", line.c_str(), 1), 1);
    EXPECT_TRUE(fs::exists(folder + "/" + name));
    EXPECT_FALSE(fs::exists(folder + "/pwned"));
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(folder)) entries += entry.path().filename() == name ? 0 : 1;
    EXPECT_EQ(entries, 0u) << "only the one file";

    // With the wait flag the call returns once the program ended, without it at once.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lib.launch("/bin/sleep", "sleep 0.6", 1), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(550));
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(lib.launch("/bin/sleep", "sleep 3", 0), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));

    EXPECT_EQ(lib.launch("/no/such/program", "x", 1), 0);
}

TEST(SetupAssist, SetCurrentPath) {
    SetupAssist lib(LoadLibraryA(SETUPASSIST_LIBRARY));
    ASSERT_TRUE(lib.Complete());
    char before[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, before);
    const std::string folder = TestRoot() + "/current";
    fs::create_directories(folder);
    EXPECT_NE(lib.setCurrentPath(folder.c_str()), 0);
    EXPECT_EQ(fs::current_path(), fs::path(folder));
    EXPECT_EQ(lib.setCurrentPath((folder + "/missing").c_str()), 0);
    lib.setCurrentPath(before);
}

// ---- The device-access service ------------------------------------------------------------

TEST(SetupAssist, ServiceRunningAskedThroughTheControllerBesideIt) {
    // A copy without the controller file beside it.
    {
        SetupAssist alone(LoadCopy(SETUPASSIST_LIBRARY, TestRoot() + "/alone"));
        ASSERT_TRUE(alone.Complete());
        EXPECT_EQ(alone.isSvcRun(), 0);
    }
    // The built library, with the controller beside it, and a service answering on its pipe.
    // (Without a service the controller's automatic mode reaches drives itself and also
    // answers 1; that is the controller's own rule.)
    SetupAssist lib(LoadLibraryA(SETUPASSIST_LIBRARY));
    ASSERT_TRUE(lib.Complete());
    svctest::ScriptedPeer service([](const svctest::SeenRequest&) { return svctest::PeerAnswer{}; });
    ASSERT_TRUE(service.Ready());
    EXPECT_EQ(lib.isSvcRun(), 1);
}

}  // namespace

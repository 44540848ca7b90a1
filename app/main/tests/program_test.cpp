// The authorstudio program itself: a headless run that goes through the whole start-up to
// the main window and ends by itself, and a run under a virtual X display where the SDL
// presenter shows the program's window, which a posted close ends (xvfb, xdotool).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"

namespace {

bool OnPath(const char* tool)
{
    const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

bool UnderCi()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// Hides the update notice for the program's next start (its profile under this root).
void HideUpdateNotice()
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\HALVERN\\authorstudio\\Update", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD one = 1;
    RegSetValueExW(key, L"NotShow", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(key);
}

bool ReadDword(HKEY root, LPCWSTR path, LPCWSTR name, DWORD* value)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD size = sizeof *value, type = 0;
    const bool ok = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

bool ReadString(HKEY root, LPCWSTR path, LPCWSTR name, std::wstring* value)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    wchar_t buffer[1024] = {};
    DWORD size = sizeof buffer, type = 0;
    const bool ok = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (ok) *value = buffer;
    return ok;
}

// A child process with its own environment changes (and, given a file, its standard error
// there); waits with a bound.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
          const std::vector<std::string>& unset = {}, const std::string& errors = {})
    {
        m_pid = ::fork();
        if (m_pid == 0) {
            if (!errors.empty()) {
                FILE* f = std::fopen(errors.c_str(), "w");
                if (f) ::dup2(::fileno(f), 2);
            }
            // The program makes its default folders in the home folder: one inside the test root.
            if (const char* root = std::getenv("DVDSUITE_SETTINGS_ROOT")) {
                const std::string home = std::string(root) + "/home";
                std::filesystem::create_directories(home);
                ::setenv("HOME", home.c_str(), 1);
            }
            for (const auto& name : unset) ::unsetenv(name.c_str());
            for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Child()
    {
        if (m_pid > 0 && !m_done) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // The exit code once the process ended within `ms`, else -1.
    int Wait(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_done = true;
                m_killed = WIFSIGNALED(status);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    void Signal(int sig) { ::kill(m_pid, sig); }
    // Ended by a signal's default action rather than by its own exit.
    bool Killed() const { return m_killed; }

private:
    pid_t m_pid = -1;
    bool m_done = false;
    bool m_killed = false;
};

std::string Capture(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        ::pclose(p);
    }
    return out;
}

std::string ReadAll(const std::string& path);

TEST(Program, HeadlessRunReachesTheMainWindowAndCleansUp)
{
    HideUpdateNotice();
    const std::string errors = std::string(std::getenv("DVDSUITE_SETTINGS_ROOT")) + "/headless-stderr.txt";
    Child program({APP_MAIN_PROGRAM}, {{"DVDSUITE_HEADLESS", "1"}}, {"DISPLAY", "WAYLAND_DISPLAY"}, errors);
    // The main window's modal loop ends by itself headless once nothing happens for a while.
    ASSERT_EQ(program.Wait(90000), 0);
    // What it did and why it ended, told on standard error for whoever started it.
    const std::string told = ReadAll(errors);
    for (const char* line : {"running headless", "message box \"Vell's Menuwright2\": Vell's Menuwright2が認識できる、接続ドライブがありません。 -> OK",
                             "no input for 10 s: window \"Vell's Menuwright2\" closed", "finished (exit code 0)"})
        EXPECT_NE(told.find(line), std::string::npos) << line << "\n" << told;
    std::wstring path;
    ASSERT_TRUE(ReadString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\HALVERN\\Framewell", L"DVDVideoApp", &path))
        << "the program path is registered just before the main window opens";
    EXPECT_NE(path.find(L"authorstudio"), std::wstring::npos);
    DWORD enabled = 9;
    ASSERT_TRUE(ReadDword(HKEY_CURRENT_USER, L"Software\\HALVERN\\Filters\\AudioConverter", L"Enable", &enabled));
    EXPECT_EQ(enabled, 0u) << "switched on at start-up, off again by the clean-up";
}

TEST(Program, ADesktopTooSmallInTheSettingsEndsTheStartUp)
{
    HideUpdateNotice();
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\HALVERN\\Framewell");
    const std::string ini = std::string(std::getenv("DVDSUITE_SETTINGS_ROOT")) + "/display.ini";
    FILE* f = std::fopen(ini.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("[Desktop]\nWidth=1023\nHeight=768\n", f);
    std::fclose(f);
    Child program({APP_MAIN_PROGRAM}, {{"DVDSUITE_HEADLESS", "1"}}, {"DISPLAY", "WAYLAND_DISPLAY"});
    const int code = program.Wait(60000);
    std::remove(ini.c_str());
    ASSERT_EQ(code, 0);
    std::wstring path;
    EXPECT_FALSE(ReadString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\HALVERN\\Framewell", L"DVDVideoApp", &path))
        << "ended at the screen check, before the program path is registered";
}

// The text of a published main window's record under the settings root ("" while none).
std::string MainWindowRecord()
{
    std::error_code ec;
    const std::string folder = std::string(std::getenv("DVDSUITE_SETTINGS_ROOT")) + "/windows";
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().extension() != ".window") continue;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find("name=Vell's Menuwright MainWindow Property\n") != std::string::npos) return text;
    }
    return {};
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Program, ASecondCopyBringsTheFirstCopysWindowForward)
{
    HideUpdateNotice();
    const std::string root = std::getenv("DVDSUITE_SETTINGS_ROOT");
    const std::string firstLog = root + "/first-boxes.log", secondLog = root + "/second-boxes.log";
    std::remove(firstLog.c_str());
    std::remove(secondLog.c_str());
    Child first({APP_MAIN_PROGRAM}, {{"DVDSUITE_HEADLESS", "1"}, {"DVDSUITE_MESSAGEBOX_LOG", firstLog}},
                {"DISPLAY", "WAYLAND_DISPLAY"});
    std::string record;
    for (int i = 0; i < 1200 && record.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        record = MainWindowRecord();
    }
    ASSERT_FALSE(record.empty()) << "the first copy's main window is published";
    EXPECT_NE(record.find("raised=0\n"), std::string::npos) << record;

    Child second({APP_MAIN_PROGRAM}, {{"DVDSUITE_HEADLESS", "1"}, {"DVDSUITE_MESSAGEBOX_LOG", secondLog}},
                 {"DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(second.Wait(60000), 0);
    EXPECT_EQ(ReadAll(secondLog), "Vell's Menuwright2が既に起動されています\n")
        << "only the running-copy notice, not the other user's";
    // The first copy's own loop restores and raises its window on the request.
    for (int i = 0; i < 200 && record.find("raised=1\n") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        record = MainWindowRecord();
    }
    EXPECT_NE(record.find("raised=1\n"), std::string::npos) << record;
    EXPECT_EQ(first.Wait(90000), 0);
    EXPECT_TRUE(MainWindowRecord().empty()) << "the record goes with the first copy";
    EXPECT_EQ(ReadAll(firstLog).find("既に"), std::string::npos) << "the first copy saw no running copy";
}

TEST(Program, VirtualDisplayShowsTheWindowAndAPostedCloseEndsIt)
{
    if (!OnPath("Xvfb") || !OnPath("xdotool")) {
        if (UnderCi()) FAIL() << "Xvfb or xdotool is missing (scripts/install-deps installs them)";
        GTEST_SKIP() << "Xvfb or xdotool is missing";
    }
    HideUpdateNotice();
    // The server picks a free display number and tells it through a pipe.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Child server({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                 {});
    ::close(fds[1]);
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c;
    while (::poll(&ready, 1, 15000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    const std::string display = ":" + number;
    // On a real X display SDL's video backend opens libraries (the session bus, the X
    // connection) that keep blocks until the process ends; under the leak checker of the
    // sanitized suite those are not ours, so this one child runs without leak checking (the
    // headless runs above keep it).
    std::string sanitizer = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
    sanitizer += sanitizer.empty() ? "detect_leaks=0" : ":detect_leaks=0";
    Child program({APP_MAIN_PROGRAM}, {{"DISPLAY", display}, {"ASAN_OPTIONS", sanitizer}},
                  {"DVDSUITE_TEST_ROOT", "DVDSUITE_HEADLESS", "WAYLAND_DISPLAY"});
    const std::string env = "DISPLAY=" + display + " ";
    // The presenter may show the window before it takes the desktop's size (and the splash
    // shares the class), so wait, bounded, for a window of the program that is 1024x768.
    std::string window, geometry;
    for (int i = 0; i < 60 && window.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::string found = Capture(env + "xdotool search --class authorstudio 2>/dev/null");
        size_t from = 0;
        while (from < found.size() && window.empty()) {
            size_t end = found.find('\n', from);
            if (end == std::string::npos) end = found.size();
            const std::string id = found.substr(from, end - from);
            from = end + 1;
            if (id.empty()) continue;
            geometry = Capture(env + "xdotool getwindowgeometry " + id);
            if (geometry.find("1024x768") != std::string::npos) window = id;
        }
    }
    ASSERT_FALSE(window.empty()) << "the SDL presenter's 1024x768 window is on the display; last seen: " << geometry;
    // Answer the drive notice with Enter, then press the close button of the main window's
    // title bar, until the program ends.
    int code = -1;
    for (int round = 0; round < 30 && code < 0; ++round) {
        std::system((env + "xdotool windowfocus " + window + " key Return >/dev/null 2>&1").c_str());
        code = program.Wait(700);
        if (code >= 0) break;
        std::system((env + "xdotool mousemove --window " + window + " 1010 14 click 1 >/dev/null 2>&1").c_str());
        code = program.Wait(700);
    }
    EXPECT_EQ(code, 0) << "ended by the posted close";
}

// Settings that cannot be saved are said once, on screen and on standard error, with the
// folder; the filter registration that fails for the same reason adds no box of its own.
TEST(Program, ASettingsFolderThatTakesNoWritesIsToldOnce)
{
    const std::string root = std::getenv("DVDSUITE_SETTINGS_ROOT");
    // A folder below a plain file can be made by nobody, not even by root.
    std::ofstream(root + "/blocker") << "a file";
    const std::string settings = root + "/blocker/settings";
    const std::string errors = root + "/readonly-stderr.txt", boxes = root + "/readonly-boxes.log";
    std::remove(boxes.c_str());
    Child program({APP_MAIN_PROGRAM},
                  {{"DVDSUITE_HEADLESS", "1"}, {"DVDSUITE_SETTINGS_ROOT", settings}, {"DVDSUITE_MESSAGEBOX_LOG", boxes}},
                  {"DISPLAY", "WAYLAND_DISPLAY", "DVDSUITE_TEST_ROOT"}, errors);
    ASSERT_EQ(program.Wait(120000), 0);
    const std::string told = ReadAll(errors), shown = ReadAll(boxes);
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(told, "settings cannot be saved: the settings folder " + settings + " is not writable"), 1u)
        << told;
    EXPECT_EQ(count(shown, "設定を保存できません"), 1u) << shown;
    EXPECT_NE(shown.find(settings), std::string::npos) << "the box names the folder: " << shown;
    EXPECT_EQ(shown.find("フィルタの登録に失敗"), std::string::npos) << shown;
}

// Starts Xvfb on a free display number, bigger than the program's window so the pointer can
// rest outside it; "" when it does not come up.
std::string StartXvfb(std::unique_ptr<Child>& server)
{
    int fds[2];
    if (::pipe(fds) != 0) return {};
    server = std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen",
                                                              "0", "1280x1024x24", "-nolisten", "tcp"},
                                     std::vector<std::pair<std::string, std::string>>{});
    ::close(fds[1]);
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c;
    while (::poll(&ready, 1, 15000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    return number.empty() ? std::string() : ":" + number;
}

bool SettingsSaved()
{
    std::wstring work;
    return ReadString(HKEY_CURRENT_USER, L"Software\\HALVERN\\authorstudio\\Folder", L"Work", &work) && !work.empty();
}

// Without a display it can reach, the program does not run unseen: it says why on standard
// error and ends with an error, unless headless running was asked for.
TEST(Program, WithoutAUsableDisplayItSaysSoAndEnds)
{
    const std::string errors = std::string(std::getenv("DVDSUITE_SETTINGS_ROOT")) + "/display-stderr.txt";
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> env;
        std::vector<std::string> unset;
        const char* said;
    } cases[] = {
        {"a display nobody answers", {{"DISPLAY", ":93"}}, {"WAYLAND_DISPLAY"}, "cannot use the display (DISPLAY=:93"},
        {"no display at all", {}, {"DISPLAY", "WAYLAND_DISPLAY"}, "no display: DISPLAY and WAYLAND_DISPLAY are not set"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> unset = c.unset;
        unset.insert(unset.end(), {"DVDSUITE_TEST_ROOT", "DVDSUITE_HEADLESS", "SDL_VIDEODRIVER"});
        Child program({APP_MAIN_PROGRAM}, c.env, unset, errors);
        EXPECT_EQ(program.Wait(30000), 2) << c.what;
        const std::string told = ReadAll(errors);
        EXPECT_NE(told.find(c.said), std::string::npos) << c.what << ": " << told;
        EXPECT_NE(told.find("DVDSUITE_HEADLESS=1"), std::string::npos) << c.what << ": " << told;
    }
}

// SIGINT and SIGTERM close the program as its own close does, at the very start as well as
// with its main window up: it exits by itself (not killed), the settings are saved and the
// clean-up has switched the audio converter off again.
TEST(Program, SignalsCloseItTheWayItsCloseDoes)
{
    const struct {
        int sig;
        bool early;  // at once, before the main window is there
    } cases[] = {{SIGTERM, true}, {SIGINT, true}, {SIGTERM, false}, {SIGINT, false}};
    for (const auto& c : cases) {
        HideUpdateNotice();
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\HALVERN\\authorstudio\\Folder");
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\HALVERN\\Filters\\AudioConverter");
        const std::string errors = std::string(std::getenv("DVDSUITE_SETTINGS_ROOT")) + "/signal-stderr.txt";
        std::remove(errors.c_str());
        Child program({APP_MAIN_PROGRAM}, {{"DVDSUITE_HEADLESS", "1"}}, {"DISPLAY", "WAYLAND_DISPLAY"}, errors);
        if (c.early) {
            // As soon as it has said it runs headless: its first lines, long before its windows.
            for (int i = 0; i < 2000 && ReadAll(errors).find("running headless") == std::string::npos; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else {
            for (int i = 0; i < 1200 && MainWindowRecord().empty(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ASSERT_FALSE(MainWindowRecord().empty()) << "the main window is up";
        }
        program.Signal(c.sig);
        EXPECT_EQ(program.Wait(60000), 128 + c.sig) << "signal " << c.sig << (c.early ? " early" : " at the main window");
        EXPECT_FALSE(program.Killed()) << "ended by itself";
        if (!c.early) {
            EXPECT_TRUE(SettingsSaved());
            DWORD enabled = 9;
            EXPECT_TRUE(ReadDword(HKEY_CURRENT_USER, L"Software\\HALVERN\\Filters\\AudioConverter", L"Enable", &enabled));
            EXPECT_EQ(enabled, 0u) << "the clean-up ran";
            EXPECT_TRUE(MainWindowRecord().empty()) << "the main window went as on a close";
        }
    }
}

// On a display: the keyboard reaches the program before any click (the pointer resting
// outside its window), and SIGTERM closes it while a modal dialog is open.
TEST(Program, OnADisplayKeysWorkAtOnceAndSIGTERMClosesAModalDialog)
{
    if (!OnPath("Xvfb") || !OnPath("xdotool")) {
        if (UnderCi()) FAIL() << "Xvfb or xdotool is missing (scripts/install-deps installs them)";
        GTEST_SKIP() << "Xvfb or xdotool is missing";
    }
    std::unique_ptr<Child> server;
    const std::string display = StartXvfb(server);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    const std::string env = "DISPLAY=" + display + " ";
    std::string sanitizer = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
    sanitizer += sanitizer.empty() ? "detect_leaks=0" : ":detect_leaks=0";
    const std::string root = std::getenv("DVDSUITE_SETTINGS_ROOT");
    const std::string boxes = root + "/display-boxes.log";
    std::remove(boxes.c_str());
    std::system((env + "xdotool mousemove 0 0 >/dev/null 2>&1").c_str());

    HideUpdateNotice();
    {
        Child program({APP_MAIN_PROGRAM},
                      {{"DISPLAY", display}, {"ASAN_OPTIONS", sanitizer}, {"DVDSUITE_MESSAGEBOX_LOG", boxes}},
                      {"DVDSUITE_TEST_ROOT", "DVDSUITE_HEADLESS", "WAYLAND_DISPLAY"});
        // Return, typed with no click and the pointer off the window, answers the drive notice.
        std::string answered;
        for (int i = 0; i < 60 && answered.empty() && program.Wait(500) < 0; ++i) {
            std::system((env + "xdotool key Return >/dev/null 2>&1").c_str());
            answered = ReadAll(boxes);
        }
        EXPECT_NE(answered.find("ドライブがありません"), std::string::npos) << "answered from the keyboard";
        program.Signal(SIGTERM);
        EXPECT_EQ(program.Wait(60000), 128 + SIGTERM);
        EXPECT_FALSE(program.Killed());
    }

    // With the update notice shown (a modal dialog), SIGTERM still closes the program.
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\HALVERN\\authorstudio\\Update");
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\HALVERN\\authorstudio\\Folder");
    Child program({APP_MAIN_PROGRAM}, {{"DISPLAY", display}, {"ASAN_OPTIONS", sanitizer}},
                  {"DVDSUITE_TEST_ROOT", "DVDSUITE_HEADLESS", "WAYLAND_DISPLAY"});
    bool shown = false;
    for (int i = 0; i < 60 && !shown; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        shown = Capture(env + "xdotool search --class authorstudio 2>/dev/null").size() > 0;
    }
    ASSERT_TRUE(shown);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(60000), 128 + SIGTERM);
    EXPECT_FALSE(program.Killed());
    EXPECT_TRUE(SettingsSaved());
}

}  // namespace

// The program driver: Xvfb, the program on it, the window map, xdotool input and screen
// pictures. See program_driver.h.
#include "app/main/tests/program_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/main/tests/x11_keys.h"
#include "platform/base/codepage.h"
#include "platform/registry/registry.h"

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;
using Env = std::vector<std::pair<std::string, std::string>>;

bool OnPath(const char* tool)
{
    const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A child process with its own environment changes, standard output and error to a file
// (or nowhere).
class Process {
public:
    Process(const std::vector<std::string>& args, const Env& env, const std::vector<std::string>& unset,
            const std::string& output, int keepFd = -1, const std::string& folder = {})
    {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setpgid(0, 0);
            // A test that dies (a crash, a kill at its time limit) takes the display and the
            // program with it instead of leaving them running.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
            const int out = ::open(output.empty() ? "/dev/null" : output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (out >= 0) {
                ::dup2(out, 1);
                ::dup2(out, 2);
            }
            const int in = ::open("/dev/null", O_RDONLY);
            if (in >= 0) ::dup2(in, 0);
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != keepFd) ::close(fd);
            for (const auto& name : unset) ::unsetenv(name.c_str());
            for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Process() { Kill(); }
    // The exit code once it ended within `ms` (128 + signal when a signal ended it), else -1.
    int Wait(int ms)
    {
        if (m_done) return m_code;
        if (m_pid <= 0) return m_code = 127, m_done = true, m_code;
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_done = true;
                m_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return m_code;
            }
            if (Clock::now() >= end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    void Signal(int sig)
    {
        if (m_pid > 0 && !m_done) ::kill(m_pid, sig);
    }
    void Kill()
    {
        if (m_pid > 0 && !m_done) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_done = true;
            m_code = 128 + SIGKILL;
        }
    }
    bool Running() { return Wait(0) < 0; }
    pid_t Pid() const { return m_done ? -1 : m_pid; }

private:
    pid_t m_pid = -1;
    bool m_done = false;
    int m_code = -1;
};

// Runs a tool to its end, bounded; its exit code (-1 when it was stopped) and its output.
int RunTool(const std::vector<std::string>& args, const Env& env, std::string* output, int ms = 20000)
{
    char name[] = "/tmp/e2e-tool-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    int code;
    {
        Process p(args, env, {}, name);
        code = p.Wait(ms);
        if (code < 0) p.Kill();
    }
    if (output) *output = ReadAll(name);
    std::remove(name);
    return code;
}

std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An xdotool key name of a modifier key (shift, control, alt, super and their sides).
bool IsModifierKey(std::string key)
{
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* name : {"shift", "ctrl", "control", "alt", "super", "meta", "hyper"})
        if (key.rfind(name, 0) == 0) return true;
    return key == "iso_level3_shift" || key == "mode_switch";
}

void WriteProfile(const ProfileValue& v)
{
    const std::wstring path = L"Software\\HALVERN\\authorstudio\\" + plat::CodePageToWide(65001, v.section);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    const std::wstring name = plat::CodePageToWide(65001, v.name);
    if (const unsigned* n = std::get_if<unsigned>(&v.value)) {
        const DWORD d = *n;
        RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), sizeof d);
    } else {
        const std::wstring s = plat::CodePageToWide(65001, std::get<std::string>(v.value));
        RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(s.c_str()),
                       static_cast<DWORD>((s.size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
}

}  // namespace

std::vector<MapWindow> ParseWindowMap(const std::string& text)
{
    std::vector<MapWindow> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        size_t from = 0;
        for (;;) {
            const size_t tab = line.find('\t', from);
            f.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        if (f.size() != 14) continue;
        MapWindow w;
        w.handle = std::strtoull(f[0].c_str(), nullptr, 16);
        w.parent = std::strtoull(f[1].c_str(), nullptr, 16);
        w.top = std::strtoull(f[2].c_str(), nullptr, 16);
        w.id = static_cast<unsigned>(std::strtoul(f[3].c_str(), nullptr, 10));
        w.cls = Unescape(f[4]);
        w.text = Unescape(f[5]);
        w.left = std::atoi(f[6].c_str());
        w.topEdge = std::atoi(f[7].c_str());
        w.right = std::atoi(f[8].c_str());
        w.bottom = std::atoi(f[9].c_str());
        w.visible = f[10] == "1";
        w.enabled = f[11] == "1";
        w.focused = f[12] == "1";
        w.name = Unescape(f[13]);
        out.push_back(std::move(w));
    }
    return out;
}

struct ProgramDriver::Impl {
    std::string root;       // settings root
    std::string work;       // the driver's own files
    std::string display;    // ":N"
    std::string mapPath, boxLog, programLog, inputLog;
    std::unique_ptr<Process> server, program;
    std::string hostWindow;  // the SDL presenter's X window
    int hostX = 0, hostY = 0;
    std::string seen;
    std::string failure;  // why the start failed
    // Button and key events (presses and releases, modifier keys aside) sent to the display
    // so far; the map counts those the program took.
    unsigned long sent = 0;

    Env XEnv() const { return {{"DISPLAY", display}}; }

    // The X window the presenter shows the desktop in and its position on the screen.
    bool FindHost()
    {
        if (!hostWindow.empty()) return true;
        std::string found;
        RunTool({"xdotool", "search", "--class", "authorstudio"}, XEnv(), &found, 5000);
        std::istringstream in(found);
        std::string id;
        long best = 0;
        while (std::getline(in, id)) {
            if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string geometry;
            RunTool({"xdotool", "getwindowgeometry", id}, XEnv(), &geometry, 5000);
            int x = 0, y = 0, w = 0, h = 0;
            const char* pos = std::strstr(geometry.c_str(), "Position: ");
            const char* size = std::strstr(geometry.c_str(), "Geometry: ");
            if (!pos || !size || std::sscanf(pos, "Position: %d,%d", &x, &y) != 2 ||
                std::sscanf(size, "Geometry: %dx%d", &w, &h) != 2)
                continue;
            if (static_cast<long>(w) * h > best) {
                best = static_cast<long>(w) * h;
                hostWindow = id;
                hostX = x;
                hostY = y;
            }
        }
        // The presenter's window takes the desktop's size (1024x768 or more).
        if (best < 1024L * 700) hostWindow.clear();
        return !hostWindow.empty();
    }

    // A line of the driver's own in the program's input log, on the same clock, so the log
    // shows what was sent beside what the program did with it.
    void Note(const std::string& what) const
    {
        std::FILE* f = std::fopen(inputLog.c_str(), "a");
        if (!f) return;
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
        std::fprintf(f, "%8lld.%03lld driver: %s\n", ms / 1000, ms % 1000, what.c_str());
        std::fclose(f);
    }

    bool Xdo(std::vector<std::string> args)
    {
        if (!FindHost()) {
            seen = "the program's window is not on the display";
            return false;
        }
        std::string line = "xdotool";
        for (const std::string& a : args) line += " " + a;
        Note(line);
        args.insert(args.begin(), "xdotool");
        std::string out;
        // xdotool reads the text it types by the locale: outside a UTF-8 one, a letter beyond
        // ASCII ("é") is an invalid sequence to it and nothing is typed.
        Env env = XEnv();
        env.push_back({"LC_ALL", "C.UTF-8"});
        const int code = RunTool(args, env, &out);
        if (code != 0) seen = "xdotool failed (" + std::to_string(code) + "): " + out;
        return code == 0;
    }
};

bool ProgramDriver::UnderCi()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

int ProgramDriver::Bound(int ms)
{
#if defined(__SANITIZE_ADDRESS__)
    return ms * 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return ms * 4;
#endif
#endif
    return ms;
}

bool ProgramDriver::Available(std::string* why)
{
    std::string missing;
    for (const char* tool : {"Xvfb", "xdotool", "ffmpeg"})
        if (!OnPath(tool)) missing += std::string(missing.empty() ? "" : ", ") + tool;
    if (why) *why = missing.empty() ? "" : "not installed: " + missing + " (scripts/install-deps installs them)";
    return missing.empty();
}

ProgramDriver::ProgramDriver(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env,
                             std::vector<ProfileValue> profile)
    : m(std::make_unique<Impl>())
{
    const char* root = std::getenv("DVDSUITE_SETTINGS_ROOT");
    m->root = root ? root : "";
    static int runs = 0;
    m->work = m->root + "/driver" + std::to_string(++runs);
    std::error_code ec;
    std::filesystem::create_directories(m->work, ec);
    std::filesystem::create_directories(m->root + "/home", ec);
    m->mapPath = m->work + "/windows.map";
    m->boxLog = m->work + "/boxes.log";
    m->programLog = m->work + "/program.log";
    m->inputLog = m->work + "/input.log";
    for (const auto& v : profile) WriteProfile(v);

    // The server picks a free display number and tells it through a pipe.
    int fds[2];
    if (::pipe(fds) != 0) {
        m->failure = "no pipe for Xvfb";
        return;
    }
    m->server = std::make_unique<Process>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                                 "-nolisten", "tcp"},
        Env{}, std::vector<std::string>{}, m->work + "/xvfb.log", fds[1]);
    ::close(fds[1]);
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c;
    while (::poll(&ready, 1, 15000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) {
        m->failure = "Xvfb did not start: " + ReadAll(m->work + "/xvfb.log");
        return;
    }
    m->display = ":" + number;
    // The pointer rests outside the program's window until a step moves it.
    RunTool({"xdotool", "mousemove", "0", "0"}, m->XEnv(), nullptr, 5000);

    // The program starts in the user's home folder (where its file dialogs first look), with
    // the display, the window map and the message-box log. On a real display SDL's back end
    // opens libraries that keep blocks to the end; those are not the program's, so the child
    // runs without leak checking.
    std::string sanitizer = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    sanitizer += sanitizer.empty() ? "detect_leaks=0" : ":detect_leaks=0";
    Env childEnv{{"DISPLAY", m->display},
                 {"ASAN_OPTIONS", sanitizer},
                 {"HOME", m->root + "/home"},
                 {"DVDSUITE_WINDOW_MAP", m->mapPath},
                 {"DVDSUITE_MESSAGEBOX_LOG", m->boxLog},
                 {"DVDSUITE_INPUT_LOG", m->inputLog}};
    for (auto& e : env) childEnv.push_back(std::move(e));
    args.insert(args.begin(), APP_MAIN_PROGRAM);
    m->program = std::make_unique<Process>(args, childEnv,
                                           std::vector<std::string>{"DVDSUITE_TEST_ROOT", "DVDSUITE_HEADLESS",
                                                                    "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"},
                                           m->programLog, -1, m->root + "/home");
}

ProgramDriver::~ProgramDriver() { Close(); }

bool ProgramDriver::Started() const { return m->program && !m->display.empty(); }

std::string ProgramDriver::Display() const { return m->display; }

std::string ProgramDriver::SettingsRoot() const { return m->root; }

std::vector<MapWindow> ProgramDriver::Windows() const { return ParseWindowMap(ReadAll(m->mapPath)); }

namespace {
// The map's "# waiting for input" line: whether the program waited, and the key and button
// events it had taken by then.
bool MapState(const std::string& text, unsigned long* taken)
{
    static const std::string kLine = "\n# waiting for input\t";
    const size_t at = text.find(kLine);
    *taken = 0;
    if (at == std::string::npos) return false;
    const size_t flag = at + kLine.size();
    if (flag + 2 < text.size() && text[flag + 1] == '\t') *taken = std::strtoul(text.c_str() + flag + 2, nullptr, 10);
    return flag < text.size() && text[flag] == '1';
}
}  // namespace

bool ProgramDriver::Settled(std::vector<MapWindow>* windows) const
{
    const std::string text = ReadAll(m->mapPath);
    unsigned long taken = 0;
    const bool waiting = MapState(text, &taken);
    if (windows) *windows = ParseWindowMap(text);
    return waiting && taken >= m->sent;
}

bool ProgramDriver::HoldsOpen(const std::string& path) const
{
    if (!m->program || m->program->Pid() <= 0) return false;
    std::error_code ec;
    const std::filesystem::path wanted = std::filesystem::weakly_canonical(path, ec);
    if (ec) return false;
    const std::string fds = "/proc/" + std::to_string(m->program->Pid()) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
        std::error_code linkError;
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), linkError);
        if (!linkError && target == wanted) return true;
    }
    return false;
}

std::optional<MapWindow> ProgramDriver::TopWindow(const std::string& title) const
{
    for (const MapWindow& w : Windows())
        if (w.parent == 0 && w.visible && Contains(w.text, title)) return w;
    return std::nullopt;
}

bool ProgramDriver::WaitFor(const std::string& what, int ms, const std::function<bool()>& ready)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (ready()) return true;
        if (Clock::now() >= end || (m->program && !m->program->Running())) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (ready()) return true;
    m->seen = "waited " + std::to_string(ms) + " ms for " + what;
    m->Note("gave up waiting for " + what);
    return false;
}

bool ProgramDriver::WaitForWindow(const std::string& title, int ms)
{
    return WaitFor("a window titled \"" + title + "\"", ms, [&] { return TopWindow(title).has_value(); });
}

std::optional<MapWindow> ProgramDriver::FindControl(unsigned id, const std::string& topTitle) const
{
    const auto windows = Windows();
    for (const MapWindow& top : windows) {
        if (top.parent != 0 || !top.visible || !Contains(top.text, topTitle)) continue;
        for (const MapWindow& w : windows)
            if (w.top == top.handle && w.parent != 0 && w.id == id && w.visible) return w;
    }
    return std::nullopt;
}

std::optional<MapWindow> ProgramDriver::FindText(const std::string& text) const
{
    for (const MapWindow& w : Windows())
        if (w.visible && Contains(w.text, text)) return w;
    return std::nullopt;
}

bool ProgramDriver::ClickControl(unsigned id, const std::string& topTitle, int ms)
{
    std::optional<MapWindow> control;
    const bool ready = WaitFor("control " + std::to_string(id) + " in \"" + topTitle + "\"", ms, [&] {
        control = FindControl(id, topTitle);
        return control && control->enabled;
    });
    return ready && ClickAt(control->CenterX(), control->CenterY());
}

bool ProgramDriver::MoveTo(int x, int y)
{
    if (!m->FindHost()) return m->Xdo({});
    return m->Xdo({"mousemove", "--window", m->hostWindow, std::to_string(x), std::to_string(y)});
}

// The pointer moved to the point and then the clicks, in one xdotool run: its one connection
// to the display keeps them in order, so the window under the point sees the move first.
bool ProgramDriver::ClickAt(int x, int y) { return ClickAt(x, y, 1, 0); }

bool ProgramDriver::ClickAt(int x, int y, int times, int delayMs)
{
    if (times <= 0) return false;
    if (!m->FindHost()) return m->Xdo({});
    m->sent += 2ul * static_cast<unsigned long>(times);
    return m->Xdo({"mousemove", "--window", m->hostWindow, std::to_string(x), std::to_string(y), "click", "--repeat",
                   std::to_string(times), "--delay", std::to_string(delayMs), "1"});
}

bool ProgramDriver::DoubleClickAt(int x, int y) { return ClickAt(x, y, 2, 80); }

bool ProgramDriver::RightClickAt(int x, int y)
{
    if (!m->FindHost()) return m->Xdo({});
    m->sent += 2;
    return m->Xdo({"mousemove", "--window", m->hostWindow, std::to_string(x), std::to_string(y), "click", "3"});
}

bool ProgramDriver::Key(const std::string& keys)
{
    std::vector<std::string> args{"key", "--delay", "40"};
    std::istringstream in(keys);
    for (std::string k; in >> k;) {
        args.push_back(k);
        // "shift+Home": each key of the chord pressed and let go; the map counts no modifier.
        std::istringstream chord(k);
        for (std::string key; std::getline(chord, key, '+');)
            if (!IsModifierKey(key)) m->sent += 2;
    }
    return m->Xdo(args);
}

bool ProgramDriver::Type(const std::string& text)
{
    // A press and a release for each ASCII character (the shift key some need is a modifier,
    // which the map does not count). A character the display's keyboard lacks is typed on a
    // key bound for it, which SDL may not report as a key: not counted.
    for (unsigned char c : text)
        if (c < 0x80) m->sent += 2;
    // Letters the keyboard lacks get keys of their own first: xdotool's mapping for the moment
    // is gone again before a loaded program reads it.
    if (!BindLettersForGood(m->display, text)) return false;
    return m->Xdo({"type", "--delay", "30", "--", text});
}

std::string ProgramDriver::Snap(const std::string& name, bool cropToTop)
{
    const char* dir = std::getenv("DVDSUITE_PNG_DIR");
    if (!dir || !*dir || !m->FindHost()) return {};
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string path = std::string(dir) + "/" + name + ".png";
    // The desktop as shown, or only the top window's rectangle.
    int x = m->hostX, y = m->hostY, w = 1024, h = 768;
    std::string geometry;
    RunTool({"xdotool", "getwindowgeometry", m->hostWindow}, m->XEnv(), &geometry, 5000);
    if (const char* size = std::strstr(geometry.c_str(), "Geometry: ")) std::sscanf(size, "Geometry: %dx%d", &w, &h);
    if (cropToTop) {
        if (auto top = TopWindow()) {
            const int l = std::max(0, top->left), t = std::max(0, top->topEdge);
            const int r = std::min(w, top->right), b = std::min(h, top->bottom);
            if (r > l && b > t) {
                x += l;
                y += t;
                w = r - l;
                h = b - t;
            }
        }
    }
    std::string out;
    const int code = RunTool({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size",
                              std::to_string(w) + "x" + std::to_string(h), "-i",
                              m->display + "+" + std::to_string(x) + "," + std::to_string(y), "-frames:v", "1", path},
                             {}, &out);
    return code == 0 ? path : std::string();
}

std::string ProgramDriver::HostTitle()
{
    if (!m->FindHost()) return {};
    std::string name;
    if (RunTool({"xdotool", "getwindowname", m->hostWindow}, m->XEnv(), &name, 5000) != 0) return {};
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    return name;
}

std::vector<std::string> ProgramDriver::MessageBoxes() const
{
    std::vector<std::string> out;
    std::istringstream in(ReadAll(m->boxLog));
    for (std::string line; std::getline(in, line);) out.push_back(Unescape(line));
    return out;
}

bool ProgramDriver::WaitForMessageBox(const std::string& substr, int ms)
{
    return WaitFor("a message box saying \"" + substr + "\"", ms, [&] {
        for (const auto& box : MessageBoxes())
            if (Contains(box, substr)) return true;
        // One still on the screen: its text is a static control in a dialog window.
        for (const MapWindow& w : Windows())
            if (w.visible && w.parent != 0 && Contains(w.text, substr) && Contains(w.cls, "Static")) return true;
        return false;
    });
}

int ProgramDriver::WaitExit(int ms)
{
    if (!m->program) return -1;
    const int code = m->program->Wait(ms);
    if (code < 0) m->seen = "the program did not end within " + std::to_string(ms) + " ms";
    return code;
}

void ProgramDriver::Close()
{
    if (m->program) {
        if (m->program->Running()) {
            m->program->Signal(SIGTERM);
            if (m->program->Wait(30000) < 0) m->program->Kill();
        }
        m->program.reset();
    }
    if (m->server) {
        m->server->Signal(SIGTERM);
        if (m->server->Wait(5000) < 0) m->server->Kill();
        m->server.reset();
    }
}

std::string ProgramDriver::Seen() const
{
    std::string text;
    if (!m->failure.empty()) text += "start: " + m->failure + "\n";
    if (!m->seen.empty()) text += m->seen + "\n";
    {
        unsigned long taken = 0;
        const bool waiting = MapState(ReadAll(m->mapPath), &taken);
        text += std::string("the program ") + (waiting ? "waited" : "did not wait") + " for input; it took " +
                std::to_string(taken) + " key and button events of the " + std::to_string(m->sent) + " sent\n";
    }
    text += "windows on the screen:\n";
    for (const MapWindow& w : Windows()) {
        if (!w.visible) continue;
        char line[160];
        std::snprintf(line, sizeof line, "%s[%u] %s (%d,%d %dx%d)%s%s ", w.parent ? "    " : "", w.id, w.cls.c_str(),
                      w.left, w.topEdge, w.Width(), w.Height(), w.enabled ? "" : " disabled", w.focused ? " focused" : "");
        text += line;
        text += "\"" + w.text + "\"\n";
    }
    text += "message boxes:\n";
    for (const auto& box : MessageBoxes()) text += "  " + box + "\n";
    // The last steps input took in the program (its whole log stays in the driver's folder).
    const std::string input = ReadAll(m->inputLog);
    if (!input.empty()) {
        size_t from = input.size();
        for (int lines = 0; lines < 60 && from > 1; ++lines) {
            const size_t end = input.rfind('\n', from - 2);
            from = end == std::string::npos ? 0 : end + 1;
        }
        text += "the input log (" + m->inputLog + "), its end:\n" + input.substr(from);
    }
    if (m->program && !m->program->Running()) {
        const std::string log = ReadAll(m->programLog);
        text += "the program ended; its output:\n" + log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    }
    return text;
}

}  // namespace e2e

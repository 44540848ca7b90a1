// ShellExecute and HTML Help.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/crtstring.h"
#include "platform/base/text.h"
#include "platform/gui/shell/shellapi.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/path.h"

extern char** environ;

namespace {

std::mutex g_handlerLock;
std::function<bool(const plat::gui::ShellExecuteRequest&)> g_handler;

bool IsAddress(const std::wstring& s) {
    for (const wchar_t* scheme : {L"http://", L"https://", L"mailto:", L"ftp://", L"file://"})
        if (s.size() >= wcslen(scheme) && _wcsnicmp(s.c_str(), scheme, wcslen(scheme)) == 0) return true;
    return false;
}

// Splits parameters at spaces, keeping quoted parts together.
std::vector<std::string> SplitParameters(const std::wstring& params) {
    std::vector<std::string> out;
    std::wstring cur;
    bool quoted = false, any = false;
    for (wchar_t c : params + L" ") {
        if (c == L'"') {
            quoted = !quoted;
            any = true;
        } else if (c == L' ' && !quoted) {
            if (any || !cur.empty()) out.push_back(plat::WideToUtf8(cur));
            cur.clear();
            any = false;
        } else {
            cur += c;
        }
    }
    return out;
}

bool Spawn(const std::vector<std::string>& argv, const std::string& directory) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29))
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
#else
    (void)directory;
#endif
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    // The started program runs on its own; a small thread collects its exit status so no
    // finished child lingers.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

HINSTANCE Result(int code) { return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(code)); }

}  // namespace

namespace plat::gui {
void SetShellExecuteHandler(std::function<bool(const ShellExecuteRequest&)> handler) {
    std::lock_guard l(g_handlerLock);
    g_handler = std::move(handler);
}
}  // namespace plat::gui

HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT show) {
    // The desktop has no search or property windows to hand items to.
    if (verb && (_wcsicmp(verb, L"find") == 0 || _wcsicmp(verb, L"properties") == 0)) return Result(SE_ERR_NOASSOC);
    if (!file || !*file) return Result(SE_ERR_FNF);
    plat::gui::ShellExecuteRequest req;
    req.verb = verb && *verb ? verb : L"open";
    req.target = file;
    req.parameters = parameters ? parameters : L"";
    req.directory = directory ? directory : L"";
    req.show = show;
    bool address = IsAddress(req.target);
    struct stat st {};
    if (!address) {
        std::wstring full = req.target;
        if (!req.directory.empty() && !(full.size() > 1 && (full[1] == L':' || full[0] == L'\\')))
            full = req.directory + L"\\" + full;
        req.native = plat::ToNativePath(full);
        if (req.native.empty()) return Result(SE_ERR_PNF);
        if (stat(req.native.c_str(), &st) != 0) {
            std::string parent = req.native.substr(0, req.native.find_last_of('/'));
            struct stat ps {};
            return Result(stat(parent.empty() ? "/" : parent.c_str(), &ps) == 0 ? SE_ERR_FNF : SE_ERR_PNF);
        }
    }
    {
        std::lock_guard l(g_handlerLock);
        if (g_handler) return Result(g_handler(req) ? 42 : SE_ERR_NOASSOC);
    }
    std::string dir = req.directory.empty() ? std::string() : plat::ToNativePath(req.directory);
    bool program = !address && S_ISREG(st.st_mode) && access(req.native.c_str(), X_OK) == 0 && req.verb == L"open";
    std::vector<std::string> argv;
    if (program) {
        argv.push_back(req.native);
        for (auto& p : SplitParameters(req.parameters)) argv.push_back(p);
    } else {
        argv = {"xdg-open", address ? plat::WideToUtf8(req.target) : req.native};
    }
    return Result(Spawn(argv, dir) ? 42 : SE_ERR_NOASSOC);
}

HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show) {
    auto w = [](LPCSTR s) { return s ? plat::PathAnsiToWide(s) : std::wstring(); };
    std::wstring v = w(verb), f = w(file), p = w(parameters), d = w(directory);
    return ShellExecuteW(hwnd, verb ? v.c_str() : nullptr, file ? f.c_str() : nullptr,
                         parameters ? p.c_str() : nullptr, directory ? d.c_str() : nullptr, show);
}

// ---- HTML Help ---------------------------------------------------------------------------

namespace {

LRESULT HelpHostProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

HWND HelpWindow() {
    static HWND window = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = HelpHostProc;
        wc.lpszClassName = L"PlatHtmlHelp";
        RegisterClassExW(&wc);
    });
    if (!window || !IsWindow(window))
        window = CreateWindowExW(WS_EX_TOOLWINDOW, L"PlatHtmlHelp", L"Help", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 nullptr, nullptr);
    return window;
}

bool IsDir(const std::wstring& p) {
    DWORD a = GetFileAttributesW(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}
bool IsFile(const std::wstring& p) {
    DWORD a = GetFileAttributesW(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// The help folder of "X.chm" and the page named after "::" (or by the command).
std::wstring HelpPage(const std::wstring& spec, UINT command, DWORD_PTR data) {
    std::wstring file = spec, topic;
    size_t sep = file.find(L"::");
    if (sep != std::wstring::npos) {
        topic = file.substr(sep + 2);
        file = file.substr(0, sep);
    }
    size_t window = file.find(L'>');
    if (window != std::wstring::npos) file = file.substr(0, window);
    std::wstring full = plat::FullWindowsPath(file);
    std::wstring folder;
    size_t dot = full.rfind(L'.');
    if (dot != std::wstring::npos && dot > full.find_last_of(L'\\') && IsDir(full.substr(0, dot))) folder = full.substr(0, dot);
    else if (IsDir(full)) folder = full;
    if (folder.empty()) return L"";
    if (command == HH_DISPLAY_TOPIC && data && topic.empty()) topic = reinterpret_cast<LPCWSTR>(data);
    std::vector<std::wstring> candidates;
    if (!topic.empty()) {
        while (!topic.empty() && (topic[0] == L'/' || topic[0] == L'\\')) topic.erase(topic.begin());
        for (auto& c : topic)
            if (c == L'/') c = L'\\';
        size_t anchor = topic.find(L'#');
        candidates.push_back(topic.substr(0, anchor));
    } else if (command == HH_DISPLAY_TOC) {
        candidates = {L"toc.html", L"toc.htm", L"index.html", L"index.htm"};
    } else {
        candidates = {L"index.html", L"index.htm", L"toc.html", L"toc.htm"};
    }
    for (auto& c : candidates)
        if (IsFile(folder + L"\\" + c)) return folder + L"\\" + c;
    return L"";
}

DWORD g_helpCookie = 0;

}  // namespace

HWND HtmlHelpW(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data) {
    switch (command) {
        case HH_INITIALIZE:
            if (data) *reinterpret_cast<DWORD*>(data) = ++g_helpCookie;
            return nullptr;
        case HH_UNINITIALIZE:
        case HH_PRETRANSLATEMESSAGE:
        case HH_CLOSE_ALL: return nullptr;
        case HH_DISPLAY_TOPIC:
        case HH_DISPLAY_TOC:
        case HH_DISPLAY_INDEX:
        case HH_DISPLAY_SEARCH:
        case HH_HELP_CONTEXT: {
            if (!file) return nullptr;
            std::wstring page = HelpPage(file, command, command == HH_HELP_CONTEXT ? 0 : data);
            if (page.empty()) return nullptr;
            INT_PTR r = reinterpret_cast<INT_PTR>(ShellExecuteW(caller, L"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
            return r > 32 ? HelpWindow() : nullptr;
        }
        default: return nullptr;
    }
}

HWND HtmlHelpA(HWND caller, LPCSTR file, UINT command, DWORD_PTR data) {
    std::wstring w = file ? plat::PathAnsiToWide(file) : std::wstring();
    std::wstring topic;
    if (command == HH_DISPLAY_TOPIC && data) {
        topic = plat::PathAnsiToWide(reinterpret_cast<LPCSTR>(data));
        data = reinterpret_cast<DWORD_PTR>(topic.c_str());
    }
    return HtmlHelpW(caller, file ? w.c_str() : nullptr, command, data);
}

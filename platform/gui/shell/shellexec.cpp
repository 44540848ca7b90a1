// HTML Help over help folders; it opens its pages through the kernel's ShellExecute.
#include <mutex>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/crtstring.h"
#include "platform/base/text.h"
#include "platform/gui/shell/shellapi.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/path.h"

// ShellExecuteW and ShellExecuteA are defined once, in the kernel layer (process.cpp).

// ---- HTML Help ---------------------------------------------------------------------------

namespace {

LRESULT HelpHostProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

// The class is registered once per process, while the window is made on first need and made again
// if it has since been destroyed, which the IsWindow test catches.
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
    // INVALID_FILE_ATTRIBUTES has every bit set, so a missing path would pass the directory test
    // if it were not ruled out first.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}
bool IsFile(const std::wstring& p) {
    DWORD a = GetFileAttributesW(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// The help folder of "X.chm" and the page named after "::" (or by the command).
std::wstring HelpPage(const std::wstring& spec, UINT command, DWORD_PTR data) {
    std::wstring file = spec, topic;
    // "app.chm::/intro.html" splits into the file "app.chm" and the topic "/intro.html".
    size_t sep = file.find(L"::");
    if (sep != std::wstring::npos) {
        topic = file.substr(sep + 2);
        file = file.substr(0, sep);
    }
    // A window name after '>' is dropped: "app.chm>main" becomes "app.chm".
    size_t window = file.find(L'>');
    if (window != std::wstring::npos) file = file.substr(0, window);
    std::wstring full = plat::FullWindowsPath(file);
    std::wstring folder;
    // The dot must stand after the last backslash; in "C:\my.docs\app" it belongs to a parent
    // folder and must not cut the path. If the name without its extension is no folder, the full
    // name is tried.
    size_t dot = full.rfind(L'.');
    if (dot != std::wstring::npos && dot > full.find_last_of(L'\\') && IsDir(full.substr(0, dot))) folder = full.substr(0, dot);
    else if (IsDir(full)) folder = full;
    if (folder.empty()) return L"";
    // A page named after "::" wins over the one in data. The pointer is read as a wide string, so
    // HtmlHelpA has to convert it first.
    if (command == HH_DISPLAY_TOPIC && data && topic.empty()) topic = reinterpret_cast<LPCWSTR>(data);
    std::vector<std::wstring> candidates;
    if (!topic.empty()) {
        while (!topic.empty() && (topic[0] == L'/' || topic[0] == L'\\')) topic.erase(topic.begin());
        for (auto& c : topic)
            if (c == L'/') c = L'\\';
        // "/a/b.html#c" ends up as "a\b.html". Without a '#', find gives npos and substr keeps the
        // whole topic.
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
            // A context number is not looked up: data goes in as 0, and unless the file names a
            // page, HelpPage takes its start page list.
            std::wstring page = HelpPage(file, command, command == HH_HELP_CONTEXT ? 0 : data);
            if (page.empty()) return nullptr;
            INT_PTR r = reinterpret_cast<INT_PTR>(ShellExecuteW(caller, L"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
            // ShellExecute reports success with a value above 32; lower values are error codes.
            return r > 32 ? HelpWindow() : nullptr;
        }
        default: return nullptr;
    }
}

HWND HtmlHelpA(HWND caller, LPCSTR file, UINT command, DWORD_PTR data) {
    std::wstring w = file ? plat::PathAnsiToWide(file) : std::wstring();
    // Declared outside the if because data will point into its buffer, which must live until
    // HtmlHelpW returns.
    std::wstring topic;
    if (command == HH_DISPLAY_TOPIC && data) {
        topic = plat::PathAnsiToWide(reinterpret_cast<LPCSTR>(data));
        data = reinterpret_cast<DWORD_PTR>(topic.c_str());
    }
    // A null file is passed on as null, not as "", so that HtmlHelpW still sees it as missing.
    return HtmlHelpW(caller, file ? w.c_str() : nullptr, command, data);
}

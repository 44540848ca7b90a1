// Window properties shared between processes. Each process has its own window table, so a
// property set on a top-level window is seen by other processes only through a small record
// under the settings root ("windows/<pid>.<handle>.window": pid, its start time, the handle,
// the property name and how often the window was brought forward). A named auto-reset event
// per published window lets another process ask the owner to restore and raise it: a watcher
// thread in the owner turns the signal into a posted message, which the owner's own message
// loop handles as ShowWindow(SW_RESTORE) + SetForegroundWindow.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/settings.h"
#include "platform/gui/user/winuser.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/sync_internal.h"

namespace fs = std::filesystem;

namespace {

struct Published {
    HWND hwnd;
    std::wstring name;
    HANDLE event;
    unsigned raised;
    std::string file;
};

// Never destroyed: the watcher thread may still run while static objects go at exit.
struct State {
    std::mutex lock;
    std::set<std::wstring> sharedNames;
    std::vector<Published> published;
    std::vector<HANDLE> closing;  // events of forgotten windows, for the watcher to close
    bool watcherStarted = false;
    bool exitHookInstalled = false;
    std::atomic<bool> stopping{false};
    std::atomic<bool> watcherDone{false};
    std::condition_variable stopCv;  // with `lock`: wakes the watcher's pause at exit
};

State& S() {
    static State* s = new State;
    return *s;
}

std::string RecordFolder() { return plat::SettingsPath("windows"); }

std::string RecordFile(DWORD pid, HWND hwnd) {
    char name[64];
    std::snprintf(name, sizeof name, "%u.%llx.window", static_cast<unsigned>(pid),
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)));
    return RecordFolder() + "/" + name;
}

std::wstring EventName(DWORD pid, HWND hwnd) {
    wchar_t name[96];
    std::swprintf(name, 96, L"DvdSuite.WindowRaise.%u.%llx", static_cast<unsigned>(pid),
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)));
    return name;
}

void WriteRecord(const Published& p) {
    std::error_code ec;
    fs::create_directories(RecordFolder(), ec);
    const std::string temp = p.file + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        if (!out) return;
        out << "pid=" << ::getpid() << "\n"
            << "start=" << plat::OwnProcessStartTime() << "\n"
            << "hwnd=" << reinterpret_cast<uintptr_t>(p.hwnd) << "\n"
            << "raised=" << p.raised << "\n"
            << "name=" << plat::WideToCodePage(CP_UTF8, p.name) << "\n";
        if (!out) return;
    }
    std::rename(temp.c_str(), p.file.c_str());
}

struct Record {
    DWORD pid = 0;
    uint64_t start = 0;
    uintptr_t hwnd = 0;
    unsigned raised = 0;
    std::wstring name;
};

bool ReadRecord(const std::string& file, Record* r) {
    std::ifstream in(file);
    if (!in) return false;
    std::string line;
    bool havePid = false, haveStart = false, haveHwnd = false, haveName = false;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        char* end = nullptr;
        if (key == "name") {
            r->name = plat::CodePageToWide(CP_UTF8, value);
            haveName = true;
            continue;
        }
        const unsigned long long n = std::strtoull(value.c_str(), &end, 10);
        if (value.empty() || *end) continue;
        if (key == "pid") r->pid = static_cast<DWORD>(n), havePid = true;
        else if (key == "start") r->start = n, haveStart = true;
        else if (key == "hwnd") r->hwnd = static_cast<uintptr_t>(n), haveHwnd = true;
        else if (key == "raised") r->raised = static_cast<unsigned>(n);
    }
    return havePid && haveStart && haveHwnd && haveName && r->pid > 0;
}

// At exit: the records go, and the watcher leaves its waits before the kernel's objects do.
void RemoveOwnRecords() {
    auto& s = S();
    {
        std::lock_guard lock(s.lock);
        for (auto& p : s.published) std::remove(p.file.c_str());
        s.published.clear();
        if (!s.watcherStarted) return;
    }
    {
        std::lock_guard lock(s.lock);
        s.stopping = true;
    }
    s.stopCv.notify_all();
    for (int i = 0; i < 100 && !s.watcherDone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void Watch() {
    auto& s = S();
    while (!s.stopping) {
        std::vector<std::pair<HWND, HANDLE>> events;
        std::vector<HANDLE> closing;
        {
            std::lock_guard lock(s.lock);
            for (auto& p : s.published) events.emplace_back(p.hwnd, p.event);
            closing.swap(s.closing);
        }
        // Closed here, between waits, so no wait of this thread is on a closed handle.
        for (HANDLE h : closing) ::CloseHandle(h);
        // A look at each event once a second: a request to come forward is answered within
        // a second, and an idle program does not wake a hundred times a second as a wait on
        // a named (cross-process) event would, which polls.
        for (auto& [hwnd, event] : events) {
            bool live;
            {
                std::lock_guard lock(s.lock);
                live = std::any_of(s.published.begin(), s.published.end(),
                                   [ev = event](const Published& p) { return p.event == ev; });
            }
            if (!live || s.stopping) continue;
            if (::WaitForSingleObject(event, 0) == WAIT_OBJECT_0)
                ::PostMessageW(hwnd, plat::gui::SharedWindowRaiseMessage(), 0, 0);
        }
        std::unique_lock lock(s.lock);
        s.stopCv.wait_for(lock, std::chrono::milliseconds(1000), [&] { return s.stopping.load(); });
    }
    s.watcherDone = true;
}

void Forget(HWND hwnd, const std::wstring* name) {
    auto& s = S();
    std::vector<HANDLE> closing;
    {
        std::lock_guard lock(s.lock);
        for (auto it = s.published.begin(); it != s.published.end();) {
            if (it->hwnd == hwnd && (!name || it->name == *name)) {
                std::remove(it->file.c_str());
                (s.watcherStarted ? s.closing : closing).push_back(it->event);
                it = s.published.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (HANDLE h : closing) ::CloseHandle(h);
}

}  // namespace

namespace plat::gui {

UINT SharedWindowRaiseMessage() {
    static const UINT message = ::RegisterWindowMessageW(L"DvdSuite.SharedWindowRaise");
    return message;
}

void ShareWindowProperty(LPCWSTR name) {
    if (!name) return;
    auto& s = S();
    std::lock_guard lock(s.lock);
    s.sharedNames.insert(name);
}

BOOL PublishWindowProperty(HWND hwnd, LPCWSTR name) {
    if (!name || !::IsWindow(hwnd)) return FALSE;
    if (::GetParent(hwnd) && (::GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) return FALSE;
    const DWORD pid = static_cast<DWORD>(::getpid());
    Published p{hwnd, name, nullptr, 0, RecordFile(pid, hwnd)};
    auto& s = S();
    {
        std::lock_guard lock(s.lock);
        for (auto& q : s.published)
            if (q.hwnd == hwnd && q.name == p.name) return TRUE;
    }
    p.event = ::CreateEventW(nullptr, FALSE, FALSE, EventName(pid, hwnd).c_str());
    if (!p.event) return FALSE;
    std::lock_guard lock(s.lock);
    WriteRecord(p);
    s.published.push_back(std::move(p));
    if (!s.exitHookInstalled) {
        s.exitHookInstalled = true;
        std::atexit(RemoveOwnRecords);
    }
    if (!s.watcherStarted) {
        s.watcherStarted = true;
        std::thread(Watch).detach();
    }
    return TRUE;
}

void UnpublishWindowProperty(HWND hwnd, LPCWSTR name) {
    if (!name) return;
    const std::wstring n = name;
    Forget(hwnd, &n);
}

void ForgetPublishedWindow(HWND hwnd) { Forget(hwnd, nullptr); }

void OnWindowPropertySet(HWND hwnd, LPCWSTR name) {
    if (!name) return;
    {
        auto& s = S();
        std::lock_guard lock(s.lock);
        if (!s.sharedNames.count(name)) return;
    }
    PublishWindowProperty(hwnd, name);
}

BOOL FindPublishedWindow(LPCWSTR name, PublishedWindow* out) {
    if (!name || !out) return FALSE;
    std::error_code ec;
    const DWORD self = static_cast<DWORD>(::getpid());
    for (const auto& entry : fs::directory_iterator(RecordFolder(), ec)) {
        const std::string file = entry.path().string();
        if (entry.path().extension() != ".window") continue;
        Record r;
        if (!ReadRecord(file, &r)) continue;
        if (r.pid != self && plat::ProcessStartTime(static_cast<int>(r.pid)) != r.start) {
            // Left by a process that has ended: nothing can answer for it.
            std::remove(file.c_str());
            continue;
        }
        if (r.pid == self || r.name != name) continue;
        out->pid = r.pid;
        out->hwnd = reinterpret_cast<HWND>(r.hwnd);
        out->raised = r.raised;
        return TRUE;
    }
    return FALSE;
}

BOOL RaisePublishedWindow(const PublishedWindow& window) {
    HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, EventName(window.pid, window.hwnd).c_str());
    if (!event) return FALSE;
    const BOOL ok = ::SetEvent(event);
    ::CloseHandle(event);
    return ok;
}

void HandleSharedWindowRaise(HWND hwnd) {
    if (::IsIconic(hwnd)) ::ShowWindow(hwnd, SW_RESTORE);
    ::SetForegroundWindow(::GetLastActivePopup(hwnd));
    auto& s = S();
    std::lock_guard lock(s.lock);
    for (auto& p : s.published)
        if (p.hwnd == hwnd) {
            ++p.raised;
            WriteRecord(p);
        }
}

}  // namespace plat::gui

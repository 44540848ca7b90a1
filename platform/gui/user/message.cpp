// Window messages: sending within and across threads, posting, the queue hooks that hand
// out sent messages, input, WM_PAINT and WM_TIMER, input routing, timers, the keyboard
// state, the cursor, DefWindowProc and the character-set conversion of text messages.
#include <atomic>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <thread>

#include "platform/base/codepage.h"
#include "platform/gui/user/user_internal.h"
#include "platform/kernel/thread.h"

namespace plat::gui::detail {

namespace {

thread_local int t_inSendDepth = 0;

std::shared_ptr<ThreadData> ThreadPtr(DWORD tid) {
    Thread(tid);
    return S().threads[tid];
}

// ---- Character-set conversion of the text-carrying messages -------------------------

bool IsTextMessage(UINT m) {
    return m == WM_SETTEXT || m == WM_GETTEXT || m == WM_GETTEXTLENGTH || m == WM_NCCREATE || m == WM_CREATE ||
           m == WM_CHAR || m == WM_IME_CHAR;
}

}  // namespace

LRESULT CallProcConverted(WNDPROC proc, bool procUnicode, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                          bool argsUnicode) {
    if (!proc) return 0;
    if (procUnicode == argsUnicode || !IsTextMessage(message)) return proc(hwnd, message, wParam, lParam);
    switch (message) {
        case WM_SETTEXT: {
            if (!lParam) return proc(hwnd, message, wParam, lParam);
            if (procUnicode) {
                std::wstring w = plat::AnsiToWide(reinterpret_cast<LPCSTR>(lParam));
                return proc(hwnd, message, wParam, reinterpret_cast<LPARAM>(w.c_str()));
            }
            std::string a = plat::WideToAnsi(reinterpret_cast<LPCWSTR>(lParam));
            return proc(hwnd, message, wParam, reinterpret_cast<LPARAM>(a.c_str()));
        }
        case WM_GETTEXT: {
            if (!lParam || wParam == 0) return proc(hwnd, message, wParam, lParam);
            if (procUnicode) {  // ANSI caller, wide procedure
                std::vector<wchar_t> buf(wParam + 1, 0);
                proc(hwnd, message, wParam, reinterpret_cast<LPARAM>(buf.data()));
                std::string a = plat::WideToAnsi(buf.data());
                size_t n = std::min(a.size(), static_cast<size_t>(wParam - 1));
                memcpy(reinterpret_cast<char*>(lParam), a.data(), n);
                reinterpret_cast<char*>(lParam)[n] = 0;
                return static_cast<LRESULT>(n);
            }
            std::vector<char> buf(wParam * 2 + 2, 0);
            proc(hwnd, message, wParam * 2, reinterpret_cast<LPARAM>(buf.data()));
            std::wstring w = plat::AnsiToWide(buf.data());
            size_t n = std::min(w.size(), static_cast<size_t>(wParam - 1));
            memcpy(reinterpret_cast<wchar_t*>(lParam), w.data(), n * sizeof(wchar_t));
            reinterpret_cast<wchar_t*>(lParam)[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH: {
            // Ask for the text itself so the length is counted in the caller's units.
            LRESULT len = proc(hwnd, message, wParam, lParam);
            if (procUnicode) {
                std::vector<wchar_t> buf(static_cast<size_t>(len) + 1, 0);
                proc(hwnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
                return static_cast<LRESULT>(plat::WideToAnsi(buf.data()).size());
            }
            return len;
        }
        case WM_NCCREATE:
        case WM_CREATE: {
            if (!lParam) return proc(hwnd, message, wParam, lParam);
            if (procUnicode) {
                auto* a = reinterpret_cast<CREATESTRUCTA*>(lParam);
                std::wstring name = a->lpszName ? plat::AnsiToWide(a->lpszName) : std::wstring();
                std::wstring cls = (a->lpszClass && (reinterpret_cast<uintptr_t>(a->lpszClass) >> 16))
                                       ? plat::AnsiToWide(a->lpszClass)
                                       : std::wstring();
                CREATESTRUCTW w{a->lpCreateParams, a->hInstance, a->hMenu, a->hwndParent, a->cy, a->cx, a->y, a->x,
                                a->style, a->lpszName ? name.c_str() : nullptr,
                                cls.empty() ? reinterpret_cast<LPCWSTR>(a->lpszClass) : cls.c_str(), a->dwExStyle};
                return proc(hwnd, message, wParam, reinterpret_cast<LPARAM>(&w));
            }
            auto* w = reinterpret_cast<CREATESTRUCTW*>(lParam);
            std::string name = w->lpszName ? plat::WideToAnsi(w->lpszName) : std::string();
            std::string cls = (w->lpszClass && (reinterpret_cast<uintptr_t>(w->lpszClass) >> 16))
                                  ? plat::WideToAnsi(w->lpszClass)
                                  : std::string();
            CREATESTRUCTA a{w->lpCreateParams, w->hInstance, w->hMenu, w->hwndParent, w->cy, w->cx, w->y, w->x,
                            w->style, w->lpszName ? name.c_str() : nullptr,
                            cls.empty() ? reinterpret_cast<LPCSTR>(w->lpszClass) : cls.c_str(), w->dwExStyle};
            return proc(hwnd, message, wParam, reinterpret_cast<LPARAM>(&a));
        }
        case WM_CHAR:
        case WM_IME_CHAR: {
            if (procUnicode) {  // an ANSI character (one byte, or a double-byte pair) to wide
                char bytes[3] = {0, 0, 0};
                if (wParam > 0xFF) {
                    bytes[0] = static_cast<char>((wParam >> 8) & 0xFF);
                    bytes[1] = static_cast<char>(wParam & 0xFF);
                } else {
                    bytes[0] = static_cast<char>(wParam);
                }
                std::wstring w = plat::AnsiToWide(bytes);
                return proc(hwnd, message, w.empty() ? 0 : static_cast<WPARAM>(w[0]), lParam);
            }
            wchar_t wide[2] = {static_cast<wchar_t>(wParam), 0};
            std::string a = plat::WideToAnsi(wide);
            if (message == WM_IME_CHAR && a.size() == 2)
                return proc(hwnd, message, (static_cast<BYTE>(a[0]) << 8) | static_cast<BYTE>(a[1]), lParam);
            LRESULT r = 0;
            for (char c : a) r = proc(hwnd, message, static_cast<BYTE>(c), lParam);
            return r;
        }
        default: return proc(hwnd, message, wParam, lParam);
    }
}

LRESULT CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool argsUnicode) {
    WNDPROC proc;
    bool unicode;
    {
        auto lock = Lock();
        auto w = Find(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        proc = w->proc;
        unicode = w->unicode;
    }
    if (!proc) return argsUnicode ? DefWindowProcW(hwnd, message, wParam, lParam)
                                  : DefWindowProcA(hwnd, message, wParam, lParam);
    return CallProcConverted(proc, unicode, hwnd, message, wParam, lParam, argsUnicode);
}

void WakeThread(DWORD tid, DWORD qsBits) {
    if (!tid) return;
    if (auto queue = plat::FindThreadQueue(tid)) plat::WakeQueue(*queue, qsBits);
}

bool DeliverSentMessages() {
    DWORD tid = GetCurrentThreadId();
    bool any = false;
    for (;;) {
        std::shared_ptr<SentMessage> m;
        {
            auto lock = Lock();
            auto td = ThreadPtr(tid);
            if (td->sent.empty()) break;
            m = td->sent.front();
            td->sent.pop_front();
        }
        any = true;
        ++t_inSendDepth;
        LRESULT r = CallProc(m->hwnd, m->message, m->wParam, m->lParam, m->unicode);
        --t_inSendDepth;
        {
            auto lock = Lock();
            m->result = r;
            m->done = true;
        }
        S().sendCv.notify_all();
    }
    return any;
}

void DropWindowState(HWND hwnd) {
    {
        auto lock = Lock();
        auto& s = S();
        s.timers.erase(std::remove_if(s.timers.begin(), s.timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                       s.timers.end());
        for (auto& [tid, td] : s.threads) {
            for (auto it = td->sent.begin(); it != td->sent.end();) {
                if ((*it)->hwnd == hwnd) {
                    (*it)->done = true;
                    (*it)->result = 0;
                    it = td->sent.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    S().sendCv.notify_all();
}

namespace {

// Sends across threads: queues the message for the window's thread and waits for the
// answer, handling messages sent to this thread meanwhile. Returns false on timeout or
// when the window or its thread goes away.
bool SendAcross(DWORD tid, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool unicode, DWORD timeout,
                LRESULT* result) {
    auto m = std::make_shared<SentMessage>();
    m->hwnd = hwnd;
    m->message = message;
    m->wParam = wParam;
    m->lParam = lParam;
    m->unicode = unicode;
    {
        auto lock = Lock();
        ThreadPtr(tid)->sent.push_back(m);
    }
    S().sendCv.notify_all();
    WakeThread(tid, QS_SENDMESSAGE);
    auto deadline = timeout == INFINITE ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeout);
    DWORD self = GetCurrentThreadId();
    for (;;) {
        DeliverSentMessages();
        auto lock = Lock();
        if (m->done) {
            *result = m->result;
            return true;
        }
        if (Clock::now() >= deadline || !Find(hwnd)) break;
        if (!plat::FindThreadQueue(tid)) break;
        if (!ThreadPtr(self)->sent.empty()) continue;
        S().sendCv.wait_for(lock, std::chrono::milliseconds(50));
    }
    // Give up: take the message back if it was never handled.
    auto lock = Lock();
    if (m->done) {
        *result = m->result;
        return true;
    }
    auto& q = ThreadPtr(tid)->sent;
    q.erase(std::remove(q.begin(), q.end(), m), q.end());
    m->done = true;
    return false;
}

LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool unicode) {
    DWORD tid;
    {
        auto lock = Lock();
        auto w = Find(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        tid = w->thread;
    }
    if (!tid || tid == GetCurrentThreadId()) return CallProc(hwnd, message, wParam, lParam, unicode);
    LRESULT r = 0;
    if (!SendAcross(tid, hwnd, message, wParam, lParam, unicode, plat::gui::kSendMessageBound, &r)) {
        SetLastError(ERROR_TIMEOUT);
        return 0;
    }
    return r;
}

}  // namespace

LRESULT SendW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!hwnd) return 0;
    return Send(hwnd, message, wParam, lParam, true);
}

}  // namespace plat::gui::detail

using namespace plat::gui::detail;
using plat::gui::Surface;

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return Send(hwnd, message, wParam, lParam, true);
}
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return Send(hwnd, message, wParam, lParam, false);
}

static LRESULT SendTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                           PDWORD_PTR result, bool unicode) {
    (void)flags;
    DWORD tid;
    {
        auto lock = Lock();
        auto w = Find(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        tid = w->thread;
    }
    LRESULT r = 0;
    if (!tid || tid == GetCurrentThreadId()) {
        r = CallProc(hwnd, message, wParam, lParam, unicode);
    } else if (!SendAcross(tid, hwnd, message, wParam, lParam, unicode, timeout, &r)) {
        SetLastError(ERROR_TIMEOUT);
        return 0;
    }
    if (result) *result = static_cast<DWORD_PTR>(r);
    return 1;
}
LRESULT SendMessageTimeoutW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                            PDWORD_PTR result) {
    return SendTimeout(hwnd, message, wParam, lParam, flags, timeout, result, true);
}
LRESULT SendMessageTimeoutA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                            PDWORD_PTR result) {
    return SendTimeout(hwnd, message, wParam, lParam, flags, timeout, result, false);
}

static BOOL SendNotify(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool unicode) {
    DWORD tid;
    {
        auto lock = Lock();
        auto w = Find(hwnd);
        if (!w) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE);
        tid = w->thread;
        if (tid && tid != GetCurrentThreadId()) {
            auto m = std::make_shared<SentMessage>();
            *m = SentMessage{hwnd, message, wParam, lParam, unicode, true, false, 0};
            Thread(tid).sent.push_back(m);
        }
    }
    if (!tid || tid == GetCurrentThreadId()) {
        CallProc(hwnd, message, wParam, lParam, unicode);
        return TRUE;
    }
    S().sendCv.notify_all();
    WakeThread(tid, QS_SENDMESSAGE);
    return TRUE;
}
BOOL SendNotifyMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendNotify(hwnd, message, wParam, lParam, true);
}
BOOL SendNotifyMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendNotify(hwnd, message, wParam, lParam, false);
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!hwnd) return PostThreadMessageW(GetCurrentThreadId(), message, wParam, lParam);
    DWORD tid;
    {
        auto lock = Lock();
        auto w = Find(hwnd);
        if (!w) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE);
        tid = w->thread;
    }
    auto queue = plat::FindThreadQueue(tid);
    if (!queue) return plat::Fail(ERROR_INVALID_THREAD_ID);
    MSG msg{};
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    {
        auto lock = Lock();
        msg.pt = S().cursor;
    }
    return plat::PostToQueue(*queue, msg);
}
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessageW(hwnd, message, wParam, lParam);
}

BOOL InSendMessage() { return t_inSendDepth > 0; }
BOOL ReplyMessage(LRESULT) { return FALSE; }

// ---- Registered messages -----------------------------------------------------------------

UINT RegisterWindowMessageW(LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring key(name);
    for (auto& c : key) c = static_cast<wchar_t>(std::towupper(c));
    auto lock = Lock();
    auto& map = S().registeredMessages;
    auto it = map.find(key);
    if (it != map.end()) return it->second;
    UINT id = 0xC000 + static_cast<UINT>(map.size());
    if (id > 0xFFFF) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    map[key] = id;
    return id;
}
UINT RegisterWindowMessageA(LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return RegisterWindowMessageW(plat::AnsiToWide(name).c_str());
}

// ---- Timers ------------------------------------------------------------------------------

namespace {

// One service thread wakes the owners of due timers (GetMessage sleeps until woken).
struct TimerService {
    std::mutex mutex;
    std::condition_variable cv;
    bool started = false;
    bool changed = false;
};
TimerService& Service() {
    static TimerService* service = new TimerService;
    return *service;
}

void TimerThread() {
    auto& svc = Service();
    for (;;) {
        std::vector<DWORD> wake;
        Clock::time_point next = Clock::now() + std::chrono::seconds(1);
        {
            auto lock = Lock();
            auto now = Clock::now();
            for (auto& t : S().timers) {
                if (t.due <= now) {
                    if (!t.woken) {
                        t.woken = true;
                        wake.push_back(t.thread);
                    }
                } else {
                    next = std::min(next, t.due);
                }
            }
        }
        for (DWORD tid : wake) WakeThread(tid, QS_TIMER);
        std::unique_lock<std::mutex> lock(svc.mutex);
        svc.cv.wait_until(lock, next, [&] { return svc.changed; });
        svc.changed = false;
    }
}

void TimersChanged() {
    auto& svc = Service();
    {
        std::lock_guard<std::mutex> g(svc.mutex);
        svc.changed = true;
        if (!svc.started) {
            svc.started = true;
            std::thread(TimerThread).detach();
        }
    }
    svc.cv.notify_all();
}

UINT_PTR AddTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc, bool hover) {
    {
        auto lock = Lock();
        auto& s = S();
        DWORD tid = GetCurrentThreadId();
        if (hwnd) {
            auto w = Find(hwnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            tid = w->thread;
        } else {
            id = s.nextThreadTimer++;
        }
        elapse = std::clamp<UINT>(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
        Timer t;
        t.hwnd = hwnd;
        t.id = id;
        t.elapse = elapse;
        t.proc = proc;
        t.thread = tid;
        t.hover = hover;
        t.due = Clock::now() + std::chrono::milliseconds(elapse);
        auto it = std::find_if(s.timers.begin(), s.timers.end(),
                               [&](const Timer& o) { return o.hwnd == hwnd && o.id == id && o.hover == hover; });
        if (it != s.timers.end())
            *it = t;
        else
            s.timers.push_back(t);
    }
    TimersChanged();
    return hwnd && id == 0 ? 1 : id;
}

}  // namespace

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) { return AddTimer(hwnd, id, elapse, proc, false); }

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto lock = Lock();
    auto& timers = S().timers;
    auto it = std::find_if(timers.begin(), timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id && !t.hover; });
    if (it == timers.end()) return plat::Fail(ERROR_INVALID_PARAMETER);
    timers.erase(it);
    return TRUE;
}

// ---- The input log -----------------------------------------------------------------------

namespace plat::gui::detail {

namespace {
struct InputLogFile {
    std::mutex mutex;
    FILE* file = nullptr;
};
InputLogFile* OpenInputLog() {
    const char* path = std::getenv("DVDSUITE_INPUT_LOG");
    if (!path || !*path) return nullptr;
    auto* log = new InputLogFile;  // lives to the process's end, as the messages it logs
    log->file = std::fopen(path, "a");
    if (!log->file) {
        delete log;
        return nullptr;
    }
    return log;
}
InputLogFile* TheInputLog() {
    static InputLogFile* log = OpenInputLog();
    return log;
}
}  // namespace

bool InputLogOn() { return TheInputLog() != nullptr; }

void InputLog(const char* format, ...) {
    InputLogFile* log = TheInputLog();
    if (!log) return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The monotonic clock's own reading, which other processes writing to the same log (a
    // test's driver) read too.
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    std::lock_guard<std::mutex> g(log->mutex);
    std::fprintf(log->file, "%8lld.%03lld t%lu %s\n", ms / 1000, ms % 1000,
                 static_cast<unsigned long>(GetCurrentThreadId()), line);
    std::fflush(log->file);
}

std::string DescribeWindow(HWND hwnd) {
    if (!hwnd) return "(none)";
    char buffer[200];
    auto lock = Lock();
    auto w = Find(hwnd);
    if (!w) {
        std::snprintf(buffer, sizeof buffer, "%p (gone)", static_cast<void*>(hwnd));
        return buffer;
    }
    const std::string cls = w->cls ? plat::WideToCodePage(65001, w->cls->name) : std::string();
    std::string text = plat::WideToCodePage(65001, w->text.substr(0, 24));
    std::snprintf(buffer, sizeof buffer, "%p %s#%llu \"%s\"%s%s", static_cast<void*>(hwnd), cls.c_str(),
                  IsTopLevel(*w) ? 0ull : static_cast<unsigned long long>(w->id), text.c_str(),
                  (w->style & WS_VISIBLE) ? "" : " hidden", (w->style & WS_DISABLED) ? " disabled" : "");
    return buffer;
}

const char* InputMessageName(UINT message) {
    switch (message) {
        case WM_MOUSEMOVE: return "move";
        case WM_LBUTTONDOWN: return "ldown";
        case WM_LBUTTONUP: return "lup";
        case WM_LBUTTONDBLCLK: return "ldouble";
        case WM_RBUTTONDOWN: return "rdown";
        case WM_RBUTTONUP: return "rup";
        case WM_MBUTTONDOWN: return "mdown";
        case WM_MBUTTONUP: return "mup";
        case WM_MOUSEWHEEL: return "wheel";
        case WM_NCMOUSEMOVE: return "ncmove";
        case WM_NCLBUTTONDOWN: return "ncldown";
        case WM_NCLBUTTONUP: return "nclup";
        case WM_KEYDOWN: return "keydown";
        case WM_KEYUP: return "keyup";
        case WM_SYSKEYDOWN: return "syskeydown";
        case WM_SYSKEYUP: return "syskeyup";
        case WM_CHAR: return "char";
        case WM_IME_CHAR: return "imechar";
        default: return "input";
    }
}

}  // namespace plat::gui::detail

// ---- Input state -------------------------------------------------------------------------

namespace {

bool DiagnosticKeys() {
    const char* v = std::getenv("DVDSUITE_DIAGNOSTIC_KEYS");
    return v && *v && std::strcmp(v, "0") != 0;
}

WPARAM MouseKeyFlags() {
    auto& k = S().keys;
    WPARAM f = 0;
    if (k[VK_LBUTTON] & 0x80) f |= MK_LBUTTON;
    if (k[VK_RBUTTON] & 0x80) f |= MK_RBUTTON;
    if (k[VK_MBUTTON] & 0x80) f |= MK_MBUTTON;
    if (k[VK_SHIFT] & 0x80) f |= MK_SHIFT;
    if (k[VK_CONTROL] & 0x80) f |= MK_CONTROL;
    return f;
}

void SetKey(BYTE* table, UINT vk, bool down) {
    if (vk > 255) return;
    if (down) {
        if (!(table[vk] & 0x80)) table[vk] ^= 0x01;  // toggle on each press
        table[vk] |= 0x80;
    } else {
        table[vk] &= static_cast<BYTE>(~0x80);
    }
    // The side-specific keys drive the generic ones.
    auto generic = [&](UINT l, UINT r, UINT g) {
        if (vk == l || vk == r) {
            bool any = (table[l] & 0x80) || (table[r] & 0x80);
            table[g] = static_cast<BYTE>((table[g] & 0x01) | (any ? 0x80 : 0));
        }
    };
    generic(VK_LSHIFT, VK_RSHIFT, VK_SHIFT);
    generic(VK_LCONTROL, VK_RCONTROL, VK_CONTROL);
    generic(VK_LMENU, VK_RMENU, VK_MENU);
}

// The window raw input would go to now (capture, window under the point, focus).
HWND RouteInput(const InputEvent& e, bool* captured) {
    auto& s = S();
    EnsureDesktop();
    *captured = false;
    bool mouse = e.message >= WM_MOUSEFIRST && e.message <= WM_MOUSELAST;
    if (mouse) {
        if (auto c = Find(s.capture)) {
            *captured = true;
            return c->handle;
        }
        HWND h = WindowFromPoint(e.pt);
        return h == s.desktop ? nullptr : h;
    }
    if (Find(s.focus)) return s.focus;
    return Find(s.active) ? s.active : nullptr;
}

// The key state an input event brings, applied as the event leaves the queue.
void DeliverKeyState(const InputEvent& e) {
    auto& keys = S().keys;
    switch (e.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: SetKey(keys, static_cast<UINT>(e.wParam), true); break;
        case WM_KEYUP:
        case WM_SYSKEYUP: SetKey(keys, static_cast<UINT>(e.wParam), false); break;
        case WM_LBUTTONDOWN: SetKey(keys, VK_LBUTTON, true); break;
        case WM_LBUTTONUP: SetKey(keys, VK_LBUTTON, false); break;
        case WM_RBUTTONDOWN: SetKey(keys, VK_RBUTTON, true); break;
        case WM_RBUTTONUP: SetKey(keys, VK_RBUTTON, false); break;
        case WM_MBUTTONDOWN: SetKey(keys, VK_MBUTTON, true); break;
        case WM_MBUTTONUP: SetKey(keys, VK_MBUTTON, false); break;
        default: break;
    }
}

void QueueInput(const InputEvent& e) {
    DWORD tid = 0;
    {
        auto lock = Lock();
        S().input.push_back(e);
        bool captured;
        HWND routed = RouteInput(e, &captured);
        if (InputLogOn())
            InputLog("queue %s (%ld,%ld) %#llx, for now to %s; %zu waiting", InputMessageName(e.message),
                     static_cast<long>(e.pt.x), static_cast<long>(e.pt.y), static_cast<unsigned long long>(e.wParam),
                     DescribeWindow(routed).c_str(), S().input.size());
        if (auto w = Find(routed)) tid = w->thread;
        if (!tid) {
            // Nobody to take it: wake the thread of the oldest waiting event instead.
            bool c2;
            if (auto w = Find(RouteInput(S().input.front(), &c2))) tid = w->thread;
        }
    }
    WakeThread(tid, (e.message >= WM_MOUSEFIRST && e.message <= WM_MOUSELAST)
                        ? (e.message == WM_MOUSEMOVE ? QS_MOUSEMOVE : QS_MOUSEBUTTON)
                        : QS_KEY);
}

// Queues an input event that carries no position of its own: it is stamped with the cursor.
void QueueInputAtCursor(UINT message, WPARAM wParam, LPARAM lParam) {
    InputEvent e;
    {
        auto lock = Lock();
        e.pt = S().cursor;
    }
    e.message = message;
    e.wParam = wParam;
    e.lParam = lParam;
    e.time = Tick();
    QueueInput(e);
}

}  // namespace

namespace plat::gui {

void InputMouseMove(int x, int y, bool fromDevice) {
    (void)fromDevice;
    InputEvent e;
    e.message = WM_MOUSEMOVE;
    e.pt = POINT{x, y};
    e.time = Tick();
    {
        auto lock = Lock();
        S().cursor = e.pt;
    }
    QueueInput(e);
}

void InputMouseButton(MouseButton button, bool down, bool fromDevice) {
    UINT vk = button == MouseButton::Left ? VK_LBUTTON : button == MouseButton::Right ? VK_RBUTTON : VK_MBUTTON;
    UINT base = button == MouseButton::Left ? WM_LBUTTONDOWN
                : button == MouseButton::Right ? WM_RBUTTONDOWN
                                               : WM_MBUTTONDOWN;
    InputEvent e;
    {
        auto lock = Lock();
        SetKey(S().queuedKeys, vk, down);
        SetKey(fromDevice ? S().deviceKeys : S().asyncKeys, vk, down);
        e.pt = S().cursor;
    }
    e.message = down ? base : base + 1;
    e.time = Tick();
    QueueInput(e);
}

void InputMouseWheel(int delta, bool fromDevice) {
    (void)fromDevice;
    QueueInputAtCursor(WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<WORD>(static_cast<SHORT>(delta))), 0);
}

void InputKey(UINT vk, bool down, bool fromDevice) {
    InputEvent e;
    {
        auto lock = Lock();
        auto& s = S();
        // Repeat and Alt follow the keys as queued; the state GetKeyState reports changes
        // only as each event is fetched (DeliverKeyState), so a quick Shift+Home still
        // finds Shift held when Home is handled.
        bool repeat = vk < 256 && (s.queuedKeys[vk] & 0x80) && down;
        SetKey(s.queuedKeys, vk, down);
        SetKey(fromDevice ? s.deviceKeys : s.asyncKeys, vk, down);
        bool alt = (s.queuedKeys[VK_MENU] & 0x80) && vk != VK_MENU && vk != VK_LMENU && vk != VK_RMENU;
        e.message = down ? (alt || vk == VK_F10 ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
        e.wParam = vk;
        // Repeat count 1, previous state, transition state; bit 28 (reserved) marks
        // keys from the real keyboard, whose characters come as text events instead.
        DWORD lp = 1;
        if (repeat || !down) lp |= 1u << 30;
        if (!down) lp |= 1u << 31;
        if (fromDevice) lp |= 1u << 28;
        if (alt) lp |= 1u << 29;
        e.lParam = static_cast<LPARAM>(lp);
        e.pt = s.cursor;
    }
    e.time = Tick();
    QueueInput(e);
}

void InputChar(wchar_t ch, bool fromDevice) {
    (void)fromDevice;
    QueueInputAtCursor(ch < 0x80 ? WM_CHAR : WM_IME_CHAR, static_cast<WPARAM>(ch), 1);
}

void SetDialogMessageHook(DialogMessageHook hook) {
    auto lock = Lock();
    S().dialogHook = hook;
}

}  // namespace plat::gui

SHORT GetKeyState(int vk) {
    if (vk < 0 || vk > 255) return 0;
    auto lock = Lock();
    BYTE k = S().keys[vk];
    return static_cast<SHORT>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

SHORT GetAsyncKeyState(int vk) {
    if (vk < 0 || vk > 255) return 0;
    auto lock = Lock();
    BYTE k = S().asyncKeys[vk];
    if (DiagnosticKeys()) k |= S().deviceKeys[vk];
    return static_cast<SHORT>((k & 0x80) ? 0x8000 : 0);
}

namespace plat::gui::detail {
bool DeviceKeyDown(UINT vk) {
    if (vk > 255) return false;
    auto lock = Lock();
    return (S().deviceKeys[vk] & 0x80) != 0;
}
}  // namespace plat::gui::detail

BOOL GetKeyboardState(PBYTE state) {
    if (!state) return plat::Fail(ERROR_INVALID_PARAMETER);
    auto lock = Lock();
    memcpy(state, S().keys, 256);
    return TRUE;
}

UINT GetDoubleClickTime() {
    auto lock = Lock();
    return S().doubleClickTime;
}
BOOL SetDoubleClickTime(UINT ms) {
    auto lock = Lock();
    S().doubleClickTime = ms ? ms : 500;
    return TRUE;
}

BOOL GetCursorPos(LPPOINT point) {
    if (!point) return plat::Fail(ERROR_INVALID_PARAMETER);
    auto lock = Lock();
    *point = S().cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    SIZE size;
    {
        auto lock = Lock();
        size = S().desktopSize;
    }
    plat::gui::InputMouseMove(std::clamp(x, 0, static_cast<int>(size.cx) - 1), std::clamp(y, 0, static_cast<int>(size.cy) - 1));
    return TRUE;
}

// System cursors are small integers dressed as handles; other cursors are whatever a
// module hands out. The SDL presenter maps the system ones to its own shapes.
HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old;
    {
        auto lock = Lock();
        old = S().cursorShape;
        S().cursorShape = cursor;
    }
    if (old != cursor) PresenterCursorChanged();
    return old;
}
HCURSOR GetCursor() {
    auto lock = Lock();
    return S().cursorShape;
}
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    uintptr_t id = reinterpret_cast<uintptr_t>(name);
    if (!instance) {
        if (id >> 16 || id < 32512 || id > 32651) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        return reinterpret_cast<HCURSOR>(id);
    }
    // A module's cursor resource: shown as the arrow here.
    return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(32512));
}
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
    if (name && (reinterpret_cast<uintptr_t>(name) >> 16)) return LoadCursorW(instance, IDC_ARROW);
    return LoadCursorW(instance, reinterpret_cast<LPCWSTR>(name));
}
HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    if (!name) return nullptr;
    (void)instance;
    return reinterpret_cast<HICON>(static_cast<uintptr_t>(0x7F00));
}
int ShowCursor(BOOL show) {
    auto lock = Lock();
    return show ? ++S().cursorCount : --S().cursorCount;
}
BOOL MessageBeep(UINT) { return TRUE; }

DWORD GetMessagePos() {
    auto lock = Lock();
    return Thread(GetCurrentThreadId()).lastMsgPos;
}
LONG GetMessageTime() {
    auto lock = Lock();
    return static_cast<LONG>(Thread(GetCurrentThreadId()).lastMsgTime);
}

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track) {
    if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT)) return plat::Fail(ERROR_INVALID_PARAMETER);
    if (track->dwFlags & TME_QUERY) {
        auto lock = Lock();
        auto& s = S();
        track->dwFlags = 0;
        HWND h = s.leaveTrack ? s.leaveTrack : s.hoverTrack;
        if (s.leaveTrack) track->dwFlags |= TME_LEAVE;
        if (s.hoverTrack) track->dwFlags |= TME_HOVER;
        track->hwndTrack = h;
        track->dwHoverTime = s.hoverTime;
        return TRUE;
    }
    HWND hwnd = track->hwndTrack;
    bool postLeave = false;
    UINT hover = 0;
    {
        auto lock = Lock();
        auto& s = S();
        if (!FindOrFail(hwnd)) return FALSE;
        if (track->dwFlags & TME_CANCEL) {
            if ((track->dwFlags & TME_LEAVE) && s.leaveTrack == hwnd) s.leaveTrack = nullptr;
            if ((track->dwFlags & TME_HOVER) && s.hoverTrack == hwnd) {
                s.hoverTrack = nullptr;
                s.timers.erase(std::remove_if(s.timers.begin(), s.timers.end(), [](const Timer& t) { return t.hover; }),
                               s.timers.end());
            }
            return TRUE;
        }
        bool inside = s.mouseWindow == hwnd || s.capture == hwnd;
        if (track->dwFlags & TME_LEAVE) {
            if (inside)
                s.leaveTrack = hwnd;
            else
                postLeave = true;  // the mouse is already elsewhere
        }
        if ((track->dwFlags & TME_HOVER) && inside) {
            s.hoverTrack = hwnd;
            hover = track->dwHoverTime == HOVER_DEFAULT ? s.hoverTime : track->dwHoverTime;
        }
    }
    if (postLeave) PostMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
    if (hover) AddTimer(hwnd, 0xFFFF, hover, nullptr, true);
    return TRUE;
}

// ---- The queue hooks: sent messages, input, paint, timers ----------------------------------

namespace {

bool Passes(HWND msgWindow, HWND filter) {
    if (!filter) return true;
    if (filter == reinterpret_cast<HWND>(-1)) return msgWindow == nullptr;
    return msgWindow == filter || IsDescendant(filter, msgWindow);
}

bool InRange(UINT message, UINT lo, UINT hi) {
    if (lo == 0 && hi == 0) return true;
    if (lo <= hi) return message >= lo && message <= hi;
    return message >= lo || message <= hi;
}

bool WindowMatchesHook(HWND msgWindow, HWND filter) {
    // Called by the kernel under its own lock: the tree is read under ours, which is
    // never held while calling into the kernel.
    auto lock = Lock();
    return IsDescendant(filter, msgWindow);
}

// Turns a raw mouse event into the message its window gets: hit testing, activation on
// a click, the cursor shape, double clicks and non-client variants. Runs on the window's
// thread. Returns false when the event is eaten.
bool CookMouse(InputEvent& e, MSG* out) {
    HWND hwnd = e.hwnd;
    LRESULT hit = HTCLIENT;
    if (e.message != WM_MOUSEWHEEL && !e.captured) {
        for (int i = 0; i < 8 && hwnd; ++i) {
            hit = SendW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(e.pt.x, e.pt.y));
            if (hit != HTTRANSPARENT) break;
            HWND parent = nullptr;
            {
                auto lock = Lock();
                auto w = Find(hwnd);
                if (w && !IsTopLevel(*w)) parent = w->parent;
            }
            hwnd = parent;
        }
        if (!hwnd || hit == HTTRANSPARENT || hit == HTNOWHERE) {
            if (!hwnd) {
                if (e.message != WM_MOUSEMOVE && InputLogOn())
                    InputLog("eat %s: every window under it is transparent", InputMessageName(e.message));
                return false;
            }
        }
    }
    {
        auto lock = Lock();
        auto w = Find(hwnd);
        if (!w) return false;
        if ((w->style & WS_DISABLED) && !e.captured) {
            if (e.message != WM_MOUSEMOVE && InputLogOn())
                InputLog("eat %s: %s is disabled", InputMessageName(e.message), DescribeWindow(hwnd).c_str());
            return false;
        }
    }
    bool isDown = e.message == WM_LBUTTONDOWN || e.message == WM_RBUTTONDOWN || e.message == WM_MBUTTONDOWN;
    if (isDown && !e.captured) {
        HWND top = GetAncestor(hwnd, GA_ROOT);
        if (top && GetForegroundWindow() != top) {
            LRESULT ma = SendW(hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top), MAKELPARAM(hit, e.message));
            DWORD ex = static_cast<DWORD>(GetWindowLongPtrW(top, GWL_EXSTYLE));
            if ((ma == MA_ACTIVATE || ma == MA_ACTIVATEANDEAT || ma == 0) && !(ex & WS_EX_NOACTIVATE))
                SetActiveWindow(top);
            if (ma == MA_ACTIVATEANDEAT || ma == MA_NOACTIVATEANDEAT) {
                if (InputLogOn())
                    InputLog("eat %s: %s activates and eats it", InputMessageName(e.message),
                             DescribeWindow(hwnd).c_str());
                return false;
            }
        }
    }
    if ((e.message == WM_MOUSEMOVE || isDown) && IsWindow(hwnd))
        SendW(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(hit, e.message));
    if (!IsWindow(hwnd)) return false;
    UINT message = e.message;
    WPARAM wParam;
    LPARAM lParam;
    {
        auto lock = Lock();
        auto& s = S();
        auto w = Find(hwnd);
        if (!w) return false;
        auto& td = Thread(w->thread);
        if (isDown) {
            bool dbl = td.lastDownMessage == message && td.lastDownWindow == hwnd &&
                       e.time - td.lastDownTime <= s.doubleClickTime && std::abs(e.pt.x - td.lastDownPt.x) <= 2 &&
                       std::abs(e.pt.y - td.lastDownPt.y) <= 2 &&
                       (hit != HTCLIENT || (w->cls && (w->cls->style & CS_DBLCLKS)));
            if (dbl) {
                message += 2;  // WM_xBUTTONDBLCLK
                td.lastDownMessage = 0;
            } else {
                td.lastDownMessage = message;
                td.lastDownWindow = hwnd;
                td.lastDownTime = e.time;
                td.lastDownPt = e.pt;
            }
        }
        wParam = MouseKeyFlags();
        if (message == WM_MOUSEWHEEL) {
            wParam = MAKEWPARAM(wParam, e.wParam);
            lParam = MAKELPARAM(e.pt.x, e.pt.y);
        } else if (hit == HTCLIENT) {
            POINT o = ClientOriginOnScreen(*w);
            lParam = MAKELPARAM(e.pt.x - o.x, e.pt.y - o.y);
        } else {
            message = message - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
            wParam = static_cast<WPARAM>(hit);
            lParam = MAKELPARAM(e.pt.x, e.pt.y);
        }
    }
    *out = MSG{hwnd, message, wParam, lParam, e.time, e.pt};
    return true;
}

bool PaintCandidate(HWND hwnd, HWND filter, DWORD tid, HWND* found) {
    auto w = Find(hwnd);
    if (!w || !(w->style & WS_VISIBLE) || w->messageOnly) return false;
    if (w->thread == tid && (w->updateRgn || w->internalPaint || w->ncPaint) && Passes(hwnd, filter)) {
        *found = hwnd;
        return true;
    }
    for (HWND c : w->children)
        if (PaintCandidate(c, filter, tid, found)) return true;
    return false;
}

bool FetchOther(MSG* msg, HWND filter, UINT filterMin, UINT filterMax, UINT remove) {
    DWORD tid = GetCurrentThreadId();
    DWORD kinds = remove >> 16;
    if (!kinds) kinds = QS_ALLINPUT;
    DeliverSentMessages();
    bool removeIt = (remove & PM_REMOVE) != 0;
    // Input: only the oldest raw event is looked at, routed now; when it belongs to
    // another thread, that thread is woken and input waits for it.
    if (kinds & QS_INPUT) {
        for (;;) {
            InputEvent e;
            DWORD other = 0;
            HWND leave = nullptr;
            {
                auto lock = Lock();
                auto& s = S();
                if (s.input.empty()) break;
                e = s.input.front();
                bool captured;
                HWND target = RouteInput(e, &captured);
                auto w = Find(target);
                if (!w) {
                    s.input.pop_front();
                    if (e.message != WM_MOUSEMOVE && InputLogOn())
                        InputLog("drop %s (%ld,%ld): no window takes it", InputMessageName(e.message),
                                 static_cast<long>(e.pt.x), static_cast<long>(e.pt.y));
                    DeliverKeyState(e);
                    if (e.message == WM_MOUSEMOVE && s.leaveTrack) {
                        // Off every window: the tracked window is left.
                        HWND left = s.leaveTrack;
                        s.leaveTrack = nullptr;
                        s.mouseWindow = nullptr;
                        lock.unlock();
                        PostMessageW(left, WM_MOUSELEAVE, 0, 0);
                    }
                    continue;
                }
                if (w->thread != tid) {
                    other = w->thread;
                } else {
                    e.hwnd = target;
                    e.captured = captured;
                    UINT m = e.message;
                    bool mouse = m >= WM_MOUSEFIRST && m <= WM_MOUSELAST;
                    // Range filters see the cooked message numbers; client and non-client
                    // mouse ranges both let an event through and are checked after cooking.
                    bool rangeOk = mouse ? (InRange(m, filterMin, filterMax) ||
                                            InRange(m - WM_MOUSEMOVE + WM_NCMOUSEMOVE, filterMin, filterMax) ||
                                            InRange(m + 2, filterMin, filterMax))
                                         : (InRange(m, filterMin, filterMax) ||
                                            (m == WM_IME_CHAR && InRange(WM_CHAR, filterMin, filterMax)));
                    if (!rangeOk || !Passes(target, filter)) break;
                    if (!removeIt) {
                        POINT o = ClientOriginOnScreen(*w);
                        *msg = mouse ? MSG{target, m, MouseKeyFlags(), MAKELPARAM(e.pt.x - o.x, e.pt.y - o.y), e.time, e.pt}
                                     : MSG{target, m, e.wParam, e.lParam, e.time, e.pt};
                        return true;
                    }
                    s.input.pop_front();
                    if (m != WM_MOUSEMOVE && InputLogOn())
                        InputLog("take %s (%ld,%ld) for %s%s", InputMessageName(m), static_cast<long>(e.pt.x),
                                 static_cast<long>(e.pt.y), DescribeWindow(target).c_str(),
                                 captured ? " (capture)" : "");
                    DeliverKeyState(e);
                    if (m == WM_MOUSEMOVE) {
                        // Leaving a tracked window; moving restarts the hover time.
                        if (s.leaveTrack && s.leaveTrack != target && !captured) {
                            leave = s.leaveTrack;
                            s.leaveTrack = nullptr;
                        }
                        s.mouseWindow = target;
                        if (s.hoverTrack && s.hoverTrack != target) s.hoverTrack = nullptr;
                        for (auto& t : s.timers)
                            if (t.hover) {
                                t.due = Clock::now() + std::chrono::milliseconds(t.elapse);
                                t.woken = false;
                            }
                        if (!s.hoverTrack)
                            s.timers.erase(std::remove_if(s.timers.begin(), s.timers.end(),
                                                          [](const Timer& t) { return t.hover; }),
                                           s.timers.end());
                    }
                }
            }
            if (other) {
                WakeThread(other, QS_INPUT);
                break;
            }
            if (leave) PostMessageW(leave, WM_MOUSELEAVE, 0, 0);
            MSG out{};
            bool mouse = e.message >= WM_MOUSEFIRST && e.message <= WM_MOUSELAST;
            if (mouse) {
                if (!CookMouse(e, &out)) continue;
            } else {
                out = MSG{e.hwnd, e.message, e.wParam, e.lParam, e.time, e.pt};
            }
            if (!InRange(out.message, filterMin, filterMax)) continue;  // cooked out of range: dropped
            *msg = out;
            auto lock = Lock();
            auto& td = Thread(tid);
            td.lastMsgPos = static_cast<DWORD>(MAKELONG(out.pt.x, out.pt.y));
            td.lastMsgTime = out.time;
            return true;
        }
    }
    // Paint.
    if ((kinds & QS_PAINT) && InRange(WM_PAINT, filterMin, filterMax)) {
        auto lock = Lock();
        EnsureDesktop();
        HWND found = nullptr;
        for (HWND top : Find(S().desktop)->children)
            if (PaintCandidate(top, filter, tid, &found)) break;
        if (found) {
            *msg = MSG{found, WM_PAINT, 0, 0, Tick(), S().cursor};
            return true;
        }
    }
    // Timers.
    if ((kinds & QS_TIMER) &&
        (InRange(WM_TIMER, filterMin, filterMax) || InRange(WM_MOUSEHOVER, filterMin, filterMax))) {
        auto lock = Lock();
        auto now = Clock::now();
        for (auto& t : S().timers) {
            if (t.thread != tid || t.due > now || !Passes(t.hwnd, filter)) continue;
            UINT message = t.hover ? WM_MOUSEHOVER : WM_TIMER;
            if (!InRange(message, filterMin, filterMax)) continue;
            if (t.hover) {
                auto w = Find(t.hwnd);
                if (!w) continue;
                POINT o = ClientOriginOnScreen(*w);
                POINT c = S().cursor;
                *msg = MSG{t.hwnd, WM_MOUSEHOVER, MouseKeyFlags(), MAKELPARAM(c.x - o.x, c.y - o.y), Tick(), c};
                if (removeIt) {
                    HWND h = t.hwnd;
                    auto& timers = S().timers;
                    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                                [&](const Timer& x) { return x.hover && x.hwnd == h; }),
                                 timers.end());
                    if (S().hoverTrack == h) S().hoverTrack = nullptr;
                }
                return true;
            }
            *msg = MSG{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), Tick(), S().cursor};
            if (removeIt) {
                t.due = now + std::chrono::milliseconds(t.elapse);
                t.woken = false;
            }
            lock.unlock();
            if (removeIt) TimersChanged();
            return true;
        }
    }
    return false;
}

}  // namespace

namespace plat::gui::detail {

void InstallHooks() {
    static std::once_flag once;
    std::call_once(once, [] {
        plat::MessageHooks hooks;
        hooks.windowMatches = WindowMatchesHook;
        hooks.fetchOther = FetchOther;
        plat::SetMessageHooks(hooks);
    });
}

}  // namespace plat::gui::detail

// ---- Translation and dispatch --------------------------------------------------------------

BOOL TranslateMessage(const MSG* msg) {
    if (!msg) return FALSE;
    if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return FALSE;
    UINT vk = static_cast<UINT>(msg->wParam);
    bool fromDevice = (static_cast<DWORD>(msg->lParam) >> 28) & 1;
    bool shift = GetKeyState(VK_SHIFT) < 0;
    bool ctrl = GetKeyState(VK_CONTROL) < 0;
    bool caps = GetKeyState(VK_CAPITAL) & 1;
    wchar_t ch = 0;
    switch (vk) {
        case VK_RETURN: ch = L'\r'; break;
        case VK_BACK: ch = 8; break;
        case VK_TAB: ch = L'\t'; break;
        case VK_ESCAPE: ch = 0x1B; break;
        default:
            if (fromDevice && !ctrl) return FALSE;  // the presenter sends typed text itself
            if (vk >= 'A' && vk <= 'Z') {
                if (ctrl)
                    ch = static_cast<wchar_t>(vk - 'A' + 1);
                else
                    ch = static_cast<wchar_t>((shift != caps) ? vk : vk + 32);
            } else if (vk >= '0' && vk <= '9' && !shift && !ctrl) {
                ch = static_cast<wchar_t>(vk);
            } else if (vk == VK_SPACE && !ctrl) {
                ch = L' ';
            } else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
                ch = static_cast<wchar_t>('0' + vk - VK_NUMPAD0);
            }
    }
    if (!ch) return FALSE;
    PostMessageW(msg->hwnd, msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, ch, msg->lParam);
    return TRUE;
}

static LRESULT Dispatch(const MSG* msg, bool unicode) {
    if (!msg) return 0;
    {
        auto lock = Lock();
        auto& td = Thread(GetCurrentThreadId());
        td.lastMsgPos = static_cast<DWORD>(MAKELONG(msg->pt.x, msg->pt.y));
        td.lastMsgTime = msg->time;
    }
    if (msg->message == WM_TIMER && msg->lParam) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, static_cast<DWORD>(Tick()));
        return 0;
    }
    if (!msg->hwnd) return 0;
    if (!IsWindow(msg->hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (InputLogOn() && ((msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) ||
                         (msg->message > WM_MOUSEMOVE && msg->message <= WM_MOUSELAST) ||
                         (msg->message > WM_NCMOUSEMOVE && msg->message <= WM_NCMBUTTONDBLCLK)))
        InputLog("dispatch %s %#llx to %s", InputMessageName(msg->message),
                 static_cast<unsigned long long>(msg->wParam), DescribeWindow(msg->hwnd).c_str());
    if (msg->message >= 0xC000 && msg->message == plat::gui::SharedWindowRaiseMessage()) {
        plat::gui::HandleSharedWindowRaise(msg->hwnd);
        return 0;
    }
    if (msg->message == WM_PAINT) {
        LRESULT r = CallProc(msg->hwnd, WM_PAINT, msg->wParam, msg->lParam, unicode);
        // A window that left its update region alone would be painted forever.
        auto lock = Lock();
        if (auto w = Find(msg->hwnd); w && !w->updateRgn && w->internalPaint) w->internalPaint = false;
        return r;
    }
    return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam, unicode);
}
LRESULT DispatchMessageW(const MSG* msg) { return Dispatch(msg, true); }
LRESULT DispatchMessageA(const MSG* msg) { return Dispatch(msg, false); }

BOOL IsDialogMessageW(HWND dialog, LPMSG msg) {
    plat::gui::DialogMessageHook hook;
    {
        auto lock = Lock();
        hook = S().dialogHook;
    }
    return hook && msg ? hook(dialog, msg) : FALSE;
}
BOOL IsDialogMessageA(HWND dialog, LPMSG msg) { return IsDialogMessageW(dialog, msg); }

// ---- DefWindowProc -------------------------------------------------------------------------

namespace {

LRESULT HitTest(HWND hwnd, POINT screen) {
    auto lock = Lock();
    auto w = Find(hwnd);
    if (!w) return HTNOWHERE;
    RECT wr = WindowRectOnScreen(*w);
    if (!PtInRect(&wr, screen)) return HTNOWHERE;
    POINT o = ClientOriginOnScreen(*w);
    RECT cr{o.x, o.y, o.x + Width(w->client), o.y + Height(w->client)};
    if (PtInRect(&cr, screen)) return HTCLIENT;
    RECT in;
    int caption;
    FrameSize(w->style, w->exStyle, &in, &caption);
    int border = in.left;
    if (caption && screen.y >= wr.top + border && screen.y < wr.top + border + caption) {
        if ((w->style & WS_SYSMENU) && screen.x >= wr.right - border - caption) return HTCLOSE;
        return HTCAPTION;
    }
    if (w->style & WS_THICKFRAME) {
        bool left = screen.x < wr.left + border, right = screen.x >= wr.right - border;
        bool top = screen.y < wr.top + border, bottom = screen.y >= wr.bottom - border;
        if (top && left) return HTTOPLEFT;
        if (top && right) return HTTOPRIGHT;
        if (bottom && left) return HTBOTTOMLEFT;
        if (bottom && right) return HTBOTTOMRIGHT;
        if (left) return HTLEFT;
        if (right) return HTRIGHT;
        if (top) return HTTOP;
        if (bottom) return HTBOTTOM;
    }
    return HTBORDER;
}

// Moves a window with the mouse until the button comes up (HTCAPTION dragging).
void MoveLoop(HWND hwnd, POINT start) {
    RECT origin;
    GetWindowRect(hwnd, &origin);
    HWND parent = GetAncestor(hwnd, GA_PARENT);
    POINT parentOrigin{0, 0};
    if (parent && parent != GetDesktopWindow()) ClientToScreen(parent, &parentOrigin);
    SendW(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    SetCapture(hwnd);
    MSG msg;
    for (;;) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got < 0) break;
        if (GetCapture() != hwnd) {
            DispatchMessageW(&msg);
            break;
        }
        if (msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONUP) {
            POINT now = msg.pt;
            int x = origin.left + (now.x - start.x) - parentOrigin.x;
            int y = origin.top + (now.y - start.y) - parentOrigin.y;
            SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            if (msg.message == WM_LBUTTONUP) break;
            continue;
        }
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
            SetWindowPos(hwnd, nullptr, origin.left - parentOrigin.x, origin.top - parentOrigin.y, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            break;
        }
        if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) continue;
        if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (GetCapture() == hwnd) ReleaseCapture();
    SendW(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

HBRUSH ClassBrush(HWND hwnd) {
    auto lock = Lock();
    auto w = Find(hwnd);
    if (!w || !w->cls) return nullptr;
    HBRUSH b = w->cls->background;
    uintptr_t v = reinterpret_cast<uintptr_t>(b);
    if (v && v <= COLOR_MENUBAR + 1) return GetSysColorBrush(static_cast<int>(v - 1));
    return b;
}

}  // namespace

namespace {
struct FileDrop {
    POINT pt;
    std::vector<std::wstring> paths;
};
std::atomic<plat::gui::FileDropHandler> g_fileDropHandler{nullptr};
UINT FileDropMessage() {
    static UINT id = RegisterWindowMessageW(L"PlatExternalFileDrop");
    return id;
}
}  // namespace

namespace plat::gui {
void SetFileDropHandler(FileDropHandler handler) { g_fileDropHandler = handler; }
BOOL PostFileDrop(POINT screen, const std::vector<std::wstring>& paths) {
    HWND target = WindowFromPoint(screen);
    if (!target || paths.empty()) return FALSE;
    auto* drop = new FileDrop{screen, paths};
    if (PostMessageW(target, FileDropMessage(), 0, reinterpret_cast<LPARAM>(drop))) return TRUE;
    delete drop;
    return FALSE;
}
}  // namespace plat::gui

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == FileDropMessage() && message != 0) {
        std::unique_ptr<FileDrop> drop(reinterpret_cast<FileDrop*>(lParam));
        if (auto handler = g_fileDropHandler.load(); handler && drop) handler(drop->pt, drop->paths);
        return 0;
    }
    switch (message) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
            if (cs && cs->lpszName) {
                auto lock = Lock();
                if (auto w = Find(hwnd)) w->text = cs->lpszName;
            }
            return TRUE;
        }
        case WM_NCHITTEST: return HitTest(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        case WM_RBUTTONUP: {
            // A right click asks for a context menu, at the point in screen coordinates.
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ClientToScreen(hwnd, &pt);
            SendW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(pt.x, pt.y));
            return 0;
        }
        case WM_CONTEXTMENU: {
            // Unhandled, a child's context menu request goes to its parent.
            DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
            HWND parent = (style & WS_CHILD) ? GetParent(hwnd) : nullptr;
            return parent ? SendW(parent, WM_CONTEXTMENU, wParam, lParam) : 0;
        }
        case WM_NCLBUTTONDOWN:
            if (wParam == HTCAPTION) {
                DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
                if (!(style & WS_MAXIMIZE)) {
                    MSG m{};
                    m.pt = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                    MoveLoop(hwnd, m.pt);
                }
            } else if (wParam == HTCLOSE) {
                SendW(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
            }
            return 0;
        case WM_SYSCOMMAND:
            switch (wParam & 0xFFF0) {
                case SC_CLOSE: SendW(hwnd, WM_CLOSE, 0, 0); break;
                case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
                case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); break;
                case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
                default: break;
            }
            return 0;
        case WM_SETCURSOR: {
            HWND parent = nullptr;
            HCURSOR cursor = nullptr;
            {
                auto lock = Lock();
                auto w = Find(hwnd);
                if (!w) return FALSE;
                if (w->style & WS_CHILD) parent = w->parent;
                if (w->cls) cursor = w->cls->cursor;
            }
            if (parent && SendW(parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
            int hit = static_cast<SHORT>(LOWORD(lParam));
            if (hit == HTCLIENT) {
                if (cursor) SetCursor(cursor);
            } else if (hit == HTLEFT || hit == HTRIGHT) {
                SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
            } else if (hit == HTTOP || hit == HTBOTTOM) {
                SetCursor(LoadCursorW(nullptr, IDC_SIZENS));
            } else if (hit == HTTOPLEFT || hit == HTBOTTOMRIGHT) {
                SetCursor(LoadCursorW(nullptr, IDC_SIZENWSE));
            } else if (hit == HTTOPRIGHT || hit == HTBOTTOMLEFT) {
                SetCursor(LoadCursorW(nullptr, IDC_SIZENESW));
            } else {
                SetCursor(LoadCursorW(nullptr, IDC_ARROW));
            }
            return FALSE;
        }
        case WM_MOUSEACTIVATE: {
            HWND parent = nullptr;
            {
                auto lock = Lock();
                auto w = Find(hwnd);
                if (w && (w->style & WS_CHILD)) parent = w->parent;
            }
            if (parent) {
                LRESULT r = SendW(parent, WM_MOUSEACTIVATE, wParam, lParam);
                if (r) return r;
            }
            return MA_ACTIVATE;
        }
        case WM_MOUSEWHEEL: {
            HWND parent = nullptr;
            {
                auto lock = Lock();
                auto w = Find(hwnd);
                if (w && (w->style & WS_CHILD)) parent = w->parent;
            }
            return parent ? SendW(parent, WM_MOUSEWHEEL, wParam, lParam) : 0;
        }
        case WM_CLOSE: DestroyWindow(hwnd); return 0;
        case WM_ERASEBKGND: {
            HBRUSH brush = ClassBrush(hwnd);
            if (!brush) return 0;
            RECT rc;
            GetClientRect(hwnd, &rc);
            FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
            return 1;
        }
        case WM_PRINTCLIENT: return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_NCPAINT: DrawFrame(hwnd); return 0;
        case WM_NCACTIVATE: {
            auto lock = Lock();
            if (auto w = Find(hwnd); w && (w->style & WS_CAPTION) == WS_CAPTION) {
                w->ncPaint = true;
                lock.unlock();
                WakeThread(GetWindowThreadProcessId(hwnd, nullptr), QS_PAINT);
            }
            return TRUE;
        }
        case WM_SETTEXT: {
            bool caption = false, topLevel = false;
            {
                auto lock = Lock();
                auto w = Find(hwnd);
                if (!w) return FALSE;
                w->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
                if ((w->style & WS_CAPTION) == WS_CAPTION) {
                    w->ncPaint = true;
                    caption = true;
                }
                topLevel = w->parent == S().desktop;
            }
            if (caption) WakeThread(GetWindowThreadProcessId(hwnd, nullptr), QS_PAINT);
            // A top-level window's caption may name the host window (ProgramWindowTitle).
            if (topLevel) PresenterWindowsChanged();
            return TRUE;
        }
        case WM_GETTEXT: {
            if (!lParam || wParam == 0) return 0;
            auto lock = Lock();
            auto w = Find(hwnd);
            auto* out = reinterpret_cast<wchar_t*>(lParam);
            if (!w) {
                out[0] = 0;
                return 0;
            }
            size_t n = std::min(w->text.size(), static_cast<size_t>(wParam - 1));
            std::copy_n(w->text.c_str(), n, out);
            out[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH: {
            auto lock = Lock();
            auto w = Find(hwnd);
            return w ? static_cast<LRESULT>(w->text.size()) : 0;
        }
        case WM_WINDOWPOSCHANGED: {
            auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
            if (!wp) return 0;
            RECT client{};
            DWORD style = 0;
            {
                auto lock = Lock();
                auto w = Find(hwnd);
                if (!w) return 0;
                client = w->client;
                style = w->style;
            }
            if (!(wp->flags & SWP_NOMOVE)) SendW(hwnd, WM_MOVE, 0, MAKELPARAM(client.left, client.top));
            if (!(wp->flags & SWP_NOSIZE))
                SendW(hwnd, WM_SIZE,
                      (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : (style & WS_MINIMIZE) ? SIZE_MINIMIZED : SIZE_RESTORED,
                      MAKELPARAM(Width(client), Height(client)));
            return 0;
        }
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) SetFocus(hwnd);
            return 0;
        case WM_CANCELMODE:
            if (GetCapture() == hwnd) ReleaseCapture();
            return 0;
        case WM_SETREDRAW: {
            auto lock = Lock();
            if (auto w = Find(hwnd)) {
                if (wParam)
                    w->style |= WS_VISIBLE;
                else
                    w->style &= ~static_cast<DWORD>(WS_VISIBLE);
            }
            return 0;
        }
        case WM_IME_CHAR: PostMessageW(hwnd, WM_CHAR, wParam, lParam); return 0;
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORSCROLLBAR: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            bool window = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, GetSysColor(window ? COLOR_WINDOW : COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(window ? COLOR_WINDOW : COLOR_BTNFACE));
        }
        case WM_SETICON: {
            auto lock = Lock();
            auto w = Find(hwnd);
            if (!w) return 0;
            HICON& slot = wParam == 0 ? w->iconSmall : w->iconBig;
            HICON old = slot;
            slot = reinterpret_cast<HICON>(lParam);
            return reinterpret_cast<LRESULT>(old);
        }
        case WM_GETICON: {
            auto lock = Lock();
            auto w = Find(hwnd);
            if (!w) return 0;
            return reinterpret_cast<LRESULT>(wParam == 0 ? w->iconSmall : w->iconBig);
        }
        case WM_NOTIFYFORMAT: return IsWindowUnicode(hwnd) ? 2 : 1;
        default: return 0;
    }
}

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return CallProcConverted(DefWindowProcW, true, hwnd, message, wParam, lParam, false);
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

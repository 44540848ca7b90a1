// Presenters: headless (the desktop is composed on demand: tests, CI, no display) or an
// SDL2 window the size of the desktop that shows it and turns the real mouse and keyboard
// into window input.
//
// The SDL presenter sleeps in SDL_WaitEventTimeout until the host window has an event or
// the program changes what is on screen (a window moved, shown or painted, the cursor
// changed): those push one wake-up event. It then composes the desktop, uploads only the
// rectangle that differs from what the host window shows, and presents at most once a
// frame. An idle program costs no drawing at all.
#include <errno.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/gui/user/program_state.h"
#include "platform/gui/user/user_internal.h"
#include "platform/kernel/message_wait.h"

#ifdef DVDSUITE_HAVE_SDL2
#include <SDL.h>
#endif

namespace {

bool EnvSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

bool HeadlessAsked() {
    if (EnvSet("DVDSUITE_TEST_ROOT")) return true;
    const char* forced = std::getenv("DVDSUITE_HEADLESS");
    return forced && *forced && std::strcmp(forced, "0") != 0;
}

bool Headless() {
    // Tests always run headless; so does everything without a display.
    if (HeadlessAsked()) return true;
#ifndef DVDSUITE_HAVE_SDL2
    return true;
#else
    return !EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY");
#endif
}

using plat::gui::detail::Find;
using plat::gui::detail::Lock;
using plat::gui::detail::S;

// The shown top-level windows that count for the host window: visible, not message-only,
// and not owned by a minimised window (which takes its owned windows out of sight).
template <typename F>
void ForEachShownTopLevel(F&& f) {
    auto lock = Lock();
    plat::gui::detail::EnsureDesktop();
    auto desk = Find(S().desktop);
    if (!desk) return;
    for (HWND h : desk->children) {
        auto w = Find(h);
        if (!w || w->messageOnly || !(w->style & WS_VISIBLE)) continue;
        bool hiddenByOwner = false;
        for (HWND o = w->owner; o && !hiddenByOwner;) {
            auto ow = Find(o);
            if (!ow) break;
            hiddenByOwner = (ow->style & WS_MINIMIZE) != 0;
            o = ow->owner;
        }
        if (!hiddenByOwner) f(*w);
    }
}

// The window map (see WindowMapText): one line of a window, then its children.
void AppendHex(std::string& out, HWND h) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
    out += buffer;
}

void AppendEscaped(std::string& out, const std::wstring& text) {
    for (char c : plat::WideToCodePage(65001, text)) {
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
}

void AppendMapLine(std::string& out, const plat::gui::detail::Window& w, HWND top, HWND focus) {
    using namespace plat::gui::detail;
    const bool topLevel = w.handle == top;
    AppendHex(out, w.handle);
    out += '\t';
    AppendHex(out, topLevel ? nullptr : w.parent);
    out += '\t';
    AppendHex(out, top);
    out += '\t';
    out += std::to_string(topLevel ? 0 : static_cast<unsigned long long>(w.id));
    out += '\t';
    AppendEscaped(out, w.cls ? w.cls->name : std::wstring());
    out += '\t';
    AppendEscaped(out, w.text);
    const RECT r = WindowRectOnScreen(w);
    for (LONG v : {r.left, r.top, r.right, r.bottom}) {
        out += '\t';
        out += std::to_string(v);
    }
    out += IsReallyVisible(w) ? "\t1" : "\t0";
    out += (w.style & WS_DISABLED) ? "\t0" : "\t1";
    out += w.handle == focus ? "\t1\t" : "\t0\t";
    AppendEscaped(out, AccessibleNameOf(w));
    out += '\n';
    for (HWND child : w.children)
        if (auto c = Find(child)) AppendMapLine(out, *c, top, focus);
}

#ifdef DVDSUITE_HAVE_SDL2

struct Presenter {
    std::mutex mutex;  // start and stop
    std::condition_variable started_cv;
    bool started = false;
    int state = 0;  // 0 starting, 1 showing, -1 no display
    std::string failure;
    std::atomic<bool> stop{false};
    std::atomic<bool> dirty{true};
    std::atomic<unsigned long> frames{0};
    // Key and button events taken from the display so far (IsCountedDeviceEvent).
    std::atomic<unsigned long> deviceEvents{0};
    // Wake-ups are pushed only while the SDL event queue exists.
    std::mutex pushLock;
    bool ready = false;
    Uint32 wakeEvent = 0;
    std::thread thread;
};
Presenter& P() {
    static Presenter* p = new Presenter;
    return *p;
}

void Wake() {
    auto& p = P();
    std::lock_guard<std::mutex> g(p.pushLock);
    if (!p.ready) return;
    SDL_Event ev{};
    ev.type = p.wakeEvent;
    SDL_PushEvent(&ev);
}

UINT VirtualKey(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<UINT>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return static_cast<UINT>('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<UINT>(VK_F1 + (key - SDLK_F1));
    switch (key) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return VK_RETURN;
        case SDLK_ESCAPE: return VK_ESCAPE;
        case SDLK_BACKSPACE: return VK_BACK;
        case SDLK_TAB: return VK_TAB;
        case SDLK_SPACE: return VK_SPACE;
        case SDLK_DELETE: return VK_DELETE;
        case SDLK_INSERT: return VK_INSERT;
        case SDLK_HOME: return VK_HOME;
        case SDLK_END: return VK_END;
        case SDLK_PAGEUP: return VK_PRIOR;
        case SDLK_PAGEDOWN: return VK_NEXT;
        case SDLK_LEFT: return VK_LEFT;
        case SDLK_RIGHT: return VK_RIGHT;
        case SDLK_UP: return VK_UP;
        case SDLK_DOWN: return VK_DOWN;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT: return VK_SHIFT;
        case SDLK_LCTRL:
        case SDLK_RCTRL: return VK_CONTROL;
        case SDLK_LALT:
        case SDLK_RALT: return VK_MENU;
        case SDLK_CAPSLOCK: return VK_CAPITAL;
        case SDLK_PAUSE: return VK_PAUSE;
        case SDLK_APPLICATION: return VK_APPS;
        case SDLK_MINUS: return VK_OEM_MINUS;
        case SDLK_EQUALS: return VK_OEM_PLUS;
        case SDLK_COMMA: return VK_OEM_COMMA;
        case SDLK_PERIOD: return VK_OEM_PERIOD;
        case SDLK_SLASH: return VK_OEM_2;
        case SDLK_SEMICOLON: return VK_OEM_1;
        default: return 0;
    }
}

SDL_SystemCursor SystemCursor(HCURSOR cursor) {
    switch (reinterpret_cast<uintptr_t>(cursor)) {
        case 32513: return SDL_SYSTEM_CURSOR_IBEAM;
        case 32514: return SDL_SYSTEM_CURSOR_WAIT;
        case 32515: return SDL_SYSTEM_CURSOR_CROSSHAIR;
        case 32642: return SDL_SYSTEM_CURSOR_SIZENWSE;
        case 32643: return SDL_SYSTEM_CURSOR_SIZENESW;
        case 32644: return SDL_SYSTEM_CURSOR_SIZEWE;
        case 32645: return SDL_SYSTEM_CURSOR_SIZENS;
        case 32646: return SDL_SYSTEM_CURSOR_SIZEALL;
        case 32648: return SDL_SYSTEM_CURSOR_NO;
        case 32649: return SDL_SYSTEM_CURSOR_HAND;
        case 32650: return SDL_SYSTEM_CURSOR_WAITARROW;
        default: return SDL_SYSTEM_CURSOR_ARROW;
    }
}

// The modifier keys as SDL reports them with each key and button event: a change the
// key events themselves did not bring (a modifier pressed or let go while the host window
// had no keyboard focus) is queued before the event, so every event meets the modifier
// state it was made with.
void SyncModifiers(Uint16 mod) {
    struct M {
        Uint16 mask;
        UINT vk;
    };
    static const M kModifiers[] = {{KMOD_SHIFT, VK_SHIFT}, {KMOD_CTRL, VK_CONTROL}, {KMOD_ALT, VK_MENU}};
    for (const M& m : kModifiers) {
        const bool down = (mod & m.mask) != 0;
        if (down != plat::gui::detail::DeviceKeyDown(m.vk)) plat::gui::InputKey(m.vk, down, true);
    }
}

// The device events the window map counts: button presses and releases, and the presses and
// releases of keys other than modifiers (whose events come and go with the keys they modify,
// as the display's keyboard needs them for a character), repeats aside. A program driving
// this one knows exactly how many of these it sent.
bool IsCountedDeviceEvent(const SDL_Event& ev) {
    if (ev.type == SDL_MOUSEBUTTONDOWN || ev.type == SDL_MOUSEBUTTONUP) return true;
    if (ev.type != SDL_KEYDOWN && ev.type != SDL_KEYUP) return false;
    if (ev.key.repeat) return false;
    switch (ev.key.keysym.sym) {
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
        case SDLK_LCTRL:
        case SDLK_RCTRL:
        case SDLK_LALT:
        case SDLK_RALT:
        case SDLK_LGUI:
        case SDLK_RGUI:
        case SDLK_MODE: return false;
        default: return true;
    }
}

void Fail(Presenter& p, std::string why) {
    std::lock_guard<std::mutex> g(p.mutex);
    p.state = -1;
    p.failure = std::move(why);
    p.started_cv.notify_all();
}

// The video drivers that reach a display a user sees: SDL's own choice would fall back to
// its off-screen driver and run the program where nobody sees it.
void PickVideoDriver() {
    if (EnvSet("SDL_VIDEODRIVER")) return;  // the user's own choice stands
    const bool x = EnvSet("DISPLAY"), wayland = EnvSet("WAYLAND_DISPLAY");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, x && wayland ? "x11,wayland" : x ? "x11" : "wayland");
}

void Run() {
    using namespace plat::gui;
    auto& p = P();
    PickVideoDriver();
    // A click that brings the window the keyboard's focus is a click like any other, as the
    // program's own windows take it. SDL's X11 back end otherwise drops a press that it reads
    // within 10 ms of the focus arriving, which a busy program reads in one batch with it.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Fail(p, std::string("SDL could not open the display: ") + SDL_GetError());
        return;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!EnvSet("SDL_VIDEODRIVER") && driver &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        Fail(p, std::string("SDL found no display, only its \"") + driver + "\" driver");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    SIZE size = GetDesktopSize();
    // The host window is titled as the program's main window (what a window manager's frame
    // and taskbar show); until that window is up, with the program's own name.
    const std::string programName = program_invocation_short_name;
    std::wstring title = ProgramWindowTitle();
    SDL_Window* window = SDL_CreateWindow(title.empty() ? programName.c_str() : plat::WideToCodePage(65001, title).c_str(),
                                          SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.cx, size.cy, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (!renderer) renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                                        size.cx, size.cy)
                                    : nullptr;
    if (!texture) {
        Fail(p, std::string("SDL could not make its window: ") + SDL_GetError());
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    {
        std::lock_guard<std::mutex> g(p.pushLock);
        p.wakeEvent = SDL_RegisterEvents(1);
        p.ready = p.wakeEvent != static_cast<Uint32>(-1);
    }
    {
        std::lock_guard<std::mutex> g(p.mutex);
        p.state = 1;
        p.started_cv.notify_all();
    }
    // The keyboard comes to the program's window from the start, not after a first click.
    SDL_RaiseWindow(window);
    SDL_SetWindowInputFocus(window);
    SDL_StartTextInput();
    SDL_Cursor* cursors[SDL_NUM_SYSTEM_CURSORS] = {};
    SDL_SystemCursor shown = SDL_SYSTEM_CURSOR_ARROW;
    std::vector<std::wstring> dropped;
    // What the host window shows now (the last uploaded desktop).
    std::vector<uint32_t> onScreen;
    bool hostMinimized = false;
    bool exposed = true;
    using Clock = std::chrono::steady_clock;
    constexpr auto kFrame = std::chrono::milliseconds(15);
    auto lastPresent = Clock::now() - kFrame;
    // The window map, when asked for: looked at a few times a second and rewritten when it
    // changed.
    const char* mapVar = std::getenv("DVDSUITE_WINDOW_MAP");
    const std::string mapPath = mapVar ? mapVar : "";
    constexpr auto kMapPeriod = std::chrono::milliseconds(250);
    auto lastMap = Clock::now() - kMapPeriod;
    std::string mapWritten;
    auto updateMap = [&] {
        lastMap = Clock::now();
        std::string text = WindowMapText();
        if (text != mapWritten && WriteWindowMap(mapPath, text)) mapWritten = std::move(text);
    };

    auto handle = [&](const SDL_Event& ev) {
        if (detail::InputLogOn()) {
            switch (ev.type) {
                case SDL_MOUSEMOTION:
                    detail::InputLog("sdl move (%d,%d) at %u", ev.motion.x, ev.motion.y, ev.motion.timestamp);
                    break;
                case SDL_MOUSEBUTTONDOWN:
                case SDL_MOUSEBUTTONUP:
                    detail::InputLog("sdl button %u %s (%d,%d) at %u", ev.button.button,
                                     ev.type == SDL_MOUSEBUTTONDOWN ? "down" : "up", ev.button.x, ev.button.y,
                                     ev.button.timestamp);
                    break;
                case SDL_KEYDOWN:
                case SDL_KEYUP:
                    detail::InputLog("sdl key %s %s at %u", SDL_GetKeyName(ev.key.keysym.sym),
                                     ev.type == SDL_KEYDOWN ? "down" : "up", ev.key.timestamp);
                    break;
                case SDL_WINDOWEVENT:
                    detail::InputLog("sdl window event %u at %u", ev.window.event, ev.window.timestamp);
                    break;
                default: break;
            }
        }
        switch (ev.type) {
            case SDL_QUIT: {
                HWND active = GetForegroundWindow();
                if (active) PostMessageW(active, WM_CLOSE, 0, 0);
                break;
            }
            case SDL_MOUSEMOTION: InputMouseMove(ev.motion.x, ev.motion.y, true); break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                SyncModifiers(static_cast<Uint16>(SDL_GetModState()));
                InputMouseMove(ev.button.x, ev.button.y, true);
                MouseButton b = ev.button.button == SDL_BUTTON_RIGHT    ? MouseButton::Right
                                : ev.button.button == SDL_BUTTON_MIDDLE ? MouseButton::Middle
                                                                        : MouseButton::Left;
                InputMouseButton(b, ev.type == SDL_MOUSEBUTTONDOWN, true);
                break;
            }
            case SDL_MOUSEWHEEL: InputMouseWheel(ev.wheel.y * WHEEL_DELTA, true); break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                UINT vk = VirtualKey(ev.key.keysym.sym);
                // A modifier's own event carries the state after it; others meet the state
                // they were typed with.
                if (vk != VK_SHIFT && vk != VK_CONTROL && vk != VK_MENU) SyncModifiers(ev.key.keysym.mod);
                if (vk) InputKey(vk, ev.type == SDL_KEYDOWN, true);
                break;
            }
            case SDL_TEXTINPUT: {
                std::wstring text = plat::CodePageToWide(65001, ev.text.text);
                for (wchar_t c : text) InputChar(c, true);
                break;
            }
            case SDL_DROPBEGIN: dropped.clear(); break;
            case SDL_DROPFILE:
                if (ev.drop.file) {
                    dropped.push_back(plat::CodePageToWide(65001, ev.drop.file));
                    SDL_free(ev.drop.file);
                }
                break;
            case SDL_DROPCOMPLETE: {
                // Files from the desktop go to the window under the pointer.
                int x = 0, y = 0;
                SDL_GetMouseState(&x, &y);
                PostFileDrop(POINT{x, y}, dropped);
                dropped.clear();
                break;
            }
            case SDL_WINDOWEVENT:
                switch (ev.window.event) {
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SIZE_CHANGED: exposed = true; break;
                    case SDL_WINDOWEVENT_RESTORED:
                        // Restored from the desktop's taskbar: the program's windows come back.
                        if (hostMinimized) {
                            hostMinimized = false;
                            RestoreProgramWindows();
                        }
                        exposed = true;
                        break;
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        // Keys held when the focus goes are let go: their release goes elsewhere.
                        SyncModifiers(0);
                        break;
                    default: break;
                }
                break;
            default: break;
        }
        // Counted once its input is queued: a window map written after it (on this thread)
        // counts it only when the program's queue already holds what it brought.
        if (IsCountedDeviceEvent(ev)) ++p.deviceEvents;
    };

    while (!p.stop) {
        int timeout = mapPath.empty() ? 1000 : static_cast<int>(kMapPeriod.count());
        if (p.dirty || exposed) {
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(lastPresent + kFrame - Clock::now());
            timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count()));
        }
        SDL_Event ev;
        if (SDL_WaitEventTimeout(&ev, timeout)) {
            handle(ev);
            while (SDL_PollEvent(&ev)) handle(ev);
        }
        if (p.stop) break;
        if (!mapPath.empty() && Clock::now() - lastMap >= kMapPeriod) updateMap();
        if ((p.dirty || exposed) && Clock::now() - lastPresent >= kFrame) {
            bool changed = false;
            if (p.dirty.exchange(false)) {
                auto desk = ComposeDesktop();
                if (desk && desk->width == size.cx && desk->height == size.cy) {
                    const size_t w = static_cast<size_t>(size.cx);
                    if (onScreen.size() != desk->pixels.size()) {
                        onScreen = desk->pixels;
                        SDL_UpdateTexture(texture, nullptr, onScreen.data(), size.cx * 4);
                        changed = true;
                    } else {
                        // Only the rectangle that differs goes up to the texture.
                        int top = -1, bottom = -1, left = size.cx, right = -1;
                        for (int y = 0; y < size.cy; ++y) {
                            const uint32_t* a = &desk->pixels[y * w];
                            const uint32_t* b = &onScreen[y * w];
                            if (std::memcmp(a, b, w * 4) == 0) continue;
                            if (top < 0) top = y;
                            bottom = y;
                            int l = 0;
                            while (a[l] == b[l]) ++l;
                            int r = size.cx - 1;
                            while (a[r] == b[r]) --r;
                            left = std::min(left, l);
                            right = std::max(right, r);
                        }
                        if (top >= 0) {
                            for (int y = top; y <= bottom; ++y)
                                std::memcpy(&onScreen[y * w + left], &desk->pixels[y * w + left],
                                            static_cast<size_t>(right - left + 1) * 4);
                            SDL_Rect rect{left, top, right - left + 1, bottom - top + 1};
                            SDL_UpdateTexture(texture, &rect, &onScreen[top * w + left], size.cx * 4);
                            changed = true;
                        }
                    }
                }
                // The host window follows the program's windows into and out of the taskbar,
                // and its title follows the main window's caption.
                const std::wstring nowTitled = ProgramWindowTitle();
                if (nowTitled != title) {
                    title = nowTitled;
                    SDL_SetWindowTitle(window,
                                       title.empty() ? programName.c_str() : plat::WideToCodePage(65001, title).c_str());
                }
                const bool minimized = ProgramWindowsMinimized();
                if (minimized && !hostMinimized) {
                    hostMinimized = true;
                    SDL_MinimizeWindow(window);
                } else if (!minimized && hostMinimized) {
                    hostMinimized = false;
                    SDL_RestoreWindow(window);
                }
            }
            if (changed || exposed) {
                SDL_RenderClear(renderer);
                SDL_RenderCopy(renderer, texture, nullptr, nullptr);
                SDL_RenderPresent(renderer);
                lastPresent = Clock::now();
                ++p.frames;
            }
            exposed = false;
        }
        SDL_SystemCursor want = SystemCursor(GetCursor());
        if (want != shown) {
            if (!cursors[want]) cursors[want] = SDL_CreateSystemCursor(want);
            if (cursors[want]) SDL_SetCursor(cursors[want]);
            shown = want;
        }
    }
    {
        std::lock_guard<std::mutex> g(p.pushLock);
        p.ready = false;
    }
    if (!mapPath.empty()) updateMap();
    for (auto* c : cursors)
        if (c) SDL_FreeCursor(c);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

#endif

}  // namespace

namespace plat::gui::detail {

void StartPresenter() {
    if (Headless()) return;
#ifdef DVDSUITE_HAVE_SDL2
    auto& p = P();
    std::lock_guard<std::mutex> g(p.mutex);
    if (p.started) return;
    p.started = true;
    p.state = 0;
    p.thread = std::thread(Run);
#endif
}

void PresenterWindowsChanged() {
#ifdef DVDSUITE_HAVE_SDL2
    if (!P().dirty.exchange(true)) Wake();
#endif
}

void PresenterCursorChanged() {
#ifdef DVDSUITE_HAVE_SDL2
    Wake();
#endif
}

}  // namespace plat::gui::detail

namespace plat::gui {

bool PresenterIsHeadless() { return Headless(); }

bool PresenterHeadlessAsked() { return HeadlessAsked(); }

bool OpenPresenter(std::string* failure) {
    if (Headless()) return true;
#ifdef DVDSUITE_HAVE_SDL2
    detail::StartPresenter();
    auto& p = P();
    std::unique_lock<std::mutex> g(p.mutex);
    // A display that does not answer keeps SDL's connect waiting; the bound ends the wait.
    if (!p.started_cv.wait_for(g, std::chrono::seconds(20), [&] { return p.state != 0; })) {
        if (failure) *failure = "the display did not answer within 20 seconds";
        return false;
    }
    if (p.state < 0) {
        if (failure) *failure = p.failure;
        return false;
    }
#endif
    return true;
}

unsigned long PresenterDeviceEvents() {
#ifdef DVDSUITE_HAVE_SDL2
    return P().deviceEvents.load();
#else
    return 0;
#endif
}

unsigned long PresenterFramesShown() {
#ifdef DVDSUITE_HAVE_SDL2
    return P().frames.load();
#else
    return 0;
#endif
}

bool ProgramWindowsMinimized() {
    bool any = false, all = true;
    ForEachShownTopLevel([&](const detail::Window& w) {
        any = true;
        if (!(w.style & WS_MINIMIZE)) all = false;
    });
    return any && all;
}

std::wstring ProgramWindowTitle() {
    std::wstring title;
    HWND first = nullptr;
    // Handles are handed out in increasing order, so the lowest is the oldest window.
    ForEachShownTopLevel([&](const detail::Window& w) {
        if (w.owner || w.text.empty()) return;
        if (!first || reinterpret_cast<uintptr_t>(w.handle) < reinterpret_cast<uintptr_t>(first)) {
            first = w.handle;
            title = w.text;
        }
    });
    return title;
}

void RestoreProgramWindows() {
    std::vector<HWND> minimized;
    ForEachShownTopLevel([&](const detail::Window& w) {
        if (w.style & WS_MINIMIZE) minimized.push_back(w.handle);
    });
    for (HWND h : minimized) PostMessageW(h, WM_SYSCOMMAND, SC_RESTORE, 0);
}

namespace {

// The threads that own the shown top-level windows.
std::vector<DWORD> ShownWindowThreads() {
    std::vector<DWORD> threads;
    ForEachShownTopLevel([&](const detail::Window& w) {
        if (std::find(threads.begin(), threads.end(), w.thread) == threads.end()) threads.push_back(w.thread);
    });
    return threads;
}

// Whether every one of `threads` waits for messages with nothing left for it: no posted
// message, no input queued, no message sent to it. `wakes` gets each one's count of waits
// woken. The kernel's queues are asked without the window lock, as the lock order wants.
bool ThreadsWaitForInput(const std::vector<DWORD>& threads, std::vector<uint64_t>* wakes) {
    if (threads.empty()) return false;
    for (DWORD tid : threads) {
        uint64_t n = 0;
        if (!plat::ThreadWaitsForMessages(tid, &n)) return false;
        wakes->push_back(n);
    }
    auto lock = Lock();
    if (!S().input.empty()) return false;
    for (DWORD tid : threads) {
        auto it = S().threads.find(tid);
        if (it != S().threads.end() && it->second && !it->second->sent.empty()) return false;
    }
    return true;
}

}  // namespace

bool ProgramWaitsForInput() {
    std::vector<uint64_t> wakes;
    return ThreadsWaitForInput(ShownWindowThreads(), &wakes);
}

std::string WindowMapText() {
    // The program waited for input before the windows were read and still waits after, in
    // the same wait: the windows read are what it settled on, not a step on the way.
    const std::vector<DWORD> threads = ShownWindowThreads();
    std::vector<uint64_t> before, after;
    bool waiting = ThreadsWaitForInput(threads, &before);
    std::string windows;
    ForEachShownTopLevel([&](const detail::Window& w) { AppendMapLine(windows, w, w.handle, detail::S().focus); });
    waiting = waiting && ThreadsWaitForInput(threads, &after) && before == after;
    return "# handle\tparent\ttop\tid\tclass\ttext\tleft\ttop\tright\tbottom\tvisible\tenabled\tfocused\tname\n"
           "# waiting for input\t" +
           std::string(waiting ? "1" : "0") + "\t" + std::to_string(PresenterDeviceEvents()) + "\n" + windows;
}

bool WriteWindowMap(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !written || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

void ShutdownPresenter() {
#ifdef DVDSUITE_HAVE_SDL2
    auto& p = P();
    std::lock_guard<std::mutex> g(p.mutex);
    if (!p.started) return;
    p.stop = true;
    Wake();
    if (p.thread.joinable()) {
        // A thread stuck connecting to a display that never answers is left behind.
        if (p.state == 0) p.thread.detach();
        else p.thread.join();
    }
    p.started = false;
    p.stop = false;
#endif
}

}  // namespace plat::gui

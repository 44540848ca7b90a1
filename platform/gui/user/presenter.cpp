// Presenters: headless (the desktop is composed on demand: tests, CI, no display) or an
// SDL2 window the size of the desktop that shows it and turns the real mouse and keyboard
// into window input.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/gui/user/user_internal.h"

#ifdef DVDSUITE_HAVE_SDL2
#include <SDL.h>
#endif

namespace {

bool EnvSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

bool Headless() {
    // Tests always run headless; so does everything without a display.
    if (EnvSet("DVDSUITE_TEST_ROOT")) return true;
    const char* forced = std::getenv("DVDSUITE_HEADLESS");
    if (forced && *forced && std::strcmp(forced, "0") != 0) return true;
#ifndef DVDSUITE_HAVE_SDL2
    return true;
#else
    return !EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY");
#endif
}

#ifdef DVDSUITE_HAVE_SDL2

struct Presenter {
    std::mutex mutex;
    bool started = false;
    std::atomic<bool> stop{false};
    std::atomic<bool> dirty{true};
    std::thread thread;
};
Presenter& P() {
    static Presenter* p = new Presenter;
    return *p;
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

void Run() {
    using namespace plat::gui;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
    SIZE size = GetDesktopSize();
    SDL_Window* window = SDL_CreateWindow("dvdsuite", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.cx, size.cy, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (!renderer) renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                                        size.cx, size.cy)
                                    : nullptr;
    if (!texture) {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    SDL_StartTextInput();
    SDL_Cursor* cursors[SDL_NUM_SYSTEM_CURSORS] = {};
    SDL_SystemCursor shown = SDL_SYSTEM_CURSOR_ARROW;
    auto& p = P();
    std::vector<std::wstring> dropped;
    while (!p.stop) {
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
            switch (ev.type) {
                case SDL_QUIT: {
                    HWND active = GetForegroundWindow();
                    if (active) PostMessageW(active, WM_CLOSE, 0, 0);
                    break;
                }
                case SDL_MOUSEMOTION: InputMouseMove(ev.motion.x, ev.motion.y, true); break;
                case SDL_MOUSEBUTTONDOWN:
                case SDL_MOUSEBUTTONUP: {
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
                    if (ev.window.event == SDL_WINDOWEVENT_EXPOSED) p.dirty = true;
                    break;
                default: break;
            }
        }
        auto desk = ComposeDesktop();
        if (desk && desk->width == size.cx && desk->height == size.cy) {
            SDL_UpdateTexture(texture, nullptr, desk->pixels.data(), desk->width * 4);
            SDL_RenderClear(renderer);
            SDL_RenderCopy(renderer, texture, nullptr, nullptr);
            SDL_RenderPresent(renderer);
        }
        SDL_SystemCursor want = SystemCursor(GetCursor());
        if (want != shown) {
            if (!cursors[want]) cursors[want] = SDL_CreateSystemCursor(want);
            if (cursors[want]) SDL_SetCursor(cursors[want]);
            shown = want;
        }
        SDL_Delay(33);
    }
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
    p.thread = std::thread(Run);
#endif
}

void PresenterWindowsChanged() {
#ifdef DVDSUITE_HAVE_SDL2
    P().dirty = true;
#endif
}

}  // namespace plat::gui::detail

namespace plat::gui {

bool PresenterIsHeadless() { return Headless(); }

void ShutdownPresenter() {
#ifdef DVDSUITE_HAVE_SDL2
    auto& p = P();
    std::lock_guard<std::mutex> g(p.mutex);
    if (!p.started) return;
    p.stop = true;
    if (p.thread.joinable()) p.thread.join();
    p.started = false;
    p.stop = false;
#endif
}

}  // namespace plat::gui

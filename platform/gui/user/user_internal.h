// Internals of plat_user shared by its sources. Not for use outside the library.
//
// Locking: one recursive lock (Lock()) guards the window table, the classes, the
// per-thread input and sent-message queues, timers and the activation state. Window
// procedures, SendMessage and the kernel's queue functions are never called with it
// held: a function collects what it needs under the lock, lets go, and then calls out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gui/gdi/desktop_setting.h"
#include "platform/gui/user/winuser.h"

namespace plat::gui::detail {

using Clock = std::chrono::steady_clock;

struct WndClass {
    ATOM atom = 0;
    std::wstring name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    bool unicode = true;
    int clsExtra = 0;
    int wndExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON iconSmall = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    std::wstring menuName;
    const void* menuId = nullptr;  // an integer menu name
    std::vector<BYTE> extra;
    int windows = 0;  // live windows of the class
};

struct Window {
    HWND handle = nullptr;
    DWORD thread = 0;
    std::shared_ptr<WndClass> cls;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::wstring text;
    HINSTANCE instance = nullptr;
    UINT_PTR id = 0;  // control id of a child, menu of a top-level window
    HWND parent = nullptr;  // the desktop for top-level windows
    HWND owner = nullptr;
    std::vector<HWND> children;  // top of the Z-order first
    RECT rect{};    // window rectangle in the parent's client coordinates
    RECT client{};  // client rectangle in the same coordinates
    WNDPROC proc = nullptr;
    bool unicode = true;
    LONG_PTR userData = 0;
    std::vector<BYTE> extra;
    std::vector<std::pair<std::wstring, HANDLE>> props;
    HRGN windowRgn = nullptr;  // window coordinates
    HRGN updateRgn = nullptr;  // client coordinates; null when valid
    bool erase = false;
    bool ncPaint = false;
    bool internalPaint = false;
    std::shared_ptr<Surface> surface;  // top-level windows only
    bool destroying = false;
    bool messageOnly = false;
    RECT normalRect{};
    HWND lastActivePopup = nullptr;
    DWORD layerFlags = 0;
    COLORREF layerKey = 0;
    BYTE layerAlpha = 255;
    HICON iconBig = nullptr;
    HICON iconSmall = nullptr;
    // What an accessibility tool names the window by when its text says nothing: a name the
    // program gives, and the text of a tool tip that covers the whole window.
    std::wstring accessibleName;
    std::wstring toolTipName;
};
using WindowPtr = std::shared_ptr<Window>;

// A message sent to a window of another thread.
struct SentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool unicode = true;
    bool notify = false;  // SendNotifyMessage: nobody waits
    bool done = false;
    LRESULT result = 0;
};

// Raw input waits in one queue, in order, and finds its window when a thread fetches it
// (the capture window or the window under the point for the mouse, the focus window for
// keys), so a click that sets the capture routes the moves after it to that window.
struct InputEvent {
    UINT message = 0;  // WM_MOUSEMOVE.., WM_KEYDOWN.., WM_CHAR, WM_IME_CHAR
    HWND hwnd = nullptr;  // set when routed
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    POINT pt{};
    DWORD time = 0;
    bool captured = false;  // routed to the capture window
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT elapse = 0;
    TIMERPROC proc = nullptr;
    DWORD thread = 0;
    Clock::time_point due;
    bool hover = false;   // a TrackMouseEvent hover timer (WM_MOUSEHOVER)
    bool woken = false;   // the owner was woken for this expiry
};

struct ThreadData {
    std::deque<std::shared_ptr<SentMessage>> sent;
    int inSend = 0;  // depth of sent messages being handled
    // Double clicks.
    UINT lastDownMessage = 0;
    HWND lastDownWindow = nullptr;
    DWORD lastDownTime = 0;
    POINT lastDownPt{};
    // Last message fetched (GetMessagePos/GetMessageTime).
    DWORD lastMsgPos = 0;
    DWORD lastMsgTime = 0;
};

struct State {
    std::recursive_mutex mutex;
    std::condition_variable_any sendCv;  // sent messages queued or answered
    std::map<HWND, WindowPtr> windows;
    uintptr_t nextHandle = 0x10010;
    HWND desktop = nullptr;
    SIZE desktopSize{plat::gui::GetDesktopSetting().width, plat::gui::GetDesktopSetting().height};
    std::vector<std::shared_ptr<WndClass>> classes;
    ATOM nextAtom = 0xC000;
    std::map<std::wstring, UINT> registeredMessages;
    std::map<DWORD, std::shared_ptr<ThreadData>> threads;
    std::deque<InputEvent> input;
    std::vector<Timer> timers;
    UINT_PTR nextThreadTimer = 0x7FF0;
    HWND active = nullptr;
    HWND focus = nullptr;
    HWND capture = nullptr;
    POINT cursor{0, 0};
    HCURSOR cursorShape = nullptr;
    int cursorCount = 0;
    // Tracking (TrackMouseEvent) and the window under the mouse.
    HWND leaveTrack = nullptr;
    HWND hoverTrack = nullptr;
    UINT hoverTime = 400;
    HWND mouseWindow = nullptr;
    UINT doubleClickTime = 500;
    BYTE keys[256] = {};       // key state as of the input delivered (GetKeyState)
    BYTE queuedKeys[256] = {}; // key state as of the input queued (repeat and Alt flags)
    BYTE asyncKeys[256] = {};  // injected key state (GetAsyncKeyState)
    BYTE deviceKeys[256] = {}; // real-keyboard key state, reported only for diagnostics
    std::map<HDC, HWND> dcs;   // DCs from GetDC/BeginPaint and their windows
    DialogMessageHook dialogHook = nullptr;
};

State& S();
std::unique_lock<std::recursive_mutex> Lock();

// Under the lock.
WindowPtr Find(HWND hwnd);                // null for a bad or destroyed handle
WindowPtr FindOrFail(HWND hwnd);          // same, setting ERROR_INVALID_WINDOW_HANDLE
ThreadData& Thread(DWORD tid);
bool IsTopLevel(const Window& w);         // parent is the desktop
WindowPtr TopLevelOf(WindowPtr w);
bool IsDescendant(HWND ancestor, HWND hwnd);  // hwnd is ancestor or below it
bool IsReallyVisible(const Window& w);    // it and every ancestor visible
POINT WindowOriginInTop(const Window& w);  // window rectangle's corner in its top-level surface
POINT ClientOriginOnScreen(const Window& w);
RECT WindowRectOnScreen(const Window& w);
std::wstring AccessibleNameOf(const Window& w);  // see WindowAccessibleName
void FrameSize(DWORD style, DWORD exStyle, RECT* insets, int* caption);
RECT ClientFromWindow(const RECT& rect, DWORD style, DWORD exStyle);
void EnsureDesktop();
DWORD Tick();

// Without the lock.
LRESULT SendW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool argsUnicode);
LRESULT CallProcConverted(WNDPROC proc, bool procUnicode, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                          bool argsUnicode);
void WakeThread(DWORD tid, DWORD qsBits);
void InstallHooks();
bool DeliverSentMessages();  // handles the calling thread's incoming sent messages
void DropWindowState(HWND hwnd);  // timers, queued input and sent messages of a dying window

// Painting (under the lock unless noted).
void InvalidateWindow(Window& w, HRGN clientRgn, UINT flags);  // clientRgn null = whole client
HRGN VisibleRegion(const Window& w, bool clientArea, bool clipChildren, bool clipSiblings);
void DrawFrame(HWND hwnd);  // without the lock
void StartPresenter();      // without the lock
void PresenterWindowsChanged();  // what is on screen changed: the presenter wakes to show it
void PresenterCursorChanged();   // the cursor's shape changed
bool DeviceKeyDown(UINT vk);     // the real keyboard holds the key (as queued)

// The input log (DVDSUITE_INPUT_LOG names its file): a line for each step an input event
// takes from the presenter to a window procedure, and for each change of activation and
// focus, so that a click or key that did not do what was meant can be followed to where it
// went. Off, and free, when the variable is not set. Safe with or without the lock.
bool InputLogOn();
void InputLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string DescribeWindow(HWND hwnd);  // "0x10010 Button#1001 \"OK\"" (takes the lock)
const char* InputMessageName(UINT message);

// Activation helpers (without the lock).
void ActivateOtherThan(HWND hwnd);
void BringToTop(HWND hwnd);  // under the lock

inline RECT MakeRect(LONG l, LONG t, LONG r, LONG b) { return RECT{l, t, r, b}; }
inline LONG Width(const RECT& r) { return r.right - r.left; }
inline LONG Height(const RECT& r) { return r.bottom - r.top; }

}  // namespace plat::gui::detail

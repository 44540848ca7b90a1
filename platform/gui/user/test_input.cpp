// Test helpers (see test_input.h).
#include "platform/gui/user/test_input.h"

#include "platform/gui/user/user_internal.h"
#include "platform/kernel/sync.h"

namespace plat::gui::test {

using namespace plat::gui::detail;

// Drives windows from the test's own thread and reads back what they painted. Each input helper
// queues all its injected events first and then calls PumpMessages, so the events are routed and
// handled before the helper returns. The reading helpers take pixels either from the composed
// desktop or from the surface of a window's top-level ancestor, where a child is found by its
// origin inside that ancestor. They do not pump, so a test that has just invalidated something
// must pump before it reads.
int PumpMessages() {
    int count = 0;
    MSG msg;
    // A bound against windows that never validate themselves. A message posted while
    // input was being routed (WM_MOUSELEAVE) shows on the next look, so stop only after
    // two empty looks.
    for (int i = 0, idle = 0; i < 100000 && idle < 2; ++i) {
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ++idle;
            continue;
        }
        // Any message restarts the count, so the two empty looks must come in a row.
        idle = 0;
        if (msg.message == WM_QUIT) {
            // PM_REMOVE has taken the quit message off the queue, so it is posted again with the
            // same exit code for whichever loop runs next.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        ++count;
    }
    return count;
}

int PumpFor(DWORD ms) {
    int count = 0;
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        count += PumpMessages();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        // New input ends the wait early, and otherwise it lasts at most 10 ms: 250 ms left waits
        // 10, 3 ms left waits 3. The test on left matters because a negative value cast to DWORD
        // would become a huge timeout.
        if (left > 0) MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<long long>(left, 10)), QS_ALLINPUT);
    }
    // Handles what arrived during the last wait; when ms is 0 this is the only pump.
    return count + PumpMessages();
}

void MoveMouse(int x, int y) {
    InputMouseMove(x, y);
    PumpMessages();
}
void MouseDown(int x, int y, MouseButton button) {
    // The button event carries no position, so the move before it decides where the press lands.
    InputMouseMove(x, y);
    InputMouseButton(button, true);
    PumpMessages();
}
void MouseUp(int x, int y, MouseButton button) {
    InputMouseMove(x, y);
    InputMouseButton(button, false);
    PumpMessages();
}
void Click(int x, int y, MouseButton button) {
    InputMouseMove(x, y);
    InputMouseButton(button, true);
    InputMouseButton(button, false);
    PumpMessages();
}
void DoubleClick(int x, int y) {
    InputMouseMove(x, y);
    for (int i = 0; i < 2; ++i) {
        InputMouseButton(MouseButton::Left, true);
        InputMouseButton(MouseButton::Left, false);
    }
    PumpMessages();
}
void Drag(int x0, int y0, int x1, int y1, int steps) {
    // All of it is queued first, as a real drag arrives: whatever the press starts (a
    // capture, a modal move loop) sees the moves after it.
    if (steps < 1) steps = 1;
    InputMouseMove(x0, y0);
    InputMouseButton(MouseButton::Left, true);
    // Multiplying before dividing keeps rounding from adding up and puts the last move exactly on
    // the end point: 0 to 10 in 4 steps gives 2, 5, 7, 10.
    for (int i = 1; i <= steps; ++i) InputMouseMove(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
    InputMouseButton(MouseButton::Left, false);
    PumpMessages();
}
void Wheel(int x, int y, int delta) {
    InputMouseMove(x, y);
    InputMouseWheel(delta);
    PumpMessages();
}
void PressKey(UINT vk) {
    InputKey(vk, true);
    InputKey(vk, false);
    PumpMessages();
}
void TypeText(const std::wstring& text) {
    for (wchar_t c : text) InputChar(c);
    PumpMessages();
}

namespace {

// Copies the window's rectangle out of its top-level surface while holding the lock, so the caller
// can use the pixels afterwards without it. Returns null for an unknown window or a top-level one
// with no surface yet.
std::shared_ptr<Surface> WindowCopy(HWND hwnd, bool clientOnly, RECT* out = nullptr) {
    auto lock = Lock();
    auto w = Find(hwnd);
    if (!w) return nullptr;
    auto top = TopLevelOf(w);
    if (!top || !top->surface) return nullptr;
    POINT org = WindowOriginInTop(*w);
    RECT r{org.x, org.y, org.x + Width(w->rect), org.y + Height(w->rect)};
    if (clientOnly) {
        // client and rect share one coordinate space, so their difference is the frame's
        // thickness: origin 10, rect.left 100 and client.left 104 give a left edge of 14.
        r.left += w->client.left - w->rect.left;
        r.top += w->client.top - w->rect.top;
        r.right = r.left + Width(w->client);
        r.bottom = r.top + Height(w->client);
    }
    if (out) *out = r;
    const Surface& src = *top->surface;
    auto copy = std::make_shared<Surface>();
    copy->width = Width(r);
    copy->height = Height(r);
    copy->pixels.assign(static_cast<size_t>(copy->width) * copy->height, 0);
    for (int y = 0; y < copy->height; ++y)
        for (int x = 0; x < copy->width; ++x) {
            int sx = r.left + x, sy = r.top + y;
            // A child may reach past its top-level surface; those pixels keep the 0 they were
            // filled with.
            if (sx >= 0 && sy >= 0 && sx < src.width && sy < src.height)
                copy->pixels[static_cast<size_t>(y) * copy->width + x] = src.pixels[static_cast<size_t>(sy) * src.width + sx];
        }
    return copy;
}

}  // namespace

bool SaveDesktopPng(const std::string& path) {
    auto desk = ComposeDesktop();
    return desk && SavePng(*desk, path);
}

bool SaveWindowPng(HWND hwnd, const std::string& path) {
    auto copy = WindowCopy(hwnd, false);
    return copy && SavePng(*copy, path);
}

uint32_t DesktopPixel(int x, int y) {
    auto desk = ComposeDesktop();
    // Cannot be mistaken for a colour, since real pixels have their top byte masked off: white
    // reads as 0x00FFFFFF.
    if (!desk || x < 0 || y < 0 || x >= desk->width || y >= desk->height) return 0xFFFFFFFFu;
    return desk->pixels[static_cast<size_t>(y) * desk->width + x] & 0x00FFFFFF;
}

std::vector<uint32_t> ClientPixels(HWND hwnd, int* width, int* height) {
    auto copy = WindowCopy(hwnd, true);
    if (width) *width = copy ? copy->width : 0;
    if (height) *height = copy ? copy->height : 0;
    if (!copy) return {};
    for (uint32_t& p : copy->pixels) p &= 0x00FFFFFF;
    return std::move(copy->pixels);
}

uint32_t ClientPixel(HWND hwnd, int x, int y) {
    auto lock = Lock();
    auto w = Find(hwnd);
    if (!w) return 0xFFFFFFFFu;
    auto top = TopLevelOf(w);
    // Checked against the client area before translating, or a point beyond it would read a
    // neighbour's pixel from the shared surface.
    if (!top || !top->surface || x < 0 || y < 0 || x >= Width(w->client) || y >= Height(w->client)) return 0xFFFFFFFFu;
    POINT org = WindowOriginInTop(*w);
    int sx = org.x + (w->client.left - w->rect.left) + x, sy = org.y + (w->client.top - w->rect.top) + y;
    const Surface& s = *top->surface;
    if (sx < 0 || sy < 0 || sx >= s.width || sy >= s.height) return 0xFFFFFFFFu;
    return s.pixels[static_cast<size_t>(sy) * s.width + sx] & 0x00FFFFFF;
}

}  // namespace plat::gui::test

// The SDL presenter on a real (or virtual) display: what an idle desktop costs, and how long
// a full repaint of a desktop-sized window takes to reach the screen.
//
//   presenter_bench [IDLE_SECONDS] [REPAINTS]
//
// Needs DISPLAY (bench/presenter_bench.sh starts Xvfb). Prints the process's CPU time over
// the idle stretch as a share of one core, and the repaint latencies (invalidate to frame
// shown: the window paints itself, the presenter composes, uploads and presents).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gui/gdi/gdi.h"
#include "platform/gui/user/winuser.h"

namespace {

using Clock = std::chrono::steady_clock;
COLORREF g_colour = RGB(40, 80, 160);

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        HBRUSH b = CreateSolidBrush(g_colour);
        FillRect(dc, &r, b);
        DeleteObject(b);
        // Some text too, as a page has.
        SetBkMode(dc, TRANSPARENT);
        for (int y = 20; y < r.bottom; y += 40) TextOutW(dc, 20, y, L"The quick brown fox jumps over the lazy dog", 43);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Handles messages until `until`, sleeping in between as a program's loop does.
void PumpUntil(Clock::time_point until)
{
    while (Clock::now() < until) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left > 0) MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<long long>(left, 500)), QS_ALLINPUT);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 20;
    const int repaints = argc > 2 ? std::atoi(argv[2]) : 60;
    std::string failure;
    if (plat::gui::PresenterIsHeadless() || !plat::gui::OpenPresenter(&failure)) {
        std::fprintf(stderr, "presenter_bench needs a display (%s)\n", failure.c_str());
        return 2;
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"PresenterBench";
    RegisterClassW(&wc);
    const SIZE desk = plat::gui::GetDesktopSize();
    HWND hwnd = CreateWindowExW(0, L"PresenterBench", L"bench", WS_POPUP | WS_VISIBLE, 0, 0, desk.cx, desk.cy, nullptr,
                                nullptr, nullptr, nullptr);
    PumpUntil(Clock::now() + std::chrono::seconds(2));

    // Idle: nothing changes on screen.
    const unsigned long framesBefore = plat::gui::PresenterFramesShown();
    const double cpu0 = CpuSeconds();
    PumpUntil(Clock::now() + std::chrono::seconds(idleSeconds));
    const double idleCpu = CpuSeconds() - cpu0;
    std::printf("idle: %.3f s CPU in %d s = %.2f %% of a core, %lu frames presented\n", idleCpu, idleSeconds,
                100.0 * idleCpu / idleSeconds, plat::gui::PresenterFramesShown() - framesBefore);

    // Full repaints: a new colour over the whole desktop each time.
    std::vector<double> ms;
    for (int i = 0; i < repaints; ++i) {
        g_colour = RGB((i * 53) & 0xFF, (i * 97) & 0xFF, (i * 29) & 0xFF);
        const unsigned long frames = plat::gui::PresenterFramesShown();
        const auto start = Clock::now();
        InvalidateRect(hwnd, nullptr, TRUE);
        UpdateWindow(hwnd);
        while (plat::gui::PresenterFramesShown() == frames && Clock::now() - start < std::chrono::seconds(2))
            PumpUntil(Clock::now() + std::chrono::microseconds(200));
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        PumpUntil(Clock::now() + std::chrono::milliseconds(40));  // frames apart
    }
    std::sort(ms.begin(), ms.end());
    std::printf("full repaint %dx%d to the screen: median %.1f ms, 90th %.1f ms, max %.1f ms over %d\n",
                static_cast<int>(desk.cx), static_cast<int>(desk.cy), ms[ms.size() / 2], ms[ms.size() * 9 / 10],
                ms.back(), repaints);
    DestroyWindow(hwnd);
    plat::gui::ShutdownPresenter();
    return 0;
}

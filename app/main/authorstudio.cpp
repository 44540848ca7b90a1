// authorstudio: the authoring program. The application object runs the start-up, the main
// window's modal loop and the clean-up.
//
// Around it, this file settles what a Linux desktop asks of a program: it needs a display
// it can reach (or headless running asked for in so many words), and SIGINT or SIGTERM
// end it the way its own close does.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/main/main_app.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/user/winuser.h"
#include "platform/kernel/thread.h"

namespace {
CVlDVDVer2App theApp;

int g_signalPipe[2] = {-1, -1};
std::atomic<int> g_signal{0};

// The closing path a signal starts may take this long (saving settings, a last dialog of
// the clean-up); then the program ends without it.
constexpr int kCloseBoundMs = 10000;

void OnSignal(int sig)
{
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    if (g_signalPipe[1] >= 0) {
        const ssize_t written = ::write(g_signalPipe[1], &b, 1);
        (void)written;
    }
    errno = saved;
}

// A signal closes the program as its close button would end it: WM_QUIT to the main thread
// ends whatever modal loop runs there (a message box, a dialog, the main window: each passes
// the quit on to the loop below it), so the main window is destroyed, the settings are saved
// and the clean-up runs. A second signal, or a close that does not end in time, ends the
// process at once.
void WatchSignals(DWORD mainThread)
{
    unsigned char sig = 0;
    for (;;) {
        const ssize_t n = ::read(g_signalPipe[0], &sig, 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        return;
    }
    g_signal = sig;
    std::fprintf(stderr, "authorstudio: %s received: closing the program (settings are saved as on a normal close)\n",
                 sig == SIGINT ? "SIGINT" : "SIGTERM");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseBoundMs);
    // At the very start the main thread may have no message queue yet: try until it has one.
    while (!::PostThreadMessageW(mainThread, WM_QUIT, 0, 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd again{g_signalPipe[0], POLLIN, 0};
    const int r = ::poll(&again, 1, static_cast<int>(std::max<long long>(0, left.count())));
    std::fprintf(stderr, r > 0 ? "authorstudio: second signal: ending at once\n"
                               : "authorstudio: the close did not finish in %d s: ending at once\n",
                 kCloseBoundMs / 1000);
    ::_exit(128 + sig);
}

void CatchSignals()
{
    if (::pipe(g_signalPipe) != 0) return;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    std::thread(WatchSignals, ::GetCurrentThreadId()).detach();
}

// A display to show the program on, or headless running asked for: anything else ends the
// start-up with the reason, instead of a program nobody can see waiting on its first box.
bool CheckDisplay()
{
    if (plat::gui::PresenterIsHeadless()) {
        if (!plat::gui::PresenterHeadlessAsked()) {
            std::fprintf(stderr,
                         "authorstudio: no display: DISPLAY and WAYLAND_DISPLAY are not set.\n"
                         "Start it from a desktop session, or set DVDSUITE_HEADLESS=1 to run it without a window.\n");
            return false;
        }
        plat::gui::SetHeadlessReport(true);
        std::fprintf(stderr,
                     "authorstudio: running headless (no window is shown): message boxes answer with their default "
                     "button and are listed here;\n"
                     "each window closes after %u s without input, and the program ends when its main window does.\n",
                     static_cast<unsigned>(plat::gui::GetModalIdleBound() / 1000));
        return true;
    }
    std::string failure;
    if (!plat::gui::OpenPresenter(&failure)) {
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        std::fprintf(stderr,
                     "authorstudio: cannot use the display (DISPLAY=%s, WAYLAND_DISPLAY=%s): %s.\n"
                     "Check that the display is running and that this user may use it, or set DVDSUITE_HEADLESS=1 to "
                     "run without a window.\n",
                     display ? display : "", wayland ? wayland : "", failure.c_str());
        plat::gui::ShutdownPresenter();
        return false;
    }
    return true;
}
}  // namespace

int main(int argc, char** argv)
{
    CatchSignals();
    if (!CheckDisplay()) return 2;
    int code = AfxWinMain(argc, argv);
    plat::gui::ShutdownPresenter();
    if (const int sig = g_signal.load()) code = 128 + sig;
    if (plat::gui::HeadlessReport()) std::fprintf(stderr, "authorstudio: finished (exit code %d)\n", code);
    return code;
}

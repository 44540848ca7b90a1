// A second process for the shared window property tests: publishes a minimised top-level
// window under the name given, says so by creating the ready file, and runs its message loop
// until the window has been restored and brought to the front (exit 0) or a bound passes (1).
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/base/codepage.h"
#include "platform/gui/user/winuser.h"
#include "platform/gui/user/tests/shared_window_class.h"

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    const std::wstring name = plat::CodePageToWide(CP_UTF8, argv[1]);
    HWND window = ::CreateWindowExW(0, SharedTestClass(), L"published", WS_POPUP | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                                    nullptr, nullptr, nullptr);
    if (!window) return 3;
    plat::gui::ShareWindowProperty(name.c_str());
    ::SetPropW(window, name.c_str(), reinterpret_cast<HANDLE>(1));
    ::ShowWindow(window, SW_MINIMIZE);
    if (FILE* ready = std::fopen(argv[2], "w")) std::fclose(ready);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        MSG msg{};
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
        if (!::IsIconic(window) && ::GetForegroundWindow() == window) {
            ::DestroyWindow(window);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 1;
}

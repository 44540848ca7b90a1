// Shared by the filter dialog and filter list tests: an owner window that records the
// messages the filter windows send it, and PNG output for a person to look at.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "app/base/registered_messages.h"
#include "platform/gui/afx/afxwin.h"
#include "platform/gui/user/test_input.h"

namespace filtertest {

struct Sent {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// A 640 × 480 top-level window with a grey client area that keeps every registered message
// of the filter windows it receives.
class OwnerWindow : public CWnd {
public:
    OwnerWindow() {
        CreateEx(0, AfxRegisterWndClass(0, nullptr, reinterpret_cast<HBRUSH>(::GetStockObject(LTGRAY_BRUSH))),
                 L"owner", WS_POPUP | WS_VISIBLE, 40, 30, 640, 480, nullptr, nullptr);
    }
    ~OwnerWindow() override {
        if (m_hWnd) DestroyWindow();
    }
    std::vector<Sent> sent;
    int Count(UINT message, LPARAM lParam) const {
        int n = 0;
        for (const Sent& s : sent) n += s.message == message && s.lParam == lParam;
        return n;
    }
    int Count(UINT message) const {
        int n = 0;
        for (const Sent& s : sent) n += s.message == message;
        return n;
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == UWM_PARAM_ACTION_MESSAGE || message == UWM_OK_CANCEL_MESSAGE ||
            message == UWM_FILTER_LIST_CHANGE) {
            sent.push_back({message, wParam, lParam});
            return 0;
        }
        if (message == WM_GETFONT) return reinterpret_cast<LRESULT>(::GetStockObject(DEFAULT_GUI_FONT));
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

inline std::string PngPath(const std::string& name) {
    const char* env = std::getenv("DVDSUITE_PNG_DIR");
    const char* root = std::getenv("DVDSUITE_TEST_ROOT");
    return std::string(env ? env : (root ? root : "/tmp")) + "/" + name;
}

// The middle of a window, in screen coordinates.
inline POINT Middle(HWND hwnd) {
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

inline void ClickWindow(HWND hwnd) {
    const POINT p = Middle(hwnd);
    plat::gui::test::Click(p.x, p.y);
}

}  // namespace filtertest

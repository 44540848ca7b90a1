#include <gtest/gtest.h>

#include "drivers/core/utility.h"
#include "platform/gui/user/winuser.h"

namespace {

HWND MakePopup(int x, int y, int w, int h) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"WindowUtilTest";
        registered = RegisterClassExW(&wc) != 0;
    }
    return CreateWindowExW(0, L"WindowUtilTest", L"", WS_POPUP, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
}

TEST(WindowUtil, CenterWindowOnParentCentresAndKeepsTheWindowOnScreen) {
    plat::gui::SetDesktopSize(800, 600);
    struct Case {
        RECT parent;
        SIZE size;
        POINT want;
    } cases[] = {
        {{100, 100, 500, 400}, {200, 100}, {200, 200}},   // centred on the parent
        {{0, 0, 100, 80}, {300, 200}, {0, 0}},            // left and top edges kept at 0
        {{600, 450, 800, 600}, {300, 200}, {500, 400}},   // pulled back from the right and bottom
    };
    for (const Case& c : cases) {
        HWND parent = MakePopup(c.parent.left, c.parent.top, c.parent.right - c.parent.left,
                                c.parent.bottom - c.parent.top);
        HWND window = MakePopup(5, 5, c.size.cx, c.size.cy);
        drvcore::CenterWindowOnParent(window, parent);
        RECT rc{};
        GetWindowRect(window, &rc);
        EXPECT_EQ(rc.left, c.want.x);
        EXPECT_EQ(rc.top, c.want.y);
        EXPECT_EQ(rc.right - rc.left, c.size.cx);
        EXPECT_EQ(rc.bottom - rc.top, c.size.cy);
        DestroyWindow(window);
        DestroyWindow(parent);
    }
}

TEST(WindowUtil, SetWaitCursorSwitchesBetweenWaitAndArrow) {
    drvcore::SetWaitCursor(0, TRUE);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
    drvcore::SetWaitCursor(0, FALSE);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
}

}  // namespace
